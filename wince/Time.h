// Time: tick count, system and local time, file times and their conversions.
#pragma once

#include "wince/WinTypes.h"

// Milliseconds since an arbitrary start (the host's monotonic clock); wraps
// after 49.7 days, as on the device. Message times use the same clock.
DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
void Sleep(DWORD milliseconds);

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Local time uses the host's time zone with the offset in force at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Host conversions: seconds and nanoseconds since 1970 (UTC).
FILETIME WinceFileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
void WinceUnixFromFileTime(const FILETIME& fileTime, int64_t& seconds, int64_t& nanoseconds);
