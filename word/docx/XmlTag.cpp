// The editable tag record: owned copies of a tag's name and attributes, and its serialisation.
// Written tags are always well-formed XML: a stored value may hold a raw double quote (copied from a
// single-quoted attribute), which is written as "&quot;", and text from outside XML is escaped on
// the way in.
#include "word/docx/XmlTag.h"

#include "foundation/xml/XmlTokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace scribon {

namespace {

// The extra byte holds the terminating zero, so an empty input still gives a real one-byte block
// and a null result means only that memory ran out. The caller owns the copy and releases it with
// free.
char* XmlTagCopyBytes(const char* bytes, uint32_t length)
{
    char* copy = static_cast<char*>(malloc(size_t(length) + 1));
    if (!copy) return nullptr;
    if (length) memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

bool XmlTagIsWritableKind(uint32_t kind)
{
    return kind == kXmlTokenStartTag || kind == kXmlTokenEndTag || kind == kXmlTokenEmptyElement;
}

// The signed 64-bit result has room for every 32-bit index as well as -1 for no match.
int64_t XmlTagFindAttribute(const XmlTag* tag, const char* name, uint32_t nameLength)
{
    for (uint32_t i = 0; i < tag->attributeCount; ++i) {
        const XmlTagAttribute& a = tag->attributes[i];
        // Lengths are compared first, so memcmp never reads past the stored name, and "w:val" does
        // not match "w:value".
        if (a.nameLength == nameLength && memcmp(a.name, name, nameLength) == 0) return i;
    }
    return -1;
}

// Bytes a stored value takes when written between double quotes.
size_t XmlTagWrittenValueLength(const XmlTagAttribute& a)
{
    // Starts from the raw length and adds what each replacement needs beyond the one byte already
    // counted: a"b is 3 + 5 = 8 bytes, the length of a&quot;b.
    size_t n = a.valueLength;
    for (uint32_t i = 0; i < a.valueLength; ++i) {
        if (a.value[i] == '"') n += 5; // &quot;
        else if (a.value[i] == '<') n += 3; // &lt;
    }
    return n;
}

// Must emit exactly the bytes XmlTagWrittenValueLength counted, because XmlTagWrite sizes its
// buffer from that count. An ampersand passes through unchanged: stored values are already XML,
// and escaping again would turn &amp; into &amp;amp;.
uint8_t* XmlTagPutValue(uint8_t* out, const XmlTagAttribute& a)
{
    for (uint32_t i = 0; i < a.valueLength; ++i) {
        const char c = a.value[i];
        if (c == '"') {
            memcpy(out, "&quot;", 6);
            out += 6;
        } else if (c == '<') {
            memcpy(out, "&lt;", 4);
            out += 4;
        } else {
            *out++ = uint8_t(c);
        }
    }
    return out;
}

} // namespace

// For a record whose memory holds nothing yet. It has to come before the setters, which free or
// search whatever the pointers and counts say; on a filled tag it would lose the owned blocks.
void XmlTagInit(XmlTag* tag)
{
    tag->nameLength = 0;
    tag->name = nullptr;
    tag->attributeCount = 0;
    tag->attributes = nullptr;
}

void XmlTagClearAttributes(XmlTag* tag)
{
    for (uint32_t i = 0; i < tag->attributeCount; ++i) {
        free(tag->attributes[i].name);
        free(tag->attributes[i].value);
    }
    free(tag->attributes);
    tag->attributes = nullptr;
    tag->attributeCount = 0;
}

// Leaves null pointers and zero counts behind, so a second call does nothing more and the record
// can be filled again.
void XmlTagFree(XmlTag* tag)
{
    XmlTagClearAttributes(tag);
    free(tag->name);
    tag->name = nullptr;
    tag->nameLength = 0;
    tag->kind = kQelUnknown;
}

QelError XmlTagSetName(XmlTag* tag, const char* name, uint32_t length, uint32_t kind)
{
    if (!name) return kQelOk;
    // The copy is taken before anything is freed, so a failed allocation leaves the tag as it was
    // and name may point into the tag's own strings.
    char* copy = XmlTagCopyBytes(name, length);
    if (!copy) return wordErrMemoryError;
    XmlTagClearAttributes(tag);
    free(tag->name);
    tag->name = copy;
    tag->nameLength = length;
    tag->kind = kind;
    return kQelOk;
}

QelError XmlTagCopyToken(XmlTag* tag, const XmlToken* token)
{
    if (!token) return generalErrNULLPointer;
    // A token without text is passed as an empty name, since XmlTagSetName ignores a null one and
    // the previous name and attributes would stay.
    if (QelError e = XmlTagSetName(tag, token->text ? token->text : "", token->text ? token->textLength : 0,
                                   token->kind))
        return e;
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const XmlAttribute& a = token->attributes[i];
        // If this fails, the tag keeps its new name and the attributes copied so far. A name that
        // occurs twice ends as one entry, in the first position with the last value.
        if (QelError e = XmlTagSetAttribute(tag, a.name, a.nameLength, a.value ? a.value : "",
                                            a.value ? a.valueLength : 0))
            return e;
    }
    return kQelOk;
}

const char* XmlTagGetAttribute(const XmlTag* tag, const char* name)
{
    if (!tag || !name) return nullptr;
    const int64_t i = XmlTagFindAttribute(tag, name, uint32_t(strlen(name)));
    // The pointer still belongs to the tag and is good only until that attribute is replaced or
    // removed, or the tag is renamed or freed.
    return i < 0 ? nullptr : tag->attributes[i].value;
}

int32_t XmlTagGetIntAttribute(const XmlTag* tag, const char* name)
{
    // For example, " -12pt" gives -12, while a value with no leading digits gives 0, the same as
    // an absent attribute.
    const char* value = XmlTagGetAttribute(tag, name);
    if (!value) return 0;
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r') ++value;
    bool negative = false;
    if (*value == '-' || *value == '+') negative = *value++ == '-';
    // Wrapping arithmetic: a huge number from a damaged part gives some value, never undefined behaviour.
    uint32_t n = 0;
    while (*value >= '0' && *value <= '9') n = n * 10 + uint32_t(*value++ - '0');
    return int32_t(negative ? 0u - n : n);
}

QelError XmlTagSetAttribute(XmlTag* tag, const char* name, uint32_t nameLength, const char* value,
                            uint32_t valueLength)
{
    if (!name || !value) return generalErrMemoryError;
    // Copied before the old value is freed at the end, so value may be the very string being
    // replaced.
    char* copy = XmlTagCopyBytes(value, valueLength);
    if (!copy) return wordErrMemoryError;
    int64_t i = XmlTagFindAttribute(tag, name, nameLength);
    if (i < 0) {
        char* nameCopy = XmlTagCopyBytes(name, nameLength);
        // Without a name copy the array is not touched; if realloc fails, the old array is still
        // valid and the count has not moved, so the tag is unchanged.
        void* grown = nameCopy ? realloc(tag->attributes, (size_t(tag->attributeCount) + 1) * sizeof(XmlTagAttribute))
                               : nullptr;
        if (!grown) {
            free(nameCopy);
            free(copy);
            return wordErrMemoryError;
        }
        tag->attributes = static_cast<XmlTagAttribute*>(grown);
        i = tag->attributeCount++;
        // The null value makes the free below harmless for a new entry.
        tag->attributes[i] = XmlTagAttribute{nameCopy, nameLength, nullptr, 0};
    }
    free(tag->attributes[i].value);
    tag->attributes[i].value = copy;
    tag->attributes[i].valueLength = valueLength;
    return kQelOk;
}

QelError XmlTagSetAttributeText(XmlTag* tag, const char* name, uint32_t nameLength, const char* text,
                                uint32_t textLength)
{
    if (!name || !text) return generalErrMemoryError;
    std::string escaped;
    escaped.reserve(textLength);
    for (uint32_t i = 0; i < textLength; ++i) {
        // Unsigned, so bytes from 0x80 up, as in UTF-8 sequences, pass the 0x20 test below and are
        // kept.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        // A literal tab or line break in an attribute value is read back as a space by an XML
        // parser; a character reference survives.
        case '\t': escaped += "&#9;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        default:
            if (c >= 0x20) escaped.push_back(char(c));
            break;
        }
    }
    return XmlTagSetAttribute(tag, name, nameLength, escaped.data(), uint32_t(escaped.size()));
}

QelError XmlTagSetIntAttribute(XmlTag* tag, const char* name, uint32_t nameLength, int32_t value)
{
    // The longest result, "-2147483648", takes 12 bytes with its zero.
    char digits[16];
    const int n = snprintf(digits, sizeof digits, "%d", int(value));
    return XmlTagSetAttribute(tag, name, nameLength, digits, uint32_t(n));
}

QelError XmlTagRemoveAttribute(XmlTag* tag, const char* name, uint32_t nameLength)
{
    if (!name) return kQelOk;
    const int64_t i = XmlTagFindAttribute(tag, name, nameLength);
    if (i < 0) return kQelOk;
    free(tag->attributes[i].name);
    free(tag->attributes[i].value);
    // Closes the gap while keeping the order: removing index 1 of 3 moves 3 - 1 - 1 = 1 entry.
    memmove(tag->attributes + i, tag->attributes + i + 1,
            size_t(tag->attributeCount - uint32_t(i) - 1) * sizeof(XmlTagAttribute));
    // The last entry is handled apart so that realloc is never asked for zero bytes. If shrinking
    // fails, the larger block simply stays in use.
    if (--tag->attributeCount == 0) {
        free(tag->attributes);
        tag->attributes = nullptr;
    } else if (void* shrunk = realloc(tag->attributes, size_t(tag->attributeCount) * sizeof(XmlTagAttribute))) {
        tag->attributes = static_cast<XmlTagAttribute*>(shrunk);
    }
    return kQelOk;
}

QelError XmlTagWrite(const XmlTag* tag, uint32_t kind, uint8_t** buffer, uint32_t* length)
{
    if (!buffer || !length) return generalErrMemoryError;
    // Returns with *buffer and *length untouched; XmlTagInsertInto relies on that to see that
    // there is nothing to insert.
    if (!XmlTagIsWritableKind(tag->kind) || !XmlTagIsWritableKind(kind)) return kQelOk;
    size_t size = size_t(tag->nameLength) + 2;
    // The 4 covers the space, the equals sign and two quotes. An empty element w:b with w:val="0"
    // takes 3 + 2, then 5 + 1 + 4, then 1 for the slash: 16 bytes. End tags carry no attributes.
    if (kind != kXmlTokenEndTag)
        for (uint32_t i = 0; i < tag->attributeCount; ++i)
            size += size_t(tag->attributes[i].nameLength) + XmlTagWrittenValueLength(tag->attributes[i]) + 4;
    if (kind != kXmlTokenStartTag) size += 1;
    if (size > 0xffffffffu) return generalErrMemoryError;
    // *buffer must be null or a C-heap block, and its old contents are overwritten. On failure the
    // caller still owns the old block.
    void* grown = realloc(*buffer, size);
    if (!grown) return generalErrMemoryError;
    uint8_t* out = static_cast<uint8_t*>(grown);
    *buffer = out;
    *length = uint32_t(size);
    *out++ = '<';
    if (kind == kXmlTokenEndTag) *out++ = '/';
    memcpy(out, tag->name ? tag->name : "", tag->nameLength);
    out += tag->nameLength;
    if (kind != kXmlTokenEndTag) {
        for (uint32_t i = 0; i < tag->attributeCount; ++i) {
            const XmlTagAttribute& a = tag->attributes[i];
            *out++ = ' ';
            memcpy(out, a.name, a.nameLength);
            out += a.nameLength;
            *out++ = '=';
            *out++ = '"';
            out = XmlTagPutValue(out, a);
            *out++ = '"';
        }
        if (kind == kXmlTokenEmptyElement) *out++ = '/';
    }
    *out = '>';
    return kQelOk;
}

QelError XmlTagToText(const XmlTag* tag, uint8_t** buffer, uint32_t* length)
{
    return XmlTagWrite(tag, tag->kind, buffer, length);
}

QelError XmlTagInsertInto(const XmlTag* tag, uint32_t offset, uint8_t** buffer, uint32_t* length)
{
    if (!buffer || !length) return generalErrInvalidParameter;
    if (offset > *length) return generalErrInvalidParameter;
    uint8_t* text = nullptr;
    uint32_t textLength = 0;
    if (QelError e = XmlTagWrite(tag, tag->kind, &text, &textLength)) {
        free(text);
        return e;
    }
    if (textLength == 0) return kQelOk;
    // Added in 64 bits, so a sum too large for the 32-bit length is caught instead of wrapping.
    if (uint64_t(*length) + textLength > 0xffffffffu) {
        free(text);
        return generalErrMemoryError;
    }
    void* grown = realloc(*buffer, size_t(*length) + textLength);
    if (!grown) {
        free(text);
        return generalErrMemoryError;
    }
    uint8_t* b = static_cast<uint8_t*>(grown);
    // The ranges may overlap, hence memmove. With 10 bytes, offset 4 and a 3-byte tag, the 6 bytes
    // from 4 move to 7 and the tag fills 4 to 6.
    memmove(b + offset + textLength, b + offset, *length - offset);
    memcpy(b + offset, text, textLength);
    *buffer = b;
    *length += textLength;
    free(text);
    return kQelOk;
}

QelError XmlTagAppendTo(const XmlTag* tag, uint8_t** buffer, uint32_t* length)
{
    if (!buffer || !length) return generalErrInvalidParameter;
    return XmlTagInsertInto(tag, *length, buffer, length);
}

}  // namespace scribon
