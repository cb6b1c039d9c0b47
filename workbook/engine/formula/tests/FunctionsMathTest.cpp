// The math functions where the golden tables cannot reach: results that no cell value can hold,
// and arguments read from ranges off the formula's row or on deleted sheets.
#include "workbook/engine/formula/FunctionsMath.h"

#include <gtest/gtest.h>

#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

using MathFunctionTest = FunctionSheet;

TEST_F(MathFunctionTest, ResultsNoCellCanHoldAreNumErrors) {
    // EVEN and ODD give integer values: beyond the 32-bit range there is none.
    ExpectNumber(Call(BuiltinEven, {Arg::Num(2147483645.5)}), 2147483646, "EVEN just inside");
    ExpectError(Call(BuiltinOdd, {Arg::Num(2147483647.5)}), kErrorNum, "ODD past 2^31");
    ExpectError(Call(BuiltinEven, {Arg::Num(-3e9)}), kErrorNum, "EVEN below -2^31");
    ExpectError(Call(BuiltinEven, {Arg::Num(1e300)}), kErrorNum, "EVEN of a huge number");
    // Overflow is never stored as an infinity.
    ExpectError(Call(BuiltinExp, {Arg::Num(1000)}), kErrorNum, "EXP");
    ExpectError(Call(BuiltinPower, {Arg::Num(-10), Arg::Num(401)}), kErrorNum, "POWER");
    ExpectError(Call(BuiltinRound, {Arg::Num(1), Arg::Num(3e9)}), kErrorValue, "digits beyond 32 bits");
}

TEST_F(MathFunctionTest, RangeArgumentsAreReadInTheFormulasRow) {
    Set(0, 0, Arg::Num(-3));
    Set(1, 0, Arg::Str(u"4"));
    ExpectNumber(Call(BuiltinAbs, {Arg::Area(0, 0, 5, 0)}, 0), 3, "row 1");
    ExpectNumber(Call(BuiltinSqrt, {Arg::Area(0, 0, 5, 0)}, 1), 2, "row 2 holds a numeric text");
    ExpectNumber(Call(BuiltinAbs, {Arg::Area(0, 0, 5, 0)}, 4), 0, "no cell in the row counts 0");
    ExpectError(Call(BuiltinAbs, {Arg::Area(0, 0, 5, 0)}, 9), kErrorValue, "off the range's rows");
    ExpectError(Call(BuiltinAbs, {Arg::Area(0, 0, 0, 1)}, 0), kErrorValue, "two columns");
    ExpectError(Call(BuiltinAbs, {Arg::Area(0, 0, 5, 0, kSheetDeleted)}, 0), kErrorRef, "deleted sheet");
    // Left to right: the first failing argument is the result.
    ExpectError(Call(BuiltinMod, {Arg::Area(0, 0, 5, 0, kSheetDeleted), Arg::Err(kErrorNA)}, 0), kErrorRef,
                "MOD");
    ExpectError(Call(BuiltinLog, {Arg::Num(-1), Arg::Err(kErrorNA)}), kErrorNA,
                "LOG reads both before checking");
}

TEST_F(MathFunctionTest, ModuloTakesTheDivisorsSign) {
    const struct {
        double x, y, r;
    } cases[] = {{-7, 3, 2}, {7, -3, -2}, {-7, -3, -1},   {7, 3, 1},
                 {6, -3, 0}, {-6, 3, 0},  {0.5, 0.25, 0}, {-1, 3, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(MathModulo(c.x, c.y), c.r) << c.x << " mod " << c.y;
}

} // namespace
