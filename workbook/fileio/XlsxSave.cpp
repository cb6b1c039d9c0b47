// The save of an Open XML workbook: the copy-through machinery, the part list, the output
// package over a one-page store on the caller's file and the foundation's zip writer, the drop
// pass, and the driver that writes part after part and reopens the package over the new file.
#include "workbook/fileio/XlsxSave.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/zip/OpcPartName.h"
#include "foundation/zip/ZipWriter.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/DocumentSave.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/PagedStore.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlText.h"
#include "wince/Time.h"
#include "wince/WideString.h"

namespace {

QelError XlsxSaveAppend(ByteBuf* buffer, const char* text, size_t length) {
    return ByteBufAppendN(buffer, text, uint32_t(length));
}
QelError XlsxSaveAppend(ByteBuf* buffer, const char* text) { return XlsxSaveAppend(buffer, text, std::strlen(text)); }

// A raw attribute value, its double quotes as "&quot;" (a value read between single quotes may
// hold them).
QelError XlsxSaveRawValue(ByteBuf* buffer, const char* value) {
    QelError e = ByteBufReserve(buffer, uint32_t(std::strlen(value)) * 6 + 1);
    for (const char* p = value; e == kQelOk && *p; ++p) {
        if (*p == '"') e = XlsxSaveAppend(buffer, "&quot;", 6);
        else e = ByteBufPutChar(buffer, uint8_t(*p));
    }
    return e;
}

QelError XlsxSaveAttribute(ByteBuf* buffer, const char* name, const char* rawValue) {
    QelError e = ByteBufPutChar(buffer, ' ');
    if (e == kQelOk) e = XlsxSaveAppend(buffer, name);
    if (e == kQelOk) e = XlsxSaveAppend(buffer, "=\"", 2);
    if (e == kQelOk) e = XlsxSaveRawValue(buffer, rawValue);
    if (e == kQelOk) e = ByteBufPutChar(buffer, '"');
    return e;
}

} // namespace

QelError XlsxTokenizerResultToCode(uint32_t result) {
    switch (result) {
    case kXmlResultOk: return kQelOk;
    case kXmlResultNoMemory: return generalErrMemoryError;
    case kXmlResultEnd:
    case kXmlResultTruncated: return generalErrItemNotFound;
    case kXmlResultBadAttribute:
    case kXmlResultInvalid: return generalErrUnknownError;
    default: return QelError(result);
    }
}

QelError XlsxSaveNextToken(XmlTokenizer* tokenizer, XmlToken* token) {
    return XlsxTokenizerResultToCode(XmlTokenizerNextToken(tokenizer, token));
}

bool XmlTokenIsElement(const XmlToken* token, const char* name) {
    return (token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) && token->text &&
           token->textLength == std::strlen(name) && std::memcmp(token->text, name, token->textLength) == 0;
}

QelError XmlWriteAttribute(const XmlToken* token, ByteBuf* buffer, uint32_t i) {
    if ((token->kind != kXmlTokenStartTag && token->kind != kXmlTokenEmptyElement) || i >= token->attributeCount)
        return kQelOk;
    const XmlAttribute& a = token->attributes[i];
    return a.value ? XlsxSaveAttribute(buffer, a.name, a.value) : kQelOk;
}

QelError XmlWriteToken(const XmlToken* token, ByteBuf* buffer, XmlAttributeOverride* overrides) {
    const char* text = token->text ? token->text : "";
    switch (token->kind) {
    case kXmlTokenProcessingInstruction: {
        QelError e = XlsxSaveAppend(buffer, "<?", 2);
        if (e == kQelOk) e = XlsxSaveAppend(buffer, text, token->textLength);
        return e == kQelOk ? XlsxSaveAppend(buffer, "?>", 2) : e;
    }
    case kXmlTokenDeclaration: {
        // Written back as it stood: a comment keeps its dashes in the text, a CDATA section its
        // "[CDATA" opening, a declaration with an internal subset lost the "]" before its ">".
        const std::string_view body(text, token->textLength);
        std::string out;
        if (body.substr(0, 2) == "--") out = "<!" + std::string(body) + ">";
        else if (body.substr(0, 6) == "[CDATA") out = "<![CDATA[" + std::string(body.substr(6)) + "]]>";
        else if (body.find('[') != std::string_view::npos) out = "<!" + std::string(body) + "]>";
        else out = "<!" + std::string(body) + ">";
        return XlsxSaveAppend(buffer, out.data(), out.size());
    }
    case kXmlTokenStartTag:
    case kXmlTokenEmptyElement: {
        QelError e = ByteBufPutChar(buffer, '<');
        if (e == kQelOk) e = XlsxSaveAppend(buffer, text, token->textLength);
        for (uint32_t i = 0; e == kQelOk && i < token->attributeCount; ++i) {
            const XmlAttribute& a = token->attributes[i];
            const char* value = a.value;
            for (XmlAttributeOverride* o = overrides; o && o->name; ++o) {
                if (!o->used && std::strcmp(o->name, a.name) == 0) {
                    value = o->value;
                    o->used = true;
                    break;
                }
            }
            if (value) e = XlsxSaveAttribute(buffer, a.name, value);
        }
        for (XmlAttributeOverride* o = overrides; e == kQelOk && o && o->name; ++o) {
            if (!o->used && o->value) e = XlsxSaveAttribute(buffer, o->name, o->value);
            o->used = true;
        }
        if (e == kQelOk)
            e = token->kind == kXmlTokenEmptyElement ? XlsxSaveAppend(buffer, "/>", 2) : ByteBufPutChar(buffer, '>');
        return e;
    }
    case kXmlTokenText: return XlsxSaveAppend(buffer, text, token->textLength);
    case kXmlTokenEndTag: {
        QelError e = XlsxSaveAppend(buffer, "</", 2);
        if (e == kQelOk) e = XlsxSaveAppend(buffer, text, token->textLength);
        return e == kQelOk ? ByteBufPutChar(buffer, '>') : e;
    }
    default: return kQelOk;
    }
}

std::string XlsxRootPrefix(const XmlToken* root) {
    const std::string_view name(root->text ? root->text : "", root->textLength);
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
}

std::string XlsxPrefixMarkup(std::string_view markup, const std::string& prefix) {
    if (prefix.empty())
        return std::string(markup);
    std::string out;
    out.reserve(markup.size() + markup.size() / 4);
    for (size_t i = 0; i < markup.size(); ++i) {
        out += markup[i];
        if (markup[i] != '<' || i + 1 >= markup.size())
            continue;
        size_t name = i + 1;
        if (markup[name] == '/')
            out += markup[name++];
        if (name >= markup.size() || markup[name] == '?' || markup[name] == '!') {
            i = name - 1;
            continue;
        }
        size_t end = name;
        while (end < markup.size() && !std::strchr(" \t\r\n/>", markup[end]))
            ++end;
        if (markup.substr(name, end - name).find(':') == std::string_view::npos)
            out += prefix + ":";
        i = name - 1;
    }
    return out;
}

QelError XmlFlushToZip(ZipWriter* zip, ByteBuf* buffer) {
    if (buffer->length == 0) return kQelOk;
    if (!zip) return kQelOk;
    const int r = zipWriteInFileInZip(zip, buffer->data, buffer->length);
    if (r != ZIP_OK) return XlsxZipErrorToCode(r);
    buffer->length = 0;
    return kQelOk;
}

QelError XmlCopyElement(XmlTokenizer* tokenizer, XmlToken* token, ZipWriter* zip, ByteBuf* buffer,
                        XmlAttributeOverride* overrides) {
    QelError e = XmlWriteToken(token, buffer, overrides);
    if (e != kQelOk || token->kind != kXmlTokenStartTag) return e;
    const std::string name(token->text, token->textLength);
    int32_t depth = 1;
    while (depth > 0) {
        if ((e = XlsxSaveNextToken(tokenizer, token)) != kQelOk) return e;
        if (token->textLength == name.size() && std::memcmp(token->text, name.data(), name.size()) == 0) {
            if (token->kind == kXmlTokenStartTag) ++depth;
            else if (token->kind == kXmlTokenEndTag) --depth;
        }
        if ((e = XmlWriteToken(token, buffer, nullptr)) != kQelOk) return e;
        if (zip && buffer->length > kXlsxFlushThreshold && (e = XmlFlushToZip(zip, buffer)) != kQelOk) return e;
    }
    return kQelOk;
}

std::string XlsxNumberText(double value) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, value);
    // Past 2^53 a double is no exact integer: written as digits alone, readers take it for an integer
    // of 20 digits; the exponent form reads back as the number it is, as other writers store it.
    if ((value >= 9007199254740992.0 || value <= -9007199254740992.0) &&
        std::find_if(text, r.ptr, [](char c) { return c == '.' || c == 'e'; }) == r.ptr)
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    return std::string(text, r.ptr);
}

std::string XlsxUtf8(const char16_t* text, size_t length) {
    return WideToUtf8SurrogatePass(text, length);
}

QelError XlsxAppendEscaped(ByteBuf* buffer, const std::string& text, bool attribute) {
    const XmlEscapeMode mode = attribute ? kXmlEscapeAttribute : kXmlEscapeContent;
    const uint64_t length = XmlEscapedLength(text.c_str(), mode);
    if (length >= UINT32_MAX / 2) return generalErrMemoryError;
    QelError e = ByteBufReserve(buffer, uint32_t(length) + 1);
    if (e != kQelOk) return e;
    buffer->length += XmlEscapeValue(text.c_str(), mode, reinterpret_cast<char*>(buffer->data + buffer->length));
    return kQelOk;
}

QelError XlsxCopyPart(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    if (!old) return kQelOk;
    ByteBuf* buffer = &writer->out;
    if (buffer->capacity < 2) {
        if (QelError e = ByteBufReserve(buffer, kXlsxFlushThreshold); e != kQelOk) return e;
    }
    const uint32_t room = buffer->capacity - 1;
    uint32_t position = 0;
    for (;;) {
        QelError error = kQelOk;
        const uint32_t got = XlsxPackageReadPart(old, name, buffer->data, room, position, &error);
        if (got < room && error != kQelOk && error != vfileErrEOF) return error;
        if (got > 0) {
            const int r = zipWriteInFileInZip(writer->zip, buffer->data, got);
            if (r != ZIP_OK) return XlsxZipErrorToCode(r);
        }
        position += got;
        if (got < room) break;
    }
    buffer->length = 0;
    return kQelOk;
}

QelError XlsxWriteCalcChain(XlsxWriter*, XlsxPackage*, const char*) { return kQelOk; }

namespace {

// ---- The output package: the zip writer over a one-page store on the caller's file ----

struct XlsxOutputStream {
    PagedStore* store;
    uint32_t position;
    int lastError;
    bool abandoned; // a failed save: nothing more is written and nothing is flushed
};

struct XlsxOutput {
    BiffStream file;
    EngineAllocator allocator;
    XlsxOutputStream* stream;
    bool abandoned;
    QelError openError; // why the zip writer could not open the output, for the save's answer
    QelError ioError;   // the file's own failure behind a failed zip write (a full disk)
};

void* XlsxOutputOpen(void* context, const char*, int) {
    auto* output = static_cast<XlsxOutput*>(context);
    auto* stream = static_cast<XlsxOutputStream*>(EngineAlloc(sizeof(XlsxOutputStream)));
    if (!stream) {
        output->openError = generalErrMemoryError;
        return nullptr;
    }
    std::memset(stream, 0, sizeof *stream);
    PagedStoreConfig config{};
    config.lower = output->file;
    config.allocator = output->allocator;
    config.pageCount = 1;
    if ((output->openError = PagedStoreOpen(&config, &stream->store)) != kQelOk) {
        EngineFree(stream);
        return nullptr;
    }
    // The new file starts empty whatever it held.
    if ((output->openError = PagedStoreTruncate(stream->store, 0)) != kQelOk) {
        PagedStoreClose(&stream->store);
        EngineFree(stream);
        return nullptr;
    }
    output->stream = stream;
    return stream;
}

uint32_t XlsxOutputRead(void* context, void* handle, void* buffer, uint32_t count) {
    auto* stream = static_cast<XlsxOutputStream*>(handle);
    QelError error = kQelOk;
    const uint32_t got = PagedStoreRead(stream->store, buffer, count, stream->position, &error);
    stream->position += got;
    stream->lastError = got < count && error != kQelOk && error != vfileErrEOF ? -1 : 0;
    if (stream->lastError)
        static_cast<XlsxOutput*>(context)->ioError = error;
    return got;
}

uint32_t XlsxOutputWrite(void* context, void* handle, const void* buffer, uint32_t count) {
    auto* stream = static_cast<XlsxOutputStream*>(handle);
    if (static_cast<XlsxOutput*>(context)->abandoned) {
        stream->lastError = -1;
        return 0;
    }
    QelError error = kQelOk;
    const uint32_t put = PagedStoreWrite(stream->store, buffer, count, stream->position, &error);
    stream->position += put;
    stream->lastError = put < count ? -1 : 0;
    if (put < count)
        static_cast<XlsxOutput*>(context)->ioError = error != kQelOk ? error : vfileErrOutOfStorageSpace;
    return put;
}

long XlsxOutputTell(void*, void* handle) { return long(static_cast<XlsxOutputStream*>(handle)->position); }

long XlsxOutputSeek(void*, void* handle, long offset, int origin) {
    auto* stream = static_cast<XlsxOutputStream*>(handle);
    int64_t base = origin == kZipSeekSet ? 0 : origin == kZipSeekCur ? int64_t(stream->position)
                                                                      : int64_t(PagedStoreGetSize(stream->store));
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(UINT32_MAX)) return -1;
    stream->position = uint32_t(target);
    return 0;
}

int XlsxOutputClose(void* context, void* handle) {
    auto* output = static_cast<XlsxOutput*>(context);
    auto* stream = static_cast<XlsxOutputStream*>(handle);
    int result = 0;
    if (output->abandoned) result = -1;
    else if ((output->ioError = PagedStoreFlush(stream->store)) != kQelOk)
        result = -1;
    PagedStoreClose(&stream->store);
    EngineFree(stream);
    output->stream = nullptr;
    return result;
}

int XlsxOutputTestError(void*, void* handle) { return static_cast<XlsxOutputStream*>(handle)->lastError; }

int XlsxOutputTruncate(void* context, void* handle, uint32_t size) {
    auto* stream = static_cast<XlsxOutputStream*>(handle);
    const QelError e = PagedStoreTruncate(stream->store, size);
    if (e != kQelOk)
        static_cast<XlsxOutput*>(context)->ioError = e;
    return e == kQelOk ? 0 : -1;
}

// ---- The part list ----

QelError XlsxPrepareRewrite(XlsxWriter*, const char*, uint32_t* mode) {
    *mode = kXlsxWriteRewrite;
    return kQelOk;
}
QelError XlsxPrepareKeep(XlsxWriter*, const char*, uint32_t* mode) {
    *mode = kXlsxWriteKeep;
    return kQelOk;
}
QelError XlsxPrepareDrop(XlsxWriter*, const char*, uint32_t* mode) {
    *mode = kXlsxWriteDrop;
    return kQelOk;
}
QelError XlsxPrepareSharedStrings(XlsxWriter* writer, const char*, uint32_t* mode) {
    *mode = writer->strings.count == 0 ? kXlsxWriteDrop : kXlsxWriteRewrite;
    return kQelOk;
}

XlsxSheetPart* XlsxSavePartOf(const MemSheet* sheet) { return static_cast<XlsxSheetPart*>(sheet->partInfo); }

QelError XlsxPrepareSheetPart(XlsxWriter* writer, const char* name, uint32_t* mode) {
    *mode = kXlsxWriteDrop;
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        const XlsxSheetPart* part = XlsxSavePartOf(WorkbookGetSheet(writer->book, i));
        if (part && part->path && std::strcmp(RcStrText(part->path), name) == 0) {
            *mode = kXlsxWriteRewrite;
            break;
        }
    }
    return kQelOk;
}

QelError XlsxPrepareComments(XlsxWriter* writer, const char* name, uint32_t* mode) {
    *mode = kXlsxWriteDrop;
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        const XlsxSheetPart* part = XlsxSavePartOf(WorkbookGetSheet(writer->book, i));
        if (part && part->commentsPath && std::strcmp(RcStrText(part->commentsPath), name) == 0) {
            *mode = kXlsxWriteKeep;
            break;
        }
    }
    return kQelOk;
}

// Chart parts are kept; their writer copies each through the update of its chart. A chart no sheet
// shows any more is left to the drop pass, which knows whether a kept part still uses it.
QelError XlsxPrepareChartPart(XlsxWriter*, const char*, uint32_t* mode) {
    *mode = kXlsxWriteKeep;
    return kQelOk;
}

struct XlsxKindWriters {
    const char* fixedName;
    XlsxPrepareFunction prepare;
    XlsxPartWriterFunction write;
};

XlsxKindWriters XlsxPartKindWriters(uint32_t kind) {
    switch (kind) {
    case kXlsxPartStyles: return {"xl/styles.xml", XlsxPrepareRewrite, XlsxWriteStyles};
    case kXlsxPartWorkbook: return {"xl/workbook.xml", XlsxPrepareRewrite, XlsxWriteWorkbook};
    case kXlsxPartSharedStrings: return {"xl/sharedStrings.xml", XlsxPrepareSharedStrings, XlsxWriteSharedStrings};
    case kXlsxPartCalcChain: return {"xl/calcChain.xml", XlsxPrepareDrop, XlsxWriteCalcChain};
    case kXlsxPartWorksheet:
    case kXlsxPartChartsheet: return {nullptr, XlsxPrepareSheetPart, XlsxWriteSheet};
    case kXlsxPartComments: return {nullptr, XlsxPrepareComments, XlsxWriteComments};
    case kXlsxPartChart: return {nullptr, XlsxPrepareChartPart, ChartPartWrite};
    default: return {nullptr, XlsxPrepareKeep, XlsxCopyPart};
    }
}

XlsxPartListEntry* XlsxPartListFind(XlsxWriter* writer, const std::string& name) {
    for (XlsxPartListEntry& entry : writer->parts)
        if (entry.name == name) return &entry;
    return nullptr;
}

bool XlsxSameNameIgnoringCase(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const XlsxSheetPart* XlsxSheetPartAt(XlsxWriter* writer, const std::string& name) {
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        const XlsxSheetPart* part = XlsxSavePartOf(WorkbookGetSheet(writer->book, i));
        if (part && part->path && name == RcStrText(part->path)) return part;
    }
    return nullptr;
}

// One part of the old package's content types into the part list.
QelError XlsxListOldPart(void* user, const char* partName, const char* type, bool overridden) {
    auto* writer = static_cast<XlsxWriter*>(user);
    XlsxPackage* old = writer->package;
    if (!partName || !type) return generalErrItemNotFound;
    XlsxPartListEntry entry;
    entry.name = partName;
    // An Override may name its part in another spelling than the directory (percent
    // escapes are rare; case is what differs in practice): the directory's spelling wins.
    if (XlsxPackageFindPart(old, entry.name.c_str()) < 0) {
        for (uint32_t i = 0; i < old->parts.count; ++i) {
            const char* stored = static_cast<XlsxPartEntry*>(ChunkArrayAt(&old->parts, i))->name;
            if (XlsxSameNameIgnoringCase(stored, entry.name)) {
                entry.name = stored;
                break;
            }
        }
    }
    if (XlsxPartListFind(writer, entry.name)) return kQelOk;
    entry.kind = XlsxClassifyContentType(type);
    entry.contentType = type;
    const XlsxSheetPart* sheet = XlsxSheetPartAt(writer, entry.name);
    if (!overridden) {
        // A Default gives its type to every part of an extension: a part is listed for it only
        // where the readers took it for that kind (a sheet by the workbook's relationship, a
        // workbook-wide part as the one of its kind); any other is copied as it stands.
        const char* chosen = nullptr;
        if (sheet && sheet->kind != kXlsxSheetOther) {
            const uint32_t kind = sheet->kind == kXlsxSheetChartsheet ? kXlsxPartChartsheet : kXlsxPartWorksheet;
            if (entry.kind != kind) entry.contentType = XlsxContentTypeName(kind);
            entry.kind = kind;
        } else if (entry.kind == kXlsxPartOther || entry.kind == kXlsxPartWorksheet ||
                   entry.kind == kXlsxPartChartsheet || entry.kind == kXlsxPartDialogsheet ||
                   (entry.kind < kXlsxKeptPartKinds && XlsxGetPartByKind(old, entry.kind, &chosen) == kQelOk &&
                    chosen && entry.name != chosen)) {
            return kQelOk;
        }
    }
    const XlsxKindWriters w = XlsxPartKindWriters(entry.kind);
    entry.prepare = w.prepare;
    entry.write = w.write;
    if (entry.kind == kXlsxPartWorksheet || entry.kind == kXlsxPartChartsheet || entry.kind == kXlsxPartDialogsheet) {
        if (sheet) {
            entry.sheetId = sheet->sheetId;
            if (entry.kind == kXlsxPartDialogsheet || entry.kind == kXlsxPartChartsheet ||
                sheet->kind == kXlsxSheetOther) {
                // Sheets the program does not model are carried over unchanged.
                entry.relId = sheet->relId ? RcStrText(sheet->relId) : "";
                entry.prepare = XlsxPrepareKeep;
                entry.write = XlsxCopyPart;
            }
        }
    }
    if (entry.kind == kXlsxPartWorkbook) writer->workbookPath = entry.name;
    writer->parts.push_back(std::move(entry));
    return kQelOk;
}

QelError XlsxReadOldContentTypes(XlsxWriter* writer) {
    return XlsxTokenizerResultToCode(XlsxForEachPartType(writer->package, XlsxListOldPart, writer));
}

std::string XlsxNumberedName(const char* pattern, uint32_t n) {
    char name[96];
    snprintf(name, sizeof name, pattern, n);
    return name;
}

} // namespace

QelError XlsxBuildPartList(XlsxWriter* writer) {
    auto fixed = [&](const char* name, XlsxPrepareFunction prepare, XlsxPartWriterFunction write) {
        XlsxPartListEntry entry;
        entry.name = name;
        entry.prepare = prepare;
        entry.write = write;
        writer->parts.push_back(std::move(entry));
    };
    fixed("[Content_Types].xml", XlsxPrepareRewrite, XlsxWriteContentTypes);
    fixed("_rels/.rels", XlsxPrepareKeep, XlsxWritePackageRels);
    const size_t workbookRels = writer->parts.size();
    fixed("", XlsxPrepareRewrite, XlsxWriteWorkbookRels); // named once the workbook part is known
    // The VML drawings of the sheets' notes.
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        const XlsxSheetPart* part = XlsxSavePartOf(WorkbookGetSheet(writer->book, i));
        if (!part || !part->vmlDrawingPath || XlsxPartListFind(writer, RcStrText(part->vmlDrawingPath))) continue;
        XlsxPartListEntry entry;
        entry.name = RcStrText(part->vmlDrawingPath);
        entry.prepare = XlsxPrepareKeep;
        entry.write = XlsxWriteVmlDrawing;
        writer->parts.push_back(std::move(entry));
    }
    if (writer->package) {
        if (QelError e = XlsxReadOldContentTypes(writer); e != kQelOk) return e;
    }
    for (uint32_t kind = 0; kind <= kXlsxPartCalcChain; ++kind) {
        bool found = false;
        for (const XlsxPartListEntry& entry : writer->parts) found = found || (entry.kind == kind && !entry.name.empty() && entry.contentType.size());
        if (found) continue;
        const XlsxKindWriters w = XlsxPartKindWriters(kind);
        uint32_t mode = kXlsxWriteNew;
        if (QelError e = w.prepare(writer, w.fixedName, &mode); e != kQelOk) return e;
        if (mode == kXlsxWriteDrop) continue;
        XlsxPartListEntry entry;
        entry.kind = kind;
        entry.mode = kXlsxWriteNew;
        entry.name = w.fixedName;
        entry.contentType = XlsxContentTypeName(kind);
        entry.prepare = w.prepare;
        entry.write = w.write;
        if (kind == kXlsxPartWorkbook) writer->workbookPath = entry.name;
        writer->parts.push_back(std::move(entry));
    }
    writer->parts[workbookRels].name = OpcRelsPartName(writer->workbookPath);
    // One entry per name: the content types may list a part the fixed entries already write.
    for (size_t i = workbookRels + 1; i < writer->parts.size();) {
        bool seen = false;
        for (size_t k = 0; k < i && !seen; ++k) seen = writer->parts[k].name == writer->parts[i].name;
        if (seen) writer->parts.erase(writer->parts.begin() + long(i));
        else ++i;
    }
    // Sheets made in the program get part records and parts of their own, numbered by their
    // sheet id.
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        MemSheet* sheet = WorkbookGetSheet(writer->book, i);
        if (!sheet->partInfo && writer->owner) {
            XlsxSheetPart* made = nullptr;
            if (QelError e = XlsxSheetPartNew(writer->owner, &made, sheet->type == 2); e != kQelOk) return e;
            made->sheet = sheet;
            sheet->partInfo = made;
        }
        XlsxSheetPart* part = XlsxSavePartOf(sheet);
        if (!part || part->path || XlsxSheetHasNoPart(part)) continue;
        const bool chartsheet = part->kind == kXlsxSheetChartsheet || sheet->type == 2;
        if (chartsheet) {
            if (QelError e = XlsxAddNewChartsheetParts(writer, sheet, part->sheetId); e != kQelOk)
                return e;
            continue;
        }
        XlsxPartListEntry entry;
        entry.kind = kXlsxPartWorksheet;
        entry.mode = kXlsxWriteNew;
        const size_t slash = writer->workbookPath.rfind('/');
        const std::string prefix =
            (slash == std::string::npos ? std::string() : writer->workbookPath.substr(0, slash + 1)) +
            "worksheets/sheet%u.xml";
        entry.name = XlsxNumberedName(prefix.c_str(), part->sheetId);
        for (uint32_t n = 1; XlsxPartListFind(writer, entry.name) ||
                             (writer->package && XlsxPackageFindPart(writer->package, entry.name.c_str()) >= 0);
             ++n)
            entry.name = XlsxNumberedName((prefix.substr(0, prefix.size() - 4) + "_" + std::to_string(n) + ".xml").c_str(),
                                          part->sheetId);
        entry.contentType = XlsxContentTypeName(kXlsxPartWorksheet);
        entry.write = XlsxWriteSheet;
        entry.sheetId = part->sheetId;
        writer->parts.push_back(std::move(entry));
    }
    return kQelOk;
}

namespace {

// The relationships of a part: (Id, resolved target) pairs; external targets are left out.
QelError XlsxReadRelationships(XlsxPackage* old, const std::string& source,
                               std::vector<std::pair<std::string, std::string>>* out) {
    out->clear();
    const std::string rels = OpcRelsPartName(source);
    if (XlsxPackageFindPart(old, rels.c_str()) < 0) return kQelOk;
    const std::string folder = OpcPartFolder(source);
    XmlToken token{};
    QelError e = XlsxPackageRestart(old, rels.c_str());
    if (e == kQelOk) e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "/Relationships/Relationship");
    for (; e == kQelOk; e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "Relationship")) {
        const char* id = XmlElementGetAttribute(&token, "Id");
        const char* target = XmlElementGetAttribute(&token, "Target");
        const char* mode = XmlElementGetAttribute(&token, "TargetMode");
        if (!target || (mode && std::strcmp(mode, "External") == 0)) continue;
        std::string resolved;
        if (!OpcResolveRelationshipTarget(folder, target, false, &resolved)) continue;
        if (!resolved.empty() && resolved[0] == '/') resolved.erase(0, 1);
        out->emplace_back(id ? id : "", resolved);
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

// Drops a part's relationship part and, one after the other, every part only it reached.
QelError XlsxDropReachable(XlsxWriter* writer, const std::string& start) {
    std::vector<std::string> pending{start};
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (XlsxPartListEntry* rels = XlsxPartListFind(writer, OpcRelsPartName(part))) rels->mode = kXlsxWriteDrop;
        std::vector<std::pair<std::string, std::string>> targets;
        if (QelError e = XlsxReadRelationships(writer->package, part, &targets); e != kQelOk) return e;
        for (const auto& [id, target] : targets) {
            XlsxPartListEntry* entry = XlsxPartListFind(writer, target);
            if (!entry || entry->references > 0 || entry->mode == kXlsxWriteDrop) continue;
            // Workbook-wide parts never go with a sheet.
            if (entry->kind <= kXlsxPartCalcChain || entry->kind == kXlsxPartTheme) continue;
            entry->mode = kXlsxWriteDrop;
            pending.push_back(target);
        }
    }
    return kQelOk;
}

} // namespace

QelError XlsxMarkDroppedParts(XlsxWriter* writer) {
    if (!writer->package) return kQelOk;
    // Every relationship of a kept part counts, the workbook's own included, so that a part a
    // kept part still names (a chart, a pivot cache) is never dropped with a deleted sheet.
    for (XlsxPartListEntry& entry : writer->parts) entry.references = 0;
    for (size_t i = 0; i < writer->parts.size(); ++i) {
        const XlsxPartListEntry& source = writer->parts[i];
        if (source.mode == kXlsxWriteDrop || source.name.empty()) continue;
        if (source.name.size() > 5 && source.name.compare(source.name.size() - 5, 5, ".rels") == 0) continue;
        if (source.kind == kXlsxPartCalcChain) continue;
        if (XlsxPackageFindPart(writer->package, OpcRelsPartName(source.name).c_str()) < 0) continue;
        std::vector<std::pair<std::string, std::string>> targets;
        if (QelError e = XlsxReadRelationships(writer->package, source.name, &targets); e != kQelOk) return e;
        const bool workbook = source.kind == kXlsxPartWorkbook;
        for (const auto& [id, target] : targets) {
            XlsxPartListEntry* entry = XlsxPartListFind(writer, target);
            if (!entry) continue;
            // The workbook names the sheets themselves; a deleted sheet's part is not held by it.
            if (workbook && (entry->kind == kXlsxPartWorksheet || entry->kind == kXlsxPartChartsheet ||
                             entry->kind == kXlsxPartDialogsheet))
                continue;
            ++entry->references;
        }
    }
    for (size_t i = 0; i < writer->parts.size(); ++i) {
        XlsxPartListEntry& entry = writer->parts[i];
        if (entry.mode != kXlsxWriteDrop) continue;
        if (entry.kind != kXlsxPartWorksheet && entry.kind != kXlsxPartChartsheet) continue;
        const std::string name = entry.name;
        if (QelError e = XlsxDropReachable(writer, name); e != kQelOk) return e;
    }
    return kQelOk;
}

QelError XlsxUpdateSheetPartsAfterSave(XlsxWriter* writer) {
    // The charts written are unchanged from now on; one made in the program learns its part. The
    // names are copied first, so that a failure leaves every chart as it was.
    std::vector<char*> names(writer->writtenCharts.size(), nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& [entry, name] = writer->writtenCharts[i];
        if (entry->partPath)
            continue;
        if (!(names[i] = static_cast<char*>(EngineAlloc(name.size() + 1)))) {
            for (char* made : names)
                EngineFree(made);
            return generalErrMemoryError;
        }
        std::memcpy(names[i], name.c_str(), name.size() + 1);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        SheetChartEntry* entry = writer->writtenCharts[i].first;
        entry->changeState = kChartUnchanged;
        if (names[i])
            entry->partPath = names[i];
    }
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        XlsxSheetPart* part = XlsxSavePartOf(WorkbookGetSheet(writer->book, i));
        if (!part) continue;
        for (const XlsxPartListEntry& entry : writer->parts) {
            if (entry.sheetId != part->sheetId || entry.mode == kXlsxWriteDrop) continue;
            if (entry.kind != kXlsxPartWorksheet && entry.kind != kXlsxPartChartsheet &&
                entry.kind != kXlsxPartDialogsheet)
                continue;
            if (!entry.relId.empty()) {
                RcStr* id = RcStrFromCStr(entry.relId.c_str());
                if (!id)
                    return generalErrMemoryError;
                RcStrRelease(&part->relId);
                part->relId = id;
            }
            if (!part->path) {
                if (!(part->path = RcStrFromCStr(entry.name.c_str()))) return generalErrMemoryError;
                part->kind = entry.kind == kXlsxPartChartsheet ? kXlsxSheetChartsheet : kXlsxSheetWorksheet;
            }
            break;
        }
        // The comments now stand where the package just written has them.
        ChunkArray* comments = MemSheetGetCommentTable(WorkbookGetSheet(writer->book, i));
        for (uint32_t k = 0; part->commentsPath && k < comments->count; ++k) {
            auto* entry = static_cast<CommentEntry*>(ChunkArrayAt(comments, k));
            uint32_t column = 0, row = 0;
            if (XlsxCommentSaved(entry, &column, &row)) XlsxCommentSetSaved(entry, entry->column, entry->row);
        }
    }
    return kQelOk;
}

namespace {

void XlsxEntryTime(ZipFileInfo* info) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    *info = ZipFileInfo{};
    info->second = now.wSecond;
    info->minute = now.wMinute;
    info->hour = now.wHour;
    info->dayOfMonth = now.wDay;
    info->month = now.wMonth > 0 ? now.wMonth - 1u : 0u;
    info->year = now.wYear;
}

bool XlsxNameIsAscii(const std::string& name) {
    for (unsigned char c : name)
        if (c >= 0x80) return false;
    return true;
}

QelError XlsxWriteParts(XlsxWriter* writer, XlsxOutput* output) {
    ZipFileInfo time{};
    XlsxEntryTime(&time);
    for (size_t i = 0; i < writer->parts.size(); ++i) {
        XlsxPartListEntry entry = writer->parts[i];
        if (!entry.write || entry.mode == kXlsxWriteDrop || entry.name.empty()) continue;
        ZipFileInfo info = time;
        info.flag = XlsxNameIsAscii(entry.name) ? 0 : kZipFlagUtf8;
        int r = zipOpenNewFileInZip(writer->zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, 1);
        if (r != ZIP_OK) return XlsxZipErrorToCode(r);
        writer->sheetId = entry.sheetId;
        writer->chartId = entry.chartId;
        writer->drawingSheetId = entry.drawingSheetId;
        writer->out.length = 0;
        XlsxPackage* old = entry.mode == kXlsxWriteNew ? nullptr : writer->package;
        writer->prefix.clear();
        QelError e = entry.write(writer, old, entry.name.c_str());
        writer->prefix.clear();
        if (e == kQelOk) e = XmlFlushToZip(writer->zip, &writer->out);
        if (e != kQelOk) return e;
        if ((r = zipCloseFileInZip(writer->zip)) != ZIP_OK) return XlsxZipErrorToCode(r);
    }
    (void)output;
    return kQelOk;
}

} // namespace

QelError XlsxSaveWorkbook(void* user, Document* document, void* arguments) {
    auto* package = static_cast<XlsxPackage*>(user);
    auto* args = static_cast<DocumentSaveArguments*>(arguments);
    if (!document || !args || !args->file || !args->file->write) return generalErrInvalidParameter;
    XlsxWriter writer;
    writer.document = document;
    writer.book = DocumentGetWorkbook(document);
    writer.host = document->host;
    writer.package = package && package->zip ? package : nullptr;
    writer.owner = package;
    if (!writer.book) return generalErrInvalidParameter;
    QelError e = ByteBufReserve(&writer.out, kXlsxFlushThreshold);
    if (e == kQelOk) e = XlsxCollectSharedStrings(&writer);
    if (e == kQelOk) e = XlsxBuildPartList(&writer);

    XlsxOutput output{};
    output.file = *args->file;
    output.allocator = document->host.allocator;
    ZipFileFuncs table{XlsxOutputOpen, XlsxOutputRead,      XlsxOutputWrite,    XlsxOutputTell, XlsxOutputSeek,
                       XlsxOutputClose, XlsxOutputTestError, XlsxOutputTruncate, &output};
    if (e == kQelOk) {
        writer.zip = zipOpen2("", APPEND_STATUS_CREATE, nullptr, &table);
        // The output's own failure when it has one; else the zip writer's record was not had.
        if (!writer.zip)
            e = output.openError != kQelOk ? output.openError : generalErrMemoryError;
    }
    if (e == kQelOk && writer.package) {
        // Every entry of the old archive reaches the new one unless its prepare call drops it.
        XlsxPackage* old = writer.package;
        int r = unzGoToFirstFile(old->zip);
        while (e == kQelOk && r == UNZ_OK) {
            unz_file_info info{};
            r = unzGetCurrentFileInfo(old->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            std::string name(info.size_filename, '\0');
            if (r == UNZ_OK)
                r = unzGetCurrentFileInfo(old->zip, &info, name.data(), uLong(name.size() + 1), nullptr, 0, nullptr, 0);
            if (r != UNZ_OK) {
                e = XlsxZipErrorToCode(r);
                break;
            }
            if (XlsxPartListEntry* entry = XlsxPartListFind(&writer, name)) {
                uint32_t mode = kXlsxWriteNew;
                if (entry->prepare) e = entry->prepare(&writer, name.c_str(), &mode);
                entry->mode = mode;
            } else if (!name.empty() && name.back() != '/') {
                XlsxPartListEntry copy;
                copy.kind = kXlsxPartOther;
                copy.mode = kXlsxWriteKeep;
                copy.name = name;
                copy.write = XlsxCopyPart;
                writer.parts.push_back(std::move(copy));
            }
            r = unzGoToNextFile(old->zip);
        }
        if (e == kQelOk && r != UNZ_END_OF_LIST_OF_FILE && r != UNZ_OK) e = XlsxZipErrorToCode(r);
        // A part the content types name but the archive lacks has nothing to be copied from.
        for (XlsxPartListEntry& entry : writer.parts)
            if (entry.mode == kXlsxWriteNew && entry.write == XlsxCopyPart &&
                XlsxPackageFindPart(old, entry.name.c_str()) < 0)
                entry.mode = kXlsxWriteDrop;
        if (e == kQelOk) e = XlsxMarkDroppedParts(&writer);
    }
    if (e == kQelOk) e = XlsxWriteParts(&writer, &output);
    if (writer.zip) {
        // A failed save leaves the archive unfinished: the writer and the store are let go.
        output.abandoned = e != kQelOk;
        const int r = zipClose(writer.zip, nullptr);
        writer.zip = nullptr;
        if (e == kQelOk && r != ZIP_OK) e = XlsxZipErrorToCode(r);
    }
    // A zip write that failed because the file did answers the file's code (a full disk).
    if (e == XlsxZipErrorToCode(ZIP_ERRNO) && output.ioError != kQelOk)
        e = output.ioError;
    if (e == kQelOk && writer.owner && args->adopt) {
        EngineFileIo io{};
        io.ReadAt = args->file->read;
        io.GetSize = args->file->getSize;
        io.user = args->file->user;
        e = XlsxPackageReopen(writer.owner, &io);
    }
    if (e == kQelOk && args->adopt) e = XlsxUpdateSheetPartsAfterSave(&writer);
    ByteBufFree(&writer.out);
    return e;
}
