// Vistrel's main view in-process: the message loop's throttles, the scroll-bar slots over real "SCROLLBAR"
// controls, click counting, and the main window over a real deck (a minimised window keeps its document; a
// document handed over while one of the program's own windows is up waits for the main window).
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellSettings.h"
#include "appshell/tests/ShellTestSupport.h"
#include "foundation/io/VFile.h"
#include "slides/app/VistrelErrorNames.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "wince/Controls.h"
#include "wince/Menu.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// ---- The loop's throttles ----

MSG KeyDown(DWORD time, uint32_t scanHigh) {
    MSG m{};
    m.message = WM_KEYDOWN;
    m.wParam = VK_DOWN;
    m.lParam = LPARAM(scanHigh << 16);
    m.time = time;
    return m;
}

MSG HotKey(DWORD time, WPARAM id, uint16_t modifiers) {
    MSG m{};
    m.message = WM_HOTKEY;
    m.wParam = id;
    m.lParam = MAKELPARAM(modifiers, VK_ESCAPE);
    m.time = time;
    return m;
}

TEST(VistrelLoopFilter, TheDeviceRuleNamesHardwareKeysByTheUpperHalfOfLParam) {
    for (uint32_t high : {0u, 1u, 9u, 12u, 0x8000u})
        EXPECT_FALSE(VistrelIsThrottledKey(VK_DOWN, LPARAM(high << 16))) << high;
    for (uint32_t high : {10u, 11u})
        EXPECT_TRUE(VistrelIsThrottledKey(VK_DOWN, LPARAM(high << 16))) << high;
}

// Three quick presses of a hardware key while the first one's slide change takes 300 ms: the later two
// carry stamps from before its end and go; a press after the end is handled again. Other keys pass always.
TEST(VistrelLoopFilter, KeysQueuedWhileOneWasHandledAreDropped) {
    VistrelLoopFilter f;
    f.isThrottledKey = VistrelIsThrottledKey;
    struct Row {
        MSG message;
        DWORD now;       // the clock when the loop takes it
        bool dropped;
        DWORD doneAt;    // the clock when its handling ends (0: not dispatched)
    };
    const std::vector<Row> rows = {
        {KeyDown(1000, 10), 1000, false, 1300}, {KeyDown(1010, 10), 1300, true, 0},
        {KeyDown(1020, 11), 1300, true, 0},     {KeyDown(1020, 0), 1300, false, 1301},
        {KeyDown(1400, 10), 1400, false, 1500}, {KeyDown(1499, 11), 1500, true, 0},
        {KeyDown(1500, 10), 1500, false, 1510},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(f.Drop(r.message, r.now), r.dropped) << "row " << i;
        if (!r.dropped)
            f.Dispatched(r.message, r.doneAt);
    }
    EXPECT_EQ(f.lastKeyDown, 1510u);
}

// Hot key 2 with no modifiers is taken once per stamp: a repeat whose stamp is not later than the last
// accepted one's clock goes; other hot keys and ones with modifiers pass untouched.
TEST(VistrelLoopFilter, ARepeatedHotKeyIsDropped) {
    VistrelLoopFilter f;
    f.isThrottledKey = VistrelIsThrottledKey;
    struct Row {
        MSG message;
        DWORD now;
        bool dropped;
    };
    const std::vector<Row> rows = {
        {HotKey(500, 2, 0), 600, false},  {HotKey(600, 2, 0), 650, true},   {HotKey(599, 2, 0), 650, true},
        {HotKey(601, 2, 0), 700, false},  {HotKey(650, 3, 0), 700, false},  {HotKey(650, 2, 0x1000), 700, false},
        {HotKey(700, 2, 0), 710, true},   {HotKey(701, 2, 0), 720, false},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(f.Drop(rows[i].message, rows[i].now), rows[i].dropped) << "row " << i;
}

// ---- Click counting ----

TEST(VistrelTaps, QuickTapsAtOnePlaceCountOneTwoThreeOne) {
    AppShellTapCounter taps;
    struct Row {
        DWORD time;
        int32_t x, y;
        uint32_t count;
    };
    const std::vector<Row> rows = {
        {10000, 50, 60, 1}, {10100, 50, 60, 2}, {10200, 51, 61, 3}, {10300, 50, 60, 1},
        {10400, 50, 60, 2},
        // Two pixels away in x or y: the count stays; the place moves with the tap.
        {10450, 52, 60, 2}, {10500, 52, 62, 2}, {10550, 53, 61, 3},
        // 500 ms after the last tap at the same place: 1 again; 499 ms counts on.
        {11050, 53, 61, 1}, {11549, 53, 61, 2}, {12049, 53, 61, 1},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(taps.Tap(rows[i].time, rows[i].x, rows[i].y), rows[i].count) << "row " << i;
}

// ---- Scroll bars ----

class VistrelScrollbarTest : public ShellDialogTest {};

// Numbers count from 1; a destroyed bar leaves its slot empty, so the second bar keeps its number and a
// new bar takes the lowest free one. The views' panes hand numbers back long after: a pane destroying
// its bar after another pane did must reach its own bar.
TEST_F(VistrelScrollbarTest, NumbersStayAfterTheFirstOfTwoBarsIsDestroyed) {
    DVistrelMainView view;
    view.InitAppState(nullptr, mui_);
    view.mainWindow = owner_;
    int32_t width = 0;
    ASSERT_EQ(view.GetScrollbarWidth(&width), kQelOk);
    EXPECT_EQ(width, GetSystemMetrics(SM_CXICON) >= 56 ? 24 : 12);
    const CanvasRect down{200, 10, width, 150}, across{10, 180, 150, width};
    uint32_t first = 0, second = 0, third = 0, fourth = 0;
    ASSERT_EQ(view.CreateScrollbar(kScrollbarVertical, &down, &first), kQelOk);
    ASSERT_EQ(view.CreateScrollbar(kScrollbarHorizontal, &across, &second), kQelOk);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    HWND secondBar = view.scrollbars.At(2);
    ASSERT_NE(secondBar, nullptr);
    EXPECT_EQ(GetWindowLongW(view.scrollbars.At(1), GWL_STYLE) & SBS_VERT, DWORD(SBS_VERT));
    EXPECT_EQ(GetWindowLongW(secondBar, GWL_STYLE) & SBS_VERT, 0u);

    HWND firstBar = view.scrollbars.At(1);
    ASSERT_EQ(view.DestroyScrollbar(1), kQelOk);
    EXPECT_FALSE(IsWindow(firstBar));
    // The second bar answers to its own number still.
    CanvasRect r{};
    ASSERT_EQ(view.GetScrollbarRect(2, &r), kQelOk);
    EXPECT_TRUE(r.x == across.x && r.y == across.y && r.width == across.width && r.height == across.height)
        << r.x << "," << r.y << "," << r.width << "," << r.height;
    ASSERT_EQ(view.SetScrollbarPosition(2, 300, kVistrelNone), kQelOk);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(secondBar, SB_CTL, &info));
    EXPECT_EQ(info.nMax, 1000);
    EXPECT_EQ(info.nPos, 300);
    ASSERT_EQ(view.SetScrollbarPosition(2, 100, 200), kQelOk);
    ASSERT_TRUE(GetScrollInfo(secondBar, SB_CTL, &info));
    EXPECT_EQ(info.nMax, 800) << "the hidden part comes off the range";

    // The lowest free number goes to the next bar; the one after it takes 3.
    ASSERT_EQ(view.CreateScrollbar(kScrollbarVertical, &down, &third), kQelOk);
    EXPECT_EQ(third, 1u);
    ASSERT_EQ(view.CreateScrollbar(kScrollbarVertical, &down, &fourth), kQelOk);
    EXPECT_EQ(fourth, 3u);
    EXPECT_EQ(view.scrollbars.At(2), secondBar);
    ASSERT_EQ(view.DestroyScrollbar(2), kQelOk);
    EXPECT_FALSE(IsWindow(secondBar));
    EXPECT_TRUE(IsWindow(view.scrollbars.At(1)) && IsWindow(view.scrollbars.At(3)));
    // A scroll message from a window that is no bar of the list scrolls with number 0.
    EXPECT_EQ(view.scrollbars.NumberOf(owner_), 0u);
    EXPECT_EQ(view.scrollbars.NumberOf(view.scrollbars.At(3)), 3u);
    for (uint32_t number : {0u, 4u, 100u}) {
        EXPECT_EQ(view.DestroyScrollbar(number), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.GetScrollbarRect(number, &r), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.SetScrollbarRect(number, &down), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.SetScrollbarPosition(number, 1, 1), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.RedrawScrollbar(number), generalErrIndexOutOfRange) << number;
    }
}

// A bar that would run under the toolbar's content ends 2 pixels before the overlap; one beside it keeps
// its size.
TEST(VistrelScrollbarFit, ABarUnderTheToolbarEndsTwoPixelsAboveIt) {
    const CanvasRect toolbar{0, 270, 240, 24};
    struct Row {
        CanvasRect bar;
        bool horizontal;
        CanvasRect fitted;
    };
    const std::vector<Row> rows = {
        {{228, 26, 12, 260}, false, {228, 26, 12, 242}},  // 16 rows overlap: 18 shorter
        {{228, 26, 12, 244}, false, {228, 26, 12, 244}},  // ends where the toolbar starts
        {{0, 280, 240, 12}, true, {0, 280, 0, 12}},       // wholly under it: no width left
        {{100, 260, 200, 12}, true, {100, 260, 58, 12}},  // 140 columns overlap: 142 narrower
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const CanvasRect r = AppShellFitScrollbar(rows[i].bar, rows[i].horizontal, toolbar);
        const CanvasRect& f = rows[i].fitted;
        EXPECT_TRUE(r.x == f.x && r.y == f.y && r.width == f.width && r.height == f.height)
            << "row " << i << ": " << r.x << "," << r.y << "," << r.width << "," << r.height;
    }
}

// ---- Resources ----

// Every code Vistrel can meet, in every context, is shown with words from the language file: no box falls
// back to a bare number; only the cancels the suite's words keep silent show nothing.
TEST(VistrelResources, EveryErrorCodeHasWordsInTheLanguageFile) {
    (void)WinceSetResourceProgram(kVistrelClassName);
    HMODULE mui = ShellLoadLanguageFile();
    ASSERT_NE(mui, nullptr);
    std::map<UINT, std::u16string> texts;
    auto text = [&](UINT id) -> const std::u16string& {
        auto it = texts.find(id);
        if (it == texts.end()) {
            WCHAR buffer[512] = {};
            const int n = LoadStringW(mui, id, buffer, 512);
            it = texts.emplace(id, std::u16string(buffer, n > 0 ? size_t(n) : 0)).first;
        }
        return it->second;
    };
    // Every error of every module of the suite's table, a module it lacks and codes from outside the suite.
    std::vector<QelError> codes = {0x80004005u, 5u, 0x12345678u, 0x07377701u};
    for (uint32_t module : {0x00, 0x01, 0x02, 0x03, 0x06, 0x09, 0x0A, 0x12, 0x13, 0x14, 0x15, 0x17, 0x19, 0x1A,
                            0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x21, 0x23, 0x24, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x30,
                            0xF0, 0xFF})
        for (uint32_t error = 0; error <= 0xFF; ++error)
            codes.push_back(0x07370000u | module << 8 | error);
    int failures = 0;
    for (QelError code : codes)
        for (uint32_t context : {0u, 3u}) {
            const VistrelErrorMessage m = VistrelMessageFor(code, false, false, context);
            if (m.text == 0 && AppShellErrorWordsText(code) == 0)
                continue;
            const std::u16string& caption = text(m.caption);
            const std::u16string& words = text(m.text);
            const bool bare = words.find(u"no message") != std::u16string::npos;
            if ((caption.empty() || words.size() < 20 || bare) && failures++ < 10)
                ADD_FAILURE() << std::hex << code << " context " << context << ": caption " << m.caption
                              << ", text " << m.text << " without words";
        }
    EXPECT_EQ(failures, 0);
    FreeLibrary(mui);
}


// Every bar, menu and text the main view loads is in Vistrel's table of the language file; the context menu
// has separators where the notes view drops entries, so what it leaves stays a clean menu.
TEST(VistrelResources, TheMainViewsResourcesAreInTheLanguageFile) {
    (void)WinceSetResourceProgram(kVistrelClassName);
    HMODULE mui = ShellLoadLanguageFile();
    ASSERT_NE(mui, nullptr);
    struct Row {
        LPCWSTR type;
        UINT id;
    };
    const std::vector<Row> rows = {{RT_MENUBAR, kVistrelMenuBar}, {RT_MENUBAR, kVistrelFindMenuBar},
                                   {RT_MENU, kVistrelContextMenu}};
    for (const Row& row : rows)
        EXPECT_NE(FindResourceW(mui, MAKEINTRESOURCEW(row.id), row.type), nullptr) << row.id;
    for (UINT text : {334u, 120u}) {
        WCHAR buffer[64] = {};
        EXPECT_GT(LoadStringW(mui, text, buffer, 64), 0) << text;
    }
    HMENU menu = LoadMenuW(mui, MAKEINTRESOURCEW(kVistrelContextMenu));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    const std::vector<UINT> ids = {57635, 57634, 57637, 0, 45137, 0, 40127, 40128, 45135};
    ASSERT_EQ(GetMenuItemCount(popup), int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(GetMenuItemID(popup, int(i)), ids[i] ? ids[i] : 0u) << "position " << i;
    DestroyMenu(menu);
    FreeLibrary(mui);
}

// ---- The main window over a real deck ----

class VistrelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)WinceSetResourceProgram(kVistrelClassName);
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        for (const char* name : {"SampleShow.ppt", "bullets.ppt"}) {
            std::string bytes;
            if (CorpusPath(std::string("ole2/ppt/") + name).empty() ||
                !ReadHostFile(CorpusPath(std::string("ole2/ppt/") + name), bytes))
                GTEST_SKIP() << "no corpus";
            ASSERT_TRUE(WriteHostFile(device_.Root() + "/" + name, bytes));
        }
        VistrelRegisterClass(nullptr, kVistrelClassName);
        view_ = new DVistrelMainView();
        view_->InitAppState(nullptr, mui_);
        // The platform library lies beside the programs, not the tests.
        libraryFolder_ = WinceDevicePath(BinaryDir() + "/bin") + u"\\";
        view_->objects.libraryFolder = libraryFolder_.c_str();
        window_ = CreateWindowExW(0, kVistrelClassName, kVistrelCaption, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Any message box is a failure: each is answered, so the test goes on and says what it showed.
        ShellAnswerBoxes(window_, std::vector<UINT>(8, VK_RETURN));
        ShellPumpMessages();
    }
    void TearDown() override {
        ShellStopAnswering();
        for (const ShellBoxSeen& box : gShellBoxesSeen)
            ADD_FAILURE() << "message box " << box.caption << ": " << box.text;
        if (window_ && IsWindow(window_))
            DestroyWindow(window_);
        ShellPumpMessages();
        delete view_;
        UnregisterClassW(kVistrelClassName, nullptr);
        if (mui_)
            FreeLibrary(mui_);
    }
    // Hands a file over as a second start does: "FileToOpen", then the registered message.
    void HandOver(const char16_t* path) {
        ASSERT_EQ(AppShellSetFileToOpen(kAppShellVistrelKey, path), 0u);
        SendMessageW(window_, VistrelMsgOpenFile(), 0, 0);
    }
    std::u16string OpenPath() const {
        WCHAR full[260] = {}, name[260] = {};
        if (!view_->currentFile || view_->currentFile->GetPathAndName(full, name) != kQelOk)
            return u"";
        return name;
    }

    TestDevice device_;
    std::u16string libraryFolder_;
    HMODULE mui_ = nullptr;
    DVistrelMainView* view_ = nullptr;
    HWND window_ = nullptr;
};

// Minimised, or sized to nothing, the window has no view area: the controller is not given an empty one
// (which would close the document) and nothing is reported; sized again, it shows the deck.
TEST_F(VistrelWindowTest, AnEmptyClientAreaKeepsTheDocument) {
    HandOver(u"\\SampleShow.ppt");
    ShellPumpMessages();
    ASSERT_TRUE(view_->IsDocumentOpen());
    QelRect before{};
    ASSERT_EQ(view_->controller->GetViewRect(&before), kQelOk);
    RECT r{};
    GetWindowRect(window_, &r);
    for (SIZE size : {SIZE{0, 0}, SIZE{r.right - r.left, 0}, SIZE{0, r.bottom - r.top}}) {
        MoveWindow(window_, r.left, r.top, size.cx, size.cy, TRUE);
        ShellPumpMessages();
        EXPECT_TRUE(view_->IsDocumentOpen()) << size.cx << "x" << size.cy;
        EXPECT_EQ(view_->fatal, 0) << size.cx << "x" << size.cy;
        EXPECT_TRUE(IsWindow(window_));
    }
    MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    ShellPumpMessages();
    ASSERT_TRUE(view_->IsDocumentOpen());
    QelRect after{};
    ASSERT_EQ(view_->controller->GetViewRect(&after), kQelOk);
    EXPECT_TRUE(after.width == before.width && after.height == before.height)
        << after.width << "x" << after.height << " was " << before.width << "x" << before.height;
}

// A document handed over while one of the program's own windows is active is not dropped: it opens once
// the main window is active again.
TEST_F(VistrelWindowTest, AHandedFileWaitsForTheMainWindow) {
    HandOver(u"\\SampleShow.ppt");
    ShellPumpMessages();
    ASSERT_EQ(OpenPath(), u"SampleShow.ppt");

    // The box answerer would take the stand-in dialog for a message box.
    ShellStopAnswering();
    ASSERT_TRUE(gShellBoxesSeen.empty());
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"VISTRELTESTDIALOG";
    RegisterClassW(&wc);
    HWND dialog = CreateWindowExW(0, u"VISTRELTESTDIALOG", u"Dialog", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100,
                                  window_, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    SetActiveWindow(dialog);
    ShellPumpMessages();
    ASSERT_EQ(view_->ownDialogActive, 1);

    HandOver(u"\\bullets.ppt");
    ShellPumpMessages();
    EXPECT_EQ(OpenPath(), u"SampleShow.ppt") << "nothing opens under the program's own window";
    EXPECT_EQ(view_->openPending, 1);

    DestroyWindow(dialog);
    ShellAnswerBoxes(window_, std::vector<UINT>(8, VK_RETURN));
    SetActiveWindow(window_);
    ShellPumpMessages();
    EXPECT_EQ(view_->openPending, 0);
    EXPECT_EQ(OpenPath(), u"bullets.ppt");
    EXPECT_EQ(view_->fatal, 0);
    UnregisterClassW(u"VISTRELTESTDIALOG", nullptr);
}

} // namespace

// The Menu pop-up prepared without a document and with one: without, only New and Properties of the File
// menu and no other menu are offered; with a deck in the slide view, the menus a document needs are back
// (the Outline menu only in the outline view).
TEST_F(VistrelWindowTest, TheMenuWithoutADocumentOffersOnlyNewAndProperties) {
    auto prepared = [&](const char* when) {
        std::map<std::string, bool> greyed;
        HMENU popup = view_->menuBar ? reinterpret_cast<HMENU>(SendMessageW(view_->menuBar, SHCMBM_GETSUBMENU, 0,
                                                                            kVistrelMenuPopup))
                                     : nullptr;
        EXPECT_NE(popup, nullptr) << when;
        if (!popup)
            return greyed;
        SendMessageW(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(kVistrelMenuPopup, 0));
        const char* menus[] = {"File", "Edit", "Zoom", "Slide", "View", "Outline", "Go To", "Tools"};
        for (int i = 0; i < 8; ++i)
            greyed[menus[i]] = (GetMenuState(popup, UINT(i), MF_BYPOSITION) & MF_GRAYED) != 0;
        HMENU file = GetSubMenu(popup, 0);
        for (UINT id : {57600u, 57603u, 57604u, 45364u, 45303u, 45306u, 32780u}) {
            const UINT state = GetMenuState(file ? file : popup, id, MF_BYCOMMAND);
            greyed[std::to_string(id)] = state == UINT(-1) ? true : (state & MF_GRAYED) != 0;
            if (id == 32780u)
                EXPECT_EQ(state, UINT(-1)) << "entry 32780 is removed " << when;
        }
        return greyed;
    };
    const std::map<std::string, bool> none = prepared("without a document");
    ASSERT_FALSE(none.empty());
    EXPECT_FALSE(view_->IsDocumentOpen());
    for (const char* off : {"Edit", "Zoom", "Slide", "View", "Outline", "Go To", "Tools", "57603", "57604", "45303",
                            "45306"})
        EXPECT_TRUE(none.at(off)) << off << " without a document";
    for (const char* on : {"File", "57600", "45364"})
        EXPECT_FALSE(none.at(on)) << on << " without a document";

    HandOver(u"\\SampleShow.ppt");
    ShellPumpMessages();
    ASSERT_TRUE(view_->IsDocumentOpen());
    const std::map<std::string, bool> open = prepared("with a document");
    ASSERT_FALSE(open.empty());
    for (const char* on : {"File", "Edit", "Zoom", "Slide", "View", "Go To", "Tools", "57600", "57603", "57604",
                           "45364", "45303", "45306"})
        EXPECT_FALSE(open.at(on)) << on << " with a document";
    EXPECT_TRUE(open.at("Outline")) << "the Outline menu outside the outline view";
}

}  // namespace vistrel
