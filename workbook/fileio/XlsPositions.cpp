// The stream positions an .xls document keeps (in memory, and the BOUNDSHEET and INDEX fields in
// the stream that hold positions) and the snapshot that makes an edit of the working stream all
// or nothing. One list of positions serves the shift, the snapshot and the tests' walker.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/fileio/XlsDocument.h"

struct XlsSheetRowState {
    uint32_t rowBlockSums[256];
    uint32_t rowWindowStart;
    uint32_t rowWindow[256];
};

namespace {

// Every stored position in a fixed order; with withNone also the slots that hold 0 ("none"), so
// that a snapshot lines up with the slots whatever an edit set to or from 0.
template <typename Visit>
void PositionsForEach(XlsDocument* doc, bool withNone, Visit&& visit) {
    auto slot = [&](uint32_t* p, uint32_t kind) {
        if (*p || withNone) visit(p, kind);
    };
    slot(&doc->window1Position, kBiffRecWindow1);
    slot(&doc->sstPosition, kBiffRecSst);
    for (uint32_t i = 0; i < doc->sstCheckpointCount && i < kXlsSstCheckpoints; ++i)
        slot(&doc->sstCheckpointPosition[i], kXlsPositionInside);
    if (doc->sstNextValid) {
        slot(&doc->sstNext.position, kXlsPositionInside);
        slot(&doc->sstNext.recordPosition, kXlsPositionInside);
    }
    for (uint32_t i = 0; i < doc->nameVec.count; ++i) {
        XlsName& name = doc->names[i];
        // An unread NAME record is found again by its position; 1 marks a deleted name.
        if (name.parsed || name.scope <= 1 || name.scope > 0xFFFFFFFFu) continue;
        uint32_t position = uint32_t(name.scope);
        visit(&position, kBiffRecName);
        name.scope = position;
    }
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        slot(&sheet->bofPosition, kBiffRecBof);
        slot(&sheet->boundSheetPosition, kBiffRecBoundSheet);
        if (sheet->nameSize) slot(&sheet->namePosition, kXlsPositionInside);
        slot(&sheet->indexPosition, kBiffRecIndex);
        slot(&sheet->window2Position, kBiffRecWindow2);
        slot(&sheet->notePosition, kBiffRecNote);
        for (uint32_t c = 0; c < sheet->charts.count; ++c)
            slot(static_cast<uint32_t*>(ChunkArrayAt(&sheet->charts, c)), kBiffRecBof);
    }
}

void PositionsRowState(XlsSheet* sheet, XlsSheetRowState* state, bool save) {
    if (save) {
        memcpy(state->rowBlockSums, sheet->rowBlockSums, sizeof(state->rowBlockSums));
        state->rowWindowStart = sheet->rowWindowStart;
        memcpy(state->rowWindow, sheet->rowWindow, sizeof(state->rowWindow));
    } else {
        memcpy(sheet->rowBlockSums, state->rowBlockSums, sizeof(state->rowBlockSums));
        sheet->rowWindowStart = state->rowWindowStart;
        memcpy(sheet->rowWindow, state->rowWindow, sizeof(state->rowWindow));
    }
}

uint32_t PositionsMoved(uint32_t value, uint32_t position, int32_t delta) {
    return value >= position ? uint32_t(int64_t(value) + delta) : value;
}

} // namespace

void XlsDocVisitPositions(XlsDocument* doc, void (*visit)(void* user, uint32_t* slot, uint32_t kind), void* user) {
    PositionsForEach(doc, false, [&](uint32_t* p, uint32_t kind) { visit(user, p, kind); });
}

QelError XlsDocShiftPositions(XlsDocument* doc, uint32_t position, int32_t delta) {
    if (delta == 0) return kQelOk;
    BiffStream* stream = doc->stream;
    // An INDEX's DBCELL positions lie in front of its sheet's WINDOW2: a change behind that leaves them.
    const uint32_t sheets = doc->sheetVec.count;
    auto indexMoves = [&](const XlsSheet* sheet) {
        return sheet != doc->positionOwner && sheet->indexPosition &&
               !(sheet->window2Position && sheet->window2Position < position);
    };
    // Decided before the stored positions move, in the coordinates the position is given in.
    uint8_t pending[64];
    uint8_t* marks = pending;
    const EngineAllocator& a = doc->host.allocator;
    if (sheets > sizeof(pending)) {
        marks = static_cast<uint8_t*>(a.alloc(a.user, sheets));
        if (!marks) return generalErrMemoryError;
    }
    for (uint32_t i = 0; i < sheets; ++i) marks[i] = indexMoves(doc->sheets[i]) ? 1 : 0;
    PositionsForEach(doc, false, [&](uint32_t* p, uint32_t) { *p = PositionsMoved(*p, position, delta); });
    QelError e = kQelOk;
    uint8_t record[kBiffRecordBufferSize];
    for (uint32_t i = 0; i < sheets && e == kQelOk; ++i) {
        XlsSheet* sheet = doc->sheets[i];
        // The BOUNDSHEET's lbPlyPos follows the sheet's BOF; it is never enciphered.
        if (sheet->boundSheetPosition && sheet->bofPosition) {
            uint32_t ply = 0;
            BiffSetRawRead(stream, 1);
            e = StreamReadU32(stream, sheet->boundSheetPosition + 4, &ply);
            BiffSetRawRead(stream, 0);
            if (e == kQelOk && ply != sheet->bofPosition) {
                BiffSetRawWrite(stream, 1);
                e = StreamWriteU32(stream, sheet->boundSheetPosition + 4, sheet->bofPosition);
                BiffSetRawWrite(stream, 0);
            }
            if (e != kQelOk) break;
        }
        if (!marks[i]) continue;
        if ((e = BiffReadRecord(stream, sheet->indexPosition, record, kBiffWholeBody)) != kQelOk) break;
        const uint32_t length = ReadU16LE(record + 2);
        if (ReadU16LE(record) != kBiffRecIndex || length < 16 || (length - 16) % 4) {
            e = generalErrUnknownError;
            break;
        }
        bool changed = false;
        for (uint32_t at = 20; at < 4 + length; at += 4) {
            const uint32_t old = ReadU32LE(record + at);
            const uint32_t moved = PositionsMoved(old, position, delta);
            if (moved != old) {
                WriteU32LE(record + at, moved);
                changed = true;
            }
        }
        if (changed) e = BiffWriteRecord(stream, sheet->indexPosition, record);
    }
    if (marks != pending) a.free(a.user, marks);
    return e;
}

QelError XlsDocEditBegin(XlsDocument* doc, XlsSheet* owner, XlsDocSnapshot* snap) {
    memset(snap, 0, sizeof(*snap));
    ExtentStream* extent = BiffGetExtentStream(doc->stream);
    if (!extent) return generalErrNotImplemented;
    const EngineAllocator& a = doc->host.allocator;
    uint32_t count = 0;
    PositionsForEach(doc, true, [&](uint32_t*, uint32_t) { ++count; });
    snap->positions = static_cast<uint32_t*>(a.alloc(a.user, size_t(count ? count : 1) * sizeof(uint32_t)));
    snap->rows = static_cast<XlsSheetRowState*>(
        a.alloc(a.user, size_t(doc->sheetVec.count ? doc->sheetVec.count : 1) * sizeof(XlsSheetRowState)));
    QelError e = snap->positions && snap->rows ? ExtentStreamTakeSnapshot(extent, &snap->extent)
                                               : generalErrMemoryError;
    if (e != kQelOk) {
        if (snap->positions) a.free(a.user, snap->positions);
        if (snap->rows) a.free(a.user, snap->rows);
        memset(snap, 0, sizeof(*snap));
        return e;
    }
    uint32_t i = 0;
    PositionsForEach(doc, true, [&](uint32_t* p, uint32_t) { snap->positions[i++] = *p; });
    snap->positionCount = count;
    for (uint32_t s = 0; s < doc->sheetVec.count; ++s) PositionsRowState(doc->sheets[s], &snap->rows[s], true);
    snap->rowCache = doc->rowCache;
    snap->rowCacheSheet = doc->rowCacheSheet;
    snap->rowCacheFlags = doc->rowCacheFlags;
    snap->sstCheckpointCount = doc->sstCheckpointCount;
    snap->sstStep = doc->sstStep;
    snap->sstNextIndex = doc->sstNextIndex;
    snap->sstNext = doc->sstNext;
    snap->sstNextValid = doc->sstNextValid;
    doc->positionOwner = owner;
    return kQelOk;
}

QelError XlsDocEditEnd(XlsDocument* doc, XlsDocSnapshot* snap, QelError result) {
    doc->positionOwner = nullptr;
    ExtentStream* extent = BiffGetExtentStream(doc->stream);
    const EngineAllocator& a = doc->host.allocator;
    if (result != kQelOk) {
        ExtentStreamRestoreSnapshot(extent, &snap->extent);
        // The slots line up with the snapshot's only with its string read state: the checkpoints
        // found since stand in the stream as the edit left it.
        doc->sstCheckpointCount = snap->sstCheckpointCount;
        doc->sstStep = snap->sstStep;
        doc->sstNextIndex = snap->sstNextIndex;
        doc->sstNext = snap->sstNext;
        doc->sstNextValid = snap->sstNextValid;
        uint32_t i = 0;
        PositionsForEach(doc, true, [&](uint32_t* p, uint32_t) {
            if (i < snap->positionCount) *p = snap->positions[i];
            ++i;
        });
        for (uint32_t s = 0; s < doc->sheetVec.count; ++s) PositionsRowState(doc->sheets[s], &snap->rows[s], false);
        doc->rowCache = snap->rowCache;
        doc->rowCacheSheet = snap->rowCacheSheet;
        doc->rowCacheFlags = snap->rowCacheFlags;
    } else {
        ExtentStreamDropSnapshot(extent, &snap->extent);
        doc->modified = 1;
    }
    if (snap->positions) a.free(a.user, snap->positions);
    if (snap->rows) a.free(a.user, snap->rows);
    memset(snap, 0, sizeof(*snap));
    return result;
}
