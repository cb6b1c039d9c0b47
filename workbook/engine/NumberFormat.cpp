// Number formats: built-in codes, currency codes, section parsing and rendering, the General
// form with width fitting, and the digit templates of telephone and identity numbers.
#include "workbook/engine/NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workbook/base/DateSerial.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/NumberRounding.h"
#include "workbook/base/WStr.h"

namespace {

const WCHAR* const kBuiltin[kNumberFormatBuiltinCount] = {
    u"General", u"0", u"0.00", u"#,##0", u"#,##0.00", u"\"$\"#,##0_);(\"$\"#,##0)",
    u"\"$\"#,##0_);[Red](\"$\"#,##0)", u"\"$\"#,##0.00_);(\"$\"#,##0.00)",
    u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", u"0%", u"0.00%", u"0.00E+00", u"# ?/?", u"# ?", u"M/D/YYYY",
    u"D-MMM-YY", u"D-MMM", u"MMM-YY", u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss", u"M/D/YYYY h:mm",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, u"#,##0_);(#,##0)", u"#,##0_);[Red](#,##0)", u"#,##0.00_);(#,##0.00)",
    u"#,##0.00_);[Red](#,##0.00)", u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",
    u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
    u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)",
    u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)", u"mm:ss", u"[h]:mm:ss", u"mm:ss.0", u"##0.0E+0", u"@"};

const WCHAR* const kCurrency[kNumberFormatCurrencyCount] = {
    u"$", u"[$$-1004]", u"[$$-C09]", u"[$$-1009]", u"[$$-2409]", u"[$$-1409]", u"[$$-409]", u"[$$-C0C]",
    u"[$$-83E]", u"[$$-2C0A]", u"[$$-340A]", u"[$$-240A]", u"[$$-300A]", u"[$$-440A]", u"[$$-80A]",
    u"[$$-500A]", u"[$\u00a3-809]", u"[$\u00a3-452]", u"[$\u00a5-411]", u"[$\u20ac-42D]", u"[$\u20ac-403]",
    u"[$\u20ac-813]", u"[$\u20ac-413]", u"[$\u20ac-1809]", u"[$\u20ac-2]", u"[$\u20ac-1]", u"[$\u20ac-40B]",
    u"[$\u20ac-80C]", u"[$\u20ac-40C]", u"[$\u20ac-140C]", u"[$\u20ac-180C]", u"[$\u20ac-456]",
    u"[$\u20ac-C07]", u"[$\u20ac-407]", u"[$\u20ac-1007]", u"[$\u20ac-408]", u"[$\u20ac-410]",
    u"[$\u20ac-816]", u"[$\u20ac-243B]", u"[$\u20ac-C3B]", u"[$\u20ac-203B]", u"[$\u20ac-C0A]",
    u"[$\u20ac-40A]", u"[$\u20ac-81D]", u"[$CHF-1407]", u"[$Ft-40E]", u"[$HK$-C04]", u"[$kr-406]",
    u"[$kr-425]", u"[$kr-438]", u"[$kr-414]", u"[$kr-814]", u"[$kr-41D]", u"[$kr.-40F]", u"[$Lm-43A]",
    u"[$Ls-426]", u"[$Lt-427]", u"[$NT$-404]", u"[$P-1404]", u"[$Php-3409]", u"[$R-1C09]", u"[$R-43E]",
    u"[$R$ -416]", u"[$SFr.-100C]", u"[$SFr.-807]", u"[$SFr.-810]", u"[$SIT-424]", u"[$TL-41F]",
    u"[$z\u0142-415]"};

uint32_t CurrencyFlags(int i) {
    static const int after[] = {7,  19, 20, 21, 25, 26, 27, 28, 29, 30, 33, 34, 35, 37, 38, 39,
                                40, 41, 42, 43, 45, 48, 52, 53, 56, 66, 67, 68};
    static const int spaced[] = {9, 10, 11, 12, 15, 22, 24, 31, 32, 36, 44, 47, 49, 50, 51, 55, 60, 63, 64, 65};
    for (int a : after)
        if (a == i) return 3;
    for (int s : spaced)
        if (s == i) return 2;
    return 0;
}

struct ColorName {
    const char16_t* name;
    uint8_t r, g, b;
};
const ColorName kColors[] = {{u"Black", 0, 0, 0},       {u"Blue", 0, 0, 255},    {u"Cyan", 0, 255, 255},
                             {u"Green", 0, 255, 0},     {u"Magenta", 255, 0, 255}, {u"Red", 255, 0, 0},
                             {u"White", 255, 255, 255}, {u"Yellow", 255, 255, 0}};

bool IsAsciiLetterIn(WCHAR c, const char* set) {
    for (; *set; ++set)
        if (c == WCHAR(*set)) return true;
    return false;
}

// "[h]", "[mm]", "[ss]" ...: a run of one of the letters h, m, s in either case.
bool IsElapsedBracket(const WCHAR* content, int32_t n) {
    if (n < 1 || !IsAsciiLetterIn(content[0], "hHmMsS")) return false;
    for (int32_t k = 1; k < n; ++k)
        if (WCharToUpper(content[k]) != WCharToUpper(content[0])) return false;
    return true;
}

bool StartsWith(const WCHAR* s, const char16_t* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}

bool EqualsNoCase(const WCHAR* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b)
        if (WCharToUpper(*a) != WCharToUpper(*b)) return false;
    return *a == 0 && *b == 0;
}

// The text being written: a write that would pass 252 characters turns the whole text into
// 252 "#" characters when it is finished.
struct Out {
    WCHAR* buf;
    uint32_t len = 0;
    bool overflow = false;
    void Put(WCHAR c) {
        if (len >= kNumberFormatHashFill) overflow = true;
        else buf[len++] = c;
    }
    void PutAscii(const char* s) {
        for (; *s; ++s) Put(WCHAR(static_cast<unsigned char>(*s)));
    }
    void PutWide(const WCHAR* s) {
        for (; s && *s; ++s) Put(*s);
    }
    uint32_t Finish() {
        if (overflow) {
            for (uint32_t i = 0; i < kNumberFormatHashFill; ++i) buf[i] = u'#';
            len = kNumberFormatHashFill;
        }
        buf[len] = 0;
        return len;
    }
};

} // namespace

const WCHAR* NumberFormatGetBuiltinCode(int index, const EngineLocale* locale) {
    if (index < 0 || index >= kNumberFormatBuiltinCount) return nullptr;
    if (locale && (index == 14 || index == 22)) {
        int order = EngineLocaleDateOrder(locale);
        if (order == kDateOrderDmy) return index == 14 ? u"D/M/YYYY" : u"D/M/YYYY h:mm";
        if (order == kDateOrderYmd) return index == 14 ? u"YYYY/M/D" : u"YYYY/M/D h:mm";
    }
    return kBuiltin[index];
}

const WCHAR* NumberFormatCurrencyEntry(int index, uint32_t* flags) {
    if (index < 0 || index >= kNumberFormatCurrencyCount) return nullptr;
    if (flags) *flags = CurrencyFlags(index);
    return kCurrency[index];
}

void NumberFormatFreeSections(NumberFormatSection sections[2]) {
    for (int i = 0; i < 2; ++i) {
        if (sections[i].text) EngineFree(sections[i].text);
        sections[i].text = nullptr;
    }
}

QelError NumberFormatParseSections(const WCHAR* code, NumberFormatSection sections[2]) {
    memset(sections, 0, 2 * sizeof(NumberFormatSection));
    if (!code) return kQelOk;
    int s = 0;
    int32_t start = -1;
    auto endSection = [&](int32_t end) -> bool {
        NumberFormatSection& sec = sections[s];
        sec.present = 1;
        sec.text = start < 0 ? WStrDup(u"") : WStrDupN(code + start, uint32_t(end - start));
        return sec.text != nullptr;
    };
    int32_t i = 0;
    for (; code[i]; ++i) {
        NumberFormatSection& sec = sections[s];
        WCHAR c = code[i];
        if (c == u';') {
            if (!endSection(i)) {
                NumberFormatFreeSections(sections);
                return generalErrMemoryError;
            }
            start = -1;
            if (++s == 2) return kQelOk;
            continue;
        }
        if (c == u'[') {
            int32_t j = i + 1;
            while (code[j] && code[j] != u']') {
                if (code[j] == u'\\' && code[j + 1]) ++j;
                ++j;
            }
            const WCHAR* content = code + i + 1;
            int32_t n = j - i - 1;
            bool keep = true;
            if (n > 0 && (content[0] == u'<' || content[0] == u'>' || content[0] == u'=')) {
                keep = false; // a condition
            } else if (IsElapsedBracket(content, n)) {
                sec.elapsed = 1;
            } else if (n > 0 && content[0] == u'$') {
                // a currency or locale bracket stays
            } else if (!sec.hasColor) {
                for (const ColorName& cn : kColors)
                    if (int32_t(WStrLen(cn.name)) == n && WStrCompareN(content, cn.name, uint32_t(n)) == 0) {
                        sec.hasColor = 1;
                        sec.color[0] = 255;
                        sec.color[1] = cn.r;
                        sec.color[2] = cn.g;
                        sec.color[3] = cn.b;
                        keep = false;
                        break;
                    }
            }
            if (keep && start < 0) start = i;
            i = code[j] ? j : j - 1;
            continue;
        }
        if (start < 0) start = i;
        if (c == u'"' || c == u'\'') {
            int32_t j = i + 1;
            while (code[j] && code[j] != c) {
                if (code[j] == u'\\' && code[j + 1]) ++j;
                ++j;
            }
            i = code[j] ? j : j - 1;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // An escaped character, a space the width of one and a fill character are not code.
            if (code[i + 1]) ++i;
        } else if ((IsAsciiLetterIn(c, "AaPp") && IsAsciiLetterIn(code[i + 1], "mM")) ||
                   (IsAsciiLetterIn(c, "Aa") && code[i + 1] == u'/' && IsAsciiLetterIn(code[i + 2], "Pp"))) {
            // "AM/PM" and the short "A/P" both put the hours on the 12-hour clock.
            sec.amPm = 1;
            sec.dateTime = 1;
        } else if (c == u'G' && StartsWith(code + i, u"General")) {
            i += 6;
        } else if (IsAsciiLetterIn(c, "DdHhMmSsYy")) {
            sec.dateTime = 1;
        } else if (c == u'/' && ((code[i + 1] >= u'0' && code[i + 1] <= u'9') || code[i + 1] == u'?')) {
            sec.fraction = 1;
            ++i;
        }
    }
    if (!endSection(i)) {
        NumberFormatFreeSections(sections);
        return generalErrMemoryError;
    }
    return kQelOk;
}

void NumberFormatApproxFraction(double value, int64_t bound, int64_t* numerator, int64_t* denominator) {
    bool negative = value < 0;
    double x = std::fabs(value);
    int64_t p2 = 0, p1 = 1, q2 = 1, q1 = 0;
    double rest = x;
    for (int step = 0; step < 64; ++step) {
        double a = std::trunc(rest);
        if (a > 2147483647.0) break;
        int64_t ai = int64_t(a);
        int64_t p = ai * p1 + p2, q = ai * q1 + q2;
        if (q > bound || p > 2147483647 || q > 2147483647) break;
        p2 = p1;
        p1 = p;
        q2 = q1;
        q1 = q;
        double frac = rest - a;
        if (frac <= 1e-10) break;
        rest = 1.0 / frac;
    }
    if (q1 == 0) { // not even the first convergent fits: the nearest whole number over 1
        p1 = int64_t(std::floor(x + 0.5));
        q1 = 1;
    }
    *numerator = negative ? -p1 : p1;
    *denominator = q1;
}

namespace {

// "%.*E" of value: the C library's mantissa and exponent.
void FormatE(char* buf, size_t size, double value, int precision, bool upper) {
    snprintf(buf, size, upper ? "%.*E" : "%.*e", precision, value);
}

WCHAR Decimal(const EngineLocale* l) { return l ? EngineLocaleDecimalSeparator(l) : u'.'; }

// Writes ascii with "." shown as the locale's decimal separator.
void PutNumberText(Out& out, const char* text, const EngineLocale* locale) {
    WCHAR dec = Decimal(locale);
    for (const char* p = text; *p; ++p) out.Put(*p == '.' && dec ? dec : WCHAR(*p));
}

// Removes trailing zeros of the mantissa (and then the point), never the first character.
void TrimMantissa(char* text) {
    char* e = strpbrk(text, "Ee");
    if (!e) return;
    char* m = e;
    while (m - 1 > text && m[-1] == '0') --m;
    if (m - 1 > text && m[-1] == '.') --m;
    memmove(m, e, strlen(e) + 1);
}

void GeneralScientific(char* buf, size_t size, double number, int decimals) {
    FormatE(buf, size, number, decimals, true);
    const char* e = strchr(buf, 'E');
    if (e && strlen(e) >= 5 && decimals > 4) FormatE(buf, size, number, 4, true);
}

void TrimFixed(char* text) {
    if (!strchr(text, '.')) return;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '0') text[--n] = 0;
    if (n > 0 && text[n - 1] == '.') text[--n] = 0;
}

void GeneralText(Out& out, double value, const EngineLocale* locale) {
    char buf[400];
    if (value != 0 && (std::fabs(value) < 1e-9 || std::fabs(value) >= 1e11)) {
        GeneralScientific(buf, sizeof buf, value, 5);
    } else {
        snprintf(buf, sizeof buf, "%.*f", 9, value);
        TrimFixed(buf);
    }
    PutNumberText(out, buf, locale);
}

struct SectionRender {
    const NumberFormatSection* sec;
    const EngineLocale* locale;
    double value;  // absolute value (multiplied by 100 after a "%")
    double signedValue;
    int is1904;
    Out& out;
    bool placeholders = false, hourSeen = false, elapsedPending = false, elapsedDone = false;
    bool emitted = false, afterPoint = false, grouping = false;
    int hashAfter = 0, zeroAfter = 0, zqAfter = 0, zqBefore = 0, zeroBefore = 0;
    bool haveDate = false, dateBad = false;
    DateFields date{};
    // With fractions of a second shown ("ss.000") the time is rounded to them, not to whole seconds:
    // the whole seconds, the fraction's digits as one integer, and the serial the fields come from.
    int secondDigits = 0;
    double wholeSeconds = 0, fractionTicks = 0, fieldSerial = 0;

    void SplitSeconds() {
        const double scale = PowerOfTen(secondDigits);
        const double days = std::floor(signedValue);
        const double ticks = RoundHalfAwayFromZero((signedValue - days) * 86400.0 * scale);
        const double seconds = std::floor(ticks / scale);
        fractionTicks = ticks - seconds * scale;
        wholeSeconds = days * 86400 + seconds;
        fieldSerial = days + seconds / 86400.0;
    }

    void EmitDigits();
    void Flush() {
        if (placeholders && !emitted) EmitDigits();
    }
    // The date fields of the value; false (and "#" fill) outside the calendar.
    bool Date() {
        if (!haveDate) {
            haveDate = true;
            dateBad =
                signedValue < 0 || signedValue >= 2958466.0 ||
                DateFieldsFromSerialTime(&date, secondDigits ? fieldSerial : signedValue, is1904) != kQelOk;
        }
        if (dateBad) out.overflow = true;
        return !dateBad;
    }
};

void SectionRender::EmitDigits() {
    emitted = true;
    int d = zeroAfter + hashAfter;
    double v = value;
    if (!sec->fraction) v += 5 * PowerOfTen(-(d + 1));
    if (!std::isfinite(v)) {
        out.overflow = true;
        return;
    }
    double whole = std::floor(v);
    double frac = v - whole;
    WCHAR digits[400];
    int n = 0, intDigits = 0;
    WCHAR sep = locale ? EngineLocaleThousandsSeparator(locale) : u',';
    auto putDigit = [&](WCHAR c) {
        if (grouping && intDigits > 0 && intDigits % 3 == 0 && n < 399) digits[n++] = sep;
        if (n < 399) digits[n++] = c;
        ++intDigits;
    };
    while (whole > 1e16 && n < 300) {
        putDigit(u'0');
        whole = std::floor(whole / 10);
    }
    while (whole >= 1 && n < 300) {
        double q = std::floor(whole / 10);
        int digit = int(whole - q * 10);
        putDigit(WCHAR(u'0' + (digit < 0 ? 0 : digit > 9 ? 9 : digit)));
        whole = q;
    }
    if (n >= 300) {
        out.overflow = true;
        return;
    }
    if (v == 0) putDigit(u'0');
    // "0" positions the number does not reach show zeros and "?" positions spaces, grouped like
    // digits (a separator among spaces is a space too).
    while (intDigits < zeroBefore && n < 399)
        putDigit(u'0');
    while (intDigits < zqBefore && n < 399) {
        if (grouping && intDigits > 0 && intDigits % 3 == 0)
            digits[n++] = u' ';
        if (n < 399)
            digits[n++] = u' ';
        ++intDigits;
    }
    for (int i = n - 1; i >= 0; --i) out.Put(digits[i]);
    if (afterPoint) out.Put(locale ? EngineLocaleDecimalSeparator(locale) : u'.');
    int significant = intDigits;
    WCHAR fracDigits[64];
    int fn = 0;
    for (int i = 0; i < zeroAfter + hashAfter && fn < 64; ++i) {
        frac *= 10;
        int digit = int(std::floor(frac));
        frac -= digit;
        if (digit < 0) digit = 0;
        if (digit > 9) digit = 9;
        // Beyond 16 significant digits a double holds no more: show zeros.
        fracDigits[fn++] = significant >= 16 ? u'0' : WCHAR(u'0' + digit);
        if (significant > 0 || digit != 0) ++significant;
    }
    int keep = fn;
    while (keep > zeroAfter && fracDigits[keep - 1] == u'0') --keep;
    for (int i = 0; i < keep; ++i) out.Put(fracDigits[i]);
    int owed = zqAfter - zeroAfter - (keep - zeroAfter);
    for (int i = 0; i < owed; ++i) out.Put(u' ');
}

int CountRun(const WCHAR* s, int32_t i, const char* letters) {
    int n = 0;
    while (s[i + n] && IsAsciiLetterIn(s[i + n], letters)) ++n;
    return n;
}

void PutInt(Out& out, const char* fmt, int width, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, fmt, width, value);
    out.PutAscii(buf);
}

// Renders one section; returns the index of the section used.
// The fraction of a value under the denominator positions that follow a "/":
// "?" positions approximate, digits give a fixed denominator. Returns the positions.
int FractionOf(const WCHAR* positionsText, double frac, int64_t* num, int64_t* den) {
    int positions = 0;
    int64_t fixedDen = 0;
    const bool questions = positionsText[0] == u'?';
    for (int32_t j = 0; positionsText[j] == u'?' || (positionsText[j] >= u'0' && positionsText[j] <= u'9'); ++j) {
        ++positions;
        if (!questions) fixedDen = fixedDen * 10 + (positionsText[j] - u'0');
        if (fixedDen > 100000000) break;
    }
    if (questions) {
        int q = positions > 9 ? 9 : positions;
        NumberFormatApproxFraction(frac, int64_t(PowerOfTen(q)) - 1, num, den);
    } else {
        *den = fixedDen;
        *num = int64_t(std::floor(frac * double(*den) + 0.5));
    }
    return positions;
}

// A fraction that rounds to a whole one belongs to the whole part: 12.9 under
// "# ?/4" is 13, not 12 4/4. The whole part is written before the fraction, so
// the value is carried before rendering starts.
double CarryWholeFraction(const NumberFormatSection* sec, double value) {
    const WCHAR* t = sec->text;
    if (!sec->fraction || !t) return value;
    for (int32_t i = 0; t[i] && t[i] != u';'; ++i) {
        if (t[i] == u'"') {
            while (t[i + 1] && t[i + 1] != u'"') ++i;
            if (!t[++i]) break;
        } else if (t[i] == u'\\') {
            if (!t[++i]) break;
        } else if (t[i] == u'/' && (t[i + 1] == u'?' || (t[i + 1] >= u'0' && t[i + 1] <= u'9'))) {
            const double whole = std::floor(value);
            int64_t num = 0, den = 0;
            FractionOf(t + i + 1, value - whole, &num, &den);
            return den > 0 && num >= den ? whole + 1 : value;
        }
    }
    return value;
}

// The digits of a fraction of a second the section shows ("ss.00" two), at most three.
int FractionalSecondDigits(const WCHAR* t) {
    for (int32_t i = 0; t[i] && t[i] != u';'; ++i) {
        if (t[i] == u'"') {
            while (t[i + 1] && t[i + 1] != u'"')
                ++i;
            if (!t[++i])
                break;
        } else if (t[i] == u'\\') {
            if (!t[++i])
                break;
        } else if ((t[i] == u's' || t[i] == u'S') && t[i + 1] == u'.') {
            int z = 0;
            while (t[i + 2 + z] == u'0')
                ++z;
            if (z)
                return z > 3 ? 3 : z;
        }
    }
    return 0;
}

int RenderSection(double number, NumberFormatSection sections[2], int is1904, Out& out) {
    const EngineLocale* locale = sections[0].locale;
    if (!sections[0].text || !sections[0].text[0]) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", number);
        out.PutAscii(buf);
        return 0;
    }
    int used = 0;
    const NumberFormatSection* sec = &sections[0];
    double value = number;
    if (number < 0) {
        value = -number;
        if (sections[1].present && !(sections[1].text && WStrCompare(sections[1].text, u"@") == 0)) {
            sec = &sections[1];
            used = 1;
        } else if (!sections[0].dateTime) {
            out.Put(u'-');
        }
    }
    value = CarryWholeFraction(sec, value);
    SectionRender r{sec, locale, value, number, is1904, out};
    r.elapsedPending = sec->elapsed;
    const WCHAR* t = sec->text ? sec->text : u"";
    if (sec->dateTime && (r.secondDigits = FractionalSecondDigits(t)) > 0)
        r.SplitSeconds();
    WCHAR timeSep = locale ? EngineLocaleTimeSeparator(locale) : u':';
    WCHAR dateSep = locale ? EngineLocaleDateSeparator(locale) : u'/';
    for (int32_t i = 0; t[i] && t[i] != u';' && !out.overflow; ++i) {
        WCHAR c = t[i];
        switch (c) {
        case u' ': case u'$': case u'(': case u')': case u'+': case u'-': case u':':
        case u'\u00a3': case u'\u00a5': case u'\u20ac':
            r.Flush();
            out.Put(c);
            continue;
        case u'"':
            r.Flush();
            for (++i; t[i] && t[i] != u'"'; ++i) out.Put(t[i]);
            if (!t[i]) return used;
            continue;
        case u'\\':
            r.Flush();
            if (t[i + 1]) out.Put(t[++i]);
            continue;
        case u'_':
            r.Flush();
            out.Put(u' ');
            if (t[i + 1]) ++i;
            continue;
        case u'*':
            if (t[i + 1]) ++i;
            continue;
        case u'#':
            r.placeholders = true;
            if (r.afterPoint) ++r.hashAfter;
            continue;
        case u'0':
            r.placeholders = true;
            if (r.afterPoint) {
                ++r.zeroAfter;
                ++r.zqAfter;
            } else {
                ++r.zeroBefore;
                ++r.zqBefore;
            }
            continue;
        case u'?':
            r.placeholders = true;
            // After the point a "?" shows its digit like "#"; one that is an insignificant zero
            // becomes a space.
            if (r.afterPoint) {
                ++r.zqAfter;
                ++r.hashAfter;
            } else {
                ++r.zqBefore;
            }
            continue;
        case u'.':
            if (sec->dateTime) {
                // No digits in a date or time: the point is written as it stands ("hh.mm").
                r.Flush();
                out.Put(u'.');
                continue;
            }
            r.placeholders = true;
            r.afterPoint = true;
            continue;
        case u',':
            if (!r.placeholders) {
                out.Put(u',');
            } else {
                // Commas between integer digit positions group; a run of commas after the last
                // digit position before the point (or after the decimals) divides by 1,000 each.
                int run = 1;
                while (t[i + 1] == u',') {
                    ++i;
                    ++run;
                }
                const WCHAR next = t[i + 1];
                if (!r.afterPoint && (next == u'#' || next == u'0' || next == u'?')) {
                    r.grouping = true;
                } else if (!r.emitted) {
                    for (int k = 0; k < run; ++k)
                        r.value /= 1000;
                }
            }
            continue;
        case u'%':
            if (r.emitted) {
                out.Put(u'%');
            } else if (r.value >= 1e250) {
                out.overflow = true;
            } else {
                r.value *= 100;
                if (r.placeholders) r.Flush();
                else r.placeholders = true;
                out.Put(u'%');
            }
            continue;
        case u'/': {
            if (!(r.placeholders && r.zqBefore > r.zeroBefore)) {
                r.Flush();
                out.Put(u'/');
                continue;
            }
            // A fraction: the last thing the section renders.
            double whole = std::floor(r.value);
            int64_t num, den;
            const int positions = FractionOf(t + i + 1, r.value - whole, &num, &den);
            if (!r.emitted) {
                num += int64_t(whole) * den;
                r.emitted = true;
            }
            char buf[64], numText[24], denText[24];
            int denDigits = snprintf(denText, sizeof denText, "%lld", (long long)den);
            int numDigits = snprintf(numText, sizeof numText, "%lld", (long long)num);
            int at = 0;
            auto pad = [&](int count) {
                for (int k = 0; k < count && at < 40; ++k) buf[at++] = ' ';
            };
            if (num < 1 || den <= 0 || denDigits > positions) {
                pad(r.zqBefore + positions + 1);
            } else {
                pad(r.zqBefore - numDigits);
                for (int k = 0; k < numDigits && at < 40; ++k) buf[at++] = numText[k];
                buf[at++] = '/';
                for (int k = 0; k < denDigits && at < 40; ++k) buf[at++] = denText[k];
                pad(positions - denDigits);
            }
            buf[at] = 0;
            buf[10] = 0; // the fraction is written with a limit of 10 characters
            out.PutAscii(buf);
            return used;
        }
        case u'E': case u'e': {
            r.emitted = true;
            int precision = r.zeroAfter + r.hashAfter;
            int extra = precision > 14 ? precision - 14 : 0;
            if (precision > 14) precision = 14;
            char buf[64];
            FormatE(buf, sizeof buf, r.value, precision, c == u'E');
            uint32_t at = out.len;
            WCHAR dec = locale ? EngineLocaleDecimalSeparator(locale) : u'.';
            for (const char* p = buf; *p; ++p) {
                if ((*p == 'E' || *p == 'e') && extra)
                    for (int k = 0; k < extra; ++k) out.Put(u'0');
                out.Put(*p == '.' ? dec : WCHAR(*p));
            }
            if (precision == 0 && !out.overflow) {
                uint32_t index = number < 0 ? 2 : 1;
                if (index < out.len && out.buf[index] != dec && at <= index && out.len < kNumberFormatHashFill) {
                    memmove(out.buf + index + 1, out.buf + index, (out.len - index) * sizeof(WCHAR));
                    out.buf[index] = dec;
                    ++out.len;
                }
            }
            return used;
        }
        case u'G':
            if (StartsWith(t + i, u"General")) {
                GeneralText(out, r.value, locale);
                r.emitted = true;
                i += 6;
            }
            continue;
        case u'[':
            if (t[i + 1] == u'$') {
                for (i += 2; t[i] && t[i] != u'-' && t[i] != u']'; ++i) out.Put(t[i]);
                while (t[i] && t[i] != u']') ++i;
                if (!t[i]) return used;
            } else if (IsElapsedBracket(t + i + 1, [&] {
                           int32_t n = 0;
                           while (t[i + 1 + n] && t[i + 1 + n] != u']') ++n;
                           return t[i + 1 + n] ? n : 0;
                       }())) {
                if (r.elapsedDone) r.elapsedPending = true;
            } else {
                // Colours, conditions and unknown brackets further on in a section are passed over
                // whole: read letter by letter they would turn into date or exponent tokens.
                while (t[i + 1] && t[i + 1] != u']') ++i;
                if (t[i + 1]) ++i;
            }
            continue;
        default: break;
        }
        WCHAR up = WCharToUpper(c);
        if (up == u'Y' || up == u'M' || up == u'D' || up == u'H' || up == u'S') {
            if (!r.Date()) break;
            int n = CountRun(t, i, up == u'Y' ? "yY" : up == u'M' ? "mM" : up == u'D' ? "dD" : up == u'H' ? "hH" : "sS");
            bool minute = up == u'M' && (r.hourSeen || (i > 0 && t[i - 1] == u'[') ||
                                         (t[i + n] == u':' && (t[i + n + 1] == u's' || t[i + n + 1] == u'S')));
            bool timeToken = up == u'H' || up == u'S' || minute;
            if (timeToken && r.elapsedPending) {
                // Total hours, minutes or seconds of an elapsed time.
                double hundredths = RoundHalfAwayFromZero((r.signedValue - std::floor(r.signedValue)) * 8640000.0);
                double days = std::floor(r.signedValue);
                double seconds =
                    r.secondDigits ? r.wholeSeconds : days * 86400 + std::floor(hundredths / 100);
                double total = up == u'H' ? std::floor(seconds / 3600) : up == u'M' ? std::floor(seconds / 60) : seconds;
                char buf[40];
                snprintf(buf, sizeof buf, "%.0f", total);
                out.PutAscii(buf);
                r.elapsedPending = false;
                r.elapsedDone = true;
                if (up == u'H') r.hourSeen = true;
                i += n - 1;
                if (t[i + 1] == u']') ++i;
                continue;
            }
            int consumed = n;
            bool dateToken = false;
            if (up == u'Y') {
                dateToken = true;
                if (n >= 4) {
                    PutInt(out, "%0*d", 4, r.date.year + 1900);
                    consumed = 4;
                } else if (n >= 2) {
                    PutInt(out, "%0*d", 2, (r.date.year + 1900) % 100);
                    consumed = 2;
                } else {
                    out.Put(c);
                    consumed = 1;
                }
            } else if (up == u'M' && !minute) {
                dateToken = true;
                if (n == 1) PutInt(out, "%*d", 0, r.date.month + 1);
                else if (n == 2) PutInt(out, "%0*d", 2, r.date.month + 1);
                else out.PutWide(EngineLocaleMonthName(locale, r.date.month, n == 3 ? 1 : n == 5 ? 2 : 0));
            } else if (up == u'M') {
                PutInt(out, "%0*d", n > 9 ? 9 : n, r.date.minute);
            } else if (up == u'D') {
                dateToken = true;
                consumed = n > 4 ? 4 : n;
                if (consumed == 1) PutInt(out, "%*d", 0, r.date.day);
                else if (consumed == 2) PutInt(out, "%0*d", 2, r.date.day);
                else out.PutWide(EngineLocaleWeekdayName(locale, r.date.weekday, consumed == 3));
            } else if (up == u'H') {
                int hour = r.date.hour;
                if (n >= 3 || sec->amPm) hour = (hour + 11) % 12 + 1;
                PutInt(out, "%0*d", n >= 2 ? 2 : 1, hour);
                r.hourSeen = true;
            } else { // seconds
                PutInt(out, "%0*d", n > 9 ? 9 : n, r.date.second);
                if (t[i + n] == u'.') {
                    out.Put(u'.');
                    int z = 0;
                    while (t[i + n + 1 + z] == u'0') ++z;
                    for (int k = 0; k < z; ++k) {
                        int digit = 0;
                        if (k < r.secondDigits)
                            digit = int(std::fmod(
                                std::floor(r.fractionTicks / PowerOfTen(r.secondDigits - 1 - k)), 10.0));
                        out.Put(WCHAR(u'0' + digit));
                    }
                    consumed = n + 1 + z;
                }
            }
            i += consumed - 1;
            if (t[i + 1] == u']') {
                ++i;
            } else if (t[i + 1] == u':' && (up == u'H' || minute)) {
                out.Put(timeSep);
                ++i;
            } else if (t[i + 1] == u'/' && dateToken) {
                out.Put(dateSep);
                ++i;
            }
            continue;
        }
        if (up == u'A' || up == u'P') {
            if (!r.Date()) break;
            bool pm = r.date.hour >= 12;
            bool write = (up == u'A') != pm;
            if (write) out.Put(c);
            if (IsAsciiLetterIn(t[i + 1], "mM")) {
                ++i;
                if (write) out.Put(t[i]);
            }
            if (t[i + 1] == u'/' && IsAsciiLetterIn(t[i + 2], "AaPp")) ++i;
            continue;
        }
        // The punctuation that shows as it stands; other digits, letters and characters are
        // ignored.
        if (c == u'!' || c == u'^' || c == u'&' || c == u'\'' || c == u'~' || c == u'{' || c == u'}' ||
            c == u'<' || c == u'>' || c == u'=' || c == u'|') {
            r.Flush();
            out.Put(c);
        }
    }
    if (!out.overflow) r.Flush();
    return used;
}

bool IsTemplateSection(const WCHAR* t) {
    if (!t || !*t) return false;
    bool literal = false;
    for (; *t; ++t) {
        WCHAR c = *t;
        if (c == u'\\') {
            if (!t[1]) return false;
            ++t;
            literal = true;
        } else if (c == u'#' || c == u'0') {
        } else if (c == u' ' || c == u'$' || c == u'(' || c == u')' || c == u'+' || c == u'-' || c == u'/' ||
                   c == u':') {
            literal = true;
        } else {
            return false;
        }
    }
    return literal;
}

// Telephone, postal and identity numbers: the digits fill the template from its right end.
uint32_t RenderTemplate(double number, const WCHAR* t, Out& out) {
    double whole = std::trunc(number);
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18) {
        out.overflow = true;
        return out.Finish();
    }
    int64_t v = int64_t(whole);
    char digits[32];
    int nd = snprintf(digits, sizeof digits, "%lld", (long long)(v < 0 ? -v : v));
    if (v == 0) nd = 0; // no digit: "#" writes nothing and "0" writes "0"
    if (v < 0) out.Put(u'-');
    uint32_t len = WStrLen(t);
    int leftmost = -1;
    for (uint32_t i = 0; i < len; ++i) {
        if (t[i] == u'\\') {
            ++i;
            continue;
        }
        if (t[i] == u'#' || t[i] == u'0') {
            leftmost = int(i);
            break;
        }
    }
    WCHAR tmp[kNumberFormatOutChars];
    int pos = int(kNumberFormatOutChars) - 1;
    int remaining = nd;
    for (int i = int(len) - 1; i >= 0 && pos > 0; --i) {
        WCHAR c = t[i];
        bool escaped = i > 0 && t[i - 1] == u'\\';
        if (escaped) {
            tmp[--pos] = c;
            --i;
            continue;
        }
        if (c == u'#' || c == u'0') {
            if (i == leftmost) {
                if (remaining == 0 && c == u'0') tmp[--pos] = u'0';
                while (remaining > 0 && pos > 0) tmp[--pos] = WCHAR(digits[--remaining]);
            } else if (remaining > 0) {
                tmp[--pos] = WCHAR(digits[--remaining]);
            } else if (c == u'0') {
                tmp[--pos] = u'0';
            }
            continue;
        }
        tmp[--pos] = c;
    }
    for (int i = pos; i < int(kNumberFormatOutChars) - 1; ++i) out.Put(tmp[i]);
    return out.Finish();
}

uint32_t GeneralPath(double number, int32_t width, const CellFont* font, const EngineLocale* locale, Out& out,
                     bool fitting) {
    int cls = kSheetFontClassSansSerif;
    FontClassMetrics metrics{2048, 0, 0};
    int64_t size = 10;
    if (width > 0) {
        FontClassify(font, &cls, kSheetFontClassSansSerif);
        cls = FontClassGetMetrics(cls, &metrics);
        if (font) size = font->height;
    }
    WCHAR dec = Decimal(locale);
    auto toWide = [&](const char* s, WCHAR* w) {
        uint32_t n = 0;
        for (; s[n]; ++n) w[n] = s[n] == '.' && dec ? dec : WCHAR(s[n]);
        w[n] = 0;
        return n;
    };
    auto fits = [&](const WCHAR* w, uint32_t n) {
        return int64_t(FontClassTextWidth(cls, w, n)) * size / metrics.unitsPerEm <= width;
    };
    char buf[400];
    WCHAR wide[400];
    uint32_t n = 0;
    bool scientific = number != 0 && (std::fabs(number) < 1e-9 || std::fabs(number) >= 1e11);
    if (!std::isfinite(number)) {
        out.overflow = true;
        return out.Finish();
    }
    if (!scientific) {
        bool accepted = false;
        for (int p = 9; p >= 0 && !accepted; --p) {
            snprintf(buf, sizeof buf, "%.*f", p, number);
            if (p > 0) TrimFixed(buf);
            n = toWide(buf, wide);
            if (width <= 0) {
                accepted = true;
            } else if (fits(wide, n) && ((number > 0 && n <= 11) || (number <= 0 && n <= 12))) {
                accepted = true;
            }
        }
        if (!accepted && number >= 100000) scientific = true;
    }
    if (scientific) {
        int decimals = 5;
        GeneralScientific(buf, sizeof buf, number, decimals);
        if (strlen(strchr(buf, 'E')) >= 5) decimals = 4;
        for (;;) {
            TrimMantissa(buf);
            n = toWide(buf, wide);
            if (!fitting || width <= 0 || fits(wide, n) || decimals == 0) break;
            FormatE(buf, sizeof buf, number, --decimals, true);
        }
    }
    out.PutWide(wide);
    return out.Finish();
}

// ---- Choosing the section ----
// A code holds up to four sections: positive, negative, zero, text. A section may carry a
// condition ("[<0]", "[>=10]"), only the first two; the rules below pick the section of a number
// as the workbooks' own programs do, and say whether it shows the number's absolute value (the
// sections whose condition admits only negative numbers, like the plain second one).

struct FormatCondition {
    uint8_t op = 0; // 0 none, 1 "<", 2 ">", 3 "=", 4 "<=", 5 ">=", 6 "<>"
    double value = 0;
};

struct SectionSpan {
    int32_t start = 0, end = 0; // the section's characters, its brackets included
    FormatCondition condition;
    bool hasAt = false;   // holds "@" outside quotes: the text section of a shorter code
    bool blank = false;   // nothing but colour and condition brackets
};

struct SectionSplit {
    SectionSpan spans[4];
    int count = 0;
    bool valid = true;
};

bool IsBlank(WCHAR c) { return c == u' '; }

// A condition bracket's content ("<0", "<= -1e1 "): the operator right after the bracket, then the
// number (spaces allowed before it); what follows the number up to the bracket's end is passed
// over, as the workbooks' own programs read it. False when there is no number.
bool ParseCondition(const WCHAR* s, int32_t n, FormatCondition* out) {
    int32_t i = 0;
    if (n >= 2 && s[0] == u'<' && s[1] == u'=') out->op = 4, i = 2;
    else if (n >= 2 && s[0] == u'>' && s[1] == u'=') out->op = 5, i = 2;
    else if (n >= 2 && s[0] == u'<' && s[1] == u'>') out->op = 6, i = 2;
    else if (n >= 1 && s[0] == u'<') out->op = 1, i = 1;
    else if (n >= 1 && s[0] == u'>') out->op = 2, i = 1;
    else if (n >= 1 && s[0] == u'=') out->op = 3, i = 1;
    else return false;
    while (i < n && IsBlank(s[i])) ++i;
    char number[64];
    int32_t k = 0;
    for (; i < n && k < 63 && s[i] < 0x80; ++i) number[k++] = char(s[i]);
    number[k] = 0;
    char* end = nullptr;
    out->value = strtod(number, &end);
    return end != number && std::isfinite(out->value);
}

bool ConditionHolds(const FormatCondition& c, double x) {
    switch (c.op) {
    case 1: return x < c.value;
    case 2: return x > c.value;
    case 3: return x == c.value;
    case 4: return x <= c.value;
    case 5: return x >= c.value;
    case 6: return x != c.value;
    default: return true;
    }
}

// Whether every number a condition admits is negative: its section shows the absolute value.
bool ConditionIsNegative(const FormatCondition& c) {
    return (c.op == 1 && c.value <= 0) || ((c.op == 4 || c.op == 3) && c.value < 0);
}

// The sections of a code, with their conditions. Not valid: a condition that is not well formed
// (or stands in the third or fourth section), more than four sections, or a code that ends in an
// escape ("\", "_" or "*" with nothing to take).
SectionSplit SplitSections(const WCHAR* code) {
    SectionSplit split;
    SectionSpan* span = &split.spans[0];
    split.count = 1;
    bool leading = true; // still in the section's leading brackets
    for (int32_t i = 0;; ++i) {
        const WCHAR c = code[i];
        if (c == 0 || c == u';') {
            span->end = i;
            if (leading) span->blank = true;
            if (c == 0) break;
            if (split.count == 4) {
                split.valid = false;
                break;
            }
            span = &split.spans[split.count++];
            span->start = i + 1;
            leading = true;
            continue;
        }
        if (c == u'[') {
            int32_t j = i + 1;
            while (code[j] && code[j] != u']') ++j;
            if (!code[j]) {
                split.valid = false;
                break;
            }
            const WCHAR* content = code + i + 1;
            const int32_t n = j - i - 1;
            int32_t k = 0;
            while (k < n && IsBlank(content[k])) ++k;
            // Only a leading bracket is a condition; one further on is passed over like any other.
            const bool looksLikeCondition =
                leading && k < n && (content[k] == u'<' || content[k] == u'>' || content[k] == u'=');
            if (looksLikeCondition) {
                FormatCondition condition;
                if (k > 0 || !ParseCondition(content, n, &condition) || split.count > 2) {
                    split.valid = false;
                    break;
                }
                span->condition = condition;
            } else if (!(n > 0 && content[0] != u'$' && !IsElapsedBracket(content, n))) {
                leading = false; // a currency or an elapsed-time bracket is content
            }
            i = j;
            continue;
        }
        leading = false;
        if (c == u'"') {
            int32_t j = i + 1;
            while (code[j] && code[j] != u'"') ++j;
            i = code[j] ? j : j - 1; // an open quotation runs to the end, as the renderer reads it
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            if (!code[i + 1]) {
                split.valid = false;
                break;
            }
            ++i;
        } else if (c == u'@') {
            span->hasAt = true;
        }
    }
    return split;
}

// The section a number takes (-1: none does, and the number shows as General); *absolute when the
// section shows the absolute value. A last section holding "@" (the fourth, or the last of a
// shorter code) is the text section: the number sections are those before it, and a number none
// of them takes goes to it (where it shows nothing).
int PickSection(const SectionSplit& split, double x, bool* absolute) {
    *absolute = false;
    const int count = split.count;
    const int numbers = count == 4 ? 3 : count >= 2 && split.spans[count - 1].hasAt ? count - 1 : count;
    const int last = numbers < count ? count - 1 : -1;
    // The text section shows a number as nothing, without its sign.
    auto fallback = [&]() {
        *absolute = last >= 0;
        return last;
    };
    const FormatCondition& c1 = split.spans[0].condition;
    const FormatCondition none;
    const FormatCondition& c2 = numbers >= 2 ? split.spans[1].condition : none;
    auto take = [&](int section, const FormatCondition& condition) {
        *absolute = x < 0 && ConditionIsNegative(condition);
        return section;
    };
    if (!c1.op && !c2.op) {
        if (numbers == 1) return 0;
        if (x > 0 || (x == 0 && numbers == 2)) return 0;
        if (x < 0) return take(1, FormatCondition{1, 0});
        return 2;
    }
    if (c1.op && ConditionHolds(c1, x)) return take(0, c1);
    if (numbers == 1) return fallback();
    if (!c1.op) {
        // A first section without a condition before a second with one takes the positive numbers.
        if (x > 0) return 0;
        return ConditionHolds(c2, x) ? take(1, c2) : numbers == 3 ? 2 : fallback();
    }
    if (c2.op) return ConditionHolds(c2, x) ? take(1, c2) : numbers == 3 ? 2 : fallback();
    // The first section's condition alone: a second of two takes what is left, a negative number
    // without its sign as under the plain positive;negative pair, unless the first section takes
    // only numbers above a positive bound ("[>1]0.00;0.000" shows -2.5 as -2.500); one of three
    // takes the negative numbers, and the third the rest.
    if (numbers == 2) {
        *absolute = x < 0 && !((c1.op == 2 || c1.op == 5) && c1.value > 0);
        return 1;
    }
    if (x < 0) return take(1, FormatCondition{1, 0});
    return 2;
}

uint32_t FormatNumber(double number, int is1904, int32_t width, const CellFont* font, const EngineLocale* locale,
                      const WCHAR* code, WCHAR* text, uint8_t color[4], bool fitting) {
    text[0] = 0;
    if (color) memset(color, 0, 4);
    Out out{text};
    if (!code || EqualsNoCase(code, u"General") || WStrCompare(code, u"@") == 0)
        return GeneralPath(number, width, font, locale, out, fitting);
    // Codes of three or four sections, or with conditions, are rendered by the one section their
    // rules pick; the others keep the positive and negative sections as they stand.
    const SectionSplit split = SplitSections(code);
    const bool conditions = split.spans[0].condition.op || (split.count > 1 && split.spans[1].condition.op);
    bool blank = false;
    for (int k = 0; k < split.count; ++k) blank = blank || split.spans[k].blank;
    // A code of one section holding "@" is for texts: a number shows as General.
    if (split.valid && split.count == 1 && split.spans[0].hasAt && !conditions)
        return GeneralPath(number, width, font, locale, out, fitting);
    WCHAR* picked = nullptr;
    int pick = 0;
    if (split.valid && (split.count > 2 || conditions || blank)) {
        bool absolute = false;
        pick = PickSection(split, number, &absolute);
        if (pick < 0) return GeneralPath(number, width, font, locale, out, fitting);
        const SectionSpan& span = split.spans[pick];
        if (span.blank) return out.Finish();
        picked = WStrDupN(code + span.start, uint32_t(span.end - span.start));
        if (!picked) return 0;
        code = picked;
        if (absolute) number = -number;
    }
    NumberFormatSection sections[2];
    if (NumberFormatParseSections(code, sections) != kQelOk) {
        EngineFree(picked);
        return 0;
    }
    uint32_t len;
    // Digit templates are the positive section's form ("-0" in the negative one is a sign and a digit).
    if (pick == 0 && IsTemplateSection(sections[0].text)) {
        len = RenderTemplate(number, sections[0].text, out);
    } else {
        sections[0].locale = locale;
        int used = RenderSection(number, sections, is1904, out);
        if (color && sections[used].hasColor) memcpy(color, sections[used].color, 4);
        len = out.Finish();
    }
    NumberFormatFreeSections(sections);
    EngineFree(picked);
    return len;
}

} // namespace

uint32_t NumberFormatFormatForWidth(double number, int is1904, int32_t width, const CellFont* font,
                                    const EngineLocale* locale, const WCHAR* code, WCHAR* out, uint8_t color[4]) {
    return FormatNumber(number, is1904, width, font, locale, code, out, color, true);
}

uint32_t NumberFormatFormat(double number, int is1904, const EngineLocale* locale, const WCHAR* code, WCHAR* out,
                            uint8_t color[4]) {
    return FormatNumber(number, is1904, 0, nullptr, locale, code, out, color, false);
}

bool NumberFormatIsValid(const WCHAR* code) {
    return !code || SplitSections(code).valid;
}

int32_t NumberFormatFormatTextValue(const WCHAR* text, const WCHAR* code, WCHAR* out) {
    out[0] = 0;
    if (!code) return -1;
    const SectionSplit split = SplitSections(code);
    if (!split.valid) return -1;
    const SectionSpan& last = split.spans[split.count - 1];
    const SectionSpan* span = split.count == 4 ? &split.spans[3] : last.hasAt ? &last : nullptr;
    if (!span) return -1;
    Out o{out};
    for (int32_t i = span->start; i < span->end && !o.overflow; ++i) {
        const WCHAR c = code[i];
        if (c == u'@') {
            o.PutWide(text);
        } else if (c == u'"') {
            for (++i; i < span->end && code[i] != u'"'; ++i) o.Put(code[i]);
        } else if (c == u'\\' && i + 1 < span->end) {
            o.Put(code[++i]);
        } else if (c == u'_' && i + 1 < span->end) {
            o.Put(u' ');
            ++i;
        } else if (c == u'*' && i + 1 < span->end) {
            ++i;
        } else if (c == u'[') {
            while (i < span->end && code[i] != u']') ++i;
        } else {
            o.Put(c);
        }
    }
    return int32_t(o.Finish());
}

uint32_t NumberFormatFormatText(const WCHAR* text, uint32_t length, WCHAR* out, uint32_t outSize,
                                uint8_t color[4]) {
    if (color) memset(color, 0, 4);
    uint32_t n = length < outSize ? length : outSize;
    if (n) memcpy(out, text, n * sizeof(WCHAR));
    return length;
}
