// The STATIC class: text (left, centred, right, wrapped or not), bitmaps set
// with STM_SETIMAGE, and the frame of WS_BORDER. The background is the brush
// the parent answers to WM_CTLCOLORSTATIC; the null brush leaves what lies
// under the control. Without SS_NOTIFY the pen passes through to the parent.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Text.h"

#include <cstdlib>

namespace {

// Each control has one StaticState, made at WM_NCCREATE and dropped at WM_NCDESTROY, which holds
// only the font and image handles. Text, style and enabled state stay with the window and are read
// afresh by PaintStatic. WinceStaticProc therefore stores or forwards a change and invalidates the
// window, and the next WM_PAINT shows it.
struct StaticState {
    HFONT font = nullptr;
    HANDLE image = nullptr;
};

WinceControlStates<StaticState> gStaticStates;

void PaintStatic(HWND hwnd, StaticState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // The type is one value under SS_TYPEMASK, not a set of flags, so it is compared with ==.
    // SS_ICON gets the background only, and text types not named below are drawn left-aligned and
    // wrapped.
    DWORD type = style & SS_TYPEMASK;
    HBRUSH back = WinceControlBrush(hwnd, dc, WM_CTLCOLORSTATIC);
    if (!WinceIsHollowBrush(back)) FillRect(dc, &rc, back);
    if (type == SS_BITMAP) {
        BITMAP bm{};
        auto image = static_cast<HGDIOBJ>(s->image);
        if (image && GetObjectW(image, sizeof bm, &bm)) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, image);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                // A client 100 wide and a bitmap 40 wide give x = 30. A bitmap 140 wide gives -20,
                // so both sides are cut equally.
                x = (rc.right - bm.bmWidth) / 2;
                y = (rc.bottom - bm.bmHeight) / 2;
            }
            BitBlt(dc, x, y, bm.bmWidth, std::abs(bm.bmHeight), source, 0, 0, SRCCOPY);
            // The caller's bitmap must leave the memory DC before the DC is deleted, as a bitmap
            // can be selected into only one DC at a time.
            SelectObject(source, old);
            DeleteDC(source);
        }
    } else if (type != SS_ICON) {
        HGDIOBJ oldFont = SelectObject(dc, WinceControlFont(s->font));
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hwnd)), u'\0');
        // The extra one is for the terminating null, which lands on the string's own terminator.
        if (!text.empty()) GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()) + 1);
        UINT format = DT_EXPANDTABS;
        if (type == SS_CENTER)
            format |= DT_CENTER | DT_WORDBREAK;
        else if (type == SS_RIGHT)
            format |= DT_RIGHT | DT_WORDBREAK;
        else if (type == SS_LEFTNOWORDWRAP)
            format |= DT_LEFT | DT_SINGLELINE;
        else
            format |= DT_LEFT | DT_WORDBREAK;
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        // DT_VCENTER works only together with DT_SINGLELINE, so word wrapping has to go.
        if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        // This comes after the parent's WM_CTLCOLORSTATIC answer, so grey wins over a text colour
        // set there.
        if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
        SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &ps);
}

} // namespace

LRESULT CALLBACK WinceStaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) gStaticStates.Make(hwnd);
    // The shared pointer keeps the state alive until this call returns, even when the Drop below
    // removes it from the table.
    std::shared_ptr<StaticState> keep = gStaticStates.Get(hwnd);
    StaticState* s = keep.get();
    if (message == WM_NCDESTROY) gStaticStates.Drop(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCHITTEST:
        if (!(GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY)) return HTTRANSPARENT;
        break;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) WinceNotifyParent(hwnd, STN_CLICKED);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        // The default procedure must store the text first, because PaintStatic reads it back from
        // the window.
        LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case STM_SETIMAGE: {
        // The old handle goes back to the caller. Neither image is deleted here, so the caller
        // keeps ownership of both.
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(s->image);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintStatic(hwnd, s);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
