// The small pieces every .docx property reader and writer shares: the value tables of the enumerated
// attributes of w:rPr and w:pPr, on/off values, hexadecimal colours, escaping a story's UTF-16 text
// into XML and decoding one entity reference (on the foundation's rules, foundation/xml/XmlEscape.h),
// and the two growing-buffer operations the fragment builders use.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlEscape.h"

#include <cstdint>

struct XmlToken;

namespace scribon {

// ---- Value tables. Names match by exact length and bytes; a name that is not listed gives 0. ----

// w:u w:val <-> underline code ("none" is 0 and only written).
uint16_t XmlUnderlineCodeOf(const char* value, uint32_t length);
// The name written for an underline code, or null for a code the table does not hold.
const char* XmlUnderlineName(uint32_t code);
// w:highlight w:val -> colour index 1..16.
uint16_t XmlHighlightCodeOf(const char* value, uint32_t length);
// w:shd w:val -> shading pattern code.
int16_t XmlShadingPatternCodeOf(const char* value, uint32_t length);
// w:jc w:val <-> paragraph alignment 0..4.
uint8_t XmlAlignmentCodeOf(const char* value, uint32_t length);
const char* XmlAlignmentName(uint32_t code); // null past 4
// w:tab w:val -> tab kind (0x80 for "clear"), w:leader -> leader 0..5.
uint8_t XmlTabKindOf(const char* value, uint32_t length);
uint8_t XmlTabLeaderOf(const char* value, uint32_t length);
// w:vertAlign w:val -> 1 superscript, 2 subscript, 0 anything else.
uint16_t XmlVerticalPositionOf(const char* value, uint32_t length);

// The same look-ups on the attribute at an index of a token (0 when the index is out of range).
uint16_t XmlUnderlineCode(const XmlToken* token, uint32_t attributeIndex);
uint16_t XmlHighlightCode(const XmlToken* token, uint32_t attributeIndex);
int16_t XmlShadingPatternCode(const XmlToken* token, uint32_t attributeIndex);

// A toggle's value: on without a value (null), or for "1", "true" and "on"; any other value is off.
bool XmlOnOffValue(const char* value, uint32_t length);

// Six (up to eight) hexadecimal digits of either case, as 0xRRGGBB. Anything else (an empty text,
// another character, more digits than 32 bits hold) gives 0, as "auto" does.
uint32_t XmlParseHexColor(const char* text);

// ---- Escaping and decoding ----


// XmlEscapeCharacter and XmlDecodeEntity, shared with the slideshow, are in foundation/xml/XmlEscape.h.

// Reads a "w:lvlText" value (raw attribute bytes) into a UTF-16 text: *text is a C-heap block grown
// 16 units at a time (*capacity units), *textLength the units used. References are decoded; "%" and a
// digit 1 to 9 become a placeholder unit 0 to 8 (the number of that level), any other "%" stays;
// characters above U+FFFF become their surrogate pair; U+F000 to U+F0FF (symbol fonts) keep their low
// byte; a five-byte sequence becomes "_". A damaged UTF-8 sequence gives wordErrCorruptData with the
// text read so far; wordErrMemoryError when the block cannot grow.
[[nodiscard]] QelError XmlReadLevelText(const char* value, uint32_t length, uint16_t** text, uint16_t* textLength,
                                        uint16_t* capacity);

// ---- Growing buffers: a malloc'ed block (null when empty) with a separate length; each operation
// grows it by exactly what it adds. On an allocation failure the block is freed, *buffer and *length
// become null and 0, and the answer is wordErrMemoryError; the caller abandons the fragment. ----

// Inserts count bytes at position (at most *length, else generalErrInvalidParameter and no change).
[[nodiscard]] QelError XmlBufferInsert(uint32_t position, const void* bytes, uint32_t count,
                                       uint8_t** buffer, uint32_t* length);
// Appends bytes at the end.
[[nodiscard]] QelError XmlBufferAppend(const void* bytes, uint32_t count, uint8_t** buffer,
                                       uint32_t* length);
// Puts prefix in front of the content and suffix after it.
[[nodiscard]] QelError XmlBufferWrap(const void* prefix, uint32_t prefixLength, const void* suffix,
                                     uint32_t suffixLength, uint8_t** buffer, uint32_t* length);
// "<name w:val=\"true\"/>" or with "false".
[[nodiscard]] QelError XmlAppendOnOffElement(const char* name, uint32_t nameLength, bool on,
                                             uint8_t** buffer, uint32_t* length);

}  // namespace scribon
