// The walk from a sheet to its charts: a worksheet's drawing parts (the ids its drawing elements
// gave) or a chart sheet's one drawing, the anchors of each drawing that hold a chart's graphic
// frame, and the chart part each frame names. Every chart becomes an entry of the sheet's chart
// list, named as its frame is, in anchor order; the chart part reader (the sheet's load-chart
// callback) reads it when the program has one.
#include <cstdio>
#include <cstring>
#include <string>

#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlText.h"

namespace {

constexpr const char kXlsxDrawingType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

bool XlsxIsAnchor(const XmlToken& token) {
    return token.kind == kXmlTokenStartTag && (std::strcmp(token.text, "xdr:twoCellAnchor") == 0 ||
                                               std::strcmp(token.text, "xdr:oneCellAnchor") == 0 ||
                                               std::strcmp(token.text, "xdr:absoluteAnchor") == 0);
}

// A second tokenizer over one part, so that the package's own one stays free for the relationship
// parts and the chart part reader while a drawing is walked.
struct XlsxDrawingWalker {
    XmlTokenizer tokenizer;
    XmlZipReadContext context{};
    std::string part;
    XlsxDrawingWalker() { XmlTokenizerInit(&tokenizer); }
    ~XlsxDrawingWalker() { XmlTokenizerFree(&tokenizer); }
    XlsxDrawingWalker(const XlsxDrawingWalker&) = delete;
    XlsxDrawingWalker& operator=(const XlsxDrawingWalker&) = delete;
    QelError Start(XlsxPackage* package, const char* name) {
        part = name;
        context = XmlZipReadContext{package, part.c_str(), 0};
        XmlTokenizerSetCanonicalPrefixes(&tokenizer, kXlsxCanonicalPrefixes, kXlsxCanonicalPrefixCount);
        return XmlTokenizerStart(&tokenizer, &XmlZipReadCallback, &context) == 0 ? kQelOk
                                                                                 : generalErrMemoryError;
    }
};

// The frame's name cut to what a chart name holds (31 units, never inside a surrogate pair).
QelError XlsxChartName(const char* raw, WCHAR** out) {
    SmallStr s;
    SmallStrInit(&s);
    QelError e = XmlDecodeText(raw, &s, kXmlDecodeLineFeedToSpace, 0);
    if (e == kQelOk) {
        WCHAR cut[32];
        const WCHAR* name = SmallStrWide(&s);
        uint32_t n = 0;
        for (; name[n] && n < 31; ++n)
            cut[n] = name[n];
        if (n == 31 && name[n] && cut[n - 1] >= 0xD800 && cut[n - 1] <= 0xDBFF)
            --n;
        cut[n] = 0;
        EngineFree(*out);
        if (!(*out = WStrDup(cut)))
            e = generalErrMemoryError;
    }
    SmallStrFree(&s);
    return e;
}

// The tokenizer stands at an anchor's start tag. 0x07370007 for an anchor without a chart.
QelError XlsxReadGraphicFrame(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token,
                              std::string* relId, WCHAR** name) {
    const std::string anchor = token->text;
    relId->clear();
    QelError e = XmlQueryPath(package, tokenizer, token, nullptr, "xdr:graphicFrame");
    if (e != kQelOk)
        return e;
    if (token->kind != kXmlTokenStartTag)
        return generalErrItemNotFound;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(tokenizer, token);
        if (r != kXmlResultOk)
            return r == kXmlResultEnd ? generalErrItemNotFound : QelError(r);
        if (token->kind == kXmlTokenEndTag && std::strcmp(token->text, "xdr:graphicFrame") == 0)
            break;
        if (token->kind != kXmlTokenStartTag)
            continue;
        if (std::strcmp(token->text, "xdr:nvGraphicFramePr") == 0) {
            if ((e = XmlQueryPath(package, tokenizer, token, nullptr, "xdr:cNvPr")) != kQelOk)
                return e;
            if (const char* raw = XmlElementGetAttribute(token, "name"))
                if ((e = XlsxChartName(raw, name)) != kQelOk)
                    return e;
            if ((e = XmlLeavePath(package, tokenizer, token, "xdr:nvGraphicFramePr")) != kQelOk)
                return e;
        } else if (std::strcmp(token->text, "a:graphic") == 0) {
            if ((e = XmlQueryPath(package, tokenizer, token, nullptr, "a:graphicData/c:chart")) != kQelOk)
                return e;
            const char* id = XmlElementGetAttribute(token, "r:id");
            if (!id)
                return generalErrUnknownError;
            *relId = id;
            if ((e = XmlLeavePath(package, tokenizer, token, "a:graphicData/a:graphic")) != kQelOk)
                return e;
        } else if (XmlTokenizerSkipElement(tokenizer, nullptr, nullptr) != kXmlResultOk) {
            return generalErrUnknownError;
        }
    }
    return XmlLeavePath(package, tokenizer, token, anchor.c_str());
}

// The next anchor of the drawing that holds a chart: 0 with its part path (null for a frame
// without a graphic), or 0x07370007 at the end of the drawing.
QelError XlsxNextDrawingChart(XlsxPackage* package, XmlTokenizer* tokenizer, const char* drawing,
                              WCHAR** name, RcStr** chartPath) {
    *chartPath = nullptr;
    XmlToken token{};
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(tokenizer, &token);
        if (r == kXmlResultEnd)
            return generalErrItemNotFound;
        if (r != kXmlResultOk)
            return r;
        if (token.kind == kXmlTokenEndTag && std::strcmp(token.text, "xdr:wsDr") == 0)
            return generalErrItemNotFound;
        if (!XlsxIsAnchor(token))
            continue;
        std::string relId;
        EngineFree(*name);
        *name = nullptr;
        QelError e = XlsxReadGraphicFrame(package, tokenizer, &token, &relId, name);
        if (e == generalErrItemNotFound)
            continue; // a picture, a shape, a frame of something else
        if (e != kQelOk)
            return e;
        if (relId.empty())
            return kQelOk;
        return XlsxFindRelationshipTarget(package, drawing, relId.c_str(), chartPath);
    }
}

// Fills the entry from the frame and hands it to the chart part reader, when there is one.
QelError XlsxAddChart(XlsxPackage* package, MemSheet* sheet, WCHAR* name, const char* chartPath) {
    SheetChartEntry entry{};
    entry.title.text = name;
    entry.number = ++package->chartNumber;
    QelError e = kQelOk;
    if (chartPath && !(entry.partPath = static_cast<char*>(EngineAlloc(std::strlen(chartPath) + 1))))
        e = generalErrMemoryError;
    if (e == kQelOk && chartPath)
        std::strcpy(entry.partPath, chartPath);
    if (e == kQelOk && chartPath && package->charts.readSummary) {
        // A part the summary cannot read stays in the table as a chart the program does not
        // draw: the workbook opens, and the save copies the part as it stands.
        e = reinterpret_cast<XlsxChartSummaryFunction>(package->charts.readSummary)(package, chartPath,
                                                                                    &entry);
        if (e != generalErrMemoryError)
            e = kQelOk;
    } else if (e == kQelOk && chartPath && sheet->callbacks.words[kSheetCallbackLoadChart]) {
        ChartModel* model = nullptr;
        e = MemSheetLoadChart(sheet, &entry, &model);
        if (e == generalErrItemNotFound)
            e = kQelOk;
    }
    if (e == kQelOk)
        e = ChunkArrayInsertAt(&sheet->charts, sheet->charts.count, &entry);
    if (e != kQelOk)
        SheetChartEntryFree(&entry);
    return e;
}

} // namespace

QelError XlsxLoadWorksheetDrawings(const WorkbookLoaderRecord*, Document*, MemSheet* sheet) {
    auto* part = static_cast<XlsxSheetPart*>(sheet->partInfo);
    if (!part || !part->path)
        return kQelOk;
    XlsxPackage* package = part->package;
    XlsxDrawingWalker walker;
    for (uint32_t i = 0; i < part->drawingIds.count; ++i) {
        const char* id = *static_cast<char**>(ChunkArrayAt(&part->drawingIds, i));
        RcStr* drawing = nullptr;
        QelError e = XlsxFindRelationshipTarget(package, RcStrText(part->path), id, &drawing);
        if (e != kQelOk)
            return e;
        if (!drawing)
            continue;
        const std::string drawingPath = RcStrText(drawing);
        RcStrRelease(&drawing);
        XmlToken token{};
        if ((e = walker.Start(package, drawingPath.c_str())) != kQelOk)
            return e;
        e = XmlQueryPath(package, &walker.tokenizer, &token, nullptr, "/xdr:wsDr");
        // A drawing whose root is not the one looked for (its elements under another prefix or
        // none) holds no chart the program finds: the sheet opens without them, and the save
        // copies the drawing as it stands.
        if (e == generalErrItemNotFound)
            continue;
        if (e != kQelOk)
            return e;
        if (token.kind != kXmlTokenStartTag)
            continue;
        for (;;) {
            WCHAR* name = nullptr;
            RcStr* chart = nullptr;
            e = XlsxNextDrawingChart(package, &walker.tokenizer, drawingPath.c_str(), &name, &chart);
            if (e == generalErrItemNotFound) {
                EngineFree(name);
                break;
            }
            if (e == kQelOk && !chart) {
                EngineFree(name);
                continue;
            }
            if (e == kQelOk)
                e = XlsxAddChart(package, sheet, name, RcStrText(chart));
            else
                EngineFree(name);
            RcStrRelease(&chart);
            if (e != kQelOk)
                return e;
        }
    }
    return kQelOk;
}

QelError XlsxLoadChartsheetDrawing(const WorkbookLoaderRecord*, Document*, MemSheet* sheet) {
    auto* part = static_cast<XlsxSheetPart*>(sheet->partInfo);
    if (!part)
        return kQelOk;
    XlsxPackage* package = part->package;
    WCHAR* name = nullptr;
    RcStr* chart = nullptr;
    QelError e = kQelOk;
    if (part->path) {
        XmlToken token{};
        e = XlsxPackageRestart(package, RcStrText(part->path));
        if (e == kQelOk)
            e = XmlQueryPath(package, package->tokenizer, &token, nullptr, "/chartsheet/drawing");
        if (e == kQelOk && !XmlElementGetAttribute(&token, "r:id"))
            e = generalErrUnknownError;
        XlsxRelationshipRequest request{nullptr, kXlsxDrawingType, nullptr, nullptr};
        if (e == kQelOk)
            e = XlsxFindRelationships(package, RcStrText(part->path), &request, 1);
        if (e == kQelOk && !request.target)
            e = generalErrItemNotFound;
        XlsxDrawingWalker walker;
        std::string drawingPath = request.target ? RcStrText(request.target) : "";
        RcStrRelease(&request.target);
        if (e == kQelOk)
            e = walker.Start(package, drawingPath.c_str());
        if (e == kQelOk)
            e = XmlQueryPath(package, &walker.tokenizer, &token, nullptr, "/xdr:wsDr");
        if (e == kQelOk)
            e = XlsxNextDrawingChart(package, &walker.tokenizer, drawingPath.c_str(), &name, &chart);
        // A chart sheet without a drawing, a chart anchor or a chart part keeps one empty entry.
        if (e == generalErrItemNotFound)
            e = kQelOk;
    }
    if (e == kQelOk)
        e = XlsxAddChart(package, sheet, name, chart ? RcStrText(chart) : nullptr);
    else
        EngineFree(name);
    RcStrRelease(&chart);
    return e;
}

QelError XlsxNewDrawingRelId(XlsxSheetPart* part) {
    char id[24];
    std::snprintf(id, sizeof id, "rId%u", part->drawingIds.count + 1);
    char* copy = static_cast<char*>(EngineAlloc(std::strlen(id) + 1));
    if (!copy)
        return generalErrMemoryError;
    std::strcpy(copy, id);
    QelError e = ChunkArrayInsertAt(&part->drawingIds, part->drawingIds.count, &copy);
    if (e != kQelOk)
        EngineFree(copy);
    return e;
}
