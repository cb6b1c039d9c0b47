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
