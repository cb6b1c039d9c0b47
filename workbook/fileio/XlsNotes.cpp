// Notes of an .xls sheet, kept in the working stream: NOTE records (cell and object id) after the
// sheet's drawing objects, whose text lives in the TXO behind the note's OBJ. Lookups walk the
// NOTE records from a start position to WINDOW2 or EOF, skipping embedded substreams whole; a sort
// rewrites the rows of the NOTE records in place.
#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsDocument.h"

// Finds and edits cell notes by stepping through a sheet's records and handing each NOTE to a
// visitor, which can end the walk early. The lookups by cell are visitors that stop at the first
// match; the object id read from that NOTE then leads to the text, which is searched for
// separately. Sorting uses the same walk with a visitor that overwrites row numbers, leaving
// record lengths and positions as they were. The start position must lie behind the sheet's own
// BOF, since a BOF met on the way is taken for an embedded substream and skipped.
QelError XlsWalkNotes(BiffStream* stream, uint32_t start, XlsNoteVisitor visit, void* user) {
    const uint64_t size = stream->getSize(stream->user);
    // Counted in 64 bits so that a record near the 4 GB limit cannot wrap the position round to
    // the start.
    for (uint64_t position = start; position + 4 <= size;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(position), &type, &length);
        if (e != kQelOk) return e;
        const uint32_t at = uint32_t(position);
        position += 4 + uint64_t(length);
        if (type == kBiffRecEof || type == kBiffRecWindow2) return kQelOk;
        if (type == kBiffRecBof) {
            uint32_t skip = 0;
            if ((e = XlsSubstreamLength(stream, at, 4 + length, &skip)) != kQelOk) return e;
            // The skip is measured from the BOF's header, not from the record after it, hence the
            // sum with at.
            position = uint64_t(at) + skip;
            continue;
        }
        if (type != kBiffRecNote || length < 6) continue;
        // A NOTE whose body runs past the end is an error, whereas another record cut off this way
        // just ends the loop. With size 100, a NOTE at 90 of length 20 would end at 114.
        if (position > size) return generalErrUnknownError;
        uint16_t row = 0, column = 0;
        if ((e = StreamReadU16Pair(stream, at + 4, &row, &column)) != kQelOk) return e;
        bool stop = false;
        // After a stop e is still kQelOk, so ending early counts as success.
        if ((e = visit(user, at, row, column, &stop)) != kQelOk || stop) return e;
    }
    return kQelOk;
}

// Takes the column before the row, the reverse of their order in the record. A cell without a note
// is no error: found is 0 and the result kQelOk.
QelError XlsFindCellNote(BiffStream* stream, uint32_t start, uint16_t column, uint16_t row, uint8_t* found,
                         uint32_t* position) {
    struct Wanted {
        uint16_t row, column;
        uint8_t* found;
        uint32_t* position;
    } wanted{row, column, found, position};
    *found = 0;
    if (position) *position = 0;
    return XlsWalkNotes(
        stream, start,
        [](void* user, uint32_t at, uint16_t r, uint16_t c, bool* stop) -> QelError {
            auto* w = static_cast<Wanted*>(user);
            if (r != w->row || c != w->column) return kQelOk;
            *w->found = 1;
            if (w->position) *w->position = at;
            *stop = true;
            return kQelOk;
        },
        &wanted);
}

// NOTE and text are both searched from the same start, so it has to lie in front of the drawing
// objects too. A null result with kQelOk means the cell has no note; otherwise the caller owns the
// note and releases it with XlsNoteFree.
QelError XlsFindNote(BiffStream* stream, uint32_t start, uint16_t column, uint16_t row, XlsNote** out) {
    *out = nullptr;
    uint8_t found = 0;
    uint32_t at = 0;
    QelError e = XlsFindCellNote(stream, start, column, row, &found, &at);
    if (e != kQelOk || !found) return e;
    // The NOTE's object id follows its row, column and option flags.
    uint16_t id = 0;
    if ((e = StreamReadU16(stream, at + 10, &id)) != kQelOk) return e;
    auto* note = static_cast<XlsNote*>(EngineAlloc(sizeof(XlsNote)));
    if (!note) return generalErrMemoryError;
    *note = XlsNote{row, column, id, nullptr};
    if ((e = XlsReadNoteText(stream, start, id, &note->text)) != kQelOk) {
        XlsNoteFree(note);
        return e;
    }
    *out = note;
    return kQelOk;
}

// Picks a start for a walk that passes over most of the cell records: the last block position
// listed in the INDEX. Without a usable entry it stays at the INDEX itself, a longer walk that
// still meets the notes. The buffer is overwritten with the INDEX record.
QelError XlsNotesStart(BiffStream* stream, uint8_t* indexBuffer, uint32_t indexPosition, uint32_t* out) {
    *out = indexPosition;
    QelError e = BiffReadRecord(stream, indexPosition, indexBuffer, kBiffWholeBody);
    if (e != kQelOk) return e;
    if (ReadU16LE(indexBuffer) != kBiffRecIndex) return generalErrUnknownError;
    const uint32_t length = ReadU16LE(indexBuffer + 2);
    if (length < 16) return generalErrUnknownError;
    // Block positions of 4 bytes each follow 16 fixed bytes: a length of 24 gives 2 blocks, the
    // last one at body offset 20.
    const uint32_t blocks = (length - 16) / 4;
    if (blocks) {
        const uint32_t last = ReadU32LE(indexBuffer + 4 + 16 + 4 * (blocks - 1));
        if (last < stream->getSize(stream->user)) *out = last;
    }
    return kQelOk;
}

// oldRows[j] is the row whose content now stands at firstRow + j, so each note looks up its old
// row and takes the place found. With firstRow 5 and oldRows {7, 5, 6}, a note on row 7 moves to
// 5, one on 5 to 6 and one on 6 to 7. The array needs one entry for every row of the range.
QelError XlsRemapNotesAfterSort(BiffStream* stream, uint8_t* indexBuffer, uint32_t indexPosition,
                                const PackedRange* range, const uint16_t* oldRows) {
    uint32_t start = 0;
    QelError e = XlsNotesStart(stream, indexBuffer, indexPosition, &start);
    if (e != kQelOk) return e;
    struct Remap {
        BiffStream* stream;
        const PackedRange* range;
        const uint16_t* oldRows;
    } remap{stream, range, oldRows};
    return XlsWalkNotes(
        stream, start,
        [](void* user, uint32_t at, uint16_t row, uint16_t column, bool*) -> QelError {
            auto* m = static_cast<Remap*>(user);
            const PackedRange& r = *m->range;
            if (row < r.firstRow || row > r.lastRow || column < r.firstColumn || column > r.lastColumn) return kQelOk;
            uint32_t i = 0;
            // Widened first, as a range over rows 0 to 65535 has 65536 rows, too many for 16 bits.
            const uint32_t count = uint32_t(r.lastRow) - r.firstRow + 1;
            for (uint32_t j = 0; j < count; ++j)
                if (m->oldRows[j] == row) {
                    i = j;
                    break;
                }
            const uint16_t moved = uint16_t(r.firstRow + i);
            // Only the two row bytes change. The walk passes each NOTE once, so a row just written
            // is not mapped a second time.
            return moved == row ? kQelOk : StreamWriteU16(m->stream, at + 4, moved);
        },
        &remap);
}

QelError XlsSheetHasCellNote(XlsSheet* sheet, uint32_t column, uint32_t row, uint8_t* flag) {
    *flag = 0;
    // Larger coordinates are turned away before the casts below, which would make column 65536
    // look like column 0.
    if (!sheet->notePosition || column > 0xFFFF || row > 0xFFFF) return kQelOk;
    return XlsFindCellNote(sheet->document->stream, sheet->notePosition, uint16_t(column), uint16_t(row), flag,
                           nullptr);
}

QelError XlsSheetGetCellNote(XlsSheet* sheet, uint32_t column, uint32_t row, CellNote** out) {
    *out = nullptr;
    if (!sheet->notePosition || column > 0xFFFF || row > 0xFFFF) return kQelOk;
    BiffStream* stream = sheet->document->stream;
    uint8_t found = 0;
    uint32_t at = 0;
    QelError e = XlsFindCellNote(stream, sheet->notePosition, uint16_t(column), uint16_t(row), &found, &at);
    if (e != kQelOk || !found) return e;
    // The NOTE's object id follows its row, column and option flags.
    uint16_t id = 0;
    if ((e = StreamReadU16(stream, at + 10, &id)) != kQelOk) return e;
    // The text object sits among the drawing records in front of the NOTE records.
    WCHAR* text = nullptr;
    // The text search has to begin further up than notePosition, so it starts at the INDEX, or at
    // the sheet's BOF when there is none.
    const uint32_t from = sheet->indexPosition ? sheet->indexPosition : sheet->bofPosition;
    if ((e = XlsReadNoteText(stream, from, id, &text)) != kQelOk) return e;
    // A note whose text box is missing or damaged reads as an empty note.
    if (!text && !(text = WStrDup(u""))) return generalErrMemoryError;
    auto* note = static_cast<CellNote*>(EngineAlloc(sizeof(CellNote)));
    if (!note) {
        // The note does not own the text yet, so it must be freed here.
        EngineFree(text);
        return generalErrMemoryError;
    }
    *note = CellNote{uint16_t(row), uint16_t(column), id, text};
    *out = note;
    return kQelOk;
}

QelError XlsSheetSortNotes(XlsSheet* sheet, const PackedRange* range, const uint16_t* order) {
    // Range and order are checked before the edit begins, so bad arguments leave the stream
    // untouched. An inverted range would also make the count below wrap.
    if (range->lastColumn < range->firstColumn || range->lastRow < range->firstRow) return generalErrUnknownError;
    const uint32_t count = uint32_t(range->lastRow) - range->firstRow + 1;
    for (uint32_t j = 0; j < count; ++j)
        if (order[j] < range->firstRow || order[j] > range->lastRow) return generalErrUnknownError;
    if (!sheet->notePosition || !sheet->indexPosition) return kQelOk;
    XlsDocument* doc = sheet->document;
    XlsDocSnapshot snapshot;
    QelError e = XlsDocEditBegin(doc, nullptr, &snapshot);
    if (e != kQelOk) return e;
    // From here on there is no early return: success or failure, the result goes to XlsDocEditEnd
    // together with the snapshot. doc->record serves as the INDEX buffer and loses its content.
    e = XlsRemapNotesAfterSort(doc->stream, doc->record, sheet->indexPosition, range, order);
    if (e == kQelOk) doc->modified = 1;
    return XlsDocEditEnd(doc, &snapshot, e);
}
