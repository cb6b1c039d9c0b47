// Scrolling the table view on a sheet of 50-pixel columns and 15-pixel rows (72 dpi, a 240 × 320
// view: the main pane's cells are 216 × 305 pixels).
#include "sheet/app/tests/TlyTableTestSupport.h"

namespace {

struct TlyScrollWorld : TlyTestWorld {
    TlyScrollWorld() : TlyTestWorld(240, 320) {
        M()->defaultRowHeight = 300;
        for (uint32_t c = 0; c < 256; ++c) ColumnWidth(c, 1000);
        table.RecomputeExtents();
    }
    int32_t X() { return table.MainPane().scrollX; }
    int32_t Y() { return table.MainPane().scrollY; }
    void WindowTopLeft(uint16_t* top, uint16_t* left) {
        uint8_t window[kWindowSettingsSize];
        ASSERT_EQ(SheetGetWindowSettings(S(), window), kQelOk);
        *top = uint16_t(window[2] | window[3] << 8);
        *left = uint16_t(window[4] | window[5] << 8);
    }
};

} // namespace

TEST(TlyTableScroll, ClampedAtTheSheetsEdges) {
    TlyScrollWorld w;
    EXPECT_EQ(w.table.metrics.sheetWidth, 256 * 50);
    EXPECT_EQ(w.table.metrics.sheetHeight, 65536 * 15);
    ASSERT_EQ(w.table.ScrollTo(1 << 30, 1 << 30), kQelOk);
    EXPECT_EQ(w.X(), 256 * 50 - 216);
    EXPECT_EQ(w.Y(), 65536 * 15 - 305);
    uint16_t top = 0, left = 0;
    w.WindowTopLeft(&top, &left);
    EXPECT_EQ(top, (65536 * 15 - 305) / 15);
    EXPECT_EQ(left, (256 * 50 - 216) / 50);
    EXPECT_EQ(w.vertical.position, 65536 * 15 - 305);
    ASSERT_EQ(w.table.ScrollTo(-50, -50), kQelOk);
    EXPECT_EQ(w.X(), 0);
    EXPECT_EQ(w.Y(), 0);
    // The scroll commands end at the edges too.
    for (uint32_t kind : {0u, 2u, 4u, 6u, 8u}) w.table.Scroll(kind, 0);
    EXPECT_EQ(w.X(), 0);
    EXPECT_EQ(w.Y(), 0);
}

TEST(TlyTableScroll, FrozenRowsAreNeverShownInTheLowerPane) {
    TlyScrollWorld w;
    w.Freeze(0, 3);
    EXPECT_EQ(w.Y(), 45);
    for (int i = 0; i < 3; ++i) w.table.Scroll(0, 0);
    w.table.Scroll(4, 0);
    w.table.Scroll(8, 0);
    EXPECT_EQ(w.Y(), 45);
    w.table.Scroll(1, 0);
    EXPECT_EQ(w.Y(), 50);
    w.table.Scroll(11, 0); // the bar's position counts from the frozen height
    EXPECT_EQ(w.Y(), 45);
    EXPECT_EQ(w.table.panes[3].scrollY, 0) << "the upper pane keeps its rows";
}

TEST(TlyTableScroll, PageAndRowSteps) {
    TlyScrollWorld w;
    w.RowHeight(5, 12000); // 600 pixels: 75 .. 675
    w.table.RecomputeExtents();
    ASSERT_EQ(w.table.ScrollTo(0, 175), kQelOk);
    EXPECT_EQ(w.table.GetPageScrollDistance(1), 500);
    w.table.Scroll(5, 0);
    EXPECT_EQ(w.Y(), 675);

    TlyScrollWorld s;
    ASSERT_EQ(s.table.ScrollTo(0, 20), kQelOk); // row 2 partly shown
    s.table.Scroll(8, 0);
    EXPECT_EQ(s.Y(), 15);
    ASSERT_EQ(SheetSetRowHidden(s.S(), 2, 1), kQelOk);
    ASSERT_EQ(SheetSetRowHidden(s.S(), 3, 1), kQelOk);
    s.table.RecomputeExtents();
    ASSERT_EQ(s.table.ScrollTo(0, 30), kQelOk); // row 5 at the top, rows 3 and 4 hidden
    s.table.Scroll(8, 0);
    EXPECT_EQ(s.Y(), 15);
    s.table.Scroll(9, 0);
    EXPECT_EQ(s.Y(), 30);

    // Page right and left move by whole columns.
    TlyScrollWorld p;
    p.table.Scroll(7, 0);
    EXPECT_EQ(p.X(), 200);
    p.table.Scroll(6, 0);
    EXPECT_EQ(p.X(), 0);
}

TEST(TlyTableScroll, ThumbDraggedToTheEndOfAnEmptySheetGrowsTheRange) {
    TlyScrollWorld w;
    w.table.OnScrollThumb(false, 100);
    EXPECT_EQ(w.vertical.maximum, 457);
    EXPECT_EQ(w.Y(), 100);
    w.table.OnScrollThumb(false, 200);
    EXPECT_EQ(w.vertical.maximum, 506);
    w.table.OnScrollThumb(false, 400);
    EXPECT_EQ(w.vertical.maximum, 706);
    EXPECT_EQ(w.vertical.position, 400);
    w.table.OnScrollThumb(false, 65536 * 15);
    EXPECT_EQ(w.vertical.maximum, 65536 * 15);
    EXPECT_EQ(w.vertical.position, 65536 * 15 - 305);
}

TEST(TlyTableScroll, CellsBroughtIntoView) {
    TlyScrollWorld w;
    w.ColumnWidth(3, 8000); // 400 pixels, wider than the pane
    w.table.RecomputeExtents();
    w.table.ScrollCellIntoView(0, 3, 1);
    EXPECT_EQ(w.X(), 150);
    w.table.ScrollCellIntoView(0, 0, 1);
    EXPECT_EQ(w.X(), 0);
    w.table.ScrollCellIntoView(40, 0, 2); // bottom at 615: scrolled up to show it at the bottom
    EXPECT_EQ(w.Y(), 615 - 305);
    w.table.ScrollCellIntoView(2, 0, 2);
    EXPECT_EQ(w.Y(), 30);
    // Past the sheet: held at the last row and column.
    w.table.ScrollCellIntoView(70000, 300, 3);
    EXPECT_EQ(w.Y(), 65536 * 15 - 305);
}

TEST(TlyTableScroll, ScrollAfterASelectionChangeStaysOnTheSheet) {
    TlyScrollWorld w;
    w.table.RevealFoundCell(CellRange{0, 0, 0, 0}, CellRange{65535, 255, 65535, 255});
    EXPECT_EQ(w.Y(), 65536 * 15 - 305);
    EXPECT_EQ(w.X(), 256 * 50 - 216);
    w.table.RevealFoundCell(CellRange{65535, 255, 65535, 255}, CellRange{10, 3, 10, 3});
    EXPECT_EQ(w.Y(), 135);
    EXPECT_EQ(w.X(), 100);
}

TEST(TlyTableScroll, TheStoredPositionRestoresTheFirstScreen) {
    TlyScrollWorld w;
    ASSERT_EQ(w.table.ScrollTo(100, 150), kQelOk);
    uint16_t top = 0, left = 0;
    w.WindowTopLeft(&top, &left);
    EXPECT_EQ(top, 10);
    EXPECT_EQ(left, 2);
    w.table.SetDocument(nullptr);
    w.table.SetDocument(w.book.doc);
    EXPECT_EQ(w.X(), 100);
    EXPECT_EQ(w.Y(), 150);

    w.Freeze(1, 2);
    ASSERT_EQ(w.table.ScrollTo(250, 300), kQelOk);
    TestTlyTable again(&w.book.locale);
    again.SetResolution(72, 72);
    again.SetViewRect(0, 0, 240, 320);
    again.SetDocument(w.book.doc);
    again.RecomputeExtents();
    EXPECT_EQ(again.mainPane, 0);
    EXPECT_EQ(again.panes[0].scrollX, 250);
    EXPECT_EQ(again.panes[0].scrollY, 300);
    EXPECT_EQ(again.panes[3].scrollX, w.table.panes[3].scrollX);
    EXPECT_EQ(again.panes[3].scrollY, w.table.panes[3].scrollY);
}

// A merged cell wider (taller) than the pane keeps its active top-left cell in view wherever it is
// chosen; one that fits is shown whole; a range dragged past the pane still shows its moving corner.
TEST(TlyTableScroll, AMergedCellLargerThanThePaneShowsItsActiveCell) {
    struct Case {
        const char* what;
        CellRange merged;     // rows and columns, 0-based
        int32_t startX, startY;
        CellRange chosen;
        int32_t x, y;
    } cases[] = {
        {"A1:G1 chosen at A1", {0, 0, 0, 6}, 0, 0, {0, 0, 0, 0}, 0, 0},
        {"A1:G1 chosen at F1 from the right", {0, 0, 0, 6}, 300, 0, {0, 5, 0, 5}, 0, 0},
        {"C1:J1 chosen at C1 from the left", {0, 2, 0, 9}, 0, 0, {0, 2, 0, 2}, 100, 0},
        {"A5:A40 chosen at A5: its top row first", {4, 0, 39, 0}, 0, 0, {4, 0, 4, 0}, 0, 60},
        {"A5:A40 chosen at A30 from below", {4, 0, 39, 0}, 0, 900, {29, 0, 29, 0}, 0, 60},
        {"E2:F3 fits: shown whole", {1, 4, 2, 5}, 0, 0, {1, 4, 1, 4}, 300 - 216, 0},
        {"A1:H1 dragged: the moving corner", {20, 20, 20, 20}, 0, 0, {0, 0, 0, 7}, 400 - 216, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlyScrollWorld w;
        w.Merge(c.merged.firstRow, c.merged.firstColumn, c.merged.lastRow, c.merged.lastColumn);
        ASSERT_EQ(w.table.ScrollTo(c.startX, c.startY), kQelOk);
        w.table.SetSelection(c.chosen, 3, true);
        EXPECT_EQ(w.X(), c.x);
        EXPECT_EQ(w.Y(), c.y);
    }
}
