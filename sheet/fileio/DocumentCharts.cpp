// The document's chart operations, forwarded by back-end.
#include "sheet/fileio/DocumentCharts.h"

#include "sheet/chart/ChartBuild.h"
#include "sheet/engine/Document.h"
#include "sheet/engine/MemSheet.h"
#include "sheet/engine/WorkbookCharts.h"

// Both outputs are cleared before the sheet is looked at, so a failure leaves a null model.
// *fromFile is only ever set to 0 here. A sheet that is not a MemSheet gives "not implemented", a
// null one "invalid parameter".
QelError SheetLoadChart(Sheet* sheet, ChartModel** out, uint32_t* fromFile, int32_t index) {
    if (!out)
        return generalErrInvalidParameter;
    *out = nullptr;
    if (fromFile)
        *fromFile = 0;
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem)
        return sheet ? generalErrNotImplemented : generalErrInvalidParameter;
    SheetChartEntry* entry = MemSheetGetChartEntry(mem, index);
    if (!entry)
        return generalErrUnknownError;
    return MemSheetLoadChart(mem, entry, out);
}

QelError SheetChartIsUnsupported(Sheet* sheet, int32_t index, uint8_t* flag) {
    if (!flag)
        return generalErrInvalidParameter;
    *flag = 0;
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem)
        return sheet ? generalErrNotImplemented : generalErrInvalidParameter;
    return MemSheetGetChartKind(mem, index, flag);
}

// The one combined test sorts out two errors: with both pointers given, the sheet is of another
// back-end; otherwise an argument was missing.
QelError SheetListChartNames(Document* document, Sheet* sheet, ChunkArray* out) {
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem || !out)
        return sheet && out ? generalErrNotImplemented : generalErrInvalidParameter;
    return MemSheetGetChartNames(document, mem, out);
}

// The limits are checked before the back-end, so a spec beyond them reports that error even for a
// document that is not in memory.
QelError DocumentInsertChartSheet(Document* document, const ChartSpec* spec, const EngineLocale* locale) {
    if (!document || !spec)
        return generalErrInvalidParameter;
    if (QelError e = ChartSpecCheckLimits(spec); e != kQelOk)
        return e;
    if (!DocumentIsInMemory(document))
        return generalErrNotImplemented;
    return WorkbookAddChartSheet(document, spec, locale);
}

// Same order of checks as for inserting. No sheet is passed, and the index goes on unchecked, so
// WorkbookUpdateChart has to resolve it.
QelError SheetEditChart(Document* document, const ChartSpec* spec, int32_t index) {
    if (!document || !spec)
        return generalErrInvalidParameter;
    if (QelError e = ChartSpecCheckLimits(spec); e != kQelOk)
        return e;
    if (!DocumentIsInMemory(document))
        return generalErrNotImplemented;
    return WorkbookUpdateChart(document, spec, index);
}
