// The font sheet: its lists filled and selected from the selection's format (sizes inserted where
// the list lacks them, the font's own entry over a longer name), mixed properties shown empty and
// applied only when picked, the effect pairs, the colour swatches and the picker, and applying once
// on OK from any page or not at all on Cancel.
#include "word/app/dialogs/DFontPropertySheet.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

#include "appshell/ColorPicker.h"
#include "word/model/formats/CharFormatPosition.h"

namespace scribon {

namespace {

// Each test sets the format the fake controller hands out, runs the real sheet with a list of
// steps, and then checks the outcome and the format the controller was given to apply. The steps
// run while the sheet is open, so what they read from its controls goes into the fixture's fields
// or the test's locals and is compared once Run has returned. The controller lives as long as the
// test, so formats and failures set for one Run still hold in the next unless the test changes
// them.
class WordFontSheetTest : public ShellDialogTest {
protected:
    struct Outcome {
        // The starting values differ from what the tests expect, so a result or error that the
        // sheet doesn't write shows up as a failure.
        INT_PTR result = -1;
        QelError error = 0x12345678;
        int applied = 0;
    };
    Outcome Run(std::vector<ShellDialogStep> steps) {
        Outcome o;
        // Clearing the calls makes applied count this run alone. appliedChar is not cleared here.
        controller_.calls.clear();
        auto* sheet = new DFontPropertySheet;
        // The steps are handed over before the sheet runs, because Run comes back only when the
        // sheet has closed.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        // The returned value is expected to be kQelOk even where a test makes the controller fail;
        // that failure arrives through o.error.
        EXPECT_EQ(sheet->Run(&controller_, owner_, mui_, &o.error, &o.result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        sheet->FreeDescriptor();
        delete sheet;
        // The comparison adds 1 for each matching call and 0 for the others.
        for (const std::string& c : controller_.calls)
            o.applied += c == "ApplyCharacterFormat";
        return o;
    }
    // Reads the first page's lists and boxes.
    ShellDialogStep ReadFontPage() {
        return ShellDo([this](HWND sheet) {
            HWND page = WordPage(sheet);
            font_ = WordComboSelection(page, 1687);
            size_ = WordComboSelection(page, 1689);
            underline_ = WordComboSelection(page, 1691);
            sizes_ = WordComboEntries(page, 1689);
            bold_ = WordChecked(page, 1003);
        });
    }
    FakeDialogController controller_;
    std::string font_, size_, underline_;
    std::vector<std::string> sizes_;
    bool bold_ = false;
};

// Seventeen entries whose positions matter to the tests: index 3 is 10.5, index 6 is 14, and index
// 17 is the end.
const std::vector<std::string> kSizeTexts{"8",  "9",  "10", "10.5", "11", "12", "14", "16", "18",
                                          "20", "22", "24", "26",   "28", "36", "48", "72"};

// Takes the list by value, so kSizeTexts stays as it is. An index equal to the length appends:
// With(kSizeTexts, 17, "100") puts 100 after 72.
std::vector<std::string> With(std::vector<std::string> list, size_t at, const std::string& text) {
    list.insert(list.begin() + static_cast<long>(at), text);
    return list;
}

TEST_F(WordFontSheetTest, TheFirstPageShowsTheSelectionsFontSizeAndUnderline) {
    std::vector<std::string> comma = kSizeTexts;
    comma[3] = "10,5";
    struct Case {
        const char* what;
        const char* locale;
        uint16_t font;
        // In half points: 21 shows as 10.5, 26 as 13 and 7 as 3.5.
        uint32_t size;
        int8_t underline;
        // Property bits of the values that differ within the selection. The last row still sets
        // font 1, size 26 and underline 1, yet expects empty selections and no 13 in the list.
        uint32_t mixed;
        std::string wantFont, wantSize, wantUnderline;
        std::vector<std::string> wantSizes;
    } cases[] = {
        // "Arial Black" comes first in the list and begins with "Arial": the exact name wins.
        {"exact font", "en-US", 1, 21, 11, 0, "Arial", "10.5", "Wave", kSizeTexts},
        {"decimal comma", "de-DE", 3, 21, 0, 0, "Times New Roman", "10,5", "(none)", comma},
        {"13 inserted", "en-US", 0, 26, 1, 0, "Arial Black", "13", "Single", With(kSizeTexts, 6, "13")},
        {"100 appended", "en-US", 2, 200, 55, 0, "Courier New", "100", "Long dash heavy",
         With(kSizeTexts, 17, "100")},
        {"odd size inserted", "en-US", 2, 7, 3, 0, "Courier New", "3.5", "Double",
         With(kSizeTexts, 0, "3.5")},
        {"mixed", "en-US", 1, 26, 1,
         DCharFormat::PropertyBit(kCharPropFont) | DCharFormat::PropertyBit(kCharPropSize) |
             DCharFormat::PropertyBit(kCharPropUnderline),
         "", "", "", kSizeTexts},
    };
    for (const Case& c : cases) {
        // Set before the sheet runs and unset at the end of each pass, so one row's decimal sign
        // doesn't reach the next.
        WordLocale locale(c.locale);
        controller_.charFormat.Reset();
        controller_.charFormat.fontIndex = c.font;
        controller_.charFormat.size = c.size;
        controller_.charFormat.underline = c.underline;
        controller_.charFormat.bold = 1;
        controller_.charFormat.mixedBits = c.mixed;
        Outcome o = Run({ReadFontPage(), WordPageCommand(kWordCommandOk)});
        EXPECT_EQ(o.result, 1) << c.what;
        EXPECT_EQ(o.error, kQelOk) << c.what;
        EXPECT_EQ(font_, c.wantFont) << c.what;
        EXPECT_EQ(size_, c.wantSize) << c.what;
        EXPECT_EQ(underline_, c.wantUnderline) << c.what;
        EXPECT_EQ(sizes_, c.wantSizes) << c.what;
        EXPECT_TRUE(bold_) << c.what;
        // Nothing was changed: nothing is applied.
        EXPECT_EQ(o.applied, 1) << c.what;
        // OK calls ApplyCharacterFormat even without a change; that nothing was changed shows in
        // the empty validBits, not in the count of calls.
        EXPECT_EQ(controller_.appliedChar.validBits, 0u) << c.what;
    }
}

TEST_F(WordFontSheetTest, MixedPropertiesApplyOnlyWhenPicked) {
    controller_.charFormat.mixedBits = DCharFormat::PropertyBit(kCharPropFont) |
                                       DCharFormat::PropertyBit(kCharPropSize) |
                                       DCharFormat::PropertyBit(kCharPropColor);
    // Entry 6 of the size list is 14, which is 28 half points. Font and colour stay mixed and
    // unpicked, so the size is the one valid bit, and picking it clears its mixed mark.
    Outcome o = Run({WordPickEntry(1689, 6), WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.applied, 1);
    const DCharFormat& a = controller_.appliedChar;
    EXPECT_EQ(a.validBits, DCharFormat::PropertyBit(kCharPropSize));
    EXPECT_EQ(a.size, 28u);
    EXPECT_FALSE(a.IsMixed(kCharPropSize));
}

TEST_F(WordFontSheetTest, EffectPairsExcludeEachOtherAndApplyOnceFromThePageShowing) {
    controller_.charFormat.verticalPosition = 1;
    controller_.charFormat.strike = 1;
    controller_.charFormat.smallCaps = 1;
    // These start as true so that the checks below fail if the reading step doesn't run.
    bool superAfter = true, strikeAfter = true, smallCapsAfter = true;
    // The page change comes first because clicks go to the page showing. Each click turns on one
    // half of a pair whose other half the format had set, and the step after them reads whether
    // 1005, 1007 and 1009 were cleared.
    Outcome o =
        Run({WordGoToPage(2), WordClick(1006), WordClick(1008), WordClick(1010), ShellDo([&](HWND sheet) {
                 HWND page = WordPage(sheet);
                 superAfter = WordChecked(page, 1005);
                 strikeAfter = WordChecked(page, 1007);
                 smallCapsAfter = WordChecked(page, 1009);
             }),
             WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.applied, 1) << "applied once, by the page showing";
    EXPECT_FALSE(superAfter);
    EXPECT_FALSE(strikeAfter);
    EXPECT_FALSE(smallCapsAfter);
    const DCharFormat& a = controller_.appliedChar;
    EXPECT_TRUE(CharFormatIsSubscript(&a));
    EXPECT_FALSE(CharFormatIsSuperscript(&a));
    EXPECT_EQ(a.strike, 0);
    EXPECT_EQ(a.doubleStrike, 1);
    EXPECT_EQ(a.smallCaps, 0);
    EXPECT_EQ(a.allCaps, 1);
    // The halves that were turned off must be valid too: strike is 0 with its bit set, which tells
    // the controller to remove it rather than leave it alone.
    for (uint32_t p :
         {kCharPropSubscript, kCharPropStrike, kCharPropDoubleStrike, kCharPropSmallCaps, kCharPropAllCaps})
        EXPECT_TRUE(a.IsValid(p)) << p;
    EXPECT_FALSE(a.IsValid(kCharPropBold));

    // The apply's answer reaches the caller.
    controller_.failures["ApplyCharacterFormat"] = wordErrCorruptData;
    // The sheet still closes with result 1, as for any OK; the failed apply is seen in the error
    // alone.
    o = Run({WordGoToPage(1), WordPageCommand(kWordCommandOk)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.error, wordErrCorruptData);
}

TEST_F(WordFontSheetTest, CancelOnAnyPageAppliesNothing) {
    // Three pages with two ways to cancel make six runs. The cast gives both commands one type,
    // which the braced list needs.
    for (int page = 0; page < 3; ++page)
        for (UINT cancel : {kWordCommandCancel, static_cast<UINT>(IDCANCEL)}) {
            Outcome o = Run({WordGoToPage(page), WordClick(1003), WordPageCommand(cancel)});
            EXPECT_EQ(o.result, 2) << page;
            EXPECT_EQ(o.applied, 0) << page;
            EXPECT_EQ(o.error, kQelOk) << page;
        }
}

TEST_F(WordFontSheetTest, AFormatThatCannotBeReadReachesTheCallerAndLeavesTheListsEmpty) {
    controller_.failures["GetCharacterFormat"] = docCtrlErrNULLPointer;
    // Starts with an entry, so an empty list afterwards proves that the step ran and found none.
    std::vector<std::string> fonts{"x"};
    // The sheet opens in spite of the failed read, so it has to be cancelled: result 2 comes
    // together with the read's error.
    Outcome o = Run({ShellDo([&](HWND sheet) { fonts = WordComboEntries(WordPage(sheet), 1687); }),
                     WordPageCommand(kWordCommandCancel)});
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.error, docCtrlErrNULLPointer);
    EXPECT_EQ(fonts, std::vector<std::string>{});
}

// The swatch's colour on the screen, at its middle.
ShellRgb SwatchColor(HWND page, int id) {
    HWND swatch = GetDlgItem(page, id);
    // Paints what is pending at once, so that the pixel read below is current. The window
    // rectangle is in screen coordinates, as the pixel lookup needs.
    UpdateWindow(swatch);
    RECT r;
    GetWindowRect(swatch, &r);
    return ShellScreenRgb((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST_F(WordFontSheetTest, SwatchesShowTheColoursAndThePickerChangesThem) {
    controller_.charFormat.color = 0xFF0000; // red as 0xRRGGBB
    controller_.charFormat.highlightColor = 0x00FF00;
    ShellRgb text{}, back{};
    // Used in three runs, each overwriting text and back, so they are to be checked before the
    // next run.
    auto probe = ShellDo([&](HWND sheet) {
        HWND page = WordPage(sheet);
        text = SwatchColor(page, 1015);
        back = SwatchColor(page, 1016);
    });
    Run({WordGoToPage(1), probe, WordPageCommand(kWordCommandCancel)});
    EXPECT_TRUE(ShellNear(text, {255, 0, 0})) << ShellRgbText(text);
    EXPECT_TRUE(ShellNear(back, {0, 255, 0})) << ShellRgbText(back);

    // Mixed colours show white and are not applied unless picked.
    controller_.charFormat.mixedBits =
        DCharFormat::PropertyBit(kCharPropColor) | DCharFormat::PropertyBit(kCharPropBackground);
    Outcome o = Run({WordGoToPage(1), probe, WordPageCommand(kWordCommandOk)});
    EXPECT_TRUE(ShellNear(text, {255, 255, 255})) << ShellRgbText(text);
    EXPECT_TRUE(ShellNear(back, {255, 255, 255})) << ShellRgbText(back);
    EXPECT_EQ(controller_.appliedChar.validBits, 0u);

    // Black picked for the text, then the next palette colour; the background gets the second
    // colour as plain shading.
    controller_.charFormat.mixedBits = 0;
    controller_.charFormat.color = 0x000000;
    controller_.charFormat.highlightColor = 0x000000;
    // Posted, not sent: the step returns before the picker opens, which leaves the next step free
    // to answer it.
    auto pick = [](int id) {
        return ShellDo([id](HWND sheet) { PostMessageW(WordPage(sheet), WM_COMMAND, id, 0); });
    };
    ShellDialogStep next{ShellDialogStep::OnBox, [](HWND) {
                             ShellPressKey(VK_RIGHT);
                             ShellPressKey(VK_F1);
                         }};
    // Each pick is followed by the step that answers its picker, and the probe comes after both so
    // that it sees the new colours.
    o = Run({WordGoToPage(1), pick(1015), next, pick(1016), next, probe, WordPageCommand(kWordCommandOk)});
    const uint32_t want = 0x993300;
    EXPECT_TRUE(ShellNear(text, {0x99, 0x33, 0x00})) << ShellRgbText(text);
    const DCharFormat& a = controller_.appliedChar;
    EXPECT_TRUE(a.IsValid(kCharPropColor));
    EXPECT_EQ(static_cast<uint32_t>(a.color), want);
    EXPECT_TRUE(a.IsValid(kCharPropBackground));
    // The picked background is not stored as a highlight: highlightColor goes from 0x000000 to
    // 0xFFFFFF, and GetBackColor gives 0x993300.
    EXPECT_EQ(a.highlightColor, 0xFFFFFFu);
    EXPECT_EQ(a.GetBackColor(), want);
}

} // namespace

}  // namespace scribon
