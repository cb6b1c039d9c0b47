// The view block base through a block that records its content steps: Init's checks, the resizing
// protocol, areas, ranges, points, scroll requests; and the block stack.
#include "slides/views/blocks/DViewBlock.h"

#include "slides/views/text/tests/EngineTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// Each StepBlock destructor adds one, so the other tests raise it too. A test that checks
// ownership must set it back to zero first, as the stack test does.
int gDeleted = 0;

// Only ResizeContent, AdjustEdge and AfterResize record a step. The remaining overrides just make
// the class concrete: they report success and leave their output arguments untouched, so a test
// must not read results from them.
class StepBlock : public DViewBlock {
public:
    ~StepBlock() override { ++gDeleted; }
    QelError ResizeContent(uint32_t edge, int32_t* amount, int32_t frameDelta) override {
        // The step is recorded before the amount can be replaced below, so the text shows what
        // Resize passed in, not what the content settled on.
        steps.push_back("content " + std::to_string(edge) + " " + std::to_string(*amount) + " " +
                        std::to_string(frameDelta));
        if (contentError) return contentError;
        // kPresUnknownY serves here as "accept the requested amount". Another value stands for
        // content that could move only that far, and Resize reads it back through the pointer.
        if (contentAmount != kPresUnknownY) *amount = contentAmount;
        return kQelOk;
    }
    QelError AdjustEdge(uint32_t edge, int32_t delta) override {
        steps.push_back("edge " + std::to_string(edge) + " " + std::to_string(delta));
        // The base still does the real edge move after the step is noted, and its result is passed
        // back, so recording does not change how Resize proceeds.
        return DViewBlock::AdjustEdge(edge, delta);
    }
    void AfterResize() override { steps.push_back("after"); }
    QelError Scroll(uint32_t, uint32_t, int32_t, int32_t*, uint8_t*) override { return kQelOk; }
    QelError ContainsY(int32_t, uint8_t*) override { return kQelOk; }
    QelError GetHeight(int32_t*) override { return kQelOk; }
    QelError RedrawArea(const CanvasRect*) override { return kQelOk; }
    QelError CheckSelectionVisible(uint32_t, uint32_t, const PresSelectionRequest*, uint32_t, int32_t,
                                   uint32_t*) override {
        return kQelOk;
    }
    QelError GetSelectionScrollTarget(uint32_t, uint32_t, uint32_t, uint32_t, PresScrollTarget*) override {
        return kQelOk;
    }
    QelError MeasureFromEnd(int32_t*, uint32_t*, int32_t*) override { return kQelOk; }
    QelError OnPenDown(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError OnPenUp(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError OnPenMove(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError HitTestObject(const CanvasPoint*) override { return kQelOk; }
    QelError MoveCaret(uint32_t, uint32_t, uint8_t*) override { return kQelOk; }
    QelError OnTextChanged(const void*) override { return kQelOk; }
    QelError RedrawRange(uint32_t, uint32_t) override { return kQelOk; }
    QelError PlaceCaret(uint32_t) override { return kQelOk; }

    std::vector<std::string> steps;
    int32_t contentAmount = kPresUnknownY;
    QelError contentError = kQelOk;
};

// Records the drag scroll messages sent to the key it is registered under. The cast to
// DDragScrollMessage is unchecked, so register it only under a key that receives that message
// type; the type is kept so that a test can assert it.
class ScrollRequests : public IListener {
public:
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        auto* drag = static_cast<DDragScrollMessage*>(message);
        // The fields are copied out and the message pointer is not kept, so the records stay valid
        // whatever happens to the message afterwards.
        got.push_back({key, message->GetType(), drag->direction, drag->amount});
        return kQelOk;
    }
    struct Got {
        uint32_t key, type, direction;
        int32_t amount;
    };
    std::vector<Got> got;
};

} // namespace

TEST(ViewBlock, InitChecksEverythingBeforeStoring) {
    EngineWorld world("slide 1\n");
    ASSERT_EQ(kQelOk, world.initError);
    // The range must satisfy start < end, so 5..5 and 6..5 are both refused. Zero width, zero
    // height and a missing context are refused too, while the unknown height is accepted. The last
    // row has both positions near the top of the unsigned range, where signed or overflowing
    // arithmetic would show up.
    const struct Case {
        uint32_t start, end;
        int32_t width, height;
        bool withContext;
        QelError result;
    } cases[] = {
        {5, 5, 10, 10, true, ssViewErrInvalidParam},           {6, 5, 10, 10, true, ssViewErrInvalidParam},
        {0, 5, 0, 10, true, ssViewErrInvalidParam},            {0, 5, 10, 0, true, ssViewErrInvalidParam},
        {0, 5, 10, 10, false, ssViewErrInvalidParam},          {0, 5, 10, int32_t(kPresUnknown), true, kQelOk},
        {0xFFFFFFF0u, 0xFFFFFFFFu, 1, 1, true, kQelOk},
    };
    for (const Case& c : cases) {
        StepBlock block;
        EXPECT_EQ(c.result, block.Init(c.start, c.end, c.width, c.height, 3, c.withContext ? &world.context : nullptr,
                                       nullptr, &world.outline, nullptr))
            << c.start << " " << c.end << " " << c.width << " " << c.height;
        // A refused Init must leave the new block's zeros in place. For the refused rows whose
        // start is already 0, this check cannot tell, and the textX check (3 against 0) is the one
        // that catches a value stored too early.
        EXPECT_EQ(c.result ? 0u : c.start, block.start);
        EXPECT_EQ(c.result ? 0 : 3, block.textX);
    }
}

// Edge 0 is the top and edge 1 the bottom, so growing means a negative amount on edge 0 or a
// positive one on edge 1. In the second row the edge moves 20, the content takes only 12, and the
// edge is corrected by 12 - 20 = -8. When shrinking, the content answers first, so the edge moves
// once by the answer, -5. A content error leaves the edge alone, and edge 2 reaches neither step,
// yet AfterResize still runs in both cases.
TEST(ViewBlock, ResizeGrowsEdgeFirstShrinksContentFirstAndAlwaysEnds) {
    const struct Case {
        uint32_t edge;
        int32_t amount, frame, contentAmount;
        QelError contentError, result;
        std::vector<std::string> steps;
    } cases[] = {
        {1, 20, 20, kPresUnknownY, kQelOk, kQelOk, {"edge 1 20", "content 1 20 20", "after"}},
        {1, 20, 20, 12, kQelOk, kQelOk, {"edge 1 20", "content 1 20 20", "edge 1 -8", "after"}},
        {0, -20, -20, kPresUnknownY, kQelOk, kQelOk, {"edge 0 -20", "content 0 -20 -20", "after"}},
        {1, -20, -20, kPresUnknownY, kQelOk, kQelOk, {"content 1 -20 -20", "edge 1 -20", "after"}},
        {1, -20, -20, -5, kQelOk, kQelOk, {"content 1 -20 -20", "edge 1 -5", "after"}},
        {0, 20, 20, kPresUnknownY, 0x07372A05, 0x07372A05, {"content 0 20 20", "after"}},
        {2, 5, 5, kPresUnknownY, kQelOk, ssViewErrInvalidParam, {"after"}},
    };
    for (const Case& c : cases) {
        StepBlock block;
        block.contentAmount = c.contentAmount;
        block.contentError = c.contentError;
        // Resize takes the amount by pointer and the content step may overwrite it, so each run
        // works on its own copy of the const table row.
        int32_t amount = c.amount;
        EXPECT_EQ(c.result, block.Resize(c.edge, &amount, c.frame)) << c.edge << " " << c.amount;
        EXPECT_EQ(c.steps, block.steps) << c.edge << " " << c.amount;
    }
}

TEST(ViewBlock, AreasRangesAndPoints) {
    StepBlock block;
    block.visible = PresArea{10, 20, 100, 50, 0, kPresUnknownY, 7, 3};
    block.drawn = PresArea{0, 0, 100, 50, 0, 40, kPresUnknown, 0};
    // The first argument picks the area, 0 for visible and 1 for drawn, and the second the edge.
    // Moving the top down by 5 takes y from 20 to 25 and height from 50 to 45, so the bottom stays
    // at 70.
    block.AdjustAreaEdge(0, 0, 5);
    EXPECT_EQ(25, block.visible.y);
    EXPECT_EQ(kPresUnknownY, block.visible.contentY) << "an unknown content y stays unknown";
    EXPECT_EQ(45, block.visible.height);
    block.AdjustAreaEdge(1, 0, -5);
    EXPECT_EQ(35, block.drawn.contentY);
    EXPECT_EQ(ssViewErrInvalidParam, block.OffsetRect(0, 1, 9));
    EXPECT_EQ(25, block.visible.y) << "a refused offset moves nothing";
    ASSERT_EQ(kQelOk, block.OffsetRect(1, 0, 9));
    // The edge move above had already taken drawn.y from 0 to -5, and the offset of 9 brings it to
    // 4.
    EXPECT_EQ(4, block.drawn.y);

    block.start = 100;
    block.end = 200;
    ASSERT_EQ(kQelOk, block.ShiftPositions(-10));
    EXPECT_EQ(90u, block.start);
    EXPECT_EQ(190u, block.end);
    // The unknown marker is not a position, so shifting must skip it. The visible area's 7 does
    // shift, and 7 - 10 wraps to the unsigned form of -3.
    EXPECT_EQ(kPresUnknown, block.drawn.topPosition);
    EXPECT_EQ(uint32_t(-3), block.visible.topPosition);

    uint32_t pair[2] = {9, 4};
    ASSERT_EQ(kQelOk, DViewBlock::NormalizeRange(pair));
    EXPECT_EQ(4u, pair[0]);
    EXPECT_EQ(ssViewErrInvalidParam, DViewBlock::NormalizeRange(nullptr));
    const uint32_t empty[2] = {5, 5}, backwards[2] = {6, 5};
    // With 2 the answer comes from the order of the pair: 5,5 gives end 1 and the backwards 6,5
    // gives end 0. An explicit 0 is returned as it is, even for the empty range.
    EXPECT_EQ(1u, DViewBlock::ResolveActiveEnd(2, empty));
    EXPECT_EQ(0u, DViewBlock::ResolveActiveEnd(2, backwards));
    EXPECT_EQ(0u, DViewBlock::ResolveActiveEnd(0, empty));
    uint32_t copy[2] = {};
    // The true flag asks for the copy to be put in order, so 6,5 arrives with 5 first while the
    // const source keeps its order.
    ASSERT_EQ(kQelOk, DViewBlock::CopyRange(backwards, true, copy));
    EXPECT_EQ(5u, copy[0]);
    EXPECT_EQ(ssViewErrInvalidParam, DViewBlock::CopyRange(nullptr, true, copy));

    // Points against the area x 10..110, y 25..70, and the zero-height case.
    const struct {
        CanvasPoint p;
        int32_t height;
        uint8_t outside;
    } points[] = {{{10, 25}, 45, 0}, {{109, 69}, 45, 0}, {{110, 30}, 45, 1}, {{9, 30}, 45, 1},  {{50, 70}, 45, 1},
                  {{50, 24}, 45, 1}, {{50, 25}, 0, 0},   {{50, 26}, 0, 1},   {{50, 900}, -1, 0}};
    for (const auto& c : points) {
        // Right and bottom bounds are exclusive: x 109 is inside and 110 outside, y 69 inside and
        // 70 outside. With height 0 only the top line itself, y 25, counts as inside. A negative
        // height sets no lower bound, so y 900 is inside.
        block.visible.height = c.height;
        EXPECT_EQ(c.outside, block.IsPointOutsideArea(&c.p)) << c.p.x << "," << c.p.y << " h " << c.height;
    }
    // The loop leaves the height at -1, so it is restored before clamping. The clamp goes to the
    // last point inside: x becomes 10 + 100 - 1 = 109 and y becomes the top, 25.
    block.visible.height = 45;
    CanvasPoint p{200, 5};
    ASSERT_EQ(kQelOk, DViewBlock::ClampPointToArea(&p, &block, nullptr));
    EXPECT_EQ(109, p.x);
    EXPECT_EQ(25, p.y);
    StepBlock other;
    // This area covers x 150..250 and y 0..10, so the point 200,5 lies within it and needs no
    // clamping, although it is outside the first block.
    other.visible = PresArea{150, 0, 100, 10, 0, 0, 0, 0};
    p = CanvasPoint{200, 5};
    ASSERT_EQ(kQelOk, DViewBlock::ClampPointToArea(&p, &block, &other));
    EXPECT_EQ(200, p.x) << "inside the other block on x";
    EXPECT_EQ(5, p.y);
    EXPECT_EQ(ssViewErrInvalidParam, DViewBlock::ClampPointToArea(&p, nullptr, nullptr));
}

TEST(ViewBlock, ScrollRequestsGoToTheViewManagerKey) {
    EngineWorld world("slide 1\n");
    ASSERT_EQ(kQelOk, world.initError);
    ScrollRequests requests;
    ASSERT_EQ(kQelOk, ListenerMapAdd(&world.listeners, 2003, &requests));
    StepBlock block;
    ASSERT_EQ(kQelOk, block.Init(0, 10, 100, 50, 0, &world.context, nullptr, &world.notes, nullptr));
    // Set after Init so that the point comparisons below run against known bounds: x 10..110 and y
    // 20..70.
    block.visible = PresArea{10, 20, 100, 50, 0, 0, 0, 0};
    const CanvasPoint leftBelow{5, 80};
    // The point is outside on both axes, 5 < 10 and 80 >= 70, so one call sends two messages, each
    // with its own amount. The unknown first amount is replaced by a default, while the 7 is
    // passed on.
    ASSERT_EQ(kQelOk, block.RequestScrollToPoint(&leftBelow, kPresUnknownY, 7));
    ASSERT_EQ(2u, requests.got.size());
    EXPECT_EQ(2u, requests.got[0].direction);
    EXPECT_EQ(10, requests.got[0].amount) << "the line height by default";
    EXPECT_EQ(1u, requests.got[1].direction);
    EXPECT_EQ(7, requests.got[1].amount);
    EXPECT_EQ(17u, requests.got[0].type);
    EXPECT_EQ(2003u, requests.got[0].key);
    const CanvasPoint inside{50, 40}, rightAbove{110, 19};
    ASSERT_EQ(kQelOk, block.RequestScrollToPoint(&inside, 1, 1));
    // A point inside the area sends nothing, so the count stays at 2. The next point is only just
    // outside, x 110 on the exclusive right bound and y 19 one above the top, and again sends two.
    EXPECT_EQ(2u, requests.got.size());
    ASSERT_EQ(kQelOk, block.RequestScrollToPoint(&rightAbove, 1, 1));
    ASSERT_EQ(4u, requests.got.size());
    EXPECT_EQ(3u, requests.got[2].direction);
    EXPECT_EQ(0u, requests.got[3].direction);
    // The listener is a local declared after the world and so is destroyed before it. It has to
    // leave the map first, or the map would be left with a dangling pointer.
    ASSERT_EQ(kQelOk, ListenerMapRemove(&world.listeners, 2003, &requests));
}

TEST(BlockStackTest, PushPopFindAndMoveAll) {
    gDeleted = 0;
    BlockStack stack;
    ASSERT_EQ(kQelOk, BlockStackInit(&stack, 2));
    // Sets the range directly without Init, since the stack calls tested here depend only on start
    // and end. The caller owns the block until a push succeeds.
    auto make = [](uint32_t start, uint32_t end) {
        StepBlock* b = new StepBlock;
        b->start = start;
        b->end = end;
        return b;
    };
    ASSERT_EQ(kQelOk, BlockStackPushBack(&stack, make(10, 20)));
    ASSERT_EQ(kQelOk, BlockStackPushBack(&stack, make(20, 30)));
    ASSERT_EQ(kQelOk, BlockStackPushFront(&stack, make(0, 10)));
    // The third push did not fit in the initial capacity of 2, and the array grew to 4.
    EXPECT_EQ(4u, stack.capacity);
    EXPECT_EQ(3u, stack.count);
    DViewBlock* found = nullptr;
    uint32_t index = 0;
    ASSERT_EQ(kQelOk, BlockStackFindPosition(&stack, 20, &found, &index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(20u, found->start) << "a position equal to a block's end is not that block's";
    // Position 30 is the last block's exclusive end, so no block holds it. A failed search also
    // resets both outputs, which still held the previous hit.
    EXPECT_EQ(ssViewErrBlockNotInList, BlockStackFindPosition(&stack, 30, &found, &index));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(kPresUnknown, index);
    // Index 3 lies within the capacity of 4 but equals the count, so the limit is the number of
    // blocks, not the room in the array.
    EXPECT_EQ(ssViewErrBlockNotInList, BlockStackGetAt(&stack, 3, &found));
    EXPECT_EQ(ssViewErrInvalidParam, BlockStackGetAt(&stack, 0, nullptr));

    BlockStack above;
    ASSERT_EQ(kQelOk, BlockStackInit(&above, 1));
    for (uint32_t k = 0; k < 5; ++k) ASSERT_EQ(kQelOk, BlockStackPushBack(&above, make(k, k + 1)));
    // Five blocks go in front of three, more than the capacity of 4, so this move has to grow the
    // array as well. The source must end up empty, or destroying it would delete blocks that the
    // other stack now holds.
    ASSERT_EQ(kQelOk, BlockStackPrependAll(&stack, &above));
    EXPECT_EQ(8u, stack.count);
    EXPECT_EQ(0u, above.count);
    EXPECT_EQ(0u, BlockStackFront(&stack)->start);
    EXPECT_EQ(30u, BlockStackBack(&stack)->end);
    BlockStackDestroy(&above);
    EXPECT_EQ(0, gDeleted) << "moved blocks belong to the stack they went to";

    ASSERT_EQ(kQelOk, BlockStackPopFront(&stack));
    ASSERT_EQ(kQelOk, BlockStackPopBack(&stack));
    // Popping deletes the block instead of handing it back, so a pointer obtained earlier to a
    // popped block must not be used.
    EXPECT_EQ(2, gDeleted);
    EXPECT_EQ(6u, stack.count);
    // Index 6 is the first slot past the six remaining blocks. Vacated slots are nulled, so no
    // stale pointer is left behind.
    EXPECT_EQ(nullptr, stack.items[6]);

    // A growth that fails keeps the array and its blocks.
    while (stack.count < stack.capacity) ASSERT_EQ(kQelOk, BlockStackPushBack(&stack, make(50, 60)));
    // The stack is now exactly full, so the next push has to allocate, which is what lets the
    // forced failure below take effect.
    const uint32_t count = stack.count;
    stack.failAllocationAt = 1;
    StepBlock* refused = make(70, 80);
    EXPECT_EQ(ssViewErrMemoryError, BlockStackPushBack(&stack, refused));
    // A refused push does not take ownership, so the caller must delete the block itself. This is
    // the single extra deletion in the final sum.
    delete refused;
    EXPECT_EQ(count, stack.count);
    ASSERT_EQ(kQelOk, BlockStackGetAt(&stack, count - 1, &found));
    EXPECT_EQ(50u, found->start);
    BlockStackClear(&stack);
    EXPECT_EQ(0u, stack.count);
    BlockStackDestroy(&stack);
    // Every block is deleted exactly once: count by clearing and destroying the stack, 2 by the
    // pops and 1 by hand. With a count of 8, for example, that makes 11. Destroying after Clear
    // must not delete any again.
    EXPECT_EQ(int(count) + 2 + 1, gDeleted);

    // A stack of one popped from the front; a stack made with no room still grows.
    BlockStack one;
    ASSERT_EQ(kQelOk, BlockStackInit(&one, 0));
    ASSERT_EQ(kQelOk, BlockStackPushBack(&one, make(0, 1)));
    ASSERT_EQ(kQelOk, BlockStackPopFront(&one));
    EXPECT_EQ(0u, one.count);
    EXPECT_EQ(nullptr, one.items[0]);
    // Popping an empty stack reports an error and does not pass as a harmless no-op, so callers
    // that drain a stack should check the count or the result.
    EXPECT_EQ(ssViewErrBlockNotInList, BlockStackPopFront(&one));
    BlockStackDestroy(&one);
}

}  // namespace vistrel
