// The saved-state file "PptSavedState.qel": what a later run needs to resume the work on a document
// (its state, the journal's undo point, the Open XML model's counters and its list of part-file numbers),
// followed by the program's view state. Both slideshow models keep one per open document.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"

#include <cstdint>
#include <vector>

class IPlatformModelExtender;

namespace vistrel {

constexpr uint32_t kSavedStateVersion = 2;
constexpr uint32_t kSavedStateHeaderBytes = 18; // version, state, undo point, record count, last value
constexpr uint32_t kSavedStateFirstNumber = 200;

// Document states.
enum SavedDocState : uint16_t {
    kDocStateOpen = 1,
    kDocStateSuspending = 2,
    kDocStateSaving = 3,
    kDocStateRebuilding = 4,
    kDocStateOpening = 5,
    kDocStateClosed = 6,
    kDocStateSuspended = 7,
    kDocStateResuming = 8,
};

struct SavedStateFile {
    VFile file;
    uint32_t version = kSavedStateVersion;
    uint16_t state = 0;
    uint32_t journalLength = 0;
    uint32_t recordCount = 0;
    uint32_t lastValue = 0x7FFE7FFE;
};

// Opens prefix + "PptSavedState.qel": fresh makes it new; an existing one is read (a version other than
// 2 is ssdmErrSavedStateUnknownVersion, a header cut short ssdmErrInvalidChangeData) and its header
// written back.
[[nodiscard]] QelError SavedStateFileOpen(SavedStateFile* s, IPlatformModelExtender* extender,
                                          const char* prefix, bool fresh);
[[nodiscard]] QelError SavedStateFileClose(SavedStateFile* s, IPlatformModelExtender* extender, bool discard);
// Each writes its field in place.
[[nodiscard]] QelError SavedStateFileSetDocState(SavedStateFile* s, uint16_t state);
[[nodiscard]] QelError SavedStateFileSetJournalLength(SavedStateFile* s, uint32_t length);
[[nodiscard]] QelError SavedStateFileSetRecordCount(SavedStateFile* s, uint32_t count);
// The .ppt model counts no records: the field holds instead the offset of the user edit its last save
// appended to the document file, 0 while the document is as the model first opened it. A restore reads
// the document file as the working copies stood after that save, where the journal begins.
[[nodiscard]] inline QelError SavedStateFileSetSavedEdit(SavedStateFile* s, uint32_t offset) {
    return SavedStateFileSetRecordCount(s, offset);
}
inline uint32_t SavedStateFileSavedEdit(const SavedStateFile* s) {
    return s->recordCount;
}
[[nodiscard]] QelError SavedStateFileSetLastValue(SavedStateFile* s, uint32_t value);
// The next number for temporary part files: 200 first, then one more each time.
[[nodiscard]] QelError SavedStateFileNextNumber(SavedStateFile* s, uint32_t* out);
// The last number handed out; 0 when none was.
[[nodiscard]] QelError SavedStateFileLastNumber(SavedStateFile* s, uint32_t* out);
[[nodiscard]] QelError SavedStateFileAddNumber(SavedStateFile* s, uint32_t number);
[[nodiscard]] QelError SavedStateFileClearNumbers(SavedStateFile* s);
[[nodiscard]] QelError SavedStateFileGetNumbers(SavedStateFile* s, std::vector<uint32_t>* out);
// Where the program's view state begins: behind the number list.
[[nodiscard]] QelError SavedStateFileViewStateOffset(SavedStateFile* s, uint32_t* out);

}  // namespace vistrel
