// Cell lookups for the in-memory sheet and the reading of cells through range references, whose
// sheets may be of either back-end.
#include "workbook/engine/CellInfo.h"

#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"

namespace {

// A deleted sheet is marked by the pointer value 1 at either end of the range. It must never be
// followed, so both range readers below ask this before they use a sheet pointer.
bool OnDeletedSheet(const RangeRef* range) {
    const void* deleted = reinterpret_cast<void*>(1);
    return range->first.sheet == deleted || range->last.sheet == deleted;
}

// The sheet at `index` of the workbook that holds `anchor`.
Sheet* CellInfoSheetBeside(Sheet* anchor, uint32_t index) {
    // An in-memory sheet finds its neighbours through its own workbook, any other sheet through
    // its document.
    if (const MemSheet* mem = SheetAsMemSheet(anchor)) return SheetFromMemSheet(WorkbookGetSheet(mem->book, index));
    return DocumentGetSheet(SheetGetDocument(anchor), index);
}

QelError CellInfoReadCell(Sheet* sheet, uint32_t column, uint32_t row, CellHandle* out) {
    if (MemSheet* mem = SheetAsMemSheet(sheet)) return MemSheetGetCellRecord(mem, column, row, out);
    *out = nullptr;
    if (!sheet) return generalErrNULLPointer;
    return SheetGetCellRecord(sheet, column, row, out);
}

} // namespace

void CellInfoInit(CellInfo* info) {
    // The flags are read before the rest is cleared, so they must be set beforehand; 0x45 becomes
    // 0x40. The handle is overwritten without a release, so a cell still pinned has to go through
    // CellInfoRelease first.
    const uint32_t keep = info->flags & ~0x3Fu;
    *info = CellInfo{};
    info->flags = keep;
}

void CellInfoRelease(CellInfo* info) { CellHandleRelease(&info->handle); }

QelError MemSheetGetCellRecord(MemSheet* sheet, uint32_t column, uint32_t row, CellHandle* out) {
    *out = nullptr;
    if (!sheet) return generalErrNULLPointer;
    QelError e = kQelOk;
    *out = CellIndexLookup(&sheet->cells, column, row, &e);
    return e;
}

QelError RangeGetCell(CellHandle* out, const RangeRef* range, int32_t index, int32_t rowIndex,
                      const EvalContext* context) {
    *out = nullptr;
    if (OnDeletedSheet(range)) return sheetErrDeletedSheet;
    auto* contextSheet = static_cast<Sheet*>(context->sheet);
    int32_t firstSheet, lastSheet;
    // A range with no last sheet covers its first sheet alone; one that names no first sheet means
    // the formula's own sheet.
    if (range->first.sheet) {
        firstSheet = SheetGetIndex(static_cast<Sheet*>(range->first.sheet));
        lastSheet = SheetGetIndex(static_cast<Sheet*>(range->last.sheet ? range->last.sheet : range->first.sheet));
    } else {
        firstSheet = lastSheet = SheetGetIndex(contextSheet);
    }
    // Sheets in reverse order are refused, not swapped, so the sheet count below is at least 1.
    if (firstSheet < 0 || lastSheet < firstSheet) return sheetErrValue;
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    AreaRefGetBounds(range, context->column, context->row, &firstRow, &lastRow, &firstColumn, &lastColumn);
    // The counts are 64-bit so that the differences cannot overflow. A column count of zero or
    // less fails the index test, which therefore has to come before the division by it.
    const int64_t columns = int64_t(lastColumn) - firstColumn + 1;
    const int64_t sheets = int64_t(lastSheet) - firstSheet + 1;
    const int64_t rows = int64_t(lastRow) - firstRow + 1;
    if (index < 0 || index >= sheets * columns || rowIndex < 0 || rowIndex >= rows) return sheetErrValue;
    // With sheets 1 to 2 and columns 1 to 3, index 4 gives sheet 1 + 4 / 3 = 2 and column 1 + 4 %
    // 3 = 2.
    Sheet* sheet = CellInfoSheetBeside(contextSheet ? contextSheet : static_cast<Sheet*>(range->first.sheet),
                                       uint32_t(firstSheet + index / columns));
    if (!sheet) return sheetErrValue;
    return CellInfoReadCell(sheet, uint32_t(firstColumn + index % columns), uint32_t(firstRow + rowIndex), out);
}

QelError BuiltinRangeImplicitIntersect(CellValue* value, CellHandle* out, const RangeRef* range,
                                       const EvalContext* context) {
    *out = nullptr;
    if (OnDeletedSheet(range)) {
        CellValueSetError(value, kErrorRef);
        return sheetErrDeletedSheet;
    }
    auto* sheet = static_cast<Sheet*>(range->first.sheet ? range->first.sheet : context->sheet);
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    AreaRefGetBounds(range, context->column, context->row, &firstRow, &lastRow, &firstColumn, &lastColumn);
    // A one-cell range (INDEX gives them) stands for its cell wherever the formula is, like a
    // plain cell reference; a longer column meets the formula's row, a longer row its column.
    const bool oneCell = firstColumn == lastColumn && firstRow == lastRow;
    // For column 0, rows 0 to 9, a formula in row 4 reads the cell at column 0, row 4; a formula
    // in row 12 gets #VALUE!.
    const bool column = firstColumn == lastColumn && context->row >= firstRow && context->row <= lastRow;
    const bool row = firstRow == lastRow && context->column >= firstColumn && context->column <= lastColumn;
    if (!oneCell && !column && !row) {
        CellValueSetError(value, kErrorValue);
        return sheetErrValue;
    }
    const int32_t atRow = oneCell || row ? firstRow : context->row;
    const int32_t atColumn = oneCell || column ? firstColumn : context->column;
    QelError e = CellInfoReadCell(sheet, uint32_t(atColumn), uint32_t(atRow), out);
    // Only a failed read sets the value. On success it is left alone and the caller works from the
    // handle.
    if (e != kQelOk) CellValueSetError(value, kErrorValue);
    return e;
}
