// The selection journals. Every record is checked against its trailer and the file's size before it is
// believed: the files survive crashes and are read back by the next run.
#include "word/model/journals/SelChangeJournal.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "appshell/workfiles/TempFiles.h"

#include <cstring>
#include <new>
#include <vector>

namespace scribon {

// Stores selections as variable-length records and walks them in both directions. Count and number
// stand at both ends of a record, so CheckRecordAt can work from the header and CheckRecordBefore
// from the trailer. SeekToChange sets the position on opening, RecordSelection writes there and
// cuts what follows, and FindRecord, SkipRecord and ReadSelectionInto move it by whole records, so
// it has to stand on a record boundary between calls. The undo counters come through
// changeJournal.
SelChangeJournal::~SelChangeJournal() { delete journalFile; }

uint32_t SelChangeJournal::UndoPosition() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

// Both counters read as 0 while changeJournal or its wordState is missing; TrimIfRedoPending then
// finds them equal and trims nothing.
uint32_t SelChangeJournal::ChangeCount() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetChangeCount() : 0;
}

uint32_t SelChangeJournal::Position() const {
    uint32_t position = 0;
    if (journalFile) (void)journalFile->Tell(&position);
    return position;
}

bool SelChangeJournal::AtEnd() const {
    if (!journalFile) return true;
    uint32_t size = 0;
    (void)journalFile->GetSize(&size);
    return Position() >= size;
}

// Leaves the file position behind the four bytes it read, so a caller that needs its old place
// must seek back. A short read counts as corruption, not as the end of the file.
QelError SelChangeJournal::ReadU32At(uint32_t offset, uint32_t* value) {
    uint8_t b[4];
    uint32_t got = 0;
    QelError e = journalFile->SeekTo(offset);
    if (e == kQelOk) e = journalFile->Read(4, b, &got);
    if (e == vfileErrEOF || (e == kQelOk && got != 4)) return wordErrCorruptJournal;
    if (e != kQelOk) return e;
    *value = ReadU32LE(b);
    return kQelOk;
}

QelError SelChangeJournal::CheckRecordAt(uint32_t start, uint32_t size, uint32_t* numberOut, uint32_t* countOut) {
    // An empty record already takes 16 bytes. Comparing start with size first keeps the
    // subtraction from wrapping.
    if (start > size || size - start < kSelJournalRecordOverhead) return wordErrCorruptJournal;
    uint32_t number = 0, count = 0, trailerCount = 0, trailerNumber = 0;
    QelError e = ReadU32At(start, &number);
    if (e == kQelOk) e = ReadU32At(start + 4, &count);
    if (e != kQelOk) return e;
    // Tests how many pairs the remaining bytes can hold: with 40 bytes from start, (40 - 16) / 8 =
    // 3 pairs fit and a count of 4 is refused.
    if (count > kSelectionListCapacity || (size - start - kSelJournalRecordOverhead) / 8 < count)
        return wordErrCorruptJournal;
    // With count 2 the trailer lies at start + 24, behind 8 header bytes and two pairs of 8 bytes.
    const uint32_t trailer = start + 8 + 8 * count;
    e = ReadU32At(trailer, &trailerCount);
    if (e == kQelOk) e = ReadU32At(trailer + 4, &trailerNumber);
    if (e != kQelOk) return e;
    if (trailerCount != count || trailerNumber != number) return wordErrCorruptJournal;
    *numberOut = number;
    *countOut = count;
    return kQelOk;
}

QelError SelChangeJournal::CheckRecordBefore(uint32_t end, uint32_t* numberOut, uint32_t* countOut) {
    if (end < kSelJournalRecordOverhead) return wordErrCorruptJournal;
    uint32_t count = 0;
    // The trailer holds the count and then the number, so the count is 8 bytes before the end and
    // tells how far back the record starts.
    QelError e = ReadU32At(end - 8, &count);
    if (e != kQelOk) return e;
    if (count > kSelectionListCapacity || (end - kSelJournalRecordOverhead) / 8 < count) return wordErrCorruptJournal;
    // Passing end as the size stops the check from reaching into later records. For end 100 and
    // count 2 the record must start at 100 - 16 - 16 = 68.
    e = CheckRecordAt(end - kSelJournalRecordOverhead - 8 * count, end, numberOut, countOut);
    // The record must end where the trailer was read: a header that names another count belongs to
    // some other record.
    if (e == kQelOk && *countOut != count) e = wordErrCorruptJournal;
    return e;
}

QelError SelChangeJournal::Open(uint32_t redo, GChangeJournal* journal, SelectionList* selectionList,
                                IPlatformModelExtender* platformObject, const char* namePrefix,
                                uint32_t savedUndoPosition) {
    redoFlag = redo;
    changeJournal = journal;
    selection = selectionList;
    platform = platformObject;
    // Zero-filling and copying one byte less than the array holds keeps prefix terminated; at most
    // 11 characters are kept.
    std::memset(prefix, 0, sizeof prefix);
    if (namePrefix) std::strncpy(prefix, namePrefix, sizeof prefix - 1);
    if (!journalFile) {
        journalFile = new (std::nothrow) VFile();
        if (!journalFile) return wordErrMemoryError;
    }
    QelError e = TempFileOpen(platform, journalFile, FileName(), prefix, false);
    bool open = false;
    if (e == kQelOk) (void)journalFile->IsOpen(&open);
    // A null journalFile stands for "no file yet" in the other methods, so an unopened VFile must
    // not stay. When the file merely isn't open, e is kQelOk and RecordSelection creates the file
    // later.
    if (e != kQelOk || !open) {
        delete journalFile;
        journalFile = nullptr;
        return e;
    }
    e = journalFile->SetBufferSize(kSelJournalBuffer);
    if (e == kQelOk) e = SeekToChange(savedUndoPosition);
    return e;
}

// Walks every record once. The position ends at the first record numbered savedUndoPosition or later; a
// record cut short at the end of the file (a crash while it was written) is cut off.
QelError SelChangeJournal::SeekToChange(uint32_t savedUndoPosition) {
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    uint32_t offset = 0, place = 0;
    bool placed = savedUndoPosition == 0;
    while (offset < size) {
        if (size - offset < 8) break; // a header cut short
        uint32_t number = 0, count = 0;
        e = ReadU32At(offset, &number);
        if (e == kQelOk) e = ReadU32At(offset + 4, &count);
        if (e != kQelOk) return e;
        // Tested before the length is computed, which keeps 8 * count small. A count above the
        // capacity is an error, not a record cut short.
        if (count > kSelectionListCapacity) return wordErrCorruptJournal;
        if (size - offset < kSelJournalRecordOverhead + 8 * count) break; // the record runs past the end
        e = CheckRecordAt(offset, size, &number, &count);
        if (e != kQelOk) return e;
        // With records 2, 5 and 7 and savedUndoPosition 4, the place is the start of record 5. The
        // walk goes on so that the later records are checked too and a cut tail is found.
        if (!placed && number >= savedUndoPosition) {
            place = offset;
            placed = true;
        }
        offset += kSelJournalRecordOverhead + 8 * count;
    }
    if (offset < size) {
        e = journalFile->SetSize(offset);
        if (e != kQelOk) return e;
    }
    // When every number is below savedUndoPosition, the position goes behind the last whole
    // record.
    return journalFile->SeekTo(placed ? place : offset);
}

// On failure the VFile is deleted again, so the next RecordSelection tries to create the file
// instead of writing to an unopened one.
QelError SelChangeJournal::CreateFile() {
    if (!journalFile) {
        journalFile = new (std::nothrow) VFile();
        if (!journalFile) return wordErrMemoryError;
    }
    QelError e = TempFileOpen(platform, journalFile, FileName(), prefix, true);
    if (e == kQelOk) e = journalFile->SetBufferSize(kSelJournalBuffer);
    if (e != kQelOk) {
        delete journalFile;
        journalFile = nullptr;
    }
    return e;
}

QelError SelChangeJournal::RecordSelection(uint32_t number) {
    if (number == kQelUnknown) number = UndoPosition();
    // Returns before CreateFile, so an empty selection never brings a file into being.
    if (!selection || selection->count == 0) return kQelOk;
    QelError e = kQelOk;
    if (!journalFile) {
        e = CreateFile();
        if (e != kQelOk) return e;
    }
    const uint32_t position = Position();
    // The four bytes before the position are the number that ends the previous record. Reading
    // them moves the position, so it is restored before the write.
    if (position >= 4) {
        uint32_t last = 0;
        e = ReadU32At(position - 4, &last);
        if (e == kQelOk) e = journalFile->SeekTo(position);
        if (e != kQelOk) return e;
        // The first selection recorded under a number is kept; a second call with that number
        // neither replaces it nor trims what follows.
        if (last == number) return kQelOk;
    }
    const uint32_t n = selection->count;
    std::vector<uint8_t> record;
    record.resize(kSelJournalRecordOverhead + 8 * size_t(n));
    uint8_t* p = record.data();
    WriteU32LE(p, number);
    WriteU32LE(p + 4, n);
    for (uint32_t i = 0; i < n; ++i) {
        // The ends are written as the list holds them, not ordered, so a range selected from its
        // higher end comes back the same way.
        WriteU32LE(p + 8 + 8 * i, selection->ranges[i].start);
        WriteU32LE(p + 12 + 8 * i, selection->ranges[i].end);
    }
    // The trailer mirrors the header: the number comes last, where the next RecordSelection looks
    // for it, and the count before it, where CheckRecordBefore looks.
    WriteU32LE(p + 8 + 8 * n, n);
    WriteU32LE(p + 12 + 8 * n, number);
    e = journalFile->Write(uint32_t(record.size()), record.data(), nullptr);
    // Whatever followed belonged to steps that are gone (redo steps already dropped, or a record a crash
    // left behind): cut it, so no later walk can meet it.
    if (e == kQelOk) e = TempFileTrimAtPosition(journalFile);
    if (e != kQelOk) {
        // Take the record back: the journal stays as it was.
        if (journalFile->SetSize(position) == kQelOk) (void)journalFile->SeekTo(position);
    }
    return e;
}

// Relies on numbers that rise through the file, and moves the position even when nothing is found.
// With records 2, 5 and 7, searching backwards from the end for 5 stops behind record 5; searching
// for 4 stops behind record 2 with foundOut false.
QelError SelChangeJournal::FindRecord(bool backwards, uint32_t number, bool* foundOut) {
    if (!foundOut) return generalErrInvalidParameter;
    *foundOut = false;
    if (!journalFile) return kQelOk;
    uint32_t position = Position(), size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    if (position > size) return wordErrCorruptJournal;
    if (backwards) {
        while (position > 0) {
            uint32_t last = 0, count = 0;
            e = CheckRecordBefore(position, &last, &count);
            if (e != kQelOk) return e;
            if (number >= last) {
                *foundOut = last == number;
                break;
            }
            position -= kSelJournalRecordOverhead + 8 * count;
        }
    } else {
        while (position < size) {
            uint32_t next = 0, count = 0;
            e = CheckRecordAt(position, size, &next, &count);
            if (e != kQelOk) return e;
            *foundOut = next == number;
            // Stops at the first number that is equal or higher: a search from the start for 4
            // among 2, 5 and 7 ends in front of record 5, not found.
            if (next >= number) break;
            position += kSelJournalRecordOverhead + 8 * count;
        }
    }
    return journalFile->SeekTo(position);
}

QelError SelChangeJournal::ReadSelection(bool backwards) {
    if (!selection) return kQelOk;
    QelError e = ReadSelectionInto(backwards, selection);
    // Records carry no story, so it comes from the fields of changeJournal; the matching change
    // record must be the one loaded there.
    if (e == kQelOk) selection->story = changeJournal ? changeJournal->story : 7;
    return e;
}

QelError SelChangeJournal::SkipRecord(bool backwards) {
    if (!journalFile) return kQelOk;
    uint32_t position = Position(), size = 0, number = 0, count = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    if (position > size) return wordErrCorruptJournal;
    // With no record on the wanted side, as at the very start or end of the file, this gives
    // wordErrCorruptJournal. The checks move the file position, so the target is computed from the
    // saved one.
    e = backwards ? CheckRecordBefore(position, &number, &count) : CheckRecordAt(position, size, &number, &count);
    if (e != kQelOk) return e;
    const uint32_t length = kSelJournalRecordOverhead + 8 * count;
    return journalFile->SeekTo(backwards ? position - length : position + length);
}

QelError SelChangeJournal::ReadSelectionInto(bool backwards, SelectionList* target) {
    if (!journalFile || !target) return kQelOk;
    uint32_t position = Position(), size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    if (position > size) return wordErrCorruptJournal;
    uint32_t number = 0, count = 0, start = 0;
    if (backwards) {
        e = CheckRecordBefore(position, &number, &count);
        // The subtraction can wrap after a failed check, but start is not used until e has been
        // tested.
        start = position - kSelJournalRecordOverhead - 8 * count;
    } else {
        e = CheckRecordAt(position, size, &number, &count);
        start = position;
    }
    if (e != kQelOk) return e;
    std::vector<uint8_t> pairs(8 * size_t(count));
    uint32_t got = 0;
    e = journalFile->SeekTo(start + 8);
    // A record without pairs passes the checks; the read is skipped and got stays 0, which matches
    // 8 * count.
    if (e == kQelOk && count) e = journalFile->Read(8 * count, pairs.data(), &got);
    if (e == kQelOk && got != 8 * count) e = wordErrCorruptJournal;
    if (e != kQelOk) return e;
    // Cleared only after the pairs have been read, so a read error leaves the old contents of
    // target in place.
    target->Clear();
    for (uint32_t i = 0; i < count && e == kQelOk; ++i)
        e = target->AddRange(ReadU32LE(&pairs[8 * i]), ReadU32LE(&pairs[8 * i + 4]));
    if (e != kQelOk) return e;
    // Reading stopped in front of the trailer, so the position is set explicitly: to the start of
    // the record going backwards, behind its trailer going forwards.
    return journalFile->SeekTo(backwards ? start : start + kSelJournalRecordOverhead + 8 * count);
}

// Differing counters mean undone steps: at undo position 3 with 5 recorded changes, two steps
// await redo, and the records behind the position go.
QelError SelChangeJournal::TrimIfRedoPending() {
    if (!journalFile) return kQelOk;
    if (UndoPosition() != ChangeCount()) return TempFileTrimAtPosition(journalFile);
    return kQelOk;
}

QelError SelChangeJournal::Clear() {
    if (!journalFile) return kQelOk;
    QelError e = journalFile->SetSize(0);
    if (e == kQelOk) e = journalFile->SeekTo(0);
    return e;
}

QelError SelChangeJournal::Flush() { return journalFile ? journalFile->FlushBuffer() : kQelOk; }

// Unlike TrimIfRedoPending this does not ask the counters; the position alone decides what is cut.
QelError SelChangeJournal::DiscardRedo() { return journalFile ? TempFileTrimAtPosition(journalFile) : kQelOk; }

QelError SelChangeJournal::CloseFiles(bool discard) {
    if (!journalFile) return kQelOk;
    return TempFileClose(platform, journalFile, discard);
}

}  // namespace scribon
