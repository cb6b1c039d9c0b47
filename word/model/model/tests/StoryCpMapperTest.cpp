// Story mapper over the lengths main 100, footnotes 20, headers 30, comments 0, endnotes 10,
// text boxes 5, header text boxes 7.
#include "word/model/interface/StoryCpMapper.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// Feeds the mapper a table of seven story lengths held in memory and checks how it turns document
// positions into story positions and back. The stories lie one after another, so their starts are
// 0, 100, 120, 150, 150, 160 and 165, and the text ends at 172. Each test builds its own table,
// because AdjustStoryLength writes through to it.
class FakeLengths : public IStoryLengths {
public:
    uint32_t GetStoryLength(uint32_t story) const override { return lengths[story]; }
    void AddToStoryLength(int32_t delta, uint32_t story) override { lengths[story] += uint32_t(delta); }
    uint32_t lengths[7] = {100, 20, 30, 0, 10, 5, 7};
};

TEST(StoryCpMapperTest, StoryOfGlobalCpAndEnds) {
    FakeLengths info;
    StoryCpMapper m(&info);
    struct {
        uint32_t cp, story;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {120, 2}, {149, 2}, {150, 4}, {160, 5}, {165, 6}, {500, 6}};
    // 150 belongs to story 4 because story 3 is empty, and 500, past the end, falls to the last
    // story.
    for (auto c : cases) EXPECT_EQ(m.StoryOfGlobalCp(c.cp), c.story) << c.cp;
    struct {
        uint32_t story, end;
    } ends[] = {{0, 100}, {1, 120}, {3, 150}, {5, 165}, {6, 172}, {9, 172}};
    for (auto e : ends) EXPECT_EQ(m.GlobalEndOfStory(e.story), e.end) << e.story;
    for (uint32_t s = 0; s < 9; ++s)
        EXPECT_EQ(StoryCpMapper::IsMainFlowStory(s), (s <= 5 && s != 2) ? 1 : 0) << s;
}

TEST(StoryCpMapperTest, ConversionsInActiveStory) {
    FakeLengths info;
    StoryCpMapper m(&info);
    EXPECT_EQ(m.activeLength, 100u);
    uint8_t changed = 9;
    m.SetStory(2, &changed);
    EXPECT_EQ(changed, 1);
    m.SetStory(2, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(m.activeLength, 30u);
    uint32_t out = 0;
    m.ToGlobalCp(5, &out);
    EXPECT_EQ(out, 125u);
    m.ToStoryCp(125, &out, false);
    EXPECT_EQ(out, 5u);
    m.ToStoryCp(110, &out, false);
    EXPECT_EQ(out, 0u);
    m.ToStoryCp(200, &out, true);
    EXPECT_EQ(out, 30u);
    // Without the limit 200 becomes 200 - 120 = 80, beyond the story's 30 characters; with it the
    // result stops at 30.
    m.ToStoryCp(200, &out, false);
    EXPECT_EQ(out, 80u);
    uint32_t start = 90, end = 400;
    m.ToStoryRange(&start, &end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 30u);

    m.SetStory(6, nullptr);
    m.ToGlobalCp(1, &out);
    EXPECT_EQ(out, 166u);
    m.SetStory(7, nullptr);
    EXPECT_EQ(m.activeLength, 7u); // no story keeps the former length
    m.ToGlobalCp(3, &out);
    EXPECT_EQ(out, 3u);
}

TEST(StoryCpMapperTest, AdjustStoryLength) {
    FakeLengths info;
    StoryCpMapper m(&info);
    m.SetStory(1, nullptr);
    m.AdjustStoryLength(-3);
    EXPECT_EQ(info.lengths[1], 17u);
    EXPECT_EQ(m.activeLength, 17u);
    // Story 8 has no entry in the table, so only the active length moves, from 17 to 21.
    m.SetStory(8, nullptr);
    m.AdjustStoryLength(4);
    EXPECT_EQ(m.activeLength, 21u);
    EXPECT_EQ(info.lengths[1], 17u);
}

} // namespace

}  // namespace scribon
