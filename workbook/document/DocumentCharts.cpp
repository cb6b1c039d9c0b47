// The document's chart operations, forwarded by back-end.
#include "workbook/document/DocumentCharts.h"

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/WorkbookCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Builds a new model from the chart's place in the workbook stream. The position is found before
// memory is taken, so a bad index leaves nothing to release. On success the caller owns the model
// and has to release it as the failure path does.
QelError XlsSheetLoadChart(XlsSheet* sheet, ChartModel** out, uint32_t* fromFile, int32_t index) {
    uint32_t position = 0;
    if (QelError e = XlsSheetChartPosition(sheet, index, &position); e != kQelOk)
        return e;
    auto* model = static_cast<ChartModel*>(EngineAlloc(sizeof(ChartModel)));
    if (!model)
        return generalErrMemoryError;
    XlsDocument* doc = sheet->document;
    QelError e = XlsChartRead(doc, &doc->host, doc->stream, position, model);
    if (e != kQelOk) {
        // ChartFree releases what the model holds and EngineFree the block itself, so the order
        // matters. This also runs after a partial read, which means XlsChartRead must leave a
        // model that ChartFree can take.
        ChartFree(model);
        EngineFree(model);
        return e;
    }
    *out = model;
    if (fromFile)
        *fromFile = 1;
    return kQelOk;
}

} // namespace

// The outputs are cleared first, so an error leaves no model behind. Callers must look at fromFile
// before releasing anything, because only a model read from an .xls stream is theirs.
QelError SheetLoadChart(Sheet* sheet, ChartModel** out, uint32_t* fromFile, int32_t index) {
    if (!out)
        return generalErrInvalidParameter;
    *out = nullptr;
    if (fromFile)
        *fromFile = 0;
    if (XlsSheet* xls = SheetAsXls(sheet))
        return XlsSheetLoadChart(xls, out, fromFile, index);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem)
        return sheet ? generalErrNotImplemented : generalErrInvalidParameter;
    SheetChartEntry* entry = MemSheetGetChartEntry(mem, index);
    if (!entry)
        return generalErrUnknownError;
    return MemSheetLoadChart(mem, entry, out);
}

// The .xls branch checks the chart's records in the stream directly and builds no model, so there
// is nothing to release. The flag is 0 unless a check sets it.
QelError SheetChartIsUnsupported(Sheet* sheet, int32_t index, uint8_t* flag) {
    if (!flag)
        return generalErrInvalidParameter;
    *flag = 0;
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        uint32_t position = 0;
        if (QelError e = XlsSheetChartPosition(xls, index, &position); e != kQelOk)
            return e;
        return XlsChartHasUnsupportedType(xls->document->stream, position, flag);
    }
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem)
        return sheet ? generalErrNotImplemented : generalErrInvalidParameter;
    return MemSheetGetChartKind(mem, index, flag);
}

// The document matters to the in-memory branch only. A null sheet or null out is an invalid
// parameter; generalErrNotImplemented is left for a sheet of neither back-end.
QelError SheetListChartNames(Document* document, Sheet* sheet, ChunkArray* out) {
    if (XlsSheet* xls = SheetAsXls(sheet))
        return out ? XlsSheetListChartNames(xls, out) : generalErrInvalidParameter;
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem || !out)
        return sheet && out ? generalErrNotImplemented : generalErrInvalidParameter;
    return MemSheetGetChartNames(document, mem, out);
}

QelError DocumentInsertChartSheet(Document* document, const ChartSpec* spec, const EngineLocale* locale) {
    if (!document || !spec)
        return generalErrInvalidParameter;
    // The limits are checked before the back-end is chosen, so a spec that exceeds them changes
    // neither kind of workbook.
    if (QelError e = ChartSpecCheckLimits(spec); e != kQelOk)
        return e;
    if (XlsDocument* xls = DocumentAsXls(document))
        return XlsDocInsertChartSheet(xls, spec, locale);
    if (!DocumentIsInMemory(document))
        return generalErrNotImplemented;
    return WorkbookAddChartSheet(document, spec, locale);
}

// The index counts within the active sheet, so the caller has to activate the right sheet
// beforehand.
QelError SheetEditChart(Document* document, const ChartSpec* spec, int32_t index) {
    if (!document || !spec)
        return generalErrInvalidParameter;
    if (QelError e = ChartSpecCheckLimits(spec); e != kQelOk)
        return e;
    if (XlsDocument* xls = DocumentAsXls(document)) {
        // The active sheet is asked for through the installed table. Without an .xls sheet there
        // is no stream position to look up, and the edit ends before anything is changed.
        XlsSheet* sheet = SheetAsXls(DocumentGetActiveSheet(document));
        uint32_t position = 0;
        if (!sheet)
            return generalErrUnknownError;
        if (QelError e = XlsSheetChartPosition(sheet, index, &position); e != kQelOk)
            return e;
        return XlsChartApplySpec(xls, spec, position);
    }
    if (!DocumentIsInMemory(document))
        return generalErrNotImplemented;
    return WorkbookUpdateChart(document, spec, index);
}
