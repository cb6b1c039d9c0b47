// Scroll bars: the bars of a window (WS_HSCROLL, WS_VSCROLL, drawn in its
// frame) and the SCROLLBAR control, one set of rules for both: the range, page
// and position with the position kept within max - page + 1, a bar with
// nothing to scroll hidden (window bars) or disabled (SIF_DISABLENOSCROLL, and
// always for the control), and the pen on the arrows, the track and the thumb
// turned into WM_VSCROLL / WM_HSCROLL.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Timer.h"

#include <algorithm>

namespace {

struct ScrollBarControl {
    WinceScrollState bar;
};

WinceControlStates<ScrollBarControl> gScrollControls;

constexpr UINT_PTR kScrollRepeatTimer = 0x5C01; // while the pen holds an arrow or the track
constexpr UINT kScrollRepeatDelay = 400;
constexpr UINT kScrollRepeatRate = 100;

bool NothingToScroll(const WinceScrollState& s) {
    return s.min >= s.max || (s.page > 0 && static_cast<int64_t>(s.page) > static_cast<int64_t>(s.max) - s.min);
}

int MaxPosOf(const WinceScrollState& s) {
    int64_t top = static_cast<int64_t>(s.max) - std::max<int64_t>(0, static_cast<int64_t>(s.page) - 1);
    return static_cast<int>(std::max<int64_t>(s.min, top));
}

struct BarParts {
    RECT arrow1{}, arrow2{}, track{}, thumb{};
    bool hasThumb = false;
    int trackLength = 0, thumbLength = 0;
};

BarParts LayoutBar(RECT r, bool vertical, const WinceScrollState& s, bool enabled) {
    BarParts p;
    int length = vertical ? r.bottom - r.top : r.right - r.left;
    int thickness = vertical ? r.right - r.left : r.bottom - r.top;
    int arrow = std::max(0, std::min(thickness, length / 2));
    if (vertical) {
        p.arrow1 = RECT{r.left, r.top, r.right, r.top + arrow};
        p.arrow2 = RECT{r.left, r.bottom - arrow, r.right, r.bottom};
        p.track = RECT{r.left, r.top + arrow, r.right, r.bottom - arrow};
    } else {
        p.arrow1 = RECT{r.left, r.top, r.left + arrow, r.bottom};
        p.arrow2 = RECT{r.right - arrow, r.top, r.right, r.bottom};
        p.track = RECT{r.left + arrow, r.top, r.right - arrow, r.bottom};
    }
    p.trackLength = std::max(0, length - 2 * arrow);
    if (!enabled || NothingToScroll(s) || s.disabled == ESB_DISABLE_BOTH || p.trackLength < 6) return p;
    int64_t range = static_cast<int64_t>(s.max) - s.min + 1;
    int thumb = s.page ? static_cast<int>(static_cast<int64_t>(p.trackLength) * s.page / range) : arrow;
    thumb = std::clamp(thumb, std::min(p.trackLength, std::max(6, arrow / 2)), p.trackLength);
    int pos = s.tracking ? s.trackPos : s.pos;
    int span = MaxPosOf(s) - s.min;
    int offset = span > 0 ? static_cast<int>(static_cast<int64_t>(p.trackLength - thumb) * (pos - s.min) / span) : 0;
    offset = std::clamp(offset, 0, p.trackLength - thumb);
    p.thumb = vertical ? RECT{r.left, p.track.top + offset, r.right, p.track.top + offset + thumb}
                       : RECT{p.track.left + offset, r.top, p.track.left + offset + thumb, r.bottom};
    p.thumbLength = thumb;
    p.hasThumb = true;
    return p;
}

void DrawArrow(HDC dc, RECT r, bool vertical, bool second, bool active) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    WinceDrawEdge(dc, r, false);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int h = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    POINT tri[3];
    if (vertical) {
        int dir = second ? 1 : -1;
        tri[0] = POINT{cx, cy + dir * h};
        tri[1] = POINT{cx - h * 2 + 1, cy - dir * h + (second ? 0 : 1)};
        tri[2] = POINT{cx + h * 2 - 1, cy - dir * h + (second ? 0 : 1)};
    } else {
        int dir = second ? 1 : -1;
        tri[0] = POINT{cx + dir * h, cy};
        tri[1] = POINT{cx - dir * h + (second ? 0 : 1), cy - h * 2 + 1};
        tri[2] = POINT{cx - dir * h + (second ? 0 : 1), cy + h * 2 - 1};
    }
    HBRUSH brush = GetSysColorBrush(active ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, tri, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

// What the pen is on, in the order of the bar.
enum class BarPart { None, Arrow1, Page1, Thumb, Page2, Arrow2 };

BarPart PartAt(const BarParts& p, POINT pt, bool vertical) {
    if (PtInRect(&p.arrow1, pt)) return BarPart::Arrow1;
    if (PtInRect(&p.arrow2, pt)) return BarPart::Arrow2;
    if (!PtInRect(&p.track, pt) || !p.hasThumb) return BarPart::None;
    if (PtInRect(&p.thumb, pt)) return BarPart::Thumb;
    int at = vertical ? pt.y : pt.x;
    int thumbStart = vertical ? p.thumb.top : p.thumb.left;
    return at < thumbStart ? BarPart::Page1 : BarPart::Page2;
}

// The state of a bar: a window's own, or the control's.
WinceScrollState* StateOfBar(HWND hwnd, int bar) {
    if (bar == SB_CTL) {
        auto c = gScrollControls.Get(hwnd);
        return c ? &c->bar : nullptr;
    }
    WinceWindow* w = WinceLocalWindow(hwnd);
    return w && (bar == SB_HORZ || bar == SB_VERT) ? &w->scroll[bar] : nullptr;
}

// Where the bar lies on the screen, and whether it is vertical.
bool BarOnScreen(HWND hwnd, int bar, RECT* r, bool* vertical) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) return false;
    if (bar == SB_CTL) {
        *r = WinceClientRectOnScreen(w);
        *vertical = (w->style & SBS_VERT) != 0;
        return true;
    }
    RECT inWindow = WinceScrollBarRect(w, bar);
    if (IsRectEmpty(&inWindow)) return false;
    RECT win = WinceWindowRectOnScreen(w);
    *r = inWindow;
    OffsetRect(r, win.left, win.top);
    *vertical = bar == SB_VERT;
    return true;
}

void RedrawBar(HWND hwnd, int bar) {
    if (bar == SB_CTL) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    if (WinceWindow* w = WinceLocalWindow(hwnd)) {
        w->frameNeeded = true;
        WinceWakeQueue();
    }
}

bool ApplyScrollInfo(WinceScrollState* s, const SCROLLINFO* info) {
    WinceScrollState before = *s;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) s->page = info->nPage;
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    s->touched = true;
    WinceClampScroll(s);
    return before.min != s->min || before.max != s->max || before.page != s->page || before.pos != s->pos;
}

void FillScrollInfo(const WinceScrollState& s, SCROLLINFO* info) {
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.min;
        info->nMax = s.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s.page;
    if (info->fMask & SIF_POS) info->nPos = s.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.tracking ? s.trackPos : s.pos;
}

bool ScrollInfoSizeOk(const SCROLLINFO* info) {
    return info && (info->cbSize == sizeof(SCROLLINFO) || info->cbSize == sizeof(SCROLLINFO) - sizeof(int));
}

void SetBarShown(WinceWindow* w, int bar, bool show) {
    DWORD flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (((w->style & flag) != 0) == show) return;
    RECT oldClient = WinceClientInWindow(w);
    if (show)
        w->style |= flag;
    else
        w->style &= ~flag;
    WinceFrameChanged(w, oldClient);
}

void PaintScrollControl(HWND hwnd, ScrollBarControl* c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool vertical = (GetWindowLongW(hwnd, GWL_STYLE) & SBS_VERT) != 0;
    WinceDrawScrollBar(dc, rc, vertical, c->bar, IsWindowEnabled(hwnd) != FALSE);
    EndPaint(hwnd, &ps);
}

} // namespace

void WinceClampScroll(WinceScrollState* s) {
    if (s->max < s->min) s->max = s->min;
    int64_t range = static_cast<int64_t>(s->max) - s->min + 1;
    if (static_cast<int64_t>(s->page) > range) s->page = static_cast<UINT>(range);
    s->pos = std::clamp(s->pos, s->min, MaxPosOf(*s));
    s->trackPos = std::clamp(s->trackPos, s->min, MaxPosOf(*s));
}

void WinceDrawScrollBar(HDC dc, RECT rect, bool vertical, const WinceScrollState& s, bool enabled) {
    BarParts p = LayoutBar(rect, vertical, s, enabled);
    FillRect(dc, &p.track, GetSysColorBrush(COLOR_SCROLLBAR));
    bool usable = enabled && !NothingToScroll(s);
    DrawArrow(dc, p.arrow1, vertical, false, usable && !(s.disabled & ESB_DISABLE_LTUP));
    DrawArrow(dc, p.arrow2, vertical, true, usable && !(s.disabled & ESB_DISABLE_RTDN));
    if (p.hasThumb) {
        FillRect(dc, &p.thumb, GetSysColorBrush(COLOR_BTNFACE));
        WinceDrawEdge(dc, p.thumb, false);
    }
}

void WinceDrawWindowScrollBars(WinceWindow* w, HDC windowDC) {
    for (int bar : {SB_HORZ, SB_VERT}) {
        RECT r = WinceScrollBarRect(w, bar);
        if (IsRectEmpty(&r)) continue;
        WinceDrawScrollBar(windowDC, r, bar == SB_VERT, w->scroll[bar], !(w->style & WS_DISABLED));
    }
}

void WinceTrackScrollBar(HWND hwnd, int bar, POINT point) {
    WinceScrollState* s = StateOfBar(hwnd, bar);
    RECT rect;
    bool vertical;
    if (!s || !BarOnScreen(hwnd, bar, &rect, &vertical)) return;
    if (bar == SB_CTL) ClientToScreen(hwnd, &point);
    if (!IsWindowEnabled(hwnd)) return;
    BarParts parts = LayoutBar(rect, vertical, *s, true);
    BarPart part = PartAt(parts, point, vertical);
    if (part == BarPart::None || NothingToScroll(*s)) return;
    if ((part == BarPart::Arrow1 && (s->disabled & ESB_DISABLE_LTUP)) ||
        (part == BarPart::Arrow2 && (s->disabled & ESB_DISABLE_RTDN)))
        return;
    // Window bars tell the window itself; a control tells its parent.
    HWND target = bar == SB_CTL ? GetParent(hwnd) : hwnd;
    LPARAM from = bar == SB_CTL ? reinterpret_cast<LPARAM>(hwnd) : 0;
    UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    auto send = [&](int code, int pos) {
        if (target) SendMessageW(target, message, MAKEWPARAM(code, static_cast<WORD>(pos)), from);
    };
    int code = part == BarPart::Arrow1 ? SB_LINEUP
               : part == BarPart::Arrow2 ? SB_LINEDOWN
               : part == BarPart::Page1  ? SB_PAGEUP
                                         : SB_PAGEDOWN;
    int grab = 0;
    if (part == BarPart::Thumb) {
        grab = vertical ? point.y - parts.thumb.top : point.x - parts.thumb.left;
        s->tracking = true;
        s->trackPos = s->pos;
        RedrawBar(hwnd, bar);
    } else {
        send(code, 0);
        SetTimer(hwnd, kScrollRepeatTimer, kScrollRepeatDelay, nullptr);
    }
    SetCapture(hwnd);
    bool over = true; // the pen is still on the part it went down on
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        s = StateOfBar(hwnd, bar);
        if (!s) break;
        if (msg.hwnd == hwnd && msg.message == WM_TIMER && msg.wParam == kScrollRepeatTimer) {
            if (over && part != BarPart::Thumb && !NothingToScroll(*s)) send(code, 0);
            SetTimer(hwnd, kScrollRepeatTimer, kScrollRepeatRate, nullptr);
            continue;
        }
        if (msg.hwnd == hwnd && (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP)) {
            POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ClientToScreen(hwnd, &p);
            if (!BarOnScreen(hwnd, bar, &rect, &vertical)) break;
            parts = LayoutBar(rect, vertical, *s, true);
            if (part == BarPart::Thumb) {
                int free = parts.trackLength - parts.thumbLength;
                int at = (vertical ? p.y - parts.track.top : p.x - parts.track.left) - grab;
                int span = MaxPosOf(*s) - s->min;
                int pos = free > 0 ? s->min + static_cast<int>((static_cast<int64_t>(std::clamp(at, 0, free)) * span +
                                                                free / 2) /
                                                               free)
                                   : s->min;
                pos = std::clamp(pos, s->min, MaxPosOf(*s));
                if (pos != s->trackPos) {
                    s->trackPos = pos;
                    RedrawBar(hwnd, bar);
                    send(SB_THUMBTRACK, pos);
                    s = StateOfBar(hwnd, bar);
                    if (!s) break;
                }
            } else {
                BarPart now = PartAt(parts, p, vertical);
                over = now == part || ((part == BarPart::Page1 || part == BarPart::Page2) &&
                                       (now == BarPart::Page1 || now == BarPart::Page2));
            }
            if (msg.message == WM_LBUTTONUP) {
                if (part == BarPart::Thumb) send(SB_THUMBPOSITION, s->trackPos);
                send(SB_ENDSCROLL, 0);
                break;
            }
            continue;
        }
        // Other pen messages wait; everything else of the program runs meanwhile.
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (!IsWindow(hwnd)) return;
    KillTimer(hwnd, kScrollRepeatTimer);
    if ((s = StateOfBar(hwnd, bar))) s->tracking = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    RedrawBar(hwnd, bar);
}

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (bar == SB_CTL)
        return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if ((bar != SB_HORZ && bar != SB_VERT) || !ScrollInfoSizeOk(info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WinceScrollState& s = w->scroll[bar];
    bool changed = ApplyScrollInfo(&s, info);
    // A bar with nothing to scroll goes away, or stays disabled when asked to.
    if (NothingToScroll(s)) {
        if (info->fMask & SIF_DISABLENOSCROLL) {
            if (!s.autoDisabled || s.disabled != ESB_DISABLE_BOTH) changed = true;
            s.disabled = ESB_DISABLE_BOTH;
            s.autoDisabled = true;
            SetBarShown(w, bar, true);
        } else {
            SetBarShown(w, bar, false);
        }
    } else {
        if (s.autoDisabled) {
            s.disabled = 0;
            s.autoDisabled = false;
            changed = true;
        }
        SetBarShown(w, bar, true);
    }
    if (redraw && changed) RedrawBar(hwnd, bar);
    return s.pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (bar == SB_CTL) return SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((bar != SB_HORZ && bar != SB_VERT) || !ScrollInfoSizeOk(info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const WinceScrollState& s = w->scroll[bar];
    if (!s.touched && !(w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return FALSE;
    }
    FillScrollInfo(s, info);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, pos, 0};
    int old = GetScrollPos(hwnd, bar);
    SetScrollInfo(hwnd, bar, &info, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return IsWindow(hwnd);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    BOOL ok = GetScrollInfo(hwnd, bar, &info);
    if (minPos) *minPos = ok ? info.nMin : 0;
    if (maxPos) *maxPos = ok ? info.nMax : 0;
    return ok;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (bar == SB_CTL) {
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    if (bar == SB_HORZ || bar == SB_BOTH) SetBarShown(w, SB_HORZ, show != FALSE);
    if ((bar == SB_VERT || bar == SB_BOTH) && WinceLocalWindow(hwnd)) SetBarShown(w, SB_VERT, show != FALSE);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    if (bar == SB_CTL) return SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0) ? TRUE : FALSE;
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool changed = false;
    for (int b : {SB_HORZ, SB_VERT}) {
        if (bar != static_cast<UINT>(b) && bar != SB_BOTH) continue;
        changed |= w->scroll[b].disabled != (arrows & ESB_DISABLE_BOTH);
        w->scroll[b].disabled = arrows & ESB_DISABLE_BOTH;
        w->scroll[b].autoDisabled = false;
    }
    if (changed) RedrawBar(hwnd, SB_VERT);
    return changed ? TRUE : FALSE;
}

LRESULT CALLBACK WinceScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto c = gScrollControls.Make(hwnd);
        c->bar.max = 0; // a control starts with nothing to scroll
    }
    std::shared_ptr<ScrollBarControl> keep = gScrollControls.Get(hwnd);
    ScrollBarControl* c = keep.get();
    if (message == WM_NCDESTROY) gScrollControls.Drop(hwnd);
    if (!c) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        WinceTrackScrollBar(hwnd, SB_CTL, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!ScrollInfoSizeOk(info)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        bool changed = ApplyScrollInfo(&c->bar, info);
        if (wParam && changed) InvalidateRect(hwnd, nullptr, FALSE);
        return c->bar.pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!ScrollInfoSizeOk(info)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        FillScrollInfo(c->bar, info);
        return TRUE;
    }
    case SBM_SETPOS: {
        int old = c->bar.pos;
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
        if (ApplyScrollInfo(&c->bar, &info) && lParam) InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETPOS:
        return c->bar.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int old = c->bar.pos;
        SCROLLINFO info{sizeof info, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
        if (ApplyScrollInfo(&c->bar, &info) && message == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<int*>(wParam) = c->bar.min;
        if (lParam) *reinterpret_cast<int*>(lParam) = c->bar.max;
        return 0;
    case SBM_ENABLE_ARROWS: {
        bool changed = c->bar.disabled != (wParam & ESB_DISABLE_BOTH);
        c->bar.disabled = static_cast<UINT>(wParam & ESB_DISABLE_BOTH);
        if (changed) InvalidateRect(hwnd, nullptr, FALSE);
        return changed ? TRUE : FALSE;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintScrollControl(hwnd, c);
        return 0;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        info->attributes += " scroll=" + std::to_string(c->bar.min) + "," + std::to_string(c->bar.max) + "," +
                            std::to_string(c->bar.page) + "," + std::to_string(c->bar.pos);
        if (NothingToScroll(c->bar) || c->bar.disabled == ESB_DISABLE_BOTH) info->attributes += " scroll-disabled";
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
