// Device helpers: the screen, a dialog-layout aid, system keys, input methods,
// the clipboard, zoom lists and the removal of folder trees.
#include "appshell/AppShellDevice.h"

#include "ShellTestSupport.h"
#include "wince/Clipboard.h"
#include "wince/Files.h"
#include "wince/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The screen's answers for the sizes the tests start with (TESSARY_SCREEN;
// CTest runs this test once per size).
TEST(AppShellScreen, OrientationResolutionAndDpiFollowTheScreen) {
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
    if (!c) GTEST_SKIP() << "no expectations for a " << width << "x" << height << " screen";
    EXPECT_EQ(AppShellGetScreenOrientation(), c->orientation);
    EXPECT_EQ(AppShellIsHighResolution(), c->high);

    HWND window = ShellCreateOwner();
    ASSERT_NE(window, nullptr);
    int vertical = -1, horizontal = -1, diagonal = -1;
    EXPECT_EQ(AppShellGetScreenDpi(window, &vertical, &horizontal, &diagonal), kQelOk);
    EXPECT_EQ(vertical, c->dpi);
    EXPECT_EQ(horizontal, c->dpi);
    EXPECT_EQ(diagonal, c->diagonal);
    EXPECT_EQ(AppShellGetScreenDpi(window, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(AppShellGetScreenDpi(nullptr, &vertical, nullptr, nullptr), generalErrInvalidParameter);
    DestroyWindow(window);
}

TEST(AppShellDevice, StretchControlReachesTheDialogsRightEdgeAndTakesItsNeighbourAlong) {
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
    EXPECT_EQ(AppShellStretchControl(dialog, 999, 5, 0), 0);
    DestroyWindow(dialog);
}

TEST(AppShellDevice, WithoutTheKeyClassifierNoKeyIsASystemKey) {
    // The host has no classifier library; loading twice and freeing are harmless.
    AppShellLoadOssvcs();
    AppShellLoadOssvcs();
    EXPECT_FALSE(AppShellIsSystemKey(VK_F1, 0));
    EXPECT_FALSE(AppShellIsSystemKey(0xC1, 0x00010001));
    AppShellFreeOssvcs();
    EXPECT_FALSE(AppShellIsSystemKey(VK_F1, 0));
}

// Puts bytes on the clipboard in a format.
void DevicePutOnClipboard(UINT format, const void* bytes, size_t size) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (bytes) {
        HLOCAL memory = LocalAlloc(LMEM_FIXED, size);
        memcpy(LocalLock(memory), bytes, size);
        LocalUnlock(memory);
        EXPECT_NE(SetClipboardData(format, memory), nullptr);
    }
    CloseClipboard();
}

TEST(AppShellDevice, ClipboardIsEmptyWithoutNonEmptyUtf16Text) {
    TestDevice device;
    EXPECT_TRUE(AppShellIsClipboardEmpty());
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
        size_t size = c.text.empty() ? 1 : c.text.size() * 2;
        DevicePutOnClipboard(c.format, c.text.empty() ? "x" : static_cast<const void*>(c.text.data()), size);
        EXPECT_EQ(AppShellIsClipboardEmpty(), c.empty) << c.format << " " << c.text.size();
    }
    DevicePutOnClipboard(CF_UNICODETEXT, nullptr, 0);
    EXPECT_TRUE(AppShellIsClipboardEmpty());
}

TEST(AppShellDevice, InputMethodsAreFoundByTheirLayoutsLibrary) {
    TestDevice device;
    const char16_t* layouts = u"System\\CurrentControlSet\\Control\\Layouts\\";
    auto set = [&](const char16_t* layout, const char16_t* file) {
        ShellSetString(HKEY_LOCAL_MACHINE, (std::u16string(layouts) + layout).c_str(), u"Ime File", file);
    };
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
    EXPECT_EQ(answers(), "000000");
    set(u"e001ffff", u"compime.dll");
    set(u"e00b0409", u"\\windows\\gbime2.dll");
    EXPECT_EQ(answers(), "110000");
    set(u"e0010804", u"chsime03.dll");
    set(u"e0010404", u"msimeph.dll");
    EXPECT_EQ(answers(), "111101");
    set(u"e0010404", u"gone.dll");
    set(u"e0020404", u"msimecj.dll");
    EXPECT_EQ(answers(), "111011");
}

TEST(AppShellDevice, ZoomListsParseIntoSixteenBitValues) {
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
    WORD* values = static_cast<WORD*>(malloc(4)); // an earlier list, released by the parse
    WORD count = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(AppShellParseZoomList(c.text, &values, &count), 0u);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(std::vector<WORD>(values, values + count), c.values) << ShellNarrow(c.text);
    }
    // The count is 16 bits: a list of more items keeps as many as it can count.
    std::u16string many(70000, u',');
    EXPECT_EQ(AppShellParseZoomList(many.c_str(), &values, &count), 0u);
    EXPECT_EQ(count, 0xFFFF);
    free(values);
}

TEST(AppShellDevice, DeleteFolderTreeRemovesReadOnlyFilesAndSubfolders) {
    TestDevice device;
    namespace fs = std::filesystem;
    auto make = [&] {
        fs::create_directories(device.HostPath("/Temp/Tree/Sub/Deeper"));
        for (const char* f : {"/Temp/Tree/a.txt", "/Temp/Tree/Sub/b.txt", "/Temp/Tree/Sub/Deeper/c.txt"})
            ASSERT_TRUE(WriteHostFile(device.HostPath(f), "x"));
        for (const char16_t* f : {u"\\Temp\\Tree\\a.txt", u"\\Temp\\Tree\\Sub\\Deeper\\c.txt"})
            ASSERT_TRUE(SetFileAttributesW(f, FILE_ATTRIBUTE_READONLY));
    };
    make();
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree", false), 0u);
    EXPECT_TRUE(fs::is_directory(device.HostPath("/Temp/Tree")));
    EXPECT_TRUE(fs::is_empty(device.HostPath("/Temp/Tree")));
    make();
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree\\", true), 0u);
    EXPECT_FALSE(fs::exists(device.HostPath("/Temp/Tree")));
    // A folder that is not there is no error.
    EXPECT_EQ(AppShellDeleteFolderTree(u"\\Temp\\Tree", true), 0u);
    EXPECT_TRUE(fs::is_directory(device.HostPath("/Temp")));
}

} // namespace
