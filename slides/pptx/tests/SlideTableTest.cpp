// Slide tables on their own: cells kept within the 100 x 100 grid, layout and spare height, position shifts,
// the blend, and which parts of a table style reach which cells in which order.
#include "slides/pptx/SlideTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// Starts from SlideTableCellMake, so a test states only the position and spans and the other
// members keep their defaults.
SlideTableCell Cell(uint32_t row, uint32_t column, uint32_t rowSpan = 1, uint32_t gridSpan = 1) {
    SlideTableCell c = SlideTableCellMake();
    c.row = row;
    c.column = column;
    c.rowSpan = rowSpan;
    c.gridSpan = gridSpan;
    return c;
}

// Gives a colour that is already resolved: kind carries kColorResolved and finalColor is filled
// in. The tests can therefore compare finalColor directly and pass nullptr as the last argument of
// SlideTableApplyStyle.
ColorSpec Rgb(uint32_t bgr) {
    ColorSpec c{};
    c.kind = kColorRgb | kColorResolved;
    c.value = bgr;
    c.finalColor = bgr;
    return c;
}

TableStyle EmptyStyle() { return TableStyle{}; }

// A rows x columns table, cells in row order.
SlideTable Grid(uint32_t rows, uint32_t columns) {
    SlideTable t;
    SlideTableInit(&t);
    // Cells go in row by row, so cell index = row * columns + column. In a 3 x 3 grid, index 6 is
    // row 2, column 0; the style cases below name their cells this way. The check is EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            EXPECT_EQ(SlideTableAddCell(&t, Cell(r, c)), kQelOk);
    return t;
}

TEST(SlideTableTest, CellsGrowByTenAndStayWithinTheGrid) {
    SlideTable t;
    SlideTableInit(&t);
    EXPECT_GE(t.cells.capacity(), 10u);
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(SlideTableAddCell(&t, Cell(0, i)), kQelOk);
    // The eleventh cell goes past the first ten places, so the capacity must have grown to at
    // least 20. It also opens row 1, which the last-index checks at the end of this test rely on.
    EXPECT_EQ(SlideTableAddCell(&t, Cell(1, 0)), kQelOk);
    EXPECT_EQ(t.cellCount, 11u);
    EXPECT_GE(t.cells.capacity(), 20u);

    // Spans are cut at the grid's end; cells that start outside it are not kept.
    struct Case {
        // The wanted span is what is left up to the grid's end. Row 98 with a span of 5 keeps rows
        // 98 and 99, so 2. A start of 99 with a span of 0xFFFFFFFF would wrap to 98 if the two
        // were simply added in 32 bits, so that case shows the cut does not depend on such a sum.
        uint32_t row, column, rowSpan, gridSpan;
        bool kept;
        uint32_t wantRowSpan, wantGridSpan;
    } cases[] = {
        {0, 0, 1, 1000, true, 1, 100},
        {98, 99, 5, 1, true, 2, 1},
        {0, 0, 0, 0, true, 1, 1},          // no span is still one cell
        {99, 99, 0xFFFFFFFF, 0xFFFFFFFF, true, 1, 1},
        {100, 0, 1, 1, false, 0, 0},
        {0, 150, 1, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SlideTable g;
        SlideTableInit(&g);
        // A cell outside the grid is dropped with kQelOk, not with an error. Only cellCount tells
        // the caller whether the cell was kept.
        ASSERT_EQ(SlideTableAddCell(&g, Cell(c.row, c.column, c.rowSpan, c.gridSpan)), kQelOk);
        ASSERT_EQ(g.cellCount, c.kept ? 1u : 0u) << c.row << "," << c.column;
        if (c.kept) {
            EXPECT_EQ(g.cells[0].rowSpan, c.wantRowSpan);
            EXPECT_EQ(g.cells[0].gridSpan, c.wantGridSpan);
            EXPECT_LE(g.cells[0].row + g.cells[0].rowSpan, kSlideTableGridMax);
            EXPECT_LE(g.cells[0].column + g.cells[0].gridSpan, kSlideTableGridMax);
        } else {
            // A dropped cell must not move the last indices either, or row 100 would count as part
            // of the table.
            EXPECT_EQ(g.lastRowIndex, 0u);
            EXPECT_EQ(g.lastColumnIndex, 0u);
        }
    }

    // A marker address that is never read through. It shows that a failed lookup leaves the
    // caller's pointer untouched; index 11 is the first one past the eleven cells.
    SlideTableCell* out = reinterpret_cast<SlideTableCell*>(0x1);
    EXPECT_EQ(SlideTableGetCell(&t, 11, &out), generalErrIndexOutOfRange);
    EXPECT_EQ(out, reinterpret_cast<SlideTableCell*>(0x1));
    ASSERT_EQ(SlideTableGetCell(&t, 10, &out), kQelOk);
    EXPECT_EQ(out->row, 1u);
    // The last indices are the greatest seen, not those of the cell added last: that one is in
    // column 0, yet the last column stays 9.
    EXPECT_EQ(t.lastRowIndex, 1u);
    EXPECT_EQ(t.lastColumnIndex, 9u);
}

TEST(SlideTableTest, LayoutAndSpareHeight) {
    SlideTable t;
    SlideTableInit(&t);
    // Left edge 100, top edge 50. Each cell edge below is this origin plus the widths or heights
    // that come before it.
    SlideTableSetOrigin(&t, 100, 50);
    t.columnWidths[0] = 10;
    t.columnWidths[1] = 20;
    t.columnWidths[2] = 30;
    t.rowHeights[0] = 5;
    t.rowHeights[1] = 7;
    SlideTableSetFrameHeight(&t, 40);
    // Columns 0 and 1 together: left 100, right 100 + 10 + 20 = 130.
    ASSERT_EQ(SlideTableAddCell(&t, Cell(0, 0, 1, 2)), kQelOk);
    // Column 2 over both rows: left 130, right 160, top 50, bottom 50 + 5 + 7 = 62.
    ASSERT_EQ(SlideTableAddCell(&t, Cell(0, 2, 2, 1)), kQelOk);
    ASSERT_EQ(SlideTableAddCell(&t, Cell(1, 1)), kQelOk);
    SlideTableLayoutCells(&t);
    struct Want {
        uint32_t top, left, bottom, right;
    } want[] = {{50, 100, 55, 130}, {50, 130, 62, 160}, {55, 110, 62, 130}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(uint32_t(t.cells[i].top), want[i].top) << i;
        EXPECT_EQ(uint32_t(t.cells[i].left), want[i].left) << i;
        EXPECT_EQ(uint32_t(t.cells[i].bottom), want[i].bottom) << i;
        EXPECT_EQ(uint32_t(t.cells[i].right), want[i].right) << i;
    }
    // Frame height 40 less the rows 5 + 7 leaves 28.
    EXPECT_EQ(SlideTableGetExtraHeight(&t), 28u);
    // Cached: later changes of the rows do not count until the table is reset.
    t.rowHeights[2] = 20;
    // Counting again would give 40 - 32 = 8.
    EXPECT_EQ(SlideTableGetExtraHeight(&t), 28u);
    SlideTableReset(&t);
    // The frame is now lower than its rows. The difference is held at 0, where an unsigned
    // subtraction would wrap to a huge height.
    SlideTableSetFrameHeight(&t, 3);
    t.rowHeights[0] = 5;
    EXPECT_EQ(SlideTableGetExtraHeight(&t), 0u);

    // A cell edited in place past the grid still lays out within the arrays.
    SlideTable g = Grid(1, 1);
    // Writing to the cell directly goes round the cut in SlideTableAddCell, so layout has to limit
    // the spans itself. Here 99 + 0xFFFFFFF0 wraps to 83 in 32 bits, and 500 columns run past the
    // 100 there are. Top and bottom come out equal because the grid was given no row heights.
    g.cells[0].row = 99;
    g.cells[0].rowSpan = 0xFFFFFFF0;
    g.cells[0].gridSpan = 500;
    SlideTableLayoutCells(&g);
    EXPECT_EQ(g.cells[0].top, g.cells[0].bottom);
}

// Only positions strictly greater than the edit move. With the edit at 100 and a change of 10, 200
// becomes 210 and 300 becomes 310, while the table's own 100 stays.
TEST(SlideTableTest, ShiftsPositionsAboveTheEdit) {
    SlideTable t;
    SlideTableInit(&t);
    SlideTableSetStreamPosition(&t, 100);
    SlideTableCell c = Cell(0, 0);
    c.cellPosition = 200;
    c.textBodyPosition = 0;
    ASSERT_EQ(SlideTableAddCell(&t, c), kQelOk);
    // The same local cell is changed and added again; the table holds its own copy, so the first
    // cell still has position 200.
    c.cellPosition = kSlideTablePositionUnset;
    c.textBodyPosition = 300;
    ASSERT_EQ(SlideTableAddCell(&t, c), kQelOk);
    SlideTableShiftPositions(&t, 100, 10);
    EXPECT_EQ(t.tablePosition, 100u); // at the edit: stays
    EXPECT_EQ(t.cells[0].cellPosition, 210u);
    EXPECT_EQ(t.cells[0].textBodyPosition, 0u);
    // The unset marker is not a position and must come through a shift unchanged, or the cell
    // would seem to have one.
    EXPECT_EQ(t.cells[1].cellPosition, kSlideTablePositionUnset);
    EXPECT_EQ(t.cells[1].textBodyPosition, 310u);
    // With the edit at 0 the table's position is above it and moves too, 100 to 95. The shift is
    // signed, so removed bytes pull positions back.
    SlideTableShiftPositions(&t, 0, -5);
    EXPECT_EQ(t.tablePosition, 95u);
    EXPECT_EQ(t.cells[1].textBodyPosition, 305u);
}

TEST(SlideTableTest, StyleIdsAreKeptWhole) {
    SlideTable t;
    SlideTableInit(&t);
    const char* id = nullptr;
    EXPECT_FALSE(SlideTableGetStyleId(t, &id));
    const std::string longId = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}-and-more-than-38";
    SlideTableSetStyleId(&t, longId.c_str());
    ASSERT_TRUE(SlideTableGetStyleId(t, &id));
    // Compared by content, to show that an id longer than 38 characters is not cut.
    EXPECT_EQ(std::string(id), longId);
    SlideTableSetStyleId(&t, "");
    EXPECT_FALSE(SlideTableGetStyleId(t, &id));
}

// The last argument is the share of the second colour in percent, and each channel is rounded
// down. At 25, a channel going from 0xFF to 0 gives 191.25, so 0xBF, and one going from 0 to 0xFF
// gives 63.75, so 0x3F.
TEST(SlideTableTest, BlendRgb) {
    EXPECT_EQ(BlendRgb(0xFFFFFF, 0x000000, 50), 0x7F7F7Fu);
    EXPECT_EQ(BlendRgb(0x000000, 0xFFFFFF, 50), 0x7F7F7Fu);
    EXPECT_EQ(BlendRgb(0x102030, 0x405060, 0), 0x102030u);
    EXPECT_EQ(BlendRgb(0x102030, 0x405060, 100), 0x405060u);
    EXPECT_EQ(BlendRgb(0xFF0000, 0x0000FF, 25), 0xBF003Fu);
    EXPECT_EQ(BlendRgb(0xFFFFFF, 0x000000, 1000), 0x000000u); // kept within the channel
}

// Style application: each case a table, a style and what chosen cells end with.
struct Expect {
    // Index in row order, as Grid adds the cells.
    uint32_t cell;
    // A signed int, because 0 is a valid colour and cannot stand for "none".
    int fill;      // -1: no fill
    int top;       // -1: no top border
    int text;      // -1: no text colour
    bool bold;
};

struct StyleCase {
    const char* what;
    uint32_t rows, columns;
    // A plain function pointer, so the setup lambdas can capture nothing and work only on the
    // table and style handed to them.
    void (*setup)(SlideTable*, TableStyle*);
    std::vector<Expect> expect;
};

TEST(SlideTableTest, StyleApplication) {
    const StyleCase cases[] = {
        {"no part with properties leaves the cells as they are", 2, 2,
         [](SlideTable* t, TableStyle*) {
             // The flags are on but the style's parts are empty, so the cell's own fill has to
             // come through.
             t->cells[0].fill = Rgb(0x11);
             t->cells[0].fillSet = true;
             t->firstRow = t->bandRow = true;
         },
         {{0, 0x11, -1, -1, false}, {3, -1, -1, -1, false}}},
        {"one cell is nw, ne and sw: sw's fill and border win, nw's text colour stays", 1, 1,
         [](SlideTable*, TableStyle* s) {
             // In a 1 x 1 table the three corners meet in one cell and are applied as nw, ne, sw.
             // Fill and border go to the last corner that has them, 3 and 0x33; text colour goes
             // to the first, 0xA1.
             s->parts[kTsNwCell].fill = Rgb(1);
             s->parts[kTsNwCell].textColour = Rgb(0xA1);
             s->parts[kTsNeCell].fill = Rgb(2);
             s->parts[kTsNeCell].top = Rgb(0x22);
             s->parts[kTsNeCell].textColour = Rgb(0xA2);
             s->parts[kTsSwCell].fill = Rgb(3);
             s->parts[kTsSwCell].top = Rgb(0x33);
         },
         {{0, 3, 0x33, 0xA1, false}}},
        {"own fill survives firstRow but a corner replaces it", 2, 3,
         [](SlideTable* t, TableStyle* s) {
             t->firstRow = true;
             // Both cells have the same fill of their own, but only cell 0 is a corner. It ends
             // with 5, and firstRow's 6 does not replace that; cell 1 keeps 0x77. Bold reaches
             // both, since it does not depend on the fill.
             for (uint32_t i : {0u, 1u}) {
                 t->cells[i].fill = Rgb(0x77);
                 t->cells[i].fillSet = true;
             }
             s->parts[kTsNwCell].fill = Rgb(5);
             s->parts[kTsFirstRow].fill = Rgb(6);
             s->parts[kTsFirstRow].bold = true;
         },
         {{0, 5, -1, -1, true}, {1, 0x77, -1, -1, true}, {2, 6, -1, -1, true}, {3, -1, -1, -1, false}}},
        {"ne is the greatest column of row 0, sw the greatest row of column 0", 3, 3,
         [](SlideTable*, TableStyle* s) {
             s->parts[kTsNeCell].fill = Rgb(8);
             s->parts[kTsSwCell].fill = Rgb(9);
             s->parts[kTsSeCell].fill = Rgb(0xEE); // never applied
         },
         {{2, 8, -1, -1, false}, {6, 9, -1, -1, false}, {8, -1, -1, -1, false}, {0, -1, -1, -1, false}}},
        {"row bands count from row 0 whatever firstRow says", 3, 1,
         [](SlideTable* t, TableStyle* s) {
             // Row 0 takes band2H, row 1 band1H, row 2 band2H again: odd rows are band1H.
             t->bandRow = true;
             s->parts[kTsBand1H].fill = Rgb(0xB1);
             s->parts[kTsBand2H].fill = Rgb(0xB2);
         },
         {{0, 0xB2, -1, -1, false}, {1, 0xB1, -1, -1, false}, {2, 0xB2, -1, -1, false}}},
        {"bands off: no band part, whatever it holds", 2, 2,
         [](SlideTable*, TableStyle* s) {
             s->parts[kTsBand1H].fill = Rgb(0xB1);
             s->parts[kTsBand2V].fill = Rgb(0xB2);
         },
         {{0, -1, -1, -1, false}, {1, -1, -1, -1, false}}},
        {"column bands: odd columns band1V", 1, 3,
         [](SlideTable* t, TableStyle* s) {
             t->bandCol = true;
             s->parts[kTsBand1V].fill = Rgb(0xC1);
             s->parts[kTsBand2V].fill = Rgb(0xC2);
         },
         {{0, 0xC2, -1, -1, false}, {1, 0xC1, -1, -1, false}, {2, 0xC2, -1, -1, false}}},
        {"bold from any part stays; lastRow reaches a cell spanning into it", 3, 2,
         [](SlideTable* t, TableStyle* s) {
             t->lastRow = true;
             // Spanning rows 0 to 2, the cell counts as in the last row. lastRow comes before
             // wholeTbl, so fill 0xD0 stays, and wholeTbl only supplies the top border that
             // lastRow lacks.
             t->cells[1].rowSpan = 3; // row 0, column 1 spans to the last row
             s->parts[kTsLastRow].fill = Rgb(0xD0);
             s->parts[kTsLastRow].bold = true;
             s->parts[kTsWholeTbl].fill = Rgb(0xD1);
             s->parts[kTsWholeTbl].top = Rgb(0xD2);
         },
         {{1, 0xD0, 0xD2, -1, true}, {0, 0xD1, 0xD2, -1, false}, {4, 0xD0, 0xD2, -1, true}}},
        {"firstCol and lastCol", 2, 3,
         [](SlideTable* t, TableStyle* s) {
             t->firstCol = t->lastCol = true;
             // The checks use row 1, where cell 3 is the first column, cell 5 the last and cell 4
             // belongs to neither.
             s->parts[kTsFirstCol].fill = Rgb(0xF1);
             s->parts[kTsLastCol].fill = Rgb(0xF2);
             s->parts[kTsLastCol].textColour = Rgb(0xF3);
         },
         {{3, 0xF1, -1, -1, false}, {5, 0xF2, -1, 0xF3, false}, {4, -1, -1, -1, false}}},
        {"firstRow off: its part is not applied", 1, 2,
         [](SlideTable*, TableStyle* s) { s->parts[kTsFirstRow].fill = Rgb(6); },
         {{0, -1, -1, -1, false}}},
        {"background: cells without fill take it, opaque fills keep theirs, alpha fills blend", 1, 3,
         [](SlideTable* t, TableStyle* s) {
             s->background = Rgb(0xFFFFFF);
             t->cells[1].fill = Rgb(0x000080);
             t->cells[1].fillSet = true;
             t->cells[2].fill = Rgb(0x000000);
             // An alpha of 50 over the white background gives 0x7F7F7F, the same result as
             // BlendRgb with white, black and 50. Cell 1 has no alpha transform and keeps 0x80.
             t->cells[2].fill.transforms.mask = kXfAlpha;
             t->cells[2].fill.transforms.values[0] = 50;
             t->cells[2].fillSet = true;
         },
         {{0, 0xFFFFFF, -1, -1, false}, {1, 0x80, -1, -1, false}, {2, 0x7F7F7F, -1, -1, false}}},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.what);
        SlideTable t = Grid(c.rows, c.columns);
        TableStyle s = EmptyStyle();
        // Runs after Grid has added the cells, because the setups reach into t->cells by index.
        c.setup(&t, &s);
        ASSERT_EQ(SlideTableApplyStyle(&t, s, nullptr), kQelOk);
        for (const Expect& e : c.expect) {
            const SlideTableCell& cell = t.cells.at(e.cell);
            SCOPED_TRACE(e.cell);
            // The flag is compared first and the colour only when both sides have one, so a
            // missing fill is reported once and not again as a wrong colour.
            EXPECT_EQ(cell.fillSet, e.fill >= 0);
            if (e.fill >= 0 && cell.fillSet) {
                EXPECT_EQ(cell.fill.finalColor, uint32_t(e.fill));
            }
            EXPECT_EQ(cell.topBorder.set, e.top >= 0);
            if (e.top >= 0 && cell.topBorder.set) {
                EXPECT_EQ(cell.topBorder.colour.finalColor, uint32_t(e.top));
                // A table style's border gets this fixed width; the parts themselves hold only a
                // colour.
                EXPECT_EQ(cell.topBorder.width, kTableStyleBorderWidth);
            }
            EXPECT_EQ(cell.textColourSet, e.text >= 0);
            if (e.text >= 0 && cell.textColourSet) {
                EXPECT_EQ(cell.textColour.finalColor, uint32_t(e.text));
            }
            EXPECT_EQ(cell.bold, e.bold);
        }
    }
}

// The same rule as for fills, for borders: a corner replaces the cell's own border, later parts
// only fill a gap. Cell 0 ends with the nw corner's 0x20 and the style's width; cell 1 keeps both
// its colour 0x10 and its width 12700 although firstRow has a left border.
TEST(SlideTableTest, OwnBordersStayUnderFillInButNotUnderCorners) {
    SlideTable t = Grid(1, 2);
    t.firstRow = true;
    for (SlideTableCell& c : t.cells) {
        c.leftBorder = CellBorder{true, 12700, Rgb(0x10)};
    }
    TableStyle s = EmptyStyle();
    s.parts[kTsNwCell].left = Rgb(0x20);
    s.parts[kTsFirstRow].left = Rgb(0x30);
    ASSERT_EQ(SlideTableApplyStyle(&t, s, nullptr), kQelOk);
    EXPECT_EQ(t.cells[0].leftBorder.colour.finalColor, 0x20u);
    EXPECT_EQ(t.cells[0].leftBorder.width, kTableStyleBorderWidth);
    EXPECT_EQ(t.cells[1].leftBorder.colour.finalColor, 0x10u);
    EXPECT_EQ(t.cells[1].leftBorder.width, 12700u);
}

} // namespace

}  // namespace vistrel
