// Cell operations of an in-memory sheet: stores and clears with their formats and recalculation,
// shared formulas broken up before a member changes, cell formats, lookups of missing cells, and
// row heights.
#include "workbook/engine/MemSheetCell.h"

#include <gtest/gtest.h>

#include <string>

#include "workbook/engine/tests/ChainTestBook.h"

namespace {

// Bits asked for go in through info.flags, and the callers read kCellInfoExists back from the same
// field, so the flags are set after CellInfoInit. The check is EXPECT because a fatal gtest
// assertion needs a function that returns void. A cell that doesn't exist still has to give
// kQelOk.
CellInfo Lookup(ChainBook& book, uint32_t sheet, const std::string& cell, uint32_t flags) {
    uint32_t column, row;
    EvalBook::Address(cell.c_str(), &column, &row);
    CellInfo info;
    CellInfoInit(&info);
    info.flags = flags;
    EXPECT_EQ(MemSheetLookupCell(book.At(sheet), column, row, &info, &book.locale), kQelOk);
    return info;
}

// A null pointer can't be used to build a string, so it becomes a visible marker that makes a
// comparison fail with a readable message.
std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : u"<null>";
}

TEST(MemSheetCellTest, StoresApplyTheirFormatsAndTheResultsProposal) {
    ChainBook book;
    MemSheet* sheet = book.At(0);
    CellValue text;
    CellValueSetString(&text, WStrDup(u"007"));
    CellSetRequest request{};
    request.flags = kCellSetValue | kCellSetForcedText;
    request.value = &text;
    request.formatFlags = kCellSetFormatNumber;
    request.numberFormatCode = u"0.000";
    ASSERT_EQ(MemSheetSetCell(sheet, 0, 0, &request, &book.locale), kQelOk);
    CellInfo info = Lookup(book, 0, "A1", kCellInfoXf | kCellInfoNumberFormat);
    EXPECT_TRUE(info.flags & kCellInfoExists);
    EXPECT_EQ(info.displayFlags & 0x0008, 0x0008); // typed with an apostrophe
    EXPECT_EQ(Text(info.numberFormatCode), u"0.000");
    // The same text typed plainly loses the mark; the format stays.
    CellValueSetString(&text, WStrDup(u"007"));
    // The request is reused and still points to "0.000", but with formatFlags at 0 that code isn't
    // applied. The format found below is therefore the one left by the first store.
    request.flags = kCellSetValue;
    request.formatFlags = 0;
    ASSERT_EQ(MemSheetSetCell(sheet, 0, 0, &request, &book.locale), kQelOk);
    info = Lookup(book, 0, "A1", kCellInfoXf | kCellInfoNumberFormat);
    EXPECT_EQ(info.displayFlags & 0x0008, 0);
    EXPECT_EQ(Text(info.numberFormatCode), u"0.000");

    // A date result proposes its format for a cell that has none of its own.
    ASSERT_EQ(book.Set(0, "B1", "=DATE(2020,1,2)"), kQelOk);
    info = Lookup(book, 0, "B1", kCellInfoNumberFormat);
    // Only a departure from General is required, so the test doesn't depend on which date format
    // is proposed. The value is a day serial: 2020-01-01 is 43831, so January 2 gives 43832.
    EXPECT_NE(Text(info.numberFormatCode), u"General");
    EXPECT_EQ(book.Result(0, "B1"), "43832");
}

// A copied formula moves its relative references by the offsets; one pushed off the grid is #REF!.
TEST(MemSheetCellTest, CopiedFormulasMoveTheirRelativeReferences) {
    ChainBook book;
    ASSERT_EQ(book.Set(0, "B4", "7"), kQelOk);
    struct Case {
        const char* text;
        const char* parsedAt;
        const char* storedAt;
        int32_t columnOffset, rowOffset;
        const char* want;
    } cases[] = {
        {"B3*2", "C3", "C3", 0, 1, "14"},   // B3 moves to B4
        {"$A$1+B3", "C4", "C4", 0, 1, "7"}, // the absolute part stays
        {"A1", "B2", "B2", -1, 0, "#23"},   // moved left of column A
    };
    // The text is parsed relative to parsedAt, and the offsets are applied during the store. In
    // the first case B3 moves down one row to B4, which holds 7, so the result is 7*2 = 14. In the
    // second, $A$1 stays on an empty cell and adds 0, giving 0+7. In the third, column A minus one
    // leaves the grid, and the helper prints the error as "#23".
    for (const Case& c : cases) {
        uint32_t column, row, targetColumn, targetRow;
        EvalBook::Address(c.parsedAt, &column, &row);
        EvalBook::Address(c.storedAt, &targetColumn, &targetRow);
        Formula f{};
        FormulaParseError error{};
        const std::u16string text = Wide(c.text);
        ASSERT_EQ(FormulaParseText(text.c_str(), &book.locale, book.At(0), int32_t(column), int32_t(row),
                                   &error, &f),
                  kQelOk);
        CellValue value;
        Value empty{};
        CellValueSetFormula(&value, &f, &empty);
        CellSetRequest request{};
        request.flags = kCellSetValue;
        request.options = 1;
        request.columnOffset = c.columnOffset;
        request.rowOffset = c.rowOffset;
        request.value = &value;
        ASSERT_EQ(MemSheetSetCell(book.At(0), targetColumn, targetRow, &request, &book.locale), kQelOk)
            << c.text;
        // The value is freed before the result is read, so the stored cell must not depend on the
        // request's copy. No recalculation is called here either: the store itself has to produce
        // the result.
        CellValueFree(&value);
        EXPECT_EQ(book.Result(0, c.storedAt), c.want) << c.text;
    }
    book.ExpectChainSound();
}

TEST(MemSheetCellTest, ClearsRecalculateOnlyWhenAskedAndKeepOrDropTheFormat) {
    ChainBook book;
    ASSERT_EQ(book.Set(0, "A1", "4"), kQelOk);
    ASSERT_EQ(book.Set(0, "A2", "=A1*2"), kQelOk);
    ASSERT_EQ(book.Set(0, "A3", "=A2+1"), kQelOk);
    CellFormatChange percent{};
    percent.numberFormatCode = u"0%";
    // CellName takes sheet, row, column, so A2 is {0, 1, 0}. The MemSheet calls take the column
    // before the row, which makes the two easy to swap.
    const CellName a2{0, 1, 0};
    ASSERT_EQ(WorkbookApplyCellFormat(book.Book(), &a2, &percent), kQelOk);
    ASSERT_NE(Lookup(book, 0, "A2", kCellInfoXf).xf, 0);
    ASSERT_EQ(book.Clear(0, "A1", 0, 0), kQelOk);
    // A cleared cell that stays in the sheet reads "empty", while an address that never had a cell
    // reads "none", as H20 does below.
    EXPECT_EQ(book.Result(0, "A1"), "empty");
    EXPECT_EQ(book.Result(0, "A2"), "8"); // not recalculated
    // Before this clear A2 still shows 4*2 = 8 and A3 shows 9. With both arguments at 1 the
    // dependents are recalculated, so A3 becomes 0+1 = 1, and A2 loses its percent format,
    // bringing its XF back to 0.
    ASSERT_EQ(book.Clear(0, "A2", 1, 1), kQelOk);
    EXPECT_EQ(book.Result(0, "A3"), "1");
    EXPECT_EQ(Lookup(book, 0, "A2", kCellInfoXf).xf, 0);
    book.ExpectChainSound();
    EXPECT_EQ(book.Clear(0, "H20"), kQelOk); // no cell: nothing to do
    EXPECT_EQ(book.Result(0, "H20"), "none");

    // A locked cell on a protected sheet is refused.
    book.At(0)->protectedFlag = 1;
    // A3 was never given a protection setting, so a cell counts as locked by default once its
    // sheet is protected. The refusal must also leave the old result in place.
    EXPECT_EQ(book.Clear(0, "A3"), sheetErrCellLocked);
    EXPECT_EQ(book.Result(0, "A3"), "1");
}

TEST(MemSheetCellTest, StoringIntoASharedMemberGivesEveryMemberItsOwnFormula) {
    ChainBook book;
    MemSheet* sheet = book.At(0);
    // B1:B3 share the body "A1*2" written for B1 (relative: one column to the left).
    SharedFormula shared{};
    FormulaParseError error{};
    ASSERT_EQ(FormulaParseText(u"A1*2", &book.locale, sheet, 1, 0, &error, &shared.body), kQelOk);
    shared.firstColumn = shared.lastColumn = shared.anchorColumn = 1;
    shared.lastRow = 2;
    ASSERT_EQ(ChunkArrayInsertAt(&sheet->formulas, 0, &shared), kQelOk);
    // Members must point to the record held in the sheet's array, not to the local variable it was
    // inserted from, so its address is fetched after the insert.
    auto* record = static_cast<SharedFormula*>(ChunkArrayAt(&sheet->formulas, 0));
    for (uint32_t row = 0; row < 3; ++row) {
        CellValue number;
        CellValueSetNumber(&number, row + 1);
        ASSERT_EQ(MemSheetSetCellValue(sheet, 0, row, &number, nullptr, nullptr), kQelOk);
        Formula member{};
        member.nodeCount = 1;
        // A member holds no formula text of its own, just a single node that refers to the shared
        // record. Its result is left null until the recalculation below fills it in.
        member.nodes = FormulaNodeNewExpReference(record);
        ASSERT_NE(member.nodes, nullptr);
        CellValue value;
        CellValueSetFormula(&value, &member, nullptr);
        ASSERT_EQ(MemSheetSetCellValue(sheet, 1, row, &value, nullptr, nullptr), kQelOk);
    }
    // The cells were stored directly, without recalculation, so the chain is built first and then
    // run over everything. B3 reads the shared body one column to its left: A3*2 = 3*2 = 6.
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    EXPECT_EQ(book.Result(0, "B3"), "6");
    uint32_t index = 0;
    ASSERT_EQ(MemSheetGetSharedFormulaIndex(sheet, 1, 2, &index), kQelOk);
    // The index counts from one: the record at array position 0 is reported as 1, which leaves 0
    // to mean that the cell shares no formula.
    EXPECT_EQ(index, 1u);

    ASSERT_EQ(book.Set(0, "B2", "=A2*10"), kQelOk);
    ASSERT_EQ(book.Set(0, "A3", "7"), kQelOk);
    // Row 1 is left out because B2 was overwritten. B1 and B3 were not touched, yet they must have
    // left the shared formula too. B3 giving 7*2 = 14 shows that its own copy refers to A3; a copy
    // still aimed at the anchor's A1 would give 2.
    for (uint32_t row : {0u, 2u}) {
        ASSERT_EQ(MemSheetGetSharedFormulaIndex(sheet, 1, row, &index), kQelOk);
        EXPECT_EQ(index, 0u) << row;
    }
    EXPECT_EQ(book.Result(0, "B2"), "20");
    EXPECT_EQ(book.Result(0, "B3"), "14");
    book.ExpectChainSound();
    EXPECT_EQ(book.FixedPoint(), book.Snapshot());
}

TEST(MemSheetCellTest, FormatChangesBuildOneXf) {
    ChainBook book;
    CellFormatChange change{};
    change.fontHeight = 280;
    change.weight = 700;
    change.fontFlags = 0x01;
    change.fillGiven = 1;
    change.fillIndex = 10;
    change.alignmentGiven = 1;
    change.horizontal = 2;
    change.protection = 0x01;
    change.numberFormatCode = u"0%";
    const CellName name{0, 4, 2};
    ASSERT_EQ(WorkbookApplyCellFormat(book.Book(), &name, &change), kQelOk);
    CellInfo info =
        Lookup(book, 0, "C5", kCellInfoXf | kCellInfoFont | kCellInfoNumberFormat | kCellInfoFill);
    EXPECT_TRUE(info.flags & kCellInfoExists); // formatting creates the cell
    auto* font = static_cast<const FontRecord*>(info.font);
    ASSERT_NE(font, nullptr);
    // The change gives the height in twentieths of a point and the font record keeps whole points:
    // 280/20 = 14.
    EXPECT_EQ(font->size, 14u);
    // The bits differ between the two structures. In the record 0x01 is bold, driven by the
    // weight, and 0x08 is italic, which the change asks for with its own 0x01.
    EXPECT_EQ(font->flags & 0x09, 0x09); // bold and italic
    EXPECT_EQ(info.horizontal, 2);
    EXPECT_EQ(info.displayFlags & 0x0001, 0x0001);
    EXPECT_EQ(info.filled, 1);
    EXPECT_EQ(Text(info.numberFormatCode), u"0%");
    // The same change elsewhere finds the same XF; taking bold away makes another.
    const CellName other{0, 6, 2};
    ASSERT_EQ(WorkbookApplyCellFormat(book.Book(), &other, &change), kQelOk);
    EXPECT_EQ(Lookup(book, 0, "C7", kCellInfoXf).xf, info.xf);
    change = CellFormatChange{};
    change.weight = 400;
    ASSERT_EQ(WorkbookApplyCellFormat(book.Book(), &other, &change), kQelOk);
    CellInfo plain = Lookup(book, 0, "C7", kCellInfoXf | kCellInfoFont);
    EXPECT_NE(plain.xf, info.xf);
    EXPECT_EQ(static_cast<const FontRecord*>(plain.font)->flags & 0x01, 0);
    book.ExpectChainSound();
}

TEST(MemSheetCellTest, MissingCellsShowTheirColumnsFormat) {
    ChainBook book;
    CellFormatChange change{};
    change.numberFormatCode = u"0.0";
    const CellName name{0, 0, 0};
    ASSERT_EQ(WorkbookApplyCellFormat(book.Book(), &name, &change), kQelOk);
    // A1 is formatted just to obtain an XF index that carries "0.0". The record then gives that XF
    // to columns 3 to 3, which is D alone, counting from zero.
    ColumnRecord column{3, 3, 10, Lookup(book, 0, "A1", kCellInfoXf).xf, 1, 0};
    ASSERT_EQ(MemSheetPutColumnInfo(book.At(0), &column), kQelOk);
    CellInfo info = Lookup(book, 0, "D9", kCellInfoXf | kCellInfoNumberFormat);
    EXPECT_FALSE(info.flags & kCellInfoExists);
    EXPECT_EQ(info.xf, 0); // no cell
    EXPECT_EQ(Text(info.numberFormatCode), u"0.0");
}

TEST(MemSheetCellTest, RowHeightsHiddenRowsAndFitting) {
    ChainBook book;
    MemSheet* sheet = book.At(0);
    const uint32_t standard = sheet->defaultRowHeight;
    auto* font0 = static_cast<FontRecord*>(ChunkArrayAt(WorkbookGetFonts(book.Book()), 0));
    // The default font's size is pinned before fitting, so the expected height of 249 doesn't
    // depend on the size the book starts with.
    font0->size = 10;
    ASSERT_EQ(book.Set(0, "C3", "1"), kQelOk);
    uint32_t changed = 0;
    ASSERT_EQ(MemSheetAutoFitRow(sheet, 2, &changed), kQelOk);
    EXPECT_EQ(changed, 1u);
    uint32_t height = 0, top = 0;
    MemSheetGetRowPosition(sheet, 2, &height, &top);
    EXPECT_EQ(height, 249u);
    ASSERT_EQ(MemSheetAutoFitRow(sheet, 2, &changed), kQelOk);
    // A second fit finds the row already at its fitted height and must write 0 over the 1 left in
    // changed.
    EXPECT_EQ(changed, 0u);

    // The steps run in order on the same row, each starting from the state the last one left. The
    // 300 set while the row is hidden shows as 0, but it is remembered and comes back when the row
    // is shown again.
    struct Step {
        uint32_t row;
        bool setHeight;
        uint32_t height;
        int hidden; // -1 unchanged
        uint32_t wantHeight, wantTopOfNext;
    } steps[] = {
        {2, true, 400, -1, 400, 2 * standard + 400},
        {2, true, kRowHeightDefaultMark, -1, standard, 3 * standard},
        {2, false, 0, 1, 0, 2 * standard},
        {2, true, 300, -1, 0, 2 * standard}, // a hidden row keeps no height on screen
        {2, false, 0, 0, 300, 2 * standard + 300},
    };
    for (const Step& s : steps) {
        if (s.setHeight) {
            ASSERT_EQ(MemSheetSetRowHeight(sheet, s.row, s.height), kQelOk);
        }
        if (s.hidden >= 0) {
            ASSERT_EQ(MemSheetSetRowHidden(sheet, s.row, s.hidden ? 32 : 0), kQelOk);
        }
        MemSheetGetRowPosition(sheet, s.row, &height, &top);
        EXPECT_EQ(height, s.wantHeight) << s.height;
        // The top of the next row is the sum of the heights above it, so it shows whether the
        // change reached the layout: two standard rows plus 400 after the first step. This call
        // overwrites height, so the row's own height has to be checked before it.
        MemSheetGetRowPosition(sheet, s.row + 1, &height, &top);
        EXPECT_EQ(top, s.wantTopOfNext) << s.height;
    }
}

} // namespace
