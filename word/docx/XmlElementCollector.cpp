// Attribute lookup on tokens, the element collector and the read that tolerates the end of a stream.
#include "word/docx/XmlElementCollector.h"

#include "foundation/io/IQelStream.h"
#include "foundation/xml/XmlTokenizer.h"
#include "wince/WideString.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

// The returned pointer belongs to the token and holds the value as the token gives it; entities
// are not decoded here, XmlDecodeAttributeValue does that.
const char* XmlTokenGetAttribute(const XmlToken* token, const char* name)
{
    if (!token || !name || !token->attributes) return nullptr;
    const size_t length = strlen(name);
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const XmlAttribute& a = token->attributes[i];
        // Comparing lengths first keeps a prefix from matching: "w:val" does not find "w:value".
        if (a.nameLength == length && memcmp(a.name, name, length) == 0) return a.value;
    }
    return nullptr;
}

QelError XmlTokenGetAttributeCopy(const XmlToken* token, const char* name, char** out)
{
    if (!out) return generalErrNULLPointer;
    *out = nullptr;
    // A missing token or name counts as an absent attribute: success with a null copy.
    if (!token || !name || !token->attributes) return kQelOk;
    const size_t length = strlen(name);
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const XmlAttribute& a = token->attributes[i];
        if (a.nameLength != length || memcmp(a.name, name, length) != 0) continue;
        // An empty value still gets one byte for its terminator, so the caller can tell an empty
        // attribute (a copy of length 0) from an absent one (null). The caller frees the copy.
        char* copy = static_cast<char*>(malloc(size_t(a.valueLength) + 1));
        if (!copy) return generalErrMemoryError;
        if (a.valueLength) memcpy(copy, a.value, a.valueLength);
        copy[a.valueLength] = '\0';
        *out = copy;
        return kQelOk;
    }
    return kQelOk;
}

namespace {

void XmlAppendUtf8(uint32_t c, std::string* out)
{
    char bytes[4];
    out->append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
}

// The character a reference "&#...;" or "&#x...;" (without '&' and ';') names, or 0 when it names none
// that XML allows.
uint32_t XmlCharacterReference(const char* p, uint32_t n)
{
    // The shortest reference is '#' and one digit; "#x" without digits is turned away below.
    if (n < 2 || p[0] != '#') return 0;
    const bool hex = p[1] == 'x';
    uint32_t i = hex ? 2 : 1;
    if (i >= n) return 0;
    uint32_t c = 0;
    for (; i < n; ++i) {
        const char d = p[i];
        uint32_t v;
        if (d >= '0' && d <= '9') v = uint32_t(d - '0');
        else if (hex && d >= 'a' && d <= 'f') v = uint32_t(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F') v = uint32_t(d - 'A' + 10);
        else return 0;
        c = c * (hex ? 16 : 10) + v;
        // Checking after each digit keeps c at or below 0x10FFFF before the next multiplication,
        // so c * 16 + 15 cannot overflow 32 bits however many digits follow. "#x41" goes 4, then 4
        // * 16 + 1 = 65, the letter A.
        if (c > 0x10FFFF) return 0;
    }
    // Zero doubles as the failure result, and surrogate halves are not characters, so they must
    // not be encoded as UTF-8.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return 0;
    return c;
}

} // namespace

bool XmlDecodeAttributeValue(const char* value, uint32_t length, std::string* out)
{
    if (!out) return false;
    out->clear();
    if (!value) return true;
    // Decoding does not lengthen the text, since a reference is longer than the UTF-8 it stands
    // for, so one reservation is enough.
    out->reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (value[i] != '&') {
            out->push_back(value[i]);
            continue;
        }
        // The search for ';' gives up after a name of 12 bytes, so a value full of bare ampersands
        // is not scanned to its end for each of them.
        uint32_t end = i + 1;
        while (end < length && end - i <= 12 && value[end] != ';') ++end;
        if (end >= length || value[end] != ';') {
            // Just the ampersand is written; the bytes after it pass through the loop as ordinary
            // text, so "&foo" comes out unchanged.
            out->push_back('&');
            continue;
        }
        const char* name = value + i + 1;
        const uint32_t n = end - i - 1;
        const std::string entity(name, n);
        uint32_t c = 0;
        if (entity == "amp") c = '&';
        else if (entity == "lt") c = '<';
        else if (entity == "gt") c = '>';
        else if (entity == "quot") c = '"';
        else if (entity == "apos") c = '\'';
        else c = XmlCharacterReference(name, n);
        if (c == 0) {
            out->push_back('&');
            continue;
        }
        XmlAppendUtf8(c, out);
        // Continues after the ';'. Decoded text is not scanned again, so "&amp;lt;" gives "&lt;"
        // and not "<".
        i = end;
    }
    return true;
}

QelError StreamReadAllowingEnd(IQelStream* stream, void* buffer, uint32_t count, uint32_t* countOut)
{
    if (!stream) return generalErrNULLPointer;
    const QelError e = stream->Read(count, buffer, countOut);
    return e == vfileErrEOF ? kQelOk : e;
}

void ElementSpanArray::RemoveAt(uint32_t index)
{
    if (index >= count) return;
    memmove(Items() + index, Items() + index + 1, size_t(count - index - 1) * sizeof(ElementSpan));
    --count;
}

void XmlElementCollector::Clear()
{
    targetCp = 0;
    foundCode = 0;
    foundOffset = foundLength = 0;
    found = false;
    startCp = baseOffset = currentCp = depth = 0;
    path = ElementSpanArray{};
}

QelError XmlElementCollector::Init(uint32_t target, uint32_t start, uint32_t base)
{
    // The old path is released before Clear replaces the array with an empty one.
    Free();
    Clear();
    targetCp = target;
    startCp = currentCp = start;
    baseOffset = base;
    return kQelOk;
}

QelError XmlElementCollector::OnToken(const XmlToken* token)
{
    if (!token) return generalErrNULLPointer;
    const bool isParagraph = token->textLength == 3 && memcmp(token->text, "w:p", 3) == 0;
    switch (token->kind) {
    case kXmlTokenStartTag: {
        // Once the character is found, new elements are counted in depth but not recorded, so the
        // path stays the way to that character while its end tags are still awaited.
        if (!found) {
            ElementSpan span{};
            if (token->textLength == 3 && memcmp(token->text, "w:p", 3) == 0) span.kind = kElementSpanParagraph;
            else if (token->textLength == 3 && memcmp(token->text, "w:r", 3) == 0) span.kind = kElementSpanRun;
            else if (token->textLength == 3 && memcmp(token->text, "w:t", 3) == 0) span.kind = kElementSpanText;
            if (span.kind == kElementSpanText) {
                const char* space = XmlTokenGetAttribute(token, "xml:space");
                span.preserve = space && strcmp(space, "preserve") == 0 ? 1 : 0;
            }
            span.startTagStart = baseOffset + token->startOffset;
            span.startTagEnd = baseOffset + token->endOffset;
            span.firstCp = currentCp;
            // A sibling takes over the entry of the closed element at its depth. After one w:r
            // with its w:t has closed, the next w:r overwrites entry 1 and the old w:t stays in
            // entry 2 until it is replaced or OnCharacter removes it.
            QelError e = depth < path.count ? path.SetAt(depth, span) : path.Append(span);
            if (e) return e;
        }
        ++depth;
        return kQelOk;
    }
    case kXmlTokenEndTag:
        // A damaged part may close more than it opened.
        if (depth == 0) return kQelOk;
        --depth;
        // An entry takes the first end tag at its depth. Siblings that open and close after the
        // character was found have no entry of their own and must not overwrite this one.
        if (depth < path.count && path[depth].endTagEnd == 0) {
            path[depth].endCp = currentCp;
            path[depth].endTagStart = baseOffset + token->startOffset;
            path[depth].endTagEnd = baseOffset + token->endOffset;
        }
        return kQelOk;
    case kXmlTokenEmptyElement:
        if (isParagraph) {
            found = true;
            foundCode = 13;
            foundOffset = baseOffset + token->startOffset;
            foundLength = token->endOffset - token->startOffset;
            // An empty element has no separate end tag, so both tag ranges cover the whole
            // element.
            ElementSpan span{foundOffset, baseOffset + token->endOffset, foundOffset, baseOffset + token->endOffset,
                             currentCp, currentCp, 0, kElementSpanParagraph};
            return path.Append(span);
        }
        return kQelOk;
    default:
        return kQelOk;
    }
}

void XmlElementCollector::OnCharacter(uint16_t code, uint32_t offset, uint32_t length)
{
    if (currentCp == targetCp) {
        foundOffset = baseOffset + offset;
        foundCode = code;
        foundLength = length;
        found = true;
        // Entries of elements already closed are not on the way to the character, except one whose
        // end tag is the character itself (a paragraph mark).
        for (uint32_t i = path.count; i > depth; --i)
            if (path[i - 1].endTagStart != foundOffset) path.RemoveAt(i - 1);
    }
    // A paragraph mark is reported at the offset of its end tag, after OnToken has closed the
    // entry. With five characters from position 0 the end tag sets endCp to 5, and the mark raises
    // it to 6 so that the span includes it.
    if (depth < path.count && path[depth].endTagStart == baseOffset + offset) ++path[depth].endCp;
    ++currentCp;
}

void XmlElementCollector::PopDepth()
{
    if (depth) --depth;
}

void XmlElementCollector::ToElementInfo(ElementInfo* info) const
{
    if (!info) return;
    memset(info, 0, sizeof *info);
    info->foundOffset = foundOffset;
    info->foundLength = foundLength;
    info->targetCp = targetCp;
    // Entries run from the outermost element inwards, so the innermost of a kind wins, such as a
    // paragraph nested in another one.
    for (uint32_t i = 0; i < path.count; ++i) {
        switch (path[i].kind) {
        case kElementSpanParagraph: info->paragraph = path[i]; break;
        case kElementSpanRun: info->run = path[i]; break;
        case kElementSpanText: info->text = path[i]; break;
        default: break;
        }
    }
}

void XmlElementCollector::Free()
{
    path.Free();
    path.count = 0;
    path.capacity = 0;
}

}  // namespace scribon
