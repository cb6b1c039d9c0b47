// The saved-state file: version, status, undo position, step count, the selection as document-global
// ranges, then the view-state record, little-endian.
#include "word/model/model/DWordState.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/model/DWordModelBase.h"
#include "word/model/model/DWordViewState.h"
#include "word/model/interface/StoryCpMapper.h"
#include "appshell/workfiles/TempFiles.h"

#include <new>
#include <vector>

namespace scribon {

namespace {
constexpr uint32_t kWordStateBuffer = 1024;

// Reads a little-endian value of 2 or 4 bytes; b has no room for more. The end of the file or a
// short read counts as a corrupt file, while other errors are passed on unchanged.
QelError ReadStateWord(VFile* file, uint32_t offset, uint32_t bytes, uint32_t* value) {
    uint8_t b[4] = {};
    uint32_t got = 0;
    QelError e = file->SeekTo(offset);
    if (e == kQelOk) e = file->Read(bytes, b, &got);
    if (e == vfileErrEOF || (e == kQelOk && got != bytes)) return wordErrCorruptJournal;
    if (e != kQelOk) return e;
    *value = bytes == 2 ? ReadU16LE(b) : ReadU32LE(b);
    return kQelOk;
}
} // namespace

// Only the file object is owned here; the mapper, the selection and the platform belong to others.
DWordState::~DWordState() { delete stateFile; }

// With create set, a fresh state is written at once. Otherwise the header is checked first and the
// counters are taken over only when all of it has been read, after which either the recovery setup
// or the stored selection follows.
QelError DWordState::Open(StoryCpMapper* mapper, IPlatformModelExtender* platformObject, const char* prefix,
                          bool create, SelectionList* selectionList) {
    if (!stateFile) {
        stateFile = new (std::nothrow) VFile();
        if (!stateFile) return wordErrMemoryError;
    }
    QelError e = TempFileOpen(platformObject, stateFile, "SavedState.qel", prefix, create);
    if (e != kQelOk) return e;
    storyMapper = mapper;
    selection = selectionList;
    platform = platformObject;
    bool open = false;
    (void)stateFile->IsOpen(&open);
    if (!open) return vfileErrFileNotFound;
    if (create) return Flush();

    uint32_t size = 0, version = 0, word = 0, position = 0, steps = 0;
    e = stateFile->GetSize(&size);
    if (e == kQelOk && size < kWordStateHeaderSize) e = wordErrCorruptJournal;
    if (e == kQelOk) e = ReadStateWord(stateFile, 0, 4, &version);
    // Only a newer version is refused; an older one is read with the same layout.
    if (e == kQelOk && version > kWordStateVersion) e = wpdmErrWorkingFileIsTooNew;
    if (e == kQelOk) e = ReadStateWord(stateFile, 4, 2, &word);
    if (e == kQelOk) e = ReadStateWord(stateFile, 6, 4, &position);
    if (e == kQelOk) e = ReadStateWord(stateFile, 10, 4, &steps);
    if (e != kQelOk) return e;
    // The undo position counts the steps now applied, so it can never exceed the step count.
    if (position > steps) return wordErrCorruptJournal;
    status = uint16_t(word);
    undoPosition = position;
    stepCount = steps;

    if (status == kStateStatusRecovering) {
        // A recovery rebuilds from the source and replays every journaled step as a redo step.
        if (selection) {
            selection->Clear();
            e = selection->AddRange(0, 0);
            if (e != kQelOk) return e;
        }
        // The flush comes before the counters change, so the file keeps the old ones if the replay
        // is cut short. With position 5 of 7 steps the file still says 5 and 7, while memory goes
        // on with 0 and 5: five steps to redo, and the two already undone are dropped.
        e = Flush();
        if (e != kQelOk) return e;
        stepCount = undoPosition;
        undoPosition = 0;
        return kQelOk;
    }

    uint32_t n = 0;
    e = ReadStateWord(stateFile, 14, 4, &n);
    if (e != kQelOk) return e;
    // The count is compared by dividing the bytes left in the file, as 8 * n could overflow 32
    // bits for a damaged count. The subtraction cannot wrap because the size was checked above.
    if (n > kSelectionListCapacity || (size - kWordStateHeaderSize) / 8 < n) return wordErrCorruptJournal;
    if (n == 0 || !selection || !storyMapper) return kQelOk;
    std::vector<uint8_t> pairs(8 * size_t(n));
    uint32_t got = 0;
    e = stateFile->SeekTo(kWordStateHeaderSize);
    if (e == kQelOk) e = stateFile->Read(8 * n, pairs.data(), &got);
    if (e == kQelOk && got != 8 * n) e = wordErrCorruptJournal;
    if (e != kQelOk) return e;
    const uint32_t previousStory = storyMapper->activeStory;
    const uint32_t a = ReadU32LE(&pairs[0]), b = ReadU32LE(&pairs[4]);
    // The lower end of the first pair decides the story for the whole selection. It must be active
    // while the pairs are converted, and the previous one is set again afterwards, even if
    // AddRange fails.
    const uint32_t story = storyMapper->StoryOfGlobalCp(a < b ? a : b);
    selection->Clear();
    selection->story = story;
    storyMapper->SetStory(story, nullptr);
    for (uint32_t i = 0; i < n && e == kQelOk; ++i) {
        uint32_t anchor = 0, other = 0;
        storyMapper->ToStoryCp(ReadU32LE(&pairs[8 * i]), &anchor, true);
        storyMapper->ToStoryCp(ReadU32LE(&pairs[8 * i + 4]), &other, true);
        e = selection->AddRange(anchor, other);
    }
    storyMapper->SetStory(previousStory, nullptr);
    return e;
}

QelError DWordState::CloseFiles(bool discard) {
    if (!stateFile) return kQelOk;
    return TempFileClose(platform, stateFile, discard);
}

// Rewrites the whole state from memory. An empty view-state record goes behind the selection,
// whose length varies with the number of ranges, so a view state saved earlier is lost and
// SaveViewState has to run after the last flush.
QelError DWordState::Flush() {
    if (!stateFile) return kQelOk;
    const uint32_t n = selection ? selection->count : 0;
    std::vector<uint8_t> b(kWordStateHeaderSize + 8 * size_t(n));
    WriteU32LE(&b[0], kWordStateVersion);
    WriteU16LE(&b[4], status);
    WriteU32LE(&b[6], undoPosition);
    WriteU32LE(&b[10], stepCount);
    WriteU32LE(&b[14], n);
    if (n && storyMapper) {
        const uint32_t previousStory = storyMapper->activeStory;
        storyMapper->SetStory(selection->story, nullptr);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t anchor = 0, other = 0;
            storyMapper->ToGlobalCp(selection->ranges[i].start, &anchor);
            storyMapper->ToGlobalCp(selection->ranges[i].end, &other);
            WriteU32LE(&b[kWordStateHeaderSize + 8 * i], anchor);
            WriteU32LE(&b[kWordStateHeaderSize + 8 * i + 4], other);
        }
        storyMapper->SetStory(previousStory, nullptr);
    }
    // The window stays between flushes (every step ends with one): the bytes reach the file at the
    // flush below, and a window made and dropped each time cost an allocation per key.
    QelError e = stateFile->SetBufferSize(kWordStateBuffer);
    if (e == kQelOk) e = stateFile->SeekTo(0);
    if (e == kQelOk) e = stateFile->Write(uint32_t(b.size()), b.data(), nullptr);
    if (e == kQelOk) {
        DWordViewState empty;
        e = empty.Save(stateFile, uint32_t(b.size()));
    }
    // Runs even if a write failed; the earlier error is the one returned.
    const QelError flushed = stateFile->FlushBuffer();
    return e ? e : flushed;
}

QelError DWordState::EndChange() {
    // A middle piece of a step (EnsureChange) leaves the step open: the counters wait for its end.
    if (generalJournal && generalJournal->stepOpen) return kQelOk;
    // A new step after an undo cuts off the redo steps: 3 of 5 first becomes 3 of 3, then 4 of 4.
    if (undoPosition != stepCount) stepCount = undoPosition;
    ++undoPosition;
    ++stepCount;
    return kQelOk;
}

// With a journal, the counter moves only when flagBegin is set, so a step undone in several pieces
// is counted once. It stops at 0.
QelError DWordState::Undo() {
    if (generalJournal && !generalJournal->flagBegin) return kQelOk;
    if (undoPosition > 0) --undoPosition;
    return kQelOk;
}

// The counterpart of Undo: it waits for flagEnd and stops at stepCount.
QelError DWordState::Redo() {
    if (generalJournal && !generalJournal->flagEnd) return kQelOk;
    if (undoPosition < stepCount) ++undoPosition;
    return kQelOk;
}

QelError DWordState::FlushJournal() { return Flush(); }

// The counters stay: after a replay they must meet by themselves, which CheckJournals verifies.
QelError DWordState::DiscardRedo() { return kQelOk; }

QelError DWordState::OnStreamShift(uint32_t, int32_t, IQelShiftStream*) { return kQelOk; }

// Writes just the two status bytes at offset 4, so the stored selection and view state survive,
// which a full Flush would not allow. Without a file the status is kept in memory only.
QelError DWordState::SetStatus(uint32_t newStatus) {
    status = uint16_t(newStatus);
    if (!stateFile) return kQelOk;
    uint8_t b[2];
    WriteU16LE(b, status);
    QelError e = stateFile->SeekTo(4);
    if (e == kQelOk) e = stateFile->Write(2, b, nullptr);
    if (e == kQelOk) e = stateFile->FlushBuffer();
    return e;
}

// Takes the number of ranges from the file and not from the selection in memory, which may have
// changed since the last flush. With 2 ranges the record begins 16 bytes after the header. The
// callers check that stateFile is set.
QelError DWordState::SeekToViewState() {
    uint32_t n = 0, size = 0;
    QelError e = stateFile->GetSize(&size);
    if (e == kQelOk) e = ReadStateWord(stateFile, 14, 4, &n);
    if (e != kQelOk) return e;
    if (n > kSelectionListCapacity || (size - kWordStateHeaderSize) / 8 < n) return wordErrCorruptJournal;
    return stateFile->SeekTo(kWordStateHeaderSize + 8 * n);
}

QelError DWordState::LoadViewState(DWordViewState* record) {
    if (!stateFile || !record) return generalErrInvalidParameter;
    QelError e = SeekToViewState();
    uint32_t at = 0;
    if (e == kQelOk) e = stateFile->Tell(&at);
    if (e == kQelOk) e = record->Load(stateFile, at);
    return e;
}

// Overwrites the record at the place the last flush gave it and flushes at once; it lasts until
// the next Flush.
QelError DWordState::SaveViewState(DWordViewState* record) {
    if (!stateFile || !record) return generalErrInvalidParameter;
    QelError e = SeekToViewState();
    uint32_t at = 0;
    if (e == kQelOk) e = stateFile->Tell(&at);
    if (e == kQelOk) e = record->Save(stateFile, at);
    if (e == kQelOk) e = stateFile->FlushBuffer();
    return e;
}

}  // namespace scribon
