// QelPlatformLib loaded exactly as a program loads it: from the folder of the
// running executable through QelPlatformLibDLL, the host layer bound to the
// program's own. Canvases of every kind are made through the factory, drawn on
// and read back; the canvas utility turns a bitmap resource into a canvas.
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/binding/QelPlatformLibDLL.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "platformlib/factory/tests/TestWindow.h"
#include "wince/testing/HeapUse.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

uint16_t To565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
uint16_t To565(const CanvasColor& c) { return To565(c.red, c.green, c.blue); }

const CanvasColor kBlack{0, 0, 0, 0};
const CanvasColor kWhite{0, 255, 255, 255};

// The 5-6-5 value of every pixel of an offscreen canvas, row by row.
std::vector<uint16_t> Pixels(ICanvas* canvas) {
    CanvasRect b{};
    EXPECT_EQ(canvas->GetBounds(&b), kQelOk);
    std::vector<uint16_t> out;
    std::vector<CanvasColor> row(size_t(b.width));
    for (int32_t y = 0; y < b.height; ++y) {
        int32_t count = b.width;
        EXPECT_EQ(canvas->ReadPixels(y, 0, &count, row.data()), kQelOk);
        EXPECT_EQ(count, b.width);
        for (const CanvasColor& c : row) out.push_back(To565(c));
    }
    return out;
}

class PlatformLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loader.Load()) << "QelPlatformLib beside " << TestProgramFolder();
        ASSERT_EQ(loader.GetClassFactory(&factory), kQelOk);
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->SetMainWindow(main.window), kQelOk);
        factory->SetResolution(96);
    }
    void TearDown() override {
        delete factory; // before the library goes
        loader.Unload();
    }
    ICanvas* Canvas(int32_t kind, int32_t width, int32_t height) {
        ICanvas* canvas = nullptr;
        const CanvasRect bounds{0, 0, width, height};
        EXPECT_EQ(factory->CreateCanvasWithFonts(&canvas, kind, &bounds), kQelOk);
        return canvas;
    }
    TestDevice device;
    TestWindow main;
    QelPlatformLibDLL loader;
    IQelClassFactory* factory = nullptr;
};

struct CanvasDeleter {
    void operator()(ICanvas* c) const {
        if (c) c->Release();
    }
};
using CanvasPtr = std::unique_ptr<ICanvas, CanvasDeleter>;

TEST(PlatformLibFile, ExportsOnlyTheFactory) {
    std::string command = "nm -D --defined-only '" + TestProgramFolder() + "/QelPlatformLib.so' 2>/dev/null";
    std::string output;
    const int code = RunHostCommand(command, &output);
    std::set<std::string> names;
    for (std::string s : TextLines(output)) {
        while (!s.empty() && s.back() == '\r')
            s.pop_back();
        names.insert(s.substr(s.find_last_of(' ') + 1));
    }
    if (code != 0 && names.empty())
        GTEST_SKIP() << "nm cannot be run";
    EXPECT_EQ(names, std::set<std::string>{"GetClassFactory"});
}

TEST_F(PlatformLibTest, FactoryOfTheLoadedLibrary) {
    EXPECT_EQ(factory->GetVersion(), 16u);
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(QelClassId('a', 'b', 'c', 'd'), &object), generalErrUnknownProc);
    EXPECT_EQ(object, nullptr);
    ICanvas* canvas = nullptr;
    const CanvasRect bounds{0, 0, 8, 8};
    EXPECT_EQ(factory->CreateCanvasWithFonts(&canvas, 2, &bounds), canvasErrNotImplemented);
    ASSERT_NE(canvas, nullptr);
    canvas->Release();
}

// Lines include both end points, rectangles fill w x h pixels, and the clip
// reaches one pixel beyond its rectangle, on both kinds of offscreen canvas.
TEST_F(PlatformLibTest, OffscreenCanvasesDrawThePinnedPixels) {
    struct Case {
        const char* what;
        void (*draw)(ICanvas*);
        std::vector<std::pair<int, int>> black; // every black pixel, as (x, y)
    } cases[] = {
        {"horizontal line", [](ICanvas* c) { EXPECT_EQ(c->DrawLineCoords(2, 3, 6, 3), kQelOk); },
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {"vertical line upwards", [](ICanvas* c) { EXPECT_EQ(c->DrawLineCoords(20, 8, 20, 5), kQelOk); },
         {{20, 5}, {20, 6}, {20, 7}, {20, 8}}},
        {"single point", [](ICanvas* c) { EXPECT_EQ(c->DrawLineCoords(7, 7, 7, 7), kQelOk); }, {{7, 7}}},
        {"fill 3 x 2", [](ICanvas* c) {
             const CanvasRect r{10, 10, 3, 2};
             EXPECT_EQ(c->FillRect(&r, 0), kQelOk);
         },
         {{10, 10}, {11, 10}, {12, 10}, {10, 11}, {11, 11}, {12, 11}}},
        {"clip one pixel larger", [](ICanvas* c) {
             const CanvasRect clip{30, 5, 1, 2};
             EXPECT_EQ(c->SetClipRect(&clip), kQelOk);
             const CanvasRect all{0, 0, 40, 20};
             EXPECT_EQ(c->FillRect(&all, 0), kQelOk);
         },
         {{30, 5}, {31, 5}, {30, 6}, {31, 6}, {30, 7}, {31, 7}}},
    };
    for (int32_t kind : {kQelCanvasOffscreen, kQelCanvasOffscreenNoGlyphCache}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", kind " << kind);
            CanvasPtr canvas(Canvas(kind, 40, 20));
            ASSERT_TRUE(canvas);
            c.draw(canvas.get());
            std::vector<uint16_t> pixels = Pixels(canvas.get());
            std::vector<uint16_t> expected(pixels.size(), 0xFFFF);
            for (auto [x, y] : c.black) expected[size_t(y) * 40 + size_t(x)] = 0;
            EXPECT_EQ(pixels, expected);
        }
    }
}

TEST_F(PlatformLibTest, WindowCanvasDrawsIntoTheWindow) {
    CanvasPtr canvas(Canvas(kQelCanvasWindow, 200, 150));
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->GetBitmapHandle(), nullptr);
    ASSERT_EQ(canvas->SetForeColor(&kWhite), kQelOk);
    const CanvasRect all{0, 0, 200, 150};
    ASSERT_EQ(canvas->FillRect(&all, 0), kQelOk);
    ASSERT_EQ(canvas->SetForeColor(&kBlack), kQelOk);
    ASSERT_EQ(canvas->DrawLineCoords(10, 20, 15, 20), kQelOk);
    for (int x = 9; x <= 16; ++x) {
        CanvasColor c{9, 9, 9, 9};
        ASSERT_EQ(canvas->GetPixel(x, 20, &c), kQelOk);
        EXPECT_EQ(To565(c), x >= 10 && x <= 15 ? 0 : 0xFFFF) << x;
    }
    // Gradients and pixel runs need pixel memory: the window canvas draws none.
    GradientFillRequest request{};
    request.rect = {0, 0, 50, 50};
    request.color1 = kBlack;
    request.color2 = kBlack;
    EXPECT_EQ(canvas->FillGradient(&request, 0), kQelOk);
    CanvasColor c{};
    ASSERT_EQ(canvas->GetPixel(5, 5, &c), kQelOk);
    EXPECT_EQ(To565(c), 0xFFFF);
    int32_t count = 1;
    EXPECT_EQ(canvas->ReadPixels(0, 0, &count, &c), canvasErrNotImplemented);
}

TEST_F(PlatformLibTest, GradientWeightsOfALinearFill) {
    CanvasPtr canvas(Canvas(kQelCanvasOffscreen, 10, 10));
    ASSERT_TRUE(canvas);
    GradientFillRequest request{};
    request.rect = {0, 0, 10, 12}; // taller than the canvas: clipped in the caller's record
    request.type = 0;
    request.angle = 0;
    request.color1 = {0, 0, 0, 0};
    request.color2 = {0, 255, 255, 255};
    ASSERT_EQ(canvas->FillGradient(&request, 0), kQelOk);
    EXPECT_EQ(request.rect.height, 10);
    std::vector<uint16_t> pixels = Pixels(canvas.get());
    for (int n = 0; n < 100; ++n) {
        // weight n x 255 / 100 of the way from black to white
        const uint32_t w = uint32_t(n) * 255 / 100;
        const uint8_t v = uint8_t((255 * w + 127) / 255);
        EXPECT_EQ(pixels[size_t(n)], To565(v, v, v)) << n;
    }
}

TEST_F(PlatformLibTest, FontSizesRoundTripThroughPoints) {
    CanvasPtr canvas(Canvas(kQelCanvasOffscreen, 20, 20));
    ASSERT_TRUE(canvas);
    struct Case {
        int32_t twips, points;
    } cases[] = {{240, 12}, {250, 13}, {249, 12}, {259, 13}, {229, 11}};
    for (const Case& c : cases) {
        FontDescription font;
        font.sizeInTwips = c.twips;
        uint8_t exact = 9;
        ASSERT_EQ(canvas->SelectFont(&font, &exact), kQelOk);
        FontDescription back;
        ASSERT_EQ(canvas->GetFontInPoints(&back, nullptr, nullptr, nullptr, nullptr), kQelOk);
        EXPECT_EQ(back.sizeInTwips, c.points) << c.twips;
    }
    FontDescription points;
    points.sizeInTwips = 12;
    uint8_t exact = 0;
    ASSERT_EQ(canvas->SelectFontInPoints(&points, &exact), kQelOk);
    FontDescription back;
    ASSERT_EQ(canvas->GetFont(&back, nullptr, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(back.sizeInTwips, 240);
}

// The glyph cache must not change a pixel: black text on white drawn through
// the cache (twice, the second time from cached shapes) equals the platform's.
TEST_F(PlatformLibTest, CachedAndUncachedTextGiveTheSamePixels) {
    CanvasPtr cached(Canvas(kQelCanvasOffscreen, 240, 60));
    CanvasPtr plain(Canvas(kQelCanvasOffscreenNoGlyphCache, 240, 60));
    ASSERT_TRUE(cached && plain);
    VString face;
    ASSERT_EQ(face.SetBytes("Arial", kQelUnknown, kVStringUtf8), kQelOk);
    VString text;
    ASSERT_EQ(text.SetBytes("Quick jumps, fog & 0123 wave!", kQelUnknown, kVStringUtf8), kQelOk);
    for (ICanvas* c : {cached.get(), plain.get()}) {
        FontDescription font;
        font.face = &face;
        font.sizeInTwips = 200;
        uint8_t exact = 0;
        ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
        for (int32_t y : {20, 45}) {
            const CanvasPoint at{3, y};
            ASSERT_EQ(c->DrawTextRange(&text, 0, 29, &at), kQelOk);
        }
    }
    std::vector<uint16_t> a = Pixels(cached.get()), b = Pixels(plain.get());
    EXPECT_EQ(a, b);
    size_t inked = 0;
    for (uint16_t p : b) inked += p != 0xFFFF;
    EXPECT_GT(inked, 300u);
    uint32_t w1 = 0, w2 = 0;
    ASSERT_EQ(cached->MeasureTextRange(&text, 0, 29, &w1), kQelOk);
    ASSERT_EQ(plain->MeasureTextRange(&text, 0, 29, &w2), kQelOk);
    EXPECT_EQ(w1, w2);
}

TEST_F(PlatformLibTest, CanvasFromABitmapResource) {
    DWinMobCanvasUtility utility;
    ICanvas* canvas = reinterpret_cast<ICanvas*>(0x1);
    EXPECT_EQ(utility.CreateCanvas(10, 10, &canvas), generalErrNULLPointer);
    EXPECT_EQ(canvas, nullptr);
    SetSecondWord(&utility, factory);
    ICanvasUtility* shared = &utility;

    ASSERT_EQ(shared->CreateCanvasFromBitmap(300, &canvas), kQelOk);
    ASSERT_NE(canvas, nullptr);
    CanvasPtr owned(canvas);
    CanvasRect b{};
    ASSERT_EQ(canvas->GetBounds(&b), kQelOk);
    EXPECT_EQ(b.width, 32);
    EXPECT_EQ(b.height, 16);
    std::vector<uint16_t> pixels = Pixels(canvas);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(pixels[size_t(y) * 32 + size_t(x)], To565(uint8_t(8 * x), uint8_t(16 * y), uint8_t(8 * (x + y))))
                << x << "," << y;

    canvas = reinterpret_cast<ICanvas*>(0x1);
    EXPECT_EQ(shared->CreateCanvasFromBitmap(301, &canvas), generalErrItemNotFound);
    EXPECT_EQ(canvas, nullptr);
    EXPECT_EQ(shared->CreateCanvasFromBitmap(300, nullptr), generalErrInvalidParameter);

    ASSERT_EQ(shared->CreateCanvas(12, 5, &canvas), kQelOk);
    CanvasPtr blank(canvas);
    std::vector<uint16_t> white = Pixels(canvas);
    EXPECT_EQ(white, std::vector<uint16_t>(60, 0xFFFF));
}

// The toolbars keep a canvas per button image: each must cost about its own pixels, not a text
// renderer's scratch canvas besides (which alone is hundreds of kilobytes).
TEST_F(PlatformLibTest, UtilityCanvasesCostAboutTheirOwnPixels) {
    DWinMobCanvasUtility utility;
    SetSecondWord(&utility, factory);
    ICanvasUtility* shared = &utility;
    struct Case {
        const char* name;
        bool fromBitmap;
    } cases[] = {{"bitmap resource", true}, {"blank 32 x 16", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](ICanvas** out) {
            return c.fromBitmap ? shared->CreateCanvasFromBitmap(300, out)
                                : shared->CreateCanvas(32, 16, out);
        };
        ICanvas* first = nullptr;
        ASSERT_EQ(make(&first), kQelOk); // whatever the first canvas sets up once is not counted
        CanvasPtr warm(first);
        constexpr int kCanvases = 16;
        std::vector<CanvasPtr> kept;
        const size_t before = TestHeapBytesInUse();
        for (int i = 0; i < kCanvases; ++i) {
            ICanvas* canvas = nullptr;
            ASSERT_EQ(make(&canvas), kQelOk);
            kept.emplace_back(canvas);
        }
        const size_t after = TestHeapBytesInUse();
        const size_t each = after > before ? (after - before) / kCanvases : 0;
        // 1 KB of pixels, the canvas's own state and the device context's records.
        EXPECT_LT(each, size_t(48 * 1024));
        std::vector<uint16_t> pixels = Pixels(kept.back().get());
        ASSERT_EQ(pixels.size(), size_t(32 * 16));
        EXPECT_EQ(pixels[0], c.fromBitmap ? To565(0, 0, 0) : uint16_t(0xFFFF));
    }
}

TEST_F(PlatformLibTest, FactoryDestroyedWhileACanvasHoldsTheFontManager) {
    CanvasPtr canvas(Canvas(kQelCanvasOffscreen, 60, 30));
    ASSERT_TRUE(canvas);
    delete factory;
    factory = nullptr;
    FontDescription font;
    font.sizeInTwips = 240;
    uint8_t exact = 0;
    ASSERT_EQ(canvas->SelectFont(&font, &exact), kQelOk);
    VString text;
    ASSERT_EQ(text.SetBytes("Wm", kQelUnknown, kVStringUtf8), kQelOk);
    const CanvasPoint at{2, 20};
    EXPECT_EQ(canvas->DrawTextRange(&text, 0, 2, &at), kQelOk);
    std::vector<uint16_t> pixels = Pixels(canvas.get());
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), uint16_t(0xFFFF)), ptrdiff_t(pixels.size()));
}

} // namespace
