// Wide-string functions of the engine.
#include "workbook/base/WStr.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workbook/base/MemPool.h"

namespace {

// Measures, copies, compares, case-maps, hashes and parses zero-terminated 16-bit text, with a few
// narrow-string counterparts. Functions that return a new string take it from the engine's pool,
// give null on failure and leave freeing to the caller; the copy and append functions rely on the
// caller for room. The comparisons share one walk, but the case-blind pair reports the opposite
// sign. Both text-to-double readers end in one ASCII parser, the wide one after narrowing its text
// unit by unit.
WCHAR* NewWide(size_t chars) {
    size_t bytes;
    if (!EngineSizeMul(chars, sizeof(WCHAR), &bytes)) return nullptr;
    return static_cast<WCHAR*>(EngineAlloc(bytes));
}

bool IsEmpty(const WCHAR* s) { return !s || !*s; }

// The shared walk of the four comparisons; caseBlind maps both sides to upper case.
int CompareWalk(const WCHAR* a, const WCHAR* b, bool limited, uint32_t n, bool caseBlind) {
    auto map = [caseBlind](WCHAR c) -> int { return caseBlind ? WCharToUpper(c) : c; };
    uint32_t i = 0;
    for (;; ++i) {
        if (limited && i == n) break;
        int ca = map(a[i]), cb = map(b[i]);
        if (a[i] == 0 || b[i] == 0 || ca != cb) return ca - cb;
    }
    // The first n characters match: a prefix of the required length is equal, but the
    // character just after them must match too.
    if (a[n] == 0 || b[n] == 0) return 0;
    // With n = 2, ABCD against ABXY is unequal although the first two match, while AB against ABXY
    // is equal.
    return map(a[n]) - map(b[n]);
}

} // namespace

uint32_t WStrLen(const WCHAR* s) {
    if (!s) return 0;
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

// src must not be null: its length would count as 0, but a terminator would still be read from it.
void WStrCopy(WCHAR* dst, const WCHAR* src) { memcpy(dst, src, (WStrLen(src) + 1) * sizeof(WCHAR)); }

void WStrCat(WCHAR* dst, const WCHAR* src) { WStrCopy(dst + WStrLen(dst), src); }

void WStrCatN(WCHAR* dst, const WCHAR* src, uint32_t n) {
    WCHAR* d = dst + WStrLen(dst);
    uint32_t i = 0;
    for (; i < n && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
}

WCHAR* WStrDup(const WCHAR* s) { return s ? WStrDupN(s, WStrLen(s)) : nullptr; }

// Copies exactly n characters without looking for a terminator, so all n must be readable;
// WStrDupLeft and WStrDupRight limit n first.
WCHAR* WStrDupN(const WCHAR* s, uint32_t n) {
    if (!s) return nullptr;
    WCHAR* d = NewWide(size_t(n) + 1);
    if (!d) return nullptr;
    memcpy(d, s, size_t(n) * sizeof(WCHAR));
    d[n] = 0;
    return d;
}

WCHAR* WStrDupLeft(const WCHAR* s, uint32_t n) {
    if (!s) return nullptr;
    uint32_t len = 0;
    while (len < n && s[len]) ++len;
    return WStrDupN(s, len);
}

WCHAR* WStrDupRight(const WCHAR* s, uint32_t n) {
    if (!s) return nullptr;
    uint32_t len = WStrLen(s);
    if (n > len) n = len;
    return WStrDupN(s + len - n, n);
}

int32_t WStrFindChar(const WCHAR* s, WCHAR c) {
    for (int32_t i = 0;; ++i) {
        // Tested before the terminator, so searching for 0 returns the length.
        if (s[i] == c) return i;
        if (s[i] == 0) return -1;
    }
}

int WStrCompare(const WCHAR* a, const WCHAR* b) {
    // Null counts as empty, so null and "" are equal.
    if (!a || !b) return !IsEmpty(a) ? 1 : (!IsEmpty(b) ? -1 : 0);
    return CompareWalk(a, b, false, 0, false);
}

int WStrCompareN(const WCHAR* a, const WCHAR* b, uint32_t n) {
    if (!a || !b) return !IsEmpty(a) ? 1 : (!IsEmpty(b) ? -1 : 0);
    return CompareWalk(a, b, true, n, false);
}

int WStrCompareNoCase(const WCHAR* a, const WCHAR* b) {
    // The sign is reversed, as in the return below: A against B gives 1, where WStrCompare gives
    // -1. Equality reads the same from both, but code that orders strings cannot swap one for the
    // other.
    if (!a || !b) return !IsEmpty(a) ? -1 : (!IsEmpty(b) ? 1 : 0);
    return -CompareWalk(a, b, false, 0, true);
}

int WStrCompareNoCaseN(const WCHAR* a, const WCHAR* b, uint32_t n) {
    if (!a || !b) return !IsEmpty(a) ? -1 : (!IsEmpty(b) ? 1 : 0);
    return -CompareWalk(a, b, true, n, true);
}

// The platform's simple case mapping for the scripts a handheld's fonts carry: Latin,
// Greek, Cyrillic and the full-width forms.
WCHAR WCharToUpper(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? WCHAR(c - 32) : c;
    // 0xF7 is the division sign and has no upper case; the partner of 0xFF lies outside this
    // block.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return WCHAR(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return u'I';
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // Pairs are neighbours, mostly with the capital on the even code: 0x101 gives 0x100. In
        // these two ranges it is on the odd one: 0x13A gives 0x139.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c & 1) ? c : WCHAR(c - 1);
        return (c & 1) ? WCHAR(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return WCHAR(c - 32);
    // Final sigma shares the capital of 0x3C3; subtracting 32 would give 0x3A2, which is no
    // letter.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return WCHAR(c - 32);
    if (c >= 0x450 && c <= 0x45F) return WCHAR(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return WCHAR(c - 32);
    return c;
}

WCHAR WCharToLower(WCHAR c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? WCHAR(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return WCHAR(c + 32);
    // Must precede the range below, whose even-to-odd rule would give 0x179.
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return u'i';
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c & 1) ? WCHAR(c + 1) : c;
        return (c & 1) ? c : WCHAR(c + 1);
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return WCHAR(c + 32);
    if (c >= 0x410 && c <= 0x42F) return WCHAR(c + 32);
    if (c >= 0x400 && c <= 0x40F) return WCHAR(c + 80);
    if (c >= 0xFF21 && c <= 0xFF3A) return WCHAR(c + 32);
    return c;
}

uint32_t WStrHash(const WCHAR* s, uint32_t n) {
    // The product wraps at 32 bits. Case matters, so texts that only WStrCompareNoCase calls equal
    // generally need folding before they hash alike.
    uint32_t h = 5381;
    for (uint32_t i = 0; i < n; ++i) h = (h * 33) ^ s[i];
    return h;
}

uint32_t WStrFromUInt(WCHAR* dst, uint32_t value) {
    WCHAR tmp[10];
    uint32_t n = 0;
    do {
        tmp[n++] = WCHAR(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (uint32_t i = 0; i < n; ++i) dst[i] = tmp[n - 1 - i];
    dst[n] = 0;
    return n;
}

uint32_t CStrFromInt64(char* dst, int64_t value) {
    // Unsigned negation handles INT64_MIN too; its sign, 19 digits and terminator need 21 bytes in
    // dst.
    uint64_t v = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    char tmp[20];
    uint32_t n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    uint32_t sign = value < 0 ? 1 : 0;
    if (sign) dst[0] = '-';
    for (uint32_t i = 0; i < n; ++i) dst[sign + i] = tmp[n - 1 - i];
    dst[sign + n] = 0;
    return sign + n;
}

int WStrFormat(WCHAR* dst, size_t size, const char* format, ...) {
    if (size == 0) return -1;
    char* tmp = static_cast<char*>(EngineAlloc(size));
    if (!tmp) return -1;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(tmp, size, format, args);
    va_end(args);
    int result = 0;
    // vsnprintf returns the length it wanted without the terminator, so n equal to size is already
    // too long: with size 4, 123 fits and 1234 does not.
    if (n < 0 || size_t(n) >= size) {
        result = -1; // the text would not fit: hand back nothing rather than a cut number
        dst[0] = 0;
    } else {
        for (int i = 0; i <= n; ++i) dst[i] = static_cast<unsigned char>(tmp[i]);
    }
    EngineFree(tmp);
    return result;
}

QelError WStrToInt(const WCHAR* s, const WCHAR** end, int32_t* value) {
    if (!s) return generalErrUnknownError;
    while (*s == u' ') ++s;
    bool negative = false;
    // Negative values are built downward, since -2147483648 has no positive counterpart in
    // int32_t.
    if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
    int32_t v = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        int d = *s - u'0';
        // Checked before multiplying: after 214748364 the next digit may be at most 7, or 8 on the
        // negative side. A refusal leaves end and value untouched.
        if (!negative && (v > 214748364 || (v == 214748364 && d > 7))) return generalErrUnknownError;
        if (negative && (v < -214748364 || (v == -214748364 && d > 8))) return generalErrUnknownError;
        v = negative ? v * 10 - d : v * 10 + d;
    }
    // Text without digits is not an error: value is 0 and end lies after any spaces and sign, so a
    // caller that needs a number must check for one.
    if (end) *end = s;
    *value = v;
    return kQelOk;
}

namespace {

bool IsAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The plain decimal form at the start of ASCII text (white space, sign, digits with '.', exponent),
// read in the C locale whatever the process's locale. 0 with *stop after the number (at text when
// there is no digit before the exponent); 1 when the number is too large for a double.
QelError ReadAsciiDecimal(const char* text, const char** stop, double* value) {
    const char* p = text;
    while (IsAsciiSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digitsStart = p;
    while (IsAsciiDigit(*p))
        ++p;
    if (*p == '.')
        ++p;
    while (IsAsciiDigit(*p))
        ++p;
    bool mantissa = false;
    for (const char* q = digitsStart; q < p; ++q)
        mantissa |= *q != '.';
    *value = 0;
    *stop = text;
    if (!mantissa)
        return kQelOk;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // An exponent is taken only with a digit: 2e+ stops after the 2.
        if (IsAsciiDigit(*e)) {
            while (IsAsciiDigit(*e))
                ++e;
            p = e;
        }
    }
    // Only finite results: a number too large for a double is no number at all.
    const char* first = text;
    while (IsAsciiSpace(*first))
        ++first;
    // from_chars accepts neither leading white space nor '+', so both are skipped and the sign is
    // applied to the result.
    bool minus = *first == '-';
    if (*first == '+' || *first == '-')
        ++first;
    double parsed = 0;
    auto res = std::from_chars(first, p, parsed);
    // from_chars reports this for too large and too small alike, so the text itself has to tell
    // them apart.
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        const char* exponent = first;
        while (exponent < p && *exponent != 'e' && *exponent != 'E')
            ++exponent;
        bool smallExponent = exponent < p && exponent[1] == '-';
        uint32_t integerDigits = 0;
        for (const char* q = first; q < exponent && *q != '.'; ++q)
            integerDigits += *q != '0' || integerDigits;
        // 1e-400 becomes 0 and 1e400 is refused. A very long integer part can outweigh a negative
        // exponent, so it is refused too.
        if (!smallExponent || integerDigits > 300)
            return 1;
        parsed = 0;
    } else if (res.ec != std::errc() || res.ptr != p || !std::isfinite(parsed)) {
        return 1;
    }
    *value = minus ? -parsed : parsed;
    *stop = p;
    return kQelOk;
}

} // namespace

QelError WStrToDouble(const WCHAR* s, const WCHAR** end, double* value, bool decimalComma) {
    if (!s) return 1;
    uint32_t len = WStrLen(s);
    bool anyDigit = false;
    // A digit anywhere passes this test: x1 then reads as 0 with end at s and no error, so callers
    // must look at end.
    for (uint32_t i = 0; i < len && !anyDigit; ++i) anyDigit = s[i] >= u'0' && s[i] <= u'9';
    if (!anyDigit) return 1;
    char small[64];
    char* copy = len < sizeof small ? small : static_cast<char*>(EngineAlloc(size_t(len) + 1));
    if (!copy) return generalErrMemoryError;
    uint32_t n = 0;
    for (; n < len; ++n) {
        WCHAR c = s[n];
        // With a decimal comma a point ends the number: 1.5 reads as 1.
        if (decimalComma && c == u'.') break;
        // A character outside ASCII never reads as part of a number (cutting it to 8 bits
        // could turn it into a digit).
        copy[n] = decimalComma && c == u',' ? '.' : (c < 0x80 ? char(c) : '\x7f');
    }
    copy[n] = 0;
    const char* stop = copy;
    const QelError e = ReadAsciiDecimal(copy, &stop, value);
    // Each character became one byte, so the offset in copy holds for s as well: 4 for 3,14x with
    // a decimal comma. It must be taken before copy is freed.
    if (end)
        *end = e == kQelOk ? s + (stop - copy) : s;
    if (copy != small) EngineFree(copy);
    return e;
}

QelError CStrToDouble(const char* s, const char** end, double* value) {
    if (!s)
        return 1;
    const char* p = s;
    while (*p && !IsAsciiDigit(*p))
        ++p;
    if (!*p)
        return 1;
    const char* stop = s;
    const QelError e = ReadAsciiDecimal(s, &stop, value);
    if (end)
        *end = e == kQelOk ? stop : s;
    return e;
}

bool WStrIsNumeric(const WCHAR* s, bool decimalComma) {
    if (!s) return false;
    while (*s == u' ') ++s;
    // Checks characters, not grammar: with a point as separator 1.2.3 passes, while .5 and 1e-5 do
    // not. Only spaces may follow the number.
    if (!(*s == u'+' || *s == u'-' || (*s >= u'0' && *s <= u'9'))) return false;
    WCHAR sep = decimalComma ? u',' : u'.';
    ++s;
    for (; *s; ++s) {
        if ((*s >= u'0' && *s <= u'9') || *s == sep || *s == u'e' || *s == u'E') continue;
        for (; *s; ++s)
            if (*s != u' ') return false;
        return true;
    }
    return true;
}

const WCHAR* WStrParseQuoted(WCHAR** out, const WCHAR* s) {
    if (out) *out = nullptr;
    WCHAR quote = s[0];
    if (!quote) return nullptr;
    // Measured first: the copy holds the quoted text only, not the rest of the string after it (a
    // formula of many short strings would otherwise hold its own tail once per string).
    uint32_t n = 0;
    const WCHAR* p = s + 1;
    for (; *p && *p != quote; ++p) {
        if (*p == u'\\') {
            if (!p[1]) break;
            ++p;
        }
        ++n;
    }
    // No closing quote. A failed allocation below also returns null, so the caller cannot tell the
    // two apart.
    if (*p != quote) return nullptr;
    if (out) {
        WCHAR* d = NewWide(size_t(n) + 1);
        if (!d) return nullptr;
        uint32_t at = 0;
        // Follows the same escape rule as the measuring loop, so exactly n characters are written:
        // "a\"b"c stores 3 and returns a pointer to c.
        for (const WCHAR* q = s + 1; q < p; ++q) {
            if (*q == u'\\') ++q;
            d[at++] = *q;
        }
        d[at] = 0;
        *out = d;
    }
    return p + 1;
}

char* CStrDup(const char* s) {
    if (!s) return nullptr;
    size_t n = strlen(s) + 1;
    char* d = static_cast<char*>(EngineAlloc(n));
    if (d) memcpy(d, s, n);
    return d;
}

uint32_t CStrToLong(const char* s, const char** end, int base) {
    const char* start = s;
    while (isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The 0x prefix is accepted for base 16 as well as base 0. Otherwise base 0 takes a leading 0
    // as octal, and that 0 still counts as a digit.
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (base == 0) {
        base = s[0] == '0' ? 8 : 10;
    }
    uint32_t v = 0;
    bool overflow = false, any = false;
    for (;; ++s) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (*s >= 'a' && *s <= 'z') d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'Z') d = *s - 'A' + 10;
        else break;
        if (d >= base) break;
        any = true;
        // The 64-bit product shows the overflow; digits go on being consumed, so end still lies
        // after the whole number.
        uint64_t next = uint64_t(v) * base + d;
        if (next > 0xFFFFFFFFu) overflow = true;
        v = uint32_t(next);
    }
    // Without a digit, end goes back to the very start, before any spaces, sign or 0x.
    if (end) *end = any ? s : start;
    if (overflow) return 0xFFFFFFFFu;
    // Negative values wrap, so -1 returns 0xFFFFFFFF, the same as an overflow.
    return negative ? uint32_t(0u - v) : v;
}
