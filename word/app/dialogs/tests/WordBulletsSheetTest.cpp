// The bullets and numbering sheet: which cell each gallery offers and applies, the document's lists
// with the one in force preselected, the restart and continue choice, the preview faces, and a sheet
// cancelled on any page leaving nothing behind.
#include "word/app/dialogs/DBulletsPropertySheet.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

#include "platformlib/fonts/FontSubstitution.h"

namespace scribon {

namespace {

// Each test scripts what a user does in the sheet and compares what a fake controller recorded.
// Run creates the sheet and starts a timer-driven script, then opens the sheet, which holds
// control until a scripted command closes it. Look and PickCell build the steps that read or
// change the page showing. What the sheet offers comes from controller_, so a test sets lists and
// failures there before calling Run. Those settings last from one Run to the next within a test,
// while the recorded calls are emptied at the start of a Run.
class WordBulletsSheetTest : public ShellDialogTest {
protected:
    struct Outcome {
        // Neither starting value is one a test here expects, so a result or error word that the
        // sheet leaves unwritten shows up as a mismatch.
        INT_PTR result = -1;
        QelError error = 0x12345678;
        std::vector<std::string> applied;
    };
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        // Tests that loop over cases call Run several times on one controller, and each outcome
        // must hold its own calls only.
        controller_.calls.clear();
        auto* sheet = new DBulletsPropertySheet;
        // The script has to be armed before the sheet opens, because the sheet's Run returns only
        // once the sheet has closed.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(sheet->Run(&controller_, owner_, mui_, &o.error, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete sheet;
        // A prefix match at position 0 keeps the apply calls and drops whatever else the fake
        // recorded, so the expected lists stay short.
        for (const std::string& c : controller_.calls)
            if (c.rfind("ApplyListFormat", 0) == 0)
                o.applied.push_back(c);
        // These checks follow the delete, so anything the sheet releases in its destructor is
        // counted too.
        EXPECT_TRUE(controller_.managerDeleted);
        EXPECT_EQ(FakeListFormat::live, 0) << "every list format handed out is released";
        return o;
    }
    // What the page showing offers: its index, each row's entries and selection, the choice boxes.
    struct Seen {
        std::vector<int> counts, selections;
        bool choiceShown = false, continueChecked = false;
    };
    // The step keeps the bare pointer and writes through it while the sheet is up, so the Seen
    // object must outlive the Run call.
    ShellDialogStep Look(Seen* seen) {
        return ShellDo([seen](HWND sheet) {
            HWND page = WordPage(sheet);
            seen->counts.clear();
            seen->selections.clear();
            // The ids cover the rows of several pages. GetDlgItem gives null for a row the current
            // page lacks, so the vectors hold just that page's rows, in this order: two entries
            // for a page of two rows, one for the document's lists.
            for (int id : {1149, 45340, 45348, 45349, 45350, 45351, 45352})
                if (HWND row = GetDlgItem(page, id)) {
                    seen->counts.push_back(static_cast<int>(SendMessageW(row, LB_GETCOUNT, 0, 0)));
                    seen->selections.push_back(static_cast<int>(SendMessageW(row, LB_GETCURSEL, 0, 0)));
                }
            seen->choiceShown = WordVisible(page, 1160);
            seen->continueChecked = WordChecked(page, 1160);
        });
    }
    // The user moves to a row (its focus notification) and picks a cell of it.
    static ShellDialogStep PickCell(int row, int index) {
        // Row and index are captured by value because the step plays after PickCell has returned.
        return ShellDo([row, index](HWND sheet) {
            HWND page = WordPage(sheet);
            HWND list = GetDlgItem(page, row);
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(row, LBN_SETFOCUS), reinterpret_cast<LPARAM>(list));
            SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
            // LB_SETCURSEL sends no notification to the parent, so the page would not learn of the
            // new cell without this message.
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(row, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        });
    }
    FakeDialogController controller_;
};

// In the expected selections, 0 is the None cell of the first row and -1 is LB_ERR, meaning the
// second row has nothing selected.
TEST_F(WordBulletsSheetTest, ADocumentWithoutListsOpensOnNoneAndAcceptingRemovesLists) {
    Seen seen;
    std::vector<std::string> tabs;
    auto readTabs = ShellDo([&](HWND sheet) {
        HWND tab = GetDlgItem(WordPage(sheet), 45339);
        const LRESULT n = SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            WCHAR text[32] = {};
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 32;
            SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            tabs.push_back(ShellNarrow(text));
        }
    });
    Outcome o = Run({Look(&seen), readTabs, WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(tabs, (std::vector<std::string>{"Bulleted", "Numbered", "Outline", "Lists"}));
    EXPECT_EQ(seen.counts, (std::vector<int>{3, 3})) << "None and two presets a row";
    EXPECT_EQ(seen.selections, (std::vector<int>{0, -1}));
    EXPECT_FALSE(seen.choiceShown);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.error, kQelOk);
    EXPECT_EQ(o.applied, std::vector<std::string>{"ApplyListFormat none 0"});
}

// A row has three cells and the page's first cell is None, so preset = 3 * row + index - 1. Index
// 2 in the second bullet row is cell 5, preset 4; index 0 in the second outline row is cell 3,
// preset 2.
TEST_F(WordBulletsSheetTest, EachCellAppliesItsPreset) {
    struct Case {
        int page, row, index;
        std::string want;
    } cases[] = {
        {0, 1149, 1, "ApplyListFormat bullet 0 0"},
        {0, 45340, 2, "ApplyListFormat bullet 4 0"},
        // The second cell of page 2's second row is cell 4: numbered preset 3.
        {1, 45349, 1, "ApplyListFormat numbered 3 0"},
        {2, 45350, 2, "ApplyListFormat outline 1 0"},
        {2, 45351, 0, "ApplyListFormat outline 2 0"},
    };
    for (const Case& c : cases) {
        Outcome o = Run({WordGoToPage(c.page), PickCell(c.row, c.index), WordPageCommand(kWordCommandOk)});
        EXPECT_EQ(o.result, 1) << c.want;
        EXPECT_EQ(o.applied, std::vector<std::string>{c.want});
    }
}

// Three document lists give four entries, because one entry stands ahead of them; "document 1" is
// therefore found at index 2. The last digit of the applied call is 1 to continue the list and 0
// to restart it.
TEST_F(WordBulletsSheetTest, TheDocumentsListsOpenWithTheListInForce) {
    controller_.documentLists = {"document 0", "document 1", "document 2"};
    controller_.listInForce = "document 1";
    struct Case {
        uint8_t continues;
        bool restart; // the user ticks restart
        std::string want;
    } cases[] = {
        {1, false, "ApplyListFormat document 1 1"},
        {0, false, "ApplyListFormat document 1 0"},
        {1, true, "ApplyListFormat document 1 0"},
    };
    for (const Case& c : cases) {
        controller_.selectionContinues = c.continues;
        Seen seen;
        // Look comes first so that it reads the choice as the sheet opened, before a click on
        // restart can change it.
        std::vector<ShellDialogStep> steps{Look(&seen)};
        if (c.restart)
            steps.push_back(WordClick(1159));
        steps.push_back(WordPageCommand(kWordCommandOk));
        Outcome o = Run(std::move(steps));
        EXPECT_EQ(seen.counts, std::vector<int>{4}) << "the sheet opens on the document's lists";
        EXPECT_EQ(seen.selections, std::vector<int>{2});
        EXPECT_TRUE(seen.choiceShown);
        EXPECT_EQ(seen.continueChecked, c.continues != 0);
        EXPECT_EQ(o.applied, std::vector<std::string>{c.want});
    }
}

// The loop covers the four tabs, and the one document list gives the last page something to show.
// The sheet answers 2 for a cancel and 1 for an accepted choice.
TEST_F(WordBulletsSheetTest, CancelOnAnyPageAppliesNothingAndReleasesEverything) {
    controller_.documentLists = {"document 0"};
    for (int page = 0; page < 4; ++page) {
        Outcome o = Run({WordGoToPage(page), WordPageCommand(IDCANCEL)});
        EXPECT_EQ(o.result, 2) << page;
        EXPECT_EQ(o.applied, std::vector<std::string>{}) << page;
    }
}

// Run itself still answers kQelOk in these cases; the failure travels through the error word given
// to it.
TEST_F(WordBulletsSheetTest, FailuresReachTheCallerAndDrawingSurvivesThem) {
    controller_.failures["CreateListManager"] = generalErrMemoryError;
    Outcome o = Run({WordPageCommand(kWordCommandCancel)});
    EXPECT_EQ(o.error, generalErrMemoryError);
    // The manager has to be created again, or the next run would never reach the gallery entries.
    controller_.failures.clear();

    // Entries the manager cannot hand out: the filling stops there and the cells paint without text.
    controller_.galleryFailure = wordErrCorruptData;
    // Both pages are visited so that cells whose entries are missing get shown before the cancel.
    o = Run({WordGoToPage(1), WordGoToPage(3), WordPageCommand(kWordCommandCancel)});
    EXPECT_EQ(o.error, wordErrCorruptData);
    EXPECT_EQ(o.result, 2);

    controller_.galleryFailure = kQelOk;
    // The fake matches a failure by the full text of the call, here the one made by accepting the
    // preselected None cell.
    controller_.failures["ApplyListFormat none 0"] = wordErrCorruptData;
    o = Run({WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(o.error, wordErrCorruptData);
}

TEST_F(WordBulletsSheetTest, PreviewsDrawEachLinesTextRule) {
    // Cell 1 of the first row, not selected: three rules in the window text colour, 16 pixels apart,
    // ending 3 pixels inside the cell; the selected None cell is painted in the highlight colour.
    std::vector<std::string> rules;
    ShellRgb none{};
    Run({ShellDo([&](HWND sheet) {
             HWND row = GetDlgItem(WordPage(sheet), 1149);
             // Pending painting is flushed first, since the colours are read from the screen
             // itself.
             UpdateWindow(row);
             RECT client;
             GetClientRect(row, &client);
             // Three cells share the row, so cell 1 runs from width to 2 * width. The sample at 2
             // * width - 6 lies 6 pixels inside its right edge, on the rule's last stretch, at
             // heights 17, 33 and 49.
             const int width = client.right / 3;
             for (int line = 0; line < 3; ++line) {
                 POINT at{2 * width - 6, 3 + 16 * line + 14};
                 ClientToScreen(row, &at);
                 rules.push_back(ShellRgbText(ShellScreenRgb(at.x, at.y)));
             }
             // This point falls in cell 0, near its top left corner, where the selection colour
             // shows.
             POINT corner{2, 2};
             ClientToScreen(row, &corner);
             none = ShellScreenRgb(corner.x, corner.y);
         }),
         WordPageCommand(kWordCommandCancel)});
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT), highlight = GetSysColor(COLOR_HIGHLIGHT);
    std::string want = ShellRgbText({GetRValue(text), GetGValue(text), GetBValue(text)});
    EXPECT_EQ(rules, (std::vector<std::string>{want, want, want}));
    EXPECT_TRUE(ShellNear(none, {GetRValue(highlight), GetGValue(highlight), GetBValue(highlight)}))
        << ShellRgbText(none);
}

// The mapping needs no open sheet. A font without an entry of its own, an empty name and a null
// pointer all fall back to the same face, so the painter can pass on whatever the level holds.
TEST(WordBulletsPreview, LevelFontsAreDrawnInTheSuitesFaces) {
    struct Case {
        const char16_t* font;
        std::u16string want;
    } cases[] = {
        {u"Wingdings", kPrivateDingbatFace}, {u"Wingdings 2", kPrivateDingbatFace}, {u"Symbol", u"Symbol MT"},
        {u"Courier New", u"Cumberland AMT"}, {u"Arial", u"Thorndale AMT"},          {u"", u"Thorndale AMT"},
        {nullptr, u"Thorndale AMT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(DBulletsPropertySheet::PreviewFace(c.font)), c.want)
            << (c.font ? ShellNarrow(c.font) : "null");
}

} // namespace

}  // namespace scribon
