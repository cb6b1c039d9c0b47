// Documents drawn as their files say, through the real models and view: lists that come from paragraph
// styles are numbered, and a document opens at its left edge even where its first line stands far right.
#include "word/app/controller/tests/ControllerViewWorld.h"
#include "word/layout/windows/DWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string LooksPath(const std::string& name) {
    return SourceDir() + "/word/app/controller/tests/data/looks/" + name;
}

bool PlaceFixture(ControllerViewWorld& w, const std::string& name) {
    std::string bytes;
    return ReadHostFile(LooksPath(name), bytes) && WriteHostFile(w.HostPath(name), bytes);
}

// Each paragraph's list label, as UTF-16 units written in hex where not ASCII.
std::vector<std::string> Labels(DWordDocController& c) {
    std::vector<std::string> out;
    IModel* model = c.GetModel();
    uint32_t start = 0, end = 0;
    EXPECT_EQ(model->GetStoryRange(kStoryMain, &start, &end), kQelOk);
    for (uint32_t cp = start; cp < end;) {
        ParagraphProperties pap;
        uint32_t from = 0, to = 0;
        EXPECT_EQ(model->GetParagraphProperties(kStoryMain, cp, &from, &to, &pap), kQelOk);
        VString label;
        uint32_t alignment = 0, follower = 0;
        EXPECT_EQ(model->GetListNumberText(kStoryMain, cp, &label, &alignment, &follower), kQelOk);
        EXPECT_EQ(label.ConvertTo(kVStringUtf16LE), kQelOk);
        std::string text;
        for (uint32_t i = 0; i < label.GetLength(); ++i) {
            const WCHAR u = label.GetWideText()[i];
            char hex[8];
            snprintf(hex, sizeof hex, "<%X>", unsigned(u));
            text += u >= 0x20 && u < 0x7F ? std::string(1, char(u)) : std::string(hex);
        }
        out.push_back(text);
        cp = to > cp ? to : cp + 1;
    }
    return out;
}

} // namespace

TEST(DWordDocControllerLooks, ListsOfParagraphStylesAreNumbered) {
    ControllerViewWorld w;
    ASSERT_TRUE(PlaceFixture(w, "style-lists.docx"));
    ASSERT_EQ(w.Load("style-lists.docx"), kQelOk);
    // List Bullet's bullet (the Symbol font's B7), List Number's "1." and "2.", the headings' outline
    // numbers, and a List Number paragraph whose own numId of 0 takes it out of the list.
    const std::vector<std::string> expected = {"<B7>", "<B7>", "1.", "2.", "1", "1.1", "1.1.1", ""};
    EXPECT_EQ(Labels(w.controller), expected);
}

// A document whose first paragraph is right-aligned in a table as wide as the page opens showing the
// left edge of its lines, in either format: the reveal of the caret does not scroll the pane right.
TEST(DWordDocControllerLooks, ADocumentOpensAtItsLeftEdge) {
    for (const char* name : {"wide-table-right.docx", "wide-table-right.doc"}) {
        SCOPED_TRACE(name);
        ControllerViewWorld w;
        ASSERT_TRUE(PlaceFixture(w, name));
        ASSERT_EQ(w.Load(name), kQelOk);
        DWordView* view = w.factory.View();
        ASSERT_NE(view, nullptr);
        ASSERT_GE(view->ChildCount(), 1u);
        auto* pane = static_cast<DWindow*>(view->Child(0));
        ASSERT_NE(pane->blocks, nullptr);
        EXPECT_EQ(pane->blocks->screen.contentX, 0);
        // The table is wider than the pane: a horizontal scroll reaches its right part and back.
        int32_t left = 0, right = 0, width = 0;
        ASSERT_EQ(pane->blocks->GetScrollInfo(&left, &right, &width), kQelOk);
        EXPECT_GT(width, right - left) << "the table keeps its page width";
    }
}
