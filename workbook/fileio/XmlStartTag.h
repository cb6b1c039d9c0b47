// The start-tag writer of the Open XML part writers: one tag from a format of "%x" pairs, one
// descriptor per pair, written in one go into the output buffer. Numbers are written with '.'
// whatever the locale; texts are escaped (XmlText.h), so any value gives well-formed XML.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct ByteBuf;

// The descriptors, each passed by pointer in the order of the format.
struct XmlIntAttr { // "%d": the integer in signed decimal
    const char* name;
    int32_t value;
};
struct XmlIntDefaultAttr { // "%D": left out when the value equals the default
    const char* name;
    int32_t value;
    int32_t defaultValue;
};
struct XmlDoubleAttr { // "%f": the number with five decimals
    const char* name;
    double value;
};
struct XmlDoubleDefaultAttr { // "%F": left out when XmlDoubleEqualsDefault
    const char* name;
    double value;
    double defaultValue;
};
struct XmlTextAttr { // "%s": UTF-8 text (null writes an empty value)
    const char* name;
    const char* text;
};
struct XmlTextDefaultAttr { // "%S": left out when the text equals the default (null counts as "")
    const char* name;
    const char* text;
    const char* defaultText;
};
struct XmlRangeAttr { // "%r": the range in A1 form (XmlRangeRefToText)
    const char* name;
    uint32_t firstColumn;
    uint32_t firstRow;
    uint32_t lastColumn;
    uint32_t lastRow;
};

// Appends "<name", each attribute that is not left out as ` attr="value"` in the order of the
// format, then "/>" when selfClosing is set, else ">". The format holds only the pairs "%d", "%D",
// "%f", "%F", "%s", "%S" and "%r"; anything else answers generalErrUnknownError. Room for the
// whole tag is made first, so a failure (that one, or generalErrMemoryError) appends nothing.
[[nodiscard]] QelError XmlWriteStartTag(ByteBuf* buffer, int selfClosing, const char* name, const char* format, ...);

// True when a "%F" descriptor's value equals its default (floating-point equality).
bool XmlDoubleEqualsDefault(const XmlDoubleDefaultAttr* descriptor);

// The text "%f" writes for value, terminated (buffer of kXmlDoubleTextSize bytes); returns its length.
constexpr uint32_t kXmlDoubleTextSize = 330;
uint32_t XmlFormatFixed5(char* buffer, double value);
