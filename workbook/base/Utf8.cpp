// UTF-8 encoder and decoder of the engine, one UTF-16 unit per sequence.
#include "workbook/base/Utf8.h"
#include "wince/WideString.h"

#include <cstring>

#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

// Converts text between UTF-8 and 16-bit units, one sequence for one unit. Reading takes the
// length from the lead byte, makes sure that many bytes remain, then decodes and steps over them;
// the high bits of continuation bytes are not tested. Writing copies an encoded unit only if it
// fits whole. The Dup forms allocate for the worst case, and the caller owns the result.
int Utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0 || lead >= 0xFE) return 0;
    int n = 0;
    while (lead & 0x80) {
        ++n;
        lead = uint8_t(lead << 1);
    }
    return n;
}

WCHAR Utf8DecodeChar(const char* at) {
    auto b = reinterpret_cast<const uint8_t*>(at);
    if (b[0] < 0x80) return b[0];
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if (b[0] >= 0xC0 && b[0] <= 0xDF) return WCHAR(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
    if (b[0] >= 0xE0 && b[0] <= 0xEF)
        return WCHAR(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
    // Utf8ToWStr still skips the whole sequence, so F0 9F 98 80 reads as a single '_'.
    return u'_';
}

int Utf8EncodeChar(WCHAR c, char out[4]) {
    memset(out, 0, 4);
    return WinceEncodeUtf8(c, out);
}

size_t Utf8ToWStr(WCHAR* dst, size_t dstChars, const char* src) {
    if (dstChars == 0) return 0;
    size_t n = 0;
    const char* p = src;
    while (*p && n + 1 < dstChars) {
        int len = Utf8SequenceLength(uint8_t(*p));
        if (len == 0) {
            // A byte that starts no sequence reads as one '_'.
            dst[n++] = u'_';
            ++p;
            continue;
        }
        // A sequence cut short by the end of the text ends the reading.
        int have = 1;
        while (have < len && p[have]) ++have;
        if (have < len) break;
        dst[n++] = Utf8DecodeChar(p);
        p += len;
    }
    dst[n] = 0;
    return n;
}

WCHAR* Utf8ToWStrDup(const char* src) {
    if (!src) return nullptr;
    // No sequence yields more than one character, so the byte count is enough.
    size_t chars = strlen(src) + 1;
    size_t bytes;
    if (!EngineSizeMul(chars, sizeof(WCHAR), &bytes)) return nullptr;
    auto* d = static_cast<WCHAR*>(EngineAlloc(bytes));
    if (d) Utf8ToWStr(d, chars, src);
    return d;
}

size_t WStrToUtf8N(char* dst, size_t dstBytes, const WCHAR* src, size_t n) {
    if (dstBytes == 0) return 0;
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        char seq[4];
        int len = Utf8EncodeChar(src[i], seq);
        // The extra 1 is the terminator's place: a three-byte character needs dstBytes of at least
        // 4.
        if (used + len + 1 > dstBytes) break;
        memcpy(dst + used, seq, len);
        used += len;
    }
    dst[used] = 0;
    return used;
}

size_t WStrToUtf8(char* dst, size_t dstBytes, const WCHAR* src) {
    return WStrToUtf8N(dst, dstBytes, src ? src : u"", WStrLen(src));
}

char* WStrToUtf8Dup(const WCHAR* src) {
    size_t chars = size_t(WStrLen(src)) + 1, bytes;
    if (!EngineSizeMul(chars, 4, &bytes)) return nullptr;
    auto* d = static_cast<char*>(EngineAlloc(bytes));
    if (d) WStrToUtf8(d, bytes, src);
    return d;
}
