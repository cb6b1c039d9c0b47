// Fillers: fixed heights, scrolling over their own extent, position estimates, taps, caret moves and the
// table placeholder's grid.
#include "ManagerTestWorld.h"

#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// Builds a filler at level 1 with the same placement on both surfaces. The checks are EXPECT
// because ASSERT needs a function returning void; a failed Init is therefore reported, but the
// filler is still returned. The world must outlive the filler, which is given pointers into it.
template <class T> std::unique_ptr<T> FillerMake(BlockWorld& world, uint32_t from, uint32_t to, int32_t width,
                                                 const BlockPlacement& placement) {
    auto filler = std::make_unique<T>();
    EXPECT_EQ(kQelOk, filler->Init(0, from, to, 1, width, kBlockUnknown, 0, &world.environment, &world.shifter,
                                   &world.pane));
    EXPECT_EQ(kQelOk, filler->SetRects(&placement, &placement));
    return filler;
}

} // namespace

TEST(FillerBlocks, HeightsPlacementAndScrollingOverTheirExtent) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerWords(300)));
    // Both are placed with a shown height of 0, so the heights read below are the fillers' own and
    // not those of the placement.
    auto plain = FillerMake<DFillerBlock>(world, 100, 200, 100, BlockPlacement{0, 0, 60, 0, 0, 0, kQelUnknown, 0});
    auto table = FillerMake<DTableFillerBlock>(world, 100, 200, 100, BlockPlacement{0, 0, 60, 0, 0, kBlockUnknown,
                                                                                    kQelUnknown, kBlockUnknown});
    int32_t h = 0;
    ASSERT_EQ(kQelOk, plain->GetHeight(&h));
    EXPECT_EQ(4, h);
    ASSERT_EQ(kQelOk, table->GetHeight(&h));
    EXPECT_EQ(16, h);
    // Placed without a content y, a filler shows from its end and cannot grow at its bottom.
    EXPECT_EQ(16, table->screen.contentY);
    // The delta goes in as the growth wanted and comes back as the growth made. The table filler
    // starts at content y 16 of 16, which leaves 0; the plain one starts at 0 with a height of 4,
    // so 4 of the 10 pixels are granted.
    int32_t d = 10;
    ASSERT_EQ(kQelOk, table->Resize(kEdgeBottom, &d, 10));
    EXPECT_EQ(0, d);
    d = 10;
    ASSERT_EQ(kQelOk, plain->Resize(kEdgeBottom, &d, 10));
    EXPECT_EQ(4, d);
    EXPECT_EQ(4, plain->screen.height);

    // After the resize above, the plain filler shows 60 x 4 of its 100 x 4 pixels. Going back from
    // content y 1 by 5 therefore allows -1, and going right by 50 allows 100 - 60 = 40. The
    // sideways limit holds for kind 0 too, although its vertical scroll is unlimited.
    struct ScrollCase {
        uint32_t kind, axis;
        int32_t contentY, delta, allowed;
        uint8_t exact;
    } cases[] = {
        {0, 1, 0, 10, 10, 1},  // vertical kinds 0 and 1 are not limited
        {1, 1, 0, 10, 10, 1},
        {2, 1, 0, 10, 0, 0},   // kind 2 is: the whole extent is shown already
        {2, 1, 1, -5, -1, 0},
        {0, 0, 0, 50, 40, 0},  // 100 wide, 60 shown
        {0, 0, 0, -5, 0, 0},
    };
    for (const ScrollCase& c : cases) {
        // Only the content y is set here. Scroll answers without moving the filler: had the
        // sideways case moved it by 40, the last case could go back by 5 and would not get 0.
        plain->screen.contentY = c.contentY;
        // The outputs start at values that no case expects, so a result left unwritten fails the
        // test.
        int32_t allowed = 99;
        uint8_t exact = 9;
        ASSERT_EQ(kQelOk, plain->Scroll(c.kind, c.axis, c.delta, &allowed, &exact));
        EXPECT_EQ(c.allowed, allowed) << c.kind << " " << c.delta;
        EXPECT_EQ(c.exact, exact) << c.kind << " " << c.delta;
    }
    int32_t allowed = 0;
    EXPECT_EQ(wordViewErrIndexOutOfRange, plain->Scroll(0, 2, 1, &allowed, nullptr));
    EXPECT_EQ(wordViewErrIndexOutOfRange, plain->Scroll(0, 1, 1, nullptr, nullptr));
}

TEST(FillerBlocks, PositionsAreEstimatedInProportionToY) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerWords(300)));
    auto table = FillerMake<DTableFillerBlock>(world, 100, 200, 100, BlockPlacement{0, 0, 60, 0, 0, 0, kQelUnknown, 0});
    // The 100 positions are spread over 16 pixels and rounded down: y 8 gives 100 + 8 * 100 / 16 =
    // 150, and y 15 gives 193. The result is held within 100 and 199, because the end, 200, is
    // exclusive.
    struct EstimateCase {
        int32_t y;
        uint32_t position;
    } cases[] = {{0, 100}, {8, 150}, {15, 193}, {16, 199}, {40, 199}, {-3, 100}};
    for (const EstimateCase& c : cases) {
        uint32_t position = 0;
        int32_t offset = 0;
        ASSERT_EQ(kQelOk, table->EstimatePositionAtY(c.y, &position, &offset));
        EXPECT_EQ(c.position, position) << c.y;
        // The offset is the y as it was given, even where the position was held at an end of the
        // range.
        EXPECT_EQ(c.y, offset);
    }
    uint32_t position = 0;
    // The unknown marker is refused, unlike a plain negative y such as -3, which gives the start.
    EXPECT_EQ(wordViewErrIndexOutOfRange, table->EstimatePositionAtY(kBlockUnknown, &position, nullptr));
    // Measuring from the end: more than the filler passes on the rest; less lands inside it.
    int32_t pixels = 20, offset = 0;
    // Pixels is both input and output: of 20, the filler's 16 are used up and 4 remain for the
    // blocks before it.
    ASSERT_EQ(kQelOk, table->MeasureFromEnd(&pixels, &position, &offset));
    EXPECT_EQ(4, pixels);
    EXPECT_EQ(100u, position);
    pixels = 10;
    // Ten pixels up from the end is 16 - 10 = 6 from the top, and 100 + 6 * 100 / 16 is 137 when
    // rounded down.
    ASSERT_EQ(kQelOk, table->MeasureFromEnd(&pixels, &position, &offset));
    EXPECT_EQ(0, pixels);
    EXPECT_EQ(137u, position);
    EXPECT_EQ(6, offset);
    // An edit moves its end; a top position past the new end follows it.
    table->screen.topPosition = 195;
    // Ten characters are removed at 150, so the end goes from 200 to 190. The top position of 195
    // is not shifted to 185 but brought to the last position inside, 189.
    const DDataChangeEntry change{0, 150, 160, 150, 150, -10, 0, 1, 1};
    ASSERT_EQ(kQelOk, table->OnTextChanged(&change));
    EXPECT_EQ(190u, table->end);
    EXPECT_EQ(189u, table->screen.topPosition);
}

// In states 0 and 4 a tap places an empty selection at the filler's start instead of taking the
// range. A new world for each case keeps one case's selection out of the next.
TEST(FillerBlocks, TapsSelectTheWholeRangeOutsideStatesZeroAndFour) {
    struct TapCase {
        uint32_t state;
        CanvasPoint point;
        uint8_t handled;
        CpRange selection;
    } cases[] = {
        {3, {10, 5}, 1, {100, 200}},
        {0, {10, 5}, 1, {100, 100}},
        {4, {10, 5}, 1, {100, 100}},
        {3, {10, 30}, 0, {7, 7}}, // below the filler
    };
    for (const TapCase& c : cases) {
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(ManagerWords(300)));
        world.model.SetSelection(0, {{7, 7}});
        world.canvasWorld.callbacks.state = c.state;
        auto table = FillerMake<DTableFillerBlock>(world, 100, 200, 100, BlockPlacement{0, 0, 60, 16, 0, 0, kQelUnknown, 0});
        uint8_t handled = 9;
        ASSERT_EQ(kQelOk, table->OnPenDown(0, 1, 0, &c.point, &handled));
        EXPECT_EQ(c.handled, handled) << c.state;
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, world.model.GetSelection(0, &count, &ranges));
        ASSERT_EQ(1u, count);
        EXPECT_EQ(c.selection.start, ranges[0].start) << c.state;
        EXPECT_EQ(c.selection.end, ranges[0].end) << c.state;
        // A drag changes nothing in states 0 and 4; otherwise it runs from the anchor over the filler.
        world.model.SetSelection(0, {{50, 60}});
        // The drag uses its own point inside the filler, not the tap's, so the case whose tap fell
        // below is expected to extend as well: a drag needs no tap that was handled first. The
        // anchor, 50, lies before the filler, so the moving end goes to the far side, 200.
        const CanvasPoint inside{5, 5};
        ASSERT_EQ(kQelOk, table->OnPenMove(0, 1, 0, &inside, &handled));
        EXPECT_EQ(1, handled);
        ASSERT_EQ(kQelOk, world.model.GetSelection(0, &count, &ranges));
        EXPECT_EQ(c.state == 0 || c.state == 4 ? 60u : 200u, ranges[0].end);
    }
}

TEST(FillerBlocks, TheCaretPassesAndExtendedSelectionsJumpOverTheTablePlaceholder) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerWords(300)));
    auto table = FillerMake<DTableFillerBlock>(world, 100, 200, 100, BlockPlacement{0, 0, 60, 16, 0, 0, kQelUnknown, 0});
    // With the extend key the start of the range stays as the anchor and its end jumps to the far
    // side of the filler in the direction of the move: 60 goes to 200 downwards, 220 to 100
    // upwards. Without it, down and left are left unhandled with the selection untouched, while a
    // move to the line's end is handled and changes nothing.
    struct MoveCase {
        uint32_t direction, keys;
        CpRange before, after;
        uint8_t handled;
    } cases[] = {
        {kMoveDown, kKeyExtend, {50, 60}, {50, 200}, 1},
        {kMoveRight, kKeyExtend, {50, 60}, {50, 200}, 1},
        {kMoveUp, kKeyExtend, {250, 220}, {250, 100}, 1},
        {kMoveDown, 0, {50, 60}, {50, 60}, 0},
        {kMoveLeft, 0, {50, 60}, {50, 60}, 0},
        {kMoveLineEnd, 0, {50, 60}, {50, 60}, 1},
    };
    for (const MoveCase& c : cases) {
        world.model.SetSelection(0, {c.before});
        // Reset before each case, so that the checks below see only what this move stored.
        world.selection.desiredX = kBlockUnknown;
        uint8_t handled = 9;
        int32_t remainder = 7;
        ASSERT_EQ(kQelOk, table->MoveCaret(c.direction, c.keys, &handled, &remainder));
        EXPECT_EQ(c.handled, handled) << c.direction;
        if (handled) EXPECT_EQ(0, remainder);
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(kQelOk, world.model.GetSelection(0, &count, &ranges));
        EXPECT_EQ(c.after.start, ranges[0].start) << c.direction;
        EXPECT_EQ(c.after.end, ranges[0].end) << c.direction;
        // A plain move down through the filler fills in an unknown desired x with the middle of
        // its full width, 100 / 2 = 50, not of the 60 pixels shown. A move to the left leaves it
        // unknown.
        if (c.direction == kMoveDown && !c.keys) EXPECT_EQ(50, world.selection.desiredX);
        if (c.direction == kMoveLeft) EXPECT_EQ(kBlockUnknown, world.selection.desiredX);
    }
}

TEST(FillerBlocks, TheTablePlaceholderDrawsAGridSnappedToItsEdges) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerWords(300)));
    // This test reads pixels, so the canvas must really paint before Draw is called.
    world.canvasWorld.canvas.Screen()->rasterize = true;
    // The selection is kept outside 100 to 200, so the first drawing shows the grid without a
    // mark.
    world.model.SetSelection(0, {{0, 0}});
    // At 21 x 16 pixels, the last column and row lie at 21 - 1 = 20 and 16 - 1 = 15, which is
    // where the edge lines are looked for.
    auto table = FillerMake<DTableFillerBlock>(world, 100, 200, 21, BlockPlacement{30, 40, 21, 16, 0, 0, kQelUnknown, 0});
    const CanvasRect all{30, 40, 21, 16};
    ASSERT_EQ(kQelOk, table->Draw(&all));
    const FixedMetricCanvas* s = world.canvasWorld.canvas.Screen();
    const auto black = [&](int32_t x, int32_t y) { return s->PixelAt(30 + x, 40 + y) == 0u; };
    for (int32_t y : {0, 5, 10, 15}) EXPECT_TRUE(black(5, y)) << y;   // rows at 0, 5, 10 and the bottom edge
    for (int32_t x : {0, 10, 20}) EXPECT_TRUE(black(x, 3)) << x;      // columns at 0, 10 and the right edge
    for (int32_t y : {1, 4, 6, 14}) EXPECT_FALSE(black(5, y)) << y;
    // Row 16 is the first one below the filler, so the grid must not reach it.
    EXPECT_FALSE(black(5, 16));
    // A selection over the placeholder fills it with the mark colour first.
    world.model.SetSelection(0, {{150, 260}});
    ASSERT_EQ(kQelOk, table->InvalidateRange(100, 200));
    // This pixel lies between the lines at 0 and 5 and the columns at 0 and 10, so its colour can
    // come only from the fill. The selection covers just 150 to 200 of the filler, and no Draw
    // call comes between: InvalidateRange has already repainted it.
    EXPECT_NE(0xFFFFFFu, s->PixelAt(30 + 5, 40 + 3));
}

}  // namespace scribon
