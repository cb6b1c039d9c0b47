// Part names of a package: relationships part names and relationship target resolution, as every
// package reader of the suite sees them.
#include "foundation/zip/OpcPartName.h"

#include <gtest/gtest.h>

namespace {

struct OpcTargetCase {
    const char* folder;
    const char* target;
    bool external;
    const char* expected; // null: names no part
};

const OpcTargetCase kOpcTargetCases[] = {
    // Relative to the source folder, with and without its trailing '/'.
    {"word/", "media/image1.png", false, "word/media/image1.png"},
    {"xl/drawings", "chart1.xml", false, "xl/drawings/chart1.xml"},
    {"", "word/document.xml", false, "word/document.xml"},
    {"ppt/slides/", "../slideLayouts/slideLayout1.xml", false, "ppt/slideLayouts/slideLayout1.xml"},
    {"xl/worksheets/", "../comments1.xml", false, "xl/comments1.xml"},
    {"xl/drawings", "../charts/chart1.xml", false, "xl/charts/chart1.xml"},
    {"word/", "./media/./a.png", false, "word/media/a.png"},
    {"word/", "media/../styles.xml", false, "word/styles.xml"},
    {"word/", "a//b.xml", false, "word/a/b.xml"},
    // '/' is the package root, whatever the source folder.
    {"word/", "/customXml/item1.xml", false, "customXml/item1.xml"},
    {"word/sub/", "/word/media/x.png", false, "word/media/x.png"},
    // Leaving the root names no part, also through escapes and from the root itself.
    {"word/", "../../secret.xml", false, nullptr},
    {"", "../x.xml", false, nullptr},
    {"word/", "/../x.xml", false, nullptr},
    {"word/", "%2e%2e/%2E%2E/x.xml", false, nullptr},
    {"word/", "%2e%2e/x.xml", false, "x.xml"},
    // Percent escapes decode into the entry name's bytes.
    {"word/", "media/image%201.png", false, "word/media/image 1.png"},
    {"word/", "media/%C3%A9t%C3%A9.png", false, "word/media/\xC3\xA9t\xC3\xA9.png"},
    {"word/", "media/a%2fb.png", false, nullptr},
    {"word/", "media/a%5Cb.png", false, nullptr},
    {"word/", "media/a%00.png", false, nullptr},
    {"word/", "media/a%4.png", false, nullptr},
    {"word/", "media/a%", false, nullptr},
    {"word/", "media/a%zz.png", false, nullptr},
    // Query and fragment are not part of a name.
    {"word/", "document.xml#frag", false, "word/document.xml"},
    {"word/", "#_Toc1", false, nullptr},
    // External targets and absolute URIs are never part names, even when they look like one.
    {"word/", "media/image1.png", true, nullptr},
    {"word/", "http://example.com/a.xml", false, nullptr},
    {"word/", "mailto:a@b.c", false, nullptr},
    {"word/", "file:///etc/passwd", false, nullptr},
    {"word/", "C:\\x.xml", false, nullptr},
    {"word/", "//host/share/x.xml", false, nullptr},
    // Folders and empty targets.
    {"word/", "", false, nullptr},
    {"word/", "media/", false, nullptr},
    {"word/", ".", false, nullptr},
    {"word/", "media/..", false, nullptr},
};

TEST(OpcPartNameTest, ResolvesTargetsByPackageRules)
{
    for (const OpcTargetCase& c : kOpcTargetCases) {
        std::string out = "untouched";
        const bool named = OpcResolveRelationshipTarget(c.folder, c.target, c.external, &out);
        if (c.expected == nullptr) {
            EXPECT_FALSE(named) << c.folder << " + " << c.target << " gave " << out;
            EXPECT_EQ(out, "untouched") << c.target;
        } else {
            EXPECT_TRUE(named) << c.folder << " + " << c.target;
            EXPECT_EQ(out, c.expected) << c.folder << " + " << c.target;
        }
    }
}

TEST(OpcPartNameTest, RelsPartNamesAndFolders)
{
    struct {
        const char* part;
        const char* rels;
        const char* folder;
    } cases[] = {
        {"word/document.xml", "word/_rels/document.xml.rels", "word/"},
        {"ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/"},
        {"", "_rels/.rels", ""},
        {"top.xml", "_rels/top.xml.rels", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpcRelsPartName(c.part), c.rels);
        EXPECT_EQ(OpcPartFolder(c.part), c.folder);
        EXPECT_EQ(OpcRelsSourceFolder(c.rels), c.folder) << c.rels;
    }
    EXPECT_EQ(OpcRelsSourceFolder("word/document.xml"), "");
    EXPECT_EQ(OpcRelsSourceFolder("word/x_rels/a.rels"), "");
}

TEST(OpcPartNameTest, RelativeTargetsResolveBackToThePart)
{
    struct {
        const char* folder;
        const char* part;
        const char* target;
    } cases[] = {
        {"ppt/slides/", "ppt/slideLayouts/slideLayout2.xml", "../slideLayouts/slideLayout2.xml"},
        {"ppt/slides/", "ppt/slides/slide7.xml", "slide7.xml"},
        {"", "ppt/presentation.xml", "ppt/presentation.xml"},
        {"ppt/", "ppt/slides/slide1.xml", "slides/slide1.xml"},
        {"ppt/slides/", "docProps/app.xml", "../../docProps/app.xml"},
        {"ppt/slides/", "top.xml", "../../top.xml"},
        {"ppt/slidesX/", "ppt/slides/s.xml", "../slides/s.xml"}, // a shared prefix that is no folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpcMakeRelativeTarget(c.folder, c.part), c.target) << c.folder << " " << c.part;
        std::string back;
        EXPECT_TRUE(OpcResolveRelationshipTarget(c.folder, c.target, false, &back));
        EXPECT_EQ(back, c.part);
    }
}

} // namespace

TEST(OpcPartNameTest, NamesCompareWithoutAsciiCase)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } const cases[] = {
        {"/ppt/presentation.xml", "/PPT/Presentation.XML", true},
        {"xml", "XML", true},
        {"", "", true},
        {"/word/document.xml", "/word/document.xm", false},
        // Only ASCII letters fold: '@' and '`' sit next to 'A' and 'a', and bytes past 127 stay as they are.
        {"@", "`", false},
        {"\xc3\x89", "\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(OpcNamesEqual(c.a, c.b), c.equal);
        EXPECT_EQ(OpcNamesEqual(c.b, c.a), c.equal);
    }
}
