// The package-level and workbook-wide part writers of an Open XML save: content types, the package
// and workbook relationships, the workbook part (views, sheets, defined names), shared strings
// and styles. With an old part each writer keeps what it does not model and merges the program's
// data in; without one it writes a minimal part.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/zip/OpcPartName.h"
#include "foundation/zip/ZipWriter.h"
#include "workbook/engine/Cell.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxFormulaText.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/engine/formula/FormulaText.h"

namespace {

constexpr const char kXlsxDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char kXlsxMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char kXlsxRelNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char kXlsxPackageRelNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";

// New markup goes out in the prefix of the old part being merged.
QelError PartsAppend(const XlsxWriter* writer, ByteBuf* buffer, const std::string& text) {
    if (!writer->prefix.empty()) {
        const std::string prefixed = XlsxPrefixMarkup(text, writer->prefix);
        return ByteBufAppendN(buffer, prefixed.data(), uint32_t(prefixed.size()));
    }
    return ByteBufAppendN(buffer, text.data(), uint32_t(text.size()));
}

// A part name or relationship target inside an attribute: only the XML characters are escaped
// (names are no spreadsheet texts, so no _xHHHH_ forms).
std::string PartsNameValue(const std::string& name) {
    std::string out;
    for (char c : name) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// An element's name without its namespace prefix.
std::string_view PartsLocalName(const XmlToken* token) {
    std::string_view name(token->text ? token->text : "", token->textLength);
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool PartsIsEnd(const XmlToken* token, std::string_view name) {
    return token->kind == kXmlTokenEndTag && std::string_view(token->text, token->textLength) == name;
}

QelError PartsMaybeFlush(XlsxWriter* writer) {
    return writer->out.length > kXlsxFlushThreshold ? XmlFlushToZip(writer->zip, &writer->out) : kQelOk;
}

// Copies every token up to and including the first start tag (the root); returns the root's name.
QelError PartsCopyProlog(XlsxWriter* writer, XmlTokenizer* tokenizer, XmlToken* token, std::string* root,
                         bool* empty) {
    for (;;) {
        if (QelError e = XlsxSaveNextToken(tokenizer, token); e != kQelOk) return e;
        if (token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) {
            root->assign(token->text, token->textLength);
            *empty = token->kind == kXmlTokenEmptyElement;
            writer->prefix = XlsxRootPrefix(token);
            return XmlWriteToken(token, &writer->out, nullptr);
        }
        if (QelError e = XmlWriteToken(token, &writer->out, nullptr); e != kQelOk) return e;
        // The line end after the declaration is no token of its own: it is written as new parts have it.
        if (token->kind == kXmlTokenProcessingInstruction)
            if (QelError e = ByteBufAppendN(&writer->out, "\r\n", 2); e != kQelOk) return e;
    }
}

// Copies the rest of the part after the root's end tag.
QelError PartsCopyRest(XlsxWriter* writer, XmlTokenizer* tokenizer, XmlToken* token) {
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(tokenizer, token);
        if (r == kXmlResultEnd) return kQelOk;
        if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
        if (QelError e = XmlWriteToken(token, &writer->out, nullptr); e != kQelOk) return e;
        // The line end after the declaration is no token of its own: it is written as new parts have it.
        if (token->kind == kXmlTokenProcessingInstruction)
            if (QelError e = ByteBufAppendN(&writer->out, "\r\n", 2); e != kQelOk) return e;
    }
}

int PartsRank(std::string_view name, const char* const* order, int count) {
    for (int i = 0; i < count; ++i)
        if (name == order[i]) return i;
    return -1;
}

std::string PartsColor(const CellColor& color) {
    char text[16];
    snprintf(text, sizeof text, "FF%02X%02X%02X", color.bytes[1], color.bytes[2], color.bytes[3]);
    return text;
}

std::string PartsWide(const WCHAR* text) {
    if (!text) return std::string();
    return XlsxUtf8(reinterpret_cast<const char16_t*>(text), WStrLen(text));
}

// A copy of a tag that outlives the tokenizer's next call.
struct PartsSavedTag {
    bool valid = false;
    XmlToken token{};
    std::string name;
    std::vector<std::string> texts;
    std::vector<XmlAttribute> attributes;
    void Save(const XmlToken* from) {
        valid = true;
        token = *from;
        name.assign(from->text ? from->text : "", from->textLength);
        texts.clear();
        for (uint32_t i = 0; i < from->attributeCount; ++i) {
            texts.emplace_back(from->attributes[i].name);
            texts.emplace_back(from->attributes[i].value ? from->attributes[i].value : "");
        }
    }
    XmlToken Token() {
        attributes.clear();
        for (size_t i = 0; i + 1 < texts.size(); i += 2)
            attributes.push_back(XmlAttribute{texts[i].c_str(), uint32_t(texts[i].size()), texts[i + 1].c_str(),
                                              uint32_t(texts[i + 1].size())});
        XmlToken out = token;
        out.text = name.c_str();
        out.textLength = uint32_t(name.size());
        out.attributeCount = uint32_t(attributes.size());
        out.attributes = attributes.empty() ? nullptr : attributes.data();
        return out;
    }
};

// ---- Content types and relationships ----

const char* PartsRelationshipType(uint32_t kind) { return XlsxRelationshipTypeName(kind); }

// The target of a relationship from the workbook part to a part of the package.
std::string PartsRelativeTarget(const std::string& workbookPath, const std::string& part) {
    const size_t slash = workbookPath.rfind('/');
    if (slash == std::string::npos) return part;
    const std::string folder = workbookPath.substr(0, slash);
    if (part.size() > folder.size() && part.compare(0, folder.size(), folder) == 0 && part[folder.size()] == '/')
        return part.substr(folder.size() + 1);
    return "/" + part;
}

} // namespace

QelError XlsxWriteContentTypes(XlsxWriter* writer, XlsxPackage* old, const char*) {
    ByteBuf* out = &writer->out;
    QelError e =
        PartsAppend(writer, out,
                    std::string(kXlsxDeclaration) +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">");
    bool oldDefaults = false;
    if (e == kQelOk && old && XlsxPackageFindPart(old, "[Content_Types].xml") >= 0) {
        XmlToken token{};
        e = XlsxPackageRestart(old, "[Content_Types].xml");
        if (e == kQelOk) e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "/Types");
        if (e == kQelOk && token.kind == kXmlTokenStartTag) {
            oldDefaults = true;
            for (;;) {
                if ((e = XlsxSaveNextToken(old->tokenizer, &token)) != kQelOk) break;
                if (PartsIsEnd(&token, "Types")) break;
                if (XmlTokenIsElement(&token, "Default")) {
                    if ((e = XmlCopyElement(old->tokenizer, &token, writer->zip, out, nullptr)) != kQelOk) break;
                }
            }
        }
    }
    if (e != kQelOk) return e;
    if (!oldDefaults)
        e = PartsAppend(writer, out,
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    // The Overrides follow the parts that are actually written.
    for (size_t i = 0; e == kQelOk && i < writer->parts.size(); ++i) {
        const XlsxPartListEntry& entry = writer->parts[i];
        if (entry.contentType.empty() || entry.mode == kXlsxWriteDrop || !entry.write) continue;
        e = PartsAppend(writer, out,
                        "<Override PartName=\"/" + PartsNameValue(entry.name) + "\" ContentType=\"" +
                            PartsNameValue(entry.contentType) + "\"/>");
        if (e == kQelOk) e = PartsMaybeFlush(writer);
    }
    if (e == kQelOk)
        e = PartsAppend(writer, out, "</Types>");
    return e;
}

QelError XlsxWritePackageRels(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    if (old && XlsxPackageFindPart(old, name) >= 0) return XlsxCopyPart(writer, old, name);
    return PartsAppend(writer, &writer->out,
                       std::string(kXlsxDeclaration) + "<Relationships xmlns=\"" + kXlsxPackageRelNamespace +
                           "\"><Relationship Id=\"rId1\" Type=\"" +
                           XlsxRelationshipTypeName(kXlsxPartWorkbook) + "\" Target=\"" +
                           PartsNameValue(writer->workbookPath) + "\"/></Relationships>");
}

QelError XlsxWriteWorkbookRels(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    ByteBuf* out = &writer->out;
    QelError e = PartsAppend(writer, out,
                             std::string(kXlsxDeclaration) + "<Relationships xmlns=\"" +
                                 kXlsxPackageRelNamespace + "\">");
    uint32_t next = 1;
    const std::string folder = OpcPartFolder(writer->workbookPath);
    if (e == kQelOk && old && XlsxPackageFindPart(old, name) >= 0) {
        XmlToken token{};
        e = XlsxPackageRestart(old, name);
        if (e == kQelOk) e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "/Relationships");
        if (e == kQelOk && token.kind == kXmlTokenStartTag) {
            for (;;) {
                if ((e = XlsxSaveNextToken(old->tokenizer, &token)) != kQelOk) break;
                if (PartsIsEnd(&token, "Relationships")) break;
                if (!XmlTokenIsElement(&token, "Relationship")) continue;
                const char* id = XmlElementGetAttribute(&token, "Id");
                const char* type = XmlElementGetAttribute(&token, "Type");
                const char* target = XmlElementGetAttribute(&token, "Target");
                const char* mode = XmlElementGetAttribute(&token, "TargetMode");
                if (!id || !type || !target) {
                    e = generalErrUnknownError;
                    break;
                }
                const bool external = mode && std::strcmp(mode, "External") == 0;
                bool keep = external;
                if (!external) {
                    // Targets are resolved as the reader resolves them: relative to the
                    // workbook's folder, from the root with a leading "/", ".." climbing.
                    std::string resolved;
                    SmallStr decoded;
                    SmallStrInit(&decoded);
                    if ((e = XmlDecodeText(target, &decoded, kXmlDecodeKeepUnderscoreForms, 1)) != kQelOk) break;
                    const bool ok = OpcResolveRelationshipTarget(folder, SmallStrNarrow(&decoded), false, &resolved);
                    SmallStrFree(&decoded);
                    if (ok && !resolved.empty() && resolved[0] == '/') resolved.erase(0, 1);
                    for (XlsxPartListEntry& entry : writer->parts) {
                        if (!ok || entry.name != resolved || entry.mode == kXlsxWriteDrop || !entry.write) continue;
                        keep = true;
                        if (entry.kind == kXlsxPartWorksheet || entry.kind == kXlsxPartChartsheet ||
                            entry.kind == kXlsxPartDialogsheet)
                            entry.relId = id;
                        break;
                    }
                }
                if (!keep) continue;
                if ((e = XmlCopyElement(old->tokenizer, &token, writer->zip, out, nullptr)) != kQelOk) break;
                if (std::strncmp(id, "rId", 3) == 0) {
                    char* end = nullptr;
                    const unsigned long number = std::strtoul(id + 3, &end, 10);
                    if (end && *end == 0 && end != id + 3 && number < 0x7FFFFFFF && number + 1 > next)
                        next = uint32_t(number + 1);
                }
                if ((e = PartsMaybeFlush(writer)) != kQelOk) break;
            }
        }
    }
    if (e != kQelOk) return e;
    for (XlsxPartListEntry& entry : writer->parts) {
        if (entry.mode != kXlsxWriteNew || entry.name.empty()) continue;
        if (entry.kind != kXlsxPartStyles && entry.kind != kXlsxPartSharedStrings &&
            entry.kind != kXlsxPartWorksheet && entry.kind != kXlsxPartChartsheet)
            continue;
        const char* type = PartsRelationshipType(entry.kind);
        if (!type) return generalErrNotImplemented;
        const std::string id = "rId" + std::to_string(next++);
        if (entry.kind == kXlsxPartWorksheet || entry.kind == kXlsxPartChartsheet) entry.relId = id;
        e = PartsAppend(writer, out,
                        "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" +
                            PartsNameValue(PartsRelativeTarget(writer->workbookPath, entry.name)) + "\"/>");
        if (e == kQelOk) e = PartsMaybeFlush(writer);
        if (e != kQelOk) return e;
    }
    return PartsAppend(writer, out, "</Relationships>");
}

// ---- The workbook part ----

namespace {

constexpr const char* kWorkbookOrder[] = {
    "fileVersion",  "fileSharing", "workbookPr",          "workbookProtection", "bookViews",
    "sheets",       "functionGroups", "externalReferences", "definedNames",       "calcPr",
    "oleSize",      "customWorkbookViews", "pivotCaches",  "smartTagPr",         "smartTagTypes",
    "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
constexpr int kWorkbookOrderCount = sizeof kWorkbookOrder / sizeof kWorkbookOrder[0];
constexpr int kWorkbookDefinedNamesRank = 8;

// The part-list entry of a sheet: by its part's name when it has one (sheets of kinds the program
// does not model are copied under it), else by the sheet id of a part made in this save.
const XlsxPartListEntry* PartsSheetEntry(const XlsxWriter* writer, const XlsxSheetPart* part) {
    for (const XlsxPartListEntry& entry : writer->parts) {
        if (entry.mode == kXlsxWriteDrop) continue;
        if (part->path ? entry.name == RcStrText(part->path)
                       : entry.sheetId == part->sheetId &&
                             (entry.kind == kXlsxPartWorksheet || entry.kind == kXlsxPartChartsheet))
            return &entry;
    }
    return nullptr;
}

// One sheet element; relId null writes none.
QelError PartsWriteSheetEntry(XlsxWriter* writer, const MemSheet* sheet, const XlsxSheetPart* part,
                              const char* relId) {
    ByteBuf* out = &writer->out;
    QelError e = PartsAppend(writer, out, "<sheet name=\"");
    if (e == kQelOk) e = XlsxAppendEscaped(out, PartsWide(MemSheetGetName(sheet)), true);
    std::string rest = "\" sheetId=\"" + std::to_string(part->sheetId) + "\"";
    // Very hidden sheets are written like hidden ones, with their own part and relationship.
    if (sheet->visibility == 1) rest += " state=\"hidden\"";
    else if (sheet->visibility == 2) rest += " state=\"veryHidden\"";
    if (relId) rest += " r:id=\"" + PartsNameValue(relId) + "\"";
    if (e == kQelOk) e = PartsAppend(writer, out, rest + "/>");
    return e == kQelOk ? PartsMaybeFlush(writer) : e;
}

// declareRelationships: the root element copied from the old part does not declare the "r" prefix
// the sheet entries use (some writers declare it on each old entry instead), so the list does.
QelError PartsWriteSheets(XlsxWriter* writer, bool declareRelationships = false) {
    ByteBuf* out = &writer->out;
    QelError e =
        PartsAppend(writer, out,
                    declareRelationships ? std::string("<sheets xmlns:r=\"") + kXlsxRelNamespace + "\">"
                                         : std::string("<sheets>"));
    for (uint32_t i = 0; e == kQelOk && i < WorkbookGetSheetCount(writer->book); ++i) {
        MemSheet* sheet = WorkbookGetSheet(writer->book, i);
        const auto* part = static_cast<const XlsxSheetPart*>(sheet->partInfo);
        if (!part) return generalErrUnknownError;
        if (XlsxSheetHasNoPart(part)) {
            e = PartsWriteSheetEntry(writer, sheet, part, part->relId ? RcStrText(part->relId) : nullptr);
            continue;
        }
        const XlsxPartListEntry* entry = PartsSheetEntry(writer, part);
        // A sheet without a part of its own cannot be saved yet (a chart sheet made in the program).
        if (!entry) return generalErrNotImplemented;
        const std::string relId =
            !entry->relId.empty() ? entry->relId : std::string(part->relId ? RcStrText(part->relId) : "");
        if (relId.empty()) return generalErrUnknownError;
        e = PartsWriteSheetEntry(writer, sheet, part, relId.c_str());
    }
    return e == kQelOk ? PartsAppend(writer, out, "</sheets>") : e;
}

bool PartsNameIsWritten(const DefinedNameEntry* entry) { return entry->inUse && entry->name.text; }

int32_t PartsNameScope(const XlsxWriter* writer, const DefinedNameEntry* entry) {
    if (!entry->name.scopeSheet) return -1;
    const int32_t index = WorkbookGetSheetIndex(static_cast<const MemSheet*>(entry->name.scopeSheet));
    return index >= 0 && uint32_t(index) < WorkbookGetSheetCount(writer->book) ? index : -1;
}

QelError PartsWriteNameValue(XlsxWriter* writer, const DefinedNameEntry* entry) {
    const Formula& f = entry->name.formula;
    if (f.flags & kFormulaIsText) return XlsxAppendEscaped(&writer->out, PartsWide(f.text), false);
    if (!f.nodes || f.nodeCount == 0) return kQelOk;
    WCHAR* text = nullptr;
    QelError e = FormulaToText(WorkbookGetSheet(writer->book, 0), 0, 0, &f, &text, nullptr);
    if (e != kQelOk) return e;
    const std::string utf8 = XlsxFormulaTextFromEngine(PartsWide(text));
    EngineFree(text);
    return utf8.size() < 2 ? kQelOk : XlsxAppendEscaped(&writer->out, utf8.substr(1), false);
}

QelError PartsWriteNameElement(XlsxWriter* writer, const DefinedNameEntry* entry, const XmlToken* oldTag) {
    ByteBuf* out = &writer->out;
    QelError e = PartsAppend(writer, out, "<definedName");
    bool nameWritten = false;
    for (uint32_t i = 0; oldTag && e == kQelOk && i < oldTag->attributeCount; ++i) {
        const char* attribute = oldTag->attributes[i].name;
        if (std::strcmp(attribute, "localSheetId") == 0) continue;
        if (std::strcmp(attribute, "name") == 0) nameWritten = true;
        e = XmlWriteAttribute(oldTag, out, i);
    }
    if (e == kQelOk && !nameWritten) {
        e = PartsAppend(writer, out, " name=\"");
        if (e == kQelOk) e = XlsxAppendEscaped(out, PartsWide(entry->name.text), true);
        if (e == kQelOk)
            e = PartsAppend(writer, out, "\"");
    }
    const int32_t scope = PartsNameScope(writer, entry);
    if (e == kQelOk && scope >= 0)
        e = PartsAppend(writer, out, " localSheetId=\"" + std::to_string(scope) + "\"");
    if (e == kQelOk)
        e = PartsAppend(writer, out, ">");
    if (e == kQelOk) e = PartsWriteNameValue(writer, entry);
    if (e == kQelOk)
        e = PartsAppend(writer, out, "</definedName>");
    return e;
}

// Rewrites the defined names: an old element whose name (and scope) a name of the workbook still
// has keeps its other attributes; names the old part lacks follow.
QelError PartsWriteDefinedNames(XlsxWriter* writer, XmlTokenizer* tokenizer, XmlToken* token) {
    ChunkArray* names = WorkbookGetNames(writer->book);
    std::vector<bool> written(names->count, false);
    uint32_t live = 0;
    for (uint32_t i = 0; i < names->count; ++i)
        if (PartsNameIsWritten(static_cast<DefinedNameEntry*>(ChunkArrayAt(names, i)))) ++live;
    const bool oldElement = token && token->kind == kXmlTokenStartTag;
    if (live == 0) {
        if (oldElement) {
            const uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
            if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
        }
        return kQelOk;
    }
    ByteBuf* out = &writer->out;
    QelError e = PartsAppend(writer, out, "<definedNames>");
    if (e == kQelOk && oldElement) {
        for (;;) {
            if ((e = XlsxSaveNextToken(tokenizer, token)) != kQelOk) return e;
            if (PartsIsEnd(token, std::string_view(token->text, token->textLength)) &&
                PartsLocalName(token) == "definedNames")
                break;
            if (!(token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) ||
                PartsLocalName(token) != "definedName")
                continue;
            const char* raw = XmlElementGetAttribute(token, "name");
            if (!raw) return generalErrItemNotFound;
            SmallStr decoded;
            SmallStrInit(&decoded);
            if ((e = XmlDecodeText(raw, &decoded, 0, 0)) != kQelOk) return e;
            const std::u16string oldName(reinterpret_cast<const char16_t*>(SmallStrWide(&decoded)));
            SmallStrFree(&decoded);
            int32_t oldScope = -1;
            if (XmlElementGetIntAttribute(token, "localSheetId", &oldScope) != kQelOk) oldScope = -1;
            int32_t found = -1;
            for (uint32_t i = 0; i < names->count && found < 0; ++i) {
                auto* entry = static_cast<DefinedNameEntry*>(ChunkArrayAt(names, i));
                if (written[i] || !PartsNameIsWritten(entry)) continue;
                if (oldName != reinterpret_cast<const char16_t*>(entry->name.text)) continue;
                found = int32_t(i);
            }
            // The old tag's attributes are needed after its text was read: keep a copy.
            PartsSavedTag saved;
            saved.Save(token);
            XmlToken copy = saved.Token();
            if (token->kind == kXmlTokenStartTag) {
                const uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
                if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
            }
            (void)oldScope;
            if (found < 0) continue; // the name was deleted
            written[uint32_t(found)] = true;
            e = PartsWriteNameElement(writer, static_cast<DefinedNameEntry*>(ChunkArrayAt(names, uint32_t(found))),
                                      &copy);
            if (e == kQelOk) e = PartsMaybeFlush(writer);
            if (e != kQelOk) return e;
        }
    }
    for (uint32_t i = 0; e == kQelOk && i < names->count; ++i) {
        auto* entry = static_cast<DefinedNameEntry*>(ChunkArrayAt(names, i));
        if (written[i] || !PartsNameIsWritten(entry)) continue;
        e = PartsWriteNameElement(writer, entry, nullptr);
        if (e == kQelOk) e = PartsMaybeFlush(writer);
    }
    return e == kQelOk ? PartsAppend(writer, out, "</definedNames>") : e;
}

uint32_t PartsActiveIndex(const XlsxWriter* writer) {
    const int32_t index = WorkbookGetSheetIndex(WorkbookGetActiveSheet(writer->book));
    return index > 0 && uint32_t(index) < WorkbookGetSheetCount(writer->book) ? uint32_t(index) : 0;
}

QelError PartsWriteBookViews(XlsxWriter* writer, XmlTokenizer* tokenizer, XmlToken* token) {
    const std::string active = std::to_string(PartsActiveIndex(writer));
    const std::string first = std::to_string(WorkbookGetFirstSheetTab(writer->book));
    if (!token || token->kind != kXmlTokenStartTag) {
        return PartsAppend(writer, &writer->out,
                           PartsActiveIndex(writer) == 0
                               ? std::string("<bookViews><workbookView/></bookViews>")
                               : "<bookViews><workbookView activeTab=\"" + active + "\"/></bookViews>");
    }
    QelError e = XmlWriteToken(token, &writer->out, nullptr);
    bool firstView = true;
    while (e == kQelOk) {
        if ((e = XlsxSaveNextToken(tokenizer, token)) != kQelOk) return e;
        if (token->kind == kXmlTokenEndTag && PartsLocalName(token) == "bookViews")
            return XmlWriteToken(token, &writer->out, nullptr);
        if (firstView && (token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) &&
            PartsLocalName(token) == "workbookView") {
            firstView = false;
            XmlAttributeOverride overrides[] = {
                {"activeTab", PartsActiveIndex(writer) ? active.c_str() : nullptr, false},
                {"firstSheet", WorkbookGetFirstSheetTab(writer->book) ? first.c_str() : nullptr, false},
                {nullptr, nullptr, false}};
            e = XmlCopyElement(tokenizer, token, writer->zip, &writer->out, overrides);
        } else {
            e = XmlCopyElement(tokenizer, token, writer->zip, &writer->out, nullptr);
        }
    }
    return e;
}

} // namespace

QelError XlsxWriteWorkbook(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    ByteBuf* out = &writer->out;
    if (!old || XlsxPackageFindPart(old, name) < 0) {
        QelError e = PartsAppend(writer, out,
                                 std::string(kXlsxDeclaration) + "<workbook xmlns=\"" + kXlsxMainNamespace +
                                     "\" xmlns:r=\"" + kXlsxRelNamespace + "\">");
        if (e == kQelOk) e = PartsWriteBookViews(writer, nullptr, nullptr);
        if (e == kQelOk) e = PartsWriteSheets(writer);
        if (e == kQelOk) e = PartsWriteDefinedNames(writer, nullptr, nullptr);
        return e == kQelOk ? PartsAppend(writer, out, "</workbook>") : e;
    }
    XmlTokenizer* tokenizer = old->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestartRaw(old, name);
    std::string root;
    bool empty = false;
    if (e == kQelOk) e = PartsCopyProlog(writer, tokenizer, &token, &root, &empty);
    if (e != kQelOk) return e;
    if (empty) return generalErrItemNotFound;
    const bool rootDeclaresRelationships = XmlElementGetAttribute(&token, "xmlns:r") != nullptr;
    bool namesDone = false, sheetsDone = false;
    for (;;) {
        if ((e = XlsxSaveNextToken(tokenizer, &token)) != kQelOk) return e;
        if (PartsIsEnd(&token, root)) break;
        const bool element = token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement;
        const std::string_view local = element ? PartsLocalName(&token) : std::string_view();
        const int rank = element ? PartsRank(local, kWorkbookOrder, kWorkbookOrderCount) : -1;
        // Names of a workbook whose old part has none go in their place, after the sheets.
        if (element && sheetsDone && !namesDone && rank > kWorkbookDefinedNamesRank) {
            if ((e = PartsWriteDefinedNames(writer, nullptr, nullptr)) != kQelOk) return e;
            namesDone = true;
        }
        if (element && local == "bookViews") {
            e = PartsWriteBookViews(writer, tokenizer, &token);
        } else if (element && local == "sheets") {
            if (token.kind == kXmlTokenStartTag) {
                const uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
                if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
            }
            e = PartsWriteSheets(writer, !rootDeclaresRelationships);
            sheetsDone = true;
        } else if (element && local == "definedNames") {
            e = PartsWriteDefinedNames(writer, tokenizer, &token);
            namesDone = true;
        } else {
            e = XmlCopyElement(tokenizer, &token, writer->zip, out, nullptr);
        }
        if (e == kQelOk) e = PartsMaybeFlush(writer);
        if (e != kQelOk) return e;
    }
    if (!namesDone && (e = PartsWriteDefinedNames(writer, nullptr, nullptr)) != kQelOk) return e;
    if ((e = XmlWriteToken(&token, out, nullptr)) != kQelOk) return e;
    return PartsCopyRest(writer, tokenizer, &token);
}

// ---- Shared strings ----

QelError XlsxCollectSharedStrings(XlsxWriter* writer) {
    if (QelError e = XlsxStringTableStart(&writer->strings, writer->book); e != kQelOk)
        return e;
    for (uint32_t s = 0; s < WorkbookGetSheetCount(writer->book); ++s) {
        MemSheet* sheet = WorkbookGetSheet(writer->book, s);
        if (sheet->type != 0) continue;
        CellIndexIter iter{};
        CellIndexIterBegin(&sheet->cells, &iter);
        for (;;) {
            QelError e = kQelOk;
            CellHandle cell = CellIndexIterNext(&iter, &e);
            if (e != kQelOk) return e;
            if (!cell) break;
            if (cell->value.cls == kCellConstant && cell->value.value.type == kValueText)
                e = XlsxStringTableUse(&writer->strings, cell->value.value.text);
            CellHandleRelease(&cell);
            if (e != kQelOk)
                return e;
        }
    }
    return kQelOk;
}

namespace {

QelError PartsWriteStringItem(XlsxWriter* writer, uint32_t index) {
    const char* text = nullptr;
    uint32_t length = 0;
    if (QelError e = XlsxStringTableText(&writer->strings, index, &text, &length); e != kQelOk)
        return e;
    const auto spaceAt = [&](uint32_t i) { return text[i] == ' ' || text[i] == '\n' || text[i] == '\t'; };
    const bool keepSpaces = length > 0 && (spaceAt(0) || spaceAt(length - 1));
    QelError e = PartsAppend(writer, &writer->out, keepSpaces ? "<si><t xml:space=\"preserve\">" : "<si><t>");
    if (e == kQelOk)
        e = XlsxAppendEscaped(&writer->out, std::string(text, length), false);
    return e == kQelOk ? PartsAppend(writer, &writer->out, "</t></si>") : e;
}

} // namespace

QelError XlsxWriteSharedStrings(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    const uint64_t count = writer->strings.uses;
    QelError e = PartsAppend(writer, &writer->out,
                             std::string(kXlsxDeclaration) + "<sst xmlns=\"" + kXlsxMainNamespace +
                                 "\" count=\"" + std::to_string(count) + "\" uniqueCount=\"" +
                                 std::to_string(writer->strings.count) + "\">");
    size_t next = 0;
    if (e == kQelOk && old && XlsxPackageFindPart(old, name) >= 0) {
        // Old texts are copied as they stood (runs and phonetic parts included), one si each.
        XmlToken token{};
        e = XlsxPackageRestart(old, name);
        if (e == kQelOk) e = XmlQueryPath(old, old->tokenizer, &token, nullptr, "/sst");
        if (e == generalErrItemNotFound) e = kQelOk;
        else if (e == kQelOk && token.kind == kXmlTokenStartTag) {
            for (;;) {
                if ((e = XlsxSaveNextToken(old->tokenizer, &token)) != kQelOk) break;
                if (token.kind == kXmlTokenEndTag && PartsLocalName(&token) == "sst") break;
                if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
                const bool item = PartsLocalName(&token) == "si";
                if (!item || next >= writer->strings.oldCount) {
                    if (token.kind == kXmlTokenStartTag) {
                        const uint32_t r = XmlTokenizerSkipElement(old->tokenizer, nullptr, nullptr);
                        if (r != kXmlResultOk) {
                            e = XlsxTokenizerResultToCode(r);
                            break;
                        }
                    }
                    continue;
                }
                if ((e = XmlCopyElement(old->tokenizer, &token, writer->zip, &writer->out, nullptr)) != kQelOk) break;
                ++next;
                if ((e = PartsMaybeFlush(writer)) != kQelOk) break;
            }
        }
    }
    for (; e == kQelOk && next < writer->strings.count; ++next) {
        e = PartsWriteStringItem(writer, uint32_t(next));
        if (e == kQelOk) e = PartsMaybeFlush(writer);
    }
    return e == kQelOk ? PartsAppend(writer, &writer->out, "</sst>") : e;
}

// ---- Styles ----

namespace {

constexpr const char* kStylesOrder[] = {"numFmts", "fonts",  "fills",       "borders", "cellStyleXfs", "cellXfs",
                                        "cellStyles", "dxfs", "tableStyles", "colors",  "extLst"};
constexpr int kStylesOrderCount = sizeof kStylesOrder / sizeof kStylesOrder[0];

const char* const kPatternNames[] = {"none",         "solid",           "mediumGray",    "darkGray",
                                     "lightGray",    "darkHorizontal",  "darkVertical",  "darkDown",
                                     "darkUp",       "darkGrid",        "darkTrellis",   "lightHorizontal",
                                     "lightVertical", "lightDown",      "lightUp",       "lightGrid",
                                     "lightTrellis", "gray125",         "gray0625"};

bool PartsNoColor(const CellColor& c) {
    return c.bytes[0] == 0xFF && c.bytes[1] == 0xFF && c.bytes[2] == 0xFF && c.bytes[3] == 0xFF;
}

std::string PartsFontXml(const FontRecord& f) {
    std::string s = "<font>";
    if (f.flags & 0x01) s += "<b/>";
    if (f.flags & 0x08) s += "<i/>";
    if (f.flags & 0x40) s += "<strike/>";
    if (f.flags & 0x02) s += "<condense/>";
    if (f.flags & 0x04) s += "<extend/>";
    if (f.flags & 0x20) s += "<outline/>";
    if (f.flags & 0x10) s += "<shadow/>";
    static const char* const underline[] = {nullptr, "<u/>", "<u val=\"double\"/>", "<u val=\"singleAccounting\"/>",
                                            "<u val=\"doubleAccounting\"/>"};
    if (f.underline >= 1 && f.underline <= 4) s += underline[f.underline];
    if (f.verticalAlign == 1) s += "<vertAlign val=\"superscript\"/>";
    else if (f.verticalAlign == 2) s += "<vertAlign val=\"subscript\"/>";
    s += "<sz val=\"" + std::to_string(f.size) + "\"/>";
    if (f.color.bytes[1] || f.color.bytes[2] || f.color.bytes[3]) s += "<color rgb=\"" + PartsColor(f.color) + "\"/>";
    if (f.faceName) {
        ByteBuf escaped{};
        if (XlsxAppendEscaped(&escaped, PartsWide(f.faceName), true) == kQelOk)
            s += "<name val=\"" + std::string(reinterpret_cast<char*>(escaped.data), escaped.length) + "\"/>";
        ByteBufFree(&escaped);
    }
    if (f.family) s += "<family val=\"" + std::to_string(f.family) + "\"/>";
    if (f.charSet) s += "<charset val=\"" + std::to_string(f.charSet) + "\"/>";
    if (f.scheme == 1) s += "<scheme val=\"major\"/>";
    else if (f.scheme == 2) s += "<scheme val=\"minor\"/>";
    return s + "</font>";
}

std::string PartsFillXml(const FillRecord& f) {
    const uint32_t pattern = f.pattern <= 18 ? f.pattern : 0;
    if (pattern == 0) return "<fill><patternFill patternType=\"none\"/></fill>";
    std::string s = std::string("<fill><patternFill patternType=\"") + kPatternNames[pattern] + "\"";
    const bool fg = pattern == 1 || !PartsNoColor(f.foreground);
    const bool bg = pattern == 1 || !PartsNoColor(f.background);
    if (!fg && !bg) return s + "/></fill>";
    s += ">";
    if (fg) s += "<fgColor rgb=\"" + PartsColor(f.foreground) + "\"/>";
    if (bg) s += "<bgColor rgb=\"" + PartsColor(f.background) + "\"/>";
    return s + "</patternFill></fill>";
}

std::string PartsXfXml(const XfRecord& x) {
    std::string s = "<xf numFmtId=\"" + std::to_string(x.numberFormatId) + "\" fontId=\"" +
                    std::to_string(x.fontIndex) + "\" fillId=\"" + std::to_string(x.fillIndex) + "\" borderId=\"" +
                    std::to_string(x.borderIndex) + "\" xfId=\"" + std::to_string(x.parentStyle) + "\"";
    if (x.flags & kXfQuotePrefix) s += " quotePrefix=\"1\"";
    if (x.flags & kXfApplyFont) s += " applyFont=\"1\"";
    if (x.flags & kXfApplyFill) s += " applyFill=\"1\"";
    if (x.flags & kXfApplyBorder) s += " applyBorder=\"1\"";
    if (x.flags2 & kXfApplyNumberFormat) s += " applyNumberFormat=\"1\"";
    if (x.flags & kXfApplyAlignment) s += " applyAlignment=\"1\"";
    if (x.flags & kXfApplyProtection) s += " applyProtection=\"1\"";
    if (x.flags2 & 0x02) s += " pivotButton=\"1\"";
    s += ">";
    if (x.flags & kXfApplyAlignment) {
        static const char* const horizontal[] = {nullptr, "left", "center", "right", "fill", "justify",
                                                 "centerContinuous", "distributed"};
        static const char* const vertical[] = {"top", "center", "bottom", "justify", "distributed"};
        std::string a;
        if (x.horizontal >= 1 && x.horizontal <= 7) a += std::string(" horizontal=\"") + horizontal[x.horizontal] + "\"";
        // Bottom is the default: written only where the file had named it.
        if (x.vertical <= 4 && (x.vertical != kXfVerticalBottom || (x.alignOptions & kXfVerticalStated)))
            a += std::string(" vertical=\"") + vertical[x.vertical] + "\"";
        if (x.alignOptions & 1) a += " wrapText=\"1\"";
        if (x.rotation) a += " textRotation=\"" + std::to_string(x.rotation) + "\"";
        if (x.relativeIndent) a += " relativeIndent=\"" + std::to_string(x.relativeIndent) + "\"";
        if (x.readingOrder) a += " readingOrder=\"" + std::to_string(x.readingOrder) + "\"";
        if (x.indent) a += " indent=\"" + std::to_string(x.indent) + "\"";
        if (x.alignOptions & 2) a += " justifyLastLine=\"1\"";
        if (x.alignOptions & 4) a += " shrinkToFit=\"1\"";
        if (!a.empty())
            s += "<alignment" + a + "/>";
    }
    if (x.flags & kXfApplyProtection) {
        std::string p;
        if (!(x.flags & kXfLocked)) p += " locked=\"0\"";
        if (x.flags & kXfHidden) p += " hidden=\"1\"";
        s += "<protection" + p + "/>";
    }
    return s + "</xf>";
}

// The items of one styles list the workbook holds beyond the old element's: count known, the
// generated text of item i.
struct PartsStyleList {
    const char* name;
    const char* item;
};
constexpr PartsStyleList kStyleLists[] = {
    {"numFmts", "numFmt"}, {"fonts", "font"}, {"fills", "fill"}, {"cellXfs", "xf"}};

QelError PartsGenerateItems(XlsxWriter* writer, int list, uint32_t from, const std::vector<uint32_t>& oldIds,
                            ByteBuf* side, uint32_t* count) {
    std::string s;
    Workbook* book = writer->book;
    switch (list) {
    case 0: {
        ChunkArray* formats = WorkbookGetNumberFormats(book);
        for (uint32_t i = 0; i < formats->count; ++i) {
            const auto* f = static_cast<CustomNumberFormat*>(ChunkArrayAt(formats, i));
            bool seen = false;
            for (uint32_t id : oldIds) seen = seen || id == f->id;
            if (seen) continue;
            if (QelError e = PartsAppend(writer, side,
                                         "<numFmt numFmtId=\"" + std::to_string(f->id) + "\" formatCode=\"");
                e != kQelOk)
                return e;
            if (QelError e = XlsxAppendEscaped(side, PartsWide(f->code), true); e != kQelOk) return e;
            if (QelError e = PartsAppend(writer, side, "\"/>"); e != kQelOk)
                return e;
            ++*count;
        }
        return kQelOk;
    }
    case 1: {
        ChunkArray* fonts = WorkbookGetFonts(book);
        for (uint32_t i = from; i < fonts->count; ++i, ++*count)
            if (QelError e = PartsAppend(writer, side,
                                         PartsFontXml(*static_cast<FontRecord*>(ChunkArrayAt(fonts, i))));
                e != kQelOk)
                return e;
        return kQelOk;
    }
    case 2: {
        ChunkArray* fills = WorkbookGetFills(book);
        for (uint32_t i = from; i < fills->count; ++i, ++*count)
            if (QelError e = PartsAppend(writer, side,
                                         PartsFillXml(*static_cast<FillRecord*>(ChunkArrayAt(fills, i))));
                e != kQelOk)
                return e;
        return kQelOk;
    }
    default: {
        ChunkArray* xfs = WorkbookGetXfs(book);
        for (uint32_t i = from; i < xfs->count; ++i, ++*count)
            if (QelError e =
                    PartsAppend(writer, side, PartsXfXml(*static_cast<XfRecord*>(ChunkArrayAt(xfs, i))));
                e != kQelOk)
                return e;
        return kQelOk;
    }
    }
}

// Writes one styles list: the old element's items copied as they stood (a gradient fill, theme
// colours and every attribute the program does not model stay), then the items the workbook
// gained since; count follows what is written.
QelError PartsWriteStyleList(XlsxWriter* writer, int list, XmlTokenizer* tokenizer, XmlToken* token) {
    ByteBuf side{};
    uint32_t count = 0;
    std::vector<uint32_t> oldIds;
    QelError e = kQelOk;
    const bool old = token && token->kind == kXmlTokenStartTag;
    PartsSavedTag startTag;
    if (token) startTag.Save(token);
    if (old) {
        for (;;) {
            if ((e = XlsxSaveNextToken(tokenizer, token)) != kQelOk) break;
            if (token->kind == kXmlTokenEndTag && PartsLocalName(token) == kStyleLists[list].name) break;
            if ((token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) &&
                PartsLocalName(token) == kStyleLists[list].item) {
                ++count;
                int32_t id = 0;
                if (list == 0 && XmlElementGetIntAttribute(token, "numFmtId", &id) == kQelOk) oldIds.push_back(uint32_t(id));
            }
            if ((e = XmlCopyElement(tokenizer, token, nullptr, &side, nullptr)) != kQelOk) break;
        }
    }
    if (e == kQelOk) e = PartsGenerateItems(writer, list, count, oldIds, &side, &count);
    const std::string countText = std::to_string(count);
    if (e == kQelOk) {
        // The old start tag keeps its other attributes; count follows what is written.
        if (startTag.valid) {
            XmlAttributeOverride overrides[] = {{"count", countText.c_str(), false}, {nullptr, nullptr, false}};
            XmlToken start = startTag.Token();
            start.kind = kXmlTokenStartTag;
            e = XmlWriteToken(&start, &writer->out, overrides);
        } else {
            e = PartsAppend(writer, &writer->out,
                            std::string("<") + kStyleLists[list].name + " count=\"" + countText + "\">");
        }
    }
    if (e == kQelOk) e = ByteBufAppendN(&writer->out, side.data, side.length);
    if (e == kQelOk)
        e = PartsAppend(writer, &writer->out, std::string("</") + kStyleLists[list].name + ">");
    ByteBufFree(&side);
    if (e == kQelOk) e = PartsMaybeFlush(writer);
    return e;
}

int PartsStyleListOf(std::string_view local) {
    for (int i = 0; i < 4; ++i)
        if (local == kStyleLists[i].name) return i;
    return -1;
}

bool PartsStyleListWanted(XlsxWriter* writer, int list) {
    switch (list) {
    case 0: return WorkbookGetNumberFormats(writer->book)->count > 0;
    case 1: return WorkbookGetFonts(writer->book)->count > 0;
    case 2: return WorkbookGetFills(writer->book)->count > 0;
    default: return WorkbookGetXfs(writer->book)->count > 0;
    }
}

} // namespace

QelError XlsxWriteStyles(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    ByteBuf* out = &writer->out;
    if (!old || XlsxPackageFindPart(old, name) < 0) {
        QelError e = PartsAppend(
            writer, out, std::string(kXlsxDeclaration) + "<styleSheet xmlns=\"" + kXlsxMainNamespace + "\">");
        for (int list = 0; e == kQelOk && list < 3; ++list)
            if (PartsStyleListWanted(writer, list)) e = PartsWriteStyleList(writer, list, nullptr, nullptr);
        if (e == kQelOk)
            e = PartsAppend(
                writer, out,
                "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
                "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                "borderId=\"0\"/></cellStyleXfs>");
        if (e == kQelOk && PartsStyleListWanted(writer, 3)) e = PartsWriteStyleList(writer, 3, nullptr, nullptr);
        return e == kQelOk ? PartsAppend(writer, out, "</styleSheet>") : e;
    }
    XmlTokenizer* tokenizer = old->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestartRaw(old, name);
    std::string root;
    bool empty = false;
    if (e == kQelOk) e = PartsCopyProlog(writer, tokenizer, &token, &root, &empty);
    if (e != kQelOk) return e;
    if (empty) return generalErrItemNotFound;
    bool done[4] = {false, false, false, false};
    auto pending = [&](int rank) -> QelError {
        // Lists the old part lacks go in before the first element that stands after them.
        for (int list = 0; list < 4; ++list) {
            const int listRank = PartsRank(kStyleLists[list].name, kStylesOrder, kStylesOrderCount);
            if (done[list] || listRank >= rank || !PartsStyleListWanted(writer, list)) continue;
            done[list] = true;
            if (QelError e2 = PartsWriteStyleList(writer, list, nullptr, nullptr); e2 != kQelOk) return e2;
        }
        return kQelOk;
    };
    for (;;) {
        if ((e = XlsxSaveNextToken(tokenizer, &token)) != kQelOk) return e;
        if (PartsIsEnd(&token, root)) break;
        const bool element = token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement;
        const std::string_view local = element ? PartsLocalName(&token) : std::string_view();
        const int rank = element ? PartsRank(local, kStylesOrder, kStylesOrderCount) : -1;
        if (rank >= 0 && (e = pending(rank)) != kQelOk) return e;
        const int list = element ? PartsStyleListOf(local) : -1;
        if (list >= 0 && !done[list]) {
            done[list] = true;
            e = PartsWriteStyleList(writer, list, tokenizer, &token);
        } else {
            e = XmlCopyElement(tokenizer, &token, writer->zip, out, nullptr);
        }
        if (e == kQelOk) e = PartsMaybeFlush(writer);
        if (e != kQelOk) return e;
    }
    if ((e = pending(kStylesOrderCount)) != kQelOk) return e;
    if ((e = XmlWriteToken(&token, out, nullptr)) != kQelOk) return e;
    return PartsCopyRest(writer, tokenizer, &token);
}
