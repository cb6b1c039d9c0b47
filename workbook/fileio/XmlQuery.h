// Reading Open XML parts over the foundation's pull tokenizer: attribute getters on the token last
// read, a small path language that moves the tokenizer forward to an element (XmlQueryPath) and
// out of nested elements (XmlLeavePath), element text, and the package path of a relationship
// target. The workbook reader, the chart part reader and the slideshow's chart reader share them.
//
// Names of elements and attributes are compared as exact bytes, prefixes included ("r:id",
// "a:srgbClr"), whatever namespaces the part declares. Tokenizer results other than the end of
// the part, and the read callback's own codes, are handed back as they stand.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/Bitmap.h"

struct RcStr;
struct SmallStr;
struct XlsxPackage;

// The attribute's value (raw: entities are not decoded) or null when the tag has none of that name.
const char* XmlElementGetAttribute(const XmlToken* token, const char* name);
// The value as a decimal integer (leading spaces and a sign accepted, reading stops at the first
// non-digit, overflow gives -1). generalErrItemNotFound when absent.
[[nodiscard]] QelError XmlElementGetIntAttribute(const XmlToken* token, const char* name, int32_t* value);
// The value as a floating-point number, read with '.' whatever the locale. generalErrItemNotFound
// when absent.
[[nodiscard]] QelError XmlElementGetDoubleAttribute(const XmlToken* token, const char* name, double* value);
// The value as hexadecimal, split into mode byte (bits 24-31), red, green and blue: "FF4F81BD"
// gives mode 255, "4F81BD" mode 0. generalErrItemNotFound when absent.
[[nodiscard]] QelError XmlElementGetHexColorAttribute(const XmlToken* token, const char* name, CellColor* color);

// Reads a number the way the C library's strtod does in the C locale (leading spaces, sign,
// digits, '.', exponent; "inf" and "nan"); 0 when there is no number.
double XmlTextToDouble(const char* text);

// Moves the tokenizer forward to the element the path names and leaves its start or empty tag in
// token (after a final "text()" step, its text). "/a/b" starts at the part's root; "b/c" starts
// in the element of the token last read and looks only at its children, step by step: a child
// of another name is passed over whole (so deeper elements of the same name are never found), and
// so are text, comments and processing instructions between children. From an end tag or empty
// tag the search runs over the following siblings. Returns 0; generalErrItemNotFound when the
// context element ends first (the tokenizer then stands just after its end tag, which token
// holds) or the part ends; generalErrUnknownError for a bracketed predicate (none is supported);
// or a tokenizer error. The package, flag and values are kept for the callers' argument order and
// not used.
[[nodiscard]] QelError XmlQueryPath(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token,
                                    uint32_t* flag, const char* path, ...);

// Reads forward to the end tag of each element named by the path, innermost first ("c:v/c:pt"
// leaves a c:v and then its c:pt); elements met on the way are skipped whole. When token holds an
// empty-element tag of the first name, that element is already left. Returns 0,
// generalErrItemNotFound at the end of the part, or a tokenizer error.
[[nodiscard]] QelError XmlLeavePath(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token,
                                    const char* path);

// Reads the next token, which must be text (else generalErrItemNotFound), and decodes it into out
// (initialised; flags and kinds as for XmlDecodeText).
[[nodiscard]] QelError XmlReadElementText(XmlTokenizer* tokenizer, SmallStr* out, int flags, int narrow);

// The package path of a relationship's Target (the attribute as it stands in the part; entities
// are decoded here) relative to the folder of the part that holds the relationship ("xl/" or
// "xl/drawings", with or without the trailing '/'), resolved by the suite's one relationship
// resolver: a target from the package root ("/xl/...") is taken from there, "." and ".." are
// resolved. *path gets a new RcStr with one reference. generalErrItemNotFound when the target
// names no part (it climbs above the package root, or is an address); generalErrMemoryError.
[[nodiscard]] QelError XmlResolvePartPath(RcStr** path, const char* target, const char* baseFolder);

// The tokenizer's read callback for a part of a package: context is an XmlZipReadContext.
struct XmlZipReadContext {
    XlsxPackage* package;
    const char* partName;
    uint32_t position; // bytes of the part read so far; 0 to start
};
// Reads up to n bytes at the context's position through XlsxPackageReadPart. A full read, or a
// short one ending the part (vfileErrEOF), advances the position, stores the count and answers 0;
// any other error is answered as it stands. A part the package lacks reads as empty.
uint32_t XmlZipReadCallback(void* context, uint32_t n, uint8_t* buffer, uint32_t* count);
