// Small pieces the .docx part classes share: attribute lookup on a tokenizer token, the element
// collector that records which w:p, w:r and w:t hold the character at a wanted position (so the story
// writer knows exactly which tags to touch), and a stream read for which the end is no error.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/ValueArray.h"

#include <cstdint>
#include <string>

struct XmlToken;
class IQelStream;

namespace scribon {

// The value of the first attribute whose name has the same length and bytes, or null.
const char* XmlTokenGetAttribute(const XmlToken* token, const char* name);
// *out = a new zero-terminated C-heap copy of that value, or null when the attribute is absent (0
// either way); generalErrMemoryError when the copy cannot be had.
[[nodiscard]] QelError XmlTokenGetAttributeCopy(const XmlToken* token, const char* name, char** out);

// The text an attribute value stands for: the five predefined entities and character references
// (decimal and hexadecimal, written as UTF-8) decoded; an entity that is none of these is kept as it
// stands. Returns false when out is null.
bool XmlDecodeAttributeValue(const char* value, uint32_t length, std::string* out);

// The stream's Read, with its end-of-file code turned into success (countOut tells how much came).
[[nodiscard]] QelError StreamReadAllowingEnd(IQelStream* stream, void* buffer, uint32_t count,
                                             uint32_t* countOut);

// Element kinds of a span.
constexpr uint32_t kElementSpanOther = 0;
constexpr uint32_t kElementSpanParagraph = 1; // w:p
constexpr uint32_t kElementSpanRun = 2;       // w:r
constexpr uint32_t kElementSpanText = 3;      // w:t

// One element on the collector's path; offsets are byte offsets in the part (end-tag offsets 0 while
// the element is open).
struct ElementSpan {
    uint32_t startTagStart;
    uint32_t startTagEnd;
    uint32_t endTagStart;
    uint32_t endTagEnd;
    uint32_t firstCp;
    uint32_t endCp;
    uint32_t preserve; // 1 for a w:t with xml:space="preserve"
    uint32_t kind;
};

struct ElementSpanArray : ValueArrayOf<ElementSpan> {
    // generalErrInvalidParameter when index is not below the count.
    [[nodiscard]] QelError SetAt(uint32_t index, const ElementSpan& span) { return SetItem(index, span); }
    // generalErrMemoryError when the array cannot grow (first capacity 1, then doubling).
    [[nodiscard]] QelError Append(const ElementSpan& span) { return AppendItem(span); }
    void RemoveAt(uint32_t index);
};

// What the collector found, as the story writer takes it.
struct ElementInfo {
    ElementSpan paragraph; // the last w:p of the path, all zero when none
    ElementSpan run;
    ElementSpan text;
    uint32_t foundOffset;
    uint32_t foundLength;
    uint32_t characterClass; // left 0 for the caller
    uint32_t targetCp;
};

// Called in this order: Clear, Init, OnToken and OnCharacter for every token and character of the
// paragraph, ToElementInfo, Free.
struct XmlElementCollector {
    uint32_t targetCp;
    uint16_t foundCode;   // 13 for the paragraph mark of an empty w:p
    uint32_t foundOffset;
    uint32_t foundLength;
    bool found;
    uint32_t startCp;
    uint32_t baseOffset;  // part offset where tokenizing began; token offsets are relative to it
    uint32_t currentCp;
    uint32_t depth;       // elements open: the index of the next path entry
    ElementSpanArray path;

    void Clear();
    // Frees an earlier path and starts an empty one.
    [[nodiscard]] QelError Init(uint32_t target, uint32_t start, uint32_t base);
    [[nodiscard]] QelError OnToken(const XmlToken* token);
    // A character of the story at relative byte offset with its byte length.
    void OnCharacter(uint16_t code, uint32_t offset, uint32_t length);
    // For an element that the parser skipped whole after its start tag was fed.
    void PopDepth();
    uint32_t GetPathCount() const { return path.count; }
    const ElementSpan& GetPathEntry(uint32_t index) const { return path[index]; }
    void ToElementInfo(ElementInfo* info) const;
    void Free();
};

}  // namespace scribon
