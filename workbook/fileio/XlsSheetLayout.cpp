// Rows, columns, panes, selections and names of an .xls-backed sheet. Row heights live in the ROW
// records of the working stream and are read on demand; the sheet keeps running totals per 256
// rows and a window of 256 row positions, so a repaint never walks the whole sheet. Columns,
// panes, selections and the name live in the XlsSheet until a save writes them.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellText.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

constexpr uint16_t kLayoutRowHidden = 0x0020;
constexpr uint16_t kLayoutRowCustomHeight = 0x0040;
constexpr uint16_t kLayoutRowHasXf = 0x0080;
// Unlike the three option bits above, this one sits in a row's height field, so stored heights end
// at 0x7FFF.
constexpr uint16_t kLayoutDefaultHeight = 0x8000;

// Entries become unknown but the window's start stays, so the next position lookup rebuilds them
// from the block totals.
void LayoutForgetWindow(XlsSheet* sheet) {
    for (uint32_t& entry : sheet->rowWindow) entry = kXlsRowPositionUnknown;
}

// Clears just the valid bit; the bit that switches the cache on survives, so the next row found
// fills it again.
void LayoutForgetRowCache(XlsDocument* doc) { doc->rowCacheFlags &= uint8_t(~kXlsRowCacheValid); }

// The hidden bit is tested before the default mark, so a hidden row counts 0 even when its height
// is the default. Without a record the options mean nothing and the default applies.
uint32_t LayoutShownHeight(const XlsSheet* sheet, const XlsRowInfo& info, uint8_t found) {
    if (!found) return sheet->defaultRowHeight;
    if (info.options & kLayoutRowHidden) return 0;
    return (info.height & kLayoutDefaultHeight) ? sheet->defaultRowHeight : info.height;
}

// The height the row has when shown: its own, or the default for the default mark.
uint32_t LayoutStoredHeight(const XlsSheet* sheet, const XlsRowInfo& info) {
    return (info.height & kLayoutDefaultHeight) ? sheet->defaultRowHeight : info.height;
}

// Writes the new height and then moves the cached positions by the change in shown height. With a
// default of 255, a row without a record set to 400 shifts what follows by 145. A hidden row shows
// 0 before and after, so its stored height changes and nothing moves.
QelError LayoutSetHeight(XlsSheet* sheet, uint32_t row, uint32_t height, bool setOption) {
    if (row > 0xFFFF || (height > 0x7FFF && height != kLayoutDefaultHeight)) return generalErrInvalidParameter;
    XlsRowInfo info;
    uint8_t found = 0;
    QelError e = XlsSheetReadRow(sheet, row, &info, &found);
    if (e != kQelOk) return e;
    const uint32_t before = LayoutShownHeight(sheet, info, found);
    info.height = uint16_t(height);
    // Without setOption the custom-height bit stays as it was read.
    if (setOption) {
        if (height == kLayoutDefaultHeight) info.options &= uint16_t(~kLayoutRowCustomHeight);
        else info.options |= kLayoutRowCustomHeight;
    }
    if ((e = XlsSheetWriteRowInfo(sheet, row, &info)) != kQelOk) return e;
    // Runs only after the write succeeded, so a failed write leaves totals and window as they
    // were. The row has a record by now, hence found is 1.
    XlsSheetShiftRowPositions(sheet, row, int32_t(LayoutShownHeight(sheet, info, 1)) - int32_t(before));
    return kQelOk;
}

// The shown heights of rows first .. first + count - 1, reading each block's ROW records once. A
// record counts as the row lookup finds it: in its block's rows and not behind a higher row.
void LayoutRowHeights(XlsSheet* sheet, uint32_t first, uint32_t count, uint32_t* out) {
    const uint32_t h = sheet->defaultRowHeight;
    // The defaults go in first, so an early return or a skipped block still leaves usable heights
    // for rows without a readable record.
    for (uint32_t i = 0; i < count; ++i) out[i] = h;
    XlsDocument* doc = sheet->document;
    uint32_t mic = 0, mac = 0;
    uint16_t type = 0, length = 0;
    // Offsets count from the record's start, whose header takes 4 bytes: the first row is at 8,
    // the end row, itself excluded, at 12. The length check makes sure the body reaches past both.
    if (!count || !sheet->indexPosition ||
        BiffReadRecordHeader(doc->stream, sheet->indexPosition, &type, &length) != kQelOk || type != kBiffRecIndex ||
        length < 16 || StreamReadU32(doc->stream, sheet->indexPosition + 8, &mic) != kQelOk ||
        StreamReadU32(doc->stream, sheet->indexPosition + 12, &mac) != kQelOk)
        return;
    const uint32_t from = first > mic ? first : mic;
    const uint32_t to = first + count < mac ? first + count : mac;
    uint8_t rows[20 * kXlsMaxDbCellEntries];
    // Block k covers 32 rows from mic + 32 * k. With mic 10 and first 100, the walk starts at k =
    // 2, which holds rows 74 to 105.
    for (uint32_t k = from >= to ? 1 : (from - mic) / 32; from < to && mic + 32 * k < to; ++k) {
        uint32_t dbcell = 0, n = 0, start = 0;
        // Block offsets follow 16 body bytes, 4 bytes apiece. Entry k must end within the body,
        // and a block that can't be read is passed over, keeping the defaults.
        if (16 + 4 * uint64_t(k) + 4 > length || StreamReadU32(doc->stream, sheet->indexPosition + 20 + 4 * k, &dbcell) != kQelOk ||
            XlsReadBlockRows(doc->stream, dbcell, rows, &n, &start) != kQelOk)
            continue;
        int32_t previous = -1;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* r = rows + 20 * i;
            const int32_t number = ReadU16LE(r + 4);
            const bool counts = number > previous && uint32_t(number) >= mic + 32 * k && uint32_t(number) < mic + 32 * k + 32;
            // Raised even by a number outside the block, so a later, lower one is ignored: of 5,
            // 9, 7 the 7 doesn't count.
            if (number > previous) previous = number;
            if (!counts || uint32_t(number) < first || uint32_t(number) >= first + count) continue;
            // Only height and options matter to the shown height, so the other fields stay 0.
            const XlsRowInfo info{uint16_t(number), 0, 0, uint16_t(ReadU16LE(r + 10)), uint16_t(ReadU16LE(r + 16)), 0};
            out[number - first] = LayoutShownHeight(sheet, info, 1);
        }
    }
}

} // namespace

// Rebuilds the running totals from the stream and empties the position window. The document's
// one-row cache is not touched here.
QelError XlsSheetResetRowCache(XlsDocument* doc, XlsSheet* sheet) {
    // Filled aside and copied only on success, so an error keeps the old totals.
    uint32_t table[256];
    QelError e = XlsComputeRowHeights(doc->stream, doc->record, doc->record2, sheet->indexPosition,
                                      sheet->defaultRowHeight & 0x7FFF, table);
    if (e != kQelOk) return e;
    memcpy(sheet->rowBlockSums, table, sizeof(table));
    sheet->rowWindowStart = 0;
    LayoutForgetWindow(sheet);
    return kQelOk;
}

// A missing row is not an error: the call succeeds with found at 0. Callers can then change the
// info and write it back as a new record.
QelError XlsSheetReadRow(XlsSheet* sheet, uint32_t row, XlsRowInfo* out, uint8_t* found) {
    XlsDocument* doc = sheet->document;
    *found = 0;
    *out = XlsRowInfo{uint16_t(row), 0, 0, kLayoutDefaultHeight, 0x0100, 0};
    if (row > 0xFFFF || !sheet->indexPosition) return kQelOk;
    const uint8_t cached = kXlsRowCacheOn | kXlsRowCacheValid;
    // The cache holds one row for the whole document, so the sheet must match as well as the row
    // number.
    if ((doc->rowCacheFlags & cached) == cached && doc->rowCacheSheet == sheet && doc->rowCache.row == row) {
        *out = doc->rowCache;
        *found = 1;
        return kQelOk;
    }
    uint8_t notFound = 1;
    QelError e = XlsReadRowInfo(doc->stream, sheet->indexPosition, uint16_t(row), out, &notFound);
    if (e != kQelOk) return e;
    *found = notFound ? 0 : 1;
    // Only rows with a record are cached; a missing row is looked up in the stream again next
    // time.
    if (*found && (doc->rowCacheFlags & kXlsRowCacheOn)) {
        doc->rowCache = *out;
        doc->rowCacheSheet = sheet;
        doc->rowCacheFlags |= kXlsRowCacheValid;
    }
    return kQelOk;
}

// The format index counts only when the row's options say it has one, and its upper four bits are
// dropped: 0x100F gives 15. On a read error neither output is written.
QelError XlsSheetGetRowFormat(XlsSheet* sheet, uint32_t row, uint16_t* xf, uint8_t* found) {
    XlsRowInfo info;
    uint8_t has = 0;
    QelError e = XlsSheetReadRow(sheet, row, &info, &has);
    if (e != kQelOk) return e;
    *found = has && (info.options & kLayoutRowHasXf) ? 1 : 0;
    *xf = *found ? uint16_t(info.xf & 0x0FFF) : 0;
    return kQelOk;
}

// A read error can't be reported here, so it yields the default height.
uint32_t XlsSheetGetRowHeight(XlsSheet* sheet, uint32_t row) {
    XlsRowInfo info;
    uint8_t found = 0;
    if (XlsSheetReadRow(sheet, row, &info, &found) != kQelOk) return sheet->defaultRowHeight;
    return LayoutShownHeight(sheet, info, found);
}

// Must follow a change in a row's shown height, or lookups keep using the old positions. Totals
// change from the row's own block on, but in the window only rows below it move, since its own top
// stays. For row 300 and a window starting at 290, totals change from block 1 and window entries
// from 11, which is row 301.
void XlsSheetShiftRowPositions(XlsSheet* sheet, uint32_t row, int32_t delta) {
    if (delta == 0 || row > 0xFFFF) return;
    for (uint32_t k = row / 256; k < 256; ++k) sheet->rowBlockSums[k] = uint32_t(int64_t(sheet->rowBlockSums[k]) + delta);
    const uint32_t start = sheet->rowWindowStart;
    uint32_t from = row < start ? 0 : row - start + 1;
    for (uint32_t i = from; i < 256; ++i)
        if (sheet->rowWindow[i] != kXlsRowPositionUnknown)
            sheet->rowWindow[i] = uint32_t(int64_t(sheet->rowWindow[i]) + delta);
}

// Returns the row's shown height and, if asked, its top. The height is the difference between two
// neighbouring window entries, so the lookup needs the entry after the row too.
uint32_t XlsSheetGetRowPosition(XlsSheet* sheet, uint32_t row, uint32_t* position) {
    if (row > 0xFFFF) {
        // Past the grid every row has the default height.
        const uint32_t h = sheet->defaultRowHeight;
        if (position) *position = sheet->rowBlockSums[255] + (row - 0x10000) * h;
        return h;
    }
    uint32_t& start = sheet->rowWindowStart;
    uint32_t* window = sheet->rowWindow;
    // The limit is 254, not 255, because entry i + 1 must also lie in the window.
    if (row < start || row > start + 254) {
        // Slides just far enough and keeps the overlap. From start 0, row 300 gives start 46, and
        // old entries 46 to 255 become 0 to 209.
        const uint32_t newStart = row < start ? row : row - 254;
        uint32_t moved[256];
        for (uint32_t i = 0; i < 256; ++i) {
            const int64_t old = int64_t(i) + int64_t(newStart) - int64_t(start);
            moved[i] = old >= 0 && old < 256 ? window[old] : kXlsRowPositionUnknown;
        }
        memcpy(window, moved, sizeof(moved));
        start = newStart;
    }
    const uint32_t i = row - start;
    auto fill = [&](uint32_t target) {
        // Goes back to the nearest known entry and adds heights forward from there, filling the
        // entries in between.
        if (window[target] != kXlsRowPositionUnknown) return;
        int32_t j = int32_t(target);
        while (j >= 0 && window[j] == kXlsRowPositionUnknown) --j;
        uint32_t heights[256];
        // Nothing known before the target, so the window's first entry is worked out from the
        // block totals. For start 300 that is the total of block 0 plus the heights of rows 256 to
        // 299, at most 255 rows in any case.
        if (j < 0) {
            const uint32_t group = start / 256;
            uint32_t total = group ? sheet->rowBlockSums[group - 1] : 0;
            LayoutRowHeights(sheet, group * 256, start - group * 256, heights);
            for (uint32_t r = 0; r < start - group * 256; ++r) total += heights[r];
            window[0] = total;
            j = 0;
        }
        LayoutRowHeights(sheet, start + uint32_t(j), target - uint32_t(j), heights);
        for (uint32_t k = uint32_t(j); k < target; ++k) window[k + 1] = window[k] + heights[k - uint32_t(j)];
    };
    // Both calls are needed: after sliding up by one row, entry 1 is often known while entry 0 is
    // not, and filling entry 1 alone would return at once.
    fill(i);
    fill(i + 1);
    if (position) *position = window[i];
    return window[i + 1] - window[i];
}

// Finds the row covering a vertical offset; offsets at or past the grid's end give the last row.
uint32_t XlsSheetRowAtOffset(XlsSheet* sheet, uint32_t offset) {
    if (offset >= sheet->rowBlockSums[255]) return 0xFFFF;
    // The group of 256 rows holding the offset, then its rows through the row-position window.
    uint32_t lo = 0, hi = 255;
    // Looks for the first block whose total exceeds the offset. With totals 5000 and 10000, offset
    // 5000 falls in block 1, as a block's end belongs to the next one.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (sheet->rowBlockSums[mid] > offset) hi = mid;
        else lo = mid + 1;
    }
    for (uint32_t row = lo * 256; row < (lo + 1) * 256; ++row) {
        uint32_t top = 0;
        const uint32_t height = XlsSheetGetRowPosition(sheet, row, &top);
        // Hidden rows have height 0 and so are stepped over in favour of the next shown row.
        if (uint64_t(top) + height > offset) return row;
    }
    // Reached only if the row heights add up to less than the block's total; the block's last row
    // then stands in.
    return (lo + 1) * 256 - 1;
}

// Stores the record but leaves row positions alone: a caller that changes the shown height must
// shift them itself. A sheet without an index can't take row records.
QelError XlsSheetWriteRowInfo(XlsSheet* sheet, uint32_t row, const XlsRowInfo* info) {
    XlsDocument* doc = sheet->document;
    if (!sheet->indexPosition) return generalErrInvalidParameter;
    XlsDocSnapshot snapshot;
    QelError e = XlsDocEditBegin(doc, sheet, &snapshot);
    if (e != kQelOk) return e;
    e = XlsWriteRowInfo(doc->record, doc->record2, doc->stream, sheet->indexPosition, row, info,
                        XlsDocShiftPositions, doc);
    // Dropped whether or not the write worked, so a later read goes to the stream. The write's
    // result then goes to the end of the edit along with the snapshot.
    LayoutForgetRowCache(doc);
    return XlsDocEditEnd(doc, &snapshot, e);
}

// Also updates the custom-height bit: set for a real height, cleared for the default mark.
QelError XlsSheetSetRowHeight(XlsSheet* sheet, uint32_t row, uint32_t height) {
    return LayoutSetHeight(sheet, row, height, true);
}

// Changes the height without touching the custom-height bit.
QelError XlsSheetStoreRowHeight(XlsSheet* sheet, uint32_t row, uint32_t height) {
    return LayoutSetHeight(sheet, row, height, false);
}

QelError XlsSheetSetRowHidden(XlsSheet* sheet, uint32_t row, uint32_t flag) {
    if (row > 0xFFFF) return generalErrInvalidParameter;
    XlsRowInfo info;
    uint8_t found = 0;
    QelError e = XlsSheetReadRow(sheet, row, &info, &found);
    if (e != kQelOk) return e;
    const bool hidden = found && (info.options & kLayoutRowHidden);
    // A row without a record counts as shown, so showing it creates no record.
    if ((flag != 0) == hidden) return kQelOk;
    // The stored height is used because a hidden row's shown height is 0. Hiding a row of 300
    // moves later rows up by 300, and showing it again moves them back.
    const int32_t height = int32_t(LayoutStoredHeight(sheet, info));
    if (flag) info.options |= kLayoutRowHidden;
    else info.options &= uint16_t(~kLayoutRowHidden);
    if ((e = XlsSheetWriteRowInfo(sheet, row, &info)) != kQelOk) return e;
    XlsSheetShiftRowPositions(sheet, row, flag ? -height : height);
    return kQelOk;
}

QelError XlsSheetSetColumnWidth(XlsSheet* sheet, uint32_t column, uint32_t width) {
    const uint32_t unit = sheet->document->defaultCharWidth;
    if (column > 255 || unit == 0) return generalErrInvalidParameter;
    XlsColumn& c = sheet->columns[column];
    if (!c.present) c = XlsColumn{0, 15, 0, 1};
    // Widths are stored in 256ths of the default character width: with a unit of 7, a width of 70
    // becomes 2560, ten characters. The 64-bit product can't overflow, and the result is capped at
    // 16 bits.
    const uint64_t stored = uint64_t(width) * 256 / unit;
    c.width = stored > 0xFFFF ? 0xFFFF : uint16_t(stored);
    sheet->document->modified = 1;
    return kQelOk;
}

QelError XlsSheetSetColumnHidden(XlsSheet* sheet, uint32_t column, uint32_t flag) {
    if (sheet->protect) return sheetErrProtectedOperation;
    if (column > 255) return kQelOk;
    XlsColumn& c = sheet->columns[column];
    // Only the lowest option bit changes, so a hidden column keeps its width for when it is shown
    // again.
    if (c.present) {
        if (flag) c.options |= 1;
        else c.options &= uint16_t(~1);
    } else if (flag) {
        // Width 0 shows as the default width once the column is shown again.
        c = XlsColumn{0, 15, 1, 1};
    }
    sheet->document->modified = 1;
    return kQelOk;
}

// With unchanged splits only the scroll position and active pane are taken over. Otherwise the
// active pane is chosen here from the splits and written back to the caller's settings.
QelError XlsSheetSetPane(XlsSheet* sheet, SheetPaneSettings* pane) {
    uint16_t* stored = sheet->pane;
    if (pane->horizontalSplit == stored[0] && pane->verticalSplit == stored[1]) {
        stored[2] = pane->topRow;
        stored[3] = pane->leftColumn;
        stored[4] = pane->activePane;
        return kQelOk;
    }
    const uint16_t options = ReadU16LE(sheet->window);
    uint16_t active;
    // With this bit set, a vertical split alone gives pane 2, a horizontal one alone 1, none 3 and
    // both 0. Without it, only the horizontal split decides.
    if (options & 0x0008) {
        if (pane->verticalSplit && !pane->horizontalSplit) active = 2;
        else if (pane->horizontalSplit && !pane->verticalSplit) active = 1;
        else if (!pane->horizontalSplit && !pane->verticalSplit) active = 3;
        else active = 0;
    } else {
        active = pane->horizontalSplit ? 0 : 3;
    }
    // The active pane's selection moves to the new active pane; the others are dropped.
    const XlsSelection kept = sheet->selections[stored[4] & 3];
    const EngineAllocator& a = sheet->document->host.allocator;
    for (uint32_t i = 0; i < 4; ++i) {
        XlsSelection& s = sheet->selections[i];
        if (i != (stored[4] & 3u) && s.ranges) a.free(a.user, s.ranges);
        s = XlsSelection{uint8_t(i), 0, 0, 0, 0, nullptr};
    }
    sheet->selections[active] = kept;
    sheet->selections[active].pane = uint8_t(active);
    stored[0] = pane->horizontalSplit;
    stored[1] = pane->verticalSplit;
    stored[2] = pane->topRow;
    stored[3] = pane->leftColumn;
    stored[4] = active;
    pane->activePane = active;
    sheet->document->modified = 1;
    return kQelOk;
}

// Replaces the active pane's selection with one range and puts the active cell at its first row
// and column.
QelError XlsSheetSetSelection(XlsSheet* sheet, uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn,
                              uint32_t lastRow) {
    if (firstColumn > 0xFF || lastColumn > 0xFF || firstRow > 0xFFFF || lastRow > 0xFFFF)
        return generalErrUnknownError;
    XlsSelection& s = sheet->selections[sheet->pane[4] & 3];
    // An existing buffer already has room for one range and is reused. Otherwise the new one is
    // allocated before the old is freed, so running out of memory leaves the selection intact.
    if (!s.rangeCount || !s.ranges) {
        const EngineAllocator& a = sheet->document->host.allocator;
        auto* ranges = static_cast<uint8_t*>(a.alloc(a.user, 6));
        if (!ranges) return generalErrMemoryError;
        if (s.ranges) a.free(a.user, s.ranges);
        s.ranges = ranges;
    }
    s.rangeCount = 1;
    // A range takes 6 bytes: two 16-bit rows, then two 8-bit columns. Rows 2 to 9 and columns 1 to
    // 3 give 02 00 09 00 01 03.
    WriteU16LE(s.ranges, uint16_t(firstRow));
    WriteU16LE(s.ranges + 2, uint16_t(lastRow));
    s.ranges[4] = uint8_t(firstColumn);
    s.ranges[5] = uint8_t(lastColumn);
    s.activeRow = uint16_t(firstRow);
    s.activeColumn = uint16_t(firstColumn);
    s.activeRange = 0;
    sheet->document->modified = 1;
    return kQelOk;
}

QelError XlsSheetRename(XlsSheet* sheet, const WCHAR* name) {
    XlsDocument* doc = sheet->document;
    if (XlsDocHasCircularCells(doc)) return sheetErrCircularReadOnly;
    if (!name || !name[0]) return sheetErrEmptySheetName;
    // An unchanged name ends here, before validation, and doesn't mark the document as modified.
    if (sheet->name && WStrCompare(name, sheet->name) == 0) return kQelOk;
    const uint32_t length = WStrLen(name);
    if (length > kMemSheetNameMax) return sheetErrSheetNameTooLong;
    uint32_t used = 0;
    QelError e = SheetNameValidate(name, int32_t(length), &used);
    if (e != kQelOk) return e;
    const Sheet* other = DocumentFindSheet(DocumentFromXls(doc), name, -1);
    // A match with the sheet itself is no duplicate.
    if (other && other != SheetFromXls(sheet)) return sheetErrDuplicateSheetName;
    // Copied, terminator included, before the old name is freed, so a failed allocation keeps the
    // old name. The sheet owns the copy.
    auto* copy = static_cast<WCHAR*>(EngineAlloc((length + 1) * sizeof(WCHAR)));
    if (!copy) return generalErrMemoryError;
    memcpy(copy, name, (length + 1) * sizeof(WCHAR));
    EngineFree(sheet->name);
    sheet->name = copy;
    // The name no longer stands in the file: the save writes it anew.
    sheet->nameSize = 0;
    sheet->document->modified = 1;
    return kQelOk;
}
