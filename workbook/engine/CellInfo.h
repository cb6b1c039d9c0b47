// What a cell lookup hands back (the pinned cell, its format, font and fill as asked), and the
// reading of cells through range references: a position inside a range and the implicit
// intersection of a range with the formula's row.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/Bitmap.h"
#include "workbook/engine/CellStore.h"
#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/EvalContext.h"

struct MemSheet;

enum : uint32_t {
    kCellInfoKeepHandle = 0x01,
    kCellInfoNumberFormat = 0x02,
    kCellInfoFont = 0x04,
    kCellInfoXf = 0x08,
    kCellInfoFill = 0x10,
    kCellInfoExists = 0x20,
};

struct CellInfo {
    uint32_t flags;
    CellHandle handle;
    const WCHAR* numberFormatCode; // borrowed
    uint16_t numberFormatIndex;
    const void* font; // borrowed
    CellColor fontColor;
    uint16_t xf;
    uint8_t horizontal;
    uint16_t displayFlags; // bit 0 locked, bit 3 typed with a leading apostrophe
    uint8_t filled;
    CellColor fillForeground;
    CellColor fillBackground;
};

// Clears flag bits 0-5 (others stay) and everything else.
void CellInfoInit(CellInfo* info);
void CellInfoRelease(CellInfo* info);

// The pinned cell at a position of an in-memory sheet; null (and 0) when there is none.
[[nodiscard]] QelError MemSheetGetCellRecord(MemSheet* sheet, uint32_t column, uint32_t row, CellHandle* out);
// The cell at (index across the columns of each sheet in turn, row index) inside the range.
[[nodiscard]] QelError RangeGetCell(CellHandle* out, const RangeRef* range, int32_t index, int32_t rowIndex,
                                    const EvalContext* context);
// The cell of a one-cell range, or of a one-column range in the formula's row; the value receives
// #REF! or #VALUE! on failure.
[[nodiscard]] QelError BuiltinRangeImplicitIntersect(CellValue* value, CellHandle* out, const RangeRef* range,
                                                     const EvalContext* context);
