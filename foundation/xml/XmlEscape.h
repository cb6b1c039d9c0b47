// The escaping and decoding rules of XML text every Open XML reader and writer shares: which
// characters XML 1.0 can carry, the entities of the markup characters, the five predefined entities
// and the digits of a character reference. The word processor's and the spreadsheet's text walkers
// are built on these, each with its own additions (the spreadsheet's _xHHHH_ forms, the word
// processor's UTF-16 units and "&nbsp;").
#pragma once

#include <cstddef>
#include <cstdint>

// A character XML 1.0 allows in a document: tab, line feed, carriage return, and U+0020 up to
// U+10FFFF except the surrogates, U+FFFE and U+FFFF.
bool XmlIsCharacter(uint32_t c);

// Where an escaped text goes, which decides the quotes that must become entities.
enum XmlQuoting : uint32_t {
    kXmlQuotingContent = 0, // element content: '&', '<' and '>'
    kXmlQuotingDouble = 1,  // a value between double quotes: '"' too
    kXmlQuotingAny = 2,     // a value between either quotes: '"' and '\'' too
};
// The entity a markup character is written as ("&amp;" ...), or null when it stands as itself.
const char* XmlMarkupEntity(uint32_t c, XmlQuoting quoting);

// The value of a hexadecimal digit of either case; -1 for any other character.
int XmlHexDigit(char c);

// The five entities every XML parser knows, and the character of one by its exact name (without
// '&' and ';'); 0 for any other name.
struct XmlPredefinedEntity {
    const char* name;
    uint32_t length;
    char character;
};
extern const XmlPredefinedEntity kXmlPredefinedEntities[5];
uint32_t XmlPredefinedEntityCharacter(const char* name, size_t length);

// The digits of a character reference ("8211" in base 10, "1F600" in base 16) as a number; a value
// past U+10FFFF is answered as 0x110000. False when there are no digits or one is not of the base.
bool XmlCharacterReferenceValue(const char* digits, size_t length, uint32_t base, uint32_t* value);

// Writes the character that starts at units[0] (available > 0 units) into out (at least 7 bytes) as
// element text, or as an attribute value when attribute is set, and answers how many units it took
// (1, or 2 for a surrogate pair, which becomes the one 4-byte UTF-8 sequence of its character).
// "&", "<", ">" become entities, and '"' and "'" too in an attribute; units below 32 become "_" (tabs
// and breaks are elements of their own); a lone surrogate, U+FFFE and U+FFFF become U+FFFD, since no
// XML parser accepts them. outLength (may be null) gets the bytes written. 0 when available is 0.
uint32_t XmlEscapeCharacter(const uint16_t* units, uint32_t available, char* out, uint32_t* outLength,
                            bool attribute);

// Decodes the entity reference at text[0] ('&'), available bytes long: it runs to the first ';' (or
// to the end of what is available) and the answer is the bytes it takes, the ';' included. out (2
// units) gets the character as UTF-16 and unitCount 1 or 2: the five predefined names, "&nbsp;" (a
// plain space), decimal "&#N;" and hexadecimal "&#xH;" references; a reference to 0, to a surrogate,
// past U+10FFFF or to any other character XML forbids gives U+FFFD; an unknown name, a malformed
// reference, and a ';' at most two bytes after the '&' give "_". 0 when available is 0.
uint32_t XmlDecodeEntity(const char* text, uint32_t available, uint16_t* out, uint32_t* unitCount);
