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

namespace vistrel {

struct SlideShape;

constexpr uint32_t kSlideTableGridMax = 100;
constexpr uint32_t kSlideTableMaxGrid = kSlideTableGridMax;
constexpr uint32_t kSlideTableCellStep = 10; // cells a new table has room for
constexpr uint32_t kSlideTablePositionUnset = 0x7FFE7FFE;

struct CellBorder {
    bool set = false;
    uint32_t width = 0; // EMU
    ColorSpec colour{};
};

// One a:tc. A shape that is no table cell uses only top, left, bottom and right: the frame of a graphic
// frame in EMU (so they are signed). Spans are 1 for a cell read from a file (SlideTableCellMake).
struct SlideTableCell {
    uint32_t rowSpan = 0;
    uint32_t gridSpan = 0;
    uint32_t cellPosition = 0;     // the a:tc start tag in the part
    uint32_t textBodyPosition = 0; // its a:txBody; 0 when the cell has none
    uint32_t row = 0;
    uint32_t column = 0;
    uint32_t textHeight = 0; // what the cell's text needs, master units (row fitting writes it)
    int32_t top = 0;         // the rectangle, master units, written by the layout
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
    SlideShape* textShape = nullptr; // borrowed: the part owns the shape
};

// A cell with spans 1 and everything else zero.
SlideTableCell SlideTableCellMake();

struct SlideTable {
    uint32_t columnWidths[kSlideTableGridMax] = {};
    uint32_t rowHeights[kSlideTableGridMax] = {};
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
    uint32_t cellCount = 0; // == cells.size()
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

// What row fitting asks of the slide object: the shape record of a cell's text shape as the slide would
// draw it.
class IXmlSlideShapeSource {
public:
    [[nodiscard]] virtual QelError GetShapeProperties(SlideShape* shape, ShapeProperties* out) = 0;

protected:
    ~IXmlSlideShapeSource() = default;
};

// The renderer's text measuring (its MeasureText): the height in master units that the text of that shape
// needs at the shape's width.
class IXmlTextMeasurer {
public:
    [[nodiscard]] virtual QelError MeasureShapeText(IXmlSlideShapeSource* slide, SlideShape* shape,
                                                    ShapeProperties* properties, uint32_t* height) = 0;

protected:
    ~IXmlTextMeasurer() = default;
};

}  // namespace vistrel
