// The shell's part of the screen and the pen: the soft input panel (a keyboard
// area above the menu bar), full screen, the tap-and-hold gesture, the
// one input-method context, and the storage card going
// out and coming back.
#include "wince/ShellServices.h"

#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/ShellInternal.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct ShellScreenState {
    bool sipOn = false;
    bool taskBarHidden = false;
    bool sipButtonHidden = false;
    // Created when the panel is first shown, then only hidden and shown again.
    HWND sipWindow = nullptr;
} gShellScreen;

// Whole steps of a 240-pixel short side: 240 x 320 gives 1, 480 x 800 gives 2. A smaller screen
// still gets 1, so that no size becomes zero.
int ShellScale() {
    int w, h;
    WinceScreenSize(&w, &h);
    return std::max(1, std::min(w, h) / 240);
}

// The panel stands on the menu bar: on a 240 x 320 screen with a bar 26 high it runs from 214 to
// 294.
RECT SipRectOnScreen() {
    int w, h;
    WinceScreenSize(&w, &h);
    int bottom = h - GetSystemMetrics(SM_CYMENU);
    return RECT{0, bottom - 80 * ShellScale(), w, bottom};
}

LRESULT CALLBACK SipWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        // A plain keyboard: rows of keys, enough to show where the panel lies.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        int rows = 4, cols = 12;
        // Whole division, so a remainder stays blank at the right and bottom. On a panel of 240 x
        // 80 each key cell is 20 x 20, and the 1 added at the left and top leaves a gap between
        // keys.
        int kw = r.right / cols, kh = r.bottom / rows;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                Rectangle(dc, x * kw + 1, y * kh + 1, (x + 1) * kw, (y + 1) * kh);
        // The DC gets its old pen and brush back before EndPaint gives it up.
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        return 0; // the panel types nothing on the host
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void ShowSipWindow(bool on) {
    // IsWindow also catches a panel that was destroyed since, which is then made anew. Hiding a
    // panel that was never made does nothing.
    if (on && !IsWindow(gShellScreen.sipWindow)) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = SipWindowProc;
            wc.lpszClassName = u"SipWndClass";
            wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            // Stays false when the registration fails, so the next showing tries again.
            registered = RegisterClassW(&wc) != 0;
        }
        RECT r = SipRectOnScreen();
        // WS_EX_NOACTIVATE here and SW_SHOWNA below keep the panel from taking activation from the
        // window the user is typing in.
        gShellScreen.sipWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"SipWndClass", u"", WS_POPUP,
                                                 r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                                 nullptr, nullptr);
    }
    if (IsWindow(gShellScreen.sipWindow)) ShowWindow(gShellScreen.sipWindow, on ? SW_SHOWNA : SW_HIDE);
}

} // namespace

bool WinceSipShown() { return gShellScreen.sipOn; }

void WinceSipSet(bool on) {
    // Besides saving work, this ends the recursion when a window answers the message below by
    // asking for the same state again.
    if (gShellScreen.sipOn == on) return;
    // Set before the messages go out, so that a window that calls SHSipInfo while handling one
    // sees the new state.
    gShellScreen.sipOn = on;
    ShowSipWindow(on);
    // The handles are copied first, because a window procedure may create or destroy windows
    // during SendMessageW and so change the list. For the same reason each handle is tested again
    // before its turn.
    std::vector<HWND> tops;
    for (WinceWindow* t : WinceTopLevelWindows())
        if (t->handle != gShellScreen.sipWindow) tops.push_back(t->handle);
    for (HWND h : tops)
        if (IsWindow(h)) SendMessageW(h, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
}

bool WinceTaskBarHidden() { return gShellScreen.taskBarHidden; }
bool WinceSipButtonHidden() { return gShellScreen.sipButtonHidden; }

BOOL SHSipInfo(UINT action, UINT param, LPVOID data, UINT winIni) {
    (void)param;
    (void)winIni;
    auto* info = static_cast<SIPINFO*>(data);
    if (action != SPI_GETSIPINFO && action != SPI_SETSIPINFO) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!info || info->cbSize != sizeof(SIPINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (action == SPI_SETSIPINFO) {
        // Of a set request only the SIPF_ON bit counts; the rectangles in the structure are not
        // read.
        WinceSipSet((info->fdwFlags & SIPF_ON) != 0);
        return TRUE;
    }
    RECT sip = SipRectOnScreen();
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    info->fdwFlags = (gShellScreen.sipOn ? SIPF_ON : SIPF_OFF) | SIPF_DOCKED;
    info->rcSipRect = sip;
    info->rcVisibleDesktop = work;
    // The free area ends at the top of the panel while it is shown, and otherwise at the panel's
    // lower edge, which is the top of the menu bar.
    info->rcVisibleDesktop.bottom = gShellScreen.sipOn ? sip.top : sip.bottom;
    info->dwImDataSize = 0;
    return TRUE;
}

BOOL SipShowIM(DWORD flags) {
    WinceSipSet((flags & SIPF_ON) != 0);
    return TRUE;
}

// Returns whether the shell knows the action; the outcome itself goes to *result. What is not
// about the panel is passed on to the platform and maker's strings.
bool WinceShellSystemParameter(UINT action, UINT param, LPVOID data, BOOL* result) {
    if (action == SPI_GETSIPINFO || action == SPI_SETSIPINFO) {
        *result = SHSipInfo(action, param, data, 0);
        return true;
    }
    return WinceShellInfoParameter(action, param, data, result);
}

BOOL SHFullScreen(HWND hwnd, DWORD state) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Each pair is tested with hide first, so show wins when both bits are set; a pair with
    // neither bit keeps its state.
    if (state & SHFS_HIDETASKBAR) gShellScreen.taskBarHidden = true;
    if (state & SHFS_SHOWTASKBAR) gShellScreen.taskBarHidden = false;
    if (state & SHFS_HIDESIPBUTTON) gShellScreen.sipButtonHidden = true;
    if (state & SHFS_SHOWSIPBUTTON) gShellScreen.sipButtonHidden = false;
    // The start icon lives on the task bar, which the host draws without it.
    WinceDisplayMarkDirty();
    WinceMenuBarRedraw();
    return TRUE;
}

BOOL SHInitExtraControls() { return TRUE; }
BOOL WinceShellStartup() { return TRUE; }

// Waits inside the call until the pen is lifted, moves away or has been held long enough. Only the
// last gives GN_CONTEXTMENU; the other outcomes and bad arguments give 0.
DWORD SHRecognizeGesture(PSHRGINFO info) {
    if (!info || info->cbSize != sizeof(SHRGINFO) || !IsWindow(info->hwndClient)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // GetKeyState is negative while the button is down.
    if (GetKeyState(VK_LBUTTON) >= 0) return 0; // the pen is already up
    POINT down = info->ptDown;
    // ptDown is in client coordinates, but a message's pt is in screen coordinates, so the start
    // point is converted once for the comparison below.
    ClientToScreen(info->hwndClient, &down);
    // The distance allowed along each axis: 5 pixels at scale 1, 10 at scale 2.
    const int kSlop = 5 * ShellScale();
    const uint64_t holdMs = (info->dwFlags & SHRG_LONGDELAY) ? 700 : 500;
    uint64_t deadline = WinceNowMs() + holdMs;
    for (;;) {
        MSG m;
        // Only peeked at, so that a message that ends the wait is still in the queue for the
        // window.
        if (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) ||
            PeekMessageW(&m, nullptr, WM_NCMOUSEMOVE, WM_NCLBUTTONDBLCLK, PM_NOREMOVE)) {
            // The pen moved a little: the hold goes on. Lifted or moved away:
            // no gesture, and the window gets the message as it is.
            if ((m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) && std::abs(m.pt.x - down.x) <= kSlop &&
                std::abs(m.pt.y - down.y) <= kSlop) {
                // A small move has to be taken out, or the next turn of the loop would peek at the
                // same message again and never reach the deadline test.
                PeekMessageW(&m, nullptr, m.message, m.message, PM_REMOVE);
                continue;
            }
            return 0;
        }
        uint64_t now = WinceNowMs();
        // The button is asked for again, as it may have gone up without a mouse message seen
        // above.
        if (now >= deadline) return GetKeyState(VK_LBUTTON) < 0 ? GN_CONTEXTMENU : 0;
        if (WinceInputIdle()) continue;
        int timeout = static_cast<int>(deadline - now);
        int script = WinceInputWaitMs();
        // A negative value sets no bound. Otherwise the nearer event wins: with 300 ms of the hold
        // left and 40 ms to the next scripted input, the wait is 40. It is above zero before this
        // step, since now is below the deadline.
        if (script >= 0) timeout = std::min(timeout, script);
        WinceIdleWait(timeout);
    }
}

namespace {

struct ImeState {
    int context = 0; // its address is the one context handle
    bool composing = false;
    std::u16string composition;
    // Holds the last finished text until another composition ends.
    std::u16string result;
} gIme;

} // namespace

void WinceImeSetComposition(const std::u16string& text) {
    gIme.composing = true;
    gIme.composition = text;
}

void WinceImeEndComposition() {
    gIme.composing = false;
    // The text must be copied before it is cleared. A second call with no new composition between
    // finds it empty and so empties the result too.
    gIme.result = gIme.composition;
    gIme.composition.clear();
}

bool WinceImeComposing() { return gIme.composing; }

// There is one state for the whole program, so each of its windows gets the same handle, and
// releasing it has nothing to free.
HIMC ImmGetContext(HWND hwnd) { return WinceLocalWindow(hwnd) ? static_cast<HIMC>(&gIme.context) : nullptr; }

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferLength) {
    if (context != static_cast<HIMC>(&gIme.context)) return IMM_ERROR;
    const std::u16string* text = index == GCS_COMPSTR     ? &gIme.composition
                                 : index == GCS_RESULTSTR ? &gIme.result
                                                          : nullptr;
    if (!text) return 0;
    const DWORD bytes = static_cast<DWORD>(text->size() * sizeof(char16_t));
    // A length of zero asks for the size in bytes, without a terminator; none is written below
    // either.
    if (bufferLength == 0) return static_cast<LONG>(bytes);
    if (!buffer) return IMM_ERROR;
    // Rounds down to whole characters: a buffer of 5 bytes gets 4, two characters of a longer
    // text.
    const DWORD copied = std::min<DWORD>(bytes, bufferLength & ~1u);
    std::memcpy(buffer, text->data(), copied);
    return static_cast<LONG>(copied);
}

bool WinceScriptCard(bool in, std::string* error) {
    // The card's state changes before a window is told, so a program that looks at the card on the
    // message finds it as announced. If the change fails, no message goes out.
    if (!WinceSetHostCardPresent(in, error)) return false;
    WPARAM event = in ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    // Posted, not sent, so a busy window cannot hold up the caller and the list is not changed by
    // handlers during the loop. The loop after it does the same for the windows of other programs.
    for (WinceWindow* t : WinceTopLevelWindows()) PostMessageW(t->handle, WM_DEVICECHANGE, event, 0);
    for (const WinceRemoteWindow& r : WinceSharedRemoteWindows()) WinceSharedPost(r.handle, WM_DEVICECHANGE, event, 0);
    return true;
}
