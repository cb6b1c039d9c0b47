// Models no drawing should trust: values that are not finite, units of 0, -1 and 1e-300 over
// 0..1e300, overlaps and gaps out of range, 255 series, 32,000 points, tiny and huge zooms, a
// divisor of 0. Each is drawn or refused; the canvas counts show that every walk stopped where its
// bound says (the test's own time limit only stands for a hang).
#include "workbook/chart/tests/ChartLayerTestSupport.h"

#include "workbook/chart/ChartDrawSeries.h"

namespace {

class ChartHostileTest : public ChartLayerTest {
protected:
    void SetUp() override {
        ChartLayerTest::SetUp();
        if (!IsSkipped())
            factory->record = true;
        FillData({u"A", u"B"}, {}, {{u"1", u"2"}, {u"3", u"4"}});
    }
    ChartRecordingCanvas* Calls() { return factory->lastRecording; }
    // The chart's series replaced by these values (no longer read from the cells).
    ChartModel* Chart(int32_t gallery, const std::vector<std::vector<ChartTestValue>>& series) {
        ChartModel* m = Insert(gallery);
        m->flags |= kChartNotLinked;
        for (uint32_t s = 0; s < m->series.count && s < series.size(); ++s)
            ChartTestModel::Fill(ChartGetSeries(m, s), kChartValues, series[s]);
        return m;
    }
    // Drawn, and no walk ran past its bound: marks and labels at most a thousand an axis.
    void ExpectBoundedDraw(const std::string& what, size_t lines = 6000) {
        SCOPED_TRACE(what);
        ChartLayerUnloadChart(&layer);
        const QelError e = Draw(200, 160);
        EXPECT_TRUE(e == kQelOk || e == generalErrUnknownError) << std::hex << e;
        ASSERT_NE(Calls(), nullptr);
        EXPECT_LE(Calls()->Count("DrawLine"), lines);
        EXPECT_LE(Calls()->Count("DrawTextRange"), 2 * kChartMaxMarksPerAxis + 4);
        for (const ChartCanvasCall& c : Calls()->calls)
            if (c.op == "FillRect" || c.op == "FrameRect") {
                EXPECT_GE(c.ints[2], 0) << c.op;
                EXPECT_GE(c.ints[3], 0) << c.op;
            }
    }
};

TEST_F(ChartHostileTest, ValuesThatAreNotFinite) {
    const std::vector<ChartTestValue> bad = {CtNum(kChartTestNaN),  CtNum(kChartTestInf),
                                             CtNum(-kChartTestInf), CtNum(1e308),
                                             CtNum(-1e308),         CtNum(2)};
    for (int32_t gallery : {2, 3, 4, 6, 8, 14, 15, 18, 0, 1}) {
        Chart(gallery, {bad, bad});
        ExpectBoundedDraw("gallery " + std::to_string(gallery));
        if (gallery == 2) {
            // The finite values still stand; the others are empty.
            CanvasRect r{};
            ChartBarRect(&layer, 0, 0, &r);
            EXPECT_EQ(r.height, 0) << "not a number: no bar";
        }
    }
}

TEST_F(ChartHostileTest, UnitsAndScales) {
    struct Case {
        const char* what;
        uint8_t scaleFlags;
        double minimum, maximum, unit;
    } cases[] = {
        {"unit 0", 0x00, 0, 10, 0},
        {"unit -1", 0x00, 0, 10, -1},
        {"a tiny unit over a huge range", 0x00, 0, 1e300, 1e-300},
        {"the same across zero", 0x00, -1e300, 1e300, 1e-300},
        {"bounds that are not numbers", 0x00, kChartTestNaN, kChartTestInf, kChartTestNaN},
        {"a reversed range", 0x00, 10, 0, 1},
        {"a huge automatic range", 0x1F, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ChartModel* m = Chart(2, {CtNums({1e300, 3}), CtNums({-2, 4})});
        ChartAxis* axis = ChartFindAxis(m, kChartAxisValue);
        axis->scaleFlags = c.scaleFlags;
        axis->minimum = c.minimum;
        axis->maximum = c.maximum;
        axis->majorUnit = c.unit;
        axis->flags |= kChartAxisMajorGrid | kChartAxisMinorGrid;
        axis->tickFlags = 0x1F;
        ExpectBoundedDraw(c.what);
        // The same scale on the category axis of a scatter chart.
        m = Chart(18, {CtNums({1, 2})});
        axis = ChartFindAxis(m, kChartAxisCategory);
        axis->scaleFlags = c.scaleFlags;
        axis->minimum = c.minimum;
        axis->maximum = c.maximum;
        axis->majorUnit = c.unit;
        axis->flags |= kChartAxisMajorGrid;
        ExpectBoundedDraw(std::string(c.what) + " on scatter x");
    }
}

TEST_F(ChartHostileTest, BarOptionsOutOfRange) {
    struct Case {
        int16_t overlap, gap;
    } cases[] = {{10000, 150}, {-10000, 150}, {0, -5}, {0, 30000}, {200, -200}, {100, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "overlap " << c.overlap << " gap " << c.gap);
        for (int32_t gallery : {2, 3, 8}) {
            ChartModel* m = Chart(gallery, {CtNums({1, 3}), CtNums({2, 4})});
            m->option1 = c.overlap;
            m->option2 = c.gap;
            ExpectBoundedDraw("gallery " + std::to_string(gallery));
            for (uint32_t s = 0; s < 2; ++s) {
                CanvasRect r{};
                ChartBarRect(&layer, s, 1, &r);
                EXPECT_GE(r.width, 1);
                EXPECT_GE(r.height, 1);
                EXPECT_GE(r.x, layer.plot.x - 1);
                EXPECT_LE(r.x + r.width, layer.plot.x + layer.plot.width + 1);
            }
        }
    }
    EXPECT_EQ(ChartBarOverlap(&layer), 100);
    EXPECT_EQ(ChartBarGap(&layer), 500);
}

TEST_F(ChartHostileTest, ManySeries) {
    {
        // 255 series of two points.
        std::vector<std::u16string> names(255, u"s");
        std::vector<std::vector<std::u16string>> rows(2, std::vector<std::u16string>(255, u"1"));
        FillData(names, {}, rows);
        for (int32_t gallery : {2, 4, 14, 3}) {
            ChartModel* m = Insert(gallery);
            ASSERT_EQ(m->series.count, 255u);
            ExpectBoundedDraw("255 series, gallery " + std::to_string(gallery));
        }
        ChartLegendList legend{};
        ASSERT_EQ(ChartLayerGetLegendEntries(&layer, &legend), kQelOk);
        EXPECT_EQ(legend.count, 255);
        ChartLegendListFree(&legend);
    }
}

TEST_F(ChartHostileTest, ManyPoints) {
    // 32,000 points in one series.
    FillData({u"A", u"B"}, {}, {{u"1", u"2"}, {u"3", u"4"}});
    std::vector<ChartTestValue> many;
    for (int i = 0; i < 32000; ++i)
        many.push_back(CtNum((i * 37) % 101 - 50));
    // A line chart: 32,000 categories, whose labels stop at a thousand.
    Chart(14, {many, many});
    ChartLayerUnloadChart(&layer);
    ASSERT_EQ(Draw(200, 160), kQelOk);
    // Both lines whole, a thousand tick marks on the category axis and a few on the other.
    const size_t lines = Calls()->Count("DrawLine");
    EXPECT_GE(lines, 2u * 31999 + kChartMaxMarksPerAxis);
    EXPECT_LE(lines, 2u * 31999 + kChartMaxMarksPerAxis + 20);
    EXPECT_LE(Calls()->Count("DrawTextRange"), kChartMaxMarksPerAxis + 20);
}

TEST_F(ChartHostileTest, ZoomsPanesAndDivisors) {
    Chart(2, {CtNums({1, 3}), CtNums({2, 4})});
    struct Case {
        uint32_t zoom;
        int32_t divisor;
        int32_t width, height;
    } cases[] = {{1, 67, 200, 160}, {1000, 67, 100, 80}, {100, 0, 30, 20}, {100, -3, 30, 20},
                 {100, 67, 1, 1},   {100, 67, 0, 100},   {5, 67, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " divisor " << c.divisor << " pane "
                                          << c.width << "x" << c.height);
        ChartLayerUnloadChart(&layer);
        ChartLayerSetZoom(&layer, c.zoom);
        ChartLayerSetSizeDivisor(&layer, c.divisor);
        const QelError e = Draw(c.width > 0 ? c.width : 1, c.height);
        EXPECT_TRUE(e == kQelOk || e == generalErrUnknownError) << std::hex << e;
        if (c.width > 0 && e == kQelOk) {
            EXPECT_GE(layer.plot.width, 0);
            EXPECT_GE(layer.plot.height, 0);
        }
    }
    ChartLayerUnloadChart(&layer);
    ChartLayerSetZoom(&layer, 100);
    ChartLayerSetSizeDivisor(&layer, 67);
    EXPECT_EQ(ChartLayerDraw(&layer, book.doc, host, 0, 0, 0, 100, -1), kQelOk) << "an empty pane";
    EXPECT_EQ(ChartLayerDraw(&layer, book.doc, host, 50, 50, 10, 10, -1), kQelOk) << "an inverted one";
}

} // namespace
