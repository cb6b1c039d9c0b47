// The calculation chain over the in-memory workbook: list helpers, links, and the chain operations.
#include "sheet/engine/CalcChain.h"

#include "sheet/engine/Document.h"
#include "sheet/engine/DynArray.h"
#include "sheet/engine/MemSheet.h"
#include "sheet/engine/Workbook.h"

// Takes the new pin before dropping the old one, so assigning an entry to itself keeps its cell
// held throughout. If the pin cannot be taken, the target ends with the source's sheet but a null
// cell, which is how ChainCellListInsert notices the failure. The target must be initialised,
// since its old cell is released.
void ChainCellAssign(ChainCell* target, const ChainCell* source) {
    CellHandle pinned = nullptr;
    if (source->cell) CellHandleCopy(source->cell, &pinned);
    CellHandleRelease(&target->cell);
    target->sheet = source->sheet;
    target->cell = pinned;
}

// Orders by sheet, then row, then column. Sheets are ranked by address, which groups the entries
// of one sheet but gives an order that may differ from run to run, so it must not be stored or
// shown. An entry without a cell counts as row 0, column 0 and so compares equal to an entry for
// that cell on the same sheet.
int ChainCellCompareToPosition(const ChainCell* a, const Sheet* sheet, uint32_t row, uint32_t column) {
    const auto sa = reinterpret_cast<uintptr_t>(a->sheet), sb = reinterpret_cast<uintptr_t>(sheet);
    if (sa != sb) return sa < sb ? -1 : 1;
    const uint32_t r = a->cell ? a->cell->row : 0, c = a->cell ? a->cell->column : 0;
    if (r != row) return r < row ? -1 : 1;
    if (c != column) return c < column ? -1 : 1;
    return 0;
}

int ChainCellCompare(const ChainCell* a, const ChainCell* b) {
    return ChainCellCompareToPosition(a, b->sheet, b->cell ? b->cell->row : 0, b->cell ? b->cell->column : 0);
}

// Overwrites the list without releasing anything, so it is for a new list; one in use is emptied
// with ChainCellListClear.
void ChainCellListInit(DynArray* list) { *list = DynArray{sizeof(ChainCell), 0, 0, 300, nullptr}; }

// Keeps the list a sorted set: the binary search relies on the order of ChainCellCompare and
// yields the place where a new entry belongs. With rows 2 and 5 of one sheet present, row 3 goes
// in at index 1, while a second row 5 leaves the list unchanged and still returns kQelOk.
QelError ChainCellListInsert(DynArray* list, const ChainCell* cell) {
    bool found = false;
    const uint32_t at = DynArrayBinarySearch(
        list, cell,
        [](const void* e, const void* k) {
            return ChainCellCompare(static_cast<const ChainCell*>(e), static_cast<const ChainCell*>(k));
        },
        &found);
    if (found) return kQelOk;
    ChainCell copy{};
    ChainCellAssign(&copy, cell);
    // A source with a cell but a copy without one means the pin was refused.
    if (cell->cell && !copy.cell) return generalErrUnknownError;
    QelError e = DynArrayInsertAt(list, at, &copy);
    // Once inserted, the element in the list carries the pin of the copy, so it is released here
    // only when the insertion failed.
    if (e != kQelOk) CellHandleRelease(&copy.cell);
    return e;
}

// Gives back the pin of each entry but keeps the array's storage for further insertions.
void ChainCellListClear(DynArray* list) {
    for (uint32_t i = 0; i < list->count; ++i) CellHandleRelease(&static_cast<ChainCell*>(DynArrayAt(list, i))->cell);
    list->count = 0;
}

// The pins must go first, since DynArrayFree is given only the raw array and the cells could not
// be reached afterwards.
void ChainCellListFree(DynArray* list) {
    ChainCellListClear(list);
    DynArrayFree(list);
}

uint32_t CellChainSheet(const Cell* cell) { return cell->chain[0]; }
// The position is stored unsigned and read as signed, so a stored 0xFFFFFFFF comes back as -1.
int32_t CellChainPosition(const Cell* cell) { return int32_t(cell->chain[1]); }
// A null sheet yields 0, the id that WorkbookSheetFromChainId answers with null.
uint32_t MemSheetChainId(const MemSheet* sheet) { return sheet ? sheet->chainId : 0; }

MemSheet* WorkbookSheetFromChainId(const Document* document, uint32_t id) {
    const Workbook* book = DocumentGetWorkbook(document);
    // Id 0 is turned away before the search, as it would otherwise match a sheet whose chainId is
    // still 0.
    if (!book || id == 0) return nullptr;
    for (uint32_t i = 0; i < WorkbookGetSheetCount(book); ++i)
        if (MemSheet* s = WorkbookGetSheet(book, i); s->chainId == id) return s;
    return nullptr;
}

QelError CalcChainBuild(Document*) { return generalErrNotImplemented; }
QelError CalcChainReset(Document*) { return generalErrNotImplemented; }
QelError CalcChainRecalcAll(Document*, const EngineLocale*) { return generalErrNotImplemented; }
QelError CalcChainRecalcCell(Document*, const ChainCell*, const WCHAR** resultFormat, const EngineLocale*) {
    if (resultFormat) *resultFormat = nullptr;
    return generalErrNotImplemented;
}
QelError CalcChainRecalcDependents(Document*, DynArray*, const EngineLocale*) { return generalErrNotImplemented; }
QelError CalcChainInsertCell(Document*, const ChainCell*, uint32_t) { return generalErrNotImplemented; }
QelError CalcChainRemoveCell(Document*, CellHandle) { return generalErrNotImplemented; }
QelError CalcChainLinkPrecedent(Document*, const ChainCell*) { return generalErrNotImplemented; }
QelError CalcChainCheckCircular(Document*, Sheet*, uint32_t, uint32_t, const Formula*, uint32_t* circular,
                                uint32_t* reorder) {
    if (circular) *circular = 0;
    if (reorder) *reorder = 0;
    return generalErrNotImplemented;
}
QelError CalcChainShiftPositions(Document*, Sheet*, uint32_t, int32_t) { return generalErrNotImplemented; }
QelError CalcChainRemoveSheet(Document*, Sheet*) { return generalErrNotImplemented; }
QelError FormulaDependsOnAnyCell(Document*, Sheet*, uint32_t, uint32_t, CellHandle, const DynArray*, bool* found,
                                 const Formula*) {
    *found = false;
    return generalErrNotImplemented;
}
QelError FormulaDependsOnCell(Document*, Sheet*, uint32_t, uint32_t, const Formula*, Sheet*, uint32_t, uint32_t,
                              bool* found, const Formula*) {
    *found = false;
    return generalErrNotImplemented;
}
QelError FormulaCollectPrecedents(Document*, const ChainCell*, DynArray*, const Formula*) {
    return generalErrNotImplemented;
}
