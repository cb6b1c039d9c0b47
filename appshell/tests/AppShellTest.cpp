// The shell's program folder and bitmap loading, against the host's own idea
// of where the test program lies and the bitmap built into it.
#include "appshell/AppShell.h"

#include "wince/Gdi.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(AppShell, ProgramFolderKeepsItsBackslash) {
    TestDevice device;
    WCHAR buffer[kAppShellFolderChars];
    std::memset(buffer, 0xAA, sizeof buffer);
    ASSERT_EQ(AppShellGetProgramFolder(buffer), kQelOk);
    std::u16string folder(buffer);
    EXPECT_EQ(folder, WinceDevicePath(TestProgramFolder()) + u"\\");
    // The folder plus the program's own name is the module file name.
    WCHAR module[kAppShellFolderChars];
    DWORD n = GetModuleFileNameW(nullptr, module, kAppShellFolderChars);
    ASSERT_GT(n, folder.size());
    EXPECT_EQ(std::u16string(module, folder.size()), folder);
    EXPECT_EQ(std::u16string(module + folder.size()).find(u'\\'), std::u16string::npos);

    EXPECT_EQ(AppShellGetProgramFolder(nullptr), generalErrInvalidParameter);
}

TEST(AppShell, LoadBitmapOfTheProgram) {
    for (HINSTANCE self : {static_cast<HINSTANCE>(nullptr), GetModuleHandleW(nullptr)}) {
        HBITMAP bitmap = AppShellLoadBitmap(self, 300);
        ASSERT_NE(bitmap, nullptr);
        BITMAP info;
        std::memset(&info, 0, sizeof info);
        ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, 32);
        EXPECT_EQ(info.bmHeight, 16);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    EXPECT_EQ(AppShellLoadBitmap(nullptr, 301), nullptr);
}

} // namespace
