// Single-value arguments of the worksheet functions: implicit intersection of range arguments and
// the error-passing conversions the text, logical, date and financial families share.
#include "workbook/engine/formula/FunctionArgs.h"

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FormulaDocument.h"

QelError ScalarArgRead(ScalarArg* arg, const CellValue* source, const EvalContext* context,
                       CellValue* result) {
    CellValueInitEmpty(&arg->held);
    arg->value = &arg->held;
    arg->noCell = false;
    if (source->cls != kCellRange) {
        arg->value = source;
        return kQelOk;
    }
    if (!source->range || !context) {
        CellValueSetError(result, kErrorValue);
        return sheetErrValue;
    }
    CellHandle cell = nullptr;
    QelError e = BuiltinRangeImplicitIntersect(result, &cell, source->range, context);
    if (e != kQelOk) {
        CellHandleRelease(&cell);
        return e;
    }
    if (!cell) {
        arg->noCell = true;
        return kQelOk;
    }
    e = ValueCopy(&arg->held.value, &cell->value.value);
    CellHandleRelease(&cell);
    if (e != kQelOk) {
        CellValueInitEmpty(&arg->held);
        CellValueSetError(result, kErrorMemory);
    }
    return e;
}

void ScalarArgFree(ScalarArg* arg) {
    CellValueFree(&arg->held);
    arg->value = &arg->held;
}

QelError FunctionArgNumber(const CellValue* source, const EvalContext* context, CellValue* result,
                           double* out, uint32_t flags) {
    ScalarArg arg;
    QelError e = ScalarArgRead(&arg, source, context, result);
    if (e == kQelOk)
        e = CellValueCoerceToNumber(arg.value, result, out, context, flags | kConvPassError);
    ScalarArgFree(&arg);
    return e;
}

QelError FunctionArgInt(const CellValue* source, const EvalContext* context, CellValue* result, int32_t* out,
                        uint32_t flags) {
    ScalarArg arg;
    QelError e = ScalarArgRead(&arg, source, context, result);
    if (e == kQelOk)
        e = CellValueCoerceToInt(arg.value, result, out, context, flags | kConvPassError);
    ScalarArgFree(&arg);
    return e;
}

QelError FunctionArgText(const CellValue* source, const EvalContext* context, CellValue* result, WCHAR** out,
                         uint32_t flags) {
    *out = nullptr;
    ScalarArg arg;
    QelError e = ScalarArgRead(&arg, source, context, result);
    if (e == kQelOk)
        e = CellValueCoerceToText(arg.value, result, out, context, flags | kConvPassError);
    ScalarArgFree(&arg);
    if (e != kQelOk && *out) {
        EngineFree(*out);
        *out = nullptr;
    }
    return e;
}

int FunctionUses1904Dates(const EvalContext* context) {
    if (!context)
        return 0;
    void* document = context->document;
    if (!document && context->sheet)
        document = FormulaDocSheetDocument(context->sheet);
    return document ? FormulaDocUses1904Dates(document) : 0;
}
