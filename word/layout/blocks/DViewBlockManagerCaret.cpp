// The block manager's selection questions, reveals, caret moves across children and pen routing.
#include "word/layout/blocks/DViewBlockManager.h"

#include "foundation/base/CallbackList.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/blocks/DTextBlock.h"

#include <algorithm>
#include <memory>

namespace scribon {

namespace {

// The limits stop one short of kBlockUnknown because the reveal records use that value to mean
// "jump, not scroll". A very large distance therefore saturates to kBlockUnknown - 1 and still
// reads as a scroll, and its negation stays in range too.
int32_t CaretManagerSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -int64_t(kBlockUnknown - 1), int64_t(kBlockUnknown - 1)));
}

// Deletes a temporary child when the holder goes.
struct CaretManagerTemporary {
    DViewBlock* block = nullptr;
    // Set only after the child has been created or found to be temporary. Children taken from the
    // manager's own list leave it false, so the destructor does not delete something still on the
    // screen.
    bool owned = false;
    ~CaretManagerTemporary() {
        if (owned && block) block->DeletingDestructor(1);
    }
};

} // namespace

// Turns a range and an end selector into one position that lies inside the range. Selector 0 gives
// the low end, 2 gives the moving end (range.end, whichever side it is on), and other values give
// the high end.
uint32_t DViewBlockManager::GetRangeAnchor(const CpRange& range, uint32_t whichEnd) const {
    const bool higher = (whichEnd != 0 && whichEnd != 2) || (whichEnd == 2 && range.end >= range.start);
    const uint32_t low = std::min(range.start, range.end), high = std::max(range.start, range.end);
    // The high end is exclusive, so a non-empty range answers with its last position. {10, 20}
    // gives 19 for selector 1; {20, 10} gives 10 for selector 2 because its moving end is the low
    // one. An empty range at 10 gives 10.
    if (higher) return high > low ? high - 1 : high;
    return low;
}

// ---- visibility and reveals --------------------------------------------------------------------------------

QelError DViewBlockManager::GetSelectionVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                                   int32_t availableWidth, int32_t availableHeight,
                                                   uint32_t* resultOut) {
    // The result starts at 2, which also stands when no child can answer. PickRevealRange reads 0
    // as "nothing to reveal" and, under policy 1, 1 as a range worth picking.
    if (!request || !resultOut) return wordViewErrIndexOutOfRange;
    *resultOut = 2;
    if (request->policy > 3) return wordViewErrIndexOutOfRange;
    // Outside policy 1 a single position decides: the child holding the anchor answers for the
    // whole range, and an anchor with no child on the screen leaves 2.
    if (request->policy != 1) {
        const uint32_t anchor = GetRangeAnchor(CpRange{from, to}, request->whichEnd);
        if (DViewBlock* child = ChildAt(anchor))
            return child->GetSelectionVisibility(from, to, request, availableWidth, availableHeight, resultOut);
        return kQelOk;
    }
    if (children.count == 0) return kQelOk;
    const uint32_t a = std::min(from, to), b = std::max(from, to);
    DViewBlock* first = children.First();
    DViewBlock* last = children.Last();
    // The range covers each child from the first one's start to the last one's end, so no child
    // has to be asked.
    if (a <= first->start && b >= last->end) {
        *resultOut = 0;
        return kQelOk;
    }
    DViewBlock* holder = ChildAt(a);
    // b is exclusive, so the last position of a non-empty range is b - 1. Asking for b itself
    // could name the child after the range.
    DViewBlock* endHolder = ChildAt(b > a ? b - 1 : b);
    // Here one child alone can show the range. With children 10-30, 30-60 and 60-90, the range
    // 70-120 starts in the last child and 0-15 ends in the first, so that child answers. The range
    // 20-70 touches several children and falls through to the overlap test.
    if ((holder && holder == endHolder) || holder == last || endHolder == first) {
        DViewBlock* child = holder ? holder : endHolder;
        return child->GetSelectionVisibility(from, to, request, availableWidth, availableHeight, resultOut);
    }
    if (b > first->start && a < last->end) *resultOut = 0;
    return kQelOk;
}

// The child on the screen that holds the anchor answers. If there is none, a temporary child is
// built just to measure and is deleted on return, so the manager's list stays as it was.
QelError DViewBlockManager::GetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                                uint32_t flag, HorizontalReveal* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    if (flag == 3) flag = 0;
    const uint32_t anchor = GetRangeAnchor(CpRange{from, to}, whichEnd);
    if (DViewBlock* child = ChildAt(anchor)) return child->GetHorizontalReveal(from, to, whichEnd, second, flag, record);
    CaretManagerTemporary temporary;
    // An empty range may sit at the exclusive end, where no child begins; the clamp moves it to
    // the last position that a child can hold.
    if (QelError e = CreateChildAt(&temporary.block, std::min(anchor, end - 1))) return e;
    temporary.owned = true;
    // Only mode 0 has the temporary child placed, with its own start at the view's top. In other
    // modes it answers without being placed. If placing fails, the holder still deletes it.
    if (record->mode == 0) {
        if (QelError e = PlaceChild(temporary.block, screen.top, kBlockUnknown, temporary.block->start, 0)) return e;
    }
    return temporary.block->GetHorizontalReveal(from, to, whichEnd, second, flag, record);
}

// Works on a private ManagerRevealRecord and copies its vertical part back before returning, even
// on an error. An anchor on the screen skips this and hands the caller's record straight to the
// child.
QelError DViewBlockManager::GetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                              uint32_t policy, VerticalReveal* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    const CpRange range{from, to};
    ManagerRevealRecord own{};
    own.vertical = *record;
    own.allowance = record->limit;
    if (policy == 3) {
        own.hint = 2;
        // With no allowance, any distance above 0 fails the limit when the limit applies, so
        // RevealAbove then gives a top position to jump to rather than a scroll.
        own.allowance = 0;
        const QelError e = RevealAbove(range, whichEnd, second, 0, &own);
        *record = own.vertical;
        return e;
    }
    const uint32_t anchor = GetRangeAnchor(range, whichEnd);
    if (DViewBlock* child = ChildAt(anchor)) return child->GetVerticalReveal(from, to, whichEnd, second, policy, record);
    const DViewBlock* last = children.Last();
    // The anchor is known to be in no child here, so being before the last child's end places it
    // above the view. With no children at all the search goes downwards from the manager's start.
    const bool above = last ? anchor < last->end : false;
    const QelError e = above ? RevealAbove(range, whichEnd, second, policy, &own)
                             : RevealBelow(range, whichEnd, second, policy, &own);
    *record = own.vertical;
    return e;
}

// Chooses which of the selection's ranges RevealSelection should bring into view. doneOut starts
// true and is cleared only at the end, so each early success return, such as an empty selection or
// a range already shown, means there is nothing to move.
QelError DViewBlockManager::PickRevealRange(const RevealRequest* request, CpRange* rangeOut, bool* doneOut) {
    if (!request || !rangeOut || !doneOut) return wordViewErrIndexOutOfRange;
    *doneOut = true;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    const auto pickByOrder = [&]() -> CpRange {
        uint32_t pick = count - 1;
        // Selector 0 picks the range that lies lowest in position and keeps the earlier one on a
        // tie; selector 1 picks the highest and takes the later one on a tie. Other selectors keep
        // the last range in the list.
        if (request->whichEnd == 0 || request->whichEnd == 1) {
            pick = 0;
            for (uint32_t i = 1; i < count; ++i) {
                const bool lower = std::min(ranges[i].start, ranges[i].end) < std::min(ranges[pick].start, ranges[pick].end);
                if ((request->whichEnd == 0 && lower) || (request->whichEnd == 1 && !lower)) pick = i;
            }
        }
        return ranges[pick];
    };
    CpRange chosen = ranges[0];
    switch (request->policy) {
    case 0:
    case 3: chosen = ranges[0]; break;
    case 1: {
        bool found = false;
        // The order of the ranges matters: the first one answering 0 ends the whole reveal, while
        // the first one answering 1 is chosen and the ranges after it are not asked.
        for (uint32_t i = 0; i < count && !found; ++i) {
            uint32_t shown = 2;
            if (QelError e = GetSelectionVisibility(ranges[i].start, ranges[i].end, request, screen.width,
                                                    screen.height, &shown))
                return e;
            if (shown == 0) return kQelOk;
            if (shown == 1) {
                chosen = ranges[i];
                found = true;
            }
        }
        if (!found) chosen = pickByOrder();
        break;
    }
    case 2: chosen = pickByOrder(); break;
    default: return wordViewErrIndexOutOfRange;
    }
    // Policy 3 skips this question, so its range is revealed even when it is already in view.
    if (request->policy != 3) {
        uint32_t shown = 2;
        // Policy 1 is replaced by 0 for the second question. Otherwise GetSelectionVisibility
        // would take its whole-range branch again instead of asking the child that holds the
        // anchor.
        const RevealRequest asked{request->whichEnd, request->second, request->policy == 1 ? 0u : request->policy};
        if (QelError e = GetSelectionVisibility(chosen.start, chosen.end, &asked, screen.width, screen.height, &shown))
            return e;
        if (shown == 0) return kQelOk;
    }
    *rangeOut = chosen;
    *doneOut = false;
    return kQelOk;
}

// The pixels from a text child's start to the bottom of the line that holds a position.
static QelError CaretManagerHeightThrough(DViewBlock* child, uint32_t position, int32_t* heightOut) {
    if (auto* text = dynamic_cast<DTextBlock*>(child)) {
        int32_t h = 0;
        // The measured range is half open, so position + 1 takes in the line that holds the
        // position. Other kinds of child have no lines to measure here and answer with their full
        // height.
        if (QelError e = text->MeasureHeight(child->start, position + 1, kBlockUnknown, &h)) return e;
        *heightOut = h;
        return kQelOk;
    }
    return child->GetHeight(heightOut);
}

// Adds up heights from the view's top upwards, building, measuring and deleting one temporary
// child at a time, until the anchor is reached or the allowance is passed. The outcome is a
// negative scroll when it fits, or else a top position with scroll set to kBlockUnknown.
QelError DViewBlockManager::RevealAbove(const CpRange& range, uint32_t whichEnd, uint32_t, uint32_t,
                                        ManagerRevealRecord* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    // Keeps the anchor on a position that a child can hold, since an empty range may sit at the
    // exclusive end.
    const uint32_t anchor = std::min(GetRangeAnchor(range, whichEnd), end - 1);
    // The distance from the anchor's line to the view's top, measured upwards.
    int64_t distance = 0;
    // With no children on the screen the walk begins at the manager's end and goes up from there.
    uint32_t position = end;
    if (DViewBlock* first = children.First()) {
        position = first->start;
        uint32_t top = kQelUnknown;
        int32_t offset = 0;
        if (QelError e = first->GetTopPosition(&top, &offset)) return e;
        // Only a text child whose top position lies past its start has to be measured. For the
        // others the offset alone is the starting distance, and an unknown offset counts as 0.
        if (auto* text = dynamic_cast<DTextBlock*>(first); text && top != kQelUnknown && top > first->start) {
            int32_t above = 0;
            if (QelError e = text->MeasureHeight(first->start, top, kBlockUnknown, &above)) return e;
            int32_t topLine = 0;
            if (QelError e = text->MeasureHeight(top, top + 1, kBlockUnknown, &topLine)) return e;
            distance = int64_t(above) - topLine + (offset == kBlockUnknown ? 0 : offset);
        } else {
            distance = offset == kBlockUnknown ? 0 : offset;
        }
    }
    uint32_t target = anchor;
    while (position > start && anchor < position) {
        // Once the distance has passed the allowance a scroll is ruled out, so building more
        // children would be wasted work. The anchor may then not have been reached, and target
        // still holds the bare anchor.
        if (record->vertical.limitApplies && distance > record->allowance) break;
        DViewBlock* child = nullptr;
        if (QelError e = CreateChildAt(&child, position - 1)) return e;
        int32_t h = 0;
        QelError e = child->GetHeight(&h);
        // This is the child that holds the anchor, so only its part from the top of the anchor's
        // line downwards counts. The children passed on the way add their full height.
        if (e == kQelOk && anchor >= child->start) {
            int32_t through = 0;
            if ((e = CaretManagerHeightThrough(child, anchor, &through)) == kQelOk) {
                int32_t lineHeight = 0;
                if (auto* text = dynamic_cast<DTextBlock*>(child)) {
                    LineInfo line{};
                    if ((e = text->FindLine(anchor, true, nullptr, &line)) == kQelOk) {
                        lineHeight = int32_t(line.value);
                        target = line.start;
                    }
                } else {
                    lineHeight = through;
                    target = child->start;
                }
                // For a child 100 high whose anchor line runs from 40 to 60, through is 60 and
                // lineHeight 20, giving 100 - 60 + 20 = 60. For a child that is not text, through
                // cancels out and the full height is added.
                distance += int64_t(h) - through + lineHeight;
            }
        } else if (e == kQelOk) {
            distance += h;
        }
        // The start must be read before the child is deleted, and the error is returned only after
        // the deletion so that a failed measurement does not leak the child.
        position = child->start;
        DeleteChild(child);
        if (e) return e;
    }
    const bool fits = !record->vertical.limitApplies || distance <= record->allowance;
    // Both conditions are needed: the walk may stop early on the allowance, or end on the anchor's
    // child with too large a distance. For a distance of 60 and an allowance of 599, scroll
    // becomes -60 and 539 is left.
    if (fits && anchor >= position) {
        record->vertical.scroll = -CaretManagerSaturate(distance);
        record->allowance = CaretManagerSaturate(record->allowance - distance);
        return kQelOk;
    }
    record->vertical.scroll = kBlockUnknown;
    record->vertical.topPosition = target;
    record->vertical.topOffset = 0;
    // A walk that stopped early leaves the target in the middle of a line, so the anchor's child
    // is built once more to move it to the line's start, or to the child's start if it is not
    // text. Failures here are not returned; the target set above then stands.
    if (auto* text = dynamic_cast<DTextBlock*>(ChildAt(anchor)); text == nullptr) {
        DViewBlock* child = nullptr;
        if (CreateChildAt(&child, anchor) == kQelOk) {
            if (auto* t = dynamic_cast<DTextBlock*>(child)) {
                LineInfo line{};
                if (t->FindLine(anchor, true, nullptr, &line) == kQelOk) record->vertical.topPosition = line.start;
            } else {
                record->vertical.topPosition = child->start;
            }
            DeleteChild(child);
        }
    }
    return kQelOk;
}

// The downward counterpart of RevealAbove: it measures from the view's bottom to the bottom of the
// anchor's line. When that is too far it works out the top position that puts the line at the
// bottom.
QelError DViewBlockManager::RevealBelow(const CpRange& range, uint32_t whichEnd, uint32_t, uint32_t,
                                        ManagerRevealRecord* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    const uint32_t anchor = std::min(GetRangeAnchor(range, whichEnd), end - 1);
    int64_t distance = 0;
    uint32_t position = start;
    if (DViewBlock* last = children.Last()) {
        position = last->end;
        // What the last child holds below the view.
        int32_t below = 0;
        if (QelError e = last->Scroll(2, 1, kBlockUnknown - 1, &below, nullptr)) return e;
        // Free space under the last child is taken off first. If nothing is hidden, the view ends
        // at 800 and the child at 700, distance starts at -100; a next child of 60 brings it to
        // -40 and one of 150 brings it to 50.
        distance = std::max(below, 0) - (Bottom() - (last->screen.top + last->screen.height));
    }
    while (position < end) {
        if (record->vertical.limitApplies && distance > record->allowance) break;
        DViewBlock* child = nullptr;
        if (QelError e = CreateChildAt(&child, position)) return e;
        QelError e = kQelOk;
        int32_t h = 0;
        const bool holds = anchor < child->end;
        // The anchor's child counts only down to the bottom of the anchor's line, because what
        // follows that line need not come into view.
        if (holds) e = CaretManagerHeightThrough(child, anchor, &h);
        else e = child->GetHeight(&h);
        // Read before the deletion. Since position moves to the child's end even when that child
        // holds the anchor, anchor < position afterwards tells that the walk arrived.
        position = child->end;
        DeleteChild(child);
        if (e) return e;
        distance += h;
        if (holds) break;
    }
    const bool reached = anchor < position;
    const bool fits = reached && (!record->vertical.limitApplies || distance <= record->allowance);
    if (fits) {
        // A distance below 0 means the line already fits in the free space, so the scroll is 0 and
        // not a move upwards.
        record->vertical.scroll = CaretManagerSaturate(std::max<int64_t>(distance, 0));
        record->allowance = CaretManagerSaturate(record->allowance - distance);
        return kQelOk;
    }
    // Too far for a scroll: the view jumps so that the anchor's line ends at the view's bottom.
    record->vertical.scroll = kBlockUnknown;
    record->vertical.topPosition = anchor;
    record->vertical.topOffset = 0;
    DViewBlock* child = nullptr;
    if (QelError e = CreateChildAt(&child, anchor)) return e;
    QelError e = kQelOk;
    if (auto* text = dynamic_cast<DTextBlock*>(child)) {
        uint32_t top = child->start;
        int32_t overshoot = 0, missing = 0;
        // Walks up one view height from the anchor, taking at least 1 so that an empty view still
        // gives a top position. What the child lacks to fill that height comes back in missing.
        e = text->WalkUp(std::max(screen.height, 1), anchor, &top, &overshoot, &missing);
        if (e == kQelOk) {
            record->vertical.topPosition = top;
            record->vertical.topOffset = overshoot;
            record->vertical.missingAbove = missing;
        }
    } else {
        record->vertical.topPosition = child->start;
    }
    // The start is saved because the child is deleted before the loop over the earlier children
    // begins.
    const uint32_t childStart = child->start;
    DeleteChild(child);
    if (e) return e;
    // What the anchor's child could not fill above is taken from the children before it.
    uint32_t p = childStart;
    int32_t missing = record->vertical.missingAbove;
    // Each pass hands the remaining gap to the child before and takes that child's top position as
    // the new one. p moves down to the child's start each time, so the loop ends at the manager's
    // start at the latest; a gap left there is reported in missingAbove.
    while (missing > 0 && p > start) {
        DViewBlock* before = nullptr;
        if (QelError m = CreateChildAt(&before, p - 1)) return m;
        uint32_t top = before->start;
        int32_t over = 0;
        const QelError m = before->MeasureFromEnd(&missing, &top, &over);
        p = before->start;
        DeleteChild(before);
        if (m) return m;
        record->vertical.topPosition = top;
        record->vertical.topOffset = over;
    }
    record->vertical.missingAbove = missing;
    return kQelOk;
}

// Runs in a fixed order: pick the range, scroll sideways, then find and apply the vertical move.
// The sideways step happens only if a child on the screen holds the anchor, while the vertical
// step can also reach positions off the screen.
QelError DViewBlockManager::RevealSelection(const RevealRequest* request) {
    if (!request) return wordViewErrIndexOutOfRange;
    CpRange range{};
    bool done = true;
    if (QelError e = PickRevealRange(request, &range, &done)) return e;
    if (done) return kQelOk;
    const uint32_t anchor = GetRangeAnchor(range, request->whichEnd);
    if (DViewBlock* child = ChildAt(anchor)) {
        HorizontalReveal horizontal{0, 0, screen.width};
        if (QelError e = child->GetHorizontalReveal(range.start, range.end, request->whichEnd, request->second,
                                                    request->policy == 3 ? 0 : request->policy, &horizontal))
            return e;
        if (horizontal.scroll != 0) {
            if (QelError e = ScrollToX(CaretManagerSaturate(int64_t(screen.contentX) + horizontal.scroll))) return e;
        }
    }
    ManagerRevealRecord record{};
    // A scroll has to stay below one full view height: a view of 600 allows 599, and anything
    // further becomes a jump to a top position.
    record.allowance = screen.height > 0 ? screen.height - 1 : 0;
    record.vertical.mode = 0;
    record.vertical.limit = record.allowance;
    record.vertical.windowHeight = screen.height;
    record.vertical.limitApplies = 1;
    record.vertical.topPosition = kQelUnknown;
    // An empty view has no children to compare the anchor with, so the hint gives the direction.
    // Hint 1, set at the very start, sends the search down; hint 2, set when the top position is
    // unknown, sends it up from the end.
    if (screen.height == 0) {
        if (screen.topPosition == start && screen.topOffset == 0) record.hint = 1;
        else if (screen.topPosition == kQelUnknown) record.hint = 2;
    }
    // The child is looked up again rather than kept from the sideways step, because ScrollToX may
    // have run in between.
    if (DViewBlock* child = ChildAt(anchor)) {
        // A child on the screen answers for the part of the view from its top down.
        const int32_t window = std::max(Bottom() - child->screen.top, 1);
        // The first child works with the whole view height. A later child gets only what lies
        // below its top: with the bottom at 600 and its top at 450, that is 150.
        record.vertical.windowHeight = child == children.First() ? screen.height : window;
        if (QelError e = child->GetVerticalReveal(range.start, range.end, request->whichEnd, request->second,
                                                  request->policy == 3 ? 0 : request->policy, &record.vertical))
            return e;
    } else {
        const DViewBlock* first = children.First();
        const bool above = record.hint == 2 || (record.hint == 0 && first && anchor < first->start);
        if (QelError e = above ? RevealAbove(range, request->whichEnd, request->second, request->policy, &record)
                               : RevealBelow(range, request->whichEnd, request->second, request->policy, &record))
            return e;
    }
    // kBlockUnknown in scroll asks for a jump. Without a top position there is nowhere to go and
    // the view stays as it is; a negative offset is raised to 0.
    if (record.vertical.scroll == kBlockUnknown) {
        if (record.vertical.topPosition == kQelUnknown) return kQelOk;
        return SetTopPosition(record.vertical.topPosition, std::max(record.vertical.topOffset, 0));
    }
    if (record.vertical.scroll != 0) return ScrollView(1, record.vertical.scroll);
    return kQelOk;
}

// ---- the caret ----------------------------------------------------------------------------------------------

QelError DViewBlockManager::GetCaretPosition(uint32_t* position, DViewBlock* reference) {
    if (!position) return wordViewErrIndexOutOfRange;
    // A position that is already within the manager is kept, and its end counts as within. Only an
    // unknown or outside position is replaced, using the child that holds the selection's anchor.
    if (*position != kQelUnknown && *position >= start && *position <= end) return kQelOk;
    const uint32_t anchor = selectionState ? selectionState->first : kQelUnknown;
    if (anchor == kQelUnknown) return kQelOk;
    if (DViewBlock* child = ChildAt(anchor)) return child->GetCaretPosition(position, reference);
    // The anchor belongs to no child of this manager, so the position is left unchanged and the
    // call still succeeds.
    if (anchor < start || anchor >= end) return kQelOk;
    CaretManagerTemporary temporary;
    if (QelError e = TemporaryChildAt(anchor, &temporary.block)) return e;
    temporary.owned = true;
    return temporary.block->GetCaretPosition(position, reference);
}

// Sets both caret ends from the start of the first range. An empty selection leaves the state
// untouched.
QelError DViewBlockManager::InitCaretFromSelection() {
    if (!selectionState) return wordViewErrIndexOutOfRange;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    uint32_t position = ranges[0].start;
    // In a backward range, start is the exclusive upper end and may already belong to the next
    // paragraph. With a paragraph 10-20, {20, 12} becomes 19 and stays in the selected paragraph,
    // while {15, 12} keeps 15. If the bounds cannot be read, the position is kept.
    if (ranges[0].start > ranges[0].end && position > 0) {
        uint32_t paraStart = 0, paraEnd = 0;
        if (environment->model->GetParagraphBounds(story, position - 1, &paraStart, &paraEnd) == kQelOk &&
            paraEnd == position)
            position -= 1;
    }
    selectionState->first = selectionState->second = position;
    return kQelOk;
}

// Finds how many nested tables enclose the whole selection, by asking for the table at each level
// from the outside in until one is missing or does not cover all the ranges.
QelError DViewBlockManager::ComputeCaretLevel() {
    if (!selectionState) return wordViewErrIndexOutOfRange;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    uint32_t a = kQelUnknown, b = 0;
    for (uint32_t i = 0; i < count; ++i) {
        a = std::min({a, ranges[i].start, ranges[i].end});
        b = std::max({b, ranges[i].start, ranges[i].end});
    }
    int32_t deepest = 0;
    for (uint32_t n = 0; n < 8; ++n) {
        uint32_t from = start, to = end;
        uint8_t isTable = 0;
        if (QelError e = environment->model->GetTableRangeAtLevel(story, a, n, &from, &to, &isTable)) return e;
        // The table must reach over both the lowest and the highest selected position. A selection
        // inside a table within a table passes levels 0 and 1 and fails at 2, so deepest ends as
        // 2.
        if (!isTable || from > a || to < b) break;
        deepest = int32_t(n) + 1;
    }
    // Several ranges count one level shallower: a depth of 2 becomes 1, and 0 would become -1,
    // which the max below brings back to 0.
    if (count > 1) deepest -= 1;
    selectionState->level = std::max(deepest, 0);
    return kQelOk;
}

// Puts the caret (or the moving end of an extended selection) at a position just across a child boundary.
QelError CaretManagerPlace(DViewBlockManager* manager, uint32_t keys, uint32_t target, uint8_t* handledOut,
                           int32_t* remainderOut) {
    ViewSelectionState* state = manager->selectionState;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = manager->environment->model->GetSelection(manager->story, &count, &ranges)) return e;
    CpRange range{target, target};
    // When extending, the fixed end stays where the first range started and only the moving end
    // goes to the target.
    if ((keys & kKeyExtend) && count > 0 && ranges) range.start = ranges[0].start;
    ISelectionChanger* changer = manager->environment->selectionChanger;
    if (!changer) return wordViewErrIndexOutOfRange;
    if (QelError e = changer->SetSelection(manager->story, 1, &range, 2, kQelUnknown, kQelUnknown)) return e;
    // The caret state changes only after the selection has been set, so a failure leaves it as it
    // was. The anchor in first moves only when not extending; second follows the target either
    // way.
    if (state) {
        state->caretAtLineEnd = 0;
        if (!(keys & kKeyExtend)) state->first = target;
        state->second = target;
    }
    *handledOut = 1;
    if (remainderOut) *remainderOut = 0;
    return kQelOk;
}

// The position in a text child's first or last line under the desired x.
QelError CaretManagerLineTarget(DTextBlock* text, bool lastLine, uint32_t* targetOut) {
    LineInfo line{};
    // The end is exclusive, so end - 1 is what finds the last line.
    if (QelError e = text->FindLine(lastLine ? text->end - 1 : text->start, true, nullptr, &line)) return e;
    ViewSelectionState* state = text->selectionState;
    // The desired x is brought into the text child's own coordinates by taking off its offset.
    // When no x is being kept, 0 is used and the offset still comes off.
    int32_t x = (state && state->desiredX != kBlockUnknown ? state->desiredX : 0) - text->xOffset;
    text->context.start = line.start;
    text->context.limit = text->end;
    uint32_t p = kQelUnknown; // located by x
    if (QelError e = text->environment->renderEngine->LocateInLine(&text->context, &p, &x, false, nullptr, nullptr,
                                                                    nullptr, nullptr))
        return e;
    // A miss, or a hit past the text, falls back to the child's last position. The max below keeps
    // the result from landing before the chosen line.
    if (p == kQelUnknown || p >= text->end) p = text->end - 1;
    *targetOut = std::max(p, line.start);
    return kQelOk;
}

// Starts with the child that holds the focus and goes up child by child until one handles the
// move. If the manager's start is reached first, handledOut stays 0 for the caller. MoveCaret
// clears handledOut beforehand, and the loop depends on that.
QelError DViewBlockManager::MoveCaretBackward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                              int32_t* remainderOut) {
    CpRange range{};
    uint32_t focus = 0;
    if (QelError e = GetSelectionRange(direction, keys, &range, &focus)) return e;
    // The loop looks up position - 1, so one more than the focus selects the focus's own child.
    // With children 10-30 and 30-50 and a focus of 40, the first pass takes 30-50, then position
    // becomes 30 and the second pass finds 29.
    uint32_t position = std::min(focus + 1, end);
    bool crossed = false;
    while (!*handledOut && position > start) {
        // Declared inside the loop so that a temporary child is deleted at the end of each pass
        // and on each error return.
        CaretManagerTemporary holder;
        holder.block = ChildAt(position - 1);
        if (!holder.block) {
            if (QelError e = TemporaryChildAt(position - 1, &holder.block)) return e;
            holder.owned = true;
        }
        DViewBlock* child = holder.block;
        if ((keys & kKeyExtend) && selectionState) {
            // An extended selection whose level is below the manager's is first raised to this
            // level; after that, an anchor outside the child makes the selection snap to whole
            // rows. Both happen before the child moves the caret.
            if (selectionState->level < level) {
                if (QelError e = ReanchorSelection(child, 2)) return e;
            }
            if (selectionState->first != kQelUnknown &&
                (selectionState->first < child->start || selectionState->first >= child->end)) {
                if (QelError e = SnapSelectionToRows(child, 2)) return e;
            }
        }
        auto* text = dynamic_cast<DTextBlock*>(child);
        // The focus did not come from this text child, so the caret is placed directly instead of
        // asking the child to move it. A child of another kind goes on to MoveCaret even after a
        // crossing.
        if (crossed && text) {
            // Arrived from the child below: the caret enters at this child's end.
            uint32_t target = child->end - 1;
            if (direction == kMoveUp && !(keys & kKeyByUnit)) {
                if (QelError e = CaretManagerLineTarget(text, true, &target)) return e;
            } else if (direction == kMoveUp) {
                uint32_t a = 0, b = 0;
                if (QelError e = environment->model->GetParagraphBounds(story, child->end - 1, &a, &b)) return e;
                // The paragraph may have begun in an earlier child, so the target is held at this
                // child's start.
                target = std::max(a, child->start);
            }
            return CaretManagerPlace(this, keys, target, handledOut, remainderOut);
        }
        if (QelError e = child->MoveCaret(direction, keys, handledOut, remainderOut)) return e;
        position = child->start;
        crossed = true;
    }
    return kQelOk;
}

QelError DViewBlockManager::MoveCaretForward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                             int32_t* remainderOut) {
    CpRange range{};
    uint32_t focus = 0;
    if (QelError e = GetSelectionRange(direction, keys, &range, &focus)) return e;
    // Unlike the backward walk, this one looks up position itself, so the focus is used without
    // adding one.
    uint32_t position = std::max(focus, start);
    bool crossed = false;
    while (!*handledOut && position < end) {
        CaretManagerTemporary holder;
        holder.block = ChildAt(position);
        if (!holder.block) {
            if (QelError e = TemporaryChildAt(position, &holder.block)) return e;
            holder.owned = true;
        }
        DViewBlock* child = holder.block;
        if ((keys & kKeyExtend) && selectionState) {
            if (selectionState->level < level) {
                if (QelError e = ReanchorSelection(child, 2)) return e;
            }
            if (selectionState->first != kQelUnknown &&
                (selectionState->first < child->start || selectionState->first >= child->end)) {
                if (QelError e = SnapSelectionToRows(child, 2)) return e;
            }
        }
        auto* text = dynamic_cast<DTextBlock*>(child);
        if (crossed && text) {
            // Entering from above lands on the child's first position; only a downward move
            // without kKeyByUnit looks for the place under the desired x in the first line.
            uint32_t target = child->start;
            if (direction == kMoveDown && !(keys & kKeyByUnit)) {
                if (QelError e = CaretManagerLineTarget(text, false, &target)) return e;
            }
            return CaretManagerPlace(this, keys, target, handledOut, remainderOut);
        }
        if (QelError e = child->MoveCaret(direction, keys, handledOut, remainderOut)) return e;
        position = child->end;
        crossed = true;
    }
    return kQelOk;
}

// Moves the caret, or the moving end when extending, to the manager's start. An anchor inside a
// table is first pushed to the end of its outer row, so that a selection going up takes in that
// whole row.
QelError DViewBlockManager::MoveCaretToStart(uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    *handledOut = 1;
    CpRange range{start, start};
    if (keys & kKeyExtend) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
        uint32_t anchor = count && ranges ? ranges[0].start : start;
        if (anchor < end) {
            uint32_t from = start, to = end;
            uint8_t isTable = 0;
            // A backward range has its start as an exclusive end, so the position before it is the
            // one really selected: {20, 12} asks about 19 and finds that row rather than the next.
            const uint32_t asked = count && ranges && ranges[0].end < anchor && anchor > 0 ? anchor - 1 : anchor;
            if (QelError e = environment->model->GetTableRangeAtLevel(story, asked, 0, &from, &to, &isTable)) return e;
            if (isTable) {
                uint32_t rowStart = 0, rowEnd = 0;
                if (QelError e = environment->model->GetTableRowRange(story, asked, 1, &rowStart, &rowEnd, nullptr))
                    return e;
                anchor = rowEnd;
            }
        }
        range = CpRange{anchor, start};
    } else if (selectionState) {
        selectionState->caretAtLineEnd = 0;
        selectionState->first = selectionState->second = start;
        selectionState->reserved = kQelUnknown;
        selectionState->desiredX = kBlockUnknown;
        selectionState->level = kBlockUnknown;
    }
    if (QelError e = SetSingleSelection(range, 2)) return e;
    if (remainderOut) *remainderOut = 0;
    return kQelOk;
}

QelError DViewBlockManager::MoveCaretToEnd(uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    *handledOut = 1;
    // The end is exclusive, so the last caret position is end - 1; an empty manager uses its
    // start.
    const uint32_t last = end > start ? end - 1 : start;
    CpRange range{last, last};
    if (keys & kKeyExtend) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
        uint32_t anchor = count && ranges ? ranges[0].start : start;
        if (anchor < end) {
            uint32_t from = start, to = end;
            uint8_t isTable = 0;
            if (QelError e = environment->model->GetTableRangeAtLevel(story, anchor, 0, &from, &to, &isTable)) return e;
            if (isTable) {
                uint32_t rowStart = 0, rowEnd = 0;
                if (QelError e = environment->model->GetTableRowRange(story, anchor, 1, &rowStart, &rowEnd, nullptr))
                    return e;
                // The selection runs downwards, so the anchor goes to the row's start to include
                // the whole row, the reverse of what MoveCaretToStart does.
                anchor = rowStart;
            }
        }
        range = CpRange{anchor, last};
    } else if (selectionState) {
        selectionState->caretAtLineEnd = 0;
        selectionState->first = selectionState->second = last;
        selectionState->reserved = kQelUnknown;
        selectionState->desiredX = kBlockUnknown;
        selectionState->level = kBlockUnknown;
    }
    if (QelError e = SetSingleSelection(range, 2)) return e;
    if (remainderOut) *remainderOut = 0;
    return kQelOk;
}

QelError DViewBlockManager::MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    if (!handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    // The caret state is filled in only when needed: the anchor first, then the level if the
    // selection is being extended. The walks below compare both of them with each child.
    if (selectionState && selectionState->first == kQelUnknown) {
        if (QelError e = InitCaretFromSelection()) return e;
    }
    if ((keys & kKeyExtend) && selectionState && selectionState->level == kBlockUnknown) {
        if (QelError e = ComputeCaretLevel()) return e;
    }
    switch (direction) {
    case kMoveDown:
    case kMoveRight: return MoveCaretForward(direction, keys, handledOut, remainderOut);
    // With kKeyByUnit, line start and line end act on the whole manager. Without it they pass
    // through the children like the other moves.
    case kMoveLineStart:
        return (keys & kKeyByUnit) ? MoveCaretToStart(keys, handledOut, remainderOut)
                                   : MoveCaretBackward(direction, keys, handledOut, remainderOut);
    case kMoveLineEnd:
        return (keys & kKeyByUnit) ? MoveCaretToEnd(keys, handledOut, remainderOut)
                                   : MoveCaretForward(direction, keys, handledOut, remainderOut);
    case kMoveUp:
    case kMoveLeft: return MoveCaretBackward(direction, keys, handledOut, remainderOut);
    default: return kQelOk;
    }
}

// ---- selections across children -----------------------------------------------------------------------------

QelError DViewBlockManager::ReanchorSelection(DViewBlock* child, uint32_t reason) {
    // Moves the selection's fixed end to the caret anchor if that lies outside the child, then
    // records the manager's level. Callers test for a lower level first, so the change is not
    // repeated on each move. The reason passed on is 2 from key moves and 1 from pen moves.
    if (!child || !selectionState) return wordViewErrIndexOutOfRange;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    CpRange range = ranges[0];
    const uint32_t anchor = selectionState->first;
    if (anchor != kQelUnknown && !(anchor >= child->start && anchor <= child->end)) range.start = anchor;
    if (QelError e = SetSingleSelection(range, reason)) return e;
    selectionState->level = level;
    return kQelOk;
}

QelError DViewBlockManager::SnapSelectionToRows(DViewBlock* child, uint32_t reason) {
    if (!child || !selectionState) return wordViewErrIndexOutOfRange;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges) return kQelOk;
    const CpRange& lastRange = ranges[count - 1];
    // The last range already ends in this child, so there is nothing to snap.
    if (lastRange.end >= child->start && lastRange.end < child->end) return kQelOk;
    const uint32_t anchor = selectionState->first;
    if (anchor == kQelUnknown) return kQelOk;
    uint32_t from = start, to = end;
    uint8_t isTable = 0;
    if (QelError e = environment->model->GetTableRangeAtLevel(story, anchor, uint32_t(level), &from, &to, &isTable))
        return e;
    if (!isTable) return kQelOk;
    // Rows are asked for at level + 1 while the table was asked for at level; MoveCaretToStart and
    // MoveCaretToEnd pair 1 with 0 in the same way.
    uint32_t lastRowStart = 0, lastRowEnd = 0, firstRowStart = 0, firstRowEnd = 0;
    if (QelError e = environment->model->GetTableRowRange(story, lastRange.start, uint32_t(level) + 1, &lastRowStart,
                                                          &lastRowEnd, nullptr))
        return e;
    if (QelError e = environment->model->GetTableRowRange(story, ranges[0].start, uint32_t(level) + 1, &firstRowStart,
                                                          &firstRowEnd, nullptr))
        return e;
    const uint32_t earlyStart = std::min(lastRowStart, firstRowStart);
    const uint32_t lateEnd = std::max(lastRowEnd, firstRowEnd);
    // The direction follows the child. With the anchor's row at 150-200 and the child starting at
    // 100, the range becomes {200, 150}, so its moving end faces the child; a child at or below
    // that row gives {150, 200}.
    const CpRange range = child->start < firstRowStart ? CpRange{lateEnd, earlyStart} : CpRange{earlyStart, lateEnd};
    if (QelError e = SetSingleSelection(range, reason)) return e;
    selectionState->level = level;
    return kQelOk;
}

// ---- pen ----------------------------------------------------------------------------------------------------

QelError DViewBlockManager::FindChildAtPoint(const CanvasPoint* point, DViewBlock** childOut, bool* temporaryOut) {
    // Picks by height only: the first child whose bottom is below the point, or the last one if
    // the point is lower than all of them. Callers must delete the child when temporaryOut is
    // true, which they do by copying it into a CaretManagerTemporary.
    if (!point || !childOut || !temporaryOut) return wordViewErrIndexOutOfRange;
    *childOut = nullptr;
    *temporaryOut = false;
    for (uint32_t i = 0; i < children.count; ++i) {
        DViewBlock* child = children.items[i];
        if (child->screen.top + child->screen.height > point->y) {
            *childOut = child;
            return kQelOk;
        }
    }
    if (children.count > 0) {
        *childOut = children.Last();
        return kQelOk;
    }
    DViewBlock* child = nullptr;
    // With no children a temporary one stands in: the first child, placed from the bottom
    // downwards, for an empty view at its start, and otherwise the last child.
    const bool atStart = screen.height == 0 && (screen.topPosition == start || screen.contentY == 0);
    if (QelError e = CreateChildAt(&child, atStart ? start : end - 1)) return e;
    const QelError e = atStart ? PlaceChild(child, Bottom(), 0, child->start, 0)
                               : PlaceChild(child, screen.top, kBlockUnknown, kQelUnknown, kBlockUnknown);
    // The outputs are still empty here, so the caller could not delete the child; it has to go
    // before the error is returned.
    if (e) {
        DeleteChild(child);
        return e;
    }
    *childOut = child;
    *temporaryOut = true;
    return kQelOk;
}

QelError DViewBlockManager::OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                      uint8_t* handledOut) {
    if (!handledOut || !point) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (handled) return kQelOk;
    // A view of no height contains no points, so one exactly on its top edge is accepted instead.
    const bool inside = screen.height == 0 ? point->y == screen.top : !IsPointOutside(point);
    if (!inside) return kQelOk;
    CaretManagerTemporary holder;
    bool temporary = false;
    if (QelError e = FindChildAtPoint(point, &holder.block, &temporary)) return e;
    holder.owned = temporary;
    CanvasPoint clamped = *point;
    // The nearest child may not contain the point, for example when the point lies below the last
    // one, so the child is given a point moved into its area.
    if (QelError e = ClampPointToBlock(&clamped, holder.block, nullptr)) return e;
    return holder.block->OnPenDown(0, taps, keys, &clamped, handledOut);
}

QelError DViewBlockManager::OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                      uint8_t* handledOut) {
    if (!handledOut || !point) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (handled) return kQelOk;
    const uint32_t state = environment->callbackList ? environment->callbackList->state : 0;
    // In states 0 and 4 the move is reported as handled and nothing else happens. A missing
    // callback list counts as state 0.
    if (state == 0 || state == 4) {
        *handledOut = 1;
        return kQelOk;
    }
    CaretManagerTemporary holder;
    bool temporary = false;
    if (QelError e = FindChildAtPoint(point, &holder.block, &temporary)) return e;
    holder.owned = temporary;
    DViewBlock* child = holder.block;
    // The same two adjustments as when extending by keys, but an unknown level is skipped, since
    // this path does not work it out first. There is no test for a point outside the view, so a
    // drag past the edge still reaches the nearest child.
    if (selectionState && selectionState->level != kBlockUnknown && selectionState->level < level) {
        if (QelError e = ReanchorSelection(child, 1)) return e;
    }
    if (selectionState && selectionState->first != kQelUnknown &&
        (selectionState->first < child->start || selectionState->first >= child->end)) {
        if (QelError e = SnapSelectionToRows(child, 1)) return e;
    }
    CanvasPoint clamped = *point;
    if (QelError e = ClampPointToBlock(&clamped, child, this)) return e;
    return child->OnPenMove(0, taps, keys, &clamped, handledOut);
}

QelError DViewBlockManager::OnPenUp(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                    uint8_t* handledOut) {
    if (!handledOut) return wordViewErrIndexOutOfRange;
    if (!handled && selectionState && selectionState->first != kQelUnknown) {
        // The pen-up goes to the child that holds the selection's anchor, not to the one under the
        // pen. Its answer is dropped: the event counts as handled unless that child fails, even
        // when the anchor's child is off the screen.
        if (DViewBlock* child = ChildAt(selectionState->first)) {
            uint8_t ignored = 0;
            if (QelError e = child->OnPenUp(0, taps, keys, point, &ignored)) return e;
        }
    }
    *handledOut = 1;
    return kQelOk;
}

QelError DViewBlockManager::HitTestObject(const CanvasPoint* point, uint32_t* resultOut) {
    if (!point || !resultOut) return wordViewErrIndexOutOfRange;
    *resultOut = 0;
    CaretManagerTemporary holder;
    bool temporary = false;
    if (QelError e = FindChildAtPoint(point, &holder.block, &temporary)) return e;
    holder.owned = temporary;
    // FindChildAtPoint returns the nearest child even for a point beyond it, so a real hit has to
    // be checked before the child is asked.
    if (holder.block->IsPointOutside(point)) return kQelOk;
    return holder.block->HitTestObject(point, resultOut);
}

QelError DViewBlockManager::ActivateSelection(uint8_t* activatedOut) {
    if (!activatedOut) return wordViewErrIndexOutOfRange;
    *activatedOut = 0;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    // Activation needs exactly one range with something in it. The child lookup below also
    // requires both its first and last positions to lie in the same child on the screen; otherwise
    // the answer stays 0.
    if (count != 1 || !ranges || ranges[0].start == ranges[0].end) return kQelOk;
    const uint32_t a = std::min(ranges[0].start, ranges[0].end), b = std::max(ranges[0].start, ranges[0].end);
    DViewBlock* child = ChildAt(a);
    if (child && child == ChildAt(b - 1)) return child->ActivateSelection(activatedOut);
    return kQelOk;
}

}  // namespace scribon
