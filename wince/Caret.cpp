// The caret of the program's one thread: a rectangle of its owner window's
// client area, inverted while it shows and blinking by a window-less timer.
// Painting and scrolling take it off the pixels first and put it back after,
// so an inverted caret is never painted over and inverted twice.
#include "wince/Caret.h"

#include "wince/ControlsInternal.h"
#include "wince/Gdi.h"
#include "wince/Timer.h"

namespace {

struct CaretState {
    HWND owner = nullptr;
    int width = 1, height = 1;
    POINT pos{0, 0};
    int hidden = 1;       // ShowCaret and HideCaret nest; the new caret starts hidden
    bool drawn = false;   // its pixels are inverted now
    bool lifted = false;  // taken off for a paint, to be put back after it
    UINT_PTR timer = 0;
    UINT blink = 500;
} gCaret;

void InvertCaret() {
    HDC dc = GetDC(gCaret.owner);
    if (!dc) return;
    PatBlt(dc, gCaret.pos.x, gCaret.pos.y, gCaret.width, gCaret.height, DSTINVERT);
    ReleaseDC(gCaret.owner, dc);
}

void Undraw() {
    if (gCaret.drawn) {
        InvertCaret();
        gCaret.drawn = false;
    }
}

void DrawIfShown() {
    if (gCaret.owner && gCaret.hidden == 0 && !gCaret.drawn && IsWindowVisible(gCaret.owner)) {
        InvertCaret();
        gCaret.drawn = true;
    }
}

void CALLBACK CaretBlink(HWND, UINT, UINT_PTR, DWORD) {
    if (!gCaret.owner || !IsWindow(gCaret.owner)) return;
    if (gCaret.drawn)
        Undraw();
    else
        DrawIfShown();
}

void RestartBlink() {
    gCaret.timer = SetTimer(nullptr, gCaret.timer, gCaret.blink, CaretBlink);
}

// Whether a paint of `painting` may cover the caret: the same top-level window.
bool SharesSurface(HWND painting) {
    if (!gCaret.owner || !painting) return false;
    WinceWindow* a = WinceLocalWindow(gCaret.owner);
    WinceWindow* b = WinceLocalWindow(painting);
    return a && b && WinceTopLevelOf(a) == WinceTopLevelOf(b);
}

} // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
    (void)bitmap; // a bitmap caret is drawn as a solid one
    if (!WinceLocalWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DestroyCaret();
    gCaret.owner = hwnd;
    gCaret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    gCaret.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    gCaret.pos = POINT{0, 0};
    gCaret.hidden = 1;
    gCaret.drawn = false;
    gCaret.lifted = false;
    RestartBlink();
    return TRUE;
}

BOOL DestroyCaret() {
    if (!gCaret.owner) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Undraw();
    if (gCaret.timer) KillTimer(nullptr, gCaret.timer);
    gCaret.timer = 0;
    gCaret.owner = nullptr;
    gCaret.lifted = false;
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    if (!gCaret.owner || (hwnd && hwnd != gCaret.owner)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (gCaret.hidden > 0 && --gCaret.hidden == 0) {
        DrawIfShown();
        RestartBlink();
    }
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    if (!gCaret.owner || (hwnd && hwnd != gCaret.owner)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ++gCaret.hidden;
    Undraw();
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (!gCaret.owner) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (gCaret.pos.x == x && gCaret.pos.y == y) return TRUE;
    bool wasDrawn = gCaret.drawn;
    Undraw();
    gCaret.pos = POINT{x, y};
    // A caret that moves shows at once, as the user expects while typing.
    if (wasDrawn || gCaret.hidden == 0) {
        DrawIfShown();
        RestartBlink();
    }
    return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
    if (!point || !gCaret.owner) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *point = gCaret.pos;
    return TRUE;
}

UINT GetCaretBlinkTime() { return gCaret.blink; }

BOOL SetCaretBlinkTime(UINT ms) {
    if (ms == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    gCaret.blink = ms;
    if (gCaret.owner) RestartBlink();
    return TRUE;
}

void WinceCaretBeforePaint(HWND painting) {
    if (gCaret.drawn && SharesSurface(painting)) {
        Undraw();
        gCaret.lifted = true;
    }
}

void WinceCaretAfterPaint(HWND painting) {
    if (gCaret.lifted && SharesSurface(painting)) {
        gCaret.lifted = false;
        DrawIfShown();
    }
}

void WinceCaretWindowGone(HWND hwnd) {
    if (gCaret.owner != hwnd) return;
    // The window's pixels are gone with it; nothing to restore.
    gCaret.drawn = false;
    DestroyCaret();
}

HWND WinceCaretOwner() { return gCaret.owner; }

std::string WinceCaretDump() {
    if (!gCaret.owner) return {};
    return "pos=" + std::to_string(gCaret.pos.x) + "," + std::to_string(gCaret.pos.y) + " size=" +
           std::to_string(gCaret.width) + "," + std::to_string(gCaret.height) +
           (gCaret.hidden == 0 ? " shown" : " hidden");
}
