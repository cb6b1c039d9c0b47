// The theme part (colours, fonts, line styles) against generated themes, a plain reader over the corpus
// themes, cut-off and hostile theme parts; and the view-properties part's outline slide list.
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PartXmlFixture.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vistrel {

namespace {

// Wraps body elements in a declared root element, so each test spells out only what it is about.
// The same name goes into the start and the end tag, which lets one body be wrapped as a:theme or,
// with the second argument, as a:themeOverride.
std::string Theme(const std::string& elements, const char* root = "a:theme") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") + root +
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office\">" + elements + "</" +
           root + ">";
}

// Twelve slots, each with its own value except where black and white come from the system colours,
// whose lastClr holds the RGB fallback. The text is RRGGBB while the tests expect red in the low
// byte, so accent1 "4F81BD" must come back as 0xBD814F.
const char kColours[] =
    "<a:clrScheme name=\"c\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
    "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
    "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5>"
    "<a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>";
// The two latin elements differ in form on purpose of coverage: the major one closes itself and
// carries an extra attribute, the minor one has a separate end tag. The empty ea typeface follows
// the major latin font and must not replace it.
const char kFonts[] = "<a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Calibri Light\" panose=\"1\"/>"
                      "<a:ea typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"></a:latin>"
                      "</a:minorFont></a:fontScheme>";
// Three line styles that differ in kind: a literal colour, a scheme colour with a tail arrow, and
// a bare width with no fill. All four style lists are present, so each list position can be
// compared with a text search.
const char kFormats[] =
    "<a:fmtScheme name=\"o\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:fillStyleLst><a:lnStyleLst><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>"
    "<a:ln w=\"25400\" cap=\"flat\"><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill>"
    "<a:tailEnd type=\"arrow\"/></a:ln><a:ln w=\"38100\"/></a:lnStyleLst><a:effectStyleLst/>"
    "<a:bgFillStyleLst><a:noFill/></a:bgFillStyleLst></a:fmtScheme>";

// Gives "?" when the index has no entry, so a comparison fails with a mismatch instead of going
// through a null entry.
std::u16string FontName(const FontTable& fonts, uint32_t index) {
    const FontTableEntry* e = nullptr;
    return FontTableGet(&fonts, index, &e) == kQelOk ? e->name : u"?";
}

TEST(ThemePartTest, SchemeColoursByNumber) {
    MemoryPart<DXmlThemePart> theme(
        Theme(std::string("<a:themeElements>") + kColours + kFonts + kFormats + "</a:themeElements>"));
    ASSERT_EQ(theme.Load(), kQelOk);
    // The array index is the scheme colour number, so the order of the rows is the contract under
    // test. Several numbers lead to one slot: 7 and 13 both give lt1, 11 and 16 both give dk1.
    // Numbers without a slot of their own, 0, 15 and those past the end, give the grey 0xCCCCCC.
    const uint32_t expected[] = {
        0xCCCCCC,                                                 // 0: no scheme colour
        0xBD814F, 0x4D50C0, 0x59BB9B, 0xA26480, 0xC6AC4B, 0x4696F7, // accent1-6
        0xFFFFFF, 0xE1ECEE,                                       // bg1, bg2: lt1, lt2
        0x800080, 0xFF0000,                                       // folHlink, hlink
        0x000000, 0x7D491F,                                       // tx1, tx2: dk1, dk2
        0xFFFFFF, 0xE1ECEE,                                       // lt1, lt2
        0xCCCCCC,                                                 // phClr
        0x000000, 0x7D491F,                                       // dk1, dk2
        0xCCCCCC, 0xCCCCCC,                                       // past the scheme
    };
    for (uint32_t n = 0; n < std::size(expected); ++n)
        EXPECT_EQ(theme.GetSchemeColor(n), expected[n]) << n;
    // The largest possible number must take the same fallback as 17 and 18; the lookup may not use
    // the number as an index unchecked.
    EXPECT_EQ(theme.GetSchemeColor(0xFFFFFFFF), 0xCCCCCCu);
    ASSERT_TRUE(theme.hasMajorFont && theme.hasMinorFont);
    EXPECT_TRUE(FontName(theme.fonts, theme.majorFont) == u"Calibri Light");
    EXPECT_TRUE(FontName(theme.fonts, theme.minorFont) == u"Calibri");
    const std::string& xml = theme.stream.data;
    // Each position is the byte offset of the "<" that opens the list, counted from the start of
    // the part with its XML declaration included.
    EXPECT_EQ(theme.fillStyleListPosition, xml.find("<a:fillStyleLst"));
    EXPECT_EQ(theme.lineStyleListPosition, xml.find("<a:lnStyleLst"));
    EXPECT_EQ(theme.effectStyleListPosition, xml.find("<a:effectStyleLst"));
    EXPECT_EQ(theme.bgFillStyleListPosition, xml.find("<a:bgFillStyleLst"));
}

TEST(ThemePartTest, ThemesOfEveryShape) {
    struct Case {
        const char* what;
        std::string xml;
        QelError result;
        // Zero means the slot was not filled, which differs from the grey that GetSchemeColor
        // gives for a number without a slot.
        uint32_t accent1;  // after reading
        // True only when both the major and the minor font were read.
        bool fonts;
    } cases[] = {
        {"no colour scheme", Theme(std::string("<a:themeElements>") + kFonts + "</a:themeElements>"), kQelOk, 0, true},
        {"an override part", Theme(std::string(kColours) + kFonts, "a:themeOverride"), kQelOk, 0xBD814F, true},
        {"colours outside the theme elements are not read",
         Theme(std::string(kColours) + "<a:themeElements>" + kFonts + "</a:themeElements>"), kQelOk, 0, true},
        {"a scheme colour in a slot gives nothing",
         Theme("<a:themeElements><a:clrScheme><a:accent1><a:schemeClr val=\"dk1\"/></a:accent1></a:clrScheme>"
               "</a:themeElements>"),
         kQelOk, 0, false},
        {"an empty theme", Theme(""), kQelOk, 0, false},
        {"theme font references are no fonts",
         Theme("<a:themeElements><a:fontScheme><a:majorFont><a:latin typeface=\"+mj-lt\"/></a:majorFont><a:minorFont>"
               "<a:latin/></a:minorFont></a:fontScheme></a:themeElements>"),
         kQelOk, 0, false},
        {"no theme root", "<?xml version=\"1.0\"?><a:other><a:theme/></a:other>", kQelOk, 0, false},
        {"nothing at all", "", ssdmErrFileNotRecognized, 0, false},
        {"another root only", "<p:presentation/>", ssdmErrFileNotRecognized, 0, false},
        {"cut off", Theme(std::string("<a:themeElements>") + kColours).substr(0, 400), ssdmErrInvalidXml, 0, false},
    };
    // Every case, a failed load included, must leave a theme that can still be asked for colours.
    // In the cut-off case byte 400 falls inside the accent1 slot: the four slots before it are
    // complete, but accent1 has no value yet and stays 0. The phClr number gives grey whatever the
    // part held, since it never names a slot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPart<DXmlThemePart> theme(c.xml);
        EXPECT_EQ(theme.Load(), c.result);
        EXPECT_EQ(theme.GetSchemeColor(kSchemeAccent1), c.accent1);
        EXPECT_EQ(theme.GetSchemeColor(kSchemePhClr), 0xCCCCCCu);
        EXPECT_EQ(theme.hasMajorFont && theme.hasMinorFont, c.fonts);
    }
}

TEST(ThemePartTest, LineStylesByIndex) {
    MemoryPart<DXmlThemePart> theme(
        Theme(std::string("<a:themeElements>") + kColours + kFormats + "</a:themeElements>"));
    ASSERT_EQ(theme.Load(), kQelOk);
    struct Case {
        // Counts from 1 in document order: 0 means no style, and 4 is already past the three that
        // kFormats holds.
        uint32_t idx;
        bool set;
        uint32_t width, colour, tailArrow;
    } cases[] = {{0, false, 0, 0, 0}, {1, true, 9525, 0x0000FF, 0}, {2, true, 25400, 0x4D50C0, 1},
                 {3, true, 38100, 0, 0}, {4, false, 0, 0, 0}, {1000, false, 0, 0, 0}};
    // Index 2 shows the whole path: width 25400 is taken as it stands, accent2 "C0504D" is looked
    // up in this theme and becomes 0x4D50C0, and the tail end sets the arrow to 1. Index 3 has a
    // width but no fill, so its colour stays 0 although the style counts as set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idx);
        ShapeProperties shape{};
        // An index without a style is not an error. The call answers kQelOk and leaves the zeroed
        // shape as it was, so a caller has to look at the flags to tell whether a style was found.
        ASSERT_EQ(theme.ReadLineStyle(c.idx, &shape), kQelOk);
        EXPECT_EQ(ShapePropertyById(&shape, 0x01FF)->flags, c.set ? kShapePropertySet : 0u);
        EXPECT_EQ(ShapePropertyById(&shape, 0x01CB)->value, c.width);
        EXPECT_EQ(ShapePropertyById(&shape, 0x01C0)->value, c.colour); // a theme's scheme colours are its own
        EXPECT_EQ(ShapePropertyById(&shape, 0x01D1)->value, c.tailArrow);
    }
    // With no line style list at all, even index 1 must answer kQelOk and set nothing.
    MemoryPart<DXmlThemePart> none(Theme("<a:themeElements/>"));
    ASSERT_EQ(none.Load(), kQelOk);
    ShapeProperties shape{};
    ASSERT_EQ(none.ReadLineStyle(1, &shape), kQelOk);
    EXPECT_EQ(ShapePropertyById(&shape, 0x01FF)->flags, 0u);
}

// Theme parts no package should carry: each is refused (or read without expanding anything) as soon as
// the tokenizer reaches the offending token.
TEST(ThemePartTest, HostileThemesAnswerAnError) {
    // Builds ten entities, l0 to l9, where each from l1 on is ten references to the one before.
    // Expanded, l9 would be 10^9 copies of "ha", about two billion bytes, from a text of well
    // under two kilobytes.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE a:theme [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
    for (int i = 1; i < 10; ++i) { // "&l(i-1);" ten times
        const std::string from = "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
        // The text in "from" has to match what the first loop wrote, byte for byte. If the two
        // drift apart, find gives npos and replace throws out_of_range.
        std::string to = "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            to += "&l" + std::to_string(i - 1) + ";";
        laughs.replace(laughs.find(from), from.size(), to + "\">");
    }
    // The entity is used once in a colour value and once in a typeface, so both kinds of attribute
    // would have to expand it.
    laughs += "]><a:theme><a:themeElements><a:clrScheme><a:dk1><a:srgbClr val=\"&l9;\"/></a:dk1></a:clrScheme>"
              "<a:fontScheme><a:majorFont><a:latin typeface=\"&l9;\"/></a:majorFont></a:fontScheme>"
              "</a:themeElements></a:theme>";
    std::string nested = "<a:theme><a:themeElements><a:extLst>";
    // The second string puts its depth inside a colour slot, where the reader is looking for a
    // value, while the first puts it in an extension list that holds nothing the theme needs.
    std::string nestedColour = "<a:theme><a:themeElements><a:clrScheme><a:dk1>";
    for (int i = 0; i < 100000; ++i) {
        nested += "<a:x>";
        nestedColour += "<a:srgbClr val=\"FF0000\">";
    }
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"billion laughs", laughs},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE a:theme [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<a:theme><a:themeElements><a:fontScheme><a:majorFont><a:latin typeface=\"&x;\"/></a:majorFont>"
         "</a:fontScheme></a:themeElements></a:theme>"},
        {"external document type", "<!DOCTYPE a:theme SYSTEM \"http://192.0.2.1/t.dtd\"><a:theme/>"},
        {"100,000 nested elements", nested + "</a:extLst></a:themeElements></a:theme>"},
        {"100,000 nested colours", nestedColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPart<DXmlThemePart> theme(c.xml);
        EXPECT_EQ(theme.Load(), ssdmErrInvalidXml);
        // The error alone is not enough: no font name, and so no entity text, may have reached the
        // font table before the load stopped.
        EXPECT_TRUE(theme.fonts.entries.empty());
    }
    // Wide is not deep: a hundred thousand siblings are read through.
    std::string wide = "<a:theme><a:themeElements><a:extLst>";
    // Each sibling closes itself, so the depth stays the same throughout. It is the same count as
    // in the nested cases, which shows that the limit is on depth and not on the number of
    // elements.
    for (int i = 0; i < 100000; ++i)
        wide += "<a:x/>";
    // The colours come after the siblings, so reading accent1 correctly proves that the reader got
    // through all of them.
    MemoryPart<DXmlThemePart> theme(wide + "</a:extLst>" + kColours + "</a:themeElements></a:theme>");
    EXPECT_EQ(theme.Load(), kQelOk);
    EXPECT_EQ(theme.GetSchemeColor(kSchemeAccent1), 0xBD814Fu);
}

// ---- The corpus against a plain reader ----

// package file name -> part -> key -> value, as the plain reader prints them for the whole corpus folder.
using CorpusValues = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// Runs the script once for the whole folder, with every file on one command line, and parses its
// output of one tab-separated line per value. Returns false when the command fails, which the
// caller turns into a skipped test.
bool ReadCorpusValues(const std::string& folder, CorpusValues* out) {
    const std::string listing = ScratchDir() + "/theme_values.tsv";
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/pptx_theme_values.py'";
    for (const auto& item : std::filesystem::directory_iterator(folder))
        cmd += " '" + item.path().string() + "'";
    cmd += " > '" + listing + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return false;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first three tabs only, so a value may itself contain tabs. For "x.pptx",
        // "ppt/theme/theme1.xml", "dk1", "000000" the tabs are at 6, 27 and 31: the part is 20
        // bytes from 7, the key 3 bytes from 28, and the value runs from 32 to the end.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
        (*out)[line.substr(0, a)][line.substr(a + 1, b - a - 1)][line.substr(b + 1, c - b - 1)] = line.substr(c + 1);
    }
    return true;
}

// Turns a colour with red in the low byte into the RRGGBB text the plain reader prints: 0xBD814F
// gives "4F81BD". The masks keep each part to two digits, so six digits and the terminator fit the
// buffer.
std::string Hex(uint32_t bgr) {
    char s[8];
    snprintf(s, sizeof s, "%02X%02X%02X", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    return s;
}

// Converts one 16-bit unit at a time into one, two or three bytes, so that font names can be
// compared with the script's UTF-8 output.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: 0x00E9 gives C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: 0x30B4 gives E3 82 B4.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Every theme part's bytes in the corpus, each distinct text once.
std::map<std::string, std::string>& CorpusThemeTexts() {
    // Lives as long as the process, so the corpus test can fill it and the truncation test can use
    // it without opening the packages again. The text is the key, so a theme shared by several
    // packages is kept once, under the first name stored for it.
    static std::map<std::string, std::string> texts; // text -> "package part"
    return texts;
}

TEST(ThemePartTest, CorpusThemesAndTableStylesAsAPlainReaderSeesThem) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    int themes = 0, tableStyleParts = 0, styledIds = 0;
    CorpusValues corpus;
    if (!ReadCorpusValues(folder, &corpus))
        GTEST_SKIP() << "no python3";
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string path = item.path().string();
        SCOPED_TRACE(path);
        // A package the script printed nothing for gets an empty map here, and the part loop below
        // then has nothing to do.
        const auto& expected = corpus[item.path().filename().string()];
        PptxWorld world;
        ASSERT_TRUE(world.CopyPackage(path, "c.pptx"));
        PackagePartCache cache;
        ASSERT_EQ(cache.Init(&world.extender, &world.package, world.reader, &world.saved, "c"), kQelOk);
        for (const auto& [name, values] : expected) {
            SCOPED_TRACE(name);
            ASSERT_EQ(values.count("error"), 0u) << "the plain reader could not parse it";
            DXmlStream* stream = nullptr;
            ASSERT_EQ(cache.OpenPart(name.c_str(), 0, &stream), kQelOk);
            PartLoadRequest r;
            r.stream = stream;
            r.cache = &cache;
            r.partName = name.c_str();
            FontTable fonts;
            StringList pictures;
            // The script's keys decide the kind of part: one with a "styles" value is a table
            // style part, any other is read as a theme.
            if (values.count("styles")) {
                DXmlTableStylePart part;
                ASSERT_EQ(part.LoadPart(r, &fonts, &pictures), kQelOk);
                const QelError e = part.ReadStyleList();
                ASSERT_TRUE(e == kQelOk || e == ssdmErrFileNotRecognized) << std::hex << e;
                // The expected list starts with the built-in style, whether or not the part names
                // it, and then has each id once in order of first appearance. Words "A B A" give
                // built-in, A, B. A "-" from the script means the part has no styles.
                std::vector<std::string> ids{kBuiltInTableStyleId};
                std::set<std::string> seen{kBuiltInTableStyleId};
                std::istringstream words(values.at("styles") == "-" ? "" : values.at("styles"));
                for (std::string id; words >> id;)
                    if (seen.insert(id).second)
                        ids.push_back(id);
                std::vector<std::string> ours;
                for (const TableStyle& s : part.Styles())
                    ours.push_back(s.styleId);
                EXPECT_EQ(ours, ids);
                ++tableStyleParts;
                // The built-in style is in every list, so it is taken off to count only what the
                // parts themselves bring.
                styledIds += int(ids.size()) - 1;
            } else {
                DXmlThemePart theme;
                ASSERT_EQ(theme.LoadPart(r, &fonts, &pictures), kQelOk);
                // The names and the members in the next array are paired by index, so both must
                // keep the same order.
                const char* slots[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                                       "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
                const uint32_t ours[] = {theme.dk1,       theme.lt1,       theme.dk2,       theme.lt2,
                                         theme.accent[0], theme.accent[1], theme.accent[2], theme.accent[3],
                                         theme.accent[4], theme.accent[5], theme.hlink,     theme.folHlink};
                for (size_t i = 0; i < std::size(slots); ++i)
                    EXPECT_EQ(Hex(ours[i]), values.at(slots[i])) << slots[i];
                // The font index refers to the table passed to LoadPart, not to a table of the
                // theme's own. A missing font is compared as "-", the script's mark for none.
                EXPECT_EQ(theme.hasMajorFont ? Utf8(FontName(fonts, theme.majorFont)) : "-", values.at("majorFont"));
                EXPECT_EQ(theme.hasMinorFont ? Utf8(FontName(fonts, theme.minorFont)) : "-", values.at("minorFont"));
                const std::string text = ReadAll(stream);
                CorpusThemeTexts().emplace(text, item.path().filename().string() + " " + name);
                ++themes;
            }
            cache.ReleasePart(stream);
        }
        ASSERT_EQ(cache.CloseAll(false, false), kQelOk);
    }
    // The loops above pass when they have nothing to compare, so these floors make sure that the
    // corpus really supplied themes, table style parts and styles.
    EXPECT_GE(themes, 50);
    EXPECT_GE(tableStyleParts, 30);
    EXPECT_GE(styledIds, 2);
}

// A cut-off theme answers an error, never a half-read success; once the root's end tag is in, the
// theme reads as the whole one does. The smallest theme is cut at every byte, the others at a spread of
// points and at every byte near both ends.
TEST(ThemePartTest, TruncatedCorpusThemesAnswerAnError) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    if (CorpusThemeTexts().empty()) {
        // Gather the texts when the corpus test above did not run in this process.
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            PptxWorld world;
            ASSERT_TRUE(world.CopyPackage(item.path().string(), "c.pptx"));
            PackagePartCache cache;
            ASSERT_EQ(cache.Init(&world.extender, &world.package, world.reader, &world.saved, "c"), kQelOk);
            for (const char* name : {"ppt/theme/theme1.xml", "ppt/theme/theme2.xml"}) {
                DXmlStream* stream = nullptr;
                // A package need not have both theme parts; one that can't be opened is passed
                // over and not counted as a failure.
                if (cache.OpenPart(name, 0, &stream) != kQelOk)
                    continue;
                CorpusThemeTexts().emplace(ReadAll(stream), item.path().filename().string() + " " + name);
                cache.ReleasePart(stream);
            }
            ASSERT_EQ(cache.CloseAll(false, false), kQelOk);
        }
    }
    ASSERT_FALSE(CorpusThemeTexts().empty());
    // Points at a key inside the map, which stays put because nothing is added after this. The
    // cutting loop compares addresses to recognise this text.
    const std::string* smallest = nullptr;
    for (const auto& [text, where] : CorpusThemeTexts())
        if (!smallest || text.size() < smallest->size())
            smallest = &text;
    int cuts = 0;
    for (const auto& [text, where] : CorpusThemeTexts()) {
        SCOPED_TRACE(where);
        MemoryPart<DXmlThemePart> whole(text);
        ASSERT_EQ(whole.Load(), kQelOk);
        const bool override = text.find("<a:themeOverride") != std::string::npos;
        // The offset just past the root's end tag, where the expected answer changes from error to
        // success. Whatever follows it, such as a final line break, is not needed for a good load.
        const size_t rootEnd = text.rfind(override ? "</a:themeOverride>" : "</a:theme>") +
                               (override ? strlen("</a:themeOverride>") : strlen("</a:theme>"));
        std::set<size_t> points;
        // About 150 evenly spaced cuts for a large text: 30,000 bytes give a cut every 200. The
        // lower bound of 1 matters for texts under 150 bytes, where a step of 0 would never end
        // the loop.
        const size_t step = &text == smallest ? 1 : std::max<size_t>(1, text.size() / 150);
        for (size_t n = 0; n < text.size(); n += step)
            points.insert(n);
        for (size_t n = 0; n < 64 && n < text.size(); ++n) {
            points.insert(n);
            // Counts back from the end of the root, starting with the end itself. The min stops
            // the unsigned subtraction at 0 when the root end is closer than 64 bytes to the
            // start.
            points.insert(rootEnd - std::min(rootEnd, n));
        }
        points.insert(rootEnd);
        for (size_t n : points) {
            MemoryPart<DXmlThemePart> cut(text.substr(0, n));
            const QelError e = cut.Load();
            if (n < rootEnd) {
                // Two errors are possible because a cut can come before there is any root to
                // recognise: at 0 the text is empty, which gives ssdmErrFileNotRecognized, while a
                // cut within the theme's elements gives ssdmErrInvalidXml.
                EXPECT_TRUE(e == ssdmErrInvalidXml || e == ssdmErrFileNotRecognized) << n << " " << std::hex << e;
            } else {
                ASSERT_EQ(e, kQelOk) << n;
                // A successful load must also agree with the whole theme, on a colour and on the
                // major font's index.
                EXPECT_EQ(cut.GetSchemeColor(kSchemeAccent1), whole.GetSchemeColor(kSchemeAccent1));
                EXPECT_EQ(cut.majorFont, whole.majorFont);
            }
            ++cuts;
        }
    }
    // Guards against a corpus so small that hardly any cuts are tried.
    EXPECT_GT(cuts, 5000);
}

// ---- View properties ----

struct SlideNames : IXmlSlideListSource {
    // Stands in for the presentation's slide list with three slides. An index past them answers
    // ssdmErrInvalidSlideIndex and leaves the name untouched.
    QelError GetSlidePartName(uint32_t index, std::string* name) override {
        if (index >= names.size())
            return ssdmErrInvalidSlideIndex;
        *name = names[index];
        return kQelOk;
    }
    std::vector<std::string> names{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml"};
};

// The entries are deliberately not in slide order, so a slide has to be found by its target and
// not by its place here. Slide 0 is slide1.xml, whose relationship is the second one, rId1.
// Targets are relative to the ppt folder, while SlideNames gives full part names.
const char kViewRels[] =
    "<Relationships><Relationship Id=\"rId3\" Target=\"slides/slide3.xml\"/>"
    "<Relationship Id=\"rId1\" Target=\"slides/slide1.xml\"/><Relationship Id=\"rId2\" Target=\"slides/slide2.xml\"/>"
    "</Relationships>";

// Holds everything an open view-properties part refers to, so that the package, cache,
// relationships and tables live as long as the part. Call Open once and check its result before
// using the part.
struct ViewWorld {
    bool Open(const std::string& viewProps) {
        if (!world.WritePackage("v.pptx", {{"ppt/viewProps.xml", viewProps}, {"ppt/_rels/viewProps.xml.rels", kViewRels}}))
            return false;
        if (cache.Init(&world.extender, &world.package, world.reader, &world.saved, "v") != kQelOk)
            return false;
        const std::string rels = "ppt/_rels/viewProps.xml.rels";
        // Any nonzero code counts as failure, and the second part is opened only if the first one
        // was.
        if (cache.OpenPart(rels.c_str(), 0, &relsStream) || cache.OpenPart("ppt/viewProps.xml", 1, &stream))
            return false;
        PartLoadRequest r;
        r.stream = relsStream;
        r.cache = &cache;
        r.partName = rels.c_str();
        // The relationships must be loaded before the part is opened below, since Open takes them
        // along with the slide list.
        if (relationships.LoadPart(r, RelsSourceFolder(rels)))
            return false;
        // The request is used again for the second part; only the stream and the name change, the
        // cache stays.
        r.stream = stream;
        r.partName = "ppt/viewProps.xml";
        return part.Open(r, &relationships, &slides, &fonts, &pictures) == kQelOk;
    }
    std::string Bytes() {
        // Flushing comes first so that the stream is read after the part has written out its
        // changes. EXPECT is used because ASSERT can't appear in a function that returns a value.
        EXPECT_EQ(part.Flush(), kQelOk);
        return ReadAll(stream);
    }
    // Runs before the members are destroyed, so the cache closes its parts while the package world
    // is still there. The result is dropped, as a destructor has no way to return it.
    ~ViewWorld() { (void)cache.CloseAll(false, false); }
    PptxWorld world;
    PackagePartCache cache;
    DXmlStream* relsStream = nullptr;
    DXmlStream* stream = nullptr;
    DXmlRelationshipPart relationships;
    DXmlViewPropsPart part;
    SlideNames slides;
    FontTable fonts;
    StringList pictures;
};

// Leaves the root open; each test adds its own content and the closing tag.
const char kViewHead[] = "<?xml version=\"1.0\"?>\n<p:viewPr xmlns:p=\"p\" xmlns:r=\"r\"><p:normalViewPr/>";
// The entries differ so that removal has to be exact: the first has an extra attribute, and a line
// break with two spaces stands between the second and the third.
const char kOutline[] = "<p:outlineViewPr><p:cViewPr><p:origin x=\"0\" y=\"0\"/></p:cViewPr><p:sldLst>"
                        "<p:sld r:id=\"rId1\" collapse=\"1\"/><p:sld r:id=\"rId2\"/>\n  <p:sld r:id=\"rId3\"/>"
                        "</p:sldLst></p:outlineViewPr>";

TEST(ViewPropsPartTest, DeletedSlidesLeaveTheOutlineList) {
    struct Case {
        uint32_t slide;
        const char* removed; // the bytes that go, or null for none
    } cases[] = {{0, "<p:sld r:id=\"rId1\" collapse=\"1\"/>"}, {1, "<p:sld r:id=\"rId2\"/>"},
                 {2, "<p:sld r:id=\"rId3\"/>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide);
        ViewWorld w;
        // The element after the outline view shows that bytes beyond the list survive the
        // deletion. Each case opens a fresh part, so Undo has a single change to take back.
        const std::string xml = std::string(kViewHead) + kOutline + "<p:gridSpacing cx=\"1\"/></p:viewPr>";
        ASSERT_TRUE(w.Open(xml));
        EXPECT_EQ(w.part.OutlineSlideListPosition(), xml.find("<p:sldLst>"));
        ASSERT_EQ(w.part.StartChange(), kQelOk);
        ASSERT_EQ(w.part.OnSlideDeleted(c.slide), kQelOk);
        ASSERT_EQ(w.part.EndChange(), kQelOk);
        std::string expected = xml;
        // Only the entry itself goes. Removing slide 1 leaves the line break and spaces in front
        // of the rId3 entry where they were.
        expected.erase(expected.find(c.removed), strlen(c.removed));
        EXPECT_EQ(w.Bytes(), expected);
        // Undone, the part is as it was, byte for byte.
        uint8_t changed = 0;
        ASSERT_EQ(w.part.Undo(&changed), kQelOk);
        EXPECT_EQ(w.Bytes(), xml);
    }
}

TEST(ViewPropsPartTest, PartsWithoutAnOutlineListAreLeftAlone) {
    struct Case {
        const char* what;
        std::string xml;
        bool hasList;
    } cases[] = {
        {"no outline view", std::string(kViewHead) + "<p:notesTextViewPr/></p:viewPr>", false},
        {"no view root", "<p:other>" + std::string(kOutline) + "</p:other>", false},
        {"list outside the outline view", std::string(kViewHead) + "<p:sldLst><p:sld r:id=\"rId1\"/></p:sldLst></p:viewPr>",
         false},
        {"cut off", (std::string(kViewHead) + kOutline).substr(0, 150), false},
        {"an empty part", "", false},
        {"the slide has no entry", std::string(kViewHead) + "<p:outlineViewPr><p:sldLst><p:sld r:id=\"rId2\"/>"
                                   "<p:sld r:id=\"rId9\"/></p:sldLst></p:outlineViewPr></p:viewPr>",
         true},
    };
    // Opening succeeds for every one of these, broken XML included, and deleting a slide then
    // answers kQelOk without touching a byte. In the cut-off case the list's start tag ends at
    // byte 146 and the text stops at 150, yet no position may be kept. In the last case there is a
    // list, but it has no rId1 entry for slide 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewWorld w;
        ASSERT_TRUE(w.Open(c.xml));
        EXPECT_EQ(w.part.OutlineSlideListPosition() != kPositionUnset, c.hasList);
        ASSERT_EQ(w.part.StartChange(), kQelOk);
        EXPECT_EQ(w.part.OnSlideDeleted(0), kQelOk);
        ASSERT_EQ(w.part.EndChange(), kQelOk);
        EXPECT_EQ(w.Bytes(), c.xml);
    }
}

TEST(ViewPropsPartTest, TheListPositionFollowsEditsBeforeIt) {
    ViewWorld w;
    const std::string xml = std::string(kViewHead) + kOutline + "</p:viewPr>";
    ASSERT_TRUE(w.Open(xml));
    // In this text the list starts at byte 136, so the position goes 136, 136, 146 and back to 136
    // through the three shifts. Only a shift that starts strictly before the list moves it.
    const uint32_t at = w.part.OutlineSlideListPosition();
    ASSERT_EQ(w.part.OnShift(at, 10, 0), kQelOk); // at the list itself: stays
    EXPECT_EQ(w.part.OutlineSlideListPosition(), at);
    ASSERT_EQ(w.part.OnShift(at - 1, 10, 0), kQelOk);
    EXPECT_EQ(w.part.OutlineSlideListPosition(), at + 10);
    ASSERT_EQ(w.part.OnShift(0, -10, 10), kQelOk);
    EXPECT_EQ(w.part.OutlineSlideListPosition(), at);
    // Index 7 is past the three slides, and the error from the slide list must reach the caller
    // even though a list exists.
    EXPECT_EQ(w.part.OnSlideDeleted(7), ssdmErrInvalidSlideIndex);
}

} // namespace

}  // namespace vistrel
