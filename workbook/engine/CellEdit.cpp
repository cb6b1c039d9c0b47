// Storing and clearing cell values over a sheet's cell index, shared by the in-memory and the .xls
// back-ends: the formula checks, the shared-formula upkeep and the calculation chain's calls.
#include "workbook/engine/CellEdit.h"

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "workbook/engine/formula/FormulaNode.h"

// Changes a cell's value while keeping the calculation chain and the shared formulas around it in
// step. CellEditCheckFormula adjusts and tests a new formula in the request before any cell is
// touched, and the rebuild flag it fills in makes CellEditStoreValue run one CalcChainBuild in
// place of the single-cell chain updates. Storing and clearing both refuse members of array
// formulas and split up a shared formula before they overwrite one of its cells. Changed cells
// lose their swap-current bit, so the swap file's copy no longer counts as up to date.
void CellMarkChanged(Cell* cell) { cell->flags = uint8_t((cell->flags | kCellStored) & ~kCellSwapCurrent); }

const SharedFormula* CellGetSharedFormula(const Cell* cell) {
    if (cell->value.cls != kCellFormula) return nullptr;
    const Formula& f = cell->value.formula;
    if ((f.flags & kFormulaIsText) || f.nodeCount == 0 || !f.nodes) return nullptr;
    // The root is the last node of the array, so the empty-array test above must come first.
    const FormulaNode& root = f.nodes[f.nodeCount - 1];
    return root.type == kNodeShared ? root.shared : nullptr;
}

bool CellIsArrayMember(const Cell* cell) {
    // Bit 0 of the shared record's flags marks an array formula; without it the record is an
    // ordinary shared formula.
    const SharedFormula* s = CellGetSharedFormula(cell);
    return s && (s->flags & 1);
}

bool CellValueIsParsedFormula(const CellValue* v) {
    return v->cls == kCellFormula && !(v->formula.flags & kFormulaIsText);
}

QelError CellIndexUnshareFormula(CellIndex* cells, uint32_t column, uint32_t row) {
    if (!cells) return generalErrInvalidParameter;
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(cells, column, row, &e);
    if (!h) return e;
    const SharedFormula* shared = CellGetSharedFormula(h);
    CellHandleRelease(&h);
    // An array formula is left whole and still reports success, so callers that must not change
    // one test CellIsArrayMember themselves.
    if (!shared || (shared->flags & 1)) return kQelOk;
    for (uint32_t r = shared->firstRow; r <= shared->lastRow; ++r) {
        for (uint32_t c = shared->firstColumn; c <= shared->lastColumn; ++c) {
            CellHandle member = CellIndexLookup(cells, c, r, &e);
            if (e != kQelOk) return e;
            if (!member) continue;
            // The rectangle can also hold cells with other contents; only those still pointing at
            // this very record get their own copy.
            if (CellGetSharedFormula(member) == shared) {
                Formula copy{};
                e = FormulaCopy(&copy, &member->value.formula);
                if (e == kQelOk) CellSetFormula(member, &copy);
            }
            CellHandleRelease(&member);
            if (e != kQelOk) return e;
        }
    }
    return kQelOk;
}

// The formula is changed in place, so the request keeps the shifted references even when a
// circular reference is reported.
QelError CellEditCheckFormula(const CellEditTarget* target, uint32_t column, uint32_t row, CellSetRequest* request,
                              uint32_t* rebuild) {
    *rebuild = 0;
    const bool valueGiven = (request->flags & kCellSetValue) && request->value;
    if (!valueGiven || !CellValueIsParsedFormula(request->value)) return kQelOk;
    Formula* formula = &request->value->formula;
    if (request->options & 1) FormulaOffsetRelativeRefs(formula, request->columnOffset, request->rowOffset);
    // References pushed off the grid become #REF! before the cycle test, which would otherwise
    // read them wrapped round to cells they never named.
    FormulaCheckRefBounds(target->document, row, column, formula, nullptr);
    if (!target->document) return kQelOk;
    uint32_t circular = 0;
    QelError e = CalcChainCheckCircular(target->document, target->sheet, row, column, formula, &circular, rebuild);
    if (e != kQelOk) return e;
    return circular ? sheetErrCircularReference : kQelOk;
}

QelError CellEditStoreValue(const CellEditTarget* target, uint32_t column, uint32_t row, CellSetRequest* request,
                            uint32_t rebuild, const EngineLocale* locale, CellEditResult* result) {
    *result = CellEditResult{};
    Document* document = target->document;
    const bool valueGiven = (request->flags & kCellSetValue) && request->value;
    const bool newFormula = valueGiven && CellValueIsParsedFormula(request->value);
    QelError e = kQelOk;
    const uint32_t position = CellIndexFind(target->cells, column, row, &e);
    if (e != kQelOk) return e;
    CellHandle h = CellIndexGetAt(target->cells, position, &e);
    if (e != kQelOk) return e;
    // The index may answer with the place where a missing cell belongs, which can hold another
    // cell or none, so both coordinates are compared before the handle is used.
    if (!h || h->column != column || h->row != row) {
        CellHandleRelease(&h);
        if ((e = target->create(target->user, column, row, position, &h)) != kQelOk) return e;
        result->created = true;
        // The chain names cells by index position: after an insert at 5, the cell that was at 5 is
        // at 6. A pending rebuild makes this shift needless.
        if (!rebuild && document) e = CalcChainShiftPositions(document, target->sheet, position, 1);
    }
    bool lostFormula = false;
    if (e == kQelOk && valueGiven) {
        if (CellIsArrayMember(h)) e = sheetErrArrayFormulaCell;
        if (e == kQelOk && CellValueIsParsedFormula(&h->value)) {
            // This must precede the overwrite, because the shared record is found through this
            // cell's own formula.
            if (CellGetSharedFormula(h)) e = CellIndexUnshareFormula(target->cells, column, row);
            if (e == kQelOk && !rebuild && document) e = CalcChainRemoveCell(document, h);
            lostFormula = true;
        }
        if (e == kQelOk) {
            CellSetValue(h, request->value);
            CellValueInitEmpty(request->value); // the cell owns what it held now
            result->valueStored = true;
            if (newFormula && document) {
                if (rebuild) {
                    e = CalcChainBuild(document);
                } else {
                    ChainCell c{target->sheet, h};
                    e = CalcChainInsertCell(document, &c, position);
                }
            }
            if (h->value.cls == kCellConstant && h->value.value.type == kValueText) {
                if (request->flags & kCellSetForcedText) h->flags |= kCellTypedApostrophe;
                else h->flags &= uint8_t(~kCellTypedApostrophe);
                CellMarkChanged(h);
            }
        }
    }
    if (e == kQelOk && document) {
        ChainCell c{target->sheet, h};
        // A new plain cell, or one that just lost its formula, has no entry link yet. Other plain
        // cells keep theirs, and formulas were chained above.
        if ((result->created || lostFormula) && !CellValueIsParsedFormula(&h->value))
            e = CalcChainLinkPrecedent(document, &c);
        if (e == kQelOk) e = CalcChainRecalcCell(document, &c, &result->resultFormat, locale);
    }
    CellHandleRelease(&h);
    return e;
}

// The handle stays the caller's: it is not released here on any path.
QelError CellEditClearValue(const CellEditTarget* target, CellHandle h, uint32_t newXf, uint32_t recalculate,
                            const EngineLocale* locale) {
    if (CellIsArrayMember(h)) return sheetErrArrayFormulaCell;
    const bool wasFormula = CellValueIsParsedFormula(&h->value);
    QelError e = kQelOk;
    if (wasFormula && CellGetSharedFormula(h) &&
        (e = CellIndexUnshareFormula(target->cells, h->column, h->row)) != kQelOk)
        return e;
    CellClearValue(h);
    h->flags &= uint8_t(~kCellTypedApostrophe);
    // Any newXf above 0xFFFF means keep the present format; 65535 itself is still stored.
    if (newXf <= 0xFFFF) h->xf = uint16_t(newXf);
    CellMarkChanged(h);
    Document* document = target->document;
    ChainCell c{target->sheet, h};
    if (document && wasFormula) {
        e = CalcChainRemoveCell(document, h);
        // Once out of the chain, the cell is linked again as a plain one, before any recalculation
        // starts from it.
        if (e == kQelOk) e = CalcChainLinkPrecedent(document, &c);
    }
    if (e == kQelOk && document && recalculate) e = CalcChainRecalcCell(document, &c, nullptr, locale);
    return e;
}
