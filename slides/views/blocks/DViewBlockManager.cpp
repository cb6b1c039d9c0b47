// The view block manager: children created on demand down the visible area, measured, placed, scrolled and
// deleted as the edges move. Heights, sums and shifts are formed in 64 bits and saturate below the unknown
// value, so that a long outline never wraps into negative heights.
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

namespace {

// Touching or disjoint rectangles give false and leave out untouched; zero-sized ones count as
// disjoint. Right and bottom edges are formed in 64 bits, so x + width cannot overflow. For
// example {0,0,100,50} and {80,40,100,50} give {80,40,20,10}.
bool Intersect(const CanvasRect& a, const CanvasRect& b, CanvasRect* out) {
    const int64_t x0 = std::max<int64_t>(a.x, b.x), y0 = std::max<int64_t>(a.y, b.y);
    const int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0) return false;
    *out = CanvasRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// A block's range is half open: start belongs to it, end belongs to the next block. A null block
// holds nothing.
bool Holds(const DViewBlock* b, uint32_t p) { return b && b->start <= p && p < b->end; }

// Removes (without deleting) the block at index from a stack.
void Detach(BlockStack* stack, uint32_t index) {
    // Closes the gap by moving the later blocks one place down, so the text order is kept. The
    // index must be below count, which is not checked here; the caller becomes the owner of the
    // removed block.
    for (uint32_t k = index; k + 1 < stack->count; ++k) stack->items[k] = stack->items[k + 1];
    stack->items[--stack->count] = nullptr;
}

} // namespace

// Spare children sit in a plain array of owned pointers, so they are deleted one by one; the two
// stacks are destroyed separately.
DViewBlockManager::~DViewBlockManager() {
    DropSpareChildren();
    BlockStackDestroy(&visibleChildren);
    BlockStackDestroy(&pendingChildren);
}

// The stacks are created only while they have no array, so a second Init sets the base fields anew
// without allocating the stacks again.
QelError DViewBlockManager::Init(uint32_t s, uint32_t e, int32_t w, int32_t h, int32_t x, ViewContext* c,
                                 IMidBlockShifter* parent, DPowerPointFlattener* src, IBlockWindow* window) {
    if (QelError error = DViewBlock::Init(s, e, w, h, x, c, parent, src, window)) return error;
    if (!visibleChildren.items) {
        if (QelError error = BlockStackInit(&visibleChildren, GetChildCapacity())) return error;
    }
    if (!pendingChildren.items) {
        if (QelError error = BlockStackInit(&pendingChildren, GetChildCapacity())) return error;
    }
    return kQelOk;
}

// Deletes the spares that no MakeChild call has claimed. Resetting the count is what keeps later
// searches away from the deleted pointers.
void DViewBlockManager::DropSpareChildren() {
    for (uint32_t k = 0; k < spareCount; ++k) delete spareChildren[k];
    spareCount = 0;
}

// Hands out a child that holds the position, preferring a spare over a new one. The caller owns
// the result and must delete it or push it on a stack. On success child->start <= position <
// child->end holds, and the walks in this class rely on that to advance.
QelError DViewBlockManager::MakeChild(uint32_t position, DViewBlock** child) {
    if (!child) return ssViewErrInvalidParam;
    *child = nullptr;
    for (uint32_t k = 0; k < spareCount; ++k) {
        if (!Holds(spareChildren[k], position)) continue;
        *child = spareChildren[k];
        // The order of the spares does not matter, so the last one fills the hole. The claimed
        // child leaves the array here and has a single owner again.
        spareChildren[k] = spareChildren[--spareCount];
        return kQelOk;
    }
    DViewBlock* made = nullptr;
    // CreateChild may fail after it has set the pointer, so whatever it made is deleted before the
    // error is passed on.
    if (QelError e = CreateChild(&made, position)) {
        delete made;
        return e;
    }
    // A child that does not hold the position (a text source out of step with the model) would be created
    // again and again by the walks that move to its end.
    if (!Holds(made, position)) {
        delete made;
        return ssViewErrInvalidParam;
    }
    // Only children freshly created count; a reused spare has returned earlier.
    ++childrenCreated;
    *child = made;
    return kQelOk;
}

// The visible children were placed for the old areas, so they are dropped and must be built again
// by a later growth. Pending children keep their measured layout and are only placed anew, after
// the base class has stored the new areas they are placed from.
QelError DViewBlockManager::SetRects(const PresArea* v, const PresArea* d) {
    BlockStackClear(&visibleChildren);
    if (QelError e = DViewBlock::SetRects(v, d)) return e;
    if (pendingChildren.count > 0) return PlacePendingChildren();
    return kQelOk;
}

// Moves the block and the children of both lists by the same delta, so that children measured
// ahead stay aligned with the visible ones.
QelError DViewBlockManager::OffsetRect(uint32_t which, uint32_t axis, int32_t delta) {
    if (QelError e = DViewBlock::OffsetRect(which, axis, delta)) return e;
    for (BlockStack* list : {&visibleChildren, &pendingChildren})
        for (uint32_t k = 0; k < list->count; ++k)
            if (QelError e = list->items[k]->OffsetRect(which, axis, delta)) return e;
    return kQelOk;
}

// The sign means a direction on the screen, so it reads differently for each edge: at the top a
// negative amount grows the area, at the bottom a positive one does. On return amount holds the
// pixels really moved, which may be fewer than asked.
QelError DViewBlockManager::ResizeContent(uint32_t edge, int32_t* amount, int32_t) {
    if (edge > 1 || !amount) return ssViewErrInvalidParam;
    QelError e = kQelOk;
    if (edge == 0) e = *amount < 0 ? GrowAtTop(amount) : ShrinkAtTop(amount);
    else e = *amount > 0 ? GrowAtBottom(amount) : ShrinkAtBottom(amount);
    // Moving the bottom edge does not change what is at the top, so a known top position is kept
    // in that case. It is refreshed after a top move, and after a bottom move that found it
    // unknown, even when the move reported an error.
    if (!(edge == 1 && visible.topPosition != kPresUnknown)) UpdateTopPosition();
    return e;
}

// Finds out how far a scroll may go; ScrollView does the actual moving. The sign of amount selects
// the direction, only the vertical axis is accepted, and kPresUnknown as the last argument means
// that no position limits the walk.
QelError DViewBlockManager::Scroll(uint32_t kind, uint32_t axis, int32_t amount, int32_t* done, uint8_t* endReached) {
    if (axis != 0 || !done) return ssViewErrInvalidParam;
    uint8_t local = 0;
    // The end flag is optional for callers, but the code below writes through it, so a local takes
    // its place.
    if (!endReached) endReached = &local;
    *endReached = 0;
    if (amount < 0) return ScrollTowardsStart(kind, amount, done, endReached, kPresUnknown);
    return ScrollTowardsEnd(kind, amount, done, endReached, kPresUnknown);
}

// ---- Measuring ----

QelError DViewBlockManager::GetHeight(int32_t* heightOut) { return GetHeightLimited(heightOut, 0); }

// Measures the children once and caches the sum in height. The limit says which newly made
// children to keep as pending: a positive one keeps those from the start until that many pixels
// are covered, a negative one does the same from the end, and 0 keeps none. With a known height
// nothing is walked, so no child is kept either.
QelError DViewBlockManager::GetHeightLimited(int32_t* heightOut, int32_t limit) {
    if (!heightOut) return ssViewErrInvalidParam;
    if (height == kPresUnknownY) {
        const bool forward = limit >= 0;
        int64_t total = 0;
        int64_t left = limit;
        uint32_t position = forward ? start : end;
        while (forward ? position < end : position > start) {
            // Walking backward, position is the exclusive end of the part still to measure, so the
            // child wanted holds position - 1.
            const uint32_t at = forward ? position : position - 1;
            DViewBlock* child = nullptr;
            bool created = false;
            // Only a plain measurement borrows visible children. With a limit the children are
            // wanted for the pending list, and one owned by the visible list cannot be put there
            // too.
            if (limit == 0 && BlockStackFindPosition(&visibleChildren, at, &child, nullptr) == kQelOk) {
            } else {
                if (QelError e = MakeChild(at, &child)) return e;
                created = true;
            }
            int32_t h = 0;
            auto* manager = dynamic_cast<DViewBlockManager*>(child);
            // A nested manager is measured with limit 0, so it keeps no pending children of its
            // own.
            QelError e = manager ? manager->GetHeightLimited(&h, 0) : child->GetHeight(&h);
            if (e) {
                if (created) delete child;
                return e;
            }
            if (h == kPresUnknownY) total = kPresUnknownY;
            else total += h;
            // Read now, because the child may be deleted below.
            const uint32_t next = forward ? child->end : child->start;
            if (created) {
                // With limit 100 and heights 60, 60 and 40, the first child leaves 40, the second
                // leaves 0, and both are kept; the third is only measured and deleted. The total
                // is still 160.
                if (left != 0) {
                    // Pushing to the back when walking forward and to the front when walking
                    // backward keeps the pending list in text order.
                    e = forward ? BlockStackPushBack(&pendingChildren, child)
                                : BlockStackPushFront(&pendingChildren, child);
                    if (e) {
                        delete child;
                        return e;
                    }
                    left = forward ? std::max<int64_t>(0, left - h) : std::min<int64_t>(0, left + h);
                } else {
                    delete child;
                }
            }
            // Laying out a child may change its range. If the walk would not advance, it stops
            // with an error instead of looping for ever.
            if (forward ? next <= position : next >= position) return ssViewErrCannotRenderLine;
            position = next;
            if (total >= int64_t(kPresUnknownY)) break;
        }
        height = SatHeight(total);
    }
    *heightOut = height;
    return kQelOk;
}

// Looks for the child at a content offset by walking from the start and subtracting the heights
// passed. With offset 130 and heights 60, 50 and 40, the children are asked about 130, 70 and 20.
// The child that answers yes becomes a pending child, where GetStartPosition picks it up.
QelError DViewBlockManager::ContainsY(int32_t offset, uint8_t* found) {
    if (!found) return ssViewErrInvalidParam;
    *found = 0;
    int64_t sum = 0;
    uint32_t position = start;
    while (position < end) {
        DViewBlock* child = nullptr;
        if (QelError e = MakeChild(position, &child)) return e;
        const int32_t inChild = Sat(int64_t(offset) - sum);
        // The child is placed before it is asked, with the offset as the content y at its top
        // edge.
        QelError e = PlaceChild(child, visible.y, inChild, kPresUnknown, kPresUnknownY);
        uint8_t inside = 0;
        if (!e) e = child->ContainsY(inChild, &inside);
        if (e) {
            delete child;
            return e;
        }
        if (inside) {
            if (QelError error = BlockStackPushBack(&pendingChildren, child)) {
                delete child;
                return error;
            }
            // Offset inside the found child, 20 in the example above. It belongs to the pending
            // child just pushed and is used up by GetStartPosition.
            locatedOffset = inChild;
            *found = 1;
            return kQelOk;
        }
        int32_t h = 0;
        e = child->GetHeight(&h);
        const uint32_t next = child->end;
        delete child;
        if (e) return e;
        sum += h;
        position = next;
    }
    // Falling out of the loop means that every child was measured, so the full height is known as
    // a by-product and is cached.
    height = SatHeight(sum);
    return kQelOk;
}

// Walks back from the end until the children have used up the height asked for. Each child lowers
// heightInOut and fills startOut and excess itself, so the values left are those of the last child
// asked. With a height of 0 or less, or an empty range, the outputs stay as they were.
QelError DViewBlockManager::MeasureFromEnd(int32_t* heightInOut, uint32_t* startOut, int32_t* excess) {
    if (!heightInOut || !startOut || !excess) return ssViewErrInvalidParam;
    uint32_t position = end;
    while (*heightInOut > 0 && position > start) {
        DViewBlock* child = nullptr;
        if (QelError e = MakeChild(position - 1, &child)) return e;
        const QelError e = child->MeasureFromEnd(heightInOut, startOut, excess);
        const uint32_t next = child->start;
        delete child;
        if (e) return e;
        position = next;
    }
    return kQelOk;
}

// Derives the full height from the children on screen without laying out more text. This works
// only when the last child reaches the end of the range and the content above the top edge is
// known; otherwise the height stays unknown.
void DViewBlockManager::RecomputeKnownHeight() {
    height = kPresUnknownY;
    DViewBlock* first = BlockStackFront(&visibleChildren);
    DViewBlock* last = BlockStackBack(&visibleChildren);
    if (visible.contentY == kPresUnknownY || !last || last->end < end) return;
    if (first->visible.contentY == kPresUnknownY) return;
    // This is the content in front of the first visible child. With 130 pixels above the block's
    // top edge, 20 of them inside the first child, 110 lie before it; children of 40 and 60 then
    // give a height of 210.
    int64_t sum = int64_t(visible.contentY) - first->visible.contentY;
    for (uint32_t k = 0; k < visibleChildren.count; ++k) {
        const int32_t h = visibleChildren.items[k]->GetKnownHeight();
        if (h == kPresUnknownY) return;
        sum += h;
    }
    height = SatHeight(sum);
}

// Places the pending children from the last to the first, each as an empty area at its own bottom
// edge with its full height above it, ready to grow upward. With y at 110 and heights 60 and 40,
// the last child goes to 110 and the one before it to 70.
QelError DViewBlockManager::PlacePendingChildren() {
    int64_t y = Bottom(visible);
    // When both values are known, y moves to where the content ends on the screen, and the last
    // pending child is taken to end there. Otherwise the children are stacked up from the bottom
    // of the visible area.
    if (height != kPresUnknownY && visible.contentY != kPresUnknownY) y += int64_t(height) - visible.contentY;
    for (uint32_t k = pendingChildren.count; k-- > 0;) {
        DViewBlock* child = pendingChildren.items[k];
        int32_t h = 0;
        if (QelError e = child->GetHeight(&h)) return e;
        if (QelError e = PlaceChild(child, Sat(y), h, kPresUnknown, kPresUnknownY)) return e;
        y -= h;
    }
    return kQelOk;
}

// ---- Placing ----

QelError DViewBlockManager::PlaceChild(DViewBlock* child, int32_t y, int32_t contentY, uint32_t topPosition,
                                       int32_t topOffset) {
    // Gives a child areas of height 0 at the window row y; a later Resize makes them grow. The
    // place within the child is given either by content y or by top position and line offset, and
    // the next two steps bring both forms into line with the manager's own state.
    if (!child) return ssViewErrInvalidParam;
    // Content y 0 and the child's start position with offset 0 mean the same place. It is first
    // turned into the position form.
    if (contentY == 0) {
        contentY = kPresUnknownY;
        topPosition = child->start;
        topOffset = 0;
    }
    // A manager that knows its own content y turns the start of a child back into content y 0, so
    // that the child can keep counting from there. A manager that does not know it leaves the
    // position form.
    if (contentY == kPresUnknownY && visible.contentY != kPresUnknownY && topPosition == child->start &&
        topOffset == 0) {
        contentY = 0;
        topPosition = kPresUnknown;
        topOffset = kPresUnknownY;
    }
    PresArea v = visible;
    v.y = y;
    v.height = 0;
    v.contentY = contentY;
    v.topPosition = topPosition;
    v.topLineOffset = topOffset;
    PresArea d = drawn;
    // The child is as far below the top of the drawn area as it is below the top of the visible
    // one. With drawn.y 0, visible.y 40 and y 100, the drawn area of the child starts at 60.
    d.y = Sat(int64_t(drawn.y) + y - visible.y);
    d.height = 0;
    d.contentY = contentY;
    d.topPosition = topPosition;
    d.topLineOffset = topOffset;
    return child->SetRects(&v, &d);
}

// Gives the child for a window row, even if the row lies above the first child or below the last.
// When created comes back true, the child is in no list and the caller must delete it.
QelError DViewBlockManager::FindChildAtPoint(const CanvasPoint* point, DViewBlock** child, bool* created) {
    if (!point || !child || !created) return ssViewErrInvalidParam;
    *child = nullptr;
    *created = false;
    if (visibleChildren.count > 0) {
        for (uint32_t k = 0; k < visibleChildren.count; ++k) {
            DViewBlock* c = visibleChildren.items[k];
            // The bottom edge is exclusive: with children ending at 50 and 90, row 50 belongs to
            // the second. A row above all children matches the first one.
            if (Bottom(c->visible) > point->y) {
                *child = c;
                return kQelOk;
            }
        }
        *child = BlockStackBack(&visibleChildren);
        return kQelOk;
    }
    DViewBlock* made = nullptr;
    // Without visible children one is made for the occasion: the first child if the empty area
    // stands at the start of the content, otherwise the last, which holds end - 1.
    if (visible.height == 0 && (visible.topPosition == start || visible.contentY == 0)) {
        if (QelError e = MakeChild(start, &made)) return e;
        if (QelError e = PlaceChild(made, Sat(Bottom(visible)), 0, made->start, 0)) {
            delete made;
            return e;
        }
    } else {
        if (QelError e = MakeChild(end - 1, &made)) return e;
        if (QelError e = PlaceChild(made, visible.y, kPresUnknownY, kPresUnknown, kPresUnknownY)) {
            delete made;
            return e;
        }
    }
    *child = made;
    *created = true;
    return kQelOk;
}

// Tells GrowAtBottom where an empty area begins. The place comes back either as top position and
// line offset or as content y, with the form not used left unknown, which is what PlaceChild
// expects.
QelError DViewBlockManager::GetStartPosition(uint32_t* position, int32_t* contentY, uint32_t* topPosition,
                                             int32_t* topOffset) {
    if (!position || !contentY || !topPosition || !topOffset) return ssViewErrInvalidParam;
    *position = kPresUnknown;
    *contentY = kPresUnknownY;
    *topPosition = kPresUnknown;
    *topOffset = kPresUnknownY;
    // The top edge is at or past the end of the content. Returning end makes the growth loop
    // create no child at all.
    if (height != kPresUnknownY && visible.contentY != kPresUnknownY && visible.contentY >= height) {
        *position = end;
        return kQelOk;
    }
    if (visible.topPosition != kPresUnknown) {
        *position = visible.topPosition;
        *topPosition = visible.topPosition;
        *topOffset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
        return kQelOk;
    }
    // A located offset means that a child has already been found for this content y, so the
    // shortcut to the start must not be taken.
    if (visible.contentY == 0 && locatedOffset == kPresUnknownY) {
        *position = start;
        *contentY = 0;
        return kQelOk;
    }
    if (visible.contentY == kPresUnknownY) return ssViewErrUnknown;
    // ContainsY is needed only when no child is waiting. If it finds none, the list is still empty
    // and the call fails below.
    if (pendingChildren.count == 0) {
        uint8_t found = 0;
        if (QelError e = ContainsY(visible.contentY, &found)) return e;
    }
    DViewBlock* first = BlockStackFront(&pendingChildren);
    if (!first) return ssViewErrBlockNotInList;
    *position = first->start;
    *contentY = locatedOffset;
    // The offset is good for one use; left set, it would be applied to a child found later for
    // another place.
    locatedOffset = kPresUnknownY;
    return kQelOk;
}

// ---- Edge moves ----

QelError DViewBlockManager::GrowAtTop(int32_t* amount) {
    // The amount is negative here. Any blank below the content is uncovered first, then the
    // pending children and the first visible child grow up to the new top.
    if (!amount) return ssViewErrInvalidParam;
    const int32_t asked = *amount;
    int64_t moved = 0;
    if (height != kPresUnknownY && visible.contentY != kPresUnknownY && visible.contentY > height) {
        // Both values are negative, so max picks the smaller move. With height 100, content y 130
        // and -50 asked, 30 pixels are blank and 20 remain for the children.
        const int32_t blank = std::max(height - visible.contentY, asked);
        AdjustAreaEdge(0, 0, blank);
        moved += blank;
        if (context && context->platformExtender && context->platformExtender->GetCanvasManager()) {
            // The top edge has already moved, so the strip begins at the new top and is -blank
            // pixels high.
            const CanvasRect strip{visible.x, visible.y, visible.width, -blank};
            if (QelError e = context->platformExtender->GetCanvasManager()->FillRectWhite(kPresTargetWindow, &strip)) {
                *amount = int32_t(moved);
                return e;
            }
        }
    }
    // The final top edge. The children are handled from the topmost down, and each must reach the
    // row at which the one above it began.
    int64_t target = int64_t(visible.y) + (asked - moved);
    auto growChild = [&](DViewBlock* child) -> QelError {
        const int32_t top = child->visible.y;
        if (top == target) return kQelOk;
        int32_t a = Sat(target - top);
        if (a > 0) return kQelOk; // already above the target
        const QelError e = child->Resize(0, &a, a);
        AdjustAreaEdge(0, 0, a);
        moved += a;
        // With the target at 50, a pending child at 80 grows by 30; the target then becomes 80,
        // and the first visible child at 100 grows by 20 to meet it.
        target = top;
        return e;
    };
    QelError result = kQelOk;
    for (uint32_t k = 0; k < pendingChildren.count && !result; ++k) result = growChild(pendingChildren.items[k]);
    if (!result && visibleChildren.count > 0) result = growChild(visibleChildren.items[0]);
    // The children are on screen now, so they go in front of the visible list. This happens after
    // an error too, so that none of them stays pending.
    if (pendingChildren.count > 0) {
        const QelError e = BlockStackPrependAll(&visibleChildren, &pendingChildren);
        if (!result) result = e;
    }
    *amount = int32_t(moved);
    return result;
}

QelError DViewBlockManager::ShrinkAtTop(int32_t* amount) {
    if (!amount) return ssViewErrInvalidParam;
    // The amount is positive here. Each front child gives up what it can and is removed once it
    // shows nothing. With heights 30 and 50 and an amount of 45, the first gives 30 and leaves,
    // the second gives 15.
    int64_t rest = *amount;
    int64_t moved = 0;
    while (rest > 0 && visibleChildren.count > 0) {
        DViewBlock* child = visibleChildren.items[0];
        int32_t a = Sat(rest);
        const QelError e = child->Resize(0, &a, a);
        AdjustAreaEdge(0, 0, a);
        moved += a;
        rest -= a;
        if (child->visible.height <= 0) {
            if (QelError error = BlockStackPopFront(&visibleChildren)) {
                *amount = int32_t(moved);
                return error;
            }
        } else if (a == 0 || e) {
            *amount = int32_t(moved);
            return e;
        }
        if (e) {
            *amount = int32_t(moved);
            return e;
        }
    }
    // No child is left, so the remainder comes from blank space and is capped at the height still
    // visible.
    if (rest > 0 && visibleChildren.count == 0) {
        const int32_t blank = int32_t(std::min<int64_t>(rest, std::max(visible.height, 0)));
        AdjustAreaEdge(0, 0, blank);
        moved += blank;
    }
    *amount = int32_t(moved);
    return kQelOk;
}

QelError DViewBlockManager::GrowAtBottom(int32_t* amount) {
    // Extends the last visible child first, then continues with pending or new children until the
    // amount is used up or the range ends. On return amount holds the pixels gained; a smaller
    // value tells callers such as ScrollView that the content ended.
    if (!amount) return ssViewErrInvalidParam;
    const int64_t asked = *amount;
    int64_t rest = asked;
    QelError result = kQelOk;
    uint32_t position = kPresUnknown;
    bool firstAfterEmpty = false;
    int32_t startContentY = kPresUnknownY, startOffset = kPresUnknownY;
    uint32_t startTop = kPresUnknown;
    auto grow = [&](DViewBlock* child) -> QelError {
        int32_t a = Sat(rest);
        QelError e = kQelOk;
        if (child == shiftRecord.requester) {
            // The block that asked for the pending shift keeps its size; it reaches below the bottom.
            a = Sat(std::max<int64_t>(0, Bottom(child->visible) - Bottom(visible)));
            a = int32_t(std::min<int64_t>(a, rest));
        } else {
            e = child->Resize(1, &a, a);
        }
        // The manager's own edge follows after each child, because the next child is placed at
        // Bottom(visible).
        AdjustAreaEdge(0, 1, a);
        rest -= a;
        return e;
    };
    if (DViewBlock* last = BlockStackBack(&visibleChildren)) {
        result = grow(last);
        position = last->end;
    } else {
        // With no visible child the start may lie in the middle of one, so the place found is
        // handed to the first child made below. Later children begin at their own start.
        result = GetStartPosition(&position, &startContentY, &startTop, &startOffset);
        firstAfterEmpty = true;
    }
    while (!result && rest > 0 && position < end) {
        DViewBlock* child = nullptr;
        uint32_t index = 0;
        if (BlockStackFindPosition(&pendingChildren, position, &child, &index) == kQelOk) {
            // Measured ahead and placed below: it continues at the current bottom.
            const int64_t gap = Bottom(visible) - child->visible.y;
            if (gap != 0) {
                // The drawn and the visible area move by the same gap, which keeps their distance
                // to each other unchanged.
                if ((result = child->OffsetRect(1, 0, Sat(gap)))) break;
                if ((result = child->OffsetRect(0, 0, Sat(gap)))) break;
            }
        } else {
            // Pending children precede this position in the text, so they must join the visible
            // list before the new child is pushed; otherwise the list would lose its text order.
            if ((result = BlockStackAppendAll(&visibleChildren, &pendingChildren))) break;
            if ((result = MakeChild(position, &child))) break;
            // The list owns the child from here on, so the failures after this point need no
            // delete.
            if ((result = BlockStackPushBack(&visibleChildren, child))) {
                delete child;
                break;
            }
            const int32_t y = Sat(Bottom(visible));
            if (firstAfterEmpty) {
                result = PlaceChild(child, y, startContentY, startTop, startOffset);
            } else {
                result = PlaceChild(child, y, visible.contentY != kPresUnknownY ? 0 : kPresUnknownY, child->start, 0);
            }
            if (result) break;
        }
        firstAfterEmpty = false;
        result = grow(child);
        // Growing lays out the child and may change its end. An end that is not past the position
        // would repeat the same step for ever.
        if (child->end <= position) {
            result = result ? result : ssViewErrCannotRenderLine;
            break;
        }
        position = child->end;
    }
    const QelError appended = BlockStackAppendAll(&visibleChildren, &pendingChildren);
    if (!result) result = appended;
    // Children measured ahead that the growth did not reach show nothing: kept in the visible list they
    // would answer for positions that are not on screen.
    while (visibleChildren.count > 1) {
        DViewBlock* last = BlockStackBack(&visibleChildren);
        // The walk stops at the first child that shows something. At least one child is kept, and
        // so is the one that asked for the pending shift, since shiftRecord still points to it.
        if (last->visible.height > 0 || last == shiftRecord.requester) break;
        if (QelError e = BlockStackPopBack(&visibleChildren)) return e;
    }
    // The growth may have reached the last child, and then the full height can be summed from the
    // visible ones.
    if (height == kPresUnknownY) RecomputeKnownHeight();
    *amount = int32_t(asked - rest);
    return result;
}

QelError DViewBlockManager::ShrinkAtBottom(int32_t* amount) {
    // The amount is negative here. Blank space below the children goes first, then the children
    // from the last one up.
    if (!amount) return ssViewErrInvalidParam;
    const int64_t asked = *amount;
    int64_t rest = asked;
    DViewBlock* last = BlockStackBack(&visibleChildren);
    const int64_t childrenBottom = last ? Bottom(last->visible) : visible.y;
    const int64_t blank = std::max<int64_t>(0, Bottom(visible) - childrenBottom);
    // With the visible bottom at 200, the children ending at 170 and -50 asked, 30 pixels come
    // from the blank and -20 remains for the last child.
    const int64_t fromBlank = std::max(rest, -blank);
    AdjustAreaEdge(0, 1, Sat(fromBlank));
    rest -= fromBlank;
    QelError result = kQelOk;
    while (rest < 0 && visibleChildren.count > 0) {
        DViewBlock* child = BlockStackBack(&visibleChildren);
        int32_t a = Sat(rest);
        if (child == shiftRecord.requester) {
            // The child that asked for the shift is not resized; only the visible bottom moves up,
            // at most to that child's top.
            a = Sat(std::max<int64_t>(rest, int64_t(child->visible.y) - Bottom(visible)));
        } else {
            result = child->Resize(1, &a, a);
        }
        AdjustAreaEdge(0, 1, a);
        rest -= a;
        // A child is removed when it has no height left, or when the bottom edge has come up to
        // its top, as happens for the requester that keeps its size.
        if (child->visible.height <= 0 || Bottom(visible) <= child->visible.y) {
            // The record must be cleared before the child is removed, or it would go on pointing
            // to a block that is no longer there.
            if (child == shiftRecord.requester) shiftRecord.requester = nullptr;
            if (QelError e = BlockStackPopBack(&visibleChildren)) return e;
        } else if (a == 0) {
            break;
        }
        if (result) break;
    }
    // Catches a last child without height that the loop did not remove, for instance when the
    // blank covered the whole amount. The local end hides the member end inside this statement.
    if (DViewBlock* end = BlockStackBack(&visibleChildren); end && end->visible.height <= 0 &&
                                                              end != shiftRecord.requester) {
        if (QelError e = BlockStackPopBack(&visibleChildren)) return e;
    }
    *amount = int32_t(asked - rest);
    return result;
}

// Takes the top line from the first visible child and stores it in both areas. Without children
// the top is the end of the range, which says that nothing follows; if the child cannot answer,
// the old values stay.
void DViewBlockManager::UpdateTopPosition() {
    uint32_t p = end;
    int32_t o = 0;
    if (DViewBlock* first = BlockStackFront(&visibleChildren)) {
        if (first->GetTopPosition(&p, &o) != kQelOk) return;
    }
    visible.topPosition = drawn.topPosition = p;
    visible.topLineOffset = drawn.topLineOffset = o;
}

// ---- Scrolling ----

QelError DViewBlockManager::ChooseScrollEdges(uint32_t* grow, uint32_t* shrink, uint32_t axis, bool forward) {
    // Scrolling forward uncovers content at the bottom, so edge 1 grows and edge 0 shrinks;
    // backward it is the other way round.
    if (!grow || !shrink || axis != 0) return ssViewErrInvalidParam;
    *grow = forward ? 1 : 0;
    *shrink = forward ? 0 : 1;
    return kQelOk;
}

// Moves the band of pixels that stays in view, so that only the uncovered strip needs drawing.
// Frame 0 works on the window, any other on the offscreen surface. The edge is the one that will
// grow.
QelError DViewBlockManager::CopyScrolledPixels(uint32_t frame, uint32_t edge, int32_t amount) {
    if (!context || !context->platformExtender) return ssViewErrInvalidParam;
    DCanvasManager* canvas = context->platformExtender->GetCanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    const PresArea& area = frame == 0 ? visible : drawn;
    CanvasRect from{};
    CanvasPoint to{};
    if (edge == 0) {
        // The amount is negative here: for an area at y 0 with height 100 and -30, rows 0 to 69
        // are copied down to row 30.
        from = CanvasRect{area.x, area.y, area.width, Sat(int64_t(area.height) + amount)};
        to = CanvasPoint{area.x, Sat(int64_t(area.y) - amount)};
    } else {
        // The amount is positive here: with 30 and the same area, rows 30 to 99 are copied up to
        // row 0.
        from = CanvasRect{area.x, Sat(int64_t(area.y) + amount), area.width, Sat(int64_t(area.height) - amount)};
        to = CanvasPoint{area.x, area.y};
    }
    // An amount at or beyond the area's height leaves no band that stays: nothing to copy.
    if (from.height <= 0 || from.width <= 0) return kQelOk;
    const int32_t target = frame == 0 ? kPresTargetWindow : kPresTargetOffscreen;
    return canvas->CopyRect(target, target, &from, &to);
}

// Carries out a scroll that Scroll has already allowed. With a visible area from 0 to 100 and
// amount 30, the area is first shifted to -30..70, the top then shrinks to 0 and the bottom grows
// back to 100.
QelError DViewBlockManager::ScrollView(uint32_t axis, int32_t amount) {
    if (amount == 0) return kQelOk;
    uint32_t grow = 0, shrink = 0;
    if (QelError e = ChooseScrollEdges(&grow, &shrink, axis, amount > 0)) return e;
    // The pixels of each surface are copied before its areas are shifted, because the copy takes
    // its source and target from the areas as they stand.
    if (QelError e = CopyScrolledPixels(1, grow, amount)) return e;
    if (QelError e = OffsetRect(1, 0, -amount)) return e;
    if (QelError e = CopyScrolledPixels(0, grow, amount)) return e;
    if (QelError e = OffsetRect(0, 0, -amount)) return e;
    int32_t a = amount;
    if (QelError e = Resize(shrink, &a, a)) return e;
    int32_t b = amount;
    if (QelError e = Resize(grow, &b, b)) return e;
    // The content ended before the bottom was filled. If 20 of 30 pixels were gained, the other 10
    // become blank so that the block keeps its size.
    if (axis == 0 && amount > 0 && b < amount) {
        const int32_t rest = amount - b;
        if (QelError e = AdjustEdge(1, rest)) return e;
        if (QelError e = FillBelow(rest)) return e;
    }
    return kQelOk;
}

// Works out how far the view can move towards the start and leaves the children it will need in
// the pending list for GrowAtTop. Amount and done are negative. With a limit position, only
// children that start after it take part.
QelError DViewBlockManager::ScrollTowardsStart(uint32_t kind, int32_t amount, int32_t* done, uint8_t* endReached,
                                               uint32_t limitPosition) {
    if (!done) return ssViewErrInvalidParam;
    *done = 0;
    int64_t rest = amount;
    // Blank below the content is scrolled away first. With height 100, content y 130 and -50
    // asked, 30 pixels need no child and -20 remains; if the blank covers everything, the pending
    // children are not needed.
    if (height != kPresUnknownY && visible.contentY != kPresUnknownY && visible.contentY > height) {
        const int64_t blank = std::max<int64_t>(int64_t(height) - visible.contentY, rest);
        rest -= blank;
        if (rest == 0) {
            BlockStackClear(&pendingChildren);
            *done = amount;
            return kQelOk;
        }
    }
    const uint32_t pendingBefore = pendingChildren.count;
    const bool limited = limitPosition != kPresUnknown;
    auto afterLimit = [&](const DViewBlock* c) { return !limited || c->start > limitPosition; };
    uint32_t position = end;
    // The first visible child may have hidden lines above the top edge, so it is asked before any
    // earlier child is made.
    if (DViewBlock* first = BlockStackFront(&visibleChildren)) {
        if (afterLimit(first)) {
            int32_t took = 0;
            uint8_t flag = 0;
            if (QelError e = first->Scroll(kind, 0, Sat(rest), &took, &flag)) return e;
            rest -= took;
            if (flag && endReached) *endReached = 1;
        }
        position = first->start;
    }
    DViewBlock* lastUsed = nullptr;
    while (rest < 0 && position > start && !(limited && position <= limitPosition) && !(endReached && *endReached)) {
        DViewBlock* child = nullptr;
        uint32_t index = 0;
        bool created = false;
        if (BlockStackFindPosition(&pendingChildren, position - 1, &child, &index) != kQelOk) {
            if (QelError e = MakeChild(position - 1, &child)) return e;
            // Each child lies before those already pending, so pushing it to the front keeps the
            // text order. The list owns it from here on.
            if (QelError e = BlockStackPushFront(&pendingChildren, child)) {
                delete child;
                return e;
            }
            created = true;
            // The child's full height is needed only to state its content y. While the manager
            // does not know its own, the measuring is skipped and the height stays unknown.
            int32_t h = kPresUnknownY;
            if (visible.contentY != kPresUnknownY) {
                if (QelError e = child->GetHeight(&h)) return e;
            }
            // The bottom of the child goes where the scroll has got to. With the top at 100, -50
            // asked and -20 already taken, y is 80.
            const int32_t y = Sat(int64_t(visible.y) + (amount - rest));
            if (QelError e = PlaceChild(child, y, h, kPresUnknown, kPresUnknownY)) return e;
        }
        if (afterLimit(child)) {
            int32_t took = 0;
            uint8_t flag = 0;
            if (QelError e = child->Scroll(kind, 0, Sat(rest), &took, &flag)) return e;
            rest -= took;
            if (flag && endReached) *endReached = 1;
            lastUsed = child;
        } else if (created) {
            const int32_t at = IndexOf(&pendingChildren, child);
            if (at >= 0) Detach(&pendingChildren, uint32_t(at));
            const uint32_t next = child->start;
            delete child;
            position = next;
            break;
        }
        if (child->start >= position) return ssViewErrCannotRenderLine;
        position = child->start;
    }
    if (pendingBefore > 0 && lastUsed) {
        // Children measured earlier in front of the last one used lie beyond what was scrolled.
        const int32_t at = IndexOf(&pendingChildren, lastUsed);
        for (int32_t k = 0; k < at; ++k) {
            if (QelError e = BlockStackPopFront(&pendingChildren)) return e;
        }
    }
    *done = Sat(amount - rest);
    return kQelOk;
}

// Works out how far the view can move towards the end. Kind 2 makes the children beyond the bottom
// and leaves them pending, kind 1 measures along the children already on screen, and any other
// kind only checks that the content does not end too early.
QelError DViewBlockManager::ScrollTowardsEnd(uint32_t kind, int32_t amount, int32_t* done, uint8_t* endReached,
                                             uint32_t limitPosition) {
    if (!done) return ssViewErrInvalidParam;
    *done = 0;
    int64_t rest = amount;
    const bool limited = limitPosition != kPresUnknown;
    if (kind == 2) {
        // The walk continues after the last child known, visible or else pending. With none, it
        // begins at the start of the range, or at its end if the top edge is already past the
        // content.
        DViewBlock* from = BlockStackBack(&visibleChildren);
        if (!from) from = BlockStackBack(&pendingChildren);
        uint32_t position = start;
        if (from) {
            int32_t took = 0;
            uint8_t flag = 0;
            if (QelError e = from->Scroll(2, 0, Sat(rest), &took, &flag)) return e;
            rest -= took;
            position = from->end;
        } else if (height != kPresUnknownY && visible.contentY != kPresUnknownY && visible.contentY >= height) {
            position = end;
        }
        while (rest > 0 && position < end && !(limited && position > limitPosition)) {
            DViewBlock* child = nullptr;
            if (QelError e = MakeChild(position, &child)) return e;
            // With a limit only children that end at or before it are taken; one that reaches
            // further is dropped and ends the walk.
            if (limited && child->end > limitPosition) {
                delete child;
                break;
            }
            if (QelError e = BlockStackPushBack(&pendingChildren, child)) {
                delete child;
                return e;
            }
            // The child goes below the bottom edge by what has been scrolled so far, at its own
            // start. GrowAtBottom later finds it in the pending list and moves it to the then
            // current bottom.
            const int32_t y = Sat(Bottom(visible) + (amount - rest));
            if (QelError e = PlaceChild(child, y, 0, child->start, 0)) return e;
            int32_t took = 0;
            uint8_t flag = 0;
            if (QelError e = child->Scroll(2, 0, Sat(rest), &took, &flag)) return e;
            rest -= took;
            position = child->end;
        }
        *done = Sat(amount - rest);
        return kQelOk;
    }
    if (kind == 1) {
        for (uint32_t k = 0; k < visibleChildren.count && rest > 0; ++k) {
            DViewBlock* child = visibleChildren.items[k];
            const int32_t shown = child->visible.height;
            // Children that fit wholly into the amount are stepped over. The one in which the
            // amount ends, or the last of the range, decides the rest itself. With heights 40 and
            // 50 and amount 70, the second child is asked for 30.
            if (shown > rest || child->end >= end) {
                int32_t took = 0;
                uint8_t flag = 0;
                if (QelError e = child->Scroll(1, 0, Sat(rest), &took, &flag)) return e;
                rest -= took;
                break;
            }
            // The amount ends exactly on a boundary between children, so no child has to adjust
            // it.
            if (shown == rest && endReached) *endReached = 1;
            rest -= shown;
        }
        *done = Sat(amount - rest);
        return kQelOk;
    }
    DViewBlock* last = BlockStackBack(&visibleChildren);
    if (!last) return kQelOk;
    const int64_t d = int64_t(last->visible.y) - visible.y;
    // The full amount is allowed while content remains after the last child, or while that child's
    // top does not pass the top edge.
    if (last->end < end || amount <= d) {
        *done = amount;
        return kQelOk;
    }
    int32_t took = 0;
    uint8_t flag = 0;
    // Only the part beyond the last child's top is asked of it. With that top 60 pixels down and
    // amount 80, it is asked for 20; if it allows 15, the scroll is 75.
    if (QelError e = last->Scroll(0, 0, Sat(amount - d), &took, &flag)) return e;
    *done = Sat(d + took);
    return kQelOk;
}

// Scrolls by pixels: Scroll decides how much is allowed and ScrollView performs it. On return
// amount holds what was done, and 0 after an error.
QelError DViewBlockManager::ScrollBy(uint32_t axis, int32_t* amount) {
    if (!amount) return ssViewErrInvalidParam;
    int32_t a = *amount;
    if (axis == 0 && visible.height > 0) {
        // At least one row of the old view has to stay: with a height of 100, 150 becomes 99 and
        // -100 becomes -99.
        if (a >= visible.height) a = visible.height - 1;
        if (a <= -visible.height) a = -(visible.height - 1);
    }
    int32_t allowed = 0;
    uint8_t endReached = 0;
    *amount = 0;
    if (QelError e = Scroll(0, axis, a, &allowed, &endReached)) return e;
    if (QelError e = ScrollView(axis, allowed)) return e;
    *amount = allowed;
    return kQelOk;
}

QelError DViewBlockManager::ScrollPage(uint32_t axis, bool forward, int32_t* amount) {
    if (!amount) return ssViewErrInvalidParam;
    int32_t page = axis == 0 ? visible.height : visible.width;
    DCanvasManager* canvas = context && context->platformExtender ? context->platformExtender->GetCanvasManager()
                                                                   : nullptr;
    const int32_t line = canvas ? canvas->metrics.lineHeight : 0;
    // A page is one line shorter than the view, so a line of the old page stays visible: height
    // 300 and line height 20 give 280. A view no taller than a line scrolls by its whole height.
    if (page > line) page -= line;
    if (!forward) page = -page;
    int32_t allowed = 0;
    uint8_t endReached = 0;
    *amount = 0;
    if (QelError e = Scroll(1, axis, page, &allowed, &endReached)) return e;
    if (QelError e = ScrollView(axis, allowed)) return e;
    *amount = allowed;
    return kQelOk;
}

// ---- Layout ----

QelError DViewBlockManager::FillBelow(int32_t amount) {
    // Appends a white strip below the visible area on both surfaces. Both strips are computed from
    // the old visible height, so that height is raised only after both fills have succeeded.
    if (amount <= 0) return kQelOk;
    DCanvasManager* canvas = context && context->platformExtender ? context->platformExtender->GetCanvasManager()
                                                                   : nullptr;
    if (!canvas) return ssViewErrInvalidParam;
    const CanvasRect offscreen{drawn.x, Sat(int64_t(drawn.y) + visible.height), visible.width, amount};
    if (QelError e = canvas->FillRectWhite(kPresTargetOffscreen, &offscreen)) return e;
    // The window shows the same blank: a screen drawn afresh has no text there either.
    const CanvasRect window{visible.x, Sat(Bottom(visible)), visible.width, amount};
    if (QelError e = canvas->FillRectWhite(kPresTargetWindow, &window)) return e;
    visible.height = Sat(int64_t(visible.height) + amount);
    return kQelOk;
}

// Puts a given line at the top edge of both areas and builds the children again from there;
// GetStartPosition then starts from this position.
QelError DViewBlockManager::SetTopPosition(uint32_t position, int32_t offset) {
    for (PresArea* a : {&visible, &drawn}) {
        a->topPosition = position;
        a->topLineOffset = offset;
        // The content above a new top is not laid out, unless the top is the very start.
        a->contentY = (position == start && offset == 0) ? 0 : kPresUnknownY;
    }
    return Relayout();
}

// Drops all children and lays the block out afresh from its stored top, at the height it had
// before.
QelError DViewBlockManager::Relayout() {
    BlockStackClear(&visibleChildren);
    BlockStackClear(&pendingChildren);
    // The located offset and the shift record refer to children that have just been cleared, so
    // they must be reset before the growth below reads them.
    locatedOffset = kPresUnknownY;
    shiftRecord = PresShiftRecord{};
    const int32_t old = visible.height;
    // The areas start empty so that the resize counts as pure growth by the old height.
    visible.height = 0;
    drawn.height = 0;
    int32_t a = old;
    if (old <= 0) return kQelOk;
    QelError e = Resize(1, &a, a);
    // The text ended before the old height was reached; the remainder is filled with blank to keep
    // the block's size.
    if (!e && a < old) {
        if ((e = AdjustEdge(1, old - a))) return e;
        e = FillBelow(old - a);
    }
    return e;
}

// Gives the block a new range. An empty one is only stored; for any other, a known top is moved
// into the range and the children are built again.
QelError DViewBlockManager::SetRange(uint32_t rangeStart, uint32_t rangeEnd) {
    start = rangeStart;
    end = rangeEnd;
    if (rangeStart >= rangeEnd) return kQelOk;
    if (visible.topPosition != kPresUnknown) {
        uint32_t p = visible.topPosition;
        // For the range 100 to 200 a top of 50 becomes 100 and one of 250 becomes 199, since the
        // end is exclusive. The line offset is reset because it belonged to the old top line.
        if (p < rangeStart) p = rangeStart;
        if (p >= rangeEnd) p = rangeEnd - 1;
        for (PresArea* a : {&visible, &drawn}) {
            a->topLineOffset = 0;
            a->topPosition = p;
        }
    }
    return Relayout();
}

// Limits a horizontal offset so that the drawn area still covers the visible one on both sides.
// With both content x at 0, x 50, a drawn width of 400 and a visible width of 300, the offset is
// kept between -50 and 50. A null offset is ignored.
void DViewBlockManager::ClampHorizontal(int32_t x, int32_t* offset) {
    if (!offset) return;
    const int64_t left = int64_t(visible.contentX) + x;
    if (int64_t(*offset) + drawn.contentX > left) {
        *offset = Sat(left - drawn.contentX);
    } else if (int64_t(*offset) + drawn.contentX + drawn.width < left + visible.width) {
        *offset = Sat(int64_t(*offset) + (left + visible.width) - (int64_t(*offset) + drawn.contentX + drawn.width));
    }
}

// ---- Drawing ----

QelError DViewBlockManager::RedrawArea(const CanvasRect* clip) {
    // Each child gets only the part of the clip inside its own visible area, so it never receives
    // a rectangle beyond it. What no child covers at the bottom is erased afterwards.
    if (!clip) return ssViewErrInvalidParam;
    for (uint32_t k = 0; k < visibleChildren.count; ++k) {
        DViewBlock* child = visibleChildren.items[k];
        const CanvasRect area{child->visible.x, child->visible.y, child->visible.width, child->visible.height};
        CanvasRect part{};
        if (Intersect(area, *clip, &part)) {
            if (QelError e = child->RedrawArea(&part)) return e;
        }
    }
    return EraseBelowChildren(clip);
}

QelError DViewBlockManager::EraseBelowChildren(const CanvasRect* clip) {
    if (!clip) return ssViewErrInvalidParam;
    DViewBlock* last = BlockStackBack(&visibleChildren);
    // Without children the strip begins at the top of the block and covers the whole visible area.
    const int64_t top = last ? Bottom(last->visible) : visible.y;
    const int64_t h = Bottom(visible) - top;
    if (h <= 0) return kQelOk;
    const CanvasRect strip{visible.x, Sat(top), visible.width, Sat(h)};
    CanvasRect part{};
    if (!Intersect(strip, *clip, &part)) return kQelOk;
    DCanvasManager* canvas = context && context->platformExtender ? context->platformExtender->GetCanvasManager()
                                                                   : nullptr;
    if (!canvas) return ssViewErrInvalidParam;
    return canvas->FillRectWhite(kPresTargetWindow, &part);
}

QelError DViewBlockManager::RedrawRange(uint32_t rangeStart, uint32_t rangeEnd) {
    for (uint32_t k = 0; k < visibleChildren.count; ++k) {
        DViewBlock* child = visibleChildren.items[k];
        // The range is cut to each child, so a range that spans several is redrawn piece by piece;
        // children outside it are skipped.
        const uint32_t a = std::max(rangeStart, child->start), b = std::min(rangeEnd, child->end);
        if (a < b) {
            if (QelError e = child->RedrawRange(a, b)) return e;
        }
    }
    return kQelOk;
}

QelError DViewBlockManager::PlaceCaret(uint32_t position) {
    DViewBlock* child = nullptr;
    // A position that no visible child holds is not an error: there is simply nowhere on screen to
    // put the caret.
    if (BlockStackFindPosition(&visibleChildren, position, &child, nullptr) != kQelOk) return kQelOk;
    return child->PlaceCaret(position);
}

// The block's own positions and those of its visible children move by the same delta, so that
// searching the list by position still finds the right child.
QelError DViewBlockManager::ShiftPositions(int32_t delta) {
    if (QelError e = DViewBlock::ShiftPositions(delta)) return e;
    for (uint32_t k = 0; k < visibleChildren.count; ++k)
        if (QelError e = visibleChildren.items[k]->ShiftPositions(delta)) return e;
    return kQelOk;
}

// ---- Pen and keys ----

QelError DViewBlockManager::OnPenDown(uint8_t skip, uint32_t taps, uint32_t b, const CanvasPoint* point,
                                      uint8_t* handled) {
    if (handled) *handled = 0;
    if (skip || !point) return kQelOk;
    // An area without height contains no point, so a tap exactly on its row is accepted
    // separately. FindChildAtPoint then makes a child to receive it.
    const bool inside = !IsPointOutsideArea(point) || (visible.height == 0 && point->y == visible.y);
    if (!inside) return kQelOk;
    DViewBlock* child = nullptr;
    bool created = false;
    if (QelError e = FindChildAtPoint(point, &child, &created)) return e;
    CanvasPoint p = *point;
    // The nearest child may not contain the point, as with a tap in the blank below the last one,
    // so a copy of the point is moved into the child's area first.
    QelError e = ClampPointToArea(&p, child, nullptr);
    uint8_t answer = 0;
    if (!e) e = child->OnPenDown(0, taps, b, &p, &answer);
    // A child made only for this tap is in no list and is deleted here, also after an error.
    if (created) delete child;
    if (handled) *handled = answer;
    return e;
}

namespace {

// The visible child holding the model selection's first end, or null.
DViewBlock* SelectionChild(DViewBlockManager* m) {
    if (!m->context || !m->context->model || !m->source) return nullptr;
    PresSelection s{};
    if (m->context->model->GetSelection(&s) != kQelOk || !PresSelectionIsValid(&s)) return nullptr;
    uint32_t a = 0, b = 0;
    if (m->source->GetObjectRange(s.anchorSlide, s.anchorText, &a, &b) != kQelOk) return nullptr;
    DViewBlock* child = nullptr;
    // The search uses a, where the range of the selected text object begins, and not the position
    // of the anchor inside that object. An object whose start is in no visible child gives null.
    if (BlockStackFindPosition(&m->visibleChildren, a, &child, nullptr) != kQelOk) return nullptr;
    return child;
}

} // namespace

QelError DViewBlockManager::OnPenUp(uint8_t skip, uint32_t a, uint32_t b, const CanvasPoint* point, uint8_t* handled) {
    // Reported as handled in every case; the child's own answer is discarded.
    if (handled) *handled = 1;
    if (skip) return kQelOk;
    // The pen event goes to the child with the selection, not to the one under the pen, so a drag
    // that leaves its child still ends there.
    DViewBlock* child = SelectionChild(this);
    if (!child) return kQelOk;
    uint8_t answer = 0;
    return child->OnPenUp(0, a, b, point, &answer);
}

QelError DViewBlockManager::OnPenMove(uint8_t skip, uint32_t a, uint32_t b, const CanvasPoint* point,
                                      uint8_t* handled) {
    if (handled) *handled = 0;
    if (skip || !point) return kQelOk;
    DViewBlock* child = SelectionChild(this);
    if (!child) return kQelOk;
    CanvasPoint p = *point;
    // A drag may leave the child, so the point is brought back with regard to both the child's
    // area and this block's before the child sees it.
    if (QelError e = ClampPointToArea(&p, child, this)) return e;
    return child->OnPenMove(0, a, b, &p, handled);
}

QelError DViewBlockManager::HitTestObject(const CanvasPoint* point) {
    // With visible children present, FindChildAtPoint returns one of them and creates nothing.
    if (!point || visibleChildren.count == 0) return kQelOk;
    DViewBlock* child = nullptr;
    bool created = false;
    if (QelError e = FindChildAtPoint(point, &child, &created)) return e;
    QelError e = kQelOk;
    const PresArea& v = child->visible;
    // FindChildAtPoint also returns the nearest child for a point outside, so the area is checked
    // again; unlike a tap, a hit test must not be moved into the child.
    if (point->x >= v.x && point->x < int64_t(v.x) + v.width && point->y >= v.y && point->y < Bottom(v))
        e = child->HitTestObject(point);
    if (created) delete child;
    return e;
}

QelError DViewBlockManager::MoveCaret(uint32_t direction, uint32_t flags, uint8_t* moved) {
    if (moved) *moved = 0;
    // Even codes walk towards the start of the text and odd ones towards the end. Any other code
    // does nothing and leaves moved at 0.
    if (direction == 0 || direction == 2 || direction == 4) return MoveCaretBackward(direction, flags, moved);
    if (direction == 1 || direction == 3 || direction == 5) return MoveCaretForward(direction, flags, moved);
    return kQelOk;
}

namespace {

// Turns the selection's anchor, given as slide, text and position within the text, into a position
// of the flattened text. If the text begins at 120 and the anchor is at 5, the result is 125. An
// invalid selection is an error here, while SelectionChild returns null for it.
QelError SelectionFirstPosition(DViewBlockManager* m, uint32_t* position) {
    if (!m->context || !m->context->model || !m->source) return ssViewErrInvalidParam;
    PresSelection s{};
    if (QelError e = m->context->model->GetSelection(&s)) return e;
    if (!PresSelectionIsValid(&s)) return ssViewErrInvalidParam;
    uint32_t a = 0, b = 0;
    if (QelError e = m->source->GetObjectRange(s.anchorSlide, s.anchorText, &a, &b)) return e;
    *position = a + s.anchorPosition;
    return kQelOk;
}

} // namespace

QelError DViewBlockManager::MoveCaretBackward(uint32_t direction, uint32_t flags, uint8_t* moved) {
    uint32_t position = 0;
    if (QelError e = SelectionFirstPosition(this, &position)) return e;
    // p is an exclusive end, so adding 1 makes the child holding the caret the first one asked.
    // The sum is formed in 64 bits so that it cannot wrap, and a caret at the very end is served
    // by the last child.
    uint64_t p = std::min<uint64_t>(uint64_t(position) + 1, end);
    while (p > start) {
        const uint32_t at = uint32_t(p - 1);
        DViewBlock* child = nullptr;
        bool created = false;
        if (BlockStackFindPosition(&visibleChildren, at, &child, nullptr) != kQelOk) {
            // The caret may move into text that is not on screen; a child is then made for the
            // question and deleted right after it.
            if (QelError e = MakeChild(at, &child)) return e;
            created = true;
        }
        uint8_t did = 0;
        const QelError e = child->MoveCaret(direction, flags, &did);
        // Read before the child may be deleted; the walk goes on with the child in front of it if
        // this one could not move the caret.
        const uint32_t next = child->start;
        if (created) delete child;
        if (e) return e;
        if (did) {
            if (moved) *moved = 1;
            return kQelOk;
        }
        p = next;
    }
    return kQelOk;
}

QelError DViewBlockManager::MoveCaretForward(uint32_t direction, uint32_t flags, uint8_t* moved) {
    uint32_t position = 0;
    if (QelError e = SelectionFirstPosition(this, &position)) return e;
    // A caret before the range enters it at the start. One at or past the end finds no child to
    // ask, so moved stays 0.
    uint32_t p = std::max(position, start);
    while (p < end) {
        DViewBlock* child = nullptr;
        bool created = false;
        if (BlockStackFindPosition(&visibleChildren, p, &child, nullptr) != kQelOk) {
            if (QelError e = MakeChild(p, &child)) return e;
            created = true;
        }
        uint8_t did = 0;
        const QelError e = child->MoveCaret(direction, flags, &did);
        const uint32_t next = child->end;
        if (created) delete child;
        if (e) return e;
        // The first child that moves the caret ends the walk; a child that cannot passes the
        // request on to the next one.
        if (did) {
            if (moved) *moved = 1;
            return kQelOk;
        }
        p = next;
    }
    return kQelOk;
}

}  // namespace vistrel
