// The cell operations of an in-memory sheet: looking a cell up with its format, storing and
// clearing values, giving cells formats, and the protection question. The document interface
// reaches them for the in-memory back-end.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellStore.h"
#include "workbook/engine/CellValue.h"

struct EngineLocale;
struct MemSheet;
struct Workbook;
struct XfRecord;

// What a store into a cell asks for.
struct CellSetRequest {
    uint32_t flags;       // bit 0 a value is given, bit 1 it was typed with a leading apostrophe
    uint8_t options;      // bit 0 move the formula's relative references by the offsets below
    uint32_t formatFlags; // bit 0 the XF index below, bit 1 the number format below
    CellValue* value;     // taken over by the cell on success
    int32_t columnOffset;
    int32_t rowOffset;
    uint16_t xf;
    const WCHAR* numberFormatCode; // borrowed; null: the index below
    uint16_t numberFormatIndex;
};

enum : uint32_t {
    kCellSetValue = 0x01,
    kCellSetForcedText = 0x02,
    kCellSetFormatXf = 0x01,
    kCellSetFormatNumber = 0x02,
};

// A change of a cell's format; each part applies only when given.
struct CellFormatChange {
    const WCHAR* numberFormatCode;
    const EngineLocale* locale;
    const WCHAR* fontName;
    uint16_t fontHeight; // twips; 0 unchanged
    uint16_t weight;     // 400 normal, 700 bold, others unchanged
    uint8_t colorGiven;
    uint16_t colorIndex;
    uint8_t fontFlags; // bit 0 italic on, bit 1 italic off, bit 2 underline given
    uint8_t underline; // 0 none, 1 or 33 single, 2 or 34 double
    uint8_t alignmentGiven;
    uint8_t horizontal;
    uint8_t fillGiven;
    uint8_t fillIndex;
    uint8_t protection; // bit 0 lock, bit 1 unlock
};

// A cell named by its sheet's position in the workbook.
struct CellName {
    uint32_t sheetIndex;
    uint16_t row;
    uint8_t column;
};

// The cell's XF record, or its column's when there is no cell, completed from its style.
[[nodiscard]] QelError MemSheetGetCellXf(MemSheet* sheet, uint32_t column, uint32_t row, XfRecord* out);
// Stores value (taken over; null: empty) in the cell, creating it when needed; *position and
// *handle (each optional) receive its index position and a pinned handle. A low-level store: the
// calculation chain is not told (loaders and structural edits rebuild it afterwards).
[[nodiscard]] QelError MemSheetSetCellValue(MemSheet* sheet, uint32_t column, uint32_t row, CellValue* value,
                                            uint32_t* position, CellHandle* handle);
// Sets the cell's XF, creating an empty cell when needed (without telling the chain, like the above).
[[nodiscard]] QelError MemSheetSetCellXf(MemSheet* sheet, uint32_t column, uint32_t row, uint32_t xf);
// Finds or appends the XF record and gives the cell its index; a cell it creates joins the chain.
[[nodiscard]] QelError MemSheetSetCellXfRecord(MemSheet* sheet, uint32_t column, uint32_t row, const XfRecord* xf);
[[nodiscard]] QelError MemSheetLookupCell(MemSheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                                          const EngineLocale* locale);
[[nodiscard]] QelError MemSheetSetCell(MemSheet* sheet, uint32_t column, uint32_t row, CellSetRequest* request,
                                       const EngineLocale* locale);
[[nodiscard]] QelError MemSheetClearCell(MemSheet* sheet, uint32_t column, uint32_t row,
                                         const EngineLocale* locale, uint32_t clearFormat, uint32_t recalculate);
// *out is 1 when the sheet is protected and the cell's XF is locked.
[[nodiscard]] QelError MemSheetIsCellLocked(MemSheet* sheet, uint32_t column, uint32_t row, uint32_t* out);
// Gives every member of the cell's shared formula its own copy of the formula.
[[nodiscard]] QelError MemSheetUnshareFormula(MemSheet* sheet, uint32_t column, uint32_t row);
// The 1-based index, in the sheet's first formula table, of the shared formula the cell uses; 0 when none.
[[nodiscard]] QelError MemSheetGetSharedFormulaIndex(MemSheet* sheet, uint32_t column, uint32_t row, uint32_t* out);
// Fits the row's height to the tallest font of its cells (plus 49 twips); *changed tells whether
// the height changed. A row that keeps the default-height mark is left alone.
[[nodiscard]] QelError MemSheetAutoFitRow(MemSheet* sheet, uint32_t row, uint32_t* changed);
[[nodiscard]] QelError WorkbookApplyCellFormat(Workbook* book, const CellName* cell, const CellFormatChange* change);
