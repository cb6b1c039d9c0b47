// The document operations of the workbook file formats: opening and closing, document settings,
// cells, structural edits and sheet geometry. Each one reads the handle's back-end word and forwards
// to the in-memory workbook or to the .xls back-end (workbook/fileio/XlsDocument.h); operations the .xls
// back-end does not offer yet answer generalErrNotImplemented (or the empty result where an operation
// has no code). Those the engine and the file formats ask themselves are workbook/engine/DocumentCalls.h.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/Bitmap.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/document/Document.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/DocumentSave.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/Workbook.h"
#include "wince/WinTypes.h"

struct CellIndex;
struct DefinedName;
struct EngineHost;
struct EngineLocale;
struct SharedFormula;

// Opening and closing. Without a file (a null read entry) new-kind 1 makes a new in-memory
// workbook; a file, or any other kind, needs the .xls or package reader.
[[nodiscard]] QelError DocumentOpen(const EngineHost* host, Document** out, uint32_t loadCells,
                                    const EngineLocale* locale, uint32_t newKind, const WCHAR* password);
// A new in-memory workbook of three empty worksheets.
[[nodiscard]] QelError DocumentCreateInMemory(const EngineHost* host, const EngineLocale* locale, Document** out);
void DocumentCloseInMemory(Document* document);
// Frees a document of either back-end; null is ignored. A stored password is wiped first.
void DocumentClose(Document* document);

// Document settings.
uint32_t DocumentIsWriteProtected(const Document* document);
// What the open passed over beyond the 256 x 65,536 grid, summed over the sheets: cells holding a
// value or formula, and merged ranges and comments; *firstSheet (optional) the first sheet holding
// any. 0 when nothing was; else the workbook is read-only until a save into another file has taken
// it over.
uint32_t DocumentGetOffGridParts(const Document* document, uint32_t* cells, uint32_t* other,
                                 const WCHAR** firstSheet);
// The cells and rows beyond the grid the open passed over that held only a style, height or hidden
// state: they keep no workbook from edits, and the next save into a file drops them.
uint32_t DocumentGetOffGridFormats(const Document* document);
bool DocumentOwnsSharedText(const Document* document, const WCHAR* text);
inline bool DocumentIsSharedStringText(const Document* document, const WCHAR* text) {
    return DocumentOwnsSharedText(document, text);
}

// Cells.
[[nodiscard]] QelError SheetSetCellFormat(Document* document, const CellName* cell, const CellFormatChange* change,
                                          const EngineLocale* locale);
inline QelError DocumentFormatCell(Document* document, const CellName* cell, const CellFormatChange* change) {
    return SheetSetCellFormat(document, cell, change, change ? change->locale : nullptr);
}
// The index of an XF equal to the description, added when there is none.
[[nodiscard]] QelError DocumentFindOrAddXf(Document* document, const XfInfo* xf, uint32_t* index);
[[nodiscard]] QelError SheetClearCell(Sheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale,
                                      uint32_t clearFormat, uint32_t recalculate);
uint32_t SheetIsCellProtected(Sheet* sheet, uint32_t column, uint32_t row);
// Gives every other member of the cell's shared formula its own copy of the formula; the cell
// itself is left for the caller to overwrite.
[[nodiscard]] QelError SheetUnshareFormula(Sheet* sheet, CellHandle cell);

// Structural edits.
[[nodiscard]] QelError SheetInsertRows(Sheet* sheet, uint32_t row, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError SheetInsertColumns(Sheet* sheet, uint32_t column, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError SheetDeleteRows(Sheet* sheet, uint32_t row, uint32_t count, const EngineLocale* locale);
[[nodiscard]] QelError SheetDeleteColumns(Sheet* sheet, uint32_t column, uint32_t count, const EngineLocale* locale);
// Sheet types: 0 worksheet, 1 macro sheet, 2 chart sheet, 6 module.
[[nodiscard]] QelError DocumentInsertSheetOfType(Document* document, Sheet* before, Sheet** out, uint32_t type,
                                                 const EngineLocale* locale);
[[nodiscard]] QelError DocumentInsertSheet(Document* document, Sheet* before, Sheet** out,
                                           const EngineLocale* locale);
[[nodiscard]] QelError DocumentDeleteSheet(Document* document, Sheet* sheet, const EngineLocale* locale);
[[nodiscard]] QelError DocumentApplyStructuralEdit(StructuralEdit* edit, const EngineLocale* locale);

// Sheet geometry, panes, notes and selection checks.
// The row holding a vertical offset in twips; 0xFFFF past the end.
[[nodiscard]] QelError SheetRowAtOffset(const Sheet* sheet, uint32_t offset, uint32_t* row);
[[nodiscard]] QelError SheetHasCellNote(const Sheet* sheet, uint32_t column, uint32_t row, uint8_t* flag);
// *out receives a new note (freed with CellNoteFree) or null when the cell has none.
[[nodiscard]] QelError SheetGetCellNote(const Sheet* sheet, uint32_t column, uint32_t row, CellNote** out);
// order[j] is the old row of the notes that move to range->firstRow + j.
[[nodiscard]] QelError SheetSortNotes(Sheet* sheet, const PackedRange* range, const uint16_t* order);
inline QelError SheetMoveRowComments(Sheet* sheet, const PackedRange* range, const uint16_t* order) {
    return SheetSortNotes(sheet, range, order);
}
// Fits a row's height to the fonts of its cells; *changed is 1 when the height changed.
[[nodiscard]] QelError SheetFitRowHeight(Sheet* sheet, uint32_t row, uint32_t* changed);
uint32_t SheetHasFrozenPanes(const Sheet* sheet);
void SheetUnfreezePanes(Sheet* sheet);
void SheetFreezePanesAtSelection(Sheet* sheet);
uint32_t SheetCanSelectRange(Sheet* sheet, const CellRange* range);
