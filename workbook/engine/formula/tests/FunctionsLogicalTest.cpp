// The logical and information functions on references, which the golden tables do not cover:
// ranges reduced to the formula's row (and what each function makes of a failed reduction or a
// missing cell), IF handing back a range, and AND / OR walking ranges across sheets.
#include "workbook/engine/formula/FunctionsLogical.h"

#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

using LogicalFunctionTest = FunctionSheet;

// Each single-value function gets A1:A4 and must reduce it to the cell on the formula's own row,
// so the row passed to Call picks the case: row 0 has no cell, row 1 is #N/A, row 2 the empty
// text, row 3 the number 4. Row 10 crosses nothing, and the reduction itself yields #VALUE!.
TEST_F(LogicalFunctionTest, SingleValueFunctionsOnRanges) {
    Set(1, 0, Arg::Err(kErrorNA));
    Set(2, 0, Arg::Str(u""));
    Set(3, 0, Arg::Num(4));
    const Arg column = Arg::Area(0, 0, 3, 0); // A1:A4
    struct Case {
        const char* name;
        BuiltinFunction fn;
        bool outside; // row 10: the range does not cross the formula's row
        bool noCell;  // row 0: no cell there
        bool na;      // row 1: #N/A
        bool text;    // row 2: the empty text
    };
    // The outside column follows from that #VALUE!: ISERROR, ISERR and ISNONTEXT accept it, ISNA
    // does not. Row 1 is the reverse for ISERR, which leaves out #N/A. The empty text counts as
    // text, so ISBLANK is true only where no cell exists.
    const Case cases[] = {
        {"ISNA", BuiltinIsNa, false, false, true, false},
        {"ISERROR", BuiltinIsError, true, false, true, false},
        {"ISERR", BuiltinIsErr, true, false, false, false},
        {"ISTEXT", BuiltinIsText, false, false, false, true},
        {"ISNUMBER", BuiltinIsNumber, false, false, false, false},
        {"ISBLANK", BuiltinIsBlank, false, true, false, false},
        {"ISNONTEXT", BuiltinIsNonText, true, true, true, false},
        {"ISLOGICAL", BuiltinIsLogical, false, false, false, false},
    };
    for (const Case& c : cases) {
        ExpectBool(Call(c.fn, {column}, 10), c.outside, c.name);
        ExpectBool(Call(c.fn, {column}, 0), c.noCell, c.name);
        ExpectBool(Call(c.fn, {column}, 1), c.na, c.name);
        ExpectBool(Call(c.fn, {column}, 2), c.text, c.name);
    }
    // The table expects FALSE from ISNUMBER on every row it tries; this call shows that it can
    // also answer TRUE.
    ExpectBool(Call(BuiltinIsNumber, {column}, 3), true, "ISNUMBER row 3");

    ExpectError(Call(BuiltinNot, {column}, 10), kErrorValue, "NOT outside");
    ExpectBool(Call(BuiltinNot, {column}, 0), true, "NOT of no cell");
    ExpectError(Call(BuiltinNot, {column}, 2), kErrorValue, "NOT of a text");
    // N turns the failed reduction into 0, where NOT above passes on the #VALUE!.
    ExpectNumber(Call(BuiltinN, {column}, 10), 0, "N outside");
    ExpectNumber(Call(BuiltinN, {column}, 3), 4, "N row 3");
    ExpectNumber(Call(BuiltinErrorType, {column}, 10), 3, "ERROR.TYPE of the failed reduction (#VALUE!)");
    ExpectError(Call(BuiltinErrorType, {column}, 0), kErrorNA, "ERROR.TYPE of no cell");
    ExpectNumber(Call(BuiltinErrorType, {column}, 1), 7, "ERROR.TYPE row 1");
    // Row 1 lies inside the range and would give 7 for its #N/A, so the 4 can come only from the
    // deleted sheet.
    ExpectNumber(Call(BuiltinErrorType, {Arg::Area(0, 0, 3, 0, kSheetDeleted)}, 1), 4,
                 "deleted sheet is #REF!");
    ExpectError(Call(BuiltinIf, {column, Arg::I(1), Arg::I(2)}, 10), kErrorValue, "IF condition outside");
    ExpectNumber(Call(BuiltinIf, {column, Arg::I(1), Arg::I(2)}, 0), 2, "IF of no cell is false");
}

TEST_F(LogicalFunctionTest, NClearsTheProposedFormatOnlyAfterReadingAValue) {
    // Seeded with a non-null format so that clearing it can be seen. The failed reduction must
    // come first: it leaves the format for the second call to clear.
    context.resultFormat = u"h:mm";
    ExpectNumber(Call(BuiltinN, {Arg::Area(0, 0, 3, 0)}, 10), 0, "N outside");
    EXPECT_NE(context.resultFormat, nullptr);
    ExpectNumber(Call(BuiltinN, {Arg::Num(0.5)}), 0.5, "N number");
    EXPECT_EQ(context.resultFormat, nullptr);
}

TEST_F(LogicalFunctionTest, IfHandsBackARangeOrACopyOfItsBranch) {
    // A branch is not reduced to the formula's row as the condition is: the whole A1:A3 comes
    // back. Column 0 tells it from the other branch, B1:B3.
    CellValue r = Call(BuiltinIf, {Arg::I(1), Arg::Area(0, 0, 2, 0), Arg::Area(0, 1, 2, 1)});
    ASSERT_EQ(r.cls, uint32_t(kCellRange));
    EXPECT_EQ(r.range->first.column, 0);
    EXPECT_EQ(r.range->last.row, 2);
    CellValueFree(&r);
    ExpectBool(Call(BuiltinIf, {Arg::I(0), Arg::I(1)}), false, "two arguments, false");
    ExpectNumber(Call(BuiltinIf, {Arg::B(true), Arg()}), 0, "an empty branch is 0");
    ExpectError(Call(BuiltinIf, {Arg::Str(u"x"), Arg::I(1), Arg::I(2)}), kErrorValue, "text condition");
    // Even a text that reads as a number is not converted; otherwise the 2 would count as true and
    // give 1.
    ExpectError(Call(BuiltinIf, {Arg::Str(u"2"), Arg::I(1), Arg::I(2)}), kErrorValue,
                "numeric text condition");
}

TEST_F(LogicalFunctionTest, AndOrWalkRangesInOrderAcrossSheets) {
    Sheet* second = DocumentGetSheet(doc, 1);
    Sheet* third = DocumentGetSheet(doc, 2);
    ASSERT_NE(third, nullptr);
    // In walking order the cells are 1, a text, 0, #DIV/0!. AND gets past the 1 and the text and
    // is settled by the 0; OR is settled by the 1.
    Set(0, 0, Arg::Num(1));
    Set(0, 0, Arg::Str(u"skip"), second);
    Set(0, 0, Arg::Num(0), third);
    Set(0, 1, Arg::Err(kErrorDiv0), third);
    const Arg allSheets = Arg::Area(0, 0, 0, 1, sheet);
    // The first corner names the first sheet and the last corner the last: Sheet1:Sheet3!A1:B1.
    ExpectBool(Call(BuiltinAnd, {Arg::Area(0, 0, 0, 1, sheet)}), true, "first sheet only");
    CellValue args[1];
    MakeCellValue(allSheets, &args[0]);
    // Arg::Area puts both corners on one sheet, so the last corner is moved to the third sheet in
    // the built value.
    args[0].range->last.sheet = third;
    CellValue result;
    CellValueInitEmpty(&result);
    BuiltinAnd(&result, &context, args, 1);
    ExpectBool(result, false, "AND stops at the 0 on the third sheet before its #DIV/0!");
    CellValueInitEmpty(&result);
    BuiltinOr(&result, &context, args, 1);
    ExpectBool(result, true, "OR stops at the 1 on the first sheet");
    // Freed only now because AND and OR both read the same argument.
    CellValueFree(&args[0]);

    ExpectError(Call(BuiltinAnd, {Arg::Area(0, 0, 0, 0, kSheetDeleted)}), kErrorRef, "deleted sheet");
    // With no value to judge, the answer is an error rather than a default TRUE or FALSE.
    ExpectError(Call(BuiltinOr, {Arg::Area(5, 5, 9, 9)}), kErrorValue, "only missing cells");
    // A formula not yet computed stops AND with FALSE and is skipped by OR.
    Set(4, 2, Arg(), nullptr, true);
    // The 3 alone would make both functions TRUE, so AND's FALSE is due to the uncomputed formula,
    // and OR's TRUE shows that the walk went on past it.
    Set(5, 2, Arg::Num(3));
    ExpectBool(Call(BuiltinAnd, {Arg::Area(4, 2, 5, 2)}), false, "AND over an uncomputed formula");
    ExpectBool(Call(BuiltinOr, {Arg::Area(4, 2, 5, 2)}), true, "OR over an uncomputed formula");
    ExpectError(Call(BuiltinAnd, {}), kErrorValue, "no argument");
}

} // namespace
