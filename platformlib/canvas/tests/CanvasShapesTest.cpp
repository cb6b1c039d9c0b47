// The canvas's pixels and shapes, pinned pixel by pixel: line end points,
// rectangle counts, Bezier and arc points, direct 5-6-5 pixel access, copies,
// and curves with hostile sizes and angles.
#include "platformlib/canvas/tests/CanvasFixture.h"

#include <cmath>
#include <limits>

namespace {

using CanvasShapesTest = CanvasFixture;

constexpr double kPi = 3.14159265358979323846;

TEST_F(CanvasShapesTest, LinesIncludeBothEndPoints) {
    const struct {
        CanvasPoint a, b;
        int pixels;
    } cases[] = {
        {{0, 0}, {10, 3}, 11}, {{0, 0}, {3, 10}, 11}, {{5, 5}, {5, 5}, 1},   {{10, 3}, {0, 0}, 11},
        {{3, 10}, {0, 0}, 11}, {{2, 7}, {20, 7}, 19}, {{4, 1}, {4, 30}, 30}, {{20, 40}, {10, 3}, 38},
    };
    for (const auto& k : cases) {
        DCanvasWin32* c = Make();
        ASSERT_EQ(c->DrawLine(&k.a, &k.b), kQelOk);
        EXPECT_TRUE(IsBlack(c, k.a.x, k.a.y)) << k.a.x << "," << k.a.y << " to " << k.b.x << "," << k.b.y;
        EXPECT_TRUE(IsBlack(c, k.b.x, k.b.y)) << k.a.x << "," << k.a.y << " to " << k.b.x << "," << k.b.y;
        EXPECT_EQ(CountInk(c, 64, 48), k.pixels) << k.a.x << "," << k.a.y << " to " << k.b.x << "," << k.b.y;
    }
}

TEST_F(CanvasShapesTest, RectangleCounts) {
    const struct {
        CanvasRect r;
        bool fill;
        int pixels;
    } cases[] = {
        {{2, 3, 4, 5}, true, 20},  {{2, 3, 0, 5}, true, 5},   {{2, 3, 1, 5}, true, 5},
        {{2, 3, 4, 0}, true, 4},   {{2, 3, -6, -2}, true, 1}, {{2, 3, 4, 5}, false, 14},
        {{2, 3, 0, 5}, false, 5},  {{2, 3, 1, 5}, false, 5},  {{0, 0, 64, 48}, true, 64 * 48},
    };
    for (const auto& k : cases) {
        DCanvasWin32* c = Make();
        ASSERT_EQ(k.fill ? c->FillRect(&k.r, 0) : c->FrameRect(&k.r, 0), kQelOk);
        EXPECT_EQ(CountInk(c, 64, 48), k.pixels) << (k.fill ? "fill " : "frame ") << k.r.width << "x" << k.r.height;
        EXPECT_TRUE(IsBlack(c, k.r.x, k.r.y));
    }
    // Width 0 or 1 covers exactly the one column at x.
    DCanvasWin32* c = Make();
    const CanvasRect thin{7, 2, 0, 6};
    ASSERT_EQ(c->FrameRect(&thin, 0), kQelOk);
    for (int y = 2; y < 8; ++y) EXPECT_TRUE(IsBlack(c, 7, y)) << y;
}

TEST_F(CanvasShapesTest, SetAndGetPixel) {
    DCanvasWin32* c = Make();
    const CanvasColor colour = Rgb(255, 0, 255);
    ASSERT_EQ(c->SetForeColor(&colour), kQelOk);
    const CanvasPoint p{4, 6};
    ASSERT_EQ(c->SetPixelAt(&p), kQelOk);
    CanvasColor got{7, 7, 7, 7};
    ASSERT_EQ(c->GetPixelAt(&p, &got), kQelOk);
    EXPECT_EQ(got.reserved, 0);
    EXPECT_TRUE(Same(got, colour));
    // Outside the surface the platform has no colour: the result stays untouched.
    CanvasColor untouched{7, 7, 7, 7};
    EXPECT_EQ(c->GetPixel(500, 500, &untouched), canvasErrInvalidParameter);
    EXPECT_EQ(untouched.red, 7);
}

TEST_F(CanvasShapesTest, BezierPoints) {
    DCanvasWin32* c = Make();
    const CanvasPoint p0{0, 0}, p1{0, 0}, p2{10, 10}, p3{10, 10};
    ASSERT_EQ(c->DrawBezier(&p0, &p1, &p2, &p3), kQelOk);
    EXPECT_TRUE(IsBlack(c, 0, 0));
    EXPECT_TRUE(IsBlack(c, 5, 5)); // point 10, t = 0.5
    EXPECT_TRUE(IsBlack(c, 9, 9)); // the polyline leaves out its last point
    // The curve is symmetric about the diagonal and stays inside its box.
    auto pic = Picture(c, 64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (pic[y][x] == '#') {
                EXPECT_TRUE(x <= 10 && y <= 10) << x << "," << y;
                EXPECT_EQ(pic[x < 48 ? x : 0][y], '#') << x << "," << y;
            }
    // A straight curve is the straight line.
    DCanvasWin32* d = Make();
    const CanvasPoint s{0, 20}, c1{10, 20}, c2{20, 20}, e{30, 20};
    ASSERT_EQ(d->DrawBezier(&s, &c1, &c2, &e), kQelOk);
    EXPECT_EQ(CountInk(d, 64, 48), 30);
    EXPECT_TRUE(IsBlack(d, 29, 20));
}

// Which quarters of the ellipse on (0, 0, 41, 41) an arc drawing touched:
// bits 1 upper right, 2 upper left, 4 lower left, 8 lower right.
int Quarters(ICanvas* c) {
    int q = 0;
    auto pic = CanvasFixture::Picture(c, 42, 42);
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 42; ++x) {
            if (pic[y][x] != '#' || x == 20 || y == 20) continue;
            const bool right = x > 20, up = y < 20;
            q |= right && up ? 1 : !right && up ? 2 : !right ? 4 : 8;
        }
    return q;
}

TEST_F(CanvasShapesTest, ArcsRunClockwiseFromStartToEnd) {
    const CanvasRect r{0, 0, 41, 41};
    const struct {
        double s, e;
        int quarters;
    } cases[] = {
        {0, kPi / 2, 8},
        {kPi / 2, kPi, 4},
        {0, 2 * kPi, 15},
        {kPi, 2 * kPi, 3},
        {-kPi / 2, 0, 1},
        {4 * kPi, 4 * kPi + kPi / 2, 8}, // whole turns come off
    };
    for (const auto& k : cases) {
        DCanvasWin32* c = Make();
        ASSERT_EQ(c->DrawArc(&r, k.s, k.e), kQelOk);
        EXPECT_EQ(Quarters(c), k.quarters) << k.s << " to " << k.e;
    }
    // The quarter from 0 to pi/2 runs from the rightmost point to the lowest.
    // The flattening centres the ellipse half a pixel low and right, at
    // (20.75, 20.75), so its extreme points fall on column and row 41.
    DCanvasWin32* c = Make();
    ASSERT_EQ(c->DrawArc(&r, 0, kPi / 2), kQelOk);
    auto pic = Picture(c, 42, 42);
    EXPECT_EQ(pic[41].substr(18, 6), "..####") << pic[41];
    EXPECT_EQ(pic[22][41], '#');
    EXPECT_EQ(pic[40].substr(23, 5), ".###.") << pic[40];
    for (int y = 0; y < 22; ++y) EXPECT_EQ(pic[y].find('#'), std::string::npos) << y;
}

TEST_F(CanvasShapesTest, ArcsToPoints) {
    const CanvasRect r{0, 0, 41, 41};
    const CanvasPoint above{20, 0}, right{40, 20}, farAbove{20, -500}, farRight{900, 20};
    const struct {
        CanvasPoint first, second;
        int quarters;
    } cases[] = {
        {above, right, 1},
        {right, above, 2 | 4 | 8},
        {farAbove, farRight, 1}, // clamped onto the rectangle
    };
    for (const auto& k : cases) {
        DCanvasWin32* c = Make();
        ASSERT_EQ(c->DrawArcToPoints(&r, &k.first, &k.second), kQelOk);
        EXPECT_EQ(Quarters(c), k.quarters) << k.first.x << "," << k.first.y;
    }
    // The pie closes through the centre, the chord straight across.
    DCanvasWin32* pie = Make();
    ASSERT_EQ(pie->FillPieToPoints(&r, &above, &right), kQelOk);
    EXPECT_TRUE(IsBlack(pie, 30, 10));
    EXPECT_TRUE(IsBlack(pie, 22, 18));
    EXPECT_FALSE(IsBlack(pie, 10, 10));
    EXPECT_FALSE(IsBlack(pie, 30, 30));
    DCanvasWin32* chord = Make();
    ASSERT_EQ(chord->FillChordToPoints(&r, &above, &right), kQelOk);
    EXPECT_TRUE(IsBlack(chord, 33, 7));
    EXPECT_FALSE(IsBlack(chord, 22, 18)); // beyond the chord, towards the centre
    DCanvasWin32* frame = Make();
    ASSERT_EQ(frame->FramePieToPoints(&r, &above, &right), kQelOk);
    EXPECT_FALSE(IsBlack(frame, 30, 10)); // an outline only
    EXPECT_TRUE(IsBlack(frame, 30, 20) || IsBlack(frame, 30, 21));
    DCanvasWin32* framedChord = Make();
    ASSERT_EQ(framedChord->FrameChordToPoints(&r, &above, &right), kQelOk);
    EXPECT_FALSE(IsBlack(framedChord, 33, 7));
}

TEST_F(CanvasShapesTest, PiesFromAngles) {
    const CanvasRect r{0, 0, 41, 41};
    DCanvasWin32* filled = Make();
    ASSERT_EQ(filled->FillPie(&r, 0, kPi / 2), kQelOk);
    EXPECT_TRUE(IsBlack(filled, 28, 28));
    EXPECT_FALSE(IsBlack(filled, 28, 12));
    DCanvasWin32* outline = Make();
    ASSERT_EQ(outline->FramePie(&r, 0, kPi / 2), kQelOk);
    EXPECT_FALSE(IsBlack(outline, 28, 28));
    EXPECT_EQ(Quarters(outline), 8);
}

TEST_F(CanvasShapesTest, HostileArcsAreRefusedOrBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CanvasRect r{0, 0, 41, 41};
    DCanvasWin32* c = Make();
    EXPECT_EQ(c->DrawArc(&r, nan, 1), canvasErrInvalidParameter);
    EXPECT_EQ(c->FillPie(&r, 0, inf), canvasErrInvalidParameter);
    EXPECT_EQ(c->FramePie(&r, -inf, 0), canvasErrInvalidParameter);
    EXPECT_EQ(CountInk(c, 64, 48), 0);
    // Angles far beyond a turn are reduced, not walked a turn at a time.
    ASSERT_EQ(c->DrawArc(&r, 1e300, -1e300), kQelOk);
    ASSERT_EQ(c->DrawArc(&r, -1e18, 1e18), kQelOk);
    // An empty rectangle has no arc.
    const CanvasRect empty{5, 5, 0, 0}, inverted{5, 5, -10, 3};
    EXPECT_EQ(c->DrawArc(&empty, 0, 1), canvasErrInvalidParameter);
    const CanvasPoint p0{0, 0}, p1{1, 1};
    EXPECT_EQ(c->FillPieToPoints(&inverted, &p0, &p1), canvasErrInvalidParameter);
    // A huge ellipse is flattened with a bounded number of points.
    const CanvasRect huge{-2000000000, -2000000000, 2000000000, 2000000000};
    EXPECT_EQ(c->DrawArc(&huge, 0, 2 * kPi), kQelOk);
    const CanvasPoint a{0, 0}, b{1, 1};
    EXPECT_EQ(c->FillChordToPoints(&huge, &a, &b), kQelOk);
    // A one-pixel ellipse sets that pixel.
    DCanvasWin32* dot = Make();
    const CanvasRect tiny{7, 7, 1, 0};
    ASSERT_EQ(dot->DrawArc(&tiny, 0, 0.1), kQelOk);
    EXPECT_GE(CountInk(dot, 64, 48), 1);
}

TEST_F(CanvasShapesTest, PolygonsAndPolylines) {
    const CanvasPoint tri[] = {{2, 2}, {20, 2}, {2, 20}};
    DCanvasWin32* line = Make();
    ASSERT_EQ(line->DrawPolyline(3, tri), kQelOk);
    EXPECT_TRUE(IsBlack(line, 10, 2));
    EXPECT_FALSE(IsBlack(line, 2, 10)); // not closed
    DCanvasWin32* outline = Make();
    ASSERT_EQ(outline->FramePolygon(3, tri), kQelOk);
    EXPECT_TRUE(IsBlack(outline, 2, 10));
    EXPECT_FALSE(IsBlack(outline, 6, 6));
    DCanvasWin32* filled = Make();
    ASSERT_EQ(filled->FillPolygon(3, tri), kQelOk);
    EXPECT_TRUE(IsBlack(filled, 6, 6));
    // No points draw nothing; one point is one pixel.
    DCanvasWin32* c = Make();
    EXPECT_EQ(c->FillPolygon(0, tri), kQelOk);
    EXPECT_EQ(CountInk(c, 64, 48), 0);
    ASSERT_EQ(c->DrawPolyline(1, tri), kQelOk);
    EXPECT_EQ(CountInk(c, 64, 48), 1);
    EXPECT_EQ(c->DrawPolyline(2, nullptr), generalErrInvalidParameter);
}

TEST_F(CanvasShapesTest, PolygonFillRules) {
    // A square traced twice around the same turn over a second square: the overlap has winding number 2.
    const CanvasPoint pts[] = {{2, 2}, {20, 2}, {20, 20}, {2, 20}, {2, 2}, {10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}};
    struct Case {
        const char* name;
        int winding; // -1: the plain FillPolygon
        bool overlapFilled;
    };
    for (const Case& k : {Case{"plain", -1, false}, Case{"alternate", 0, false}, Case{"winding", 1, true}}) {
        DCanvasWin32* c = Make();
        ASSERT_EQ(k.winding < 0 ? c->FillPolygon(10, pts) : c->FillPolygonRule(10, pts, uint8_t(k.winding)), kQelOk);
        EXPECT_TRUE(IsBlack(c, 5, 5)) << k.name;
        EXPECT_TRUE(IsBlack(c, 25, 25)) << k.name;
        EXPECT_EQ(IsBlack(c, 15, 15), k.overlapFilled) << k.name;
    }
    // The rule holds for its own call only: a plain fill after a winding one alternates again.
    DCanvasWin32* c = Make();
    ASSERT_EQ(c->FillPolygonRule(10, pts, 1), kQelOk);
    const CanvasColor white = Rgb(255, 255, 255);
    ASSERT_EQ(c->SetForeColor(&white), kQelOk);
    const CanvasRect all{0, 0, 64, 48};
    ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
    const CanvasColor black = Rgb(0, 0, 0);
    ASSERT_EQ(c->SetForeColor(&black), kQelOk);
    ASSERT_EQ(c->FillPolygon(10, pts), kQelOk);
    EXPECT_FALSE(IsBlack(c, 15, 15));
    EXPECT_EQ(c->FillPolygonRule(3, nullptr, 1), generalErrInvalidParameter);
}

TEST_F(CanvasShapesTest, Ellipses) {
    const CanvasRect r{4, 4, 21, 15};
    DCanvasWin32* frame = Make();
    ASSERT_EQ(frame->FrameEllipse(&r), kQelOk);
    EXPECT_FALSE(IsBlack(frame, 14, 11));
    EXPECT_TRUE(IsBlack(frame, 4, 11));
    DCanvasWin32* fill = Make();
    ASSERT_EQ(fill->FillEllipse(&r), kQelOk);
    EXPECT_TRUE(IsBlack(fill, 14, 11));
    EXPECT_FALSE(IsBlack(fill, 4, 4));
}

TEST_F(CanvasShapesTest, DirectPixelAccess) {
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 20, 4});
    CanvasColor buffer[10];
    int32_t n = 10;
    ASSERT_EQ(c->ReadPixels(1, 18, &n, buffer), kQelOk);
    EXPECT_EQ(n, 2);
    n = 10;
    EXPECT_EQ(c->ReadPixels(1, 20, &n, buffer), graphicsErrOutOfBounds);
    EXPECT_EQ(c->ReadPixels(-1, 0, &n, buffer), graphicsErrOutOfBounds);
    EXPECT_EQ(c->ReadPixels(4, 0, &n, buffer), graphicsErrOutOfBounds);
    EXPECT_EQ(c->ReadPixels(0, -1, &n, buffer), graphicsErrOutOfBounds);
    EXPECT_EQ(c->WritePixels(0, 0, -1, buffer), graphicsErrOutOfBounds);
    EXPECT_EQ(c->ReadPixels(0, 0, nullptr, buffer), generalErrInvalidParameter);
    EXPECT_EQ(c->WritePixels(0, 0, 1, nullptr), generalErrInvalidParameter);

    // Colours through 5-6-5 and back: full channels read back full and empty
    // ones stay empty (the top bits are repeated into the low bits).
    const struct {
        CanvasColor in;
        uint16_t stored;
        CanvasColor out;
    } cases[] = {
        {{0, 255, 255, 255}, 0xFFFF, {0, 255, 255, 255}},
        {{0, 0, 255, 0}, 0x07E0, {0, 0, 255, 0}},
        {{0, 255, 0, 0}, 0xF800, {0, 255, 0, 0}},
        {{0, 0, 0, 255}, 0x001F, {0, 0, 0, 255}},
        {{0, 0, 0, 0}, 0x0000, {0, 0, 0, 0}},
        {{0, 128, 128, 128}, 0x8410, {0, 132, 130, 132}},
        {{0, 7, 3, 7}, 0x0000, {0, 0, 0, 0}},
    };
    const uint16_t* pixels = static_cast<const uint16_t*>(c->Pixels());
    for (const auto& k : cases) {
        ASSERT_EQ(c->WritePixels(2, 5, 1, &k.in), kQelOk);
        EXPECT_EQ(pixels[2 * 20 + 5], k.stored);
        CanvasColor out{};
        int32_t one = 1;
        ASSERT_EQ(c->ReadPixels(2, 5, &one, &out), kQelOk);
        EXPECT_TRUE(Same(out, k.out)) << int(out.red) << " " << int(out.green) << " " << int(out.blue);
    }
    // A run is cut at the row's end and never spills into the next row.
    CanvasColor black[8] = {};
    ASSERT_EQ(c->WritePixels(0, 16, 8, black), kQelOk);
    EXPECT_TRUE(IsBlack(c, 19, 0));
    EXPECT_FALSE(IsBlack(c, 0, 1));
}

TEST_F(CanvasShapesTest, CopyFromCanvas) {
    DCanvasWin32* c = Make();
    const CanvasRect block{2, 2, 4, 3};
    ASSERT_EQ(c->FillRect(&block, 0), kQelOk);
    const CanvasRect src{0, 0, 8, 8};
    const CanvasPoint to{30, 20};
    ASSERT_EQ(c->CopyFromCanvas(nullptr, &src, &to), kQelOk);
    EXPECT_EQ(CountInk(c, 64, 48), 24);
    EXPECT_TRUE(IsBlack(c, 32, 22));
    EXPECT_TRUE(IsBlack(c, 35, 24));
    EXPECT_FALSE(IsBlack(c, 36, 24));

    // From another canvas, under the destination's scale; the source's own
    // clip applies to what it gives.
    DCanvasWin32* other = Make();
    const CanvasRect all{0, 0, 64, 48};
    ASSERT_EQ(other->FillRect(&all, 0), kQelOk);
    DCanvasWin32* dest = Make();
    ASSERT_EQ(dest->SetScale(2, 1), kQelOk);
    const CanvasRect part{0, 0, 3, 2};
    const CanvasPoint at{5, 5};
    ASSERT_EQ(dest->CopyFromCanvas(other, &part, &at), kQelOk);
    EXPECT_EQ(CountInk(dest, 64, 48), 6 * 4);
    EXPECT_TRUE(IsBlack(dest, 10, 10));
    EXPECT_TRUE(IsBlack(dest, 15, 13));
    EXPECT_EQ(dest->CopyFromCanvas(other, nullptr, &at), generalErrInvalidParameter);
}

TEST_F(CanvasShapesTest, WindowCanvasDraws) {
    DCanvasWin32* c = Make(kCanvasWindow, {0, 0, 240, 320});
    const CanvasColor green = Rgb(0, 255, 0);
    ASSERT_EQ(c->SetForeColor(&green), kQelOk);
    ASSERT_EQ(c->DrawLineCoords(10, 10, 20, 13), kQelOk);
    CanvasColor px{};
    ASSERT_EQ(c->GetPixel(20, 13, &px), kQelOk);
    EXPECT_TRUE(Same(px, green));
    ASSERT_EQ(c->GetPixel(10, 10, &px), kQelOk);
    EXPECT_TRUE(Same(px, green));
}

} // namespace
