// A table cell's border on one side, as both models read it from their files and the view draws it: not
// given (the view's own grid rule), none, or a one-pixel rule of a colour, single or doubled.
#pragma once

#include <cstdint>
#include <cstring>

namespace scribon {

// 0: not given. Otherwise one of these, with the rule's colour (0xRRGGBB) in the low 24 bits.
constexpr uint32_t kBorderGiven = 0x01000000u;
constexpr uint32_t kBorderNone = 0x02000000u;
constexpr uint32_t kBorderDouble = 0x04000000u;
// Set by the view on a border the cell gives itself, which wins over the table's where two meet.
constexpr uint32_t kBorderOwn = 0x08000000u;

enum : uint32_t {
    kBorderTop = 0,
    kBorderLeft = 1,
    kBorderBottom = 2,
    kBorderRight = 3,
    kBorderInsideH = 4, // the table's: between rows
    kBorderInsideV = 5, // the table's: between cells
};

// Whether a line style draws two lines (double, triple and the thick-and-thin pairs of both formats).
constexpr bool BorderStyleIsDouble(uint32_t type) { return type == 3 || (type >= 10 && type <= 21); }

// The 16 colours of a Word 97 colour index (0 automatic, black for a rule).
constexpr uint32_t BorderIndexColor(uint32_t index) {
    constexpr uint32_t kColors[17] = {0x000000, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                      0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                                      0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
    return index < 17 ? kColors[index] : 0x000000;
}

// A Word 97 border (BRC80: line width, style, colour index, spacing): the all-ones "nil" draws nothing;
// style 0 draws nothing too, or in a cell's own record, where the table's border stands, gives none.
constexpr uint32_t BorderFromBrc80(const uint8_t* brc, bool zeroIsUnset = false) {
    if (brc[0] == 0xFF && brc[1] == 0xFF && brc[2] == 0xFF && brc[3] == 0xFF) return kBorderNone;
    if (brc[1] == 0 && zeroIsUnset) return 0;
    if (brc[1] == 0 || brc[1] == 0xFF) return kBorderNone;
    return kBorderGiven | (BorderStyleIsDouble(brc[1]) ? kBorderDouble : 0) | BorderIndexColor(brc[2]);
}

// A full-colour border (BRC: red, green, blue, an automatic byte, line width, style, spacing).
constexpr uint32_t BorderFromBrc(const uint8_t* brc) {
    if (brc[5] == 0 || brc[5] == 0xFF) return kBorderNone;
    const uint32_t color = brc[3] == 0xFF ? 0x000000u : uint32_t(brc[0]) << 16 | uint32_t(brc[1]) << 8 | brc[2];
    return kBorderGiven | (BorderStyleIsDouble(brc[5]) ? kBorderDouble : 0) | color;
}

// The border a view draws on one side of a cell: the cell's own, else the table's for that place (its
// outer edges, or the rules between rows and cells); 0 when neither is given.
inline uint32_t CellBorderOf(const uint32_t cell[4], const uint32_t table[6], uint32_t side, bool firstCell,
                             bool lastCell) {
    if (cell[side]) return cell[side];
    switch (side) {
    case kBorderTop: return table[kBorderInsideH] ? table[kBorderInsideH] : table[kBorderTop];
    case kBorderLeft: return firstCell ? table[kBorderLeft] : table[kBorderInsideV];
    case kBorderRight: return lastCell ? table[kBorderRight] : table[kBorderInsideV];
    default: return table[kBorderBottom];
    }
}

// The rule two cells that meet share, from each one's border on that side (first wins a tie): where one
// gives none the other's is drawn; a cell's own border wins over the table's; else the stronger, a
// double over a single.
inline uint32_t SharedBorder(uint32_t first, uint32_t second) {
    if (second & kBorderNone) return first;
    if (first & kBorderNone) return second;
    if ((first & kBorderOwn) != (second & kBorderOwn)) return (first & kBorderOwn) ? first : second;
    return (second & kBorderDouble) && !(first & kBorderDouble) ? second : first;
}

}  // namespace scribon
