// Set-up, release and the small reading and setting operations of an in-memory sheet.
#include "workbook/engine/MemSheet.h"

#include <cmath>
#include <cstring>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/FontClass.h"
#include "workbook/engine/Workbook.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/WorkbookCharts.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/formula/Formula.h"

namespace {

void InitTable(ChunkArray* a, const EngineAllocator* alloc, uint32_t elementSize, uint32_t chunk, uint32_t factor) {
    *a = ChunkArray{};
    a->allocator = alloc;
    a->elementSize = elementSize;
    a->chunkSize = chunk;
    a->chunkFactor = factor;
}

// A second-table entry marked as borrowing its text still owns it: the cells that use it hold
// copies, so the sheet frees it here.
void FreeFormulaTable(ChunkArray* a, bool ownsMarkedTexts) {
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* f = static_cast<SharedFormula*>(ChunkArrayAt(a, i));
        if (ownsMarkedTexts && (f->body.flags & kFormulaIsText) && (f->body.flags & kFormulaTextBorrowed)) {
            EngineFree(f->body.text);
            f->body = Formula{};
        }
        FormulaFree(&f->body, true);
    }
    ChunkArrayFree(a);
}

} // namespace

QelError MemSheetInit(Workbook* book, MemSheet* sheet, uint32_t type, const WCHAR* name, void* partInfo,
                      const SheetCallbacks* callbacks) {
    std::memset(sheet, 0, sizeof *sheet);
    sheet->backEnd = 1;
    sheet->book = book;
    sheet->chainId = ++book->lastSheetChainId;
    sheet->host = book->host;
    sheet->partInfo = partInfo;
    sheet->type = type;
    uint32_t n = 0;
    if (name)
        for (; n < kMemSheetNameMax && name[n]; ++n) sheet->name[n] = name[n];
    sheet->name[n] = 0;
    if (callbacks) sheet->callbacks = *callbacks;
    sheet->callbacks.words[0] = &book->loader;
    FontClassMetrics metrics{};
    FontClassGetMetrics(4, &metrics);
    const WCHAR zero[] = u"0";
    if (metrics.unitsPerEm > 0)
        sheet->charWidthUnit = uint32_t(uint64_t(FontClassTextWidth(4, zero, 1)) * 200 / uint32_t(metrics.unitsPerEm));
    const EngineAllocator* alloc = &sheet->host.allocator;
    InitTable(&sheet->rows, alloc, sizeof(RowRecord), 10, 0);
    InitTable(&sheet->columns, alloc, sizeof(ColumnRecord), 10, 0);
    if (QelError err = CellIndexInit(&sheet->host, book->store, &sheet->cells); err != kQelOk) return err;
    InitTable(&sheet->merged, alloc, 16, 10, 0);
    InitTable(&sheet->comments, alloc, sizeof(CommentEntry), 10, 0);
    InitTable(&sheet->charts, alloc, sizeof(SheetChartEntry), 10, 0);
    InitTable(&sheet->formulas, alloc, sizeof(SharedFormula), 10, 1);
    InitTable(&sheet->secondFormulas, alloc, sizeof(SharedFormula), 10, 1);
    MemSheetSetWindowOptions(sheet, 0x00B6);
    return kQelOk;
}

void MemSheetFree(MemSheet* sheet) {
    if (!sheet) return;
    CellIndexFree(&sheet->cells);
    ChunkArrayFree(&sheet->rows);
    ChunkArrayFree(&sheet->columns);
    ChunkArrayFree(&sheet->merged);
    for (uint32_t i = 0; i < sheet->comments.count; ++i)
        EngineFree(static_cast<CommentEntry*>(ChunkArrayAt(&sheet->comments, i))->text);
    ChunkArrayFree(&sheet->comments);
    for (uint32_t i = 0; i < sheet->charts.count; ++i)
        SheetChartEntryFree(static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, i)));
    ChunkArrayFree(&sheet->charts);
    FreeFormulaTable(&sheet->formulas, false);
    FreeFormulaTable(&sheet->secondFormulas, true);
    if (auto release = reinterpret_cast<MemSheetFreePartFunction>(sheet->callbacks.words[kSheetCallbackFreePart]))
        release(&sheet->partInfo);
    EngineFree(sheet);
}

const WCHAR* MemSheetGetName(const MemSheet* sheet) { return sheet ? sheet->name : nullptr; }

QelError MemSheetRename(MemSheet* sheet, const WCHAR* name) {
    if (!sheet || !sheet->book) return generalErrNULLPointer;
    Workbook* book = sheet->book;
    if (WorkbookHasCircularCells(book)) return sheetErrCircularReadOnly;
    if (!name || !name[0]) return sheetErrEmptySheetName;
    const uint32_t length = WStrLen(name);
    if (length > kMemSheetNameMax) return sheetErrSheetNameTooLong;
    uint32_t used = 0;
    QelError e = SheetNameValidate(name, int32_t(length), &used);
    if (e != kQelOk) return e;
    // Charts read from a package name their sheets in the formula texts of their parts: they are read
    // while the old name still stands.
    if (book->document && (e = WorkbookLoadAllCharts(book->document)) != kQelOk) return e;
    // Names that differ only in case are one name to a workbook file, so another sheet holding it in any
    // case is refused; the sheet itself may keep its name or change its case.
    for (uint32_t i = 0; i < book->sheets.count; ++i) {
        const MemSheet* other = *static_cast<MemSheet* const*>(ChunkArrayAt(&book->sheets, i));
        if (other != sheet && WStrCompareNoCase(other->name, name) == 0) return sheetErrDuplicateSheetName;
    }
    std::memcpy(sheet->name, name, length * sizeof(WCHAR));
    sheet->name[length] = 0;
    return kQelOk;
}

uint16_t MemSheetGetWindowOptions(const MemSheet* sheet) {
    uint16_t v;
    std::memcpy(&v, sheet->window, 2);
    return v;
}

void MemSheetSetWindowOptions(MemSheet* sheet, uint16_t options) { std::memcpy(sheet->window, &options, 2); }

void MemSheetGetColumnInfo(const MemSheet* sheet, uint32_t column, ColumnRecord* out) {
    const double defaultWidth = double(sheet->defaultColumnWidth) * sheet->charWidthUnit;
    uint32_t lo = 0, hi = sheet->columns.count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        auto* r = static_cast<const ColumnRecord*>(ChunkArrayAt(&sheet->columns, mid));
        if (r->first <= column && column <= r->last) {
            *out = *r;
            if (out->width == 0) out->width = defaultWidth;
            return;
        }
        if (lo == mid) break;
        if (r->first < column) lo = mid;
        else hi = mid;
    }
    *out = ColumnRecord{};
    out->width = defaultWidth;
}

QelError MemSheetPutColumnInfo(MemSheet* sheet, const ColumnRecord* record) {
    const uint32_t c = record->first;
    ChunkArray* a = &sheet->columns;
    for (uint32_t i = 0;; ++i) {
        if (i == a->count) return ChunkArrayInsertAt(a, i, record);
        auto* x = static_cast<ColumnRecord*>(ChunkArrayAt(a, i));
        if (x->first > c) return ChunkArrayInsertAt(a, i, record);
        if (x->last < c) continue;
        ColumnRecord old = *x;
        ColumnRecord after = old, before = old;
        after.first = c + 1;
        before.last = c - 1;
        if (old.last > c) {
            if (QelError err = ChunkArrayInsertAt(a, i + 1, &after); err != kQelOk) return err;
        }
        if (old.first < c) {
            if (QelError err = ChunkArrayInsertAt(a, i, &before); err != kQelOk) {
                if (old.last > c) ChunkArrayRemoveAt(a, i + 1);
                return err;
            }
            ++i;
        }
        *static_cast<ColumnRecord*>(ChunkArrayAt(a, i)) = *record;
        return kQelOk;
    }
}

QelError MemSheetSetColumnWidth(MemSheet* sheet, uint32_t column, double width) {
    ColumnRecord r;
    MemSheetGetColumnInfo(sheet, column, &r);
    r.first = r.last = column;
    r.width = width;
    r.customWidth = 1;
    return MemSheetPutColumnInfo(sheet, &r);
}

QelError MemSheetSetColumnHidden(MemSheet* sheet, uint32_t column, uint8_t hidden) {
    ColumnRecord r;
    MemSheetGetColumnInfo(sheet, column, &r);
    r.first = r.last = column;
    r.hidden = hidden;
    return MemSheetPutColumnInfo(sheet, &r);
}

void MemSheetGetColumnPosition(const MemSheet* sheet, uint32_t c, uint32_t* position, ColumnRecord* out) {
    const uint32_t defaultWidth = sheet->defaultColumnWidth * sheet->charWidthUnit;
    uint64_t pos = 0;
    uint32_t uncovered = c;
    auto add = [&](const ColumnRecord* r, uint32_t count) {
        if (r->hidden) return;
        if (r->customWidth) pos = uint64_t(std::floor(double(pos) + count * r->width));
        else pos += uint64_t(count) * defaultWidth;
    };
    for (uint32_t i = 0; i < sheet->columns.count; ++i) {
        auto* r = static_cast<const ColumnRecord*>(ChunkArrayAt(&sheet->columns, i));
        if (r->last < c) {
            uncovered -= r->last - r->first + 1;
            add(r, r->last - r->first + 1);
        } else if (r->first <= c) {
            uncovered -= c - r->first;
            add(r, c - r->first);
            if (out) *out = *r;
            *position = uint32_t(pos + uint64_t(uncovered) * defaultWidth);
            return;
        } else {
            break;
        }
    }
    if (out) *out = ColumnRecord{c, c, double(defaultWidth), 0, 0, 0};
    *position = uint32_t(pos + uint64_t(uncovered) * defaultWidth);
}

void MemSheetSetPane(MemSheet* sheet, const SheetPaneSettings* pane) {
    sheet->pane = *pane;
    const bool h = pane->horizontalSplit != 0, v = pane->verticalSplit != 0;
    sheet->pane.activePane = h && v ? 0 : h ? 1 : v ? 2 : 3;
}

void MemSheetSetSelection(MemSheet* sheet, uint16_t firstColumn, uint16_t firstRow, uint16_t lastColumn,
                          uint16_t lastRow) {
    sheet->selection = SheetSelection{firstRow, firstColumn, lastRow, lastColumn, firstColumn, firstRow};
}

bool MemSheetIsOperationAllowed(const MemSheet* sheet, uint32_t operation) {
    return !sheet->protectedFlag || (sheet->protectionMask & operation) == 0;
}

void MemSheetGetUsedRange(const MemSheet* sheet, PackedRange* out) {
    auto row = [](uint32_t r) { return uint16_t(r > 0xFFFF ? 0xFFFF : r); };
    auto col = [](uint32_t c) { return uint8_t(c > 0xFF ? 0xFF : c); };
    *out = PackedRange{row(sheet->usedFirstRow), col(sheet->usedFirstColumn), row(sheet->usedLastRow),
                       col(sheet->usedLastColumn)};
}

uint32_t MemSheetGetDefaultRowHeight(const MemSheet* sheet) { return sheet->defaultRowHeight; }

ChunkArray* MemSheetGetRowTable(MemSheet* sheet, uint32_t* defaultRowHeight) {
    if (defaultRowHeight) *defaultRowHeight = sheet->defaultRowHeight;
    return &sheet->rows;
}

ChunkArray* MemSheetGetColumnTable(MemSheet* sheet, uint32_t* charWidthUnit) {
    if (charWidthUnit) *charWidthUnit = sheet->charWidthUnit;
    return &sheet->columns;
}

void MemSheetGetColumnLayout(const MemSheet* sheet, uint32_t column, uint32_t* position, uint32_t* width) {
    ColumnRecord r;
    uint32_t pos;
    MemSheetGetColumnPosition(sheet, column, &pos, &r);
    if (position) *position = pos;
    if (width) *width = r.hidden ? 0 : uint32_t(r.width > 0 ? r.width : 0);
}

void MemSheetIsColumnHidden(const MemSheet* sheet, uint32_t column, uint8_t* hidden) {
    ColumnRecord r;
    MemSheetGetColumnInfo(sheet, column, &r);
    *hidden = r.hidden;
}

void MemSheetGetSelection(const MemSheet* sheet, uint32_t* firstColumn, uint32_t* firstRow, uint32_t* lastColumn,
                          uint32_t* lastRow) {
    if (firstColumn) *firstColumn = sheet->selection.activeColumn;
    if (firstRow) *firstRow = sheet->selection.activeRow;
    if (lastColumn) *lastColumn = sheet->selection.lastColumn;
    if (lastRow) *lastRow = sheet->selection.lastRow;
}

void MemSheetGetPane(const MemSheet* sheet, SheetPaneSettings* out) { *out = sheet->pane; }

void MemSheetGetWindowSettings(const MemSheet* sheet, uint8_t out[kWindowSettingsSize]) {
    std::memcpy(out, sheet->window, kWindowSettingsSize);
}

void MemSheetSetWindowSettings(MemSheet* sheet, const uint8_t settings[kWindowSettingsSize]) {
    std::memcpy(sheet->window, settings, kWindowSettingsSize);
}

bool MemSheetIsProtected(const MemSheet* sheet) { return sheet->protectedFlag != 0; }
void MemSheetSetProtected(MemSheet* sheet, uint32_t flag) { sheet->protectedFlag = flag == 1 ? 1 : 0; }

QelError MemSheetCopyMergedRanges(const MemSheet* sheet, DynArray* out) {
    *out = DynArray{};
    out->elementSize = sizeof(CellRange);
    // One block for the whole copy: the view asks at every paint, and growing ten at a time made a
    // sheet of many merges cost a quadratic number of copied bytes per paint.
    out->growthStep = sheet->merged.count > 10 ? sheet->merged.count : 10;
    for (uint32_t i = 0; i < sheet->merged.count; ++i)
        if (QelError err = DynArrayInsertAt(out, out->count, ChunkArrayAt(&sheet->merged, i)); err != kQelOk)
            return err;
    return kQelOk;
}

ChunkArray* MemSheetGetMergedRangeTable(MemSheet* sheet) { return &sheet->merged; }
ChunkArray* MemSheetGetCommentTable(MemSheet* sheet) { return &sheet->comments; }
ChunkArray* MemSheetGetFormulaTable(MemSheet* sheet) { return &sheet->formulas; }
CellIndex* MemSheetGetCellIndex(MemSheet* sheet) { return &sheet->cells; }
ChunkArray* MemSheetGetChartTable(MemSheet* sheet) { return &sheet->charts; }

namespace {

const CommentEntry* FindComment(const MemSheet* sheet, uint32_t column, uint32_t row) {
    for (uint32_t i = 0; i < sheet->comments.count; ++i) {
        auto* c = static_cast<const CommentEntry*>(ChunkArrayAt(&sheet->comments, i));
        if (c->column == column && c->row == row && c->text) return c;
    }
    return nullptr;
}

bool Covers(const SharedFormula* f, uint32_t column, uint32_t row) {
    return f->firstRow <= row && row <= f->lastRow && f->firstColumn <= column && column <= f->lastColumn;
}

SharedFormula* FindCovering(const ChunkArray* table, uint32_t column, uint32_t row) {
    for (uint32_t i = table->count; i-- > 0;) {
        auto* f = static_cast<SharedFormula*>(ChunkArrayAt(table, i));
        if (Covers(f, column, row)) return f;
    }
    return nullptr;
}

} // namespace

void MemSheetHasComment(const MemSheet* sheet, uint32_t column, uint32_t row, uint8_t* flag) {
    *flag = FindComment(sheet, column, row) ? 1 : 0;
}

QelError MemSheetGetComment(const MemSheet* sheet, uint32_t column, uint32_t row, CellNote** out) {
    *out = nullptr;
    const CommentEntry* c = FindComment(sheet, column, row);
    if (!c) return kQelOk;
    auto* note = static_cast<CellNote*>(EngineAlloc(sizeof(CellNote)));
    if (!note) return generalErrMemoryError;
    *note = CellNote{uint16_t(row), uint16_t(column), 0, WStrDup(c->text)};
    if (!note->text) {
        EngineFree(note);
        return generalErrMemoryError;
    }
    *out = note;
    return kQelOk;
}

void CellNoteFree(CellNote* note) {
    if (!note) return;
    EngineFree(note->text);
    EngineFree(note);
}

QelError MemSheetReorderComments(MemSheet* sheet, const PackedRange* range, const uint16_t* permutation) {
    if (!range || !permutation || range->lastColumn < range->firstColumn || range->lastRow < range->firstRow)
        return generalErrUnknownError;
    const uint32_t rows = uint32_t(range->lastRow) - range->firstRow + 1;
    for (uint32_t j = 0; j < rows; ++j)
        if (permutation[j] < range->firstRow || permutation[j] > range->lastRow) return generalErrUnknownError;
    for (uint32_t i = 0; i < sheet->comments.count; ++i) {
        auto* c = static_cast<CommentEntry*>(ChunkArrayAt(&sheet->comments, i));
        if (c->row < range->firstRow || c->row > range->lastRow || c->column < range->firstColumn ||
            c->column > range->lastColumn)
            continue;
        uint32_t j = 0;
        for (uint32_t k = 0; k < rows; ++k)
            if (permutation[k] == c->row) {
                j = k;
                break;
            }
        c->row = range->firstRow + j;
    }
    return kQelOk;
}

SharedFormula* MemSheetFindSharedFormula(const MemSheet* sheet, uint32_t column, uint32_t row) {
    if (SharedFormula* f = FindCovering(&sheet->formulas, column, row)) return f;
    return FindCovering(&sheet->secondFormulas, column, row);
}

SharedFormula* MemSheetFindSharedFormulaAt(const MemSheet* sheet, uint16_t row, uint8_t column) {
    for (uint32_t i = 0; i < sheet->formulas.count; ++i) {
        auto* f = static_cast<SharedFormula*>(ChunkArrayAt(&sheet->formulas, i));
        if ((f->flags & 1) && f->firstRow == row && f->firstColumn == column) return f;
        if (f->anchorRow == row && f->anchorColumn == column) return f;
    }
    return nullptr;
}

SheetChartEntry* MemSheetGetChartEntry(const MemSheet* sheet, int32_t index) {
    const uint32_t i = index < 0 ? 0 : uint32_t(index);
    return i < sheet->charts.count ? static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, i)) : nullptr;
}

void SheetChartEntryFree(SheetChartEntry* entry) {
    if (!entry) return;
    ChartTextFree(&entry->title);
    EngineFree(entry->partPath);
    entry->partPath = nullptr;
    if (entry->model) {
        ChartFree(entry->model);
        EngineFree(entry->model);
        entry->model = nullptr;
    }
}

namespace {

QelError MemSheetChartPaletteColor(void* user, uint32_t index, ChartColor* out) {
    return DocumentGetPaletteColor(static_cast<const Document*>(user), index, out);
}

} // namespace

QelError MemSheetLoadChart(MemSheet* sheet, SheetChartEntry* entry, ChartModel** out) {
    *out = nullptr;
    // A loaded entry, or one without a part, answers its model without work; a chart the program
    // does not draw is never loaded.
    if (entry->model || !entry->partPath || entry->kind != 0) {
        *out = entry->model;
        return kQelOk;
    }
    auto load = reinterpret_cast<MemSheetLoadChartFunction>(sheet->callbacks.words[kSheetCallbackLoadChart]);
    if (!load) return generalErrNotImplemented; // only a package reader puts parts in the table
    auto* model = static_cast<ChartModel*>(EngineAlloc(sizeof(ChartModel)));
    if (!model) return generalErrMemoryError;
    ChartInit(model, &sheet->host);
    Document* document = sheet->book ? sheet->book->document : nullptr;
    const ChartLoadContext context{document, MemSheetChartPaletteColor, WorkbookChartThemeLookup(document),
                                   sheet->book ? WorkbookGetDate1904(sheet->book) : 0u};
    QelError e = load(sheet->partInfo, entry->partPath, entry, model, &context);
    if (e != kQelOk) {
        ChartFree(model);
        EngineFree(model);
        return e;
    }
    entry->model = model;
    *out = model;
    return kQelOk;
}

QelError MemSheetGetChart(MemSheet* sheet, ChartModel* out, uint32_t* flag, int32_t index) {
    if (flag) *flag = 0;
    SheetChartEntry* entry = MemSheetGetChartEntry(sheet, index);
    if (!entry) return generalErrUnknownError;
    ChartModel* model = nullptr;
    if (QelError e = MemSheetLoadChart(sheet, entry, &model); e != kQelOk) return e;
    if (model) *out = *model;
    else std::memset(static_cast<void*>(out), 0, sizeof(*out));
    return kQelOk;
}

QelError MemSheetGetChartKind(const MemSheet* sheet, int32_t index, uint8_t* kind) {
    const SheetChartEntry* entry = MemSheetGetChartEntry(sheet, index);
    if (!entry) return generalErrUnknownError;
    *kind = entry->kind;
    return kQelOk;
}

QelError MemSheetGetChartNames(const Document*, const MemSheet* sheet, ChunkArray* out) {
    *out = ChunkArray{};
    out->allocator = sheet->book ? &sheet->book->host.allocator : &sheet->host.allocator;
    out->elementSize = sizeof(WCHAR*);
    out->chunkSize = 10;
    out->chunkFactor = 1;
    if (sheet->type != 0) return kQelOk;
    for (uint32_t i = 0; i < sheet->charts.count; ++i) {
        const auto* entry = static_cast<const SheetChartEntry*>(ChunkArrayAt(&sheet->charts, i));
        if (!entry->title.text) continue;
        WCHAR* name = WStrDup(entry->title.text);
        QelError e = name ? ChunkArrayInsertAt(out, out->count, &name) : generalErrMemoryError;
        if (e != kQelOk) {
            // Nothing half-made is handed out.
            EngineFree(name);
            for (uint32_t k = 0; k < out->count; ++k) EngineFree(*static_cast<WCHAR**>(ChunkArrayAt(out, k)));
            ChunkArrayFree(out);
            return generalErrMemoryError;
        }
    }
    return kQelOk;
}

namespace {

void MarkChanged(Cell* cell) {
    cell->flags |= kCellStored;
    cell->flags &= uint8_t(~kCellSwapCurrent);
}

// Whether two formula records hold the same storage (freeing one would free the other).
bool SameFormula(const Formula* a, const Formula* b) {
    return (a->nodes && a->nodes == b->nodes) || (a->text && a->text == b->text);
}

// Whether a result leaves the cell as it was: its own formula again and a scalar result equal bit
// for bit (a text or an array is taken as changed).
bool SameResult(const Cell* cell, const Formula* f, const Value* result) {
    if (cell->value.cls != kCellFormula || !SameFormula(&cell->value.formula, f)) return false;
    const Value& old = cell->value.value;
    const Value fresh = result ? *result : Value{};
    if (old.type != fresh.type) return false;
    switch (fresh.type) {
    case kValueEmpty: return true;
    case kValueInt: return old.integer == fresh.integer;
    case kValueNumber: return memcmp(&old.number, &fresh.number, sizeof old.number) == 0;
    case kValueError: return old.error == fresh.error;
    case kValueBool: return old.boolean == fresh.boolean;
    default: return false;
    }
}

} // namespace

void CellSetFormulaResult(Cell* cell, const Formula* f, const Value* result) {
    // A recalculation that finds what the cell holds leaves the swap file's copy current, so a block
    // swapped out again after its formulas were recalculated to the same results is not rewritten.
    if ((cell->flags & kCellStored) && SameResult(cell, f, result)) return;
    // The formula may be the cell's own (a recalculation storing its result): copy both first.
    const Formula formula = *f;
    const Value kept = result ? *result : Value{};
    ValueFree(&cell->value.value);
    if (cell->value.cls == kCellRange) CellValueFree(&cell->value);
    if (cell->value.cls == kCellFormula && !SameFormula(&cell->value.formula, &formula))
        FormulaFree(&cell->value.formula, true);
    CellValueSetFormula(&cell->value, &formula, &kept);
    MarkChanged(cell);
}

void CellSetFormula(Cell* cell, const Formula* f) {
    if (cell->value.cls == kCellFormula) {
        const Formula formula = *f;
        if (!SameFormula(&cell->value.formula, &formula)) FormulaFree(&cell->value.formula, true);
        cell->value.formula = formula;
    } else {
        // A constant cell becomes a formula cell whose cached result is its former value.
        Value kept = cell->value.value;
        cell->value.value = Value{};
        CellValueFree(&cell->value);
        CellValueSetFormula(&cell->value, f, &kept);
    }
    MarkChanged(cell);
}

void CellClearValue(Cell* cell) {
    CellValueFree(&cell->value);
    CellValueInitEmpty(&cell->value);
    MarkChanged(cell);
}

void CellSetValue(Cell* cell, const CellValue* value) {
    CellValueFree(&cell->value);
    cell->value = *value;
    MarkChanged(cell);
}

namespace {

// A cell covered by an entry of the second formula table points at it (or holds its text),
// keeping the cached result the file gave it, and the spelling its file gave the formula.
QelError ShareFormulaWithCell(Cell* cell, SharedFormula* shared) {
    Formula f{};
    if (shared->body.flags & kFormulaIsText) {
        if (QelError err = FormulaSetText(&f, shared->body.text, kFormulaShared); err != kQelOk) return err;
    } else {
        f.nodes = FormulaNodeNewExpReference(shared);
        if (!f.nodes) return generalErrMemoryError;
        f.nodeCount = 1;
        if (cell->value.cls == kCellFormula) FormulaTakeSpelling(&f, &cell->value.formula);
    }
    CellSetFormula(cell, &f);
    return kQelOk;
}

QelError ShareSecondTableFormulas(MemSheet* sheet) {
    if (sheet->secondFormulas.count == 0) return kQelOk;
    CellIndexIter it;
    CellIndexIterBegin(&sheet->cells, &it);
    for (;;) {
        QelError err = kQelOk;
        CellHandle cell = CellIndexIterNext(&it, &err);
        if (err != kQelOk) return err;
        if (!cell) return kQelOk;
        for (uint32_t i = 0; i < sheet->secondFormulas.count && err == kQelOk; ++i) {
            auto* f = static_cast<SharedFormula*>(ChunkArrayAt(&sheet->secondFormulas, i));
            if (Covers(f, cell->column, cell->row)) {
                err = ShareFormulaWithCell(cell, f);
                break;
            }
        }
        CellHandleRelease(&cell);
        if (err != kQelOk) return err;
    }
}

} // namespace

namespace {

// The height of a row fitted to a font of this many points, in twips, as fitting a row by command makes it.
uint32_t MemSheetFittedRowHeight(uint32_t points) { return points ? points * 20 + 49 : 0; }

// The point size a cell's text is drawn at: its font's, or the workbook's default font's when the font
// names none.
uint32_t MemSheetCellPoints(Workbook* book, uint16_t xfIndex) {
    ChunkArray* xfs = WorkbookGetXfs(book);
    ChunkArray* fonts = WorkbookGetFonts(book);
    if (!xfs || !fonts || xfIndex >= xfs->count) return 0;
    const auto* xf = static_cast<const XfRecord*>(ChunkArrayAt(xfs, xfIndex));
    if (!xf || xf->fontIndex >= fonts->count) return 0;
    const auto* font = static_cast<const FontRecord*>(ChunkArrayAt(fonts, xf->fontIndex));
    if (font && (font->flags & kFontSizeUnstated) && fonts->count > 0)
        font = static_cast<const FontRecord*>(ChunkArrayAt(fonts, 0));
    return font && !(font->flags & kFontSizeUnstated) ? font->size : 0;
}

// Rows whose height the file does not give follow the tallest font of their cells, as the spreadsheet
// programs fit them when they open a workbook; a row the file gives a height keeps it. The fitted height
// is kept without the height flags, so a save writes the row as the file had it.
QelError MemSheetFitRowHeights(Workbook* book, MemSheet* sheet) {
    CellIndexIter it;
    CellIndexIterBegin(&sheet->cells, &it);
    for (;;) {
        QelError err = kQelOk;
        CellHandle cell = CellIndexIterNext(&it, &err);
        if (err != kQelOk) return err;
        if (!cell) return kQelOk;
        const uint32_t row = cell->row;
        const uint32_t fitted = MemSheetFittedRowHeight(MemSheetCellPoints(book, cell->xf));
        CellHandleRelease(&cell);
        if (fitted <= sheet->defaultRowHeight) continue;
        // The row table is sorted: a search keeps the fit linear in the cells of a tall sheet.
        uint32_t i = 0, end = sheet->rows.count;
        while (i < end) {
            const uint32_t middle = i + (end - i) / 2;
            if (static_cast<RowRecord*>(ChunkArrayAt(&sheet->rows, middle))->row < row) i = middle + 1;
            else end = middle;
        }
        auto* r = i < sheet->rows.count ? static_cast<RowRecord*>(ChunkArrayAt(&sheet->rows, i)) : nullptr;
        if (r && r->row == row) {
            if (!(r->flags & kRowUserHeight) && r->height < fitted) r->height = fitted;
            continue;
        }
        RowRecord added{row, fitted, 0};
        if ((err = ChunkArrayInsertAt(&sheet->rows, i, &added)) != kQelOk) return err;
    }
}

} // namespace

QelError MemSheetLoad(Workbook* book, Document* document, MemSheet* sheet) {
    // A sheet starts with 8-character columns and 255-twip rows; the sheet's part may say otherwise.
    if (sheet->defaultColumnWidth == 0) sheet->defaultColumnWidth = 8;
    if (sheet->defaultRowHeight == 0) sheet->defaultRowHeight = 255;
    QelError err = kQelOk;
    if (sheet->partInfo) {
        auto call = [&](int word) {
            auto read = reinterpret_cast<MemSheetReadFunction>(sheet->callbacks.words[word]);
            return read ? read(&book->loader, document, sheet) : kQelOk;
        };
        if (sheet->type == 0) {
            if (!sheet->callbacks.words[kSheetCallbackRead]) err = generalErrUnknownError;
            else err = call(kSheetCallbackRead);
            if (err == kQelOk) err = call(kSheetCallbackWorksheetDrawings);
        } else if (sheet->type == 2) {
            // Without the drawing reader a chart sheet's chart cannot be had.
            err = sheet->callbacks.words[kSheetCallbackChartsheetDrawing] ? call(kSheetCallbackChartsheetDrawing)
                                                                          : generalErrNotImplemented;
        }
    }
    if (err == kQelOk && sheet->type == 0) {
        // Widths arrive in characters and are kept in the sheet's position unit.
        for (uint32_t i = 0; i < sheet->columns.count; ++i) {
            auto* c = static_cast<ColumnRecord*>(ChunkArrayAt(&sheet->columns, i));
            c->width = c->customWidth ? c->width * sheet->charWidthUnit
                                      : double(sheet->defaultColumnWidth) * sheet->charWidthUnit;
        }
        for (uint32_t i = 0; i < sheet->rows.count; ++i) {
            auto* r = static_cast<RowRecord*>(ChunkArrayAt(&sheet->rows, i));
            if (!(r->flags & kRowUserHeight)) r->height = sheet->defaultRowHeight;
        }
        err = MemSheetFitRowHeights(book, sheet);
        if (err == kQelOk) err = ShareSecondTableFormulas(sheet);
    }
    if (err != kQelOk && document) DocumentSetWorkbook(document, nullptr);
    return err;
}
