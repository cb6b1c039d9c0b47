// The shared rules of XML text: the characters XML 1.0 carries, the markup entities per quoting, the
// predefined entities and the digits of character references, each held against the XML rules.
#include "foundation/xml/XmlEscape.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

// Runs the escape functions over tables of inputs picked at the edges of their ranges, each with
// its expected answer beside it. The tests share no state and can run in any order. The tables
// also fix how "no" is said: nullptr for a character that needs no entity, 0 for a name that is
// not predefined, false with the output left alone for bad digits, and -1 for a character that is
// no hex digit.
TEST(XmlEscape, CharactersXmlCarries) {
    struct Case {
        uint32_t c;
        bool allowed;
    };
    // The values sit on both sides of each boundary: 0xD7FF is the last character before the
    // surrogates and 0xE000 the first after them, and 0x10FFFF is the last code point.
    const Case cases[] = {
        {0x0, false},        {0x8, false},    {0x9, true},     {0xA, true},      {0xB, false},
        {0xD, true},         {0x1F, false},   {0x20, true},    {0xD7FF, true},   {0xD800, false},
        {0xDBFF, false},     {0xDC00, false}, {0xDFFF, false}, {0xE000, true},   {0xFFFD, true},
        {0xFFFE, false},     {0xFFFF, false}, {0x10000, true}, {0x10FFFF, true}, {0x110000, false},
        {0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlIsCharacter(c.c), c.allowed) << std::hex << c.c;
}

TEST(XmlEscape, MarkupEntitiesDependOnTheQuoting) {
    struct Case {
        char c;
        const char* content;
        const char* doubleQuoted;
        const char* anyQuoted;
    };
    // A quote needs an entity only where it could close the value: neither quote in content, only
    // '"' between double quotes, both when the quoting may be either.
    const Case cases[] = {
        {'&', "&amp;", "&amp;", "&amp;"},   {'<', "&lt;", "&lt;", "&lt;"},
        {'>', "&gt;", "&gt;", "&gt;"},      {'"', nullptr, "&quot;", "&quot;"},
        {'\'', nullptr, nullptr, "&apos;"}, {'a', nullptr, nullptr, nullptr},
        {'\t', nullptr, nullptr, nullptr},  {';', nullptr, nullptr, nullptr},
    };
    // A std::string cannot be made from nullptr, and comparing the bare pointers would compare
    // addresses, so both sides become text first.
    auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.c));
        EXPECT_EQ(text(XmlMarkupEntity(uint8_t(c.c), kXmlQuotingContent)), text(c.content));
        EXPECT_EQ(text(XmlMarkupEntity(uint8_t(c.c), kXmlQuotingDouble)), text(c.doubleQuoted));
        EXPECT_EQ(text(XmlMarkupEntity(uint8_t(c.c), kXmlQuotingAny)), text(c.anyQuoted));
    }
    // A character beyond a byte whose low byte is a markup character is no markup character.
    EXPECT_EQ(XmlMarkupEntity(0x126, kXmlQuotingAny), nullptr);
}

TEST(XmlEscape, PredefinedEntitiesByExactName) {
    struct Case {
        const char* name;
        uint32_t character;
    };
    // Names come without '&' and ';'. "ampx" and "am" catch a look-up that matches on a prefix,
    // "AMP" one that ignores case, and "#38" shows that character references are not resolved
    // here.
    const Case cases[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"ampx", 0},
        {"am", 0},    {"AMP", 0},  {"nbsp", 0}, {"", 0},       {"#38", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlPredefinedEntityCharacter(c.name, strlen(c.name)), c.character) << c.name;
    // The table and the look-up agree, and every entry is its own name's length.
    for (const XmlPredefinedEntity& e : kXmlPredefinedEntities) {
        EXPECT_EQ(e.length, strlen(e.name));
        EXPECT_EQ(XmlPredefinedEntityCharacter(e.name, e.length), uint32_t(uint8_t(e.character)));
    }
}

TEST(XmlEscape, CharacterReferenceDigits) {
    struct Case {
        const char* digits;
        uint32_t base;
        bool valid;
        uint32_t value;
    };
    // Values beyond the last code point stop at 0x110000: 1114112 is exactly that number, and the
    // long run of 9s gives it too instead of wrapping round to some valid character. "0" is valid
    // here because only the digits are judged; XmlIsCharacter is what refuses the character 0.
    const Case cases[] = {
        {"65", 10, true, 65},
        {"8211", 10, true, 8211},
        {"0", 10, true, 0},
        {"1114111", 10, true, 0x10FFFF},
        {"1114112", 10, true, 0x110000},
        {"99999999999999999999", 10, true, 0x110000},
        {"41", 16, true, 0x41},
        {"1F600", 16, true, 0x1F600},
        {"1f600", 16, true, 0x1F600},
        {"10FFFF", 16, true, 0x10FFFF},
        {"110000", 16, true, 0x110000},
        {"FFFFFFFFFFFF", 16, true, 0x110000},
        {"", 10, false, 0},
        {"", 16, false, 0},
        {"6a", 10, false, 0},
        {"A", 10, false, 0},
        {"G", 16, false, 0},
        {"1 2", 10, false, 0},
        {"-1", 10, false, 0},
        {"12;", 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digits) + " base " + std::to_string(c.base));
        // No case expects this value, so a write made on a failing input would show.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(XmlCharacterReferenceValue(c.digits, strlen(c.digits), c.base, &value), c.valid);
        if (c.valid)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, 0xDEADu); // untouched
    }
    // The loop stops before 127 because a signed char cannot count past it: a bound of c <= 127
    // would hold forever.
    for (char c = 0; c < 127; ++c) {
        int d = XmlHexDigit(c);
        std::string digits = "0123456789abcdef";
        // The position in the digit string is the digit's value: 'B' is lowered to 'b' and found
        // at 11.
        size_t at = digits.find(char(tolower(c)));
        EXPECT_EQ(d, c && at != std::string::npos ? int(at) : -1) << int(c);
    }
}
