// Cell entry parsing: what a typed text means (a formula, a number, a percentage, a date or
// time, a currency amount, a grouped number, a boolean, an error value or text) and the
// number format that comes with it; and re-reading a text under a cell's existing format.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/WBuf.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "wince/WinTypes.h"

struct EngineLocale;

enum : uint32_t { kCellInputApostrophe = 0x01 };

// Caller-owned; CellParseInput zeroes it.
struct CellInputResult {
    FormulaParseError error; // kind 0 unless the entry was a formula that did not parse
    CellValue value;
    WCHAR* formatCode; // in the scratch format buffer, or a pool copy the caller frees; may be null
    uint32_t flags;
};

// Optional, caller-owned: lets a reader parse many cells without allocating per cell.
struct CellInputScratch {
    uint8_t noFormulas; // a leading "=" is not read as a formula
    WBuf text;
    WBuf format;
};

// 0, generalErrMemoryError, or the error code of the formula parser. A formula that does not
// parse is not a failure: the result carries the error and no value.
[[nodiscard]] QelError CellParseInput(void* sheet, int32_t column, int32_t row, const WCHAR* currentFormat,
                                      const WCHAR* text, uint32_t length, const EngineLocale* locale,
                                      CellInputResult* result, CellInputScratch* scratch);
// 1 when the text is a boolean, an error name, an integer or a finite decimal number (ASCII
// digits only), else 0.
int CellParseValue(const WCHAR* text, const EngineLocale* locale, CellValue* out);
// *failed is cleared when the text (up to stop, 0 for none) is a number with group separators.
[[nodiscard]] QelError CellParseGroupedNumber(const WCHAR* text, WCHAR stop, double* out,
                                              const EngineLocale* locale, int* failed);
// *notDate is cleared when the text was a date or a time; *format gets a static code.
[[nodiscard]] QelError CellParseDateTime(void* sheet, const EngineLocale* locale, CellInputScratch* scratch,
                                         const WCHAR* text, CellValue* out, const WCHAR** format, int* notDate);
[[nodiscard]] QelError CellParseTextForFormat(void* sheet, const EngineLocale* locale, const WCHAR* text,
                                              const WCHAR* formatCode, CellValue* out);
// The code in the scratch format buffer, or a new pool copy; null when out of memory.
WCHAR* CellInputSetFormat(CellInputScratch* scratch, const WCHAR* code);
// Frees what CellParseInput put into the result (the value, and the format when it is a copy).
void CellInputResultFree(CellInputResult* result, const CellInputScratch* scratch);
