// Number formats: a table of (value, code, expected text) cases, dates through formats in both
// date systems, colours and sections, General with width fitting, digit templates, built-in
// and currency tables, and classification of codes.
#include <gtest/gtest.h>

#include <string>

#include "workbook/base/EngineLocale.h"
#include "workbook/engine/FontClass.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/engine/tests/PoolTestSupport.h"

namespace {

// Renders through NumberFormatFormat with the defaults most tests want: no locale and is1904 at 0.
// A caller that passes no color gets the scratch array c instead, so the formatter has somewhere
// to write; a caller that does pass one reads the four bytes back itself.
std::u16string Format(double v, const char16_t* code, const EngineLocale* locale = nullptr, int is1904 = 0,
                      uint8_t* color = nullptr) {
    WCHAR out[kNumberFormatOutChars];
    uint8_t c[4] = {9, 9, 9, 9};
    uint32_t n = NumberFormatFormat(v, is1904, locale, code, out, color ? color : c);
    // The string built from out alone stops at the first null character, so this holds the
    // returned length to the position of the terminator. Each test that goes through Format checks
    // that as well as its own text.
    EXPECT_EQ(n, std::u16string(out).size());
    return std::u16string(out, n);
}

// Cuts each UTF-16 unit to one char, so a code with a euro sign comes out garbled; that is
// acceptable because the result goes only into failure messages. It must not be given a null code,
// so callers with a null row substitute a word or an empty text first.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(NumberFormat, Cases) {
    // The text expected for a number too long to show, such as 1e300 under "0". It is declared
    // before the table because the rows keep its c_str() pointer, which needs the string alive and
    // unchanged while the loop runs.
    const std::u16string hashes(252, u'#');
    struct Case {
        double value;
        const char16_t* code;
        const char16_t* expected;
    } cases[] = {
        {1234.567, u"#,##0.00", u"1,234.57"},
        {-1234.567, u"#,##0.00_);[Red](#,##0.00)", u"(1,234.57)"},
        {-1234.567, u"#,##0.00", u"-1,234.57"},
        {1234.567, u"#,##0.00_);[Red](#,##0.00)", u"1,234.57 "},
        {0.5, u"0%", u"50%"},
        {0.1234, u"0.00%", u"12.34%"},
        {1.25, u"0.0#", u"1.25"},
        {1.5, u"0.0#", u"1.5"},
        {0, u"#.##", u"."},
        {0, u"#", u""},
        {0, u"0", u"0"},
        {7, u"000", u"007"},
        {1234567, u"#,##0", u"1,234,567"},
        {2.5, u"0", u"3"},
        {0.5, u"# ?/?", u" 1/2"},
        {1.25, u"# ?/?", u"1 1/4"},
        {0.3, u"# ?/?", u" 2/7"},
        {1.25, u"?/?", u"5/4"},
        {2.5, u"# ?/4", u"2 2/4"},
        {3, u"# ?/?", u"3    "},
        {12.9, u"# ?/4", u"13    "},   // a fraction that rounds to 1 joins the whole part
        {0.97, u"# ?/?", u"1    "},
        {0.75, u"h A/P", u"6 P"},      // A/P is the 12-hour clock too
        {0.25, u"hh a/p", u"06 a"},
        {12345, u"0.00E+00", u"1.23E+04"},
        {0.000123, u"0.00E+00", u"1.23E-04"},
        {0, u"0.00E+00", u"0.00E+00"},
        {5, u"\"Total: \"0", u"Total: 5"},
        {5, u"0\" units\"", u"5 units"},
        {5, u"[Blue]0", u"5"},
        {5, u"0[Red]", u"5"},
        {5, u"0 [>=100]", u"5 "},
        {-5, u"0;[Red]0", u"5"},
        {-5, u"0;", u""},
        {-5, u"0;@", u"-5"},
        {1234567.891, u"General", u"1234567.891"},
        {1234567.891, nullptr, u"1234567.891"},
        {1e12, u"General", u"1E+12"},
        {1.5e-10, u"General", u"1.5E-10"},
        {0.1 + 0.2, u"General", u"0.3"},
        {-3, u"@", u"-3"},
        {4.5, u"0.0 \"kg\"", u"4.5 kg"},
        {1234.5, u"[$\u20ac-407] #,##0.00", u"\u20ac 1,234.50"},
        {1234.5, u"#,##0.00 [$\u20ac-407]", u"1,234.50 \u20ac"},
        {5551234, u"(###) ###-####", u"() 555-1234"},
        {123456789, u"000-00-0000", u"123-45-6789"},
        {12345, u"00000-0000", u"00001-2345"},
        {3, u"0;0;\"zero\";@", u"3"},
        {0, u"0;0;\"zero\";@", u"zero"}, // the third section is zero's
        {1e300, u"0%", hashes.c_str()},
        {1e300, u"0", hashes.c_str()},
        {12.5, u"General\" pt\"", u"12.5 pt"},
    };
    // A fraction picks the nearest one its places allow: 0.3 under "# ?/?" gives 2/7 (0.2857),
    // closer than 1/3. With 12.9 under "# ?/4", 0.9 * 4 = 3.6 rounds to 4 quarters, so the whole
    // part becomes 13 and the fraction's places turn into spaces. Digits fill a template from the
    // right, which leaves the first brackets empty when 5551234 goes into "(###) ###-####".
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value, c.code), c.expected) << c.value << " under " << (c.code ? Narrow(c.code) : "null");
}

// The same day has a serial 1462 lower in the 1904 system, so 39448 and 39448 - 1462 both show
// 1/1/2008, and the last day, 9999-12-31, is 2958465 in one and 2957003 in the other. The 1900
// system counts a 29 February 1900 that the calendar never had: 59 is 28 February, 60 is that day
// and 61 is 1 March.
TEST(NumberFormat, DatesInBothSystems) {
    // Expected for serials outside the calendar: below zero, or one past the last day of year
    // 9999.
    const std::u16string hashes(252, u'#');
    struct Case {
        double value;
        int is1904;
        const char16_t* code;
        const char16_t* expected;
    } cases[] = {
        {39448, 0, u"M/D/YYYY", u"1/1/2008"},
        {39448, 0, u"D-MMM-YY", u"1-Jan-08"},
        {39448 - 1462, 1, u"M/D/YYYY", u"1/1/2008"},
        {0.75, 0, u"h:mm AM/PM", u"6:00 PM"},
        {0.25, 0, u"h:mm AM/PM", u"6:00 AM"},
        {0.75, 0, u"h:mm:ss", u"18:00:00"},
        {1.5, 0, u"[h]:mm:ss", u"36:00:00"},
        {60, 0, u"D-MMM-YYYY", u"29-Feb-1900"},
        {59, 0, u"D-MMM-YYYY", u"28-Feb-1900"},
        {61, 0, u"D-MMM-YYYY", u"1-Mar-1900"},
        {0, 0, u"M/D/YYYY", u"1/0/1900"},
        {0, 1, u"M/D/YYYY", u"1/1/1904"},
        {-1, 0, u"M/D/YYYY", hashes.c_str()},
        {2958466, 0, u"M/D/YYYY", hashes.c_str()},
        {2958465, 0, u"YYYY-MM-DD", u"9999-12-31"},
        {2957003, 1, u"YYYY-MM-DD", u"9999-12-31"},
        {39448, 0, u"dddd, mmmm d", u"Tuesday, January 1"},
        {39448, 0, u"ddd mmm", u"Tue Jan"},
        {39448, 0, u"mmmmm", u"J"},
        {39448.5, 0, u"M/D/YYYY h:mm", u"1/1/2008 12:00"},
        {0.0006944444, 0, u"mm:ss", u"01:00"},
        {0.5 + 1.0 / 86400, 0, u"h:mm:ss A/P", u"12:00:01 P"},
        {0.99999999, 0, u"h:mm", u"0:00"},
        {39448, 0, u"yyy", u"08y"},
        {3.25, 0, u"[mm]", u"4680"},
        {3.25, 0, u"[h]:mm", u"78:00"},
        {0.5, 0, u"[s]", u"43200"},
        {1.0 / 86400 * 3.4, 0, u"mm:ss.00", u"00:03.40"},
        {(96455 * 3600 + 3599.999) / 86400, 0, u"[h]:mm:ss.000", u"96455:59:59.999"}, // never a second up
        {(96455 * 3600 + 3599.9996) / 86400, 0, u"[h]:mm:ss.000", u"96456:00:00.000"},
        {0.5 + 59.96 / 86400, 0, u"hh:mm:ss.0", u"12:01:00.0"},
    };
    // Times round at the precision the code shows, and the carry must run through every larger
    // unit. 3599.9996 seconds with three decimals becomes 3600.000, so hour 96455 turns into
    // 96456:00:00.000, while 3599.999 stays at 59:59.999. Without brackets the clock wraps, so
    // 0.99999999 shows 0:00; a bracketed unit counts the whole span, so 3.25 days under "[mm]" is
    // 3.25 * 1440 = 4680 minutes.
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value, c.code, nullptr, c.is1904), c.expected) << c.value << " " << Narrow(c.code);
}

TEST(NumberFormat, LocaleSeparatorsAndNames) {
    // Fields not set below stay zero or null. Just the first month name is filled in, which is
    // enough because the dates used here fall in January.
    EngineLocale de{};
    de.decimalSeparator = u',';
    de.thousandsSeparator = u'.';
    de.dateSeparator = u'.';
    de.timeSeparator = u':';
    de.dateOrder = kDateOrderDmy;
    // The field is a pointer to writable text, hence the cast; the literal behind it must never be
    // written or freed through the locale.
    de.monthNames[0] = const_cast<WCHAR*>(u"Januar");
    EXPECT_EQ(Format(1234.5, u"#,##0.00", &de), u"1.234,50");
    EXPECT_EQ(Format(-1234.5, u"#,##0.00;-#,##0.00", &de), u"-1.234,50");
    // The slash in a code stands for the locale's date separator, just as the comma and the point
    // in a code stand for its thousands and decimal separators. Codes themselves are written the
    // same way whatever the locale.
    EXPECT_EQ(Format(39448, u"D/M/YYYY", &de), u"1.1.2008");
    EXPECT_EQ(Format(39448, u"mmmm", &de), u"Januar");
    EXPECT_EQ(Format(1.5, u"General", &de), u"1,5");
    EXPECT_EQ(Format(12345, u"0.00E+00", &de), u"1,23E+04");
    EXPECT_EQ(Format(1234.5, u"#,##0.00", nullptr), u"1,234.50");
    // A locale that names the same character for both separators would make numbers ambiguous. The
    // decimal comma is kept and the thousands separator becomes a point, so 1234.5 reads 1.234,50
    // and not 1,234,50.
    EngineLocale same{};
    same.decimalSeparator = u',';
    same.thousandsSeparator = u',';
    EXPECT_EQ(Format(1234.5, u"#,##0.00", &same), u"1.234,50");
}

TEST(NumberFormat, ColoursAndSections) {
    // Nine is neither 0 nor 255, so a byte the formatter fails to write shows up. Byte 0 tells
    // whether the section named a colour, and bytes 1 to 3 are red, green and blue.
    uint8_t color[4] = {9, 9, 9, 9};
    EXPECT_EQ(Format(-1234.567, u"#,##0.00_);[Red](#,##0.00)", nullptr, 0, color), u"(1,234.57)");
    EXPECT_EQ(color[0], 255);
    EXPECT_EQ(color[1], 255);
    EXPECT_EQ(color[2], 0);
    EXPECT_EQ(color[3], 0);
    EXPECT_EQ(Format(5, u"[Green]0;[Red]-0", nullptr, 0, color), u"5");
    EXPECT_EQ(color[2], 255);
    EXPECT_EQ(Format(5, u"[Purple]0", nullptr, 0, color), u"5") << "an unknown colour is no error";
    // The array still holds 255 here from the [Green] call, so a zero proves that the formatter
    // clears the flag itself when the colour name is unknown.
    EXPECT_EQ(color[0], 0);
    NumberFormatSection s[2];
    // The colour and the condition are taken out of the stored text, so the first section's text
    // is just "0.00", while quoted literals stay in with their quotes. The code has four sections
    // and s holds two, so the first two are what can be looked at.
    ASSERT_EQ(NumberFormatParseSections(u"[Red][<100]0.00;[Blue]\"neg\"0;0;@", s), kQelOk);
    EXPECT_EQ(std::u16string(s[0].text), u"0.00");
    EXPECT_TRUE(s[0].hasColor);
    EXPECT_EQ(std::u16string(s[1].text), u"\"neg\"0");
    EXPECT_EQ(s[1].color[3], 255);
    // Each successful parse is paired with a free before s is parsed into again; leaving one out
    // would lose what the earlier parse had attached to the sections.
    NumberFormatFreeSections(s);
    // A bracketed hour marks the section as elapsed time and AM/PM marks the 12-hour clock; both
    // may be set together. A code with a single section must leave the second marked as not
    // present.
    ASSERT_EQ(NumberFormatParseSections(u"[h]:mm AM/PM", s), kQelOk);
    EXPECT_TRUE(s[0].elapsed);
    EXPECT_TRUE(s[0].amPm);
    EXPECT_TRUE(s[0].dateTime);
    EXPECT_FALSE(s[1].present);
    NumberFormatFreeSections(s);
    // The literal is split because two question marks followed by a slash form a trigraph, which
    // compilers that honour trigraphs turn into a backslash. Joined, the code could lose its
    // fraction slash.
    ASSERT_EQ(NumberFormatParseSections(u"# ?" u"?/16", s), kQelOk);
    EXPECT_TRUE(s[0].fraction);
    NumberFormatFreeSections(s);
}

// Checks that General gives up digits to fit a column. The width is measured from a real text, not
// written as a number, so the test follows the font tables.
TEST(NumberFormat, GeneralFitsTheWidth) {
    WCHAR out[kNumberFormatOutChars];
    uint8_t color[4];
    CellFont arial{};
    arial.faceName = u"Arial";
    arial.height = 200;
    // "0.333333333" is 11 characters; at a narrow column the precision drops until it fits.
    uint32_t wide = NumberFormatFormatForWidth(1.0 / 3, 0, 100000, &arial, nullptr, nullptr, out, color);
    EXPECT_EQ(std::u16string(out, wide), u"0.333333333");
    // The width "0.3333" takes up at the font's height; the 200 here has to match arial.height
    // above. The cast drops any part of a unit, and the text must still fit the shortened width.
    int32_t width = int32_t(FontClassTextWidth(4, u"0.3333", 6) * 200 / 2048);
    uint32_t n = NumberFormatFormatForWidth(1.0 / 3, 0, width, &arial, nullptr, nullptr, out, color);
    EXPECT_EQ(std::u16string(out, n), u"0.3333");
    // Twelve digits cannot fit in room for six characters, so General changes to scientific form
    // and drops decimals as well: "1.2E+11" would be seven characters, "1E+11" is five.
    n = NumberFormatFormatForWidth(123456789012.0, 0, width, &arial, nullptr, u"General", out, color);
    EXPECT_EQ(std::u16string(out, n), u"1E+11");
    // With a width of zero and no font there is nothing to fit to, and the number shows as plain
    // General.
    n = NumberFormatFormatForWidth(1234.5678, 0, 0, nullptr, nullptr, u"General", out, color);
    EXPECT_EQ(std::u16string(out, n), u"1234.5678");
}

TEST(NumberFormat, FractionApproximation) {
    struct Case {
        double value;
        // The bound is the largest denominator allowed, and num and den are the fraction expected
        // within it.
        int64_t bound, num, den;
    } cases[] = {{0.25, 9, 1, 4}, {0.3, 9, 2, 7}, {0.333333, 99, 1, 3}, {3.14159265, 999, 355, 113}, {-0.5, 9, -1, 2}};
    // The nearest fraction wins, not the first good one. For 0.3 with a bound of 9, 3/10 is out of
    // reach and 2/7 is off by 0.0143 against 0.0333 for 1/3. A negative value carries its sign in
    // the numerator, so -0.5 gives -1 over 2 and the denominator stays positive.
    for (const Case& c : cases) {
        int64_t n = 0, d = 0;
        NumberFormatApproxFraction(c.value, c.bound, &n, &d);
        EXPECT_EQ(n, c.num) << c.value;
        EXPECT_EQ(d, c.den) << c.value;
    }
}

TEST(NumberFormat, BuiltinsAndCurrencies) {
    EngineLocale dmy{};
    dmy.dateOrder = kDateOrderDmy;
    EngineLocale ymd{};
    ymd.dateOrder = kDateOrderYmd;
    // Built-in dates follow the locale's date order, so the same index gives different codes. A
    // file that stores just the index therefore shows dates in the reader's order; with no locale
    // the order is month, day, year.
    EXPECT_EQ(std::u16string(NumberFormatGetBuiltinCode(14, &dmy)), u"D/M/YYYY");
    EXPECT_EQ(std::u16string(NumberFormatGetBuiltinCode(22, &ymd)), u"YYYY/M/D h:mm");
    EXPECT_EQ(std::u16string(NumberFormatGetBuiltinCode(14, nullptr)), u"M/D/YYYY");
    // Index 23 lies below others that do have codes, so the table has gaps and a caller must check
    // for null at every index, not only past the end.
    EXPECT_EQ(NumberFormatGetBuiltinCode(23, nullptr), nullptr);
    EXPECT_EQ(NumberFormatGetBuiltinCode(50, nullptr), nullptr);
    EXPECT_EQ(std::u16string(NumberFormatGetBuiltinCode(49, nullptr)), u"@");
    int present = 0;
    for (int i = 0; i < kNumberFormatBuiltinCount; ++i) present += NumberFormatGetBuiltinCode(i, nullptr) != nullptr;
    // Pins the total so that a code lost from the table, or one put into a gap, is noticed.
    EXPECT_EQ(present, 36);
    // Starts at a value no entry checked here uses, so the zero expected for entry 0 must have
    // been written by the call.
    uint32_t flags = 99;
    EXPECT_EQ(std::u16string(NumberFormatCurrencyEntry(0, &flags)), u"$");
    EXPECT_EQ(flags, 0u);
    // Entries 24 and 25 are both euros and differ in the number after the dash and in their flags;
    // their order matters because other code refers to a currency by its index.
    EXPECT_EQ(std::u16string(NumberFormatCurrencyEntry(25, &flags)), u"[$\u20ac-1]");
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(std::u16string(NumberFormatCurrencyEntry(24, &flags)), u"[$\u20ac-2]");
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(std::u16string(NumberFormatCurrencyEntry(68, &flags)), u"[$z\u0142-415]");
    // Entry 68 is the last one. An index past it or below zero gives null instead of reading
    // outside the table.
    EXPECT_EQ(NumberFormatCurrencyEntry(69, &flags), nullptr);
    EXPECT_EQ(NumberFormatCurrencyEntry(-1, &flags), nullptr);
    // Every built-in renders without trouble.
    for (int i = 0; i < kNumberFormatBuiltinCount; ++i)
        if (const WCHAR* code = NumberFormatGetBuiltinCode(i, nullptr)) {
            // 1234.5 suits number codes and, taken as a serial, date codes too, so one value
            // serves the whole table. Format also checks the length of each text.
            EXPECT_FALSE(Format(1234.5, code).empty()) << i;
        }
    EXPECT_EQ(Format(-1234.5, NumberFormatGetBuiltinCode(8, nullptr)), u"($1,234.50)");
    EXPECT_EQ(Format(1234.5, NumberFormatGetBuiltinCode(44, nullptr)), u" 1,234.50 ");
}

TEST(NumberFormat, Classify) {
    struct Case {
        const char16_t* code;
        // Decimals count the places in codes of a recognised shape. A code classed as custom
        // reports zero here even when it shows decimals.
        uint32_t category, decimals;
        bool thousands, red, parens;
        // An index into the currency table, or -1 when the code names no currency.
        int currency;
        // The expected date kind for a date code and the expected time kind for all others, as the
        // comparison below selects.
        uint32_t kind;
    } cases[] = {
        {u"#,##0.00_);[Red](#,##0.00)", kFormatNumber, 2, true, true, true, -1, 0},
        {u"\"$\"#,##0.00", kFormatCurrency, 2, true, false, false, 0, 0},
        {u"0.00E+00", kFormatScientific, 2, false, false, false, -1, 0},
        {u"0.E+00", kFormatScientific, 0, false, false, false, -1, 0},
        {u"M/D/YYYY;@", kFormatDate, 0, false, false, false, -1, 3},
        {u"dd/mm/yyyy", kFormatDate, 0, false, false, false, -1, 7},
        {u"[$-409]h:mm AM/PM", kFormatTime, 0, false, false, false, -1, 0},
        {u"[h]:mm:ss", kFormatTime, 0, false, false, false, -1, 7},
        {u"0.0", kFormatNumber, 1, false, false, false, -1, 0},
        {u"$0.00", kFormatCustom, 0, false, false, false, -1, 0},
        {u"0%", kFormatPercent, 0, false, false, false, -1, 0},
        {u"0.000%", kFormatPercent, 3, false, false, false, -1, 0},
        {u"general", kFormatGeneral, 0, false, false, false, -1, 0},
        {u"@", kFormatText, 0, false, false, false, -1, 0},
        {u"0.", kFormatCustom, 0, false, false, false, -1, 0},
        {u"[$\u20ac-407]\\ #,##0.00", kFormatCurrency, 2, true, false, false, 33, 0},
        {u"#,##0.00\\ [$\u20ac-1]", kFormatCurrency, 2, true, false, false, 25, 0},
        {u"#,##0;#,##0;0", kFormatCustom, 0, false, false, false, -1, 0},
        {nullptr, kFormatCustom, 0, false, false, false, -1, 0},
    };
    // A code gets a category only when it has a shape the classifier knows. "0." is custom
    // although "0.E+00" is scientific with no decimals, and "$0.00" is custom while a quoted
    // dollar before "#,##0.00" is currency entry 0. "general" shows that the word is matched
    // without regard to case.
    for (const Case& c : cases) {
        NumberFormatInfo info;
        NumberFormatInfoInit(&info);
        NumberFormatClassify(&info, c.code, nullptr);
        std::string name = c.code ? Narrow(c.code) : "null";
        EXPECT_EQ(info.read.category, c.category) << name;
        EXPECT_EQ(info.read.decimals, c.decimals) << name;
        EXPECT_EQ(bool(info.read.thousands), c.thousands) << name;
        EXPECT_EQ(bool(info.read.red), c.red) << name;
        EXPECT_EQ(bool(info.read.parentheses), c.parens) << name;
        EXPECT_EQ(info.read.currency, c.currency) << name;
        EXPECT_EQ(c.category == kFormatDate ? info.read.dateKind : info.read.timeKind, c.kind) << name;
        // Right after classification the chosen kind equals the one read; they part only when a
        // caller sets another kind.
        EXPECT_TRUE(NumberFormatInfoEqual(&info.read, &info.chosen));
        // This compares pointers, not text: the info hands back the caller's own code, null
        // included. The code passed in must therefore outlive the info.
        EXPECT_EQ(NumberFormatInfoGetCode(&info), c.code);
    }
    // With no locale a plain number reports -1 for currency; with one, the locale's default is
    // filled in, though the category is not a currency.
    EngineLocale l{};
    l.defaultCurrency = 0;
    NumberFormatInfo info;
    NumberFormatClassify(&info, u"0.0", &l);
    EXPECT_EQ(info.read.currency, 0) << "the locale's default currency is preselected";
}

TEST(NumberFormat, RebuildingCodesRoundTrips) {
    // The last three values of each row are the currency index, the date kind and the time kind.
    // Rows without a currency carry -1, since 0 is a real entry.
    NumberFormatKind kinds[] = {
        {kFormatNumber, 2, 1, 1, 1, -1, 0, 0}, {kFormatNumber, 0, 0, 0, 0, -1, 0, 0},
        {kFormatCurrency, 2, 1, 0, 1, 0, 0, 0}, {kFormatCurrency, 1, 1, 0, 0, 25, 0, 0},
        {kFormatCurrency, 0, 1, 1, 0, 24, 0, 0}, {kFormatDate, 0, 0, 0, 0, -1, 3, 0},
        {kFormatTime, 0, 0, 0, 0, -1, 0, 7},   {kFormatPercent, 2, 0, 0, 0, -1, 0, 0},
        {kFormatScientific, 3, 0, 0, 0, -1, 0, 0}, {kFormatText, 0, 0, 0, 0, -1, 0, 0},
    };
    for (const NumberFormatKind& k : kinds) {
        NumberFormatInfo info;
        NumberFormatInfoInit(&info);
        // Starting from General makes each kind in the list differ from the one read, so setting
        // it must build a new code.
        NumberFormatClassify(&info, u"General", nullptr);
        NumberFormatInfoSetKind(&info, &k);
        ASSERT_TRUE(info.isInline);
        // A copy that has to live as long as again does, because classification keeps a pointer to
        // the text it was given.
        std::u16string code = NumberFormatInfoGetCode(&info);
        NumberFormatInfo again;
        NumberFormatClassify(&again, code.c_str(), nullptr);
        // The rebuilt code need not match any particular spelling, but reading it must give back
        // the very kind it was built from.
        EXPECT_TRUE(NumberFormatInfoEqual(&again.read, &k)) << Narrow(code);
    }
    NumberFormatInfo info;
    NumberFormatClassify(&info, u"0.00", nullptr);
    NumberFormatKind k = info.read;
    k.decimals = 3;
    NumberFormatInfoSetKind(&info, &k);
    EXPECT_EQ(std::u16string(NumberFormatInfoGetCode(&info)), u"0.000");
    // The argument points into the same info that is being changed, so the setter has to cope with
    // a source inside its own target. Choosing the kind that was read drops the rebuilt code.
    NumberFormatInfoSetKind(&info, &info.read);
    EXPECT_FALSE(info.isInline) << "back to the classified code";
    NumberFormatKind red{kFormatNumber, 2, 1, 1, 1, -1, 0, 0};
    NumberFormatInfoSetKind(&info, &red);
    // The positive section ends in "_)", which leaves the width of a bracket so that its digits
    // line up with those of the bracketed negative section.
    EXPECT_EQ(std::u16string(NumberFormatInfoGetCode(&info)), u"#,##0.00_);[Red](#,##0.00)");
}

TEST(NumberFormat, CodeKind) {
    struct Case {
        const char16_t* code;
        int kind;
    } cases[] = {{u"M/D/YYYY", 5},  {u"h:mm", 6},        {u"M/D/YYYY h:mm", 7}, {u"mm:ss", 6},
                 {u"0.00%", 8},     {u"#,##0", 0},       {u"[h]", 6},           {u"mmm", 5},
                 {u"AM/PM", 6},     {u"[Red]0", 0},      {nullptr, 0}};
    // The results are 5 for a date, 6 for a time, 7 for both, 8 for a percentage and 0 for the
    // rest. An m next to seconds counts as minutes, so "mm:ss" is 6 while "mmm" alone is 5, and
    // the d inside "[Red]" must not be taken for a day.
    for (const Case& c : cases) EXPECT_EQ(NumberFormatCodeKind(c.code), c.kind) << (c.code ? Narrow(c.code) : "");
}

TEST(NumberFormat, TextAndMemoryFailures) {
    // One unit longer than the size passed below, so the last x is a guard that shows a write past
    // the end.
    WCHAR out[4] = {u'x', u'x', u'x', u'x'};
    uint8_t color[4] = {1, 1, 1, 1};
    // The return value is the full length of the text, 5, and not the three units copied. A cut
    // text gets no terminator, so a caller must compare the result with its buffer size before
    // using out as a string.
    EXPECT_EQ(NumberFormatFormatText(u"hello", 5, out, 3, color), 5u);
    EXPECT_EQ(std::u16string(out, 4), u"helx");
    EXPECT_EQ(color[0], 0);
    // A code that cannot be parsed for want of memory gives an empty text, never a wrong one.
    RunWithFailures([](ScopedFailingPool&) -> QelError {
        WCHAR text[kNumberFormatOutChars];
        uint8_t c[4];
        uint32_t n = NumberFormatFormat(1234.5, 0, nullptr, u"#,##0.00;(#,##0.00)", text, c);
        // The formatter has no error code, so an empty text is the only sign of failure. 1234.5
        // never renders as empty under this code, which makes it right to report zero as a memory
        // error to RunWithFailures.
        if (n == 0) return generalErrMemoryError;
        EXPECT_EQ(std::u16string(text, n), u"1,234.50");
        return kQelOk;
    });
}

// Sections and conditions pick as the workbooks' own program picks them (the results it stored for
// these codes in the corpus's formats.xls): the third section is zero's and a last one holding "@"
// is the text's; a condition's section shows the absolute value when the condition admits only
// negative numbers; a number no section takes shows as General, or as nothing when a text section
// is there to take it.
TEST(NumberFormat, SectionsAndConditions) {
    struct Case {
        double value;
        const char16_t* code;
        const char16_t* expected;
    } cases[] = {
        {-2.5, u"[<0]0.00", u"2.50"},
        {2.5, u"[<1]0.0;0.00", u"2.50"},
        {-2.5, u"[<1]0.0;0.00", u"-2.5"},
        {-2.5, u"[<-1]0.0;0.00", u"2.5"},
        {0, u"[<-1]0.0;0.00", u"0.00"},
        // The second of two sections takes what the first's condition leaves, a negative number
        // without its sign unless the first takes only numbers above a positive bound.
        {-0.5, u"[<-1]0.0;0.00", u"0.50"},
        {-2.5, u"[>0]0.00;0.000", u"2.500"},
        {-2.5, u"[Red][>0]0.00;0.000", u"2.500"},
        {2.5, u"[>0]0.00;0.000", u"2.50"},
        {-2.5, u"[>=0]0.00;0.000", u"2.500"},
        {-2.5, u"[<>-2.5]0.00;0.000", u"2.500"},
        {-2.5, u"[>1]0.00;0.000", u"-2.500"},
        {2.5, u"[>10]0.00;[>10]0.000", u"2.5"},
        {-2.5, u"[>10]0.00;[>10]0.000", u"-2.5"},
        {2.5, u"[>10]0.00;0.000;0.0000", u"2.5000"},
        {0, u"[>10]0.00;0.000;0.0000", u"0.0000"},
        {0, u"0.0;0.00;0.000;@", u"0.000"},
        {-2.5, u"0.00;[>0]0.000", u"-2.5"},
        {-2.5, u"0.00;[>0]0.000;@", u""},
        {0.5, u"[>1]0.00;0.000;@", u"0.500"},
        {-2.5, u"[=-2.5]0.00;0.000", u"2.50"},
        {-2.5, u"[< 0]0.00;0.000", u"2.50"},
        {2.5, u"[< -1e1 ]0.00;0.000", u"2.500"},
        {-2.5, u"[< -1XXX ]0.00;0.000", u"2.50"},
        {-2.5, u"[>=0]0.00;yyyy-mm-dd", u"1900-01-02"},
        {-2.5, u"[>=0]0.00;[h]:mm", u"60:00"},
        {5, u"[Red][>=5]0.0;0", u"5.0"},
        {0, u"0;-0;;@", u""},
        {-4, u"0;-0;;@", u"-4"},
        {12, u"@xxx", u"12"},
    };
    // With three number sections the middle one is for negatives, so 2.5 under
    // "[>10]0.00;0.000;0.0000" falls to the last and shows 2.5000. A last section with "@" does
    // not count as one of them, so 0.5 under "[>1]0.00;0.000;@" takes the second. Dropping the
    // sign happens before a date is made: -2.5 under "[h]:mm" shows 60:00. Text after a
    // condition's number is ignored, so "-1XXX" reads as -1.
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value, c.code), c.expected) << c.value << " under " << Narrow(c.code);
    // Codes the workbooks' own program refuses.
    for (const char16_t* code : {u"[ <0]0.00;0.000", u"[>0]0.0000;0.00;[>0]0.000;@", u"0.00_", u"0;0;0;0;0"})
        EXPECT_FALSE(NumberFormatIsValid(reinterpret_cast<const WCHAR*>(code))) << Narrow(code);
    // Near neighbours of the refused codes: an underscore is accepted when something follows it,
    // even the semicolon, and four sections are accepted where five are not.
    for (const char16_t* code : {u"[<1]0.0;0.00", u"0.00_;0.000", u"0;-0;;@", u"0 [>=100]"})
        EXPECT_TRUE(NumberFormatIsValid(reinterpret_cast<const WCHAR*>(code))) << Narrow(code);
}
