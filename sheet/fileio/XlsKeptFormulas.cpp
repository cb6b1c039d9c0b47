// Formula records an .xls sheet keeps as the file gave them: those of the formulas this engine does
// not read, which a save writes back for every such cell nobody changed. Kept per sheet in
// row-major order.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "sheet/fileio/XlsDocument.h"

namespace {

constexpr uint8_t kPtgExp = 0x01;

// The first entry at or after (row, column).
uint32_t KeptLowerBound(const XlsSheet* sheet, uint32_t row, uint32_t column) {
    // Binary search over the half-open range [low, high). When every entry lies before the cell
    // the result is keptCount, so callers must check it before reading the entry.
    uint32_t low = 0, high = sheet->keptCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const XlsKeptFormula& k = sheet->kept[middle];
        if (k.row < row || (k.row == row && k.column < column)) low = middle + 1;
        else high = middle;
    }
    return low;
}

} // namespace

// Stores its own copy of the records, so the caller keeps its buffer. A cell has at most one
// entry: a second call replaces the first. When memory runs out the list stays as it was. The
// minimum of 4 bytes is one record header.
QelError XlsKeepFormula(XlsDocument* doc, XlsSheet* sheet, uint32_t row, uint32_t column, const uint8_t* records,
                        uint32_t size) {
    if (!records || size < 4) return generalErrInvalidParameter;
    const EngineAllocator& a = doc->host.allocator;
    auto* copy = static_cast<uint8_t*>(a.alloc(a.user, size));
    if (!copy) return generalErrMemoryError;
    memcpy(copy, records, size);
    // Cells come in row-major order: the entry usually goes at the end.
    uint32_t at = sheet->keptCount;
    // With (5,2) last, (5,3) is appended without a search. The >= sends (5,2) itself to the
    // search, which finds the existing entry to replace.
    if (at && (sheet->kept[at - 1].row > row || (sheet->kept[at - 1].row == row && sheet->kept[at - 1].column >= column)))
        at = KeptLowerBound(sheet, row, column);
    const XlsKeptFormula entry{row, column, size, copy};
    if (at < sheet->keptCount && sheet->kept[at].row == row && sheet->kept[at].column == column) {
        // The new copy already exists at this point, so a failed allocation cannot cost the cell
        // its old records.
        a.free(a.user, sheet->kept[at].records);
        sheet->kept[at] = entry;
        return kQelOk;
    }
    if (sheet->keptCount == sheet->keptCapacity) {
        // Capacity goes 16, 32, 64 and so on, which keeps the copying small when many cells are
        // added in turn.
        const uint32_t capacity = sheet->keptCapacity ? sheet->keptCapacity * 2 : 16;
        auto* grown = static_cast<XlsKeptFormula*>(a.alloc(a.user, sizeof(XlsKeptFormula) * capacity));
        if (!grown) {
            // The copy is not in the list yet, so nothing else would free it.
            a.free(a.user, copy);
            return generalErrMemoryError;
        }
        if (sheet->keptCount) memcpy(grown, sheet->kept, sizeof(XlsKeptFormula) * sheet->keptCount);
        if (sheet->kept) a.free(a.user, sheet->kept);
        sheet->kept = grown;
        sheet->keptCapacity = capacity;
    }
    // Opens a gap at the insertion point to keep the row-major order the binary search relies on;
    // when appending it moves zero bytes.
    memmove(sheet->kept + at + 1, sheet->kept + at, sizeof(XlsKeptFormula) * (sheet->keptCount - at));
    sheet->kept[at] = entry;
    ++sheet->keptCount;
    return kQelOk;
}

// The result points into the sheet's array. Keeping or forgetting a formula on that sheet can move
// or free the entry, so it must not be held across such a call.
const XlsKeptFormula* XlsFindKeptFormula(const XlsSheet* sheet, uint32_t row, uint32_t column) {
    if (!sheet || !sheet->keptCount) return nullptr;
    const uint32_t at = KeptLowerBound(sheet, row, column);
    if (at < sheet->keptCount && sheet->kept[at].row == row && sheet->kept[at].column == column)
        return &sheet->kept[at];
    return nullptr;
}

// Does nothing when the cell has no entry. The capacity stays for later additions.
void XlsForgetKeptFormula(XlsDocument* doc, XlsSheet* sheet, uint32_t row, uint32_t column) {
    if (!sheet->keptCount) return;
    const uint32_t at = KeptLowerBound(sheet, row, column);
    if (at >= sheet->keptCount || sheet->kept[at].row != row || sheet->kept[at].column != column) return;
    const EngineAllocator& a = doc->host.allocator;
    // Must come before the move, which overwrites the entry holding this pointer.
    a.free(a.user, sheet->kept[at].records);
    memmove(sheet->kept + at, sheet->kept + at + 1, sizeof(XlsKeptFormula) * (sheet->keptCount - at - 1));
    --sheet->keptCount;
}

void XlsKeptFormulasFree(XlsDocument* doc, XlsSheet* sheet) {
    const EngineAllocator& a = doc->host.allocator;
    for (uint32_t i = 0; i < sheet->keptCount; ++i) a.free(a.user, sheet->kept[i].records);
    if (sheet->kept) a.free(a.user, sheet->kept);
    // Resetting pointer and counts makes a second call harmless and lets the sheet keep formulas
    // again.
    sheet->kept = nullptr;
    sheet->keptCount = sheet->keptCapacity = 0;
}

bool XlsDocKeepsFormulas(const XlsDocument* doc) {
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (doc->sheets[i]->keptCount) return true;
    return false;
}

bool XlsKeptFormulaIsGrouped(const XlsKeptFormula* kept) {
    if (!kept || kept->size < 4) return false;
    // Offset of the record after the first: a 4-byte header plus the length stored at its byte 2.
    // A body of 27 bytes gives 31. The test below needs at least 27, so that the token length at
    // body offset 20 and the first token byte at offset 22 both lie inside the body.
    const uint32_t first = 4 + ReadU16LE(kept->records + 2);
    // A member names its range's first cell by ptgExp; the first cell brings the range's record.
    if (first >= 4 + 22 + 1 && first <= kept->size && ReadU16LE(kept->records + 4 + 20) >= 1 &&
        kept->records[4 + 22] == kPtgExp)
        return true;
    // A second header must fit whole before its type is read. With a single record, first equals
    // the size and the answer is false.
    if (first + 4 <= kept->size) {
        const uint16_t type = ReadU16LE(kept->records + first);
        return type == kBiffRecShrFmla || type == kBiffRecArray || type == kBiffRecTable;
    }
    return false;
}
