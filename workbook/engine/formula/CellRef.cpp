// Resolving cell and range references against the formula's own cell.
#include "workbook/engine/formula/CellRef.h"

namespace {
// The remainder in C++ takes the sign of v, so a negative one needs size added: -1 % 256 is -1 and
// becomes 255, while 300 becomes 44.
int32_t Wrap(int64_t v, int64_t size) {
    int64_t r = v % size;
    return int32_t(r < 0 ? r + size : r);
}
} // namespace

// Only relative parts are wrapped; absolute ones are passed on as stored. The sums are made in 64
// bits, so they cannot overflow before wrapping.
void CellRefResolve(int32_t* row, int32_t* column, const CellRef* ref, int32_t baseRow, int32_t baseColumn) {
    *column = ref->columnRelative ? Wrap(int64_t(ref->column) + baseColumn, 256) : ref->column;
    *row = ref->rowRelative ? Wrap(int64_t(ref->row) + baseRow, 65536) : ref->row;
}

// Narrowing to 16 and 8 bits does the wrapping here: row offset -1 from row 0 gives 65535.
// Absolute parts are narrowed too.
void CellRefResolvePacked(const CellRef* ref, uint32_t packedBase, uint16_t* row, uint8_t* column) {
    // A base of 0x00030005 is row 5, column 3.
    uint32_t baseRow = packedBase & 0xFFFF, baseColumn = packedBase >> 16;
    *row = uint16_t(ref->rowRelative ? uint32_t(ref->row) + baseRow : uint32_t(ref->row));
    *column = uint8_t(ref->columnRelative ? uint32_t(ref->column) + baseColumn : uint32_t(ref->column));
}

// The mark for a deleted sheet is not null, so it comes out unchanged and must be tested before
// the pointer is used.
void CellRefResolveToCell(void** sheet, uint16_t* row, uint8_t* column, const CellRef* ref, void* baseSheet,
                          uint32_t packedBase) {
    *sheet = ref->sheet ? ref->sheet : baseSheet;
    CellRefResolvePacked(ref, packedBase, row, column);
}

// The corners are ordered after resolving, since wrapping can reverse them: column offsets 0 and 1
// from column 255 give 255 and 0, hence bounds 0 to 255.
void AreaRefGetBounds(const RangeRef* range, int32_t baseColumn, int32_t baseRow, int32_t* firstRow,
                      int32_t* lastRow, int32_t* firstColumn, int32_t* lastColumn) {
    int32_t r1, c1, r2, c2;
    CellRefResolve(&r1, &c1, &range->first, baseRow, baseColumn);
    CellRefResolve(&r2, &c2, &range->last, baseRow, baseColumn);
    *firstRow = r1 < r2 ? r1 : r2;
    *lastRow = r1 < r2 ? r2 : r1;
    *firstColumn = c1 < c2 ? c1 : c2;
    *lastColumn = c1 < c2 ? c2 : c1;
}

// A last corner without a sheet takes the first corner's sheet, not the default, so a range naming
// its sheet once stays on it.
void AreaRefResolve(const RangeRef* range, void* defaultSheet, int32_t baseRow, int32_t baseColumn,
                    void** firstSheet, void** lastSheet, CellRect* rect) {
    AreaRefGetBounds(range, baseColumn, baseRow, &rect->firstRow, &rect->lastRow, &rect->firstColumn,
                     &rect->lastColumn);
    *firstSheet = range->first.sheet ? range->first.sheet : defaultSheet;
    *lastSheet = range->last.sheet ? range->last.sheet : *firstSheet;
}

// Each axis is swapped on its own: corners at column 5, row 2 and column 3, row 9 become columns 3
// to 5, rows 2 to 9.
void RangeNormalize(int32_t* firstColumn, int32_t* firstRow, int32_t* lastColumn, int32_t* lastRow) {
    if (*firstColumn > *lastColumn) {
        int32_t t = *firstColumn;
        *firstColumn = *lastColumn;
        *lastColumn = t;
    }
    if (*firstRow > *lastRow) {
        int32_t t = *firstRow;
        *firstRow = *lastRow;
        *lastRow = t;
    }
}
