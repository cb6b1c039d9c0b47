// Wide-string helpers over char16_t. Case mapping and classification use the
// C library's Unicode tables (the C.UTF-8 locale), one unit at a time.
#include "wince/WideString.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace {

// The locale is opened once, on first use, and kept for the life of the program. Two spellings of
// the UTF-8 name are tried because hosts differ; plain "C" is the last resort.
locale_t UnicodeLocale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", (locale_t)0);
        if (!l) l = newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
        return l;
    }();
    return loc;
}

// Half of a surrogate pair is no character by itself, so the case and class functions below leave
// it out of the table lookup.
bool IsSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDFFF; }

} // namespace

// Counts UTF-16 units, so a character outside the basic plane counts as two.
size_t WcsLen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p) ++p;
    return size_t(p - s);
}

// The bound is tested before the read, so s needs no terminator within maxCount units.
size_t WcsNLen(const WCHAR* s, size_t maxCount) {
    size_t n = 0;
    while (n < maxCount && s[n]) ++n;
    return n;
}

WCHAR* WcsCpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// Answers whether all of src fitted. The result is terminated unless dstSize is 0: with dstSize 4,
// "abcd" leaves "abc" and answers false.
bool WcsCopy(WCHAR* dst, size_t dstSize, const WCHAR* src) {
    if (dstSize == 0) return src[0] == 0;
    size_t i = 0;
    for (; i + 1 < dstSize && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return src[i] == 0;
}

// Fills the rest of dst with zeros, but writes no terminator when src has n or more units.
WCHAR* WcsNCpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

WCHAR* WcsCat(WCHAR* dst, const WCHAR* src) {
    WcsCpy(dst + WcsLen(dst), src);
    return dst;
}

// Orders by unit value, not by language rules; the sign of the result carries the order, and its
// size means nothing more.
int WcsCmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return int(*a) - int(*b);
}

int WcsNCmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
        if (!a[i]) return 0;
    }
    return 0;
}

// Both sides are lowered, not raised, which decides where the signs between 'Z' and 'a' go: '_'
// (0x5F) sorts before every letter.
int WcsICmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR ca = TowLower(*a), cb = TowLower(*b);
        if (ca != cb || !ca) return int(ca) - int(cb);
    }
}

int WcsNICmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR ca = TowLower(a[i]), cb = TowLower(b[i]);
        if (ca != cb) return int(ca) - int(cb);
        if (!ca) return 0;
    }
    return 0;
}

const WCHAR* WcsChr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 finds the terminator instead of
        // answering null.
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}

const WCHAR* WcsRChr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return found;
    }
}

const WCHAR* WcsStr(const WCHAR* haystack, const WCHAR* needle) {
    if (!*needle) return haystack;
    size_t n = WcsLen(needle);
    for (; *haystack; ++haystack)
        if (*haystack == *needle && WcsNCmp(haystack, needle, n) == 0) return haystack;
    return nullptr;
}

WCHAR TowUpper(WCHAR c) {
    // ASCII is mapped without the locale, so it works the same whichever locale was opened.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? WCHAR(c - 32) : c;
    if (IsSurrogate(c)) return c;
    wint_t u = towupper_l(c, UnicodeLocale());
    // A mapping that does not fit in one unit is dropped and the character stays as it was.
    return u <= 0xFFFF ? WCHAR(u) : c;
}

WCHAR TowLower(WCHAR c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? WCHAR(c + 32) : c;
    if (IsSurrogate(c)) return c;
    wint_t u = towlower_l(c, UnicodeLocale());
    return u <= 0xFFFF ? WCHAR(u) : c;
}

bool IswSpace(WCHAR c) { return !IsSurrogate(c) && iswspace_l(c, UnicodeLocale()); }
// Only the ASCII digits count, unlike the neighbours, which ask the locale.
bool IswDigit(WCHAR c) { return c >= '0' && c <= '9'; }
bool IswAlpha(WCHAR c) { return !IsSurrogate(c) && iswalpha_l(c, UnicodeLocale()); }
bool IswAlnum(WCHAR c) { return !IsSurrogate(c) && iswalnum_l(c, UnicodeLocale()); }
bool IswUpper(WCHAR c) { return !IsSurrogate(c) && iswupper_l(c, UnicodeLocale()); }
bool IswLower(WCHAR c) { return !IsSurrogate(c) && iswlower_l(c, UnicodeLocale()); }
bool IswPunct(WCHAR c) { return !IsSurrogate(c) && iswpunct_l(c, UnicodeLocale()); }

namespace {

// Collects formatted output; counts what did not fit.
struct Sink {
    // Grows without a limit; the callers that write to a buffer cut the text afterwards.
    std::u16string out;
    void Put(WCHAR c) { out.push_back(c); }
    void PutAscii(const char* s, size_t n) {
        // Going through unsigned char keeps bytes above 0x7F from being sign-extended into 0xFFxx
        // units.
        for (size_t i = 0; i < n; ++i) out.push_back(WCHAR((unsigned char)s[i]));
    }
    void Pad(size_t n, WCHAR c) { out.append(n, c); }
};

// width is a minimum in UTF-16 units and never cuts the text; -1 stands for none. The padding is
// spaces, so a '0' flag has no effect here.
void PutPadded(Sink& sink, const std::u16string& text, int width, bool left) {
    size_t pad = width > 0 && size_t(width) > text.size() ? size_t(width) - text.size() : 0;
    if (!left) sink.Pad(pad, u' ');
    sink.out += text;
    if (left) sink.Pad(pad, u' ');
}

// Each specification is parsed by hand into flags, width, precision and size. Numbers then go
// through the host's snprintf with a rebuilt specification, while text, characters and pointers
// are padded by PutPadded. The arguments must match the format in number and type, since va_arg
// cannot check them.
void Format(Sink& sink, const WCHAR* f, va_list args) {
    while (*f) {
        if (*f != u'%') {
            sink.Put(*f++);
            continue;
        }
        // Remembered so that a specification that is cut short or unknown can be copied out
        // unchanged.
        const WCHAR* start = f++;
        if (*f == u'%') {
            sink.Put(u'%');
            ++f;
            continue;
        }
        std::string flags;
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') flags.push_back(char(*f++));
        bool left = flags.find('-') != std::string::npos;
        int width = -1;
        if (*f == u'*') {
            width = va_arg(args, int);
            // A negative width argument means left alignment: -8 acts like "%-8".
            if (width < 0) {
                left = true;
                flags.push_back('-');
                width = -width;
            }
            ++f;
        } else if (*f >= u'0' && *f <= u'9') {
            width = 0;
            while (*f >= u'0' && *f <= u'9') width = width * 10 + (*f++ - u'0');
        }
        // -1 means no precision was given, whereas a bare '.' means 0. A negative argument for '*'
        // also counts as none, because the uses below test for >= 0.
        int precision = -1;
        if (*f == u'.') {
            ++f;
            precision = 0;
            if (*f == u'*') {
                precision = va_arg(args, int);
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9') precision = precision * 10 + (*f++ - u'0');
            }
        }
        // Size prefixes: h (narrow text / short), l (wide text; numbers stay 32-bit
        // as on the device), ll / I64 (64-bit), I / z (pointer-sized), L (long double).
        enum { kDefault, kShort, kLong, kLongLong, kSize, kLongDouble } size = kDefault;
        if (*f == u'h') {
            size = kShort;
            ++f;
            if (*f == u'h') ++f;
        } else if (*f == u'l') {
            ++f;
            if (*f == u'l') {
                size = kLongLong;
                ++f;
            } else {
                size = kLong;
            }
        } else if (*f == u'I' && f[1] == u'6' && f[2] == u'4') {
            // I64 and I32 must be tested before the bare I; otherwise the '6' or '3' would be
            // taken for the conversion letter.
            size = kLongLong;
            f += 3;
        } else if (*f == u'I' && f[1] == u'3' && f[2] == u'2') {
            size = kDefault;
            f += 3;
        } else if (*f == u'I' || *f == u'z' || *f == u't' || *f == u'j') {
            size = *f == u'j' ? kLongLong : kSize;
            ++f;
        } else if (*f == u'L') {
            size = kLongDouble;
            ++f;
        }
        WCHAR conv = *f;
        if (!conv) {
            // A lone '%' at the end passes as it stands.
            while (start < f) sink.Put(*start++);
            break;
        }
        ++f;
        char spec[64];
        char buf[512];
        // Rebuilds the specification in the host's terms: "%5I64d" becomes "%5lld" and "%ld"
        // becomes "%d". A '*' has already been read from the arguments, so its value is written
        // out as digits.
        auto numberSpec = [&](const char* lengthMod, char c) {
            std::string s = "%" + flags;
            if (width >= 0) s += std::to_string(width);
            if (precision >= 0) s += "." + std::to_string(precision);
            s += lengthMod;
            s += c;
            snprintf(spec, sizeof spec, "%s", s.c_str());
        };
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            char c = char(conv);
            bool isSigned = c == 'd' || c == 'i';
            int n;
            // The argument must be fetched at the width the caller pushed, so pointer-sized values
            // take this branch only where size_t has 8 bytes.
            if (size == kLongLong || (size == kSize && sizeof(size_t) == 8)) {
                numberSpec("ll", c);
                long long v = size == kSize ? (long long)va_arg(args, size_t) : va_arg(args, long long);
                n = isSigned ? snprintf(buf, sizeof buf, spec, v) : snprintf(buf, sizeof buf, spec, (unsigned long long)v);
            } else {
                numberSpec("", c);
                int v = va_arg(args, int);
                // Short arguments arrive promoted to int and are cut back first: 65535 prints as
                // -1 with "%hd", and -1 as 65535 with "%hu".
                if (size == kShort) v = isSigned ? int(short(v)) : int((unsigned short)v);
                n = isSigned ? snprintf(buf, sizeof buf, spec, v) : snprintf(buf, sizeof buf, spec, unsigned(v));
            }
            // snprintf answers the length it wanted, which may exceed buf, so at most 511
            // characters are passed on.
            if (n > 0) sink.PutAscii(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            numberSpec(size == kLongDouble ? "L" : "", char(conv));
            int n = size == kLongDouble ? snprintf(buf, sizeof buf, spec, va_arg(args, long double))
                                        : snprintf(buf, sizeof buf, spec, va_arg(args, double));
            if (n > 0) sink.PutAscii(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
            break;
        }
        case u'p': {
            // Upper-case hex without a prefix, zero-filled to two digits per pointer byte, which
            // is 16 digits with 8-byte pointers.
            int n = snprintf(buf, sizeof buf, "%0*llX", int(2 * sizeof(void*)),
                             (unsigned long long)(uintptr_t)va_arg(args, void*));
            std::u16string text;
            for (int i = 0; i < n; ++i) text.push_back(WCHAR(buf[i]));
            PutPadded(sink, text, width, left);
            break;
        }
        case u'c':
        case u'C': {
            // c is wide and C narrow unless a prefix says otherwise: h makes either narrow, and l
            // makes C wide.
            bool narrow = (conv == u'C' && size != kLong) || size == kShort;
            int v = va_arg(args, int);
            std::u16string text(1, narrow ? WCHAR((unsigned char)v) : WCHAR(v));
            PutPadded(sink, text, width, left);
            break;
        }
        case u's':
        case u'S': {
            // The same choice as for characters; a wrong one would read the argument with the
            // wrong unit size.
            bool narrow = (conv == u'S' && size != kLong) || size == kShort;
            std::u16string text;
            if (narrow) {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                // Narrow arguments are the program's own ASCII or UTF-8 text.
                std::string str = precision >= 0 ? std::string(s, strnlen(s, size_t(precision))) : std::string(s);
                // Precision counts bytes for narrow text but units for wide text. A cut inside a
                // multi-byte sequence shows as U+FFFD: "%.1S" with the bytes C3 A9 keeps only C3.
                text = Utf8ToWide(str);
            } else {
                const WCHAR* s = va_arg(args, const WCHAR*);
                if (!s) s = u"(null)";
                text = precision >= 0 ? std::u16string(s, WcsNLen(s, size_t(precision))) : std::u16string(s);
            }
            PutPadded(sink, text, width, left);
            break;
        }
        // The argument is still taken, so that later conversions read their own.
        case u'n':
            // Never written through: a format string must not store into memory.
            (void)va_arg(args, void*);
            break;
        // No argument is taken for the letter itself, so a value passed for it goes to the next
        // conversion.
        default:
            // An unknown conversion passes as it stands.
            while (start < f) sink.Put(*start++);
            break;
        }
    }
}

} // namespace

std::u16string VWideFormat(const WCHAR* format, va_list args) {
    Sink sink;
    va_list copy;
    // Format consumes the copy, which leaves the caller's own list where it was.
    va_copy(copy, args);
    Format(sink, format, copy);
    va_end(copy);
    // out is a member, not a local variable, so it would be copied without the explicit move.
    return std::move(sink.out);
}

std::u16string WideFormat(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string s = VWideFormat(format, args);
    va_end(args);
    return s;
}

// count includes the terminator. Text that does not fit is cut and terminated, but the answer is
// -1: with count 4, "hello" leaves "hel". A count of 0 writes nothing and also answers -1.
int VSwPrintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    std::u16string s = VWideFormat(format, args);
    if (count == 0) return -1;
    size_t n = std::min(s.size(), count - 1);
    memcpy(buffer, s.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return n == s.size() ? int(n) : -1;
}

int SwPrintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VSwPrintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int lstrlenW(LPCWSTR s) { return s ? int(WcsLen(s)) : 0; }
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) { return WcsCpy(dst, src); }

// maxCount includes the terminator, so at most maxCount - 1 units are copied; zero or less leaves
// dst untouched.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxCount) {
    if (maxCount <= 0) return dst;
    WcsCopy(dst, size_t(maxCount), src);
    return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) { return WcsCat(dst, src); }

// Null compares like an empty string, and the difference is reduced to -1, 0 or 1.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    int r = WcsCmp(a ? a : u"", b ? b : u"");
    return (r > 0) - (r < 0);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    int r = WcsICmp(a ? a : u"", b ? b : u"");
    return (r > 0) - (r < 0);
}

// The buffer's size is not known here: up to 1023 units and a terminator are written, so the
// caller must have room for them. Longer text is cut without notice, and the answer is the number
// of units written.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
    std::u16string s = VWideFormat(format, args);
    size_t n = std::min<size_t>(s.size(), 1024 - 1);
    memcpy(buffer, s.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return int(n);
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfW(buffer, format, args);
    va_end(args);
    return n;
}

LPWSTR CharUpperW(LPWSTR s) {
    // A value below 0x10000 is a single character passed by value.
    if (IS_INTRESOURCE(s)) return (LPWSTR)(ULONG_PTR)TowUpper(WCHAR((ULONG_PTR)s));
    // Works in place, so s must be writable; the length stays the same because each unit maps to
    // one unit.
    for (WCHAR* p = s; *p; ++p) *p = TowUpper(*p);
    return s;
}

LPWSTR CharLowerW(LPWSTR s) {
    if (IS_INTRESOURCE(s)) return (LPWSTR)(ULONG_PTR)TowLower(WCHAR((ULONG_PTR)s));
    for (WCHAR* p = s; *p; ++p) *p = TowLower(*p);
    return s;
}

std::string WideToUtf8(const WCHAR* s) { return WideToUtf8(std::u16string(s ? s : u"")); }

std::string WideToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // The loop has no step of its own and relies on this call to move i forward.
        uint32_t c = WinceNextCodePoint(s.data(), s.size(), i);
        // A surrogate left here has no partner and has no valid UTF-8 form, so it is replaced.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        char bytes[4];
        out.append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
    }
    return out;
}

namespace {
// Decodes one UTF-8 sequence at s[i]; advances i. Returns U+FFFD for a byte that
// starts no valid sequence (one byte is consumed), like the device does.
uint32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
    unsigned char b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len;
    uint32_t c, min;
    // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF, so
    // they fail here along with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= n || (s[j] & 0xC0) != 0x80) {
            // The byte that broke the sequence is not consumed and gets decoded afresh: E2 82 41
            // gives U+FFFD and then 'A'.
            i = j;
            return 0xFFFD;
        }
        c = (c << 6) | (s[j] & 0x3F);
    }
    i = j;
    // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Such a complete but invalid
    // sequence is consumed whole and gives a single U+FFFD.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    return c;
}
} // namespace

uint32_t WinceDecodeUtf8(const unsigned char* s, size_t n, size_t& i) { return DecodeUtf8(s, n, i); }

// Answers the number of bytes written and adds no terminator. The range is not checked, and
// surrogates are encoded like other three-byte values. U+20AC becomes E2 82 AC.
int WinceEncodeUtf8(uint32_t c, char out[4]) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Writes no terminator and does not check for space; a single unit can take three bytes, so the
// caller must size out for that.
size_t WinceUtf16ToUtf8(const WCHAR* s, size_t n, char* out) {
    char* const start = out;
    for (size_t i = 0; i < n;)
        out += WinceEncodeUtf8(WinceNextCodePoint(s, n, i), out);
    return size_t(out - start);
}

// Unlike WideToUtf8, an unpaired surrogate is encoded as it stands. Utf8ToWide does not restore
// it, because DecodeUtf8 rejects that range.
std::string WideToUtf8SurrogatePass(const WCHAR* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        char bytes[4];
        out.append(bytes, size_t(WinceEncodeUtf8(WinceNextCodePoint(s, n, i), bytes)));
    }
    return out;
}

std::u16string Utf8ToWide(const std::string& s) {
    std::u16string out;
    // Enough for any input, since a sequence never yields more units than it has bytes.
    out.reserve(s.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        uint32_t c = DecodeUtf8(p, s.size(), i);
        if (c >= 0x10000) {
            // The 20 bits above 0x10000 are split into two halves: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            out.push_back(WCHAR(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(WCHAR(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(WCHAR(c));
        }
    }
    return out;
}
