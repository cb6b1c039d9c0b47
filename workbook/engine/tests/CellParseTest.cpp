// Cell entry parsing: a table of typed entries with the value and format each one gives, in
// both date systems and with a decimal-comma locale; re-reading under an existing format; the
// scratch record; and out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "workbook/engine/CellParse.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/tests/TestDocument.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace cell_parse_test {

namespace {

std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : (*s == 0x20AC ? 'E' : '?');
    return out;
}

// Picks which fields of the result Check looks at. The last two are not value types: a formula is
// recognised by the cell's class, a parse error by the separate error record.
enum Kind { kEmpty, kInt, kNumber, kText, kBool, kError, kFormula, kParseError };

// Rows are filled by position, so the field order here must match the braces in every table.
struct EntryCase {
    const char16_t* typed;
    const char16_t* currentFormat; // null: none
    Kind kind;
    // One double serves all the numeric kinds, since it holds any 32-bit integer exactly; Check
    // casts it back to the type it compares. Text, formula and empty rows leave it 0 and it is not
    // compared.
    double number;      // int, number, bool, error code, parse-error kind
    // Must be set for a text row and written as Narrow would give it.
    const char* text;   // text value
    // Null skips the comparison in Check.
    const char* format; // expected format code
};

// 1 January 2008 is serial 39448 in the 1900 system and 37986 in the 1904 system.
const EntryCase kEntries[] = {
    {u"", nullptr, kEmpty, 0, nullptr, "General"},
    {u"12", nullptr, kInt, 12, nullptr, "General"},
    {u" -12 ", nullptr, kInt, -12, nullptr, "General"},
    {u"12", u"0.00", kInt, 12, nullptr, "0.00"},
    {u"1.5", nullptr, kNumber, 1.5, nullptr, "General"},
    {u".5", nullptr, kNumber, 0.5, nullptr, "General"},
    {u"1.5E3", nullptr, kNumber, 1500, nullptr, "0.00E+00"},
    {u"2e-3", nullptr, kNumber, 0.002, nullptr, "0.00E+00"},
    {u"2147483648", nullptr, kNumber, 2147483648.0, nullptr, "General"},
    // Only a number typed with an exponent takes the scientific format; TRUE keeps General.
    {u"TRUE", nullptr, kBool, 1, nullptr, "General"},
    {u"false", nullptr, kBool, 0, nullptr, "General"},
    {u"#N/A", nullptr, kError, 42, nullptr, "General"},
    {u"#VALUE!", nullptr, kError, 15, nullptr, "General"},
    {u"#N/A and more", nullptr, kText, 0, "#N/A and more", "General"},
    {u"HELLO", nullptr, kText, 0, "HELLO", "General"},
    {u"-", nullptr, kText, 0, "-", "General"},
    {u"+", nullptr, kText, 0, "+", "General"},
    {u"0x10", nullptr, kText, 0, "0x10", "General"},
    {u"1e999", nullptr, kText, 0, "1e999", "General"},
    {u"\uFF11\uFF12", nullptr, kText, 0, "??", "General"},
    {u"1,234", nullptr, kNumber, 1234, nullptr, "#,##0"},
    {u"-1,234,567", nullptr, kNumber, -1234567, nullptr, "#,##0"},
    {u"1,234.50", nullptr, kNumber, 1234.5, nullptr, "#,##0.00"},
    {u"12,34", nullptr, kText, 0, "12,34", "General"},
    {u"1,2345", nullptr, kText, 0, "1,2345", "General"},
    {u"50%", nullptr, kNumber, 0.5, nullptr, "0%"},
    {u"12.5 %", nullptr, kNumber, 0.125, nullptr, "0.00%"},
    {u"%50", nullptr, kNumber, 0.5, nullptr, "0%"},
    {u"1,000%", nullptr, kNumber, 10, nullptr, "0%"},
    {u"50% off", nullptr, kText, 0, "50% off", "General"},
    {u"50%", u"0.0%", kNumber, 0.5, nullptr, "0.0%"},
    {u"50", u"0%", kNumber, 0.5, nullptr, "0%"},
    {u"1/2/2008", nullptr, kNumber, 39449, nullptr, "M/D/YYYY"},
    {u"1/2/08", nullptr, kNumber, 39449, nullptr, "M/D/YYYY"},
    {u"1/2/50", nullptr, kNumber, 18265, nullptr, "M/D/YYYY"},
    {u"13/1/2008", nullptr, kText, 0, "13/1/2008", "General"},
    {u"1/2/2008/3", nullptr, kText, 0, "1/2/2008/3", "General"},
    {u"10:30", nullptr, kNumber, 0.4375, nullptr, "h:mm"},
    {u"10:30:15", nullptr, kNumber, (10 * 3600 + 30 * 60 + 15) / 86400.0, nullptr, "h:mm:ss"},
    {u"10:30 PM", nullptr, kNumber, 0.9375, nullptr, "h:mm AM/PM"},
    {u"12:00 AM", nullptr, kNumber, 0, nullptr, "h:mm AM/PM"},
    {u"13:00 PM", nullptr, kText, 0, "13:00 PM", "General"},
    {u"25:00", nullptr, kText, 0, "25:00", "General"},
    {u"1/2/2008 10:30", nullptr, kNumber, 39449.4375, nullptr, "M/D/YYYY h:mm"},
    {u"$1,234.50", nullptr, kNumber, 1234.5, nullptr, "$#,##0.00"},
    {u"$12", nullptr, kNumber, 12, nullptr, "$#,##0"},
    {u"12 \u20AC", nullptr, kNumber, 12, nullptr, "#,##0\\ [$E-1]"},
    {u"\u20AC12", nullptr, kNumber, 12, nullptr, "[$E-2]\\ #,##0"},
    {u"$12 and change", nullptr, kText, 0, "$12 and change", "General"},
    {u"'=1+2", nullptr, kText, 0, "=1+2", "General"},
    {u"'12", nullptr, kText, 0, "12", "General"},
    {u"==1", nullptr, kText, 0, "==1", "General"},
    {u"=", nullptr, kText, 0, "=", "General"},
    {u"=A1", u"@", kText, 0, "=A1", "@"},
    {u"12", u"@", kText, 0, "12", "@"},
    {u"=1+2", nullptr, kFormula, 0, nullptr, "General"},
    {u"=1+", nullptr, kParseError, kParseUnexpectedEnd, nullptr, nullptr},
};

// Parses one row at cell 0,0 and compares the value, format and apostrophe flag. A failed ASSERT
// leaves only this function, so the calling loop goes on to its next row; the trace names the
// entry that failed.
void Check(const EntryCase& c, const EngineLocale* locale, void* sheet, CellInputScratch* scratch) {
    SCOPED_TRACE(Narrow(c.typed));
    std::u16string typed(c.typed);
    CellInputResult r;
    // The call must succeed even for "=1+": a syntax error is reported inside the result, not by
    // the return code.
    ASSERT_EQ(CellParseInput(sheet, 0, 0, c.currentFormat, typed.c_str(), uint32_t(typed.size()), locale, &r, scratch),
              kQelOk);
    const Value& v = r.value.value;
    switch (c.kind) {
    case kEmpty: EXPECT_EQ(v.type, uint32_t(kValueEmpty)); break;
    case kInt:
        // The type matters as much as the value: "12" must come back as an integer, while
        // 2147483648, one past the 32-bit maximum, and the grouped "1,234" must be floating-point
        // numbers.
        ASSERT_EQ(v.type, uint32_t(kValueInt));
        EXPECT_EQ(v.integer, int32_t(c.number));
        break;
    case kNumber:
        ASSERT_EQ(v.type, uint32_t(kValueNumber));
        // The tolerance absorbs rounding in day fractions yet is far below one second, which is
        // about 1.16e-5 of a day. For example, 10:30:15 is 37815 / 86400, about 0.437674.
        EXPECT_NEAR(v.number, c.number, 1e-9);
        break;
    case kText:
        ASSERT_EQ(v.type, uint32_t(kValueText));
        EXPECT_EQ(Narrow(v.text), c.text);
        break;
    case kBool:
        ASSERT_EQ(v.type, uint32_t(kValueBool));
        EXPECT_EQ(v.boolean, uint8_t(c.number));
        break;
    case kError:
        ASSERT_EQ(v.type, uint32_t(kValueError));
        EXPECT_EQ(v.error, uint32_t(c.number));
        break;
    // Only the class is checked; the formula's result is not.
    case kFormula: EXPECT_EQ(r.value.cls, uint32_t(kCellFormula)); break;
    case kParseError:
        EXPECT_EQ(r.error.kind, uint32_t(c.number));
        // A formula that does not parse leaves neither a value nor a format behind, only the error
        // kind.
        EXPECT_EQ(r.value.value.type, uint32_t(kValueEmpty));
        EXPECT_EQ(r.formatCode, nullptr);
        break;
    }
    if (c.format) {
        EXPECT_EQ(Narrow(r.formatCode), c.format);
    }
    // Checked for every kind, in both directions: "'12" gives the text 12 with the flag set, and
    // an entry without a leading apostrophe must leave it clear.
    EXPECT_EQ((r.flags & kCellInputApostrophe) != 0, typed.size() > 0 && typed[0] == u'\'');
    // The result is released with the same scratch pointer it was parsed with, null included.
    CellInputResultFree(&r, scratch);
}

class CellParseTest : public ::testing::Test {
protected:
    // Fixes the clock, as days since 1970 times seconds a day, so that "1/2" typed without a year
    // gives 39449 whenever the test runs.
    void SetUp() override { EngineTestHostSetTime(int64_t(13879) * 86400); } // 1 January 2008
    TestDocument doc{{u"Sheet1"}};
};

// With no locale given, the rows expect a decimal point, comma grouping and the month first.
TEST_F(CellParseTest, EntryTable) {
    for (const EntryCase& c : kEntries) Check(c, nullptr, doc.Sheet(0), nullptr);
}

TEST_F(CellParseTest, EntryTableWithScratchRecord) {
    // One record serves the whole table, so anything left from one entry would show up as a wrong
    // value or format in a later one.
    CellInputScratch scratch{};
    for (const EntryCase& c : kEntries) Check(c, nullptr, doc.Sheet(0), &scratch);
    // Freeing each result does not end the scratch buffers' use; they are released here, after the
    // last row.
    WBufFree(&scratch.text);
    WBufFree(&scratch.format);
    // A reader's scratch flag keeps "=" entries as text.
    CellInputScratch literal{};
    literal.noFormulas = 1;
    // The same entry is a formula in the table. Unlike text typed with an apostrophe, it must
    // leave the apostrophe flag clear, and unlike an entry under "@" it keeps General.
    EntryCase formulaAsText{u"=1+2", nullptr, kText, 0, "=1+2", "General"};
    Check(formulaAsText, nullptr, doc.Sheet(0), &literal);
    WBufFree(&literal.text);
    WBufFree(&literal.format);
}

TEST_F(CellParseTest, DatesInThe1904SystemAndTheCurrentYear) {
    // The parser gets the date system through the sheet. The same date is 1462 days lower here,
    // 39449 - 1462 = 37987.
    doc.date1904 = true;
    Check({u"1/2/2008", nullptr, kNumber, 37987, nullptr, "M/D/YYYY"}, nullptr, doc.Sheet(0), nullptr);
    // A time alone is a fraction of a day, 10.5 / 24 = 0.4375, so the date system does not shift
    // it.
    Check({u"10:30", nullptr, kNumber, 0.4375, nullptr, "h:mm"}, nullptr, doc.Sheet(0), nullptr);
    doc.date1904 = false;
    // Without a year the clock's year is used.
    Check({u"1/2", nullptr, kNumber, 39449, nullptr, "M/D/YYYY"}, nullptr, doc.Sheet(0), nullptr);
}

TEST_F(CellParseTest, DecimalCommaLocaleWithDayFirstDates) {
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    // Only these three fields differ from English. The separators swap roles, so "1.5" is text:
    // its dot is now a grouping mark without three digits after it.
    locale.decimalSeparator = u',';
    locale.thousandsSeparator = u'.';
    locale.dateOrder = kDateOrderDmy;
    // Expected format codes keep the comma for grouping and the point for decimals whatever the
    // locale. In the formula the comma is the decimal mark, so a semicolon separates the
    // arguments.
    const EntryCase cases[] = {
        {u"1,5", nullptr, kNumber, 1.5, nullptr, "General"},
        {u"1.234,5", nullptr, kNumber, 1234.5, nullptr, "#,##0.00"},
        {u"12,5%", nullptr, kNumber, 0.125, nullptr, "0.00%"},
        {u"2/1/2008", nullptr, kNumber, 39449, nullptr, "D/M/YYYY"},
        {u"1.5", nullptr, kText, 0, "1.5", "General"},
        {u"=ROUND(1,25;1)", nullptr, kFormula, 0, nullptr, "General"},
    };
    for (const EntryCase& c : cases) Check(c, &locale, doc.Sheet(0), nullptr);
    // Comes after the last Check, since each one parses with this locale.
    EngineLocaleFree(&locale);
}

// Here the text is read against a format the cell already has. Both "50" and "50%" under "0%" must
// give 0.5, so the percent is applied once.
TEST_F(CellParseTest, ReadingUnderAnExistingFormat) {
    struct Case {
        const char16_t* text;
        const char16_t* format;
        Kind kind;
        double number;
        const char* textValue;
    };
    const Case cases[] = {
        {u"1/2/2008", u"M/D/YYYY", kNumber, 39449, nullptr},
        {u"soon", u"M/D/YYYY", kText, 0, "soon"},
        {u"'quoted", u"@", kText, 0, "quoted"},
        {u"50", u"0%", kNumber, 0.5, nullptr},
        {u"50%", u"0%", kNumber, 0.5, nullptr},
        {u"12.5", u"0.00", kNumber, 12.5, nullptr},
        {u"abc", u"0.00", kInt, 7, nullptr}, // not a value: the old one stays
        {u"", u"0.00", kEmpty, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CellValue v{};
        // Seeds a value that no row's text would produce, so an untouched cell can be told from a
        // rewritten one: "abc" under "0.00" leaves the 7, while empty text clears it.
        CellValueSetInt(&v, 7);
        ASSERT_EQ(CellParseTextForFormat(doc.Sheet(0), nullptr, c.text, c.format, &v), kQelOk);
        switch (c.kind) {
        case kNumber: ASSERT_EQ(v.value.type, uint32_t(kValueNumber)); EXPECT_DOUBLE_EQ(v.value.number, c.number); break;
        case kText: ASSERT_EQ(v.value.type, uint32_t(kValueText)); EXPECT_EQ(Narrow(v.value.text), c.textValue); break;
        case kInt: ASSERT_EQ(v.value.type, uint32_t(kValueInt)); EXPECT_EQ(v.value.integer, 7); break;
        default: EXPECT_EQ(v.value.type, uint32_t(kValueEmpty)); break;
        }
        CellValueFree(&v);
    }
}

TEST_F(CellParseTest, OutOfMemoryLeavesNothing) {
    // The entries cover a formula, grouping, currency, plain text and a date with a time, so the
    // failures strike different kinds of result.
    for (const char16_t* typed : {u"=SUM(A1:B2)+1", u"1,234.50", u"$1,234.50", u"some text", u"1/2/2008 10:30"}) {
        SCOPED_TRACE(Narrow(typed));
        RunWithFailures([&](ScopedFailingPool&) -> QelError {
            CellInputResult r;
            // The input copy and the result are local to the body, so each call starts afresh.
            std::u16string t(typed);
            QelError e = CellParseInput(doc.Sheet(0), 0, 0, nullptr, t.c_str(), uint32_t(t.size()), nullptr, &r, nullptr);
            if (e) {
                // The error path returns without freeing the result, so a failed parse must
                // already have let go of its format and value.
                EXPECT_EQ(r.formatCode, nullptr);
                EXPECT_EQ(r.value.value.type, uint32_t(kValueEmpty));
                return e;
            }
            // A parse that returns success must not carry a syntax error, as all five entries are
            // well formed.
            EXPECT_EQ(r.error.kind, 0u);
            CellInputResultFree(&r, nullptr);
            return kQelOk;
        });
    }
}

} // namespace

}  // namespace cell_parse_test
