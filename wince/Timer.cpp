// Timers: each is due at a moment of the tick clock; the queue hands out one
// WM_TIMER per due timer when nothing else waits, earliest first, and the timer
// then starts its next period. A timer that was due several times while the
// program was busy still gives one message, as on the device.
#include "wince/Kernel.h"
#include "wince/WindowInternal.h"

#include <algorithm>

namespace {

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;
    uint64_t order; // which of two timers due at once was set first
};

std::vector<Timer> gTimers;
uint64_t gNextOrder = 1;
UINT_PTR gNextWindowlessId = 1;
constexpr UINT kMinimumElapse = 10; // shorter periods are raised to this, like the platform does

Timer* Find(HWND hwnd, UINT_PTR id) {
    for (Timer& t : gTimers)
        if (t.hwnd == hwnd && t.id == id) return &t;
    return nullptr;
}

} // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd && !WinceLocalWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    UINT elapse = std::clamp<UINT>(elapseMs, kMinimumElapse, 0x7fffffff);
    uint64_t due = WinceNowMs() + elapse;
    if (!hwnd) {
        if (id) {
            if (Timer* t = Find(nullptr, id)) {
                *t = Timer{nullptr, id, elapse, proc, due, gNextOrder++};
                return id;
            }
        }
        // A fresh identifier, never 0 and never one in use.
        do {
            id = gNextWindowlessId++;
            if (gNextWindowlessId > 0x7fffffff) gNextWindowlessId = 1;
        } while (Find(nullptr, id));
        gTimers.push_back(Timer{nullptr, id, elapse, proc, due, gNextOrder++});
        return id;
    }
    if (Timer* t = Find(hwnd, id)) {
        *t = Timer{hwnd, id, elapse, proc, due, gNextOrder++};
    } else {
        gTimers.push_back(Timer{hwnd, id, elapse, proc, due, gNextOrder++});
    }
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(gTimers.begin(), gTimers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == gTimers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    gTimers.erase(it);
    return TRUE;
}

bool WinceNextTimerMessage(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
    if (!(filterMin == 0 && filterMax == 0) && (WM_TIMER < filterMin || WM_TIMER > filterMax)) return false;
    uint64_t now = WinceNowMs();
    Timer* best = nullptr;
    for (Timer& t : gTimers) {
        if (t.due > now || !WinceInFilterWindow(t.hwnd, filter)) continue;
        if (!best || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
    }
    if (!best) return false;
    *msg = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now),
               POINT{0, 0}};
    if (remove) {
        best->due = now + best->elapse;
        best->order = gNextOrder++;
    }
    return true;
}

bool WinceTimerExists(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    Timer* t = Find(hwnd, id);
    return t && t->proc == proc;
}

void WinceKillWindowTimers(HWND hwnd) {
    std::erase_if(gTimers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

int WinceTimerWaitMs() {
    if (gTimers.empty()) return -1;
    uint64_t now = WinceNowMs();
    uint64_t first = UINT64_MAX;
    for (const Timer& t : gTimers) first = std::min(first, t.due);
    if (first <= now) return 0;
    return static_cast<int>(std::min<uint64_t>(first - now, 0x7fffffff));
}
