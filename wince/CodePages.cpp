// Code-page conversion. Windows-1252 and UTF-8 are converted by our own code;
// Mac Roman and the double-byte pages (Shift-JIS 932, GBK 936, Big5 950) by
// tables built once from glibc's iconv, so that every conversion is a table
// look-up and an unmapped character is handled the device's way (default
// character instead of an error).
#include "wince/CodePages.h"

#include "wince/Kernel.h"
#include "wince/WideString.h"

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Windows-1252 bytes 0x80 to 0x9F. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, as on the device, so that
// any byte string survives a round trip.
const WCHAR kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A code page served by tables: toWide[b] for single bytes; for a lead byte,
// toWide[(lead << 8) | trail]. 0 means unmapped (except for byte 0 itself).
// fromWide[u] is the byte (< 0x100) or the lead/trail pair (>= 0x100).
struct Table {
    bool doubleByte = false;
    bool lead[256] = {};
    std::unique_ptr<WCHAR[]> toWide;
    std::unique_ptr<uint16_t[]> fromWide;
    bool ok = false;
};

const char* IconvName(UINT cp) {
    switch (cp) {
    case 10000: return "MACINTOSH";
    case 932: return "CP932";
    case 936: return "CP936";
    case 950: return "CP950";
    }
    return nullptr;
}

bool IsLeadByte(UINT cp, unsigned b) {
    switch (cp) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 950: return b >= 0x81 && b <= 0xFE;
    }
    return false;
}

// Converts bytes to one UTF-16 unit through iconv; 0 when they are not exactly one
// BMP character.
WCHAR IconvOne(iconv_t cd, const unsigned char* in, size_t n) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = (char*)in;
    size_t srcLeft = n;
    unsigned char out[8];
    char* dst = (char*)out;
    size_t dstLeft = sizeof out;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == (size_t)-1 || srcLeft != 0) return 0;
    if (sizeof out - dstLeft != 2) return 0;
    return WCHAR(out[0] | (out[1] << 8));
}

void BuildTable(UINT cp, Table& t) {
    const char* name = IconvName(cp);
    iconv_t dec = iconv_open("UTF-16LE", name);
    iconv_t enc = iconv_open(name, "UTF-16LE");
    if (dec == (iconv_t)-1 || enc == (iconv_t)-1) {
        if (dec != (iconv_t)-1) iconv_close(dec);
        if (enc != (iconv_t)-1) iconv_close(enc);
        return;
    }
    t.doubleByte = cp != 10000;
    t.toWide.reset(new WCHAR[65536]());
    t.fromWide.reset(new uint16_t[65536]());
    for (unsigned b = 0; b < 256; ++b) {
        t.lead[b] = IsLeadByte(cp, b);
        if (b < 0x80) {
            t.toWide[b] = WCHAR(b);
        } else if (!t.lead[b]) {
            unsigned char in[1] = {(unsigned char)b};
            t.toWide[b] = IconvOne(dec, in, 1);
        } else {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                unsigned char in[2] = {(unsigned char)b, (unsigned char)trail};
                t.toWide[(b << 8) | trail] = IconvOne(dec, in, 2);
            }
        }
    }
    // The device's GBK has the euro sign as a single byte.
    if (cp == 936 && !t.toWide[0x80]) t.toWide[0x80] = 0x20AC;
    // Apple's table since the euro: 0xDB is the euro sign, not the currency sign.
    // and 0xF0 is the Apple logo in the private use area.
    if (cp == 10000) {
        t.toWide[0xDB] = 0x20AC;
        t.toWide[0xF0] = 0xF8FF;
    }
    // The reverse direction: iconv's own choice where several byte sequences
    // give one character, else the first sequence that gives it.
    for (unsigned code = 1; code < 65536; ++code) {
        if (code < 256 && t.lead[code]) continue;
        WCHAR u = t.toWide[code];
        if (!u || t.fromWide[u]) continue;
        unsigned char in[2] = {(unsigned char)(u & 0xFF), (unsigned char)(u >> 8)};
        char* src = (char*)in;
        size_t srcLeft = 2;
        unsigned char out[4];
        char* dst = (char*)out;
        size_t dstLeft = sizeof out;
        iconv(enc, nullptr, nullptr, nullptr, nullptr);
        uint16_t value = uint16_t(code);
        if (iconv(enc, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1) {
            size_t n = sizeof out - dstLeft;
            unsigned v = n == 1 ? out[0] : n == 2 ? unsigned(out[0] << 8 | out[1]) : 0;
            if (v && t.toWide[v] == u) value = uint16_t(v);
        }
        t.fromWide[u] = value;
    }
    if (cp == 10000) {
        t.fromWide[0x20AC] = 0xDB;
        t.fromWide[0xF8FF] = 0xF0;
    }
    iconv_close(dec);
    iconv_close(enc);
    t.ok = true;
}

const Table* GetTable(UINT cp) {
    static Table tables[4];
    static std::once_flag once[4];
    int index = cp == 10000 ? 0 : cp == 932 ? 1 : cp == 936 ? 2 : cp == 950 ? 3 : -1;
    if (index < 0) return nullptr;
    std::call_once(once[index], [&] { BuildTable(cp, tables[index]); });
    return tables[index].ok ? &tables[index] : nullptr;
}

UINT gAcp = 0;

bool Supported(UINT cp) {
    switch (cp) {
    case 1252:
    case 65001:
    case 1200:
    case 1201: return true;
    case 10000:
    case 932:
    case 936:
    case 950: return GetTable(cp) != nullptr;
    }
    return false;
}

UINT Resolve(UINT cp) {
    switch (cp) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP: return GetACP();
    case CP_MACCP: return 10000;
    }
    return cp;
}

// Output of a conversion: counts while no buffer is given, else fills it.
template <typename T> struct Out {
    T* buf;
    size_t cap;
    size_t n = 0;
    bool overflow = false;
    void Put(T v) {
        if (buf) {
            if (n >= cap) {
                overflow = true;
                return;
            }
            buf[n] = v;
        }
        ++n;
    }
};

void PutCodePoint(Out<WCHAR>& out, uint32_t c) {
    if (c >= 0x10000) {
        out.Put(WCHAR(0xD800 + ((c - 0x10000) >> 10)));
        out.Put(WCHAR(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.Put(WCHAR(c));
    }
}

// The result of a conversion, with the device's order of failures.
int Finish(size_t count, bool overflow, bool rejected) {
    if (rejected) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return int(count);
}

} // namespace

UINT GetACP() {
    if (gAcp) return gAcp;
    static UINT fromEnv = [] {
        const char* s = getenv("TESSARY_ACP");
        UINT cp = s ? UINT(strtoul(s, nullptr, 10)) : 0;
        return cp && cp != 1200 && cp != 1201 && Supported(cp) ? cp : 1252u;
    }();
    return fromEnv;
}

UINT GetOEMCP() { return GetACP(); }

void WinceSetACP(UINT codePage) { gAcp = codePage; }

BOOL IsValidCodePage(UINT codePage) { return Supported(codePage) ? TRUE : FALSE; }

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    return IsLeadByte(Resolve(codePage), testChar) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) { return IsDBCSLeadByteEx(CP_ACP, testChar); }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wide,
                        int cchWideChar) {
    UINT cp = Resolve(codePage);
    if (!multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !wide) ||
        !Supported(cp) || (wide && (const void*)wide == (const void*)multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const unsigned char* s = reinterpret_cast<const unsigned char*>(multiByte);
    size_t n;
    if (cbMultiByte == -1) {
        if (cp == 1200 || cp == 1201) {
            n = 0;
            while (s[n] || s[n + 1]) n += 2;
            n += 2;
        } else {
            n = strlen(multiByte) + 1;
        }
    } else {
        n = size_t(cbMultiByte);
    }
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    Out<WCHAR> out{cchWideChar ? wide : nullptr, size_t(cchWideChar)};
    bool invalid = false;
    switch (cp) {
    case 1252:
        for (size_t i = 0; i < n; ++i) out.Put(s[i] >= 0x80 && s[i] < 0xA0 ? kCp1252High[s[i] - 0x80] : WCHAR(s[i]));
        break;
    case 65001:
        for (size_t i = 0; i < n;) {
            size_t at = i;
            uint32_t c = WinceDecodeUtf8(s, n, i);
            if (c == 0xFFFD && !(s[at] == 0xEF && i - at == 3)) invalid = true;
            PutCodePoint(out, c);
        }
        break;
    case 1200:
    case 1201:
        for (size_t i = 0; i + 1 < n; i += 2) out.Put(cp == 1200 ? WCHAR(s[i] | s[i + 1] << 8) : WCHAR(s[i] << 8 | s[i + 1]));
        if (n % 2) {
            invalid = true;
            out.Put(0xFFFD);
        }
        break;
    default: {
        const Table* t = GetTable(cp);
        for (size_t i = 0; i < n; ++i) {
            unsigned b = s[i];
            WCHAR u;
            if (t->lead[b]) {
                // A lead byte without a trail byte (at the end, or before the
                // terminator) stands alone as an unmapped character.
                if (i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] <= 0xFE) {
                    u = t->toWide[(b << 8) | s[i + 1]];
                    ++i;
                } else {
                    u = 0;
                }
            } else {
                u = t->toWide[b];
            }
            if (!u && b) {
                invalid = true;
                u = cp == 932 ? 0x30FB : u'?';
            }
            out.Put(u);
        }
        break;
    }
    }
    return Finish(out.n, out.overflow, invalid && strict);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    UINT cp = Resolve(codePage);
    bool unicode = cp == 65001 || cp == 1200 || cp == 1201;
    if (!wide || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !multiByte) ||
        !Supported(cp) || (unicode && (defaultChar || usedDefaultChar)) ||
        (multiByte && (const void*)wide == (const void*)multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = cchWideChar == -1 ? WcsLen(wide) + 1 : size_t(cchWideChar);
    Out<char> out{cbMultiByte ? multiByte : nullptr, size_t(cbMultiByte)};
    bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    bool invalid = false, usedDefault = false;
    auto putDefault = [&] {
        usedDefault = true;
        if (defaultChar && defaultChar[0]) {
            out.Put(defaultChar[0]);
            // A double-byte page takes a two-byte default character.
            if (cp != 1252 && cp != 10000 && defaultChar[1] && IsLeadByte(cp, (unsigned char)defaultChar[0]))
                out.Put(defaultChar[1]);
        } else {
            out.Put('?');
        }
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = wide[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        bool lone = !pair && c >= 0xD800 && c <= 0xDFFF;
        switch (cp) {
        case 65001:
            if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
            if (lone) {
                invalid = true;
                c = 0xFFFD;
            }
            {
                char bytes[4];
                int len = WinceEncodeUtf8(c, bytes);
                for (int k = 0; k < len; ++k) out.Put(bytes[k]);
            }
            break;
        case 1200:
            out.Put(char(c & 0xFF));
            out.Put(char(c >> 8));
            break;
        case 1201:
            out.Put(char(c >> 8));
            out.Put(char(c & 0xFF));
            break;
        case 1252: {
            int b = -1;
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                b = int(c);
            } else {
                for (int k = 0; k < 32; ++k)
                    if (kCp1252High[k] == c) b = 0x80 + k;
            }
            if (b >= 0) {
                out.Put(char(b));
            } else {
                // A surrogate pair is one character and gets one default character.
                if (pair) ++i;
                putDefault();
            }
            break;
        }
        default: {
            const Table* t = GetTable(cp);
            uint16_t v = c == 0 ? 0 : t->fromWide[c];
            if (c == 0 || v) {
                if (v >= 0x100) out.Put(char(v >> 8));
                out.Put(char(v & 0xFF));
            } else {
                if (pair) ++i;
                putDefault();
            }
            break;
        }
        }
    }
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return Finish(out.n, out.overflow, invalid && strict);
}
