// References from formulas to cells: relative parts hold offsets from the formula's own cell,
// so that one formula body serves every cell of a shared formula.
#pragma once

#include <cstdint>

struct CellRef {
    void* sheet; // null: the formula's own sheet; (void*)1: a deleted sheet
    int32_t row;
    int32_t column;
    uint8_t rowRelative;
    uint8_t columnRelative;
};

// Two corners in the order written; they need not be ordered.
struct RangeRef {
    CellRef first;
    CellRef last;
};

// A rectangle of cells, first <= last on both axes.
struct CellRect {
    int32_t firstRow;
    int32_t firstColumn;
    int32_t lastRow;
    int32_t lastColumn;
};

// Absolute position of one reference: relative parts wrap around the sheet's edges (one
// column left of A is column 255, one row above row 0 is row 65535).
void CellRefResolve(int32_t* row, int32_t* column, const CellRef* ref, int32_t baseRow, int32_t baseColumn);
// The same against a packed base (row in the low 16 bits, column in the high 16 bits).
void CellRefResolvePacked(const CellRef* ref, uint32_t packedBase, uint16_t* row, uint8_t* column);
// The reference's sheet (or the base sheet when it names none) and its position.
void CellRefResolveToCell(void** sheet, uint16_t* row, uint8_t* column, const CellRef* ref, void* baseSheet,
                          uint32_t packedBase);
void AreaRefGetBounds(const RangeRef* range, int32_t baseColumn, int32_t baseRow, int32_t* firstRow,
                      int32_t* lastRow, int32_t* firstColumn, int32_t* lastColumn);
void AreaRefResolve(const RangeRef* range, void* defaultSheet, int32_t baseRow, int32_t baseColumn,
                    void** firstSheet, void** lastSheet, CellRect* rect);
// Swaps the columns and the rows where the first is greater than the last.
void RangeNormalize(int32_t* firstColumn, int32_t* firstRow, int32_t* lastColumn, int32_t* lastRow);
