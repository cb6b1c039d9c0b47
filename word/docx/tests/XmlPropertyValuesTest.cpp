// Value tables, colours, escaping and entity decoding, and the growing buffers of the .docx property
// readers and writers.
#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/XmlElementCollector.h"
#include "word/docx/XmlPropertyValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Feeds the units to XmlEscapeCharacter one call at a time and moves on by the count each call
// returns, so a surrogate pair is stepped over as one character. Only the first call's count goes
// into taken: 2 for a pair, 1 for a single unit.
std::string PropertyEscaped(const std::vector<uint16_t>& units, bool attribute, uint32_t* taken)
{
    std::string all;
    uint32_t at = 0;
    *taken = 0;
    while (at < units.size()) {
        char out[8] = {};
        // Starts above the limit checked below, so a call that succeeds without setting the length
        // is caught too.
        uint32_t length = 99;
        const uint32_t n = XmlEscapeCharacter(units.data() + at, uint32_t(units.size() - at), out,
                                              &length, attribute);
        // A count of 0 would keep the loop from ever ending, and a length above 7 cannot be a
        // proper answer: the longest one expected here is six bytes, for an escaped quote. The
        // marker equals none of the expected strings, so the comparison in the test fails.
        if (n == 0 || length > 7) return "<bad>";
        if (at == 0) *taken = n;
        all.append(out, length);
        at += n;
    }
    return all;
}

} // namespace

TEST(XmlPropertyValuesTest, EscapesEveryClassOfUnit)
{
    // One row: the UTF-16 units, whether they go into an attribute value, the UTF-8 text expected
    // for all of them, and how many units the first call must take.
    struct Case {
        std::vector<uint16_t> units;
        bool attribute;
        const char* expected;
        uint32_t firstTaken;
    };
    // Quotes are escaped only in attribute values. For a pair, 0xD83D 0xDE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8. The literal before the "a" is split
    // because a hex escape takes every hex digit that follows and would swallow the letter.
    const Case cases[] = {
        {{'A'}, false, "A", 1},
        {{'&'}, false, "&amp;", 1},
        {{'<'}, true, "&lt;", 1},
        {{'>'}, false, "&gt;", 1},
        {{'"'}, false, "\"", 1},
        {{'"'}, true, "&quot;", 1},
        {{'\''}, false, "'", 1},
        {{'\''}, true, "&apos;", 1},
        {{9}, false, "_", 1},  // tabs and breaks are elements of their own
        {{0}, false, "_", 1},
        {{31}, true, "_", 1},
        {{0x7F}, false, "\x7F", 1},
        {{0xE9}, false, "\xC3\xA9", 1},
        {{0x4E2D}, false, "\xE4\xB8\xAD", 1},
        {{0xFFFD}, false, "\xEF\xBF\xBD", 1},
        // A pair is one character: its 4-byte sequence, never two 3-byte halves.
        {{0xD83D, 0xDE00}, false, "\xF0\x9F\x98\x80", 2},
        {{0xDBFF, 0xDFFF}, true, "\xF4\x8F\xBF\xBF", 2},
        {{0xD800, 0xDC00}, false, "\xF0\x90\x80\x80", 2},
        // Lone halves and the two non-characters become U+FFFD.
        {{0xD83D}, false, "\xEF\xBF\xBD", 1},
        {{0xDE00}, false, "\xEF\xBF\xBD", 1},
        {{0xDE00, 0xD83D}, false, "\xEF\xBF\xBD\xEF\xBF\xBD", 1},
        {{0xD83D, 'a'}, false, "\xEF\xBF\xBD" "a", 1},
        {{0xFFFE}, false, "\xEF\xBF\xBD", 1},
        {{0xFFFF}, true, "\xEF\xBF\xBD", 1},
    };
    for (const Case& c : cases) {
        uint32_t taken = 0;
        EXPECT_EQ(PropertyEscaped(c.units, c.attribute, &taken), c.expected)
            << "first unit " << std::hex << c.units[0];
        EXPECT_EQ(taken, c.firstTaken) << "first unit " << std::hex << c.units[0];
    }

    // A high half that is the last unit available is lone, whatever follows in memory.
    const uint16_t pair[] = {0xD83D, 0xDE00};
    // The array holds a complete pair, but the first call is told that just one unit is available.
    // It has to go by the count and answer with U+FFFD, not look at the second unit.
    char out[8];
    uint32_t length = 0;
    EXPECT_EQ(XmlEscapeCharacter(pair, 1, out, &length, false), 1u);
    EXPECT_EQ(std::string(out, length), "\xEF\xBF\xBD");
    // With nothing available both the count and the length are 0, so a caller that loops must test
    // for 0 or it would never advance.
    EXPECT_EQ(XmlEscapeCharacter(pair, 0, out, &length, false), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(XmlEscapeCharacter(pair, 2, out, nullptr, false), 2u); // length may be null
}

TEST(XmlPropertyValuesTest, EscapedTextReadsBackAsWritten)
{
    // Whatever the writer produces must decode to the same text, so a save loses no character.
    const std::vector<uint16_t> text = {'a', '&', '<', '>', '"', '\'', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 'z'};
    uint32_t taken = 0;
    // Attribute mode is used because it escapes both kinds of quote as well, so every named escape
    // goes through the round trip.
    const std::string written = PropertyEscaped(text, true, &taken);
    std::string decoded;
    ASSERT_TRUE(XmlDecodeAttributeValue(written.data(), uint32_t(written.size()), &decoded));
    // The writer takes UTF-16 and the reader delivers UTF-8, so the pair 0xD83D 0xDE00 comes back
    // as one 4-byte sequence.
    EXPECT_EQ(decoded, "a&<>\"'\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
}

TEST(XmlPropertyValuesTest, DecodesEntityReferences)
{
    struct Case {
        const char* text;
        uint32_t available; // 0: the whole text
        // The expected UTF-16 result; consumed below counts the '&' and the ';' too, so 4 for
        // "&lt;x" leaves the x unread.
        std::vector<uint16_t> units;
        uint32_t consumed;
    };
    // Two kinds of failure are kept apart: a well-formed number that names no XML character gives
    // U+FFFD, while a malformed or unknown reference gives '_'. For 70000 = 0x11170, taking off
    // 0x10000 leaves 0x1170; its upper bits give 0xD800 + 4 and its low ten bits 0xDC00 + 0x170,
    // hence 0xD804 0xDD70. The twenty-digit number is too large even for 64 bits and must not wrap
    // round to a valid character.
    const Case cases[] = {
        {"&lt;x", 0, {'<'}, 4},
        {"&gt;", 0, {'>'}, 4},
        {"&amp;", 0, {'&'}, 5},
        {"&quot;", 0, {'"'}, 6},
        {"&apos;", 0, {'\''}, 6},
        {"&nbsp;", 0, {' '}, 6},
        {"&#65;", 0, {'A'}, 5},
        {"&#233;", 0, {0xE9}, 6},
        {"&#x41;", 0, {'A'}, 6},
        {"&#X4e2D;", 0, {0x4E2D}, 8},
        {"&#65535;", 0, {0xFFFD}, 8},     // U+FFFF is no XML character
        {"&#70000;", 0, {0xD804, 0xDD70}, 8}, // above 16 bits: the pair, not the low 16 bits
        {"&#x1F600;", 0, {0xD83D, 0xDE00}, 9},
        {"&#x10FFFF;", 0, {0xDBFF, 0xDFFF}, 10},
        {"&#x110000;", 0, {0xFFFD}, 10},
        {"&#99999999999999999999;", 0, {0xFFFD}, 23},
        {"&#0;", 0, {0xFFFD}, 4},
        {"&#x0;", 0, {0xFFFD}, 5},
        {"&#xD800;", 0, {0xFFFD}, 8},
        {"&#1;", 0, {0xFFFD}, 4},
        {"&#9;", 0, {9}, 4},
        {"&#x;", 0, {'_'}, 4},
        {"&#12a;", 0, {'_'}, 6},
        {"&#xG1;", 0, {'_'}, 6},
        {"&bogus;", 0, {'_'}, 7},
        {"&LT;", 0, {'_'}, 4},
        {"&a;", 0, {'_'}, 3},  // a ';' two bytes after the '&'
        {"&;", 0, {'_'}, 2},
        {"&amp", 0, {'_'}, 4}, // no ';': runs to the end
        {"&amp;", 4, {'_'}, 4}, // the ';' lies past what is available
        {"&", 0, {'_'}, 1},
    };
    for (const Case& c : cases) {
        const uint32_t available = c.available ? c.available : uint32_t(strlen(c.text));
        // Marker values that no row expects, so that a unit left unwritten, or one written without
        // need, shows up.
        uint16_t out[2] = {0x1111, 0x2222};
        uint32_t count = 0;
        EXPECT_EQ(XmlDecodeEntity(c.text, available, out, &count), c.consumed) << c.text;
        // Must stop the test on a mismatch, because the count decides below whether units[1] is
        // read.
        ASSERT_EQ(count, c.units.size()) << c.text;
        EXPECT_EQ(out[0], c.units[0]) << c.text;
        if (count == 2) {
            EXPECT_EQ(out[1], c.units[1]) << c.text;
        } else {
            EXPECT_EQ(out[1], 0x2222) << c.text; // a one-unit answer writes one unit
        }
    }
    uint16_t out[2];
    // Preset to a non-zero value to prove that the call clears it. This case stands outside the
    // table because an available of 0 there means the whole text.
    uint32_t count = 7;
    EXPECT_EQ(XmlDecodeEntity("&amp;", 0, out, &count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST(XmlPropertyValuesTest, HexColoursAndOnOffValues)
{
    // Text that is not a colour yields 0, the same value as black, so the result alone cannot tell
    // the two apart. One bad digit rejects the whole text: "12G456" gives 0, not 0x12. Eight
    // digits still fit in 32 bits, nine do not.
    const std::pair<const char*, uint32_t> colours[] = {
        {"FF0000", 0xFF0000}, {"00ff80", 0x00FF80}, {"aBcDeF", 0xABCDEF}, {"1F497D", 0x1F497D},
        {"auto", 0},          {"", 0},              {"12G456", 0},        {"#FF0000", 0},
        {"FF 000", 0},        {"0", 0},             {"FFFFFFFF", 0xFFFFFFFF}, {"100000000", 0},
    };
    for (const auto& [text, value] : colours) EXPECT_EQ(XmlParseHexColor(text), value) << text;
    EXPECT_EQ(XmlParseHexColor(nullptr), 0u);

    EXPECT_TRUE(XmlOnOffValue(nullptr, 0)); // no w:val: on
    // The match is exact in case and length. An empty value is off, although a missing one is on.
    const std::pair<const char*, bool> values[] = {
        {"1", true},  {"true", true},   {"on", true},  {"0", false},  {"false", false}, {"off", false},
        {"", false},  {"TRUE", false},  {"yes", false}, {"11", false}, {"truex", false},
    };
    for (const auto& [text, on] : values) EXPECT_EQ(XmlOnOffValue(text, uint32_t(strlen(text))), on) << text;
}

TEST(XmlPropertyValuesTest, ValueTablesMatchWholeNames)
{
    auto u = [](const char* s) { return XmlUnderlineCodeOf(s, uint32_t(strlen(s))); };
    EXPECT_EQ(u("single"), 1);
    EXPECT_EQ(u("dashLongHeavy"), 55);
    EXPECT_EQ(u("wavyDouble"), 43);
    EXPECT_EQ(u("none"), 0);
    EXPECT_EQ(u("sing"), 0);     // a prefix is no match
    EXPECT_EQ(u("singlex"), 0);
    EXPECT_EQ(u("Single"), 0);
    // Called directly, because the lambda would pass the null pointer to strlen.
    EXPECT_EQ(XmlUnderlineCodeOf(nullptr, 0), 0);
    // Every written underline name reads back as its code.
    for (uint32_t code = 0; code < 64; ++code) {
        // Codes without a name return null and are skipped.
        if (const char* name = XmlUnderlineName(code)) {
            EXPECT_EQ(u(name), code) << name;
        }
    }
    EXPECT_STREQ(XmlUnderlineName(0), "none");
    EXPECT_EQ(XmlUnderlineName(5), nullptr);

    auto h = [](const char* s) { return XmlHighlightCodeOf(s, uint32_t(strlen(s))); };
    EXPECT_EQ(h("black"), 1);
    EXPECT_EQ(h("yellow"), 7);
    EXPECT_EQ(h("lightGray"), 16);
    EXPECT_EQ(h("none"), 0);

    auto s = [](const char* v) { return XmlShadingPatternCodeOf(v, uint32_t(strlen(v))); };
    EXPECT_EQ(s("clear"), 0);
    // "pct5" is a prefix of "pct50", so a lookup that compared only the shorter length would mix
    // up codes 2 and 8.
    EXPECT_EQ(s("pct5"), 2);
    EXPECT_EQ(s("pct50"), 8);
    EXPECT_EQ(s("thinReverseDiagStripe"), 23);
    EXPECT_EQ(s("pct95"), 60);
    // An unknown pattern falls back to 0, which is also the code of "clear".
    EXPECT_EQ(s("pct"), 0);

    for (uint32_t code = 0; code <= 4; ++code) {
        const char* name = XmlAlignmentName(code);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(XmlAlignmentCodeOf(name, uint32_t(strlen(name))), code);
    }
    EXPECT_EQ(XmlAlignmentName(5), nullptr);
    // Code 0 has a name of its own in the loop above, so an unknown alignment reads as that
    // alignment and not as an error.
    EXPECT_EQ(XmlAlignmentCodeOf("justify", 7), 0);

    EXPECT_EQ(XmlTabKindOf("clear", 5), 0x80);
    EXPECT_EQ(XmlTabKindOf("decimal", 7), 3);
    EXPECT_EQ(XmlTabKindOf("bar", 3), 4);
    EXPECT_EQ(XmlTabLeaderOf("middleDot", 9), 5);
    EXPECT_EQ(XmlTabLeaderOf("none", 4), 0);
    EXPECT_EQ(XmlVerticalPositionOf("superscript", 11), 1);
    EXPECT_EQ(XmlVerticalPositionOf("subscript", 9), 2);
    EXPECT_EQ(XmlVerticalPositionOf("baseline", 8), 0);
}

TEST(XmlPropertyValuesTest, TokenLookupsTakeTheIndexedAttribute)
{
    XmlAttribute attributes[] = {
        {"w:val", 5, "double", 6},
        {"w:color", 7, "red", 3},
        {"w:fill", 6, "pct20", 5},
    };
    XmlToken token{};
    token.kind = kXmlTokenEmptyElement;
    token.attributeCount = 3;
    token.attributes = attributes;
    EXPECT_EQ(XmlUnderlineCode(&token, 0), 3);
    // The attribute is picked by its index alone: w:color is no highlight attribute, yet its value
    // "red" is looked up among the highlight names.
    EXPECT_EQ(XmlHighlightCode(&token, 1), 6);
    EXPECT_EQ(XmlShadingPatternCode(&token, 2), 4);
    EXPECT_EQ(XmlUnderlineCode(&token, 3), 0); // past the attributes
    EXPECT_EQ(XmlHighlightCode(nullptr, 0), 0);
}

TEST(XmlPropertyValuesTest, GrowingBuffers)
{
    // A null pointer with length 0 is a valid empty buffer. The calls allocate and grow it and
    // update both variables; the caller releases it with free.
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    // Captures by reference, so it sees the current pointer and length even after a call has moved
    // the buffer.
    auto text = [&] { return std::string(reinterpret_cast<char*>(buffer), length); };

    EXPECT_EQ(XmlBufferWrap("<w:rPr>", 7, "</w:rPr>", 8, &buffer, &length), kQelOk);
    EXPECT_EQ(text(), "<w:rPr></w:rPr>");
    EXPECT_EQ(XmlAppendOnOffElement("w:b", 3, true, &buffer, &length), kQelOk);
    EXPECT_EQ(text(), "<w:rPr></w:rPr><w:b w:val=\"true\"/>");
    // Offset 7 is just behind the seven bytes of the opening tag, so the new element lands inside
    // the wrapper.
    EXPECT_EQ(XmlBufferInsert(7, "<w:i/>", 6, &buffer, &length), kQelOk);
    EXPECT_EQ(text(), "<w:rPr><w:i/></w:rPr><w:b w:val=\"true\"/>");
    EXPECT_EQ(XmlBufferInsert(0, "", 0, &buffer, &length), kQelOk);
    EXPECT_EQ(XmlBufferInsert(length + 1, "x", 1, &buffer, &length), generalErrInvalidParameter);
    EXPECT_EQ(text(), "<w:rPr><w:i/></w:rPr><w:b w:val=\"true\"/>"); // a refused insert changes nothing
    free(buffer);

    buffer = nullptr;
    length = 0;
    EXPECT_EQ(XmlAppendOnOffElement("w:smallCaps", 11, false, &buffer, &length), kQelOk);
    EXPECT_EQ(text(), "<w:smallCaps w:val=\"false\"/>");
    // Wrapping a buffer that already has content puts the first text before it and the second
    // behind it.
    EXPECT_EQ(XmlBufferWrap("<w:rPr>", 7, "</w:rPr>", 8, &buffer, &length), kQelOk);
    EXPECT_EQ(text(), "<w:rPr><w:smallCaps w:val=\"false\"/></w:rPr>");
    free(buffer);
}

}  // namespace scribon
