// The shell's services in this process: the input panel and the notice of its
// change, full screen, the tap-and-hold gesture, folders, memory, the locale
// table, version and maker's string, file icons as bitmaps, and the missing
// input-method context.
#include "wince/Shell.h"
#include "wince/ControlsInternal.h"
#include "wince/Display.h"
#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Registry.h"
#include "wince/Resource.h"
#include "wince/ShellInternal.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls the shell services directly from the test process and checks their return values, last
// errors, window messages and screen pixels. The fixture gives each test its own device and a
// visible window, whose procedure records what it hears in gShellLog and keeps the gesture's
// answer in gGesture. Pen input waits in the queue until PumpShellMessages dispatches it, so a
// test pumps before it looks at either. The environment is set during static initialisation, which
// puts it in place before the first test runs.
const bool kShellHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    unsetenv("TESSARY_LOCALE");
    return true;
}();

std::vector<std::string> gShellLog;
// Starts at a value that is neither 0 nor GN_CONTEXTMENU, so a pen-down that never reached the
// window cannot pass for a gesture answer.
DWORD gGesture = 12345;

LRESULT CALLBACK ShellTestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTINGCHANGE:
        gShellLog.push_back("settingchange " + std::to_string(wParam));
        return 0;
    case WM_LBUTTONDOWN: {
        SHRGINFO info{};
        info.cbSize = sizeof info;
        info.hwndClient = hwnd;
        info.ptDown = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        info.dwFlags = SHRG_RETURNCMD;
        gGesture = SHRecognizeGesture(&info);
        // Pushed only after the recogniser has returned, so a message dispatched to the window
        // during its wait would stand before "down" in the log.
        gShellLog.push_back("down");
        return 0;
    }
    case WM_MOUSEMOVE:
        gShellLog.push_back("move");
        return 0;
    case WM_LBUTTONUP:
        gShellLog.push_back("up");
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Runs until the queue is empty and does not wait for more, though a handler it calls can: a
// pen-down stays inside SHRecognizeGesture until that has its answer.
void PumpShellMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        gShellLog.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = ShellTestProc;
        wc.lpszClassName = u"SHELLTEST";
        ASSERT_NE(RegisterClassW(&wc), 0);
        window_ = CreateWindowExW(0, u"SHELLTEST", u"shell", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Delivers what creating the window left in the queue, so that it does not mix with the
        // messages a test causes.
        PumpShellMessages();
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists,
    // and the next SetUp registers the same name again. The locale variable is cleared here too,
    // in case a failed assertion left a test early.
    void TearDown() override {
        DestroyWindow(window_);
        UnregisterClassW(u"SHELLTEST", nullptr);
        unsetenv("TESSARY_LOCALE");
    }
    TestDevice device_;
    HWND window_ = nullptr;
};

// The count GetLocaleInfoW returns includes the terminator, so "." gives 2 and a string of length
// 1. A failure gives a text that equals none of the expected values.
std::u16string Locale(DWORD type) {
    WCHAR buffer[32];
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 32);
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n - 1)) : u"<failed>";
}

} // namespace

TEST_F(ShellTest, InputPanelStateAndItsNotice) {
    SIPINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(info.fdwFlags & SIPF_ON, 0u);
    int h = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(info.rcVisibleDesktop.top, 26);
    // With the panel off, the free area runs from row 26, under the task bar, to 26 rows above the
    // screen's end. With it on, the lower edge moves up to the panel's top, as checked further
    // down.
    EXPECT_EQ(info.rcVisibleDesktop.bottom, h - 26) << "the menu bar's row is not free";
    EXPECT_EQ(info.rcSipRect.bottom, h - 26);
    int panelTop = info.rcSipRect.top;
    EXPECT_LT(panelTop, h - 26);

    // The structure filled by the query is handed back with only the flags changed, so its size
    // and rectangles are those the system reported.
    info.fdwFlags = SIPF_ON;
    ASSERT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &info, 0));
    // Checked without pumping: the notice is sent, not posted, and has reached the window by the
    // time the call returns.
    EXPECT_EQ(gShellLog, (std::vector<std::string>{"settingchange " + std::to_string(SPI_SETSIPINFO)}));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(info.fdwFlags & SIPF_ON, DWORD(SIPF_ON));
    EXPECT_EQ(info.rcVisibleDesktop.bottom, panelTop);
    // Asking for what already is sends nothing.
    gShellLog.clear();
    EXPECT_TRUE(SipShowIM(SIPF_ON));
    EXPECT_TRUE(gShellLog.empty());
    EXPECT_TRUE(SipShowIM(SIPF_OFF));
    EXPECT_EQ(gShellLog.size(), 1u);

    // Smaller than the structure, so the call has to refuse it.
    info.cbSize = 12;
    // A marker value, so that a call which fails without setting the last error is noticed. The
    // other failure checks use it in the same way.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// The task bar names what the active window set, and nothing else: the caption stays, another
// window in front shows its own (none), and full screen hides it with the bar.
TEST_F(ShellTest, TheTaskBarShowsTheActiveWindowsNavBarText) {
    // One background pixel of the task bar, the reference for counting: each pixel of the 240 by
    // 26 strip that differs from it counts as lettering.
    const WORD bar = WinceScreenPixel(5, 5);
    auto lettered = [&] {
        int n = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 240; ++x)
                n += WinceScreenPixel(x, y) != bar;
        return n;
    };
    SetActiveWindow(window_);
    EXPECT_EQ(lettered(), 0);
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(SHSetNavBarText(window_, u"Letter.doc"));
    // A lower bound, as the exact number of pixels depends on the font.
    EXPECT_GT(lettered(), 20);
    EXPECT_EQ(WinceScreenPixel(5, 5), bar) << "the start icon's place stays clear";
    EXPECT_NE(WinceDumpText().find("taskbar text=\"Letter.doc\""), std::string::npos) << WinceDumpText();
    WCHAR caption[32] = {};
    GetWindowTextW(window_, caption, 32);
    EXPECT_EQ(std::u16string(caption), u"shell") << "the caption is not the navigation bar's text";

    HWND other = CreateWindowExW(0, u"SHELLTEST", u"other", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    EXPECT_EQ(lettered(), 0) << "a window without a text of its own shows none";
    EXPECT_EQ(WinceDumpText().find("taskbar"), std::string::npos);
    DestroyWindow(other);
    // The text is not set again: it belongs to the window and has to come back when that window is
    // active.
    SetActiveWindow(window_);
    EXPECT_GT(lettered(), 20);

    EXPECT_TRUE(SHFullScreen(window_, SHFS_HIDETASKBAR));
    int shown = 0;
    // The helper is of no use here, since with the bar hidden the whole strip has the desktop's
    // colour and would count as lettering. The row is compared with its own pixel at x = 2
    // instead; an even row means no text.
    for (int x = 26; x < 240; ++x)
        shown += WinceScreenPixel(x, 12) != WinceScreenPixel(2, 12);
    EXPECT_EQ(shown, 0) << "hidden with the task bar";
    EXPECT_TRUE(SHFullScreen(window_, SHFS_SHOWTASKBAR));

    // A null text takes the window's text away.
    EXPECT_TRUE(SHSetNavBarText(window_, nullptr));
    EXPECT_EQ(lettered(), 0);

    HWND child = CreateWindowExW(0, u"SHELLTEST", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window_, nullptr,
                                 nullptr, nullptr);
    struct Case {
        HWND window;
        const char* what;
    } cases[] = {
        {nullptr, "no window"}, {child, "a child"}, {reinterpret_cast<HWND>(0x7777), "a made-up handle"}};
    // Only an existing top-level window can carry a text; each of these handles must fail with the
    // same error.
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SHSetNavBarText(c.window, u"x")) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.what;
    }
    DestroyWindow(child);
}

TEST_F(ShellTest, FullScreenHidesTheTaskBar) {
    COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    // Packs the 8-bit channels into the screen's 5-6-5 format by dropping the low bits: pure red,
    // 255, becomes 31 << 11, which is 0xF800.
    WORD desktop565 = static_cast<WORD>(((GetRValue(desktop) >> 3) << 11) | ((GetGValue(desktop) >> 2) << 5) |
                                        (GetBValue(desktop) >> 3));
    WORD bar = WinceScreenPixel(5, 5);
    // If the two colours were equal, the checks below would pass whether or not the bar was
    // hidden.
    EXPECT_NE(bar, desktop565);
    EXPECT_TRUE(SHFullScreen(window_, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
    EXPECT_EQ(WinceScreenPixel(5, 5), desktop565) << "the desktop shows where the task bar was";
    EXPECT_TRUE(SHFullScreen(window_, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON));
    EXPECT_EQ(WinceScreenPixel(5, 5), bar);
    SetLastError(0xdeadbeef);
    // A null window gives a different error here than in SHSetNavBarText, which answers
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SHFullScreen(nullptr, SHFS_HIDETASKBAR));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(SHInitExtraControls());
    EXPECT_TRUE(WinceShellStartup());
}

TEST_F(ShellTest, HoldIsTheContextMenuGestureTapIsNot) {
    // A tap: the lift comes first, the gesture answers 0 and the window still
    // gets the pen-up.
    WinceInputPen(WincePenDown, 50, 100);
    // Queued before the pump, so the recogniser finds the lift already waiting and need not sit
    // out the hold time. It must leave the lift in the queue, or "up" would be missing from the
    // log.
    WinceInputPen(WincePenUp, 50, 100);
    PumpShellMessages();
    EXPECT_EQ(gGesture, 0u);
    EXPECT_EQ(gShellLog, (std::vector<std::string>{"down", "up"}));
    // Moved away: 0, and the window gets the move.
    gShellLog.clear();
    WinceInputPen(WincePenDown, 50, 100);
    // One pixel each way stays within the tolerance and does not reach the window. The jump to 90,
    // 140 ends the gesture and is the single "move" in the log.
    WinceInputPen(WincePenMove, 51, 101);
    WinceInputPen(WincePenMove, 90, 140);
    WinceInputPen(WincePenUp, 90, 140);
    PumpShellMessages();
    EXPECT_EQ(gGesture, 0u);
    EXPECT_EQ(gShellLog, (std::vector<std::string>{"down", "move", "up"})) << "a small move is part of the hold";
    // Held still until the hold time has passed.
    gShellLog.clear();
    WinceInputPen(WincePenDown, 60, 120);
    // No lift is queued yet, so this pump stays in the pen-down handler until the hold time is
    // over. Queuing the lift first would turn the hold into a tap.
    PumpShellMessages();
    EXPECT_EQ(gGesture, DWORD(GN_CONTEXTMENU));
    WinceInputPen(WincePenUp, 60, 120);
    PumpShellMessages();
    EXPECT_EQ(gShellLog, (std::vector<std::string>{"down", "up"}));
}

TEST_F(ShellTest, FoldersMemoryVersionAndMakersString) {
    WCHAR path[MAX_PATH];
    struct Folder {
        int csidl;
        const char* path;
    } folders[] = {{CSIDL_PERSONAL, "\\My Documents"}, {CSIDL_APPDATA, "\\Application Data"},
                   {CSIDL_PROGRAM_FILES, "\\Program Files"}, {CSIDL_WINDOWS, "\\Windows"}};
    for (const Folder& f : folders) {
        ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, f.csidl, FALSE)) << f.path;
        EXPECT_EQ(WideToUtf8(path), f.path);
    }
    // With the folder gone, the call must fail when the last argument is FALSE and create the
    // folder when it is TRUE.
    ASSERT_TRUE(RemoveDirectoryW(u"\\Application Data"));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA, TRUE)) << "made when asked";
    EXPECT_NE(GetFileAttributesW(u"\\Application Data"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(SHGetDocumentsFolder(u"\\", path));
    EXPECT_EQ(WideToUtf8(path), "\\My Documents");
    // A path on the card leads to the card itself, without the closing backslash, and not to a
    // documents folder on it.
    EXPECT_TRUE(SHGetDocumentsFolder(u"\\Host\\", path));
    EXPECT_EQ(WideToUtf8(path), "\\Host");

    // Fixed sizes make the numbers below predictable: 64 MB in all and 5 MB free.
    WinceSetMemoryStatus(64u << 20, 5u << 20);
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwLength, sizeof ms);
    EXPECT_EQ(ms.dwTotalPhys, SIZE_T(64u << 20));
    EXPECT_EQ(ms.dwAvailPhys, SIZE_T(5u << 20));
    // 59 of 64 MB are in use, 92.19 percent, cut to 92.
    EXPECT_EQ(ms.dwMemoryLoad, 92u);
    // The answer depends on the free memory set above: 4 MB fits into the 5 MB, 6 MB does not.
    EXPECT_TRUE(SHCloseApps(4u << 20));
    EXPECT_FALSE(SHCloseApps(6u << 20));
    // Two zeros drop the fixed sizes, so the real ones are reported again.
    WinceSetMemoryStatus(0, 0);
    GlobalMemoryStatus(&ms);
    EXPECT_GT(ms.dwTotalPhys, SIZE_T(0)) << "the host's own";

    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExW(&v));
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwMinorVersion, 2u);
    EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_CE));
    WinceSetOsVersion(5, 1, 100);
    ASSERT_TRUE(GetVersionExW(&v));
    EXPECT_EQ(v.dwMinorVersion, 1u);
    // Too small for the structure; the size field is how the call learns what it may fill.
    v.dwOSVersionInfoSize = 20;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetVersionExW(&v));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    WCHAR oem[256];
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0));
    EXPECT_EQ(std::u16string(oem), u"Tessary Handheld");
    WinceSetOemInfo(u"MotoQ Nelson");
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0));
    EXPECT_EQ(std::u16string(oem), u"MotoQ Nelson");
    SetLastError(0xdeadbeef);
    // Eight bytes cannot hold the 12 characters and the terminator, so nothing short of an error
    // is accepted.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, 8, oem, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(ShellTest, LocaleValues) {
    // An unset variable and the unknown name xx-YY must both give the US English values. For the
    // measure "0" is metric and "1" is US; for the date order "0" puts the month first, "1" the
    // day and "2" the year.
    struct Case {
        const char* locale;
        const char16_t* measure;
        const char16_t* decimal;
        const char16_t* thousand;
        const char16_t* date;
        const char16_t* time;
        const char16_t* order;
        LANGID language;
    } cases[] = {
        {nullptr, u"1", u".", u",", u"/", u":", u"0", 0x0409},
        {"de-DE", u"0", u",", u".", u".", u":", u"1", 0x0407},
        {"fr-FR", u"0", u",", u"\u00A0", u"/", u":", u"1", 0x040C},
        {"ja-JP", u"0", u".", u",", u"/", u":", u"2", 0x0411},
        {"xx-YY", u"1", u".", u",", u"/", u":", u"0", 0x0409},
    };
    // The variable changes between rounds within one process, so the rows pass only if it is read
    // anew and not remembered from the first call.
    for (const Case& c : cases) {
        if (c.locale)
            setenv("TESSARY_LOCALE", c.locale, 1);
        else
            unsetenv("TESSARY_LOCALE");
        const char* name = c.locale ? c.locale : "default";
        EXPECT_EQ(Locale(LOCALE_IMEASURE), c.measure) << name;
        EXPECT_EQ(Locale(LOCALE_SDECIMAL), c.decimal) << name;
        EXPECT_EQ(Locale(LOCALE_STHOUSAND), c.thousand) << name;
        EXPECT_EQ(Locale(LOCALE_SDATE), c.date) << name;
        EXPECT_EQ(Locale(LOCALE_STIME), c.time) << name;
        EXPECT_EQ(Locale(LOCALE_ILDATE), c.order) << name;
        EXPECT_EQ(GetUserDefaultUILanguage(), c.language) << name;
    }
    unsetenv("TESSARY_LOCALE");
    EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 2) << "the size it needs";
    // One character short: "." needs two with its terminator.
    WCHAR one[1] = {0x7777};
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, one, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0xdeadbeef);
    // The buffer is still too short, yet the unknown type is the error reported, so the type is
    // judged before the size.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, one, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    WCHAR buffer[8];
    // The German comma comes back although the variable is unset: an explicit id takes precedence
    // over the user's locale.
    EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SDECIMAL, buffer, 8), 2) << "a locale by its id";
    EXPECT_EQ(buffer[0], u',');
}

namespace {

// A resource file with one icon: a 16 x 16 icon file of one 32-bit image whose
// left half is opaque red and right half clear, or a damaged one.
std::string IconResourceFile(bool damaged) {
    std::vector<unsigned char> ico;
    // Writes the low byte first and ignores the upper 16 bits: 0x0409 becomes 09 04. put32 builds
    // on it, low half first.
    auto put16 = [](std::vector<unsigned char>& v, uint32_t x) {
        v.push_back(static_cast<unsigned char>(x));
        v.push_back(static_cast<unsigned char>(x >> 8));
    };
    auto put32 = [&](std::vector<unsigned char>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    std::vector<unsigned char> image;
    put32(image, 40);
    put32(image, 16);
    // Twice the real height, as the icon format counts the 16 colour rows and the 16 mask rows
    // together.
    put32(image, 32);
    put16(image, 1);
    put16(image, 32);
    // Six zero fields bring the 16 bytes written so far to the 40 that the header announces.
    for (int i = 0; i < 6; ++i) put32(image, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) put32(image, x < 8 ? 0xFFFF0000u : 0x00000000u);
    // A mask row is 16 bits padded to four bytes. Low byte first, this value is stored as 00 FF 00
    // 00: zeros for the left eight pixels, which are drawn, and ones for the right eight.
    for (int y = 0; y < 16; ++y) put32(image, 0x0000FF00u); // AND mask: the right half clear
    put16(ico, 0);
    put16(ico, 1);
    // The damaged file claims 200 images but has one directory entry and one image, so a reader
    // that trusts the count would run past the end.
    put16(ico, damaged ? 200 : 1);
    ico.insert(ico.end(), {16, 16, 0, 0});
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<uint32_t>(image.size()));
    // Where the image begins: 6 bytes of file header and 16 of its one directory entry.
    put32(ico, 22);
    ico.insert(ico.end(), image.begin(), image.end());
    std::vector<unsigned char> block;
    put32(block, 0x53455254);
    put32(block, 1);
    put32(block, 1);
    put32(block, 0);
    put32(block, 14);
    put32(block, 103);
    put32(block, 0x0409);
    // The offset of the icon data: ten 32-bit values, this one among them, stand ahead of it.
    put32(block, 40);
    put32(block, static_cast<uint32_t>(ico.size()));
    put32(block, 0);
    block.insert(block.end(), ico.begin(), ico.end());
    return std::string(block.begin(), block.end());
}

// A null value name writes the key's default value. The size is in bytes and includes the
// terminator, so "Q Document" takes (10 + 1) * 2 = 22. A failed assertion leaves only this helper;
// the calling test goes on.
void SetDefault(const char16_t* key, const char16_t* value) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((std::char_traits<char16_t>::length(value) + 1) * 2));
    RegCloseKey(k);
}

// Pixels lie row by row, so x, y is at y * width + x. An entry of clear is true where the mask is
// not black and the screen shows through.
struct IconPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> colour;
    std::vector<bool> clear;
};

// GetIconInfo hands out bitmaps that the caller owns, so both are deleted here; the icon itself
// stays with the caller.
IconPixels ReadIcon(HICON icon) {
    IconPixels out;
    ICONINFO ii{};
    EXPECT_TRUE(GetIconInfo(icon, &ii));
    BITMAP bm{};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, ii.hbmColor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.colour.push_back(GetPixel(dc, x, y));
    SelectObject(dc, ii.hbmMask);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.clear.push_back(GetPixel(dc, x, y) != RGB(0, 0, 0));
    // Puts the first bitmap back, since one that is still selected into a device context cannot be
    // deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    return out;
}

} // namespace

TEST_F(ShellTest, FileIconsAsBitmaps) {
    SHFILEINFO info{};
    // With SHGFI_USEFILEATTRIBUTES the attributes passed in are taken as they are and the disk is
    // not consulted.
    ASSERT_NE(SHGetFileInfo(u"\\Program Files", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                            SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | SHGFI_ATTRIBUTES),
              0u);
    ASSERT_NE(info.hIcon, nullptr);
    EXPECT_TRUE(info.dwAttributes & SFGAO_FOLDER);
    IconPixels folder = ReadIcon(info.hIcon);
    EXPECT_EQ(folder.width, 16);
    EXPECT_EQ(folder.height, 16);
    EXPECT_TRUE(folder.clear[0]) << "the corner shows the screen";
    // A clear pixel has to be black in the colour bitmap, or drawing would mix its colour into the
    // screen.
    EXPECT_EQ(folder.colour[0], RGB(0, 0, 0)) << "and is black in the colour bitmap";
    EXPECT_FALSE(folder.clear[8 * 16 + 8]);
    EXPECT_TRUE(DestroyIcon(info.hIcon));

    // A type whose DefaultIcon names a module with that icon; then a damaged
    // icon, and a module that is missing: the host's document icon.
    ASSERT_TRUE(WriteHostFile(device_.HostPath("/Windows/icons.dll"), IconResourceFile(false)));
    ASSERT_TRUE(WriteHostFile(device_.HostPath("/Windows/broken.dll"), IconResourceFile(true)));
    // The lookup goes in steps: the extension names a type, the type's key holds its display name,
    // and DefaultIcon below it gives the module and the icon's id, here 103 as in the file built
    // above.
    SetDefault(u".qdoc", u"qel.qdocfile");
    SetDefault(u"qel.qdocfile", u"Q Document");
    SetDefault(u"qel.qdocfile\\DefaultIcon", u"\\Windows\\icons.dll,103");
    SetDefault(u".qbad", u"qel.qbadfile");
    SetDefault(u"qel.qbadfile\\DefaultIcon", u"\\Windows\\broken.dll,103");
    SetDefault(u".qgone", u"qel.qgonefile");
    SetDefault(u"qel.qgonefile\\DefaultIcon", u"\\Windows\\gone.dll,103");
    ASSERT_NE(SHGetFileInfo(u"a.qdoc", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                            SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME),
              0u);
    // Index 2 belongs to the type's own icon; the document icon used as a fallback below has index
    // 1.
    EXPECT_EQ(info.iIcon, 2);
    EXPECT_EQ(std::u16string(info.szTypeName), u"Q Document");
    IconPixels typed = ReadIcon(info.hIcon);
    ASSERT_EQ(typed.width, 16);
    // Row 3, column 2 is in the opaque red left half; column 12 of the same row, checked below, is
    // in the clear right half.
    EXPECT_EQ(typed.colour[3 * 16 + 2], RGB(255, 0, 0));
    EXPECT_FALSE(typed.clear[3 * 16 + 2]);
    EXPECT_TRUE(typed.clear[3 * 16 + 12]);
    DestroyIcon(info.hIcon);
    IconPixels document;
    // A damaged module, a missing one and an extension with no entry must all end in the same
    // picture.
    for (const char16_t* name : {u"a.qbad", u"a.qgone", u"a.unknown"}) {
        ASSERT_NE(SHGetFileInfo(name, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES),
                  0u);
        EXPECT_EQ(info.iIcon, 1) << WideToUtf8(name);
        IconPixels p = ReadIcon(info.hIcon);
        // The first icon becomes the reference for the ones after it.
        if (document.colour.empty()) document = p;
        EXPECT_EQ(p.colour, document.colour) << WideToUtf8(name);
        DestroyIcon(info.hIcon);
    }
    // The file's own attributes when they are not given.
    ASSERT_TRUE(WriteHostFile(device_.HostPath("/My Documents/ro.txt"), "x"));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\ro.txt", FILE_ATTRIBUTE_READONLY));
    // Without SHGFI_USEFILEATTRIBUTES the 0 passed in is ignored and the file is looked up, which
    // is why the missing file below returns 0.
    ASSERT_NE(SHGetFileInfo(u"\\My Documents\\ro.txt", 0, &info, sizeof info, SHGFI_ATTRIBUTES), 0u);
    EXPECT_TRUE(info.dwAttributes & SFGAO_READONLY);
    EXPECT_FALSE(info.dwAttributes & SFGAO_FOLDER);
    EXPECT_EQ(SHGetFileInfo(u"\\My Documents\\none.txt", 0, &info, sizeof info, SHGFI_ATTRIBUTES), 0u);
    SetLastError(0xdeadbeef);
    // An address that is no icon handle, with a null output: the handle must be refused before the
    // output is touched.
    EXPECT_FALSE(GetIconInfo(reinterpret_cast<HICON>(&info), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ShellTest, TheInputMethodContextHandsOutItsStrings) {
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
    EXPECT_EQ(ImmGetCompositionStringW(nullptr, GCS_COMPSTR, nullptr, 0), IMM_ERROR);
    HIMC context = ImmGetContext(window_);
    ASSERT_NE(context, nullptr);
    // The address of a local stands for a handle the system never gave out.
    int other = 0;
    EXPECT_EQ(ImmGetCompositionStringW(static_cast<HIMC>(&other), GCS_COMPSTR, nullptr, 0), IMM_ERROR);
    WinceImeSetComposition(u"ni");
    // Each call replaces the whole composition, so the text is "nih" and not "ninih".
    WinceImeSetComposition(u"nih");
    char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    // A null buffer of length 0 asks for the size, which is in bytes: three characters give 6.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 6);
    // Cut to the buffer's whole characters, never past it, with no terminator.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, 5), 4);
    // Five bytes hold two whole characters; the third is still the 'x' of the initial fill, so
    // neither a half character nor a terminator was written.
    EXPECT_EQ(std::u16string(buffer, 3), u"nix");
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::u16string(buffer, 3), u"nih");
    // The result stays empty until the composition ends; then the text changes sides, and the
    // composition string is the empty one.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0), 0);
    EXPECT_TRUE(WinceImeComposing());
    WinceImeEndComposition();
    EXPECT_FALSE(WinceImeComposing());
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 0);
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::u16string(buffer, 3), u"nih");
    EXPECT_TRUE(ImmReleaseContext(window_, context));
}
