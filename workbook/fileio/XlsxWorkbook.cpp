// The workbook loader of a package: the content types that say where the workbook-wide parts
// are, the relationship parts that lead from a part to the parts it uses, the workbook part
// (properties, sheet list, defined names) and the calculation chain.
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/zip/OpcPartName.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XlsxFormulaText.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/engine/formula/FormulaParse.h"

namespace {

constexpr const char* kXlsxContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
    "application/vnd.openxmlformats-officedocument.theme+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
    "application/vnd.openxmlformats-officedocument.drawing+xml",
    "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml",
};
constexpr const char kXlsxMacroWorkbookType[] = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
// Templates hold a workbook part like any other; a save keeps the part's content type as read.
constexpr const char kXlsxTemplateWorkbookType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
constexpr const char kXlsxMacroTemplateWorkbookType[] =
    "application/vnd.ms-excel.template.macroEnabled.main+xml";
constexpr bool kXlsxKeptKind[kXlsxKeptPartKinds] = {true,  true,  true,  true,  false, false,
                                                    false, true,  false, false, false, true};

constexpr const char kXlsxRelationshipNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char kXlsxStrictRelationshipNamespace[] = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
constexpr const char* kXlsxRelationshipTypes[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet",
    nullptr,
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
    nullptr,
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing",
};
constexpr const char kXlsxCommentsType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr const char kXlsxVmlDrawingType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";

// The last segment of a relationship type in either namespace, or null for another namespace.
const char* XlsxRelationshipSuffix(const char* type) {
    const size_t transitional = sizeof kXlsxRelationshipNamespace - 1;
    const size_t strict = sizeof kXlsxStrictRelationshipNamespace - 1;
    if (std::strncmp(type, kXlsxRelationshipNamespace, transitional) == 0) return type + transitional;
    if (std::strncmp(type, kXlsxStrictRelationshipNamespace, strict) == 0) return type + strict;
    return nullptr;
}

bool XlsxIsTag(const XmlToken& token, const char* name) {
    return (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && token.text &&
           std::strcmp(token.text, name) == 0;
}

// Keeps the first part of each kind the reader uses that no Override named, and for the workbook
// the one the package's officeDocument relationship leads to.
struct XlsxDefaultTyped {
    XlsxPackage* package;
    std::string byKind[kXlsxKeptPartKinds];
    std::vector<std::string> workbooks;
};

QelError XlsxKeepPartType(void* user, const char* name, const char* type, bool overridden) {
    if (!name || !type) return kQelOk;
    const uint32_t kind = XlsxClassifyContentType(type);
    if (kind >= kXlsxKeptPartKinds || !kXlsxKeptKind[kind]) return kQelOk;
    if (!overridden) {
        auto* typed = static_cast<XlsxDefaultTyped*>(user);
        if (kind == kXlsxPartWorkbook) typed->workbooks.emplace_back(name);
        if (typed->byKind[kind].empty()) typed->byKind[kind] = name;
        return kQelOk;
    }
    XlsxPackage* package = static_cast<XlsxDefaultTyped*>(user)->package;
    char* path = CStrDup(name);
    if (!path) return generalErrMemoryError;
    EngineFree(package->partPaths[kind]);
    package->partPaths[kind] = path;
    return kQelOk;
}

QelError XlsxReadContentTypes(XlsxPackage* package) {
    XlsxDefaultTyped typed;
    typed.package = package;
    QelError e = XlsxForEachPartType(package, XlsxKeepPartType, &typed);
    if (e != kQelOk) return e;
    // A Default may give every part of an extension the workbook's type; the package's own
    // relationship says which of them is the workbook.
    if (!package->partPaths[kXlsxPartWorkbook] && typed.workbooks.size() > 1) {
        XlsxRelationshipRequest request{nullptr, kXlsxRelationshipTypes[kXlsxPartWorkbook], nullptr, nullptr};
        e = XlsxFindRelationships(package, "", &request, 1);
        for (const std::string& name : typed.workbooks)
            if (e == kQelOk && request.target && OpcNamesEqual(name, RcStrText(request.target)))
                typed.byKind[kXlsxPartWorkbook] = name;
        RcStrRelease(&request.foundType);
        RcStrRelease(&request.target);
        if (e != kQelOk) return e;
    }
    for (uint32_t kind = 0; kind < kXlsxKeptPartKinds; ++kind) {
        if (package->partPaths[kind] || typed.byKind[kind].empty()) continue;
        if (!(package->partPaths[kind] = CStrDup(typed.byKind[kind].c_str())))
            return generalErrMemoryError;
    }
    package->contentTypesRead = 1;
    return kQelOk;
}

// A sheet part record for a sheet element of the workbook.
QelError XlsxNewSheetPart(XlsxPackage* package, uint32_t sheetId, const char* relId, XlsxSheetPart** out) {
    QelError e = XlsxSheetPartNew(package, out, 0);
    if (e != kQelOk) return e;
    --package->nextSheetId; // the sheet's own id stands; the counter moves past it below
    (*out)->sheetId = sheetId;
    if (relId && !((*out)->relId = RcStrFromCStr(relId))) {
        void* p = *out;
        XlsxSheetPartFree(&p);
        *out = nullptr;
        return generalErrMemoryError;
    }
    return kQelOk;
}

// The name cut to what a sheet name holds, never inside a surrogate pair.
void XlsxCutSheetName(const WCHAR* name, WCHAR out[kMemSheetNameMax + 1]) {
    uint32_t n = 0;
    for (; name && name[n] && n < kMemSheetNameMax; ++n) out[n] = name[n];
    if (n == kMemSheetNameMax && name[n] && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
    out[n] = 0;
}

QelError XlsxReadSheetList(XlsxPackage* package, Document* document, WorkbookLoadContext* context,
                           const char* workbookPath) {
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, workbookPath);
    if (e == kQelOk) e = XmlQueryPath(package, tokenizer, &token, nullptr, "/workbook/sheets/sheet");
    for (; e == kQelOk; e = XmlQueryPath(package, tokenizer, &token, nullptr, "sheet")) {
        const char* relId = XmlElementGetAttribute(&token, "r:id");
        int32_t sheetId = 0;
        if (XmlElementGetIntAttribute(&token, "sheetId", &sheetId) != kQelOk || sheetId < 0) sheetId = 0;
        uint32_t visibility = 0;
        if (const char* state = XmlElementGetAttribute(&token, "state")) {
            if (std::strcmp(state, "hidden") == 0) visibility = 1;
            else if (std::strcmp(state, "veryHidden") == 0) visibility = 2;
        }
        SmallStr name;
        SmallStrInit(&name);
        const char* rawName = XmlElementGetAttribute(&token, "name");
        e = XmlDecodeText(rawName ? rawName : "", &name, kXmlDecodeLineFeedToSpace, 0);
        WCHAR cut[kMemSheetNameMax + 1];
        if (e == kQelOk) XlsxCutSheetName(SmallStrWide(&name), cut);
        SmallStrFree(&name);
        if (e != kQelOk) return e;
        XlsxSheetPart* part = nullptr;
        if ((e = XlsxNewSheetPart(package, uint32_t(sheetId), relId, &part)) != kQelOk) return e;
        MemSheet* sheet = nullptr;
        if ((e = context->addSheet(document, part, &sheet)) != kQelOk) {
            void* p = part;
            XlsxSheetPartFree(&p);
            return e;
        }
        part->sheet = sheet;
        if (uint32_t(sheetId) + 1 > package->nextSheetId) package->nextSheetId = uint32_t(sheetId) + 1;
        e = context->setSheetProperties(sheet, kSheetPropertyName | kSheetPropertyVisibility, 0, cut, visibility);
        if (e != kQelOk) return e;
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

QelError XlsxResolveSheetParts(XlsxPackage* package, Document* document, WorkbookLoadContext* context,
                               const char* workbookPath) {
    Workbook* book = DocumentGetWorkbook(document);
    for (uint32_t i = 0; i < WorkbookGetSheetCount(book); ++i) {
        MemSheet* sheet = WorkbookGetSheet(book, i);
        auto* part = static_cast<XlsxSheetPart*>(sheet->partInfo);
        if (!part) continue;
        uint32_t kind = kXlsxSheetOther;
        if (part->relId && RcStrText(part->relId)[0]) {
            XlsxRelationshipRequest request{RcStrText(part->relId), nullptr, nullptr, nullptr};
            QelError e = XlsxFindRelationships(package, workbookPath, &request, 1);
            if (e == kQelOk && request.target && request.foundType) {
                const char* type = RcStrText(request.foundType);
                if (XlsxRelationshipTypeMatches(type, kXlsxRelationshipTypes[kXlsxPartChartsheet]))
                    kind = kXlsxSheetChartsheet;
                else if (XlsxRelationshipTypeMatches(type, kXlsxRelationshipTypes[kXlsxPartWorksheet]))
                    kind = kXlsxSheetWorksheet;
                part->path = request.target;
                request.target = nullptr;
            }
            RcStrRelease(&request.foundType);
            RcStrRelease(&request.target);
            if (e != kQelOk) return e;
        }
        if (part->path) {
            XlsxRelationshipRequest requests[2] = {{nullptr, kXlsxCommentsType, nullptr, nullptr},
                                                   {nullptr, kXlsxVmlDrawingType, nullptr, nullptr}};
            QelError e = XlsxFindRelationships(package, RcStrText(part->path), requests, 2);
            part->commentsPath = requests[0].target;
            part->vmlDrawingPath = requests[1].target;
            if (e != kQelOk) return e;
        }
        part->kind = kind;
        if (QelError e = context->setSheetProperties(sheet, kSheetPropertyType, kind, nullptr, 0); e != kQelOk)
            return e;
    }
    return kQelOk;
}

} // namespace

bool XlsxBoolean(const char* value) {
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

bool XlsxBooleanAttribute(const XmlToken* token, const char* name, bool absent) {
    const char* value = XmlElementGetAttribute(token, name);
    return value ? XlsxBoolean(value) : absent;
}

uint32_t XlsxClassifyContentType(const char* text) {
    if (!text) return kXlsxPartOther;
    for (uint32_t kind = 0; kind < kXlsxKeptPartKinds; ++kind)
        if (std::strcmp(text, kXlsxContentTypes[kind]) == 0) return kind;
    for (const char* workbook :
         {kXlsxMacroWorkbookType, kXlsxTemplateWorkbookType, kXlsxMacroTemplateWorkbookType})
        if (std::strcmp(text, workbook) == 0)
            return kXlsxPartWorkbook;
    return kXlsxPartOther;
}

const char* XlsxContentTypeName(uint32_t kind) {
    return kind <= kXlsxPartChartsheet || kind == kXlsxPartTheme || kind == kXlsxPartChart ||
                   kind == kXlsxPartDrawing
               ? kXlsxContentTypes[kind]
               : nullptr;
}

QelError XlsxForEachPartType(XlsxPackage* package, XlsxPartTypeFunction visit, void* user) {
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, "[Content_Types].xml");
    if (e == kQelOk) e = XmlQueryPath(package, package->tokenizer, &token, nullptr, "/Types");
    if (e != kQelOk) return e;
    std::vector<std::pair<std::string, std::string>> defaults; // extension, content type
    std::unordered_set<std::string> overridden;                // part names in lower case
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    for (bool open = token.kind == kXmlTokenStartTag; open;) {
        if (uint32_t r = XmlTokenizerNextToken(package->tokenizer, &token); r != kXmlResultOk) return r;
        if (token.kind == kXmlTokenEndTag && std::strcmp(token.text, "Types") == 0) break;
        // An element written with its own end tag says the same as the empty form.
        if (XlsxIsTag(token, "Default")) {
            const char* extension = XmlElementGetAttribute(&token, "Extension");
            const char* type = XmlElementGetAttribute(&token, "ContentType");
            if (extension && type) defaults.emplace_back(extension, type);
            continue;
        }
        if (!XlsxIsTag(token, "Override")) continue;
        const char* type = XmlElementGetAttribute(&token, "ContentType");
        const char* name = XmlElementGetAttribute(&token, "PartName");
        if (name && name[0] == '/') ++name;
        if (name) overridden.insert(lower(name));
        if ((e = visit(user, name, type, true)) != kQelOk) return e;
    }
    // Every other part takes the type its extension's Default gives it.
    for (uint32_t i = 0; i < package->parts.count && !defaults.empty(); ++i) {
        const char* name = static_cast<const XlsxPartEntry*>(ChunkArrayAt(&package->parts, i))->name;
        const char* slash = std::strrchr(name, '/');
        const char* dot = std::strrchr(slash ? slash : name, '.');
        if (!dot || overridden.count(lower(name))) continue;
        for (const auto& [extension, type] : defaults) {
            if (!OpcNamesEqual(extension, dot + 1)) continue;
            if ((e = visit(user, name, type.c_str(), false)) != kQelOk) return e;
            break;
        }
    }
    return kQelOk;
}

const char* XlsxRelationshipTypeName(uint32_t kind) {
    return kind < sizeof kXlsxRelationshipTypes / sizeof kXlsxRelationshipTypes[0] ? kXlsxRelationshipTypes[kind]
                                                                                  : nullptr;
}

bool XlsxRelationshipTypeMatches(const char* found, const char* wanted) {
    if (!found || !wanted) return false;
    if (std::strcmp(found, wanted) == 0) return true;
    const char* a = XlsxRelationshipSuffix(found);
    const char* b = XlsxRelationshipSuffix(wanted);
    return a && b && std::strcmp(a, b) == 0;
}

QelError XlsxGetPartByKind(XlsxPackage* package, uint32_t kind, const char** out) {
    *out = nullptr;
    if (!package->contentTypesRead)
        if (QelError e = XlsxReadContentTypes(package); e != kQelOk) return e;
    if (kind >= kXlsxKeptPartKinds || !package->partPaths[kind]) return generalErrItemNotFound;
    *out = package->partPaths[kind];
    return kQelOk;
}

QelError XlsxCountDrawingParts(XlsxPackage* package) {
    uint32_t count = 1;
    auto counter = [](void* user, const char*, const char* type, bool) -> QelError {
        const uint32_t kind = XlsxClassifyContentType(type);
        if (kind == kXlsxPartDrawing || kind == kXlsxPartChartShapes) ++*static_cast<uint32_t*>(user);
        return kQelOk;
    };
    if (QelError e = XlsxForEachPartType(package, counter, &count); e != kQelOk) return e;
    package->drawingCounter = count;
    return kQelOk;
}

QelError XlsxFindRelationships(XlsxPackage* package, const char* source, XlsxRelationshipRequest* requests,
                               uint32_t count) {
    std::string relsPath = OpcRelsPartName(source);
    const std::string folder = OpcPartFolder(source);
    if (XlsxPackageFindPart(package, relsPath.c_str()) < 0) {
        // Some writers name a part "Sheet1.xml" and its relationships "sheet1.xml.rels"; part
        // names are equal ignoring ASCII case.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        for (uint32_t i = 0; i < package->parts.count; ++i) {
            const char* name = static_cast<const XlsxPartEntry*>(ChunkArrayAt(&package->parts, i))->name;
            if (std::strlen(name) != relsPath.size()) continue;
            size_t k = 0;
            while (k < relsPath.size() && lower(name[k]) == lower(relsPath[k])) ++k;
            if (k == relsPath.size()) {
                relsPath = name;
                break;
            }
        }
    }
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, relsPath.c_str());
    if (e == kQelOk) e = XmlQueryPath(package, tokenizer, &token, nullptr, "/Relationships/Relationship");
    uint32_t outstanding = count;
    for (; e == kQelOk && outstanding > 0; e = XmlQueryPath(package, tokenizer, &token, nullptr, "Relationship")) {
        const char* id = XmlElementGetAttribute(&token, "Id");
        const char* type = XmlElementGetAttribute(&token, "Type");
        const char* target = XmlElementGetAttribute(&token, "Target");
        const char* mode = XmlElementGetAttribute(&token, "TargetMode");
        if (!target || (mode && std::strcmp(mode, "External") == 0)) continue;
        for (uint32_t i = 0; i < count; ++i) {
            XlsxRelationshipRequest& request = requests[i];
            const bool match = (request.id && id && std::strcmp(request.id, id) == 0) ||
                               (request.type && XlsxRelationshipTypeMatches(type, request.type));
            if (!match) continue;
            RcStr* resolved = nullptr;
            const QelError r = XmlResolvePartPath(&resolved, target, folder.c_str());
            if (r == generalErrItemNotFound) continue; // names no part of the package
            if (r != kQelOk) return r;
            if (!request.target) --outstanding;
            RcStrRelease(&request.target);
            request.target = resolved;
            if (!request.type) {
                RcStrRelease(&request.foundType);
                if (type && !(request.foundType = RcStrFromCStr(type))) return generalErrMemoryError;
            }
        }
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

QelError XlsxFindRelationshipTarget(XlsxPackage* package, const char* source, const char* id, RcStr** target) {
    *target = nullptr;
    XlsxRelationshipRequest request{id, nullptr, nullptr, nullptr};
    QelError e = XlsxFindRelationships(package, source, &request, 1);
    RcStrRelease(&request.foundType);
    if (e != kQelOk) {
        RcStrRelease(&request.target);
        return e;
    }
    *target = request.target;
    return kQelOk;
}

QelError XlsxReadWorkbookProperties(XlsxPackage* package, XlsxWorkbookProperties* properties) {
    const char* workbook = nullptr;
    QelError e = XlsxGetPartByKind(package, kXlsxPartWorkbook, &workbook);
    if (e != kQelOk) return e;
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    *properties->writeReserved = 0;
    *properties->date1904 = 0;
    properties->activeSheet = 0;
    if ((e = XlsxPackageRestart(package, workbook)) != kQelOk) return e;
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/workbook/fileSharing");
    if (e == kQelOk) *properties->writeReserved = XmlElementGetAttribute(&token, "reservationPassword") ? 1 : 0;
    else if (e != generalErrItemNotFound) return e;
    if ((e = XlsxPackageRestart(package, workbook)) != kQelOk) return e;
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/workbook/workbookPr");
    if (e == kQelOk) *properties->date1904 = XlsxBooleanAttribute(&token, "date1904", false) ? 1 : 0;
    else if (e != generalErrItemNotFound) return e;
    if ((e = XlsxPackageRestart(package, workbook)) != kQelOk) return e;
    // The view is optional: a workbook without one shows its first sheet.
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/workbook/bookViews/workbookView");
    if (e == generalErrItemNotFound) return kQelOk;
    if (e != kQelOk) return e;
    int32_t active = 0;
    if (XmlElementGetIntAttribute(&token, "activeTab", &active) == kQelOk && active > 0)
        properties->activeSheet = uint32_t(active);
    return kQelOk;
}

QelError XlsxReadDefinedNames(XlsxPackage* package, MemSheet* firstSheet, ChunkArray* names,
                              const EngineLocale* locale) {
    const char* workbook = nullptr;
    QelError e = XlsxGetPartByKind(package, kXlsxPartWorkbook, &workbook);
    if (e != kQelOk) return e;
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    if ((e = XlsxPackageRestart(package, workbook)) != kQelOk) return e;
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/workbook/definedNames");
    if (e == generalErrItemNotFound) return kQelOk;
    if (e != kQelOk) return e;
    Workbook* book = firstSheet ? firstSheet->book : nullptr;
    for (e = XmlQueryPath(package, tokenizer, &token, nullptr, "definedName"); e == kQelOk;
         e = XmlQueryPath(package, tokenizer, &token, nullptr, "definedName")) {
        DefinedNameEntry entry{};
        entry.inUse = 1;
        SmallStr name, text;
        SmallStrInit(&name);
        SmallStrInit(&text);
        const char* rawName = XmlElementGetAttribute(&token, "name");
        e = XmlDecodeText(rawName ? rawName : "", &name, 0, 0);
        int32_t local = -1;
        if (XmlElementGetIntAttribute(&token, "localSheetId", &local) == kQelOk && local >= 0) {
            entry.loader[0] = reinterpret_cast<void*>(uintptr_t(local) + 1);
            entry.name.scopeSheet = book ? WorkbookGetSheet(book, uint32_t(local)) : nullptr;
            // A scope past the sheets names no sheet: the name is kept as a workbook-level one.
        }
        if (e == kQelOk && token.kind != kXmlTokenStartTag) e = generalErrItemNotFound;
        if (e == kQelOk) e = XmlReadElementText(tokenizer, &text, 0, 0);
        if (e == kQelOk && !(entry.name.text = WStrDup(SmallStrWide(&name)))) e = generalErrMemoryError;
        if (e == kQelOk) {
            FormulaParseError error{};
            const WCHAR* formula = SmallStrWide(&text);
            const std::u16string engineText =
                XlsxFormulaTextToEngine(reinterpret_cast<const char16_t*>(formula ? formula : u""));
            e = FormulaParseText(reinterpret_cast<const WCHAR*>(engineText.c_str()), locale, firstSheet, 0, 0, &error,
                                 &entry.name.formula);
            if (e == kQelOk && error.kind != 0) e = FormulaSetText(&entry.name.formula, formula, 0);
            else if (e == kQelOk) entry.loader[1] = reinterpret_cast<void*>(uintptr_t(1));
        }
        SmallStrFree(&name);
        SmallStrFree(&text);
        if (e == kQelOk) e = ChunkArrayInsertAt(names, names->count, &entry);
        if (e != kQelOk) {
            EngineFree(entry.name.text);
            FormulaFree(&entry.name.formula, true);
            return e;
        }
        if ((e = XmlLeavePath(package, tokenizer, &token, "definedName")) != kQelOk) return e;
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

QelError XlsxReadCalcChain(XlsxPackage* package, Document* document, ChunkArray* list) {
    if (!list) return kQelOk;
    const char* path = nullptr;
    if (XlsxGetPartByKind(package, kXlsxPartCalcChain, &path) != kQelOk) return kQelOk;
    Workbook* book = DocumentGetWorkbook(document);
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, path);
    if (e == kQelOk) e = XmlQueryPath(package, tokenizer, &token, nullptr, "/calcChain/c");
    int32_t sheetId = 0;
    for (; e == kQelOk; e = XmlQueryPath(package, tokenizer, &token, nullptr, "c")) {
        int32_t id = 0;
        if (XmlElementGetIntAttribute(&token, "i", &id) == kQelOk) sheetId = id;
        const char* ref = XmlElementGetAttribute(&token, "r");
        if (!ref) return generalErrItemNotFound;
        XmlRangeRef range{};
        if (!XmlParseRangeRef(ref, &range)) return generalErrItemNotFound;
        if (range.firstRow != range.lastRow || range.firstColumn != range.lastColumn) return generalErrNotImplemented;
        // The cell itself is not shown; its place in the chain goes with it.
        if (range.firstColumn >= kXlsxMaxColumns || range.firstRow >= kXlsxMaxRows) continue;
        XlsxCalcChainCell cell{nullptr, range.firstColumn, range.firstRow};
        for (uint32_t i = 0; book && i < WorkbookGetSheetCount(book); ++i) {
            MemSheet* sheet = WorkbookGetSheet(book, i);
            auto* part = static_cast<const XlsxSheetPart*>(sheet->partInfo);
            XlsxSheetPart probe{};
            probe.sheetId = uint32_t(sheetId);
            if (XlsxSheetPartSameId(part, &probe)) {
                cell.sheet = sheet;
                break;
            }
        }
        if ((e = ChunkArrayInsertAt(list, list->count, &cell)) != kQelOk) return e;
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

QelError XlsxLoadWorkbook(void* user, Document* document, WorkbookLoadContext* context) {
    auto* package = static_cast<XlsxPackage*>(user);
    Workbook* book = DocumentGetWorkbook(document);
    if (!package || !book) return generalErrUnknownError;
    QelError e = XlsxReadSharedStrings(package, document, context);
    if (e == kQelOk) {
        e = XlsxReadThemeColors(package, context->namedColors);
        if (e == generalErrItemNotFound) e = kQelOk;
    }
    if (e == kQelOk) e = XlsxReadStyles(package, context);
    XlsxWorkbookProperties properties{0, context->date1904, context->writeProtected};
    if (e == kQelOk) e = XlsxReadWorkbookProperties(package, &properties);
    const char* workbook = nullptr;
    if (e == kQelOk) e = XlsxGetPartByKind(package, kXlsxPartWorkbook, &workbook);
    if (e == kQelOk) e = XlsxReadSheetList(package, document, context, workbook);
    // The relationships live beside the workbook part the content types name.
    if (e == kQelOk) e = XlsxResolveSheetParts(package, document, context, workbook);
    if (e == kQelOk && context->reserved) e = XlsxReadCalcChain(package, document, static_cast<ChunkArray*>(context->reserved));
    if (e == kQelOk)
        e = XlsxReadDefinedNames(package, WorkbookGetSheet(book, 0), context->names, nullptr);
    if (e == kQelOk) e = XlsxCountDrawingParts(package);
    if (e != kQelOk) return e;
    // A view that names no sheet shows the first.
    *context->activeSheet = properties.activeSheet < WorkbookGetSheetCount(book) ? properties.activeSheet : 0;
    return kQelOk;
}
