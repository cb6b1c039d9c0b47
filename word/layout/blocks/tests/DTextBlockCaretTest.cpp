// Caret boxes, taps, pen selections, key moves and reveals of the text block on the fixed-metric canvas:
// a 60-pixel block holds 10 characters a line, lines are 10 pixels high, the caret's half-width is 1.
#include "BlockTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

namespace {

// A block over [from, to) shown from its first line at (0, 0) in a window of the given size.
std::unique_ptr<DTextBlock> CaretShownBlock(BlockWorld& world, uint32_t from, uint32_t to, int32_t width = 60,
                                            int32_t windowHeight = 100, uint32_t story = 0) {
    auto block = std::make_unique<DTextBlock>();
    EXPECT_EQ(kQelOk, world.Make(block.get(), from, to, width, story));
    const BlockPlacement p{0, 0, width, windowHeight, 0, 0, kQelUnknown, kBlockUnknown};
    EXPECT_EQ(kQelOk, block->SetRects(&p, &p));
    return block;
}

CpRange CaretSelection(BlockWorld& world, uint32_t story = 0) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    EXPECT_EQ(kQelOk, world.model.GetSelection(story, &count, &ranges));
    return count ? ranges[0] : CpRange{kQelUnknown, kQelUnknown};
}

// "aaaa bbbb " and "cccc dddd\r" on two lines, then "eeee\r".
const char16_t* kCaretText = u"aaaa bbbb cccc dddd\neeee";

} // namespace

TEST(TextBlockCaret, TapsGiveThePositionTheLineEndFlagAndTheObject) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(kCaretText));
    auto block = CaretShownBlock(world, 0, 20);
    struct Case {
        CanvasPoint point;
        uint32_t mode;
        uint32_t position;
        uint8_t atLineEnd;
    } cases[] = {
        {{1, 5}, 0, 0, 0},   {{4, 5}, 0, 0, 0},     {{4, 5}, 1, 1, 0},    {{26, 5}, 0, 4, 0},
        {{59, 5}, 0, 9, 0},  {{59, 5}, 1, 10, 1},   {{200, 5}, 0, 10, 1}, {{1, 12}, 0, 10, 0},
        {{200, 15}, 0, 19, 0}, {{3, 19}, 1, 11, 0}, {{3, 300}, 0, kQelUnknown, 0},
    };
    for (const Case& c : cases) {
        uint32_t position = 0, objectPosition = 0, kind = 9;
        uint8_t atEnd = 9;
        ASSERT_EQ(kQelOk, block->HitTest(&c.point, c.mode, &position, &objectPosition, &kind, &atEnd))
            << c.point.x << "," << c.point.y;
        EXPECT_EQ(c.position, position) << c.point.x << "," << c.point.y << " mode " << c.mode;
        EXPECT_EQ(c.atLineEnd, atEnd) << c.point.x << "," << c.point.y << " mode " << c.mode;
        EXPECT_EQ(kObjectNone, kind);
        EXPECT_EQ(kQelUnknown, objectPosition);
    }
}

TEST(TextBlockCaret, CaretBoxesOnTheirLines) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(kCaretText));
    auto block = CaretShownBlock(world, 0, 20);
    struct Case {
        uint32_t position;
        uint8_t atLineEnd;
        CanvasRect box;
    } cases[] = {
        {0, 0, {0, 0, 2, 10}},
        {3, 0, {17, 0, 2, 10}},
        {10, 1, {58, 0, 2, 10}}, // the line's end: x equals the block's width, one more pixel left
        {10, 0, {0, 10, 2, 10}},
        {15, 0, {29, 10, 2, 10}},
    };
    for (const Case& c : cases) {
        world.selection.caretAtLineEnd = c.atLineEnd;
        ASSERT_EQ(kQelOk, block->PlaceCaretAt(c.position));
        EXPECT_EQ(block.get(), static_cast<DTextBlock*>(world.cursor.ownerBlock));
        const CanvasRect& r = world.cursor.caretRect;
        EXPECT_EQ(c.box.x, r.x) << c.position << "/" << int(c.atLineEnd);
        EXPECT_EQ(c.box.y, r.y) << c.position << "/" << int(c.atLineEnd);
        EXPECT_EQ(c.box.width, r.width) << c.position;
        EXPECT_EQ(c.box.height, r.height) << c.position;
    }
    // A pane that is not active gets no caret; neither does a position outside the shown lines.
    world.cursor.caretRect = CanvasRect{};
    world.pane.active = false;
    world.selection.caretAtLineEnd = 0;
    ASSERT_EQ(kQelOk, block->PlaceCaretAt(3));
    EXPECT_EQ(0, world.cursor.caretRect.x);
    world.pane.active = true;
    ASSERT_EQ(kQelOk, block->PlaceCaretAt(25));
    EXPECT_EQ(0, world.cursor.caretRect.x);
    // During a pen drag the caret waits while the canvas manager's caret flag is clear.
    world.canvasWorld.canvas.metrics.caretFlag = 0;
    world.selection.penDownX = 5;
    ASSERT_EQ(kQelOk, block->PlaceCaret(3));
    EXPECT_EQ(0, world.cursor.caretRect.x);
    world.canvasWorld.canvas.metrics.caretFlag = 1;
    ASSERT_EQ(kQelOk, block->PlaceCaret(3));
    EXPECT_EQ(17, world.cursor.caretRect.x);
}

TEST(TextBlockCaret, RepeatedTapsSelectWordsAndParagraphsOnlyWhenAllowed) {
    struct Case {
        uint32_t state, taps, keys;
        CpRange selection;
        uint32_t unit;
    } cases[] = {
        {3, 1, 0, {6, 6}, 0},  {3, 2, 0, {5, 10}, 1}, {3, 3, 0, {0, 20}, 2}, {3, 5, 0, {0, 20}, 2},
        {0, 2, 0, {6, 6}, 0},  {4, 3, 0, {6, 6}, 0},  {3, 2, kKeyNoObjects, {5, 5}, 1},
    };
    for (const Case& c : cases) {
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(kCaretText));
        auto block = CaretShownBlock(world, 0, 20);
        world.canvasWorld.callbacks.state = c.state;
        const CanvasPoint point{37, 4}; // inside the 'b' at 6
        uint8_t handled = 0;
        ASSERT_EQ(kQelOk, block->OnPenDown(0, c.taps, c.keys, &point, &handled));
        EXPECT_EQ(1, handled);
        const CpRange got = CaretSelection(world);
        EXPECT_EQ(c.selection.start, got.start) << c.state << " taps " << c.taps;
        EXPECT_EQ(c.selection.end, got.end) << c.state << " taps " << c.taps;
        EXPECT_EQ(c.unit, world.selection.unit);
        EXPECT_EQ(1u, world.changer.calls.back().cause);
        EXPECT_EQ(std::min(got.start, got.end), world.selection.first);
        EXPECT_EQ(37, world.selection.penDownX);
    }
}

TEST(TextBlockCaret, WordDragsKeepTheAnchorWord) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(kCaretText));
    auto block = CaretShownBlock(world, 0, 20);
    const CanvasPoint down{37, 4};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, block->OnPenDown(0, 2, 0, &down, &handled));
    struct Move {
        CanvasPoint point;
        CpRange selection;
    } moves[] = {
        {{2, 4}, {10, 0}},   // back over "aaaa ": from the anchor word's end
        {{40, 4}, {5, 10}},  // back inside the anchor word: the whole word stays
        {{50, 14}, {5, 19}}, // forward into "dddd"
        {{2, 4}, {10, 0}},
    };
    for (const Move& m : moves) {
        ASSERT_EQ(kQelOk, block->OnPenMove(0, 2, 0, &m.point, &handled));
        EXPECT_EQ(1, handled);
        const CpRange got = CaretSelection(world);
        EXPECT_EQ(m.selection.start, got.start) << m.point.x << "," << m.point.y;
        EXPECT_EQ(m.selection.end, got.end) << m.point.x << "," << m.point.y;
    }
    // Dragged below the block: the pane is asked to scroll down by the line just outside, and the selection
    // grows to the line there.
    world.listener.Clear();
    auto shortBlock = CaretShownBlock(world, 0, 20, 60, 10);
    ASSERT_EQ(kQelOk, shortBlock->OnPenDown(0, 1, 0, &down, &handled));
    const CanvasPoint below{20, 15};
    ASSERT_EQ(kQelOk, shortBlock->OnPenMove(0, 1, 0, &below, &handled));
    ASSERT_EQ(1u, world.listener.messages.size());
    EXPECT_EQ(kEdgeBottom, world.listener.At<DDragScrollMessage>(0)->edge);
    EXPECT_EQ(10, world.listener.At<DDragScrollMessage>(0)->amount);
    const CpRange got = CaretSelection(world);
    EXPECT_EQ(6u, got.start);
    EXPECT_EQ(13u, got.end);
}

TEST(TextBlockCaret, KeyMovesStepOverHiddenCodesAndStopAtEnds) {
    BlockWorld world;
    // a0 b1 [X2 Y3 Z4 hidden] c5 d6, mark 7; then "efgh" and its mark 8..12.
    ASSERT_TRUE(world.Load("para\nrun : ab\nrun hidden : XYZ\nrun : cd\npara\nrun : efgh\n")) << world.model.parseError;
    auto first = CaretShownBlock(world, 0, 8);
    auto second = CaretShownBlock(world, 8, 13);
    struct Case {
        DTextBlock* block;
        uint32_t from, direction, keys;
        uint8_t handled;
        CpRange result;
    } cases[] = {
        {first.get(), 1, kMoveRight, 0, 1, {2, 2}},
        {first.get(), 2, kMoveRight, 0, 1, {6, 6}},
        {first.get(), 6, kMoveLeft, 0, 1, {5, 5}},
        {first.get(), 5, kMoveLeft, 0, 1, {1, 1}},
        {first.get(), 7, kMoveRight, 0, 0, {7, 7}},  // the block's last position, not the story's
        {second.get(), 12, kMoveRight, 0, 1, {12, 12}}, // the story's end: the caret stays
        {first.get(), 0, kMoveLeft, 0, 1, {0, 0}},   // the story's start
        {first.get(), 1, kMoveRight, kKeyExtend, 1, {1, 2}},
        {first.get(), 3, kMoveLineEnd, 0, 1, {7, 7}},
        {first.get(), 6, kMoveLineStart, 0, 1, {0, 0}},
        {second.get(), 10, kMoveUp, 0, 0, {10, 10}},
        {second.get(), 10, kMoveDown, 0, 1, {12, 12}},
        {second.get(), 10, kMoveRight, kKeyByUnit, 1, {12, 12}},
    };
    for (const Case& c : cases) {
        world.model.SetSelection(0, {{c.from, c.from}});
        world.selection = ViewSelectionState{};
        world.selection.first = world.selection.second = c.from;
        uint8_t handled = 9;
        int32_t remainder = 0;
        ASSERT_EQ(kQelOk, c.block->MoveCaret(c.direction, c.keys, &handled, &remainder))
            << c.from << " dir " << c.direction;
        EXPECT_EQ(c.handled, handled) << c.from << " dir " << c.direction << " keys " << c.keys;
        const CpRange got = CaretSelection(world);
        EXPECT_EQ(c.result.start, got.start) << c.from << " dir " << c.direction << " keys " << c.keys;
        EXPECT_EQ(c.result.end, got.end) << c.from << " dir " << c.direction << " keys " << c.keys;
        if (handled) {
            EXPECT_EQ(2u, world.changer.calls.back().cause);
        }
    }
}

TEST(TextBlockCaret, LineMovesKeepTheDesiredXAndPassHiddenLines) {
    BlockWorld world;
    // Three lines of ten; the middle paragraph is a hidden field code alone.
    ASSERT_TRUE(world.Load("para\nrun : aaaa bbbb\npara\nrun hidden : HIDDEN\npara\nrun : cccc dddd\n"))
        << world.model.parseError;
    auto block = CaretShownBlock(world, 0, world.StoryEnd());
    world.model.SetSelection(0, {{3, 3}});
    world.selection.first = world.selection.second = 3;
    uint8_t handled = 0;
    int32_t remainder = 0;
    ASSERT_EQ(kQelOk, block->MoveCaret(kMoveDown, 0, &handled, &remainder));
    EXPECT_EQ(1, handled);
    const uint32_t third = 10 + 7;
    EXPECT_EQ(third + 3, CaretSelection(world).start);
    EXPECT_EQ(18, world.selection.desiredX);
    ASSERT_EQ(kQelOk, block->MoveCaret(kMoveUp, 0, &handled, &remainder));
    EXPECT_EQ(3u, CaretSelection(world).start);
}

TEST(TextBlockReveal, ScrollsToTheLeftRightAboveAndBelowAndJumpsPastTheLimit) {
    BlockWorld world;
    // One line of 100 characters in a 600-pixel block shown 240 wide from content x 200.
    std::u16string line(99, u'x');
    ASSERT_TRUE(world.LoadPlain(line));
    auto block = std::make_unique<DTextBlock>();
    ASSERT_EQ(kQelOk, world.Make(block.get(), 0, world.StoryEnd(), 600));
    const BlockPlacement wide{0, 0, 240, 50, 200, 0, kQelUnknown, kBlockUnknown};
    ASSERT_EQ(kQelOk, block->SetRects(&wide, &wide));
    const int32_t margin = world.canvasWorld.canvas.metrics.fourCharWidths;
    HorizontalReveal h{0, 0, 240};
    ASSERT_EQ(kQelOk, block->GetHorizontalReveal(5, 5, 0, 0, 0, &h));
    EXPECT_EQ(29 - 200 - margin, h.scroll); // the caret box at 29
    ASSERT_EQ(kQelOk, block->GetHorizontalReveal(90, 90, 0, 0, 0, &h));
    EXPECT_EQ(541 - 440 + margin, h.scroll);
    ASSERT_EQ(kQelOk, block->GetHorizontalReveal(50, 50, 0, 0, 0, &h));
    EXPECT_EQ(0, h.scroll); // shown
    ASSERT_EQ(kQelOk, block->GetHorizontalReveal(1, 1, 0, 0, 0, &h));
    EXPECT_EQ(-200, h.scroll); // never past the content's left edge

    BlockWorld tall;
    std::u16string text;
    for (int i = 0; i < 50; ++i) text += u"aaaa bbbb ";
    ASSERT_TRUE(tall.LoadPlain(text));
    auto column = std::make_unique<DTextBlock>();
    ASSERT_EQ(kQelOk, tall.Make(column.get(), 0, tall.StoryEnd(), 60));
    const BlockPlacement middle{0, 0, 60, 100, 0, 200, kQelUnknown, kBlockUnknown};
    ASSERT_EQ(kQelOk, column->SetRects(&middle, &middle)); // lines 20..29 shown
    VerticalReveal v{0, 1000, 0, 100, 1, kQelUnknown, 0, 0};
    ASSERT_EQ(kQelOk, column->GetVerticalReveal(153, 153, 0, 0, 0, &v));
    EXPECT_EQ(-50, v.scroll);
    ASSERT_EQ(kQelOk, column->GetVerticalReveal(353, 353, 0, 0, 0, &v));
    EXPECT_EQ(60, v.scroll);
    ASSERT_EQ(kQelOk, column->GetVerticalReveal(253, 253, 0, 0, 0, &v));
    EXPECT_EQ(0, v.scroll);
    EXPECT_EQ(kQelUnknown, v.topPosition);
    v.limit = 40;
    ASSERT_EQ(kQelOk, column->GetVerticalReveal(353, 353, 0, 0, 0, &v));
    EXPECT_EQ(kBlockUnknown, v.scroll);
    EXPECT_EQ(260u, v.topPosition); // line 35 ends the window: it starts at line 26
    EXPECT_EQ(0, v.topOffset);
    ASSERT_EQ(kQelOk, column->GetVerticalReveal(53, 53, 0, 0, 0, &v));
    EXPECT_EQ(kBlockUnknown, v.scroll);
    EXPECT_EQ(50u, v.topPosition);
    uint32_t visibility = 9;
    const RevealRequest request{0, 0, 0};
    ASSERT_EQ(kQelOk, column->GetSelectionVisibility(253, 253, &request, 60, 100, &visibility));
    EXPECT_EQ(0u, visibility);
    ASSERT_EQ(kQelOk, column->GetSelectionVisibility(53, 53, &request, 60, 100, &visibility));
    EXPECT_EQ(1u, visibility); // vertically hidden, horizontally shown
}

}  // namespace scribon
