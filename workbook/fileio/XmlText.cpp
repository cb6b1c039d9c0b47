// Decoding and escaping of Open XML text. One walk serves both the sizing and the writing of an
// escaped value, so the room made always equals the bytes written.
#include "workbook/fileio/XmlText.h"
#include "wince/WideString.h"

#include <cstring>

#include "foundation/xml/XmlEscape.h"
#include "workbook/base/SmallStr.h"
#include "workbook/base/WBuf.h"

namespace {

static_assert(uint32_t(kXmlEscapeContent) == kXmlQuotingContent &&
                  uint32_t(kXmlEscapeAttribute) == kXmlQuotingDouble &&
                  uint32_t(kXmlEscapeAnyQuote) == kXmlQuotingAny,
              "the escape modes are the foundation's quotings");

// The unit HHHH when p (p[0] is '_') starts "_xHHHH", or -1.
int32_t XmlUnderscoreHexAt(const char* p) {
    if (p[1] != 'x') return -1;
    int32_t v = 0;
    for (int i = 2; i < 6; ++i) {
        int d = XmlHexDigit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The unit of an "_xHHHH_" form at p, or -1.
int32_t XmlUnderscoreEscapeAt(const char* p) {
    int32_t v = XmlUnderscoreHexAt(p);
    return v >= 0 && p[6] == '_' ? v : -1;
}

inline bool XmlIsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool XmlIsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A numeric character reference's name ("#8211", "#x1F600"); 0 when it is not one or names no
// character that a text can hold.
uint32_t XmlNumericReference(const char* name, size_t length) {
    if (length < 2 || name[0] != '#') return 0;
    size_t first = name[1] == 'x' ? 2 : 1;
    uint32_t v = 0;
    if (!XmlCharacterReferenceValue(name + first, length - first, first == 2 ? 16 : 10, &v)) return 0;
    if (v > 0x10FFFF || XmlIsHighSurrogate(v) || XmlIsLowSurrogate(v)) return 0;
    return v;
}

// The length of a valid UTF-8 sequence at p and its code point; 0 when p starts none.
int XmlUtf8Sequence(const uint8_t* p, uint32_t* codePoint) {
    uint8_t b = p[0];
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    }
    auto cont = [](uint8_t x) { return (x & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(p[1])) return 0;
        *codePoint = (uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(p[1]) || !cont(p[2])) return 0;
        uint32_t v = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (v < 0x800) return 0; // overlong
        *codePoint = v;          // surrogates included: the engine writes them so
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        uint32_t v = (uint32_t(b & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) |
                     (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (v < 0x10000 || v > 0x10FFFF) return 0;
        *codePoint = v;
        return 4;
    }
    return 0;
}

struct XmlNarrowSink {
    char* out;
    uint32_t n = 0;
    void Plain(uint8_t c) { out[n++] = char(c); }
    void Byte(char c) { out[n++] = c; }
    void CodePoint(uint32_t v) { n += uint32_t(WinceEncodeUtf8(v, out + n)); }
};

struct XmlWideSink {
    WCHAR* out;
    uint32_t n = 0;
    void Plain(uint8_t c) { out[n++] = WCHAR(c); }
    void CodePoint(uint32_t v) {
        if (v >= 0x10000) {
            v -= 0x10000;
            out[n++] = WCHAR(0xD800 + (v >> 10));
            out[n++] = WCHAR(0xDC00 + (v & 0x3FF));
        } else {
            out[n++] = WCHAR(v);
        }
    }
};

// The character of the entity whose name is name[0, length); 0 for none.
uint32_t XmlEntityCharacter(const char* name, size_t length) {
    // Named entities are known by their first letters.
    for (const XmlPredefinedEntity& entity : kXmlPredefinedEntities)
        if (length >= entity.length && memcmp(name, entity.name, entity.length) == 0)
            return uint32_t(entity.character);
    return XmlNumericReference(name, length);
}

template <bool Wide, class Sink> uint32_t XmlUnescapeInto(const char* text, Sink& sink, int flags) {
    bool lineFeedToSpace = flags & kXmlDecodeLineFeedToSpace;
    bool forms = !(flags & kXmlDecodeKeepUnderscoreForms);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    auto emit = [&](uint32_t v) {
        if (v == 0) return; // a zero would end the text early
        if (v == '\n' && lineFeedToSpace) v = ' ';
        sink.CodePoint(v);
    };
    // Bytes that need a look: the terminator, line ends, '&', '_' and, for the wide form, every
    // byte of a multi-byte sequence. Runs of other bytes are stored as they stand.
    static constexpr auto kPlain = [] {
        struct Table {
            bool narrow[256];
            bool wide[256];
        } t{};
        for (int b = 1; b < 256; ++b) {
            bool special = b == '\r' || b == '\n' || b == '&' || b == '_';
            t.narrow[b] = !special;
            t.wide[b] = !special && b < 0x80;
        }
        return t;
    }();
    const bool* plain = Wide ? kPlain.wide : kPlain.narrow;
    size_t i = 0;
    for (;;) {
        while (plain[p[i]]) sink.Plain(p[i++]);
        if (!p[i]) break;
        uint8_t c = p[i];
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '&') {
            size_t j = i + 1;
            while (p[j] && p[j] != ';' && p[j] != '\t' && p[j] != ' ' && p[j] != '\n') ++j;
            if (!p[j]) break; // the text ends inside the entity
            emit(XmlEntityCharacter(text + i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        if (c == '_' && forms) {
            int32_t u = XmlUnderscoreEscapeAt(text + i);
            if (u >= 0) {
                i += 7;
                uint32_t v = uint32_t(u);
                if (XmlIsHighSurrogate(v) && p[i] == '_') {
                    int32_t low = XmlUnderscoreEscapeAt(text + i);
                    if (low >= 0 && XmlIsLowSurrogate(uint32_t(low))) {
                        v = 0x10000 + ((v - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                        i += 7;
                    }
                }
                emit(v);
                continue;
            }
        }
        if constexpr (Wide) {
            uint32_t v = 0;
            int len = XmlUtf8Sequence(p + i, &v);
            if (len == 0) {
                emit('_');
                ++i;
            } else {
                emit(v);
                i += size_t(len);
            }
        } else {
            if (c == '\n') emit('\n');
            else sink.Byte(char(c));
            ++i;
        }
    }
    return sink.n;
}

// Walks text once, handing the escaped output to put(bytes, n).
template <class Put> void XmlEscapeWalk(const char* text, XmlEscapeMode mode, Put&& put) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    bool quoted = mode != kXmlEscapeContent;
    auto putUnit = [&](uint32_t u) {
        static const char hex[] = "0123456789ABCDEF";
        char form[7] = {'_', 'x', hex[(u >> 12) & 15], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15], '_'};
        put(form, 7);
    };
    size_t i = 0;
    while (p[i]) {
        uint8_t c = p[i];
        if (c < 0x80) {
            if (const char* entity = XmlMarkupEntity(c, XmlQuoting(mode))) {
                put(entity, uint32_t(strlen(entity)));
                ++i;
                continue;
            }
            switch (c) {
            case '\t':
                if (quoted) put("&#9;", 4);
                else put("\t", 1);
                break;
            case '\n':
                if (quoted) put("&#10;", 5);
                else put("\n", 1);
                break;
            case '\r': put("&#13;", 5); break;
            case '_':
                // A literal "_xHHHH_" would read back as the character it spells. "_xHHHH" is enough:
                // what follows it may itself be written in the _x form and close it.
                if (XmlUnderscoreHexAt(text + i) >= 0) put("_x005F_", 7);
                else put("_", 1);
                break;
            default:
                if (c < 0x20) putUnit(c);
                else put(text + i, 1);
                break;
            }
            ++i;
            continue;
        }
        uint32_t v = 0;
        int len = XmlUtf8Sequence(p + i, &v);
        if (len == 0) {
            put("\xEF\xBF\xBD", 3); // a byte that starts no character: the replacement character
            ++i;
            continue;
        }
        if (len == 3 && XmlIsHighSurrogate(v)) {
            // The engine writes a character beyond the basic plane as two three-byte surrogates.
            uint32_t low = 0;
            if (XmlUtf8Sequence(p + i + 3, &low) == 3 && XmlIsLowSurrogate(low)) {
                char four[4];
                WinceEncodeUtf8(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00), four);
                put(four, 4);
                i += 6;
                continue;
            }
        }
        if (len == 3 && (XmlIsHighSurrogate(v) || XmlIsLowSurrogate(v) || v == 0xFFFE || v == 0xFFFF))
            putUnit(v);
        else
            put(text + i, uint32_t(len));
        i += size_t(len);
    }
}

} // namespace

uint32_t XmlUnescapeText(const char* text, char* out, int flags) {
    XmlNarrowSink sink{out};
    uint32_t n = XmlUnescapeInto<false>(text, sink, flags);
    out[n] = 0;
    return n;
}

uint32_t XmlUnescapeTextWide(const char* text, WCHAR* out, int flags) {
    XmlWideSink sink{out};
    uint32_t n = XmlUnescapeInto<true>(text, sink, flags);
    out[n] = 0;
    return n;
}

QelError XmlDecodeText(const char* text, SmallStr* out, int flags, int narrow) {
    SmallStrFree(out);
    if (!text) text = "";
    size_t n = strlen(text);
    if (n >= UINT32_MAX) return generalErrMemoryError;
    QelError e = SmallStrReserve(out, uint32_t(n), narrow ? kSmallStrNarrow : kSmallStrWide);
    if (e) return e;
    if (narrow) XmlUnescapeText(text, SmallStrNarrow(out), flags);
    else XmlUnescapeTextWide(text, SmallStrWide(out), flags);
    return kQelOk;
}

uint64_t XmlEscapedLength(const char* text, XmlEscapeMode mode) {
    uint64_t n = 0;
    XmlEscapeWalk(text ? text : "", mode, [&](const char*, uint32_t k) { n += k; });
    return n;
}

uint32_t XmlEscapeValue(const char* text, XmlEscapeMode mode, char* out) {
    uint32_t n = 0;
    XmlEscapeWalk(text ? text : "", mode, [&](const char* s, uint32_t k) {
        memcpy(out + n, s, k);
        n += k;
    });
    return n;
}

QelError XmlEscapeText(const char* text, SmallStr* out) {
    SmallStrFree(out);
    uint64_t n = XmlEscapedLength(text, kXmlEscapeAnyQuote);
    if (n >= UINT32_MAX) return generalErrMemoryError;
    QelError e = SmallStrReserve(out, uint32_t(n), kSmallStrNarrow);
    if (e) return e;
    char* dst = SmallStrNarrow(out);
    dst[XmlEscapeValue(text, kXmlEscapeAnyQuote, dst)] = 0;
    return kQelOk;
}

QelError XmlWriteEscapedText(ByteBuf* buffer, const char* text) {
    uint64_t n = XmlEscapedLength(text, kXmlEscapeContent);
    if (n >= UINT32_MAX - uint64_t(buffer->length) - 1) return generalErrMemoryError;
    QelError e = ByteBufReserve(buffer, uint32_t(n) + 1);
    if (e) return e;
    buffer->length += XmlEscapeValue(text, kXmlEscapeContent, reinterpret_cast<char*>(buffer->data) + buffer->length);
    buffer->data[buffer->length] = 0;
    return kQelOk;
}
