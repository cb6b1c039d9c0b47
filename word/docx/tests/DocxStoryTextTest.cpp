// The story parts' index build and text: every corpus package's main story against the committed
// peer texts (tools/make_story_text_expected.py), and a table of small parts for the edges.
#include "foundation/xml/XmlTokenizer.h"
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "foundation/text/VString.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/tests/DocxTestWorld.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace scribon {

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

// The project's own packages (tools/make_reading_fixtures.py), each holding one construction real files
// use: their main and text-box stories against the peer walk's texts beside them.
TEST(DocxStoryTextTest, ReadingFixturesMatchThePeers)
{
    const std::string data = SourceDir() + "/word/docx/tests/data/reading";
    uint32_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        if (entry.path().extension() != ".docx") continue;
        const std::string package = entry.path().string();
        const std::string name = entry.path().filename().string();
        std::string expected, boxes;
        ASSERT_TRUE(ReadHostFile(package + ".txt", expected)) << name;
        const bool hasBoxes = ReadHostFile(package + ".boxes.txt", boxes);
        StoryTextRig rig;
        ASSERT_EQ(rig.harness.OpenPackage(package), kQelOk) << name;
        ASSERT_EQ(rig.harness.LoadStories(), kQelOk) << name;
        std::u16string text;
        ASSERT_EQ(rig.harness.StoryText(kStoryMain, &text), kQelOk) << name;
        EXPECT_EQ(DocxStoryReadable(text), expected) << name;
        text.clear();
        if (hasBoxes) ASSERT_EQ(rig.harness.StoryText(kStoryTextBoxes, &text), kQelOk) << name;
        EXPECT_EQ(DocxStoryReadable(text), boxes) << name;
        ++compared;
    }
    EXPECT_GE(compared, 4u);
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
        // No symbol font has characters below 0x20: the low byte would be a paragraph or cell mark.
        {"the page below U+F020 kept whole",
         "<w:p><w:r><w:t>\xEF\x80\x8D\xEF\x80\x87\xEF\x80\x9F</w:t></w:r></w:p>",
         "\xEF\x80\x8D\xEF\x80\x87\xEF\x80\x9F\\r\n"},
        {"the page written as references read as written",
         "<w:p><w:r><w:t>&#xF00D;&#xF041;</w:t></w:r></w:p>", "\xEF\x80\x8D\xEF\x81\x81\\r\n"},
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

    // The text box's first character borders on its anchor's element in the main story; the story's end
    // on the main-story character after the anchor (the paragraph mark's end tag).
    const std::string document = StoryTextDocument(
        "<w:p/><w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>"
        "</w:tbl><w:p><w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent><w:p><w:r>"
        "<w:t>in</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>");
    uint32_t start = 0, end = 0, gapStart = 0, gapEnd = 0;
    rig.harness.StoryRange(kStoryTextBoxes, &start, &end);
    rig.harness.mapper->SetStory(kStoryTextBoxes, nullptr);
    ASSERT_EQ(rig.harness.mainPart->GetByteGapBefore(start, &gapStart, &gapEnd), kQelOk);
    EXPECT_EQ(gapStart, uint32_t(document.find("<w:pict>")));
    EXPECT_EQ(gapEnd, uint32_t(document.find("in</w:t>")));
    ASSERT_EQ(rig.harness.mainPart->GetByteGapBefore(end, &gapStart, &gapEnd), kQelOk);
    EXPECT_EQ(gapStart, uint32_t(document.find("</w:p></w:txbxContent>") + 6));
    EXPECT_EQ(gapEnd, uint32_t(document.find("</w:p><w:sectPr/>")));
}

// Content whose text sits one level deeper than a run's w:t: the source and goal of a tracked move, a
// ruby's base beside its guide, and text boxes grouped under one VML anchor.
TEST(DocxStoryTextTest, MovesRubyAndGroupedTextBoxes)
{
    const std::string box1 = "<v:textbox><w:txbxContent><w:p><w:r><w:t>one</w:t></w:r></w:p></w:txbxContent></v:textbox>";
    const std::string box2 = "<v:textbox><w:txbxContent><w:p><w:r><w:t>two</w:t></w:r></w:p><w:p><w:r><w:t>2b</w:t>"
                             "</w:r></w:p></w:txbxContent></v:textbox>";
    const std::string ruby = "<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"center\"/></w:rubyPr><w:rt><w:r>"
                             "<w:t>\xE3\x81\xA8\xE3\x81\x86</w:t></w:r></w:rt><w:rubyBase><w:r><w:rPr><w:b/></w:rPr>"
                             "<w:t>\xE6\x9D\xB1</w:t></w:r><w:r><w:t>\xE4\xBA\xAC</w:t></w:r></w:rubyBase></w:ruby></w:r>";
    struct Case {
        const char* what;
        std::string body;
        const char* main;
        const char* boxes;
        uint32_t anchors;
    };
    const Case cases[] = {
        {"move source left out, its goal kept",
         "<w:p><w:moveFrom w:id=\"1\"><w:r><w:t>b</w:t></w:r></w:moveFrom><w:r><w:t>a</w:t></w:r>"
         "<w:moveTo w:id=\"2\"><w:r><w:t>c</w:t></w:r></w:moveTo></w:p>",
         "ac\\r\n", "", 0},
        {"plain text inside a deletion left out", "<w:p><w:del><w:r><w:t>x</w:t></w:r></w:del><w:r><w:t>y</w:t></w:r></w:p>",
         "y\\r\n", "", 0},
        {"ruby base kept, its guide not", "<w:p>" + ruby + "<w:r><w:t>!</w:t></w:r></w:p>",
         "\xE6\x9D\xB1\xE4\xBA\xAC!\\r\n", "", 0},
        {"a ruby alone is the paragraph", "<w:p>" + ruby + "</w:p>", "\xE6\x9D\xB1\xE4\xBA\xAC\\r\n", "", 0},
        {"two boxes in a VML group",
         "<w:p><w:r><w:pict><v:group xmlns:v=\"v\"><v:shape>" + box1 + "</v:shape><v:rect/><v:shape>" + box2 +
             "</v:shape></v:group></w:pict></w:r><w:r><w:t>z</w:t></w:r></w:p>",
         "\\x8;z\\r\n", "one\\r\ntwo\\r\n2b\\r\n", 1},
        {"a group of a picture and a box",
         "<w:p><w:r><w:pict><v:group xmlns:v=\"v\"><v:shape><v:imagedata r:id=\"rId9\" xmlns:r=\"r\"/></v:shape>"
         "<v:shape>" + box1 + "</v:shape></v:group></w:pict></w:r></w:p>",
         "\\x8;\\r\n", "one\\r\n", 1},
        {"a box inside a box read once",
         "<w:p><w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent><w:p><w:r><w:t>out</w:t></w:r>"
         "<w:r><w:pict><v:shape>" + box1 + "</v:shape></w:pict></w:r></w:p></w:txbxContent></v:textbox></v:shape>"
         "</w:pict></w:r></w:p><w:p><w:r><w:pict><v:group xmlns:v=\"v\"><v:shape>" + box2 + "</v:shape></v:group>"
         "</w:pict></w:r></w:p>",
         "\\x8;\\r\n\\x8;\\r\n", "out\\x8;\\r\ntwo\\r\n2b\\r\n", 2},
        {"a text box shape without text content", "<w:p><w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox/></v:shape>"
         "</w:pict></w:r></w:p>",
         "\\x15;\\r\n", "", 0},
    };
    for (const Case& c : cases) {
        StoryTextRig rig;
        ASSERT_EQ(rig.LoadBody(c.body), kQelOk) << c.what;
        EXPECT_EQ(rig.Story(), c.main) << c.what;
        EXPECT_EQ(rig.harness.textBoxRefs->count, c.anchors) << c.what;
        if (c.anchors) EXPECT_EQ(rig.Story(kStoryTextBoxes), c.boxes) << c.what;
    }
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

// The text of range index of a note text plex, read through its story.
std::string StoryNoteText(StoryTextRig& rig, DRangePlex* texts, uint32_t story, uint32_t index)
{
    uint32_t start = 0, end = 0, storyStart = 0, storyEnd = 0;
    if (texts->GetCp(index, &start) || texts->GetCp(index + 1, &end)) return "<error>";
    rig.harness.StoryRange(story, &storyStart, &storyEnd);
    std::u16string text(end - start, u'\0');
    if (rig.harness.PartOfStory(story)->GetTextUnits(storyStart + start, end - start,
                                                      reinterpret_cast<uint16_t*>(text.data())))
        return "<error>";
    return DocxStoryReadable(text);
}

std::string StoryInitials(DAndRef* refs, uint32_t index)
{
    Atrd atrd{};
    if (refs->GetEntry(index, nullptr, &atrd)) return "<error>";
    const uint16_t count = uint16_t(atrd.initials[0] | atrd.initials[1] << 8);
    std::u16string units;
    for (uint16_t k = 0; k < count && k < 9; ++k)
        units += char16_t(atrd.initials[2 + 2 * k] | atrd.initials[3 + 2 * k] << 8);
    return DocxStoryReadable(units);
}

std::string StoryUnescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(DocxStoryNotesTest, CorpusNotesAndCommentsMatchLxml)
{
    const std::string corpus = CorpusPath("ooxml/docx");
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/notes_expected.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> byPackage;
    size_t at = table.find('\n') + 1;
    while (at < table.size()) {
        const size_t end = table.find('\n', at);
        const std::vector<std::string> row = SplitTabs(table.substr(at, end - at));
        if (row.size() == 6) byPackage[row[0]].push_back(row);
        at = end + 1;
    }
    ASSERT_GE(byPackage.size(), 7u);
    for (const auto& [package, rows] : byPackage) {
        StoryTextRig rig;
        ASSERT_EQ(rig.harness.OpenPackage(corpus + "/" + package), kQelOk) << package;
        ASSERT_EQ(rig.harness.LoadStories(), kQelOk) << package;
        std::map<std::string, uint32_t> counts;
        for (const auto& row : rows) {
            const std::string& kind = row[1];
            ++counts[kind];
            const uint32_t index = uint32_t(std::stoul(row[2]));
            DRangePlex* texts = kind == "footnote" ? rig.harness.footnoteTexts
                                : kind == "endnote" ? rig.harness.endnoteTexts
                                                    : rig.harness.commentTexts;
            const uint32_t story = kind == "footnote" ? kStoryFootnotes : kind == "endnote" ? kStoryEndnotes : kStoryComments;
            EXPECT_EQ(StoryNoteText(rig, texts, story, index), StoryUnescape(row[5])) << package << " " << kind << " " << index;
            const char* const* ids = reinterpret_cast<const char* const*>(
                (kind == "footnote" ? rig.harness.build.footnoteIds
                 : kind == "endnote" ? rig.harness.build.endnoteIds
                                     : rig.harness.build.commentIds).items);
            EXPECT_STREQ(ids[index], row[3].c_str()) << package;
            if (kind == "comment") {
                EXPECT_EQ(StoryInitials(rig.harness.commentRefs, index), row[4]) << package;
            }
        }
        EXPECT_EQ(rig.harness.footnoteRefs->count, counts["footnote"]) << package;
        EXPECT_EQ(rig.harness.endnoteRefs->count, counts["endnote"]) << package;
        EXPECT_EQ(rig.harness.commentRefs->count, counts["comment"]) << package;
        // Every reference has its text, and the closing range follows.
        if (counts["footnote"]) {
            EXPECT_EQ(rig.harness.footnoteTexts->count, counts["footnote"] + 1) << package;
        }
        if (counts["endnote"]) {
            EXPECT_EQ(rig.harness.endnoteTexts->count, counts["endnote"] + 1) << package;
        }
        if (counts["comment"]) {
            EXPECT_EQ(rig.harness.commentTexts->count, counts["comment"] + 1) << package;
        }
    }
}

TEST(DocxStoryNotesTest, NotesReorderedAndInitialsCut)
{
    const std::string body =
        "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:footnoteReference w:id=\"2\"/>"
        "</w:r><w:r><w:commentReference w:id=\"7\"/><w:commentReference w:id=\"8\"/><w:commentReference w:id=\"9\"/></w:r></w:p>";
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const std::string footnotes =
        "<?xml version=\"1.0\"?><w:footnotes " + ns + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
        "<w:separator/></w:r></w:p></w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:t>second</w:t></w:r></w:p>"
        "</w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:t>first</w:t></w:r></w:p></w:footnote></w:footnotes>\r\n  ";
    const std::string comments =
        "<w:comments " + ns + "><w:comment w:id=\"7\" w:initials=\"ABCDEFGHIJK\"><w:p><w:r><w:t>x</w:t></w:r></w:p>"
        "</w:comment><w:comment w:id=\"8\" w:initials=\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"><w:p><w:r><w:t>y</w:t>"
        "</w:r></w:p></w:comment><w:comment w:id=\"9\"><w:p><w:r><w:t>z</w:t></w:r></w:p></w:comment></w:comments>";
    StoryTextRig rig;
    ASSERT_EQ(rig.Load({{"word/document.xml", StoryTextDocument(body)},
                        {"word/footnotes.xml", footnotes},
                        {"word/comments.xml", comments}}),
              kQelOk);
    EXPECT_EQ(StoryNoteText(rig, rig.harness.footnoteTexts, kStoryFootnotes, 0), "first\n");
    EXPECT_EQ(StoryNoteText(rig, rig.harness.footnoteTexts, kStoryFootnotes, 1), "second\n");
    EXPECT_EQ(rig.Story(kStoryFootnotes), "first\\r\nsecond\\r\n");
    EXPECT_EQ(StoryInitials(rig.harness.commentRefs, 0), "ABCDEFGHI");
    EXPECT_EQ(StoryInitials(rig.harness.commentRefs, 1), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(StoryInitials(rig.harness.commentRefs, 2), "");
    // The reordered part keeps what follows its last element.
    ASSERT_EQ(rig.harness.footnotes->Flush(), kQelOk);
    uint32_t size = 0;
    ASSERT_EQ(rig.harness.footnotes->GetPartSize(&size), kQelOk);
    EXPECT_EQ(size, footnotes.size());

    // A note the main story names but the part does not hold leaves the story short of a text.
    StoryTextRig missing;
    EXPECT_EQ(missing.Load({{"word/document.xml", StoryTextDocument(
                                                      "<w:p><w:r><w:footnoteReference w:id=\"5\"/></w:r></w:p>")},
                            {"word/footnotes.xml", footnotes}}),
              wordErrStoryMismatch);
    // A main part without w:document.
    StoryTextRig notDocument;
    EXPECT_EQ(notDocument.Load({{"word/document.xml", "<w:body><w:p/></w:body>"}}), wordErrNotWordDocument);
}

TEST(DocxStoryFieldsTest, InstructionsAndLengths)
{
    struct Case {
        const char* instruction;
        uint32_t kind;
        const char* argument;
    };
    const Case cases[] = {
        {" HYPERLINK \"http://a/b\" ", kFieldKindHyperlink, "http://a/b"},
        {"HYPERLINK \"http://a/b\"", kFieldKindHyperlink, "http://a/b"},
        {"HYPERLINK \\l \"mark\"", kFieldKindBookmarkLink, "mark"},
        {"HYPERLINK \"http://x\" \\l", kFieldKindHyperlink, "http://x"},
        {"HYPERLINK http://plain", kFieldKindHyperlink, "http://plain"},
        {"HYPERLINK \"half", kFieldKindHyperlink, "\"half"},
        {"hyperlink \"x\"", kFieldKindOther, ""},
        {"PAGEREF _Toc1 \\h", kFieldKindPageRef, "_Toc1"},
        {"TOC \\o \"1-3\"", kFieldKindToc, ""},
        {"DATE", kFieldKindOther, ""},
        {"", kFieldKindOther, ""},
    };
    for (const Case& c : cases) {
        uint32_t kind = 99;
        std::string argument;
        ParseFieldInstruction(c.instruction, &kind, &argument);
        EXPECT_EQ(kind, c.kind) << c.instruction;
        EXPECT_EQ(argument, c.argument) << c.instruction;
    }
    struct Length {
        const char* text;
        uint32_t twips;
    };
    const Length lengths[] = {{"72pt", 1440}, {"1in", 1440}, {"1.5in", 1440}, {"38.25pt", 760}, {"pt", 0},
                              {"5cm", 0},     {"", 0},       {"99999999999in", 0xffffffffu}};
    for (const Length& l : lengths) EXPECT_EQ(ParseStyleLength(l.text, uint32_t(strlen(l.text))), l.twips) << l.text;
}

TEST(DocxStoryFieldsTest, FieldsGraphicsAndSymbolsReadDecoded)
{
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"h\" Target=\"http://a/?x=1&amp;b=2\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId2\" Type=\"i\" Target=\"media/image1.png\"/>"
        "<Relationship Id=\"rId3\" Type=\"i\" Target=\"http://elsewhere/p.png\" TargetMode=\"External\"/>"
        "</Relationships>";
    const std::string body =
        "<w:p><w:hyperlink r:id=\"rId1\" xmlns:r=\"r\"><w:r><w:t>a</w:t></w:r></w:hyperlink>"          // 0-3
        "<w:hyperlink w:anchor=\"x&amp;y\"><w:r><w:t>b</w:t></w:r></w:hyperlink>"                         // 4-7
        "<w:fldSimple w:instr=\" PAGEREF m&amp;n \"><w:r><w:t>1</w:t></w:r></w:fldSimple>"                 // 8-11
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>HYPERLINK \"u&amp;v\"</w:instrText>"
        "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" // 12..
        "</w:p><w:p><w:r><w:sym w:font=\"Symbol\" w:char=\"F0B7\"/><w:sym w:char=\"2022\"/>"
        "<w:drawing><a:ext xmlns:a=\"a\" cx=\"914400\" cy=\"457200\"/><a:blip xmlns:a=\"a\" r:embed=\"rId2\" xmlns:r=\"r\"/></w:drawing>"
        "<w:drawing><a:blip xmlns:a=\"a\" r:embed=\"rId2\" xmlns:r=\"r\"/><a:blip xmlns:a=\"a\" r:embed=\"rId2\" xmlns:r=\"r\"/></w:drawing>"
        "<w:pict><v:shape xmlns:v=\"v\" style=\"width:72pt;height:1in\"><v:imagedata r:id=\"rId3\" xmlns:r=\"r\"/></v:shape></w:pict>"
        "<w:ptab w:alignment=\"right\" w:leader=\"middleDot\"/></w:r></w:p>";
    StoryTextRig rig;
    ASSERT_EQ(rig.Load({{"word/document.xml", StoryTextDocument(body)}, {"word/_rels/document.xml.rels", rels}}), kQelOk);
    DXmlDomainPart* part = rig.harness.mainPart;
    const std::u16string text = [&] {
        std::u16string t;
        EXPECT_EQ(rig.harness.StoryText(kStoryMain, &t), kQelOk);
        return t;
    }();
    ASSERT_NE(text.find(u'\x18'), std::u16string::npos) << DocxStoryReadable(text, true);
    struct Field {
        uint32_t cp;
        uint32_t kind;
        const char* value;
    };
    const Field fields[] = {{0, kFieldKindHyperlink, "http://a/?x=1&b=2"},
                            {4, kFieldKindBookmarkLink, "x&y"},
                            {8, kFieldKindPageRef, "m&n"},
                            {12, kFieldKindHyperlink, "u&v"},
                            {2, kFieldKindOther, ""}};
    for (const Field& f : fields) {
        uint32_t kind = 99;
        VString value;
        ASSERT_EQ(part->GetFieldValue(f.cp, &kind, &value), kQelOk) << f.cp;
        EXPECT_EQ(kind, f.kind) << f.cp;
        std::string bytes(value.GetLength() * 4 + 1, '\0');
        ASSERT_EQ(value.CopyBytesInEncoding(bytes.data(), uint32_t(bytes.size()), kVStringUtf8), kQelOk);
        EXPECT_STREQ(bytes.c_str(), f.value) << f.cp;
    }
    const uint32_t symbolCp = uint32_t(text.find(u'\x18'));
    for (uint32_t k = 0; k < 2; ++k) {
        VString symbol;
        uint32_t font = 0;
        ASSERT_EQ(part->GetSymbolCharacter(symbolCp + k, &symbol, &font), kQelOk);
        ASSERT_EQ(symbol.GetLength(), 1u);
        EXPECT_EQ(uint32_t(symbol.GetWideText()[0]), k == 0 ? 0xB7u : 0x2022u);
    }
    struct Picture {
        uint32_t offset; // after the symbols
        uint16_t code;
        GraphicInfo info;
        const char* target;
    };
    const Picture pictures[] = {{2, kStoryCharPicture, {0, 8, 1440, 720, 0}, "word/media/image1.png"},
                                {3, kStoryCharSpecial, {0, 0, 0, 0, 0}, ""},
                                {4, kStoryCharPicture, {0, 8, 1440, 1440, 0}, ""}};
    for (const Picture& p : pictures) {
        EXPECT_EQ(text[symbolCp + p.offset], p.code) << p.offset;
        GraphicInfo info{};
        std::string target = "unset";
        ASSERT_EQ(part->GetPictureData(symbolCp + p.offset, &info, &target), kQelOk);
        EXPECT_EQ(info.sizeKind, p.info.sizeKind) << p.offset;
        EXPECT_EQ(info.width, p.info.width) << p.offset;
        EXPECT_EQ(info.height, p.info.height) << p.offset;
        EXPECT_EQ(target, p.target) << p.offset;
    }
    uint32_t alignment = 9, leader = 9;
    ASSERT_EQ(part->GetPositionalTab(symbolCp + 5, &alignment, &leader), kQelOk);
    EXPECT_EQ(alignment, 2u);
    EXPECT_EQ(leader, 5u);
}

TEST(DocxStoryFieldsTest, CorpusFieldsAndGraphicsMatchLxml)
{
    const std::string corpus = CorpusPath("ooxml/docx");
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/fields_expected.tsv", table));
    std::map<std::string, std::vector<std::string>> expected;
    for (size_t at = table.find('\n') + 1; at < table.size();) {
        const size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end - at);
        const size_t first = line.find('\t'), second = line.find('\t', first + 1);
        expected[line.substr(0, first)].push_back(line.substr(second + 1));
        at = end + 1;
    }
    ASSERT_EQ(expected.size(), 5u);
    for (const auto& [package, rows] : expected) {
        StoryTextRig rig;
        ASSERT_EQ(rig.harness.OpenPackage(corpus + "/" + package), kQelOk) << package;
        ASSERT_EQ(rig.harness.LoadStories(), kQelOk) << package;
        std::u16string text;
        ASSERT_EQ(rig.harness.StoryText(kStoryMain, &text), kQelOk);
        std::vector<std::string> got;
        DXmlDomainPart* part = rig.harness.mainPart;
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            const char16_t c = text[cp];
            if (c == kStoryCharFieldBegin && (cp == 0 || text[cp - 1] != kStoryCharFieldBegin)) {
                uint32_t kind = 99;
                VString value;
                ASSERT_EQ(part->GetFieldValue(cp, &kind, &value), kQelOk) << package << " " << cp;
                std::string bytes(value.GetLength() * 4 + 1, '\0');
                ASSERT_EQ(value.CopyBytesInEncoding(bytes.data(), uint32_t(bytes.size()), kVStringUtf8), kQelOk);
                got.push_back("F\t" + std::to_string(kind) + "\t" + bytes.c_str());
            } else if (c == kStoryCharPicture || c == kStoryCharTextBox || c == kStoryCharSpecial) {
                GraphicInfo info{};
                std::string target;
                ASSERT_EQ(part->GetPictureData(cp, &info, &target), kQelOk) << package << " " << cp;
                // A special character that is no graphic (a page number, a separator) has no row.
                if (c == kStoryCharSpecial && info.sizeKind == 0 && target.empty()) {
                    ElementInfo element{};
                    ASSERT_EQ(part->GetElementInfo(cp, &element), kQelOk);
                    if (element.foundLength < 20) continue;
                }
                got.push_back("G\t" + std::to_string(c) + "\t" + target + "\t" + std::to_string(info.sizeKind) + "\t" +
                              std::to_string(info.width) + "\t" + std::to_string(info.height));
            }
        }
        EXPECT_EQ(got, rows) << package;
    }
}

TEST(DocxStoryTextTest, CharactersAboveTheBasicPlaneKeepOffsetsInStep)
{
    const std::string body = "<w:p><w:r><w:t>a\xF0\x9F\x98\x80" "b</w:t></w:r></w:p>";
    StoryTextRig rig;
    ASSERT_EQ(rig.LoadBody(body), kQelOk);
    const std::string document = StoryTextDocument(body);
    const uint32_t a = uint32_t(document.find("a\xF0"));
    // Positions: a, the pair's two halves, b, the mark. The first half carries the four bytes.
    struct Case {
        uint32_t cp;
        uint32_t offset;
        uint32_t length;
    };
    const Case cases[] = {{0, a, 1}, {1, a + 1, 4}, {2, a + 5, 0}, {3, a + 5, 1}};
    for (const Case& c : cases) {
        ElementInfo info{};
        ASSERT_EQ(rig.harness.mainPart->GetElementInfo(c.cp, &info), kQelOk) << c.cp;
        EXPECT_EQ(info.foundOffset, c.offset) << c.cp;
        EXPECT_EQ(info.foundLength, c.length) << c.cp;
        uint32_t offset = 0;
        ASSERT_EQ(rig.harness.mainPart->GetCpOffset(c.cp, &offset), kQelOk) << c.cp;
        EXPECT_EQ(offset, c.offset) << c.cp;
    }
}

} // namespace

}  // namespace scribon
