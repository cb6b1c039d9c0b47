// The general change journal: 14-byte records without a header, little-endian.
#include "word/model/journals/GChangeJournal.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/interface/StoryCpMapper.h"
#include "appshell/workfiles/TempFiles.h"

#include <new>

namespace scribon {

namespace {
// Collects one edit in the object's fields, stores it as a record and loads stored records back
// into the same fields. BeginChange or ContinueRecord marks a record pending, the Note methods
// fill in positions and counts, and WriteRecord or EndChange packs, writes and empties them.
// ReadPrevious and ReadNext overwrite those fields, so a record being collected and one being read
// cannot coexist. PlaceAfterStep sets the file position on opening, and DiscardRedo trims the file
// there.
constexpr uint32_t kJournalBuffer = 2048;

} // namespace

GChangeJournal::GChangeJournal() = default;

GChangeJournal::~GChangeJournal() { delete journalFile; }

void GChangeJournal::EmptyRecord() {
    firstPosition = kChangeNoPosition;
    insertedCount = secondValue = 0;
    story = 7;
    kind = 0;
    flagBegin = flagEnd = flagParagraph = flagScope2 = flagScope3 = 0;
}

uint32_t GChangeJournal::Position() const {
    uint32_t position = 0;
    if (journalFile) (void)journalFile->Tell(&position);
    return position;
}

QelError GChangeJournal::Open(StoryCpMapper* mapper, IPlatformModelExtender* platformObject, const char* prefix,
                              uint32_t undoPosition, bool create) {
    storyMapper = mapper;
    platform = platformObject;
    if (!journalFile) {
        journalFile = new (std::nothrow) VFile();
        if (!journalFile) return wordErrMemoryError;
    }
    QelError e = TempFileOpen(platform, journalFile, "GChange.qel", prefix, create);
    if (e != kQelOk) return e;
    bool open = false;
    (void)journalFile->IsOpen(&open);
    // TempFileOpen may succeed without an open file; buffering and placing are then skipped and
    // Open still succeeds.
    if (!open) return kQelOk;
    e = journalFile->SetBufferSize(kJournalBuffer);
    if (e == kQelOk) e = PlaceAfterStep(undoPosition);
    return e;
}

// Walks the records once: the journal stands after the undoPosition-th record that ends a step, and
// whatever follows the last complete step (a record cut short, records of a step that never ended) goes.
QelError GChangeJournal::PlaceAfterStep(uint32_t undoPosition) {
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e == kQelOk) e = journalFile->SeekTo(0);
    if (e != kQelOk) return e;
    // The division ignores a partial record: 50 bytes give 3 records, and the 8 stray bytes fall
    // to the trim below.
    const uint32_t records = size / kChangeRecordSize;
    uint32_t steps = 0, place = 0, lastStepEnd = 0;
    bool placed = undoPosition == 0;
    for (uint32_t i = 0; i < records; ++i) {
        uint8_t b[kChangeRecordSize];
        uint32_t got = 0;
        e = journalFile->Read(kChangeRecordSize, b, &got);
        if (e != kQelOk) return e;
        if (got != kChangeRecordSize) return wordErrCorruptJournal;
        const uint16_t flags = uint16_t(ReadU16LE(b + 12));
        if (flags & kChangeFlagEnd) {
            ++steps;
            // With end flags on records 1 and 3 and undoPosition 1, place becomes 28 and
            // lastStepEnd 56, so the second step stays in the file for redo.
            lastStepEnd = (i + 1) * kChangeRecordSize;
            if (!placed && steps == undoPosition) {
                place = lastStepEnd;
                placed = true;
            }
        }
    }
    if (!placed) return wordErrCorruptJournal;
    // Trimming waits until the place is found, so a file with too few steps is refused unchanged.
    if (lastStepEnd < size) {
        e = journalFile->SetSize(lastStepEnd);
        if (e != kQelOk) return e;
    }
    return journalFile->SeekTo(place);
}

// Leaves positions and counts alone, so the fields must already be empty. After ReadPrevious or
// ReadNext they still hold the stored record, which ResetIfIdle clears while nothing is pending.
void GChangeJournal::BeginChange() {
    stepOpen = 1;
    pending = 1;
    flagBegin = 1;
    story = uint8_t(storyMapper ? storyMapper->activeStory : 7);
}

void GChangeJournal::ContinueRecord() {
    pending = 1;
    story = uint8_t(storyMapper ? storyMapper->activeStory : 7);
}

// Keeps the first position and adds up the lengths: single characters at 40, 41 and 42 become one
// record at 40 with count 3.
void GChangeJournal::NoteInsertion(uint32_t position, uint32_t length) {
    if (firstPosition == kChangeNoPosition) firstPosition = position;
    insertedCount += length;
}

void GChangeJournal::NoteDeletion(uint32_t start, uint32_t end) {
    if (firstPosition == kChangeNoPosition) firstPosition = end;
    if (end <= start) return;
    uint32_t n = end - start;
    // Characters typed in the same record are taken back before any old text counts as deleted.
    const uint32_t takenBack = n < insertedCount ? n : insertedCount;
    // With 5 characters inserted, deleting 8 leaves insertedCount 0 and adds 3 to secondValue;
    // deleting 2 leaves 3 and adds nothing.
    insertedCount -= takenBack;
    secondValue += n - takenBack;
}

// For the two range kinds firstPosition and secondValue hold start and end and replace what was
// noted before. Other kinds ignore the call, so kind must be set first.
void GChangeJournal::NoteRange(uint32_t start, uint32_t end) {
    if (kind != kChangeKindRange1 && kind != kChangeKindRange4) return;
    insertedCount = 0;
    firstPosition = start;
    secondValue = end;
}

// Bits 0 to 2 hold the story, bits 3 to 7 the kind, and the flags start at bit 8. Story 2, kind 4
// and the begin flag give 2 + 32 + 256 = 0x122.
uint16_t GChangeJournal::PackedFlags() const {
    uint16_t flags = uint16_t((story & 7) | (kind & 31) << 3);
    if (flagBegin) flags |= kChangeFlagBegin;
    if (flagEnd) flags |= kChangeFlagEnd;
    if (flagParagraph) flags |= kChangeFlagParagraph;
    if (flagScope2) flags |= kChangeFlagScope2;
    if (flagScope3) flags |= kChangeFlagScope3;
    return flags;
}

// Empties the fields and clears pending even when the write fails, so calling it again does not
// retry the same record.
QelError GChangeJournal::WriteRecord() {
    QelError e = journalFile ? kQelOk : generalErrInvalidParameter;
    if (e == kQelOk) {
        const uint32_t values[3] = {firstPosition, secondValue, insertedCount};
        uint8_t b[kChangeRecordSize];
        for (int i = 0; i < 3; ++i) WriteU32LE(b + 4 * i, values[i]);
        const uint16_t flags = PackedFlags();
        WriteU16LE(b + 12, flags);
        e = journalFile->Write(kChangeRecordSize, b, nullptr);
    }
    EmptyRecord();
    pending = 0;
    return e;
}

QelError GChangeJournal::EndChange() {
    flagEnd = 1;
    QelError e = WriteRecord();
    if (e == kQelOk) stepOpen = 0;
    return e;
}

void GChangeJournal::ResetIfIdle() {
    if (!pending) EmptyRecord();
}

// Ends in front of the record it loaded: from 42 it reads bytes 28 to 41 and seeks back to 28.
// With no whole record before the position it returns kQelOk and leaves the fields untouched.
QelError GChangeJournal::ReadPrevious() {
    if (!journalFile) return kQelOk;
    uint32_t position = Position();
    if (position < kChangeRecordSize) return kQelOk;
    QelError e = journalFile->SeekTo(position - kChangeRecordSize);
    if (e == kQelOk) e = ReadRecord();
    if (e == kQelOk) e = journalFile->SeekTo(position - kChangeRecordSize);
    return e;
}

QelError GChangeJournal::ReadNext() {
    if (!journalFile) return kQelOk;
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    uint32_t position = Position();
    // Testing position first keeps the subtraction from wrapping. At the end of the file nothing
    // is loaded, yet the result is kQelOk.
    if (position > size || size - position < kChangeRecordSize) return kQelOk;
    return ReadRecord();
}

QelError GChangeJournal::ReadRecord() {
    if (!journalFile) return generalErrInvalidParameter;
    uint8_t b[kChangeRecordSize];
    uint32_t got = 0;
    QelError e = journalFile->Read(kChangeRecordSize, b, &got);
    if (e == vfileErrEOF || (e == kQelOk && got != kChangeRecordSize)) return wordErrCorruptJournal;
    if (e != kQelOk) return e;
    firstPosition = ReadU32LE(b);
    secondValue = ReadU32LE(b + 4);
    insertedCount = ReadU32LE(b + 8);
    const uint16_t flags = uint16_t(ReadU16LE(b + 12));
    // Each record carries its own flags: none of the previous record's may remain.
    flagBegin = (flags & kChangeFlagBegin) ? 1 : 0;
    flagEnd = (flags & kChangeFlagEnd) ? 1 : 0;
    flagParagraph = (flags & kChangeFlagParagraph) ? 1 : 0;
    flagScope2 = (flags & kChangeFlagScope2) ? 1 : 0;
    flagScope3 = (flags & kChangeFlagScope3) ? 1 : 0;
    kind = (flags >> 3) & 31;
    story = uint8_t(flags & 7);
    return kQelOk;
}

QelError GChangeJournal::Clear() {
    if (!journalFile) return kQelOk;
    return journalFile->SetSize(0);
}

QelError GChangeJournal::DiscardRedo() { return TempFileTrimAtPosition(journalFile); }

QelError GChangeJournal::Flush() {
    if (!journalFile) return kQelOk;
    bool open = false;
    (void)journalFile->IsOpen(&open);
    return open ? journalFile->FlushBuffer() : kQelOk;
}

QelError GChangeJournal::CloseFiles(bool discard) {
    if (!journalFile) return kQelOk;
    return TempFileClose(platform, journalFile, discard);
}

}  // namespace scribon
