// Hostile input for the story parts: every hostile .docx of the corpus, and generated parts that nest
// without end, declare entity bombs or hold one huge text. Each answers the corrupt-data code or reads,
// and what reads can be asked about at every position.
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace scribon {

namespace {

const char* const kHostileHead = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
const char* const kHostileTail = "</w:body></w:document>";

// Every question the model asks of a story, at every position of the main story (at most limit).
void HostileAskEverywhere(DocxStoryHarness& harness, uint32_t limit, const std::string& what)
{
    uint32_t start = 0, end = 0;
    harness.StoryRange(kStoryMain, &start, &end);
    DXmlDomainPart* part = harness.mainPart;
    for (uint32_t cp = start; cp < end && cp < start + limit; ++cp) {
        uint16_t unit = 0;
        EXPECT_EQ(part->GetTextUnits(cp, 1, &unit), kQelOk) << what << " cp " << cp;
        CharacterProperties chp{};
        const QelError run = part->GetRunFormatAt(cp, harness.fields[0], nullptr, nullptr, &chp);
        EXPECT_TRUE(run == kQelOk || run == wordErrNoRunAtCp) << what << " cp " << cp;
        ElementInfo info{};
        EXPECT_EQ(part->GetElementInfo(cp, &info), kQelOk) << what << " cp " << cp;
        if (unit == 7) {
            TableRowProperties row{};
            EXPECT_EQ(part->GetTableRowProperties(cp, &row), kQelOk) << what << " cp " << cp;
            EXPECT_LE(row.itcMac, 64) << what;
        }
    }
}

TEST(DocxStoryHostileTest, HostilePackages)
{
    const std::string hostile = CorpusPath("hostile");
    if (hostile.empty()) GTEST_SKIP() << "no corpus";
    // The outcome of opening and building every story.
    const std::map<std::string, QelError> outcomes = {
        {"51921-Word-Crash067.docx", kQelOk},
        {"ExternalEntityInText.docx", kQelOk},
        {"clusterfuzz-testcase-minimized-POIXWPFFuzzer-5313273089884160.docx", wordErrNotWordDocument},
        {"clusterfuzz-testcase-minimized-POIXWPFFuzzer-5569740188549120.docx", wordErrNotWordDocument},
        {"clusterfuzz-testcase-minimized-POIXWPFFuzzer-6442791109263360.docx", wordErrNotWordDocument},
        {"crash-517626e815e0afa9decd0ebb6d1dee63fb9907dd.docx", wordErrNotWordDocument},
        {"truncated62886.docx", wordErrNotWordDocument},
    };
    for (const auto& [name, outcome] : outcomes) {
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        DocxStoryHarness harness(device.Root());
        QelError e = harness.OpenPackage(hostile + "/" + name);
        if (!e) e = harness.LoadStories();
        EXPECT_EQ(e, outcome) << name;
        if (!e) HostileAskEverywhere(harness, 5000, name);
        if (name == "ExternalEntityInText.docx") {
            std::u16string text;
            ASSERT_EQ(harness.StoryText(kStoryMain, &text), kQelOk);
            // The external entity is neither fetched nor expanded: its reference reads "_".
            EXPECT_NE(DocxStoryReadable(text).find("\"_\""), std::string::npos) << DocxStoryReadable(text);
        }
        WinceSetDeviceRoot("");
    }
}

TEST(DocxStoryHostileTest, GeneratedParts)
{
    std::string nestedTables, nestedTags, columns, cells;
    for (int i = 0; i < 100000; ++i) nestedTables += "<w:tbl><w:tr><w:tc>";
    for (int i = 0; i < 100000; ++i) nestedTags += "<w:smartTag>";
    for (int i = 0; i < 10000; ++i) {
        columns += "<w:gridCol w:w=\"100\"/>";
        cells += "<w:tc><w:tcPr><w:gridSpan w:val=\"1000\"/></w:tcPr><w:p/></w:tc>";
    }
    const std::string bomb =
        "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    struct Case {
        const char* what;
        std::string document;
        QelError result;
        const char* text; // readable main story when it reads
    };
    const Case cases[] = {
        {"100,000 nested tables", kHostileHead + nestedTables + kHostileTail, wordErrCorruptData, ""},
        {"100,000 nested smart tags", kHostileHead + std::string("<w:p>") + nestedTags + kHostileTail, wordErrCorruptData, ""},
        {"unbalanced table end", kHostileHead + std::string("<w:p/></w:tbl></w:tbl><w:p/>") + kHostileTail, wordErrCorruptData, ""},
        {"10,000 columns spanning 1000",
         kHostileHead + std::string("<w:tbl><w:tblGrid>") + columns + "</w:tblGrid><w:tr>" + cells + "</w:tr></w:tbl><w:p/>" + kHostileTail,
         kQelOk, nullptr},
        {"billion laughs", bomb + kHostileHead + "<w:p><w:r><w:t>x&d;y</w:t></w:r></w:p>" + kHostileTail, kQelOk, "x_y\n"},
        {"cut UTF-8 at the end of the part", kHostileHead + std::string("<w:p><w:r><w:t>\xE2\x82"), wordErrCorruptData, ""},
        {"no body", std::string(kHostileHead, strlen(kHostileHead) - 8), wordErrCorruptData, ""},
    };
    for (const Case& c : cases) {
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        DocxStoryHarness harness(device.Root());
        ASSERT_EQ(harness.OpenParts({{"word/document.xml", c.document}}), kQelOk) << c.what;
        EXPECT_EQ(harness.LoadStories(), c.result) << c.what;
        if (c.result == kQelOk) {
            HostileAskEverywhere(harness, 200000, c.what);
            std::u16string text;
            ASSERT_EQ(harness.StoryText(kStoryMain, &text), kQelOk) << c.what;
            if (c.text) {
                EXPECT_EQ(DocxStoryReadable(text), c.text) << c.what;
            }
        }
        WinceSetDeviceRoot("");
    }
}

TEST(DocxStoryHostileTest, FiftyMegabyteText)
{
    std::string document = kHostileHead + std::string("<w:p><w:r><w:t>");
    document.append(50u << 20, 'a');
    document += "</w:t></w:r></w:p><w:p><w:r><w:t>end</w:t></w:r></w:p>";
    document += kHostileTail;
    TestDevice device;
    WinceSetDeviceRoot(device.Root());
    DocxStoryHarness harness(device.Root());
    ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
    ASSERT_EQ(harness.LoadStories(), kQelOk);
    uint32_t start = 0, end = 0;
    harness.StoryRange(kStoryMain, &start, &end);
    EXPECT_EQ(end - start, (50u << 20) + 5);
    uint16_t units[4] = {};
    ASSERT_EQ(harness.mainPart->GetTextUnits(end - 5, 4, units), kQelOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(units), 4), u"\rend");
    WinceSetDeviceRoot("");
}

} // namespace

}  // namespace scribon
