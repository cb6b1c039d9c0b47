// Timers of the message loop: SetTimer with a window (WM_TIMER to its procedure)
// and without one (the TIMERPROC is called when the loop dispatches the timer).
#pragma once

#include "wince/WinTypes.h"

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// With a window: (window, id) names the timer; setting it again restarts it;
// answers id (1 when id is 0). Without a window: id is ignored unless it names a
// window-less timer of ours already running (which is then restarted); answers
// the new timer's identifier, never 0. Timers repeat until KillTimer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
