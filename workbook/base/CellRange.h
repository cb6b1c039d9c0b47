// The two range records that cell and range texts, selections and commands pass around.
#pragma once

#include <cstdint>

// A range as the sheet grid stores it: rows 0-65535, columns 0-255.
struct PackedRange {
    uint16_t firstRow;
    uint8_t firstColumn;
    uint16_t lastRow;
    uint8_t lastColumn;
};

struct CellRange {
    int32_t firstRow;
    int32_t firstColumn;
    int32_t lastRow;
    int32_t lastColumn;
};
