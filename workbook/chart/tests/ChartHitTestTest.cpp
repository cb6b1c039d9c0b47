// Taps on drawn charts: every bar, slice and point centre finds its series and point, taps on the
// pixels of an item's fill find that item, taps below or beside the plot find category labels; and
// the records of the chart dialogs with their texts.
#include "workbook/chart/tests/ChartLayerTestSupport.h"

#include <random>

#include "workbook/chart/ChartDrawSeries.h"
#include "workbook/chart/ChartGeometry.h"
#include "workbook/engine/tests/PoolTestSupport.h"

namespace {

// The tests draw a chart through the shared layer, ask the layout functions such as ChartBarRect
// or ChartValueToPoint where an item lies, and tap there. A hit leaves its series, point or
// category in the layer's hit fields, which both the expectations and the dialog records read, so
// a record needs a tap or a hand-set field before it. A model must be drawn before it is measured
// or tapped, because plot and projector come from the draw. Where one test goes through several
// charts, it unloads the layer before drawing the next.
constexpr double kHitTestPi = 3.141592653589793;

// Adds to the layer fixture the sample data and the two checks the tap tests share; coordinates
// given to its helpers are those of the picture, not of the pane.
class ChartTapTest : public ChartLayerTest {
protected:
    // Two series of four points without category texts. The -5 gives North one bar below zero, so
    // tests over all points also cover a bar that hangs from the axis.
    void Months() {
        FillData({u"North", u"South"}, {}, {{u"10", u"20"}, {u"15", u"5"}, {u"-5", u"25"}, {u"30", u"12"}});
    }
    // Taps a point of the picture and expects the item (series, point).
    void ExpectItem(int32_t x, int32_t y, uint32_t series, uint32_t point, const std::string& what) {
        // These checks do not stop the test, so a loop goes on and reports each item that fails.
        // After a miss, kind and the hit fields may still hold older values.
        uint32_t kind = 0;
        EXPECT_TRUE(Tap(x, y, &kind)) << what << " at " << x << "," << y;
        EXPECT_EQ(kind, kChartHitItem) << what;
        EXPECT_EQ(layer.hitSeries, series) << what << " at " << x << "," << y;
        EXPECT_EQ(layer.hitPoint, point) << what << " at " << x << "," << y;
    }
    // A pixel well inside a patch of one colour.
    bool Solid(int32_t x, int32_t y) {
        // Compares the 3 by 3 block around the point. This drops pixels on borders, grid lines and
        // slice edges, where the colour alone does not tell which item a tap should find. The
        // point must lie at least one pixel inside the picture.
        const uint16_t c = PicturePixel(x, y);
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (PicturePixel(x + dx, y + dy) != c)
                    return false;
        return true;
    }
};

// Bar charts of every arrangement: centres, then random pixels of each series' colour.
TEST_F(ChartTapTest, EveryBarWhereItIsDrawn) {
    Months();
    for (int32_t gallery : {2, 4, 6, 8, 10, 3}) {
        SCOPED_TRACE(gallery);
        // The layer must let go of the previous chart first, or the next draw could still work
        // from it.
        ChartLayerUnloadChart(&layer);
        ChartModel* m = Insert(gallery);
        // option2 is the gap between categories; at 0 the bars are at their widest and more of the
        // random points below land on them.
        m->option2 = 0; // bars fill their categories
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t j = 0; j < 4; ++j) {
                // The rectangle is the one the layer itself computes, so this part checks that
                // tapping agrees with layout; the pixel part below checks it against the actual
                // drawing.
                CanvasRect r{};
                ChartBarRect(&layer, s, j, &r);
                int32_t x = r.x + r.width / 2, y = r.y + r.height / 2;
                if (m->flags & kChart3D) {
                    CanvasPoint front{};
                    // In a 3-D chart the flat rectangle is not where the bar appears. The bar's
                    // depth is centred in the chart's depth, so its front face starts at half of
                    // what is left over, and the centre is projected from there.
                    ChartProject(&layer.projector, x, y, (layer.depth - ChartBarDepth(&layer)) / 2, &front);
                    x = front.x;
                    y = front.y;
                }
                ExpectItem(x, y, s, j, "centre");
            }
        // The pixel check compares picture points with flat bar rectangles, which does not hold
        // for projected bars.
        if (m->flags & kChart3D)
            continue;
        // Seeding with the gallery number makes each run tap the same points, so a failure can be
        // repeated.
        std::mt19937 random{uint32_t(gallery)};
        const CanvasRect p = layer.plot;
        int taps = 0;
        for (int i = 0; i < 400; ++i) {
            // Keeps two pixels away from each plot edge: with a width of 100 the offsets run from
            // 2 to 97, so the neighbours Solid reads stay inside the plot.
            const int32_t x = p.x + 2 + int32_t(random() % uint32_t(p.width - 4));
            const int32_t y = p.y + 2 + int32_t(random() % uint32_t(p.height - 4));
            const uint16_t c = PicturePixel(x, y);
            for (uint32_t s = 0; s < 2; ++s) {
                if (c != FillColor565(s) || !Solid(x, y))
                    continue;
                ++taps;
                uint32_t kind = 0;
                ASSERT_TRUE(Tap(x, y, &kind)) << x << "," << y;
                EXPECT_EQ(layer.hitSeries, s) << x << "," << y;
                CanvasRect r{};
                // The colour gives only the series, so the point is checked through its rectangle:
                // the bar reported by the hit must contain the tapped pixel. Right and bottom
                // edges are exclusive.
                ChartBarRect(&layer, layer.hitSeries, layer.hitPoint, &r);
                EXPECT_TRUE(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) << x << "," << y;
            }
        }
        // Without a minimum the loop would pass even if no sampled pixel had a series colour.
        EXPECT_GT(taps, 40);
    }
}

TEST_F(ChartTapTest, EverySliceWhereItIsDrawn) {
    // The values add up to 100, so each is also its slice's share in percent, which the angle
    // below relies on.
    FillData({u"Share"}, {}, {{u"10"}, {u"20"}, {u"30"}, {u"40"}});
    for (int32_t gallery : {0, 1}) {
        SCOPED_TRACE(gallery);
        ChartLayerUnloadChart(&layer);
        Insert(gallery);
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(300, 300), kQelOk);
        const CanvasRect p = layer.plot;
        double start = 0;
        const double values[] = {10, 20, 30, 40};
        for (uint32_t i = 0; i < 4; ++i) {
            // The angle of the slice's middle. Slices start at twelve o'clock, 3/2 pi with y
            // growing downwards, and run clockwise. The first slice, 10, has its middle at 5
            // percent of the turn: 270 + 18 = 288 degrees. start is advanced only afterwards.
            const double a = 3 * kHitTestPi / 2 + 2 * kHitTestPi * (start + values[i] / 2) / 100;
            start += values[i];
            // A quarter of the width is half the radius, so the point lies midway between the
            // centre and the rim.
            double x = p.x + p.width / 2.0 + p.width / 4.0 * std::cos(a);
            double y = p.y + p.height / 2.0 + p.height / 4.0 * std::sin(a);
            if (gallery == 1) // the disc drawn four times flatter, above the square's middle
                y = p.y + p.height / 2.0 - p.height / 8.0 + p.height / 16.0 * std::sin(a);
            ExpectItem(ChartTruncate(x), ChartTruncate(y), 0, i, "slice centre");
        }
        std::mt19937 random{uint32_t(7 + gallery)};
        int taps = 0;
        for (int n = 0; n < 500; ++n) {
            const int32_t x = p.x + 2 + int32_t(random() % uint32_t(p.width - 4));
            const int32_t y = p.y + 2 + int32_t(random() % uint32_t(p.height - 4));
            const uint16_t c = PicturePixel(x, y);
            for (uint32_t i = 0; i < 4; ++i) {
                if (c != FillColor565(0, i) || !Solid(x, y))
                    continue;
                ++taps;
                // Each slice has its own colour, so unlike with bars the pixel alone settles both
                // series and point.
                ExpectItem(x, y, 0, i, "slice pixel");
            }
        }
        // The flattened disc covers about a quarter of the round one's area, so fewer samples can
        // land on it.
        EXPECT_GT(taps, gallery == 0 ? 100 : 30);
    }
}

TEST_F(ChartTapTest, EveryPointWhereItIsDrawn) {
    Months();
    // Lines, stacked lines, scatter, and lines laid sideways (the values along the value axis'
    // scale, across the plot).
    for (int32_t gallery : {14, 15, 18, -14}) {
        SCOPED_TRACE(gallery);
        ChartLayerUnloadChart(&layer);
        ChartModel* m = Insert(gallery < 0 ? -gallery : gallery);
        if (gallery < 0)
            m->flags |= kChartHorizontal;
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        for (uint32_t s = 0; s < m->series.count; ++s) {
            ChartSeries* series = ChartGetSeries(m, s);
            const ChartValueList* ys = ChartSeriesFindValueList(series, kChartValues);
            for (uint32_t j = 0; j < ys->values.count; ++j) {
                CanvasPoint at{};
                // Scatter points take their x from a value list of their own, so they need a
                // different position function from the charts that place point j by its index.
                if (gallery == 18) {
                    bool empty = false;
                    ChartScatterPointPosition(&layer, ChartSeriesFindValueList(series, kChartCategories), ys,
                                              j, &at, &empty);
                } else {
                    ChartValueToPoint(&layer, &at, ChartPointValue(&layer, s, j, kChartValues), j);
                }
                // A point on an axis' end sits on the plot's edge (its truncated offset may put
                // it a pixel outside): the tap goes to the part of its marker the plot shows.
                const CanvasRect& p = layer.plot;
                // The plot's far edges are exclusive: with x 40 and width 200 the last column is
                // 239, so a point at 240 is moved to 239 and one at 39 to 40.
                at.x = at.x < p.x ? p.x : at.x >= p.x + p.width ? p.x + p.width - 1 : at.x;
                at.y = at.y < p.y ? p.y : at.y >= p.y + p.height ? p.y + p.height - 1 : at.y;
                ExpectItem(at.x, at.y, s, j, "point");
            }
        }
    }
}

TEST_F(ChartTapTest, CategoryLabelsPansAndAreas) {
    Months();
    for (int32_t gallery : {2, 8}) {
        SCOPED_TRACE(gallery);
        ChartLayerUnloadChart(&layer);
        Insert(gallery);
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        ASSERT_EQ(layer.labelCounter, 4);
        const CanvasRect p = layer.plot;
        for (int32_t k = 0; k < 4; ++k) {
            uint32_t kind = 0;
            if (gallery == 2) {
                // Four equal shares of the plot, each tapped in its middle just below the plot:
                // with a width of 200 the taps are 25, 75, 125 and 175 from the left.
                const int32_t share = p.width / 4;
                ASSERT_TRUE(Tap(p.x + k * share + share / 2, p.y + p.height + 3, &kind));
            } else {
                const int32_t share = p.height / 4;
                // With sideways bars the labels stand left of the plot and the categories count
                // from the bottom up, so k = 0 is the lowest.
                ASSERT_TRUE(Tap(p.x - 5, p.y + p.height - k * share - share / 2, &kind));
            }
            EXPECT_EQ(kind, kChartHitCategory);
            EXPECT_EQ(layer.hitCategory, k);
        }
        // An arbitrary start value that shows whether a miss writes to kind.
        uint32_t kind = 77;
        EXPECT_FALSE(Tap(p.x + p.width + 5, p.y - 5, &kind)) << "nothing up there";
        EXPECT_EQ(kind, 77u) << "a miss leaves the kind";
    }

    // A pen that moved more than 4 pixels only ends the pan.
    const CanvasRect p = layer.plot;
    CanvasRect r{};
    ChartBarRect(&layer, 0, 3, &r);
    // The pen functions take pane coordinates, so the bar's centre is converted first. The point
    // lies on a bar, so a plain tap here would hit.
    const CanvasPoint c = ToPane(r.x + r.width / 2, r.y + r.height / 2);
    ASSERT_TRUE(ChartLayerPenDown(&layer, c.x, c.y));
    ASSERT_TRUE(ChartLayerPenMove(&layer, c.x + 6, c.y));
    uint32_t kind = 0;
    uint8_t hit = 0;
    // The pen is lifted at its starting point, yet nothing is hit: having moved 6 pixels on the
    // way is what counts, not where it ends. The call also clears the drag state, so the next tap
    // starts afresh.
    ChartLayerHitTest(&layer, c.x, c.y, &kind, &hit);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(layer.dragging, 0);
    EXPECT_EQ(layer.moved, 0);
    (void)p;

    // Areas have nothing to tap.
    ChartLayerUnloadChart(&layer);
    ChartModel* m = Insert(14);
    // The type is changed before the draw, so the layer lays the chart out as an area from the
    // start.
    m->type = kChartArea;
    ASSERT_EQ(Draw(320, 240), kQelOk);
    EXPECT_FALSE(Tap(layer.plot.x + layer.plot.width / 2, layer.plot.y + layer.plot.height / 2));
    EXPECT_EQ(layer.hitSeries, 0u);
}

// On a panned picture larger than the pane, taps find what the pane shows under the pen; where
// clustered bars overlap, the later series wins.
TEST_F(ChartTapTest, PannedPicturesAndOverlaps) {
    Months();
    ChartModel* m = Insert(2);
    // The first draw fixes the picture's size, which the pan needs for its limits; the second one
    // below shows the picture at its new origin.
    ASSERT_EQ(Draw(240, 300), kQelOk);
    ASSERT_TRUE(ChartLayerPenDown(&layer, 200, 250));
    ASSERT_TRUE(ChartLayerPenMove(&layer, -900, -900));
    ASSERT_EQ(Draw(240, 300), kQelOk);
    uint32_t kind = 0;
    uint8_t hit = 0;
    ChartLayerHitTest(&layer, -900, -900, &kind, &hit);
    // The long drag is held at the picture's edge. The picture is 240 * 100 / 67 = 358 wide, so
    // the origin can go no further left than 240 - 358 = -118.
    ASSERT_EQ(layer.originX, -118);
    CanvasRect r{};
    ChartBarRect(&layer, 0, 3, &r);
    // A point close to the foot of the bar. Adding the origin turns a picture coordinate into a
    // pane coordinate, which is how the host pixel is read below.
    const int32_t x = r.x + r.width / 2, y = r.y + r.height - 3;
    ASSERT_GE(x + layer.originX, 0) << "the bar shows in the pane";
    ASSERT_GE(y + layer.originY, 0);
    EXPECT_EQ(HostPixel(x + layer.originX, y + layer.originY), FillColor565(0));
    ExpectItem(x, y, 0, 3, "a bar of the panned picture");

    ChartLayerUnloadChart(&layer);
    m = Insert(2);
    m->option1 = 100; // full overlap
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    // Two pixels above the foot lies inside both bars, since they share one place and base; the
    // answer must be series 1, which is drawn on top.
    ChartBarRect(&layer, 0, 0, &r); // 10 under South's 20
    ExpectItem(r.x + r.width / 2, r.y + r.height - 2, 1, 0, "overlapped bars");
}

TEST_F(ChartTapTest, DialogRecords) {
    FillData({u"North", u""}, {}, {{u"10", u"20"}, {u"15", u"5"}, {u"-5", u"25.5"}, {u"30", u"12"}});
    ChartModel* m = Insert(2);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    CanvasRect r{};
    ChartBarRect(&layer, 1, 2, &r);
    // Besides checking the tap, this sets hitSeries and hitPoint, from which both item records
    // below are built.
    ExpectItem(r.x + r.width / 2, r.y + r.height / 2, 1, 2, "South in March");

    struct Expect {
        std::vector<std::string> names, values;
    };
    auto itemTexts = [&](ChartItemInfo* info) {
        // Names and values have separate counts. A null text becomes a visible word, so a missing
        // entry fails the comparison instead of crashing it.
        Expect e;
        for (uint16_t i = 0; i < info->entryCount; ++i)
            e.names.push_back(info->names[i] ? ChartTestWide(info->names[i]) : "<null>");
        for (uint16_t i = 0; i < info->valueCount; ++i)
            e.values.push_back(info->values[i] ? ChartTestWide(info->values[i]) : "<null>");
        return e;
    };
    ChartItemInfo info{};
    ASSERT_EQ(ChartLayerGetItemInfo(&layer, &info), kQelOk);
    Expect e = itemTexts(&info);
    EXPECT_EQ(info.chartType, kChartBar);
    EXPECT_EQ(info.stockMode, 0);
    EXPECT_EQ(e.names, (std::vector<std::string>{"Series :  2"}));
    // The first value is the category, here the one-based number of point 2; the second is the
    // point's value, with two decimals because it is not whole.
    EXPECT_EQ(e.values, (std::vector<std::string>{"3", "25.50"}));
    EXPECT_EQ(info.categoryIsLabel, 1);
    EXPECT_EQ(ChartTest565(info.colors[0]), FillColor565(1));
    EXPECT_EQ(info.percentText, nullptr);
    ChartItemInfoFree(&info);

    // With category texts the item shows its category in quotes, and the category list names them.
    m->flags |= kChartNotLinked;
    for (uint32_t s = 0; s < 2; ++s) {
        ChartSeries* series = ChartGetSeries(m, s);
        // The chart is marked as not linked, so these texts stand instead of the cells' contents.
        // The last one is far too long on purpose, to reach the label limit checked below.
        ChartTestModel::Fill(
            series, kChartCategories,
            {CtText(u"Jan"), CtText(u"Feb"), CtText(u"Mar"), CtText(std::u16string(300, u'x').c_str())});
        series->textCategories = 1;
    }
    info = ChartItemInfo{};
    ASSERT_EQ(ChartLayerGetItemInfo(&layer, &info), kQelOk);
    EXPECT_EQ(itemTexts(&info).values, (std::vector<std::string>{"\"Mar\"", "25.50"}));
    ChartItemInfoFree(&info);
    // Set by hand in place of a tap on a label; the list reports it as its selected entry.
    layer.hitCategory = 2;
    ChartAxisInfo categories{};
    ASSERT_EQ(ChartLayerGetCategoryLabels(&layer, &categories), kQelOk);
    ASSERT_EQ(categories.entries.count, 4);
    EXPECT_EQ(categories.selected, 2);
    EXPECT_EQ(ChartTestWide(categories.entries.items[0]), "1: \"Jan\"");
    EXPECT_EQ(ChartTestWide(categories.entries.items[2]), "3: \"Mar\"");
    const std::string cut = ChartTestWide(categories.entries.items[3]);
    // The limit covers the whole entry: four characters up to the opening quote, 250 of the text
    // and the closing quote, which must survive the cut.
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(0, 5), "4: \"x");
    EXPECT_EQ(cut.back(), '"');
    WStrListFree(&categories.entries);

    ChartLegendList legend{};
    ASSERT_EQ(ChartLayerGetLegendEntries(&layer, &legend), kQelOk);
    ASSERT_EQ(legend.count, 2);
    EXPECT_EQ(ChartTestWide(legend.names[0]), "North");
    EXPECT_EQ(ChartTestWide(legend.names[1]), "Series 2");
    EXPECT_EQ(ChartTest565(legend.colors[1]), FillColor565(1));
    ChartLegendListFree(&legend);

    // Without categories the list numbers them.
    for (uint32_t s = 0; s < 2; ++s)
        ChartSeriesClearValues(m, ChartGetSeries(m, s), kChartCategories);
    ASSERT_EQ(ChartLayerGetCategoryLabels(&layer, &categories), kQelOk);
    EXPECT_EQ(ChartTestWide(categories.entries.items[1]), "2: \"2\"");
    WStrListFree(&categories.entries);
}

TEST_F(ChartTapTest, PieAndStockRecords) {
    FillData({u"Share"}, {}, {{u"25"}, {u"75"}, {u"100"}});
    ChartModel* m = Insert(0);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    const CanvasRect p = layer.plot;
    // The first slice is 25 of 200, so it spans 45 degrees clockwise from the top; a point
    // slightly right of the centre line and halfway up the radius is inside it.
    ExpectItem(p.x + p.width / 2 + 5, p.y + p.height / 4, 0, 0, "the first slice");
    ChartItemInfo info{};
    ASSERT_EQ(ChartLayerGetItemInfo(&layer, &info), kQelOk);
    ASSERT_NE(info.percentText, nullptr);
    // 25 / 200 = 12.5 percent; the share is of the series' sum, not of its largest value.
    EXPECT_EQ(ChartTestWide(info.percentText), "12.50%");
    EXPECT_EQ(ChartTestWide(info.values[1]), "25");
    EXPECT_EQ(ChartTestWide(info.names[0]), "Share");
    ChartItemInfoFree(&info);

    // A vary-colours legend names the categories of the first series: whole numbers, texts, other
    // numbers as a tick label shows them, and nothing for other values; without them 1, 2, 3.
    ChartLegendList legend{};
    ASSERT_EQ(ChartLayerGetLegendEntries(&layer, &legend), kQelOk);
    ASSERT_EQ(legend.count, 3);
    EXPECT_EQ(ChartTestWide(legend.names[2]), "3");
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(ChartTest565(legend.colors[i]), FillColor565(0, i));
    ChartLegendListFree(&legend);
    m->flags |= kChartNotLinked;
    ChartTestModel::Fill(ChartGetSeries(m, 0), kChartCategories, {CtText(u"Jan"), CtInt(2001), CtNum(2.5)});
    ASSERT_EQ(ChartLayerGetLegendEntries(&layer, &legend), kQelOk);
    EXPECT_EQ(ChartTestWide(legend.names[0]), "Jan");
    EXPECT_EQ(ChartTestWide(legend.names[1]), "2001");
    EXPECT_EQ(ChartTestWide(legend.names[2]), "2.50");
    ChartLegendListFree(&legend);
    // Two categories for three points: an empty category yields an empty text, while a point past
    // the end of the list yields a null name, so readers of the legend must allow for null.
    ChartTestModel::Fill(ChartGetSeries(m, 0), kChartCategories, {CtEmpty(), CtNum(1e9 + 0.5)});
    ASSERT_EQ(ChartLayerGetLegendEntries(&layer, &legend), kQelOk);
    EXPECT_EQ(ChartTestWide(legend.names[0]), "");
    EXPECT_EQ(ChartTestWide(legend.names[1]), "1e+09");
    EXPECT_EQ(legend.names[2], nullptr) << "the categories ran out";
    ChartLegendListFree(&legend);

    ChartLayerUnloadChart(&layer);
    FillData({u"High", u"Low", u"Close"}, {}, {{u"14", u"8", u"12"}, {u"13", u"6", u"7"}});
    Insert(16);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    // Chooses the second row by hand. A stock record gathers that row from all three series, with
    // names and values at matching indexes: Close is entry 2 and has the value 7.
    layer.hitPoint = 1;
    info = ChartItemInfo{};
    ASSERT_EQ(ChartLayerGetItemInfo(&layer, &info), kQelOk);
    EXPECT_EQ(info.stockMode, 1);
    ASSERT_EQ(info.entryCount, 3);
    ASSERT_EQ(info.valueCount, 3);
    EXPECT_EQ(ChartTestWide(info.names[2]), "Close");
    EXPECT_EQ(ChartTestWide(info.values[0]), "13");
    EXPECT_EQ(ChartTestWide(info.values[2]), "7");
    ChartItemInfoFree(&info);
}

// Memory failing at every allocation of the three records: the error is answered and nothing is
// left behind once the record is freed (the legend frees itself).
TEST_F(ChartTapTest, RecordsUnderAllocationFailures) {
    Months();
    ChartModel* m = Insert(2);
    m->flags |= kChartNotLinked;
    ChartTestModel::Fill(ChartGetSeries(m, 0), kChartCategories,
                         {CtText(u"Jan"), CtText(u"Feb"), CtText(u"Mar"), CtText(u"Apr")});
    ChartGetSeries(m, 0)->textCategories = 1;
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    // The hit is set directly, so no tap is needed. Point 1 of series 0 has a category text, which
    // puts the copying of texts under the failures too.
    layer.hitSeries = 0;
    layer.hitPoint = 1;
    RunWithFailures([&](ScopedFailingPool&) {
        ChartLegendList legend{};
        QelError e = ChartLayerGetLegendEntries(&layer, &legend);
        // On failure the legend must already be empty; the free that follows shows that freeing an
        // empty list does no harm.
        if (e != kQelOk) {
            EXPECT_EQ(legend.names, nullptr);
            EXPECT_EQ(legend.count, 0);
        }
        ChartLegendListFree(&legend);
        return e;
    });
    RunWithFailures([&](ScopedFailingPool&) {
        ChartItemInfo info{};
        QelError e = ChartLayerGetItemInfo(&layer, &info);
        // Freed whether or not the call succeeded: a record that failed halfway keeps what it had
        // allocated, and the caller has to release it.
        ChartItemInfoFree(&info);
        return e;
    });
    RunWithFailures([&](ScopedFailingPool&) {
        ChartAxisInfo info{};
        QelError e = ChartLayerGetCategoryLabels(&layer, &info);
        // The same rule for the label list: its entries must be in a state that can be freed after
        // a failure at any step.
        WStrListFree(&info.entries);
        return e;
    });
}

} // namespace
