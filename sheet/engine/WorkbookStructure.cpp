// Structural operations of the in-memory workbook. Cells, comments, row and column records,
// frozen panes, the used range and the sheet list follow a change here, and a deleted sheet
// leaves no pointer behind; the rewriting of formula references and merged ranges, charts, and
// the rebuilding of the calculation chain belong to the reference-adjustment and calculation
// modules and are not done by this file.
#include "sheet/engine/WorkbookStructure.h"

#include <cstring>

#include "sheet/engine/Document.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/MemSheet.h"
#include "sheet/engine/MemSheetCell.h"
#include "sheet/engine/Workbook.h"
#include "sheet/fileio/DocumentServices.h"
#include "sheet/formula/Formula.h"
#include "sheet/formula/FormulaNode.h"

namespace {

// Insertions and deletions of rows or columns are turned into one SheetChange, which a single
// routine applies to the column or row records, the panes, the used range, the cells and then the
// comments. Insertions are checked in full before anything moves; the steps after that are not
// rolled back when one fails. Inserting a sheet builds it completely and then links it into the
// list. Deleting one first marks or moves the references in names, formulas and ranges while the
// sheet is still listed, then unlinks and frees it, and last picks a new active sheet.
constexpr uint32_t kLastPackedRow = 65535;
constexpr uint32_t kLastPackedColumn = 255;
// Highest column number that an insertion may leave in a column record; larger results are cut to
// it.
constexpr uint32_t kColumnTableLimit = 0x3FFF;

// Unchecked cast of an element's address: T must be the stored element type, which is MemSheet*
// for the sheet list. The pointer leads into the array, so it must not be used after elements are
// inserted or removed.
template <typename T> T* At(const ChunkArray* a, uint32_t i) { return static_cast<T*>(ChunkArrayAt(a, i)); }

bool IsRowKind(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeRowsDeleted; }
bool IsInsertion(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeColumnsInserted; }

// Reads the low byte first whatever the machine's byte order: bytes 34 12 (hex) give 0x1234.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Checks whether an insertion keeps every cell with content or format on the sheet.
QelError CheckInsertion(MemSheet* sheet, bool rows, uint32_t first, uint32_t count) {
    // The checks only read, so a refused insertion leaves the sheet as it was.
    Workbook* book = sheet->book;
    const uint32_t limit = rows ? book->loader.maxRows : book->loader.maxColumns;
    if (uint64_t(first) + count >= limit) return sheetErrInsertPushesCells;
    const uint32_t usedLast = rows ? sheet->usedLastRow : sheet->usedLastColumn;
    // Works out the end that AdjustUsedRange will set, so both must use the same arithmetic. With
    // the last used row 10, inserting 5 rows at 4 gives 15, and inserting them at 20 gives 25,
    // because the inserted rows count as used.
    uint64_t end = uint64_t(usedLast) + count;
    if (end < uint64_t(first) + count) end = uint64_t(first) + count;
    if (end > limit) end = limit;
    if (end > (rows ? kLastPackedRow : kLastPackedColumn)) return sheetErrUsedRangeOffSheet;
    CellIndexIter it;
    CellIndexIterBegin(&sheet->cells, &it);
    QelError e = kQelOk;
    while (CellHandle h = CellIndexIterNext(&it, &e)) {
        const uint32_t at = rows ? h->row : h->column;
        // A cell blocks the insertion if it holds a formula, a range, a constant that isn't empty,
        // or a format. Blank unformatted cells may fall off the end; AdjustCells removes them by
        // the same limit test.
        const bool content = h->value.cls != kCellConstant || h->value.value.type != kValueEmpty || h->xf != 0;
        const bool pushedOff = at >= first && uint64_t(at) + count >= limit;
        // Both answers are taken before the release, since the handle is cleared by it and the
        // early return must not leave the cell's block pinned.
        CellHandleRelease(&h);
        if (content && pushedOff) return sheetErrInsertPushesCells;
    }
    // The iterator gives null at the end and also on a failed read; only e tells the two apart.
    return e;
}

// Each record describes a run of columns, first to last inclusive. An insertion shifts or widens
// runs; a deletion shifts, shortens or removes them.
QelError AdjustColumnTable(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    if (f >= 256 || n == 0) return kQelOk;
    ChunkArray* columns = &sheet->columns;
    if (kind == kSheetChangeColumnsInserted) {
        for (uint32_t i = 0; i < columns->count; ++i) {
            auto* r = At<ColumnRecord>(columns, i);
            if (r->last < f) continue;
            // A run that starts at or before f and reaches it keeps its start and only grows: 2..5
            // with 3 columns inserted at 4 becomes 2..8, so the new columns take over its
            // settings. A run starting after f moves as a whole.
            if (r->first > f) r->first = r->first + n > kColumnTableLimit ? kColumnTableLimit : r->first + n;
            r->last = r->last + n > kColumnTableLimit ? kColumnTableLimit : r->last + n;
        }
        // A widened run may be a hidden one, so the inserted columns are set visible one by one.
        // This is not done for an insertion at column 0.
        if (f != 0) {
            for (uint32_t c = f; c < f + n; ++c)
                if (QelError e = MemSheetSetColumnHidden(sheet, c, 0); e != kQelOk) return e;
        }
        return kQelOk;
    }
    const uint32_t end = f + n; // one past the deleted block
    // Counting down lets a record be removed without skipping the one that slides into its place.
    for (uint32_t i = columns->count; i-- > 0;) {
        auto* r = At<ColumnRecord>(columns, i);
        if (r->last < f) continue;
        // With columns 3 to 5 deleted (f 3, end 6), 7..9 becomes 4..6, 1..8 becomes 1..5, 1..4
        // becomes 1..2, 4..8 becomes 3..5, and 3..5 itself is removed.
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

// Row records stand for one row each, so they are moved or removed but never widened. The walk
// goes backwards because of the removals.
void AdjustRowTable(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    ChunkArray* rows = &sheet->rows;
    for (uint32_t i = rows->count; i-- > 0;) {
        auto* r = At<RowRecord>(rows, i);
        if (r->row < f) continue;
        if (kind == kSheetChangeRowsInserted) r->row += n;
        else if (r->row < f + n) ChunkArrayRemoveAt(rows, i);
        else r->row -= n;
    }
}

// The frozen lines are the split lines that start at the window's first shown one, so they end
// just before split + shown. A change at or beyond that end leaves the panes alone.
void AdjustPanes(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    SheetPane pane = sheet->pane;
    const bool rows = IsRowKind(kind);
    // These two references point into the local copy of the pane; nothing reaches the sheet until
    // MemSheetSetPane is called.
    uint16_t& split = rows ? pane.horizontalSplit : pane.verticalSplit;
    uint16_t& paneFirst = rows ? pane.topRow : pane.leftColumn;
    // The window settings are raw bytes: the first shown row is a 16-bit number at offset 2, the
    // first shown column one at offset 4.
    uint8_t* windowFirst = sheet->window + (rows ? 2 : 4);
    const uint32_t shown = ReadU16(windowFirst);
    if (split == 0 || f >= split + shown) return;
    if (IsInsertion(kind)) {
        split = uint16_t(split + n);
        paneFirst = uint16_t(paneFirst + n);
        MemSheetSetPane(sheet, &pane);
        return;
    }
    const uint32_t frozenEnd = split + shown;
    // Number of deleted lines that lie before the end of the frozen part. With 2 as the first
    // shown row, 3 frozen rows and rows 0 to 3 deleted, the end is 5 and g is 4.
    uint32_t g = (frozenEnd < f + n ? frozenEnd : f + n) - f;
    if (g == frozenEnd) --g; // at least one row (column) stays frozen
    // The deleted lines are taken from the scroll position first and only the rest from the split.
    // In the example above the first shown row goes from 2 to 0 and the split from 3 to 1. As g is
    // less than shown + split, the split can't reach 0, which would mean no frozen pane.
    const uint32_t fromWindow = g < shown ? g : shown;
    WriteU16(windowFirst, uint16_t(shown - fromWindow));
    g -= fromWindow;
    split = uint16_t(split - g);
    // Stops at 0 instead of wrapping round in the unsigned 16-bit field.
    paneFirst = uint16_t(paneFirst >= g ? paneFirst - g : 0);
    MemSheetSetPane(sheet, &pane);
}

void AdjustUsedRange(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    const bool rows = IsRowKind(kind);
    uint32_t& first = rows ? sheet->usedFirstRow : sheet->usedFirstColumn;
    uint32_t& last = rows ? sheet->usedLastRow : sheet->usedLastColumn;
    const uint32_t limit = rows ? sheet->book->loader.maxRows : sheet->book->loader.maxColumns;
    if (IsInsertion(kind)) {
        // Inserted lines count as used, so the range stretches to take them in: 5..10 with 3 lines
        // inserted at 2 becomes 2..13, and inserted at 20 it becomes 5..23, unless the sheet limit
        // cuts it.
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
            // The deletion covers the whole used range, which is then reset to 0..0.
            first = last = 0;
        }
    } else if (f <= last) {
        // For a used range of 2..10, deleting 4 to 6 gives 2..7 and deleting 4 to 20 gives 2..4.
        // Ending at f, not f - 1, keeps last from falling below first when f equals first.
        last = f + n <= last ? last - n : f;
    }
}

// Comments follow their cells; those in deleted rows (columns) go with their texts.
void AdjustComments(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    const bool rows = IsRowKind(kind);
    ChunkArray* comments = &sheet->comments;
    for (uint32_t i = comments->count; i-- > 0;) {
        auto* c = At<CommentEntry>(comments, i);
        uint32_t& at = rows ? c->row : c->column;
        if (at < f) continue;
        if (IsInsertion(kind)) {
            at += n;
        } else if (at < f + n) {
            // The entry owns its text, and c points into the array, so the text has to be freed
            // before the entry is removed.
            EngineFree(c->text);
            ChunkArrayRemoveAt(comments, i);
        } else {
            at -= n;
        }
    }
}

// Moves, removes and spreads the cells of the changed sheet.
QelError AdjustCells(MemSheet* sheet, uint32_t kind, uint32_t f, uint32_t n) {
    const bool rows = IsRowKind(kind);
    const uint32_t limit = rows ? sheet->book->loader.maxRows : sheet->book->loader.maxColumns;
    // Addresses are changed in place and the entries are not sorted again. That works because
    // every cell from f on moves by the same amount, which keeps the index in row-major order once
    // the deleted cells are gone.
    CellIndex* index = &sheet->cells;
    QelError e = kQelOk;
    // Walking from the end keeps the positions still to visit valid when a cell is removed.
    for (uint32_t i = index->entries.count; i-- > 0;) {
        CellHandle h = CellIndexGetAt(index, i, &e);
        if (e != kQelOk) return e;
        if (!h) continue;
        // This refers into the cell itself and is valid only while the handle pins the block, so
        // nothing may use it after the release below.
        uint32_t& at = rows ? h->row : h->column;
        bool remove = false;
        if (at >= f) {
            if (IsInsertion(kind)) {
                // After CheckInsertion such a cell has neither content nor format. A caller that
                // goes straight to WorkbookApplySheetChange gets no such check, and cells with
                // content are dropped here too.
                if (uint64_t(at) + n >= limit) remove = true;
                else at += n;
            } else if (at < f + n) {
                remove = true;
            } else {
                at -= n;
            }
            // Clearing kCellSwapCurrent makes the store write the block again when it is swapped
            // out. Otherwise the old address would come back from the swap file.
            if (!remove) h->flags = uint8_t((h->flags | kCellStored) & ~kCellSwapCurrent);
        }
        CellHandleRelease(&h);
        if (remove) CellIndexRemoveAt(index, i);
    }
    if (!IsInsertion(kind) || f == 0) return kQelOk;
    // The row (column) before the insertion lends its formats to the inserted ones.
    struct Spread {
        uint32_t at;
        uint16_t xf;
    };
    // The formats are collected first and applied after the walk, so that no cell is set while the
    // iterator is on the index.
    ChunkArray spread{};
    spread.allocator = &sheet->host.allocator;
    spread.elementSize = sizeof(Spread);
    spread.chunkSize = 20;
    CellIndexIter it;
    CellIndexIterBegin(index, &it);
    while (CellHandle h = CellIndexIterNext(&it, &e)) {
        const uint32_t line = rows ? h->row : h->column;
        Spread s{rows ? h->column : h->row, h->xf};
        CellHandleRelease(&h);
        // Line f - 1 was not moved by the shift, so it is still found under its old number. A
        // failure leaves the loop instead of returning, so that the array is freed below.
        if (line == f - 1 && s.xf != 0 && (e = ChunkArrayInsertAt(&spread, spread.count, &s)) != kQelOk) break;
    }
    for (uint32_t i = 0; i < spread.count && e == kQelOk; ++i) {
        // With 2 rows inserted at 5, a format on row 4 of column 2 is set on rows 5 and 6 of
        // column 2. The setter takes the column before the row.
        const Spread* s = At<Spread>(&spread, i);
        for (uint32_t k = 0; k < n && e == kQelOk; ++k)
            e = rows ? MemSheetSetCellXf(sheet, s->at, f + k, s->xf) : MemSheetSetCellXf(sheet, f + k, s->at, s->xf);
    }
    ChunkArrayFree(&spread);
    return e;
}

// What a deleted sheet leaves behind in references: no pointer to the freed sheet may survive.
struct SheetForget {
    // Compared as an address only.
    const MemSheet* deleted;
    const ChunkArray* oldList; // MemSheet*, in the order before the deletion
};

// A value that can't be a real sheet's address and differs from null, which in a range's last end
// means the same sheet as the first. It must never be dereferenced.
void* const kDeletedSheetMark = reinterpret_cast<void*>(1);

// Position of a sheet in the old order, or -1 for a pointer that isn't listed, such as the deleted
// mark.
int32_t OldIndex(const SheetForget& f, const void* sheet) {
    for (uint32_t i = 0; i < f.oldList->count; ++i)
        if (*At<MemSheet*>(f.oldList, i) == sheet) return int32_t(i);
    return -1;
}

void ForgetInRange(const SheetForget& f, RangeRef* range) {
    void* first = range->first.sheet;
    void* last = range->last.sheet ? range->last.sheet : first;
    // A span with the deleted sheet strictly between its ends needs no change, since it stores
    // only the two ends.
    if (first != f.deleted && last != f.deleted) return;
    if (first == last) {
        range->first.sheet = range->last.sheet = kDeletedSheetMark;
        return;
    }
    // A span across sheets keeps the sheets it still covers: an end on the deleted sheet moves
    // one sheet inward.
    const int32_t a = OldIndex(f, first), b = OldIndex(f, last);
    // Without both positions there is no telling which way is inward, so the whole range is marked
    // deleted.
    if (a < 0 || b < 0) {
        range->first.sheet = range->last.sheet = kDeletedSheetMark;
        return;
    }
    // Spans may run either way through the list. If sheet 1 is deleted, 1..3 becomes 2..3 and the
    // reversed 3..1 becomes 3..2; 1..2 shrinks to sheet 2 alone.
    const int32_t step = a < b ? 1 : -1;
    int32_t na = a, nb = b;
    if (first == f.deleted) na += step;
    if (last == f.deleted) nb -= step;
    if ((step > 0 && na > nb) || (step < 0 && na < nb)) {
        range->first.sheet = range->last.sheet = kDeletedSheetMark;
        return;
    }
    range->first.sheet = *At<MemSheet*>(f.oldList, uint32_t(na));
    range->last.sheet = *At<MemSheet*>(f.oldList, uint32_t(nb));
}

// Changes the nodes in place and descends into embedded formulas, with depth bounding the
// recursion. Formulas kept as text have no nodes to visit.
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
            // The two ends are marked independently; unlike those of a live range they are not
            // moved inward.
            if (node.deleted3d.firstSheet == f.deleted) node.deleted3d.firstSheet = kDeletedSheetMark;
            if (node.deleted3d.lastSheet == f.deleted) node.deleted3d.lastSheet = kDeletedSheetMark;
        }
    }
}

void ForgetInTable(const SheetForget& f, ChunkArray* formulas) {
    for (uint32_t i = 0; i < formulas->count; ++i) ForgetInFormula(f, &At<SharedFormula>(formulas, i)->body, 0);
}

// Needs the deleted sheet still in the book's list, as range ends are moved by its old position.
// Formulas held in the sheets' tables are handled separately from those held in cells.
QelError ForgetSheet(Workbook* book, const SheetForget& f) {
    for (uint32_t i = 0; i < book->names.count; ++i) {
        auto* entry = At<DefinedNameEntry>(&book->names, i);
        if (entry->inUse) ForgetInFormula(f, &entry->name.formula, 0);
    }
    for (uint32_t s = 0; s < book->sheets.count; ++s) {
        MemSheet* sheet = *At<MemSheet*>(&book->sheets, s);
        // Its own formulas and cells are left alone because they are freed with it.
        if (sheet == f.deleted) continue;
        ForgetInTable(f, &sheet->formulas);
        ForgetInTable(f, &sheet->secondFormulas);
        CellIndexIter it;
        CellIndexIterBegin(&sheet->cells, &it);
        QelError e = kQelOk;
        while (CellHandle h = CellIndexIterNext(&it, &e)) {
            bool changed = false;
            if (h->value.cls == kCellFormula) {
                ForgetInFormula(f, &h->value.formula, 0);
                // ForgetInFormula doesn't report whether it changed a node, so each formula cell
                // is treated as changed.
                changed = true;
            } else if (h->value.cls == kCellRange && h->value.range) {
                ForgetInRange(f, h->value.range);
                changed = true;
            }
            // Without this a block swapped out later could be read back from its old copy, with
            // the pointer to the freed sheet in it.
            if (changed) h->flags = uint8_t((h->flags | kCellStored) & ~kCellSwapCurrent);
            CellHandleRelease(&h);
        }
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

} // namespace

QelError WorkbookApplySheetChange(SheetChange* change, const EngineLocale* locale) {
    (void)locale;
    // This entry doesn't check limits; the insert functions do that before calling it.
    if (!change || !change->sheet) return generalErrInvalidParameter;
    if (change->kind == kSheetChangeSheetDeleted) return kQelOk; // only formulas and names refer to a sheet
    MemSheet* sheet = change->sheet;
    const uint32_t f = change->first, n = change->count;
    if (change->kind == kSheetChangeColumnsInserted || change->kind == kSheetChangeColumnsDeleted) {
        if (QelError e = AdjustColumnTable(sheet, change->kind, f, n); e != kQelOk) return e;
    } else {
        AdjustRowTable(sheet, change->kind, f, n);
    }
    AdjustPanes(sheet, change->kind, f, n);
    AdjustUsedRange(sheet, change->kind, f, n);
    change->currentSheet = sheet;
    // The records, panes and used range have already changed by now, and a failure here leaves
    // them so, with the comments still at their old places.
    if (QelError e = AdjustCells(sheet, change->kind, f, n); e != kQelOk) return e;
    AdjustComments(sheet, change->kind, f, n);
    return kQelOk;
}

QelError MemSheetInsertRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    // SheetChange holds the count in 16 bits: 65536 would turn into 0, so larger counts are
    // refused before the cast.
    if (count > 0xFFFF) return sheetErrInsertPushesCells;
    if (QelError e = CheckInsertion(sheet, true, first, count); e != kQelOk) return e;
    SheetChange change{kSheetChangeRowsInserted, sheet, nullptr, first, uint16_t(count)};
    return WorkbookApplySheetChange(&change, locale);
}

// Works like the row insertion but against the column limits: with the last used column at 250,
// inserting 6 columns would end at 256, past 255, and is refused.
QelError MemSheetInsertColumns(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    if (count > 0xFFFF) return sheetErrInsertPushesCells;
    if (QelError e = CheckInsertion(sheet, false, first, count); e != kQelOk) return e;
    SheetChange change{kSheetChangeColumnsInserted, sheet, nullptr, first, uint16_t(count)};
    return WorkbookApplySheetChange(&change, locale);
}

QelError MemSheetDeleteRows(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    // A deletion pushes nothing off the sheet, so there is no check beforehand, and a count too
    // large for 16 bits is cut instead of refused: 70000 becomes 65535.
    SheetChange change{kSheetChangeRowsDeleted, sheet, nullptr, first, uint16_t(count > 0xFFFF ? 0xFFFF : count)};
    return WorkbookApplySheetChange(&change, locale);
}

QelError MemSheetDeleteColumns(MemSheet* sheet, uint32_t first, uint32_t count, const EngineLocale* locale) {
    if (!sheet) return generalErrInvalidParameter;
    if (count == 0) return kQelOk;
    // The count is cut to 16 bits as for rows; only the kind differs, and it sends the change to
    // the column records.
    SheetChange change{kSheetChangeColumnsDeleted, sheet, nullptr, first, uint16_t(count > 0xFFFF ? 0xFFFF : count)};
    return WorkbookApplySheetChange(&change, locale);
}

QelError WorkbookInsertSheet(Document* document, MemSheet* before, MemSheet** out, uint32_t type,
                             const EngineLocale* locale) {
    // Cleared before the other checks, so the caller finds null after any failure.
    if (out) *out = nullptr;
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !out) return generalErrInvalidParameter;
    if (book->sheets.count == 0) return generalErrUnknownError;
    if (type != 0 && type != 2) return generalErrNotImplemented;
    const WCHAR* base = type == 2 ? u"Chart" : u"Sheet";
    // The locale's words are used only if it has a worksheet word, even for a chart sheet. If its
    // chart word is null, the built-in one stays.
    if (locale && locale->sheetBaseName) {
        const WCHAR* word = type == 2 ? locale->chartSheetBaseName : locale->sheetBaseName;
        if (word) base = word;
    }
    WCHAR* name = nullptr;
    QelError e = DocumentMakeUniqueSheetName(document, base, &name);
    if (e != kQelOk) return e;
    // The new sheet goes to the end unless before is found in the list.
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
    // The name belongs to this function and is freed whether or not the initialisation worked.
    EngineFree(name);
    if (e == kQelOk) e = ChunkArrayInsertAt(&book->sheets, at, &sheet);
    if (e != kQelOk) {
        // Reached after a failed initialisation as well as a failed insertion, so MemSheetFree
        // must cope with a partly initialised sheet.
        MemSheetFree(sheet);
        return e == generalErrUnknownError ? generalErrMemoryError : e;
    }
    // Keeps the same sheet as the first tab shown: with firstSheetTab 2, a sheet inserted at 1
    // moves it to 3. The count already includes the new sheet.
    if (book->firstSheetTab >= at && book->firstSheetTab + 1 < book->sheets.count) ++book->firstSheetTab;
    *out = sheet;
    return kQelOk;
}

QelError WorkbookDeleteSheet(Document* document, MemSheet* sheet, const EngineLocale* locale) {
    (void)locale;
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !sheet) return generalErrInvalidParameter;
    const int32_t found = WorkbookGetSheetIndex(sheet);
    if (found < 0 || uint32_t(found) >= book->sheets.count) return generalErrUnknownError;
    const uint32_t at = uint32_t(found);
    // This and the visibility test come before any change, so a refused deletion leaves the
    // workbook untouched.
    if (book->sheets.count == 1) return sheetErrOnlySheet;
    uint32_t visible = 0;
    for (uint32_t i = 0; i < book->sheets.count; ++i) {
        const MemSheet* s = WorkbookGetSheet(book, i);
        // Only worksheets (type 0) and chart sheets (type 2) with visibility 0 count as visible.
        if ((s->type == 0 || s->type == 2) && s->visibility == 0) ++visible;
    }
    if (visible == 1) return sheetErrLastVisibleSheet;
    // Names scoped to the sheet lose their scope: a deleted sheet is marked by the value 1.
    for (uint32_t i = 0; i < book->names.count; ++i) {
        auto* entry = At<DefinedNameEntry>(&book->names, i);
        if (entry->inUse && entry->name.scopeSheet == sheet) entry->name.scopeSheet = reinterpret_cast<void*>(1);
    }
    // References to the sheet are marked deleted while the old sheet order is still at hand. A
    // failure here (a cell block that cannot be read back) keeps the sheet; references marked
    // before it stay marked.
    SheetForget forget{sheet, &book->sheets};
    if (QelError e = ForgetSheet(book, forget); e != kQelOk) return e;
    const bool wasActive = book->activeSheet == sheet;
    // Must follow ForgetSheet, which reads the same list through forget.oldList to find
    // neighbouring sheets.
    ChunkArrayRemoveAt(&book->sheets, at);
    // With firstSheetTab 3, deleting sheet 1 makes it 2. Deleting sheet 3 itself leaves it at 3,
    // where the next sheet now stands, unless that was the last one; then it steps back to 2.
    if (book->firstSheetTab > at || (book->firstSheetTab == at && book->firstSheetTab >= book->sheets.count))
        --book->firstSheetTab;
    // Cleared before the sheet is freed, so that the workbook never holds a pointer to freed
    // memory.
    if (wasActive) book->activeSheet = nullptr;
    MemSheetFree(sheet);
    // The new active sheet: the first visible worksheet from the deleted place on, else the
    // nearest one before it, else the first sheet.
    MemSheet* next = nullptr;
    // After the removal, position at holds the sheet that followed the deleted one, so the search
    // starts with it. Chart sheets are passed over.
    for (uint32_t i = at; i < book->sheets.count && !next; ++i) {
        MemSheet* s = WorkbookGetSheet(book, i);
        if (s->type == 0 && s->visibility == 0) next = s;
    }
    for (uint32_t i = at; i-- > 0 && !next;) {
        MemSheet* s = WorkbookGetSheet(book, i);
        if (s->type == 0 && s->visibility == 0) next = s;
    }
    if (!next) next = WorkbookGetSheet(book, 0);
    // The sheet is already gone here, so an error from this call doesn't mean that the deletion
    // was undone.
    return WorkbookSetActiveSheet(book, next);
}
