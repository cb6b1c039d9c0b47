// The model base's questions about a document, asked of a small .doc LibreOffice wrote
// (tools/make_lo_queries.py) whose words, fields, bookmarks and cells are known: word counts of
// selections and of the whole text, list labels, field lookups and the selection's field, bookmark
// names and ranges, and the cells and table situation of ranges.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/formats/DFieldValue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scribon {

namespace {

constexpr uint32_t kBaseNone = 0x7ffe7ffe;

class BaseQueries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Place(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", "q.doc"));
        ASSERT_EQ(world.Load(model, "q.doc"), 0u);
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &main), 0u);
        ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &footnotes), 0u);
    }
    // Where a text begins in a story's text (fails the test when it is not there).
    uint32_t At(const std::u16string& story, const std::u16string& what) {
        const size_t at = story.find(what);
        EXPECT_NE(at, std::u16string::npos);
        return at == std::u16string::npos ? 0 : uint32_t(at);
    }
    QelError Select(uint32_t story, std::vector<CpRange> ranges) {
        return model->SetSelection(story, uint32_t(ranges.size()), ranges.data(), 0, kQelUnknown,
                                   kQelUnknown);
    }

    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
    std::u16string main, footnotes;
};

// Words, characters, characters with spaces and paragraphs of single paragraphs, counted by hand: the
// number of a list item counts as a word and its tab as a space; hyphens join words, em dashes part
// them; a paragraph of spaces is no paragraph; a note's text counts alone when it is selected.
TEST_F(BaseQueries, WordCountsOfSelections) {
    struct Case {
        const char* what;
        uint32_t story;
        std::u16string text; // selected, from its first character
        uint32_t counts[4];
    } cases[] = {
        {"plain words", kStoryMain, u"One two three.\r", {3, 12, 14, 1}},
        {"spaces only", kStoryMain, u"   \r", {0, 0, 3, 0}},
        {"hyphens", kStoryMain, u"alpha-beta-gamma-delta\r", {1, 22, 22, 1}},
        {"em dashes", kStoryMain, u"alpha\u2014beta\u2014gamma\u2014delta\r", {4, 22, 22, 1}},
        {"numbered item", kStoryMain, u"Item\r", {2, 6, 7, 1}},
        {"note reference", kStoryMain, u"Noted\x02 after\r", {2, 11, 12, 1}},
        {"within a paragraph", kStoryMain, u"two thr", {2, 6, 7, 0}},
        {"footnote text", kStoryFootnotes, u"Foot words here", {3, 13, 15, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string& story = c.story == kStoryMain ? main : footnotes;
        const uint32_t start = At(story, c.text);
        ASSERT_EQ(Select(c.story, {{start, start + uint32_t(c.text.size())}}), 0u);
        uint32_t counts[4] = {9, 9, 9, 9};
        ASSERT_EQ(model->GetWordCount(counts), 0u);
        EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), std::vector<uint32_t>(c.counts, c.counts + 4));
    }
}

// A caret, wherever it stands (also in a footnote), counts the whole main text: the paragraphs above,
// the two hyperlinks' results (never their codes), seven table paragraphs and the last one.
TEST_F(BaseQueries, WordCountOfTheWholeText) {
    for (uint32_t story : {kStoryMain, kStoryFootnotes}) {
        SCOPED_TRACE(story);
        ASSERT_EQ(Select(story, {{2, 2}}), 0u);
        uint32_t counts[4] = {};
        ASSERT_EQ(model->GetWordCount(counts), 0u);
        EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), (std::vector<uint32_t>{28, 136, 148, 16}));
    }
}

// List labels: the numbered item's and none (and no error) outside lists.
TEST_F(BaseQueries, ListLabels) {
    struct Case {
        const char16_t* paragraph;
        const char16_t* label;
    } cases[] = {{u"Item", u"1."}, {u"One two", u""}, {u"a1", u""}};
    for (const Case& c : cases) {
        VString label;
        uint32_t alignment = 9, follower = 9;
        ASSERT_EQ(model->GetListNumberText(kStoryMain, At(main, c.paragraph), &label, &alignment, &follower),
                  0u);
        std::u16string got;
        for (uint32_t i = 0; i < label.GetLength(); ++i)
            got += char16_t(label.GetWideText()[i]);
        EXPECT_TRUE(got == c.label) << std::string(got.begin(), got.end());
        if (got.size())
            EXPECT_EQ(follower, 0u) << "a tab follows the number";
    }
}

// The two hyperlinks: one to the bookmark "Target" (a location), one to an address. FindField tells
// them apart by the kind asked for; the field value of the first names the bookmark.
TEST_F(BaseQueries, HyperlinksAndBookmarks) {
    const uint32_t first = uint32_t(main.find(u'\x13')), second = uint32_t(main.find(u'\x13', first + 1));
    ASSERT_NE(second, uint32_t(std::u16string::npos));
    const uint32_t end = uint32_t(main.size());
    struct Case {
        uint32_t kind;
        uint32_t from;
        uint32_t begin;
    } cases[] = {{kFieldValueAddress, 0, second},
                 {kFieldValueBookmarkLink, 0, first},
                 {kFieldValueBookmarkLink, first + 1, kBaseNone},
                 {kFieldValuePageReference, 0, kBaseNone},
                 {kFieldValueTableOfContents, 0, kBaseNone}};
    for (const Case& c : cases) {
        uint32_t begin = 0;
        ASSERT_EQ(model->FindField(kStoryMain, c.from, end, c.kind, &begin), 0u);
        EXPECT_EQ(begin, c.begin) << "kind " << c.kind << " from " << c.from;
    }
    DFieldValue value;
    ASSERT_EQ(model->GetFieldValue(kStoryMain, first + 2, &value), 0u);
    ASSERT_EQ(value.kind, uint32_t(kFieldValueBookmarkLink));
    uint32_t bookmark = 99;
    ASSERT_EQ(value.GetBookmarkLink(&bookmark), 0u);

    uint32_t count = 0;
    ASSERT_EQ(model->GetBookmarkCount(&count), 0u);
    ASSERT_GE(count, 2u);
    bool sawTarget = false, sawHidden = false;
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t flags = 99;
        ASSERT_EQ(model->GetBookmarkName(i, &name, &flags), 0u);
        std::u16string n;
        for (uint32_t k = 0; k < name.GetLength(); ++k)
            n += char16_t(name.GetWideText()[k]);
        uint32_t story = 99, start = 0, stop = 0;
        ASSERT_EQ(model->GetBookmarkRange(i, &story, &start, &stop), 0u);
        if (n == u"Target") {
            sawTarget = true;
            EXPECT_EQ(flags, 0u);
            EXPECT_EQ(i, bookmark) << "the hyperlink names this bookmark";
            EXPECT_EQ(story, kStoryMain);
            EXPECT_EQ(start, At(main, u"Target paragraph"));
            EXPECT_EQ(stop, start + 16);
        } else if (n == u"_Hidden") {
            sawHidden = true;
            EXPECT_EQ(flags, 1u) << "a leading underscore hides a bookmark";
        }
    }
    EXPECT_TRUE(sawTarget);
    EXPECT_TRUE(sawHidden);
    VString name;
    EXPECT_EQ(model->GetBookmarkName(count, &name, nullptr), wpdmErrIndexOutOfRange);
}

// The selection's field: one hyperlink gives flags 0 and its begin; two give 1; none 4; two ranges 8.
TEST_F(BaseQueries, SelectionFieldInfo) {
    const uint32_t first = uint32_t(main.find(u'\x13')), second = uint32_t(main.find(u'\x13', first + 1));
    const uint32_t firstEnd = uint32_t(main.find(u'\x15', first)),
                   secondEnd = uint32_t(main.find(u'\x15', second));
    const uint32_t plain = At(main, u"One two");
    struct Case {
        const char* what;
        std::vector<CpRange> ranges;
        uint32_t flags;
        uint32_t begin;
    } cases[] = {
        {"one hyperlink", {{first, firstEnd + 1}}, 0, first},
        {"both hyperlinks", {{first, secondEnd + 1}}, 1, kBaseNone},
        {"no field", {{plain, plain + 7}}, 4, kBaseNone},
        {"two ranges", {{plain, plain + 1}, {first, firstEnd + 1}}, 8, kBaseNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Select(kStoryMain, c.ranges), 0u);
        uint32_t begin = 0, flags = 0;
        ASSERT_EQ(model->GetSelectionFieldInfo(&begin, &flags), 0u);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(begin, c.begin);
    }
    // Between the two fields there is none.
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    uint32_t type = 0, begin = 0, separator = 0, end = 0;
    uint8_t nested = 0;
    ASSERT_EQ(model->FindFieldBounds(firstEnd + 2, &type, &begin, &separator, &end, &nested), 0u);
    EXPECT_EQ(begin, kBaseNone);
    EXPECT_EQ(end, kBaseNone);
}

// The cells of the 3 x 2 table: each cell's index in its row, and the table situation of ranges inside
// one cell, across cells, from outside into the table and outside it.
TEST_F(BaseQueries, CellsAndTableContext) {
    struct Cell {
        const char16_t* text;
        uint32_t index;
    } cells[] = {{u"a1", 0}, {u"b1", 1}, {u"c1", 2}, {u"a2", 0}, {u"b2", 1}, {u"more", 1}, {u"c2", 2}};
    for (const Cell& c : cells) {
        uint32_t index = 99;
        ASSERT_EQ(model->GetTableCellIndex(kStoryMain, At(main, c.text) + 1, 1, &index), 0u);
        EXPECT_EQ(index, c.index) << std::string(c.text, c.text + 2);
    }
    const uint32_t a1 = At(main, u"a1"), b1 = At(main, u"b1"), see = At(main, u"See "),
                   last = At(main, u"Last");
    struct Context {
        const char* what;
        uint32_t start, end;
        uint32_t code, level, flags;
    } contexts[] = {
        {"inside one cell", a1, a1 + 1, 0, 1, 1 | 2 | 4 | 8},
        {"to the cell's end", a1, a1 + 3, 2, 1, 1 | 2 | 4 | 8},
        {"across two cells", a1, b1 + 1, 2, 1, 1 | 2 | 4},
        {"into the table", see, b1, 1, 0, 2 | 0x10},
        {"outside tables", last, last + 2, 0, 0, 0},
    };
    for (const Context& c : contexts) {
        SCOPED_TRACE(c.what);
        uint32_t code = 99, level = 99, flags = 99;
        // Main-text story positions are document-global ones.
        ASSERT_EQ(model->GetTableContext(c.start, c.end, &code, &level, &flags), 0u);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(code, c.code);
    }
    // The table as a whole around a cell, and the run of plain paragraphs around a paragraph outside.
    uint32_t start = kBaseNone, end = kBaseNone;
    uint8_t inTable = 9;
    ASSERT_EQ(model->GetTableRangeAtLevel(kStoryMain, b1, 0, &start, &end, &inTable), 0u);
    EXPECT_EQ(inTable, 1u);
    EXPECT_EQ(start, a1);
    EXPECT_EQ(end, last);
    uint32_t paraStart = 0, paraEnd = 0;
    ASSERT_EQ(model->GetParagraphBounds(kStoryMain, At(main, u"two"), &paraStart, &paraEnd), 0u);
    EXPECT_EQ(paraStart, 0u);
    EXPECT_EQ(paraEnd, 15u);
}

} // namespace

namespace {

// The note each footnote-story position belongs to, asked with a global position as the base asks: the
// parts tile the story, each ends just after a paragraph mark, one part a reference in the main text;
// a selection reaching a part's end is refused field work (flags 32), one inside it is not.
TEST_F(BaseQueries, NotePartsOfPositions) {
    ASSERT_EQ(model->SetActiveStory(kStoryFootnotes), 0u);
    uint32_t offset = 0;
    model->storyMapper->ToGlobalCp(0, &offset);
    std::vector<CpRange> parts;
    for (uint32_t cp = 0; cp + 1 < footnotes.size(); ++cp) {
        ASSERT_EQ(model->SetActiveStory(kStoryFootnotes), 0u);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetSubDocumentRange(offset + cp, &start, &end), 0u) << cp;
        ASSERT_LE(start, offset + cp);
        ASSERT_GT(end, offset + cp);
        if (parts.empty() || parts.back().start != start - offset)
            parts.push_back({start - offset, end - offset});
    }
    const size_t references = size_t(std::count(main.begin(), main.end(), u'\x02'));
    ASSERT_EQ(parts.size(), references);
    ASSERT_GE(parts.size(), 1u);
    EXPECT_EQ(parts.front().start, 0u);
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(footnotes[parts[i].end - 1], u'\r') << i;
        if (i > 0)
            EXPECT_EQ(parts[i].start, parts[i - 1].end);
    }
    const CpRange note = parts.back();
    for (const auto& [range, refused] : std::vector<std::pair<CpRange, bool>>{
             {{note.start + 1, note.end}, true}, {{note.start + 1, note.start + 2}, false}}) {
        ASSERT_EQ(Select(kStoryFootnotes, {range}), 0u);
        uint32_t begin = 0, flags = 0;
        ASSERT_EQ(model->GetSelectionFieldInfo(&begin, &flags), 0u);
        EXPECT_EQ(flags == 32, refused) << range.start << " " << range.end;
    }
}

} // namespace

}  // namespace scribon
