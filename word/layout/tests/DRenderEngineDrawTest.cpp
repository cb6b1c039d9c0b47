// Run formats and the draw records of a line on the fixed-metric canvas: selection bands, highlights,
// underlines of every family, strikes, leaders, note marks, markers and the copy to the screen.
#include "LayoutTestWorld.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// The tests here draw single lines and check the calls recorded by the canvas, after a first test
// of how character properties turn into run formats. DrawFirstLine measures a line, clears the
// records and draws it, then answers the calls made on the offscreen surface and on the screen
// separately. Text, bars and waves are looked for offscreen, and the screen is expected to get
// just the finished copy. DrawOps and DrawBars pick out calls by kind and colour in the order they
// were made, so the expected lists fix that order too.
struct DrawnLine {
    std::vector<FixedCanvasCall> offscreen;
    std::vector<FixedCanvasCall> screen;
};

DrawnLine DrawFirstLine(RenderWorld& world, const std::string& source, int32_t width = 240, bool mark = true) {
    EXPECT_TRUE(world.Load(source)) << world.model.parseError;
    LineRequest request = world.Request(0, width);
    // The line is laid out first without a draw request, because the request below needs its
    // height. The records are cleared in between, so that only calls made while drawing are
    // answered.
    uint32_t next = 0;
    int32_t height = 0;
    EXPECT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
    world.canvasWorld.canvas.Offscreen()->calls.clear();
    world.canvasWorld.canvas.Screen()->calls.clear();
    // The first rectangle is the place on the screen, 100 pixels down, and the second the clip in
    // the line's own coordinates. The last value says whether the selection is marked.
    const DrawRequest draw{{0, 100, 240, height}, 0, 0, {0, 0, 240, height}, 0, 0, mark};
    EXPECT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, &draw));
    // The calls are copied out, so they stay as they are when a test later clears the canvas or
    // draws again.
    return {world.canvasWorld.canvas.Offscreen()->calls, world.canvasWorld.canvas.Screen()->calls};
}

std::vector<FixedCanvasCall> DrawOps(const std::vector<FixedCanvasCall>& calls, const std::string& op) {
    std::vector<FixedCanvasCall> out;
    for (const auto& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

// Compares red, green and blue only; the remaining value of the colour is left out.
bool DrawColor(const CanvasColor& c, int r, int g, int b) { return c.red == r && c.green == g && c.blue == b; }

// Fill rectangles as "x,y,w,h" of one colour.
std::vector<std::string> DrawBars(const std::vector<FixedCanvasCall>& calls, int r, int g, int b) {
    // Bars of other colours are skipped, so a matching list says nothing about what else was
    // filled.
    std::vector<std::string> out;
    for (const auto& c : DrawOps(calls, "FillRect"))
        if (DrawColor(c.color, r, g, b))
            out.push_back(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + "," + std::to_string(c.rect.width) +
                          "," + std::to_string(c.rect.height));
    return out;
}

} // namespace

TEST(RenderFormats, CharacterPropertiesBecomeRunFormats) {
    struct Case {
        const char* run;
        // Where properties exclude each other, one wins: capitals over small capitals, single
        // strike over double, outline over shadow, shadow over emboss.
        uint32_t style;
        // A direct rgb value wins over a colour index: 102030 gives 16, 32, 48. Indexes 17 and 31
        // fall back to black text on white. White text turns black when it is embossed but stays
        // white otherwise. A shade packs foreground in its low five bits, background in the next
        // five and the pattern above them: 0446 is pattern 1, background 2, foreground 6, and the
        // dense pattern shows its foreground, red.
        CanvasColor text, back;
    } cases[] = {
        {"", 0, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"b i caps smallcaps", kStyleBold | kStyleItalic | kStyleAllCaps, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"smallcaps strike dstrike", kStyleSmallCaps | kStyleStrike, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"dstrike super", kStyleDoubleStrike | kStyleSuperscript, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"sub outline shadow", kStyleSubscript | kStyleOutline, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"shadow emboss", kStyleShadow, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"engrave", kStyleEngrave, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"emboss rgb=FFFFFF", kStyleEmboss, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"rgb=FFFFFF", 0, {0, 255, 255, 255}, {0, 255, 255, 255}},
        {"color=6", 0, {0, 255, 0, 0}, {0, 255, 255, 255}},
        {"color=9 rgb=102030", 0, {0, 16, 32, 48}, {0, 255, 255, 255}},
        {"color=16 hl=10", 0, {0, 192, 192, 192}, {0, 0, 128, 128}},
        {"color=17 hl=17", 0, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"color=31 hl=31", 0, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"shade=0446", 0, {0, 0, 0, 0}, {0, 255, 0, 0}},   // pattern 1 (dense): foreground 6
        {"shade=08C6", 0, {0, 0, 0, 0}, {0, 255, 0, 0}},   // pattern 2 (not dense): background index 6
        {"shade=FFFF", 0, {0, 0, 0, 0}, {0, 255, 255, 255}}, // pattern 63, background index 31: none
        {"under=1", kUnderlineSingle, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"under=55", kUnderlineLongDashHeavy, {0, 0, 0, 0}, {0, 255, 255, 255}},
        {"under=5", 0, {0, 0, 0, 0}, {0, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        ASSERT_TRUE(world.Load(std::string("para\nrun ") + c.run + " : a\n"));
        // This is a copy, so the conversion gets a pointer to it and not to the model's own run.
        CharacterProperties chp = world.model.Story(0).runs[0].chp;
        RunFormat f{};
        ASSERT_EQ(kQelOk, world.engine.ConvertRunFormat(&chp, &f)) << c.run;
        EXPECT_EQ(c.style, f.styleFlags) << c.run;
        EXPECT_TRUE(DrawColor(f.textColor, c.text.red, c.text.green, c.text.blue)) << c.run;
        EXPECT_TRUE(DrawColor(f.backColor, c.back.red, c.back.green, c.back.blue)) << c.run;
        // No case gives a size, so each of them gets the default of 10 points.
        EXPECT_EQ(10, f.sizePoints);
    }
}

TEST(RenderDrawing, ASelectedRunIsWhiteOnABlackBandAndBlueOnBlack) {
    RenderWorld world;
    DrawnLine d = DrawFirstLine(world, "para\nrun : ab cd\nselect 0 1 4\n");
    // Positions 1 to 4 hold "b c", from 6 to 24: a band 18 wide.
    EXPECT_EQ((std::vector<std::string>{"6,0,18,10"}), DrawBars(d.offscreen, 0, 0, 0)) << "the band spans the clip";
    std::vector<std::u16string> white, black;
    // Text that is not white counts as black here, so a piece in an unexpected colour lands in the
    // second list.
    for (const auto& t : DrawOps(d.offscreen, "Text")) (DrawColor(t.color, 255, 255, 255) ? white : black).push_back(t.text);
    EXPECT_EQ(std::vector<std::u16string>{u"b c"}, white);
    EXPECT_EQ((std::vector<std::u16string>{u"a", u"d"}), black);
    // Drawn again without marking, the runs merge back.
    const uint32_t marked = world.engine.RunCount();
    LineRequest request = world.Request(0, 240);
    uint32_t next = 0;
    int32_t height = 0;
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
    EXPECT_EQ(marked - 2, world.engine.RunCount());

    RenderWorld blackWorld;
    // On a black highlight a black band would not show, so the selection of "ab" is a blue band,
    // 12 wide.
    DrawnLine b = DrawFirstLine(blackWorld, "para\nrun hl=1 : ab cd\nselect 0 0 2\n");
    EXPECT_EQ((std::vector<std::string>{"0,0,12,10"}), DrawBars(b.offscreen, 0, 0, 255));
}

TEST(RenderDrawing, HighlightsCoverTheTextBandOnlyAndNotTrailingSpaces) {
    RenderWorld world;
    DrawnLine d = DrawFirstLine(world, "para before=380 after=380\nrun hl=7 : ab  \n");
    // The line is 10 + 10 + 10 high, and the highlight covers only the middle part, where the text
    // stands. It is 12 wide and not 24, because the two trailing spaces get none.
    EXPECT_EQ((std::vector<std::string>{"0,10,12,10"}), DrawBars(d.offscreen, 255, 255, 0));
    const auto texts = DrawOps(d.offscreen, "Text");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(10, texts[0].point.y) << "the glyphs start below the space before";
    // The comment mark shows on yellow, the footnote mark in blue with a space on each side.
    RenderWorld marks;
    DrawnLine m = DrawFirstLine(marks, "para\nrun : a{fn}b{cm}\n");
    EXPECT_EQ((std::vector<std::string>{"30,0,24,10"}), DrawBars(m.offscreen, 255, 255, 0));
    // Starts as false, so the check also fails if the piece " 1 " is not drawn at all.
    bool blue = false;
    for (const auto& t : DrawOps(m.offscreen, "Text"))
        if (t.text == u" 1 ") blue = DrawColor(t.color, 0, 0, 255);
    EXPECT_TRUE(blue);
}

// Characters whose fractional advances moved them off the whole-pixel step of the canvas's drawing start
// a piece of their own at their own place; whole steps go out as one piece.
TEST(RenderDrawing, CharactersOffTheWholeStepAreDrawnAtTheirOwnPlaces) {
    struct Case {
        const char* run;
        std::vector<std::u16string> texts;
        // With a at 5.5 pixels the places are 0, 6, 11, 17. A piece that starts at 0 steps by 6
        // and would put its third character at 12, so a new piece starts at 11, and its next step,
        // 17, is right again. In "abab" the first three fall on 0, 6 and 12, but the last belongs
        // at 17 and not 18, and is drawn alone.
        std::vector<int32_t> xs;
    } cases[] = {
        {"run : bbbb", {u"bbbb"}, {0}},                          // whole advances: one piece
        {"run : aaaa", {u"aa", u"aa"}, {0, 11}},                 // 0, 6 | 11, 17
        {"run : aaaaaa", {u"aa", u"aa", u"aa"}, {0, 11, 22}},    // 0, 6 | 11, 17 | 22, 28
        {"run : abab", {u"aba", u"b"}, {0, 17}},                 // 0, 5.5, 11.5 | 17
        {"run : aa\nrun b : aa", {u"aa", u"aa"}, {0, 11}},      // a run starts where it stands: 11, 16.5
    };
    for (const Case& c : cases) {
        RenderWorld world;
        world.canvasWorld.factory.fineWidths[u'a'] = 352;
        DrawnLine d = DrawFirstLine(world, std::string("para\n") + c.run + "\n");
        std::vector<std::u16string> texts;
        std::vector<int32_t> xs;
        for (const auto& t : DrawOps(d.offscreen, "Text")) {
            texts.push_back(t.text);
            xs.push_back(t.point.x);
        }
        EXPECT_EQ(c.texts, texts) << c.run;
        EXPECT_EQ(c.xs, xs) << c.run;
    }
}

// The baseline is at 8 and the single underline in row 9. Underline 2 leaves out the blank between
// words, and blanks at the line's end get no underline. Beside a superscript the line is 14 high,
// and both runs share row 13, so the underline does not jump between them.
TEST(RenderDrawing, UnderlinesStrikesAndLeaders) {
    struct Case {
        const char* source;
        // Underline 4 is 2 pixels on and 2 off, 7 is 5 on and 2 off, and 39 is 8 on and 5 off; the
        // last dash is cut at the text's end, as in 14 + 4 = 18. The tab runs from 6 to 40, and
        // its leaders keep 2 pixels clear on each side: the solid one goes from 8 to 38, and the
        // dots stand at every fourth pixel from 8 to 36.
        std::vector<std::string> bars; // black bars
    } cases[] = {
        {"para\nrun under=1 : ab\n", {"0,9,12,1"}},
        {"para\nrun under=6 : ab\n", {"0,9,12,2"}},
        {"para\nrun under=3 : ab\n", {"0,8,12,1", "0,10,12,1"}},
        {"para\nrun under=2 : ab cd\n", {"0,9,12,1", "18,9,12,1"}},
        {"para\nrun under=4 : ab\nrun under=4 b : cd\n", {"0,9,2,1", "4,9,2,1", "8,9,2,1", "12,9,2,1", "16,9,2,1", "20,9,2,1"}},
        {"para\nrun under=7 : abc\n", {"0,9,5,1", "7,9,5,1", "14,9,4,1"}},
        {"para\nrun under=39 : abcd\n", {"0,9,8,1", "13,9,8,1"}},
        {"para\nrun strike : ab\n", {"0,5,12,1"}},
        {"para\nrun dstrike : ab\n", {"0,4,12,1", "0,6,12,1"}},
        {"para\nrun under=1 : ab   \n", {"0,9,12,1"}},
        {"para\nrun under=1 : ab\nrun under=1 super : cd\n", {"0,13,12,1", "12,13,12,1"}},
        {"para tabs=1520L.1\nrun : a{tab}b\n", {"8,7,2,1", "12,7,2,1", "16,7,2,1", "20,7,2,1", "24,7,2,1", "28,7,2,1", "32,7,2,1", "36,7,2,1"}},
        {"para tabs=1520L.3\nrun : a{tab}b\n", {"8,9,30,1"}},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        DrawnLine d = DrawFirstLine(world, c.source);
        EXPECT_EQ(c.bars, DrawBars(d.offscreen, 0, 0, 0)) << c.source;
    }
}

// Each segment of the wave is one stroke, down from row 9 to 11 or back up. "ab" is 12 wide, so
// the first goes from 0 to 6 and the second, from 7, is cut at 12. Kinds 27 and 43 draw each
// stroke a second time, one and two rows lower, which is the room their taller lines need.
TEST(RenderDrawing, WavesFollowSevenPixelSegments) {
    struct Case {
        const char* run;
        size_t lines;
    } cases[] = {{"under=11", 2}, {"under=27", 4}, {"under=43", 4}};
    for (const Case& c : cases) {
        RenderWorld world;
        DrawnLine d = DrawFirstLine(world, std::string("para\nrun ") + c.run + " : ab\n");
        const auto lines = DrawOps(d.offscreen, "DrawLine");
        ASSERT_EQ(c.lines, lines.size()) << c.run;
        EXPECT_EQ(0, lines[0].point.x);
        EXPECT_EQ(9, lines[0].point.y);
        EXPECT_EQ(6, lines[0].point2.x);
        EXPECT_EQ(11, lines[0].point2.y);
        // Where strokes are doubled, the repeat of the first segment comes straight after it, so
        // the second segment is at index 2.
        const auto& second = lines[c.lines == 2 ? 1 : 2];
        EXPECT_EQ(7, second.point.x);
        EXPECT_EQ(11, second.point.y);
        EXPECT_EQ(12, second.point2.x);
        EXPECT_EQ(9, second.point2.y);
        if (c.lines == 4) {
            EXPECT_EQ(std::string(c.run) == "under=27" ? 10 : 11, lines[1].point.y) << "drawn again lower";
        }
    }
}

TEST(RenderDrawing, MarkersPicturesRulesAndTheCopyToTheScreen) {
    RenderWorld world;
    DrawnLine d = DrawFirstLine(world, "para pagebefore=1\nrun : a{obj:1}b{pic:5:620:620}\n");
    ASSERT_EQ(1u, world.canvasWorld.canvas.bitmaps.size());
    EXPECT_EQ(kBitmapTextBoxMarker, world.canvasWorld.canvas.bitmaps[0].kind);
    EXPECT_TRUE(world.canvasWorld.canvas.bitmaps[0].offscreen);
    EXPECT_EQ(6, world.canvasWorld.canvas.bitmaps[0].point.x);
    // The rule takes 11 rows and the picture lifts the baseline 48 below them, to 59. The marker
    // is 15 high and stands on it, so its top is at 44.
    EXPECT_EQ(11 + 48 - 15, world.canvasWorld.canvas.bitmaps[0].point.y) << "on the baseline below the rule's space";
    // The text box takes 17 pixels after the "a", and the "b" 6 more: 6 + 17 + 6 = 29.
    EXPECT_EQ((std::vector<std::string>{"29,11,48,48"}), DrawBars(d.offscreen, 192, 192, 192)) << "the placeholder";
    const auto rules = DrawBars(d.offscreen, 0, 0, 0);
    ASSERT_FALSE(rules.empty());
    EXPECT_EQ("0,5,240,1", rules[0]) << "the page-break rule";
    const auto copies = DrawOps(d.screen, "Copy");
    // The line is built offscreen and reaches the screen in a single copy, at the row the request
    // gave.
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(world.canvasWorld.canvas.Offscreen(), copies[0].source);
    EXPECT_EQ(100, copies[0].point.y);
    EXPECT_EQ(int32_t(world.engine.LineHeight()), copies[0].rect.height);

    // A part of the line: the copy starts at copyY and is cut at the line's end.
    LineRequest request = world.Request(0, 240);
    uint32_t next = 0;
    int32_t height = 0;
    world.canvasWorld.canvas.Screen()->calls.clear();
    // The copy takes 200 by 100 pixels from (5, 2) of the line and puts them at (10, 200). The
    // line is lower than that, so the height is cut to what remains below row 2.
    const DrawRequest part{{10, 200, 200, 100}, 5, 2, {0, 0, 240, 100}, 0, 0, false};
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, &part));
    const auto partCopies = world.canvasWorld.canvas.Screen()->Ops("Copy");
    ASSERT_EQ(1u, partCopies.size());
    EXPECT_EQ(5, partCopies[0].rect.x);
    EXPECT_EQ(2, partCopies[0].rect.y);
    EXPECT_EQ(200, partCopies[0].rect.width);
    EXPECT_EQ(height - 2, partCopies[0].rect.height);
    EXPECT_EQ(10, partCopies[0].point.x);

    // Nothing reaches the screen while immediate drawing is clear.
    world.canvasWorld.canvas.immediateDrawing = 0;
    world.canvasWorld.canvas.Screen()->calls.clear();
    // The call still succeeds with immediate drawing clear; only the copy is left out.
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, &part));
    EXPECT_TRUE(world.canvasWorld.canvas.Screen()->calls.empty());
}

TEST(RenderDrawing, AListNumberAndAPageBreakLine) {
    RenderWorld world;
    DrawnLine d = DrawFirstLine(world, "para list=1 number=1. follow=2 left=760 first=-760\nrun under=1 : ab\n");
    bool number = false;
    for (const auto& t : DrawOps(d.offscreen, "Text"))
        if (t.text == u"1.") number = t.point.x == 0;
    EXPECT_TRUE(number);
    RenderWorld breaks;
    ASSERT_TRUE(breaks.Load("para\nrun : {page}ab\n"));
    LineRequest request = breaks.Request(0, 240);
    uint32_t next = 0;
    int32_t height = 0;
    const DrawRequest draw{{0, 0, 240, 20}, 0, 0, {0, 0, 240, 20}, 0, 0, false};
    ASSERT_EQ(kQelOk, breaks.engine.LayoutLine(&request, &next, &height, &draw));
    // The break is a line of its own, one character long, so "ab" starts the next line at 1. It is
    // 11 high, just the space of the rule, which is drawn in its middle row, 5.
    EXPECT_EQ(1u, next);
    EXPECT_EQ(11, height);
    EXPECT_EQ((std::vector<std::string>{"0,5,240,1"}), DrawBars(breaks.canvasWorld.canvas.Offscreen()->calls, 0, 0, 0));
}

}  // namespace scribon
