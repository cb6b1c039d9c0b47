// The logical worksheet functions IF, AND, OR, NOT, TRUE, FALSE and NA, and the information
// functions ISNA, ISERROR, ISERR, ISTEXT, ISNUMBER, ISBLANK, ISNONTEXT, ISLOGICAL, N and
// ERROR.TYPE. Every failure becomes an error value in the result.
#pragma once

#include <cstdint>

struct CellValue;
struct EvalContext;

CellValue* BuiltinIf(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAnd(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinOr(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinNot(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinTrue(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinFalse(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinNa(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsNa(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsError(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsErr(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsText(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsNumber(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsBlank(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsNonText(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIsLogical(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinN(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinErrorType(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
