// The window base: the defaults that panes, pane lists and the word view share.
#include "word/layout/windows/DWindowBase.h"

#include <algorithm>

namespace scribon {

// Supplies what windows share: the environment, scroll-bar provider and parent that Init stores,
// the rectangle, and rectangle tests worked out in 64 bits so that edges near the int32_t limit do
// not wrap. A pen stroke is paired through penInside: OnPenDown sets it from the virtual
// ContainsPoint, so a subclass decides what counts as inside, and OnPenUp reports the stroke as
// handled once and clears it.
bool WindowRectContains(const CanvasRect& r, const CanvasPoint& p) {
    return p.x >= r.x && p.y >= r.y && int64_t(p.x) < int64_t(r.x) + r.width &&
           int64_t(p.y) < int64_t(r.y) + r.height;
}

// Rectangles that only touch have no common part: when a ends at x 10 and b starts there, left and
// right are both 10, the answer is false and out stays untouched.
bool WindowRectIntersect(const CanvasRect& a, const CanvasRect& b, CanvasRect* out) {
    const int64_t left = std::max<int64_t>(a.x, b.x), top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top) return false;
    if (out) *out = CanvasRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

bool DWindowBase::IsActiveChild(IParentWindow*, uint32_t extra) {
    return parent && parent->IsActiveChild(this, extra);
}

// The pointers are only dropped, not deleted; the window does not own them.
DWindowBase::~DWindowBase() {
    environment = nullptr;
    scrollbars = nullptr;
    parent = nullptr;
}

void DWindowBase::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DWindowBase();
}

QelError DWindowBase::Init(uint32_t story, ViewEnvironment* env, IScrollbarManager* bars, IParentWindow* parentWindow) {
    if (!env || !env->IsComplete()) return wordViewErrIndexOutOfRange;
    storyType = story;
    environment = env;
    scrollbars = bars;
    parent = parentWindow;
    return kQelOk;
}

QelError DWindowBase::GetRect(CanvasRect* rectOut) {
    if (!rectOut) return wordViewErrIndexOutOfRange;
    *rectOut = rect;
    return kQelOk;
}

QelError DWindowBase::SetRect(const CanvasRect* newRect, const CanvasPoint*) {
    if (newRect && newRect->width > 0 && newRect->height > 0) rect = *newRect;
    return kQelOk;
}

QelError DWindowBase::ContainsPoint(const CanvasPoint* point, uint8_t* insideOut) {
    if (!insideOut || !point) return wordViewErrIndexOutOfRange;
    *insideOut = WindowRectContains(rect, *point) ? 1 : 0;
    return kQelOk;
}

QelError DWindowBase::OnPenDown(uint32_t captured, uint32_t, uint32_t, const CanvasPoint* point, uint8_t* handledOut) {
    // A captured pen leaves penInside as it was, so an earlier stroke can still end in OnPenUp.
    if (captured != 0) {
        if (handledOut) *handledOut = 0;
        return kQelOk;
    }
    uint8_t inside = 0;
    const QelError e = ContainsPoint(point, &inside);
    penInside = inside;
    if (handledOut) *handledOut = (e == kQelOk && inside) ? 1 : 0;
    return e;
}

QelError DWindowBase::OnPenUp(uint32_t captured, uint32_t, uint32_t, const CanvasPoint*, uint8_t* handledOut) {
    const bool handled = captured == 0 && penInside;
    if (handled) penInside = 0;
    if (handledOut) *handledOut = handled ? 1 : 0;
    return kQelOk;
}

}  // namespace scribon
