// The plex whose entries are ranges of the text without gaps (sections, note texts, spelling runs, list
// levels of paragraphs): range i is [CP[i], CP[i + 1]) with element[i]. Adds the search for the range of
// a CP with a one-range cache, sequential scans, element changes with a journal record, splitting, and
// the ranges' reaction to text edits: an insertion lengthens its range, a deletion merges what it spans.
#pragma once

#include "word/model/plex/DPlex.h"

namespace scribon {

constexpr uint32_t kRangeNotRead = 0x7ffe7ffe;
constexpr uint32_t kRangeAny = 0x7fff7fff;

class DRangePlex : public DPlex {
public:
    DRangePlex() = default;
    ~DRangePlex() override;

    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError Refresh() override;
    [[nodiscard]] QelError AppendEntries(uint32_t n, const uint32_t* cps, const void* elements) override;
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length) override;
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override;
    // InsertEntry and RemoveEntry are the boundary operations.
    [[nodiscard]] QelError InsertEntry(uint32_t index, uint32_t cp, const void* element) override {
        return InsertBoundary(index, cp, element);
    }
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override { return RemoveBoundary(index); }
    [[nodiscard]] virtual QelError InsertBoundary(uint32_t index, uint32_t cp, const void* element);
    [[nodiscard]] virtual QelError RemoveBoundary(uint32_t index);
    [[nodiscard]] QelError DeleteEntry(uint32_t index, uint32_t cp, uint32_t flag) override;
    [[nodiscard]] QelError AddEntry(uint32_t index, uint32_t cp, const void* element) override;
    [[nodiscard]] QelError ShiftEntriesNow(uint32_t cp, int32_t delta, uint32_t flag) override;
    [[nodiscard]] QelError SetEntryData(uint32_t index, const void* element) override;
    [[nodiscard]] QelError SetEntryCp(uint32_t index, uint32_t cp) override;

    [[nodiscard]] virtual QelError FindRange(uint32_t cp, uint32_t* index);
    [[nodiscard]] virtual QelError GetRange(uint32_t index, uint32_t* start, uint32_t* end, void* element);
    [[nodiscard]] virtual QelError SetRange(uint32_t index, const uint32_t* start, const uint32_t* end,
                                            const void* element);
    [[nodiscard]] virtual QelError GetRangeAtCp(uint32_t cp, uint32_t* start, uint32_t* end, void* element);
    [[nodiscard]] virtual QelError SetRangeAtCp(uint32_t cp, const uint32_t* start, const uint32_t* end,
                                                const void* element);
    [[nodiscard]] virtual QelError ReadNextRange(uint32_t* start, uint32_t* end);
    [[nodiscard]] virtual QelError ReadPrevRange(uint32_t* start, uint32_t* end);
    [[nodiscard]] virtual QelError ReadNextData(void* element);
    [[nodiscard]] virtual QelError ReadPrevData(void* element);
    // index or cp may be kRangeAny (the other one finds the range). Elements are compared as stored.
    [[nodiscard]] virtual QelError ChangeRangeData(uint32_t index, uint32_t cp, const void* element,
                                                   bool afterShift);
    [[nodiscard]] virtual QelError SplitRangeAt(uint32_t cp);
    [[nodiscard]] virtual QelError ShiftRangesFrom(uint32_t index, int32_t delta);
    [[nodiscard]] virtual QelError RefreshKind();

    void KeepCachedRange() { keepCache = 1; }
    void ResetCachedRange() {
        InvalidateCachedRange();
        keepCache = 0;
    }
    void InvalidateCachedRange() {
        cachedIndex = cachedStart = cachedEnd = kRangeNotRead;
        elementStale = 1;
    }
    void AdjustForPendingShift(uint32_t index, uint32_t* start, uint32_t* end) const;

    uint32_t cachedIndex = kRangeNotRead;
    uint32_t cachedStart = kRangeNotRead;
    uint32_t cachedEnd = kRangeNotRead;
    uint8_t* cachedElement = nullptr; // stored layout; owned
    uint8_t keepCache = 1;
    uint8_t elementStale = 1;
    uint32_t forwardScanEnd = kRangeNotRead;
    uint32_t backwardScanStart = kRangeNotRead;
    // Where FindRange starts: two ranges found before, with their start CPs then (only guesses).
    uint32_t hintIndex[2] = {kRangeNotRead, kRangeNotRead};
    uint32_t hintCp[2] = {0, 0};
};

}  // namespace scribon
