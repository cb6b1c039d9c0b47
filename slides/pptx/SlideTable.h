// The tables of an Open XML slide: the grid of one a:tbl (column widths, row heights, the a:tblPr options,
// the style id) and its cells with their positions in the part, spans, rectangles and formatting, and how a
// table style from the presentation's table-style part reaches the cells. The slide part reads the tables
// during its load pass and prepares them (layout, style, one text shape per cell) before they are drawn.
//
// The grid has room for 100 columns and 100 rows. The reader ignores what lies beyond and every cell is
// clamped to the grid when it is added, so no operation reads or writes past the two arrays.
#pragma once

#include "slides/pptx/DXmlTableStylePart.h"

#include <cstdint>
#include <string>
#include <vector>

struct SlideShape;

constexpr uint32_t kSlideTableGridMax = 100;
constexpr uint32_t kSlideTableCellStep = 10;        // the cell array grows by this many cells
constexpr uint32_t kSlideTablePositionUnset = 0x7FFE7FFE;

struct CellBorder {
    bool set;
    uint32_t width; // EMU
    ColorSpec colour;
};

struct SlideTableCell {
    uint32_t rowSpan;
    uint32_t gridSpan;
    uint32_t cellPosition;     // the a:tc start tag in the part
    uint32_t textBodyPosition; // its a:txBody; 0 when the cell has none
    uint32_t row;
    uint32_t column;
    uint32_t textHeight; // what the cell's text needs, master units (row fitting writes it)
    uint32_t top, left, bottom, right; // master units, written by the layout
    bool textColourSet;
    ColorSpec textColour;
    bool bold;
    bool italic;
    bool hasCellProperties;
    CellBorder leftBorder, rightBorder, topBorder, bottomBorder;
    bool fillSet;
    ColorSpec fill;
    SlideShape* textShape; // borrowed: the part owns the shape
};

// A cell with spans 1 and everything else zero.
SlideTableCell SlideTableCellMake();

struct SlideTable {
    uint32_t columnWidths[kSlideTableGridMax];
    uint32_t rowHeights[kSlideTableGridMax];
    bool bandCol, bandRow, firstCol, firstRow, lastCol, lastRow;
    uint32_t frameHeight;
    uint32_t tablePosition;
    uint32_t top;
    uint32_t left;
    uint32_t extraHeight;
    uint32_t extraHeightKnown;
    uint32_t lastRowIndex;
    uint32_t lastColumnIndex;
    uint32_t cellCount; // == cells.size()
    std::vector<SlideTableCell> cells;
    std::string styleId; // kept whole, however long
};

// Reset; returns the table.
SlideTable* SlideTableInit(SlideTable* table);
// Zeroes the grid, options, origin and counts; an empty cell array with room for 10 cells and no id.
void SlideTableReset(SlideTable* table);
void SlideTableSetOrigin(SlideTable* table, uint32_t left, uint32_t top);
void SlideTableSetFrameHeight(SlideTable* table, uint32_t height);
void SlideTableSetStreamPosition(SlideTable* table, uint32_t offset);
void SlideTableSetStyleId(SlideTable* table, const char* id);
// True and the id when the table has a non-empty one.
bool SlideTableGetStyleId(const SlideTable& table, const char** id);
// Appends the cell (its spans clamped to the grid; a cell starting outside the grid is not kept and
// answers ok); lastRowIndex/lastColumnIndex follow every kept or unstorable cell.
// generalErrMemoryError when the array cannot grow (the cell is not added).
[[nodiscard]] QelError SlideTableAddCell(SlideTable* table, const SlideTableCell& cell);
// The cell in place; generalErrIndexOutOfRange past the last (out unchanged).
[[nodiscard]] QelError SlideTableGetCell(SlideTable* table, uint32_t index, SlideTableCell** out);
// Every cell's rectangle from the grid and the table's origin.
void SlideTableLayoutCells(SlideTable* table);
// The frame height the rows leave over; computed once and cached.
uint32_t SlideTableGetExtraHeight(SlideTable* table);
// Applies the style's parts to the cells; `part` resolves the colours of the background blend.
QelError SlideTableApplyStyle(SlideTable* table, const TableStyle& style, DXmlCommonPart* part);
// Moves every stored offset above `position` by delta (wrap-around); unset offsets stay.
void SlideTableShiftPositions(SlideTable* table, uint32_t position, int32_t delta);
// Frees the cells and the id; counts to zero.
void SlideTableRelease(SlideTable* table);

// b + (f - b) * pct / 100 per channel of 0x00BBGGRR values, truncated.
uint32_t BlendRgb(uint32_t background, uint32_t foreground, uint32_t percentage);
