// Last-error values and the other small kernel services.
#pragma once

#include "wince/WinError.h"
#include "wince/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// Closes a file or another kernel object (searches end with FindClose).
BOOL CloseHandle(HANDLE handle);

// The platform's error value for a host errno value (ENOENT 2, ENOTDIR 3,
// EACCES 5, EBADF 6, ENOMEM 14, ENOSPC 112, ...).
DWORD WinceErrorFromErrno(int error);
// SetLastError(WinceErrorFromErrno(error)).
void WinceSetLastErrorFromErrno(int error);
