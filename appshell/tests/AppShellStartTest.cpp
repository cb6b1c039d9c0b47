// The start and end the document programs share, and the recovery values they keep: a program of the
// test's own goes through the start with and without its view, and the values go through the registry.
#include "appshell/AppShellStart.h"

#include "ShellTestSupport.h"
#include "appshell/AppShellSettings.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Registry.h"
#include "wince/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char16_t kStartTestKey[] = u"Software\\Tessary\\StartTest";
constexpr char16_t kStartTestClass[] = u"StartTestMain";

struct StartTestState {
    bool viewMade = false; // what makeView answers
    int attached = 0;
    HINSTANCE attachedInstance = nullptr;
    int released = 0;
    HMODULE language = nullptr; // handed over at attach, given back at release as a program's view does
} gStart;

bool StartTestMakeView() {
    return gStart.viewMade;
}

void StartTestAttach(HINSTANCE instance, HMODULE language) {
    ++gStart.attached;
    gStart.attachedInstance = instance;
    gStart.language = language;
}

HMODULE StartTestRelease() {
    ++gStart.released;
    HMODULE language = gStart.language;
    gStart.language = nullptr;
    return language;
}

HICON gStartTestIcon = nullptr;

const AppShellProgram kStartTestProgram = {kStartTestKey,   kStartTestClass,   u"Start test",
                                           DefWindowProcW,  1,                 &gStartTestIcon,
                                           StartTestMakeView, StartTestAttach, StartTestRelease};

// A program that has no view must not go on with a window nobody answers for; one that has it gets
// its window, and the end gives the class back either way.
TEST(AppShellStart, AWindowOnlyWithAView) {
    TestDevice device;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (bool viewMade : {false, true}) {
        SCOPED_TRACE(viewMade ? "view made" : "no view");
        gStart = {};
        gStart.viewMade = viewMade;
        WCHAR commandLine[] = u"";
        HWND window = AppShellStartProgram(instance, kStartTestProgram, commandLine, SW_SHOW);
        EXPECT_EQ(window != nullptr, viewMade);
        EXPECT_EQ(FindWindowW(kStartTestClass, nullptr) != nullptr, viewMade);
        EXPECT_EQ(gStart.attached, viewMade ? 1 : 0);
        if (viewMade)
            EXPECT_EQ(gStart.attachedInstance, instance);
        if (window)
            DestroyWindow(window);
        AppShellEndProgram(instance, kStartTestProgram);
        EXPECT_EQ(gStart.released, 1);
        EXPECT_EQ(gStartTestIcon, nullptr);
        // The class went with the end: the next start registers it afresh.
        WNDCLASSW probe{};
        EXPECT_FALSE(GetClassInfoW(instance, kStartTestClass, &probe));
    }
}

// The loop hands back the code of the quit message.
TEST(AppShellStart, TheLoopEndsWithTheQuitCode) {
    PostQuitMessage(7);
    EXPECT_EQ(AppShellRunMessageLoop(nullptr), 7);
}

TEST(AppShellRecoveryValues, WrittenValuesReadBackAndMissingOnesReadAsNone) {
    TestDevice device;
    WCHAR path[260];
    uint32_t id = 5, checksum = 6;
    // No key at all.
    path[0] = u'x';
    AppShellGetRecoveryValues(kStartTestKey, path, &id, &checksum);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(checksum, 0u);

    ASSERT_EQ(AppShellSetRecoveryValues(kStartTestKey, 0x12345678, 0x9abcdef0, u"\\My Documents\\a.doc"), 0u);
    AppShellGetRecoveryValues(kStartTestKey, path, &id, &checksum);
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\a.doc");
    EXPECT_EQ(id, 0x12345678u);
    EXPECT_EQ(checksum, 0x9abcdef0u);
    // Each out is optional.
    id = 0;
    AppShellGetRecoveryValues(kStartTestKey, nullptr, &id, nullptr);
    EXPECT_EQ(id, 0x12345678u);

    // Cleared as the programs clear them.
    ASSERT_EQ(AppShellSetRecoveryValues(kStartTestKey, 0, 0, u""), 0u);
    AppShellGetRecoveryValues(kStartTestKey, path, &id, &checksum);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(id, 0u);
}

// Values someone else wrote with the wrong type, or a path longer than the buffer, read as none, and the
// path is always ended within its 260 characters.
TEST(AppShellRecoveryValues, ForeignValuesReadAsNone) {
    TestDevice device;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStartTestKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string text = u"12";
    const std::u16string longPath(300, u'a');
    DWORD number = 9;
    ASSERT_EQ(RegSetValueExW(key, u"CurrentId", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"CurrentChecksum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"CurrentPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(longPath.c_str()),
                             DWORD((longPath.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    WCHAR path[261];
    path[260] = u'!';
    uint32_t id = 5, checksum = 0;
    AppShellGetRecoveryValues(kStartTestKey, path, &id, &checksum);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(checksum, 9u);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(path[260], u'!');
}

} // namespace
