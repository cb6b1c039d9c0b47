// The window layer as the programs rely on it: message order (posted, sent,
// re-entrant sends), both kinds of timers, painting of invalid regions only,
// focus and capture routing, subclassing, destruction order and the error codes.
#include "wince/ControlsInternal.h"
#include "wince/Device.h"
#include "wince/Display.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Shell.h"
#include "wince/Surface.h"
#include "wince/Text.h"
#include "wince/Time.h"
#include "wince/WideString.h"
#include "wince/Window.h"
#include "wince/testing/HeapUse.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// These tests never open a window on the desktop.
const bool kHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

std::vector<std::string> gLog;
RECT gLastPaint;
POINT gLastPen;

std::string Name(HWND hwnd) {
    WCHAR text[64];
    int n = GetWindowTextW(hwnd, text, 64);
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(text[i]));
    return s;
}

void Log(const std::string& s) { gLog.push_back(s); }

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        Log("create");
        break;
    case WM_DESTROY:
        Log("destroy " + Name(hwnd));
        break;
    case WM_NCDESTROY:
        Log("ncdestroy " + Name(hwnd));
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        gLastPaint = ps.rcPaint;
        Log("paint " + Name(hwnd));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETFOCUS:
        Log("setfocus " + Name(hwnd) + " from " + (wParam ? Name(reinterpret_cast<HWND>(wParam)) : "none"));
        break;
    case WM_KILLFOCUS:
        Log("killfocus " + Name(hwnd) + " to " + (wParam ? Name(reinterpret_cast<HWND>(wParam)) : "none"));
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        gLastPen = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Log(std::string(message == WM_LBUTTONDOWN ? "down " : message == WM_LBUTTONUP ? "up " : "move ") +
            Name(hwnd) + " " + std::to_string(gLastPen.x) + "," + std::to_string(gLastPen.y) +
            (wParam & MK_LBUTTON ? " MK_LBUTTON" : ""));
        return 0;
    case WM_KEYDOWN:
        Log("keydown " + Name(hwnd) + " " + std::to_string(wParam));
        return 0;
    case WM_KEYUP:
        Log("keyup " + Name(hwnd) + " " + std::to_string(wParam));
        return 0;
    case WM_CHAR:
        Log("char " + Name(hwnd) + " " + std::string(1, static_cast<char>(wParam)));
        return 0;
    case WM_HOTKEY:
        Log("hotkey " + Name(hwnd) + " " + std::to_string(wParam) + " " + std::to_string(LOWORD(lParam)) + " " +
            std::to_string(HIWORD(lParam)));
        return 0;
    case WM_CAPTURECHANGED:
        Log("capturechanged " + Name(hwnd));
        return 0;
    case WM_TIMER:
        Log("timer " + Name(hwnd) + " " + std::to_string(wParam));
        return 0;
    case WM_USER + 1:
        Log("user1 " + Name(hwnd) + " " + std::to_string(wParam));
        return 100 + static_cast<LRESULT>(wParam);
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.cbWndExtra = 8;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"RECORDER";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override {
        for (HWND h : windows_)
            if (IsWindow(h)) DestroyWindow(h);
        Pump();
        UnregisterClassW(u"RECORDER", nullptr);
    }
    HWND Top(const char16_t* name, DWORD style = WS_VISIBLE) {
        HWND h = CreateWindowExW(0, u"RECORDER", name, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        windows_.push_back(h);
        return h;
    }
    HWND Child(HWND parent, const char16_t* name, int x, int y, int w, int h, DWORD style = WS_VISIBLE, int id = 0) {
        return CreateWindowExW(0, u"RECORDER", name, WS_CHILD | style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    // Handles whatever is waiting, without waiting for timers.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    TestDevice device_;
    std::vector<HWND> windows_;
};

// The list other programs read of this one's windows: written once the program takes its messages
// (a burst of changes then writes it once), with every change in it; a window's end with no window left
// removes it at once, without a wait.
TEST_F(WindowTest, TheSharedWindowListFollowsEachChangeByTheNextWait) {
    const std::string list = device_.HostPath("/Windows/WindowList/" + std::to_string(getpid()));
    auto listed = [&] {
        std::string text;
        return ReadHostFile(list, text) ? text : std::string("<none>");
    };
    auto line = [](HWND h, const char* visible, const char* title) {
        char handle[32];
        snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
        return std::string(handle) + "\t" + visible + "\tRECORDER\t" + title + "\n";
    };
    HWND a = Top(u"first");
    Pump();
    EXPECT_EQ(listed(), line(a, "1", "first"));
    const struct {
        const char* what;
        std::function<void()> change;
        const char* visible;
        const char* title;
    } cases[] = {
        {"retitled", [&] { SetWindowTextW(a, u"second"); }, "1", "second"},
        {"hidden", [&] { ShowWindow(a, SW_HIDE); }, "0", "second"},
        {"shown and retitled", [&] {
             ShowWindow(a, SW_SHOW);
             SetWindowTextW(a, u"third");
         },
         "1", "third"},
    };
    auto written = [&] {
        struct stat st {};
        return stat(list.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = listed();
        const ino_t file = written();
        c.change();
        EXPECT_EQ(listed(), before) << "written before the program waits";
        Pump();
        EXPECT_EQ(listed(), line(a, c.visible, c.title));
        EXPECT_NE(written(), file);
    }
    // Nothing changed: not written again.
    const ino_t file = written();
    SetWindowTextW(a, u"third");
    Pump();
    EXPECT_EQ(written(), file);
    DestroyWindow(a);
    EXPECT_EQ(listed(), "<none>");
}

TEST_F(WindowTest, PostedMessagesComeInOrderAndBeforePaint) {
    HWND a = Top(u"a");
    Pump();
    gLog.clear();
    InvalidateRect(a, nullptr, FALSE);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 2, 0));
    PostQuitMessage(7);
    MSG m;
    std::vector<UINT> order;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        order.push_back(m.message);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    // The posted ones first, then the quit; the paint waits for the next loop.
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 1}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"user1 a 1", "user1 a 2"}));
    Pump();
    EXPECT_EQ(gLog.back(), "paint a");
}

namespace {
HWND gOther;
int gDepth;
LRESULT CALLBACK ReentrantProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 5) {
        ++gDepth;
        Log("enter " + Name(hwnd) + " " + std::to_string(wParam));
        LRESULT r = wParam;
        // Each send goes to the other window until the count runs out.
        if (wParam > 0) r += SendMessageW(gOther == hwnd ? GetParent(hwnd) : gOther, WM_USER + 5, wParam - 1, 0);
        Log("leave " + Name(hwnd) + " " + std::to_string(wParam));
        --gDepth;
        return r;
    }
    return RecordingProc(hwnd, message, wParam, lParam);
}
} // namespace

TEST_F(WindowTest, SendIsSynchronousAndReentrant) {
    HWND a = Top(u"a");
    HWND b = Child(a, u"b", 0, 0, 10, 10);
    SetWindowLongPtrW(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ReentrantProc));
    SetWindowLongPtrW(b, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ReentrantProc));
    gOther = b;
    gLog.clear();
    EXPECT_EQ(SendMessageW(a, WM_USER + 5, 3, 0), 3 + 2 + 1 + 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"enter a 3", "enter b 2", "enter a 1", "enter b 0", "leave b 0",
                                              "leave a 1", "leave b 2", "leave a 3"}));
    // A send to a window that is gone fails with the handle error.
    HWND dead = Child(a, u"dead", 0, 0, 1, 1);
    DestroyWindow(dead);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SendMessageW(dead, WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(dead, WM_USER + 1, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

namespace {
std::vector<std::pair<UINT_PTR, DWORD>> gFired;
void CALLBACK RecordTimer(HWND hwnd, UINT message, UINT_PTR id, DWORD time) {
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
    gFired.push_back({id, time});
    Log("proc " + std::to_string(id));
}
} // namespace

TEST_F(WindowTest, TimersOfBothKindsFireInOrderOfDueTime) {
    HWND a = Top(u"a");
    Pump();
    gLog.clear();
    gFired.clear();
    DWORD start = GetTickCount();
    // Wide gaps between the due times keep the order stable on a loaded machine.
    UINT_PTR late = SetTimer(nullptr, 0, 600, RecordTimer);
    UINT_PTR early = SetTimer(nullptr, 0, 30, RecordTimer);
    ASSERT_NE(late, 0u);
    ASSERT_NE(early, 0u);
    ASSERT_NE(late, early);
    EXPECT_EQ(SetTimer(a, 5, 300, nullptr), 5u);
    MSG m;
    while (gLog.size() < 3 && GetMessageW(&m, nullptr, 0, 0)) {
        if (m.message == WM_TIMER) {
            // The message time is the tick clock of the moment the timer fired.
            EXPECT_GE(m.time - start, 25u);
            EXPECT_LE(m.time - start, 5000u);
        }
        DispatchMessageW(&m);
        if (m.message == WM_TIMER && m.lParam) KillTimer(nullptr, m.wParam);
        if (m.message == WM_TIMER && m.hwnd) KillTimer(m.hwnd, m.wParam);
    }
    EXPECT_EQ(gLog, (std::vector<std::string>{"proc " + std::to_string(early), "timer a 5",
                                              "proc " + std::to_string(late)}));
    // A killed timer is not there any more.
    EXPECT_FALSE(KillTimer(nullptr, early));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(WindowTest, TimerRepeatsUntilKilledAndDiesWithItsWindow) {
    HWND a = Top(u"a");
    gLog.clear();
    gFired.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 10, RecordTimer);
    SetTimer(a, 1, 10, nullptr);
    MSG m;
    while (gFired.size() < 3 && GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    EXPECT_TRUE(KillTimer(nullptr, id));
    // Setting a window-less timer again by its identifier restarts it under the same number.
    UINT_PTR again = SetTimer(nullptr, 0, 10, RecordTimer);
    EXPECT_EQ(SetTimer(nullptr, again, 20, RecordTimer), again);
    EXPECT_TRUE(KillTimer(nullptr, again));
    DestroyWindow(a);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(KillTimer(a, 1));
    EXPECT_EQ(SetTimer(a, 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, KilledTimerProcedureIsNotCalledFromAMessageAlreadyTaken) {
    gFired.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 10, RecordTimer);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0))
        if (m.message == WM_TIMER) break;
    KillTimer(nullptr, id);
    DispatchMessageW(&m);
    EXPECT_TRUE(gFired.empty());
}

TEST_F(WindowTest, PaintsOnlyTheInvalidRegion) {
    HWND a = Top(u"a");
    HWND b = Child(a, u"b", 100, 100, 50, 50);
    Pump();
    gLog.clear();
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));

    // A rectangle away from the child paints only the parent, only there.
    RECT r{10, 20, 30, 40};
    InvalidateRect(a, &r, TRUE);
    Pump();
    EXPECT_EQ(gLog, std::vector<std::string>{"paint a"});
    EXPECT_EQ(gLastPaint.left, 10);
    EXPECT_EQ(gLastPaint.top, 20);
    EXPECT_EQ(gLastPaint.right, 30);
    EXPECT_EQ(gLastPaint.bottom, 40);

    // Over the child: the parent paints first, then the child in its own coordinates.
    gLog.clear();
    RECT over{90, 90, 110, 110};
    InvalidateRect(a, &over, FALSE);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"paint a", "paint b"}));
    EXPECT_EQ(gLastPaint.left, 0);
    EXPECT_EQ(gLastPaint.top, 0);
    EXPECT_EQ(gLastPaint.right, 10);
    EXPECT_EQ(gLastPaint.bottom, 10);

    // Validated parts are not painted; a validated window is not painted at all.
    gLog.clear();
    InvalidateRect(a, &r, FALSE);
    ValidateRect(a, &r);
    InvalidateRect(b, nullptr, FALSE);
    RECT half{0, 0, 50, 25};
    ValidateRect(b, &half);
    Pump();
    EXPECT_EQ(gLog, std::vector<std::string>{"paint b"});
    EXPECT_EQ(gLastPaint.top, 25);
    EXPECT_EQ(gLastPaint.bottom, 50);

    // A hidden window is not painted until it shows.
    gLog.clear();
    ShowWindow(b, SW_HIDE);
    Pump();
    gLog.clear();
    InvalidateRect(b, nullptr, FALSE);
    Pump();
    EXPECT_EQ(gLog, std::vector<std::string>{});
}

TEST_F(WindowTest, PaintDrawsIntoTheTopLevelSurfaceAtTheChildsPlace) {
    HWND a = Top(u"a");
    HWND b = Child(a, u"b", 100, 100, 50, 50);
    Pump();
    RECT part{5, 5, 10, 10};
    InvalidateRect(b, &part, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(b, &ps);
    WinceSurface* s = nullptr;
    POINT origin;
    RECT clip;
    ASSERT_TRUE(WinceSurfaceDCInfo(dc, &s, &origin, &clip));
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 100);
    EXPECT_EQ(clip.left, 105);
    EXPECT_EQ(clip.top, 105);
    EXPECT_EQ(clip.right, 110);
    EXPECT_EQ(clip.bottom, 110);
    // Draw a pixel where the child's (7,7) is, and find it on the screen.
    reinterpret_cast<uint16_t*>(s->bits + (origin.y + 7) * s->stride)[origin.x + 7] = 0xF800;
    EndPaint(b, &ps);
    EXPECT_EQ(WinceScreenPixel(107, work.top + 107), 0xF800);
    // The class background (COLOR_WINDOW) erased the rest to white.
    EXPECT_EQ(WinceScreenPixel(106, work.top + 106), 0xFFFF);
}

TEST_F(WindowTest, ClassBackgroundIsErasedWithItsBrush) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"BLACKBACK";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND a = CreateWindowExW(0, u"BLACKBACK", u"", WS_VISIBLE, 10, 40, 50, 50, nullptr, nullptr, nullptr, nullptr);
    Pump();
    EXPECT_EQ(WinceScreenPixel(30, 60), 0x0000);
    EXPECT_EQ(WinceScreenPixel(5, 60), 0xFFFF); // the desktop beside it
    DestroyWindow(a);
    UnregisterClassW(u"BLACKBACK", nullptr);
}

// The screen's DC (GetDC of no window) measures as the screen and draws onto the composed screen, which
// the next look at the screen composes again: nothing drawn there shows, and it holds no screen-sized
// buffer of its own.
TEST_F(WindowTest, TheScreensDCDrawsNothingThatShowsAndHasNoBufferOfItsOwn) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"SCREENDC";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND a = CreateWindowExW(0, u"SCREENDC", u"", WS_VISIBLE, 10, 40, 50, 50, nullptr, nullptr, nullptr, nullptr);
    Pump();
    int width = 0, height = 0;
    WinceScreenSize(&width, &height);
    ASSERT_EQ(WinceScreenPixel(30, 60), 0x0000);
    ASSERT_EQ(WinceScreenPixel(5, 60), 0xFFFF);
    SIZE measured{};
    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(GetTextExtentPoint32W(memory, u"Wide", 4, &measured)); // the font opened before counting
    DeleteDC(memory);
    const size_t heapBefore = TestHeapBytesInUse();
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), width);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), height);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, width, height};
    EXPECT_NE(FillRect(dc, &all, red), 0);
    SIZE extent{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, u"Wide", 4, &extent));
    EXPECT_EQ(extent.cx, measured.cx);
    const size_t heapAfter = TestHeapBytesInUse();
    ReleaseDC(nullptr, dc);
    DeleteObject(red);
    EXPECT_LT(heapAfter, heapBefore + size_t(width) * height / 4) << "a screen-sized buffer was made";
    EXPECT_EQ(WinceScreenPixel(30, 60), 0x0000);
    EXPECT_EQ(WinceScreenPixel(5, 60), 0xFFFF);
    DestroyWindow(a);
    UnregisterClassW(u"SCREENDC", nullptr);
}

// A screenshot is the screen as composed (task bar and title, windows bottom to top, a window cut at the
// screen's edge), made a row at a time: it leaves the screen's own buffer as it was, so a program that
// only writes screenshots never holds a composed copy of the whole screen.
TEST_F(WindowTest, AScreenshotIsTheComposedScreenAndLeavesTheScreensBufferAlone) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"SHOTBLACK";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    wc.hbrBackground = red;
    wc.lpszClassName = u"SHOTRED";
    ASSERT_NE(RegisterClassW(&wc), 0);
    int width = 0, height = 0;
    WinceScreenSize(&width, &height);
    HWND low = CreateWindowExW(0, u"SHOTRED", u"", WS_VISIBLE, width - 40, height - 30, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND high = CreateWindowExW(0, u"SHOTBLACK", u"", WS_VISIBLE, width - 60, height - 50, 30, 30, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(SHSetNavBarText(high, u"Shot"));
    Pump();

    HDC screen = GetDC(nullptr);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, width, height};
    FillRect(screen, &all, blue);
    const COLORREF drawn = GetPixel(screen, width - 20, height - 10);
    const std::string path = device_.Root() + "/shot.png";
    std::string error;
    ASSERT_TRUE(WinceWriteScreenshot(path, &error)) << error;
    EXPECT_EQ(GetPixel(screen, width - 20, height - 10), drawn) << "the screenshot composed into the screen's buffer";
    ReleaseDC(nullptr, screen);
    DeleteObject(blue);

    TestScreenshot shot;
    ASSERT_TRUE(shot.Read(path));
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    // Every look at a pixel composes the whole screen: a grid of them, the title's row whole.
    int differ = 0;
    const auto compare = [&](int x, int y) {
        BYTE r, g, b;
        WinceExpand565(WinceScreenPixel(x, y), &r, &g, &b);
        const unsigned char* p = shot.At(x, y);
        differ += p[0] != r || p[1] != g || p[2] != b;
    };
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 7) compare(x, y);
    for (int x = 0; x < width; ++x) compare(x, 13);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(WinceScreenPixel(width - 20, height - 10), 0xF800);
    EXPECT_EQ(WinceScreenPixel(width - 45, height - 35), 0x0000);
    int titleInk = 0;
    for (int x = 0; x < width; ++x) titleInk += WinceScreenPixel(x, 13) != WinceScreenPixel(width - 1, 13);
    EXPECT_GT(titleInk, 0) << "the task bar's title";
    DestroyWindow(high);
    DestroyWindow(low);
    DeleteObject(red);
    UnregisterClassW(u"SHOTBLACK", nullptr);
    UnregisterClassW(u"SHOTRED", nullptr);
}

// Tests and kill sweeps watch for a program's dumps and screenshots from another process and read each
// as soon as it is there, again and again while the program writes it anew: a reader never meets one
// half written.
TEST_F(WindowTest, DumpsAndScreenshotsAreNeverSeenHalfWritten) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"WATCHED";
    ASSERT_NE(RegisterClassW(&wc), 0);
    std::vector<HWND> windows;
    for (int i = 0; i < 40; ++i)
        windows.push_back(CreateWindowExW(0, u"WATCHED", u"a window with a caption long enough to fill lines",
                                          WS_VISIBLE, i, i, 50, 50, nullptr, nullptr, nullptr, nullptr));
    Pump();
    const std::string dump = device_.Root() + "/watched.dump", shot = device_.Root() + "/watched.png";
    std::string error;
    ASSERT_TRUE(WinceDumpWindows(dump, &error)) << error;
    ASSERT_TRUE(WinceWriteScreenshot(shot, &error)) << error;
    std::string wholeDump, wholeShot;
    ASSERT_TRUE(ReadHostFile(dump, wholeDump));
    ASSERT_TRUE(ReadHostFile(shot, wholeShot));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread watcher([&] {
        while (!done) {
            for (const auto& [path, whole] : {std::pair{&dump, &wholeDump}, std::pair{&shot, &wholeShot}}) {
                std::string seen;
                if (!ReadHostFile(*path, seen)) continue;
                ++reads;
                torn += seen != *whole;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(WinceDumpWindows(dump, &error)) << error;
        EXPECT_TRUE(WinceWriteScreenshot(shot, &error)) << error;
    }
    done = true;
    watcher.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    struct stat st;
    EXPECT_NE(stat((dump + ".new").c_str(), &st), 0) << "a dump left its temporary file";
    EXPECT_NE(stat((shot + ".new").c_str(), &st), 0) << "a screenshot left its temporary file";
    for (HWND w : windows) DestroyWindow(w);
    UnregisterClassW(u"WATCHED", nullptr);
}

TEST_F(WindowTest, FocusAndKeysFollowSetFocus) {
    HWND a = Top(u"a");
    HWND b = Child(a, u"b", 0, 0, 10, 10);
    HWND c = Child(a, u"c", 20, 0, 10, 10);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    gLog.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(SetFocus(c), b);
    EXPECT_EQ(gLog, (std::vector<std::string>{"killfocus a to b", "setfocus b from a", "killfocus b to c",
                                              "setfocus c from b"}));
    gLog.clear();
    WinceInputKey('G', true, u'g');
    WinceInputKey('G', false, 0);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"keydown c 71", "char c g", "keyup c 71"}));
    // Destroying the focused child hands the focus to its parent.
    gLog.clear();
    DestroyWindow(c);
    EXPECT_EQ(GetFocus(), a);
}

TEST_F(WindowTest, PenGoesToTheWindowUnderItOrToTheCapture) {
    HWND a = Top(u"a");
    HWND b = Child(a, u"b", 100, 100, 50, 50);
    HWND d = Child(a, u"d", 0, 100, 50, 50, WS_VISIBLE | WS_DISABLED);
    Pump();
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    gLog.clear();
    WinceInputPen(WincePenDown, 110, work.top + 120);
    WinceInputPen(WincePenMove, 200, work.top + 200);
    WinceInputPen(WincePenUp, 200, work.top + 200);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"down b 10,20 MK_LBUTTON", "move a 200,200 MK_LBUTTON", "up a 200,200"}));

    // With the capture set, the pen goes to the capturing window wherever it is.
    gLog.clear();
    EXPECT_EQ(SetCapture(b), nullptr);
    EXPECT_EQ(GetCapture(), b);
    WinceInputPen(WincePenDown, 10, work.top + 10);
    WinceInputPen(WincePenUp, 10, work.top + 10);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"down b -90,-90 MK_LBUTTON", "up b -90,-90"}));
    gLog.clear();
    ReleaseCapture();
    EXPECT_EQ(gLog, std::vector<std::string>{"capturechanged b"});
    EXPECT_EQ(GetCapture(), nullptr);

    // A disabled child lets its parent take the pen.
    gLog.clear();
    WinceInputPen(WincePenDown, 10, work.top + 110);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"down a 10,110 MK_LBUTTON"}));
    EXPECT_TRUE(EnableWindow(d, TRUE)); // it was disabled
    EXPECT_FALSE(EnableWindow(d, TRUE));
}

TEST_F(WindowTest, BackKeyIsAHotKeyOnceTheMenuBarIsAskedForIt) {
    HWND a = Top(u"a");
    Pump();
    gLog.clear();
    WinceInputKey(VK_ESCAPE, true, 0);
    WinceInputKey(VK_ESCAPE, false, 0);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"keydown a 27", "keyup a 27"}));

    HWND bar = Child(a, u"bar", 0, 0, 240, 26);
    Pump();
    EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                             MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY)));
    gLog.clear();
    WinceInputKey(VK_ESCAPE, true, 0x1b);
    WinceInputKey(VK_ESCAPE, false, 0);
    Pump();
    EXPECT_EQ(gLog, (std::vector<std::string>{"hotkey a 2 0 27", "hotkey a 2 4096 27"}));
}

TEST_F(WindowTest, DestroyOrderAndWhatGoesWithTheWindow) {
    HWND a = Top(u"a");
    HWND b = Child(a, u"b", 0, 0, 10, 10);
    Child(b, u"c", 0, 0, 5, 5);
    HWND owned = CreateWindowExW(0, u"RECORDER", u"owned", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), a);
    EXPECT_EQ(GetParent(owned), a);
    PostMessageW(b, WM_USER + 1, 1, 0);
    gLog.clear();
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_EQ(gLog, (std::vector<std::string>{"destroy owned", "ncdestroy owned", "killfocus a to none", "destroy a", "destroy b",
                                              "destroy c", "ncdestroy c", "ncdestroy b", "ncdestroy a"}));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
    gLog.clear();
    Pump(); // the message posted to b went with it
    EXPECT_TRUE(gLog.empty());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DestroyWindow(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

namespace {
WNDPROC gPrevious;
LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) {
        Log("subclass " + std::to_string(wParam));
        return CallWindowProcW(gPrevious, hwnd, message, wParam + 1, lParam);
    }
    return CallWindowProcW(gPrevious, hwnd, message, wParam, lParam);
}
} // namespace

TEST_F(WindowTest, SubclassingAndWindowData) {
    HWND a = Top(u"a");
    gPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    EXPECT_EQ(gPrevious, RecordingProc);
    gLog.clear();
    EXPECT_EQ(SendMessageW(a, WM_USER + 1, 1, 0), 102);
    EXPECT_EQ(gLog, (std::vector<std::string>{"subclass 1", "user1 a 2"}));

    // Pointer-sized values everywhere, the extra bytes included.
    LONG_PTR big = static_cast<LONG_PTR>(0x123456789abcdef0LL);
    SetWindowLongPtrW(a, GWL_USERDATA, big);
    EXPECT_EQ(GetWindowLongPtrW(a, GWL_USERDATA), big);
    SetWindowLongPtrW(a, 0, big);
    SetWindowLongPtrW(a, 4, 5);
    EXPECT_EQ(GetWindowLongPtrW(a, 0), big);
    EXPECT_EQ(GetWindowLongPtrW(a, 4), 5);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetWindowLongPtrW(a, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(a, GWL_STYLE)) & WS_VISIBLE, static_cast<DWORD>(WS_VISIBLE));
}

TEST_F(WindowTest, GeometryOfTopLevelAndChildWindows) {
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(sw, 240);
    EXPECT_EQ(sh, 320);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.left, 0);
    EXPECT_GT(work.top, 0);
    EXPECT_EQ(work.right, 240);
    EXPECT_EQ(work.bottom, 320);
    HWND a = Top(u"a");
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r.top, work.top);
    EXPECT_EQ(r.bottom, 320);
    HWND b = Child(a, u"b", 10, 20, 100, 60, WS_VISIBLE | WS_BORDER);
    GetClientRect(b, &r);
    EXPECT_EQ(r.right, 98);
    EXPECT_EQ(r.bottom, 58);
    POINT p{0, 0};
    ClientToScreen(b, &p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, work.top + 21);
    ScreenToClient(b, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    gLog.clear();
    MoveWindow(b, 0, 0, 50, 50, TRUE);
    GetWindowRect(b, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 50);
}

TEST_F(WindowTest, FindEnumAndProcessOfWindows) {
    HWND a = Top(u"Tessary one");
    HWND b = Top(u"other");
    EXPECT_EQ(FindWindowW(u"recorder", u"other"), b);
    EXPECT_EQ(FindWindowW(nullptr, u"Tessary one"), a);
    EXPECT_EQ(FindWindowW(u"NOSUCHCLASS", nullptr), nullptr);
    std::vector<HWND> seen;
    EnumWindows([](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&seen));
    EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end());
    DWORD pid = 0;
    GetWindowThreadProcessId(a, &pid);
    EXPECT_EQ(pid, GetCurrentProcessId());
    WCHAR text[8];
    EXPECT_EQ(GetWindowTextW(a, text, 8), 7);
    EXPECT_EQ(std::u16string(text), u"Tessary");
    // The handle with bit 0 set still names the window.
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a) | 1)));
    EXPECT_EQ(GetForegroundWindow(), a);
}

// Bringing a program forward brings its shown pop-up (a dialog) with it, never a pop-up that takes
// no activation (its menu bar), which would then hold the keys.
TEST_F(WindowTest, ForegroundComesToTheOwnedDialogButNotTheBar) {
    HWND main = Top(u"Tessary");
    HWND other = Top(u"other");
    HWND bar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"RECORDER", u"", WS_POPUP | WS_VISIBLE, 0,
                               294, 240, 26, main, nullptr, nullptr, nullptr);
    windows_.push_back(bar);
    SetActiveWindow(other);
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(main) | 1)));
    EXPECT_EQ(GetForegroundWindow(), main);
    HWND dialog = CreateWindowExW(0, u"RECORDER", u"dialog", WS_POPUP | WS_VISIBLE, 0, 26, 240, 200, main,
                                  nullptr, nullptr, nullptr);
    windows_.push_back(dialog);
    SetActiveWindow(other);
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(main) | 1)));
    EXPECT_EQ(GetForegroundWindow(), dialog);
}

TEST_F(WindowTest, RegisteredMessagesAreSharedNumbers) {
    UINT a = RegisterWindowMessageW(u"kWinMsgOpenFile");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u"KWINMSGOPENFILE"), a);
    UINT b = RegisterWindowMessageW(u"another");
    EXPECT_NE(b, a);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The numbers live in the device's file of names, which other programs add to while this one runs: a
// name added there after this program last read it is answered with the number the file gives it, and
// this program's next new name comes after it.
TEST_F(WindowTest, RegisteredMessagesFollowNamesOtherProgramsAdd) {
    const std::u16string mine = u"tessary.test.mine." + Utf8ToWide(std::to_string(getpid()));
    UINT first = RegisterWindowMessageW(u"kWinMsgOpenFile");
    ASSERT_GE(first, 0xC000u);
    const std::string file = WinceDeviceRoot() + "/Windows/WindowMessages";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    UINT lines = 0;
    for (char c : text) lines += c == '\n';
    {
        FILE* f = std::fopen(file.c_str(), "a");
        ASSERT_NE(f, nullptr);
        std::fputs("Another Program's Name\nIts Second Name\n", f);
        std::fclose(f);
    }
    // Its second name first: a number made up here rather than read would be the first free one.
    EXPECT_EQ(RegisterWindowMessageW(u"its second name"), 0xC000u + lines + 1);
    EXPECT_EQ(RegisterWindowMessageW(u"another program's name"), 0xC000u + lines);
    EXPECT_EQ(RegisterWindowMessageW(mine.c_str()), 0xC000u + lines + 2);
    EXPECT_EQ(RegisterWindowMessageW(u"KWINMSGOPENFILE"), first);
}

TEST_F(WindowTest, CreationErrors) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateWindowExW(0, u"NOSUCH", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateWindowExW(0, u"RECORDER", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"recorder";
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

namespace {
LRESULT CALLBACK RefuseCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) return -1;
    if (message == WM_DESTROY) Log("destroy refused");
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace

TEST_F(WindowTest, RefusedCreationDestroysTheWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RefuseCreate;
    wc.lpszClassName = u"REFUSE";
    ASSERT_NE(RegisterClassW(&wc), 0);
    gLog.clear();
    EXPECT_EQ(CreateWindowExW(0, u"REFUSE", u"", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(gLog, std::vector<std::string>{"destroy refused"});
    EXPECT_EQ(GetActiveWindow(), nullptr);
    UnregisterClassW(u"REFUSE", nullptr);
}

TEST(InputScript, FaultsAreReportedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error; // empty: the script is good
    } cases[] = {
        {"tap 10 20\nwait 5\nkey Enter\ntext \"ab c\"\nshot a.png\nquit\n", ""},
        {"# a comment\n\n  drag 0 0 239 319\nkey F2\nkey a\n", ""},
        {"tap 10\n", "line 1: "},
        {"wait 5\ntap 10 x\n", "line 2: "},
        {"tap 10 20\n\ntap 240 0\n", "line 3: "},
        {"key NoSuchKey\n", "line 1: unknown key name"},
        {"text \"unterminated\n", "line 1: unterminated string"},
        {"text abc\n", "line 1: text takes one quoted string"},
        {"wait -1\n", "line 1: "},
        {"wait 99999999999999999999\n", "line 1: "},
        {"jump 1 2\n", "line 1: unknown action"},
        {"quit now\n", "line 1: "},
        {"shot\n", "line 1: "},
        {"press 10 20\nmove 30 40\nshot mid.png\nrelease 30 40\n", ""},
        {"press 10\n", "line 1: press takes x and y"},
        {"press 1 2\nmove 240 0\n", "line 2: move: x and y must be"},
        {"release 1 2 3\n", "line 1: release takes x and y"},
        {"keydown right\nkeydown right\nkeyup right\n", ""},
        {"keydown\n", "line 1: keydown takes one key name"},
        {"keyup right left\n", "line 1: keyup takes one key name"},
        {"keydown NoSuchKey\n", "line 1: unknown key name"},
        {"compose \"n\"\ncompose \"ni\"\nendcompose\ncompose \"a\"\nendcompose\n", ""},
        {"compose n\n", "line 1: compose takes one quoted string"},
        {"compose \"a\" \"b\"\n", "line 1: compose takes one quoted string"},
        {"endcompose\n", "line 1: endcompose without a compose"},
        {"compose \"a\"\nendcompose\nendcompose\n", "line 3: endcompose without a compose"},
        {"compose \"a\"\nendcompose now\n", "line 2: endcompose takes nothing"},
        {"killat 1\nkillat 1000000\n", ""},
        {"killat 0\n", "line 1: killat takes a write number"},
        {"killat\n", "line 1: killat takes a write number"},
        {"killat 3 4\n", "line 1: killat takes a write number"},
        {"waitfor /tmp/go\nwaitfor \"a b\"\n", ""},
        {"waitfor\n", "line 1: waitfor takes one file name"},
        {"waitfor a b\n", "line 1: waitfor takes one file name"},
    };
    for (const Case& c : cases) {
        std::string error;
        bool ok = WinceCheckInputScript(c.text, &error);
        if (!*c.error) {
            EXPECT_TRUE(ok) << c.text << " -> " << error;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
        }
    }
    EXPECT_EQ(WinceKeyFromName("escape"), static_cast<UINT>(VK_ESCAPE));
    EXPECT_EQ(WinceKeyFromName("F1"), static_cast<UINT>(VK_F1));
    EXPECT_EQ(WinceKeyFromName("x"), static_cast<UINT>('X'));
}

} // namespace

namespace {

// Once armed, ends itself on a size change, as a program does when a resize fails and it reports the error.
bool gEndOnSize = false;
LRESULT CALLBACK EndsOnSizeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && gEndOnSize) {
        DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

// A window destroyed by its own WM_SIZE during a move and resize: the call ends without touching it again.
TEST_F(WindowTest, AWindowThatEndsOnItsSizeChangeIsNotUsedAfterwards) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EndsOnSizeProc;
    wc.lpszClassName = u"ENDSONSIZE";
    ASSERT_NE(RegisterClassW(&wc), 0);
    for (bool child : {false, true}) {
        HWND parent = child ? Top(u"parent") : nullptr;
        HWND w = CreateWindowExW(0, u"ENDSONSIZE", u"w", (child ? WS_CHILD : 0) | WS_VISIBLE, 10, 10, 100, 100,
                                 parent, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        gEndOnSize = true;
        EXPECT_TRUE(MoveWindow(w, 20, 30, 50, 40, TRUE)) << child;
        gEndOnSize = false;
        EXPECT_FALSE(IsWindow(w)) << child;
        Pump();
    }
    UnregisterClassW(u"ENDSONSIZE", nullptr);
}
