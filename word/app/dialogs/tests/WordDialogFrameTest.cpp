// The dialogs' shared machinery, the word count and the insert table dialogs: every resource the
// dialogs address is in the language file, damaged templates answer an error, the locale's values,
// the counts as shown and the table sizes taken and refused.
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/app/dialogs/DInsertTableDialog.h"
#include "word/app/dialogs/DWordCountDialog.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

#include "wince/Menu.h"
#include "wince/PropertySheet.h"
#include "wince/Resource.h"

namespace scribon {

namespace {

// The checks go from the language file's resources through plain helper functions to whole dialogs
// played by a script. In the two dialog fixtures, Run hands the fake controller, the language file
// and an error word to Init, arms a timer with the steps and then opens the dialog, which returns
// once it has closed. A dialog answers in two ways that are checked apart: the result tells how it
// was closed, and the error word tells what the controller's work came to. What the fake should
// report or refuse has to be set before Run.
TEST(WordDialogResources, EveryTemplateBarAndStringTheDialogsAddressIsThere) {
    HMODULE mui = ShellLoadLanguageFile();
    ASSERT_NE(mui, nullptr);
    // Missing ids are gathered and compared with an empty list at the end, so one run names them
    // all.
    std::vector<std::string> missing;
    for (UINT id : {119u, 45324u, 45325u, 124u, 45330u, 45331u, 139u, 45345u, 45346u, 45347u, 1031u, 1030u,
                    133u, 107u, 125u, 126u})
        if (!FindResourceW(mui, MAKEINTRESOURCEW(id), RT_DIALOG))
            missing.push_back("template " + std::to_string(id));
    for (UINT id : {121u, 128u, 134u, 486u, 1041u})
        if (!FindResourceW(mui, MAKEINTRESOURCEW(id), RT_MENUBAR))
            missing.push_back("bar " + std::to_string(id));
    std::vector<UINT> strings{889,  912,  913,  914,   915,   916,   1036,
                              1037, 1038, 1039, 45341, 45342, 45343, 45344};
    for (UINT id = 894; id <= 911; ++id)
        strings.push_back(id);
    for (UINT id = 921; id <= 931; ++id)
        strings.push_back(id);
    for (UINT id : strings) {
        // The pointer starts as null so that the free below is harmless when the load fails and
        // hands back no text.
        WCHAR* text = nullptr;
        if (AppShellLoadString(mui, id, &text) != kQelOk)
            missing.push_back("string " + std::to_string(id));
        free(text);
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    // The line-spacing kinds are chosen by their text: the six must differ, even where an underline
    // kind shares one (895 and 897 name both).
    std::vector<std::string> kinds;
    for (UINT id : {895u, 928u, 897u, 929u, 930u, 931u})
        kinds.push_back(ShellString(mui, id));
    // Sorting puts equal texts side by side, which is the only place adjacent_find looks for them.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(std::adjacent_find(kinds.begin(), kinds.end()), kinds.end());
    FreeLibrary(mui);
}

class WordDialogRunnerTest : public ShellDialogTest {};

TEST_F(WordDialogRunnerTest, MissingOrDamagedTemplatesAnswerAnErrorAndShowNothing) {
    std::u16string path = WinceDevicePath(BinaryDir() + "/tests/word_app_dialogs/damaged.mui");
    // Loaded as a data file, the module only serves its resources and none of its code runs.
    HMODULE damaged = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(damaged, nullptr);
    struct Case {
        // Ids 125 and 126 also name templates in the real language file. Only the module tells the
        // damaged ones apart, so each case carries its own.
        const char* what;
        HMODULE module;
        UINT id;
        QelError want;
    } cases[] = {
        {"shorter than a header", damaged, 125, generalErrInvalidParameter},
        {"controls cut off", damaged, 126, generalErrInvalidParameter},
        {"no such template", mui_, 4242, generalErrItemNotFound},
    };
    for (const Case& c : cases) {
        // The result starts at 77 so that the expected 0 proves the failed run wrote it.
        INT_PTR result = 77;
        DWordCountDialog dialog;
        QelError e = WordDialogRun(c.module, c.id, owner_, DWordCountDialog::DialogProc, &result);
        EXPECT_EQ(e, c.want) << c.what;
        EXPECT_EQ(result, 0) << c.what;
        // A modal dialog disables its owner while it is up. If a failed start left the owner
        // disabled or inactive, the user could not get back to the window.
        EXPECT_EQ(GetActiveWindow(), owner_) << c.what;
        EXPECT_TRUE(IsWindowEnabled(owner_)) << c.what;
    }
    FreeLibrary(damaged);
}

TEST(WordDialogLocale, SeparatorsAndMeasurementFollowTheLocale) {
    // British English shares its separators with American English and differs only in measurement,
    // so the two are seen to be looked up separately. French groups its digits with a no-break
    // space, not a plain one.
    struct Case {
        const char* locale;
        char16_t decimal, thousands;
        bool metric;
    } cases[] = {
        {"en-US", u'.', u',', false},
        {"en-GB", u'.', u',', true},
        {"de-DE", u',', u'.', true},
        {"fr-FR", u',', u'\u00A0', true},
    };
    for (const Case& c : cases) {
        // The locale object is made anew for each case and has to stay alive while the three
        // helpers are asked.
        WordLocale locale(c.locale);
        EXPECT_EQ(WordDialogDecimalSeparator(), c.decimal) << c.locale;
        EXPECT_EQ(WordDialogThousandsSeparator(), c.thousands) << c.locale;
        EXPECT_EQ(WordDialogIsMetric(), c.metric) << c.locale;
    }
}

TEST(WordDialogSheet, TheCallbackAsksForTheControlsVersionOnly) {
    // The callback is called directly with a null window, so its answer cannot depend on a sheet
    // being there.
    EXPECT_EQ(PropertySheetCallback(nullptr, PSCB_GETVERSION, 0), 526);
    for (UINT m : {PSCB_INITIALIZED, PSCB_PRECREATE, PSCB_GETTITLE})
        EXPECT_EQ(PropertySheetCallback(nullptr, m, 0), 0);
}

TEST(WordCountGrouping, DigitsGetASeparatorEveryThreeFromTheRight) {
    struct Case {
        std::u16string digits;
        char16_t separator;
        std::u16string want;
        QelError error;
    } cases[] = {
        {u"", u',', u"", kQelOk},
        {u"7", u',', u"7", kQelOk},
        {u"999", u',', u"999", kQelOk},
        {u"1000", u',', u"1,000", kQelOk},
        {u"12345", u'.', u"12.345", kQelOk},
        {u"1234567", u',', u"1,234,567", kQelOk},
        {u"4294967295", u',', u"4,294,967,295", kQelOk},
        // Fourteen characters do not fit the buffer: the text stays as it was.
        {u"12345678901", u',', u"12345678901", generalErrBufferTooSmall},
    };
    for (const Case& c : cases) {
        // Fourteen characters hold 13 and the terminator. The largest 32-bit count, 4,294,967,295,
        // takes exactly 13, so any such count fits; 11 digits would need 3 separators, 14
        // characters in all. The zero fill ends the copied digits.
        WCHAR buffer[14] = {};
        std::copy(c.digits.begin(), c.digits.end(), buffer);
        EXPECT_EQ(DWordCountDialog::GroupThousands(buffer, c.separator), c.error) << ShellNarrow(c.digits);
        EXPECT_EQ(std::u16string(buffer), c.want) << ShellNarrow(c.digits);
    }
}

// Read collects the fields in shown_ while the dialog is up, and Run copies them into the outcome
// afterwards. Run does not empty shown_, so a test that reads in several runs clears it in
// between.
class WordCountDialogTest : public ShellDialogTest {
protected:
    struct Outcome {
        INT_PTR result = -1;
        QelError error = 0x12345678;
        std::vector<std::string> shown; // paragraphs, words, characters, characters with spaces
    };
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        auto* dialog = new DWordCountDialog;
        // The dialog keeps the address of the error word from here until it is run, so the outcome
        // must outlive it.
        EXPECT_EQ(dialog->Init(&controller_, mui_, &o.error), kQelOk);
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(dialog->Run(owner_, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete dialog;
        o.shown = shown_;
        return o;
    }
    ShellDialogStep Read() {
        return ShellDo([this](HWND d) {
            // The controls are read in the order of the shown list, paragraphs first, which is not
            // the order of the controller's counts. Counts of 999, 1000, 12345 and 7 are thus read
            // as "7", "999", "1,000", "12,345".
            for (int id : {1133, 1131, 1129, 1128})
                shown_.push_back(WordControlText(d, id));
        });
    }
    FakeDialogController controller_;
    std::vector<std::string> shown_;
};

TEST_F(WordCountDialogTest, CountsAreShownGroupedInTheirFields) {
    struct Case {
        const char* locale;
        uint32_t counts[4]; // words, characters, characters with spaces, paragraphs
        std::vector<std::string> want;
    } cases[] = {
        {"en-US", {999, 1000, 12345, 7}, {"7", "999", "1,000", "12,345"}},
        {"de-DE", {12345, 0, 4294967295u, 1000000}, {"1.000.000", "12.345", "0", "4.294.967.295"}},
    };
    for (const Case& c : cases) {
        WordLocale locale(c.locale);
        // The counts must be in the fake before Run, since the dialog asks for them as it opens.
        std::copy(std::begin(c.counts), std::end(c.counts), controller_.counts);
        shown_.clear();
        // F1 closes the dialog as an accepted one, with result 1.
        Outcome o = Run({Read(), ShellKey(VK_F1)});
        EXPECT_EQ(o.result, 1) << c.locale;
        EXPECT_EQ(o.error, kQelOk) << c.locale;
        EXPECT_EQ(o.shown, c.want) << c.locale;
    }
}

TEST_F(WordCountDialogTest, ACountThatCannotBeHadEndsTheDialogAndReachesTheCaller) {
    // The model's failure (it may have torn the document down) and a record that cannot be
    // allocated both end the dialog at once with 0 and land in the caller's error word.
    controller_.failures["GetWordCount"] = docCtrlErrNULLPointer;
    // The script is empty because the dialog has to end by itself; if it waited for input, the run
    // would count as stalled.
    Outcome o = Run({});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, docCtrlErrNULLPointer);

    // With the first failure gone, the error of the second run can only come from the allocation.
    controller_.failures.clear();
    DWordCountDialog::allocateRecord = [](size_t, size_t) -> void* { return nullptr; };
    o = Run({});
    // The allocator is a static member shared by all word count dialogs, so it is put back at
    // once, ahead of the checks, and later tests get a working one.
    DWordCountDialog::allocateRecord = calloc;
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, generalErrMemoryError);
}

// Besides the result and the error word, a run reports the texts of the message boxes raised and
// the calls that reached the controller, which shows whether a refusal came before the insertion.
class InsertTableDialogTest : public ShellDialogTest {
protected:
    struct Outcome {
        INT_PTR result = -1;
        QelError error = 0x12345678;
        std::vector<std::string> boxes;
        std::vector<std::string> calls;
    };
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        controller_.calls.clear();
        auto* dialog = new DInsertTableDialog;
        EXPECT_EQ(dialog->Init(&controller_, mui_, nullptr, &o.error), kQelOk);
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(dialog->Run(owner_, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        delete dialog;
        o.boxes = WordBoxesSeen();
        o.calls = controller_.calls;
        return o;
    }
    static ShellDialogStep Fill(std::u16string columns, std::u16string rows) {
        return ShellDo([columns, rows](HWND d) {
            SetDlgItemTextW(d, 1130, columns.c_str());
            SetDlgItemTextW(d, 1132, rows.c_str());
            // OK is posted because it may raise a message box. If it were sent, this step would
            // not end until the box was answered, and the answer is the job of the next step.
            PostMessageW(d, WM_COMMAND, kWordCommandOk, 0);
        });
    }
    FakeDialogController controller_;
};

TEST_F(InsertTableDialogTest, SizesAreTakenRefusedOrAskedAbout) {
    // The expected box texts are built from the same language file the dialog uses, so the test
    // holds no wording of its own.
    const std::string refused = WordBoxText(mui_, 914, 913), large = WordBoxText(mui_, 916, 915);
    // The cases sit on both sides of each limit: 63 columns pass and 64 are refused, 32767 rows
    // pass and 32768 are refused. 10 x 12 is 120 cells and goes in without a question, while 11 x
    // 11 is 121 and asks. Leading digits count, so "4x" is 4, but text without any is refused.
    struct Case {
        const char* columns;
        const char* rows;
        int answer; // the button that answers a box, 0 when none is expected
        std::vector<std::string> boxes;
        INT_PTR result;
        std::vector<std::string> calls;
    } cases[] = {
        {"3", "2", 0, {}, 1, {"InsertTable 3x2"}},
        {"63", "1", 0, {}, 1, {"InsertTable 63x1"}},
        {"10", "12", 0, {}, 1, {"InsertTable 10x12"}},
        {"4x", "2", 0, {}, 1, {"InsertTable 4x2"}},
        {"64", "2", IDOK, {refused}, 2, {}},
        {"2", "0", IDOK, {refused}, 2, {}},
        {"abc", "2", IDOK, {refused}, 2, {}},
        {"", "2", IDOK, {refused}, 2, {}},
        {"11", "11", IDYES, {large}, 1, {"InsertTable 11x11"}},
        {"11", "11", IDNO, {large}, 2, {}},
        {"1", "32767", IDYES, {large}, 1, {"InsertTable 1x32767"}},
        {"1", "32768", IDOK, {refused}, 2, {}},
        // Ten digits: 4294967298 rows would be 2 in 32 bits, and 2 x 2147483649 cells would be 2.
        {"2", "4294967298", IDOK, {refused}, 2, {}},
        {"2", "2147483649", IDOK, {refused}, 2, {}},
        {"9999999999", "1", IDOK, {refused}, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<ShellDialogStep> steps{Fill(ShellWide(c.columns), ShellWide(c.rows))};
        if (c.answer)
            steps.push_back(WordAnswerBox(c.answer));
        // After a refusal, or a No to the large table question, the dialog is still open, so the
        // script needs its own cancel to end it.
        if (c.result == 2)
            steps.push_back(WordCommand(kWordCommandCancel));
        Outcome o = Run(std::move(steps));
        std::string what = std::string(c.columns) + " x " + c.rows;
        EXPECT_EQ(o.result, c.result) << what;
        EXPECT_EQ(o.boxes, c.boxes) << what;
        EXPECT_EQ(o.calls, c.calls) << what;
        // A cancelled dialog must leave the caller's error word alone, so the starting value is
        // expected to be still there.
        EXPECT_EQ(o.error, c.result == 1 ? kQelOk : 0x12345678u) << what;
    }
}

TEST_F(InsertTableDialogTest, TheFieldsStartAtTwoAndTheInsertionsAnswerReachesTheCaller) {
    std::string columns, rows;
    // The key is the full call text, so it also proves that the untouched fields lead to a 2 by 2
    // table.
    controller_.failures["InsertTable 2x2"] = wordErrCorruptData;
    Outcome o = Run({ShellDo([&](HWND d) {
                         columns = WordControlText(d, 1130);
                         rows = WordControlText(d, 1132);
                     }),
                     WordCommand(kWordCommandOk)});
    EXPECT_EQ(columns, "2");
    EXPECT_EQ(rows, "2");
    // The dialog still closes as accepted although the insertion failed; the caller learns of the
    // failure from the error word alone.
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.error, wordErrCorruptData);

    // Where the model allows no table the dialog stays.
    controller_.tableEnabled = 0;
    // The first command must neither close the dialog nor reach the controller, so the result is
    // that of the cancel and the call list stays empty.
    o = Run({WordCommand(kWordCommandOk), WordCommand(kWordCommandCancel)});
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.calls, std::vector<std::string>{});
}

TEST_F(InsertTableDialogTest, BackDeletesInTheFocusedField) {
    std::string columns;
    // The field opens with "2" in it, so it is emptied before the typing. The keys go to whichever
    // field has the focus, and reading "56" from the columns field shows that the focus starts
    // there and that Back took off the 7.
    Outcome o =
        Run({ShellDo([](HWND d) { SetDlgItemTextW(d, 1130, u""); }), ShellType(u"567"), ShellKey(VK_TBACK),
             ShellDo([&](HWND d) { columns = WordControlText(d, 1130); }), WordCommand(kWordCommandCancel)});
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(columns, "56");
}

} // namespace

}  // namespace scribon
