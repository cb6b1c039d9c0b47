// Bookmarks and hyperlinks of a .doc through the model's commands, on the small LibreOffice document of
// the query tests (tools/make_lo_queries.py): names checked and made valid, bookmarks inserted, moved by
// a second insertion of their name, renamed over another and deleted, each one Undo, and saved.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/model/DWordState.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Marks = std::map<std::u16string, std::pair<uint32_t, uint32_t>>;

void Set(VString* v, const std::u16string& text) {
    EXPECT_EQ(v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE), 0u);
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

} // namespace
