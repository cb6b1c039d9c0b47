// The rules under the chart drawing, on models made by hand: value kinds, data ranges, rounded
// units and scales of the axes, the projection and the sums, and the tick-label, data-label and
// title texts.
#include <gtest/gtest.h>

#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartLayout.h"
#include "workbook/chart/ChartScaling.h"
#include "workbook/chart/tests/ChartModelTestSupport.h"

namespace {

// Checks the arithmetic and texts behind chart drawing without painting anything. A test usually
// builds a ChartTestModel inside a ChartTestBook, adds series and axes, lays a ChartLayer over the
// model, and then calls the function under test with the layer. Some tests run the scale or depth
// step first, others write offsets and scales into the layer by hand to isolate one formula. Most
// walk a table of cases and name the current one in the failure message. Expected numbers are
// worked out in the tables, so a change to a rule shows up as a changed row.
constexpr double kScalingPi = 3.141592653589793;

// The kind decides how an axis is scaled and labelled, and it depends on the chart type, the flags
// and the stored values together. Whether a number counts as whole goes by its value, not by how
// it is stored: CtNum(6) beside CtInt(5) still gives a whole axis.
TEST(ChartScalingTest, ValueKinds) {
    ChartTestBook book;
    struct Case {
        const char* what;
        uint32_t type;
        uint8_t flags;
        uint32_t axis;
        std::vector<ChartTestValue> values, categories;
        // As the cases pair them, 1 stands for whole numbers, 2 for reals and 3 for labels.
        int32_t kind;
    } cases[] = {
        {"line categories are labels whatever they hold", kChartLine, 0, kChartAxisCategory, CtNums({1, 2}),
         CtNums({1.5, 2}), 3},
        {"scatter x whole", kChartScatter, 0, kChartAxisCategory, CtNums({5, 6, 7}), CtNums({1, 2, 3}), 1},
        {"scatter x real", kChartScatter, 0, kChartAxisCategory, CtNums({5, 6}), CtNums({1, 1.5}), 2},
        {"scatter y always real", kChartScatter, 0, kChartAxisValue, {CtInt(5), CtInt(6)}, CtNums({1, 2}), 2},
        {"column values whole", kChartBar, 0, kChartAxisValue, {CtInt(5), CtNum(6)}, {}, 1},
        {"column values real", kChartBar, 0, kChartAxisValue, CtNums({5, 2.5}), {}, 2},
        {"100 % stacked", kChartBar, kChartStacked | kChartPercent, kChartAxisValue, CtNums({2.5}), {}, 1},
        {"texts only", kChartBar, 0, kChartAxisValue, {CtText(u"a"), CtEmpty()}, {}, 3},
        {"values that are not finite count for nothing",
         kChartBar,
         0,
         kChartAxisValue,
         {CtNum(kChartTestNaN), CtNum(kChartTestInf), CtNum(2)},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartTestModel m(&book.host, c.type, c.flags);
        m.AddSeries(c.values, c.categories);
        ChartAxis* axis = m.AddAxis(c.axis);
        EXPECT_EQ(ChartAxisValueKind(&m.model, axis), c.kind);
        // The function also leaves its answer in the axis. The NiceUnits test depends on that
        // field, setting it directly instead of building series.
        EXPECT_EQ(axis->valueKind, c.kind) << "cached";
    }
}

// Covers how the values of all series become one range. In the stacked case the points add up to 5
// + 2 = 7, -3 - 1 = -4 and 8 + 4 = 12, which gives -4 to 12.
TEST(ChartScalingTest, DataRanges) {
    ChartTestBook book;
    struct Case {
        const char* what;
        uint8_t flags;
        std::vector<std::vector<ChartTestValue>> series;
        // A set bit means automatic, a clear bit means the value stored in the axis counts. 0x1D
        // clears just 0x02, so the maximum is the stored 50 while the minimum still comes from the
        // data.
        uint8_t scaleFlags;
        double axisMinimum, axisMaximum;
        // Equal values get a range one wide, 7 to 8, which leaves no zero span to divide by when
        // the scale is computed.
        double minimum, maximum;
    } cases[] = {
        {"one series", 0, {CtNums({5, -3, 8})}, 0x1F, 0, 0, -3, 8},
        {"stacked sums each sign",
         kChartStacked,
         {CtNums({5, -3, 8}), CtNums({2, -1, 4})},
         0x1F,
         0,
         0,
         -4,
         12},
        {"100 % positive", kChartStacked | kChartPercent, {CtNums({5, 3})}, 0x1F, 0, 0, 0, 100},
        {"100 % with a negative value",
         kChartStacked | kChartPercent,
         {CtNums({5}), CtNums({-3})},
         0x1F,
         0,
         0,
         -100,
         100},
        {"no series", 0, {}, 0x1F, 0, 0, 0, 1},
        {"explicit 0 and 0", 0, {CtNums({5})}, 0x00, 0, 0, 0, 0},
        {"the minimum is not pulled to 0", 0, {CtNums({50, 100})}, 0x1F, 0, 0, 50, 100},
        {"equal values", 0, {CtNums({7, 7})}, 0x1F, 0, 0, 7, 8},
        {"negative values end at 0", 0, {CtNums({-5, -2})}, 0x1F, 0, 0, -5, 0},
        {"not finite values are empty",
         0,
         {{CtNum(kChartTestNaN), CtNum(1), CtNum(-kChartTestInf), CtNum(2)}},
         0x1F,
         0,
         0,
         1,
         2},
        {"a stored minimum that is not finite is automatic",
         0,
         {CtNums({3, 9})},
         0x00,
         kChartTestNaN,
         20,
         3,
         20},
        {"an explicit maximum", 0, {CtNums({3, 9})}, 0x1D, 0, 50, 3, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartTestModel m(&book.host, kChartBar, c.flags);
        for (const auto& s : c.series)
            m.AddSeries(s);
        m.AddAxis(kChartAxisCategory);
        ChartAxis* axis = m.AddAxis(kChartAxisValue);
        // The flags and limits are set after the axis is made, in place of whatever the helper
        // gave it.
        axis->scaleFlags = c.scaleFlags;
        axis->minimum = c.axisMinimum;
        axis->maximum = c.axisMaximum;
        ChartLayer layer;
        ChartTestLayerOver(&layer, &m.model);
        // No case expects -1, so an output the function failed to write would show as a mismatch.
        double minimum = -1, maximum = -1;
        ChartAxisDataRange(&layer, kChartAxisValue, &minimum, &maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
    // Category axes of bar charts run over the categories; a chart without the axis gets 0 to 1.
    ChartTestModel m(&book.host, kChartBar);
    m.AddSeries(CtNums({1, 2, 3}));
    // The second series is the longer one, so the expected end of 5 shows that the longest series
    // sets the number of categories, not the first.
    m.AddSeries(CtNums({1, 2, 3, 4, 5}));
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    double minimum = -1, maximum = -1;
    ChartAxisDataRange(&layer, kChartAxisCategory, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 1);
    // Added under the same layer, which then answers 1 to 5 instead of 0 to 1: the axis is looked
    // up in the model at each call.
    m.AddAxis(kChartAxisCategory);
    ChartAxisDataRange(&layer, kChartAxisCategory, &minimum, &maximum);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 5);
}

// In the ordinary cases raw is a fifth of span. The unit doesn't grow steadily with it: 31 over
// 155 gives 30, but 32 over 160 gives 25. Label axes, a zero span and input that is not finite
// fall back to 1.
TEST(ChartScalingTest, NiceUnits) {
    ChartTestBook book;
    ChartTestModel m(&book.host, kChartBar);
    ChartAxis* axis = m.AddAxis(kChartAxisValue);
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    struct Case {
        double raw, span;
        // Kind changes the result for the same input: 2.5 over 12.5 gives 2 on a whole-number axis
        // and 2.5 on a real one, and a whole-number axis turns 0.4 into 1.
        int32_t kind;
        double unit;
    } cases[] = {
        {8, 40, 2, 10},
        {25, 125, 2, 20},
        {31, 155, 2, 30},
        {32, 160, 2, 25},
        {4, 20, 2, 5},
        {7, 35, 2, 5},
        {2.5, 12.5, 1, 2},
        {2.5, 12.5, 2, 2.5},
        {0.4, 2, 1, 1},
        {5, 0, 2, 1},
        {5, 20, 3, 1},
        {kChartTestNaN, 20, 2, 1},
        {2e299, kChartTestInf, 2, 1},
        {2e299, 1e300, 2, 2e299},
        {-2, -10, 1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.raw << " over " << c.span << " kind " << c.kind);
        // The model has no series to derive a kind from, so it is written straight into the axis,
        // where the unit calculation picks it up.
        axis->valueKind = c.kind;
        const double unit = ChartAxisNiceUnit(&layer, axis, c.raw, c.span);
        EXPECT_DOUBLE_EQ(unit, c.unit);
    }
}

// The scales the layout computes for the value axis of a plot 200 pixels high.
TEST(ChartScalingTest, AxisScales) {
    // The data range, the rounded unit and the widened maximum come together here. For 0 to 95 a
    // fifth of the span is 19, the unit becomes 20, and the axis ends at 120, one unit above the
    // 100 that would just cover the data.
    ChartTestBook book;
    struct Case {
        const char* what;
        std::vector<ChartTestValue> values;
        // 0x17 clears 0x08, the automatic bit of the unit, so the stored unit is considered. The
        // stored 0, -1 and infinity are turned down and 10 is used as if the bit were set.
        uint8_t scaleFlags;
        double axisMinimum, axisMaximum, axisUnit;
        double minimum, maximum, unit;
    } cases[] = {
        {"a wide range starts at 0 and ends a unit above", {CtInt(0), CtInt(95)}, 0x1F, 0, 0, 0, 0, 120, 20},
        {"a narrow range keeps its minimum", {CtInt(90), CtInt(100)}, 0x1F, 0, 0, 0, 90, 102, 2},
        {"negative values", CtNums({-10, 30}), 0x1F, 0, 0, 0, -10, 40, 10},
        {"a stored unit of 0 is automatic", CtNums({0, 40}), 0x17, 0, 0, 0, 0, 50, 10},
        {"a negative stored unit is automatic", CtNums({0, 40}), 0x17, 0, 0, -1, 0, 50, 10},
        {"a unit that is not finite is automatic", CtNums({0, 40}), 0x17, 0, 0, kChartTestInf, 0, 50, 10},
        {"all explicit", CtNums({0, 40}), 0x00, -10, 30, 5, -10, 30, 5},
        {"a tiny unit over a huge range is kept", CtNums({1}), 0x00, 0, 1e300, 1e-300, 0, 1e300, 1e-300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartTestModel m(&book.host, kChartBar);
        m.AddSeries(c.values);
        m.AddAxis(kChartAxisCategory);
        ChartAxis* axis = m.AddAxis(kChartAxisValue);
        axis->scaleFlags = c.scaleFlags;
        axis->minimum = c.axisMinimum;
        axis->maximum = c.axisMaximum;
        axis->majorUnit = c.axisUnit;
        ChartLayer layer;
        ChartTestLayerOver(&layer, &m.model);
        ChartLayerScales(&layer);
        EXPECT_DOUBLE_EQ(layer.yMinimum, c.minimum);
        EXPECT_DOUBLE_EQ(layer.yMaximum, c.maximum);
        EXPECT_DOUBLE_EQ(layer.yMajorUnit, c.unit);
        // The scale is pixels per unit of value: an axis from -10 to 40 spans 50 units over 200
        // pixels, which is 4.
        EXPECT_DOUBLE_EQ(layer.yScale, 200 / (c.maximum - c.minimum));
        // The distance in pixels from zero to the axis minimum, cut to a whole number. For -10 at
        // 4 pixels a unit it is -40, and the axis line test below uses such a negative offset to
        // find the zero line.
        EXPECT_EQ(layer.yOriginOffset, ChartTruncate(c.minimum * layer.yScale));
        // A stored unit with its automatic bit clear stays what the file said.
        if (!(c.scaleFlags & 0x08)) {
            // The unit in use goes to the layer alone: with a stored 0 the layer holds 10 and the
            // axis still holds 0.
            EXPECT_EQ(axis->majorUnit, c.axisUnit);
        }
    }
    // Four categories over 200 pixels: 0 to 4, one unit, 50 pixels each.
    ChartTestModel m(&book.host, kChartBar);
    m.AddSeries(CtNums({1, 2, 3, 4}));
    m.AddAxes();
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    ChartLayerScales(&layer);
    // The minimum is 0 although category data ranges start at 1, so that every category, the first
    // included, has a full slot of its own.
    EXPECT_EQ(layer.xMinimum, 0);
    EXPECT_EQ(layer.xMaximum, 4);
    EXPECT_EQ(layer.xMajorUnit, 1);
    EXPECT_EQ(layer.xScale, 50);
}

// Runs the same checks for columns and horizontal bars, where the two axes swap directions. The
// plot covers x from 40 to 240 and y from 20 to 120.
TEST(ChartScalingTest, AxisLinesAndCategoryOffsets) {
    ChartTestBook book;
    for (bool sideways : {false, true}) {
        SCOPED_TRACE(sideways ? "horizontal bars" : "columns");
        ChartTestModel m(&book.host, kChartBar, sideways ? kChartHorizontal : 0);
        m.AddSeries(CtNums({1, 2, 3, 4}));
        m.AddAxes();
        ChartLayer layer;
        ChartTestLayerOver(&layer, &m.model, {40, 20, 200, 100});
        // None of the expected points is shifted by 7, so using the wrong axis' offset for the
        // category line would be noticed.
        layer.xOriginOffset = 7;
        // Puts zero 50 pixels inside the plot: at y = 120 - 50 = 70 for columns and at x = 40 + 50
        // = 90 for horizontal bars.
        layer.yOriginOffset = -50;
        const ChartAxis* category = ChartFindAxis(&m.model, kChartAxisCategory);
        const ChartAxis* value = ChartFindAxis(&m.model, kChartAxisValue);
        EXPECT_EQ(ChartAxisIsHorizontal(&layer, category), !sideways);
        EXPECT_EQ(ChartAxisIsHorizontal(&layer, value), sideways);
        CanvasPoint a{}, b{};
        // With true the line runs through the zero of the other axis; the call with false further
        // down puts it at the plot's edge, y = 120 or x = 40.
        ChartAxisLinePoints(&layer, category, &a, &b, true);
        if (!sideways) {
            // Through the value axis' zero: 50 pixels above the plot's bottom.
            EXPECT_EQ(a.y, 70);
            EXPECT_EQ(b.y, 70);
            EXPECT_EQ(a.x, 40);
            EXPECT_EQ(b.x, 240);
            // Half a slot, which centres a label under its category: 200 pixels over 4 categories
            // are 50 each, and half of that is 25.
            EXPECT_EQ(ChartCategoryOffset(&layer, a, b, category, 4), 25);
        } else {
            EXPECT_EQ(a.x, 90);
            EXPECT_EQ(a.y, 20);
            EXPECT_EQ(b.y, 120);
            // The slots run down the 100 pixels of height here, so half a slot is 12.5, cut to 12.
            EXPECT_EQ(ChartCategoryOffset(&layer, a, b, category, 4), 12);
        }
        ChartAxisLinePoints(&layer, category, &a, &b, false);
        EXPECT_EQ(sideways ? a.x : a.y, sideways ? 40 : 120);
        EXPECT_EQ(ChartCategoryOffset(&layer, a, b, value, 4), 0) << "value axes have no slots";
        // No categories must give the same offset as one, which keeps the slot width from being
        // divided by zero.
        EXPECT_EQ(ChartCategoryOffset(&layer, a, b, category, 0),
                  ChartCategoryOffset(&layer, a, b, category, 1));
    }
    // The same 200 pixels and four categories would give 25 in a bar chart. Area charts have no
    // slots, so their offset is 0.
    ChartTestModel area(&book.host, kChartArea);
    area.AddAxes();
    ChartLayer layer;
    ChartTestLayerOver(&layer, &area.model);
    EXPECT_EQ(
        ChartCategoryOffset(&layer, {0, 0}, {200, 0}, ChartFindAxis(&area.model, kChartAxisCategory), 4), 0);
}

// Pins the projection of a point at a depth, and then the depths derived from the series, the gap
// and the stacking.
TEST(ChartGeometryTest, ProjectionAndDepth) {
    ChartProjector p{};
    ChartProjectorSetBarView(&p, 0);
    CanvasPoint out{};
    ChartProject(&p, 100, 100, 20, &out);
    EXPECT_EQ(out.x, 105);
    EXPECT_EQ(out.y, 91);
    CanvasPoint back{};
    // Must run while the bar view is still set, as the projector is reused for the pie view below.
    // Projecting to whole pixels loses the fractions, so the way back may be one pixel off.
    ChartProjectBack(&p, out.x, out.y, 20, &back);
    EXPECT_LE(std::abs(back.x - 100), 1);
    EXPECT_LE(std::abs(back.y - 100), 1);
    ChartProjectorSetPieView(&p, 0);
    ChartProject(&p, 100, 100, 20, &out);
    // In the pie view depth moves a point straight up: x stays at 100 and y goes from 100 to 95.
    EXPECT_EQ(out.x, 100);
    EXPECT_EQ(out.y, 95);

    ChartTestBook book;
    struct Case {
        uint8_t flags;
        int16_t gap;
        // Stacking the same four series raises the depth from 25 to 100. The gap leaves the depth
        // alone and changes the bar depth: 5 at 150, 7 at 0 and 1 at 500.
        int32_t depth, barDepth;
    } cases[] = {
        {0, 150, 25, 5},
        {kChartStacked, 150, 100, 71},
        {0, -5, 25, 7},    // a gap below 0 is 0
        {0, 10000, 25, 1}, // and above 500 is 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << int(c.flags) << " gap " << c.gap);
        ChartTestModel m(&book.host, kChartBar, c.flags);
        for (int i = 0; i < 4; ++i)
            m.AddSeries(CtNums({1}));
        // For bar charts this field carries the gap, and out-of-range values are limited when it
        // is read, as the last two cases show.
        m.model.option2 = c.gap;
        ChartLayer layer;
        ChartTestLayerOver(&layer, &m.model, {0, 0, 480, 200});
        // Set by hand because the scale step is not run in this test.
        layer.xScale = 120;
        ChartComputeDepth(&layer);
        EXPECT_EQ(layer.depth, c.depth);
        EXPECT_EQ(ChartBarDepth(&layer), c.barDepth);
    }
}

TEST(ChartGeometryTest, ScaleValuesAreBounded) {
    // ChartScaleValues is not told the size of the array, so it has to keep to the limit itself;
    // the two huge ranges below would overrun the array otherwise.
    double values[kChartMaxMarksPerAxis];
    struct Case {
        double minimum, maximum, step;
        std::vector<double> expected;
    } cases[] = {
        {-10, 30, 10, {0, -10, 0, 10, 20, 30}}, // 0 from both walks
        {5, 25, 10, {5, 15, 25}},
        {0, 0, 1, {0}},
        {5, 1, 1, {}},
        {0, 10, 0, {}},
        {0, 10, -1, {}},
        {0, 10, kChartTestNaN, {}},
        {kChartTestNaN, 10, 1, {}},
        {0, kChartTestInf, 1, {}},
    };
    for (const Case& c : cases) {
        const uint32_t n = ChartScaleValues(c.minimum, c.maximum, c.step, values);
        EXPECT_EQ(std::vector<double>(values, values + n), c.expected) << c.minimum << ".." << c.maximum;
    }
    // A tiny unit over a huge range: a thousand marks, not forever.
    EXPECT_EQ(ChartScaleValues(0, 1e300, 1e-300, values), kChartMaxMarksPerAxis);
    // With zero inside the range there are two walks, and they share the one limit instead of
    // having one each.
    EXPECT_EQ(ChartScaleValues(-1e300, 1e300, 1e-300, values), kChartMaxMarksPerAxis);
}

// Sums are used for the shares of pies and stacked charts. The rules differ by type, above all in
// whether negative values count by their size.
TEST(ChartGeometryTest, SumsAndPoints) {
    ChartTestBook book;
    {
        ChartTestModel pie(&book.host, kChartPie);
        pie.AddSeries(CtNums({-2, 3}));
        pie.AddSeries(CtNums({100}));
        ChartLayer layer;
        ChartTestLayerOver(&layer, &pie.model);
        EXPECT_TRUE(ChartUsesMagnitudes(&layer));
        // 2 + 3 = 5. The 100 in the second series would show at once if it were included.
        EXPECT_EQ(ChartSumValues(&layer), 5) << "absolute values of the first series only";
    }
    for (bool threeD : {false, true}) {
        ChartTestModel area(&book.host, kChartArea, uint8_t(kChartStacked | (threeD ? kChart3D : 0)));
        area.AddSeries({CtNum(2), CtNum(-3), CtNum(kChartTestNaN)});
        area.AddSeries(CtNums({1}));
        ChartLayer layer;
        ChartTestLayerOver(&layer, &area.model);
        // The 3D area chart adds sizes, 2 + 3 + 1 = 6, with the NaN left out; the flat one gives
        // 0.
        EXPECT_EQ(ChartSumValues(&layer), threeD ? 6 : 0);
        // The second argument is the last series to include. 99 is past the end and so takes them
        // all, 2 + 1 = 3, while the 0 used further down stops after the first series and gives 2.
        EXPECT_EQ(ChartSumPoint(&layer, 99, kChartValues, 0), 3);
        EXPECT_EQ(ChartSumPoint(&layer, 99, kChartValues, 1), threeD ? 3 : -3)
            << "a shorter series is left out";
        EXPECT_EQ(ChartSumPoint(&layer, 0, kChartValues, 0), 2);
        EXPECT_TRUE(ChartHasValues(&layer));
    }
    ChartTestModel empty(&book.host, kChartBar);
    ChartLayer layer;
    ChartTestLayerOver(&layer, &empty.model);
    EXPECT_FALSE(ChartHasValues(&layer));
    // Asking for series of an empty model is allowed and gives 0.
    EXPECT_EQ(ChartSumPoint(&layer, 3, kChartValues, 0), 0);
}

// Angles are in radians and the visible front runs from 0 to pi. Input may lie outside one turn: 3
// pi / 2 to 5 pi / 2 is cut to 0 to pi / 2.
TEST(ChartGeometryTest, ArcsClippedToTheFrontHalf) {
    struct Case {
        double start, end, clippedStart, clippedEnd;
    } cases[] = {
        {3 * kScalingPi / 2, 5 * kScalingPi / 2, 0, kScalingPi / 2},
        {-kScalingPi / 4, kScalingPi / 4, 0, kScalingPi / 4},
        {kScalingPi / 2, 3 * kScalingPi / 2, kScalingPi / 2, kScalingPi},
        {5 * kScalingPi / 4, 7 * kScalingPi / 4, kScalingPi, kScalingPi}, // wholly at the back
        {kChartTestNaN, 1, 0, 0},
    };
    for (const Case& c : cases) {
        double a = c.start, b = c.end;
        ChartClipArcToFront(&a, &b);
        EXPECT_NEAR(a, c.clippedStart, 1e-9) << c.start << " " << c.end;
        EXPECT_NEAR(b, c.clippedEnd, 1e-9) << c.start << " " << c.end;
    }
    // Huge angles are brought round at once.
    double a = -1e300, b = -1e300 + 1;
    ChartClipArcToFront(&a, &b);
    EXPECT_TRUE(a >= 0 && a <= kScalingPi && b >= 0 && b <= kScalingPi);
    // A rectangle given from its far corner: x becomes 10 - 4 = 6 and y 10 - 6 = 4, and the sizes
    // turn positive.
    CanvasRect r{10, 10, -4, -6};
    RectNormalize(&r);
    EXPECT_EQ(r.x, 6);
    EXPECT_EQ(r.y, 4);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 6);
}

// The text depends on the chart type, the kind of the axis and the number format. Percentages are
// cut, not rounded (20.7 gives "20%"), and a bar category counts from 1, so position 0 reads "1".
TEST(ChartLabelTextTest, TickLabels) {
    ChartTestBook book;
    struct Case {
        const char* what;
        uint32_t type;
        uint8_t flags;
        uint32_t axisType;
        std::vector<ChartTestValue> values, categories;
        const char16_t* numberFormat;
        // On a real axis 100.04 prints as "100" because the leftover is under 0.05, whereas 0.04
        // itself keeps its digits and does not collapse to "0".
        double value;
        const char* text;
    } cases[] = {
        {"percent",
         kChartBar,
         kChartStacked | kChartPercent,
         kChartAxisValue,
         CtNums({1}),
         {},
         nullptr,
         20.7,
         "20%"},
        {"whole numbers", kChartBar, 0, kChartAxisValue, {CtInt(1)}, {}, nullptr, 30, "30"},
        {"categories count from 1", kChartBar, 0, kChartAxisCategory, {CtInt(1)}, {}, nullptr, 0, "1"},
        {"scatter x does not",
         kChartScatter,
         0,
         kChartAxisCategory,
         CtNums({1}),
         {CtInt(3)},
         nullptr,
         3,
         "3"},
        {"real", kChartBar, 0, kChartAxisValue, CtNums({0.5}), {}, nullptr, 2.5, "2.50"},
        {"a fraction under 5 %", kChartBar, 0, kChartAxisValue, CtNums({0.5}), {}, nullptr, 100.04, "100"},
        {"and negative", kChartBar, 0, kChartAxisValue, CtNums({0.5}), {}, nullptr, -100.04, "-100"},
        {"small", kChartBar, 0, kChartAxisValue, CtNums({0.5}), {}, nullptr, 0.04, "0.04"},
        {"large", kChartBar, 0, kChartAxisValue, CtNums({0.5}), {}, nullptr, 123456.7, "1.2e+05"},
        {"whole beyond 32 bits", kChartBar, 0, kChartAxisValue, {CtInt(1)}, {}, nullptr, 3e9, "3000000000"},
        {"and below", kChartBar, 0, kChartAxisValue, {CtInt(1)}, {}, nullptr, -5e12, "-5000000000000"},
        {"number format", kChartBar, 0, kChartAxisValue, CtNums({0.5}), {}, u"0.0", 2.26, "2.3"},
        {"date format in the 1904 system",
         kChartBar,
         0,
         kChartAxisValue,
         CtNums({0.5}),
         {},
         u"yyyy",
         0,
         "1904"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartTestModel m(&book.host, c.type, c.flags);
        ChartSeries* s = m.AddSeries(c.values, c.categories);
        m.AddAxes();
        ChartAxis* axis = ChartFindAxis(&m.model, c.axisType);
        // The axis gets its own copy, not the literal of the case table.
        if (c.numberFormat)
            axis->numberFormat = WStrDup(c.numberFormat);
        ChartLayer layer;
        ChartTestLayerOver(&layer, &m.model);
        layer.locale = &book.locale;
        // The last lookup answers 1 for the document, which selects the 1904 date system; day 0
        // then falls in the year 1904, as the date case expects. A lambda without captures can
        // stand in as a plain function pointer.
        const ChartLayerDocumentLookups lookups{book.doc, nullptr, nullptr,
                                                [](const Document*) -> uint32_t { return 1; }};
        ChartLayerSetDocumentCallbacks(&layer, &lookups);
        // One more than the longest label, for the terminating null.
        WCHAR out[kChartLabelChars + 1];
        ChartAxisLabelText(&layer, s, axis, c.value, out);
        EXPECT_EQ(ChartTestWide(out), c.text);
    }
    // Text categories label the category axis with their texts.
    ChartTestModel m(&book.host, kChartBar);
    ChartSeries* s = m.AddSeries(CtNums({1, 2}), {CtText(u"Jan"), CtNum(4)});
    s->textCategories = 1;
    m.AddAxes();
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    WCHAR out[kChartLabelChars + 1];
    // The position is cut to an index, so 0.7 still means the first category. Index 1 holds a
    // number and not a text, and 9 is past the end; both give an empty label.
    ChartAxisLabelText(&layer, s, ChartFindAxis(&m.model, kChartAxisCategory), 0.7, out);
    EXPECT_EQ(ChartTestWide(out), "Jan");
    ChartAxisLabelText(&layer, s, ChartFindAxis(&m.model, kChartAxisCategory), 1, out);
    EXPECT_EQ(ChartTestWide(out), "");
    ChartAxisLabelText(&layer, s, ChartFindAxis(&m.model, kChartAxisCategory), 9, out);
    EXPECT_EQ(ChartTestWide(out), "");
}

// Data labels take a stored value, or a plain number when there is none, and depend on the axis
// they are for; titles choose between their own text, a series name and a category.
TEST(ChartLabelTextTest, DataLabelsAndTitles) {
    ChartTestBook book;
    ChartTestModel m(&book.host, kChartBar);
    ChartSeries* s = m.AddSeries({CtInt(7), CtNum(2.5)}, {CtText(u"Jan"), CtInt(2)}, u"North");
    m.AddAxes();
    ChartLayer layer;
    ChartTestLayerOver(&layer, &m.model);
    // Room for the longest length asked for here, 512, and the terminating null.
    WCHAR out[600];
    const ChartValueList* values = ChartSeriesFindValueList(s, kChartValues);
    const ChartValueList* categories = ChartSeriesFindValueList(s, kChartCategories);
    ChartDataLabelText(&layer, s, kChartAxisValue, ChartListValue(values, 1), 0, 512, out);
    EXPECT_EQ(ChartTestWide(out), "2.50");
    ChartDataLabelText(&layer, s, kChartAxisCategory, ChartListValue(categories, 1), 0, 512, out);
    EXPECT_EQ(ChartTestWide(out), "2") << "category axes print whole numbers";
    ChartDataLabelText(&layer, s, kChartAxisCategory, ChartListValue(categories, 0), 0, 512, out);
    EXPECT_EQ(ChartTestWide(out), "") << "a text only shows in a series of text categories";
    s->textCategories = 1;
    // The limit counts characters without the terminating null, so 2 leaves "Ja".
    ChartDataLabelText(&layer, s, kChartAxisCategory, ChartListValue(categories, 0), 0, 2, out);
    EXPECT_EQ(ChartTestWide(out), "Ja") << "cut to the length";
    // With no stored value the number is printed whole and cut: 4.9 gives "4", not "5".
    ChartDataLabelText(&layer, s, kChartAxisCategory, nullptr, 4.9, 512, out);
    EXPECT_EQ(ChartTestWide(out), "4") << "without a value, the number";
    ChartDataLabelText(&layer, s, 2, nullptr, 4.9, 512, out);
    EXPECT_EQ(ChartTestWide(out), "4") << "no such axis reads as labels";

    struct Case {
        const char* what;
        // 0x10 takes the title from the first series, even when the title has a text of its own.
        // With 0x04 added it takes the first category instead, or "1" when there are no
        // categories.
        uint16_t options;
        const char16_t* text;
        bool categories;
        QelError result;
        const char* title; // null: no title
    } cases[] = {
        {"its own text", 0, u"Sales", true, kQelOk, "Sales"},
        {"no text, no title", 0, nullptr, true, kQelOk, nullptr},
        {"the first series' name", 0x10, u"ignored", true, kQelOk, "North"},
        {"the first category", 0x14, nullptr, true, kQelOk, "Jan"},
        {"no categories", 0x14, nullptr, false, kQelOk, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartTestModel t(&book.host, kChartBar);
        ChartSeries* first = t.AddSeries(CtNums({1}),
                                         c.categories ? std::vector<ChartTestValue>{CtText(u"Jan")}
                                                      : std::vector<ChartTestValue>{},
                                         u"North");
        first->textCategories = 1;
        t.model.title.options = c.options;
        t.model.title.text = c.text ? WStrDup(c.text) : nullptr;
        ChartLayer l;
        ChartTestLayerOver(&l, &t.model);
        // A value that is not null on purpose: the case without a title passes only if the
        // function itself writes null. The pointer is not followed before that.
        WCHAR* title = reinterpret_cast<WCHAR*>(1);
        EXPECT_EQ(ChartTitleText(&l, &t.model.title, &title), c.result);
        EXPECT_EQ(title ? ChartTestWide(title) : std::string("<none>"), c.title ? c.title : "<none>");
        // The title is an allocated copy that belongs to the caller, so each case frees it once it
        // has been compared.
        EngineFree(title);
    }
    ChartTestModel none(&book.host, kChartBar);
    none.model.title.options = 0x10;
    ChartLayer l;
    ChartTestLayerOver(&l, &none.model);
    WCHAR* title = nullptr;
    // A title that should follow a series fails when there is none, unlike a missing text of its
    // own, which succeeds with no title.
    EXPECT_EQ(ChartTitleText(&l, &none.model.title, &title), generalErrUnknownError)
        << "a title after no series";
    EXPECT_EQ(title, nullptr);
}

} // namespace
