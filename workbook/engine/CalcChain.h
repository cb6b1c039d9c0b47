// The calculation chain: every parsed formula cell of a workbook stands, through a link threaded
// through the cells themselves, after every formula cell it refers to. Recalculation after an edit
// walks the chain from the changed cell on; cells that are not formulas carry an entry link to the
// first chained formula that refers to them. Cycles are found while building and while editing.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellStore.h"
#include "wince/WinTypes.h"

struct Document;
struct CalcChain;
struct DynArray;
struct EngineLocale;
struct Formula;
struct MemSheet;
struct Sheet;

// A cell named for the chain: its sheet and a pinned handle (released by ChainCellListClear or the
// one who filled it).
struct ChainCell {
    Sheet* sheet;
    CellHandle cell;
};

// Copies source into target, pinning the cell again and releasing what target held.
void ChainCellAssign(ChainCell* target, const ChainCell* source);
// Orders by sheet handle, then row, then column.
int ChainCellCompare(const ChainCell* a, const ChainCell* b);
int ChainCellCompareToPosition(const ChainCell* a, const Sheet* sheet, uint32_t row, uint32_t column);
// Inserts a copy (pinned again) at its sorted place unless an equal entry is there.
[[nodiscard]] QelError ChainCellListInsert(DynArray* list, const ChainCell* cell);
// Releases every pin and empties the list; Free also frees its block.
void ChainCellListClear(DynArray* list);
void ChainCellListFree(DynArray* list);
// A list of ChainCells over the engine's pool, growing by 300 entries.
void ChainCellListInit(DynArray* list);

// The chain's link fields of a cell: the sheet's chain id (0 = none) and the signed position.
constexpr int32_t kChainEnd = -1;
uint32_t CellChainSheet(const Cell* cell);
int32_t CellChainPosition(const Cell* cell);
// The sheet's stable id as the links hold it; the sheet a link names (null when none).
uint32_t MemSheetChainId(const MemSheet* sheet);
MemSheet* WorkbookSheetFromChainId(const Document* document, uint32_t id);
// The same over sheets of either back-end.
Sheet* DocumentSheetFromChainId(const Document* document, uint32_t id);

// The operations; each returns 0 on success and empties the chain's scratch list before it returns.
[[nodiscard]] QelError CalcChainBuild(Document* document);
// The build an open needs to compute the formulas its file gave no result: the links alone. The
// index beside them (what each formula reads, for quick edits) is made at its first use or by
// CalcChainSettle, so that the open of a large workbook does not hold both at its peak.
[[nodiscard]] QelError CalcChainBuildLinks(Document* document);
[[nodiscard]] QelError CalcChainReset(Document* document);
// The chain of a document whose cells hold no formula and no link yet (just read from a file): an
// empty chain and index, without a pass over the cells.
[[nodiscard]] QelError CalcChainStartEmpty(Document* document);
// The chain of a workbook just read whose every formula holds the result its file stored: nothing
// is walked now. The first operation that walks the chain, or CalcChainSettle (every check of
// whether a workbook may be edited asks it), builds it then; until that, moving or linking cells
// leaves it to that build, which reads the cells as they are.
[[nodiscard]] QelError CalcChainDefer(Document* document);
// Builds a deferred chain, and the index of a chain built without one.
[[nodiscard]] QelError CalcChainSettle(Document* document);
bool CalcChainIsDeferred(Document* document);
[[nodiscard]] QelError CalcChainRecalcAll(Document* document, const EngineLocale* locale);
// The recalculation of a workbook just read: the results its file stored stay; only formula cells
// without a stored result are computed, in chain order, with every cell that reads one computed.
[[nodiscard]] QelError CalcChainRecalcUnstored(Document* document, const EngineLocale* locale);
// Evaluates the cell when it is a parsed formula, then everything that depends on it. *resultFormat
// (optional) receives the number-format text the result proposes, or null.
[[nodiscard]] QelError CalcChainRecalcCell(Document* document, const ChainCell* cell,
                                           const WCHAR** resultFormat, const EngineLocale* locale);
// Evaluates, in chain order, the chained cells that depend on any cell of the sorted list; the list
// grows by every cell evaluated.
[[nodiscard]] QelError CalcChainRecalcDependents(Document* document, DynArray* list,
                                                 const EngineLocale* locale);
// Links a new parsed formula cell (at index position `position` of its sheet) after its last
// chained precedent.
[[nodiscard]] QelError CalcChainInsertCell(Document* document, const ChainCell* cell, uint32_t position);
[[nodiscard]] QelError CalcChainRemoveCell(Document* document, CellHandle cell);
// Gives a cell that is not a chained formula its entry link: the first chained formula that refers
// to it, or none.
[[nodiscard]] QelError CalcChainLinkPrecedent(Document* document, const ChainCell* cell);
// Whether `formula`, stored at (sheet, row, column), would close a cycle (*circular = 1) or would
// need the chain reordered (*reorder = 1).
[[nodiscard]] QelError CalcChainCheckCircular(Document* document, Sheet* sheet, uint32_t row, uint32_t column,
                                              const Formula* formula, uint32_t* circular, uint32_t* reorder);
// Adds delta to every link (and the head) naming `sheet` at an index position of `position` or more.
[[nodiscard]] QelError CalcChainShiftPositions(Document* document, Sheet* sheet, uint32_t position,
                                               int32_t delta);
// Takes the sheet's cells out of the chain and re-links the entry links that named them.
[[nodiscard]] QelError CalcChainRemoveSheet(Document* document, Sheet* sheet);

// Frees the chain's index (its order and readers kept beside the links); the record stays usable.
void CalcChainFreeIndex(CalcChain* chain);
// For tests: whether the chain keeps an index now, and whether that index says what the links and
// the formulas say (0), or differs (generalErrUnknownError). Without an index the answer is 0.
bool CalcChainHasIndex(Document* document);
[[nodiscard]] QelError CalcChainCheckIndex(Document* document);

// Reference walks. `sub` is a formula to walk instead of the cell's own (null: the cell's).
// Whether the formula of the cell at (sheet, row, column) refers to any cell of the sorted list.
[[nodiscard]] QelError FormulaDependsOnAnyCell(Document* document, Sheet* sheet, uint32_t row,
                                               uint32_t column, CellHandle cell, const DynArray* list,
                                               bool* found, const Formula* sub);
// Whether a formula held at (sheet, row, column) refers to the cell at (cellSheet, cellRow, cellColumn).
[[nodiscard]] QelError FormulaDependsOnCell(Document* document, Sheet* sheet, uint32_t row, uint32_t column,
                                            const Formula* formula, Sheet* cellSheet, uint32_t cellRow,
                                            uint32_t cellColumn, bool* found, const Formula* sub);
// Adds every existing cell whose value the formula may read (not the formula's own cell, nor those
// read only for their place, size or format: ROW, COLUMN, AREAS, ROWS, COLUMNS, ISREF, OFFSET's base,
// CELL's "width") to the sorted list; with `certain`, only those it is sure to read (not a lookup's
// table, INDEX's reference or the sum range of SUMIF).
[[nodiscard]] QelError FormulaCollectPrecedents(Document* document, const ChainCell* cell, DynArray* list,
                                                const Formula* sub, bool certain = false);
