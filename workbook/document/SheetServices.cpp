// The sheet operations of the document interface: cells, structural edits, shared-formula anchors,
// used range, panes, notes and selection checks.
#include "workbook/document/DocumentServices.h"
#include "workbook/document/DocumentForwarding.h"

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellEdit.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/WorkbookStructure.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

Workbook* SheetServicesBook(const Document* document) {
    return document && document->backEnd == kBackEndInMemory ? document->workbook : nullptr;
}

bool HasUnevaluableCells(const Document* document) {
    uint32_t count = 0;
    DocumentGetCircularCells(document, &count);
    return count > 0;
}

constexpr uint16_t kWindowFrozen = 0x0008;

} // namespace

QelError ForwardSheetLookupCell(Sheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                                const EngineLocale* locale) {
    if (!sheet || !info)
        return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetLookupCell(xls, column, row, info, locale);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetLookupCell(mem, column, row, info, locale);
}

QelError ForwardSheetGetCellRecord(Sheet* sheet, uint32_t column, uint32_t row, CellHandle* handle) {
    if (!handle) return generalErrInvalidParameter;
    CellHandleRelease(handle);
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        QelError e = kQelOk;
        *handle = CellIndexLookup(&xls->cells, column, row, &e);
        return e;
    }
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetGetCellRecord(mem, column, row, handle);
}

QelError ForwardSheetSetCell(Sheet* sheet, uint32_t column, uint32_t row, CellEdit* edit,
                             const EngineLocale* locale) {
    if (!sheet || !edit)
        return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSetCell(xls, column, row, edit, locale);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetSetCell(mem, column, row, edit, locale);
}

QelError SheetSetCellFormat(Document* document, const CellName* cell, const CellFormatChange* change,
                            const EngineLocale* locale) {
    if (!document || !cell || !change) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) return XlsDocSetCellFormat(xls, cell, change, locale);
    Workbook* book = SheetServicesBook(document);
    if (!book) return generalErrNotImplemented;
    return WorkbookApplyCellFormat(book, cell, change);
}

QelError DocumentFindOrAddXf(Document* document, const XfInfo* xf, uint32_t* index) {
    if (!document || !xf || !index) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) {
        const XlsXf entry{xf->fontIndex, xf->numberFormatId, xf->flags, xf->alignment, xf->rotation, xf->spare,
                          xf->attributes, {xf->border[0], xf->border[1]}, xf->pattern};
        uint16_t found = 0;
        QelError e = XlsDocAddXf(xls, &entry, &found);
        if (e == kQelOk) *index = found;
        return e;
    }
    Workbook* book = SheetServicesBook(document);
    if (!book) return generalErrNotImplemented;
    return WorkbookAddXf(book, xf, index);
}

QelError SheetClearCell(Sheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale,
                        uint32_t clearFormat, uint32_t recalculate) {
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetClearCell(xls, column, row, locale, clearFormat, recalculate);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetClearCell(mem, column, row, locale, clearFormat, recalculate);
}

uint32_t SheetIsCellProtected(Sheet* sheet, uint32_t column, uint32_t row) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetIsCellProtected(xls, column, row);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return 0;
    uint32_t locked = 0;
    // A cell whose format cannot be read is treated as locked: refusing is the safe answer.
    if (MemSheetIsCellLocked(mem, column, row, &locked) != kQelOk) return mem->protectedFlag ? 1 : 0;
    return locked;
}

QelError SheetUnshareFormula(Sheet* sheet, CellHandle cell) {
    if (!sheet || !cell) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return CellIndexUnshareFormula(&xls->cells, cell->column, cell->row);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetUnshareFormula(mem, cell->column, cell->row);
}

QelError SheetInsertRows(Sheet* sheet, uint32_t row, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet))
        return XlsSheetChangeLines(xls, kSheetChangeRowsInserted, row, count, locale);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetInsertRows(mem, row, count, locale);
}

QelError SheetInsertColumns(Sheet* sheet, uint32_t column, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet))
        return XlsSheetChangeLines(xls, kSheetChangeColumnsInserted, column, count, locale);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetInsertColumns(mem, column, count, locale);
}

QelError SheetDeleteRows(Sheet* sheet, uint32_t row, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet))
        return XlsSheetChangeLines(xls, kSheetChangeRowsDeleted, row, count, locale);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetDeleteRows(mem, row, count, locale);
}

QelError SheetDeleteColumns(Sheet* sheet, uint32_t column, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet))
        return XlsSheetChangeLines(xls, kSheetChangeColumnsDeleted, column, count, locale);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetDeleteColumns(mem, column, count, locale);
}

QelError DocumentInsertSheetOfType(Document* document, Sheet* before, Sheet** out, uint32_t type,
                                   const EngineLocale* locale) {
    if (out) *out = nullptr;
    if (!document || !out) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) {
        XlsSheet* beforeSheet = nullptr;
        if (before && (!(beforeSheet = SheetAsXls(before)) || beforeSheet->document != xls))
            return generalErrInvalidParameter;
        if (HasUnevaluableCells(document)) return sheetErrCircularReadOnly;
        XlsSheet* sheet = nullptr;
        QelError e = XlsDocInsertSheet(xls, beforeSheet, type, locale, &sheet);
        if (sheet) *out = SheetFromXls(sheet);
        return e;
    }
    if (!SheetServicesBook(document)) return generalErrNotImplemented;
    if (HasUnevaluableCells(document)) return sheetErrCircularReadOnly;
    MemSheet* beforeSheet = nullptr;
    if (before && !(beforeSheet = SheetAsMemSheet(before))) return generalErrInvalidParameter;
    MemSheet* sheet = nullptr;
    QelError e = WorkbookInsertSheet(document, beforeSheet, &sheet, type, locale);
    if (e == kQelOk) *out = SheetFromMemSheet(sheet);
    return e;
}

QelError DocumentInsertSheet(Document* document, Sheet* before, Sheet** out, const EngineLocale* locale) {
    return DocumentInsertSheetOfType(document, before, out, 0, locale);
}

QelError DocumentDeleteSheet(Document* document, Sheet* sheet, const EngineLocale* locale) {
    if (!document || !sheet) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) {
        XlsSheet* target = SheetAsXls(sheet);
        if (!target || target->document != xls) return generalErrInvalidParameter;
        return XlsDocDeleteSheet(xls, target, locale);
    }
    if (!SheetServicesBook(document)) return generalErrNotImplemented;
    if (HasUnevaluableCells(document)) return sheetErrCircularReadOnly;
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem || mem->book != SheetServicesBook(document)) return generalErrInvalidParameter;
    return WorkbookDeleteSheet(document, mem, locale);
}

QelError DocumentApplyStructuralEdit(StructuralEdit* edit, const EngineLocale* locale) {
    if (!edit || !edit->sheet) return generalErrInvalidParameter;
    MemSheet* mem = SheetAsMemSheet(edit->sheet);
    if (!mem) return generalErrNotImplemented;
    if (edit->kind > kSheetChangeColumnsDeleted) return generalErrInvalidParameter;
    if (edit->kind != kSheetChangeSheetDeleted && edit->count > 0xFFFF) return generalErrInvalidParameter;
    SheetChange change{};
    change.kind = edit->kind;
    change.sheet = mem;
    change.currentSheet = mem;
    change.first = edit->start;
    change.count = uint16_t(edit->count);
    return WorkbookApplySheetChange(&change, locale);
}

SharedFormula* ForwardSheetFindSharedFormulaAt(Sheet* sheet, uint16_t row, uint8_t column) {
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        for (uint32_t i = 0; i < xls->sharedFormulas.count; ++i) {
            auto* f = static_cast<SharedFormula*>(ChunkArrayAt(&xls->sharedFormulas, i));
            const bool array = f->flags & 1;
            if ((array && f->firstRow == row && f->firstColumn == column) ||
                (!array && f->anchorRow == row && f->anchorColumn == column))
                return f;
        }
        return nullptr;
    }
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? MemSheetFindSharedFormulaAt(mem, row, column) : nullptr;
}

QelError ForwardSheetGetUsedRange(Sheet* sheet, PackedRange* out) {
    if (!sheet || !out) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetGetUsedRange(xls, out);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    MemSheetGetUsedRange(mem, out);
    return kQelOk;
}

uint32_t SheetHasFrozenPanes(const Sheet* sheet) {
    uint8_t window[kWindowSettingsSize];
    SheetPaneSettings pane;
    if (SheetGetWindowSettings(sheet, window) != kQelOk || SheetGetPane(sheet, &pane) != kQelOk) return 0;
    const uint16_t options = uint16_t(ReadU16LE(window));
    return (options & kWindowFrozen) && (pane.horizontalSplit || pane.verticalSplit) ? 1 : 0;
}

void SheetUnfreezePanes(Sheet* sheet) {
    uint8_t window[kWindowSettingsSize];
    SheetPaneSettings pane;
    if (SheetGetWindowSettings(sheet, window) != kQelOk || SheetGetPane(sheet, &pane) != kQelOk) return;
    window[0] = uint8_t(window[0] & ~kWindowFrozen);
    pane.horizontalSplit = pane.verticalSplit = 0;
    pane.topRow = pane.leftColumn = 0;
    (void)SheetSetPane(sheet, &pane);
    (void)SheetSetWindowSettings(sheet, window);
}

void SheetFreezePanesAtSelection(Sheet* sheet) {
    uint8_t window[kWindowSettingsSize];
    SheetPaneSettings pane;
    uint32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    if (SheetGetWindowSettings(sheet, window) != kQelOk || SheetGetPane(sheet, &pane) != kQelOk ||
        SheetGetSelectedRange(sheet, &firstColumn, &firstRow, &lastColumn, &lastRow) != kQelOk)
        return;
    const uint32_t top = ReadU16LE(window + 2), left = ReadU16LE(window + 4);
    const uint32_t row = firstRow < lastRow ? firstRow : lastRow;
    const uint32_t column = firstColumn < lastColumn ? firstColumn : lastColumn;
    if (row == top && column == left) return;
    window[0] = uint8_t(window[0] | kWindowFrozen);
    // The horizontal split counts frozen columns and the vertical split frozen rows, as the files
    // store them (x and y of the pane).
    pane.verticalSplit = uint16_t(row >= top ? row - top : top);
    pane.horizontalSplit = uint16_t(column >= left ? column - left : left);
    pane.topRow = pane.leftColumn = 0;
    // The window options go first, so that the pane sees the frozen flag when it picks its active pane.
    (void)SheetSetWindowSettings(sheet, window);
    (void)SheetSetPane(sheet, &pane);
    (void)SheetSetWindowSettings(sheet, window);
}

uint32_t SheetCanSelectRange(Sheet* sheet, const CellRange* range) {
    // In-memory sheets never forbid selecting cells.
    if (XlsSheet* xls = SheetAsXls(sheet)) return range ? XlsSheetCanSelectRange(xls, range) : 1;
    return 1;
}

QelError SheetRowAtOffset(const Sheet* sheet, uint32_t offset, uint32_t* row) {
    if (!sheet || !row) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) {
        // The row-position window is a cache: reading through it fills it.
        *row = XlsSheetRowAtOffset(xls, offset);
        return kQelOk;
    }
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    MemSheetRowAtOffset(mem, offset, row);
    return kQelOk;
}

QelError SheetHasCellNote(const Sheet* sheet, uint32_t column, uint32_t row, uint8_t* flag) {
    if (!sheet || !flag) return generalErrInvalidParameter;
    *flag = 0;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetHasCellNote(xls, column, row, flag);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    MemSheetHasComment(mem, column, row, flag);
    return kQelOk;
}

QelError SheetGetCellNote(const Sheet* sheet, uint32_t column, uint32_t row, CellNote** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetGetCellNote(xls, column, row, out);
    const MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetGetComment(mem, column, row, out);
}

QelError SheetSortNotes(Sheet* sheet, const PackedRange* range, const uint16_t* order) {
    if (!sheet || !range || !order) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetSortNotes(xls, range, order);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetReorderComments(mem, range, order);
}

QelError SheetFitRowHeight(Sheet* sheet, uint32_t row, uint32_t* changed) {
    if (!changed) return generalErrInvalidParameter;
    *changed = 0;
    if (!sheet) return generalErrInvalidParameter;
    if (XlsSheet* xls = SheetAsXls(sheet)) return XlsSheetFitRowHeight(xls, row, changed);
    MemSheet* mem = SheetAsMemSheet(sheet);
    if (!mem) return generalErrNotImplemented;
    return MemSheetAutoFitRow(mem, row, changed);
}
