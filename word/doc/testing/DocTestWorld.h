// A small word model for the tests of the .doc data objects, until the model itself exists: the work
// streams on files of the test device ("WordDocument", the table stream and "Data", copied from a .doc
// through the compound-file engine or written from given bytes), the FIB read from the document stream,
// the listener map that carries stream notices to the FIB and the data messenger, a story mapper over
// the FIB, the general journal and the undo counters. Any data object can be initialised from its
// context, changed inside changes, undone, redone, flushed, and reopened from its work files after the
// process that made them was killed.
#pragma once

#include "foundation/base/ByteOrder.h"
#include "foundation/messaging/ListenerMap.h"
#include "word/model/records/DDataObject.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <string>
#include <vector>

namespace scribon {

class FibStoryLengths : public IStoryLengths {
public:
    explicit FibStoryLengths(IFib* f) : fib(f) {}
    uint32_t GetStoryLength(uint32_t story) const override;
    void AddToStoryLength(int32_t delta, uint32_t story) override;
    IFib* fib;
};

class UndoCounters : public IWordUndoState {
public:
    uint32_t GetUndoPosition() const override { return undoPosition; }
    uint32_t GetChangeCount() const override { return changeCount; }
    uint32_t undoPosition = 0;
    uint32_t changeCount = 0;
};

struct PlexLocation {
    uint32_t kind;
    uint32_t fc;
    uint32_t lcb;
};

// FIB bytes with the seven story lengths (main, footnotes, headers, comments, endnotes, text boxes,
// header text boxes) and the structures' locations.
std::string MakeTestFib(const uint32_t stories[7], const std::vector<PlexLocation>& plexes);
// A work stream on a device file; with truncate it is made anew holding content. Null on failure.
DStream* OpenWorkStream(const char16_t* path, const std::string& content, bool truncate);
// The stream's bytes from its start, as WholeStreamBytes reads them.
std::string ReadWhole(DStream* s);

// Where a .doc's streams go: "<prefix>WdDoc.qel", "<prefix>Table.qel", "<prefix>Data.qel".
constexpr const char* kDocTestPrefix = "7";

class DocTestWorld {
public:
    // The device folder must exist for the world's lifetime (a TestDevice, or a tool's own folder).
    explicit DocTestWorld(const std::string& deviceRoot);
    ~DocTestWorld();
    DocTestWorld(const DocTestWorld&) = delete;
    DocTestWorld& operator=(const DocTestWorld&) = delete;

    // With fresh the work streams are written anew from the given bytes (the document stream holds the
    // FIB), otherwise they are reopened as an earlier run left them, with its savedUndo changes done.
    bool Open(const std::string& documentBytes, const std::string& tableBytes, bool fresh,
              uint32_t savedUndo);
    // Copies "WordDocument", the table stream the FIB names and "Data" (when there is one) of a Word
    // 97-2003 file into fresh work streams and opens them. wordErrNotWordDocument for a file that is no
    // compound file, has no "WordDocument" or table stream, or a FIB of another Word version or that
    // does not fit its streams; wpdmErrEncryptionVersion for an encryption header of a kind the model
    // cannot open and wpdmErrPasswordCancelled for one it could open with
    // a password, as the model answers when no password is given; errors of the
    // compound-file engine pass through.
    [[nodiscard]] QelError OpenDocFile(const std::string& hostPath);
    // Opens the work streams a killed run left, its savedUndo changes done (the model's saved state).
    [[nodiscard]] QelError Reopen(uint32_t savedUndo);

    // The objects take part in the model's broadcasts in this order; the world destroys them.
    void SetObjects(std::vector<DDataObject*> list);
    void AddObject(DDataObject* object);

    // The model's brackets around one edit step; edits() makes the edits and notes them in the journal.
    template <typename Edits> QelError Step(uint32_t kind, Edits edits) {
        QelError e = BeginStep(kind);
        if (e)
            return e;
        if ((e = edits()))
            return e;
        return EndStep();
    }
    [[nodiscard]] QelError BeginStep(uint32_t kind);
    [[nodiscard]] QelError EndStep();
    [[nodiscard]] QelError UndoStep();
    [[nodiscard]] QelError RedoStep();
    // Everything written through to the work files, as the model does when it saves its state.
    [[nodiscard]] QelError Checkpoint();
    void Close();

    std::string root;
    TestModelExtender extender;
    DFib fib;
    FibStoryLengths lengths;
    StoryCpMapper mapper;
    ListenerMap map;
    DDataMessenger messenger;
    GChangeJournal journal;
    UndoCounters state;
    DStream* document = nullptr;
    DStream* table = nullptr;
    DStream* data = nullptr; // null when the document has no "Data" stream
    DataObjectContext context{};
    std::vector<DDataObject*> objects;

private:
    bool Start(bool fresh, uint32_t savedUndo);
};

}  // namespace scribon
