// Pins the platform's drawing rules that the canvas and the programs rely on:
// line end points, rectangle edges, clipping, 5-6-5 pixels, pattern brushes,
// raster operations, mask blits and the colour/monochrome conversions.
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Surface.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A memory DC holding a 16-bit 5-6-5 DIB section, white to start with.
struct Dib {
    // The DC is created first, because both the section and the selection need it, and it is
    // deleted last.
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    // The bitmap the DC came with. It has to go back into the DC before bm can be deleted.
    HGDIOBJ old = nullptr;
    // Raw pixel memory of the section, filled in by CreateDIBSection. It belongs to bm, so it is
    // valid only while this object lives. Tests use it to read or write exact 16-bit values,
    // bypassing the colour conversion.
    void* bits = nullptr;
    int w, h;
    Dib(int width, int height, int bpp = 16, bool topDown = true) : w(width), h(height) {
        // BITMAPINFO itself has room for a single colour entry, so this struct puts space for 256
        // straight after the header. A 16-bit section reads the first three as channel masks, and
        // an 8-bit one reads them all as its colour table.
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[256];
        } bi{};
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = width;
        // A negative height stores the top row first in memory, so bits starts at y = 0. A
        // positive one stores the bottom row first.
        bi.h.biHeight = topDown ? -height : height;
        bi.h.biPlanes = 1;
        bi.h.biBitCount = (WORD)bpp;
        // With BI_RGB a 16-bit section would be 5-5-5. BI_BITFIELDS makes the three masks below
        // count.
        bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
        bi.masks[0] = 0xF800;
        bi.masks[1] = 0x07E0;
        bi.masks[2] = 0x001F;
        if (bpp == 8) // a grey ramp for the colour table
            for (int i = 0; i < 256; ++i) bi.masks[i] = (DWORD)(i * 0x010101);
        dc = CreateCompatibleDC(nullptr);
        bm = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bm);
        // Most tests find what was drawn by looking for non-white or black pixels, so the surface
        // must not start out black.
        RECT r{0, 0, w, h};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Dib() {
        // The order matters: the section is taken out of the DC first, so that nothing holds it
        // when it is deleted.
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    // This goes through GetPixel, so it obeys the DC's clip and answers CLR_INVALID outside it.
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // The pixels of one colour.
    std::set<std::pair<int, int>> Where(COLORREF c) const {
        // An ordered set of x, y pairs makes two drawings comparable with ==, whatever order their
        // pixels were painted in.
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (At(x, y) == c) s.insert({x, y});
        return s;
    }
};

// Each channel is either 0 or 255, which 5-6-5 stores and gives back unchanged, so these colours
// can be compared for equality after a round trip.
const COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

TEST(GdiLines, EndPointIsLeftOutInEveryOctant) {
    // Around the centre (20, 20) these are the four axis directions, the four diagonals and one
    // slanted line in each of the eight octants. Each end lies 10 steps away along its longer
    // axis.
    const POINT ends[] = {{30, 20}, {30, 25}, {28, 30}, {20, 30}, {12, 30}, {10, 25}, {10, 20}, {10, 14},
                          {14, 10}, {20, 10}, {25, 10}, {30, 13}, {30, 30}, {10, 10}, {10, 30}, {30, 10}};
    for (POINT e : ends) {
        Dib d(41, 41);
        MoveToEx(d.dc, 20, 20, nullptr);
        EXPECT_TRUE(LineTo(d.dc, e.x, e.y));
        auto px = d.Where(kBlack);
        // A line paints one pixel for each step along its longer axis. To (28, 30) the distances
        // are 8 and 10, so 10 pixels are expected: the start and nine more, without the end.
        int len = std::max(std::abs(e.x - 20), std::abs(e.y - 20));
        EXPECT_EQ((int)px.size(), len) << "to " << e.x << "," << e.y;
        EXPECT_TRUE(px.count({20, 20})) << "start drawn";
        EXPECT_FALSE(px.count({e.x, e.y})) << "end left out";
        POINT cur;
        // The current position moves to the end point although that pixel was not painted. A
        // following LineTo starts there and paints it, so joined lines have neither gaps nor
        // pixels drawn twice.
        GetCurrentPositionEx(d.dc, &cur);
        EXPECT_EQ(cur.x, e.x);
        EXPECT_EQ(cur.y, e.y);
    }
}

TEST(GdiLines, BothDirectionsCoverTheSamePixels) {
    // The octant bias makes A->B plus B the same pixels as B->A plus A.
    std::mt19937 rng(7);
    // The generator's seed is fixed, so a failing pair of points comes up again on the next run.
    for (int i = 0; i < 300; ++i) {
        POINT a{(LONG)(rng() % 30), (LONG)(rng() % 30)}, b{(LONG)(rng() % 30), (LONG)(rng() % 30)};
        // Equal points give a line without a direction, so there is nothing to compare.
        if (a.x == b.x && a.y == b.y) continue;
        Dib d1(30, 30), d2(30, 30);
        MoveToEx(d1.dc, a.x, a.y, nullptr);
        LineTo(d1.dc, b.x, b.y);
        // LineTo leaves out its end point, so each drawing gets its own end added by hand. After
        // that the two sets can differ only in how the pixels between were chosen.
        SetPixel(d1.dc, b.x, b.y, kBlack);
        MoveToEx(d2.dc, b.x, b.y, nullptr);
        LineTo(d2.dc, a.x, a.y);
        SetPixel(d2.dc, a.x, a.y, kBlack);
        ASSERT_EQ(d1.Where(kBlack), d2.Where(kBlack)) << a.x << "," << a.y << " - " << b.x << "," << b.y;
    }
}

TEST(GdiLines, TiesFallAsOnThePlatform) {
    Dib d(8, 8);
    MoveToEx(d.dc, 0, 0, nullptr);
    LineTo(d.dc, 4, 2);
    // The line rises half a pixel per column, so x = 1 and x = 3 fall exactly between two rows, at
    // 0.5 and 1.5. Both ties go to the smaller y, giving rows 0 and 1.
    std::set<std::pair<int, int>> want{{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    EXPECT_EQ(d.Where(kBlack), want);
    Dib e(8, 8);
    MoveToEx(e.dc, 4, 2, nullptr);
    LineTo(e.dc, 0, 0);
    // Drawn backwards, the ties at x = 3 and x = 1 again take the smaller y. Rounding relative to
    // the direction of travel would give (3, 2) and (1, 1) instead.
    std::set<std::pair<int, int>> back{{4, 2}, {3, 1}, {2, 1}, {1, 0}};
    EXPECT_EQ(e.Where(kBlack), back);
}

TEST(GdiLines, DashedPenDrawsEighteenAndSkipsSix) {
    Dib d(60, 3);
    HPEN pen = CreatePen(PS_DASH, 1, kBlack);
    HGDIOBJ old = SelectObject(d.dc, pen);
    // In TRANSPARENT mode the gaps of a dashed pen leave the surface as it was, so they stay white
    // here.
    SetBkMode(d.dc, TRANSPARENT);
    MoveToEx(d.dc, 0, 1, nullptr);
    LineTo(d.dc, 60, 1);
    // The pattern repeats after 24 pixels: 0 to 17 are drawn, 18 to 23 skipped, and 24 is drawn
    // again. Sixty pixels cover two whole periods and part of a third.
    for (int x = 0; x < 60; ++x) EXPECT_EQ(d.At(x, 1), (x % 24) < 18 ? kBlack : kWhite) << x;
    // In OPAQUE mode the gaps are painted in the background colour. Pixel 20 lies in the first gap
    // and turns red, while pixel 5 lies in the first dash and stays black.
    SetBkMode(d.dc, OPAQUE);
    SetBkColor(d.dc, kRed);
    MoveToEx(d.dc, 0, 2, nullptr);
    LineTo(d.dc, 60, 2);
    EXPECT_EQ(d.At(20, 2), kRed);
    EXPECT_EQ(d.At(5, 2), kBlack);
    // The pen leaves the DC before it is deleted, since deleting a selected object is put off
    // until it is released.
    SelectObject(d.dc, old);
    DeleteObject(pen);
}

TEST(GdiLines, WidePenCoversItsWidth) {
    Dib d(30, 30);
    HPEN pen = CreatePen(PS_SOLID, 5, kBlue);
    HGDIOBJ old = SelectObject(d.dc, pen);
    MoveToEx(d.dc, 5, 15, nullptr);
    LineTo(d.dc, 25, 15);
    // A pen of width 5 is centred on the line, so at y = 15 it reaches two rows to either side, 13
    // to 17.
    for (int y = 13; y <= 17; ++y) EXPECT_EQ(d.At(15, y), kBlue) << y;
    EXPECT_EQ(d.At(15, 11), kWhite);
    EXPECT_EQ(d.At(15, 19), kWhite);
    SelectObject(d.dc, old);
    DeleteObject(pen);
}

TEST(GdiShapes, RectangleLeavesOutRightAndBottomEdges) {
    Dib d(12, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(d.dc, red);
    EXPECT_TRUE(Rectangle(d.dc, 2, 2, 8, 6));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // The right and bottom coordinates are exclusive: (2, 2, 8, 6) covers columns 2 to 7
            // and rows 2 to 5. The new DC's black pen draws the outline inside that area, so the
            // red fill is left with columns 3 to 6 and rows 3 and 4.
            bool inside = x >= 2 && x < 8 && y >= 2 && y < 6;
            bool edge = inside && (x == 2 || x == 7 || y == 2 || y == 5);
            EXPECT_EQ(d.At(x, y), edge ? kBlack : inside ? kRed : kWhite) << x << "," << y;
        }
    // Without a pen the fill loses one more column and row.
    Dib n(12, 10);
    SelectObject(n.dc, red);
    SelectObject(n.dc, GetStockObject(NULL_PEN));
    Rectangle(n.dc, 2, 2, 8, 6);
    // With NULL_PEN the fill covers columns 2 to 6 and rows 2 to 4, which makes 5 by 3 pixels.
    // Column 7 and row 5 stay white.
    EXPECT_EQ(n.Where(kRed).size(), 5u * 3u);
    EXPECT_EQ(n.At(7, 2), kWhite);
    EXPECT_EQ(n.At(2, 5), kWhite);
    // The brush is selected into both DCs, so both have to let go of it before it is deleted.
    SelectObject(n.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(d.dc, oldBrush);
    DeleteObject(red);
}

TEST(GdiShapes, EllipseStaysInItsBoxAndIsSymmetric) {
    Dib d(40, 30);
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(d.dc, red);
    Ellipse(d.dc, 5, 5, 35, 25);
    int painted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            COLORREF c = d.At(x, y);
            if (c == kWhite) continue;
            ++painted;
            // The box is exclusive on the right and bottom like a rectangle's, so the last column
            // is 34 and the last row 24.
            EXPECT_TRUE(x >= 5 && x < 35 && y >= 5 && y < 25) << x << "," << y;
            // The pixel is painted at this point, so its mirror images must be painted too.
            // Columns 5 to 34 mirror as 39 - x and rows 5 to 24 as 29 - y.
            EXPECT_EQ(c == kWhite, d.At(39 - x, y) == kWhite); // mirror about the box centre 19.5
            EXPECT_EQ(c == kWhite, d.At(x, 29 - y) == kWhite);
        }
    // The full ellipse has an area of about 471 pixels (pi * 15 * 10). The lower bound of 300 is
    // loose, but an outline without its fill would not reach it.
    EXPECT_GT(painted, 300);
    EXPECT_EQ(d.At(20, 15), kRed);
    EXPECT_EQ(d.At(20, 5), kBlack); // the outline touches the box
    EXPECT_EQ(d.At(5, 15), kBlack);
    EXPECT_EQ(d.At(6, 6), kWhite);  // corners stay outside
    SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiShapes, PolygonFillModes) {
    // A square drawn twice over itself with one more square: winding fills the overlap, alternate leaves it.
    const POINT pts[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}, {2, 2}, {6, 6}, {16, 6}, {16, 16}, {6, 16}, {6, 6}};
    for (int mode : {ALTERNATE, WINDING}) {
        Dib d(20, 20);
        // Without a pen only the fill paints, so the checks below see the fill rule alone.
        SelectObject(d.dc, GetStockObject(NULL_PEN));
        SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(d.dc, mode);
        // All ten points form one closed path. The step from (2, 2) to (6, 6) and the closing step
        // back run along the same line in opposite directions, so they enclose nothing.
        Polygon(d.dc, pts, 10);
        EXPECT_EQ(d.At(3, 3), kBlack);
        EXPECT_EQ(d.At(14, 14), kBlack);
        // Both squares run the same way round, so (8, 8) in their overlap has winding number 2.
        // That is non-zero, so WINDING fills it, and it is even, so ALTERNATE leaves it out.
        EXPECT_EQ(d.At(8, 8), mode == WINDING ? kBlack : kWhite) << mode;
        EXPECT_EQ(d.At(12, 3), kWhite); // right edge left out
    }
}

// The pixels cairo's rasteriser without antialiasing covers for the polygon, in a surface the size of
// the polygon's bounds placed at their corner: what filled polygons looked like before they were filled
// without it.
std::set<std::pair<int, int>> CairoCovers(const std::vector<POINT>& pts, bool winding) {
    // Bounds of the polygon, starting from its first point. The list must not be empty.
    LONG l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (const POINT& p : pts) {
        l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    }
    // The extra column and row keep the surface at least one pixel wide and high, even when all
    // points share an x or a y.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, r - l + 1, b - t + 1);
    cairo_t* cr = cairo_create(s);
    // Without antialiasing a pixel is either covered or not, which is how the GDI fill has to
    // decide as well.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, pts[0].x - l, pts[0].y - t);
    for (const POINT& p : pts) cairo_line_to(cr, p.x - l, p.y - t);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // Cairo's default source is opaque black. An A8 surface keeps only the alpha, so covered
    // pixels become 255 and the others stay 0.
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixel memory is read directly, so that pending drawing has
    // reached it.
    cairo_surface_flush(s);
    std::set<std::pair<int, int>> covered;
    // Rows are found through the stride, because cairo may pad them beyond their width. Adding l
    // and t moves the pixels back to the polygon's own place.
    for (int y = 0; y <= b - t; ++y)
        for (int x = 0; x <= r - l; ++x)
            if (cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x] >= 128)
                covered.insert({int(x + l), int(y + t)});
    // The pixel memory belongs to the surface, so it is released only after the last read.
    cairo_surface_destroy(s);
    return covered;
}

// Polygons inside the drawing's clip are filled without cairo, pixel for pixel as cairo filled them:
// the arrows of scroll bars, stars of either fill mode, shapes of right angles (which cairo fills as
// boxes) with spikes that enclose nothing, slivers, and a batch of random ones.
TEST(GdiShapes, PolygonFillsTheSamePixelsAsCairo) {
    std::vector<std::vector<POINT>> cases = {
        {{10, 14}, {14, 10}, {18, 14}},                                  // up arrow
        {{10, 10}, {18, 10}, {14, 14}},                                  // down arrow
        {{14, 8}, {10, 12}, {14, 16}},                                   // left arrow
        {{2, 2}, {30, 9}, {5, 30}, {20, 1}, {26, 28}},                   // star
        {{3, 3}, {20, 3}, {20, 8}, {9, 8}, {9, 25}, {3, 25}},            // L of right angles
        {{1, 1}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 1}},                // spikes only
        {{4, 4}, {30, 5}, {4, 6}},                                       // sliver
        {{0, 0}, {3, 5}, {6, 10}, {0, 10}},                              // collinear points
    };
    // The fixed seed gives the same batch of polygons on each run.
    std::mt19937 random(136);
    for (int i = 0; i < 200; ++i) {
        // Each polygon has 3 to 10 points with coordinates from 0 to 32. They fit inside the 40 by
        // 40 surface, so the clip cuts nothing away, and they may cross themselves or repeat
        // points.
        std::vector<POINT> p(3 + random() % 8);
        for (POINT& q : p) q = POINT{LONG(random() % 33), LONG(random() % 33)};
        cases.push_back(p);
    }
    for (const auto& pts : cases) {
        for (int mode : {ALTERNATE, WINDING}) {
            Dib d(40, 40);
            SelectObject(d.dc, GetStockObject(NULL_PEN));
            SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
            SetPolyFillMode(d.dc, mode);
            ASSERT_TRUE(Polygon(d.dc, pts.data(), int(pts.size())));
            // The points go into the failure message, so that a failing random polygon can be
            // copied into the list above.
            std::string shape;
            for (const POINT& q : pts) shape += " " + std::to_string(q.x) + "," + std::to_string(q.y);
            EXPECT_EQ(d.Where(kBlack), CairoCovers(pts, mode == WINDING)) << "mode " << mode << ":" << shape;
        }
    }
}

TEST(GdiShapes, PolygonOutlineReachesEveryVertex) {
    Dib d(20, 20);
    SelectObject(d.dc, GetStockObject(NULL_BRUSH));
    const POINT pts[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    Polygon(d.dc, pts, 4);
    for (POINT p : pts) EXPECT_EQ(d.At(p.x, p.y), kBlack);
    // Each side is 10 steps long and leaves out its end, which the next side paints as its start.
    // Four sides of 10 give 40 pixels with each corner painted once, including (12, 12), which a
    // fill would leave out.
    EXPECT_EQ(d.Where(kBlack).size(), 40u);
}

TEST(GdiClip, RegionClipsDrawingAndClipBoxReportsIt) {
    Dib d(20, 20);
    HRGN rgn = CreateRectRgn(5, 5, 10, 12);
    EXPECT_EQ(SelectClipRgn(d.dc, rgn), SIMPLEREGION);
    DeleteObject(rgn); // the DC keeps its own copy
    RECT box;
    EXPECT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.bottom, 12);
    RECT all{0, 0, 20, 20};
    FillRect(d.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The region's right and bottom are exclusive, so columns 5 to 9 and rows 5 to 11 are painted,
    // 35 pixels.
    EXPECT_EQ(d.Where(kBlack).size(), 5u * 7u);
    EXPECT_EQ(GetPixel(d.dc, 4, 5), CLR_INVALID); // outside the clip
    EXPECT_EQ(SetPixel(d.dc, 0, 0, kRed), CLR_INVALID);
    // A null region removes the clip, and the clip box grows back to the whole surface.
    SelectClipRgn(d.dc, nullptr);
    GetClipBox(d.dc, &box);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(GetPixel(d.dc, 4, 5), kWhite);
    // Coordinates beyond the bitmap answer CLR_INVALID even without a clip region. Column 20 is
    // the first one past the right edge.
    EXPECT_EQ(GetPixel(d.dc, 20, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(d.dc, -1, 0), CLR_INVALID);
}

TEST(GdiClip, SurfaceDCDrawsAtItsOriginWithinItsClip) {
    // The test owns the pixels and the DC draws straight into them, so px and s must outlive the
    // DC.
    std::vector<uint16_t> px(30 * 20, 0xFFFF);
    WinceSurface s;
    s.width = 30;
    s.height = 20;
    // The stride is in bytes: 30 pixels of two bytes each.
    s.stride = 60;
    s.bits = reinterpret_cast<BYTE*>(px.data());
    // The origin and the clip are given in surface coordinates. Coordinates passed to drawing
    // calls are relative to the origin.
    HDC dc = WinceCreateSurfaceDC(&s, POINT{10, 5}, RECT{10, 5, 20, 15});
    WinceSurface* got;
    POINT org;
    RECT clip;
    ASSERT_TRUE(WinceSurfaceDCInfo(dc, &got, &org, &clip));
    EXPECT_EQ(got, &s);
    // Relative to the origin this is (5, 0) to (60, 55) on the surface, larger than the clip on
    // all sides. Only the clip's 10 by 10 pixels may turn black.
    RECT r{-5, -5, 50, 50};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    int black = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            if (px[(size_t)y * 30 + x] == 0) {
                ++black;
                EXPECT_TRUE(x >= 10 && x < 20 && y >= 5 && y < 15);
            }
    EXPECT_EQ(black, 100);
    // DC point (0, 0) is surface point (10, 5), hence the index 5 * 30 + 10 below.
    EXPECT_EQ(SetPixel(dc, 0, 0, kRed), kRed);
    EXPECT_EQ(px[5 * 30 + 10], 0xF800);
    RECT box;
    // The clip box is reported relative to the DC's origin, so the surface columns 10 to 20 come
    // back as 0 to 10.
    GetClipBox(dc, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    WinceReleaseSurfaceDC(dc);
}

TEST(GdiBitmaps, FiveSixFiveRoundTrips) {
    // Each case gives the colour set, the 16-bit value stored and the colour read back. Storing
    // drops low bits, and reading fills them with the channel's top bits. For 128, red keeps 16
    // and returns 128 + 4 = 132, while green keeps 32 and returns 128 + 2 = 130. A value such as 7
    // in red has no bits left and becomes 0.
    struct Case {
        COLORREF in;
        uint16_t raw;
        COLORREF back;
    } cases[] = {
        {RGB(255, 255, 255), 0xFFFF, RGB(255, 255, 255)}, {RGB(0, 0, 0), 0x0000, RGB(0, 0, 0)},
        {RGB(255, 0, 0), 0xF800, RGB(255, 0, 0)},         {RGB(0, 255, 0), 0x07E0, RGB(0, 255, 0)},
        {RGB(0, 0, 255), 0x001F, RGB(0, 0, 255)},         {RGB(128, 128, 128), 0x8410, RGB(132, 130, 132)},
        {RGB(7, 3, 7), 0x0000, RGB(0, 0, 0)},             {RGB(8, 4, 8), 0x0821, RGB(8, 4, 8)},
    };
    for (bool topDown : {true, false}) {
        Dib d(4, 3, 16, topDown);
        for (const Case& c : cases) {
            EXPECT_EQ(SetPixel(d.dc, 1, 0, c.in), c.back);
            EXPECT_EQ(GetPixel(d.dc, 1, 0), c.back);
            // In a bottom-up section y = 0 is the last row in memory, two rows of four pixels in.
            // Four 16-bit pixels fill 8 bytes, so the rows need no padding.
            const uint16_t* row0 = static_cast<const uint16_t*>(d.bits) + (topDown ? 0 : 2 * 4);
            EXPECT_EQ(row0[1], c.raw) << std::hex << c.in;
        }
    }
}

// The 5-6-5 surfaces take a short way to and from colours; it must answer what the masks answer.
// A 32-bit section with the same three masks goes the masks' way, and so does 5-5-5.
TEST(GdiBitmaps, FiveSixFiveAnswersAsItsMasksDo) {
    // Makes a section of a single pixel with the given depth and masks, and hands back the address
    // of that pixel through bits.
    auto section = [](int bpp, DWORD r, DWORD g, DWORD b, void** bits) {
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[3];
        } bi{};
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = 1;
        bi.h.biHeight = -1;
        bi.h.biPlanes = 1;
        bi.h.biBitCount = (WORD)bpp;
        bi.h.biCompression = BI_BITFIELDS;
        bi.masks[0] = r;
        bi.masks[1] = g;
        bi.masks[2] = b;
        return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, bits, nullptr, 0);
    };
    void *bits16 = nullptr, *bits32 = nullptr, *bits555 = nullptr;
    HBITMAP b16 = section(16, 0xF800, 0x07E0, 0x001F, &bits16);
    HBITMAP b32 = section(32, 0xF800, 0x07E0, 0x001F, &bits32);
    HBITMAP b555 = section(16, 0x7C00, 0x03E0, 0x001F, &bits555);
    ASSERT_TRUE(b16 && b32 && b555);
    HDC d16 = CreateCompatibleDC(nullptr), d32 = CreateCompatibleDC(nullptr), d555 = CreateCompatibleDC(nullptr);
    HGDIOBJ o16 = SelectObject(d16, b16), o32 = SelectObject(d32, b32), o555 = SelectObject(d555, b555);
    int wrong = 0;
    // Tries each possible 16-bit pixel. The same number goes raw into both sections, so a
    // difference can only come from how it is turned into a colour. The count takes in all
    // mismatches, but only the first four are printed.
    for (uint32_t v = 0; v < 0x10000; ++v) {
        *static_cast<uint16_t*>(bits16) = (uint16_t)v;
        *static_cast<uint32_t*>(bits32) = v;
        if (GetPixel(d16, 0, 0) != GetPixel(d32, 0, 0) && ++wrong < 5) ADD_FAILURE() << std::hex << "pixel " << v;
    }
    // The odd step changes all three channels at different rates, so a few hundred colours spread
    // over the whole range instead of trying all 16 million.
    for (uint32_t c = 0; c < 0x1000000; c += 0x010307) {
        SetPixel(d16, 0, 0, c);
        SetPixel(d32, 0, 0, c);
        SetPixel(d555, 0, 0, c);
        uint16_t p555 = *static_cast<uint16_t*>(bits555);
        // A COLORREF has red in its low byte. The top five bits of each channel are kept: red
        // moves up to bits 10 to 14, green to bits 5 to 9 and blue down to bits 0 to 4. Full red
        // gives 0xF8 << 7 = 0x7C00, which is the red mask.
        uint16_t want555 = (uint16_t)(((c & 0xF8) << 7) | (((c >> 8) & 0xF8) << 2) | ((c >> 19) & 0x1F));
        if (*static_cast<uint16_t*>(bits16) != *static_cast<uint32_t*>(bits32) && ++wrong < 5)
            ADD_FAILURE() << std::hex << "colour " << c;
        if (p555 != want555 && ++wrong < 5) ADD_FAILURE() << std::hex << "5-5-5 colour " << c << " gave " << p555;
    }
    EXPECT_EQ(wrong, 0);
    SelectObject(d16, o16);
    SelectObject(d32, o32);
    SelectObject(d555, o555);
    DeleteDC(d16);
    DeleteDC(d32);
    DeleteDC(d555);
    DeleteObject(b16);
    DeleteObject(b32);
    DeleteObject(b555);
}

TEST(GdiBitmaps, GetObjectDescribesSections) {
    Dib d(5, 7, 16, false);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(d.bm, sizeof ds, &ds), (int)sizeof(DIBSECTION));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 7);
    // Five 16-bit pixels take 10 bytes, and the rows of a section are rounded up to a multiple of
    // four.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
    EXPECT_EQ(ds.dsBm.bmBits, d.bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 7);
    EXPECT_EQ(ds.dsBmih.biCompression, (DWORD)BI_BITFIELDS);
    EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
    BITMAP b;
    // The size passed in chooses the answer: a buffer for a BITMAP gets just that part of the
    // section's description.
    EXPECT_EQ(GetObjectW(d.bm, sizeof b, &b), (int)sizeof(BITMAP));
    HBITMAP mono = CreateBitmap(9, 2, 1, 1, nullptr);
    // A bitmap that is not a section fills only a BITMAP, even when the buffer has room for more,
    // and shows no pixel address.
    EXPECT_EQ(GetObjectW(mono, sizeof ds, &ds), (int)sizeof(BITMAP));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 1);
    EXPECT_EQ(ds.dsBm.bmBits, nullptr);
    DeleteObject(mono);
    for (int bpp : {8, 24, 32}) {
        Dib e(3, 3, bpp);
        ASSERT_NE(e.bm, nullptr) << bpp;
        COLORREF set = SetPixel(e.dc, 2, 2, RGB(10, 200, 30));
        EXPECT_EQ(set, GetPixel(e.dc, 2, 2));
        // For (10, 200, 30) the closest grey by squared distance is the mean of the channels, 240
        // / 3 = 80, and the ramp holds that grey exactly.
        if (bpp != 8) EXPECT_EQ(set, RGB(10, 200, 30));
        else EXPECT_EQ(set, RGB(80, 80, 80)); // the nearest grey of the table
    }
}

TEST(GdiBitmaps, BadSectionsAreRefused) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 16;
    // The pointer starts out non-null, so the check below shows that a refused call clears it.
    void* bits = reinterpret_cast<void*>(1);
    // No width, a negative width, no height and a width that is too large. A negative height is
    // missing because it is valid and means top-down rows.
    const std::pair<LONG, LONG> sizes[] = {{0, 10}, {-3, 10}, {10, 0}, {100000, 10}};
    for (auto [w, h] : sizes) {
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << w << "x" << h;
        EXPECT_EQ(bits, nullptr);
    }
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = 4;
    // The size is valid now, so the depth of 7 bits is the reason for the refusal.
    bi.bmiHeader.biBitCount = 7;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateBitmap(-1, 3, 1, 1, nullptr), nullptr);
}

TEST(GdiObjects, SelectAnswersTheFormerObjectAndDeleteWaitsForIt) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(dc, pen);
    EXPECT_EQ(old, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetObjectType(pen), (DWORD)OBJ_PEN);
    EXPECT_TRUE(DeleteObject(pen)); // still selected: kept alive until released
    // The pen was marked for deletion while selected. Its handle is still returned here, and
    // taking it out of the DC is what finally frees it.
    EXPECT_EQ(SelectObject(dc, old), pen);
    EXPECT_EQ(GetObjectType(pen), 0u); // gone now
    EXPECT_EQ(SelectObject(dc, pen), nullptr);
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))); // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), (DWORD)OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(dc)), (DWORD)OBJ_MEMDC);

    HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4); // a new memory DC makes monochrome bitmaps
    BITMAP b;
    GetObjectW(bm, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    HDC dc2 = CreateCompatibleDC(nullptr);
    HGDIOBJ first = SelectObject(dc, bm);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(SelectObject(dc2, bm), nullptr); // one DC at a time
    // Putting the first bitmap back releases bm, so the second DC can take it.
    SelectObject(dc, first);
    EXPECT_NE(SelectObject(dc2, bm), nullptr);
    // dc2 still holds bm, so the DC goes first and the bitmap after it.
    DeleteDC(dc2);
    DeleteObject(bm);
    DeleteDC(dc);
    // A marker value, so that the error code checked below must come from the failed call and not
    // from an earlier one.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(0x1234), GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(GdiObjects, DeviceCapsAndModes) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 240);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 320);
    // The DC has had no 16-bit bitmap selected, yet it reports the depth of the display.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    // The setters answer the former value, so these lines also pin a new DC's defaults: black
    // text, white background, OPAQUE, alignment 0 and ALTERNATE.
    EXPECT_EQ(SetTextColor(dc, kRed), kBlack);
    EXPECT_EQ(GetTextColor(dc), kRed);
    EXPECT_EQ(SetBkColor(dc, kBlue), kWhite);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    // An unknown mode is refused with 0.
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_EQ(SetTextAlign(dc, TA_BASELINE | TA_CENTER), 0u);
    EXPECT_EQ(GetTextAlign(dc), (UINT)(TA_BASELINE | TA_CENTER));
    EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
    DeleteDC(dc);
}

TEST(GdiBrushes, DibPatternTilesFromTheDeviceOrigin) {
    // A 4x4 bottom-up 5-6-5 pattern: bottom row and right column red, the rest white.
    struct {
        // The brush call takes one pointer to a packed DIB, so header, masks and pixels must
        // follow each other in memory in this order.
        BITMAPINFOHEADER h;
        DWORD masks[3];
        uint16_t px[16];
    } dib{};
    dib.h.biSize = sizeof(BITMAPINFOHEADER);
    dib.h.biWidth = 4;
    dib.h.biHeight = 4;
    dib.h.biPlanes = 1;
    dib.h.biBitCount = 16;
    dib.h.biCompression = BI_BITFIELDS;
    dib.masks[0] = 0xF800;
    dib.masks[1] = 0x07E0;
    dib.masks[2] = 0x001F;
    for (int row = 0; row < 4; ++row) // memory row 0 is the bottom row
        for (int x = 0; x < 4; ++x) dib.px[row * 4 + x] = (row == 0 || x == 3) ? 0xF800 : 0xFFFF;
    HBRUSH br = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
    ASSERT_NE(br, nullptr);
    Dib d(8, 8);
    // The rectangle starts at (1, 1), but the pattern is anchored at (0, 0) of the surface. The
    // red column therefore lands on x = 3 and 7; anchored to the rectangle it would land on x = 4.
    RECT r{1, 1, 8, 8};
    FillRect(d.dc, &r, br);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x) EXPECT_EQ(d.At(x, y), (y % 4 == 3 || x % 4 == 3) ? kRed : kWhite) << x << "," << y;
    // Row 3 is red in the pattern, but column 0 lies outside the filled rectangle.
    EXPECT_EQ(d.At(0, 3), kWhite);
    DeleteObject(br);
}

TEST(GdiBrushes, MonochromePatternTakesTheDCColours) {
    // The highest bit is the leftmost pixel: 0x80 sets column 0 of the first row and 0x40 column 1
    // of the second. The zero after each is the byte that pads the row to 16 bits.
    const BYTE rows[4] = {0x80, 0, 0x40, 0}; // 2x2, rows word aligned: (0,0) and (1,1) set
    HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
    HBRUSH br = CreatePatternBrush(mono);
    Dib d(4, 2);
    // The colours are set after the brush was made, so they must be taken from the DC when it
    // fills.
    SetTextColor(d.dc, kRed);
    SetBkColor(d.dc, kBlue);
    RECT r{0, 0, 4, 2};
    FillRect(d.dc, &r, br);
    EXPECT_EQ(d.At(0, 0), kBlue); // bit 1: background colour
    EXPECT_EQ(d.At(1, 0), kRed);  // bit 0: text colour
    EXPECT_EQ(d.At(1, 1), kBlue);
    // Column 2 repeats column 0 of the two-pixel pattern.
    EXPECT_EQ(d.At(2, 0), kBlue);
    DeleteObject(br);
    DeleteObject(mono);
}

TEST(GdiBlits, RasterOperations) {
    struct Case {
        // The source pixel is 0x1234, the target 0x0F0F and the brush 0xF800. The operations work
        // on the raw 16-bit values: SRCINVERT gives 0x1D3B, SRCAND 0x0204 and PATINVERT 0xF70F.
        // The casts cut ~ back to 16 bits, because it works on int.
        DWORD rop;
        uint16_t want;
    } cases[] = {{SRCCOPY, 0x1234}, {SRCINVERT, 0x1234 ^ 0x0F0F}, {SRCAND, 0x1234 & 0x0F0F},
                 {SRCPAINT, 0x1234 | 0x0F0F}, {PATINVERT, 0xF800 ^ 0x0F0F}, {NOTSRCCOPY, (uint16_t)~0x1234},
                 {DSTINVERT, (uint16_t)~0x0F0F}, {BLACKNESS, 0}, {WHITENESS, 0xFFFF}, {PATCOPY, 0xF800}};
    for (const Case& c : cases) {
        Dib src(4, 4), dst(4, 4);
        // Index 5 is the pixel (1, 1) in rows of four.
        static_cast<uint16_t*>(src.bits)[5] = 0x1234;
        static_cast<uint16_t*>(dst.bits)[5] = 0x0F0F;
        HBRUSH red = CreateSolidBrush(kRed);
        HGDIOBJ old = SelectObject(dst.dc, red);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, c.rop));
        EXPECT_EQ(static_cast<uint16_t*>(dst.bits)[5], c.want) << std::hex << c.rop;
        SelectObject(dst.dc, old);
        DeleteObject(red);
    }
}

TEST(GdiBlits, ColourToMonochromeAndBack) {
    Dib pic(4, 1);
    SetPixel(pic.dc, 0, 0, kRed);
    SetPixel(pic.dc, 1, 0, kBlue);
    SetPixel(pic.dc, 2, 0, kRed);
    HDC monoDC = CreateCompatibleDC(pic.dc);
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(monoDC, mono);
    // The source's background colour becomes 1 (white), everything else 0.
    SetBkColor(pic.dc, kRed);
    // It is the source DC's background colour that decides here. Red pixels 0 and 2 become 1,
    // while blue and the untouched white of pixel 3 become 0.
    BitBlt(monoDC, 0, 0, 4, 1, pic.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(monoDC, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(monoDC, 1, 0), kBlack);
    EXPECT_EQ(GetPixel(monoDC, 2, 0), kWhite);
    EXPECT_EQ(GetPixel(monoDC, 3, 0), kBlack);
    // Back to colour: 0 bits in the destination's text colour, 1 bits in its background colour.
    Dib out(4, 1);
    SetTextColor(out.dc, kBlue);
    SetBkColor(out.dc, RGB(0, 255, 0));
    // In this direction the destination's colours count, so the red set on the source earlier
    // plays no part.
    BitBlt(out.dc, 0, 0, 4, 1, monoDC, 0, 0, SRCCOPY);
    EXPECT_EQ(out.At(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(out.At(1, 0), kBlue);
    SelectObject(monoDC, old);
    DeleteObject(mono);
    DeleteDC(monoDC);
}

TEST(GdiBlits, TransparentPictureThroughAndAndOrMasks) {
    // The picture path of the canvas: mask from a colour key, key pixels turned black
    // with SRCINVERT, then AND of the mask and OR of the picture onto the target.
    const COLORREF key = RGB(255, 0, 255);
    Dib pic(3, 1);
    SetPixel(pic.dc, 0, 0, key);
    SetPixel(pic.dc, 1, 0, kRed);
    SetPixel(pic.dc, 2, 0, key);
    HDC maskDC = CreateCompatibleDC(pic.dc);
    HBITMAP mask = CreateBitmap(3, 1, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(maskDC, mask);
    SetBkColor(pic.dc, key);
    // The key is the source's background colour, so the mask becomes 1, 0, 1.
    BitBlt(maskDC, 0, 0, 3, 1, pic.dc, 0, 0, SRCCOPY);
    // In the next blit the mask's 1 bits turn into the background colour, still the key, and its 0
    // bits into the text colour. Key XOR key is black and red XOR black stays red, so both colours
    // must be set as they are.
    SetTextColor(pic.dc, kBlack);
    BitBlt(pic.dc, 0, 0, 3, 1, maskDC, 0, 0, SRCINVERT);
    EXPECT_EQ(pic.At(0, 0), kBlack);
    EXPECT_EQ(pic.At(1, 0), kRed);
    Dib target(3, 1);
    SetPixel(target.dc, 0, 0, kBlue);
    // With these colours the mask expands to white for 1 and black for 0. The AND then keeps the
    // target under 1 and clears it under 0, so that the OR can put the picture into black pixels.
    // Swapping the two blits would wipe out the picture.
    SetTextColor(target.dc, kBlack);
    SetBkColor(target.dc, kWhite);
    BitBlt(target.dc, 0, 0, 3, 1, maskDC, 0, 0, SRCAND);
    BitBlt(target.dc, 0, 0, 3, 1, pic.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(target.At(0, 0), kBlue);
    EXPECT_EQ(target.At(1, 0), kRed);
    EXPECT_EQ(target.At(2, 0), kWhite);
    // MaskBlt does the same in one call: mask 1 keeps the target, 0 copies the source.
    Dib t2(3, 1);
    // Pixel 0 of the source is no longer black, so the white left in the target shows that the
    // mask held it back.
    SetPixel(pic.dc, 0, 0, kBlue);
    EXPECT_TRUE(MaskBlt(t2.dc, 0, 0, 3, 1, pic.dc, 0, 0, mask, 0, 0, MAKEROP4(0x00AA0029, SRCCOPY)));
    EXPECT_EQ(t2.At(0, 0), kWhite);
    EXPECT_EQ(t2.At(1, 0), kRed);
    SelectObject(maskDC, oldMask);
    DeleteObject(mask);
    DeleteDC(maskDC);
}

TEST(GdiBlits, StretchTransparentAndAlpha) {
    Dib src(2, 2);
    SetPixel(src.dc, 0, 0, kRed);
    SetPixel(src.dc, 1, 1, kBlue);
    Dib big(4, 4);
    EXPECT_TRUE(StretchBlt(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    // Doubling the size turns each source pixel into a block of 2 by 2.
    EXPECT_EQ(big.Where(kRed), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(big.At(3, 3), kBlue);
    Dib mirror(2, 2);
    // A negative width runs leftwards from x = 1, so source column 0 lands in column 1 and source
    // column 1 in column 0.
    StretchBlt(mirror.dc, 1, 0, -2, 2, src.dc, 0, 0, 2, 2, SRCCOPY); // columns 1 and 0, mirrored
    EXPECT_EQ(mirror.At(1, 0), kRed);
    EXPECT_EQ(mirror.At(0, 1), kBlue);

    Dib keyed(2, 2);
    RECT all{0, 0, 2, 2};
    FillRect(keyed.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_TRUE(TransparentImage(keyed.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, kWhite));
    EXPECT_EQ(keyed.At(0, 0), kRed);
    EXPECT_EQ(keyed.At(1, 0), kBlack); // white was the key
    // Now red is the key: (0, 0) is skipped and keeps its earlier red, while the white at (1, 0)
    // is copied over the black.
    EXPECT_TRUE(TransparentImage(keyed.dc, 0, 0, 2, 2, src.bm, 0, 0, 2, 2, kRed)); // a bitmap source
    EXPECT_EQ(keyed.At(1, 0), kWhite);

    Dib a(1, 1);
    SetPixel(a.dc, 0, 0, kBlack);
    Dib w(1, 1);
    // A constant alpha of 128 without alpha per pixel: white over black gives about 128. The
    // tolerance of 8 covers one step of a five-bit channel.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
    EXPECT_TRUE(AlphaBlend(a.dc, 0, 0, 1, 1, w.dc, 0, 0, 1, 1, bf));
    COLORREF mixed = a.At(0, 0);
    EXPECT_NEAR(GetRValue(mixed), 128, 8);
    EXPECT_NEAR(GetGValue(mixed), 128, 8);
    EXPECT_FALSE(AlphaBlend(a.dc, 0, 0, 1, 1, w.dc, 0, 0, 2, 2, bf)); // source beyond its bitmap
}

TEST(GdiBlits, OverlappingCopyWithinOneSurface) {
    Dib d(6, 1);
    for (int x = 0; x < 6; ++x) SetPixel(d.dc, x, 0, RGB(x * 40, 0, 0));
    // Source and target overlap by four pixels. Copying from left to right in place would read
    // pixels already overwritten and spread pixel 0 along the row.
    BitBlt(d.dc, 1, 0, 5, 1, d.dc, 0, 0, SRCCOPY);
    // Dividing by 8 compares the five stored bits of red and ignores the low bits that 5-6-5 fills
    // in on reading. At x = 2 both sides give 40 / 8 = 5.
    for (int x = 1; x < 6; ++x) EXPECT_EQ(GetRValue(d.At(x, 0)) / 8, (x - 1) * 40 / 8) << x;
}

TEST(GdiBitmaps, SetDIBitsToDeviceReadsBottomUpRows) {
    struct {
        BITMAPINFOHEADER h;
        DWORD px[2 * 2];
    } dib{};
    dib.h.biSize = sizeof(BITMAPINFOHEADER);
    dib.h.biWidth = 2;
    dib.h.biHeight = 2;
    dib.h.biPlanes = 1;
    dib.h.biBitCount = 32;
    // A 32-bit DIB pixel holds red in bits 16 to 23, the reverse of a COLORREF, where red is the
    // low byte.
    dib.px[0] = 0xFF0000; // bottom-left red
    dib.px[3] = 0x0000FF; // top-right blue
    Dib d(4, 4);
    // The answer is the number of rows copied. With the target corner at (1, 1), the first pixel
    // in memory, bottom-left, lands on (1, 2) and the last, top-right, on (2, 1).
    EXPECT_EQ(SetDIBitsToDevice(d.dc, 1, 1, 2, 2, 0, 0, 0, 2, dib.px, reinterpret_cast<BITMAPINFO*>(&dib),
                                DIB_RGB_COLORS),
              2);
    EXPECT_EQ(d.At(1, 2), kRed);
    EXPECT_EQ(d.At(2, 1), kBlue);
    EXPECT_EQ(d.At(0, 0), kWhite);
}

TEST(GdiShapes, PatBltAndRoundRect) {
    Dib d(10, 10);
    SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(PatBlt(d.dc, 8, 8, -4, -4, PATCOPY)); // reaches back from (8, 8), which stays inside
    // Columns and rows 5 to 8 are filled, 4 by 4 pixels. The starting point belongs to the area
    // and the far end (4, 4) does not.
    EXPECT_EQ(d.Where(kBlack).size(), 16u);
    EXPECT_EQ(d.At(8, 8), kBlack);
    EXPECT_EQ(d.At(4, 4), kWhite);
    // Inverting the whole surface swaps black and white: the filled square turns white and its
    // surroundings black.
    PatBlt(d.dc, 0, 0, 10, 10, DSTINVERT);
    EXPECT_EQ(d.At(5, 5), kWhite);
    EXPECT_EQ(d.At(0, 0), kBlack);
    Dib r(20, 20);
    SelectObject(r.dc, GetStockObject(NULL_BRUSH));
    RoundRect(r.dc, 0, 0, 20, 20, 8, 8);
    EXPECT_EQ(r.At(0, 0), kWhite); // rounded corner
    EXPECT_EQ(r.At(10, 0), kBlack);
    // The right edge is exclusive here too, so the outline's last column is 19.
    EXPECT_EQ(r.At(19, 10), kBlack);
    EXPECT_EQ(r.At(10, 10), kWhite);
}

} // namespace
