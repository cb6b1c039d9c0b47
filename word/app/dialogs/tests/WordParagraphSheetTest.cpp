// The paragraph sheet: distances shown in the locale's units (values the lists lack inserted in
// order), the special indent and line-spacing kinds as the format gives them and as the user
// changes them, and applying once on OK or not at all on Cancel.
#include "word/app/dialogs/DParagraphPropertySheet.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

namespace scribon {

namespace {

// Opens a real DParagraphPropertySheet over a fake controller, plays scripted steps into it, and
// checks what its lists show or what reaches ApplyParagraphFormat. A test fills
// controller_.paraFormat, hands Run a step list that ends in OK or Cancel, and then examines the
// returned Outcome, the strings its steps collected and controller_.appliedPara. The steps act
// while the sheet is open, so they write through pointers or references to locals of the test,
// which must outlive the Run call. controller_ is shared by all runs within a test, and only its
// call log and applied format are reset between them.
class WordParagraphSheetTest : public ShellDialogTest {
protected:
    // The starting values are ones no test expects, so a sheet that closes without writing its
    // result or error fails the comparison instead of passing on a leftover zero.
    struct Outcome {
        INT_PTR result = -1;
        QelError error = 0x12345678;
        int applied = 0;
    };
    // Clears the call log and the applied format but leaves paraFormat and failures alone, so what
    // a test sets there stays in force for its later runs too.
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        controller_.calls.clear();
        controller_.appliedPara = DParaFormat();
        auto* sheet = new DParagraphPropertySheet;
        // The steps have to be queued before the sheet opens, because sheet->Run comes back only
        // once one of them has closed it. The timer belongs to no window, so it is killed by its
        // id afterwards.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(sheet->Run(&controller_, owner_, mui_, &o.error, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        sheet->FreeDescriptor();
        delete sheet;
        // Counts the calls rather than noting that one happened, so applying twice would show as
        // 2.
        for (const std::string& c : controller_.calls)
            o.applied += c == "ApplyParagraphFormat";
        return o;
    }
    // The page showing: each list's selection and whether the multiple or the points list shows.
    ShellDialogStep Read(std::map<int, std::string>* out) {
        // Controls missing from the current page are skipped, and looking them up later in the map
        // gives an empty string. Key 0 is no control: it holds which of the two line-spacing lists
        // is visible, and is filled on the page that has list 1708.
        return ShellDo([out](HWND sheet) {
            HWND page = WordPage(sheet);
            for (int id : {1694, 1696, 1698, 1700, 1702, 1704, 1706, 1708, 1710})
                if (GetDlgItem(page, id))
                    (*out)[id] = WordListSelection(page, id);
            if (GetDlgItem(page, 1708))
                (*out)[0] = WordVisible(page, 1710)   ? "points"
                            : WordVisible(page, 1708) ? "multiple"
                                                      : "neither";
        });
    }
    FakeDialogController controller_;
};

// Indents are stored in twentieths of a point, 1440 to the inch and about 567 to the centimetre:
// 709 shows as 1,25 cm, 400 as 0.71 cm and 100 as 0.07". When both a first-line and a hanging
// indent are set, the first line is the one shown, as with 720 and 360. A property whose mixed bit
// is set shows no value even though its field holds 720, and a mixed first-line indent gives
// "(none)" with an empty amount.
TEST_F(WordParagraphSheetTest, IndentsShowInTheLocalesUnitsWithTheSpecialKind) {
    struct Case {
        const char* what;
        const char* locale;
        int32_t left, right, first, hanging;
        uint32_t mixed;
        std::string wantLeft, wantRight, wantKind, wantAmount;
    } cases[] = {
        {"1 cm inserted", "en-GB", 567, 0, 0, 0, 0, "1.00 cm", "0 cm", "(none)", ""},
        {"decimal comma", "de-DE", 709, -283, 0, 0, 0, "1,25 cm", "-0,5 cm", "(none)", ""},
        {"inches, first line wins", "en-US", 1440, 0, 720, 360, 0, "1.0\"", "0\"", "First line", "0.5\""},
        {"hanging", "en-US", 0, 100, 0, 360, 0, "0\"", "0.07\"", "Hanging", "0.25\""},
        {"hanging inserted", "en-GB", 0, 0, 0, 400, 0, "0 cm", "0 cm", "Hanging", "0.71 cm"},
        {"mixed", "en-US", 720, 720, 720, 0,
         DParaFormat::PropertyBit(kParaPropLeftIndent) | DParaFormat::PropertyBit(kParaPropFirstLineIndent),
         "", "0.5\"", "(none)", ""},
    };
    for (const Case& c : cases) {
        // Has to be in force before Run, since the sheet fills its lists with the locale's unit
        // and decimal sign as it opens.
        WordLocale locale(c.locale);
        // Starting from a fresh format keeps one case's indents and mixed bits out of the next.
        controller_.paraFormat = DParaFormat();
        controller_.paraFormat.leftIndent = c.left;
        controller_.paraFormat.rightIndent = c.right;
        controller_.paraFormat.firstLineIndent = c.first;
        controller_.paraFormat.hangingIndent = c.hanging;
        controller_.paraFormat.mixedBits = c.mixed;
        std::map<int, std::string> seen;
        std::vector<std::string> left;
        Outcome o = Run({WordGoToPage(1), Read(&seen),
                         ShellDo([&](HWND sheet) { left = WordListEntries(WordPage(sheet), 1694); }),
                         WordPageCommand(kWordCommandCancel)});
        EXPECT_EQ(o.result, 2) << c.what;
        EXPECT_EQ(seen[1694], c.wantLeft) << c.what;
        EXPECT_EQ(seen[1696], c.wantRight) << c.what;
        EXPECT_EQ(seen[1698], c.wantKind) << c.what;
        EXPECT_EQ(seen[1700], c.wantAmount) << c.what;
        if (std::string(c.what) == "1 cm inserted") {
            // Stops the test here if the count is off, so the two lines below cannot index past
            // the end. The 20 entries include the inserted one. The list's own first entry, 10.0
            // cm, is already greater than 567, so the new value goes above it.
            ASSERT_EQ(left.size(), 20u);
            EXPECT_EQ(left[0], "1.00 cm") << "before the first entry greater than 567, the top of the list";
            EXPECT_EQ(left[1], "10.0 cm");
        }
    }
}

// Space before and after is in twentieths of a point, so 120 shows as 6 Pt. Line spacing has two
// readings: without a flag it is 240ths of a line, so 720 is 3.0 and 276, which is 1.15 lines,
// shows as 1.1; with exact or atLeast it is twentieths of a point, so 280 is 14 Pt. The flag alone
// separates Single from "At least" 12 Pt, both stored as 240. Single, 1.5 lines and Double are
// kinds of their own and leave the visible multiple list without a selection.
TEST_F(WordParagraphSheetTest, SpacingAndLineSpacingShowTheirKindAndList) {
    struct Case {
        const char* what;
        uint32_t before, after, spacing;
        bool exact, atLeast;
        std::string wantBefore, wantAfter, wantKind, wantList, wantMultiple, wantPoints;
    } cases[] = {
        {"single", 120, 0, 240, false, false, "6 Pt", "0 Pt", "Single", "multiple", "", ""},
        {"one and a half", 0, 240, 360, false, false, "0 Pt", "12 Pt", "1.5 lines", "multiple", "", ""},
        {"double", 0, 0, 480, false, false, "0 Pt", "0 Pt", "Double", "multiple", "", ""},
        {"1.15 lines", 100, 0, 276, false, false, "5 Pt", "0 Pt", "Multiple", "multiple", "1.1", ""},
        {"three lines", 0, 0, 720, false, false, "0 Pt", "0 Pt", "Multiple", "multiple", "3.0", ""},
        {"exactly 14 pt", 0, 0, 280, true, false, "0 Pt", "0 Pt", "Exactly", "points", "", "14 Pt"},
        {"at least 12 pt", 0, 0, 240, false, true, "0 Pt", "0 Pt", "At least", "points", "", "12 Pt"},
    };
    for (const Case& c : cases) {
        controller_.paraFormat = DParaFormat();
        controller_.paraFormat.spaceBefore = c.before;
        controller_.paraFormat.spaceAfter = c.after;
        controller_.paraFormat.SetLineSpacing(c.spacing, c.exact, c.atLeast);
        std::map<int, std::string> seen;
        Run({WordGoToPage(2), Read(&seen), WordPageCommand(kWordCommandCancel)});
        EXPECT_EQ(seen[1702], c.wantBefore) << c.what;
        EXPECT_EQ(seen[1704], c.wantAfter) << c.what;
        EXPECT_EQ(seen[1706], c.wantKind) << c.what;
        EXPECT_EQ(seen[0], c.wantList) << c.what;
        EXPECT_EQ(seen[1708], c.wantMultiple) << c.what;
        EXPECT_EQ(seen[1710], c.wantPoints) << c.what;
    }
}

TEST_F(WordParagraphSheetTest, TheMultipleListCountsLinesWithoutAUnit) {
    for (const char* locale : {"en-US", "de-DE"}) {
        WordLocale l(locale);
        std::vector<std::string> entries;
        Run({WordGoToPage(2), ShellDo([&](HWND sheet) { entries = WordListEntries(WordPage(sheet), 1708); }),
             WordPageCommand(kWordCommandCancel)});
        std::vector<std::string> want{"5.0", "4.0", "3.0", "2.5", "2.0", "1.5", "1.0", "0.5"};
        // Swaps the decimal sign by position, which works because every expected entry is one
        // digit, a sign and one digit: "2.5" becomes "2,5". An entry such as 10.0 would need
        // another way.
        if (std::string(locale) == "de-DE")
            for (std::string& w : want)
                w[1] = ',';
        EXPECT_EQ(entries, want) << locale;
    }
}

// Each case begins with single spacing and no indents, plays its steps, presses OK and looks at
// the format handed over. The valid bits are compared for equality, so a property the user never
// touched must not be marked.
TEST_F(WordParagraphSheetTest, ChoosingKindsAndAmountsSetsWhatIsApplied) {
    struct Case {
        const char* what;
        std::vector<ShellDialogStep> steps;
        uint32_t wantValid;
        uint32_t wantSpacing;
        uint8_t wantExact, wantAtLeast;
        int32_t wantFirst, wantHanging;
        std::string wantList;
    };
    const uint32_t line = DParaFormat::PropertyBit(kParaPropLineSpacing);
    // Both bits are expected together even though only one indent gets a value: choosing a special
    // kind also has to clear the other one, so the zero must be applied as well.
    const uint32_t indents =
        DParaFormat::PropertyBit(kParaPropFirstLineIndent) | DParaFormat::PropertyBit(kParaPropHangingIndent);
    std::map<int, std::string> seen;
    std::vector<Case> cases;
    // Choosing Multiple with nothing selected in its list falls back on 3.0, and 3 x 240 is 720.
    cases.push_back({"multiple after single selects three lines",
                     {WordGoToPage(2), WordPickListText(1706, u"Multiple"), Read(&seen)},
                     line,
                     720,
                     0,
                     0,
                     0,
                     0,
                     "multiple"});
    // The fallback of 12 points is 12 x 20 = 240, the same number as single spacing, so
    // wantAtLeast is what proves the change.
    cases.push_back({"at least after single selects 12 points",
                     {WordGoToPage(2), WordPickListText(1706, u"At least"), Read(&seen)},
                     line,
                     240,
                     0,
                     1,
                     0,
                     0,
                     "points"});
    // 36 points is 36 x 20 = 720, which without the exact flag would mean three lines.
    cases.push_back(
        {"a points value, then exactly",
         {WordGoToPage(2), WordPickListText(1706, u"Exactly"), WordPickListText(1710, u"36 Pt"), Read(&seen)},
         line,
         720,
         1,
         0,
         0,
         0,
         "points"});
    // The kind is left alone here and only the value is picked: 2.5 x 240 gives 600 with neither
    // flag set.
    cases.push_back({"a multiple value picked first",
                     {WordGoToPage(2), WordPickListText(1708, u"2.5"), Read(&seen)},
                     line,
                     600,
                     0,
                     0,
                     0,
                     0,
                     "multiple"});
    // Multiple first brings in its fallback of 720; Double must replace that with 2 x 240 = 480.
    cases.push_back({"double after a multiple",
                     {WordGoToPage(2), WordPickListText(1706, u"Multiple"), WordPickListText(1706, u"Double"),
                      Read(&seen)},
                     line,
                     480,
                     0,
                     0,
                     0,
                     0,
                     "multiple"});
    // 0.25" is 360, and it arrives as a first-line indent because no kind had been chosen.
    cases.push_back({"an amount while none switches to first line",
                     {WordGoToPage(1), WordPickListText(1700, u"0.25\""), Read(&seen)},
                     indents,
                     240,
                     0,
                     0,
                     360,
                     0,
                     ""});
    // The default amount is 720, half an inch.
    cases.push_back({"hanging without an amount takes the default",
                     {WordGoToPage(1), WordPickListText(1698, u"Hanging"), Read(&seen)},
                     indents,
                     240,
                     0,
                     0,
                     0,
                     720,
                     ""});
    for (Case& c : cases) {
        controller_.paraFormat = DParaFormat();
        controller_.paraFormat.SetLineSpacing(240, false, false);
        seen.clear();
        // OK goes last because Read needs the sheet still open.
        c.steps.push_back(WordPageCommand(kWordCommandOk));
        // Moves the steps out of the case, which is why the loop takes a non-const reference and
        // each case can run only once.
        Outcome o = Run(std::move(c.steps));
        const DParaFormat& a = controller_.appliedPara;
        EXPECT_EQ(o.result, 1) << c.what;
        EXPECT_EQ(o.applied, 1) << c.what;
        EXPECT_EQ(a.validBits, c.wantValid) << c.what;
        uint32_t value = 0;
        uint8_t exact = 0, atLeast = 0;
        a.GetLineSpacing(&value, &exact, &atLeast);
        // wantValid also decides which fields are compared. The spacing, flag and list columns of
        // the indent cases are not checked.
        if (c.wantValid == line) {
            EXPECT_EQ(value, c.wantSpacing) << c.what;
            EXPECT_EQ(exact, c.wantExact) << c.what;
            EXPECT_EQ(atLeast, c.wantAtLeast) << c.what;
            EXPECT_EQ(seen[0], c.wantList) << c.what;
        } else {
            EXPECT_EQ(a.firstLineIndent, c.wantFirst) << c.what;
            EXPECT_EQ(a.hangingIndent, c.wantHanging) << c.what;
            EXPECT_EQ(seen[1698], c.wantFirst ? "First line" : "Hanging") << c.what;
        }
    }
}

// The format says 2, shown as "Right", and picking entry 3 must apply 3. The script then visits
// the spacing page before OK, so merely showing a page must not mark its properties as changed.
TEST_F(WordParagraphSheetTest, AlignmentIsShownAndOnlyWhatChangesIsApplied) {
    controller_.paraFormat.alignment = 2;
    std::string shown;
    Outcome o = Run({ShellDo([&](HWND sheet) { shown = WordComboSelection(WordPage(sheet), 1693); }),
                     WordPickEntry(1693, 3), WordGoToPage(2), WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(shown, "Right");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.applied, 1);
    EXPECT_EQ(controller_.appliedPara.validBits, DParaFormat::PropertyBit(kParaPropAlignment));
    EXPECT_EQ(controller_.appliedPara.alignment, 3u);

    // A format that cannot be read leaves everything invalid: nothing but the user's change applies.
    controller_.failures["GetParagraphFormat"] = docCtrlErrNULLPointer;
    // The failed read is not reported: error stays kQelOk and the sheet remains usable. 12 Pt is
    // applied as 12 x 20 = 240.
    o = Run({WordGoToPage(2), WordPickListText(1702, u"12 Pt"), WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(o.error, kQelOk);
    EXPECT_EQ(controller_.appliedPara.validBits, DParaFormat::PropertyBit(kParaPropSpaceBefore));
    EXPECT_EQ(controller_.appliedPara.spaceBefore, 240u);

    // The read failure set above is still active in this run. The apply error comes back through
    // error, while the sheet's own Run still returns kQelOk, as the helper checks.
    controller_.failures["ApplyParagraphFormat"] = wordErrCorruptData;
    o = Run({WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(o.error, wordErrCorruptData);
}

// Cancelling is tried with each of the three pages in front, after a step that picks an entry, and
// the result must be 2, the value of IDCANCEL.
TEST_F(WordParagraphSheetTest, CancelOnAnyPageAppliesNothing) {
    for (int page = 0; page < 3; ++page) {
        Outcome o = Run({WordGoToPage(page), WordPickEntry(1693, 1), WordPageCommand(IDCANCEL)});
        EXPECT_EQ(o.result, 2) << page;
        EXPECT_EQ(o.applied, 0) << page;
    }
}

} // namespace

namespace {

TEST_F(WordParagraphSheetTest, SpinningFromAnEmptyListLandsBesideZeroOrOnTheSmallestMultiple) {
    // Mixed values leave the lists empty; the spin control's first step selects an entry.
    controller_.paraFormat.mixedBits =
        DParaFormat::PropertyBit(kParaPropLineSpacing) | DParaFormat::PropertyBit(kParaPropFirstLineIndent);
    // Builds the notification an up-down control sends its parent before it moves, with iDelta as
    // the proposed step. SendMessageW returns only after the page has handled it, so the structure
    // can live on the stack.
    auto spin = [](int id, int delta) {
        return ShellDo([id, delta](HWND sheet) {
            NMUPDOWN change{};
            change.hdr.hwndFrom = GetDlgItem(WordPage(sheet), id);
            change.hdr.idFrom = static_cast<UINT_PTR>(id);
            change.hdr.code = UDN_DELTAPOS;
            change.iDelta = delta;
            SendMessageW(WordPage(sheet), WM_NOTIFY, static_cast<WPARAM>(id),
                         reinterpret_cast<LPARAM>(&change));
        });
    };
    std::vector<std::string> amounts;
    std::string multiple;
    auto readAmount =
        ShellDo([&](HWND sheet) { amounts.push_back(WordListSelection(WordPage(sheet), 1700)); });
    // Takes the selection away again, so that the second spin also starts from an empty list
    // rather than stepping on from 0.25".
    auto clearAmount = ShellDo([](HWND sheet) {
        SendDlgItemMessageW(WordPage(sheet), 1700, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    });
    // The order of steps matters: readAmount runs once after each spin, so amounts holds the
    // result of -1 first (0.25") and of +1 second (-0.25"). On the multiple list a step of +1 from
    // nothing lands on 0.5, the last and smallest entry.
    Run({WordGoToPage(1), spin(1701, -1), readAmount, clearAmount, spin(1701, 1), readAmount, WordGoToPage(2),
         spin(1709, 1), ShellDo([&](HWND sheet) { multiple = WordListSelection(WordPage(sheet), 1708); }),
         WordPageCommand(kWordCommandCancel)});
    EXPECT_EQ(amounts, (std::vector<std::string>{"0.25\"", "-0.25\""}));
    EXPECT_EQ(multiple, "0.5");
}

} // namespace

}  // namespace scribon
