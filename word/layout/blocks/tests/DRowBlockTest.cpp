// Table rows: the test model's rows and cells, cell edges from row properties (justification, the view's
// edges, squeezing, hostile counts and boundaries), insets and cell kinds, heights, positions from y, and
// the grid's rules probed on the raster.
#include "TableTestWorld.h"

#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

TableRowProperties TableRowFromTwips(std::initializer_list<int32_t> bounds, int16_t jc = 0) {
    TableRowProperties row{};
    row.jc = jc;
    int16_t n = 0;
    for (int32_t b : bounds)
        row.cellBoundaries[n++] = int16_t(b);
    row.itcMac = int16_t(n - 1);
    return row;
}

std::vector<int32_t> TableEdges(BlockWorld& world, const TableRowProperties& row, int32_t level,
                                int32_t width) {
    std::vector<int32_t> edges(66, -1);
    std::vector<int32_t> heights(64, -1);
    std::vector<uint32_t> flags(64, 99);
    EXPECT_EQ(kQelOk, ComputeCellEdges(&row, &world.canvasWorld.canvas, level, width, edges.data(),
                                       heights.data(), flags.data()));
    edges.resize(size_t(RowCellCount(&row)) + 1);
    return edges;
}

} // namespace

TEST(TableModel, RowsCellsAndEndMarksAnswerAtTheirLevel) {
    BlockWorld world;
    const std::string inner = TableSource({{{20, 20}, {"x", "y"}}});
    ASSERT_TRUE(world.Load(TableStory(
        {{{50, 60}, {"ab", "cd|ef"}, {0, 0x60}}, {{50, 60}, {"", "g"}, {0, 0x20}, 0, true, 0, inner}})))
        << world.model.parseError;
    const std::vector<TestWordRow>& rows = TableRows(world);
    ASSERT_EQ(3u, rows.size());
    // "before\r" 0-6; row 1: "ab\a" 7-9, "cd\r" 10-12, "ef\a" 13-15, end mark 16.
    EXPECT_EQ(7u, rows[0].start);
    EXPECT_EQ(17u, rows[0].end);
    EXPECT_EQ((std::vector<uint32_t>{10, 16}), rows[0].cellEnds);
    EXPECT_EQ(rows[0].end, rows[1].start);
    EXPECT_EQ(2u, rows[2].level); // the nested row sorts after the row it lies in
    EXPECT_EQ(rows[1].start, rows[2].start);

    struct Query {
        uint32_t position, level;
        uint32_t rowStart, rowEnd, cellStart, cellEnd, index;
    } queries[] = {
        {7, 1, 7, 17, 7, 10, 0},
        {12, 1, 7, 17, 10, 16, 1},
        {16, 1, 7, 17, 16, 17, 2}, // the end-of-row mark is a cell after the last
        {rows[2].start, 1, rows[1].start, rows[1].end, rows[1].start, rows[1].cellEnds[0], 0},
        {rows[2].start, 2, rows[2].start, rows[2].end, rows[2].start, rows[2].start + 2, 0},
    };
    for (const Query& q : queries) {
        uint32_t a = 0, b = 0, c = 0, d = 0, index = 0;
        TableRowProperties props{};
        ASSERT_EQ(kQelOk, world.model.GetTableRowRange(0, q.position, q.level, &a, &b, &props)) << q.position;
        EXPECT_EQ(q.rowStart, a) << q.position;
        EXPECT_EQ(q.rowEnd, b) << q.position;
        ASSERT_EQ(kQelOk, world.model.GetTableCellRange(0, q.position, q.level, &c, &d)) << q.position;
        EXPECT_EQ(q.cellStart, c) << q.position;
        EXPECT_EQ(q.cellEnd, d) << q.position;
        ASSERT_EQ(kQelOk, world.model.GetTableCellIndex(0, q.position, q.level, &index));
        EXPECT_EQ(q.index, index) << q.position;
    }
    TableRowProperties props{};
    uint32_t a = 0, b = 0;
    ASSERT_EQ(kQelOk, world.model.GetTableRowRange(0, 8, 1, &a, &b, &props));
    EXPECT_EQ(2, props.itcMac);
    EXPECT_EQ(110 * kTableTwips, props.cellBoundaries[2]);
    EXPECT_EQ(0x60, props.cells[1].words[0]);
    // Outside any row, and at a level with no row there, the model answers an error.
    EXPECT_NE(kQelOk, world.model.GetTableRowRange(0, 2, 1, &a, &b, nullptr));
    EXPECT_NE(kQelOk, world.model.GetTableRowRange(0, 8, 2, &a, &b, nullptr));

    // The hidden row's end mark is not shown; paragraph properties carry the row-end flags.
    uint32_t runStart = 0, runEnd = 0, tag = 0;
    uint8_t shown = 1;
    ASSERT_EQ(kQelOk, world.model.GetTextRun(0, rows[1].end - 1, &runStart, &runEnd, &shown, &tag));
    EXPECT_EQ(0, shown);
    ASSERT_EQ(kQelOk, world.model.GetTextRun(0, rows[0].end - 1, &runStart, &runEnd, &shown, &tag));
    EXPECT_EQ(1, shown);
    ParagraphProperties pap{};
    ASSERT_EQ(kQelOk, world.model.GetParagraphProperties(0, 16, &a, &b, &pap));
    EXPECT_EQ(1, pap.tableRowEnd);
    EXPECT_EQ(1, pap.inTable);
    ASSERT_EQ(kQelOk, world.model.GetParagraphProperties(0, rows[2].end - 1, &a, &b, &pap));
    EXPECT_EQ(1, pap.innerTableRowEnd);
    EXPECT_EQ(2u, pap.tableDepth);
    // The two body rows form one table; the nested row a table one level deeper.
    uint8_t inTable = 0;
    ASSERT_EQ(kQelOk, world.model.GetTableRangeAtLevel(0, 12, 0, &a, &b, &inTable));
    EXPECT_EQ(1, inTable);
    EXPECT_EQ(7u, a);
    EXPECT_EQ(rows[1].end, b);
    ASSERT_EQ(kQelOk, world.model.GetTableRangeAtLevel(0, rows[2].start, 1, &a, &b, &inTable));
    EXPECT_EQ(rows[2].start, a);
    EXPECT_EQ(rows[2].end, b);

    // Typing in a cell moves the ends after it; deleting moves them back.
    DDataChangeEntry change{};
    ASSERT_TRUE(world.model.InsertText(0, 11, u"zz", &change));
    EXPECT_EQ(19u, rows[0].end);
    EXPECT_EQ((std::vector<uint32_t>{10, 18}), rows[0].cellEnds);
    ASSERT_TRUE(world.model.DeleteText(0, 11, 13, &change));
    EXPECT_EQ(17u, rows[0].end);
    EXPECT_EQ((std::vector<uint32_t>{10, 16}), rows[0].cellEnds);

    // A row left open or a cell outside a row does not read.
    TestWordModel bad;
    EXPECT_FALSE(bad.Load("row bounds=0,15\npara\nrun : a\ncell\n"));
    EXPECT_FALSE(bad.Load("cell\n"));
}

TEST(TableRowGeometry, CellEdgesFromBoundaries) {
    BlockWorld world;
    TableMetrics(world, 225, 4);
    struct EdgeCase {
        const char* name;
        TableRowProperties row;
        int32_t level, width;
        std::vector<int32_t> edges;
    } cases[] = {
        {"body row keeps its widths, shifted by the margin",
         TableRowFromTwips({0, 1440, 2880}),
         1,
         kBlockUnknown,
         {4, 100, 196}},
        {"nested row has no margin", TableRowFromTwips({0, 1440, 2880}), 2, 200, {0, 96, 192}},
        {"two boundaries on one pixel make a one-pixel cell",
         TableRowFromTwips({0, 1440, 1445, 2880}),
         2,
         200,
         {0, 96, 97, 192}},
        {"centred row wider than the view starts at 0",
         TableRowFromTwips({0, 300 * 15}, 1),
         1,
         kBlockUnknown,
         {0, 300}},
        {"centred row inside the view", TableRowFromTwips({0, 100 * 15}, 1), 2, 200, {50, 150}},
        {"right-justified body row keeps the margin at the right",
         TableRowFromTwips({0, 100 * 15}, 2),
         1,
         kBlockUnknown,
         {121, 221}},
        {"four 40-pixel cells squeezed into 150 lose 3, 3, 2, 2",
         TableRowFromTwips({0, 600, 1200, 1800, 2400}),
         2,
         150,
         {0, 37, 74, 112, 150}},
        {"descending boundaries keep every cell a pixel wide",
         TableRowFromTwips({1500, 600, 300}),
         2,
         200,
         {100, 101, 102}},
        {"the largest boundaries are pulled back into the view",
         TableRowFromTwips({32000, 32767}),
         1,
         kBlockUnknown,
         {174, 225}},
        {"a body row indented into the left margin starts at 0",
         TableRowFromTwips({-1500, 1440}),
         1,
         kBlockUnknown,
         {0, 196}},
        {"a nested row left of its cell starts at the cell's edge", TableRowFromTwips({-300, 1500}), 2, 200, {0, 120}},
        {"a body row left of the margin by less than the margin keeps its place",
         TableRowFromTwips({-45, 1440}),
         1,
         kBlockUnknown,
         {1, 100}},
        {"a width too small for the cells leaves one pixel each",
         TableRowFromTwips({0, 150, 300, 450}),
         2,
         1,
         {0, 1, 2, 3}},
    };
    for (const EdgeCase& c : cases)
        EXPECT_EQ(c.edges, TableEdges(world, c.row, c.level, c.width)) << c.name;

    // Cell counts outside 0..64 are clamped before boundaries and descriptors are read.
    struct CountCase {
        int16_t itcMac;
        int32_t count;
    } counts[] = {{0, 0}, {-1, 0}, {65, 64}, {32767, 64}, {64, 64}};
    for (const CountCase& c : counts) {
        TableRowProperties row{};
        for (int k = 0; k < 65; ++k)
            row.cellBoundaries[k] = int16_t(k * 150);
        row.itcMac = c.itcMac;
        EXPECT_EQ(c.count, RowCellCount(&row)) << c.itcMac;
        const std::vector<int32_t> edges = TableEdges(world, row, 2, 10000);
        EXPECT_EQ(size_t(c.count) + 1, edges.size()) << c.itcMac;
    }
    // Merge flags: only a cell that continues a merge (0x20 without 0x40) is marked.
    TableRowProperties merged = TableRowFromTwips({0, 150, 300, 450, 600});
    merged.cells[0].words[0] = 0x20;
    merged.cells[1].words[0] = 0x60;
    merged.cells[2].words[0] = 0x40;
    int32_t edges[5], heights[4];
    uint32_t flags[4];
    ASSERT_EQ(kQelOk, ComputeCellEdges(&merged, &world.canvasWorld.canvas, 2, 100, edges, heights, flags));
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 0, 0}), std::vector<uint32_t>(flags, flags + 4));
    EXPECT_EQ(wordViewErrIndexOutOfRange, ComputeCellEdges(&merged, nullptr, 2, 100, edges, heights, flags));
    EXPECT_EQ(wordViewErrIndexOutOfRange,
              ComputeCellEdges(&merged, &world.canvasWorld.canvas, 2, 100, nullptr, heights, flags));
}

TEST(TableRowGeometry, InsetsCellKindsAndRowsWithoutCells) {
    BlockWorld world;
    TableMetrics(world);
    ASSERT_TRUE(world.Load(
        TableStory({{{3, 2, 4, 5, 40, 40}, {"a", "b", "c", "d", "e", "f"}, {0, 0, 0, 0, 0, 0x20}}})));
    const uint32_t tableEnd = TableRows(world)[0].end;
    auto row = TableMakeRow(world, TableRows(world)[0], 200, &tableEnd);
    struct InsetCase {
        int32_t index, left, right;
        bool filler;
    } cases[] = {
        {0, 1, 1, true},  // 3 pixels: content 1
        {1, 1, 0, true},  // 2 pixels
        {2, 1, 1, true},  // 4 pixels: content 2
        {3, 2, 2, true},  // 5 pixels: content 1
        {4, 2, 2, false}, // 40 pixels: content 36
        {5, 2, 2, true},  // a merge continuation is always a filler
        {6, 0, 0, false}, // past the last cell
    };
    const std::vector<uint32_t>& ends = TableRows(world)[0].cellEnds;
    for (const InsetCase& c : cases) {
        EXPECT_EQ(c.left, row->LeftInset(c.index)) << c.index;
        EXPECT_EQ(c.right, row->RightInset(c.index)) << c.index;
        if (c.index >= 6)
            continue;
        DViewBlock* cell = nullptr;
        const uint32_t from = c.index == 0 ? row->start : ends[size_t(c.index) - 1];
        ASSERT_EQ(kQelOk, row->CreateCellBlock(&cell, c.index, from, ends[size_t(c.index)]));
        EXPECT_EQ(c.filler, dynamic_cast<DFillerBlock*>(cell) != nullptr) << c.index;
        EXPECT_EQ(row->edges[c.index] + c.left, cell->xOffset) << c.index;
        cell->DeletingDestructor(1);
    }
    EXPECT_EQ(6u, row->cellsCreated);
    EXPECT_EQ(0u, row->CellsHeld());
    // The manager's own paths make the cell that holds a position (the end-of-row mark: the last cell).
    for (uint32_t position : {row->start, ends[3] + 0, ends[5] - 1, row->end - 1}) {
        DViewBlock* cell = nullptr;
        ASSERT_EQ(kQelOk, row->CreateChildAt(&cell, position)) << position;
        EXPECT_LE(cell->start, std::min(position, row->end - 2)) << position;
        EXPECT_GT(cell->end, std::min(position, row->end - 2)) << position;
        ASSERT_EQ(kQelOk, row->PlaceChild(cell, 0, 0, kQelUnknown, 0));
        cell->DeletingDestructor(1);
    }
    DViewBlock* none = nullptr;
    EXPECT_EQ(wordViewErrIndexOutOfRange, row->CreateChildAt(&none, row->end));
    EXPECT_EQ(wordViewErrIndexOutOfRange, row->CreateCellBlock(&none, 6, 0, 1));
    EXPECT_EQ(wordViewErrIndexOutOfRange, row->CreateCellBlock(nullptr, 0, 0, 1));

    // A row without cells still has a width and can be made; it has no span.
    TestWordRow empty = TableRows(world)[0];
    empty.properties.itcMac = 0;
    auto bare = TableMakeRow(world, empty, kBlockUnknown, &tableEnd, true);
    EXPECT_EQ(1, bare->width);
    EXPECT_EQ(1, bare->GetKnownHeight());
    int32_t from = 0, to = 0;
    ASSERT_EQ(kQelOk, bare->GetCellSpan(&from, &to));
    EXPECT_EQ(kBlockUnknown, from);
    EXPECT_EQ(wordViewErrIndexOutOfRange, bare->CopyCellEdges(&from));
}

TEST(TableRowGeometry, HeightsComeFromTheTallestCellAndPositionsFromY) {
    BlockWorld world;
    TableMetrics(world);
    // 24 characters a line in a 150-pixel cell (144 of content): the second cell takes two lines.
    ASSERT_TRUE(world.Load(
        TableStory({{{60, 150}, {"one", "abcdefghij abcdefghij abcdefghij"}}, {{60, 150}, {"", ""}}})));
    const uint32_t tableEnd = TableRows(world)[1].end;
    auto row = TableMakeRow(world, TableRows(world)[0], 240, &tableEnd);
    EXPECT_EQ(6, row->RowHeightFromCellHeight(0));
    EXPECT_EQ(24, row->RowHeightFromCellHeight(20));
    int32_t h = 0;
    ASSERT_EQ(kQelOk, row->GetHeight(&h));
    EXPECT_EQ(24, h);
    EXPECT_EQ((std::vector<int32_t>{10, 20}), std::vector<int32_t>(row->heights, row->heights + 2));
    EXPECT_EQ(uint32_t(kCellHeightFinal), row->flags[1] & kCellHeightFinal);
    EXPECT_EQ(0u, row->CellsHeld());
    // Cleared entries are measured again; a bad index is refused.
    ASSERT_EQ(kQelOk, row->ClearCellHeight(1));
    EXPECT_EQ(wordViewErrIndexOutOfRange, row->ClearCellHeight(2));
    EXPECT_EQ(wordViewErrIndexOutOfRange, row->StoreCellHeight(0, nullptr));

    // Positions from y, clamped into the row: beyond its height the last pixel's position, not its start.
    const uint32_t n = row->end - row->start;
    struct YCase {
        int32_t y;
        uint32_t position;
    } ys[] = {{0, row->start},
              {12, row->start + 12 * n / 24},
              {23, row->start + 23 * n / 24},
              {24, row->start + 23 * n / 24},
              {500, row->start + 23 * n / 24},
              {-5, row->start}};
    for (const YCase& c : ys) {
        uint32_t position = 0;
        int32_t offset = 0;
        ASSERT_EQ(kQelOk, row->OffsetToPosition(c.y, &position, &offset)) << c.y;
        EXPECT_EQ(c.position, position) << c.y;
        EXPECT_EQ(c.y, offset);
    }
    uint32_t position = 0;
    EXPECT_EQ(wordViewErrIndexOutOfRange, row->OffsetToPosition(kBlockUnknown, &position, nullptr));
    auto unmeasured = TableMakeRow(world, TableRows(world)[1], 240, &tableEnd);
    EXPECT_EQ(wordViewErrIndexOutOfRange, unmeasured->OffsetToPosition(3, &position, nullptr));
    // A row of empty cells: one line each.
    ASSERT_EQ(kQelOk, unmeasured->GetHeight(&h));
    EXPECT_EQ(14, h);
}

TEST(TableRowDrawing, RulesLieAtTheEdgesAndGapsOverMergedCells) {
    BlockWorld world(240, 100);
    TableMetrics(world);
    world.canvasWorld.canvas.Screen()->rasterize = true;
    ASSERT_TRUE(world.Load(TableStory({{{40, 50, 30}, {"a", "b", "c"}, {0, 0x20, 0}, 0, false, 10}})));
    const FixedMetricCanvas* s = world.canvasWorld.canvas.Screen();
    const auto black = [&](int32_t x, int32_t y) { return s->PixelAt(x, y) == 0u; };
    struct DrawCase {
        const char* name;
        bool last;
        int32_t aboveFrom, aboveTo;
    } cases[] = {{"a middle row", false, kBlockUnknown, kBlockUnknown},
                 {"the table's last row", true, kBlockUnknown, kBlockUnknown},
                 {"below a wider row", false, 0, 200}};
    for (const DrawCase& c : cases) {
        const CanvasRect all{0, 0, 240, 100};
        ASSERT_EQ(kQelOk, world.canvasWorld.canvas.EraseRect(kTargetScreen, &all));
        const uint32_t tableEnd = c.last ? TableRows(world)[0].end : TableRows(world)[0].end + 1;
        auto row = TableMakeRow(world, TableRows(world)[0], kBlockUnknown, &tableEnd);
        int32_t h = 0;
        ASSERT_EQ(kQelOk, row->GetHeight(&h));
        ASSERT_EQ(14, h);
        const BlockPlacement p{0, 20, 240, 14, 0, 0, kQelUnknown, kBlockUnknown};
        ASSERT_EQ(kQelOk, row->SetRects(&p, &p));
        if (c.aboveFrom != kBlockUnknown) {
            ASSERT_EQ(kQelOk, row->SetAboveRowSpan(c.aboveFrom, c.aboveTo));
        }
        ASSERT_EQ(kQelOk, row->DrawEmptyArea(&all));
        // Edges 10, 50, 100, 130: vertical rules at 10, 50, 100 and at 129 (the last a pixel inside).
        for (int32_t x : {10, 50, 100, 129})
            EXPECT_TRUE(black(x, 27)) << c.name << " x " << x;
        for (int32_t x : {9, 11, 49, 51, 101, 130})
            EXPECT_FALSE(black(x, 27)) << c.name << " x " << x;
        // The top rule runs over the first and last cells but leaves a gap over the merge continuation.
        EXPECT_TRUE(black(30, 20)) << c.name;
        EXPECT_TRUE(black(115, 20)) << c.name;
        EXPECT_FALSE(black(75, 20)) << c.name;
        // Across the row above's span when that is wider.
        EXPECT_EQ(c.aboveFrom != kBlockUnknown, black(5, 20)) << c.name;
        EXPECT_EQ(c.aboveFrom != kBlockUnknown, black(180, 20)) << c.name;
        // Only the last row draws a bottom rule.
        EXPECT_EQ(c.last, black(30, 33)) << c.name;
        EXPECT_FALSE(black(30, 32)) << c.name;
        EXPECT_FALSE(black(30, 34)) << c.name;
    }
}

TEST(TableRowEdges, EdgeMovesStopAtTheRowAndCellsFollowTheBandBetweenThePaddings) {
    BlockWorld world(240, 320);
    TableMetrics(world);
    world.canvasWorld.canvas.metrics.referenceLineHeight = 10;
    // Two lines in the second cell: the row is 24 high, cells between y 2 and 22.
    ASSERT_TRUE(world.Load(
        TableStory({{{60, 150}, {"one", "abcdefghij abcdefghij abcdefghij"}}, {{60, 150}, {"x", "y"}}})));
    const uint32_t tableEnd = TableRows(world)[1].end;
    const auto place = [&](DRowBlock& row, int32_t contentY, int32_t h) {
        const BlockPlacement p{0, 50, 240, h, 0, contentY, kQelUnknown, kBlockUnknown};
        EXPECT_EQ(kQelOk, row.SetRects(&p, &p));
        EXPECT_EQ(kQelOk, row.SyncCells(false));
    };
    // Growing the top of a view that starts 1 pixel into the top padding by 10 moves it by 1, no cell grows.
    {
        auto row = TableMakeRow(world, TableRows(world)[0], 240, &tableEnd);
        int32_t h = 0;
        ASSERT_EQ(kQelOk, row->GetHeight(&h));
        ASSERT_EQ(24, h);
        place(*row, 1, 10);
        ASSERT_EQ(2u, row->children.count);
        const int32_t cellHeight = row->children.items[0]->screen.height;
        int32_t delta = -10;
        ASSERT_EQ(kQelOk, row->Resize(kEdgeTop, &delta, -10));
        EXPECT_EQ(-1, delta);
        EXPECT_EQ(0, row->screen.contentY);
        EXPECT_EQ(49, row->screen.top);
        EXPECT_EQ(cellHeight, row->children.items[0]->screen.height);
    }
    // Scrolled so that only the bottom padding shows, the row has no cells; scrolled back, they return.
    {
        auto row = TableMakeRow(world, TableRows(world)[0], 240, &tableEnd);
        place(*row, 0, 24);
        ASSERT_EQ(2u, row->children.count);
        int32_t delta = 22;
        ASSERT_EQ(kQelOk, row->Resize(kEdgeTop, &delta, 22));
        EXPECT_EQ(22, delta);
        EXPECT_EQ(0u, row->children.count);
        delta = -12;
        ASSERT_EQ(kQelOk, row->Resize(kEdgeTop, &delta, -12));
        EXPECT_EQ(2u, row->children.count);
        // All shown cells end on the same line, above the bottom padding.
        for (uint32_t i = 0; i < row->children.count; ++i) {
            const DViewBlock* cell = row->children.items[i];
            EXPECT_EQ(row->screen.top + row->screen.height - 2, cell->screen.top + cell->screen.height) << i;
        }
        // Growing the bottom stops at the row's end.
        delta = 40;
        ASSERT_EQ(kQelOk, row->Resize(kEdgeBottom, &delta, 40));
        EXPECT_EQ(0, delta);
    }
    // Scroll limits: the table's last row keeps a reference line in view unless the scroll is of kind 2.
    struct ScrollCase {
        const char* name;
        uint32_t rowIndex, kind;
        int32_t contentY, height, delta, allowed;
    } cases[] = {
        {"a middle row lets the whole delta go", 0, 0, 0, 24, 30, 30},
        {"the last row keeps a reference line", 1, 0, 0, 14, 30, 4},
        {"kind 2 runs to the row's end", 1, 2, 0, 5, 30, 9},
        {"upwards to the row's top", 0, 0, 7, 10, -30, -7},
    };
    for (const ScrollCase& c : cases) {
        auto row = TableMakeRow(world, TableRows(world)[c.rowIndex], 240, &tableEnd);
        place(*row, c.contentY, c.height);
        int32_t allowed = 0;
        uint8_t flag = 0;
        ASSERT_EQ(kQelOk, row->Scroll(c.kind, 1, c.delta, &allowed, &flag)) << c.name;
        EXPECT_EQ(c.allowed, allowed) << c.name;
    }
    // Sideways: a body row wider than the window scrolls to its right edge and back to 0, no further.
    auto wide = TableMakeRow(world, TableRows(world)[0], kBlockUnknown, &tableEnd);
    place(*wide, 0, 24);
    int32_t allowed = 0;
    ASSERT_EQ(kQelOk, wide->Scroll(0, 0, -5, &allowed, nullptr));
    EXPECT_EQ(0, allowed);
    const BlockPlacement narrow{0, 50, 100, 24, 0, 0, kQelUnknown, kBlockUnknown};
    ASSERT_EQ(kQelOk, wide->SetRects(&narrow, &narrow));
    ASSERT_EQ(kQelOk, wide->Scroll(0, 0, 500, &allowed, nullptr));
    EXPECT_EQ(110, allowed);
}

}  // namespace scribon
