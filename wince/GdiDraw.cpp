// Lines, shapes and fills. One-pixel pens go through our own line routine,
// which follows the platform's rules (the end point is left out, and ties
// between two pixels fall the way the platform's octant bias puts them);
// cairo, with antialiasing off, only works out which pixels a filled shape or a
// wide pen covers, and we paint those with the brush or pen ourselves, so every
// surface format and raster operation goes through one path.
#include "wince/GdiInternal.h"

#include "wince/Kernel.h"
#include "wince/LazyLibrary.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace gdi {

namespace {

// cairo is loaded when a shape first needs it.
#define WINCE_CAIRO_CALLS(X)                                                                                        \
    X(cairo_arc) X(cairo_close_path) X(cairo_create) X(cairo_destroy) X(cairo_fill)                                 \
    X(cairo_image_surface_create) X(cairo_image_surface_get_data) X(cairo_image_surface_get_stride)                 \
    X(cairo_line_to) X(cairo_move_to) X(cairo_new_sub_path) X(cairo_rectangle) X(cairo_restore)                     \
    X(cairo_save) X(cairo_scale) X(cairo_set_antialias) X(cairo_set_fill_rule) X(cairo_set_line_cap)                \
    X(cairo_set_line_join) X(cairo_set_line_width) X(cairo_stroke) X(cairo_surface_destroy)                         \
    X(cairo_surface_flush) X(cairo_surface_status) X(cairo_translate)
// A cairo function has to be in the list above before the code below can call it through Cairo().
// FillCovered takes a null Cairo() to mean the library could not be had and leaves the shape
// unpainted.
WINCE_LAZY_CALLS(CairoCalls, Cairo, "libcairo.so.2", WINCE_CAIRO_CALLS)

// The platform's dash for one-pixel pens: 18 pixels drawn, 6 left.
constexpr int kDashOn = 18, kDashPeriod = 24;

// The clip is half-open, so its right column and bottom row are outside. R2_COPYPEN needs no
// destination value and skips the read.
inline void PlotLinePixel(const Target& t, int x, int y, DWORD pixel, int rop2, DWORD mask) {
    if (x < t.clip.left || x >= t.clip.right || y < t.clip.top || y >= t.clip.bottom) return;
    DWORD v = rop2 == R2_COPYPEN ? pixel : ApplyRop2(rop2, pixel, ReadPixelValue(t, x, y), mask);
    WritePixelValue(t, x, y, v);
}

// Surface y grows downwards, so octant 1 is right and down with x the longer axis. Exact diagonals
// land in the y-major octants 2, 3, 6 and 7. Of the straight directions, right gives 8, left 5,
// down 3 and up 7.
int Octant(int dx, int dy) {
    if (dy > 0) {
        if (dx > 0) return dx > dy ? 1 : 2;
        return -dx > dy ? 4 : 3;
    }
    if (dx < 0) return -dx > -dy ? 5 : 6;
    return dx > -dy ? 8 : 7;
}

} // namespace

// Walks one pixel at a time along the longer axis and lets an error term decide when to step the
// shorter one. dashPhase belongs to the caller, so a dash pattern can run on from one line to the
// next.
void DrawThinLine(const Target& t, POINT a, POINT b, DWORD pixel, int rop2, int style, DWORD bkPixel,
                  bool opaqueGaps, int& dashPhase) {
    long long dx = (long long)b.x - a.x, dy = (long long)b.y - a.y;
    long long adx = std::llabs(dx), ady = std::llabs(dy);
    if (adx == 0 && ady == 0) return;
    // Nothing to do when the whole line misses the clip.
    if (std::max(a.x, b.x) < t.clip.left || std::min(a.x, b.x) >= t.clip.right ||
        std::max(a.y, b.y) < t.clip.top || std::min(a.y, b.y) >= t.clip.bottom)
        return;
    // This limit also makes the casts to int for Octant lossless, and it bounds the loop, which
    // walks the pixels outside the clip too.
    if (adx > (1 << 24) || ady > (1 << 24)) return; // far beyond any surface
    DWORD mask = PixelMask(t.format);
    int oct = Octant((int)dx, (int)dy);
    // Octants 3, 5, 6 and 8 step on a tie; the others wait one pixel.
    int bias = (oct == 3 || oct == 5 || oct == 6 || oct == 8) ? 1 : 0;
    bool xMajor = oct == 1 || oct == 4 || oct == 5 || oct == 8;
    int xInc = dx >= 0 ? 1 : -1, yInc = dy >= 0 ? 1 : -1;
    long long major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    // From (0,0) to (5,2), err starts at -1, add1 is -6 and add2 is 4, which plots (0,0), (1,0),
    // (2,1), (3,1) and (4,2). An err of exactly 0 is a tie: (0,0) to (2,1) is octant 1 and stays
    // on row 0 for its second pixel, while (0,0) to (2,-1) is octant 8 and steps to row -1.
    long long err = 2 * minor - major, add1 = 2 * minor - 2 * major, add2 = 2 * minor;
    int x = a.x, y = a.y;
    // Running to major and not through it is what leaves out the end point.
    for (long long i = 0; i < major; ++i) {
        bool on = style != PS_DASH || (dashPhase % kDashPeriod) < kDashOn;
        if (on)
            PlotLinePixel(t, x, y, pixel, rop2, mask);
        else if (opaqueGaps)
            PlotLinePixel(t, x, y, bkPixel, R2_COPYPEN, mask);
        // The phase moves on for clipped pixels as well, so a line cut by the clip keeps its
        // dashes where they would be if it were whole.
        if (style == PS_DASH) dashPhase = (dashPhase + 1) % kDashPeriod;
        if (err + bias > 0) {
            if (xMajor)
                y += yInc;
            else
                x += xInc;
            err += add1;
        } else {
            err += add2;
        }
        if (xMajor)
            x += xInc;
        else
            y += yInc;
    }
}

namespace {

// What a DC's pen paints with on one target.
struct PaintPen {
    // Stays true when ResolvePen finds no pen or a PS_NULL one; the other fields mean nothing
    // then.
    bool null = true;
    int width = 1;
    int style = PS_SOLID;
    DWORD pixel = 0;
    DWORD bkPixel = 0;
    bool opaqueGaps = false;
};

// Colours are converted to the pixel format of this target, so the result must not be reused for a
// target of another format. A width of 0 or less becomes 1.
PaintPen ResolvePen(DC* dc, const Target& t) {
    PaintPen p;
    Pen* pen = ToObjectOf<Pen>(dc->state.pen, Kind::Pen);
    if (!pen || pen->style == PS_NULL) return p;
    p.null = false;
    p.width = std::max(1, pen->width);
    p.style = pen->style;
    p.pixel = ColorToPixel(t.format, pen->color);
    p.bkPixel = ColorToPixel(t.format, dc->state.bkColor);
    p.opaqueGaps = dc->state.bkMode == OPAQUE;
    return p;
}

// Paints, with the brush, every pixel whose centre the cairo path covers.
// With `stroke`, the path's outline at the width the path function set.
template <class PathFn>
void FillCovered(const Target& t, RECT bounds, cairo_fill_rule_t rule, PathFn&& path, const PaintBrush& b,
                 int rop2, bool stroke = false) {
    // The brush is tested first, so a null brush does not cause the library to be loaded.
    if (b.null || !Cairo()) return;
    RECT r;
    // The mask covers only the part of bounds inside the clip, which keeps it small for huge
    // shapes. Whatever the path covers outside bounds is lost, so callers must pass a box that is
    // large enough.
    if (!IntersectRect(&r, &bounds, &t.clip)) return;
    int w = r.right - r.left, h = r.bottom - r.top;
    cairo_surface_t* m = Cairo()->cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    // cairo hands back a surface object even when creation fails, so the failed one is destroyed
    // too.
    if (Cairo()->cairo_surface_status(m) != CAIRO_STATUS_SUCCESS) {
        Cairo()->cairo_surface_destroy(m);
        return;
    }
    cairo_t* cr = Cairo()->cairo_create(m);
    Cairo()->cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Lets the path functions work in surface coordinates although the mask starts at r's corner.
    Cairo()->cairo_translate(cr, -r.left, -r.top);
    path(cr);
    Cairo()->cairo_set_fill_rule(cr, rule);
    if (stroke)
        Cairo()->cairo_stroke(cr);
    else
        Cairo()->cairo_fill(cr);
    Cairo()->cairo_destroy(cr);
    // cairo may hold back drawing until a flush, so the bytes must not be read before it.
    Cairo()->cairo_surface_flush(m);
    const unsigned char* data = Cairo()->cairo_image_surface_get_data(m);
    // Rows can be padded, so the step from row to row is the stride and not w.
    int stride = Cairo()->cairo_image_surface_get_stride(m);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + (size_t)y * stride;
        int x = 0;
        while (x < w) {
            while (x < w && row[x] < 128) ++x;
            // Each run of covered pixels becomes one half-open span: mask bytes 0, 255, 255, 0
            // give s = 1 and x = 3, which paints r.left + 1 and r.left + 2.
            int s = x;
            while (x < w && row[x] >= 128) ++x;
            if (x > s) FillSpan(t, r.top + y, r.left + s, r.left + x, b, rop2);
        }
    }
    Cairo()->cairo_surface_destroy(m);
}

// A polygon of whole-pixel points that lies inside the box it is drawn in, filled with the brush without
// cairo: the rows and spans are those of cairo's rasteriser without antialiasing (each edge met a little
// below the row's top, a span from the floor of one crossing to the floor of the next, a gap of one
// pixel between two spans filled), so the arrows and triangles nearly every window draws keep their
// pixels while the library stays unloaded. Coordinates are in 256ths of a pixel, as cairo's are.
struct MonoEdge {
    int64_t x, rem;      // where the edge meets the row: x + rem / dy, kept with the remainder below 0
    // dy stays 0 for a vertical edge, which tells the row loop to leave x alone.
    int64_t stepX, stepRem, dy;
    // rows counts down to 0, when the edge is dropped. dir is 1 for an edge that ran down in the
    // polygon and -1 for one that ran up. top is a row counted from the box.
    int rows, dir, top;
};

// Plain division rounds towards zero, which would put -1 / 256 in pixel 0; this gives -1. b must
// not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int Pixel(int64_t fixed) { return int(FloorDiv(fixed, 256)); }

// Points and box are in surface coordinates, and the last point joins back to the first. Polygon
// calls this only when the whole box lies inside the clip. Polygons with only horizontal and
// vertical edges are filled row by row from their sides; the rest go through a list of edges
// stepped down the rows.
void FillPolygonWithoutCairo(const Target& t, RECT box, const std::vector<POINT>& pts, bool winding,
                             const PaintBrush& b, int rop2) {
    if (b.null) return;
    const int h = box.bottom - box.top, w = box.right - box.left;
    const size_t n = pts.size();
    bool rectilinear = true;
    for (size_t i = 0; i < n && rectilinear; ++i)
        rectilinear = pts[i].x == pts[(i + 1) % n].x || pts[i].y == pts[(i + 1) % n].y;
    if (rectilinear) {
        // cairo fills such a polygon as the boxes it is made of: a pixel is painted when the polygon winds
        // round its whole square.
        struct Side {
            int x, dir;
        };
        std::vector<Side> sides;
        for (int y = 0; y < h; ++y) {
            sides.clear();
            for (size_t i = 0; i < n; ++i) {
                const POINT& a = pts[i];
                const POINT& c = pts[(i + 1) % n];
                // Only vertical sides change the winding along a row; horizontal and zero-length
                // ones are passed over.
                if (a.x != c.x || a.y == c.y) continue;
                const int y0 = int(std::min(a.y, c.y) - box.top), y1 = int(std::max(a.y, c.y) - box.top);
                // The bottom row is left out, so where one side ends and another starts at the
                // same height, just one of them counts.
                if (y0 <= y && y < y1) sides.push_back(Side{int(a.x - box.left), c.y > a.y ? 1 : -1});
            }
            // The order of sides at the same x does not matter, because the span between them is
            // empty.
            std::sort(sides.begin(), sides.end(), [](const Side& l, const Side& r) { return l.x < r.x; });
            int wind = 0;
            for (size_t i = 0; i + 1 <= sides.size(); ++i) {
                // For corners (0,0), (4,0), (4,3), (0,3) the sides in a row are x = 0 with dir -1
                // and x = 4 with dir 1. The winding goes to -1, which paints columns 0 to 3, then
                // back to 0. Column 4 is left to the outline.
                wind += sides[i].dir;
                const bool inside = winding ? wind != 0 : (wind & 1) != 0;
                const int x0 = std::max(sides[i].x, 0);
                // After the last side the winding of a closed polygon is back to 0, so the stretch
                // up to w is not painted.
                const int x1 = i + 1 < sides.size() ? std::min(sides[i + 1].x, w) : w;
                if (inside && x1 > x0) FillSpan(t, box.top + y, box.left + x0, box.left + x1, b, rop2);
            }
        }
        return;
    }
    std::vector<MonoEdge> edges;
    for (size_t i = 0; i < n; ++i) {
        // cairo's samples fall half a pixel less one 256th to the right of the pixels' left edges.
        const POINT& next = pts[(i + 1) % n];
        int64_t ax = int64_t(pts[i].x - box.left) * 256 + 127, ay = int64_t(pts[i].y - box.top) * 256;
        int64_t bx = int64_t(next.x - box.left) * 256 + 127, by = int64_t(next.y - box.top) * 256;
        // A horizontal edge crosses no row's sampling height.
        if (ay == by) continue;
        int dir = 1;
        // Edges are turned to run downwards for the stepping below; dir keeps the original
        // direction for the winding rule.
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            dir = -1;
        }
        const int top = std::max(Pixel(ay), 0), bottom = std::min(Pixel(by), h);
        if (bottom <= top) continue;
        MonoEdge e{};
        e.rows = bottom - top;
        e.dir = dir;
        e.top = top;
        const int64_t dx = bx - ax, dy = by - ay;
        if (dx == 0) {
            e.x = ax;
        } else {
            // Going down one row moves x by dx * 256 / dy, kept as a whole part and a remainder so
            // that no rounding error builds up. An edge from (0,0) to (1,3) in the box has dx =
            // 256 and dy = 768, so stepX is 85 and stepRem 256.
            e.dy = dy;
            e.stepX = FloorDiv(dx * 256, dy);
            e.stepRem = dx * 256 - e.stepX * dy;
            // The first crossing is taken 127/256 below the top of the row. In the same example
            // along is 32512, so x is 42 + 127 = 169 with remainder 256.
            const int64_t along = (int64_t(top) * 256 + 127 - ay) * dx;
            e.x = FloorDiv(along, dy) + ax;
            e.rem = along - FloorDiv(along, dy) * dy;
        }
        // Holding the remainder between -dy and -1 turns the carry test in the row loop into a
        // comparison with 0. The example starts at 256 - 768 = -512.
        e.rem -= e.dy;
        edges.push_back(e);
    }
    // A stable sort keeps edges that start on the same row in polygon order, on which the order of
    // edges meeting at one place depends.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const MonoEdge& a, const MonoEdge& c) { return a.top < c.top; });
    // With the winding rule any nonzero count is inside; otherwise only the lowest bit matters.
    // The count is unsigned, so adding -1 wraps round and adding 1 brings it back.
    const unsigned mask = winding ? ~0u : 1u;
    // Holds pointers into edges, so edges must not grow or be reordered from here on.
    std::vector<MonoEdge*> active;
    size_t next = 0;
    for (int y = 0; y < h; ++y) {
        while (next < edges.size() && edges[next].top == y) active.push_back(&edges[next++]);
        // Kept in order of where they meet the row; edges met at the same place keep their order.
        for (size_t i = 1; i < active.size(); ++i)
            for (size_t j = i; j > 0 && active[j]->x < active[j - 1]->x; --j)
                std::swap(active[j], active[j - 1]);
        // INT_MIN means that no span is open.
        int start = INT_MIN;
        unsigned wind = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            const int end = Pixel(active[i]->x);
            wind += unsigned(active[i]->dir);
            if ((wind & mask) == 0) {
                // The span is closed only if the next crossing lies more than one pixel on.
                // Crossings at pixels 2, 5, 6 and 9 under the even-odd rule paint 2 to 8 in one
                // span, because the gap at 5 is a single pixel. With 7 in place of 6 they would
                // paint 2 to 4 and 7 to 8.
                const int following = i + 1 < active.size() ? Pixel(active[i + 1]->x) : INT_MAX;
                if (following > end + 1) {
                    const int x0 = std::max(start, 0), x1 = std::min(end, w);
                    if (x1 > x0) FillSpan(t, box.top + y, box.left + x0, box.left + x1, b, rop2);
                    start = INT_MIN;
                }
            } else if (start == INT_MIN) {
                start = end;
            }
        }
        // Edges that go on are moved down in place, which keeps their order, so the sort on the
        // next row has little to do.
        size_t kept = 0;
        for (MonoEdge* e : active) {
            // Counted down after the row is painted, so an edge takes part in exactly the number
            // of rows it was given.
            if (--e->rows == 0) continue;
            if (e->dy) {
                e->x += e->stepX;
                e->rem += e->stepRem;
                // One carry is enough, since the remainder was below 0 and stepRem is below dy. In
                // the example above x goes 169, 254, then 339 plus a carry, 340, which moves the
                // third row to pixel 1.
                if (e->rem >= 0) {
                    ++e->x;
                    e->rem -= e->dy;
                }
            }
            active[kept++] = e;
        }
        active.resize(kept);
    }
}

// Paints what a wide pen covers along the points (surface coordinates).
void StrokeWide(const Target& t, const POINT* pts, int n, bool closed, const PaintPen& pen, int rop2) {
    if (n < 1) return;
    long minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    for (int i = 1; i < n; ++i) {
        minx = std::min<long>(minx, pts[i].x);
        maxx = std::max<long>(maxx, pts[i].x);
        miny = std::min<long>(miny, pts[i].y);
        maxy = std::max<long>(maxy, pts[i].y);
    }
    // Room for the round caps and joins: a width of 5 reaches 2.5 pixels from the points and gets
    // a pad of 4.
    int pad = pen.width / 2 + 2;
    // The limits of 1 << 28 keep the padded box within a LONG when the points are extreme.
    // FillCovered then cuts it to the clip.
    RECT bounds{(LONG)std::max<long>(minx - pad, -(1 << 28)), (LONG)std::max<long>(miny - pad, -(1 << 28)),
                (LONG)std::min<long>(maxx + pad + 1, 1 << 28), (LONG)std::min<long>(maxy + pad + 1, 1 << 28)};
    PaintBrush b;
    b.null = false;
    b.pixel = pen.pixel;
    FillCovered(
        t, bounds, CAIRO_FILL_RULE_WINDING,
        [&](cairo_t* cr) {
            Cairo()->cairo_set_line_width(cr, pen.width);
            Cairo()->cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            Cairo()->cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            // The half pixel puts the middle of the pen on the centre of the pixel that the point
            // names.
            Cairo()->cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
            for (int i = 1; i < n; ++i) Cairo()->cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
            if (closed) Cairo()->cairo_close_path(cr);
            // A line back to the same spot gives cairo a segment of no length, which round caps
            // turn into a dot.
            if (n == 1) Cairo()->cairo_line_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
        },
        b, rop2, true);
}

// Each thin line leaves out its end point and the next one starts there, so a shared corner is
// painted once, which matters for raster operations that read the destination. The last point of
// an open run stays unpainted.
void StrokePoints(DC* dc, const Target& t, const POINT* pts, int n, bool closed) {
    PaintPen pen = ResolvePen(dc, t);
    if (pen.null || n < 2) return;
    if (pen.width > 1) {
        StrokeWide(t, pts, n, closed, pen, dc->state.rop2);
        return;
    }
    // The dash pattern starts afresh with each call and then runs on round the corners.
    int phase = 0;
    for (int i = 0; i + 1 < n; ++i)
        DrawThinLine(t, pts[i], pts[i + 1], pen.pixel, dc->state.rop2, pen.style, pen.bkPixel, pen.opaqueGaps,
                     phase);
    if (closed && (pts[n - 1].x != pts[0].x || pts[n - 1].y != pts[0].y))
        DrawThinLine(t, pts[n - 1], pts[0], pen.pixel, dc->state.rop2, pen.style, pen.bkPixel, pen.opaqueGaps,
                     phase);
}

// There are two ways to fail: a bad handle leaves dc null and sets the error, while a DC without a
// target leaves dc set. Line and shape calls return TRUE in the second case; the pixel calls,
// FillRect and PatBlt report failure in both.
bool Begin(HDC h, DC*& dc, Target& t) {
    dc = ToDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return GetTarget(dc, t);
}

// Works on a copy, so the caller's points keep their logical coordinates.
std::vector<POINT> ToDevice(const Target& t, const POINT* pts, int n) {
    std::vector<POINT> out((size_t)n);
    for (int i = 0; i < n; ++i) out[(size_t)i] = POINT{pts[i].x + t.origin.x, pts[i].y + t.origin.y};
    return out;
}

// Lets callers give the corners in any order: (10, 8, 2, 3) becomes left 2, top 3, right 10,
// bottom 8.
RECT Ordered(int l, int tp, int r, int b) { return RECT{std::min(l, r), std::min(tp, b), std::max(l, r), std::max(tp, b)}; }

// A closed figure (ellipse or rounded rectangle) in the box: the brush fills
// the inside and the pen paints a ring of its width just inside the box.
template <class ShapeFn>
void DrawFigure(DC* dc, const Target& t, RECT box, ShapeFn&& shape) {
    // shape adds its outline, drawn in from the box by the given inset, to the current path. It is
    // used once for the inside and twice for the ring.
    PaintPen pen = ResolvePen(dc, t);
    PaintBrush brush = ResolveBrush(dc, t, dc->state.brush);
    // Without a pen the figure loses its right and bottom pixel, as on the platform.
    if (pen.null) {
        box.right -= 1;
        box.bottom -= 1;
    }
    if (box.right <= box.left || box.bottom <= box.top) return;
    // The brush stops where the pen's ring begins, so a raster operation that reads the
    // destination does not mix both into the same pixels.
    double inset = pen.null ? 0.0 : pen.width;
    FillCovered(
        t, box, CAIRO_FILL_RULE_WINDING, [&](cairo_t* cr) { shape(cr, box, inset); }, brush, dc->state.rop2);
    if (pen.null) return;
    // Under the even-odd rule the inner outline cuts a hole in the outer one. When the pen is too
    // wide for the box, the inner call adds nothing and the pen fills the whole figure.
    PaintBrush pb;
    pb.null = false;
    pb.pixel = pen.pixel;
    FillCovered(
        t, box, CAIRO_FILL_RULE_EVEN_ODD,
        [&](cairo_t* cr) {
            shape(cr, box, 0.0);
            shape(cr, box, inset);
        },
        pb, dc->state.rop2);
}

// A box 10 by 6 with inset 1 gives radii 4 and 2 about its centre. Nothing is added to the path
// once the inset uses up either radius.
void EllipsePath(cairo_t* cr, RECT box, double inset) {
    double rx = (box.right - box.left) / 2.0 - inset, ry = (box.bottom - box.top) / 2.0 - inset;
    if (rx <= 0 || ry <= 0) return;
    Cairo()->cairo_save(cr);
    Cairo()->cairo_translate(cr, (box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0);
    Cairo()->cairo_scale(cr, rx, ry);
    // Without a new sub-path, cairo would join the arc by a line to the figure already in the
    // path, which would spoil the ring.
    Cairo()->cairo_new_sub_path(cr);
    Cairo()->cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    Cairo()->cairo_close_path(cr);
    // Only the matrix goes back; the path keeps the points as they were placed.
    Cairo()->cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, RECT box, double inset, double ew, double eh) {
    double l = box.left + inset, tp = box.top + inset, r = box.right - inset, b = box.bottom - inset;
    if (r <= l || b <= tp) return;
    // The radii shrink with the inset so the ring keeps its width round the corners: a corner
    // width of 20 with inset 3 gives 7. Half the side is the upper limit, so opposite corners can
    // meet but not overlap.
    double rx = std::min(std::max(ew / 2.0 - inset, 0.0), (r - l) / 2.0);
    double ry = std::min(std::max(eh / 2.0 - inset, 0.0), (b - tp) / 2.0);
    Cairo()->cairo_new_sub_path(cr);
    // Square corners must take this way out, because scaling by 0 would put the cairo context into
    // an error state.
    if (rx <= 0 || ry <= 0) {
        Cairo()->cairo_rectangle(cr, l, tp, r - l, b - tp);
        return;
    }
    auto corner = [&](double cx, double cy, double a0, double a1) {
        Cairo()->cairo_save(cr);
        Cairo()->cairo_translate(cr, cx, cy);
        Cairo()->cairo_scale(cr, rx, ry);
        Cairo()->cairo_arc(cr, 0, 0, 1, a0, a1);
        Cairo()->cairo_restore(cr);
    };
    // The corners go clockwise from the top right. cairo_arc draws a line from the current point
    // to the start of its arc, and those lines are the straight sides, so the order must stay.
    corner(r - rx, tp + ry, -M_PI / 2, 0);
    corner(r - rx, b - ry, 0, M_PI / 2);
    corner(l + rx, b - ry, M_PI / 2, M_PI);
    corner(l + rx, tp + ry, M_PI, 3 * M_PI / 2);
    Cairo()->cairo_close_path(cr);
}

} // namespace
} // namespace gdi

using namespace gdi;

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return CLR_INVALID;
    int sx = x + t.origin.x, sy = y + t.origin.y;
    if (sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom) return CLR_INVALID;
    // The top byte of the colour is dropped. The pixel is written directly, without the DC's
    // raster operation.
    DWORD v = ColorToPixel(t.format, color & 0xFFFFFF);
    WritePixelValue(t, sx, sy, v);
    // Returns the colour as the surface format holds it, which can differ from the one asked for
    // when the format has fewer bits.
    return PixelToColor(t.format, v);
}

COLORREF GetPixel(HDC h, int x, int y) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return CLR_INVALID;
    int sx = x + t.origin.x, sy = y + t.origin.y;
    if (sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom) return CLR_INVALID;
    return PixelToColor(t.format, ReadPixelValue(t, sx, sy));
}

// Needs no target, so it does not go through Begin. The position is kept in logical coordinates,
// and LineTo adds the origin when it draws.
BOOL MoveToEx(HDC h, int x, int y, LPPOINT previous) {
    DC* dc = ToDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (previous) *previous = dc->state.current;
    dc->state.current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return dc ? TRUE : FALSE;
    POINT pts[2] = {dc->state.current, POINT{x, y}};
    std::vector<POINT> d = ToDevice(t, pts, 2);
    StrokePoints(dc, t, d.data(), 2, false);
    dc->state.current = POINT{x, y};
    return TRUE;
}

// Neither reads nor moves the DC's current position.
BOOL Polyline(HDC h, const POINT* points, int count) {
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return dc ? TRUE : FALSE;
    std::vector<POINT> d = ToDevice(t, points, count);
    StrokePoints(dc, t, d.data(), count, false);
    return TRUE;
}

BOOL Polygon(HDC h, const POINT* points, int count) {
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return dc ? TRUE : FALSE;
    std::vector<POINT> d = ToDevice(t, points, count);
    long minx = d[0].x, maxx = d[0].x, miny = d[0].y, maxy = d[0].y;
    for (const POINT& p : d) {
        minx = std::min<long>(minx, p.x);
        maxx = std::max<long>(maxx, p.x);
        miny = std::min<long>(miny, p.y);
        maxy = std::max<long>(maxy, p.y);
    }
    // The points are inclusive but a RECT is not, hence the extra column and row.
    RECT bounds{(LONG)minx, (LONG)miny, (LONG)maxx + 1, (LONG)maxy + 1};
    PaintBrush brush = ResolveBrush(dc, t, dc->state.brush);
    RECT inside;
    // Holds only if the clip cuts nothing off the bounds; otherwise the fill goes through
    // FillCovered below.
    if (IntersectRect(&inside, &bounds, &t.clip) && EqualRect(&inside, &bounds)) {
        // A polygon cut by the clip is left to cairo, whose rows then differ from its own uncut ones.
        FillPolygonWithoutCairo(t, bounds, d, dc->state.polyFillMode == WINDING, brush, dc->state.rop2);
        // The outline comes after the fill, so the pen ends up over the brush along the edges.
        StrokePoints(dc, t, d.data(), count, true);
        return TRUE;
    }
    cairo_fill_rule_t rule = dc->state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
    FillCovered(
        t, bounds, rule,
        [&](cairo_t* cr) {
            Cairo()->cairo_move_to(cr, d[0].x, d[0].y);
            for (size_t i = 1; i < d.size(); ++i) Cairo()->cairo_line_to(cr, d[i].x, d[i].y);
            Cairo()->cairo_close_path(cr);
        },
        brush, dc->state.rop2);
    StrokePoints(dc, t, d.data(), count, true);
    return TRUE;
}

BOOL Rectangle(HDC h, int l, int tp, int r, int b) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return dc ? TRUE : FALSE;
    RECT box = Ordered(l, tp, r, b);
    OffsetRect(&box, t.origin.x, t.origin.y);
    PaintPen pen = ResolvePen(dc, t);
    PaintBrush brush = ResolveBrush(dc, t, dc->state.brush);
    int rop2 = dc->state.rop2;
    if (pen.null) {
        // The platform leaves out the right column and bottom row without a pen.
        RECT in{box.left, box.top, box.right - 1, box.bottom - 1};
        FillRectDevice(t, in, brush, rop2);
        return TRUE;
    }
    if (box.right - box.left < 1 || box.bottom - box.top < 1) return TRUE;
    if (pen.width == 1 && pen.style == PS_DASH) {
        // One pixel is left free on each side for the dashed outline, whose corners lie on the
        // last column and row inside the box.
        RECT in{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
        FillRectDevice(t, in, brush, rop2);
        POINT pts[4] = {{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1},
                        {box.left, box.bottom - 1}};
        StrokePoints(dc, t, pts, 4, true);
        return TRUE;
    }
    // The outline is centred on the edges of the box [left, right - 1] x [top, bottom - 1].
    int half = pen.width / 2;
    RECT outer{box.left - half, box.top - half, box.right - 1 + (pen.width - half),
               box.bottom - 1 + (pen.width - half)};
    RECT inner{outer.left + pen.width, outer.top + pen.width, outer.right - pen.width, outer.bottom - pen.width};
    if (inner.left < inner.right && inner.top < inner.bottom) FillRectDevice(t, inner, brush, rop2);
    PaintBrush pb;
    pb.null = false;
    pb.pixel = pen.pixel;
    // With no inside left the strips below would overlap, so the pen paints one solid block.
    if (inner.left >= inner.right || inner.top >= inner.bottom) {
        FillRectDevice(t, outer, pb, rop2);
        return TRUE;
    }
    // The top and bottom strips take the corners and the side strips only the rows between, so no
    // pixel is painted twice under a raster operation that reads the destination.
    FillRectDevice(t, RECT{outer.left, outer.top, outer.right, inner.top}, pb, rop2);
    FillRectDevice(t, RECT{outer.left, inner.bottom, outer.right, outer.bottom}, pb, rop2);
    FillRectDevice(t, RECT{outer.left, inner.top, inner.left, inner.bottom}, pb, rop2);
    FillRectDevice(t, RECT{inner.right, inner.top, outer.right, inner.bottom}, pb, rop2);
    return TRUE;
}

BOOL Ellipse(HDC h, int l, int tp, int r, int b) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return dc ? TRUE : FALSE;
    RECT box = Ordered(l, tp, r, b);
    OffsetRect(&box, t.origin.x, t.origin.y);
    DrawFigure(dc, t, box, EllipsePath);
    return TRUE;
}

BOOL RoundRect(HDC h, int l, int tp, int r, int b, int ew, int eh) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return dc ? TRUE : FALSE;
    RECT box = Ordered(l, tp, r, b);
    OffsetRect(&box, t.origin.x, t.origin.y);
    // A negative corner size counts as its absolute value. Both are full widths and heights, which
    // RoundRectPath halves into radii.
    double w = std::abs(ew), hh = std::abs(eh);
    DrawFigure(dc, t, box, [w, hh](cairo_t* cr, RECT bx, double inset) { RoundRectPath(cr, bx, inset, w, hh); });
    return TRUE;
}

// Paints with the brush passed in, not the one selected in the DC, and copies it whatever the DC's
// raster operation is.
int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
    DC* dc;
    Target t;
    if (!rect) return 0;
    if (!Begin(h, dc, t)) return 0;
    if (!ToObjectOf<Brush>(brush, Kind::Brush)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    RECT r = *rect;
    OffsetRect(&r, t.origin.x, t.origin.y);
    FillRectDevice(t, r, ResolveBrush(dc, t, brush), R2_COPYPEN);
    return 1;
}

BOOL PatBlt(HDC h, int x, int y, int w, int hgt, DWORD rop) {
    DC* dc;
    Target t;
    if (!Begin(h, dc, t)) return FALSE;
    // With x = 10 and w = -3 this gives x = 8 and w = 3, which covers columns 8, 9 and 10.
    if (w < 0) { // as for blits: the point stays inside
        x += w + 1;
        w = -w;
    }
    if (hgt < 0) {
        y += hgt + 1;
        hgt = -hgt;
    }
    RECT r{x + t.origin.x, y + t.origin.y, x + t.origin.x + w, y + t.origin.y + hgt};
    RECT c;
    if (!IntersectRect(&c, &r, &t.clip)) return TRUE;
    // Bits 16 to 23 of the code hold the raster operation's truth table. 0xF0 means the result is
    // the pattern alone, so it can be a plain fill.
    BYTE op = (BYTE)(rop >> 16);
    PaintBrush brush = ResolveBrush(dc, t, dc->state.brush);
    if (op == 0xF0) {
        FillRectDevice(t, c, brush, R2_COPYPEN);
        return TRUE;
    }
    // These results depend on no input, so black or white is painted even when the brush is null.
    if (op == 0x00 || op == 0xFF) {
        PaintBrush solid;
        solid.null = false;
        solid.pixel = ColorToPixel(t.format, op ? 0xFFFFFF : 0);
        FillRectDevice(t, c, solid, R2_COPYPEN);
        return TRUE;
    }
    DWORD mask = PixelMask(t.format);
    for (int yy = c.top; yy < c.bottom; ++yy)
        for (int xx = c.left; xx < c.right; ++xx) {
            // A null brush counts as a pattern of 0, and so does the source, since this call has
            // none. The brush is asked by surface position.
            DWORD p = brush.null ? 0 : brush.At(xx, yy);
            WritePixelValue(t, xx, yy, ApplyRop3(op, p, 0, ReadPixelValue(t, xx, yy), mask));
        }
    return TRUE;
}
