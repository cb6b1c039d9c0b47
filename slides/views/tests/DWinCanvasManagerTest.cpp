// The slideshow's canvas manager over the platform library's own canvases on the headless screen: zoom and
// automatic zoom, the slide size, text metrics (also for windows and fonts that used to divide by zero),
// inverse text, image sizes, and drawing held back from the window while direct drawing is off.
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinResourceManager.h"

#include "foundation/text/VString.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "wince/Display.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dwin_canvas_manager_test {

namespace {

class PresCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PRESCANVASTEST";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"PRESCANVASTEST", u"Canvas", WS_VISIBLE, 0, 0, 240, 268, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        canvas.SetClassFactory(&factory);
        const CanvasRect client{0, 0, 240, 268};
        ASSERT_EQ(canvas.Initialize(&resources, &client, window), kQelOk);
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        UnregisterClassW(u"PRESCANVASTEST", nullptr);
    }
    TestDevice device;
    HWND window = nullptr;
    DPlatformLibFactory factory;
    DWinResourceManager resources;
    DWinCanvasManager canvas;
};

TEST_F(PresCanvasTest, AutomaticZoomFitsTheSlideToTheClientArea) {
    struct Case {
        int32_t width, height;
        uint32_t zoom;
    } cases[] = {{240, 268, 375}, {320, 240, 500}, {640, 480, 1000}, {480, 640, 750}, {1000, 300, 625}};
    // A minimised window (the canvases refuse its size, so a manager without them): the zoom is never 0,
    // which would ask for the automatic zoom again and again.
    DWinCanvasManager bare;
    for (const CanvasRect r : {CanvasRect{0, 0, 240, 0}, CanvasRect{0, 0, 0, 0}, CanvasRect{0, 0, 0, 5}}) {
        ASSERT_EQ(bare.SetClientRect(&r), kQelOk);
        EXPECT_EQ(bare.zoom, 1u) << r.width << "x" << r.height;
        EXPECT_EQ(bare.viewRect.width, 0);
    }
    for (const Case& c : cases) {
        const CanvasRect r{0, 0, c.width, c.height};
        ASSERT_EQ(canvas.SetClientRect(&r), kQelOk) << c.width << "x" << c.height;
        EXPECT_EQ(canvas.zoom, c.zoom) << c.width << "x" << c.height;
        EXPECT_EQ(canvas.automaticZoom, 1);
        EXPECT_EQ(canvas.GetOffscreenWidth(), c.width);
    }
    // A chosen zoom stays through resizes until zoom 0 asks for the automatic one again.
    ASSERT_EQ(canvas.SetZoom(500, 0), kQelOk);
    EXPECT_EQ(canvas.automaticZoom, 0);
    EXPECT_EQ(canvas.viewRect.width, 320);
    EXPECT_EQ(canvas.viewRect.height, 240);
    const CanvasRect r{0, 0, 320, 240};
    ASSERT_EQ(canvas.SetClientRect(&r), kQelOk);
    EXPECT_EQ(canvas.zoom, 500u);
    ASSERT_EQ(canvas.SetZoom(0, 0), kQelOk);
    EXPECT_EQ(canvas.automaticZoom, 1);
    EXPECT_EQ(canvas.zoom, 500u);
    ASSERT_EQ(canvas.SetZoom(1234, 1), kQelOk);
    EXPECT_EQ(canvas.automaticZoom, 1);
    EXPECT_EQ(canvas.viewRect.width, 789);
    EXPECT_EQ(canvas.viewRect.height, 592);
}

TEST_F(PresCanvasTest, SlideSizeIsTheLargestFourByThreeInsideTheView) {
    struct Case {
        int32_t viewWidth, viewHeight, width, height;
    } cases[] = {{640, 480, 640, 480}, {320, 240, 320, 240}, {300, 480, 300, 225}, {640, 100, 133, 100},
                 {301, 480, 301, 225}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        canvas.viewRect = CanvasRect{0, 0, c.viewWidth, c.viewHeight};
        int32_t w = -1, h = -1;
        ASSERT_EQ(canvas.GetSlideSize(&w, &h), kQelOk);
        EXPECT_EQ(w, c.width) << c.viewWidth << "x" << c.viewHeight;
        EXPECT_EQ(h, c.height) << c.viewWidth << "x" << c.viewHeight;
    }
}

// The deck's own shape: the slide picture is the largest of its proportions inside the zoom's area, and
// the automatic zoom fits that picture, not a 4:3 one, to the client. A size that is no shape keeps 4:3.
TEST_F(PresCanvasTest, SlideSizeTakesTheDecksOwnShape) {
    struct Case {
        const char* what;
        int32_t slideWidth, slideHeight; // master units
        int32_t clientWidth, clientHeight;
        uint32_t zoom;
        int32_t width, height;
    } cases[] = {
        {"4:3 on the handheld", 5760, 4320, 240, 268, 375, 240, 180},
        {"16:9 on the handheld", 7680, 4320, 240, 268, 375, 240, 135},
        {"16:9 in a wide window fills its width", 7680, 4320, 320, 214, 500, 320, 180},
        {"16:10", 5760, 3600, 640, 480, 1000, 640, 400},
        {"portrait", 4320, 5760, 240, 268, 558, 200, 267},
        {"no size", 0, 0, 320, 240, 500, 320, 240},
        {"a negative height", 7680, -4320, 320, 240, 500, 320, 240},
    };
    for (const Case& c : cases) {
        DWinCanvasManager manager;
        (void)manager.SetSlideProportions(c.slideWidth, c.slideHeight);
        const CanvasRect r{0, 0, c.clientWidth, c.clientHeight};
        ASSERT_EQ(manager.SetClientRect(&r), kQelOk) << c.what;
        EXPECT_EQ(manager.zoom, c.zoom) << c.what;
        int32_t w = -1, h = -1;
        ASSERT_EQ(manager.GetSlideSize(&w, &h), kQelOk);
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
    }
    // A new shape under automatic zoom fits anew; a chosen zoom stays.
    DWinCanvasManager manager;
    const CanvasRect r{0, 0, 320, 214};
    ASSERT_EQ(manager.SetClientRect(&r), kQelOk);
    EXPECT_EQ(manager.zoom, 445u);
    EXPECT_TRUE(manager.SetSlideProportions(7680, 4320));
    EXPECT_FALSE(manager.SetSlideProportions(16, 9)) << "the same shape";
    EXPECT_EQ(manager.zoom, 500u);
    ASSERT_EQ(manager.SetZoom(800, 0), kQelOk);
    EXPECT_TRUE(manager.SetSlideProportions(5760, 4320));
    EXPECT_EQ(manager.zoom, 800u);
}

TEST_F(PresCanvasTest, TextMetricsNeverDivideByZero) {
    ASSERT_EQ(canvas.SetTextAreaSize(240, 268), kQelOk);
    const PresTextMetrics normal = canvas.metrics;
    EXPECT_EQ(normal.metricsSet, 1);
    EXPECT_EQ(normal.metricsForView, 1);
    EXPECT_GT(normal.lineHeight, 0);
    EXPECT_EQ(normal.twipsPerPixel, 12240 / 225);
    EXPECT_EQ(normal.pixelsPerInch, 1440 / (12240 / 225));
    EXPECT_EQ(normal.fourWidths, 4 * normal.widthW);
    EXPECT_EQ(normal.scrollStepX, 6);
    // Windows narrower than the scroll bar and wider than the page, and a font scaled down to nothing.
    for (int32_t width : {0, 10, 15, 16, 20000, 0x7FFFFFF0}) {
        ASSERT_EQ(canvas.SetTextAreaSize(width, 5), kQelOk) << width;
        EXPECT_GE(canvas.metrics.twipsPerPixel, 1) << width;
        EXPECT_GE(canvas.metrics.pixelsPerInch, 1) << width;
        EXPECT_GE(canvas.metrics.pixelsPerHalfInch, 1) << width;
        EXPECT_GE(canvas.metrics.textAreaWidth, 1) << width;
        EXPECT_EQ(canvas.metrics.lineCountClass, 2) << width;
    }
    ASSERT_EQ(canvas.SetZoom(1, 0), kQelOk);
    ASSERT_EQ(canvas.SetTextAreaSize(240, 268), kQelOk);
    EXPECT_GE(canvas.metrics.widthW, 1);
    EXPECT_GE(canvas.metrics.lineHeight, 1);
}

TEST_F(PresCanvasTest, FontResolutionIsTheFontManagersAndSizesTheText) {
    // The slide view draws at 72 dots per inch, where a point is a pixel, the outline and notes at the
    // screen's resolution: the resolution set is the one the fonts are made at. It used to reach only the
    // factory, which hands it to a font manager made later, so the text kept the screen's size while the
    // resolution read back said otherwise.
    DWinCanvasManager bare;
    bare.SetFontResolution(72);
    EXPECT_EQ(bare.GetFontResolution(), kQelUnknown) << "no font manager, no resolution";
    ASSERT_EQ(canvas.SetZoom(1000, 0), kQelOk);
    const uint32_t screen = canvas.GetFontResolution();
    EXPECT_NE(screen, kQelUnknown);
    VString text;
    ASSERT_EQ(text.SetBytes("W", 1, kVStringUtf8), kQelOk);
    for (const uint32_t dpi : {72u, 96u, 144u, 72u}) {
        canvas.SetFontResolution(dpi);
        EXPECT_EQ(canvas.GetFontResolution(), dpi);
        ASSERT_EQ(canvas.SelectFont(3, 1, 24, 0, 0), kQelOk);
        int32_t height = 0, descent = 0, width = 0;
        ASSERT_EQ(canvas.GetFontHeight(&height, &descent), kQelOk);
        ASSERT_EQ(canvas.GetCharWidth(&text, 0, &width), kQelOk);
        // 24 points are an em of 24 x dpi / 72 pixels; the line is a little higher than the em.
        const int32_t em = int32_t(24 * dpi / 72);
        EXPECT_GE(height, em) << dpi;
        EXPECT_LE(height, em * 3 / 2) << dpi;
        EXPECT_GE(width, em * 2 / 3) << dpi;
        EXPECT_LE(width, em * 3 / 2) << dpi;
    }
    canvas.SetFontResolution(screen);
}

TEST_F(PresCanvasTest, InverseTextIsWhiteAndOtherImagesHaveNoSize) {
    const CanvasColor red{0, 255, 0, 0};
    ASSERT_EQ(canvas.SelectFont(3, 1, 12, 1, 1), kQelOk);
    ASSERT_EQ(canvas.SetTextColor(&red), kQelOk);
    EXPECT_EQ(canvas.textColor.red, 255);
    EXPECT_EQ(canvas.textColor.green, 255);
    EXPECT_EQ(canvas.textColor.blue, 255);
    ASSERT_EQ(canvas.SelectFont(3, 1, 12, 0, 0), kQelOk);
    ASSERT_EQ(canvas.SetTextColor(&red), kQelOk);
    EXPECT_EQ(canvas.textColor.green, 0);
    int32_t w = 7, h = 7;
    EXPECT_EQ(canvas.GetImageSize(2, &w, &h), kQelOk);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    uint32_t encoding = 0;
    ASSERT_EQ(canvas.GetTextEncoding(&encoding), kQelOk);
    EXPECT_EQ(encoding, uint32_t(kVStringUtf16LE));
    ICanvas* made = reinterpret_cast<ICanvas*>(0x1);
    EXPECT_EQ(canvas.GetCanvas(&made, 0, 50, 40), kQelOk);
    ASSERT_NE(made, nullptr);
    CanvasRect bounds{};
    ASSERT_EQ(made->GetBounds(&bounds), kQelOk);
    EXPECT_EQ(bounds.width, 50);
    made->Release();
    // Without a factory no canvas results, and the answer is still 0: the caller tests the canvas.
    DWinCanvasManager bare;
    made = reinterpret_cast<ICanvas*>(0x1);
    EXPECT_EQ(bare.GetCanvas(&made, 0, 50, 40), kQelOk);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(bare.SelectFont(3, 1, 12, 0, 0), generalErrInvalidParameter);
}

// A pixel of the headless screen, as a screenshot would show it.
WORD Screen(int x, int y) { return WinceScreenPixel(x, y); }

TEST_F(PresCanvasTest, WindowDrawingIsHeldBackAndGatheredWhileDirectDrawingIsOff) {
    const CanvasColor blue{0, 0, 0, 255};
    ASSERT_EQ(canvas.SetFillColor(&blue), kQelOk);
    const CanvasRect a{10, 10, 20, 20};
    const WORD before = Screen(15, 15);
    canvas.directDrawing = 0;
    ASSERT_EQ(canvas.FillRect(kPresTargetWindow, &a), kQelOk);
    EXPECT_EQ(Screen(15, 15), before);
    EXPECT_EQ(canvas.pendingRect.x, 10);
    EXPECT_EQ(canvas.pendingRect.width, 20);
    // The offscreen canvas always draws.
    ASSERT_EQ(canvas.FillRect(kPresTargetOffscreen, &a), kQelOk);
    CanvasColor got{};
    ASSERT_EQ(canvas.offscreenCanvas->GetPixel(15, 15, &got), kQelOk);
    EXPECT_EQ(got.blue, 255);
    EXPECT_EQ(got.red, 0);
    // A copy to the window adds its destination; a line its box, one pixel longer each way.
    const CanvasRect source{0, 0, 30, 5};
    const CanvasPoint to{100, 200};
    ASSERT_EQ(canvas.CopyRect(kPresTargetOffscreen, kPresTargetWindow, &source, &to), kQelOk);
    EXPECT_EQ(canvas.pendingRect.x, 10);
    EXPECT_EQ(canvas.pendingRect.y, 10);
    EXPECT_EQ(canvas.pendingRect.width, 120);
    EXPECT_EQ(canvas.pendingRect.height, 195);
    canvas.pendingRect = CanvasRect{0, 0, 0, 0};
    const CanvasPoint p1{50, 60}, p2{40, 65};
    ASSERT_EQ(canvas.DrawLine(kPresTargetWindow, &p1, &p2), kQelOk);
    EXPECT_EQ(canvas.pendingRect.x, 40);
    EXPECT_EQ(canvas.pendingRect.y, 60);
    EXPECT_EQ(canvas.pendingRect.width, 11);
    EXPECT_EQ(canvas.pendingRect.height, 6);
    VString text;
    ASSERT_EQ(text.SetWideString(u"Held", kVStringUtf16LE), kQelOk);
    ASSERT_EQ(canvas.SelectFont(3, 1, 12, 0, 0), kQelOk);
    ASSERT_EQ(canvas.DrawText(kPresTargetWindow, &text, 0, 4, 5, 100), kQelOk);
    EXPECT_EQ(Screen(15, 15), before);
    // With direct drawing on, the window shows it.
    canvas.directDrawing = 1;
    ASSERT_EQ(canvas.FillRect(kPresTargetWindow, &a), kQelOk);
    EXPECT_NE(Screen(15, 15), before);
    EXPECT_EQ(Screen(15, 15), WORD(0x001F)); // pure blue in 5-6-5
}

TEST_F(PresCanvasTest, FillRectBlackAndWhiteLeaveTheirColours) {
    const CanvasRect a{0, 0, 4, 4};
    ASSERT_EQ(canvas.FillRectBlack(kPresTargetOffscreen, &a), kQelOk);
    CanvasColor got{1, 1, 1, 1};
    ASSERT_EQ(canvas.offscreenCanvas->GetPixel(1, 1, &got), kQelOk);
    EXPECT_EQ(got.red + got.green + got.blue, 0);
    const CanvasColor green{0, 0, 255, 0};
    ASSERT_EQ(canvas.offscreenCanvas->SetForeColor(&green), kQelOk);
    ASSERT_EQ(canvas.FillRectWhite(kPresTargetOffscreen, &a), kQelOk);
    ASSERT_EQ(canvas.offscreenCanvas->GetPixel(1, 1, &got), kQelOk);
    EXPECT_EQ(got.red + got.green + got.blue, 3 * 255);
    CanvasColor fore{};
    ASSERT_EQ(canvas.offscreenCanvas->GetForeColor(&fore), kQelOk);
    EXPECT_EQ(fore.green, 255);
    EXPECT_EQ(fore.red, 0);
}

int gIconWidth = 32;
int IconWidth() { return gIconWidth; }

// The note marker comes in four sizes, chosen by the screen and the text views' size class, and is drawn by
// a plain copy of its pixels.
TEST_F(PresCanvasTest, NoteMarkerSizesAndDrawing) {
    resources.systemIconWidth = IconWidth;
    struct Case {
        int iconWidth;
        int32_t sizes[3];
    } cases[] = {{32, {8, 16, 32}}, {55, {8, 16, 32}}, {56, {16, 32, 64}}};
    for (const Case& c : cases) {
        gIconWidth = c.iconWidth;
        for (uint32_t size = 0; size < 3; ++size) {
            resources.sizeClass = size;
            int32_t w = 0, h = 0;
            ASSERT_EQ(canvas.GetImageSize(kPresImageNoteMarker, &w, &h), kQelOk);
            EXPECT_EQ(w, c.sizes[size]) << c.iconWidth << " " << size;
            EXPECT_EQ(h, c.sizes[size]) << c.iconWidth << " " << size;
        }
    }
    gIconWidth = 32;
    resources.sizeClass = kNoteMarkerLarge; // 32 pixels
    const CanvasPoint at{40, 50};
    ASSERT_EQ(canvas.DrawImage(1, kPresImageNoteMarker, &at), kQelOk);
    CanvasColor pin{}, paper{};
    ASSERT_EQ(canvas.offscreenCanvas->GetPixel(40 + 16, 50 + 1, &pin), kQelOk);
    ASSERT_EQ(canvas.offscreenCanvas->GetPixel(40 + 4, 50 + 20, &paper), kQelOk);
    // The offscreen canvas keeps 5-6-5 pixels: colours within a step of the drawing's.
    EXPECT_NEAR(pin.red, 200, 8);
    EXPECT_LT(pin.green, 8);
    EXPECT_GT(paper.red, 240);
    EXPECT_GT(paper.green, 220);
    EXPECT_LT(paper.blue, 140);
    // Aimed at the window while direct drawing is off it draws nothing; other kinds draw nothing.
    canvas.directDrawing = 0;
    const WORD before = WinceScreenPixel(40 + 16, 50 + 1);
    ASSERT_EQ(canvas.DrawImage(0, kPresImageNoteMarker, &at), kQelOk);
    EXPECT_EQ(WinceScreenPixel(40 + 16, 50 + 1), before);
    EXPECT_EQ(canvas.DrawImage(1, 2, nullptr), kQelOk);
    // Without a resource manager the size cannot be chosen.
    DWinCanvasManager bare;
    int32_t w = 0, h = 0;
    EXPECT_EQ(bare.GetImageSize(kPresImageNoteMarker, &w, &h), wordViewErrIndexOutOfRange);
}

} // namespace

TEST_F(PresCanvasTest, CanvasesPlaceTextByItsTop) {
    // The outline's and notes' lines give the top of their text; a canvas left at the platform's baseline
    // drew every line one ascent too high, cut off above the line.
    ICanvas* picture = nullptr;
    ASSERT_EQ(kQelOk, canvas.GetCanvas(&picture, 0, 64, 32));
    ASSERT_NE(nullptr, picture);
    for (ICanvas* c : {canvas.windowCanvas, canvas.offscreenCanvas, picture}) {
        uint32_t align = 99;
        ASSERT_EQ(kQelOk, c->GetTextAlign(&align));
        EXPECT_EQ(kCanvasAlignTop, align);
    }
    picture->Release();
    // Text drawn at y 40 leaves its ink below 40 and none above.
    VString text;
    ASSERT_EQ(kQelOk, text.SetBytes("HHHH", 4, kVStringUtf8));
    const CanvasRect white{0, 0, 240, 100};
    ASSERT_EQ(kQelOk, canvas.FillRectWhite(kPresTargetOffscreen, &white));
    ASSERT_EQ(kQelOk, canvas.SelectFont(3, 1, 12, 0, 0));
    const CanvasColor black{0, 0, 0, 0};
    ASSERT_EQ(kQelOk, canvas.SetTextColor(&black));
    ASSERT_EQ(kQelOk, canvas.DrawText(kPresTargetOffscreen, &text, 0, 4, 10, 40));
    int above = 0, below = 0;
    for (int32_t y = 20; y < 70; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            CanvasColor c{};
            const CanvasPoint p{x, y};
            ASSERT_EQ(kQelOk, canvas.offscreenCanvas->GetPixelAt(&p, &c));
            if (c.red < 128) (y < 40 ? above : below) += 1;
        }
    EXPECT_EQ(0, above);
    EXPECT_GT(below, 10);
}

}  // namespace dwin_canvas_manager_test

}  // namespace vistrel
