// What a drawn chart asks of the canvas, recorded where the pixels do not tell: the axis passes
// around the series and the title last, the angles handed to the arcs, areas as outlines, one text
// run per script; and the layout's font sizes and cut texts.
#include "workbook/chart/tests/ChartLayerTestSupport.h"

#include "workbook/chart/ChartDrawSeries.h"
#include "workbook/chart/ChartFormat.h"
#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/ChartLayout.h"
#include "workbook/chart/ChartScaling.h"

namespace {

constexpr double kDrawTestPi = 3.141592653589793;

class ChartDrawTest : public ChartLayerTest {
protected:
    void SetUp() override {
        ChartLayerTest::SetUp();
        if (!IsSkipped())
            factory->record = true;
    }
    ChartRecordingCanvas* Calls() { return factory->lastRecording; }
    void Columns() {
        FillData({u"North", u"South"}, {}, {{u"10", u"20"}, {u"15", u"5"}, {u"-5", u"25"}, {u"30", u"12"}});
    }
    // Index of the first call of op whose integers start with the given ones.
    size_t FindWith(const std::string& op, const std::vector<int64_t>& ints, size_t from = 0) {
        const auto& calls = Calls()->calls;
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].op == op && calls[i].ints.size() >= ints.size() &&
                std::equal(ints.begin(), ints.end(), calls[i].ints.begin()))
                return i;
        return calls.size();
    }
    static std::string Text(const ChartCanvasCall& c) { return ChartTestWide(c.text.c_str()); }
};

TEST_F(ChartDrawTest, AxisPassesAroundTheSeriesAndTheTitleLast) {
    Columns();
    for (int32_t gallery : {2, 3}) {
        SCOPED_TRACE(gallery);
        ChartLayerUnloadChart(&layer);
        ChartModel* m = Insert(gallery, u"Sales");
        ChartFindAxis(m, kChartAxisValue)->flags |= kChartAxisMajorGrid;
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        const CanvasRect p = layer.plot;
        const auto& calls = Calls()->calls;
        // The series are drawn inside the plot clip; the clip is put back afterwards.
        const size_t clip = FindWith("SetClipRect", {p.x});
        ASSERT_LT(clip, calls.size());
        const size_t restore = Calls()->Find("SetClipRect", clip + 1);
        ASSERT_LT(restore, calls.size());
        const std::string shape = gallery == 2 ? "FillRect" : "FillPolygon";
        size_t bars = 0;
        for (size_t i = clip; i < restore; ++i)
            bars += calls[i].op == shape;
        EXPECT_GE(bars, 8u);
        // Gridlines (pass 0) come before the series, the axis lines (pass 1) after them.
        CanvasPoint a{}, b{};
        ChartAxisLinePoints(&layer, ChartFindAxis(m, kChartAxisValue), &a, &b, true);
        if (gallery == 2) {
            size_t grid = calls.size();
            for (size_t i = 0; i < calls.size() && grid == calls.size(); ++i)
                if (calls[i].op == "DrawLine" && calls[i].ints[0] == p.x &&
                    calls[i].ints[2] == p.x + p.width && calls[i].ints[1] == calls[i].ints[3] &&
                    calls[i].ints[1] < p.y + p.height - 2)
                    grid = i;
            EXPECT_LT(grid, clip) << "a gridline before the bars";
            EXPECT_GT(FindWith("DrawLine", {a.x, a.y, b.x, b.y}), restore) << "the value axis after them";
        } else {
            EXPECT_LT(Calls()->Find("FillPolygon"), clip) << "the walls before the bars";
            EXPECT_GT(Calls()->Find("DrawLine", restore), restore);
        }
        // Every text after the series; the last one is the title.
        size_t lastText = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].op == "DrawTextRange" || calls[i].op == "DrawCharAt") {
                EXPECT_GT(i, restore);
                lastText = i;
            }
        ASSERT_LT(lastText, calls.size());
        EXPECT_EQ(Text(calls[lastText]), "Sales");
    }
}

TEST_F(ChartDrawTest, PieAnglesAsTheCanvasSweepsThem) {
    FillData({u"Share"}, {}, {{u"10"}, {u"30"}, {u"0"}, {u"60"}});
    Insert(0);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    // The canvas sweeps clockwise from its start angle, as the chart counts: the slices go to it
    // unchanged, from twelve o'clock on; a slice of 0 is not drawn.
    std::vector<std::pair<double, double>> fills, frames;
    for (const ChartCanvasCall& c : Calls()->calls) {
        if (c.op == "FillPie")
            fills.emplace_back(c.reals[0], c.reals[1]);
        if (c.op == "FramePie")
            frames.emplace_back(c.reals[0], c.reals[1]);
    }
    const double start = 3 * kDrawTestPi / 2;
    const std::vector<std::pair<double, double>> expected = {
        {start, start + 0.2 * kDrawTestPi},
        {start + 0.2 * kDrawTestPi, start + 0.8 * kDrawTestPi},
        {start + 0.8 * kDrawTestPi, start + 2 * kDrawTestPi}};
    ASSERT_EQ(fills.size(), expected.size());
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(fills[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(fills[i].second, expected[i].second, 1e-9) << i;
        EXPECT_NEAR(frames[i].second, expected[i].second, 1e-9) << i;
    }
    double a = 0, b = 0;
    ChartPieCanvasAngles(1, 2, &a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    // One whole slice is two halves (the canvas takes a whole turn as none).
    ChartLayerUnloadChart(&layer);
    FillData({u"Share"}, {}, {{u"5"}});
    Insert(0);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    EXPECT_EQ(Calls()->Count("FillPie"), 2u);
    EXPECT_EQ(PicturePixel(layer.plot.x + layer.plot.width / 4, layer.plot.y + layer.plot.height / 2),
              FillColor565(0, 0));
    EXPECT_EQ(PicturePixel(layer.plot.x + 3 * layer.plot.width / 4, layer.plot.y + layer.plot.height / 2),
              FillColor565(0, 0));

    // A pie of zeros draws no slice, only its title.
    ChartLayerUnloadChart(&layer);
    FillData({u"Share"}, {}, {{u"0"}, {u"0"}});
    Insert(0, u"Nothing");
    ASSERT_EQ(Draw(300, 300), kQelOk);
    EXPECT_EQ(Calls()->Count("FillPie"), 0u);
    EXPECT_EQ(Calls()->Count("DrawTextRange"), 1u);
}

// A 3-D pie's slice in the back half shows its top only; one in front also gets its side wall.
TEST_F(ChartDrawTest, ThreeDPieWalls) {
    FillData({u"Share"}, {}, {{u"25"}, {u"25"}, {u"50"}});
    Insert(1);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    const auto& calls = Calls()->calls;
    std::vector<size_t> slices;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == "FillPie")
            slices.push_back(i);
    ASSERT_EQ(slices.size(), 3u);
    auto arcs = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += calls[i].op == "DrawArc";
        return n;
    };
    EXPECT_EQ(arcs(slices[0], slices[1]), 1u) << "twelve to three o'clock: the outline of the top";
    EXPECT_EQ(arcs(slices[1], slices[2]), 32u) << "three to six: 30 wall arcs, the top and the wall's foot";
    EXPECT_EQ(arcs(slices[2], calls.size()), 32u);
}

TEST_F(ChartDrawTest, AreasAreOutlinesLastSeriesFirst) {
    Columns();
    Insert(14); // a line chart's data, changed to areas below
    ChartModel* m = Model();
    m->type = kChartArea;
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    EXPECT_EQ(Calls()->Count("FillPolygon"), 0u);
    ASSERT_EQ(Calls()->Count("FramePolygon"), 2u);
    const size_t first = Calls()->Find("FramePolygon");
    const ChartCanvasCall& outline = Calls()->calls[first];
    ASSERT_EQ(outline.ints[0], 6) << "the zero line, four points, the zero line";
    // The second point is the last series' first value, 20.
    EXPECT_EQ(outline.ints[3], layer.plot.x);
    EXPECT_EQ(outline.ints[4],
              ChartTruncate(layer.plot.y + layer.plot.height - layer.yScale * 20 + layer.yOriginOffset));
    // Its pen is the series' fill colour.
    size_t colour = first;
    while (colour > 0 && Calls()->calls[colour].op != "SetForeColor")
        --colour;
    ChartColor fill{};
    ChartPointFillColor(&layer, ChartGetSeries(m, 1), 1, 0, &fill);
    EXPECT_EQ(Calls()->calls[colour].ints,
              (std::vector<int64_t>{fill.bytes[1], fill.bytes[2], fill.bytes[3]}));
}

TEST_F(ChartDrawTest, OneTextRunPerScript) {
    Columns();
    Insert(2, u"Sales \u58f2\u4e0a");
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    const auto& calls = Calls()->calls;
    // Tick labels are single runs; the mixed title goes character by character, each in the font
    // of its script.
    for (const ChartCanvasCall& c : calls)
        if (c.op == "DrawTextRange") {
            EXPECT_EQ(c.text.find(u"Sales"), std::u16string::npos);
        }
    std::vector<int64_t> scripts;
    std::u16string drawn;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op != "DrawCharAt")
            continue;
        drawn += char16_t(calls[i].ints[0]);
        size_t select = i;
        while (select > 0 && calls[select].op != "SelectFontInPoints")
            --select;
        scripts.push_back(calls[select].ints[0]);
    }
    EXPECT_EQ(drawn, u"Sales \u58f2\u4e0a");
    ASSERT_EQ(scripts.size(), 8u);
    EXPECT_EQ(scripts[0], fonts->GetScriptForChar(u'S'));
    EXPECT_EQ(scripts[7], fonts->GetScriptForChar(u'\u4e0a'));
    EXPECT_NE(scripts[0], scripts[7]);
}

TEST_F(ChartDrawTest, LayoutFontsBandsAndCutTexts) {
    Columns();
    struct Case {
        const char16_t* title;
        int32_t gallery;
        int32_t titleSize;
    } cases[] = {
        {nullptr, 2, 12},
        {u"Sales", 2, 12},
        {u"A title far too long to fit in any chart of this size, however small its font becomes, "
         u"since it goes on and on well past the width of the picture",
         2, 7},
        {nullptr, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gallery);
        ChartLayerUnloadChart(&layer);
        Insert(c.gallery, c.title);
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        EXPECT_EQ(layer.titleFontSize, c.titleSize);
        // A band of one title line above the plot (two for a pie) even without a title.
        ASSERT_EQ(ChartSelectFont(&layer, layer.titleFontSize, true), kQelOk);
        const int32_t line = ChartTextLineHeight(&layer);
        EXPECT_GT(line, 5);
        if (c.gallery == 0)
            EXPECT_EQ(layer.inner.y, layer.chartY + 2 * line);
        else
            EXPECT_GT(layer.plot.y, layer.chartY + line);
    }

    // A vertical axis title taller than its room ends in three dots.
    ChartLayerUnloadChart(&layer);
    ChartModel* m = Insert(2);
    ChartAxis* value = ChartFindAxis(m, kChartAxisValue);
    value->title.text = WStrDup(u"Units sold in every shop of the northern and the southern region");
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    std::u16string vertical;
    for (const ChartCanvasCall& call : Calls()->calls)
        if (call.op == "DrawCharAt")
            vertical += char16_t(call.ints[0]);
    ASSERT_GT(vertical.size(), 5u);
    EXPECT_EQ(vertical.substr(vertical.size() - 3), u"...");
    EXPECT_EQ(vertical.substr(0, 5), u"Units");
    EXPECT_LT(vertical.size(), 40u);

    // Labels that cannot fit shrink, never below 4 points; the category axis counts its labels.
    ChartLayerUnloadChart(&layer);
    Insert(2);
    SetValueScale(-10, 30, 0.25);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    EXPECT_EQ(layer.tickLabelFontSize, 4);
    EXPECT_EQ(layer.labelCounter, 4);
}

TEST_F(ChartDrawTest, StockCharts) {
    FillData({u"Open", u"High", u"Low", u"Close"}, {},
             {{u"10", u"14", u"8", u"12"}, {u"12", u"13", u"6", u"7"}, {u"7", u"9", u"5", u"9"}});
    Insert(17);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    const CanvasRect p = layer.plot;
    const auto& calls = Calls()->calls;
    const size_t clip = FindWith("SetClipRect", {p.x});
    const size_t restore = Calls()->Find("SetClipRect", clip + 1);
    std::vector<std::vector<int64_t>> barColours;
    size_t lines = 0;
    for (size_t i = clip; i < restore; ++i) {
        if (calls[i].op == "DrawLine")
            ++lines;
        if (calls[i].op == "FillRect") {
            size_t c = i;
            while (calls[c].op != "SetForeColor")
                --c;
            barColours.push_back(calls[c].ints);
        }
    }
    EXPECT_EQ(lines, 3u) << "one high-low line a point";
    // Rising, falling, rising: white, black, white.
    EXPECT_EQ(barColours, (std::vector<std::vector<int64_t>>{{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}));

    // Up/down bars asked of three series: nothing but the axes and the title.
    ChartLayerUnloadChart(&layer);
    FillData({u"High", u"Low", u"Close"}, {}, {{u"14", u"8", u"12"}, {u"13", u"6", u"7"}});
    ChartModel* m = Insert(16, u"Stock");
    m->upDownBars = 1;
    ASSERT_EQ(Draw(320, 240), kQelOk);
    const size_t clip3 = FindWith("SetClipRect", {layer.plot.x});
    const size_t restore3 = Calls()->Find("SetClipRect", clip3 + 1);
    EXPECT_EQ(restore3, clip3 + 1) << "nothing inside the plot clip";
    EXPECT_GE(Calls()->Count("DrawTextRange"), 2u);
}

// A chart whose series have no values: plot, axes and title; without series the axes have no
// labels; a pie draws only its title.
TEST_F(ChartDrawTest, ChartsWithoutValues) {
    Columns();
    ChartModel* m = Insert(2, u"Empty");
    for (uint32_t s = 0; s < m->series.count; ++s)
        ChartSeriesClearValues(m, ChartGetSeries(m, s), kChartValues);
    m->flags |= kChartNotLinked;
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    EXPECT_GE(Calls()->Count("DrawLine"), 2u);
    EXPECT_GE(Calls()->Count("FrameRect"), 1u);
    EXPECT_GE(Calls()->Count("DrawTextRange"), 2u);

    m->type = kChartPie;
    ChartLayerUnloadChart(&layer);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    EXPECT_EQ(Calls()->Count("DrawLine"), 0u);
    EXPECT_EQ(Calls()->Count("DrawTextRange"), 1u);
}

// Marker sizes are held to 2 to 72 points; a font that reports no line height still steps down a
// vertical text; empty scatter points are bridged, left as gaps or drawn at zero as the chart says.
TEST_F(ChartDrawTest, MarkersVerticalStepsAndEmptyPoints) {
    FillData({u"X", u"Y"}, {}, {{u"1", u"10"}, {u"2", u""}, {u"3", u"30"}});
    ChartModel* m = Insert(18);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(320, 240), kQelOk);
    ChartSeries* series = ChartGetSeries(m, 0);
    series->lineMark = 1; // drawn with lines, as a file may say
    const ChartValueList* xs = ChartSeriesFindValueList(series, kChartCategories);
    const ChartValueList* ys = ChartSeriesFindValueList(series, kChartValues);
    CanvasPoint p0{}, p1{}, p2{};
    bool empty = false;
    ChartScatterPointPosition(&layer, xs, ys, 0, &p0, &empty);
    ChartScatterPointPosition(&layer, xs, ys, 1, &p1, &empty);
    EXPECT_TRUE(empty);
    ChartScatterPointPosition(&layer, xs, ys, 2, &p2, &empty);
    struct Case {
        int32_t mode;
        std::vector<std::vector<int64_t>> lines;
    } cases[] = {
        {0, {}},
        {1, {{p0.x, p0.y, p2.x, p2.y}}},
        {2, {{p0.x, p0.y, p1.x, p1.y}, {p1.x, p1.y, p2.x, p2.y}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m->emptyCells = c.mode;
        ChartLayerUnloadChart(&layer);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        std::vector<std::vector<int64_t>> lines;
        const auto& calls = Calls()->calls;
        const size_t clip = FindWith("SetClipRect", {layer.plot.x});
        for (size_t i = clip; i < Calls()->Find("SetClipRect", clip + 1); ++i)
            if (calls[i].op == "DrawLine" && calls[i].ints[0] != calls[i].ints[2])
                lines.push_back(calls[i].ints);
        // Marker strokes are short; the joining lines run from point to point.
        std::vector<std::vector<int64_t>> joins;
        for (const auto& l : lines)
            if (std::abs(l[2] - l[0]) > 10)
                joins.push_back(l);
        EXPECT_EQ(joins, c.lines);
    }

    // Sizes from a file: 5 twips draw at 2 points, 100,000 at 72.
    for (uint32_t size : {5u, 100000u}) {
        ChartMarkerFormat marker{};
        marker.kind = 1;
        marker.size = size;
        marker.pointIndex = kChartWholeSeries;
        marker.foreground = ChartColorMake(0, 1, 2, 3);
        ASSERT_EQ(ChunkArrayInsertAt(&series->markers, 0, &marker), kQelOk);
        ChartLayerUnloadChart(&layer);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        const size_t square = FindWith("FillRect", {p0.x - int64_t(ChartMarkerSizeTwips(size) / 40 + 1)});
        ASSERT_LT(square, Calls()->calls.size()) << size;
        EXPECT_EQ(Calls()->calls[square].ints[2], int64_t(ChartMarkerSizeTwips(size) / 20)) << size;
        EXPECT_EQ(ChartMarkerSizeTwips(size), size < 40 ? 40u : 1440u);
        ChunkArrayRemoveAt(&series->markers, 0);
    }
    EXPECT_EQ(ChartMarkerSizeTwips(0), 0u) << "no marker stays no marker";

    // A font of no height: the vertical text still walks down and cuts.
    Calls()->fontHeight = 0;
    EXPECT_EQ(ChartDrawTextVertical(&layer, u"Vertical", 50, 50, 10, 0, 3), kQelOk);
    Calls()->fontHeight = 1;
    EXPECT_EQ(ChartDrawTextVertical(&layer, u"Vertical", 50, 50, 10, 1, 2), kQelOk);
    Calls()->fontHeight = -1;
}

} // namespace
