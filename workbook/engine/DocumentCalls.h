// The document and sheet operations that the engine and the file formats ask of a handle of either
// back-end. They are answered by a table of functions that the document layer (workbook/document, above
// both back-ends) installs, so that the engine calls up into no folder above it; the rest of the
// document interface is workbook/document/Document.h and DocumentServices.h.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/Bitmap.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/DocumentHandle.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/Workbook.h"
#include "wince/WinTypes.h"

struct CellIndex;
struct DefinedName;
struct EngineHost;
struct EngineLocale;
struct SharedFormula;

typedef CellSetRequest CellEdit;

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
    uint32_t start;    // kinds 1-4
    Sheet** sheetList; // kind 0: the sheet list as it was before the deletion
    uint32_t sheetCount;
    uint32_t count;
};

// Value of a first or last sheet that names a deleted sheet, and of both for the workbook itself.
inline Sheet* const kExternSheetDeleted = reinterpret_cast<Sheet*>(1);
inline Sheet* const kExternSheetWorkbook = reinterpret_cast<Sheet*>(2);

// Each operation below goes through the installed table. Until a table is installed they give the
// empty answer (null, 0, -1) or generalErrNotImplemented: no handle exists before the document layer
// has made one, and it installs its table as it does.

// The host copy of the document (inside the workbook for the in-memory back-end).
const EngineHost* DocumentGetHost(const Document* document);
uint32_t DocumentGetSheetCount(const Document* document);
Sheet* DocumentGetSheet(const Document* document, uint32_t index);
// In memory: case-sensitive; length -1 means the whole name.
Sheet* DocumentFindSheet(const Document* document, const WCHAR* name, int32_t length);
int32_t DocumentFindSheetIndex(const Document* document, const WCHAR* name, int32_t length);
// Borrowed from the workbook or the built-in table; null when the id is unknown.
const WCHAR* DocumentGetNumberFormatCode(const Document* document, uint32_t id, const EngineLocale* locale);
// Sheet identity.
Document* SheetGetDocument(const Sheet* sheet);
int32_t SheetGetIndex(const Sheet* sheet);
const WCHAR* SheetGetName(const Sheet* sheet);
// The active cell and the far corner of the selection; each out-argument may be null.
[[nodiscard]] QelError SheetGetSelection(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                         uint32_t* lastColumn, uint32_t* lastRow);
[[nodiscard]] QelError SheetGetSelectedRange(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                             uint32_t* lastColumn, uint32_t* lastRow);
[[nodiscard]] QelError SheetSetSelection(Sheet* sheet, uint32_t firstColumn, uint32_t firstRow,
                                         uint32_t lastColumn, uint32_t lastRow);
// Document settings.
uint32_t DocumentUses1904Dates(const Document* document);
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
[[nodiscard]] QelError SheetSetCell(Sheet* sheet, uint32_t column, uint32_t row, CellEdit* edit,
                                    const EngineLocale* locale);
// Defined names, external sheets and shared-formula anchors.
[[nodiscard]] QelError XlsDocGetExternSheetRange(const Document* document, uint32_t index, Sheet** first,
                                                 Sheet** last);
[[nodiscard]] QelError XlsDocFindExternSheet(const Document* document, Sheet* first, Sheet* last,
                                             uint16_t* index);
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
// Sheet geometry.
[[nodiscard]] QelError SheetGetUsedRange(Sheet* sheet, PackedRange* out);
inline QelError DocumentResolveExternSheet(const Document* document, uint32_t index, Sheet** first,
                                           Sheet** last) {
    return XlsDocGetExternSheetRange(document, index, first, last);
}
inline SharedFormula* DocumentFindSharedFormula(Sheet* sheet, uint16_t row, uint8_t column) {
    return SheetFindSharedFormulaAt(sheet, row, column);
}

// The table: one entry per operation above, each with its operation's name and arguments.
struct DocumentCalls {
    const EngineHost* (*DocumentGetHost)(const Document* document);
    uint32_t (*DocumentGetSheetCount)(const Document* document);
    Sheet* (*DocumentGetSheet)(const Document* document, uint32_t index);
    Sheet* (*DocumentFindSheet)(const Document* document, const WCHAR* name, int32_t length);
    int32_t (*DocumentFindSheetIndex)(const Document* document, const WCHAR* name, int32_t length);
    const WCHAR* (*DocumentGetNumberFormatCode)(const Document* document, uint32_t id,
                                                const EngineLocale* locale);
    Document* (*SheetGetDocument)(const Sheet* sheet);
    int32_t (*SheetGetIndex)(const Sheet* sheet);
    const WCHAR* (*SheetGetName)(const Sheet* sheet);
    QelError (*SheetGetSelection)(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                  uint32_t* lastColumn, uint32_t* lastRow);
    QelError (*SheetGetSelectedRange)(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                      uint32_t* lastColumn, uint32_t* lastRow);
    QelError (*SheetSetSelection)(Sheet* sheet, uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn,
                                  uint32_t lastRow);
    uint32_t (*DocumentUses1904Dates)(const Document* document);
    const CircularCell* (*DocumentGetUnevaluableCells)(const Document* document, uint32_t* count);
    QelError (*DocumentAddUnevaluableCell)(Document* document, const CircularCell* cell);
    const CircularCell* (*DocumentGetCircularCells)(const Document* document, uint32_t* count);
    CalcChain* (*DocumentGetFormulaChain)(Document* document);
    QelError (*DocumentGetThemeColor)(const Document* document, const char* name, CellColor* out);
    QelError (*DocumentGetPaletteColor)(const Document* document, uint32_t index, CellColor* out);
    Sheet* (*DocumentGetActiveSheet)(const Document* document);
    void (*DocumentSetActiveSheet)(Document* document, Sheet* sheet);
    QelError (*DocumentMakeUniqueSheetName)(const Document* document, const WCHAR* base, WCHAR** out);
    CellIndex* (*SheetGetCellStore)(Sheet* sheet);
    uint32_t (*SheetGetChainId)(const Sheet* sheet);
    uint32_t (*SheetIsOperationAllowed)(const Sheet* sheet, uint32_t operation);
    QelError (*SheetLookupCell)(Sheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                                const EngineLocale* locale);
    QelError (*SheetGetCellRecord)(Sheet* sheet, uint32_t column, uint32_t row, CellHandle* handle);
    QelError (*SheetSetCell)(Sheet* sheet, uint32_t column, uint32_t row, CellEdit* edit,
                             const EngineLocale* locale);
    QelError (*XlsDocGetExternSheetRange)(const Document* document, uint32_t index, Sheet** first,
                                          Sheet** last);
    QelError (*XlsDocFindExternSheet)(const Document* document, Sheet* first, Sheet* last, uint16_t* index);
    QelError (*XlsDocDescribeOtherBookSheet)(const Document* document, uint32_t index, uint32_t* book,
                                             const WCHAR** first, const WCHAR** last);
    QelError (*XlsDocAddExternSheet)(Document* document, Sheet* first, Sheet* last);
    DefinedName* (*DocumentGetName)(const Document* document, uint32_t index);
    DefinedName* (*DocumentFindName)(const Document* document, const WCHAR* text, uint32_t* index);
    SharedFormula* (*SheetFindSharedFormulaAt)(Sheet* sheet, uint16_t row, uint8_t column);
    QelError (*SheetGetUsedRange)(Sheet* sheet, PackedRange* out);
};

// Borrows the table (a static of the installer) for the program's life; installing the same table
// again does nothing.
void DocumentInstallCalls(const DocumentCalls* calls);
// The table in use; every entry null until one is installed.
const DocumentCalls& DocumentCallsInUse();
