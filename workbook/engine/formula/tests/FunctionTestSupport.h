// Calls of a worksheet-function implementation with arguments made from values and ranges, as the
// evaluator hands them over, on the small in-memory workbook of the evaluator tests; its first
// sheet takes numbers, texts, booleans, errors and formula results.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FunctionTable.h"
#include "workbook/engine/formula/tests/EvalTestBook.h"

// An argument or a result in a form a test can write down.
struct Arg {
    enum Kind { Empty, Number, Int, Text, Bool, Error, Range } kind = Empty;
    double number = 0;
    std::u16string text;
    int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    void* sheet = nullptr;

    static Arg Of(Kind kind, double x) {
        Arg a;
        a.kind = kind;
        a.number = x;
        return a;
    }
    static Arg Num(double x) { return Of(Number, x); }
    static Arg I(int32_t x) { return Of(Int, double(x)); }
    static Arg Str(std::u16string s) {
        Arg a = Of(Text, 0);
        a.text = std::move(s);
        return a;
    }
    static Arg B(bool b) { return Of(Bool, b ? 1.0 : 0.0); }
    static Arg Err(uint32_t code) { return Of(Error, double(code)); }
    // Absolute corners, rows and columns from 0.
    static Arg Area(int32_t r1, int32_t c1, int32_t r2, int32_t c2, void* sheet = nullptr) {
        Arg a = Of(Range, 0);
        a.firstRow = r1, a.firstColumn = c1, a.lastRow = r2, a.lastColumn = c2, a.sheet = sheet;
        return a;
    }
};

inline void MakeCellValue(const Arg& a, CellValue* out) {
    CellValueInitEmpty(out);
    switch (a.kind) {
    case Arg::Empty:
        break;
    case Arg::Number:
        CellValueSetNumber(out, a.number);
        break;
    case Arg::Int:
        CellValueSetInt(out, int32_t(a.number));
        break;
    case Arg::Text:
        CellValueSetString(out, WStrDup(a.text.c_str()));
        break;
    case Arg::Bool:
        CellValueSetBool(out, a.number != 0);
        break;
    case Arg::Error:
        CellValueSetError(out, uint32_t(a.number));
        break;
    case Arg::Range: {
        RangeRef r{};
        r.first = CellRef{a.sheet, a.firstRow, a.firstColumn, 0, 0};
        r.last = CellRef{a.sheet, a.lastRow, a.lastColumn, 0, 0};
        EXPECT_EQ(CellValueSetReference(out, &r), kQelOk);
        break;
    }
    }
}

class FunctionSheet : public ::testing::Test {
protected:
    void SetUp() override {
        doc = b.doc;
        sheet = b.S(0);
        ASSERT_NE(sheet, nullptr);
        context = b.Context("H1");
    }

    // Stores a constant (taken from the argument form) or, with formula, a formula cell whose
    // cached result is the value (an empty one: not yet computed).
    void Set(int32_t row, int32_t column, const Arg& a, Sheet* on = nullptr, bool formula = false) {
        CellValue value;
        MakeCellValue(a, &value);
        if (formula) {
            Value result = value.value;
            CellValueInitEmpty(&value);
            ASSERT_EQ(CellValueSetFormulaText(&value, &result, u"1", 0), kQelOk);
        }
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        ASSERT_EQ(SheetSetCell(on ? on : sheet, uint32_t(column), uint32_t(row), &edit, &locale), kQelOk);
    }

    // Calls the implementation with the formula at (row, column) of the first sheet.
    CellValue Call(BuiltinFunction fn, std::initializer_list<Arg> args, int32_t row = 0, int32_t column = 7) {
        std::vector<CellValue> values(args.size() ? args.size() : 1);
        size_t i = 0;
        for (const Arg& a : args)
            MakeCellValue(a, &values[i++]);
        context.row = row;
        context.column = column;
        CellValue result;
        CellValueInitEmpty(&result);
        EXPECT_EQ(fn(&result, &context, values.data(), int32_t(args.size())), &result);
        for (size_t k = 0; k < args.size(); ++k)
            CellValueFree(&values[k]);
        return result;
    }

    EvalBook b;
    EngineLocale& locale = b.locale;
    Document* doc = nullptr;
    Sheet* sheet = nullptr;
    EvalContext context{};
};

// Result checks that free the result.
inline void ExpectNumber(CellValue r, double x, const char* what) {
    bool numeric = r.cls != kCellRange && (r.value.type == kValueNumber || r.value.type == kValueInt);
    EXPECT_TRUE(numeric &&
                (ValueToDouble(&r.value) == x || NumberEqualTo15Digits(ValueToDouble(&r.value), x)))
        << what << ": " << Describe(&r) << ", expected " << x;
    CellValueFree(&r);
}
inline void ExpectError(CellValue r, uint32_t code, const char* what) {
    EXPECT_TRUE(r.cls != kCellRange && r.value.type == kValueError && r.value.error == code)
        << what << ": " << Describe(&r) << ", expected error " << code;
    CellValueFree(&r);
}
inline void ExpectBool(CellValue r, bool b, const char* what) {
    EXPECT_TRUE(r.cls != kCellRange && r.value.type == kValueBool && (r.value.boolean != 0) == b)
        << what << ": " << Describe(&r);
    CellValueFree(&r);
}
inline void ExpectText(CellValue r, const std::u16string& s, const char* what) {
    bool same = r.cls != kCellRange && r.value.type == kValueText &&
                std::u16string(r.value.text ? r.value.text : u"") == s;
    EXPECT_TRUE(same) << what << ": " << Describe(&r);
    CellValueFree(&r);
}

// Calls fn with the arguments while allocation 1, 2, ... of the pool fails (once each), until a
// call meets no failure. check(result, failed, n) judges each result; nothing may stay allocated.
template <typename Check>
void CallWithEachAllocationFailing(ScopedFailingPool& pool, EvalContext* context, BuiltinFunction fn,
                                   const std::vector<Arg>& args, const char* name, Check check) {
    for (int64_t n = 1;; ++n) {
        const int64_t before = BlocksInUse(pool);
        std::vector<CellValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            MakeCellValue(args[i], &values[i]);
        pool.FailAt(n, false);
        pool.state.failures = 0;
        CellValue result;
        CellValueInitEmpty(&result);
        fn(&result, context, values.data(), int32_t(values.size()));
        const bool failed = pool.state.failures > 0;
        pool.Heal();
        check(&result, failed, n);
        CellValueFree(&result);
        for (CellValue& v : values)
            CellValueFree(&v);
        EXPECT_EQ(BlocksInUse(pool), before) << name << " leaked at allocation " << n;
        if (!failed)
            break;
    }
}
