// The formatting dialog's view of a selection and the records its pages make, over a workbook in
// memory formatted through the engine's own cell-format service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sheet/app/SheetAppFormatGather.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/document/DocumentServices.h"

namespace {

// The ASSERT in each helper returns only from that helper: after a failed Format or Enter the test
// is marked failed but its body runs on.
struct FormatBook {
    ChartTestBook book;
    Sheet* S() const { return book.S(0); }
    // The change starts zeroed, and the callback fills in only what a case is about. The parameter
    // types match the .xls grid of 65,536 rows and 256 columns, and the leading 0 in the cell name
    // is the first sheet, the same one S() returns.
    void Format(uint16_t row, uint8_t column, const std::function<void(CellFormatChange&)>& set) {
        CellFormatChange change{};
        change.locale = &book.locale;
        set(change);
        const CellName cell{0, row, column};
        ASSERT_EQ(SheetSetCellFormat(book.doc, &cell, &change, &book.locale), kQelOk);
    }
    void Enter(uint32_t row, uint32_t column, const std::u16string& text) {
        ASSERT_EQ(book.Enter(S(), row, column, text), kQelOk);
    }
};

using FormatSetup = std::function<void(FormatBook&)>;

// 700 and 400 are the Windows weights for bold and normal.
void Bold(CellFormatChange& c) {
    c.weight = 700;
}
// Writes the normal weight explicitly, so the cell has been formatted and is not merely untouched.
void Plain(CellFormatChange& c) {
    c.weight = 400;
}

} // namespace

// Each row: cells formatted, the selection, and what the dialog gathers from it.
TEST(SheetAppFormatGather, ASelectionShowsWhatItsCellsShare) {
    struct Case {
        const char* name;
        FormatSetup setup;
        // First row, first column, last row, last column, all inclusive and counted from 0: {0, 0,
        // 0, 1} is A1:B1 and {2, 0, 2, 1} is A3:B3.
        CellRange selection;
        // Positions in the dialog's lists, -1 for no selection. Cells whose font is left alone
        // expect font -1 and size 2. Heights are in twentieths of a point: 180 is 9 points and
        // selects entry 1, which is 10 points, while 2000 is 100 points and selects nothing.
        int32_t fontIndex, sizeIndex;
        // Bold has three states: on, off and mixed. Alignment is 0 where no cell was given one.
        uint8_t bold, alignment;
        bool fillMixed;
    };
    const Case cases[] = {
        {"all bold",
         [](FormatBook& b) {
             b.Format(0, 0, Bold);
             b.Format(0, 1, Bold);
         },
         {0, 0, 0, 1},
         -1,
         2,
         kFormatOn,
         0,
         false},
        {"bold mixed",
         [](FormatBook& b) {
             // The first cell is bold and the second is not, so the answer must be mixed and not
             // simply that of the first cell.
             b.Format(0, 0, Bold);
             b.Format(0, 1, Plain);
         },
         {0, 0, 0, 1},
         -1,
         2,
         kFormatMixed,
         0,
         false},
        {"Tahoma",
         [](FormatBook& b) { b.Format(0, 0, [](CellFormatChange& c) { c.fontName = u"Tahoma"; }); },
         {0, 0, 0, 0},
         -1,
         2,
         kFormatOff,
         0,
         false},
        {"Courier",
         [](FormatBook& b) {
             // Both cells are formatted by separate calls and still count as sharing one font,
             // entry 1 of the list.
             for (uint16_t row : {0, 1})
                 b.Format(row, 0, [](CellFormatChange& c) { c.fontName = u"Courier"; });
         },
         {0, 0, 1, 0},
         1,
         2,
         kFormatOff,
         0,
         false},
        {"Courier and Arial",
         [](FormatBook& b) {
             // Each of these fonts has its own entry in the list, yet together they select none.
             b.Format(0, 0, [](CellFormatChange& c) { c.fontName = u"Courier"; });
             b.Format(1, 0, [](CellFormatChange& c) { c.fontName = u"Arial"; });
         },
         {0, 0, 1, 0},
         -1,
         2,
         kFormatOff,
         0,
         false},
        {"9 points selects 10",
         [](FormatBook& b) { b.Format(0, 0, [](CellFormatChange& c) { c.fontHeight = 180; }); },
         {0, 0, 0, 0},
         -1,
         1,
         kFormatOff,
         0,
         false},
        {"100 points selects none",
         [](FormatBook& b) { b.Format(0, 0, [](CellFormatChange& c) { c.fontHeight = 2000; }); },
         {0, 0, 0, 0},
         -1,
         -1,
         kFormatOff,
         0,
         false},
        {"sizes differ",
         [](FormatBook& b) {
             // 240 and 280 are 12 and 14 points. Sizes that differ give -1, just as a size too far
             // from the list does.
             b.Format(0, 0, [](CellFormatChange& c) { c.fontHeight = 240; });
             b.Format(1, 0, [](CellFormatChange& c) { c.fontHeight = 280; });
         },
         {0, 0, 1, 0},
         -1,
         -1,
         kFormatOff,
         0,
         false},
        {"centred",
         [](FormatBook& b) {
             // The gathered alignment is the cells' own horizontal value, 2 for centred.
             for (uint8_t col : {0, 1})
                 b.Format(2, col, [](CellFormatChange& c) { c.alignmentGiven = 1, c.horizontal = 2; });
         },
         {2, 0, 2, 1},
         -1,
         2,
         kFormatOff,
         2,
         false},
        {"alignments differ",
         [](FormatBook& b) {
             // Differing alignments have a value of their own, because 0 already means that none
             // was set.
             b.Format(2, 0, [](CellFormatChange& c) { c.alignmentGiven = 1, c.horizontal = 2; });
             b.Format(2, 1, [](CellFormatChange& c) { c.alignmentGiven = 1, c.horizontal = 3; });
         },
         {2, 0, 2, 1},
         -1,
         2,
         kFormatOff,
         kFormatAlignOther,
         false},
        {"fills differ",
         [](FormatBook& b) {
             // Fill indexes 10 and 12 differ, so the gathered colour is only the white placeholder
             // checked at the end of the loop.
             b.Format(0, 0, [](CellFormatChange& c) { c.fillGiven = 1, c.fillIndex = 10; });
             b.Format(0, 1, [](CellFormatChange& c) { c.fillGiven = 1, c.fillIndex = 12; });
         },
         {0, 0, 0, 1},
         -1,
         2,
         kFormatOff,
         0,
         true},
        {"one fill on every cell",
         [](FormatBook& b) {
             // The same index set by two separate calls is one shared fill, so the mixed flag
             // stays off.
             b.Format(0, 0, [](CellFormatChange& c) { c.fillGiven = 1, c.fillIndex = 10; });
             b.Format(0, 1, [](CellFormatChange& c) { c.fillGiven = 1, c.fillIndex = 10; });
         },
         {0, 0, 0, 1},
         -1,
         2,
         kFormatOff,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new book for each case, so that formats from one case cannot reach the next.
        FormatBook b;
        c.setup(b);
        FormatGathered g;
        ASSERT_EQ(FormatGatherFonts(b.S(), c.selection, &b.book.locale, &g, nullptr), kQelOk);
        EXPECT_TRUE(g.any);
        EXPECT_EQ(g.fontIndex, c.fontIndex);
        EXPECT_EQ(g.sizeIndex, c.sizeIndex);
        EXPECT_EQ(g.bold, c.bold);
        EXPECT_EQ(g.alignment, c.alignment);
        EXPECT_EQ(g.fillMixed, c.fillMixed);
        // The colour is checked only for mixed fills; for a shared fill the test looks at the flag
        // alone.
        if (c.fillMixed)
            EXPECT_EQ(g.fill, RGB(255, 255, 255));
    }
}

// A whole column, a whole row and a block reaching far past the used cells are read in as many
// lookups as the used range holds (plus one per row or column past it), and give the same state
// as reading every cell would.
TEST(SheetAppFormatGather, PastTheUsedRangeOneCellStandsForTheRest) {
    // One book serves all the cases, as they only read it. Its used range is A1:A10, ten bold
    // cells.
    FormatBook b;
    for (uint16_t row = 0; row < 10; ++row) {
        b.Enter(row, 0, u"1");
        b.Format(row, 0, Bold);
    }
    struct Case {
        const char* name;
        CellRange selection;
        // The limit is (used rows + 1 if the selection goes below them) × (used columns + 1 if it
        // goes right of them). The whole column gives 11 × 1 = 11, the whole row 1 × 2 = 2, and
        // the large block 11 × 2 = 22, written as 10 * 2 + 2.
        uint32_t atMost;
        // A selection that reaches past the ten bold cells also takes in untouched, plain ones, so
        // it must be mixed; one that lies wholly below them is off.
        uint8_t bold;
    } cases[] = {
        {"used cells only", {0, 0, 9, 0}, 10, kFormatOn},
        {"whole column", {0, 0, 65535, 0}, 11, kFormatMixed},
        {"whole row", {3, 0, 3, 255}, 2, kFormatMixed},
        {"below the used rows", {20, 0, 65535, 0}, 1, kFormatOff},
        {"a large block", {0, 0, 65535, 200}, 10 * 2 + 2, kFormatMixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatGathered g;
        uint32_t lookups = 0;
        ASSERT_EQ(FormatGatherFonts(b.S(), c.selection, &b.book.locale, &g, &lookups), kQelOk);
        // An upper limit and not an exact count, so a gatherer that needs fewer lookups still
        // passes.
        EXPECT_LE(lookups, c.atMost);
        EXPECT_EQ(g.bold, c.bold);
        FormatNumberGathered n;
        // Cleared so that the limit applies to the number gathering alone, without the lookups of
        // the font gathering before it.
        lookups = 0;
        ASSERT_EQ(FormatGatherNumber(b.S(), c.selection, &b.book.locale, &n, &lookups), kQelOk);
        EXPECT_LE(lookups, c.atMost);
    }
}

TEST(SheetAppFormatGather, TheSharedNumberFormatAndTheSample) {
    struct Case {
        const char* name;
        // Runs parallel to codes: the loop reads codes[i] for every text, so both lists need the
        // same length. A null code leaves that cell's number format alone.
        std::vector<std::u16string> texts; // A1, B1, ...
        std::vector<const char16_t*> codes;
        // Formats that differ give the custom category, not that of the first cell; cells left
        // alone share the general one.
        uint32_t category;
        bool sampleIsText;
        // The sample comes from the first cell: 0.125 and not 0.5 in the first case. When the
        // sample is text this field is not compared.
        double number;
    } cases[] = {
        {"percentages", {u"0.125", u"0.5"}, {u"0.00%", u"0.00%"}, kFormatPercent, false, 0.125},
        {"a percentage and a plain number",
         {u"0.125", u"3"},
         {u"0.00%", nullptr},
         kFormatCustom,
         false,
         0.125},
        {"text first", {u"abc", u"4"}, {nullptr, nullptr}, kFormatGeneral, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatBook b;
        for (uint32_t i = 0; i < c.texts.size(); ++i) {
            // The text goes in before the format, so the code under test is the last thing written
            // to the cell.
            b.Enter(0, i, c.texts[i]);
            if (const char16_t* code = c.codes[i])
                b.Format(0, uint8_t(i), [code](CellFormatChange& f) { f.numberFormatCode = code; });
        }
        FormatNumberGathered n;
        // The last column is inclusive, hence the minus one: two texts select {0, 0, 0, 1}, A1:B1.
        ASSERT_EQ(
            FormatGatherNumber(b.S(), {0, 0, 0, int32_t(c.texts.size()) - 1}, &b.book.locale, &n, nullptr),
            kQelOk);
        EXPECT_EQ(n.info.read.category, c.category);
        // An ASSERT, because the checks after it read the sample.
        ASSERT_TRUE(n.hasSample);
        EXPECT_EQ(n.sampleIsText, c.sampleIsText);
        if (!c.sampleIsText)
            EXPECT_DOUBLE_EQ(n.number, c.number);
    }
}

// What the font page records for a choice, against what was gathered: only differences.
TEST(SheetAppFormatGather, TheFontPageRecordsOnlyChanges) {
    struct Case {
        const char* name;
        FormatGathered gathered;
        // The list positions chosen on the page, -1 for no choice. Position 0 is Arial and
        // position 1 is 10 points.
        int32_t font, size;
        // The first entry is the bold box and the last the locked box; the two between stay 0 in
        // every case.
        uint8_t checks[4];
        // From here on the expected record: a null name, a size of 0 or a flag of 0 means that
        // nothing was recorded for it. The size is in points.
        const char16_t* fontName;
        int32_t fontSize;
        // Bold and noBold are separate flags because there are three outcomes: make bold, make
        // plain, or leave each cell as it is when both are 0.
        uint8_t bold, noBold, unlocked;
    };
    FormatGathered boldMixed;
    // The cases choose font 0 and size 1 again, which are the gathered ones, so neither is
    // recorded and only the bold box can make a difference.
    boldMixed.fontIndex = 0, boldMixed.sizeIndex = 1, boldMixed.bold = kFormatMixed;
    FormatGathered tahoma;
    // Neither font nor size is in the lists, so choosing any entry is a change, while -1 against
    // -1 is not. The cells are locked, so a last check of 1 records nothing and 0 records
    // unlocked.
    tahoma.fontIndex = -1, tahoma.sizeIndex = -1, tahoma.locked = 1;
    const Case cases[] = {
        {"mixed bold left as it is", boldMixed, 0, 1, {kFormatMixed, 0, 0, 0}, nullptr, 0, 0, 0, 0},
        {"mixed bold made plain", boldMixed, 0, 1, {kFormatOff, 0, 0, 0}, nullptr, 0, 0, 1, 0},
        {"mixed bold made bold", boldMixed, 0, 1, {kFormatOn, 0, 0, 0}, nullptr, 0, 1, 0, 0},
        {"Arial over Tahoma, 10 points over 100", tahoma, 0, 1, {0, 0, 0, 1}, u"Arial", 10, 0, 0, 0},
        {"nothing chosen", tahoma, -1, -1, {0, 0, 0, 1}, nullptr, 0, 0, 0, 0},
        {"unlocked", tahoma, -1, -1, {0, 0, 0, 0}, nullptr, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatOptions o{};
        FormatRecordFontPage(c.gathered, c.font, c.size, c.checks, &o);
        // Compared as strings, so the characters count and not the pointers, and a null name can
        // be compared too.
        EXPECT_EQ(o.fontName ? std::u16string(o.fontName) : u"",
                  c.fontName ? std::u16string(c.fontName) : u"");
        EXPECT_EQ(o.fontSize, c.fontSize);
        EXPECT_EQ(o.bold, c.bold);
        EXPECT_EQ(o.noBold, c.noBold);
        EXPECT_EQ(o.unlocked, c.unlocked);
        // No case locks cells that were gathered as unlocked, so this flag must stay 0 throughout.
        EXPECT_EQ(o.locked, 0);
    }
}

// A picked colour is recorded when it is new; over cells whose colours differ every accepted pick
// is, white too (the swatch shown then is only a placeholder).
TEST(SheetAppFormatGather, PickedColoursOverSharedAndDifferingColours) {
    struct Case {
        const char* name;
        COLORREF gathered;
        // Tells a real white from the placeholder: white picked over white is recorded when this
        // is set, whereas red picked over a shared red is not.
        bool mixed;
        COLORREF picked;
        bool recorded;
    } cases[] = {
        {"the colour the cells have", RGB(255, 0, 0), false, RGB(255, 0, 0), false},
        {"another colour", RGB(255, 0, 0), false, RGB(0, 0, 255), true},
        {"white over differing fills", RGB(255, 255, 255), true, RGB(255, 255, 255), true},
        {"red over differing fills", RGB(255, 255, 255), true, RGB(255, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, so a pick that is not recorded must leave it that way.
        uint8_t given = 0;
        JournalColor color{};
        // The return value and the given flag must agree, since each is checked against the same
        // expectation.
        EXPECT_EQ(FormatRecordColor(c.gathered, c.mixed, c.picked, &given, &color), c.recorded);
        EXPECT_EQ(given, c.recorded ? 1 : 0);
        if (c.recorded) {
            EXPECT_EQ(color.flag, 0);
            // Converting the record back must give exactly the picked colour, so the two
            // conversions are tested as a pair.
            EXPECT_EQ(FormatColorFromJournal(color), c.picked);
        }
    }
    // COLORREF keeps red in its low byte; the record writes red first.
    const JournalColor j = FormatColorToJournal(RGB(0x12, 0x34, 0x56));
    // Three different bytes, so that swapped channels show up: RGB(0x12, 0x34, 0x56) is the number
    // 0x563412, and red must still come out as 0x12.
    EXPECT_EQ(j.red, 0x12);
    EXPECT_EQ(j.green, 0x34);
    EXPECT_EQ(j.blue, 0x56);
}
