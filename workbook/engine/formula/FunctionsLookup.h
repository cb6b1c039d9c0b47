// The lookup and reference worksheet functions MATCH, VLOOKUP, HLOOKUP, INDEX, CHOOSE, ROW, ROWS
// and COLUMNS, with the collection of a range's values, the value comparison and the linear
// search that the lookups share.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/formula/CellRef.h"

struct EvalContext;

// The most values one collection holds: the cells of one whole sheet. Larger areas (whole
// sheets over several sheets) are refused as out of memory rather than attempted.
constexpr int64_t kLookupMaxValues = int64_t(65536) * 256;

// Copies the values of the range's cells (sheet by sheet, row by row, column by column; an empty
// value for a missing cell) into a block sized for the area once it is cut at the sheet's used
// range. 0; sheetErrDeletedSheet (#REF! in error); sheetErrValue (a cell could not be read,
// #VALUE!); generalErrMemoryError (error 261). On failure nothing stays collected.
[[nodiscard]] QelError LookupCollectRange(CellValue* error, const RangeRef* range, Value** values,
                                          SmallVec* vec, const EvalContext* context);
// Frees every collected value and the block, and empties the vector.
void LookupValuesFree(Value** values, SmallVec* vec);

// The lookup value v against a table value t: 0 equal, 1 v is smaller, 2 v is greater, 3 not
// comparable. Numbers sort before texts (compared ignoring case), texts before booleans.
int LookupCompareValues(const Value* table, const Value* lookup);
// The 0-based index of the entry found among count entries taken every step values, or -1.
// matchType 0: the first equal entry; above 0: entries meant to ascend, searched by halving (an
// equal entry the halving meets, else the last smaller one it met, so an unsorted range gives what
// the other spreadsheet programs give); below 0: entries meant to descend, walked in order up to
// the first smaller one (an equal entry met first, else the last greater one).
int32_t LookupSearch(const Value* values, const Value* lookup, int32_t count, int32_t matchType,
                     int32_t step);

CellValue* BuiltinMatch(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinVLookup(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinHLookup(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIndex(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIndexArray(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIndexReference(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinChoose(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinRow(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinColumn(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinRows(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinColumns(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
