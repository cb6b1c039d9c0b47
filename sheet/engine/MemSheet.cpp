// Set-up, release and the small reading and setting operations of an in-memory sheet.
#include "sheet/engine/MemSheet.h"

#include <cmath>
#include <cstring>

#include "sheet/engine/FontClass.h"
#include "sheet/engine/MemPool.h"
#include "sheet/formula/Formula.h"

namespace {

// Sets up and frees the in-memory sheet, and answers and changes its column layout, pane,
// selection, window options and protection. Column data is kept as runs of equal columns, sorted
// by first column and never overlapping; the binary search, the position sum and the splitting of
// runs all depend on that order. A change to one column reads its current record, narrows it to
// that column and puts it back, which splits the run that held it. MemSheetInit has to come before
// the other operations, because it gives the tables their allocator and sets the character width
// behind default column widths.
void InitTable(ChunkArray* a, const EngineAllocator* alloc, uint32_t elementSize, uint32_t chunk, uint32_t factor) {
    *a = ChunkArray{};
    a->allocator = alloc;
    a->elementSize = elementSize;
    a->chunkSize = chunk;
    a->chunkFactor = factor;
}

// Each formula's body is released first, since the entries can no longer be reached once the array
// is freed.
void FreeFormulaTable(ChunkArray* a) {
    for (uint32_t i = 0; i < a->count; ++i) {
        auto* f = static_cast<SharedFormula*>(ChunkArrayAt(a, i));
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
    sheet->host = book->host;
    sheet->partInfo = partInfo;
    sheet->type = type;
    uint32_t n = 0;
    if (name)
        for (; n < kMemSheetNameMax && name[n]; ++n) sheet->name[n] = name[n];
    sheet->name[n] = 0;
    if (callbacks) sheet->callbacks = *callbacks;
    // Written after the copy above, so word 0 is the workbook's loader whatever the caller passed
    // in.
    sheet->callbacks.words[0] = &book->loader;
    FontClassMetrics metrics{};
    FontClassGetMetrics(4, &metrics);
    const WCHAR zero[] = u"0";
    // Width of "0" in 1/200 em, rounded down: an advance of 1139 with 2048 units per em gives 111.
    // Without metrics it stays 0, and so do the default column widths.
    if (metrics.unitsPerEm > 0)
        sheet->charWidthUnit = uint32_t(uint64_t(FontClassTextWidth(4, zero, 1)) * 200 / uint32_t(metrics.unitsPerEm));
    // The tables keep this pointer into the sheet itself, so the record must not be moved or
    // copied bytewise after set-up.
    const EngineAllocator* alloc = &sheet->host.allocator;
    InitTable(&sheet->rows, alloc, sizeof(RowRecord), 10, 0);
    InitTable(&sheet->columns, alloc, sizeof(ColumnRecord), 10, 0);
    // On an error the tables below stay zeroed and the sheet record is not freed here.
    if (QelError err = CellIndexInit(&sheet->host, book->store, &sheet->cells); err != kQelOk) return err;
    InitTable(&sheet->merged, alloc, 16, 10, 0);
    InitTable(&sheet->comments, alloc, 32, 10, 0);
    InitTable(&sheet->charts, alloc, 64, 10, 0);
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
    ChunkArrayFree(&sheet->comments); // comments and charts arrive with the package reader
    ChunkArrayFree(&sheet->charts);
    FreeFormulaTable(&sheet->formulas);
    FreeFormulaTable(&sheet->secondFormulas);
    // Last, because the tables' allocator pointers lead into this record.
    EngineFree(sheet);
}

const WCHAR* MemSheetGetName(const MemSheet* sheet) { return sheet ? sheet->name : nullptr; }

// Copied bytewise because the window array has no 16-bit alignment guarantee.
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
            // A stored width of 0 stands for the sheet's default.
            if (out->width == 0) out->width = defaultWidth;
            return;
        }
        // With one candidate left mid equals lo, and lo = mid would repeat forever; that candidate
        // has just been tested, so the column has no record.
        if (lo == mid) break;
        if (r->first < column) lo = mid;
        else hi = mid;
    }
    *out = ColumnRecord{};
    out->width = defaultWidth;
}

// Stores a record for the single column record->first; last must equal first. Putting column 4
// into a run 2-6 leaves 2-3, 4 and 5-6.
QelError MemSheetPutColumnInfo(MemSheet* sheet, const ColumnRecord* record) {
    const uint32_t c = record->first;
    ChunkArray* a = &sheet->columns;
    for (uint32_t i = 0;; ++i) {
        if (i == a->count) return ChunkArrayInsertAt(a, i, record);
        auto* x = static_cast<ColumnRecord*>(ChunkArrayAt(a, i));
        if (x->first > c) return ChunkArrayInsertAt(a, i, record);
        if (x->last < c) continue;
        // Copied because the inserts below shift the entries.
        ColumnRecord old = *x;
        ColumnRecord after = old, before = old;
        after.first = c + 1;
        // Wraps for column 0, but is then unused, as no run starts before 0.
        before.last = c - 1;
        if (old.last > c) {
            if (QelError err = ChunkArrayInsertAt(a, i + 1, &after); err != kQelOk) return err;
        }
        if (old.first < c) {
            if (QelError err = ChunkArrayInsertAt(a, i, &before); err != kQelOk) {
                // Takes the tail out again, so a failed split leaves the old run whole.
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
    // The record found may span many columns, or be 0-0 when there was none, so it is narrowed to
    // this column.
    r.first = r.last = column;
    r.width = width;
    r.customWidth = 1;
    return MemSheetPutColumnInfo(sheet, &r);
}

QelError MemSheetSetColumnHidden(MemSheet* sheet, uint32_t column, uint8_t hidden) {
    ColumnRecord r;
    MemSheetGetColumnInfo(sheet, column, &r);
    r.first = r.last = column;
    // The width stays in the record, so showing the column again brings it back.
    r.hidden = hidden;
    return MemSheetPutColumnInfo(sheet, &r);
}

void MemSheetGetColumnPosition(const MemSheet* sheet, uint32_t c, uint32_t* position, ColumnRecord* out) {
    const uint32_t defaultWidth = sheet->defaultColumnWidth * sheet->charWidthUnit;
    uint64_t pos = 0;
    // Columns before c that no record covers; they count at the default width. For c = 5, a run
    // 1-2 of custom width 100 and a default of 64, 3 remain and the position is 200 + 3 * 64 =
    // 392.
    uint32_t uncovered = c;
    auto add = [&](const ColumnRecord* r, uint32_t count) {
        // Hidden columns add nothing, yet the caller has already taken them off uncovered, so they
        // do not get the default width either.
        if (r->hidden) return;
        // Rounded down after each run, not per column: 3 columns of 10.5 add 31.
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

void MemSheetSetPane(MemSheet* sheet, const SheetPane* pane) {
    sheet->pane = *pane;
    const bool h = pane->horizontalSplit != 0, v = pane->verticalSplit != 0;
    // The caller's activePane is ignored; the splits alone decide it.
    sheet->pane.activePane = h && v ? 0 : h ? 1 : v ? 2 : 3;
}

void MemSheetSetSelection(MemSheet* sheet, uint16_t firstColumn, uint16_t firstRow, uint16_t lastColumn,
                          uint16_t lastRow) {
    // The fields run row before column, except the active cell, which is column before row and
    // takes the first corner.
    sheet->selection = SheetSelection{firstRow, firstColumn, lastRow, lastColumn, firstColumn, firstRow};
}

bool MemSheetIsOperationAllowed(const MemSheet* sheet, uint32_t operation) {
    // A set mask bit forbids: with mask 12 operation 4 is refused and 16 allowed. Without
    // protection the mask has no effect.
    return !sheet->protectedFlag || (sheet->protectionMask & operation) == 0;
}
