// The view block manager's selection reveal, text changes and mid-block shifting, and the three concrete
// managers of the outline and notes panes.
#include "slides/views/blocks/DViewBlockManager.h"

#include "slides/views/blocks/BlockArithmetic.h"

#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/blocks/DTextBlock.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>
#include <new>

namespace vistrel {

using namespace blockmath;

// ---- Showing the selection ----

uint32_t DViewBlockManager::SelectionEndFor(uint32_t activeEndMode, const uint32_t* pair) {
    // GetSelectionPositions fills the pair with the anchor at index 0 and the active end at index
    // 1, so a true answer from ResolveActiveEnd picks the active end.
    return pair[ResolveActiveEnd(activeEndMode, pair) ? 1 : 0];
}

// Turns the model's selection, given as slide, text object and offset, into two positions in the
// flattened text, then asks CheckSelectionVisible whether the view has to move. The answer goes to
// needsScroll; a failure is reported only through the return value.
QelError DViewBlockManager::GetSelectionPositions(const PresSelectionRequest* request, uint32_t* pair,
                                                  uint8_t* needsScroll) {
    if (!pair || !needsScroll || !request) return ssViewErrInvalidParam;
    *needsScroll = 0;
    if (!context || !context->model || !source) return ssViewErrInvalidParam;
    PresSelection s{};
    if (QelError e = context->model->GetSelection(&s)) return e;
    if (!PresSelectionIsValid(&s)) return ssViewErrInvalidParam;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    // Only the start of the range is used: an anchor text starting at 120 with an anchor offset of
    // 5 gives position 125.
    if (QelError e = source->GetObjectRange(s.anchorSlide, s.anchorText, &a, &b)) return e;
    if (QelError e = source->GetObjectRange(s.activeSlide, s.activeText, &c, &d)) return e;
    const uint32_t positions[2] = {a + s.anchorPosition, c + s.activePosition};
    if (request->checkKind > 2) return ssViewErrInvalidParam;
    uint32_t state = 2;
    if (QelError e = CheckSelectionVisible(positions[0], positions[1], request, uint32_t(visible.width),
                                           visible.height, &state))
        return e;
    // For check kind 1 with nothing to scroll the pair is left as the caller set it, so a caller
    // must look at needsScroll before reading the positions.
    if (request->checkKind != 1 || state != 0) {
        pair[0] = positions[0];
        pair[1] = positions[1];
    }
    *needsScroll = state != 0 ? 1 : 0;
    return kQelOk;
}

// Makes one attempt: check visibility, ask for a scroll target, then either scroll by a distance
// or set a new top. ShowSelection wraps it so that measured children are released on failure too.
QelError DViewBlockManager::ShowSelectionOnce(uint32_t activeEndMode, uint32_t checkKind) {
    const PresSelectionRequest request{activeEndMode, checkKind};
    uint32_t pair[2] = {0, 0};
    uint8_t needsScroll = 0;
    if (QelError e = GetSelectionPositions(&request, pair, &needsScroll)) return e;
    if (!needsScroll) return kQelOk;
    PresScrollTarget target;
    // Mode 1 searches below the visible part and mode 2 above it; mode 0 leaves the choice to
    // GetSelectionScrollTarget. A view with no height yet has no shown children to compare with,
    // so its top position decides: at the block's very start, content can only lie below.
    if (visible.height != 0) target.mode = 0;
    else if (visible.topPosition == start && visible.topLineOffset == 0) target.mode = 1;
    else if (visible.topPosition == kPresUnknown) target.mode = 2;
    else target.mode = 0;
    // A window 320 high gives a limit of 319, so a target a full window away already counts as out
    // of scrolling reach.
    target.limit = visible.height > 0 ? visible.height - 1 : 0;
    target.distance = 0;
    target.windowHeight = visible.height;
    target.limitApplies = 1;
    target.topPosition = 0;
    target.topLineOffset = 0;
    target.remainingHeight = 0;
    if (QelError e = GetSelectionScrollTarget(pair[0], pair[1], activeEndMode, checkKind, &target)) return e;
    // An unknown distance is the signal that the target is too far to scroll to. The top position
    // and line offset in the target are then the answer, and the distance must not be used as a
    // number.
    if (target.distance == kPresUnknownY) return SetTopPosition(target.topPosition, target.topLineOffset);
    if (target.distance != 0) return ScrollView(0, target.distance);
    return kQelOk;
}

QelError DViewBlockManager::ShowSelection(uint32_t activeEndMode, uint32_t checkKind) {
    // Children measured back from a far target are laid out again from the new top: they are kept for that,
    // and only for the length of this call.
    keepMeasured = true;
    const QelError e = ShowSelectionOnce(activeEndMode, checkKind);
    keepMeasured = false;
    DropSpareChildren();
    return e;
}

// Descends through the block tree: a visible child that holds the wanted end answers for itself,
// and otherwise the search goes above or below the visible children through RevealAbove or
// RevealBelow.
QelError DViewBlockManager::GetSelectionScrollTarget(uint32_t s, uint32_t e, uint32_t m, uint32_t k,
                                                     PresScrollTarget* target) {
    if (!target) return ssViewErrInvalidParam;
    const uint32_t pair[2] = {s, e};
    const uint32_t a = SelectionEndFor(m, pair);
    DViewBlock* child = nullptr;
    if (BlockStackFindPosition(&visibleChildren, a, &child, nullptr) == kQelOk)
        return child->GetSelectionScrollTarget(s, e, m, k, target);
    if (target->mode == 0) {
        DViewBlock* last = BlockStackBack(&visibleChildren);
        // Block ends are exclusive. With visible children covering 100 to 400, position 400 is
        // searched for below and position 50 above; having no visible children also leads upwards.
        target->mode = (last && a >= last->end) ? 1 : 2;
    }
    if (target->mode == 2) return RevealAbove(s, e, m, k, target);
    return RevealBelow(s, e, m, k, target);
}

// Finds the child holding the wanted end above the visible part, places it by its bottom edge, and
// lets it answer. The child's distance is then converted to this block's by adding the offset
// between the two.
QelError DViewBlockManager::RevealAbove(uint32_t s, uint32_t e, uint32_t m, uint32_t k, PresScrollTarget* target) {
    if (!target) return ssViewErrInvalidParam;
    const uint32_t pair[2] = {s, e};
    // The end position itself belongs to no child, so it is pulled back by one: in a block from
    // 100 to 200, position 200 becomes 199.
    const uint32_t a = std::min(std::max(SelectionEndFor(m, pair), start), end - 1);
    int32_t done = 0;
    // Upward amounts are negative, so adding the distance done uses up the limit: 319 with -200
    // done leaves 119.
    if (QelError error = ScrollTowardsStart(2, -std::max(target->limit, 0), &done, nullptr, a)) return error;
    target->limit = Sat(int64_t(target->limit) + done);
    DViewBlock* child = nullptr;
    int64_t offset = done;
    // With a limit in force the child can be made directly, because a target beyond the limit is
    // answered with a new top and needs no exact distance. Without one, the children in between
    // have to be measured to know how far away it is.
    if (target->limit > 0 || target->limitApplies) {
        if (QelError error = MakeChild(a, &child)) return error;
    } else {
        uint32_t walk = 0;
        if (DViewBlock* first = BlockStackFront(&pendingChildren)) {
            // The offset pairs with this child's end, since children above are placed by their
            // bottom edge; the loop then measures this child again as its first step.
            offset = int64_t(first->visible.y) - visible.y;
            walk = first->end;
        } else if (DViewBlock* front = BlockStackFront(&visibleChildren)) {
            // The part of the front child hidden above the top counts as distance already: 30
            // hidden rows start the walk at -30.
            offset = front->visible.contentY == kPresUnknownY ? 0 : -int64_t(front->visible.contentY);
            walk = front->start;
        } else {
            // With no children to start from, the walk begins at the block's end. A known height
            // of 500 with 120 scrolled past puts that end 380 below the visible top.
            offset = (height != kPresUnknownY && visible.contentY != kPresUnknownY)
                         ? int64_t(height) - visible.contentY
                         : 0;
            walk = end;
        }
        while (walk > start) {
            DViewBlock* made = nullptr;
            if (QelError error = MakeChild(walk - 1, &made)) return error;
            if (a >= made->start) {
                child = made;
                break;
            }
            int32_t h = 0;
            const QelError error = made->GetHeight(&h);
            walk = made->start;
            // The start is read before the child is deleted, and the error is tested after it, so
            // a failed measurement leaks nothing.
            delete made;
            if (error) return error;
            offset -= h;
        }
        if (!child) return ssViewErrBlockNotInList;
    }
    // The child is deleted here only when the push fails; once it is in the pending stack, the
    // later error returns leave it there.
    if (QelError error = BlockStackPushFront(&pendingChildren, child)) {
        delete child;
        return error;
    }
    int32_t childContentY = kPresUnknownY;
    if (visible.contentY != kPresUnknownY) {
        int32_t h = 0;
        auto* manager = dynamic_cast<DViewBlockManager*>(child);
        // Seen from its bottom edge, the child's whole height lies above, so that height becomes
        // its content offset. A nested manager is measured only up to the limit, which avoids
        // laying out a long slide in full.
        if (QelError error = manager ? manager->GetHeightLimited(&h, -std::max(target->limit, 0)) : child->GetHeight(&h))
            return error;
        childContentY = h;
    }
    if (QelError error = PlaceChild(child, Sat(int64_t(visible.y) + offset), childContentY, kPresUnknown,
                                    kPresUnknownY))
        return error;
    if (QelError error = child->GetSelectionScrollTarget(s, e, m, k, target)) return error;
    // The unknown distance is a marker and must pass through unchanged. A real one is summed: an
    // offset of -40 and a child distance of -12 give -52.
    if (target->distance != kPresUnknownY) target->distance = Sat(int64_t(target->distance) + offset);
    return kQelOk;
}

// Shortcut for a target beyond a window's worth below. It works on a copy of the target and sets
// done only when the result is a new top, so after any other outcome RevealBelow can start from
// unchanged values.
QelError DViewBlockManager::RevealFarBelow(uint32_t s, uint32_t e, uint32_t m, uint32_t k, PresScrollTarget* target,
                                           bool* done) {
    *done = false;
    DViewBlock* last = BlockStackBack(&visibleChildren);
    if (!last || pendingChildren.count != 0 || target->mode != 1 || !target->limitApplies || target->limit <= 0)
        return kQelOk;
    const uint32_t pair[2] = {s, e};
    const uint32_t a = std::min(std::max(SelectionEndFor(m, pair), start), end - 1);
    if (a < last->end) return kQelOk;
    DViewBlock* child = nullptr;
    if (QelError error = MakeChild(a, &child)) return error;
    // A child that begins before the visible children end overlaps them, so the target is near and
    // is left to the ordinary search.
    if (child->start < last->end) {
        delete child;
        return kQelOk;
    }
    // Placed as the ordinary reveal places it once the window's worth below is used up: its first line
    // counts against a spent limit, so it answers with a new top rather than a scroll.
    PresScrollTarget far = *target;
    QelError error = PlaceChild(child, Sat(Bottom(visible) + far.limit), kPresUnknownY, child->start, 0);
    int32_t firstLine = 0;
    if (!error) {
        auto* text = dynamic_cast<DTextBlock*>(child);
        LineInfo line{};
        if (text && text->GetLineAt(child->start, false, nullptr, &line) == kQelOk) firstLine = int32_t(line.value);
        far.limit = Sat(-int64_t(firstLine));
        error = child->GetSelectionScrollTarget(s, e, m, k, &far);
    }
    // Kept because the child is deleted before the walk back from its start begins.
    uint32_t walk = child->start;
    delete child;
    if (error) return error;
    if (far.distance != kPresUnknownY) return kQelOk;
    // The content before the target fills what the target leaves of the window; meeting the visible children
    // first means the target is near and a scroll serves it.
    while (far.remainingHeight > 0 && walk > last->end) {
        DViewBlock* made = nullptr;
        if (QelError e2 = MakeChild(walk - 1, &made)) return e2;
        const QelError e2 = made->MeasureFromEnd(&far.remainingHeight, &far.topPosition, &far.topLineOffset);
        walk = made->start;
        // Ownership goes to the spare list while ShowSelection has keepMeasured set and there is
        // capacity; otherwise the child is freed at once. A child that failed to measure is never
        // kept.
        if (!e2 && keepMeasured && spareCount < kSpareCapacity) spareChildren[spareCount++] = made;
        else delete made;
        if (e2) return e2;
    }
    // The walk met the visible children with window height still to fill, so the target is near.
    // The spares are dropped and the caller's target stays untouched.
    if (far.remainingHeight > 0) {
        DropSpareChildren();
        return kQelOk;
    }
    *target = far;
    *done = true;
    return kQelOk;
}

// Counterpart of RevealAbove for targets below, with offsets measured from the visible bottom.
// Besides a distance it can produce a new top, in which case the content before the target has to
// fill the rest of the window.
QelError DViewBlockManager::RevealBelow(uint32_t s, uint32_t e, uint32_t m, uint32_t k, PresScrollTarget* target) {
    if (!target) return ssViewErrInvalidParam;
    // A far target: measuring a window's worth ahead first would only learn that it lies beyond it.
    bool answered = false;
    if (QelError error = RevealFarBelow(s, e, m, k, target, &answered)) return error;
    if (answered) return kQelOk;
    const uint32_t pair[2] = {s, e};
    const uint32_t a = std::min(std::max(SelectionEndFor(m, pair), start), end - 1);
    int32_t done = 0;
    if (QelError error = ScrollTowardsEnd(2, std::max(target->limit, 0), &done, nullptr, a)) return error;
    target->limit = Sat(int64_t(target->limit) - done);
    DViewBlock* child = nullptr;
    int64_t offset = done;
    if (target->limit > 0 || target->limitApplies) {
        if (QelError error = MakeChild(a, &child)) return error;
        // What was measured on the way ends where the target begins.
    } else {
        uint32_t walk = start;
        if (DViewBlock* last = BlockStackBack(&pendingChildren)) {
            // The offset is this child's top and the walk restarts at its start, so its height is
            // counted once, by the loop below.
            offset = int64_t(last->visible.y) - Bottom(visible);
            walk = last->start;
        } else if (DViewBlock* back = BlockStackBack(&visibleChildren)) {
            int32_t h = 0;
            if (QelError error = back->GetHeight(&h)) return error;
            const int32_t above = back->visible.contentY == kPresUnknownY ? 0 : back->visible.contentY;
            // What the last child still hides below the bottom: a height of 100 with 30 rows above
            // the top and 50 shown leaves 20 to cross before the next child.
            offset = int64_t(h) - above - back->visible.height;
            walk = back->end;
        } else {
            offset = done;
        }
        while (walk < end) {
            DViewBlock* made = nullptr;
            if (QelError error = MakeChild(walk, &made)) return error;
            // The end is exclusive, so the first child ending after the wanted position is the one
            // that holds it. It is kept unmeasured, and the offset stays at its top.
            if (made->end > a) {
                child = made;
                break;
            }
            int32_t h = 0;
            const QelError error = made->GetHeight(&h);
            walk = made->end;
            delete made;
            if (error) return error;
            offset += h;
        }
        if (!child) return ssViewErrBlockNotInList;
    }
    if (QelError error = BlockStackPushBack(&pendingChildren, child)) {
        delete child;
        return error;
    }
    if (QelError error = PlaceChild(child, Sat(Bottom(visible) + offset), kPresUnknownY, child->start, 0))
        return error;
    // The child's first line shows at its top: a walk from its top counts it too.
    const int32_t firstLine = [&] {
        // A nested manager is not a text block and yields 0 here; its own RevealBelow accounts for
        // the first line of the text block inside it. A failed lookup also counts as 0.
        auto* text = dynamic_cast<DTextBlock*>(child);
        LineInfo line{};
        if (text && text->GetLineAt(child->start, false, nullptr, &line) == kQelOk) return int32_t(line.value);
        return 0;
    }();
    // A walk from a child's top takes its first line as shown; below the area it is not, and it counts
    // against the limit like the children before it.
    target->limit = Sat(int64_t(target->limit) - firstLine);
    if (QelError error = child->GetSelectionScrollTarget(s, e, m, k, target)) return error;
    if (target->distance != kPresUnknownY) {
        // The first line was taken from the limit and is added back to the distance: an offset of
        // 200, a child distance of 30 and a first line of 12 give 242.
        target->distance = Sat(int64_t(target->distance) + offset + firstLine);
        return kQelOk;
    }
    // Repositioned: the content before the target child fills what its own lines leave of the window.
    uint32_t walk = child->start;
    // A nested manager stops at its own start and leaves the unfilled height in the target. The
    // manager around it then continues the same walk through the preceding siblings.
    while (target->remainingHeight > 0 && walk > start) {
        DViewBlock* made = nullptr;
        if (QelError error = MakeChild(walk - 1, &made)) return error;
        const QelError error = made->MeasureFromEnd(&target->remainingHeight, &target->topPosition,
                                                    &target->topLineOffset);
        walk = made->start;
        delete made;
        if (error) return error;
    }
    return kQelOk;
}

// State 2 means the selection does not show and 0 that no scrolling is needed. Kinds 0 and 2 test
// just the resolved end, while kind 1 asks whether any part of the range shows, so only that kind
// needs the comparisons with the visible range.
QelError DViewBlockManager::CheckSelectionVisible(uint32_t s, uint32_t e, const PresSelectionRequest* request,
                                                  uint32_t w, int32_t h, uint32_t* state) {
    if (!state || !request) return ssViewErrInvalidParam;
    *state = 2;
    const uint32_t kind = request->checkKind;
    if (kind == 0 || kind == 2) {
        const uint32_t pair[2] = {s, e};
        DViewBlock* child = nullptr;
        if (BlockStackFindPosition(&visibleChildren, SelectionEndFor(request->activeEndMode, pair), &child,
                                   nullptr) != kQelOk)
            return kQelOk;
        return child->CheckSelectionVisible(s, e, request, w, h, state);
    }
    if (kind != 1) return ssViewErrInvalidParam;
    if (s > e) std::swap(s, e);
    if (visibleChildren.count == 0) return kQelOk;
    const uint32_t first = BlockStackFront(&visibleChildren)->start, last = BlockStackBack(&visibleChildren)->end;
    // The selection runs past the visible children on both sides, so whatever shows is selected.
    if (s < first && e > last) {
        *state = 0;
        return kQelOk;
    }
    if (s >= last) return kQelOk;
    // A range that stops where the visible children begin shows nothing, but a caret exactly there
    // does belong to the first child and goes on to be checked.
    if (e <= first && !(s == e && s == first)) return kQelOk;
    if (visibleChildren.count == 1) return visibleChildren.items[0]->CheckSelectionVisible(s, e, request, w, h, state);
    DViewBlock* holdsS = nullptr;
    DViewBlock* holdsE = nullptr;
    const bool foundS = BlockStackFindPosition(&visibleChildren, s, &holdsS, nullptr) == kQelOk;
    const bool foundE = BlockStackFindPosition(&visibleChildren, e, &holdsE, nullptr) == kQelOk;
    if (foundS && foundE) {
        if (holdsS == holdsE) return holdsS->CheckSelectionVisible(s, e, request, w, h, state);
        *state = 0;
        return kQelOk;
    }
    // The last child may be cut off at the bottom, with the selection starting in its hidden part,
    // so it must decide for itself. The same holds for the first child at the top. In the cases
    // left over, a further visible child lies inside the selection.
    if (foundS && holdsS == BlockStackBack(&visibleChildren))
        return holdsS->CheckSelectionVisible(s, e, request, w, h, state);
    if (foundE && holdsE == BlockStackFront(&visibleChildren))
        return holdsE->CheckSelectionVisible(s, e, request, w, h, state);
    *state = 0;
    return kQelOk;
}

// ---- Text changes ----

void DViewBlockManager::ApplyTextShift(int32_t delta, DViewBlock* child, bool beforeChildren) {
    // The sum is made in signed 64 bits because the delta is negative for deleted text.
    end = uint32_t(int64_t(end) + delta);
    for (PresArea* a : {&visible, &drawn})
        if (a->topPosition != kPresUnknown && a->topPosition >= end) a->topPosition = end - 1;
    if (beforeChildren) {
        // The change lies before the first visible child, so their text is the same and only their
        // positions move.
        for (uint32_t k = 0; k < visibleChildren.count; ++k) (void)visibleChildren.items[k]->ShiftPositions(delta);
        return;
    }
    // The child holding the change is left out, as its own OnTextChanged handles it; just the
    // siblings after it are shifted. Without such a child, only this block's end and top positions
    // change.
    const int32_t at = child ? IndexOf(&visibleChildren, child) : -1;
    if (at < 0) return;
    for (uint32_t k = uint32_t(at) + 1; k < visibleChildren.count; ++k)
        (void)visibleChildren.items[k]->ShiftPositions(delta);
}

// Carries a text change down the tree. Positions are shifted first, then the affected child
// reflows and may call back into ShiftBlocks, and finally the recorded shift is applied to the
// siblings below it.
QelError DViewBlockManager::OnTextChanged(const void* record) {
    const auto* change = static_cast<const PresTextChange*>(record);
    if (!change) return ssViewErrInvalidParam;
    // A block may not become empty: for a block from 100 to 110, a delta of -10 is refused before
    // anything has been altered.
    const int64_t newEnd = int64_t(end) + change->delta;
    if (newEnd <= int64_t(start)) return ssViewErrInvalidParam;
    // Children measured ahead hold positions from before the change.
    BlockStackClear(&pendingChildren);
    locatedOffset = kPresUnknownY;
    const uint32_t position = change->oldStart;
    DViewBlock* child = nullptr;
    DViewBlock* first = BlockStackFront(&visibleChildren);
    // The lookup uses the old start and must come before ApplyTextShift, while the children still
    // hold the old positions.
    if (first && position >= first->start) (void)BlockStackFindPosition(&visibleChildren, position, &child, nullptr);
    ApplyTextShift(change->delta, child, first && position < first->start);
    QelError result = kQelOk;
    if (child) result = child->OnTextChanged(change);
    UpdateTopPosition();
    // A requester is set when the child asked for a shift during its reflow. This runs even if the
    // child failed, so the record does not linger into the next change; the first error is the one
    // returned.
    if (shiftRecord.requester) {
        const QelError e = ApplyShift();
        if (!result) result = e;
    } else if (visibleChildren.count > 0) {
        RecomputeKnownHeight();
    }
    // No visible child took the change, so the effect on the height was not measured and the old
    // value cannot be kept.
    if (!child) height = kPresUnknownY;
    return result;
}

// ---- Mid-block shifting ----

QelError DViewBlockManager::GetShiftOffset(int32_t y, int32_t* room) {
    if (!room) return ssViewErrInvalidParam;
    // The question climbs to the outermost block, whose visible bottom bounds the space: a bottom
    // of 320 and a y of 290 give 30.
    if (shifter) return shifter->GetShiftOffset(y, room);
    *room = Sat(Bottom(visible) - y);
    return kQelOk;
}

// Moves the pixels from y over the given amount by the shift, and notes the move in shiftRecord.
// The rectangles of the children stay where they are until ApplyShift, so several shifts within
// one text change add up.
QelError DViewBlockManager::ShiftBlocks(int32_t y, int32_t amount, int32_t shift, void* requester) {
    const int64_t bottom = Bottom(visible) + shiftRecord.overflow;
    const int64_t regionEnd = std::min<int64_t>(bottom, int64_t(y) + amount);
    // The part of the region inside this block: y 200, amount 150 and a bottom of 300 give a cut
    // of 100, and the other 50 belong to the outer block.
    int64_t cut = regionEnd - y;
    DViewBlock* last = BlockStackBack(&visibleChildren);
    int64_t room = 0;
    // After a first shift the children's rectangles are out of date, so the room left over from
    // that shift is used instead of the blank space below the last child.
    if (shiftRecord.requester) room = shiftRecord.room;
    else room = last ? regionEnd - std::max<int64_t>(y, Bottom(last->visible)) : cut;
    int64_t excess = 0;
    if (shift > room && shifter && amount > cut) {
        // The outer block must clear the space before this block copies into it. With a cut of
        // 100, a shift of 20 and room for 5, it moves its part by 15, and the cut then grows to
        // 115.
        if (QelError e = shifter->ShiftBlocks(Sat(y + cut), Sat(amount - cut), Sat(shift - room), this)) return e;
        cut = std::min<int64_t>(cut - room + shift, amount);
        excess = shift - room;
    }
    DCanvasManager* canvas = context && context->platformExtender ? context->platformExtender->GetCanvasManager()
                                                                   : nullptr;
    if (canvas) {
        for (const uint32_t frame : {1u, 0u}) {
            const PresArea& area = frame == 1 ? drawn : visible;
            const int64_t mappedY = int64_t(y) - visible.y + area.y;
            // Moving down, the source gives up its last rows so that the copy ends at the cut: 115
            // with a shift of 20 copies 95. Moving up, the whole cut is copied.
            const int64_t h = shift > 0 ? cut - shift : cut;
            if (area.width <= 0 || h <= 0) continue;
            const CanvasRect from{area.x, Sat(mappedY), area.width, Sat(h)};
            const CanvasPoint to{area.x, Sat(mappedY + shift)};
            const int32_t target = frame == 1 ? kPresTargetOffscreen : kPresTargetWindow;
            if (QelError e = canvas->CopyRect(target, target, &from, &to)) return e;
        }
    }
    if (requester) {
        const int64_t over = bottom - (int64_t(y) + amount);
        // The remainder is the strip at the bottom that has to be laid out again. A shift of -12
        // with nothing outstanding, and the region ending at the block's bottom, uncovers 12 rows.
        int64_t remainder = std::max<int64_t>(0, int64_t(shiftRecord.remainder) - std::max<int64_t>(over, 0) -
                                                     std::max<int64_t>(-int64_t(amount), 0) - shift);
        if (over + excess > 0) remainder += over + excess;
        RecordShift(y, amount, shift, Sat(std::max<int64_t>(0, room - shift)), Sat(excess), Sat(remainder),
                    static_cast<DViewBlock*>(requester));
    }
    return kQelOk;
}

void DViewBlockManager::RecordShift(int32_t y, int32_t amount, int32_t shift, int32_t room, int32_t excess,
                                    int32_t remainder, DViewBlock* requester) {
    // Shift and overflow add up over the calls of one text change, while the other fields describe
    // the latest call only.
    shiftRecord.accumulated = Sat(int64_t(shiftRecord.accumulated) + shift);
    shiftRecord.remainder = remainder;
    shiftRecord.endY = Sat(int64_t(y) + amount);
    shiftRecord.room = room;
    shiftRecord.overflow = Sat(int64_t(shiftRecord.overflow) + excess);
    shiftRecord.requester = requester;
}

QelError DViewBlockManager::ApplyShift() {
    QelError result = kQelOk;
    // When this block itself is the requester the index is -1, so the loop below starts at child
    // 0; otherwise it starts just after the requesting child.
    const int32_t at = shiftRecord.requester == this ? -1 : IndexOf(&visibleChildren, shiftRecord.requester);
    if (shiftRecord.requester == this || at >= 0) {
        for (uint32_t k = uint32_t(at + 1); k < visibleChildren.count && !result; ++k) {
            result = visibleChildren.items[k]->OffsetRect(1, 0, shiftRecord.accumulated);
            if (!result) result = visibleChildren.items[k]->OffsetRect(0, 0, shiftRecord.accumulated);
        }
    }
    if (!result) {
        // Both areas take in the overflow before RestoreBottom, which measures from the new
        // visible bottom.
        AdjustAreaEdge(1, 1, shiftRecord.overflow);
        AdjustAreaEdge(0, 1, shiftRecord.overflow);
        result = RestoreBottom();
    }
    RecomputeKnownHeight();
    // Cleared on failure as well, because OnTextChanged takes a set requester to mean that a shift
    // is waiting.
    shiftRecord = PresShiftRecord{};
    return result;
}

QelError DViewBlockManager::RestoreBottom() {
    // Children pushed below the bottom give up what no longer shows.
    if (DViewBlock* last = BlockStackBack(&visibleChildren)) {
        const int64_t beyond = Bottom(last->visible) - Bottom(visible);
        if (beyond > 0) {
            // The requester is taken out of the record while the bottom shrinks and put back for
            // later steps; the pointer is not owned.
            const DViewBlock* keep = shiftRecord.requester;
            shiftRecord.requester = nullptr;
            // The edge first moves down to the last child's bottom so that shrinking by the same
            // amount returns to the old one: 320 goes to 340 and back.
            AdjustAreaEdge(0, 1, Sat(beyond));
            int32_t a = Sat(-beyond);
            const QelError e = ShrinkAtBottom(&a);
            shiftRecord.requester = const_cast<DViewBlock*>(keep);
            if (e) return e;
        }
    }
    const int64_t bottom = Bottom(visible);
    // Cuts off the strip to be redone, and the growth below lays it out afresh: a bottom and end
    // of 320 with a remainder of 12 shrink to 308, then grow by 12.
    const int64_t cut = std::min<int64_t>(bottom - shiftRecord.remainder, shiftRecord.endY);
    int64_t remainder = std::min<int64_t>(shiftRecord.remainder, int64_t(shiftRecord.endY) - cut);
    shiftRecord.requester = nullptr; // every child may now be resized
    if (cut != bottom) {
        int32_t a = Sat(cut - bottom);
        if (QelError e = Resize(1, &a, a)) return e;
    }
    if (remainder != 0) {
        int32_t a = Sat(remainder);
        if (QelError e = Resize(1, &a, a)) return e;
        // Resize reports how much it really grew. If the content ran out, the edge is moved the
        // rest of the way and FillBelow deals with that strip.
        if (a < remainder) {
            if (QelError e = AdjustEdge(1, Sat(remainder - a))) return e;
            if (QelError e = FillBelow(Sat(remainder - a))) return e;
        }
    }
    const int64_t now = Bottom(visible);
    if (now != shiftRecord.endY && shiftRecord.endY != 0) {
        int32_t a = Sat(int64_t(shiftRecord.endY) - now);
        if (QelError e = Resize(1, &a, a)) return e;
    }
    return kQelOk;
}

// ---- The concrete managers ----

namespace {

template <class Child>
QelError MakeInitialised(DViewBlockManager* parent, uint32_t s, uint32_t e, DViewBlock** out) {
    // The parent is passed as the child's shifter, which is how shift requests climb the tree. The
    // caller owns the child, and the output is written only after Init succeeds.
    Child* child = new (std::nothrow) Child();
    if (!child) return ssViewErrMemoryError;
    if (QelError error = child->Init(s, e, parent->width, kPresUnknownY, parent->textX, parent->context,
                                     static_cast<IMidBlockShifter*>(parent), parent->source, parent->renderWindow)) {
        delete child;
        return error;
    }
    *out = child;
    return kQelOk;
}

} // namespace

QelError DNoteBlock::CreateChild(DViewBlock** child, uint32_t) {
    if (!child) return ssViewErrInvalidParam;
    *child = nullptr;
    // The notes have a single child spanning the whole block, so the requested position does not
    // matter.
    return MakeInitialised<DTextBlock>(this, start, end, child);
}

QelError DOutlineBlock::CreateChild(DViewBlock** child, uint32_t position) {
    if (!child) return ssViewErrInvalidParam;
    *child = nullptr;
    if (!source) return ssViewErrInvalidParam;
    uint16_t slide = 0, object = 0;
    if (QelError e = source->GetItemAt(position, &slide, &object, nullptr)) return e;
    uint32_t s = 0, e = 0;
    if (QelError error = source->GetSlideRange(slide, &s, &e)) return error;
    // The slide's range is clipped to this block: a slide from 80 to 140 in a block from 100 to
    // 200 gives a child from 100 to 140. An empty result is an error.
    s = std::max(s, start);
    e = std::min(e, end);
    if (s >= e) return ssViewErrInvalidParam;
    return MakeInitialised<DSlideBlock>(this, s, e, child);
}

QelError DSlideBlock::CreateChild(DViewBlock** child, uint32_t position) {
    if (!child) return ssViewErrInvalidParam;
    *child = nullptr;
    if (!source) return ssViewErrInvalidParam;
    uint16_t slide = 0, object = 0;
    if (QelError e = source->GetItemAt(position, &slide, &object, nullptr)) return e;
    uint32_t s = 0, e = 0;
    // Children here are the slide's text objects, clipped to the block in the same way as the
    // outline clips its slides.
    if (QelError error = source->GetObjectRange(slide, object, &s, &e)) return error;
    s = std::max(s, start);
    e = std::min(e, end);
    if (s >= e) return ssViewErrInvalidParam;
    return MakeInitialised<DTextBlock>(this, s, e, child);
}

// Unlike the base method, this copies no pixels: the outer block moves everything, and this block
// only records the shift. If the outer call fails nothing is recorded.
QelError DSlideBlock::ShiftBlocks(int32_t y, int32_t amount, int32_t shift, void* requester) {
    if (!shifter || !requester) return ssViewErrInvalidParam;
    if (QelError e = shifter->ShiftBlocks(y, amount, shift, this)) return e;
    // RecordShift has not yet added this shift, hence the separate term: a bottom of 300, nothing
    // accumulated, a shift of 20 and a region ending at 300 give 20.
    const int64_t remainder =
        std::max<int64_t>(shiftRecord.remainder, Bottom(visible) + shiftRecord.accumulated + shift - (int64_t(y) + amount));
    // The whole shift overflows the slide block: its bottom moves down with it once the change is done.
    RecordShift(y, amount, shift, 0, shift, Sat(std::max<int64_t>(remainder, 0)),
                static_cast<DViewBlock*>(requester));
    return kQelOk;
}

}  // namespace vistrel
