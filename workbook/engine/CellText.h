// The texts the spreadsheet shows for a cell: the display text fitted to its column, the edit
// text of the formula bar (re-read by undo records, paste and the .xlsx writer, so numbers
// print in full), and the texts of cell positions and ranges; also the sheet-name check.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/CellRange.h"
#include "wince/WinTypes.h"

struct CellValue;
struct CellFont;
struct EngineLocale;

struct CellDisplayRequest {
    const CellValue* value;
    const WCHAR* formatCode; // may be null
    uint32_t flags;          // bit 0: 1904 date system
    int32_t width;           // column width in font-height units; 0 = do not fit
    const CellFont* font;    // may be null
    const EngineLocale* locale;
    WCHAR* text; // out: new pool string, the caller frees it
    uint32_t outFlags; // out: bit 0 = coloured text
    uint8_t color[4];  // out: 255, red, green, blue
};

enum : uint32_t { kEditDate1904 = 0x01, kEditQuoteText = 0x02 };

struct CellEditRequest {
    void* sheet; // for formula text
    int32_t column;
    int32_t row;
    const CellValue* value;
    const WCHAR* formatCode; // may be null
    const EngineLocale* locale;
    uint32_t flags;
    WCHAR* text; // out: new pool string, null for an empty value
};

[[nodiscard]] QelError CellFormatForDisplay(CellDisplayRequest* request);
// generalErrUnknownError for a range reference, which has no edit text.
[[nodiscard]] QelError CellValueGetEditText(CellEditRequest* request);
[[nodiscard]] QelError CellValueFormatForEdit(CellEditRequest* request);

// The shortest text that reads back as exactly x ("." decimal point): at most 25 characters
// and the terminator into out. Returns the length.
uint32_t NumberToRoundTripText(double x, char out[32]);

// "A1" forms; out needs room for 16 characters. Return the length written (terminated).
uint32_t CellAddressToText(WCHAR* out, uint16_t row, uint8_t column);
uint32_t RangeToText(WCHAR* out, const PackedRange* range);
bool RangeSpansAllRows(const CellRange* range);
bool RangeSpansAllColumns(const CellRange* range);
// length -1 measures the name; *usedLength gets the length checked.
[[nodiscard]] QelError SheetNameValidate(const WCHAR* name, int32_t length, uint32_t* usedLength);
