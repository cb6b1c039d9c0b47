// Structural operations of the in-memory workbook. Cells, formulas, names, comments, row and
// column records, merged ranges, frozen panes, the used range and the sheet list follow a change
// here, and a deleted sheet leaves no pointer behind. A change is checked and prepared (every
// cell it touches pinned, shared formulas broken out, memory taken) before anything moves.
#include "workbook/engine/WorkbookStructure.h"

#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/WorkbookCharts.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

constexpr uint32_t kLastPackedRow = 65535;
constexpr uint32_t kLastPackedColumn = 255;
constexpr uint32_t kColumnTableLimit = 0x3FFF;

template <typename T> T* StructureChunkAt(const ChunkArray* a, uint32_t i) { return static_cast<T*>(ChunkArrayAt(a, i)); }

bool IsRowKind(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeRowsDeleted; }
bool IsInsertion(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeColumnsInserted; }

// Checks whether an insertion keeps every cell with content or format on the sheet.
QelError CheckInsertion(MemSheet* sheet, bool rows, uint32_t first, uint32_t count) {
    Workbook* book = sheet->book;
    const uint32_t limit = rows ? book->loader.maxRows : book->loader.maxColumns;
    if (uint64_t(first) + count >= limit) return sheetErrInsertPushesCells;
    const uint32_t usedLast = rows ? sheet->usedLastRow : sheet->usedLastColumn;
    uint64_t end = uint64_t(usedLast) + count;
    if (end < uint64_t(first) + count) end = uint64_t(first) + count;
    if (end > limit) end = limit;
    if (end > (rows ? kLastPackedRow : kLastPackedColumn)) return sheetErrUsedRangeOffSheet;
    return StructureCheckPushedOff(&sheet->cells, rows, first, count, limit);
}

QelError AdjustColumnTable(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    if (f >= 256 || n == 0) return kQelOk;
    ChunkArray* columns = &sheet->columns;
    if (kind == kSheetChangeColumnsInserted) {
        for (uint32_t i = 0; i < columns->count; ++i) {
            auto* r = StructureChunkAt<ColumnRecord>(columns, i);
            if (r->last < f) continue;
            if (r->first > f) r->first = r->first + n > kColumnTableLimit ? kColumnTableLimit : r->first + n;
            r->last = r->last + n > kColumnTableLimit ? kColumnTableLimit : r->last + n;
        }
        if (f != 0) {
            for (uint32_t c = f; c < f + n; ++c)
                if (QelError e = MemSheetSetColumnHidden(sheet, c, 0); e != kQelOk) return e;
        }
        return kQelOk;
    }
    const uint32_t end = f + n; // one past the deleted block
    for (uint32_t i = columns->count; i-- > 0;) {
        auto* r = StructureChunkAt<ColumnRecord>(columns, i);
        if (r->last < f) continue;
        if (r->first >= end) {
            r->first -= n;
            r->last -= n;
        } else if (r->first < f) {
            r->last = r->last >= end ? r->last - n : f - 1;
        } else if (r->last >= end) {
            r->first = f;
            r->last -= n;
        } else {
            ChunkArrayRemoveAt(columns, i);
        }
    }
    return kQelOk;
}

void AdjustRowTable(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    ChunkArray* rows = &sheet->rows;
    for (uint32_t i = rows->count; i-- > 0;) {
        auto* r = StructureChunkAt<RowRecord>(rows, i);
        if (r->row < f) continue;
        if (kind == kSheetChangeRowsInserted) r->row += n;
        else if (r->row < f + n) ChunkArrayRemoveAt(rows, i);
        else r->row -= n;
    }
}

void AdjustPanes(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    SheetPaneSettings pane = sheet->pane;
    if (StructureAdjustPane(&pane, sheet->window, kind, f, n)) MemSheetSetPane(sheet, &pane);
}

} // namespace

bool StructureAdjustPane(SheetPaneSettings* settings, uint8_t* window, uint32_t kind, uint32_t f, uint32_t n) {
    SheetPaneSettings& pane = *settings;
    const bool rows = IsRowKind(kind);
    uint16_t& split = rows ? pane.verticalSplit : pane.horizontalSplit; // columns left, rows above
    uint16_t& paneFirst = rows ? pane.topRow : pane.leftColumn;
    uint8_t* windowFirst = window + (rows ? 2 : 4);
    const uint32_t shown = ReadU16LE(windowFirst);
    if (split == 0 || f >= split + shown) return false;
    if (IsInsertion(kind)) {
        split = uint16_t(split + n);
        paneFirst = uint16_t(paneFirst + n);
        return true;
    }
    const uint32_t frozenEnd = split + shown;
    uint32_t g = (frozenEnd < f + n ? frozenEnd : f + n) - f;
    if (g == frozenEnd) --g; // at least one row (column) stays frozen
    const uint32_t fromWindow = g < shown ? g : shown;
    WriteU16LE(windowFirst, uint16_t(shown - fromWindow));
    g -= fromWindow;
    split = uint16_t(split - g);
    paneFirst = uint16_t(paneFirst >= g ? paneFirst - g : 0);
    return true;
}

namespace {

void AdjustUsedRange(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    const bool rows = IsRowKind(kind);
    uint32_t& first = rows ? sheet->usedFirstRow : sheet->usedFirstColumn;
    uint32_t& last = rows ? sheet->usedLastRow : sheet->usedLastColumn;
    const uint32_t limit = rows ? sheet->book->loader.maxRows : sheet->book->loader.maxColumns;
    if (IsInsertion(kind)) {
        if (f < first) first = f;
        uint64_t end = uint64_t(last) + n;
        if (end < uint64_t(f) + n) end = uint64_t(f) + n;
        last = uint32_t(end < limit ? end : limit);
        return;
    }
    if (f < first) {
        if (f + n <= last) {
            first = first >= n && first - n < f ? first - n : f;
            last -= n;
        } else {
            first = last = 0;
        }
    } else if (f <= last) {
        last = f + n <= last ? last - n : f;
    }
}

// Comments follow their cells; those in deleted rows (columns) go with their texts.
void AdjustComments(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    const bool rows = IsRowKind(kind);
    ChunkArray* comments = &sheet->comments;
    for (uint32_t i = comments->count; i-- > 0;) {
        auto* c = StructureChunkAt<CommentEntry>(comments, i);
        uint32_t& at = rows ? c->row : c->column;
        if (at < f) continue;
        if (IsInsertion(kind)) {
            at += n;
        } else if (at < f + n) {
            EngineFree(c->text);
            ChunkArrayRemoveAt(comments, i);
        } else {
            at -= n;
        }
    }
}

// What a deleted sheet leaves behind in references: no pointer to the freed sheet may survive.
struct SheetForget {
    const void* deleted;
    const StructureScope* scope; // the sheets in the order before the deletion
};

void* const kDeletedSheetMark = reinterpret_cast<void*>(1);

int32_t OldIndex(const SheetForget& f, const void* sheet) {
    for (uint32_t i = 0; i < f.scope->sheetCount; ++i)
        if (f.scope->sheetAt(f.scope->user, i) == sheet) return int32_t(i);
    return -1;
}

void ForgetInSpan(const SheetForget& f, void** firstSlot, void** lastSlot) {
    void* first = *firstSlot;
    void* last = *lastSlot ? *lastSlot : first;
    if (first != f.deleted && last != f.deleted) return;
    if (first == last) {
        *firstSlot = *lastSlot = kDeletedSheetMark;
        return;
    }
    // A span across sheets keeps the sheets it still covers: an end on the deleted sheet moves
    // one sheet inward.
    const int32_t a = OldIndex(f, first), b = OldIndex(f, last);
    if (a < 0 || b < 0) {
        *firstSlot = *lastSlot = kDeletedSheetMark;
        return;
    }
    const int32_t step = a < b ? 1 : -1;
    int32_t na = a, nb = b;
    if (first == f.deleted) na += step;
    if (last == f.deleted) nb -= step;
    if ((step > 0 && na > nb) || (step < 0 && na < nb)) {
        *firstSlot = *lastSlot = kDeletedSheetMark;
        return;
    }
    *firstSlot = f.scope->sheetAt(f.scope->user, uint32_t(na));
    *lastSlot = f.scope->sheetAt(f.scope->user, uint32_t(nb));
}

void ForgetInRange(const SheetForget& f, RangeRef* range) { ForgetInSpan(f, &range->first.sheet, &range->last.sheet); }

void ForgetInFormula(const SheetForget& f, Formula* formula, int depth) {
    if (!formula || (formula->flags & kFormulaIsText) || !formula->nodes || depth > 64) return;
    for (uint32_t i = 0; i < formula->nodeCount; ++i) {
        FormulaNode& node = formula->nodes[i];
        if (node.type == kNodeCellRef) {
            if (node.ref.sheet == f.deleted) node.ref.sheet = kDeletedSheetMark;
        } else if (node.type == kNodeConstant) {
            if (node.constant.cls == kCellRange && node.constant.range) ForgetInRange(f, node.constant.range);
        } else if (node.type == kNodeEmbedded) {
            ForgetInFormula(f, &node.embedded.formula, depth + 1);
        } else if (node.type == kNodeDeletedArea3d) {
            if (node.deleted3d.firstSheet == f.deleted) node.deleted3d.firstSheet = kDeletedSheetMark;
            if (node.deleted3d.lastSheet == f.deleted) node.deleted3d.lastSheet = kDeletedSheetMark;
        }
    }
}

void ForgetInTable(const SheetForget& f, ChunkArray* formulas) {
    for (uint32_t i = 0; i < formulas->count; ++i) ForgetInFormula(f, &StructureChunkAt<SharedFormula>(formulas, i)->body, 0);
}



// One cell that a change moves, removes or rewrites, pinned from the check to the end.
struct WorkItem {
    CellHandle cell;
    void* sheet;      // as formulas name it
    CellIndex* cells; // its cell index
    uint32_t position; // in its sheet's index when the change began
    uint32_t row;      // where it stood before the change
    uint32_t column;
    uint8_t rewrite;   // its formula (or range value) refers to what changes
    uint8_t onChanged; // a cell of the changed sheet
    uint8_t removed;
};

// A format lent to the inserted rows (columns) by the one before them.
struct Spread {
    uint32_t at; // column (row) in the line before the insertion
    uint16_t xf;
};

using ChangeWork = StructureWork;

void WorkInit(ChangeWork* w, const EngineAllocator* allocator) {
    *w = ChangeWork{};
    w->items.allocator = allocator;
    w->items.elementSize = sizeof(WorkItem);
    // Room for every cell of a full 65,536 x 256 sheet (255 chunks of 73,728 items), grown in
    // steps large enough that a chunk is not copied over and over while it fills.
    w->items.chunkSize = 8192;
    w->items.chunkFactor = 9;
    w->spread.allocator = allocator;
    w->spread.elementSize = sizeof(Spread);
    w->spread.chunkSize = 20;
    w->savedColumns.allocator = allocator;
    w->savedColumns.elementSize = sizeof(ColumnRecord);
    w->savedColumns.chunkSize = 20;
}

void WorkFree(ChangeWork* w) {
    for (uint32_t i = 0; i < w->items.count; ++i) CellHandleRelease(&StructureChunkAt<WorkItem>(&w->items, i)->cell);
    ChunkArrayFree(&w->items);
    ChunkArrayFree(&w->spread);
    ChunkArrayFree(&w->savedColumns);
}

void MarkCellChanged(Cell* cell) { cell->flags = uint8_t((cell->flags | kCellStored) & ~kCellSwapCurrent); }

bool StructureIsParsedFormula(const Cell* cell) {
    return cell->value.cls == kCellFormula && !(cell->value.formula.flags & kFormulaIsText) &&
           cell->value.formula.nodes && cell->value.formula.nodeCount;
}

bool RangeMentions(const RangeRef* range, const void* sheet) {
    return range->first.sheet == sheet || range->last.sheet == sheet;
}

// A deleted area that still names the sheet: its pointer must go with the sheet.
bool DeletedAreaMentions(const Formula* f, const void* sheet, int depth) {
    if ((f->flags & kFormulaIsText) || !f->nodes || depth > 32) return false;
    for (uint32_t i = 0; i < f->nodeCount; ++i) {
        const FormulaNode& node = f->nodes[i];
        if (node.type == kNodeDeletedArea3d && (node.deleted3d.firstSheet == sheet || node.deleted3d.lastSheet == sheet))
            return true;
        if (node.type == kNodeEmbedded && DeletedAreaMentions(&node.embedded.formula, sheet, depth + 1)) return true;
    }
    return false;
}

// Whether the cell's formula must be rewritten, and whether it can be.
QelError CheckCell(const SheetChange* change, const void* owner, Cell* cell, bool* rewrite) {
    *rewrite = false;
    void* changed = change->sheet;
    if (change->kind == kSheetChangeSheetDeleted && cell->value.cls == kCellRange && cell->value.range) {
        *rewrite = RangeMentions(cell->value.range, changed);
        return kQelOk;
    }
    if (!StructureIsParsedFormula(cell)) return kQelOk;
    const Formula* f = &cell->value.formula;
    if (change->kind == kSheetChangeSheetDeleted)
        *rewrite = FormulaRefersToSheet(change, f, nullptr, changed) || DeletedAreaMentions(f, changed, 0);
    else
        *rewrite = owner == changed || FormulaRefersToSheet(change, f, nullptr, changed);
    if (!*rewrite) return kQelOk;
    // Formula positions are held in the 65536 x 256 grid the references are rewritten in.
    if (cell->row > 0xFFFF || cell->column > 0xFF) return generalErrUnknownError;
    if (FormulaValueIsArrayFormula(&cell->value)) {
        // An array formula is one formula over its whole range: it stays only when the change
        // neither moves its cells nor reaches what it reads.
        const SharedFormula* array = FormulaValueGetSharedFormula(&cell->value);
        if (!array || change->kind == kSheetChangeSheetDeleted) return sheetErrArrayFormulaCannotMove;
        const bool rows = IsRowKind(change->kind);
        if (owner == changed && (rows ? array->lastRow : array->lastColumn) >= change->first)
            return sheetErrArrayFormulaCannotMove;
        SheetChange at = *change;
        at.formulaSheet = const_cast<void*>(owner);
        at.formulaRow = array->firstRow;
        at.formulaColumn = array->firstColumn;
        if (FormulaReachesChange(&at, &array->body)) return sheetErrArrayFormulaCannotMove;
        *rewrite = false;
        return kQelOk;
    }
    if (FormulaValueIsSharedMember(&cell->value))
        return FormulaCheckAdjustable(FormulaValueGetSharedFormula(&cell->value) ?
                                          &FormulaValueGetSharedFormula(&cell->value)->body : nullptr);
    return FormulaCheckAdjustable(f);
}

// The check: every cell that moves or whose formula is rewritten is pinned and listed, and every
// formula and name is known to be adjustable. Nothing is changed.
QelError CollectWork(const StructureScope* scope, const SheetChange* change, ChangeWork* w) {
    void* changed = change->sheet;
    for (uint32_t i = 0; i < scope->nameCount; ++i) {
        const Formula* name = scope->nameAt(scope->user, i);
        if (!name) continue;
        if (QelError e = FormulaCheckAdjustable(name); e != kQelOk) return e;
    }
    for (uint32_t s = 0; s < scope->sheetCount; ++s) {
        void* sheet = scope->sheetAt(scope->user, s);
        CellIndex* cells = scope->cellsAt(scope->user, s);
        if (change->kind == kSheetChangeSheetDeleted && sheet == changed) continue;
        const bool onChanged = sheet == changed;
        const bool rows = IsRowKind(change->kind);
        // Lines before the change stay where they are; the one just before an insertion lends its
        // formats to the new lines, so it is listed too.
        const uint32_t firstListed =
            change->first > 0 && IsInsertion(change->kind) ? change->first - 1 : change->first;
        CellIndexIter it;
        CellIndexIterBegin(cells, &it);
        QelError e = kQelOk;
        for (uint32_t position = 0;; ++position) {
            CellHandle h = CellIndexIterNext(&it, &e);
            if (!h) break;
            bool rewrite = false;
            e = CheckCell(change, sheet, h, &rewrite);
            const bool moves = onChanged && (rows ? h->row : h->column) >= firstListed;
            if (e == kQelOk && (rewrite || moves)) {
                WorkItem item{h, sheet, cells, position, h->row, h->column, uint8_t(rewrite), uint8_t(onChanged), 0};
                e = ChunkArrayInsertAt(&w->items, w->items.count, &item);
                if (e == kQelOk) continue; // the list holds the pin now
            }
            CellHandleRelease(&h);
            if (e != kQelOk) break;
        }
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

// Rewritten shared formula members get a formula of their own: nothing a formula or the user
// sees changes (the group's first cell keeps the spelling its file gave it).
QelError UnshareRewritten(ChangeWork* w) {
    for (uint32_t i = 0; i < w->items.count; ++i) {
        WorkItem* item = StructureChunkAt<WorkItem>(&w->items, i);
        if (!item->rewrite || !FormulaValueIsSharedMember(&item->cell->value)) continue;
        Formula copy{};
        if (QelError e = FormulaCopy(&copy, &item->cell->value.formula); e != kQelOk) return e;
        FormulaTakeSpelling(&copy, &item->cell->value.formula);
        CellSetFormula(item->cell, &copy);
    }
    return kQelOk;
}

// Preparation that changes nothing a formula or the user sees: shared formula members that are
// rewritten get a formula of their own, the formats to spread and the column table are copied.
QelError PrepareWork(const SheetChange* change, ChangeWork* w) {
    auto* sheet = static_cast<MemSheet*>(change->sheet);
    if (QelError e = UnshareRewritten(w); e != kQelOk) return e;
    const uint32_t f = change->first;
    if (IsInsertion(change->kind) && f != 0) {
        const bool rows = IsRowKind(change->kind);
        for (uint32_t i = 0; i < w->items.count; ++i) {
            const WorkItem* item = StructureChunkAt<WorkItem>(&w->items, i);
            if (!item->onChanged || (rows ? item->row : item->column) != f - 1 || item->cell->xf == 0) continue;
            Spread s{rows ? item->column : item->row, item->cell->xf};
            if (QelError e = ChunkArrayInsertAt(&w->spread, w->spread.count, &s); e != kQelOk) return e;
        }
    }
    if (change->kind == kSheetChangeColumnsInserted) {
        w->savedColumns = sheet->columns;
        w->savedColumns.data = nullptr;
        w->savedColumns.count = w->savedColumns.capacity = 0;
        for (uint32_t i = 0; i < sheet->columns.count; ++i)
            if (QelError e = ChunkArrayInsertAt(&w->savedColumns, i, ChunkArrayAt(&sheet->columns, i)); e != kQelOk)
                return e;
        w->columnsSaved = true;
    }
    return kQelOk;
}

void RestoreColumns(MemSheet* sheet, ChangeWork* w) {
    if (!w->columnsSaved) return;
    ChunkArray current = sheet->columns;
    ChunkArrayFree(&current);
    sheet->columns = w->savedColumns;
    w->savedColumns.data = nullptr;
    w->savedColumns.count = w->savedColumns.capacity = 0;
    w->columnsSaved = false;
}

// Moves the changed sheet's cells by the insertion, in place (the index order stays).
void MoveInserted(const SheetChange* change, ChangeWork* w, int sign, uint32_t limit) {
    const bool rows = IsRowKind(change->kind);
    const uint32_t f = change->first, n = change->count;
    for (uint32_t i = 0; i < w->items.count; ++i) {
        WorkItem* item = StructureChunkAt<WorkItem>(&w->items, i);
        if (!item->onChanged || item->removed) continue;
        const uint32_t old = rows ? item->row : item->column;
        if (old < f || uint64_t(old) + n >= limit) continue;
        uint32_t& at = rows ? item->cell->row : item->cell->column;
        at = sign > 0 ? old + n : old;
    }
}

// Takes a listed cell out of its sheet's index (its position from the check still holds, since
// removals go from the last position back and nothing was inserted before it).
void RemoveItem(WorkItem* item) {
    CellHandleRelease(&item->cell);
    CellIndexRemoveAt(item->cells, item->position);
    item->removed = 1;
}

// The cells an insertion pushes past the sheet's last row (column), which the check found empty
// and unformatted. They go before anything moves, while the positions from the check hold.
void RemovePushedOff(const SheetChange* change, ChangeWork* w, uint32_t limit) {
    const bool rows = IsRowKind(change->kind);
    for (uint32_t i = w->items.count; i-- > 0;) {
        WorkItem* item = StructureChunkAt<WorkItem>(&w->items, i);
        const uint32_t old = rows ? item->row : item->column;
        if (item->onChanged && old >= change->first && uint64_t(old) + change->count >= limit) RemoveItem(item);
    }
}

void RemoveSpreadCells(MemSheet* sheet, const SheetChange* change, const ChangeWork* w, uint32_t made) {
    const bool rows = IsRowKind(change->kind);
    for (uint32_t i = 0; i < w->spread.count && made > 0; ++i) {
        const Spread* s = StructureChunkAt<Spread>(&w->spread, i);
        for (uint32_t k = 0; k < change->count && made > 0; ++k, --made) {
            const uint32_t column = rows ? s->at : change->first + k, row = rows ? change->first + k : s->at;
            QelError e = kQelOk;
            const uint32_t at = CellIndexFind(&sheet->cells, column, row, &e);
            CellHandle h = e == kQelOk ? CellIndexGetAt(&sheet->cells, at, &e) : nullptr;
            const bool match = h && h->row == row && h->column == column;
            CellHandleRelease(&h);
            if (match) CellIndexRemoveAt(&sheet->cells, at);
        }
    }
}

// The part of an insertion that needs memory: new column records and the spread formats. On
// failure it is undone and the workbook is as before.
QelError ApplyInsertion(const SheetChange* change, ChangeWork* w) {
    auto* sheet = static_cast<MemSheet*>(change->sheet);
    const uint32_t f = change->first, n = change->count;
    if (change->kind == kSheetChangeColumnsInserted) {
        if (QelError e = AdjustColumnTable(sheet, change->kind, f, n); e != kQelOk) {
            RestoreColumns(sheet, w);
            return e;
        }
    }
    const bool rows = IsRowKind(change->kind);
    const uint32_t limit = rows ? sheet->book->loader.maxRows : sheet->book->loader.maxColumns;
    RemovePushedOff(change, w, limit);
    MoveInserted(change, w, 1, limit);
    uint32_t made = 0;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < w->spread.count && e == kQelOk; ++i) {
        const Spread* s = StructureChunkAt<Spread>(&w->spread, i);
        for (uint32_t k = 0; k < n && e == kQelOk; ++k) {
            e = rows ? MemSheetSetCellXf(sheet, s->at, f + k, s->xf) : MemSheetSetCellXf(sheet, f + k, s->at, s->xf);
            if (e == kQelOk) ++made;
        }
    }
    if (e != kQelOk) {
        RemoveSpreadCells(sheet, change, w, made);
        MoveInserted(change, w, -1, limit);
        RestoreColumns(sheet, w);
        return e;
    }
    return kQelOk;
}

// Rewrites the listed formulas (and, for a deleted sheet, range values) from where they stood.
void RewriteFormulas(SheetChange* change, ChangeWork* w, const SheetForget* forget) {
    for (uint32_t i = 0; i < w->items.count; ++i) {
        WorkItem* item = StructureChunkAt<WorkItem>(&w->items, i);
        if (!item->rewrite || item->removed) continue;
        Cell* cell = item->cell;
        if (cell->value.cls == kCellRange) {
            if (forget) ForgetInRange(*forget, cell->value.range);
        } else {
            change->formulaSheet = item->sheet;
            change->formulaRow = uint16_t(item->row);
            change->formulaColumn = uint8_t(item->column);
            change->currentSheet = item->sheet;
            (void)FormulaAdjustReferences(change, &cell->value.formula, nullptr); // checked before
            if (forget) ForgetInFormula(*forget, &cell->value.formula, 0);
        }
        MarkCellChanged(cell);
    }
}

void RewriteNames(const StructureScope* scope, SheetChange* change, const SheetForget* forget) {
    change->formulaSheet = nullptr;
    change->formulaRow = 0;
    change->formulaColumn = 0;
    for (uint32_t i = 0; i < scope->nameCount; ++i) {
        Formula* name = scope->nameAt(scope->user, i);
        if (!name) continue;
        (void)FormulaAdjustReferences(change, name, nullptr); // checked before
        if (forget) ForgetInFormula(*forget, name, 0);
    }
}

// The sheets and names of the in-memory workbook.
void* BookSheetAt(void* user, uint32_t i) { return WorkbookGetSheet(static_cast<Workbook*>(user), i); }
CellIndex* BookCellsAt(void* user, uint32_t i) { return &WorkbookGetSheet(static_cast<Workbook*>(user), i)->cells; }
Formula* BookNameAt(void* user, uint32_t i) {
    auto* entry = StructureChunkAt<DefinedNameEntry>(&static_cast<Workbook*>(user)->names, i);
    return entry->inUse ? &entry->name.formula : nullptr;
}
StructureScope BookScope(Workbook* book, uint32_t kind) {
    return StructureScope{book, book->sheets.count, BookSheetAt, BookCellsAt, book->names.count, BookNameAt,
                          IsRowKind(kind) ? book->loader.maxRows : book->loader.maxColumns};
}

// Deleted rows (columns) take their cells with them; the cells after them move back.
void ApplyDeletion(const SheetChange* change, ChangeWork* w) {
    const bool rows = IsRowKind(change->kind);
    const uint32_t f = change->first, n = change->count;
    for (uint32_t i = w->items.count; i-- > 0;) {
        WorkItem* item = StructureChunkAt<WorkItem>(&w->items, i);
        if (!item->onChanged) continue;
        const uint32_t old = rows ? item->row : item->column;
        if (old < f) continue;
        if (old < uint64_t(f) + n) {
            RemoveItem(item);
            continue;
        }
        (rows ? item->cell->row : item->cell->column) = old - n;
    }
}

void AdjustMergedRanges(MemSheet* sheet, const SheetChange* change) {
    for (uint32_t i = sheet->merged.count; i-- > 0;) {
        bool changed = false, removed = false;
        CellRangeAdjust(change, StructureChunkAt<CellRange>(&sheet->merged, i), &changed, &removed);
        if (removed) ChunkArrayRemoveAt(&sheet->merged, i);
    }
}

// The formulas a chart holds follow the change like cell formulas do. A formula the adjustment
// cannot rewrite (an external name) keeps its references; the chart's cached values stay until the
// next refresh. Charts were loaded before the change began.
void AdjustChartFormula(SheetChange* change, Formula* formula, void* formulaSheet, const SheetForget* forget) {
    if (!formula || !FormulaIsParsed(formula) || FormulaCheckAdjustable(formula) != kQelOk) return;
    change->formulaSheet = formulaSheet;
    change->formulaRow = 0;
    change->formulaColumn = 0;
    change->currentSheet = formulaSheet;
    (void)FormulaAdjustReferences(change, formula, nullptr); // checked just before
    if (forget) ForgetInFormula(*forget, formula, 0);
}

void AdjustChartText(SheetChange* change, ChartText* text, void* formulaSheet, const SheetForget* forget) {
    if (text->hasFormula) AdjustChartFormula(change, &text->formula, formulaSheet, forget);
}

void AdjustChartFormulas(Workbook* book, SheetChange* change, const SheetForget* forget) {
    for (uint32_t s = 0; s < book->sheets.count; ++s) {
        MemSheet* holder = WorkbookGetSheet(book, s);
        if (forget && holder == forget->deleted) continue; // its charts go with it
        for (uint32_t c = 0; c < holder->charts.count; ++c) {
            ChartModel* model = StructureChunkAt<SheetChartEntry>(&holder->charts, c)->model;
            if (!model) continue;
            // A chart whose data sheet goes keeps no pointer to it.
            if (forget && model->source == forget->deleted) model->source = holder;
            void* sheet = model->source && model->source != book->document ? model->source : holder;
            for (uint32_t i = 0; i < model->series.count; ++i) {
                ChartSeries* series = ChartGetSeries(model, i);
                for (uint32_t k = 0; k < kChartFormulaSlots; ++k)
                    if (series->formulaPresent[k]) AdjustChartFormula(change, &series->formulas[k], sheet, forget);
                AdjustChartText(change, &series->name, sheet, forget);
            }
            for (uint32_t i = 0; i < model->axes.count; ++i)
                AdjustChartText(change, &StructureChunkAt<ChartAxis>(&model->axes, i)->title, sheet, forget);
            AdjustChartText(change, &model->title, sheet, forget);
        }
    }
}

// The chain is rebuilt and everything recalculated after a change. A chain that is not built in
// this program yet answers not-implemented, which leaves the cached results as they are.
QelError RebuildChain(Workbook* book, const EngineLocale* locale) {
    Document* document = book->document;
    if (!document) return kQelOk;
    QelError e = CalcChainBuild(document);
    if (e == kQelOk) e = CalcChainRecalcAll(document, locale);
    return e == generalErrNotImplemented ? kQelOk : e;
}

} // namespace

QelError WorkbookApplySheetChange(SheetChange* change, const EngineLocale* locale) {
    (void)locale;
    if (!change || !change->sheet || change->kind > kSheetChangeColumnsDeleted) return generalErrInvalidParameter;
    auto* sheet = static_cast<MemSheet*>(change->sheet);
    Workbook* book = sheet->book;
    if (!book) return generalErrInvalidParameter;
    const uint32_t kind = change->kind, f = change->first, n = change->count;
    if (kind != kSheetChangeSheetDeleted && n == 0) return kQelOk;

    // Charts are loaded before anything moves, so that their formulas follow the change too.
    if (book->document) {
        if (QelError e = WorkbookLoadAllCharts(book->document); e != kQelOk) return e;
    }
    ChangeWork w;
    WorkInit(&w, &book->host.allocator);
    const StructureScope scope = BookScope(book, kind);
    QelError e = CollectWork(&scope, change, &w);
    if (e == kQelOk) e = PrepareWork(change, &w);
    if (e == kQelOk && IsInsertion(kind)) e = ApplyInsertion(change, &w);
    if (e != kQelOk) {
        WorkFree(&w);
        return e;
    }
    // From here on nothing can fail: every formula was checked and every cell is pinned.
    if (kind == kSheetChangeSheetDeleted) {
        SheetForget forget{sheet, &scope};
        RewriteNames(&scope, change, &forget);
        RewriteFormulas(change, &w, &forget);
        AdjustChartFormulas(book, change, &forget);
        for (uint32_t s = 0; s < book->sheets.count; ++s) {
            MemSheet* other = *StructureChunkAt<MemSheet*>(&book->sheets, s);
            if (other == sheet) continue;
            ForgetInTable(forget, &other->formulas);
            ForgetInTable(forget, &other->secondFormulas);
        }
        WorkFree(&w);
        return kQelOk;
    }
    if (kind == kSheetChangeColumnsDeleted) (void)AdjustColumnTable(sheet, kind, f, n); // deletion needs no memory
    if (IsRowKind(kind)) AdjustRowTable(sheet, kind, f, n);
    RewriteNames(&scope, change, nullptr);
    AdjustPanes(sheet, kind, f, n);
    AdjustUsedRange(sheet, kind, f, n);
    RewriteFormulas(change, &w, nullptr);
    AdjustChartFormulas(book, change, nullptr);
    if (!IsInsertion(kind)) ApplyDeletion(change, &w);
    for (uint32_t i = 0; i < w.items.count; ++i) {
        WorkItem* item = StructureChunkAt<WorkItem>(&w.items, i);
        if (item->onChanged && !item->removed && (IsRowKind(kind) ? item->row : item->column) >= f)
            MarkCellChanged(item->cell);
    }
    WorkFree(&w);
    AdjustComments(sheet, kind, f, n);
    AdjustMergedRanges(sheet, change);
    return RebuildChain(book, locale);
}

namespace {

QelError InsertLines(MemSheet* sheet, uint32_t kind, uint32_t first, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    if (count > 0xFFFF) return sheetErrInsertPushesCells;
    if (QelError e = CheckInsertion(sheet, kind == kSheetChangeRowsInserted, first, count); e != kQelOk) return e;
    SheetChange change{kind, sheet, nullptr, 0, 0, sheet, first, uint16_t(count)};
    return WorkbookApplySheetChange(&change, locale);
}

// The count of a change is 16 bits wide: a larger block is deleted in steps from the same place.
QelError DeleteLines(MemSheet* sheet, uint32_t kind, uint32_t first, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    while (count > 0) {
        const uint32_t step = count > 0xFFFF ? 0xFFFF : count;
        SheetChange change{kind, sheet, nullptr, 0, 0, sheet, first, uint16_t(step)};
        if (QelError e = WorkbookApplySheetChange(&change, locale); e != kQelOk) return e;
        count -= step;
    }
    return kQelOk;
}

} // namespace

QelError MemSheetInsertRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    return InsertLines(sheet, kSheetChangeRowsInserted, first, count, locale);
}

QelError MemSheetInsertColumns(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    return InsertLines(sheet, kSheetChangeColumnsInserted, first, count, locale);
}

QelError MemSheetDeleteRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    return DeleteLines(sheet, kSheetChangeRowsDeleted, first, count, locale);
}

QelError MemSheetDeleteColumns(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    return DeleteLines(sheet, kSheetChangeColumnsDeleted, first, count, locale);
}

QelError WorkbookInsertSheet(Document* document, MemSheet* before, MemSheet** out, uint32_t type,
                             const EngineLocale* locale) {
    if (out) *out = nullptr;
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !out) return generalErrInvalidParameter;
    if (book->sheets.count == 0) return generalErrUnknownError;
    if (type != 0 && type != 2) return generalErrNotImplemented;
    const WCHAR* base = type == 2 ? u"Chart" : u"Sheet";
    if (locale && locale->sheetBaseName) {
        const WCHAR* word = type == 2 ? locale->chartSheetBaseName : locale->sheetBaseName;
        if (word) base = word;
    }
    WCHAR* name = nullptr;
    QelError e = DocumentMakeUniqueSheetName(document, base, &name);
    if (e != kQelOk) return e;
    uint32_t at = book->sheets.count;
    if (before) {
        int32_t i = WorkbookGetSheetIndex(before);
        if (i >= 0 && uint32_t(i) < book->sheets.count) at = uint32_t(i);
    }
    auto* sheet = static_cast<MemSheet*>(EngineAlloc(sizeof(MemSheet)));
    if (!sheet) {
        EngineFree(name);
        return generalErrMemoryError;
    }
    e = MemSheetInit(book, sheet, type, name, nullptr, &book->sheetCallbacks);
    EngineFree(name);
    if (e == kQelOk) e = MemSheetLoad(book, document, sheet);
    if (e == kQelOk) e = ChunkArrayInsertAt(&book->sheets, at, &sheet);
    if (e != kQelOk) {
        MemSheetFree(sheet);
        return e == generalErrUnknownError ? generalErrMemoryError : e;
    }
    if (book->firstSheetTab >= at && book->firstSheetTab + 1 < book->sheets.count) ++book->firstSheetTab;
    *out = sheet;
    return kQelOk;
}

QelError WorkbookDeleteSheet(Document* document, MemSheet* sheet, const EngineLocale* locale) {
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !sheet) return generalErrInvalidParameter;
    const int32_t found = WorkbookGetSheetIndex(sheet);
    if (found < 0 || uint32_t(found) >= book->sheets.count) return generalErrUnknownError;
    const uint32_t at = uint32_t(found);
    if (book->sheets.count == 1) return sheetErrOnlySheet;
    uint32_t visible = 0;
    for (uint32_t i = 0; i < book->sheets.count; ++i) {
        const MemSheet* s = WorkbookGetSheet(book, i);
        if ((s->type == 0 || s->type == 2) && s->visibility == 0) ++visible;
    }
    if (visible == 1) return sheetErrLastVisibleSheet;
    // References to the sheet are rewritten while the old sheet order is still at hand; a failure
    // (a formula that cannot be rewritten, memory) keeps the sheet and changes nothing.
    if (QelError e = CalcChainRemoveSheet(document, SheetFromMemSheet(sheet));
        e != kQelOk && e != generalErrNotImplemented)
        return e;
    SheetChange change{kSheetChangeSheetDeleted, sheet, nullptr, 0, 0, nullptr, 0, 0};
    if (QelError e = WorkbookApplySheetChange(&change, locale); e != kQelOk) {
        (void)RebuildChain(book, locale); // the sheet stays: its cells rejoin the chain
        return e;
    }
    // Names scoped to the sheet lose their scope: a deleted sheet is marked by the value 1.
    for (uint32_t i = 0; i < book->names.count; ++i) {
        auto* entry = StructureChunkAt<DefinedNameEntry>(&book->names, i);
        if (entry->inUse && entry->name.scopeSheet == sheet) entry->name.scopeSheet = kSheetDeleted;
    }
    const bool wasActive = book->activeSheet == sheet;
    ChunkArrayRemoveAt(&book->sheets, at);
    if (book->firstSheetTab > at || (book->firstSheetTab == at && book->firstSheetTab >= book->sheets.count))
        --book->firstSheetTab;
    if (wasActive) book->activeSheet = nullptr;
    MemSheetFree(sheet);
    // The new active sheet: the first visible worksheet from the deleted place on, else the
    // nearest one before it, else the first sheet.
    MemSheet* next = nullptr;
    for (uint32_t i = at; i < book->sheets.count && !next; ++i) {
        MemSheet* s = WorkbookGetSheet(book, i);
        if (s->type == 0 && s->visibility == 0) next = s;
    }
    for (uint32_t i = at; i-- > 0 && !next;) {
        MemSheet* s = WorkbookGetSheet(book, i);
        if (s->type == 0 && s->visibility == 0) next = s;
    }
    if (!next) next = WorkbookGetSheet(book, 0);
    if (QelError e = WorkbookSetActiveSheet(book, next); e != kQelOk) return e;
    return RebuildChain(book, locale);
}

namespace {

// Whether the text holds the search text, ignoring case.
bool TextContains(const WCHAR* text, const WCHAR* search) {
    if (!text) return false;
    const uint32_t length = WStrLen(search);
    for (const WCHAR* p = text; *p; ++p) {
        uint32_t i = 0;
        while (i < length && p[i] && WCharToUpper(p[i]) == WCharToUpper(search[i])) ++i;
        if (i == length) return true;
    }
    return false;
}

// Whether the cell's shown value (a constant or a formula's result) holds the search text.
QelError CellMatches(const Cell* cell, const WCHAR* search, bool* match) {
    *match = false;
    const Value* v = &cell->value.value;
    if (cell->value.cls == kCellRange) return kQelOk;
    if (v->type != kValueInt && v->type != kValueNumber && v->type != kValueText) return kQelOk;
    WCHAR* text = ValueToText(v, nullptr);
    if (!text) return generalErrMemoryError;
    *match = TextContains(text, search);
    EngineFree(text);
    return kQelOk;
}

} // namespace

QelError WorkbookFind(Document* document, FindRequest* request) {
    // Walks the sheets through the document handles, so a workbook still read from its .xls file
    // is searched the same way as one held in memory.
    const uint32_t sheetCount = DocumentGetSheetCount(document);
    if (!request || sheetCount == 0 || !request->text || !request->text[0])
        return generalErrInvalidParameter;
    Sheet* active = DocumentGetActiveSheet(document);
    if (!active)
        active = DocumentGetSheet(document, 0);
    if (!active || !SheetGetCellStore(active))
        return generalErrInvalidParameter;
    const bool whole = request->wholeWorkbook != 0;
    uint32_t selectedColumn = 0, selectedRow = 0;
    QelError e = SheetGetSelection(active, &selectedColumn, &selectedRow, nullptr, nullptr);
    if (e != kQelOk)
        return e;
    Sheet* sheet = active;
    uint32_t start = 0;
    if (request->restart) {
        request->restart = 0;
        if (whole)
            sheet = DocumentGetSheet(document, 0);
    } else {
        CellIndex* cells = SheetGetCellStore(active);
        start = CellIndexFind(cells, selectedColumn, selectedRow, &e);
        if (e != kQelOk) return e;
        if (start >= cells->entries.count)
            start = 0;
    }
    const int32_t startSheet = SheetGetIndex(sheet);
    if (startSheet < 0)
        return generalErrInvalidParameter;
    uint64_t total = 0;
    for (uint32_t s = 0; s < sheetCount; ++s) {
        Sheet* candidate = DocumentGetSheet(document, s);
        const CellIndex* cells = candidate ? SheetGetCellStore(candidate) : nullptr;
        if (cells && (whole || candidate == sheet))
            total += cells->entries.count;
    }
    // Every cell is visited once, from the start around to it again.
    bool selectedMatched = false;
    int32_t s = startSheet;
    uint32_t position = start;
    for (uint64_t visited = 0; visited < total;) {
        Sheet* current = DocumentGetSheet(document, uint32_t(s));
        CellIndex* cells = current ? SheetGetCellStore(current) : nullptr;
        if (!cells || position >= cells->entries.count) {
            position = 0;
            if (whole)
                s = (s + 1) % int32_t(sheetCount);
            continue;
        }
        CellHandle h = CellIndexGetAt(cells, position, &e);
        if (e != kQelOk) return e;
        ++visited;
        ++position;
        if (!h) continue;
        bool match = false;
        e = CellMatches(h, request->text, &match);
        const uint32_t row = h->row, column = h->column;
        CellHandleRelease(&h);
        if (e != kQelOk) return e;
        if (!match) continue;
        if (current == active && row == selectedRow && column == selectedColumn) {
            selectedMatched = true;
            continue;
        }
        if (row > 0xFFFF || column > 0xFF) continue; // outside the grid a selection can name
        if (current != active) {
            DocumentSetActiveSheet(document, current);
            if (DocumentGetActiveSheet(document) != current)
                return generalErrUnknownError;
        }
        return SheetSetSelection(current, column, row, column, row);
    }
    return selectedMatched ? kQelOk : generalErrItemNotFound;
}

namespace {

bool InRect(const CellRange* r, int64_t row, int64_t column) {
    return r && r->firstRow <= row && row <= r->lastRow && r->firstColumn <= column && column <= r->lastColumn;
}

bool RectInside(const CellRange* r, const CellRect& inner) {
    return r && r->firstRow <= inner.firstRow && inner.lastRow <= r->lastRow && r->firstColumn <= inner.firstColumn &&
           inner.lastColumn <= r->lastColumn;
}

// Appends one entry for each reference of the formula to the sheet that lies wholly inside one
// of the ranges.
QelError ListReferences(const Formula* f, MemSheet* owner, uint32_t row, uint32_t column, MemSheet* sheet,
                        const CellRange* range, const CellRange* extra, DynArray* out, int depth) {
    if (!f || (f->flags & kFormulaIsText) || !f->nodes || depth > 32) return kQelOk;
    for (uint32_t i = 0; i < f->nodeCount; ++i) {
        const FormulaNode* node = &f->nodes[i];
        CellRect rect{};
        if (node->type == kNodeCellRef) {
            if ((node->ref.sheet ? node->ref.sheet : owner) != sheet) continue;
            CellRefResolve(&rect.firstRow, &rect.firstColumn, &node->ref, int32_t(row), int32_t(column));
            rect.lastRow = rect.firstRow;
            rect.lastColumn = rect.firstColumn;
        } else if (node->type == kNodeConstant && node->constant.cls == kCellRange && node->constant.range) {
            void* first = nullptr;
            void* last = nullptr;
            AreaRefResolve(node->constant.range, owner, int32_t(row), int32_t(column), &first, &last, &rect);
            if (first != sheet || last != sheet) continue;
        } else {
            const Formula* inner = node->type == kNodeEmbedded ? &node->embedded.formula
                                   : node->type == kNodeShared ? FormulaNodeGetSharedFormula(node)
                                                               : nullptr;
            if (QelError e = ListReferences(inner, owner, row, column, sheet, range, extra, out, depth + 1); e)
                return e;
            continue;
        }
        if (!RectInside(range, rect) && !RectInside(extra, rect)) continue;
        ReferringFormula entry{owner, row, column};
        if (QelError e = DynArrayInsertAt(out, out->count, &entry); e != kQelOk) return e;
    }
    return kQelOk;
}

} // namespace

QelError DocumentFindReferringFormulas(Document* document, DynArray* out, MemSheet* sheet, const CellRange* range,
                                       const CellRange* extra) {
    if (!out) return generalErrInvalidParameter;
    *out = DynArray{sizeof(ReferringFormula), 0, 0, 16, nullptr};
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !sheet || !range) return generalErrInvalidParameter;
    QelError e = kQelOk;
    for (uint32_t s = 0; s < book->sheets.count && e == kQelOk; ++s) {
        MemSheet* owner = WorkbookGetSheet(book, s);
        CellIndexIter it;
        CellIndexIterBegin(&owner->cells, &it);
        while (CellHandle h = CellIndexIterNext(&it, &e)) {
            const bool inside = owner == sheet && (InRect(range, h->row, h->column) || InRect(extra, h->row, h->column));
            if (!inside && h->value.cls == kCellFormula)
                e = ListReferences(&h->value.formula, owner, h->row, h->column, sheet, range, extra, out, 0);
            CellHandleRelease(&h);
            if (e != kQelOk) break;
        }
    }
    if (e != kQelOk) DynArrayFree(out);
    return e;
}

QelError StructureCheckPushedOff(CellIndex* cells, bool rows, uint32_t first, uint32_t count, uint32_t limit) {
    CellIndexIter it;
    CellIndexIterBegin(cells, &it);
    QelError e = kQelOk;
    while (CellHandle h = CellIndexIterNext(&it, &e)) {
        const uint32_t at = rows ? h->row : h->column;
        const bool content = h->value.cls != kCellConstant || h->value.value.type != kValueEmpty || h->xf != 0;
        const bool pushedOff = at >= first && uint64_t(at) + count >= limit;
        CellHandleRelease(&h);
        if (content && pushedOff) return sheetErrInsertPushesCells;
    }
    return e;
}

QelError StructurePrepareCells(const StructureScope* scope, const SheetChange* change, const EngineAllocator* allocator,
                               StructureWork* work) {
    WorkInit(work, allocator);
    QelError e = CollectWork(scope, change, work);
    if (e == kQelOk) e = UnshareRewritten(work);
    if (e != kQelOk) WorkFree(work);
    return e;
}

void StructureApplyToCells(const StructureScope* scope, SheetChange* change, StructureWork* work) {
    const uint32_t kind = change->kind;
    if (IsInsertion(kind)) {
        RemovePushedOff(change, work, scope->lineLimit);
        MoveInserted(change, work, 1, scope->lineLimit);
    }
    RewriteNames(scope, change, nullptr);
    RewriteFormulas(change, work, nullptr);
    if (!IsInsertion(kind)) ApplyDeletion(change, work);
    for (uint32_t i = 0; i < work->items.count; ++i) {
        WorkItem* item = StructureChunkAt<WorkItem>(&work->items, i);
        if (item->onChanged && !item->removed && (IsRowKind(kind) ? item->row : item->column) >= change->first)
            MarkCellChanged(item->cell);
    }
}

void StructureWorkFree(StructureWork* work) { WorkFree(work); }

void StructureApplySheetDeletion(const StructureScope* scope, SheetChange* change, StructureWork* work) {
    const SheetForget forget{change->sheet, scope};
    RewriteNames(scope, change, &forget);
    RewriteFormulas(change, work, &forget);
}

void StructureForgetSheetInTable(const StructureScope* scope, const void* deleted, ChunkArray* formulas) {
    ForgetInTable(SheetForget{deleted, scope}, formulas);
}

void StructureForgetSheetInSpan(const StructureScope* scope, const void* deleted, void** first, void** last) {
    ForgetInSpan(SheetForget{deleted, scope}, first, last);
}
