// The table view's units, heading sizes, pane layout with frozen rows and columns, scroll bars and
// the chart gallery index.
#include "sheet/app/tests/TlyTableTestSupport.h"

#include "workbook/chart/ChartGallery.h"

// The expected values follow twips * dpi * zoom / (1440 * 100), with the fraction dropped: 255
// twips at 72 dpi and 100% are 12.75 pixels, so 12. In the two-billion-twip case the plain product
// is far beyond 32 bits although the result still fits in int32_t, so the intermediate steps must
// not overflow.
TEST(TlyTableGeometry, TwipsAndPixelsBothWays) {
    struct Case {
        int32_t dpi, zoom;
        int64_t twips;
        int32_t pixels;
    } toPixels[] = {
        {72, 100, 1440, 72},       {96, 100, 1440, 96},        {72, 50, 1440, 36},
        {96, 200, 1440, 192},      {72, 100, 255, 12},         {72, 100, 480, 24},
        {96, 200, 999999, 133333}, {96, 100, 1000000, 66666},  {96, 50, 3000000, 100000},
        {72, 100, 0, 0},           {96, 1000, 2000000000, 1333333333},
    };
    for (const Case& c : toPixels) {
        SheetViewMetrics m;
        m.dpiX = m.dpiY = c.dpi;
        m.zoomPercent = c.zoom;
        EXPECT_EQ(m.TwipsToPixelsX(c.twips), c.pixels) << c.dpi << " " << c.zoom << " " << c.twips;
        EXPECT_EQ(m.TwipsToPixelsY(c.twips), c.pixels) << c.dpi << " " << c.zoom << " " << c.twips;
    }
    // Up to 999999 pixels the result is exact: 999999 * 15 = 14999985 at 96 dpi. At 1000000 pixels
    // the expected value counts whole inches only: 1000000 / 96 gives 10416, and 10416 * 1440 =
    // 14999040 instead of 15000000. Zoom is applied after that step, so 3000000 pixels at 72 dpi
    // and 200% give 41666 * 1440 / 2 = 29999520.
    struct Back {
        int32_t dpi, zoom, pixels, twips;
    } toTwips[] = {
        {72, 100, 72, 1440},         {96, 100, 96, 1440},           {72, 50, 36, 1440},
        {96, 200, 192, 1440},        {96, 100, 999999, 14999985},   {96, 100, 1000000, 14999040},
        {72, 200, 3000000, 29999520}, {72, 100, 0, 0},
    };
    for (const Back& c : toTwips) {
        SheetViewMetrics m;
        m.dpiX = m.dpiY = c.dpi;
        m.zoomPercent = c.zoom;
        EXPECT_EQ(m.PixelsToTwipsX(c.pixels), c.twips) << c.dpi << " " << c.zoom << " " << c.pixels;
        EXPECT_EQ(m.PixelsToTwipsY(c.pixels), c.twips) << c.dpi << " " << c.zoom << " " << c.pixels;
    }
}

TEST(TlyTableGeometry, ZoomAndResolutionOutOfRangeNeverDivideByZero) {
    SheetViewMetrics m;
    // Written straight to the field, so the limit has to be applied when the value is read. Zoom()
    // raises 0 to 5; at the 72 dpi a new SheetViewMetrics starts with, an inch is then 3.6 pixels,
    // truncated to 3, and 3 pixels go back to 1200 twips.
    m.zoomPercent = 0;
    EXPECT_EQ(m.Zoom(), 5);
    EXPECT_EQ(m.TwipsToPixelsX(1440), 3);
    EXPECT_EQ(m.PixelsToTwipsX(3), 1200);
    m.zoomPercent = 100000;
    EXPECT_EQ(m.Zoom(), 1000);
    m.zoomPercent = 100;
    // A resolution of zero or less counts as 1 dpi, so one pixel is a whole inch of 1440 twips.
    m.dpiX = m.dpiY = 0;
    EXPECT_EQ(m.TwipsToPixelsX(1440), 1);
    EXPECT_EQ(m.PixelsToTwipsY(1), 1440);
    m.dpiX = -5;
    EXPECT_EQ(m.PixelsToTwipsX(2), 2880);

    TlyTestWorld w;
    // Unlike the direct writes above, the view's setters store the limited value itself: 1 for the
    // resolution and 5 for the zoom.
    w.table.SetResolution(0, 0);
    EXPECT_EQ(w.table.metrics.dpiX, 1);
    w.table.SetZoom(0);
    EXPECT_EQ(w.table.metrics.zoomPercent, 5);
    w.table.SetZoom(1000);
    EXPECT_EQ(w.table.metrics.zoomPercent, 1000);
    EXPECT_GT(w.table.metrics.sheetHeight, 0);
}

// The row heading is 480 twips wide whatever the row height, while the column heading is as high
// as a default row. At 72 dpi and 200% that gives 48 pixels and 25.5, truncated to 25.
TEST(TlyTableGeometry, HeadingSizes) {
    TlyTestWorld w;
    ASSERT_EQ(SheetGetDefaultRowHeight(w.S()) > 0, true);
    struct Case {
        int32_t dpi, zoom;
        uint8_t hidden;
        uint32_t defaultRow;
        int32_t rowHeadingWidth, columnHeadingHeight;
    } cases[] = {
        {72, 100, 0, 255, 24, 12}, {96, 100, 0, 255, 32, 17}, {72, 200, 0, 255, 48, 25},
        {72, 50, 0, 255, 12, 6},   {72, 100, 1, 255, 0, 0},   {72, 100, 0, 300, 24, 15},
    };
    for (const Case& c : cases) {
        w.M()->defaultRowHeight = c.defaultRow;
        // Set on the metrics directly because the heading sizes are computed from these fields on
        // each call and need no new layout.
        w.table.metrics.dpiX = w.table.metrics.dpiY = c.dpi;
        w.table.metrics.zoomPercent = c.zoom;
        w.table.SetHeadingsHidden(c.hidden);
        EXPECT_EQ(w.table.metrics.GetRowHeadingWidth(), c.rowHeadingWidth) << c.dpi << " " << c.zoom;
        EXPECT_EQ(w.table.metrics.GetColumnHeadingHeight(), c.columnHeadingHeight) << c.dpi << " " << c.zoom;
    }
}

TEST(TlyTableGeometry, NextVisibleRowsAndColumnsAndExtents) {
    TlyTestWorld w;
    w.M()->defaultRowHeight = 255;
    ASSERT_EQ(SheetSetRowHidden(w.S(), 3, 1), kQelOk);
    ASSERT_EQ(SheetSetRowHidden(w.S(), 4, 1), kQelOk);
    ASSERT_EQ(SheetSetColumnHidden(w.S(), 1, 1), kQelOk);
    EXPECT_EQ(w.table.metrics.NextVisibleRow(2), 5);
    // Row 65535 and column 255 are the last ones, so the search stops there and returns them
    // instead of running past the sheet; a start beyond the end, such as 70000, also comes back as
    // 65535.
    EXPECT_EQ(w.table.metrics.NextVisibleRow(65535), 65535);
    EXPECT_EQ(w.table.metrics.NextVisibleRow(70000), 65535);
    EXPECT_EQ(w.table.metrics.NextVisibleColumn(0), 2);
    EXPECT_EQ(w.table.metrics.NextVisibleColumn(255), 255);
    int32_t t = -1, b = -1;
    w.table.metrics.GetRowExtent(3, &t, &b);
    EXPECT_EQ(t, b); // hidden: no height
    int32_t l = -1, r = -1;
    w.table.metrics.GetColumnExtent(1, &l, &r);
    EXPECT_EQ(l, r);
    w.table.metrics.GetRowExtent(2, &t, &b);
    EXPECT_EQ(t, 25); // 510 twips: 25.5 pixels, truncated
    // Three rows make 765 twips, or 38.25 pixels. Edges are truncated from the running total, not
    // summed from rounded heights, so this row covers 13 pixels although 255 twips alone convert
    // to 12.
    EXPECT_EQ(b, 38);
}

// The four layouts set through the sheet's pane settings, on a sheet of 12-pixel rows (255 twips)
// and columns of their default width.
TEST(TlyTableGeometry, LayoutPanesForTheFourCases) {
    TlyTestWorld w(240, 320);
    w.M()->defaultRowHeight = 255;
    w.table.RecomputeExtents();
    int32_t c2 = 0, r3 = 0;
    // The near edge of the first unfrozen column or row equals the size of everything frozen
    // before it, here two columns and three rows.
    w.table.metrics.GetColumnExtent(2, &c2, nullptr);
    w.table.metrics.GetRowExtent(3, &r3, nullptr);
    ASSERT_GT(c2, 0);
    ASSERT_EQ(r3, 38);
    // Pane 3 is the upper left, 2 the lower left, 1 the upper right and 0 the lower right. The
    // pointer is taken once and reads the new layout after each Freeze call.
    const SheetPane* p = w.table.panes;

    // Nothing frozen: pane 3 is the whole view.
    EXPECT_EQ(w.table.mainPane, 3);
    EXPECT_EQ(p[3].right, 240);
    EXPECT_EQ(p[3].bottom, 320);
    EXPECT_EQ(p[3].flags, 0);
    EXPECT_FALSE(p[0].InUse() || p[1].InUse() || p[2].InUse());

    // Three rows frozen.
    w.Freeze(0, 3);
    EXPECT_EQ(w.table.mainPane, 2);
    EXPECT_EQ(w.table.frozenHeight, 38);
    // The split is in view pixels and includes the 12-pixel column heading, while frozenHeight and
    // scrollY count sheet pixels without it.
    EXPECT_EQ(w.table.splitY, 12 + 38);
    EXPECT_EQ(w.table.splitX, 0);
    EXPECT_EQ(p[3].bottom, 50);
    EXPECT_EQ(p[2].top, 50);
    EXPECT_EQ(p[2].scrollY, 38);
    // Flag 2 marks a pane without the column heading band and flag 1 one without the row heading
    // band, so the lower right pane carries both, 3.
    EXPECT_EQ(p[2].flags, 2);
    EXPECT_FALSE(p[0].InUse() || p[1].InUse());

    // Two columns frozen.
    w.Freeze(2, 0);
    EXPECT_EQ(w.table.mainPane, 1);
    EXPECT_EQ(w.table.frozenWidth, c2);
    EXPECT_EQ(w.table.splitX, 24 + c2);
    EXPECT_EQ(p[3].right, 24 + c2);
    EXPECT_EQ(p[1].left, 24 + c2);
    EXPECT_EQ(p[1].scrollX, c2);
    EXPECT_EQ(p[1].flags, 1);
    EXPECT_FALSE(p[0].InUse() || p[2].InUse());

    // Both.
    w.Freeze(2, 3);
    EXPECT_EQ(w.table.mainPane, 0);
    EXPECT_EQ(p[0].left, 24 + c2);
    EXPECT_EQ(p[0].top, 50);
    EXPECT_EQ(p[0].scrollX, c2);
    EXPECT_EQ(p[0].scrollY, 38);
    EXPECT_EQ(p[0].flags, 3);
    EXPECT_EQ(p[1].bottom, 50);
    EXPECT_EQ(p[2].right, 24 + c2);
    EXPECT_EQ(p[3].right, 24 + c2);
    EXPECT_EQ(p[3].bottom, 50);

    // Hidden headings: every pane has flags 3 and no heading bands.
    w.table.SetHeadingsHidden(1);
    w.table.LayoutPanes();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i].flags, 3) << i;
    // With the headings gone the split is the frozen rows alone, 38 instead of 50.
    EXPECT_EQ(w.table.splitY, 38);
}

TEST(TlyTableGeometry, FrozenRowsTallerThanTheViewShowTheirLastFifth) {
    TlyTestWorld w(240, 320);
    w.M()->defaultRowHeight = 255;
    for (uint32_t r = 0; r < 3; ++r) w.RowHeight(r, 3000); // 150 pixels each
    w.Freeze(0, 3);
    EXPECT_EQ(w.table.frozenHeight, 450);
    // The 450 frozen pixels exceed the 320-pixel view, so the upper pane gets a fifth of the view,
    // 64 pixels, and is scrolled to 386 to show the end of the frozen rows. frozenHeight keeps the
    // full 450.
    EXPECT_EQ(w.table.panes[3].scrollY, 450 - 64);
    EXPECT_EQ(w.table.splitY, 12 + 64);
}

TEST(TlyTableGeometry, ScrollBarsOfferHalfAPageBeyondTheUsedRange) {
    TlyTestWorld w(240, 320);
    w.M()->defaultRowHeight = 255;
    w.table.RecomputeExtents();
    // Empty: 1.5 pages, position 0.
    EXPECT_EQ(w.horizontal.page, 216);
    EXPECT_EQ(w.horizontal.maximum, 324);
    EXPECT_EQ(w.horizontal.position, 0);
    EXPECT_EQ(w.vertical.page, 308);
    EXPECT_EQ(w.vertical.maximum, 462);
    EXPECT_EQ(w.vertical.position, 0);
    // A used range past the page: its far edge.
    w.Enter(999, 40, u"x");
    w.table.UpdateScrollBars();
    int32_t bottom = 0, right = 0;
    w.table.metrics.GetRowExtent(999, nullptr, &bottom);
    w.table.metrics.GetColumnExtent(40, nullptr, &right);
    EXPECT_EQ(w.vertical.maximum, bottom);
    EXPECT_EQ(w.horizontal.maximum, right);
    // Frozen rows count from the first scrollable row.
    w.Freeze(0, 3);
    // Position 0 now stands for the top of row 3, so the 38 frozen pixels come off the maximum.
    EXPECT_EQ(w.vertical.maximum, bottom - 38);
    EXPECT_EQ(w.vertical.position, 0);
}

TEST(TlyTableGeometry, ZoomChangesRelayoutOnlyWhenTheValueChanges) {
    TlyTestWorld w(240, 320);
    const int32_t height100 = w.table.metrics.sheetHeight;
    w.table.SetZoom(200);
    EXPECT_EQ(w.table.metrics.zoomPercent, 200);
    // The slack of 65536 allows one pixel of rounding for each row of the sheet.
    EXPECT_GT(w.table.metrics.sheetHeight, height100 * 2 - 65536);
    // A marker that no layout would produce: if SetZoom updated the scroll bars again, it would be
    // overwritten.
    w.horizontal.maximum = -7;
    w.table.SetZoom(200); // unchanged: nothing runs
    EXPECT_EQ(w.horizontal.maximum, -7);
    w.table.SetDocument(w.book.doc);
    EXPECT_EQ(w.table.metrics.zoomPercent, 100);
}

// Bars start at 2, or 8 when horizontal; 3D adds 1, stacked adds 2 and percent adds 4, with
// percent winning over stacked. Horizontal, stacked and 3D thus give 8 + 2 + 1 = 11. For lines,
// stacked wins over the extra lines, giving 15 even with two of them. Type 9 falls back to the
// plain bar's 2.
TEST(TlyTableGeometry, ChartGalleryFromSpec) {
    struct Case {
        uint32_t type;
        uint8_t flags;
        uint8_t extra;
        uint32_t gallery;
    } cases[] = {
        {kChartPie, 0, 0, 0},
        {kChartPie, kChartSpec3D, 0, 1},
        {kChartBar, 0, 0, 2},
        {kChartBar, kChartSpec3D, 0, 3},
        {kChartBar, kChartSpecStacked, 0, 4},
        {kChartBar, kChartSpecPercent | kChartSpecStacked, 0, 6},
        {kChartBar, kChartSpecPercent | kChartSpec3D, 0, 7},
        {kChartBar, kChartSpecHorizontal, 0, 8},
        {kChartBar, kChartSpecHorizontal | kChartSpecStacked | kChartSpec3D, 0, 11},
        {kChartBar, kChartSpecHorizontal | kChartSpecPercent | kChartSpec3D, 0, 13},
        {kChartScatter, 0, 0, 18},
        {kChartLine, 0, 0, 14},
        {kChartLine, kChartSpecStacked, 2, 15},
        {kChartLine, 0, 1, 16},
        {kChartLine, 0, 2, 17},
        {9, 0, 0, 2},
    };
    for (const Case& c : cases) {
        ChartSpec spec{};
        spec.type = c.type;
        spec.flags = c.flags;
        spec.extraLines = c.extra;
        // The casts make the uint8_t fields print as numbers, not as characters, when a case
        // fails.
        EXPECT_EQ(ChartGalleryFromSpec(&spec), c.gallery) << c.type << " " << int(c.flags) << " " << int(c.extra);
    }
}
