// The up-down control: two arrows that step a position within a range, or,
// with a list box as buddy, move the list's selection. Each step asks the
// parent first (WM_NOTIFY UDN_DELTAPOS); a non-zero answer cancels it. The
// buddy is set by message, taken from the control made before it
// (UDS_AUTOBUDDY), or named by the template's creation data.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Timer.h"
#include "wince/WideString.h"

#include <algorithm>

namespace {

// A press on an arrow takes one step at once and starts a timer whose ticks repeat it; both go
// through StepSpin. That function works on the list's selection when the buddy is a list box and
// on pos otherwise, and ends by sending the parent a scroll message. The pressed field links
// mouse, timer and painting: clearing it ends the repeat and raises the arrow. StepSpin calls out
// to other windows, so the control must be checked with IsWindow before it is used again.
struct UpDownState {
    int lower = 100, upper = 0; // the platform's default range runs from 100 down to 0
    int pos = 0;
    HWND buddy = nullptr;
    WORD buddyId = 0; // from the template, found once the dialog is made
    // Either 10 or 16, as UDM_SETBASE refuses other values. It decides how the position is written
    // into the buddy.
    int base = 10;
    LRESULT version = 0;
    int pressed = 0; // 1 the upper arrow, -1 the lower one
    std::vector<UDACCEL> accel;
};

WinceControlStates<UpDownState> gUpDownStates;

constexpr UINT_PTR kSpinTimer = 0x5D01;

bool SpinHorizontal(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & UDS_HORZ) != 0; }

// Finds the buddy when it is needed. A handle whose window is gone is forgotten, and the
// template's identifier is then looked up among the parent's controls, again on each call until
// one is found.
HWND BuddyOf(HWND hwnd, UpDownState* s) {
    if (s->buddy && !IsWindow(s->buddy)) s->buddy = nullptr;
    if (!s->buddy && s->buddyId) {
        if (HWND parent = GetParent(hwnd)) s->buddy = GetDlgItem(parent, s->buddyId);
    }
    return s->buddy;
}

// The arrow under a point: 1 the upper (top or right), -1 the lower one.
int SpinArrowAt(HWND hwnd, POINT p) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The middle belongs to the right or the lower arrow: in a control 21 wide or high the middle
    // is 10, and a point at 10 hits that one. PaintSpin must split the area in the same way.
    if (SpinHorizontal(hwnd)) return p.x >= (rc.left + rc.right) / 2 ? 1 : -1;
    return p.y < (rc.top + rc.bottom) / 2 ? 1 : -1;
}

void StepSpin(HWND hwnd, UpDownState* s, int arrow) {
    HWND buddy = BuddyOf(hwnd, s);
    bool list = buddy && WinceClassIs(buddy, WC_LISTBOXW);
    // The upper arrow moves toward the upper end of the range.
    int delta = (s->upper >= s->lower) == (arrow > 0) ? 1 : -1;
    int pos = list ? static_cast<int>(SendMessageW(buddy, LB_GETCURSEL, 0, 0)) : s->pos;
    NMUPDOWN nm{};
    nm.iPos = pos;
    nm.iDelta = delta;
    // The steps below read nm.iDelta rather than delta, so a step size changed by the parent takes
    // effect.
    if (WinceNotifyParentHdr(hwnd, UDN_DELTAPOS, &nm.hdr) != 0) return; // the parent said no
    if (!IsWindow(hwnd)) return;
    int next;
    if (list) {
        // LB_GETCURSEL answers -1 when nothing is selected, and there is then nowhere to step
        // from.
        if (pos < 0) return;
        int count = static_cast<int>(SendMessageW(buddy, LB_GETCOUNT, 0, 0));
        if (count <= 0) return;
        next = pos + nm.iDelta;
        // The remainder keeps the sign in C++, hence the added count. With five entries, 4 + 1
        // gives 0, and 0 - 1 gives -1, then 4.
        if (GetWindowLongW(hwnd, GWL_STYLE) & UDS_WRAP)
            next = ((next % count) + count) % count;
        else
            next = std::clamp(next, 0, count - 1);
        // At the end of the list without UDS_WRAP nothing has moved, so neither LBN_SELCHANGE nor
        // a scroll message is sent.
        if (next == pos) return;
        SendMessageW(buddy, LB_SETCURSEL, static_cast<WPARAM>(next), 0);
        // The list's parent learns of the new selection as from the user.
        if ((GetWindowLongW(buddy, GWL_STYLE) & LBS_NOTIFY) && IsWindow(buddy)) WinceNotifyParent(buddy, LBN_SELCHANGE);
    } else {
        // Lower may be greater than upper, as in the default range, so the bounds are sorted
        // before use.
        int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
        next = pos + nm.iDelta;
        // Wrapping jumps to the opposite end and drops the excess, unlike the list above: in 0 to
        // 10, a step of 5 from 8 gives 0, not 2.
        if (next < lo || next > hi) {
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & UDS_WRAP)) next = std::clamp(next, lo, hi);
            else next = next < lo ? hi : lo;
        }
        if (next == s->pos) return;
        s->pos = next;
        if (buddy && (GetWindowLongW(hwnd, GWL_STYLE) & UDS_SETBUDDYINT)) {
            char16_t text[24];
            SwPrintf(text, 24, s->base == 16 ? u"0x%X" : u"%d", next);
            SetWindowTextW(buddy, text);
        }
    }
    // The messages sent in either branch may have destroyed the control.
    if (!IsWindow(hwnd)) return;
    // The position travels in the high word of wParam, so only its low 16 bits arrive: 70000 is
    // received as 4464.
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, SpinHorizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, next),
                     reinterpret_cast<LPARAM>(hwnd));
}

void PaintSpin(HWND hwnd, UpDownState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool horizontal = SpinHorizontal(hwnd);
    // The second half is the upper arrow (top or right), so k == 1 matches the value 1 in pressed
    // and in SpinArrowAt.
    RECT halves[2];
    if (horizontal) {
        halves[0] = RECT{rc.left, rc.top, (rc.left + rc.right) / 2, rc.bottom};
        halves[1] = RECT{(rc.left + rc.right) / 2, rc.top, rc.right, rc.bottom};
    } else {
        halves[0] = RECT{rc.left, (rc.top + rc.bottom) / 2, rc.right, rc.bottom};
        halves[1] = RECT{rc.left, rc.top, rc.right, (rc.top + rc.bottom) / 2};
    }
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    for (int k = 0; k < 2; ++k) {
        RECT r = halves[k];
        int arrow = k == 1 ? 1 : -1;
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        WinceDrawEdge(dc, r, s->pressed == arrow);
        int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // A quarter of the shorter side, but at least 1 so that a tiny control still has an arrow:
        // a half of 16 by 10 gives 2.
        int h = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
        POINT tri[3];
        if (horizontal) {
            int dir = arrow > 0 ? 1 : -1;
            tri[0] = POINT{cx + dir * h, cy};
            tri[1] = POINT{cx - dir * h, cy - h};
            tri[2] = POINT{cx - dir * h, cy + h};
        } else {
            // Y grows downward, so the upper arrow's tip needs -1. With centre (8, 5) and h = 2
            // the tip is (8, 3) and the base runs from (5, 7) to (11, 7).
            int dir = arrow > 0 ? -1 : 1;
            tri[0] = POINT{cx, cy + dir * h};
            tri[1] = POINT{cx - h - 1, cy - dir * h};
            tri[2] = POINT{cx + h + 1, cy - dir * h};
        }
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Polygon(dc, tri, 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
    }
    EndPaint(hwnd, &ps);
}

} // namespace

LRESULT CALLBACK WinceUpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto created = gUpDownStates.Make(hwnd);
        // Creation data from a template: its size word, then the buddy's identifier.
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs && cs->lpCreateParams && (cs->style & WS_CHILD)) {
            auto* data = static_cast<const BYTE*>(cs->lpCreateParams);
            // The words are put together from bytes, low byte first, so the data needs no
            // alignment. The bytes 04 00 E9 03 give size 4 and identifier 1001; a size below 4 has
            // no room for an identifier.
            WORD size = static_cast<WORD>(data[0] | (data[1] << 8));
            if (size >= 4) created->buddyId = static_cast<WORD>(data[2] | (data[3] << 8));
        }
    }
    std::shared_ptr<UpDownState> keep = gUpDownStates.Get(hwnd);
    UpDownState* s = keep.get();
    if (message == WM_NCDESTROY) gUpDownStates.Drop(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    // An identifier from the template takes precedence over UDS_AUTOBUDDY. It is left to BuddyOf,
    // since that control may not exist yet.
    case WM_CREATE:
        // The control made just before this one (next in the z-order) is its buddy.
        if ((GetWindowLongW(hwnd, GWL_STYLE) & UDS_AUTOBUDDY) && !s->buddyId)
            s->buddy = GetWindow(hwnd, GW_HWNDNEXT);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!IsWindowEnabled(hwnd)) return 0;
        s->pressed = SpinArrowAt(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        InvalidateRect(hwnd, nullptr, FALSE);
        // Capture brings the button's release here even when the pen is lifted outside the
        // control.
        SetCapture(hwnd);
        StepSpin(hwnd, s, s->pressed);
        // The first repeat comes after 400 ms, and each tick then sets the same timer to 100 ms.
        // If the press ended during StepSpin, the first tick finds pressed at 0 and stops the
        // timer.
        if (IsWindow(hwnd)) SetTimer(hwnd, kSpinTimer, 400, nullptr);
        return 0;
    case WM_TIMER:
        if (wParam == kSpinTimer) {
            if (s->pressed) {
                StepSpin(hwnd, s, s->pressed);
                if (IsWindow(hwnd)) SetTimer(hwnd, kSpinTimer, 100, nullptr);
            } else {
                KillTimer(hwnd, kSpinTimer);
            }
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (s->pressed) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Leaving the control ends the repeat for good; sliding back in does not resume it,
            // and a new press is needed.
            if (!PtInRect(&rc, p)) {
                s->pressed = 0;
                KillTimer(hwnd, kSpinTimer);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (s->pressed) {
            s->pressed = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        KillTimer(hwnd, kSpinTimer);
        // Releasing the capture brings WM_CAPTURECHANGED back into this case. By then pressed is
        // 0, and the message test prevents a second release.
        if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case UDM_SETRANGE:
        // The short casts keep the sign of each half: 0xFFFB becomes -5.
        s->upper = static_cast<short>(LOWORD(lParam));
        s->lower = static_cast<short>(HIWORD(lParam));
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(s->upper, s->lower);
    case UDM_SETRANGE32:
        s->lower = static_cast<int>(wParam);
        s->upper = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = s->lower;
        if (lParam) *reinterpret_cast<int*>(lParam) = s->upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = s->pos;
        int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
        int v = message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
        // std::clamp requires lo <= hi, which the default range would break if lower and upper
        // were passed as they are.
        s->pos = std::clamp(v, lo, hi);
        return old;
    }
    case UDM_GETPOS:
        return MAKELONG(s->pos, 0);
    case UDM_GETPOS32:
        // The error flag is always cleared, because the position comes from the state and not from
        // the buddy's text.
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = FALSE;
        return s->pos;
    case UDM_SETBUDDY: {
        // BuddyOf turns a dead handle into null and finds a buddy so far known only by identifier,
        // so the answer is the buddy in effect. The identifier is then cleared, or a null buddy
        // would bring the template's control back.
        HWND old = BuddyOf(hwnd, s);
        s->buddy = reinterpret_cast<HWND>(wParam);
        s->buddyId = 0;
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(BuddyOf(hwnd, s));
    case UDM_SETBASE: {
        if (wParam != 10 && wParam != 16) return 0;
        int old = s->base;
        s->base = static_cast<int>(wParam);
        return old;
    }
    case UDM_GETBASE:
        return s->base;
    case UDM_SETACCEL: {
        auto* a = reinterpret_cast<const UDACCEL*>(lParam);
        // A null pointer with a count of 0 is accepted and empties the list. At most 64 entries
        // are kept.
        if (!a && wParam) return FALSE;
        s->accel.assign(a, a + std::min<WPARAM>(wParam, 64));
        return TRUE;
    }
    case UDM_GETACCEL: {
        auto* out = reinterpret_cast<UDACCEL*>(lParam);
        // Copies no more than the caller has room for but returns the full count, so a call with 0
        // tells the size needed.
        size_t n = std::min<size_t>(wParam, s->accel.size());
        for (size_t i = 0; out && i < n; ++i) out[i] = s->accel[i];
        return static_cast<LRESULT>(s->accel.size());
    }
    case CCM_SETVERSION: {
        LRESULT old = s->version;
        s->version = static_cast<LRESULT>(wParam);
        return old;
    }
    case CCM_GETVERSION:
        return s->version;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintSpin(hwnd, s);
        return 0;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        info->attributes += " range=" + std::to_string(s->lower) + "," + std::to_string(s->upper) +
                            " pos=" + std::to_string(s->pos);
        if (HWND buddy = BuddyOf(hwnd, s)) info->attributes += " buddy=" + std::to_string(GetDlgCtrlID(buddy));
        if (s->version) info->attributes += " version=" + std::to_string(s->version);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
