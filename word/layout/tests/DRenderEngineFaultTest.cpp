// Hostile paragraphs give an error or a sane line, never a hang; and what a line costs in measuring and in
// model calls, counted rather than timed.
#include "LayoutTestWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace scribon {

TEST(RenderFaults, BadModelAnswersGiveAnErrorOrASaneLine) {
    struct Case {
        const char* name;
        const char* source;
        int32_t width;
        std::function<void(RenderWorld&)> setup;
    } cases[] = {
        {"zero-length run", "para\nrun : abcdef\nrun b : ghij\n", 240, [](RenderWorld& w) { w.model.badRunAt = 2, w.model.badRunEnd = 2; }},
        {"run ending before the position", "para\nrun : abcdef\nrun b : ghij\n", 240,
         [](RenderWorld& w) { w.model.badRunAt = 7, w.model.badRunEnd = 1; }},
        {"colour index 31", "para\nrun color=31 hl=31 shade=3FF : abc\n", 240, nullptr},
        {"space before -1", "para before=-1 after=-1\nrun : abc\n", 240, nullptr},
        {"1 px width", "para left=720 right=720 first=-5000\nrun : ab cd{tab}e\n", 1, nullptr},
        {"0-point font", "para\nrun size=0 : abc\nrun size=1 super : d\n", 240, nullptr},
        {"tab count 200", "para tabcount=200\nrun : a{tab}b{tab}c\n", 240, nullptr},
        {"negative tab count", "para tabcount=-3\nrun : a{tab}b\n", 240, nullptr},
        {"hidden to the end", "para\nrun : abc\nrun hidden : defgh\n", 240, nullptr},
        {"every query fails", "para\nrun : abc\n", 240, [](RenderWorld& w) { w.model.failAll = 0x07370F0F; }},
        {"huge spacing", "para mult=1 line=32767 before=2000000000 after=2000000000\nrun under=43 : abc\n", 240, nullptr},
        {"huge indents", "para left=2000000000 first=2000000000 right=2000000000\nrun : abc def\n", 240, nullptr},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        ASSERT_TRUE(world.Load(c.source)) << c.name << ": " << world.model.parseError;
        if (c.setup) c.setup(world);
        std::vector<LaidLine> lines;
        const QelError e = world.LayoutAll(c.width, &lines, 0, 1000);
        if (e != kQelOk) {
            EXPECT_NE(wordViewErrIndexOutOfRange, e) << c.name << ": a line that did not advance";
            continue;
        }
        ASSERT_LT(lines.size(), 1000u) << c.name;
        for (const LaidLine& l : lines) {
            EXPECT_GT(l.next, l.start) << c.name;
            EXPECT_GT(l.height, 0) << c.name;
            EXPECT_LE(l.height, 4 * 0xFFFF) << c.name;
        }
        // Drawing the first line works as well.
        LineRequest request = world.Request(0, c.width);
        const DrawRequest draw{{0, 0, 240, 50}, 0, 0, {0, 0, 240, 50}, 0, 0, true};
        uint32_t next = 0;
        int32_t height = 0;
        EXPECT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, &draw)) << c.name;
        for (const auto& call : world.canvasWorld.canvas.Screen()->calls) EXPECT_GE(call.fontSize, 0) << c.name;
        EXPECT_GE(world.canvasWorld.canvas.Offscreen()->fontSize, 1) << c.name << ": no font below one point";
    }
}

TEST(RenderFaults, AMegabyteOfZeroWidthCharactersStillBreaks) {
    RenderWorld world;
    world.canvasWorld.factory.widths[u'\u200b'] = 0;
    ASSERT_TRUE(world.model.LoadPlain(std::u16string(1 << 20, u'\u200b')));
    ASSERT_EQ(kQelOk, world.engine.Init(&world.model, &world.platform));
    std::vector<LaidLine> lines;
    ASSERT_EQ(kQelOk, world.LayoutAll(240, &lines, 0, 400));
    ASSERT_EQ(257u, lines.size());
    for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_EQ(DRenderEngine::kMaxLineChars, lines[k].text.size());
    EXPECT_EQ(u"\r", lines.back().text);
}

TEST(RenderCosts, ALineMeasuresEachCharacterOnceAndNothingPastTheOverflow) {
    RenderWorld world;
    ASSERT_TRUE(world.Load("para\nrun : aaaa bbbb cccc dddd\n"));
    uint64_t& widths = world.canvasWorld.factory.widthCalls;
    widths = 0;
    LineRequest request = world.Request(0, 60);
    uint32_t next = 0;
    int32_t height = 0;
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
    EXPECT_EQ(10u, next);
    EXPECT_EQ(11u, widths) << "ten characters and the one that overflowed";
    EXPECT_EQ(1u, world.model.counters.getText);
    // Drawing, locating and hit-testing the held line measure nothing and fetch nothing again.
    const uint64_t texts = world.model.counters.getText, classes = world.model.counters.getCharClass;
    const DrawRequest draw{{0, 0, 240, 20}, 0, 0, {0, 0, 240, 20}, 0, 0, true};
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, &draw));
    uint32_t position = kQelUnknown;
    int32_t x = 33, caretHeight = 0, caretTop = 0;
    ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &position, &x, false, &caretHeight, &caretTop, nullptr, nullptr));
    position = 3;
    ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &position, &x, false, nullptr, nullptr, nullptr, nullptr));
    bool found = false;
    ASSERT_EQ(kQelOk, world.engine.GetFirstWordEnd(&request, &found, &position));
    EXPECT_EQ(11u, widths);
    EXPECT_EQ(texts, world.model.counters.getText);
    EXPECT_EQ(classes, world.model.counters.getCharClass);
}

TEST(RenderCosts, TextIsFetchedAHundredCharactersAtATime) {
    struct Case {
        const char* source;
        int32_t width;
    } cases[] = {
        {"para\nrun : aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh iiiiiiiii jjjjjjjjj kkkkkkkkk\n", 240},
        {"para\nrun : aa\nrun b : bb\nrun i : cc\nrun hidden : xxxxxxx\nrun : dd ee\n", 240},
        {"para\nrun : aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh iiiiiiiii jjjjjjjjj kkkkkkkkk\n", 60000},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        ASSERT_TRUE(world.Load(c.source));
        const uint32_t runs = uint32_t(world.model.Story(0).runs.size());
        std::vector<LaidLine> lines;
        uint64_t before = 0;
        ASSERT_EQ(kQelOk, world.LayoutAll(c.width, &lines));
        // Each line alone keeps to ceil(n / 100) + runs fetches.
        before = world.model.counters.getText;
        (void)before;
        for (const LaidLine& l : lines) {
            RenderWorld again;
            ASSERT_TRUE(again.Load(c.source));
            LineRequest request = again.Request(l.start, c.width);
            uint32_t next = 0;
            int32_t height = 0;
            ASSERT_EQ(kQelOk, again.engine.LayoutLine(&request, &next, &height, nullptr));
            const uint64_t n = next - l.start;
            EXPECT_LE(again.model.counters.getText, (n + 99) / 100 + runs) << c.source;
        }
    }
}

TEST(RenderCosts, AMiddleLineOfAMegabyteParagraphCostsWhatTheFirstCosts) {
    std::u16string text;
    while (text.size() < (1u << 20)) text += u"aaaaaaaaa ";
    RenderWorld world;
    ASSERT_TRUE(world.model.LoadPlain(text));
    ASSERT_EQ(kQelOk, world.engine.Init(&world.model, &world.platform));
    auto cost = [&](uint32_t start) {
        world.engine.InvalidateLine();
        world.model.counters = TestWordCounters{};
        world.canvasWorld.factory.widthCalls = 0;
        LineRequest request = world.Request(start, 240);
        uint32_t next = 0;
        int32_t height = 0;
        EXPECT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
        return std::vector<uint64_t>{world.canvasWorld.factory.widthCalls, world.model.counters.getText,
                                     world.model.counters.getCharClass, world.model.counters.getTextRun,
                                     world.model.counters.getCharacterProperties, next - start};
    };
    EXPECT_EQ(cost(0), cost(500000));
    EXPECT_EQ(cost(0), cost(1000000));
}

}  // namespace scribon
