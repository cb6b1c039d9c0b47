// Bookmarks and hyperlinks of a .doc through the model's commands, on the small LibreOffice document of
// the query tests (tools/make_lo_queries.py) and simple.doc: names checked and made valid, bookmarks
// inserted, moved by a second insertion of their name, renamed over another and deleted; hyperlinks
// inserted over a selection, given a new address in place and removed; addresses holding quotation marks
// and backslashes read back whole, also from the saved file; each command one Undo.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/formats/DFieldValue.h"
#include "word/model/model/DWordState.h"

#include <gtest/gtest.h>

#include <map>

namespace scribon {

namespace {

using Marks = std::map<std::u16string, std::pair<uint32_t, uint32_t>>;

void Set(VString* v, const std::u16string& text) {
    EXPECT_EQ(v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE),
              0u);
}

std::u16string U(const VString& v) {
    std::u16string out;
    for (uint32_t i = 0; i < v.GetLength(); ++i)
        out += char16_t(v.GetCharAt(i));
    return out;
}

// Every bookmark as name -> [start, end) in its story.
Marks Bookmarks(DWordModel& model) {
    Marks out;
    uint32_t count = 0;
    EXPECT_EQ(model.GetBookmarkCount(&count), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t story = 0, start = 0, end = 0;
        EXPECT_EQ(model.GetBookmarkName(i, &name, nullptr), 0u);
        EXPECT_EQ(model.GetBookmarkRange(i, &story, &start, &end), 0u);
        out[U(name)] = {start, end};
    }
    return out;
}

uint32_t IndexOf(DWordModel& model, const std::u16string& wanted) {
    uint32_t count = 0;
    EXPECT_EQ(model.GetBookmarkCount(&count), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        EXPECT_EQ(model.GetBookmarkName(i, &name, nullptr), 0u);
        if (U(name) == wanted)
            return i;
    }
    return count;
}

TEST(DWordModelBookmarkTest, NamesAreCheckedAndMadeValid) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(world.Place(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", "b.doc"));
    ASSERT_EQ(world.Load(model, "b.doc"), 0u);
    struct Case {
        std::u16string name;
        bool valid;
        bool exists;
        std::u16string made;
    } cases[] = {
        {u"Target", true, true, u"Target"},
        {u"target2", true, false, u"target2"},
        {std::u16string(40, u'x'), true, false, std::u16string(40, u'x')},
        {std::u16string(41, u'x'), false, false, std::u16string(40, u'x')},
        {u"a b", false, false, u"a_b"},
        {u"1abc", false, false, u"aabc"},
        {u"a-b", false, false, u"a_b"},
        {u"", false, false, u"a"},
        {u"a_b", true, false, u"a_b"},
        {u"\u00e9t\u00e9", true, false, u"\u00e9t\u00e9"},
        {u"x\u2013y", false, false, u"x_y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        VString name;
        Set(&name, c.name);
        uint8_t valid = 9, exists = 9;
        ASSERT_EQ(model->ValidateBookmarkName(&name, &valid, &exists), 0u);
        EXPECT_EQ(valid, c.valid ? 1u : 0u);
        EXPECT_EQ(exists, c.exists ? 1u : 0u);
        ASSERT_EQ(DWordModelBase::MakeValidBookmarkName(&name), 0u);
        EXPECT_TRUE(U(name) == c.made);
        ASSERT_EQ(model->ValidateBookmarkName(&name, &valid, nullptr), 0u);
        EXPECT_EQ(valid, 1u);
    }
}

TEST(DWordModelBookmarkTest, InsertMoveRenameDeleteAndUndo) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(world.Place(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", "b.doc"));
    ASSERT_EQ(world.Load(model, "b.doc"), 0u);
    std::u16string main;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &main), 0u);
    const auto loaded = Bookmarks(*model);
    ASSERT_EQ(loaded.count(u"Target"), 1u);
    const uint32_t plain = uint32_t(main.find(u"One two"));
    ASSERT_NE(plain, uint32_t(std::u16string::npos));
    auto select = [&](uint32_t start, uint32_t end) {
        ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
        const CpRange r{start, end};
        ASSERT_EQ(model->StoreSelection(1, &r, 1), 0u);
    };
    std::vector<Marks> history{loaded};

    select(plain, plain + 3);
    VString mark;
    Set(&mark, u"Mark 1");
    ASSERT_EQ(model->InsertBookmark(&mark), 0u);
    auto expected = loaded;
    expected[u"Mark_1"] = {plain, plain + 3};
    EXPECT_EQ(Bookmarks(*model), expected);
    history.push_back(expected);

    select(plain + 4, plain + 7);
    ASSERT_EQ(model->InsertBookmark(&mark), 0u);
    expected[u"Mark_1"] = {plain + 4, plain + 7};
    EXPECT_EQ(Bookmarks(*model), expected);
    history.push_back(expected);

    VString target;
    Set(&target, u"Target");
    ASSERT_EQ(model->RenameBookmark(IndexOf(*model, u"Mark_1"), &target), 0u);
    expected.erase(u"Mark_1");
    expected[u"Target"] = {plain + 4, plain + 7};
    EXPECT_EQ(Bookmarks(*model), expected);
    history.push_back(expected);

    ASSERT_EQ(model->DeleteBookmark(IndexOf(*model, u"Target")), 0u);
    expected.erase(u"Target");
    EXPECT_EQ(Bookmarks(*model), expected);

    EXPECT_EQ(model->state->undoPosition, 4u);
    for (size_t i = history.size(); i-- > 0;) {
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(Bookmarks(*model), history[i]) << "undo to " << i;
    }
    for (size_t i = 1; i < history.size(); ++i) {
        ASSERT_EQ(model->Redo(), 0u);
        EXPECT_EQ(Bookmarks(*model), history[i]) << "redo to " << i;
    }
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    std::unique_ptr<DWordModel> again;
    ASSERT_EQ(world.Load(again, "b.doc"), 0u);
    EXPECT_EQ(Bookmarks(*again), history.back());
}

struct LinkWorld {
    LinkWorld() {
        const std::string path = CorpusPath("ole2/doc/simple.doc");
        if (path.empty() || !world.Place(path, "h.doc") || world.Load(model, "h.doc") != kQelOk)
            model.reset();
        else
            EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &original), 0u);
    }
    std::u16string Text() {
        std::u16string t;
        EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &t), 0u);
        return t;
    }
    void Select(uint32_t start, uint32_t end) {
        ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
        const CpRange r{start, end};
        ASSERT_EQ(model->StoreSelection(1, &r, 1), 0u);
    }
    std::u16string Address(uint32_t at) {
        DFieldValue value;
        EXPECT_EQ(model->GetFieldValue(kStoryMain, at, &value), 0u);
        VString address;
        if (value.kind == kFieldValueAddress)
            EXPECT_EQ(value.GetAddress(&address), 0u);
        return U(address);
    }
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
    std::u16string original;
};

std::u16string Field(const std::u16string& address, const std::u16string& shown) {
    std::u16string escaped;
    for (char16_t c : address) {
        if (c == u'"' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u"\x13 HYPERLINK \"" + escaped + u"\" \x14" + shown + u"\x15";
}

// A link over a selected word: the completed address as its shown text when the word differs, the word
// kept when it is the shown text; the field's marks special characters, its result underlined; the
// field selected afterwards; one Undo takes it away.
TEST(DWordModelHyperlinkTest, InsertOverASelection) {
    struct Case {
        const char* what;
        std::u16string address, display;
        bool keepWord;
        std::u16string completed;
    } cases[] = {
        {"an address completed with http", u"example.com", u"", false, u"http://example.com"},
        {"an address with an at sign", u"me@example.org", u"", false, u"mailto:me@example.org"},
        {"a display text equal to the word", u"http://a.example/x", u"@WORD", true, u"http://a.example/x"},
        {"a quotation mark and backslashes", u"file:///C:\\dir\\\"q\".doc", u"", false,
         u"file:///C:\\dir\\\"q\".doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkWorld w;
        if (!w.model)
            GTEST_SKIP() << "no corpus";
        const uint32_t start = 5, end = 7;
        const std::u16string word = w.original.substr(start, end - start);
        std::u16string display = c.display == u"@WORD" ? word : c.display;
        // The same word in another case counts as the same text.
        if (c.keepWord)
            for (char16_t& ch : display)
                ch = ch >= u'a' && ch <= u'z'   ? char16_t(ch - 32)
                     : ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32)
                                                : ch;
        w.Select(start, end);
        VString address, shown;
        Set(&address, c.address);
        Set(&shown, display);
        ASSERT_EQ(w.model->InsertHyperlink(&address, &shown), 0u);
        const std::u16string result = c.keepWord ? word : c.completed;
        const std::u16string expected =
            w.original.substr(0, start) + Field(c.completed, result) + w.original.substr(end);
        ASSERT_EQ(w.Text(), expected);
        EXPECT_EQ(w.Address(start + 3), c.completed);
        EXPECT_EQ(w.model->state->undoPosition, 1u);
        const uint32_t separator = start + uint32_t(expected.find(u'\x14', start) - start);
        const uint32_t endMark = uint32_t(expected.find(u'\x15', start));
        for (uint32_t mark : {start, separator, endMark}) {
            CharacterProperties chp;
            uint32_t a = 0, b = 0;
            ASSERT_EQ(w.model->GetCharacterProperties(kStoryMain, mark, &a, &b, &chp), 0u);
            EXPECT_NE(chp.flags & kChpSpecial, 0u) << mark;
        }
        CharacterProperties chp;
        uint32_t a = 0, b = 0;
        ASSERT_EQ(w.model->GetCharacterProperties(kStoryMain, separator + 1, &a, &b, &chp), 0u);
        EXPECT_EQ(chp.underline, 1u);
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(w.model->GetSelection(kStoryMain, &count, &ranges), 0u);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(ranges[0].start, start);
        EXPECT_EQ(ranges[0].end, endMark + 1);
        uint8_t enabled = 0;
        ASSERT_EQ(w.model->IsCommandEnabled(8, &enabled), 0u);
        EXPECT_EQ(enabled, 1u);
        ASSERT_EQ(w.model->Undo(), 0u);
        EXPECT_EQ(w.Text(), w.original);
    }
}

// An address holding quotation marks and backslashes, saved and read by a fresh open: whole.
TEST(DWordModelHyperlinkTest, EscapedAddressesSurviveTheSave) {
    LinkWorld w;
    if (!w.model)
        GTEST_SKIP() << "no corpus";
    const std::u16string address = u"http://example.com/a\"b\\c\\\\d\"";
    w.Select(2, 4);
    VString a, d;
    Set(&a, address);
    Set(&d, u"link");
    ASSERT_EQ(w.model->InsertHyperlink(&a, &d), 0u);
    const std::u16string edited = w.Text();
    ASSERT_EQ(edited, w.original.substr(0, 2) + Field(address, u"link") + w.original.substr(4));
    EXPECT_EQ(w.Address(3), address);
    ASSERT_EQ(w.model->Save(), 0u);
    ASSERT_EQ(w.model->CloseDocument(), 0u);
    w.model.reset();
    ASSERT_EQ(w.world.Load(w.model, "h.doc"), 0u);
    EXPECT_EQ(w.Text(), edited);
    EXPECT_EQ(w.Address(3), address);
}

// The selection exactly on a link: a new address replaces the old in the same field; removing the
// link leaves its shown text, selected; each step one Undo.
TEST(DWordModelHyperlinkTest, ReplaceAndRemoveInPlace) {
    LinkWorld w;
    if (!w.model)
        GTEST_SKIP() << "no corpus";
    w.Select(2, 4);
    VString a, d;
    Set(&a, u"http://one.example/");
    Set(&d, u"shown");
    ASSERT_EQ(w.model->InsertHyperlink(&a, &d), 0u);
    const std::u16string first = w.Text();
    const uint32_t endMark = uint32_t(first.find(u'\x15'));
    w.Select(2, endMark + 1);
    Set(&a, u"http://two.example/");
    ASSERT_EQ(w.model->InsertHyperlink(&a, &d), 0u);
    const std::u16string second = w.Text();
    EXPECT_EQ(second,
              w.original.substr(0, 2) + Field(u"http://two.example/", u"shown") + w.original.substr(4));
    EXPECT_EQ(w.Address(3), u"http://two.example/");

    w.Select(2, uint32_t(second.find(u'\x15')) + 1);
    ASSERT_EQ(w.model->RemoveHyperlink(), 0u);
    EXPECT_EQ(w.Text(), w.original.substr(0, 2) + u"shown" + w.original.substr(4));
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    ASSERT_EQ(w.model->GetSelection(kStoryMain, &count, &ranges), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ranges[0].start, 2u);
    EXPECT_EQ(ranges[0].end, 7u);
    CharacterProperties chp;
    uint32_t x = 0, y = 0;
    ASSERT_EQ(w.model->GetCharacterProperties(kStoryMain, 3, &x, &y, &chp), 0u);
    EXPECT_EQ(chp.underline, 0u);

    EXPECT_EQ(w.model->state->undoPosition, 3u);
    ASSERT_EQ(w.model->Undo(), 0u);
    EXPECT_EQ(w.Text(), second);
    ASSERT_EQ(w.model->Undo(), 0u);
    EXPECT_EQ(w.Text(), first);
    ASSERT_EQ(w.model->Undo(), 0u);
    EXPECT_EQ(w.Text(), w.original);
}

} // namespace

}  // namespace scribon
