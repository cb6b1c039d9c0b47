// The run tables of a .doc document (character, paragraph and list-level runs) share this base: a bin
// table in the table stream names one 512-byte formatted disk page (FKP) per range of FCs, and each page
// holds the run boundaries and the property bytes of its runs. The tables are edited in place in the work
// streams, page by page, and every change goes to the table's own journal ("chpx.qel", "papx.qel",
// "lvcx.qel") so that the model's undo and redo can replay it. The families (DChpx, DPapx, DLvcx) give
// the page layout: the size of a run entry and how property bytes are framed.
#pragma once

#include "word/model/records/DDataObject.h"

#include <cstdint>

class VFile;

namespace scribon {

class DataStream;
class DFib;

constexpr uint32_t kPxInvalid = 0x7ffe7ffe;
constexpr uint32_t kPxPageSize = 512;
constexpr uint32_t kPxPropertyBuffer = 488; // the largest property set a page holds for a run
constexpr uint32_t kPxChoosePlace = 0x7fff; // ReplaceRunProperty: keep the end of the old bytes
constexpr uint32_t kPxOrphanFlag = 0x8000;  // PlanPropertyChange: the run's old bytes are released
constexpr uint32_t kPxMaxRecordedOffsets = 102;

constexpr uint32_t kPxChpxPair = 12;
constexpr uint32_t kPxPapxPair = 13;
constexpr uint32_t kPxLvcxPair = 86;

// Journal operation types.
enum : uint8_t {
    kPxOpSplit = 0,
    kPxOpPageAppended = 1,
    kPxOpBoundaryInserted = 2,
    kPxOpRunAppended = 3,
    kPxOpOffsetChanged = 4,
    kPxOpPropertyReplaced = 5,
    kPxOpPropertyAdded = 6,
    kPxOpOffsetChangedReleased = 7,
    kPxOpHugeRewritten = 8,
};

// What PlanPropertyChange decides.
enum : uint32_t {
    kPxPlanNothing = 1,
    kPxPlanPoint = 2,
    kPxPlanReplace = 3,
    kPxPlanAdd = 4,
};

class DPx : public DDataObject {
public:
    explicit DPx(uint32_t entrySize);
    ~DPx() override;
    DPx(const DPx&) = delete;
    DPx& operator=(const DPx&) = delete;

    // Data object slots.
    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;
    [[nodiscard]] QelError Refresh() override;

    // The bin table of the FIB pair is outside input: its lcb must be 4 + 8n with n >= 1, its FCs must
    // not descend and every page it names must lie inside the WordDocument stream (wordErrNotWordDocument).
    // Pages are checked as they are loaded. Both streams are borrowed; dataStream may be null.
    [[nodiscard]] QelError Init(const DataObjectContext* context, DStream* documentStream, DStream* dataStream,
                                uint32_t fibPair);

    // Family operations, on the loaded page. Every output may be null; bytes receives at most
    // kPxPropertyBuffer bytes.
    [[nodiscard]] virtual QelError GetRun(uint32_t run, uint32_t* firstFc, uint32_t* limitFc, uint32_t* offset,
                                          uint32_t* length, uint8_t* bytes);
    [[nodiscard]] virtual QelError AppendRunFrom(uint32_t limitFc, uint32_t sourceFc);
    [[nodiscard]] virtual QelError SetEndFc(uint32_t fc);
    [[nodiscard]] virtual QelError TrimEnd(uint32_t fc);
    [[nodiscard]] virtual QelError CreateEmpty(DStream* documentStream, DStream* tableStream);
    // Writes count runs of the loaded page from firstRun on into image (zeroed by the caller), packing
    // their property bytes from the top of the page; each run's old entry byte is appended to recorded.
    [[nodiscard]] virtual QelError BuildFkpPage(uint32_t runCount, uint32_t firstRun, uint32_t count,
                                                uint8_t* image, uint32_t* firstFc, uint32_t* limitFc,
                                                uint32_t* recordedCount, uint8_t* recorded);
    virtual uint32_t GetFreeBytes();
    virtual uint32_t GetRunTableEnd();
    virtual uint32_t GetLowestPropertyOffset();
    [[nodiscard]] QelError PlanPropertyChange(uint32_t run, const uint8_t* newBytes, uint32_t newLength,
                                              const uint8_t* oldBytes, uint32_t oldLength, uint32_t* kind,
                                              uint32_t* offset);
    // newPage kPxInvalid: allocate one; otherwise claim that page (redo).
    [[nodiscard]] QelError SplitFkpPage(uint32_t page, uint32_t newPage);
    [[nodiscard]] QelError MergeFkpPages(uint32_t page, uint32_t secondPage, uint32_t count,
                                         const uint8_t* offsets);
    [[nodiscard]] virtual QelError InsertRunBoundary(uint32_t run, uint32_t fc);
    [[nodiscard]] virtual QelError RemoveRun(uint32_t run, uint32_t fc);
    [[nodiscard]] virtual QelError InitFkpPage(uint32_t page, uint32_t firstFc, uint32_t limitFc, uint32_t length,
                                               const uint8_t* bytes);
    [[nodiscard]] virtual QelError AppendRun(uint32_t limitFc, uint32_t length, const uint8_t* bytes,
                                             uint32_t offset);
    [[nodiscard]] virtual QelError RemoveLastRun();
    [[nodiscard]] QelError SetRunFc(uint32_t run, uint32_t fc);
    [[nodiscard]] virtual QelError AddRunProperty(uint32_t run, const uint8_t* bytes, uint32_t length);
    [[nodiscard]] virtual QelError ReplaceRunProperty(uint32_t run, const uint8_t* bytes, uint32_t length,
                                                      uint32_t offset);
    [[nodiscard]] virtual QelError SetRunPropertyOffset(uint32_t run, uint32_t offset, const uint8_t* released,
                                                        uint32_t releasedLength);
    [[nodiscard]] virtual QelError PlacePropertyInPage(uint8_t* image, uint32_t offset, uint32_t length,
                                                       const uint8_t* bytes);
    [[nodiscard]] virtual QelError WritePropertyAt(uint32_t offset, uint32_t length, const uint8_t* bytes);
    [[nodiscard]] QelError BeginJournalOp(uint8_t type);
    [[nodiscard]] QelError WriteJournalOp(uint8_t type);
    [[nodiscard]] virtual QelError StartAppendTracking();
    [[nodiscard]] virtual QelError EndAppendTracking();
    [[nodiscard]] virtual QelError UndoHugeProperty(uint8_t flag, uint32_t length, const uint8_t* bytes);
    [[nodiscard]] virtual QelError RedoHugeProperty(uint8_t flag, uint32_t length, const uint8_t* bytes);

    // Reads.
    [[nodiscard]] QelError GetPropertiesAtFc(uint32_t fc, uint32_t* run, uint32_t* length, uint8_t* bytes);
    [[nodiscard]] QelError FindRunForFc(uint32_t fc, uint32_t* run);
    [[nodiscard]] QelError LoadPageForFc(uint32_t fc);
    [[nodiscard]] QelError FindBinEntry(uint32_t fc, uint32_t* page, uint32_t* entry);
    [[nodiscard]] QelError GetBinEntry(uint32_t index, uint32_t* firstFc, uint32_t* limitFc, uint32_t* page);
    [[nodiscard]] QelError SetBinEntry(uint32_t index, const uint32_t* firstFc, const uint32_t* limitFc,
                                       const uint32_t* page);
    [[nodiscard]] QelError InsertBinEntry(uint32_t index, uint32_t fc, uint32_t page);
    // Removes FC[fcIndex] and PN[pageIndex]; n goes down by one.
    [[nodiscard]] QelError RemoveBinEntry(uint32_t fcIndex, uint32_t pageIndex);
    [[nodiscard]] QelError LoadPage(uint32_t page);
    uint32_t GetRunCount();
    // Where the run table ends: its bin entries and the runs of its last page (loaded).
    [[nodiscard]] QelError GetTableEnd(uint32_t* bins, uint32_t* runs);
    // Takes the runs and pages appended outside any change away again, back to that end.
    [[nodiscard]] QelError CutBackTo(uint32_t bins, uint32_t runs);
    [[nodiscard]] QelError SetRunCount(uint32_t count);
    [[nodiscard]] QelError AllocatePage(uint32_t* page);
    [[nodiscard]] QelError ClaimPage(uint32_t page);
    [[nodiscard]] QelError ReleasePage(uint32_t page);
    [[nodiscard]] QelError FindRunInPage(uint32_t fc, uint32_t* run, uint32_t* firstFc, uint32_t* limitFc);
    // The property change step on one run of the loaded page; applied is false when the page had to be
    // split first (the caller repeats the call).
    [[nodiscard]] QelError ApplyPropertyChangeStep(uint32_t run, const uint8_t* newBytes, uint32_t newLength,
                                                   const uint8_t* oldBytes, uint32_t oldLength, bool* applied);

    // Journal writers (nothing while journaling is disabled).
    [[nodiscard]] QelError JournalSplit(uint32_t page, uint32_t newPage, uint32_t count, const uint8_t* offsets);
    [[nodiscard]] QelError JournalBoundary(uint32_t fc);
    [[nodiscard]] QelError JournalOffsetChanged(uint32_t firstFc, uint8_t oldEntry, uint8_t newEntry);
    [[nodiscard]] QelError JournalReplaced(uint32_t firstFc, uint8_t oldEntry, uint8_t newEntry,
                                           const uint8_t* oldBytes, uint32_t oldLength, const uint8_t* newBytes,
                                           uint32_t newLength);
    [[nodiscard]] QelError JournalAdded(uint32_t firstFc, uint8_t oldEntry, const uint8_t* bytes, uint32_t length);
    [[nodiscard]] QelError JournalReleased(uint32_t firstFc, uint8_t oldEntry, uint8_t newEntry,
                                           const uint8_t* bytes, uint32_t length);
    [[nodiscard]] QelError JournalHuge(const uint8_t* bytes, uint32_t length);

    // The page image of the loaded page, as the families read and change it.
    uint8_t* Page() { return pageImage; }
    uint32_t EntryOffset(uint32_t run) const { return 4 * (runCountCache + 1) + entrySize * run; }
    // Framing of property bytes: what n bytes take in a page, where new ones go below lowest, and how
    // they are written and read. Character and list-level runs: a count byte and the bytes.
    virtual uint32_t FramedLength(uint32_t length) const { return length + 1; }
    virtual uint32_t PlacementBelow(uint32_t lowest, uint32_t length) const { return (lowest - length - 1) & ~1u; }
    virtual void WriteFramed(uint8_t* image, uint32_t offset, uint32_t length, const uint8_t* bytes) const;
    // false when the framed bytes at offset do not lie inside the page.
    virtual bool ReadFramed(const uint8_t* image, uint32_t offset, uint32_t* length, uint32_t* start) const;
    virtual uint32_t PageTop() const { return 511; }
    virtual uint32_t MaxRunsPerPage() const { return 101; }
    virtual uint32_t MaxPropertyLength() const { return 255; }
    // Where new framed bytes go below lowest, when they fit between the run table's end and lowest.
    bool PlaceBelow(uint32_t lowest, uint32_t length, uint32_t tableEnd, uint32_t* at) const;
    // Journals the runs appended so far and starts the tracking again; the property changes call it
    // before they touch a page, so that the journal holds appends and changes in the order they happened.
    [[nodiscard]] QelError RestartAppendTracking();
    // The page image is written through the page window.
    [[nodiscard]] QelError WritePage();
    void DropCaches();
    uint32_t UndoPosition() const;
    uint32_t ChangeCount() const;

    // Fields, in order.
    ListenerMap* listenerMap = nullptr;          // borrowed
    IPlatformModelExtender* extender = nullptr;  // borrowed
    DStream* documentStream = nullptr;           // borrowed
    DStream* dataStream = nullptr;               // borrowed; may be null
    DataStream* binWindow = nullptr;             // owned
    DataStream* pageWindow = nullptr;            // owned
    GChangeJournal* changeJournal = nullptr;     // borrowed
    IFib* fib = nullptr;                         // borrowed
    const char* prefix = nullptr;                // borrowed
    uint32_t fibPair = 0;
    uint32_t binCount = 0;
    uint32_t loadedPage = 0;
    uint32_t runCountCache = kPxInvalid;
    uint32_t entrySize;
    VFile* journalFile = nullptr; // owned
    uint32_t groupStart = kPxInvalid;
    uint32_t groupOpCount = kPxInvalid;
    uint8_t journalOpen = 0;
    uint8_t journaling = 1;
    uint32_t trackBin = kPxInvalid, trackRun = kPxInvalid, trackFirstFc = kPxInvalid, trackLimitFc = kPxInvalid;
    // Run cache.
    uint32_t cacheRun = kPxInvalid, cacheFirstFc = kPxInvalid, cacheLimitFc = kPxInvalid;
    uint32_t cacheOffset = kPxInvalid, cacheLength = kPxInvalid;
    uint8_t cacheBytes[kPxPropertyBuffer] = {};
    uint8_t cacheBytesStale = 1;
    // Bin cache.
    uint32_t binCacheEntry = kPxInvalid, binCacheFirstFc = kPxInvalid, binCacheLimitFc = kPxInvalid;
    uint32_t binCachePage = kPxInvalid;

    DStream* tableStream = nullptr; // borrowed
    uint8_t pageImage[kPxPageSize] = {};
    uint8_t pageValid = 0; // the image holds the loaded page

protected:
    // Checks a page image: run count, ascending FCs, every property inside the page.
    [[nodiscard]] QelError CheckPage(const uint8_t* image) const;
    [[nodiscard]] QelError LoadLastPage();
    [[nodiscard]] QelError JournalWrite(const void* bytes, uint32_t count);
    [[nodiscard]] QelError JournalRead(void* bytes, uint32_t count, bool backwards);

private:
    [[nodiscard]] QelError OpenJournal(uint32_t reopenGroups, bool create);
    [[nodiscard]] QelError ValidateAndPlaceJournal(uint32_t reopenGroups);
    [[nodiscard]] QelError CheckBinTable();
    [[nodiscard]] QelError ReplayGroup(bool undo);
    [[nodiscard]] QelError ReplayOp(uint8_t type, const uint8_t* payload, uint32_t size, bool undo);
    // The payload size of an operation whose framing starts (forwards) or ends (backwards) at position.
    [[nodiscard]] QelError PayloadSize(uint8_t type, uint32_t position, bool backwards, uint32_t fileSize,
                                       uint32_t* size);
    // Every length copy of a payload agrees and stays inside its buffers.
    bool CheckPayload(uint8_t type, const uint8_t* payload, uint32_t size) const;
    [[nodiscard]] QelError ReadAt(uint32_t offset, void* bytes, uint32_t count, bool* ok);
};

}  // namespace scribon
