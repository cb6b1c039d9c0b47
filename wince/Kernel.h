// Last-error values and the other small kernel services.
#pragma once

#include "wince/WinError.h"
#include "wince/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// number * numerator / denominator with a 64-bit product, rounded half away from
// zero; -1 when denominator is 0 or the result does not fit.
int MulDiv(int number, int numerator, int denominator);

// Closes a file or another kernel object (searches end with FindClose).
BOOL CloseHandle(HANDLE handle);

// The platform's error value for a host errno value (ENOENT 2, ENOTDIR 3,
// EACCES 5, EBADF 6, ENOMEM 14, ENOSPC 112, ...).
DWORD WinceErrorFromErrno(int error);
// SetLastError(WinceErrorFromErrno(error)).
void WinceSetLastErrorFromErrno(int error);

// Writes text to the debugger's log: the host's standard error, in UTF-8, as it stands (callers end their
// lines). Nothing for a null text.
void OutputDebugStringW(const WCHAR* text);
