// Device helpers: the screen, a dialog-layout aid, system keys, input methods,
// the clipboard, zoom lists and the removal of folder trees.
#include "appshell/AppShellDevice.h"

#include "ShellTestSupport.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "wince/Clipboard.h"
#include "wince/Files.h"
#include "wince/Memory.h"
#include "wince/Menu.h"
#include "wince/Input.h"
#include "wince/Registry.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The screen's answers for the sizes the tests start with (TESSARY_SCREEN;
// CTest runs this test once per size).
TEST(AppShellScreen, OrientationResolutionAndDpiFollowTheScreen) {
    // Orientation is 1 when the screen is wider than it is tall and 2 otherwise, so the square
    // 240x240 screen counts as 2. The diagonal figure is the dpi times the square root of two, cut
    // to a whole number: 96 gives 135.76, so 135, and 192 gives 271.5, so 271.
    struct Case {
        int width, height;
        int orientation;
        bool high;
        int dpi, diagonal;
    } cases[] = {
        {240, 320, 2, false, 96, 135}, {320, 240, 1, false, 96, 135}, {240, 240, 2, false, 96, 135},
        {480, 640, 2, true, 192, 271}, {640, 480, 1, true, 192, 271},
    };
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const Case* c = nullptr;
    for (const Case& k : cases)
        if (k.width == width && k.height == height) c = &k;
    // A screen size without a row is skipped rather than failed, so a new size gets no checking
    // here until its row is added.
    if (!c) GTEST_SKIP() << "no expectations for a " << width << "x" << height << " screen";
    EXPECT_EQ(AppShellGetScreenOrientation(), c->orientation);
    EXPECT_EQ(AppShellIsHighResolution(), c->high);

    HWND window = ShellCreateOwner();
    ASSERT_NE(window, nullptr);
    // The starting value of -1 is no valid answer, so an output the call leaves unwritten shows up
    // in the comparisons below.
    int vertical = -1, horizontal = -1, diagonal = -1;
    EXPECT_EQ(AppShellGetScreenDpi(window, &vertical, &horizontal, &diagonal), kQelOk);
    EXPECT_EQ(vertical, c->dpi);
    EXPECT_EQ(horizontal, c->dpi);
    EXPECT_EQ(diagonal, c->diagonal);
    // The three outputs are optional, even all at once, but the window is not: a null window is
    // refused although there is a place for the answer.
    EXPECT_EQ(AppShellGetScreenDpi(window, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(AppShellGetScreenDpi(nullptr, &vertical, nullptr, nullptr), generalErrInvalidParameter);
    DestroyWindow(window);
}

TEST(AppShellDevice, StretchControlReachesTheDialogsRightEdgeAndTakesItsNeighbourAlong) {
    // The one-pixel border puts the dialog's client area at (1, 21) on the screen. Child positions
    // are relative to that point while GetWindowRect answers in screen coordinates, hence the
    // field at (10, 30) is expected at (11, 51) and the button at 64 is expected at 65.
    HWND dialog = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 20, 200, 120, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    HWND field = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 10, 30, 50, 16, dialog,
                                 reinterpret_cast<HMENU>(101), nullptr, nullptr);
    HWND button = CreateWindowExW(0, u"BUTTON", u"...", WS_CHILD | WS_VISIBLE, 64, 30, 20, 16, dialog,
                                  reinterpret_cast<HMENU>(102), nullptr, nullptr);
    ASSERT_TRUE(field && button);
    // The dialog's right edge is at 200 on the screen; the field starts at 11
    // (one border pixel in); 5 pixels of margin leave it 184 wide.
    EXPECT_EQ(AppShellStretchControl(dialog, 101, 5, 102), 184);
    // The stretch changes the width alone: the left edge, top and height stay, and the new right
    // edge is 11 + 184 = 195, which is the dialog's 200 less the margin of 5.
    RECT r;
    GetWindowRect(field, &r);
    EXPECT_EQ(r.left, 11);
    EXPECT_EQ(r.right, 195);
    EXPECT_EQ(r.top, 51);
    EXPECT_EQ(r.bottom - r.top, 16);
    // The field's right edge moved from 61 to 195: the button moves 134 along, its size kept.
    GetWindowRect(button, &r);
    EXPECT_EQ(r.left, 65 + 134);
    EXPECT_EQ(r.right - r.left, 20);
    EXPECT_EQ(r.top, 51);
    // Without a second control, and for a control that is not there.
    EXPECT_EQ(AppShellStretchControl(dialog, 101, 20, 0), 169);
    // The result is the control's new width, so the margin of 20 above gives 200 - 20 - 11 = 169,
    // and shrinks a field that was already stretched. An id with no control behind it gives 0
    // instead of a width.
    EXPECT_EQ(AppShellStretchControl(dialog, 999, 5, 0), 0);
    DestroyWindow(dialog);
}

TEST(AppShellDevice, WithoutTheKeyClassifierNoKeyIsASystemKey) {
    // The host has no classifier library; loading twice and freeing are harmless.
    AppShellLoadOssvcs();
    // After the repeated load a single free follows, and the question is asked once more after it:
    // the classifier has to answer false with nothing loaded instead of calling into a library
    // that is gone.
    AppShellLoadOssvcs();
    EXPECT_FALSE(AppShellIsSystemKey(VK_F1, 0));
    EXPECT_FALSE(AppShellIsSystemKey(0xC1, 0x00010001));
    AppShellFreeOssvcs();
    EXPECT_FALSE(AppShellIsSystemKey(VK_F1, 0));
}

// Puts bytes on the clipboard in a format.
void DevicePutOnClipboard(UINT format, const void* bytes, size_t size) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Emptying first drops the formats left by an earlier row. Without it, Unicode text from one
    // row could still be there when the CF_TEXT row is checked. With null bytes this is the whole
    // job, and the clipboard stays empty.
    EmptyClipboard();
    if (bytes) {
        HLOCAL memory = LocalAlloc(LMEM_FIXED, size);
        memcpy(LocalLock(memory), bytes, size);
        LocalUnlock(memory);
        // Once SetClipboardData succeeds the system owns the block, so it is not freed here.
        EXPECT_NE(SetClipboardData(format, memory), nullptr);
    }
    CloseClipboard();
}

TEST(AppShellDevice, ClipboardIsEmptyWithoutNonEmptyUtf16Text) {
    TestDevice device;
    EXPECT_TRUE(AppShellIsClipboardEmpty());
    // Text counts as present when the first 16-bit unit is there and is not zero. Looking at the
    // first byte alone would get U+4E00 and U+0100 wrong, because their low byte is 0. The third
    // row has no terminator, so its two bytes must be enough.
    struct Case {
        UINT format;
        std::u16string text; // with its terminator when it has one
        bool empty;
    } cases[] = {
        {CF_UNICODETEXT, std::u16string(u"a\0", 2), false},
        {CF_UNICODETEXT, std::u16string(u"\u4E00\0", 2), false}, // its low byte is 0
        {CF_UNICODETEXT, std::u16string(u"\u0100", 1), false},
        {CF_UNICODETEXT, std::u16string(u"\0", 1), true},
        {CF_UNICODETEXT, std::u16string(), true}, // a single stray byte
        {CF_TEXT, std::u16string(u"ab\0", 3), true},
    };
    for (const Case& c : cases) {
        // An empty string in a row stands for a block of one byte, too short for a single UTF-16
        // unit. The other rows give their length in units, so it is doubled to get bytes.
        size_t size = c.text.empty() ? 1 : c.text.size() * 2;
        DevicePutOnClipboard(c.format, c.text.empty() ? "x" : static_cast<const void*>(c.text.data()), size);
        EXPECT_EQ(AppShellIsClipboardEmpty(), c.empty) << c.format << " " << c.text.size();
    }
    // Here no format is on the clipboard at all, unlike the rows above, where a block exists but
    // holds no usable text.
    DevicePutOnClipboard(CF_UNICODETEXT, nullptr, 0);
    EXPECT_TRUE(AppShellIsClipboardEmpty());
}

TEST(AppShellDevice, InputMethodsAreFoundByTheirLayoutsLibrary) {
    TestDevice device;
    const char16_t* layouts = u"System\\CurrentControlSet\\Control\\Layouts\\";
    // Writes the library name under one layout's key. The layouts set earlier stay in the
    // registry, so the steps below build on each other and their order matters.
    auto set = [&](const char16_t* layout, const char16_t* file) {
        ShellSetString(HKEY_LOCAL_MACHINE, (std::u16string(layouts) + layout).c_str(), u"Ime File", file);
    };
    // Gives one digit per question, in the order composite, GB, Simplified Chinese, phonetic,
    // ChangJie, Traditional Chinese. Comparing the whole string also catches a method that turns
    // on when it should not.
    auto answers = [] {
        std::string s;
        for (bool b : {AppShellIsCompositeIme(), AppShellIsGbIme(), AppShellIsSimplifiedChineseIme(),
                       AppShellIsPhoneticIme(), AppShellIsChangJieIme(), AppShellIsTraditionalChineseIme()})
            s += b ? '1' : '0';
        return s;
    };
    EXPECT_EQ(answers(), "000000");
    // The composite method is looked for under its second layout only when the first has no library.
    set(u"e0010409", u"COMPIME.DLL");
    EXPECT_EQ(answers(), "100000");
    set(u"e001ffff", u"other.dll");
    // The library under e001ffff is not the composite one, yet it hides the match still stored
    // under e0010409, so the answer goes back to 0.
    EXPECT_EQ(answers(), "000000");
    set(u"e001ffff", u"compime.dll");
    set(u"e00b0409", u"\\windows\\gbime2.dll");
    // The composite match ignores letter case, since both COMPIME.DLL and compime.dll are
    // accepted, and the GB library is recognised with a folder in front of its name.
    EXPECT_EQ(answers(), "110000");
    set(u"e0010804", u"chsime03.dll");
    set(u"e0010404", u"msimeph.dll");
    // The phonetic library sets two digits, its own and the one for Traditional Chinese.
    EXPECT_EQ(answers(), "111101");
    set(u"e0010404", u"gone.dll");
    set(u"e0020404", u"msimecj.dll");
    // Traditional Chinese stays on although the phonetic library is gone, because the ChangJie
    // library under e0020404 is enough for it.
    EXPECT_EQ(answers(), "111011");
}

TEST(AppShellDevice, ZoomListsParseIntoSixteenBitValues) {
    // An item is read as leading digits, so "12x" gives 12, while "abc" and an empty item give 0.
    // An empty text is still one item. Values keep their low 16 bits: 70000 becomes 4464, and the
    // first 15 digits of the last row, 123456789012345, become 57209.
    struct Case {
        const char16_t* text;
        std::vector<WORD> values;
    } cases[] = {
        {u"200,150,100,75,50,25", {200, 150, 100, 75, 50, 25}},
        {u"0,1,100", {0, 1, 100}},
        {u"", {0}},
        {u"abc,12x,,7", {0, 12, 0, 7}},
        {u"70000", {70000 & 0xFFFF}},
        // Only the first 15 characters of an item count.
        {u"000000000000000099,5", {0, 5}},
        {u"1234567890123456789", {57209}},
    };
    // The parse releases whatever list it is handed before storing a new one, so the pointer must
    // be null or come from malloc. An uninitialised pointer or one from new would break that
    // release.
    WORD* values = static_cast<WORD*>(malloc(4)); // an earlier list, released by the parse
    WORD count = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(AppShellParseZoomList(c.text, &values, &count), 0u);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(std::vector<WORD>(values, values + count), c.values) << ShellNarrow(c.text);
    }
    // The count is 16 bits: a list of more items keeps as many as it can count.
    std::u16string many(70000, u',');
    // 70000 commas separate 70001 items. Cut to 16 bits that number would be 4465, so the count
    // has to stop at 65535 instead of wrapping.
    EXPECT_EQ(AppShellParseZoomList(many.c_str(), &values, &count), 0u);
    EXPECT_EQ(count, 0xFFFF);
    // Each parse released the list before it, which leaves just the last one for the caller to
    // free.
    free(values);
}

TEST(AppShellDevice, DeleteFolderTreeRemovesReadOnlyFilesAndSubfolders) {
    TestDevice device;
    namespace fs = std::filesystem;
    // Builds the tree afresh for both runs, with a read-only file at the top and another at the
    // deepest level. A delete that clears the attribute on the first level alone would leave the
    // deeper file and its folders behind.
    auto make = [&] {
        fs::create_directories(device.HostPath("/Temp/Tree/Sub/Deeper"));
        for (const char* f : {"/Temp/Tree/a.txt", "/Temp/Tree/Sub/b.txt", "/Temp/Tree/Sub/Deeper/c.txt"})
            ASSERT_TRUE(WriteHostFile(device.HostPath(f), "x"));
        for (const char16_t* f : {u"\\Temp\\Tree\\a.txt", u"\\Temp\\Tree\\Sub\\Deeper\\c.txt"})
            ASSERT_TRUE(SetFileAttributesW(f, FILE_ATTRIBUTE_READONLY));
    };
    make();
    // With false the contents go but the named folder itself stays, empty.
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree", false), 0u);
    EXPECT_TRUE(fs::is_directory(device.HostPath("/Temp/Tree")));
    EXPECT_TRUE(fs::is_empty(device.HostPath("/Temp/Tree")));
    make();
    // With true the folder goes as well, and the closing backslash makes no difference to the
    // path.
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree\\", true), 0u);
    EXPECT_FALSE(fs::exists(device.HostPath("/Temp/Tree")));
    // A folder that is not there is no error.
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree", true), 0u);
    // The removal stops at the named folder: its parent is still there after both the real removal
    // and the one that found nothing.
    EXPECT_TRUE(fs::is_directory(device.HostPath("/Temp")));
}

} // namespace

namespace {

TEST(AppShellDevice, DeleteFolderTreeLeavesALinkedOutsideFolderWhole) {
    TestDevice device;
    namespace fs = std::filesystem;
    fs::create_directories(device.HostPath("/Temp/Outside"));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/Outside/keep.txt"), "x"));
    // The outside file is read-only so that two kinds of damage can be seen: deleting it through
    // the link, and clearing its attribute on the way to deleting it.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\Outside\\keep.txt", FILE_ATTRIBUTE_READONLY));
    fs::create_directories(device.HostPath("/Temp/Tree/Sub"));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/Tree/Sub/a.txt"), "x"));
    // A link out of the tree, and one that leads back into it.
    fs::create_directory_symlink(device.HostPath("/Temp/Outside"), device.HostPath("/Temp/Tree/Sub/outside"));
    // Following this link would lead from Sub back to Tree and down to Sub again without end, so
    // the removal has to take the link away as an entry and not enter it.
    fs::create_directory_symlink(device.HostPath("/Temp/Tree"), device.HostPath("/Temp/Tree/Sub/loop"));
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree", true), 0u);
    // symlink_status looks at the entry itself, so a leftover link would count as existing even if
    // its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(device.HostPath("/Temp/Tree"))));
    EXPECT_TRUE(fs::exists(device.HostPath("/Temp/Outside/keep.txt")));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\Outside\\keep.txt") & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

TEST(AppShellDevice, DeviceKindAndModifierKeysFollowTheMakersString) {
    // These keys are the columns of the modifiers strings below. Control and 'A' are 0 in each
    // row. Kind 2 treats none of the keys as a modifier, kind 3 takes Shift alone, and the other
    // kinds take the first five.
    const UINT keys[] = {VK_SHIFT, VK_CAPITAL, 0xE1, 0xE3, 0xE4, VK_CONTROL, 'A'};
    // The maker's string is compared whole: "MotoQ Nelson" is kind 5 but "MotoQ Nelson 2" falls
    // back to 0. The minor version decides for plain "MotoQ", which is kind 1 for versions 0 and 1
    // and kind 5 for version 2.
    struct Case {
        const char16_t* oem;
        DWORD minorVersion;
        int kind;
        const char* modifiers; // one digit per key above
    } cases[] = {
        {u"MotoQ", 1, 1, "1111100"},         {u"MotoQ", 0, 1, "1111100"},
        {u"MotoQ", 2, 5, "1111100"},         {u"MotoQ Nelson", 1, 5, "1111100"},
        {u"MotoQ Darwin", 1, 5, "1111100"},  {u"MotoQ9m", 1, 5, "1111100"},
        {u"MotoQ9c", 1, 5, "1111100"},       {u"MotoQ Norman", 1, 4, "1111100"},
        {u"Motorola", 1, 4, "1111100"},      {u"T-Mobile Dash", 1, 2, "0000000"},
        {u"SGH-i607", 1, 3, "1000000"},      {u"Tessary Handheld", 1, 0, "1111100"},
        {u"MotoQ Nelson 2", 1, 0, "1111100"}, {u"", 1, 0, "1111100"},
    };
    for (const Case& c : cases) {
        WinceSetOemInfo(c.oem);
        WinceSetOsVersion(5, c.minorVersion, 1000);
        // The reset must come after the new string and version are set and before the first
        // question. A kind found for the previous row would otherwise be returned again.
        AppShellResetDeviceKind();
        EXPECT_EQ(AppShellGetDeviceKind(), c.kind) << ShellNarrow(c.oem) << " " << c.minorVersion;
        std::string modifiers;
        for (UINT key : keys) modifiers += AppShellIsModifierKey(key, 0x00010001) ? '1' : '0';
        EXPECT_EQ(modifiers, c.modifiers) << ShellNarrow(c.oem);
    }
    // A kind once known is kept; no kind is asked for again.
    WinceSetOemInfo(u"T-Mobile Dash");
    AppShellResetDeviceKind();
    EXPECT_EQ(AppShellGetDeviceKind(), 2);
    WinceSetOemInfo(u"SGH-i607");
    // The string has changed but no reset came between, so the remembered 2 is still the answer.
    EXPECT_EQ(AppShellGetDeviceKind(), 2);
    WinceSetOemInfo(u"Another device");
    AppShellResetDeviceKind();
    EXPECT_EQ(AppShellGetDeviceKind(), 0);
    WinceSetOemInfo(u"SGH-i607");
    // Kind 0 is not remembered: the new string is picked up here without a reset, unlike the
    // change from kind 2 above.
    EXPECT_EQ(AppShellGetDeviceKind(), 3);
    WinceSetOemInfo(nullptr);
    WinceSetOsVersion(5, 2, 1236);
    // Kind 3 is remembered at this point. Without this last reset, a later test in the same
    // process would start with it.
    AppShellResetDeviceKind();
}

TEST(AppShellDevice, FreeMemoryIsAskedForOnlyWhenTheSuiteAllowsIt) {
    TestDevice device;
    const SIZE_T mb = 1048576;
    // 64 MB in total with 10 MB free puts the limit between the rows for 10 and 11 MB: exactly the
    // free amount is enough, one more is not.
    WinceSetMemoryStatus(64 * mb, 10 * mb);
    struct Case {
        bool forceSet;
        DWORD allowForce;
        DWORD megabytes;
        bool answer;
    } cases[] = {
        {false, 0, 8, true}, {false, 0, 10, true}, // enough is free
        {false, 0, 11, false},                      // the shell frees nothing here
        {true, 0, 11, false},  {true, 1, 10, true}, {true, 0, 10, true},
        {false, 0, 5000, false}, // more than the shell can be asked for
    };
    for (const Case& c : cases) {
        // The key is removed for each row so that a value from an earlier row cannot linger. A row
        // without forceSet thus tests a missing value, which is different from a stored 0.
        RegDeleteKeyW(HKEY_CURRENT_USER, kAppShellSuiteKey);
        if (c.forceSet) ShellSetDword(HKEY_CURRENT_USER, kAppShellSuiteKey, u"dbg_AllowForce", c.allowForce);
        // The row of 5000 MB comes to 5,242,880,000 bytes, more than 32 bits can hold, and has to
        // be refused rather than wrapped to a smaller request.
        EXPECT_EQ(AppShellEnsureFreeMemory(c.megabytes), c.answer) << c.megabytes << " " << c.forceSet;
    }
    WinceSetMemoryStatus(0, 0);
}

TEST(AppShellDevice, InputPanelIsHiddenOnlyWhenShown) {
    TestDevice device;
    SIPINFO sip{};
    // The structure has to carry its own size before SHSipInfo is called with it.
    sip.cbSize = sizeof sip;
    // Both starting states are tried, since hiding a panel that is already hidden must not turn it
    // on.
    for (DWORD shown : {0u, static_cast<DWORD>(SIPF_ON)}) {
        ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
        // The flags just read are kept apart from SIPF_ON, so the set call changes nothing but
        // whether the panel shows.
        sip.fdwFlags = (sip.fdwFlags & ~static_cast<DWORD>(SIPF_ON)) | shown;
        ASSERT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0));
        AppShellHideInputPanel();
        ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
        EXPECT_EQ(sip.fdwFlags & SIPF_ON, 0u) << shown;
    }
}

// The items of a menu: text, command and check mark, one line each.
std::string DeviceMenuItems(HMENU menu) {
    std::string out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[128];
        int n = GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        // A negative length would turn into a huge size_t and read far past the buffer, so it is
        // raised to 0 before the cast.
        out += ShellNarrow(std::u16string(text, static_cast<size_t>(std::max(n, 0)))) + " " +
               std::to_string(GetMenuItemID(menu, i)) +
               ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) ? " checked" : "") + "\n";
    }
    return out;
}

TEST(AppShellDevice, ZoomMenuShowsFitModesAndPercentages) {
    HMODULE mui = ShellLoadLanguageFile();
    ASSERT_NE(mui, nullptr);
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    // What was there before goes.
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"old"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING | MF_CHECKED, 2, u"older"));
    // Starting from null is allowed, and the later parses reuse this pointer, so one free at the
    // end covers the three lists.
    WORD* values = nullptr;
    WORD count = 0;
    EXPECT_EQ(AppShellParseZoomList(u"0,1,100,75", &values, &count), 0u);
    // An item's command is the first command plus its position in the list, so 100% at position 2
    // gets 60002. The last argument is also a position, not a percentage, which is why 2 checks
    // the 100% item.
    EXPECT_EQ(AppShellFillZoomList(mui, menu, values, count, 60000, 2), 0u);
    WCHAR* fitPage = nullptr;
    WCHAR* fitWidth = nullptr;
    // The expected fit-mode names are loaded from the same language file, so the check does not
    // depend on the wording. Value 0 shows string 45288 and value 1 shows string 45287.
    ASSERT_EQ(AppShellLoadString(mui, 45288, &fitPage), kQelOk);
    ASSERT_EQ(AppShellLoadString(mui, 45287, &fitWidth), kQelOk);
    EXPECT_EQ(DeviceMenuItems(menu), ShellNarrow(fitPage) + " 60000\n" + ShellNarrow(fitWidth) +
                                         " 60001\n100% 60002 checked\n75% 60003\n");
    free(fitPage);
    free(fitWidth);
    // Commands are 16 bits; no checked index past the end checks nothing.
    EXPECT_EQ(AppShellParseZoomList(u"200,150", &values, &count), 0u);
    // The second command would be 65536, which wraps to 0 in 16 bits.
    EXPECT_EQ(AppShellFillZoomList(mui, menu, values, count, 65535, 7), 0u);
    EXPECT_EQ(DeviceMenuItems(menu), "200% 65535\n150% 0\n");
    // A module without the fit-mode strings leaves those items out and says so.
    EXPECT_EQ(AppShellParseZoomList(u"0,50,1", &values, &count), 0u);
    // The error does not stop the filling. The 50% item is still added, and it keeps command 101
    // from its position in the list although the item before it was left out.
    EXPECT_EQ(AppShellFillZoomList(nullptr, menu, values, count, 100, 0), generalErrItemNotFound);
    EXPECT_EQ(DeviceMenuItems(menu), "50% 101\n");
    free(values);
    DestroyMenu(menu);
    FreeLibrary(mui);
}

TEST(AppShellDevice, AppDataFolderIsMadeOnceAndNamedInANewBuffer) {
    TestDevice device;
    WCHAR* path = nullptr;
    // The result tells whether this call made the folder, not whether the path is usable, so
    // callers have to look at the path for that.
    EXPECT_TRUE(AppShellCreateAppDataFolder(u"Scribon\\", &path));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), u"\\Application Data\\Scribon\\");
    EXPECT_TRUE(std::filesystem::is_directory(device.HostPath("/Application Data/Scribon")));
    // The buffer comes from new[] and belongs to the caller, unlike the zoom lists and loaded
    // strings above, which are released with free.
    delete[] path;
    path = nullptr;
    // There already: 0, the path all the same.
    EXPECT_FALSE(AppShellCreateAppDataFolder(u"Scribon\\", &path));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), u"\\Application Data\\Scribon\\");
    delete[] path;
    // A name that cannot fit the buffer gives no path at all.
    path = reinterpret_cast<WCHAR*>(1);
    // The pointer starts as 1, not null, so the null check below proves that the failing call
    // wrote the output itself. It also means that the call must not release what it finds there.
    std::u16string longName(300, u'x');
    EXPECT_FALSE(AppShellCreateAppDataFolder(longName.c_str(), &path));
    EXPECT_EQ(path, nullptr);
}

} // namespace

namespace {

TEST(AppShellDevice, TheTemporaryFolderIsKeptOnlyForAPendingRestore) {
    TestDevice device;
    namespace fs = std::filesystem;
    constexpr WCHAR kKey[] = u"Software\\Tessary\\TempTest";
    // A restore is pending when the record's id is above 0, so a missing record and an id of 0
    // behave alike. The files survive while a restore is pending and no document has been shown.
    // The folder goes when removal is asked for and the files were not kept: id 7 with
    // removeFolder keeps it until documentShown is set.
    struct Case {
        int recordId; // -1: no record at all
        bool documentShown;
        bool removeFolder;
        bool filesLeft;
        bool folderLeft;
    } cases[] = {
        {-1, false, false, false, true}, {0, false, false, false, true}, {0, false, true, false, false},
        {7, false, false, true, true},   {7, false, true, true, true},   {7, true, false, false, true},
        {7, true, true, false, false},
    };
    for (const Case& c : cases) {
        // The key from the row before is dropped first, which is what makes a recordId of -1 mean
        // no record.
        RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
        if (c.recordId >= 0) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr), 0);
            DWORD id = static_cast<DWORD>(c.recordId);
            RegSetValueExW(key, u"CurrentId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
            RegCloseKey(key);
        }
        fs::create_directories(device.HostPath("/Temp/Work/Sub"));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/Work/w1.tmp"), "x"));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/Work/Sub/w2.tmp"), "x"));
        EXPECT_EQ(AppShellRestorePending(kKey), c.recordId > 0);
        EXPECT_EQ(AppShellCleanTempFolder(kKey, u"\\Temp\\Work\\", c.documentShown, c.removeFolder), 0u);
        const std::string what = "record " + std::to_string(c.recordId) + (c.documentShown ? " shown" : "") +
                                 (c.removeFolder ? " remove" : "");
        EXPECT_EQ(fs::exists(device.HostPath("/Temp/Work/w1.tmp")), c.filesLeft) << what;
        EXPECT_EQ(fs::exists(device.HostPath("/Temp/Work/Sub/w2.tmp")), c.filesLeft) << what;
        EXPECT_EQ(fs::is_directory(device.HostPath("/Temp/Work")), c.folderLeft) << what;
        // Rows that keep their files or folder leave them on disk, so the folder is cleared here
        // to give the next row a known start.
        fs::remove_all(device.HostPath("/Temp/Work"));
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    // A null folder path is accepted and reported as success, even with removal asked for.
    EXPECT_EQ(AppShellCleanTempFolder(kKey, nullptr, false, true), 0u);
}

TEST(AppShellDevice, TheCompositionStringComesWholeAndEndsEmpty) {
    TestDevice device;
    WCHAR* text = reinterpret_cast<WCHAR*>(1);
    EXPECT_EQ(AppShellGetCompositionString(nullptr, &text), kQelOk);
    EXPECT_EQ(text, nullptr) << "no window, no input context";
    HWND window = CreateWindowExW(0, u"STATIC", u"", WS_VISIBLE, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetFocus(window);
    // Empties the message queue without waiting, so that messages from the composition are handled
    // before the string is asked for.
    auto take = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    };
    // The last step is 302 UTF-16 units long, because the final character takes two. It shows that
    // neither a fixed buffer nor a split pair cuts the text short.
    const std::u16string steps[] = {u"n", u"ni", std::u16string(300, u'\u4f60') + u"\U0001F600"};
    for (const std::u16string& word : steps) {
        WinceInputComposition(word);
        take();
        ASSERT_EQ(AppShellGetCompositionString(window, &text), kQelOk);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), word);
        // Each successful call hands over a new buffer, so it is released before the next step
        // overwrites the pointer.
        delete[] text;
    }
    WinceInputEndComposition();
    take();
    ASSERT_EQ(AppShellGetCompositionString(window, &text), kQelOk);
    // With a window but nothing being composed the answer is an empty string that still has to be
    // released, whereas the call without a window gave null.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0) << "the finished word is the result, not the composition";
    delete[] text;
    DestroyWindow(window);
}

} // namespace
