// The list-taking statistical worksheet functions (COUNT, COUNTA, SUM, PRODUCT, AVERAGE, MIN,
// MAX, STDEV, STDEVP, VAR, VARP) and the aggregators over a list of doubles that they share with
// the database functions.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct CellValue;
struct EvalContext;

// An aggregator reads count doubles from list: 0, sheetErrTooFewValues, or sheetErrValue for a
// negative count.
using NumberListAggregate = QelError (*)(const double* list, int32_t count, double* out);

// A compensated sum: the plain sum S plus the sum of the deviations from S / n, which carries the
// rounding error of the plain sum.
[[nodiscard]] QelError BuiltinSumOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinAverageOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinCountOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinDevSqOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinStdevOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinStdevpOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinVarOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinVarpOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinMaxOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinMinOfNumbers(const double* list, int32_t count, double* out);
[[nodiscard]] QelError BuiltinProductOfNumbers(const double* list, int32_t count, double* out);

// The worksheet functions (BuiltinFunction signature).
CellValue* BuiltinCount(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinCountA(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinSum(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAverage(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinMin(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinMax(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinProduct(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinStdev(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinStdevp(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinVar(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinVarp(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
