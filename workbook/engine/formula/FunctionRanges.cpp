// The sheets and cells of range arguments for the worksheet functions that walk ranges.
#include "workbook/engine/formula/FunctionRanges.h"

#include "workbook/engine/Cell.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FormulaDocument.h"

namespace {
const Value kEmptyValue{};
} // namespace

bool RangeOnDeletedSheet(const RangeRef* range) {
    return range->first.sheet == kSheetDeleted || range->last.sheet == kSheetDeleted ||
           range->first.sheet == kSheetWorkbookItself || range->last.sheet == kSheetWorkbookItself;
}

QelError RangeSheetsGet(const RangeRef* range, const EvalContext* context, RangeSheets* out) {
    *out = RangeSheets{nullptr, nullptr, 0, 0};
    if (RangeOnDeletedSheet(range))
        return sheetErrDeletedSheet;
    if (!range->first.sheet) {
        out->only = static_cast<Sheet*>(context ? context->sheet : nullptr);
        return out->only ? kQelOk : sheetErrDeletedSheet;
    }
    const Sheet* first = static_cast<const Sheet*>(range->first.sheet);
    const Sheet* last = static_cast<const Sheet*>(range->last.sheet ? range->last.sheet : range->first.sheet);
    out->document = SheetGetDocument(first);
    out->first = SheetGetIndex(first);
    out->last = SheetGetIndex(last);
    if (!out->document || out->first < 0 || out->last < 0)
        return sheetErrDeletedSheet;
    if (out->last < out->first) {
        int32_t t = out->first;
        out->first = out->last;
        out->last = t;
    }
    return kQelOk;
}

Sheet* RangeSheetsAt(const RangeSheets* s, int32_t i) {
    if (s->only)
        return i == 0 ? s->only : nullptr;
    if (i < 0 || i > s->last - s->first)
        return nullptr;
    return DocumentGetSheet(s->document, uint32_t(s->first + i));
}

QelError RangeCellAt(Sheet* sheet, int64_t row, int64_t column, CellHandle* handle) {
    CellHandleRelease(handle);
    if (!sheet || row < 0 || row > 0xFFFF || column < 0 || column > 0xFF)
        return kQelOk;
    return SheetGetCellRecord(sheet, uint32_t(column), uint32_t(row), handle);
}

void RangeCutAtUsed(Sheet* sheet, int64_t* lastRow, int64_t* lastColumn) {
    PackedRange used{};
    if (!sheet || SheetGetUsedRange(sheet, &used) != kQelOk)
        return;
    if (*lastRow > used.lastRow)
        *lastRow = used.lastRow;
    if (*lastColumn > used.lastColumn)
        *lastColumn = used.lastColumn;
}

const Value* ValueFirstOfArray(const Value* v) {
    if (v->type == kValueArray && v->array.elements && v->array.rows && v->array.columns)
        return &v->array.elements[0];
    return v;
}

const Value* RangeCellValue(const Cell* cell) {
    if (!cell)
        return &kEmptyValue;
    const Value* v = nullptr;
    if (CellValueGetResult(&cell->value, &v) != kQelOk || !v)
        return &kEmptyValue;
    return ValueFirstOfArray(v);
}
