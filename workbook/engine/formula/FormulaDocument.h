// The document services that the formula parser, printer and BIFF token reader and writer ask
// of the workbook that holds a formula: sheets by name and index, defined names, the
// external-sheet table and shared formulas. They go through one table of calls so that the
// formula code works on either back-end and on the small documents its tests build.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

struct DefinedName;
struct SharedFormula;

// Sheet values that stand for no real sheet: a deleted sheet, and the workbook itself (the
// external-sheet entry that external names use).
inline void* const kSheetDeleted = reinterpret_cast<void*>(1);
inline void* const kSheetWorkbookItself = reinterpret_cast<void*>(2);

// Any member may be null: the document then has nothing of that kind. Unless a table is
// installed, the calls go to the workbook's own document interface.
struct FormulaDocumentServices {
    void* (*getSheet)(void* document, int32_t index);
    // length -1: the whole name; case-blind as the back-end decides
    int32_t (*findSheetIndex)(void* document, const WCHAR* name, int32_t length);
    void* (*sheetGetDocument)(void* sheet);
    const WCHAR* (*sheetGetName)(void* sheet);
    int (*uses1904Dates)(void* document);
    DefinedName* (*findName)(void* document, const WCHAR* name, uint32_t* index);
    DefinedName* (*getName)(void* document, uint32_t index);
    QelError (*addExternSheet)(void* document, void* firstSheet, void* lastSheet);
    QelError (*findExternSheet)(void* document, void* firstSheet, void* lastSheet, uint16_t* index);
    QelError (*resolveExternSheet)(void* document, uint32_t index, void** firstSheet, void** lastSheet);
    // owner: the sheet that holds the shared and array formulas
    SharedFormula* (*findSharedFormula)(void* owner, uint16_t row, uint8_t column);
    // An entry into another workbook: its number as formulas show it and the sheet names.
    QelError (*describeOtherBookSheet)(void* document, uint32_t index, uint32_t* book, const WCHAR** firstName,
                                       const WCHAR** lastName);
};

// Installs the table (borrowed; null restores the document interface). Returns the previous table.
const FormulaDocumentServices* FormulaSetDocumentServices(const FormulaDocumentServices* services);

void* FormulaDocGetSheet(void* document, int32_t index);
int32_t FormulaDocFindSheetIndex(void* document, const WCHAR* name, int32_t length);
void* FormulaDocFindSheet(void* document, const WCHAR* name, int32_t length);
void* FormulaDocSheetDocument(void* sheet);
// Null for the special sheet values 1 and 2.
const WCHAR* FormulaDocSheetName(void* sheet);
int FormulaDocUses1904Dates(void* document);
DefinedName* FormulaDocFindName(void* document, const WCHAR* name, uint32_t* index);
DefinedName* FormulaDocGetName(void* document, uint32_t index);
[[nodiscard]] QelError FormulaDocAddExternSheet(void* document, void* firstSheet, void* lastSheet);
[[nodiscard]] QelError FormulaDocFindExternSheet(void* document, void* firstSheet, void* lastSheet,
                                                 uint16_t* index);
[[nodiscard]] QelError FormulaDocResolveExternSheet(void* document, uint32_t index, void** firstSheet,
                                                    void** lastSheet);
SharedFormula* FormulaDocFindSharedFormula(void* owner, uint16_t row, uint8_t column);
[[nodiscard]] QelError FormulaDocDescribeOtherBookSheet(void* document, uint32_t index, uint32_t* book,
                                                        const WCHAR** firstName, const WCHAR** lastName);
