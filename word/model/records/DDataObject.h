// The base of every data object of the word-processing models (piece table, runs, plexes, string tables,
// style sheet, ...). The model never drives an object's undo, journal or stream moves directly: it
// broadcasts these operations to all its data objects in turn, and each reacts for itself.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IPlatformModelExtender;
class IQelShiftStream;
struct ListenerMap;

namespace scribon {

class IFib;
class StoryCpMapper;
class DDataChangeMessage;
class GChangeJournal;
class DStream;

// What the .doc model hands every data object's Init; objects copy what they need and keep no pointer
// to the record itself. Every pointer is borrowed.
struct DataObjectContext {
    IFib* fib;
    ListenerMap* listenerMap;          // stream notices (2002) and delete messages (2001)
    StoryCpMapper* storyMapper;
    GChangeJournal* generalJournal;    // the model's "GChange.qel" journal
    IPlatformModelExtender* extender;
    DStream* tableStream;              // "0Table" or "1Table" work stream
    const char* workFilePrefix;        // the document id as decimal text
    uint32_t reopenGroups;             // change groups past which reopened journals are positioned
    DDataChangeMessage* changeMessage;
    uint32_t createJournals;           // 1: create journal files anew; 0: reopen them
    // The .docx model's part objects: the work stream of the part being initialised (set before each
    // part's Init; plexes use the table stream above).
    IQelShiftStream* partStream = nullptr;
    // 1: a stored form that the load left stays when its last entry goes (only a form an edit made is
    // taken out again), so that undoing every edit puts each structure back where the load had it.
    uint32_t keepLoadedForms = 0;
};

class DDataObject {
public:
    // Slot 1: the deleting destructor; journal files are not deleted here (CloseFiles does that).
    virtual ~DDataObject() = default;
    [[nodiscard]] virtual QelError CloseFiles(bool discard);
    [[nodiscard]] virtual QelError Flush() = 0;
    [[nodiscard]] virtual QelError CompleteLoad();
    [[nodiscard]] virtual QelError StartChange();
    [[nodiscard]] virtual QelError EndChange();
    [[nodiscard]] virtual QelError Undo();
    [[nodiscard]] virtual QelError Redo();
    [[nodiscard]] virtual QelError FlushJournal();
    [[nodiscard]] virtual QelError ClearJournal();
    [[nodiscard]] virtual QelError DiscardRedo();
    // Bytes were inserted (delta > 0) or removed at position of stream; objects whose data lies in that
    // stream after position move their stored offsets.
    [[nodiscard]] virtual QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) = 0;
    [[nodiscard]] virtual QelError Refresh();
};

}  // namespace scribon
