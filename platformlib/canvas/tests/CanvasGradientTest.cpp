// Gradient fills: the colour-mixing rules, the pattern each angle, type and
// focus choose, the clipping of the caller's rectangle, and requests with
// hostile geometry (far off the canvas, huge, turned around) that must neither
// hang nor draw outside the canvas.
#include "platformlib/canvas/CanvasGradient.h"

#include "platformlib/canvas/tests/CanvasFixture.h"

#include <chrono>

namespace {

const CanvasColor kBlack{0, 0, 0, 0};
const CanvasColor kWhite{0, 255, 255, 255};
const CanvasColor kRed{0, 248, 0, 0};
const CanvasColor kBlue{0, 0, 0, 248};

uint16_t To565(const CanvasColor& c) { return uint16_t(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3)); }

CanvasColor Blend(CanvasColor a, CanvasColor b, int64_t weight) {
    CanvasColor out;
    GradientBlendColors(&out, a, b, uint32_t(weight));
    return out;
}

GradientFillRequest Request(CanvasRect rect, uint32_t type, uint32_t angle, CanvasColor c1, CanvasColor c2,
                            uint16_t focusX = 0, uint16_t focusY = 0) {
    GradientFillRequest r{};
    r.rect = rect;
    r.type = type;
    r.angle = angle;
    r.color1 = c1;
    r.color2 = c2;
    r.focusX = focusX;
    r.focusY = focusY;
    return r;
}

class GradientTest : public CanvasFixture {
protected:
    DCanvasWin32* Filled(GradientFillRequest request, CanvasRect bounds) {
        DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, bounds);
        EXPECT_EQ(c->FillGradient(&request, 0), kQelOk);
        return c;
    }
    // Red or blue, whichever the pixel is nearer to.
    static char Nearer(ICanvas* c, int32_t x, int32_t y) {
        CanvasColor p = Pixel(c, x, y);
        return p.red > p.blue ? 'r' : 'b';
    }
};

TEST(GradientBlend, TwoColours) {
    struct Case {
        CanvasColor a, b;
        uint32_t weight;
        CanvasColor expect;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 255, 255, 255}, 128, {0, 128, 128, 128}},
        {{7, 10, 20, 30}, {0, 200, 100, 0}, 0, {7, 10, 20, 30}},   // weight 0: a, reserved byte a's
        {{7, 10, 20, 30}, {0, 200, 100, 0}, 255, {7, 200, 100, 0}}, // weight 255: b
        {{0, 255, 0, 100}, {0, 0, 255, 101}, 1, {0, 254, 1, 100}},
    };
    for (const Case& c : cases) {
        CanvasColor out{1, 2, 3, 4};
        CanvasColor back = GradientBlendColors(&out, c.a, c.b, c.weight);
        EXPECT_TRUE(CanvasFixture::Same(out, c.expect) && out.reserved == c.expect.reserved) << c.weight;
        EXPECT_TRUE(CanvasFixture::Same(back, out));
    }
}

TEST(GradientBlend, FourColours) {
    struct Case {
        int64_t w, h, x, y;
        uint8_t e, f, g, k, expect;
    } cases[] = {
        {4, 2, 1, 1, 0, 200, 0, 100, 50},   // (200 / 4 + 100 / 2) / 2
        {4, 2, 4, 2, 0, 200, 0, 100, 150},  // the far corner
        {10, 10, 0, 0, 90, 0, 30, 0, 60},   // the near corner
        {3, 3, 5, 0, 0, 255, 255, 255, 255}, // past the width: limited to 255
    };
    for (const Case& c : cases) {
        CanvasColor out{0xAB, 1, 2, 3};
        auto v = [](uint8_t x) { return CanvasColor{0, x, x, x}; };
        GradientBlendFourColors(&out, c.w, c.h, c.x, c.y, v(c.e), v(c.f), v(c.g), v(c.k));
        EXPECT_EQ(out.red, c.expect) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_EQ(out.blue, c.expect);
        EXPECT_EQ(out.reserved, 0xAB); // not set
    }
}

TEST_F(GradientTest, MirroredVerticalMeetsAtTheFocusRow) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DCanvasWin32* c = Filled(Request({0, 40, 8, 100}, 1, 0, kBlack, kWhite, 0, 50), {0, 0, 8, 200});
    // Rows 40 to 89 run from colour 2 to colour 1, rows 90 to 139 back again.
    auto expect = [](int r, int col, bool second) {
        int64_t n = int64_t(r) * 8 + col;
        return second ? Blend(kBlack, kWhite, n * 255 / 400) : Blend(kWhite, kBlack, n * 255 / 400);
    };
    for (int row = 40; row < 140; ++row)
        for (int col : {0, 7}) {
            bool second = row >= 90;
            EXPECT_EQ(To565(Pixel(c, col, row)), To565(expect(second ? row - 90 : row - 40, col, second)))
                << col << "," << row;
        }
    EXPECT_TRUE(IsBlack(c, 0, 90));
    EXPECT_TRUE(Same(Pixel(c, 0, 40), kWhite));
    EXPECT_TRUE(Same(Pixel(c, 0, 39), kWhite)); // untouched
    EXPECT_EQ(To565(Pixel(c, 0, 140)), 0xFFFF);
}

TEST_F(GradientTest, MirroredHorizontalSplitsAtTheFocusColumn) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DCanvasWin32* c = Filled(Request({0, 0, 100, 4}, 1, 2700, kRed, kBlue, 25, 0), {0, 0, 100, 4});
    EXPECT_EQ(To565(Pixel(c, 0, 0)), To565(kBlue)); // colour 2 at the left edge
    EXPECT_EQ(To565(Pixel(c, 25, 0)), To565(kRed)); // colour 1 at the split
    EXPECT_EQ(Nearer(c, 24, 3), 'r');
    EXPECT_EQ(Nearer(c, 99, 3), 'b');
    // The second part is a plain horizontal fill of width 75 from colour 1.
    for (int col = 25; col < 100; ++col)
        EXPECT_EQ(To565(Pixel(c, col, 1)), To565(Blend(kRed, kBlue, (4 * int64_t(col - 25) + 1) * 255 / 300))) << col;
}

TEST_F(GradientTest, DiagonalsFillEveryRowFromTheirCorners) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    // Colour 2 starts in one corner, colour 1 ends in the opposite one.
    struct Case {
        uint32_t angle;
        int32_t x2, y2, x1, y1;
    } cases[] = {
        {3150, 2, 11, 21, 2}, // from the bottom-left corner
        {2250, 2, 2, 21, 11}, // from the top-left corner
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        DCanvasWin32* c = Filled(Request({2, 2, 20, 10}, 0, k.angle, kRed, kBlue), {0, 0, 24, 14});
        EXPECT_EQ(CountInk(c, 24, 14), 200); // every row, the first one too
        EXPECT_EQ(To565(Pixel(c, k.x2, k.y2)), To565(kBlue));
        EXPECT_EQ(Nearer(c, k.x1, k.y1), 'r');
    }
    for (uint32_t angle : {2250u, 3150u}) {
        DCanvasWin32* c = Filled(Request({0, 0, 17, 9}, 1, angle, kRed, kBlue), {0, 0, 17, 9});
        EXPECT_EQ(CountInk(c, 17, 9), 17 * 9) << angle; // the two triangles tile the rectangle
    }
}

// Type 5 at a corner: the corner shows the colour the column part starts from.
TEST_F(GradientTest, CornerShadesByAngleAndCorner) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    struct Corner {
        uint16_t fx, fy;
        int32_t x, y;
    } corners[] = {{0, 0, 0, 0}, {100, 0, 29, 0}, {0, 100, 0, 19}, {100, 100, 29, 19}};
    struct Case {
        uint32_t angle;
        const char* cornerColours; // kinds 3, 4, 5, 6
    } cases[] = {{0, "bbbb"}, {3150, "rrrr"}, {2700, "rrbr"}, {2250, "rrbr"}};
    for (const Case& k : cases)
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(::testing::Message() << "angle " << k.angle << " corner " << i);
            const Corner& at = corners[i];
            DCanvasWin32* c = Filled(Request({0, 0, 30, 20}, 5, k.angle, kRed, kBlue, at.fx, at.fy), {0, 0, 30, 20});
            EXPECT_EQ(Nearer(c, at.x, at.y), k.cornerColours[i]);
            EXPECT_EQ(CountInk(c, 30, 20), 600);
        }
}

TEST_F(GradientTest, CentreShadeAndRequestsThatDrawNothing) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DCanvasWin32* centre = Filled(Request({0, 0, 30, 20}, 5, 0, kRed, kBlue, 30, 0), {0, 0, 30, 20});
    EXPECT_EQ(CountInk(centre, 30, 20), 600);
    EXPECT_EQ(Nearer(centre, 15, 10), 'b'); // colour 2 at the centre
    for (auto [x, y] : {std::pair{0, 0}, {29, 0}, {0, 19}, {29, 19}}) EXPECT_EQ(Nearer(centre, x, y), 'r');

    struct Case {
        const char* what;
        GradientFillRequest request;
    } nothing[] = {
        {"shade with focus (0, 30)", Request({0, 0, 30, 20}, 5, 0, kRed, kBlue, 0, 30)},
        {"angle 45", Request({0, 0, 30, 20}, 0, 450, kRed, kBlue)},
        {"type 2", Request({0, 0, 30, 20}, 2, 0, kRed, kBlue)},
        {"width 0", Request({0, 0, 0, 20}, 0, 0, kRed, kBlue)},
        {"turned around", Request({10, 10, -5, -5}, 0, 0, kRed, kBlue)},
        {"below the canvas", Request({0, 25, 30, 20}, 0, 0, kRed, kBlue)},
        {"right of the canvas", Request({40, 0, 30, 20}, 5, 0, kRed, kBlue, 50, 50)},
    };
    for (const Case& k : nothing) {
        DCanvasWin32* c = Filled(k.request, {0, 0, 30, 20});
        EXPECT_EQ(CountInk(c, 30, 20), 0) << k.what;
    }
    GradientFillRequest empty = Request({3, 4, 0, 20}, 0, 0, kRed, kBlue);
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 30, 20});
    ASSERT_EQ(c->FillGradient(&empty, 0), kQelOk);
    EXPECT_EQ(empty.rect.height, 20); // left as it was
    EXPECT_EQ(c->FillGradient(nullptr, 0), generalErrInvalidParameter);
}

TEST_F(GradientTest, RectangleIsClippedInTheCallersRecord) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    GradientFillRequest r = Request({5, 6, 100, 100}, 0, 0, kRed, kBlue);
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 30, 20});
    ASSERT_EQ(c->FillGradient(&r, 0), kQelOk);
    EXPECT_EQ(r.rect.width, 25);
    EXPECT_EQ(r.rect.height, 14);
    EXPECT_EQ(CountInk(c, 30, 20), 25 * 14);
}

// Far-off origins and huge sizes: weights use 64-bit products, only the rows
// and columns on the canvas are computed, empty quarters and splits are skipped,
// and the focus is held to 100.
TEST_F(GradientTest, HostileGeometryStaysOnTheCanvas) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    const auto start = std::chrono::steady_clock::now();
    // Vertical fill over 60100 x 60100 pixels whose last corner lies on the canvas.
    DCanvasWin32* big = Filled(Request({-60000, -60000, 60100, 60100}, 0, 0, kBlack, kWhite), {0, 0, 100, 100});
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 99}, {57, 31}}) {
        const int64_t n = (int64_t(y) + 60000) * 60100 + (int64_t(x) + 60000);
        EXPECT_EQ(To565(Pixel(big, x, y)), To565(Blend(kBlack, kWhite, n * 255 / (int64_t(60100) * 60100))))
            << x << "," << y;
    }
    const CanvasRect everything{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX};
    for (uint32_t type : {0u, 1u, 5u})
        for (uint32_t angle : {0u, 2250u, 2700u, 3150u})
            for (uint16_t focus : {uint16_t(0), uint16_t(30), uint16_t(100), uint16_t(65535)}) {
                DCanvasWin32* c = Filled(Request(everything, type, angle, kRed, kBlue, focus, focus), {0, 0, 16, 12});
                (void)c;
            }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

    // A focus beyond 100 is taken as 100.
    DCanvasWin32* over = Filled(Request({0, 0, 16, 12}, 1, 0, kRed, kBlue, 0, 250), {0, 0, 16, 12});
    DCanvasWin32* full = Filled(Request({0, 0, 16, 12}, 1, 0, kRed, kBlue, 0, 100), {0, 0, 16, 12});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_TRUE(Same(Pixel(over, x, y), Pixel(full, x, y))) << x << "," << y;
    EXPECT_EQ(CountInk(over, 16, 12), 16 * 12);

    // One pixel wide or high: the centre shade's empty quarters are skipped.
    for (CanvasRect thin : {CanvasRect{3, 3, 1, 5}, CanvasRect{3, 3, 5, 1}, CanvasRect{3, 3, 1, 1}}) {
        DCanvasWin32* c = Filled(Request(thin, 5, 0, kRed, kBlue, 50, 50), {0, 0, 16, 12});
        EXPECT_EQ(CountInk(c, 16, 12), thin.width * thin.height);
    }
}

} // namespace
