// The piece table: reading and checking the CLX, CP and FC lookups with a one-piece cache, edits with a
// deferred CP shift, and the "PTChange.qel" journal that undo and redo replay.
//
// Undo and redo replay a change's structural records (splits, new pieces, removed pieces) and apply the
// change's net CP shift once, at the piece that follows the edit point. That is exact because every
// shift of one change starts at that same piece: deletions also take out the empty pieces between the
// deleted range and that piece (a typed piece whose characters were all erased), and typing grows a
// piece only when the piece after it holds text.
#include "word/doc/DPieceTable.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <new>

namespace scribon {

namespace {

constexpr uint32_t kPieceDescriptorSize = 8;
constexpr uint32_t kPieceClxScanBuffer = 4096;
constexpr uint32_t kPieceShiftChunk = 1024; // CPs rewritten per window pass

// The window is bounded by the checked lcb, so a short read means the stream changed under it.
QelError PieceReadExactly(DataStream* window, void* bytes, uint32_t count) {
    uint32_t got = count;
    QelError e = window->Read(bytes, &got);
    return e == kQelOk && got != count ? wpdmErrBadClx : e;
}

void PieceDecodeDescriptor(const uint8_t* b, PieceDescriptor* pcd) {
    pcd->firstWord = uint16_t(ReadU16LE(b));
    pcd->fc = ReadU32LE(b + 2);
    pcd->prm = uint16_t(ReadU16LE(b + 6));
}

void PieceEncodeDescriptor(const PieceDescriptor& pcd, uint8_t* b) {
    WriteU16LE(b, pcd.firstWord);
    WriteU32LE(b + 2, pcd.fc);
    WriteU16LE(b + 6, pcd.prm);
}

} // namespace

// Drops the cache for the length of an edit, undo or redo and on every way out of it; a failure in the
// middle leaves no stale piece behind.
class DPieceTableEdit {
public:
    explicit DPieceTableEdit(DPieceTable* t) : table(t) {
        table->keepCache = 0;
        table->Forget();
        table->fcIndex.clear();
    }
    ~DPieceTableEdit() {
        table->Forget();
        table->keepCache = 1;
    }
    DPieceTableEdit(const DPieceTableEdit&) = delete;
    DPieceTableEdit& operator=(const DPieceTableEdit&) = delete;

private:
    DPieceTable* table;
};

uint32_t PieceJournalRecordSize(uint8_t typeByte) {
    if (typeByte & ~(kPieceRecordTypeMask | kPieceRecordFirst | kPieceRecordLast))
        return 0;
    switch (typeByte & kPieceRecordTypeMask) {
    case kPieceRecordSplitInsert:
    case kPieceRecordInsert:
    case kPieceRecordRemove:
        return 12;
    case kPieceRecordSplit:
        return 6;
    case kPieceRecordEmpty:
        return typeByte == kPieceEmptyChange ? 1 : 0;
    default:
        return 0;
    }
}

DPieceTable::DPieceTable() = default;

DPieceTable::~DPieceTable() {
    delete lengthWindow;
    delete plcWindow;
    delete journalFile;
}

uint32_t DPieceTable::FcByteOffset(uint32_t storedFc) {
    if (storedFc & kPieceFcCompressed)
        return (storedFc >> 1) & 0x1FFFFFFF;
    return storedFc;
}

uint32_t DPieceTable::StoredFc(uint32_t byteOffset, bool wide) {
    return wide ? byteOffset : (byteOffset | 0x20000000u) << 1;
}

uint32_t DPieceTable::FcOfCpInPiece(uint32_t cpStart, const PieceDescriptor& pcd, uint32_t cp) {
    return FcByteOffset(pcd.fc) + (cp - cpStart) * (IsWidePiece(pcd) ? 2 : 1);
}

uint32_t DPieceTable::CpOfFcInPiece(uint32_t cpStart, const PieceDescriptor& pcd, uint32_t fc) {
    return cpStart + (fc - FcByteOffset(pcd.fc)) / (IsWidePiece(pcd) ? 2 : 1);
}

uint32_t DPieceTable::UndoPosition() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

uint32_t DPieceTable::ChangeCount() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetChangeCount() : 0;
}

void DPieceTable::Forget() {
    cachedIndex = kPieceNone;
    cachedCpStart = cachedCpEnd = kPieceNone;
    cachedFcStart = cachedFcEnd = kPieceNone;
    cachedPcd = PieceDescriptor{};
    cachedPcdUnread = 1;
}

void DPieceTable::LowerLowestFc(uint32_t byteOffset) {
    if (lowestFc == kPieceNone || byteOffset < lowestFc)
        lowestFc = byteOffset;
}

// ---- Opening ----

QelError DPieceTable::ScanClx(uint32_t fcClx, uint32_t lcbClx, uint32_t* pieceEntry, uint32_t* lcbOut) {
    DataStream scan;
    QelError e =
        scan.Attach(tableStream, nullptr, kPieceTableFibPair, fcClx, lcbClx, kPieceClxScanBuffer, 100);
    if (e == kQelOk)
        e = scan.Seek(0, 0);
    if (e != kQelOk)
        return e;
    uint32_t at = 0;
    while (at < lcbClx) {
        uint8_t kind = 0;
        e = scan.ReadU8(&kind);
        if (e != kQelOk)
            return e == vfileErrEOF ? wpdmErrBadClx : e;
        if (kind == 2) {
            uint32_t lcb = 0;
            if (lcbClx - at < 5)
                return wpdmErrBadClx;
            e = scan.ReadU32(&lcb);
            if (e != kQelOk)
                return e == vfileErrEOF ? wpdmErrBadClx : e;
            // At least one piece, a whole number of them, and all of it inside the CLX.
            if (lcb < 16 || (lcb - 4) % 12 != 0 || lcb > lcbClx - at - 5)
                return wpdmErrBadClx;
            *pieceEntry = at;
            *lcbOut = lcb;
            return kQelOk;
        }
        if (kind != 1)
            return wpdmErrBadClx;
        uint16_t length = 0;
        if (lcbClx - at < 3)
            return wpdmErrBadClx;
        e = scan.ReadU16(&length);
        if (e != kQelOk)
            return e == vfileErrEOF ? wpdmErrBadClx : e;
        if (uint32_t(length) > lcbClx - at - 3)
            return wpdmErrBadClx;
        at += 3 + length;
        e = scan.Seek(0, int32_t(at));
        if (e != kQelOk)
            return e;
    }
    return wpdmErrBadClx;
}

QelError DPieceTable::CheckPieces(uint32_t textStreamSize) {
    std::vector<uint32_t> cps(count + 1);
    std::vector<uint8_t> pcds(size_t(count) * kPieceDescriptorSize);
    QelError e = SeekPlc(0);
    if (e == kQelOk)
        e = PieceReadExactly(plcWindow, cps.data(), 4 * (count + 1));
    if (e == kQelOk)
        e = SeekPlc(4 * (count + 1));
    if (e == kQelOk)
        e = PieceReadExactly(plcWindow, pcds.data(), uint32_t(pcds.size()));
    if (e != kQelOk)
        return e;
    for (uint32_t& cp : cps)
        cp = ReadU32LE(reinterpret_cast<const uint8_t*>(&cp));
    for (uint32_t i = 0; i < count; ++i) {
        if (cps[i + 1] < cps[i])
            return wpdmErrBadClx;
        PieceDescriptor pcd;
        PieceDecodeDescriptor(pcds.data() + size_t(i) * kPieceDescriptorSize, &pcd);
        const uint64_t start = FcByteOffset(pcd.fc);
        const uint64_t end = start + uint64_t(cps[i + 1] - cps[i]) * (IsWidePiece(pcd) ? 2 : 1);
        if (end > textStreamSize)
            return wpdmErrBadClx;
        if (cps[i + 1] > cps[i])
            LowerLowestFc(uint32_t(start));
    }
    return kQelOk;
}

QelError DPieceTable::Init(const DataObjectContext* context, uint32_t textStreamSize) {
    if (!context || !context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    if (plcWindow)
        return generalErrInvalidParameter; // initialised once
    changeJournal = context->generalJournal;
    extender = context->extender;
    prefix = context->workFilePrefix;
    tableStream = context->tableStream;
    listenerMap = context->listenerMap;

    const uint32_t fcClx = context->fib->GetFc(kPieceTableFibPair);
    const uint32_t lcbClx = context->fib->GetLcb(kPieceTableFibPair);
    if (lcbClx == 0)
        return wpdmErrNoPieceTable;
    uint32_t tableSize = 0;
    QelError e = tableStream->GetSize(&tableSize);
    if (e != kQelOk)
        return e;
    if (fcClx > tableSize || lcbClx > tableSize - fcClx)
        return wpdmErrBadClx;

    uint32_t lcb = 0;
    e = ScanClx(fcClx, lcbClx, &entryOffset, &lcb);
    if (e != kQelOk)
        return e;

    lengthWindow = new (std::nothrow) DataStream();
    plcWindow = new (std::nothrow) DataStream();
    if (!lengthWindow || !plcWindow)
        return wordErrMemoryError;
    const uint32_t entry = fcClx + entryOffset;
    e = lengthWindow->Attach(tableStream, listenerMap, kPieceTableFibPair, entry + 1, 4, 4, 100);
    if (e == kQelOk)
        e = plcWindow->Attach(tableStream, listenerMap, kPieceTableFibPair, entry + 5, lcb,
                              kDataStreamUnbounded, 50);
    if (e != kQelOk)
        return e;
    count = (lcb - 4) / 12;
    e = CheckPieces(textStreamSize);
    if (e != kQelOk)
        return e;
    Forget();
    keepCache = 1;
    return OpenJournal(context->reopenGroups, context->createJournals != 0);
}

// ---- Reading ----

QelError DPieceTable::SeekPlc(uint32_t offset) {
    if (!plcWindow)
        return generalErrInvalidParameter;
    if (plcWindow->Position() == offset && uint32_t(plcWindow->cursor) < plcWindow->bufferedLength)
        return kQelOk;
    return plcWindow->Seek(0, int32_t(offset));
}

QelError DPieceTable::ReadStoredCp(uint32_t index, uint32_t* cp) {
    if (index > count)
        return wpdmErrPieceNotFound;
    QelError e = SeekPlc(4 * index);
    if (e == kQelOk)
        e = plcWindow->ReadU32(cp);
    return e;
}

QelError DPieceTable::CpAt(uint32_t index, uint32_t* cp) {
    uint32_t value = 0;
    QelError e = ReadStoredCp(index, &value);
    if (e != kQelOk)
        return e;
    if (pendingIndex != kPieceNone && index >= pendingIndex)
        value += uint32_t(pendingDelta);
    *cp = value;
    return kQelOk;
}

QelError DPieceTable::ReadPcd(uint32_t index, PieceDescriptor* pcd) {
    if (index >= count)
        return wpdmErrPieceNotFound;
    uint8_t b[kPieceDescriptorSize];
    QelError e = SeekPlc(4 * (count + 1) + kPieceDescriptorSize * index);
    if (e == kQelOk)
        e = PieceReadExactly(plcWindow, b, kPieceDescriptorSize);
    if (e == kQelOk)
        PieceDecodeDescriptor(b, pcd);
    return e;
}

QelError DPieceTable::WritePcd(uint32_t index, const PieceDescriptor& pcd) {
    if (index >= count)
        return wpdmErrPieceNotFound;
    uint8_t b[kPieceDescriptorSize];
    PieceEncodeDescriptor(pcd, b);
    QelError e = SeekPlc(4 * (count + 1) + kPieceDescriptorSize * index);
    if (e == kQelOk)
        e = plcWindow->WriteBytes(b, kPieceDescriptorSize);
    return e;
}

QelError DPieceTable::LoadPiece(uint32_t index, bool withPcd) {
    if (index >= count)
        return wpdmErrPieceNotFound;
    if (cachedIndex == index && (!withPcd || !cachedPcdUnread))
        return kQelOk;
    uint32_t start = 0, end = 0;
    QelError e = CpAt(index, &start);
    if (e == kQelOk)
        e = CpAt(index + 1, &end);
    PieceDescriptor pcd{};
    if (e == kQelOk && withPcd)
        e = ReadPcd(index, &pcd);
    if (e != kQelOk) {
        Forget();
        return e;
    }
    cachedIndex = index;
    cachedCpStart = start;
    cachedCpEnd = end;
    cachedPcdUnread = withPcd ? 0 : 1;
    if (withPcd) {
        cachedPcd = pcd;
        cachedFcStart = FcByteOffset(pcd.fc);
        cachedFcEnd = cachedFcStart + (end - start) * (IsWidePiece(pcd) ? 2 : 1);
    } else {
        cachedFcStart = cachedFcEnd = kPieceNone;
    }
    return kQelOk;
}

QelError DPieceTable::GetPiece(uint32_t index, uint32_t* cpStart, uint32_t* cpEnd, uint32_t* fcStart,
                               uint32_t* fcEnd, PieceDescriptor* pcd) {
    const bool withPcd = fcStart || fcEnd || pcd;
    QelError e = LoadPiece(index, withPcd);
    if (e != kQelOk)
        return e;
    if (cpStart)
        *cpStart = cachedCpStart;
    if (cpEnd)
        *cpEnd = cachedCpEnd;
    if (fcStart)
        *fcStart = cachedFcStart;
    if (fcEnd)
        *fcEnd = cachedFcEnd;
    if (pcd)
        *pcd = cachedPcd;
    if (!keepCache)
        Forget();
    return kQelOk;
}

QelError DPieceTable::FindPieceAtCp(uint32_t cp, uint32_t* index) {
    if (!plcWindow)
        return generalErrInvalidParameter;
    if (cachedIndex != kPieceNone && cachedCpStart <= cp && cp < cachedCpEnd) {
        if (index)
            *index = cachedIndex;
        return kQelOk;
    }
    if (count == 0)
        return wpdmErrPieceNotFound;
    // The last piece whose start is at or before cp; it holds cp unless cp lies past the text.
    uint32_t lo = 0, hi = count; // answer in [lo, hi)
    uint32_t first = 0;
    QelError e = CpAt(0, &first);
    if (e != kQelOk)
        return e;
    if (cp < first)
        return wpdmErrPieceNotFound;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        uint32_t value = 0;
        e = CpAt(mid, &value);
        if (e != kQelOk)
            return e;
        if (value <= cp)
            lo = mid;
        else
            hi = mid;
    }
    e = LoadPiece(lo, false);
    if (e != kQelOk)
        return e;
    const bool holds = cachedCpStart <= cp && cp < cachedCpEnd;
    if (!keepCache)
        Forget();
    if (!holds)
        return wpdmErrPieceNotFound;
    if (index)
        *index = lo;
    return kQelOk;
}

QelError DPieceTable::FindPieceAtFc(uint32_t fc, uint32_t* index) {
    if (!plcWindow)
        return generalErrInvalidParameter;
    if (cachedIndex != kPieceNone && !cachedPcdUnread && cachedFcStart <= fc && fc < cachedFcEnd) {
        if (index)
            *index = cachedIndex;
        return kQelOk;
    }
    if (!fcIndex.empty()) {
        for (uint32_t i = 0; i < fcIndex.size(); ++i)
            if (fcIndex[i].start <= fc && fc < fcIndex[i].end) {
                if (index)
                    *index = i;
                return kQelOk;
            }
        return wpdmErrPieceNotFound;
    }
    for (uint32_t i = 0; i < count; ++i) {
        QelError e = LoadPiece(i, true);
        if (e != kQelOk)
            return e;
        const bool holds = cachedFcStart <= fc && fc < cachedFcEnd;
        if (holds) {
            if (!keepCache)
                Forget();
            if (index)
                *index = i;
            return kQelOk;
        }
    }
    if (!keepCache)
        Forget();
    return wpdmErrPieceNotFound;
}

QelError DPieceTable::CpToFc(uint32_t cp, uint32_t* fc) {
    uint32_t index = 0, start = 0;
    PieceDescriptor pcd{};
    QelError e = FindPieceAtCp(cp, &index);
    if (e == kQelOk)
        e = GetPiece(index, &start, nullptr, nullptr, nullptr, &pcd);
    if (e == kQelOk && fc)
        *fc = FcOfCpInPiece(start, pcd, cp);
    return e;
}

QelError DPieceTable::FcToCp(uint32_t fc, uint32_t* cp) {
    return FcToCp(fc, false, cp);
}

QelError DPieceTable::FcToCp(uint32_t fc, bool atEnd, uint32_t* cp) {
    if (atEnd && lowestFc != kPieceNone && lowestFc < fc) {
        uint32_t before = 0;
        QelError e = FcToCp(fc - 1, false, &before);
        if (e == kQelOk && cp)
            *cp = before + 1;
        return e;
    }
    uint32_t index = 0, start = 0;
    PieceDescriptor pcd{};
    QelError e = FindPieceAtFc(fc, &index);
    if (e == kQelOk)
        e = GetPiece(index, &start, nullptr, nullptr, nullptr, &pcd);
    if (e == kQelOk && cp)
        *cp = CpOfFcInPiece(start, pcd, fc);
    return e;
}

QelError DPieceTable::GetTextRange(uint32_t* firstCp, uint32_t* lastCp) {
    if (!plcWindow)
        return generalErrInvalidParameter;
    uint32_t first = 0, last = 0;
    QelError e = CpAt(0, &first);
    if (e == kQelOk)
        e = CpAt(count, &last);
    if (e != kQelOk)
        return e;
    if (firstCp)
        *firstCp = first;
    if (lastCp)
        *lastCp = last;
    return kQelOk;
}

QelError DPieceTable::BuildFcIndex(bool build) {
    fcIndex.clear();
    if (!build)
        return kQelOk;
    std::vector<FcRange> ranges;
    if (!plcWindow)
        return generalErrInvalidParameter;
    ranges.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = 0, end = 0;
        QelError e = GetPiece(i, nullptr, nullptr, &start, &end, nullptr);
        if (e != kQelOk)
            return e;
        ranges.push_back(FcRange{start, end});
    }
    fcIndex = std::move(ranges);
    return kQelOk;
}

// ---- Editing the stored table ----

QelError DPieceTable::ApplyPendingShift() {
    if (pendingIndex == kPieceNone)
        return kQelOk;
    const uint32_t from = pendingIndex;
    const uint32_t delta = uint32_t(pendingDelta);
    if (delta != 0 && plcWindow) {
        uint8_t chunk[4 * kPieceShiftChunk];
        for (uint32_t i = from; i <= count;) {
            const uint32_t n = count + 1 - i < kPieceShiftChunk ? count + 1 - i : kPieceShiftChunk;
            QelError e = SeekPlc(4 * i);
            if (e == kQelOk)
                e = PieceReadExactly(plcWindow, chunk, 4 * n);
            for (uint32_t j = 0; e == kQelOk && j < n; ++j)
                WriteU32LE(chunk + 4 * j, ReadU32LE(chunk + 4 * j) + delta);
            if (e == kQelOk)
                e = SeekPlc(4 * i);
            if (e == kQelOk)
                e = plcWindow->WriteBytes(chunk, 4 * n);
            if (e != kQelOk)
                return e;
            i += n;
        }
    }
    pendingIndex = kPieceNone;
    pendingDelta = 0;
    Forget();
    return kQelOk;
}

QelError DPieceTable::RecordShift(uint32_t index, int32_t delta) {
    if (delta == 0)
        return kQelOk;
    if (pendingIndex == kPieceNone || pendingIndex == index) {
        pendingIndex = index;
        pendingDelta += delta;
        Forget();
        return kQelOk;
    }
    QelError e = ApplyPendingShift();
    if (e != kQelOk)
        return e;
    pendingIndex = index;
    pendingDelta = delta;
    return kQelOk;
}

QelError DPieceTable::ShiftNow(uint32_t index, int32_t delta) {
    QelError e = RecordShift(index, delta);
    if (e == kQelOk)
        e = ApplyPendingShift();
    return e;
}

QelError DPieceTable::InsertPiece(uint32_t index, uint32_t cp, const PieceDescriptor& pcd) {
    if (index > count)
        return wpdmErrPieceNotFound;
    QelError e = kQelOk;
    // A CP stored past the pending index would be shifted twice: the shift goes in first.
    if (pendingIndex != kPieceNone && index > pendingIndex)
        e = ApplyPendingShift();
    bool cpOpened = false;
    if (e == kQelOk)
        e = SeekPlc(4 * index);
    if (e == kQelOk)
        e = plcWindow->ShiftAtCursor(4);
    if (e == kQelOk)
        cpOpened = true;
    if (e == kQelOk)
        e = SeekPlc(4 * index);
    if (e == kQelOk)
        e = plcWindow->WriteU32(cp);
    const uint32_t at = 4 * (count + 2) + kPieceDescriptorSize * index;
    if (e == kQelOk)
        e = SeekPlc(at);
    if (e == kQelOk)
        e = plcWindow->ShiftAtCursor(int32_t(kPieceDescriptorSize));
    if (e == kQelOk)
        e = SeekPlc(at);
    if (e == kQelOk) {
        uint8_t b[kPieceDescriptorSize];
        PieceEncodeDescriptor(pcd, b);
        e = plcWindow->WriteBytes(b, kPieceDescriptorSize);
    }
    if (e != kQelOk) {
        // The descriptor could not go in: the CP is taken out again so the table keeps its shape.
        if (cpOpened && plcWindow->Seek(0, int32_t(4 * index + 4)) == kQelOk)
            (void)plcWindow->ShiftAtCursor(-4);
        Forget();
        return e;
    }
    ++count;
    if (pendingIndex != kPieceNone && index <= pendingIndex)
        ++pendingIndex;
    Forget();
    return kQelOk;
}

QelError DPieceTable::RemovePiece(uint32_t index) {
    if (index >= count)
        return wpdmErrPieceNotFound;
    QelError e = kQelOk;
    if (pendingIndex != kPieceNone && index >= pendingIndex)
        e = ApplyPendingShift();
    uint32_t storedCp = 0;
    if (e == kQelOk)
        e = ReadStoredCp(index, &storedCp);
    if (e == kQelOk)
        e = SeekPlc(4 * (index + 1));
    if (e == kQelOk)
        e = plcWindow->ShiftAtCursor(-4);
    if (e != kQelOk) {
        Forget();
        return e;
    }
    // With one CP fewer the descriptors start at 4 * count.
    e = SeekPlc(4 * count + kPieceDescriptorSize * (index + 1));
    if (e == kQelOk)
        e = plcWindow->ShiftAtCursor(-int32_t(kPieceDescriptorSize));
    if (e != kQelOk) {
        if (SeekPlc(4 * index) == kQelOk && plcWindow->ShiftAtCursor(4) == kQelOk &&
            SeekPlc(4 * index) == kQelOk)
            (void)plcWindow->WriteU32(storedCp);
        Forget();
        return e;
    }
    --count;
    if (pendingIndex != kPieceNone && index < pendingIndex)
        --pendingIndex;
    Forget();
    return kQelOk;
}

QelError DPieceTable::SplitPieceAt(uint32_t index, uint32_t cp) {
    uint32_t start = 0, end = 0;
    PieceDescriptor pcd{};
    QelError e = GetPiece(index, &start, &end, nullptr, nullptr, &pcd);
    if (e != kQelOk)
        return e;
    if (cp <= start || cp >= end)
        return wordErrCorruptJournal;
    PieceDescriptor second = pcd;
    second.fc = StoredFc(FcOfCpInPiece(start, pcd, cp), IsWidePiece(pcd));
    return InsertPiece(index + 1, cp, second);
}

QelError DPieceTable::FindPieceStartingAt(uint32_t cp, uint32_t fc, bool matchFc, bool nonEmpty,
                                          uint32_t* index) {
    uint32_t previous = 0;
    QelError e = count ? CpAt(0, &previous) : kQelOk;
    for (uint32_t i = 0; e == kQelOk && i < count; ++i) {
        uint32_t next = 0;
        e = CpAt(i + 1, &next);
        if (e != kQelOk)
            break;
        if (previous == cp && (!nonEmpty || next > cp)) {
            PieceDescriptor pcd{};
            if (matchFc)
                e = ReadPcd(i, &pcd);
            if (e != kQelOk)
                break;
            if (!matchFc || pcd.fc == fc) {
                *index = i;
                return kQelOk;
            }
        }
        previous = next;
    }
    return e == kQelOk ? wpdmErrPieceNotFound : e;
}

QelError DPieceTable::FindShiftStart(uint32_t cp, uint32_t* index) {
    QelError e = FindPieceStartingAt(cp, 0, false, true, index);
    if (e != wpdmErrPieceNotFound)
        return e;
    uint32_t last = 0;
    e = CpAt(count, &last);
    if (e != kQelOk)
        return e;
    if (last != cp)
        return wpdmErrPieceNotFound;
    *index = count;
    return kQelOk;
}

QelError DPieceTable::InsertText(uint32_t cp, uint32_t fc, uint32_t length, bool wide, bool deferShift) {
    if (!plcWindow)
        return generalErrInvalidParameter;
    if (length == 0)
        return kQelOk;
    DPieceTableEdit edit(this);
    const uint32_t alreadyInserted = changeJournal ? changeJournal->insertedCount : 0;
    QelError e = kQelOk;
    uint32_t before = 0;
    bool grows = false;
    if (cp > 0 && FindPieceAtCp(cp - 1, &before) == kQelOk) {
        uint32_t start = 0, end = 0, fcEnd = 0;
        PieceDescriptor pcd{};
        e = GetPiece(before, &start, &end, nullptr, &fcEnd, &pcd);
        if (e != kQelOk)
            return e;
        const bool continues = end == cp && fcEnd == fc && IsWidePiece(pcd) == wide;
        if (alreadyInserted != 0) {
            // The change's own piece ends at cp and grows by the shift of what follows it.
            if (!continues)
                return generalErrInvalidParameter;
            grows = true;
        } else if (continues && end - start <= kPieceLongestGrowable) {
            // Growing is only safe when the next piece holds text: an empty piece at cp would keep its
            // place while the text after it moves.
            uint32_t nextEnd = 0;
            if (before + 1 == count)
                grows = true;
            else if ((e = CpAt(before + 2, &nextEnd)) != kQelOk)
                return e;
            else
                grows = nextEnd > cp;
        }
    } else if (alreadyInserted != 0) {
        return generalErrInvalidParameter;
    }
    if (grows) {
        // The pieces after the growing one move; the piece right after it starts at cp, so a key costs no
        // walk over the CPs unless an empty piece sits there.
        uint32_t next = before + 1;
        if (next < count) {
            uint32_t nextEnd = 0;
            if ((e = CpAt(next + 1, &nextEnd)) != kQelOk)
                return e;
            if (nextEnd <= cp)
                e = FindShiftStart(cp, &next);
        }
        if (e == kQelOk)
            e = RecordShift(next, int32_t(length));
        if (e == kQelOk && !deferShift)
            e = ApplyPendingShift();
        return e;
    }

    uint32_t at = 0, holder = 0;
    bool split = false;
    e = FindPieceAtCp(cp, &holder);
    if (e == kQelOk) {
        uint32_t start = 0;
        e = GetPiece(holder, &start, nullptr, nullptr, nullptr, nullptr);
        if (e != kQelOk)
            return e;
        split = start < cp;
        at = split ? holder + 1 : holder;
    } else if (e == wpdmErrPieceNotFound) {
        uint32_t last = 0;
        e = CpAt(count, &last);
        if (e != kQelOk)
            return e;
        if (last != cp)
            return wpdmErrPieceNotFound;
        at = count;
    } else {
        return e;
    }
    const PieceDescriptor pcd{kPieceNewFirstWord, wide ? fc : StoredFc(fc, false), 0};
    e = JournalWriteRecord(split ? kPieceRecordSplitInsert : kPieceRecordInsert, cp, &pcd);
    if (e == kQelOk && split)
        e = SplitPieceAt(holder, cp);
    if (e == kQelOk)
        e = RecordShift(at, int32_t(length));
    if (e == kQelOk)
        e = InsertPiece(at, cp, pcd);
    if (e == kQelOk)
        LowerLowestFc(fc);
    if (e == kQelOk && !deferShift)
        e = ApplyPendingShift();
    return e;
}

QelError DPieceTable::DeleteText(uint32_t startCp, uint32_t endCp, bool deferShift) {
    if (!plcWindow)
        return generalErrInvalidParameter;
    if (startCp >= endCp)
        return kQelOk;
    DPieceTableEdit edit(this);
    const uint32_t alreadyInserted = changeJournal ? changeJournal->insertedCount : 0;
    uint32_t first = 0, last = 0;
    QelError e = GetTextRange(&first, &last);
    if (e != kQelOk)
        return e;
    if (startCp < first || endCp > last)
        return wpdmErrPieceNotFound;
    uint32_t c = 0, start = 0, end = 0;
    e = FindPieceAtCp(endCp - 1, &c);
    if (e == kQelOk)
        e = GetPiece(c, &start, &end, nullptr, nullptr, nullptr);
    if (e != kQelOk)
        return e;
    if (endCp < end) {
        // Typing deletes only back from the end of what it typed.
        if (alreadyInserted != 0)
            return generalErrInvalidParameter;
        e = JournalWriteRecord(kPieceRecordSplit, endCp, nullptr);
        if (e == kQelOk)
            e = SplitPieceAt(c, endCp);
        if (e != kQelOk)
            return e;
    }
    // Empty pieces at the end of the range go with it, so that the shift starts at the piece after the
    // edit point, as every other shift of the change does.
    uint32_t after = c + 1;
    while (after < count) {
        uint32_t next = 0;
        e = CpAt(after + 1, &next);
        if (e != kQelOk)
            return e;
        if (next != endCp)
            break;
        ++after;
    }
    e = RecordShift(after, int32_t(startCp) - int32_t(endCp));
    if (e != kQelOk)
        return e;
    uint32_t lowest = after;
    for (uint32_t i = after; i-- > 0;) {
        uint32_t cp = 0;
        PieceDescriptor pcd{};
        e = CpAt(i, &cp);
        if (e != kQelOk)
            return e;
        if (i <= c && cp < startCp)
            break;
        e = ReadPcd(i, &pcd);
        if (e == kQelOk)
            e = JournalWriteRecord(kPieceRecordRemove, cp, &pcd);
        if (e != kQelOk)
            return e;
        lowest = i;
    }
    for (uint32_t i = after; i-- > lowest;) {
        e = RemovePiece(i);
        if (e != kQelOk)
            return e;
    }
    if (!deferShift)
        e = ApplyPendingShift();
    return e;
}

QelError DPieceTable::ClearPieceProperties(uint32_t index) {
    PieceDescriptor pcd{};
    QelError e = ReadPcd(index, &pcd);
    if (e != kQelOk)
        return e;
    pcd.prm = 0;
    e = WritePcd(index, pcd);
    Forget();
    return e;
}

QelError DPieceTable::SetPieceFc(uint32_t index, uint32_t fc) {
    PieceDescriptor pcd{};
    QelError e = ReadPcd(index, &pcd);
    if (e != kQelOk)
        return e;
    pcd.fc = StoredFc(fc, IsWidePiece(pcd));
    e = WritePcd(index, pcd);
    if (e == kQelOk)
        LowerLowestFc(fc);
    Forget();
    fcIndex.clear();
    return e;
}

// ---- Data object slots ----

QelError DPieceTable::Flush() {
    if (!plcWindow)
        return kQelOk;
    QelError e = lengthWindow->Seek(0, 0);
    if (e == kQelOk)
        e = lengthWindow->WriteU32(plcWindow->length);
    if (e == kQelOk)
        e = lengthWindow->Flush();
    if (e == kQelOk)
        e = plcWindow->Flush();
    if (e == kQelOk)
        e = FlushJournal();
    return e;
}

QelError DPieceTable::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    if (!plcWindow || stream != tableStream)
        return kQelOk;
    QelError e = lengthWindow->AdjustBase(position, delta);
    if (e == kQelOk)
        e = plcWindow->AdjustBase(position, delta);
    return e;
}

QelError DPieceTable::CloseFiles(bool discard) {
    if (!journalOpen)
        return kQelOk;
    QelError e = TempFileClose(extender, journalFile, discard);
    journalOpen = 0;
    return e;
}

QelError DPieceTable::FlushJournal() {
    return journalOpen ? journalFile->FlushBuffer() : kQelOk;
}

QelError DPieceTable::ClearJournal() {
    if (!journalOpen)
        return kQelOk;
    QelError e = journalFile->SetSize(0);
    if (e == kQelOk)
        e = journalFile->SeekTo(0);
    return e;
}

QelError DPieceTable::DiscardRedo() {
    return journalOpen ? TempFileTrimAtPosition(journalFile) : kQelOk;
}

QelError DPieceTable::StartChange() {
    groupOpening = 1;
    recordsInChange = 0;
    // Changes undone before this one can no longer be redone: their groups go.
    if (journalOpen && UndoPosition() != ChangeCount())
        return TempFileTrimAtPosition(journalFile);
    return kQelOk;
}

QelError DPieceTable::EndChange() {
    DPieceTableEdit edit(this);
    QelError e = ApplyPendingShift();
    if (e != kQelOk || !journalOpen)
        return e;
    if (recordsInChange == 0) {
        const uint8_t lone = kPieceEmptyChange;
        uint32_t written = 0;
        e = journalFile->Write(1, &lone, &written);
        if (e == kQelOk && written != 1)
            e = vfileErrOutOfStorageSpace;
    } else {
        uint8_t type = 0;
        e = journalFile->SeekTo(lastRecordOffset);
        if (e == kQelOk)
            e = journalFile->ReadByte(&type);
        type |= kPieceRecordLast;
        if (e == kQelOk)
            e = journalFile->SeekTo(lastRecordOffset);
        if (e == kQelOk)
            e = journalFile->WriteByte(type);
        if (e == kQelOk)
            e = journalFile->SeekTo(lastRecordOffset + lastRecordSize - 1);
        if (e == kQelOk)
            e = journalFile->WriteByte(type);
    }
    if (e != kQelOk)
        return e;
    groupOpening = 1;
    recordsInChange = 0;
    return kQelOk;
}

// ---- The journal ----

QelError DPieceTable::OpenJournal(uint32_t groups, bool create) {
    journalFile = new (std::nothrow) VFile();
    if (!journalFile)
        return wordErrMemoryError;
    QelError e = TempFileOpen(extender, journalFile, "PTChange.qel", prefix, create);
    if (e != kQelOk)
        return e;
    bool open = false;
    (void)journalFile->IsOpen(&open);
    if (!open) {
        // No journal from an earlier run: only a document without changes may go on.
        if (groups != 0)
            return wordErrCorruptJournal;
        e = TempFileOpen(extender, journalFile, "PTChange.qel", prefix, true);
        if (e != kQelOk)
            return e;
        create = true;
    }
    journalOpen = 1;
    e = journalFile->SetBufferSize(kPieceJournalBuffer);
    if (e != kQelOk)
        return e;
    if (create) {
        e = journalFile->SetSize(0);
        if (e == kQelOk)
            e = journalFile->SeekTo(0);
        return e;
    }
    return ValidateAndPlaceJournal(groups);
}

// Every group of a journal left by an earlier run is read once: a record whose two type bytes differ or
// name no known type, a group that does not open with its first bit, or one that ends elsewhere than at
// its last bit is damage. Only the last group may be unfinished (the run died inside a change): it goes.
QelError DPieceTable::ValidateAndPlaceJournal(uint32_t groups) {
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk)
        return e;
    uint32_t at = 0, done = 0, place = 0;
    bool unfinished = false;
    uint32_t groupStart = 0;
    while (at < size && !unfinished) {
        groupStart = at;
        bool firstRecord = true;
        for (;;) {
            if (at >= size) {
                unfinished = true;
                break;
            }
            uint8_t record[12];
            uint32_t got = 0;
            e = journalFile->SeekTo(at);
            if (e == kQelOk)
                e = journalFile->Read(1, record, &got);
            if (e != kQelOk)
                return e;
            const uint32_t recordSize = PieceJournalRecordSize(record[0]);
            if (recordSize == 0)
                return wordErrCorruptJournal;
            if (recordSize > size - at) {
                unfinished = true;
                break;
            }
            if (recordSize > 1) {
                e = journalFile->Read(recordSize - 1, record + 1, &got);
                if (e != kQelOk)
                    return e;
                if (got != recordSize - 1)
                    return wordErrCorruptJournal;
            }
            const uint8_t lead = record[0], trail = record[recordSize - 1];
            if (lead != trail) {
                // Closing a change sets the last bit in both copies; a run that died between the two
                // writes leaves them differing in that bit alone, at the end of the file.
                if (at + recordSize == size && (lead ^ trail) == kPieceRecordLast) {
                    unfinished = true;
                    break;
                }
                return wordErrCorruptJournal;
            }
            if (firstRecord != ((lead & kPieceRecordFirst) != 0))
                return wordErrCorruptJournal;
            firstRecord = false;
            at += recordSize;
            if (lead & kPieceRecordLast)
                break;
        }
        if (unfinished)
            break;
        ++done;
        if (done == groups)
            place = at;
    }
    if (unfinished) {
        e = journalFile->SetSize(groupStart);
        if (e != kQelOk)
            return e;
    }
    if (done < groups)
        return wordErrCorruptJournal;
    return journalFile->SeekTo(place);
}

QelError DPieceTable::JournalWriteRecord(uint8_t type, uint32_t cp, const PieceDescriptor* pcd) {
    if (!journalOpen)
        return kQelOk;
    const uint8_t lead = uint8_t(type | (groupOpening ? kPieceRecordFirst : 0));
    const uint32_t size = PieceJournalRecordSize(lead);
    uint8_t b[12] = {};
    b[0] = lead;
    if (size >= 6)
        WriteU32LE(b + 1, cp);
    if (size == 12 && pcd) {
        WriteU16LE(b + 5, pcd->firstWord);
        WriteU32LE(b + 7, pcd->fc);
    }
    b[size - 1] = lead;
    uint32_t offset = 0, written = 0;
    QelError e = journalFile->Tell(&offset);
    if (e == kQelOk)
        e = journalFile->Write(size, b, &written);
    if (e == kQelOk && written != size)
        e = vfileErrOutOfStorageSpace;
    if (e != kQelOk) {
        // A record that is not whole is taken back.
        (void)journalFile->SetSize(offset);
        (void)journalFile->SeekTo(offset);
        return e;
    }
    groupOpening = 0;
    ++recordsInChange;
    lastRecordOffset = offset;
    lastRecordSize = size;
    return kQelOk;
}

QelError DPieceTable::JournalReadGroup(bool backwards, std::vector<PieceJournalRecord>* records,
                                       uint32_t* groupStart, uint32_t* groupEnd) {
    records->clear();
    if (!journalOpen)
        return wordErrCorruptJournal;
    uint32_t position = 0, size = 0;
    QelError e = journalFile->Tell(&position);
    if (e == kQelOk)
        e = journalFile->GetSize(&size);
    if (e != kQelOk)
        return e;
    if (position > size)
        return wordErrCorruptJournal;
    uint32_t at = position;
    for (;;) {
        uint8_t edge = 0, record[12];
        uint32_t got = 0;
        // The type byte at the near end of the record tells its size.
        if (backwards ? at == 0 : at >= size)
            return wordErrCorruptJournal;
        e = journalFile->SeekTo(backwards ? at - 1 : at);
        if (e == kQelOk)
            e = journalFile->Read(1, &edge, &got);
        if (e != kQelOk)
            return e;
        const uint32_t recordSize = PieceJournalRecordSize(edge);
        if (recordSize == 0)
            return wordErrCorruptJournal;
        const uint32_t from = backwards ? at - (recordSize <= at ? recordSize : at) : at;
        if (backwards ? recordSize > at : recordSize > size - at)
            return wordErrCorruptJournal;
        e = journalFile->SeekTo(from);
        if (e == kQelOk)
            e = journalFile->Read(recordSize, record, &got);
        if (e != kQelOk)
            return e;
        if (got != recordSize || record[0] != record[recordSize - 1])
            return wordErrCorruptJournal;
        PieceJournalRecord r{record[0], 0, 0, 0};
        if (recordSize >= 6)
            r.cp = ReadU32LE(record + 1);
        if (recordSize == 12) {
            r.firstWord = uint16_t(ReadU16LE(record + 5));
            r.fc = ReadU32LE(record + 7);
        }
        // Reading backwards the first record read closes the group, forwards it opens it.
        const uint8_t nearBit = backwards ? kPieceRecordLast : kPieceRecordFirst;
        const uint8_t farBit = backwards ? kPieceRecordFirst : kPieceRecordLast;
        if (((r.typeByte & nearBit) != 0) != records->empty())
            return wordErrCorruptJournal;
        records->push_back(r);
        at = backwards ? from : from + recordSize;
        if (r.typeByte & farBit)
            break;
    }
    *groupStart = backwards ? at : position;
    *groupEnd = backwards ? position : at;
    return kQelOk;
}

// Puts a removed piece back where it was: after the piece that now holds its CP, except before the
// piece that follows the edit point when that starts at the CP (an empty piece taken out at the end of
// a deleted range).
QelError DPieceTable::RestoreRemovedPiece(const PieceJournalRecord& record, uint32_t* shiftStart) {
    const PieceDescriptor pcd{record.firstWord, record.fc, 0};
    uint32_t holder = 0, at = 0;
    QelError e = FindPieceAtCp(record.cp, &holder);
    if (e == kQelOk) {
        uint32_t start = 0;
        e = GetPiece(holder, &start, nullptr, nullptr, nullptr, nullptr);
        if (e != kQelOk)
            return e;
        at = holder == *shiftStart && start == record.cp ? holder : holder + 1;
    } else if (e == wpdmErrPieceNotFound) {
        uint32_t first = 0, last = 0;
        e = GetTextRange(&first, &last);
        if (e != kQelOk)
            return e;
        at = record.cp >= last ? count : 0;
    } else {
        return e;
    }
    e = InsertPiece(at, record.cp, pcd);
    if (e != kQelOk)
        return e;
    if (*shiftStart != kPieceNone && at <= *shiftStart)
        ++*shiftStart;
    LowerLowestFc(FcByteOffset(record.fc));
    return kQelOk;
}

// Puts a new piece back as typing made it: before the first piece holding text that starts at its CP,
// else after the piece holding the CP, else before the first piece or at the end of the text.
QelError DPieceTable::InsertRedonePiece(const PieceJournalRecord& record) {
    const PieceDescriptor pcd{record.firstWord, record.fc, 0};
    uint32_t at = 0;
    QelError e = FindPieceStartingAt(record.cp, 0, false, true, &at);
    if (e == wpdmErrPieceNotFound) {
        uint32_t holder = 0;
        e = FindPieceAtCp(record.cp, &holder);
        if (e == kQelOk) {
            at = holder + 1;
        } else if (e == wpdmErrPieceNotFound) {
            // Before the first piece (the change deleted the text's start and its shift is still to
            // come), or at the end of the text.
            uint32_t first = 0, last = 0;
            e = GetTextRange(&first, &last);
            if (e == kQelOk && record.cp < first)
                at = 0;
            else if (e == kQelOk && record.cp == last)
                at = count;
            else if (e == kQelOk)
                e = wordErrCorruptJournal;
        }
    }
    if (e == kQelOk)
        e = InsertPiece(at, record.cp, pcd);
    if (e == kQelOk)
        LowerLowestFc(FcByteOffset(record.fc));
    return e;
}

QelError DPieceTable::Undo() {
    if (!journalOpen || !plcWindow)
        return kQelOk;
    DPieceTableEdit edit(this);
    QelError e = ApplyPendingShift();
    if (e != kQelOk)
        return e;
    std::vector<PieceJournalRecord> records;
    uint32_t groupStart = 0, groupEnd = 0;
    e = JournalReadGroup(true, &records, &groupStart, &groupEnd);
    if (e != kQelOk)
        return e;

    // The change's net shift goes back first, at the piece after the edit point.
    uint32_t shiftStart = kPieceNone;
    if (changeJournal && changeJournal->firstPosition != kChangeNoPosition &&
        changeJournal->kind != kChangeKindRange1 && changeJournal->kind != kChangeKindRange4) {
        const uint32_t inserted = changeJournal->insertedCount, deleted = changeJournal->secondValue;
        const uint32_t after = changeJournal->firstPosition + inserted - deleted;
        e = FindShiftStart(after, &shiftStart);
        if (e == wpdmErrPieceNotFound) {
            if (inserted != deleted)
                return wordErrCorruptJournal;
            shiftStart = kPieceNone;
            e = kQelOk;
        }
        if (e == kQelOk && inserted != deleted)
            e = ShiftNow(shiftStart, int32_t(deleted - inserted));
        if (e != kQelOk)
            return e;
    }
    bool removeNew = false, mergeSplits = false;
    for (const PieceJournalRecord& r : records) {
        const uint8_t type = r.typeByte & kPieceRecordTypeMask;
        if (type == kPieceRecordRemove)
            e = RestoreRemovedPiece(r, &shiftStart);
        if (e != kQelOk)
            return e;
        removeNew |= type == kPieceRecordSplitInsert || type == kPieceRecordInsert;
        mergeSplits |= type == kPieceRecordSplitInsert || type == kPieceRecordSplit;
    }
    for (const PieceJournalRecord& r : records) {
        const uint8_t type = r.typeByte & kPieceRecordTypeMask;
        if (!removeNew || (type != kPieceRecordSplitInsert && type != kPieceRecordInsert))
            continue;
        uint32_t index = 0;
        e = FindPieceStartingAt(r.cp, r.fc, true, false, &index);
        if (e == wpdmErrPieceNotFound)
            return wordErrCorruptJournal;
        if (e == kQelOk)
            e = RemovePiece(index);
        if (e != kQelOk)
            return e;
    }
    for (const PieceJournalRecord& r : records) {
        const uint8_t type = r.typeByte & kPieceRecordTypeMask;
        if (!mergeSplits || (type != kPieceRecordSplitInsert && type != kPieceRecordSplit))
            continue;
        // The second half of the split piece: it holds text and continues the piece before it.
        uint32_t index = 0;
        e = FindPieceStartingAt(r.cp, 0, false, true, &index);
        if (e == wpdmErrPieceNotFound || (e == kQelOk && index == 0))
            return wordErrCorruptJournal;
        if (e == kQelOk)
            e = RemovePiece(index);
        if (e != kQelOk)
            return e;
    }
    return journalFile->SeekTo(groupStart);
}

QelError DPieceTable::Redo() {
    if (!journalOpen || !plcWindow)
        return kQelOk;
    DPieceTableEdit edit(this);
    QelError e = ApplyPendingShift();
    if (e != kQelOk)
        return e;
    std::vector<PieceJournalRecord> records;
    uint32_t groupStart = 0, groupEnd = 0;
    e = JournalReadGroup(false, &records, &groupStart, &groupEnd);
    if (e != kQelOk)
        return e;
    for (const PieceJournalRecord& r : records) {
        const uint8_t type = r.typeByte & kPieceRecordTypeMask;
        if (type != kPieceRecordSplitInsert && type != kPieceRecordSplit)
            continue;
        uint32_t index = 0;
        e = FindPieceAtCp(r.cp, &index);
        if (e == wpdmErrPieceNotFound)
            return wordErrCorruptJournal;
        if (e == kQelOk)
            e = SplitPieceAt(index, r.cp);
        if (e != kQelOk)
            return e;
    }
    for (const PieceJournalRecord& r : records) {
        const uint8_t type = r.typeByte & kPieceRecordTypeMask;
        if (type == kPieceRecordSplitInsert || type == kPieceRecordInsert) {
            e = InsertRedonePiece(r);
        } else if (type == kPieceRecordRemove) {
            uint32_t index = 0;
            e = FindPieceStartingAt(r.cp, r.fc, true, false, &index);
            if (e == wpdmErrPieceNotFound)
                return wordErrCorruptJournal;
            if (e == kQelOk)
                e = RemovePiece(index);
        }
        if (e != kQelOk)
            return e;
    }
    if (changeJournal && changeJournal->firstPosition != kChangeNoPosition &&
        changeJournal->kind != kChangeKindRange1 && changeJournal->kind != kChangeKindRange4) {
        const uint32_t inserted = changeJournal->insertedCount, deleted = changeJournal->secondValue;
        if (inserted != deleted) {
            uint32_t start = 0;
            e = FindShiftStart(changeJournal->firstPosition, &start);
            if (e == wpdmErrPieceNotFound)
                return wordErrCorruptJournal;
            if (e == kQelOk)
                e = ShiftNow(start, int32_t(inserted - deleted));
            if (e != kQelOk)
                return e;
        }
    }
    return journalFile->SeekTo(groupEnd);
}

}  // namespace scribon
