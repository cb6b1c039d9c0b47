// The steps of storing a value into a cell that every back-end shares: the new formula's checks,
// finding or making the cell, replacing its value with the shared formula dissolved, and keeping
// the calculation chain in step. Each back-end makes its own cells and formats around them.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellStore.h"
#include "workbook/engine/MemSheetCell.h"

struct Document;
struct EngineLocale;
struct Sheet;
struct SharedFormula;

// Where an edit stores its value: the sheet's cell index, its handle in the chain, and how the
// back-end makes a missing cell.
struct CellEditTarget {
    Document* document; // the chain's document; null: no chain to keep
    Sheet* sheet;
    CellIndex* cells;
    // Makes the empty cell at (column, row) at index position `position` and hands it out pinned.
    QelError (*create)(void* user, uint32_t column, uint32_t row, uint32_t position, CellHandle* out);
    void* user;
};

struct CellEditResult {
    bool created;             // the cell was made by this edit
    bool valueStored;         // the cell took the request's value
    const WCHAR* resultFormat; // the number format the recalculated result asks for, or null
};

// The formula of the request moved by its offsets, its references off the grid turned into #REF!,
// and tested for a cycle (sheetErrCircularReference, nothing changed). *rebuild tells whether the
// chain must be built again instead of linking the cell.
[[nodiscard]] QelError CellEditCheckFormula(const CellEditTarget* target, uint32_t column, uint32_t row,
                                            CellSetRequest* request, uint32_t* rebuild);
// Finds or makes the cell and stores the request's value (when given), keeping the chain in step,
// and recalculates what depends on the cell.
[[nodiscard]] QelError CellEditStoreValue(const CellEditTarget* target, uint32_t column, uint32_t row,
                                          CellSetRequest* request, uint32_t rebuild, const EngineLocale* locale,
                                          CellEditResult* result);
// Empties the value of the (pinned, existing) cell: an array formula refuses with
// sheetErrArrayFormulaCell, a member of a shared formula dissolves it first, the cell gets newXf
// (above 0xFFFF: it keeps its own), a formula leaves the chain, and with recalculate the cell's
// dependents are recalculated.
[[nodiscard]] QelError CellEditClearValue(const CellEditTarget* target, CellHandle cell, uint32_t newXf,
                                          uint32_t recalculate, const EngineLocale* locale);
// Gives every other member of the cell's shared formula its own copy of the formula.
[[nodiscard]] QelError CellIndexUnshareFormula(CellIndex* cells, uint32_t column, uint32_t row);
// The shared or array formula a cell's value uses; null when none.
const SharedFormula* CellGetSharedFormula(const Cell* cell);
bool CellIsArrayMember(const Cell* cell);
bool CellValueIsParsedFormula(const CellValue* value);
// A change makes the swap file's copy of the cell stale.
void CellMarkChanged(Cell* cell);
