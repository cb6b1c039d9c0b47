#include "word/docx/model/DocxPackageXml.h"

#include "foundation/io/IQelStream.h"
#include "foundation/xml/XmlTokenizer.h"
#include "foundation/zip/UnzNameIndex.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"

#include <cstring>
#include <zlib.h>

namespace scribon {

QelError DocxReadEntry(unzFile reader, const std::string& name, std::string* out, std::string* storedName,
                       uint32_t cap) {
    out->clear();
    if (!reader)
        return generalErrNotInitialized;
    int z = unzLocateFile(reader, name.c_str(), kUnzIgnoreCase);
    if (z == UNZ_END_OF_LIST_OF_FILE || z == UNZ_PARAMERROR)
        return wordErrNotWordDocument;
    if (z != UNZ_OK)
        return wordErrCorruptData;
    char stored[kUnzMaxNameLength + 1] = {};
    unz_file_info info{};
    if (unzGetCurrentFileInfo(reader, &info, stored, sizeof stored, nullptr, 0, nullptr, 0) != UNZ_OK)
        return wordErrCorruptData;
    if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) || (info.flag & 1))
        return wordErrCorruptData;
    if (storedName)
        *storedName = stored;
    if (unzOpenCurrentFile(reader) != UNZ_OK)
        return wordErrCorruptData;
    char buffer[16384];
    QelError e = kQelOk;
    for (;;) {
        const int n = unzReadCurrentFile(reader, buffer, sizeof buffer);
        if (n < 0) {
            e = wordErrCorruptData;
            break;
        }
        if (n == 0)
            break;
        if (out->size() + size_t(n) > cap) {
            e = wordErrCorruptData;
            break;
        }
        out->append(buffer, size_t(n));
    }
    // A complete read is checked against the CRC at close.
    const int closed = unzCloseCurrentFile(reader);
    if (e == kQelOk && closed != UNZ_OK)
        e = wordErrCorruptData;
    if (e != kQelOk)
        out->clear();
    return e;
}

QelError DocxReadStream(IQelStream* stream, std::string* out) {
    out->clear();
    if (!stream)
        return generalErrNULLPointer;
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e == kQelOk && size > kDocxMaxSmallPart)
        e = wordErrCorruptData;
    if (e == kQelOk)
        e = stream->Seek(0, 0);
    if (e != kQelOk)
        return e;
    out->resize(size);
    uint32_t got = 0;
    if (size)
        e = StreamReadAllowingEnd(stream, out->data(), size, &got);
    out->resize(got);
    return e;
}

namespace {

struct StringSource {
    const std::string* text;
    size_t at;
};

uint32_t ReadFromString(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut) {
    auto* s = static_cast<StringSource*>(context);
    const size_t left = s->text->size() - s->at;
    const uint32_t n = left < maxBytes ? uint32_t(left) : maxBytes;
    if (n)
        std::memcpy(buffer, s->text->data() + s->at, n);
    s->at += n;
    *bytesReadOut = n;
    return 0;
}

} // namespace

QelError DocxScanElements(const std::string& xml, const std::function<bool(const DocxElement&)>& visit) {
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    StringSource source{&xml, 0};
    QelError e = XmlTokenizerStart(&tokenizer, ReadFromString, &source) ? wordErrMemoryError : kQelOk;
    DocxElement element;
    while (e == kQelOk) {
        XmlToken token{};
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            break;
        if (r != kXmlResultOk) {
            e = DocxXmlError(r);
            break;
        }
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement &&
            token.kind != kXmlTokenEndTag)
            continue;
        element.name.assign(token.text, token.textLength);
        element.empty = token.kind == kXmlTokenEmptyElement;
        element.end = token.kind == kXmlTokenEndTag;
        element.depth = token.depth;
        element.start = token.startOffset;
        element.attributes.clear();
        for (uint32_t i = 0; i < token.attributeCount; ++i) {
            const XmlAttribute& a = token.attributes[i];
            element.attributes.emplace_back(std::string(a.name, a.nameLength),
                                            std::string(a.value, a.valueLength));
        }
        if (!visit(element))
            break;
    }
    XmlTokenizerFree(&tokenizer);
    return e;
}

std::string DocxDecodeEntities(const std::string& raw) {
    std::string out;
    if (!XmlDecodeAttributeValue(raw.data(), uint32_t(raw.size()), &out))
        return raw;
    return out;
}

}  // namespace scribon
