// Rectangle arithmetic; see Rect.h.
#include "foundation/base/Rect.h"

#include <algorithm>

namespace {
// The position is widened before the addition: x 0x10000 with width 0x7fff7fff gives 0x80007fff,
// which a signed 32-bit sum could not hold.
int64_t Right(const QelRect& r) {
    return int64_t(r.x) + r.width;
}
int64_t Bottom(const QelRect& r) {
    return int64_t(r.y) + r.height;
}

// A width or height that no longer fits is held at the largest one that does.
int32_t ClampExtent(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}
} // namespace

// Both inputs are read in full before the result is stored, so out may be the same rectangle as a
// or b.
void RectUnion(const QelRect* a, const QelRect* b, QelRect* out) {
    const int32_t left = std::min(a->x, b->x);
    const int32_t top = std::min(a->y, b->y);
    const int64_t right = std::max(Right(*a), Right(*b));
    const int64_t bottom = std::max(Bottom(*a), Bottom(*b));
    *out = {left, top, ClampExtent(right - left), ClampExtent(bottom - top)};
}

QelRect* RectSet(QelRect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (rect) *rect = QelRect{x, y, width, height};
    return rect;
}

void RectIntersect(const QelRect* a, const QelRect* b, QelRect* out) {
    const int32_t left = std::max(a->x, b->x);
    const int32_t top = std::max(a->y, b->y);
    // Negative when the two lie apart: spans 0..10 and 20..25 give 10 - 20 = -10, raised to 0
    // below, while left stays 20.
    const int64_t width = std::min(Right(*a), Right(*b)) - left;
    const int64_t height = std::min(Bottom(*a), Bottom(*b)) - top;
    *out = {left, top, ClampExtent(std::max<int64_t>(width, 0)), ClampExtent(std::max<int64_t>(height, 0))};
}

// A zero or negative width or height contains no point.
bool RectContainsPoint(int32_t x, int32_t y, const QelRect* rect) {
    return x >= rect->x && y >= rect->y && x < Right(*rect) && y < Bottom(*rect);
}
