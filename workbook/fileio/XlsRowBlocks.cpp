// Row blocks of a worksheet's cell table: the INDEX record that leads to a DBCELL per 32 rows, each
// DBCELL leading back to its block's ROW records. The open checks (and where needed builds) the
// INDEX; a ROW record is written in place through it; the row-height totals are read through it.
// Every insertion or removal is reported once to the shift callback, at the position where the
// bytes went in (or the end of the bytes that went out); the INDEX's own DBCELL positions are
// written by these routines, never by the shift.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/fileio/BiffRecord.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

constexpr uint16_t kRowBlockDimensions = 0x0200;
constexpr uint16_t kRowBlockUncalced = 0x005E;
constexpr uint32_t kRowBlockEmptyDbCell = 8;

bool RowBlockIsCell(uint16_t type) {
    switch (type) {
    case kBiffRecFormula: case kBiffRecFormulaOld: case kBiffRecFormulaBiff4: case kBiffRecMulRk:
    case kBiffRecMulBlank: case 0x00D6: case kBiffRecLabelSst: case kBiffRecBlank: case kBiffRecNumber:
    case kBiffRecLabel: case kBiffRecBoolErr: case kBiffRecRk:
        return true;
    default:
        return false;
    }
}

bool RowBlockIsEndMarker(uint16_t type) {
    return type == kBiffRecWindow2 || type == kBiffRecMsoDrawing || type == 0x01C2 || type == 0x00B0 ||
           type == 0x00B1;
}

bool RowBlockIsForbidden(uint16_t type) {
    return type == kBiffRecEof || type == kBiffRecBof || type == kBiffRecSelection;
}

uint32_t RowBlockStreamSize(BiffStream* stream) {
    const uint64_t size = stream->getSize(stream->user);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

// A record header inside the stream; a header cut by the end of the stream or a body past it is damage.
QelError RowBlockHeader(BiffStream* stream, uint32_t position, uint32_t size, uint16_t* type, uint16_t* length) {
    if (uint64_t(position) + 4 > size) return generalErrUnknownError;
    QelError e = BiffReadRecordHeader(stream, position, type, length);
    if (e != kQelOk) return e;
    if (*length > kBiffMaxBody || uint64_t(position) + 4 + *length > size) return generalErrUnknownError;
    return kQelOk;
}

QelError RowBlockInsert(BiffStream* stream, uint32_t position, const uint8_t* data, uint32_t count) {
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent) return generalErrNotImplemented;
    QelError e = kQelOk;
    if (count && ExtentStreamInsert(extent, data, count, position, &e) != count) return e;
    return kQelOk;
}

QelError RowBlockDelete(BiffStream* stream, uint32_t position, uint32_t count) {
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent) return generalErrNotImplemented;
    return ExtentStreamDelete(extent, position, count);
}

QelError RowBlockReport(XlsShiftCallback shift, XlsDocument* document, uint32_t position, int64_t delta) {
    if (!shift || delta == 0) return kQelOk;
    return shift(document, position, int32_t(delta));
}

void RowBlockPutEmptyDbCell(uint8_t* out) {
    WriteU16LE(out, kBiffRecDbCell);
    WriteU16LE(out + 2, 4);
    WriteU32LE(out + 4, 0);
}

// The walk of XlsRebuildRowBlocks: the ROW records taken out and not yet written, the block being
// filled and where its cells stand.
struct RowBlockRebuild {
    BiffStream* stream;
    uint8_t* rows;
    uint32_t rowCount;
    uint32_t newestRow;
    uint32_t blockFirst;
    uint32_t* dbcells;
    uint32_t dbcellCount;
    int64_t delta;
    uint32_t position; // the walk's position
    bool haveCells;
    uint32_t cellsStart;
};

constexpr uint32_t kRowBlockBufferRows = kXlsRowBufferSize / 20;

// Writes the block from blockFirst: its buffered ROW records (those below the block's end, in row
// order) in front of its cells, a DBCELL behind them; a block without cells gets both where the
// walk stands.
QelError RowBlockWrite(RowBlockRebuild& rb) {
    if (rb.dbcellCount >= kXlsMaxRowBlocks) return generalErrUnknownError;
    const uint32_t end = rb.blockFirst + 32;
    uint8_t block[20 * kXlsMaxDbCellEntries];
    uint32_t n = 0, kept = 0;
    for (uint32_t i = 0; i < rb.rowCount; ++i) {
        const uint8_t* r = rb.rows + 20 * i;
        if (ReadU16LE(r + 4) < end) {
            // More ROW records than a block has rows: duplicates, which no DBCELL can list.
            if (n == kXlsMaxDbCellEntries) return generalErrUnknownError;
            // Insertion sort: the block's rows go out in row order, equal rows in stream order.
            uint32_t at = n;
            while (at > 0 && ReadU16LE(block + 20 * (at - 1) + 4) > ReadU16LE(r + 4)) --at;
            memmove(block + 20 * (at + 1), block + 20 * at, 20 * (n - at));
            memcpy(block + 20 * at, r, 20);
            ++n;
        } else {
            if (kept != i) memmove(rb.rows + 20 * kept, r, 20);
            ++kept;
        }
    }
    rb.rowCount = kept;
    const uint32_t at = rb.haveCells ? rb.cellsStart : rb.position;
    const uint32_t cellBytes = rb.position - at;
    QelError e = RowBlockInsert(rb.stream, at, block, 20 * n);
    if (e != kQelOk) return e;
    const uint32_t entries = n ? n : (cellBytes ? 1 : 0);
    uint8_t dbcell[8 + 2 * kXlsMaxDbCellEntries] = {};
    WriteU16LE(dbcell, kBiffRecDbCell);
    WriteU16LE(dbcell + 2, uint16_t(4 + 2 * entries));
    WriteU32LE(dbcell + 4, 20 * n + cellBytes);
    if (entries) WriteU16LE(dbcell + 8, uint16_t((entries - 1) * 20));
    const uint32_t dbcellAt = rb.position + 20 * n;
    if ((e = RowBlockInsert(rb.stream, dbcellAt, dbcell, 8 + 2 * entries)) != kQelOk) return e;
    const uint32_t added = 20 * n + 8 + 2 * entries;
    rb.delta += added;
    rb.position += added;
    rb.dbcells[rb.dbcellCount++] = dbcellAt;
    rb.blockFirst += 32;
    rb.haveCells = false;
    return kQelOk;
}

// Reads an INDEX record whole into buffer and checks its length against its rows.
QelError RowBlockReadIndex(BiffStream* stream, uint32_t position, uint8_t* buffer, uint32_t* rowMic,
                           uint32_t* rowMac, uint32_t* blocks) {
    QelError e = BiffReadRecord(stream, position, buffer, kBiffWholeBody);
    if (e != kQelOk) return e == vfileErrEOF ? generalErrUnknownError : e;
    const uint32_t length = ReadU16LE(buffer + 2);
    if (ReadU16LE(buffer) != kBiffRecIndex || length < 16) return generalErrUnknownError;
    const uint32_t mic = ReadU32LE(buffer + 8), mac = ReadU32LE(buffer + 12);
    if (mac > 0x10000 || mic > mac) return generalErrUnknownError;
    const uint32_t n = (mac - mic + 31) / 32;
    if (length != (n + 4) * 4) return generalErrUnknownError;
    *rowMic = mic;
    *rowMac = mac;
    *blocks = n;
    return kQelOk;
}

// An INDEX written by another program is kept when it leads to DBCELL records this program can
// follow: each entry a DBCELL, empty or with an entry for each ROW record at least (Gnumeric gives
// every block 32, also the last one and those of cells without ROW records).
// The DBCELL a walk saw at position, or null.
const XlsDbCellSeen* RowBlockSeenAt(const XlsDbCellsSeen* seen, uint32_t position) {
    uint32_t lo = 0, hi = seen->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (seen->items[mid].position < position) lo = mid + 1;
        else hi = mid;
    }
    return lo < seen->count && seen->items[lo].position == position ? &seen->items[lo] : nullptr;
}

QelError RowBlockIndexIsSound(BiffStream* stream, uint32_t position, uint8_t* buffer, bool* sound,
                              const XlsDbCellsSeen* seen) {
    *sound = false;
    uint32_t mic = 0, mac = 0, n = 0;
    QelError e = RowBlockReadIndex(stream, position, buffer, &mic, &mac, &n);
    if (e == generalErrUnknownError) return kQelOk;
    if (e != kQelOk) return e;
    const uint32_t size = RowBlockStreamSize(stream);
    // A large sheet's DBCELLs lie a few kilobytes apart: reading them again would read the whole
    // sheet again.
    if (seen && (seen->stamp == 0 || seen->stamp != ExtentStreamStampOf(stream))) seen = nullptr;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = ReadU32LE(buffer + 20 + 4 * k);
        if (at == 0 || uint64_t(at) + 10 > size) return kQelOk;
        uint32_t length = 0, back = 0, first = 0;
        if (const XlsDbCellSeen* known = seen ? RowBlockSeenAt(seen, at) : nullptr) {
            length = known->length;
            back = known->back;
            first = known->first;
        } else {
            // The header raw (an encrypted stream keeps it in clear), the body as read.
            uint8_t d[10];
            uint16_t dbType = 0, dbLength = 0;
            if ((e = BiffReadRecordHeader(stream, at, &dbType, &dbLength)) != kQelOk) return e;
            if ((e = StreamReadExact(stream, at + 4, d + 4, 6)) != kQelOk) return e;
            if (dbType != kBiffRecDbCell) return kQelOk;
            length = dbLength;
            back = ReadU32LE(d + 4);
            first = ReadU16LE(d + 8);
        }
        if (back > at) return kQelOk;
        if (length == 4 && back == 0) continue;
        if (first % 20 != 0 || length < (first / 20 + 3) * 2 || back < first)
            return kQelOk;
        if ((length - 4) / 2 > kXlsMaxDbCellEntries) return kQelOk;
    }
    *sound = true;
    return kQelOk;
}

// Inserts count empty DBCELL records at position, in pieces the work buffer holds.
QelError RowBlockInsertEmpty(BiffStream* stream, uint8_t* work, uint32_t position, uint32_t count) {
    const uint32_t perPiece = kXlsRowBufferSize / kRowBlockEmptyDbCell;
    for (uint32_t done = 0; done < count;) {
        const uint32_t piece = count - done < perPiece ? count - done : perPiece;
        for (uint32_t i = 0; i < piece; ++i) RowBlockPutEmptyDbCell(work + kRowBlockEmptyDbCell * i);
        QelError e = RowBlockInsert(stream, position + kRowBlockEmptyDbCell * done, work, kRowBlockEmptyDbCell * piece);
        if (e != kQelOk) return e;
        done += piece;
    }
    return kQelOk;
}

// The start of the block whose DBCELL is at position: its first ROW (or cell) record.
QelError RowBlockStart(BiffStream* stream, uint32_t dbcell, uint32_t* start) {
    uint16_t type = 0, length = 0;
    QelError e = BiffReadRecordHeader(stream, dbcell, &type, &length);
    if (e != kQelOk) return e == vfileErrEOF ? generalErrUnknownError : e;
    uint32_t back = 0;
    if (type != kBiffRecDbCell || length < 4) return generalErrUnknownError;
    if ((e = StreamReadU32(stream, dbcell + 4, &back)) != kQelOk) return e;
    if (back > dbcell) return generalErrUnknownError;
    *start = dbcell - back;
    return kQelOk;
}

// Writes the INDEX in buffer (its DBCELL positions as they stand before this change of length)
// over the old one of oldSize bytes, and reports the change of length at the old record's end.
QelError RowBlockPutIndex(BiffStream* stream, uint32_t position, uint8_t* buffer, uint32_t oldSize,
                          XlsShiftCallback shift, XlsDocument* document, int64_t* delta) {
    const uint32_t size = 4 + ReadU16LE(buffer + 2);
    const int64_t change = int64_t(size) - int64_t(oldSize);
    const uint32_t n = (size - 20) / 4;
    for (uint32_t k = 0; k < n; ++k)
        WriteU32LE(buffer + 20 + 4 * k, uint32_t(int64_t(ReadU32LE(buffer + 20 + 4 * k)) + change));
    QelError e = change ? BiffRewriteRecord(stream, position, buffer, oldSize - 4, nullptr)
                        : BiffWriteRecord(stream, position, buffer);
    if (e != kQelOk) return e;
    *delta += change;
    return RowBlockReport(shift, document, position + oldSize, change);
}

} // namespace

QelError XlsRebuildRowBlocks(uint8_t* rowBuffer, BiffStream* stream, uint32_t position, uint32_t firstRow,
                             uint32_t* dbcells, uint32_t* dbcellCount, uint32_t* rowMac, int32_t* delta,
                             uint32_t* endMarker) {
    RowBlockRebuild rb{stream, rowBuffer, 0, 0, firstRow, dbcells, 0, 0, position, false, 0};
    uint32_t mac = firstRow;
    uint32_t runStart = 0;
    bool inRun = false;
    QelError e = kQelOk;
    // The run of ROW records read so far goes in one piece, and the blocks it completed (those a
    // row two blocks on shows are done) are written where it stood.
    auto endRun = [&]() -> QelError {
        if (inRun) {
            if (QelError d = RowBlockDelete(stream, runStart, rb.position - runStart); d != kQelOk) return d;
            rb.delta -= rb.position - runStart;
            rb.position = runStart;
            inRun = false;
        }
        while (rb.rowCount && rb.newestRow >= rb.blockFirst + 64)
            if (QelError w = RowBlockWrite(rb); w != kQelOk) return w;
        return kQelOk;
    };
    for (;;) {
        const uint32_t size = RowBlockStreamSize(stream);
        uint16_t type = 0, length = 0;
        if ((e = RowBlockHeader(stream, rb.position, size, &type, &length)) != kQelOk) return e;
        if (type == kBiffRecRow) {
            if (length != 16) return generalErrUnknownError;
            // A writer without DBCELLs puts the ROW records of rows formatted far past the cells in one
            // long run: the blocks it completed go out before it is read on.
            if (rb.rowCount == kRowBlockBufferRows) {
                if ((e = endRun()) != kQelOk) return e;
                if (rb.rowCount == kRowBlockBufferRows) return generalErrUnknownError;
                continue;
            }
            uint8_t* r = rb.rows + 20 * rb.rowCount;
            if ((e = StreamReadExact(stream, rb.position, r, 20)) != kQelOk) return e;
            WriteU16LE(r, type); // the header as stored, not as deciphered
            WriteU16LE(r + 2, length);
            rb.newestRow = ReadU16LE(r + 4);
            if (rb.newestRow + 1 > mac) mac = rb.newestRow + 1;
            ++rb.rowCount;
            if (!inRun) runStart = rb.position;
            inRun = true;
            rb.position += 20;
            continue;
        }
        if ((e = endRun()) != kQelOk) return e;
        if (RowBlockIsEndMarker(type)) {
            while (rb.haveCells || rb.rowCount)
                if ((e = RowBlockWrite(rb)) != kQelOk) return e;
            break;
        }
        if (RowBlockIsForbidden(type)) return generalErrUnknownError;
        if (type == kBiffRecDbCell) {
            if ((e = RowBlockDelete(stream, rb.position, 4 + length)) != kQelOk) return e;
            rb.delta -= 4 + length;
            continue;
        }
        if (RowBlockIsCell(type)) {
            if (length < 2) return generalErrUnknownError;
            uint16_t row = 0;
            if ((e = StreamReadU16(stream, rb.position + 4, &row)) != kQelOk) return e;
            if (uint32_t(row) + 1 > mac) mac = row + 1;
            while (row >= rb.blockFirst + 32)
                if ((e = RowBlockWrite(rb)) != kQelOk) return e;
            if (!rb.haveCells) {
                rb.haveCells = true;
                rb.cellsStart = rb.position;
            }
        }
        // Records between cells (a formula's STRING, SHRFMLA, ARRAY, TABLE, CONTINUE) stay with them,
        // so a block's DBCELL never separates a formula from the records that belong to it.
        rb.position += 4 + length;
    }
    *dbcellCount = rb.dbcellCount;
    *rowMac = mac;
    *delta += int32_t(rb.delta);
    *endMarker = rb.position;
    return kQelOk;
}

namespace {

// Builds the sheet's row blocks and INDEX again from its cell table, in place of the INDEX at
// *indexPosition (0: after the BOF or UNCALCED).
QelError RowBlockBuildIndex(BiffStream* stream, uint8_t* buffer, uint8_t* rowBuffer, uint32_t bofPosition,
                            uint32_t* indexPosition, XlsShiftCallback shift, XlsDocument* document) {
    uint16_t type = 0, length = 0;
    uint32_t at = 0;
    QelError e = kQelOk;
    if (*indexPosition) {
        at = *indexPosition;
        if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
        if (type != kBiffRecIndex) return generalErrUnknownError;
        // Until the new INDEX stands, the sheet has none for the shift to follow.
        *indexPosition = 0;
        if ((e = RowBlockDelete(stream, at, 4 + length)) != kQelOk) return e;
        if ((e = RowBlockReport(shift, document, at + 4 + length, -int64_t(4 + length))) != kQelOk) return e;
    } else {
        const uint32_t size = RowBlockStreamSize(stream);
        if ((e = RowBlockHeader(stream, bofPosition, size, &type, &length)) != kQelOk) return e;
        if (type != kBiffRecBof) return generalErrUnknownError;
        at = bofPosition + 4 + length;
        if ((e = RowBlockHeader(stream, at, size, &type, &length)) != kQelOk) return e;
        if (type == kRowBlockUncalced) at += 4 + length;
    }
    const uint32_t indexAt = at;
    // DIMENSIONS starts the cell table. A sheet without one, or whose writer put it behind the
    // cells, gets an empty one in front of its first ROW or cell record (else of its WINDOW2): the
    // cells stay where they stand, in front of the drawings and settings that follow them.
    for (;;) {
        if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
        if (type == kRowBlockDimensions) break;
        if (type == kBiffRecWindow2 || type == kBiffRecRow || RowBlockIsCell(type)) {
            uint8_t dimensions[18] = {};
            WriteU16LE(dimensions, kRowBlockDimensions);
            WriteU16LE(dimensions + 2, 14);
            if ((e = RowBlockInsert(stream, at, dimensions, 18)) != kQelOk) return e;
            if ((e = RowBlockReport(shift, document, at, 18)) != kQelOk) return e;
            length = 14;
            break;
        }
        if (type == kBiffRecEof || type == kBiffRecBof) return generalErrUnknownError;
        at += 4 + length;
    }
    const uint32_t tableStart = at + 4 + length;
    uint32_t firstRow = 0x10000;
    for (at = tableStart;;) {
        if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
        if (RowBlockIsEndMarker(type)) break;
        if (RowBlockIsForbidden(type)) return generalErrUnknownError;
        if (type == kBiffRecRow || RowBlockIsCell(type)) {
            if (length < 2) return generalErrUnknownError;
            uint16_t row = 0;
            if ((e = StreamReadU16(stream, at + 4, &row)) != kQelOk) return e;
            if (row < firstRow) firstRow = row;
        }
        at += 4 + length;
    }
    uint32_t dbcells[kXlsMaxRowBlocks];
    uint32_t count = 0, rowMac = 0;
    if (firstRow < 0x10000) {
        int32_t delta = 0;
        uint32_t end = 0;
        if ((e = XlsRebuildRowBlocks(rowBuffer, stream, tableStart, firstRow, dbcells, &count, &rowMac, &delta,
                                     &end)) != kQelOk)
            return e;
        if (uint64_t(count) * 32 < rowMac - firstRow) return generalErrUnknownError;
        // Blocks past the last row (a ROW record out of order) stay covered.
        if (count && rowMac < firstRow + 32 * (count - 1) + 1) rowMac = firstRow + 32 * (count - 1) + 1;
        if ((e = RowBlockReport(shift, document, uint32_t(int64_t(end) - delta), delta)) != kQelOk) return e;
    }
    const uint32_t indexSize = (count + 5) * 4;
    memset(buffer, 0, indexSize);
    WriteU16LE(buffer, kBiffRecIndex);
    WriteU16LE(buffer + 2, uint16_t(indexSize - 4));
    if (count) {
        WriteU32LE(buffer + 8, firstRow);
        WriteU32LE(buffer + 12, rowMac);
    }
    for (uint32_t k = 0; k < count; ++k) WriteU32LE(buffer + 20 + 4 * k, dbcells[k] + indexSize);
    if ((e = RowBlockInsert(stream, indexAt, buffer, indexSize)) != kQelOk) return e;
    if ((e = RowBlockReport(shift, document, indexAt, indexSize)) != kQelOk) return e;
    *indexPosition = indexAt;
    return kQelOk;
}

// The new row of a record's row field; false when the record goes (its row deleted, or pushed
// past the last row).
bool RowBlockMovedRow(bool insert, uint32_t first, uint32_t count, uint32_t row, uint32_t* moved) {
    *moved = row;
    if (row < first) return true;
    if (insert) {
        *moved = row + count;
        return *moved <= 0xFFFF;
    }
    if (row < uint64_t(first) + count) return false;
    *moved = row - count;
    return true;
}

// A row range's ends (SHRFMLA, ARRAY, TABLE) after the change, clamped to the sheet; the save
// writes these records again from the cells.
uint32_t RowBlockMovedEnd(bool insert, uint32_t first, uint32_t count, uint32_t row, bool last) {
    if (row < first) return row;
    if (insert) return row + count > 0xFFFF ? 0xFFFF : row + count;
    if (row >= uint64_t(first) + count) return row - count;
    return last ? (first ? first - 1 : 0) : first;
}

// Row fields renumbered in place are gathered in a window of the stream and written back a window
// at a time: one write into bytes still in the file makes one memory extent, so a write per record
// would make an extent per record (and a table that grows with every cell of the sheet).
struct RowBlockWindow {
    static constexpr uint32_t kSize = 64 * 1024;
    BiffStream* stream;
    uint8_t* bytes; // kSize bytes
    uint32_t start = 0;
    uint32_t length = 0;
    bool dirty = false;

    QelError Flush() {
        if (!dirty) return kQelOk;
        dirty = false;
        return StreamWriteExact(stream, start, bytes, length);
    }
    // Forgets the window after its bytes were written back (the stream moves behind it).
    QelError Close() {
        QelError e = Flush();
        length = 0;
        return e;
    }
    QelError PutU16(uint32_t position, uint16_t value) {
        // An enciphered stream keeps its record headers in clear: bytes read in one piece would
        // decipher them, so each field is written on its own there.
        if (BiffStreamIsEnciphered(stream)) {
            uint8_t field[2];
            WriteU16LE(field, value);
            return StreamWriteExact(stream, position, field, 2);
        }
        if (!length || position < start || uint64_t(position) + 2 > uint64_t(start) + length) {
            QelError e = Flush();
            if (e != kQelOk) return e;
            const uint32_t size = RowBlockStreamSize(stream);
            if (uint64_t(position) + 2 > size) return generalErrUnknownError;
            start = position;
            length = size - position < kSize ? size - position : kSize;
            if ((e = StreamReadExact(stream, start, bytes, length)) != kQelOk) {
                length = 0;
                return e;
            }
        }
        WriteU16LE(bytes + (position - start), value);
        dirty = true;
        return kQelOk;
    }
};

} // namespace

void XlsDbCellsSeenFree(XlsDbCellsSeen* seen) {
    EngineFree(seen->items);
    *seen = XlsDbCellsSeen{nullptr, 0, 0, 0};
}

QelError XlsCheckSheetIndex(BiffStream* stream, uint8_t* buffer, uint8_t* rowBuffer, uint32_t bofPosition,
                            uint32_t* indexPosition, XlsShiftCallback shift, XlsDocument* document,
                            const XlsDbCellsSeen* seen) {
    if (*indexPosition) {
        bool sound = false;
        QelError e = RowBlockIndexIsSound(stream, *indexPosition, buffer, &sound, seen);
        if (e != kQelOk) return e;
        // The cell table begins at DIMENSIONS: a sheet its writer left without one (an empty sheet
        // some writers give an INDEX of no blocks) gets one from the rebuild, or its first cell
        // would have nowhere to go.
        uint16_t type = 0, length = 0;
        for (uint32_t at = *indexPosition; sound; at += 4 + length) {
            if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
            if (type == kRowBlockDimensions) break;
            if (RowBlockIsEndMarker(type) || RowBlockIsForbidden(type)) sound = false;
        }
        if (sound) return kQelOk;
    }
    return RowBlockBuildIndex(stream, buffer, rowBuffer, bofPosition, indexPosition, shift, document);
}

QelError XlsShiftRowsInBlocks(XlsSheet* sheet, bool insert, uint32_t first, uint32_t count) {
    XlsDocument* document = sheet->document;
    BiffStream* stream = document->stream;
    if (!sheet->indexPosition || !sheet->bofPosition) return generalErrInvalidParameter;
    const XlsShiftCallback shift = XlsDocShiftPositions;
    uint16_t type = 0, length = 0;
    uint32_t at = sheet->indexPosition;
    QelError e = kQelOk;
    for (;;) {
        if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
        if (type == kRowBlockDimensions) break;
        if (type == kBiffRecEof || type == kBiffRecBof || type == kBiffRecWindow2) return generalErrUnknownError;
        at += 4 + length;
    }
    at += 4 + length;
    // Records that go are taken out a run at a time; the renumbered rows wait in the window, which
    // goes back into the stream before anything moves.
    struct WindowMemory {
        void* bytes = EngineAlloc(RowBlockWindow::kSize);
        ~WindowMemory() { EngineFree(bytes); }
    } memory;
    if (!memory.bytes) return generalErrMemoryError;
    RowBlockWindow windowState{stream, static_cast<uint8_t*>(memory.bytes)};
    RowBlockWindow* window = &windowState;
    uint32_t runStart = 0, runBytes = 0;
    auto flush = [&]() -> QelError {
        if (!runBytes) return kQelOk;
        QelError f = window->Close();
        if (f != kQelOk) return f;
        f = RowBlockDelete(stream, runStart, runBytes);
        if (f == kQelOk) f = RowBlockReport(shift, document, runStart + runBytes, -int64_t(runBytes));
        at = runStart;
        runBytes = 0;
        return f;
    };
    for (;;) {
        if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
        if (RowBlockIsEndMarker(type)) break;
        if (RowBlockIsForbidden(type)) return generalErrUnknownError;
        bool keep = true;
        if (type == kBiffRecRow || RowBlockIsCell(type)) {
            if (length < 2) return generalErrUnknownError;
            uint16_t row = 0;
            uint32_t moved = 0;
            if ((e = StreamReadU16(stream, at + 4, &row)) != kQelOk) return e;
            keep = RowBlockMovedRow(insert, first, count, row, &moved);
            if (keep && moved != row && (e = window->PutU16(at + 4, uint16_t(moved))) != kQelOk) return e;
        } else if ((type == kBiffRecShrFmla || type == kBiffRecArray || type == 0x0236) && length >= 4) {
            uint16_t rows[2] = {};
            if ((e = StreamReadU16Pair(stream, at + 4, &rows[0], &rows[1])) != kQelOk) return e;
            const uint32_t a = RowBlockMovedEnd(insert, first, count, rows[0], false);
            const uint32_t b = RowBlockMovedEnd(insert, first, count, rows[1], true);
            if ((a != rows[0] && (e = window->PutU16(at + 4, uint16_t(a))) != kQelOk) ||
                (b != rows[1] && (e = window->PutU16(at + 6, uint16_t(b))) != kQelOk))
                return e;
        }
        if (!keep) {
            if (!runBytes) runStart = at;
            runBytes += 4 + length;
            at += 4 + length;
            continue;
        }
        if (runBytes) {
            if ((e = flush()) != kQelOk) return e;
            continue; // the kept record is read again at its new place
        }
        at += 4 + length;
    }
    if ((e = flush()) != kQelOk) return e;
    if ((e = window->Close()) != kQelOk) return e;
    return RowBlockBuildIndex(stream, document->record, document->record2, sheet->bofPosition, &sheet->indexPosition,
                              shift, document);
}

QelError XlsIndexCoverRow(uint8_t* indexBuffer, uint8_t* workBuffer, BiffStream* stream, uint32_t indexPosition,
                          uint32_t row, int32_t* delta, uint32_t* rowMicOut, uint32_t* rowMacOut,
                          XlsShiftCallback shift, XlsDocument* document) {
    if (row > 0xFFFF) return generalErrInvalidParameter;
    uint32_t mic = 0, mac = 0, n = 0;
    QelError e = RowBlockReadIndex(stream, indexPosition, indexBuffer, &mic, &mac, &n);
    if (e != kQelOk) return e;
    const uint32_t oldSize = 4 + ReadU16LE(indexBuffer + 2);
    const bool rows = mic < mac;
    *rowMicOut = mic;
    *rowMacOut = mac;
    if (rows && row >= mic && row < mac) return kQelOk;
    if (rows && row >= mac && row < mic + 32 * n) {
        WriteU32LE(indexBuffer + 12, row + 1);
        WriteU32LE(indexBuffer + 16, 0);
        if ((e = StreamWriteExact(stream, indexPosition + 12, indexBuffer + 12, 8)) != kQelOk) return e;
        *rowMacOut = row + 1;
        return kQelOk;
    }
    int64_t added = 0;
    uint32_t dbcells[kXlsMaxRowBlocks];
    uint32_t count = 0;
    uint32_t newMic = mic, newMac = mac;
    if (rows && row < mic) {
        uint32_t start = 0;
        if ((e = RowBlockStart(stream, ReadU32LE(indexBuffer + 20), &start)) != kQelOk) return e;
        if ((mic - row) % 32) {
            // The blocks no longer line up with the new first row: they are built again from it.
            int32_t d = 0;
            uint32_t end = 0;
            if ((e = XlsRebuildRowBlocks(workBuffer, stream, start, row, dbcells, &count, &newMac, &d, &end)) !=
                kQelOk)
                return e;
            if ((e = RowBlockReport(shift, document, uint32_t(int64_t(end) - d), d)) != kQelOk) return e;
            added += d;
            if (count == 0 || uint64_t(count) * 32 < newMac - row) return generalErrUnknownError;
            if (newMac < row + 32 * (count - 1) + 1) newMac = row + 32 * (count - 1) + 1;
        } else {
            const uint32_t q = (mic - row) / 32;
            if (n + q > kXlsMaxRowBlocks) return generalErrUnknownError;
            if ((e = RowBlockInsertEmpty(stream, workBuffer, start, q)) != kQelOk) return e;
            if ((e = RowBlockReport(shift, document, start, int64_t(q) * kRowBlockEmptyDbCell)) != kQelOk) return e;
            added += int64_t(q) * kRowBlockEmptyDbCell;
            for (uint32_t i = 0; i < q; ++i) dbcells[count++] = start + kRowBlockEmptyDbCell * i;
            for (uint32_t k = 0; k < n; ++k)
                dbcells[count++] = ReadU32LE(indexBuffer + 20 + 4 * k) + q * kRowBlockEmptyDbCell;
        }
        newMic = row;
    } else {
        uint32_t at = 0, extra = 1;
        if (rows) {
            extra = (row - 32 * n - mic) / 32 + 1;
            const uint32_t last = ReadU32LE(indexBuffer + 20 + 4 * (n - 1));
            uint16_t type = 0, length = 0;
            if ((e = BiffReadRecordHeader(stream, last, &type, &length)) != kQelOk)
                return e == vfileErrEOF ? generalErrUnknownError : e;
            if (type != kBiffRecDbCell) return generalErrUnknownError;
            at = last + 4 + length;
            for (uint32_t k = 0; k < n; ++k) dbcells[count++] = ReadU32LE(indexBuffer + 20 + 4 * k);
        } else {
            // Without rows the first block goes at the start of the cell table.
            newMic = row;
            uint16_t type = 0, length = 0;
            for (at = indexPosition + oldSize;;) {
                if ((e = RowBlockHeader(stream, at, RowBlockStreamSize(stream), &type, &length)) != kQelOk) return e;
                if (type == kRowBlockDimensions) break;
                if (type == kBiffRecEof || type == kBiffRecBof || type == kBiffRecWindow2)
                    return generalErrUnknownError;
                at += 4 + length;
            }
            at += 4 + length;
        }
        if (count + extra > kXlsMaxRowBlocks) return generalErrUnknownError;
        if ((e = RowBlockInsertEmpty(stream, workBuffer, at, extra)) != kQelOk) return e;
        if ((e = RowBlockReport(shift, document, at, int64_t(extra) * kRowBlockEmptyDbCell)) != kQelOk) return e;
        added += int64_t(extra) * kRowBlockEmptyDbCell;
        for (uint32_t i = 0; i < extra; ++i) dbcells[count++] = at + kRowBlockEmptyDbCell * i;
        newMac = row + 1;
    }
    WriteU16LE(indexBuffer + 2, uint16_t(16 + 4 * count));
    WriteU32LE(indexBuffer + 8, newMic);
    WriteU32LE(indexBuffer + 12, newMac);
    WriteU32LE(indexBuffer + 16, 0);
    for (uint32_t k = 0; k < count; ++k) WriteU32LE(indexBuffer + 20 + 4 * k, dbcells[k]);
    if ((e = RowBlockPutIndex(stream, indexPosition, indexBuffer, oldSize, shift, document, &added)) != kQelOk)
        return e;
    *delta += int32_t(added);
    *rowMicOut = newMic;
    *rowMacOut = newMac;
    return kQelOk;
}

QelError XlsWriteRowInfo(uint8_t* indexBuffer, uint8_t* rowBuffer, BiffStream* stream, uint32_t indexPosition,
                         uint32_t row, const XlsRowInfo* info, XlsShiftCallback shift, XlsDocument* document) {
    if (row > 0xFFFF) return generalErrInvalidParameter;
    int32_t delta = 0;
    uint32_t mic = 0, mac = 0, n = 0;
    QelError e = XlsIndexCoverRow(indexBuffer, rowBuffer, stream, indexPosition, row, &delta, &mic, &mac, shift,
                                  document);
    if (e != kQelOk) return e;
    if ((e = RowBlockReadIndex(stream, indexPosition, indexBuffer, &mic, &mac, &n)) != kQelOk) return e;
    const uint32_t k = (row - mic) / 32;
    if (row < mic || k >= n) return generalErrUnknownError;
    const uint32_t dbcell = ReadU32LE(indexBuffer + 20 + 4 * k);
    uint32_t count = 0, start = 0;
    if ((e = XlsReadBlockRows(stream, dbcell, rowBuffer, &count, &start)) != kQelOk) return e;
    uint32_t slot = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* r = rowBuffer + 20 * i;
        const uint32_t number = ReadU16LE(r + 4);
        if (number == row) {
            if (!info) return kQelOk;
            WriteU16LE(r + 6, info->firstColumn);
            WriteU16LE(r + 8, info->lastColumn);
            WriteU16LE(r + 10, info->height);
            WriteU16LE(r + 16, info->options);
            WriteU16LE(r + 18, info->xf);
            return StreamWriteExact(stream, start + 20 * i, r, 20);
        }
        if (number > row) {
            slot = i;
            break;
        }
    }
    uint8_t record[20] = {};
    WriteU16LE(record, kBiffRecRow);
    WriteU16LE(record + 2, 16);
    WriteU16LE(record + 4, uint16_t(row));
    if (info) {
        WriteU16LE(record + 6, info->firstColumn);
        WriteU16LE(record + 8, info->lastColumn);
        WriteU16LE(record + 10, info->height);
        WriteU16LE(record + 16, info->options);
    } else {
        WriteU16LE(record + 10, 0x8000);
        WriteU16LE(record + 16, 0x0100);
        WriteU16LE(record + 18, 15);
    }
    // The DBCELL gains an entry unless it already lists more entries than its block has ROW records
    // (other writers give every block 32, ours give a block of cells without ROW records one); read it
    // before anything moves.
    uint8_t old[8 + 2 * kXlsMaxDbCellEntries];
    if ((e = BiffReadRecord(stream, dbcell, old, kBiffWholeBody)) != kQelOk) return e;
    const uint32_t oldLength = ReadU16LE(old + 2);
    const uint32_t entries = (oldLength - 4) / 2;
    const uint32_t grow = entries > count ? 0 : 2;
    if (grow && entries + 1 > kXlsMaxDbCellEntries) return generalErrUnknownError;
    const uint32_t rowAt = start + 20 * slot;
    if ((e = RowBlockInsert(stream, rowAt, record, 20)) != kQelOk) return e;
    if ((e = RowBlockReport(shift, document, rowAt, 20)) != kQelOk) return e;
    uint8_t grown[8 + 2 * kXlsMaxDbCellEntries] = {};
    memcpy(grown, old, 4 + oldLength);
    WriteU16LE(grown + 2, uint16_t(oldLength + grow));
    WriteU32LE(grown + 4, ReadU32LE(old + 4) + 20);
    if (oldLength > 4) WriteU16LE(grown + 8, uint16_t(ReadU16LE(old + 8) + 20));
    const uint32_t dbcellAt = dbcell + 20;
    if (grow) {
        WriteU16LE(grown + 4 + oldLength, 0);
        if ((e = BiffRewriteRecord(stream, dbcellAt, grown, oldLength, nullptr)) != kQelOk) return e;
        if ((e = RowBlockReport(shift, document, dbcellAt + 4 + oldLength, 2)) != kQelOk) return e;
    } else if ((e = BiffWriteRecord(stream, dbcellAt, grown)) != kQelOk) {
        return e;
    }
    // The INDEX lies in front of every block: only its DBCELL positions move.
    for (uint32_t j = k; j < n; ++j) {
        const uint32_t at = ReadU32LE(indexBuffer + 20 + 4 * j);
        WriteU32LE(indexBuffer + 20 + 4 * j, at + (j == k ? 20 : 20 + grow));
    }
    WriteU32LE(indexBuffer + 16, 0);
    return BiffWriteRecord(stream, indexPosition, indexBuffer);
}

QelError XlsComputeRowHeights(BiffStream* stream, uint8_t* buffer, uint8_t* rowBuffer, uint32_t indexPosition,
                              uint16_t defaultHeight, uint32_t table[256]) {
    uint64_t groups[256];
    for (uint64_t& g : groups) g = uint64_t(256) * defaultHeight;
    uint32_t mic = 0, mac = 0, n = 0;
    if (indexPosition) {
        QelError e = RowBlockReadIndex(stream, indexPosition, buffer, &mic, &mac, &n);
        if (e != kQelOk) return e;
    }
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t count = 0, start = 0;
        QelError e = XlsReadBlockRows(stream, ReadU32LE(buffer + 20 + 4 * j), rowBuffer, &count, &start);
        if (e != kQelOk) return e;
        const uint32_t first = mic + 32 * j;
        int32_t previous = -1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* r = rowBuffer + 20 * i;
            const int32_t number = ReadU16LE(r + 4);
            // Only the records the row lookup finds count: in the block's rows, and not behind a
            // record of a higher row (the lookup stops there).
            const bool counts = number > previous && number >= int32_t(first) && number < int32_t(first + 32);
            if (number > previous) previous = number;
            if (!counts) continue;
            const uint16_t height = ReadU16LE(r + 10), options = ReadU16LE(r + 16);
            const uint64_t shown = (options & 0x20) ? 0 : (height & 0x8000) ? defaultHeight : height;
            groups[number / 256] = groups[number / 256] - defaultHeight + shown;
        }
    }
    uint64_t total = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        total += groups[k];
        table[k] = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
    }
    return kQelOk;
}
