// The tables of a slide part: the grid of one a:tbl, its cells with their rectangles, borders, fill and
// the formatting a table style gives them, and the operations that lay a table out and apply its style.
#pragma once

#include "slides/pptx/DXmlCommonPart.h"

#include <cstdint>

struct SlideShape;
struct TableStyle;

constexpr uint32_t kSlideTableMaxGrid = 100;   // grid columns and rows a table keeps
constexpr uint32_t kSlideTableStyleIdBytes = 39; // 38 characters and the terminating zero

struct CellBorder {
    bool set = false;
    uint32_t width = 0; // EMU
    ColorSpec colour{};
};

// One a:tc. For a shape that is no table cell only top, left, bottom and right are used: the frame of a
// graphic frame in EMU (so they are signed).
struct SlideTableCell {
    uint32_t rowSpan = 0;
    uint32_t gridSpan = 0;
    uint32_t cellPosition = 0;
    uint32_t textBodyPosition = 0;
    uint32_t row = 0;
    uint32_t column = 0;
    uint32_t textHeight = 0;
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    bool textColourSet = false;
    ColorSpec textColour{};
    bool bold = false;
    bool italic = false;
    bool hasCellProperties = false;
    CellBorder leftBorder;
    CellBorder rightBorder;
    CellBorder topBorder;
    CellBorder bottomBorder;
    bool fillSet = false;
    ColorSpec fill{};
    SlideShape* textShape = nullptr; // not owned
};

struct SlideTable {
    uint32_t columnWidths[kSlideTableMaxGrid] = {};
    uint32_t rowHeights[kSlideTableMaxGrid] = {};
    bool bandCol = false;
    bool bandRow = false;
    bool firstCol = false;
    bool firstRow = false;
    bool lastCol = false;
    bool lastRow = false;
    uint32_t frameHeight = 0;
    uint32_t tablePosition = 0;
    uint32_t top = 0;
    uint32_t left = 0;
    uint32_t extraHeight = 0;
    uint32_t extraHeightKnown = 0;
    uint32_t lastRowIndex = 0;
    uint32_t lastColumnIndex = 0;
    uint32_t cellCount = 0;
    SlideTableCell* cells = nullptr; // owned
    char* styleId = nullptr;          // owned
};

SlideTable* SlideTableInit(SlideTable* table);
void SlideTableReset(SlideTable* table);
void SlideTableSetOrigin(SlideTable* table, uint32_t left, uint32_t top);
void SlideTableSetFrameHeight(SlideTable* table, uint32_t height);
void SlideTableSetStreamPosition(SlideTable* table, uint32_t offset);
void SlideTableSetStyleId(SlideTable* table, const char* text);
bool SlideTableGetStyleId(const SlideTable* table, const char** text);
[[nodiscard]] QelError SlideTableAddCell(SlideTable* table, const SlideTableCell& cell);
[[nodiscard]] QelError SlideTableGetCell(SlideTable* table, uint32_t index, SlideTableCell** cell);
void SlideTableLayoutCells(SlideTable* table);
uint32_t SlideTableGetExtraHeight(SlideTable* table);
[[nodiscard]] QelError SlideTableApplyStyle(SlideTable* table, const TableStyle* style, DXmlCommonPart* part);
void SlideTableShiftPositions(SlideTable* table, uint32_t position, int32_t delta);
void SlideTableDetachBuffers(SlideTable* table);
void SlideTableFreeBuffers(SlideTable* table);
void SlideTableRelease(SlideTable* table);
void BlendRgb(uint32_t background, uint32_t foreground, uint32_t percentage, uint32_t* out);
