// Gradient fills: linear, mirrored, diagonal, corner and centre shades. Each
// routine says which columns of a row it fills and the colour of each pixel;
// one driver computes only the rows and columns that lie on the canvas and
// writes them row by row into the offscreen pixels.
#include "platformlib/canvas/CanvasGradient.h"

#include "platformlib/canvas/DCanvasWin32.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A rectangle being filled, in canvas pixels; width and height above 0.
struct Area {
    int64_t x, y, w, h;
};

// The canvas and the size of its pixel memory.
struct Target {
    ICanvas* canvas;
    int64_t width, height;
};

// index x 255 / count for 0 <= index < count: the weight of a pixel's running
// index. Both may pass 2^62 on huge rectangles, so the product is 128-bit.
int64_t Weight(int64_t index, int64_t count) {
    return int64_t((__int128(index) * 255) / count);
}

// The colour at running index out of count, from a to b.
CanvasColor Mix(CanvasColor a, CanvasColor b, int64_t index, int64_t count) {
    CanvasColor out;
    GradientBlendColors(&out, a, b, uint32_t(Weight(index, count)));
    return out;
}

CanvasColor Four(int64_t width, int64_t height, int64_t x, int64_t y, CanvasColor a, CanvasColor b) {
    CanvasColor out{0, 0, 0, 0};
    GradientBlendFourColors(&out, width, height, x, y, a, b, a, b);
    return out;
}

// Fills the rows of area that lie on the canvas. run(r, c0, c1, &start, &end)
// gives the columns [start, end) of row r that the routine fills (it may look
// only at the visible columns [c0, c1)); colour(r, c, start) the pixel at
// column c of a run that starts at start. Rows and columns off the canvas are
// never computed, so a huge rectangle costs no more than the canvas.
template <class Run, class Colour> void FillRows(const Target& t, const Area& a, Run run, Colour colour) {
    if (a.w <= 0 || a.h <= 0) return;
    const int64_t c0 = std::max<int64_t>(0, -a.x), c1 = std::min<int64_t>(a.w, t.width - a.x);
    const int64_t r0 = std::max<int64_t>(0, -a.y), r1 = std::min<int64_t>(a.h, t.height - a.y);
    if (c0 >= c1 || r0 >= r1) return;
    CanvasColor* row = static_cast<CanvasColor*>(std::calloc(size_t(c1 - c0), sizeof(CanvasColor)));
    if (!row) return;
    for (int64_t r = r0; r < r1; ++r) {
        int64_t start = 0, end = 0;
        run(r, c0, c1, &start, &end);
        const int64_t from = std::max(start, c0), to = std::min(end, c1);
        if (from >= to) continue;
        for (int64_t c = from; c < to; ++c) row[c - from] = colour(r, c, start);
        (void)GradientWriteRow(t.canvas, int32_t(a.y + r), int32_t(a.x + from), int32_t(to - from), row);
    }
    std::free(row);
}

void WholeRow(int64_t w, int64_t* start, int64_t* end) {
    *start = 0;
    *end = w;
}

// Colour steps row by row, rising a little along each row.
void FillVertical(const Target& t, const Area& a, CanvasColor from, CanvasColor to) {
    const int64_t area = a.w * a.h;
    FillRows(
        t, a, [&](int64_t, int64_t, int64_t, int64_t* s, int64_t* e) { WholeRow(a.w, s, e); },
        [&](int64_t r, int64_t c, int64_t) { return Mix(from, to, r * a.w + c, area); });
}

// Colour steps column by column, rising a little down each column.
void FillHorizontal(const Target& t, const Area& a, CanvasColor from, CanvasColor to) {
    const int64_t area = a.w * a.h;
    FillRows(
        t, a, [&](int64_t, int64_t, int64_t, int64_t* s, int64_t* e) { WholeRow(a.w, s, e); },
        [&](int64_t r, int64_t c, int64_t) { return Mix(from, to, a.h * c + r, area); });
}

// Kind 2: from the top-left corner to the bottom-right one; kind 1: from the
// bottom-left corner to the top-right one.
void FillDiagonal(const Target& t, const Area& a, CanvasColor from, CanvasColor to, int kind) {
    FillRows(
        t, a, [&](int64_t, int64_t, int64_t, int64_t* s, int64_t* e) { WholeRow(a.w, s, e); },
        [&](int64_t r, int64_t c, int64_t) {
            const int64_t v = kind == 2 ? r : a.h - 1 - r;
            return Four(a.w, a.h, c, v, from, to);
        });
}

// Two triangles cut by a diagonal, each row segment blended over its own length.
void FillDiagonalMirrored(const Target& t, const Area& a, CanvasColor from, CanvasColor to, int kind) {
    auto g = [&](int64_t r) { return r * a.w / a.h; };
    if (kind == 2) {
        // Left of the diagonal, from column 0.
        FillRows(
            t, a,
            [&](int64_t r, int64_t, int64_t, int64_t* s, int64_t* e) {
                *s = 0;
                *e = a.w - g(r);
            },
            [&](int64_t r, int64_t c, int64_t) { return Four(a.w - g(r) + 1, a.h, c, r, from, to); });
        // Right of it, counted from the right edge; the top row has no such part.
        FillRows(
            t, a,
            [&](int64_t r, int64_t, int64_t, int64_t* s, int64_t* e) {
                const int64_t length = g(r) + 1;
                *s = r == 0 ? a.w : std::max<int64_t>(a.w - (length - 1), 1);
                *e = a.w;
            },
            [&](int64_t r, int64_t c, int64_t) { return Four(g(r) + 1, a.h, a.w - c, a.h - 1 - r, from, to); });
    } else {
        // Right of the diagonal, counted from the right edge.
        FillRows(
            t, a,
            [&](int64_t r, int64_t, int64_t, int64_t* s, int64_t* e) {
                *s = g(r);
                *e = a.w;
            },
            [&](int64_t r, int64_t c, int64_t) { return Four(a.w - g(r) + 1, a.h, a.w - c, r, from, to); });
        // Left of it, from column 0; the top row has no such part.
        FillRows(
            t, a,
            [&](int64_t r, int64_t, int64_t, int64_t* s, int64_t* e) {
                *s = 0;
                *e = r == 0 ? 0 : g(r);
            },
            [&](int64_t r, int64_t c, int64_t) { return Four(g(r) + 1, a.h, c, a.h - 1 - r, from, to); });
    }
}

// Corner kinds: 3 top left, 4 top right, 5 bottom left, 6 bottom right.
bool FromRight(int kind) { return kind == 4 || kind == 6; }

// The triangle on the corner's vertical side: colour changes row by row.
void FillCornerRows(const Target& t, const Area& a, CanvasColor from, CanvasColor to, int kind) {
    const int64_t area = a.w * a.h;
    FillRows(
        t, a,
        [&](int64_t r, int64_t, int64_t, int64_t* s, int64_t* e) {
            const int64_t g = r * a.w / a.h;
            int64_t length = kind == 3 || kind == 4 ? (g == 0 ? 2 : g + 1) : a.w - g + 1;
            length = std::min(length, a.w);
            *s = FromRight(kind) ? a.w - length : 0;
            *e = *s + length;
        },
        [&](int64_t r, int64_t c, int64_t start) { return Mix(from, to, r * a.w + (c - start), area); });
}

// The triangle on the corner's horizontal side: colour changes column by column.
void FillCornerColumns(const Target& t, const Area& a, CanvasColor from, CanvasColor to, int kind) {
    const int64_t area = a.w * a.h;
    auto distance = [&](int64_t c) { return FromRight(kind) ? a.w - 1 - c : c; };
    auto drawn = [&](int64_t r, int64_t c) {
        const int64_t g = distance(c) * a.h / a.w;
        switch (kind) {
        case 3:
            return r <= std::max<int64_t>(g, 1);
        case 4:
            return g != 0 ? r <= g + 1 : r <= 2;
        default:
            return r >= a.h - std::max<int64_t>(g, 1);
        }
    };
    FillRows(
        t, a,
        [&](int64_t r, int64_t c0, int64_t c1, int64_t* s, int64_t* e) {
            // The drawn columns of a row are one run; only the visible ones are looked at.
            *s = *e = 0;
            int64_t c = c0;
            while (c < c1 && !drawn(r, c)) ++c;
            *s = c;
            while (c < c1 && drawn(r, c)) ++c;
            *e = c;
        },
        [&](int64_t r, int64_t c, int64_t) { return Mix(from, to, distance(c) * a.h + r, area); });
}

void FillCorner(const Target& t, const Area& a, int kind, CanvasColor rowsFrom, CanvasColor rowsTo,
                CanvasColor columnsFrom, CanvasColor columnsTo) {
    if (a.w <= 0 || a.h <= 0) return;
    FillCornerRows(t, a, rowsFrom, rowsTo, kind);
    FillCornerColumns(t, a, columnsFrom, columnsTo, kind);
}

// Four corner shades meeting at the centre, which gets colour a.
void FillCentre(const Target& t, const Area& r, CanvasColor a, CanvasColor b) {
    const int64_t w1 = r.w / 2, h1 = r.h / 2, w2 = r.w - w1, h2 = r.h - h1;
    // With a width or height of 1 the left or upper quarters are empty.
    FillCorner(t, {r.x, r.y, w1, h1}, 6, b, a, a, b);
    FillCorner(t, {r.x + w1, r.y, w2, h1}, 5, b, a, a, b);
    FillCorner(t, {r.x, r.y + h1, w1, h2}, 4, a, b, a, b);
    FillCorner(t, {r.x + w1, r.y + h1, w2, h2}, 3, a, b, a, b);
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

CanvasColor GradientBlendColors(CanvasColor* result, CanvasColor a, CanvasColor b, uint32_t weight) {
    const uint32_t w = std::min<uint32_t>(weight, 255);
    auto channel = [w](uint32_t x, uint32_t y) {
        return uint8_t(std::min<uint32_t>((x * (255 - w) + y * w + 127) / 255, 255));
    };
    CanvasColor out{a.reserved, channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
    if (result) *result = out;
    return out;
}

void GradientBlendFourColors(CanvasColor* result, int64_t width, int64_t height, int64_t x, int64_t y,
                             CanvasColor e, CanvasColor f, CanvasColor g, CanvasColor k) {
    if (!result || width == 0 || height == 0) return;
    auto channel = [&](int64_t ce, int64_t cf, int64_t cg, int64_t ck) {
        const int64_t v = ((ce * (width - x) + cf * x) / width + (cg * (height - y) + ck * y) / height) / 2;
        return uint8_t(std::clamp<int64_t>(v, 0, 255));
    };
    result->red = channel(e.red, f.red, g.red, k.red);
    result->green = channel(e.green, f.green, g.green, k.green);
    result->blue = channel(e.blue, f.blue, g.blue, k.blue);
}

QelError GradientWriteRow(ICanvas* canvas, int32_t row, int32_t column, int32_t count, const CanvasColor* pixels) {
    if (!canvas || !pixels) return generalErrInvalidParameter;
    CanvasRect bounds;
    QelError error = canvas->GetBounds(&bounds);
    if (error != kQelOk) return error;
    if (row < 0 || row >= bounds.height || column >= bounds.width || count <= 0) return kQelOk;
    int64_t first = column, n = count;
    if (first < 0) {
        n += first; // the leading pixels left of the canvas are dropped
        pixels -= first;
        first = 0;
    }
    n = std::min<int64_t>(n, int64_t(bounds.width) - first);
    if (n <= 0) return kQelOk;
    return canvas->WritePixels(row, int32_t(first), int32_t(n), pixels);
}

void CanvasFillGradient(ICanvas* canvas, GradientFillRequest* request) {
    if (!canvas || !request) return;
    CanvasRect& rect = request->rect;
    if (rect.width == 0 || rect.height == 0) return;
    CanvasRect bounds;
    if (canvas->GetBounds(&bounds) != kQelOk) return;
    const int64_t bottom = int64_t(bounds.y) + bounds.height, right = int64_t(bounds.x) + bounds.width;
    if (int64_t(rect.y) + rect.height >= bottom) rect.height = Clamp32(bottom - rect.y);
    if (int64_t(rect.x) + rect.width >= right) rect.width = Clamp32(right - rect.x);
    // A rectangle wholly below or right of the canvas is empty (or turned
    // around) by the clipping: nothing to draw.
    if (rect.width <= 0 || rect.height <= 0) return;

    const Target t{canvas, bounds.width, bounds.height};
    const Area a{rect.x, rect.y, rect.width, rect.height};
    const CanvasColor c1 = request->color1, c2 = request->color2;
    const int64_t focusX = std::min<uint16_t>(request->focusX, 100), focusY = std::min<uint16_t>(request->focusY, 100);
    const uint32_t angle = request->angle;
    if (angle != kGradientAngleDown && angle != kGradientAngleLeft && angle != kGradientAngleDiagonalDown &&
        angle != kGradientAngleDiagonalUp)
        return;

    switch (request->type) {
    case kGradientLinear:
        if (angle == kGradientAngleDown) FillVertical(t, a, c1, c2);
        else if (angle == kGradientAngleLeft) FillHorizontal(t, a, c2, c1);
        else FillDiagonal(t, a, c2, c1, angle == kGradientAngleDiagonalUp ? 1 : 2);
        break;
    case kGradientMirrored:
        if (angle == kGradientAngleDown) {
            const int64_t split = focusY * a.h / 100;
            FillVertical(t, {a.x, a.y, a.w, split}, c2, c1);
            FillVertical(t, {a.x, a.y + split, a.w, a.h - split}, c1, c2);
        } else if (angle == kGradientAngleLeft) {
            const int64_t split = focusX * a.w / 100;
            FillHorizontal(t, {a.x, a.y, split, a.h}, c2, c1);
            FillHorizontal(t, {a.x + split, a.y, a.w - split, a.h}, c1, c2);
        } else {
            FillDiagonalMirrored(t, a, c2, c1, angle == kGradientAngleDiagonalUp ? 1 : 2);
        }
        break;
    case kGradientShade: {
        if (focusX != 0 && focusX != 100) {
            FillCentre(t, a, c2, c1);
            break;
        }
        if (focusY != 0 && focusY != 100) break;
        const int kind = focusY == 0 ? (focusX == 0 ? 3 : 4) : (focusX == 0 ? 5 : 6);
        // Which colour each part starts from, by angle and corner.
        bool rowsFromFirst, columnsFromFirst;
        if (angle == kGradientAngleDown) {
            rowsFromFirst = kind >= 5;
            columnsFromFirst = false;
        } else if (angle == kGradientAngleDiagonalUp) {
            rowsFromFirst = kind <= 4;
            columnsFromFirst = true;
        } else {
            rowsFromFirst = kind != 6;
            columnsFromFirst = kind != 5;
        }
        FillCorner(t, a, kind, rowsFromFirst ? c1 : c2, rowsFromFirst ? c2 : c1, columnsFromFirst ? c1 : c2,
                   columnsFromFirst ? c2 : c1);
        break;
    }
    default:
        break;
    }
}

QelError DCanvasWin32::FillGradient(GradientFillRequest* request, uint32_t) {
    if (!request) return generalErrInvalidParameter;
    CanvasFillGradient(this, request);
    return kQelOk;
}
