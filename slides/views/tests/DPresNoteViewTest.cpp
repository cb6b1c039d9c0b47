// The notes view on the model double and the recording scroll bars: the two panes and the bar between
// them, slides without notes, the caret crossing between title and notes and over slide ends, scrolling
// that turns slides only for keys, the title pane's height and the view state.
#include "slides/views/DPresNoteView.h"

#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWindow.h"
#include "slides/views/blocks/DViewBlockManager.h"
#include "slides/views/tests/PaneTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace vistrel {

namespace {

struct NotesView {
    explicit NotesView(const std::string& deck, QelRect rect = {0, 0, 240, 320}) : w(deck) {
        IPresEditView* made = nullptr;
        EXPECT_EQ(kQelOk, CreatePresNoteView(&made));
        view = static_cast<DPresNoteView*>(made);
        const QelRect margin{0, 0, 0, 0};
        EXPECT_EQ(kQelOk, view->Initialize(w.Model(), &rect, &margin, w.Context(), &w.world.outline, &w.world.notes,
                                           nullptr, 0));
        EXPECT_EQ(kQelOk, view->SetMetrics(&rect));
    }
    ~NotesView() { view->Release(); }
    PresSelection Selection() {
        PresSelection s{};
        EXPECT_EQ(kQelOk, w.Model()->GetSelection(&s));
        return s;
    }
    uint32_t NotesTop() {
        uint32_t top = 0;
        EXPECT_EQ(kQelOk, view->notesPane->GetTopPosition(&top));
        return top;
    }
    PaneWorld w;
    DPresNoteView* view = nullptr;
};

bool SameSelection(const PresSelection& a, const PresSelection& b) {
    return a.anchorSlide == b.anchorSlide && a.anchorText == b.anchorText && a.anchorPosition == b.anchorPosition &&
           a.activeSlide == b.activeSlide && a.activeText == b.activeText && a.activePosition == b.activePosition;
}

} // namespace

TEST(NotesView, PanesAndTheBarBetweenThem) {
    NotesView n(PaneDeck(3));
    ASSERT_EQ(kQelOk, n.view->LayOut(1));
    EXPECT_EQ(1u, n.view->GetCurrentSlideIndex());
    EXPECT_EQ(DPresNoteView::kViewCode, n.view->GetViewCode());
    // The caret went into the slide's notes.
    const PresSelection s = n.Selection();
    EXPECT_TRUE(SameSelection(PresSelection{1, kPresNotesText, 0, 1, kPresNotesText, 0}, s));

    // Title pane: a header line over a plain one, the title's range; the notes pane below the 7-pixel
    // separator, over the slide's notes.
    int32_t plain = 0, header = 0;
    ASSERT_EQ(kQelOk, n.w.world.engine.GetDefaultFontHeight(&plain));
    ASSERT_EQ(kQelOk, n.w.world.engine.GetHeaderLineHeight(&header));
    ASSERT_GT(header, plain);
    const int32_t h = plain + header;
    QelRect title{}, notes{};
    ASSERT_EQ(kQelOk, n.view->titlePane->GetWindowRect(&title));
    ASSERT_EQ(kQelOk, n.view->notesPane->GetWindowRect(&notes));
    EXPECT_EQ(0, title.y);
    EXPECT_EQ(h, title.height);
    EXPECT_EQ(h + 6, notes.y);
    EXPECT_EQ(320 - h - 7, notes.height);
    uint32_t s0 = 0, e0 = 0, s1 = 0, e1 = 0;
    ASSERT_EQ(kQelOk, n.w.world.outline.GetObjectRange(1, 0, &s0, &e0));
    n.view->titlePane->GetRange(&s1, &e1);
    EXPECT_EQ(s0, s1);
    EXPECT_EQ(e0, e1);
    ASSERT_EQ(kQelOk, n.w.world.notes.GetObjectRange(1, kPresNotesText, &s0, &e0));
    n.view->notesPane->GetRange(&s1, &e1);
    EXPECT_EQ(s0, s1);
    EXPECT_EQ(e0, e1);

    // The separator: on the offscreen surface a white band with a 3-pixel black bar, on the window a
    // 5-pixel black bar from the title's bottom + 1, with white above it.
    const QelRect all{0, 0, 240, 320};
    ASSERT_EQ(kQelOk, n.view->Paint(&all));
    FixedMetricCanvas* window = n.w.world.Window();
    FixedMetricCanvas* offscreen = n.w.world.Offscreen();
    const uint32_t black = 0x000000, white = 0xFFFFFF;
    for (const int32_t x : {0, 120, 239}) {
        EXPECT_EQ(white, window->PixelAt(x, h)) << x;
        for (int32_t y = h + 1; y < h + 6; ++y) EXPECT_EQ(black, window->PixelAt(x, y)) << x << "," << y;
        EXPECT_EQ(white, offscreen->PixelAt(x, h));
        for (int32_t y = h + 1; y < h + 4; ++y) EXPECT_EQ(black, offscreen->PixelAt(x, y)) << x << "," << y;
        EXPECT_EQ(white, offscreen->PixelAt(x, h + 4));
    }
    // Both panes have bars; the bars lie at the right edge of each.
    EXPECT_EQ(2u, n.w.bars.Alive(kPaneScrollbarKind));
    EXPECT_EQ(h + 6, n.w.bars.At(n.view->notesPane->scrollbar).rect.y);
}

TEST(NotesView, ASlideWithoutNotesShowsAnEmptyPane) {
    NotesView n(PaneDeck(3, 2, 1, 1));
    ASSERT_EQ(kQelOk, n.view->LayOut(1));
    uint32_t s = 0, e = 0;
    n.view->notesPane->GetRange(&s, &e);
    EXPECT_EQ(1u, e - s);
    const QelRect all{0, 0, 240, 320};
    ASSERT_EQ(kQelOk, n.view->Paint(&all));
    bool atEnd = false;
    ASSERT_EQ(kQelOk, n.view->PageDown(&atEnd));
    EXPECT_TRUE(atEnd);
    ASSERT_EQ(kQelOk, n.view->WalkContent());
}

TEST(NotesView, TheCaretCrossesPanesAndSlides) {
    NotesView n(PaneDeck(3));
    const uint32_t title0 = 7, notes0 = uint32_t(std::string("notes line 0 of slide 0").size());
    struct Case {
        PresSelection from;
        uint32_t direction;
        PresSelection to;
    } cases[] = {
        // From the notes down: the next slide's title; on the last slide nothing changes.
        {{0, kPresNotesText, notes0, 0, kPresNotesText, notes0}, 1, {1, 0, 0, 1, 0, 0}},
        {{2, kPresNotesText, 3, 2, kPresNotesText, 3}, 1, {2, kPresNotesText, 3, 2, kPresNotesText, 3}},
        // From the notes up: the end of the same slide's title.
        {{1, kPresNotesText, 2, 1, kPresNotesText, 2}, 0, {1, 0, title0, 1, 0, title0}},
        // From the title down: the start of its notes.
        {{1, 0, 3, 1, 0, 3}, 1, {1, kPresNotesText, 0, 1, kPresNotesText, 0}},
        // From the title up: the end of the previous slide's notes; on the first slide nothing changes.
        {{1, 0, 0, 1, 0, 0}, 0, {0, kPresNotesText, notes0, 0, kPresNotesText, notes0}},
        {{0, 0, 2, 0, 0, 2}, 0, {0, 0, 2, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kQelOk, n.view->LayOut(c.from.anchorSlide));
        n.w.Model()->selection = c.from;
        ASSERT_EQ(kQelOk, n.view->MoveCaret(c.direction, 0));
        EXPECT_TRUE(SameSelection(c.to, n.Selection()))
            << c.from.anchorSlide << "/" << c.from.anchorText << " dir " << c.direction << " -> "
            << n.Selection().anchorSlide << "/" << n.Selection().anchorText << "/" << n.Selection().anchorPosition;
    }
    // The first crossing cleared the select-notes flag: a layout now keeps a title caret.
    EXPECT_EQ(0, n.view->selectNotes);
    n.w.Select(2, 0, 1);
    ASSERT_EQ(kQelOk, n.view->LayOut(2));
    EXPECT_EQ(0, n.Selection().anchorText);
    // Without a selection the caret cannot move.
    PresSelectionReset(&n.w.Model()->selection);
    EXPECT_EQ(ssViewErrInvalidParam, n.view->MoveCaret(1, 0));
}

TEST(NotesView, KeysTurnSlidesScrollBarsNever) {
    NotesView n(PaneDeck(3, 1, 60));
    ASSERT_EQ(kQelOk, n.view->LayOut(0));
    const uint32_t bar = n.view->notesPane->scrollbar;
    // The bar scrolls the notes to their end and stays on the slide.
    for (int k = 0; k < 200; ++k) ASSERT_EQ(kQelOk, n.view->ScrollByPage(1, bar));
    EXPECT_EQ(0u, n.view->GetCurrentSlideIndex());
    EXPECT_GT(n.NotesTop(), n.view->notesPane->root->start);
    EXPECT_EQ(989, n.w.bars.At(n.view->notesPane->scrollbar).position);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(kQelOk, n.view->ScrollByLine(1, bar));
    EXPECT_EQ(0u, n.view->GetCurrentSlideIndex());

    // Keys at the end of the notes turn to the next slide, at the top back to the previous one.
    ASSERT_EQ(kQelOk, n.view->ScrollByLine(1, kPaneAnyScrollbar));
    EXPECT_EQ(1u, n.view->GetCurrentSlideIndex());
    ASSERT_EQ(kQelOk, n.view->ScrollBy(0, 10, kPaneAnyScrollbar));
    EXPECT_EQ(0u, n.view->GetCurrentSlideIndex());
    ASSERT_EQ(kQelOk, n.view->ScrollByPage(0, kPaneAnyScrollbar));
    EXPECT_EQ(0u, n.view->GetCurrentSlideIndex()) << "no slide before the first";
    ASSERT_EQ(kQelOk, n.view->LayOut(2));
    for (int k = 0; k < 200; ++k) ASSERT_EQ(kQelOk, n.view->ScrollByPage(1, kPaneAnyScrollbar));
    EXPECT_EQ(2u, n.view->GetCurrentSlideIndex()) << "no slide after the last";
    // An up scroll with the title pane's bar stays on the slide too.
    ASSERT_EQ(kQelOk, n.view->LayOut(1));
    ASSERT_EQ(kQelOk, n.view->ScrollByLine(0, n.view->titlePane->scrollbar));
    EXPECT_EQ(1u, n.view->GetCurrentSlideIndex());
    EXPECT_EQ(generalErrInvalidParameter, n.view->ScrollByLine(1, 4242));

    // The thumb of either pane's bar moves the notes; a foreign bar is refused.
    ASSERT_EQ(kQelOk, n.view->ScrollToThumb(1000, n.view->titlePane->scrollbar));
    EXPECT_GT(n.NotesTop(), n.view->notesPane->root->start);
    ASSERT_EQ(kQelOk, n.view->ScrollToThumbAndUpdate(0, n.view->notesPane->scrollbar));
    EXPECT_EQ(n.view->notesPane->root->start, n.NotesTop());
    EXPECT_EQ(0, n.w.bars.At(n.view->notesPane->scrollbar).position);
    EXPECT_EQ(generalErrInvalidParameter, n.view->ScrollToThumb(500, 4242));
    EXPECT_EQ(generalErrInvalidParameter, n.view->ScrollToThumbAndUpdate(500, 4242));
}

TEST(NotesView, TitleHeightFollowsThePanesMinimum) {
    // Plain lines of 10: a minimum up to 20 (two title lines) leaves the header-over-plain height.
    NotesView probe(PaneDeck(2));
    int32_t plain = 0, header = 0;
    ASSERT_EQ(kQelOk, probe.w.world.engine.GetDefaultFontHeight(&plain));
    ASSERT_EQ(kQelOk, probe.w.world.engine.GetHeaderLineHeight(&header));
    ASSERT_EQ(10, plain);
    struct Case {
        int32_t barMinimum;
        int32_t titleHeight;
    } cases[] = {{0, plain + header}, {20, plain + header}, {21, 21}, {100, 100}};
    for (const Case& c : cases) {
        NotesView n(PaneDeck(2));
        n.w.bars.minimumHeight = c.barMinimum;
        ASSERT_EQ(kQelOk, n.view->LayOut(0));
        QelRect title{};
        ASSERT_EQ(kQelOk, n.view->titlePane->GetWindowRect(&title));
        EXPECT_EQ(c.titleHeight, title.height) << c.barMinimum;
    }
    // A view too low for its notes pane reports the refusal.
    NotesView low(PaneDeck(2), QelRect{0, 0, 240, 30});
    EXPECT_EQ(ssViewErrInvalidParam, low.view->LayOut(0));
    EXPECT_EQ(ssViewErrInvalidParam, low.view->SetMetrics(nullptr));
    const QelRect flat{0, 0, 240, 0};
    EXPECT_EQ(ssViewErrInvalidParam, low.view->SetMetrics(&flat));
}

TEST(NotesView, ViewStateTextChangesAndPens) {
    NotesView n(PaneDeck(3, 1, 60));
    ASSERT_EQ(kQelOk, n.view->LayOut(1));
    ASSERT_EQ(kQelOk, n.view->ScrollByPage(1, n.view->notesPane->scrollbar));
    ViewState state;
    EXPECT_EQ(generalErrNULLPointer, n.view->GetViewState(nullptr));
    ASSERT_EQ(kQelOk, n.view->GetViewState(&state));
    EXPECT_EQ(DPresNoteView::kViewCode, state.GetViewCode());
    EXPECT_EQ(1u, state.GetSlideIndex());
    EXPECT_EQ(n.NotesTop(), state.GetScrollPosition());
    uint32_t titleStart = 0, titleEnd = 0;
    n.view->titlePane->GetRange(&titleStart, &titleEnd);
    EXPECT_EQ(titleStart, state.GetNotesScrollPosition());
    EXPECT_EQ(kPresNotesText, state.GetSelection()->anchorText);

    // Back at the slide's start, the saved state brings the scrolled notes back.
    ASSERT_EQ(kQelOk, n.view->LayOut(1));
    ASSERT_NE(state.GetScrollPosition(), n.NotesTop());
    ASSERT_EQ(kQelOk, n.view->SetViewState(&state));
    EXPECT_EQ(state.GetScrollPosition(), n.NotesTop());
    EXPECT_EQ(generalErrNULLPointer, n.view->SetViewState(nullptr));

    // A change outside the pane's range: refused on the shown slide, followed to another slide.
    DPowerPointDataChangeMessage notice;
    notice.slideIndex = 1;
    notice.textObject = kPresNotesText;
    uint32_t s = 0, e = 0;
    n.view->notesPane->GetRange(&s, &e);
    const uint32_t outside[5] = {e + 3, e + 4, e + 3, e + 5, 1};
    EXPECT_EQ(ssViewErrInvalidParam, n.view->ApplyTextChange(&notice, outside));
    notice.slideIndex = 2;
    n.w.Select(2, kPresNotesText, 0);
    ASSERT_EQ(kQelOk, n.view->ApplyTextChange(&notice, outside));
    EXPECT_EQ(2u, n.view->GetCurrentSlideIndex());
    EXPECT_EQ(generalErrNULLPointer, n.view->ApplyTextChange(nullptr, outside));

    // A tap in the notes is the notes pane's, a tap in the title the title pane's; the bar is nobody's.
    struct Tap {
        PresPoint point;
        bool handled;
        uint16_t text;
    } taps[] = {{{20, 40}, true, kPresNotesText}, {{20, 5}, true, 0}, {{234, 100}, false, 0}};
    for (const Tap& t : taps) {
        n.w.Select(2, 0, 0);
        bool handled = !t.handled;
        ASSERT_EQ(kQelOk, n.view->OnPenDown(0, 1, 0, &t.point, &handled));
        EXPECT_EQ(t.handled, handled) << t.point.y;
        ASSERT_EQ(kQelOk, n.view->OnPenUp(0, 0, 0, &t.point, &handled));
        if (t.handled) EXPECT_EQ(t.text, n.Selection().anchorText) << t.point.y;
    }
}

TEST(NotesView, ReloadAfterTheShownSlideWent) {
    NotesView n(PaneDeck(3));
    ASSERT_EQ(kQelOk, n.view->LayOut(2));
    n.view->caretState.desiredX = 40;
    // The last slide goes; the flatteners are built again, as the manager does on a reload notice.
    n.w.Model()->slides.pop_back();
    ASSERT_EQ(kQelOk, n.w.world.outline.Clear());
    ASSERT_EQ(kQelOk, n.w.world.outline.Build(n.w.Model()));
    ASSERT_EQ(kQelOk, n.w.world.notes.Clear());
    ASSERT_EQ(kQelOk, n.w.world.notes.Build(n.w.Model()));
    n.w.world.engine.Reset();
    ASSERT_EQ(kQelOk, n.view->Reload());
    EXPECT_EQ(1u, n.view->GetCurrentSlideIndex());
    EXPECT_EQ(0x7fff7fff, n.view->caretState.desiredX);
    uint32_t s = 0, e = 0, ps = 0, pe = 0;
    ASSERT_EQ(kQelOk, n.w.world.outline.GetObjectRange(1, 0, &s, &e));
    n.view->titlePane->GetRange(&ps, &pe);
    EXPECT_EQ(s, ps);
    EXPECT_EQ(e, pe);
    ASSERT_EQ(kQelOk, n.w.world.notes.GetObjectRange(1, kPresNotesText, &s, &e));
    n.view->notesPane->GetRange(&ps, &pe);
    EXPECT_EQ(s, ps);
    EXPECT_EQ(e, pe);
    // A slide still there keeps its index.
    ASSERT_EQ(kQelOk, n.view->LayOut(0));
    ASSERT_EQ(kQelOk, n.view->Reload());
    EXPECT_EQ(0u, n.view->GetCurrentSlideIndex());
}

}  // namespace vistrel
