// The word view: start-up, the discipline and its pump, model notices, sub-story panes, groups, split views,
// the saved view state and its damaged fields, and what typing and the first screen cost.
#include "WindowTestWorld.h"

#include "foundation/messaging/ListenerMap.h"
#include "word/layout/DCanvasManager.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/blocks/BlockMessages.h"
#include "word/layout/windows/DWordView.h"
#include "word/layout/windows/WindowMessages.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/messages/SelectionMessages.h"
#include "word/model/model/DWordViewState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace scribon {

namespace {

// Drives the word view through an in-memory world and reads the results back from panes, pixels,
// the caret, the model's selection and the layout counters. Each test builds a world first and
// then a ViewFixture on it, so the view is taken down while the world still exists. Model notices
// reach the view through the world's listener map; while an operation runs they are queued and
// handled when it finishes. The later tests save a view state, open a second view from it, intact
// or damaged, and then bound the layout work that typing, a first screen and paging cause.
const char* kViewNotes = "para\nrun : ab{fn}cd{cm}ef\npara\nrun : second paragraph of the main story\n"
                         "story 1\npara\nrun : {fn} the footnote text\nstory 3\npara\nrun : {cm} a comment\n"
                         "bookmark 0 3 6\nbookmark 2 0 1\n";

// The model's selection ranges in its selection story.
std::vector<CpRange> ViewSelection(TestWordModel& model) {
    // Story 7 is a filler that the model overwrites; if either query fails, the caller gets an
    // empty list, so tests check the size before they read element 0.
    uint32_t story = 7, count = 0;
    const CpRange* ranges = nullptr;
    if (model.GetSelectionStory(&story) != kQelOk || model.GetSelection(story, &count, &ranges) != kQelOk) return {};
    return std::vector<CpRange>(ranges, ranges + count);
}

// Owns the view but merely borrows the world, which must be declared before the fixture. A test
// may put a new view into the pointer; the destructor then takes down whichever view is there at
// the end.
struct ViewFixture {
    explicit ViewFixture(WindowWorld& w) : world(w) {
        view = std::make_unique<DWordView>();
        EXPECT_EQ(kQelOk, view->Initialize(w.Environment(), &w.bars));
    }
    ~ViewFixture() {
        if (view) {
            // Goes first: an operation that failed leaves its messages queued and the busy depth
            // raised, and discarding brings both back to idle before the panes go.
            view->DiscardPendingMessages();
            (void)view->RemovePanesAndListeners();
        }
    }
    QelError Show(int32_t height = 320) {
        const CanvasRect r{0, 0, 240, height};
        return view->ShowDocument(&r);
    }
    // Takes over the caller's reference: the message is released even when the notice fails, so a
    // test passes a fresh one and does not touch it afterwards.
    QelError Notify(uint32_t key, DMessage* message) {
        const QelError e = ListenerMapNotify(&world.blocks.listeners, key, message);
        message->Release();
        return e;
    }
    // Walks the window tree depth first, so a flat view and a grouped one give the same kind of
    // list, upper group before lower. The pointers are borrowed and go stale when a pane closes,
    // which is why tests call this again after a change of layout.
    std::vector<DWindow*> Panes() {
        std::vector<DWindow*> out;
        std::function<void(DWindowList*)> walk = [&](DWindowList* list) {
            for (uint32_t i = 0; i < list->ChildCount(); ++i) {
                DWindowBase* c = list->Child(i);
                if (c->IsPane()) out.push_back(static_cast<DWindow*>(c));
                else walk(static_cast<DWindowList*>(c));
            }
        };
        walk(view.get());
        return out;
    }
    std::vector<uint32_t> PaneStories() {
        std::vector<uint32_t> out;
        for (DWindow* p : Panes()) out.push_back(p->storyType);
        return out;
    }
    // Reads the whole default screen row by row, 240 * 320 = 76800 values, so two results can be
    // compared element by element.
    std::vector<uint32_t> ScreenPixels() {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 320; ++y)
            for (int32_t x = 0; x < 240; ++x) out.push_back(world.Pixel(x, y));
        return out;
    }
    WindowWorld& world;
    std::unique_ptr<DWordView> view;
};

TEST(WordViewTest, StartUpAndShowingADocument) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    DWordView& view = *f.view;
    EXPECT_EQ(view.renderEngine, world.Environment()->renderEngine);
    EXPECT_EQ(view.caret, world.Environment()->cursor);
    // The view lends its own selection state to the environment, so code that goes through the
    // environment works on the view's copy.
    EXPECT_EQ(&view.selectionState, world.Environment()->selectionState);

    // Without children nothing moves.
    EXPECT_EQ(kQelOk, view.FocusNextPane());
    EXPECT_EQ(kQelOk, view.Split());
    EXPECT_EQ(kQelOk, view.CloseSecondGroup());
    EXPECT_EQ(0u, view.ChildCount());

    // A rectangle wider than the off-screen canvas changes nothing.
    const CanvasRect wide{0, 0, 241, 320};
    // The world's canvas is 240 pixels wide, so 241 is the smallest width that must be refused;
    // the child count proves that no pane was made before the refusal.
    EXPECT_EQ(wordViewErrRectTooLarge, view.ShowDocument(&wide));
    EXPECT_EQ(0u, view.ChildCount());

    ASSERT_EQ(kQelOk, f.Show());
    ASSERT_EQ(1u, view.ChildCount());
    EXPECT_TRUE(view.Child(0)->IsPane()) << "a shown document is flat";
    EXPECT_EQ(nullptr, f.Panes()[0]->titleBar);
    EXPECT_EQ(0u, view.busyDepth);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint8_t split = 1;
    ASSERT_EQ(kQelOk, view.IsSplit(&split));
    EXPECT_EQ(0, split);
    EXPECT_TRUE(view.IsActiveChild(f.Panes()[0], 0)) << "every pane of a flat view is in the active group";
    EXPECT_EQ(1u, world.bars.Alive(kScrollbarVertical));

    // The view's own words leave the listener map with it.
    ASSERT_EQ(kQelOk, view.RemovePanesAndListeners());
    // Looks at the map itself, since a view that stayed registered would still be called for later
    // data changes. The fixture's destructor repeats the removal on this emptied view.
    EXPECT_FALSE(ListenerMapContainsKey(&world.blocks.listeners, kChannelDataChange));
    EXPECT_EQ(0u, world.bars.Alive(kScrollbarVertical));
    EXPECT_EQ(0, view.rect.width);
}

TEST(WordViewTest, NoticesDuringAnOperationWaitAndKeepTheirOrder) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    DWordView& view = *f.view;
    world.Model().SetSelection(0, {{20, 20}});

    // Outside an operation a notice is handled at once.
    auto caretAt = [&](uint32_t position) {
        EXPECT_EQ(kQelOk, f.Notify(kChannelSelection, new DCursorChangeMessage(0, position, 1, 2)));
        return view.caret->caretRect.x;
    };
    // The order matters: the caret ends at position 5, so x5 is where it stands when the operation
    // begins below.
    const int32_t x20 = caretAt(20), x10 = caretAt(10), x5 = caretAt(5);
    EXPECT_EQ(0u, view.deferredNotices);
    // Two positions with the same x would let the order checks below pass without proving
    // anything.
    ASSERT_NE(x20, x10);
    ASSERT_NE(x5, x10);

    // Inside one they queue behind the view's own messages and are handled in order when it ends.
    view.BeginOperation();
    // This goes into the view's own queue and is not counted as a deferred notice, hence a count
    // of 2 and not 3 after the two notices that follow.
    ASSERT_EQ(kQelOk, PostShowSelection(world.Environment(), 3));
    ASSERT_EQ(kQelOk, f.Notify(kChannelSelection, new DCursorChangeMessage(0, 20, 1, 2)));
    ASSERT_EQ(kQelOk, f.Notify(kChannelSelection, new DCursorChangeMessage(0, 10, 1, 2)));
    EXPECT_EQ(2u, view.deferredNotices);
    EXPECT_EQ(x5, view.caret->caretRect.x) << "nothing is handled while the operation runs";
    ASSERT_EQ(kQelOk, view.FinishOperation(kQelOk));
    // Position 20 is handled first and position 10 second, so the caret must end at x10; the
    // reverse order would leave it at x20.
    EXPECT_EQ(x10, view.caret->caretRect.x) << "the later notice is handled last";
    EXPECT_EQ(0u, view.busyDepth);

    // A failed operation keeps its messages until the controller discards them.
    view.BeginOperation();
    ASSERT_EQ(kQelOk, PostShowSelection(world.Environment(), 3));
    // The error handed in comes back unchanged, and the operation stays open: the depth remains 1
    // until DiscardPendingMessages resets it.
    EXPECT_EQ(generalErrInvalidParameter, view.FinishOperation(generalErrInvalidParameter));
    EXPECT_EQ(1u, view.busyDepth);
    EXPECT_FALSE(view.queue->IsEmpty());
    view.DiscardPendingMessages();
    EXPECT_EQ(0u, view.busyDepth);
    EXPECT_TRUE(view.queue->IsEmpty());

    // Reasons outside 1 to 8 are refused.
    DShowSelectionMessage bad(9);
    // 9 is the first value above the accepted range.
    EXPECT_EQ(wordViewErrIndexOutOfRange, view.OnShowSelection(&bad));
}

TEST(WordViewTest, OnlyTheFirstHyperlinkOfAPumpRunLeaves) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    // Stands in for the main window and keeps what the view passes on to that channel.
    BlockTestListener mainWindow;
    ASSERT_EQ(kQelOk, ListenerMapAdd(&world.blocks.listeners, kChannelMainWindow, &mainWindow));
    // Opening an operation by hand makes both hyperlink notices wait, so that one pump run meets
    // them together.
    f.view->BeginOperation();
    auto* first = new DHyperlinkMessage();
    first->number = 1;
    auto* second = new DHyperlinkMessage();
    second->number = 2;
    ASSERT_EQ(kQelOk, f.Notify(kChannelViewRequest, first));
    ASSERT_EQ(kQelOk, f.Notify(kChannelViewRequest, second));
    ASSERT_EQ(kQelOk, f.view->FinishOperation(kQelOk));
    ASSERT_EQ(1u, mainWindow.messages.size());
    // The numbers tell the two messages apart: it must be the first that left, not merely one of
    // them.
    EXPECT_EQ(1u, mainWindow.At<DHyperlinkMessage>(0)->number);
    // The listener is a local declared after the fixture and is destroyed before it, so the map
    // must let go of it here or it would keep a dangling pointer.
    ASSERT_EQ(kQelOk, ListenerMapRemove(&world.blocks.listeners, kChannelMainWindow, &mainWindow));
}

TEST(WordViewTest, SubStoryPanes) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    DWordView& view = *f.view;
    ASSERT_EQ(kQelOk, view.OpenStoryWindow(kStoryFootnotes));
    // Story 0 is the main text and story 1 the footnotes; the main pane stays first in the list.
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), f.PaneStories());
    uint8_t open = 0;
    ASSERT_EQ(kQelOk, view.IsFootnotePaneOpen(&open));
    EXPECT_EQ(1, open);
    DWindow* notes = f.Panes()[1];
    ASSERT_NE(nullptr, notes->titleBar);
    // Five pixels below the pane's top lies inside its title bar, so the grey shows that the bar
    // was really drawn and not just created.
    EXPECT_EQ(kWindowGrey204, world.Pixel(100, notes->rect.y + 5));
    EXPECT_EQ(1u, ViewSelection(world.Model()).size());

    // The screen holds two panes: the comment pane first closes the footnote pane beside the main one.
    ASSERT_EQ(kQelOk, view.OpenStoryWindow(kStoryComments));
    EXPECT_EQ((std::vector<uint32_t>{0, 3}), f.PaneStories());
    ASSERT_EQ(kQelOk, view.IsFootnotePaneOpen(&open));
    EXPECT_EQ(0, open);

    ASSERT_EQ(kQelOk, view.CloseAllSubPanes());
    EXPECT_EQ(std::vector<uint32_t>{0}, f.PaneStories());
    // With the main pane alone, this call reports an error, unlike Unsplit, which counts nothing
    // to close as success.
    EXPECT_EQ(wordViewErrNothingToClose, view.CloseAllSubPanes());
    // Leaves the view idle after the refused call, as a controller does, before the next request
    // is made.
    view.DiscardPendingMessages();
    EXPECT_EQ(wordViewErrIndexOutOfRange, view.OpenStoryWindow(kStoryTextBoxes));

    // An empty footnote story shows message 3 and opens nothing.
    DDataChangeEntry change{};
    ASSERT_TRUE(world.Model().ClearStory(1, &change));
    // Forgets the messages shown so far, so the comparison below sees those of this one call.
    world.blocks.canvasWorld.resources.shown.clear();
    ASSERT_EQ(kQelOk, view.OpenStoryWindow(kStoryFootnotes));
    EXPECT_EQ(std::vector<uint32_t>{3}, world.blocks.canvasWorld.resources.shown);
    EXPECT_EQ(std::vector<uint32_t>{0}, f.PaneStories());
}

TEST(WordViewTest, TappedFootnoteMarkOpensATitledPaneThatClosesByItsBox) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    DWordView& view = *f.view;
    uint8_t handled = 0;
    // The mark is the third character of the first line (6 pixels a character).
    const CanvasPoint mark{2 * 6 + 3, 4};
    // A tap is a pen down and a pen up at one point. x = 2 * 6 + 3 = 15 lies in the middle of the
    // third character's cell, 12 to 17, behind the letters a and b.
    ASSERT_EQ(kQelOk, view.PenDown(0, 1, 0, &mark, &handled));
    ASSERT_EQ(kQelOk, view.PenUp(0, 1, 0, &mark, &handled));
    ASSERT_EQ((std::vector<uint32_t>{0, 1}), f.PaneStories());
    DWindow* notes = f.Panes()[1];
    ASSERT_NE(nullptr, notes->titleBar);
    const TitleBar& bar = *notes->titleBar;
    // Sampled halfway down the bar at x 60, well to the left of the close box, so the pixel shows
    // the bar's own grey.
    EXPECT_EQ(kWindowGrey204, world.Pixel(60, bar.bar.y + bar.bar.height / 2));
    EXPECT_GT(bar.button.x, 200) << "the close box stands at the right";

    // Released on the close box, the pane closes and the main pane takes the whole view again.
    const CanvasPoint box{bar.button.x + 3, bar.button.y + 3};
    // Pen down and pen up both fall 3 pixels inside the button's corner, so press and release hit
    // the same box.
    ASSERT_EQ(kQelOk, view.PenDown(0, 1, 0, &box, &handled));
    ASSERT_EQ(kQelOk, view.PenUp(0, 1, 0, &box, &handled));
    EXPECT_EQ(std::vector<uint32_t>{0}, f.PaneStories());
    // The full 320 pixels show that the closed pane's height went back to the main pane.
    EXPECT_EQ(320, f.Panes()[0]->rect.height);
}

TEST(WordViewTest, HyperlinkPenMovesOfFiveAndSixPixels) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    DWordView& view = *f.view;
    uint8_t handled = 0;
    const CanvasPoint down{60, 15};
    ASSERT_EQ(kQelOk, view.PenDown(0, 1, 0, &down, &handled));
    // Set by hand because the loaded text has no hyperlink; the flag makes the view treat the pen
    // as resting on one.
    view.selectionState.penOnHyperlink = 1;
    // Moves 5 pixels on both axes, about 7 along the diagonal, and must still do nothing: the
    // limit applies to each axis and not to the distance.
    const CanvasPoint five{65, 20};
    ASSERT_EQ(kQelOk, view.PenMove(0, 1, 0, &five, &handled));
    EXPECT_EQ(1, view.selectionState.penOnHyperlink) << "5 pixels do nothing";
    // Moves 6 pixels in x and none in y, so one axis past the limit is enough.
    const CanvasPoint six{66, 15};
    ASSERT_EQ(kQelOk, view.PenMove(0, 1, 0, &six, &handled));
    EXPECT_EQ(0, view.selectionState.penOnHyperlink) << "6 pixels replay the tap first";
    ASSERT_EQ(kQelOk, view.PenUp(0, 1, 0, &six, &handled));
    EXPECT_EQ(0u, view.busyDepth);
}

TEST(WordViewTest, SplitAndUnsplit) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(60)));
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    DWordView& view = *f.view;
    BlockTestListener groups;
    // Registered after Show, so messages from showing the document are not in the list and the
    // single plain message comes from the split.
    ASSERT_EQ(kQelOk, ListenerMapAdd(&world.blocks.listeners, kChannelPlainMessage, &groups));
    ASSERT_EQ(kQelOk, view.Split());
    uint8_t split = 0;
    ASSERT_EQ(kQelOk, view.IsSplit(&split));
    EXPECT_EQ(1, split);
    ASSERT_EQ(2u, view.ChildCount());
    // 320 / 2 = 160: the upper group ends where the lower one begins.
    EXPECT_EQ(160, view.Child(0)->rect.height);
    EXPECT_EQ(160, view.Child(1)->rect.y);
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), f.PaneStories());
    DWindow* lower = f.Panes()[1];
    ASSERT_NE(nullptr, lower->titleBar);
    EXPECT_EQ(6, lower->titleBar->bar.height) << "a plain bar";
    EXPECT_EQ(view.Child(1), view.activeGroup) << "the new pane was tapped";
    EXPECT_EQ(std::vector<uint32_t>{kMessagePlain}, groups.Types());
    // A second split succeeds without doing anything, so callers need not ask IsSplit first.
    ASSERT_EQ(kQelOk, view.Split());
    EXPECT_EQ(2u, view.ChildCount()) << "a grouped view has at most two groups";

    ASSERT_EQ(kQelOk, view.Unsplit());
    ASSERT_EQ(1u, view.ChildCount());
    // One group is left with the pane inside it, so the child is a list. This differs from a
    // freshly shown document, whose child is the pane itself.
    EXPECT_FALSE(view.Child(0)->IsPane()) << "an unsplit view stays grouped";
    EXPECT_EQ(std::vector<uint32_t>{0}, f.PaneStories());
    ASSERT_EQ(kQelOk, view.Unsplit()) << "nothing to close counts as success";
    ASSERT_EQ(kQelOk, ListenerMapRemove(&world.blocks.listeners, kChannelPlainMessage, &groups));

    // Half the height cannot hold the panes' minima and there is no sub-pane to close: nothing changes.
    WindowWorld low;
    ASSERT_TRUE(low.LoadPlain(WindowStory(10)));
    ViewFixture g(low);
    // At a height of 50 each half would get 25 pixels, too few for a pane. Split still returns
    // success, so the result has to be read from IsSplit and the pane list.
    ASSERT_EQ(kQelOk, g.Show(50));
    ASSERT_EQ(kQelOk, g.view->Split());
    ASSERT_EQ(kQelOk, g.view->IsSplit(&split));
    EXPECT_EQ(0, split);
    EXPECT_EQ(std::vector<uint32_t>{0}, g.PaneStories());
    EXPECT_EQ(50, g.Panes()[0]->rect.height);
}

TEST(WordViewTest, BookmarksAndFocus) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kViewNotes)) << world.Model().parseError;
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    DWordView& view = *f.view;
    ASSERT_EQ(kQelOk, view.GoToBookmark(0));
    ASSERT_EQ(1u, ViewSelection(world.Model()).size());
    // The range runs from 3 to 6 as the source's first bookmark line gives it.
    EXPECT_EQ(3u, ViewSelection(world.Model())[0].start);
    EXPECT_EQ(6u, ViewSelection(world.Model())[0].end);
    // A bookmark in the headers is not shown.
    ASSERT_EQ(kQelOk, view.GoToBookmark(1));
    // The second bookmark lies in story 2, so the call succeeds and the selection must still be
    // the one the first bookmark made.
    EXPECT_EQ(3u, ViewSelection(world.Model())[0].start);

    ASSERT_EQ(kQelOk, view.OpenStoryWindow(kStoryFootnotes));
    // Puts the selection back into the main story, so that the next pane in turn is the footnote
    // pane.
    world.Model().SetSelection(0, {{4, 4}});
    ASSERT_EQ(kQelOk, view.FocusNextPane());
    uint32_t story = 7;
    ASSERT_EQ(kQelOk, world.Model().GetSelectionStory(&story));
    EXPECT_EQ(1u, story) << "the tap went into the footnote pane";
    // With two panes the second step wraps around to the main pane.
    ASSERT_EQ(kQelOk, view.FocusNextPane());
    ASSERT_EQ(kQelOk, world.Model().GetSelectionStory(&story));
    EXPECT_EQ(0u, story) << "from the last pane back to the first";
}

// A view with a footnote pane, scrolled, then split: what a saved state must bring back.
void ViewPrepareLayout(ViewFixture& f) {
    ASSERT_EQ(kQelOk, f.Show());
    // Moves the main pane away from its start, so the saved top differs from what a freshly shown
    // document would have.
    ASSERT_EQ(kQelOk, f.view->ScrollPane(kScrollDown, 37, kNoScrollbar));
    ASSERT_EQ(kQelOk, f.view->OpenStoryWindow(kStoryFootnotes));
    f.world.Model().SetSelection(0, {{30, 30}});
    // An arbitrary value that is recognised after the round trip; a new view would not have it by
    // chance.
    f.view->selectionState.desiredX = 42;
}

// Forty main paragraphs with a footnote mark in each, and forty notes to match, give both stories
// more text than a pane can show.
std::string ViewStateSource() {
    std::string s;
    for (int p = 0; p < 40; ++p) s += "para\nrun : paragraph " + std::to_string(p) + " of the main story with words{fn}\n";
    s += "story 1\n";
    for (int p = 0; p < 40; ++p) s += "para\nrun : {fn} note " + std::to_string(p) + " says something\n";
    return s;
}

TEST(WordViewTest, SavedViewStateComesBackPixelForPixel) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(ViewStateSource())) << world.Model().parseError;
    ViewFixture f(world);
    ViewPrepareLayout(f);
    ASSERT_EQ(kQelOk, f.view->Split());
    struct PaneWords {
        CanvasRect rect;
        uint32_t story, top;
        int32_t offset;
    };
    // Reads the panes through the fixture and not through a stored view pointer, so the same
    // lambda serves the old view and its replacement.
    auto snapshot = [&]() {
        std::vector<PaneWords> out;
        for (DWindow* p : f.Panes())
            out.push_back({p->rect, p->storyType, p->blocks->screen.topPosition, p->blocks->screen.topOffset});
        return out;
    };
    const std::vector<PaneWords> before = snapshot();
    const std::vector<uint32_t> pixels = f.ScreenPixels();
    const uint32_t groups = f.view->ChildCount();
    // Kept as an index because the group pointers do not outlive the view; the same index is
    // looked up in the new one.
    const size_t activeGroup = f.view->activeGroup == f.view->Child(0) ? 0 : 1;

    DWordViewState state;
    ASSERT_EQ(kQelOk, f.view->SaveViewState(&state));
    // Saving also takes the panes down and clears the screen, so the pixels compared at the end
    // must have been drawn by the restored view.
    EXPECT_EQ(0u, f.view->ChildCount());
    EXPECT_EQ(kWindowWhite, world.Pixel(100, 100));

    // The assignment destroys the old view, and Initialize comes after it, so the new view
    // registers itself when the old one is gone.
    f.view = std::make_unique<DWordView>();
    ASSERT_EQ(kQelOk, f.view->Initialize(world.Environment(), &world.bars));
    const CanvasRect r{0, 0, 240, 320};
    ASSERT_EQ(kQelOk, f.view->OpenWithViewState(&r, &state));
    EXPECT_EQ(groups, f.view->ChildCount());
    EXPECT_EQ(f.view->Child(activeGroup), f.view->activeGroup);
    const std::vector<PaneWords> after = snapshot();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(before[i].rect.y, after[i].rect.y);
        EXPECT_EQ(before[i].rect.height, after[i].rect.height);
        EXPECT_EQ(before[i].story, after[i].story);
        EXPECT_EQ(before[i].top, after[i].top);
        EXPECT_EQ(before[i].offset, after[i].offset);
    }
    EXPECT_EQ(42, f.view->selectionState.desiredX);
    // Compared inside EXPECT_TRUE so that a failure does not print two lists of 76800 numbers.
    EXPECT_TRUE(pixels == f.ScreenPixels()) << "the same screen";
}

TEST(WordViewTest, DamagedViewStatesFallBackToShowDocument) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(ViewStateSource())) << world.Model().parseError;
    uint32_t mainEnd = 0, noteEnd = 0, from = 0;
    ASSERT_EQ(kQelOk, world.Model().GetStoryRange(0, &from, &mainEnd));
    ASSERT_EQ(kQelOk, world.Model().GetStoryRange(1, &from, &noteEnd));
    // One damaged word of a saved state: row is the group, column the pane in it, word the place
    // among the entry's seven values, and value what is written there.
    struct Damage {
        const char* what;
        int row, column, word;
        int32_t value;
    };
    // Row 0 has the main pane in column 0 and the footnote pane in column 1; row 1 is the lower
    // group. The cases touch the height (word 0), the story (1), the range's end (3), the top
    // position (4), the top offset (5) and the scroll value (6). A top equal to mainEnd must be
    // refused too, since the range's end is not part of it.
    const Damage damages[] = {
        {"a height of 0", 0, 0, 0, 0},
        {"a height above 32767", 0, 0, 0, 40000},
        {"a negative height", 1, 0, 0, -5},
        {"a range past the story", 0, 0, 3, int32_t(mainEnd + 10)},
        {"an empty range", 0, 1, 3, 0},
        {"a top before the range", 0, 1, 4, -3},
        {"a top past the range", 0, 0, 4, int32_t(mainEnd)},
        {"the headers", 0, 1, 1, 2},
        {"an unknown story", 0, 1, 1, 9},
        {"a note range of the main story's length", 0, 1, 3, int32_t(noteEnd + 1)},
        {"a top offset out of bounds", 0, 0, 5, 40000},
        {"a negative scroll value", 1, 0, 6, -1},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A fixture for each case, so no damage carries over into the next.
        ViewFixture f(world);
        ViewPrepareLayout(f);
        ASSERT_EQ(kQelOk, f.view->Split());
        DWordViewState state;
        ASSERT_EQ(kQelOk, f.view->SaveViewState(&state));
        // Reads the entry and writes it back with one word changed; the other six stay as saved,
        // so the fallback can be put down to that word.
        int32_t w[7] = {};
        ASSERT_EQ(kQelOk, state.GetEntry(uint32_t(d.row), uint32_t(d.column), w));
        w[d.word] = d.value;
        ASSERT_EQ(kQelOk, state.SetEntry(uint32_t(d.row), uint32_t(d.column), w));
        f.view = std::make_unique<DWordView>();
        ASSERT_EQ(kQelOk, f.view->Initialize(world.Environment(), &world.bars));
        const CanvasRect r{0, 0, 240, 320};
        // Damage is not reported as an error: the call succeeds and shows the document as
        // ShowDocument would.
        ASSERT_EQ(kQelOk, f.view->OpenWithViewState(&r, &state));
        // The saved layout had two groups, so a single child that is a pane shows that none of it
        // was used.
        ASSERT_EQ(1u, f.view->ChildCount());
        EXPECT_TRUE(f.view->Child(0)->IsPane()) << "shown afresh: flat, one main pane";
        EXPECT_EQ(320, f.view->Child(0)->rect.height);
    }
    // Active indices past the rows fall back as well.
    ViewFixture f(world);
    ViewPrepareLayout(f);
    DWordViewState state;
    ASSERT_EQ(kQelOk, f.view->SaveViewState(&state));
    // Kept so that the second round can undo the first damage and test the row's active pane by
    // itself.
    const uint32_t goodRow = state.activePaneRow;
    for (int damage = 0; damage < 2; ++damage) {
        SCOPED_TRACE(damage);
        state.activePaneRow = damage == 0 ? 5 : goodRow;
        if (damage == 1) state.rows[0].currentEntry = 9; // the row's active pane past its panes
        f.view = std::make_unique<DWordView>();
        ASSERT_EQ(kQelOk, f.view->Initialize(world.Environment(), &world.bars));
        const CanvasRect r{0, 0, 240, 320};
        ASSERT_EQ(kQelOk, f.view->OpenWithViewState(&r, &state));
        // An intact state would have brought the footnote pane back, so one lone pane means the
        // state was refused.
        ASSERT_EQ(1u, f.view->ChildCount());
        EXPECT_TRUE(f.view->Child(0)->IsPane());
        (void)f.view->RemovePanesAndListeners();
    }
}

TEST(WordViewTest, TypingRelaysOutOnlyItsParagraphInEachPane) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(40, 300)));
    ViewFixture f(world);
    ASSERT_EQ(kQelOk, f.Show());
    ASSERT_EQ(kQelOk, f.view->Split());
    ASSERT_EQ(2u, f.Panes().size());
    // Copied, since the insertion below changes the model's own list of paragraphs.
    const TestWordParagraph para = world.Model().Story(0).paragraphs[2];
    // For about 300 characters this gives 300 / 30 + 2 = 12 lines; the 2 leaves room for a short
    // last line and one line more.
    const uint32_t paragraphLines = (para.end - para.start) / 30 + 2; // at least 30 characters a line
    const uint64_t lines0 = f.view->renderEngine->layoutLineCalls;
    // The sum over both panes is taken before and after typing, so a block made in either of them
    // shows.
    uint64_t made0 = 0;
    for (DWindow* p : f.Panes()) made0 += p->blocks->childrenCreated;
    // Typed through the double, which posts its change notice on 2005 as the model does.
    world.Model().noticeMap = &world.blocks.listeners;
    ASSERT_TRUE(world.Model().InsertText(0, para.start + 10, u"k", nullptr));
    world.Model().noticeMap = nullptr;
    ASSERT_EQ(kQelOk, world.Model().lastNoticeError);
    // A pane that missed the notice would still end at the old story length.
    for (DWindow* p : f.Panes()) EXPECT_EQ(world.blocks.StoryEnd(), p->blocks->end) << "both panes took the change";
    uint64_t made = 0;
    for (DWindow* p : f.Panes()) made += p->blocks->childrenCreated;
    EXPECT_EQ(made0, made) << "no block is made";
    const uint64_t lines = f.view->renderEngine->layoutLineCalls - lines0;
    // Guards the upper limit below, which would also hold if nothing had been laid out at all.
    EXPECT_GT(lines, 0u);
    // Two panes of at most 12 lines make 24; laying out the whole story of 40 paragraphs would go
    // far beyond that.
    EXPECT_LE(lines, 2u * paragraphLines) << "only the paragraph, in each of the two panes";
}

TEST(WordViewTest, FirstScreenOfAThousandPagesCostsWhatFivePagesCost) {
    struct Cost {
        uint64_t lines, made;
    };
    // A thumb of -1 measures the first screen from the creation of the world; a thumb of 0 or more
    // measures the jump to that position alone. Each call builds its own world, so no earlier
    // layout can make a later measurement cheaper.
    auto firstScreen = [](const std::u16string& text, int32_t thumb) {
        WindowWorld world;
        EXPECT_TRUE(world.LoadPlain(text));
        ViewFixture f(world);
        EXPECT_EQ(kQelOk, f.Show());
        Cost c{f.view->renderEngine->layoutLineCalls, f.Panes()[0]->blocks->childrenCreated};
        if (thumb >= 0) {
            // Taken after Show, so the differences leave out the cost of the first screen.
            const uint64_t lines0 = f.view->renderEngine->layoutLineCalls;
            const uint64_t made0 = f.Panes()[0]->blocks->childrenCreated;
            EXPECT_EQ(kQelOk, f.view->ThumbPosition(kNoScrollbar, thumb));
            c = Cost{f.view->renderEngine->layoutLineCalls - lines0, f.Panes()[0]->blocks->childrenCreated - made0};
        }
        return c;
    };
    // Ordinary paragraphs of 300 characters; about 3,000 characters a page.
    const Cost five = firstScreen(WindowStory(50, 300), -1);
    ASSERT_GT(five.lines, 0u);
    const std::u16string big = WindowStory(10000, 300);
    for (int32_t thumb : {-1, 500, 999}) {
        SCOPED_TRACE(thumb);
        const Cost c = firstScreen(big, thumb);
        // Allows ten per cent more without fractions: if five pages cost 20 lines, 22 pass (220 <=
        // 220) and 23 do not.
        EXPECT_LE(c.lines * 10, five.lines * 11);
        EXPECT_LE(c.made * 10, five.made * 11);
    }
}

// The context is the test's vector, and lines of other stories are left out, so the list holds
// main story positions alone.
void ViewRecordDrawnLine(void* context, uint32_t story, uint32_t start) {
    if (story == 0) static_cast<std::vector<uint32_t>*>(context)->push_back(start);
}

TEST(WordViewTest, PagingFromTheTopToTheEndDrawsEveryLine) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(30, 250)));
    ViewFixture f(world);
    std::vector<uint32_t> drawn;
    // Hooked up before Show, because the first screen's lines are part of the sequence checked at
    // the end.
    f.view->renderEngine->drawnLineHook = ViewRecordDrawnLine;
    f.view->renderEngine->drawnLineContext = &drawn;
    ASSERT_EQ(kQelOk, f.Show());
    DWindow* pane = f.Panes()[0];
    int pages = 0;
    // Stops when the bar reports 989; the limit of 200 keeps a view that no longer moves from
    // looping for ever, and the assertion after the loop tells the two endings apart.
    for (; pages < 200 && world.bars.At(pane->verticalBar).position != 989; ++pages)
        ASSERT_EQ(kQelOk, f.view->PageScroll(kScrollDown, pane->verticalBar));
    ASSERT_LT(pages, 200);
    // The 30 paragraphs need at least 7 lines each (250 / 38, rounded up), 210 in all, so a
    // handful of pages would mean that text was jumped over.
    EXPECT_GT(pages, 5);
    // A line may be drawn more than once while paging; sorting and removing duplicates leaves each
    // start once, in story order, as the gap check and the binary search need.
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    // The starts form the story's whole sequence of lines: from 0, no line longer than the text area holds
    // (228 pixels, 38 characters), every paragraph's start among them, the last line near the end.
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(0u, drawn.front());
    // A skipped full line would join two lines into one gap, well above 38.
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_LE(drawn[i] - drawn[i - 1], 38u) << drawn[i - 1];
    for (const TestWordParagraph& p : world.Model().Story(0).paragraphs)
        EXPECT_TRUE(std::binary_search(drawn.begin(), drawn.end(), p.start)) << p.start;
    // The last line may hold 38 characters, and one more position is allowed before the story's
    // end.
    EXPECT_GE(drawn.back() + 39, world.blocks.StoryEnd());
}

} // namespace

}  // namespace scribon
