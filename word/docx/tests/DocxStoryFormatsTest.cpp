// Run and paragraph formats as the story parts answer them (GetRunFormatAt at every run of the main
// story, GetParagraphFormat at every paragraph) against the committed python-docx/lxml property table.
#include "foundation/xml/XmlTokenizer.h"
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/docx/tests/DocxPropertiesExpected.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scribon {

namespace {

struct FormatsXml {
    std::string xml;
    size_t at = 0;
    static uint32_t Read(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got)
    {
        auto* self = static_cast<FormatsXml*>(context);
        const size_t n = std::min<size_t>(maxBytes, self->xml.size() - self->at);
        memcpy(buffer, self->xml.data() + self->at, n);
        self->at += n;
        *got = uint32_t(n);
        return 0;
    }
};

bool FormatsIs(const XmlToken& token, const char* name)
{
    return token.textLength == strlen(name) && memcmp(token.text, name, token.textLength) == 0;
}

// The table's paragraph and run numbers of the start tags of a document part, by byte offset: paragraphs
// in the order of their start tags (those of text boxes inside runs included), runs per paragraph.
void FormatsNumberElements(const std::string& xml, std::map<uint32_t, uint32_t>* paragraphs,
                           std::map<uint32_t, std::pair<uint32_t, uint32_t>>* runs)
{
    FormatsXml input{xml};
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    if (XmlTokenizerStart(&tokenizer, &FormatsXml::Read, &input) != kXmlResultOk) return;
    std::vector<std::pair<uint32_t, uint32_t>> open; // paragraph number, runs so far
    std::vector<std::string> names;
    uint32_t next = 0;
    XmlToken token;
    while (XmlTokenizerNextToken(&tokenizer, &token) == kXmlResultOk) {
        const bool start = token.kind == kXmlTokenStartTag, empty = token.kind == kXmlTokenEmptyElement;
        if ((start || empty) && FormatsIs(token, "w:p")) {
            (*paragraphs)[token.startOffset] = next;
            if (start) {
                open.push_back({next, 0});
                names.push_back("w:p");
            }
            ++next;
        } else if ((start || empty) && FormatsIs(token, "w:r") && !open.empty()) {
            (*runs)[token.startOffset] = {open.back().first, open.back().second++};
            if (start) names.push_back("w:r");
        } else if (start) {
            names.push_back(std::string(token.text, token.textLength));
        } else if (token.kind == kXmlTokenEndTag && !names.empty()) {
            if (names.back() == "w:p") open.pop_back();
            names.pop_back();
        }
    }
    XmlTokenizerFree(&tokenizer);
}

TEST(DocxStoryFormatsTest, RunsAndParagraphsMatchThePropertyTable)
{
    if (CorpusPath("ooxml").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/properties_expected.tsv", table));
    std::map<std::string, std::map<std::string, std::vector<std::string>>> rows; // package → key → row
    for (size_t start = 0; start < table.size();) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::vector<std::string> row = SplitTabs(table.substr(start, end - start));
        if (row.size() >= 4 && (row[0] == "P" || row[0] == "R"))
            rows[row[1]][row[0] == "P" ? "P " + row[2] : "R " + row[2] + "/" + row[3]] = row;
        start = end + 1;
    }
    ASSERT_GE(rows.size(), 40u);
    size_t paragraphsCompared = 0, runsCompared = 0;
    for (const auto& [package, expected] : rows) {
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        DocxStoryHarness harness(device.Root());
        ASSERT_EQ(harness.OpenPackage(CorpusPath(package)), kQelOk) << package;
        ASSERT_EQ(harness.LoadStories(), kQelOk) << package;
        DocxCorpusPackage zip(CorpusPath(package));
        bool found = false;
        std::map<uint32_t, uint32_t> paragraphNumbers;
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> runNumbers;
        FormatsNumberElements(zip.Entry("word/document.xml", &found), &paragraphNumbers, &runNumbers);
        PropertiesPackage resolve(harness.styles, harness.fonts);
        DXmlDomainPart* part = harness.mainPart;
        uint32_t storyStart = 0, storyEnd = 0;
        harness.StoryRange(kStoryMain, &storyStart, &storyEnd);
        for (uint32_t i = 0; i < harness.storyPlex->count; ++i) {
            uint32_t start = 0, end = 0, offset = 0;
            LvcElement element{};
            ASSERT_EQ(harness.storyPlex->GetCp(i, &start), kQelOk);
            if (start >= storyEnd) break;
            ASSERT_EQ(harness.storyPlex->GetCp(i + 1, &end), kQelOk);
            ASSERT_EQ(harness.storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, &element), kQelOk);
            if (element.flags & kStoryElementRowEnd) continue;
            ASSERT_EQ(harness.byteCache->GetEntry(i, &offset), kQelOk);
            const uint32_t number = paragraphNumbers[offset];
            const auto p = expected.find("P " + std::to_string(number));
            ASSERT_NE(p, expected.end()) << package << " paragraph " << number;
            ParagraphProperties pap{};
            ASSERT_EQ(part->GetParagraphFormat(start, &pap), kQelOk) << package;
            const PropertiesRow want = resolve.ExpectedParagraph(p->second);
            const PropertiesRow got = resolve.ParagraphRow(pap, uint16_t(pap.istd));
            for (size_t f = 0; f < want.size(); ++f) {
                // Deliberate difference: the peers leave a list paragraph's level out, whose indents and
                // tab lie between the paragraph style and the paragraph's own properties (see
                // ListLevelsLieBetweenStyleAndParagraph).
                const std::string field = kParagraphFields[f];
                if (pap.ilfo > 0 && (field == "left" || field == "firstLine" || field == "tabs")) continue;
                EXPECT_EQ(got[f], want[f]) << package << " paragraph " << number << " " << field;
            }
            ++paragraphsCompared;
            // Every run with characters: its first character's format.
            for (uint32_t cp = start; cp + 1 < end;) {
                uint32_t runStart = 0, runEnd = 0;
                CharacterProperties chp{};
                const QelError e = part->GetRunFormatAt(cp, harness.fields[0], &runStart, &runEnd, &chp);
                ASSERT_EQ(e, kQelOk) << package << " cp " << cp;
                ElementInfo info{};
                ASSERT_EQ(part->GetElementInfo(cp, &info), kQelOk) << package << " cp " << cp;
                const auto r = runNumbers.find(info.run.startTagStart);
                if (info.run.startTagEnd && r != runNumbers.end()) {
                    const std::string key = "R " + std::to_string(r->second.first) + "/" + std::to_string(r->second.second);
                    const auto row = expected.find(key);
                    ASSERT_NE(row, expected.end()) << package << " " << key;
                    const PropertiesRow want = resolve.ExpectedRun(row->second);
                    const PropertiesRow got = resolve.RunRow(chp, want[0]);
                    for (size_t f = 1; f < want.size(); ++f)
                        EXPECT_EQ(got[f], want[f]) << package << " " << key << " " << kRunFields[f];
                    ++runsCompared;
                }
                cp = runEnd > cp ? runEnd : cp + 1;
            }
        }
        WinceSetDeviceRoot("");
    }
    EXPECT_GE(paragraphsCompared, 1000u);
    EXPECT_GE(runsCompared, 1000u);
}

// The row records of the main story's row end marks, in story order, as "alignment|b0,b1,...|f0,f1,...".
std::vector<std::string> TableRows(DocxStoryHarness& harness)
{
    std::vector<std::string> out;
    uint32_t storyStart = 0, storyEnd = 0;
    harness.StoryRange(kStoryMain, &storyStart, &storyEnd);
    for (uint32_t i = 0; i < harness.storyPlex->count; ++i) {
        uint32_t start = 0;
        LvcElement element{};
        if (harness.storyPlex->GetCp(i, &start) ||
            harness.storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, &element))
            return {"<error>"};
        if (start >= storyEnd) break;
        if (!(element.flags & kStoryElementRowEnd)) continue;
        TableRowProperties row{};
        if (QelError e = harness.mainPart->GetTableRowProperties(start, &row)) return {"<error " + std::to_string(e) + ">"};
        std::string text = std::to_string(row.jc) + "|";
        for (int32_t k = 0; k <= row.itcMac; ++k) text += (k ? "," : "") + std::to_string(row.cellBoundaries[k]);
        text += "|";
        for (int32_t k = 0; k < row.itcMac; ++k) text += (k ? "," : "") + std::to_string(row.cells[k].words[0]);
        out.push_back(text);
    }
    return out;
}

TEST(DocxStoryTablesTest, CorpusRowsMatchLxml)
{
    if (CorpusPath("ooxml").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/tables_expected.tsv", table));
    std::map<std::string, std::vector<std::string>> expected;
    for (size_t start = table.find('\n') + 1; start < table.size();) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::vector<std::string> row = SplitTabs(table.substr(start, end - start));
        if (row.size() >= 4) expected[row[0]].push_back(row[2] + "|" + row[3] + "|" + (row.size() > 4 ? row[4] : ""));
        start = end + 1;
    }
    ASSERT_EQ(expected.size(), 4u);
    for (const auto& [package, rows] : expected) {
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        DocxStoryHarness harness(device.Root());
        ASSERT_EQ(harness.OpenPackage(CorpusPath("ooxml/docx/" + package)), kQelOk) << package;
        ASSERT_EQ(harness.LoadStories(), kQelOk) << package;
        EXPECT_EQ(TableRows(harness), rows) << package;
        WinceSetDeviceRoot("");
    }
}

TEST(DocxStoryTablesTest, RowRecordEdges)
{
    auto cell = [](const std::string& properties) {
        return "<w:tc>" + properties + "<w:p/></w:tc>";
    };
    auto grid = [](const std::vector<int>& widths) {
        std::string g = "<w:tblGrid>";
        for (int w : widths) g += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
        return g + "</w:tblGrid>";
    };
    std::string hundred, manyCells;
    for (int i = 0; i < 100; ++i) {
        hundred += "<w:gridCol w:w=\"10\"/>";
        manyCells += "<w:tc><w:tcPr></w:tcPr><w:p/></w:tc>";
    }
    std::string manyFlags;
    {
        std::string b = "0", f;
        for (int i = 1; i <= 64; ++i) b += "," + std::to_string(10 * i);
        for (int i = 0; i < 64; ++i) f += std::string(i ? "," : "") + "0";
        manyFlags = "0|" + b + "|" + f;
    }
    struct Case {
        const char* what;
        std::string table;
        const char* row;
    };
    const Case cases[] = {
        {"widths from w:tcW without a grid",
         "<w:tbl><w:tblPr><w:tblInd w:w=\"-108\" w:type=\"dxa\"/></w:tblPr><w:tr><w:trPr><w:jc w:val=\"center\"/></w:trPr>" +
             cell("<w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>") + cell("<w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>") +
             cell("<w:tcPr><w:vMerge/></w:tcPr>") + "</w:tr></w:tbl>",
         "1|-108,1892,3332,4772|0,0,32"},
        {"grid spans", "<w:tbl>" + grid({1000, 2000, 3000}) + "<w:tr>" + cell("<w:tcPr><w:gridSpan w:val=\"2\"/><w:vMerge w:val=\"restart\"/></w:tcPr>") +
                           cell("<w:tcPr></w:tcPr>") + "</w:tr></w:tbl>",
         "0|0,3000,6000|96,0"},
        {"a cell without properties adds no cell", "<w:tbl>" + grid({500, 500}) + "<w:tr>" + cell("") + cell("<w:tcPr/>") + cell("<w:tcPr></w:tcPr>") +
             "</w:tr></w:tbl>",
         "0|0,500|0"},
        {"pct width", "<w:tbl><w:tr>" + cell("<w:tcPr><w:tcW w:w=\"2500\" w:type=\"pct\"/></w:tcPr>") + "</w:tr></w:tbl>", "0|0,4320|0"},
        {"span past the grid clamped", "<w:tbl>" + grid({100, 200}) + "<w:tr>" + cell("<w:tcPr><w:gridSpan w:val=\"1000\"/></w:tcPr>") + "</w:tr></w:tbl>",
         "0|0,300|0"},
        {"100 grid columns and cells: 64 read", "<w:tbl><w:tblGrid>" + hundred + "</w:tblGrid><w:tr>" + manyCells + "</w:tr></w:tbl>", manyFlags.c_str()},
        {"huge widths clamped", "<w:tbl><w:tr>" + cell("<w:tcPr><w:tcW w:w=\"99999999999\"/></w:tcPr>") + "</w:tr></w:tbl>", "0|0,32767|0"},
    };
    for (const Case& c : cases) {
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        DocxStoryHarness harness(device.Root());
        const std::string document =
            "<w:document xmlns:w=\"w\"><w:body><w:p/>" + c.table + "<w:p/></w:body></w:document>";
        ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk) << c.what;
        ASSERT_EQ(harness.LoadStories(), kQelOk) << c.what;
        EXPECT_EQ(TableRows(harness), std::vector<std::string>{c.row}) << c.what;
        WinceSetDeviceRoot("");
    }
}

TEST(DocxStoryTablesTest, CellShadingGivesEachCellItsFill)
{
    struct Case {
        const char* shd; // "" for a cell without one
        uint32_t fill;
    } cases[] = {
        {"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"1F3864\"/>", 0x1F3864},
        {"<w:shd w:val=\"solid\" w:color=\"C00000\" w:fill=\"auto\"/>", 0xC00000},
        {"<w:shd w:val=\"pct25\" w:color=\"auto\" w:fill=\"auto\"/>", 0xBFBFBF},
        {"<w:shd w:val=\"pct50\" w:color=\"FFFFFF\" w:fill=\"000000\"/>", 0x808080},
        {"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"auto\"/>", kShadingNoFill},
        {"<w:shd w:val=\"nil\" w:fill=\"FF0000\"/>", kShadingNoFill},
        {"<w:shd w:fill=\"00FF00\"/>", 0x00FF00},
        {"", kShadingNoFill},
    };
    std::string row;
    for (const Case& c : cases)
        row += std::string("<w:tc><w:tcPr><w:tcW w:w=\"500\" w:type=\"dxa\"/>") + c.shd + "</w:tcPr><w:p/></w:tc>";
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    DocxStoryHarness harness(device.Root());
    const std::string document =
        "<w:document xmlns:w=\"w\"><w:body><w:p/><w:tbl><w:tr>" + row + "</w:tr></w:tbl><w:p/></w:body></w:document>";
    ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
    ASSERT_EQ(harness.LoadStories(), kQelOk);
    // Story: paragraph 0, the cells' paragraphs 1-8, the row end 9.
    TableRowProperties properties{};
    ASSERT_EQ(harness.mainPart->GetTableRowProperties(9, &properties), kQelOk);
    ASSERT_EQ(properties.itcMac, 8);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(RowCellFill(properties, i), cases[i].fill) << cases[i].shd;
    WinceSetDeviceRoot("");
}

TEST(DocxStoryTablesTest, CellElementsAndNestedTables)
{
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    DocxStoryHarness harness(device.Root());
    const std::string document =
        "<w:document xmlns:w=\"w\"><w:body><w:tbl><w:tblGrid><w:gridCol w:w=\"100\"/></w:tblGrid><w:tr>"
        "<w:tc><w:tcPr></w:tcPr><w:tbl><w:tblGrid><w:gridCol w:w=\"7\"/></w:tblGrid><w:tr><w:tc><w:tcPr></w:tcPr><w:p/>"
        "</w:tc></w:tr></w:tbl>"
        "<w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/></w:body></w:document>";
    ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
    ASSERT_EQ(harness.LoadStories(), kQelOk);
    // The inner row ends first, then the outer one; each row has the grid of its own table.
    EXPECT_EQ(TableRows(harness), (std::vector<std::string>{"0|0,7|0", "0|0,100|0"}));
    // Story: inner paragraph 0, inner row end 1, paragraphs 2 and 3, outer row end 4.
    uint32_t offset = 0;
    bool properties = false, found = false;
    ASSERT_EQ(harness.mainPart->FindCellElement(4, 0, &offset, &properties, &found), kQelOk);
    EXPECT_TRUE(found);
    EXPECT_TRUE(properties);
    EXPECT_EQ(document.compare(offset, 8, "<w:tcPr>"), 0);
    ASSERT_EQ(harness.mainPart->FindCellElement(4, 1, &offset, &properties, &found), kQelOk);
    EXPECT_TRUE(found);
    EXPECT_FALSE(properties);
    EXPECT_EQ(document.compare(offset, 6, "<w:tc>"), 0);
    ASSERT_EQ(harness.mainPart->FindCellElement(4, 2, &offset, &properties, &found), kQelOk);
    EXPECT_FALSE(found);
    ASSERT_EQ(harness.mainPart->FindCellElement(2, 0, &offset, &properties, &found), kQelOk);
    EXPECT_FALSE(found); // a paragraph, not a row end mark
    WinceSetDeviceRoot("");
}

TEST(DocxStoryFormatsTest, ListLevelsLieBetweenStyleAndParagraph)
{
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const std::string numbering =
        "<w:numbering " + ns + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
        "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"
        "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
    const std::string numPr = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
    const std::string document =
        "<w:document " + ns + "><w:body><w:p><w:pPr>" + numPr + "</w:pPr><w:r><w:t>a</w:t></w:r></w:p>"
        "<w:p><w:pPr>" + numPr + "<w:ind w:left=\"100\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>c</w:t></w:r></w:p></w:body></w:document>";
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    DocxStoryHarness harness(device.Root());
    ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}, {"word/numbering.xml", numbering}}), kQelOk);
    ASSERT_EQ(harness.LoadStories(), kQelOk);
    struct Case {
        uint32_t cp;
        int32_t left;
        int32_t firstLine;
        int16_t list;
    };
    const Case cases[] = {{0, 720, -360, 1}, {2, 100, -360, 1}, {4, 0, 0, 0}};
    for (const Case& c : cases) {
        ParagraphProperties pap{};
        ASSERT_EQ(harness.mainPart->GetParagraphFormat(c.cp, &pap), kQelOk);
        EXPECT_EQ(pap.leftIndent, c.left) << c.cp;
        EXPECT_EQ(pap.firstLineIndent, c.firstLine) << c.cp;
        EXPECT_EQ(pap.ilfo, c.list) << c.cp;
    }
    // The story plex knows the list and its first paragraph.
    LvcElement first{}, second{};
    ASSERT_EQ(harness.storyPlex->DRangePlex::GetRange(0, nullptr, nullptr, &first), kQelOk);
    ASSERT_EQ(harness.storyPlex->DRangePlex::GetRange(1, nullptr, nullptr, &second), kQelOk);
    EXPECT_EQ(first.listId, 1);
    EXPECT_EQ(first.flags & kStoryElementListHead, kStoryElementListHead);
    EXPECT_EQ(second.listId, 1);
    EXPECT_EQ(second.flags & kStoryElementListHead, 0);
    WinceSetDeviceRoot("");
}

TEST(DocxStoryFormatsTest, RunFormatCacheAndFieldCharacters)
{
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    std::string runs;
    for (int i = 0; i < 30; ++i)
        runs += std::string("<w:r><w:rPr>") + (i % 2 ? "<w:b/>" : "<w:i/>") + "</w:rPr><w:t>x</w:t></w:r>";
    const std::string document =
        "<w:document " + ns + "><w:body><w:p>" + runs + "</w:p><w:p><w:hyperlink w:anchor=\"a\"><w:r><w:t>h</w:t></w:r>"
        "</w:hyperlink><w:del><w:r><w:tab/></w:r></w:del></w:p><w:tbl><w:tr><w:trPr><w:del/></w:trPr><w:tc><w:tcPr></w:tcPr>"
        "<w:p/></w:tc></w:tr></w:tbl><w:p/></w:body></w:document>";
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    DocxStoryHarness harness(device.Root());
    ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
    ASSERT_EQ(harness.LoadStories(), kQelOk);
    DXmlDomainPart* part = harness.mainPart;
    // The 20th run of a long paragraph, asked first: it is among the runs one parse caches.
    for (uint32_t cp : {19u, 0u, 29u}) {
        uint32_t start = 0, end = 0;
        CharacterProperties chp{};
        ASSERT_EQ(part->GetRunFormatAt(cp, harness.fields[0], &start, &end, &chp), kQelOk) << cp;
        EXPECT_EQ(start, cp);
        EXPECT_EQ(end, cp + 1);
        EXPECT_EQ(chp.flags & (kChpBold | kChpItalic), cp % 2 ? kChpBold : kChpItalic) << cp;
    }
    // Paragraph 2: 19 20 h 21 tab(deleted) 13 at 31..36; row: paragraph 37, row end 38.
    struct Case {
        uint32_t cp;
        QelError result;
        uint32_t start;
        uint32_t end;
        bool deleted;
    };
    const Case cases[] = {{31, kQelOk, 31, 32, false}, {32, kQelOk, 32, 33, false}, {33, kQelOk, 33, 34, false},
                          {35, kQelOk, 35, 36, true},  {36, kQelOk, 36, 37, false}, {38, kQelOk, 38, 39, true}};
    for (const Case& c : cases) {
        uint32_t start = 0, end = 0;
        CharacterProperties chp{};
        EXPECT_EQ(part->GetRunFormatAt(c.cp, harness.fields[0], &start, &end, &chp), c.result) << c.cp;
        EXPECT_EQ(start, c.start) << c.cp;
        EXPECT_EQ(end, c.end) << c.cp;
        EXPECT_EQ((chp.flags & kChpDeletedRevision) != 0, c.deleted) << c.cp;
    }
    // Without the field plex a hyperlink's marks lie in no run.
    part->ClearCaches();
    EXPECT_EQ(part->GetRunFormatAt(31, nullptr, nullptr, nullptr, nullptr), wordErrNoRunAtCp);
    WinceSetDeviceRoot("");
}

TEST(DocxStoryFormatsTest, TextRunsAndByteGaps)
{
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    // 0 a, 1-2 "bc" in a hyperlink (19 20 b c 21 at 1..5), 6 begin, 7 "P" instruction, 8 separator,
    // 9 "3", 10 end, 11 deleted "d" (a tab), 12 hidden "h", 13 paragraph mark.
    const std::string document =
        "<w:document " + ns + "><w:body><w:p><w:r><w:t>a</w:t></w:r><w:hyperlink w:anchor=\"x\"><w:r><w:t>bc</w:t></w:r>"
        "</w:hyperlink><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>P</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:del><w:r><w:tab/></w:r></w:del><w:r><w:rPr><w:vanish/></w:rPr><w:t>h</w:t></w:r></w:p><w:p/></w:body></w:document>";
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    DocxStoryHarness harness(device.Root());
    ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
    ASSERT_EQ(harness.LoadStories(), kQelOk);
    struct Case {
        uint32_t cp;
        uint32_t start;
        uint32_t end;
        bool plain;
        uint32_t attributes;
    };
    const Case cases[] = {
        {0, 0, 1, true, 0},   {1, 1, 2, false, 1},  {2, 2, 3, false, 1}, {3, 3, 5, true, 2},  {4, 3, 5, true, 2},
        {5, 5, 6, false, 1},  {7, 7, 8, false, 1},  {9, 9, 10, true, 2}, {11, 11, 12, false, 4}, {12, 12, 13, false, 8},
    };
    for (const Case& c : cases) {
        uint32_t start = 0, end = 0, attributes = 99;
        bool plain = !c.plain;
        ASSERT_EQ(harness.mainPart->GetTextRun(c.cp, harness.fields[0], harness.commentRefs, &start, &end, &plain,
                                               &attributes),
                  kQelOk)
            << c.cp;
        EXPECT_EQ(start, c.start) << c.cp;
        EXPECT_EQ(end, c.end) << c.cp;
        EXPECT_EQ(plain, c.plain) << c.cp;
        EXPECT_EQ(attributes, c.attributes) << c.cp;
    }
    // Byte gaps: before the first character from byte 0; between "a" and the hyperlink from the end of
    // "a" to the hyperlink's start tag; at the story's end up to the part's end.
    uint32_t gapStart = 9, gapEnd = 9;
    ASSERT_EQ(harness.mainPart->GetByteGapBefore(0, &gapStart, &gapEnd), kQelOk);
    EXPECT_EQ(gapStart, 0u);
    EXPECT_EQ(gapEnd, uint32_t(document.find("a</w:t>")));
    ASSERT_EQ(harness.mainPart->GetByteGapBefore(1, &gapStart, &gapEnd), kQelOk);
    EXPECT_EQ(gapStart, uint32_t(document.find("a</w:t>") + 1));
    EXPECT_EQ(gapEnd, uint32_t(document.find("<w:hyperlink")));
    uint32_t start = 0, end = 0;
    harness.StoryRange(kStoryMain, &start, &end);
    ASSERT_EQ(harness.mainPart->GetByteGapBefore(end, &gapStart, &gapEnd), kQelOk);
    EXPECT_EQ(gapStart, uint32_t(document.find("<w:p/>") + 6));
    EXPECT_EQ(gapEnd, uint32_t(document.size()));
    WinceSetDeviceRoot("");
}

} // namespace

namespace {

// Everything the story part answers about one character, as text to compare and print.
std::string CharacterAnswers(DocxStoryHarness& harness, DXmlDomainPart* part, uint32_t cp) {
    auto span = [](const ElementSpan& s) {
        return std::to_string(s.kind) + ":" + std::to_string(s.startTagStart) + "-" +
               std::to_string(s.startTagEnd) + "," + std::to_string(s.endTagStart) + "-" +
               std::to_string(s.endTagEnd) + " cp " + std::to_string(s.firstCp) + "-" +
               std::to_string(s.endCp) + (s.preserve ? " preserve" : "");
    };
    std::string out;
    ElementInfo info{};
    const QelError infoError = part->GetElementInfo(cp, &info);
    out += "info " + std::to_string(infoError);
    if (!infoError)
        out += " p " + span(info.paragraph) + " r " + span(info.run) + " t " + span(info.text) + " at " +
               std::to_string(info.foundOffset) + "+" + std::to_string(info.foundLength) + " class " +
               std::to_string(info.characterClass);
    uint32_t offset = 0;
    const QelError offsetError = part->GetCpOffset(cp, &offset);
    out += " | offset " + std::to_string(offsetError) + " " + std::to_string(offsetError ? 0 : offset);
    uint16_t unit = 0;
    const QelError textError = part->GetTextUnits(cp, 1, &unit);
    out += " | unit " + std::to_string(textError) + " " + std::to_string(unit);
    uint32_t start = 0, end = 0;
    CharacterProperties chp{};
    const QelError runError = part->GetRunFormatAt(cp, harness.fields[0], &start, &end, &chp);
    out += " | run " + std::to_string(runError);
    if (!runError)
        out += " " + std::to_string(start) + "-" + std::to_string(end) + " flags " +
               std::to_string(chp.flags) + "/" + std::to_string(chp.moreFlags) + " fonts " +
               std::to_string(chp.ftcAscii) + "," + std::to_string(chp.ftcFarEast) + "," +
               std::to_string(chp.ftcOther) + " size " + std::to_string(chp.halfPoints) + " pos " +
               std::to_string(chp.positionWord) + " istd " + std::to_string(chp.istd) + " colour " +
               std::to_string(chp.textColor) + " highlight " + std::to_string(chp.highlight) + " shading " +
               std::to_string(chp.shadingWord) + "," + std::to_string(chp.shadingPattern) + "," +
               std::to_string(chp.shadingForeground) + "," + std::to_string(chp.shadingBackground) +
               " underline " + std::to_string(chp.underline) + " symbol " + std::to_string(chp.symbolFont) +
               "," + std::to_string(chp.symbolChar);
    return out;
}

// The answers for every character of the main story, each question asked in the given order.
std::vector<std::string> StoryAnswers(DocxStoryHarness& harness, bool keep, bool backwards) {
    DXmlDomainPart* part = harness.mainPart;
    part->keepParsedParagraphs = keep;
    part->ClearCaches();
    uint32_t start = 0, end = 0;
    harness.StoryRange(kStoryMain, &start, &end);
    std::vector<std::string> answers(end - start);
    for (uint32_t i = 0; i < end - start; ++i) {
        const uint32_t cp = backwards ? end - 1 - i : start + i;
        answers[cp - start] = CharacterAnswers(harness, part, cp);
    }
    part->keepParsedParagraphs = true;
    return answers;
}

// A paragraph read whole is kept and answers every later question about it: the element paths, byte
// offsets, text and run formats it gives are those a fresh read of the XML gives, on documents with
// fields, links, revisions, bookmarks, comments, notes, lists, tables and smart tags, and again after
// typing, an Enter and an undo changed the part under it.
TEST(DocxStoryFormatsTest, KeptParagraphsAnswerAsTheXmlDoes) {
    if (CorpusPath("ooxml").empty())
        GTEST_SKIP() << "no corpus";
    for (const char* file : {"SampleDoc.docx", "IllustrativeCases.docx", "FieldCodes.docx", "bookmarks.docx",
                             "delins.docx", "smarttag-snippet.docx", "ComplexNumberedLists.docx",
                             "TestTableColumns.docx", "comment.docx", "footnotes.docx"}) {
        SCOPED_TRACE(file);
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            ASSERT_EQ(harness.OpenPackage(CorpusPath(std::string("ooxml/docx/") + file)), kQelOk);
            ASSERT_EQ(harness.LoadStories(), kQelOk);
            harness.mapper->SetStory(kStoryMain, nullptr);
            DXmlDomainPart* part = harness.mainPart;
            const std::vector<std::string> fresh = StoryAnswers(harness, false, false);
            ASSERT_GT(fresh.size(), 1u);
            EXPECT_EQ(StoryAnswers(harness, true, false), fresh);
            EXPECT_EQ(StoryAnswers(harness, true, true), fresh);
            const uint64_t parses = part->paragraphParses;
            (void)StoryAnswers(harness, true, false);
            EXPECT_LE(part->paragraphParses - parses, harness.storyPlex->count) << "one read per paragraph";

            // Edits under a kept paragraph: a letter typed after the first letter of the story, an Enter
            // after it, then both undone.
            std::u16string text;
            ASSERT_EQ(harness.StoryText(kStoryMain, &text), kQelOk);
            uint32_t start = 0, end = 0;
            harness.StoryRange(kStoryMain, &start, &end);
            // Outside fields, whose instructions take no paragraph mark.
            size_t at = 1;
            int fieldDepth = text[0] == 19 ? 1 : 0;
            while (at < text.size() && (fieldDepth > 0 || !(text[at - 1] >= u'a' && text[at - 1] <= u'z' &&
                                                            text[at] >= u'a' && text[at] <= u'z'))) {
                fieldDepth += text[at] == 19 ? 1 : text[at] == 21 ? -1 : 0;
                ++at;
            }
            if (at >= text.size())
                continue;
            const uint32_t cp = start + uint32_t(at);
            (void)CharacterAnswers(harness, part, cp); // the paragraph is kept
            ASSERT_EQ(part->StartChange(), kQelOk);
            const uint16_t letter = u'x', mark = 13;
            ASSERT_EQ(part->InsertText(cp, &letter, 1), kQelOk);
            EXPECT_NE(CharacterAnswers(harness, part, cp).find("unit 0 120"), std::string::npos);
            ASSERT_EQ(part->InsertText(cp + 1, &mark, 1), kQelOk);
            // The letter's run split off and made bold: only its properties change, not its place.
            (void)CharacterAnswers(harness, part, cp);
            DCharFormat bold;
            bold.bold = 1;
            bold.SetValid(kCharPropBold, true);
            ASSERT_EQ(part->ApplyCharacterFormat(cp, cp + 1, &bold), kQelOk);
            uint32_t runStart = 0, runEnd = 0;
            CharacterProperties chp{};
            ASSERT_EQ(part->GetRunFormatAt(cp, harness.fields[0], &runStart, &runEnd, &chp), kQelOk);
            EXPECT_EQ(runStart, cp);
            EXPECT_EQ(runEnd, cp + 1);
            EXPECT_TRUE(chp.flags & kChpBold);
            ASSERT_EQ(part->EndChange(), kQelOk);
            const std::vector<std::string> editedKept = StoryAnswers(harness, true, true);
            EXPECT_EQ(editedKept, StoryAnswers(harness, false, false));
            ASSERT_EQ(part->Undo(), kQelOk);
            harness.mainPart->ClearCaches();
        }
        WinceSetDeviceRoot("");
    }
}

// Keys typed one at a time into a w:t, with what a view reads between them (the end of the paragraph
// before, the typing place, the start of the paragraph after): no paragraph is read from the XML again
// once the three were read, and every character of them then answers as a fresh read of the XML does.
TEST(DocxStoryFormatsTest, KeptParagraphsFollowTypingAsTheXmlDoes) {
    struct Case {
        const char* what;
        std::string paragraph;
        std::u16string typeAfter; // the keys go after the first place this text ends
        std::u16string keys;
    };
    const std::vector<Case> cases = {
        {"one run", "<w:p><w:r><w:t>abcd</w:t></w:r></w:p>", u"ab", u"xy\u00e9 z"},
        {"runs with properties, a bookmark and a link after the place",
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t "
         "xml:space=\"preserve\">one "
         "two </w:t></w:r><w:bookmarkStart w:id=\"1\" "
         "w:name=\"m\"/><w:r><w:rPr><w:b/></w:rPr><w:t>three</w:t>"
         "</w:r><w:bookmarkEnd w:id=\"1\"/><w:hyperlink "
         "w:anchor=\"m\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
         "<w:r><w:t>end</w:t></w:r></w:p>",
         u"one t", u"q r\u00e9s"},
        {"at the end of a w:t followed by a link",
         "<w:p><w:r><w:t>three</w:t></w:r><w:hyperlink w:anchor=\"m\">"
         "<w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
         u"three", u"xy\u00e9"},
        {"inside a link",
         "<w:p><w:r><w:t>go </w:t></w:r><w:hyperlink w:anchor=\"m\"><w:r><w:rPr><w:u/></w:rPr>"
         "<w:t>there</w:t></w:r></w:hyperlink><w:r><w:t>now</w:t></w:r></w:p>",
         u"th", u"abc"},
        {"after a tab in the same run",
         "<w:p><w:r><w:t>ab</w:t><w:tab/><w:t>cd</w:t></w:r><w:r><w:t>ef</w:t></w:r></w:p>", u"ab\tc",
         u"xyz"},
        {"in a table cell", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
         u"ce", u"xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            const std::string document = "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>Before it.</w:t>"
                                         "</w:r></w:p>" +
                                         c.paragraph +
                                         "<w:p><w:r><w:t>After it.</w:t></w:r></w:p><w:sectPr/></w:body>"
                                         "</w:document>";
            ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
            ASSERT_EQ(harness.LoadStories(), kQelOk);
            harness.mapper->SetStory(kStoryMain, nullptr);
            DXmlDomainPart* part = harness.mainPart;
            std::u16string text;
            ASSERT_EQ(harness.StoryText(kStoryMain, &text), kQelOk);
            uint32_t start = 0, end = 0;
            harness.StoryRange(kStoryMain, &start, &end);
            const size_t found = text.find(c.typeAfter, 10);
            ASSERT_NE(found, std::u16string::npos);
            const uint32_t at = start + uint32_t(found + c.typeAfter.size());
            const uint32_t before = start + 10; // the first paragraph's mark
            const uint32_t after = uint32_t(text.rfind(u"After")) + start;
            auto viewReads = [&](uint32_t caret) {
                (void)CharacterAnswers(harness, part, before);
                (void)CharacterAnswers(harness, part, caret - 1);
                (void)CharacterAnswers(harness, part, caret);
                (void)CharacterAnswers(harness, part, after);
            };
            viewReads(at);
            const uint64_t parses = part->paragraphParses;
            ASSERT_EQ(part->StartChange(), kQelOk);
            for (size_t i = 0; i < c.keys.size(); ++i) {
                const uint16_t key = c.keys[i];
                ASSERT_EQ(part->InsertText(at + uint32_t(i), &key, 1), kQelOk);
                viewReads(at + uint32_t(i) + 1);
            }
            EXPECT_EQ(part->paragraphParses, parses) << "paragraphs read again while typing";
            // A character of three bytes before the mark: the paragraph is read again from its last
            // element before that place, which comes after the typed keys where the paragraph has more.
            const uint64_t parsesBeforeAnswers = part->paragraphParses;
            uint32_t paragraphEnd = 0;
            ASSERT_EQ(part->LocateElement(at, nullptr, nullptr, &paragraphEnd, nullptr, nullptr), kQelOk);
            uint16_t last = 0;
            ASSERT_EQ(part->GetTextUnits(paragraphEnd - 2, 1, &last), kQelOk);
            const uint16_t euro = u'\u20ac';
            if (last >= u'a' && last <= u'z')
                ASSERT_EQ(part->InsertText(paragraphEnd - 1, &euro, 1), kQelOk);
            ASSERT_EQ(part->EndChange(), kQelOk);
            harness.StoryRange(kStoryMain, &start, &end);
            // Every character of the three paragraphs, the typing place's first, from what was kept (the
            // text window and the run formats let go).
            part->ClearCaches();
            const uint32_t afterNow = after + (end - start - uint32_t(text.size()));
            std::vector<uint32_t> cps;
            for (uint32_t cp = before + 1; cp < afterNow; ++cp)
                cps.push_back(cp);
            for (uint32_t cp = start; cp <= before; ++cp)
                cps.push_back(cp);
            for (uint32_t cp = afterNow; cp < end; ++cp)
                cps.push_back(cp);
            std::vector<std::string> kept;
            for (uint32_t cp : cps)
                kept.push_back(CharacterAnswers(harness, part, cp));
            // The typing paragraph read again once, from where it changed; the others once each.
            EXPECT_LE(part->paragraphParses - parsesBeforeAnswers, 3u);
            part->keepParsedParagraphs = false;
            part->ClearCaches();
            for (size_t k = 0; k < cps.size(); ++k)
                EXPECT_EQ(kept[k], CharacterAnswers(harness, part, cps[k])) << "cp " << cps[k];
            part->keepParsedParagraphs = true;
            std::u16string typed;
            ASSERT_EQ(harness.StoryText(kStoryMain, &typed), kQelOk);
            EXPECT_EQ(typed.substr(at - start, c.keys.size()), c.keys);
        }
        WinceSetDeviceRoot("");
    }
}

// Paragraphs read in turn stay kept up to a number and a total length: within both, reading them again
// parses nothing; past them, the least recently read goes first; a change of the part's bytes lets every
// kept paragraph go.
TEST(DocxStoryFormatsTest, ParagraphsReadInTurnStayKeptWithinTheirBounds) {
    struct Case {
        const char* what;
        uint32_t paragraphs;
        uint32_t letters;      // per paragraph
        uint32_t firstLetters; // the first paragraph's, 0: as the others
        uint64_t secondRoundParses;
    };
    const uint32_t most = uint32_t(kStoryKeptParagraphs) + 1;
    // Two such fit beside the one in use, with room for a typed letter.
    const uint32_t half = uint32_t(kStoryKeptCharacters) / 2 - 8;
    const std::vector<Case> cases = {
        {"as many as are kept", most, 20, 0, 0},
        {"one more than are kept: each read throws out the next one wanted", most + 1, 20, 0, most + 1},
        {"three long ones: two kept beside the one in use", 3, half, 0, 0},
        {"four long ones are too many", 4, half, 0, 4},
        {"one longer than the total is read each time, the others stay", 3, 20,
         uint32_t(kStoryKeptCharacters), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            std::string body;
            std::vector<uint32_t> starts;
            uint32_t cp = 0;
            for (uint32_t i = 0; i < c.paragraphs; ++i) {
                const uint32_t letters = i == 0 && c.firstLetters ? c.firstLetters : c.letters;
                body += "<w:p><w:r><w:t>" + std::string(letters, char('a' + i % 26)) + "</w:t></w:r></w:p>";
                starts.push_back(cp);
                cp += letters + 1;
            }
            ASSERT_EQ(harness.OpenParts({{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" + body +
                                                                   "<w:sectPr/></w:body></w:document>"}}),
                      kQelOk);
            ASSERT_EQ(harness.LoadStories(), kQelOk);
            harness.mapper->SetStory(kStoryMain, nullptr);
            DXmlDomainPart* part = harness.mainPart;
            auto round = [&]() {
                const uint64_t before = part->paragraphParses;
                for (uint32_t i = 0; i < c.paragraphs; ++i) {
                    ElementInfo info{};
                    EXPECT_EQ(part->GetElementInfo(starts[i] + 1, &info), kQelOk);
                    EXPECT_EQ(info.foundOffset, info.text.startTagEnd + 1);
                }
                return part->paragraphParses - before;
            };
            EXPECT_EQ(round(), c.paragraphs);
            EXPECT_EQ(round(), c.secondRoundParses);
            // A letter typed into the last paragraph's w:t moves nothing before it: what was kept holds.
            ASSERT_EQ(part->StartChange(), kQelOk);
            const uint16_t key = u'z', euro = u'\u20ac';
            ASSERT_EQ(part->InsertText(cp - 1, &key, 1), kQelOk);
            part->ClearCaches();
            EXPECT_EQ(round(), c.secondRoundParses);
            // Another change of that paragraph's bytes: the others stay kept.
            ASSERT_EQ(part->InsertText(cp, &euro, 1), kQelOk);
            ASSERT_EQ(part->EndChange(), kQelOk);
            part->ClearCaches();
            EXPECT_EQ(round(), c.secondRoundParses);
        }
        WinceSetDeviceRoot("");
    }
}

// A change inside one paragraph keeps every other paragraph read before: those after it, whose bytes,
// CPs and element indexes moved, answer from what was kept as a fresh read of the XML does.
TEST(DocxStoryFormatsTest, ParagraphsOutsideAChangeStayKept) {
    struct Case {
        const char* what;
        std::function<QelError(DXmlDomainPart*, uint32_t at)> edit; // at: inside "second"
    };
    const std::vector<Case> cases = {
        {"a letter of three bytes",
         [](DXmlDomainPart* p, uint32_t at) {
             const uint16_t euro = u'\u20ac';
             return p->InsertText(at, &euro, 1);
         }},
        {"an Enter",
         [](DXmlDomainPart* p, uint32_t at) {
             const uint16_t mark = 13;
             return p->InsertText(at, &mark, 1);
         }},
        {"a tab",
         [](DXmlDomainPart* p, uint32_t at) {
             const uint16_t tab = 9;
             return p->InsertText(at, &tab, 1);
         }},
        {"letters deleted", [](DXmlDomainPart* p, uint32_t at) { return p->DeleteRange(at - 2, at + 2); }},
        {"bold over a word",
         [](DXmlDomainPart* p, uint32_t at) {
             DCharFormat bold;
             bold.bold = 1;
             bold.SetValid(kCharPropBold, true);
             return p->ApplyCharacterFormat(at - 3, at + 2, &bold);
         }},
    };
    const std::string body =
        "<w:p><w:r><w:t>First one.</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>The second "
        "one.</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Third "
        "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>"
        "</w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>In a cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:hyperlink w:anchor=\"x\"><w:r><w:t>A link</w:t></w:r></w:hyperlink><w:r><w:t>, last.</w:t>"
        "</w:r></w:p>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            ASSERT_EQ(harness.OpenParts({{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body>" + body +
                                                                   "<w:sectPr/></w:body></w:document>"}}),
                      kQelOk);
            ASSERT_EQ(harness.LoadStories(), kQelOk);
            harness.mapper->SetStory(kStoryMain, nullptr);
            DXmlDomainPart* part = harness.mainPart;
            std::u16string text;
            ASSERT_EQ(harness.StoryText(kStoryMain, &text), kQelOk);
            uint32_t start = 0, end = 0;
            harness.StoryRange(kStoryMain, &start, &end);
            const uint32_t secondStart = start + uint32_t(text.find(u"The second"));
            const uint32_t secondEnd = start + uint32_t(text.find(u'\r', secondStart - start)) + 1;
            const uint32_t at = start + uint32_t(text.find(u"second")) + 3;
            // Every paragraph read, the changed one last, so all are kept.
            std::vector<uint32_t> others;
            for (uint32_t cp = start; cp < end; ++cp)
                if (cp < secondStart || cp >= secondEnd)
                    others.push_back(cp);
            for (uint32_t cp : others)
                (void)CharacterAnswers(harness, part, cp);
            (void)CharacterAnswers(harness, part, at);
            ASSERT_EQ(part->StartChange(), kQelOk);
            ASSERT_EQ(c.edit(part, at), kQelOk);
            ASSERT_EQ(part->EndChange(), kQelOk);
            uint32_t newEnd = 0;
            harness.StoryRange(kStoryMain, &start, &newEnd);
            const uint32_t grown = newEnd - end;
            for (uint32_t& cp : others)
                if (cp >= secondEnd)
                    cp += grown;
            part->ClearCaches();
            const uint64_t parses = part->paragraphParses;
            std::vector<std::string> kept;
            for (uint32_t cp : others)
                kept.push_back(CharacterAnswers(harness, part, cp));
            EXPECT_EQ(part->paragraphParses, parses) << "a paragraph outside the change read again";
            part->keepParsedParagraphs = false;
            part->ClearCaches();
            for (size_t k = 0; k < others.size(); ++k)
                EXPECT_EQ(kept[k], CharacterAnswers(harness, part, others[k])) << "cp " << others[k];
            part->keepParsedParagraphs = true;
        }
        WinceSetDeviceRoot("");
    }
}

} // namespace

}  // namespace scribon
