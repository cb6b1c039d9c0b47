// Rows inserted into and deleted from .xls worksheets. The cells live in the engine's cell store
// and move through the one cell walk both back-ends share; the working stream follows inside one
// edit bracket: ROW and cell records renumbered and their row blocks built again, MERGEDCELLS
// ranges moved, grown, shrunk or dropped, NOTE records moved or dropped. Every check runs before
// the first change, and a failure in the stream leaves stream, cells and positions as they were.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "sheet/engine/CalcChain.h"
#include "sheet/engine/MemSheet.h"
#include "sheet/engine/WorkbookStructure.h"
#include "sheet/fileio/XlsDocument.h"

namespace {

constexpr uint32_t kXlsStructureRows = 0x10000;
constexpr uint32_t kXlsStructureColumns = 0x100;

void* XlsStructureSheetAt(void* user, uint32_t i) { return static_cast<XlsDocument*>(user)->sheets[i]; }
CellIndex* XlsStructureCellsAt(void* user, uint32_t i) { return &static_cast<XlsDocument*>(user)->sheets[i]->cells; }
Formula* XlsStructureNameAt(void* user, uint32_t i) {
    XlsName& name = static_cast<XlsDocument*>(user)->names[i];
    return name.parsed && name.scope != 1 ? &name.name.formula : nullptr;
}

// The records of the sheet's own substream from its BOF to its EOF, embedded substreams passed
// over whole; visit may change the record's length and answers the bytes it added (or removed).
template <typename Visit> QelError XlsStructureWalkSheet(XlsSheet* sheet, Visit visit) {
    BiffStream* stream = sheet->document->stream;
    bool first = true;
    for (uint64_t position = sheet->bofPosition;;) {
        const uint64_t size = stream->getSize(stream->user);
        if (position + 4 > size) return generalErrUnknownError;
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(position), &type, &length);
        if (e != kQelOk) return e;
        const uint32_t at = uint32_t(position);
        if (position + 4 + length > size) return generalErrUnknownError;
        position += 4 + uint64_t(length);
        if (type == kBiffRecEof) return kQelOk;
        if (type == kBiffRecBof && !first) {
            uint32_t skip = 0;
            if ((e = XlsSubstreamLength(stream, at, 4 + length, &skip)) != kQelOk) return e;
            position = uint64_t(at) + skip;
            continue;
        }
        first = false;
        int32_t added = 0;
        if ((e = visit(at, type, length, &added)) != kQelOk) return e;
        position = uint64_t(int64_t(position) + added);
    }
}

// The ranges of a MERGEDCELLS body (only those it holds, whatever its count says).
uint32_t XlsStructureMergedCount(const uint8_t* record) {
    const uint32_t length = ReadU16LE(record + 2);
    if (length < 2) return 0;
    const uint32_t count = ReadU16LE(record + 4);
    return count < (length - 2u) / 8 ? count : (length - 2u) / 8;
}

CellRange XlsStructureMergedAt(const uint8_t* record, uint32_t i) {
    const uint8_t* r = record + 6 + 8 * i;
    return CellRange{int32_t(ReadU16LE(r)), int32_t(ReadU16LE(r + 4)), int32_t(ReadU16LE(r + 2)),
                     int32_t(ReadU16LE(r + 6))};
}

} // namespace

QelError XlsCheckMergedRangesFit(XlsSheet* sheet, bool rows, uint32_t first, uint32_t count) {
    const uint32_t limit = rows ? kXlsStructureRows : kXlsStructureColumns;
    uint8_t* record = sheet->document->record;
    return XlsStructureWalkSheet(sheet, [&](uint32_t at, uint16_t type, uint16_t, int32_t*) -> QelError {
        if (type != kXlsRecMergedCells) return kQelOk;
        QelError e = BiffReadRecord(sheet->document->stream, at, record, kBiffWholeBody);
        if (e != kQelOk) return e;
        for (uint32_t i = 0, n = XlsStructureMergedCount(record); i < n; ++i) {
            const CellRange r = XlsStructureMergedAt(record, i);
            const uint32_t last = uint32_t(rows ? r.lastRow : r.lastColumn);
            if (last >= first && uint64_t(last) + count >= limit)
                return sheetErrInsertPushesCells;
        }
        return kQelOk;
    });
}

QelError XlsShiftMergedRanges(XlsSheet* sheet, const SheetChange* change) {
    XlsDocument* doc = sheet->document;
    uint8_t* record = doc->record;
    return XlsStructureWalkSheet(sheet, [&](uint32_t at, uint16_t type, uint16_t length, int32_t* added) -> QelError {
        if (type != kXlsRecMergedCells) return kQelOk;
        QelError e = BiffReadRecord(doc->stream, at, record, kBiffWholeBody);
        if (e != kQelOk) return e;
        const uint32_t n = XlsStructureMergedCount(record);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; ++i) {
            CellRange r = XlsStructureMergedAt(record, i);
            bool changed = false, removed = false;
            CellRangeAdjust(change, &r, &changed, &removed);
            // A range shrunk to one cell merges nothing.
            if (removed || (r.firstRow == r.lastRow && r.firstColumn == r.lastColumn)) continue;
            uint8_t* out = record + 6 + 8 * kept++;
            WriteU16LE(out, uint16_t(r.firstRow));
            WriteU16LE(out + 2, uint16_t(r.lastRow));
            WriteU16LE(out + 4, uint16_t(r.firstColumn));
            WriteU16LE(out + 6, uint16_t(r.lastColumn));
        }
        ExtentStream* extent = BiffGetExtentStream(doc->stream);
        if (!extent) return generalErrNotImplemented;
        if (kept == 0) {
            if ((e = ExtentStreamDelete(extent, at, 4 + length)) != kQelOk) return e;
            *added = -int32_t(4 + length);
            return XlsDocShiftPositions(doc, at + 4 + length, *added);
        }
        WriteU16LE(record + 2, uint16_t(2 + 8 * kept));
        WriteU16LE(record + 4, uint16_t(kept));
        if ((e = BiffRewriteRecord(doc->stream, at, record, length, nullptr)) != kQelOk) return e;
        *added = int32_t(2 + 8 * kept) - int32_t(length);
        return *added ? XlsDocShiftPositions(doc, at + 4 + length, *added) : kQelOk;
    });
}

QelError XlsCheckNotesFit(XlsSheet* sheet, bool rows, uint32_t first, uint32_t count) {
    struct Fit {
        bool rows;
        uint32_t first, count, limit;
    } fit{rows, first, count, rows ? kXlsStructureRows : kXlsStructureColumns};
    return XlsWalkNotes(
        sheet->document->stream, sheet->indexPosition,
        [](void* user, uint32_t, uint16_t row, uint16_t column, bool*) -> QelError {
            auto* f = static_cast<Fit*>(user);
            const uint32_t at = f->rows ? row : column;
            return at >= f->first && uint64_t(at) + f->count >= f->limit ? sheetErrInsertPushesCells : kQelOk;
        },
        &fit);
}

QelError XlsShiftNotes(XlsSheet* sheet, uint32_t kind, uint32_t first, uint32_t count) {
    XlsDocument* doc = sheet->document;
    const bool rows = kind == kSheetChangeRowsInserted || kind == kSheetChangeRowsDeleted;
    const bool insert = kind == kSheetChangeRowsInserted || kind == kSheetChangeColumnsInserted;
    struct Shift {
        BiffStream* stream;
        bool rows, insert;
        uint32_t first, count;
        uint32_t doomed; // a NOTE of a deleted row (column), 0: none
    } shift{doc->stream, rows, insert, first, count, 0};
    // First the NOTE records of deleted rows (columns) go, one walk each; then the others move.
    while (!insert) {
        shift.doomed = 0;
        QelError e = XlsWalkNotes(
            doc->stream, sheet->indexPosition,
            [](void* user, uint32_t at, uint16_t row, uint16_t column, bool* stop) -> QelError {
                auto* s = static_cast<Shift*>(user);
                const uint32_t x = s->rows ? row : column;
                if (x >= s->first && x < uint64_t(s->first) + s->count) {
                    s->doomed = at;
                    *stop = true;
                }
                return kQelOk;
            },
            &shift);
        if (e != kQelOk) return e;
        if (!shift.doomed) break;
        if ((e = XlsDeleteNoteRecord(sheet, shift.doomed)) != kQelOk) return e;
    }
    return XlsWalkNotes(
        doc->stream, sheet->indexPosition,
        [](void* user, uint32_t at, uint16_t row, uint16_t column, bool*) -> QelError {
            auto* s = static_cast<Shift*>(user);
            const uint32_t x = s->rows ? row : column;
            if (x < s->first) return kQelOk;
            return StreamWriteU16(s->stream, at + (s->rows ? 4 : 6), uint16_t(s->insert ? x + s->count : x - s->count));
        },
        &shift);
}

QelError XlsDeleteNoteRecord(XlsSheet* sheet, uint32_t notePosition) {
    XlsDocument* doc = sheet->document;
    uint16_t type = 0, length = 0;
    QelError e = BiffReadRecordHeader(doc->stream, notePosition, &type, &length);
    if (e != kQelOk) return e;
    if (type != kBiffRecNote) return generalErrUnknownError;
    ExtentStream* extent = BiffGetExtentStream(doc->stream);
    if (!extent) return generalErrNotImplemented;
    if ((e = ExtentStreamDelete(extent, notePosition, 4 + length)) != kQelOk) return e;
    if ((e = XlsDocShiftPositions(doc, notePosition + 4 + length, -int32_t(4 + length))) != kQelOk) return e;
    if (sheet->notePosition != notePosition) return kQelOk;
    // The sheet's first NOTE went: lookups start at the next one, or find none.
    sheet->notePosition = 0;
    return XlsWalkNotes(
        doc->stream, notePosition,
        [](void* user, uint32_t at, uint16_t, uint16_t, bool* stop) -> QelError {
            *static_cast<uint32_t*>(user) = at;
            *stop = true;
            return kQelOk;
        },
        &sheet->notePosition);
}

namespace {

// The column settings follow a column change: inserted columns take the settings of the column
// they push aside (shown, unless they open the sheet), settings pushed past 255 fall off.
void XlsStructureShiftColumns(XlsSheet* sheet, bool insert, uint32_t first, uint32_t count) {
    XlsColumn* c = sheet->columns;
    if (insert) {
        const XlsColumn pushed = c[first];
        for (uint32_t k = kXlsStructureColumns; k-- > first + count;) c[k] = c[k - count];
        for (uint32_t k = first; k < first + count; ++k) {
            c[k] = pushed;
            if (first != 0) c[k].options &= uint16_t(~1u);
        }
        return;
    }
    for (uint32_t k = first; k < kXlsStructureColumns; ++k)
        c[k] = k + count < kXlsStructureColumns ? c[k + count] : XlsColumn{};
}

// The used rows (columns): [first, end), first == none when nothing is used.
template <typename T> void XlsStructureShiftUsed(T* usedFirst, T* usedEnd, T none, bool insert, uint32_t first,
                                                 uint32_t count, uint32_t limit) {
    if (*usedFirst == none) return;
    uint32_t used[2] = {*usedFirst, *usedEnd};
    for (uint32_t& r : used) {
        if (r < first) continue;
        if (insert) r = r + count > limit ? limit : r + count;
        else r = r >= first + count ? r - count : first;
    }
    if (used[1] <= used[0]) {
        *usedFirst = none;
        *usedEnd = 0;
        return;
    }
    *usedFirst = T(used[0]);
    *usedEnd = T(used[1]);
}

} // namespace

// ---- Rows and columns of a worksheet ----------------------------------------------------------------

QelError XlsSheetChangeLines(XlsSheet* sheet, uint32_t kind, uint32_t first, uint32_t count,
                             const EngineLocale* locale) {
    XlsDocument* doc = sheet->document;
    const bool rows = kind == kSheetChangeRowsInserted || kind == kSheetChangeRowsDeleted;
    const bool insert = kind == kSheetChangeRowsInserted || kind == kSheetChangeColumnsInserted;
    if (kind == kSheetChangeSheetDeleted || kind > kSheetChangeColumnsDeleted) return generalErrInvalidParameter;
    const uint32_t limit = rows ? kXlsStructureRows : kXlsStructureColumns;
    if (first >= limit) return generalErrInvalidParameter;
    // A column edit passing column 255 is cut to the columns left; rows are deleted up to the last.
    if ((!rows || !insert) && count > limit - first) count = limit - first;
    if (count == 0) return kQelOk;
    if (insert && rows && uint64_t(first) + count >= limit) return sheetErrInsertPushesCells;
    if (!sheet->indexPosition) return generalErrInvalidParameter; // not a worksheet
    if (doc->unevaluableVec.count) return sheetErrCircularReadOnly;
    // The checks, before anything changes.
    QelError e = kQelOk;
    if (insert) {
        if ((e = StructureCheckPushedOff(&sheet->cells, rows, first, count, limit)) != kQelOk) return e;
        if ((e = XlsCheckMergedRangesFit(sheet, rows, first, count)) != kQelOk) return e;
        if ((e = XlsCheckNotesFit(sheet, rows, first, count)) != kQelOk) return e;
    }
    // The change's count is 16 bits wide: deleting all 65,536 rows goes to the cells, names and
    // formulas in two steps, to the stream in one.
    const uint32_t steps = count > 0xFFFF ? 2 : 1;
    SheetChange changes[2];
    for (uint32_t k = 0; k < steps; ++k)
        changes[k] = SheetChange{kind, sheet, nullptr, 0, 0, sheet, first,
                                 uint16_t(steps == 1 ? count : k == 0 ? 0xFFFF : count - 0xFFFF)};
    const StructureScope scope{doc, doc->sheetVec.count, XlsStructureSheetAt, XlsStructureCellsAt,
                               doc->nameVec.count, XlsStructureNameAt, limit};
    StructureWork work{};
    if ((e = StructurePrepareCells(&scope, &changes[0], &doc->host.allocator, &work)) != kQelOk) return e;
    // The stream, all or nothing.
    XlsDocSnapshot snapshot{};
    if ((e = XlsDocEditBegin(doc, sheet, &snapshot)) != kQelOk) {
        StructureWorkFree(&work);
        return e;
    }
    if (rows) e = XlsShiftRowsInBlocks(sheet, insert, first, count);
    for (uint32_t k = 0; k < steps && e == kQelOk; ++k) e = XlsShiftMergedRanges(sheet, &changes[k]);
    if (e == kQelOk) e = XlsShiftNotes(sheet, kind, first, count);
    if (e == kQelOk && rows) e = XlsSheetResetRowCache(doc, sheet);
    if ((e = XlsDocEditEnd(doc, &snapshot, e)) != kQelOk) {
        StructureWorkFree(&work);
        return e;
    }
    // From here on nothing fails: the cells, names and formulas follow.
    StructureApplyToCells(&scope, &changes[0], &work);
    StructureWorkFree(&work);
    if (steps == 2 && StructurePrepareCells(&scope, &changes[1], &doc->host.allocator, &work) == kQelOk) {
        StructureApplyToCells(&scope, &changes[1], &work);
        StructureWorkFree(&work);
    }
    if (!rows) XlsStructureShiftColumns(sheet, insert, first, count);
    // Frozen rows (columns), the window's first row (column) and the used rows (columns).
    SheetPaneSettings pane{sheet->pane[0], sheet->pane[1], sheet->pane[2], sheet->pane[3], sheet->pane[4]};
    if (StructureAdjustPane(&pane, sheet->window, kind, first, count)) {
        sheet->pane[0] = pane.horizontalSplit;
        sheet->pane[1] = pane.verticalSplit;
        sheet->pane[2] = pane.topRow;
        sheet->pane[3] = pane.leftColumn;
    }
    if (rows)
        XlsStructureShiftUsed<uint32_t>(&sheet->firstRow, &sheet->endRow, 0xFFFFFFFF, insert, first, count, limit);
    else
        XlsStructureShiftUsed<uint16_t>(&sheet->firstColumn, &sheet->endColumn, 0xFFFF, insert, first, count, limit);
    doc->modified = 1;
    (void)XlsChartAdjustForEdit(doc, &changes[0]);
    // The chain is built again and everything recalculated; when only that runs out of memory the
    // edit itself is whole.
    Document* document = DocumentFromXls(doc);
    e = CalcChainBuild(document);
    if (e == kQelOk) e = CalcChainRecalcAll(document, locale);
    return e == generalErrNotImplemented ? kQelOk : e;
}

QelError XlsChartAdjustForEdit(XlsDocument*, const SheetChange*) { return kQelOk; }
