// The lookup and reference functions where the golden tables cannot reach: array arguments
// (formulas cannot spell array constants), ranges over several sheets, the used-range cut and the
// refusal of areas too large to collect, and running out of memory while values are collected.
#include "workbook/engine/formula/FunctionsLookup.h"

#include <gtest/gtest.h>

#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

class LookupFunctionTest : public FunctionSheet {
protected:
    // Calls fn with prepared argument values (taken over and freed here).
    CellValue CallValues(BuiltinFunction fn, std::vector<CellValue> values) {
        CellValue result;
        CellValueInitEmpty(&result);
        EXPECT_EQ(fn(&result, &context, values.data(), int32_t(values.size())), &result);
        for (CellValue& v : values)
            CellValueFree(&v);
        return result;
    }
    static CellValue Of(const Arg& a) {
        CellValue v;
        MakeCellValue(a, &v);
        return v;
    }
    // An array constant of rows x columns elements given row by row.
    static CellValue Array(uint32_t rows, uint32_t columns, std::initializer_list<Arg> elements) {
        return Array(rows, columns, std::vector<Arg>(elements));
    }
    static CellValue Array(uint32_t rows, uint32_t columns, const std::vector<Arg>& elements) {
        CellValue a;
        CellValueInitEmpty(&a);
        EXPECT_EQ(CellValueSetArray(&a, rows, columns), kQelOk);
        uint32_t i = 0;
        for (const Arg& e : elements) {
            CellValue v = Of(e);
            EXPECT_EQ(CellValueSetArrayElement(&a, i / columns, i % columns, &v), kQelOk);
            CellValueFree(&v);
            ++i;
        }
        return a;
    }
    static std::string Text(CellValue r) {
        std::string s = Describe(&r);
        CellValueFree(&r);
        return s;
    }
};

TEST_F(LookupFunctionTest, CollectionIsCutAtTheUsedRangeAndKeepsPositions) {
    Set(2, 0, Arg::Num(1));
    Set(4, 1, Arg::Str(u"x"));
    Value* values = nullptr;
    SmallVec vec{};
    CellValue error;
    CellValueInitEmpty(&error);
    // A1:B65536 reads rows 0 to 4 only (the used range ends at row 4, column 1, and the cases of
    // the sheet are in column H, so widen to A:D to see the column cut too).
    RangeRef whole{{nullptr, 0, 0, 0, 0}, {nullptr, 65535, 3, 0, 0}};
    ASSERT_EQ(LookupCollectRange(&error, &whole, &values, &vec, &context), kQelOk);
    EXPECT_EQ(vec.count, 5u * 2u);
    EXPECT_EQ(vec.capacity, vec.count) << "the block is sized once for the cut area";
    EXPECT_EQ(DescribeValue(&values[2 * 2]), "n:1");
    EXPECT_EQ(DescribeValue(&values[4 * 2 + 1]), "t:x");
    EXPECT_EQ(DescribeValue(&values[0]), "empty");
    LookupValuesFree(&values, &vec);

    // Positions count from the range's first cell, and an area past the used range holds nothing.
    RangeRef tail{{nullptr, 2, 0, 0, 0}, {nullptr, 65535, 0, 0, 0}};
    ASSERT_EQ(LookupCollectRange(&error, &tail, &values, &vec, &context), kQelOk);
    ASSERT_EQ(vec.count, 3u);
    EXPECT_EQ(DescribeValue(&values[0]), "n:1");
    LookupValuesFree(&values, &vec);
    RangeRef beyond{{nullptr, 100, 0, 0, 0}, {nullptr, 65535, 1, 0, 0}};
    ASSERT_EQ(LookupCollectRange(&error, &beyond, &values, &vec, &context), kQelOk);
    EXPECT_EQ(vec.count, 0u);
    EXPECT_EQ(values, nullptr);
}

TEST_F(LookupFunctionTest, AreasTooLargeToHoldAreRefusedAsOutOfMemory) {
    Value* values = nullptr;
    SmallVec vec{};
    struct Case {
        const char* what;
        RangeRef range;
    } cases[] = {
        // Three whole sheets: no cut applies across sheets, and 3 x 2^24 values exceed any block.
        {"whole sheets on three sheets", {{b.S(0), 0, 0, 0, 0}, {b.S(2), 65535, 255, 0, 0}}},
    };
    for (const Case& c : cases) {
        CellValue error;
        CellValueInitEmpty(&error);
        EXPECT_EQ(LookupCollectRange(&error, &c.range, &values, &vec, &context), generalErrMemoryError)
            << c.what;
        EXPECT_EQ(Describe(&error), "#ERR!261") << c.what;
        EXPECT_EQ(vec.count, 0u) << c.what;
        EXPECT_EQ(values, nullptr) << c.what;
    }
    // What the lookups collect (one row or one column) is held even over three sheets, with
    // positions running on from sheet to sheet.
    Set(4, 0, Arg::Num(1), b.S(2));
    auto match = [&](int32_t lastColumn) {
        std::vector<CellValue> args(3);
        RangeRef three{{b.S(0), 0, 0, 0, 0}, {b.S(2), 65535, lastColumn, 0, 0}};
        CellValueInitEmpty(&args[1]);
        EXPECT_EQ(CellValueSetReference(&args[1], &three), kQelOk);
        args[0] = Of(Arg::Num(1));
        args[2] = Of(Arg::I(0));
        return Text(CallValues(BuiltinMatch, std::move(args)));
    };
    EXPECT_EQ(match(0), "i:" + std::to_string(2 * 65536 + 5));
}

TEST_F(LookupFunctionTest, TablesOverSeveralSheetsAnswerFromTheSheetWhereTheMatchIs) {
    for (uint32_t s = 0; s < 2; ++s) {
        Set(0, 0, Arg::Num(1 + 10 * s), b.S(s));
        Set(0, 1, Arg::Str(s ? u"second" : u"first"), b.S(s));
        Set(1, 0, Arg::Num(2 + 10 * s), b.S(s));
        Set(1, 1, Arg::Str(s ? u"second-2" : u"first-2"), b.S(s));
    }
    ExpectText(Call(BuiltinVLookup, {Arg::Num(2), Arg::Area(0, 0, 1, 1, b.S(0)), Arg::I(2), Arg::B(false)}),
               u"first-2", "one sheet");
    std::vector<CellValue> args(4);
    RangeRef both{{b.S(0), 0, 0, 0, 0}, {b.S(1), 1, 1, 0, 0}};
    CellValueInitEmpty(&args[1]);
    ASSERT_EQ(CellValueSetReference(&args[1], &both), kQelOk);
    args[0] = Of(Arg::Num(12));
    args[2] = Of(Arg::I(2));
    args[3] = Of(Arg::B(false));
    ExpectText(CallValues(BuiltinVLookup, std::move(args)), u"second-2", "the second sheet's row");
}

TEST_F(LookupFunctionTest, RowsBeforeTheFirstUsedRowStillCountInTheTable) {
    // Nothing in row 1: the first used row is 2, yet positions count from A1.
    Set(1, 0, Arg::Num(1));
    Set(1, 1, Arg::Str(u"one"));
    Set(2, 0, Arg::Num(2));
    Set(2, 1, Arg::Str(u"two"));
    ExpectText(Call(BuiltinVLookup, {Arg::Num(2), Arg::Area(0, 0, 9, 1), Arg::I(2)}), u"two", "VLOOKUP");
    ExpectNumber(Call(BuiltinMatch, {Arg::Num(2), Arg::Area(0, 0, 9, 0), Arg::I(0)}), 3, "MATCH");
}

TEST_F(LookupFunctionTest, ComparisonOrdersNumbersTextsAndBooleans) {
    Value n{}, t{}, b1{}, e{}, empty{};
    n.type = kValueNumber, n.number = 2;
    t.type = kValueText, t.text = const_cast<WCHAR*>(u"b");
    b1.type = kValueBool, b1.boolean = 1;
    e.type = kValueError, e.error = kErrorNA;
    Value n3 = n, tA = t, b0 = b1;
    n3.number = 3, tA.text = const_cast<WCHAR*>(u"B"), b0.boolean = 0;
    struct Case {
        const Value* table;
        const Value* lookup;
        int expected;
    } cases[] = {
        {&n, &n, 0},   {&n, &n3, 2},  {&n3, &n, 1}, {&t, &n, 1},     {&b1, &n, 1}, {&e, &n, 3},
        {&n, &t, 2},   {&t, &tA, 0},  {&b1, &t, 1}, {&empty, &t, 3}, {&n, &b1, 2}, {&t, &b1, 3},
        {&b0, &b1, 2}, {&b1, &b0, 1}, {&n, &e, 3},  {&n, &empty, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupCompareValues(c.table, c.lookup), c.expected)
            << DescribeValue(c.table) << " against " << DescribeValue(c.lookup);
}

TEST_F(LookupFunctionTest, SearchTakesEveryStepthEntryAndAnEmptyValueAsZero) {
    // A 3 x 2 array row by row: the first column is 0, 5, 9.
    CellValue a = Array(
        3, 2, {Arg::I(0), Arg::Str(u"zero"), Arg::I(5), Arg::Str(u"five"), Arg::I(9), Arg::Str(u"nine")});
    const Value* e = a.value.array.elements;
    Value empty{}, seven{};
    seven.type = kValueInt, seven.integer = 7;
    EXPECT_EQ(LookupSearch(e, &empty, 3, 0, 2), 0);
    EXPECT_EQ(LookupSearch(e, &seven, 3, 1, 2), 1);
    EXPECT_EQ(LookupSearch(e, &seven, 3, 0, 2), -1);
    EXPECT_EQ(LookupSearch(e, &seven, 0, 1, 2), -1);
    // Descending data: the last of the first run of greater entries.
    CellValue d = Array(1, 4, {Arg::I(9), Arg::I(8), Arg::I(3), Arg::I(1)});
    EXPECT_EQ(LookupSearch(d.value.array.elements, &seven, 4, -1, 1), 1);
    CellValueFree(&a);
    CellValueFree(&d);
}

// The approximate search of ascending data halves the entries as the other spreadsheet programs
// do: on an unsorted line it stops at the first exact match the halving meets (not the first in
// order); sorted lines give the usual answers either way, and descending data is walked in order.
TEST_F(LookupFunctionTest, ApproximateMatchBisectsLikeThePeers) {
    struct Case {
        double lookup;
        std::vector<int> line;
        int type;
        const char* expected;
    } cases[] = {
        {5, {2, 3, 5, 2, 4, 6, 3, 2, 5, 1}, 1, "i:9"}, // an order scan would stop at the 5 in place 3
        {4, {1, 3, 5, 7}, 1, "i:2"},
        {7, {1, 3, 5, 7}, 1, "i:4"},
        {9, {1, 3, 5, 7}, 1, "i:4"},
        {0, {1, 3, 5, 7}, 1, "#N/A"},
        {4, {9, 7, 5, 3, 1}, -1, "i:3"},
        {10, {9, 7, 5, 3, 1}, -1, "#N/A"},
        {3, {2, 3, 5, 4, 1}, -1, "#N/A"},   // descending data is walked in order: 2 ends it
        {2, {2, 9, 8, 2, 1}, -1, "i:1"},
        {4, {5, 1, 2, 3}, 1, "i:4"},
        {6, {8, 1, 9, 2, 7}, 1, "#N/A"}, // halves to 9 (place 3), then 8: the 1 in place 2 is never met
    };
    for (const Case& c : cases) {
        std::vector<Arg> items;
        for (int v : c.line) items.push_back(Arg::I(v));
        std::vector<CellValue> args;
        args.push_back(Of(Arg::Num(c.lookup)));
        args.push_back(Array(1, uint32_t(c.line.size()), items));
        args.push_back(Of(Arg::I(c.type)));
        EXPECT_EQ(Text(CallValues(BuiltinMatch, std::move(args))), c.expected)
            << "MATCH(" << c.lookup << ", " << c.line.size() << " entries, " << c.type << ")";
    }
    // The same line down a column of cells, and VLOOKUP's range lookup over it.
    const int column[] = {2, 3, 5, 2, 4, 6, 3, 2, 5, 1};
    for (int i = 0; i < 10; ++i) {
        Set(i, 0, Arg::I(column[i]));
        Set(i, 1, Arg::I(i + 1));
    }
    ExpectNumber(Call(BuiltinMatch, {Arg::Num(5), Arg::Area(0, 0, 9, 0), Arg::I(1)}), 9, "MATCH over cells");
    ExpectNumber(Call(BuiltinVLookup, {Arg::Num(5), Arg::Area(0, 0, 9, 1), Arg::I(2), Arg::B(true)}), 9,
                 "VLOOKUP with range lookup");
    // A blank cell where the halving lands is stepped over to the nearest entry before it.
    const int sorted[] = {1, 3, 0, 7, 9};
    for (int i = 0; i < 5; ++i)
        if (sorted[i]) Set(i, 3, Arg::I(sorted[i]));
    ExpectNumber(Call(BuiltinMatch, {Arg::Num(8), Arg::Area(0, 3, 4, 3), Arg::I(1)}), 4, "MATCH past a blank");
}

TEST_F(LookupFunctionTest, LookupsOverArrayConstants) {
    auto table = [&] {
        return Array(
            3, 2, {Arg::I(1), Arg::Str(u"one"), Arg::I(2), Arg::Str(u"two"), Arg::I(3), Arg::Str(u"three")});
    };
    std::vector<CellValue> args;
    args.push_back(Of(Arg::Num(2.5)));
    args.push_back(table());
    args.push_back(Of(Arg::I(2)));
    EXPECT_EQ(Text(CallValues(BuiltinVLookup, std::move(args))), "t:two");
    args.clear();
    args.push_back(Of(Arg::Num(2)));
    args.push_back(table());
    args.push_back(Of(Arg::I(3)));
    EXPECT_EQ(Text(CallValues(BuiltinVLookup, std::move(args))), "#REF!");
    args.clear();
    args.push_back(Of(Arg::Num(3)));
    args.push_back(table());
    args.push_back(Of(Arg::I(2)));
    EXPECT_EQ(Text(CallValues(BuiltinHLookup, std::move(args))), "i:2")
        << "the text after 1 sorts above 3 and ends the scan: row 2 of the column holding 1";
    args.clear();
    args.push_back(Of(Arg::Num(2)));
    args.push_back(Of(Arg::Err(kErrorDiv0)));
    args.push_back(Of(Arg::I(1)));
    EXPECT_EQ(Text(CallValues(BuiltinVLookup, std::move(args))), "#DIV/0!");
    args.clear();
    args.push_back(Of(Arg::Num(2)));
    args.push_back(Of(Arg::Num(2)));
    args.push_back(Of(Arg::I(1)));
    EXPECT_EQ(Text(CallValues(BuiltinVLookup, std::move(args))), "#VALUE!");

    // MATCH needs one row or one column.
    args.clear();
    args.push_back(Of(Arg::Str(u"TWO")));
    args.push_back(Array(1, 3, {Arg::Str(u"one"), Arg::Str(u"two"), Arg::Str(u"three")}));
    args.push_back(Of(Arg::I(0)));
    EXPECT_EQ(Text(CallValues(BuiltinMatch, std::move(args))), "i:2");
    args.clear();
    args.push_back(Of(Arg::Num(2)));
    args.push_back(table());
    EXPECT_EQ(Text(CallValues(BuiltinMatch, std::move(args))), "#N/A");
    args.clear();
    args.push_back(Array(1, 2, {Arg::I(3), Arg::I(9)})); // an array lookup value stands for its first element
    args.push_back(Array(3, 1, {Arg::I(1), Arg::I(3), Arg::I(5)}));
    args.push_back(Of(Arg::I(0)));
    EXPECT_EQ(Text(CallValues(BuiltinMatch, std::move(args))), "i:2");
}

TEST_F(LookupFunctionTest, IndexOfAnArrayPicksAnElementARowAColumnOrTheWhole) {
    struct Case {
        std::vector<Arg> indexes;
        std::string expected;
    } cases[] = {
        {{Arg::I(2), Arg::I(3)}, "i:6"},
        {{Arg::I(2), Arg::I(0)}, "{i:4,i:5,i:6}"},
        {{Arg::I(2)}, "{i:4,i:5,i:6}"},
        {{Arg::I(0), Arg::I(2)}, "{i:2;i:5}"},
        {{Arg::I(0), Arg::I(0)}, "{i:1,i:2,i:3;i:4,i:5,i:6}"},
        {{Arg::I(3), Arg::I(1)}, "#REF!"},
        {{Arg::I(1), Arg::I(4)}, "#REF!"},
        {{Arg::I(-1), Arg::I(1)}, "#VALUE!"},
        {{Arg::I(1), Arg::I(-1)}, "#VALUE!"},
        {{Arg::Err(kErrorNA), Arg::I(1)}, "#N/A"},
        {{Arg::I(1), Arg::I(1), Arg::I(5)}, "i:1"}, // the area is not read for an array
    };
    for (const Case& c : cases) {
        std::vector<CellValue> args;
        args.push_back(Array(2, 3, {Arg::I(1), Arg::I(2), Arg::I(3), Arg::I(4), Arg::I(5), Arg::I(6)}));
        for (const Arg& a : c.indexes)
            args.push_back(Of(a));
        EXPECT_EQ(Text(CallValues(BuiltinIndex, std::move(args))), c.expected) << c.indexes.size();
    }
    std::vector<CellValue> one;
    one.push_back(Array(1, 1, {Arg::Str(u"only")}));
    one.push_back(Of(Arg::I(0)));
    one.push_back(Of(Arg::I(1)));
    EXPECT_EQ(Text(CallValues(BuiltinIndex, std::move(one))), "t:only");
}

TEST_F(LookupFunctionTest, IndexOfAReferenceGivesCellsOrNarrowedReferences) {
    Set(1, 1, Arg::Str(u"b2"));
    EXPECT_EQ(Text(Call(BuiltinIndex, {Arg::Area(0, 0, 2, 2), Arg::I(2), Arg::I(2)})), "t:b2");
    EXPECT_EQ(Text(Call(BuiltinIndex, {Arg::Area(0, 0, 2, 2), Arg::I(3), Arg::I(3)})), "i:0")
        << "an empty cell";
    EXPECT_EQ(Text(Call(BuiltinIndex, {Arg::Area(0, 0, 2, 2), Arg::I(2)})), "ref:C0R1:C2R1");
    EXPECT_EQ(Text(Call(BuiltinIndex, {Arg::Area(0, 0, 2, 2), Arg::I(0), Arg::I(3)})), "ref:C2R0:C2R2");
    EXPECT_EQ(Text(Call(BuiltinIndex, {Arg::Area(0, 0, 2, 2), Arg::I(0), Arg::I(0)})), "ref:C0R0:C2R2");
    EXPECT_EQ(Text(Call(BuiltinIndex, {Arg::Area(0, 0, 2, 2, kSheetDeleted), Arg::I(1)})), "#REF!");
    std::vector<CellValue> args(2);
    RangeRef both{{b.S(0), 0, 0, 0, 0}, {b.S(1), 2, 2, 0, 0}};
    CellValueInitEmpty(&args[0]);
    ASSERT_EQ(CellValueSetReference(&args[0], &both), kQelOk);
    args[1] = Of(Arg::I(1));
    EXPECT_EQ(Text(CallValues(BuiltinIndex, std::move(args))), "#VALUE!") << "two sheets";
}

TEST_F(LookupFunctionTest, ChooseRowRowsAndColumns) {
    EXPECT_EQ(Text(Call(BuiltinChoose, {Arg::I(2), Arg::Num(1), Arg::Area(0, 0, 3, 1)})), "ref:C0R0:C1R3")
        << "a chosen range stays a reference";
    EXPECT_EQ(Text(Call(BuiltinChoose, {Arg::Area(0, 0, 0, 0), Arg::Num(1)})), "#VALUE!") << "a range index";
    EXPECT_EQ(Text(Call(BuiltinChoose, {Arg(), Arg::Num(1)})), "#VALUE!") << "an empty index";
    EXPECT_EQ(Text(Call(BuiltinRow, {Arg::Area(4, 0, 6, 1)})), "{i:5;i:6;i:7}")
        << "one column of row numbers";
    EXPECT_EQ(Text(Call(BuiltinColumn, {Arg::Area(4, 1, 6, 3)})), "{i:2,i:3,i:4}")
        << "one row of column numbers";
    EXPECT_EQ(Text(Call(BuiltinRow, {}, 41, 2)), "i:42") << "the formula's own row";
    EXPECT_EQ(Text(Call(BuiltinColumn, {}, 41, 2)), "i:3") << "the formula's own column";
    EXPECT_EQ(Text(Call(BuiltinRow, {Arg::Area(4, 2, 4, 2)})), "i:5");
    EXPECT_EQ(Text(Call(BuiltinRow, {Arg::Num(3)})), "#VALUE!");
    EXPECT_EQ(Text(Call(BuiltinRows, {Arg::Area(0, 0, 9, 0, kSheetDeleted)})), "#REF!");
    EXPECT_EQ(Text(Call(BuiltinColumns, {Arg::Area(0, 2, 0, 5)})), "i:4");
    std::vector<CellValue> args;
    args.push_back(Array(2, 3, {Arg::I(1), Arg::I(2), Arg::I(3), Arg::I(4), Arg::I(5), Arg::I(6)}));
    EXPECT_EQ(Text(CallValues(BuiltinRows, std::move(args))), "i:2");
    args.clear();
    args.push_back(Array(2, 3, {Arg::I(1), Arg::I(2), Arg::I(3), Arg::I(4), Arg::I(5), Arg::I(6)}));
    EXPECT_EQ(Text(CallValues(BuiltinColumns, std::move(args))), "i:3");
}

TEST_F(LookupFunctionTest, RunningOutOfMemoryGivesTheMemoryError) {
    Set(0, 0, Arg::Str(u"apple"));
    Set(1, 0, Arg::Str(u"banana"));
    Set(2, 0, Arg::Str(u"cherry"));
    Set(1, 1, Arg::Str(u"yellow"));
    ScopedFailingPool pool;
    struct Case {
        const char* name;
        BuiltinFunction fn;
        std::vector<Arg> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"MATCH", BuiltinMatch, {Arg::Str(u"BANANA"), Arg::Area(0, 0, 2, 0), Arg::I(0)}, "i:2"},
        {"VLOOKUP",
         BuiltinVLookup,
         {Arg::Str(u"banana"), Arg::Area(0, 0, 2, 1), Arg::I(2), Arg::B(false)},
         "t:yellow"},
        {"HLOOKUP", BuiltinHLookup, {Arg::Str(u"apple"), Arg::Area(0, 0, 1, 0), Arg::I(2)}, "t:banana"},
        {"INDEX", BuiltinIndex, {Arg::Area(0, 0, 2, 1), Arg::I(2), Arg::I(2)}, "t:yellow"},
        {"ROW", BuiltinRow, {Arg::Area(0, 0, 2, 0)}, "{i:1;i:2;i:3}"},
    };
    for (const Case& c : cases)
        CallWithEachAllocationFailing(
            pool, &context, c.fn, c.args, c.name, [&](const CellValue* r, bool failed, int64_t n) {
                const std::string got = Describe(r);
                // ROW reports a failed array as #N/A.
                EXPECT_TRUE(got == c.expected ||
                            (failed && (got == "#ERR!261" || (c.fn == BuiltinRow && got == "#N/A"))))
                    << c.name << " failing allocation " << n << ": " << got;
            });
}

} // namespace
