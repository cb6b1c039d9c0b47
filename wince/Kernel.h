// Last-error values, ticks and the other small kernel services.
#pragma once

#include "wince/WinError.h"
#include "wince/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);
