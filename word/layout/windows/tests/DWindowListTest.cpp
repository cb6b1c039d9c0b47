// The pane list: opening and closing panes, dividing heights, title-bar divider drags and data changes.
#include "WindowTestWorld.h"

#include "word/layout/DCanvasManager.h"
#include "word/layout/windows/DWindowList.h"
#include "word/layout/windows/WindowMessages.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// Runs a DWindowList against a small document loaded from a text description and checks the panes
// it holds, their geometry, the messages posted and the pixels left behind. Most tests load a
// WindowWorld, let ListFixture open the main pane, open sub-story panes through it and then act on
// the list directly. Edits go to the model first, which fills in a change entry that is then
// handed to the list. The world owns what the panes use, so it has to be declared before any
// fixture or list and so outlive it.
const char* kListNotes = "para\nrun : ab{fn}cd{cm}ef{en}\nstory 1\npara\nrun : {fn} the footnote text\n"
                         "story 3\npara\nrun : {cm} a comment\nstory 4\npara\nrun : {en} an endnote\n";

struct ListFixture {
    explicit ListFixture(WindowWorld& w, const CanvasRect& r = CanvasRect{0, 0, 240, 320}) : world(w) {
        // EXPECT is used because the fatal ASSERT macros of GoogleTest cannot be used in a
        // constructor.
        EXPECT_EQ(kQelOk, list.Init(0, w.Environment(), &w.bars, &w.blocks.pane));
        // An empty list that grows opens the main pane by itself.
        list.rect = CanvasRect{r.x, r.y, r.width, 0};
        // GrowEdge takes an amount to add, so starting from height 0 the list ends up exactly
        // r.height high.
        EXPECT_EQ(kQelOk, list.GrowEdge(kEdgeBottom, r.height));
    }
    // Opens a pane over the whole range of a story as the model has it now. Errors are returned
    // rather than checked, so a test can expect a refusal such as wordViewErrNoRoom.
    QelError Open(uint32_t story) {
        uint32_t from = 0, to = 0;
        if (QelError e = world.Model().GetStoryRange(story, &from, &to)) return e;
        uint32_t title = 0;
        if (QelError e = StoryTitleId(story, &title)) return e;
        return list.OpenPane(story, from, to, kQelUnknown, title, true, false);
    }
    // Heights, Tops and Stories all follow child order, so the same index in each refers to the
    // same pane.
    std::vector<int32_t> Heights() {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < list.ChildCount(); ++i) out.push_back(list.Child(i)->rect.height);
        return out;
    }
    std::vector<int32_t> Tops() {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < list.ChildCount(); ++i) out.push_back(list.Child(i)->rect.y);
        return out;
    }
    std::vector<uint32_t> Stories() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < list.ChildCount(); ++i) out.push_back(list.Child(i)->storyType);
        return out;
    }
    // Held by reference, so the world must outlive the fixture.
    WindowWorld& world;
    DWindowList list;
};

TEST(WindowListTest, PanesOrderByStoryThenRange) {
    WindowWorld world;
    std::string source;
    // Seven stories, 0 to 6, each with the same text, so the ranges attached below exist in every
    // one of them.
    for (int story = 0; story <= 6; ++story) source += "story " + std::to_string(story) + "\npara\nrun : abcdefghij klmnopqrst uvw\n";
    ASSERT_TRUE(world.Load(source)) << world.Model().parseError;
    struct Case {
        uint32_t storyA, startA, endA, storyB, startB, endB;
        int expected;
    };
    // The first six rows link neighbours into one chain, which fixes the whole order of stories as
    // 0, 5, 3, 1, 4, 2, 6. The last rows compare ranges within one story.
    const Case cases[] = {
        {0, 0, 10, 5, 0, 10, -1}, {5, 0, 10, 3, 0, 10, -1}, {3, 0, 10, 1, 0, 10, -1}, {1, 0, 10, 4, 0, 10, -1},
        {4, 0, 10, 2, 0, 10, -1}, {2, 0, 10, 6, 0, 10, -1}, {9, 0, 10, 5, 0, 10, -1}, // unknown stories sort as main
        {0, 5, 9, 0, 5, 20, 1},   // same start: the longer range first
        {0, 3, 9, 0, 5, 6, -1},   {0, 5, 9, 0, 5, 9, 0},
    };
    for (const Case& c : cases) {
        DWindow a, b;
        ASSERT_EQ(kQelOk, a.Init(c.storyA, world.Environment(), nullptr, &world.blocks.pane));
        ASSERT_EQ(kQelOk, b.Init(c.storyB, world.Environment(), nullptr, &world.blocks.pane));
        ASSERT_EQ(kQelOk, a.AttachStory(c.startA, c.endA, 240));
        ASSERT_EQ(kQelOk, b.AttachStory(c.startB, c.endB, 240));
        const int got = ComparePanes(reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&b));
        // Only the sign of the comparison counts, so it is reduced to -1, 0 or 1 before it is
        // compared.
        EXPECT_EQ(c.expected, got < 0 ? -1 : got > 0 ? 1 : 0) << c.storyA << "/" << c.startA << "-" << c.endA << " vs "
                                                               << c.storyB << "/" << c.startB << "-" << c.endB;
    }
    DWindow a;
    ASSERT_EQ(kQelOk, a.Init(0, world.Environment(), nullptr, &world.blocks.pane));
    EXPECT_LT(ComparePanes(reinterpret_cast<uintptr_t>(&a), 0), 0) << "a null window sorts last";
    uint32_t title = 9;
    // Headers have no pane title, so asking for one is an error and not kTitleNone.
    EXPECT_EQ(wordViewErrIndexOutOfRange, StoryTitleId(kStoryHeaders, &title));
}

TEST(WindowListTest, OpeningPanes) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    ListFixture f(world);
    ASSERT_EQ(1u, f.list.ChildCount()) << "the empty list opened the main pane as it grew";
    EXPECT_EQ(std::vector<int32_t>{320}, f.Heights());
    ASSERT_EQ(kQelOk, f.Open(kStoryFootnotes));
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), f.Stories());
    // The new pane takes half of the only pane's 320 pixels and starts where that one now ends.
    EXPECT_EQ((std::vector<int32_t>{160, 160}), f.Heights());
    EXPECT_EQ((std::vector<int32_t>{0, 160}), f.Tops());
    // The comment pane sorts above the footnotes.
    ASSERT_EQ(kQelOk, f.Open(kStoryComments));
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 1}), f.Stories());
    std::vector<int32_t> h = f.Heights(), t = f.Tops();
    // With three panes the exact split is left open. What must hold is that the heights fill the
    // list and each pane begins where the one above ends.
    EXPECT_EQ(320, h[0] + h[1] + h[2]);
    EXPECT_EQ(t[0] + h[0], t[1]);
    EXPECT_EQ(t[1] + h[1], t[2]);
    // Opening a pane that exists scrolls it instead.
    ASSERT_EQ(kQelOk, f.Open(kStoryComments));
    EXPECT_EQ(3u, f.list.ChildCount());
    // Every pane keeps its vertical bar beside its own text.
    for (uint32_t i = 0; i < 3; ++i) {
        // The list hands out its children by a more general type; the panes it opens here are
        // DWindow objects.
        auto* pane = static_cast<DWindow*>(f.list.Child(i));
        // The title bar takes the top of the pane, so both the scroll bar and the text start below
        // it.
        EXPECT_EQ(pane->rect.y + pane->TitleHeight(), world.bars.At(pane->verticalBar).rect.y) << i;
        EXPECT_EQ(pane->rect.y + pane->TitleHeight(), pane->blocks->screen.top) << i;
    }
}

TEST(WindowListTest, NoRoomLeavesEverythingAsItWas) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    // Exactly as high as the main pane's minimum (30) and a titled pane's (33).
    ListFixture f(world, CanvasRect{0, 0, 240, 62});
    ASSERT_EQ(1u, f.list.ChildCount());
    // The two minima add up to 30 + 33 = 63, so a list of 62 is one pixel short and the pane is
    // refused.
    EXPECT_EQ(wordViewErrNoRoom, f.Open(kStoryFootnotes));
    EXPECT_EQ(1u, f.list.ChildCount());
    // The main pane has its full height back, so the refused opening left no trace.
    EXPECT_EQ(std::vector<int32_t>{62}, f.Heights());
    // An empty list too low for its main pane clears its rectangle.
    WindowWorld small;
    ASSERT_TRUE(small.Load(kListNotes));
    // 20 is below the main pane's 30. Growing still reports success, as the fixture expects, but
    // no pane is opened.
    ListFixture g(small, CanvasRect{0, 0, 240, 20});
    EXPECT_EQ(0u, g.list.ChildCount());
    EXPECT_EQ(0, g.list.rect.width);
    EXPECT_EQ(0, g.list.rect.height);
}

TEST(WindowListTest, ClosingPanesSharesTheirHeight) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    ListFixture f(world, CanvasRect{0, 0, 240, 301});
    ASSERT_EQ(kQelOk, f.Open(kStoryFootnotes));
    ASSERT_EQ(kQelOk, f.Open(kStoryEndnotes));
    ASSERT_EQ(3u, f.list.ChildCount());
    const std::vector<int32_t> before = f.Heights();
    // Drops the messages posted while the panes were opened, so the check below sees only those
    // from closing.
    world.blocks.listener.Clear();
    // ClosePanes takes child positions, not story types. Position 0 is the main pane here, which
    // can be closed like the others.
    const uint32_t first = 0;
    ASSERT_EQ(kQelOk, f.list.ClosePanes(&first, 1));
    ASSERT_EQ(2u, f.list.ChildCount());
    EXPECT_EQ((std::vector<uint32_t>{1, 4}), f.Stories());
    EXPECT_EQ(0, f.Tops()[0]) << "the second takes the first's top";
    // The freed height is divided by whole numbers: if the closed pane were 101 high, the first
    // survivor would gain 50 and the last 51, so the total stays 301.
    EXPECT_EQ(before[1] + before[0] / 2, f.Heights()[0]);
    EXPECT_EQ(301 - f.Heights()[0], f.Heights()[1]) << "the last takes the remainder";
    EXPECT_EQ(std::vector<uint32_t>{kMessageWindowClosed}, world.blocks.listener.Types());
    EXPECT_EQ(f.list.Child(1), f.list.activeChild) << "the endnote pane, tapped when it opened, stays active";

    // Closing every child shares out nothing and clears the list's place.
    const uint32_t both[] = {0, 1};
    ASSERT_EQ(kQelOk, f.list.ClosePanes(both, 2));
    EXPECT_EQ(0u, f.list.ChildCount());
    EXPECT_EQ(nullptr, f.list.activeChild);
    // One point in the upper and one in the lower part of the list, to show that the place of both
    // closed panes was cleared.
    EXPECT_EQ(kWindowWhite, world.Pixel(100, 20));
    EXPECT_EQ(kWindowWhite, world.Pixel(100, 300));
    // A null array is accepted when the count is 0 and refused when it is not.
    EXPECT_EQ(kQelOk, f.list.ClosePanes(nullptr, 0));
    EXPECT_EQ(wordViewErrIndexOutOfRange, f.list.ClosePanes(nullptr, 1));
    EXPECT_EQ(wordViewErrNothingToClose, f.list.CloseSubPanes());
}

TEST(WindowListTest, TitleBarDividerDrags) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    ListFixture f(world);
    ASSERT_EQ(kQelOk, f.Open(kStoryFootnotes));
    auto* notes = static_cast<DWindow*>(f.list.Child(1));
    // Five pixels below the top of the pane, which is inside its title bar. The pen's x of 60
    // keeps clear of the close box at the right end, so the press starts a drag.
    const int32_t barY = notes->rect.y + 5;
    uint8_t handled = 0;

    // Dragged up farther than the main pane allows: the divider stops at the main pane's minimum (30).
    ASSERT_NE(nullptr, notes->titleBar);
    const CanvasPoint down{60, barY}, farUp{60, 2};
    ASSERT_EQ(kQelOk, f.list.OnPenDown(0, 1, 0, &down, &handled));
    ASSERT_EQ(kQelOk, f.list.OnPenMove(0, 1, 0, &farUp, &handled));
    EXPECT_GT(f.list.dragOutline.height, 0);
    // The pen went from 165 to 2, an offset of -163 that would put the pane above the list. The
    // list limits it to -130, which brings the pane's top from 160 to 30; the outline starts one
    // unit lower, at 31.
    EXPECT_EQ(30 + 1, f.list.dragOutline.y);
    const auto frames = world.Canvas().Screen()->Ops("FrameRect");
    // Stops the test here if nothing was framed, since back() on an empty vector is undefined.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(0x777777u, WindowPacked(frames.back().color)) << "the outline's grey frame";
    EXPECT_EQ(f.list.dragOutline.y, frames.back().rect.y);
    ASSERT_EQ(kQelOk, f.list.OnPenUp(0, 1, 0, &farUp, &handled));
    // The heights change only at pen up; the moves before it just draw the outline.
    EXPECT_EQ((std::vector<int32_t>{30, 290}), f.Heights());
    EXPECT_EQ((std::vector<int32_t>{0, 30}), f.Tops());
    EXPECT_EQ(0, f.list.dragOutline.height);
    // The text and the scroll bar must have moved with the pane, not only its rectangle.
    EXPECT_EQ(30 + notes->TitleHeight(), notes->blocks->screen.top);
    EXPECT_EQ(30 + notes->TitleHeight(), world.bars.At(notes->verticalBar).rect.y);

    // Dragged down below its minimum: no outline while dragging, and the pen up closes the pane.
    const CanvasPoint down2{60, 35}, low{60, 300};
    ASSERT_EQ(kQelOk, f.list.OnPenDown(0, 1, 0, &down2, &handled));
    const CanvasPoint mid{60, 100};
    // A stop at 100 leaves the pane 225 high, so an outline appears first and the next move has
    // one to remove.
    ASSERT_EQ(kQelOk, f.list.OnPenMove(0, 1, 0, &mid, &handled));
    EXPECT_GT(f.list.dragOutline.height, 0);
    ASSERT_EQ(kQelOk, f.list.OnPenMove(0, 1, 0, &low, &handled));
    EXPECT_EQ(0, f.list.dragOutline.height) << "a closing drag shows no outline";
    world.blocks.listener.Clear();
    ASSERT_EQ(kQelOk, f.list.OnPenUp(0, 1, 0, &low, &handled));
    EXPECT_EQ(std::vector<uint32_t>{0}, f.Stories());
    // The main pane gets the closed pane's height back.
    EXPECT_EQ(std::vector<int32_t>{320}, f.Heights());
    EXPECT_EQ(std::vector<uint32_t>{kMessageWindowClosed}, world.blocks.listener.Types());
}

TEST(WindowListTest, DataChangesReachThePanesAndEmptiedPanesClose) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    ListFixture f(world);
    ASSERT_EQ(kQelOk, f.Open(kStoryFootnotes));
    auto* main = static_cast<DWindow*>(f.list.Child(0));
    // Read before the edit, because the pane's range is moved by the change.
    const uint32_t mainEnd = main->blocks->end;
    // The message is created with new and given up with Release, not delete.
    auto* change = new DDataChangeMessage();
    change->ResetEntries();
    // Entries are indexed by story type, so an edit in story 0 is recorded in entry 0. Three
    // characters go in at position 1, inside the main pane's range, so its end moves by 3.
    ASSERT_TRUE(world.Model().InsertText(0, 1, u"xyz", &change->entries[0]));
    ASSERT_EQ(kQelOk, f.list.OnDataChanged(change));
    EXPECT_EQ(mainEnd + 3, main->blocks->end);
    change->Release();

    // Deleting the whole footnote story empties its pane, which closes.
    auto* wipe = new DDataChangeMessage();
    wipe->ResetEntries();
    ASSERT_TRUE(world.Model().ClearStory(1, &wipe->entries[1]));
    // The list learns of the emptied story only from this change, and closes the pane within the
    // same call.
    ASSERT_EQ(kQelOk, f.list.OnDataChanged(wipe));
    wipe->Release();
    EXPECT_EQ(std::vector<uint32_t>{0}, f.Stories());
    EXPECT_EQ(std::vector<int32_t>{320}, f.Heights());
}

TEST(WindowListTest, OneChangeThatEmptiesEveryPaneOfAGroup) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    DWindowList group;
    ASSERT_EQ(kQelOk, group.Init(0, world.Environment(), &world.bars, &world.blocks.pane));
    // The rectangle is set directly instead of being grown from height 0 as in ListFixture, so
    // this list has no main pane and holds only sub-story panes.
    group.rect = CanvasRect{0, 100, 240, 200};
    for (uint32_t story : {kStoryFootnotes, kStoryComments}) {
        uint32_t from = 0, to = 0, title = 0;
        ASSERT_EQ(kQelOk, world.Model().GetStoryRange(story, &from, &to));
        ASSERT_EQ(kQelOk, StoryTitleId(story, &title));
        ASSERT_EQ(kQelOk, group.OpenPane(story, from, to, kQelUnknown, title, true, false));
    }
    ASSERT_EQ(2u, group.ChildCount());
    // Row 105 lies in the title bar of the upper pane. Seeing its grey now gives the white check
    // at the end something to prove.
    EXPECT_EQ(kWindowGrey204, world.Pixel(100, 105));
    auto* change = new DDataChangeMessage();
    change->ResetEntries();
    // Both stories are recorded in one message, so the list meets two emptied panes in a single
    // call.
    ASSERT_TRUE(world.Model().ClearStory(kStoryFootnotes, &change->entries[kStoryFootnotes]));
    ASSERT_TRUE(world.Model().ClearStory(kStoryComments, &change->entries[kStoryComments]));
    world.blocks.listener.Clear();
    ASSERT_EQ(kQelOk, group.OnDataChanged(change));
    change->Release();
    EXPECT_EQ(0u, group.ChildCount());
    EXPECT_EQ(std::vector<uint32_t>{kMessageWindowClosed}, world.blocks.listener.Types()) << "closed in one go";
    // Rows 100 and 299 are the first and last of the group's rectangle, so the clearing is checked
    // from edge to edge.
    for (int32_t y : {100, 105, 200, 299}) EXPECT_EQ(kWindowWhite, world.Pixel(100, y)) << y;
    // The closed panes must also have given up their vertical scroll bars.
    EXPECT_EQ(0u, world.bars.Alive(kScrollbarVertical));
}

TEST(WindowListTest, TextBoxPanesFollowTheirBox) {
    const char* source = "para\nrun : main{obj:1} text{obj:1} and{obj:1} more\n"
                         "story 5\npara\nrun : first box words\npara\nrun : second box has more words\n"
                         "para\nrun : third box\n";
    struct Case {
        const char* what;
        int edit;   // 0 type in box 1, 1 type in box 0, 2 empty box 1 (flags 0x08), 3 story re-read (flags 0x01)
        bool closes;
    };
    const Case cases[] = {{"typing inside the box", 0, false},
                          {"typing in the box before", 1, false},
                          {"the box emptied", 2, true},
                          {"the story re-read", 3, false}};
    // Each row builds its own world, so the edit of one case cannot shift the ranges of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowWorld world;
        ASSERT_TRUE(world.Load(source)) << world.Model().parseError;
        ListFixture f(world);
        uint32_t from = 0, to = 0;
        // Box numbers start at 0, so 1 is the second box. It has a neighbour before it, whose
        // edits can shift its range.
        ASSERT_EQ(kQelOk, world.Model().GetTextBoxRangeAt(kStoryTextBoxes, 1, &from, &to));
        ASSERT_EQ(kQelOk, f.list.OpenPane(kStoryTextBoxes, from, to, kQelUnknown, kTitleTextBoxes, true, false));
        ASSERT_EQ(2u, f.list.ChildCount());
        auto* box = static_cast<DWindow*>(f.list.Child(1));
        ASSERT_EQ(kStoryTextBoxes, box->storyType);
        EXPECT_EQ(1u, box->textBoxIndex);
        auto* change = new DDataChangeMessage();
        change->ResetEntries();
        DDataChangeEntry& entry = change->entries[kStoryTextBoxes];
        // Each case below changes only the ends it expects to move; the other keeps its value from
        // before the edit.
        uint32_t expectStart = from, expectEnd = to;
        switch (c.edit) {
        case 0:
            // Text typed inside the box lengthens it, so the start stays and the end moves by 3.
            ASSERT_TRUE(world.Model().InsertText(kStoryTextBoxes, from + 3, u"xyz", &entry));
            expectEnd = to + 3;
            break;
        case 1:
            // Two characters typed in the box before push the whole range along, so start and end
            // both move by 2.
            ASSERT_TRUE(world.Model().InsertText(kStoryTextBoxes, 2, u"ab", &entry));
            expectStart = from + 2;
            expectEnd = to + 2;
            break;
        case 2:
            // Deletes up to to - 1 and so leaves the last position of the box in place. The pane
            // must close although its range has not shrunk to nothing.
            ASSERT_TRUE(world.Model().DeleteText(kStoryTextBoxes, from, to - 1, &entry));
            change->flags = 0x08;
            break;
        case 3:
            ASSERT_TRUE(world.Model().InsertText(kStoryTextBoxes, from + 1, u"q", &entry));
            change->flags = 0x01;
            expectEnd = to + 1;
            break;
        }
        // The list sees only the message, so the kind of the model's last edit has to be copied
        // into it before it is sent.
        change->changeKind = world.Model().lastChangeKind;
        ASSERT_EQ(kQelOk, f.list.OnDataChanged(change));
        change->Release();
        if (c.closes) {
            EXPECT_EQ(1u, f.list.ChildCount());
            // Leaves before box is read again, because its pane is no longer in the list.
            continue;
        }
        ASSERT_EQ(2u, f.list.ChildCount());
        EXPECT_EQ(expectStart, box->blocks->start);
        EXPECT_EQ(expectEnd, box->blocks->end);
    }
}

TEST(WindowListTest, ShrinkingBelowTheMinimaDropsPanesAndGrowingSharesOut) {
    WindowWorld world;
    ASSERT_TRUE(world.Load(kListNotes)) << world.Model().parseError;
    ListFixture f(world);
    ASSERT_EQ(kQelOk, f.Open(kStoryFootnotes));
    ASSERT_EQ(kQelOk, f.Open(kStoryEndnotes));
    ASSERT_EQ(3u, f.list.ChildCount());
    // 70 pixels hold the main pane (30) and one titled pane (33), not two.
    ASSERT_EQ(kQelOk, f.list.ShrinkEdge(kEdgeBottom, 250));
    // ShrinkEdge takes an amount to remove: 320 - 250 = 70. Three panes would need 30 + 33 + 33 =
    // 96, two need 63, so one has to go.
    EXPECT_EQ(70, f.list.rect.height);
    ASSERT_EQ(2u, f.list.ChildCount());
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), f.Stories()) << "the last pane that was too small went";
    std::vector<int32_t> h = f.Heights();
    // The split itself is left open; the two panes must fill the 70 pixels and neither may fall
    // below its minimum.
    EXPECT_EQ(70, h[0] + h[1]);
    EXPECT_GE(h[0], 30);
    EXPECT_GE(h[1], 33);
    EXPECT_EQ((std::vector<int32_t>{0, h[0]}), f.Tops());
    // Growing again shares the height out in proportion; every pane keeps its bar beside its text.
    ASSERT_EQ(kQelOk, f.list.GrowEdge(kEdgeBottom, 140));
    h = f.Heights();
    // 70 + 140 = 210, all of it given to the two panes that are left. The dropped endnote pane
    // does not come back.
    EXPECT_EQ(210, h[0] + h[1]);
    EXPECT_EQ((std::vector<int32_t>{0, h[0]}), f.Tops());
    for (uint32_t i = 0; i < 2; ++i) {
        auto* pane = static_cast<DWindow*>(f.list.Child(i));
        const CanvasRect bar = world.bars.At(pane->verticalBar).rect;
        EXPECT_EQ(pane->rect.y + pane->TitleHeight(), bar.y) << i;
        // The scroll bar and the text must have the same height, which is what the title bar
        // leaves of the pane.
        EXPECT_EQ(pane->rect.height - pane->TitleHeight(), bar.height) << i;
        EXPECT_EQ(pane->rect.height - pane->TitleHeight(), pane->blocks->screen.height) << i;
    }
    // Less than the main pane's minimum holds no pane at all: the list is left empty and its place cleared.
    ASSERT_EQ(kQelOk, f.list.ShrinkEdge(kEdgeBottom, 190));
    // 210 - 190 = 20, less than the 30 of the main pane.
    EXPECT_EQ(0u, f.list.ChildCount());
    EXPECT_EQ(nullptr, f.list.activeChild);
    EXPECT_EQ(kWindowWhite, world.Pixel(100, 10));
    EXPECT_EQ(0u, world.bars.Alive(kScrollbarVertical));
    // A negative amount is refused, so ShrinkEdge cannot be used to grow the list.
    EXPECT_EQ(wordViewErrIndexOutOfRange, f.list.ShrinkEdge(kEdgeBottom, -1));
}

} // namespace

}  // namespace scribon
