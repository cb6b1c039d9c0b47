// The .doc model's in-memory property records: paragraph, character and table row properties, built
// from the style sheet and defaults and changed sprm by sprm. The word model's helpers read them to
// fill format descriptors.
#pragma once

#include "word/model/records/Shading.h"

#include <cstdint>

namespace scribon {

constexpr int32_t kPapMaxTabStops = 64;

struct ParagraphProperties {
    int16_t istd;
    uint8_t jc;
    uint8_t keepLinesTogether;
    uint8_t keepWithNext;
    uint8_t pageBreakBefore;
    uint8_t ilvl;
    uint8_t noLineNumbering;
    int16_t ilfo; // 0: no list
    uint8_t sideBySide;
    uint8_t noAutoHyphenation;
    uint8_t widowControl;
    uint8_t contextualSpacing; // no space before or after next to a paragraph of the same style
    int32_t rightIndent;
    int32_t leftIndent;
    int32_t firstLineIndent; // relative to the left indent; negative: hanging
    int16_t dyaLine;         // negative: exactly |value|; positive: at least, or 240ths with fMultLinespace
    uint16_t fMultLinespace;
    int32_t spaceBefore;
    int32_t spaceAfter;
    uint8_t inTable;
    uint8_t tableRowEnd;
    uint8_t innerTableCell;
    uint8_t innerTableRowEnd;
    uint32_t tableDepth;
    int16_t tabCount; // 0 to 64
    int16_t tabPositions[kPapMaxTabStops]; // ascending
    uint8_t tabDescriptors[kPapMaxTabStops];
};

// Flags of CharacterProperties::flags.
enum : uint16_t {
    kChpBold = 0x0001,
    kChpItalic = 0x0002,
    kChpDeletedRevision = 0x0004,
    kChpOutline = 0x0008,
    kChpFieldResultHidden = 0x0010,
    kChpSmallCaps = 0x0020,
    kChpCaps = 0x0040,
    kChpHidden = 0x0080,
    kChpSpecial = 0x0200,
    kChpStrike = 0x0400,
    kChpEmbeddedObject = 0x0800,
    kChpShadow = 0x1000,
    kChpData = 0x4000,
    kChpOle2 = 0x8000,
};
// Flags of CharacterProperties::moreFlags.
enum : uint16_t {
    kChpEmboss = 0x0001,
    kChpImprint = 0x0002,
    kChpDoubleStrike = 0x0004,
};

struct CharacterProperties {
    uint16_t flags;
    uint16_t moreFlags;
    int16_t ftcAscii;
    int16_t ftcFarEast;
    int16_t ftcOther;
    uint16_t halfPoints;
    uint16_t positionWord;   // bits 0-2 vertical position (1 super, 2 sub); bits 8-12 colour index
    uint32_t pictureOffset;  // in the Data stream
    uint16_t istd;
    int16_t symbolFont;
    uint16_t symbolChar;
    uint32_t textColor;      // 0xRRGGBB; 0: use the colour index
    uint16_t highlight;      // colour index + 0x20 when highlighted
    uint16_t shadingWord;    // bits 0-4 foreground index, 5-9 background index, 10-15 pattern
    uint16_t shadingPattern; // 0: take the pattern from the shading word
    uint32_t shadingForeground; // 0xRRGGBB; 0: use the index
    uint32_t shadingBackground; // 0xRRGGBB; 0: use the index
    uint16_t underline;
};

struct TableCellDescriptor {
    uint16_t words[10];
};

struct TableRowProperties {
    int16_t jc;
    int32_t rowHeight;
    uint8_t cannotSplit;
    uint8_t headerRow;
    int16_t itcMac;
    int16_t cellBoundaries[65];
    TableCellDescriptor cells[64];
    uint16_t cellShading[64];
    // The full-colour shading of each cell, which wins over cellShading where given: 0 not given,
    // kCellFillGiven | 0xRRGGBB, or kCellFillNone.
    uint32_t cellFill[64];
    // Each cell's own borders, top, left, bottom, right, and the table's, top, left, bottom, right, between
    // rows and between cells (CellBorders.h; 0 where the file gives none).
    uint32_t cellBorders[64][4];
    uint32_t tableBorders[6];
};

constexpr uint32_t kCellFillGiven = 0x01000000u;
constexpr uint32_t kCellFillNone = 0x02000000u;

// The value cellFill keeps for a fill (kShadingNoFill: none).
constexpr uint32_t CellFillEntry(uint32_t fill) {
    return fill == kShadingNoFill ? kCellFillNone : kCellFillGiven | (fill & 0xFFFFFFu);
}

// What a cell of the row is filled with (0xRRGGBB), kShadingNoFill for nothing.
inline uint32_t RowCellFill(const TableRowProperties& row, int32_t index) {
    if (index < 0 || index >= 64) return kShadingNoFill;
    const uint32_t given = row.cellFill[index];
    if (given & kCellFillNone) return kShadingNoFill;
    if (given & kCellFillGiven) return given & 0xFFFFFFu;
    return ShadingWordFill(row.cellShading[index]);
}

}  // namespace scribon
