// The document layer's answers to the handle operations of workbook/engine/DocumentCalls.h, one for each
// entry of its table, defined across this folder's sources. Each reads the handle's back-end word and
// forwards to the in-memory workbook or to the .xls back-end.
#pragma once

#include "workbook/engine/DocumentCalls.h"

// These signatures have to match the function pointers in DocumentCalls, since kForwarding stores
// their addresses; a change to one needs the same change there.
const EngineHost* ForwardDocumentGetHost(const Document* document);
uint32_t ForwardDocumentGetSheetCount(const Document* document);
// An .xls document gives null for an index at or past the sheet count, so a loop can run until
// null.
Sheet* ForwardDocumentGetSheet(const Document* document, uint32_t index);
Sheet* ForwardDocumentFindSheet(const Document* document, const WCHAR* name, int32_t length);
// A negative length means a NUL-terminated name. The result is -1 when no sheet matches, so test
// it before converting it to the unsigned index of ForwardDocumentGetSheet.
int32_t ForwardDocumentFindSheetIndex(const Document* document, const WCHAR* name, int32_t length);
// The result can be null, as DocumentGetXfDisplayInfo shows by trying format 0 next.
const WCHAR* ForwardDocumentGetNumberFormatCode(const Document* document, uint32_t id,
                                                const EngineLocale* locale);
Document* ForwardSheetGetDocument(const Sheet* sheet);
int32_t ForwardSheetGetIndex(const Sheet* sheet);
const WCHAR* ForwardSheetGetName(const Sheet* sheet);
// The outputs run column before row, first corner before last; all four are 32-bit pointers, so a
// swapped pair compiles unnoticed.
[[nodiscard]] QelError ForwardSheetGetSelection(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                                                uint32_t* lastColumn, uint32_t* lastRow);
[[nodiscard]] QelError ForwardSheetGetSelectedRange(const Sheet* sheet, uint32_t* firstColumn,
                                                    uint32_t* firstRow, uint32_t* lastColumn,
                                                    uint32_t* lastRow);
// For an in-memory sheet, columns above 255 or rows above 65535 are refused with
// generalErrUnknownError and the selection stays as it was.
[[nodiscard]] QelError ForwardSheetSetSelection(Sheet* sheet, uint32_t firstColumn, uint32_t firstRow,
                                                uint32_t lastColumn, uint32_t lastRow);
uint32_t ForwardDocumentUses1904Dates(const Document* document);
// The cells come back as a pointer with a separate count, so the count has to be read along with
// it.
const CircularCell* ForwardDocumentGetUnevaluableCells(const Document* document, uint32_t* count);
[[nodiscard]] QelError ForwardDocumentAddUnevaluableCell(Document* document, const CircularCell* cell);
const CircularCell* ForwardDocumentGetCircularCells(const Document* document, uint32_t* count);
CalcChain* ForwardDocumentGetFormulaChain(Document* document);
[[nodiscard]] QelError ForwardDocumentGetThemeColor(const Document* document, const char* name,
                                                    CellColor* out);
[[nodiscard]] QelError ForwardDocumentGetPaletteColor(const Document* document, uint32_t index,
                                                      CellColor* out);
// SheetEditChart relies on this answer to find the chart of an .xls document, and a null sheet
// there ends the edit with an error.
Sheet* ForwardDocumentGetActiveSheet(const Document* document);
// Nothing is returned, so a caller that must know whether the change took effect has to ask
// ForwardDocumentGetActiveSheet.
void ForwardDocumentSetActiveSheet(Document* document, Sheet* sheet);
[[nodiscard]] QelError ForwardDocumentMakeUniqueSheetName(const Document* document, const WCHAR* base,
                                                          WCHAR** out);
CellIndex* ForwardSheetGetCellStore(Sheet* sheet);
uint32_t ForwardSheetGetChainId(const Sheet* sheet);
uint32_t ForwardSheetIsOperationAllowed(const Sheet* sheet, uint32_t operation);
[[nodiscard]] QelError ForwardSheetLookupCell(Sheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                                              const EngineLocale* locale);
[[nodiscard]] QelError ForwardSheetGetCellRecord(Sheet* sheet, uint32_t column, uint32_t row,
                                                 CellHandle* handle);
[[nodiscard]] QelError ForwardSheetSetCell(Sheet* sheet, uint32_t column, uint32_t row, CellEdit* edit,
                                           const EngineLocale* locale);
[[nodiscard]] QelError ForwardXlsDocGetExternSheetRange(const Document* document, uint32_t index,
                                                        Sheet** first, Sheet** last);
[[nodiscard]] QelError ForwardXlsDocFindExternSheet(const Document* document, Sheet* first, Sheet* last,
                                                    uint16_t* index);
[[nodiscard]] QelError ForwardXlsDocDescribeOtherBookSheet(const Document* document, uint32_t index,
                                                           uint32_t* book, const WCHAR** first,
                                                           const WCHAR** last);
// Reports only a status; the index of an entry comes from ForwardXlsDocFindExternSheet.
[[nodiscard]] QelError ForwardXlsDocAddExternSheet(Document* document, Sheet* first, Sheet* last);
DefinedName* ForwardDocumentGetName(const Document* document, uint32_t index);
DefinedName* ForwardDocumentFindName(const Document* document, const WCHAR* text, uint32_t* index);
// Here the row comes before the column, unlike in the cell operations above. The types limit them
// to 65535 and 255, so check larger 32-bit coordinates before passing them, or they wrap to
// another cell.
SharedFormula* ForwardSheetFindSharedFormulaAt(Sheet* sheet, uint16_t row, uint8_t column);
// SheetGetUsedRowCount and SheetGetUsedColumnCount give the same kind of extent as counts; a range
// holds last indexes, one less.
[[nodiscard]] QelError ForwardSheetGetUsedRange(Sheet* sheet, PackedRange* out);
