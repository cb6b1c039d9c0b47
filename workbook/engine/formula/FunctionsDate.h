// The date and time worksheet functions DATE, TIME, NOW, TODAY, DAY, MONTH, YEAR, WEEKDAY, HOUR,
// MINUTE and SECOND, in the date system (1900 or 1904) of the document that holds the formula.
#pragma once

#include <cstdint>

struct CellValue;
struct EvalContext;

CellValue* BuiltinDate(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinTime(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinNow(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinToday(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDay(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinMonth(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinYear(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinWeekday(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinHour(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinMinute(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinSecond(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
