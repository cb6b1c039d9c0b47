// The options dialog: accepting without a change writes nothing and says
// nothing; unchecking one kind unregisters that kind only and says so; a
// missing new-document format becomes 1; the page scrolls a focused control
// into view and by its bar and keys, and on a tall screen its bar is disabled.
#include "appshell/AppShell.h"
#include "appshell/AppShellAssociations.h"
#include "appshell/AppShellOptionsDialog.h"
#include "appshell/AppShellSettings.h"
#include "appshell/tests/ShellDialogDriver.h"

#include "wince/Controls.h"

namespace {

// Opens the real options dialog, works it with scripted steps, and judges it by its end code, the
// message boxes the driver noted and the registry. A test puts registrations and a stored format
// in place, then calls Run, which arms a timer that plays the steps while the dialog blocks. Look
// and InPlace write the check boxes and the registered kinds as six digits in the same order, so
// their results can be compared. The device, language module and owner window are made anew for
// each test.
class AppShellOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
        AppShellGetAssociationFolder(folder_);
    }
    // IsWindow also covers a SetUp that stopped before the owner was made. The queue is emptied
    // before FreeLibrary, so messages left by closed windows are handled while the module is still
    // loaded.
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    UINT Run(std::vector<ShellDialogStep> steps) {
        // The timer has to be armed before the dialog opens, because the next call returns only
        // once the dialog has ended.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        UINT end = AppShellRunOptionsDialog(mui_, owner_);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        return end;
    }
    std::string Registry() {
        std::string text;
        ReadHostFile(device_.HostPath("/Windows/Registry.txt"), text);
        return text;
    }
    // Which kinds are in place for the running program, in the boxes' order.
    std::string InPlace() {
        BYTE word = 0, text = 0, sheet = 0, slides = 0, pdf = 0, zip = 0;
        // One call fills both the word and the text digit, so six digits come from five calls.
        // With everything but the sheet kind registered the result is 110111.
        EXPECT_EQ(AppShellVerifyScribonAssociations(nullptr, nullptr, true, true, &word, &text), 0u);
        EXPECT_EQ(AppShellVerifyTallionAssociations(nullptr, nullptr, &sheet), 0u);
        EXPECT_EQ(AppShellVerifyVistrelAssociations(nullptr, nullptr, &slides), 0u);
        EXPECT_EQ(AppShellVerifyFolianAssociations(nullptr, nullptr, &pdf), 0u);
        EXPECT_EQ(AppShellVerifyBundrelAssociations(nullptr, nullptr, &zip), 0u);
        std::string out;
        for (BYTE b : {word, text, sheet, slides, pdf, zip}) out += b ? '1' : '0';
        return out;
    }
    // The step keeps the pointer and runs later, inside Run, so the string must live until Run
    // returns.
    static ShellDialogStep Look(std::string* boxes) {
        return ShellDo([boxes](HWND d) {
            boxes->clear();
            // Id 1761 comes second because the digits follow InPlace and not the numbers of the
            // controls; 1758 is the third digit, the sheet kind.
            for (int id : {1757, 1761, 1758, 1759, 1760, 1762}) *boxes += IsDlgButtonChecked(d, id) ? '1' : '0';
        });
    }
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
    WCHAR folder_[kAppShellFolderChars] = {0};
};

TEST_F(AppShellOptionsTest, AcceptingWithoutAChangeWritesNothingAndSaysNothing) {
    ASSERT_EQ(AppShellRegisterScribonTypes(folder_), 0u);
    ASSERT_EQ(AppShellRegisterFolianTypes(folder_), 0u);
    ShellSetDword(HKEY_CURRENT_USER, kAppShellSuiteKey, u"NewFileFormat", 2);
    // The programs' start-up has read every handler flag (which makes the keys).
    BYTE a, b;
    ASSERT_EQ(AppShellCheckScribonDefaultHandler(nullptr, nullptr, &a, &b), 0u);
    for (auto check : {AppShellCheckTallionDefaultHandler, AppShellCheckVistrelDefaultHandler,
                       AppShellCheckFolianDefaultHandler, AppShellCheckBundrelDefaultHandler})
        ASSERT_EQ(check(nullptr, nullptr, &a), 0u);
    // The snapshot comes after the flags were read. Taken earlier, it would lack the keys that
    // reading makes, and the comparison would fail although no setting had changed.
    std::string before = Registry();
    std::string boxes, format;
    UINT end = Run({Look(&boxes), ShellDo([&format](HWND d) {
                        // The list counts from 0 and the stored format from 1, so the stored 2 is
                        // expected as index 1.
                        format = std::to_string(SendDlgItemMessageW(d, 1766, CB_GETCURSEL, 0, 0));
                    }),
                    ShellKey(VK_F1)});
    EXPECT_EQ(end, 40005u);
    EXPECT_EQ(boxes, "100010");
    EXPECT_EQ(format, "1") << "the Open XML formats";
    EXPECT_TRUE(gShellDialogRun.boxes.empty());
    std::string after = Registry();
    EXPECT_TRUE(after == before) << "the registry file is byte for byte the same\n" << before << "----\n" << after;
    // Cancel after changes changes nothing either.
    end = Run({ShellDo([](HWND d) {
                   // Each of the three edits departs from the state the dialog opened with (1757
                   // checked, 1762 unchecked, index 1), so a write on cancel would show in the
                   // registry text.
                   CheckDlgButton(d, 1757, BST_UNCHECKED);
                   CheckDlgButton(d, 1762, BST_CHECKED);
                   SendDlgItemMessageW(d, 1766, CB_SETCURSEL, 0, 0);
               }),
               ShellKey(VK_F2)});
    EXPECT_EQ(end, 40007u);
    EXPECT_TRUE(Registry() == before);
}

TEST_F(AppShellOptionsTest, UncheckingWorkbooksUnregistersTallionsTypesOnly) {
    ShellSetDword(HKEY_CURRENT_USER, kAppShellSuiteKey, u"NewFileFormat", 1);
    for (auto reg : {AppShellRegisterScribonTypes, AppShellRegisterTextType, AppShellRegisterTallionTypes,
                     AppShellRegisterVistrelTypes, AppShellRegisterFolianTypes, AppShellRegisterBundrelTypes})
        ASSERT_EQ(reg(folder_), 0u);
    ASSERT_EQ(InPlace(), "111111");
    std::string boxes;
    UINT end = Run({Look(&boxes), ShellDo([](HWND d) { CheckDlgButton(d, 1758, BST_UNCHECKED); }), ShellKey(VK_F1),
                    ShellAnswerBox(VK_RETURN)});
    EXPECT_EQ(end, 40005u);
    EXPECT_EQ(boxes, "111111");
    ASSERT_EQ(gShellDialogRun.boxes.size(), 1u);
    EXPECT_EQ(gShellDialogRun.boxes[0].caption, ShellString(mui_, 652));
    EXPECT_EQ(gShellDialogRun.boxes[0].text, ShellString(mui_, 651));
    EXPECT_EQ(InPlace(), "110111");
    BYTE flag = 9;
    EXPECT_EQ(AppShellReadFlagValue(kAppShellTallionKey, u"AppIsDefFileHandler", &flag), 0u);
    EXPECT_EQ(flag, 0);

    // Checking it again registers it again, and the format changes alone.
    end = Run({Look(&boxes), ShellDo([](HWND d) {
                   CheckDlgButton(d, 1758, BST_CHECKED);
                   SendDlgItemMessageW(d, 1766, CB_SETCURSEL, 1, 0);
               }),
               ShellKey(VK_F1), ShellAnswerBox(VK_RETURN)});
    EXPECT_EQ(boxes, "110111");
    EXPECT_EQ(InPlace(), "111111");
    DWORD format = 0;
    EXPECT_EQ(AppShellGetNewFileFormat(&format), 0u);
    EXPECT_EQ(format, 2u);
}

TEST_F(AppShellOptionsTest, AMissingOrStrangeFormatBecomesOne) {
    struct Case {
        const char* what;
        bool suiteKey;
        DWORD stored; // 0: none stored
        DWORD after;  // 0: still none
        LRESULT selected;
    } cases[] = {
        {"no value", true, 0, 1, 0},
        {"a strange value", true, 7, 1, 0},
        {"the Open XML formats", true, 2, 2, 1},
    };
    for (const Case& c : cases) {
        TestDevice device;
        // Another value makes the suite's key exist, so the first case tests a missing value and
        // not a missing key.
        if (c.suiteKey) ShellSetDword(HKEY_CURRENT_USER, kAppShellSuiteKey, u"BTA", 0);
        if (c.stored) ShellSetDword(HKEY_CURRENT_USER, kAppShellSuiteKey, u"NewFileFormat", c.stored);
        // -7 is neither an index nor CB_ERR (-1), so a step that did not run cannot pass for a
        // selection.
        LRESULT selected = -7;
        // The run ends with F2, so the 1 expected for a missing value or a stored 7 must not
        // depend on accepting the dialog.
        EXPECT_EQ(Run({ShellDo([&selected](HWND d) { selected = SendDlgItemMessageW(d, 1766, CB_GETCURSEL, 0, 0); }),
                       ShellKey(VK_F2)}),
                  40007u);
        EXPECT_EQ(selected, c.selected) << c.what;
        DWORD format = 0;
        DWORD status = AppShellGetNewFileFormat(&format);
        if (c.after) {
            EXPECT_EQ(status, 0u) << c.what;
            EXPECT_EQ(format, c.after) << c.what;
        } else {
            EXPECT_NE(status, 0u) << c.what;
        }
    }
}

// Run at 240x320 (the page is taller than the screen) and again at 240x800.
TEST_F(AppShellOptionsTest, ThePageScrollsTheFocusedControlIntoView) {
    bool tall = GetSystemMetrics(SM_CYSCREEN) >= 800;
    std::vector<int> positions;
    std::vector<bool> lastInView;
    auto look = ShellDo([&](HWND d) {
        // Each look adds one entry to both vectors, so the order of the looks fixes the indexes
        // checked at the end: 0 is the untouched dialog, 1 follows the six Tabs, 7 the thumb
        // message.
        positions.push_back(GetScrollPos(d, SB_VERT));
        RECT c, w;
        GetWindowRect(GetDlgItem(d, 1762), &c);
        GetWindowRect(d, &w);
        lastInView.push_back(c.top >= w.top && c.bottom <= w.bottom);
    });
    // These keys are sent to the dialog window itself. The list has the focus by then and would
    // take an arrow as a change of its selection, not as a scroll.
    auto key = [](UINT vk) { return ShellDo([vk](HWND d) { SendMessageW(d, WM_KEYDOWN, vk, 0); }); };
    std::vector<ShellDialogStep> steps = {ShellDump(), look};
    // The list has the focus at first, so six Tabs walk through the six boxes and end on 1762; a
    // seventh goes round to the list.
    for (int i = 0; i < 6; ++i) steps.push_back(ShellKey(VK_TAB));
    steps.push_back(look); // the last box has the focus
    steps.push_back(ShellKey(VK_TAB));
    steps.push_back(look); // back to the list at the top
    steps.push_back(key(VK_NEXT));
    steps.push_back(look);
    steps.push_back(key(VK_UP));
    steps.push_back(look);
    steps.push_back(key(VK_PRIOR));
    steps.push_back(look);
    steps.push_back(key(VK_DOWN));
    steps.push_back(look);
    steps.push_back(ShellDo([](HWND d) { SendMessageW(d, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 11), 0); }));
    steps.push_back(look);
    steps.push_back(ShellKey(VK_F2));
    EXPECT_EQ(Run(std::move(steps)), 40007u);
    ASSERT_EQ(positions.size(), 8u);
    ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
    std::string dialog = ShellDumpLine(gShellDialogRun.dumps[0], "Dialog text=\"Options\"");
    if (tall) {
        EXPECT_NE(dialog.find("vscroll-disabled"), std::string::npos) << dialog;
        EXPECT_EQ(positions, std::vector<int>(8, 0));
        for (bool b : lastInView) EXPECT_TRUE(b);
        return;
    }
    EXPECT_EQ(dialog.find("vscroll-disabled"), std::string::npos) << dialog;
    SIZE page{};
    ASSERT_TRUE(OptionsDialogGetTemplateSize(mui_, &page));
    RECT window{};
    // The visible height is the dialog's less 80 pixels: the range is what is left of the page.
    std::string rect = dialog.substr(dialog.find("rect=") + 5);
    int top = 0, bottom = 0, l = 0, r = 0;
    ASSERT_EQ(sscanf(rect.c_str(), "%d,%d,%d,%d", &l, &top, &r, &bottom), 4);
    (void)window;
    // For example, a page 300 high in a dialog reaching from 26 to 320 gives 300 - (294 - 80) =
    // 86, and a line of 86 / 20 = 4.
    int range = static_cast<int>(page.cy) - (bottom - top - 80);
    // A range above 20 keeps the line at 1 or more; with a line of 0 the arrow key checks would
    // pass without any scrolling. It also puts the thumb position 11 inside the range.
    ASSERT_GT(range, 20);
    int line = range / 20;
    EXPECT_FALSE(lastInView[0]) << "the last box starts below the screen";
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], range) << "focus on the last box scrolls to the bottom";
    EXPECT_TRUE(lastInView[1]);
    EXPECT_EQ(positions[2], 0) << "focus on the list scrolls to the top";
    EXPECT_EQ(positions[3], range);
    EXPECT_EQ(positions[4], range - line);
    EXPECT_EQ(positions[5], 0);
    EXPECT_EQ(positions[6], line);
    EXPECT_EQ(positions[7], 11);
}

} // namespace
