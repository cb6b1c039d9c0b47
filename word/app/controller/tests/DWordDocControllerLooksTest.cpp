// Documents drawn as their files say, through the real models and view: lists that come from paragraph
// styles are numbered, and a document opens at its left edge even where its first line stands far right.
#include "word/app/controller/tests/ControllerViewWorld.h"
#include "word/layout/windows/DWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scribon {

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
        ControllerViewWorld w(160, 320); // narrower than the table, so the first line's text lies beyond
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

namespace {

// The rows of the screen's top 120 pixels that a rule crosses (two thirds of the row's pixels from x
// to x + width inked), each with the number of those pixels that are black.
struct RuleRow {
    int32_t y;
    int32_t black;
};

std::vector<RuleRow> RuleRows(ControllerViewWorld& w, int32_t from = 0, int32_t width = 228) {
    std::vector<RuleRow> rows;
    for (int32_t y = 0; y < 120; ++y) {
        int32_t inked = 0, black = 0;
        for (int32_t x = from; x < from + width; ++x) {
            const uint32_t p = w.Screen()->PixelAt(x, y);
            inked += p != 0xFFFFFF ? 1 : 0;
            black += p == 0x000000 ? 1 : 0;
        }
        if (inked * 3 >= width * 2)
            rows.push_back({y, black});
    }
    return rows;
}

} // namespace

// Table borders as the file gives them, in both formats: light grey rules are grey, a double rule under a
// row is two lines, a table without borders has no rules, and a cell whose borders are nil has none where
// no neighbour gives one (the rule it shares with the row above is that row's).
TEST(DWordDocControllerLooks, TableBordersAreDrawnAsTheFileSays) {
    for (const char* format : {".docx", ".doc"}) {
        SCOPED_TRACE(format);
        auto open = [&](const std::string& stem, ControllerViewWorld& w) {
            const std::string name = stem + format;
            EXPECT_TRUE(PlaceFixture(w, name)) << name;
            EXPECT_EQ(w.Load(name), kQelOk) << name;
            return RuleRows(w);
        };
        {
            ControllerViewWorld w;
            const auto rules = open("borders-grey", w);
            EXPECT_GE(rules.size(), 3u) << "the table's top, middle and bottom rules";
            for (const RuleRow& r : rules)
                EXPECT_LT(r.black, 20) << "grey, not black, at y " << r.y;
        }
        {
            ControllerViewWorld w;
            const auto rules = open("borders-double", w);
            // The single top rule, the double under the first row (two rules a pixel apart), the bottom rule.
            ASSERT_EQ(rules.size(), 4u);
            EXPECT_EQ(rules[2].y - rules[1].y, 2);
            EXPECT_GT(rules[1].black, 150);
        }
        {
            ControllerViewWorld w;
            EXPECT_TRUE(open("borders-none", w).empty()) << "no rules";
        }
        {
            ControllerViewWorld w;
            ASSERT_TRUE(PlaceFixture(w, std::string("borders-nil-cell") + format));
            ASSERT_EQ(w.Load(std::string("borders-nil-cell") + format), kQelOk);
            // Over the first cell: the top rule, the one between the rows, the bottom one.
            const auto rules = RuleRows(w, 4, 100);
            ASSERT_EQ(rules.size(), 3u);
            auto blackOverNil = [&](int32_t y) {
                int32_t n = 0;
                for (int32_t x = 140; x < 228; ++x)
                    n += w.Screen()->PixelAt(x, y) == 0x000000 ? 1 : 0;
                return n;
            };
            EXPECT_GT(blackOverNil(rules[1].y), 80) << "the row above's bottom rule";
            EXPECT_EQ(blackOverNil(rules[2].y), 0) << "the nil cell's bottom";
        }
    }
}

}  // namespace scribon
