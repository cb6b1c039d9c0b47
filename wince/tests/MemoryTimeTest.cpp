// The local heap and the time services.
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

TEST(Memory, AllocResizeAndFree) {
    BYTE* p = static_cast<BYTE*>(LocalAlloc(LPTR, 40));
    ASSERT_NE(p, nullptr);
    // LPTR asks for zeroed memory, so every byte must read 0 before the pattern is written.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_EQ(LocalSize(p), 40u);
    memset(p, 0x5A, 40);
    // In place only: growing past the block's room fails and leaves it as it was.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalReAlloc(p, 4000, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LocalSize(p), 40u);
    EXPECT_EQ(LocalReAlloc(p, 20, 0), p); // shrinking stays in place
    EXPECT_EQ(LocalSize(p), 20u);
    // With LMEM_MOVEABLE the block may move, so p must not be used afterwards. The 20 bytes still
    // in the block are kept. Bytes 20 to 39 held 0x5A before the shrink, yet must now read 0.
    BYTE* q = static_cast<BYTE*>(LocalReAlloc(p, 4000, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(LocalSize(q), 4000u);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(q[i], 0x5A) << i;
    for (int i = 20; i < 4000; ++i) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(LocalLock(q), q);
    EXPECT_EQ(LocalFree(q), nullptr);
    // A size of zero still gives a real handle, which has to be freed.
    HLOCAL m = LocalAlloc(LHND, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LocalSize(m), 0u);
    LocalFree(m);
}

TEST(Memory, InjectedFailures) {
    // The count picks the failing call: the second allocation fails, and the third works again.
    WinceInjectAllocFailure(2);
    HLOCAL a = LocalAlloc(LMEM_FIXED, 8);
    SetLastError(0xdeadbeef);
    HLOCAL b = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    HLOCAL c = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_NE(c, nullptr);
    // With true the failure persists over several calls. A failed LocalReAlloc leaves its block
    // alive, so a is still freed below.
    WinceInjectAllocFailure(1, true);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), nullptr);
    EXPECT_EQ(LocalReAlloc(a, 64, LMEM_MOVEABLE), nullptr);
    // Zero switches the failures off; left on, they would reach later tests.
    WinceInjectAllocFailure(0);
    LocalFree(a);
    LocalFree(c);
}

// File times count 100-nanosecond steps from 1601. The third case adds 12345678 steps to 29
// February 2000, which is 1.2345678 seconds, so second 1 and millisecond 234 are expected.
TEST(Time, CalendarConversions) {
    struct Case {
        ULONGLONG fileTime;
        WORD year, month, dayOfWeek, day, hour, minute, second, ms;
    } cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},
        {116444736000000000ULL, 1970, 1, 4, 1, 0, 0, 0, 0},
        {116444736000000000ULL + 951782400ULL * 10000000ULL + 12345678, 2000, 2, 2, 29, 0, 0, 1, 234},
        {133000000000000000ULL, 2022, 6, 6, 18, 4, 26, 40, 0},
    };
    for (const Case& c : cases) {
        FILETIME ft = {DWORD(c.fileTime), DWORD(c.fileTime >> 32)};
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(st.wDay, c.day);
        EXPECT_EQ(st.wHour, c.hour);
        EXPECT_EQ(st.wMinute, c.minute);
        EXPECT_EQ(st.wSecond, c.second);
        EXPECT_EQ(st.wMilliseconds, c.ms);
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
        // SYSTEMTIME stops at milliseconds, so the way back loses the last 5678 steps of the third
        // case.
        EXPECT_EQ((ULONGLONG(back.dwHighDateTime) << 32 | back.dwLowDateTime), c.fileTime / 10000 * 10000);
    }
    // 2023 is no leap year, so 29 February must be refused.
    SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Time, LocalTimeFollowsTheZoneAtThatMoment) {
    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv gave.
    std::string saved = old ? old : "";
    // One hour ahead of UTC in winter and two in summer: 12:00 becomes 13:00 in January and 14:00
    // in July, whatever today's offset is.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    struct Case {
        SYSTEMTIME utc;
        WORD localHour;
    } cases[] = {{{2024, 1, 0, 15, 12, 0, 0, 0}, 13}, {{2024, 7, 0, 15, 12, 0, 0, 0}, 14}};
    for (const Case& c : cases) {
        FILETIME utc, local, back;
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc));
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        SYSTEMTIME st;
        FileTimeToSystemTime(&local, &st);
        EXPECT_EQ(st.wHour, c.localHour);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(CompareFileTime(&back, &utc), 0);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library must reread TZ after it is restored, or later tests would keep this zone.
    tzset();
}

TEST(Time, ClocksMove) {
    DWORD start = GetTickCount();
    Sleep(20);
    // Unsigned subtraction gives the right span even if the tick count wraps in between.
    EXPECT_GE(GetTickCount() - start, 20u);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
    FILETIME a, b;
    GetSystemTimeAsFileTime(&a);
    Sleep(2);
    GetSystemTimeAsFileTime(&b);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    GetLocalTime(&st);
    EXPECT_GE(st.wMonth, 1);
}
