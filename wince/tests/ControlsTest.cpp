// Conformance tables of the standard controls: for each control, the messages
// going in, what each answers and what its parent hears, in order. Taps and
// keys come through the real input path.
#include "DialogTestSupport.h"

#include "wince/Clipboard.h"
#include "wince/Display.h"
#include "wince/Gdi.h"
#include "wince/Memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Runs during static initialisation, before main, so the variables are in place before the first
// test makes a window. The last argument of setenv overwrites a value inherited from the shell,
// and the unset ones keep the caller's environment from changing the results.
const bool kControlsTestHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

// The log shared by ListenerProc, which appends, and the tests, which compare it whole. A missing,
// extra or swapped line therefore fails a test.
std::vector<std::string> gHeard;
// Returned for WM_VKEYTOITEM: -1 lets the list act on the key itself, -2 says the parent dealt
// with it, and an index of 0 or more makes the key act from that item.
LRESULT gVKeyAnswer = -1;
// Returned for each WM_NOTIFY. Non-zero refuses the change that an up-down or a tab control asks
// about, zero allows it.
LRESULT gNotifyAnswer = 0;
// Zero leaves the size in the measure request as it came. A test sets these before it makes the
// control, because the request arrives during creation.
UINT gMeasureHeight = 0, gMeasureWidth = 0;
// The list whose selection ListenerProc reads while it answers WM_VKEYTOITEM. Set it before
// sending keys to a list with LBS_WANTKEYBOARDINPUT.
HWND gWatchedList = nullptr;
bool gHearDrawing = false; // painting is heard only where a step looks at it

// Writes lower-case digits without padding, so 0xABC is heard as "0xabc" and zero as "0x0". The
// longest result, "0x" with 16 digits and the terminator, takes 19 of the 32 characters.
std::string Hex(ULONG_PTR v) {
    char b[32];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// The parent of the controls under test: writes down what it hears.
LRESULT CALLBACK ListenerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // The low word is the control's id and the high word its notification code. The cast to
        // short keeps negative codes such as LBN_ERRSPACE readable as -2 instead of 65534.
        gHeard.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(static_cast<short>(HIWORD(wParam))));
        return 0;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // The code is unsigned in NMHDR while the common controls number theirs downwards from
        // zero, so the cast makes UDN_DELTAPOS read as -722.
        std::string line = "notify " + std::to_string(hdr->idFrom) + " " + std::to_string(static_cast<int>(hdr->code));
        if (hdr->code == UDN_DELTAPOS) {
            // NMUPDOWN begins with its NMHDR, so the same pointer can be read as the larger
            // structure once the code is known.
            auto* ud = reinterpret_cast<NMUPDOWN*>(lParam);
            line += " pos " + std::to_string(ud->iPos) + " delta " + std::to_string(ud->iDelta);
        }
        gHeard.push_back(line);
        return gNotifyAnswer;
    }
    case WM_VKEYTOITEM:
        // The selection is read inside the handler, not afterwards: this shows that the list asks
        // its parent before it moves.
        gHeard.push_back("vkeytoitem " + std::to_string(LOWORD(wParam)) + " caret " + std::to_string(HIWORD(wParam)) +
                         " selection then " + std::to_string(SendMessageW(gWatchedList, LB_GETCURSEL, 0, 0)));
        return gVKeyAnswer;
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        gHeard.push_back("measure " + std::to_string(mis->CtlID) + " type " + std::to_string(mis->CtlType) + " item " +
                         std::to_string(static_cast<int>(mis->itemID)));
        // Only a size that the test asked for replaces the control's own.
        if (gMeasureHeight) mis->itemHeight = gMeasureHeight;
        if (gMeasureWidth) mis->itemWidth = gMeasureWidth;
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // The item still counts as drawn, but nothing is logged. Otherwise any repaint during a
        // step would add lines that its row does not expect.
        if (!gHearDrawing) return TRUE;
        // Only the selected bit of the item state is logged; other state, such as focus, does not
        // affect the comparison.
        gHeard.push_back("draw " + std::to_string(dis->CtlID) + " item " + std::to_string(static_cast<int>(dis->itemID)) +
                         " data " + Hex(dis->itemData) + ((dis->itemState & ODS_SELECTED) ? " selected" : ""));
        return TRUE;
    }
    case WM_DELETEITEM: {
        auto* del = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
        gHeard.push_back("delete " + std::to_string(del->CtlID) + " item " + std::to_string(del->itemID) + " data " +
                         Hex(del->itemData));
        return TRUE;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The suffix " control" marks a message that carries a control's handle in lParam; a
        // window's own scroll bar sends null there.
        gHeard.push_back(std::string(message == WM_VSCROLL ? "vscroll " : "hscroll ") +
                         std::to_string(LOWORD(wParam)) + " " + std::to_string(static_cast<short>(HIWORD(wParam))) +
                         (lParam ? " control" : ""));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Marks a row whose return value is not compared. What the parent heard is still checked.
constexpr LRESULT kAnyAnswer = 0x7fff7fff;

// One row of a conformance table: the action, the value it must return and the exact lines the
// parent must log while it runs, in order. An empty list demands silence.
struct Step {
    std::string what;
    std::function<LRESULT()> act;
    LRESULT answer;
    std::vector<std::string> heard;
};

class ControlsTest : public ::testing::Test {
protected:
    // The globals outlive each test, so they go back to their defaults here; a refusal or a
    // measured size left by one test would otherwise change the next.
    void SetUp() override {
        gHeard.clear();
        gHearDrawing = false;
        gVKeyAnswer = -1;
        gNotifyAnswer = 0;
        gMeasureHeight = gMeasureWidth = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = ListenerProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"LISTENER";
        // The result is not checked, because the class may still be registered from an earlier
        // test in the same process. The window creation below is what has to succeed.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"LISTENER", u"Listener", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        // A fatal check, since without a parent no control can be made.
        ASSERT_NE(parent_, nullptr);
        PumpMessages();
    }
    void TearDown() override {
        // A test may already have destroyed the parent. Destroying it takes its child controls
        // along, so tests need not remove theirs.
        if (IsWindow(parent_)) DestroyWindow(parent_);
        PumpMessages();
    }
    // Makes a visible child of the listener; for a child window the menu argument carries the
    // control id, which comes back in the logged lines. What the parent hears during creation
    // stays in gHeard until someone clears it.
    HWND Make(const char16_t* cls, DWORD style, int x, int y, int w, int h, int id, const char16_t* text = u"") {
        HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        PumpMessages();
        return c;
    }
    // Plays the rows in order on the same controls, so a row starts from the state the rows before
    // it left: moving or removing one can change the expected values further down. The checks are
    // not fatal, and a failure names its row by its text.
    void Run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            gHeard.clear();
            LRESULT r = s.act();
            // Lets posted messages arrive before the log is compared, so that late notifications
            // count for this row and not for the next.
            PumpMessages();
            // A row that listens to painting turns this on itself; it ends with the row.
            gHearDrawing = false;
            if (s.answer != kAnyAnswer) {
                EXPECT_EQ(r, s.answer) << s.what;
            }
            EXPECT_EQ(gHeard, s.heard) << s.what;
        }
    }
    LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, m, w, l); }
    LRESULT SendText(HWND h, UINT m, WPARAM w, const char16_t* text) {
        return SendMessageW(h, m, w, reinterpret_cast<LPARAM>(text));
    }
    // Sends the press with its character, then the release without one, through the input path, so
    // the window with the focus gets the key. Set the focus first.
    LRESULT Key(UINT vk, WCHAR ch = 0) {
        WinceInputKey(vk, true, ch);
        WinceInputKey(vk, false, 0);
        PumpMessages();
        return 0;
    }
    // Pumps after each character, so one is fully handled, with its notifications, before the next
    // arrives.
    LRESULT Type(const std::u16string& text) {
        for (char16_t c : text) {
            WinceInputChar(c);
            PumpMessages();
        }
        return 0;
    }
    HWND parent_ = nullptr;
};

TEST_F(ControlsTest, ListBoxAnswersAndTellsItsParent) {
    // Without LBS_SORT the items keep their places. After the first insertions the list reads
    // Gamma, Beta, alpha, Delta, and the later rows count on it: item 2 is "alpha" with its 5
    // characters. Searches start after the given index and wrap, so looking for "al" from 2 comes
    // back to 2.
    HWND list = Make(WC_LISTBOXW, LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 10, 10, 120, 80, 200);
    gWatchedList = list;
    WCHAR buffer[32];
    // Only item 1 is given data. Deleting it therefore reports to the parent, while emptying the
    // remaining three, whose data is zero, reports nothing.
    Run({
        {"no selection yet", [&] { return Send(list, LB_GETCURSEL); }, LB_ERR, {}},
        {"add", [&] { return SendText(list, LB_ADDSTRING, 0, u"Beta"); }, 0, {}},
        {"add unsorted", [&] { return SendText(list, LB_ADDSTRING, 0, u"alpha"); }, 1, {}},
        {"insert first", [&] { return SendText(list, LB_INSERTSTRING, 0, u"Gamma"); }, 0, {}},
        {"insert past the end", [&] { return SendText(list, LB_INSERTSTRING, 9, u"x"); }, LB_ERR, {}},
        {"insert at the end", [&] { return SendText(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), u"Delta"); }, 3, {}},
        {"count", [&] { return Send(list, LB_GETCOUNT); }, 4, {}},
        {"text length", [&] { return Send(list, LB_GETTEXTLEN, 2); }, 5, {}},
        {"text length of no item", [&] { return Send(list, LB_GETTEXTLEN, 7); }, LB_ERR, {}},
        {"text of no item", [&] { return Send(list, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(buffer)); }, LB_ERR, {}},
        {"select by message: nothing told", [&] { return Send(list, LB_SETCURSEL, 2); }, 2, {}},
        {"selection", [&] { return Send(list, LB_GETCURSEL); }, 2, {}},
        {"select no item", [&] { return Send(list, LB_SETCURSEL, 7); }, LB_ERR, {}},
        {"selection kept", [&] { return Send(list, LB_GETCURSEL); }, 2, {}},
        {"prefix, no case", [&] { return SendText(list, LB_FINDSTRING, static_cast<WPARAM>(-1), u"AL"); }, 2, {}},
        {"prefix from the item found, round the end", [&] { return SendText(list, LB_FINDSTRING, 2, u"al"); }, 2, {}},
        {"prefix after an item", [&] { return SendText(list, LB_FINDSTRING, 0, u"g"); }, 0, {}},
        {"exact", [&] { return SendText(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"beta"); }, 1, {}},
        {"exact misses a prefix", [&] { return SendText(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"bet"); }, LB_ERR, {}},
        {"no match", [&] { return SendText(list, LB_FINDSTRING, static_cast<WPARAM>(-1), u"zz"); }, LB_ERR, {}},
        {"select by text: nothing told", [&] { return SendText(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), u"d"); }, 3, {}},
        {"item data", [&] { return Send(list, LB_SETITEMDATA, 1, 0x1234); }, TRUE, {}},
        {"item data back", [&] { return Send(list, LB_GETITEMDATA, 1); }, 0x1234, {}},
        {"item data of no item", [&] { return Send(list, LB_GETITEMDATA, 9); }, LB_ERR, {}},
        {"tap on item 1: focus, then the change",
         [&] {
             RECT r;
             // The rectangle is asked from the list, so the tap does not depend on the height of
             // the font. The selection stood at 3, so tapping item 1 is a real change: code 4 is
             // LBN_SETFOCUS, code 1 LBN_SELCHANGE.
             Send(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
             TapAt(list, r.left + 5, r.top + 2);
             return Send(list, LB_GETCURSEL);
         },
         1,
         {"command 200 4", "command 200 1"}},
        {"key down: the change", [&] { return Key(VK_DOWN), Send(list, LB_GETCURSEL); }, 2, {"command 200 1"}},
        {"key end", [&] { return Key(VK_END), Send(list, LB_GETCURSEL); }, 3, {"command 200 1"}},
        {"key down at the end: nothing", [&] { return Key(VK_DOWN), Send(list, LB_GETCURSEL); }, 3, {}},
        {"type a letter", [&] { return Type(u"b"), Send(list, LB_GETCURSEL); }, 1, {"command 200 1"}},
        {"delete the selected item: its data goes back to the parent",
         [&] { return Send(list, LB_DELETESTRING, 1); },
         3,
         {"delete 200 item 1 data 0x1234"}},
        {"no selection after it", [&] { return Send(list, LB_GETCURSEL); }, LB_ERR, {}},
        {"delete no item", [&] { return Send(list, LB_DELETESTRING, 5); }, LB_ERR, {}},
        {"empty it", [&] { return Send(list, LB_RESETCONTENT); }, 0, {}},
        {"empty", [&] { return Send(list, LB_GETCOUNT); }, 0, {}},
        {"an item height too high", [&] { return Send(list, LB_SETITEMHEIGHT, 0, 300); }, LB_ERR, {}},
        {"an item height", [&] { return Send(list, LB_SETITEMHEIGHT, 0, 20); }, LB_OKAY, {}},
        {"item height", [&] { return Send(list, LB_GETITEMHEIGHT, 0); }, 20, {}},
    });
    // The top item, and the items under a point.
    for (int i = 0; i < 20; ++i) {
        // Makes the texts "ia" to "it", twenty items of the 20-pixel height that the last rows
        // set.
        char16_t text[8] = {u'i', static_cast<char16_t>(u'a' + i), 0};
        SendText(list, LB_ADDSTRING, 0, text);
    }
    RECT client;
    GetClientRect(list, &client);
    // Counts the whole rows that fit; the client area starts at 0, so its bottom is its height.
    int visible = client.bottom / 20;
    EXPECT_EQ(Send(list, LB_SETTOPINDEX, 5), LB_OKAY);
    EXPECT_EQ(Send(list, LB_GETTOPINDEX), 5);
    // Index 50 lies beyond the twenty items and is refused, unlike 19 below, which exists and is
    // only pulled back to fill the view.
    EXPECT_EQ(Send(list, LB_SETTOPINDEX, 50), LB_ERR);
    EXPECT_EQ(Send(list, LB_SETTOPINDEX, 19), LB_OKAY);
    EXPECT_EQ(Send(list, LB_GETTOPINDEX), 20 - visible); // the last item shows at the bottom
    // With 20-pixel rows, y 25 falls in the second visible row, one below the top item. The high
    // word 0 says that the point lies inside the client area.
    EXPECT_EQ(Send(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 25)), MAKELONG(20 - visible + 1, 0));
    // A point below the client area answers with the nearest item, here the last, and sets the
    // high word to 1.
    EXPECT_EQ(Send(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 500)), MAKELONG(19, 1));
    // The scroll bar follows the list.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    // The range holds item indices, 0 to 19, the position is the top item and the page is the
    // number of visible rows.
    EXPECT_EQ(si.nMax, 19);
    EXPECT_EQ(si.nPos, 20 - visible);
    EXPECT_EQ(si.nPage, static_cast<UINT>(visible));
}

TEST_F(ControlsTest, KeysReachTheParentBeforeTheListMoves) {
    HWND list = Make(WC_LISTBOXW, LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, 10, 10, 120, 200, 210);
    gWatchedList = list;
    for (const char16_t* t : {u"a", u"b", u"c", u"d", u"e", u"f"}) SendText(list, LB_ADDSTRING, 0, t);
    Send(list, LB_SETCURSEL, 1);
    // Keys go to the window with the focus. The focus notification this causes is cleared before
    // the first case runs.
    SetFocus(list);
    PumpMessages();
    // The cases share one list, so the selection carries over: 1 moves to 2, stays at 2, then goes
    // to 5 because the key acts from item 4. Key 40 is VK_DOWN, and the caret logged is the one
    // before the key.
    struct Case {
        LRESULT answer;
        int expected;
        std::vector<std::string> heard;
    } cases[] = {
        {-1, 2, {"vkeytoitem 40 caret 1 selection then 1", "command 210 1"}},  // the list does what the key asks
        {-2, 2, {"vkeytoitem 40 caret 2 selection then 2"}},                   // the parent handled the key
        {4, 5, {"vkeytoitem 40 caret 2 selection then 2", "command 210 1"}},    // the key acts from item 4
    };
    for (const Case& c : cases) {
        gHeard.clear();
        // Must be set before the key is sent, since Key pumps the messages and the parent answers
        // within that call.
        gVKeyAnswer = c.answer;
        Key(VK_DOWN);
        EXPECT_EQ(Send(list, LB_GETCURSEL), c.expected) << c.answer;
        EXPECT_EQ(gHeard, c.heard) << c.answer;
    }
}

TEST_F(ControlsTest, OwnerDrawnListsMeasureDrawAndGiveBackTheirData) {
    // Set before Make, because a list with fixed item height asks for it once, while it is being
    // created.
    gMeasureHeight = 22;
    // Leaves only the messages of the creation itself for the next check.
    gHeard.clear();
    HWND list = Make(WC_LISTBOXW, LBS_OWNERDRAWFIXED | LBS_NOTIFY, 10, 10, 120, 100, 220);
    // Type 2 is ODT_LISTBOX.
    EXPECT_EQ(gHeard, std::vector<std::string>{"measure 220 type 2 item 0"});
    EXPECT_EQ(Send(list, LB_GETITEMHEIGHT, 0), 22);
    // Receives the item's data from LB_GETTEXT. Without LBS_HASSTRINGS the list has no text to
    // copy, so it writes the pointer-sized value and answers with its size in bytes.
    ULONG_PTR data = 0;
    // Indices shift as items go: once item 0 is deleted, 0xDEF is reported as item 0 and 0x123 as
    // item 1 when the list is emptied.
    Run({
        {"items are data", [&] { return Send(list, LB_ADDSTRING, 0, 0xABC); }, 0, {}},
        {"second", [&] { return Send(list, LB_ADDSTRING, 0, 0xDEF); }, 1, {}},
        {"data of the item", [&] { return Send(list, LB_GETITEMDATA, 1); }, 0xDEF, {}},
        {"the text is the data", [&] { return Send(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(&data)); },
         static_cast<LRESULT>(sizeof(ULONG_PTR)), {}},
        {"found by data", [&] { return Send(list, LB_FINDSTRING, static_cast<WPARAM>(-1), 0xDEF); }, 1, {}},
        {"selected", [&] { return Send(list, LB_SETCURSEL, 1); }, 1, {}},
        {"painting draws each item",
         [&] {
             gHearDrawing = true;
             // Marks the whole list for painting; UpdateWindow then paints at once, so both items
             // are drawn within this step.
             InvalidateRect(list, nullptr, TRUE);
             UpdateWindow(list);
             return 0;
         },
         0,
         {"draw 220 item 0 data 0xabc", "draw 220 item 1 data 0xdef selected"}},
        {"no painting while redrawing is off",
         [&] {
             gHearDrawing = true;
             // Redrawing stays off after this row. The item added meanwhile is stored all the same
             // and appears as item 2 in the next row.
             Send(list, WM_SETREDRAW, FALSE);
             Send(list, LB_ADDSTRING, 0, 0x123);
             UpdateWindow(list);
             return 0;
         },
         0,
         {}},
        {"painted once it is on again",
         [&] {
             gHearDrawing = true;
             // No InvalidateRect here: turning redrawing on must by itself make the list repaint
             // all its items, the one added while it was off included.
             Send(list, WM_SETREDRAW, TRUE);
             UpdateWindow(list);
             return 0;
         },
         0,
         {"draw 220 item 0 data 0xabc", "draw 220 item 1 data 0xdef selected", "draw 220 item 2 data 0x123"}},
        {"deleting gives the data back", [&] { return Send(list, LB_DELETESTRING, 0); }, 2, {"delete 220 item 0 data 0xabc"}},
        {"emptying gives every item back", [&] { return Send(list, LB_RESETCONTENT); }, 0,
         {"delete 220 item 0 data 0xdef", "delete 220 item 1 data 0x123"}},
    });
    // The value is a copy, so it still holds the data of item 0 although the list has been emptied
    // since.
    EXPECT_EQ(data, 0xABCu);

    // With strings, the text stays text; the parent still draws.
    HWND strings = Make(WC_LISTBOXW, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 10, 120, 120, 60, 221);
    // With LBS_HASSTRINGS the lParam is a string again, not data, and the exact search further
    // down ignores case as in an ordinary list.
    EXPECT_EQ(SendText(strings, LB_ADDSTRING, 0, u"named"), 0);
    WCHAR text[16];
    EXPECT_EQ(Send(strings, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_EQ(std::u16string(text), u"named");
    EXPECT_EQ(SendText(strings, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"NAMED"), 0);

    // Several columns: the measured width is the width of a column.
    gMeasureHeight = 30;
    gMeasureWidth = 40;
    // The list is as high as one 30-pixel item, so each item starts a column of its own. With
    // columns 40 wide, item 2 spans 80 to 120, and x 45 falls in item 1.
    HWND columns = Make(WC_LISTBOXW, LBS_OWNERDRAWFIXED | LBS_MULTICOLUMN | LBS_NOTIFY, 10, 200, 120, 30, 222);
    for (ULONG_PTR v : {1, 2, 3}) Send(columns, LB_ADDSTRING, 0, static_cast<LPARAM>(v));
    RECT r;
    ASSERT_EQ(Send(columns, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)), TRUE);
    EXPECT_EQ(r.left, 80);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(Send(columns, LB_ITEMFROMPOINT, 0, MAKELPARAM(45, 10)), 1);
    // Focus and selection come before the log is cleared, so that only the notification of the key
    // remains.
    SetFocus(columns);
    Send(columns, LB_SETCURSEL, 0);
    gHeard.clear();
    Key(VK_RIGHT); // the next column
    EXPECT_EQ(Send(columns, LB_GETCURSEL), 1);
    EXPECT_EQ(gHeard, std::vector<std::string>{"command 222 1"});
}

TEST_F(ControlsTest, DropDownListPicksAndTellsItsParent) {
    // The height of 120 leaves room for the dropped list as well as the field.
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 120, 120, 300);
    RECT box;
    GetWindowRect(combo, &box);
    EXPECT_LT(box.bottom - box.top, 40); // the box is as high as its field; the list drops below it
    WCHAR buffer[32];
    // The codes, in the order they appear: 1 is CBN_SELCHANGE, 7 CBN_DROPDOWN, 9 CBN_SELENDOK, 8
    // CBN_CLOSEUP and 10 CBN_SELENDCANCEL. A pick is confirmed and the list closed before the
    // change is told. The failed selection of item 5 leaves "Medium" selected, so the down key
    // goes from 1 to 2.
    Run({
        {"no selection yet", [&] { return Send(combo, CB_GETCURSEL); }, CB_ERR, {}},
        {"add", [&] { return SendText(combo, CB_ADDSTRING, 0, u"Small"); }, 0, {}},
        {"add", [&] { return SendText(combo, CB_ADDSTRING, 0, u"Medium"); }, 1, {}},
        {"add", [&] { return SendText(combo, CB_ADDSTRING, 0, u"Large"); }, 2, {}},
        {"select by message: nothing told", [&] { return Send(combo, CB_SETCURSEL, 1); }, 1, {}},
        {"the box's text is the selected item", [&] { return Send(combo, WM_GETTEXTLENGTH); }, 6, {}},
        {"select no item", [&] { return Send(combo, CB_SETCURSEL, 5); }, CB_ERR, {}},
        {"text of no item", [&] { return Send(combo, CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buffer)); }, CB_ERR, {}},
        {"length of no item", [&] { return Send(combo, CB_GETLBTEXTLEN, 9); }, CB_ERR, {}},
        {"data of no item", [&] { return Send(combo, CB_GETITEMDATA, 9); }, CB_ERR, {}},
        {"exact, no case", [&] { return SendText(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"large"); }, 2, {}},
        {"no match", [&] { return SendText(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), u"x"); }, CB_ERR, {}},
        {"key down: the change", [&] { return SetFocus(combo), PumpMessages(), gHeard.clear(), Key(VK_DOWN), Send(combo, CB_GETCURSEL); },
         2, {"command 300 1"}},
        {"a tap opens the list", [&] { return TapAt(combo, 10, 5), Send(combo, CB_GETDROPPEDSTATE); }, TRUE,
         {"command 300 7"}},
        {"a tap on an item picks it",
         [&] {
             // The open list is looked up by class name as a top-level window. This test has a
             // single combo box, so the name is enough; the list must be open from the row before.
             HWND drop = FindWindowW(u"ComboLBox", nullptr);
             RECT r;
             Send(drop, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
             TapAt(drop, r.left + 4, r.top + 3);
             return Send(combo, CB_GETCURSEL);
         },
         0,
         {"command 300 9", "command 300 8", "command 300 1"}},
        {"closed again", [&] { return Send(combo, CB_GETDROPPEDSTATE); }, FALSE, {}},
        {"a tap beside the open list closes it and changes nothing",
         [&] {
             TapAt(combo, 10, 5);
             // Drops the notification of the opening, so that the row compares only what the
             // closing tells.
             gHeard.clear();
             // The point lies right of the box, which ends at x 130, and below its full height, so
             // the tap meets neither the field nor the list.
             TapAt(parent_, 200, 250);
             return Send(combo, CB_GETCURSEL);
         },
         0,
         {"command 300 10", "command 300 8"}},
        {"picking the selected item again changes nothing",
         [&] {
             TapAt(combo, 10, 5);
             gHeard.clear();
             HWND drop = FindWindowW(u"ComboLBox", nullptr);
             RECT r;
             // Item 0 is still selected from the earlier pick. Tapping it confirms and closes,
             // codes 9 and 8, but code 1 must not follow.
             Send(drop, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
             TapAt(drop, r.left + 4, r.top + 3);
             return Send(combo, CB_GETCURSEL);
         },
         0,
         {"command 300 9", "command 300 8"}},
        {"deleting gives nothing back without data", [&] { return Send(combo, CB_DELETESTRING, 2); }, 2, {}},
        {"empty it", [&] { return Send(combo, CB_RESETCONTENT); }, CB_OKAY, {}},
    });
}

TEST_F(ControlsTest, EditRefusesWhatDoesNotFitAndTellsEachChange) {
    HWND number = Make(WC_EDITW, ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER, 10, 10, 120, 20, 400);
    // The digits are typed through the input path, so the field needs the focus. The notification
    // for that is cleared when the first row starts.
    SetFocus(number);
    PumpMessages();
    DWORD a = 0, b = 0;
    // Code 1024 is EN_UPDATE, 768 EN_CHANGE and 1281 EN_MAXTEXT. The text runs through the rows:
    // "1a2" leaves "12", "34" makes "123" and refuses the 4, typing 9 over the selected 2 gives
    // "193", and backspace leaves "13". That is why the later selections end at 2. Each accepted
    // keystroke tells both update and change, setting the text only the change.
    Run({
        {"digits only", [&] { return Type(u"1a2"), Send(number, WM_GETTEXTLENGTH); }, 2,
         {"command 400 1024", "command 400 768", "command 400 1024", "command 400 768"}},
        {"a limit of three", [&] { return Send(number, EM_LIMITTEXT, 3), Send(number, EM_GETLIMITTEXT); }, 3, {}},
        {"the fourth character is refused", [&] { return Type(u"34"), Send(number, WM_GETTEXTLENGTH); }, 3,
         {"command 400 1024", "command 400 768", "command 400 1281"}},
        {"select and read the selection",
         [&] {
             // Selects the "2" of "123", which the next row types over.
             Send(number, EM_SETSEL, 1, 2);
             return Send(number, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
         },
         MAKELONG(1, 2),
         {}},
        {"typing replaces the selection", [&] { return Type(u"9"), Send(number, WM_GETTEXTLENGTH); }, 3,
         {"command 400 1024", "command 400 768"}},
        {"backspace is WM_CHAR 8", [&] { return Send(number, WM_CHAR, VK_BACK, 1), Send(number, WM_GETTEXTLENGTH); }, 2,
         {"command 400 1024", "command 400 768"}},
        {"a selection from the end backwards",
         [&] {
             // A start behind the end is accepted and read back in order, as 0 and 2.
             Send(number, EM_SETSEL, 2, 0);
             return Send(number, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
         },
         MAKELONG(0, 2),
         {}},
        {"the whole text, past the end", [&] { return Send(number, EM_SETSEL, 0, -1), Send(number, EM_GETSEL); },
         MAKELONG(0, 2), {}},
        {"input mode kept", [&] { return Send(number, EM_SETINPUTMODE, 0, 1), Send(number, EM_GETINPUTMODE); }, 1, {}},
        {"text set from outside: told", [&] { return SendText(number, WM_SETTEXT, 0, u"77"); }, TRUE, {"command 400 768"}},
        {"the limit leaves set text alone", [&] { return SendText(number, WM_SETTEXT, 0, u"123456"), Send(number, WM_GETTEXTLENGTH); },
         6, {"command 400 768"}},
    });
    WCHAR text[16];
    // All six characters are there although the limit is still three: the limit holds for typing,
    // not for text set by message.
    GetWindowTextW(number, text, 16);
    EXPECT_EQ(std::u16string(text), u"123456");

    // A single-line field that does not scroll takes no more than its width.
    HWND narrow = Make(WC_EDITW, WS_BORDER, 10, 40, 40, 20, 401);
    SetFocus(narrow);
    gHeard.clear();
    // Twenty wide letters cannot fit into 40 pixels. The checks accept any length from 2 to 19, so
    // they do not depend on the exact width of the font.
    Type(u"wwwwwwwwwwwwwwwwwwww");
    int kept = GetWindowTextLengthW(narrow);
    EXPECT_GT(kept, 1);
    EXPECT_LT(kept, 20);
    // The last letter typed must have been refused, so EN_MAXTEXT ends the log.
    EXPECT_EQ(gHeard.back(), "command 401 1281");

    // The selection shows only while the field has the focus.
    auto highlighted = [&](HWND field) {
        // Finishes pending painting, so the pixels read below show the current state.
        UpdateWindow(parent_);
        RECT r;
        // WinceScreenPixel takes screen coordinates, as does this rectangle.
        GetWindowRect(field, &r);
        // Packs red 0, green 0, blue 128 into 5, 6 and 5 bits as the screen stores them: 128 >> 3
        // is 16, so the word is 0x0010.
        WORD highlight = static_cast<WORD>(((0 >> 3) << 11) | ((0 >> 2) << 5) | (128 >> 3)); // COLOR_HIGHLIGHT
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += WinceScreenPixel(x, y) == highlight;
        return n;
    };
    SetFocus(number);
    SendMessageW(number, EM_SETSEL, 0, -1);
    // A loose lower bound, since how much background shows between the glyphs depends on the font.
    EXPECT_GT(highlighted(number), 20);
    SetFocus(parent_);
    EXPECT_EQ(highlighted(number), 0);
    // Start equal to end is an empty selection, so no highlight may appear even once the focus is
    // back.
    SendMessageW(number, EM_SETSEL, 2, 2);
    SetFocus(number);
    EXPECT_EQ(highlighted(number), 0);

    // A multi-line field wraps its words and breaks at line breaks.
    HWND multi = Make(WC_EDITW, ES_MULTILINE | WS_BORDER, 10, 70, 80, 80, 402);
    SendText(multi, WM_SETTEXT, 0, u"one two three four five six\r\nseven");
    // Where the words wrap depends on the font, so only a minimum number of lines is checked.
    EXPECT_GE(Send(multi, EM_GETLINECOUNT), 3);
    // The line break puts "seven" on a line of its own, the last one, however the words before it
    // wrap.
    LRESULT last = Send(multi, EM_GETLINECOUNT) - 1;
    // The first part has 27 characters and the break counts two, so "seven" starts at index 29.
    EXPECT_EQ(Send(multi, EM_LINEINDEX, last), 29);
    EXPECT_EQ(Send(multi, EM_LINELENGTH, 29), 5);
    EXPECT_EQ(Send(multi, EM_LINEINDEX, 50), -1);
}

TEST_F(ControlsTest, PasswordLeavesOnlyThroughGetText) {
    HWND password = Make(WC_EDITW, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER, 10, 10, 120, 20, 410);
    SetFocus(password);
    Type(u"s3cret");
    WCHAR text[16];
    // Unlike the copying checked below, asking for the window's text returns the real characters.
    EXPECT_EQ(GetWindowTextW(password, text, 16), 6);
    EXPECT_EQ(std::u16string(text), u"s3cret");
    EXPECT_EQ(Send(password, EM_GETPASSWORDCHAR), u'*');
    // Neither copying nor cutting puts it on the clipboard.
    ASSERT_TRUE(OpenClipboard(parent_));
    // Empties what an earlier test or step may have left, so that text found later can only come
    // from this field. The clipboard has to be open for this.
    EmptyClipboard();
    CloseClipboard();
    Send(password, EM_SETSEL, 0, -1);
    Send(password, WM_COPY);
    Send(password, WM_CUT);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // The refused cut must not delete the text either.
    EXPECT_EQ(GetWindowTextLengthW(password), 6);
    // EM_GETLINE reads the capacity of the buffer from its first word. 15 of the 16 characters
    // leaves one for a terminator.
    WCHAR line[16] = {15};
    EXPECT_EQ(Send(password, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)), 0);
    // The screen shows stars: no pixel of the field differs from a field showing "******".
    HWND stars = Make(WC_EDITW, ES_AUTOHSCROLL | WS_BORDER, 10, 40, 120, 20, 411, u"******");
    // Takes the focus away from the password field, whose text is still selected; the highlight or
    // a caret would make the pictures differ.
    SetFocus(parent_);
    UpdateWindow(parent_);
    RECT a, b;
    GetWindowRect(password, &a);
    GetWindowRect(stars, &b);
    int differ = 0;
    // Each field is read from its own top left corner, so their different places do not matter.
    for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x)
            differ += WinceScreenPixel(a.left + x, a.top + y) != WinceScreenPixel(b.left + x, b.top + y);
    EXPECT_EQ(differ, 0);
    // A field that is no password copies as usual.
    Send(stars, EM_SETSEL, 0, 2);
    Send(stars, WM_COPY);
    // Also shows that the earlier check had meaning: the same message does put text on the
    // clipboard when the field holds no password.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(ControlsTest, ButtonsCheckThemselvesAndTellTheClick) {
    HWND check = Make(WC_BUTTONW, BS_AUTOCHECKBOX, 10, 10, 100, 16, 500, u"Auto");
    // Without the automatic style a tap leaves the check alone, and it is up to the parent to
    // change it.
    HWND manual = Make(WC_BUTTONW, BS_CHECKBOX, 10, 30, 100, 16, 501, u"Manual");
    HWND r1 = Make(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, 10, 50, 100, 16, 502, u"One");
    HWND r2 = Make(WC_BUTTONW, BS_AUTORADIOBUTTON, 10, 70, 100, 16, 503, u"Two");
    HWND push = Make(WC_BUTTONW, BS_PUSHBUTTON, 10, 90, 60, 20, 504, u"Push");
    HWND drawn = Make(WC_BUTTONW, BS_OWNERDRAW, 10, 120, 60, 20, 505, u"");
    // Children were made on top of each other; the group runs in the z-order.
    SetWindowPos(r1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Sent to the bottom after the first radio button, so it comes right behind it in the z-order.
    // In the opposite order it would stand before the button whose WS_GROUP starts the group.
    SetWindowPos(r2, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Code 0 is BN_CLICKED. The push button is disabled near the end of the table and stays so;
    // rows that click it belong before that one.
    Run({
        {"a tap on an automatic check box checks it", [&] { return TapAt(check, 3, 3), Send(check, BM_GETCHECK); },
         BST_CHECKED, {"command 500 0"}},
        {"and unchecks it", [&] { return TapAt(check, 3, 3), Send(check, BM_GETCHECK); }, BST_UNCHECKED, {"command 500 0"}},
        {"a plain check box only tells", [&] { return TapAt(manual, 3, 3), Send(manual, BM_GETCHECK); }, BST_UNCHECKED,
         {"command 501 0"}},
        {"checked by message: nothing told", [&] { return Send(manual, BM_SETCHECK, BST_CHECKED), Send(manual, BM_GETCHECK); },
         BST_CHECKED, {}},
        {"the first radio", [&] { return TapAt(r1, 3, 3), Send(r1, BM_GETCHECK); }, BST_CHECKED, {"command 502 0"}},
        {"the second takes the check from the first", [&] { return TapAt(r2, 3, 3), Send(r1, BM_GETCHECK); },
         BST_UNCHECKED, {"command 503 0"}},
        {"a push button has no check", [&] { return TapAt(push, 3, 3), Send(push, BM_GETCHECK); }, BST_UNCHECKED,
         {"command 504 0"}},
        {"the pen lifted beside the button is no click",
         [&] {
             POINT p{3, 3};
             // Pen input takes screen coordinates, while the point is given inside the button.
             ClientToScreen(push, &p);
             WinceInputPen(WincePenDown, p.x, p.y);
             PumpMessages();
             // Read while the pen is still down, as lifting it ends the pushed state.
             LRESULT pushed = Send(push, BM_GETSTATE) & BST_PUSHED;
             // The button is 60 wide, so 100 pixels to the right is outside it. The pen moves
             // there before it is lifted, and the parent must hear nothing.
             WinceInputPen(WincePenMove, p.x + 100, p.y);
             WinceInputPen(WincePenUp, p.x + 100, p.y);
             PumpMessages();
             return pushed;
         },
         BST_PUSHED, {}},
        {"BM_CLICK clicks", [&] { return Send(push, BM_CLICK); }, 0, {"command 504 0"}},
        {"a disabled button is not clicked", [&] { return EnableWindow(push, FALSE), Send(push, BM_CLICK); }, 0, {}},
        {"the parent draws an owner-drawn button",
         [&] {
             gHearDrawing = true;
             // Marks the button for painting and has it painted at once, so the request to draw
             // reaches the parent within the step.
             InvalidateRect(drawn, nullptr, TRUE);
             UpdateWindow(drawn);
             return 0;
         },
         0, {"draw 505 item 0 data 0x0"}},
    });
}

TEST_F(ControlsTest, UpDownAsksFirstAndMovesItsListBuddy) {
    HWND list = Make(WC_LISTBOXW, LBS_NOTIFY, 10, 10, 100, 100, 600);
    for (const char16_t* t : {u"a", u"b", u"c"}) SendText(list, LB_ADDSTRING, 0, t);
    // Starts on the middle item, so there is room to move both ways.
    Send(list, LB_SETCURSEL, 1);
    HWND spin = Make(UPDOWN_CLASSW, 0, 112, 10, 16, 30, 601);
    Send(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(list));
    RECT r;
    GetClientRect(spin, &r);
    // Three pixels inside the top and the bottom edge, so each tap lands on its own arrow.
    int upY = 3, downY = r.bottom - 3;
    // Code -722 is UDN_DELTAPOS, sent with the old position before anything moves. When the parent
    // allows it, the list tells its change, and then vscroll 4, SB_THUMBPOSITION, brings the new
    // position. The refusal stays in force until the next row sets the answer back to 0. At the
    // end of the list the question is still asked, but nothing follows.
    Run({
        {"version", [&] { return Send(spin, CCM_SETVERSION, 526); }, 0, {}},
        {"version kept", [&] { return Send(spin, CCM_GETVERSION); }, 526, {}},
        {"the buddy", [&] { return Send(spin, UDM_GETBUDDY); }, reinterpret_cast<LRESULT>(list), {}},
        {"the parent says no: the list stays",
         [&] { return gNotifyAnswer = 1, TapAt(spin, 3, downY), Send(list, LB_GETCURSEL); },
         1, {"notify 601 -722 pos 1 delta 1"}},
        {"down moves the selection down",
         [&] { return gNotifyAnswer = 0, TapAt(spin, 3, downY), Send(list, LB_GETCURSEL); },
         2, {"notify 601 -722 pos 1 delta 1", "command 600 1", "vscroll 4 2 control"}},
        {"not past the end", [&] { return TapAt(spin, 3, downY), Send(list, LB_GETCURSEL); }, 2,
         {"notify 601 -722 pos 2 delta 1"}},
        {"up moves it up", [&] { return TapAt(spin, 3, upY), Send(list, LB_GETCURSEL); }, 1,
         {"notify 601 -722 pos 2 delta -1", "command 600 1", "vscroll 4 1 control"}},
        {"without a selection the parent decides",
         [&] { return Send(list, LB_SETCURSEL, static_cast<WPARAM>(-1)), TapAt(spin, 3, upY), Send(list, LB_GETCURSEL); },
         LB_ERR, {"notify 601 -722 pos -1 delta -1"}},
    });
    // Without a buddy it counts within its range.
    HWND counter = Make(UPDOWN_CLASSW, 0, 140, 10, 16, 30, 602);
    // The low end goes in wParam and the high end in lParam, so the counter runs from 0 to 3.
    Send(counter, UDM_SETRANGE32, 0, 3);
    Send(counter, UDM_SETPOS32, 0, 2);
    gHeard.clear();
    // Here the up arrow counts upwards with delta 1, while with a list buddy it moves to a lower
    // index with delta -1. The first tap goes from 2 to 3; the second still asks the parent but
    // stays at 3, so no second vscroll is heard.
    TapAt(counter, 3, upY);
    TapAt(counter, 3, upY);
    EXPECT_EQ(Send(counter, UDM_GETPOS32), 3);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"notify 602 -722 pos 2 delta 1", "vscroll 4 3 control",
                                                "notify 602 -722 pos 3 delta 1"}));
}

TEST_F(ControlsTest, TabsAskBeforeTheyChange) {
    HWND tabs = Make(WC_TABCONTROLW, 0, 0, 10, 200, 30, 700);
    TCITEMW item{};
    // Tells the control which fields of the item hold values: the text and the parameter.
    item.mask = TCIF_TEXT | TCIF_PARAM;
    const char16_t* names[] = {u"First", u"Second", u"Third"};
    for (int i = 0; i < 3; ++i) {
        item.pszText = const_cast<LPWSTR>(names[i]);
        // Gives the tabs 10, 11 and 12, so a parameter read back cannot be mistaken for an index.
        item.lParam = 10 + i;
        EXPECT_EQ(Send(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)), i);
    }
    RECT second;
    // The place of a tab depends on the texts before it, so the rectangle for the taps is asked
    // from the control.
    ASSERT_TRUE(Send(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    // Selecting by message answers with the previous tab, hence 0 when tab 2 is chosen. Code -552
    // is TCN_SELCHANGING, the question, and -551 TCN_SELCHANGE, the report, which is missing when
    // the parent refuses.
    Run({
        {"the first tab is selected as it comes", [&] { return Send(tabs, TCM_GETCURSEL); }, 0, {}},
        {"select by message: nothing told", [&] { return Send(tabs, TCM_SETCURSEL, 2); }, 0, {}},
        {"select no tab", [&] { return Send(tabs, TCM_SETCURSEL, 7); }, -1, {}},
        {"the parent keeps the tab",
         [&] { return gNotifyAnswer = 1, TapAt(tabs, second.left + 3, second.top + 3), Send(tabs, TCM_GETCURSEL); },
         2, {"notify 700 -552"}},
        {"a tap changes it",
         [&] { return gNotifyAnswer = 0, TapAt(tabs, second.left + 3, second.top + 3), Send(tabs, TCM_GETCURSEL); },
         1, {"notify 700 -552", "notify 700 -551"}},
        {"count", [&] { return Send(tabs, TCM_GETITEMCOUNT); }, 3, {}},
    });
    WCHAR text[8];
    TCITEMW out{};
    out.mask = TCIF_TEXT | TCIF_PARAM;
    out.pszText = text;
    // The size includes the terminator, so of "Second" only "Sec" comes back.
    out.cchTextMax = 4;
    ASSERT_TRUE(Send(tabs, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&out)));
    EXPECT_EQ(std::u16string(text), u"Sec");
    EXPECT_EQ(out.lParam, 11);
    // There are three tabs, so index 5 names none and the request fails.
    EXPECT_FALSE(Send(tabs, TCM_GETITEMW, 5, reinterpret_cast<LPARAM>(&out)));
}

} // namespace
