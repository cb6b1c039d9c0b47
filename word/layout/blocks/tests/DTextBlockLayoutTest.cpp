// The text block's window of lines, heights and placement, on the fixed-metric canvas (6 pixels a
// character: a 240-pixel block holds 40 characters a line; every line of the default paragraph is 10
// pixels high).
#include "BlockTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

namespace {

// n words "abcd " in one paragraph.
std::u16string LayoutWords(size_t n) {
    std::u16string text;
    for (size_t i = 0; i < n; ++i) text += u"abcd ";
    return text;
}

// A block over the whole story.
std::unique_ptr<DTextBlock> LayoutBlockOver(BlockWorld& world, uint32_t from = 0, uint32_t to = kQelUnknown) {
    auto block = std::make_unique<DTextBlock>();
    if (to == kQelUnknown) to = world.StoryEnd();
    EXPECT_EQ(kQelOk, world.Make(block.get(), from, to));
    return block;
}

} // namespace

TEST(TextBlockLines, NearPositionsGrowTheWindowFarOnesRestartIt) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(LayoutWords(2000)));
    auto block = LayoutBlockOver(world);
    LineInfo line{};
    ASSERT_EQ(kQelOk, block->FindLine(0, false, nullptr, &line));
    EXPECT_EQ(0u, line.start);
    EXPECT_EQ(10u, line.value);
    ASSERT_EQ(1u, block->lines->Count());
    EXPECT_EQ(1u, block->linesBroken);

    // 1499 characters past the table's end: the missing lines are appended, nothing before is broken again.
    uint32_t tableEnd = block->lines->EndPosition();
    uint64_t before = block->linesBroken;
    uint32_t countBefore = block->lines->Count();
    ASSERT_EQ(kQelOk, block->FindLine(tableEnd + 1499, false, nullptr, &line));
    EXPECT_LE(line.start, tableEnd + 1499);
    EXPECT_GT(line.end, tableEnd + 1499);
    EXPECT_EQ(block->linesBroken - before, block->lines->Count() - countBefore);
    LineInfo first{};
    ASSERT_EQ(kQelOk, block->lines->GetLine(0, &first));
    EXPECT_EQ(0u, first.start);

    // 1500 past it: the table restarts at the paragraph's start and breaks every line again.
    tableEnd = block->lines->EndPosition();
    before = block->linesBroken;
    ASSERT_EQ(kQelOk, block->FindLine(tableEnd + 1500, false, nullptr, &line));
    EXPECT_GT(line.end, tableEnd + 1500);
    EXPECT_EQ(block->linesBroken - before, block->lines->Count());
    EXPECT_GT(block->lines->Count(), (tableEnd + 1500) / 40);
    ASSERT_EQ(kQelOk, block->lines->GetLine(0, &first));
    EXPECT_EQ(0u, first.start);

    // Positions outside the block and missing out-arguments.
    EXPECT_EQ(wordViewErrNoSuchLine, block->FindLine(world.StoryEnd(), false, nullptr, &line));
    EXPECT_EQ(kQelOk, block->FindLine(world.StoryEnd(), true, nullptr, &line));
    EXPECT_EQ(world.StoryEnd(), line.end);
    EXPECT_EQ(wordViewErrIndexOutOfRange, block->FindLine(5, false, nullptr, nullptr));
}

TEST(TextBlockLines, WindowMovesOnlyWithinTheParagraphOrIntoASpareTable) {
    BlockWorld world;
    // Three paragraphs of 4,000 characters each.
    ASSERT_TRUE(world.LoadPlain(LayoutWords(800) + u"\n" + LayoutWords(800) + u"\n" + LayoutWords(800)));
    auto block = LayoutBlockOver(world);
    LineInfo line{};
    // The second paragraph's middle: far from an empty table, laid out from its paragraph's start.
    ASSERT_EQ(kQelOk, block->FindLine(6000, false, nullptr, &line));
    LineInfo first{};
    ASSERT_EQ(kQelOk, block->lines->GetLine(0, &first));
    EXPECT_EQ(4001u, first.start);
    // Close above the table: lines are put in front from the position's paragraph start.
    ASSERT_EQ(kQelOk, block->FindLine(3990, false, nullptr, &line));
    ASSERT_EQ(kQelOk, block->lines->GetLine(0, &first));
    EXPECT_EQ(0u, first.start); // the first paragraph's start
    EXPECT_EQ(3990u, std::clamp(3990u, line.start, line.end - 1));
    // Every line starts where the one before ended.
    for (uint32_t i = 1; i < block->lines->Count(); ++i) {
        LineInfo a{}, b{};
        ASSERT_EQ(kQelOk, block->lines->GetLine(i - 1, &a));
        ASSERT_EQ(kQelOk, block->lines->GetLine(i, &b));
        ASSERT_EQ(a.end, b.start) << i;
    }
    // A far position with a spare table: the spare is laid out, the block's own window stays.
    DLineManager spare;
    const uint32_t count = block->lines->Count();
    ASSERT_EQ(kQelOk, block->FindLine(11000, false, &spare, &line));
    EXPECT_LE(line.start, 11000u);
    EXPECT_GT(line.end, 11000u);
    EXPECT_EQ(count, block->lines->Count());
    LineInfo spareFirst{};
    ASSERT_EQ(kQelOk, spare.GetLine(0, &spareFirst));
    EXPECT_EQ(8002u, spareFirst.start);
}

TEST(TextBlockLines, WalksAndHeightsOverTwelveLines) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(LayoutWords(8 * 12 - 1)));
    auto block = LayoutBlockOver(world);
    int32_t height = 0;
    ASSERT_EQ(kQelOk, block->GetHeight(&height));
    EXPECT_EQ(120, height);
    EXPECT_EQ(120, block->GetKnownHeight());
    uint8_t contains = 9;
    const BlockPlacement top = BlockWorld::Placement(0, 240, 100, 0);
    ASSERT_EQ(kQelOk, block->SetRects(&top, &top));
    EXPECT_EQ(kQelOk, block->ContainsY(119, &contains));
    EXPECT_EQ(1, contains);
    EXPECT_EQ(kQelOk, block->ContainsY(120, &contains));
    EXPECT_EQ(0, contains);
    EXPECT_EQ(wordViewErrIndexOutOfRange, block->ContainsY(1, nullptr));

    // Not yet measured: the question measures as far as it needs.
    auto fresh = LayoutBlockOver(world);
    EXPECT_EQ(kBlockUnknown, fresh->GetKnownHeight());
    EXPECT_EQ(kQelOk, fresh->ContainsY(55, &contains));
    EXPECT_EQ(1, contains);
    EXPECT_LE(fresh->linesBroken, 6u);
    EXPECT_EQ(kQelOk, fresh->ContainsY(500, &contains));
    EXPECT_EQ(0, contains);

    // From the end upwards.
    int32_t pixels = 25, overshoot = 0;
    uint32_t position = 0;
    ASSERT_EQ(kQelOk, block->MeasureFromEnd(&pixels, &position, &overshoot));
    LineInfo line{};
    ASSERT_EQ(kQelOk, block->lines->GetLine(9, &line));
    EXPECT_EQ(line.start, position);
    EXPECT_EQ(5, overshoot);
    EXPECT_EQ(0, pixels);
    pixels = 200;
    ASSERT_EQ(kQelOk, block->MeasureFromEnd(&pixels, &position, &overshoot));
    EXPECT_EQ(0u, position);
    EXPECT_EQ(80, pixels);
    EXPECT_EQ(wordViewErrIndexOutOfRange, block->MeasureFromEnd(nullptr, &position, &overshoot));

    // Walking down from line 2 with 3 pixels of it skipped.
    int32_t offset = 0, sum = 0;
    ASSERT_EQ(kQelOk, block->WalkDown(20, 3, 2, kQelUnknown, &line, &offset, &sum));
    EXPECT_EQ(4u, line.index);
    EXPECT_EQ(3, offset);
    EXPECT_EQ(wordViewErrNoSuchLine, block->WalkDown(500, 0, 0, kQelUnknown, &line, &offset, &sum));
    EXPECT_EQ(120, sum);
    ASSERT_EQ(kQelOk, block->WalkDown(500, 0, 0, 3, &line, &offset, &sum));
    EXPECT_EQ(3u, line.index);
}

TEST(TextBlockPlacement, SetRectsSettlesTheTopLine) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(LayoutWords(8 * 12 - 1)));
    struct Case {
        const char* name;
        int32_t contentY;
        uint32_t topPosition;
        int32_t topOffset;
        uint32_t expectedTop; // line index, or kQelUnknown
        int32_t expectedOffset;
        int32_t expectedHeight;
        uint8_t laidOut;
    } cases[] = {
        {"content y 0", 0, kQelUnknown, kBlockUnknown, 0, 0, 0, 0},
        {"bottom at the screen's top", kBlockUnknown, kQelUnknown, kBlockUnknown, 11, 10, kBlockUnknown, 0},
        {"content y 25", 25, kQelUnknown, kBlockUnknown, 2, 5, 30, 0},
        {"content y past the block", 500, kQelUnknown, kBlockUnknown, kQelUnknown, kBlockUnknown, 120, 1},
        {"known top inside a line", kBlockUnknown, 3 * 40 + 4, 99, 3, 9, kBlockUnknown, 0},
        {"known top, unknown offset", kBlockUnknown, 0, kBlockUnknown, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto block = LayoutBlockOver(world);
        const BlockPlacement s = BlockWorld::Placement(40, 240, 100, c.contentY, c.topPosition, c.topOffset);
        const BlockPlacement b = BlockWorld::Placement(0, 240, 100, c.contentY, c.topPosition, c.topOffset);
        ASSERT_EQ(kQelOk, block->SetRects(&s, &b)) << c.name;
        if (c.expectedTop != kQelUnknown) {
            LineInfo line{};
            ASSERT_EQ(kQelOk, block->FindLine(block->screen.topPosition, false, nullptr, &line)) << c.name;
            EXPECT_EQ(line.start, block->screen.topPosition) << c.name;
            EXPECT_EQ(c.expectedTop * 40, block->screen.topPosition) << c.name;
            EXPECT_EQ(block->screen.topPosition, block->buffer.topPosition) << c.name;
        }
        EXPECT_EQ(c.expectedOffset, block->screen.topOffset) << c.name;
        EXPECT_EQ(c.expectedOffset, block->buffer.topOffset) << c.name;
        EXPECT_EQ(c.expectedHeight, block->height) << c.name;
        EXPECT_EQ(c.laidOut, block->laidOut) << c.name;
        EXPECT_EQ(0, block->valid.height) << c.name;
        EXPECT_EQ(0, block->valid.y) << c.name;
        EXPECT_EQ(kQelUnknown, block->lines->anchorLine) << c.name;
    }
}

TEST(TextBlockFaults, LayoutEndsAtParagraphsThatCannotMoveOn) {
    BlockWorld world;
    // A paragraph whose rest is hidden, and one whose text is all hidden.
    ASSERT_TRUE(world.Load("para\nrun : abcd\nrun hidden : efgh ijkl mnop\npara\nrun hidden : qrst\npara\nrun : uv\n"))
        << world.model.parseError;
    auto block = LayoutBlockOver(world);
    int32_t height = 0;
    ASSERT_EQ(kQelOk, block->GetHeight(&height));
    EXPECT_LT(block->linesBroken, 10u);
    for (uint32_t i = 0; i < block->lines->Count(); ++i) {
        LineInfo line{};
        ASSERT_EQ(kQelOk, block->lines->GetLine(i, &line));
        EXPECT_GT(line.end, line.start) << i;
    }
    EXPECT_EQ(world.StoryEnd(), block->lines->EndPosition());
    int32_t pixels = 1000, overshoot = 0;
    uint32_t position = 0;
    EXPECT_EQ(kQelOk, block->MeasureFromEnd(&pixels, &position, &overshoot));
    EXPECT_EQ(0u, position);
}

}  // namespace scribon
