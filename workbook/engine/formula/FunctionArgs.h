// Reading a worksheet function's argument as one value: a range reference is reduced to the cell
// in the formula's row (implicit intersection), anything else is used as it stands. The
// conversions below pass errors on, so a failing argument leaves its error in the result.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellValue.h"
#include "wince/WinTypes.h"

struct EvalContext;

struct ScalarArg {
    const CellValue* value; // the argument itself, or &held
    CellValue held;         // owned: the value copied out of the intersected cell
    bool noCell;            // a range whose cell in the formula's row does not exist
};

// Reads source as one value. On failure the result holds the error value (#VALUE! for a range
// that does not cross the formula's row in one column, #REF! for a deleted sheet, 261 when a
// cell could not be read or copied) and the code is returned; arg is then empty.
[[nodiscard]] QelError ScalarArgRead(ScalarArg* arg, const CellValue* source, const EvalContext* context,
                                     CellValue* result);
void ScalarArgFree(ScalarArg* arg);

// The argument converted with errors passed on (flag 0x100 added to flags); a failure leaves
// the error value in result and returns its code.
[[nodiscard]] QelError FunctionArgNumber(const CellValue* source, const EvalContext* context,
                                         CellValue* result, double* out, uint32_t flags = 0);
[[nodiscard]] QelError FunctionArgInt(const CellValue* source, const EvalContext* context, CellValue* result,
                                      int32_t* out, uint32_t flags = 0);
// *out is a new pool text that the caller frees (null on failure).
[[nodiscard]] QelError FunctionArgText(const CellValue* source, const EvalContext* context, CellValue* result,
                                       WCHAR** out, uint32_t flags = 0);

// The document's date system for the formula being evaluated: nonzero for 1904.
int FunctionUses1904Dates(const EvalContext* context);
