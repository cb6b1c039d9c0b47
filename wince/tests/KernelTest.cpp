#include "wince/Device.h"
#include "wince/Kernel.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
