// The rectangle helpers of the toolbar library, over the foundation's rectangle arithmetic.
#include "appshell/toolbar/ToolbarTypes.h"

#include "foundation/base/Rect.h"

CanvasRect ToolbarRectIntersect(const CanvasRect& a, const CanvasRect& b) {
    const QelRect qa{a.x, a.y, a.width, a.height}, qb{b.x, b.y, b.width, b.height};
    QelRect out{};
    RectIntersect(&qa, &qb, &out);
    return {out.x, out.y, out.width, out.height};
}

bool ToolbarRectContains(const CanvasRect& r, const CanvasPoint& p) {
    const QelRect q{r.x, r.y, r.width, r.height};
    return RectContainsPoint(p.x, p.y, &q);
}
