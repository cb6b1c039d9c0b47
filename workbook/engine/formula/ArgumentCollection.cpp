// Argument collection: the walkers over ranges (cell by cell, one pinned at a time) and array
// constants, and the argument walk of the list-taking statistical functions.
#include "workbook/engine/formula/ArgumentCollection.h"

#include "workbook/engine/Cell.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FunctionRanges.h"

namespace {

// True when the value's kind is skipped under the flags.
bool Skipped(const Value* v, uint32_t flags) {
    // Numbers and arrays fall to the default and are never skipped. kCollectNumbersList skips
    // empty, text and boolean values but not errors, which go on to the conversion.
    switch (v->type) {
    case kValueEmpty: return flags & CollectSkipEmpty;
    case kValueText: return flags & CollectSkipText;
    case kValueError: return flags & CollectSkipError;
    case kValueBool: return flags & CollectSkipBoolean;
    default: return false;
    }
}

// On failure the old content of result is freed before the memory error is written over it.
QelError Append(double d, double** data, SmallVec* list, CellValue* result) {
    QelError e = SmallVecPush(list, reinterpret_cast<void**>(data), &d);
    if (e != kQelOk) {
        CellValueFree(result);
        CellValueSetError(result, kErrorMemory);
    }
    return e;
}

// Converts one value that is not skipped and appends it.
QelError Gather(const Value* v, CellValue* result, double** data, SmallVec* list, uint32_t flags) {
    // A failed conversion appends nothing, and its code goes up unchanged.
    double d = 0;
    QelError e = ValueCoerceToNumber(v, result, &d, flags);
    if (e != kQelOk) return e;
    return Append(d, data, list, result);
}

// The order of the tests matters: a missing cell and an uncomputed formula are settled before a
// result is asked for, and an array is replaced by its first element before the skip test.
QelError CollectCell(const Cell* cell, CellValue* result, double** data, SmallVec* list, uint32_t flags) {
    if (!cell) return (flags & CollectSkipEmpty) ? kQelOk : Append(0, data, list, result);
    // A formula cell not computed yet counts as 0 whatever the flags.
    if (cell->value.cls == kCellFormula && cell->value.value.type == kValueEmpty) return Append(0, data, list, result);
    const Value* v = nullptr;
    if (CellValueGetResult(&cell->value, &v) != kQelOk) return kQelOk; // a range-reference cell holds no value
    if (v->type == kValueArray) {
        if (flags & CollectSkipArrayCell) return kQelOk;
        // The element then goes through the same skip test, so a cell whose array starts with a
        // text is left out when texts are skipped. An array without elements goes on as it is.
        if (v->array.rows && v->array.columns && v->array.elements) v = &v->array.elements[0];
    }
    if (Skipped(v, flags)) return kQelOk;
    return Gather(v, result, data, list, flags);
}

} // namespace

// The list is usable again afterwards, and a second call finds a null block and frees nothing.
void NumberListFree(SmallVec* list, double** data) {
    if (*data) EngineFree(*data);
    NumberListInit(list, data);
}

QelError BuiltinCollectRange(CellValue* result, const RangeRef* range, double** data, SmallVec* list,
                             const EvalContext* context, uint32_t flags) {
    // The sheets are resolved first, so a reference that has none fails before a cell is read.
    RangeSheets sheets;
    if (RangeSheetsGet(range, context, &sheets) != kQelOk) {
        CellValueReplaceWithError(result, kErrorRef);
        return sheetErrDeletedSheet;
    }
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    // The base column comes before the base row here, the reverse of CellRefResolve.
    AreaRefGetBounds(range, context->column, context->row, &firstRow, &lastRow, &firstColumn, &lastColumn);
    for (int32_t s = 0; s < RangeSheetsCount(&sheets); ++s) {
        Sheet* sheet = RangeSheetsAt(&sheets, s);
        // The ends are set anew for each sheet, because the cut depends on that sheet's used range
        // and must not shorten the next one.
        int64_t rowEnd = lastRow, columnEnd = lastColumn;
        // Missing cells add nothing when empty values are skipped: whole columns stop at the used range.
        if (flags & CollectSkipEmpty) RangeCutAtUsed(sheet, &rowEnd, &columnEnd);
        // If the cut leaves an end before the first row or column, the loop does not run and the
        // sheet adds nothing.
        for (int64_t r = firstRow; r <= rowEnd; ++r)
            for (int64_t c = firstColumn; c <= columnEnd; ++c) {
                CellHandle h = nullptr;
                QelError e = RangeCellAt(sheet, r, c, &h);
                if (e == kQelOk) e = CollectCell(h, result, data, list, flags);
                else CellValueReplaceWithError(result, kErrorMemory);
                // The handle is released before e is tested, so the early return does not leave a
                // cell pinned.
                CellHandleRelease(&h);
                if (e != kQelOk) return e;
            }
    }
    return kQelOk;
}

QelError BuiltinCollectArray(const Value* array, CellValue* result, double** data, SmallVec* list, uint32_t flags) {
    // A value that is not an array is treated as a single element under the same flags.
    if (array->type != kValueArray) return Skipped(array, flags) ? kQelOk : Gather(array, result, data, list, flags);
    if (!array->array.elements) return kQelOk;
    // The rows are widened before multiplying, so the product is formed in size_t.
    const size_t n = size_t(array->array.rows) * array->array.columns;
    for (size_t i = 0; i < n; ++i) {
        const Value* v = &array->array.elements[i];
        if (Skipped(v, flags)) continue;
        QelError e = Gather(v, result, data, list, flags);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

// Ranges and array constants use kCollectNumbersList, single values kCollectNumbersSingle. An
// error value inside a range or array ends as generalErrUnknownError, while a single one keeps
// sheetErrErrorOperand.
QelError BuiltinCollectNumbers(const EvalContext* context, const CellValue* args, int32_t count, SmallVec* list,
                               double** data, CellValue* result) {
    // This overwrites the list without freeing it, so it must not own a block on entry. After a
    // failure it may hold numbers already gathered, which the caller still has to free.
    NumberListInit(list, data);
    for (int32_t i = 0; i < count; ++i) {
        const CellValue* arg = &args[i];
        if (arg->cls == kCellRange) {
            if (!arg->range) continue;
            if (BuiltinCollectRange(result, arg->range, data, list, context, kCollectNumbersList) != kQelOk)
                return generalErrUnknownError;
            continue;
        }
        const Value* v = &arg->value;
        if (v->type == kValueEmpty || v->type == kValueText || v->type == kValueBool) continue;
        if (arg->cls == kCellConstant && v->type == kValueArray) {
            if (BuiltinCollectArray(v, result, data, list, kCollectNumbersList) != kQelOk)
                return generalErrUnknownError;
            continue;
        }
        double d = 0;
        QelError e = ValueCoerceToNumber(v, result, &d, kCollectNumbersSingle);
        // Returning before the replacement below keeps the argument's own error in result; other
        // conversion failures become #VALUE!.
        if (e == sheetErrErrorOperand) return e;
        if (e != kQelOk) {
            CellValueReplaceWithError(result, kErrorValue);
            return generalErrUnknownError;
        }
        if (Append(d, data, list, result) != kQelOk) return generalErrUnknownError;
    }
    return kQelOk;
}
