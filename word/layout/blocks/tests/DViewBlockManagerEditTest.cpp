// The block manager following edits (one paragraph re-laid out, the blocks below moved by copying, rebuilt
// ranges), caret moves and pen drags across children, and bringing the selection into view.
#include "ManagerTestWorld.h"

#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

#include <random>

namespace scribon {

namespace {

// The story's text as LoadPlain takes it.
std::u16string EditPlainText(BlockWorld& world) {
    // The string is a copy, so the changes below leave the model's own story alone.
    std::u16string text = world.model.Story(0).text;
    // The story's last character is its closing paragraph mark, which the plain form leaves out.
    // "ab", 13, "cd", 13 comes back as "ab\ncd", ready to be laid out again as the same two
    // paragraphs. An empty story has nothing to drop, and pop_back on an empty string is
    // undefined.
    if (!text.empty()) text.pop_back();
    for (char16_t& c : text)
        if (c == char16_t(13)) c = u'\n';
    return text;
}

// The kind of change is not part of the entry, so it is copied from the model into the manager
// before the manager is told. Call this right after the edit: lastChangeKind speaks of the latest
// one, and a second edit in between would pair the entry with the wrong kind.
QelError EditApply(BlockWorld& world, DViewBlockManager& m, const DDataChangeEntry& change) {
    m.changeKind = world.model.lastChangeKind;
    return m.OnTextChanged(&change);
}

// Copies within one canvas that move a band by delta pixels.
size_t EditShiftCopies(FixedMetricCanvas* canvas, size_t from, int32_t delta) {
    // Counting starts at call number from, which the caller reads off calls.size() before the
    // edit, so earlier copies stay out. A copy from y 140 to y 150 has delta 10, so a positive
    // delta means downwards. Copies that also move sideways, or have no height, are not counted.
    size_t n = 0;
    for (size_t i = from; i < canvas->calls.size(); ++i) {
        const FixedCanvasCall& c = canvas->calls[i];
        if (c.op == "Copy" && c.point.y - c.rect.y == delta && c.point.x == c.rect.x && c.rect.height > 0) ++n;
    }
    return n;
}

// The cast is unchecked, so the child at index must be a text block. The figure is a running
// total: a caller keeps it before an edit and compares afterwards, and an equal figure means the
// paragraph was not broken into lines again.
uint64_t EditLinesBroken(const DViewBlockManager& m, uint32_t index) {
    return static_cast<DTextBlock*>(m.children.items[index])->linesBroken;
}

// The tests here work with a single range. Any other count is recorded as a failure, and with no
// range at all a pair of unknown positions is returned instead of reading through a null pointer.
CpRange EditSelection(BlockWorld& world) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    EXPECT_EQ(kQelOk, world.model.GetSelection(0, &count, &ranges));
    EXPECT_EQ(1u, count);
    return count ? ranges[0] : CpRange{kQelUnknown, kQelUnknown};
}

} // namespace

// Three edits follow one another on the same pane, and each part starts from the state the one
// before left behind. Besides comparing pixels, the test looks at counters and recorded canvas
// calls, because a manager that laid out everything again would show the same picture.
TEST(BlockManagerEdits, TypingLaysOutOnlyItsParagraphAndCopiesTheBlocksBelow) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
    world.model.SetSelection(0, {});
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    ASSERT_EQ(2u, m.children.count);
    // The second child's top is the yardstick for all three parts: unchanged after the first edit,
    // 10 lower after the second and back again after the third.
    const int32_t secondTop = m.children.items[1]->screen.top;
    FixedMetricCanvas* screen = world.canvasWorld.canvas.Screen();
    FixedMetricCanvas* offscreen = world.canvasWorld.canvas.Offscreen();

    // One character in the second paragraph: its lines only, nothing drawn above it, no child made.
    const uint64_t created = m.childrenCreated, firstLines = EditLinesBroken(m, 0);
    // Remembering the number of calls so far lets the checks below look at what this one edit
    // drew.
    size_t calls = screen->calls.size();
    DDataChangeEntry change{};
    // Thirty characters past the child's start is well inside the second paragraph, so the first
    // child lies wholly above the change and its count of broken lines must stand still.
    ASSERT_TRUE(world.model.InsertText(0, m.children.items[1]->start + 30, u"z", &change));
    ASSERT_EQ(kQelOk, EditApply(world, m, change));
    pane.ExpectConsistent();
    EXPECT_EQ(created, m.childrenCreated);
    EXPECT_EQ(firstLines, EditLinesBroken(m, 0));
    for (size_t i = calls; i < screen->calls.size(); ++i)
        if (screen->calls[i].op == "Text") EXPECT_GE(screen->calls[i].point.y, secondTop);
    // The comparison screen is laid out from the story as it is after the edit, so EditPlainText
    // has to be called at this point and not before the insertion.
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, EditPlainText(world))));

    // A line's worth in the first paragraph: the second moves down by one copy on each canvas and is not
    // laid out again.
    const uint64_t secondLines = EditLinesBroken(m, 1);
    calls = screen->calls.size();
    const size_t bufferCalls = offscreen->calls.size();
    // A line of this pane holds at most 40 characters, so 40 more make the first paragraph one
    // line of 10 pixels taller. That is where the 10 in the checks below comes from.
    ASSERT_TRUE(world.model.InsertText(0, 20, ManagerWords(40), &change));
    ASSERT_EQ(kQelOk, EditApply(world, m, change));
    pane.ExpectConsistent();
    ASSERT_EQ(2u, m.children.count);
    EXPECT_EQ(secondTop + 10, m.children.items[1]->screen.top);
    EXPECT_EQ(1u, EditShiftCopies(screen, calls, 10));
    // The offscreen canvas has to move along with the screen. If it kept the old positions, a
    // later copy from it would bring back text at the wrong height.
    EXPECT_EQ(1u, EditShiftCopies(offscreen, bufferCalls, 10));
    EXPECT_EQ(secondLines, EditLinesBroken(m, 1));
    EXPECT_EQ(created, m.childrenCreated);
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, EditPlainText(world))));

    // Taking it out again pulls the second paragraph up; only the strip uncovered at the bottom is laid out.
    calls = screen->calls.size();
    // The 40 characters put in at 20 occupy 20 to 60, so this deletion restores the paragraph
    // exactly and the second child must return to its first top.
    ASSERT_TRUE(world.model.DeleteText(0, 20, 60, &change));
    ASSERT_EQ(kQelOk, EditApply(world, m, change));
    pane.ExpectConsistent();
    EXPECT_EQ(secondTop, m.children.items[1]->screen.top);
    EXPECT_EQ(1u, EditShiftCopies(screen, calls, -10));
    // Moving up by 10 uncovers the rows from 310 to 320. The limit of 300 leaves room for one more
    // line above them. Text recorded on the offscreen canvas is not looked at here.
    for (size_t i = calls; i < screen->calls.size(); ++i)
        if (screen->calls[i].op == "Text") EXPECT_GE(screen->calls[i].point.y, 300) << i;
    EXPECT_EQ(created, m.childrenCreated);
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, EditPlainText(world))));
}

// Each step makes one edit or scroll and then compares the whole screen with a layout made from
// nothing, so an error is caught at the step that causes it and not many steps later. The fixed
// seed repeats the same run, and the trace names the step and kind that failed.
TEST(BlockManagerEdits, RandomEditsShowWhatAFreshLayoutShows) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(60000, false)));
    world.model.SetSelection(0, {});
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    std::mt19937 random(53);
    for (int step = 0; step < 60; ++step) {
        const uint32_t kind = random() % 7;
        SCOPED_TRACE(testing::Message() << "step " << step << " kind " << kind);
        const uint32_t storyEnd = world.StoryEnd();
        const uint32_t firstShown = m.children.First()->start;
        const uint32_t lastShown = m.children.Last()->end;
        // The position is drawn from the range the children cover at this moment, so edits land on
        // or close to what is shown. The max with 1 keeps the remainder from dividing by zero
        // should that range be empty.
        const uint32_t at = firstShown + uint32_t(random() % std::max(lastShown - firstShown, 1u));
        const auto& paragraphs = world.model.Story(0).paragraphs;
        DDataChangeEntry change{};
        bool edited = false;
        if (kind <= 1) { // typing
            edited = world.model.InsertText(0, at, ManagerWords(1 + random() % 6, step), &change);
        } else if (kind == 2 && at + 200 < storyEnd - 1) { // a deletion, often across paragraphs
            // Between 1 and 150 characters go. The condition asks for 200 characters of room
            // before the last one, so the story's closing mark is out of reach.
            edited = world.model.DeleteText(0, at, at + 1 + uint32_t(random() % 150), &change);
        } else if (kind == 3) { // a split
            // The model stores a paragraph mark as character 13, so the edit inserts that and not
            // the newline of the plain form.
            edited = world.model.InsertText(0, at, u"\r", &change);
        } else if (kind == 4 && paragraphs.size() > 2) { // a join
            // The first paragraph whose end lies past the position is the one that holds it. The
            // story's last paragraph is passed over because its mark has no paragraph after it to
            // join; with the position in there, edited stays false and the step only repeats the
            // checks.
            for (const TestWordParagraph& p : paragraphs)
                if (p.end > at && p.end < storyEnd) {
                    edited = world.model.DeleteText(0, p.end - 1, p.end, &change);
                    // The loop must end with the edit, which changes the very list being walked.
                    break;
                }
        } else if (kind == 5 && paragraphs.size() > 6) { // a paragraph deleted whole
            for (const TestWordParagraph& p : paragraphs)
                if (p.end > at && p.end < storyEnd) {
                    // The range includes the paragraph's own mark, so the neighbours stay two
                    // separate paragraphs, unlike the join above, which removes a single mark.
                    edited = world.model.DeleteText(0, p.start, p.end, &change);
                    break;
                }
        } else {
            // Amounts run from -200 to 299, so the view drifts downwards over the run. Besides
            // kind 6, the kinds whose condition above does not hold end up here as well.
            int32_t delta = int32_t(random() % 500) - 200;
            ASSERT_EQ(kQelOk, m.ScrollBy(1, &delta));
        }
        // Without an edit there is no change entry to pass on; the one declared above is still all
        // zeros.
        if (edited) ASSERT_EQ(kQelOk, EditApply(world, m, change));
        // The manager's range is checked before the pixels, since a wrong end would otherwise show
        // up only when the view comes near the end of the story.
        ASSERT_EQ(world.StoryEnd(), m.end);
        pane.ExpectConsistent();
        const auto got = pane.ScreenPixels();
        const auto want = ManagerFreshScreen(m, EditPlainText(world));
        ASSERT_EQ(0u, ManagerDifferences(got, want));
    }
    // These two checks guard the test itself: if the deletions had eaten most of the 60000
    // characters, the later steps would have had few blocks left to move.
    EXPECT_GT(world.StoryEnd(), 20000u);
    EXPECT_GE(m.children.count, 2u);
}

// Three situations in which little or nothing is laid out: a change below the children, one above
// them, and a manager for a part of the story whose text goes away. What has to be right in them
// is the bookkeeping of positions.
TEST(BlockManagerEdits, ChangesOutsideTheLaidOutChildrenAndEmptiedRanges) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
    world.model.SetSelection(0, {});
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    const uint64_t created = m.childrenCreated;
    // The count is taken from the engine and not from a child, so it would also catch lines laid
    // out by a temporary block.
    const uint64_t engineLines = world.engine.layoutLineCalls;

    // Wholly below: nothing is made or laid out.
    DDataChangeEntry change{};
    // The two children cover roughly the first thousand characters, which puts 9000 far below
    // them. The manager's end still has to grow by the four characters.
    ASSERT_TRUE(world.model.InsertText(0, 9000, u"more", &change));
    ASSERT_EQ(kQelOk, EditApply(world, m, change));
    EXPECT_EQ(created, m.childrenCreated);
    EXPECT_EQ(engineLines, world.engine.layoutLineCalls);
    EXPECT_EQ(world.StoryEnd(), m.end);

    // Wholly above while the top level tracks characters: only positions move.
    const uint32_t second = m.children.items[1]->start;
    // With the second paragraph at the top, position 10 lies wholly above the laid-out children.
    ASSERT_EQ(kQelOk, m.SetTopPosition(second, 0));
    const uint64_t made = m.childrenCreated;
    const uint32_t top = m.screen.topPosition;
    ASSERT_TRUE(world.model.InsertText(0, 10, u"abc", &change));
    ASSERT_EQ(kQelOk, EditApply(world, m, change));
    EXPECT_EQ(made, m.childrenCreated);
    // Three characters went in above, so the same line now starts three positions later. A top
    // position left alone would point three characters too early, into the paragraph above.
    EXPECT_EQ(top + 3, m.screen.topPosition);
    EXPECT_EQ(second + 3, m.children.First()->start);
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, EditPlainText(world))));

    // A cell's manager: an insertion before its start moves it; deleting all its text empties it.
    const uint32_t cellStart = world.model.Story(0).paragraphs[2].start;
    const uint32_t cellEnd = world.model.Story(0).paragraphs[2].end;
    // This manager stands on its own and is not among m's children. From here on changes are given
    // to it directly, and m is neither told of them nor looked at again.
    DViewBlockManager cell;
    ASSERT_EQ(kQelOk, cell.Init(0, cellStart, cellEnd, 1, 120, kBlockUnknown, 0, &world.environment,
                                m.GetMidBlockShifter(), &world.pane));
    // A cell's place is given as pixels into its content, here 0, while the top position and
    // offset are unknown. The top level does it the other way round.
    const BlockPlacement p{0, 0, 120, 0, 0, 0, kQelUnknown, kBlockUnknown};
    ASSERT_EQ(kQelOk, cell.SetRects(&p, &p));
    // The view is placed with height 0 and opened by moving its bottom edge, and that is what
    // makes the child.
    int32_t grow = 50;
    ASSERT_EQ(kQelOk, cell.Resize(kEdgeBottom, &grow, 50));
    ASSERT_EQ(1u, cell.children.count);
    ASSERT_TRUE(world.model.InsertText(0, 5, u"xy", &change));
    ASSERT_EQ(kQelOk, cell.OnTextChanged(&change));
    // The insertion lies before the range, so both ends and the child move by the same two
    // characters; the length must not change.
    EXPECT_EQ(cellStart + 2, cell.start);
    EXPECT_EQ(cellEnd + 2, cell.end);
    EXPECT_EQ(cellStart + 2, cell.children.First()->start);
    // This entry is written by hand and the model still holds the text. It reports the cell's
    // whole range as replaced by an empty one at its start, with a length change of minus that
    // length.
    const DDataChangeEntry wipe{0, int32_t(cell.start), int32_t(cell.end), int32_t(cell.start), int32_t(cell.start),
                                -int32_t(cell.end - cell.start), 0, 1, 1};
    ASSERT_EQ(kQelOk, cell.OnTextChanged(&wipe));
    EXPECT_EQ(0u, cell.children.count);
    // Init refuses an empty range, but a manager may become empty through an edit. It then keeps
    // its start and holds no child.
    EXPECT_EQ(cell.start, cell.end);
}

// Two hundred characters need at least five more lines, which would carry the last paragraph 50
// pixels or more past the pane. The child's height has to be cut at the pane's bottom, 320.
TEST(BlockManagerEdits, AParagraphGrowingAtThePaneBottomStopsThere) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
    world.model.SetSelection(0, {});
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    DViewBlock* last = m.children.Last();
    DDataChangeEntry change{};
    ASSERT_TRUE(world.model.InsertText(0, last->start + 5, ManagerWords(200), &change));
    ASSERT_EQ(kQelOk, EditApply(world, m, change));
    pane.ExpectConsistent();
    // The last child is asked for anew, since the edit may have changed the list and the pointer
    // taken before it need not be the last child any more.
    EXPECT_EQ(320, m.children.Last()->screen.top + m.children.Last()->screen.height);
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, EditPlainText(world))));
}

// The pane of 66 pixels holds 11 characters of 6 pixels, so the first paragraph breaks after every
// space and its last line starts at 4 * 11 = 44. With its mark it is 55 long: "short" starts at 55
// with its mark at 60, and the third paragraph starts at 61.
TEST(BlockManagerCaret, UpAndDownKeepTheDesiredXAcrossParagraphs) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(u"abcdefghij klmnopqrst uvwxyzabcd efghijklmn opqrstuvwx\nshort\nABCDEFGHIJ KLMNOPQRST"));
    ManagerPane pane(world, 66, 320);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    ASSERT_EQ(3u, m.children.count);
    const uint32_t second = m.children.items[1]->start, third = m.children.items[2]->start;
    // The caret at the sixth character of the first paragraph's last line.
    const uint32_t start = 44 + 5;
    world.model.SetSelection(0, {{start, start}});
    // A new selection state forgets any desired x of earlier moves, so the first move down takes
    // it from the caret itself.
    world.selection = ViewSelectionState{};
    uint8_t handled = 0;
    int32_t remainder = 0;
    // The whole walk is 49, 60, 66, 60, 49. Each move leaves a paragraph, so the manager has to
    // carry the caret from one child to its neighbour at the same x.
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveDown, 0, &handled, &remainder));
    EXPECT_EQ(1, handled);
    EXPECT_EQ(second + 5, EditSelection(world).start); // "short" has a sixth position: its mark
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveDown, 0, &handled, &remainder));
    EXPECT_EQ(third + 5, EditSelection(world).start);
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveUp, 0, &handled, &remainder));
    EXPECT_EQ(second + 5, EditSelection(world).start);
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveUp, 0, &handled, &remainder));
    EXPECT_EQ(start, EditSelection(world).start);
    // Left at a paragraph's start steps back over the boundary.
    world.model.SetSelection(0, {{third, third}});
    world.selection = ViewSelectionState{};
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveLeft, 0, &handled, &remainder));
    // The third paragraph starts at 61, so the caret lands on 60, in front of the mark of "short".
    EXPECT_EQ(third - 1, EditSelection(world).start);

    // Shift+down extends the selection from the first paragraph into the second.
    world.model.SetSelection(0, {{start, start}});
    world.selection = ViewSelectionState{};
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveDown, kKeyExtend, &handled, &remainder));
    const CpRange extended = EditSelection(world);
    // The old caret stays as the fixed end and the moved one becomes the other, giving 49 to 60
    // across two children.
    EXPECT_EQ(start, extended.start);
    EXPECT_EQ(second + 5, extended.end);

    // The caret to the story's end without extension: end - 1, desired x forgotten.
    world.selection.desiredX = 30;
    ASSERT_EQ(kQelOk, m.MoveCaret(kMoveLineEnd, kKeyByUnit, &handled, &remainder));
    // The last place for a caret is in front of the closing mark, one before the story's end. The
    // range extended above has to collapse to that single position.
    EXPECT_EQ(world.StoryEnd() - 1, EditSelection(world).start);
    EXPECT_EQ(world.StoryEnd() - 1, EditSelection(world).end);
    EXPECT_EQ(kBlockUnknown, world.selection.desiredX);
    EXPECT_EQ(0, remainder);
}

// The same pen movement is played in three callback states. In state 3 the move extends the
// selection; in states 0 and 4 it must leave what the pen-down selected. Pen-down and pen-up are
// handled in all three.
TEST(BlockManagerCaret, APenDragRunsFromOneParagraphIntoAnother) {
    for (uint32_t state : {3u, 0u, 4u}) {
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(u"abcdefghij klmnopqrst\nuvwxyzabcd efghijklmn"));
        world.canvasWorld.callbacks.state = state;
        ManagerPane pane(world, 66, 320);
        ASSERT_EQ(kQelOk, pane.Attach());
        DViewBlockManager& m = *pane.manager;
        ASSERT_EQ(2u, m.children.count);
        // Characters are 6 pixels wide, so x 13 falls in the third one, at position 2.
        const CanvasPoint down{13, 3}; // the third character of the first line
        uint8_t handled = 0;
        ASSERT_EQ(kQelOk, m.OnPenDown(0, 1, 0, &down, &handled));
        EXPECT_EQ(1, handled);
        const CpRange tapped = EditSelection(world);
        EXPECT_EQ(2u, tapped.start);
        // The first paragraph fills two lines, down to y 20, so y 33 is in the second line of the
        // next one. That line begins 11 characters into its paragraph, hence the check for more
        // than 10.
        const CanvasPoint move{13, 33}; // the second paragraph's second line
        ASSERT_EQ(kQelOk, m.OnPenMove(0, 1, 0, &move, &handled));
        const CpRange dragged = EditSelection(world);
        if (state == 3) {
            // Which end of the range moves with the pen is left open, so the smaller and the
            // larger position are compared.
            EXPECT_EQ(2u, std::min(dragged.start, dragged.end));
            EXPECT_GT(std::max(dragged.start, dragged.end), m.children.items[1]->start + 10);
        } else {
            EXPECT_EQ(tapped.start, dragged.start);
            EXPECT_EQ(tapped.end, dragged.end);
        }
        ASSERT_EQ(kQelOk, m.OnPenUp(0, 1, 0, &move, &handled));
        EXPECT_EQ(1, handled);
    }
}

// The same call has to choose between two ways: a short distance is scrolled, which keeps the
// children and copies pixels, and a long one sets a new top. A third call with the caret already
// in view must do nothing.
TEST(BlockManagerCaret, RevealSelectionScrollsNearAndJumpsFar) {
    BlockWorld world;
    const std::u16string text = ManagerStory(800000, false);
    ASSERT_TRUE(world.LoadPlain(text));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    const RevealRequest request{0, 0, 0};

    // Three lines below the screen: a scroll by pixels.
    uint32_t hidden = 0;
    {
        // The position 25 pixels below the screen's bottom: three lines further down.
        auto* text0 = static_cast<DTextBlock*>(m.children.items[m.children.count - 1]);
        // This much of the last child is on the screen; its remaining lines have to be found by
        // asking the block for them one after the other.
        const int32_t shownOfLast = 320 - text0->screen.top;
        LineInfo line{};
        ASSERT_EQ(kQelOk, text0->FindLine(text0->start, true, nullptr, &line));
        int32_t y = 0;
        // y is the top of the current line inside the paragraph. With 180 pixels shown and lines
        // of 10, the walk stops at y 200, the third line below the edge.
        while (y + int32_t(line.value) <= shownOfLast + 20) {
            y += int32_t(line.value);
            ASSERT_EQ(kQelOk, text0->NextLine(&line));
        }
        hidden = line.start + 2;
    }
    world.model.SetSelection(0, {{hidden, hidden}});
    const size_t copies = world.canvasWorld.canvas.Screen()->Ops("Copy").size();
    ASSERT_EQ(kQelOk, m.RevealSelection(&request));
    pane.ExpectConsistent();
    EXPECT_GT(world.canvasWorld.canvas.Screen()->Ops("Copy").size(), copies);
    EXPECT_GT(m.screen.topPosition, 0u);
    // Three lines of at most 40 characters are 120 positions, so a top beyond 200 would mean a new
    // layout around the caret and not a scroll.
    EXPECT_LT(m.screen.topPosition, 200u); // about three lines down, not a jump
    EXPECT_EQ(0u, ManagerDifferences(pane.ScreenPixels(), ManagerFreshScreen(m, text)));

    // Five hundred paragraphs below: a jump.
    const auto& paragraphs = world.model.Story(0).paragraphs;
    const uint32_t far = paragraphs.at(500).start + 30;
    world.model.SetSelection(0, {{far, far}});
    ASSERT_EQ(kQelOk, m.RevealSelection(&request));
    pane.ExpectConsistent();
    DViewBlock* holder = nullptr;
    // Ranges include their start but not their end, so at most one child can hold the position.
    for (uint32_t i = 0; i < m.children.count; ++i)
        if (m.children.items[i]->start <= far && far < m.children.items[i]->end) holder = m.children.items[i];
    ASSERT_NE(nullptr, holder);
    // The caret's bar is then drawn on the screen.
    ASSERT_EQ(kQelOk, m.PlaceCaret(far));
    CanvasRect bar{};
    world.cursor.GetRect(&bar);
    EXPECT_GE(bar.y, 0);
    EXPECT_LE(bar.y + bar.height, 320);
    // One black pixel inside the rectangle is enough. It shows that the caret was really drawn
    // there and not just given a place.
    bool black = false;
    for (int32_t y = bar.y; y < bar.y + bar.height; ++y)
        for (int32_t x = bar.x; x < bar.x + bar.width; ++x) black = black || world.canvasWorld.canvas.Screen()->PixelAt(x, y) == 0u;
    EXPECT_TRUE(black);
    // Already shown: nothing moves.
    const uint32_t top = m.screen.topPosition;
    ASSERT_EQ(kQelOk, m.RevealSelection(&request));
    EXPECT_EQ(top, m.screen.topPosition);
}

// A cell finds its first line from a pixel distance, the top level from a character position.
// Starting both at the same line and offset must give the same pixels, which ties the two ways of
// placing together.
TEST(BlockManagerNested, ACellManagerShowsFromItsContentYLikeTheTopLevelFromTheSameLine) {
    BlockWorld world;
    const std::u16string text = ManagerStory(15000, false);
    ASSERT_TRUE(world.LoadPlain(text));
    world.model.SetSelection(0, {});
    // No ManagerPane is made for this world, so the canvases are told here to draw real pixels,
    // which PixelAt reads further down.
    world.canvasWorld.canvas.Screen()->rasterize = true;
    world.canvasWorld.canvas.Offscreen()->rasterize = true;
    const auto& paragraphs = world.model.Story(0).paragraphs;
    DViewBlockManager cell;
    ASSERT_EQ(kQelOk, cell.Init(0, 0, paragraphs[3].end, 1, 240, kBlockUnknown, 0, &world.environment,
                                &world.shifter, &world.pane));
    // 150 pixels into the content: past the first paragraph, into the second.
    int32_t firstHeight = 0;
    {
        // A block of its own measures the first paragraph, so the expected offset does not come
        // from the manager under test. At 140 pixels high, it leaves 150 - 140 = 10 pixels of the
        // second paragraph above the view.
        DTextBlock block;
        ASSERT_EQ(kQelOk, world.Make(&block, paragraphs[0].start, paragraphs[0].end));
        ASSERT_EQ(kQelOk, block.GetHeight(&firstHeight));
    }
    ASSERT_LT(firstHeight, 150);
    const BlockPlacement p{0, 0, 240, 0, 0, 150, kQelUnknown, kBlockUnknown};
    ASSERT_EQ(kQelOk, cell.SetRects(&p, &p));
    int32_t grow = 100;
    ASSERT_EQ(kQelOk, cell.Resize(kEdgeBottom, &grow, 100));
    EXPECT_EQ(100, grow);
    ASSERT_GE(cell.children.count, 1u);
    EXPECT_EQ(paragraphs[1].start, cell.children.First()->start);
    EXPECT_EQ(150 - firstHeight, cell.children.First()->screen.contentY);
    // Pixels are gathered row by row, 240 to a row, in the same order as those of the pane they
    // are compared with.
    std::vector<uint32_t> shown;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 240; ++x) shown.push_back(world.canvasWorld.canvas.Screen()->PixelAt(x, y));

    // The top level shown from the same line and offset draws the same band.
    BlockWorld fresh;
    // A second world has canvases of its own, so drawing the pane cannot change what was read from
    // the cell.
    ASSERT_TRUE(fresh.LoadPlain(text));
    ManagerPane pane(fresh);
    ASSERT_EQ(kQelOk, pane.Attach(cell.children.First()->screen.topPosition, cell.children.First()->screen.topOffset));
    const std::vector<uint32_t> whole = pane.ScreenPixels();
    const std::vector<uint32_t> band(whole.begin(), whole.begin() + 240 * 100);
    EXPECT_EQ(0u, ManagerDifferences(shown, band));

    // Its height, measured once, is the sum of its paragraphs'.
    cell.height = kBlockUnknown;
    int32_t h = 0;
    ASSERT_EQ(kQelOk, cell.GetHeight(&h));
    int64_t sum = 0;
    // The cell was given paragraphs 0 to 3, so exactly these four are added up.
    for (int i = 0; i < 4; ++i) {
        DTextBlock block;
        ASSERT_EQ(kQelOk, world.Make(&block, paragraphs[i].start, paragraphs[i].end));
        int32_t one = 0;
        ASSERT_EQ(kQelOk, block.GetHeight(&one));
        sum += one;
    }
    EXPECT_EQ(sum, h);
}

// Questions about a selection are answered by the child that holds it, so the cases place the
// range inside one child, across both and below them all.
TEST(BlockManagerRouting, SelectionQuestionsGoToTheChildThatHoldsTheRange) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(ManagerStory(15000, false)));
    ManagerPane pane(world);
    ASSERT_EQ(kQelOk, pane.Attach());
    DViewBlockManager& m = *pane.manager;
    const uint32_t second = m.children.items[1]->start;
    struct VisibilityCase {
        uint32_t from, to, policy, expected;
    } cases[] = {
        {10, 20, 0, 0},                 // shown in the first paragraph
        {second + 2, second + 2, 2, 0}, // a caret in the second
        {9000, 9010, 0, 2},             // far below: not shown
        {0, 9000, 1, 0},                // covering every laid-out child
    };
    for (const VisibilityCase& c : cases) {
        const RevealRequest request{0, 0, c.policy};
        // The 7 is none of the expected answers, so a call that succeeds without writing a result
        // fails the check.
        uint32_t result = 7;
        ASSERT_EQ(kQelOk, m.GetSelectionVisibility(c.from, c.to, &request, 240, 320, &result));
        EXPECT_EQ(c.expected, result) << c.from << " " << c.policy;
    }
    // The third field is the policy. 5 is outside the accepted ones and has to be refused with an
    // error, not answered.
    const RevealRequest bad{0, 0, 5};
    uint32_t result = 0;
    EXPECT_EQ(wordViewErrIndexOutOfRange, m.GetSelectionVisibility(0, 1, &bad, 240, 320, &result));
    // A selection over two children activates nothing; a point below the content hits nothing.
    world.model.SetSelection(0, {{10, second + 5}});
    // Starting from 9 shows that the 0 was written by the call; the same goes for object below.
    uint8_t activated = 9;
    ASSERT_EQ(kQelOk, m.ActivateSelection(&activated));
    EXPECT_EQ(0, activated);
    uint32_t object = 9;
    const CanvasPoint below{10, 400};
    ASSERT_EQ(kQelOk, m.HitTestObject(&below, &object));
    EXPECT_EQ(0u, object);
    // The horizontal question about a range below the view goes to a temporary child: text never scrolls sideways.
    HorizontalReveal horizontal{0, 0, 240};
    ASSERT_EQ(kQelOk, m.GetHorizontalReveal(9000, 9000, 0, 0, 0, &horizontal));
    EXPECT_EQ(0, horizontal.scroll);
}

}  // namespace scribon
