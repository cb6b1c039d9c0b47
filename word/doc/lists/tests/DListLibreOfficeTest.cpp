// Lists LibreOffice wrote (tools/make_lo_lists.py made data/lo-lists.doc and what LibreOffice reads back
// from it, data/lo-lists.tsv, once): each paragraph's list, level, number format and start value, and
// the first item's label of each list, read back through the list tables.
#include "foundation/text/VString.h"
#include "word/doc/DStsh.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/doc/lists/tests/ListTestFixtures.h"
#include "word/doc/testing/DocPropertyWalk.h"
#include "word/doc/testing/DocStoryText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace scribon {

namespace {

std::u16string ListLoUnescape(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
            out += char16_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
            // Five more characters are passed here and the loop's ++i passes the sixth.
            i += 5;
        } else {
            // The cast through uint8_t keeps bytes of 0x80 and above from being sign-extended
            // where char is signed.
            out += char16_t(uint8_t(s[i]));
        }
    }
    return out;
}

TEST(DListLibreOfficeTest, LevelsReadBackAsLibreOfficeWroteThem) {
    const std::string data = SourceDir() + "/word/doc/lists/tests/data/";
    ListWorld w;
    ASSERT_TRUE(w.OpenFile(data + "lo-lists.doc"));
    ASSERT_EQ(w.Load(), 0u);
    auto* stsh = new DStsh();
    w.world.AddObject(stsh);
    ASSERT_EQ(stsh->Init(&w.world.context), 0u);
    DPieceTable* pieces = nullptr;
    DTextObject* story = nullptr;
    ASSERT_EQ(DocOpenStoryText(&w.world, &pieces, &story), 0u);
    const uint32_t ccp = w.world.fib.GetCcpText();
    std::u16string text;
    ASSERT_EQ(DocReadText(pieces, story, 0, ccp, &text), 0u);
    DocPropertyRuns runs;
    ASSERT_EQ(DocCollectPropertyRuns(&w.world, pieces, ccp, &runs), 0u);
    DocWorldSprmProvider provider(&w.world, stsh);
    DocStyleResolver resolver(stsh, &provider);

    std::ifstream tsv(data + "lo-lists.tsv");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');)
            fields.push_back(f);
        ASSERT_EQ(fields.size(), 7u) << line;
        rows.push_back(fields);
    }
    // A stream that failed to open yields no rows, and the loop below would then pass without
    // checking anything.
    ASSERT_EQ(rows.size(), 24u);
    uint32_t cp = 0, labels = 0;
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0]);
        const uint32_t start = cp;
        // Rows and paragraphs run in the same order, so one cp walks the text: up to the 0x0D that
        // ends the paragraph here, and past it after the comparison.
        while (cp < text.size() && text[cp] != 0x0D)
            ++cp;
        ASSERT_EQ(DocUtf8(text.substr(start, cp - start)), row[0]);
        ++cp;
        const DocPropertySpan* span = nullptr;
        // Spans are half open: a paragraph starting exactly at cpEnd belongs to the next span.
        for (const DocPropertySpan& s : runs.spans)
            if (s.cpStart <= start && start < s.cpEnd)
                span = &s;
        ASSERT_NE(span, nullptr);
        ParagraphProperties pap;
        // A negative papx index means the span has no stored properties, and two zero bytes are
        // resolved in their place.
        ASSERT_EQ(resolver.ParagraphPap(span->papx >= 0 ? runs.papxs[span->papx] : std::string(2, '\0'), &pap), 0u);
        if (row[1] == "0") {
            EXPECT_EQ(pap.ilfo, 0);
            continue;
        }
        ASSERT_GT(pap.ilfo, 0);
        EXPECT_EQ(std::to_string(pap.ilvl), row[2]);
        ListLevelInfo info{};
        ASSERT_EQ(w.lvl->GetLevelInfo(uint32_t(pap.ilfo), pap.ilvl, &info), 0u);
        EXPECT_EQ(std::to_string(info.nfc), row[3]);
        EXPECT_EQ(std::to_string(info.start), row[4]);
        if (row[6] != "1" || row[5] == "-")
            continue;
        // The first item's label: the level's number text for item 1 from the level's start value.
        DListFormatWord* format = new DListFormatWord();
        ASSERT_EQ(w.lvl->LoadListLevels(uint32_t(pap.ilfo), format), 0u);
        // GetLevelInfo's start already includes the override's value, so item 1 is numbered from
        // the same start that was compared with row[4].
        format->GetLevel(pap.ilvl)->start = info.start;
        VString label;
        ASSERT_EQ(format->BuildNumberText(pap.ilvl, 1, &label), 0u);
        ASSERT_EQ(label.ConvertTo(kVStringUtf16LE), 0u);
        // The length is in bytes and a UTF-16 unit takes two, hence the halving.
        EXPECT_TRUE(std::u16string(label.GetWideText(), label.GetByteLength() / 2) == ListLoUnescape(row[5]));
        format->Release();
        ++labels;
    }
    // Most checks above sit behind a continue, so this makes sure that enough rows got as far as
    // the label comparison.
    EXPECT_GE(labels, 8u);
}

} // namespace

}  // namespace scribon
