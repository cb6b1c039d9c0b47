// The story parts' index build and text: every corpus package's main story against the committed
// peer texts (tools/make_story_text_expected.py), and a table of small parts for the edges.
#include "foundation/xml/XmlTokenizer.h"
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kStoryTextHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>";
const char* const kStoryTextTail = "<w:sectPr/></w:body></w:document>";

std::string StoryTextDocument(const std::string& body)
{
    return std::string(kStoryTextHead) + body + kStoryTextTail;
}

// The main story of a part made of body, every character written out ("\r" marks, "\x<n>;" codes).
struct StoryTextRig {
    TestDevice device;
    DocxStoryHarness harness{device.Root()};
    StoryTextRig() { WinceSetDeviceRoot(device.Root()); }
    ~StoryTextRig() { WinceSetDeviceRoot(""); }
    QelError Load(const std::map<std::string, std::string>& parts, uint32_t budget = 0)
    {
        QelError e = harness.OpenParts(parts);
        return e ? e : harness.LoadStories(budget);
    }
    QelError LoadBody(const std::string& body) { return Load({{"word/document.xml", StoryTextDocument(body)}}); }
    std::string Story(uint32_t story = kStoryMain)
    {
        std::u16string text;
        if (harness.StoryText(story, &text)) return "<error>";
        return DocxStoryReadable(text, true);
    }
    std::vector<LvcElement> Elements()
    {
        std::vector<LvcElement> out;
        for (uint32_t i = 0; i < harness.storyPlex->count; ++i) {
            LvcElement e{};
            if (harness.storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, &e)) return {};
            out.push_back(e);
        }
        return out;
    }
};

TEST(DocxStoryTextTest, CorpusMainStoriesMatchThePeers)
{
    const std::string data = SourceDir() + "/word/docx/tests/data/story_text";
    const std::string corpus = CorpusPath("ooxml/docx");
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    uint32_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".txt") continue;
        const std::string package = file.substr(0, file.size() - 4);
        std::string expected;
        ASSERT_TRUE(ReadHostFile(entry.path().string(), expected));
        StoryTextRig rig;
        ASSERT_EQ(rig.harness.OpenPackage(corpus + "/" + package), kQelOk) << package;
        ASSERT_EQ(rig.harness.LoadStories(), kQelOk) << package;
        std::u16string text;
        ASSERT_EQ(rig.harness.StoryText(kStoryMain, &text), kQelOk) << package;
        EXPECT_EQ(DocxStoryReadable(text), expected) << package;
        ++compared;
    }
    EXPECT_GE(compared, 45u);
}

TEST(DocxStoryTextTest, ParagraphEdges)
{
    struct Case {
        const char* what;
        std::string body;
        const char* story;
    };
    const Case cases[] = {
        {"empty paragraph", "<w:p/>", "\\r\n"},
        {"whitespace trimmed", "<w:p><w:r><w:t>  a b  </w:t></w:r></w:p>", "a b\\r\n"},
        {"whitespace preserved", "<w:p><w:r><w:t xml:space=\"preserve\">  a b  </w:t></w:r></w:p>", "  a b  \\r\n"},
        {"tab preserved and not", "<w:p><w:r><w:t xml:space=\"preserve\">a\tb</w:t><w:t>\tc\td\t</w:t></w:r></w:p>",
         "a\\x9;bc d\\r\n"},
        {"CR dropped, LF a space", "<w:p><w:r><w:t xml:space=\"preserve\">a\r\nb</w:t></w:r></w:p>", "a b\\r\n"},
        {"symbol page kept as its low byte", "<w:p><w:r><w:t>\xEF\x82\xB7</w:t></w:r></w:p>", "\xC2\xB7\\r\n"},
        {"entities", "<w:p><w:r><w:t>&lt;&#x41;&amp;</w:t></w:r></w:p>", "<A&\\r\n"},
        {"four-byte character", "<w:p><w:r><w:t>\xF0\x9F\x98\x80x</w:t></w:r></w:p>", "\xF0\x9F\x98\x80x\\r\n"},
        {"deleted text gone, its tab kept",
         "<w:p><w:del><w:r><w:delText>gone</w:delText><w:tab/></w:r></w:del><w:r><w:t>a</w:t></w:r></w:p>",
         "\\x9;a\\r\n"},
        {"hyperlink", "<w:p><w:hyperlink w:anchor=\"x\"><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:hyperlink></w:p>",
         "\\x19;\\x20;ab\\x21;\\r\n"},
        {"complex field",
         "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGEREF x </w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         "\\x19; PAGEREF x \\x20;3\\x21;\\r\n"},
        {"alternate content gives nothing",
         "<w:p><w:r><mc:AlternateContent><mc:Choice><w:drawing/></mc:Choice><mc:Fallback><w:pict/></mc:Fallback>"
         "</mc:AlternateContent><w:t>a</w:t></w:r></w:p>",
         "a\\r\n"},
        {"element characters",
         "<w:p><w:r><w:br/><w:br w:type=\"page\"/><w:cr/><w:sym w:char=\"F0B7\"/><w:ptab/><w:softHyphen/>"
         "<w:noBreakHyphen/><w:pgNum/><w:footnoteRef/></w:r></w:p>",
         "\\x11;\\x12;\\x11;\\x24;\\x25;\\x31;\\x30;\\x15;\\x16;\\r\n"},
        {"wrappers are transparent",
         "<w:p><w:ins><w:smartTag><w:sdt><w:sdtContent><w:r><w:t>a</w:t></w:r></w:sdtContent></w:sdt></w:smartTag></w:ins></w:p>",
         "a\\r\n"},
        {"one-row table", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>",
         "a\\r\n\\r\n\\a\n"},
        {"picture and text box",
         "<w:p><w:r><w:drawing><a:blip xmlns:a=\"a\" r:embed=\"rId1\" xmlns:r=\"r\"/></w:drawing>"
         "<w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent><w:p><w:r><w:t>in</w:t></w:r></w:p></w:txbxContent>"
         "</v:textbox></v:shape></w:pict></w:r></w:p>",
         "\\x1;\\x8;\\r\n"},
    };
    for (const Case& c : cases) {
        StoryTextRig rig;
        ASSERT_EQ(rig.LoadBody(c.body), kQelOk) << c.what;
        // Control codes are written in decimal.
        EXPECT_EQ(rig.Story(), c.story) << c.what;
    }
}

TEST(DocxStoryTextTest, TableElementsAndTextBoxStory)
{
    StoryTextRig rig;
    ASSERT_EQ(rig.LoadBody("<w:p/><w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>"
                           "</w:tbl><w:p><w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent><w:p><w:r>"
                           "<w:t>in</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>"),
              kQelOk);
    const std::vector<LvcElement> elements = rig.Elements();
    ASSERT_EQ(elements.size(), 6u); // 4 main-story elements and the text box's paragraph
    EXPECT_EQ(elements[0].level, 0);
    EXPECT_EQ(elements[1].level, 1);
    EXPECT_EQ(elements[1].flags, kStoryElementCellEnd);
    EXPECT_EQ(elements[2].flags, kStoryElementCellEnd);
    EXPECT_EQ(elements[3].level, 1);
    EXPECT_EQ(elements[3].flags, kStoryElementRowEnd);
    EXPECT_EQ(elements[4].level, 0);
    EXPECT_EQ(rig.Story(kStoryTextBoxes), "in\\r\n");
    EXPECT_EQ(rig.harness.textBoxRefs->count, 1u);
    EXPECT_EQ(rig.harness.textBoxTexts->count, 2u);
    EXPECT_EQ(rig.harness.byteCache->GetCount(), 6u);
}

TEST(DocxStoryTextTest, DamagedNestingIsRefused)
{
    std::string deepTables, deepTags, limitTags;
    for (int i = 0; i < 51; ++i) deepTables += "<w:tbl><w:tr><w:tc>";
    deepTables += "<w:p/>";
    for (int i = 0; i < 257; ++i) deepTags += "<w:smartTag>";
    for (int i = 0; i < 256; ++i) limitTags += "<w:smartTag>";
    std::string closeTags = limitTags;
    for (size_t at = 0; (at = closeTags.find("<w:", at)) != std::string::npos; at += 4) closeTags.replace(at, 1, "</");
    struct Case {
        const char* what;
        std::string body;
        QelError result;
    };
    const Case cases[] = {
        {"51 nested tables", deepTables, wordErrCorruptData},
        {"end tag of no table", "<w:p/></w:tbl><w:p/>", wordErrCorruptData},
        {"row outside every table", "<w:tr><w:tc><w:p/></w:tc></w:tr>", wordErrCorruptData},
        {"257 elements in a paragraph", "<w:p>" + deepTags + "</w:p>", wordErrCorruptData},
        {"256 elements in a paragraph", "<w:p>" + limitTags + closeTags + "</w:p>", kQelOk},
        {"continuation byte first", "<w:p><w:r><w:t>a\x80</w:t></w:r></w:p>", wordErrCorruptData},
        {"sequence cut by the end of the text", "<w:p><w:r><w:t>a\xE2\x82</w:t></w:r></w:p>", wordErrCorruptData},
        {"lead byte FF", "<w:p><w:r><w:t>\xFF</w:t></w:r></w:p>", wordErrCorruptData},
        {"unclosed paragraph", "<w:p><w:r><w:t>a</w:t></w:r>", wordErrCorruptData},
        {"nameless bookmark", "<w:p><w:bookmarkStart w:id=\"1\"/></w:p>", wordErrStoryMismatch},
    };
    for (const Case& c : cases) {
        StoryTextRig rig;
        EXPECT_EQ(rig.LoadBody(c.body), c.result) << c.what;
    }
}

TEST(DocxStoryTextTest, BookmarksAndBudget)
{
    StoryTextRig rig;
    ASSERT_EQ(rig.LoadBody("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"a\"/><w:r><w:t>xy</w:t></w:r>"
                           "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/><w:bookmarkEnd w:id=\"9\"/><w:r><w:t>z</w:t></w:r>"
                           "<w:bookmarkEnd w:id=\"1\"/></w:p>"),
              kQelOk);
    DBkmkMgr* bookmarks = rig.harness.bookmarks;
    ASSERT_EQ(bookmarks->GetCount(), 2u);
    // Two starts with one id: the end closes the later one; an end of an unknown id changes nothing.
    uint32_t start = 0, end = 0;
    ASSERT_EQ(bookmarks->GetRange(1, &start, &end), kQelOk);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 3u);

    // A budget of one byte stops at the second top-level paragraph, never inside the table.
    StoryTextRig budgeted;
    ASSERT_EQ(budgeted.Load({{"word/document.xml",
                              StoryTextDocument("<w:tbl><w:tr><w:tc><w:p/><w:p/></w:tc></w:tr></w:tbl><w:p/><w:p/>")}},
                            1),
              kQelOk);
    EXPECT_EQ(budgeted.Story(), "\\r\n\\r\n\\a\n");
}

} // namespace
