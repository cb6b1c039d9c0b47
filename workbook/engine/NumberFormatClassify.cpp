// Classifying format codes into the format dialog's categories and rebuilding a code from a
// category, and the date/time/percent kind of a code.
#include <cstring>

#include "workbook/base/EngineLocale.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"

namespace {

// A dateKind is an index into this table, both when a code is classified and when one is rebuilt,
// so reordering the entries changes what a stored kind means.
const char16_t* const kDateKinds[8] = {u"M/D", u"M/D/YY", u"MM/DD/YY", u"M/D/YYYY",
                                       u"D/M", u"D/M/YY", u"DD/MM/YY", u"DD/MM/YYYY"};
// Used only for writing codes. Reading goes through kTimes in NumberFormatClassify, whose kind
// numbers must stay equal to the indexes here.
const char16_t* const kTimeKinds[8] = {u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm",   u"h:mm:ss",
                                       u"hh:mm:ss",   u"hh:mm:ss AM/PM", u"[h]:mm", u"[h]:mm:ss"};

// A stretch of the caller's code string, not owned and not zero-terminated, so the length has to
// travel with the pointer.
struct Span {
    const WCHAR* s;
    uint32_t n;
};

bool SpanEqualsNoCase(Span a, const char16_t* b) {
    uint32_t i = 0;
    for (; i < a.n && b[i]; ++i)
        if (WCharToUpper(a.s[i]) != WCharToUpper(b[i])) return false;
    return i == a.n && b[i] == 0;
}

// Up to four sections; quoted and bracketed text and the character after "*", "\" or "_" do
// not end a section.
int SectionBounds(const WCHAR* code, Span out[4]) {
    // The skips below stop on the closing character and leave the loop's own ++i to step past it.
    // An unclosed quote or bracket runs to the end of the code and stays in its section.
    int count = 0;
    uint32_t start = 0, i = 0;
    for (; code[i] && count < 4; ++i) {
        WCHAR c = code[i];
        if (c == u'"') {
            while (code[i + 1] && code[i + 1] != u'"') ++i;
            if (code[i + 1]) ++i;
        } else if (c == u'[') {
            while (code[i + 1] && code[i + 1] != u']') ++i;
            if (code[i + 1]) ++i;
        } else if (c == u'*' || c == u'\\' || c == u'_') {
            if (code[i + 1]) ++i;
        } else if (c == u';') {
            out[count++] = Span{code + start, i - start};
            start = i + 1;
        }
    }
    // The last section has no ";" behind it and may be empty: "0;" gives two sections, the second
    // of length 0. With four already closed, the remaining text is dropped.
    if (count < 4) out[count++] = Span{code + start, i - start};
    return count;
}

struct Reader {
    Span s;
    uint32_t i = 0;
    bool End() const { return i >= s.n; }
    // Gives 0 past the end of the span, so the parsers can look several characters ahead without
    // checking the length first.
    WCHAR At(uint32_t k = 0) const { return i + k < s.n ? s.s[i + k] : 0; }
};

// Spaces, "\ " pairs and "_" with its next character.
void SkipPadding(Reader& r) {
    for (;;) {
        if (r.At() == u' ') ++r.i;
        else if (r.At() == u'\\' && r.At(1) == u' ') r.i += 2;
        else if (r.At() == u'_' && r.At(1) && r.At(1) != u')') r.i += 2;
        else return;
    }
}

// The currency at the reader: its index, or -1.
int MatchCurrency(Reader& r) {
    if (r.At() == u'$') {
        ++r.i;
        return 0;
    }
    if (r.At() == u'"' && r.At(1) == u'$' && r.At(2) == u'"') {
        r.i += 3;
        return 0;
    }
    if (r.At() == u'[') {
        for (int k = 0; k < kNumberFormatCurrencyCount; ++k) {
            const WCHAR* cur = NumberFormatCurrencyEntry(k, nullptr);
            uint32_t n = WStrLen(cur);
            // The length is tested first so that the comparison stays inside the section. The
            // reader moves only on a full match.
            if (n <= r.s.n - r.i && [&] {
                    for (uint32_t j = 0; j < n; ++j)
                        if (WCharToUpper(r.s.s[r.i + j]) != WCharToUpper(cur[j])) return false;
                    return true;
                }()) {
                r.i += n;
                return k;
            }
        }
    }
    return -1;
}

struct NumberPart {
    int currency = -1;
    bool thousands = false;
    uint32_t decimals = 0;
};

// Reads padding, an optional currency, "#,##0" or "0", and optional decimals; "$#,##0.00" gives
// currency 0, thousands and 2 decimals. False means the text does not fit, and the reader and part
// may then be half advanced.
bool ReadNumberPart(Reader& r, NumberPart* part) {
    SkipPadding(r);
    part->currency = MatchCurrency(r);
    SkipPadding(r);
    if (r.At() == u'#' && r.At(1) == u',' && r.At(2) == u'#' && r.At(3) == u'#') {
        part->thousands = true;
        r.i += 4;
    }
    if (r.At() != u'0') return false;
    ++r.i;
    if (r.At() == u'.') {
        ++r.i;
        // A point must be followed by at least one zero, so "0." is not a number part.
        if (r.At() != u'0') return false;
        while (r.At() == u'0') {
            ++part->decimals;
            ++r.i;
        }
    }
    // A currency is looked for behind the digits only when none stood in front. Trailing padding
    // is skipped only in that case too.
    if (part->currency < 0) {
        SkipPadding(r);
        part->currency = MatchCurrency(r);
        SkipPadding(r);
    }
    return true;
}

// Parses the negative section, then the positive one, and writes to k only after every check has
// passed, so a false return leaves k as it was. For "#,##0.00_);[Red](#,##0.00)" the result is a
// number with 2 decimals, thousands, red and parentheses.
bool ClassifyNumber(Span* sections, int count, NumberFormatKind* k) {
    if (count > 2) return false;
    NumberPart first;
    NumberPart second;
    bool red = false, parens = false;
    if (count == 2) {
        Reader r{sections[1]};
        if (r.s.n >= 5 && SpanEqualsNoCase(Span{r.s.s, 5}, u"[Red]")) {
            red = true;
            r.i = 5;
        }
        if (r.At() == u'(') {
            parens = true;
            ++r.i;
        } else if (r.At() == u'\\' && r.At(1) == u'(') {
            parens = true;
            r.i += 2;
        }
        if (!ReadNumberPart(r, &second)) return false;
        if (parens) {
            if (r.At() == u')') ++r.i;
            else if (r.At() == u'\\' && r.At(1) == u')') r.i += 2;
            else return false;
        }
        if (!r.End()) return false;
    }
    Reader r{sections[0]};
    if (!ReadNumberPart(r, &first)) return false;
    if (count == 2 && r.At() == u'_' && r.At(1) == u')') r.i += 2;
    if (!r.End()) return false;
    // One kind describes both sections, so differing decimals, grouping or currency cannot be
    // represented and the code ends up as custom.
    if (count == 2 && (first.thousands != second.thousands || first.decimals != second.decimals ||
                       first.currency != second.currency))
        return false;
    // Rebuilding a currency code always writes "#,##0", so "$0.00" would not survive the round
    // trip and is left to custom.
    if (first.currency >= 0 && !first.thousands) return false;
    k->category = first.currency >= 0 ? kFormatCurrency : kFormatNumber;
    k->decimals = first.decimals;
    k->thousands = first.thousands;
    k->red = red;
    k->parentheses = parens;
    // Without a symbol, the locale's default currency set by NumberFormatClassify remains in k.
    if (first.currency >= 0) k->currency = first.currency;
    return true;
}

// "0." followed by zeros (at least min of them) at the reader: their count, or -1.
int PointZeros(Reader& r, int min) {
    if (r.At() != u'0' || r.At(1) != u'.') return -1;
    r.i += 2;
    int n = 0;
    while (r.At() == u'0') {
        ++n;
        ++r.i;
    }
    // The reader has already moved even when this gives -1, so trying another pattern needs a
    // fresh Reader.
    return n >= min ? n : -1;
}

// Stops at 256 characters to keep the last element of inlineCode for the terminator; longer text
// is cut. A null text adds nothing.
void Append(NumberFormatInfo* info, uint32_t* len, const WCHAR* text) {
    for (; text && *text && *len < 256; ++text) info->inlineCode[(*len)++] = *text;
    info->inlineCode[*len] = 0;
}

void AppendNumberPart(NumberFormatInfo* info, uint32_t* len, const NumberFormatKind* k, bool thousands) {
    Append(info, len, thousands ? u"#,##0" : u"0");
    if (k->decimals) Append(info, len, u".");
    for (uint32_t d = 0; d < k->decimals && d < 30; ++d) Append(info, len, u"0");
}

} // namespace

void NumberFormatInfoInit(NumberFormatInfo* info) { memset(info, 0, sizeof *info); }

// Tries exact codes first, then percent, scientific, date, time and number, and falls back to
// custom. Only the pointer to code is kept, so the string must outlive its use through info.
void NumberFormatClassify(NumberFormatInfo* info, const WCHAR* code, const EngineLocale* locale) {
    info->isInline = 0;
    NumberFormatKind& k = info->read;
    memset(&k, 0, sizeof k);
    k.currency = EngineLocaleDefaultCurrency(locale);
    info->code = code;
    if (!code) {
        k.category = kFormatCustom;
    } else if (SpanEqualsNoCase(Span{code, WStrLen(code)}, u"General")) {
        k.category = kFormatGeneral;
    } else if (WStrCompare(code, u"@") == 0) {
        k.category = kFormatText;
    } else {
        Span sections[4];
        int count = SectionBounds(code, sections);
        Span first = sections[0];
        Reader r{first};
        int zeros;
        // Needs its own test because PointZeros insists on "0." at the start.
        if (first.n == 2 && first.s[0] == u'0' && first.s[1] == u'%') {
            k.category = kFormatPercent;
        } else if ((zeros = PointZeros(r, 1)) >= 0 && r.At() == u'%' && r.i + 1 == first.n) {
            k.category = kFormatPercent;
            k.decimals = uint32_t(zeros);
        } else if (count == 1 && (r = Reader{first}, (zeros = PointZeros(r, 0)) >= 0) &&
                   SpanEqualsNoCase(Span{first.s + r.i, first.n - r.i}, u"E+00") && r.At(0) == u'E') {
            k.category = kFormatScientific;
            k.decimals = uint32_t(zeros);
        } else {
            bool done = false;
            // A second section of "@" is allowed because NumberFormatInfoSetKind ends its date and
            // time codes with ";@", which must classify back to the same kind.
            if (count == 1 || (count == 2 && SpanEqualsNoCase(sections[1], u"@") && sections[1].s[0] == u'@')) {
                for (uint32_t d = 0; d < 8 && !done; ++d)
                    if (SpanEqualsNoCase(first, kDateKinds[d])) {
                        k.category = kFormatDate;
                        k.dateKind = d;
                        done = true;
                    }
                Span t = first;
                // Drops a leading "[$...]" for the time comparison only: "[$x]h:mm" is compared as
                // "h:mm", while "[h]:mm" keeps its bracket.
                if (t.n >= 2 && t.s[0] == u'[' && t.s[1] == u'$') {
                    uint32_t j = 0;
                    while (j < t.n && t.s[j] != u']') ++j;
                    if (j < t.n) t = Span{t.s + j + 1, t.n - j - 1};
                }
                static const struct {
                    const char16_t* text;
                    uint32_t kind;
                } kTimes[] = {{u"h:mm AM/PM", 0},     {u"h:mm\\ AM/PM", 0},     {u"h:mm:ss AM/PM", 1},
                              {u"h:mm:ss\\ AM/PM", 1}, {u"h:mm", 2},             {u"h:mm:ss", 3},
                              {u"hh:mm:ss", 4},        {u"hh:mm:ss AM/PM", 5},   {u"hh:mm:ss\\ AM/PM", 5},
                              {u"[h]:mm", 6},          {u"[h]:mm:ss", 7}};
                for (const auto& tk : kTimes)
                    if (!done && SpanEqualsNoCase(t, tk.text)) {
                        k.category = kFormatTime;
                        k.timeKind = tk.kind;
                        done = true;
                    }
            }
            if (!done && !ClassifyNumber(sections, count, &k)) k.category = kFormatCustom;
        }
    }
    // Both kinds start out equal, so choosing the same kind again keeps the original code.
    info->chosen = k;
}

// Compares only the fields that shape the category's code. Thousands is left out for currency,
// where grouping is always written.
bool NumberFormatInfoEqual(const NumberFormatKind* a, const NumberFormatKind* b) {
    if (a->category != b->category) return false;
    switch (a->category) {
    case kFormatNumber:
        return a->decimals == b->decimals && a->red == b->red && a->parentheses == b->parentheses &&
               a->thousands == b->thousands;
    case kFormatCurrency:
        return a->decimals == b->decimals && a->red == b->red && a->parentheses == b->parentheses &&
               a->currency == b->currency;
    case kFormatPercent:
    case kFormatScientific: return a->decimals == b->decimals;
    case kFormatDate: return a->dateKind == b->dateKind;
    case kFormatTime: return a->timeKind == b->timeKind;
    default: return true;
    }
}

void NumberFormatInfoSetKind(NumberFormatInfo* info, const NumberFormatKind* kind) {
    if (NumberFormatInfoEqual(kind, &info->chosen)) return;
    info->chosen = *kind;
    if (NumberFormatInfoEqual(kind, &info->read)) {
        info->isInline = 0;
        return;
    }
    info->isInline = 1;
    uint32_t len = 0;
    info->inlineCode[0] = 0;
    const NumberFormatKind* k = kind;
    switch (k->category) {
    case kFormatNumber:
    case kFormatCurrency: {
        uint32_t flags = 0;
        const WCHAR* symbol = k->category == kFormatCurrency ? NumberFormatCurrencyEntry(k->currency, &flags) : nullptr;
        // Bit 1 of the flags puts the symbol behind the number, bit 2 puts an escaped space
        // between them.
        bool after = flags & 1, spaced = flags & 2;
        bool thousands = k->category == kFormatCurrency || k->thousands;
        auto part = [&] {
            if (symbol && !after) {
                Append(info, &len, symbol);
                if (spaced) Append(info, &len, u"\\ ");
            }
            AppendNumberPart(info, &len, k, thousands);
            if (symbol && after) {
                if (spaced) Append(info, &len, u"\\ ");
                Append(info, &len, symbol);
            }
        };
        part();
        // Reserves the width of ")" so that positive numbers line up with negative ones in
        // parentheses.
        if (k->parentheses) Append(info, &len, u"_)");
        if (k->parentheses || k->red) {
            Append(info, &len, u";");
            if (k->red) Append(info, &len, u"[Red]");
            if (k->parentheses) Append(info, &len, u"(");
            part();
            if (k->parentheses) Append(info, &len, u")");
        }
        break;
    }
    case kFormatDate:
        Append(info, &len, kDateKinds[k->dateKind < 8 ? k->dateKind : 0]);
        Append(info, &len, u";@");
        break;
    case kFormatTime:
        Append(info, &len, kTimeKinds[k->timeKind < 8 ? k->timeKind : 0]);
        Append(info, &len, u";@");
        break;
    case kFormatPercent:
        AppendNumberPart(info, &len, k, false);
        Append(info, &len, u"%");
        break;
    case kFormatScientific:
        // The point is written even for 0 decimals, giving "0.E+00", which the classifier accepts
        // because it asks PointZeros for a minimum of 0 there.
        Append(info, &len, u"0.");
        for (uint32_t d = 0; d < k->decimals && d < 30; ++d) Append(info, &len, u"0");
        Append(info, &len, u"E+00");
        break;
    case kFormatText: Append(info, &len, u"@"); break;
    default: Append(info, &len, u"General"); break;
    }
}

// The result points into info while a rebuilt code applies, so it lasts no longer than info and
// changes with the next rebuild.
const WCHAR* NumberFormatInfoGetCode(const NumberFormatInfo* info) {
    return info->isInline ? info->inlineCode : info->code;
}

int NumberFormatCodeKind(const WCHAR* code) {
    if (!code) return 0;
    bool date = false, time = false, percent = false;
    for (const WCHAR* p = code; *p; ++p) {
        WCHAR c = *p;
        if (c == u'[') {
            // Only a single bracketed letter counts as elapsed time. Other brackets are skipped
            // whole, so the "d" in "[Red]" does not make a date.
            if (p[1] && p[2] == u']' && (p[1] == u'h' || p[1] == u'H' || p[1] == u'm' || p[1] == u'M' ||
                                         p[1] == u's' || p[1] == u'S'))
                time = true;
            while (*p && *p != u']') ++p;
            // Leaves before the loop's ++p could step past the terminator of an unclosed bracket.
            if (!*p) break;
            continue;
        }
        if (c == u'%') {
            percent = true;
            break;
        }
        if (c == u'd' || c == u'D' || c == u'y' || c == u'Y') date = true;
        else if (c == u'h' || c == u'H') time = true;
        else if ((c == u'a' || c == u'A' || c == u'p' || c == u'P') && (p[1] == u'm' || p[1] == u'M')) time = true;
        else if (c == u'm' || c == u'M') {
            // A run of "m" means minutes after an earlier time mark or directly before ":s",
            // otherwise months: "h:mm" and "mm:ss" give 6, "M/D" gives 5.
            const WCHAR* q = p;
            while (*q == u'm' || *q == u'M') ++q;
            if (time || (q[0] == u':' && (q[1] == u's' || q[1] == u'S'))) time = true;
            else date = true;
            p = q - 1;
        }
    }
    // Date and time marks found before a "%" take precedence over percent.
    if (date && time) return 7;
    if (date) return 5;
    if (time) return 6;
    return percent ? 8 : 0;
}
