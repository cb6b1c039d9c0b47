// The host pieces every engine host shares that reach the Windows CE layer: free memory and time.
#include "workbook/engine/host/EngineHostCommon.h"

#include "workbook/base/DateSerial.h"
#include "wince/Kernel.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"

// Answers how much memory is left and what time it is by asking the system on each call; nothing
// is kept between calls.
uint64_t EngineHostMachineFreeMemory() {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return status.dwAvailVirtual;
}

void EngineHostClockSeconds(int64_t* seconds) {
    if (!seconds) return;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    FILETIME file{};
    if (!SystemTimeToFileTime(&now, &file)) {
        *seconds = 0;
        return;
    }
    // FILETIME counts 100 ns ticks from 1601, so ten million make a second; 11644473600 is the
    // seconds from 1601 to 1970.
    const uint64_t ticks = (uint64_t(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    *seconds = int64_t(ticks / 10000000ull) - 11644473600ll;
}

void EngineHostLocalTime(int64_t seconds, DateFields* fields) {
    // The reverse conversion. A negative time wraps in unsigned arithmetic and still lands right:
    // -1 gives 116444736000000000 - 10000000 ticks.
    const uint64_t ticks = uint64_t(seconds) * 10000000ull + 116444736000000000ull;
    FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)}, local{};
    SYSTEMTIME parts{};
    if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &parts)) {
        fields->second = parts.wSecond;
        fields->minute = parts.wMinute;
        fields->hour = parts.wHour;
        fields->day = parts.wDay;
        // SYSTEMTIME counts months from 1 and gives the full year; the fields hold January as 0
        // and 2024 as 124.
        fields->month = parts.wMonth - 1;
        fields->year = parts.wYear - 1900;
        fields->weekday = parts.wDayOfWeek;
    }
}
