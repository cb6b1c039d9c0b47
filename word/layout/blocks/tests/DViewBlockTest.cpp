// The block base: initialisation, placement arithmetic, resizing against the content, range helpers,
// point tests, the drag-scroll request and the child array.
#include "BlockTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace scribon {

namespace {

// A block whose content allows a fixed number of pixels of growth at the bottom; it records every buffer
// edge move.
class BaseProbeBlock : public DViewBlock {
public:
    explicit BaseProbeBlock(int* destroyedCounter = nullptr) : destroyed(destroyedCounter) {}
    // Counts destructions into an int owned by the test, which has to outlive the block. This lets
    // the array test see exactly when ownership ends in a delete. A null counter turns the
    // counting off.
    ~BaseProbeBlock() override {
        if (destroyed) ++*destroyed;
    }
    // Plays the part of the content. A bottom edge delta is clamped to the range from
    // -screen.height to room and written back, so the caller learns how much was granted; other
    // edges pass unclamped. It moves placement 0, the screen, and leaves the buffer to the caller.
    // The clamp needs room to be at least -screen.height.
    QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t) override {
        if (edge == kEdgeBottom) *delta = std::clamp(*delta, -screen.height, room);
        AdjustPlacementEdge(0, edge, *delta);
        return kQelOk;
    }
    // Records the delta before handing it to the base, so the list keeps the order of the moves
    // while the buffer placement still changes as usual.
    QelError AdjustEdge(uint32_t edge, int32_t delta) override {
        bufferMoves.push_back(delta);
        return DViewBlock::AdjustEdge(edge, delta);
    }
    void OnResized() override { ++resized; }
    // This override and the ones below it report success without writing their out parameters, so
    // a test that called one would read back whatever it had put there itself.
    QelError Scroll(uint32_t, uint32_t, int32_t, int32_t*, uint8_t*) override { return kQelOk; }
    QelError GetBufferShift(int32_t, int32_t*) override { return kQelOk; }
    QelError ContainsY(int32_t, uint8_t*) override { return kQelOk; }
    QelError GetHeight(int32_t*) override { return kQelOk; }
    QelError Draw(const CanvasRect*) override { return kQelOk; }
    QelError GetSelectionVisibility(uint32_t, uint32_t, const RevealRequest*, int32_t, int32_t, uint32_t*) override {
        return kQelOk;
    }
    QelError GetHorizontalReveal(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, HorizontalReveal*) override {
        return kQelOk;
    }
    QelError GetVerticalReveal(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, VerticalReveal*) override {
        return kQelOk;
    }
    QelError MeasureFromEnd(int32_t*, uint32_t*, int32_t*) override { return kQelOk; }
    QelError OnPenDown(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError OnPenUp(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError OnPenMove(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError GetCaretPosition(uint32_t*, DViewBlock*) override { return kQelOk; }
    QelError HitTestObject(const CanvasPoint*, uint32_t*) override { return kQelOk; }
    QelError MoveCaret(uint32_t, uint32_t, uint8_t*, int32_t*) override { return kQelOk; }
    QelError ActivateSelection(uint8_t*) override { return kQelOk; }
    QelError InvalidateRange(uint32_t, uint32_t) override { return kQelOk; }
    QelError PlaceCaret(uint32_t) override { return kQelOk; }
    QelError OnTextChanged(const DDataChangeEntry*) override { return kQelOk; }

    // Zero by default, which means the bottom edge may shrink but not grow until a test sets it.
    int32_t room = 0;
    int resized = 0;
    std::vector<int32_t> bufferMoves;
    int* destroyed;
};

// The caller owns the returned block and must delete it or hand it to an array. The height starts
// as kBlockUnknown, which Init accepts. A failed Init is reported with EXPECT because ASSERT
// macros can't be used in a function that returns a value.
BaseProbeBlock* BaseProbeAt(BlockWorld& world, uint32_t from, uint32_t to, int* destroyed = nullptr) {
    auto* b = new BaseProbeBlock(destroyed);
    EXPECT_EQ(kQelOk, b->Init(0, from, to, 0, 100, kBlockUnknown, 0, &world.environment, nullptr, &world.pane));
    return b;
}

} // namespace

TEST(ViewBlockBase, InitRefusesWhatCannotBeABlockAndStoresNothing) {
    BlockWorld world;
    // A copy, so that clearing the cursor here leaves the environment used by the other rows
    // complete.
    ViewEnvironment incomplete = world.environment;
    incomplete.cursor = nullptr;
    // Each refused row breaks one condition: an empty range, a reversed range, zero width, zero
    // height, no environment, an environment without a cursor, no pane. The last row shows that an
    // unknown height is accepted where a height of 0 is not.
    struct Case {
        uint32_t start, end;
        int32_t width, height;
        ViewEnvironment* environment;
        bool pane;
        QelError expected;
    } cases[] = {
        {5, 5, 100, 10, &world.environment, true, wordViewErrIndexOutOfRange},
        {6, 5, 100, 10, &world.environment, true, wordViewErrIndexOutOfRange},
        {0, 5, 0, 10, &world.environment, true, wordViewErrIndexOutOfRange},
        {0, 5, 100, 0, &world.environment, true, wordViewErrIndexOutOfRange},
        {0, 5, 100, 10, nullptr, true, wordViewErrIndexOutOfRange},
        {0, 5, 100, 10, &incomplete, true, wordViewErrIndexOutOfRange},
        {0, 5, 100, 10, &world.environment, false, wordViewErrIndexOutOfRange},
        {0, 5, 100, kBlockUnknown, &world.environment, true, kQelOk},
    };
    for (const Case& c : cases) {
        // A fresh block for each row, so the values seen after a refusal are the ones it was
        // constructed with and not left over from an earlier row.
        BaseProbeBlock block;
        EXPECT_EQ(c.expected, block.Init(2, c.start, c.end, 1, c.width, c.height, 7, c.environment, nullptr,
                                         c.pane ? &world.pane : nullptr))
            << c.start << "-" << c.end << " w" << c.width << " h" << c.height;
        if (c.expected) {
            // Each refused row passes 5 as the end, so a 0 here shows that Init checked its
            // arguments before storing the range.
            EXPECT_EQ(0u, block.end);
            EXPECT_EQ(nullptr, block.environment);
            EXPECT_EQ(nullptr, block.selectionState);
        } else {
            EXPECT_EQ(&world.selection, block.selectionState);
            EXPECT_EQ(7, block.xOffset);
            EXPECT_EQ(2u, block.story);
        }
    }
}

// Moving the top or left edge keeps the opposite edge in place: top 20 and height 40 with delta 5
// become 25 and 35, so the bottom stays at 60. contentY follows the top edge, 30 to 35, unless it
// is kBlockUnknown, which must survive as a marker. A left move also shifts the fifth field, 4 to
// 7. Bottom and right moves change just the height or the width, and the unlisted edge 7 changes
// nothing.
TEST(ViewBlockBase, PlacementEdgesMoveAsTheEdgeArithmeticSays) {
    struct Case {
        uint32_t edge;
        int32_t delta;
        int32_t contentY;
        BlockPlacement expected;
    } cases[] = {
        {kEdgeTop, 5, 30, {10, 25, 50, 35, 4, 35, 9, 1}},
        {kEdgeTop, -5, kBlockUnknown, {10, 15, 50, 45, 4, kBlockUnknown, 9, 1}},
        {kEdgeBottom, -7, 30, {10, 20, 50, 33, 4, 30, 9, 1}},
        {kEdgeLeft, 3, 30, {13, 20, 47, 40, 7, 30, 9, 1}},
        {kEdgeRight, 6, 30, {10, 20, 56, 40, 4, 30, 9, 1}},
        {7, 6, 30, {10, 20, 50, 40, 4, 30, 9, 1}},
    };
    for (const Case& c : cases) {
        // Selector 0 addresses the screen placement and 1 the buffer placement. Both start out
        // equal, so a move applied to the wrong one shows up in the second comparison.
        for (uint32_t which : {0u, 1u}) {
            BaseProbeBlock block;
            const BlockPlacement start{10, 20, 50, 40, 4, c.contentY, 9, 1};
            block.screen = block.buffer = start;
            block.AdjustPlacementEdge(which, c.edge, c.delta);
            const BlockPlacement& moved = which == 0 ? block.screen : block.buffer;
            const BlockPlacement& kept = which == 0 ? block.buffer : block.screen;
            // Comparing the bytes covers the fields that a case is not about as well. It relies on
            // BlockPlacement having no padding, whose content would be unspecified.
            EXPECT_EQ(0, std::memcmp(&moved, &c.expected, sizeof moved)) << "edge " << c.edge << " which " << which;
            EXPECT_EQ(0, std::memcmp(&kept, &start, sizeof kept));
        }
    }
}

// The first argument picks screen or buffer, the second the axis, 0 for x and 1 for y. Thus the
// screen's left goes from 10 to 15 and the buffer's top from 20 to 16, while axis 2 is refused and
// its 9 is added nowhere.
TEST(ViewBlockBase, OffsetRectMovesOneAxisAndRefusesAnother) {
    BaseProbeBlock block;
    block.screen = block.buffer = BlockPlacement{10, 20, 50, 40, 0, 0, 0, 0};
    EXPECT_EQ(kQelOk, block.OffsetRect(0, 0, 5));
    EXPECT_EQ(kQelOk, block.OffsetRect(1, 1, -4));
    EXPECT_EQ(wordViewErrIndexOutOfRange, block.OffsetRect(0, 2, 9));
    EXPECT_EQ(15, block.screen.left);
    EXPECT_EQ(20, block.screen.top);
    EXPECT_EQ(10, block.buffer.left);
    EXPECT_EQ(16, block.buffer.top);
}

TEST(ViewBlockBase, ResizeAgainstTheContentCorrectsTheBufferEdge) {
    BlockWorld world;
    // Growing: the content allows 5 of 20; the screen and the buffer both move by 5.
    BaseProbeBlock grow;
    grow.room = 5;
    grow.screen = grow.buffer = BlockPlacement{0, 0, 100, 10, 0, 0, 0, 0};
    int32_t delta = 20;
    // The second argument goes in as the wanted screen delta and comes out as the granted one; the
    // third is the delta wanted for the buffer.
    EXPECT_EQ(kQelOk, grow.Resize(kEdgeBottom, &delta, 20));
    EXPECT_EQ(5, delta);
    EXPECT_EQ(15, grow.screen.height);
    EXPECT_EQ(15, grow.buffer.height);
    // A single entry of 5 means the buffer edge was moved once, after the content had cut 20 down
    // to 5. It never grew by the full 20.
    EXPECT_EQ(std::vector<int32_t>{5}, grow.bufferMoves);
    EXPECT_EQ(1, grow.resized);
    // Shrinking by 20 a block 10 high: the buffer moves by its delta first and is corrected after.
    BaseProbeBlock shrink;
    shrink.screen = shrink.buffer = BlockPlacement{0, 0, 100, 10, 0, 0, 0, 0};
    delta = -20;
    // room is 0 here, so the content clamps -20 to -10, the whole height. The buffer goes from 10
    // to -10 and then back by 10 to 0, ending level with the screen. Its height is negative
    // between the two moves.
    EXPECT_EQ(kQelOk, shrink.Resize(kEdgeBottom, &delta, -20));
    EXPECT_EQ(-10, delta);
    EXPECT_EQ(0, shrink.screen.height);
    EXPECT_EQ(0, shrink.buffer.height);
    EXPECT_EQ((std::vector<int32_t>{-20, 10}), shrink.bufferMoves);
    // A right edge growing keeps the buffer delta even when the content limits the screen.
    BaseProbeBlock right;
    right.screen = right.buffer = BlockPlacement{0, 0, 100, 10, 0, 0, 0, 0};
    delta = 8;
    // The probe doesn't clamp a right edge, so the two deltas stay apart: 8 for the screen and 3
    // for the buffer. The recorded 3 shows that the buffer got its own value.
    EXPECT_EQ(kQelOk, right.Resize(kEdgeRight, &delta, 3));
    EXPECT_EQ(std::vector<int32_t>{3}, right.bufferMoves);
    EXPECT_EQ(wordViewErrIndexOutOfRange, right.Resize(kEdgeRight, nullptr, 3));
}

// The range and the known top position all move by -4: 10 to 6, 20 to 16 and 12 to 8. kQelUnknown
// has to stay untouched, because adding a delta would turn the marker into something that reads as
// a real position.
TEST(ViewBlockBase, ShiftPositionsKeepsUnknownTopPositions) {
    BlockWorld world;
    std::unique_ptr<BaseProbeBlock> block(BaseProbeAt(world, 10, 20));
    block->screen.topPosition = 12;
    block->buffer.topPosition = kQelUnknown;
    EXPECT_EQ(kQelOk, block->ShiftPositions(-4));
    EXPECT_EQ(6u, block->start);
    EXPECT_EQ(16u, block->end);
    EXPECT_EQ(8u, block->screen.topPosition);
    EXPECT_EQ(kQelUnknown, block->buffer.topPosition);
}

TEST(ViewBlockBase, DragScrollPostsHorizontalFirstWithDefaultAmounts) {
    BlockWorld world;
    // Declared after the world, so the block is destroyed first. It keeps pointers into the world,
    // which therefore has to outlive it.
    std::unique_ptr<BaseProbeBlock> block(BaseProbeAt(world, 0, 5));
    block->screen = BlockPlacement{10, 10, 50, 40, 0, 0, 0, 0};
    // The screen covers x 10 to 59 and y 10 to 49, so this point is beyond two edges and asks for
    // two messages. The horizontal amount is kBlockUnknown and falls back to the canvas's empty
    // line height; the vertical one is given as 17.
    const CanvasPoint leftBelow{5, 60};
    EXPECT_EQ(kQelOk, block->PostDragScroll(&leftBelow, kBlockUnknown, 17));
    ASSERT_EQ(2u, world.listener.messages.size());
    auto* first = world.listener.At<DDragScrollMessage>(0);
    auto* second = world.listener.At<DDragScrollMessage>(1);
    EXPECT_EQ(kMessageDragScroll, first->GetType());
    EXPECT_EQ(kChannelViewRequest, world.listener.messages[0].first);
    EXPECT_EQ(kEdgeLeft, first->edge);
    EXPECT_EQ(world.canvasWorld.canvas.metrics.emptyLineHeight, first->amount);
    EXPECT_EQ(kEdgeBottom, second->edge);
    EXPECT_EQ(17, second->amount);
    // The block released its references: the listener holds the only one.
    EXPECT_EQ(1, first->refCount);
    // Emptied between the steps so that the message indexes start at 0 again.
    world.listener.Clear();
    // Both coordinates are the first ones outside: x 60 is just past the last column 59, and y 9
    // is just above the top 10.
    const CanvasPoint rightAbove{60, 9};
    EXPECT_EQ(kQelOk, block->PostDragScroll(&rightAbove, 3, 4));
    ASSERT_EQ(2u, world.listener.messages.size());
    EXPECT_EQ(kEdgeRight, world.listener.At<DDragScrollMessage>(0)->edge);
    EXPECT_EQ(kEdgeTop, world.listener.At<DDragScrollMessage>(1)->edge);
    world.listener.Clear();
    // A failed post stops at once.
    world.listener.failAt = world.listener.received + 1;
    EXPECT_NE(kQelOk, block->PostDragScroll(&leftBelow, 3, 4));
    EXPECT_TRUE(world.listener.messages.empty());
    const CanvasPoint inside{20, 20};
    EXPECT_EQ(kQelOk, block->PostDragScroll(&inside, 3, 4));
    EXPECT_TRUE(world.listener.messages.empty());
}

TEST(ViewBlockBase, RangeHelpers) {
    // Ranges may run backwards. PickRange orders them by their lower end, here 5 and 3: selector 0
    // takes the earliest, {3, 7}, and selector 1 the latest, {9, 5}. The flag decides whether the
    // result is put in ascending order, giving {5, 9}, or returned as stored.
    const CpRange pair[] = {{9, 5}, {3, 7}};
    CpRange out{};
    EXPECT_EQ(kQelOk, DViewBlock::PickRange(pair, 2, 0, true, &out));
    EXPECT_EQ(3u, out.start);
    EXPECT_EQ(7u, out.end);
    EXPECT_EQ(kQelOk, DViewBlock::PickRange(pair, 2, 1, true, &out));
    EXPECT_EQ(5u, out.start);
    EXPECT_EQ(9u, out.end);
    EXPECT_EQ(kQelOk, DViewBlock::PickRange(pair, 2, 1, false, &out));
    EXPECT_EQ(9u, out.start);
    // A selector other than 0 and 1 is not refused; with 5 the result here is {3, 7}.
    EXPECT_EQ(kQelOk, DViewBlock::PickRange(pair, 2, 5, false, &out));
    EXPECT_EQ(3u, out.start);
    // All three have the lower end 4 although their stored starts and upper ends differ, so they
    // tie only if the lower end is what gets compared.
    const CpRange ties[] = {{4, 8}, {8, 4}, {4, 6}};
    EXPECT_EQ(kQelOk, DViewBlock::PickRange(ties, 3, 0, false, &out));
    EXPECT_EQ(8u, out.end); // the first of the ties
    EXPECT_EQ(kQelOk, DViewBlock::PickRange(ties, 3, 1, false, &out));
    EXPECT_EQ(6u, out.end); // the last of the ties
    EXPECT_EQ(wordViewErrIndexOutOfRange, DViewBlock::PickRange(pair, 0, 0, true, &out));
    EXPECT_EQ(wordViewErrIndexOutOfRange, DViewBlock::PickRange(pair, 2, 0, true, nullptr));

    CpRange backwards{9, 2};
    EXPECT_EQ(kQelOk, DViewBlock::NormalizeRange(&backwards));
    EXPECT_EQ(2u, backwards.start);
    EXPECT_EQ(wordViewErrIndexOutOfRange, DViewBlock::NormalizeRange(nullptr));

    // Modes 0 and 1 fix the answer whatever way the range runs. Mode 2 derives it from the range:
    // the second end is active in {2, 9} but not in {9, 2}.
    const CpRange forward{2, 9}, back{9, 2};
    EXPECT_FALSE(DViewBlock::ActiveEndIsSecond(0, &forward));
    EXPECT_TRUE(DViewBlock::ActiveEndIsSecond(1, &back));
    EXPECT_TRUE(DViewBlock::ActiveEndIsSecond(2, &forward));
    EXPECT_FALSE(DViewBlock::ActiveEndIsSecond(2, &back));

    // An empty range has no direction of its own, so in {5, 5}, {9, 3} the backward flag comes
    // from the second range. With nothing to judge by, as with no ranges or just {4, 4}, both
    // flags are true. A lone backward range counts as not ascending too, whereas {7, 9}, {1, 2} is
    // descending but forward.
    struct Direction {
        std::vector<CpRange> ranges;
        bool ascending, forward;
    } directions[] = {
        {{}, true, true},
        {{{5, 5}, {9, 3}}, true, false},
        {{{9, 3}}, false, false},
        {{{7, 9}, {1, 2}}, false, true},
        {{{4, 4}}, true, true},
    };
    for (const Direction& d : directions) {
        // Both start as false so that the empty list, which expects true twice, proves that the
        // function writes them even without ranges.
        bool ascending = false, fwd = false;
        DViewBlock::GetRangeDirection(d.ranges.empty() ? nullptr : d.ranges.data(), uint32_t(d.ranges.size()),
                                      &ascending, &fwd);
        EXPECT_EQ(d.ascending, ascending) << d.ranges.size();
        EXPECT_EQ(d.forward, fwd) << d.ranges.size();
    }
}

TEST(ViewBlockBase, PointsAgainstTheScreenPlacement) {
    BaseProbeBlock block, limit;
    // Right and bottom are exclusive: the block holds x 10 to 39 and y 20 to 59, which is why {99,
    // 99} clamps to {39, 59}. The limit holds x 0 to 99 and y 0 to 49. A coordinate is clamped
    // only while it lies within the limit on its own axis.
    block.screen = BlockPlacement{10, 20, 30, 40, 0, 0, 0, 0};
    limit.screen = BlockPlacement{0, 0, 100, 50, 0, 0, 0, 0};
    struct Clamp {
        CanvasPoint in;
        const DViewBlock* limit;
        CanvasPoint out;
    } clamps[] = {
        {{0, 0}, nullptr, {10, 20}},
        {{99, 99}, nullptr, {39, 59}},
        {{20, 30}, nullptr, {20, 30}},
        {{0, 70}, &limit, {10, 70}},   // y lies outside the limit: only x is clamped
        {{120, 45}, &limit, {120, 45}}, // x outside the limit
    };
    for (const Clamp& c : clamps) {
        // The clamp works in place, so the row's input is copied and stays available for the
        // failure message.
        CanvasPoint p = c.in;
        EXPECT_EQ(kQelOk, DViewBlock::ClampPointToBlock(&p, &block, c.limit));
        EXPECT_EQ(c.out.x, p.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(c.out.y, p.y) << c.in.x << "," << c.in.y;
    }
    CanvasPoint p{0, 0};
    EXPECT_EQ(wordViewErrIndexOutOfRange, DViewBlock::ClampPointToBlock(&p, nullptr, nullptr));

    // With height 40, y 59 is the last row inside and 60 the first outside. A block of height 0
    // still counts as one pixel high: y 20 is inside and 21 is not.
    struct Outside {
        int32_t height;
        CanvasPoint point;
        bool outside;
    } outsides[] = {
        {40, {9, 30}, true},  {40, {40, 30}, true}, {40, {10, 19}, true}, {40, {10, 59}, false},
        {40, {10, 60}, true}, {0, {10, 20}, false}, {0, {10, 21}, true},  {40, {39, 20}, false},
    };
    for (const Outside& o : outsides) {
        block.screen.height = o.height;
        EXPECT_EQ(o.outside, block.IsPointOutside(&o.point)) << o.height << " " << o.point.x << "," << o.point.y;
    }
}

TEST(ViewBlockBase, SelectionRangeAKeyMoveStartsFrom) {
    BlockWorld world;
    // Twenty characters, of which the block covers the first ten, so a selection can reach past
    // the block and still lie within the text.
    ASSERT_TRUE(world.LoadPlain(u"0123456789abcdefghij"));
    std::unique_ptr<BaseProbeBlock> block(BaseProbeAt(world, 0, 10));
    // Without kKeyExtend, left starts from the earliest range and right from the latest, put in
    // order: {8, 4} becomes {4, 8}. With kKeyExtend the last range in the list is used as stored.
    // The focus is a character: a range ending at 8 gives 7, an empty one at 6 gives 6, and the
    // backward {9, 2} gives its active end 2. {3, 15} would give 14 but is held to 9.
    struct Case {
        std::vector<CpRange> selection;
        uint32_t direction, keys;
        QelError error;
        CpRange range;
        uint32_t focus;
    } cases[] = {
        {{{8, 4}, {1, 2}}, kMoveLeft, 0, kQelOk, {1, 2}, 1},
        {{{8, 4}, {1, 2}}, kMoveRight, 0, kQelOk, {4, 8}, 7},
        {{{8, 4}, {1, 2}}, kMoveLineEnd, kKeyExtend, kQelOk, {1, 2}, 1},
        {{{3, 15}}, kMoveDown, 0, kQelOk, {3, 15}, 9}, // never beyond the block's last character
        {{{6, 6}}, kMoveRight, 0, kQelOk, {6, 6}, 6},
        {{{9, 2}}, kMoveUp, kKeyExtend, kQelOk, {9, 2}, 2},
        {{}, kMoveUp, kKeyExtend, wordViewErrIndexOutOfRange, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        world.model.SetSelection(0, c.selection);
        CpRange range{};
        uint32_t focus = 0;
        EXPECT_EQ(c.error, block->GetSelectionRange(c.direction, c.keys, &range, &focus)) << c.direction;
        // After an error the range and focus are not compared, so the zeros in that row carry no
        // expectation.
        if (c.error) continue;
        EXPECT_EQ(c.range.start, range.start) << c.direction << " " << c.keys;
        EXPECT_EQ(c.range.end, range.end) << c.direction << " " << c.keys;
        EXPECT_EQ(c.focus, focus) << c.direction << " " << c.keys;
    }
}

TEST(ViewBlockArrayTest, OwnsOrdersFindsAndGrowsItsBlocks) {
    BlockWorld world;
    int destroyed = 0;
    DViewBlockArray array;
    array.Init();
    // An array of capacity 0 still grows.
    ASSERT_EQ(kQelOk, array.Append(BaseProbeAt(world, 10, 20, &destroyed)));
    // The capacity doubles from here, 1 to 2 to 4, and slots beyond the count are kept null.
    EXPECT_EQ(1u, array.capacity);
    ASSERT_EQ(kQelOk, array.Append(BaseProbeAt(world, 20, 30, &destroyed)));
    EXPECT_EQ(2u, array.capacity);
    ASSERT_EQ(kQelOk, array.Prepend(BaseProbeAt(world, 0, 10, &destroyed)));
    EXPECT_EQ(4u, array.capacity);
    EXPECT_EQ(nullptr, array.items[3]);
    DViewBlock* refused = BaseProbeAt(world, 1, 2, &destroyed);
    // Three blocks are held, so 3 would be the last valid insertion index even though slot 4 - 1
    // is already allocated. On refusal the caller still owns the block, and deleting it makes the
    // first of the counted destructions.
    EXPECT_EQ(wordViewErrIndexOutOfRange, array.InsertAt(4, refused));
    delete refused; // never taken
    EXPECT_EQ(wordViewErrIndexOutOfRange, array.InsertAt(0, nullptr));

    struct Find {
        uint32_t position;
        QelError error;
        // Ranges are half open: 9 belongs to the first block and 10 to the second, while 30, the
        // end of the last one, belongs to none. A failed search sets the index to kQelUnknown
        // rather than leaving the caller's value.
        uint32_t index;
    } finds[] = {{0, kQelOk, 0}, {9, kQelOk, 0}, {10, kQelOk, 1}, {29, kQelOk, 2}, {30, wordViewErrNoSuchBlock, kQelUnknown}};
    for (const Find& f : finds) {
        DViewBlock* block = nullptr;
        uint32_t index = 0;
        EXPECT_EQ(f.error, array.FindByPosition(f.position, &block, &index)) << f.position;
        EXPECT_EQ(f.index, index) << f.position;
    }
    DViewBlock* got = nullptr;
    EXPECT_EQ(wordViewErrIndexOutOfRange, array.GetAt(0, nullptr));
    EXPECT_EQ(wordViewErrNoSuchBlock, array.GetAt(3, &got));
    EXPECT_EQ(kQelOk, array.GetAt(2, &got));
    EXPECT_EQ(20u, got->start);

    DViewBlockArray other;
    ASSERT_EQ(kQelOk, other.Allocate(2));
    ASSERT_EQ(kQelOk, other.Append(BaseProbeAt(world, 30, 40, &destroyed)));
    ASSERT_EQ(kQelOk, other.Append(BaseProbeAt(world, 40, 50, &destroyed)));
    // Moves ownership without destroying anything. The source slots must be nulled, or both arrays
    // would delete the same blocks. Five blocks don't fit into 4 slots, so the capacity doubles to
    // 8.
    ASSERT_EQ(kQelOk, array.AppendAll(&other));
    EXPECT_EQ(0u, other.count);
    EXPECT_EQ(nullptr, other.items[0]);
    EXPECT_EQ(5u, array.count);
    EXPECT_EQ(8u, array.capacity);
    EXPECT_EQ(40u, array.Last()->start);
    ASSERT_EQ(kQelOk, other.Append(BaseProbeAt(world, 60, 70, &destroyed)));
    ASSERT_EQ(kQelOk, array.PrependAll(&other));
    EXPECT_EQ(60u, array.First()->start);
    EXPECT_EQ(kQelOk, array.PrependAll(&other)); // empty: nothing changes
    EXPECT_EQ(6u, array.count);

    // The starts are now 60, 0, 10, 20, 30, 40. The three deletes remove 60, then 40, then 10,
    // since index 1 is counted in what is left. Together with the refused block that makes 4
    // destroyed.
    EXPECT_EQ(kQelOk, array.DeleteFirst());
    EXPECT_EQ(kQelOk, array.DeleteLast());
    EXPECT_EQ(kQelOk, array.DeleteAt(1));
    EXPECT_EQ(wordViewErrIndexOutOfRange, array.DeleteAt(3));
    EXPECT_EQ(4, destroyed);
    EXPECT_EQ(3u, array.count);
    EXPECT_EQ(nullptr, array.items[3]);
    // Destroys the three remaining blocks but keeps the storage, so the capacity is still 8.
    array.DeleteAll();
    EXPECT_EQ(7, destroyed);
    EXPECT_EQ(8u, array.capacity);
    EXPECT_EQ(wordViewErrNoSuchBlock, array.DeleteFirst());
    EXPECT_EQ(wordViewErrNoSuchBlock, array.DeleteLast());
    // A failed growth keeps the blocks.
    ASSERT_EQ(kQelOk, other.Append(BaseProbeAt(world, 60, 70, &destroyed)));
    ASSERT_EQ(kQelOk, other.Append(BaseProbeAt(world, 70, 80, &destroyed)));
    // other has both of its 2 slots filled, so the next append must allocate in order to grow, and
    // that allocation is made to fail. The new block isn't taken over and has to be deleted by the
    // caller.
    other.failAllocationAt = 1;
    DViewBlock* extra = BaseProbeAt(world, 80, 90, &destroyed);
    EXPECT_EQ(wordViewErrMemoryError, other.Append(extra));
    EXPECT_EQ(2u, other.count);
    delete extra;
    other.Free();
    // The 7 from before, the rejected extra block and the two that Free destroys.
    EXPECT_EQ(10, destroyed);
}

}  // namespace scribon
