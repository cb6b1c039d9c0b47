// Scroll bars, scrolling and the caret: positions kept within the range and
// page, a bar with nothing to scroll hidden or (SIF_DISABLENOSCROLL) disabled,
// the codes the pen gives on the arrows, the track and the thumb, children and
// pixels moved by ScrollWindowEx, and a caret that painting never smears.
#include "DialogTestSupport.h"

#include "wince/Caret.h"
#include "wince/ControlsInternal.h"
#include "wince/Display.h"
#include "wince/Gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The initializer runs during static initialization, before any test body, so the display is
// already set to headless when the first window is made. The three other variables are cleared so
// that settings in the caller's environment cannot change what the tests see.
const bool kScrollTestHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

// ScrolledProc appends to both lists and SetUp empties them. Neither list records which window
// spoke, so a test clears the one it needs just before the step it checks.
std::vector<std::string> gScrolls;
std::vector<std::string> gSizes;

// Serves the top window and the children of class SCROLLED alike. It only records a scroll message
// and does not set a new position, so a bar stays where the test put it.
LRESULT CALLBACK ScrolledProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The low word of wParam is the scroll code and the high word the position, read as
        // signed. Tracking the thumb at 91 on a window's own vertical bar gives "v 5 91"; a scroll
        // bar control, which passes its handle in lParam, gets " control" added.
        gScrolls.push_back(std::string(message == WM_VSCROLL ? "v " : "h ") + std::to_string(LOWORD(wParam)) + " " +
                           std::to_string(static_cast<short>(HIWORD(wParam))) + (lParam ? " control" : ""));
        return 0;
    case WM_SIZE:
        gSizes.push_back(std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam)));
        return 0;
    case WM_MOVE:
        gSizes.push_back("move");
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        gScrolls.clear();
        gSizes.clear();
        // Each test registers the class again in the same process, so the result is not checked.
        // CreateWindowExW below is what shows whether the class exists.
        WNDCLASSW wc{};
        wc.lpfnWndProc = ScrolledProc;
        // A system colour stands in for a brush as its index plus one, so that index 0 is not
        // taken for a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"SCROLLED";
        RegisterClassW(&wc);
        top_ = CreateWindowExW(0, u"SCROLLED", u"Scrolled", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        // A fatal failure here keeps the test body from running with a null top_. TearDown still
        // runs, hence its IsWindow check.
        ASSERT_NE(top_, nullptr);
        PumpMessages();
    }
    void TearDown() override {
        // Destroying the top window takes its children along, so the tests need not destroy what
        // Child made.
        if (IsWindow(top_)) DestroyWindow(top_);
        PumpMessages();
    }
    // For a child window the menu argument carries the control's id. Pumping before returning lets
    // the messages of creation arrive now rather than in the middle of a later check.
    HWND Child(DWORD style, int x, int y, int w, int h, const char16_t* cls = u"SCROLLED", int id = 1) {
        HWND c = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, top_,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        PumpMessages();
        return c;
    }
    HWND top_ = nullptr;
};

// The pen goes down and up (or along a path) before the queue runs, as a quick
// tap does: the scroll bar follows it in a loop of its own.
void PenPath(const std::vector<POINT>& points) {
    // The first point is the pen going down, the last the pen going up, and those between are
    // moves, so a path of two points is a plain tap. Points are in screen coordinates, and the
    // path must not be empty.
    WinceInputPen(WincePenDown, points.front().x, points.front().y);
    for (size_t i = 1; i + 1 < points.size(); ++i) WinceInputPen(WincePenMove, points[i].x, points[i].y);
    WinceInputPen(WincePenUp, points.back().x, points.back().y);
    PumpMessages();
}

TEST_F(ScrollTest, PositionsStayWithinTheRangeAndThePage) {
    HWND w = Child(WS_VSCROLL, 10, 10, 150, 150);
    // The rows run in order on one window and each starts from the state the row before left, so
    // they cannot be reordered. Fields outside the mask are filler. Row one clamps 95 to 100 - 10
    // + 1 = 91; a page of 500 shrinks to the 101 positions of 0..100; 950 becomes 999 - 100 + 1 =
    // 900; and a range of 50 to 10 collapses to 50..50 with page 1.
    struct Case {
        const char* what;
        UINT mask;
        int min, max;
        UINT page;
        int pos;
        int wantMin, wantMax;
        UINT wantPage;
        int wantPos;
        bool shown, disabled;
    } cases[] = {
        {"a position past max - page + 1", SIF_ALL, 0, 100, 10, 95, 0, 100, 10, 91, true, false},
        {"a position below the range", SIF_POS, 0, 0, 0, -5, 0, 100, 10, 0, true, false},
        {"a page larger than the range", SIF_PAGE, 0, 0, 500, 0, 0, 100, 101, 0, false, false},
        {"nothing to scroll, disabled rather than hidden", SIF_ALL | SIF_DISABLENOSCROLL, 0, 0, 1, 0, 0, 0, 1, 0,
         true, true},
        {"something to scroll again", SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 999, 100, 0, 0, 999, 100, 0, true,
         false},
        {"the position moves with a smaller range", SIF_POS, 0, 0, 0, 950, 0, 999, 100, 900, true, false},
        {"a range that ends below its start", SIF_RANGE, 50, 10, 0, 0, 50, 50, 1, 50, false, false},
    };
    for (const Case& c : cases) {
        SCROLLINFO in{sizeof in, c.mask, c.min, c.max, c.page, c.pos, 0};
        // The answer is the position after clamping, not the one asked for, so it must agree with
        // what GetScrollInfo reads back.
        int answered = SetScrollInfo(w, SB_VERT, &in, TRUE);
        SCROLLINFO out{sizeof out, SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &out)) << c.what;
        EXPECT_EQ(answered, c.wantPos) << c.what;
        EXPECT_EQ(out.nMin, c.wantMin) << c.what;
        EXPECT_EQ(out.nMax, c.wantMax) << c.what;
        EXPECT_EQ(out.nPage, c.wantPage) << c.what;
        EXPECT_EQ(out.nPos, c.wantPos) << c.what;
        // Hiding a bar clears its style bit, whereas a disabled bar keeps the bit and is told
        // apart by the text dump.
        EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL) != 0, c.shown) << c.what;
        std::string dump = WinceDumpText();
        EXPECT_EQ(dump.find("vscroll-disabled") != std::string::npos, c.disabled) << c.what;
    }
    // A bar that goes away gives its room to the client area.
    SCROLLINFO show{sizeof show, SIF_ALL, 0, 100, 10, 0, 0};
    SetScrollInfo(w, SB_VERT, &show, TRUE);
    RECT with, without;
    GetClientRect(w, &with);
    // Cleared after the bar is back and before it goes, so the list holds just the one WM_SIZE
    // that hiding causes. No messages are pumped in between, so it has to be sent within the call.
    gSizes.clear();
    SCROLLINFO none{sizeof none, SIF_RANGE, 0, 0, 0, 0, 0};
    SetScrollInfo(w, SB_VERT, &none, TRUE);
    GetClientRect(w, &without);
    EXPECT_EQ(without.right, with.right + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(gSizes, std::vector<std::string>{std::to_string(without.right) + "x" + std::to_string(without.bottom)});

    SetScrollInfo(w, SB_VERT, &show, TRUE);
    // Unlike SetScrollInfo, SetScrollPos answers the previous position: 0, then 40. The 500 is
    // clamped to 91, which shows only in GetScrollPos.
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 40, TRUE), 0);
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 500, TRUE), 40);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 91);
    // A structure size that is wrong by four bytes must be refused. Setting a marker error first
    // proves that the call itself set the code.
    SCROLLINFO bad{sizeof bad + 4, SIF_ALL, 0, 0, 0, 0, 0};
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &bad, TRUE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SCROLLINFO out{sizeof out, SIF_ALL, 0, 0, 0, 0, 0};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetScrollInfo(top_, SB_HORZ, &out)); // a window that never had that bar
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));

    // The control: the main view's bars over 0..999 with a shared page.
    HWND bar = Child(SBS_VERT, 170, 10, 13, 150, WC_SCROLLBARW, 7);
    // 28 is the size of the structure's seven four-byte fields. The first message sets only the
    // range; the second adds a page of 998, which leaves 999 - 998 + 1 = 2 as the last position,
    // so the 5 asked for becomes 2.
    SCROLLINFO range{28, SIF_RANGE | SIF_DISABLENOSCROLL, 0, 999, 0, 0, 0};
    EXPECT_EQ(SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
    SCROLLINFO set{28, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, 999, 998, 5, 0};
    EXPECT_EQ(SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&set)), 2);
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
    EXPECT_EQ(got.nPage, 998u);
    EXPECT_EQ(got.nPos, 2);
}

TEST_F(ScrollTest, ThePenOnArrowsTrackAndThumbGivesTheCodes) {
    HWND w = Child(WS_VSCROLL, 10, 10, 150, 160);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 10, 50, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    RECT win;
    GetWindowRect(w, &win);
    int arrow = GetSystemMetrics(SM_CXVSCROLL);
    int x = win.right - arrow / 2;
    // The thumb of 0..100 with page 10 at 50: a tenth of the track, halfway down.
    int track = (win.bottom - win.top) - 2 * arrow;
    // The thumb is 10/101 of the track, and its top travels over the rest in 91 steps, with
    // whole-number division throughout. With arrows of 13 pixels the track is 134, the thumb 13,
    // the free travel 121, and position 50 lies 121 * 50 / 91 = 66 pixels below the arrow.
    int thumbTop = win.top + arrow + (track - track * 10 / 101) * 50 / 91;
    // The codes are line up 0, line down 1, page up 2, page down 3, thumb released 4, thumb
    // tracked 5 and end of scrolling 8. Only the two thumb codes carry a position; the others give
    // 0.
    struct Case {
        const char* what;
        std::vector<POINT> path;
        std::vector<std::string> heard;
    } cases[] = {
        {"the upper arrow", {{x, win.top + 2}, {x, win.top + 2}}, {"v 0 0", "v 8 0"}},
        {"the lower arrow", {{x, win.bottom - 2}, {x, win.bottom - 2}}, {"v 1 0", "v 8 0"}},
        {"the track above the thumb", {{x, win.top + arrow + 3}, {x, win.top + arrow + 3}}, {"v 2 0", "v 8 0"}},
        {"the track below the thumb", {{x, win.bottom - arrow - 3}, {x, win.bottom - arrow - 3}}, {"v 3 0", "v 8 0"}},
        {"the thumb dragged to the end",
         {{x, thumbTop + 2}, {x, thumbTop + 40}, {x, win.bottom + 30}, {x, win.bottom + 30}},
         {"v 5 76", "v 5 91", "v 4 91", "v 8 0"}},
    };
    // All rows use one bar. That works because ScrolledProc leaves the position at 50, so the
    // thumb is back at thumbTop for each row.
    for (const Case& c : cases) {
        gScrolls.clear();
        PenPath(c.path);
        if (std::string(c.what) == "the thumb dragged to the end") {
            // The positions while dragging depend on the pixels; the ends do not.
            ASSERT_GE(gScrolls.size(), 3u) << c.what;
            // Three entries are enough for the indexes below, since the first and the third from
            // last may be the same one. The 76 in the table is not compared.
            EXPECT_EQ(gScrolls.front().substr(0, 4), "v 5 ") << c.what;
            EXPECT_EQ(gScrolls[gScrolls.size() - 3], "v 5 91") << c.what;
            EXPECT_EQ(gScrolls[gScrolls.size() - 2], "v 4 91") << c.what;
            EXPECT_EQ(gScrolls.back(), "v 8 0") << c.what;
        } else {
            EXPECT_EQ(gScrolls, c.heard) << c.what;
        }
        EXPECT_EQ(GetScrollPos(w, SB_VERT), 50) << c.what; // the window moves the bar itself
        // The bar holds the capture while it follows the pen, and must have let go once the pen is
        // up.
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
    }
    // A disabled bar, and a bar with nothing to scroll, give nothing.
    EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH);
    gScrolls.clear();
    PenPath({{x, win.top + 2}, {x, win.top + 2}});
    EXPECT_TRUE(gScrolls.empty());
    // A control tells its parent, with the control as lParam.
    HWND bar = Child(SBS_HORZ, 10, 200, 150, 13, WC_SCROLLBARW, 8);
    SCROLLINFO hs{sizeof hs, SIF_ALL, 0, 10, 2, 5, 0};
    SetScrollInfo(bar, SB_CTL, &hs, TRUE);
    RECT b;
    GetWindowRect(bar, &b);
    gScrolls.clear();
    // Three pixels inside the right edge is the right arrow. The messages reach top_, the
    // control's parent, which shares ScrolledProc.
    PenPath({{b.right - 3, b.top + 5}, {b.right - 3, b.top + 5}});
    EXPECT_EQ(gScrolls, (std::vector<std::string>{"h 1 0 control", "h 8 0 control"}));
}

TEST_F(ScrollTest, ScrollWindowMovesPixelsChildrenAndMarksWhatIsUncovered) {
    HWND page = Child(0, 0, 0, 200, 200);
    HWND inside = CreateWindowExW(0, u"SCROLLED", u"", WS_CHILD | WS_VISIBLE, 20, 60, 50, 30, page, nullptr, nullptr,
                                  nullptr);
    HWND outside = CreateWindowExW(0, u"SCROLLED", u"", WS_CHILD | WS_VISIBLE, 120, 150, 50, 30, page, nullptr,
                                   nullptr, nullptr);
    // Any pending paint is done first, or it could later wipe out the mark drawn straight onto the
    // page.
    UpdateWindow(top_);
    // A mark on the page's pixels.
    HDC dc = GetDC(page);
    RECT mark{100, 50, 104, 54};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &mark, red);
    ReleaseDC(page, dc);
    DeleteObject(red);
    POINT onScreen{100, 50};
    ClientToScreen(page, &onScreen);
    // The screen holds 16-bit pixels with five bits of red on top, so pure red reads as 0xF800.
    // One pixel inside the mark is sampled, clear of its edge.
    ASSERT_EQ(WinceScreenPixel(onScreen.x + 1, onScreen.y + 1), 0xF800);

    gSizes.clear();
    RECT update{};
    RECT area{0, 0, 200, 140}; // children in this part move; the others stay
    // Moving rows 0..140 up by 20 uncovers 120..140. The child at 60 lies inside the area and goes
    // to 40, while the one at 150 lies below it and stays. The single "move" recorded shows that
    // the other child heard nothing and that no size changed.
    EXPECT_EQ(ScrollWindowEx(page, 0, -20, &area, nullptr, nullptr, &update, SW_SCROLLCHILDREN | SW_INVALIDATE),
              SIMPLEREGION);
    EXPECT_EQ(update.top, 120);
    EXPECT_EQ(update.bottom, 140);
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.right, 200);
    EXPECT_EQ(WinceScreenPixel(onScreen.x + 1, onScreen.y - 20 + 1), 0xF800); // the pixels moved up
    RECT r;
    GetWindowRect(inside, &r);
    POINT origin{0, 0};
    ClientToScreen(page, &origin);
    EXPECT_EQ(r.top - origin.y, 40);
    GetWindowRect(outside, &r);
    EXPECT_EQ(r.top - origin.y, 150);
    EXPECT_EQ(gSizes, std::vector<std::string>{"move"});
    RECT invalid;
    ASSERT_TRUE(GetUpdateRect(page, &invalid, FALSE));
    EXPECT_EQ(invalid.top, 120);
    EXPECT_EQ(invalid.bottom, 140);
    // Without SW_INVALIDATE nothing is marked; a step of nothing is no region.
    UpdateWindow(top_);
    // UpdateWindow has just emptied the update region, so a region found now could only come from
    // this call. The return value still reports the uncovered strip although nothing is marked.
    EXPECT_EQ(ScrollWindowEx(page, 0, 10, nullptr, nullptr, nullptr, nullptr, 0), SIMPLEREGION);
    EXPECT_FALSE(GetUpdateRect(page, &invalid, FALSE));
    EXPECT_EQ(ScrollWindowEx(page, 0, 0, nullptr, nullptr, nullptr, &update, SW_INVALIDATE), NULLREGION);
    EXPECT_EQ(ScrollWindowEx(nullptr, 0, 5, nullptr, nullptr, nullptr, nullptr, 0), ERROR);
}

TEST_F(ScrollTest, CaretIsInvertedOnceAndSurvivesPainting) {
    HWND w = Child(0, 10, 10, 100, 100);
    UpdateWindow(top_);
    POINT p{20, 30};
    ClientToScreen(w, &p);
    // The colour under the future caret is read before it exists and is the reference for the
    // checks that follow.
    WORD background = WinceScreenPixel(p.x, p.y);
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 12));
    EXPECT_EQ(GetCaretBlinkTime(), 500u);
    EXPECT_TRUE(SetCaretPos(20, 30));
    EXPECT_EQ(WinceScreenPixel(p.x, p.y), background); // a new caret is hidden
    EXPECT_TRUE(ShowCaret(w));
    // The complement is computed as an int, so it is cut back to 16 bits before comparing: a white
    // 0xFFFF becomes 0.
    WORD inverted = static_cast<WORD>(~background);
    EXPECT_EQ(WinceScreenPixel(p.x, p.y), inverted);
    // The caret is 2 wide and covers columns 20 and 21, so column 22 must be untouched.
    EXPECT_EQ(WinceScreenPixel(p.x + 2, p.y), background);
    // Painting the window over the caret leaves it inverted once, not twice.
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(WinceScreenPixel(p.x, p.y), inverted);
    // Hiding nests.
    EXPECT_TRUE(HideCaret(w));
    EXPECT_TRUE(HideCaret(w));
    EXPECT_TRUE(ShowCaret(w));
    EXPECT_EQ(WinceScreenPixel(p.x, p.y), background);
    EXPECT_TRUE(ShowCaret(w));
    EXPECT_EQ(WinceScreenPixel(p.x, p.y), inverted);
    // Moving takes it off the old place.
    EXPECT_TRUE(SetCaretPos(50, 30));
    EXPECT_EQ(WinceScreenPixel(p.x, p.y), background);
    POINT at;
    EXPECT_TRUE(GetCaretPos(&at));
    EXPECT_EQ(at.x, 50);
    EXPECT_FALSE(ShowCaret(top_)); // not its window
    EXPECT_TRUE(DestroyCaret());
    POINT q{50, 30};
    ClientToScreen(w, &q);
    // Destroying a visible caret must also restore the pixels under it, here at its last place,
    // 50,30.
    EXPECT_EQ(WinceScreenPixel(q.x, q.y), background);
    EXPECT_FALSE(GetCaretPos(&at));
    EXPECT_FALSE(DestroyCaret());
    // A caret goes with its window.
    ASSERT_TRUE(CreateCaret(w, nullptr, 1, 10));
    DestroyWindow(w);
    EXPECT_FALSE(GetCaretPos(&at));
}

} // namespace
