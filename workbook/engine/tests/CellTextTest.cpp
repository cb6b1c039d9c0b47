// Reference texts (sheet prefixes and cell parts), position and range texts, the sheet-name
// check, and the display and edit texts of cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "workbook/engine/CellReference.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/tests/TestDocument.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace cell_text_test {

namespace {

std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
    return out;
}

struct RefCase {
    const char16_t* text;
    uint32_t consumed;
    int hasCell;
    uint32_t kind;
    int firstSheet; // index when found, -1 none
    uint16_t row1;
    uint8_t column1;
    uint8_t flags1;
    uint8_t range;
    uint16_t row2;
    uint8_t column2;
    uint8_t flags2;
};

constexpr uint8_t R = kRefRowRelative;
constexpr uint8_t C = kRefColumnRelative;

TEST(CellReferenceTest, ParseTable) {
    TestDocument doc({u"Sheet1", u"Sheet2", u"My Sheet", u"Sheet3", u"It's"});
    const RefCase cases[] = {
        {u"A1", 2, 1, kRefNoSheet, -1, 0, 0, C | R, 0, 0, 0, 0},
        {u"$A$1", 4, 1, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"iv65536", 7, 1, kRefNoSheet, -1, 65535, 255, C | R, 0, 0, 0, 0},
        {u"A1:B2", 5, 1, kRefNoSheet, -1, 0, 0, C | R, 1, 1, 1, C | R},
        {u"A:C", 3, 1, kRefNoSheet, -1, 0, 0, C, 1, 65535, 2, C},
        {u"$1:5", 4, 1, kRefNoSheet, -1, 0, 0, 0, 1, 4, 255, R},
        {u"A1:C", 2, 1, kRefNoSheet, -1, 0, 0, C | R, 0, 0, 0, 0},
        {u"Sheet2!B3+1", 9, 1, kRefOneSheet, 1, 2, 1, C | R, 0, 0, 0, 0},
        {u"'My Sheet'!A1", 13, 1, kRefOneSheet, 2, 0, 0, C | R, 0, 0, 0, 0},
        {u"'It''s'!A1", 10, 1, kRefOneSheet, 4, 0, 0, C | R, 0, 0, 0, 0},
        {u"Sheet3:Sheet1!A1", 16, 1, kRefSheetRange, 0, 0, 0, C | R, 0, 0, 0, 0},
        {u"'Sheet1:My Sheet'!A1", 20, 1, kRefSheetRange, 0, 0, 0, C | R, 0, 0, 0, 0},
        {u"#REF!A1", 7, 1, kRefSheetError, -1, 0, 0, C | R, 0, 0, 0, 0},
        {u"Sheet2!", 7, 0, kRefOneSheet, 1, 0, 0, 0, 0, 0, 0, 0},
        {u"A1B", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"A1_", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"A1.5", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"IW1", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"A65537", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"A0", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"SUM(A1)", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"''!A1", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
        {u"'x", 0, 0, kRefNoSheet, -1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const RefCase& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        for (int32_t length : {-1, int32_t(std::u16string(c.text).size())}) {
            ParsedRef ref;
            uint32_t consumed = 99;
            int hasCell = 9;
            ASSERT_EQ(CellReferenceParse(&doc, c.text, length, &consumed, &hasCell, &ref), kQelOk);
            EXPECT_EQ(consumed, c.consumed);
            EXPECT_EQ(hasCell, c.hasCell);
            EXPECT_EQ(ref.kind, c.kind);
            if (c.firstSheet >= 0) {
                EXPECT_EQ(ref.first.nameLength, 0);
                EXPECT_EQ(ref.first.index, c.firstSheet);
            }
            if (c.hasCell) {
                EXPECT_EQ(ref.firstCell.row, c.row1);
                EXPECT_EQ(ref.firstCell.column, c.column1);
                EXPECT_EQ(ref.firstCell.flags, c.flags1);
                EXPECT_EQ(ref.rangeFlags, c.range);
                if (c.range) {
                    EXPECT_EQ(ref.secondCell.row, c.row2);
                    EXPECT_EQ(ref.secondCell.column, c.column2);
                    EXPECT_EQ(ref.secondCell.flags, c.flags2);
                }
            }
            ParsedRefFree(&ref);
        }
    }
}

TEST(CellReferenceTest, SheetRangeOrderAndUnknownNames) {
    TestDocument doc({u"Sheet1", u"Sheet2", u"Sheet3"});
    ParsedRef ref;
    uint32_t consumed = 0;
    int hasCell = 0;
    ASSERT_EQ(CellReferenceParse(&doc, u"Sheet3:Sheet1!A1", -1, &consumed, &hasCell, &ref), kQelOk);
    EXPECT_EQ(ref.first.index, 0);
    EXPECT_EQ(ref.second.index, 2);
    ParsedRefFree(&ref);
    // An unknown sheet keeps its written name (undoubled) for the caller.
    ASSERT_EQ(CellReferenceParse(&doc, u"'No''pe'!A1", -1, &consumed, &hasCell, &ref), kQelOk);
    EXPECT_EQ(ref.kind, uint32_t(kRefOneSheet));
    EXPECT_EQ(ref.first.nameLength, 5);
    EXPECT_EQ(Narrow(ref.first.name), "No'pe");
    ParsedRefFree(&ref);
    // Without a document every name is unknown.
    ASSERT_EQ(CellReferenceParse(nullptr, u"Sheet1!A1", -1, &consumed, &hasCell, &ref), kQelOk);
    EXPECT_EQ(ref.first.nameLength, 6);
    ParsedRefFree(&ref);
    RunWithFailures([&](ScopedFailingPool&) -> QelError {
        ParsedRef r;
        uint32_t n = 0;
        int cell = 0;
        QelError e = CellReferenceParse(nullptr, u"First:Second!A1", -1, &n, &cell, &r);
        if (!e) ParsedRefFree(&r);
        return e;
    });
}

TEST(CellTextTest, AddressesAndRanges) {
    WCHAR out[32];
    const std::tuple<uint16_t, uint8_t, const char*> cells[] = {
        {0, 0, "A1"}, {0, 25, "Z1"}, {0, 26, "AA1"}, {65535, 255, "IV65536"}, {9, 51, "AZ10"}};
    for (auto& [row, column, text] : cells) {
        EXPECT_EQ(CellAddressToText(out, row, column), strlen(text));
        EXPECT_EQ(Narrow(out), text);
    }
    const std::pair<PackedRange, const char*> ranges[] = {
        {{0, 0, 4, 255}, "1:5"}, {{0, 255, 4, 0}, "1:5"}, {{0, 0, 65535, 2}, "A:C"}, {{65535, 0, 0, 2}, "A:C"},
        {{2, 1, 2, 1}, "B3"},    {{0, 0, 1, 1}, "A1:B2"}, {{0, 0, 65535, 255}, "1:65536"}};
    for (auto& [range, text] : ranges) {
        EXPECT_EQ(RangeToText(out, &range), strlen(text));
        EXPECT_EQ(Narrow(out), text);
    }
    CellRange all{65535, 255, 0, 0};
    EXPECT_TRUE(RangeSpansAllRows(&all));
    EXPECT_TRUE(RangeSpansAllColumns(&all));
    CellRange some{0, 0, 65534, 254};
    EXPECT_FALSE(RangeSpansAllRows(&some));
    EXPECT_FALSE(RangeSpansAllColumns(&some));
}

TEST(CellTextTest, SheetNameValidate) {
    const std::pair<const char16_t*, QelError> cases[] = {
        {u"Sheet1", kQelOk},
        {u"It's", kQelOk},
        {u"", sheetErrEmptySheetName},
        {u"0123456789012345678901234567890", kQelOk},
        {u"01234567890123456789012345678901", sheetErrSheetNameTooLong},
        {u"a/b", sheetErrBadSheetName},
        {u"'x", sheetErrBadSheetName},
        {u"x'", sheetErrBadSheetName},
        {u"a[1]", sheetErrBadSheetName},
        {u"what?", sheetErrBadSheetName},
    };
    for (auto& [name, code] : cases) {
        uint32_t used = 99;
        EXPECT_EQ(SheetNameValidate(name, -1, &used), code) << Narrow(name);
        EXPECT_EQ(used, std::u16string(name).size());
    }
    uint32_t used = 0;
    EXPECT_EQ(SheetNameValidate(u"ab/c", 2, &used), kQelOk);
    EXPECT_EQ(used, 2u);
}

std::string EditText(const CellValue* v, const WCHAR* code, const EngineLocale* locale = nullptr,
                     uint32_t flags = 0) {
    CellEditRequest r{};
    r.value = v;
    r.formatCode = code;
    r.locale = locale;
    r.flags = flags;
    QelError e = CellValueGetEditText(&r);
    if (e) return "<error>";
    std::string out = r.text ? Narrow(r.text) : "<null>";
    if (r.text) EngineFree(r.text);
    return out;
}

double Reread(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    double x = 0;
    const WCHAR* end = nullptr;
    EXPECT_EQ(WStrToDouble(wide.c_str(), &end, &x, false), kQelOk) << text;
    EXPECT_EQ(end, wide.c_str() + wide.size()) << text;
    return x;
}

TEST(CellTextTest, EditTextsOfNumbersReadBackExactly) {
    const std::pair<double, const char*> cases[] = {
        {1234.5678, "1234.5678"}, {123456789012.0, "123456789012"}, {0.1 + 0.2, "0.30000000000000004"},
        {-1, "-1"}, {1e-7, "1e-07"}, {1e20, "1e+20"}, {0, "0"}, {2.0 / 3, "0.6666666666666666"},
        {1.7976931348623157e308, "1.7976931348623157e+308"}, {5e-324, "5e-324"},
        // Plain digits where a spreadsheet shows them, not the shorter exponent form.
        {1000000, "1000000"}, {-2500000, "-2500000"}, {1e14, "100000000000000"}, {1e15, "1e+15"},
        {0.00001, "0.00001"}, {0.000001, "1e-06"},
    };
    for (auto& [x, text] : cases) {
        CellValue v{};
        CellValueSetNumber(&v, x);
        std::string edit = EditText(&v, nullptr);
        EXPECT_EQ(edit, text);
        EXPECT_EQ(Reread(edit), x) << edit;
    }
    CellValue i{};
    CellValueSetInt(&i, -2147483647 - 1);
    EXPECT_EQ(EditText(&i, u"General"), "-2147483648");
}

TEST(CellTextTest, EditTextsByFormatKind) {
    CellValue v{};
    CellValueSetNumber(&v, 0.5);
    EXPECT_EQ(EditText(&v, u"0%"), "50%");
    CellValueSetNumber(&v, 0.07);
    EXPECT_EQ(EditText(&v, u"0.00%"), "7%");
    CellValueSetNumber(&v, 0.123456789);
    EXPECT_EQ(EditText(&v, u"0%"), "12.3456789%");
    // A fraction no percentage text holds exactly, and one too large for it, keep their value.
    CellValueSetNumber(&v, 1e-300);
    EXPECT_EQ(EditText(&v, u"0%"), "1e-300");
    CellValueSetNumber(&v, 1e250);
    EXPECT_EQ(EditText(&v, u"0%"), "1e+250");
    CellValueSetNumber(&v, 39448.5);
    EXPECT_EQ(EditText(&v, u"M/D/YYYY"), "1/1/2008 12:00:00 PM");
    CellValueSetNumber(&v, 39448);
    EXPECT_EQ(EditText(&v, u"M/D/YYYY"), "1/1/2008");
    CellValueSetNumber(&v, -1);
    EXPECT_EQ(EditText(&v, u"M/D/YYYY"), "-1");
    CellValueSetNumber(&v, 0.75);
    EXPECT_EQ(EditText(&v, u"h:mm"), "6:00:00 PM");

    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    locale.decimalSeparator = u',';
    locale.thousandsSeparator = u'.';
    locale.dateOrder = kDateOrderDmy;
    locale.hour24 = 1;
    CellValueSetNumber(&v, 1234.5);
    EXPECT_EQ(EditText(&v, nullptr, &locale), "1234,5");
    CellValueSetNumber(&v, 39448.75);
    EXPECT_EQ(EditText(&v, u"M/D/YYYY", &locale), "1/1/2008 18:00:00");
    EngineLocaleFree(&locale);

    CellValue text{};
    CellValueSetString(&text, WStrDup(u"abc"));
    EXPECT_EQ(EditText(&text, nullptr), "abc");
    EXPECT_EQ(EditText(&text, nullptr, nullptr, kEditQuoteText), "'abc");
    CellValueFree(&text);
    CellValue empty{};
    CellValueInitEmpty(&empty);
    EXPECT_EQ(EditText(&empty, nullptr), "<null>");
    CellValue b{};
    CellValueSetBool(&b, 1);
    EXPECT_EQ(EditText(&b, nullptr), "TRUE");
    RangeRef range{};
    CellValue ref{};
    ASSERT_EQ(CellValueSetReference(&ref, &range), kQelOk);
    EXPECT_EQ(EditText(&ref, nullptr), "<error>");
    CellDisplayRequest d{};
    d.value = &ref;
    ASSERT_EQ(CellFormatForDisplay(&d), kQelOk);
    EXPECT_EQ(Narrow(d.text), "#VALUE!");
    EngineFree(d.text);
    CellValueFree(&ref);
}

TEST(CellTextTest, DisplayFitsNumbersButNotText) {
    CellFont font{};
    font.height = 200;
    CellValue v{};
    CellValueSetNumber(&v, 123456789);
    CellDisplayRequest wide{};
    wide.value = &v;
    wide.formatCode = u"0";
    wide.font = &font;
    wide.width = 100000;
    ASSERT_EQ(CellFormatForDisplay(&wide), kQelOk);
    EXPECT_EQ(Narrow(wide.text), "123456789");
    EngineFree(wide.text);
    CellDisplayRequest narrow = wide;
    narrow.width = 400;
    ASSERT_EQ(CellFormatForDisplay(&narrow), kQelOk);
    std::string hashes = Narrow(narrow.text);
    EXPECT_FALSE(hashes.empty());
    EXPECT_EQ(hashes.find_first_not_of('#'), std::string::npos) << hashes;
    EngineFree(narrow.text);
    CellValue text{};
    CellValueSetString(&text, WStrDup(u"a long text that never fits"));
    narrow.value = &text;
    ASSERT_EQ(CellFormatForDisplay(&narrow), kQelOk);
    EXPECT_EQ(Narrow(narrow.text), "a long text that never fits");
    EngineFree(narrow.text);
    CellValueFree(&text);
}

TEST(CellTextTest, NumberReadingIsAsciiFiniteAndLocaleFree) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"1.5", true}, {u"1e308", true}, {u"1e999", false}, {u"-1e999", false}, {u"1e-999", true},
        {u"\uFF11", false}, {u"\u0661", false}, {u"0x10", true}, // reads the 0 and stops at x
    };
    for (auto& [text, number] : cases) {
        double x = -1;
        const WCHAR* end = nullptr;
        QelError e = WStrToDouble(text, &end, &x, false);
        EXPECT_EQ(e == kQelOk, number) << Narrow(text);
        if (number) {
            EXPECT_TRUE(std::isfinite(x));
        }
    }
    double x = 0;
    const WCHAR* end = nullptr;
    ASSERT_EQ(WStrToDouble(u"0x10", &end, &x, false), kQelOk);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(*end, u'x');
    ASSERT_EQ(WStrToDouble(u"1,25", &end, &x, true), kQelOk);
    EXPECT_EQ(x, 1.25);
}

} // namespace

}  // namespace cell_text_test
