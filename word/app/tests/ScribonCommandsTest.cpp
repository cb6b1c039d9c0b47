// Scribon's commands without the program around them: the find flow's questions, messages and options
// against a scripted model, the bookmark items, the close-pane label, the clipboard's line ends, and the
// main menu's states without a document.
#include "word/app/DScribonMainView.h"
#include "word/app/ScribonCommandParts.h"
#include "word/app/ScribonParts.h"

#include "appshell/AppShellSettings.h"
#include "appshell/tests/ShellTestSupport.h"
#include "wince/Controls.h"
#include "wince/Menu.h"
#include "wince/ResourceProgram.h"
#include "word/layout/DWinMobResourceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace scribon {

namespace {

// A model that answers each search from a script and writes down what the flow did.
class ScriptedFindHost final : public IScribonFindHost {
public:
    struct Answer {
        uint32_t outcome;
        uint32_t count;
    };
    std::deque<Answer> answers;
    std::deque<bool> yes; // the user's answers to the questions, in order
    std::vector<uint32_t> options;
    std::string log;
    int busy = 0;

    QelError Find(uint32_t mode, uint32_t* outcome) override {
        uint32_t count = 0;
        return Next("find", mode, outcome, &count);
    }
    QelError Replace(uint32_t mode, uint32_t* outcome) override {
        uint32_t count = 0;
        return Next("replace", mode, outcome, &count);
    }
    QelError ReplaceAll(uint32_t mode, uint32_t* count, uint32_t* outcome) override {
        return Next("all", mode, outcome, count);
    }
    bool AskToContinue(uint32_t text) override {
        const bool answer = !yes.empty() && yes.front();
        if (!yes.empty())
            yes.pop_front();
        Add("ask " + std::to_string(text) + (answer ? " yes" : " no"));
        return answer;
    }
    void Tell(uint32_t text) override { Add("tell " + std::to_string(text)); }
    void TellCount(uint32_t count) override { Add("count " + std::to_string(count)); }
    QelError EndFind() override {
        Add("end");
        return kQelOk;
    }
    void ShowMainMenuBar() override { Add("main bar"); }
    void Busy(bool on) override { busy += on ? 1 : -1; }

private:
    QelError Next(const char* what, uint32_t mode, uint32_t* outcome, uint32_t* count) {
        options.push_back(mode);
        const Answer a = answers.empty() ? Answer{3, 0} : answers.front();
        if (!answers.empty())
            answers.pop_front();
        *outcome = a.outcome;
        *count = a.count;
        Add(std::string(what) + " " + std::to_string(a.outcome));
        return kQelOk;
    }
    void Add(const std::string& s) { log += (log.empty() ? "" : ", ") + s; }
};

enum class Step { Find, Replace, All };

QelError RunStep(ScribonFindFlow& flow, Step step, IScribonFindHost* host, bool empty = false) {
    switch (step) {
    case Step::Find:
        return flow.FindNext(host, empty);
    case Step::Replace:
        return flow.ReplaceNext(host, empty);
    default:
        return flow.ReplaceAll(host, empty);
    }
}

} // namespace

TEST(ScribonFindFlow, QuestionsMessagesAndCountsFollowTheModelsOutcomes) {
    struct Row {
        const char* what;
        Step step;
        uint8_t foundBefore;
        std::vector<ScriptedFindHost::Answer> answers;
        std::vector<bool> yes;
        const char* log;
        uint8_t foundAfter;
    };
    const std::vector<Row> rows{
        {"a hit", Step::Find, 0, {{0, 0}}, {}, "find 0", 1},
        {"nothing at all", Step::Find, 0, {{3, 0}}, {}, "find 3, tell 45300, end, main bar", 0},
        {"nothing more after hits", Step::Find, 1, {{3, 0}}, {}, "find 3, tell 1031, end, main bar", 0},
        {"end of the document declined",
         Step::Find,
         1,
         {{2, 0}},
         {false},
         "find 2, ask 1035 no, end, main bar",
         1},
        {"end of the selection declined",
         Step::Find,
         0,
         {{1, 0}},
         {false},
         "find 1, ask 1029 no, end, main bar",
         0},
        {"continued from the start to a hit",
         Step::Find,
         1,
         {{2, 0}, {0, 0}},
         {true},
         "find 2, ask 1035 yes, find 0",
         1},
        {"continued past the selection to nothing",
         Step::Find,
         0,
         {{1, 0}, {3, 0}},
         {true},
         "find 1, ask 1029 yes, find 3, tell 45300, end, main bar",
         0},
        {"replaced", Step::Replace, 0, {{0, 0}}, {}, "replace 0", 0},
        {"replace finds nothing more",
         Step::Replace,
         0,
         {{3, 0}},
         {},
         "replace 3, tell 1031, end, main bar",
         0},
        {"replace at the end declined",
         Step::Replace,
         0,
         {{2, 0}},
         {false},
         "replace 2, ask 1035 no, end, main bar",
         0},
        {"replace all with none made", Step::All, 0, {{3, 0}}, {}, "all 3, tell 1031, end, main bar", 0},
        {"replace all made some", Step::All, 0, {{3, 4}}, {}, "all 3, count 4, end, main bar", 0},
        {"replace all declined at the end counts so far",
         Step::All,
         0,
         {{2, 3}},
         {false},
         "all 2, ask 1035 no, end, main bar, count 3",
         0},
        {"replace all continued adds the counts",
         Step::All,
         0,
         {{1, 2}, {3, 5}},
         {true},
         "all 1, ask 1029 yes, all 3, count 7, end, main bar",
         0},
    };
    for (const Row& row : rows) {
        ScriptedFindHost host;
        host.answers.assign(row.answers.begin(), row.answers.end());
        host.yes.assign(row.yes.begin(), row.yes.end());
        ScribonFindFlow flow;
        flow.foundOnce = row.foundBefore;
        EXPECT_EQ(RunStep(flow, row.step, &host), kQelOk) << row.what;
        EXPECT_EQ(host.log, row.log) << row.what;
        EXPECT_EQ(flow.foundOnce, row.foundAfter) << row.what;
        EXPECT_EQ(host.busy, 0) << row.what;
    }
}

TEST(ScribonFindFlow, AnEmptyFindTextDoesNothing) {
    for (Step step : {Step::Find, Step::Replace, Step::All}) {
        ScriptedFindHost host;
        ScribonFindFlow flow;
        EXPECT_EQ(RunStep(flow, step, &host, true), kQelOk);
        EXPECT_EQ(host.log, "");
    }
}

// A search declined at the end leaves the flag: a new search that finds nothing says "finished".
TEST(ScribonFindFlow, ANewSearchAfterADeclinedOneThatHadHitsSaysFinished) {
    ScriptedFindHost host;
    host.answers = {{0, 0}, {2, 0}, {3, 0}};
    host.yes = {false};
    ScribonFindFlow flow;
    ASSERT_EQ(flow.FindNext(&host, false), kQelOk);
    ASSERT_EQ(flow.FindNext(&host, false), kQelOk);
    ASSERT_EQ(flow.FindNext(&host, false), kQelOk);
    EXPECT_EQ(host.log, "find 0, find 2, ask 1035 no, end, main bar, find 3, tell 1031, end, main bar");
}

// The find dialog's boxes become the model's bits: 1 searches without case, 2 whole words only; find,
// replace and replace all pass the same.
TEST(ScribonFindFlow, FindReplaceAndReplaceAllPassTheSameOptions) {
    struct Row {
        uint8_t matchCase, wholeWords;
        uint32_t bits;
    };
    for (const Row& row : {Row{0, 0, 1}, Row{1, 0, 0}, Row{0, 1, 3}, Row{1, 1, 2}}) {
        EXPECT_EQ(ScribonFindOptions(row.matchCase, row.wholeWords), row.bits);
        ScriptedFindHost host;
        host.answers = {{0, 0}, {0, 0}, {3, 1}};
        ScribonFindFlow flow;
        flow.matchCase = row.matchCase;
        flow.wholeWords = row.wholeWords;
        ASSERT_EQ(flow.FindNext(&host, false), kQelOk);
        ASSERT_EQ(flow.ReplaceNext(&host, false), kQelOk);
        ASSERT_EQ(flow.ReplaceAll(&host, false), kQelOk);
        EXPECT_EQ(host.options, (std::vector<uint32_t>{row.bits, row.bits, row.bits}))
            << int(row.matchCase) << int(row.wholeWords);
    }
}

TEST(ScribonMenuRules, BookmarksListedAndThePaneLabel) {
    struct Listed {
        uint32_t index, flags;
        bool listed;
    };
    for (const Listed& row :
         {Listed{0, 0, true}, Listed{3, 1, false}, Listed{3, 2, false}, Listed{3, 4, false},
          Listed{3, 8, true}, Listed{9999, 0, true}, Listed{10000, 0, false}, Listed{70000, 0, false}})
        EXPECT_EQ(ScribonBookmarkListed(row.index, row.flags), row.listed) << row.index << " " << row.flags;
    struct Label {
        uint8_t comments, footnotes, endnotes, onTop, textBox;
        uint32_t label;
    };
    for (const Label& row : {Label{0, 0, 0, 0, 0, 968}, Label{1, 0, 0, 0, 0, 963}, Label{0, 1, 0, 0, 0, 964},
                             Label{0, 0, 1, 0, 0, 965}, Label{0, 0, 0, 1, 0, 966}, Label{0, 0, 0, 0, 1, 967},
                             Label{1, 1, 0, 0, 0, 964}, Label{1, 0, 0, 1, 1, 967}})
        EXPECT_EQ(ScribonPaneLabel(row.comments, row.footnotes, row.endnotes, row.onTop, row.textBox),
                  row.label);
}

// The clipboard takes CR LF, the exchange file CR alone; a text is read within its count even without
// a closing zero, and up to a zero within it.
// Without a document the Edit to Go To sub-menus and the File items are grey; the selection item goes;
// other pop-ups than the Menu soft key's are left alone.
// The main view runs here without the program's start-up: the test reads Scribon's table of the
// language file, as Scribon does once started.
class ScribonMenuStateTest : public ShellDialogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(WinceSetResourceProgram(kScribonClassName));
        ShellDialogTest::SetUp();
    }
    void TearDown() override {
        ShellDialogTest::TearDown();
        (void)WinceSetResourceProgram(nullptr);
    }
};

TEST_F(ScribonMenuStateTest, WithoutADocumentTheSubMenusAndFileItemsAreGrey) {
    DScribonMainView view;
    view.Attach(nullptr, mui_);
    view.mainWindow = owner_;
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = owner_;
    info.nToolBarId = kScribonMenuBar;
    info.hInstRes = mui_;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(info.hwndMB, SHCMBM_GETSUBMENU, 0, kScribonMenuPopup));
    ASSERT_NE(menu, nullptr);
    uint8_t handled = 1;
    EXPECT_EQ(view.UpdateMenus(menu, MAKELPARAM(3, 0), &handled), kQelOk);
    EXPECT_EQ(handled, 0);
    EXPECT_NE(GetMenuState(menu, 32780, MF_BYCOMMAND), UINT(-1));
    ASSERT_EQ(view.UpdateMenus(menu, MAKELPARAM(kScribonMenuPopup, 0), &handled), kQelOk);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    for (UINT position = 1; position <= 7; ++position)
        EXPECT_TRUE(GetMenuState(menu, position, MF_BYPOSITION) & MF_GRAYED) << position;
    for (UINT item : {40071u, 32776u, 40073u, 45303u, 45306u, 45364u})
        EXPECT_TRUE(GetMenuState(menu, item, MF_BYCOMMAND) & MF_GRAYED) << item;
    EXPECT_EQ(GetMenuState(menu, 32780, MF_BYCOMMAND), UINT(-1));
    // Items outside the sub-menus stay as they are.
    for (UINT item : {45268u, 40041u, 32772u})
        EXPECT_FALSE(GetMenuState(menu, item, MF_BYCOMMAND) & MF_GRAYED) << item;
    DestroyWindow(info.hwndMB);
}

// Identifiers outside the table are left to the default handling: bookmark items without a document
// (no bookmark to go to), zoom items, unknown numbers; a table row is handled even when its condition
// does not hold.
TEST_F(ScribonMenuStateTest, CommandsOutsideTheTableAreNotHandled) {
    DScribonMainView view;
    view.Attach(nullptr, mui_);
    view.mainWindow = owner_;
    struct Row {
        UINT id;
        uint8_t handled;
    };
    for (const Row& row : {Row{50000, 0}, Row{59999, 0}, Row{60000, 0}, Row{60005, 0}, Row{65000, 0},
                           Row{1, 0}, Row{40112, 1}, Row{45216, 1}, Row{32776, 1}}) {
        uint8_t handled = 7;
        EXPECT_EQ(view.OnCommand(owner_, row.id, 0, &handled), kQelOk) << row.id;
        EXPECT_EQ(handled, row.handled) << row.id;
    }
}

// The scroll-bar service over real "SCROLLBAR" controls of the main window: numbers count from 1 and
// are never given again, a destroyed bar keeps its place, numbers outside the list are refused, every
// bar runs 0 to 999 and the shared page is at most 998.
class ScribonScrollbarServiceTest : public ShellDialogTest {};

TEST_F(ScribonScrollbarServiceTest, NumbersStayTheirsAndThePageIsCapped) {
    DScribonMainView view;
    view.Attach(nullptr, mui_);
    view.mainWindow = owner_;
    const auto barOf = [&](uint32_t number) { return view.scrollbars.At(number); };
    uint32_t vertical = 0, horizontal = 0, third = 0;
    const CanvasRect down{200, 10, 12, 150}, across{10, 180, 150, 12};
    ASSERT_EQ(view.CreateScrollbar(2, &down, &vertical), kQelOk);
    ASSERT_EQ(view.CreateScrollbar(1, &across, &horizontal), kQelOk);
    EXPECT_EQ(vertical, 1u);
    EXPECT_EQ(horizontal, 2u);
    EXPECT_EQ(GetWindowLongW(barOf(1), GWL_STYLE) & SBS_VERT, DWORD(SBS_VERT));
    EXPECT_EQ(GetWindowLongW(barOf(2), GWL_STYLE) & SBS_VERT, 0u);
    CanvasRect r{};
    ASSERT_EQ(view.GetScrollbarRect(2, &r), kQelOk);
    EXPECT_TRUE(r.x == across.x && r.y == across.y && r.width == across.width && r.height == across.height)
        << r.x << "," << r.y << "," << r.width << "," << r.height;

    // A page of 999 or more is stored as 998; range and position as given.
    ASSERT_EQ(view.SetScrollbarPosition(1, 400, 5000), kQelOk);
    EXPECT_EQ(view.pageSize, 998);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(barOf(1), SB_CTL, &info));
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 999);
    EXPECT_EQ(info.nPage, 998u);

    HWND first = barOf(1);
    ASSERT_EQ(view.DestroyScrollbar(1), kQelOk);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(barOf(1), nullptr);
    ASSERT_EQ(view.CreateScrollbar(2, &down, &third), kQelOk);
    EXPECT_EQ(third, 3u) << "numbers are not given again";
    EXPECT_TRUE(view.scrollbars.InRange(3) && !view.scrollbars.InRange(4));
    // The destroyed bar's number still answers, with nothing to act on; others are refused.
    EXPECT_EQ(view.SetScrollbarPosition(1, 1, 1), kQelOk);
    for (uint32_t number : {0u, 4u, 100u}) {
        EXPECT_EQ(view.GetScrollbarRect(number, &r), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.SetScrollbarRect(number, &down), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.SetScrollbarPosition(number, 1, 1), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.RedrawScrollbar(number), generalErrIndexOutOfRange) << number;
        EXPECT_EQ(view.DestroyScrollbar(number), generalErrIndexOutOfRange) << number;
    }
    for (uint32_t number : {2u, 3u})
        EXPECT_EQ(view.DestroyScrollbar(number), kQelOk);
    view.mainWindow = nullptr;
}

// The error report over the real language file: the message by code and file type (an unlisted code
// by the words of its kind, never its number), then "ErrorOccurred" is 1 and the window is gone; a
// second error in the same run shows nothing. A code that shows nothing (the password cancelled) still
// ends the run.
class ScribonReportErrorTest : public ShellDialogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(WinceSetResourceProgram(kScribonClassName));
        ShellDialogTest::SetUp();
    }
    void TearDown() override {
        ShellStopAnswering();
        ShellDialogTest::TearDown();
        (void)WinceSetResourceProgram(nullptr);
    }
    TestDevice device_;
};

TEST_F(ScribonReportErrorTest, OneMessageThenTheRunEnds) {
    struct Row {
        QelError code;
        uint32_t type;
        const char* text; // null: no box
    } rows[] = {
        {0x07379999, 0, "The action could not be completed."},
        {wordErrNotWordDocument, 3, "Documents of this older Word version cannot be opened."},
        {wpdmErrPasswordCancelled, 2, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "no box");
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const DWORD zero = 0;
        RegSetValueExW(key, u"ErrorOccurred", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
        RegCloseKey(key);
        HWND window = IsWindow(owner_) ? owner_ : (owner_ = ShellCreateOwner());
        DScribonMainView view;
        view.Attach(nullptr, mui_);
        view.mainWindow = window;
        ShellAnswerBoxes(window, {VK_RETURN, VK_RETURN});
        view.ReportError(row.code, row.type);
        view.ReportError(0x07378888, 0);
        ShellStopAnswering();
        if (row.text) {
            ASSERT_EQ(gShellBoxesSeen.size(), 1u) << "one box, the second error silent";
            EXPECT_NE(gShellBoxesSeen[0].text.find(row.text), std::string::npos) << gShellBoxesSeen[0].text;
        } else {
            EXPECT_TRUE(gShellBoxesSeen.empty());
        }
        EXPECT_FALSE(IsWindow(window)) << "the window is gone";
        DWORD value = 0, size = 4, type = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, 0, &key), ERROR_SUCCESS);
        RegQueryValueExW(key, u"ErrorOccurred", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        EXPECT_EQ(value, 1u);
        view.mainWindow = nullptr;
    }
}

// A sub-story pane's title bar names what it shows: the pane list's title kinds through Scribon's own
// strings.
TEST_F(ScribonMenuStateTest, PaneTitlesNameTheirStories) {
    DWinMobResourceManager resources;
    resources.Attach(owner_, mui_, nullptr);
    struct Row {
        uint32_t kind;
        const char* title;
    };
    for (const Row& row : {Row{1, "Text Box"}, Row{3, "Footnotes"}, Row{4, "Endnotes"}, Row{5, "Comments"}}) {
        VString text;
        ASSERT_EQ(resources.GetString(row.kind, &text), kQelOk) << row.kind;
        const WCHAR* wide = text.GetWideText();
        EXPECT_EQ(std::u16string(wide, text.GetLength()),
                  std::u16string(row.title, row.title + strlen(row.title)))
            << row.kind;
    }
}

// The zoom list button's entries: the two fit entries show the zoom menu's texts, the others their
// percentage.
TEST_F(ScribonMenuStateTest, ZoomEntriesZeroAndOneShowTheFitTexts) {
    struct Row {
        WORD value;
        const char16_t* label;
    } rows[] = {{0, u"Fit Page"}, {1, u"Fit Width"}, {2, u"2%"},
                {75, u"75%"},     {100, u"100%"},    {65535, u"65535%"}};
    for (const Row& row : rows)
        EXPECT_EQ(ScribonZoomLabel(mui_, row.value), std::u16string(row.label)) << row.value;
    // Without the language file the fit entries stay empty rather than showing a number.
    EXPECT_EQ(ScribonZoomLabel(nullptr, 0), u"");
}

}  // namespace scribon
