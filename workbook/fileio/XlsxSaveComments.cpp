// The comments part and the VML drawing of a sheet's notes in an Open XML save: comments follow
// their cells after rows or columns were inserted or deleted, and a deleted comment goes with its
// note shape. Author, text and formatting are copied as they stood; parts whose comments did not
// move are copied byte for byte.
#include <cstring>
#include <string>
#include <vector>

#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/fileio/XmlText.h"

namespace {

MemSheet* CommentsSheetOf(XlsxWriter* writer, const char* name, bool vml) {
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book); ++i) {
        MemSheet* sheet = WorkbookGetSheet(writer->book, i);
        const auto* part = static_cast<const XlsxSheetPart*>(sheet->partInfo);
        RcStr* path = part ? (vml ? part->vmlDrawingPath : part->commentsPath) : nullptr;
        if (path && std::strcmp(RcStrText(path), name) == 0) return sheet;
    }
    return nullptr;
}

// The comment entry the old part holds at (column, row), or null (the comment was deleted).
CommentEntry* CommentsFind(MemSheet* sheet, uint32_t column, uint32_t row) {
    for (uint32_t i = 0; i < sheet->comments.count; ++i) {
        auto* entry = static_cast<CommentEntry*>(ChunkArrayAt(&sheet->comments, i));
        uint32_t c = 0, r = 0;
        if (XlsxCommentSaved(entry, &c, &r) && c == column && r == row) return entry;
    }
    return nullptr;
}

std::string_view CommentsLocal(const XmlToken* token) {
    std::string_view name(token->text ? token->text : "", token->textLength);
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool CommentsIsElement(const XmlToken* token) {
    return token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement;
}

// True when a comment of the sheet moved since the package was read or written, or one the old
// comments part holds was deleted.
QelError CommentsChanged(XlsxWriter* writer, MemSheet* sheet, bool* changed) {
    *changed = false;
    for (uint32_t i = 0; i < sheet->comments.count && !*changed; ++i) {
        const auto* entry = static_cast<const CommentEntry*>(ChunkArrayAt(&sheet->comments, i));
        uint32_t c = 0, r = 0;
        if (XlsxCommentSaved(entry, &c, &r) && (c != entry->column || r != entry->row)) *changed = true;
    }
    if (*changed) return kQelOk;
    const auto* part = static_cast<const XlsxSheetPart*>(sheet->partInfo);
    XlsxPackage* old = writer->package;
    if (!part || !part->commentsPath || !old) return kQelOk;
    XmlToken token{};
    QelError e = XlsxPackageRestart(old, RcStrText(part->commentsPath));
    if (e == kQelOk) e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "/comments/commentList/comment");
    for (; e == kQelOk && !*changed; e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "comment")) {
        XmlRangeRef ref{};
        const char* text = XmlElementGetAttribute(&token, "ref");
        if (!text || !XmlParseRangeRef(text, &ref) || !CommentsFind(sheet, ref.firstColumn, ref.firstRow)) *changed = true;
        if (token.kind == kXmlTokenStartTag) {
            const uint32_t r = XmlTokenizerSkipElement(old->tokenizer, nullptr, nullptr);
            if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
        }
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

QelError CommentsFlushAbove(XlsxWriter* writer) {
    return writer->out.length > kXlsxFlushThreshold ? XmlFlushToZip(writer->zip, &writer->out) : kQelOk;
}

// The text of a simple element whose start tag was just read (its end tag is read too).
QelError CommentsElementNumber(XmlTokenizer* tokenizer, XmlToken* token, int64_t* value, bool* readEnd) {
    *value = -1;
    *readEnd = false;
    if (token->kind != kXmlTokenStartTag) return kQelOk;
    QelError e = XlsxSaveNextToken(tokenizer, token);
    if (e != kQelOk) return e;
    if (token->kind == kXmlTokenText) {
        char* end = nullptr;
        const long long v = std::strtoll(token->text, &end, 10);
        if (end != token->text) *value = v;
        e = XlsxSaveNextToken(tokenizer, token);
    }
    *readEnd = token->kind == kXmlTokenEndTag;
    return e;
}

} // namespace

QelError XlsxWriteComments(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    if (!old) return kQelOk;
    MemSheet* sheet = CommentsSheetOf(writer, name, false);
    if (!sheet) return generalErrUnknownError;
    bool changed = false;
    if (QelError e = CommentsChanged(writer, sheet, &changed); e != kQelOk) return e;
    if (!changed) return XlsxCopyPart(writer, old, name);
    XmlTokenizer* tokenizer = old->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestartRaw(old, name);
    bool inList = false;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(tokenizer, &token);
        if (r == kXmlResultEnd) break;
        if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
        if (CommentsIsElement(&token) && CommentsLocal(&token) == "commentList") inList = token.kind == kXmlTokenStartTag;
        else if (token.kind == kXmlTokenEndTag && CommentsLocal(&token) == "commentList") inList = false;
        if (inList && CommentsIsElement(&token) && CommentsLocal(&token) == "comment") {
            XmlRangeRef ref{};
            const char* text = XmlElementGetAttribute(&token, "ref");
            CommentEntry* entry = text && XmlParseRangeRef(text, &ref) ? CommentsFind(sheet, ref.firstColumn, ref.firstRow)
                                                                       : nullptr;
            if (!entry) {
                // A deleted comment goes, its text with it.
                if (token.kind == kXmlTokenStartTag) {
                    const uint32_t skip = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
                    if (skip != kXmlResultOk) return XlsxTokenizerResultToCode(skip);
                }
                continue;
            }
            char cell[kXmlRangeRefTextSize];
            XmlRangeRefToText(cell, entry->column, entry->row, entry->column, entry->row);
            XmlAttributeOverride overrides[] = {{"ref", cell, false}, {nullptr, nullptr, false}};
            e = XmlCopyElement(tokenizer, &token, writer->zip, &writer->out, overrides);
        } else {
            e = XmlWriteToken(&token, &writer->out, nullptr);
            if (e == kQelOk && token.kind == kXmlTokenProcessingInstruction) e = ByteBufAppendN(&writer->out, "\r\n", 2);
        }
        if (e == kQelOk) e = CommentsFlushAbove(writer);
        if (e != kQelOk) return e;
    }
    return e;
}

QelError XlsxWriteVmlDrawing(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    if (!old) return kQelOk;
    MemSheet* sheet = CommentsSheetOf(writer, name, true);
    if (!sheet) return generalErrUnknownError;
    bool changed = false;
    if (QelError e = CommentsChanged(writer, sheet, &changed); e != kQelOk) return e;
    if (!changed) return XlsxCopyPart(writer, old, name);
    XmlTokenizer* tokenizer = old->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestartRaw(old, name);
    ByteBuf* out = &writer->out;
    uint32_t shapeStart = 0;
    bool inNote = false;
    int64_t noteRow = -1, noteColumn = -1;
    std::string clientDataName;
    while (e == kQelOk) {
        const uint32_t r = XmlTokenizerNextToken(tokenizer, &token);
        if (r == kXmlResultEnd) break;
        if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
        const bool element = CommentsIsElement(&token);
        const std::string_view local = CommentsLocal(&token);
        if (element && token.kind == kXmlTokenStartTag && local == "shape") shapeStart = out->length;
        if (element && local == "ClientData" && token.kind == kXmlTokenStartTag) {
            const char* type = XmlElementGetAttribute(&token, "ObjectType");
            inNote = type && std::strncmp(type, "Note", 4) == 0;
            noteRow = noteColumn = -1;
            clientDataName.assign(token.text, token.textLength);
            e = XmlWriteToken(&token, out, nullptr);
            continue;
        }
        if (inNote && element && (local == "Row" || local == "Column")) {
            // The place is written at the end of the note's data, from the comment it shows.
            const std::string tag(token.text, token.textLength);
            int64_t value = -1;
            bool readEnd = false;
            if ((e = CommentsElementNumber(tokenizer, &token, &value, &readEnd)) != kQelOk) return e;
            (local == "Row" ? noteRow : noteColumn) = value;
            continue;
        }
        if (inNote && token.kind == kXmlTokenEndTag && std::string_view(token.text, token.textLength) == clientDataName) {
            inNote = false;
            const std::string prefix = clientDataName.substr(0, clientDataName.size() - std::strlen("ClientData"));
            std::string place;
            if (noteRow >= 0 && noteColumn >= 0) {
                const CommentEntry* entry = CommentsFind(sheet, uint32_t(noteColumn), uint32_t(noteRow));
                if (!entry) {
                    // The comment was deleted: its shape goes.
                    out->length = shapeStart;
                    int32_t depth = 1;
                    while (depth > 0) {
                        const uint32_t skip = XmlTokenizerNextToken(tokenizer, &token);
                        if (skip != kXmlResultOk) return XlsxTokenizerResultToCode(skip);
                        if (CommentsLocal(&token) == "shape") {
                            if (token.kind == kXmlTokenStartTag) ++depth;
                            else if (token.kind == kXmlTokenEndTag) --depth;
                        }
                    }
                    continue;
                }
                place = "<" + prefix + "Row>" + std::to_string(entry->row) + "</" + prefix + "Row><" + prefix +
                        "Column>" + std::to_string(entry->column) + "</" + prefix + "Column>";
            } else {
                // A shape with only one of the two keeps the one it had.
                if (noteRow >= 0) place += "<" + prefix + "Row>" + std::to_string(noteRow) + "</" + prefix + "Row>";
                if (noteColumn >= 0)
                    place += "<" + prefix + "Column>" + std::to_string(noteColumn) + "</" + prefix + "Column>";
            }
            e = ByteBufAppendN(out, place.data(), uint32_t(place.size()));
            if (e == kQelOk) e = XmlWriteToken(&token, out, nullptr);
            continue;
        }
        e = XmlWriteToken(&token, out, nullptr);
    }
    return e;
}
