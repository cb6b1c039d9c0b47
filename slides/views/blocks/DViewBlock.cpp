// The view block base: its checks and areas, the resizing protocol, range helpers, scroll requests, and the
// block stack of the containers.
#include "slides/views/blocks/DViewBlock.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/ViewContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vistrel {

// Refuses an empty range, a size that is not positive or a context that is not ready, before any
// field is written. The shifter, text source and window are stored unchecked.
QelError DViewBlock::Init(uint32_t blockStart, uint32_t blockEnd, int32_t blockWidth, int32_t blockHeight,
                          int32_t blockTextX, ViewContext* viewContext, IMidBlockShifter* blockShifter,
                          DPowerPointFlattener* textSource, IBlockWindow* window) {
    if (blockStart >= blockEnd || blockWidth <= 0 || blockHeight <= 0 || !ViewContextIsReady(viewContext))
        return ssViewErrInvalidParam;
    start = blockStart;
    end = blockEnd;
    width = blockWidth;
    height = blockHeight;
    textX = blockTextX;
    context = viewContext;
    shifter = blockShifter;
    source = textSource;
    renderWindow = window;
    return kQelOk;
}

QelError DViewBlock::SetRects(const PresArea* visibleArea, const PresArea* drawnArea) {
    if (!visibleArea || !drawnArea) return ssViewErrInvalidParam;
    visible = *visibleArea;
    drawn = *drawnArea;
    return kQelOk;
}

// Moves one area vertically, the visible one for 0 and the drawn one otherwise. Any axis but 0 is
// refused.
QelError DViewBlock::OffsetRect(uint32_t which, uint32_t axis, int32_t delta) {
    if (axis != 0) return ssViewErrInvalidParam;
    (which == 0 ? visible : drawn).y += delta;
    return kQelOk;
}

// Edge 0 is the top and edge 1 the bottom. The order of steps depends on the direction: growing
// moves the edge before the content is resized, shrinking moves it after. ResizeContent may change
// the amount, and the edge is then brought into line with what it granted.
QelError DViewBlock::Resize(uint32_t edge, int32_t* amount, int32_t frameDelta) {
    QelError result = kQelOk;
    if (edge > 1 || !amount) {
        result = ssViewErrInvalidParam;
    } else {
        // Moving the top up or the bottom down enlarges the block. An amount of 0 takes the
        // growing path for both edges.
        const bool growing = (edge == 0 && *amount <= 0) || (edge == 1 && *amount >= 0);
        const int32_t asked = *amount;
        if (growing) {
            result = AdjustEdge(edge, frameDelta);
            if (!result) result = ResizeContent(edge, amount, frameDelta);
            // The edge has already moved by frameDelta, so just the difference is applied. If 30
            // was asked and given as frameDelta but 25 was granted, the edge moves by 30 and then
            // by -5.
            if (!result && *amount != asked) result = AdjustEdge(edge, *amount - asked);
        } else {
            result = ResizeContent(edge, amount, frameDelta);
            if (!result) result = AdjustEdge(edge, *amount != asked ? *amount : frameDelta);
        }
    }
    // Runs after a refusal or an error as well, so an override must not assume that the resize
    // succeeded.
    AfterResize();
    return result;
}

// Adjusts the drawn area and leaves the visible one alone.
QelError DViewBlock::AdjustEdge(uint32_t edge, int32_t delta) {
    AdjustAreaEdge(1, edge, delta);
    return kQelOk;
}

QelError DViewBlock::GetTopPosition(uint32_t* position, int32_t* offset) {
    if (position) *position = visible.topPosition;
    if (offset) *offset = visible.topLineOffset;
    return kQelOk;
}

int32_t DViewBlock::GetKnownHeight() { return height; }

// Moves the block along the text after a change before it. A negative delta works through unsigned
// wraparound: 100 plus uint32_t(-5) is 95. An unknown top position must stay as it is, or it would
// turn into a seemingly real one.
QelError DViewBlock::ShiftPositions(int32_t delta) {
    start += uint32_t(delta);
    end += uint32_t(delta);
    for (PresArea* area : {&visible, &drawn})
        if (area->topPosition != kPresUnknown) area->topPosition += uint32_t(delta);
    return kQelOk;
}

// Moving the top edge keeps the bottom in place: with y 100, height 50 and a delta of -10, y
// becomes 90, the height 60 and the bottom stays 150. The bottom edge changes the height alone,
// and other edge values do nothing.
void DViewBlock::AdjustAreaEdge(uint32_t which, uint32_t edge, int32_t delta) {
    PresArea& area = which == 0 ? visible : drawn;
    if (edge == 0) {
        area.y += delta;
        if (area.contentY != kPresUnknownY) area.contentY += delta;
        area.height -= delta;
    } else if (edge == 1) {
        area.height += delta;
    }
}

QelError DViewBlock::NormalizeRange(uint32_t* pair) {
    if (!pair) return ssViewErrInvalidParam;
    if (pair[1] < pair[0]) {
        const uint32_t first = pair[1];
        pair[1] = pair[0];
        pair[0] = first;
    }
    return kQelOk;
}

// Modes other than 2 are returned as they are. Mode 2 reads the direction from the unsorted pair:
// 1 if it is ascending or equal, 0 if it is reversed or null.
uint32_t DViewBlock::ResolveActiveEnd(uint32_t mode, const uint32_t* pair) {
    if (mode != 2) return mode;
    return pair && pair[0] <= pair[1] ? 1 : 0;
}

// Leaves the source untouched, so a caller can sort the copy and still read the direction from the
// original.
QelError DViewBlock::CopyRange(const uint32_t* from, bool normalize, uint32_t* out) {
    if (!from || !out) return ssViewErrInvalidParam;
    out[0] = from[0];
    out[1] = from[1];
    return normalize ? NormalizeRange(out) : kQelOk;
}

// Moves the point into the block's visible area, each coordinate by itself. A coordinate that
// already lies within the other block's extent on that axis is kept.
QelError DViewBlock::ClampPointToArea(CanvasPoint* point, const DViewBlock* block, const DViewBlock* other) {
    if (!point || !block) return ssViewErrInvalidParam;
    const PresArea& a = block->visible;
    // The far edge is exclusive: with edge 10 and extent 50, a value of 60 becomes 59. The sum is
    // taken in 64 bits so that it cannot overflow.
    auto clamp = [](int32_t value, int32_t edge, int32_t extent) {
        const int64_t limit = int64_t(edge) + extent;
        if (value >= limit) return int32_t(limit - 1);
        if (value < edge) return edge;
        return value;
    };
    auto inside = [](int32_t value, int32_t edge, int32_t extent) {
        return value >= edge && int64_t(value) < int64_t(edge) + extent;
    };
    if (!(other && inside(point->x, other->visible.x, other->visible.width)))
        point->x = clamp(point->x, a.x, a.width);
    if (!(other && inside(point->y, other->visible.y, other->visible.height)))
        point->y = clamp(point->y, a.y, a.height);
    return kQelOk;
}

// A null point counts as outside, and the right and bottom edges are exclusive. An area of height
// 0 still contains points exactly at its y, and one of negative height has no lower bound.
uint8_t DViewBlock::IsPointOutsideArea(const CanvasPoint* point) const {
    if (!point) return 1;
    if (point->x < visible.x || int64_t(point->x) >= int64_t(visible.x) + visible.width || point->y < visible.y)
        return 1;
    if (visible.height == 0) return point->y == visible.y ? 0 : 1;
    if (visible.height > 0) return int64_t(point->y) >= int64_t(visible.y) + visible.height ? 1 : 0;
    return 0;
}

// Posts a message for each axis on which the point lies outside the visible area: 0 for above, 1
// for below, 2 for left and 3 for right. A corner can thus cause two, the horizontal one first; if
// that fails, the vertical one is not sent.
QelError DViewBlock::RequestScrollToPoint(const CanvasPoint* point, int32_t horizontal, int32_t vertical) {
    if (!point || !context || !context->platformExtender) return ssViewErrInvalidParam;
    IPlatformExtender* extender = context->platformExtender;
    DCanvasManager* canvas = extender->GetCanvasManager();
    // The line height stands in for amounts passed as kPresUnknownY, and is 0 when there is no
    // canvas manager.
    const int32_t line = canvas ? canvas->metrics.lineHeight : 0;
    if (horizontal == kPresUnknownY) horizontal = line;
    if (vertical == kPresUnknownY) vertical = line;
    auto post = [&](uint32_t direction, int32_t amount) -> QelError {
        DDragScrollMessage* message = new (std::nothrow) DDragScrollMessage(direction, amount);
        if (!message) return ssViewErrMemoryError;
        const QelError e = ListenerMapNotify(extender->GetListenerMap(), DDragScrollMessage::kKey, message);
        // Drops the reference held here, whether or not the notification succeeded.
        message->Release();
        return e;
    };
    if (point->x < visible.x || int64_t(point->x) >= int64_t(visible.x) + visible.width) {
        if (QelError e = post(point->x < visible.x ? 2 : 3, horizontal)) return e;
    }
    if (point->y < visible.y) {
        if (QelError e = post(0, vertical)) return e;
    } else if (int64_t(point->y) >= int64_t(visible.y) + visible.height) {
        if (QelError e = post(1, vertical)) return e;
    }
    return kQelOk;
}

// ---- BlockStack ----

namespace {

// A nonzero failAllocationAt counts down and makes that allocation fail: with 2 the first
// succeeds, the second returns null, and later ones work again. A null old pointer makes realloc a
// plain allocation, and a failure leaves the old array valid.
void* StackAllocate(BlockStack* stack, void* old, size_t bytes) {
    if (stack->failAllocationAt != 0 && --stack->failAllocationAt == 0) return nullptr;
    return std::realloc(old, bytes);
}

void DeleteBlock(BlockStack* stack, DViewBlock* block) {
    if (stack->owns) delete block;
}

} // namespace

// On entry items must be null or an array from StackAllocate, because it is freed once the new one
// exists. Capacity 0 still allocates one slot, as a request for zero bytes may return null, but is
// recorded as 0 so that the first push grows the stack.
QelError BlockStackInit(BlockStack* stack, uint32_t capacity) {
    if (!stack) return ssViewErrInvalidParam;
    DViewBlock** items = static_cast<DViewBlock**>(StackAllocate(stack, nullptr, size_t(capacity ? capacity : 1) * sizeof(DViewBlock*)));
    if (!items) return ssViewErrMemoryError;
    std::free(stack->items);
    stack->items = items;
    std::memset(items, 0, size_t(capacity ? capacity : 1) * sizeof(DViewBlock*));
    stack->capacity = capacity;
    stack->count = 0;
    return kQelOk;
}

void BlockStackDestroy(BlockStack* stack) {
    if (!stack) return;
    // Walks the whole capacity, not just count. This relies on unused slots being null, which the
    // functions that grow, pop, clear or move blocks maintain.
    if (stack->items)
        for (uint32_t k = 0; k < stack->capacity; ++k)
            if (stack->items[k]) DeleteBlock(stack, stack->items[k]);
    std::free(stack->items);
    stack->items = nullptr;
    stack->count = 0;
    stack->capacity = 0;
}

QelError BlockStackGrow(BlockStack* stack) {
    if (!stack) return ssViewErrInvalidParam;
    // Doubling nothing would never make room: an empty stack starts with four slots.
    const uint64_t wanted = stack->capacity ? uint64_t(stack->capacity) * 2 : 4;
    // The limit is checked in 64 bits before allocating, so neither the doubling nor the stored
    // capacity can wrap.
    if (wanted > 0x10000000) return ssViewErrTooManyBlocks;
    DViewBlock** grown = static_cast<DViewBlock**>(StackAllocate(stack, stack->items, size_t(wanted) * sizeof(DViewBlock*)));
    if (!grown) return ssViewErrMemoryError;
    // realloc leaves the added memory uninitialised; the new slots must be null for
    // BlockStackDestroy.
    for (uint64_t k = stack->count; k < wanted; ++k) grown[k] = nullptr;
    stack->items = grown;
    stack->capacity = uint32_t(wanted);
    return kQelOk;
}

// On failure the stack does not take the block, so it remains the caller's to dispose of.
QelError BlockStackPushBack(BlockStack* stack, DViewBlock* block) {
    if (!stack) return ssViewErrInvalidParam;
    if (stack->count >= stack->capacity) {
        if (QelError e = BlockStackGrow(stack)) return e;
    }
    stack->items[stack->count++] = block;
    return kQelOk;
}

QelError BlockStackPushFront(BlockStack* stack, DViewBlock* block) {
    if (!stack) return ssViewErrInvalidParam;
    if (stack->count >= stack->capacity) {
        if (QelError e = BlockStackGrow(stack)) return e;
    }
    // The ranges overlap, so this must be memmove. The existing blocks move up one index.
    std::memmove(stack->items + 1, stack->items, size_t(stack->count) * sizeof(DViewBlock*));
    stack->items[0] = block;
    ++stack->count;
    return kQelOk;
}

QelError BlockStackPopBack(BlockStack* stack) {
    if (!stack || stack->count == 0) return ssViewErrBlockNotInList;
    --stack->count;
    DViewBlock* block = stack->items[stack->count];
    // The slot is cleared before the block is deleted, so the stack no longer refers to it while
    // its destructor runs.
    stack->items[stack->count] = nullptr;
    DeleteBlock(stack, block);
    return kQelOk;
}

QelError BlockStackPopFront(BlockStack* stack) {
    if (!stack || stack->count == 0) return ssViewErrBlockNotInList;
    DViewBlock* block = stack->items[0];
    std::memmove(stack->items, stack->items + 1, size_t(stack->count - 1) * sizeof(DViewBlock*));
    --stack->count;
    // After the shift the last pointer is there twice: A, B, C has become B, C, C. Clearing the
    // old last slot keeps BlockStackDestroy from deleting C a second time.
    stack->items[stack->count] = nullptr;
    DeleteBlock(stack, block);
    return kQelOk;
}

DViewBlock* BlockStackFront(const BlockStack* stack) {
    return stack && stack->count ? stack->items[0] : nullptr;
}

DViewBlock* BlockStackBack(const BlockStack* stack) {
    return stack && stack->count ? stack->items[stack->count - 1] : nullptr;
}

// The result is set to null before the index is checked, so it is defined on failure too. An empty
// slot is reported like an index out of range.
QelError BlockStackGetAt(const BlockStack* stack, uint32_t index, DViewBlock** block) {
    if (!block) return ssViewErrInvalidParam;
    *block = nullptr;
    if (!stack || index >= stack->count || !stack->items[index]) return ssViewErrBlockNotInList;
    *block = stack->items[index];
    return kQelOk;
}

QelError BlockStackFindPosition(const BlockStack* stack, uint32_t position, DViewBlock** block, uint32_t* index) {
    if (block) *block = nullptr;
    if (index) *index = kPresUnknown;
    if (!stack) return ssViewErrBlockNotInList;
    for (uint32_t k = 0; k < stack->count; ++k) {
        DViewBlock* candidate = stack->items[k];
        // A block covers its start but not its end, so a position on the border of two adjoining
        // blocks belongs to the later one.
        if (candidate && candidate->start <= position && candidate->end > position) {
            if (block) *block = candidate;
            if (index) *index = k;
            return kQelOk;
        }
    }
    return ssViewErrBlockNotInList;
}

// Deletes the blocks if the stack owns them, but keeps the array and its capacity for reuse.
void BlockStackClear(BlockStack* stack) {
    if (!stack || !stack->items) return;
    for (uint32_t k = 0; k < stack->count; ++k)
        if (stack->items[k]) DeleteBlock(stack, stack->items[k]);
    std::memset(stack->items, 0, size_t(stack->capacity) * sizeof(DViewBlock*));
    stack->count = 0;
}

namespace {

// Doubles until the blocks fit: with 3 of 4 slots used and 10 more wanted, the capacity goes from
// 4 to 8 to 16.
QelError MakeRoom(BlockStack* stack, uint32_t more) {
    while (uint64_t(stack->count) + more > stack->capacity) {
        if (QelError e = BlockStackGrow(stack)) return e;
    }
    return kQelOk;
}

// Forgets the blocks without deleting them, since they now belong to the receiving stack.
void Empty(BlockStack* other) {
    std::memset(other->items, 0, size_t(other->capacity) * sizeof(DViewBlock*));
    other->count = 0;
}

} // namespace

// Moves the other stack's blocks to the front in their own order: C, D before A, B gives C, D, A,
// B. The two must be different stacks, as the source is emptied at the end. From then on the
// receiver's owns flag decides whether the blocks are deleted.
QelError BlockStackPrependAll(BlockStack* stack, BlockStack* other) {
    if (!stack || !other) return ssViewErrInvalidParam;
    if (other->count == 0) return kQelOk;
    // Room is made before anything moves, so a failure leaves the blocks of both stacks in place.
    if (QelError e = MakeRoom(stack, other->count)) return e;
    std::memmove(stack->items + other->count, stack->items, size_t(stack->count) * sizeof(DViewBlock*));
    std::memcpy(stack->items, other->items, size_t(other->count) * sizeof(DViewBlock*));
    stack->count += other->count;
    Empty(other);
    return kQelOk;
}

QelError BlockStackAppendAll(BlockStack* stack, BlockStack* other) {
    if (!stack || !other) return ssViewErrInvalidParam;
    if (other->count == 0) return kQelOk;
    if (QelError e = MakeRoom(stack, other->count)) return e;
    // The source is another stack's array, so the ranges do not overlap and memcpy will do. The
    // receiver's own blocks keep their indices.
    std::memcpy(stack->items + stack->count, other->items, size_t(other->count) * sizeof(DViewBlock*));
    stack->count += other->count;
    Empty(other);
    return kQelOk;
}

}  // namespace vistrel
