// The text functions where the golden tables cannot reach: texts near and past a cell's length
// with counts that would wrap a narrow counter, arguments read from ranges by the formula's row,
// and running out of memory while the result is built.
#include "workbook/engine/formula/FunctionsText.h"

#include <gtest/gtest.h>

#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

using TextFunctionTest = FunctionSheet;

TEST_F(TextFunctionTest, LongResultsAreRefusedWithoutWrapping) {
    // 2 x 2^31 - 2 characters would wrap a 32-bit product to a short text; 65,537 copies of "ab"
    // would wrap a 16-bit counter to one copy.
    ExpectError(Call(BuiltinRept, {Arg::Str(u"ab"), Arg::I(2147483647)}), kErrorValue, "REPT huge count");
    ExpectError(Call(BuiltinRept, {Arg::Str(u"ab"), Arg::I(65537)}), kErrorValue, "REPT 65537");
    CellValue r = Call(BuiltinRept, {Arg::Str(u"ab"), Arg::I(16383)});
    ASSERT_EQ(r.value.type, uint32_t(kValueText));
    EXPECT_EQ(WStrLen(r.value.text), 32766u);
    CellValueFree(&r);

    std::u16string half(20000, u'x');
    // Every "x" becomes "yy": 40,000 characters cannot be held.
    ExpectError(Call(BuiltinSubstitute, {Arg::Str(half), Arg::Str(u"x"), Arg::Str(u"yy")}), kErrorValue,
                "SUBSTITUTE grows past a cell");
    ExpectError(Call(BuiltinConcatenate, {Arg::Str(half), Arg::Str(half)}), kErrorValue, "CONCATENATE 40000");
    ExpectError(Call(BuiltinReplace, {Arg::Str(half), Arg::I(1), Arg::I(0), Arg::Str(half)}), kErrorValue,
                "REPLACE 40000");
    ExpectText(Call(BuiltinSubstitute, {Arg::Str(u"abab"), Arg::Str(u"ab"), Arg::Str(u"x"), Arg::I(65538)}),
               u"abab", "instance beyond the occurrences");
}

TEST_F(TextFunctionTest, RangeArgumentsAreReadInTheFormulasRow) {
    Set(2, 0, Arg::Str(u"Hello"));
    Set(3, 0, Arg::Num(3));
    // A column range crossing row 2 stands for its cell in that row; one that does not is #VALUE!.
    ExpectText(Call(BuiltinLeft, {Arg::Area(0, 0, 5, 0), Arg::Num(2)}, 2), u"He", "LEFT of the row's cell");
    ExpectText(Call(BuiltinLeft, {Arg::Area(0, 0, 5, 0), Arg::Area(0, 0, 5, 0)}, 3), u"3",
               "the same range as count on row 3");
    ExpectText(Call(BuiltinLeft, {Arg::Area(0, 0, 5, 0), Arg::Area(3, 0, 3, 0)}, 2), u"Hel",
               "a one-cell range stands for its cell from any row");
    ExpectError(Call(BuiltinLeft, {Arg::Area(0, 0, 5, 0), Arg::Area(3, 0, 4, 0)}, 2), kErrorValue,
                "a longer range that does not cross the formula's row");
    ExpectText(Call(BuiltinUpper, {Arg::Area(0, 0, 5, 0)}, 2), u"HELLO", "UPPER row 2");
    ExpectError(Call(BuiltinUpper, {Arg::Area(0, 0, 5, 0)}, 9), kErrorValue, "outside the range's rows");
    ExpectError(Call(BuiltinUpper, {Arg::Area(0, 0, 5, 1)}, 2), kErrorValue, "two columns");
    ExpectNumber(Call(BuiltinLen, {Arg::Area(0, 0, 5, 0)}, 4), 0, "an empty cell reads as empty text");
    ExpectError(Call(BuiltinValue, {Arg::Area(3, 0, 3, 0)}, 3), kErrorValue, "VALUE refuses a range");
    ExpectError(Call(BuiltinLen, {Arg::Area(0, 0, 5, 0, kSheetDeleted)}, 2), kErrorRef, "deleted sheet");
}

TEST_F(TextFunctionTest, ArgumentsAreReadLeftToRightAndTheFirstErrorWins) {
    ExpectError(Call(BuiltinMid, {Arg::Err(kErrorNA), Arg::Err(kErrorDiv0), Arg::I(1)}), kErrorNA, "MID");
    // REPLACE reads the new text before the positions.
    ExpectError(Call(BuiltinReplace, {Arg::Str(u"abc"), Arg::Err(kErrorNum), Arg::I(1), Arg::Err(kErrorNA)}),
                kErrorNA, "REPLACE new text first");
    ExpectError(Call(BuiltinReplace, {Arg::Str(u"abc"), Arg::I(0), Arg::Err(kErrorNA), Arg::Str(u"x")}),
                kErrorValue, "REPLACE start checked before count");
    // SUBSTITUTE with nothing to look for never reads the new text.
    ExpectText(Call(BuiltinSubstitute, {Arg::Str(u"abc"), Arg::Str(u""), Arg::Err(kErrorNA)}), u"abc",
               "SUBSTITUTE empty old text");
    ExpectError(Call(BuiltinConcatenate, {Arg::Str(u"a"), Arg::Err(kErrorDiv0), Arg::Err(kErrorNA)}),
                kErrorDiv0, "CONCATENATE");
}

TEST_F(TextFunctionTest, ValueClearsTheProposedFormat) {
    context.resultFormat = u"m/d/yy";
    ExpectNumber(Call(BuiltinValue, {Arg::Str(u"1,234.5")}), 1234.5, "grouped number");
    EXPECT_EQ(context.resultFormat, nullptr);
}

TEST_F(TextFunctionTest, RunningOutOfMemoryGivesTheMemoryError) {
    ScopedFailingPool pool;
    // Fail each allocation in turn: every function answers the memory error or its right value,
    // never an empty or partial text, and nothing is left allocated.
    struct Case {
        const char* name;
        BuiltinFunction fn;
        std::vector<Arg> args;
        std::u16string expected;
    };
    std::u16string big(3000, u'q');
    const std::vector<Case> cases = {
        {"CONCATENATE", BuiltinConcatenate, {Arg::Str(big), Arg::Num(1.5), Arg::B(true)}, big + u"1.5TRUE"},
        {"REPT", BuiltinRept, {Arg::Str(u"ab"), Arg::I(3)}, u"ababab"},
        {"SUBSTITUTE",
         BuiltinSubstitute,
         {Arg::Str(big), Arg::Str(u"q"), Arg::Str(u"rr")},
         std::u16string(6000, u'r')},
        {"REPLACE",
         BuiltinReplace,
         {Arg::Str(u"abcdef"), Arg::I(3), Arg::I(2), Arg::Str(big)},
         u"ab" + big + u"ef"},
        {"TRIM", BuiltinTrim, {Arg::Str(u"  a  b ")}, u"a b"},
    };
    for (const Case& c : cases)
        CallWithEachAllocationFailing(
            pool, &context, c.fn, c.args, c.name, [&](const CellValue* r, bool failed, int64_t n) {
                bool right = r->value.type == kValueText && std::u16string(r->value.text) == c.expected;
                bool memory = r->value.type == kValueError && r->value.error == kErrorMemory;
                EXPECT_TRUE(right || (failed && memory))
                    << c.name << " failing allocation " << n << ": " << Describe(r);
            });
}

// TEXT formats as a cell would show the value under the code. The expected texts are the ones
// Gnumeric and LibreOffice agree on for the corpus's format tests (NumberFormatTests.xlsx,
// DateTimeToNumberTestCases.xls) and for the kinds of value the function is given.
TEST_F(TextFunctionTest, TextFormatsLikeTheCellDisplay) {
    Set(4, 0, Arg::Num(43483.65496527778)); // 2019-01-18 15:43:09
    const struct {
        Arg value;
        const char16_t* code;
        const char16_t* expected;
    } cases[] = {
        {Arg::Num(12.344), u"0.00", u"12.34"},
        {Arg::Num(12.3), u"000.00", u"012.30"},
        {Arg::Num(12.3), u"\u00a3000.00", u"\u00a3012.30"},
        {Arg::Num(-12.3), u"$###.00", u"-$12.30"},
        {Arg::Num(12.3), u"\\a $#.00\" profit\"", u"a $12.30 profit"},
        {Arg::Num(1234567), u"#,###", u"1,234,567"},
        {Arg::Num(1234567), u",#", u",1234567"},
        {Arg::Num(1234567), u"0,00.0", u"1,234,567.0"},
        {Arg::Num(-1234567), u"0,000", u"-1,234,567"},
        {Arg::Num(0.5), u"0%", u"50%"},
        {Arg::Num(45000), u"yyyy-mm-dd", u"2023-03-15"},
        {Arg::Area(4, 0, 4, 0), u"hh:mm:ss", u"15:43:09"},
        {Arg::Area(4, 0, 4, 0), u"H:MM AM/PM", u"3:43 PM"},
        {Arg::Str(u"12.5"), u"0.00", u"12.50"}, // a text that spells a number is that number
        {Arg::Str(u"abc"), u"0.00", u"abc"},    // any other text comes back as it is
        {Arg::B(true), u"0", u"TRUE"},
        {Arg(), u"0.0", u"0.0"}, // an empty cell is 0
        // A condition admitting only negative numbers shows the absolute value (formats.xls C101).
        {Arg::Num(-2.5), u"[<0]0.00", u"2.50"},
        {Arg::Num(0), u"0.0;0.00;0.000;@", u"0.000"},       // the third section is zero's
        {Arg::Str(u"xyz"), u"[>0]0.00;x@", u"xxyz"},         // a text takes the section holding "@"
        {Arg::B(true), u"[>0]0.00;x@", u"xTRUE"},
        {Arg::Str(u"abc"), u"0;-0;0;\"<\"@\">\"", u"<abc>"}, // or the fourth
    };
    for (const auto& c : cases)
        ExpectText(Call(BuiltinTextFormat, {c.value, Arg::Str(c.code)}, 4), c.expected, "TEXT");
    ExpectError(Call(BuiltinTextFormat, {Arg::Err(kErrorNA), Arg::Str(u"0")}), kErrorNA, "TEXT of an error");
    ExpectError(Call(BuiltinTextFormat, {Arg::Num(1), Arg::Err(kErrorDiv0)}), kErrorDiv0,
                "TEXT of an error code");
    // Codes the spreadsheet programs refuse: a space before a condition's operator, a condition in
    // the third section, an escape without its character.
    for (const char16_t* code : {u"[ <0]0.00;0.000", u"[>0]0.0000;0.00;[>0]0.000;@", u"0.00_"})
        ExpectError(Call(BuiltinTextFormat, {Arg::Num(2.5), Arg::Str(code)}), kErrorValue, "TEXT of a refused code");
}

} // namespace
