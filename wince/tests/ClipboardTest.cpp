// The shared clipboard: text and registered formats, the open/close rules, and
// two processes handing data over and waiting for each other's lock.
#include "wince/Clipboard.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

HANDLE Text(const std::u16string& s) {
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, (s.size() + 1) * 2);
    auto p = static_cast<char16_t*>(LocalLock(h));
    std::memcpy(p, s.c_str(), (s.size() + 1) * 2);
    LocalUnlock(h);
    return h;
}

std::u16string Read(UINT format) {
    HANDLE h = GetClipboardData(format);
    if (!h) return u"<none>";
    auto p = static_cast<const char16_t*>(LocalLock(h));
    std::u16string s(p);
    LocalUnlock(h);
    return s;
}

bool Put(UINT format, const std::u16string& s) {
    if (!OpenClipboard(nullptr)) return false;
    bool ok = EmptyClipboard() && SetClipboardData(format, Text(s));
    return CloseClipboard() && ok;
}

TEST(Clipboard, TextGoesInAndComesOut) {
    TestDevice device;
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(Put(CF_UNICODETEXT, u"Hello \u00e9t\u00e9"));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_UNICODETEXT), u"Hello \u00e9t\u00e9");
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    // Emptying takes every format away.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_TRUE(CloseClipboard());
}

TEST(Clipboard, CallsOutsideOpenAndCloseFail) {
    TestDevice device;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    HANDLE h = Text(u"x");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    LocalFree(h);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_FALSE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)); // once at a time
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseClipboard());
}

TEST(Clipboard, RegisteredFormatsAreSharedNumbers) {
    TestDevice device;
    UINT rich = RegisterClipboardFormatW(u"Tessary Rich Text");
    EXPECT_GE(rich, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"tessary rich text"), rich);
    EXPECT_NE(RegisterClipboardFormatW(u"Another"), rich);
    WCHAR name[32];
    EXPECT_EQ(GetClipboardFormatNameW(rich, name, 32), 17);
    EXPECT_EQ(std::u16string(name), u"Tessary Rich Text");
    ASSERT_TRUE(Put(rich, u"{rich}"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(rich), u"{rich}");
    CloseClipboard();
}

TEST(Clipboard, TwoProcessesShareItAndItsLock) {
    TestDevice device;
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The other program: copies text, then holds the clipboard open until told.
        bool ok = Put(CF_UNICODETEXT, u"from the other program") && OpenClipboard(nullptr);
        char c = ok ? 'o' : 'x';
        if (write(toParent[1], &c, 1) != 1) _exit(3);
        if (read(toChild[0], &c, 1) != 1) _exit(4);
        _exit(CloseClipboard() ? 0 : 5);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'o');
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(OpenClipboard(nullptr)); // the other program has it
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_EQ(write(toChild[1], "c", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Read(CF_UNICODETEXT), u"from the other program");
    CloseClipboard();
}

} // namespace
