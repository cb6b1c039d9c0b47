// The document and sheet operations of the workbook file formats: opening and closing, document
// settings, cells, structural edits, names and external sheets, and sheet geometry. Each one reads
// the handle's back-end word and forwards to the in-memory workbook or to the .xls back-end
// (sheet/fileio/XlsDocument.h); operations the .xls back-end does not offer yet answer
// generalErrNotImplemented (or the empty result where an operation has no code). Declared here, beside
// the engine that calls them; defined in sheet/document, above both back-ends.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/base/Bitmap.h"
#include "sheet/engine/CellInfo.h"
#include "sheet/engine/Document.h"
#include "sheet/engine/MemSheet.h"
#include "sheet/engine/MemSheetCell.h"
#include "sheet/engine/Workbook.h"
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
// Writes the document into a new file (read, write, get size and set size entries; the file is
// emptied first). With adopt the document goes on reading from the new file; without it, or when
// the save fails, it stays on its old one exactly as it was. An in-memory workbook is saved by the
// save entry its workbook was made with, which gets a DocumentSaveArguments.
struct BiffStream;
struct DocumentSaveArguments {
    const BiffStream* file;
    uint32_t adopt;
};
[[nodiscard]] QelError DocumentSave(Document* document, const BiffStream* file, uint32_t adopt);
// Opens a file the document was just saved into again as far as an open begins (the directory, the
// workbook's globals or part map, each sheet's first record): sheetErrSaveNotReadable when it fails,
// and then the file must not replace the document.
[[nodiscard]] QelError DocumentCheckSaved(Document* document, const BiffStream* file);
// A new in-memory workbook of three empty worksheets.
[[nodiscard]] QelError DocumentCreateInMemory(const EngineHost* host, const EngineLocale* locale, Document** out);
void DocumentCloseInMemory(Document* document);
// Frees a document of either back-end; null is ignored. A stored password is wiped first.
void DocumentClose(Document* document);

// Document settings.
uint32_t DocumentUses1904Dates(const Document* document);
uint32_t DocumentIsWriteProtected(const Document* document);
// What the open passed over beyond the 256 x 65,536 grid, summed over the sheets: cells, and rows,
// merged ranges and comments; *firstSheet (optional) the first sheet holding any. 0 when nothing
// was; else the workbook is read-only until a save into another file has taken it over.
uint32_t DocumentGetOffGridParts(const Document* document, uint32_t* cells, uint32_t* other,
                                 const WCHAR** firstSheet);
bool DocumentOwnsSharedText(const Document* document, const WCHAR* text);
inline bool DocumentIsSharedStringText(const Document* document, const WCHAR* text) {
    return DocumentOwnsSharedText(document, text);
}
// Formula cells that cannot be calculated here: those the file's reader listed (they keep their
// stored results) and the cells of circular references.
const CircularCell* DocumentGetUnevaluableCells(const Document* document, uint32_t* count);
[[nodiscard]] QelError DocumentAddUnevaluableCell(Document* document, const CircularCell* cell);
// The cells of circular references alone; while there are any the workbook is read-only.
const CircularCell* DocumentGetCircularCells(const Document* document, uint32_t* count);
CalcChain* DocumentGetFormulaChain(Document* document);
[[nodiscard]] QelError DocumentGetThemeColor(const Document* document, const char* name, CellColor* out);
// Entry `index` of the palette; 0x073700FF past its end.
[[nodiscard]] QelError DocumentGetPaletteColor(const Document* document, uint32_t index, CellColor* out);
Sheet* DocumentGetActiveSheet(const Document* document);
void DocumentSetActiveSheet(Document* document, Sheet* sheet);
// A new pool string: the base (null: "Sheet"; at most 29 of its characters) followed by the
// smallest number from 1 up that gives a name no sheet has (compared case-sensitively).
[[nodiscard]] QelError DocumentMakeUniqueSheetName(const Document* document, const WCHAR* base, WCHAR** out);
CellIndex* SheetGetCellStore(Sheet* sheet);
// The sheet's stable id in the calculation chain's links; 0 for null.
uint32_t SheetGetChainId(const Sheet* sheet);
// Operation bits: 4 format cells, 8 format columns, 16 format rows, 32 insert columns, 64 insert
// rows, 256 delete columns, 512 delete rows, 1024 select locked cells, 2048 sort, 0x4000 select
// unlocked cells.
uint32_t SheetIsOperationAllowed(const Sheet* sheet, uint32_t operation);

// Cells.
[[nodiscard]] QelError SheetLookupCell(Sheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                                       const EngineLocale* locale);
// Replaces *handle (releasing what it held) by the pinned cell, or null when there is none.
[[nodiscard]] QelError SheetGetCellRecord(Sheet* sheet, uint32_t column, uint32_t row, CellHandle* handle);
typedef CellSetRequest CellEdit;
[[nodiscard]] QelError SheetSetCell(Sheet* sheet, uint32_t column, uint32_t row, CellEdit* edit,
                                    const EngineLocale* locale);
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
struct FormulaPosition {
    Sheet* sheet;
    uint16_t row;
    uint8_t column;
};
struct StructuralEdit {
    uint32_t kind; // 0 sheet deleted, 1 rows inserted, 2 columns inserted, 3 rows deleted, 4 columns deleted
    Sheet* sheet;
    FormulaPosition* position;
    uint32_t start;     // kinds 1-4
    Sheet** sheetList;  // kind 0: the sheet list as it was before the deletion
    uint32_t sheetCount;
    uint32_t count;
};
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

// Defined names, external sheets and shared-formula anchors.
// Value of a first or last sheet that names a deleted sheet, and of both for the workbook itself.
inline Sheet* const kExternSheetDeleted = reinterpret_cast<Sheet*>(1);
inline Sheet* const kExternSheetWorkbook = reinterpret_cast<Sheet*>(2);
[[nodiscard]] QelError XlsDocGetExternSheetRange(const Document* document, uint32_t index, Sheet** first,
                                                 Sheet** last);
inline QelError DocumentResolveExternSheet(const Document* document, uint32_t index, Sheet** first, Sheet** last) {
    return XlsDocGetExternSheetRange(document, index, first, last);
}
[[nodiscard]] QelError XlsDocFindExternSheet(const Document* document, Sheet* first, Sheet* last, uint16_t* index);
// An external-sheet entry into another workbook as formulas show it: the book's number ([1] ...) and
// its first and last sheet names (engine-owned). generalErrUnknownError when the entry is not one or
// the file does not name those sheets.
[[nodiscard]] QelError XlsDocDescribeOtherBookSheet(const Document* document, uint32_t index, uint32_t* book,
                                                    const WCHAR** first, const WCHAR** last);
[[nodiscard]] QelError XlsDocAddExternSheet(Document* document, Sheet* first, Sheet* last);
DefinedName* DocumentGetName(const Document* document, uint32_t index);
DefinedName* DocumentFindName(const Document* document, const WCHAR* text, uint32_t* index);
// The shared formula a ptgExp at (row, column) stands for: the array formula whose first cell, or
// the shared formula whose anchor, is that cell; null when none.
SharedFormula* SheetFindSharedFormulaAt(Sheet* sheet, uint16_t row, uint8_t column);
inline SharedFormula* DocumentFindSharedFormula(Sheet* sheet, uint16_t row, uint8_t column) {
    return SheetFindSharedFormulaAt(sheet, row, column);
}
// The code 0-13 of a built-in name's text (compared case-sensitively) in out[0], 0 in out[1].
[[nodiscard]] QelError BiffBuiltinNameCode(const WCHAR* text, uint8_t out[2]);
uint32_t U16ArrayContains(const uint16_t* values, uint16_t value, uint32_t first, uint32_t last);

// Sheet geometry, panes, notes and selection checks.
[[nodiscard]] QelError SheetGetUsedRange(Sheet* sheet, PackedRange* out);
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
