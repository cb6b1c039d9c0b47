// The criterion language and the database functions, SUMIF, COUNTIF and COUNTBLANK where the
// golden tables cannot reach: the criterion built from each kind of value, comparisons between
// kinds, ranges on other and several sheets, deleted sheets, formula cells, and running out of
// memory while criteria and values are gathered.
#include "workbook/engine/formula/FunctionsDatabase.h"

#include <gtest/gtest.h>

#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

class DatabaseFunctionTest : public FunctionSheet {
protected:
    static std::string Text(CellValue r) {
        std::string s = Describe(&r);
        CellValueFree(&r);
        return s;
    }
    // The small database A1:B5 (Region, Amount) and criteria D1:E2 (Amount >5, Region North).
    void Database(Sheet* on = nullptr) {
        Set(0, 0, Arg::Str(u"Region"), on);
        Set(0, 1, Arg::Str(u"Amount"), on);
        const char16_t* regions[] = {u"North", u"south", u"NORTH", u"North"};
        const double amounts[] = {10, 4, 3, 8};
        for (int i = 0; i < 4; ++i) {
            Set(1 + i, 0, Arg::Str(regions[i]), on);
            Set(1 + i, 1, Arg::Num(amounts[i]), on);
        }
        Set(0, 3, Arg::Str(u"Amount"), on);
        Set(0, 4, Arg::Str(u"Region"), on);
        Set(1, 3, Arg::Str(u">5"), on);
        Set(1, 4, Arg::Str(u"north"), on);
    }
};

TEST_F(DatabaseFunctionTest, CriterionTextsGiveAComparisonAndATypedValue) {
    struct Case {
        Arg source;
        CriterionCompare compare;
        std::string value;
    } cases[] = {
        {Arg::Str(u"<=5"), CriterionLessOrEqual, "n:5"},
        {Arg::Str(u">=abc"), CriterionGreaterOrEqual, "t:abc"},
        {Arg::Str(u"<>"), CriterionNotEqual, "t:"},
        {Arg::Str(u"<b"), CriterionLess, "t:b"},
        {Arg::Str(u"="), CriterionEmptyCell, "empty"},
        {Arg::Str(u""), CriterionBlank, "empty"},
        {Arg::Str(u">-1.5"), CriterionGreater, "n:-1.5"},
        {Arg::Str(u"10"), CriterionEqual, "n:10"},
        {Arg::Str(u"true"), CriterionEqual, "TRUE"},
        {Arg::Str(u"<>False"), CriterionNotEqual, "FALSE"},
        {Arg::Str(u"#n/a"), CriterionEqual, "#N/A"},
        {Arg::Str(u"=#DIV/0!x"), CriterionEqual, "#DIV/0!"}, // an error name at the start is enough
        {Arg::Str(u"a*"), CriterionEqual, "t:a*"},           // no wildcards
        {Arg::Str(u"=<5"), CriterionEqual, "t:<5"},          // only the first operator is read
        {Arg(), CriterionEqual, "i:0"},
        {Arg::Num(2.5), CriterionEqual, "n:2.5"},
        {Arg::B(false), CriterionEqual, "FALSE"},
        {Arg::Err(kErrorNA), CriterionEqual, "#N/A"},
    };
    for (const Case& c : cases) {
        CellValue source;
        MakeCellValue(c.source, &source);
        CriterionCompare compare = nullptr;
        CellValue criterion;
        ASSERT_EQ(CriterionFromValue(&source.value, &compare, &criterion, &locale), kQelOk);
        EXPECT_EQ(compare, c.compare) << Describe(&source);
        EXPECT_EQ(Describe(&criterion), c.value) << Describe(&source);
        CellValueFree(&criterion);
        CellValueFree(&source);
    }
}

TEST_F(DatabaseFunctionTest, ComparisonsMatchOnlyValuesOfTheSameKind) {
    struct Case {
        Arg cell;
        const char16_t* criterion;
        bool matches;
    } cases[] = {
        {Arg::Str(u"10"), u"10", true},  // a text spelling the number counts for equality
        {Arg::Str(u"10"), u">5", false}, // but not for an order
        {Arg::Str(u"10"), u"<>5", true}, // it is that number, which is not 5
        {Arg::Str(u"5"), u"<>5", false},
        {Arg::Num(10), u"<>abc", true}, // a number is not the text abc
        {Arg::B(true), u"<>1", true},   // nor is a truth value the number 1
        {Arg::Str(u"xyz"), u"<>abc", true},
        {Arg::Str(u"ABC"), u"abc", true},   // texts ignore case
        {Arg::Str(u"abcd"), u"abc", false}, // and compare whole
        {Arg::Str(u"B"), u"<c", true},
        {Arg::Str(u"b"), u">=B", true},
        {Arg::Str(u""), u"=", false}, // the equals sign alone matches no text, not even the empty one
        {Arg(), u"=", true},          // only a cell that holds nothing
        {Arg::Str(u""), u"", true},   // the empty criterion takes the empty text
        {Arg(), u"", true},           // and the empty cell
        {Arg::Num(0), u"", false},
        {Arg::Str(u"x"), u"<>", true},
        {Arg::Num(3), u"<>", true}, // <> alone matches every value that is not the empty text
        {Arg::Str(u""), u"<>", false},
        {Arg::B(true), u"true", true},
        {Arg::B(true), u">false", true},
        {Arg::Str(u"TRUE"), u"true", false}, // the criterion word is the boolean
        {Arg::Err(kErrorNA), u"#N/A", true},
        {Arg::Err(kErrorDiv0), u">#NULL!", true}, // errors order by their type numbers
        {Arg::Err(kErrorNA), u"<#NUM!", false},
        {Arg::Num(5), u">=5", true},
        {Arg::I(5), u"<5", false},
        {Arg(), u"0", false}, // an empty cell is no number
    };
    for (const Case& c : cases) {
        CellValue cell, text, criterion;
        MakeCellValue(c.cell, &cell);
        MakeCellValue(Arg::Str(c.criterion), &text);
        CriterionCompare compare = nullptr;
        ASSERT_EQ(CriterionFromValue(&text.value, &compare, &criterion, &locale), kQelOk);
        EXPECT_EQ(compare(&cell, &criterion) != 0, c.matches)
            << Describe(&cell) << " against " << Narrow(c.criterion);
        // A missing cell satisfies only inequality, and not "<>" alone: it is blank; "=" and the
        // empty criterion take it for that reason.
        const std::u16string typed(c.criterion);
        EXPECT_EQ(compare(nullptr, &criterion) != 0,
                  (compare == CriterionNotEqual && typed != u"<>") || typed == u"=" || typed.empty())
            << "a missing cell against " << Narrow(c.criterion);
        CellValueFree(&cell);
        CellValueFree(&text);
        CellValueFree(&criterion);
    }
}

TEST_F(DatabaseFunctionTest, RangesOnOtherAndSeveralSheets) {
    // The same database on the first two sheets: a 3-D database gathers from both.
    Database(b.S(0));
    Database(b.S(1));
    auto area3 = [&](int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
        CellValue v;
        CellValueInitEmpty(&v);
        RangeRef r{{b.S(0), r1, c1, 0, 0}, {b.S(1), r2, c2, 0, 0}};
        EXPECT_EQ(CellValueSetReference(&v, &r), kQelOk);
        return v;
    };
    std::vector<CellValue> args(3);
    args[0] = area3(0, 0, 4, 1);
    MakeCellValue(Arg::Str(u"Amount"), &args[1]);
    MakeCellValue(Arg::Area(0, 3, 1, 4), &args[2]);
    CellValue result;
    CellValueInitEmpty(&result);
    EXPECT_EQ(Text(*BuiltinDSum(&result, &context, args.data(), 3)), "n:36") << "18 on each sheet";
    for (CellValue& v : args)
        CellValueFree(&v);

    // SUMIF reads the sum cells on the sum range's sheet; COUNTIF counts on every sheet.
    Set(1, 1, Arg::Num(100), b.S(2));
    Set(4, 1, Arg::Num(1000), b.S(2));
    EXPECT_EQ(
        Text(Call(BuiltinSumIf, {Arg::Area(1, 0, 4, 0), Arg::Str(u"north"), Arg::Area(1, 1, 4, 1, b.S(2))})),
        "n:1100");
    args.resize(2);
    args[0] = area3(1, 0, 4, 0);
    MakeCellValue(Arg::Str(u"NORTH"), &args[1]);
    CellValueInitEmpty(&result);
    EXPECT_EQ(Text(*BuiltinCountIf(&result, &context, args.data(), 2)), "i:6");
    for (CellValue& v : args)
        CellValueFree(&v);
}

TEST_F(DatabaseFunctionTest, DeletedSheetsAndArgumentsThatAreNoRanges) {
    Database();
    EXPECT_EQ(Text(Call(BuiltinDSum,
                        {Arg::Area(0, 0, 4, 1, kSheetDeleted), Arg::Str(u"Amount"), Arg::Area(0, 3, 1, 4)})),
              "#REF!");
    EXPECT_EQ(Text(Call(BuiltinDSum,
                        {Arg::Area(0, 0, 4, 1), Arg::Str(u"Amount"), Arg::Area(0, 3, 1, 4, kSheetDeleted)})),
              "#REF!");
    EXPECT_EQ(Text(Call(BuiltinDGet, {Arg::Area(0, 0, 4, 1), Arg::Err(kErrorDiv0), Arg::Area(0, 3, 1, 4)})),
              "#DIV/0!");
    EXPECT_EQ(Text(Call(BuiltinDSum, {Arg::Area(0, 0, 4, 1), Arg::Area(0, 1, 0, 1), Arg::Area(0, 3, 1, 4)})),
              "#VALUE!")
        << "a range as the field";
    EXPECT_EQ(Text(Call(BuiltinDSum, {Arg::Area(0, 1, 4, 1), Arg(), Arg::Area(0, 3, 1, 4)})), "n:18")
        << "no field for a one-column database";
    EXPECT_EQ(Text(Call(BuiltinDGet, {Arg::Area(0, 1, 4, 1), Arg(), Arg::Area(0, 3, 1, 4)})), "#VALUE!");
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Area(1, 0, 4, 0, kSheetDeleted), Arg::Str(u"x")})), "#REF!");
    EXPECT_EQ(Text(Call(BuiltinSumIf,
                        {Arg::Area(1, 0, 4, 0), Arg::Str(u"x"), Arg::Area(1, 1, 4, 1, kSheetDeleted)})),
              "#REF!");
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(1, 0, 4, 0, kSheetDeleted), Arg::Str(u"x")})), "#REF!");
    EXPECT_EQ(Text(Call(BuiltinCountBlank, {Arg::Area(1, 0, 4, 0, kSheetDeleted)})), "#REF!");
    // Single values (a reference to one cell arrives as its value): SUMIF tests the value itself,
    // COUNTBLANK looks at it, COUNTIF counts it when it matches (an empty one is tested as a
    // missing cell, which only <> matches).
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Num(4), Arg::Str(u">3")})), "n:4");
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Num(4), Arg::Str(u">3"), Arg::Err(kErrorNA)})), "#N/A");
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Str(u"north"), Arg::Str(u"North"), Arg::Area(1, 1, 4, 1)})),
              "n:10")
        << "the sum range's first cell";
    const struct {
        Arg cell, criterion;
        const char* count;
    } single[] = {
        {Arg::Num(4), Arg::Num(4), "i:1"},
        {Arg::Num(4), Arg::Str(u">5"), "i:0"},
        {Arg::Num(6), Arg::Str(u">5"), "i:1"},
        {Arg::Str(u"x"), Arg::Str(u"<>x"), "i:0"},
        {Arg::Str(u"y"), Arg::Str(u"<>x"), "i:1"},
        {Arg::Str(u"0"), Arg::Num(0), "i:1"},
        {Arg::B(true), Arg::Str(u"true"), "i:1"},
        {Arg::Err(kErrorNA), Arg::Str(u"#N/A"), "i:1"},
        {Arg(), Arg::Num(0), "i:0"},
        {Arg(), Arg::Str(u"<>x"), "i:1"},
        {Arg(), Arg::Str(u"<>"), "i:0"},
        {Arg::Num(1), Arg::Str(u"<>x"), "i:1"},
        {Arg::Str(u"1"), Arg::Str(u"<>1"), "i:0"},
    };
    for (size_t i = 0; i < sizeof single / sizeof single[0]; ++i)
        EXPECT_EQ(Text(Call(BuiltinCountIf, {single[i].cell, single[i].criterion})), single[i].count)
            << "case " << i;
    EXPECT_EQ(Text(Call(BuiltinCountBlank, {Arg::Str(u"")})), "i:1");
    EXPECT_EQ(Text(Call(BuiltinCountBlank, {Arg::Num(0)})), "i:0");
    // A criterion given as a range is read in the formula's row.
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(1, 0, 4, 0), Arg::Area(0, 0, 9, 0)}, 2)), "i:1")
        << "the criterion in row 3 is south";
}

// Inequality is the one comparison blanks satisfy: "<>x" counts and sums them, inside the used
// range and past it; "<>" alone (not the empty text) leaves them out.
TEST_F(DatabaseFunctionTest, InequalityTakesBlanks) {
    Set(0, 10, Arg::Str(u"x")); // K1; K2 stays blank
    Set(2, 10, Arg::Num(5));
    Set(3, 10, Arg::Str(u""));
    for (int32_t row = 0; row < 4; ++row)
        Set(row, 11, Arg::Num(row + 1)); // L1:L4 = 1, 2, 3, 4
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 10, 3, 10), Arg::Str(u"<>x")})), "i:3");
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 10, 3, 10), Arg::Str(u"<>")})), "i:2");
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 10, 9, 10), Arg::Str(u"<>x")})), "i:9");
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 10, 65535, 10), Arg::Str(u"<>x")})), "i:65535");
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 10, 65535, 10), Arg::Str(u"x")})), "i:1");
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Area(0, 10, 3, 10), Arg::Str(u"<>x"), Arg::Area(0, 11, 3, 11)})),
              "n:9");
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Area(0, 10, 3, 10), Arg::Str(u"<>"), Arg::Area(0, 11, 3, 11)})),
              "n:4");
}

TEST_F(DatabaseFunctionTest, FormulaCellsCountByTheirResults) {
    Set(0, 0, Arg::Str(u""), nullptr, true); // a formula whose result is the empty text
    Set(1, 0, Arg(), nullptr, true);         // a formula not computed yet
    Set(2, 0, Arg::Num(0), nullptr, true);
    EXPECT_EQ(Text(Call(BuiltinCountBlank, {Arg::Area(0, 0, 3, 0)})), "i:3")
        << "empty text, no result, no cell";
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 0, 3, 0), Arg::Str(u"=")})), "i:1");
    EXPECT_EQ(Text(Call(BuiltinSumIf, {Arg::Area(0, 0, 3, 0), Arg::Num(0), Arg::Area(0, 0, 3, 0)})), "n:0");

    // DGET without any condition: the single record's field, empty when the cell is.
    Set(5, 0, Arg::Str(u"F"));
    Set(5, 1, Arg::Str(u"G"));
    Set(6, 1, Arg::Num(7));
    Set(5, 3, Arg::Str(u"F"));
    EXPECT_EQ(Text(Call(BuiltinDGet, {Arg::Area(5, 0, 6, 1), Arg::Str(u"G"), Arg::Area(5, 3, 6, 3)})), "n:7");
    EXPECT_EQ(Text(Call(BuiltinDGet, {Arg::Area(5, 0, 6, 1), Arg::Str(u"F"), Arg::Area(5, 3, 6, 3)})),
              "empty");

    // Whole columns: the cells past the used range are counted without being read.
    EXPECT_EQ(Text(Call(BuiltinCountBlank, {Arg::Area(0, 0, 65535, 0)})), "i:65534");
    EXPECT_EQ(Text(Call(BuiltinCountBlank, {Arg::Area(0, 0, 65535, 255)})),
              "i:" + std::to_string(65536 * 256 - 5));
    EXPECT_EQ(Text(Call(BuiltinCountIf, {Arg::Area(0, 1, 65535, 1), Arg::Str(u">6")})), "i:1");
    Set(5, 4, Arg::Str(u"G"));
    Set(6, 4, Arg::Str(u">1"));
    EXPECT_EQ(Text(Call(BuiltinDSum, {Arg::Area(5, 0, 65535, 1), Arg::Str(u"G"), Arg::Area(5, 4, 65535, 4)})),
              "n:7");
}

TEST_F(DatabaseFunctionTest, RunningOutOfMemoryGivesTheMemoryError) {
    Database();
    Set(2, 3, Arg::Str(u"<4"));
    ScopedFailingPool pool;
    struct Case {
        const char* name;
        BuiltinFunction fn;
        std::vector<Arg> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"DSUM", BuiltinDSum, {Arg::Area(0, 0, 4, 1), Arg::Str(u"amount"), Arg::Area(0, 3, 2, 4)}, "n:21"},
        {"DCOUNTA",
         BuiltinDCountA,
         {Arg::Area(0, 0, 4, 1), Arg::Str(u"Region"), Arg::Area(0, 3, 2, 4)},
         "n:3"},
        {"DGET", BuiltinDGet, {Arg::Area(0, 0, 4, 1), Arg::I(2), Arg::Area(0, 3, 2, 3)}, "#NUM!"},
        {"SUMIF", BuiltinSumIf, {Arg::Area(1, 0, 4, 0), Arg::Str(u"=north"), Arg::Area(1, 1, 4, 1)}, "n:21"},
        {"COUNTIF", BuiltinCountIf, {Arg::Area(1, 0, 4, 0), Arg::Str(u"<>south")}, "i:3"},
    };
    for (const Case& c : cases)
        CallWithEachAllocationFailing(pool, &context, c.fn, c.args, c.name,
                                      [&](const CellValue* r, bool failed, int64_t n) {
                                          const std::string got = Describe(r);
                                          EXPECT_TRUE(got == c.expected || (failed && got == "#ERR!261"))
                                              << c.name << " failing allocation " << n << ": " << got;
                                      });
}

} // namespace
