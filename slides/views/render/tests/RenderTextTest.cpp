// Text in shapes on a recording canvas with fixed metrics (6-pixel characters, a font of s points s + 2
// pixels high) at a scale of one pixel per point (720 pixels over a 5760-unit slide): alignment, lines,
// anchoring, tabs, bullets and their symbol mapping, underlines, the width cache and MeasureText.
#include "slides/views/render/tests/RenderTestSupport.h"

#include <algorithm>
#include <set>

namespace vistrel {

namespace {

// A text box whose inner box starts at x 9 (the 72-unit inset) and is 200 pixels wide and 100 high.
const char* kBox = "shape 202 anchor 0 0 1672 800 text 0";

struct TextRun {
    RenderFixture f;
    std::vector<RenderCall> chars;
    explicit TextRun(const std::string& deck, bool fonts = false) {
        f.Load(deck, 0, fonts, 720, 540);
        EXPECT_EQ(f.renderer->Draw(), kQelOk);
        chars = f.canvas->Ops("Char");
    }
    std::u16string Text() const {
        std::u16string s;
        for (const RenderCall& c : chars) s += char16_t(c.character);
        return s;
    }
    std::vector<int32_t> LineYs() const {
        std::vector<int32_t> ys;
        for (const RenderCall& c : chars)
            if (ys.empty() || ys.back() != c.points[0].y) ys.push_back(c.points[0].y);
        return ys;
    }
};

TEST(RenderText, AlignmentPlacesTheLine) {
    struct Case {
        const char* prun;
        int32_t firstX;
    } cases[] = {
        {"", 9},                 // left
        {"prun 4 align 0", 9},
        {"prun 4 align 1", 97},  // 9 + (200 - 24) / 2
        {"prun 4 align 2", 184}, // 9 + 200 - 24 - 1
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 abcd\n") + c.prun + "\n" + kBox + "\n");
        ASSERT_EQ(t.chars.size(), 4u) << c.prun;
        EXPECT_EQ(t.chars[0].points[0].x, c.firstX) << c.prun;
        EXPECT_EQ(t.chars[3].points[0].x, c.firstX + 18) << c.prun;
    }
}

TEST(RenderText, WordsWrapIntoLinesAndBreaksEndThem) {
    struct Case {
        const char* text;
        const char* extra;
        size_t lines;
    } cases[] = {
        // Words of 11 characters (66 pixels) with a space: two fit in 200 pixels.
        {"aaaaaaaaaaa bbbbbbbbbbb ccccccccccc ddddddddddd", "", 2},
        // Without wrapping, one line per paragraph.
        {"aaaaaaaaaaa bbbbbbbbbbb ccccccccccc ddddddddddd", " prop wrapText 2", 1},
        // A line break (11) and a paragraph end (13) start lines.
        {"ab\x0b" "cd", "", 2},
        // A word wider than the box moves to a line of its own, even the first one, and runs past the edge.
        {"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww x", "", 2},
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 ") + c.text + "\n" + kBox + c.extra + "\n");
        EXPECT_EQ(t.LineYs().size(), c.lines) << c.text << c.extra;
    }
    TextRun two("slide 256\ntext 4\npara 0 ab\npara 0 cd\n" + std::string(kBox) + "\n");
    EXPECT_EQ(two.LineYs().size(), 2u);
    EXPECT_EQ(two.Text(), u"abcd"); // the paragraph end is not drawn
}

TEST(RenderText, AnchoringInTheBox) {
    // One line 14 pixels high, no final paragraph end: 14 + 14 / 4 = 17 pixels of text in a 100-pixel box.
    struct Case {
        const char* anchor;
        int32_t y;
    } cases[] = {
        {"", 0}, {" prop anchorText 0", 0}, {" prop anchorText 1", 41}, {" prop anchorText 2", 83},
        {" prop anchorText 4", 41}, {" prop anchorText 7", 83},
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 ab\n") + kBox + c.anchor + "\n");
        ASSERT_EQ(t.chars.size(), 2u) << c.anchor;
        EXPECT_EQ(t.chars[0].points[0].y, c.y) << c.anchor;
    }
    // Middle anchoring centres by default.
    TextRun centred(std::string("slide 256\ntext 4\npara 0 abcd\n") + kBox + " prop anchorText 1\n");
    EXPECT_EQ(centred.chars[0].points[0].x, 97);
}

TEST(RenderText, TabsStopAtTheDefaultTabWidthAndNeverDivideByZero) {
    struct Case {
        const char* prun;
        int32_t bX;
    } cases[] = {
        {"", 99},               // 720 units = 90 pixels: the stop after 6 is 90
        {"prun 3 tab 288", 45}, // 36-pixel stops: 6 -> 36 ... the next after 6 is 36
        {"prun 3 tab 1", 16},   // stops that scale below a pixel are a pixel apart: 6 -> 7
        {"prun 3 tab 0", 16},
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 a\tb\n") + c.prun + "\n" + kBox + "\n");
        ASSERT_EQ(t.chars.size(), 2u) << c.prun;
        EXPECT_EQ(t.chars[1].points[0].x, c.bX) << c.prun;
    }
}

TEST(RenderText, EveryCharacterIsMeasuredOnceAndWideGlyphsKeepTheirWidth) {
    for (const char* anchor : {"", " prop anchorText 1"}) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 one two three four five six seven\npara 0 eight\n") + kBox +
                  anchor + "\n");
        EXPECT_EQ(t.f.canvas->widthCalls, 39u) << anchor; // 38 characters and the paragraph end
    }
    RenderFixture f;
    f.Load(std::string("slide 256\ntext 4\npara 0 WWa\n") + "shape 202 anchor 0 0 5000 800 text 0 prop wrapText 2\n", 0,
           false, 720, 540);
    f.canvas->widths[u'W'] = 300; // a title letter at 200 %
    ASSERT_EQ(f.renderer->Draw(), kQelOk);
    const auto chars = f.canvas->Ops("Char");
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[1].points[0].x, 9 + 300);
    EXPECT_EQ(chars[2].points[0].x, 9 + 600);
}

TEST(RenderText, RunFontsSizesColoursAndUnderlines) {
    TextRun t("slide 256\nfont 2 Liberation Sans\nfont 1 Liberation Serif\ntext 4\npara 0 abcd\n"
              "crun 2 size 20 colour 255 style 5 font 1\ncrun 2 size 10\n" + std::string(kBox) + "\n");
    ASSERT_EQ(t.chars.size(), 4u);
    EXPECT_EQ(t.chars[0].fontSize, 20);
    EXPECT_EQ(t.chars[0].face, u"Liberation Serif");
    EXPECT_EQ(t.chars[0].fore.red, 255);
    EXPECT_EQ(t.chars[2].fontSize, 10);
    EXPECT_EQ(t.chars[2].face, u"Liberation Sans");
    // The underline of the first run ends where the second run starts; a 22-pixel line is 2 pixels thick.
    const auto lines = t.f.canvas->Ops("Line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points[0].x, 9);
    EXPECT_EQ(lines[0].points[1].x, 21);
    EXPECT_EQ(lines[0].lineWidth, 2);
    // A run without a size is 12 points whatever the zoom.
    RenderFixture small;
    small.Load("slide 256\ntext 4\npara 0 ab\n" + std::string(kBox) + "\n", 0, false, 320, 240);
    ASSERT_EQ(small.renderer->Draw(), kQelOk);
    EXPECT_EQ(small.canvas->Ops("Char")[0].fontSize, 12);
}

// A run in capitals is drawn and measured upper-cased; the runs beside it and the model's text keep their
// case.
TEST(RenderText, RunsInCapitalsDrawTheirLettersUpperCased) {
    const std::string xml = " flags 0x20000000";
    struct Case {
        const char* runs;
        const char16_t* drawn;
    } cases[] = {
        {"crun 3 caps 1\ncrun 3\n", u"AB\u00C9d\u00E9f"},
        {"crun 2\ncrun 4 caps 1\n", u"ab\u00C9D\u00C9F"},
        {"crun 3 caps 0\ncrun 3\n", u"ab\u00E9d\u00E9f"},
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 ab\u00E9d\u00E9f\n") + c.runs + kBox + xml + "\n");
        EXPECT_EQ(t.Text(), c.drawn) << c.runs;
    }
}

TEST(RenderText, BulletsTheirFontsAndTheSymbolMapping) {
    const std::string head = "slide 256\nfont 2 Liberation Sans\nfont 0 KelvanSymbolic Pi\nfont 0 Missing Face\n";
    struct Case {
        const char* name;
        std::string text;
        std::u16string drawn;
        bool noDefaultFont = false;
    } cases[] = {
        {"round bullet in the maker's symbol font", "text 4\npara 0 ab\nprun 2 bullet 1 char 0x2022 font 1\nbullettext \u2022\n",
         std::u16string(u"\x9F") + u"ab"},
        {"bullet in an ordinary font", "text 4\npara 0 ab\nprun 2 bullet 1 char 0x2013 font 0\nbullettext \u2013\n", u"\u2013ab"},
        {"numbered bullet whose font is missing", "text 4\npara 0 ab\nprun 2 bullet 1 char 0x31 font 2\nbullettext 1.\n", u"-ab", true},
        {"numbered bullet whose font is missing, over the default font",
         "text 4\npara 0 ab\nprun 2 bullet 1 char 0x31 font 2\nbullettext 1.\n", u"1.ab"},
        {"no bullet flag", "text 4\npara 0 ab\nprun 2 bullet 0 char 0x2022 font 1\nbullettext \u2022\n", u"ab"},
        // Without a bullet text the double answers as the file model: the paragraph's bullet character,
        // as a bullet character (mapped into the symbol font), or nothing when the bullet is off.
        {"the paragraph's own bullet character", "text 4\npara 0 ab\nprun 2 bullet 1 char 0x2022 font 1\n",
         std::u16string(u"\x9F") + u"ab"},
        {"the paragraph's own bullet character in an ordinary font", "text 4\npara 0 ab\nprun 2 bullet 1 char 0x2013 font 0\n",
         u"\u2013ab"},
        {"the paragraph's bullet off", "text 4\npara 0 ab\nprun 2 bullet 0 char 0x2022 font 1\n", u"ab"},
        {"the title gets none", "text 0\npara 0 ab\nprun 2 bullet 1 char 0x2022 font 1\nbullettext \u2022\n", u"ab"},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.fonts.faces = {u"Liberation Sans", u"Symbol", u"KelvanSymbolic Pi"};
        f.Load(head + c.text + kBox + "\n", 0, true, 720, 540);
        if (c.noDefaultFont) {
            // A missing font falls back to the default font; only without one does the symbol font serve.
            f.renderer->defaultFont->Release();
            f.renderer->defaultFont = nullptr;
        }
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.name;
        std::u16string drawn;
        for (const RenderCall& call : f.canvas->Ops("Char")) drawn += char16_t(call.character);
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST(RenderText, MeasureTextAnswersMasterUnits) {
    RenderFixture f;
    f.Load("slide 256\ntext 4\npara 0 ab\ntext 4\n" + std::string(kBox) + "\n", 0, false, 720, 540);
    ASSERT_EQ(f.renderer->Draw(), kQelOk); // the scale of the slide, as during the models' walk
    f.canvas->calls.clear();
    PresShapeRecord shape = f.model->slides[0]->shapes[0].record;
    uint32_t height = 0xDEADBEEF;
    ASSERT_EQ(f.renderer->MeasureText(f.slide, &shape, 0, &height), kQelOk);
    EXPECT_EQ(height, 17u * 8); // 14 + 14 / 4 pixels, back in master units
    // No characters: 0. Past the text objects: 0 answered and the height left alone.
    ASSERT_EQ(f.renderer->MeasureText(f.slide, &shape, 1, &height), kQelOk);
    EXPECT_EQ(height, 0u);
    height = 77;
    ASSERT_EQ(f.renderer->MeasureText(f.slide, &shape, 2, &height), kQelOk);
    EXPECT_EQ(height, 77u);
    EXPECT_TRUE(f.canvas->Ops("Char").empty());
}

TEST(RenderText, ATurnedCellsMeasureIsItsLongestLine) {
    // An Open XML cell 100 pixels high whose text is turned runs its lines along that height: the row must
    // hold its longest line (6 pixels a character, a trailing space not counted), lines wrapping at the
    // cell's height, a word longer than that asking for more. Across, the lines stack (14 pixels each).
    struct Case {
        const char* name;
        const char* text;
        PresTextTurn turn;
        uint32_t want; // master units, 8 a pixel
    } cases[] = {
        {"one word turned down", "abcd", kTextTurnDown, 24 * 8},
        {"one word turned up", "abcd", kTextTurnUp, 24 * 8},
        {"two words wrapping at the height", "abcdefghij abcdefghij", kTextTurnUp, 60 * 8},
        {"a word longer than the height", "abcdefghijklmnopqrstuvwxyz", kTextTurnDown, 156 * 8},
        {"two words across, on one line", "abcdefghij abcdefghij", kTextTurnNone, 14 * 8},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load(std::string("slide 256\ntext 4\npara 0 ") + c.text + "\n" + kBox + " flags 0x30000000\n", 0,
               false, 720, 540);
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.name;
        PresShapeRecord shape = f.model->slides[0]->shapes[0].record;
        PresSetTextTurn(&shape.properties[kPropAnchorText], c.turn);
        uint32_t height = 0xDEADBEEF;
        ASSERT_EQ(f.renderer->MeasureText(f.slide, &shape, 0, &height), kQelOk) << c.name;
        EXPECT_EQ(height, c.want) << c.name;
    }
}

TEST(RenderText, EmptyParagraphsAndTheFinalQuarterLine) {
    // Two paragraphs with an empty one between: the empty line takes the run's size (or 12) as its height.
    TextRun t("slide 256\ntext 4\npara 0 ab\npara 0\npara 0 cd\ncrun 7 size 20\n" + std::string(kBox) + "\n");
    const auto ys = t.LineYs();
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_EQ(ys[1] - ys[0], 22 + 22);
}

TEST(RenderText, OpenXmlBodiesStandLinesAsDrawingMlDoes) {
    // Two 20-point paragraphs. A binary deck's baseline stands the face's height (22 here) below the top
    // of its line, its lines in 100 % spacing 1.2 times the size (24) apart, its box 72 units in, and a
    // last line without a paragraph end keeps a quarter line below it. An Open XML body's line is 1.2 times
    // the size with the baseline a sixth of it (4) above the bottom, and its box is the frame less the
    // body's insets, as LibreOffice lays such text out.
    const std::string text = "slide 256\ntext 4\npara 0 ab\npara 0 cd\ncrun 6 size 20\n";
    const std::string xml = " flags 0x20000000";
    struct Case {
        const char* name;
        int spacing;
        std::string shape;
        int32_t firstX, firstY, secondY;
    } cases[] = {
        {"binary, top", 100, "", 9, 22, 46},
        {"binary, bottom", 100, " prop anchorText 2", 9, 49 + 22, 49 + 46},  // 100 - (24 + 22 + 5)
        {"xml, top", 100, xml, 0, 20, 44},
        {"xml, top, 150 %", 150, xml, 0, 32, 68},                             // lines 36 apart
        {"xml, top, 80 %", 80, xml, 0, 15, 34},                               // 19 apart
        {"xml, middle", 100, xml + " prop anchorText 1", 0, 26 + 20, 26 + 44}, // (100 - 48) / 2
        {"xml, bottom", 100, xml + " prop anchorText 2", 0, 52 + 20, 52 + 44}, // the descent at the bottom
        {"xml, bottom, 150 %", 150, xml + " prop anchorText 2", 0, 28 + 32, 28 + 68},
        // 114300 EMU is 72 units: 9 pixels in from the left and from the top.
        {"xml, insets", 100, xml + " prop dxTextLeft 114300 prop dyTextTop 114300", 9, 29, 53},
    };
    for (const Case& c : cases) {
        TextRun t(text + "prun 6 align 0 spacing " + std::to_string(c.spacing) + "\n" + kBox + c.shape + "\n");
        const auto ys = t.LineYs();
        ASSERT_EQ(ys.size(), 2u) << c.name;
        EXPECT_EQ(t.chars[0].points[0].x, c.firstX) << c.name;
        EXPECT_EQ(ys[0], c.firstY) << c.name;
        EXPECT_EQ(ys[1], c.secondY) << c.name;
    }
    // Bullets and underlines stand on the baseline the characters stand on.
    for (const std::string& shape : {std::string(), xml}) {
        TextRun t("slide 256\nfont 2 Liberation Sans\ntext 4\npara 0 ab\ncrun 3 size 20 style 4\n"
                  "prun 3 spacing 100 bullet 1 char 0x2013 font 0\nbullettext \u2013\n" +
                      std::string(kBox) + shape + "\n",
                  true);
        ASSERT_EQ(t.chars.size(), 3u) << shape;
        EXPECT_EQ(t.chars[0].points[0].y, t.chars[1].points[0].y) << shape;
        const auto lines = t.f.canvas->Ops("Line");
        ASSERT_EQ(lines.size(), 1u) << shape;
        EXPECT_EQ(lines[0].points[0].y, t.chars[1].points[0].y + 1 + lines[0].lineWidth / 2) << shape;
    }
}

TEST(RenderText, PercentSpacingIsOfTheFontSizeAsLibreOfficeLaysItOut) {
    // Paragraphs "ab", "cd", ... on the recording canvas (a face of s points s + 2 pixels high, a pixel a
    // point), each gap one baseline to the next. A binary deck's line in p % spacing stands p % of 1.2 times
    // its size below the one before, and p % space before or after a paragraph is p % of 1.25 times the
    // size its first character is set in (LibreOffice reads 20 % before 32-point text as 8 points); the
    // face's own height counts for neither, and the fractions of a pixel add up over the lines. A space in
    // master units is that many units. An Open XML body's space is p % of the size itself.
    const std::string xml = " flags 0x20000000";
    struct Case {
        const char* name;
        int paragraphs;
        std::string runs, para, shape;
        std::vector<int32_t> gaps;
    } cases[] = {
        {"20 pt, 100 %", 2, "crun 6 size 20", "spacing 100", "", {24}},
        {"20 pt, 100 %, 20 % before", 2, "crun 6 size 20", "spacing 100 before 20", "", {24 + 5}},
        {"32 pt, 100 %, 20 % before", 2, "crun 6 size 32", "spacing 100 before 20", "", {46}}, // 38.4 + 8
        {"20 pt, 80 %", 2, "crun 6 size 20", "spacing 80", "", {19}},                            // 19.2
        {"24 pt, 150 %", 2, "crun 6 size 24", "spacing 150", "", {43}},                          // 43.2
        {"20 pt, 100 %, 40 % after", 2, "crun 6 size 20", "spacing 100 after 40", "", {24 + 10}},
        {"20 pt, 80 units before", 2, "crun 6 size 20", "spacing 100 before -80", "", {24 + 10}},
        // The 20-point line, 20 % of 1.25 times 40 points before, down to the 40-point face's baseline.
        {"40 pt after 20 pt, 20 % before", 2, "crun 3 size 20\ncrun 3 size 40", "spacing 100 before 20", "",
         {24 + 10 + 42 - 22}},
        // 14.4 + 3 a paragraph: 52.2 over three, not 51 of lines rounded one by one.
        {"12 pt, 20 % before, four paragraphs", 4, "crun 12 size 12", "spacing 100 before 20", "", {17, 18, 17}},
        {"xml, 32 pt, 20 % before", 2, "crun 6 size 32", "spacing 100 before 20", xml, {38 + 6}},   // 6.4
        {"xml, 20 pt, 50 % after", 2, "crun 6 size 20", "spacing 100 after 50", xml, {24 + 10}},
    };
    for (const Case& c : cases) {
        std::string deck = "slide 256\ntext " + std::to_string(c.paragraphs * 2) + "\n";
        for (int i = 0; i < c.paragraphs; ++i)
            deck += std::string("para 0 ") + char('a' + 2 * i) + char('b' + 2 * i) + "\n";
        deck += c.runs + "\nprun " + std::to_string(c.paragraphs * 3) + " align 0 " + c.para + "\n" + kBox +
                c.shape + "\n";
        TextRun t(deck);
        const auto ys = t.LineYs();
        ASSERT_EQ(ys.size(), c.gaps.size() + 1) << c.name;
        for (size_t i = 0; i < c.gaps.size(); ++i) EXPECT_EQ(ys[i + 1] - ys[i], c.gaps[i]) << c.name << ", gap " << i;
    }
}

TEST(RenderText, OpenXmlRunSizesRoundAsTheyScale) {
    // At 640 pixels over the 5760-unit slide a point is 8/9 of a pixel. A binary deck's run size is
    // truncated and its line is the face's height (size + 2 here); an Open XML body's size is rounded to the
    // nearest point and its lines stand 1.2 times the unrounded size apart, rounded.
    const std::string xml = " flags 0x20000000";
    struct Case {
        int size;
        bool xml;
        int32_t drawn, lineStep;
    } cases[] = {
        {20, false, 17, 19}, {10, false, 8, 10},
        {20, true, 18, 21},  // 17.8 points, lines 21.3 apart
        {10, true, 9, 11},   // 8.9, 10.7
        {13, true, 12, 14},  // 11.6, 13.9
        {9, true, 8, 10},    // 8 exactly, 9.6
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.size) + (c.xml ? " xml" : " binary");
        RenderFixture f;
        f.Load("slide 256\ntext 4\npara 0 ab\npara 0 cd\ncrun 6 size " + std::to_string(c.size) + "\n" + kBox +
                   (c.xml ? xml : std::string()) + "\n",
               0, false, 640, 480);
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << name;
        const auto chars = f.canvas->Ops("Char");
        ASSERT_EQ(chars.size(), 4u) << name;
        EXPECT_EQ(chars[0].fontSize, c.drawn) << name;
        EXPECT_EQ(chars[2].fontSize, c.drawn) << name;
        EXPECT_EQ(chars[2].points[0].y - chars[0].points[0].y, c.lineStep) << name;
    }
}

TEST(RenderText, BulletSizesInPercentOrInPoints) {
    // A run of 10 points at 8/9 of a pixel a point. A bullet size is a percentage of the run's size, or,
    // negative, the bullet's own size in master units (160: 20 points). Only a percentage below 75 lifts
    // the bullet 2 pixels.
    const std::string xml = " flags 0x20000000";
    struct Case {
        const char* name;
        int bulletSize;
        bool xml;
        int32_t drawn, lift;
    } cases[] = {
        {"150 %, binary", 150, false, 12, 0}, // 8 x 1.5
        {"150 %, xml", 150, true, 13, 0},     // 9 x 1.5
        {"50 %", 50, false, 4, 2},
        {"20 points, binary", -160, false, 17, 0},
        {"20 points, xml", -160, true, 18, 0},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load("slide 256\nfont 2 Liberation Sans\ntext 4\npara 0 ab\ncrun 3 size 10\n"
               "prun 3 bullet 1 char 0x2013 font 0 size " +
                   std::to_string(c.bulletSize) + "\nbullettext \u2013\n" + kBox + (c.xml ? xml : std::string()) + "\n",
               0, true, 640, 480);
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.name;
        const auto chars = f.canvas->Ops("Char");
        ASSERT_EQ(chars.size(), 3u) << c.name;
        EXPECT_EQ(chars[0].character, u'\u2013') << c.name;
        EXPECT_EQ(chars[0].fontSize, c.drawn) << c.name;
        EXPECT_EQ(chars[1].points[0].y - chars[0].points[0].y, c.lift) << c.name;
    }
}

TEST(RenderText, TableCellsOfBinaryDecksAreCentredAndOpenXmlCellsAnchoredAsTheySay) {
    // One 12-point line "ab" at single spacing. A binary deck's cell centres it both ways in the 200 x 100
    // box (a 14-pixel line and its quarter: 17 pixels). An Open XML cell (a 14-pixel line, its baseline 2
    // above its bottom, in the frame's 209 x 100) stands where its anchoring puts it, at the top when it
    // has none.
    struct Case {
        const char* name;
        const char* shape;
        int32_t x, y;
    } cases[] = {
        {"binary cell", " flags 0x10000000", 103, 41 + 14},               // 9 + (200 - 12) / 2, (100 - 17) / 2
        {"binary cell, anchored at the bottom", " flags 0x10000000 prop anchorText 2", 103, 41 + 14},
        {"xml cell", " flags 0x30000000", 0, 12},
        {"xml cell at the top", " flags 0x30000000 prop anchorText 0", 0, 12},
        {"xml cell in the middle", " flags 0x30000000 prop anchorText 1", 98, 43 + 12}, // (100 - 14) / 2
        {"xml cell at the bottom", " flags 0x30000000 prop anchorText 2", 0, 86 + 12},
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 ab\nprun 3 spacing 100\n") + kBox + c.shape + "\n");
        ASSERT_EQ(t.chars.size(), 2u) << c.name;
        EXPECT_EQ(t.chars[0].points[0].x, c.x) << c.name;
        EXPECT_EQ(t.chars[0].points[0].y, c.y) << c.name;
    }
}

TEST(RenderText, UnderlinesAndTheGapsTabsLeave) {
    // "a", a tab to the stop at 90 pixels, "b", all underlined; 6-pixel characters. A binary deck
    // underlines the gap too; an Open XML body underlines the text on either side only.
    struct Case {
        const char* name;
        const char* text;
        const char* shape;
        std::vector<std::pair<int32_t, int32_t>> lines; // from, to
    } cases[] = {
        {"binary", "a\tb", "", {{9, 9 + 96}}},
        {"xml", "a\tb", " flags 0x20000000", {{0, 6}, {90, 96}}},
        {"xml, two tabs", "a\t\tb", " flags 0x20000000", {{0, 6}, {180, 186}}},
        {"xml, a tab first", "\tb", " flags 0x20000000", {{90, 96}}},
    };
    for (const Case& c : cases) {
        TextRun t(std::string("slide 256\ntext 4\npara 0 ") + c.text + "\ncrun 9 style 4\n" + kBox + c.shape + "\n");
        std::vector<std::pair<int32_t, int32_t>> drawn;
        for (const RenderCall& line : t.f.canvas->Ops("Line")) drawn.push_back({line.points[0].x, line.points[1].x});
        EXPECT_EQ(drawn, c.lines) << c.name;
    }
}

TEST(RenderText, LayoutsThatNumberPastAMissingTitleShowTheTextOneLower) {
    struct Case {
        const char* name;
        uint32_t layout;
        const char* placeholder; // ph ID POSITION SIZE of a text box whose text index is past the objects
        bool drawn;
    } cases[] = {
        {"layout 8, matching type, sized", 8, "ph 14 -1 1", true},
        {"layout 14, matching type, sized", 14, "ph 14 -1 2", true},
        {"layout 7 keeps the index", 7, "ph 14 -1 1", false},
        {"another type keeps the index", 8, "ph 13 -1 1", false},
        {"placeholder size 0 keeps the index", 8, "ph 14 -1 0", false},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        f.Load("slide 256 layout " + std::to_string(c.layout) + "\nphtype 1 14\ntext 1\npara 0 ab\n" +
                   "shape 1 anchor 0 0 1672 800 text 1 " + c.placeholder + "\n",
               0, false, 720, 540);
        PresShapeRecord shape = f.model->slides[0]->shapes[0].record;
        ASSERT_EQ(f.renderer->Draw(), kQelOk) << c.name;
        f.canvas->calls.clear();
        (void)f.renderer->DrawText(f.slide, 1, &shape);
        EXPECT_EQ(f.canvas->Ops("Char").size(), c.drawn ? 2u : 0u) << c.name;
    }
}

} // namespace

}  // namespace vistrel
