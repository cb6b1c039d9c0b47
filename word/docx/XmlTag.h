// An editable copy of one XML start, end or empty-element tag: the .docx writers read a tag from
// the tokenizer, change its name or attributes, and write it back as text into a byte buffer or a
// part. Every string is an owned, zero-terminated copy on the C heap.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

struct XmlToken;

namespace scribon {

struct XmlTagAttribute {
    char* name;
    uint32_t nameLength;
    char* value; // stored as it stands in XML, entities and all
    uint32_t valueLength;
};

struct XmlTag {
    uint32_t kind; // kXmlTokenStartTag, kXmlTokenEndTag, kXmlTokenEmptyElement; kQelUnknown once freed
    uint32_t nameLength;
    char* name;
    uint32_t attributeCount;
    XmlTagAttribute* attributes;
};

// Clears name and attributes (without freeing them; the kind is left as it is).
void XmlTagInit(XmlTag* tag);
// Frees everything; kind kQelUnknown, name length 0.
void XmlTagFree(XmlTag* tag);

// Kind, name and attributes of a tokenizer token. A value holding a double quote (read from a
// single-quoted attribute) is kept as it is; the writer turns the quote into "&quot;".
// generalErrNULLPointer without a token, wordErrMemoryError when a copy cannot be had.
[[nodiscard]] QelError XmlTagCopyToken(XmlTag* tag, const XmlToken* token);
// Replaces the name, drops every attribute and sets the kind; nothing happens for a null name.
[[nodiscard]] QelError XmlTagSetName(XmlTag* tag, const char* name, uint32_t length, uint32_t kind);

// The value of the attribute named exactly so (length and bytes), or null.
const char* XmlTagGetAttribute(const XmlTag* tag, const char* name);
// That value read as a decimal integer (leading blanks and a sign allowed, digits up to the first
// other character); 0 when absent.
int32_t XmlTagGetIntAttribute(const XmlTag* tag, const char* name);

// Replaces the value of the named attribute, or appends the attribute. The value must already be
// XML (escaped). generalErrMemoryError for a null name or value; wordErrMemoryError when memory runs out.
[[nodiscard]] QelError XmlTagSetAttribute(XmlTag* tag, const char* name, uint32_t nameLength, const char* value,
                                          uint32_t valueLength);
// The same for plain text from outside XML (a target, a bookmark or font name typed or read from
// elsewhere): '&', '<', '>' and '"' are escaped, tab, line feed and carriage return written as
// character references, other control characters (which XML cannot hold) dropped.
[[nodiscard]] QelError XmlTagSetAttributeText(XmlTag* tag, const char* name, uint32_t nameLength, const char* text,
                                              uint32_t textLength);
// The integer in decimal, then XmlTagSetAttribute.
[[nodiscard]] QelError XmlTagSetIntAttribute(XmlTag* tag, const char* name, uint32_t nameLength, int32_t value);
// Removes the named attribute (later ones move down); 0 also when there is none.
[[nodiscard]] QelError XmlTagRemoveAttribute(XmlTag* tag, const char* name, uint32_t nameLength);
void XmlTagClearAttributes(XmlTag* tag);

// Writes the tag as `kind` (2 start, 4 end, 5 empty element) into *buffer, reallocated (C heap) to
// exactly the text's size, which goes to *length (no terminating zero). Nothing is written and 0 is
// returned when the tag's own kind is none of the three. generalErrMemoryError for a null buffer or
// length pointer or when the buffer cannot grow.
[[nodiscard]] QelError XmlTagWrite(const XmlTag* tag, uint32_t kind, uint8_t** buffer, uint32_t* length);
// XmlTagWrite with the tag's own kind.
[[nodiscard]] QelError XmlTagToText(const XmlTag* tag, uint8_t** buffer, uint32_t* length);
// Writes the tag and inserts its text into the caller's C-heap buffer of *length bytes at offset.
[[nodiscard]] QelError XmlTagInsertInto(const XmlTag* tag, uint32_t offset, uint8_t** buffer, uint32_t* length);
// XmlTagInsertInto at the end; generalErrInvalidParameter for a null buffer or length pointer.
[[nodiscard]] QelError XmlTagAppendTo(const XmlTag* tag, uint8_t** buffer, uint32_t* length);

}  // namespace scribon
