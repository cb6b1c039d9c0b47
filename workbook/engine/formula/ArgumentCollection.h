// Argument collection: turning the arguments of the list-taking functions (ranges cell by cell,
// array constants element by element, single values) into a flat list of doubles, with flag
// words that say which kinds are skipped and how the rest convert.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/EvalContext.h"

// Skip bits; they combine with the conversion bits of ValueCoerceToNumber (kConv*), which ignores them.
constexpr uint32_t CollectSkipText = 0x0001;
constexpr uint32_t CollectSkipBoolean = 0x0008;
constexpr uint32_t CollectSkipError = 0x0040;
constexpr uint32_t CollectSkipEmpty = 0x0200;
constexpr uint32_t CollectSkipArrayCell = 0x0800; // without it a cell holding an array stands for its first element

// The flag words in use.
constexpr uint32_t kCollectNumbersList = 0x0309;   // ranges and arrays of SUM & co., NPV, IRR, database functions
constexpr uint32_t kCollectCount = 0x0249;         // COUNT
constexpr uint32_t kCollectDCount = 0x0248;        // DCOUNT: texts are collected
constexpr uint32_t kCollectCountA = 0x0282;        // COUNTA, DCOUNTA
constexpr uint32_t kCollectNumbersSingle = 0x0100; // single arguments of SUM & co.: errors passed on
constexpr uint32_t kCollectCountASingle = 0x0082;  // single arguments of COUNTA

// An empty number list (element size 8).
inline void NumberListInit(SmallVec* list, double** data) {
    *list = SmallVec{sizeof(double), 0, 0};
    *data = nullptr;
}
// Frees the list's block and empties it.
void NumberListFree(SmallVec* list, double** data);

// Appends the numbers of the range's cells: sheet by sheet, row by row, column by column. Codes:
// 0; sheetErrErrorOperand (an error passed on, in result); sheetErrValue (#VALUE! in result);
// sheetErrDeletedSheet (#REF! in result); a lookup or memory failure's own code with error 261 in
// result. The list keeps what was appended before a failure.
[[nodiscard]] QelError BuiltinCollectRange(CellValue* result, const RangeRef* range, double** data, SmallVec* list,
                                           const EvalContext* context, uint32_t flags);
// Appends the numbers of an array value's elements, row by row.
[[nodiscard]] QelError BuiltinCollectArray(const Value* array, CellValue* result, double** data, SmallVec* list,
                                           uint32_t flags);
// Sets the list up and appends the numbers of all arguments (the gathering of SUM, AVERAGE, MIN,
// MAX, PRODUCT, STDEV, STDEVP, VAR, VARP). sheetErrErrorOperand: a single argument was an error,
// held in result; generalErrUnknownError: any other failure (the caller shows #VALUE!).
[[nodiscard]] QelError BuiltinCollectNumbers(const EvalContext* context, const CellValue* args, int32_t count,
                                             SmallVec* list, double** data, CellValue* result);
