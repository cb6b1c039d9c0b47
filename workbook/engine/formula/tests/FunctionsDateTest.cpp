// The date and time functions beyond the golden tables: the number format they propose for the
// formula's cell, the device clock behind NOW and TODAY, the 1904 date system of a real
// document, and month and day counts far beyond 16 bits.
#include "workbook/engine/formula/FunctionsDate.h"

#include "workbook/engine/Workbook.h"
#include "workbook/engine/formula/tests/FunctionTestSupport.h"

namespace {

using DateFunctionTest = FunctionSheet;

std::u16string Str(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string(u"<null>");
}

TEST_F(DateFunctionTest, ProposesABuiltInFormatUnlessTheCellHasADateOrTimeFormat) {
    // H1 has no cell; H2 a number format; H3 a time format of its own.
    auto format = [&](int32_t row, const WCHAR* code) {
        CellValue v;
        CellValueSetNumber(&v, 0);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &v;
        edit.formatFlags = kCellSetFormatNumber;
        edit.numberFormatCode = code;
        ASSERT_EQ(SheetSetCell(sheet, 7, uint32_t(row), &edit, &locale), kQelOk);
    };
    format(1, u"0.00");
    format(2, u"h:mm:ss");
    const WCHAR* shortDate = NumberFormatGetBuiltinCode(14, &locale);
    struct Case {
        const char* name;
        BuiltinFunction fn;
        std::vector<Arg> args;
        int32_t row;
        std::u16string expected;
    };
    const Case cases[] = {
        {"DATE, no cell", BuiltinDate, {Arg::I(2008), Arg::I(1), Arg::I(1)}, 0, Str(shortDate)},
        {"DATE, number format", BuiltinDate, {Arg::I(2008), Arg::I(1), Arg::I(1)}, 1, Str(shortDate)},
        {"DATE, time format kept", BuiltinDate, {Arg::I(2008), Arg::I(1), Arg::I(1)}, 2, u"h:mm:ss"},
        {"TIME",
         BuiltinTime,
         {Arg::I(1), Arg::I(2), Arg::I(3)},
         0,
         Str(NumberFormatGetBuiltinCode(18, &locale))},
        {"NOW", BuiltinNow, {}, 1, Str(NumberFormatGetBuiltinCode(22, &locale))},
        {"TODAY", BuiltinToday, {}, 2, u"h:mm:ss"},
    };
    for (const Case& c : cases) {
        context.resultFormat = nullptr;
        std::vector<CellValue> values(c.args.size() + 1);
        for (size_t i = 0; i < c.args.size(); ++i)
            MakeCellValue(c.args[i], &values[i]);
        context.row = c.row;
        context.column = 7;
        CellValue r;
        CellValueInitEmpty(&r);
        c.fn(&r, &context, values.data(), int32_t(c.args.size()));
        EXPECT_EQ(Str(context.resultFormat), c.expected) << c.name;
        CellValueFree(&r);
        for (CellValue& v : values)
            CellValueFree(&v);
    }
    // An error proposes nothing.
    context.resultFormat = nullptr;
    ExpectError(Call(BuiltinDate, {Arg::I(10000), Arg::I(1), Arg::I(1)}), kErrorNum, "DATE(10000,1,1)");
    EXPECT_EQ(context.resultFormat, nullptr);
}

TEST_F(DateFunctionTest, NowAndTodayReadTheDeviceClock) {
    // 15 January 2008, 18:30:15 as seconds since 1970.
    EngineTestHostSetTime(int64_t(13893) * 86400 + 18 * 3600 + 30 * 60 + 15);
    ExpectNumber(Call(BuiltinNow, {}), 39462 + (18 * 3600 + 30 * 60 + 15) / 86400.0, "NOW");
    CellValue today = Call(BuiltinToday, {});
    EXPECT_EQ(today.value.type, uint32_t(kValueInt));
    ExpectNumber(today, 39462, "TODAY");
    DocumentGetWorkbook(doc)->date1904 = 1;
    ExpectNumber(Call(BuiltinToday, {}), 39462 - 1462, "TODAY, 1904 system");
    EngineTestHostSetTime(0);
}

TEST_F(DateFunctionTest, TheDocumentsDateSystemDecides) {
    DocumentGetWorkbook(doc)->date1904 = 1;
    ExpectNumber(Call(BuiltinDate, {Arg::I(1904), Arg::I(1), Arg::I(1)}), 0, "1 January 1904");
    ExpectError(Call(BuiltinDate, {Arg::I(1904), Arg::I(1), Arg::I(0)}), kErrorNum, "the day before it");
    ExpectNumber(Call(BuiltinDay, {Arg::I(60)}), 1, "serial 60 is 1 March 1904");
    ExpectNumber(Call(BuiltinHour, {Arg::Num(2957003.5)}), 12, "last day of 9999");
    ExpectError(Call(BuiltinHour, {Arg::Num(2957004)}), kErrorNum, "1 January 10000");
}

TEST_F(DateFunctionTest, CountsAreCarriedInFullAndTheFinalDateIsChecked) {
    struct Case {
        double year, month, day;
        double serial; // -1: #NUM!
    };
    const Case cases[] = {
        {2008, 1, 70000, 39448 + 69999}, // a 16-bit day count would give 4,463 days
        {2008, 65537, 1, 2034158},       // 5,461 years on: a 16-bit month count would give 1
        {2008, 100000, 1, -1},           // past 9999
        {2008, 1, 2000000000, -1},       // far beyond the calendar
        {2008, 1, -2000000000, -1},      // far before it
        {2008, -65535, 1, -1},           // 5,461 years back: before 1900
        {2000, 1, -36523, 1},            // back to 1 January 1900
        {1900, 1, 0, 0},                 // day 0 of January 1900
        {1900, 1, -1, -1},
        {9999, 12, 31, 2958465},
        {9999, 12, 32, -1},
        {9999, 13, 0, 2958465}, // the 13th month's day 0 is still 31 December 9999
        {1900, 0, 32, 1},       // December 1899 on the way, 1 January 1900 reached
        {1900, 2, 29, 60},
        {1900, 1, 60, 61}, // counted days pass the real calendar
        {1e300, 1, 1, -1},
        {2008, 1e300, 1, -1},
    };
    for (const Case& c : cases) {
        CellValue r = Call(BuiltinDate, {Arg::Num(c.year), Arg::Num(c.month), Arg::Num(c.day)});
        std::string what = "DATE(" + std::to_string(c.year) + "," + std::to_string(c.month) + "," +
                           std::to_string(c.day) + ")";
        if (c.serial < 0)
            ExpectError(r, kErrorNum, what.c_str());
        else
            ExpectNumber(r, c.serial, what.c_str());
    }
    ExpectError(Call(BuiltinDay, {Arg::I(-2147483647 - 1)}), kErrorNum, "the lowest serial does not wrap");
    ExpectError(Call(BuiltinWeekday, {Arg::I(-2147483647 - 1)}), kErrorNum, "WEEKDAY of the lowest serial");
}

} // namespace
