// Pixel probes on the platform library's own canvas, exact after its 5-6-5 storage: the background and
// fill colours at shape centres, gradient end colours, a picture's centre, line ends, cell borders, every
// colour modifier on probe rectangles, and the margin colour of the slide view around a narrow picture.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/ViewContext.h"
#include "slides/views/render/DPresSlideView.h"
#include "slides/views/render/PresObjectCache.h"
#include "slides/views/render/tests/RenderTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>

namespace vistrel {

namespace {

class RenderPixels : public CanvasFixture {
protected:
    // The colour as the canvas stores it.
    CanvasColor Stored(const CanvasColor& c) {
        DCanvasWin32* one = Make(kCanvasOffscreenNoGlyphCache, CanvasRect{0, 0, 1, 1});
        EXPECT_EQ(one->SetForeColor(&c), kQelOk);
        const CanvasRect r{0, 0, 1, 1};
        EXPECT_EQ(one->FillRect(&r, 0), kQelOk);
        return Pixel(one, 0, 0);
    }
    // Draws the deck's first slide on a new 640 x 480 canvas of the kind; change, when given, changes the
    // model first.
    DCanvasWin32* DrawDeck(const std::string& deck, const std::function<void(TestSlideModel*)>& change = {},
                           int32_t kind = kCanvasOffscreenNoGlyphCache) {
        TestSlideModel* model = nullptr;
        int line = 0;
        EXPECT_EQ(TestSlideModel::ParseWithPictures(deck, SourceDir() + "/slides/views/render/tests/data", &model, &line),
                  kQelOk)
            << line;
        if (!model) return nullptr;
        if (change)
            change(model);
        ISlide* slide = nullptr;
        EXPECT_EQ(model->GetSlide(model->slides[0]->id, &slide), kQelOk);
        DCanvasWin32* canvas = Make(kind, CanvasRect{0, 0, 640, 480});
        auto* renderer = new DPowerPointSlideRendering();
        EXPECT_EQ(renderer->Initialize(manager, nullptr, nullptr, model, slide), kQelOk);
        EXPECT_EQ(renderer->SetCanvas(canvas, 640, 480), kQelOk);
        EXPECT_EQ(renderer->Draw(), kQelOk);
        renderer->Release();
        slide->Release();
        model->Release();
        return canvas;
    }
};

std::string Rect(int t, int l, int r, int b, const std::string& props) {
    return "shape 1 anchor " + std::to_string(t) + " " + std::to_string(l) + " " + std::to_string(r) + " " +
           std::to_string(b) + " " + props + "\n";
}

TEST_F(RenderPixels, FillsGradientsPicturesLinesAndBorders) {
    const std::string deck =
        "slide 256\npicture 4 probe-solid.png\n"
        "background prop fillColor 0xE0E0E0 prop fillBooleans 0x100010\n" +
        Rect(0, 0, 1151, 1151, "prop fillColor 0x0000FF prop fillBooleans 0x100010") +
        // A gradient across 2304 units (256 pixels), red to blue.
        Rect(0, 1440, 3743, 1151, "prop fillType 7 prop fillColor 0x0000FF prop fillBackColor 0xFF0000 prop fillFocus 100") +
        // A picture frame.
        "shape 75 anchor 1440 0 1151 2591 prop pib 1\n"
        // A black line from (0, 320) to (288, 320).
        "shape 20 anchor 2880 0 2592 2880 prop lineBooleans 8 prop lineColor 0x08000001\n"
        // A table cell with a green left border.
        "shape 1 anchor 3240 3240 4000 3960 flags 0x10000000 prop fillColor 0xFFFFFF prop fillBooleans 0x100010 "
        "prop leftBorder 12700 0x00FF00\n";
    DCanvasWin32* c = DrawDeck(deck);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(Same(Pixel(c, 600, 450), Stored(Rgb(0xE0, 0xE0, 0xE0)))) << "background";
    EXPECT_TRUE(Same(Pixel(c, 64, 64), Stored(Rgb(255, 0, 0)))) << "rectangle";
    // Angle 0 blends from the top edge to the bottom one.
    const CanvasColor left = Pixel(c, 288, 0), right = Pixel(c, 288, 127);
    const CanvasColor red = Stored(Rgb(255, 0, 0)), blue = Stored(Rgb(0, 0, 255));
    EXPECT_TRUE((Same(left, red) && Same(right, blue)) || (Same(left, blue) && Same(right, red)))
        << "gradient ends " << int(left.red) << "," << int(left.blue) << " / " << int(right.red) << "," << int(right.blue);
    EXPECT_TRUE(Same(Pixel(c, 64, 224), Stored(Rgb(0x33, 0x66, 0x99)))) << "picture centre";
    // The line's ends within a pixel; nothing past them.
    EXPECT_TRUE(IsBlack(c, 1, 320) || IsBlack(c, 0, 320));
    EXPECT_TRUE(IsBlack(c, 287, 320) || IsBlack(c, 288, 320) || IsBlack(c, 286, 320));
    EXPECT_FALSE(IsBlack(c, 291, 320));
    // The cell's left border at x 360.
    EXPECT_TRUE(Same(Pixel(c, 360, 400), Stored(Rgb(0, 255, 0))) || Same(Pixel(c, 361, 400), Stored(Rgb(0, 255, 0))))
        << "cell border";
    EXPECT_TRUE(Same(Pixel(c, 400, 400), Stored(Rgb(255, 255, 255)))) << "cell fill";
}

// Text turned a quarter in an Open XML cell stays inside its cell, however long its word and wherever the
// cell stands: beside the cell every pixel is as the same deck draws it with the cell's text empty (a red
// square at the canvas's top left, whose pixels the drawing borrows, included), and inside it the word's
// ink runs along the cell's height. A cell wider than the canvas is high is drawn a piece at a time. Each
// case is drawn on a canvas without and with a glyph cache (which writes its glyphs' pixels itself).
TEST_F(RenderPixels, TurnedCellTextStaysInItsCell) {
    struct Case {
        const char* what;
        int t, l, r, b; // master units, 9 a pixel
        PresTextTurn turn;
        uint32_t anchor; // 0 top, 1 middle, 2 bottom of the turned frame
    } cases[] = {
        {"down, a word longer than the cell", 1800, 2700, 3600, 2700, kTextTurnDown, 0},
        {"up, a word longer than the cell", 1800, 2700, 3600, 2700, kTextTurnUp, 1},
        {"down, at the left of a cell wider than the canvas is high", 2700, 90, 5670, 3600, kTextTurnDown, 2},
        {"up, over the canvas's top left corner", -900, -900, 900, 2700, kTextTurnUp, 2},
    };
    for (const Case& c : cases)
        for (const int32_t kind : {kCanvasOffscreenNoGlyphCache, kCanvasOffscreen}) {
            SCOPED_TRACE(std::string(c.what) + (kind == kCanvasOffscreen ? ", glyph cache" : ""));
            auto deck = [&c](uint32_t text) {
                return "slide 256\ntext 4\npara 0 MMMMMMMMMMMMMMMMMMMMMMMM\nprun 24 spacing 100\n"
                       "crun 24 size 28\ntext 4\n"
                       "background prop fillColor 0xE0E0E0 prop fillBooleans 0x100010\n" +
                       Rect(0, 0, 450, 450, "prop fillColor 0x0000FF prop fillBooleans 0x100010") +
                       "shape 1 anchor " + std::to_string(c.t) + " " + std::to_string(c.l) + " " +
                       std::to_string(c.r) + " " + std::to_string(c.b) +
                       " flags 0x30000000 prop fillColor 0xFFFFFF prop fillBooleans 0x100010 " +
                       "prop anchorText " + std::to_string(c.anchor) + " text " + std::to_string(text) + "\n";
            };
            auto turn = [&c](TestSlideModel* model) {
                PresShapeRecord& cell = model->slides[0]->shapes.back().record;
                PresSetTextTurn(&cell.properties[kPropAnchorText], c.turn);
            };
            DCanvasWin32* drawn = DrawDeck(deck(0), turn, kind);
            DCanvasWin32* empty = DrawDeck(deck(1), turn, kind);
            ASSERT_TRUE(drawn && empty);
            // The cell in pixels, a pixel wider each way for rounding.
            const int32_t left = c.l / 9 - 1, top = c.t / 9 - 1, right = c.r / 9 + 1, bottom = c.b / 9 + 1;
            int32_t inkLeft = 640, inkTop = 480, inkRight = -1, inkBottom = -1, changed = 0;
            for (int32_t y = 0; y < 480; ++y)
                for (int32_t x = 0; x < 640; ++x) {
                    const CanvasColor a = Pixel(drawn, x, y);
                    if (x < left || x > right || y < top || y > bottom) {
                        changed += !Same(a, Pixel(empty, x, y));
                    } else if (std::max({a.red, a.green, a.blue}) < 96) {
                        inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
                        inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
                    }
                }
            EXPECT_EQ(changed, 0) << "pixels changed beside the cell";
            ASSERT_GE(inkRight, inkLeft) << "no ink in the cell";
            EXPECT_GT(inkBottom - inkTop, 3 * (inkRight - inkLeft))
                << "ink " << inkLeft << "," << inkTop << " to " << inkRight << "," << inkBottom;
            // The word is longer than the cell is high: it reaches the cell's visible height.
            EXPECT_GE(inkBottom - inkTop + 1, std::min(c.b / 9, 479) - std::max(c.t / 9, 0) - 4)
                << "ink " << inkLeft << "," << inkTop << " to " << inkRight << "," << inkBottom;
        }
}

TEST_F(RenderPixels, EveryColourModifierOnProbeRectangles) {
    // The fill of each rectangle modifies its line colour (r 0x80 g 0x40 b 0x20), which is not drawn.
    struct Case {
        uint32_t fill;
        CanvasColor expected;
    } cases[] = {
        {0x018001F2, Rgb(0x40, 0x20, 0x10)}, // darken
        {0x018002F2, Rgb(0xBE, 0x9E, 0x8E)}, // lighten
        {0x011003F2, Rgb(0x90, 0x50, 0x30)}, // add
        {0x015004F2, Rgb(0x30, 0x00, 0x00)}, // subtract
        {0x014006F2, Rgb(0xFF, 0xFF, 0x00)}, // threshold
        {0x010080F2, Rgb(0x4F, 0x4F, 0x4F)}, // grey
        {0x010020F2, Rgb(0x7F, 0xBF, 0xDF)}, // invert
    };
    std::string deck = "slide 256\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        deck += Rect(0, int(i) * 576, int(i) * 576 + 575, 575,
                     "prop fillColor " + std::to_string(cases[i].fill) + " prop fillBooleans 0x100010 prop lineColor 0x204080");
    DCanvasWin32* c = DrawDeck(deck);
    ASSERT_NE(c, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(Same(Pixel(c, int32_t(i) * 64 + 32, 32), Stored(cases[i].expected))) << std::hex << cases[i].fill;
}

// A canvas manager over the fixture's real canvases.
class PixelCanvasManager final : public DWinCanvasManager {
public:
    std::function<DCanvasWin32*(int32_t, int32_t)> make;
    DCanvasWin32* window = nullptr;
    int32_t width = 200, height = 150;
    QelError GetCanvas(ICanvas** out, uint8_t wantWindow, int32_t w, int32_t h) override {
        DCanvasWin32* c = wantWindow ? window : make(w, h);
        c->AddRef();
        *out = c;
        return kQelOk;
    }
    QelError GetSlideSize(int32_t* w, int32_t* h) override {
        *w = width;
        *h = height;
        return kQelOk;
    }
};

TEST_F(RenderPixels, TheSlideViewFramesANarrowPictureInTheMarginColour) {
    TestSlideModel* model = nullptr;
    ASSERT_EQ(TestSlideModel::Parse("slide 256\nbackground prop fillColor 0x0000FF prop fillBooleans 0x100010\n", &model),
              kQelOk);
    PixelCanvasManager canvases;
    canvases.make = [this](int32_t w, int32_t h) { return Make(kCanvasOffscreenNoGlyphCache, CanvasRect{0, 0, w, h}); };
    canvases.window = Make(kCanvasOffscreenNoGlyphCache, CanvasRect{0, 0, 400, 400});
    auto* extender = new DWinPlatformExtender();
    extender->canvasManager = &canvases;
    ViewContext context;
    context.platformExtender = extender;
    PresObjectCache* cache = PresObjectCache::Create();
    auto* view = new DPresSlideView();
    const QelRect rect{0, 0, 400, 400};
    ASSERT_EQ(view->Initialize(model, &rect, nullptr, &context, nullptr, nullptr, cache, 0), kQelOk);
    ASSERT_EQ(view->LayOut(0), kQelOk);
    ASSERT_EQ(view->Paint(nullptr), kQelOk);
    const CanvasColor margin = Stored(Rgb(155, 154, 179)), slide = Stored(Rgb(255, 0, 0));
    struct Probe {
        int32_t x, y;
        bool inSlide;
    } probes[] = {{200, 200, true}, {101, 126, true}, {298, 273, true}, {5, 5, false},   {200, 10, false},
                  {200, 390, false}, {50, 200, false}, {350, 200, false}, {99, 200, false}, {200, 124, false}};
    for (const Probe& p : probes)
        EXPECT_TRUE(Same(Pixel(canvases.window, p.x, p.y), p.inSlide ? slide : margin)) << p.x << "," << p.y;
    view->Release();
    cache->Release();
    extender->canvasManager = nullptr;
    extender->Release();
    model->Release();
}

TEST_F(RenderPixels, HostileDecksAreDrawnOrRefusedCleanly) {
    const std::string big = "-32767 -32767 32767 32767";
    const std::string words(100000, 'w');
    struct Case {
        const char* name;
        std::string deck;
    } cases[] = {
        {"masters naming each other", "slide 256 master 0x80000001\nfollows\nmaster 0x80000001\nfollows\n"
                                      "background prop fillColor 255 prop fillBooleans 0x100010\n"},
        {"slide width 0", "slide 256\nsize 0 0\n" + Rect(0, 0, 100, 100, "prop fillColor 255 prop fillBooleans 0x100010")},
        {"negative slide size", "slide 256\nsize -5760 -4320\nbackground prop fillColor 255 prop fillBooleans 0x100010\n"},
        {"anchors at the 16-bit ends",
         "slide 256\ntext 4\npara 0 edge text\n"
         "shape 1 anchor " + big + " prop fillColor 255 prop fillBooleans 0x100010 prop lineBooleans 0x80008 "
         "prop lineWidth 0xFFFFFFFF prop fillType 7 prop fillAngle 0x80000000 prop fillFocus 0x80000000\n"
         "shape 20 anchor " + big + " prop lineBooleans 8 prop lineEndArrowhead 1 prop lineStartArrowhead 4 "
         "prop lineWidth 0x7FFFFFFF prop lineEndArrowWidth 0xFFFFFFFF\n"
         "shape 20 anchor 32767 32767 -32767 -32767 prop lineBooleans 8 prop lineEndArrowhead 2 prop lineStartArrowhead 3\n"
         "shape 202 anchor " + big + " text 0 prop dxTextLeft 0x7FFFFFFF prop dyTextTop 0x80000000 prop anchorText 1\n"
         "shape 202 anchor 32767 32767 32767 32767 text 0 prop anchorText 2\n"
         "shape 1 anchor " + big + " flags 0x10000000 prop leftBorder 0xFFFFFFFF 255 prop topBorder 1 255\n"},
        {"empty child rectangles", "slide 256\ngroup anchor 0 0 100 100 child 0 0 0 0\n" +
                                       Rect(0, 0, 50, 50, "prop fillColor 255 prop fillBooleans 0x100010") +
                                       "group anchor 0 0 100 100 child 5 5 5 5\n" +
                                       Rect(-32767, -32767, 32767, 32767, "prop fillColor 255 prop fillBooleans 0x100010") +
                                       "end\nend\n"},
        {"picture numbers past the list", "slide 256\npicture 4 probe-solid.png\nshape 75 anchor 0 0 100 100 prop pib 1000\n"
                                          "shape 75 anchor 0 0 100 100 prop fillBlip 0xFFFFFFFF\n"
                                          "shape 1 anchor 0 0 100 100 prop pib 0\n"
                                          "background prop fillType 3 prop fillBlip 77\n"},
        {"crops summing to 1.0", "slide 256\npicture 4 probe-solid.png\n"
                                 "shape 75 anchor 0 0 1000 1000 prop pib 1 prop cropFromTop 0x8000 prop cropFromBottom 0x8000\n"
                                 "shape 75 anchor 0 0 1000 1000 prop pib 1 prop cropFromLeft 0x10000\n"
                                 "shape 75 anchor 0 0 1000 1000 prop pib 1 prop cropFromLeft 0xFFFF0000 prop cropFromTop 0x7FFFFFFF\n"},
        {"100,000 characters without a space", "slide 256\ntext 4\npara 0 " + words + "\n"
                                               "shape 202 anchor 0 0 2000 2000 text 0 prop anchorText 1\n"},
        {"hostile paragraph values",
         "slide 256\ntext 1\npara 0 a\tb\tc\npara 0\npara 0 d\n"
         "prun 3 bullet 1 char 0x2022 size -32768 margin 32767 indent -32768 tab -1 spacing -32768\n"
         "prun 9 bullet 1 char 0x2022 size 32767 spacing 32767 before -32768 after 32767 align 7 font 999\n"
         "crun 1 size -32768 font -1\ncrun 2 size 32767 style 0xFFFFFFFF\n"
         "shape 202 anchor 0 0 2000 2000 text 0 ph 14\nshape 202 anchor 0 0 2000 2000 text 5\n"},
    };
    for (const Case& c : cases) {
        DCanvasWin32* canvas = DrawDeck(c.deck);
        EXPECT_NE(canvas, nullptr) << c.name;
    }
    // Open XML cells at the 16-bit ends, reversed, off the canvas and holding a long word, turned each way.
    const std::string word(5000, 'w');
    const std::string cells =
        "slide 256\ntext 4\npara 0 " + word + "\nprun 5000 spacing 100\ntext 4\npara 0 edge text\n" +
        "shape 1 anchor " + big + " flags 0x30000000 text 0 prop anchorText 1 " +
        "prop dxTextLeft 0x7FFFFFFF prop dyTextTop 0x80000000\n" +
        "shape 1 anchor 32767 32767 -32767 -32767 flags 0x30000000 text 1 prop anchorText 2\n" +
        "shape 1 anchor -32767 -32767 0 0 flags 0x30000000 text 1\n" +
        "shape 1 anchor 0 0 2000 2000 flags 0x30000000 text 0 prop anchorText 2\n";
    for (const PresTextTurn turn : {kTextTurnDown, kTextTurnUp}) {
        DCanvasWin32* canvas = DrawDeck(cells, [turn](TestSlideModel* model) {
            for (auto& shape : model->slides[0]->shapes)
                PresSetTextTurn(&shape.record.properties[kPropAnchorText], turn);
        });
        EXPECT_NE(canvas, nullptr) << "turned " << int(turn);
    }
}

} // namespace

}  // namespace vistrel
