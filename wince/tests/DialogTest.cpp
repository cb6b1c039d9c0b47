// The dialog manager as the programs rely on it: damaged templates refused,
// the modal loop (owner disabled, timers and posted messages running, the end
// by EndDialog or by the window going away), the focus WM_INITDIALOG asks for,
// keyboard navigation, dialog units and the template's size, the parent's
// colours, the shell's full-screen set-up, and message boxes.
#include "DialogTestSupport.h"

#include "wince/ControlsInternal.h"
#include "wince/Display.h"
#include "wince/Gdi.h"
#include "wince/Resource.h"
#include "wince/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Tests the dialog manager in this process, with dialogs built from template bytes in memory or
// from language files written for the test. The fixture gives every test a fresh owner window.
// Dialog procedures and the owner append what they see to gDialogLog, and the tests compare it
// with the expected order, so it must be cleared before the part under test. Modal tests need a
// procedure, timer or posted message that ends the dialog, since the call blocks until then. The
// initializer here sets the environment before main runs, so that no input script or display
// setting from outside reaches the tests.
const bool kDialogTestHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

// The procedures are plain callbacks without access to the fixture, so they report through this
// global.
std::vector<std::string> gDialogLog;

// Ends a modal dialog before it waits for any input, so the answer 7 means that the template was
// accepted and the controls were made. Some tests also pass it to the modeless calls and go on
// using the dialog afterwards; there EndDialog does not destroy it.
INT_PTR CALLBACK EndAtInitProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        EndDialog(hwnd, 7);
        return TRUE;
    }
    return FALSE;
}

// The first two controls name their class by atom (0x80 button, 0x81 edit), the third by string,
// so both forms are read. The up-down follows the edit because UDS_AUTOBUDDY takes the window
// before it as its buddy. It also comes last and carries creation data, which the damage cases
// reach by counting back from the end.
TemplateBytes SampleTemplate() {
    TemplateBytes t(WS_POPUP | WS_CAPTION, 0, 0, 120, 90, u"Sample", 8, u"Tahoma");
    t.Item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 4, 70, 50, 14, IDOK, 0x80, u"OK");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 4, 4, 100, 12, 101, 0x81, u"text");
    t.Item(WS_VISIBLE | UDS_AUTOBUDDY, 104, 4, 10, 12, 102, 0, u"", UPDOWN_CLASSW, {101});
    return t;
}

// Logs the activation and enabling messages but still passes them to DefWindowProcW, so the owner
// behaves like an ordinary window.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        gDialogLog.push_back(LOWORD(wParam) == WA_INACTIVE ? "owner inactive" : "owner active");
        break;
    case WM_ENABLE:
        gDialogLog.push_back(wParam ? "owner enabled" : "owner disabled");
        break;
    case WM_USER + 5:
        gDialogLog.push_back("owner got posted");
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDialogLog.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"DIALOGOWNER";
        // The answer is not checked, as the class may still be registered from an earlier test;
        // creating the window shows whether it can be used.
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"DIALOGOWNER", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        // Creating and showing the owner logs activation entries of its own. They are delivered
        // first and then dropped, so a test's log starts empty.
        PumpMessages();
        gDialogLog.clear();
    }
    void TearDown() override {
        // A test may have destroyed the owner already. The pump afterwards delivers what is still
        // queued, so that it does not run into the next test.
        if (IsWindow(owner_)) DestroyWindow(owner_);
        PumpMessages();
    }
    TestDevice device_;
    HWND owner_ = nullptr;
};

TEST_F(DialogTest, DamagedTemplatesAnswerMinusOneWithAnError) {
    std::vector<unsigned char> good = SampleTemplate().Bytes();
    HMODULE mui = LoadLanguageFile(device_, LanguageFileWith({{100, good}}));
    ASSERT_NE(mui, nullptr);
    // The undamaged template must be accepted first, or the refusals below would prove nothing
    // about the damage.
    EXPECT_EQ(DialogBoxParamW(mui, MAKEINTRESOURCEW(100), owner_, EndAtInitProc, 0), 7);
    FreeLibrary(mui);

    struct Damage {
        std::string name;
        std::vector<unsigned char> bytes;
        DWORD error;
    };
    std::vector<Damage> cases;
    // Every shorter length is tried, from an empty resource to one that lacks just the last byte.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), {good.begin(), good.begin() + cut}, ERROR_INVALID_DATA});
    // Overwrites bytes in a copy of the good template without changing its length; bytes that
    // would fall past the end are dropped.
    auto patched = [&](const char* name, size_t at, std::vector<unsigned char> with, DWORD error) {
        std::vector<unsigned char> b = good;
        for (size_t i = 0; i < with.size() && at + i < b.size(); ++i) b[at + i] = with[i];
        cases.push_back({name, b, error});
    };
    // The header is 18 bytes: style and extended style take 0 to 7, the control count is at 8, x
    // and y are at 10 and 12, and the width is at 14. Values are little-endian, so 0x40, 0x9C in
    // the next case reads as 0x9C40, which is 40000.
    patched("count far beyond the data", 8, {0xFF, 0xFF}, ERROR_INVALID_DATA);
    patched("a width of 40000 units", 14, {0x40, 0x9C}, ERROR_INVALID_DATA);
    // The font size follows the 18-byte header, one word each for the menu and the class, and the
    // title "Sample" with its terminator in 14 bytes. That puts it at offset 36, where 0xEA60 is
    // 60000.
    patched("a 60000-point font", 18 + 2 + 2 + 14, {0x60, 0xEA}, ERROR_INVALID_DATA);
    patched("creation data running past the end", good.size() - 6, {0xF0, 0x00}, ERROR_INVALID_DATA);
    patched("creation data of one byte", good.size() - 6, {0x01, 0x00}, ERROR_INVALID_DATA);
    std::vector<unsigned char> unterminated = good;
    // Each pair of these bytes reads as the character 0x4141, so no zero word is left before the
    // end of the data to terminate a string.
    for (size_t i = good.size() - 8; i < good.size(); ++i) unterminated[i] = 'A';
    cases.push_back({"a string that never ends", unterminated, ERROR_INVALID_DATA});
    // The first control's class atom (after style, exstyle, x, y, cx, cy, id and the 0xFFFF marker).
    size_t firstItem = 18 + 2 + 2 + 14 + 2 + 14;
    // Items start on a four-byte boundary. The sum is 52, which is a multiple of four already, but
    // the rounding keeps the offset right if the title or font name changes. The item's fixed part
    // is 18 bytes and the marker 2, so the atom lies at 72.
    firstItem = (firstItem + 3) & ~size_t{3};
    patched("an unknown class atom", firstItem + 20, {0x99, 0x00}, ERROR_INVALID_DATA);

    for (const Damage& d : cases) {
        HMODULE m = LoadLanguageFile(device_, LanguageFileWith({{100, d.bytes}}));
        ASSERT_NE(m, nullptr) << d.name;
        // A marker value shows that the failing call set the error itself and did not leave an old
        // one standing.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(DialogBoxParamW(m, MAKEINTRESOURCEW(100), owner_, EndAtInitProc, 0), -1) << d.name;
        EXPECT_EQ(GetLastError(), d.error) << d.name;
        // The same template handed over by pointer is read within its resource.
        HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(100), RT_DIALOG);
        auto tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(m, res)));
        // The resource cut to nothing may have no data to point at, so the pointer form is tested
        // where there is a pointer.
        if (tmpl) {
            SetLastError(0xdeadbeef);
            EXPECT_EQ(DialogBoxIndirectParamW(m, tmpl, owner_, EndAtInitProc, 0), -1) << d.name;
            EXPECT_EQ(GetLastError(), d.error) << d.name;
        }
        SIZE size{};
        EXPECT_FALSE(WinceGetDialogTemplateSize(m, MAKEINTRESOURCEW(100), &size)) << d.name;
        FreeLibrary(m);
        // A refused dialog must not leave its owner disabled, since no dialog would be there to
        // enable it again.
        EXPECT_TRUE(IsWindowEnabled(owner_)) << d.name;
    }
}

// Damages random bytes instead of chosen ones. The fixed seed makes each run try the same 300
// templates, so a round number in a failure can be reproduced.
TEST_F(DialogTest, FuzzedTemplatesNeverCrash) {
    std::vector<unsigned char> good = SampleTemplate().Bytes();
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after very few steps, so they are shifted
        // out before the callers take remainders.
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> b = good;
        int changes = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < changes; ++k) b[next() % b.size()] = static_cast<unsigned char>(next());
        // About one round in four also loses its end, down to any length from zero to one byte
        // short of the full size.
        if (next() % 4 == 0) b.resize(next() % b.size());
        HMODULE m = LoadLanguageFile(device_, LanguageFileWith({{100, b}}));
        ASSERT_NE(m, nullptr);
        INT_PTR r = DialogBoxParamW(m, MAKEINTRESOURCEW(100), owner_, EndAtInitProc, 0);
        // A changed byte may leave the template valid, for example in a control's text, so
        // acceptance with 7 is as good as refusal with -1. Other answers fail the test.
        EXPECT_TRUE(r == -1 || r == 7) << "round " << round << " answered " << r;
        FreeLibrary(m);
    }
}

// Keeps the owner's handle in the dialog's DWL_USER slot, where later messages find it. The slot
// is not filled before WM_INITDIALOG, so that case takes the handle from lParam instead of using
// the value read at the top.
INT_PTR CALLBACK LoopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, DWL_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hwnd, DWL_USER, lParam);
        owner = reinterpret_cast<HWND>(lParam);
        gDialogLog.push_back(GetWindow(hwnd, GW_OWNER) == owner ? "owned" : "not owned");
        // Posted messages are delivered ahead of timers, so the owner logs this one before the
        // timer ends the dialog. It shows that a disabled owner still gets messages through the
        // dialog's loop.
        PostMessageW(owner, WM_USER + 5, 0, 0);
        SetTimer(hwnd, 9, 10, nullptr);
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) gDialogLog.push_back("dialog active");
        return FALSE;
    case WM_TIMER:
        if (wParam == 9) {
            gDialogLog.push_back(std::string("timer, owner ") + (IsWindowEnabled(owner) ? "enabled" : "disabled"));
            // The timer is stopped before the dialog ends, so that it cannot add a second entry to
            // the log.
            KillTimer(hwnd, 9);
            EndDialog(hwnd, 42);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(DialogTest, ModalLoopRunsTheProgramAndAnswersEndDialogsValue) {
    TemplateBytes t = SampleTemplate();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Template(), owner_, LoopProc, reinterpret_cast<LPARAM>(owner_)), 42);
    // The order matters at both ends. The owner is disabled after the dialog has been made and
    // activated, and at the close it is enabled before it becomes active again, since a disabled
    // window is no fit target for the activation.
    std::vector<std::string> expected = {"owned",         "owner inactive",   "dialog active",   "owner disabled",
                                         "owner got posted", "timer, owner disabled", "owner enabled", "owner active"};
    EXPECT_EQ(gDialogLog, expected);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetActiveWindow(), owner_);
    EXPECT_EQ(FindWindowW(WC_DIALOGW, u"Sample"), nullptr); // the dialog is gone
}

// The choice passed in lParam is posted back to the dialog, so it is carried out from the running
// modal loop and not while the dialog is still being created.
INT_PTR CALLBACK GoAwayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    switch (message) {
    case WM_INITDIALOG:
        PostMessageW(hwnd, WM_USER + 1, 0, lParam);
        return TRUE;
    case WM_USER + 1:
        if (lParam == 1) DestroyWindow(hwnd);
        if (lParam == 2) PostQuitMessage(5);
        if (lParam == 3) DestroyWindow(GetWindow(hwnd, GW_OWNER)); // the owner takes its dialog along
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(DialogTest, LoopEndsWhenTheDialogGoesAwayOrTheProgramQuits) {
    TemplateBytes t = SampleTemplate();
    // None of the three endings goes through EndDialog, so the loop has no value to hand back and
    // answers 0.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Template(), owner_, GoAwayProc, 1), 0);
    EXPECT_TRUE(IsWindowEnabled(owner_));

    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Template(), owner_, GoAwayProc, 2), 0);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    MSG msg;
    // Taking the message out of the queue also keeps it from ending the loop of the next dialog in
    // this test.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)); // passed on to the program's loop
    EXPECT_EQ(msg.wParam, 5u);

    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Template(), owner_, GoAwayProc, 3), 0);
    // TearDown checks for this before it destroys the owner.
    EXPECT_FALSE(IsWindow(owner_));
}

// One row of the focus test, handed to FocusProc by address through the dialog's lParam.
struct FocusCase {
    const char* name;
    bool answerTrue;
    int setFocusTo; // 0: none
    int expected;
};

// In WM_INITDIALOG wParam is the control that would get the focus by default. Its ID is logged
// before the procedure moves the focus, so the test can check the proposal apart from the outcome.
INT_PTR CALLBACK FocusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* c = reinterpret_cast<const FocusCase*>(lParam);
    gDialogLog.push_back("wParam " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))));
    if (c->setFocusTo) SetFocus(GetDlgItem(hwnd, c->setFocusTo));
    return c->answerTrue ? TRUE : FALSE;
}

TEST_F(DialogTest, InitDialogsAnswerDecidesTheFocus) {
    // The first control is no tab stop, so the first tab stop is the edit (11).
    TemplateBytes t(WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, u"Focus");
    t.Item(WS_VISIBLE, 4, 4, 40, 10, 10, 0x82, u"label");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_BORDER, 4, 16, 60, 12, 11, 0x81, u"abc");
    t.Item(WS_VISIBLE | WS_TABSTOP, 4, 30, 40, 14, 12, 0x80, u"Go");
    FocusCase cases[] = {
        {"TRUE focuses the first tab stop", true, 0, 11},
        {"FALSE keeps the focus the procedure set", false, 12, 12},
        {"TRUE after the procedure's own choice still moves it", true, 12, 11},
    };
    for (const FocusCase& c : cases) {
        gDialogLog.clear();
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, FocusProc, reinterpret_cast<LPARAM>(&c));
        ASSERT_NE(dialog, nullptr) << c.name;
        ASSERT_FALSE(gDialogLog.empty()) << c.name;
        EXPECT_EQ(gDialogLog.front(), "wParam 11") << c.name;
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.expected) << c.name;
        if (c.expected == 11) {
            // Both start at 9, a value the text "abc" cannot give, so a message that leaves them
            // untouched fails the checks.
            DWORD a = 9, b = 9;
            SendDlgItemMessageW(dialog, 11, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
            EXPECT_EQ(a, 0u) << c.name; // an edit that takes the focus this way has all its text selected
            EXPECT_EQ(b, 3u) << c.name;
        }
        DestroyWindow(dialog);
    }
}

// Button clicks have the notification code 0, and so do the commands made from Enter and Escape.
// The filter keeps the edit's and the list's own notifications out of the log.
INT_PTR CALLBACK CommandLogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        gDialogLog.push_back("command " + std::to_string(LOWORD(wParam)));
    if (message == WM_HOTKEY) gDialogLog.push_back("hotkey " + std::to_string(wParam));
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(DialogTest, TabArrowsEnterAndEscapeMoveTheFocusAndAnswer) {
    TemplateBytes t(WS_POPUP | WS_VISIBLE, 0, 0, 140, 110, u"Keys", 8, u"Tahoma");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_BORDER, 4, 4, 80, 12, 20, 0x81, u"");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 4, 18, 80, 12, 21, 0x80, u"Check");
    // A group runs from one WS_GROUP control up to the next, so the two radio buttons form one.
    // The second has no tab stop: Tab passes it by and the arrows are the way to reach it.
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 4, 32, 80, 12, 22, 0x80, u"One");
    t.Item(WS_VISIBLE | BS_AUTORADIOBUTTON, 4, 44, 80, 12, 23, 0x80, u"Two");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_BORDER | LBS_NOTIFY, 4, 58, 80, 30, 24, 0x83, u"");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 90, 90, 40, 14, 25, 0x80, u"Go");
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, CommandLogProc, 0);
    ASSERT_NE(dialog, nullptr);
    SendDlgItemMessageW(dialog, 24, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    SendDlgItemMessageW(dialog, 24, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    SendDlgItemMessageW(dialog, 24, LB_SETCURSEL, 0, 0);
    PumpMessages(dialog);
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), 20);
    PressKey(VK_TAB, u'\t', dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 21);
    PressKey(VK_TAB, u'\t', dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 22);
    // The arrows move within the group, and an automatic radio button is chosen as it gets the focus.
    PressKey(VK_DOWN, 0, dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 23);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 23), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 22), static_cast<UINT>(BST_UNCHECKED));
    PressKey(VK_DOWN, 0, dialog); // round the group
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 22);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 22), static_cast<UINT>(BST_CHECKED));
    // A list wants the arrows for itself.
    PressKey(VK_TAB, u'\t', dialog);
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), 24);
    PressKey(VK_DOWN, 0, dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 24);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 24, LB_GETCURSEL, 0, 0), 1);
    // Shift+Tab goes back; Tab from the last stop wraps to the first.
    WinceInputKey(VK_SHIFT, true, 0);
    PressKey(VK_TAB, u'\t', dialog);
    // The key must be released and the release delivered before the next Tab, which would
    // otherwise go backwards too.
    WinceInputKey(VK_SHIFT, false, 0);
    PumpMessages(dialog);
    // Going back from the list passes over button 23, which has no tab stop, and lands on 22.
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 22);
    SetFocus(GetDlgItem(dialog, 25));
    PressKey(VK_TAB, u'\t', dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 20);
    // Enter is the default button (from an edit) or the focused push button; Escape is IDCANCEL.
    gDialogLog.clear();
    PressKey(VK_RETURN, u'\r', dialog);
    PressKey(VK_ESCAPE, 0x1b, dialog);
    // No control in this template has the ID of IDOK, yet Enter then answers command 1: the
    // default ID is used even without a button behind it.
    SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
    PressKey(VK_RETURN, u'\r', dialog);
    EXPECT_EQ(gDialogLog, (std::vector<std::string>{"command 25", "command 2", "command 1"}));
    // Once the Back key is handed over, Escape reaches the dialog as a hot key instead.
    gDialogLog.clear();
    SendDlgItemMessageW(dialog, 21, SHCMBM_OVERRIDEKEY, VK_TBACK,
                        MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    PressKey(VK_ESCAPE, 0x1b, dialog);
    // Counting the entries leaves room for others in the log, while still requiring that Escape is
    // no longer turned into IDCANCEL.
    EXPECT_EQ(std::count(gDialogLog.begin(), gDialogLog.end(), "command 2"), 0);
    EXPECT_EQ(std::count(gDialogLog.begin(), gDialogLog.end(), "hotkey 2"), 2); // down and up
    DestroyWindow(dialog);
}

TEST_F(DialogTest, DialogUnitsComeFromTheTemplateFont) {
    TemplateBytes small(WS_POPUP, 0, 0, 120, 200, u"Small", 8, u"Tahoma");
    small.Item(WS_VISIBLE, 10, 20, 60, 14, 30, 0x82, u"x");
    TemplateBytes large(WS_POPUP, 0, 0, 120, 200, u"Large", 12, u"Tahoma");
    large.Item(WS_VISIBLE, 10, 20, 60, 14, 30, 0x82, u"x");
    SIZE sizes[2];
    int i = 0;
    for (const TemplateBytes* t : {&small, &large}) {
        HWND dialog = CreateDialogIndirectParamW(nullptr, t->Template(), owner_, EndAtInitProc, 0);
        ASSERT_NE(dialog, nullptr);
        // Four horizontal and eight vertical units make up the font's average character cell, so
        // this rectangle maps to one cell.
        RECT units{0, 0, 4, 8};
        ASSERT_TRUE(MapDialogRect(dialog, &units));
        // The control lies where its template puts it, in those units (place and size each converted).
        RECT item{10, 20, 60, 14};
        // Width and height are passed in the right and bottom fields so that each is rounded by
        // itself. With 13 pixels to eight units, a top of 20 is 32.5 and a height of 14 is 22.75;
        // converting the bottom edge, 34 units or 55.25 pixels, could come out a pixel away from
        // their rounded sum.
        MapDialogRect(dialog, &item);
        RECT actual;
        GetWindowRect(GetDlgItem(dialog, 30), &actual);
        // The window rectangle is in screen coordinates; mapping it as two points turns both
        // corners into client coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&actual), 2);
        EXPECT_EQ(actual.left, item.left);
        EXPECT_EQ(actual.top, item.top);
        EXPECT_EQ(actual.right - actual.left, item.right);
        EXPECT_EQ(actual.bottom - actual.top, item.bottom);
        // The template's size is the client size the dialog is made with.
        ASSERT_TRUE(WinceGetDialogTemplateSizeIndirect(nullptr, t->Template(), &sizes[i]));
        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(sizes[i].cx, client.right);
        EXPECT_EQ(sizes[i].cy, client.bottom);
        RECT whole{0, 0, 120, 200};
        MapDialogRect(dialog, &whole);
        EXPECT_EQ(sizes[i].cy, whole.bottom);
        DestroyWindow(dialog);
        ++i;
    }
    // An 8-point Tahoma on the handheld's 96 dots per inch: about 6 by 13 pixels a unit.
    EXPECT_GT(sizes[0].cy, 200 * 11 / 8);
    EXPECT_LT(sizes[0].cy, 200 * 15 / 8);
    EXPECT_GT(sizes[1].cy, sizes[0].cy);
    EXPECT_GT(sizes[1].cx, sizes[0].cx);
    SIZE none{};
    EXPECT_FALSE(WinceGetDialogTemplateSize(nullptr, MAKEINTRESOURCEW(999), &none));
}

// Set by the test before it creates the dialog, because ColourProc is asked for the brushes while
// the dialog paints.
HBRUSH gRedBrush, gBlueBrush;
bool gNullStatic;

// For the colour messages the brush itself is the return value, not a yes or no. One that returned
// TRUE here would be handing back 1 as a brush handle.
INT_PTR CALLBACK ColourProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(gBlueBrush);
    case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(gNullStatic ? GetStockObject(NULL_BRUSH) : gRedBrush);
    default:
        return FALSE;
    }
}

TEST_F(DialogTest, ParentBrushPaintsTheControlAndTheNullBrushNothing) {
    gRedBrush = CreateSolidBrush(RGB(255, 0, 0));
    gBlueBrush = CreateSolidBrush(RGB(0, 0, 255));
    TemplateBytes t(WS_POPUP | WS_VISIBLE, 0, 0, 120, 80, u"Colours");
    t.Item(WS_VISIBLE, 10, 10, 80, 40, 40, 0x82, u"");
    for (bool nullBrush : {false, true}) {
        gNullStatic = nullBrush;
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, ColourProc, 0);
        ASSERT_NE(dialog, nullptr);
        // Paints at once, without waiting for the message loop, so the pixel read below shows the
        // finished dialog.
        UpdateWindow(dialog);
        RECT r;
        GetWindowRect(GetDlgItem(dialog, 40), &r);
        BYTE red, green, blue;
        // The screen stores five or six bits a channel. Full and zero channels expand to exactly
        // 255 and 0, so the pure colours can be compared without a tolerance.
        WinceExpand565(WinceScreenPixel(r.left + 5, r.top + 5), &red, &green, &blue);
        if (nullBrush) {
            EXPECT_EQ(blue, 255); // the dialog's own background shows through
            EXPECT_EQ(red, 0);
        } else {
            EXPECT_EQ(red, 255);
            EXPECT_EQ(blue, 0);
        }
        DestroyWindow(dialog);
    }
    // The brushes go after both dialogs are destroyed, since a dialog could still ask to paint
    // with them.
    DeleteObject(gRedBrush);
    DeleteObject(gBlueBrush);
}

// lParam packs two settings: the low byte is the flags for SHInitDialog, and bit 0x00010000 is
// added to the window style. The style is changed first so that the shell's set-up already sees
// it.
INT_PTR CALLBACK FullScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | static_cast<LONG>(lParam & 0x00010000));
        SHINITDLGINFO info{SHIDIM_FLAGS, hwnd, static_cast<DWORD>(lParam & 0xFF)};
        SHInitDialog(&info);
        gDialogLog.push_back("init done");
        return TRUE;
    }
    case WM_SIZE:
        gDialogLog.push_back("size " + std::to_string(LOWORD(lParam)) + "x" + std::to_string(HIWORD(lParam)));
        return FALSE;
    case WM_COMMAND:
        gDialogLog.push_back("command " + std::to_string(LOWORD(wParam)));
        return TRUE;
    case WM_VSCROLL:
        gDialogLog.push_back("vscroll " + std::to_string(LOWORD(wParam)));
        return TRUE;
    case WM_HOTKEY:
        // Hands the Back key on to the control with the focus, which lets an edit delete a
        // character.
        SHSendBackToFocusWindow(message, wParam, lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

// A dialog that asks the shell for a scroll bar gets one at its right edge: the controls keep the
// narrower client area, the bar's arrows reach the dialog as WM_VSCROLL, and scrolling the client
// area with its children moves the controls. Without the flag there is no bar.
TEST_F(DialogTest, TheShellGivesATallDialogItsScrollBar) {
    TemplateBytes t(WS_POPUP | WS_CAPTION, 0, 0, 100, 400, u"Tall", 8, u"Tahoma");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 4, 380, 80, 12, 50, 0x81, u"low");
    for (LPARAM flags :
         {LPARAM{SHIDIF_SIZEDLGFULLSCREEN}, LPARAM{SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_WANTSCROLLBAR}}) {
        SCOPED_TRACE(flags);
        const bool wanted = (flags & SHIDIF_WANTSCROLLBAR) != 0;
        HWND dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, FullScreenProc, flags);
        ASSERT_NE(dialog, nullptr);
        ShowWindow(dialog, SW_SHOW);
        PumpMessages(dialog);
        EXPECT_EQ((GetWindowLongW(dialog, GWL_STYLE) & WS_VSCROLL) != 0, wanted);
        RECT window, client;
        GetWindowRect(dialog, &window);
        GetClientRect(dialog, &client);
        // The frame's width without the bar, then the frame and the bar.
        static int frame = 0;
        // The first pass, without the bar, stores the frame's width for the second to compare
        // with, so the order of the two flag values in the loop matters.
        if (!wanted)
            frame = window.right - window.left - client.right;
        else
            EXPECT_EQ(window.right - window.left - client.right, frame + GetSystemMetrics(SM_CXVSCROLL));
        if (!wanted) {
            DestroyWindow(dialog);
            continue;
        }
        // A range of 0 to 100 with a page of 10 leaves the bar room to move, so its lower arrow
        // has something to do.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 0, 0};
        SetScrollInfo(dialog, SB_VERT, &si, TRUE);
        gDialogLog.clear();
        // The lower arrow of the bar, just above the dialog's bottom edge.
        const int x = window.right - GetSystemMetrics(SM_CXVSCROLL) / 2, y = window.bottom - 3;
        WinceInputPen(WincePenDown, x, y);
        WinceInputPen(WincePenUp, x, y);
        PumpMessages(dialog);
        // FullScreenProc logs the scroll code and moves nothing, so the control is still in its
        // place when the next step scrolls by hand.
        EXPECT_NE(std::find(gDialogLog.begin(), gDialogLog.end(), "vscroll " + std::to_string(SB_LINEDOWN)),
                  gDialogLog.end());
        RECT before, after;
        GetWindowRect(GetDlgItem(dialog, 50), &before);
        ScrollWindowEx(dialog, 0, -40, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE);
        GetWindowRect(GetDlgItem(dialog, 50), &after);
        EXPECT_EQ(after.top, before.top - 40);
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, ShellSetUpSizesToTheScreenAndOffersTheDoneButton) {
    TemplateBytes t(WS_POPUP | WS_CAPTION, 0, 0, 100, 60, u"Full", 8, u"Tahoma");
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 4, 4, 80, 12, 50, 0x81, u"abc");
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, FullScreenProc, 6);
    ASSERT_NE(dialog, nullptr);
    RECT r;
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
    EXPECT_EQ(r.right, work.right);
    // The menu bar's height is taken off the work area, so the dialog ends where the bar begins.
    EXPECT_EQ(r.bottom, work.bottom - GetSystemMetrics(SM_CYMENU)); // the menu bar keeps the bottom
    // The layout runs once more after the set-up, as a page that scrolls by it needs.
    ASSERT_GE(gDialogLog.size(), 2u);
    RECT client;
    GetClientRect(dialog, &client);
    std::string last = "size " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
    // The last size logged must be the final client area. A page that works out its scroll range
    // from an earlier WM_SIZE would otherwise keep a wrong one.
    EXPECT_EQ(gDialogLog.back(), last);
    EXPECT_NE(std::find(gDialogLog.begin(), gDialogLog.end(), "init done"), gDialogLog.end());
    ShowWindow(dialog, SW_SHOW);
    PumpMessages(dialog);

    // Flags 6 show no Done button; a tap on the title does nothing.
    gDialogLog.clear();
    // Ten pixels in from the right edge and eight down is where the Done button would be. The same
    // spot is tapped in all the cases below.
    WinceInputPen(WincePenDown, r.right - 10, r.top + 8);
    WinceInputPen(WincePenUp, r.right - 10, r.top + 8);
    PumpMessages(dialog);
    EXPECT_TRUE(gDialogLog.empty());
    // Flags 5 add it: a tap on it is IDOK; the style bit 0x00010000 takes it away again.
    DestroyWindow(dialog);
    for (LPARAM flags : {LPARAM{5}, LPARAM{5 | 0x00010000}}) {
        gDialogLog.clear();
        dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, FullScreenProc, flags);
        ShowWindow(dialog, SW_SHOW);
        PumpMessages(dialog);
        GetWindowRect(dialog, &r);
        // Showing the dialog may log sizes, so the log is cleared again just before the tap whose
        // result is compared.
        gDialogLog.clear();
        WinceInputPen(WincePenDown, r.right - 10, r.top + 8);
        WinceInputPen(WincePenUp, r.right - 10, r.top + 8);
        PumpMessages(dialog);
        if (flags == 5)
            EXPECT_EQ(gDialogLog, std::vector<std::string>{"command 1"});
        else
            EXPECT_TRUE(gDialogLog.empty());
        // SHDoneButton shows and hides it on its own.
        SHDoneButton(dialog, flags == 5 ? SHDB_HIDE : SHDB_SHOW);
        gDialogLog.clear();
        WinceInputPen(WincePenDown, r.right - 10, r.top + 8);
        WinceInputPen(WincePenUp, r.right - 10, r.top + 8);
        PumpMessages(dialog);
        EXPECT_TRUE(gDialogLog.empty()) << flags; // still hidden by the style bit, or hidden now
        DestroyWindow(dialog);
    }
    // The owner is an ordinary window and not a dialog set up by the shell, so the request is
    // refused.
    EXPECT_FALSE(SHDoneButton(owner_, SHDB_SHOW));
    SHINITDLGINFO bad{SHIDIM_FLAGS, nullptr, 6};
    EXPECT_FALSE(SHInitDialog(&bad));
    EXPECT_FALSE(SHInitDialog(nullptr));

    // The Back key, handed over to the dialog, deletes a character in the focused edit.
    dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, FullScreenProc, 6);
    ShowWindow(dialog, SW_SHOW);
    SetFocus(GetDlgItem(dialog, 50));
    // An edit that takes the focus may have all its text selected, and Back would then delete the
    // whole of it. Putting an empty selection at 3 makes it remove just the "c".
    SendDlgItemMessageW(dialog, 50, EM_SETSEL, 3, 3);
    SendDlgItemMessageW(dialog, 50, SHCMBM_OVERRIDEKEY, VK_TBACK,
                        MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    PressKey(VK_ESCAPE, 0x1b, dialog);
    WCHAR text[16];
    GetDlgItemTextW(dialog, 50, text, 16);
    EXPECT_EQ(std::u16string(text), u"ab");
    DestroyWindow(dialog);
}

TEST_F(DialogTest, DlgItemHelpersReachTheControls) {
    TemplateBytes t(WS_POPUP, 0, 0, 100, 60, u"Items");
    t.Item(WS_VISIBLE | WS_BORDER, 4, 4, 80, 12, 60, 0x81, u"");
    t.Item(WS_VISIBLE | BS_AUTOCHECKBOX, 4, 20, 80, 12, 61, 0x80, u"c");
    t.Item(WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 4, 32, 80, 12, 62, 0x80, u"r1");
    t.Item(WS_VISIBLE | BS_AUTORADIOBUTTON, 4, 44, 80, 12, 63, 0x80, u"r2");
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Template(), owner_, EndAtInitProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The number stands between spaces, which must be skipped on both sides for it to read as -42.
    EXPECT_TRUE(SetDlgItemTextW(dialog, 60, u"  -42 "));
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 60, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    GetDlgItemInt(dialog, 60, &ok, FALSE);
    EXPECT_FALSE(ok); // a sign is no unsigned number
    // The value is above 2147483647, the largest signed one, so it comes back unchanged only if
    // the unsigned form is used for writing and for reading.
    SetDlgItemInt(dialog, 60, 4000000000u, FALSE);
    EXPECT_EQ(GetDlgItemInt(dialog, 60, &ok, FALSE), 4000000000u);
    WCHAR buffer[4];
    // The filling is not zero, so the terminator checked below must have been written by the call.
    // The text "4000000000" becomes "400" and a zero in the four places.
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(GetDlgItemTextW(dialog, 60, buffer, 4), 3u); // cut to the buffer, terminated
    EXPECT_EQ(buffer[3], 0);
    // For a control that does not exist the buffer is still emptied, so a caller that ignores the
    // answer reads an empty string and not old contents.
    EXPECT_EQ(GetDlgItemTextW(dialog, 999, buffer, 4), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(CheckDlgButton(dialog, 61, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 61), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(CheckDlgButton(dialog, 999, BST_CHECKED));
    // Checks the third ID and clears the others in the range from the first to the second.
    EXPECT_TRUE(CheckRadioButton(dialog, 62, 63, 63));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 62), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 63), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(SendDlgItemMessageW(dialog, 61, BM_GETCHECK, 0, 0), BST_CHECKED);
    RECT r{0, 0, 4, 8};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MapDialogRect(owner_, &r)); // not a dialog
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(dialog);
}

// Message boxes: the answer of each button, of WM_CLOSE, and what the box shows.
struct BoxCase {
    // The buttons, the icon and the default button, combined as MessageBoxW takes them.
    UINT type;
    const char* press; // "close", "enter", "escape", or a button text to tap
    int expected;
    // The button texts in the order of the box's child windows, joined by commas.
    const char* buttons;
};

// A timer callback gets no argument of its own, so the current case is passed here. It must be set
// before the timer starts.
const BoxCase* gBox;
std::string gBoxButtons;

// Runs from the message box's own loop while MessageBoxW blocks the test. It records the buttons
// and then answers the box as the case asks.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = FindWindowW(nullptr, u"Question");
    // The timer can fire before the box is on the screen. It is left running then and tries again
    // 10 milliseconds later; once the box is found it is stopped, so that a box is answered once.
    if (!box || !IsWindowVisible(box)) return;
    KillTimer(nullptr, id);
    gBoxButtons.clear();
    // The box's children may also hold its text and icon, so the class name picks out the buttons.
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR cls[16];
        GetClassNameW(c, cls, 16);
        if (std::u16string(cls) == u"Button") gBoxButtons += (gBoxButtons.empty() ? "" : ",") + TextOfWindow(c);
    }
    std::string press = gBox->press;
    if (press == "close") {
        PostMessageW(box, WM_CLOSE, 0, 0);
    } else if (press == "enter" || press == "escape") {
        WinceInputKey(press == "enter" ? VK_RETURN : VK_ESCAPE, true, 0);
        WinceInputKey(press == "enter" ? VK_RETURN : VK_ESCAPE, false, 0);
    } else {
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (TextOfWindow(c) == press) {
                RECT r;
                GetWindowRect(c, &r);
                // The tap lands three pixels inside the corner of the button and goes through the
                // same input path as a pen, not straight to the button.
                WinceInputPen(WincePenDown, r.left + 3, r.top + 3);
                WinceInputPen(WincePenUp, r.left + 3, r.top + 3);
            }
    }
}

TEST_F(DialogTest, MessageBoxesAnswerTheirButtonsAndClose) {
    BoxCase cases[] = {
        {MB_OK | MB_ICONHAND, "close", IDOK, "OK"},                                 // 16
        {MB_OKCANCEL | MB_ICONQUESTION, "close", IDCANCEL, "OK,Cancel"},            // 33
        {MB_YESNO | MB_ICONQUESTION, "No", IDNO, "Yes,No"},                         // 36
        {MB_YESNO | MB_ICONQUESTION, "enter", IDYES, "Yes,No"},                     // 36
        {MB_OK | MB_ICONEXCLAMATION, "enter", IDOK, "OK"},                          // 48
        {MB_OKCANCEL | MB_ICONEXCLAMATION, "Cancel", IDCANCEL, "OK,Cancel"},        // 49
        {MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2, "enter", IDCANCEL, "OK,Cancel"},
        {MB_OK | MB_ICONINFORMATION, "escape", IDOK, "OK"},                         // 64
        {MB_YESNOCANCEL | MB_ICONQUESTION, "escape", IDCANCEL, "Yes,No,Cancel"},
        {MB_YESNOCANCEL, "Yes", IDYES, "Yes,No,Cancel"},
    };
    for (const BoxCase& c : cases) {
        gBox = &c;
        gBoxButtons.clear();
        // Started before the box because the next call does not return until it is answered. With
        // no window the system picks the timer's ID, which is why the callback stops the one it is
        // given.
        SetTimer(nullptr, 0, 10, AnswerBox);
        int r = MessageBoxW(owner_, u"Shall we go on with a text long enough to be wrapped onto a second line?",
                            u"Question", c.type);
        EXPECT_EQ(r, c.expected) << c.type << " " << c.press;
        EXPECT_EQ(gBoxButtons, c.buttons) << c.type;
        // Each box must hand the owner back enabled and be gone, or the next AnswerBox could find
        // the old one by its title.
        EXPECT_TRUE(IsWindowEnabled(owner_));
        EXPECT_EQ(FindWindowW(nullptr, u"Question"), nullptr);
    }
    SetLastError(0xdeadbeef);
    // The low four bits of the type select the set of buttons, and 15 stands for none of them. The
    // call fails at once, so no timer is needed to answer it.
    EXPECT_EQ(MessageBoxW(owner_, u"x", u"y", 0x0F), 0); // no such set of buttons
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The count runs on through the whole process, so the test compares it with its value before
    // the two beeps and not with a fixed number.
    const int before = WinceMessageBeepCount();
    MessageBeep(48);
    MessageBeep(0xFFFFFFFF);
    UINT beeps[4] = {};
    // Taking the beeps empties the list, so a second call finds none; the values come back in the
    // order in which they were sounded.
    EXPECT_EQ(WinceTakeMessageBeeps(beeps, 4), 2);
    EXPECT_EQ(beeps[0], 48u);
    EXPECT_EQ(WinceTakeMessageBeeps(beeps, 4), 0);
    // Taking the beeps leaves the count the window dump shows.
    EXPECT_EQ(WinceMessageBeepCount(), before + 2);
    EXPECT_NE(WinceDumpText().find("beeps count=" + std::to_string(before + 2) + "\n"), std::string::npos);
}

} // namespace
