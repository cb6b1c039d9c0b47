// The canvas's pixels, lines, rectangles, ellipses, polygons, Bezier curves
// and arcs, the copy between canvases and the direct access to the 5-6-5
// pixels of an offscreen canvas. Curves are flattened here, so only the
// platform's polyline and polygon calls are needed.
#include "platformlib/canvas/CanvasInternal.h"
#include "platformlib/canvas/DCanvasWin32.h"

#include "wince/Gdi.h"
#include "wince/Kernel.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// An arc never takes more points than this; a larger ellipse is flattened
// with longer steps rather than with an unbounded buffer.
constexpr double kMaxArcPoints = 1 << 16;

// A double held to the 32-bit range, truncated toward zero.
int32_t TruncateToInt(double v) {
    // NaN is the one value that differs from itself. It and the out-of-range values are settled
    // first because C++ leaves their conversion to an integer undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Takes whole turns off an angle above one turn (leaving it in (0, 2 pi]) and
// off an angle below minus one turn, without a loop that huge angles would
// never finish.
double ReduceAngle(double a) {
    if (a > kTwoPi) {
        // fmod of an exact multiple gives 0, which is lifted back to one turn: 5 pi becomes pi,
        // but 4 pi becomes 2 pi, so a full ellipse does not shrink to nothing.
        a = std::fmod(a, kTwoPi);
        if (a <= 0) a += kTwoPi;
    } else if (a < -kTwoPi) {
        // fmod keeps the sign of its first operand, so the result lies in (-2 pi, 0].
        a = std::fmod(a, kTwoPi);
    }
    return a;
}

// A point list that owns its memory (malloc, so growing can fail cleanly).
struct PointList {
    // Invariant: count <= capacity, and the block has room for capacity points, of which the first
    // count are set.
    CanvasPoint* points = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    // The arc methods return on several paths with a list on the stack; this frees the block on
    // each of them.
    ~PointList() { std::free(points); }
    bool Reserve(uint32_t n) {
        if (n <= capacity) return true;
        // The result goes to a local first: when realloc fails it returns null and leaves the old
        // block alive, and points must still name it for the destructor.
        auto* p = static_cast<CanvasPoint*>(std::realloc(points, size_t(n) * sizeof(CanvasPoint)));
        if (!p) return false;
        points = p;
        capacity = n;
        return true;
    }
    bool Append(int32_t x, int32_t y) {
        // Grows by half, but by at least five points: 0, 5, 10, 15, 22.
        if (count == capacity && !Reserve(capacity + (capacity / 2 > 5 ? capacity / 2 : 5))) return false;
        points[count++] = {x, y};
        return true;
    }
};

} // namespace

// Start and end angle of the ToPoints arcs on the scaled rectangle: counter-
// clockwise on the screen from the direction of the second point to the first.
static void CanvasAnglesFromPoints(const CanvasRect& r, CanvasPoint p, CanvasPoint q, double* startOut,
                                   double* endOut) {
    // The last pixel inside the rectangle, not the edge after it: x 10 and width 5 give 14. The
    // 64-bit sums cannot overflow for 32-bit input.
    const int64_t right = int64_t(r.x) + r.width - 1, bottom = int64_t(r.y) + r.height - 1;
    const int64_t cx = (r.x + right) / 2, cy = (r.y + bottom) / 2;
    auto clampInto = [](int64_t v, int64_t lo, int64_t hi) { return v > hi ? hi : (v < lo ? lo : v); };
    // Points outside are pulled onto the rectangle before their direction is taken. The upper
    // limit is applied last, so it wins when a zero width puts right before r.x.
    const int64_t px = clampInto(clampInto(p.x, r.x, INT64_MAX), INT64_MIN, right);
    const int64_t py = clampInto(clampInto(p.y, r.y, INT64_MAX), INT64_MIN, bottom);
    const int64_t qx = clampInto(clampInto(q.x, r.x, INT64_MAX), INT64_MIN, right);
    const int64_t qy = clampInto(clampInto(q.y, r.y, INT64_MAX), INT64_MIN, bottom);
    // The screen's y grows downward, so the difference is taken as centre minus point: a point
    // straight above the centre gets pi/2.
    double start = std::atan2(double(cy - qy), double(qx - cx));
    double end = std::atan2(double(cy - py), double(px - cx));
    // atan2 gives -pi to pi, so the end may come out below the start; one turn puts it after.
    // Equal directions become a whole ellipse rather than an empty arc.
    if (end <= start) end += kTwoPi;
    *startOut = start;
    *endOut = end;
}

// Angles given by the caller, mirrored so that the flattening (which measures
// upward) draws them clockwise on the screen.
static QelError CanvasNormalizeAngles(double s, double e, double* aOut, double* bOut) {
    // Infinity and NaN would run through the arithmetic below and leave no usable number of
    // points.
    if (!std::isfinite(s) || !std::isfinite(e)) return canvasErrInvalidParameter;
    // The two change places because mirroring makes the caller's end the lower angle. Start 0 and
    // end pi/2 give a = 3 pi/2 and b = 2 pi, the lower right quarter.
    double a = ReduceAngle(e), b = ReduceAngle(s);
    a = kTwoPi - a;
    b = kTwoPi - b;
    // Start 3 pi/2 and end pi/2 give a = 3 pi/2 and b = pi/2; the added turn makes b 5 pi/2, an
    // arc of half a turn. Equal angles stay equal and yield a single point.
    if (b < a) b += kTwoPi;
    *aOut = a;
    *bOut = b;
    return kQelOk;
}

// The points of an elliptical arc from angle a to b (a pie begins with the
// centre), about one point per pixel of arc length.
static QelError CanvasBuildArcPoints(const CanvasRect& r, double a, double b, bool pie, PointList* list) {
    // The step below divides by half this sum, so zero must not get through.
    if (int64_t(r.width) + r.height <= 0) return canvasErrInvalidParameter;
    // The one turn added by CanvasNormalizeAngles may not be enough: start 2 pi and end -2 pi
    // arrive as a = 4 pi and b = 2 pi.
    if (a > b) b += kTwoPi;
    const double rx = r.width * 0.5, ry = r.height * 0.5;
    // A width and height of 100 give a step of pi/100, so a full turn takes about 200 steps.
    double step = kPi / (rx + ry);
    // A longer arc is cut into kMaxArcPoints equal steps, which keeps the uint32_t conversion and
    // the allocation below in range.
    if ((b - a) / step > kMaxArcPoints) step = (b - a) / kMaxArcPoints;
    const double cx = (2.0 * r.x + r.width + 0.5) * 0.5, cy = (2.0 * r.y + r.height + 0.5) * 0.5;
    const double wanted = std::floor((b - a) / step) + 1 + (pie ? 2 : 0);
    if (!list->Reserve(uint32_t(wanted))) return canvasErrMemoryError;
    // The centre comes first, so that closing the polygon draws both radii: from the centre to the
    // arc's start, and from its end back to the centre.
    if (pie && !list->Append(TruncateToInt(r.x + r.width / 2), TruncateToInt(r.y + r.height / 2)))
        return canvasErrMemoryError;
    // Repeated addition of step is not exact and may run past the estimate; the slack allows for
    // that while the limit still ends the loop.
    const uint32_t limit = uint32_t(kMaxArcPoints) + 8;
    for (uint32_t n = 0; a <= b && n < limit; ++n) {
        const double angle = a > kTwoPi ? ReduceAngle(a) : a;
        if (!list->Append(TruncateToInt(std::cos(angle) * rx + cx), TruncateToInt(cy - std::sin(angle) * ry)))
            return canvasErrMemoryError;
        a += step;
    }
    return kQelOk;
}

// ---- pixels -----------------------------------------------------------------------------------

QelError DCanvasWin32::GetPixel(int32_t x, int32_t y, CanvasColor* colorOut) {
    if (!colorOut || !state) return generalErrInvalidParameter;
    const CanvasPoint p = ScalePoint({x, y});
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    // The leading :: picks the platform's function; without it the name would resolve to this
    // class's own member.
    COLORREF c = ::GetPixel(d, p.x, p.y);
    QelError r = ReleaseDC();
    // The platform answers CLR_INVALID for a pixel outside the clipping region; *colorOut is then
    // left as it was.
    if (c == CLR_INVALID) return canvasErrInvalidParameter;
    *colorOut = CanvasColorFromRef(c);
    return r;
}

QelError DCanvasWin32::GetPixelAt(const CanvasPoint* point, CanvasColor* colorOut) {
    if (!point) return generalErrInvalidParameter;
    return GetPixel(point->x, point->y, colorOut);
}

QelError DCanvasWin32::SetPixel(int32_t x, int32_t y) {
    if (!state) return generalErrInvalidParameter;
    const CanvasPoint p = ScalePoint({x, y});
    // The point is scaled already; the last argument keeps DrawPoints from scaling it a second
    // time.
    return DrawPoints(Figure::Polyline, 1, &p, true);
}

QelError DCanvasWin32::SetPixelAt(const CanvasPoint* point) {
    if (!point) return generalErrInvalidParameter;
    return SetPixel(point->x, point->y);
}

// ---- lines and rectangles ---------------------------------------------------------------------

QelError DCanvasWin32::DrawLineCoords(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const CanvasPoint a{x1, y1}, b{x2, y2};
    return DrawLine(&a, &b);
}

QelError DCanvasWin32::DrawLine(const CanvasPoint* start, const CanvasPoint* end) {
    if (!start || !end || !state) return generalErrInvalidParameter;
    const CanvasPoint a = ScalePoint(*start), b = ScalePoint(*end);
    // The platform leaves out a line's end point: lengthen the line by one
    // pixel along its longer axis so the caller's end point is drawn.
    int64_t x2 = b.x, y2 = b.y;
    // A line from (0, 0) to (5, 0) is sent to (6, 0), so pixel 5 is drawn. A line of zero length
    // grows by one in x.
    if (std::llabs(x2 - a.x) >= std::llabs(y2 - a.y)) x2 += a.x <= x2 ? 1 : -1;
    // If x2 was lengthened above, it is now strictly the longer distance and this test fails, so
    // exactly one axis grows.
    if (std::llabs(y2 - a.y) >= std::llabs(x2 - a.x)) y2 += a.y <= y2 ? 1 : -1;
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    // Cleared so that the error read after a failed call cannot be one left over from earlier
    // work.
    SetLastError(0);
    MoveToEx(d, a.x, a.y, nullptr);
    // The extra pixel may pass INT32_MAX, hence the 64-bit end point and the clamp.
    if (!LineTo(d, CanvasClamp32(x2), CanvasClamp32(y2))) e = QelLastPlatformError();
    QelError r = ReleaseDC();
    // A drawing error takes precedence over one from giving back the context.
    return e != kQelOk ? e : r;
}

QelError DCanvasWin32::FrameRect(const CanvasRect* rect, uint32_t variant) {
    if (!rect || !state) return generalErrInvalidParameter;
    if (variant) return generalErrNotImplemented;
    const CanvasRect r = ScaleRect(*rect);
    const int32_t w = r.width <= 1 ? 1 : r.width, h = r.height <= 1 ? 1 : r.height;
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    // The platform's Rectangle fills as well as outlines; the null brush leaves just the pen's
    // outline. The earlier brush goes back before the context is released.
    HGDIOBJ brush = SelectObject(d, GetStockObject(NULL_BRUSH));
    SetLastError(0);
    // The platform excludes the right and bottom edges: x 10 and width 5 are passed as 10 and 15
    // and cover 10 to 14.
    if (!Rectangle(d, r.x, r.y, CanvasClamp32(int64_t(r.x) + w), CanvasClamp32(int64_t(r.y) + h)))
        e = QelLastPlatformError();
    SelectObject(d, brush);
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

QelError DCanvasWin32::FillRect(const CanvasRect* rect, uint32_t variant) {
    if (!rect || !state) return generalErrInvalidParameter;
    if (variant) return generalErrNotImplemented;
    const CanvasRect r = ScaleRect(*rect);
    // The platform fills nothing for a rectangle without extent, so a zero or negative size is
    // raised to one pixel.
    const int32_t w = r.width <= 1 ? 1 : r.width, h = r.height <= 1 ? 1 : r.height;
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    const RECT area{r.x, r.y, CanvasClamp32(int64_t(r.x) + w), CanvasClamp32(int64_t(r.y) + h)};
    SetLastError(0);
    // The brush is passed directly, so the one selected in the context plays no part.
    if (!::FillRect(d, &area, stateBrush)) e = QelLastPlatformError();
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

QelError DCanvasWin32::DrawEllipse(const CanvasRect* rect, bool filled) {
    if (!rect || !state) return generalErrInvalidParameter;
    const CanvasRect r = ScaleRect(*rect);
    HDC d = nullptr;
    // Nothing is drawn without a device context configured from the state.
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    // A filled ellipse uses the brush already selected, and null then means there is nothing to
    // put back.
    HGDIOBJ brush = filled ? nullptr : SelectObject(d, GetStockObject(NULL_BRUSH));
    SetLastError(0);
    if (!Ellipse(d, r.x, r.y, CanvasClamp32(int64_t(r.x) + r.width), CanvasClamp32(int64_t(r.y) + r.height)))
        e = QelLastPlatformError();
    if (brush) SelectObject(d, brush);
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

QelError DCanvasWin32::FrameEllipse(const CanvasRect* rect) { return DrawEllipse(rect, false); }

QelError DCanvasWin32::FillEllipse(const CanvasRect* rect) { return DrawEllipse(rect, true); }

// ---- polygons and curves ----------------------------------------------------------------------

QelError DCanvasWin32::DrawPoints(Figure figure, uint32_t count, const CanvasPoint* points, bool scaled,
                                  bool winding) {
    if (!points || !state) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    // The platform takes the count as a signed int, so a larger one would turn negative.
    if (count > uint32_t(INT32_MAX)) return canvasErrInvalidParameter;
    HDC d = nullptr;
    // One point makes no line or polygon for the platform, so whatever the figure, it is set as a
    // pixel in the foreground colour.
    if (count == 1) {
        const CanvasPoint p = scaled ? points[0] : ScalePoint(points[0]);
        QelError e = AcquireDC(&d);
        if (e != kQelOk) return e;
        SetLastError(0);
        if (::SetPixel(d, p.x, p.y, CanvasColorRef(state->foreground)) == CLR_INVALID) e = QelLastPlatformError();
        QelError rel = ReleaseDC();
        return e != kQelOk ? e : rel;
    }
    const POINT* platform = nullptr;
    // The points are converted to the platform's type before the context is acquired, so a failed
    // allocation has nothing to release.
    POINT* copy = static_cast<POINT*>(std::malloc(size_t(count) * sizeof(POINT)));
    if (!copy) return canvasErrMemoryError;
    for (uint32_t i = 0; i < count; ++i) {
        const CanvasPoint p = scaled ? points[i] : ScalePoint(points[i]);
        copy[i] = {p.x, p.y};
    }
    platform = copy;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) {
        std::free(copy);
        return e;
    }
    SetLastError(0);
    BOOL ok;
    if (figure == Figure::Polyline) {
        ok = Polyline(d, platform, int(count));
    } else if (figure == Figure::Outline) {
        HGDIOBJ brush = SelectObject(d, GetStockObject(NULL_BRUSH));
        // Polygon joins the last point to the first by itself, which Polyline does not; framed
        // pies and chords rely on this to be closed.
        ok = Polygon(d, platform, int(count));
        SelectObject(d, brush);
    } else {
        // The fill rule holds for this polygon only: other users of the device context keep theirs.
        const int previous = SetPolyFillMode(d, winding ? WINDING : ALTERNATE);
        ok = Polygon(d, platform, int(count));
        if (previous != 0) SetPolyFillMode(d, previous);
    }
    // Read before free and ReleaseDC, which may change the platform's last error.
    if (!ok) e = QelLastPlatformError();
    std::free(copy);
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

QelError DCanvasWin32::DrawPolyline(uint32_t count, const CanvasPoint* points) {
    return DrawPoints(Figure::Polyline, count, points, false);
}

QelError DCanvasWin32::FramePolygon(uint32_t count, const CanvasPoint* points) {
    return DrawPoints(Figure::Outline, count, points, false);
}

QelError DCanvasWin32::FillPolygon(uint32_t count, const CanvasPoint* points) {
    return DrawPoints(Figure::Filled, count, points, false);
}

QelError DCanvasWin32::FillPolygonRule(uint32_t count, const CanvasPoint* points, uint8_t winding) {
    // For a five-pointed star drawn in one stroke, the alternate rule leaves the middle empty and
    // the winding rule fills it.
    return DrawPoints(Figure::Filled, count, points, false, winding != 0);
}

QelError DCanvasWin32::DrawBezier(const CanvasPoint* p0, const CanvasPoint* p1, const CanvasPoint* p2,
                                  const CanvasPoint* p3) {
    if (!p0 || !p1 || !p2 || !p3 || !state) return generalErrInvalidParameter;
    constexpr uint32_t kPoints = 20;
    CanvasPoint* points = static_cast<CanvasPoint*>(std::malloc(kPoints * sizeof(CanvasPoint)));
    if (!points) return canvasErrMemoryError;
    // Both ends are stored directly, so float rounding cannot move them.
    points[0] = *p0;
    points[kPoints - 1] = *p3;
    // Coefficients of x = ax t^3 + bx t^2 + cx t + p0->x. Control points at x 0, 10, 20 and 30
    // give cx 30, bx 0 and ax 0, so x is simply 30 t.
    const float cx = 3.0f * (float(p1->x) - float(p0->x));
    const float bx = 3.0f * (float(p2->x) - float(p1->x)) - cx;
    const float ax = (float(p3->x) - float(p0->x)) - cx - bx;
    const float cy = 3.0f * (float(p1->y) - float(p0->y));
    const float by = 3.0f * (float(p2->y) - float(p1->y)) - cy;
    const float ay = (float(p3->y) - float(p0->y)) - cy - by;
    // Half up for positive values; negative ones are truncated toward zero.
    auto round = [](float v) {
        // 2.5 becomes 3, while -2.7 becomes -2 because its remainder of -0.7 is below 0.5.
        const int32_t t = TruncateToInt(v);
        return (v - float(t)) >= 0.5f ? CanvasClamp32(int64_t(t) + 1) : t;
    };
    for (uint32_t i = 1; i < kPoints - 1; ++i) {
        const float t = float(i) * 0.05f;
        const float x = t * cx + t * t * bx + t * t * t * ax + float(p0->x);
        const float y = t * cy + t * t * by + t * t * t * ay + float(p0->y);
        points[i] = {round(x), round(y)};
    }
    // The points are still in the caller's coordinates; DrawPolyline scales them, so they must not
    // be scaled before this.
    QelError e = DrawPolyline(kPoints, points);
    std::free(points);
    return e;
}

// ---- arcs -------------------------------------------------------------------------------------

QelError DCanvasWin32::DrawArcFigure(Figure figure, bool pie, const CanvasRect* rect, double s, double e) {
    if (!rect || !state) return generalErrInvalidParameter;
    double a = 0, b = 0;
    QelError err = CanvasNormalizeAngles(s, e, &a, &b);
    if (err != kQelOk) return err;
    PointList list;
    // The points are built on the scaled rectangle, so the step follows the size actually drawn
    // and DrawPoints is told below not to scale again.
    err = CanvasBuildArcPoints(ScaleRect(*rect), a, b, pie, &list);
    if (err != kQelOk) return err;
    if (list.count == 0) return kQelOk;
    return DrawPoints(list.count == 1 ? Figure::Polyline : figure, list.count, list.points, true);
}

QelError DCanvasWin32::DrawArcToPointsFigure(Figure figure, bool pie, const CanvasRect* rect,
                                             const CanvasPoint* first, const CanvasPoint* second) {
    if (!rect || !first || !second || !state) return generalErrInvalidParameter;
    const CanvasRect r = ScaleRect(*rect);
    double a = 0, b = 0;
    // The angles run counter-clockwise from second to first, which is clockwise from first to
    // second. They are already measured upward, so they bypass CanvasNormalizeAngles.
    CanvasAnglesFromPoints(r, ScalePoint(*first), ScalePoint(*second), &a, &b);
    PointList list;
    QelError err = CanvasBuildArcPoints(r, a, b, pie, &list);
    if (err != kQelOk) return err;
    if (list.count == 0) return kQelOk;
    return DrawPoints(list.count == 1 ? Figure::Polyline : figure, list.count, list.points, true);
}

QelError DCanvasWin32::DrawArc(const CanvasRect* rect, double start, double end) {
    return DrawArcFigure(Figure::Polyline, false, rect, start, end);
}

QelError DCanvasWin32::FramePie(const CanvasRect* rect, double start, double end) {
    return DrawArcFigure(Figure::Outline, true, rect, start, end);
}

QelError DCanvasWin32::FillPie(const CanvasRect* rect, double start, double end) {
    return DrawArcFigure(Figure::Filled, true, rect, start, end);
}

QelError DCanvasWin32::DrawArcToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                       const CanvasPoint* second) {
    return DrawArcToPointsFigure(Figure::Polyline, false, rect, first, second);
}

QelError DCanvasWin32::FramePieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                        const CanvasPoint* second) {
    return DrawArcToPointsFigure(Figure::Outline, true, rect, first, second);
}

QelError DCanvasWin32::FrameChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                          const CanvasPoint* second) {
    // Without the centre point, the closing side of the polygon is the chord.
    return DrawArcToPointsFigure(Figure::Outline, false, rect, first, second);
}

QelError DCanvasWin32::FillPieToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                       const CanvasPoint* second) {
    return DrawArcToPointsFigure(Figure::Filled, true, rect, first, second);
}

QelError DCanvasWin32::FillChordToPoints(const CanvasRect* rect, const CanvasPoint* first,
                                         const CanvasPoint* second) {
    return DrawArcToPointsFigure(Figure::Filled, false, rect, first, second);
}

// ---- copies and direct pixel access -----------------------------------------------------------

QelError DCanvasWin32::CopyFromCanvas(ICanvas* source, const CanvasRect* sourceRect,
                                      const CanvasPoint* destination) {
    if (!sourceRect || !destination || !state) return generalErrInvalidParameter;
    const CanvasRect r = ScaleRect(*sourceRect);
    const CanvasPoint p = ScalePoint(*destination);
    HDC d = nullptr;
    QelError e = AcquireDC(&d);
    if (e != kQelOk) return e;
    HDC s = d;
    // A null source or this canvas itself means a copy within the context already held; just a
    // different canvas needs its own acquire and release.
    const bool other = source && source != static_cast<ICanvas*>(this);
    if (other) {
        QelError se = source->AcquireDC(&s);
        // This canvas's context is already held here and has to be given back before leaving.
        if (se != kQelOk) {
            (void)ReleaseDC();
            return se;
        }
    }
    SetLastError(0);
    if (!BitBlt(d, p.x, p.y, r.width, r.height, s, r.x, r.y, SRCCOPY)) e = QelLastPlatformError();
    if (other) (void)source->ReleaseDC();
    QelError rel = ReleaseDC();
    return e != kQelOk ? e : rel;
}

// Checks a run of pixels against the canvas and the bitmap's real size; gives
// the offset of its first pixel and the count cut at the row's end.
QelError DCanvasWin32::PixelRun(int32_t row, int32_t column, int64_t count, size_t* offsetOut,
                                int32_t* countOut) const {
    DIBSECTION section{};
    // A DIB section fills the whole structure; for another kind of bitmap GetObjectW returns a
    // smaller size, and the run is refused.
    if (GetObjectW(offscreenBitmap, sizeof(section), &section) != sizeof(section)) return generalErrInvalidParameter;
    // Two bytes per pixel. Rows are padded to four bytes, so a bitmap 5 pixels wide has 12 bytes,
    // or 6 pixels, per row; the offset has to use this and not the width.
    const int32_t rowPixels = section.dsBm.bmWidthBytes / 2;
    const int32_t bitmapHeight = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
    const int32_t width = bounds.width < rowPixels ? bounds.width : rowPixels;
    const int32_t height = bounds.height < bitmapHeight ? bounds.height : bitmapHeight;
    if (column < 0 || column >= width || row < 0 || row >= height) return graphicsErrOutOfBounds;
    // Width 100, column 90 and count 20 leave 10. The 64-bit count keeps the sum from overflowing.
    if (column + count > width) count = width - column;
    if (count < 0) return graphicsErrOutOfBounds;
    *offsetOut = size_t(column) + size_t(row) * size_t(rowPixels);
    *countOut = int32_t(count);
    return kQelOk;
}

QelError DCanvasWin32::ReadPixels(int32_t row, int32_t column, int32_t* countInOut, CanvasColor* buffer) {
    if (!IsOffscreen()) return canvasErrNotImplemented;
    if (!buffer || !countInOut || !state || !pixels) return generalErrInvalidParameter;
    size_t offset = 0;
    int32_t count = 0;
    // Row and column are used as bitmap pixels, without the canvas's scale. On an error
    // *countInOut keeps the caller's value.
    QelError e = PixelRun(row, column, *countInOut, &offset, &count);
    if (e != kQelOk) return e;
    *countInOut = count;
    const uint16_t* p = static_cast<const uint16_t*>(pixels) + offset;
    for (int32_t i = 0; i < count; ++i) buffer[i] = CanvasColorFrom565(p[i]);
    return kQelOk;
}

QelError DCanvasWin32::WritePixels(int32_t row, int32_t column, int32_t countIn, const CanvasColor* buffer) {
    if (!IsOffscreen()) return canvasErrNotImplemented;
    if (!buffer || !state || !pixels) return generalErrInvalidParameter;
    size_t offset = 0;
    int32_t count = 0;
    QelError e = PixelRun(row, column, countIn, &offset, &count);
    if (e != kQelOk) return e;
    uint16_t* p = static_cast<uint16_t*>(pixels) + offset;
    // The low bits are lost: a red of 200 is stored as 25 and read back by ReadPixels as 206.
    for (int32_t i = 0; i < count; ++i) p[i] = Canvas565FromColor(buffer[i]);
    return kQelOk;
}
