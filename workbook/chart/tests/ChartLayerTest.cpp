// The chart layer over the real platform library: charts drawn into the pane and probed pixel by
// pixel, the kept picture, panning, and the failures a draw answers with the pane left as it was.
#include "workbook/chart/tests/ChartLayerTestSupport.h"

#include "workbook/chart/ChartDrawSeries.h"
#include "workbook/chart/ChartGeometry.h"

namespace {

constexpr double kLayerTestPi = 3.141592653589793;

class ChartLayerDrawTest : public ChartLayerTest {
protected:
    void Columns() {
        FillData({u"North", u"South"}, {u"Jan", u"Feb", u"Mar", u"Apr"},
                 {{u"10", u"20"}, {u"15", u"5"}, {u"-5", u"25"}, {u"30", u"12"}});
    }
    // Every pixel of the host canvas.
    std::vector<uint16_t> HostPixels() {
        std::vector<uint16_t> out;
        for (int32_t y = 0; y < hostHeight; ++y)
            for (int32_t x = 0; x < hostWidth; ++x)
                out.push_back(HostPixel(x, y));
        return out;
    }
    void PaintHost(uint8_t r, uint8_t g, uint8_t b) {
        const uint16_t solid = kCanvasFillSolid, pattern = 0;
        ASSERT_EQ(host->SetFillStyle(&solid, &pattern), kQelOk);
        const CanvasColor c{0, r, g, b};
        ASSERT_EQ(host->SetForeColor(&c), kQelOk);
        const CanvasRect all{0, 0, hostWidth, hostHeight};
        ASSERT_EQ(host->FillRect(&all, 0), kQelOk);
    }
};

// Bars stand in their series colour at the heights of their values, and on a value axis from -10
// to 30 the axis crosses a quarter up the plot.
TEST_F(ChartLayerDrawTest, BarsAndTheZeroLine) {
    Columns();
    for (int32_t gallery : {2, 8}) {
        SCOPED_TRACE(gallery);
        ChartLayerUnloadChart(&layer);
        Insert(gallery, u"Sales");
        SetValueScale(-10, 30, 10);
        ChartLayerSetZoom(&layer, 67);
        ASSERT_EQ(Draw(320, 240), kQelOk);
        const CanvasRect p = layer.plot;
        const bool sideways = gallery == 8;
        for (uint32_t s = 0; s < 2; ++s) {
            for (uint32_t j = 0; j < 4; ++j) {
                CanvasRect r{};
                ChartBarRect(&layer, s, j, &r);
                ASSERT_GT(r.width, 2);
                ASSERT_GT(r.height, 2);
                const CanvasPoint c = ToPane(r.x + r.width / 2, r.y + r.height / 2);
                EXPECT_EQ(HostPixel(c.x, c.y), FillColor565(s)) << s << "," << j;
                // Each bar runs from the zero line to its value.
                const double value = double(ChartPointValue(&layer, s, j, kChartValues));
                const double length = std::fabs(value) * layer.yScale;
                EXPECT_NEAR(sideways ? r.width : r.height, length, 1.0) << s << "," << j;
            }
        }
        // The category axis line at the value axis' zero: a quarter of the way along the plot.
        if (!sideways) {
            const int32_t expected = p.y + p.height - p.height / 4;
            int32_t found = -1;
            const int32_t x = ChartTruncate(p.x + layer.xScale * 0.05);
            for (int32_t y = p.y + 2; y < p.y + p.height - 1; ++y)
                if (PicturePixel(x, y) == 0)
                    found = y;
            EXPECT_NEAR(found, expected, 1);
        } else {
            const int32_t expected = p.x + p.width / 4;
            int32_t found = -1;
            const int32_t y = ChartTruncate(p.y + p.height - layer.xScale * 0.05);
            for (int32_t x = p.x + 2; x < p.x + p.width - 1; ++x)
                if (PicturePixel(x, y) == 0)
                    found = x;
            EXPECT_NEAR(found, expected, 1);
        }
    }
}

TEST_F(ChartLayerDrawTest, SlicesAndMarkersInTheirColours) {
    FillData({u"Share"}, {}, {{u"10"}, {u"20"}, {u"30"}, {u"40"}});
    Insert(0);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    const CanvasRect p = layer.plot;
    double start = 0;
    const double values[] = {10, 20, 30, 40};
    for (uint32_t i = 0; i < 4; ++i) {
        const double a = 3 * kLayerTestPi / 2 + 2 * kLayerTestPi * (start + values[i] / 2) / 100;
        start += values[i];
        const int32_t x = ChartTruncate(p.x + p.width / 2.0 + p.width / 4.0 * std::cos(a));
        const int32_t y = ChartTruncate(p.y + p.height / 2.0 + p.height / 4.0 * std::sin(a));
        EXPECT_EQ(PicturePixel(x, y), FillColor565(0, i)) << "slice " << i;
    }

    ChartLayerUnloadChart(&layer);
    FillData({u"North", u"South"}, {}, {{u"10", u"20"}, {u"15", u"5"}, {u"-5", u"25"}, {u"30", u"12"}});
    Insert(14);
    ASSERT_EQ(Draw(300, 300), kQelOk);
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t j = 0; j < 4; ++j) {
            CanvasPoint at{};
            ChartValueToPoint(&layer, &at, ChartPointValue(&layer, s, j, kChartValues), j);
            ChartMarkerFormat marker =
                *ChartPointMarkerFormat(layer.model, ChartGetSeries(layer.model, s), j);
            ChartColor colour{};
            ChartMarkerColor(&layer, &marker, s, j, &colour);
            EXPECT_EQ(PicturePixel(at.x, at.y), ChartTest565(colour)) << s << "," << j;
        }
}

// The picture is kept while the chart covers the pane: a repaint copies it without loading the
// chart again (a changed cell does not show), and a zoom or pane change draws afresh.
TEST_F(ChartLayerDrawTest, KeptPictureAndRedraws) {
    Columns();
    Insert(2);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(factory->canvasesAsked, 1);
    EXPECT_EQ(layer.offscreenBounds.width, 358);
    EXPECT_EQ(layer.offscreenBounds.height, 447);
    const std::vector<uint16_t> first = HostPixels();
    ASSERT_EQ(book.Enter(book.S(0), 1, 1, u"29"), kQelOk);
    PaintHost(255, 0, 255);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(factory->canvasesAsked, 1);
    EXPECT_TRUE(HostPixels() == first) << "the kept picture, copied again";

    ChartLayerSetZoom(&layer, 110);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(factory->canvasesAsked, 2);
    CanvasRect r{};
    ChartBarRect(&layer, 0, 0, &r);
    EXPECT_NEAR(r.height, 29 * layer.yScale, 1.0) << "the new value, drawn";
    ASSERT_EQ(Draw(250, 300), kQelOk);
    EXPECT_EQ(factory->canvasesAsked, 3) << "a new pane size";

    // Each load works the value kinds out afresh: a fraction typed since makes the labels real.
    EXPECT_EQ(ChartFindAxis(layer.model, kChartAxisValue)->valueKind, 1);
    ASSERT_EQ(book.Enter(book.S(0), 1, 1, u"29.5"), kQelOk);
    ChartLayerUnloadChart(&layer);
    ASSERT_EQ(Draw(250, 300), kQelOk);
    EXPECT_EQ(ChartFindAxis(layer.model, kChartAxisValue)->valueKind, 2);

    // A picture smaller than the pane is drawn at every paint, centred, on white.
    ChartLayerSetZoom(&layer, 25);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(factory->canvasesAsked, 6);
    EXPECT_EQ(layer.offscreenBounds.width, 240);
    EXPECT_EQ(layer.offscreenBounds.height, 300);
    EXPECT_EQ(layer.chartX, (240 - 89) / 2);
    EXPECT_EQ(layer.chartY, (300 - 111) / 2);
    EXPECT_EQ(HostPixel(5, 5), ChartTest565(255, 255, 255));
    EXPECT_EQ(HostPixel(235, 295), ChartTest565(255, 255, 255));
    EXPECT_GE(layer.plot.x, layer.chartX);
    EXPECT_LE(layer.plot.x + layer.plot.width, layer.chartX + layer.chartWidth);
}

// Pans move the kept picture and stop at its edges; keys pan by a fifth of the pane.
TEST_F(ChartLayerDrawTest, PansStopAtThePictureEdges) {
    Columns();
    Insert(2, u"Sales");
    ASSERT_EQ(Draw(240, 300), kQelOk);
    ASSERT_TRUE(ChartLayerPenDown(&layer, 200, 250));
    ASSERT_TRUE(ChartLayerPenMove(&layer, -900, -900));
    ASSERT_EQ(Draw(240, 300), kQelOk);
    uint32_t kind = 0;
    uint8_t hit = 0;
    ChartLayerHitTest(&layer, -900, -900, &kind, &hit);
    EXPECT_EQ(hit, 0) << "a pan is no tap";
    EXPECT_EQ(layer.originX, -118);
    EXPECT_EQ(layer.originY, -147);
    EXPECT_EQ(factory->canvasesAsked, 1);
    for (CanvasPoint p :
         {CanvasPoint{0, 0}, CanvasPoint{239, 299}, CanvasPoint{120, 150}, CanvasPoint{17, 260}})
        EXPECT_EQ(HostPixel(p.x, p.y), PicturePixel(p.x + 118, p.y + 147)) << p.x << "," << p.y;

    ChartLayerScroll(&layer, 0); // up: the picture moves down by a fifth of the pane
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(layer.originY, -147 + 60);
    ChartLayerScroll(&layer, 2);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(layer.originX, -118 + 48);
    for (int i = 0; i < 2; ++i) {
        ChartLayerScroll(&layer, 2);
        ASSERT_EQ(Draw(240, 300), kQelOk);
    }
    EXPECT_EQ(layer.originX, 0) << "no further than the picture's edge";
    EXPECT_EQ(factory->canvasesAsked, 1);

    ChartLayerUnloadChart(&layer);
    const ChartLayer before = layer;
    ChartLayerScroll(&layer, 1);
    EXPECT_EQ(layer.dragging, before.dragging) << "nothing loaded, nothing to pan";
    EXPECT_EQ(layer.lastY, before.lastY);
}

// A failure of the factory, of the load or of the layout is answered and the pane keeps what it
// showed; the next paint tries again and reports again instead of showing a picture never drawn.
TEST_F(ChartLayerDrawTest, FailuresLeaveThePaneAndAreTriedAgain) {
    Columns();
    Insert(2);
    MakeHost(240, 300);
    PaintHost(255, 0, 255);
    const std::vector<uint16_t> magenta = HostPixels();

    factory->failWith = generalErrMemoryError;
    EXPECT_EQ(Draw(240, 300), generalErrMemoryError);
    EXPECT_TRUE(HostPixels() == magenta);
    EXPECT_EQ(layer.offscreen, nullptr);
    factory->failWith = kQelOk;

    EXPECT_EQ(ChartLayerDraw(&layer, book.doc, host, 0, 0, 240, 300, 4), generalErrUnknownError)
        << "no such chart";
    EXPECT_TRUE(HostPixels() == magenta);
    EXPECT_FALSE(layer.loaded);

    factory->failFonts = true;
    EXPECT_EQ(Draw(240, 300), generalErrUnknownError) << "the layout could select no font";
    EXPECT_TRUE(HostPixels() == magenta);
    EXPECT_TRUE(layer.loaded) << "the load itself went well";
    EXPECT_EQ(Draw(240, 300), generalErrUnknownError) << "the same size tries again";
    EXPECT_TRUE(HostPixels() == magenta);
    factory->failFonts = false;
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_FALSE(HostPixels() == magenta);
    EXPECT_EQ(layer.pictureKept, 1);

    // An empty pane draws nothing and answers 0.
    PaintHost(255, 0, 255);
    EXPECT_EQ(ChartLayerDraw(&layer, book.doc, host, 10, 10, 10, 200, -1), kQelOk);
    EXPECT_TRUE(HostPixels() == magenta);

    // Unloading an empty layer changes nothing but the pan grab and the canvas.
    ChartLayerUnloadChart(&layer);
    ChartLayer before = layer;
    before.grabX = 7;
    layer.grabX = 7;
    ChartLayerUnloadChart(&layer);
    EXPECT_EQ(layer.grabX, 0);
    EXPECT_EQ(layer.zoom, before.zoom);
    EXPECT_EQ(layer.factory, before.factory);
    EXPECT_EQ(layer.offscreen, nullptr);
    EXPECT_EQ(layer.offscreenBounds.width, 0);
}

// Without a factory the chart is drawn straight onto the host canvas.
TEST_F(ChartLayerDrawTest, WithoutAFactory) {
    Columns();
    Insert(2);
    ChartLayerSetCanvasFactory(&layer, nullptr);
    ChartLayerSetZoom(&layer, 67);
    ASSERT_EQ(Draw(240, 300), kQelOk);
    EXPECT_EQ(layer.canvas, host);
    EXPECT_EQ(layer.offscreen, nullptr);
    CanvasRect r{};
    ChartBarRect(&layer, 1, 2, &r);
    EXPECT_EQ(HostPixel(r.x + r.width / 2, r.y + r.height / 2), FillColor565(1));
}

} // namespace
