// The fixed-size cell record that the cell store's blocks, the sheet indexes and the swap file
// deal in.
#pragma once

#include <cstdint>

#include "workbook/engine/CellValue.h"

constexpr uint8_t kCellTypedApostrophe = 0x01; // text typed with a leading apostrophe
constexpr uint8_t kCellStored = 0x04;          // the cell lives in a block
constexpr uint8_t kCellSwapCurrent = 0x08;     // the swap file holds the cell's current state

struct Cell {
    uint32_t column;
    uint32_t row;
    uint16_t xf;
    uint8_t flags;
    uint32_t pinCount; // 1 stored and free, +1 per handle, 0 a removed cell's dead slot (32 bits: never wraps)
    uint32_t chain[2]; // the calculation chain's link
    CellValue value;   // owned
};
