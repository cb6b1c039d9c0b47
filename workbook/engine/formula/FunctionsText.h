// The text worksheet functions: REPT, MID, LEN, VALUE, LOWER, UPPER, PROPER, LEFT, RIGHT, EXACT,
// TRIM, REPLACE, SUBSTITUTE, FIND, T, TEXT and CONCATENATE. Lengths and positions count UTF-16 code
// units from 1.
#pragma once

#include <cstdint>

// These functions share one signature: each reads its arguments from args, writes a value or an
// error into result and returns result. LEFT, RIGHT, SUBSTITUTE, FIND and CONCATENATE consult
// count; the others read fixed positions without looking at it, so the caller must supply that
// many arguments.
struct CellValue;
struct EvalContext;

CellValue* BuiltinRept(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinMid(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinLen(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
// Also clears the context's resultFormat when a context is given.
CellValue* BuiltinValue(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinLower(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinUpper(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinProper(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinLeft(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinRight(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinExact(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinTrim(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
// Arguments are the old text, start, length and replacement, in that order.
CellValue* BuiltinReplace(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
// An optional fourth argument selects a single occurrence to replace.
CellValue* BuiltinSubstitute(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinFind(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinT(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinTextFormat(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinConcatenate(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
