// The math and trigonometry worksheet functions: one or two numeric arguments giving one number.
// Arguments convert left to right (a range is reduced to the cell in the formula's row) and the
// first failure or error argument is the result.
#pragma once

#include <cstdint>

struct CellValue;
struct EvalContext;

CellValue* BuiltinSin(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinCos(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinTan(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAtan(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAsin(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAcos(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAtan2(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinPi(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinSqrt(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinExp(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinLn(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinLog10(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinLog(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinAbs(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinInt(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinMod(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinPower(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinRadians(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDegrees(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinFact(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinRound(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinTrunc(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinEven(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinOdd(CellValue* result, EvalContext* context, CellValue* args, int32_t count);

// The remainder with the sign of the divisor (y must not be 0).
double MathModulo(double x, double y);
