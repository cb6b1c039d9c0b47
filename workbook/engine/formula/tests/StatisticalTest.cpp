// Argument collection and the statistical functions: the walkers under each flag word in use,
// the aggregators on their own, cases a file can hold but a typed formula cannot (3-D ranges,
// deleted sheets, cells not computed yet, array cells). The values Gnumeric computed for the same
// formulas are checked by the golden-table test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "workbook/engine/formula/ArgumentCollection.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FunctionsStatistical.h"
#include "workbook/engine/formula/tests/EvalTestBook.h"
#include "wince/testing/TestSupport.h"

namespace {

std::string Join(const double* data, uint32_t count) {
    std::string s;
    char buf[32];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", data[i]);
        s += buf;
    }
    return s;
}

class CollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        b.Int("A1", 2);
        b.Number("A2", 1.5);
        b.Text("A3", u"7");
        b.Text("A4", u"x");
        b.Bool("A5", true);
        b.Error("A6", kErrorNA);
        // A7 has no cell.
        b.LoadedFormula("A8", u"1+1"); // not computed yet
        CellValue array;
        ASSERT_EQ(CellValueSetArray(&array, 1, 2), kQelOk);
        array.value.array.elements[0].type = kValueInt;
        array.value.array.elements[0].integer = 4;
        array.value.array.elements[1].type = kValueInt;
        array.value.array.elements[1].integer = 5;
        b.Put("A9", &array);
        b.Number("A10", -1);
    }

    // "list|code|result" of one range walk over the range text evaluated at J20.
    std::string Range(const char16_t* text, uint32_t flags) {
        Formula f{};
        if (!b.ParseAt(text, "J20", 0, &f)) return "<parse>";
        EvalContext ctx = b.Context("J20");
        CellValue range;
        CellValueInitEmpty(&range);
        EXPECT_EQ(FormulaEvaluateNode(&ctx, &f, FormulaGetRootNode(&f), &range, kEvalKeepEmpty), kQelOk);
        FormulaFree(&f, 1);
        EXPECT_EQ(range.cls, uint32_t(kCellRange));
        if (range.cls != kCellRange) return "<no range>";
        std::string out = Walk([&](CellValue* result, double** data, SmallVec* list) {
            return BuiltinCollectRange(result, range.range, data, list, &ctx, flags);
        });
        CellValueFree(&range);
        return out;
    }

    template <typename F>
    static std::string Walk(F walk) {
        SmallVec list;
        double* data = nullptr;
        NumberListInit(&list, &data);
        CellValue result;
        CellValueInitEmpty(&result);
        QelError e = walk(&result, &data, &list);
        std::ostringstream s;
        s << Join(data, list.count) << "|" << std::hex << e << "|" << Describe(&result);
        NumberListFree(&list, &data);
        CellValueFree(&result);
        return s.str();
    }

    EvalBook b;
};

TEST_F(CollectionTest, RangeWalkUnderEachFlagWord) {
    const struct {
        uint32_t flags;
        const char* want;
    } cases[] = {
        // SUM & co.: an error is passed on and ends the walk.
        {kCollectNumbersList, "2,1.5|7371709|#N/A"},
        // COUNT: only numbers; a formula without a result counts as 0; an array cell is its first element.
        {kCollectCount, "2,1.5,0,4,-1|0|empty"},
        {kCollectCount | CollectSkipArrayCell, "2,1.5,0,-1|0|empty"},
        // DCOUNT: texts are collected, and one that spells no number fails.
        {kCollectDCount, "2,1.5,7|7371707|#VALUE!"},
        // COUNTA: every cell that is there counts.
        {kCollectCountA, "2,1.5,0,0,1,0,0,4,-1|0|empty"},
        // No skip bits: a missing cell is 0, a text that spells no number fails.
        {0, "2,1.5,7|7371707|#VALUE!"},
    };
    for (const auto& c : cases) EXPECT_EQ(Range(u"A1:A10", c.flags), c.want) << std::hex << c.flags;
    // Row by row, each row from its first column, whichever way the corners were written.
    b.Int("B1", 10);
    b.Int("B2", 20);
    EXPECT_EQ(Range(u"B2:A1", kCollectCount), "2,10,1.5,20|0|empty");
}

TEST_F(CollectionTest, ArrayWalk) {
    CellValue array;
    ASSERT_EQ(CellValueSetArray(&array, 2, 3), kQelOk);
    Value* e = array.value.array.elements;
    e[0].type = kValueInt;
    e[0].integer = 1;
    e[1].type = kValueText;
    e[1].text = WStrDup(u"a");
    e[2].type = kValueBool;
    e[2].boolean = 1;
    e[3].type = kValueNumber;
    e[3].number = 2;
    e[4].type = kValueInt;
    e[4].integer = 3;
    e[5].type = kValueError;
    e[5].error = kErrorNA;
    const struct {
        uint32_t flags;
        const char* want;
    } cases[] = {
        {kCollectNumbersList, "1,2,3|7371709|#N/A"},
        {kCollectCount, "1,2,3|0|empty"},
        {kCollectCountA, "1,0,1,2,3,0|0|empty"},
        {kCollectDCount, "1|7371707|#VALUE!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk([&](CellValue* result, double** data, SmallVec* list) {
                      return BuiltinCollectArray(&array.value, result, data, list, c.flags);
                  }),
                  c.want)
            << std::hex << c.flags;
    CellValueFree(&array);
}

TEST_F(CollectionTest, SheetsOfA3DRangeInTabOrder) {
    for (uint32_t s = 0; s < 3; ++s) {
        b.Int("D1", int32_t(100 * s + 1), s);
        b.Int("E1", int32_t(100 * s + 2), s);
        b.Int("D2", int32_t(100 * s + 3), s);
    }
    EXPECT_EQ(Range(u"Sheet1:Sheet3!D1:E2", kCollectCount), "1,2,3,101,102,103,201,202,203|0|empty");
    EXPECT_EQ(Range(u"Sheet2:Sheet3!D1:E2", kCollectCountA), "101,102,103,201,202,203|0|empty");
    EXPECT_EQ(b.Eval(u"SUM(Sheet1:Sheet3!D1:E2)"), "n:918");
    EXPECT_EQ(b.Eval(u"COUNT(Sheet1:Sheet3!D1:E2)"), "n:9");
    // A range that reaches a deleted sheet: #REF! from the walker.
    b.Formula_("F1", u"SUM(Sheet1:Sheet3!D1:E2)");
    b.Formula_("F2", u"COUNT(Sheet2!D1:E2)");
    b.Formula_("F3", u"SUM(Sheet1!D1:E2)");
    ASSERT_EQ(DocumentDeleteSheet(b.doc, b.S(1), &b.locale), kQelOk);
    for (const char* cell : {"F1", "F2", "F3"}) ASSERT_EQ(b.Recalc(cell), kQelOk);
    EXPECT_EQ(b.Cell_("F1"), "f:n:612"); // the span keeps the sheets it still covers
    // A range on the deleted sheet alone becomes the #REF! constant, which COUNT does not count.
    EXPECT_EQ(b.Cell_("F2"), "f:n:0");
    EXPECT_EQ(b.Cell_("F3"), "f:n:6");
    RangeRef deleted{{kSheetDeleted, 0, 0, 0, 0}, {kSheetDeleted, 1, 1, 0, 0}};
    EvalContext ctx = b.Context("J20");
    EXPECT_EQ(Walk([&](CellValue* result, double** data, SmallVec* list) {
                  return BuiltinCollectRange(result, &deleted, data, list, &ctx, kCollectCount);
              }),
              "|7371708|#REF!");
}

TEST_F(CollectionTest, SingleArgumentsOfTheListFunctions) {
    const struct {
        const char16_t* text;
        const char* want;
    } cases[] = {
        {u"SUM(A1:A5)", "n:3.5"},       // text and boolean cells skipped
        {u"SUM(A1:A6)", "#VALUE!"},     // an error inside a range
        {u"SUM(A6)", "#N/A"},           // a single cell arrives as its value
        {u"MAX(A6,1)", "#N/A"},
        {u"PRODUCT(A6,1)", "#VALUE!"},
        {u"SUM(A3)", "n:0"},            // a text cell is skipped, even one that spells a number
        {u"SUM(\"3\")", "n:0"},
        {u"SUM(A3&\"\")", "n:0"},       // a text result too
        {u"SUM(A8)", "n:0"},            // a formula not computed yet is 0
        {u"SUM(A7:A9)", "n:4"},         // ... and so is it in a range; the array cell gives 4
        {u"COUNT(A7:A9)", "n:2"},
        {u"COUNT(A8)", "n:1"},
        {u"COUNT(1,\"2\",TRUE,A1:A4)", "n:3"},
        {u"COUNTA(1,\"2\",TRUE,A1:A4)", "n:7"},
        {u"COUNTA(A7,A6)", "n:1"},
        {u"AVERAGE(A4,A5)", "#DIV/0!"},
        {u"PRODUCT(A4:A5)", "n:0"},     // no numbers: 0, not 1
        {u"SUM(1E308,1E308)", "#NUM!"}, // overflow is an error, never an infinity
        {u"AVERAGE(1E308,1E308)", "#NUM!"},
        {u"VAR(1E200,-1E200)", "#NUM!"},
    };
    for (const auto& c : cases) EXPECT_EQ(b.Eval(c.text), c.want) << Narrow(c.text);
    // A2 recalculated: the formula cell now holds its result.
    ASSERT_EQ(b.Recalc("A8"), kQelOk);
    EXPECT_EQ(b.Eval(u"SUM(A7:A9)"), "n:6");
}

TEST(AggregatorTest, ListsAndTheirCodes) {
    const double list[] = {1, 2, 3, 4};
    const double single[] = {5};
    const struct {
        const char* name;
        NumberListAggregate f;
        const double* data;
        int32_t count;
        QelError code;
        double want;
    } cases[] = {
        {"sum", BuiltinSumOfNumbers, list, 4, kQelOk, 10},
        {"sum empty", BuiltinSumOfNumbers, nullptr, 0, kQelOk, 0},
        {"average", BuiltinAverageOfNumbers, list, 4, kQelOk, 2.5},
        {"average empty", BuiltinAverageOfNumbers, nullptr, 0, sheetErrTooFewValues, 0},
        {"count", BuiltinCountOfNumbers, nullptr, 7, kQelOk, 7},
        {"devsq", BuiltinDevSqOfNumbers, list, 4, kQelOk, 5},
        {"devsq empty", BuiltinDevSqOfNumbers, nullptr, 0, sheetErrTooFewValues, 0},
        {"stdev one", BuiltinStdevOfNumbers, single, 1, sheetErrTooFewValues, 0},
        {"var one", BuiltinVarOfNumbers, single, 1, sheetErrTooFewValues, 0},
        {"stdevp one", BuiltinStdevpOfNumbers, single, 1, kQelOk, 0},
        {"varp empty", BuiltinVarpOfNumbers, nullptr, 0, sheetErrTooFewValues, 0},
        {"var", BuiltinVarOfNumbers, list, 4, kQelOk, 5.0 / 3},
        {"varp", BuiltinVarpOfNumbers, list, 4, kQelOk, 1.25},
        {"max empty", BuiltinMaxOfNumbers, nullptr, 0, kQelOk, 0},
        {"min", BuiltinMinOfNumbers, list, 4, kQelOk, 1},
        {"product", BuiltinProductOfNumbers, list, 4, kQelOk, 24},
        {"product empty", BuiltinProductOfNumbers, nullptr, 0, kQelOk, 0},
    };
    for (const auto& c : cases) {
        double out = -99;
        EXPECT_EQ(c.f(c.data, c.count, &out), c.code) << c.name;
        if (c.code == kQelOk) {
            EXPECT_EQ(out, c.want) << c.name;
        }
    }
    const NumberListAggregate all[] = {BuiltinSumOfNumbers,    BuiltinAverageOfNumbers, BuiltinCountOfNumbers,
                                       BuiltinDevSqOfNumbers,  BuiltinStdevOfNumbers,   BuiltinStdevpOfNumbers,
                                       BuiltinVarOfNumbers,    BuiltinVarpOfNumbers,    BuiltinMaxOfNumbers,
                                       BuiltinMinOfNumbers,    BuiltinProductOfNumbers};
    for (NumberListAggregate f : all) {
        double out = 0;
        EXPECT_EQ(f(list, -1, &out), sheetErrValue);
    }
    // The compensation: the plain sum 0.6000000000000001 is corrected to 0.6.
    const double tenths[] = {0.1, 0.2, 0.3};
    double sum = 0;
    ASSERT_EQ(BuiltinSumOfNumbers(tenths, 3, &sum), kQelOk);
    EXPECT_EQ(sum, 0.6);
}

// Lists whose exact sum math.fsum rounded once (tests/data/sums.tsv, made by tools/make_sum_table.py):
// SUM and AVERAGE give exactly that value, where adding left to right drifts.
TEST(AggregatorTest, SumsAreTheExactSumRoundedOnce) {
    std::string text;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/engine/formula/tests/data/sums.tsv", text));
    size_t start = 0, cases = 0, plainMisses = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        if (row.empty() || row[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(row);
        ASSERT_EQ(f.size(), 3u) << row.substr(0, 60);
        std::vector<double> list;
        for (size_t at = 0; at < f[1].size();) {
            size_t comma = f[1].find(',', at);
            if (comma == std::string::npos) comma = f[1].size();
            list.push_back(std::strtod(f[1].substr(at, comma - at).c_str(), nullptr));
            at = comma + 1;
        }
        const double exact = std::strtod(f[2].c_str(), nullptr);
        double plain = 0;
        for (double v : list) plain += v;
        plainMisses += plain != exact;
        double sum = -1, average = -1;
        ASSERT_EQ(BuiltinSumOfNumbers(list.data(), int32_t(list.size()), &sum), kQelOk) << f[0];
        EXPECT_EQ(sum, exact) << f[0] << ": plain sum " << plain;
        ASSERT_EQ(BuiltinAverageOfNumbers(list.data(), int32_t(list.size()), &average), kQelOk) << f[0];
        EXPECT_EQ(average, exact / double(list.size())) << f[0];
        ++cases;
    }
    EXPECT_GE(cases, 10u);
    // The table is worth having only while adding left to right gets some of it wrong.
    EXPECT_GE(plainMisses, 5u);
}

// An overflowing sum is still #NUM!, whatever order the terms come in.
TEST(AggregatorTest, SumOverflowStaysAnError) {
    EvalBook b;
    const struct {
        const char16_t* formula;
        const char* want;
    } cases[] = {
        {u"SUM(1E+308,1E+308)", "#NUM!"},
        {u"SUM(1E+308,1E+308,-1E+308)", "#NUM!"},
        {u"SUM(1E+308,-1E+308,1E+308)", "n:1e+308"},
        {u"AVERAGE(1E+308,1E+308)", "#NUM!"},
    };
    for (const auto& c : cases) EXPECT_EQ(b.Eval(c.formula), c.want) << Narrow(c.formula);
}

// The sums a user types, through the whole formula path: the integers stay integral for INT and MOD.
TEST(AggregatorTest, TypedSumsAgreeWithTheExactValue) {
    EvalBook b;
    const double integers[] = {761438, 414531, 940129, 711133, 373861, 33658, 996341, 494122, 382731, 186211, 650595};
    for (int i = 0; i < 11; ++i) b.Number(("A" + std::to_string(i + 1)).c_str(), integers[i]);
    const struct {
        const char16_t* formula;
        const char* want;
    } cases[] = {
        {u"SUM(1E+16,-1E+16,3)", "n:3"},
        {u"SUM(1E+10,-1E+10,0.3)", "n:0.29999999999999999"},
        {u"SUM(1E+16,1,-1E+16)", "n:1"},
        {u"SUM(A1:A11)", "n:5944750"},
        {u"INT(SUM(A1:A11))", "n:5944750"},
        {u"MOD(SUM(A1:A11),2)", "n:0"},
        {u"SUM(A1:A11)=5944750", "TRUE"},
        {u"AVERAGE(1E+16,-1E+16,3)", "n:1"},
    };
    for (const auto& c : cases) EXPECT_EQ(b.Eval(c.formula), c.want) << Narrow(c.formula);
}

} // namespace
