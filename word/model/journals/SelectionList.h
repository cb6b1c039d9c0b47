// The word model's selection: a story and up to 1000 ranges in it (anchor, other end), with a cursor
// that walks the ranges forwards or backwards. Commands that act on every selected range walk it.
#pragma once

#include "foundation/ErrorCodes.h"
#include "word/model/interface/IModel.h"

#include <cstdint>

namespace scribon {

constexpr uint32_t kSelectionListCapacity = 1000;

// Iteration directions.
enum : uint32_t {
    kSelectionNoDirection = 0,
    kSelectionForwards = 1,
    kSelectionBackwards = 2,
};

class SelectionList {
public:
    SelectionList() = default;
    ~SelectionList() { Free(); }
    SelectionList(const SelectionList&) = delete;
    SelectionList& operator=(const SelectionList&) = delete;

    // wordErrMemoryError when the range block cannot be had, wpdmErrSelectionRange when 1000 are held.
    [[nodiscard]] QelError AddRange(uint32_t anchor, uint32_t otherEnd);
    // Count 0; the block stays for the next selection.
    void Clear() { count = 0; }
    void Free();
    // ordered: the lower position first.
    [[nodiscard]] QelError GetRange(uint32_t index, CpRange* rangeOut, bool ordered) const;
    [[nodiscard]] QelError SetRange(uint32_t index, const CpRange* range);
    const CpRange* GetRanges() const { return ranges; }
    // The lower start and the higher end of the first and the last range, each ordered first.
    [[nodiscard]] QelError GetExtent(CpRange* extentOut) const;
    // Direction 0 keeps the current one; forwards starts at index 0, backwards at count - 1.
    [[nodiscard]] QelError StartIteration(uint32_t direction);
    // The next range, ordered; wpdmErrEndOfSelection (direction cleared) past the end.
    [[nodiscard]] QelError NextRange(CpRange* rangeOut);

    // Fields, in order.
    uint32_t story = 0;
    uint32_t count = 0;
    CpRange* ranges = nullptr; // C heap, kSelectionListCapacity entries once allocated
    uint32_t iterationDirection = kSelectionNoDirection;
    int32_t iterationIndex = 0;
};

// range with its lower position first.
CpRange OrderedRange(const CpRange& range);

}  // namespace scribon
