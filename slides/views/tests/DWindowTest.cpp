// The pane on the model double and the recording scroll bars (12 pixels wide, page value 11): thumb
// positions, pinned bars, relayouts that keep the top, pens outside the pane, the walk over the whole text
// and the show-selection requests the pane posts.
#include "slides/views/DWindow.h"

#include "slides/views/blocks/DViewBlockManager.h"
#include "slides/views/tests/PaneTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace vistrel {

namespace {

std::unique_ptr<DWindow> OutlinePane(PaneWorld& w, QelRect rect = {0, 0, 240, 200}, uint32_t top = kPresUnknown) {
    auto pane = std::make_unique<DWindow>();
    EXPECT_EQ(kQelOk, pane->SetContext(w.Context(), w.world.extender->GetScrollbarManager(), &w.world.outline, 1));
    uint32_t total = 0;
    EXPECT_EQ(kQelOk, w.world.outline.GetTotalLength(&total));
    EXPECT_EQ(kQelOk, pane->CreateRootBlock(0, total, rect.width));
    PresArea area;
    area.x = rect.x;
    area.y = rect.y;
    area.width = rect.width;
    area.height = rect.height;
    area.topPosition = top;
    const CanvasPoint origin{0, 0};
    EXPECT_EQ(kQelOk, pane->SetPaneRect(&area, &origin));
    return pane;
}

int32_t Thumb(PaneWorld& w, const DWindow& pane) { return w.bars.At(pane.scrollbar).position; }

uint32_t Top(const DWindow& pane) {
    uint32_t top = 0;
    EXPECT_EQ(kQelOk, pane.GetTopPosition(&top));
    return top;
}

} // namespace

TEST(RenderWindow, ContextRootKindAndBar) {
    PaneWorld w(PaneDeck(3));
    DWindow pane;
    EXPECT_EQ(ssViewErrInvalidParam, pane.SetContext(nullptr, nullptr, &w.world.outline, 1));
    ViewContext bare;
    EXPECT_EQ(ssViewErrInvalidParam, pane.SetContext(&bare, nullptr, &w.world.outline, 1));

    // Without a root: nothing to scroll, the range unknown, thousandths ignored.
    uint32_t s = 0, e = 0;
    pane.GetRange(&s, &e);
    EXPECT_EQ(kPresUnknown, s);
    EXPECT_EQ(kPresUnknown, e);
    EXPECT_EQ(kQelOk, pane.ScrollToThousandths(500));
    EXPECT_EQ(ssViewErrInvalidParam, pane.ScrollLines(1, 10, nullptr));
    EXPECT_EQ(ssViewErrInvalidParam, pane.ScrollPage(1, nullptr));
    EXPECT_EQ(ssViewErrInvalidParam, pane.SetTopPosition(0));
    PresArea area;
    area.width = 240;
    area.height = 100;
    const CanvasPoint origin{0, 0};
    EXPECT_EQ(ssViewErrInvalidParam, pane.LayoutRoot(&area, &origin));

    // The root's class follows the text: notes text gets the notes root, the outline the outline root.
    auto notes = std::make_unique<DWindow>();
    ASSERT_EQ(kQelOk, notes->SetContext(w.Context(), &w.bars, &w.world.notes, 0));
    ASSERT_EQ(kQelOk, w.world.notes.GetObjectRange(1, kPresNotesText, &s, &e));
    ASSERT_EQ(kQelOk, notes->CreateRootBlock(s, e, 240));
    EXPECT_NE(nullptr, dynamic_cast<DNoteBlock*>(notes->root));
    EXPECT_EQ(228, notes->root->width) << "laid out for the pane less the bar";
    auto outline = OutlinePane(w);
    EXPECT_NE(nullptr, dynamic_cast<DOutlineBlock*>(outline->root));
    EXPECT_EQ(1, outline->GetDrawingFlag());
    EXPECT_EQ(0, notes->GetDrawingFlag());

    // The bar: at the pane's right edge, as high as the pane; a zero-sized pane is refused untouched.
    ASSERT_NE(0u, outline->scrollbar);
    const RecordingScrollbars::Bar& bar = w.bars.At(outline->scrollbar);
    EXPECT_EQ(kPaneScrollbarKind, bar.type);
    EXPECT_EQ(228, bar.rect.x);
    EXPECT_EQ(0, bar.rect.y);
    EXPECT_EQ(12, bar.rect.width);
    EXPECT_EQ(200, bar.rect.height);
    EXPECT_EQ(11, bar.page);
    EXPECT_EQ(0, bar.position);
    for (const auto& [width, height] : {std::pair{0, 100}, std::pair{240, 0}, std::pair{-5, 100}}) {
        PresArea bad;
        bad.width = width;
        bad.height = height;
        EXPECT_EQ(ssViewErrInvalidParam, outline->SetPaneRect(&bad, &origin));
        EXPECT_EQ(200, outline->pane.height);
    }
    // The margin rectangle shortens the bar; a later pane rectangle moves the same bar.
    const QelRect margin{0, 150, 240, 170};
    outline->SetViewRect(&margin);
    area.width = 240;
    area.height = 200;
    const uint32_t number = outline->scrollbar;
    ASSERT_EQ(kQelOk, outline->SetPaneRect(&area, &origin));
    EXPECT_EQ(number, outline->scrollbar);
    EXPECT_EQ(150, w.bars.At(number).rect.height);
    EXPECT_EQ(1u, w.bars.Alive(kPaneScrollbarKind)) << "one bar per laid-out pane";

    // The bar goes with the pane.
    outline.reset();
    EXPECT_FALSE(w.bars.At(number).alive);
}

TEST(RenderWindow, ThumbsInThousandths) {
    PaneWorld w(PaneDeck(400));
    auto pane = OutlinePane(w);
    const uint32_t start = pane->root->start, end = pane->root->end;
    struct Case {
        uint32_t thousandths;
        uint32_t holds; // the position the top line must hold
    } cases[] = {
        {0, start},
        {1000, end - 1},
        {1001, start},
        {0xFFFFFFFFu, start},
        {500, start + (end - start) / 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kQelOk, pane->ScrollToThousandths(c.thousandths));
        const uint32_t top = Top(*pane);
        EXPECT_LE(top, c.holds) << c.thousandths;
        // The line at the top holds the position: the next line starts after it.
        uint32_t lineEnd = 0;
        ASSERT_EQ(kQelOk, w.world.Line(&w.world.outline, top, 228, &lineEnd));
        EXPECT_GT(lineEnd, c.holds) << c.thousandths;
    }
    // At 1000 the last character's line is at the top, and the bar says so.
    ASSERT_EQ(kQelOk, pane->ScrollToThousandths(1000));
    ASSERT_EQ(kQelOk, pane->RefreshScrollbar());
    EXPECT_GE(Thumb(w, *pane), 989 - 1);

    // A top less than a thousandth past the start still moves the thumb off the top.
    ASSERT_EQ(kQelOk, pane->ScrollToThousandths(0));
    bool moved = false;
    ASSERT_EQ(kQelOk, pane->ScrollLines(1, 10, &moved));
    ASSERT_TRUE(moved);
    ASSERT_LT(uint64_t(Top(*pane) - start) * 989, uint64_t(end - start)) << "the first line is under a thousandth";
    EXPECT_EQ(1, Thumb(w, *pane));
    ASSERT_EQ(kQelOk, pane->ScrollLines(0, 10, &moved));
    ASSERT_EQ(kQelOk, pane->ScrollLines(1, 3, &moved));
    EXPECT_EQ(start, Top(*pane)) << "three pixels keep the first line at the top";
    EXPECT_EQ(1, Thumb(w, *pane)) << "a top line offset alone moves the thumb";
}

TEST(RenderWindow, PinnedBarsAndPages) {
    PaneWorld w(PaneDeck(12));
    auto pane = OutlinePane(w);
    struct Case {
        uint32_t direction;
        bool page;
    } cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
    for (const Case& c : cases) {
        // Run to the end the case scrolls towards; the step that moves nothing pins the thumb there.
        bool moved = true;
        for (int guard = 0; moved && guard < 200; ++guard)
            ASSERT_EQ(kQelOk, c.page ? pane->ScrollPage(c.direction, &moved) : pane->ScrollLines(c.direction, 10, &moved));
        EXPECT_FALSE(moved);
        EXPECT_EQ(c.direction == 0 ? 0 : 1000 - 11, Thumb(w, *pane)) << c.direction << c.page;
        if (c.direction == 0) EXPECT_EQ(pane->root->start, Top(*pane));
    }
    EXPECT_EQ(ssViewErrInvalidParam, pane->ScrollLines(2, 10, nullptr));
    EXPECT_EQ(ssViewErrInvalidParam, pane->ScrollPage(3, nullptr));

    // PageDown reports the end once a full step can no longer be scrolled.
    ASSERT_EQ(kQelOk, pane->ScrollToThousandths(0));
    bool atEnd = false;
    int pages = 0;
    while (!atEnd && pages < 100) {
        ASSERT_EQ(kQelOk, pane->PageDown(&atEnd));
        ++pages;
    }
    EXPECT_TRUE(atEnd);
    EXPECT_GT(pages, 1);
    bool moved = true;
    ASSERT_EQ(kQelOk, pane->ScrollLines(1, 10, &moved));
    EXPECT_FALSE(moved) << "PageDown stopped at the end";
}

TEST(RenderWindow, RelayoutKeepsTheTop) {
    PaneWorld w(PaneDeck(30));
    auto pane = OutlinePane(w);
    for (int k = 0; k < 7; ++k) ASSERT_EQ(kQelOk, pane->ScrollLines(1, 10, nullptr));
    const uint32_t top = Top(*pane);
    ASSERT_GT(top, pane->root->start);
    const CanvasPoint origin{0, 0};

    // The same width: the root stays and so does the top.
    DViewBlockManager* root = pane->root;
    PresArea taller;
    taller.width = 240;
    taller.height = 260;
    ASSERT_EQ(kQelOk, pane->SetPaneRect(&taller, &origin));
    EXPECT_EQ(root, pane->root);
    EXPECT_EQ(top, Top(*pane));
    EXPECT_EQ(260, pane->root->visible.height);
    EXPECT_EQ(260, w.bars.At(pane->scrollbar).rect.height);

    // A new width rebuilds the lines and still shows the same text at the top.
    PresArea narrower;
    narrower.width = 180;
    narrower.height = 260;
    ASSERT_EQ(kQelOk, pane->SetPaneRect(&narrower, &origin));
    EXPECT_EQ(168, pane->root->width);
    EXPECT_EQ(168, pane->root->visible.width);
    const uint32_t after = Top(*pane);
    uint32_t lineEnd = 0;
    ASSERT_EQ(kQelOk, w.world.Line(&w.world.outline, after, 168, &lineEnd));
    EXPECT_LE(after, top);
    EXPECT_GT(lineEnd, top) << "the old top is in the new top line";
    EXPECT_EQ(168, w.bars.At(pane->scrollbar).rect.x);
}

TEST(RenderWindow, PensOutsideThePaneAreNotHandled) {
    PaneWorld w(PaneDeck(3));
    auto pane = OutlinePane(w, QelRect{0, 40, 240, 200});
    struct Case {
        CanvasPoint down;
        bool handled;
    } cases[] = {
        {{20, 10}, false},  // above the pane
        {{20, 250}, false}, // below it
        {{232, 100}, false}, // on its scroll bar
        {{20, 45}, true},   // on the first title
    };
    for (const Case& c : cases) {
        w.reasons.clear();
        bool handled = !c.handled;
        ASSERT_EQ(kQelOk, pane->OnPenDown(0, 1, 0, &c.down, &handled));
        EXPECT_EQ(c.handled, handled) << c.down.x << "," << c.down.y;
        // The pen moves into the pane and lifts there: a pen that went down outside stays ignored.
        const CanvasPoint inside{30, 60};
        handled = !c.handled;
        ASSERT_EQ(kQelOk, pane->OnPenMove(0, 0, 0, &inside, &handled));
        EXPECT_EQ(c.handled, handled);
        handled = !c.handled;
        ASSERT_EQ(kQelOk, pane->OnPenUp(0, 0, 0, &inside, &handled));
        EXPECT_EQ(c.handled, handled);
        EXPECT_EQ(0, pane->penDown);
        EXPECT_EQ(0, pane->dragging);
        if (!c.handled) EXPECT_TRUE(w.reasons.empty());
    }
    // A tap that leaves a caret asks for it to be shown (reason 3).
    const CanvasPoint tap{20, 45};
    bool handled = false;
    ASSERT_EQ(kQelOk, pane->OnPenDown(0, 1, 0, &tap, &handled));
    w.reasons.clear();
    ASSERT_EQ(kQelOk, pane->OnPenUp(0, 0, 0, &tap, &handled));
    PresSelection s{};
    ASSERT_EQ(kQelOk, w.Model()->GetSelection(&s));
    ASSERT_TRUE(PresSelectionIsValid(&s) && PresSelectionIsCollapsed(&s));
    EXPECT_EQ(std::vector<uint32_t>{DPresShowSelectionMessage::kPenCaret}, w.reasons);
    // A captured pen (flag 1) is never the pane's.
    handled = true;
    ASSERT_EQ(kQelOk, pane->OnPenDown(1, 1, 0, &tap, &handled));
    EXPECT_FALSE(handled);
}

TEST(RenderWindow, WalkContentEndsInEveryPane) {
    // Panes of 5 pixels (lower than a line of 10), one line, and a screen: the walk lays the text out,
    // ends, and comes back to the start.
    for (const int32_t height : {1, 5, 10, 11, 200}) {
        PaneWorld w(PaneDeck(6));
        auto pane = OutlinePane(w, QelRect{0, 0, 240, height});
        ASSERT_EQ(kQelOk, pane->WalkContent()) << height;
        EXPECT_EQ(pane->root->start, Top(*pane)) << height;
        EXPECT_EQ(0, pane->root->visible.topLineOffset) << height;
    }
}

TEST(RenderWindow, ShowSelectionRequestsAndMinimumHeight) {
    PaneWorld w(PaneDeck(3));
    auto pane = OutlinePane(w);
    w.Select(0, 0, 2);
    w.reasons.clear();
    bool moved = false;
    ASSERT_EQ(kQelOk, pane->MoveCaret(1, 0, &moved));
    ASSERT_EQ(kQelOk, pane->SetRange(pane->root->start, pane->root->end));
    const PresTextChange after{pane->root->end + 5, pane->root->end + 6, pane->root->end + 5, pane->root->end + 6, 0};
    ASSERT_EQ(kQelOk, pane->OnTextChanged(&after));
    EXPECT_EQ((std::vector<uint32_t>{DPresShowSelectionMessage::kKeyCaret, DPresShowSelectionMessage::kTextChanged,
                                     DPresShowSelectionMessage::kTextChanged}),
              w.reasons);

    // The minimum height: a line and a pixel, at least two units, at least the bar's minimum.
    int32_t height = 0;
    ASSERT_EQ(kQelOk, pane->GetMinimumHeight(&height));
    EXPECT_EQ(11, height);
    w.bars.minimumHeight = 37;
    ASSERT_EQ(kQelOk, pane->GetMinimumHeight(&height));
    EXPECT_EQ(37, height);
    w.world.canvas.metrics.metricsSet = 20;
    ASSERT_EQ(kQelOk, pane->GetMinimumHeight(&height));
    EXPECT_EQ(40, height);
    EXPECT_EQ(ssViewErrInvalidParam, pane->GetMinimumHeight(nullptr));

    // Draw asks for the bar only when the clip meets it.
    const uint32_t redraws = w.bars.At(pane->scrollbar).redraws;
    const CanvasRect left{0, 0, 100, 100};
    ASSERT_EQ(kQelOk, pane->Draw(&left));
    EXPECT_EQ(redraws, w.bars.At(pane->scrollbar).redraws);
    const CanvasRect right{200, 0, 40, 100};
    ASSERT_EQ(kQelOk, pane->Draw(&right));
    EXPECT_EQ(redraws + 1, w.bars.At(pane->scrollbar).redraws);
}

}  // namespace vistrel
