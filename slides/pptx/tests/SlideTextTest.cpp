// Slide text over small master, layout and slide parts held in memory: text objects and types, the text
// handed out without its closing mark, properties merged along the placeholder and text-box chains with
// the built-in values, the two property caches, bullets and the automatic numbering walk.
#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/SlideTextResolve.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vistrel {

namespace {

const char kNs[] = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                   " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                   " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

std::string Root(const std::string& root, const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + root + kNs + ">" + body + "</" + root + ">";
}

// A p:sp: ph is the p:ph element (empty: no placeholder), extra goes into p:nvPr's siblings (txBox).
std::string Shape(uint32_t id, const std::string& ph, const std::string& body, bool textBox = false) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr" +
           (textBox ? " txBox=\"1\"" : "") + "/><p:nvPr>" + ph +
           "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"/></p:spPr><p:txBody><a:bodyPr/>" +
           body + "</p:txBody></p:sp>";
}

std::string Tree(const std::string& shapes) {
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld>";
}

struct Part : MemoryPart<DXmlSlidePart> {
    Part(std::string xml, uint32_t partKind) : MemoryPart<DXmlSlidePart>(std::move(xml)) { kind = partKind; }
    void Ready() {
        ASSERT_EQ(Load(), kQelOk);
        ASSERT_EQ(Parse(), kQelOk);
    }
};

const char kMasterStyles[] =
    "<p:txStyles><p:titleStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
    "<p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"&#8226;\"/>"
    "<a:defRPr sz=\"3200\"/></a:lvl1pPr>"
    "<a:lvl2pPr marL=\"742950\" indent=\"-285750\"><a:buChar char=\"&#8211;\"/><a:defRPr sz=\"2800\" b=\"1\"/>"
    "</a:lvl2pPr></p:bodyStyle></p:txStyles>";

// A master with title and body styles and both placeholders, a layout whose body placeholder makes level
// 1 italic and 2400, and the slide under test.
struct World {
    explicit World(const std::string& slideShapes, bool withStyles = true)
        : master(Root("p:sldMaster",
                      Tree(Shape(2, "<p:ph type=\"title\"/>", "<a:lstStyle/><a:p/>") +
                           Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", "<a:lstStyle/><a:p/>")) +
                          (withStyles ? kMasterStyles : "")),
                 kSlidePartMaster),
          layout(Root("p:sldLayout",
                      Tree(Shape(2, "<p:ph type=\"title\"/>", "<a:lstStyle/><a:p/>") +
                           Shape(3, "<p:ph idx=\"1\"/>",
                                 withStyles ? "<a:lstStyle><a:lvl1pPr><a:defRPr sz=\"2400\" i=\"1\"/></a:lvl1pPr>"
                                              "</a:lstStyle><a:p/>"
                                            : "<a:lstStyle/><a:p/>"))),
                 kSlidePartLayout),
          slide(Root("p:sld", Tree(slideShapes)), kSlidePartSlide) {
        master.Ready();
        layout.Ready();
        slide.Ready();
        theme.majorFont = 7;
        theme.minorFont = 9;
        chain.parts[0] = &slide;
        chain.parts[1] = &layout;
        chain.parts[2] = &master;
        chain.count = 3;
        chain.theme = &theme;
        caches.paragraphs = paragraphEntries;
        caches.runs = runEntries;
        SlideTextCachesReset(&caches);
    }
    ParagraphProperties Paragraph(uint32_t object, uint32_t paragraph, uint32_t* length = nullptr,
                                  uint16_t* level = nullptr) {
        ParagraphProperties p{};
        uint32_t l = 0;
        uint16_t lv = 0;
        EXPECT_EQ(SlideTextGetParagraph(chain, &caches, object, paragraph, &l, &lv, &p), kQelOk);
        if (length)
            *length = l;
        if (level)
            *level = lv;
        return p;
    }
    CharacterProperties Run(uint32_t object, uint32_t run, uint32_t* length = nullptr) {
        CharacterProperties c{};
        uint32_t l = 0;
        EXPECT_EQ(SlideTextGetRun(chain, &caches, object, run, &l, &c), kQelOk);
        if (length)
            *length = l;
        return c;
    }
    std::string Bullet(uint32_t object, uint32_t position, bool* isCharacter = nullptr) {
        VString out;
        bool character = false;
        EXPECT_EQ(SlideTextBulletText(chain, &caches, object, position, &out, &character), kQelOk);
        if (isCharacter)
            *isCharacter = character;
        char buffer[64] = {};
        EXPECT_EQ(out.CopyBytesInEncoding(buffer, sizeof buffer, kVStringUtf8), kQelOk);
        return buffer;
    }
    Part master;
    Part layout;
    Part slide;
    DXmlThemePart theme;
    SlideTextChain chain;
    SlideParagraphCacheEntry paragraphEntries[kSlideTextCacheEntries];
    SlideRunCacheEntry runEntries[kSlideTextCacheEntries];
    SlideTextCaches caches;
};

std::string Para(const std::string& text, const std::string& pPr = "", const std::string& rPr = "") {
    return "<a:p>" + pPr + "<a:r>" + (rPr.empty() ? "<a:rPr lang=\"en-US\"/>" : rPr) + "<a:t>" + text +
           "</a:t></a:r></a:p>";
}

TEST(SlideTextTest, TextObjectsAndTheirTypes) {
    World w(Shape(10, "<p:ph type=\"title\"/>", Para("T")) + Shape(11, "<p:ph type=\"ctrTitle\"/>", Para("C")) +
            Shape(12, "<p:ph type=\"subTitle\" idx=\"1\"/>", Para("S")) +
            Shape(13, "<p:ph idx=\"2\"/>", Para("B")) + Shape(14, "<p:ph sz=\"half\" idx=\"3\"/>", Para("H")) +
            Shape(15, "<p:ph type=\"body\" sz=\"quarter\" idx=\"4\"/>", Para("Q")) +
            Shape(16, "", Para("X"), true) + Shape(17, "<p:ph type=\"dt\" idx=\"5\"/>", Para("D")) +
            Shape(18, "", Para("O")));
    // The date placeholder is no text object; the plain shape carries text.
    const uint32_t want[] = {kTextTypeTitle, kTextTypeCenterTitle, kTextTypeCenterBody, kTextTypeBody,
                             kTextTypeHalfBody, kTextTypeQuarterBody, kTextTypeOther, kTextTypeOther};
    ASSERT_EQ(SlideTextObjectCount(&w.slide), std::size(want));
    for (uint32_t i = 0; i < std::size(want); ++i) {
        SlideShape* s = nullptr;
        ASSERT_EQ(SlideTextObjectAt(&w.slide, i, &s), kQelOk);
        uint32_t type = 99;
        EXPECT_EQ(SlideTextTypeOf(s, &type), kQelOk);
        EXPECT_EQ(type, want[i]) << i;
        EXPECT_EQ(SlideTextObjectIndexOf(&w.slide, s), i);
    }
    SlideShape* none = nullptr;
    EXPECT_EQ(SlideTextObjectAt(&w.slide, std::size(want), &none), ssdmErrXmlShapeNotFound);
    EXPECT_EQ(none, nullptr);
    SlideShape picture{};
    SlideShapeInit(&picture);
    uint32_t type = 0;
    EXPECT_EQ(SlideTextTypeOf(&picture, &type), ssdmErrInvalidXml);
}

TEST(SlideTextTest, TextIsHandedOutWithoutItsClosingMark) {
    World w(Shape(10, "", Para("ab") + Para("c"), true) + Shape(11, "", "<a:p/>", true) +
            Shape(12, "", "<a:p><a:r><a:t>x</a:t></a:r><a:br/><a:r><a:t>y</a:t></a:r></a:p>", true));
    struct Case {
        uint32_t object;
        std::u16string want;
    } cases[] = {{0, u"ab\rc"}, {1, u""}, {2, u"x\vy"}};
    for (const Case& c : cases) {
        SlideShape* s = nullptr;
        ASSERT_EQ(SlideTextObjectAt(&w.slide, c.object, &s), kQelOk);
        uint16_t* text = nullptr;
        uint32_t length = 99;
        ASSERT_EQ(SlideTextCopyOut(&w.slide, s, &text, &length), kQelOk);
        EXPECT_EQ(length, c.want.size()) << c.object;
        if (c.want.empty()) {
            EXPECT_EQ(text, nullptr); // the mark alone: nothing handed out
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text), length), c.want);
            EXPECT_EQ(text[length], 0);
        }
        std::free(text);
        // Asking only for the length agrees; no length pointer gives the mark as well.
        uint32_t only = 0;
        EXPECT_EQ(SlideTextCopyOut(&w.slide, s, nullptr, &only), kQelOk);
        EXPECT_EQ(only, c.want.size());
        uint16_t* whole = nullptr;
        ASSERT_EQ(SlideTextCopyOut(&w.slide, s, &whole, nullptr), kQelOk);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole[c.want.size()], 13);
        std::free(whole);
    }
}

TEST(SlideTextTest, BuiltInValuesWhereNothingIsSet) {
    World w(Shape(10, "<p:ph type=\"title\"/>", Para("T")) +
                Shape(11, "<p:ph idx=\"1\"/>",
                      Para("a") + Para("b", "<a:pPr lvl=\"2\"/>") + Para("c", "<a:pPr lvl=\"12\"/>")) +
                Shape(12, "", Para("box"), true),
            false);
    // Title: major font, 18 points, line spacing 100, tab 576, the bullet values of placeholders.
    ParagraphProperties title = w.Paragraph(0, 0);
    CharacterProperties titleRun = w.Run(0, 0);
    EXPECT_EQ(titleRun.fontSize, 18);
    EXPECT_EQ(titleRun.font, 7);
    EXPECT_EQ(title.lineSpacing, 100);
    EXPECT_EQ(title.defaultTabSize, 576);
    EXPECT_EQ(title.bulletChar, 0x2022);
    EXPECT_EQ(title.bulletSize, 100);
    EXPECT_FALSE(title.flags & (kParaLeftMargin | kParaIndent)); // only body placeholders get the indents
    // Body: minor font; margin and indent by level (a level past 8 counts as 8).
    struct Case {
        uint32_t paragraph;
        int16_t margin, indent;
    } cases[] = {{0, 216, 0}, {1, 648, 432}, {2, 1944, 1728}};
    for (const Case& c : cases) {
        ParagraphProperties p = w.Paragraph(1, c.paragraph);
        EXPECT_EQ(p.leftMargin, c.margin) << c.paragraph;
        EXPECT_EQ(p.indent, c.indent) << c.paragraph;
        EXPECT_TRUE(p.flags & kParaLeftMargin);
    }
    EXPECT_EQ(w.Run(1, 0).font, 9);
    // A text box: minor font and 18 points, no bullet character of its own.
    ParagraphProperties box = w.Paragraph(2, 0);
    EXPECT_EQ(w.Run(2, 0).font, 9);
    EXPECT_EQ(w.Run(2, 0).fontSize, 18);
    EXPECT_FALSE(box.flags & (kParaBulletChar | kParaBulletSize));
    EXPECT_EQ(box.defaultTabSize, 576);
    // No theme: font 0.
    w.chain.theme = nullptr;
    SlideTextCachesReset(&w.caches);
    EXPECT_EQ(w.Run(0, 0).font, 0);
}

TEST(SlideTextTest, PropertiesMergeAlongThePlaceholderChain) {
    World w(Shape(10, "<p:ph type=\"title\"/>", Para("T", "", "<a:rPr sz=\"5000\"/>")) +
            Shape(11, "<p:ph idx=\"1\"/>",
                  "<a:p><a:r><a:rPr/><a:t>one</a:t></a:r><a:r><a:rPr sz=\"3600\" b=\"0\"/><a:t>two</a:t></a:r></a:p>" +
                      Para("deep", "<a:pPr lvl=\"1\" algn=\"r\"/>")));
    // Title: the master's title style (centred), the run's own size over the master's 4400.
    EXPECT_EQ(w.Paragraph(0, 0).alignment, 1);
    EXPECT_EQ(w.Run(0, 0).fontSize, 50);
    // Body level 0: master 3200, layout's list style 2400 and italic; a run of its own 3600.
    uint32_t length = 0;
    CharacterProperties first = w.Run(1, 0, &length);
    EXPECT_EQ(first.fontSize, 24);
    EXPECT_TRUE(first.styleBits & kStyleItalic);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(w.Run(1, 1).fontSize, 36);
    // Level 1 takes the master's level 2 (bold, en dash) and its own alignment; the layout sets no level 2.
    uint16_t level = 0;
    ParagraphProperties deep = w.Paragraph(1, 1, &length, &level);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(length, 4u); // the last paragraph's mark is not counted
    EXPECT_EQ(deep.alignment, 2);
    EXPECT_EQ(deep.bulletChar, 0x2013);
    CharacterProperties deepRun = w.Run(1, 2);
    EXPECT_EQ(deepRun.fontSize, 28);
    EXPECT_TRUE(deepRun.styleBits & kStyleBold);
    EXPECT_FALSE(deepRun.styleBits & kStyleItalic);
    bool isCharacter = false;
    EXPECT_EQ(w.Bullet(1, 0, &isCharacter), "\xE2\x80\xA2");
    EXPECT_TRUE(isCharacter);
    EXPECT_EQ(w.Bullet(1, 8), "\xE2\x80\x93");
    // The title shows no bullet: it has a character but no bullet flags.
    EXPECT_EQ(w.Bullet(0, 0, &isCharacter), "");
    EXPECT_FALSE(isCharacter);
    // Past the text: no paragraph there.
    EXPECT_NE(SlideTextGetParagraph(w.chain, &w.caches, 1, 5, &length, &level, nullptr), kQelOk);
}

// Capitals come down the chain like the other run properties: a list style's cap="all" holds for the runs
// under it, a run's own cap="none" or cap="small" (drawn as written) ends it.
TEST(SlideTextTest, CapitalsFromTheListStyleUntilARunSaysOtherwise) {
    World w(Shape(10, "<p:ph type=\"title\"/>",
                  "<a:lstStyle><a:lvl1pPr><a:defRPr cap=\"all\"/></a:lvl1pPr></a:lstStyle><a:p>"
                  "<a:r><a:rPr/><a:t>ab</a:t></a:r><a:r><a:rPr cap=\"none\"/><a:t>cd</a:t></a:r>"
                  "<a:r><a:rPr cap=\"small\"/><a:t>ef</a:t></a:r><a:r><a:rPr cap=\"all\"/><a:t>gh</a:t></a:r></a:p>") +
            Shape(11, "<p:ph idx=\"1\"/>", Para("plain")));
    const struct {
        uint32_t object, run;
        bool set;
        uint16_t caps;
    } cases[] = {{0, 0, true, kCapsAll}, {0, 1, true, kCapsNone}, {0, 2, true, kCapsNone}, {0, 3, true, kCapsAll},
                 {1, 0, false, kCapsNone}};
    for (const auto& c : cases) {
        const CharacterProperties run = w.Run(c.object, c.run);
        EXPECT_EQ((run.flags & kCharCaps) != 0, c.set) << c.object << " " << c.run;
        EXPECT_EQ(run.caps, c.caps) << c.object << " " << c.run;
    }
}

// Every master shares the presentation's default text style: a text box's +mn-lt and +mj-lt there take
// the faces of its own slide's theme, not the theme of the presentation's first master; a named face stays.
TEST(SlideTextTest, TextBoxThemeFontsAreTheFacesOfTheSlidesOwnTheme) {
    World w(Shape(11, "", Para("one") + "<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr/><a:t>two</a:t></a:r></a:p>" +
                              "<a:p><a:pPr lvl=\"2\"/><a:r><a:rPr/><a:t>three</a:t></a:r></a:p>",
                  true));
    MemoryShiftStream stream(Root(
        "p:presentation", "<p:defaultTextStyle><a:lvl1pPr><a:defRPr><a:latin typeface=\"+mn-lt\"/></a:defRPr>"
                          "</a:lvl1pPr><a:lvl2pPr><a:defRPr><a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl2pPr>"
                          "<a:lvl3pPr><a:defRPr><a:latin typeface=\"Named Face\"/></a:defRPr></a:lvl3pPr>"
                          "</p:defaultTextStyle>"));
    FontTable fonts;
    StringList pictures;
    DXmlPresentationPart presentation;
    PartLoadRequest request;
    request.stream = &stream;
    request.partName = "ppt/presentation.xml";
    ASSERT_EQ(presentation.LoadPresentation(request, nullptr, &fonts, &pictures, nullptr), kQelOk);
    DXmlThemePart first; // the presentation's own theme: another pair of faces than the slide's
    first.majorFont = 3;
    first.minorFont = 4;
    first.hasMajorFont = first.hasMinorFont = true;
    w.theme.hasMajorFont = w.theme.hasMinorFont = true;
    presentation.SetTheme(&first);
    w.chain.presentation = &presentation;
    EXPECT_EQ(w.Run(0, 0).font, 9) << "+mn-lt: the slide theme's minor face";
    EXPECT_EQ(w.Run(0, 1).font, 7) << "+mj-lt: the slide theme's major face";
    const int16_t named = w.Run(0, 2).font;
    EXPECT_NE(named, 9);
    EXPECT_NE(named, 7);
    // The style read for one theme is not handed to a slide of another.
    ParagraphProperties p{};
    CharacterProperties c{};
    ASSERT_EQ(presentation.GetDefaultTextStyle(0, &p, &c, &first), kQelOk);
    EXPECT_EQ(c.font, 4);
    ASSERT_EQ(presentation.GetDefaultTextStyle(0, &p, &c, &w.theme), kQelOk);
    EXPECT_EQ(c.font, 9);
    ASSERT_EQ(presentation.GetDefaultTextStyle(1, &p, &c, nullptr), kQelOk);
    EXPECT_EQ(c.font, 3) << "no slide theme: the presentation's own";
    ASSERT_EQ(presentation.GetDefaultTextStyle(2, &p, &c, &first), kQelOk);
    EXPECT_EQ(c.font, named);
}

TEST(SlideTextTest, CachesKeepTenEntriesAndDropTheOldest) {
    std::string paragraphs;
    for (int i = 0; i < 12; ++i)
        paragraphs += Para("p" + std::to_string(i));
    World w(Shape(10, "<p:ph idx=\"1\"/>", paragraphs) + Shape(11, "", Para("box"), true));
    for (uint32_t i = 0; i < 10; ++i)
        (void)w.Paragraph(0, i);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_NE(SlideTextCachesFindParagraph(&w.caches, 0, i), nullptr) << i;
    // The eleventh drops the first asked for; asking for it again resolves it anew, the same.
    const ParagraphProperties first = w.caches.paragraphs[0].paragraphProperties;
    (void)w.Paragraph(0, 10);
    EXPECT_EQ(SlideTextCachesFindParagraph(&w.caches, 0, 0), nullptr);
    EXPECT_NE(SlideTextCachesFindParagraph(&w.caches, 0, 1), nullptr);
    EXPECT_EQ(w.caches.paragraphs[9].paragraph, 10u);
    const ParagraphProperties again = w.Paragraph(0, 0);
    EXPECT_EQ(memcmp(&first, &again, sizeof first), 0);
    EXPECT_EQ(SlideTextCachesFindParagraph(&w.caches, 0, 1), nullptr);
    // A cached entry answers without reading the part again.
    SlideTextParagraphEntry* hit = const_cast<SlideTextParagraphEntry*>(SlideTextCachesFindParagraph(&w.caches, 0, 5));
    ASSERT_NE(hit, nullptr);
    hit->paragraphProperties.alignment = 3;
    EXPECT_EQ(w.Paragraph(0, 5).alignment, 3);
    // Invalidation by text object leaves the others; the whole-slide key empties both caches.
    (void)w.Run(1, 0);
    (void)w.Run(0, 0);
    SlideTextCachesInvalidate(&w.caches, 0);
    EXPECT_EQ(SlideTextCachesFindParagraph(&w.caches, 0, 5), nullptr);
    EXPECT_EQ(SlideTextCachesFindRun(&w.caches, 0, 0), nullptr);
    EXPECT_NE(SlideTextCachesFindRun(&w.caches, 1, 0), nullptr);
    EXPECT_NE(SlideTextCachesFindParagraph(&w.caches, 1, 0), nullptr);
    SlideTextCachesInvalidate(&w.caches, kSlideTextAllObjects);
    EXPECT_EQ(SlideTextCachesFindRun(&w.caches, 1, 0), nullptr);
    EXPECT_EQ(SlideTextCachesFindParagraph(&w.caches, 1, 0), nullptr);
}

TEST(SlideTextTest, AutomaticNumbers) {
    const std::string n = "<a:pPr><a:buFont typeface=\"+mj-lt\"/><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
    const std::string n1 = "<a:pPr lvl=\"1\"><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
    const std::string letters = "<a:pPr><a:buAutoNum type=\"alphaLcParenR\"/></a:pPr>";
    const std::string from5 = "<a:pPr><a:buAutoNum type=\"arabicPeriod\" startAt=\"5\"/></a:pPr>";
    const std::string charOverNumber =
        "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/><a:buChar char=\"-\"/></a:pPr>";
    World w(Shape(10, "<p:ph idx=\"1\"/>",
                  // 0..5: three numbered with an empty paragraph and a deeper one between the second and third
                  Para("one", n) + Para("two", n) + "<a:p>" + n + "</a:p>" + Para("sub", n1) + Para("three", n) +
                      // 5..6: another scheme restarts at its own start
                      Para("a", letters) + Para("b", letters) +
                      // 7..8: another start number restarts too
                      Para("five", from5) + Para("six", from5) +
                      // 9: a bullet character read over a number is a character
                      Para("dash", charOverNumber)));
    struct Case {
        uint32_t paragraph;
        const char* want;
    } cases[] = {{0, "1."}, {1, "2."}, {3, "1."}, {4, "3."}, {5, "a)"}, {6, "b)"}, {7, "5."}, {8, "6."}, {9, "-"}};
    SlideShape* s = nullptr;
    ASSERT_EQ(SlideTextObjectAt(&w.slide, 0, &s), kQelOk);
    for (const Case& c : cases) {
        uint32_t start = 0;
        ASSERT_EQ(w.slide.GetParagraphInfo(s, c.paragraph, nullptr, &start, nullptr), kQelOk);
        bool isCharacter = true;
        EXPECT_EQ(w.Bullet(0, start, &isCharacter), c.want) << c.paragraph;
        EXPECT_EQ(isCharacter, c.paragraph == 9) << c.paragraph;
        EXPECT_EQ(SlideTextIsParagraphNumberedAt(w.chain, &w.caches, 0, start), c.paragraph != 9) << c.paragraph;
    }
    // A numbered paragraph's bullet font is its text font.
    EXPECT_EQ(w.Paragraph(0, 0).bulletFont, uint16_t(w.Run(0, 0).font));
    // Level and length at a position: "sub" is level 1, "three" 5 characters and its mark.
    uint32_t start = 0, level = 9, length = 0;
    ASSERT_EQ(w.slide.GetParagraphInfo(s, 3, nullptr, &start, nullptr), kQelOk);
    EXPECT_EQ(SlideTextParagraphLevelAt(&w.slide, s, start + 1, &level), kQelOk);
    EXPECT_EQ(level, 1u);
    ASSERT_EQ(w.slide.GetParagraphInfo(s, 4, nullptr, &start, nullptr), kQelOk);
    EXPECT_EQ(SlideTextParagraphLengthAt(&w.slide, s, start, &length), kQelOk);
    EXPECT_EQ(length, 6u);
}

TEST(SlideTextTest, TableCellsLendTheirTextColourBoldAndItalic) {
    World w(Shape(10, "", Para("cell", "", "<a:rPr b=\"0\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:rPr>"),
                  true));
    SlideShape* s = nullptr;
    ASSERT_EQ(SlideTextObjectAt(&w.slide, 0, &s), kQelOk);
    // The same text shape as a table cell whose style gives red, bold and italic text.
    s->kind = kShapeKindTableCell;
    s->cell.textColourSet = true;
    s->cell.textColour.kind = kColorRgb;
    s->cell.textColour.value = 0x0000FF; // 0x00BBGGRR
    s->cell.bold = true;
    s->cell.italic = true;
    ParagraphProperties p{};
    CharacterProperties c{};
    ASSERT_EQ(SlideTextResolveTextBox(w.chain, s, 0, &p, &c), kQelOk);
    EXPECT_EQ(c.color, 0x0000FFu);
    EXPECT_EQ(c.styleBits & (kStyleBold | kStyleItalic), kStyleBold | kStyleItalic);
    EXPECT_TRUE(c.flags & kCharStyle);
    // The run's own properties still win: not bold, green.
    const CharacterProperties run = w.Run(0, 0);
    EXPECT_FALSE(run.styleBits & kStyleBold);
    EXPECT_TRUE(run.styleBits & kStyleItalic);
    EXPECT_EQ(run.color, 0x00FF00u);
    // A cell without a colour of its own leaves the colour as the chain had it.
    s->cell.textColourSet = false;
    CharacterProperties plain{};
    ASSERT_EQ(SlideTextResolveTextBox(w.chain, s, 0, &p, &plain), kQelOk);
    EXPECT_FALSE(plain.flags & kCharColor);
    EXPECT_EQ(plain.color, 0u);
}

} // namespace

}  // namespace vistrel
