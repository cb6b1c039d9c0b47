// What the view and the editing commands ask an .xls sheet: its used range (widened to the
// selection), whether a protected sheet lets a range be selected, and a row height fitted to the
// fonts of the row's cells.
#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"

// The range starts at the first cell of the sheet and ends at the furthest row and column that the
// stored cells, the INDEX or the selection reach. A failed selection query is returned before out
// is written.
QelError XlsSheetGetUsedRange(XlsSheet* sheet, PackedRange* out) {
    XlsDocument* doc = sheet->document;
    // endColumn and endRow are one past the last used cell, so 5 columns give last column 4. An
    // empty sheet gives 0 and still reports its first cell.
    const uint32_t lastColumn = sheet->endColumn ? sheet->endColumn - 1u : 0;
    uint32_t endRow = sheet->endRow;
    // The INDEX knows every row with a ROW record, cells or not; a cell read from a row without
    // one still counts.
    uint16_t type = 0, length = 0;
    uint32_t rowMac = 0;
    // An absent, unreadable or short INDEX is no error: the row end then comes from the cells
    // alone. Offset 12 is the 4-byte header plus 8 bytes of body.
    if (sheet->indexPosition && BiffReadRecordHeader(doc->stream, sheet->indexPosition, &type, &length) == kQelOk &&
        type == kBiffRecIndex && length >= 16 && StreamReadU32(doc->stream, sheet->indexPosition + 12, &rowMac) == kQelOk &&
        rowMac > endRow)
        endRow = rowMac;
    uint32_t lastRow = endRow ? endRow - 1 : 0;
    uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    uint32_t column = lastColumn;
    QelError e = SheetGetSelectedRange(SheetFromXls(sheet), &c0, &r0, &c1, &r1);
    if (e != kQelOk) return e;
    const CellRange selection{int32_t(r0), int32_t(c0), int32_t(r1), int32_t(c1)};
    if (c0 > column) column = c0;
    // A selection of whole rows would stretch the range to the grid's last column, so only its
    // first column counts here. The row test below does the same for whole columns.
    if (!RangeSpansAllColumns(&selection) && c1 > column) column = c1;
    if (r0 > lastRow) lastRow = r0;
    if (!RangeSpansAllRows(&selection) && r1 > lastRow) lastRow = r1;
    *out = PackedRange{0, 0, uint16_t(lastRow > 0xFFFF ? 0xFFFF : lastRow), uint8_t(column > 0xFF ? 0xFF : column)};
    return kQelOk;
}

uint32_t XlsSheetCanSelectRange(XlsSheet* sheet, const CellRange* range) {
    enum : uint32_t { kSelectLocked = 0x0400, kSelectUnlocked = 0x4000 };
    const Sheet* handle = SheetFromXls(sheet);
    const bool locked = SheetIsOperationAllowed(handle, kSelectLocked) != 0;
    const bool unlocked = SheetIsOperationAllowed(handle, kSelectUnlocked) != 0;
    // With both permissions the answer does not depend on the cells, so none is looked up.
    if (locked && unlocked) return 1;
    // Every cell is one or the other.
    if (!locked && !unlocked) return 0;
    // The corners may come in either order, so they are sorted before the walk.
    const int32_t c0 = range->firstColumn < range->lastColumn ? range->firstColumn : range->lastColumn;
    const int32_t c1 = range->firstColumn < range->lastColumn ? range->lastColumn : range->firstColumn;
    const int32_t r0 = range->firstRow < range->lastRow ? range->firstRow : range->lastRow;
    const int32_t r1 = range->firstRow < range->lastRow ? range->lastRow : range->firstRow;
    // The walk is clamped to the grid: columns -1 to 2 test 0 to 2. A range wholly outside it
    // tests no cell and may be selected.
    for (int32_t c = c0 < 0 ? 0 : c0; c <= c1 && c <= 255; ++c) {
        for (int32_t r = r0 < 0 ? 0 : r0; r <= r1 && r <= 0xFFFF; ++r) {
            CellInfo info;
            CellInfoInit(&info);
            info.flags = kCellInfoXf;
            // A cell that cannot be read does not stop the selection.
            if (XlsSheetLookupCell(sheet, uint32_t(c), uint32_t(r), &info, nullptr) != kQelOk) return 1;
            const bool isLocked = (info.displayFlags & 0x0001) != 0;
            if (!(isLocked ? locked : unlocked)) return 0;
        }
    }
    return 1;
}

// changed becomes 1 only once a new height has been stored; every other way out leaves it 0.
QelError XlsSheetFitRowHeight(XlsSheet* sheet, uint32_t row, uint32_t* changed) {
    *changed = 0;
    if (row > 0xFFFF) return generalErrInvalidParameter;
    XlsRowInfo info{};
    uint8_t found = 0;
    QelError e = XlsSheetReadRow(sheet, row, &info, &found);
    if (e != kQelOk) return e;
    if (found && (info.options & 0x0040)) return kQelOk; // a height of its own
    uint32_t tallest = 0;
    // endColumn belongs to the whole sheet, not to this row. Unlike the selection test, a failed
    // lookup ends the fitting with its error.
    for (uint32_t column = 0; column < sheet->endColumn && column <= 255; ++column) {
        CellInfo cell;
        CellInfoInit(&cell);
        cell.flags = kCellInfoFont;
        if ((e = XlsSheetLookupCell(sheet, column, row, &cell, nullptr)) != kQelOk) return e;
        const auto* font = static_cast<const CellFont*>(cell.font);
        if (font && font->height > tallest) tallest = font->height;
    }
    // No font was found, so there is nothing to fit and the row keeps its height.
    if (tallest == 0) return kQelOk;
    // A tallest font height of 200 gives a row height of 249.
    const uint32_t height = tallest + 49;
    if (height == XlsSheetGetRowHeight(sheet, row)) return kQelOk;
    if ((e = XlsSheetStoreRowHeight(sheet, row, height)) != kQelOk) return e;
    *changed = 1;
    return kQelOk;
}

// Overwrites out without freeing what it held. After an error it may already hold some ranges.
QelError XlsSheetGetMergedRanges(XlsSheet* sheet, DynArray* out) {
    *out = DynArray{};
    out->elementSize = sizeof(CellRange);
    out->growthStep = 10;
    if (!sheet->bofPosition) return kQelOk;
    BiffStream* stream = sheet->document->stream;
    const uint64_t size = stream->getSize(stream->user);
    const uint64_t stamp = ExtentStreamStampOf(stream);
    // The remembered start is used only for the same stream stamp and BOF position.
    // XlsSheetReadCells fills the same three fields while opening the sheet.
    const bool known = stamp != 0 && sheet->mergedStamp == stamp && sheet->mergedBof == sheet->bofPosition;
    // Zero after a whole walk means that the sheet has no merged ranges.
    if (known && sheet->mergedFrom == 0) return kQelOk;
    uint8_t record[kBiffRecordBufferSize];
    // A walk from the start meets the sheet's own BOF, which must not be skipped as nested. One
    // resumed at a merged record has already passed it.
    bool first = !known;
    uint32_t from = 0;
    for (uint64_t position = known ? sheet->mergedFrom : sheet->bofPosition; position + 4 <= size;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(position), &type, &length);
        if (e != kQelOk) return e;
        const uint32_t at = uint32_t(position);
        position += 4 + uint64_t(length);
        if (type == kBiffRecEof) break;
        if (type == kBiffRecBof && !first) {
            uint32_t skip = 0;
            if ((e = XlsSubstreamLength(stream, at, 4 + length, &skip)) != kQelOk) return e;
            // A nested substream is jumped as a whole; otherwise its EOF would end the walk early.
            position = uint64_t(at) + skip;
            continue;
        }
        first = false;
        if (type != kXlsRecMergedCells || length < 2) continue;
        if (!from) from = at;
        if ((e = BiffReadRecord(stream, at, record, kBiffWholeBody)) != kQelOk) return e;
        // Only the ranges the body holds are read, whatever the count claims.
        uint32_t count = ReadU16LE(record + 4);
        // A body of 18 bytes holds two ranges, so a claimed count of 5 becomes 2.
        if (count > (length - 2u) / 8) count = (length - 2u) / 8;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = record + 6 + 8 * i;
            // The record stores both rows before both columns, while CellRange takes a row and
            // column pair per corner: words 2, 4, 1, 3 become rows 2 to 4, columns 1 to 3.
            const CellRange range{int32_t(ReadU16LE(r)), int32_t(ReadU16LE(r + 4)), int32_t(ReadU16LE(r + 2)),
                                  int32_t(ReadU16LE(r + 6))};
            if ((e = DynArrayInsertAt(out, out->count, &range)) != kQelOk) return e;
        }
    }
    // Only a whole walk is kept, and only while the stream stays as it was now.
    if (!known && ExtentStreamStampOf(stream) == stamp) {
        // A zero stamp may be stored too, but the check for a known start rejects it, so the next
        // call walks again.
        sheet->mergedStamp = stamp;
        sheet->mergedBof = sheet->bofPosition;
        sheet->mergedFrom = from;
    }
    return kQelOk;
}
