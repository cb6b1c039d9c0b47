// Level records: the checked walk over the level area, the lsid index, default levels for simple lists
// and for an area that cannot hold its lists, and the levels of new lists.
#include "word/doc/lists/DLvl.h"

#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <new>

namespace scribon {

namespace {

// The level index is ordered by lsid, compared unsigned.
int LvlCompareLsid(const PairListPair* searched, const PairListPair* entry) {
    // The values are compared rather than subtracted, since a difference could wrap: 0x80000000
    // must sort after 1.
    const uint32_t a = uint32_t(searched->value), b = uint32_t(entry->value);
    return a < b ? -1 : a > b ? 1 : 0;
}

// Never equal: the search lands after the last pair whose lsid is not greater.
int LvlUpperBoundLsid(const PairListPair* searched, const PairListPair* entry) {
    // With equal lsids the later pair lands behind the earlier one, so duplicates stay in the
    // order of the definitions.
    return uint32_t(searched->value) < uint32_t(entry->value) ? -1 : 1;
}

uint32_t LvlRemaining(DataStream* window) {
    // A cursor at or past the end gives 0; the plain subtraction would wrap to a huge size.
    const uint32_t at = window->Position();
    return at < window->length ? window->length - at : 0;
}

QelError LvlReadExactly(DataStream* window, void* bytes, uint32_t n) {
    // Empty property lists and empty texts are common, and they need no read.
    if (n == 0)
        return kQelOk;
    uint32_t got = n;
    QelError e = window->Read(bytes, &got);
    // A short read gets the error that makes Init rebuild the area with default levels.
    return e == kQelOk && got != n ? wordErrNumberingNotFound : e;
}

// Reads the fixed part and checks that the whole record lies in the window; cch gets the text length.
QelError LvlReadHead(DataStream* window, LvlRecord* record, uint16_t* cch) {
    // All later checks are made against this one figure, taken before the cursor moves. Example:
    // with 50 bytes left, 28 go to the fixed part and 22 remain. With 16 bytes of properties, 22
    // must be at least 16 + 2 for the text length; the 4 bytes then left hold a text of 2
    // characters.
    const uint32_t remaining = LvlRemaining(window);
    if (remaining < kLvlFixedSize)
        return wordErrNumberingNotFound;
    uint8_t fixed[kLvlFixedSize];
    QelError e = LvlReadExactly(window, fixed, kLvlFixedSize);
    if (e != kQelOk)
        return e;
    LvlDecodeFixed(fixed, record);
    const uint32_t grpprls = uint32_t(record->cbPapx) + record->cbChpx;
    if (remaining - kLvlFixedSize < grpprls + 2)
        return wordErrNumberingNotFound;
    // The text length sits behind both property lists.
    const uint32_t textAt = window->Position() + grpprls;
    uint8_t b[2];
    e = window->Seek(0, int32_t(textAt));
    if (e == kQelOk)
        e = LvlReadExactly(window, b, 2);
    if (e != kQelOk)
        return e;
    *cch = uint16_t(ReadU16LE(b));
    if (remaining - kLvlFixedSize - grpprls - 2 < 2u * *cch)
        return wordErrNumberingNotFound;
    // Back to the first property list, the point from which both SkipLvl and ReadLvl go on.
    return window->Seek(0, int32_t(textAt - grpprls));
}

} // namespace

// The 28 bytes are start at 0, nfc at 4, flags at 5, nine placeholders from 6 to 14, follow at 15,
// indent at 16, the reserved value at 20, the two property lengths at 24 and 25, and restart at
// 26. The character length comes first here, although the paragraph properties come first behind
// the head.
void LvlDecodeFixed(const uint8_t b[kLvlFixedSize], LvlRecord* r) {
    r->start = int32_t(ReadU32LE(b));
    r->nfc = b[4];
    r->flags = b[5];
    memcpy(r->placeholders, b + 6, 9);
    r->follow = b[15];
    r->indent = int32_t(ReadU32LE(b + 16));
    r->reserved = ReadU32LE(b + 20);
    r->cbChpx = b[24];
    r->cbPapx = b[25];
    r->restart = uint16_t(ReadU16LE(b + 26));
}

// The mirror of LvlDecodeFixed. The lengths in r must match the property bytes the caller puts
// behind this part, as readers find the text through them.
void LvlEncodeFixed(const LvlRecord& r, uint8_t b[kLvlFixedSize]) {
    WriteU32LE(b, uint32_t(r.start));
    b[4] = r.nfc;
    b[5] = r.flags;
    memcpy(b + 6, r.placeholders, 9);
    b[15] = r.follow;
    WriteU32LE(b + 16, uint32_t(r.indent));
    WriteU32LE(b + 20, r.reserved);
    b[24] = r.cbChpx;
    b[25] = r.cbPapx;
    WriteU16LE(b + 26, r.restart);
}

QelError SkipLvl(DataStream* window) {
    if (!window)
        return generalErrInvalidParameter;
    LvlRecord r{};
    uint16_t cch = 0;
    QelError e = LvlReadHead(window, &r, &cch);
    if (e != kQelOk)
        return e;
    // Steps over both property lists, the 2-byte text length and the text, from the place
    // LvlReadHead left. With 16 bytes of properties and 2 characters that is 16 + 2 + 4 = 22.
    return window->Seek(1, int32_t(uint32_t(r.cbPapx) + r.cbChpx + 2 + 2u * cch));
}

// A null papx, chpx or text skips that part. The property buffers need room for 255 bytes, since
// each length is a single byte. The cursor ends behind the record, so records can be read one
// after another.
QelError ReadLvl(DataStream* window, LvlRecord* record, uint8_t* papx, uint8_t* chpx, std::u16string* text) {
    if (!window || !record)
        return generalErrInvalidParameter;
    LvlRecord r{};
    uint16_t cch = 0;
    QelError e = LvlReadHead(window, &r, &cch);
    if (e != kQelOk)
        return e;
    if (papx)
        e = LvlReadExactly(window, papx, r.cbPapx);
    else
        e = window->Seek(1, r.cbPapx);
    if (e == kQelOk && chpx)
        e = LvlReadExactly(window, chpx, r.cbChpx);
    else if (e == kQelOk)
        e = window->Seek(1, r.cbChpx);
    // Passes the text length, which LvlReadHead has already read.
    if (e == kQelOk)
        e = window->Seek(1, 2);
    if (e == kQelOk && text) {
        std::string bytes(2u * cch, '\0');
        e = LvlReadExactly(window, bytes.data(), 2u * cch);
        if (e == kQelOk) {
            text->resize(cch);
            for (uint32_t i = 0; i < cch; ++i)
                (*text)[i] = char16_t(ReadU16LE(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i));
        }
    } else if (e == kQelOk) {
        e = window->Seek(1, int32_t(2u * cch));
    }
    // The record is handed over only when everything was read; the buffers may have been partly
    // filled before a failure.
    if (e == kQelOk)
        *record = r;
    return e;
}

// Appends n records of 50 bytes: 28 fixed, 16 of paragraph properties, 2 for the text length and 4
// of text. There are no character properties.
void BuildDefaultLevels(uint32_t first, uint32_t n, std::string* out) {
    for (uint32_t level = first; level < first + n; ++level) {
        const uint32_t kind = level % 3; // decimal, lower letter, lower Roman
        LvlRecord r{};
        r.start = 1;
        r.nfc = kind == 0 ? 0 : kind == 1 ? 4 : 2;
        r.flags = kind == 2 ? 2 : 0;
        // Placeholder positions count from 1: the level number is the first character of the text.
        r.placeholders[0] = 1;
        // Four sprms of 4 bytes, a 2-byte code and a 2-byte value each.
        r.cbPapx = 16;
        uint8_t b[kLvlDefaultSize];
        LvlEncodeFixed(r, b);
        // Level 0 is indented by 720 and level 8 by 6480. The first line hangs back by 360, or by
        // 180 for the Roman levels; the negative value is stored as two's complement, so -360
        // becomes 0xFE98.
        const int16_t left = int16_t(720 * (level + 1)), firstLine = int16_t(kind == 2 ? -180 : -360);
        const uint16_t sprms[4][2] = {{0x840F, uint16_t(left)},
                                      {0x8411, uint16_t(firstLine)},
                                      {0x845E, uint16_t(left)},
                                      {0x8460, uint16_t(firstLine)}};
        for (uint32_t i = 0; i < 4; ++i) {
            WriteU16LE(b + kLvlFixedSize + 4 * i, sprms[i][0]);
            WriteU16LE(b + kLvlFixedSize + 4 * i + 2, sprms[i][1]);
        }
        // The text is two characters long: the level's own number as a character code, which
        // stands for that level's number, and a full stop.
        WriteU16LE(b + 44, 2);
        WriteU16LE(b + 46, uint16_t(level));
        WriteU16LE(b + 48, '.');
        out->append(reinterpret_cast<const char*>(b), kLvlDefaultSize);
    }
}

DLvl::DLvl(DLst* l, DLfo* o) : lists(l), overrides(o) {}

DLvl::~DLvl() {
    levelIndex.Clear();
    DataStream* closing = window;
    window = nullptr;
    delete closing;
}

QelError DLvl::Init(const DataObjectContext* context, uint32_t newKind) {
    // The definitions must be loaded already: their count, their flags and the FIB length
    // DLst::Init may have cut are all used below.
    if (newKind != kListKindCustomLevels || !lists || !overrides || !lists->window)
        return generalErrInvalidParameter;
    QelError e = DListObject::Init(context, newKind);
    if (e != kQelOk)
        return e;
    if (!context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    tableStream = context->tableStream;
    listenerMap = context->listenerMap;
    IFib* fib = context->fib;
    uint32_t tableSize = 0;
    e = tableStream->GetSize(&tableSize);
    if (e != kQelOk)
        return e;
    count = lists->count;
    // Example: definitions at 1000 with length 58 and overrides at 1958 give a base of 1058 and a
    // length of 900, which is two lists of nine 50-byte levels.
    uint32_t base = fib->GetFc(kListKindListDefinitions) + fib->GetLcb(kListKindListDefinitions);
    const uint32_t end = fib->GetFc(kListKindListOverrides);
    uint32_t length = 0;
    // The level area runs up to the override table. When there is no override table, or it does not
    // lie behind the definitions, the area cannot be placed: the lists get default levels in a new
    // area at the stream's end, and nothing outside the window is read.
    bool placed = true;
    if (count != 0) {
        if (fib->GetLcb(kListKindListOverrides) == 0 || end < base || end > tableSize) {
            placed = false;
            base = tableSize;
        } else {
            length = end - base;
        }
    }
    window = new (std::nothrow) DataStream();
    if (!window)
        return wordErrMemoryError;
    e = window->Attach(tableStream, listenerMap, kind, base, length, 4096, 100);
    if (e != kQelOk)
        return e;
    if (count != 0) {
        // Records that do not fit the area are treated like an area that cannot be placed. Other
        // errors, such as a failed read, still end the load.
        e = placed ? IndexOnce() : wordErrNumberingNotFound;
        if (e == wordErrNumberingNotFound) {
            rebuiltAtLoad = true;
            e = RebuildWithDefaults();
        }
        if (e != kQelOk)
            return e;
    }
    return OpenJournal(context->reopenGroups, context->createJournals != 0);
}

QelError DLvl::IndexLevels() { return IndexOnce(); }

// Walks the area from its start and notes where each list's levels begin. Level records carry no
// lsid: the first group belongs to the first definition, the next to the second, so both tables
// must keep the same order.
QelError DLvl::IndexOnce() {
    levelIndex.Clear();
    levelsEnd = 0;
    QelError e = window->Seek(0, 0);
    for (uint32_t i = 0; e == kQelOk && i < count; ++i) {
        LstfRecord r{};
        bool found = false;
        e = lists->ReadListRecord(i, &r, &found);
        // When the count is ahead of the definitions the walk ends here without an error.
        if (e != kQelOk || !found)
            break;
        const uint32_t at = window->Position();
        // The key is the window offset and the value the lsid. Example: lists 7 and 3 at offsets 0
        // and 450 are indexed as 3 at 450, then 7 at 0.
        PairListPair searched{at, r.lsid};
        uint32_t position = 0;
        levelIndex.BinarySearch(LvlUpperBoundLsid, &searched, &position);
        e = levelIndex.InsertAt(position, at, r.lsid);
        if (e != kQelOk)
            return generalErrMemoryError;
        // A simple list has one stored level. The definition is converted and the other eight
        // levels are inserted, so that every later walk can count on nine records.
        if (r.flags & kLstfSimpleList) {
            e = lists->ConvertSimpleList(i);
            if (e == kQelOk)
                e = SkipLvl(window);
            if (e != kQelOk)
                break;
            // Levels 1 to 8 get the program's defaults behind the one stored level.
            std::string defaults;
            BuildDefaultLevels(1, 8, &defaults);
            // The place is kept because the shift and the write use the cursor. Lists further on
            // are indexed after the bytes have moved, so their offsets need no correction.
            const uint32_t insertAt = window->Position();
            e = window->ShiftAtCursor(int32_t(defaults.size()));
            if (e == kQelOk)
                e = window->Seek(0, int32_t(insertAt));
            if (e == kQelOk)
                e = window->WriteBytes(defaults.data(), uint32_t(defaults.size()));
            if (e == kQelOk)
                e = window->Flush();
            // The next list begins behind the inserted levels.
            if (e == kQelOk)
                e = window->Seek(0, int32_t(insertAt + defaults.size()));
        } else {
            for (uint32_t level = 0; e == kQelOk && level < kListLevelCount; ++level)
                e = SkipLvl(window);
        }
    }
    // Running off the end while walking means the same as a record that does not fit: the area
    // does not hold its lists.
    if (e == vfileErrEOF || e == wordErrSeekBeyondEnd)
        e = wordErrNumberingNotFound;
    // The end of the last list's levels is where AppendLevelBytes adds new ones. After a failed
    // walk it stays 0.
    if (e == kQelOk)
        levelsEnd = window->Position();
    return e;
}

QelError DLvl::RebuildWithDefaults() {
    // The definitions are converted first; otherwise the walk at the end would see a simple list
    // and insert eight more levels behind its first.
    for (uint32_t i = 0; i < lists->count; ++i) {
        QelError e = lists->ConvertSimpleList(i);
        if (e != kQelOk)
            return e;
    }
    // Nine levels of 50 bytes make 450 bytes for each list.
    std::string defaults;
    for (uint32_t i = 0; i < count; ++i)
        BuildDefaultLevels(0, kListLevelCount, &defaults);
    QelError e = kQelOk;
    // The window grows when it is too short but is not cut when it is longer; bytes left over lie
    // behind levelsEnd.
    if (window->length < defaults.size()) {
        e = window->Seek(0, int32_t(window->length));
        if (e == kQelOk)
            e = window->ShiftAtCursor(int32_t(defaults.size() - window->length));
    }
    if (e == kQelOk)
        e = window->Seek(0, 0);
    if (e == kQelOk)
        e = window->WriteBytes(defaults.data(), uint32_t(defaults.size()));
    if (e == kQelOk)
        e = window->Flush();
    if (e == kQelOk)
        e = IndexOnce();
    return e;
}

QelError DLvl::SeekListLevel(uint32_t lsid, uint32_t level) {
    if (!window)
        return generalErrInvalidParameter;
    if (level >= kListLevelCount)
        return generalErrIndexOutOfRange;
    // The comparison looks at the lsid alone, so the offset given here does not matter.
    PairListPair searched{0, lsid};
    uint32_t position = 0;
    if (!levelIndex.BinarySearch(LvlCompareLsid, &searched, &position))
        return wpdmErrListNotFound;
    PairListPair found{};
    QelError e = levelIndex.GetPair(position, &found);
    if (e == kQelOk)
        e = window->Seek(0, int32_t(found.key));
    // Records differ in length, so the wanted level is reached by skipping the ones before it.
    for (uint32_t i = 0; e == kQelOk && i < level; ++i)
        e = SkipLvl(window);
    return e;
}

// ilfo names an override entry; its lsid leads to the levels all overrides of that list share.
QelError DLvl::SeekLevel(uint32_t ilfo, uint32_t level) {
    uint32_t lsid = 0;
    QelError e = overrides->GetListId(ilfo, &lsid);
    if (e == kQelOk)
        e = SeekListLevel(lsid, level);
    return e;
}

// Gives the level as the list defines it; ReadLevel is the variant that also applies the override
// of an ilfo.
QelError DLvl::ReadListLevel(uint32_t lsid, uint32_t level, LvlRecord* lvl, uint8_t* papx, uint8_t* chpx,
                             std::u16string* text) {
    if (!lvl)
        return generalErrInvalidParameter;
    QelError e = SeekListLevel(lsid, level);
    if (e == kQelOk)
        e = ReadLvl(window, lvl, papx, chpx, text);
    return e;
}

QelError DLvl::ReadLevel(uint32_t ilfo, uint32_t level, LvlRecord* lvl, uint8_t* papx, uint8_t* chpx,
                         std::u16string* text, bool* startGiven) {
    if (!lvl)
        return generalErrInvalidParameter;
    if (startGiven)
        *startGiven = false;
    QelError e = SeekLevel(ilfo, level);
    if (e == kQelOk)
        e = ReadLvl(window, lvl, papx, chpx, text);
    // The list's own level is read first, and the override, if the entry has one for this level,
    // is then read into the same record and buffers.
    if (e == kQelOk && overrides->FindLevelOverride(ilfo, level))
        e = overrides->ReadLevelOverride(ilfo, level, lvl, papx, chpx, text, startGiven);
    return e;
}

QelError DLvl::GetLevelInfo(uint32_t ilfo, uint32_t level, ListLevelInfo* info) {
    if (!info)
        return generalErrInvalidParameter;
    LvlRecord r{};
    bool given = false;
    QelError e = ReadLevel(ilfo, level, &r, nullptr, nullptr, nullptr, &given);
    if (e != kQelOk)
        return e;
    *info = ListLevelInfo{r.start, r.nfc, r.flags, r.restart, given};
    return kQelOk;
}

// bytes must have room for kLvlMaxGrpprl bytes, as the length is known only after the read. Both
// it and the bytes are taken after any level override has been applied.
QelError DLvl::GetLevelPapx(uint32_t ilfo, uint32_t level, uint8_t* bytes, uint32_t* length) {
    if (!bytes || !length)
        return generalErrInvalidParameter;
    LvlRecord r{};
    uint8_t chpx[kLvlMaxGrpprl];
    QelError e = ReadLevel(ilfo, level, &r, bytes, chpx, nullptr, nullptr);
    if (e == kQelOk)
        *length = r.cbPapx;
    return e;
}

QelError DLvl::GetLevelChpx(uint32_t ilfo, uint32_t level, uint8_t* bytes, uint32_t* length) {
    if (!bytes || !length)
        return generalErrInvalidParameter;
    LvlRecord r{};
    uint8_t papx[kLvlMaxGrpprl];
    QelError e = ReadLevel(ilfo, level, &r, papx, bytes, nullptr, nullptr);
    if (e == kQelOk)
        *length = r.cbChpx;
    return e;
}

uint32_t DLvl::GetRestartLevel(uint32_t level, const ListLevelInfo& info) {
    // Level 0 has no level above it, and without the flag the level's own number is the answer.
    if (level == 0 || !(info.flags & kLvlNoRestart))
        return level;
    const uint32_t limit = info.restart & 0x0F;
    // Example: for level 2 with the flag set, a limit of 1 gives 1, while a limit of 5 lies past
    // the level and gives 0.
    return limit <= level ? limit : 0;
}

QelError DLvl::CreateEmpty() {
    if (!window || !tableStream)
        return generalErrInvalidParameter;
    // Pending bytes must reach the old place before the window is moved to the new block.
    QelError e = window->Flush();
    uint32_t offset = 0;
    if (e == kQelOk)
        e = tableStream->AllocateBlock(4, false, false, &offset);
    if (e == kQelOk)
        e = window->SetBase(offset);
    if (e != kQelOk)
        return e;
    window->length = 4;
    // The block's 4 bytes hold no level, so the first new levels go in front of them.
    levelsEnd = 0;
    return window->Seek(0, 0);
}

QelError DLvl::RecreateEmpty(uint8_t) {
    // The count decides here, not the window's length: the window may have a length while there
    // are no lists.
    if (!window || count != 0)
        return kQelOk;
    return CreateEmpty();
}

QelError DLvl::Clear() {
    QelError e = kQelOk;
    if (window && window->length != 0 && window->length != kDataStreamUnbounded) {
        e = window->Seek(0, int32_t(window->length));
        if (e == kQelOk)
            e = window->ShiftAtCursor(-int32_t(window->length));
        if (e == kQelOk)
            e = window->Flush();
    }
    if (e == kQelOk) {
        count = 0;
        levelsEnd = 0;
        // The index holds offsets into the bytes just removed, so it is emptied with them.
        levelIndex.Clear();
    }
    return e;
}

QelError DLvl::AppendLevelBytes(const uint8_t* bytes, uint32_t length) {
    if (!window || !bytes || length == 0)
        return generalErrInvalidParameter;
    QelError e = kQelOk;
    // Without lists or overrides there is no level area to grow (and where one would start, other
    // tables' bytes may lie): the new levels get a block of their own.
    if (count == 0 || overrides->count == 0 || window->length == 0) {
        if ((e = CreateEmpty()) != kQelOk)
            return e;
    }
    // New levels go behind the last list, not at the window's end, since the window may hold
    // further bytes there.
    const uint32_t at = levelsEnd;
    e = JournalRecord(kListRecordInserted, at, length, bytes);
    if (e == kQelOk)
        e = InsertEntryBytes(at, length, bytes);
    return e;
}

// One entry is the whole group of a list's levels, so the count rises by one for nine records.
// Unlike the definitions, the area has no count field, and offset 0 is allowed.
QelError DLvl::InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (!window || (length && !bytes) || count == 0xFFFF || offset > window->length)
        return generalErrInvalidParameter;
    QelError e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = window->ShiftAtCursor(int32_t(length));
    if (e == kQelOk)
        e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = window->WriteBytes(bytes, length);
    if (e == kQelOk)
        e = window->Flush();
    if (e != kQelOk)
        return e;
    // The walk that follows goes by this count and reads the definitions, so the new list's
    // definition must already be in DLst; without it the walk stops before the new levels and
    // levelsEnd falls short.
    ++count;
    return IndexOnce();
}

QelError DLvl::RemoveEntryBytes(uint32_t offset, uint32_t length) {
    // The remaining length is compared instead of offset + length, which could wrap.
    if (!window || count == 0 || offset > window->length || length > window->length - offset)
        return generalErrInvalidParameter;
    QelError e = window->Seek(0, int32_t(offset + length));
    if (e == kQelOk)
        e = window->ShiftAtCursor(-int32_t(length));
    if (e == kQelOk)
        e = window->Flush();
    if (e != kQelOk)
        return e;
    --count;
    // With no list left there is nothing to walk.
    if (count == 0) {
        levelIndex.Clear();
        levelsEnd = 0;
        return kQelOk;
    }
    // Every offset behind the removed bytes has changed, so the index is made anew rather than
    // corrected.
    return IndexOnce();
}

QelError DLvl::Flush() {
    QelError e = window ? window->Flush() : kQelOk;
    if (e == kQelOk)
        e = FlushJournal();
    return e;
}

QelError DLvl::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    // The area shares the table stream with other tables; when bytes are added or removed there,
    // the window's base has to follow.
    if (window && window->stream == stream)
        return window->AdjustBase(position, delta);
    return kQelOk;
}

QelError DLvl::AppendLevels(DListFormatWord* format) {
    // Exactly nine levels are needed, because the walk skips nine records for a list that is not
    // simple; fewer would make it run into the next list.
    if (!format || format->LevelCount() != kListLevelCount)
        return generalErrInvalidParameter;
    std::string bytes;
    QelError e = format->WriteLevels(&bytes);
    if (e == kQelOk)
        e = AppendLevelBytes(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    return e;
}

QelError DLvl::LoadListLevels(uint32_t ilfo, DListFormatWord* format) {
    if (!format)
        return generalErrInvalidParameter;
    // Finds the first of the list's nine records, where LoadLevels starts reading. The ilfo serves
    // just to find the list: its level overrides are not applied here.
    QelError e = SeekLevel(ilfo, 0);
    if (e == kQelOk)
        e = format->LoadLevels(window);
    return e;
}

}  // namespace scribon
