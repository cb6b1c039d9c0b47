// Rewriting of formula references when rows or columns are inserted or deleted or a sheet is
// deleted, of cell rectangles (merged ranges) alike, of relative references when a formula is
// stored into another cell, and the #REF! check for references that fall off the sheet.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/CellRange.h"

struct CellRef;
struct Formula;
struct FormulaNode;
struct Document;

enum : uint32_t {
    kSheetChangeSheetDeleted = 0,
    kSheetChangeRowsInserted = 1,
    kSheetChangeColumnsInserted = 2,
    kSheetChangeRowsDeleted = 3,
    kSheetChangeColumnsDeleted = 4,
};

// One structural change while it is applied. References are rewritten in the 65536 x 256 grid.
struct SheetChange {
    uint32_t kind;
    void* sheet;           // the changed sheet (the deleted one for kind 0)
    void* formulaSheet;    // the sheet of the formula being adjusted
    uint16_t formulaRow;   // its row
    uint8_t formulaColumn; // its column
    void* currentSheet;    // the sheet being walked
    uint32_t first;        // first row or column inserted or deleted
    uint16_t count;
};

// The formula's position with the row in the low and the column in the high 16 bits.
inline uint32_t SheetChangePackedPosition(const SheetChange* change) {
    return uint32_t(change->formulaRow) | uint32_t(change->formulaColumn) << 16;
}

// Adjusts every reference under node (the root when null). generalErrUnknownError when the walk
// meets a shared or array formula member, which cannot be adjusted here.
[[nodiscard]] QelError FormulaAdjustReferences(SheetChange* change, Formula* formula, FormulaNode* node);
// The same walk without changing anything: kQelOk when FormulaAdjustReferences would succeed.
[[nodiscard]] QelError FormulaCheckAdjustable(const Formula* formula);
// Whether a reference of the formula (held at the change's formula position) names a line the row
// or column change moves or deletes; a shared formula member counts as reaching it.
bool FormulaReachesChange(const SheetChange* change, const Formula* formula, int depth = 0);
// Moves one reference with its cell for a row or column change.
void CellRefAdjust(CellRef* ref, const SheetChange* change);
// X lies in the span first..last by tab order; a null first stands for the formula's own sheet.
bool SheetSpanContains(void* sheet, void* first, void* last, void* formulaSheet);
// True when a reference under node (the root when null) names the sheet; names (type 13) are
// not followed, external names and shared bodies are.
bool FormulaRefersToSheet(const SheetChange* change, const Formula* formula, const FormulaNode* node, void* sheet);
// Moves, grows or shrinks a rectangle for a row or column change; *removed when it is gone.
void CellRangeAdjust(const SheetChange* change, CellRange* range, bool* changed, bool* removed);
// Adds the deltas to the relative parts of every reference (a reference to a deleted sheet
// stays as it is).
void FormulaOffsetRelativeRefs(Formula* formula, int32_t columnDelta, int32_t rowDelta);
// Turns every reference under node (the root when null) whose relative parts, added to the
// position, leave the workbook's grid into #REF!.
void FormulaCheckRefBounds(Document* document, uint32_t row, uint32_t column, Formula* formula, FormulaNode* node);
bool CellRangeContains(const CellRange* range, int32_t column, int32_t row);
