// The run-table base: bin table and page windows, run and bin lookups with their caches, the property
// change step, page splits and their undo, append tracking and the run journal.
#include "word/doc/runs/DPx.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

namespace {

// Handed to SetBufferSize in both places that open the journal: OpenJournal at Init, and
// BeginJournalOp when the first operation needs the file.
constexpr uint32_t kPxJournalBuffer = 512;
// The largest payload an operation can carry: a page appended with 488 property bytes is the largest
// of the page operations; a rewritten Data-stream block carries two images of up to 65535 bytes.
constexpr uint32_t kPxLargestHugeImage = 65535;

// Both opening paths take the name from here, so a journal created by BeginJournalOp in one
// session is the one that OpenJournal looks for in the next. A pair other than the first two falls
// through to the last name.
const char* PxJournalName(uint32_t pair) {
    if (pair == kPxChpxPair) return "chpx.qel";
    if (pair == kPxPapxPair) return "papx.qel";
    return "lvcx.qel";
}

} // namespace

// entrySize is the number of bytes each run's entry takes behind the FC array. All layout
// arithmetic rests on it: a page with n runs has its tables in the first 4 * (n + 1) + entrySize *
// n bytes.
DPx::DPx(uint32_t size) : entrySize(size) {}

// Each window pointer is cleared before its object goes, so that OnStreamShift, which tests these
// pointers, would find null and not a window that is being destroyed.
DPx::~DPx() {
    DataStream* closing = binWindow;
    binWindow = nullptr;
    delete closing;
    closing = pageWindow;
    pageWindow = nullptr;
    delete closing;
    delete journalFile;
}

// Without a change journal or its word state the position counts as 0. ReplayGroup then refuses to
// undo, and EndChange would number its group 0.
uint32_t DPx::UndoPosition() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

// Compared with UndoPosition in StartChange: a larger count means there are undone changes that
// could still be redone.
uint32_t DPx::ChangeCount() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetChangeCount() : 0;
}

// Forgets the cached run and the cached bin entry. The page image, pageValid and the run count
// stay, so the loaded page need not be read again.
void DPx::DropCaches() {
    cacheRun = cacheFirstFc = cacheLimitFc = cacheOffset = cacheLength = kPxInvalid;
    cacheBytesStale = 1;
    binCacheEntry = binCacheFirstFc = binCacheLimitFc = binCachePage = kPxInvalid;
}

// ---- Init ----

QelError DPx::Init(const DataObjectContext* context, DStream* document, DStream* data, uint32_t pair) {
    // The data stream is not tested here and may be null; the document stream, table stream and
    // fib may not.
    if (!context || !document || !context->tableStream || !context->fib) return generalErrInvalidParameter;
    listenerMap = context->listenerMap;
    extender = context->extender;
    changeJournal = context->generalJournal;
    fib = context->fib;
    prefix = context->workFilePrefix;
    tableStream = context->tableStream;
    documentStream = document;
    dataStream = data;
    fibPair = pair;
    QelError e = kQelOk;
    // A length of 0 means the file has no such table yet. CreateEmpty has to make one and enter it
    // in the fib, which is why position and length are read after this line. The CreateEmpty in
    // this file refuses, so Init then fails.
    if (fib->GetLcb(pair) == 0 && (e = CreateEmpty(document, tableStream)) != kQelOk) return e;
    const uint32_t fc = fib->GetFc(pair), lcb = fib->GetLcb(pair);
    uint32_t tableSize = 0;
    if ((e = tableStream->GetSize(&tableSize)) != kQelOk) return e;
    // "(lcb - 4) / 8" must neither wrap nor leave bytes over, and the table must lie in its stream.
    if (lcb < 12 || (lcb - 4) % 8 != 0 || fc > tableSize || lcb > tableSize - fc) return wordErrNotWordDocument;
    binWindow = new (std::nothrow) DataStream();
    pageWindow = new (std::nothrow) DataStream();
    if (!binWindow || !pageWindow) return wordErrMemoryError;
    if ((e = binWindow->Attach(tableStream, listenerMap, pair, fc, lcb, 2 * lcb, 50)) != kQelOk) return e;
    // n entries take n + 1 FCs and n page numbers, 8n + 4 bytes. The minimum of 12 bytes is
    // therefore one entry, and a table of 28 bytes gives (28 - 4) / 8 = 3 entries.
    binCount = (lcb - 4) / 8;
    if ((e = pageWindow->Attach(document, listenerMap, pair, 0, kPxPageSize, kPxPageSize, 100)) != kQelOk) return e;
    // Page 0 is a possible page number, so loadedPage means nothing by itself: LoadPage trusts it
    // only together with pageValid.
    loadedPage = 0;
    pageValid = 0;
    // The table is checked before the journal is opened, so a damaged document is refused without
    // its journal being emptied or cut.
    if ((e = CheckBinTable()) != kQelOk) return e;
    return OpenJournal(context->reopenGroups, context->createJournals != 0);
}

// Reads the table in one pass from its start: first the FCs, which may repeat but not fall, then
// the page numbers, whose pages must lie inside the document. What is on the pages is left to
// CheckPage, which runs when a page is loaded.
QelError DPx::CheckBinTable() {
    uint32_t documentSize = 0;
    QelError e = documentStream->GetSize(&documentSize);
    if (e != kQelOk) return e;
    uint32_t previous = 0;
    if ((e = binWindow->Seek(0, 0)) != kQelOk) return e;
    // The bound is inclusive because there is one FC more than there are entries: the last one
    // closes the last entry.
    for (uint32_t i = 0; i <= binCount; ++i) {
        uint32_t fc = 0;
        if ((e = binWindow->ReadU32(&fc)) != kQelOk) return wordErrNotWordDocument;
        if (i > 0 && fc < previous) return wordErrNotWordDocument;
        previous = fc;
    }
    for (uint32_t i = 0; i < binCount; ++i) {
        uint32_t page = 0;
        if ((e = binWindow->ReadU32(&page)) != kQelOk) return wordErrNotWordDocument;
        // Computed in 64 bits: with 512-byte pages, page 8388607 would end at 4294967296, which
        // wraps to 0 in 32 bits and would pass the test.
        if ((uint64_t(page) + 1) * kPxPageSize > documentSize) return wordErrNotWordDocument;
    }
    return kQelOk;
}

// ---- Bin table ----

QelError DPx::GetBinEntry(uint32_t index, uint32_t* firstFc, uint32_t* limitFc, uint32_t* page) {
    // Neighbouring entries share an FC, so an entry's range is the pair at 4 * index, and its page
    // number follows the whole FC array. With 3 entries, entry 1 has its FCs at 4 and 8 and its
    // page at 16 + 4 = 20. The results are stored after all reads have succeeded.
    if (index >= binCount) return wpdmErrIndexOutOfRange;
    QelError e = binWindow->Seek(0, int32_t(4 * index));
    uint32_t first = 0, limit = 0, pn = 0;
    if (e == kQelOk) e = binWindow->ReadU32Pair(&first, &limit);
    if (e == kQelOk) e = binWindow->Seek(0, int32_t(4 * (binCount + 1) + 4 * index));
    if (e == kQelOk) e = binWindow->ReadU32(&pn);
    if (e != kQelOk) return e;
    if (firstFc) *firstFc = first;
    if (limitFc) *limitFc = limit;
    if (page) *page = pn;
    return kQelOk;
}

// A null pointer leaves that value as it is. The limit of one entry is also the first FC of the
// next, so writing a limit moves the start of the following entry as well.
QelError DPx::SetBinEntry(uint32_t index, const uint32_t* firstFc, const uint32_t* limitFc, const uint32_t* page) {
    if (index >= binCount) return wpdmErrIndexOutOfRange;
    QelError e = kQelOk;
    if (firstFc && (e = binWindow->Seek(0, int32_t(4 * index))) == kQelOk) e = binWindow->WriteU32(*firstFc);
    if (e == kQelOk && limitFc && (e = binWindow->Seek(0, int32_t(4 * (index + 1)))) == kQelOk)
        e = binWindow->WriteU32(*limitFc);
    if (e == kQelOk && page && (e = binWindow->Seek(0, int32_t(4 * (binCount + 1) + 4 * index))) == kQelOk)
        e = binWindow->WriteU32(*page);
    // Dropped on failure too, since one of the values may already have been written.
    binCacheEntry = kPxInvalid;
    return e;
}

QelError DPx::InsertBinEntry(uint32_t index, uint32_t fc, uint32_t page) {
    // The new entry goes behind index and divides its range: the old entry keeps its page and now
    // ends at fc, the new one starts at fc with the given page and ends where the old one ended.
    if (index >= binCount) return wpdmErrIndexOutOfRange;
    // The page number first: it lies after the FCs, whose opening would move it.
    const uint32_t pageAt = 4 * (binCount + 1) + 4 * (index + 1);
    QelError e = binWindow->Seek(0, int32_t(pageAt));
    if (e == kQelOk) e = binWindow->ShiftAtCursor(4);
    // The cursor is set again after each shift, so the write does not depend on where
    // ShiftAtCursor leaves it.
    if (e == kQelOk) e = binWindow->Seek(0, int32_t(pageAt));
    if (e == kQelOk) e = binWindow->WriteU32(page);
    if (e == kQelOk) e = binWindow->Seek(0, int32_t(4 * (index + 1)));
    if (e == kQelOk) e = binWindow->ShiftAtCursor(4);
    if (e == kQelOk) e = binWindow->Seek(0, int32_t(4 * (index + 1)));
    if (e == kQelOk) e = binWindow->WriteU32(fc);
    if (e != kQelOk) return e;
    // Every offset into the table is derived from binCount, so it changes once both the page
    // number and the FC are in place.
    ++binCount;
    binCacheEntry = kPxInvalid;
    return kQelOk;
}

// The FC and the page number are chosen separately because the FC to drop depends on which
// neighbour takes over the range. Dropping the last FC and last page cuts off the end of the
// table; dropping the FC between two pages lets the first entry run on to the limit of the second.
// One entry must remain.
QelError DPx::RemoveBinEntry(uint32_t fcIndex, uint32_t pageIndex) {
    if (binCount < 2 || fcIndex > binCount || pageIndex >= binCount) return wpdmErrIndexOutOfRange;
    const uint32_t pageAt = 4 * (binCount + 1) + 4 * pageIndex;
    // A negative shift takes out the four bytes before the cursor, so the seek goes to the end of
    // the value. The page number is removed first because it lies behind the FCs, whose closing
    // would move it.
    QelError e = binWindow->Seek(0, int32_t(pageAt + 4));
    if (e == kQelOk) e = binWindow->ShiftAtCursor(-4);
    if (e == kQelOk) e = binWindow->Seek(0, int32_t(4 * fcIndex + 4));
    if (e == kQelOk) e = binWindow->ShiftAtCursor(-4);
    if (e != kQelOk) return e;
    --binCount;
    binCacheEntry = kPxInvalid;
    return kQelOk;
}

// Finds the entry for an FC with a cache and a forward scan. It does not fail for an FC outside
// the table: one before the first entry gets entry 0, one past the end gets the last entry.
// Whether a run really covers the FC is settled afterwards by FindRunInPage.
QelError DPx::FindBinEntry(uint32_t fc, uint32_t* page, uint32_t* entry) {
    if (binCacheEntry != kPxInvalid && binCacheFirstFc <= fc && fc < binCacheLimitFc) {
        if (page) *page = binCachePage;
        if (entry) *entry = binCacheEntry;
        return kQelOk;
    }
    uint32_t start = 0;
    // The FCs ascend, so an FC at or past the cached limit can only lie further on. If the cached
    // entry is the last one, the loop does not run and the default below stands.
    if (binCacheEntry != kPxInvalid && fc >= binCacheLimitFc) start = binCacheEntry + 1;
    uint32_t found = binCount - 1;
    for (uint32_t i = start; i < binCount; ++i) {
        uint32_t first = 0, limit = 0;
        QelError e = binWindow->Seek(0, int32_t(4 * i));
        if (e == kQelOk) e = binWindow->ReadU32Pair(&first, &limit);
        if (e != kQelOk) return e;
        // The limit is exclusive, so an empty entry never matches. With FCs 100, 100, 200 the FC
        // 100 belongs to entry 1, not to the empty entry 0.
        if (first <= fc && fc < limit) {
            found = i;
            break;
        }
        if (fc < first) {
            // Before this entry: the bin table has a gap or the FC precedes the first run.
            found = i == 0 ? 0 : i - 1;
            break;
        }
    }
    uint32_t first = 0, limit = 0, pn = 0;
    QelError e = GetBinEntry(found, &first, &limit, &pn);
    if (e != kQelOk) return e;
    // The cache keeps the entry's own range, not the FC asked for. An FC that was clamped to this
    // entry therefore misses the cache next time and is looked up again.
    binCacheEntry = found;
    binCacheFirstFc = first;
    binCacheLimitFc = limit;
    binCachePage = pn;
    if (page) *page = pn;
    if (entry) *entry = found;
    return kQelOk;
}

// ---- Pages ----

QelError DPx::CheckPage(const uint8_t* image) const {
    // The last byte of a page holds its run count. In front lie count + 1 FCs and then the
    // entries, and the properties fill the page from the top down. A page passes if its FCs do not
    // fall and each property it names starts behind the tables and ends before the count byte.
    const uint32_t count = image[511];
    if (count == 0 || count > MaxRunsPerPage()) return wordErrNotWordDocument;
    for (uint32_t i = 0; i < count; ++i)
        if (ReadU32LE(image + 4 * (i + 1)) < ReadU32LE(image + 4 * i)) return wordErrNotWordDocument;
    const uint32_t tableEnd = 4 * (count + 1) + entrySize * count;
    for (uint32_t i = 0; i < count; ++i) {
        // The first byte of an entry is the property's offset divided by two, which lets one byte
        // reach the whole page but forces properties to start at even offsets. Zero means the run
        // has no properties of its own.
        const uint32_t offset = 2u * image[4 * (count + 1) + entrySize * i];
        if (offset == 0) continue;
        uint32_t length = 0, start = 0;
        if (offset < tableEnd || !ReadFramed(image, offset, &length, &start)) return wordErrNotWordDocument;
    }
    return kQelOk;
}

// Brings a page into pageImage, which the run methods then read and change. Loading another page
// replaces the image, so a run index is good only until the next call that may load a page.
QelError DPx::LoadPage(uint32_t page) {
    if (pageValid && page == loadedPage) return kQelOk;
    cacheRun = kPxInvalid;
    cacheBytesStale = 1;
    runCountCache = kPxInvalid;
    // Cleared before anything can fail, so a failed load leaves no page marked as valid and the
    // next call reads again.
    pageValid = 0;
    uint32_t size = 0;
    QelError e = documentStream->GetSize(&size);
    if (e != kQelOk) return e;
    // CheckBinTable tested the table's pages at Init, but page numbers also arrive here later,
    // from the journal and from allocations.
    if ((uint64_t(page) + 1) * kPxPageSize > size) return wordErrNotWordDocument;
    if ((e = pageWindow->SetBase(page * kPxPageSize)) != kQelOk) return e;
    if ((e = pageWindow->FillBuffer()) != kQelOk) return e;
    uint32_t got = kPxPageSize;
    if ((e = pageWindow->Read(pageImage, &got)) != kQelOk) return e;
    if (got != kPxPageSize) return wordErrNotWordDocument;
    // pageValid is set after this check, so the methods that require it can count on ordered FCs
    // and properties that stay inside the page.
    if ((e = CheckPage(pageImage)) != kQelOk) return e;
    loadedPage = page;
    pageValid = 1;
    runCountCache = pageImage[511];
    return kQelOk;
}

// Puts the whole image into the page window, which must already stand on the right page: callers
// that changed the image to another page call SetBase first. The bytes may wait in the window,
// which is why the allocation methods flush it.
QelError DPx::WritePage() {
    QelError e = pageWindow->Seek(0, 0);
    if (e == kQelOk) e = pageWindow->WriteBytes(pageImage, kPxPageSize);
    // Callers that add or remove runs change byte 511 in the image directly, so the cached count
    // is taken again from there.
    runCountCache = pageImage[511];
    return e;
}

// Reads the image without looking at pageValid, so a page must have been loaded before.
uint32_t DPx::GetRunCount() {
    if (runCountCache == kPxInvalid) runCountCache = pageImage[511];
    return runCountCache;
}

// Changes just the count byte. The FCs and entries do not move, though their places depend on the
// count, so the caller has to lay them out to match.
QelError DPx::SetRunCount(uint32_t count) {
    pageImage[511] = uint8_t(count);
    runCountCache = count;
    cacheRun = kPxInvalid;
    return WritePage();
}

QelError DPx::LoadLastPage() {
    uint32_t page = 0;
    QelError e = GetBinEntry(binCount - 1, nullptr, nullptr, &page);
    return e == kQelOk ? LoadPage(page) : e;
}

// Returns a page number, not a stream offset. The page is not entered in the bin table here; that
// is left to InitFkpPage and SplitFkpPage.
QelError DPx::AllocatePage(uint32_t* page) {
    // The page window may still hold a page that the allocation reuses: it is written first.
    QelError e = pageWindow->Flush();
    uint32_t offset = 0;
    if (e == kQelOk) e = documentStream->AllocateBlock(kPxPageSize, true, false, &offset);
    if (e != kQelOk) return e;
    if (page) *page = offset / kPxPageSize;
    // If the allocation hands out the page that was loaded last, the image in memory no longer
    // stands for what the page is used for now.
    if (offset / kPxPageSize == loadedPage) pageValid = 0;
    return kQelOk;
}

// Takes one particular page back from the free list. Redo needs this: later journal operations
// name pages by number, so a repeated split or append must get the same page as the first time.
QelError DPx::ClaimPage(uint32_t page) {
    QelError e = pageWindow->Flush();
    if (e == kQelOk) e = documentStream->ClaimFreeBlock(kPxPageSize, page * kPxPageSize);
    if (page == loadedPage) pageValid = 0;
    return e;
}

QelError DPx::ReleasePage(uint32_t page) {
    QelError e = pageWindow->Flush();
    // Mind the argument order: AddFreeBlock takes the offset first, ClaimFreeBlock takes the size
    // first.
    if (e == kQelOk) e = documentStream->AddFreeBlock(page * kPxPageSize, kPxPageSize);
    if (page == loadedPage) pageValid = 0;
    DropCaches();
    // A free list that could not grow only costs space.
    return e == vfileErrMemoryError ? kQelOk : e;
}

// ---- Runs ----

bool DPx::PlaceBelow(uint32_t lowest, uint32_t length, uint32_t tableEnd, uint32_t* at) const {
    // Room is needed for the framed bytes and for one more byte that rounding down to an even
    // offset can cost.
    if (lowest < FramedLength(length) + 1) return false;
    *at = PlacementBelow(lowest, length);
    // The place must stay clear of the tables as they will be after the change, so callers that
    // add a run pass the table end for one run more.
    return *at >= tableEnd && *at + FramedLength(length) <= PageTop() + 1;
}

QelError DPx::RestartAppendTracking() {
    // Both calls below can load other pages and leave the last page loaded, so the caller must
    // find its page and run again afterwards.
    if (trackBin == kPxInvalid) return kQelOk;
    // The runs appended so far go to the journal before a change that may touch them, and the tracking
    // starts again after it: undo then meets the change before it takes the runs away, and redo brings
    // the runs back before it changes them.
    QelError e = EndAppendTracking();
    if (e == kQelOk) e = StartAppendTracking();
    DropCaches();
    return e;
}

// One length byte, then the bytes. Nothing is checked here: callers take the offset from
// PlaceBelow or test it themselves.
void DPx::WriteFramed(uint8_t* image, uint32_t offset, uint32_t length, const uint8_t* bytes) const {
    image[offset] = uint8_t(length);
    if (length) memcpy(image + offset + 1, bytes, length);
}

bool DPx::ReadFramed(const uint8_t* image, uint32_t offset, uint32_t* length, uint32_t* start) const {
    if (offset >= 511) return false;
    const uint32_t n = image[offset];
    // Byte 511 is the run count and may not be part of a property. At offset 500 a length of 10
    // ends exactly at 511 and is accepted, a length of 11 is not. The results are left untouched
    // on failure.
    if (offset + 1 + n > 511) return false;
    *length = n;
    *start = offset + 1;
    return true;
}

// For 3 runs with one-byte entries this is 4 * 4 + 3 = 19, the first byte a property could use.
uint32_t DPx::GetRunTableEnd() { return 4 * (GetRunCount() + 1) + entrySize * GetRunCount(); }

// Looks at what the entries point to, not at what was once written. Released bytes at the bottom
// of the property area therefore count as free at once, while released bytes further up stay a
// hole until BuildFkpPage packs the page anew.
uint32_t DPx::GetLowestPropertyOffset() {
    const uint32_t count = GetRunCount();
    uint32_t lowest = PageTop();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = 2u * pageImage[EntryOffset(i)];
        if (offset && offset < lowest) lowest = offset;
    }
    return lowest;
}

uint32_t DPx::GetFreeBytes() {
    const uint32_t lowest = GetLowestPropertyOffset(), end = GetRunTableEnd();
    // Gives 0 and not a wrapped number when the properties touch the tables.
    return lowest > end ? lowest - end : 0;
}

// Loads the run into the cache if it is another one than last time, then hands out the parts the
// caller asked for. For a run without properties the length is 0 and bytes is not written.
// Otherwise bytes must have room for up to kPxPropertyBuffer bytes.
QelError DPx::GetRun(uint32_t run, uint32_t* firstFc, uint32_t* limitFc, uint32_t* offset, uint32_t* length,
                     uint8_t* bytes) {
    if (!pageValid) return wpdmErrRunNotFound;
    const uint32_t count = GetRunCount();
    if (run >= count) return wpdmErrIndexOutOfRange;
    if (run != cacheRun) {
        cacheRun = run;
        cacheFirstFc = ReadU32LE(pageImage + 4 * run);
        cacheLimitFc = ReadU32LE(pageImage + 4 * (run + 1));
        cacheOffset = 2u * pageImage[EntryOffset(run)];
        cacheLength = 0;
        // The property bytes are copied later and only when somebody wants them, because searches
        // by FC go through many runs and need just the FCs.
        cacheBytesStale = 1;
        if (cacheOffset) {
            uint32_t start = 0;
            if (!ReadFramed(pageImage, cacheOffset, &cacheLength, &start)) return wordErrNotWordDocument;
            if (cacheLength > kPxPropertyBuffer) cacheLength = kPxPropertyBuffer;
        }
    }
    if (bytes && cacheOffset) {
        if (cacheBytesStale) {
            uint32_t length = 0, start = 0;
            (void)ReadFramed(pageImage, cacheOffset, &length, &start);
            // The image still matches the cached offset here, since the methods that change the
            // image reset cacheRun.
            memcpy(cacheBytes, pageImage + start, cacheLength);
            cacheBytesStale = 0;
        }
        memcpy(bytes, cacheBytes, cacheLength);
    }
    if (firstFc) *firstFc = cacheFirstFc;
    if (limitFc) *limitFc = cacheLimitFc;
    if (offset) *offset = cacheOffset;
    if (length) *length = cacheLength;
    return kQelOk;
}

// Tries the cached run, then scans. GetRun moves the cache along with the scan, so callers that
// walk through a page by rising FCs find the next run in one step.
QelError DPx::FindRunInPage(uint32_t fc, uint32_t* run, uint32_t* firstFc, uint32_t* limitFc) {
    if (!pageValid) return wpdmErrRunNotFound;
    uint32_t start = 0;
    if (cacheRun != kPxInvalid) {
        if (cacheFirstFc <= fc && fc < cacheLimitFc) {
            if (run) *run = cacheRun;
            if (firstFc) *firstFc = cacheFirstFc;
            if (limitFc) *limitFc = cacheLimitFc;
            return kQelOk;
        }
        // The next run is the earliest that can hold the FC. For an FC before the cached run the
        // scan begins at run 0.
        if (fc >= cacheLimitFc) start = cacheRun + 1;
    }
    const uint32_t count = GetRunCount();
    for (uint32_t i = start; i < count; ++i) {
        uint32_t first = 0, limit = 0;
        QelError e = GetRun(i, &first, &limit, nullptr, nullptr, nullptr);
        if (e != kQelOk) return e;
        // A boundary FC belongs to the run that starts there, and empty runs are passed over.
        if (first <= fc && fc < limit) {
            if (run) *run = i;
            if (firstFc) *firstFc = first;
            if (limitFc) *limitFc = limit;
            return kQelOk;
        }
    }
    return wpdmErrRunNotFound;
}

QelError DPx::LoadPageForFc(uint32_t fc) {
    uint32_t page = 0;
    QelError e = FindBinEntry(fc, &page, nullptr);
    return e == kQelOk ? LoadPage(page) : e;
}

// Two steps: the bin table gives the page, the page gives the run. An FC that the bin table
// clamped to a page without covering it ends here as wpdmErrRunNotFound.
QelError DPx::FindRunForFc(uint32_t fc, uint32_t* run) {
    QelError e = LoadPageForFc(fc);
    return e == kQelOk ? FindRunInPage(fc, run, nullptr, nullptr) : e;
}

QelError DPx::GetPropertiesAtFc(uint32_t fc, uint32_t* run, uint32_t* length, uint8_t* bytes) {
    uint32_t r = 0;
    QelError e = FindRunForFc(fc, &r);
    if (e == kQelOk) e = GetRun(r, nullptr, nullptr, nullptr, length, bytes);
    if (e == kQelOk && run) *run = r;
    return e;
}

QelError DPx::SetRunFc(uint32_t run, uint32_t fc) {
    // The run count itself is a valid index, because the FC behind the last run is its limit.
    // Writing FC n changes the end of run n - 1 and the start of run n together; the bin table and
    // the journal are not touched.
    if (run > GetRunCount()) return wpdmErrIndexOutOfRange;
    WriteU32LE(pageImage + 4 * run, fc);
    cacheRun = kPxInvalid;
    return WritePage();
}

// ---- Family primitives shared by the character and paragraph runs ----

QelError DPx::InsertRunBoundary(uint32_t run, uint32_t fc) {
    // Cuts one run in two at fc. Both parts keep the same entry and so share one set of property
    // bytes. FCs 0, 100 with a cut at 40 become 0, 40, 100, and the one entry appears twice.
    const uint32_t count = GetRunCount();
    if (run >= count || count >= MaxRunsPerPage()) return wpdmErrIndexOutOfRange;
    // A new run costs one FC and one entry; no property bytes are added.
    if (GetFreeBytes() < 4 + entrySize) return wpdmErrIndexOutOfRange;
    const uint32_t entries = 4 * (count + 1);
    uint8_t* p = pageImage;
    // rgfc[run + 1 ...] and the entries move up by four; then the entries from run on by one entry.
    memmove(p + 4 * (run + 2), p + 4 * (run + 1), entries - 4 * (run + 1) + entrySize * count);
    WriteU32LE(p + 4 * (run + 1), fc);
    const uint32_t newEntries = entries + 4;
    // The entry at run stays in place and is also copied to run + 1, which is what gives both
    // halves the same properties.
    memmove(p + newEntries + entrySize * (run + 1), p + newEntries + entrySize * run, entrySize * (count - run));
    p[511] = uint8_t(count + 1);
    cacheRun = kPxInvalid;
    QelError e = WritePage();
    // Recorded after the page is written. The FC is enough for undo, which looks for the run that
    // starts there. During a replay journaling is off and nothing is recorded.
    if (e == kQelOk) e = JournalBoundary(fc);
    return e;
}

// Undoes InsertRunBoundary: the previous run takes over the range, because the FC between the two
// disappears. Run 0 has no predecessor and cannot be removed. The second parameter is not used
// here.
QelError DPx::RemoveRun(uint32_t run, uint32_t) {
    const uint32_t count = GetRunCount();
    if (run == 0 || run >= count) return wpdmErrIndexOutOfRange;
    uint8_t* p = pageImage;
    const uint32_t entries = 4 * (count + 1);
    // The entry goes first, then the FC: both arrays close up.
    memmove(p + entries + entrySize * run, p + entries + entrySize * (run + 1), entrySize * (count - run - 1));
    memmove(p + 4 * run, p + 4 * (run + 1), entries - 4 * (run + 1) + entrySize * (count - 1));
    // Clears what the shorter tables no longer cover. Going from 3 runs to 2 with one-byte
    // entries, the tables end at 14 instead of 19 and bytes 14 to 18 become zero.
    memset(p + 4 * count + entrySize * (count - 1), 0, 4 + entrySize);
    p[511] = uint8_t(count - 1);
    cacheRun = kPxInvalid;
    return WritePage();
}

// Makes a page holding a single run and enters it at the end of the bin table. With kPxInvalid it
// takes a new page, otherwise the named one, as redo requires. It writes nothing to the journal:
// EndAppendTracking records appended pages when the change ends.
QelError DPx::InitFkpPage(uint32_t page, uint32_t firstFc, uint32_t limitFc, uint32_t length, const uint8_t* bytes) {
    if (length > MaxPropertyLength()) return generalErrInvalidParameter;
    QelError e = page == kPxInvalid ? AllocatePage(&page) : ClaimPage(page);
    if (e != kQelOk) return e;
    // From here until the window has moved, image and loadedPage do not belong together. If a step
    // in between fails, the page must be read again.
    pageValid = 0;
    memset(pageImage, 0, kPxPageSize);
    WriteU32LE(pageImage, firstFc);
    WriteU32LE(pageImage + 4, limitFc);
    uint32_t offset = 0;
    if (length && !PlaceBelow(PageTop(), length, 4 * 2 + entrySize, &offset)) return generalErrInvalidParameter;
    if (offset) WriteFramed(pageImage, offset, length, bytes);
    // Byte 8 is the start of the only entry, behind the two FCs.
    pageImage[8] = uint8_t(offset / 2);
    pageImage[511] = 1;
    // The window has to stand on the new page before WritePage, or the image would go over the
    // page it held before.
    if ((e = pageWindow->SetBase(page * kPxPageSize)) != kQelOk || (e = pageWindow->FillBuffer()) != kQelOk) return e;
    loadedPage = page;
    pageValid = 1;
    runCountCache = 1;
    cacheRun = kPxInvalid;
    if ((e = WritePage()) != kQelOk) return e;
    // The new entry goes after the last one: its FC is the old last FC's successor.
    uint32_t lastPage = 0;
    if ((e = GetBinEntry(binCount - 1, nullptr, nullptr, &lastPage)) != kQelOk) return e;
    // With 2 entries the table is 20 bytes: FCs at 0 to 11, pages at 12 to 19. The new page number
    // goes in at 20, then the new FC at 12, which moves the page numbers up to 16. The page goes
    // first because its place is computed for the old layout.
    const uint32_t pageAt = 4 * (binCount + 1) + 4 * binCount;
    if ((e = binWindow->Seek(0, int32_t(pageAt))) != kQelOk) return e;
    if ((e = binWindow->ShiftAtCursor(4)) != kQelOk) return e;
    if ((e = binWindow->Seek(0, int32_t(pageAt))) != kQelOk || (e = binWindow->WriteU32(page)) != kQelOk) return e;
    if ((e = binWindow->Seek(0, int32_t(4 * (binCount + 1)))) != kQelOk) return e;
    if ((e = binWindow->ShiftAtCursor(4)) != kQelOk) return e;
    if ((e = binWindow->Seek(0, int32_t(4 * (binCount + 1)))) != kQelOk) return e;
    if ((e = binWindow->WriteU32(limitFc)) != kQelOk) return e;
    ++binCount;
    binCacheEntry = kPxInvalid;
    return kQelOk;
}

// Adds a run behind the last one of the loaded page. It starts where that run ended, so just its
// limit is passed. The loaded page must be the last one, because the limit also goes to the last
// bin entry. With offset kPxInvalid a place is chosen for the bytes; any other offset is entered
// as it is, 0 meaning no properties.
QelError DPx::AppendRun(uint32_t limitFc, uint32_t length, const uint8_t* bytes, uint32_t offset) {
    const uint32_t count = GetRunCount();
    if (count >= MaxRunsPerPage()) return wpdmErrIndexOutOfRange;
    if (offset == kPxInvalid) {
        offset = 0;
        // The table end is that of the page after the append: two FCs more than the present run
        // count and one entry more.
        if (length && !PlaceBelow(GetLowestPropertyOffset(), length, 4 * (count + 2) + entrySize * (count + 1), &offset))
            return generalErrInvalidParameter;
    }
    uint8_t* p = pageImage;
    const uint32_t entries = 4 * (count + 1);
    // The entries move up by four, and the new limit is written where they used to begin, directly
    // behind the old last FC.
    memmove(p + entries + 4, p + entries, entrySize * count);
    WriteU32LE(p + entries, limitFc);
    const uint32_t at = entries + 4 + entrySize * count;
    memset(p + at, 0, entrySize);
    p[at] = uint8_t(offset / 2);
    if (offset && length) WriteFramed(p, offset, length, bytes);
    p[511] = uint8_t(count + 1);
    cacheRun = kPxInvalid;
    QelError e = WritePage();
    // The last bin entry must end where the last run ends, or a later lookup of an FC in the new
    // run would rely on clamping.
    if (e == kQelOk) e = SetBinEntry(binCount - 1, nullptr, &limitFc, nullptr);
    return e;
}

QelError DPx::GetTableEnd(uint32_t* bins, uint32_t* runs) {
    // Takes a mark that CutBackTo can return to: the number of bin entries and the number of runs
    // on the last page.
    const QelError e = LoadLastPage();
    if (e != kQelOk) return e;
    *bins = binCount;
    *runs = GetRunCount();
    return kQelOk;
}

// Returns the table to a mark from GetTableEnd: whole pages behind it are released, then single
// runs are taken off the page that is now last. Neither step is journalled. Zero is refused, since
// at least one page with one run must remain.
QelError DPx::CutBackTo(uint32_t bins, uint32_t runs) {
    if (bins == 0 || runs == 0) return generalErrInvalidParameter;
    QelError e = kQelOk;
    while (e == kQelOk && binCount > bins) {
        uint32_t page = 0;
        e = GetBinEntry(binCount - 1, nullptr, nullptr, &page);
        // Dropping the last FC with the last page makes the table end where the page before it
        // ends.
        if (e == kQelOk) e = RemoveBinEntry(binCount, binCount - 1);
        if (e == kQelOk) e = ReleasePage(page);
    }
    if (e == kQelOk) e = LoadLastPage();
    while (e == kQelOk && GetRunCount() > runs) e = RemoveLastRun();
    DropCaches();
    return e;
}

// Shortens the last page by one run and pulls the bin table's limit back with it. It never empties
// the page: with one run left it fails. The property bytes stay on the page, unused unless another
// run shares them.
QelError DPx::RemoveLastRun() {
    QelError e = LoadLastPage();
    if (e != kQelOk) return e;
    const uint32_t count = GetRunCount();
    if (count < 2) return wpdmErrIndexOutOfRange;
    uint8_t* p = pageImage;
    const uint32_t entries = 4 * (count + 1);
    // The FC array loses its last value; the entries (all but the last) move down by four.
    memmove(p + entries - 4, p + entries, entrySize * (count - 1));
    memset(p + entries - 4 + entrySize * (count - 1), 0, 4 + entrySize);
    p[511] = uint8_t(count - 1);
    cacheRun = kPxInvalid;
    // Index count - 1 is now the last FC. Starting from 3 runs, the FC at index 3 is gone and the
    // one at index 2 becomes the limit of the table.
    const uint32_t last = ReadU32LE(p + 4 * (count - 1));
    if ((e = WritePage()) != kQelOk) return e;
    return SetBinEntry(binCount - 1, nullptr, &last, nullptr);
}

// Gives a run new bytes below all existing properties and leaves its old bytes alone, since other
// runs may share them. This is the path for a run that has no properties or shares them.
QelError DPx::AddRunProperty(uint32_t run, const uint8_t* bytes, uint32_t length) {
    if (run >= GetRunCount() || length > MaxPropertyLength() || length == 0) return generalErrInvalidParameter;
    uint32_t offset = 0;
    if (!PlaceBelow(GetLowestPropertyOffset(), length, GetRunTableEnd(), &offset)) return generalErrInvalidParameter;
    const uint8_t oldEntry = pageImage[EntryOffset(run)];
    // Journal records name a run by its first FC. Its index would change with a boundary or a
    // split, the FC does not.
    const uint32_t firstFc = ReadU32LE(pageImage + 4 * run);
    WriteFramed(pageImage, offset, length, bytes);
    pageImage[EntryOffset(run)] = uint8_t(offset / 2);
    cacheRun = kPxInvalid;
    QelError e = WritePage();
    if (e == kQelOk) e = JournalAdded(firstFc, oldEntry, bytes, length);
    return e;
}

// Overwrites the bytes of a run that is their only user. If the length changes, the properties
// below move so that no hole is left. A run without properties is left as it is. Undo and redo
// pass the recorded place as target, a new change passes kPxChoosePlace.
QelError DPx::ReplaceRunProperty(uint32_t run, const uint8_t* bytes, uint32_t length, uint32_t target) {
    if (run >= GetRunCount() || length > MaxPropertyLength()) return generalErrInvalidParameter;
    const uint32_t oldOffset = 2u * pageImage[EntryOffset(run)];
    if (oldOffset == 0) return kQelOk;
    uint32_t oldLength = 0, oldStart = 0;
    if (!ReadFramed(pageImage, oldOffset, &oldLength, &oldStart)) return wordErrNotWordDocument;
    // Copied out because the move and the write below destroy the old bytes before they reach the
    // journal.
    uint8_t oldBytes[kPxPageSize];
    memcpy(oldBytes, pageImage + oldStart, oldLength);
    if (length == oldLength) {
        target = oldOffset;
    } else {
        if (target == kPxChoosePlace) {
            // The new bytes end where the old ones ended.
            uint32_t end = oldOffset + FramedLength(oldLength);
            // Properties start at even offsets, so the byte behind an odd end was padding and may
            // be used.
            end = (end + 1) & ~1u;
            if (end > PageTop()) end = PageTop();
            if (end < FramedLength(length) + 1) return generalErrInvalidParameter;
            target = PlacementBelow(end, length);
        }
        // Everything below the old bytes moves with them, also when undo or redo names the place: a
        // replacement by shorter bytes moved the others up, and writing the longer old bytes back without
        // moving them down again would overwrite them.
        const uint32_t lowest = GetLowestPropertyOffset();
        // A positive delta closes up after shorter bytes, a negative one makes room for longer
        // ones. If bytes at 480 are replaced and the new place is 484, delta is 4 and everything
        // from lowest up to 480 moves up by 4.
        const int32_t delta = int32_t(target) - int32_t(oldOffset);
        // For a negative delta the moved block must not run into the tables. Signed 64-bit numbers
        // keep the comparison right if the sum falls below zero.
        if (int64_t(lowest) + delta < int64_t(GetRunTableEnd())) return generalErrInvalidParameter;
        memmove(pageImage + int32_t(lowest) + delta, pageImage + lowest, oldOffset - lowest);
        const uint32_t count = GetRunCount();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t o = 2u * pageImage[EntryOffset(i)];
            // Entries hold half offsets, so the shift is done on the full offset and halved again.
            // Zero stays zero, as it means no properties. The changed run's own entry is shifted
            // too and then set to target below.
            if (o && o <= oldOffset) pageImage[EntryOffset(i)] = uint8_t((int32_t(o) + delta) / 2);
        }
    }
    if (target + FramedLength(length) > PageTop() + 1 || target < GetRunTableEnd()) return wordErrCorruptJournal;
    WriteFramed(pageImage, target, length, bytes);
    pageImage[EntryOffset(run)] = uint8_t(target / 2);
    cacheRun = kPxInvalid;
    const uint32_t firstFc = ReadU32LE(pageImage + 4 * run);
    QelError e = WritePage();
    if (e == kQelOk)
        e = JournalReplaced(firstFc, uint8_t(oldOffset / 2), uint8_t(target / 2), oldBytes, oldLength, bytes, length);
    return e;
}

// Changes which bytes a run points to and writes no property bytes. If nobody uses the old bytes
// any more, the caller passes them as released and they go into the journal, because a later
// placement may overwrite them. Without them just the two entry values are recorded.
QelError DPx::SetRunPropertyOffset(uint32_t run, uint32_t offset, const uint8_t* released, uint32_t releasedLength) {
    if (run >= GetRunCount() || offset >= kPxPageSize) return generalErrInvalidParameter;
    const uint8_t oldEntry = pageImage[EntryOffset(run)];
    pageImage[EntryOffset(run)] = uint8_t(offset / 2);
    cacheRun = kPxInvalid;
    const uint32_t firstFc = ReadU32LE(pageImage + 4 * run);
    QelError e = WritePage();
    if (e != kQelOk) return e;
    if (released) return JournalReleased(firstFc, oldEntry, uint8_t(offset / 2), released, releasedLength);
    return JournalOffsetChanged(firstFc, oldEntry, uint8_t(offset / 2));
}

// Puts bytes at an offset that came from the journal, so an offset that does not fit is reported
// as a damaged journal. Works on any page image, which MergeFkpPages uses to build a page aside.
QelError DPx::PlacePropertyInPage(uint8_t* image, uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (offset == 0) return kQelOk;
    if (offset + FramedLength(length) > PageTop() + 1) return wordErrCorruptJournal;
    WriteFramed(image, offset, length, bytes);
    return kQelOk;
}

// Used in replay to bring bytes back at their recorded place on the loaded page, after the run's
// entry already points there.
QelError DPx::WritePropertyAt(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (offset == 0) return kQelOk;
    QelError e = PlacePropertyInPage(pageImage, offset, length, bytes);
    cacheRun = kPxInvalid;
    return e == kQelOk ? WritePage() : e;
}

QelError DPx::AppendRunFrom(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPx::SetEndFc(uint32_t) { return kQelOk; }
QelError DPx::TrimEnd(uint32_t) { return kQelOk; }
// Init calls this for a document whose table length is 0, so with this version such a document is
// refused.
QelError DPx::CreateEmpty(DStream*, DStream*) { return wordErrNotWordDocument; }
QelError DPx::UndoHugeProperty(uint8_t, uint32_t, const uint8_t*) { return kQelOk; }
QelError DPx::RedoHugeProperty(uint8_t, uint32_t, const uint8_t*) { return kQelOk; }

// ---- Property change step ----

QelError DPx::PlanPropertyChange(uint32_t run, const uint8_t* newBytes, uint32_t newLength, const uint8_t* oldBytes,
                                 uint32_t oldLength, uint32_t* kind, uint32_t* offset) {
    *offset = 0;
    // The length test before memcmp keeps the pointers from being used when there are no bytes on
    // either side.
    if (newLength == oldLength && (oldLength == 0 || memcmp(newBytes, oldBytes, oldLength) == 0)) {
        *kind = kPxPlanNothing;
        return kQelOk;
    }
    uint32_t ownOffset = 0, ownLength = 0;
    QelError e = GetRun(run, nullptr, nullptr, &ownOffset, &ownLength, nullptr);
    if (e != kQelOk) return e;
    if (newLength == 0) {
        *kind = kPxPlanPoint;
        *offset = kPxOrphanFlag;
        return kQelOk;
    }
    // A second buffer for the bytes of the other runs, so that they can be compared with the new
    // ones.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kPxPropertyBuffer]);
    if (!scratch) return wordErrMemoryError;
    const uint32_t count = GetRunCount();
    bool shared = false;
    uint32_t equalAt = 0;
    // One pass answers two questions: whether another run uses this run's present bytes, and
    // whether some run already has exactly the new ones, in which case they need not be stored
    // twice.
    for (uint32_t i = 0; i < count; ++i) {
        if (i == run) continue;
        uint32_t o = 0, n = 0;
        if ((e = GetRun(i, nullptr, nullptr, &o, &n, scratch.get())) != kQelOk) return e;
        if (ownOffset && o == ownOffset) shared = true;
        if (!equalAt && o && n == newLength && memcmp(scratch.get(), newBytes, n) == 0) equalAt = o;
    }
    cacheRun = kPxInvalid;
    // The own bytes are orphaned if there are any and no other run uses them. Without an equal
    // set, a run that has none or shares them gets added bytes, and a sole owner has its bytes
    // replaced. If two runs share offset 480 and one changes, it gets new bytes and the other
    // keeps 480.
    if (equalAt) {
        *kind = kPxPlanPoint;
        *offset = equalAt | ((ownOffset && !shared) ? kPxOrphanFlag : 0);
        return kQelOk;
    }
    *kind = (ownOffset == 0 || shared) ? kPxPlanAdd : kPxPlanReplace;
    return kQelOk;
}

// Takes one step towards the new properties. Either the change is made and applied becomes true,
// or the page was too full and was split, and applied stays false with no error. The caller then
// has to find the run again, as it may be on the other page, and repeat the step. A page with a
// single run cannot be split and ends the attempt with an error.
QelError DPx::ApplyPropertyChangeStep(uint32_t run, const uint8_t* newBytes, uint32_t newLength,
                                      const uint8_t* oldBytes, uint32_t oldLength, bool* applied) {
    *applied = false;
    if (newLength > MaxPropertyLength()) return generalErrInvalidParameter;
    uint32_t kind = 0, offset = 0;
    QelError e = PlanPropertyChange(run, newBytes, newLength, oldBytes, oldLength, &kind, &offset);
    if (e != kQelOk) return e;
    switch (kind) {
    case kPxPlanNothing: *applied = true; break;
    case kPxPlanPoint: {
        // The run's own bytes, when they are released, go to the journal for undo.
        uint8_t released[kPxPropertyBuffer];
        uint32_t releasedLength = 0;
        // The plan packs the flag into the offset, so it is tested here and masked off before the
        // offset is used.
        const bool orphan = (offset & kPxOrphanFlag) != 0;
        if (orphan && (e = GetRun(run, nullptr, nullptr, nullptr, &releasedLength, released)) != kQelOk) return e;
        e = SetRunPropertyOffset(run, offset & ~kPxOrphanFlag, orphan ? released : nullptr, releasedLength);
        *applied = e == kQelOk;
        break;
    }
    case kPxPlanReplace: {
        uint32_t ownLength = 0;
        if ((e = GetRun(run, nullptr, nullptr, nullptr, &ownLength, nullptr)) != kQelOk) return e;
        const uint32_t oldFramed = FramedLength(ownLength), newFramed = FramedLength(newLength);
        // A replacement needs room just for the growth, plus one byte for even alignment: going
        // from 9 framed bytes to 14 takes 14 - 9 + 1 = 6 free bytes.
        if (newFramed > oldFramed && GetFreeBytes() < newFramed - oldFramed + 1) {
            e = SplitFkpPage(loadedPage, kPxInvalid);
        } else {
            e = ReplaceRunProperty(run, newBytes, newLength, kPxChoosePlace);
            *applied = e == kQelOk;
        }
        break;
    }
    default:
        // Added bytes need their full framed size, because nothing existing is given up for them.
        if (GetFreeBytes() < FramedLength(newLength) + 1) {
            e = SplitFkpPage(loadedPage, kPxInvalid);
        } else {
            e = AddRunProperty(run, newBytes, newLength);
            *applied = e == kQelOk;
        }
        break;
    }
    DropCaches();
    return e;
}

// ---- Split and merge ----

QelError DPx::BuildFkpPage(uint32_t runCount, uint32_t firstRun, uint32_t count, uint8_t* image, uint32_t* firstFc,
                           uint32_t* limitFc, uint32_t* recordedCount, uint8_t* recorded) {
    // Copies part of the loaded page's runs to a fresh image and packs their properties from the
    // top, so holes disappear. The image must come in zeroed.
    if (firstRun + count > runCount || count == 0) return generalErrInvalidParameter;
    uint32_t oldOffsets[kPxMaxRecordedOffsets], newOffsets[kPxMaxRecordedOffsets];
    uint32_t pairs = 0;
    uint32_t lowest = PageTop();
    const uint32_t entries = 4 * (count + 1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t run = firstRun + i;
        WriteU32LE(image + 4 * i, ReadU32LE(pageImage + 4 * run));
        WriteU32LE(image + 4 * (i + 1), ReadU32LE(pageImage + 4 * (run + 1)));
        const uint8_t oldEntry = pageImage[EntryOffset(run)];
        // The old entry bytes are collected for the journal, so that undo can put the properties
        // back exactly where they were. Both halves of a split append to the same list, which
        // therefore covers the whole page in run order.
        if (*recordedCount >= kPxMaxRecordedOffsets) return wordErrNotWordDocument;
        recorded[(*recordedCount)++] = oldEntry;
        uint32_t place = 0;
        if (oldEntry) {
            const uint32_t old = 2u * oldEntry;
            // Runs that shared an offset on the old page share one on the new page too: the first
            // of them places the bytes, the others find the place here.
            for (uint32_t k = 0; k < pairs; ++k)
                if (oldOffsets[k] == old) place = newOffsets[k];
            if (!place) {
                uint32_t length = 0, start = 0;
                if (!ReadFramed(pageImage, old, &length, &start)) return wordErrNotWordDocument;
                if (!PlaceBelow(lowest, length, entries + entrySize * count, &place)) return wordErrNotWordDocument;
                WriteFramed(image, place, length, pageImage + start);
                lowest = place;
                if (pairs < kPxMaxRecordedOffsets) {
                    oldOffsets[pairs] = old;
                    newOffsets[pairs++] = place;
                }
            }
        }
        image[entries + entrySize * i] = uint8_t(place / 2);
    }
    image[511] = uint8_t(count);
    if (firstFc) *firstFc = ReadU32LE(image);
    if (limitFc) *limitFc = ReadU32LE(image + 4 * count);
    return kQelOk;
}

// Divides a page's runs between itself and a second page to make room. The first count / 2 runs
// stay, so of 5 runs 2 stay and 3 move. newPage is kPxInvalid for a new change and the recorded
// page for redo.
QelError DPx::SplitFkpPage(uint32_t page, uint32_t newPage) {
    QelError e = LoadPage(page);
    if (e != kQelOk) return e;
    const uint32_t count = GetRunCount();
    if (count < 2) return wpdmErrCannotSplitPage;
    // Runs appended in this change so far are journalled before the page they sit on is split, and the
    // tracking starts again after the split, so that undo meets both in the right order.
    const bool tracking = trackBin != kPxInvalid;
    if (tracking && (e = EndAppendTracking()) != kQelOk) return e;
    // EndAppendTracking goes through the last pages, so the page to split may no longer be loaded.
    if ((e = LoadPage(page)) != kQelOk) return e;
    uint8_t first[kPxPageSize] = {}, second[kPxPageSize] = {};
    uint8_t recorded[kPxMaxRecordedOffsets];
    uint32_t recordedCount = 0, firstFc = 0, middleFc = 0, limitFc = 0;
    const uint32_t half = count / 2;
    // Both images are complete before a page is claimed or written, so a failure here leaves the
    // stored page and the bin table as they were.
    if ((e = BuildFkpPage(count, 0, half, first, &firstFc, &middleFc, &recordedCount, recorded)) != kQelOk ||
        (e = BuildFkpPage(count, half, count - half, second, nullptr, &limitFc, &recordedCount, recorded)) != kQelOk)
        return e;
    uint32_t entry = 0;
    if ((e = FindBinEntry(firstFc, nullptr, &entry)) != kQelOk) return e;
    uint32_t entryPage = 0;
    if ((e = GetBinEntry(entry, nullptr, nullptr, &entryPage)) != kQelOk) return e;
    if (entryPage != page) {
        // Several entries may start at the same FC: take the one that names the page.
        bool found = false;
        for (uint32_t i = 0; i < binCount && !found; ++i) {
            if ((e = GetBinEntry(i, nullptr, nullptr, &entryPage)) != kQelOk) return e;
            if (entryPage == page) entry = i, found = true;
        }
        if (!found) return wordErrNotWordDocument;
    }
    if ((e = (newPage == kPxInvalid ? AllocatePage(&newPage) : ClaimPage(newPage))) != kQelOk) return e;
    // The second image goes to the new page first, so that the runs are never only in memory.
    memcpy(pageImage, second, kPxPageSize);
    if ((e = pageWindow->SetBase(newPage * kPxPageSize)) != kQelOk || (e = pageWindow->FillBuffer()) != kQelOk ||
        (e = WritePage()) != kQelOk)
        return e;
    memcpy(pageImage, first, kPxPageSize);
    if ((e = pageWindow->SetBase(page * kPxPageSize)) != kQelOk || (e = pageWindow->FillBuffer()) != kQelOk ||
        (e = WritePage()) != kQelOk)
        return e;
    // The first half was written last, so image, window and page number agree again on the page
    // that was split.
    loadedPage = page;
    pageValid = 1;
    // The old entry now ends at middleFc and the new page takes the rest of its range.
    if ((e = InsertBinEntry(entry, middleFc, newPage)) != kQelOk) return e;
    DropCaches();
    if ((e = JournalSplit(page, newPage, recordedCount, recorded)) != kQelOk) return e;
    // StartAppendTracking loads the last page, so after a split during tracking the split page
    // need not be the loaded one.
    return tracking ? StartAppendTracking() : kQelOk;
}

// Undoes SplitFkpPage. offsets holds the old entry byte of each run in order, and the properties
// go back to those places, so that operations recorded before the split find the page they were
// made on.
QelError DPx::MergeFkpPages(uint32_t page, uint32_t secondPage, uint32_t count, const uint8_t* offsets) {
    QelError e = LoadPage(secondPage);
    if (e != kQelOk) return e;
    const uint32_t secondCount = GetRunCount();
    if ((e = LoadPage(page)) != kQelOk) return e;
    const uint32_t firstCount = GetRunCount();
    // If the runs do not add up to the recorded count, the pages are not in the state the split
    // left them in.
    if (firstCount + secondCount != count || count > MaxRunsPerPage()) return wordErrCorruptJournal;
    uint8_t image[kPxPageSize] = {};
    const uint32_t entries = 4 * (count + 1);
    if (entries + entrySize * count > kPxPageSize - 1) return wordErrCorruptJournal;
    for (uint32_t i = 0; i < count; ++i) {
        // The first page is loaded when the loop begins; here the source changes to the second.
        // The result is built in a separate image because pageImage is overwritten by this load.
        if (i == firstCount && (e = LoadPage(secondPage)) != kQelOk) return e;
        const uint32_t run = i < firstCount ? i : i - firstCount;
        uint32_t first = 0, limit = 0, length = 0;
        uint8_t bytes[kPxPropertyBuffer];
        if ((e = GetRun(run, &first, &limit, nullptr, &length, bytes)) != kQelOk) return e;
        // The runs adjoin, so after the very first FC each run contributes just its limit.
        if (i == 0) WriteU32LE(image, first);
        WriteU32LE(image + 4 * (i + 1), limit);
        image[entries + entrySize * i] = offsets[i];
        if (offsets[i]) {
            if (2u * offsets[i] < entries + entrySize * count) return wordErrCorruptJournal;
            // Runs that shared a property have the same offset here and simply write the same
            // bytes again.
            if ((e = PlacePropertyInPage(image, 2u * offsets[i], length, bytes)) != kQelOk) return e;
        }
    }
    uint32_t entry = kPxInvalid;
    for (uint32_t i = 0; i < binCount; ++i) {
        uint32_t pn = 0;
        if ((e = GetBinEntry(i, nullptr, nullptr, &pn)) != kQelOk) return e;
        if (pn == page) {
            entry = i;
            break;
        }
    }
    // A split puts the new page directly behind the old one, so there must be a following entry.
    if (entry == kPxInvalid || entry + 1 >= binCount) return wordErrCorruptJournal;
    // Takes out the middle FC and the second page number, which lets the first entry reach to the
    // end of the second.
    if ((e = RemoveBinEntry(entry + 1, entry + 1)) != kQelOk) return e;
    // The loop leaves the second page loaded and its release clears pageValid, so the image and
    // window are set up afresh below.
    if ((e = ReleasePage(secondPage)) != kQelOk) return e;
    image[511] = uint8_t(count);
    memcpy(pageImage, image, kPxPageSize);
    if ((e = pageWindow->SetBase(page * kPxPageSize)) != kQelOk || (e = pageWindow->FillBuffer()) != kQelOk ||
        (e = WritePage()) != kQelOk)
        return e;
    loadedPage = page;
    pageValid = 1;
    DropCaches();
    return kQelOk;
}

// ---- Append tracking ----

QelError DPx::StartAppendTracking() {
    // Notes where the last run ends now, so that EndAppendTracking can tell what was added.
    // Appends are not recorded one by one while the change runs. A trackBin other than kPxInvalid
    // is the sign that tracking is on.
    if (binCount == 0) return kQelOk;
    QelError e = LoadLastPage();
    if (e != kQelOk) return e;
    const uint32_t count = GetRunCount();
    uint32_t first = 0, limit = 0;
    if ((e = GetRun(count - 1, &first, &limit, nullptr, nullptr, nullptr)) != kQelOk) return e;
    trackBin = binCount - 1;
    trackRun = count - 1;
    trackFirstFc = first;
    trackLimitFc = limit;
    return kQelOk;
}

// Writes the runs and pages added since StartAppendTracking to the journal, in table order. It
// loads other pages on the way, so callers must load theirs again.
QelError DPx::EndAppendTracking() {
    if (trackBin == kPxInvalid) return kQelOk;
    // Appended runs are those that start at or after the end of the last run as it was when the change
    // began: runs cut inside the text in the same change move the indexes, not the FCs.
    const uint32_t bin = trackBin, end = trackLimitFc;
    // Cleared before any work, so a second call does nothing until tracking starts again, even if
    // this one fails.
    trackBin = trackRun = trackFirstFc = trackLimitFc = kPxInvalid;
    if (!journaling) return kQelOk;
    QelError e = kQelOk;
    uint8_t bytes[kPxPropertyBuffer];
    // Layout: limit FC, entry byte, length, bytes, length again, which is 9 bytes plus the
    // properties. The length stands at both ends because undo reads the journal backwards and
    // needs the size from the far end.
    auto journalRun = [&](uint32_t r) -> QelError {
        uint32_t limit = 0, offset = 0, length = 0;
        QelError x = GetRun(r, nullptr, &limit, &offset, &length, bytes);
        if (x == kQelOk) x = BeginJournalOp(kPxOpRunAppended);
        uint8_t head[7];
        WriteU32LE(head, limit);
        head[4] = uint8_t(offset / 2);
        WriteU16LE(head + 5, uint16_t(length));
        if (x == kQelOk) x = JournalWrite(head, 7);
        if (x == kQelOk) x = JournalWrite(bytes, length);
        if (x == kQelOk) x = JournalWrite(head + 5, 2);
        if (x == kQelOk) x = WriteJournalOp(kPxOpRunAppended);
        return x;
    };
    for (uint32_t b = bin; b < binCount && e == kQelOk; ++b) {
        uint32_t page = 0;
        if ((e = GetBinEntry(b, nullptr, nullptr, &page)) != kQelOk || (e = LoadPage(page)) != kQelOk) break;
        const uint32_t count = GetRunCount();
        uint32_t r = 0;
        if (b == bin) {
            for (; r < count; ++r) {
                uint32_t first = 0;
                if ((e = GetRun(r, &first, nullptr, nullptr, nullptr, nullptr)) != kQelOk) return e;
                // If the last run ended at 500 and the page now has runs starting at 0, 200, 500
                // and 620, the journal gets the last two. Run 0 is never taken as appended, as a
                // page is not created without a run.
                if (first >= end && r > 0) break;
            }
        } else {
            uint32_t first = 0, limit = 0, length = 0;
            if ((e = GetRun(0, &first, &limit, nullptr, &length, bytes)) != kQelOk) break;
            // A page behind the tracked one is recorded with its first run, just as InitFkpPage
            // creates it: page, first FC, limit and length in 14 bytes, then the bytes and the
            // length again. Its other runs follow as ordinary appended runs.
            uint8_t head[14];
            WriteU32LE(head, page);
            WriteU32LE(head + 4, first);
            WriteU32LE(head + 8, limit);
            WriteU16LE(head + 12, uint16_t(length));
            if ((e = BeginJournalOp(kPxOpPageAppended)) == kQelOk && (e = JournalWrite(head, 14)) == kQelOk &&
                (e = JournalWrite(bytes, length)) == kQelOk && (e = JournalWrite(head + 12, 2)) == kQelOk)
                e = WriteJournalOp(kPxOpPageAppended);
            r = 1;
        }
        for (; r < count && e == kQelOk; ++r)
            e = journalRun(r);
    }
    return e;
}

// ---- Journal ----

QelError DPx::OpenJournal(uint32_t reopenGroups, bool create) {
    journalFile = new (std::nothrow) VFile();
    if (!journalFile) return wordErrMemoryError;
    QelError e = TempFileOpen(extender, journalFile, PxJournalName(fibPair), prefix, false);
    if (e != kQelOk) return e;
    bool open = false;
    (void)journalFile->IsOpen(&open);
    // No journal is not an error. BeginJournalOp opens the file later, when the first operation
    // has to be recorded.
    if (!open) return kQelOk;
    journalOpen = 1;
    if ((e = journalFile->SetBufferSize(kPxJournalBuffer)) != kQelOk) return e;
    // A new document's journal starts empty, whatever an earlier session left under the same name.
    if (create) return journalFile->SetSize(0);
    return ValidateAndPlaceJournal(reopenGroups);
}

// Separates two outcomes: a range that is not fully in the file sets ok to false and returns no
// error, while real read errors are returned. The file position is moved, so callers that rely on
// it must set it again.
QelError DPx::ReadAt(uint32_t offset, void* bytes, uint32_t count, bool* ok) {
    *ok = false;
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    if (uint64_t(offset) + count > size) return kQelOk;
    uint32_t got = 0;
    e = journalFile->SeekTo(offset);
    if (e == kQelOk && count) e = journalFile->Read(count, bytes, &got);
    if (e == kQelOk) *ok = got == count;
    return e;
}

// Finds how long an operation's payload is from the length fields inside it. Reading forwards,
// position is the first payload byte; backwards, it is the byte behind the last. Data cut off by
// the end of the file gives vfileErrEOF, impossible data gives wordErrCorruptJournal, and
// ValidateAndPlaceJournal treats the two differently.
QelError DPx::PayloadSize(uint8_t type, uint32_t position, bool backwards, uint32_t fileSize, uint32_t* size) {
    // Each length is read where the direction meets it first; the copies are compared afterwards.
    uint8_t b[2] = {};
    bool ok = false;
    QelError e = kQelOk;
    auto u16At = [&](int64_t at, uint32_t* out) -> QelError {
        if (at < 0) return wordErrCorruptJournal;
        QelError r = ReadAt(uint32_t(at), b, 2, &ok);
        if (r == kQelOk && !ok) r = vfileErrEOF;
        if (r == kQelOk) *out = ReadU16LE(b);
        // A length past its buffer is damage wherever the file ends.
        if (r == kQelOk && *out > MaxPropertyLength()) r = wordErrCorruptJournal;
        return r;
    };
    const int64_t p = position;
    uint32_t a = 0, c = 0;
    switch (type) {
    case kPxOpSplit:
        if (backwards && p < 1) return wordErrCorruptJournal;
        // Forwards the run count follows the two page numbers; backwards it is the last byte. A
        // split of 5 runs takes 8 + 1 + 5 + 1 = 15 bytes.
        if ((e = ReadAt(uint32_t(backwards ? p - 1 : p + 8), b, 1, &ok)) != kQelOk) return e;
        if (!ok) return vfileErrEOF;
        if (b[0] > MaxRunsPerPage()) return wordErrCorruptJournal;
        *size = 10 + b[0];
        break;
    case kPxOpPageAppended:
        if ((e = u16At(backwards ? p - 2 : p + 12, &a)) != kQelOk) return e;
        *size = 16 + a;
        break;
    case kPxOpBoundaryInserted: *size = 4; break;
    case kPxOpRunAppended:
    case kPxOpPropertyAdded:
        if ((e = u16At(backwards ? p - 2 : p + 5, &a)) != kQelOk) return e;
        *size = 9 + a;
        break;
    case kPxOpOffsetChanged: *size = 6; break;
    case kPxOpPropertyReplaced:
        if (backwards) {
            // Backwards the new length comes first, and the closing copy of the old length lies
            // behind it. With 3 old and 5 new bytes the payload is 22 long: the new length is read
            // at 20, the old one at 22 - 6 - 5 = 11. Forwards they are read at 6 and 13.
            if ((e = u16At(p - 2, &c)) != kQelOk || (e = u16At(p - 6 - c, &a)) != kQelOk) return e;
        } else {
            if ((e = u16At(p + 6, &a)) != kQelOk || (e = u16At(p + 6 + 2 + a + 2, &c)) != kQelOk) return e;
        }
        *size = 14 + a + c;
        break;
    case kPxOpOffsetChangedReleased:
        if ((e = u16At(backwards ? p - 2 : p + 6, &a)) != kQelOk) return e;
        *size = 10 + a;
        break;
    case kPxOpHugeRewritten: {
        uint8_t m[4];
        // One leading byte and a four-byte length stand in front of the bytes, and the same in
        // mirrored order behind them, 10 bytes in all.
        const int64_t at = backwards ? p - 5 : p + 1;
        if (at < 0) return wordErrCorruptJournal;
        if ((e = ReadAt(uint32_t(at), m, 4, &ok)) != kQelOk) return e;
        if (!ok) return vfileErrEOF;
        const uint32_t mm = ReadU32LE(m);
        // Two images of 65535 bytes and four bytes more make 131074. The limit keeps a damaged
        // length from asking for a huge buffer.
        if (mm > 2 * kPxLargestHugeImage + 4) return wordErrCorruptJournal;
        *size = 10 + mm;
        break;
    }
    default: return wordErrCorruptJournal;
    }
    // Backwards the payload must not begin before the file does, forwards it must not end behind
    // it.
    if (backwards ? p < int64_t(*size) : p + *size > fileSize) return backwards ? wordErrCorruptJournal : vfileErrEOF;
    return kQelOk;
}

// Compares the second copy of each length with the first. The size is tested first in each
// condition, so that the second copy is read only if it lies inside the payload.
bool DPx::CheckPayload(uint8_t type, const uint8_t* p, uint32_t size) const {
    const uint32_t maxLength = MaxPropertyLength();
    switch (type) {
    case kPxOpSplit: {
        const uint32_t c = p[8];
        // At least 2 runs, since SplitFkpPage refuses a page with fewer.
        return size == 10 + c && p[9 + c] == c && c >= 2 && c <= MaxRunsPerPage();
    }
    case kPxOpPageAppended: {
        const uint32_t l = ReadU16LE(p + 12);
        return size == 16 + l && ReadU16LE(p + 14 + l) == l && l <= maxLength;
    }
    case kPxOpRunAppended:
    case kPxOpPropertyAdded: {
        const uint32_t l = ReadU16LE(p + 5);
        return size == 9 + l && ReadU16LE(p + 7 + l) == l && l <= maxLength;
    }
    case kPxOpPropertyReplaced: {
        const uint32_t a = ReadU16LE(p + 6);
        if (a > maxLength || size < 14 + a || ReadU16LE(p + 8 + a) != a) return false;
        const uint32_t b = ReadU16LE(p + 10 + a);
        return b <= maxLength && size == 14 + a + b && ReadU16LE(p + 12 + a + b) == b;
    }
    case kPxOpOffsetChangedReleased: {
        const uint32_t l = ReadU16LE(p + 6);
        return size == 10 + l && ReadU16LE(p + 8 + l) == l && l <= maxLength;
    }
    case kPxOpHugeRewritten: {
        const uint32_t m = ReadU32LE(p + 1);
        // Behind the first four bytes the rest must divide into two halves of equal size.
        return size == 10 + m && ReadU32LE(p + 5 + m) == m && p[0] == p[9 + m] && m >= 4 && (m - 4) % 2 == 0;
    }
    case kPxOpBoundaryInserted: return size == 4;
    case kPxOpOffsetChanged: return size == 6;
    default: return false;
    }
}

// Checks every group of a journal found at Init; an unfinished last group (a crash while it was open) is
// dropped. The journal then stands at the first group of a change not yet done.
QelError DPx::ValidateAndPlaceJournal(uint32_t reopenGroups) {
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    // A group is its number and operation count, the operations, then count and number in reverse
    // order, so it can be entered from either end. An operation has its type byte in front of and
    // behind its payload.
    uint32_t at = 0, place = kPxInvalid, previousNumber = 0;
    bool truncate = false;
    std::vector<uint8_t> payload;
    while (at < size) {
        uint8_t header[8];
        bool ok = false;
        if ((e = ReadAt(at, header, 8, &ok)) != kQelOk) return e;
        const uint32_t number = ReadU32LE(header), ops = ReadU32LE(header + 4);
        // BeginJournalOp writes kPxInvalid in both fields and EndChange replaces them. If they are
        // still there, the change never ended.
        if (!ok || number == kPxInvalid || ops == kPxInvalid) {
            truncate = true;
            break;
        }
        // Numbers may leave gaps, since a change that does not touch this table writes no group,
        // but they never fall. EndChange writes no group with zero operations.
        if (number < previousNumber || ops == 0) return wordErrCorruptJournal;
        previousNumber = number;
        uint32_t cursor = at + 8;
        bool complete = true;
        for (uint32_t i = 0; i < ops && complete; ++i) {
            uint8_t type = 0, closing = 0;
            if ((e = ReadAt(cursor, &type, 1, &ok)) != kQelOk) return e;
            if (!ok) {
                complete = false;
                break;
            }
            uint32_t payloadSize = 0;
            e = PayloadSize(type, cursor + 1, false, size, &payloadSize);
            if (e == vfileErrEOF) {
                // A payload cut short by the end of the file belongs to the unfinished last group.
                complete = false;
                break;
            }
            if (e != kQelOk) return e;
            payload.resize(payloadSize);
            if ((e = ReadAt(cursor + 1, payload.data(), payloadSize, &ok)) != kQelOk) return e;
            if (!ok) {
                complete = false;
                break;
            }
            if (!CheckPayload(type, payload.data(), payloadSize)) return wordErrCorruptJournal;
            if ((e = ReadAt(cursor + 1 + payloadSize, &closing, 1, &ok)) != kQelOk) return e;
            if (!ok) {
                complete = false;
                break;
            }
            if (closing != type) return wordErrCorruptJournal;
            // The payload and the type bytes on both sides of it.
            cursor += payloadSize + 2;
        }
        uint8_t trailer[8];
        if (complete) {
            if ((e = ReadAt(cursor, trailer, 8, &ok)) != kQelOk) return e;
            complete = ok;
        }
        if (!complete) {
            truncate = true;
            break;
        }
        if (ReadU32LE(trailer) != ops || ReadU32LE(trailer + 4) != number) return wordErrCorruptJournal;
        // Groups below reopenGroups are done and stay in front of the position. With groups 0, 1
        // and 3 and reopenGroups 2, the journal stands at group 3: undo finds group 1 before it,
        // redo finds group 3 after it.
        if (place == kPxInvalid && number >= reopenGroups) place = at;
        at = cursor + 8;
    }
    // The cut is at the start of the unfinished group, so the groups before it stay whole.
    if (truncate && (e = journalFile->SetSize(at)) != kQelOk) return e;
    if (place == kPxInvalid) place = at;
    // From now on the file position is the undo state of this table: the group that ends there is
    // the next to undo, the one that starts there the next to redo. Code that reads elsewhere has
    // to come back.
    return journalFile->SeekTo(place);
}

QelError DPx::JournalWrite(const void* bytes, uint32_t count) {
    if (!count) return kQelOk;
    uint32_t written = 0;
    QelError e = journalFile->Write(count, bytes, &written);
    // A short write without an error is taken as a full disk.
    if (e == kQelOk && written != count) e = vfileErrOutOfStorageSpace;
    return e;
}

// Reads at the file position and moves it past the bytes, or, backwards, reads the bytes that end
// at the position and moves it to their start.
QelError DPx::JournalRead(void* bytes, uint32_t count, bool backwards) {
    uint32_t position = 0;
    QelError e = journalFile->Tell(&position);
    if (e != kQelOk) return e;
    if (backwards && position < count) return wordErrCorruptJournal;
    const uint32_t from = backwards ? position - count : position;
    bool ok = false;
    if ((e = ReadAt(from, bytes, count, &ok)) != kQelOk) return e;
    if (!ok) return wordErrCorruptJournal;
    return journalFile->SeekTo(backwards ? from : from + count);
}

// Starts an operation, and with the first one of a change also the group, so a change that leaves
// this table alone leaves no trace in the journal. Payload writes must follow, then WriteJournalOp
// with the same type. kPxInvalid in groupOpCount means that no group is open.
QelError DPx::BeginJournalOp(uint8_t type) {
    QelError e = kQelOk;
    if (groupOpCount == kPxInvalid) {
        if (!journalOpen) {
            if (!journalFile && !(journalFile = new (std::nothrow) VFile())) return wordErrMemoryError;
            if ((e = TempFileOpen(extender, journalFile, PxJournalName(fibPair), prefix, true)) != kQelOk ||
                (e = journalFile->SetBufferSize(kPxJournalBuffer)) != kQelOk)
                return e;
            journalOpen = 1;
        }
        // EndChange comes back to this place to fill in the header, whose number and count are not
        // known yet.
        if ((e = journalFile->Tell(&groupStart)) != kQelOk) return e;
        uint8_t placeholders[8];
        WriteU32LE(placeholders, kPxInvalid);
        WriteU32LE(placeholders + 4, kPxInvalid);
        if ((e = JournalWrite(placeholders, 8)) != kQelOk) return e;
        groupOpCount = 0;
    }
    return JournalWrite(&type, 1);
}

// Closes the operation with the repeated type byte. It is counted only when complete, so the count
// in the header covers whole operations.
QelError DPx::WriteJournalOp(uint8_t type) {
    QelError e = JournalWrite(&type, 1);
    if (e == kQelOk) ++groupOpCount;
    return e;
}

// The count stands before and behind the offsets for reading in both directions. The offsets are
// needed by undo alone; redo divides the page again by the same rule.
QelError DPx::JournalSplit(uint32_t page, uint32_t newPage, uint32_t count, const uint8_t* offsets) {
    if (!journaling) return kQelOk;
    uint8_t head[9];
    WriteU32LE(head, page);
    WriteU32LE(head + 4, newPage);
    head[8] = uint8_t(count);
    QelError e = BeginJournalOp(kPxOpSplit);
    if (e == kQelOk) e = JournalWrite(head, 9);
    if (e == kQelOk) e = JournalWrite(offsets, count);
    if (e == kQelOk) e = JournalWrite(head + 8, 1);
    if (e == kQelOk) e = WriteJournalOp(kPxOpSplit);
    return e;
}

QelError DPx::JournalBoundary(uint32_t fc) {
    if (!journaling) return kQelOk;
    uint8_t b[4];
    WriteU32LE(b, fc);
    QelError e = BeginJournalOp(kPxOpBoundaryInserted);
    if (e == kQelOk) e = JournalWrite(b, 4);
    if (e == kQelOk) e = WriteJournalOp(kPxOpBoundaryInserted);
    return e;
}

// Both entry values are kept because either direction of the replay sets one of them.
QelError DPx::JournalOffsetChanged(uint32_t firstFc, uint8_t oldEntry, uint8_t newEntry) {
    if (!journaling) return kQelOk;
    uint8_t b[6];
    WriteU32LE(b, firstFc);
    b[4] = oldEntry;
    b[5] = newEntry;
    QelError e = BeginJournalOp(kPxOpOffsetChanged);
    if (e == kQelOk) e = JournalWrite(b, 6);
    if (e == kQelOk) e = WriteJournalOp(kPxOpOffsetChanged);
    return e;
}

// Carries the old bytes for undo and the new ones for redo, each set between two copies of its own
// length.
QelError DPx::JournalReplaced(uint32_t firstFc, uint8_t oldEntry, uint8_t newEntry, const uint8_t* oldBytes,
                              uint32_t oldLength, const uint8_t* newBytes, uint32_t newLength) {
    if (!journaling) return kQelOk;
    uint8_t b[6], a[2], c[2];
    WriteU32LE(b, firstFc);
    b[4] = oldEntry;
    b[5] = newEntry;
    WriteU16LE(a, uint16_t(oldLength));
    WriteU16LE(c, uint16_t(newLength));
    QelError e = BeginJournalOp(kPxOpPropertyReplaced);
    if (e == kQelOk) e = JournalWrite(b, 6);
    if (e == kQelOk) e = JournalWrite(a, 2);
    if (e == kQelOk) e = JournalWrite(oldBytes, oldLength);
    if (e == kQelOk) e = JournalWrite(a, 2);
    if (e == kQelOk) e = JournalWrite(c, 2);
    if (e == kQelOk) e = JournalWrite(newBytes, newLength);
    if (e == kQelOk) e = JournalWrite(c, 2);
    if (e == kQelOk) e = WriteJournalOp(kPxOpPropertyReplaced);
    return e;
}

// The new place is not recorded: redo calls AddRunProperty on the same page state and gets the
// same place again. Undo needs just the old entry.
QelError DPx::JournalAdded(uint32_t firstFc, uint8_t oldEntry, const uint8_t* bytes, uint32_t length) {
    if (!journaling) return kQelOk;
    uint8_t b[7];
    WriteU32LE(b, firstFc);
    b[4] = oldEntry;
    WriteU16LE(b + 5, uint16_t(length));
    QelError e = BeginJournalOp(kPxOpPropertyAdded);
    if (e == kQelOk) e = JournalWrite(b, 7);
    if (e == kQelOk) e = JournalWrite(bytes, length);
    if (e == kQelOk) e = JournalWrite(b + 5, 2);
    if (e == kQelOk) e = WriteJournalOp(kPxOpPropertyAdded);
    return e;
}

// Keeps the released bytes for undo, as their space on the page may have been reused by then. Redo
// uses just the new entry.
QelError DPx::JournalReleased(uint32_t firstFc, uint8_t oldEntry, uint8_t newEntry, const uint8_t* bytes,
                              uint32_t length) {
    if (!journaling) return kQelOk;
    uint8_t b[8];
    WriteU32LE(b, firstFc);
    b[4] = oldEntry;
    b[5] = newEntry;
    WriteU16LE(b + 6, uint16_t(length));
    QelError e = BeginJournalOp(kPxOpOffsetChangedReleased);
    if (e == kQelOk) e = JournalWrite(b, 8);
    if (e == kQelOk) e = JournalWrite(bytes, length);
    if (e == kQelOk) e = JournalWrite(b + 6, 2);
    if (e == kQelOk) e = WriteJournalOp(kPxOpOffsetChangedReleased);
    return e;
}

QelError DPx::JournalHuge(const uint8_t* bytes, uint32_t length) {
    if (!journaling) return kQelOk;
    uint8_t head[5] = {0};
    // The length takes four bytes here, because two images together can pass what two bytes hold.
    WriteU32LE(head + 1, length);
    QelError e = BeginJournalOp(kPxOpHugeRewritten);
    if (e == kQelOk) e = JournalWrite(head, 5);
    if (e == kQelOk) e = JournalWrite(bytes, length);
    if (e == kQelOk) e = JournalWrite(head + 1, 4);
    if (e == kQelOk) e = JournalWrite(head, 1);
    if (e == kQelOk) e = WriteJournalOp(kPxOpHugeRewritten);
    return e;
}

// Must come before the change alters any run. If changes have been undone, a new one makes their
// redo groups unreachable, so the journal is cut at the present position.
QelError DPx::StartChange() {
    QelError e = kQelOk;
    if (journalOpen && UndoPosition() < ChangeCount()) e = TempFileTrimAtPosition(journalFile);
    if (e != kQelOk) return e;
    const uint32_t kind = changeJournal ? changeJournal->kind : 0;
    // Changes of these two kinds run without append tracking, so runs they append are not recorded
    // by EndAppendTracking.
    if (kind == kChangeKindRange1 || kind == kChangeKindRange4) return kQelOk;
    return StartAppendTracking();
}

// Finishes the group. Append tracking ends first, because it may add the last operations or even
// open the group.
QelError DPx::EndChange() {
    QelError e = EndAppendTracking();
    if (e != kQelOk) return e;
    if (groupOpCount == kPxInvalid) return kQelOk;
    const uint32_t ops = groupOpCount;
    // Reset before the file work, so the next change opens its own group whatever happens below.
    groupOpCount = kPxInvalid;
    if (ops == 0 || !journalOpen) return kQelOk;
    uint32_t end = 0;
    if ((e = journalFile->Tell(&end)) != kQelOk) return e;
    uint8_t pair[8];
    // The group is numbered with the undo position at the end of the change. A change made at
    // position 4 is group 4 and the position then moves to 5, so undo looks for 5 - 1 = 4 and
    // redo, back at position 4, looks for 4.
    WriteU32LE(pair, UndoPosition());
    WriteU32LE(pair + 4, ops);
    if ((e = journalFile->SeekTo(groupStart)) == kQelOk) e = JournalWrite(pair, 8);
    // The header was filled in at the front; the trailer belongs behind the last operation, and
    // the position must end up behind the group.
    if (e == kQelOk) e = journalFile->SeekTo(end);
    WriteU32LE(pair, ops);
    WriteU32LE(pair + 4, UndoPosition());
    if (e == kQelOk) e = JournalWrite(pair, 8);
    return e;
}

QelError DPx::Undo() { return ReplayGroup(true); }
QelError DPx::Redo() { return ReplayGroup(false); }

// Replays the group next to the file position: backwards through its operations for undo, forwards
// for redo. It must be called while the undo position is still the one from before this undo or
// redo.
QelError DPx::ReplayGroup(bool undo) {
    if (!journalOpen) return kQelOk;
    uint32_t position = 0, size = 0;
    QelError e = journalFile->Tell(&position);
    if (e == kQelOk) e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    uint32_t number = 0, ops = 0;
    uint8_t pair[8];
    bool ok = false;
    if (undo) {
        if (position < 8 || UndoPosition() == 0) return kQelOk;
        if ((e = ReadAt(position - 8, pair, 8, &ok)) != kQelOk) return e;
        // Another number means that the change did not touch this table. That is no error; the
        // position just goes back to where it was before ReadAt moved it.
        if (!ok || ReadU32LE(pair + 4) != UndoPosition() - 1) return journalFile->SeekTo(position);
        ops = ReadU32LE(pair);
        number = ReadU32LE(pair + 4);
        position -= 8;
    } else {
        if (uint64_t(position) + 8 > size) return journalFile->SeekTo(position);
        if ((e = ReadAt(position, pair, 8, &ok)) != kQelOk) return e;
        if (!ok || ReadU32LE(pair) != UndoPosition()) return journalFile->SeekTo(position);
        number = ReadU32LE(pair);
        ops = ReadU32LE(pair + 4);
        position += 8;
    }
    // The replay runs through the same methods as a real change, which would otherwise record
    // their work again. The loop does not return early, so journaling is switched on again after a
    // failure too.
    journaling = 0;
    std::vector<uint8_t> payload;
    for (uint32_t i = 0; i < ops && e == kQelOk; ++i) {
        uint8_t type = 0, other = 0;
        // In undo, position is just behind an operation, so its closing type byte is read first
        // and the opening one serves as the check.
        const uint32_t typeAt = undo ? position - 1 : position;
        if (undo && position < 1) e = wordErrCorruptJournal;
        if (e == kQelOk) e = ReadAt(typeAt, &type, 1, &ok);
        if (e == kQelOk && !ok) e = wordErrCorruptJournal;
        uint32_t payloadSize = 0;
        if (e == kQelOk) e = PayloadSize(type, undo ? position - 1 : position + 1, undo, size, &payloadSize);
        // ValidateAndPlaceJournal accepts a short end as an unfinished group, but inside a
        // finished group it is damage.
        if (e == vfileErrEOF) e = wordErrCorruptJournal;
        const uint32_t payloadAt = undo ? position - 1 - payloadSize : position + 1;
        if (e == kQelOk && undo && position < payloadSize + 2) e = wordErrCorruptJournal;
        if (e == kQelOk) {
            payload.resize(payloadSize);
            e = ReadAt(payloadAt, payload.data(), payloadSize, &ok);
            if (e == kQelOk && !ok) e = wordErrCorruptJournal;
        }
        if (e == kQelOk) e = ReadAt(undo ? payloadAt - 1 : payloadAt + payloadSize, &other, 1, &ok);
        if (e == kQelOk && (!ok || other != type || !CheckPayload(type, payload.data(), payloadSize)))
            e = wordErrCorruptJournal;
        if (e == kQelOk) e = ReplayOp(type, payload.data(), payloadSize, undo);
        DropCaches();
        position = undo ? payloadAt - 1 : payloadAt + payloadSize + 1;
    }
    journaling = 1;
    if (e != kQelOk) return e;
    if (undo) {
        // The far end of the group must repeat the number and count it was entered with, or the
        // walk through the operations went wrong somewhere.
        if (position < 8 || (e = ReadAt(position - 8, pair, 8, &ok)) != kQelOk || !ok) return wordErrCorruptJournal;
        if (ReadU32LE(pair) != number || ReadU32LE(pair + 4) != ops) return wordErrCorruptJournal;
        // The position now lies before the group, where redo will find it and where the group
        // before it ends.
        return journalFile->SeekTo(position - 8);
    }
    if ((e = ReadAt(position, pair, 8, &ok)) != kQelOk || !ok) return wordErrCorruptJournal;
    if (ReadU32LE(pair) != ops || ReadU32LE(pair + 4) != number) return wordErrCorruptJournal;
    return journalFile->SeekTo(position + 8);
}

// Carries out one operation or its reverse. Runs are looked up by FC, because their indexes and
// pages may differ from the time of recording. The payload has already passed CheckPayload, so the
// lengths in it are used directly.
QelError DPx::ReplayOp(uint8_t type, const uint8_t* p, uint32_t, bool undo) {
    QelError e = kQelOk;
    uint32_t run = 0;
    switch (type) {
    case kPxOpSplit: {
        const uint32_t page = ReadU32LE(p), newPage = ReadU32LE(p + 4);
        return undo ? MergeFkpPages(page, newPage, p[8], p + 9) : SplitFkpPage(page, newPage);
    }
    case kPxOpPageAppended: {
        const uint32_t page = ReadU32LE(p), first = ReadU32LE(p + 4), limit = ReadU32LE(p + 8);
        const uint32_t length = ReadU16LE(p + 12);
        // Claims the recorded page again, so that later operations that name it still fit.
        if (!undo) return InitFkpPage(page, first, limit, length, p + 14);
        uint32_t lastPage = 0;
        if (binCount < 2) return wordErrCorruptJournal;
        if ((e = GetBinEntry(binCount - 1, nullptr, nullptr, &lastPage)) != kQelOk) return e;
        // Operations are undone in reverse order, so the appended page must be the last one by
        // now.
        if (lastPage != page) return wordErrCorruptJournal;
        if ((e = ReleasePage(page)) != kQelOk) return e;
        if ((e = RemoveBinEntry(binCount, binCount - 1)) != kQelOk) return e;
        // The table ends again where the removed page began.
        return SetBinEntry(binCount - 1, nullptr, &first, nullptr);
    }
    case kPxOpBoundaryInserted: {
        const uint32_t fc = ReadU32LE(p);
        // One lookup serves both directions: redo gets the run that fc lies in, undo the run that
        // begins at fc.
        if ((e = FindRunForFc(fc, &run)) != kQelOk) return e;
        if (!undo) return InsertRunBoundary(run, fc);
        uint32_t first = 0;
        if ((e = GetRun(run, &first, nullptr, nullptr, nullptr, nullptr)) != kQelOk) return e;
        if (first != fc) return wordErrCorruptJournal;
        return RemoveRun(run, fc);
    }
    case kPxOpRunAppended: {
        const uint32_t limit = ReadU32LE(p), length = ReadU16LE(p + 5);
        if (undo) return RemoveLastRun();
        if ((e = LoadLastPage()) != kQelOk) return e;
        const uint32_t offset = 2u * p[4];
        // Goes in two steps so that the run points to the recorded offset: AppendRun enters it
        // without writing bytes, then the bytes are written there. If the offset is shared, the
        // same bytes are written once more.
        if ((e = AppendRun(limit, 0, nullptr, offset)) != kQelOk) return e;
        return offset ? WritePropertyAt(offset, length, p + 7) : kQelOk;
    }
    case kPxOpOffsetChanged:
        if ((e = FindRunForFc(ReadU32LE(p), &run)) != kQelOk) return e;
        return SetRunPropertyOffset(run, 2u * (undo ? p[4] : p[5]), nullptr, 0);
    case kPxOpPropertyReplaced: {
        const uint32_t a = ReadU16LE(p + 6), b = ReadU16LE(p + 10 + a);
        if ((e = FindRunForFc(ReadU32LE(p), &run)) != kQelOk) return e;
        if (undo) return ReplaceRunProperty(run, p + 8, a, 2u * p[4]);
        // The new bytes start behind 6 head bytes, the old bytes between their two lengths, and
        // the new length: 6 + 2 + a + 2 + 2 = 12 + a.
        return ReplaceRunProperty(run, p + 12 + a, b, 2u * p[5]);
    }
    case kPxOpPropertyAdded: {
        const uint32_t length = ReadU16LE(p + 5);
        if ((e = FindRunForFc(ReadU32LE(p), &run)) != kQelOk) return e;
        // The added bytes stay on the page without a user; their space counts as free again if
        // nothing lies below them.
        if (undo) return SetRunPropertyOffset(run, 2u * p[4], nullptr, 0);
        return AddRunProperty(run, p + 7, length);
    }
    case kPxOpOffsetChangedReleased: {
        const uint32_t length = ReadU16LE(p + 6);
        if ((e = FindRunForFc(ReadU32LE(p), &run)) != kQelOk) return e;
        if (!undo) return SetRunPropertyOffset(run, 2u * p[5], nullptr, 0);
        if ((e = SetRunPropertyOffset(run, 2u * p[4], nullptr, 0)) != kQelOk) return e;
        // The entry is set first, then the bytes are restored, since something else may have been
        // written there since.
        return p[4] ? WritePropertyAt(2u * p[4], length, p + 8) : kQelOk;
    }
    case kPxOpHugeRewritten: {
        const uint32_t m = ReadU32LE(p + 1);
        return undo ? UndoHugeProperty(p[0], m, p + 5) : RedoHugeProperty(p[0], m, p + 5);
    }
    default: return wordErrCorruptJournal;
    }
}

QelError DPx::FlushJournal() { return journalOpen ? journalFile->FlushBuffer() : kQelOk; }

QelError DPx::ClearJournal() {
    if (!journalOpen) return kQelOk;
    // Emptying the file drops undo and redo alike; the position has to go to 0 with it, because
    // undo and redo start from there.
    QelError e = journalFile->SetSize(0);
    return e == kQelOk ? journalFile->SeekTo(0) : e;
}

// The groups behind the file position are the ones that could still be redone, so cutting there
// keeps undo intact.
QelError DPx::DiscardRedo() { return journalOpen ? TempFileTrimAtPosition(journalFile) : kQelOk; }

QelError DPx::CloseFiles(bool discard) {
    if (!journalOpen) return kQelOk;
    // With journalOpen cleared, undo and redo do nothing and the next recorded operation opens the
    // file again.
    QelError e = TempFileClose(extender, journalFile, discard);
    journalOpen = 0;
    groupOpCount = kPxInvalid;
    return e;
}

// Writes out the bin table, the page and the journal in this order and stops at the first error.
QelError DPx::Flush() {
    QelError e = binWindow ? binWindow->Flush() : kQelOk;
    if (e == kQelOk && pageWindow) e = pageWindow->Flush();
    if (e == kQelOk && journalOpen) e = journalFile->FlushBuffer();
    return e;
}

QelError DPx::CompleteLoad() {
    const DFib* full = dynamic_cast<const DFib*>(fib);
    // Only files that no other program wrote last: their last run may end past the text.
    if (!full || !full->data || full->data->words[1] != 0 || full->data->words[3] != 0) return kQelOk;
    QelError e = LoadLastPage();
    if (e != kQelOk) return e;
    uint32_t limit = 0, last = 0;
    if ((e = GetRun(GetRunCount() - 1, nullptr, &limit, nullptr, nullptr, nullptr)) != kQelOk) return e;
    if ((e = GetBinEntry(binCount - 1, nullptr, &last, nullptr)) != kQelOk) return e;
    // The bin table is made to agree with the last run: if that run ends at 2048 and the table at
    // 2560, the table's limit becomes 2048. The other way round nothing is changed.
    if (limit < last) return SetBinEntry(binCount - 1, nullptr, &limit, nullptr);
    return kQelOk;
}

// When bytes are inserted or removed in a stream, the windows on that stream have to move their
// base, or they would read and write at the old place. The bin window and the page window are
// tested one by one, as they may sit on different streams.
QelError DPx::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    QelError e = kQelOk;
    if (binWindow && stream == binWindow->stream) e = binWindow->AdjustBase(position, delta);
    if (e == kQelOk && pageWindow && stream == pageWindow->stream) e = pageWindow->AdjustBase(position, delta);
    return e;
}

QelError DPx::Refresh() { return kQelOk; }

}  // namespace scribon
