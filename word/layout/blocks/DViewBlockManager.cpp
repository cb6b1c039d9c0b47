// The block manager's children, placement, edges, measuring, scrolling and drawing.
#include "word/layout/blocks/DViewBlockManager.h"

#include "word/layout/DCanvasManager.h"
#include "word/layout/blocks/DTableBlock.h"
#include "word/layout/blocks/DTextBlock.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace scribon {

namespace {

// Heights, sums and amounts are formed in 64 bits and stop just below "unknown".
int32_t ManagerSaturate(int64_t v) {
    // The range is symmetric, so the result can be negated without overflow, and a computed amount
    // can't be mistaken for kBlockUnknown.
    return int32_t(std::clamp<int64_t>(v, -int64_t(kBlockUnknown - 1), int64_t(kBlockUnknown - 1)));
}

// Rectangles that don't meet give a width or height of 0, not a negative one. With a.x 0 and width
// 10 against b.x 20, left is 20 and right is 10, so the width becomes 0. Callers therefore test
// the size, because the corner alone says nothing about an overlap.
CanvasRect ManagerIntersect(const CanvasRect& a, const CanvasRect& b) {
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return CanvasRect{int32_t(left), int32_t(top), int32_t(std::max<int64_t>(right - left, 0)),
                      int32_t(std::max<int64_t>(bottom - top, 0))};
}

// std::abs of INT32_MIN is undefined, so that value maps to INT32_MAX.
int32_t ManagerMagnitude(int32_t v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }

} // namespace

// ---- the shifter ------------------------------------------------------------------------------------------

QelError DViewBlockManagerMidBlockShifter::GetShiftOffset(int32_t y, int32_t* roomOut) {
    // CreateChildAt hands this shifter to the children, so a child's questions about room and
    // shifting arrive at the manager that placed it.
    return manager->GetShiftOffset(y, roomOut);
}

QelError DViewBlockManagerMidBlockShifter::ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) {
    return manager->ShiftBlocks(y, room, delta, child);
}

// ---- life ---------------------------------------------------------------------------------------------------

DViewBlockManager::~DViewBlockManager() {
    // The arrays go before midShifter, because the children in them were initialised with that
    // pointer.
    children.Free();
    staged.Free();
    delete midShifter;
}

// Prepares an empty manager. The child arrays come after the base class has accepted the range and
// sizes, and the first error ends the call. A shifter left from an earlier Init is kept, since
// children may have been given its address.
QelError DViewBlockManager::Init(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting,
                                 int32_t contentWidth, int32_t contentHeight, int32_t x, ViewEnvironment* env,
                                 IMidBlockShifter* parentShifter, IParentWindow* owner) {
    if (QelError e = DViewBlock::Init(storyNumber, first, last, nesting, contentWidth, contentHeight, x, env,
                                      parentShifter, owner))
        return e;
    if (QelError e = children.Allocate(GetChildCapacity())) return e;
    if (QelError e = staged.Allocate(GetChildCapacity())) return e;
    if (!midShifter) {
        midShifter = new (std::nothrow) DViewBlockManagerMidBlockShifter(this);
        if (!midShifter) return wordViewErrMemoryError;
    }
    // kBlockUnknown here means that no search has left a content offset to pick up;
    // FindTopPosition tests for it.
    stagedOffset = kBlockUnknown;
    shift = BlockShiftRecord{};
    return kQelOk;
}

// The unit is at least 1, so a limit formed by multiplying it, such as the narrowest column for a
// table, can't collapse to zero.
int32_t DViewBlockManager::PixelUnit() const {
    return std::max(environment->canvasManager->metrics.pixelUnit, 1);
}

// Null is accepted, so error paths can call this without a test of their own.
void DViewBlockManager::DeleteChild(DViewBlock* child) const {
    if (child) child->DeletingDestructor(1);
}

// The staged children and stagedOffset belong together: the offset says where inside the staged
// child the view's top falls. Clearing one without the other would pair an offset with the wrong
// child.
void DViewBlockManager::ClearStaged() {
    staged.DeleteAll();
    stagedOffset = kBlockUnknown;
}

// Without children this is the manager's own top, so callers treat the whole height as empty area.
int32_t DViewBlockManager::ChildrenBottom() const {
    const DViewBlock* last = children.Last();
    return last ? last->screen.top + last->screen.height : screen.top;
}

// A position outside the present children gives null and not an error, so callers can fall back to
// creating a child or doing nothing.
DViewBlock* DViewBlockManager::ChildAt(uint32_t position, uint32_t* indexOut) const {
    DViewBlock* child = nullptr;
    if (children.FindByPosition(position, &child, indexOut) != kQelOk) return nullptr;
    return child;
}

// Makes a child that belongs to neither array, so the caller owns it and must delete it. It is
// placed at the manager's top, showing from its own start with no height yet. On failure the
// caller gets null and has nothing to release.
QelError DViewBlockManager::TemporaryChildAt(uint32_t position, DViewBlock** childOut) {
    if (QelError e = CreateChildAt(childOut, position)) return e;
    const QelError e = PlaceChild(*childOut, screen.top, kBlockUnknown, (*childOut)->start, 0);
    if (e) {
        DeleteChild(*childOut);
        *childOut = nullptr;
    }
    return e;
}

// Derives the total height from the displayed children without measuring anything. It stays
// unknown unless the first child's content offset is known, the last child reaches the end of the
// range and the children between all know their heights.
void DViewBlockManager::RecomputeKnownHeight() {
    height = kBlockUnknown;
    const DViewBlock* first = children.First();
    const DViewBlock* last = children.Last();
    if (screen.contentY == kBlockUnknown || !first || !last || first->screen.contentY == kBlockUnknown) return;
    // Text after the last child has no height here, so a sum would come out too small.
    if (last->end < end) return;
    // The difference is the content that lies above the first child. With contentY 500 here and
    // 120 in the first child, 380 pixels precede it; children of 300 and 200 then give a height of
    // 880.
    int64_t sum = int64_t(screen.contentY) - first->screen.contentY;
    for (uint32_t i = 0; i < children.count; ++i) {
        const int32_t h = children.items[i]->GetKnownHeight();
        if (h == kBlockUnknown) return;
        sum += h;
    }
    height = ManagerSaturate(sum);
}

// ---- children -----------------------------------------------------------------------------------------------

QelError DViewBlockManager::CreateChildAt(DViewBlock** childOut, uint32_t position) {
    // Builds the text block, table or placeholder that covers the given position. The caller owns
    // the result until it puts it in an array. The child has no placement yet, so PlaceChild must
    // follow before it is resized or scrolled.
    if (!childOut) return wordViewErrIndexOutOfRange;
    *childOut = nullptr;
    // The manager's own range is the starting value, and the model narrows or replaces it.
    uint32_t from = start, to = end;
    uint8_t isTable = 0;
    if (QelError e = environment->model->GetTableRangeAtLevel(story, position, uint32_t(level), &from, &to, &isTable))
        return e;
    // The model's range may reach beyond this manager, for instance past the end of a cell, so it
    // is cut to the range the manager covers.
    from = std::max(from, start);
    to = std::min(to, end);
    // Every walk continues at the child's end: a range that does not hold the position would never end.
    if (!(from <= position && position < to)) return wordViewErrIndexOutOfRange;
    DViewBlock* child = nullptr;
    int32_t childWidth = width;
    if (!isTable) {
        child = new (std::nothrow) DTextBlock();
    } else {
        // Tables nested too deeply or in too narrow a column are placeholders. A table in the body keeps the
        // document's widths; a nested one is squeezed into its cell.
        const ViewMetrics& m = environment->canvasManager->metrics;
        // With a pixel unit of 1, a column under 16 pixels gets the placeholder. The level limit
        // also bounds the recursion, since cells can hold tables in turn.
        if (level >= m.tableLevelLimit || width < 16 * PixelUnit()) {
            child = new (std::nothrow) DTableFillerBlock();
        } else {
            child = new (std::nothrow) DTableBlock();
            if (level == 0)
                childWidth = kBlockUnknown;
        }
    }
    if (!child) return wordViewErrMemoryError;
    // The background is set before Init, so it is already in place for whatever Init does with the
    // child.
    child->background = background;
    // A child whose Init fails is deleted here, so *childOut is either null or fully initialised.
    if (QelError e = child->Init(story, from, to, level, childWidth, kBlockUnknown, xOffset, environment,
                                 midShifter, pane)) {
        DeleteChild(child);
        return e;
    }
    ++childrenCreated;
    *childOut = child;
    return kQelOk;
}

// Gives a child its screen and buffer places at height y, with a height of 0 that a later Resize
// fills. The top of what it shows is described in one of two ways: a content offset in pixels, or
// a text position with a line offset. This method picks the one that suits the level and leaves
// the other unknown.
QelError DViewBlockManager::PlaceChild(DViewBlock* child, int32_t y, int32_t contentY, uint32_t topPosition,
                                       int32_t topOffset) {
    if (!child) return wordViewErrIndexOutOfRange;
    BlockPlacement s{screen.left, y, screen.width, 0, screen.contentX, contentY, topPosition, topOffset};
    // A child shown from its very start can use offset 0 when the manager itself counts in pixels.
    // The character position is then dropped, so that the two descriptions can't disagree later.
    // Other tops pass through as they were given.
    if (level != 0 || contentY == kBlockUnknown) {
        if (screen.contentY != kBlockUnknown && topPosition == child->start && topOffset == 0) {
            s.contentY = 0;
            s.topPosition = kQelUnknown;
            s.topOffset = kBlockUnknown;
        }
    } else if (contentY == 0) {
        // The top level tracks its children by character.
        s.contentY = kBlockUnknown;
        // Offset 0 and the child's first character mean the same place, so nothing is lost in the
        // change. GrowAtBottom passes 0 for later children and relies on this at level 0.
        s.topPosition = child->start;
        s.topOffset = 0;
    }
    BlockPlacement b = s;
    b.left = buffer.left;
    // The child keeps the same distance from the buffer's top as from the screen's. With
    // screen.top 100, buffer.top 20 and y 150, it lands at 70 in the buffer.
    b.top = ManagerSaturate(int64_t(buffer.top) + y - screen.top);
    b.width = buffer.width;
    b.contentX = buffer.contentX;
    return child->SetRects(&s, &b);
}

// Displayed children were placed for the old rectangles, so they are dropped and must be grown
// again. Staged children survive, since they were measured ahead and only need a new place.
QelError DViewBlockManager::SetRects(const BlockPlacement* s, const BlockPlacement* b) {
    if (!s || !b) return wordViewErrIndexOutOfRange;
    children.DeleteAll();
    if (QelError e = DViewBlock::SetRects(s, b)) return e;
    if (staged.count > 0) return PlaceChildrenUpward();
    return kQelOk;
}

// Staged children move along with the displayed ones. GrowAtBottom accepts a staged child only
// when its top equals the manager's bottom, so one left behind would be thrown away and built
// again.
QelError DViewBlockManager::OffsetRect(uint32_t which, uint32_t axis, int32_t delta) {
    if (QelError e = DViewBlock::OffsetRect(which, axis, delta)) return e;
    for (DViewBlockArray* array : {&children, &staged})
        for (uint32_t i = 0; i < array->count; ++i)
            if (QelError e = array->items[i]->OffsetRect(which, axis, delta)) return e;
    return kQelOk;
}

// Both arrays hold text positions and are searched by them, so the staged children have to follow
// the same change as the displayed ones.
QelError DViewBlockManager::ShiftPositions(int32_t delta) {
    if (QelError e = DViewBlock::ShiftPositions(delta)) return e;
    for (DViewBlockArray* array : {&children, &staged})
        for (uint32_t i = 0; i < array->count; ++i)
            if (QelError e = array->items[i]->ShiftPositions(delta)) return e;
    return kQelOk;
}

// Takes the first child's top as the manager's own and keeps the screen and buffer records equal.
// Without children the top becomes the end of the range, which makes growing upwards start from
// the last character.
QelError DViewBlockManager::UpdateTopPosition() {
    uint32_t position = end;
    int32_t offset = 0;
    if (DViewBlock* first = children.First()) {
        if (QelError e = first->GetTopPosition(&position, &offset)) return e;
    }
    screen.topPosition = buffer.topPosition = position;
    screen.topOffset = buffer.topOffset = offset;
    return kQelOk;
}

// Decides where the first child of an empty manager starts and how much of it is hidden above the
// view. The cheap answers come first: past the end, a tracked character position, the very start.
// After those it searches by measuring. A position equal to end means there is nothing to show.
QelError DViewBlockManager::FindTopPosition(uint32_t* positionOut, int32_t* contentOffsetOut,
                                            uint32_t* topPositionOut, int32_t* topOffsetOut) {
    if (!positionOut || !contentOffsetOut || !topPositionOut || !topOffsetOut) return wordViewErrIndexOutOfRange;
    *positionOut = kQelUnknown;
    *contentOffsetOut = kBlockUnknown;
    *topPositionOut = kQelUnknown;
    *topOffsetOut = kBlockUnknown;
    // A top at or past the content's end leaves no child to create, so the growing loop ends at
    // once.
    if (height != kBlockUnknown && screen.contentY != kBlockUnknown && screen.contentY >= height) {
        *positionOut = end;
        return kQelOk;
    }
    if (screen.topPosition != kQelUnknown) {
        *positionOut = screen.topPosition;
        *topPositionOut = screen.topPosition;
        *topOffsetOut = screen.topOffset;
        return kQelOk;
    }
    // The start may be taken without a search only while no earlier search has left an offset
    // waiting.
    if (screen.contentY == 0 && stagedOffset == kBlockUnknown) {
        *positionOut = start;
        *contentOffsetOut = 0;
        return kQelOk;
    }
    if (screen.contentY == kBlockUnknown) return wordViewErrUnknownContentY;
    // ContainsY leaves the child it reached in the staged array together with its offset. With
    // contentY 500 and a first child 300 high, the second child is staged with an offset of 200.
    // If the content ends earlier, the answer is the end.
    if (staged.count == 0) {
        uint8_t reached = 0;
        if (QelError e = ContainsY(screen.contentY, &reached)) return e;
        if (!reached) {
            *positionOut = end;
            return kQelOk;
        }
    }
    DViewBlock* first = staged.First();
    if (!first) return wordViewErrNoSuchBlock;
    *positionOut = first->start;
    *contentOffsetOut = stagedOffset;
    // The offset is handed over once. The staged child itself stays, so that GrowAtBottom can use
    // it without building it again.
    stagedOffset = kBlockUnknown;
    return kQelOk;
}

// ---- edges ------------------------------------------------------------------------------------------------

QelError DViewBlockManager::ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) {
    if (!delta || edge > kEdgeRight) return wordViewErrIndexOutOfRange;
    QelError e = kQelOk;
    switch (edge) {
    case kEdgeTop: e = *delta < 0 ? GrowAtTop(delta) : ShrinkAtTop(delta); break;
    case kEdgeBottom: e = *delta <= 0 ? ShrinkAtBottom(delta) : GrowAtBottom(delta); break;
    default: e = ResizeChildren(edge, delta, bufferDelta); break;
    }
    // A bottom edge leaves the tracked top alone once it is known. Moving the top edge changes the
    // first visible line, so the position is then read again from the first child.
    if (e == kQelOk && (screen.topPosition == kQelUnknown || edge == kEdgeTop)) e = UpdateTopPosition();
    return e;
}

// Lengthens the manager by erased space that no child covers. The strip is worked out from the old
// bottom, so it must be formed before the height changes. A width of 0 has nothing to erase but
// still gains the height.
QelError DViewBlockManager::ExtendBottom(int32_t pixels) {
    if (pixels <= 0) return kQelOk;
    const CanvasRect strip{screen.left, Bottom(), screen.width, pixels};
    if (screen.width > 0) {
        if (QelError e = EraseToBackground(kTargetScreen, &strip)) return e;
    }
    screen.height = ManagerSaturate(int64_t(screen.height) + pixels);
    return kQelOk;
}

// Fills downwards: the last child grows first because part of it may still be hidden, then new
// children follow until the wanted pixels or the text run out. *delta returns what was added, also
// after an error, and ScrollView uses that to work out how much to erase.
QelError DViewBlockManager::GrowAtBottom(int32_t* delta) {
    if (!delta) return wordViewErrIndexOutOfRange;
    const int64_t wanted = *delta;
    int64_t added = 0;
    DViewBlock* current = children.Last();
    uint32_t position = 0;
    int32_t contentOffset = kBlockUnknown, topOffset = kBlockUnknown;
    uint32_t topPosition = kQelUnknown;
    const bool fromTop = current == nullptr;
    if (fromTop) {
        if (QelError e = FindTopPosition(&position, &contentOffset, &topPosition, &topOffset)) return e;
    } else {
        // Starting at the last child's start, not its end, lets the loop run once for it even when
        // it is the final child of the range.
        position = current->start;
    }
    bool firstRound = true, firstNew = fromTop;
    QelError e = kQelOk;
    while (added < wanted && position < end) {
        DViewBlock* child = nullptr;
        if (firstRound && current) {
            child = current;
        } else {
            uint32_t index = 0;
            DViewBlock* ready = nullptr;
            // FindByPosition may return a child that merely contains the position, so the start is
            // compared too. The place and the zero height show that the child was prepared for
            // exactly this spot and has not been grown yet.
            if (staged.FindByPosition(position, &ready, &index) == kQelOk && ready->start == position &&
                ready->screen.top == Bottom() && ready->screen.height == 0) {
                // A child made ahead of display, placed where it now goes.
                std::copy(staged.items + index + 1, staged.items + staged.count, staged.items + index);
                // The child leaves the staged array before it joins the displayed ones, so it
                // never has two owners. If Append fails it belongs to neither and is deleted here.
                staged.items[--staged.count] = nullptr;
                if ((e = children.Append(ready)) != kQelOk) {
                    DeleteChild(ready);
                    break;
                }
                child = ready;
            } else {
                // A staged child that doesn't fit means the prepared row no longer matches the
                // view, so the whole array goes before a new child is built.
                ClearStaged();
                if ((e = CreateChildAt(&child, position)) != kQelOk) break;
                if ((e = children.Append(child)) != kQelOk) {
                    DeleteChild(child);
                    break;
                }
                // Only the first child of an empty manager can begin partly hidden above the view.
                // Those after it are shown from their own start.
                if (firstNew) {
                    e = PlaceChild(child, Bottom(), contentOffset, topPosition, topOffset);
                } else {
                    e = PlaceChild(child, Bottom(), screen.contentY == kBlockUnknown ? kBlockUnknown : 0, child->start, 0);
                }
                firstNew = false;
                // The child is already in the array at this point, so it is removed from there and
                // not deleted directly.
                if (e) {
                    (void)children.DeleteLast();
                    break;
                }
            }
        }
        firstRound = false;
        const int32_t rest = ManagerSaturate(wanted - added);
        int32_t got = 0;
        // While this child's shift is pending it isn't resized again. What counts is how far it
        // already reaches below the manager, up to what is still wanted: a child bottom at 640
        // against a manager bottom at 600 offers 40, of which 25 are taken if 25 are wanted.
        if (shift.pending && child == shift.child) {
            got = std::max(child->screen.top + child->screen.height - Bottom(), 0);
            got = std::min(got, rest);
        } else {
            got = rest;
            if ((e = child->Resize(kEdgeBottom, &got, rest)) != kQelOk) break;
        }
        // The manager's bottom follows after each child, since the next one is placed at Bottom().
        MoveOwnEdge(kEdgeBottom, got);
        added += got;
        // CreateChildAt guarantees that a child ends after the position it was made for, so the
        // walk always advances.
        position = child->end;
    }
    ClearStaged();
    if (e == kQelOk && height == kBlockUnknown) RecomputeKnownHeight();
    *delta = ManagerSaturate(added);
    return e;
}

// Gives up height from the bottom for a delta of zero or less. *delta returns the movement made,
// again zero or negative, and may be smaller than asked.
QelError DViewBlockManager::ShrinkAtBottom(int32_t* delta) {
    if (!delta) return wordViewErrIndexOutOfRange;
    const int64_t wanted = -int64_t(*delta);
    int64_t taken = 0;
    // The empty area below the last child goes first.
    const int32_t room = children.count ? std::max(Bottom() - ChildrenBottom(), 0) : screen.height;
    // With no children the whole height is empty, so it can all go here.
    const int32_t empty = int32_t(std::min<int64_t>(std::max(room, 0), wanted));
    MoveOwnEdge(kEdgeBottom, -empty);
    taken += empty;
    QelError e = kQelOk;
    while (taken < wanted && children.count > 0) {
        DViewBlock* last = children.Last();
        // The child being shifted must survive until the shift is finished, so shrinking stops at
        // it and reports less than was wanted.
        if (shift.pending && last == shift.child) break;
        const int32_t rest = ManagerSaturate(wanted - taken);
        int32_t got = -rest;
        if ((e = last->Resize(kEdgeBottom, &got, -rest)) != kQelOk) break;
        const int32_t given = -got;
        MoveOwnEdge(kEdgeBottom, -given);
        taken += given;
        // A child that gives less than asked is used up. To take 50 with 10 pixels empty and a
        // last child 30 high, the empty area gives 10, the child gives 30 of the remaining 40 and
        // is dropped, and the child before it gives the last 10.
        if (given < rest || last->screen.height <= 0) (void)children.DeleteLast();
    }
    // When the loop ends with a last child of no height, that child goes too, since GrowAtBottom
    // would otherwise continue from something invisible.
    if (e == kQelOk && children.count > 0 && children.Last()->screen.height <= 0 && children.Last() != shift.child)
        (void)children.DeleteLast();
    *delta = -ManagerSaturate(taken);
    return e;
}

// Takes height from the top for a positive delta. Children scroll out one after another: for 50
// pixels, a first child 30 high gives 30 and is dropped, and the next gives 20.
QelError DViewBlockManager::ShrinkAtTop(int32_t* delta) {
    if (!delta) return wordViewErrIndexOutOfRange;
    const int64_t wanted = *delta;
    int64_t taken = 0;
    QelError e = kQelOk;
    while (taken < wanted && children.count > 0) {
        DViewBlock* first = children.First();
        const int32_t rest = ManagerSaturate(wanted - taken);
        int32_t got = rest;
        if ((e = first->Resize(kEdgeTop, &got, rest)) != kQelOk) break;
        MoveOwnEdge(kEdgeTop, got);
        taken += got;
        if (got < rest || first->screen.height <= 0) (void)children.DeleteFirst();
    }
    // A first child left without height would otherwise supply the top position for a line that is
    // no longer visible.
    if (e == kQelOk && children.count > 0 && children.First()->screen.height <= 0) (void)children.DeleteFirst();
    if (e == kQelOk && taken < wanted) {
        // What the children could not give comes from the empty area below them.
        const int32_t more = int32_t(std::min<int64_t>(wanted - taken, std::max(screen.height, 0)));
        MoveOwnEdge(kEdgeTop, more);
        taken += more;
    }
    *delta = ManagerSaturate(taken);
    return e;
}

// Fills upwards for a negative delta: first the gap after the content's end, then the hidden part
// of the first child, then the children before it, created from their last line up. While the loop
// runs, only grown records the progress.
QelError DViewBlockManager::GrowAtTop(int32_t* delta) {
    if (!delta) return wordViewErrIndexOutOfRange;
    const int64_t wanted = -int64_t(*delta);
    int64_t grown = 0;
    QelError e = kQelOk;
    // The manager's own top moves once at the end: children placed meanwhile take their buffer place from
    // the screen and buffer tops as they were at the start.
    const auto finish = [&]() {
        // Leftover staged children were prepared for the old top, so they go before the edge
        // moves. *delta returns the negative amount actually grown.
        ClearStaged();
        MoveOwnEdge(kEdgeTop, -ManagerSaturate(grown));
        *delta = -ManagerSaturate(grown);
    };
    // Empty space after the content's end is shown first.
    if (height != kBlockUnknown && screen.contentY != kBlockUnknown && screen.contentY > height) {
        // With contentY 530, a height of 500 and 50 wanted, the gap is 30, leaving 20 for the
        // children.
        const int32_t gap = int32_t(std::min<int64_t>(int64_t(screen.contentY) - height, wanted));
        const CanvasRect strip{screen.left, screen.top - gap, screen.width, gap};
        if (gap > 0 && screen.width > 0 && (e = EraseToBackground(kTargetScreen, &strip)) != kQelOk)
            return e;
        grown += gap;
    }
    // The position is exclusive: the text before it is what comes into view next. That is why
    // children are looked up at position - 1.
    uint32_t position = screen.topPosition == kQelUnknown ? end : std::min(screen.topPosition, end);
    if (DViewBlock* first = children.First()) {
        int32_t got = -ManagerSaturate(wanted - grown);
        if (grown < wanted) {
            // The first child may be cut off at its top, so its hidden lines have to appear before
            // anything that precedes it.
            if ((e = first->Resize(kEdgeTop, &got, got)) != kQelOk) {
                finish();
                return e;
            }
            grown += -int64_t(got);
        }
        position = first->start;
    }
    while (e == kQelOk && grown < wanted && position > start) {
        DViewBlock* child = nullptr;
        uint32_t index = 0;
        // ScrollUp may have staged this child while finding out how far the view can go. It is
        // taken out of the array first, so the error paths below can delete it like a newly
        // created one.
        if (staged.FindByPosition(position - 1, &child, &index) == kQelOk) {
            std::copy(staged.items + index + 1, staged.items + staged.count, staged.items + index);
            staged.items[--staged.count] = nullptr;
        } else if ((e = CreateChildAt(&child, position - 1)) != kQelOk) {
            break;
        }
        // Shown from its end: it grows upwards over what precedes the top reached so far.
        const int32_t y = ManagerSaturate(int64_t(screen.top) - grown);
        // Leaving both the offset and the position unknown tells the child that its top is still
        // to be found, as Resize at the top edge brings it in from its end.
        if ((e = PlaceChild(child, y, kBlockUnknown, kQelUnknown, kBlockUnknown)) != kQelOk) {
            DeleteChild(child);
            break;
        }
        int32_t got = -ManagerSaturate(wanted - grown);
        if ((e = child->Resize(kEdgeTop, &got, got)) != kQelOk) {
            DeleteChild(child);
            break;
        }
        // Read before the child can be deleted, so the walk continues above a child that turned
        // out to show nothing.
        position = child->start;
        if (got == 0 || child->screen.height <= 0) {
            DeleteChild(child);
            continue;
        }
        if ((e = children.Prepend(child)) != kQelOk) {
            DeleteChild(child);
            break;
        }
        // Counted once the child is safely in the array, so a failed one leaves no hole in the
        // manager's height.
        grown += -int64_t(got);
    }
    finish();
    return e;
}

// Moves the left or right edge by passing the change to the children. If no width would remain
// they are dropped, as there is nothing of them to keep.
QelError DViewBlockManager::ResizeChildren(uint32_t edge, int32_t* delta, int32_t bufferDelta) {
    if (!delta || (edge != kEdgeLeft && edge != kEdgeRight)) return wordViewErrIndexOutOfRange;
    const int32_t d = *delta;
    // A positive delta at the left narrows the view, and a negative one does so at the right. With
    // a width of 200, 150 at the left keeps the children but -200 at the right does not. INT32_MIN
    // is tested first because it can't be negated.
    const bool inside = edge == kEdgeLeft ? d < screen.width : (d == INT32_MIN ? false : -d < screen.width);
    if (inside) {
        for (uint32_t i = 0; i < children.count; ++i) {
            int32_t moved = d;
            if (QelError e = children.items[i]->Resize(edge, &moved, bufferDelta)) return e;
            // Resizing a child can leave a shift pending. It is applied before the next child's
            // turn, so that child is resized at its final place.
            if (shift.pending) {
                if (QelError e = ApplyShift()) return e;
            }
        }
    } else {
        children.DeleteAll();
    }
    MoveOwnEdge(edge, d);
    // The area below the children has no child to repaint it, so it is erased over the new width.
    if (screen.width >= 1) {
        const int32_t from = ChildrenBottom();
        const CanvasRect area{screen.left, from, screen.width, Bottom() - from};
        if (area.height > 0) {
            if (QelError e = EraseToBackground(kTargetScreen, &area)) return e;
        }
    }
    return kQelOk;
}

// Rebuilds the displayed children from the present top while keeping the manager's height. Callers
// change the top, the content offset or the range first and then call this.
QelError DViewBlockManager::ResetLayout() {
    children.DeleteAll();
    ClearStaged();
    // The record may name a child that has just been deleted.
    shift = BlockShiftRecord{};
    const int32_t full = screen.height;
    if (full <= 0) return kQelOk;
    // Growing starts at Bottom(), so the height must be 0 for the first child to land at the
    // manager's top.
    screen.height = 0;
    int32_t grown = full;
    const QelError e = ResizeContent(kEdgeBottom, &grown, full);
    // What was not filled (the content ended, or a child failed) is erased: the manager keeps its height.
    const QelError erased = screen.height < full ? ExtendBottom(full - screen.height) : kQelOk;
    // The layout's error is reported before the one from erasing, since it came first.
    return e ? e : erased;
}

// A position at or past the end moves back to the last character, so that something is shown: in
// the range 10 to 50, position 50 becomes 49. kQelUnknown passes unchanged, which leaves the
// content offset to decide.
QelError DViewBlockManager::SetTopPosition(uint32_t position, int32_t offset) {
    if (end > start && position != kQelUnknown && position >= end) position = end - 1;
    screen.topPosition = buffer.topPosition = position;
    screen.topOffset = buffer.topOffset = offset;
    return ResetLayout();
}

QelError DViewBlockManager::SetRange(uint32_t from, uint32_t to) {
    start = from;
    end = to;
    if (from >= to) return kQelOk;
    // The old height was the sum for another range.
    height = kBlockUnknown;
    if (screen.topPosition != kQelUnknown) {
        uint32_t top = screen.topPosition;
        // The top is pulled into the new range, to its first or last character. The line offset is
        // reset in any case, because it was counted in the old layout.
        if (top < from) top = from;
        else if (top >= to) top = to - 1;
        screen.topPosition = buffer.topPosition = top;
        screen.topOffset = buffer.topOffset = 0;
    }
    return ResetLayout();
}

// ---- measuring ----------------------------------------------------------------------------------------------

QelError DViewBlockManager::ContainsY(int32_t y, uint8_t* flagOut) {
    if (!flagOut) return wordViewErrIndexOutOfRange;
    *flagOut = 0;
    ClearStaged();
    int64_t sum = 0;
    uint32_t position = start;
    while (position < end) {
        DViewBlock* child = nullptr;
        if (QelError e = CreateChildAt(&child, position)) return e;
        const int32_t rest = ManagerSaturate(int64_t(y) - sum);
        uint8_t reached = 0;
        // The child is placed with the remaining offset as its content offset, so that it can be
        // displayed from there if it turns out to be the one.
        QelError e = PlaceChild(child, screen.top, rest, kQelUnknown, kBlockUnknown);
        if (e == kQelOk) e = child->ContainsY(rest, &reached);
        if (e == kQelOk && reached) {
            if ((e = staged.Append(child)) != kQelOk) {
                DeleteChild(child);
                return e;
            }
            stagedOffset = rest;
            *flagOut = 1;
            return kQelOk;
        }
        // A height already known is used first, because GetHeight may have to lay out the whole
        // child.
        int32_t h = child->GetKnownHeight();
        if (e == kQelOk && h == kBlockUnknown) e = child->GetHeight(&h);
        position = child->end;
        DeleteChild(child);
        if (e) return e;
        sum += h;
    }
    // The walk passed the end without reaching y, so the sum covers the whole range and can be
    // kept as the height.
    height = ManagerSaturate(sum);
    return kQelOk;
}

QelError DViewBlockManager::GetHeight(int32_t* heightOut) {
    if (!heightOut) return wordViewErrIndexOutOfRange;
    if (height != kBlockUnknown) {
        *heightOut = height;
        return kQelOk;
    }
    // A limit of 0 measures without staging anything.
    return GetHeightLimited(heightOut, 0);
}

// Measures the whole content, and on the way keeps the children nearest one end for display. A
// positive limit keeps those covering the first pixels, a negative one those covering the last.
// The height returned is the full one whichever limit is given.
QelError DViewBlockManager::GetHeightLimited(int32_t* heightOut, int32_t limit) {
    if (!heightOut) return wordViewErrIndexOutOfRange;
    if (height != kBlockUnknown) {
        *heightOut = height;
        return kQelOk;
    }
    if (limit != 0) ClearStaged();
    int64_t sum = 0;
    int64_t rest = limit;
    const bool forwards = limit >= 0;
    uint32_t position = forwards ? start : end;
    while (forwards ? position < end : position > start) {
        const uint32_t at = forwards ? position : position - 1;
        // Once nothing more is to be kept, a displayed child can supply its height without a new
        // one being built. Before that a fresh child is needed, since a displayed one can't be in
        // both arrays.
        DViewBlock* child = rest == 0 ? ChildAt(at) : nullptr;
        const bool created = child == nullptr;
        if (created) {
            if (QelError e = CreateChildAt(&child, at)) return e;
        }
        int32_t h = 0;
        QelError e = child->GetHeight(&h);
        if (e == kQelOk && h == kBlockUnknown) h = 0;
        const bool keep = created && rest != 0 && e == kQelOk;
        // Read before the child can be deleted.
        position = forwards ? child->end : child->start;
        if (keep) {
            // Appending when going forwards and prepending when going backwards keeps the staged
            // children in text order.
            e = forwards ? staged.Append(child) : staged.Prepend(child);
            if (e) DeleteChild(child);
        } else if (created) {
            DeleteChild(child);
        }
        if (e) return e;
        sum += h;
        // The limit runs towards zero and stops there. With -100 and heights of 70 and 50 from the
        // end, it goes to -30 and then 0: both children are staged, and those further up are only
        // measured.
        rest = forwards ? rest - std::min<int64_t>(rest, h) : rest + std::min<int64_t>(-rest, h);
    }
    height = ManagerSaturate(sum);
    *heightOut = height;
    return kQelOk;
}

// Walks backwards from the end and lets each child work on the same *pixels and outputs until no
// pixels are left or the start is reached. With an empty range or no pixels asked for, the outputs
// keep the caller's values.
QelError DViewBlockManager::MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* overshootOut) {
    if (!pixels || !positionOut || !overshootOut) return wordViewErrIndexOutOfRange;
    uint32_t position = end;
    while (position > start && *pixels > 0) {
        DViewBlock* child = nullptr;
        if (QelError e = CreateChildAt(&child, position - 1)) return e;
        const QelError e = child->MeasureFromEnd(pixels, positionOut, overshootOut);
        position = child->start;
        DeleteChild(child);
        if (e) return e;
    }
    return kQelOk;
}

// Stacks the staged children from the last one upwards, which needs both the total height and the
// content offset. If either is unknown they stay where they are.
QelError DViewBlockManager::PlaceChildrenUpward() {
    if (height == kBlockUnknown || screen.contentY == kBlockUnknown) return kQelOk;
    // With height 800, screen.top 100, screen.height 0 and contentY 600, the stack ends at 300,
    // and a last child 120 high is placed at 180.
    int64_t y = int64_t(height) + screen.top + screen.height - screen.contentY;
    for (uint32_t i = staged.count; i-- > 0;) {
        DViewBlock* child = staged.items[i];
        int32_t h = child->GetKnownHeight();
        if (h == kBlockUnknown) h = 0;
        y -= h;
        if (QelError e = PlaceChild(child, ManagerSaturate(y), h, kQelUnknown, kBlockUnknown)) return e;
    }
    return kQelOk;
}

// ---- scrolling ----------------------------------------------------------------------------------------------

QelError DViewBlockManager::Scroll(uint32_t kind, uint32_t axis, int32_t delta, int32_t* doneOut, uint8_t* flagOut) {
    return ScrollLimited(kind, axis, delta, doneOut, flagOut, kQelUnknown);
}

QelError DViewBlockManager::ScrollLimited(uint32_t kind, uint32_t axis, int32_t delta, int32_t* doneOut,
                                          uint8_t* flagOut, uint32_t limit) {
    if (!doneOut) return wordViewErrIndexOutOfRange;
    uint8_t own = 0;
    // The helpers need a place for the flag, so a caller that doesn't want it gets a local one.
    if (!flagOut) flagOut = &own;
    *flagOut = 0;
    *doneOut = 0;
    if (axis == 0) return ScrollHorizontally(kind, delta, doneOut, flagOut);
    if (axis != 1) return wordViewErrIndexOutOfRange;
    // ScrollUp clears the staged children itself; the downward path has them cleared here.
    if (delta < 0) return ScrollUp(kind, delta, doneOut, flagOut, limit);
    ClearStaged();
    return ScrollDown(kind, delta, doneOut, flagOut, limit);
}

// Answers for a downward scroll, and kind selects the way of counting. Kind 2 looks for content
// below the view and creates children as needed, kind 1 counts displayed children from the top,
// and kind 0 looks only at the last child. The flag is set when the full delta can be had.
QelError DViewBlockManager::ScrollDown(uint32_t kind, int32_t delta, int32_t* doneOut, uint8_t* flag,
                                       uint32_t limit) {
    if (!doneOut || !flag) return wordViewErrIndexOutOfRange;
    *doneOut = 0;
    if (delta <= 0) return kQelOk;
    if (kind == 2) {
        DViewBlock* current = children.Last();
        if (!current) current = staged.Last();
        uint32_t position = start;
        if (current) {
            position = current->start;
        } else if (height != kBlockUnknown && screen.contentY != kBlockUnknown && screen.contentY >= height) {
            position = end;
        } else if (screen.topPosition != kQelUnknown) {
            position = std::min(screen.topPosition, end);
        }
        int64_t done = 0;
        bool firstRound = true;
        while (done < delta && position < end && (limit == kQelUnknown || position < limit)) {
            DViewBlock* child = nullptr;
            bool temporary = false;
            if (firstRound && current) {
                child = current;
            } else {
                if (QelError e = CreateChildAt(&child, position)) return e;
                // A child reaching past the limit is asked for its pixels but not kept, and the
                // walk ends with it.
                temporary = limit != kQelUnknown && child->end > limit;
                // New children are stacked below the view by the amount already found, so
                // GrowAtBottom can recognise the first of them by its place.
                const int32_t y = ManagerSaturate(int64_t(Bottom()) + done);
                QelError e = PlaceChild(child, y, screen.contentY == kBlockUnknown ? kBlockUnknown : 0, child->start, 0);
                if (e == kQelOk && !temporary) e = staged.Append(child);
                if (e) {
                    DeleteChild(child);
                    return e;
                }
            }
            firstRound = false;
            int32_t allowed = 0;
            const QelError e = child->Scroll(2, 1, ManagerSaturate(delta - done), &allowed, nullptr);
            // Read before a temporary child is deleted.
            position = child->end;
            if (temporary) DeleteChild(child);
            if (e) return e;
            done += std::max(allowed, 0);
            if (temporary) break;
        }
        *doneOut = ManagerSaturate(done);
        *flag = *doneOut == delta ? 1 : 0;
        return kQelOk;
    }
    if (kind == 1) {
        int64_t consumed = 0;
        for (uint32_t i = 0; i < children.count; ++i) {
            DViewBlock* child = children.items[i];
            const int64_t rest = int64_t(delta) - consumed;
            // A child that fits in the rest scrolls out whole. The one that doesn't, or the last
            // of the range, decides for itself where to stop. With heights of 120 and 200 and a
            // delta of 250, the first counts 120 and the second is asked about 130.
            if (child->screen.height > rest || child->end >= end) {
                int32_t allowed = 0;
                uint8_t exact = 0;
                if (QelError e = child->Scroll(1, 1, int32_t(rest), &allowed, &exact)) return e;
                consumed += allowed;
                *flag = exact;
                break;
            }
            consumed += child->screen.height;
            // The delta ends exactly between two children, so no child needs asking.
            if (consumed == delta) {
                *flag = 1;
                break;
            }
        }
        *doneOut = ManagerSaturate(consumed);
        return kQelOk;
    }
    DViewBlock* last = children.Last();
    if (!last) return kQelOk;
    // Only when the last child ends the range can the content run out. Otherwise text follows it
    // and the full delta is granted.
    if (last->end >= end) {
        int32_t allowed = 0;
        if (QelError e = last->Scroll(0, 1, delta, &allowed, nullptr)) return e;
        // What lies above the last child can scroll out, plus what that child allows. With
        // screen.top 100, the child at 400 and 150 allowed, 450 of a delta of 500 is granted.
        const int64_t limitPixels = int64_t(last->screen.top) - screen.top + std::max(allowed, 0);
        *doneOut = int32_t(std::clamp<int64_t>(limitPixels, 0, delta));
    } else {
        *doneOut = delta;
    }
    *flag = *doneOut == delta ? 1 : 0;
    return kQelOk;
}

// Answers for an upward scroll, with delta and the result negative. It follows the order of
// GrowAtTop: the gap after the content, the first child's hidden part, then earlier children,
// which stay staged for GrowAtTop to use.
QelError DViewBlockManager::ScrollUp(uint32_t kind, int32_t delta, int32_t* doneOut, uint8_t* flag, uint32_t limit) {
    if (!doneOut || !flag) return wordViewErrIndexOutOfRange;
    *doneOut = 0;
    ClearStaged();
    if (delta >= 0) return kQelOk;
    int64_t done = 0;
    // With contentY 530, height 500 and delta -50, the gap accounts for -30 and the children are
    // asked for the other -20.
    if (height != kBlockUnknown && screen.contentY != kBlockUnknown && screen.contentY > height)
        done = std::max<int64_t>(delta, int64_t(height) - screen.contentY);
    uint32_t position = screen.topPosition == kQelUnknown ? end : std::min(screen.topPosition, end);
    if (DViewBlock* first = children.First()) {
        int32_t allowed = 0;
        if (done > delta) {
            if (QelError e = first->Scroll(kind, 1, ManagerSaturate(delta - done), &allowed, flag)) return e;
        }
        done += std::min(allowed, 0);
        position = first->start;
    }
    // A child that sets the flag has found its stopping place, so no earlier child is asked even
    // if part of delta remains.
    while (done > delta && position > start && !*flag && (limit == kQelUnknown || position > limit)) {
        DViewBlock* child = nullptr;
        if (QelError e = CreateChildAt(&child, position - 1)) return e;
        QelError e = PlaceChild(child, ManagerSaturate(int64_t(screen.top) + done), kBlockUnknown, kQelUnknown,
                                kBlockUnknown);
        int32_t allowed = 0;
        if (e == kQelOk) e = child->Scroll(kind, 1, ManagerSaturate(delta - done), &allowed, flag);
        // Going backwards, prepending keeps the array in text order, as the search by position
        // needs.
        if (e == kQelOk) e = staged.Prepend(child);
        if (e) {
            DeleteChild(child);
            return e;
        }
        done += std::min(allowed, 0);
        position = child->start;
    }
    *doneOut = ManagerSaturate(done);
    if (*doneOut == delta) *flag = 1;
    return kQelOk;
}

// Children can differ in width, so the one that can move furthest decides for all. Sizes are
// compared without sign and the signed value is returned.
QelError DViewBlockManager::ScrollHorizontally(uint32_t kind, int32_t delta, int32_t* doneOut, uint8_t* flag) {
    if (!doneOut || !flag) return wordViewErrIndexOutOfRange;
    int32_t best = 0;
    for (uint32_t i = 0; i < children.count; ++i) {
        int32_t allowed = 0;
        if (QelError e = children.items[i]->Scroll(kind, 0, delta, &allowed, nullptr)) return e;
        if (ManagerMagnitude(allowed) > ManagerMagnitude(best)) best = allowed;
    }
    *doneOut = best;
    *flag = best == delta ? 1 : 0;
    return kQelOk;
}

// A scroll towards the end uncovers content at the far edge and hides it at the near one; a
// negative delta swaps the two.
void DViewBlockManager::GetScrollEdges(uint32_t axis, int32_t delta, uint32_t* growOut, uint32_t* shrinkOut) const {
    const bool towardsEnd = delta > 0;
    const uint32_t near = axis == 0 ? kEdgeLeft : kEdgeTop;
    const uint32_t far = axis == 0 ? kEdgeRight : kEdgeBottom;
    if (growOut) *growOut = towardsEnd ? far : near;
    if (shrinkOut) *shrinkOut = towardsEnd ? near : far;
}

// Moves the part that stays in view within one target, screen or buffer, so that only the
// uncovered strip needs drawing. It reads the present placement and must therefore run before
// OffsetRect.
QelError DViewBlockManager::CopyForScroll(uint32_t which, uint32_t growingEdge, int32_t amount) {
    const BlockPlacement& p = which == 0 ? screen : buffer;
    const int32_t target = which == 0 ? kTargetScreen : kTargetOffscreen;
    const int32_t a = ManagerMagnitude(amount);
    CanvasRect r{p.left, p.top, p.width, p.height};
    CanvasPoint to{p.left, p.top};
    switch (growingEdge) {
    case kEdgeTop:
        r.height = ManagerSaturate(int64_t(p.height) - a);
        to.y = ManagerSaturate(int64_t(p.top) + a);
        break;
    case kEdgeBottom:
        // With top 100, height 400 and an amount of 30, the band from 130, 370 high, is copied up
        // to 100.
        r.y = ManagerSaturate(int64_t(p.top) + a);
        r.height = ManagerSaturate(int64_t(p.height) - a);
        break;
    case kEdgeLeft:
        r.width = ManagerSaturate(int64_t(p.width) - a);
        to.x = ManagerSaturate(int64_t(p.left) + a);
        break;
    case kEdgeRight:
        r.x = ManagerSaturate(int64_t(p.left) + a);
        r.width = ManagerSaturate(int64_t(p.width) - a);
        break;
    default: return wordViewErrIndexOutOfRange;
    }
    // Nothing stays in view when the scroll is as large as the placement.
    if (r.width <= 0 || r.height <= 0) return kQelOk;
    return environment->canvasManager->CopyArea(target, target, &r, &to);
}

// Corrects the buffer's shift so that the buffer still covers the view afterwards. With a view at
// 100, 400 wide and scrolled by 50, the right side needed is 550. A buffer at 0 that is 520 wide
// falls 30 short, so a shift of 0 becomes 30.
QelError DViewBlockManager::FitBufferHorizontally(int32_t delta, int32_t* bufferDelta) {
    if (!bufferDelta) return wordViewErrIndexOutOfRange;
    const int64_t viewLeft = int64_t(screen.contentX) + delta;
    const int64_t viewRight = viewLeft + screen.width;
    const int64_t bufferLeft = int64_t(buffer.contentX) + *bufferDelta;
    const int64_t bufferRight = bufferLeft + buffer.width;
    if (bufferLeft > viewLeft) *bufferDelta = ManagerSaturate(*bufferDelta - (bufferLeft - viewLeft));
    else if (bufferRight < viewRight) *bufferDelta = ManagerSaturate(*bufferDelta + (viewRight - bufferRight));
    return kQelOk;
}

// Performs a scroll whose amount has already been settled. The pixels are copied first, the
// placements move with them, the edge that went out of view is cut off and the opposite edge is
// filled. For a top of 100, height 400 and delta 30, the view goes to 70-470, then 100-470, then
// 100-500.
QelError DViewBlockManager::ScrollView(uint32_t axis, int32_t delta) {
    if (axis > 1) return wordViewErrIndexOutOfRange;
    if (delta == 0) return kQelOk;
    // A scroll at least as large as the view keeps nothing: it runs as steps that each keep a band, so
    // that the edges never pass each other.
    const int32_t extent = axis == 0 ? screen.width : screen.height;
    if (extent > 1 && ManagerMagnitude(delta) >= extent) {
        // With a height of 400, a delta of 1000 runs as 399, 399 and 202.
        const int32_t step = extent - 1;
        int64_t rest = delta;
        while (rest != 0) {
            const int32_t part = int32_t(rest > 0 ? std::min<int64_t>(rest, step) : std::max<int64_t>(rest, -step));
            if (QelError e = ScrollView(axis, part)) return e;
            rest -= part;
        }
        return kQelOk;
    }
    int32_t bufferDelta = delta;
    // Vertically the buffer follows the screen by the same amount. Horizontally the children say
    // how far it should move, and that is then corrected to cover the view.
    if (axis == 0) {
        if (QelError e = GetBufferShift(delta, &bufferDelta)) return e;
        if (QelError e = FitBufferHorizontally(delta, &bufferDelta)) return e;
    }
    uint32_t grow = 0, shrink = 0;
    GetScrollEdges(axis, delta, &grow, &shrink);
    if (QelError e = CopyForScroll(1, grow, bufferDelta)) return e;
    if (QelError e = OffsetRect(1, axis, -bufferDelta)) return e;
    if (QelError e = CopyForScroll(0, grow, delta)) return e;
    if (QelError e = OffsetRect(0, axis, -delta)) return e;
    int32_t shrunk = delta;
    // The hidden edge is cut before the other one grows, so children that have left the view are
    // gone before new ones are made.
    if (QelError e = Resize(shrink, &shrunk, bufferDelta)) return e;
    int32_t grown = delta;
    if (QelError e = Resize(grow, &grown, bufferDelta)) {
        // A child that failed to come into view leaves an erased strip, not a shorter view.
        if (axis == 1 && delta > 0) {
            (void)AdjustEdge(kEdgeBottom, delta);
            (void)ExtendBottom(delta - std::clamp(grown, 0, delta));
        }
        return e;
    }
    // The content ended before the strip was full. With a delta of 30 and 10 grown, the missing 20
    // become erased space, so the view keeps its height.
    if (axis == 1 && delta > 0 && grown < delta) {
        const int32_t shortfall = delta - std::max(grown, 0);
        if (QelError e = AdjustEdge(kEdgeBottom, shortfall)) return e;
        if (QelError e = ExtendBottom(shortfall)) return e;
    }
    return kQelOk;
}

// Scrolls by up to *delta and returns in it what was allowed. A positive delta of the view's size
// or more is cut to one less, so that a band of the old content stays visible.
QelError DViewBlockManager::ScrollBy(uint32_t axis, int32_t* delta) {
    if (!delta || axis > 1) return wordViewErrIndexOutOfRange;
    const int32_t extent = axis == 0 ? screen.width : screen.height;
    if (*delta >= extent) *delta = extent - 1;
    int32_t allowed = 0;
    if (QelError e = Scroll(0, axis, *delta, &allowed, nullptr)) return e;
    *delta = allowed;
    return ScrollView(axis, allowed);
}

QelError DViewBlockManager::ScrollPage(uint32_t axis, bool forward, int32_t* amountOut) {
    if (!amountOut || axis > 1) return wordViewErrIndexOutOfRange;
    *amountOut = 0;
    int32_t page = axis == 0 ? screen.width : screen.height;
    // One reference line stays in view as a link between pages, unless the view is no taller than
    // that line.
    const int32_t overlap = environment->canvasManager->metrics.referenceLineHeight;
    if (overlap < page) page -= overlap;
    if (!forward) page = -page;
    int32_t allowed = 0;
    if (forward && axis == 1) {
        // With the story's end already in view (a short document) a page down has nothing to show: it
        // would only scroll the last line to the top of an otherwise empty screen.
        int32_t below = 0;
        // Asking for a single pixel is enough to learn whether anything lies below, and stops at
        // the first content found.
        if (QelError e = Scroll(2, axis, 1, &below, nullptr)) return e;
        if (below <= 0) return kQelOk;
    }
    if (QelError e = Scroll(1, axis, page, &allowed, nullptr)) return e;
    if (QelError e = ScrollView(axis, allowed)) return e;
    *amountOut = allowed;
    return kQelOk;
}

// A distance shorter than the view's width is scrolled, which reuses the visible pixels. A longer
// one would keep nothing, so the offset is set directly and the layout is built again.
QelError DViewBlockManager::ScrollToX(int32_t x) {
    const int64_t difference = int64_t(x) - screen.contentX;
    if (std::llabs(difference) < screen.width) {
        int32_t allowed = 0;
        if (QelError e = Scroll(0, 0, int32_t(difference), &allowed, nullptr)) return e;
        return ScrollView(0, int32_t(difference));
    }
    screen.contentX = buffer.contentX = x;
    return ResetLayout();
}

QelError DViewBlockManager::ClampHorizontalScroll() {
    int32_t position = 0, viewEnd = 0, widest = 0;
    if (QelError e = GetScrollInfo(&position, &viewEnd, &widest)) return e;
    // The sum equals the widest content less the view's width. From position 300 to 700 with
    // content 600 wide, the view goes back to 200; content narrower than the view gives 0.
    if (widest < viewEnd) return ScrollToX(std::max(0, ManagerSaturate(int64_t(widest) + position - viewEnd)));
    return kQelOk;
}

// Outputs that aren't wanted may be null. The width is that of the widest child in view, or the
// manager's own when it has no children.
QelError DViewBlockManager::GetScrollInfo(int32_t* leftOut, int32_t* rightOut, int32_t* widthOut) {
    if (leftOut) *leftOut = screen.contentX;
    if (rightOut) *rightOut = ManagerSaturate(int64_t(screen.contentX) + screen.width);
    if (widthOut) {
        int32_t widest = children.count == 0 ? width : 0;
        for (uint32_t i = 0; i < children.count; ++i) {
            DViewBlock* child = children.items[i];
            // A child that starts below the view doesn't affect the horizontal range.
            if (child->screen.top >= Bottom()) continue;
            int32_t w = 0;
            if (QelError e = child->GetScrollInfo(nullptr, nullptr, &w)) return e;
            widest = std::max(widest, w);
        }
        *widthOut = widest;
    }
    return kQelOk;
}

// The child needing the largest buffer movement decides, since all of them share the manager's
// shift. Without children the answer is 0.
QelError DViewBlockManager::GetBufferShift(int32_t delta, int32_t* shiftOut) {
    if (!shiftOut) return wordViewErrIndexOutOfRange;
    *shiftOut = 0;
    for (uint32_t i = 0; i < children.count; ++i) {
        int32_t s = 0;
        if (QelError e = children.items[i]->GetBufferShift(delta, &s)) return e;
        if (ManagerMagnitude(s) > ManagerMagnitude(*shiftOut)) *shiftOut = s;
    }
    return kQelOk;
}

// ---- drawing ------------------------------------------------------------------------------------------------

QelError DViewBlockManager::Draw(const CanvasRect* rect) {
    if (!rect) return wordViewErrIndexOutOfRange;
    for (uint32_t i = 0; i < children.count; ++i) {
        DViewBlock* child = children.items[i];
        const CanvasRect area{child->screen.left, child->screen.top, child->screen.width, child->screen.height};
        const CanvasRect part = ManagerIntersect(area, *rect);
        if (part.width > 0 && part.height > 0) {
            if (QelError e = child->Draw(&part)) return e;
        }
    }
    return DrawEmptyArea(rect);
}

QelError DViewBlockManager::DrawEmptyArea(const CanvasRect* rect) {
    if (!rect) return wordViewErrIndexOutOfRange;
    const int32_t from = ChildrenBottom();
    // If the children reach past the manager's bottom the height is negative, which the
    // intersection turns into 0, so nothing is erased.
    const CanvasRect empty{screen.left, from, screen.width, Bottom() - from};
    const CanvasRect part = ManagerIntersect(empty, *rect);
    if (part.width <= 0 || part.height <= 0) return kQelOk;
    return EraseToBackground(kTargetScreen, &part);
}

// Hands each displayed child the part of the range it holds. For the range 40 to 90, a child at 60
// to 80 gets 60 to 80, and one that merely touches an end gets nothing.
QelError DViewBlockManager::InvalidateRange(uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < children.count; ++i) {
        DViewBlock* child = children.items[i];
        const uint32_t a = std::max(from, child->start);
        const uint32_t b = std::min(to, child->end);
        if (a < b) {
            if (QelError e = child->InvalidateRange(a, b)) return e;
        }
    }
    return kQelOk;
}

// A position with no displayed child isn't an error; the caret is then left as it is.
QelError DViewBlockManager::PlaceCaret(uint32_t position) {
    if (DViewBlock* child = ChildAt(position)) return child->PlaceCaret(position);
    return kQelOk;
}

}  // namespace scribon
