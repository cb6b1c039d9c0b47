// The caret and the pen in table rows: moves between cells and rows, the cell under the desired x, whole-cell
// drags, the pen refused in a cell covered by a merged cell (and taken by the cell above), the end-of-row
// mark that never holds the caret, and selections extended from outside the table by whole rows.
#include "TableTestWorld.h"

#include "word/layout/blocks/DTableBlock.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

struct CaretPane {
    explicit CaretPane(const std::string& source) : world(240, 320), pane(world) {
        TableMetrics(world);
        loaded = world.Load(source);
        if (loaded)
            loaded = pane.Attach() == kQelOk;
    }
    DTableBlock* Table() const { return dynamic_cast<DTableBlock*>(pane.manager->children.items[1]); }
    DRowBlock* Row(uint32_t i) const { return dynamic_cast<DRowBlock*>(Table()->children.items[i]); }
    void Caret(uint32_t position) {
        world.model.SetSelection(0, {{position, position}});
        world.selection = ViewSelectionState{};
        world.selection.first = world.selection.second = position;
    }
    CpRange Selection(uint32_t* countOut = nullptr) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        EXPECT_EQ(kQelOk, world.model.GetSelection(0, &count, &ranges));
        if (countOut)
            *countOut = count;
        return count ? ranges[count - 1] : CpRange{kQelUnknown, kQelUnknown};
    }
    // A key at the pane: the root manager's move.
    uint8_t Key(uint32_t direction, uint32_t keys = 0) {
        uint8_t handled = 0;
        int32_t remainder = 0;
        EXPECT_EQ(kQelOk, pane.manager->MoveCaret(direction, keys, &handled, &remainder));
        return handled;
    }
    BlockWorld world;
    ManagerPane pane;
    bool loaded = false;
};

// Three rows of three cells: "aaaa" "bbbb" "cccc" in each, the middle cell of the last row covered by the
// merged cell above it.
std::string CaretStory() {
    return TableStory({{{70, 70, 70}, {"aaaa", "bbbb", "cccc"}, {0, 0x60, 0}},
                       {{70, 70, 70}, {"dddd", "eeee", "ffff"}, {0, 0x20, 0}},
                       {{70, 70, 70}, {"gggg", "hhhh", "iiii"}}});
}

} // namespace

TEST(TableRowCaret, MovesGoToTheNextCellAndRowAndNeverRestOnTheEndMark) {
    CaretPane p(CaretStory());
    ASSERT_TRUE(p.loaded) << p.world.model.parseError;
    const std::vector<TestWordRow>& rows = TableRows(p.world);
    const TestWordRow& r0 = rows[0];
    struct MoveCase {
        const char* name;
        uint32_t from, direction, keys;
        uint32_t to;
        bool handled;
    } cases[] = {
        // Right at the end of a cell's text moves into the next cell.
        {"right into the next cell", r0.cellEnds[0] - 1, kMoveRight, 0, r0.cellEnds[0], true},
        {"left into the cell before", r0.cellEnds[0], kMoveLeft, 0, r0.cellEnds[0] - 1, true},
        // Right at the end of the last cell leaves the row: the next row's first cell.
        {"right past the last cell", r0.cellEnds[2] - 1, kMoveRight, 0, rows[1].start, true},
        // Down from a cell's only line: the next row, in the cell under the desired x (the same column).
        {"down into the row below", r0.cellEnds[0] - 3, kMoveDown, 0, rows[1].cellEnds[0] - 3, true},
        // Down from the merged cell passes the cell it covers: the row after, in the same column.
        {"down past a covered cell", r0.cellEnds[1] - 3, kMoveDown, 0, rows[2].cellEnds[1] - 3, true},
        {"up into the row above", rows[1].cellEnds[2] - 2, kMoveUp, 0, r0.cellEnds[2] - 2, true},
    };
    for (const MoveCase& c : cases) {
        p.Caret(c.from);
        // The desired x of the column of the position's cell, as a tap there would leave it.
        EXPECT_EQ(c.handled, p.Key(c.direction, c.keys) != 0) << c.name;
        const CpRange now = p.Selection();
        EXPECT_EQ(c.to, now.end) << c.name;
        EXPECT_EQ(now.start, now.end) << c.name;
    }
    // The end-of-row mark is never the focus: a caret there moves as from the character before it.
    DRowBlock* row = p.Row(0);
    ASSERT_NE(nullptr, row);
    p.Caret(r0.end - 1);
    CpRange range{};
    uint32_t focus = 0;
    ASSERT_EQ(kQelOk, row->GetSelectionRange(kMoveRight, 0, &range, &focus));
    EXPECT_EQ(r0.end - 2, focus);
    EXPECT_EQ(r0.end - 2, row->GetRangeAnchor(CpRange{r0.end - 1, r0.end - 1}, 0));
    // Shift+right at the end of a cell tries only that cell and is not handled by the row.
    p.Caret(r0.cellEnds[0] - 1);
    uint8_t handled = 1;
    int32_t remainder = 0;
    ASSERT_EQ(kQelOk, row->MoveCaret(kMoveRight, kKeyExtend, &handled, &remainder));
    // The cell takes the move to its own mark: the selection still lies in that cell.
    const CpRange extended = p.Selection();
    EXPECT_GE(std::min(extended.start, extended.end), r0.start);
    EXPECT_LE(std::max(extended.start, extended.end), r0.cellEnds[0]);
}

TEST(TableRowCaret, EnteringARowPicksTheCellUnderTheDesiredXOrTheRowsMiddle) {
    CaretPane p(CaretStory());
    ASSERT_TRUE(p.loaded);
    DRowBlock* row = p.Row(1);
    struct XCase {
        int32_t desiredX;
        int32_t cell;
    } cases[] = {{kBlockUnknown, 1}, {5, 0}, {69, 0}, {70, 1}, {209, 2}, {500, 2}};
    for (const XCase& c : cases) {
        p.world.selection.desiredX = c.desiredX;
        EXPECT_EQ(c.cell, row->GetCellForDesiredX()) << c.desiredX;
    }
    // An unknown desired x becomes the middle of the row.
    p.world.selection.desiredX = kBlockUnknown;
    (void)row->GetCellForDesiredX();
    EXPECT_EQ(105, p.world.selection.desiredX);
}

TEST(TableRowPen, DragsSelectWholeCellsAndMergedCellsPassThePenUp) {
    CaretPane p(CaretStory());
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& rows = TableRows(p.world);
    DRowBlock* row0 = p.Row(0);
    DRowBlock* row1 = p.Row(1);
    ASSERT_NE(nullptr, row1);
    // A tap in the first cell places the caret there.
    const CanvasPoint inFirst{10, row0->screen.top + 6};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &inFirst, &handled));
    const CpRange tapped = p.Selection();
    EXPECT_GE(tapped.end, rows[0].start);
    EXPECT_LT(tapped.end, rows[0].cellEnds[0]);
    // Dragging into the right neighbour selects both cells whole, as one range.
    const CanvasPoint inSecond{100, row0->screen.top + 6};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &inSecond, &handled));
    EXPECT_EQ(1, handled);
    uint32_t count = 0;
    CpRange both = p.Selection(&count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(rows[0].start, both.start);
    EXPECT_EQ(rows[0].cellEnds[1], both.end);
    EXPECT_EQ(0, p.world.selection.level); // a cell selection is under way at the table's level − 1
    // Back in the first cell the drag is the cell's: a text selection inside it.
    const CanvasPoint back{20, row0->screen.top + 6};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &back, &handled));
    both = p.Selection();
    EXPECT_LE(std::max(both.start, both.end), rows[0].cellEnds[0]);

    // The row refuses a tap in the covered cell; the table gives it to the merged cell above.
    const CanvasPoint covered{100, row1->screen.top + 6};
    EXPECT_EQ(wordViewErrCellCovered, row1->OnPenDown(0, 1, 0, &covered, &handled));
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &covered, &handled));
    const CpRange above = p.Selection();
    EXPECT_GE(above.end, rows[0].cellEnds[0]);
    EXPECT_LT(above.end, rows[0].cellEnds[1]);
    // With no row above to take it, the table answers the refusal.
    DTableBlock* table = p.Table();
    EXPECT_EQ(wordViewErrCellCovered, table->PenDownAboveMergedCell(table->start, 1, 0, &covered, &handled));
}

TEST(TableKeys, ExtendingFromOutsideTakesWholeRowsAndSkipsHiddenOnes) {
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 5; ++r)
        rows.push_back({{60, 60}, {"x" + std::to_string(r), "y"}, {}, 0, r == 2});
    CaretPane p(TableStory(rows));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& model = TableRows(p.world);
    DTableBlock* table = p.Table();
    ASSERT_NE(nullptr, table);
    // The anchor above the table: each shift+down takes the next shown row whole, passing the hidden one.
    p.world.model.SetSelection(0, {{2, model[0].start}});
    p.world.selection.first = 2;
    const uint32_t expected[] = {model[0].end, model[1].end, model[3].end, model[4].end};
    for (uint32_t want : expected) {
        uint8_t handled = 0;
        int32_t remainder = 0;
        ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
        EXPECT_EQ(1, handled);
        EXPECT_EQ(2, remainder);
        EXPECT_EQ(want, p.Selection().end);
    }
    // At the table's end there is no row left: not handled.
    uint8_t handled = 1;
    int32_t remainder = 0;
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
    EXPECT_EQ(0, handled);
    // Backwards from the end, again passing the hidden row.
    const uint32_t back[] = {model[4].start, model[3].start, model[1].start};
    for (uint32_t want : back) {
        ASSERT_EQ(kQelOk, table->MoveCaret(kMoveUp, kKeyExtend, &handled, &remainder));
        EXPECT_EQ(want, p.Selection().end);
    }
    // A model answer that does not move the walk ends it with an error, not a hang.
    p.world.model.SetSelection(0, {{2, model[3].start}});
    p.world.model.Story(0).rows[1].start = p.world.model.Story(0).rows[1].end; // row 2 now holds nothing
    EXPECT_NE(kQelOk, table->MoveCaret(kMoveUp, kKeyExtend, &handled, &remainder));

    p.world.model.Story(0).rows[1].start = model[0].end;
    // A selection leaving the table covers the anchor's row from its start (or to its end).
    DViewBlock* after = p.pane.manager->children.items[2];
    uint32_t anchor = model[3].start + 1;
    ASSERT_EQ(kQelOk, table->GetCaretPosition(&anchor, after));
    EXPECT_EQ(model[3].start, anchor);
    DViewBlock* before = p.pane.manager->children.items[0];
    anchor = model[3].start + 1;
    ASSERT_EQ(kQelOk, table->GetCaretPosition(&anchor, before));
    EXPECT_EQ(model[3].end, anchor);
}

TEST(TablePen, DragsAcrossRowsSelectRectanglesOfCells) {
    CaretPane p(TableStory({{{70, 70, 70}, {"aaaa", "bbbb", "cccc"}},
                            {{70, 70, 70}, {"dddd", "eeee", "ffff"}},
                            {{70, 70, 70}, {"gggg", "hhhh", "iiii"}},
                            {{70, 70, 70}, {"jjjj", "kkkk", "llll"}}}));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& rows = TableRows(p.world);
    DTableBlock* table = p.Table();
    const auto rowTop = [&](uint32_t i) { return table->children.items[i]->screen.top + 6; };
    // From the first row's first cell to the third row's second cell: three ranges of two cells each.
    const CanvasPoint down{10, rowTop(0)};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &down, &handled));
    const CanvasPoint far{100, rowTop(2)};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &far, &handled));
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(3u, count);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].start, ranges[i].start) << i;
        EXPECT_EQ(rows[i].cellEnds[1], ranges[i].end) << i;
    }
    EXPECT_EQ(0, p.world.selection.level);
    // Back into the anchor's row the drag is the row's: its cells, one range.
    const CanvasPoint back{150, rowTop(0)};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &back, &handled));
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(rows[0].start, ranges[0].start);
    EXPECT_EQ(rows[0].cellEnds[2], ranges[0].end);
    // Upwards and leftwards from the last row: ranges run backwards, from the anchor's row up.
    const CanvasPoint low{150, rowTop(3)};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &low, &handled));
    const CanvasPoint high{80, rowTop(1)};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &high, &handled));
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(3u, count);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[3 - i].cellEnds[2], ranges[i].start) << i;
        EXPECT_EQ(rows[3 - i].cellEnds[0], ranges[i].end) << i;
    }

    // With the anchor above the table, dragging into it selects whole rows to the end of the row under the
    // pen.
    const CanvasPoint above{10, 3};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &above, &handled));
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &far, &handled));
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(rows[2].end, ranges[0].end);
}

TEST(TableKeys, ShiftArrowsSelectCellsAcrossRowsAndEndOverCoveredCells) {
    std::vector<TableRowSpec> rows = {{{70, 70, 70}, {"aaaa", "bbbb", "cccc"}},
                                      {{70, 70, 70}, {"dddd", "eeee", "ffff"}, {}, 0, true},
                                      {{70, 70, 70}, {"gggg", "hhhh", "iiii"}},
                                      {{70, 70, 70}, {"jjjj", "kkkk", "llll"}, {0, 0x20, 0x20}}};
    CaretPane p(TableStory(rows));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& model = TableRows(p.world);
    DTableBlock* table = p.Table();
    uint8_t handled = 0;
    int32_t remainder = 0;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;

    // Shift+right at the end of the last cell continues down to the next shown row, passing the hidden one.
    p.Caret(model[0].cellEnds[2] - 1);
    p.world.selection.level = 1;
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveRight, kKeyExtend, &handled, &remainder));
    EXPECT_EQ(1, handled);
    EXPECT_EQ(2, remainder);
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(model[0].cellEnds[1], ranges[0].start);
    EXPECT_EQ(model[2].cellEnds[1], ranges[2].start); // the last column of the row below the hidden one
    EXPECT_EQ(model[2].cellEnds[2], ranges[2].end);
    EXPECT_EQ(0, p.world.selection.level);

    // Shift+left from there narrows back to one column ... and shift+up returns to the first row.
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveUp, kKeyExtend, &handled, &remainder));
    EXPECT_EQ(1, handled);
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    EXPECT_EQ(1u, count);

    // Shift+down from a cell's only line selects cells down to the next shown row.
    p.Caret(model[0].start + 1);
    p.world.selection.level = 1;
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
    EXPECT_EQ(1, handled);
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(model[2].start, ranges[2].start);
    EXPECT_EQ(model[2].cellEnds[0], ranges[2].end);

    // A left step that cannot move (several ranges, an empty moving range) in a covered cell ends: the
    // selection stays and the move counts as handled.
    const uint32_t inCovered = model[3].cellEnds[1] + 1;
    p.world.model.SetSelection(0, {{model[2].start, model[2].cellEnds[0]}, {inCovered, inCovered}});
    p.world.selection.first = model[2].start;
    p.world.selection.level = 0;
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveLeft, kKeyExtend, &handled, &remainder));
    EXPECT_EQ(1, handled);
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(inCovered, ranges[1].end);
}

TEST(TableKeys, SelectionEndsSetByTheTableNeverFallInsideAField) {
    CaretPane p(TableStory({{{70, 70}, {"aaaa", "bbbb"}}}));
    ASSERT_TRUE(p.loaded);
    DTableBlock* table = p.Table();
    const TestWordRow& row = TableRows(p.world)[0];
    p.world.model.SetSelection(0, {{2, 2}});
    // Positions in plain text stay where they are; the model's answer covers the whole table then.
    struct SnapCase {
        uint32_t position;
        bool forward;
        uint32_t snapped;
    } cases[] = {{row.start + 1, true, row.start + 1}, {row.end, true, row.end}};
    for (const SnapCase& c : cases) {
        ASSERT_EQ(kQelOk, table->SetSelectionEnd(c.position, 2, c.forward));
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
        EXPECT_EQ(c.snapped, ranges[0].end) << c.position;
        EXPECT_EQ(2u, ranges[0].start);
    }
    EXPECT_EQ(1, table->fieldPlain);
    EXPECT_EQ(table->start, table->fieldStart);
    EXPECT_EQ(table->end + 1, table->fieldEnd);
    // A field: the cache holds its range; positions inside go to its end forward, its start backward.
    table->fieldStart = row.start + 2;
    table->fieldEnd = row.start + 5;
    table->fieldPlain = 0;
    uint32_t position = row.start + 3;
    ASSERT_EQ(kQelOk, table->SnapOutOfField(&position, true));
    EXPECT_EQ(row.start + 5, position);
    position = row.start + 3;
    ASSERT_EQ(kQelOk, table->SnapOutOfField(&position, false));
    EXPECT_EQ(row.start + 2, position);
    // The cache moves with the table's positions.
    ASSERT_EQ(kQelOk, table->ShiftPositions(4));
    EXPECT_EQ(row.start + 6, table->fieldStart);
    EXPECT_EQ(row.start + 9, table->fieldEnd);
}

TEST(TableRowReveal, AShownOrHiddenCellAsksForTheScrollThatShowsIt) {
    CaretPane p(TableStory({{{150, 150, 150}, {"aaaa", "bbbb", "cccc"}}}));
    ASSERT_TRUE(p.loaded);
    const TestWordRow& row = TableRows(p.world)[0];
    DRowBlock* shown = p.Row(0);
    ASSERT_NE(nullptr, shown);
    struct RevealCase {
        const char* name;
        int32_t contentX;
        uint32_t position;
        int32_t scroll;
    } cases[] = {
        // The third cell's content [302, 448) lies right of the 240-pixel window: shown whole at its right.
        {"right of the window", 0, row.cellEnds[1] + 1, 208},
        // The first cell's content [2, 148) lies left of a window from 300: its left edge comes to the left.
        {"left of the window", 300, row.start + 1, -298},
        {"already in view", 0, row.start + 1, 0},
    };
    for (const RevealCase& c : cases) {
        ASSERT_EQ(kQelOk, p.pane.manager->ScrollToX(c.contentX)) << c.name;
        DRowBlock* r = p.Row(0);
        p.Caret(c.position);
        HorizontalReveal record{0, 0, 240};
        ASSERT_EQ(kQelOk, r->GetHorizontalReveal(c.position, c.position, 0, 0, 0, &record)) << c.name;
        EXPECT_EQ(c.scroll, record.scroll) << c.name;
    }
    (void)shown;
    // A selection across cells is revealed by the anchor's cell (with its rule).
    ASSERT_EQ(kQelOk, p.pane.manager->ScrollToX(0));
    HorizontalReveal record{0, 0, 240};
    ASSERT_EQ(kQelOk, p.Row(0)->GetHorizontalReveal(row.start, row.cellEnds[2], 1, 0, 0, &record));
    EXPECT_EQ(450 - 240, record.scroll);
}

TEST(TableRowReveal, ASelectionAcrossCellsIsShownWhenTheRowAndItsCellsAre) {
    CaretPane p(
        TableStory({{{100, 100, 100}, {"aaaa", "bbbb", "cccc"}}, {{100, 100, 100}, {"d", "e", "f"}}}));
    ASSERT_TRUE(p.loaded);
    const TestWordRow& row = TableRows(p.world)[0];
    struct VisibilityCase {
        const char* name;
        int32_t contentX;
        uint32_t from, to;
        uint32_t result;
    } cases[] = {
        {"two cells in view", 0, row.start, row.cellEnds[1], 0},
        {"a range reaching a cell right of the window", 0, row.start, row.cellEnds[2], 2},
        {"inside one cell: the cell decides", 0, row.start, row.start + 2, 0},
    };
    for (const VisibilityCase& c : cases) {
        ASSERT_EQ(kQelOk, p.pane.manager->ScrollToX(c.contentX)) << c.name;
        const RevealRequest request{1, 0, 2};
        uint32_t result = 9;
        ASSERT_EQ(kQelOk, p.Row(0)->GetSelectionVisibility(c.from, c.to, &request, 240, 320, &result))
            << c.name;
        EXPECT_EQ(c.result, result) << c.name;
    }
    // A row shown whole: its top is in view and nothing of it or its cells lies below the view.
    DRowBlock* first = p.Row(0);
    EXPECT_FALSE(first->IsTopHidden());
    EXPECT_FALSE(first->ExtendsBelowView());
    EXPECT_FALSE(first->CellsExtendBelowView());
}

TEST(TablePen, DraggingOutOfTheTableTakesTheAnchorsRowWhole) {
    CaretPane p(TableStory({{{70, 70, 70}, {"aaaa", "bbbb", "cccc"}},
                            {{70, 70, 70}, {"dddd", "eeee", "ffff"}},
                            {{70, 70, 70}, {"gggg", "hhhh", "iiii"}}}));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& rows = TableRows(p.world);
    DTableBlock* table = p.Table();
    ASSERT_NE(nullptr, table);
    const auto rowTop = [&](uint32_t i) { return table->children.items[i]->screen.top + 6; };
    const int32_t below = table->screen.top + table->screen.height + 4;
    struct DragCase {
        const char* name;
        uint32_t row;
        int32_t toY;
        bool downward;
    } cases[] = {
        {"from the middle row down into the paragraph below", 1, below, true},
        {"from the first row down into the paragraph below", 0, below, true},
        {"from the middle row up into the paragraph above", 1, 3, false},
        {"from the last row up into the paragraph above", 2, 3, false},
    };
    for (const DragCase& c : cases) {
        uint8_t handled = 0;
        const CanvasPoint down{100, rowTop(c.row)};
        ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &down, &handled)) << c.name;
        const CanvasPoint out{30, c.toY};
        ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &out, &handled)) << c.name;
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges)) << c.name;
        ASSERT_EQ(1u, count) << c.name;
        const uint32_t low = std::min(ranges[0].start, ranges[0].end);
        const uint32_t high = std::max(ranges[0].start, ranges[0].end);
        if (c.downward) {
            EXPECT_EQ(rows[c.row].start, low) << c.name << ": the anchor's row from its start";
            EXPECT_GE(high, table->end) << c.name;
        } else {
            EXPECT_EQ(rows[c.row].end, high) << c.name << ": the anchor's row to its end";
            EXPECT_LT(low, table->start) << c.name;
        }
    }
}

// A cell selection growing one row at a time keeps the rows it has: each step asks the model about the new
// row only, however many rows are selected, and the ranges equal those of a selection made in one go. A
// step that leaves the columns, or goes back, gives the same ranges as a fresh one.
TEST(TableKeys, GrowingACellSelectionAsksOnlyForTheNewRows) {
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 60; ++r)
        rows.push_back({{70, 70, 70}, {"a" + std::to_string(r), "b", "c"}});
    CaretPane p(TableStory(rows));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& model = TableRows(p.world);
    DTableBlock* table = p.Table();
    uint8_t handled = 0;
    int32_t remainder = 0;
    // The ranges expected: rows first..last, cells from..to, each running forward.
    const auto expect = [&](uint32_t firstRow, uint32_t lastRow, uint32_t from, uint32_t to,
                            const std::string& what) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges)) << what;
        ASSERT_EQ(lastRow - firstRow + 1, count) << what;
        for (uint32_t i = 0; i < count; ++i) {
            const TestWordRow& row = model[firstRow + i];
            EXPECT_EQ(from == 0 ? row.start : row.cellEnds[from - 1], ranges[i].start)
                << what << " row " << i;
            EXPECT_EQ(row.cellEnds[to], ranges[i].end) << what << " row " << i;
        }
    };
    const auto queries = [&]() {
        return p.world.model.counters.getTableRow + p.world.model.counters.getTableCell;
    };
    p.Caret(model[0].cellEnds[0] + 1);
    p.world.selection.level = 1;
    uint64_t most = 0;
    for (uint32_t step = 1; step <= 50; ++step) {
        const uint64_t before = queries();
        ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder)) << step;
        EXPECT_EQ(1, handled) << step;
        if (step > 1)
            most = std::max(most, queries() - before);
        expect(0, step, 1, 1, "down " + std::to_string(step));
    }
    // Remaking the 50 rows would ask about every cell of each (over 200 questions).
    EXPECT_LT(most, 40u) << "a step asks about the rows already selected";
    // Back up: the rows below go, the others stay.
    for (uint32_t step = 1; step <= 5; ++step) {
        const uint64_t before = queries();
        ASSERT_EQ(kQelOk, table->MoveCaret(kMoveUp, kKeyExtend, &handled, &remainder)) << step;
        EXPECT_LT(queries() - before, 40u) << "up " << step;
        expect(0, 50 - step, 1, 1, "up " + std::to_string(step));
    }
    // A step under another column: every row is made again, as a fresh selection would have it.
    const DRowBlock* first = p.Row(0);
    ASSERT_NE(nullptr, first);
    p.world.selection.desiredX = table->xOffset + first->edges[3] - 5;
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
    expect(0, 46, 1, 2, "down under the third column");
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
    expect(0, 47, 1, 2, "and down again");
    // All the way back to the anchor's row: one range, the anchor's cell and the one beside it.
    for (int step = 0; step < 47; ++step)
        ASSERT_EQ(kQelOk, table->MoveCaret(kMoveUp, kKeyExtend, &handled, &remainder)) << step;
    expect(0, 0, 1, 2, "back to the first row");
}

// The pen dragged down a column keeps the rows it has selected; out of the column, every row is made again.
TEST(TablePen, DraggingDownAColumnKeepsTheRowsSelected) {
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 18; ++r)
        rows.push_back({{70, 70, 70}, {"a" + std::to_string(r), "b", "c"}});
    CaretPane p(TableStory(rows));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& model = TableRows(p.world);
    DTableBlock* table = p.Table();
    ASSERT_GE(table->children.count, 16u);
    const auto rowY = [&](uint32_t i) { return table->children.items[i]->screen.top + 6; };
    uint8_t handled = 0;
    const CanvasPoint down{10, rowY(0)};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenDown(0, 1, 0, &down, &handled));
    uint64_t most = 0;
    for (uint32_t r = 1; r < 16; ++r) {
        const uint64_t before = p.world.model.counters.getTableCell;
        const CanvasPoint move{20 + int32_t(r), rowY(r)};
        ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &move, &handled)) << r;
        if (r > 2)
            most = std::max(most, p.world.model.counters.getTableCell - before);
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
        ASSERT_EQ(r + 1, count) << r;
        for (uint32_t i = 0; i <= r; ++i) {
            EXPECT_EQ(model[i].start, ranges[i].start) << r << " row " << i;
            EXPECT_EQ(model[i].cellEnds[0], ranges[i].end) << r << " row " << i;
        }
    }
    EXPECT_LT(most, 12u) << "a move asks about the rows already selected";
    // Into the third column: two rows more, and every row covers the three cells.
    const CanvasPoint wide{180, rowY(15)};
    ASSERT_EQ(kQelOk, p.pane.manager->OnPenMove(0, 1, 0, &wide, &handled));
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(16u, count);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(model[i].start, ranges[i].start) << i;
        EXPECT_EQ(model[i].cellEnds[2], ranges[i].end) << i;
    }
}

// Shift+left and shift+right on a selection of whole cells running forward take the next column on the
// moving side: the moving end lies in the last selected cell, not at the next cell's start.
TEST(TableKeys, SideSelectionStepsFromWholeCellsTakeTheNextColumn) {
    CaretPane p(TableStory({{{70, 70, 70}, {"aaaa", "bbbb", "cccc"}},
                            {{70, 70, 70}, {"dddd", "eeee", "ffff"}},
                            {{70, 70, 70}, {"gggg", "hhhh", "iiii"}}}));
    ASSERT_TRUE(p.loaded);
    const std::vector<TestWordRow>& model = TableRows(p.world);
    DTableBlock* table = p.Table();
    uint8_t handled = 0;
    int32_t remainder = 0;
    // The middle column of the first two rows, the anchor in the first row.
    p.Caret(model[0].cellEnds[0] + 1);
    p.world.selection.level = 1;
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
    const auto expect = [&](uint32_t from, uint32_t to, const char* what) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, p.world.model.GetSelection(0, &count, &ranges)) << what;
        ASSERT_EQ(2u, count) << what;
        for (uint32_t r = 0; r < 2; ++r) {
            const uint32_t lo = std::min(ranges[r].start, ranges[r].end),
                           hi = std::max(ranges[r].start, ranges[r].end);
            EXPECT_EQ(from == 0 ? model[r].start : model[r].cellEnds[from - 1], lo) << what << " row " << r;
            EXPECT_EQ(model[r].cellEnds[to], hi) << what << " row " << r;
        }
    };
    expect(1, 1, "the middle column");
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveRight, kKeyExtend, &handled, &remainder));
    EXPECT_EQ(1, handled);
    EXPECT_EQ(1, remainder);
    expect(1, 2, "shift+right takes the third column");
    ASSERT_EQ(kQelOk, table->MoveCaret(kMoveLeft, kKeyExtend, &handled, &remainder));
    expect(1, 1, "shift+left gives it back");
}

}  // namespace scribon
