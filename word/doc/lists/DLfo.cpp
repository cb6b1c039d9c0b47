// List overrides: the LFO array, the level-override area walked inside the table, the level-override
// index, and journalled additions of overrides.
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/ListTableHead.h"

#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <new>

namespace scribon {

namespace {

// Loads, looks up and edits the table of list overrides through a movable window on the table
// stream. The bytes are a 4-byte count, the 16-byte override records, then an area with one entry
// per override followed by its level overrides. Init checks the table, then collects each record's
// level count and walks the area to index where each level override lies. Lookups search these two
// in-memory lists and then seek in the window. Edits change the bytes first, then the count, then
// rebuild both lists. The methods share one window cursor, so each seeks before it reads.
constexpr uint32_t kLfoLevelHeader = 8;

} // namespace

DLfo::DLfo() = default;

// The destructor sets window to null before the delete, so an OnStreamShift call arriving
// meanwhile finds no window.
DLfo::~DLfo() {
    levelCounts.Clear();
    levelOverrides.Clear();
    DataStream* closing = window;
    window = nullptr;
    delete closing;
}

QelError DLfo::Init(const DataObjectContext* context, uint32_t newKind) {
    if (newKind != kListKindListOverrides)
        return generalErrInvalidParameter;
    QelError e = DListObject::Init(context, newKind);
    if (e != kQelOk)
        return e;
    if (!context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    fib = context->fib;
    tableStream = context->tableStream;
    listenerMap = context->listenerMap;
    uint32_t fc = 0, lcb = 0, stored = 0;
    e = ReadListTableHead(fib, tableStream, kind, 4, &fc, &lcb, &stored);
    if (e != kQelOk)
        return e;
    // Three overrides need 4 + 16 * 3 = 52 bytes, so an lcb of 51 is refused. The 0xFFFF bound
    // also lets the count narrow to 16 bits below without loss.
    if (lcb != 0) {
        // Read as 32 bits: every record it counts must lie inside the table.
        if (stored > 0xFFFF || 4 + uint64_t(kLfoSize) * stored > lcb)
            return wordErrNotWordDocument;
    }
    window = new (std::nothrow) DataStream();
    if (!window)
        return wordErrMemoryError;
    e = window->Attach(tableStream, listenerMap, kind, fc, lcb, 4096, 100);
    if (e != kQelOk)
        return e;
    count = uint16_t(stored);
    // The order matters: the walk through the level-override area takes the number of steps per
    // override from levelCounts.
    if (count != 0) {
        e = ReadLevelCounts();
        if (e == kQelOk)
            e = IndexLevelOverrides();
        if (e != kQelOk)
            return e;
    }
    // The journal is opened last, so a table that fails its checks returns before this point.
    return OpenJournal(context->reopenGroups, context->createJournals != 0);
}

QelError DLfo::ReadLevelCounts() {
    levelCounts.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t clfolvl = 0;
        // The level count is byte 12 of the 16-byte record. For i = 2 that is 4 + 32 + 12 = 48.
        QelError e = window->Seek(0, int32_t(4 + kLfoSize * i + 12));
        if (e == kQelOk)
            e = window->ReadU8(&clfolvl);
        // The count promised this record, so running out of bytes means a damaged table, not a
        // normal end.
        if (e == vfileErrEOF)
            e = wordErrNotWordDocument;
        if (e != kQelOk)
            return e;
        if (levelCounts.PushBack(clfolvl) != kQelOk)
            return generalErrMemoryError;
    }
    return kQelOk;
}

// Level overrides vary in length, so their offsets are found by walking from the first. With two
// overrides, the first holding one start-only level, the area begins at 36: entry at 36, level
// override at 40, second entry at 48, end at 52.
QelError DLfo::IndexLevelOverrides() {
    levelOverrides.Clear();
    const uint32_t lcb = window->length;
    uint32_t at = 4 + kLfoSize * count;
    for (uint32_t i = 0; i < count; ++i) {
        uintptr_t n = 0;
        QelError e = levelCounts.GetAt(i, &n);
        if (e != kQelOk)
            return e;
        // The override's own 4-byte entry, then its level overrides: all inside the table.
        if (at > lcb || lcb - at < 4)
            return wordErrNotWordDocument;
        at += 4;
        for (uint32_t k = 0; k < n; ++k) {
            if (lcb - at < kLfoLevelHeader)
                return wordErrNotWordDocument;
            uint8_t flags = 0;
            // The flags byte follows the 4-byte start value.
            e = window->Seek(0, int32_t(at + 4));
            if (e == kQelOk)
                e = window->ReadU8(&flags);
            if (e == vfileErrEOF)
                e = wordErrNotWordDocument;
            if (e != kQelOk)
                return e;
            // The override index takes the low 16 bits and the flags the bits above. Index 2 with
            // flags 0x21 is stored as 0x210002: a whole level for level 1.
            if (levelOverrides.Append(at, uintptr_t(i) | uintptr_t(flags) << 16) != kQelOk)
                return generalErrMemoryError;
            at += kLfoLevelHeader;
            // A whole level has an LVL record right behind the 8-byte header. Its length is not
            // stored in the header, so SkipLvl passes over it and the cursor tells where the next
            // item begins.
            if (flags & kLfoLevelWholeLevel) {
                e = window->Seek(0, int32_t(at));
                if (e == kQelOk)
                    e = SkipLvl(window);
                if (e == wordErrNumberingNotFound || e == vfileErrEOF || e == wordErrSeekBeyondEnd)
                    e = wordErrNotWordDocument;
                if (e != kQelOk)
                    return e;
                at = window->Position();
            }
        }
    }
    return kQelOk;
}

// Writes the low two bytes of the 32-bit count. The upper two are already zero, since Init refuses
// larger counts and CreateEmpty writes 0. The count member is left to the caller, which changes it
// once this has succeeded.
QelError DLfo::WriteCount(uint16_t newCount) {
    QelError e = window->Seek(0, 0);
    if (e == kQelOk)
        e = window->WriteU16(newCount);
    if (e == kQelOk)
        e = window->Flush();
    return e;
}

QelError DLfo::GetListId(uint32_t ilfo, uint32_t* lsid) {
    if (!lsid || !window)
        return generalErrInvalidParameter;
    if (ilfo == 0 || ilfo > count)
        return wpdmErrIndexOutOfRange;
    // The index is 1-based and lsid is the record's first field: ilfo 3 reads at 16 * 2 + 4 = 36.
    QelError e = window->Seek(0, int32_t(kLfoSize * (ilfo - 1) + 4));
    if (e == kQelOk)
        e = window->ReadU32(lsid);
    if (e == vfileErrEOF)
        e = wordErrNotWordDocument;
    return e;
}

// Gives the table a new 4-byte block holding a zero count. Pending bytes are flushed while the
// window still has its old base, and the FIB pair is changed only after the block exists and the
// window has moved to it.
QelError DLfo::CreateEmpty() {
    if (!window || !tableStream || !fib)
        return generalErrInvalidParameter;
    QelError e = window->Flush();
    uint32_t offset = 0;
    if (e == kQelOk)
        e = tableStream->AllocateBlock(4, false, false, &offset);
    if (e == kQelOk)
        e = window->SetBase(offset);
    if (e != kQelOk)
        return e;
    window->length = 4;
    fib->SetFc(kind, offset);
    fib->SetLcb(kind, 4);
    count = 0;
    levelCounts.Clear();
    levelOverrides.Clear();
    e = window->Seek(0, 0);
    if (e == kQelOk)
        e = window->WriteU32(0);
    if (e == kQelOk)
        e = window->Flush();
    return e;
}

// A table that still has bytes is left alone, and a missing window is not an error.
QelError DLfo::RecreateEmpty(uint8_t) {
    if (!window || window->length != 0)
        return kQelOk;
    return CreateEmpty();
}

QelError DLfo::Clear() {
    QelError e = kQelOk;
    if (window && window->length != 0 && window->length != kDataStreamUnbounded) {
        // A negative shift removes the bytes in front of the cursor, hence the seek to the end
        // first. The in-memory lists are dropped only if this succeeds, so they still match after
        // a failed seek.
        e = window->Seek(0, int32_t(window->length));
        if (e == kQelOk)
            e = window->ShiftAtCursor(-int32_t(window->length));
        if (e == kQelOk)
            e = window->Flush();
    }
    if (e == kQelOk) {
        count = 0;
        levelCounts.Clear();
        levelOverrides.Clear();
    }
    return e;
}

QelError DLfo::AddOverride(uint32_t lsid, uint32_t* ilfoOut) {
    if (!ilfoOut || !window)
        return generalErrInvalidParameter;
    *ilfoOut = 0;
    QelError e = kQelOk;
    // A table of length 0 has no count field to raise, so an empty one is created first.
    if (window->length == 0 && (e = CreateEmpty()) != kQelOk)
        return e;
    if (count == 0xFFFF)
        return generalErrInvalidParameter;
    // The zeroed bytes include the level count at byte 12, which agrees with the entry without
    // level overrides that InsertEntryBytes adds.
    uint8_t record[kLfoSize] = {};
    WriteU32LE(record, lsid);
    const uint32_t at = 4 + kLfoSize * count;
    const uint32_t ilfo = count + 1u;
    // The insertion is journalled before the table changes, so a journal error leaves the table as
    // it was. With two overrides the record goes to 36 and gets ilfo 3.
    e = JournalRecord(kListRecordInserted, at, kLfoSize, record);
    if (e == kQelOk)
        e = InsertEntryBytes(at, kLfoSize, record);
    if (e == kQelOk)
        *ilfoOut = ilfo;
    return e;
}

QelError DLfo::InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (!window || (length && !bytes) || count == 0xFFFF || window->length < 4 || offset < 4 ||
        offset > 4 + kLfoSize * count)
        return generalErrInvalidParameter;
    QelError e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = window->ShiftAtCursor(int32_t(length));
    // Seeks back to the start of the gap, so the write does not rely on where the shift left the
    // cursor.
    if (e == kQelOk)
        e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = window->WriteBytes(bytes, length);
    // The new override's entry in the level-override area, without level overrides.
    if (e == kQelOk)
        e = window->Seek(0, int32_t(window->length));
    if (e == kQelOk)
        e = window->ShiftAtCursor(4);
    if (e == kQelOk)
        e = window->WriteU32(0xFFFFFFFF);
    if (e == kQelOk)
        e = WriteCount(uint16_t(count + 1));
    if (e != kQelOk)
        return e;
    // The count must rise before the lists are rebuilt, as both loops run up to it. The rebuild is
    // needed because the new record moved the whole level-override area.
    ++count;
    e = ReadLevelCounts();
    if (e == kQelOk)
        e = IndexLevelOverrides();
    return e;
}

// Undoes an append: the last 4 bytes of the area go first, then the record, so the record's offset
// still holds for the second step. At least 8 bytes must remain before that trim: the 4-byte count
// and the 4-byte entry.
QelError DLfo::RemoveEntryBytes(uint32_t offset, uint32_t length) {
    if (!window || count == 0 || offset < 4 || offset > window->length || length > window->length - offset ||
        window->length - length < 8)
        return generalErrInvalidParameter;
    QelError e = window->Seek(0, int32_t(window->length));
    if (e == kQelOk)
        e = window->ShiftAtCursor(-4);
    if (e == kQelOk)
        e = window->Seek(0, int32_t(offset + length));
    if (e == kQelOk)
        e = window->ShiftAtCursor(-int32_t(length));
    if (e == kQelOk)
        e = WriteCount(uint16_t(count - 1));
    if (e != kQelOk)
        return e;
    --count;
    if (count == 0) {
        levelCounts.Clear();
        levelOverrides.Clear();
        return kQelOk;
    }
    e = ReadLevelCounts();
    if (e == kQelOk)
        e = IndexLevelOverrides();
    return e;
}

// Pairs are in file order, so the level counts of the earlier overrides add up to the first pair
// of this one. With counts 2, 0, 3, override index 2 starts at pair 2. On success the window
// stands at the level override.
QelError DLfo::SeekLevelOverride(uint32_t overrideIndex, uint32_t level, uint32_t* pairIndex) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < overrideIndex; ++i) {
        uintptr_t n = 0;
        QelError e = levelCounts.GetAt(i, &n);
        if (e != kQelOk)
            return e;
        first += uint32_t(n);
    }
    for (uint32_t p = first; p < levelOverrides.count; ++p) {
        PairListPair pair{};
        QelError e = levelOverrides.GetPair(p, &pair);
        if (e != kQelOk)
            return e;
        // A pair of another override ends the search. This also covers an override with a count of
        // 0, whose first position already belongs to a later one.
        if ((pair.value & 0xFFFF) != overrideIndex)
            break;
        if (((pair.value >> 16) & 0x0F) == level) {
            *pairIndex = p;
            return window->Seek(0, int32_t(pair.key));
        }
    }
    return generalErrIndexOutOfRange;
}

// Answers from the index alone and leaves the window cursor where it was. A failed lookup in the
// list reads as not found.
bool DLfo::FindLevelOverride(uint32_t ilfo, uint32_t level) {
    if (ilfo == 0 || ilfo > count)
        return false;
    for (uint32_t p = 0; p < levelOverrides.count; ++p) {
        PairListPair pair{};
        if (levelOverrides.GetPair(p, &pair) != kQelOk)
            return false;
        if ((pair.value & 0xFFFF) == ilfo - 1 && ((pair.value >> 16) & 0x0F) == level)
            return true;
    }
    return false;
}

QelError DLfo::ReadLevelOverrideAt(uint32_t index, LfoLevelOverride* entry, LvlRecord* lvl, uint8_t* papx,
                                   uint8_t* chpx, std::u16string* text) {
    if (!entry || !window)
        return generalErrInvalidParameter;
    PairListPair pair{};
    QelError e = levelOverrides.GetPair(index, &pair);
    if (e != kQelOk)
        return e;
    uint32_t start = 0;
    uint8_t flags = 0;
    e = window->Seek(0, int32_t(pair.key));
    if (e == kQelOk)
        e = window->ReadU32(&start);
    if (e == kQelOk)
        e = window->ReadU8(&flags);
    // Start and flags take 5 of the 8 header bytes. The seek passes the other 3 to reach the level
    // record.
    if (e == kQelOk)
        e = window->Seek(0, int32_t(pair.key + kLfoLevelHeader));
    if (e == kQelOk && (flags & kLfoLevelWholeLevel) && lvl)
        e = ReadLvl(window, lvl, papx, chpx, text);
    if (e == vfileErrEOF)
        e = wordErrNotWordDocument;
    if (e != kQelOk)
        return e;
    *entry = LfoLevelOverride{uint32_t(pair.value & 0xFFFF) + 1, int32_t(start), flags};
    return kQelOk;
}

QelError DLfo::ReadLevelOverride(uint32_t ilfo, uint32_t level, LvlRecord* lvl, uint8_t* papx, uint8_t* chpx,
                                 std::u16string* text, bool* startGiven) {
    if (!lvl)
        return generalErrInvalidParameter;
    if (ilfo == 0 || ilfo > count)
        return wpdmErrIndexOutOfRange;
    uint32_t pairIndex = 0;
    QelError e = SeekLevelOverride(ilfo - 1, level, &pairIndex);
    if (e != kQelOk)
        return e;
    LfoLevelOverride entry{};
    // Saved now because a whole level overwrites lvl, including its start.
    const int32_t listStart = lvl->start;
    e = ReadLevelOverrideAt(pairIndex, &entry, lvl, papx, chpx, text);
    if (e != kQelOk)
        return e;
    // With a list start of 5 and a stored start of 3, flags 0x31 give the new level starting at 3,
    // 0x21 the new level starting at 5, and 0x11 the list's own level starting at 3.
    if (entry.flags & kLfoLevelStartGiven)
        lvl->start = entry.start;
    else if (entry.flags & kLfoLevelWholeLevel)
        lvl->start = listStart;
    if (startGiven)
        *startGiven = (entry.flags & kLfoLevelStartGiven) != 0;
    return kQelOk;
}

// The table bytes go out before the journal, and an error there leaves the journal unflushed.
QelError DLfo::Flush() {
    QelError e = window ? window->Flush() : kQelOk;
    if (e == kQelOk)
        e = FlushJournal();
    return e;
}

// Bytes moved in the table stream can move this table too, so the window adjusts its base. Shifts
// in other streams do not concern it.
QelError DLfo::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    if (window && window->stream == stream)
        return window->AdjustBase(position, delta);
    return kQelOk;
}

}  // namespace scribon
