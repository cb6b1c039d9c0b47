// The byte cache of paragraph and row start-tag offsets, with its deferred shifts and its journal.
#include "word/docx/DXmlByteCache.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstdint>
#include <new>
#include <vector>

namespace scribon {

namespace {

constexpr const char kByteCacheJournalName[] = "xmlByteCache.qel";
constexpr uint32_t kByteCacheJournalBuffer = 512;
constexpr uint32_t kByteCacheShiftBlock = 256; // entries a shift reads and writes at once

} // namespace

bool ByteCacheRecordPayload(uint8_t kind, uint32_t* bytes)
{
    switch (kind) {
    case kByteCacheInserted:
    case kByteCacheRemoved: *bytes = 8; return true;
    case kByteCacheChanged: *bytes = 12; return true;
    case kByteCacheShifted: *bytes = 16; return true;
    default: return false;
    }
}

DXmlByteCache::~DXmlByteCache()
{
    // Waiting shifts have their records: the stored entries take them without new ones.
    if (dataStream && deferredCount) {
        recording = false;
        (void)ApplyDeferredShifts();
    }
    delete dataStream;
    if (journal) {
        bool open = false;
        if (journal->IsOpen(&open) == kQelOk && open) (void)journal->Close();
        delete journal;
    }
}

uint32_t DXmlByteCache::UndoPosition() const
{
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

QelError DXmlByteCache::Init(const DataObjectContext* context, uint32_t newKind)
{
    if (!context || !context->fib || !context->tableStream) return generalErrInvalidParameter;
    if (dataStream) return generalErrInvalidParameter;
    fib = context->fib;
    changeJournal = context->generalJournal;
    extender = context->extender;
    prefix = context->workFilePrefix;
    kind = newKind;
    const uint32_t base = fib->GetFc(kind), length = fib->GetLcb(kind);
    uint32_t streamSize = 0;
    if (QelError e = context->tableStream->GetSize(&streamSize)) return e;
    if (length % 4 != 0 || uint64_t(base) + length > streamSize) return wordErrCorruptData;
    dataStream = new (std::nothrow) DataStream();
    journal = new (std::nothrow) VFile();
    if (!dataStream || !journal) return wordErrMemoryError;
    if (QelError e = dataStream->Attach(context->tableStream, context->listenerMap, kind, base, length,
                                        kDataStreamUnbounded, 75))
        return e;
    count = length / 4;
    if (QelError e = TempFileOpen(extender, journal, kByteCacheJournalName, prefix, false)) return e;
    bool open = false;
    if (QelError e = journal->IsOpen(&open)) return e;
    if (!open) return kQelOk;
    journalOpen = true;
    if (QelError e = journal->SetBufferSize(kByteCacheJournalBuffer)) return e;
    // Fresh work files: whatever an earlier session left under this name is not ours.
    if (context->createJournals) return journal->SetSize(0);
    return ValidateAndPlaceJournal(context->reopenGroups);
}

// Checks every chunk of a journal found at Init. A chunk whose header still holds the placeholders was
// open when a crash came: it and whatever follows are dropped. Any other chunk must be whole: known
// record kinds with matching kind bytes, a trailer equal to the header, numbers that never go back. The file
// is left at the first chunk of a change not yet done.
QelError DXmlByteCache::ValidateAndPlaceJournal(uint32_t undoPosition)
{
    uint32_t size = 0;
    if (QelError e = journal->GetSize(&size)) return e;
    std::vector<uint8_t> bytes(size);
    if (size) {
        uint32_t got = 0;
        if (QelError e = journal->SeekTo(0)) return e;
        if (QelError e = journal->Read(size, bytes.data(), &got)) return e;
        if (got != size) return wordErrCorruptJournal;
    }
    uint32_t at = 0, place = kQelUnknown;
    bool haveNumber = false;
    uint32_t previousNumber = 0;
    while (at < size) {
        if (size - at < 8) break; // an unfinished header: the crash's open chunk
        const uint32_t number = ReadU32LE(&bytes[at]), records = ReadU32LE(&bytes[at + 4]);
        if (number == kXmlByteCachePlaceholder || records == kXmlByteCachePlaceholder) break;
        // Each record takes at least 10 bytes: a count the rest of the file cannot hold is damage.
        if (records == 0 || records > (size - at - 8) / 10) return wordErrCorruptJournal;
        // A step made of several pieces (a paste's text and formats) ends a chunk per piece, all with
        // the step's number: only a number that goes back is damage.
        if (haveNumber && number < previousNumber)
            return wordErrCorruptJournal;
        uint32_t cursor = at + 8;
        for (uint32_t r = 0; r < records; ++r) {
            uint32_t payload = 0;
            if (cursor >= size || !ByteCacheRecordPayload(bytes[cursor], &payload)) return wordErrCorruptJournal;
            if (uint64_t(cursor) + payload + 2 > size || bytes[cursor + 1 + payload] != bytes[cursor])
                return wordErrCorruptJournal;
            cursor += payload + 2;
        }
        if (uint64_t(cursor) + 8 > size || ReadU32LE(&bytes[cursor]) != number ||
            ReadU32LE(&bytes[cursor + 4]) != records)
            return wordErrCorruptJournal;
        if (place == kQelUnknown && number >= undoPosition) place = at;
        haveNumber = true;
        previousNumber = number;
        at = cursor + 8;
    }
    if (at < size)
        if (QelError e = journal->SetSize(at)) return e;
    if (place == kQelUnknown) place = at;
    return journal->SeekTo(place);
}

QelError DXmlByteCache::CloseFiles(bool discard)
{
    if (!journalOpen) return kQelOk;
    journalOpen = false;
    return TempFileClose(extender, journal, discard);
}

QelError DXmlByteCache::Flush()
{
    QelError e = dataStream ? ApplyDeferredShifts() : kQelOk;
    if (e == kQelOk && dataStream)
        e = dataStream->Flush();
    if (e == kQelOk && journalOpen) e = journal->FlushBuffer();
    return e;
}

QelError DXmlByteCache::StartChange()
{
    if (!journalOpen || !changeJournal || !changeJournal->wordState) return kQelOk;
    if (changeJournal->wordState->GetUndoPosition() != changeJournal->wordState->GetChangeCount())
        return TempFileTrimAtPosition(journal);
    return kQelOk;
}

QelError DXmlByteCache::EndChange()
{
    QelError e = RecordDeferredShifts();
    if (chunkRecords == 0 || !journalOpen) return e;
    // The trailer goes to the file before the header is filled in, so a header with real numbers
    // always has its records and trailer behind it.
    uint8_t pair[8];
    WriteU32LE(pair, UndoPosition());
    WriteU32LE(pair + 4, chunkRecords);
    uint32_t end = 0;
    QelError w = journal->Tell(&end);
    if (w == kQelOk) w = journal->Write(8, pair, nullptr);
    if (w == kQelOk) w = journal->SeekTo(chunkStart);
    if (w == kQelOk) w = journal->Write(8, pair, nullptr);
    if (w == kQelOk) w = journal->SeekTo(end + 8);
    chunkRecords = 0;
    return e ? e : w;
}

QelError DXmlByteCache::WriteRecord(uint8_t recordKind, const uint32_t* values, uint32_t n)
{
    if (!recording) return kQelOk;
    if (chunkRecords == 0) {
        if (!journalOpen) {
            if (!journal && !(journal = new (std::nothrow) VFile())) return wordErrMemoryError;
            if (QelError e = TempFileOpen(extender, journal, kByteCacheJournalName, prefix, true)) return e;
            if (QelError e = journal->SetBufferSize(kByteCacheJournalBuffer)) return e;
            journalOpen = true;
        }
        if (QelError e = journal->Tell(&chunkStart)) return e;
        uint8_t placeholders[8];
        WriteU32LE(placeholders, kXmlByteCachePlaceholder);
        WriteU32LE(placeholders + 4, kXmlByteCachePlaceholder);
        if (QelError e = journal->Write(8, placeholders, nullptr)) return e;
    }
    uint8_t record[18];
    record[0] = recordKind;
    for (uint32_t i = 0; i < n; ++i) WriteU32LE(record + 1 + 4 * i, values[i]);
    record[1 + 4 * n] = recordKind;
    if (QelError e = journal->Write(2 + 4 * n, record, nullptr)) return e;
    ++chunkRecords;
    return kQelOk;
}

QelError DXmlByteCache::SeekEntry(uint32_t index)
{
    const uint32_t offset = 4 * index;
    if (dataStream->Position() == offset) return kQelOk;
    return dataStream->Seek(0, int32_t(offset));
}

QelError DXmlByteCache::ReadStored(uint32_t index, uint32_t* value)
{
    if (QelError e = SeekEntry(index)) return e;
    return dataStream->ReadU32(value);
}

QelError DXmlByteCache::WriteStored(uint32_t index, uint32_t value)
{
    if (QelError e = SeekEntry(index)) return e;
    return dataStream->WriteU32(value);
}

QelError DXmlByteCache::GetEntry(uint32_t index, uint32_t* value)
{
    if (!dataStream) return generalErrNotInitialized;
    if (index >= count) return wpdmErrIndexOutOfRange;
    uint32_t v = 0;
    if (QelError e = ReadStored(index, &v)) return e;
    for (uint32_t i = 0; i < deferredCount; ++i) {
        const ByteCacheShift& s = deferred[i];
        if (s.first <= index && index <= s.last && s.threshold <= v) {
            v += uint32_t(s.delta);
            break;
        }
    }
    *value = v;
    return kQelOk;
}

QelError DXmlByteCache::InsertStored(uint32_t index, uint32_t value)
{
    if (QelError e = SeekEntry(index)) return e;
    if (QelError e = dataStream->ShiftAtCursor(4)) return e;
    ++count;
    if (QelError e = WriteStored(index, value)) {
        // Take the opened room back so the table keeps its shape.
        if (SeekEntry(index + 1) == kQelOk && dataStream->ShiftAtCursor(-4) == kQelOk) --count;
        return e;
    }
    return kQelOk;
}

QelError DXmlByteCache::RemoveStored(uint32_t index, uint32_t* oldValue)
{
    if (QelError e = ReadStored(index, oldValue)) return e;
    if (QelError e = SeekEntry(index + 1)) return e;
    if (QelError e = dataStream->ShiftAtCursor(-4)) return e;
    --count;
    return kQelOk;
}

QelError DXmlByteCache::Append(uint32_t value)
{
    if (!dataStream) return generalErrNotInitialized;
    return InsertStored(count, value);
}

QelError DXmlByteCache::InsertEntry(uint32_t index, uint32_t value)
{
    if (!dataStream) return generalErrNotInitialized;
    // index == count adds after the last entry: undoing the removal of the last paragraph needs it.
    if (index > count) return wpdmErrIndexOutOfRange;
    // The waiting shifts keep waiting when the entry can be stored so that GetEntry reads it as value:
    // applying them at every new paragraph rewrote every entry after it. The record holds the stored
    // value, so a replay of the records in order (the shift's record comes later) gives the same entries.
    // Under a shift whose record is written, the journal holds the value with that part applied.
    uint32_t stored = value, journalled = value;
    for (uint32_t i = 0; i < deferredCount; ++i) {
        const ByteCacheShift& s = deferred[i];
        if (index <= s.first || index > s.last || value < s.threshold)
            continue;
        const int64_t before = int64_t(value) - s.delta;
        if (before >= int64_t(s.threshold) && before <= int64_t(UINT32_MAX)) {
            stored = uint32_t(before);
            journalled = stored + uint32_t(s.recorded);
        } else {
            // No stored value reads as this one (it lies in the bytes the shift opened): apply first.
            if (QelError e = ApplyDeferredShifts())
                return e;
            journalled = value;
        }
        break;
    }
    if (QelError e = InsertStored(index, stored))
        return e;
    for (uint32_t i = 0; i < deferredCount; ++i) {
        ByteCacheShift& s = deferred[i];
        if (index <= s.first)
            ++s.first;
        if (index <= s.last)
            ++s.last;
    }
    const uint32_t values[2] = {index, journalled};
    return WriteRecord(kByteCacheInserted, values, 2);
}

QelError DXmlByteCache::RemoveEntry(uint32_t index)
{
    if (!dataStream) return generalErrNotInitialized;
    if (index >= count) return wpdmErrIndexOutOfRange;
    if (QelError e = ApplyDeferredShifts()) return e;
    uint32_t old = 0;
    if (QelError e = RemoveStored(index, &old)) return e;
    const uint32_t values[2] = {index, old};
    return WriteRecord(kByteCacheRemoved, values, 2);
}

QelError DXmlByteCache::SetEntry(uint32_t index, uint32_t value)
{
    if (!dataStream) return generalErrNotInitialized;
    if (index >= count) return wpdmErrIndexOutOfRange;
    if (QelError e = ApplyDeferredShifts()) return e;
    uint32_t old = 0;
    if (QelError e = ReadStored(index, &old)) return e;
    if (QelError e = WriteStored(index, value)) return e;
    const uint32_t values[3] = {index, old, value};
    return WriteRecord(kByteCacheChanged, values, 3);
}

QelError DXmlByteCache::ShiftEntries(uint32_t first, uint32_t last, uint32_t threshold, int32_t delta)
{
    if (count == 0 || first >= count) return kQelOk;
    if (last >= count) last = count - 1;
    ++shiftPasses;
    uint32_t firstChanged = kQelUnknown, lastChanged = 0;
    // A block of entries at a time: read, changed in memory, written back where anything changed.
    uint8_t block[4 * kByteCacheShiftBlock];
    for (uint32_t from = first; from <= last;) {
        const uint32_t n = last - from + 1 < kByteCacheShiftBlock ? last - from + 1 : kByteCacheShiftBlock;
        uint32_t got = 4 * n;
        if (QelError e = SeekEntry(from)) return e;
        if (QelError e = dataStream->Read(block, &got)) return e;
        if (got != 4 * n) return vfileErrEOF;
        bool changed = false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t i = from + k, v = ReadU32LE(block + 4 * k);
            // Offsets that pointed into deleted bytes stay; the record lets undo give them back exactly.
            if (delta < 0 && uint64_t(threshold) + int64_t(delta) <= v && v < threshold) {
                const uint32_t values[3] = {i, v, v};
                if (QelError e = WriteRecord(kByteCacheChanged, values, 3)) return e;
            }
            if (v >= threshold) {
                WriteU32LE(block + 4 * k, v + uint32_t(delta));
                changed = true;
                if (firstChanged == kQelUnknown) firstChanged = i;
                lastChanged = i;
            }
        }
        if (changed) {
            if (QelError e = SeekEntry(from)) return e;
            if (QelError e = dataStream->WriteBytes(block, 4 * n)) return e;
        }
        from += n;
    }
    if (firstChanged == kQelUnknown) return kQelOk;
    const uint32_t values[4] = {firstChanged, lastChanged, threshold, uint32_t(delta)};
    return WriteRecord(kByteCacheShifted, values, 4);
}

QelError DXmlByteCache::ApplyDeferredShifts()
{
    const uint32_t n = deferredCount;
    deferredCount = 0;
    QelError first = kQelOk;
    for (uint32_t i = 0; i < n; ++i) {
        const ByteCacheShift& s = deferred[i];
        QelError e = kQelOk;
        if (s.recorded != 0) {
            // The recorded part is in the journal already: the stored entries catch up without records.
            const bool wasRecording = recording;
            recording = false;
            e = ShiftEntries(s.first, s.last, s.threshold, s.recorded);
            recording = wasRecording;
        }
        // The rest moves the entries the first part moved (those at or past threshold + recorded
        // now; no others reach it) and is journalled as any shift.
        if (e == kQelOk && s.delta != s.recorded)
            e = ShiftEntries(s.first, s.last, s.threshold + uint32_t(s.recorded), s.delta - s.recorded);
        if (first == kQelOk) first = e;
    }
    return first;
}

QelError DXmlByteCache::RecordDeferredShifts() {
    // A part that closes bytes needs records of the entries it leaves in the deleted bytes: the stored
    // values between threshold + delta and threshold. With the whole delta at 0 or more there are none
    // (bytes taken back from those the shift opened), and the part is recorded like any other;
    // otherwise the shifts are applied, which writes those records.
    for (uint32_t i = 0; i < deferredCount; ++i)
        if (deferred[i].delta < deferred[i].recorded && deferred[i].delta < 0)
            return ApplyDeferredShifts();
    for (uint32_t i = 0; i < deferredCount; ++i) {
        ByteCacheShift& s = deferred[i];
        if (s.delta == s.recorded)
            continue;
        if (count == 0 || s.first >= count) {
            s.recorded = s.delta; // no entry to move, and none can come inside the range
            continue;
        }
        // Replayed, the record moves the entries at or past threshold + recorded, which are the
        // stored ones at or past threshold; entries below it stay below (and below the bytes a
        // negative part closes).
        const uint32_t last = s.last < count ? s.last : count - 1;
        const uint32_t values[4] = {s.first, last, s.threshold + uint32_t(s.recorded),
                                    uint32_t(s.delta - s.recorded)};
        if (QelError e = WriteRecord(kByteCacheShifted, values, 4))
            return e;
        s.recorded = s.delta;
    }
    return kQelOk;
}

QelError DXmlByteCache::AddDeferredShift(uint32_t first, uint32_t last, uint32_t threshold, int32_t delta)
{
    if (!dataStream) return generalErrNotInitialized;
    if (first > last) return generalErrInvalidParameter;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < deferredCount; ++i) {
        ByteCacheShift& s = deferred[i];
        // An edit that continues where the last one ended keeps one pending shift.
        if (s.first == first && s.last == last && threshold == s.threshold + uint32_t(s.delta)) {
            s.delta += delta;
            return kQelOk;
        }
        // Shifts whose index ranges meet cannot wait side by side: GetEntry applies only one of them.
        if (first <= s.last && last >= s.first) {
            e = ApplyDeferredShifts();
            break;
        }
    }
    if (deferredCount == 2) {
        const QelError applied = ApplyDeferredShifts();
        if (e == kQelOk) e = applied;
    }
    deferred[deferredCount++] = ByteCacheShift{first, last, threshold, delta};
    return e;
}

QelError DXmlByteCache::ApplyRecord(uint8_t recordKind, const uint32_t* v, bool undo)
{
    switch (recordKind) {
    case kByteCacheInserted:
    case kByteCacheRemoved: {
        const bool insert = (recordKind == kByteCacheInserted) != undo;
        if (insert) {
            if (v[0] > count) return wordErrCorruptJournal;
            return InsertStored(v[0], v[1]);
        }
        if (v[0] >= count) return wordErrCorruptJournal;
        uint32_t old = 0;
        return RemoveStored(v[0], &old);
    }
    case kByteCacheChanged:
        if (v[0] >= count) return wordErrCorruptJournal;
        return WriteStored(v[0], undo ? v[1] : v[2]);
    case kByteCacheShifted:
        return undo ? ShiftEntries(v[0], v[1], v[2] + v[3], -int32_t(v[3])) : ShiftEntries(v[0], v[1], v[2], int32_t(v[3]));
    default: return wordErrCorruptJournal;
    }
}

// Replays the chunk before the file position backwards (undo) or the one at it forwards (redo). The
// chunk is read and checked whole before any record is applied.
QelError DXmlByteCache::Replay(bool undo)
{
    if (!journalOpen || !dataStream) return kQelOk;
    uint32_t position = 0, size = 0;
    if (QelError e = journal->Tell(&position)) return e;
    if (QelError e = journal->GetSize(&size)) return e;
    const uint32_t wanted = undo ? UndoPosition() - 1 : UndoPosition();
    if (undo ? position < 8 || UndoPosition() == 0 : position >= size) return kQelOk;
    uint8_t pair[8];
    uint32_t got = 0;
    if (QelError e = journal->SeekTo(undo ? position - 8 : position)) return e;
    if (QelError e = journal->Read(8, pair, &got)) return e;
    if (QelError e = journal->SeekTo(position)) return e;
    if (got != 8) return wordErrCorruptJournal;
    const uint32_t number = ReadU32LE(pair), records = ReadU32LE(pair + 4);
    if (number == kXmlByteCachePlaceholder || records == kXmlByteCachePlaceholder) return wordErrCorruptJournal;
    if (number != wanted) return kQelOk; // the change touched no entry
    const uint32_t room = undo ? position - 8 : size - position - 8;
    if (records == 0 || records > room / 10) return wordErrCorruptJournal;

    // Find the chunk's extent by walking its records from the side we know.
    std::vector<uint8_t> chunk;
    uint32_t start = 0, end = 0;
    if (undo) {
        // Walk back from the trailer: each record ends with its kind byte.
        uint32_t cursor = position - 8;
        for (uint32_t r = 0; r < records; ++r) {
            uint8_t kindByte = 0;
            uint32_t payload = 0;
            if (cursor < 1) return wordErrCorruptJournal;
            if (QelError e = journal->SeekTo(cursor - 1)) return e;
            if (QelError e = journal->ReadByte(&kindByte)) return e;
            if (!ByteCacheRecordPayload(kindByte, &payload) || cursor < payload + 2 + 8) return wordErrCorruptJournal;
            cursor -= payload + 2;
        }
        if (cursor < 8) return wordErrCorruptJournal;
        start = cursor - 8;
        end = position;
    } else {
        // Walk forward from the header: each record starts with its kind byte.
        start = position;
        uint32_t cursor = position + 8;
        for (uint32_t r = 0; r < records; ++r) {
            uint8_t kindByte = 0;
            uint32_t payload = 0;
            if (uint64_t(cursor) + 1 > size) return wordErrCorruptJournal;
            if (QelError e = journal->SeekTo(cursor)) return e;
            if (QelError e = journal->ReadByte(&kindByte)) return e;
            if (!ByteCacheRecordPayload(kindByte, &payload) || uint64_t(cursor) + payload + 2 > size)
                return wordErrCorruptJournal;
            cursor += payload + 2;
        }
        if (uint64_t(cursor) + 8 > size) return wordErrCorruptJournal;
        end = cursor + 8;
    }
    chunk.resize(end - start);
    if (QelError e = journal->SeekTo(start)) return e;
    if (QelError e = journal->Read(uint32_t(chunk.size()), chunk.data(), &got)) return e;
    if (got != chunk.size()) return wordErrCorruptJournal;
    if (ReadU32LE(&chunk[0]) != number || ReadU32LE(&chunk[4]) != records) return wordErrCorruptJournal;
    std::vector<uint32_t> offsets;
    uint32_t cursor = 8;
    for (uint32_t r = 0; r < records; ++r) {
        uint32_t payload = 0;
        if (cursor >= chunk.size() || !ByteCacheRecordPayload(chunk[cursor], &payload) ||
            uint64_t(cursor) + payload + 2 > chunk.size() || chunk[cursor + 1 + payload] != chunk[cursor])
            return wordErrCorruptJournal;
        offsets.push_back(cursor);
        cursor += payload + 2;
    }
    if (uint64_t(cursor) + 8 > chunk.size() || ReadU32LE(&chunk[cursor]) != number ||
        ReadU32LE(&chunk[cursor + 4]) != records)
        return wordErrCorruptJournal;
    const uint32_t after = start + cursor + 8;

    recording = false;
    QelError e = ApplyDeferredShifts();
    for (uint32_t n = 0; e == kQelOk && n < records; ++n) {
        const uint32_t at = offsets[undo ? records - 1 - n : n];
        uint32_t values[4] = {};
        uint32_t payload = 0;
        (void)ByteCacheRecordPayload(chunk[at], &payload);
        for (uint32_t i = 0; i < payload / 4; ++i) values[i] = ReadU32LE(&chunk[at + 1 + 4 * i]);
        e = ApplyRecord(chunk[at], values, undo);
    }
    recording = true;
    const QelError placed = journal->SeekTo(undo ? start : after);
    return e ? e : placed;
}

QelError DXmlByteCache::Undo()
{
    return Replay(true);
}

QelError DXmlByteCache::Redo()
{
    return Replay(false);
}

QelError DXmlByteCache::FlushJournal()
{
    return journalOpen ? journal->FlushBuffer() : kQelOk;
}

QelError DXmlByteCache::ClearJournal()
{
    if (!journalOpen) return kQelOk;
    chunkRecords = 0;
    if (QelError e = journal->SetSize(0)) return e;
    return journal->SeekTo(0);
}

QelError DXmlByteCache::DiscardRedo()
{
    return journalOpen ? TempFileTrimAtPosition(journal) : kQelOk;
}

QelError DXmlByteCache::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream)
{
    if (!dataStream || stream != dataStream->stream) return kQelOk;
    return dataStream->AdjustBase(position, delta);
}

}  // namespace scribon
