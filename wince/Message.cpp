// The message queue of the program's one thread. GetMessageW hands out, in this
// order: posted messages, WM_QUIT, input (pen and keys), WM_PAINT for windows
// with an invalid region, then due timers; when nothing is there it lets the
// input script take a step and otherwise waits for the display, another
// program or the next timer.
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <deque>
#include <time.h>

namespace {

std::deque<MSG> gPosted;
bool gQuitPending = false;
int gQuitCode = 0;
MSG gLastMessage{};
int gInSend = 0;
bool gWoken = false;

bool Retrieve(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
    WinceSharedPoll();
    WinceDisplayPoll();
    for (auto it = gPosted.begin(); it != gPosted.end(); ++it) {
        if (!WinceInFilterRange(it->message, filterMin, filterMax) || !WinceInFilterWindow(it->hwnd, filter)) continue;
        *msg = *it;
        if (remove) gPosted.erase(it);
        return true;
    }
    if (gQuitPending && !filter && WinceInFilterRange(WM_QUIT, filterMin, filterMax)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(gQuitCode), 0, WinceTicks(), POINT{0, 0}};
        if (remove) gQuitPending = false;
        return true;
    }
    if (WinceNextInputMessage(msg, filter, filterMin, filterMax, remove)) return true;
    if (WinceInFilterRange(WM_PAINT, filterMin, filterMax) && filter != reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        while (WinceWindow* w = WinceNextWindowToPaint(filter)) {
            if (w->invalid.empty()) {
                // Only the frame changed: draw it without bothering the window.
                w->frameNeeded = false;
                WinceCallWindow(w, WM_NCPAINT, 1, 0);
                continue;
            }
            *msg = MSG{w->handle, WM_PAINT, 0, 0, WinceTicks(), POINT{0, 0}};
            return true;
        }
    }
    return WinceNextTimerMessage(msg, filter, filterMin, filterMax, remove);
}

// Waits for the next thing that can produce a message.
void WaitForMore() {
    int timer = WinceTimerWaitMs();
    int input = WinceInputWaitMs();
    int timeout = timer < 0 ? input : (input < 0 ? timer : std::min(timer, input));
    if (gWoken) timeout = 0;
    gWoken = false;
    WinceIdleWait(timeout);
}

} // namespace

void WinceIdleWait(int timeoutMs) {
    if (timeoutMs > 0 && WinceInputSkipsIdleTime()) {
        // Nothing can happen in this process before the wait ends but what another program sends: look
        // for that once, then let the time pass on the clock the timers and the script read.
        WinceDisplayWait(0);
        WinceSkipClock(static_cast<uint64_t>(timeoutMs));
        return;
    }
    WinceDisplayWait(timeoutMs);
}

void WinceRemovePostedMessagesFor(HWND hwnd) {
    std::erase_if(gPosted, [&](const MSG& m) { return m.hwnd == hwnd; });
}

void WinceWakeQueue() { gWoken = true; }

void WincePostInternal(const MSG& msg) { gPosted.push_back(msg); }

void WinceInSentMessage(int delta) { gInSend += delta; }

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !WinceLocalWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (;;) {
        if (Retrieve(msg, hwnd, filterMin, filterMax, true)) {
            gLastMessage = *msg;
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (WinceInputIdle()) continue;
        WaitForMore();
    }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool remove = (removeMsg & PM_REMOVE) != 0;
    if (!Retrieve(msg, hwnd, filterMin, filterMax, remove)) {
        // A program that looks for input in the middle of long work (its Cancel) meets the input script's
        // user as it would meet a person: on the real clock, the step that is due comes now. On the
        // skipping clock steps still come only when the program has nothing left to do.
        if (!remove || hwnd || filterMin || filterMax || WinceInputSkipsIdleTime() || !WinceInputIdle() ||
            !Retrieve(msg, hwnd, filterMin, filterMax, remove))
            return FALSE;
    }
    if (remove) gLastMessage = *msg;
    return TRUE;
}

BOOL WaitMessage() {
    MSG msg;
    for (;;) {
        if (Retrieve(&msg, nullptr, 0, 0, false)) return TRUE;
        if (WinceInputIdle()) continue;
        WaitForMore();
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    WCHAR ch;
    if (!WinceTranslatedChar(msg, &ch)) return FALSE;
    // The character follows its key-down, before anything posted later.
    gPosted.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // A timer procedure runs only while its timer exists.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (WinceTimerExists(msg->hwnd, msg->wParam, proc)) proc(msg->hwnd, WM_TIMER, msg->wParam, WinceTicks());
        return 0;
    }
    if (!msg->hwnd) return 0;
    WinceWindow* w = WinceLocalWindow(msg->hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return WinceCallWindow(w, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> all;
        for (WinceWindow* t : WinceTopLevelWindows()) all.push_back(t->handle);
        for (HWND h : all)
            if (WinceWindow* w = WinceLocalWindow(h)) WinceCallWindow(w, message, wParam, lParam);
        return 0;
    }
    if (WinceWindow* w = WinceLocalWindow(hwnd)) return WinceCallWindow(w, message, wParam, lParam);
    if (hwnd && !WinceIsLocalHandle(hwnd)) {
        return WinceSharedSend(hwnd, message, wParam, lParam);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, message, wParam, lParam, WinceTicks(), POINT{0, 0}};
    GetCursorPos(&m.pt);
    if (!hwnd) {
        gPosted.push_back(m);
        return TRUE;
    }
    if (hwnd == HWND_BROADCAST) {
        for (WinceWindow* t : WinceTopLevelWindows()) {
            m.hwnd = t->handle;
            gPosted.push_back(m);
        }
        for (const WinceRemoteWindow& r : WinceSharedRemoteWindows()) WinceSharedPost(r.handle, message, wParam, lParam);
        return TRUE;
    }
    if (WinceLocalWindow(hwnd)) {
        gPosted.push_back(m);
        return TRUE;
    }
    if (!WinceIsLocalHandle(hwnd)) return WinceSharedPost(hwnd, message, wParam, lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

void PostQuitMessage(int exitCode) {
    gQuitPending = true;
    gQuitCode = exitCode;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string s;
    for (; *name; ++name) s.push_back(*name);
    UINT atom = WinceSharedAtom(s);
    if (!atom) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return atom;
}

BOOL InSendMessage() { return gInSend > 0 ? TRUE : FALSE; }
DWORD GetMessageTime() { return gLastMessage.time; }
DWORD GetMessagePos() { return MAKELONG(gLastMessage.pt.x, gLastMessage.pt.y); }
