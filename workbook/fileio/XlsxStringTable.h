// The distinct texts of the shared-string part a save writes, in their order: the old table's
// texts first at their old indices (left in the workbook's own buffer, not copied), then each new
// text once, kept in UTF-8 pages. Every block comes from the engine's pool, so that running out of
// memory is an answer rather than an exception, and the table counts against the document's heap.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/WBuf.h"
#include "wince/WinTypes.h"

struct Workbook;

struct XlsxStringTable {
    struct Entry {
        uint32_t hash;
        uint32_t length; // UTF-8 bytes
        uint32_t page;   // text page, or kOldText for a text of the old table
        uint32_t offset; // within the page, or the old table's index
    };
    static constexpr uint32_t kOldText = UINT32_MAX;

    Workbook* book = nullptr; // the old texts' owner (borrowed)
    Entry** entryPages = nullptr;
    uint32_t entryPageCount = 0; // pages made (one may be ahead of count after a failed entry)
    uint32_t entryPageCapacity = 0;
    char** textPages = nullptr; // each text ends with a 0 byte
    uint32_t textPageCount = 0;
    uint32_t textPageCapacity = 0;
    uint32_t textUsed = 0;     // bytes used in the last ordinary text page
    uint32_t* slots = nullptr; // hash slots: entry index + 1, 0 for a free slot
    uint32_t slotCount = 0;    // a power of two
    uint32_t count = 0;        // distinct texts, the old table's duplicates included
    uint32_t oldCount = 0;     // texts of the old table (indices below it)
    uint64_t uses = 0;         // string cells counted by XlsxStringTableUse
    ByteBuf key{};             // the text looked up, in UTF-8
    ByteBuf other{};           // an old text, in UTF-8, while it is compared or written

    XlsxStringTable() = default;
    XlsxStringTable(const XlsxStringTable&) = delete;
    XlsxStringTable& operator=(const XlsxStringTable&) = delete;
    ~XlsxStringTable();
};

// Empties the table and enters the workbook's own shared strings, in their order.
[[nodiscard]] QelError XlsxStringTableStart(XlsxStringTable* table, Workbook* book);
// Counts one string cell with this text, entering the text when it is new.
[[nodiscard]] QelError XlsxStringTableUse(XlsxStringTable* table, const WCHAR* text);
// The index of a text entered before; generalErrItemNotFound when it never was.
[[nodiscard]] QelError XlsxStringTableFind(XlsxStringTable* table, const WCHAR* text, uint32_t* index);
// The UTF-8 bytes of entry index, 0-terminated; valid until the table's next call.
[[nodiscard]] QelError XlsxStringTableText(XlsxStringTable* table, uint32_t index, const char** text,
                                           uint32_t* length);
void XlsxStringTableFree(XlsxStringTable* table);
// Appends text as UTF-8, a lone surrogate in its three-byte form, and a 0 byte after it (not counted).
[[nodiscard]] QelError XlsxAppendUtf8(ByteBuf* buffer, const WCHAR* text);
