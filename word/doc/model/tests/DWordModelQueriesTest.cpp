// The .doc model's queries against what the text itself says: field kind bits of every run, the cells of
// tables, list labels of a document LibreOffice wrote, and the model base's field and paragraph queries.
#include "word/doc/model/tests/DocModelWorld.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/ole/tests/OleTestSupport.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/streams/DStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace scribon {

namespace {

constexpr uint32_t kQueriesNoField = 0x7ffe7ffe;

std::u16string QueriesMainText(DWordModel& model) {
    std::u16string text;
    EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
    return text;
}

// Every position's field bits as the marks in the text give them: a mark is a one-character run of bit 1,
// a field code bit 1, a field result bit 2.
std::vector<uint32_t> QueriesExpectedFieldBits(const std::u16string& text) {
    std::vector<uint32_t> bits(text.size());
    std::vector<bool> inCode; // one per open field: still in its code
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0x13 || c == 0x14 || c == 0x15) {
            bits[i] = 1;
            if (c == 0x13) inCode.push_back(true);
            else if (c == 0x14 && !inCode.empty()) inCode.back() = false;
            else if (c == 0x15 && !inCode.empty()) inCode.pop_back();
            continue;
        }
        bits[i] = inCode.empty() ? 0 : inCode.back() ? 1 : 2;
    }
    return bits;
}

TEST(DWordModelQueriesTest, RunsCarryTheirFieldBits) {
    for (const char* file : {"ole2/doc/hyperlink.doc", "ole2/doc/pageref.doc", "ole2/doc/test-fields.doc"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(file);
        if (path.empty()) continue;
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "r.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "r.doc"), 0u);
        const std::u16string text = QueriesMainText(*model);
        const std::vector<uint32_t> expected = QueriesExpectedFieldBits(text);
        uint32_t marks = 0;
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            uint32_t first = 0, limit = 0, kind = 0;
            uint8_t plain = 0;
            ASSERT_EQ(model->GetTextRun(kStoryMain, cp, &first, &limit, &plain, &kind), 0u) << cp;
            ASSERT_LE(first, cp);
            ASSERT_GT(limit, cp);
            EXPECT_EQ(kind & 3u, expected[cp]) << "position " << cp;
            const bool mark = text[cp] == 0x13 || text[cp] == 0x14 || text[cp] == 0x15;
            if (mark) {
                ++marks;
                EXPECT_EQ(limit - first, 1u) << "a field mark is a run of its own, at " << cp;
                EXPECT_EQ(plain, 0u);
            }
            if (expected[cp] == 1) EXPECT_EQ(plain, 0u) << cp;
        }
        EXPECT_GT(marks, 0u);
        // Past the story's end: the end and one past it.
        uint32_t first = 0, limit = 0;
        uint8_t plain = 0;
        ASSERT_EQ(model->GetFieldAt(kStoryMain, uint32_t(text.size()), &first, &limit, &plain), 0u);
        EXPECT_EQ(first, text.size());
        EXPECT_EQ(limit, text.size() + 1);
    }
}

// GetFieldAt and FindFieldBounds agree with the marks: inside a field both give the outermost (or the
// innermost) field's marks; between fields there is none.
TEST(DWordModelQueriesTest, FieldBoundsFollowTheMarks) {
    const std::string path = CorpusPath("ole2/doc/hyperlink.doc");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(path, "h.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "h.doc"), 0u);
    const std::u16string text = QueriesMainText(*model);
    // The outermost fields from the text.
    struct Field {
        uint32_t begin, separator, end;
    };
    std::vector<Field> outer;
    std::vector<Field> open;
    for (uint32_t i = 0; i < text.size(); ++i) {
        if (text[i] == 0x13) open.push_back({i, kQueriesNoField, kQueriesNoField});
        else if (text[i] == 0x14 && !open.empty()) open.back().separator = i;
        else if (text[i] == 0x15 && !open.empty()) {
            Field f = open.back();
            open.pop_back();
            f.end = i;
            if (open.empty()) outer.push_back(f);
        }
    }
    ASSERT_FALSE(outer.empty());
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    for (const Field& f : outer) {
        uint32_t first = 0, limit = 0;
        uint8_t plain = 1;
        ASSERT_EQ(model->GetFieldAt(kStoryMain, f.begin + 1, &first, &limit, &plain), 0u);
        EXPECT_EQ(first, f.begin);
        EXPECT_EQ(limit, f.end + 1);
        EXPECT_EQ(plain, 0u);
        uint32_t type = 0, begin = 0, separator = 0, end = 0;
        uint8_t nested = 9;
        ASSERT_EQ(model->FindFieldBounds(f.begin, &type, &begin, &separator, &end, &nested), 0u);
        EXPECT_EQ(begin, f.begin);
        EXPECT_EQ(separator, f.separator);
        EXPECT_EQ(end, f.end);
        EXPECT_EQ(nested, 0u);
        EXPECT_EQ(type, 88u) << "the HYPERLINK field";
    }
    // Just after a field's end, outside any other field: no field.
    const uint32_t after = outer.front().end + 1;
    if (after < text.size() && text[after] != 0x13) {
        uint32_t type = 0, begin = 0, separator = 0, end = 0;
        uint8_t nested = 0;
        ASSERT_EQ(model->FindFieldBounds(after, &type, &begin, &separator, &end, &nested), 0u);
        EXPECT_EQ(begin, kQueriesNoField);
        EXPECT_EQ(end, kQueriesNoField);
    }
}

// The cells of tables: every position of a first-level table paragraph lies in the cell that the cell
// marks (7) of the text delimit.
TEST(DWordModelQueriesTest, CellRangesFollowTheCellMarks) {
    for (const char* file : {"ole2/doc/simple-table.doc", "ole2/doc/table-merges.doc", "ole2/doc/innertable.doc"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(file);
        if (path.empty()) continue;
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "t.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "t.doc"), 0u);
        const std::u16string text = QueriesMainText(*model);
        uint32_t checked = 0;
        uint32_t cellStart = 0;
        bool inTable = false;
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            ParagraphProperties pap;
            uint32_t paraStart = 0, paraEnd = 0;
            ASSERT_EQ(model->GetParagraphProperties(kStoryMain, cp, &paraStart, &paraEnd, &pap), 0u);
            if (!pap.inTable) {
                inTable = false;
                continue;
            }
            if (!inTable) cellStart = paraStart;
            inTable = true;
            // Nested tables lie inside a first-level cell; their cells end with paragraph marks.
            if (pap.tableDepth <= 1) {
                uint32_t cellEnd = cp;
                while (cellEnd < text.size() && text[cellEnd] != 7) ++cellEnd;
                uint32_t start = 0, end = 0;
                ASSERT_EQ(model->GetTableCellRange(kStoryMain, cp, 1, &start, &end), 0u) << cp;
                EXPECT_EQ(start, cellStart) << "cell start at " << cp;
                EXPECT_EQ(end, cellEnd + 1) << "cell end at " << cp;
                ++checked;
            }
            uint8_t cellMark = 0;
            ASSERT_EQ(model->IsInTable(cp, &cellMark), 0u);
            EXPECT_EQ(cellMark, text[cp] == 7 || (text[cp] == 13 && pap.tableDepth >= 2 && pap.innerTableCell) ? 1u : 0u)
                << cp;
            if (text[cp] == 7) cellStart = cp + 1;
        }
        EXPECT_GT(checked, 0u);
    }
}

// The list labels of a document LibreOffice wrote, as LibreOffice reads them; known differences are
// marked in the expected table.
TEST(DWordModelQueriesTest, ListLabelsOfALibreOfficeDocument) {
    const std::string data = SourceDir() + "/word/doc/lists/tests/data/";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(data + "lo-lists.doc", "l.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "l.doc"), 0u);
    const std::u16string text = QueriesMainText(*model);
    std::ifstream tsv(SourceDir() + "/word/doc/model/tests/data/lo-list-labels.tsv");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(tsv, line);)
        if (!line.empty() && line[0] != '#') rows.push_back(SplitTabs(line));
    ASSERT_EQ(rows.size(), 24u);
    uint32_t cp = 0;
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0]);
        const uint32_t start = cp;
        while (cp < text.size() && text[cp] != 0x0D) ++cp;
        ++cp;
        VString label;
        uint32_t alignment = 9, follower = 9;
        ASSERT_EQ(model->GetListNumberText(kStoryMain, start, &label, &alignment, &follower), 0u);
        std::string got;
        for (uint32_t i = 0; i < label.GetLength(); ++i) {
            char bytes[4];
            got.append(bytes, VString::EncodeUtf8Char(label.GetWideText()[i], bytes));
        }
        const std::string expected = row[1] == "-" ? "" : row[1];
        EXPECT_EQ(got, expected);
    }
}

// A number template whose placeholder names a level above the paragraph's own writes nothing for it:
// the lists' first-level templates "%1." patched to "%2." give ".", never a number no level counted.
TEST(DWordModelQueriesTest, PlaceholdersAboveTheParagraphsLevelWriteNothing) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/lists/tests/data/lo-lists.doc", bytes));
    const std::string firstLevel("\x02\x00\x00\x00\x2E\x00", 6), secondLevel("\x02\x00\x01\x00\x2E\x00", 6);
    int patched = 0;
    for (size_t at = bytes.find(firstLevel); at != std::string::npos; at = bytes.find(firstLevel, at + 1)) {
        bytes.replace(at, firstLevel.size(), secondLevel);
        ++patched;
    }
    ASSERT_GT(patched, 3);
    DocModelWorld world;
    ASSERT_TRUE(WriteHostFile(world.HostPath("l.doc"), bytes));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "l.doc"), 0u);
    const std::u16string text = QueriesMainText(*model);
    struct Case {
        const char16_t* paragraph;
        const char* label;
    } cases[] = {{u"Decimal one", "."}, {u"Decimal three", "."}, {u"Upper Roman two", "."},
                 {u"Outline second", "1."}, {u"Outline third", "1."}, {u"Plain after", ""}};
    for (const Case& c : cases) {
        const size_t at = text.find(c.paragraph);
        ASSERT_NE(at, std::u16string::npos);
        VString label;
        uint32_t alignment = 0, follower = 0;
        ASSERT_EQ(model->GetListNumberText(kStoryMain, uint32_t(at), &label, &alignment, &follower), 0u);
        std::string got;
        for (uint32_t i = 0; i < label.GetLength(); ++i) got += char(label.GetWideText()[i]);
        EXPECT_EQ(got, c.label) << uint32_t(at);
    }
}

// A style sprm inside a table paragraph's own exceptions: the paragraph takes the new style's properties
// and stays in its cell. table-merges.doc's first cell paragraph says "in table, depth 1, one more flag";
// the patched list says "in table", then "style 16" (the document's heading style), then an empty tab
// change filling the same 12 bytes.
TEST(DWordModelQueriesTest, AStyleSprmKeepsTableMembership) {
    const std::string path = CorpusPath("ole2/doc/table-merges.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    const uint8_t stored[12] = {0x16, 0x24, 0x01, 0x49, 0x66, 0x01, 0x00, 0x00, 0x00, 0x47, 0x24, 0x00};
    const uint8_t styled[12] = {0x16, 0x24, 0x01, 0x00, 0x46, 0x10, 0x00, 0x0D, 0xC6, 0x02, 0x00, 0x00};
    struct Case {
        const char* what;
        const uint8_t* grpprl;
        int16_t istd;
    } cases[] = {{"as stored", stored, 0}, {"style sprm after the table flag", styled, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        bool matched = false;
        ASSERT_TRUE(world.Place(path, "t.doc", [&](uint8_t* wordDocument) {
            // The first paragraph's exceptions: istd 0 at 0xDF0 of the stream, then the sprm list.
            matched = std::memcmp(wordDocument + 0xDF2, stored, sizeof stored) == 0;
            std::memcpy(wordDocument + 0xDF2, c.grpprl, sizeof stored);
        }));
        ASSERT_TRUE(matched);
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "t.doc"), 0u);
        ParagraphProperties pap;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetParagraphProperties(kStoryMain, 0, &start, &end, &pap), 0u);
        EXPECT_EQ(pap.istd, c.istd);
        EXPECT_EQ(pap.inTable, 1u);
        // The heading style keeps with the next paragraph and has space around it; the base style not.
        const bool heading = c.istd == 16;
        EXPECT_EQ(pap.keepWithNext, heading ? 1u : 0u);
        EXPECT_EQ(pap.spaceBefore, heading ? 240 : 0);
        EXPECT_EQ(pap.spaceAfter, heading ? 120 : 0);
        uint8_t cellMark = 0;
        ASSERT_EQ(model->IsInTable(0, &cellMark), 0u);
        uint32_t cellStart = 9, cellEnd = 0;
        ASSERT_EQ(model->GetTableCellRange(kStoryMain, 0, 1, &cellStart, &cellEnd), 0u);
        EXPECT_EQ(cellStart, 0u);
        EXPECT_EQ(cellEnd, end); // the cell holds this one paragraph
    }
}

// A picture descriptor is read only inside the Data stream: a length past the stream or a header shorter
// than a descriptor gives no picture (and no error), never bytes from beyond.
TEST(DWordModelQueriesTest, PictureDescriptorsOutsideTheDataStreamGiveNoPicture) {
    const std::string path = CorpusPath("ole2/doc/two_images.doc");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    const long data = DocModelStreamFileOffset(path, "Data");
    ASSERT_GE(data, 0);
    struct Case {
        const char* what;
        uint32_t lcb;
        uint16_t cbHeader;
        uint32_t kind;
    } cases[] = {
        {"as stored", 0, 0, 3},
        {"length past the stream", 0x7FFFFFF0, 68, 0},
        {"length below the header", 60, 68, 0},
        {"header shorter than a descriptor", 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(path, bytes));
        auto* picf = reinterpret_cast<uint8_t*>(bytes.data()) + data;
        if (c.lcb) WriteU32LE(picf, c.lcb);
        if (c.cbHeader) WriteU16LE(picf + 4, c.cbHeader);
        DocModelWorld world;
        ASSERT_TRUE(WriteHostFile(world.HostPath("p.doc"), bytes));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "p.doc"), 0u);
        PictureRecord picture{};
        ASSERT_EQ(model->GetPictureData(kStoryMain, 0, 0, &picture), 0u);
        EXPECT_EQ(picture.pictureType, c.kind);
        EXPECT_EQ(picture.pictureData != nullptr, c.kind != 0);
        if (picture.pictureData) picture.pictureData->Release();
    }
}

// Field values: a HYPERLINK with an address, a PAGEREF \h to an existing bookmark; text outside fields
// has none.
TEST(DWordModelQueriesTest, FieldValues) {
    struct Case {
        const char* file;
        uint32_t kind;
        const char16_t* address;
    } cases[] = {
        {"ole2/doc/hyperlink.doc", kFieldValueAddress, u"http://testuri.org/"},
        {"ole2/doc/pageref.doc", kFieldValuePageReference, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = CorpusPath(c.file);
        if (path.empty()) continue;
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "v.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "v.doc"), 0u);
        const std::u16string text = QueriesMainText(*model);
        const size_t begin = text.find(u'\x13'), separator = text.find(u'\x14'), end = text.find(u'\x15');
        ASSERT_NE(end, std::u16string::npos);
        DFieldValue value;
        ASSERT_EQ(model->GetFieldValue(kStoryMain, uint32_t(begin), &value), 0u);
        EXPECT_EQ(value.kind, c.kind);
        EXPECT_EQ(value.fieldStart, begin);
        EXPECT_EQ(value.resultStart, separator + 1);
        EXPECT_EQ(value.fieldEnd, end + 1);
        if (c.address) {
            VString address;
            ASSERT_EQ(value.GetAddress(&address), 0u);
            ASSERT_EQ(address.ConvertTo(kVStringUtf16LE), 0u);
            EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(address.GetWideText()), address.GetLength()) ==
                        c.address);
        } else {
            uint32_t bookmark = 99;
            ASSERT_EQ(value.GetPageReference(&bookmark), 0u);
            VString name;
            uint32_t flags = 0;
            ASSERT_EQ(model->GetBookmarkName(bookmark, &name, &flags), 0u);
            ASSERT_EQ(name.ConvertTo(kVStringUtf16LE), 0u);
            EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(name.GetWideText()), name.GetLength()) ==
                        u"userref");
        }
        if (begin > 0) {
            DFieldValue outside;
            ASSERT_EQ(model->GetFieldValue(kStoryMain, 0, &outside), 0u);
            EXPECT_EQ(outside.kind, kFieldValueNone);
        }
    }
}

} // namespace

}  // namespace scribon
