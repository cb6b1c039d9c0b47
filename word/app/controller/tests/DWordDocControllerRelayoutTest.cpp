// The real view following the .doc model's paragraph splits, alignment and list changes where they happen:
// after each command the screen equals what a fresh layout from the same place shows, with the pane scrolled
// so that the edited paragraph starts on the screen, above its top or near its bottom, and with a table
// below the edited paragraph.
#include "word/app/controller/tests/ControllerViewWorld.h"

#include "word/model/formats/DParaFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scribon {

namespace {

void SetText(VString& v, const std::string& s) {
    EXPECT_EQ(v.SetBytes(s.data(), uint32_t(s.size()), kVStringCp1252), kQelOk);
}

std::string Words(size_t n, size_t seed) {
    static const char* kWords[] = {"abcde ", "fg ", "hijklm ", "nop ", "qrstuvw ", "xy "};
    std::string s;
    for (size_t i = seed; s.size() < n; ++i)
        s += kWords[i % 6];
    s.resize(n);
    return s;
}

// A blank .doc with paragraphs of the given lengths typed into it, and a 2 x 2 table before paragraph
// tableBefore when it is given.
struct TypedStory : ControllerViewWorld {
    TypedStory(const std::vector<size_t>& lengths, size_t tableBefore = size_t(-1)) {
        VFile file;
        EXPECT_EQ(file.SetPath(DevicePath("r.doc").c_str()), kQelOk);
        EXPECT_EQ(controller.CreateBlankDocument(&file, kFileKindDoc), kQelOk);
        EXPECT_EQ(Load("r.doc"), kQelOk);
        // Typed in one go: the marks within the text make the paragraphs.
        std::string all;
        for (size_t k = 0; k < lengths.size(); ++k)
            all += (k ? "\r" : "") + Words(lengths[k], k);
        VString t;
        SetText(t, all);
        EXPECT_EQ(controller.InsertText(&t), kQelOk);
        if (tableBefore < lengths.size()) {
            EXPECT_EQ(Caret(ParagraphStart(tableBefore)), kQelOk);
            EXPECT_EQ(controller.InsertTable(2, 2), kQelOk);
        }
    }
    std::string Text() {
        IModel* model = controller.GetModel();
        uint32_t start = 0, end = 0;
        VString text;
        if (!model || model->GetStoryRange(0, &start, &end) != kQelOk ||
            model->GetText(0, start, end - start, &text) != kQelOk ||
            text.ConvertTo(kVStringCp1252) != kQelOk)
            return {};
        return std::string(text.GetNarrowText() ? text.GetNarrowText() : "", text.GetByteLength());
    }
    // The start of the k-th paragraph outside tables.
    uint32_t ParagraphStart(size_t k) {
        const std::string t = Text();
        size_t start = 0, seen = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '\r')
                continue;
            if (t.find('\x07', start) < i) { // a table's paragraphs do not count
                start = i + 1;
                continue;
            }
            if (seen++ == k)
                return uint32_t(start);
            start = i + 1;
        }
        return uint32_t(start);
    }
    uint32_t ParagraphEnd(size_t k) { return uint32_t(Text().find('\r', ParagraphStart(k))); }
    QelError Caret(uint32_t at) {
        const CpRange r{at, at};
        return controller.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &r, 2, kQelUnknown,
                                                                          kQelUnknown);
    }
    DWindow* Pane() {
        DWindowBase* child = factory.View()->Child(0);
        while (!child->IsPane())
            child = static_cast<DWindowList*>(child)->Child(0);
        return static_cast<DWindow*>(child);
    }
    // Shows the story from the start of paragraph k moved down by pixels, laid out afresh.
    void ShowFrom(size_t k, int32_t pixels) {
        ASSERT_EQ(Pane()->SetTopPosition(ParagraphStart(k)), kQelOk);
        if (pixels > 0)
            ASSERT_EQ(controller.ViewCommand1(1, uint32_t(pixels), 0x7fff7fff), kQelOk);
        ASSERT_EQ(controller.Reformat(), kQelOk);
    }
    // How many pixels of the screen differ from what a fresh layout from the same place shows.
    size_t DiffersFromFresh() {
        const std::vector<uint32_t> now = Pixels();
        EXPECT_EQ(controller.Reformat(), kQelOk);
        const std::vector<uint32_t> fresh = Pixels();
        size_t n = 0;
        for (size_t i = 0; i < now.size(); ++i)
            n += now[i] != fresh[i] ? 1 : 0;
        return n;
    }
};

const std::vector<size_t> kLengths = {90, 260, 40, 180, 300, 120, 70, 240, 150, 60, 200, 110, 280, 90};

enum MarkWhere { kStart, kMiddle, kEnd, kTopLine };
struct MarkCase {
    const char* name;
    size_t paragraph; // where the mark goes
    MarkWhere where;
    size_t top;     // the paragraph shown first
    int32_t pixels; // scrolled down from it
    size_t tableBefore;
};

// Enter at the case's place, a second Enter, and words typed into the new paragraph: each screen equals a
// fresh one.
void RunMarkCase(const MarkCase& c) {
    SCOPED_TRACE(c.name);
    TypedStory w(kLengths, c.tableBefore);
    const uint32_t start = w.ParagraphStart(c.paragraph), end = w.ParagraphEnd(c.paragraph);
    const uint32_t at = c.where == kStart ? start : c.where == kEnd ? end : start + (end - start) / 2;
    ASSERT_EQ(w.Caret(at), kQelOk);
    w.ShowFrom(c.top, c.pixels);
    if (c.where == kTopLine) {
        ASSERT_EQ(w.Caret(w.Pane()->blocks->screen.topPosition + 3), kQelOk);
        ASSERT_EQ(w.controller.Reformat(), kQelOk);
    }
    ASSERT_EQ(w.DiffersFromFresh(), 0u) << "the shown screen before the edit";
    ASSERT_EQ(w.controller.InsertParagraphMark(), kQelOk);
    EXPECT_EQ(w.DiffersFromFresh(), 0u) << "after the mark";
    // A second mark, and typing into the new paragraph.
    ASSERT_EQ(w.controller.InsertParagraphMark(), kQelOk);
    EXPECT_EQ(w.DiffersFromFresh(), 0u) << "after a second mark";
    VString t;
    SetText(t, Words(150, 3));
    ASSERT_EQ(w.controller.InsertText(&t), kQelOk);
    EXPECT_EQ(w.DiffersFromFresh(), 0u) << "after typing into the new paragraph";
}

} // namespace

TEST(DWordDocControllerRelayout, AParagraphMarkMovesTheLinesBelowIt) {
    const MarkCase cases[] = {
        {"start, mid-screen", 4, kStart, 2, 0, size_t(-1)},
        {"middle, mid-screen", 4, kMiddle, 2, 0, size_t(-1)},
        {"end, mid-screen", 4, kEnd, 2, 0, size_t(-1)},
        {"middle of the first paragraph shown", 3, kMiddle, 3, 0, size_t(-1)},
        {"middle, the paragraph starting above the top", 4, kMiddle, 4, 30, size_t(-1)},
        {"end, the paragraph starting above the top", 4, kEnd, 4, 30, size_t(-1)},
        {"end of the last line shown", 6, kEnd, 3, 0, size_t(-1)},
        {"in the top line, the paragraph starting above the top", 4, kTopLine, 4, 30, size_t(-1)},
    };
    for (const MarkCase& c : cases)
        RunMarkCase(c);
}

TEST(DWordDocControllerRelayout, AParagraphMarkAboveATableMovesTheTable) {
    const MarkCase cases[] = {
        {"start, above a table", 5, kStart, 3, 0, 6},
        {"middle, above a table", 5, kMiddle, 3, 0, 6},
        {"end, above a table", 5, kEnd, 3, 0, 6},
        {"middle, above a table, starting above the top", 5, kMiddle, 5, 20, 6},
        {"in the top line, above a table", 5, kTopLine, 5, 20, 6},
        {"start of a paragraph below a table", 6, kStart, 3, 0, 6},
    };
    for (const MarkCase& c : cases)
        RunMarkCase(c);
}

TEST(DWordDocControllerRelayout, AlignmentAndListsChangeTheParagraphInPlace) {
    struct Case {
        const char* name;
        size_t paragraph;
        size_t top;
        int32_t pixels;
        size_t tableBefore;
    };
    const Case cases[] = {
        {"mid-screen", 4, 2, 0, size_t(-1)},
        {"starting above the top", 4, 4, 30, size_t(-1)},
        {"above a table", 5, 3, 0, 6},
        {"first paragraph shown", 3, 3, 0, size_t(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypedStory w(kLengths, c.tableBefore);
        const uint32_t start = w.ParagraphStart(c.paragraph), end = w.ParagraphEnd(c.paragraph);
        ASSERT_EQ(w.Caret(start + (end - start) / 2), kQelOk);
        w.ShowFrom(c.top, c.pixels);
        ASSERT_EQ(w.DiffersFromFresh(), 0u) << "the shown screen before the change";
        for (uint32_t alignment : {1u, 2u, 3u, 0u}) {
            SCOPED_TRACE(alignment);
            DParaFormat change;
            change.alignment = alignment;
            change.SetValid(kParaPropAlignment, true);
            ASSERT_EQ(w.controller.ApplyParagraphFormat(&change), kQelOk);
            EXPECT_EQ(w.DiffersFromFresh(), 0u) << "alignment";
        }
        // Bullets on, numbers instead, off again.
        for (uint32_t list : {0u, 0u, 1u, 1u}) {
            SCOPED_TRACE(list);
            ASSERT_EQ(w.controller.ToggleList(list), kQelOk);
            EXPECT_EQ(w.DiffersFromFresh(), 0u) << "list";
        }
    }
}

}  // namespace scribon
