// Child processes made by forking this one: a tool or a test runs part of its work in a copy of itself
// that can end abruptly (as a killed program does) without taking the caller with it. Each child ends
// with _exit, so no destructor or exit handler of the parent's state runs in it.
#pragma once

#include <functional>

// Runs child in a forked process (it ends itself with WinceEndChild, or runs to its end, which exits
// with 7) and answers its exit code, or 128 + the signal that ended it; -1 when it could not start.
int WinceRunInChild(const std::function<void()>& child);
// Ends a child at once with code.
[[noreturn]] void WinceEndChild(int code);
// Starts child as WinceRunInChild does, without waiting for it: its process id, or -1 when it could not
// start. WinceWaitChild or WinceKillChild ends it and reaps it.
int WinceStartInChild(const std::function<void()>& child);
// Waits for a child of WinceStartInChild to end, at most timeoutMs (without limit when negative): its
// exit code, or 128 + the signal that ended it; -1 when it was still running then (it is killed).
int WinceWaitChild(int child, int timeoutMs);
// True, with how it ended in *end as WinceWaitChild answers, once a child has ended (it is reaped
// then); false while it runs.
bool WinceChildEnded(int child, int* end);
// Kills a child at once and answers how it ended, as WinceWaitChild does.
int WinceKillChild(int child);
// In a child of WinceStartInChild: hands the parent one byte; false when it could not be sent.
bool WinceTellParent(char byte);
// The byte a child handed with WinceTellParent, waiting for it; -1 when the child ended without one.
int WinceChildMessage(int child);
// In a child: holds still until the parent kills it.
[[noreturn]] void WinceWaitToBeKilled();
// This process's number on the host (the device's GetCurrentProcessId).
int WinceHostProcessId();
