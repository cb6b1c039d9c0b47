/*
 * Turns XML entity references into UTF-16 units and UTF-16 units into escaped UTF-8. Small lookups
 * for allowed characters, markup entities, predefined names and digits carry the rules, and the
 * two larger functions at the end combine them. Both of those answer how much input they used, so
 * a caller can walk a text by advancing that far each time. Nothing here keeps state between
 * calls.
 */
#include "foundation/xml/XmlEscape.h"
#include "wince/WideString.h"

#include <cstring>

bool XmlIsCharacter(uint32_t c) {
    if (c == 0x9 || c == 0xA || c == 0xD)
        return true;
    if (c < 0x20)
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    if (c == 0xFFFE || c == 0xFFFF)
        return false;
    return c <= 0x10FFFF;
}

const char* XmlMarkupEntity(uint32_t c, XmlQuoting quoting) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return quoting != kXmlQuotingContent ? "&quot;" : nullptr;
    case '\'':
        return quoting == kXmlQuotingAny ? "&apos;" : nullptr;
    default:
        return nullptr;
    }
}

int XmlHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

const XmlPredefinedEntity kXmlPredefinedEntities[5] = {
    {"quot", 4, '"'}, {"amp", 3, '&'}, {"lt", 2, '<'}, {"gt", 2, '>'}, {"apos", 4, '\''},
};

uint32_t XmlPredefinedEntityCharacter(const char* name, size_t length) {
    for (const XmlPredefinedEntity& e : kXmlPredefinedEntities)
        if (e.length == length && memcmp(e.name, name, length) == 0)
            return uint32_t(uint8_t(e.character));
    return 0;
}

bool XmlCharacterReferenceValue(const char* digits, size_t length, uint32_t base, uint32_t* value) {
    if (length == 0)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        int d = XmlHexDigit(digits[i]);
        if (d < 0 || uint32_t(d) >= base)
            return false;
        // Stopping the growth keeps v from overflowing however many digits follow, while the loop
        // still rejects a bad digit later on. For "99999999" in base 10, v reaches 9999999 after
        // seven digits and stays there.
        if (v <= 0x10FFFF)
            v = v * base + uint32_t(d); // past the limit it stays past it
    }
    *value = v > 0x10FFFF ? 0x110000 : uint32_t(v);
    return true;
}

uint32_t XmlDecodeEntity(const char* text, uint32_t available, uint16_t* out, uint32_t* unitCount)
{
    // The "_" prepared here remains the answer in every branch below that does not recognise the
    // reference.
    uint16_t units[2] = {'_', 0};
    uint32_t count = 1;
    uint32_t consumed = 0;
    if (text && available > 0) {
        uint32_t semi = 0;
        while (semi < available && text[semi] != ';') ++semi;
        consumed = semi < available ? semi + 1 : available;
        // At least two bytes must lie between '&' and ';', which also makes name[1] readable
        // further down.
        if (semi < available && semi > 2) {
            const char* name = text + 1;
            const uint32_t n = semi - 1;
            if (const uint32_t predefined = XmlPredefinedEntityCharacter(name, n))
                units[0] = uint16_t(predefined);
            else if (n == 4 && memcmp(name, "nbsp", 4) == 0) units[0] = ' ';
            else if (name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const uint32_t first = hex ? 2 : 1;
                uint32_t c = 0;
                // For "&#x;" n is 2 and first is 2, so no digits are left and the reference counts
                // as malformed.
                const bool valid =
                    first <= n && XmlCharacterReferenceValue(name + first, n - first, hex ? 16 : 10, &c);
                if (valid) {
                    if (!XmlIsCharacter(c)) {
                        units[0] = 0xFFFD;
                    } else if (c >= 0x10000) {
                        // For 0x1F600 the rest is 0xF600: its upper bits give 0x3D and so D83D,
                        // its low ten bits give 0x200 and so DE00.
                        units[0] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
                        units[1] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                        count = 2;
                    } else {
                        units[0] = uint16_t(c);
                    }
                }
            }
        }
    }
    if (out) {
        out[0] = units[0];
        if (count == 2) out[1] = units[1];
    }
    if (unitCount) *unitCount = consumed ? count : 0;
    return consumed;
}


uint32_t XmlEscapeCharacter(const uint16_t* units, uint32_t available, char* out, uint32_t* outLength,
                            bool attribute)
{
    uint32_t written = 0;
    uint32_t taken = 0;
    // A null out also answers 0, so a loop that advances by the answer must not pass one.
    if (units && available > 0 && out) {
        const uint16_t u = units[0];
        taken = 1;
        const char* entity = XmlMarkupEntity(u, attribute ? kXmlQuotingAny : kXmlQuotingContent);
        if (entity) {
            written = uint32_t(strlen(entity));
            // The entity is copied without its terminator; outLength alone tells where the output
            // ends.
            memcpy(out, entity, written);
        } else if (u < 32) {
            out[0] = '_';
            written = 1;
        } else if (u >= 0xD800 && u <= 0xDBFF && available > 1 && units[1] >= 0xDC00 &&
                   units[1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. This branch has to come
            // before the next one, which would match the high half by itself.
            const uint32_t c = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(units[1]) - 0xDC00);
            written = uint32_t(WinceEncodeUtf8(c, out));
            taken = 2;
        } else if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) {
            written = uint32_t(WinceEncodeUtf8(0xFFFD, out));
        } else {
            written = uint32_t(WinceEncodeUtf8(u, out));
        }
    }
    if (outLength) *outLength = written;
    return taken;
}
