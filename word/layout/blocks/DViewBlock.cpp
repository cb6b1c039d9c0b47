// What every layout block shares: placement arithmetic, range helpers, point tests, the drag-scroll
// request, and the array through which containers own their children.
#include "word/layout/blocks/DViewBlock.h"

#include "foundation/base/CallbackList.h"
#include "foundation/messaging/ListenerMap.h"
#include "wince/Memory.h"
#include "word/layout/DCanvasManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace scribon {

// ---- DViewBlock ---------------------------------------------------------------------------------------------

QelError DViewBlock::EraseToBackground(int32_t target, const CanvasRect* rect) {
    return environment->canvasManager->FillBackground(target, rect, background);
}

// The story range is half open, so first must lie below last, and both content sizes must be
// positive. Everything is checked before the first assignment, so a refused call leaves the block
// as it was. The parent shifter may be null, and so may env's selectionState, because IsComplete
// does not look at it.
QelError DViewBlock::Init(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting, int32_t contentWidth,
                          int32_t contentHeight, int32_t x, ViewEnvironment* env, IMidBlockShifter* parentShifter,
                          IParentWindow* owner) {
    if (first >= last || contentWidth <= 0 || contentHeight <= 0 || !env || !env->IsComplete() || !owner)
        return wordViewErrIndexOutOfRange;
    story = storyNumber;
    start = first;
    end = last;
    level = nesting;
    width = contentWidth;
    height = contentHeight;
    xOffset = x;
    environment = env;
    shifter = parentShifter;
    pane = owner;
    selectionState = env->selectionState;
    return kQelOk;
}

QelError DViewBlock::SetRects(const BlockPlacement* s, const BlockPlacement* b) {
    if (!s || !b) return wordViewErrIndexOutOfRange;
    screen = *s;
    buffer = *b;
    return kQelOk;
}

// Only the origin moves. Size, contentX and contentY stay, so the block shows the same content at
// a new place. A which other than 0 means the buffer.
QelError DViewBlock::OffsetRect(uint32_t which, uint32_t axis, int32_t delta) {
    BlockPlacement& p = which == 0 ? screen : buffer;
    if (axis == 0) p.left += delta;
    else if (axis == 1) p.top += delta;
    else return wordViewErrIndexOutOfRange;
    return kQelOk;
}

// Edge deltas are in surface coordinates: a positive delta shrinks at the top or left edge and
// grows at the bottom or right. ResizeContent may write back a different delta than it was asked
// for, and on vertical edges the placement is then brought into line with it.
QelError DViewBlock::Resize(uint32_t edge, int32_t* delta, int32_t bufferDelta) {
    if (!delta) return wordViewErrIndexOutOfRange;
    const int32_t requested = *delta;
    const bool vertical = edge == kEdgeTop || edge == kEdgeBottom;
    const bool shrinking = (edge == kEdgeTop || edge == kEdgeLeft) ? requested >= 0 : requested <= 0;
    QelError e = kQelOk;
    // A shrinking block gives up its edge before its content is resized. Take the bottom edge with
    // both deltas -20: the edge moves by -20, and if ResizeContent settles for -15, the second
    // AdjustEdge adds 5, a net -15. A delta of 0 takes this branch too.
    if (shrinking) {
        e = AdjustEdge(edge, bufferDelta);
        if (e == kQelOk) e = ResizeContent(edge, delta, bufferDelta);
        if (e == kQelOk && vertical && *delta != requested) e = AdjustEdge(edge, *delta - requested);
    } else {
        // A growing block resizes its content first, so the edge moves once, by the amount
        // achieved. If 30 was asked for at the bottom and 20 comes back, the edge moves by 20.
        e = ResizeContent(edge, delta, bufferDelta);
        if (e == kQelOk) e = AdjustEdge(edge, vertical && *delta != requested ? *delta : bufferDelta);
    }
    // Runs after a failure as well, so an override cannot take the call as a sign of success.
    OnResized();
    return e;
}

QelError DViewBlock::AdjustEdge(uint32_t edge, int32_t delta) {
    if (edge > kEdgeRight) return wordViewErrIndexOutOfRange;
    // Moves the buffer placement only; the screen placement keeps its edge.
    AdjustPlacementEdge(1, edge, delta);
    return kQelOk;
}

QelError DViewBlock::GetTopPosition(uint32_t* positionOut, int32_t* offsetOut) {
    if (positionOut) *positionOut = screen.topPosition;
    if (offsetOut) *offsetOut = screen.topOffset;
    return kQelOk;
}

// Left and right bound the visible span in content coordinates, while widthOut is the whole
// content width. With contentX 40, a screen width of 200 and a content width of 500 the results
// are 40, 240 and 500. Null outputs are skipped.
QelError DViewBlock::GetScrollInfo(int32_t* leftOut, int32_t* rightOut, int32_t* widthOut) {
    if (leftOut) *leftOut = screen.contentX;
    if (rightOut) *rightOut = screen.contentX + screen.width;
    if (widthOut) *widthOut = width;
    return kQelOk;
}

int32_t DViewBlock::GetKnownHeight() { return height; }

// A negative delta works through unsigned wraparound: start 100 with delta -5 becomes 95. Unknown
// top positions must stay exactly kQelUnknown, or later comparisons would take them for real
// positions.
QelError DViewBlock::ShiftPositions(int32_t delta) {
    start += uint32_t(delta);
    end += uint32_t(delta);
    if (screen.topPosition != kQelUnknown) screen.topPosition += uint32_t(delta);
    if (buffer.topPosition != kQelUnknown) buffer.topPosition += uint32_t(delta);
    return kQelOk;
}

// Yields the range a key move starts from and, in focusOut, the position that move should be
// measured from. Without any selection a plain move starts from a caret at the block's start,
// while an extending move fails because it has nothing to extend.
QelError DViewBlock::GetSelectionRange(uint32_t direction, uint32_t keys, CpRange* rangeOut, uint32_t* focusOut) {
    if (!rangeOut || !environment) return wordViewErrIndexOutOfRange;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    const bool extend = (keys & kKeyExtend) != 0;
    if (count == 0 || !ranges) {
        if (extend) return wordViewErrIndexOutOfRange;
        *rangeOut = CpRange{start, start};
    } else if (extend) {
        *rangeOut = ranges[count - 1];
    } else {
        // Forward moves leave from the range furthest down the story, backward moves from the one
        // nearest its start. The extend branch above instead takes the last array entry with its
        // direction kept.
        const bool last = direction == kMoveDown || direction == kMoveRight || direction == kMoveLineEnd;
        if (QelError e = PickRange(ranges, count, last ? 1 : 0, true, rangeOut)) return e;
    }
    // The end of a range is exclusive, so the focus is the last position inside it: for 10 to 15 a
    // move down gets 14 and a move up gets 10. The result is also capped at this block's last
    // position. An empty or reversed range gives its end as it stands.
    if (focusOut) {
        const bool firstEnd = !extend && (direction == kMoveUp || direction == kMoveLeft || direction == kMoveLineStart);
        if (firstEnd) {
            *focusOut = rangeOut->start;
        } else if (rangeOut->end > rangeOut->start) {
            *focusOut = std::min(rangeOut->end - 1, end - 1);
        } else {
            *focusOut = rangeOut->end;
        }
    }
    return kQelOk;
}

// The destructor is virtual, so both branches run the derived class's cleanup. Without bit 0 the
// storage remains the caller's to release.
void DViewBlock::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DViewBlock();
}

// The opposite edge stays where it is. Moving the top by 5 turns top 10, height 100 into top 15,
// height 95, with the bottom still at 110. The content origin moves along, so the remaining pixels
// keep showing the same content.
void DViewBlock::AdjustPlacementEdge(uint32_t which, uint32_t edge, int32_t delta) {
    BlockPlacement& p = which == 0 ? screen : buffer;
    switch (edge) {
    case kEdgeTop:
        p.top += delta;
        p.height -= delta;
        // Adding to kBlockUnknown would turn the marker into an ordinary-looking coordinate.
        if (p.contentY != kBlockUnknown) p.contentY += delta;
        break;
    case kEdgeBottom: p.height += delta; break;
    case kEdgeLeft:
        p.left += delta;
        p.width -= delta;
        p.contentX += delta;
        break;
    case kEdgeRight: p.width += delta; break;
    default: break;
    }
}

QelError DViewBlock::NormalizeRange(CpRange* range) {
    if (!range) return wordViewErrIndexOutOfRange;
    if (range->start > range->end) std::swap(range->start, range->end);
    return kQelOk;
}

// Mode 0 names the first end, mode 1 the second, and other modes the later of the two. An empty
// range counts as second, a null range as first.
bool DViewBlock::ActiveEndIsSecond(uint32_t mode, const CpRange* range) {
    if (mode == 0) return false;
    if (mode == 1) return true;
    return range && range->end >= range->start;
}

// Ranges are compared by their lower end, so reversed ones rank correctly. For {20,30}, {9,5},
// {12,15} mode 0 picks the second and mode 1 the first; other modes take the last entry. On a tie
// mode 0 keeps the earlier entry and mode 1 takes the later. With order set, {9,5} comes out as
// {5,9}.
QelError DViewBlock::PickRange(const CpRange* ranges, uint32_t count, uint32_t mode, bool order, CpRange* out) {
    if (!out || count == 0 || !ranges) return wordViewErrIndexOutOfRange;
    uint32_t pick = count - 1;
    if (mode == 0 || mode == 1) {
        pick = 0;
        uint32_t best = std::min(ranges[0].start, ranges[0].end);
        for (uint32_t i = 1; i < count; ++i) {
            const uint32_t low = std::min(ranges[i].start, ranges[i].end);
            if ((mode == 0 && low < best) || (mode == 1 && low >= best)) {
                best = low;
                pick = i;
            }
        }
    }
    *out = ranges[pick];
    if (order) (void)NormalizeRange(out);
    return kQelOk;
}

// Forward comes from the first range that is not empty, ascending from the starts of the first two
// ranges. For {10,4}, {20,12} forward is false and ascending true. A single range uses forward for
// both, and with nothing to judge by both are true.
void DViewBlock::GetRangeDirection(const CpRange* ranges, uint32_t count, bool* ascendingOut, bool* forwardOut) {
    bool forward = true, ascending = true;
    if (ranges) {
        for (uint32_t i = 0; i < count; ++i) {
            if (ranges[i].start != ranges[i].end) {
                forward = ranges[i].start < ranges[i].end;
                break;
            }
        }
        ascending = count >= 2 ? ranges[0].start < ranges[1].start : forward;
    }
    if (ascendingOut) *ascendingOut = ascending;
    if (forwardOut) *forwardOut = forward;
}

// Each axis is treated separately. With a limit, a coordinate outside the limit on its axis is
// left alone, so the point stays recognisably outside there.
QelError DViewBlock::ClampPointToBlock(CanvasPoint* point, const DViewBlock* block, const DViewBlock* limit) {
    if (!block || !point) return wordViewErrIndexOutOfRange;
    const BlockPlacement& s = block->screen;
    const bool clampX = !limit || (point->x >= limit->screen.left && point->x < limit->screen.left + limit->screen.width);
    const bool clampY = !limit || (point->y >= limit->screen.top && point->y < limit->screen.top + limit->screen.height);
    // Right and bottom are exclusive: left 10 and width 50 allow 10 to 59. The inner max keeps the
    // upper bound from falling below the lower one for an empty block, which std::clamp does not
    // permit.
    if (clampX) point->x = std::clamp(point->x, s.left, std::max(s.left, s.left + s.width - 1));
    if (clampY) point->y = std::clamp(point->y, s.top, std::max(s.top, s.top + s.height - 1));
    return kQelOk;
}

bool DViewBlock::IsPointOutside(const CanvasPoint* point) const {
    if (point->x < screen.left || point->x >= screen.left + screen.width || point->y < screen.top) return true;
    // A block of zero height still counts the single row at its top as inside. The point must not
    // be null.
    if (screen.height == 0) return point->y > screen.top;
    return point->y >= screen.top + screen.height;
}

// Sends one message per axis, so a pen beyond a corner causes two, the horizontal one first. If
// that one fails, the vertical one is not sent.
QelError DViewBlock::PostDragScroll(const CanvasPoint* point, int32_t horizontal, int32_t vertical) {
    if (!point || !environment) return wordViewErrIndexOutOfRange;
    const int32_t lineHeight = environment->canvasManager->metrics.emptyLineHeight;
    if (horizontal == kBlockUnknown) horizontal = lineHeight;
    if (vertical == kBlockUnknown) vertical = lineHeight;
    const auto post = [this](uint32_t edge, int32_t amount) -> QelError {
        auto* message = new (std::nothrow) DDragScrollMessage(edge, amount);
        if (!message) return wordViewErrMemoryError;
        const QelError e = ListenerMapNotify(environment->listenerMap, kChannelViewRequest, message);
        // Gives up this function's own reference, whether or not the notification succeeded.
        message->Release();
        return e;
    };
    if (point->x < screen.left || point->x >= screen.left + screen.width) {
        // The point is already known to be outside, so not being left of the block means it is
        // past the right side.
        if (QelError e = post(point->x >= screen.left ? kEdgeRight : kEdgeLeft, horizontal)) return e;
    }
    if (point->y < screen.top || point->y >= screen.top + screen.height) {
        if (QelError e = post(point->y >= screen.top ? kEdgeBottom : kEdgeTop, vertical)) return e;
    }
    return kQelOk;
}

bool DViewBlock::SelectionGesturesAllowed() const {
    if (!environment || !environment->callbackList) return false;
    const uint32_t state = environment->callbackList->state;
    return state != 0 && state != 4;
}

// ---- DViewBlockArray ----------------------------------------------------------------------------------------

void DViewBlockArray::Init() {
    // Drops the pointer without freeing, so the array must not own anything at this point; Free is
    // what destroys children.
    items = nullptr;
    count = capacity = 0;
    initialised = 1;
}

// The new block is obtained before the old one is freed, so a failure leaves the present children
// untouched. On success they are destroyed. Allocate(0) gets memory for one slot but records
// capacity 0, so the first insertion still grows the array.
QelError DViewBlockArray::Allocate(uint32_t n) {
    // A value of 3 lets two allocations through and fails the third, after which the counter rests
    // at 0 and is off again.
    if (failAllocationAt != 0 && --failAllocationAt == 0) return wordViewErrMemoryError;
    auto* block = static_cast<DViewBlock**>(LocalAlloc(LMEM_ZEROINIT, size_t(std::max(n, 1u)) * sizeof(DViewBlock*)));
    if (!block) return wordViewErrMemoryError;
    Free();
    items = block;
    capacity = n;
    count = 0;
    initialised = 1;
    return kQelOk;
}

void DViewBlockArray::Free() {
    if (items) {
        // Walks the capacity, not the count, and therefore depends on unused slots being null.
        for (uint32_t i = 0; i < capacity; ++i)
            if (items[i]) items[i]->DeletingDestructor(1);
        LocalFree(items);
    }
    items = nullptr;
    count = capacity = 0;
}

// Doubles until the need is met: capacity 4 with 9 needed goes to 8, then 16. Very large sizes go
// straight to needed, so doubling cannot wrap to 0. The old array stays in place until the new one
// exists.
QelError DViewBlockArray::GrowTo(uint32_t needed) {
    if (needed <= capacity && items) return kQelOk;
    // Doubling from 0 would stay at 0: an empty array starts at one slot.
    uint32_t grown = std::max(capacity, 1u);
    while (grown < needed) grown = grown > 0x40000000u ? needed : grown * 2;
    if (grown == capacity && items) grown = std::max(1u, capacity * 2);
    if (failAllocationAt != 0 && --failAllocationAt == 0) return wordViewErrMemoryError;
    auto* block = static_cast<DViewBlock**>(LocalAlloc(LMEM_ZEROINIT, size_t(grown) * sizeof(DViewBlock*)));
    if (!block) return wordViewErrMemoryError;
    if (items) {
        // Only pointers are copied; the blocks stay where they are and pointers to them remain
        // valid.
        std::memcpy(block, items, size_t(count) * sizeof(DViewBlock*));
        LocalFree(items);
    }
    items = block;
    capacity = grown;
    return kQelOk;
}

// On failure blockOut is not written, unlike FindByPosition, which clears its outputs.
QelError DViewBlockArray::GetAt(uint32_t index, DViewBlock** blockOut) const {
    if (!blockOut) return wordViewErrIndexOutOfRange;
    if (index >= count || !items[index]) return wordViewErrNoSuchBlock;
    *blockOut = items[index];
    return kQelOk;
}

QelError DViewBlockArray::FindByPosition(uint32_t position, DViewBlock** blockOut, uint32_t* indexOut) const {
    for (uint32_t i = 0; i < count; ++i) {
        DViewBlock* b = items[i];
        // Ranges are half open: with neighbours 100 to 120 and 120 to 140, position 120 belongs to
        // the second.
        if (b && b->start <= position && position < b->end) {
            if (blockOut) *blockOut = b;
            if (indexOut) *indexOut = i;
            return kQelOk;
        }
    }
    if (blockOut) *blockOut = nullptr;
    if (indexOut) *indexOut = kQelUnknown;
    return wordViewErrNoSuchBlock;
}

QelError DViewBlockArray::Append(DViewBlock* block) { return InsertAt(count, block); }

QelError DViewBlockArray::Prepend(DViewBlock* block) { return InsertAt(0, block); }

// An index equal to count appends. On success the array owns the block; on failure ownership stays
// with the caller.
QelError DViewBlockArray::InsertAt(uint32_t index, DViewBlock* block) {
    if (!block || index > count) return wordViewErrIndexOutOfRange;
    if (count == capacity || !items) {
        if (QelError e = GrowTo(count + 1)) return e;
    }
    std::memmove(items + index + 1, items + index, size_t(count - index) * sizeof(DViewBlock*));
    items[index] = block;
    ++count;
    return kQelOk;
}

// Moves ownership of the children, in order, and leaves other empty but with its memory kept. If
// growing fails, neither array has changed.
QelError DViewBlockArray::AppendAll(DViewBlockArray* other) {
    if (!other || other->count == 0) return kQelOk;
    if (QelError e = GrowTo(count + other->count)) return e;
    std::memcpy(items + count, other->items, size_t(other->count) * sizeof(DViewBlock*));
    count += other->count;
    // Resetting the count alone would not do: Free walks the whole capacity and would destroy the
    // blocks that now belong here.
    std::memset(other->items, 0, size_t(other->count) * sizeof(DViewBlock*));
    other->count = 0;
    return kQelOk;
}

QelError DViewBlockArray::PrependAll(DViewBlockArray* other) {
    if (!other || other->count == 0) return kQelOk;
    if (QelError e = GrowTo(count + other->count)) return e;
    // The existing children move up first to open the gap; memmove is needed because source and
    // destination can overlap. Prepending D, E to A, B, C gives D, E, A, B, C.
    std::memmove(items + other->count, items, size_t(count) * sizeof(DViewBlock*));
    std::memcpy(items, other->items, size_t(other->count) * sizeof(DViewBlock*));
    count += other->count;
    std::memset(other->items, 0, size_t(other->count) * sizeof(DViewBlock*));
    other->count = 0;
    return kQelOk;
}

QelError DViewBlockArray::DeleteFirst() {
    if (count == 0) return wordViewErrNoSuchBlock;
    return DeleteAt(0);
}

QelError DViewBlockArray::DeleteLast() {
    // Without this check count - 1 would wrap, and an empty array would report a bad index instead
    // of a missing block.
    if (count == 0) return wordViewErrNoSuchBlock;
    return DeleteAt(count - 1);
}

QelError DViewBlockArray::DeleteAt(uint32_t index) {
    if (index >= count) return wordViewErrIndexOutOfRange;
    DViewBlock* b = items[index];
    std::memmove(items + index, items + index + 1, size_t(count - index - 1) * sizeof(DViewBlock*));
    // After the move the last slot still repeats a pointer. Clearing it keeps Free from destroying
    // that block twice. The block itself is destroyed only once the array is consistent again.
    items[--count] = nullptr;
    if (b) b->DeletingDestructor(1);
    return kQelOk;
}

// Keeps the memory and capacity for refilling, where Free gives them up.
void DViewBlockArray::DeleteAll() {
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i]) items[i]->DeletingDestructor(1);
        items[i] = nullptr;
    }
    count = 0;
}

}  // namespace scribon
