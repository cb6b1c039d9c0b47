// The bookmark manager, the bookmark name dialog, the hyperlink dialog and the find dialog: what
// they list and show, what each command does to the document's bookmarks and the caller's strings,
// the names and addresses refused, and the Back key.
#include "word/app/dialogs/DBookmarkDialogs.h"
#include "word/app/dialogs/DFindDialog.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

#include "wince/ControlsInternal.h"
#include "wince/Menu.h"

namespace scribon {

namespace {

// Drives four dialogs through scripted steps and checks the outcome against a fake controller.
// Each fixture's Run creates the dialog, gives it the controller and the caller's variables,
// starts the step driver and then enters the modal Run, which returns once a step has ended the
// dialog; the results are gathered in an Outcome. The script must therefore finish with a step
// that closes the dialog. Steps act on the live window, so what they read is kept in variables
// outside them. The controller belongs to the fixture and keeps its bookmarks and failures between
// runs within a test.
std::u16string Text(const VString& s) {
    return FakeDialogController::Text(&s);
}

// ASSERT_EQ leaves with a bare return, so the helper must be void, and a failure ends the helper
// but not the test that called it.
void SetText(VString* s, const std::u16string& text) {
    if (text.empty())
        s->Clear();
    else
        ASSERT_EQ(s->SetWide(text.c_str(), static_cast<uint32_t>(text.size()), kVStringUtf16LE), kQelOk);
}

// A step on a dialog over the dialog under test (the nested name dialog): the driver counts it as a box.
ShellDialogStep OnNested(std::function<void(HWND)> act) {
    return {ShellDialogStep::OnBox, std::move(act)};
}

class WordBookmarkListTest : public ShellDialogTest {
protected:
    void SetUp() override {
        ShellDialogTest::SetUp();
        ResetBookmarks();
    }
    // Mixes three names the manager leaves out with three it lists, so rows and stored indexes
    // differ: rows 0, 1 and 2 are bookmarks 1, 3 and 5.
    void ResetBookmarks() {
        controller_.bookmarks = {{u"_Toc1", kBookmarkHidden},    {u"Alpha", 0},
                                 {u"", kBookmarkEmptyName},      {u"Beta", 0},
                                 {u"Gone", kBookmarkOutOfRange}, {u"Gamma", 0}};
    }
    struct Outcome {
        INT_PTR result = -1;
        std::vector<std::string> listed; // as the last read step saw them
        std::string selected;
        std::vector<std::string> boxes;
    };
    // calls and listed_ are cleared first so the outcome shows this run alone; the controller's
    // bookmarks stay, so one run can build on the last.
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        controller_.calls.clear();
        listed_.clear();
        QelError error = 0;
        auto* dialog = new DBookmarkListDialog;
        EXPECT_EQ(dialog->Init(&controller_, mui_, &error, 0), kQelOk);
        // Started before Run, which blocks until the dialog ends; the timer has no window and must
        // be killed by hand afterwards.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(dialog->Run(owner_, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete dialog;
        o.listed = listed_;
        o.selected = selected_;
        o.boxes = WordBoxesSeen();
        return o;
    }
    ShellDialogStep ReadList() {
        return ShellDo([this](HWND d) {
            listed_ = WordListEntries(d, 1745);
            selected_ = WordListSelection(d, 1745);
        });
    }
    // LB_SETCURSEL sends the dialog no selection notice, so the command that follows has to work
    // from the list's own selection.
    static ShellDialogStep Choose(int index) {
        return ShellDo(
            [index](HWND d) { SendDlgItemMessageW(d, 1745, LB_SETCURSEL, static_cast<WPARAM>(index), 0); });
    }
    FakeDialogController controller_;
    std::vector<std::string> listed_;
    std::string selected_;
};

TEST_F(WordBookmarkListTest, ListsTheVisibleBookmarksAndEndsWithDoneOrBack) {
    Outcome o = Run({ReadList(), WordCommand(kBookmarkDone)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.listed, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(o.selected, "Alpha");
    o = Run({WordCommand(kWordCommandCancel)});
    EXPECT_EQ(o.result, 2);
    o = Run({ShellKey(VK_TBACK)});
    EXPECT_EQ(o.result, 2) << "Back ends the manager";
}

TEST_F(WordBookmarkListTest, DeletingTakesTheBookmarkStoredWithTheEntry) {
    // The second listed entry is the bookmark stored fourth.
    Outcome o = Run({Choose(1), WordCommand(kBookmarkDelete), ReadList(), WordCommand(kBookmarkDone)});
    EXPECT_EQ(controller_.calls, std::vector<std::string>{"DeleteBookmark 3"});
    EXPECT_EQ(o.listed, (std::vector<std::string>{"Alpha", "Gamma"}));

    // A delete the model refuses leaves the list as it was.
    controller_.failures["DeleteBookmark 1"] = wordErrCorruptData;
    // Beta's removal moved only the entries behind it, so Alpha is still index 1 and row 0 hits
    // the failure set above.
    o = Run({Choose(0), WordCommand(kBookmarkDelete), ReadList(), WordCommand(kBookmarkDone)});
    EXPECT_EQ(o.listed, (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(o.selected, "Alpha");
}

// Alpha is stored at 1. Renaming it to Gamma drops the bookmark at 5, so the list shrinks to
// "Gamma", "Beta", with the renamed entry in Alpha's old place.
TEST_F(WordBookmarkListTest, RenamingAsksBeforeReplacingAnotherBookmark) {
    const std::string replace = WordBoxText(mui_, 1039, 1038);
    struct Case {
        const char* what;
        std::u16string name;
        int answer; // 0: no question expected
        bool accept;
        std::vector<std::string> calls;
        std::vector<std::string> listed;
    } cases[] = {
        {"a new name", u"Delta", 0, true, {"RenameBookmark 1"}, {"Delta", "Beta", "Gamma"}},
        {"onto an existing name, yes", u"Gamma", IDYES, true, {"RenameBookmark 1"}, {"Gamma", "Beta"}},
        {"onto an existing name, no", u"Gamma", IDNO, false, {}, {"Alpha", "Beta", "Gamma"}},
        {"cancelled", u"Delta", 0, false, {}, {"Alpha", "Beta", "Gamma"}},
    };
    for (const Case& c : cases) {
        ResetBookmarks();
        std::string shown;
        std::vector<ShellDialogStep> steps{
            Choose(0), WordCommand(kBookmarkRename), OnNested([&, c](HWND box) {
                shown = WordControlText(box, 1744);
                SetDlgItemTextW(box, 1744, c.name.c_str());
                // OK is pressed in the first three cases, even when the question is then answered
                // No; only the last case cancels at once. Posting lets this step return before the
                // question opens.
                PostMessageW(box, WM_COMMAND, c.answer || c.accept ? kWordCommandOk : kWordCommandCancel, 0);
            })};
        if (c.answer)
            steps.push_back(WordAnswerBox(c.answer));
        // No returns to the name dialog, which must be cancelled before the list can be read.
        if (c.answer && !c.accept)
            steps.push_back(OnNested([](HWND box) { PostMessageW(box, WM_COMMAND, kWordCommandCancel, 0); }));
        steps.push_back(ReadList());
        steps.push_back(WordCommand(kBookmarkDone));
        Outcome o = Run(std::move(steps));
        EXPECT_EQ(shown, "Alpha") << c.what;
        EXPECT_EQ(o.boxes, c.answer ? std::vector<std::string>{replace} : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(controller_.calls, c.calls) << c.what;
        EXPECT_EQ(o.listed, c.listed) << c.what;
    }
}

class WordBookmarkNameTest : public ShellDialogTest {
protected:
    struct Outcome {
        INT_PTR result = -1;
        // A marker that no tested insertion gives, so an untouched error can be told from kQelOk.
        QelError error = 0x12345678;
        std::vector<std::string> boxes;
        int beeps = 0;
    };
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        controller_.calls.clear();
        VString name;
        // The beep counter runs on across dialogs, so the count before is taken off at the end.
        int beeps = WinceMessageBeepCount();
        auto* dialog = new DBookmarkNameDialog;
        EXPECT_EQ(dialog->Init(&controller_, mui_, &o.error, 1, &name), kQelOk);
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(dialog->Run(owner_, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete dialog;
        o.boxes = WordBoxesSeen();
        o.beeps = WinceMessageBeepCount() - beeps;
        return o;
    }
    FakeDialogController controller_;
};

TEST_F(WordBookmarkNameTest, NamesAreCheckedBeforeTheBookmarkIsInserted) {
    controller_.bookmarks = {{u"Alpha", 0}};
    const std::string invalid = WordBoxText(mui_, 1037, 1036), replace = WordBoxText(mui_, 1039, 1038);
    const std::u16string forty(40, u'n');
    struct Case {
        const char* what;
        std::u16string name;
        int answer;
        std::vector<std::string> boxes;
        int beeps;
        INT_PTR result;
    } cases[] = {
        {"a new name", u"Chapter1", 0, {}, 0, 1},
        {"forty characters", forty, 0, {}, 0, 1},
        {"empty", u"", 0, {}, 1, 2},
        {"not a name", u"two words", IDOK, {invalid}, 0, 2},
        {"an existing name, yes", u"Alpha", IDYES, {replace}, 0, 1},
        {"an existing name, no", u"Alpha", IDNO, {replace}, 0, 2},
    };
    // The bookmarks are not reset between cases. Names added on the way are not tried again, and
    // "Alpha" is there from the start, so the order does not change a result.
    for (const Case& c : cases) {
        std::vector<ShellDialogStep> steps{ShellDo([c](HWND d) {
            SetDlgItemTextW(d, 1744, c.name.c_str());
            PostMessageW(d, WM_COMMAND, kWordCommandOk, 0);
        })};
        if (c.answer)
            steps.push_back(WordAnswerBox(c.answer));
        // A refused name leaves the dialog open, so it has to be cancelled, which gives the 2.
        if (c.result == 2)
            steps.push_back(WordCommand(kWordCommandCancel));
        Outcome o = Run(std::move(steps));
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.boxes, c.boxes) << c.what;
        EXPECT_EQ(o.beeps, c.beeps) << c.what;
        EXPECT_EQ(controller_.calls,
                  c.result == 1 ? std::vector<std::string>{"InsertBookmark"} : std::vector<std::string>{})
            << c.what;
        // The error is written only when an insertion was tried; a cancelled dialog leaves the
        // marker.
        EXPECT_EQ(o.error, c.result == 1 ? kQelOk : 0x12345678u) << c.what;
    }
}

TEST_F(WordBookmarkNameTest, TheFieldTakesFortyCharactersAndBackDeletes) {
    std::string typed, afterBack;
    // The text is typed because an edit control's limit holds back typed characters but not text
    // set with SetDlgItemTextW. The 41st is dropped, and Back leaves 39 instead of ending the
    // dialog.
    Outcome o =
        Run({ShellType(std::u16string(41, u'b')), ShellDo([&](HWND d) { typed = WordControlText(d, 1744); }),
             ShellKey(VK_TBACK), ShellDo([&](HWND d) { afterBack = WordControlText(d, 1744); }),
             WordCommand(kWordCommandCancel)});
    EXPECT_EQ(typed, std::string(40, 'b'));
    EXPECT_EQ(afterBack, std::string(39, 'b'));
    EXPECT_EQ(o.result, 2);
}

// A failed insertion still ends the dialog with 1; the failure reaches the caller through the
// error variable.
TEST_F(WordBookmarkNameTest, ABookmarkThatCouldNotBeInsertedIsReported) {
    controller_.failures["InsertBookmark"] = wordErrCorruptData;
    Outcome o = Run({ShellType(u"Chapter"), WordCommand(kWordCommandOk)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.error, wordErrCorruptData);
}

// The address and display strings belong to Run and are read back after the dialog is deleted, so
// they show what the dialog really stored in the caller's variables.
class WordHyperlinkTest : public ShellDialogTest {
protected:
    struct Outcome {
        INT_PTR result = -1;
        std::u16string address, display;
        std::string shownDisplay, shownAddress;
        bool displayEnabled = true;
        int beeps = 0;
    };
    Outcome Run(const std::u16string& address, const std::u16string& display, uint32_t flags,
                std::vector<ShellDialogStep> steps) {
        Outcome o;
        VString a, d;
        SetText(&a, address);
        SetText(&d, display);
        QelError error = 0;
        int beeps = WinceMessageBeepCount();
        auto* dialog = new DHyperlinkDialog;
        EXPECT_EQ(dialog->Init(&controller_, mui_, &error, &a, &d, &flags), kQelOk);
        // Put in front of the test's steps, so the fields are read as the dialog first shows them.
        steps.insert(steps.begin(), ShellDo([&o](HWND dlg) {
                         o.shownDisplay = WordControlText(dlg, 1138);
                         o.shownAddress = WordControlText(dlg, 1139);
                         o.displayEnabled = IsWindowEnabled(GetDlgItem(dlg, 1138)) != FALSE;
                     }));
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(dialog->Run(owner_, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete dialog;
        o.address = Text(a);
        o.display = Text(d);
        o.beeps = WinceMessageBeepCount() - beeps;
        return o;
    }
    static ShellDialogStep Fill(int id, std::u16string text) {
        return ShellDo([id, text](HWND d) { SetDlgItemTextW(d, id, text.c_str()); });
    }
    FakeDialogController controller_;
};

TEST_F(WordHyperlinkTest, TextsAreShownAndHandedBackOnOk) {
    Outcome o =
        Run(u"http://example.org/", u"Example", 0, {Fill(1138, u"Home"), WordCommand(kWordCommandOk)});
    EXPECT_EQ(o.shownDisplay, "Example");
    EXPECT_EQ(o.shownAddress, "http://example.org/");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.display, u"Home");
    EXPECT_EQ(o.address, u"http://example.org/");

    // No address yet: the field offers "http://", which is no address and is refused.
    o = Run(u"", u"Text", 4, {WordCommand(kWordCommandOk), WordCommand(kWordCommandCancel)});
    EXPECT_EQ(o.shownAddress, "http://");
    EXPECT_EQ(o.beeps, 1);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.address, u"");

    // An address the user emptied is taken as it is.
    o = Run(u"http://a.b/", u"Text", 0, {Fill(1139, u""), WordCommand(kWordCommandOk)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.address, u"");

    // Selected text that cannot be the display text: a disabled placeholder, kept out of the document.
    o = Run(u"http://a.b/", u"", kHyperlinkNoDisplayText, {WordCommand(kWordCommandOk)});
    EXPECT_EQ(o.shownDisplay, ShellString(mui_, 912));
    EXPECT_FALSE(o.displayEnabled);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.display, u"");
}

// With flag 0x04 the command must do nothing even when sent directly, past the grey menu item, so
// a Cancel step is added and the result is 2.
TEST_F(WordHyperlinkTest, RemovalIsOfferedForOneHyperlinkOnly) {
    struct Case {
        uint32_t flags;
        bool removable;
    } cases[] = {{0, true}, {kHyperlinkNoDisplayText, true}, {0x04, false}};
    for (const Case& c : cases) {
        // The start value has the MF_GRAYED bit set, so if the step never ran the removable cases
        // would fail instead of passing by chance.
        UINT state = 0xFFFF;
        auto menu = ShellDo([&state](HWND d) {
            HMENU popup = CreatePopupMenu();
            AppendMenuW(popup, MF_STRING, kHyperlinkRemove, u"Remove");
            // The popup is the test's own, and the dialog's handler greys the item in the menu
            // that wParam names. The message is sent, not posted, because the state is read right
            // after the handler returns.
            SendMessageW(d, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(32781, 0));
            state = GetMenuState(popup, kHyperlinkRemove, MF_BYCOMMAND);
            DestroyMenu(popup);
        });
        std::vector<ShellDialogStep> steps{menu, WordCommand(kHyperlinkRemove)};
        if (!c.removable)
            steps.push_back(WordCommand(kWordCommandCancel));
        Outcome o = Run(u"http://a.b/", u"a", c.flags, std::move(steps));
        EXPECT_EQ((state & MF_GRAYED) != 0, !c.removable) << c.flags;
        EXPECT_EQ(o.result, c.removable ? INT_PTR(kHyperlinkRemove) : INT_PTR(2)) << c.flags;
    }
}

// The caller's strings start as "old" and "thread", so a test can see whether the dialog showed,
// kept or replaced them.
class WordFindDialogTest : public ShellDialogTest {
protected:
    struct Outcome {
        INT_PTR result = -1;
        std::u16string find, replace;
        // 9 is neither of the values a ticked or clear box gives, so an untouched option shows.
        uint8_t matchCase = 9, wholeWords = 9;
        std::string shownFind, shownReplace;
        int beeps = 0;
    };
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        VString find, replace;
        SetText(&find, u"old");
        SetText(&replace, u"thread");
        QelError error = 0;
        int beeps = WinceMessageBeepCount();
        auto* dialog = new DFindDialog;
        EXPECT_EQ(dialog->Init(&controller_, mui_, &error, &find, &replace, &o.matchCase, &o.wholeWords),
                  kQelOk);
        steps.insert(steps.begin(), ShellDo([&o](HWND d) {
                         o.shownFind = WordControlText(d, 1741);
                         o.shownReplace = WordControlText(d, 1742);
                     }));
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(dialog->Run(owner_, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete dialog;
        o.find = Text(find);
        o.replace = Text(replace);
        o.beeps = WinceMessageBeepCount() - beeps;
        return o;
    }
    FakeDialogController controller_;
};

// The find field shows the selection's "needle", not the caller's "old", while the replace field
// starts from the caller's text. Box 1739 is ticked and gives matchCase 1; wholeWords goes from 9
// to 0, so a clear box is written too.
TEST_F(WordFindDialogTest, EachCommandHandsBackTheTextsAndOptions) {
    controller_.findText = u"needle";
    for (UINT command : {kFindCommandFind, kFindCommandReplace, kFindCommandReplaceAll}) {
        Outcome o = Run({ShellDo([](HWND d) {
                             CheckDlgButton(d, 1739, BST_CHECKED);
                             SetDlgItemTextW(d, 1742, u"pin");
                         }),
                         WordCommand(command)});
        EXPECT_EQ(o.shownFind, "needle") << command;
        EXPECT_EQ(o.shownReplace, "thread") << command;
        EXPECT_EQ(o.result, INT_PTR(command));
        EXPECT_EQ(o.find, u"needle") << command;
        EXPECT_EQ(o.replace, u"pin") << command;
        EXPECT_EQ(o.matchCase, 1) << command;
        EXPECT_EQ(o.wholeWords, 0) << command;
    }
}

// The find field starts empty although the caller holds "old": the three commands each beep once
// and leave the dialog open. Typing and Back come next, and Back must not end the dialog. After
// Cancel both options are still 9, though box 1740 was ticked.
TEST_F(WordFindDialogTest, AnEmptyFindFieldOnlySoundsAndCancelKeepsTheCallersValues) {
    controller_.findText = u"";
    Outcome o =
        Run({ShellDo([](HWND d) { CheckDlgButton(d, 1740, BST_CHECKED); }), WordCommand(kFindCommandFind),
             WordCommand(kFindCommandReplace), WordCommand(kFindCommandReplaceAll), ShellType(u"abc"),
             ShellKey(VK_TBACK), WordCommand(kFindCommandCancel)});
    EXPECT_EQ(o.beeps, 3);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.find, u"old");
    EXPECT_EQ(o.replace, u"thread");
    EXPECT_EQ(o.matchCase, 9);
    EXPECT_EQ(o.wholeWords, 9);
}

} // namespace

}  // namespace scribon
