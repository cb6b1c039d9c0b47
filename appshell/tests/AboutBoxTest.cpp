// The about box: caption, name, version and web site; on the handheld's screen
// the page scrolls by lines, pages, the thumb and the keys and stops exactly at
// the end of its range; on a screen tall enough for it the bar is disabled.
#include "appshell/AboutBox.h"
#include "appshell/tests/ShellDialogDriver.h"

#include "wince/Controls.h"

namespace {

// Runs the about box from a script: each test hands ShellDriveDialog a list of steps and then
// opens the box, so the steps act on it while that call is still in progress. The steps only
// collect, dumps into gShellDialogRun and scroll readings into a local vector; the expectations on
// them come after the box has closed and the timer is killed. The fixture supplies the language
// file and owner window and gives both up after each test.
class AppShellAboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
    }
    void TearDown() override {
        // The owner is still null when SetUp stopped at its assertion, since TearDown runs even
        // then.
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(AppShellAboutBoxTest, CaptionNameVersionAndWebSite) {
    struct Case {
        const char16_t* name;
        // The name follows string 880 directly, so any space between them must come from the
        // string; a null name leaves the string alone.
        std::string caption;
        std::string shownName;
    } cases[] = {
        {u"Scribon\u2122", ShellString(mui_, 880) + "Scribon\xe2\x84\xa2", "Scribon\xe2\x84\xa2"},
        {nullptr, ShellString(mui_, 880), ""},
    };
    for (const Case& c : cases) {
        UINT_PTR timer = ShellDriveDialog(owner_, {ShellDump(), ShellKey(VK_F1)});
        EXPECT_EQ(AppShellShowAboutBox(mui_, owner_, c.name), 0);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        // Fatal, because dumps[0] is read next.
        ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
        const std::string& dump = gShellDialogRun.dumps[0];
        EXPECT_NE(ShellDumpLine(dump, "Dialog text=\"" + c.caption + "\""), "") << dump;
        EXPECT_NE(ShellDumpLine(dump, "Static id=1140 text=\"" + c.shownName + "\""), "") << dump;
        EXPECT_NE(ShellDumpLine(dump, "Static id=1141 text=\"3.0032 (702)\""), "") << dump;
        EXPECT_NE(ShellDumpLine(dump, "Static id=1605 text=\"www.example.com\""), "") << dump;
        EXPECT_NE(ShellDumpLine(dump, "softkey 1 id=40005"), "") << dump;
    }
}

// Run at 240x320 (the page is taller than the screen) and again at 240x800
// (it fits).
TEST_F(AppShellAboutBoxTest, ScrollingStopsAtTheEndOfTheRange) {
    SIZE page{};
    ASSERT_TRUE(AboutBoxGetTemplateSize(mui_, &page));
    bool tall = GetSystemMetrics(SM_CYSCREEN) >= 800;
    struct Seen {
        int position;   // the bar's
        int offset;     // how far the page moved up
    };
    std::vector<Seen> seen;
    // Only the start step sets these, once the window exists; a range still at -1 fails both the
    // tall and the small screen's check.
    int range = -1, firstTop = 0;
    auto look = [&](HWND d) {
        RECT r;
        GetWindowRect(GetDlgItem(d, 1140), &r);
        // Static 1140 moves up with the page, so its distance from firstTop shows that the content
        // really moved, not just the bar.
        seen.push_back({GetScrollPos(d, SB_VERT), firstTop - r.top});
    };
    auto start = ShellDo([&](HWND d) {
        RECT window, r;
        GetWindowRect(d, &window);
        range = std::max(0, static_cast<int>(page.cy) - (window.bottom - window.top - 20));
        GetWindowRect(GetDlgItem(d, 1140), &r);
        firstTop = r.top;
    });
    auto scroll = [](int request, int thumb = 0) {
        // Request and thumb are captured by value because the step runs long after this call has
        // returned; the thumb position travels in the high word.
        return ShellDo([request, thumb](HWND d) { SendMessageW(d, WM_VSCROLL, MAKEWPARAM(request, thumb), 0); });
    };
    std::vector<ShellDialogStep> steps = {start, ShellDump()};
    for (int i = 0; i < 12; ++i) {
        steps.push_back(scroll(SB_PAGEDOWN));
        steps.push_back(ShellDo(look));
    }
    steps.push_back(scroll(SB_LINEDOWN));
    steps.push_back(ShellDo(look));
    steps.push_back(scroll(SB_THUMBTRACK, 7));
    steps.push_back(ShellDo(look));
    steps.push_back(ShellKey(VK_UP));
    steps.push_back(ShellDo(look));
    for (int i = 0; i < 25; ++i) steps.push_back(ShellKey(VK_DOWN));
    steps.push_back(ShellDo(look));
    steps.push_back(ShellKey(VK_PRIOR));
    steps.push_back(ShellDo(look));
    for (int i = 0; i < 21; ++i) steps.push_back(scroll(SB_LINEUP));
    steps.push_back(ShellDo(look));
    steps.push_back(ShellKey(VK_F1));
    UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
    EXPECT_EQ(AboutBoxRun(mui_, owner_, u"Scribon"), 0);
    KillTimer(nullptr, timer);
    ASSERT_FALSE(gShellDialogRun.stalled);
    // Twelve readings after the page steps and six after the others; the fixed indexes below
    // depend on this order.
    ASSERT_EQ(seen.size(), 18u);
    ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
    std::string dialog = ShellDumpLine(gShellDialogRun.dumps[0], "Dialog text=\"About Scribon\"");
    if (tall) {
        EXPECT_EQ(range, 0);
        EXPECT_NE(dialog.find("vscroll-disabled"), std::string::npos) << dialog;
        for (const Seen& s : seen) {
            EXPECT_EQ(s.position, 0);
            EXPECT_EQ(s.offset, 0);
        }
        return;
    }
    // Above 40 the integer divisions below give a line of at least 2 and a page of at least 4, so
    // no step is zero.
    ASSERT_GT(range, 40) << "the page is taller than the screen";
    EXPECT_EQ(dialog.find("vscroll-disabled"), std::string::npos) << dialog;
    int line = range / 20, pageStep = range / 10;
    // Page down: a tenth of the range each time, the last step cut to end exactly at the range.
    for (int i = 0; i < 12; ++i) {
        // With a range of 125 a page is 12: the tenth reading is 120, the eleventh is cut from 132
        // to 125, and the twelfth stays there.
        int want = std::min(range, pageStep * (i + 1));
        EXPECT_EQ(seen[i].position, want) << "page " << i;
        EXPECT_EQ(seen[i].offset, want) << "page " << i;
    }
    EXPECT_EQ(seen[12].position, range) << "a line more does nothing at the end";
    EXPECT_EQ(seen[13].position, 7) << "the thumb";
    EXPECT_EQ(seen[13].offset, 7);
    EXPECT_EQ(seen[14].position, std::max(0, 7 - line)) << "up by a line, never above the top";
    // For a range of 125 a line is 6: from 7 up to 1, then 25 lines down would reach 151 and stop
    // at 125; a page up gives 113, and 21 lines up end at 0.
    EXPECT_EQ(seen[15].position, std::min(range, seen[14].position + 25 * line));
    EXPECT_EQ(seen[16].position, std::max(0, seen[15].position - pageStep));
    EXPECT_EQ(seen[17].position, 0);
    EXPECT_EQ(seen[17].offset, 0);
}

} // namespace
