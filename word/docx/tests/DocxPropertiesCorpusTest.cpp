// Every paragraph and run of the corpus's .docx and .docm packages resolved with the property readers,
// the styles part and the document defaults, against python-docx and lxml's committed resolution
// (properties_expected.tsv, made by tools/make_properties_expected.py).
#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/docx/tests/DocxPropertiesExpected.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

// A part over a work file of its own in a shared world.
struct PropertiesPartFile {
    DStream* stream = nullptr;
    DataObjectContext context{};
    PartLoadContext load{};
    bool Open(DocxWorld& world, const char16_t* path, const std::string* xml)
    {
        context = world.context;
        if (xml) {
            stream = DocxOpenWorkStream(path, *xml, true);
            if (!stream) return false;
        }
        context.partStream = stream;
        load = PartLoadContext{&context, nullptr, nullptr, nullptr};
        return true;
    }
    ~PropertiesPartFile()
    {
        if (stream) stream->Release();
    }
};

// The typeface a theme gives its major or minor Latin font, or "" when there is none.
std::string PropertiesThemeFont(const std::string& theme, const char* which)
{
    const size_t at = theme.find(std::string("<a:") + which + ">");
    if (at == std::string::npos) return "";
    const size_t latin = theme.find("<a:latin typeface=\"", at);
    if (latin == std::string::npos) return "";
    const size_t begin = latin + strlen("<a:latin typeface=\"");
    const size_t end = theme.find('"', begin);
    return end == std::string::npos ? "" : theme.substr(begin, end - begin);
}

struct PropertiesText {
    std::string xml;
    size_t at = 0;
    static uint32_t Read(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got)
    {
        auto* self = static_cast<PropertiesText*>(context);
        const size_t n = std::min<size_t>(maxBytes, self->xml.size() - self->at);
        memcpy(buffer, self->xml.data() + self->at, n);
        self->at += n;
        *got = uint32_t(n);
        return 0;
    }
};

bool PropertiesIs(const XmlToken& token, const char* name)
{
    return token.textLength == strlen(name) && memcmp(token.text, name, token.textLength) == 0;
}

} // namespace

TEST(DocxPropertiesCorpusTest, EveryParagraphAndRunResolvesAsThePeersResolveIt)
{
    if (CorpusPath("ooxml").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/properties_expected.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    for (size_t start = 0; start < table.size();) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        if (end > start) {
            std::vector<std::string> row = SplitTabs(table.substr(start, end - start));
            if (row.size() >= 2) rows[row[1]].push_back(row);
        }
        start = end + 1;
    }
    ASSERT_GE(rows.size(), 40u);
    TestDevice device;
    size_t compared = 0;
    std::map<std::string, size_t> unexpected;
    for (const auto& row : rows) {
        // Named apart: the lambdas below capture it, and clang 14 cannot capture a structured binding.
        const auto& package = row.first;
        const auto& expected = row.second;
        if (expected[0][0] == "X") continue;
        DocxCorpusPackage zip(CorpusPath(package));
        bool hasFonts = false, hasStyles = false, hasDocument = false, hasTheme = false;
        const std::string fontsXml = zip.Entry("word/fontTable.xml", &hasFonts);
        const std::string stylesXml = zip.Entry("word/styles.xml", &hasStyles);
        const std::string theme = zip.Entry("word/theme/theme1.xml", &hasTheme);
        PropertiesText document;
        document.xml = zip.Entry("word/document.xml", &hasDocument);
        ASSERT_TRUE(hasDocument) << package;

        DocxWorld world(device.Root());
        ASSERT_TRUE(world.Open(true, 0));
        PropertiesPartFile fontsFile, stylesFile;
        ASSERT_TRUE(fontsFile.Open(world, u"\\Temp\\7fonts.bin", hasFonts ? &fontsXml : nullptr));
        ASSERT_TRUE(stylesFile.Open(world, u"\\Temp\\7styles.bin", hasStyles ? &stylesXml : nullptr));
        DXmlFontsPart fonts;
        const std::string major = PropertiesThemeFont(theme, "majorFont");
        const std::string minor = PropertiesThemeFont(theme, "minorFont");
        ASSERT_EQ(fonts.LoadPart(&fontsFile.load, major.empty() ? nullptr : major.c_str(),
                                 minor.empty() ? nullptr : minor.c_str()),
                  kQelOk)
            << package;
        DXmlStylesPart styles;
        ASSERT_EQ(styles.LoadPart(&stylesFile.load, &fonts), kQelOk) << package;
        PropertiesPackage resolve(&styles, &fonts);

        XmlTokenizer tokenizer;
        XmlTokenizerInit(&tokenizer);
        ASSERT_EQ(XmlTokenizerStart(&tokenizer, &PropertiesText::Read, &document), kXmlResultOk);
        // What the readers resolve, by row: "P <paragraph>" and "R <paragraph>/<run>". A paragraph
        // inside a run (a text box) is one of the open paragraphs while it lasts.
        std::map<std::string, PropertiesRow> read;
        std::vector<std::string> open; // names of the open elements
        std::vector<PropertiesParagraph> paragraphs;
        std::vector<PropertiesRun> runs;
        uint32_t nextParagraph = 0;
        auto endParagraph = [&]() {
            QelError e = kQelOk;
            read["P " + std::to_string(paragraphs.back().index)] = resolve.Paragraph(paragraphs.back(), &e);
            EXPECT_EQ(e, kQelOk) << package;
            paragraphs.pop_back();
        };
        auto endRun = [&]() {
            const PropertiesRun& r = runs.back();
            const PropertiesParagraph& p = paragraphs[r.paragraph];
            QelError e = kQelOk;
            read["R " + std::to_string(p.index) + "/" + std::to_string(r.index)] = resolve.Run(p, r, &e);
            EXPECT_EQ(e, kQelOk) << package;
            runs.pop_back();
        };
        for (;;) {
            XmlToken token;
            const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r == kXmlResultEnd) break;
            ASSERT_EQ(r, kXmlResultOk) << package;
            const bool start = token.kind == kXmlTokenStartTag;
            const bool empty = token.kind == kXmlTokenEmptyElement;
            if ((start || empty) && PropertiesIs(token, "w:p")) {
                PropertiesParagraph p;
                p.index = nextParagraph++;
                paragraphs.push_back(p);
                if (empty) endParagraph();
                else open.push_back("w:p");
                continue;
            }
            if (start && PropertiesIs(token, "w:pPr") && !open.empty() && open.back() == "w:p") {
                PropertiesParagraph& p = paragraphs.back();
                ASSERT_EQ(XmlReadParagraphProperties(&tokenizer, &styles, &p.pap, &p.valid, nullptr, nullptr), kQelOk)
                    << package;
                continue;
            }
            if ((start || empty) && PropertiesIs(token, "w:r") && !paragraphs.empty()) {
                PropertiesRun run;
                run.paragraph = uint32_t(paragraphs.size() - 1);
                run.index = paragraphs.back().runs++;
                runs.push_back(run);
                if (empty) endRun();
                else open.push_back("w:r");
                continue;
            }
            if (start && PropertiesIs(token, "w:rPr") && !open.empty() && open.back() == "w:r") {
                PropertiesRun& run = runs.back();
                ASSERT_EQ(XmlReadRunProperties(&tokenizer, &styles, &run.chp, &run.valid), kQelOk) << package;
                continue;
            }
            if (start) {
                open.push_back(std::string(token.text, token.textLength));
            } else if (token.kind == kXmlTokenEndTag && !open.empty()) {
                const std::string name = open.back();
                open.pop_back();
                if (name == "w:r") endRun();
                else if (name == "w:p") endParagraph();
            }
        }
        for (const std::vector<std::string>& row : expected) {
            const bool paragraph = row[0] == "P";
            const std::string key = paragraph ? "P " + row[2] : "R " + row[2] + "/" + row[3];
            const auto it = read.find(key);
            if (it == read.end()) {
                ADD_FAILURE() << package << " " << key << " was not read";
                continue;
            }
            const PropertiesRow want = paragraph ? resolve.ExpectedParagraph(row) : resolve.ExpectedRun(row);
            const char* const* fields = paragraph ? kParagraphFields : kRunFields;
            for (size_t i = 0; i < want.size() && i < it->second.size(); ++i) {
                if (it->second[i] == want[i]) continue;
                if (++unexpected[package + " " + fields[i]] <= 3)
                    ADD_FAILURE() << package << " " << key << " " << fields[i] << ": read " << it->second[i]
                                  << ", peers " << want[i];
            }
            ++compared;
        }
        EXPECT_EQ(read.size(), expected.size()) << package;
        XmlTokenizerFree(&tokenizer);
        (void)fonts.CloseFiles(true);
        (void)styles.CloseFiles(true);
    }
    for (const auto& [where, count] : unexpected) ADD_FAILURE() << where << ": " << count << " differences";
    EXPECT_GT(compared, 6000u);
}

}  // namespace scribon
