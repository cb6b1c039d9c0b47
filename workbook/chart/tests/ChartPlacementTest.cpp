// The chart picture in its pane and the pen's pan, the values drawn for points, and the item tests
// of line, scatter and pie charts, on models made by hand.
#include <gtest/gtest.h>

#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartPlacement.h"
#include "workbook/chart/tests/ChartModelTestSupport.h"

namespace {

// Checks the arithmetic between a pane, the pen and the points of a chart, with expected numbers
// small enough to redo by hand. Placement tests set up a bare layer, call the placement and pen
// functions, then read the origin, size and drag state left in it. Value and tap tests put a layer
// over a hand-built model, fix the scales or plot square, and ask for a value or a hit. A tap
// function answers true or false and leaves the item it found in the layer's hitSeries and
// hitPoint, so those fields are compared only after an expected hit.
constexpr double kPlacementTestPi = 3.141592653589793;

// The expected sizes are pane times zoom over 67, cut to whole pixels: 240 * 100 / 67 gives 358
// and 300 * 100 / 67 gives 447. The far pan limits are pane minus picture, 240 - 358 = -118 and
// 300 - 447 = -147.
TEST(ChartPlacementTest, PictureSizeCentringAndPanClamps) {
    ChartLayer layer;
    ChartLayerInit(&layer);
    ChartLayerPlace(&layer, 0, 0, 240, 300);
    EXPECT_EQ(layer.chartWidth, 358);
    EXPECT_EQ(layer.chartHeight, 447);
    EXPECT_EQ(layer.originX, 0);
    EXPECT_EQ(layer.originY, 0);
    // Dragged far up and left, the picture stops with its far edges on the pane's.
    EXPECT_TRUE(ChartLayerPenDown(&layer, 200, 200));
    EXPECT_TRUE(ChartLayerPenMove(&layer, -1000, -1000));
    // The pen moves are followed by a placement before the origin is read, because the clamped
    // origin is expected only after placing.
    ChartLayerPlace(&layer, 0, 0, 240, 300);
    EXPECT_EQ(layer.originX, -118);
    EXPECT_EQ(layer.originY, -147);
    // Dragged the other way it stops at the pane's top-left corner.
    EXPECT_TRUE(ChartLayerPenMove(&layer, 5000, 5000));
    ChartLayerPlace(&layer, 0, 0, 240, 300);
    EXPECT_EQ(layer.originX, 0);
    EXPECT_EQ(layer.originY, 0);

    // Starting over drops the drag and pan from above, so the centring below is measured without
    // them.
    ChartLayerInit(&layer);
    ChartLayerSetZoom(&layer, 25);
    ChartLayerPlace(&layer, 0, 0, 240, 300);
    EXPECT_EQ(layer.chartWidth, 89);
    EXPECT_EQ(layer.chartHeight, 111);
    EXPECT_EQ(layer.originX, (240 - 89) / 2) << "a small picture is centred";
    EXPECT_EQ(layer.originY, (300 - 111) / 2);

    // Zoom multiplies the pane before the divisor is applied, so divisor 1 at zoom 100 gives 240 *
    // 100 = 24000. In the last row the product of 0x7FFFFFFF and 0xFFFFFFFF is just under 2 to the
    // 63rd, and the width must stop at the largest signed 32-bit value instead of wrapping.
    struct Case {
        int32_t divisor;
        uint32_t zoom;
        int32_t right, bottom;
        int32_t width, height;
    } cases[] = {
        {0, 100, 240, 300, 24000, 30000}, // no divisor counts as 1
        {-5, 100, 240, 300, 24000, 30000},
        {67, 1, 240, 300, 2, 4},
        {67, 1000, 240, 300, 3582, 4477},
        {67, 100, -10, 0, 0, 0},                                 // an empty or inverted pane
        {1, 0xFFFFFFFF, 0x7FFFFFFF, 10, 0x7FFFFFFF, 0x7FFFFFFF}, // held to 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "divisor " << c.divisor << " zoom " << c.zoom);
        ChartLayerInit(&layer);
        ChartLayerSetSizeDivisor(&layer, c.divisor);
        ChartLayerSetZoom(&layer, c.zoom);
        ChartLayerPlace(&layer, 0, 0, c.right, c.bottom);
        EXPECT_EQ(layer.chartWidth, c.width);
        // The row with the largest zoom is there for its width; its height is not compared.
        if (c.zoom != 0xFFFFFFFF) {
            EXPECT_EQ(layer.chartHeight, c.height);
        }
    }
}

TEST(ChartPlacementTest, PenMovesMoreThanFourPixels) {
    // The limit is strict and applies to each axis by itself: 4 is still a tap and 5 is a drag.
    // The 4,4 row shows that the axes are not combined, since its diagonal is about 5.7 pixels and
    // still does not count as moved.
    struct Case {
        int32_t dx, dy;
        bool moved;
    } cases[] = {{4, 0, false}, {5, 0, true}, {0, -4, false}, {0, -5, true}, {4, 4, false}, {-5, 1, true}};
    for (const Case& c : cases) {
        ChartLayer layer;
        ChartLayerInit(&layer);
        ChartLayerPlace(&layer, 0, 0, 240, 300);
        ASSERT_TRUE(ChartLayerPenDown(&layer, 100, 100));
        EXPECT_TRUE(layer.dragging);
        // The move is accepted even when it is too short to count; only the moved flag tells a tap
        // from a drag.
        EXPECT_TRUE(ChartLayerPenMove(&layer, 100 + c.dx, 100 + c.dy));
        EXPECT_EQ(layer.moved != 0, c.moved) << c.dx << "," << c.dy;
    }
    ChartLayer layer;
    ChartLayerInit(&layer);
    ChartLayerPlace(&layer, 0, 0, 240, 300);
    // The pane's right edge is exclusive: with a width of 240 the last column that takes the pen
    // is 239. A refused press must also leave the layer not dragging.
    EXPECT_FALSE(ChartLayerPenDown(&layer, 240, 10)) << "off the pane";
    EXPECT_FALSE(ChartLayerPenDown(&layer, -1, 10));
    EXPECT_FALSE(layer.dragging);
    // Zoom clears the grab, so the next placement does not jump.
    ASSERT_TRUE(ChartLayerPenDown(&layer, 50, 60));
    ChartLayerSetZoom(&layer, 150);
    EXPECT_EQ(layer.grabX, 0);
    EXPECT_EQ(layer.grabY, 0);
}

// Percent values are running sums over the category's total. Category 0 holds 1 and 3, so the
// series stand at 1 / 4 = 25 and (1 + 3) / 4 = 100. In category 2 the NaN adds nothing to the
// total, so the 2 alone makes 100.
TEST(ChartPlacementTest, PointValuesWithStackingAndPercent) {
    ChartTestBook book;
    ChartTestModel m(&book.host, kChartBar, kChartStacked | kChartPercent);
    m.AddSeries({CtNum(1), CtNum(0), CtNum(kChartTestNaN)});
    m.AddSeries({CtNum(3), CtNum(0), CtNum(2)});
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    EXPECT_EQ(ChartPointValue(&layer, 0, 0, kChartValues), 25);
    EXPECT_EQ(ChartPointValue(&layer, 1, 0, kChartValues), 100);
    EXPECT_EQ(ChartPointValue(&layer, 1, 1, kChartValues), 0) << "a total of 0 leaves the values";
    EXPECT_EQ(ChartPointValue(&layer, 0, 2, kChartValues), 0) << "not a number: empty";
    EXPECT_EQ(ChartPointValue(&layer, 1, 2, kChartValues), 100);
    // Replacing the flags takes stacking and percent away, so the same point now gives its own
    // value, 3, rather than 100.
    m.model.flags = kChartNotLinked;
    EXPECT_EQ(ChartPointValue(&layer, 1, 0, kChartValues), 3);
    EXPECT_EQ(ChartPointValue(&layer, 7, 0, kChartValues), 0) << "no such series";
    EXPECT_EQ(ChartPointValue(&layer, 0, 9, kChartValues), 0) << "no such point";
}

TEST(ChartPlacementTest, LineTaps) {
    // Distances are measured from the axes, with y growing upwards. The value 10 is drawn at 10 *
    // 5 = 50, so a tap at 59 hits and one at 61 misses. The category is dx / 40 cut to a whole
    // number: 120 gives 3 and 118 gives 2.
    ChartTestBook book;
    // Two flat lines at 10 and 20 over five categories; 40 pixels a category, 5 pixels a unit.
    struct Case {
        const char* what;
        uint8_t flags;
        double dx, dy;
        bool hit;
        uint32_t series, point;
    } cases[] = {
        {"half-way between points 2 and 3, 9 pixels off", 0, 120, 59, true, 0, 3},
        {"11 pixels off", 0, 120, 61, false, 0, 0},
        {"the other line", 0, 30, 101, true, 1, 0},
        {"just before the half-way mark", 0, 118, 50, true, 0, 2},
        {"past the last point", 0, 199, 50, true, 0, 4},
        // 100 %: the first line is drawn at 25 % and the second at 100 %; 2 pixels a percent.
        {"a 100 % line where it is drawn", kChartStacked | kChartPercent, 60, 50, true, 0, 1},
        {"the 100 % top line", kChartStacked | kChartPercent, 60, 199, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartTestModel m(&book.host, kChartLine, c.flags);
        const bool percent = c.flags & kChartPercent;
        m.AddSeries(percent ? CtNums({1, 1, 1, 1, 1}) : CtNums({10, 10, 10, 10, 10}));
        m.AddSeries(percent ? CtNums({3, 3, 3, 3, 3}) : CtNums({20, 20, 20, 20, 20}));
        ChartLayer layer;
        ChartTestLayerOver(&layer, &m.model);
        layer.xScale = 40;
        layer.yScale = percent ? 2 : 5;
        EXPECT_EQ(ChartLineHit(&layer, c.dx, c.dy), c.hit);
        if (c.hit) {
            EXPECT_EQ(layer.hitSeries, c.series);
            EXPECT_EQ(layer.hitPoint, c.point);
        }
    }
    // The tap at 20,50 lies right on this line, as 10 * 5 = 50, so only the high-low flag can turn
    // it down.
    ChartTestModel stock(&book.host, kChartLine, kChartHighLow);
    stock.AddSeries(CtNums({10}));
    ChartLayer layer;
    ChartTestLayerOver(&layer, &stock.model);
    layer.xScale = 40;
    layer.yScale = 5;
    EXPECT_FALSE(ChartLineHit(&layer, 20, 50)) << "stock charts have no line taps";
    layer.yScale = 0;
    // With the flag cleared, the zero scale is the one remaining reason for a miss.
    stock.model.flags = 0;
    EXPECT_FALSE(ChartLineHit(&layer, 20, 50)) << "a scale of 0";
}

TEST(ChartPlacementTest, ScatterTaps) {
    ChartTestBook book;
    ChartTestModel m(&book.host, kChartScatter);
    // Values come first and x values second, so the points are drawn at 10,100 and 20,200. The
    // third has an x of 3 but no value; the tap at 30,0 makes sure it is not taken for a zero on
    // the axis.
    m.AddSeries({CtNum(10), CtNum(20), CtNum(kChartTestNaN)}, CtNums({1, 2, 3}));
    m.AddSeries(CtNums({5})); // no x values: drawn at x 1
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    layer.xScale = 10;
    layer.yScale = 10;
    struct Case {
        double dx, dy;
        bool hit;
        uint32_t series, point;
    } cases[] = {
        {10 + 7, 100 + 7, true, 0, 0},  // 98 below 100
        {10 + 8, 100 + 7, false, 0, 0}, // 113
        {20, 200, true, 0, 1},          {10, 52, true, 1, 0},
        {30, 0, false, 0, 0}, // the empty point is nowhere
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChartScatterHit(&layer, c.dx, c.dy), c.hit) << c.dx << "," << c.dy;
        if (c.hit) {
            EXPECT_EQ(layer.hitSeries, c.series);
            EXPECT_EQ(layer.hitPoint, c.point);
        }
    }
}

TEST(ChartPlacementTest, PieTaps) {
    // The centre is 100,100 and the radius 100, with y growing downwards. Slices run clockwise
    // from 12 o'clock, so the 25 fills exactly the upper right quarter and the 75 takes the rest.
    ChartTestBook book;
    ChartTestModel m(&book.host, kChartPie, kChartVaryColors);
    m.AddSeries(CtNums({25, 75}));
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model, {0, 0, 200, 200});
    struct Case {
        int32_t x, y;
        bool hit;
        uint32_t point;
    } cases[] = {
        {101, 50, true, 0},                     // 12 o'clock, just right of the centre
        {150, 101, true, 1},                    // just past 3 o'clock
        {50, 150, true, 1},  {99, 50, true, 1}, // just left of 12 o'clock: the end of the last slice
        {100, -5, false, 0},                    // outside the radius
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChartPieHit(&layer, c.x, c.y), c.hit) << c.x << "," << c.y;
        if (c.hit) {
            EXPECT_EQ(layer.hitPoint, c.point) << c.x << "," << c.y;
        }
    }
    // The tap used here found slice 0 in the pie above, so the miss comes from the total of 0 and
    // not from the position.
    ChartTestModel zeros(&book.host, kChartPie);
    zeros.AddSeries(CtNums({0, 0}));
    ChartTestLayerOver(&layer, &zeros.model, {0, 0, 200, 200});
    EXPECT_FALSE(ChartPieHit(&layer, 101, 50)) << "nothing to hit in a pie of zeros";
}

// Taps near both ends of each slice of a 3-D pie, on the flattened disc where it is drawn: each
// finds its own slice, whatever the slice's angle.
TEST(ChartPlacementTest, ThreeDPieTapsFollowTheFlattenedDisc) {
    ChartTestBook book;
    ChartTestModel m(&book.host, kChartPie, kChartVaryColors | kChart3D);
    const double values[] = {10, 20, 30, 40};
    m.AddSeries(CtNums({10, 20, 30, 40}));
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model, {0, 0, 200, 200});
    // The drawn disc: the pie view's projection of the square's upper half.
    ChartProjector pie{};
    ChartProjectorSetPieView(&pie, 0);
    CanvasPoint corner{}, size{};
    ChartProject(&pie, 0, 100, 0, &corner);
    ChartProject(&pie, 200, 0, 200, &size);
    CanvasRect disc{corner.x, corner.y, size.x, size.y};
    RectNormalize(&disc);
    const double cx = disc.x + disc.width / 2.0, cy = disc.y + disc.height / 2.0;
    double start = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Taps a tenth of the slice away from its borders would fall into a neighbour if the angle
        // were taken on a round disc instead of the flattened one.
        for (double at : {0.1, 0.9}) {
            // With y downwards, 3 pi / 2 points to 12 o'clock and larger angles go clockwise.
            // Dividing by 100 works because the values add up to 100. Slice 1 at 0.1 is 10 + 2 =
            // 12 percent of the turn, or 43.2 degrees.
            const double a = 3 * kPlacementTestPi / 2 + 2 * kPlacementTestPi * (start + values[i] * at) / 100;
            // Each axis is scaled by its own half-length, and the factor 0.6 keeps the tap well
            // inside the ellipse.
            const int32_t x = int32_t(std::lround(cx + 0.6 * disc.width / 2 * std::cos(a)));
            const int32_t y = int32_t(std::lround(cy + 0.6 * disc.height / 2 * std::sin(a)));
            EXPECT_TRUE(ChartPieHit(&layer, x, y)) << i << " at " << at;
            EXPECT_EQ(layer.hitPoint, i) << "slice " << i << " at " << at << ": " << x << "," << y;
        }
        start += values[i];
    }
    // A pie hit must not leave its own view in the shared layer, so the projector is compared with
    // a freshly made bar view.
    ChartProjector bar{};
    ChartProjectorSetBarView(&bar, 0);
    EXPECT_DOUBLE_EQ(layer.projector.yFactor, bar.yFactor) << "the projector is back in the bar view";
}

// New arrays must start with null entries, and freeing must clear the names pointer. Counts of
// zero are a success with no names array, and that result can be freed as well.
TEST(ChartPlacementTest, ItemInfoArrays) {
    ChartItemInfo info{};
    info.entryCount = 3;
    info.valueCount = 2;
    ASSERT_EQ(ChartItemInfoAlloc(&info), kQelOk);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info.names[i], nullptr);
    }
    EXPECT_EQ(info.values[1], nullptr);
    ChartItemInfoFree(&info);
    EXPECT_EQ(info.names, nullptr);
    ChartItemInfo empty{};
    ASSERT_EQ(ChartItemInfoAlloc(&empty), kQelOk);
    EXPECT_EQ(empty.names, nullptr);
    ChartItemInfoFree(&empty);
}

} // namespace
