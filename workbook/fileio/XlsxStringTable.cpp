// The shared-string table of an Open XML save: one open-addressed hash over entries kept in
// fixed pages, the texts in UTF-8 pages beside them. A workbook of a million distinct texts costs
// the texts' bytes and about 20 bytes a text, and no block is ever moved to grow but the hash.
#include "workbook/fileio/XlsxStringTable.h"

#include <cstring>

#include "workbook/base/ChunkArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/Workbook.h"
#include "wince/WideString.h"

namespace {

// An entry's index splits into a page and a place in it: entry 5000 lies in page 5000 >> 12 = 1 at
// place 5000 & 4095 = 904. The mask in EntryAt works because a page holds a power of two of
// entries.
constexpr uint32_t kEntryPageShift = 12;
constexpr uint32_t kEntriesPerPage = 1u << kEntryPageShift;
constexpr uint32_t kTextPageBytes = 256u << 10;
// Stands in textUsed when the last text page belongs to a single long text, so that no later text
// is put there.
constexpr uint32_t kNoTextPage = UINT32_MAX;

// An FNV-1a pass over the bytes, then a final mix. The full 32 bits are kept in the entry, so that
// Rehash can place it again without reading its text.
uint32_t StringHash(const char* text, uint32_t length) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < length; ++i)
        h = (h ^ uint8_t(text[i])) * 16777619u;
    // The low bits pick the slot: mix the high ones into them.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// Does no range check: the page must have been made by EnsureEntryRoom. Growing the table moves
// the page pointers and not the pages, so an Entry pointer outlives it.
XlsxStringTable::Entry* EntryAt(const XlsxStringTable* table, uint32_t index) {
    return &table->entryPages[index >> kEntryPageShift][index & (kEntriesPerPage - 1)];
}

// Grows a table of page pointers to hold at least one more.
template <typename T> QelError GrowPointers(T*** pointers, uint32_t* capacity, uint32_t used) {
    if (used < *capacity)
        return kQelOk;
    // Capacities run 16, 32, 64 and so on. Doubling 2^31 wraps to 0, which the next test turns
    // into a memory error.
    const uint32_t grown = *capacity ? *capacity * 2 : 16;
    if (grown <= *capacity)
        return generalErrMemoryError;
    // The result goes to a variable of its own: on failure *pointers still holds the old block,
    // which XlsxStringTableFree can then release.
    auto* moved = static_cast<T**>(EngineRealloc(*pointers, size_t(grown) * sizeof(T*)));
    if (!moved)
        return generalErrMemoryError;
    *pointers = moved;
    *capacity = grown;
    return kQelOk;
}

// The entry pages hold room for entry index: a page is made when it is first needed.
QelError EnsureEntryRoom(XlsxStringTable* table, uint32_t index) {
    const uint32_t page = index >> kEntryPageShift;
    // The page can be there already when an earlier AddKey made it and then failed before raising
    // count.
    if (page < table->entryPageCount)
        return kQelOk;
    // Entries are appended one at a time, so page equals entryPageCount here and room for one more
    // pointer is enough.
    if (QelError e = GrowPointers(&table->entryPages, &table->entryPageCapacity, page); e != kQelOk)
        return e;
    auto* made =
        static_cast<XlsxStringTable::Entry*>(EngineAlloc(sizeof(XlsxStringTable::Entry) * kEntriesPerPage));
    if (!made)
        return generalErrMemoryError;
    table->entryPages[page] = made;
    table->entryPageCount = page + 1;
    return kQelOk;
}

// slotCount must be a power of two for the mask to work. The new array is complete before the old
// one is freed, so a failed allocation leaves the table usable.
QelError Rehash(XlsxStringTable* table, uint32_t slotCount) {
    auto* slots = static_cast<uint32_t*>(EngineAlloc(size_t(slotCount) * sizeof(uint32_t)));
    if (!slots)
        return generalErrMemoryError;
    std::memset(slots, 0, size_t(slotCount) * sizeof(uint32_t));
    const uint32_t mask = slotCount - 1;
    for (uint32_t s = 0; s < table->slotCount; ++s) {
        const uint32_t taken = table->slots[s];
        if (!taken)
            continue;
        // No texts are compared, since the slots hold distinct ones; the first free slot will do.
        // A hash of 5632 sits at 512 with 1024 slots and starts at 1536 with 2048.
        uint32_t at = EntryAt(table, taken - 1)->hash & mask;
        while (slots[at])
            at = (at + 1) & mask;
        slots[at] = taken;
    }
    EngineFree(table->slots);
    table->slots = slots;
    table->slotCount = slotCount;
    return kQelOk;
}

// The slot holding the key's entry, or the free slot where it goes (*found tells which).
QelError FindSlot(XlsxStringTable* table, uint32_t hash, uint32_t* slot, bool* found) {
    const char* key = reinterpret_cast<const char*>(table->key.data);
    const uint32_t length = table->key.length;
    const uint32_t mask = table->slotCount - 1;
    for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
        const uint32_t taken = table->slots[at];
        // Slots are not emptied one by one, so a free slot proves that the key is not further
        // along the probe.
        if (!taken) {
            *slot = at;
            *found = false;
            return kQelOk;
        }
        const XlsxStringTable::Entry* entry = EntryAt(table, taken - 1);
        // Hash and length are compared first because an old text has to be converted to UTF-8
        // before its bytes can be.
        if (entry->hash != hash || entry->length != length)
            continue;
        // For an old text this call overwrites table->other but leaves table->key alone, so the
        // key pointer taken above stays good.
        const char* text = nullptr;
        uint32_t textLength = 0;
        if (QelError e = XlsxStringTableText(table, taken - 1, &text, &textLength); e != kQelOk)
            return e;
        if (textLength == length && std::memcmp(text, key, length) == 0) {
            *slot = at;
            *found = true;
            return kQelOk;
        }
    }
}

// Text i of the workbook's own table.
const WCHAR* OldText(Workbook* book, uint32_t i) {
    // The offsets count WCHAR units from the start of the buffer, not bytes.
    const WCHAR* buffer = nullptr;
    ChunkArray* offsets = nullptr;
    WorkbookGetSharedStrings(book, &buffer, &offsets);
    return buffer + *static_cast<uint32_t*>(ChunkArrayAt(offsets, i));
}

// Resets the length but keeps the buffer for the next lookup. A null text is treated as the empty
// text.
QelError SetKey(XlsxStringTable* table, const WCHAR* text) {
    table->key.length = 0;
    return XlsxAppendUtf8(&table->key, text ? text : u"");
}

// Enters the key as entry number count: its bytes go into the text pages unless it is the old
// table's text old (the workbook keeps those). A failure leaves the table as it was.
QelError AddKey(XlsxStringTable* table, uint32_t hash, uint32_t old) {
    // Slots hold index + 1 and UINT32_MAX is a marker, so count has to stop short of the 32-bit
    // limit.
    if (table->count >= UINT32_MAX - 1)
        return generalErrMemoryError;
    // Keeps the slots at most 70% full: with 1024 of them, entry 716 fits (7160 against 7168) and
    // entry 717 doubles them. With no slots yet the test is true as well, which makes the first
    // 1024.
    if (uint64_t(table->count + 1) * 10 > uint64_t(table->slotCount) * 7) {
        const uint32_t grown = table->slotCount ? table->slotCount * 2 : 1024;
        if (grown <= table->slotCount)
            return generalErrMemoryError;
        if (QelError e = Rehash(table, grown); e != kQelOk)
            return e;
    }
    // The slot is looked up here even if the caller has just done so, because Rehash may have
    // moved everything.
    uint32_t slot = 0;
    bool found = false;
    if (QelError e = FindSlot(table, hash, &slot, &found); e != kQelOk)
        return e;
    if (QelError e = EnsureEntryRoom(table, table->count); e != kQelOk)
        return e;
    const uint32_t length = table->key.length;
    XlsxStringTable::Entry entry{hash, length, XlsxStringTable::kOldText, old};
    if (old == XlsxStringTable::kOldText) {
        // Counts the 0 byte that XlsxAppendUtf8 puts after the key, so the stored text is
        // terminated too. A text of 262143 bytes just fits an ordinary page; one byte more gets
        // its own.
        const uint32_t need = length + 1;
        const bool own = need > kTextPageBytes;
        const uint32_t last = table->textPageCount ? table->textPageCount - 1 : 0;
        // The marker is tested before the subtraction: kTextPageBytes - kNoTextPage would wrap to
        // 262145 and look like a free page.
        const bool fits = !own && table->textUsed != kNoTextPage && table->textPageCount &&
                          kTextPageBytes - table->textUsed >= need;
        if (fits) {
            entry.page = last;
            entry.offset = table->textUsed;
        } else {
            if (QelError e = GrowPointers(&table->textPages, &table->textPageCapacity, table->textPageCount);
                e != kQelOk)
                return e;
            char* made = static_cast<char*>(EngineAlloc(own ? need : kTextPageBytes));
            if (!made)
                return generalErrMemoryError;
            table->textPages[table->textPageCount] = made;
            // The count rises only once the page pointer is stored, so XlsxStringTableFree sees no
            // unset pointer. The rest of the previous page stays unused.
            entry.page = table->textPageCount++;
            entry.offset = 0;
            // A text of its own page leaves no room after it; the next text starts a page.
            table->textUsed = own ? kNoTextPage : 0;
        }
        std::memcpy(table->textPages[entry.page] + entry.offset, table->key.data, need);
        if (!own)
            table->textUsed = entry.offset + need;
    }
    *EntryAt(table, table->count) = entry;
    // A text the old table holds twice keeps its first index.
    if (!found)
        table->slots[slot] = table->count + 1;
    // Raised last, after each step that can fail: until then XlsxStringTableText refuses the new
    // index.
    ++table->count;
    return kQelOk;
}

} // namespace

XlsxStringTable::~XlsxStringTable() {
    XlsxStringTableFree(this);
}

QelError XlsxAppendUtf8(ByteBuf* buffer, const WCHAR* text) {
    size_t units = 0;
    while (text[units])
        ++units;
    // Three bytes a unit is the upper bound: a unit alone takes at most three, and a surrogate
    // pair takes four for its two units.
    if (uint64_t(units) * 3 + 2 + buffer->length >= UINT32_MAX / 2)
        return generalErrMemoryError;
    if (QelError e = ByteBufReserve(buffer, uint32_t(units * 3 + 1)); e != kQelOk)
        return e;
    // Worked out after the reserve, since making room may move the block.
    char* out = reinterpret_cast<char*>(buffer->data + buffer->length);
    const size_t written = WinceUtf16ToUtf8(text, units, out);
    out[written] = 0;
    // The 0 byte is left out of the length, so the next append writes over it.
    buffer->length += uint32_t(written);
    return kQelOk;
}

// Leaves the table as if newly made, so that XlsxStringTableStart can fill it again and the
// destructor finds nothing left after an explicit call. The workbook is borrowed and only
// forgotten.
void XlsxStringTableFree(XlsxStringTable* table) {
    for (uint32_t i = 0; i < table->entryPageCount; ++i)
        EngineFree(table->entryPages[i]);
    EngineFree(table->entryPages);
    for (uint32_t i = 0; i < table->textPageCount; ++i)
        EngineFree(table->textPages[i]);
    EngineFree(table->textPages);
    EngineFree(table->slots);
    ByteBufFree(&table->key);
    ByteBufFree(&table->other);
    table->entryPages = nullptr;
    table->entryPageCount = table->entryPageCapacity = 0;
    table->textPages = nullptr;
    table->textPageCount = table->textPageCapacity = table->textUsed = 0;
    table->slots = nullptr;
    table->slotCount = table->count = table->oldCount = 0;
    table->uses = 0;
    table->book = nullptr;
}

QelError XlsxStringTableStart(XlsxStringTable* table, Workbook* book) {
    XlsxStringTableFree(table);
    table->book = book;
    const WCHAR* buffer = nullptr;
    ChunkArray* offsets = nullptr;
    if (book)
        WorkbookGetSharedStrings(book, &buffer, &offsets);
    // A workbook without a text buffer or offsets counts as having no old texts.
    const uint32_t oldCount = buffer && offsets ? offsets->count : 0;
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (QelError e = SetKey(table, OldText(book, i)); e != kQelOk)
            return e;
        // Repeated texts are entered too, to keep each entry at its old index: "a", "b", "a"
        // become entries 0, 1 and 2, while a lookup of "a" gives 0.
        if (QelError e =
                AddKey(table, StringHash(reinterpret_cast<char*>(table->key.data), table->key.length), i);
            e != kQelOk)
            return e;
    }
    table->oldCount = table->count;
    return kQelOk;
}

QelError XlsxStringTableUse(XlsxStringTable* table, const WCHAR* text) {
    if (QelError e = SetKey(table, text); e != kQelOk)
        return e;
    const uint32_t hash = StringHash(reinterpret_cast<char*>(table->key.data), table->key.length);
    bool found = false;
    uint32_t slot = 0;
    // Before the first entry there are no slots to search, and FindSlot cannot run without them.
    if (table->slotCount) {
        if (QelError e = FindSlot(table, hash, &slot, &found); e != kQelOk)
            return e;
    }
    if (!found) {
        if (QelError e = AddKey(table, hash, XlsxStringTable::kOldText); e != kQelOk)
            return e;
    }
    // Counts repeated texts as well, but not a call that failed.
    ++table->uses;
    return kQelOk;
}

// Neither enters the text nor counts a use. *index is written only on success.
QelError XlsxStringTableFind(XlsxStringTable* table, const WCHAR* text, uint32_t* index) {
    if (QelError e = SetKey(table, text); e != kQelOk)
        return e;
    if (!table->slotCount)
        return generalErrItemNotFound;
    bool found = false;
    uint32_t slot = 0;
    if (QelError e = FindSlot(table, StringHash(reinterpret_cast<char*>(table->key.data), table->key.length),
                              &slot, &found);
        e != kQelOk)
        return e;
    if (!found)
        return generalErrItemNotFound;
    *index = table->slots[slot] - 1;
    return kQelOk;
}

QelError XlsxStringTableText(XlsxStringTable* table, uint32_t index, const char** text, uint32_t* length) {
    if (index >= table->count)
        return generalErrItemNotFound;
    const XlsxStringTable::Entry* entry = EntryAt(table, index);
    if (entry->page != XlsxStringTable::kOldText) {
        *text = table->textPages[entry->page] + entry->offset;
        *length = entry->length;
        return kQelOk;
    }
    // XlsxAppendUtf8 adds at the end, so the length is reset first. The next old text converted,
    // including one compared in FindSlot, replaces these bytes.
    table->other.length = 0;
    if (QelError e = XlsxAppendUtf8(&table->other, OldText(table->book, entry->offset)); e != kQelOk)
        return e;
    *text = reinterpret_cast<const char*>(table->other.data);
    *length = table->other.length;
    return kQelOk;
}
