// Cell values: conversions under flags, texts, error names, the 15-digit equality, the
// comparison order (with its differences from other spreadsheets), operators with array
// broadcasting, concatenation, copies and memory failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"

namespace {

struct Owned {
    CellValue cv;
    Owned() { CellValueInitEmpty(&cv); }
    ~Owned() { CellValueFree(&cv); }
};

CellValue Num(double d) {
    CellValue cv;
    CellValueSetNumber(&cv, d);
    return cv;
}
CellValue Int(int32_t i) {
    CellValue cv;
    CellValueSetInt(&cv, i);
    return cv;
}
CellValue Bool(bool b) {
    CellValue cv;
    CellValueSetBool(&cv, b);
    return cv;
}
CellValue Err(uint32_t e) {
    CellValue cv;
    CellValueSetError(&cv, e);
    return cv;
}
CellValue Empty() {
    CellValue cv;
    CellValueInitEmpty(&cv);
    return cv;
}
// Text values point at literals here; they are never freed by the tests.
CellValue Text(const char16_t* t) {
    CellValue cv;
    CellValueSetString(&cv, const_cast<WCHAR*>(t));
    return cv;
}

// rows × columns of numbers start, start + 1, ...
void MakeArray(Owned& a, uint32_t rows, uint32_t columns, double start) {
    ASSERT_EQ(CellValueSetArray(&a.cv, rows, columns), kQelOk);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            CellValue n = Num(start + r * columns + c);
            ASSERT_EQ(CellValueSetArrayElement(&a.cv, r, c, &n), kQelOk);
        }
}

std::u16string TextOf(const CellValue& cv, const EngineLocale* locale = nullptr) {
    WCHAR* t = CellValueToText(&cv, locale);
    std::u16string s = t ? std::u16string(t) : u"<null>";
    EngineFree(t);
    return s;
}

} // namespace

TEST(CellValue, NumberAndIntegerConversionUnderFlags) {
    struct Case {
        CellValue v;
        uint32_t flags;
        QelError e;
        double number;  // when e == 0
        int32_t integer;
        uint32_t error; // the error constant when e != 0
    } cases[] = {
        {Empty(), 0, 0, 0, 0, 0},
        {Empty(), kConvEmptyIsValueError, sheetErrValue, 0, 0, kErrorValue},
        {Num(-7.9), 0, 0, -7.9, -7, 0},
        {Text(u"7.9"), 0, 0, 7.9, 7, 0},
        {Text(u"-7.9"), 0, 0, -7.9, -8, 0},
        {Text(u"-2.5"), 0, 0, -2.5, -3, 0},
        {Text(u" 12"), 0, 0, 12, 12, 0},
        {Text(u"12 "), 0, sheetErrValue, 0, 0, kErrorValue},
        {Text(u"1,5"), 0, sheetErrValue, 0, 0, kErrorValue},
        {Text(u"x"), kConvTextIsZero, 0, 0, 0, 0},
        {Text(u"3"), kConvTextIsValueError, sheetErrValue, 0, 0, kErrorValue},
        {Err(kErrorNA), 0, 0, 7, 7, 0},
        {Err(kErrorDiv0), kConvErrorIsZero, 0, 0, 0, 0},
        {Err(kErrorDiv0), kConvPassError, sheetErrErrorOperand, 0, 0, kErrorDiv0},
        {Err(300), 0, 0, 0, 0, 0},
        {Bool(true), 0, 0, 1, 1, 0},
        {Bool(true), kConvBoolIsValueError, sheetErrValue, 0, 0, kErrorValue},
        {Num(4.35 * 100), 0, 0, 4.35 * 100, 435, 0},
    };
    for (Case& c : cases) {
        Owned err;
        double d = -1;
        EXPECT_EQ(ValueCoerceToNumber(&c.v.value, &err.cv, &d, c.flags), c.e) << TextOf(c.v).size();
        if (c.e == 0) {
            EXPECT_DOUBLE_EQ(d, c.number);
        } else {
            EXPECT_EQ(err.cv.value.error, c.error);
        }
        int32_t i = -1;
        Owned err2;
        EXPECT_EQ(ValueCoerceToInt(&c.v.value, &err2.cv, &i, c.flags), c.e);
        if (c.e == 0) {
            EXPECT_EQ(i, c.integer);
        }
    }
}

TEST(CellValue, IntegerConversionsAreRangeChecked) {
    for (double big : {3e9, -3e9, 1e300}) {
        CellValue v = Num(big);
        Owned err;
        int32_t i = 5;
        EXPECT_EQ(ValueCoerceToInt(&v.value, &err.cv, &i, 0), sheetErrValue) << big;
        EXPECT_EQ(i, 5);
        EXPECT_EQ(ValueToInt(&v.value), big > 0 ? INT32_MAX : INT32_MIN);
    }
    CellValue t = Text(u"99999999999");
    Owned err;
    int32_t i = 0;
    EXPECT_EQ(ValueCoerceToInt(&t.value, &err.cv, &i, 0), sheetErrValue);
    CellValue nan = Num(NAN);
    EXPECT_EQ(ValueToInt(&nan.value), 0);
}

TEST(CellValue, ArraysStandForTheirFirstElement) {
    Owned a;
    MakeArray(a, 2, 2, 5);
    double d = 0;
    Owned err;
    EXPECT_EQ(ValueCoerceToNumber(&a.cv.value, &err.cv, &d, 0), kQelOk);
    EXPECT_EQ(d, 5);
    EXPECT_EQ(ValueCoerceToNumber(&a.cv.value, &err.cv, &d, kConvArrayIsValueError), sheetErrValue);
    EXPECT_EQ(TextOf(a.cv), u"5");
    EXPECT_EQ(CellValueRowCount(&a.cv, 0, 0), 2u);
    // A whole column is held: 65,536 rows never wrap to an empty array.
    Owned column;
    ASSERT_EQ(CellValueSetArray(&column.cv, 65536, 1), kQelOk);
    EXPECT_EQ(CellValueRowCount(&column.cv, 0, 0), 65536u);
    Owned huge;
    EXPECT_EQ(CellValueSetArray(&huge.cv, 0xFFFFFFFFu, 0xFFFFFFFFu), generalErrMemoryError);
}

TEST(CellValue, Texts) {
    EngineLocale comma{};
    comma.decimalSeparator = u',';
    comma.thousandsSeparator = u'.';
    comma.errorNames[6] = const_cast<WCHAR*>(u"#NV");
    comma.trueWord = const_cast<WCHAR*>(u"WAHR");
    struct Case {
        CellValue v;
        const EngineLocale* locale;
        const char16_t* text;
    } cases[] = {
        {Num(0.1), &comma, u"0,1"},        {Num(0.1), nullptr, u"0.1"},      {Int(-42), &comma, u"-42"},
        {Num(1.0 / 3), nullptr, u"0.333333333333333"}, {Num(1e20), nullptr, u"1e+20"},
        {Err(kErrorNA), &comma, u"#NV"},   {Err(5), nullptr, u"#ERR!"},      {Err(kErrorMemory), nullptr, u"#ERR!"},
        {Bool(true), &comma, u"WAHR"},     {Bool(false), &comma, u"FALSE"},  {Empty(), nullptr, u""},
        {Text(nullptr), nullptr, u""},
    };
    for (Case& c : cases) EXPECT_EQ(TextOf(c.v, c.locale), c.text);
    // The flagged text form never localizes the decimal point.
    CellValue tenth = Num(0.1);
    WCHAR* t = nullptr;
    Owned err;
    ASSERT_EQ(ValueToTextFlags(&tenth.value, &err.cv, &t, 0, &comma), kQelOk);
    EXPECT_EQ(std::u16string(t), u"0.1");
    EngineFree(t);
    ASSERT_EQ(ValueToTextFlags(&tenth.value, &err.cv, &t, kConvNumberIsEmptyText, &comma), kQelOk);
    EXPECT_EQ(std::u16string(t), u"");
    EngineFree(t);
    CellValue b = Bool(true);
    ASSERT_EQ(ValueToTextFlags(&b.value, &err.cv, &t, kConvBoolIsEmptyText, nullptr), kQelOk);
    EXPECT_EQ(std::u16string(t), u"");
    EngineFree(t);
    CellValue e = Err(kErrorRef);
    EXPECT_EQ(ValueToTextFlags(&e.value, &err.cv, &t, kConvPassError, nullptr), sheetErrErrorOperand);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(err.cv.value.error, kErrorRef);
}

TEST(CellValue, ErrorNamesAndTypes) {
    struct Case {
        const char16_t* text;
        uint32_t length;
        uint32_t parsed;
        uint32_t code;
    } cases[] = {{u"#n/a", 4, 4, kErrorNA},       {u"#NUM", 4, 0, 0},          {u"#DIV/0!x", 8, 7, kErrorDiv0},
                 {u"#value!", 7, 7, kErrorValue}, {u"#NULL!", 6, 6, kErrorNull}, {u"#REF", 4, 0, 0}};
    for (const Case& c : cases) {
        uint32_t code = 999;
        EXPECT_EQ(ErrorNameParse(c.text, c.length, nullptr, &code), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(code, c.code);
        }
    }
    EXPECT_EQ(ErrorCodeToType(5), 0);
    EXPECT_EQ(ErrorCodeToType(kErrorNA), 7);
    EXPECT_EQ(std::u16string(ErrorCodeName(5, nullptr)), u"#ERR!");
    EXPECT_EQ(std::u16string(BoolName(0, nullptr)), u"TRUE");
    EXPECT_EQ(std::u16string(BoolName(7, nullptr)), u"FALSE");
    Owned out;
    CellValue ref = Err(kErrorRef);
    CellValueErrorType(&out.cv, &ref);
    EXPECT_EQ(out.cv.value.type, kValueInt);
    EXPECT_EQ(out.cv.value.integer, 4);
    CellValue odd = Err(kErrorMemory);
    CellValueErrorType(&out.cv, &odd);
    EXPECT_EQ(out.cv.value.error, kErrorNA);
}

TEST(CellValue, EqualityTo15Digits) {
    struct Case {
        double x, y;
        bool equal;
    } cases[] = {{0.1 + 0.2, 0.3, true},     {0, 1e-20, false},           {1, 1.000000000000005, true},
                 {1, 1.00000000000002, false}, {10, 9.999999999999998, false}, {-5, -5, true},
                 {1e300, 1.0000000000000001e300, true}, {NAN, NAN, false}};
    for (const Case& c : cases) EXPECT_EQ(NumberEqualTo15Digits(c.x, c.y), c.equal) << c.x << " " << c.y;
}

TEST(CellValue, ComparisonOrder) {
    // Unlike other spreadsheets, a number sorts before text, booleans and errors from EITHER
    // side (-1 in both orders), and texts compare case-sensitively.
    struct Case {
        CellValue a, b;
        int sign;
    } cases[] = {
        {Num(1), Text(u"1"), -1},       {Text(u"1"), Num(1), -1},       {Text(u"abc"), Text(u"ABC"), 1},
        {Empty(), Num(0), 0},           {Empty(), Text(u""), 0},        {Num(0.1 + 0.2), Num(0.3), 0},
        {Int(2), Num(1.5), 1},          {Bool(true), Text(u"TRUE"), 0}, {Bool(false), Bool(true), -1},
        {Num(1), Bool(true), -1},       {Bool(true), Num(1), -1},       {Err(kErrorNA), Text(u"#N/A"), 0},
        {Empty(), Empty(), 0},          {Num(-1), Empty(), -1},
    };
    for (Case& c : cases) {
        int r = CellValueCompare(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << TextOf(c.a).size() << " vs " << TextOf(c.b).size();
    }
    Owned arr;
    MakeArray(arr, 1, 2, 3);
    CellValue three = Num(3);
    EXPECT_EQ(CellValueCompare(&arr.cv, &three), 0);
}

TEST(CellValue, BinaryOperators) {
    struct Case {
        CellValue l, r;
        int op;
        uint32_t error; // 0: a number
        double number;
    } cases[] = {
        {Text(u"3"), Num(1), kOpAdd, 0, 4},        {Text(u"x"), Num(1), kOpAdd, kErrorValue, 0},
        {Err(kErrorDiv0), Num(1), kOpAdd, kErrorValue, 0}, {Bool(true), Bool(true), kOpAdd, 0, 2},
        {Num(0), Num(0), kOpPower, kErrorNum, 0},  {Num(1), Num(0), kOpDivide, kErrorDiv0, 0},
        {Num(1), Num(1e308), kOpPower, 0, 1},      {Num(10), Num(400), kOpPower, kErrorNum, 0},
        {Num(1e308), Num(10), kOpMultiply, kErrorNum, 0}, {Num(-1e308), Num(1e308), kOpSubtract, kErrorNum, 0},
        {Num(1e308), Num(1e-10), kOpDivide, kErrorNum, 0}, {Num(-8), Num(1.0 / 3), kOpPower, kErrorNum, 0},
        {Empty(), Int(5), kOpSubtract, 0, -5},     {Num(1), Num(2), 9, kErrorNum, 0},
        {Num(7), Num(2), kOpDivide, 0, 3.5},
    };
    for (Case& c : cases) {
        Owned out;
        ValueBinaryOp(&out.cv, &c.l.value, &c.r.value, c.op);
        if (c.error) {
            EXPECT_EQ(out.cv.value.type, kValueError) << c.op;
            EXPECT_EQ(out.cv.value.error, c.error) << c.op;
        } else {
            ASSERT_EQ(out.cv.value.type, kValueNumber) << c.op;
            EXPECT_EQ(out.cv.value.number, c.number);
        }
    }
}

TEST(CellValue, ArraysBroadcast) {
    Owned a22, a33, row, col;
    MakeArray(a22, 2, 2, 1);
    MakeArray(a33, 3, 3, 1);
    MakeArray(row, 1, 3, 10);
    MakeArray(col, 3, 1, 100);
    Owned out;
    ValueBinaryOp(&out.cv, &a22.cv.value, &a33.cv.value, kOpAdd);
    EXPECT_EQ(out.cv.value.error, kErrorNA);
    CellValue two = Num(2);
    ValueBinaryOp(&out.cv, &a22.cv.value, &two.value, kOpMultiply);
    ASSERT_EQ(out.cv.value.type, kValueArray);
    EXPECT_EQ(out.cv.value.array.rows, 2u);
    EXPECT_EQ(out.cv.value.array.elements[3].number, 8);
    CellValueFree(&out.cv);
    // A row against a column repeats each across the other: a 3 × 3 table.
    ValueBinaryOp(&out.cv, &row.cv.value, &col.cv.value, kOpAdd);
    ASSERT_EQ(out.cv.value.type, kValueArray);
    EXPECT_EQ(out.cv.value.array.rows, 3u);
    EXPECT_EQ(out.cv.value.array.columns, 3u);
    EXPECT_EQ(out.cv.value.array.elements[5].number, 12 + 101);
    CellValueFree(&out.cv);
    // A 1 × 3 row against a 2 × 2 array: the third column has no partner.
    ValueBinaryOp(&out.cv, &row.cv.value, &a22.cv.value, kOpAdd);
    EXPECT_EQ(out.cv.value.error, kErrorNA);
    CellValue zero = Num(0);
    ValueBinaryOp(&out.cv, &a22.cv.value, &zero.value, kOpDivide);
    EXPECT_EQ(out.cv.value.error, kErrorDiv0);
}

TEST(CellValue, ConcatenationAndItsLimit) {
    EngineLocale comma{};
    comma.decimalSeparator = u',';
    CellValue a = Num(1.5), b = Text(u"x");
    Owned out;
    CellValueConcat(&out.cv, &a, &b, &comma);
    EXPECT_EQ(TextOf(out.cv), u"1,5x");
    CellValueFree(&out.cv);
    std::u16string half(16384, u'h');
    CellValue h = Text(half.c_str());
    CellValueConcat(&out.cv, &h, &h, nullptr);
    EXPECT_EQ(out.cv.value.type, kValueError) << "32,768 characters is more than a cell holds";
    EXPECT_EQ(out.cv.value.error, kErrorValue);
    std::u16string fits(16383, u'f');
    CellValue f = Text(fits.c_str());
    CellValueConcat(&out.cv, &f, &h, nullptr);
    EXPECT_EQ(out.cv.value.type, kValueText);
}

TEST(CellValue, RangeReferences) {
    RangeRef r{{nullptr, -2, 0, 1, 0}, {nullptr, 10, 3, 0, 0}};
    Owned ref;
    ASSERT_EQ(CellValueSetReference(&ref.cv, &r), kQelOk);
    // The relative corner is an offset from the formula's row 5: rows 3 to 10.
    EXPECT_EQ(CellValueRowCount(&ref.cv, 5, 0), 8u);
    EXPECT_EQ(CellValueColumnCount(&ref.cv, 5, 0), 4u);
    const Value* v = nullptr;
    EXPECT_EQ(CellValueGetResult(&ref.cv, &v), generalErrUnknownError);
    Owned err;
    double d = 0;
    EXPECT_EQ(CellValueCoerceToNumber(&ref.cv, &err.cv, &d, nullptr, kConvRangeIsValueError), sheetErrValue);
    EXPECT_EQ(err.cv.value.error, kErrorValue);
    EXPECT_EQ(TextOf(ref.cv), u"");
    Owned copy;
    ASSERT_EQ(CellValueCopy(&copy.cv, &ref.cv), kQelOk);
    EXPECT_NE(copy.cv.range, ref.cv.range);
    EXPECT_EQ(copy.cv.range->last.row, 10);
}

TEST(CellValue, CopiesAndMemoryFailures) {
    RunWithFailures([](ScopedFailingPool&) -> QelError {
        Owned arr;
        QelError e = CellValueSetArray(&arr.cv, 2, 3);
        for (uint32_t i = 0; i < 6 && !e; ++i) {
            CellValue t;
            CellValueSetString(&t, WStrDup(u"element"));
            if (!t.value.text) return generalErrMemoryError;
            e = CellValueSetArrayElement(&arr.cv, i / 3, i % 3, &t);
            CellValueFree(&t);
        }
        if (e) return e;
        Owned copy;
        e = CellValueCopy(&copy.cv, &arr.cv);
        if (e) return e;
        EXPECT_EQ(std::u16string(copy.cv.value.array.elements[5].text), u"element");
        Owned formula;
        Value result{};
        result.type = kValueNumber;
        result.number = 3;
        e = CellValueSetFormulaText(&formula.cv, &result, u"=1+2", 0);
        if (e) return e;
        Owned fcopy;
        e = CellValueCopy(&fcopy.cv, &formula.cv);
        if (e) return e;
        EXPECT_EQ(fcopy.cv.cls, kCellFormula);
        EXPECT_EQ(std::u16string(fcopy.cv.formula.text), u"=1+2");
        EXPECT_EQ(fcopy.cv.value.number, 3);
        // Text made under memory pressure is an error, never an empty text.
        CellValue n = Num(2.5), t = Text(u"x");
        Owned joined;
        CellValueConcat(&joined.cv, &n, &t, nullptr);
        if (joined.cv.value.type == kValueError) {
            EXPECT_EQ(joined.cv.value.error, kErrorMemory);
            return generalErrMemoryError;
        }
        WCHAR* text = nullptr;
        Owned err;
        e = ValueToTextFlags(&n.value, &err.cv, &text, 0, nullptr);
        if (e) {
            EXPECT_EQ(err.cv.value.error, kErrorMemory);
            return e;
        }
        EngineFree(text);
        return kQelOk;
    });
}
