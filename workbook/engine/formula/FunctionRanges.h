// The sheets and cells a range argument covers, for the worksheet functions that walk ranges
// themselves (lookups, database functions, SUMIF, COUNTIF, COUNTBLANK): the span of sheets from
// the first corner's to the last corner's (or the formula's own sheet) and one pinned cell at a
// time.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellStore.h"
#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/CellRef.h"

struct Document;
struct EvalContext;
struct Sheet;

struct RangeSheets {
    Document* document; // null when the range names no sheet
    Sheet* only;        // the formula's own sheet when the range names none
    int32_t first;      // sheet indexes, first <= last
    int32_t last;
};

// True when a corner names a deleted sheet (or the workbook itself, which holds no cells).
bool RangeOnDeletedSheet(const RangeRef* range);
// The sheets of the range; sheetErrDeletedSheet for a deleted or unknown sheet.
[[nodiscard]] QelError RangeSheetsGet(const RangeRef* range, const EvalContext* context, RangeSheets* out);
inline int32_t RangeSheetsCount(const RangeSheets* s) {
    return s->last - s->first + 1;
}
// The sheet at offset i (0 for the first) of the span; null when there is none.
Sheet* RangeSheetsAt(const RangeSheets* s, int32_t i);
// The pinned cell at (row, column) of a sheet, null when there is none or the position lies off
// the sheet (rows 0-65535, columns 0-255). *handle is released first.
[[nodiscard]] QelError RangeCellAt(Sheet* sheet, int64_t row, int64_t column, CellHandle* handle);
// The last row and column of the sheet that can hold a cell (the used range's end), capped at
// the given ones; unchanged when the sheet cannot tell. Walks that pass over missing cells stop
// there, so that whole-column ranges stay cheap.
void RangeCutAtUsed(Sheet* sheet, int64_t* lastRow, int64_t* lastColumn);
// The value a cell shows to a function: a constant, a formula's cached result, an array's first
// element; an empty value for a missing cell or one that holds no value.
const Value* RangeCellValue(const Cell* cell);
// An array's first element (the value itself when it is no array or has no elements).
const Value* ValueFirstOfArray(const Value* v);
