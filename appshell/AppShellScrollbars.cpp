// The shared scroll-bar slots and tap counting of the programs' main views.
#include "appshell/AppShellScrollbars.h"

#include "wince/Controls.h"
#include "wince/Message.h"
#include "wince/Window.h"

// Intersects the two rectangles and shortens the bar by the overlap plus 2, leaving its origin
// alone. A horizontal bar from 0 to 240 over content from 200 to 240 overlaps by 40, so its width
// becomes 198.
CanvasRect AppShellFitScrollbar(const CanvasRect& bar, bool horizontal, const CanvasRect& tb) {
    const int32_t left = bar.x > tb.x ? bar.x : tb.x;
    const int32_t top = bar.y > tb.y ? bar.y : tb.y;
    const int32_t right = bar.x + bar.width < tb.x + tb.width ? bar.x + bar.width : tb.x + tb.width;
    const int32_t bottom = bar.y + bar.height < tb.y + tb.height ? bar.y + bar.height : tb.y + tb.height;
    CanvasRect out = bar;
    // Rectangles that only touch have an overlap of 0 and leave the bar unchanged.
    if (right - left <= 0 || bottom - top <= 0)
        return out;
    if (horizontal)
        out.width -= (right - left) + 2;
    else
        out.height -= (bottom - top) + 2;
    // A bar wholly covered would come out at -2, so the size stops at 0.
    if (out.width < 0)
        out.width = 0;
    if (out.height < 0)
        out.height = 0;
    return out;
}

uint32_t AppShellTapCounter::Tap(DWORD now, int32_t tx, int32_t ty) {
    // The unsigned difference stays right when the tick count wraps around to 0. The test for
    // count 0 makes the very first tap 1, whatever the time.
    if (now - time >= 500 || count == 0) {
        count = 1;
    } else {
        const int32_t dx = tx > x ? tx - x : x - tx, dy = ty > y ? ty - y : y - ty;
        if (dx < 2 && dy < 2)
            count = count >= 3 ? 1 : count + 1;
    }
    // Stored for every tap, also one too far away to count, so the next tap is measured from this
    // one and not from the start of the series.
    time = now;
    x = tx;
    y = ty;
    return count;
}

QelError AppShellScrollbarList::Create(HWND parent, HINSTANCE instance, bool horizontal, const CanvasRect& rect,
                                       const CanvasRect* toolbarContent, int32_t rangeMax, uint32_t* numberOut) {
    if (!numberOut)
        return generalErrNULLPointer;
    // With reuse the search starts at the first slot; without it, it starts past the end, so freed
    // slots are never looked at.
    uint32_t slot = reuse ? 0 : uint32_t(slots.size());
    while (slot < slots.size() && slots[slot])
        ++slot;
    if (slot == slots.size()) {
        try {
            // The slot is made before the window, so once a bar exists, storing it cannot fail and
            // leave it without a number.
            slots.push_back(nullptr);
        } catch (...) {
            return generalErrMemoryError;
        }
    }
    const CanvasRect r = toolbarContent ? AppShellFitScrollbar(rect, horizontal, *toolbarContent) : rect;
    HWND bar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | (horizontal ? SBS_HORZ : SBS_VERT),
                               r.x, r.y, r.width, r.height, parent, nullptr, instance, nullptr);
    if (!bar)
        return generalErrMemoryError;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // SIF_DISABLENOSCROLL greys the bar when there is nothing to scroll, instead of hiding it.
    info.fMask = SIF_RANGE | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = rangeMax;
    SendMessageW(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LPARAM>(&info));
    slots[slot] = bar;
    *numberOut = slot + 1;
    return kQelOk;
}

HWND AppShellScrollbarList::At(uint32_t number) const {
    return number == 0 || number > slots.size() ? nullptr : slots[number - 1];
}

// The null test is needed because freed slots hold null and would otherwise match.
uint32_t AppShellScrollbarList::NumberOf(HWND bar) const {
    if (!bar)
        return 0;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == bar)
            return uint32_t(i + 1);
    return 0;
}

uint32_t AppShellScrollbarList::Live() const {
    uint32_t n = 0;
    for (HWND bar : slots)
        n += bar != nullptr;
    return n;
}

QelError AppShellScrollbarList::Destroy(uint32_t number) {
    if (!InRange(number))
        return generalErrIndexOutOfRange;
    HWND bar = At(number);
    // A number freed earlier is no error, so destroying twice is harmless while the number is
    // still within the list.
    if (!bar)
        return kQelOk;
    DestroyWindow(bar);
    // With reuse and bars 1 to 3, destroying 2 leaves an empty slot; destroying 3 then drops both,
    // and the numbers 2 and 3 are out of range from there on.
    slots[number - 1] = nullptr;
    // Where numbers come back, free slots at the end go, so the list does not grow with every rebuilt pane.
    while (reuse && !slots.empty() && !slots.back())
        slots.pop_back();
    return kQelOk;
}

QelError AppShellScrollbarList::GetRect(HWND parent, uint32_t number, CanvasRect* rectOut) const {
    if (!rectOut)
        return generalErrNULLPointer;
    if (!InRange(number))
        return generalErrIndexOutOfRange;
    HWND bar = At(number);
    if (!bar)
        return kQelOk;
    RECT r{};
    GetWindowRect(bar, &r);
    // Both corners are converted separately, and the size is taken from their difference in client
    // coordinates.
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    *rectOut = CanvasRect{a.x, a.y, b.x - a.x, b.y - a.y};
    return kQelOk;
}

QelError AppShellScrollbarList::SetRect(uint32_t number, const CanvasRect& rect, const CanvasRect* toolbarContent) {
    if (!InRange(number))
        return generalErrIndexOutOfRange;
    HWND bar = At(number);
    if (!bar)
        return kQelOk;
    // SBS_HORZ is 0 and cannot be tested for, so a bar without SBS_VERT is horizontal.
    const bool horizontal = (GetWindowLongW(bar, GWL_STYLE) & SBS_VERT) == 0;
    const CanvasRect r = toolbarContent ? AppShellFitScrollbar(rect, horizontal, *toolbarContent) : rect;
    MoveWindow(bar, r.x, r.y, r.width, r.height, FALSE);
    return kQelOk;
}

QelError AppShellScrollbarList::SetPosition(uint32_t number, int32_t position, int32_t hidden, int32_t rangeMax) {
    if (!InRange(number))
        return generalErrIndexOutOfRange;
    HWND bar = At(number);
    if (!bar)
        return kQelOk;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // With rangeMax 1000 and hidden 200 the range ends at 800. When hidden exceeds rangeMax, the
    // range becomes 0 to 0 and the bar is disabled.
    info.nMax = hidden == 0x7fff7fff ? rangeMax : rangeMax - hidden;
    if (info.nMax < 0)
        info.nMax = 0;
    info.nPos = position;
    SendMessageW(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LPARAM>(&info));
    return kQelOk;
}

QelError AppShellScrollbarList::Redraw(uint32_t number) {
    if (!InRange(number))
        return generalErrIndexOutOfRange;
    HWND bar = At(number);
    if (!bar)
        return kQelOk;
    InvalidateRect(bar, nullptr, FALSE);
    // Paints at once instead of waiting for the next paint message.
    UpdateWindow(bar);
    return kQelOk;
}

void AppShellScrollbarList::Clear() {
    for (HWND bar : slots)
        if (bar)
            DestroyWindow(bar);
    // The list is empty afterwards, so numbers start at 1 again, even where they are otherwise not
    // reused.
    slots.clear();
}
