/*
 * Checks small kernel services against fixed answers: the last-error value, the test device's
 * folders, MulDiv and debug output. Tests that touch files make their own TestDevice first,
 * because paths resolve under its root.
 */
#include "wince/Device.h"
#include "wince/Kernel.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(Kernel, LastErrorIsKeptUntilChanged) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    SetLastError(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(GetLastError(), 32u);
}

TEST(Device, TestDeviceHasTheStandardFolders) {
    TestDevice device;
    EXPECT_EQ(WinceDeviceRoot(), device.Root());
    struct stat st;
    for (const char* sub : {"/My Documents", "/Temp", "/Windows", "/Application Data", "/Program Files"})
        EXPECT_EQ(stat(device.HostPath(sub).c_str(), &st), 0) << sub;
}

// Halves round away from zero: 3 * 1 / 2 gives 2 and 5 * 2 / -4 gives -3. A zero divisor or a
// result beyond 32 bits gives -1, yet 0x7fffffff * 2 / 2 succeeds, so the product needs more than
// 32 bits.
TEST(Kernel, MulDivRoundsToNearestAndRefusesOverflow) {
    struct Case {
        int n, num, den, expect;
    } cases[] = {
        {10, 96, 72, 13}, {9, 96, 72, 12}, {-10, 96, 72, -13}, {3, 1, 2, 2}, {-3, 1, 2, -2},
        {5, 2, -4, -3},   {1, 1, 0, -1},   {0x7fffffff, 4, 2, -1}, {0x7fffffff, 2, 2, 0x7fffffff},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expect) << c.n << "*" << c.num << "/" << c.den;
}

TEST(Kernel, DebugOutputReachesStandardErrorAsUtf8) {
    TestDevice device;
    const std::string path = device.HostPath("/Temp/debug.log");
    std::fflush(stderr);
    // Keeps the real standard error so it can be put back before the checks.
    const int saved = dup(2);
    FILE* log = std::fopen(path.c_str(), "w");
    ASSERT_NE(log, nullptr);
    dup2(fileno(log), 2);
    OutputDebugStringW(u"shape 7 skipped: \u00e9t\u00e9\n");
    OutputDebugStringW(nullptr);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(log);
    std::string text;
    ASSERT_TRUE(ReadHostFile(path, text));
    EXPECT_EQ(text, "shape 7 skipped: \xc3\xa9t\xc3\xa9\n");
}
