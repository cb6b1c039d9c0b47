// Row heights and hidden rows of an in-memory sheet: the sorted row records, the rows' positions
// in twips, and the row that holds a vertical offset.
#include <cstring>

#include "workbook/engine/MemSheet.h"

namespace {

RowRecord* RowAt(const MemSheet* sheet, uint32_t i) {
    return static_cast<RowRecord*>(ChunkArrayAt(&sheet->rows, i));
}

// A stored height of 0x8000 marks a row that keeps the default height.
uint32_t StoredHeight(const MemSheet* sheet, const RowRecord* r) {
    return r->height == kRowHeightDefaultMark ? sheet->defaultRowHeight : r->height;
}

uint32_t DisplayedHeight(const MemSheet* sheet, const RowRecord* r) {
    // Hiding affects only what is shown. The stored height stays in the record and returns when
    // the row is unhidden.
    return (r->flags & kRowHidden) ? 0 : StoredHeight(sheet, r);
}

// Saturates instead of wrapping, so 5000000000 becomes 4294967295 and not a small offset.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

} // namespace

void MemSheetGetRowExtent(const MemSheet* sheet, uint32_t row, uint32_t* top, uint32_t* height,
                          uint32_t* hidden) {
    // Rows without a record have the default height; records only correct that sum.
    int64_t sum = int64_t(row) * sheet->defaultRowHeight;
    uint32_t h = sheet->defaultRowHeight, flag = 0;
    for (uint32_t i = 0; i < sheet->rows.count; ++i) {
        const RowRecord* r = RowAt(sheet, i);
        if (r->row < row) {
            // Adds the difference from the default already counted. With a default of 300, row 5
            // starts at 1500; a record of 500 above it adds 200 and a hidden one takes off 300,
            // giving 1400.
            sum += int64_t(DisplayedHeight(sheet, r)) - sheet->defaultRowHeight;
        } else {
            if (r->row == row) {
                h = StoredHeight(sheet, r);
                flag = (r->flags & kRowHidden) ? uint32_t(kRowHiddenFlag) : 0u;
            }
            // The records are sorted by row, so nothing further on can lie above this row.
            break;
        }
    }
    if (top) *top = Clamp32(uint64_t(sum < 0 ? 0 : sum));
    if (height) *height = h;
    if (hidden) *hidden = flag;
}

void MemSheetGetRowPosition(const MemSheet* sheet, uint32_t row, uint32_t* height, uint32_t* top) {
    uint32_t h, hidden;
    MemSheetGetRowExtent(sheet, row, top, &h, &hidden);
    // Hidden rows take no space here, whereas MemSheetGetRowExtent reports their stored height and
    // the hidden flag separately.
    if (height) *height = hidden ? 0 : h;
}

QelError MemSheetSetRowInfo(MemSheet* sheet, uint32_t row, bool setHeight, uint32_t height, bool setHidden,
                            uint32_t hidden) {
    // Stops at the row's record or at the place where it belongs. Inserting there keeps the order
    // that the early exits in the other functions rely on.
    uint32_t i = 0;
    while (i < sheet->rows.count && RowAt(sheet, i)->row < row) ++i;
    const bool toDefault = !setHeight || height == kRowHeightDefaultMark;
    if (i < sheet->rows.count && RowAt(sheet, i)->row == row) {
        RowRecord* r = RowAt(sheet, i);
        if (setHeight) {
            r->height = toDefault ? sheet->defaultRowHeight : height;
            r->flags = toDefault ? (r->flags & ~kRowUserHeight) : (r->flags | kRowUserHeight);
        }
        if (setHidden) r->flags = hidden ? (r->flags | kRowHidden) : (r->flags & ~kRowHidden);
        return kQelOk;
    }
    // A record made only to hide a row takes the default height without the user flag, so unhiding
    // shows the default again.
    RowRecord r{row, toDefault ? sheet->defaultRowHeight : height,
                (toDefault ? 0u : kRowUserHeight) | (setHidden && hidden ? kRowHidden : 0u)};
    return ChunkArrayInsertAt(&sheet->rows, i, &r);
}

QelError MemSheetSetRowHeight(MemSheet* sheet, uint32_t row, uint32_t height) {
    return MemSheetSetRowInfo(sheet, row, true, height, false, 0);
}

void MemSheetIsRowHidden(const MemSheet* sheet, uint32_t row, uint8_t* flag) {
    uint32_t hidden;
    MemSheetGetRowExtent(sheet, row, nullptr, nullptr, &hidden);
    *flag = hidden ? 1 : 0;
}

QelError MemSheetSetRowHidden(MemSheet* sheet, uint32_t row, uint32_t hidden) {
    return MemSheetSetRowInfo(sheet, row, false, 0, true, hidden ? uint32_t(kRowHiddenFlag) : 0u);
}

void MemSheetRowHeightIsDefaultMark(const MemSheet* sheet, uint32_t row, uint8_t* flag) {
    *flag = 0;
    for (uint32_t i = 0; i < sheet->rows.count; ++i) {
        const RowRecord* r = RowAt(sheet, i);
        if (r->row == row) *flag = r->height == kRowHeightDefaultMark ? 1 : 0;
        // A row without a record leaves the flag at 0, just like one with an explicit height.
        if (r->row >= row) break;
    }
}

void MemSheetRowAtOffset(const MemSheet* sheet, uint32_t offset, uint32_t* row) {
    const uint32_t count = sheet->book ? sheet->book->loader.maxRows : kWorkbookMaxRows;
    // Binary search over the row tops. With 8 rows of 300 and offset 650, row 3 starts at 900, so
    // hi becomes 2; row 1 ends at 600, so lo becomes 2, the answer. An offset past the end gives
    // the last row.
    uint32_t lo = 0, hi = count ? count - 1 : 0;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        uint32_t top, height;
        MemSheetGetRowPosition(sheet, mid, &height, &top);
        // When mid equals lo, hi is set to lo instead of mid - 1, which would wrap around at row
        // 0.
        if (top > offset) hi = mid > lo ? mid - 1 : lo;
        else if (uint64_t(top) + height <= offset) lo = mid + 1;
        else {
            lo = mid;
            break;
        }
    }
    *row = lo;
}
