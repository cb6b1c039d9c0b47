// List-level character runs: the collapse to one run, the table made for a file without one, and the
// moves of the run's end.
#include "word/doc/runs/DLvcx.h"

#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace scribon {

namespace {

// Keeps a one-page, one-run table whose end is stored twice, in the page and in bin entry 0, so
// each move of the end writes both. InitAndCollapse brings an opened table into this shape, and
// CreateEmpty builds it from nothing. StartChange, Undo and Redo first run the base journal and
// then step through recordEnds, where recordsDone separates the records that can be undone from
// those that can be redone. The entry value below is half the property's offset in the page: 254 *
// 2 = 508.
constexpr uint8_t kLvcxEntry = 254;
constexpr uint8_t kLvcxProperty[3] = {2, 1, 1};

} // namespace

DLvcx::DLvcx() : DPx(1) {}

// The run has no properties to load or carry on, so this and the three methods below succeed
// without touching the table.
QelError DLvcx::CompleteLoad() { return kQelOk; }
QelError DLvcx::AppendRunFrom(uint32_t, uint32_t) { return kQelOk; }
QelError DLvcx::StartAppendTracking() { return kQelOk; }
QelError DLvcx::EndAppendTracking() { return kQelOk; }

// FC 1 of the page is the limit of its single run. Bin entry 0 must get the same value, or table
// and page would disagree about where the text ends.
QelError DLvcx::SetEndFc(uint32_t fc) {
    uint32_t page = 0;
    QelError e = GetBinEntry(0, nullptr, nullptr, &page);
    if (e == kQelOk) e = LoadPage(page);
    if (e == kQelOk) e = SetRunFc(1, fc);
    if (e == kQelOk) e = SetBinEntry(0, nullptr, &fc, nullptr);
    return e;
}

QelError DLvcx::GetEndFc(uint32_t* fc) {
    return GetBinEntry(0, nullptr, fc, nullptr);
}

// Records from recordsDone upward are undone ones kept for redo. A new change makes them
// unreachable, so they go together with the count of undone unknown records.
void DLvcx::DropUndoneRecords() {
    undoneUnknown = 0;
    if (recordsDone < recordEnds.size())
        recordEnds.resize(recordsDone);
}

QelError DLvcx::StartChange() {
    QelError e = DPx::StartChange();
    DropUndoneRecords();
    if (e != kQelOk)
        return e;
    // A table without its run (none could be made) has no end to follow.
    uint32_t end = kPxInvalid;
    if (GetEndFc(&end) != kQelOk)
        end = kPxInvalid;
    // Both ends start equal; Undo fills in the real later end, since it is not known until the
    // edit is over.
    recordEnds.push_back({end, end});
    recordsDone = uint32_t(recordEnds.size());
    return kQelOk;
}

QelError DLvcx::Undo() {
    QelError e = DPx::Undo();
    if (e != kQelOk)
        return e;
    // With no record left, the base has undone a change older than this object. It is only
    // counted, so that Redo can skip it again.
    if (recordsDone == 0) {
        ++undoneUnknown;
        return kQelOk;
    }
    RecordEnds& record = recordEnds[--recordsDone];
    if (record.before == kPxInvalid)
        return kQelOk;
    // The end must be read before it is moved back, as Redo has no other source for it. With an
    // end moved from 2048 to 2060, the record becomes {2048, 2060} and the run returns to 2048.
    e = GetEndFc(&record.after);
    if (e == kQelOk && record.after != record.before)
        e = SetEndFc(record.before);
    return e;
}

QelError DLvcx::Redo() {
    QelError e = DPx::Redo();
    if (e != kQelOk)
        return e;
    // Unknown records are the oldest and were undone last, so they are redone first, before
    // recordEnds is used.
    if (undoneUnknown > 0) {
        --undoneUnknown;
        return kQelOk;
    }
    if (recordsDone >= recordEnds.size())
        return kQelOk;
    const RecordEnds& record = recordEnds[recordsDone++];
    if (record.before == kPxInvalid)
        return kQelOk;
    uint32_t end = 0;
    e = GetEndFc(&end);
    if (e == kQelOk && end != record.after)
        e = SetEndFc(record.after);
    return e;
}

QelError DLvcx::ClearJournal() {
    recordEnds.clear();
    recordsDone = 0;
    undoneUnknown = 0;
    return DPx::ClearJournal();
}

QelError DLvcx::DiscardRedo() {
    DropUndoneRecords();
    return DPx::DiscardRedo();
}

// Writes the limit straight into the page image, so the cached run is invalidated by hand before
// the page goes out and the bin entry follows.
QelError DLvcx::TrimEnd(uint32_t fc) {
    uint32_t page = 0;
    QelError e = GetBinEntry(0, nullptr, nullptr, &page);
    if (e == kQelOk) e = LoadPage(page);
    if (e != kQelOk) return e;
    WriteU32LE(pageImage + 4, fc);
    cacheRun = kPxInvalid;
    if ((e = WritePage()) == kQelOk) e = SetBinEntry(0, nullptr, &fc, nullptr);
    return e;
}

QelError DLvcx::CreateEmpty(DStream* document, DStream* table) {
    const DFib* full = dynamic_cast<const DFib*>(fib);
    if (!full || !full->data) return wordErrNotWordDocument;
    const uint32_t fcMin = full->data->fcMin, fcMac = full->data->fcMac;
    uint32_t offset = 0, tableOffset = 0, written = 0;
    // The page is written first, the bin table second and the FIB pair last, so a failure on the
    // way leaves the FIB without a reference to a half-made table.
    QelError e = document->AllocateBlock(kPxPageSize, true, false, &offset);
    if (e != kQelOk) return e;
    uint8_t image[kPxPageSize] = {};
    // One run takes two FCs in bytes 0 to 7, its entry in byte 8, the property at 508 to 510 and
    // the run count in byte 511.
    WriteU32LE(image, fcMin);
    WriteU32LE(image + 4, fcMac);
    image[8] = kLvcxEntry;
    memcpy(image + 508, kLvcxProperty, 3);
    image[511] = 1;
    if ((e = document->Seek(int32_t(offset), 0)) != kQelOk || (e = document->Write(kPxPageSize, image, &written)) != kQelOk)
        return e;
    if (written != kPxPageSize) return vfileErrOutOfStorageSpace;
    if ((e = table->AllocateBlock(12, false, false, &tableOffset)) != kQelOk) return e;
    uint8_t bin[12];
    WriteU32LE(bin, fcMin);
    WriteU32LE(bin + 4, fcMac);
    // The bin table names pages by number, so an offset of 5120 is stored as 10 with 512-byte
    // pages.
    WriteU32LE(bin + 8, offset / kPxPageSize);
    if ((e = table->Seek(int32_t(tableOffset), 0)) != kQelOk || (e = table->Write(12, bin, &written)) != kQelOk) return e;
    if (written != 12) return vfileErrOutOfStorageSpace;
    fib->SetFc(kPxLvcxPair, tableOffset);
    fib->SetLcb(kPxLvcxPair, 12);
    return kQelOk;
}

QelError DLvcx::WriteSingleRunPage(uint32_t page, uint32_t limitFc) {
    // The old page may hold anything: it is read as it is, not checked, since only its first FC stays.
    QelError e = pageWindow->SetBase(page * kPxPageSize);
    if (e == kQelOk) e = pageWindow->FillBuffer();
    uint32_t got = kPxPageSize;
    if (e == kQelOk) e = pageWindow->Read(pageImage, &got);
    if (e != kQelOk) return e;
    if (got != kPxPageSize) return wordErrNotWordDocument;
    WriteU32LE(pageImage + 4, limitFc);
    pageImage[8] = kLvcxEntry;
    memcpy(pageImage + 508, kLvcxProperty, 3);
    pageImage[511] = 1;
    loadedPage = page;
    pageValid = 1;
    DropCaches();
    return WritePage();
}

QelError DLvcx::InitAndCollapse(const DataObjectContext* context, DStream* document, DStream* data) {
    QelError e = Init(context, document, data, kPxLvcxPair);
    if (e != kQelOk) return e;
    uint32_t first = 0, page = 0, last = 0;
    if ((e = GetBinEntry(0, &first, nullptr, &page)) != kQelOk) return e;
    // The last FC stands behind binCount FCs of four bytes each. It is read now because the cut
    // below overwrites the table.
    if ((e = binWindow->Seek(0, int32_t(4 * binCount))) != kQelOk || (e = binWindow->ReadU32(&last)) != kQelOk) return e;
    if (binCount > 1) {
        std::vector<uint32_t> others;
        for (uint32_t i = 1; i < binCount; ++i) {
            uint32_t pn = 0;
            if ((e = GetBinEntry(i, nullptr, nullptr, &pn)) != kQelOk) return e;
            // An entry that names the kept page again must not lead to its release.
            if (pn != page) others.push_back(pn);
        }
        // The table is cut to FC[0], L, PN[0] and written through before any page becomes free.
        const uint32_t lcb = 8 * binCount + 4;
        uint8_t bin[12];
        WriteU32LE(bin, first);
        WriteU32LE(bin + 4, last);
        WriteU32LE(bin + 8, page);
        // The bytes behind the table move down to follow the 12 that stay. Three entries take 28
        // bytes, so the shift is -16.
        if ((e = binWindow->Seek(0, int32_t(lcb))) != kQelOk || (e = binWindow->ShiftAtCursor(-int32_t(lcb - 12))) != kQelOk)
            return e;
        if ((e = binWindow->Seek(0, 0)) != kQelOk || (e = binWindow->WriteBytes(bin, 12)) != kQelOk) return e;
        if ((e = binWindow->Flush()) != kQelOk) return e;
        binCount = 1;
        DropCaches();
        std::sort(others.begin(), others.end());
        // A page named by several entries is released only once.
        others.erase(std::unique(others.begin(), others.end()), others.end());
        for (uint32_t pn : others)
            if ((e = ReleasePage(pn)) != kQelOk) return e;
    }
    // This also runs for a table with a single entry, because its page may still hold several
    // runs.
    return WriteSingleRunPage(page, last);
}

}  // namespace scribon
