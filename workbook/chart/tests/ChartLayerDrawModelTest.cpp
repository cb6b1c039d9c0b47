// A model drawn straight onto a canvas (as the slideshow draws its charts) goes through the same layout
// and drawing as the sheet's chart: the same picture, pixel for pixel, and nothing of the model kept.
#include "workbook/chart/tests/ChartLayerTestSupport.h"

#include <algorithm>

namespace {

class ChartLayerDrawModelTest : public ChartLayerTest {
protected:
    void SetUp() override {
        ChartLayerTest::SetUp();
        if (IsSkipped())
            return;
        FillData({u"North", u"South"}, {u"Jan", u"Feb", u"Mar", u"Apr"},
                 {{u"10", u"20"}, {u"15", u"5"}, {u"-5", u"25"}, {u"30", u"12"}});
    }
    // A white canvas of the size, released by the fixture.
    ICanvas* WhiteCanvas(int32_t width, int32_t height) {
        ICanvas* c = nullptr;
        const CanvasRect bounds{0, 0, width, height};
        EXPECT_EQ(real->CreateCanvasWithFonts(&c, kQelCanvasOffscreen, &bounds), kQelOk);
        Clear(c, width, height);
        made.push_back(c);
        return c;
    }
    static std::vector<uint16_t> Pixels(ICanvas* c, int32_t width, int32_t height, int32_t dx = 0, int32_t dy = 0) {
        std::vector<uint16_t> out;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                CanvasColor p{};
                int32_t n = 1;
                EXPECT_EQ(c->ReadPixels(y + dy, x + dx, &n, &p), kQelOk);
                out.push_back(ChartTest565(p));
            }
        return out;
    }
    void TearDown() override {
        for (ICanvas* c : made)
            c->Release();
        ChartLayerTest::TearDown();
    }
    std::vector<ICanvas*> made;
};

} // namespace

TEST_F(ChartLayerDrawModelTest, AModelDrawnAloneLooksLikeTheSheetsChart) {
    for (int32_t gallery : {0, 2, 5}) {
        SCOPED_TRACE(gallery);
        ChartLayerUnloadChart(&layer);
        ChartModel* model = Insert(gallery, u"Sales");
        ASSERT_NE(model, nullptr);
        ChartLayerSetZoom(&layer, 100);
        ChartLayerSetSizeDivisor(&layer, 100);
        ASSERT_EQ(Draw(200, 150), kQelOk);
        const std::vector<uint16_t> sheet = Pixels(host, 200, 150);
        ASSERT_GT(std::count_if(sheet.begin(), sheet.end(), [](uint16_t p) { return p != 0xFFFF; }), 500);

        ChartLayer alone;
        ChartLayerInit(&alone);
        ChartLayerSetZoom(&alone, 100);
        ChartLayerSetSizeDivisor(&alone, 100);
        ChartLayerSetDocumentCallbacks(&alone, &layer.lookups);
        alone.locale = layer.locale;
        alone.fontManager = layer.fontManager;
        // Drawn at an offset on a larger canvas: the picture moves with its rectangle.
        ICanvas* canvas = WhiteCanvas(260, 200);
        ASSERT_EQ(ChartLayerDrawModel(&alone, model, canvas, 30, 20, 230, 170), kQelOk);
        EXPECT_EQ(Pixels(canvas, 200, 150, 30, 20), sheet);
        EXPECT_EQ(alone.model, nullptr); // the model stays the caller's
        EXPECT_EQ(alone.canvas, nullptr);
        // Around the rectangle the canvas is as it was.
        for (const CanvasPoint& p : {CanvasPoint{29, 100}, CanvasPoint{230, 100}, CanvasPoint{100, 19},
                                     CanvasPoint{100, 170}, CanvasPoint{0, 0}, CanvasPoint{259, 199}})
            EXPECT_EQ(Pixels(canvas, 1, 1, p.x, p.y)[0], ChartTest565(255, 255, 255)) << p.x << "," << p.y;
        ChartLayerFree(&alone);
        // The model is intact: the sheet draws it again as before.
        ChartLayerUnloadChart(&layer);
        ASSERT_EQ(Draw(200, 150), kQelOk);
        EXPECT_EQ(Pixels(host, 200, 150), sheet);
    }
}

TEST_F(ChartLayerDrawModelTest, NothingIsDrawnForAnEmptyRectangleOrAKindWithoutDrawing) {
    ChartModel* model = Insert(2);
    ASSERT_NE(model, nullptr);
    ChartLayer alone;
    ChartLayerInit(&alone);
    ICanvas* canvas = WhiteCanvas(120, 90);
    const std::vector<uint16_t> white = Pixels(canvas, 120, 90);
    for (const CanvasRect& r : {CanvasRect{10, 10, 10, 80}, CanvasRect{10, 10, 110, 10}, CanvasRect{50, 50, 10, 80}})
        EXPECT_EQ(ChartLayerDrawModel(&alone, model, canvas, r.x, r.y, r.width, r.height), kQelOk);
    const uint32_t type = model->type;
    model->type = 5; // a kind the reader keeps (radar) but the layer has no drawing for
    EXPECT_EQ(ChartLayerDrawModel(&alone, model, canvas, 0, 0, 120, 90), kQelOk);
    model->type = type;
    EXPECT_EQ(Pixels(canvas, 120, 90), white);
    EXPECT_EQ(ChartLayerDrawModel(&alone, nullptr, canvas, 0, 0, 120, 90), generalErrInvalidParameter);
    EXPECT_EQ(ChartLayerDrawModel(&alone, model, nullptr, 0, 0, 120, 90), generalErrInvalidParameter);
    ChartLayerFree(&alone);
}
