// Rows inserted into and deleted from .xls worksheets. The cells live in the engine's cell store
// and move through the one cell walk both back-ends share; the working stream follows inside one
// edit bracket: ROW and cell records renumbered and their row blocks built again, MERGEDCELLS
// ranges moved, grown, shrunk or dropped, NOTE records moved or dropped. Every check runs before
// the first change, and a failure in the stream leaves stream, cells and positions as they were.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/WorkbookStructure.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"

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

// The workbook's drawing group counts the shapes saved in all drawings (its FDGG record, the
// first child of the MSODRAWINGGROUP's container): one less once a sheet's drawing lost one.
// A workbook without a drawing group, or with one of another layout, is left as it is.
QelError XlsStructureLowerSavedShapes(BiffStream* stream, uint64_t size) {
    constexpr uint16_t kDrawingGroup = 0x00EB;
    for (uint64_t at = 0; at + 4 <= size;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(at), &type, &length);
        if (e != kQelOk) return e;
        if (at + 4 + length > size) return generalErrUnknownError;
        if (type == kBiffRecEof) return kQelOk;
        if (type == kDrawingGroup) {
            if (length < 32) return kQelOk;
            uint8_t h[32];
            if ((e = StreamReadExact(stream, uint32_t(at) + 4, h, 32)) != kQelOk) return e;
            const uint32_t saved = ReadU32LE(h + 24);
            if (ReadU16LE(h + 2) != 0xF000 || ReadU16LE(h + 10) != 0xF006 || ReadU32LE(h + 12) < 16 || saved == 0)
                return kQelOk;
            return StreamWriteU32(stream, uint32_t(at) + 4 + 24, saved - 1);
        }
        at += 4 + length;
    }
    return kQelOk;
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
        // The note's drawing object and text box go first; they lie in front of the NOTE.
        uint16_t objectId = 0;
        uint32_t start = 0;
        int32_t moved = 0;
        uint8_t found = 0;
        if ((e = StreamReadU16(doc->stream, shift.doomed + 10, &objectId)) != kQelOk) return e;
        if ((e = XlsNotesStart(doc->stream, doc->record, sheet->indexPosition, &start)) != kQelOk) return e;
        if ((e = XlsDeleteNoteObject(doc->stream, start, shift.doomed, objectId, &moved, &found, XlsDocShiftPositions,
                                     doc)) != kQelOk)
            return e;
        if ((e = XlsDeleteNoteRecord(sheet, uint32_t(int64_t(shift.doomed) + moved))) != kQelOk) return e;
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

QelError XlsDeleteNoteObject(BiffStream* stream, uint32_t from, uint32_t to, uint16_t objectId,
                             int32_t* delta, uint8_t* found, XlsShiftCallback shift, XlsDocument* document) {
    *delta = 0;
    *found = 0;
    const uint64_t size = stream->getSize(stream->user);
    if (to > size)
        return generalErrUnknownError;
    // The drawing container's record, the offset of its group container in that record's body.
    uint32_t drawing = 0, drawingLength = 0, group = 0;
    // The records of the note's object: its shape, the OBJ, the text box, the TXO and what follows.
    uint32_t shape = 0, shapeLength = 0, textBoxLength = 0, end = 0;
    uint16_t previousType = 0;
    uint32_t previousAt = 0, previousLength = 0;
    QelError e = kQelOk;
    auto header = [&](uint32_t at, uint16_t* type, uint16_t* length) -> QelError {
        if (uint64_t(at) + 4 > size)
            return generalErrUnknownError;
        QelError f = BiffReadRecordHeader(stream, at, type, length);
        if (f == kQelOk && uint64_t(at) + 4 + *length > size)
            return generalErrUnknownError;
        return f;
    };
    for (uint32_t at = from; at < to;) {
        uint16_t type = 0, length = 0;
        if ((e = header(at, &type, &length)) != kQelOk)
            return e;
        if (type == kBiffRecBof && at != from) {
            uint32_t skip = 0;
            if ((e = XlsSubstreamLength(stream, at, 4 + length, &skip)) != kQelOk)
                return e;
            if (skip < 4u + length || uint64_t(at) + skip > size)
                return generalErrUnknownError;
            at += skip;
            previousType = 0;
            continue;
        }
        if (type == kBiffRecMsoDrawing && length >= 8) {
            uint8_t h[8];
            if ((e = StreamReadExact(stream, at + 4, h, 8)) != kQelOk)
                return e;
            if (ReadU16LE(h) == 0x000F && ReadU16LE(h + 2) == 0xF002) {
                // The group container is the first child, or the one after a leading drawing record.
                uint32_t child = 8;
                group = 0;
                for (int k = 0; k < 2 && child + 8u <= length; ++k) {
                    if ((e = StreamReadExact(stream, at + 4 + child, h, 8)) != kQelOk)
                        return e;
                    if (ReadU16LE(h) == 0x000F && ReadU16LE(h + 2) == 0xF003) {
                        group = child;
                        break;
                    }
                    if (ReadU16LE(h + 2) != 0xF008 || ReadU32LE(h + 4) > length)
                        break;
                    child += 8 + ReadU32LE(h + 4);
                }
                drawing = group ? at : 0;
                drawingLength = length;
            }
        }
        if (type == kBiffRecObj && length >= 8) {
            uint16_t id = 0;
            if ((e = StreamReadU16(stream, at + 10, &id)) != kQelOk)
                return e;
            if (id == objectId) {
                if (previousType != kBiffRecMsoDrawing && previousType != kBiffRecContinue)
                    return kQelOk;
                shape = previousAt;
                shapeLength = previousLength;
                // The text box's client data, then the TXO and its CONTINUE records.
                uint32_t next = at + 4 + length;
                if ((e = header(next, &type, &length)) != kQelOk)
                    return e;
                if (type != kBiffRecMsoDrawing && type != kBiffRecContinue)
                    return kQelOk;
                textBoxLength = length;
                next += 4 + length;
                if ((e = header(next, &type, &length)) != kQelOk)
                    return e;
                if (type != kBiffRecTxo)
                    return kQelOk;
                next += 4 + length;
                uint32_t lastContinue = 0;
                for (;;) {
                    if ((e = header(next, &type, &length)) != kQelOk)
                        return e;
                    if (type != kBiffRecContinue)
                        break;
                    lastContinue = next;
                    next += 4 + length;
                }
                // A CONTINUE in front of another OBJ holds that object's shape.
                end = lastContinue && type == kBiffRecObj ? lastContinue : next;
                break;
            }
        }
        previousType = type;
        previousAt = at;
        previousLength = length;
        at += 4 + length;
    }
    if (!shape || !drawing || end > to || shape < drawing)
        return kQelOk;
    // The OfficeArt bytes that go: the shape's record (the part behind the group's first shape
    // when it shares the drawing container's record) and the text box's client data.
    uint32_t start = shape, cut = shapeLength;
    uint8_t h[8];
    if (shape == drawing) {
        const uint32_t first = group + 8;
        if (first + 8u > drawingLength)
            return generalErrUnknownError;
        if ((e = StreamReadExact(stream, drawing + 4 + first, h, 8)) != kQelOk)
            return e;
        if (ReadU16LE(h) != 0x000F || ReadU16LE(h + 2) != 0xF004)
            return generalErrUnknownError;
        const uint64_t kept = uint64_t(first) + 8 + ReadU32LE(h + 4);
        if (kept >= drawingLength)
            return generalErrUnknownError;
        start = drawing + 4 + uint32_t(kept);
        cut = drawingLength - uint32_t(kept);
    }
    const uint32_t removed = cut + textBoxLength;
    uint32_t drawingSize = 0, groupSize = 0;
    if ((e = StreamReadU32(stream, drawing + 8, &drawingSize)) != kQelOk)
        return e;
    if ((e = StreamReadU32(stream, drawing + 4 + group + 4, &groupSize)) != kQelOk)
        return e;
    if (drawingSize <= removed || groupSize <= removed)
        return generalErrUnknownError;
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent)
        return generalErrNotImplemented;
    if ((e = StreamWriteU32(stream, drawing + 8, drawingSize - removed)) != kQelOk)
        return e;
    if ((e = StreamWriteU32(stream, drawing + 4 + group + 4, groupSize - removed)) != kQelOk)
        return e;
    // The drawing record's shape count loses the shape.
    if (group == 24) {
        if ((e = StreamReadExact(stream, drawing + 12, h, 8)) != kQelOk)
            return e;
        uint32_t shapes = 0;
        if ((e = StreamReadU32(stream, drawing + 20, &shapes)) != kQelOk)
            return e;
        if (ReadU16LE(h + 2) == 0xF008 && ReadU32LE(h + 4) == 8 && shapes > 1) {
            if ((e = StreamWriteU32(stream, drawing + 20, shapes - 1)) != kQelOk)
                return e;
            if ((e = XlsStructureLowerSavedShapes(stream, size)) != kQelOk)
                return e;
        }
    }
    if (shape == drawing &&
        (e = StreamWriteU16(stream, drawing + 2, uint16_t(drawingLength - cut))) != kQelOk)
        return e;
    if ((e = ExtentStreamDelete(extent, start, end - start)) != kQelOk)
        return e;
    *delta = -int32_t(end - start);
    *found = 1;
    return shift ? shift(document, end, *delta) : kQelOk;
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
    if (XlsDocHasCircularCells(doc)) return sheetErrCircularReadOnly;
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
    // Formulas kept as read follow the change like the others, unless it would split one of their
    // shared or array ranges.
    if ((e = XlsMoveKeptFormulas(doc, &changes[0], false)) != kQelOk) return e;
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
    // New rows take the height and format of the row above them, shown.
    if (e == kQelOk && rows && insert && first > 0) {
        XlsRowInfo above{};
        uint8_t missing = 0;
        e = XlsReadRowInfo(doc->stream, sheet->indexPosition, uint16_t(first - 1), &above, &missing);
        above.options &= uint16_t(~0x20u);
        above.firstColumn = above.lastColumn = 0;
        // A new ROW record is made without the format; writing it again over the record sets that.
        const uint32_t writes = (above.options & 0x80) ? 2 : 1;
        for (uint32_t k = 0; k < count * writes && e == kQelOk && !missing; ++k)
            e = XlsWriteRowInfo(doc->record, doc->record2, doc->stream, sheet->indexPosition, first + k / writes,
                                &above, XlsDocShiftPositions, doc);
    }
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
    (void)XlsMoveKeptFormulas(doc, &changes[0], true);
    if (steps == 2 && StructurePrepareCells(&scope, &changes[1], &doc->host.allocator, &work) == kQelOk) {
        StructureApplyToCells(&scope, &changes[1], &work);
        StructureWorkFree(&work);
        (void)XlsMoveKeptFormulas(doc, &changes[1], true);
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

// ---- Sheets -------------------------------------------------------------------------------------------

namespace {

int32_t XlsStructureSheetIndex(const XlsDocument* doc, const XlsSheet* sheet) {
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (doc->sheets[i] == sheet) return int32_t(i);
    return -1;
}

bool XlsStructureShown(const XlsSheet* sheet) {
    return sheet->visibility == 0 && (sheet->type == 0 || sheet->type == 2);
}

// WINDOW1's active tab (itabCur) and first shown tab (itabFirst).
QelError XlsStructureReadTabs(XlsDocument* doc, uint16_t* active, uint16_t* firstShown) {
    *active = *firstShown = 0;
    if (!doc->window1Position) return kQelOk;
    return StreamReadU16Pair(doc->stream, doc->window1Position + 14, active, firstShown);
}

QelError XlsStructureRebuildChain(XlsDocument* doc, const EngineLocale* locale) {
    Document* document = DocumentFromXls(doc);
    QelError e = CalcChainBuild(document);
    if (e == kQelOk) e = CalcChainRecalcAll(document, locale);
    return e == generalErrNotImplemented ? kQelOk : e;
}

} // namespace

namespace {

constexpr uint16_t kXlsStructureSupBook = 0x01AE;

// The own SUPBOOK's sheet count follows the sheet list.
QelError XlsStructureSetOwnSheetCount(XlsDocument* doc, uint32_t count) {
    if (doc->ownSupBook == 0xFFFF) return kQelOk;
    BiffStream* stream = doc->stream;
    const uint64_t size = stream->getSize(stream->user);
    for (uint64_t at = 0; at + 4 <= size;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(at), &type, &length);
        if (e != kQelOk) return e;
        if (at + 4 + length > size) return generalErrUnknownError;
        if (type == kBiffRecEof) return kQelOk;
        if (type == kXlsStructureSupBook && length == 4) {
            uint16_t sheets = 0, mark = 0;
            if ((e = StreamReadU16Pair(stream, uint32_t(at) + 4, &sheets, &mark)) != kQelOk) return e;
            if (mark == 0x0401) return StreamWriteU16(stream, uint32_t(at) + 4, uint16_t(count));
        }
        at += 4 + uint64_t(length);
    }
    return kQelOk;
}

} // namespace

QelError XlsDocDeleteSheet(XlsDocument* doc, XlsSheet* sheet, const EngineLocale* locale) {
    const int32_t found = XlsStructureSheetIndex(doc, sheet);
    if (found < 0) return generalErrInvalidParameter;
    const uint32_t at = uint32_t(found);
    if (doc->sheetVec.count == 1) return sheetErrOnlySheet;
    uint32_t othersShown = 0;
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (i != at && XlsStructureShown(doc->sheets[i])) ++othersShown;
    if (XlsStructureShown(sheet) && othersShown == 0) return sheetErrLastVisibleSheet;
    if (XlsDocHasCircularCells(doc)) return sheetErrCircularReadOnly;
    // Formulas kept as read name sheets by their place in the workbook.
    if (XlsDocKeepsFormulas(doc)) return sheetErrKeptFormulasNameSheets;
    if (!sheet->boundSheetPosition) return generalErrUnknownError;
    uint16_t activeTab = 0, firstTab = 0, newActive = 0;
    QelError e = XlsStructureReadTabs(doc, &activeTab, &firstTab);
    if (e != kQelOk) return e;
    Document* document = DocumentFromXls(doc);
    // The chain lets go of the sheet's cells first; a failure from here keeps the sheet.
    if ((e = CalcChainRemoveSheet(document, SheetFromXls(sheet))) != kQelOk && e != generalErrNotImplemented) {
        (void)XlsStructureRebuildChain(doc, locale); // a walk stopped part-way: the chain is made again
        return e;
    }
    SheetChange change{kSheetChangeSheetDeleted, sheet, nullptr, 0, 0, nullptr, 0, 0};
    const StructureScope scope{doc, doc->sheetVec.count, XlsStructureSheetAt, XlsStructureCellsAt,
                               doc->nameVec.count, XlsStructureNameAt, kXlsStructureColumns};
    StructureWork work{};
    if ((e = StructurePrepareCells(&scope, &change, &doc->host.allocator, &work)) != kQelOk) {
        (void)XlsStructureRebuildChain(doc, locale);
        return e;
    }
    XlsDocSnapshot snapshot{};
    // The removal forgets the sheet's name and chart positions too; a failure brings back their
    // counts, so that the snapshot's positions line up with the slots again.
    const uint32_t nameSize = sheet->nameSize, charts = sheet->charts.count;
    if ((e = XlsDocEditBegin(doc, nullptr, &snapshot)) == kQelOk) {
        e = XlsRemoveSheetSubstream(doc->stream, sheet->boundSheetPosition, XlsDocShiftPositions, doc);
        // The tabs after it move one to the left; the active one stays on a shown worksheet.
        if (e == kQelOk && doc->window1Position) {
            uint16_t active = activeTab;
            if (activeTab == at) {
                int32_t next = -1;
                for (uint32_t i = at + 1; i < doc->sheetVec.count && next < 0; ++i)
                    if (doc->sheets[i]->type == 0 && doc->sheets[i]->visibility == 0) next = int32_t(i);
                for (uint32_t i = at; i-- > 0 && next < 0;)
                    if (doc->sheets[i]->type == 0 && doc->sheets[i]->visibility == 0) next = int32_t(i);
                if (next < 0) next = at == 0 ? 1 : 0;
                active = uint16_t(uint32_t(next) > at ? next - 1 : next);
            } else if (activeTab > at) {
                active = uint16_t(activeTab - 1);
            }
            const uint16_t first = firstTab > at || (firstTab == at && firstTab + 1u >= doc->sheetVec.count)
                                       ? uint16_t(firstTab ? firstTab - 1 : 0)
                                       : firstTab;
            e = StreamWriteU16(doc->stream, doc->window1Position + 14, active);
            if (e == kQelOk) e = StreamWriteU16(doc->stream, doc->window1Position + 16, first);
            newActive = active;
        }
        if (e == kQelOk) e = XlsStructureSetOwnSheetCount(doc, doc->sheetVec.count - 1);
        if (e != kQelOk) {
            sheet->nameSize = nameSize;
            sheet->charts.count = charts;
        }
        e = XlsDocEditEnd(doc, &snapshot, e);
    }
    if (e != kQelOk) {
        StructureWorkFree(&work);
        (void)XlsStructureRebuildChain(doc, locale);
        return e;
    }
    // From here on nothing fails: references to the sheet become #REF!, names scoped to it go,
    // external-sheet entries lose it, and the sheet leaves the document.
    StructureApplySheetDeletion(&scope, &change, &work);
    StructureWorkFree(&work);
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (i != at) StructureForgetSheetInTable(&scope, sheet, &doc->sheets[i]->sharedFormulas);
    for (uint32_t i = 0; i < doc->externVec.count; ++i) {
        XlsExternSheet& x = doc->externs[i];
        if (x.supportingBook != doc->ownSupBook || (x.first != sheet && x.last != sheet)) continue;
        StructureForgetSheetInSpan(&scope, sheet, &x.first, &x.last);
        doc->flags |= kXlsDocExternChanged;
    }
    for (uint32_t i = 0; i < doc->nameVec.count; ++i) {
        XlsName& name = doc->names[i];
        if (!name.parsed || name.scope != uintptr_t(sheet)) continue;
        name.parsed = 0;
        name.scope = 1; // deleted: the save leaves it out
    }
    memmove(doc->sheets + at, doc->sheets + at + 1, sizeof(XlsSheet*) * (doc->sheetVec.count - at - 1));
    --doc->sheetVec.count;
    if (doc->activeSheetCache == sheet) doc->activeSheetCache = nullptr;
    if (doc->rowCacheSheet == sheet) {
        doc->rowCacheSheet = nullptr;
        doc->rowCacheFlags &= uint8_t(~kXlsRowCacheValid);
    }
    XlsSheetRelease(doc, sheet);
    EngineFree(sheet);
    // The new active sheet's tab is shown selected.
    if (doc->window1Position && newActive < doc->sheetVec.count)
        DocumentSetActiveSheet(document, SheetFromXls(doc->sheets[newActive]));
    doc->modified = 1;
    return XlsStructureRebuildChain(doc, locale);
}


QelError XlsDocInsertSheet(XlsDocument* doc, XlsSheet* before, uint32_t type, const EngineLocale* locale,
                           XlsSheet** out) {
    return XlsDocInsertSheetFilled(doc, before, type, locale, nullptr, nullptr, out);
}

QelError XlsDocInsertSheetFilled(XlsDocument* doc, XlsSheet* before, uint32_t type, const EngineLocale* locale,
                                 XlsSheetFill fill, void* user, XlsSheet** out) {
    *out = nullptr;
    if (type != 0 && type != 2) return generalErrNotImplemented;
    if (doc->sheetVec.count == 0 || doc->sheetVec.count >= 0xFFFF) return generalErrUnknownError;
    uint32_t at = doc->sheetVec.count;
    if (before) {
        const int32_t i = XlsStructureSheetIndex(doc, before);
        if (i < 0) return generalErrInvalidParameter;
        at = uint32_t(i);
    }
    // Formulas kept as read name sheets by their place: a sheet goes only behind the last one.
    if (at < doc->sheetVec.count && XlsDocKeepsFormulas(doc)) return sheetErrKeptFormulasNameSheets;
    // Its BOUNDSHEET goes in front of the next sheet's (or behind the last one), its substream in
    // front of the next sheet's BOF (or at the end of the stream).
    XlsSheet* next = at < doc->sheetVec.count ? doc->sheets[at] : nullptr;
    XlsSheet* last = doc->sheets[doc->sheetVec.count - 1];
    uint32_t boundSheetAt = 0, substreamAt = 0;
    QelError e = kQelOk;
    if (next) {
        boundSheetAt = next->boundSheetPosition;
        substreamAt = next->bofPosition;
    } else {
        uint16_t recordType = 0, length = 0;
        if ((e = BiffReadRecordHeader(doc->stream, last->boundSheetPosition, &recordType, &length)) != kQelOk) return e;
        if (recordType != kBiffRecBoundSheet) return generalErrUnknownError;
        boundSheetAt = last->boundSheetPosition + 4 + length;
        const uint64_t size = doc->stream->getSize(doc->stream->user);
        if (size > 0xFFFFFFFFu) return generalErrUnknownError;
        substreamAt = uint32_t(size);
    }
    if (!boundSheetAt || !substreamAt) return generalErrUnknownError;
    uint16_t activeTab = 0, firstTab = 0;
    if ((e = XlsStructureReadTabs(doc, &activeTab, &firstTab)) != kQelOk) return e;
    Document* document = DocumentFromXls(doc);
    const WCHAR* base = type == 2 ? u"Chart" : u"Sheet";
    if (locale && (type == 2 ? locale->chartSheetBaseName : locale->sheetBaseName))
        base = type == 2 ? locale->chartSheetBaseName : locale->sheetBaseName;
    WCHAR* name = nullptr;
    if ((e = DocumentMakeUniqueSheetName(document, base, &name)) != kQelOk) return e;
    uint32_t nameLength = 0;
    while (name[nameLength]) ++nameLength;
    // The sheet joins the list with no stream positions; a failure takes it out again.
    auto* sheet = static_cast<XlsSheet*>(EngineAlloc(sizeof(XlsSheet)));
    if (!sheet) {
        EngineFree(name);
        return generalErrMemoryError;
    }
    e = XlsSheetInit(doc, sheet);
    if (e == kQelOk) e = SmallVecInsertAt(&doc->sheetVec, reinterpret_cast<void**>(&doc->sheets), at, &sheet);
    if (e != kQelOk) {
        XlsSheetRelease(doc, sheet);
        EngineFree(sheet);
        EngineFree(name);
        return e;
    }
    XlsDocSnapshot snapshot{};
    if ((e = XlsDocEditBegin(doc, nullptr, &snapshot)) == kQelOk) {
        uint32_t bof = 0, index = 0, tail = 0;
        e = XlsCreateSheetSubstream(doc->stream, doc->record, boundSheetAt, substreamAt, &bof, &index, &tail, name,
                                    nameLength, XlsDocShiftPositions, doc, type);
        if (e == kQelOk) {
            sheet->boundSheetPosition = boundSheetAt;
            sheet->bofPosition = bof;
            sheet->type = uint8_t(type);
            sheet->visibility = 0;
            sheet->namePosition = boundSheetAt + 10;
            sheet->indexPosition = index;
            sheet->window2Position = tail;
            uint16_t recordType = 0, length = 0;
            e = BiffReadRecordHeader(doc->stream, boundSheetAt, &recordType, &length);
            sheet->nameSize = length > 6 ? length - 6u : 0;
        }
        // What the new substream holds besides its own records goes in under the same snapshot.
        if (e == kQelOk && fill) e = fill(doc, sheet, user);
        if (e == kQelOk) {
            sheet->name = name;
            name = nullptr;
            e = XlsSheetReadCells(doc, at);
        }
        if (e == kQelOk) e = XlsStructureSetOwnSheetCount(doc, doc->sheetVec.count);
        if (e == kQelOk && doc->window1Position) {
            const uint16_t active = uint16_t(activeTab >= at ? activeTab + 1 : activeTab);
            const bool moves = firstTab >= at && firstTab + 1u < doc->sheetVec.count;
            const uint16_t first = uint16_t(moves ? firstTab + 1 : firstTab);
            e = StreamWriteU16(doc->stream, doc->window1Position + 14, active);
            if (e == kQelOk) e = StreamWriteU16(doc->stream, doc->window1Position + 16, first);
        }
        if (e == kQelOk && type == 0) e = XlsSheetResetRowCache(doc, sheet);
        if (e != kQelOk) {
            // Positions the snapshot never saw are not put back: the new sheet has none again.
            sheet->boundSheetPosition = sheet->bofPosition = sheet->indexPosition = 0;
            sheet->window2Position = sheet->notePosition = 0;
            sheet->nameSize = 0;
            sheet->charts.count = 0;
        }
        e = XlsDocEditEnd(doc, &snapshot, e);
    }
    EngineFree(name);
    if (e != kQelOk) {
        memmove(doc->sheets + at, doc->sheets + at + 1, sizeof(XlsSheet*) * (doc->sheetVec.count - at - 1));
        --doc->sheetVec.count;
        XlsSheetRelease(doc, sheet);
        EngineFree(sheet);
        return e;
    }
    doc->activeSheetCache = nullptr;
    doc->modified = 1;
    *out = sheet;
    return XlsStructureRebuildChain(doc, locale);
}
