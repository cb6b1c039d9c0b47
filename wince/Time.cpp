// Time services over the host's clocks and time zone.
#include "wince/Time.h"

#include "wince/Kernel.h"
#include "wince/WindowInternal.h"

#include <cerrno>
#include <ctime>

namespace {
// That is 134774 days, or 11644473600 seconds, in file-time ticks.
constexpr int64_t kEpochDifference = 116444736000000000LL; // 1601 to 1970 in 100 ns
constexpr int64_t kTicksPerSecond = 10000000LL;

int64_t ToInt(const FILETIME& ft) { return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime); }
FILETIME FromInt(int64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(v));
    ft.dwHighDateTime = DWORD(uint64_t(v) >> 32);
    return ft;
}

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and cannot shift the months before it.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Months run from March as 0, and (153 * month + 2) / 5 gives the days before each. For
    // 1601-01-01 the year becomes 1600, so era is 4, yoe 0 and doy 306, and the result is 4 *
    // 146097 + 306 - 719468 = -134774.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Rounds down for negative days too, so doe stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days gathered so far, so that the last day of a leap year does not spill
    // into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

bool DaysInMonthOk(unsigned y, unsigned m, unsigned d) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    unsigned n = days[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) n = 29;
    return d <= n;
}

// The local time offset in seconds at a UTC moment.
long OffsetAt(time_t t) {
    struct tm local;
    // A moment the host cannot convert is treated as UTC.
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}
} // namespace

FILETIME WinceFileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    return FromInt(seconds * kTicksPerSecond + nanoseconds / 100 + kEpochDifference);
}

void WinceUnixFromFileTime(const FILETIME& fileTime, int64_t& seconds, int64_t& nanoseconds) {
    int64_t v = ToInt(fileTime) - kEpochDifference;
    seconds = v / kTicksPerSecond;
    int64_t rest = v % kTicksPerSecond;
    // Division truncates toward zero, so times before 1970 are moved down to keep nanoseconds
    // non-negative: v = -1 gives seconds -1 and nanoseconds 999999900.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    nanoseconds = rest * 100;
}

namespace {
uint64_t gSkippedMs = 0; // idle time an input script let pass at once (WinceIdleWait)
} // namespace

// Stays 64 bits wide, so timer due times built on it do not wrap with GetTickCount, which keeps
// only the low 32 bits.
uint64_t WinceNowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u + gSkippedMs;
}

// Moves the tick clock, and with it the timers, forward; the system time and Sleep do not see it.
void WinceSkipClock(uint64_t ms) { gSkippedMs += ms; }

DWORD GetTickCount() { return DWORD(WinceNowMs()); }

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *fileTime = WinceFileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToSystemTime(&ft, systemTime);
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
    FILETIME ft, local;
    GetSystemTimeAsFileTime(&ft);
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, systemTime);
}

void Sleep(DWORD milliseconds) {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time left back into ts, so an interrupting signal neither shortens nor
    // restarts the wait.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t v = ToInt(*fileTime);
    // The platform refuses values with the top bit set.
    if (v < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t totalSeconds = v / kTicksPerSecond;
    int64_t days = totalSeconds / 86400;
    int64_t secs = totalSeconds % 86400;
    int64_t y;
    unsigned m, d;
    // days counts from 1601; adding the day number of 1601-01-01, which is -134774, turns it into
    // the count from 1970 that CivilFromDays takes.
    CivilFromDays(days + DaysFromCivil(1601, 1, 1), y, m, d);
    systemTime->wYear = WORD(y);
    systemTime->wMonth = WORD(m);
    systemTime->wDay = WORD(d);
    // 1 January 1601 was a Monday.
    systemTime->wDayOfWeek = WORD((days + 1) % 7);
    systemTime->wHour = WORD(secs / 3600);
    systemTime->wMinute = WORD(secs / 60 % 60);
    systemTime->wSecond = WORD(secs % 60);
    systemTime->wMilliseconds = WORD(v % kTicksPerSecond / 10000);
    return TRUE;
}

// wDayOfWeek is neither read nor checked. Second 60 is refused, and null pointers are tested
// before any field is read.
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
    if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || !DaysInMonthOk(st->wYear, st->wMonth, st->wDay) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - DaysFromCivil(1601, 1, 1);
    int64_t secs = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    *fileTime = FromInt(secs * kTicksPerSecond + int64_t(st->wMilliseconds) * 10000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    if (!fileTime || !localFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The offset is looked up by whole Unix seconds but added in 100 ns ticks, so the part below a
    // second is kept.
    int64_t s, ns;
    WinceUnixFromFileTime(*fileTime, s, ns);
    *localFileTime = FromInt(ToInt(*fileTime) + int64_t(OffsetAt(time_t(s))) * kTicksPerSecond);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    if (!localFileTime || !fileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t s, ns;
    WinceUnixFromFileTime(*localFileTime, s, ns);
    // The offset at the local moment: taken at the guess, then corrected once
    // (it differs only across a daylight-saving change).
    long offset = OffsetAt(time_t(s));
    // With a fixed offset of 7200, local 12:00 is first looked up as 12:00 UTC, then again as
    // 10:00 UTC, the real moment.
    offset = OffsetAt(time_t(s - offset));
    *fileTime = FromInt(ToInt(*localFileTime) - int64_t(offset) * kTicksPerSecond);
    return TRUE;
}

// Compares unsigned, so a value with the top bit set ranks last, though FileTimeToSystemTime
// refuses it. Neither pointer may be null.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = (uint64_t(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (uint64_t(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}
