#include "foundation/xml/XmlEscape.h"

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
        if (v <= 0x10FFFF)
            v = v * base + uint32_t(d); // past the limit it stays past it
    }
    *value = v > 0x10FFFF ? 0x110000 : uint32_t(v);
    return true;
}
