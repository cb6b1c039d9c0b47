/*
 * Translates attribute values of run and paragraph properties to numeric codes and back, and
 * assembles XML fragments and level texts in memory blocks the caller owns. The table look-ups
 * rest on two templates, one from name to code and one from code to name; the token variants first
 * fetch the attribute and then use the same look-up. The fragment helpers funnel into
 * XmlBufferInsert, which alone resizes the byte block. XmlReadLevelText decodes in one forward
 * pass and stores its units through LevelTextAppend. No state outlives a call except what the
 * caller's pointers hold.
 */
#include "word/docx/XmlPropertyValues.h"

#include "foundation/xml/XmlEscape.h"
#include "foundation/xml/XmlTokenizer.h"
#include "wince/WideString.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

namespace {

// One row of a value table. The code is kept at 32 bits, and the public functions narrow it to
// their own result type, so a new row's code must fit that type.
struct PropertyValueName {
    const char* name;
    int32_t code;
};

// No row holds code 0, so "none" and an unknown name both read as 0. The numbering has gaps, hence
// a search rather than indexing by code.
constexpr PropertyValueName kPropertyUnderlineNames[] = {
    {"single", 1},        {"words", 2},         {"double", 3},          {"dotted", 4},
    {"thick", 6},         {"dash", 7},          {"dotDash", 9},         {"dotDotDash", 10},
    {"wave", 11},         {"dottedHeavy", 20},  {"dashedHeavy", 23},    {"dashDotHeavy", 25},
    {"dashDotDotHeavy", 26}, {"wavyHeavy", 27}, {"dashLong", 39},       {"wavyDouble", 43},
    {"dashLongHeavy", 55},
};

constexpr PropertyValueName kPropertyHighlightNames[] = {
    {"black", 1},      {"blue", 2},       {"cyan", 3},         {"green", 4},
    {"magenta", 5},    {"red", 6},        {"yellow", 7},       {"white", 8},
    {"darkBlue", 9},   {"darkCyan", 10},  {"darkGreen", 11},   {"darkMagenta", 12},
    {"darkRed", 13},   {"darkYellow", 14}, {"darkGray", 15},   {"lightGray", 16},
};

// "clear" has code 0, the same answer an unlisted name gets, so a caller cannot tell the two apart
// from the result.
constexpr PropertyValueName kPropertyShadingNames[] = {
    {"clear", 0},          {"solid", 1},          {"pct5", 2},              {"pct10", 3},
    {"pct20", 4},          {"pct25", 5},          {"pct30", 6},             {"pct40", 7},
    {"pct50", 8},          {"pct60", 9},          {"pct70", 10},            {"pct75", 11},
    {"pct80", 12},         {"pct90", 13},         {"horzStripe", 14},       {"vertStripe", 15},
    {"diagStripe", 16},    {"reverseDiagStripe", 17}, {"horzCross", 18},    {"diagCross", 19},
    {"thinHorzStripe", 20}, {"thinVertStripe", 21}, {"thinDiagStripe", 22}, {"thinReverseDiagStripe", 23},
    {"thinHorzCross", 24}, {"thinDiagCross", 25},  {"pct12", 37},           {"pct15", 38},
    {"pct35", 43},         {"pct37", 44},         {"pct45", 46},            {"pct55", 49},
    {"pct62", 51},         {"pct65", 52},         {"pct85", 57},            {"pct87", 58},
    {"pct95", 60},
};

constexpr PropertyValueName kPropertyAlignmentNames[] = {
    {"left", 0}, {"center", 1}, {"right", 2}, {"both", 3}, {"distribute", 4},
};

// "clear" has a bit above the range of the other kinds and still fits the uint8_t that
// XmlTabKindOf returns. "left" is 0, which makes it the kind of an unknown name too.
constexpr PropertyValueName kPropertyTabKindNames[] = {
    {"clear", 0x80}, {"left", 0}, {"center", 1}, {"right", 2}, {"decimal", 3}, {"bar", 4},
};

constexpr PropertyValueName kPropertyTabLeaderNames[] = {
    {"dot", 1}, {"hyphen", 2}, {"underscore", 3}, {"heavy", 4}, {"middleDot", 5},
};

constexpr PropertyValueName kPropertyVerticalNames[] = {
    {"superscript", 1}, {"subscript", 2},
};

// The value need not end in a zero byte, so its length is compared first. That keeps memcmp inside
// both strings and stops prefixes from matching: "dash" with length 4 does not match "dashLong".
template <size_t N>
int32_t PropertyCodeOf(const PropertyValueName (&table)[N], const char* value, uint32_t length)
{
    if (!value) return 0;
    for (const PropertyValueName& entry : table) {
        if (strlen(entry.name) == length && memcmp(entry.name, value, length) == 0) return entry.code;
    }
    return 0;
}

// Answers a pointer to a string literal, which the caller must not free. Codes are unique within
// the tables searched this way, so the order of rows does not affect the result.
template <size_t N>
const char* PropertyNameOf(const PropertyValueName (&table)[N], uint32_t code)
{
    for (const PropertyValueName& entry : table) {
        if (uint32_t(entry.code) == code) return entry.name;
    }
    return nullptr;
}

const XmlAttribute* PropertyAttributeAt(const XmlToken* token, uint32_t index)
{
    if (!token || !token->attributes || index >= token->attributeCount) return nullptr;
    return &token->attributes[index];
}

// Common failure path of the growing buffer. A failed realloc leaves the old block allocated, so
// it is freed here, and clearing pointer and length keeps the caller from using or freeing it
// again.
QelError PropertyBufferFail(uint8_t** buffer, uint32_t* length)
{
    free(*buffer);
    *buffer = nullptr;
    *length = 0;
    return wordErrMemoryError;
}

} // namespace

uint16_t XmlUnderlineCodeOf(const char* value, uint32_t length)
{
    return uint16_t(PropertyCodeOf(kPropertyUnderlineNames, value, length));
}

const char* XmlUnderlineName(uint32_t code)
{
    // Answered here because the table has no row for 0; without this line the result would be
    // null, as for an unknown code.
    if (code == 0) return "none";
    return PropertyNameOf(kPropertyUnderlineNames, code);
}

uint16_t XmlHighlightCodeOf(const char* value, uint32_t length)
{
    return uint16_t(PropertyCodeOf(kPropertyHighlightNames, value, length));
}

int16_t XmlShadingPatternCodeOf(const char* value, uint32_t length)
{
    return int16_t(PropertyCodeOf(kPropertyShadingNames, value, length));
}

uint8_t XmlAlignmentCodeOf(const char* value, uint32_t length)
{
    return uint8_t(PropertyCodeOf(kPropertyAlignmentNames, value, length));
}

const char* XmlAlignmentName(uint32_t code)
{
    return PropertyNameOf(kPropertyAlignmentNames, code);
}

uint8_t XmlTabKindOf(const char* value, uint32_t length)
{
    return uint8_t(PropertyCodeOf(kPropertyTabKindNames, value, length));
}

uint8_t XmlTabLeaderOf(const char* value, uint32_t length)
{
    return uint8_t(PropertyCodeOf(kPropertyTabLeaderNames, value, length));
}

uint16_t XmlVerticalPositionOf(const char* value, uint32_t length)
{
    return uint16_t(PropertyCodeOf(kPropertyVerticalNames, value, length));
}

uint16_t XmlUnderlineCode(const XmlToken* token, uint32_t attributeIndex)
{
    const XmlAttribute* a = PropertyAttributeAt(token, attributeIndex);
    return a ? XmlUnderlineCodeOf(a->value, a->valueLength) : 0;
}

uint16_t XmlHighlightCode(const XmlToken* token, uint32_t attributeIndex)
{
    const XmlAttribute* a = PropertyAttributeAt(token, attributeIndex);
    return a ? XmlHighlightCodeOf(a->value, a->valueLength) : 0;
}

int16_t XmlShadingPatternCode(const XmlToken* token, uint32_t attributeIndex)
{
    const XmlAttribute* a = PropertyAttributeAt(token, attributeIndex);
    return a ? XmlShadingPatternCodeOf(a->value, a->valueLength) : 0;
}

bool XmlOnOffValue(const char* value, uint32_t length)
{
    // A null value means on, but a value that is present with length 0 falls through to the
    // comparison and is off. The comparison is case-sensitive, so "True" is off as well.
    if (!value) return true;
    return (length == 1 && value[0] == '1') || (length == 4 && memcmp(value, "true", 4) == 0) ||
           (length == 2 && memcmp(value, "on", 2) == 0);
}

uint32_t XmlParseHexColor(const char* text)
{
    if (!text || !*text) return 0;
    uint32_t value = 0;
    uint32_t digits = 0;
    for (const char* p = text; *p; ++p) {
        uint32_t d;
        if (*p >= '0' && *p <= '9') d = uint32_t(*p - '0');
        else if (*p >= 'A' && *p <= 'F') d = uint32_t(*p - 'A' + 10);
        else if (*p >= 'a' && *p <= 'f') d = uint32_t(*p - 'a' + 10);
        else return 0;
        // Eight digits fill the 32 bits of value, so a ninth would push the first one out. Leading
        // zeros count as digits too.
        if (++digits > 8) return 0;
        // "FF8000" builds up as 0xF, 0xFF, 0xFF8 and so on to 0xFF8000.
        value = value * 16 + d;
    }
    return value;
}

// The source bytes must not lie inside *buffer, because realloc may move that block before they
// are copied. A count of 0 succeeds without allocating, so an empty buffer stays null.
QelError XmlBufferInsert(uint32_t position, const void* bytes, uint32_t count, uint8_t** buffer,
                         uint32_t* length)
{
    if (!buffer || !length || (count && !bytes)) return generalErrNULLPointer;
    if (position > *length) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    // The sum is taken in 64 bits, since in 32 bits it could wrap and yield a block too small for
    // the copy.
    if (uint64_t(*length) + count > 0xFFFFFFFFull) return PropertyBufferFail(buffer, length);
    auto* grown = static_cast<uint8_t*>(realloc(*buffer, size_t(*length) + count));
    if (!grown) return PropertyBufferFail(buffer, length);
    // Moves the tail up to open the gap; source and target may overlap, which memcpy does not
    // allow. Inserting 2 bytes at position 1 of 5 moves 4 bytes from offset 1 to offset 3.
    memmove(grown + position + count, grown + position, *length - position);
    memcpy(grown + position, bytes, count);
    *buffer = grown;
    *length += count;
    return kQelOk;
}

QelError XmlBufferAppend(const void* bytes, uint32_t count, uint8_t** buffer, uint32_t* length)
{
    // Checked here because *length is read to form the position before XmlBufferInsert makes its
    // own checks.
    if (!length) return generalErrNULLPointer;
    return XmlBufferInsert(*length, bytes, count, buffer, length);
}

QelError XmlBufferWrap(const void* prefix, uint32_t prefixLength, const void* suffix,
                       uint32_t suffixLength, uint8_t** buffer, uint32_t* length)
{
    // The suffix goes in second, at the length the prefix has already enlarged. If the prefix
    // fails for lack of memory, the block is already gone and nothing more is appended.
    if (QelError e = XmlBufferInsert(0, prefix, prefixLength, buffer, length)) return e;
    return XmlBufferAppend(suffix, suffixLength, buffer, length);
}

// The name is copied as given, without escaping.
QelError XmlAppendOnOffElement(const char* name, uint32_t nameLength, bool on, uint8_t** buffer,
                               uint32_t* length)
{
    if (!name) return generalErrNULLPointer;
    if (QelError e = XmlBufferAppend("<", 1, buffer, length)) return e;
    if (QelError e = XmlBufferAppend(name, nameLength, buffer, length)) return e;
    const char* tail = on ? " w:val=\"true\"/>" : " w:val=\"false\"/>";
    return XmlBufferAppend(tail, uint32_t(strlen(tail)), buffer, length);
}

namespace {

// Points at the caller's own three variables, so units stored before an error remain visible to
// the caller.
struct LevelTextBuffer {
    uint16_t** text;
    uint16_t* length;
    uint16_t* capacity;
};

QelError LevelTextAppend(const LevelTextBuffer& b, uint16_t unit)
{
    if (*b.length == 0xFFFF) return kQelOk; // the length field is full: the rest is dropped
    if (*b.length == *b.capacity) {
        // Capacity is capped so that it fits its 16-bit field: from 65530, adding 16 gives 65546,
        // which would be stored as 10, so 65535 is used instead.
        const uint32_t grown = uint32_t(*b.capacity) + 16 > 0xFFFF ? 0xFFFF : *b.capacity + 16u;
        auto* block = static_cast<uint16_t*>(realloc(*b.text, grown * sizeof(uint16_t)));
        // Unlike the byte buffer, the old block is kept on failure and still belongs to the
        // caller.
        if (!block) return wordErrMemoryError;
        *b.text = block;
        *b.capacity = uint16_t(grown);
    }
    (*b.text)[(*b.length)++] = unit;
    return kQelOk;
}

} // namespace

// An existing block and its capacity are reused, so *text must be null or a heap block of
// *capacity units. Only the length is reset.
QelError XmlReadLevelText(const char* value, uint32_t length, uint16_t** text, uint16_t* textLength,
                          uint16_t* capacity)
{
    if (!text || !textLength || !capacity) return generalErrNULLPointer;
    LevelTextBuffer out{text, textLength, capacity};
    *textLength = 0;
    if (!value) return kQelOk;
    const auto* b = reinterpret_cast<const uint8_t*>(value);
    for (uint32_t i = 0; i < length;) {
        const uint8_t c = b[i];
        uint32_t code = 0;
        uint32_t size = 1;
        if (c == '&') {
            uint16_t units[2] = {0, 0};
            uint32_t count = 0;
            // Decoded units go straight to the output, so a percent sign produced by a reference
            // does not start a placeholder. A size of 0 ends the reading with success and the text
            // so far.
            size = XmlDecodeEntity(value + i, length - i, units, &count);
            if (size == 0) break;
            for (uint32_t k = 0; k < count && k < 2; ++k) {
                if (QelError e = LevelTextAppend(out, units[k])) return e;
            }
            i += size;
            continue;
        }
        if (c == '%') {
            // Only "%" and a digit 1 to 9 stands for a level's number; a final "%" reads nothing after it.
            if (i + 1 < length && b[i + 1] >= '1' && b[i + 1] <= '9') {
                // "%1." gives the units 0 and '.', while "%0" keeps both its characters.
                if (QelError e = LevelTextAppend(out, uint16_t(b[i + 1] - '1'))) return e;
                i += 2;
                continue;
            }
            code = '%';
        } else if (c < 0x80) {
            code = c;
        } else if (c >= 0xC0 && c < 0xF8) {
            size = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
            if (i + size > length) return wordErrCorruptData;
            // Keeps the payload bits of the lead byte; each following byte adds six more. E2 80 A2
            // gives 0x2, then 0x80, then 0x2022.
            code = c & (c < 0xE0 ? 0x1F : (c < 0xF0 ? 0x0F : 0x07));
            for (uint32_t k = 1; k < size; ++k) {
                if ((b[i + k] & 0xC0) != 0x80) return wordErrCorruptData;
                code = (code << 6) | (b[i + k] & 0x3F);
            }
            // EF 82 B7 decodes to 0xF0B7 and is stored as 0xB7.
            if (size == 3 && code >= 0xF000 && code <= 0xF0FF) code &= 0xFF; // a symbol font's character
            // Must come before the surrogate split below, whose arithmetic holds only up to
            // 0x10FFFF. A lone surrogate is replaced as well.
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        } else if (c >= 0xF8 && c <= 0xFB) {
            size = 5;
            if (i + size > length) return wordErrCorruptData;
            code = '_';
        } else {
            return wordErrCorruptData; // a continuation byte in lead position, or 0xFC to 0xFF
        }
        if (code > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten bits 0xDE00.
            code -= 0x10000;
            if (QelError e = LevelTextAppend(out, uint16_t(0xD800 + (code >> 10)))) return e;
            if (QelError e = LevelTextAppend(out, uint16_t(0xDC00 + (code & 0x3FF)))) return e;
        } else if (QelError e = LevelTextAppend(out, uint16_t(code))) {
            return e;
        }
        i += size;
    }
    return kQelOk;
}

}  // namespace scribon
