// Menus and soft-key menu bars in this process: the item calls by command and
// by position, menus read from a language file, damaged templates, pop-up
// menus tracked with the keys (WM_INITMENUPOPUP before each level, WM_COMMAND
// for a chosen item, nothing for a greyed one), the bar's soft keys, its
// button messages and the keys it hands to its window.
#include "wince/Menu.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const bool kMenuHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

std::vector<std::string> gMenuLog;
HMENU gMenuToChange = nullptr;

LRESULT CALLBACK MenuOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITMENUPOPUP:
        gMenuLog.push_back("initmenupopup " + std::to_string(LOWORD(lParam)) + " items " +
                           std::to_string(GetMenuItemCount(reinterpret_cast<HMENU>(wParam))));
        // The program changes the menu before it shows, as the programs do.
        if (reinterpret_cast<HMENU>(wParam) == gMenuToChange) EnableMenuItem(gMenuToChange, 40114, MF_GRAYED);
        return 0;
    case WM_COMMAND:
        gMenuLog.push_back("command " + std::to_string(LOWORD(wParam)) + (lParam ? " from bar" : ""));
        return 0;
    case WM_HOTKEY:
        gMenuLog.push_back("hotkey " + std::to_string(wParam) + " " + std::to_string(LOWORD(lParam)) + " " +
                           std::to_string(HIWORD(lParam)));
        return 0;
    case WM_KEYDOWN:
        gMenuLog.push_back("keydown " + std::to_string(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void PumpMenuMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

void Keys(std::initializer_list<UINT> keys) {
    for (UINT k : keys) {
        WinceInputKey(k, true, k == VK_RETURN ? u'\r' : 0);
        WinceInputKey(k, false, 0);
    }
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMenuLog.clear();
        gMenuToChange = nullptr;
        WNDCLASSW wc{};
        wc.lpfnWndProc = MenuOwnerProc;
        wc.lpszClassName = u"MENUOWNER";
        ASSERT_NE(RegisterClassW(&wc), 0);
        owner_ = CreateWindowExW(0, u"MENUOWNER", u"owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        std::u16string mui = WinceDevicePath(BinaryDir() + "/tests/shell.mui");
        language_ = LoadLibraryExW(mui.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(language_, nullptr);
        PumpMenuMessages();
    }
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        if (language_) FreeLibrary(language_);
        UnregisterClassW(u"MENUOWNER", nullptr);
    }
    HWND Bar(UINT id, DWORD flags = 0) {
        SHMENUBARINFO mb{};
        mb.cbSize = sizeof mb;
        mb.hwndParent = owner_;
        mb.dwFlags = flags;
        mb.nToolBarId = id;
        mb.hInstRes = language_;
        EXPECT_TRUE(SHCreateMenuBar(&mb)) << id;
        return mb.hwndMB;
    }
    TestDevice device_;
    HWND owner_ = nullptr;
    HMODULE language_ = nullptr;
};

std::string ItemText(HMENU menu, UINT item, UINT flags) {
    WCHAR text[64] = {0};
    GetMenuStringW(menu, item, text, 64, flags);
    return WideToUtf8(text);
}

} // namespace

TEST_F(MenuTest, ItemsByCommandAndByPosition) {
    HMENU menu = LoadMenuW(language_, MAKEINTRESOURCEW(1788));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    HMENU context = GetSubMenu(menu, 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(GetMenuItemCount(context), 4);
    EXPECT_EQ(GetMenuItemID(context, 0), 40114u);
    EXPECT_EQ(GetMenuState(context, 2, MF_BYPOSITION), UINT(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(context, 40115, MF_BYCOMMAND), UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, 40117, MF_BYCOMMAND), UINT(MF_CHECKED)) << "found two levels down";

    // Enabling and checking answer the former state, by command through the
    // pop-ups or by position; -1 for an item that is not there.
    EXPECT_EQ(EnableMenuItem(menu, 40115, MF_ENABLED), DWORD(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(context, 0, MF_BYPOSITION | MF_GRAYED), DWORD(MF_ENABLED));
    EXPECT_EQ(GetMenuState(context, 40114, MF_BYCOMMAND), UINT(MF_GRAYED));
    EXPECT_EQ(CheckMenuItem(menu, 40117, MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(menu, 40116, MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(EnableMenuItem(menu, 99999, MF_GRAYED), DWORD(-1));
    EXPECT_EQ(CheckMenuItem(context, 9, MF_BYPOSITION), DWORD(-1));

    // The label of an item, as the programs set it.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    info.dwTypeData = const_cast<LPWSTR>(u"Close comments");
    info.cch = 14;
    EXPECT_TRUE(SetMenuItemInfoW(menu, 40116, FALSE, &info));
    EXPECT_EQ(ItemText(menu, 40116, MF_BYCOMMAND), "Close comments");
    info.cbSize = 12;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetMenuItemInfoW(menu, 40116, FALSE, &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // Removing by command reaches into the pop-ups and keeps a sub-menu;
    // deleting by position destroys the sub-menu it held.
    HMENU more = GetSubMenu(context, 3);
    EXPECT_TRUE(RemoveMenu(menu, 40116, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(more), 1);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(RemoveMenu(menu, 40116, MF_BYCOMMAND));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MENU_ITEM_NOT_FOUND));
    HMENU deeper = GetSubMenu(more, 0);
    EXPECT_TRUE(RemoveMenu(more, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(deeper)) << "RemoveMenu leaves the sub-menu to the caller";
    EXPECT_TRUE(DestroyMenu(deeper));
    EXPECT_TRUE(DeleteMenu(context, 3, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(more));
    EXPECT_EQ(GetMenuItemCount(context), 3);

    // A menu built item by item.
    HMENU zoom = CreatePopupMenu();
    for (UINT i = 0; i < 3; ++i) EXPECT_TRUE(AppendMenuW(zoom, MF_STRING | (i == 1 ? MF_CHECKED : 0), 60000 + i, u"z"));
    EXPECT_TRUE(InsertMenuW(zoom, 0, MF_BYPOSITION | MF_STRING, 59999, u"first"));
    EXPECT_EQ(GetMenuItemID(zoom, 0), 59999u);
    EXPECT_EQ(GetMenuState(zoom, 60001, MF_BYCOMMAND), UINT(MF_CHECKED));
    while (GetMenuItemCount(zoom) > 0) EXPECT_TRUE(DeleteMenu(zoom, 0, MF_BYPOSITION));
    EXPECT_TRUE(DestroyMenu(zoom));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(context)) << "destroying a menu takes its pop-ups along";
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(MenuTest, DamagedTemplatesLoadNothing) {
    // A menu template whose items run past its end, and one that never ends a level.
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
    } cases[] = {
        {"cut in a text", {0, 0, 0x0080, 1, 'a', 'b'}},
        {"no last item", {0, 0, 0x0000, 1, 'a', 0}},
        {"a pop-up without items", {0, 0, 0x0090, 'p', 0}},
        {"a header past the end", {0, 40, 0x0080, 1, 0}},
    };
    for (const Case& c : cases) {
        // Built into a resource block of its own, as a damaged language file would hold it.
        std::vector<unsigned char> block;
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) block.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        put32(0x53455254);
        put32(1);
        put32(1);
        put32(0);
        put32(4);
        put32(7);
        put32(0x0409);
        put32(40);
        put32(static_cast<uint32_t>(c.words.size() * 2));
        put32(0);
        for (uint16_t w : c.words) {
            block.push_back(static_cast<unsigned char>(w));
            block.push_back(static_cast<unsigned char>(w >> 8));
        }
        ASSERT_TRUE(WriteHostFile(device_.HostPath("/Temp/bad.mui"), std::string(block.begin(), block.end())));
        HMODULE bad = LoadLibraryExW(u"\\Temp\\bad.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(bad, nullptr) << c.what;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(LoadMenuW(bad, MAKEINTRESOURCEW(7)), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.what;
        FreeLibrary(bad);
    }
}

TEST_F(MenuTest, PopupMenuTrackedWithKeys) {
    HMENU menu = LoadMenuW(language_, MAKEINTRESOURCEW(1788));
    HMENU context = GetSubMenu(menu, 0);
    // Down to "More", open it, down to "Deeper", open it, choose "Deepest".
    Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RIGHT, VK_RETURN});
    EXPECT_TRUE(TrackPopupMenuEx(context, 0, 20, 100, owner_, nullptr));
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"initmenupopup 0 items 4", "initmenupopup 3 items 2",
                                                  "initmenupopup 1 items 1", "command 40117"}));

    // A greyed item does nothing: Enter on "Copy" leaves the menu open, Back leaves it.
    gMenuLog.clear();
    Keys({VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE});
    EXPECT_TRUE(TrackPopupMenuEx(context, 0, 20, 100, owner_, nullptr));
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"initmenupopup 0 items 4"}));

    // The owner greys an item while the menu is being prepared; the answer
    // comes back instead of a command with TPM_RETURNCMD.
    gMenuLog.clear();
    gMenuToChange = context;
    Keys({VK_DOWN, VK_RETURN, VK_UP, VK_RIGHT, VK_RETURN});
    EXPECT_EQ(TrackPopupMenuEx(context, TPM_RETURNCMD, 20, 100, owner_, nullptr), 40116);
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"initmenupopup 0 items 4", "initmenupopup 3 items 2"}));

    // A tap beside the menu leaves it.
    gMenuLog.clear();
    WinceInputPen(WincePenDown, 230, 310);
    WinceInputPen(WincePenUp, 230, 310);
    EXPECT_TRUE(TrackPopupMenuEx(context, 0, 0, 40, owner_, nullptr));
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"initmenupopup 0 items 4"}));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(TrackPopupMenuEx(context, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    DestroyMenu(menu);
}

TEST_F(MenuTest, SoftKeysOfABar) {
    HWND bar = Bar(118);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SHFindMenuBar(owner_), bar);
    RECT r;
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(r.bottom - r.top, 26) << "as high as the task bar";
    EXPECT_EQ(GetWindow(bar, GW_OWNER), owner_);

    // F1: the left soft key's command. F2: its pop-up, the soft key's id in
    // WM_INITMENUPOPUP, sub-menus by position; a greyed item does nothing.
    Keys({VK_F1});
    PumpMenuMessages();
    Keys({VK_F2, VK_RETURN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN});
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"command 32774 from bar", "initmenupopup 32781 items 5",
                                                  "initmenupopup 0 items 3", "initmenupopup 2 items 2",
                                                  "command 45302"}));

    // The label and the state of a soft key; an id that is no soft key answers 0.
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    info.pszText = const_cast<LPWSTR>(u"Edit");
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 32774, reinterpret_cast<LPARAM>(&info)));
    EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFOW, 40005, reinterpret_cast<LPARAM>(&info)));
    info.dwMask = TBIF_STATE;
    info.fsState = TBSTATE_INDETERMINATE;
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 32774, reinterpret_cast<LPARAM>(&info)));
    WCHAR text[16] = {0};
    TBBUTTONINFOW got{};
    got.cbSize = sizeof got;
    got.dwMask = TBIF_TEXT | TBIF_STATE;
    got.pszText = text;
    got.cchText = 16;
    EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 32774, reinterpret_cast<LPARAM>(&got)), 0);
    EXPECT_EQ(std::u16string(text), u"Edit");
    EXPECT_EQ(got.fsState, TBSTATE_INDETERMINATE);
    gMenuLog.clear();
    Keys({VK_F1});
    PumpMenuMessages();
    EXPECT_TRUE(gMenuLog.empty()) << "a greyed soft key does nothing";

    // A bar hidden with the bar's show call takes no keys: they reach the window.
    EXPECT_TRUE(CommandBar_Show(bar, FALSE));
    Keys({VK_F1});
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"keydown 112"}));
    EXPECT_TRUE(CommandBar_Show(bar, TRUE));
    EXPECT_TRUE(DestroyWindow(bar));
    EXPECT_EQ(SHFindMenuBar(owner_), nullptr);
}

TEST_F(MenuTest, BackKeyGoesToTheBarsWindowOnlyWhenAskedFor) {
    HWND bar = Bar(121, SHCMBF_HIDESIPBUTTON);
    ASSERT_NE(bar, nullptr);
    SetFocus(owner_);
    Keys({VK_ESCAPE});
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"keydown 27"}));
    gMenuLog.clear();
    EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                             MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY)));
    Keys({VK_ESCAPE});
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"hotkey 2 0 27", "hotkey 2 4096 27"}));
    // Another window in front has no bar of its own: the key is its own again.
    gMenuLog.clear();
    HWND front = CreateWindowExW(0, u"MENUOWNER", u"front", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    SetFocus(front);
    Keys({VK_ESCAPE, VK_F1});
    PumpMenuMessages();
    EXPECT_EQ(gMenuLog, (std::vector<std::string>{"keydown 27", "keydown 112"}));
    DestroyWindow(front);
}

TEST_F(MenuTest, BarResourcesAreChecked) {
    SHMENUBARINFO mb{};
    mb.cbSize = sizeof mb;
    mb.hwndParent = owner_;
    mb.nToolBarId = 999;
    mb.hInstRes = language_;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SHCreateMenuBar(&mb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    mb.cbSize = 12;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SHCreateMenuBar(&mb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A greyed soft key from the resource, and the menu of a pop-up soft key.
    HWND bar = Bar(102);
    EXPECT_EQ(SendMessageW(bar, TB_GETSTATE, 45203, 0), TBSTATE_INDETERMINATE);
    HMENU sub = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 32781));
    ASSERT_TRUE(IsMenu(sub));
    EXPECT_EQ(GetMenuItemCount(sub), 1);
    DestroyWindow(owner_);
    EXPECT_FALSE(IsWindow(bar)) << "the bar goes with its window";
    EXPECT_FALSE(IsMenu(sub));
}
