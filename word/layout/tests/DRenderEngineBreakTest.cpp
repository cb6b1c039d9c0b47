// Line breaking worked by hand on the fixed-metric canvas (6 pixels a character, ascent 8, descent 2; on the
// 240-pixel screen 38 twips a pixel, 37 pixels an inch, default tabs every 18 pixels, end marks 2 wide).
#include "LayoutTestWorld.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// The tests here lay out short paragraphs, written in a small source notation, and compare the
// lines that come back with results worked out in pixels. BreakLayout loads the source and
// collects the laid lines; BreakLineTexts and BreakShow turn them into text that can be compared
// and printed. A test that needs what the engine keeps for a single line, such as its records,
// runs, number or dropped spaces, first lays out or locates that line again, because laying out
// the whole source can leave the engine on a later line.
std::vector<std::u16string> BreakLineTexts(const std::vector<LaidLine>& lines) {
    std::vector<std::u16string> out;
    for (const LaidLine& l : lines) out.push_back(l.text);
    return out;
}

// Puts each line in brackets, so a blank at a line's end and the place of each break show in a
// failure message. The paragraph mark becomes a visible \r. Characters from 128 up all show as
// "?", so for them a comparison of shown texts checks number and place but not which character it
// is.
std::string BreakShow(const std::vector<std::u16string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        out += "[";
        for (char16_t c : t) out += c == 13 ? std::string("\\r") : c < 128 ? std::string(1, char(c)) : std::string("?");
        out += "]";
    }
    return out;
}

// Lays out one paragraph's lines and answers them.
std::vector<LaidLine> BreakLayout(RenderWorld& world, const std::string& source, int32_t width) {
    std::vector<LaidLine> lines;
    // These checks are EXPECT and not ASSERT because gtest's fatal checks need a function that
    // returns void. After a failed load the function still returns, perhaps with no lines, so
    // callers check the count before they index.
    EXPECT_TRUE(world.Load(source)) << world.model.parseError;
    EXPECT_EQ(kQelOk, world.LayoutAll(width, &lines));
    return lines;
}

// Aligns the held line (as drawing or locating does) by locating its start.
void BreakAlign(RenderWorld& world, uint32_t start, int32_t width) {
    LineRequest request = world.Request(start, width);
    // A known position goes in and its x comes out; the x is thrown away here, since the call is
    // made for the aligned records it leaves in the engine. The four null arguments are results
    // this helper does not ask for.
    uint32_t position = start;
    int32_t x = 0;
    ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &position, &x, false, nullptr, nullptr, nullptr, nullptr));
}

std::vector<int32_t> BreakXs(const DRenderEngine& engine) {
    std::vector<int32_t> xs;
    // The bound is inclusive because one closing record follows the last character and holds the
    // line's right end. "ab" with its paragraph mark has three characters but four places: 0, 6,
    // 12 and 14.
    for (uint32_t k = 0; k <= engine.CharCount(); ++k) xs.push_back(engine.Char(k).x);
    return xs;
}

} // namespace

// A line takes characters while they end within the width, an exact fit included, and then goes
// back to the last blank. Blanks after the last word may hang past the edge. With no blank to go
// back to, the word is cut at the last character that fits, and a line takes at least one
// character even at width 1.
TEST(RenderBreaking, LinesBreakAtBlanksAndLongWordsWhereTheyOverflow) {
    struct Case {
        const char* para;
        const char* text;
        int32_t width;
        // At 60, "aaaa bbbb " ends exactly on the edge; at 50 the second word would end at 54, so
        // the break moves to the first blank. In "aaaaaaaa{tab}b" the tab reaches 54, but b would
        // end at 60, past 56, and the tab moves down with it. A hyphen, em dash or optional hyphen
        // gives no place to break: "aaa-bbb" is 42 wide and at 36 is cut after six characters. A
        // page break stands on a line of its own, while a {br} stays at the end of the line it
        // closes.
        std::vector<std::u16string> lines;
    } cases[] = {
        {"", "aaaa bbbb cccc", 60, {u"aaaa bbbb ", u"cccc\r"}},
        {"", "aaaa bbbb cccc", 50, {u"aaaa ", u"bbbb ", u"cccc\r"}},
        {"", "abcdefghijklmnop", 60, {u"abcdefghij", u"klmnop\r"}},
        {"", "aaaa      bbbb", 48, {u"aaaa      ", u"bbbb\r"}},
        {"", "aaaaaa{tab}bbbbbb", 60, {u"aaaaaa", u"\tbbbbbb\r"}},
        {"", "aaaaaaaa{tab}b", 56, {u"aaaaaaaa", u"\tb\r"}},
        {"", "ab{page}cd", 100, {u"ab", u"\f", u"cd\r"}},
        {"", "ab{br}cd", 100, {u"ab\v", u"cd\r"}},
        {"", "abc", 1, {u"a", u"b", u"c\r"}},
        {"", "aaa-bbb ccc", 42, {u"aaa-bbb ", u"ccc\r"}},
        {"", "aaa-bbb ccc", 36, {u"aaa-bb", u"b ccc\r"}},
        {"", "aaa{mdash}bbb ccc", 36, {u"aaa\u2014bb", u"b ccc\r"}},
        {"", "aa{nbsp}bb cc", 36, {u"aa\u00a0bb ", u"cc\r"}},
        {"", "aaaaa bb{opt}bbbbbb", 60, {u"aaaaa ", u"bb\x1f" u"bbbbbb\r"}},
        {"", "aaa", 240, {u"aaa\r"}},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps fonts, canvas and the engine's held line from carrying
        // over into the next one.
        RenderWorld world;
        const std::string source = std::string("para ") + c.para + "\nrun : " + c.text + "\n";
        const auto lines = BreakLayout(world, source, c.width);
        EXPECT_EQ(BreakShow(c.lines), BreakShow(BreakLineTexts(lines))) << c.text << " at " << c.width;
    }
}

// Advances with fractions (in 1/64 pixel; every character still 6 whole pixels for drawing): each character
// stands at the nearest pixel to the sum of the exact advances before it, and a line is full when the exact
// sum passes the width, even where the rounded one does not.
TEST(RenderBreaking, FractionalAdvancesPlaceCharactersAndBreakOnTheExactSum) {
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::u16string> lines;
        std::vector<int32_t> firstXs; // the first line's records, the closing one included
    } cases[] = {
        // a = 5.5 px: 0, 5.5, 11, 16.5, 22 (halves round up), then the end mark 2 wide.
        {"aaaa", 240, {u"aaaa\r"}, {0, 6, 11, 17, 22, 24}},
        // Whole widths would end the second word at 54; the exact sum ends it at 50.
        {"aaaa aaaa", 50, {u"aaaa aaaa\r"}, {0, 6, 11, 17, 22, 28, 34, 39, 45, 50, 52}},
        {"aaaa aaaa", 49, {u"aaaa ", u"aaaa\r"}, {0, 6, 11, 17, 22, 28}},
        // d = 5.59375 px: eight end at 44.75 (45), nine at 50.34 (50, but past a width of 50).
        {"dddddddd", 45, {u"dddddddd\r"}, {0, 6, 11, 17, 22, 28, 34, 39, 45, 47}},
        {"ddddddddd", 50, {u"dddddddd", u"d\r"}, {0, 6, 11, 17, 22, 28, 34, 39, 45}},
        // After a tab the place starts on the stop's pixel again: 18, 23.5, 29.
        {"a{tab}aaa", 240, {u"a\taaa\r"}, {0, 6, 18, 24, 29, 35, 37}},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        // 352/64 is 5.5 pixels and 358/64 is 5.59375. The blank has no entry and stays 6 wide, so
        // "aaaa aaaa" ends at 22 + 6 + 22 = 50: it fits a width of 50 and breaks at 49.
        world.canvasWorld.factory.fineWidths[u'a'] = 352;
        world.canvasWorld.factory.fineWidths[u'd'] = 358;
        const auto lines = BreakLayout(world, std::string("para\nrun : ") + c.text + "\n", c.width);
        EXPECT_EQ(BreakShow(c.lines), BreakShow(BreakLineTexts(lines))) << c.text << " at " << c.width;
        // The text check above does not stop the test, so the first line is read only if there is
        // one.
        if (!lines.empty()) EXPECT_EQ(c.firstXs, lines[0].xs) << c.text << " at " << c.width;
    }
}

TEST(RenderBreaking, HangingSpacesAreDroppedBeyondTheEdge) {
    RenderWorld world;
    const auto lines = BreakLayout(world, "para\nrun : aaaa      bbbb\n", 48);
    ASSERT_EQ(2u, lines.size());
    // The layout above went through both lines. Laying out position 0 again brings back the first
    // one, whose counts are read below.
    LineRequest request = world.Request(0, 48);
    uint32_t next = 0;
    int32_t height = 0;
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
    EXPECT_EQ(10u, next) << "the hanging spaces stay in the line";
    // The letters end at 24 and six spaces would reach 60. Four of them fit up to 48 and are
    // counted as trimmed; the other two get no record but still belong to the line, so the next
    // line starts at 10. An index far past the end answers the position after the last kept
    // record, 4 + 4 = 8.
    EXPECT_EQ(8u, world.engine.IndexToPosition(100)) << "the two spaces past 48 pixels are dropped";
    EXPECT_EQ(4u, world.engine.trimmedCount);
    EXPECT_EQ(2u, world.engine.droppedCount);
}

// A tab goes to the first stop beyond the place where the text stands, so "aaa", which ends right
// on 18, moves on to 36. A paragraph's own stops are given in twips: 760 is 20 pixels and 1520 is
// 40. A stop already passed is skipped, as 380 (10 pixels) is after "aaaa", which ends at 24. A B
// stop draws no text to it, and the default stop at 18 is used.
TEST(RenderBreaking, TabStops) {
    struct Case {
        const char* para;
        const char* text;
        int32_t width;
        // For the stop at 40, "bcd" is 18 wide: R starts it at 22 and C at 31. D puts the point of
        // "12.5" on 40, so the text starts at 28; "125" has no point and ends at 40 like R. A
        // right stop beyond the line is brought back to its edge, 120 - 6 = 114. With a hanging
        // indent the tab goes to the indent at 20 and passes over the default 18. The ptab cases
        // measure from the line itself: its right end, or its middle at 60 - 3 = 57.
        std::vector<int32_t> xs; // records after the tab
        // Index in the line's records of the first character after the tab; the expected places
        // are compared from there on.
        uint32_t firstAfterTab;
    } cases[] = {
        {"", "a{tab}b", 240, {18, 24}, 2},
        {"", "aaa{tab}b", 240, {36, 42}, 4},
        {"tabs=760L", "a{tab}b", 240, {20, 26}, 2},
        {"tabs=760B", "a{tab}b", 240, {18, 24}, 2},
        {"tabs=1520R", "a{tab}bcd", 240, {22, 28, 34, 40}, 2},
        {"tabs=1520C", "a{tab}bcd", 240, {31, 37, 43, 49}, 2},
        {"tabs=1520D", "a{tab}12.5", 240, {28, 34, 40, 46}, 2},
        {"tabs=1520D", "a{tab}125", 240, {22, 28, 34}, 2},
        {"tabs=9000R", "a{tab}b", 120, {114, 120}, 2},
        {"left=760 first=-760", "a{tab}b", 240, {20, 26}, 2},
        {"tabs=380L,1520L", "aaaa{tab}b", 240, {40, 46}, 5},
        {"", "a{ptab:2:0}b", 120, {114, 120}, 2},
        {"", "a{ptab:1:0}b", 120, {57, 63}, 2},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines = BreakLayout(world, std::string("para ") + c.para + "\nrun : " + c.text + "\n", c.width);
        ASSERT_FALSE(lines.empty());
        const auto& xs = lines[0].xs;
        for (size_t k = 0; k < c.xs.size(); ++k) {
            // A line that broke early has fewer records than expected. Stopping here keeps the
            // next line from reading past the end.
            ASSERT_LT(c.firstAfterTab + k, xs.size()) << c.para << " " << c.text;
            EXPECT_EQ(c.xs[k], xs[c.firstAfterTab + k]) << c.para << " " << c.text << " record " << c.firstAfterTab + k;
        }
    }
}

TEST(RenderBreaking, TabLeadersAreKeptInTheTabRun) {
    struct Case {
        const char* tabs;
        // The value expected in the run's leader bits. Source kinds 4 and 5 have no value of their
        // own and come out as 3 and 1; a stop without a kind gives 0.
        uint32_t leader;
    } cases[] = {{"1520L.1", 1}, {"1520L.2", 2}, {"1520L.3", 3}, {"1520L.4", 3}, {"1520L.5", 1}, {"1520L", 0}};
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines = BreakLayout(world, std::string("para tabs=") + c.tabs + "\nrun : a{tab}b\n", 240);
        LineRequest request = world.Request(0, 240);
        uint32_t next = 0;
        int32_t height = 0;
        ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
        // The tab has a run to itself: run 0 holds "a" and run 1 the tab, which carries the leader
        // in its flags.
        ASSERT_GE(world.engine.RunCount(), 2u);
        EXPECT_EQ(c.leader, (world.engine.Run(1).runFlags & kRunLeaderMask) >> kRunLeaderShift) << c.tabs;
    }
}

TEST(RenderBreaking, IndentsAndNarrowWidths) {
    struct Case {
        int32_t width;
        int32_t firstX;
        size_t firstCount;
        // The indents are 20 left, 10 right and 10 more on the first line. At 120 the first line
        // runs from 30 to 110, which holds 13 characters, and the second starts at 20. At 50 the
        // full indents would leave too little, so they shrink: both lines start at 7 and the
        // first-line indent is gone. At 36, less than an inch, no indent is left and six
        // characters fill the line.
        int32_t secondX;
    } cases[] = {{120, 30, 13, 20}, {50, 7, 6, 7}, {36, 0, 6, 0}};
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines =
            BreakLayout(world, "para left=760 right=380 first=380\nrun : aaaaaaaaaaaaaaaaaaaaaaaaa\n", c.width);
        ASSERT_GE(lines.size(), 2u) << c.width;
        EXPECT_EQ(c.firstX, lines[0].xs[0]) << c.width;
        EXPECT_EQ(c.firstCount, lines[0].text.size()) << c.width;
        EXPECT_EQ(c.secondX, lines[1].xs[0]) << c.width;
    }
}

// A large indent leaves an inch of the line: a word that fits the line but not what the indent leaves of it
// starts further left instead of being cut without a hyphen; a word longer than the line is cut as before,
// and a line holding more than the word breaks at its blank.
TEST(RenderBreaking, AWordALargeIndentLeavesNoRoomForStartsFurtherLeft) {
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::u16string> lines;
        // The indent of 3800 twips is 100 pixels, but an inch of 37 is kept free, so lines start
        // at 120 - 37 = 83 and hold six characters. A word of eight is 48 wide and starts at 120 -
        // 48 = 72; the blank or end mark after it does not count. Of 25 letters, 150 wide, six are
        // cut off at 83, and the other 19 take 114 and fit on one line.
        int32_t firstX;
    } cases[] = {
        {"aaaaaaaa bb", 120, {u"aaaaaaaa ", u"bb\r"}, 72},
        {"aaaaaaaa", 120, {u"aaaaaaaa\r"}, 72},
        {"bb aaaaaaaa", 120, {u"bb ", u"aaaaaaaa\r"}, 83},
        // Longer than the line: cut where the indent leaves it, and its rest then fits further left.
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", 120, {u"aaaaaa", u"aaaaaaaaaaaaaaaaaaa\r"}, 83},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines = BreakLayout(world, std::string("para left=3800\nrun : ") + c.text + "\n", c.width);
        EXPECT_EQ(BreakShow(c.lines), BreakShow(BreakLineTexts(lines))) << c.text;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(c.firstX, lines[0].xs[0]) << c.text;
    }
}

TEST(RenderBreaking, AlignmentJustifyAndDistribute) {
    struct Case {
        const char* para;
        const char* text;
        int32_t width;
        // "aa bb cc" is 48 wide, which leaves 12 pixels. Justified (3), they go to the two blanks,
        // 6 each, so the second word starts at 24. Distributed (4), they go to the seven gaps
        // between the eight characters: 12/7 is 1 with 5 over, so the first five gaps get 2 and
        // the last two get 1. The trailing blank takes no share and stands past the edge, from 60
        // to 66. Centring and right alignment leave out the end mark, so "ab" starts at 24 or 48.
        std::vector<int32_t> xs;
    } cases[] = {
        {"align=0", "aa bb cc dd ee", 60, {0, 6, 12, 18, 24, 30, 36, 42, 48, 54}},
        {"align=3", "aa bb cc dd ee", 60, {0, 6, 12, 24, 30, 36, 48, 54, 60, 66}},
        {"align=4", "aa bb cc dd ee", 60, {0, 8, 16, 24, 32, 40, 47, 54, 60, 66}},
        {"align=1", "ab", 60, {24, 30, 36, 38}},
        {"align=2", "ab", 60, {48, 54, 60, 62}},
        {"align=3", "ab", 60, {0, 6, 12, 14}},
        {"align=4", "ab", 60, {0, 54, 60, 62}},
        {"align=3", "a{tab}b c d e f g h i", 60, {0, 6, 18, 24, 30, 36, 42, 48, 54, 60, 66}},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        BreakLayout(world, std::string("para ") + c.para + "\nrun : " + c.text + "\n", c.width);
        // The records are read only after this call, which holds the first line again and puts it
        // in its aligned places.
        BreakAlign(world, 0, c.width);
        EXPECT_EQ(c.xs, BreakXs(world.engine)) << c.para << " " << c.text;
    }
    // The paragraph's last line is not justified; distributed text is.
    RenderWorld world;
    const auto lines = BreakLayout(world, "para align=3\nrun : aa bb cc dd ee\n", 60);
    ASSERT_EQ(2u, lines.size());
    // The second line is "dd ee" with its mark. Its blank stays 6 wide although 30 pixels are
    // free.
    BreakAlign(world, lines[1].start, 60);
    EXPECT_EQ((std::vector<int32_t>{0, 6, 12, 18, 24, 30, 32}), BreakXs(world.engine));
}

// A closing mark or small kana may not start a line and an opening bracket may not end one; other
// characters here can be parted anywhere. At 12 "中文" would fit, but "。" would then start the next
// line, so "文" moves down with it. In the same way "い" goes with "っ", and "「" goes down to "文".
TEST(RenderBreaking, ChineseAndJapaneseLinesKeepTheirMarks) {
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"中文。中文", 18, {u"中文。", u"中文\r"}},
        {"中文。中文", 12, {u"中", u"文。", u"中文\r"}},
        {"中「文字", 12, {u"中", u"「文", u"字\r"}},
        {"あいっう", 12, {u"あ", u"いっ", u"う\r"}},
        {"一二三四五六", 12, {u"一二", u"三四", u"五六\r"}},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines = BreakLayout(world, std::string("para\nrun : ") + c.text + "\n", c.width);
        // The strings are compared directly, because BreakShow would turn all these characters
        // into "?".
        EXPECT_EQ(c.lines, BreakLineTexts(lines)) << c.text << " at " << c.width;
    }
}

TEST(RenderBreaking, ListNumbers) {
    struct Case {
        const char* para;
        // The number "1." is 12 wide. After it, follow=0 goes on to the indent at 20, follow=1
        // leaves 2 pixels (14) and follow=2 leaves none (12). With numalign=2 the number ends
        // where the text starts, 20 - 12 = 8. With numalign=1 and no indent it still starts at 0
        // and not left of the line.
        int32_t numberX, firstX, secondX;
    } cases[] = {
        {"list=1 number=1. numalign=0 follow=0 left=760 first=-760", 0, 20, 20},
        {"list=1 number=1. numalign=0 follow=1 left=760 first=-760", 0, 14, 20},
        {"list=1 number=1. numalign=0 follow=2 left=760 first=-760", 0, 12, 20},
        {"list=1 number=1. numalign=2 follow=2 left=760 first=0", 8, 20, 20},
        {"list=1 number=1. numalign=1 follow=2", 0, 12, 0},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines = BreakLayout(world, std::string("para ") + c.para + "\nrun : aaaaa bbbbb\n", 60);
        ASSERT_EQ(2u, lines.size()) << c.para;
        EXPECT_EQ(c.firstX, lines[0].xs[0]) << c.para;
        EXPECT_EQ(c.secondX, lines[1].xs[0]) << c.para;
        // Only the paragraph's first line carries the number, so that line is laid out again
        // before the number's place and width are read.
        LineRequest request = world.Request(0, 60);
        uint32_t next = 0;
        int32_t height = 0;
        ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
        EXPECT_EQ(c.numberX, world.engine.numberX) << c.para;
        EXPECT_EQ(12, world.engine.numberWidth) << c.para;
    }
    // A bullet of a symbol font that is missing becomes a bullet of Arial.
    RenderWorld world;
    world.canvasWorld.factory.fonts.missingFaces.insert(u"Symbol");
    BreakLayout(world, "para list=1 number={u:B7} numfont=1 follow=2\nrun : a\n", 60);
    LineRequest request = world.Request(0, 60);
    uint32_t next = 0;
    int32_t height = 0;
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&request, &next, &height, nullptr));
    // Both the font and the text change: -1 replaces the font index 1 that the paragraph gave, and
    // B7, a code in the symbol font, becomes U+2022, which an ordinary font can show.
    EXPECT_EQ(-1, world.engine.numberFormat.fontIndex);
    EXPECT_EQ(0x2022, world.engine.numberText.GetWideText()[0]);
}

// The first line bears the space before, and the last one the space after. Negative spaces count
// as none. With mult=1 the line value is in 240ths of the text's height, so 480 doubles it to 20,
// but 120 does not press it below 10. A page break before adds 11 pixels for its rule. Underlines
// that reach below the descent add the rows they need: the double one's lower bar is in row 10,
// which makes 11.
TEST(RenderBreaking, LineHeights) {
    struct Case {
        const char* para;
        const char* run;
        std::vector<int32_t> heights;
    } cases[] = {
        {"", "", {10, 10}},
        {"before=380 after=190", "", {20, 15}},
        {"before=-1 after=-5000", "", {10, 10}},
        {"mult=0 line=-456", "", {16, 16}},
        {"mult=0 line=456", "", {16, 16}},
        {"mult=0 line=100", "", {10, 10}},
        {"mult=1 line=480", "", {20, 20}},
        {"mult=1 line=120", "", {10, 10}},
        {"pagebefore=1", "", {21, 10}},
        {"", "super", {14, 14}},
        {"", "sub", {14, 14}},
        {"", "under=1", {10, 10}},
        {"", "under=3", {11, 11}},
        {"", "under=11", {12, 12}},
        {"", "under=27", {13, 13}},
        {"", "under=43", {14, 14}},
        {"", "sub under=1", {14, 14}},
    };
    for (const Case& c : cases) {
        RenderWorld world;
        const auto lines =
            BreakLayout(world, std::string("para ") + c.para + "\nrun " + c.run + " : aaaa bbbb cccc\n", 60);
        std::vector<int32_t> heights;
        for (const auto& l : lines) heights.push_back(l.height);
        EXPECT_EQ(c.heights, heights) << c.para << " / " << c.run;
    }
}

// Contextual spacing: a paragraph that asks for it leaves out its space before when the paragraph before
// has its style and its space after when the paragraph after has its style (a list's items packed, the
// space kept round the list). 380 twips are 10 pixels; a line of text is 10.
TEST(RenderBreaking, ContextualSpacingLeavesOutTheSpaceBetweenParagraphsOfOneStyle) {
    struct Case {
        const char* paras[3];
        // Each paragraph decides only about its own spaces. In the fourth case the middle one
        // drops both of its own and is 10 high, while its neighbours, which do not ask, keep
        // theirs and stay at 30. In the last case the second paragraph keeps its space before,
        // since the style above differs, and drops the one after: 20.
        std::vector<int32_t> heights;
    } cases[] = {
        {{"style=1 contextual", "style=1 contextual", "style=1 contextual"}, {20, 10, 20}},
        {{"style=1", "style=1", "style=1"}, {30, 30, 30}},
        {{"style=1 contextual", "style=2 contextual", "style=1 contextual"}, {30, 30, 30}},
        {{"style=1", "style=1 contextual", "style=1"}, {30, 10, 30}},
        {{"style=0", "style=1 contextual", "style=1 contextual"}, {30, 20, 20}},
    };
    for (const Case& c : cases) {
        std::string source;
        for (const char* p : c.paras) source += std::string("para before=380 after=380 ") + p + "\nrun : ab\n";
        RenderWorld world;
        const auto lines = BreakLayout(world, source, 240);
        std::vector<int32_t> heights;
        for (const auto& l : lines) heights.push_back(l.height);
        EXPECT_EQ(c.heights, heights) << c.paras[0] << " / " << c.paras[1] << " / " << c.paras[2];
    }
}

TEST(RenderBreaking, PositionsAndXs) {
    RenderWorld world;
    BreakLayout(world, "para\nrun : ab cd\n", 240);
    struct Case {
        int32_t x;
        bool keepAfterEnd;
        uint32_t position;
        // The x moves to the nearest character edge, and a place exactly halfway goes right: 2
        // gives 0, but 3 gives 6. Past the end the answer is the place before the paragraph mark,
        // 5 at 30, unless keepAfterEnd is set, which gives 6 at 32.
        int32_t snapped;
    } cases[] = {{-5, false, 0, 0},  {2, false, 0, 0},   {3, false, 1, 6},   {13, false, 2, 12},
                 {15, false, 3, 18}, {31, false, 5, 30}, {100, false, 5, 30}, {100, true, 6, 32}};
    LineRequest request = world.Request(0, 240);
    for (const Case& c : cases) {
        // An unknown position asks for it to be found from x. The loop further down gives a known
        // position and gets its x back.
        uint32_t position = kQelUnknown;
        int32_t x = c.x;
        ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &position, &x, c.keepAfterEnd, nullptr, nullptr, nullptr,
                                                    nullptr));
        EXPECT_EQ(c.position, position) << c.x;
        EXPECT_EQ(c.snapped, x) << c.x;
    }
    for (uint32_t position : {0u, 3u, 5u, 6u}) {
        int32_t x = -1;
        uint32_t at = position;
        ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &at, &x, false, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(position == 6 ? 32 : int32_t(position) * 6, x) << position;
    }
    bool found = false;
    uint32_t end = 0;
    ASSERT_EQ(kQelOk, world.engine.GetFirstWordEnd(&request, &found, &end));
    EXPECT_TRUE(found);
    EXPECT_EQ(2u, end);
}

TEST(RenderBreaking, ObjectsUnderATap) {
    RenderWorld world;
    BreakLayout(world, "para\nrun : a{fn}b{obj:1}c{obj:3}d{pic:5:620:620}e\nrun tag=2 : t\n", 240);
    struct Case {
        int32_t x;
        uint32_t kind;
        // Each object takes one position but its own width: the note mark runs from 6 to 24, the
        // text box from 30 to 47, the picture from 76 to 125. A tap at 35 therefore answers
        // position 3. Plain text answers no object and an unknown position.
        uint32_t position;
    } cases[] = {{3, kObjectNone, kQelUnknown},  {10, kObjectFootnote, 1},        {35, kObjectTextBox, 3},
                 {60, kObjectUnknown, 5},        {90, kObjectMissingPicture, 7},  {133, kObjectTaggedRun, 9}};
    LineRequest request = world.Request(0, 240);
    for (const Case& c : cases) {
        // The results start at 99 so that an output left unwritten shows as a failure, also where
        // no object is expected.
        uint32_t position = kQelUnknown, kind = 99, objectPosition = 99;
        int32_t x = c.x;
        ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &position, &x, false, nullptr, nullptr, &kind,
                                                    &objectPosition));
        EXPECT_EQ(c.kind, kind) << c.x;
        EXPECT_EQ(c.position, objectPosition) << c.x;
    }
    const std::vector<int32_t> xs{0, 6, 24, 30, 47, 53, 70, 76, 125, 131, 137, 139};
    EXPECT_EQ(xs, BreakXs(world.engine));
    // The caret beside a 48-pixel placeholder stands on the common baseline.
    uint32_t position = 0;
    int32_t x = 0, height = 0, top = 0;
    ASSERT_EQ(kQelOk, world.engine.LocateInLine(&request, &position, &x, false, &height, &top, nullptr, nullptr));
    EXPECT_EQ(10, height);
    // The placeholder raises the line's ascent to 48 while the text's own is 8, so the caret
    // starts 48 - 8 = 40 below the line's top and keeps the text's height of 10.
    EXPECT_EQ(40, top);
}

}  // namespace scribon
