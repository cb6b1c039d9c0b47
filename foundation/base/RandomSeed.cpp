// RandomSeedFromClock; see RandomSeed.h.
#include "foundation/base/RandomSeed.h"

#include "wince/Time.h"

#include <cstdlib>

int RandomSeedFromClock() {
    // Starting on a fresh tick keeps two calls in the same millisecond apart.
    const DWORD start = GetTickCount();
    DWORD now = start;
    while (now == start)
        now = GetTickCount();
    FILETIME fileTime;
    GetSystemTimeAsFileTime(&fileTime);
    srand(now + fileTime.dwLowDateTime);
    return rand();
}
