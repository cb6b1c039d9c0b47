// The root finder behind RATE and IRR, and RATE's answers from guesses that send Newton's method
// astray; the plain formulas are covered by the golden tables.
#include "workbook/engine/formula/FunctionsFinancial.h"

#include <cmath>

#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

SolverState Fresh(double lower, double upper) {
    SolverState s{};
    s.Lower = lower;
    s.Upper = upper;
    s.Tolerance = 1e-10;
    return s;
}

int Cubic(double x, double* out, const void*) {
    *out = x * x * x - 2;
    return 0;
}

// Usable only on [0, 1.5]: past it the function cannot be evaluated.
int CubicUpTo(double x, double* out, const void*) {
    if (x > 1.5)
        return 1;
    *out = x * x * x - 2 + 0.7;
    return 0;
}

TEST(SolverTest, RecordPointKeepsTheCloserPointOfEachSide) {
    SolverState s = Fresh(-10, 10);
    EXPECT_EQ(SolverRecordPoint(5, 3, &s), 0);
    EXPECT_EQ(SolverRecordPoint(4, 1, &s), 0); // smaller f while the other side is unknown
    EXPECT_EQ(s.PositiveX, 4);
    EXPECT_EQ(SolverRecordPoint(3, 2, &s), 0); // larger f: kept out
    EXPECT_EQ(s.PositiveX, 4);
    EXPECT_EQ(SolverRecordPoint(-2, -5, &s), 0);
    EXPECT_EQ(SolverRecordPoint(0, 9, &s), 0); // nearer to the negative point: taken whatever f
    EXPECT_EQ(s.PositiveX, 0);
    EXPECT_EQ(SolverRecordPoint(-3, -1, &s), 0); // farther from the positive point: kept out
    EXPECT_EQ(s.NegativeX, -2);
    EXPECT_EQ(SolverRecordPoint(1.5, 0, &s), 1);
    EXPECT_EQ(s.Result, 1.5);
}

TEST(SolverTest, BracketedSolverFindsTheRootAndSkipsUnusablePoints) {
    for (SolverFunction f : {Cubic, CubicUpTo}) {
        SolverState s = Fresh(0, 4);
        ASSERT_EQ(SolverRecordPoint(0, -2, &s), 0);
        double high = 0;
        ASSERT_EQ(f(1.5, &high, nullptr), 0);
        ASSERT_EQ(SolverRecordPoint(1.5, high, &s), 0);
        ASSERT_EQ(SolverBracketed(f, &s, nullptr), 0);
        double at = 0;
        ASSERT_EQ(f(s.Result, &at, nullptr), 0);
        EXPECT_NEAR(at, 0, 1e-9);
    }
    SolverState oneSided = Fresh(0, 4);
    ASSERT_EQ(SolverRecordPoint(2, 6, &oneSided), 0);
    EXPECT_NE(SolverBracketed(Cubic, &oneSided, nullptr), 0);
}

TEST(SolverTest, NonFiniteValuesAndSlopesAreUnusablePoints) {
    // 11^1000 overflows: the point must be refused rather than steer the solver with infinities.
    RateParameters rate{0, 1000, 1000, 0, -100};
    double out = 0;
    EXPECT_NE(RateFunctionValue(10, &out, &rate), 0);
    EXPECT_NE(RateFunctionSlope(10, &out, &rate), 0);
    EXPECT_EQ(RateFunctionValue(0.01, &out, &rate), 0);
    EXPECT_NE(RateFunctionValue(0, &out, &rate), 0);
    EXPECT_NE(RateFunctionValue(-1, &out, &rate), 0);
    const double flows[] = {-1e300, 1e300, 1e300};
    IrrParameters irr{3, flows};
    EXPECT_NE(IrrFunctionValue(1e10, &out, &irr), 0);
    EXPECT_NE(IrrFunctionSlope(1e10, &out, &irr), 0);
    EXPECT_EQ(IrrFunctionValue(0.1, &out, &irr), 0);
    SolverState s = Fresh(-1, 10);
    double slope = 0;
    EXPECT_NE(SolverNumericSlope(RateFunctionValue, 9, 1, &slope, &s, &rate), 0);
}

using RateTest = FunctionSheet;

TEST_F(RateTest, GuessesOnEitherSideReachTheRateThatRepaysTheLoan) {
    // 360 monthly payments of 1467.53 repay 200,000 at about 8% a year.
    for (double guess : {0.1, 0.3, 0.01, 0.005}) {
        CellValue r = Call(BuiltinRate, {Arg::I(360), Arg::Num(-1467.53), Arg::Num(200000), Arg::I(0),
                                         Arg::I(0), Arg::Num(guess)});
        ASSERT_EQ(r.value.type, uint32_t(kValueNumber)) << "guess " << guess << ": " << Describe(&r);
        EXPECT_NEAR(r.value.number, 0.08 / 12, 1e-7) << "guess " << guess;
        CellValueFree(&r);
    }
    ExpectError(Call(BuiltinRate, {Arg::I(10), Arg::Num(100), Arg::Num(1000)}), kErrorNum, "no rate repays");
}

// Array constants cannot be typed into a formula but come from files: NPV and IRR walk them.
TEST_F(RateTest, NpvAndIrrOverArraysSingleValuesAndRanges) {
    auto array = [](std::initializer_list<Arg> elements, CellValue* out) {
        ASSERT_EQ(CellValueSetArray(out, 1, uint32_t(elements.size())), kQelOk);
        uint32_t i = 0;
        for (const Arg& a : elements) {
            CellValue e;
            MakeCellValue(a, &e);
            ASSERT_EQ(CellValueSetArrayElement(out, 0, i++, &e), kQelOk);
            CellValueFree(&e);
        }
    };
    auto call = [&](BuiltinFunction fn, std::vector<CellValue>& args) {
        CellValue r;
        CellValueInitEmpty(&r);
        fn(&r, &context, args.data(), int32_t(args.size()));
        for (CellValue& a : args)
            CellValueFree(&a);
        return r;
    };
    std::vector<CellValue> args(1);
    array({Arg::I(-100), Arg::Str(u"skipped"), Arg::Num(110)}, &args[0]);
    ExpectNumber(call(BuiltinIrr, args), 0.1, "IRR {-100,\"skipped\",110}");
    args.assign(1, CellValue{});
    array({Arg::I(-100), Arg::Err(kErrorDiv0), Arg::Num(110)}, &args[0]);
    ExpectError(call(BuiltinIrr, args), kErrorDiv0, "an error element shows as itself");
    args.assign(1, CellValue{});
    MakeCellValue(Arg::Err(kErrorNA), &args[0]);
    ExpectError(call(BuiltinIrr, args), kErrorValue, "IRR of a single error");
    args.assign(1, CellValue{});
    MakeCellValue(Arg::Num(5), &args[0]);
    ExpectError(call(BuiltinIrr, args), kErrorNum, "IRR of a single number");

    args.assign(2, CellValue{});
    MakeCellValue(Arg::Num(0.1), &args[0]);
    array({Arg::I(110), Arg::B(true), Arg::Num(121)}, &args[1]);
    ExpectNumber(call(BuiltinNpv, args), 200, "NPV skips the boolean element");
    // A range over a formula not yet computed contributes 0 in its place.
    Set(0, 0, Arg::Num(110));
    Set(1, 0, Arg(), nullptr, true);
    Set(2, 0, Arg::Num(133.1));
    ExpectNumber(Call(BuiltinNpv, {Arg::Num(0.1), Arg::Area(0, 0, 2, 0)}), 200, "NPV over A1:A3");
    ExpectError(Call(BuiltinNpv, {Arg::Num(0.1), Arg::Area(0, 0, 2, 0, kSheetDeleted)}), kErrorRef,
                "deleted sheet");
}

} // namespace
