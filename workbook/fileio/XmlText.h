// Text of the Open XML parts in and out: entity and character-reference decoding of element
// content and attribute values, and the escaping every writer of the spreadsheet's Open XML parts
// goes through, on the foundation's rules (foundation/xml/XmlEscape.h). Characters XML 1.0 cannot carry (controls other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, lone surrogates) travel in the spreadsheet's _xHHHH_ form, and the
// underscore of a literal "_xHHHH_" is written _x005F_, so every text read back is the text written.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

struct SmallStr;
struct ByteBuf;

// Decodes a terminated text into out, which has room for as many bytes (narrow) or UTF-16 units
// (wide) as the text has bytes, plus the terminator:
// - a carriage return is dropped (the line ends of a part are line feeds);
// - "&quot;", "&amp;", "&lt;", "&gt;", "&apos;" and numeric character references ("&#8211;",
//   "&#x1F600;") give their characters; an entity runs to the next ';', tab, space or line feed,
//   which goes with it; any other entity, and one the text ends in, gives nothing (no entity
//   defined by a document is ever expanded);
// - "_xHHHH_" gives the UTF-16 unit HHHH (a surrogate pair in two such forms one character);
// - a line feed gives a space with the line-feed flag;
// - narrow: other bytes are copied; characters beyond the basic plane are four UTF-8 bytes, a lone
//   surrogate from a reference the engine's three-byte form;
// - wide: UTF-8 is decoded, characters beyond the basic plane into surrogate pairs, and a byte that
//   starts no valid sequence into one '_'.
// The flags argument takes kXmlDecodeLineFeedToSpace (1, the line-feed flag) and
// kXmlDecodeKeepUnderscoreForms (names and targets, which are no spreadsheet texts, keep "_xHHHH_").
// Returns the bytes or units written, without the terminator.
constexpr int kXmlDecodeLineFeedToSpace = 1;
constexpr int kXmlDecodeKeepUnderscoreForms = 2;
uint32_t XmlUnescapeText(const char* text, char* out, int flags);
uint32_t XmlUnescapeTextWide(const char* text, WCHAR* out, int flags);

// Sizes out (initialised with SmallStrInit; whatever it held is freed) for the text and decodes it
// into it, narrow (UTF-8) when narrow is non-zero, else UTF-16; flags as above. 0 or
// generalErrMemoryError.
[[nodiscard]] QelError XmlDecodeText(const char* text, SmallStr* out, int flags, int narrow);

// A narrow copy of text for use inside a quoted attribute value (or element content): '"', '&',
// '\'', '<' and '>' as entities, tab, line feed and carriage return as character references (an
// attribute value keeps them only so), and the _xHHHH_ forms above. out is initialised; whatever it
// held is freed; it is sized exactly. 0 or generalErrMemoryError.
[[nodiscard]] QelError XmlEscapeText(const char* text, SmallStr* out);

// Appends text as element content: '&', '<' and '>' as entities, a carriage return as "&#13;" (a
// parser would turn a literal one into a line feed), and the _xHHHH_ forms. Room for the exact
// length is made first, so a failure appends nothing. The buffer stays terminated.
[[nodiscard]] QelError XmlWriteEscapedText(ByteBuf* buffer, const char* text);

// How XmlEscapeText and the start-tag writer escape a value: the bytes XmlEscapeValue writes
// for text (without a terminator) in the given mode, and the writer itself (out holds that many).
enum XmlEscapeMode : uint32_t {
    kXmlEscapeContent = 0,   // element content
    kXmlEscapeAttribute = 1, // a value between double quotes
    kXmlEscapeAnyQuote = 2,  // a value between double or single quotes
};
uint64_t XmlEscapedLength(const char* text, XmlEscapeMode mode);
// Returns the bytes written.
uint32_t XmlEscapeValue(const char* text, XmlEscapeMode mode, char* out);
