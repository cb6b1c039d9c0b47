// The selection list: one block of 1000 ranges, allocated on first use and reused.
#include "word/model/journals/SelectionList.h"

#include <cstdlib>

namespace scribon {

// Holds ranges in the order they were added and hands them out by index or through a walk. Ends
// are ordered on copies through OrderedRange, so the stored anchor side survives. StartIteration
// must precede NextRange, and the walk tests the current count at each step, so changing the list
// during a walk affects it.
CpRange OrderedRange(const CpRange& range) {
    return range.start <= range.end ? range : CpRange{range.end, range.start};
}

QelError SelectionList::AddRange(uint32_t anchor, uint32_t otherEnd) {
    if (!ranges) {
        ranges = static_cast<CpRange*>(std::malloc(kSelectionListCapacity * sizeof(CpRange)));
        if (!ranges) return wordErrMemoryError;
    }
    if (count >= kSelectionListCapacity) return wpdmErrSelectionRange;
    ranges[count++] = CpRange{anchor, otherEnd};
    return kQelOk;
}

// Resetting both fields lets a later AddRange allocate anew and makes a repeated Free do nothing.
void SelectionList::Free() {
    std::free(ranges);
    ranges = nullptr;
    count = 0;
}

QelError SelectionList::GetRange(uint32_t index, CpRange* rangeOut, bool ordered) const {
    if (index >= count) return wpdmErrSelectionRange;
    if (!rangeOut) return generalErrInvalidParameter;
    *rangeOut = ordered ? OrderedRange(ranges[index]) : ranges[index];
    return kQelOk;
}

QelError SelectionList::SetRange(uint32_t index, const CpRange* range) {
    if (index >= count) return wpdmErrSelectionRange;
    if (!range) return generalErrInvalidParameter;
    ranges[index] = *range;
    return kQelOk;
}

QelError SelectionList::GetExtent(CpRange* extentOut) const {
    if (count == 0) return wpdmErrSelectionRange;
    if (!extentOut) return generalErrInvalidParameter;
    // Ranges between the first and the last are not looked at. A first range 30 to 20 and a last
    // range 5 to 10 give 5 to 30.
    const CpRange first = OrderedRange(ranges[0]), last = OrderedRange(ranges[count - 1]);
    extentOut->start = first.start < last.start ? first.start : last.start;
    extentOut->end = first.end > last.end ? first.end : last.end;
    return kQelOk;
}

QelError SelectionList::StartIteration(uint32_t direction) {
    if (direction == kSelectionNoDirection) direction = iterationDirection;
    if (direction != kSelectionForwards && direction != kSelectionBackwards) return wpdmErrNoIteration;
    iterationDirection = direction;
    // An empty list gives -1 backwards, which NextRange reports as the end at once.
    iterationIndex = direction == kSelectionForwards ? 0 : int32_t(count) - 1;
    return kQelOk;
}

QelError SelectionList::NextRange(CpRange* rangeOut) {
    if (!rangeOut) return generalErrInvalidParameter;
    if (iterationDirection == kSelectionForwards) {
        if (iterationIndex < 0 || uint32_t(iterationIndex) >= count) {
            // Once cleared, another walk needs an explicit direction; StartIteration with
            // direction 0 then returns wpdmErrNoIteration.
            iterationDirection = kSelectionNoDirection;
            return wpdmErrEndOfSelection;
        }
        *rangeOut = OrderedRange(ranges[iterationIndex++]);
        return kQelOk;
    }
    if (iterationDirection == kSelectionBackwards) {
        if (iterationIndex < 0) {
            iterationDirection = kSelectionNoDirection;
            return wpdmErrEndOfSelection;
        }
        // Reached when the list became shorter during a backwards walk, for example through Clear.
        if (uint32_t(iterationIndex) >= count) return wpdmErrSelectionRange;
        *rangeOut = OrderedRange(ranges[iterationIndex--]);
        return kQelOk;
    }
    return wpdmErrNoIteration;
}

}  // namespace scribon
