// Structural operations of the in-memory workbook: inserting and deleting rows, columns and
// sheets, with the formulas, tables, settings and cells that follow them; finding cell texts and
// the formulas that refer into a range.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/CellRange.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "wince/WinTypes.h"

struct CellIndex;
struct Document;
struct EngineAllocator;
struct EngineLocale;
struct Formula;
struct MemSheet;
struct SheetPaneSettings;

[[nodiscard]] QelError MemSheetInsertRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError MemSheetInsertColumns(MemSheet* sheet, uint32_t first, uint32_t count,
                                             const EngineLocale* locale);
[[nodiscard]] QelError MemSheetDeleteRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError MemSheetDeleteColumns(MemSheet* sheet, uint32_t first, uint32_t count,
                                             const EngineLocale* locale);
// Applies one change to the workbook. Every formula and name the change rewrites is checked
// first: a formula it cannot rewrite (an external name, an array formula member) or memory
// running out leaves the workbook as it was. The change ends with the calculation chain rebuilt
// and every formula recalculated; when only that runs out of memory the change itself is whole.
[[nodiscard]] QelError WorkbookApplySheetChange(SheetChange* change, const EngineLocale* locale);
// A new empty worksheet (type 0) or chart sheet (type 2) before `before` (null: at the end).
[[nodiscard]] QelError WorkbookInsertSheet(Document* document, MemSheet* before, MemSheet** out, uint32_t type,
                                           const EngineLocale* locale);
[[nodiscard]] QelError WorkbookDeleteSheet(Document* document, MemSheet* sheet, const EngineLocale* locale);

// The cell walk of a row or column change, shared by both back-ends. The scope names the
// document's sheets (as formulas point at them) with their cell indexes, and its names.
struct StructureScope {
    void* user;
    uint32_t sheetCount;
    void* (*sheetAt)(void* user, uint32_t i);
    CellIndex* (*cellsAt)(void* user, uint32_t i);
    uint32_t nameCount;
    Formula* (*nameAt)(void* user, uint32_t i); // null: slot i holds no name
    uint32_t lineLimit;                         // rows (columns) of the grid
};
// The cells a change moves, removes or rewrites, pinned from the check to the end.
struct StructureWork {
    ChunkArray items;
    ChunkArray spread;
    ChunkArray savedColumns;
    bool columnsSaved;
};
// sheetErrInsertPushesCells when inserting count lines at first pushes a cell with content or
// format past limit.
[[nodiscard]] QelError StructureCheckPushedOff(CellIndex* cells, bool rows, uint32_t first, uint32_t count,
                                               uint32_t limit);
// Checks every formula and name the change rewrites and pins every cell it moves or rewrites;
// rewritten shared-formula members get a formula of their own. Nothing a user sees changes; on
// failure the work is freed.
[[nodiscard]] QelError StructurePrepareCells(const StructureScope* scope, const SheetChange* change,
                                             const EngineAllocator* allocator, StructureWork* work);
// Moves and removes the prepared cells and rewrites every formula and name; cannot fail.
void StructureApplyToCells(const StructureScope* scope, SheetChange* change, StructureWork* work);
void StructureWorkFree(StructureWork* work);
// For a sheet deletion prepared by StructurePrepareCells (the scope still in the old sheet
// order): rewrites the names and formulas that refer to the sheet and leaves no pointer to it in
// them. Cannot fail.
void StructureApplySheetDeletion(const StructureScope* scope, SheetChange* change, StructureWork* work);
// The same for a table of shared formulas (SharedFormula), and for a span of sheets (an end on
// the deleted sheet moves one sheet inward; a span of that sheet alone becomes the deleted mark 1).
void StructureForgetSheetInTable(const StructureScope* scope, const void* deleted, ChunkArray* formulas);
void StructureForgetSheetInSpan(const StructureScope* scope, const void* deleted, void** first, void** last);
// Moves a frozen split and the window's first row (column) for a row or column change; false when
// nothing changed. window is the 18-byte WINDOW2 body.
bool StructureAdjustPane(SheetPaneSettings* pane, uint8_t* window, uint32_t kind, uint32_t first, uint32_t count);

// What WorkbookFind looks for.
struct FindRequest {
    uint32_t wholeWorkbook; // nonzero: every sheet, else the active sheet only
    const WCHAR* text;
    uint32_t restart; // start at the first cell; cleared by the search
};

// Selects the next cell whose text holds the search text, ignoring case: generalErrItemNotFound
// when none does, generalErrInvalidParameter without a sheet or a text.
[[nodiscard]] QelError WorkbookFind(Document* document, FindRequest* request);

// One formula cell that DocumentFindReferringFormulas lists.
struct ReferringFormula {
    MemSheet* sheet;
    uint32_t row;
    uint32_t column;
};

// Sets out up for ReferringFormula elements and appends, for every formula cell outside range
// and outside extra, one entry per reference of its formula to the sheet whose cells lie wholly
// inside range or wholly inside extra (null: no second range). Out of memory empties the list.
[[nodiscard]] QelError DocumentFindReferringFormulas(Document* document, DynArray* out, MemSheet* sheet,
                                                     const CellRange* range, const CellRange* extra);
