// The block manager: children made on demand, placement, edges, measuring, scrolling and the faults of
// ranges that do not hold their position. Screens are compared pixel for pixel with a fresh layout.
#include "ManagerTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace scribon {

namespace {

// The paragraph starts of a plain story.
std::vector<uint32_t> ManagerParagraphStarts(BlockWorld& world) {
    // The list is a snapshot in story order and does not follow later edits. Entry 0 is the
    // story's first paragraph, and tests use entry 1 for the second.
    std::vector<uint32_t> out;
    for (const TestWordParagraph& p : world.model.Story(0).paragraphs) out.push_back(p.start);
    return out;
}

// The first three are differences of running counters and so measure work done; the last two
// describe the children present afterwards.
struct ManagerCost {
    uint64_t layoutLines = 0, created = 0, characters = 0;
    uint32_t children = 0, shownChildren = 0;
};

ManagerCost ManagerFirstScreenCost(BlockWorld& world, ManagerPane& pane, uint32_t top) {
    // The counters run on from the world's creation, so their values are kept before the jump and
    // subtracted after it. What Attach did earlier is thereby left out of the cost.
    const uint64_t lines0 = world.engine.layoutLineCalls;
    const uint64_t units0 = world.model.counters.getTextUnits;
    const uint64_t created0 = pane.manager->childrenCreated;
    EXPECT_EQ(kQelOk, pane.manager->SetTopPosition(top, 0));
    ManagerCost cost;
    cost.layoutLines = world.engine.layoutLineCalls - lines0;
    cost.characters = world.model.counters.getTextUnits - units0;
    cost.created = pane.manager->childrenCreated - created0;
    cost.children = pane.manager->children.count;
    // A child without height has been made but shows nothing. Counting the others apart lets a
    // test limit how many are made in vain.
    for (uint32_t i = 0; i < pane.manager->children.count; ++i)
        cost.shownChildren += pane.manager->children.items[i]->screen.height > 0 ? 1 : 0;
    return cost;
}

} // namespace

// Children are made until the pane is full, and no further: of 15000 characters the first screen
// needs two paragraphs, 140 pixels of the first and 180 of the second.
TEST(BlockManagerLayout, FillsThePaneFromTheTopPositionWithOneChildAParagraph) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    pane.ExpectConsistent();
    const std::vector<uint32_t> starts = ManagerParagraphStarts(world);
    // 400 characters take 14 lines of 10 pixels; the next paragraph of 600 fills the rest.
    ASSERT_EQ(2u, pane.manager->children.count);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(starts[i], pane.manager->children.items[i]->start);
        EXPECT_NE(nullptr, dynamic_cast<DTextBlock*>(pane.manager->children.items[i]));
    }
    EXPECT_EQ(0u, pane.manager->screen.topPosition);
    EXPECT_EQ(0, pane.manager->screen.topOffset);
    EXPECT_EQ(kBlockUnknown, pane.manager->screen.contentY); // the top level tracks characters

    // A top position inside a paragraph shows from its line, with the pixels of the offset above the top.
    ASSERT_EQ(kQelOk, pane.manager->SetTopPosition(starts[1] + 100, 4));
    pane.ExpectConsistent();
    EXPECT_EQ(starts[1], pane.manager->children.First()->start);
    EXPECT_LE(pane.manager->screen.topPosition, starts[1] + 100);
    // A line holds at most 40 characters, so the start of the line that holds the position is less
    // than 40 before it.
    EXPECT_GT(pane.manager->screen.topPosition + 40, starts[1] + 100);
    EXPECT_EQ(4, pane.manager->screen.topOffset);
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(*pane.manager, ManagerStory(15000, false))));
}

// The parts share one pane, and several of them put fields or ranges back before the next begins;
// moving a part means checking what state it expects.
TEST(BlockManagerLayout, RangesHeightsAndEdgesAtTheirLimits) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    const uint32_t storyEnd = world.StoryEnd();

    // An empty range cannot be initialised.
    DViewBlockManager empty;
    // The range 5 to 5 holds no character to start a child from, so Init answers with an error
    // instead of leaving a manager with nothing to lay out.
    EXPECT_EQ(wordViewErrIndexOutOfRange,
              empty.Init(0, 5, 5, 0, 240, kBlockUnknown, 0, &world.environment, nullptr, &world.pane));

    // SetRange with start at or after end stores the range and changes nothing else.
    const uint32_t before = pane.manager->children.count;
    ASSERT_EQ(kQelOk, pane.manager->SetRange(10, 10));
    EXPECT_EQ(10u, pane.manager->start);
    EXPECT_EQ(10u, pane.manager->end);
    EXPECT_EQ(before, pane.manager->children.count);

    // A known top position is moved into the new range with offset 0.
    struct RangeCase {
        uint32_t top, from, to, expected;
    } cases[] = {{0, 500, storyEnd, 500}, {storyEnd - 1, 0, 3000, 2999}, {3000, 0, 3000, 2999}};
    for (const RangeCase& c : cases) {
        // Each case first gets the whole story back, since SetTopPosition needs a range that holds
        // c.top. The offset of 3 is there so that the later 0 can be seen to come from SetRange.
        ASSERT_EQ(kQelOk, pane.manager->SetRange(0, storyEnd));
        ASSERT_EQ(kQelOk, pane.manager->SetTopPosition(c.top, 3));
        ASSERT_EQ(kQelOk, pane.manager->SetRange(c.from, c.to));
        EXPECT_GE(pane.manager->children.First()->start, c.from);
        // The top position settles on the start of the line that holds the expected one, so it may
        // be smaller but not larger.
        EXPECT_LE(pane.manager->screen.topPosition, c.expected);
        EXPECT_EQ(0, pane.manager->screen.topOffset) << c.top;
        // Narrowing the range must leave no child that reaches past its new end.
        EXPECT_LE(pane.manager->children.Last()->end, c.to);
    }
    ASSERT_EQ(kQelOk, pane.manager->SetRange(0, storyEnd));

    // GetHeight with limit 0 reuses the laid-out children and keeps nothing staged; with a positive limit
    // the first children that cover it stay staged.
    ASSERT_EQ(kQelOk, pane.manager->SetTopPosition(0, 0));
    int32_t h = 0;
    ASSERT_EQ(kQelOk, pane.manager->GetHeightLimited(&h, 0));
    EXPECT_EQ(0u, pane.manager->staged.count);
    // 15000 characters at no more than 40 a line are at least 375 lines, so the height of the
    // whole range is far above the pane's 320.
    EXPECT_GT(h, 320);
    // A known height would be returned without measuring, so it is forgotten before each of the
    // next two calls.
    pane.manager->height = kBlockUnknown;
    ASSERT_EQ(kQelOk, pane.manager->GetHeightLimited(&h, 150));
    ASSERT_EQ(2u, pane.manager->staged.count); // 140 pixels, then the paragraph that reaches 150
    EXPECT_EQ(0u, pane.manager->staged.First()->start);
    pane.manager->height = kBlockUnknown;
    // A negative limit measures backwards from the range's end. One block covers 10 pixels, and it
    // has to be the one that ends the story.
    ASSERT_EQ(kQelOk, pane.manager->GetHeightLimited(&h, -10));
    ASSERT_EQ(1u, pane.manager->staged.count);
    EXPECT_EQ(storyEnd, pane.manager->staged.First()->end);

    // Screen height 0 makes no child.
    ASSERT_EQ(kQelOk, pane.manager->ResetLayout());
    // The height is set directly, without Resize, so that ResetLayout alone decides what to do
    // with an empty view.
    pane.manager->screen.height = 0;
    const uint64_t created = pane.manager->childrenCreated;
    ASSERT_EQ(kQelOk, pane.manager->ResetLayout());
    EXPECT_EQ(0u, pane.manager->children.count);
    EXPECT_EQ(created, pane.manager->childrenCreated);
    // The pane is made whole again here, so that the next part has children to delete.
    pane.manager->screen.height = 320;
    ASSERT_EQ(kQelOk, pane.manager->ResetLayout());

    // The left edge moved by the full width deletes every child.
    int32_t d = 240;
    ASSERT_EQ(kQelOk, pane.manager->ResizeContent(kEdgeLeft, &d, 240));
    EXPECT_EQ(0u, pane.manager->children.count);
}

// Two one-line paragraphs take 20 pixels, and the 300 below them belong to no child. The manager
// itself has to clear them.
TEST(BlockManagerLayout, AContentShorterThanThePaneErasesTheStripBelowIt) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(u"abc def\nghi"));
    ManagerPane pane(world);
    // Whatever was on the screen before.
    const CanvasRect all{0, 0, 240, 320};
    // Starting from black makes a strip that was not erased visible; on a white screen the check
    // could not fail.
    ASSERT_EQ(kQelOk, world.canvasWorld.canvas.FillBlackRect(kTargetScreen, &all));
    ASSERT_EQ(kQelOk, pane.Attach());
    pane.ExpectConsistent();
    EXPECT_EQ(2u, pane.manager->children.count);
    EXPECT_EQ(20, pane.manager->children.Last()->screen.top + pane.manager->children.Last()->screen.height);
    const FixedMetricCanvas* screen = world.canvasWorld.canvas.Screen();
    // The rows are the first below the content, one in between and the pane's last; the columns
    // are both borders and the middle, so an erased rectangle one pixel short is noticed.
    for (int32_t y : {20, 100, 319})
        for (int32_t x : {0, 120, 239}) EXPECT_EQ(0xFFFFFFu, screen->PixelAt(x, y)) << x << "," << y;
    // The opposite check: something must still be drawn in the first line, otherwise erasing the
    // whole pane would pass.
    bool text = false;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 40; ++x) text = text || screen->PixelAt(x, y) != 0xFFFFFFu;
    EXPECT_TRUE(text);
}

// Nested too deep (level 3 and 4) or too narrow (15 pixels at level 0, 8 at level 1), a table gets
// one filler block in place of its cells. The paragraphs around it are still laid out, so the
// story gives three children.
TEST(BlockManagerLayout, TablesThatCannotBeLaidOutArePlaceholderGrids) {
    struct TableCase {
        int32_t level, width;
    } cases[] = {{3, 240}, {4, 240}, {0, 15}, {1, 8}};
    for (const TableCase& c : cases) {
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(u"before\ncell one\ncell two\nafter"));
        // "before" and its mark take 0 to 7, and the two cell texts with their marks 9 characters
        // each, so the table covers 7 to 25.
        world.model.Story(0).tables.push_back({7, 25, uint32_t(c.level)});
        world.canvasWorld.canvas.Screen()->rasterize = true;
        DViewBlockManager manager;
        ASSERT_EQ(kQelOk, manager.Init(0, 0, world.StoryEnd(), c.level, c.width, kBlockUnknown, 0, &world.environment,
                                       nullptr, &world.pane));
        // The content position is unknown and the top position 0, so this manager tracks
        // characters like the top level, whatever its level number.
        const BlockPlacement p{0, 0, c.width, 100, 0, kBlockUnknown, 0, 0};
        ASSERT_EQ(kQelOk, manager.SetRects(&p, &p));
        ASSERT_EQ(kQelOk, manager.ResetLayout());
        ASSERT_EQ(3u, manager.children.count) << c.level;
        auto* filler = dynamic_cast<DTableFillerBlock*>(manager.children.items[1]);
        ASSERT_NE(nullptr, filler) << c.level;
        EXPECT_EQ(7u, filler->start);
        EXPECT_EQ(25u, filler->end);
        // The grid has a fixed height of 16 pixels, whatever the table's text would need.
        EXPECT_EQ(16, filler->screen.height);
        EXPECT_EQ(c.level, filler->level);
    }
}

// The cost of a screen must not depend on the story's length or the place in it. It is measured as
// counted work, not time, so the test gives the same answer on any machine.
TEST(BlockManagerOnDemand, AThousandPagesCostNoMoreThanFivePagesAtAnyPlace) {
    BlockWorld small;
    ASSERT_TRUE(small.LoadPlain(ManagerStory(15000, false)));
    ManagerPane smallPane(small);
    ASSERT_EQ(kQelOk, smallPane.Attach());
    // Attach has already laid out this screen. Setting the top again is measured, because that is
    // also what the large story is measured by.
    const ManagerCost reference = ManagerFirstScreenCost(small, smallPane, 0);
    ASSERT_GT(reference.layoutLines, 0u);
    EXPECT_LT(reference.layoutLines, 200u);

    BlockWorld world;
    const std::u16string text = ManagerStory(3000000, true);
    ASSERT_TRUE(world.LoadPlain(text));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    const std::vector<uint32_t> starts = ManagerParagraphStarts(world);
    // The paragraph start nearest the story's middle is searched for. The differences are taken as
    // signed 64-bit numbers, since unsigned ones would wrap for starts before the middle.
    const uint32_t middle = *std::min_element(starts.begin(), starts.end(), [&](uint32_t a, uint32_t b) {
        const int64_t m = int64_t(world.StoryEnd()) / 2;
        return std::llabs(int64_t(a) - m) < std::llabs(int64_t(b) - m);
    });
    // The last place is the story's final position, where the content under the top is shortest.
    for (uint32_t top : {0u, middle, world.StoryEnd() - 1}) {
        const ManagerCost cost = ManagerFirstScreenCost(world, pane, top);
        SCOPED_TRACE(top);
        pane.ExpectConsistent();
        EXPECT_LE(cost.children, cost.shownChildren + 2);
        // This allows a tenth more than the small story in whole numbers: a reference of 40 lines
        // gives 440, so 44 lines pass and 45 do not.
        EXPECT_LE(cost.layoutLines * 10, reference.layoutLines * 11);
        EXPECT_LE(cost.created * 10, reference.created * 11);
        EXPECT_LE(cost.characters * 10, reference.characters * 11);
        EXPECT_LT(cost.layoutLines, 200u);
    }

    // A jump into the middle of a long paragraph breaks that paragraph's lines up to the position (breaks
    // are found from a paragraph's start) and then only what the screen shows.
    uint32_t longStart = 0, longEnd = 0;
    for (const TestWordParagraph& p : world.model.Story(0).paragraphs)
        if (p.end - p.start >= 50000) {
            longStart = p.start;
            longEnd = p.end;
            break;
        }
    ASSERT_GT(longEnd, longStart);
    // The paragraph has at least 50000 characters, so this position is inside it and enough text
    // follows to fill the pane with this one child.
    const uint32_t inside = longStart + 25000;
    const ManagerCost jump = ManagerFirstScreenCost(world, pane, inside);
    pane.ExpectConsistent();
    EXPECT_EQ(1u, jump.children);
    const uint64_t linesBefore = 25000 / 40; // at most 40 characters a line
    EXPECT_GE(jump.layoutLines, linesBefore);
    // The upper limit assumes lines of 30 characters or more on average: 833 lines up to the
    // position, then twice the 32 lines that fit in 320 pixels, and 4 to spare, 901 in all.
    EXPECT_LE(jump.layoutLines, 25000 / 30 + 2 * 32 + 4);
    EXPECT_LE(jump.characters, jump.layoutLines * 110); // a line fetches its text in pieces of 100
}

// The manager finds its children by asking the model which range holds a position. An answer that
// does not hold it would make the walk stand still or run backwards, so each way of walking must
// stop with an error.
TEST(BlockManagerFaults, RangesThatDoNotHoldThePositionEndWithAnErrorNotALoop) {
    // from, to and flag make up the bad answer, error is what the model returns with it, and
    // expected is what the manager must hand on. In the last case the model's own error has to
    // come through unchanged.
    struct FaultCase {
        const char* what;
        uint32_t from, to;
        uint8_t flag;
        QelError error, expected;
    } cases[] = {
        {"misses the position", 0, 5, 0, kQelOk, wordViewErrIndexOutOfRange},
        {"empty", 700, 700, 0, kQelOk, wordViewErrIndexOutOfRange},
        {"outside the manager", 900000, 900100, 1, kQelOk, wordViewErrIndexOutOfRange},
        {"a table that misses it", 10, 20, 1, kQelOk, wordViewErrIndexOutOfRange},
        {"a model error mid-walk", 0, 0, 0, generalErrIndexOutOfRange, generalErrIndexOutOfRange},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
        ManagerPane pane(world);
        ASSERT_EQ(kQelOk, pane.Attach());
        // The second paragraph of the first screen answers badly.
        world.model.badTableFrom = ManagerParagraphStarts(world)[1];
        world.model.badTableStart = c.from;
        world.model.badTableEnd = c.to;
        world.model.badTableFlag = c.flag;
        world.model.tableError = c.error;
        EXPECT_EQ(c.expected, pane.manager->ResetLayout());
        // The child laid out before the error stays, so the view still shows what could be found.
        EXPECT_EQ(1u, pane.manager->children.count);
        pane.ExpectConsistent(); // what could not be shown is erased; the view keeps its height
        // From a whole first screen, paging down meets the bad paragraph.
        const uint32_t from = world.model.badTableFrom;
        world.model.badTableFrom = kQelUnknown;
        ASSERT_EQ(kQelOk, pane.manager->ResetLayout());
        // One past the second paragraph's start keeps the paragraphs of the first screen answered
        // well and spoils the ones further down, which paging has to reach.
        world.model.badTableFrom = from + 1;
        int32_t amount = 0;
        EXPECT_EQ(c.expected, pane.manager->ScrollPage(1, true, &amount));
        int32_t h = 0;
        // The stored height is dropped so that measuring has to walk through the story and meet
        // the bad answer too.
        pane.manager->height = kBlockUnknown;
        EXPECT_EQ(c.expected, pane.manager->GetHeightLimited(&h, 0));
        uint8_t reached = 0;
        // A depth of 100000 pixels is far below this story's content, so the answer cannot come
        // from the children on the screen.
        EXPECT_EQ(c.expected, pane.manager->ContainsY(100000, &reached));
        // Once the model answers well again the layout is whole.
        world.model.badTableFrom = kQelUnknown;
        // Nothing of the earlier errors may stick: setting the top is enough to get both children
        // back.
        ASSERT_EQ(kQelOk, pane.manager->SetTopPosition(0, 0));
        pane.ExpectConsistent();
        EXPECT_EQ(2u, pane.manager->children.count);
    }
}

// Sums of pixels are tried close to the largest 32-bit number, where an overflow would turn a move
// down into a move up.
TEST(BlockManagerFaults, AmountsNearTheThirtyTwoBitLimitSaturate) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(3000, false)));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlock* child = pane.manager->children.First();
    ASSERT_EQ(kQelOk, pane.manager->ShiftBlocks(100, 220, 0x7ff00000, child));
    // Twice 0x7ff00000 is 4292870144, about double what an int32_t holds, so a plain sum would
    // wrap to a negative number. The result must also stay below kBlockUnknown, or it would be
    // read as no value at all.
    ASSERT_EQ(kQelOk, pane.manager->ShiftBlocks(100, 220, 0x7ff00000, child));
    EXPECT_GT(pane.manager->shift.delta, 0);
    EXPECT_LT(pane.manager->shift.delta, kBlockUnknown);
    // The recorded shift is cleared so that the huge amount is not carried out by anything that
    // follows.
    pane.manager->shift = BlockShiftRecord{};
    // A nested manager told that its view starts far below its content places nothing and stays sane.
    DViewBlockManager nested;
    ASSERT_EQ(kQelOk, nested.Init(0, 0, world.StoryEnd(), 1, 200, kBlockUnknown, 0, &world.environment,
                                  pane.manager->GetMidBlockShifter(), &world.pane));
    // The view begins 0x7fff0000 pixels into the content, far past the end of 3000 characters.
    const BlockPlacement far{0, 0, 200, 0, 0, 0x7fff0000, kQelUnknown, kBlockUnknown};
    ASSERT_EQ(kQelOk, nested.SetRects(&far, &far));
    int32_t grow = 100;
    ASSERT_EQ(kQelOk, nested.Resize(kEdgeBottom, &grow, 100));
    EXPECT_EQ(0u, nested.children.count);
    // The height comes from the content, so it must be a real measure, well below the distance the
    // view was told.
    EXPECT_GT(nested.height, 0);
    EXPECT_LT(nested.height, 0x7fff0000);
}

// ScrollBy takes the wanted amount and writes back the one it used, so these checks read delta
// after the call. The scrolls build on one another until SetTopPosition starts again from the top.
TEST(BlockManagerScrolling, ScrollAmountsAtTheirLimits) {
    const std::u16string text = ManagerStory(15000, false);
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(text));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;

    // Down by more than the height: height - 1.
    int32_t delta = 325;
    ASSERT_EQ(kQelOk, m.ScrollBy(1, &delta));
    // Of 325 pixels 319 are used, so the last row of the old screen becomes the first of the new
    // one.
    EXPECT_EQ(319, delta);
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, text)));
    ASSERT_EQ(kQelOk, m.ScrollBy(1, &(delta = 300)));
    // Up by -(height + 5): passed on unchanged.
    delta = -325;
    ASSERT_EQ(kQelOk, m.ScrollBy(1, &delta));
    EXPECT_EQ(-325, delta);
    pane.ExpectConsistent();
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, text)));

    // A page less the overlap; an overlap as large as the page scrolls by the whole page.
    ASSERT_EQ(kQelOk, m.SetTopPosition(0, 0));
    const int32_t overlap = world.canvasWorld.canvas.metrics.referenceLineHeight;
    ASSERT_GT(overlap, 0);
    int32_t amount = 0;
    ASSERT_EQ(kQelOk, m.ScrollPage(1, true, &amount));
    EXPECT_EQ(320 - overlap, amount);
    // The overlap is the reference line height. Made as large as the page, it would leave 320 -
    // 320 = 0 and paging would stand still, hence the whole page.
    world.canvasWorld.canvas.metrics.referenceLineHeight = 320;
    ASSERT_EQ(kQelOk, m.ScrollPage(1, true, &amount));
    EXPECT_EQ(320, amount);
    ASSERT_EQ(kQelOk, m.ScrollPage(1, false, &amount));
    EXPECT_EQ(-320, amount);
    // The metric is put back before the comparison, so the rest of the test runs with the usual
    // line height.
    world.canvasWorld.canvas.metrics.referenceLineHeight = overlap;
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, text)));

    // ScrollToX by less than a width scrolls; by exactly one width it lays out again.
    uint64_t created = m.childrenCreated;
    // At 239 of 240 pixels one column of the old picture remains, so the children can be kept and
    // moved.
    ASSERT_EQ(kQelOk, m.ScrollToX(239));
    EXPECT_EQ(created, m.childrenCreated);
    // Going back to 0 makes the next move exactly 240; from 239 it would be a single pixel.
    ASSERT_EQ(kQelOk, m.ScrollToX(0));
    ASSERT_EQ(kQelOk, m.ScrollToX(240));
    EXPECT_EQ(240, m.screen.contentX);
    EXPECT_GT(m.childrenCreated, created);
    ASSERT_EQ(kQelOk, m.ScrollToX(0));
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, text)));

    // Scrolling down stops with the last line at the top; the strip below it is erased.
    for (int i = 0; i < 200; ++i) {
        delta = 300;
        ASSERT_EQ(kQelOk, m.ScrollBy(1, &delta));
        if (delta == 0) break;
    }
    EXPECT_EQ(0, delta);
    pane.ExpectConsistent();
    EXPECT_EQ(world.StoryEnd(), m.children.Last()->end);
    const int32_t contentBottom = m.children.Last()->screen.top + m.children.Last()->screen.height;
    // One line of 10 pixels is left at the top of the pane.
    EXPECT_EQ(10, contentBottom);
    const FixedMetricCanvas* screen = world.canvasWorld.canvas.Screen();
    for (int32_t y = contentBottom; y < 320; y += 37) EXPECT_EQ(0xFFFFFFu, screen->PixelAt(100, y)) << y;
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, text)));
}

// The manager moves old pixels and draws just what is uncovered, so a small error could stay on
// the screen for many steps. Comparing the whole screen after each random step finds it where it
// arises. The seed is fixed to make a failure repeatable.
TEST(BlockManagerScrolling, StepByStepScreensEqualAFreshLayout) {
    const std::u16string text = ManagerStory(30000, false);
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(text));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    std::mt19937 random(20261214);
    const std::vector<uint32_t> starts = ManagerParagraphStarts(world);
    for (int step = 0; step < 80; ++step) {
        const uint32_t kind = random() % 6;
        SCOPED_TRACE(testing::Message() << "step " << step << " kind " << kind);
        if (kind == 0 || kind == 1) {
            // Amounts run from -350 to 349, a little past the pane's 320 both ways, so the
            // shortened scroll down is met as well.
            int32_t delta = int32_t(random() % 700) - 350;
            ASSERT_EQ(kQelOk, m.ScrollBy(1, &delta));
        } else if (kind == 2) {
            int32_t amount = 0;
            ASSERT_EQ(kQelOk, m.ScrollPage(1, random() % 2 == 0, &amount));
        } else if (kind == 3) {
            // The targets are 0, 130 or 260, some of them less 10. This gives moves below one
            // width, moves beyond it such as 250, and -10, which lies left of the content.
            ASSERT_EQ(kQelOk, m.ScrollToX(int32_t(random() % 3) * 130 - 10 * int32_t(random() % 2)));
            ASSERT_EQ(kQelOk, m.ScrollToX(0));
        } else if (kind == 4) {
            // The pane's bottom edge moves up and back.
            int32_t d = -int32_t(random() % 200) - 1;
            // The amount is kept apart because Resize may write another one into d.
            const int32_t back = -d;
            ASSERT_EQ(kQelOk, m.Resize(kEdgeBottom, &d, d));
            int32_t grow = back;
            ASSERT_EQ(kQelOk, m.Resize(kEdgeBottom, &grow, back));
            // Resize reports in grow how much it really gained, which can be less where the
            // content ends. With 50 wanted and 30 gained, the remaining 20 are added by moving the
            // edge and extending the bottom, so the pane is 320 high again for the comparison.
            if (grow < back) {
                ASSERT_EQ(kQelOk, m.AdjustEdge(kEdgeBottom, back - grow));
                ASSERT_EQ(kQelOk, m.ExtendBottom(back - grow));
            }
        } else {
            const uint32_t at = starts[random() % starts.size()] + uint32_t(random() % 200);
            // A start plus up to 199 can run past the story, so the position is held to the last
            // valid one. Offsets of 0 to 7 stay within a line of 10 pixels.
            ASSERT_EQ(kQelOk, m.SetTopPosition(std::min(at, world.StoryEnd() - 1), int32_t(random() % 8)));
        }
        pane.ExpectConsistent();
        const auto got = pane.ScreenPixels();
        const auto want = ManagerFreshScreen(m, text);
        ASSERT_EQ(0u, ManagerDifferences(got, want));
    }
}

}  // namespace scribon
