// Kernel services: the last-error value is per thread, as on the device.
#include "wince/Kernel.h"

namespace {
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD error) { tLastError = error; }
