// The outline view on the model double and the recording scroll bars: the caret kept or moved before a
// layout, slide-wise moves, text changes inside and outside the laid-out range, scroll-bar numbers, reload
// and the view state.
#include "slides/views/DPresOutlineView.h"

#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWindow.h"
#include "slides/views/blocks/DViewBlockManager.h"
#include "slides/views/tests/PaneTestWorld.h"

#include <gtest/gtest.h>

namespace vistrel {

namespace {

struct OutlineView {
    explicit OutlineView(const std::string& deck) : w(deck) {
        IPresEditView* made = nullptr;
        EXPECT_EQ(kQelOk, CreatePresOutlineView(&made));
        view = static_cast<DPresOutlineView*>(made);
        const QelRect rect{0, 0, 240, 320};
        const QelRect margin{0, 0, 0, 0};
        EXPECT_EQ(kQelOk, view->Initialize(w.Model(), &rect, &margin, w.Context(), &w.world.outline, &w.world.notes,
                                           nullptr, 0));
    }
    ~OutlineView() { view->Release(); }
    PresSelection Selection() {
        PresSelection s{};
        EXPECT_EQ(kQelOk, w.Model()->GetSelection(&s));
        return s;
    }
    uint32_t Top() {
        uint32_t top = 0;
        EXPECT_EQ(kQelOk, view->window->GetTopPosition(&top));
        return top;
    }
    uint32_t SlideStart(uint16_t slide) {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(kQelOk, w.world.outline.GetSlideRange(slide, &s, &e));
        return s;
    }
    PaneWorld w;
    DPresOutlineView* view = nullptr;
};

} // namespace

TEST(OutlineView, LayoutKeepsOrMovesTheCaret) {
    struct Case {
        PresSelection before;
        uint16_t slide;
        PresSelection after;
    } cases[] = {
        // A caret in slide 1's body stays there while slide 4 is shown at the top.
        {{1, 1, 3, 1, 1, 5}, 4, {1, 1, 3, 1, 1, 5}},
        // A caret in the notes, or none, goes to the start of the slide's first text.
        {{2, kPresNotesText, 4, 2, kPresNotesText, 4}, 4, {4, 0, 0, 4, 0, 0}},
        {{kPresNone16, kPresNone16, kPresNonePosition, kPresNone16, kPresNone16, kPresNonePosition}, 3, {3, 0, 0, 3, 0, 0}},
        {{0, 0, 0, 2, kPresNotesText, 1}, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        OutlineView o(PaneDeck(8));
        o.w.Model()->selection = c.before;
        ASSERT_EQ(kQelOk, o.view->LayOut(c.slide));
        const PresSelection s = o.Selection();
        EXPECT_EQ(c.after.anchorSlide, s.anchorSlide) << c.slide;
        EXPECT_EQ(c.after.anchorText, s.anchorText);
        EXPECT_EQ(c.after.anchorPosition, s.anchorPosition);
        EXPECT_EQ(c.after.activePosition, s.activePosition);
        EXPECT_EQ(o.SlideStart(c.slide), o.Top()) << "the slide's title at the top";
        EXPECT_EQ(c.after.anchorSlide, o.view->GetCurrentSlideIndex());
        EXPECT_EQ(1, o.view->window->GetDrawingFlag());
    }
}

TEST(OutlineView, SlideWiseMoves) {
    OutlineView o(PaneDeck(5));
    ASSERT_EQ(kQelOk, o.view->LayOut(0));
    struct Step {
        uint32_t direction;
        uint16_t slide; // where the caret is after the step, at the start of the slide's title
    } steps[] = {{0, 0}, {1, 1}, {1, 2}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 0}};
    for (const Step& step : steps) {
        ASSERT_EQ(kQelOk, o.view->MoveCaret(step.direction, 2));
        const PresSelection s = o.Selection();
        EXPECT_EQ(step.slide, s.anchorSlide);
        EXPECT_EQ(0, s.anchorText);
        EXPECT_EQ(0u, s.anchorPosition);
        EXPECT_TRUE(PresSelectionIsCollapsed(&s));
        EXPECT_EQ(o.SlideStart(step.slide), o.Top());
    }
    // Other key flags move the caret in the text (with a show-selection request), not by slides.
    o.w.Select(2, 1, 0);
    o.w.reasons.clear();
    ASSERT_EQ(kQelOk, o.view->MoveCaret(3, 0));
    EXPECT_EQ(2, o.Selection().anchorSlide);
    EXPECT_EQ(1u, o.Selection().anchorPosition);
    EXPECT_EQ(std::vector<uint32_t>{DPresShowSelectionMessage::kKeyCaret}, o.w.reasons);
    ASSERT_EQ(kQelOk, o.view->MoveCaret(3, 3));
    EXPECT_EQ(2, o.Selection().anchorSlide) << "flags 3 are no slide move";
}

TEST(OutlineView, TextChangesAndNotices) {
    OutlineView o(PaneDeck(4));
    ASSERT_EQ(kQelOk, o.view->LayOut(0));
    DPowerPointDataChangeMessage notice;
    notice.slideIndex = 1;
    notice.textObject = 1;
    const uint32_t s1 = o.SlideStart(1);
    // Inside the range: applied. A notes notice, or a change reaching past the range: refused.
    const uint32_t inside[5] = {s1 + 2, s1 + 2, s1 + 2, s1 + 2, 0};
    EXPECT_EQ(kQelOk, o.view->ApplyTextChange(&notice, inside));
    uint32_t start = 0, end = 0;
    o.view->window->GetRange(&start, &end);
    const uint32_t past[5] = {end - 1, end + 4, end - 1, end + 4, 0};
    EXPECT_EQ(ssViewErrInvalidParam, o.view->ApplyTextChange(&notice, past));
    notice.textObject = kPresNotesText;
    EXPECT_EQ(ssViewErrInvalidParam, o.view->ApplyTextChange(&notice, inside));
    // A change before the laid-out range (the root starting later, as after a partial reload).
    notice.textObject = 1;
    ASSERT_EQ(kQelOk, o.view->window->SetRange(s1, end));
    const uint32_t before[5] = {s1 - 3, s1 - 2, s1 - 3, s1 - 1, 1};
    EXPECT_EQ(ssViewErrInvalidParam, o.view->ApplyTextChange(&notice, before));
    // Reload takes the whole text back.
    o.view->caretState.desiredX = 55;
    ASSERT_EQ(kQelOk, o.view->Reload());
    o.view->window->GetRange(&start, &end);
    uint32_t total = 0;
    ASSERT_EQ(kQelOk, o.w.world.outline.GetTotalLength(&total));
    EXPECT_EQ(0u, start);
    EXPECT_EQ(total, end);
    EXPECT_EQ(0x7fff7fff, o.view->caretState.desiredX);

    // Selection and caret notices in the notes are not the outline's.
    DSelectionChangeMessage selection;
    selection.firstSlide = 1;
    selection.firstText = kPresNotesText;
    EXPECT_EQ(kQelOk, o.view->OnSelectionChange(&selection, 0));
    selection.firstText = 1;
    selection.start = 0;
    selection.end = 4;
    EXPECT_EQ(kQelOk, o.view->OnSelectionChange(&selection, 0));
    EXPECT_EQ(kQelOk, o.view->OnCursorChange(1u | (uint32_t(kPresNotesText) << 16), 2));
    EXPECT_EQ(kQelOk, o.view->OnCursorChange(1u | (1u << 16), 2));
    // A slide the outline does not hold yet (the model made it; its data notice comes next): the caret
    // stays where it is and the edit goes on instead of failing.
    EXPECT_EQ(kQelOk, o.view->OnCursorChange(9u | (0u << 16), 0));
}

TEST(OutlineView, ScrollBarsAndViewState) {
    OutlineView o(PaneDeck(30));
    ASSERT_EQ(kQelOk, o.view->LayOut(0));
    const uint32_t bar = o.view->window->scrollbar;
    ASSERT_NE(0u, bar);
    // The view's own bar or "any" scroll; another pane's bar is refused.
    struct Case {
        uint32_t scrollbar;
        QelError expected;
    } cases[] = {{bar, kQelOk}, {kPaneAnyScrollbar, kQelOk}, {bar + 1, generalErrInvalidParameter}, {0, generalErrInvalidParameter}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, o.view->ScrollBy(1, 10, c.scrollbar)) << c.scrollbar;
        EXPECT_EQ(c.expected, o.view->ScrollByLine(1, c.scrollbar));
        EXPECT_EQ(c.expected, o.view->ScrollByPage(1, c.scrollbar));
        EXPECT_EQ(c.expected, o.view->ScrollToThumb(10, c.scrollbar));
        EXPECT_EQ(c.expected, o.view->ScrollToThumbAndUpdate(10, c.scrollbar));
    }
    EXPECT_EQ(kQelOk, o.view->ScrollBy(7, 10, bar)) << "an unknown direction does nothing";
    ASSERT_EQ(kQelOk, o.view->ScrollToThumbAndUpdate(500, bar));
    const uint32_t top = o.Top();
    EXPECT_GT(top, 0u);
    EXPECT_NEAR(500, o.w.bars.At(bar).position, 40);

    ViewState state;
    o.w.Select(3, 1, 2);
    ASSERT_EQ(kQelOk, o.view->GetViewState(&state));
    EXPECT_EQ(DPresOutlineView::kViewCode, state.GetViewCode());
    EXPECT_EQ(0x7fff7fffu, state.GetSlideIndex());
    EXPECT_EQ(top, state.GetScrollPosition());
    EXPECT_EQ(3, state.GetSelection()->anchorSlide);
    ASSERT_EQ(kQelOk, o.view->LayOut(0));
    o.w.Select(0, 0, 0);
    ASSERT_EQ(kQelOk, o.view->SetViewState(&state));
    EXPECT_EQ(top, o.Top());
    EXPECT_EQ(3, o.Selection().anchorSlide);
    EXPECT_EQ(generalErrNULLPointer, o.view->GetViewState(nullptr));
    EXPECT_EQ(generalErrNULLPointer, o.view->SetViewState(nullptr));
}

TEST(OutlineView, BeforeLayoutAndBadArguments) {
    OutlineView o(PaneDeck(2));
    // No window yet: scrolls and walks do nothing, the caret cannot move, GoToSlide is refused.
    bool atEnd = true;
    EXPECT_EQ(kQelOk, o.view->PageDown(&atEnd));
    EXPECT_EQ(kQelOk, o.view->WalkContent());
    EXPECT_EQ(kQelOk, o.view->ScrollBy(1, 10, kPaneAnyScrollbar));
    EXPECT_EQ(ssViewErrInvalidParam, o.view->MoveCaret(1, 0));
    EXPECT_EQ(ssViewErrInvalidParam, o.view->GoToSlide(1));
    const QelRect all{0, 0, 240, 320};
    EXPECT_EQ(kQelOk, o.view->Paint(&all));
    ViewState state;
    ASSERT_EQ(kQelOk, o.view->GetViewState(&state));
    EXPECT_EQ(0u, state.GetScrollPosition());

    IPresEditView* other = nullptr;
    ASSERT_EQ(kQelOk, CreatePresOutlineView(&other));
    EXPECT_EQ(generalErrNULLPointer, other->Initialize(nullptr, &all, &all, o.w.Context(), &o.w.world.outline,
                                                       nullptr, nullptr, 0));
    EXPECT_EQ(generalErrNULLPointer, other->Initialize(o.w.Model(), &all, &all, o.w.Context(), nullptr, nullptr,
                                                       nullptr, 0));
    EXPECT_EQ(ssViewErrInvalidParam, other->SetMetrics(nullptr));
    const QelRect thin{0, 0, 0, 10};
    EXPECT_EQ(ssViewErrInvalidParam, other->SetMetrics(&thin));
    EXPECT_EQ(0u, other->Release());
}

}  // namespace vistrel
