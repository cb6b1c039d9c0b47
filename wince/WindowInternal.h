// What the window, message, timer, input and display files share inside the
// host layer: the window records, the queue's sources and the display. Nothing
// outside wince/ includes this.
#pragma once

#include "wince/Display.h"
#include "wince/Surface.h"
#include "wince/Window.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct WinceClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// One scroll bar of a window (WS_HSCROLL, WS_VSCROLL) or of a scroll-bar control.
struct WinceScrollState {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false; // the pen holds the thumb; it is drawn at trackPos
    UINT disabled = 0;     // ESB_DISABLE_LTUP / ESB_DISABLE_RTDN
    bool autoDisabled = false; // disabled because nothing is left to scroll (SIF_DISABLENOSCROLL)
    bool touched = false;  // set by the program at least once
};

struct WinceWindow {
    HWND handle = nullptr;
    std::shared_ptr<WinceClass> cls;
    WinceWindow* parent = nullptr;      // child windows only
    HWND owner = nullptr;               // top-level windows owned by another
    std::vector<WinceWindow*> children; // topmost first
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{}; // window rectangle in the parent's client coordinates (top-level: screen)
    std::u16string text;
    std::u16string navBarText; // top-level windows: what the task bar shows while the window is active
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::vector<LONG_PTR> extra; // one pointer-sized value per 4 bytes of cbWndExtra
    std::vector<RECT> invalid;   // client coordinates, possibly overlapping
    bool eraseNeeded = false;
    bool frameNeeded = true; // the non-client frame must be drawn (WM_NCPAINT)
    bool alive = true;
    bool destroying = false;
    bool noRedraw = false;            // WM_SETREDRAW FALSE: painted again only after TRUE
    WinceScrollState scroll[2];       // SB_HORZ, SB_VERT
    // Top-level windows only: the pixels the window and its children draw into.
    std::vector<uint16_t> pixels;
    WinceSurface surface;

    bool IsChild() const { return (style & WS_CHILD) != 0 && parent != nullptr; }
};

// Milliseconds of the host's monotonic clock, the one GetTickCount reads; MSG.time
// and the timers use it, so message times compare with GetTickCount.
uint64_t WinceNowMs();
void WinceSkipClock(uint64_t ms); // moves that clock on without waiting (Time.cpp)
inline DWORD WinceTicks() { return static_cast<DWORD>(WinceNowMs()); }
// Waits for the display, another program or the end of the timeout (-1: none) while the queue is idle.
// Under an input script run with TESSARY_INPUT_CLOCK=skip the timeout passes at once on that clock.
void WinceIdleWait(int timeoutMs);

// Window records (Window.cpp).
WinceWindow* WinceLocalWindow(HWND hwnd); // a live window of this process, else null
bool WinceIsLocalHandle(HWND hwnd);       // made by this process (alive or not)
// Calls the window's procedure, keeping the record alive for the call.
LRESULT WinceCallWindow(WinceWindow* w, UINT message, WPARAM wParam, LPARAM lParam);
// Top-level windows of this process, topmost first.
const std::vector<WinceWindow*>& WinceTopLevelWindows();
WinceWindow* WinceTopLevelOf(WinceWindow* w);
bool WinceIsShown(WinceWindow* w); // visible, with every ancestor visible
// The next window (parents before children) whose invalid region asks for WM_PAINT,
// within `filter` (null: any window of the process).
WinceWindow* WinceNextWindowToPaint(HWND filter);
// The window that takes pen input at a screen point, and the point in its client area.
WinceWindow* WinceWindowAtScreenPoint(POINT screen);
// Client area of a window in screen coordinates.
RECT WinceClientRectOnScreen(WinceWindow* w);
// Window rectangle in screen coordinates.
RECT WinceWindowRectOnScreen(WinceWindow* w);
// What lies at a screen point of the window: HTCLIENT, HTCAPTION, HTVSCROLL,
// HTHSCROLL, HTBORDER or HTNOWHERE.
int WinceHitTest(WinceWindow* w, POINT screen);
// The rectangle of a window's scroll bar (SB_HORZ, SB_VERT) in the window's own
// coordinates (window rectangle at 0,0); empty when the window has none.
RECT WinceScrollBarRect(WinceWindow* w, int bar);
// The frame changed (a scroll bar came or went): the window is laid out and
// painted again, with WM_SIZE when its client area changed.
void WinceFrameChanged(WinceWindow* w, RECT oldClient);
RECT WinceClientInWindow(WinceWindow* w);

// The filters of GetMessageW and PeekMessageW: a range of 0, 0 takes every
// message; a window filter takes the window and its children, and (HWND)-1
// only messages without a window.
inline bool WinceInFilterRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}
inline bool WinceInFilterWindow(HWND hwnd, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return hwnd == nullptr;
    return hwnd == filter || IsChild(filter, hwnd);
}

// Timers (Timer.cpp).
bool WinceNextTimerMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove);
bool WinceTimerExists(HWND hwnd, UINT_PTR id, TIMERPROC proc);
void WinceKillWindowTimers(HWND hwnd);
int WinceTimerWaitMs(); // until the next timer is due: -1 none, 0 due now

// Messages (Message.cpp).
void WinceRemovePostedMessagesFor(HWND hwnd);
void WinceWakeQueue();
void WincePostInternal(const MSG& msg);
void WinceInSentMessage(int delta); // +1 while another program's sent message is handled, -1 after

// Input (Input.cpp): raw events waiting to become mouse and key messages.
bool WinceNextInputMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove);
bool WinceInputPending();
// Called when the queue has nothing else to do: feeds the next step of the input
// script. True when it did something (the queue should be looked at again).
bool WinceInputIdle();
int WinceInputWaitMs(); // until the script's next step: -1 none
bool WinceInputSkipsIdleTime(); // the script's waits and idle timers pass at once (TESSARY_INPUT_CLOCK=skip)
void WinceForgetWindowInput(HWND hwnd);
// The character a WM_KEYDOWN that GetMessage handed out produces, for TranslateMessage.
bool WinceTranslatedChar(const MSG* msg, WCHAR* ch);
void WinceSetBackKeyOverride(HWND target, bool notify);

// Display (Display.cpp): the screen the top-level surfaces are composed onto.
void WinceDisplayMarkDirty();
// Shows the screen if it changed (a window), and waits up to timeoutMs
// (-1 forever) for input or a wake-up. Pulls new input into the input queue.
void WinceDisplayWait(int timeoutMs);
void WinceDisplayPoll(); // same without waiting
bool WinceDisplayIsSdl();
void WinceDisplayPushClose(); // the window's close button, as the user would press it
int WinceTaskBarHeight();
// The composed screen as a surface, for the screen's own DC (GetDC of no window). What is drawn
// there lasts until the next composition covers it, which every look at the screen makes first.
WinceSurface* WinceScreenSurface();
// The SDL window (DisplaySdl.cpp).
bool WinceSdlOpen(int width, int height, std::string* error);
void WinceSdlPresent(const uint16_t* pixels, int width, int height);
bool WinceSdlPump(); // handles waiting events; true when any was input
void WinceSdlPushQuit();

// Cross-process windows (WindowShared.cpp).
void WinceSharedPublish(); // notes that this process's list of top-level windows changed
void WinceSharedFlush();   // writes the list if it changed since it was last written
// Other processes' top-level windows, topmost first (their own order).
struct WinceRemoteWindow {
    HWND handle;
    DWORD processId;
    bool visible;
    std::u16string className;
    std::u16string text;
};
std::vector<WinceRemoteWindow> WinceSharedRemoteWindows();
bool WinceSharedFind(HWND hwnd, WinceRemoteWindow* out);
BOOL WinceSharedPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinceSharedSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
int WinceSharedSocket(); // the descriptor to wait on, -1 when none
void WinceSharedPoll();  // takes what other processes sent: posts are queued, sends answered
UINT WinceSharedAtom(const std::u16string& name); // 0xC000.. shared by every process, 0 on failure
bool WinceSharedAtomName(UINT atom, std::u16string* name);
// Writes a host file that other processes read whenever they look: fill writes it into a file beside it,
// which is then renamed over it, so a reader meets the old file or the new one, never half of one. On a
// failure nothing is left beside it and error (when given and still empty) says "cannot create the file:
// …" or "cannot write the file".
bool WinceWriteHostFile(const std::string& path, const std::function<bool(FILE*)>& fill, std::string* error = nullptr);
bool WinceWriteHostFile(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
