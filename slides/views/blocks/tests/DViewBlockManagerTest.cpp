// The view block managers over the model double on the fixed-metric canvas (6 pixels a character, lines of
// 10 pixels, a header line of 14): children made only where the pane meets the text, scrolling, the
// selection brought into view, edits through the double, and the screen always equal to a fresh layout.
#include "slides/views/blocks/DViewBlockManager.h"

#include "foundation/base/CallbackList.h"
#include "slides/model/PptMessages.h"
#include "slides/views/blocks/DTextBlock.h"
#include "slides/views/text/tests/EngineTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// Builds the deck text that the model double parses. Numbers in the text count from 1 while the
// tests address slides from 0, so slide 0 holds "Title 1". Text object 0 is the title and 1 the
// body, and the number after "para" alternates 0 and 1 over the body paragraphs. With
// bodyParagraphs at 0 the body object is declared but gets no paragraph.
std::string Outline(int slides, int bodyParagraphs = 2) {
    std::string deck;
    for (int k = 1; k <= slides; ++k) {
        deck += "slide " + std::to_string(k) + "\ntext 0\npara 0 Title " + std::to_string(k) + "\ntext 1\n";
        for (int p = 0; p < bodyParagraphs; ++p)
            deck += "para " + std::to_string(p % 2) + " body text of paragraph " + std::to_string(p) + "\n";
        deck += "notes some notes of slide " + std::to_string(k) + "\n";
    }
    return deck;
}

// The pane of these tests: a root block on the headless window, the model's change notices turned into
// text changes of the root.
struct Pane : IListener {
    // Constructing a pane builds the world from the deck but lays nothing out. Tests that drive
    // their own blocks use p.world without calling Open, and check world.initError themselves.
    explicit Pane(const std::string& deck, bool notes = false) : world(deck), notesPane(notes) {}
    // Both flatteners live inside world. The same one must feed the root block and translate the
    // change messages, since positions mean something only within the flattener that gave them.
    DPowerPointFlattener* Source() {
        return notesPane ? static_cast<DPowerPointFlattener*>(&world.notes)
                         : static_cast<DPowerPointFlattener*>(&world.outline);
    }
    std::unique_ptr<DViewBlockManager> MakeRoot() {
        if (notesPane) return std::make_unique<DNoteBlock>();
        return std::make_unique<DOutlineBlock>();
    }
    // Lays the pane out the way a caller of the blocks would: Init gives the range, SetRects an
    // area of height 0 at its start, and Resize then pulls the bottom edge down by the wanted
    // pixels, which is what creates the children. Returns the first error met, and an early one
    // leaves root null.
    QelError Open(int32_t pixels = 320, uint16_t notesSlide = 0) {
        if (world.initError) return world.initError;
        // Turned on before the first layout, because the tests compare the pixels of the window
        // and not just the recorded drawing calls.
        for (auto& c : world.factory.canvases) c->rasterize = true;
        world.model->listeners = &world.listeners;
        if (QelError e = ListenerMapAdd(&world.listeners, kPresKeyDataChange, this)) return e;
        uint32_t s = 0, e = 0;
        // An outline root covers the whole flattened deck from position 0, while a notes root
        // covers the notes text of one slide, so its start can be above 0.
        if (notesPane) {
            if (QelError error = world.notes.GetObjectRange(notesSlide, kPresNotesText, &s, &e)) return error;
        } else if (QelError error = world.outline.GetTotalLength(&e)) {
            return error;
        }
        rangeStart = s;
        root = MakeRoot();
        if (QelError error = root->Init(s, e, 240, kPresUnknownY, 0, &world.context, nullptr, Source(), nullptr))
            return error;
        const PresArea area{0, 0, 240, 0, 0, 0, s, 0};
        if (QelError error = root->SetRects(&area, &area)) return error;
        // Resize takes the amount by pointer and may write back what it managed. That result is
        // dropped here, so a test that depends on a filled pane checks visible.height itself.
        int32_t amount = pixels;
        return root->Resize(1, &amount, pixels);
    }
    // Stands between the model and the root: InsertText on the double leads here, and the change
    // reaches the root as OnTextChanged. Messages that are not data changes are accepted and
    // ignored.
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        auto* change = dynamic_cast<DPowerPointDataChangeMessage*>(message);
        if (!change) return kQelOk;
        int32_t delta = 0;
        // The flattener must learn the new length before it is asked for the object's range below.
        // The root also reads its text through this source while it handles the change, so stale
        // lengths would misplace what follows.
        if (QelError e = Source()->UpdateItemLength(world.model, uint16_t(change->slideIndex),
                                                    uint16_t(change->textObject), &delta))
            return e;
        uint32_t s = 0, e = 0;
        if (QelError error =
                Source()->GetObjectRange(uint16_t(change->slideIndex), uint16_t(change->textObject), &s, &e))
            return error;
        // The message counts positions from the start of the text object, the root from the start
        // of the flattened text. For an object starting at 20, one character typed at 5 arrives as
        // old 5 to 5 and new 5 to 6, and goes on as old 25 to 25 and new 25 to 26 with a
        // difference of 1.
        const PresTextChange c{s + change->oldStart, s + change->oldEnd, s + change->newStart, s + change->newEnd,
                               change->lengthDifference};
        // The root's result is kept aside and kQelOk returned, so a layout error is not mistaken
        // for an error of the notification. Tests have to look at changeResult after each edit, as
        // the next change overwrites it.
        changeResult = root->OnTextChanged(&c);
        return kQelOk;
    }
    // Copies the 240 by 320 window row by row, so the pixel at x, y lands at index y * 240 + x;
    // for example x 3 on row 2 is entry 483. The size is fixed, even for a pane opened with fewer
    // pixels.
    std::vector<uint32_t> Window() {
        FixedMetricCanvas* w = world.Window();
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 320; ++y)
            for (int32_t x = 0; x < 240; ++x) out.push_back(w->PixelAt(x, y));
        return out;
    }
    // The window after a fresh root at the same top position and offset drew the same area.
    std::vector<uint32_t> FreshWindow() {
        world.engine.Reset(); // nothing kept from the screen it is compared with
        // The fresh root draws into the same window as the pane's own root, so this call
        // overwrites the pixels on screen. The pane's root itself is left as it was and goes on
        // being used by the next step of a test.
        auto fresh = MakeRoot();
        EXPECT_EQ(kQelOk, fresh->Init(root->start, root->end, 240, kPresUnknownY, 0, &world.context, nullptr, Source(),
                                      nullptr));
        // Taking over the area keeps its top position and offset. The height is set to 0 so that
        // Resize has to lay out each line again instead of starting from an area that claims to be
        // filled.
        PresArea area = root->visible;
        area.height = 0;
        PresArea drawnArea = root->drawn;
        drawnArea.height = 0;
        EXPECT_EQ(kQelOk, fresh->SetRects(&area, &drawnArea));
        int32_t amount = root->visible.height;
        EXPECT_EQ(kQelOk, fresh->Resize(1, &amount, amount));
        // Text may end before the pane does. If 320 pixels are wanted and Resize writes back 40,
        // the bottom edge is moved down by the remaining 280 and those 280 are filled as blank, as
        // they are in a pane scrolled past the end of its text.
        if (amount < root->visible.height) {
            EXPECT_EQ(kQelOk, fresh->AdjustEdge(1, root->visible.height - amount));
            EXPECT_EQ(kQelOk, fresh->FillBelow(root->visible.height - amount));
        }
        return Window();
    }
    // The caret is stopped: its bar would differ between the two screens.
    void StopCaret() { (void)world.caret.StopBlinking(); }
    // Writes the selection straight into the model, without telling the root or scrolling. Both
    // ends lie in the same text object, and the positions are relative to that object, not to the
    // flattened text.
    void Select(uint16_t slide, uint16_t object, uint32_t anchor, uint32_t active) {
        world.model->selection = PresSelection{slide, object, anchor, slide, object, active};
    }

    // Declared before root so that it is destroyed after it: the blocks hold pointers to the
    // context and the flattener inside world.
    EngineWorld world;
    bool notesPane;
    uint32_t rangeStart = 0;
    std::unique_ptr<DViewBlockManager> root;
    // Result of the last OnTextChanged. It starts as kQelOk, so before the first edit it says
    // nothing.
    QelError changeResult = kQelOk;
};

// Maps a flattened outline position to its slide, counted from 0. It asks the outline flattener,
// so a position of a notes root has no meaning here. A failed lookup is reported but does not stop
// the test.
uint32_t SlideOf(Pane& p, uint32_t position) {
    uint16_t slide = 0, object = 0;
    EXPECT_EQ(kQelOk, p.world.outline.GetItemAt(position, &slide, &object, nullptr));
    return slide;
}

} // namespace

TEST(BlockTrees, OneSlideBlockPerVisibleSlideAndOneNotesTextBlock) {
    Pane p(Outline(40));
    ASSERT_EQ(kQelOk, p.Open());
    ASSERT_GT(p.root->visibleChildren.count, 1u);
    // Walks the children from the top of the pane, adding up their visible heights. Each child
    // must begin where the sum stands, and the sum must end at 320, so gaps, overlaps and a short
    // last child all show. Child k is slide k because the pane opens at the start of the deck.
    int32_t y = 0;
    for (uint32_t k = 0; k < p.root->visibleChildren.count; ++k) {
        DViewBlock* child = p.root->visibleChildren.items[k];
        ASSERT_NE(nullptr, dynamic_cast<DSlideBlock*>(child));
        uint32_t s = 0, e = 0;
        ASSERT_EQ(kQelOk, p.world.outline.GetSlideRange(uint16_t(k), &s, &e));
        EXPECT_EQ(s, child->start);
        EXPECT_EQ(e, child->end);
        EXPECT_EQ(y, child->visible.y) << "the children tile the pane";
        y += child->visible.height;
    }
    EXPECT_EQ(320, y);
    EXPECT_EQ(p.root->visibleChildren.count, p.root->childrenCreated) << "no child made twice";

    // A slide block clamped to a root range that starts inside a slide.
    uint32_t s1 = 0, e1 = 0;
    ASSERT_EQ(kQelOk, p.world.outline.GetSlideRange(1, &s1, &e1));
    DOutlineBlock clamped;
    uint32_t total = 0;
    ASSERT_EQ(kQelOk, p.world.outline.GetTotalLength(&total));
    // The range begins 3 positions into slide 1. Asking for s1 + 5 must give a child from s1 + 3,
    // not from s1: its start is the later of the slide's start and the root's, while its end is
    // still the slide's.
    ASSERT_EQ(kQelOk, clamped.Init(s1 + 3, total, 240, kPresUnknownY, 0, &p.world.context, nullptr, &p.world.outline,
                                   nullptr));
    DViewBlock* child = nullptr;
    ASSERT_EQ(kQelOk, clamped.CreateChild(&child, s1 + 5));
    EXPECT_EQ(s1 + 3, child->start);
    EXPECT_EQ(e1, child->end);
    // A child obtained directly from CreateChild was never added to a stack, so the test owns it
    // and has to delete it.
    delete child;

    // The notes pane: one text block over its whole range, whatever position is asked for.
    Pane n(Outline(3), true);
    ASSERT_EQ(kQelOk, n.Open(320, 1));
    ASSERT_EQ(1u, n.root->visibleChildren.count);
    // The first position, the last one and one 100 past the end. Each has to give a block over the
    // full range, so the position plays no part in the choice.
    for (const uint32_t at : {n.root->start, n.root->end - 1, n.root->end + 100}) {
        DViewBlock* made = nullptr;
        ASSERT_EQ(kQelOk, n.root->CreateChild(&made, at));
        EXPECT_NE(nullptr, dynamic_cast<DTextBlock*>(made));
        EXPECT_EQ(n.root->start, made->start);
        EXPECT_EQ(n.root->end, made->end);
        delete made;
    }

    // A slide block without a parent shifter refuses a shift before anything changes.
    DSlideBlock lone;
    ASSERT_EQ(kQelOk, lone.Init(s1, e1, 240, kPresUnknownY, 0, &p.world.context, nullptr, &p.world.outline, nullptr));
    // The refusal must come before the shift is recorded: a requester or an accumulated amount
    // left behind would be taken for a pending shift later.
    EXPECT_EQ(ssViewErrInvalidParam, lone.ShiftBlocks(10, 100, 10, &lone));
    EXPECT_EQ(nullptr, lone.shiftRecord.requester);
    EXPECT_EQ(0, lone.shiftRecord.accumulated);
}

TEST(BlockManager, RangeStartPositionsScrollLimitsAndPixelCopies) {
    Pane p(Outline(40));
    ASSERT_EQ(kQelOk, p.Open());
    const uint32_t shown = p.root->visibleChildren.count;
    DViewBlock* first = p.root->visibleChildren.items[0];
    // An empty or inverted range is only stored: the children stay.
    const uint32_t s = p.root->start, e = p.root->end;
    // The range is put back before anything is scrolled, since 50 to 50 holds no text to lay out.
    ASSERT_EQ(kQelOk, p.root->SetRange(50, 50));
    EXPECT_EQ(shown, p.root->visibleChildren.count);
    EXPECT_EQ(first, p.root->visibleChildren.items[0]);
    EXPECT_EQ(50u, p.root->start);
    ASSERT_EQ(kQelOk, p.root->SetRange(s, e));
    EXPECT_EQ(320, p.root->visible.height);

    // ScrollBy the visible height scrolls height - 1.
    int32_t amount = 320;
    // The amount is passed in and written back. One row of the old screen stays in view, so 320 is
    // cut to 319.
    ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
    EXPECT_EQ(319, amount);
    amount = -1000;
    // Two limits agree here: height - 1 is 319, and 319 is also all that lies above after the
    // scroll before. The pane therefore lands exactly on the start of its range.
    ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
    EXPECT_EQ(-319, amount);
    EXPECT_EQ(p.root->start, p.root->visible.topPosition);

    // Without a known content y or top position there is nowhere to start.
    DOutlineBlock bare;
    ASSERT_EQ(kQelOk, bare.Init(s, e, 240, kPresUnknownY, 0, &p.world.context, nullptr, &p.world.outline, nullptr));
    // Content y, top position and offset are all unknown, so GetStartPosition has nothing to work
    // from and must give ssViewErrUnknown instead of a made-up position.
    const PresArea unknown{0, 0, 240, 0, 0, kPresUnknownY, kPresUnknown, kPresUnknownY};
    ASSERT_EQ(kQelOk, bare.SetRects(&unknown, &unknown));
    uint32_t position = 0, top = 0;
    int32_t contentY = 0, offset = 0;
    EXPECT_EQ(ssViewErrUnknown, bare.GetStartPosition(&position, &contentY, &top, &offset));

    // A scroll by the area's height or more leaves no band that stays: nothing is copied.
    const struct {
        uint32_t edge;
        int32_t amount;
        size_t copies;
    } copies[] = {{1, 10, 1}, {1, 320, 0}, {1, 400, 0}, {0, -10, 1}, {0, -320, 0}, {0, -321, 0}};
    // The band that stays is 320 less the size of the scroll: 310 rows for 10 or -10, none for
    // 320, and less than none for 400 or -321. The recorded calls are cleared each time so that a
    // copy is counted for its own case.
    for (const auto& c : copies) {
        p.world.ClearCalls();
        ASSERT_EQ(kQelOk, p.root->CopyScrolledPixels(0, c.edge, c.amount));
        EXPECT_EQ(c.copies, p.world.Window()->Ops("Copy").size()) << c.edge << " " << c.amount;
    }
}

TEST(BlockManager, ChildrenThatMissThePositionAreRefused) {
    // A manager whose children ignore the position asked for: each covers the single position at
    // the manager's start. The first child is right by chance, and any later position falls
    // outside the child that is returned.
    struct Stray : DViewBlockManager {
        QelError CreateChild(DViewBlock** child, uint32_t) override {
            auto* text = new DTextBlock();
            const QelError e = text->Init(start, start + 1, width, kPresUnknownY, 0, context, this, source, nullptr);
            *child = text;
            return e;
        }
    };
    Pane p(Outline(5));
    ASSERT_EQ(kQelOk, p.world.initError);
    uint32_t total = 0;
    ASSERT_EQ(kQelOk, p.world.outline.GetTotalLength(&total));
    Stray stray;
    ASSERT_EQ(kQelOk, stray.Init(0, total, 240, kPresUnknownY, 0, &p.world.context, nullptr, &p.world.outline, nullptr));
    const PresArea area{0, 0, 240, 0, 0, 0, 0, 0};
    ASSERT_EQ(kQelOk, stray.SetRects(&area, &area));
    int32_t amount = 320;
    // Position 0 is served by a child over 0 to 1. The layout then asks for position 1 and gets
    // the same range again; accepting it would stack the same text without end, so the Resize has
    // to fail.
    EXPECT_EQ(ssViewErrInvalidParam, stray.Resize(1, &amount, 320)) << "the second child would not hold its position";
    int32_t h = 0;
    // Marking the height unknown forces GetHeight to measure through the children, where it meets
    // the same misplaced child.
    stray.height = kPresUnknownY;
    EXPECT_EQ(ssViewErrInvalidParam, stray.GetHeight(&h));
    DViewBlock* child = nullptr;
    // Position 7 lies outside 0 to 1. The child is refused and the output stays null, so the
    // caller has nothing to delete.
    EXPECT_EQ(ssViewErrInvalidParam, stray.MakeChild(7, &child));
    EXPECT_EQ(nullptr, child);
}

TEST(BlockManager, ScrollsPagesAndJumpsKeepTheScreenTrue) {
    Pane p(Outline(60, 3));
    ASSERT_EQ(kQelOk, p.Open());
    p.StopCaret();
    // A fixed seed makes each run take the same steps, so a failing step number can be reproduced.
    // The low 8 bits are dropped because they repeat after short periods in such a generator. From
    // seed 7 the first next(4) gives 1, a page scroll.
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 40; ++step) {
        const uint32_t kind = next(4);
        QelError e = kQelOk;
        int32_t amount = 0;
        if (kind == 0) {
            // Gives -100 to 99. Near the start of the deck part of an upward scroll has nowhere to
            // go, and the written back amount then appears in the failure message.
            amount = int32_t(next(200)) - 100;
            e = p.root->ScrollBy(0, &amount);
        } else if (kind == 1) {
            e = p.root->ScrollPage(0, next(2) == 0, &amount);
        } else if (kind == 2) {
            const uint16_t slide = uint16_t(next(60));
            p.Select(slide, uint16_t(next(2)), 2, 2);
            e = p.root->ShowSelection(2, 0);
            if (!e) {
                const PresSelectionRequest request{2, 0};
                uint32_t pair[2] = {};
                // Set to a value the call does not use as an answer, so an output left unwritten
                // cannot pass for 0, which means no scrolling is needed.
                uint8_t needs = 9;
                ASSERT_EQ(kQelOk, p.root->GetSelectionPositions(&request, pair, &needs));
                EXPECT_EQ(0, needs) << "step " << step << ": the selection shows after ShowSelection";
            }
        } else {
            amount = int32_t(next(40)) - 20;
            e = p.root->ScrollBy(0, &amount);
        }
        ASSERT_EQ(kQelOk, e) << "step " << step << " kind " << kind;
        p.StopCaret();
        // Checked after each step, not just at the end, so that a wrong pixel is pinned to the
        // operation that caused it before later scrolls can move or cover it.
        ASSERT_EQ(p.Window(), p.FreshWindow()) << "step " << step << " kind " << kind << " amount " << amount;
    }
}

TEST(BlockManager, JumpsNearAndFarBelowLandTheTargetAtTheBottom) {
    // From the first screen, targets from just below it to several windows away: the near ones are scrolled
    // to, the far ones re-laid from a new top; either way the line shows and the screen is a fresh one.
    uint32_t previousTop = 0;
    for (uint16_t slide = 4; slide < 24; ++slide) {
        for (uint16_t text : {uint16_t(0), uint16_t(1)}) {
            SCOPED_TRACE(testing::Message() << "slide " << slide << " text " << text);
            // A new pane for each target, so that each jump starts from the first screen and not
            // from where the last one ended.
            Pane p(Outline(60, 3));
            ASSERT_EQ(kQelOk, p.Open());
            p.Select(slide, text, 2, 2);
            ASSERT_EQ(kQelOk, p.root->ShowSelection(2, 0));
            const PresSelectionRequest request{2, 0};
            uint32_t pair[2] = {};
            uint8_t needs = 9;
            ASSERT_EQ(kQelOk, p.root->GetSelectionPositions(&request, pair, &needs));
            EXPECT_EQ(0, needs);
            ASSERT_GT(p.root->visibleChildren.count, 0u);
            EXPECT_EQ(0u, p.root->pendingChildren.count);
            EXPECT_EQ(0u, p.root->spareCount) << "nothing measured outlives the jump";
            // The target's slide is shown; one that was below the first screen is now its last slide.
            uint32_t s = 0, e = 0;
            ASSERT_EQ(kQelOk, p.world.outline.GetSlideRange(slide, &s, &e));
            EXPECT_LE(p.root->visibleChildren.items[0]->start, s);
            EXPECT_GE(BlockStackBack(&p.root->visibleChildren)->end, e);
            // The target's slide being the last child is what shows that it landed at the bottom.
            // Slides 4 and 5 are left out of this check, as they can lie on or at the edge of the
            // first screen.
            if (slide >= 6) EXPECT_EQ(s, BlockStackBack(&p.root->visibleChildren)->start);
            // A later target never gives an earlier top.
            const uint32_t top = p.root->visibleChildren.items[0]->start;
            // The loops visit the targets in text order, so the tops may stay equal or grow. A
            // drop would mean that the near and the far way of jumping disagree about where a
            // target belongs.
            EXPECT_GE(top, previousTop);
            previousTop = top;
            p.StopCaret();
            EXPECT_EQ(p.Window(), p.FreshWindow());
        }
    }
}

TEST(BlockManager, AJumpFailingPartWayLeavesNothingBehind) {
    // A model error at each step of a far jump: nothing measured is kept, and the next jump gives a true
    // screen.
    for (int after = 1; after <= 60; after += 3) {
        SCOPED_TRACE(testing::Message() << "failing after " << after << " calls");
        Pane p(Outline(60, 3));
        ASSERT_EQ(kQelOk, p.Open());
        p.Select(40, 1, 2, 2);
        // The failure is set relative to the calls already made, since building the world and
        // opening the pane used an unknown number. If the jump needs fewer than the given number
        // of calls, it succeeds and the run still checks the cleanup.
        p.world.model->failAt = p.world.model->totalCalls + after;
        // A jump made, or the model's own code: never a code of a line laid out from half a line.
        const QelError jumped = p.root->ShowSelection(2, 0);
        if (jumped) EXPECT_EQ(ssdmErrUnknownError, jumped);
        EXPECT_EQ(0u, p.root->spareCount);
        // Zero turns the failure off. The second jump then starts from whatever state the broken
        // one left, which is where leftover children or half-measured lines would show in the
        // pixels.
        p.world.model->failAt = 0;
        p.Select(30, 0, 1, 1);
        ASSERT_EQ(kQelOk, p.root->ShowSelection(2, 0));
        p.StopCaret();
        EXPECT_EQ(p.Window(), p.FreshWindow());
    }
}

TEST(BlockManager, EditsThroughTheDoubleKeepTheScreenTrue) {
    Pane p(Outline(30, 3));
    ASSERT_EQ(kQelOk, p.Open());
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 60; ++step) {
        // Mostly the slides on screen, sometimes one far below.
        const uint16_t slide = uint16_t(next(4) == 0 ? next(30) : next(6));
        const uint16_t object = uint16_t(next(2));
        const uint32_t length = uint32_t(p.world.model->slides[slide]->texts[object].Text().size());
        // The added 1 lets the position fall at the very end of the text, and keeps the divisor
        // above zero when an earlier edit has emptied the object.
        const uint32_t a = next(length + 1);
        const uint32_t kind = next(6);
        std::u16string text;
        uint32_t b = a, flags = 0;
        if (kind == 0) text = u"xy";
        else if (kind == 1) b = std::min(length, a + next(40)); // may run across paragraphs
        else if (kind == 2) text = u"\r";
        else if (kind == 3) flags = 2;                           // joins at a paragraph start
        else if (kind == 4 && object == 0) b = length, text = u""; // the title emptied
        else {
            int32_t amount = int32_t(next(120)) - 60;
            ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
        }
        // Kind 4 in a title replaces the text from a to the end with nothing, so the title is left
        // empty when a is 0. Kind 4 in a body scrolls first and then also comes through here, with
        // an empty text over an empty range.
        if (kind <= 4) {
            p.Select(slide, object, a, b);
            ASSERT_EQ(kQelOk, p.world.model->InsertText(reinterpret_cast<const uint16_t*>(text.data()),
                                                        uint32_t(text.size()), flags))
                << "step " << step;
            // InsertText succeeding says only that the model was changed; what the root made of
            // the change is found in changeResult.
            ASSERT_EQ(kQelOk, p.changeResult) << "step " << step << " kind " << kind;
        }
        p.StopCaret();
        ASSERT_EQ(p.Window(), p.FreshWindow()) << "step " << step << " kind " << kind << " slide " << slide;
    }
}

TEST(BlockManager, TypingReLaysOnlyItsParagraph) {
    Pane p(Outline(30, 3));
    ASSERT_EQ(kQelOk, p.Open());
    // Taken after the opening layout, so the differences below are the cost of the edit alone. The
    // final screen comparison has to stay behind these checks, as it lays out a whole screen with
    // the same engine.
    const uint64_t created = p.root->childrenCreated;
    const uint64_t lines = p.world.engine.counters.linesComputed;
    p.Select(1, 1, 5, 5);
    const char16_t x = u'x';
    ASSERT_EQ(kQelOk, p.world.model->InsertText(reinterpret_cast<const uint16_t*>(&x), 1, 0));
    ASSERT_EQ(kQelOk, p.changeResult);
    EXPECT_EQ(created, p.root->childrenCreated) << "no child made";
    EXPECT_LE(p.world.engine.counters.linesComputed - lines, 3u) << "its one-line paragraph and its neighbours";
    // A split adds a line: the blocks below move by one copy per canvas and are not laid out again.
    p.world.ClearCalls();
    const uint64_t before = p.world.engine.counters.linesComputed;
    const char16_t split = u'\r';
    ASSERT_EQ(kQelOk, p.world.model->InsertText(reinterpret_cast<const uint16_t*>(&split), 1, 0));
    ASSERT_EQ(kQelOk, p.changeResult);
    EXPECT_EQ(created, p.root->childrenCreated);
    EXPECT_LE(p.world.engine.counters.linesComputed - before, 4u);
    EXPECT_EQ(1u, p.world.Offscreen()->Ops("Copy").size()) << "the blocks below moved by one copy offscreen";
    p.StopCaret();
    EXPECT_EQ(p.Window(), p.FreshWindow());
}

TEST(BlockManager, CaretAndPenAcrossBlocks) {
    Pane p(Outline(5, 2));
    ASSERT_EQ(kQelOk, p.Open());
    // An unknown desired x makes the first vertical move take it from the caret's own place. The
    // later moves must keep that value instead of taking the x of each line they pass.
    p.world.caretState.desiredX = kPresUnknownY;
    p.Select(0, 0, 3, 3); // in "Title 1"
    uint8_t moved = 0;
    std::vector<std::pair<uint16_t, uint16_t>> objects;
    for (int k = 0; k < 4; ++k) {
        // The first argument is 1 for a move down and 0 for a move up. Each body has two one-line
        // paragraphs, so four moves down pass both of them, the next title and the first line of
        // the next body.
        ASSERT_EQ(kQelOk, p.root->MoveCaret(1, 0, &moved));
        EXPECT_EQ(1, moved);
        objects.push_back({p.world.model->selection.activeSlide, p.world.model->selection.activeText});
    }
    const std::vector<std::pair<uint16_t, uint16_t>> down = {{0, 1}, {0, 1}, {1, 0}, {1, 1}};
    EXPECT_EQ(down, objects) << "title, body, body, next title, next body";
    const int32_t x = p.world.caretState.desiredX;
    EXPECT_NE(kPresUnknownY, x) << "the desired x is kept";
    for (int k = 0; k < 4; ++k) ASSERT_EQ(kQelOk, p.root->MoveCaret(0, 0, &moved));
    EXPECT_EQ(0, p.world.model->selection.activeSlide);
    EXPECT_EQ(0, p.world.model->selection.activeText);
    EXPECT_EQ(x, p.world.caretState.desiredX);

    // Shift+down extends within one text object only.
    p.Select(0, 1, 0, 0);
    p.world.caretState.desiredX = kPresUnknownY;
    // The body has two lines, so four extending moves would run into the next slide if nothing
    // held them. The anchor has to stay at 0 throughout.
    for (int k = 0; k < 4; ++k) ASSERT_EQ(kQelOk, p.root->MoveCaret(1, kCaretExtend, &moved));
    EXPECT_EQ(0, p.world.model->selection.activeSlide);
    EXPECT_EQ(1, p.world.model->selection.activeText);
    EXPECT_EQ(0u, p.world.model->selection.anchorPosition);

    // A pen drag from the title into the body keeps the selection in the title.
    DViewBlock* slide = p.root->visibleChildren.items[0];
    // Both points are taken relative to the first slide block: 5 pixels down is within the title,
    // 30 is past it in the body.
    const CanvasPoint down1{40, slide->visible.y + 5};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, p.root->OnPenDown(0, 1, 0, &down1, &handled));
    EXPECT_EQ(0, p.world.model->selection.anchorText);
    const CanvasPoint into{60, slide->visible.y + 30};
    ASSERT_EQ(kQelOk, p.root->OnPenMove(0, 0, 0, &into, &handled));
    EXPECT_EQ(0, p.world.model->selection.activeSlide);
    EXPECT_EQ(0, p.world.model->selection.activeText) << "the active end stays in the anchor's text object";
}

TEST(BlockManager, EdgeMovesKeepTheChildrenEdgeToEdgeAndDropThoseLeftAtHeightZero) {
    Pane p(Outline(20, 2));
    ASSERT_EQ(kQelOk, p.Open());
    p.StopCaret();
    // The visible children stand edge to edge from the root's top, hold consecutive ranges, and none
    // shows nothing (a lone child of an empty area excepted).
    auto children = [&](const char* what) {
        // The sum runs in 64 bits and must meet each child's top in turn. The end of one child
        // must equal the start of the next, so a slide dropped from the middle is caught even when
        // the pixels still add up.
        const DViewBlockManager& r = *p.root;
        int64_t y = r.visible.y;
        for (uint32_t k = 0; k < r.visibleChildren.count; ++k) {
            const DViewBlock* c = r.visibleChildren.items[k];
            EXPECT_EQ(y, c->visible.y) << what << ": child " << k;
            if (r.visibleChildren.count > 1 || r.visible.height > 0) EXPECT_GT(c->visible.height, 0) << what << ": child " << k;
            if (k + 1 < r.visibleChildren.count) EXPECT_EQ(c->end, r.visibleChildren.items[k + 1]->start) << what;
            y += c->visible.height;
        }
        EXPECT_EQ(int64_t(r.visible.y) + r.visible.height, y) << what << ": the children fill the area";
    };
    children("opened");
    const struct {
        const char* what;
        uint32_t edge; // 0 top, 1 bottom
        int32_t amount; // top: > 0 shrinks; bottom: < 0 shrinks
        bool dropsFirst, dropsLast; // a child at that end went
    } moves[] = {
        {"the bottom up by 100", 1, -100, false, true},
        {"the bottom down by 100", 1, 100, false, false},
        {"the top down by 90", 0, 90, true, false},
        {"the top up by 90", 0, -90, false, false},
        {"the bottom up by a pixel", 1, -1, false, false},
        {"the top down to a pixel above the bottom", 0, 318, true, false},
        {"the top up again", 0, -318, false, false},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        ASSERT_GT(p.root->visibleChildren.count, 0u);
        // Remembered before the move, because a dropped child is deleted and its pointer must not
        // be used afterwards. Looking up the start position tells whether a child holding it is
        // still there.
        const uint32_t firstStart = p.root->visibleChildren.items[0]->start;
        const uint32_t lastStart = BlockStackBack(&p.root->visibleChildren)->start;
        const int32_t height = p.root->visible.height;
        if (m.edge == 0 && m.amount < 0) {
            // The top grows into what was measured above it first, as a scroll does.
            int32_t measured = 0;
            ASSERT_EQ(kQelOk, p.root->ScrollTowardsStart(2, m.amount, &measured, nullptr, kPresUnknown));
            ASSERT_EQ(m.amount, measured);
        }
        int32_t amount = m.amount;
        ASSERT_EQ(kQelOk, p.root->Resize(m.edge, &amount, m.amount));
        EXPECT_EQ(m.amount, amount) << "the whole move was made";
        // The amount is a movement down the screen, so its sign means opposite things at the two
        // edges: -90 at the top makes the area 90 taller, -100 at the bottom makes it 100 shorter.
        const int32_t grew = (m.edge == 0) ? -m.amount : m.amount;
        EXPECT_EQ(height + grew, p.root->visible.height);
        children(m.what);
        DViewBlock* found = nullptr;
        if (m.dropsFirst)
            EXPECT_NE(kQelOk, BlockStackFindPosition(&p.root->visibleChildren, firstStart, &found, nullptr));
        if (m.dropsLast)
            EXPECT_NE(kQelOk, BlockStackFindPosition(&p.root->visibleChildren, lastStart, &found, nullptr));
        p.StopCaret();
        EXPECT_EQ(p.Window(), p.FreshWindow());
    }
}

TEST(BlockManager, LayoutOnDemandInALongOutline) {
    // The first screen of a five-slide deck is the reference for the work a screen costs.
    Pane small(Outline(5, 8)); // five slides fill the pane
    ASSERT_EQ(kQelOk, small.Open());
    // The reference counts as the price of one screen only if these five slides really fill the
    // pane.
    ASSERT_EQ(320, small.root->visible.height);
    const uint64_t reference = small.world.engine.counters.linesComputed;

    Pane p(Outline(1000, 8));
    ASSERT_EQ(kQelOk, p.Open());
    const uint32_t meeting = p.root->visibleChildren.count;
    EXPECT_LE(p.root->childrenCreated, uint64_t(meeting) + 2);
    // Allows a tenth more lines than the reference, rounded down: 44 for a reference of 40. Work
    // that grew with the 1000 slides would go far past it.
    EXPECT_LE(p.world.engine.counters.linesComputed, reference + reference / 10);
    for (const uint16_t slide : {uint16_t(500), uint16_t(999)}) {
        p.Select(slide, 1, 0, 0);
        // Both counters are cleared in each pass, so they cover the jump alone and not the opening
        // or the screen comparison at the end of the pass before.
        p.root->childrenCreated = 0;
        p.world.engine.counters = PresEngineCounters{};
        ASSERT_EQ(kQelOk, p.root->ShowSelection(2, 0));
        const uint32_t live = p.root->visibleChildren.count + p.root->pendingChildren.count;
        EXPECT_LE(live, p.root->visibleChildren.count + 2u) << slide;
        // A far jump measures back from the target's line for the new top, paragraph by paragraph, and lays
        // the new screen out from it with the children and the lines that measuring made: no more children
        // than the screen's and the target's, and about a first screen's lines, whatever the deck's length.
        EXPECT_LE(p.root->childrenCreated, uint64_t(p.root->visibleChildren.count) + 2) << slide;
        EXPECT_LE(p.world.engine.counters.linesComputed, reference + reference / 10) << slide;
        uint32_t s = 0, e = 0;
        ASSERT_EQ(kQelOk, p.world.outline.GetSlideRange(slide, &s, &e));
        EXPECT_LE(p.root->visibleChildren.items[0]->start, s);
        EXPECT_GE(BlockStackBack(&p.root->visibleChildren)->end, s) << slide;
        p.StopCaret();
        EXPECT_EQ(p.Window(), p.FreshWindow()) << slide;
    }
}

TEST(BlockManager, FaultsGiveACodeOrASaneLayout) {
    const struct Case {
        const char* what;
        int32_t pixels;
        int failAfter; // counted model calls from the opening on; 0: none
    } cases[] = {
        {"a one-pixel pane", 1, 0},
        {"a model error while the pane is laid out", 320, 40},
        {"a model error later, while scrolling", 320, 400},
    };
    for (const Case& c : cases) {
        Pane p(Outline(20, 2));
        ASSERT_EQ(kQelOk, p.world.initError);
        // Counted from before Open, so a small number strikes during the layout and a large one
        // while scrolling or jumping. Where exactly it strikes is not fixed, hence both outcomes
        // are accepted below.
        if (c.failAfter) p.world.model->failAt = p.world.model->totalCalls + c.failAfter;
        const QelError opened = p.Open(c.pixels);
        if (opened) {
            // A failed opening must pass on the model's own code. There is no usable layout after
            // it, so the remaining steps are skipped for this case.
            EXPECT_EQ(ssdmErrUnknownError, opened) << c.what;
            continue;
        }
        for (int k = 0; k < 20; ++k) {
            // One step of 15 up, then two of 25 down. The very first asks to go up from the start
            // of the text, and over the run the pane drifts downwards, so both edges are used.
            int32_t amount = k % 3 == 0 ? -15 : 25;
            const QelError e = p.root->ScrollBy(0, &amount);
            EXPECT_TRUE(e == kQelOk || e == ssdmErrUnknownError) << c.what << std::hex << e;
            EXPECT_GE(p.root->visible.height, 0) << c.what;
            EXPECT_LE(p.root->visible.height, c.pixels) << c.what;
        }
        p.Select(15, 1, 0, 0);
        const QelError shown = p.root->ShowSelection(2, 0);
        EXPECT_TRUE(shown == kQelOk || shown == ssdmErrUnknownError) << c.what;
        EXPECT_EQ(0u, p.root->spareCount) << c.what;
    }
    // Heights near 32 bits: sums stay below the unknown value instead of wrapping.
    Pane p(Outline(3));
    ASSERT_EQ(kQelOk, p.Open());
    // Added together, these two give 0xfffd0000, which does not fit a signed 32-bit value and
    // would come out negative.
    p.root->height = 0x7fff0000;
    p.root->visible.contentY = 0x7ffe0000;
    uint32_t position = 0, top = 0;
    int32_t contentY = 0, offset = 0;
    ASSERT_EQ(kQelOk, p.root->GetStartPosition(&position, &contentY, &top, &offset));
    DViewBlock* first = p.root->visibleChildren.items[0];
    first->height = 0x7ff00000;
    p.root->RecomputeKnownHeight();
    // The sum over the children has to be either a positive height or the unknown mark. A negative
    // height would send later layout the wrong way.
    EXPECT_TRUE(p.root->height == kPresUnknownY || p.root->height > 0);
    // The record already holds 0x7ff00000 and is given as much again. The plain sum 0xffe00000
    // would read as a negative shift and move blocks up instead of down.
    p.root->shiftRecord.accumulated = 0x7ff00000;
    p.root->RecordShift(0, 10, 0x7ff00000, 0, 0x7ff00000, 0, first);
    EXPECT_GT(p.root->shiftRecord.accumulated, 0) << "no wrap into a negative shift";
    EXPECT_GT(p.root->shiftRecord.overflow, 0);
    p.root->shiftRecord = PresShiftRecord{};
}

TEST(BlockManager, SelectionStatesAndRevealsFromAboveAndBelow) {
    Pane p(Outline(40, 3));
    ASSERT_EQ(kQelOk, p.Open());
    int32_t amount = 300;
    ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount)); // slides before and after the pane
    // Ranges are half open: first belongs to the first child, last already to the slide after the
    // last child. Having scrolled down also keeps first - 30 from wrapping below zero.
    const uint32_t first = p.root->visibleChildren.items[0]->start;
    const uint32_t last = BlockStackBack(&p.root->visibleChildren)->end;
    const uint32_t inside = p.root->visibleChildren.items[2]->start + 2;
    const struct Case {
        const char* what;
        // State 0 means that the selection shows, 2 that it lies wholly outside the pane. Merely
        // touching a child's boundary counts as outside: a range from last onwards shares no
        // position with the last child.
        uint32_t s, e, state;
    } cases[] = {
        {"covers more than every visible child", first - 5, last + 5, 0},
        {"starts at the last child's end", last, last + 20, 2},
        {"ends at the first child's start", first - 30, first, 2},
        {"within one shown child", inside, inside + 3, 0},
        {"from a shown child to below the pane", inside, last + 40, 0},
    };
    for (const Case& c : cases) {
        const PresSelectionRequest request{2, 1};
        uint32_t state = 9;
        ASSERT_EQ(kQelOk, p.root->CheckSelectionVisible(c.s, c.e, &request, 240, 320, &state)) << c.what;
        EXPECT_EQ(c.state, state) << c.what;
    }
    // The second field of the request takes 0 and 1 in these tests; 3 is refused with a code
    // instead of being read as one of them.
    const PresSelectionRequest wrong{2, 3};
    uint32_t state = 0;
    EXPECT_EQ(ssViewErrInvalidParam, p.root->CheckSelectionVisible(1, 2, &wrong, 240, 320, &state));

    // A selection end before the pane is brought in from above, one after it from below.
    const struct Reveal {
        uint16_t slide;
        bool above;
    } reveals[] = {{0, true}, {39, false}, {uint16_t(SlideOf(p, last) + 1), false}};
    for (const Reveal& r : reveals) {
        p.Select(r.slide, 1, 0, 0);
        const PresSelectionRequest request{2, 0};
        uint32_t pair[2] = {};
        uint8_t needs = 0;
        ASSERT_EQ(kQelOk, p.root->GetSelectionPositions(&request, pair, &needs));
        ASSERT_EQ(1, needs);
        // The target is both input and output. The limit of 319 is one less than the window
        // height, matching the largest scroll; mode and distance start at 0 and are filled in by
        // the call.
        PresScrollTarget t;
        t.mode = 0;
        t.limit = 319;
        t.windowHeight = 320;
        t.limitApplies = 1;
        t.distance = 0;
        ASSERT_EQ(kQelOk, p.root->GetSelectionScrollTarget(pair[0], pair[1], 2, 0, &t)) << r.slide;
        // Mode 2 stands for a target above, 1 for one below, and a known distance carries the same
        // direction in its sign. The distance may also come back unknown, and then the mode alone
        // is checked.
        EXPECT_EQ(r.above ? 2u : 1u, t.mode) << r.slide;
        if (t.distance != kPresUnknownY) EXPECT_EQ(r.above, t.distance < 0) << r.slide;
        // Finding the target can leave measured children waiting. The pane is never scrolled in
        // this loop, so they are cleared to let the next target start from the same state.
        BlockStackClear(&p.root->pendingChildren);
    }
}

namespace {

// A parent that agrees to each shift and writes down what it was asked for. It behaves as if its
// own area ended at y 400, and it leaves out the requester.
struct ParentShifter : IMidBlockShifter {
    QelError GetShiftOffset(int32_t y, int32_t* room) override {
        *room = 400 - y;
        return kQelOk;
    }
    QelError ShiftBlocks(int32_t y, int32_t amount, int32_t shift, void*) override {
        calls.push_back({y, amount, shift});
        return kQelOk;
    }
    std::vector<std::vector<int32_t>> calls;
};

} // namespace

TEST(BlockManager, AShiftBeyondTheRoomGoesToTheParentFirstAsOverflow) {
    Pane p(Outline(2), true);
    ASSERT_EQ(kQelOk, p.world.initError);
    std::string notes;
    // Thirty one-line paragraphs of 10 pixels each make about 300 pixels of text, well more than
    // the block's 100, so there is text left to show when the block grows.
    for (int k = 0; k < 30; ++k) notes += "notes line\r";
    p.world.model->slides[0]->notes = std::u16string(notes.begin(), notes.end());
    p.world.model->slides[0]->hasNotes = true;
    // The notes were changed directly in the model, without a message, so the flattener has to be
    // built again or it would still give the range of the old notes.
    ASSERT_EQ(kQelOk, p.world.notes.Build(p.world.model));
    ParentShifter parent;
    DNoteBlock block;
    uint32_t s = 0, e = 0;
    ASSERT_EQ(kQelOk, p.world.notes.GetObjectRange(0, kPresNotesText, &s, &e));
    ASSERT_EQ(kQelOk, block.Init(s, e, 240, kPresUnknownY, 0, &p.world.context, &parent, &p.world.notes, nullptr));
    const PresArea area{0, 0, 240, 0, 0, 0, s, 0};
    ASSERT_EQ(kQelOk, block.SetRects(&area, &area));
    int32_t amount = 100;
    ASSERT_EQ(kQelOk, block.Resize(1, &amount, 100));
    ASSERT_EQ(100, block.visible.height);
    DViewBlock* child = block.visibleChildren.items[0];
    // The child grew by 80 at y 50; what it pushes reaches 200 below, past the block's bottom at 100.
    ASSERT_EQ(kQelOk, block.ShiftBlocks(50, 200, 80, child));
    ASSERT_EQ(1u, parent.calls.size());
    EXPECT_EQ((std::vector<int32_t>{100, 150, 80}), parent.calls[0]) << "the excess over the room, below the block";
    EXPECT_EQ(80, block.shiftRecord.overflow);
    EXPECT_EQ(80, block.shiftRecord.accumulated);
    ASSERT_EQ(kQelOk, block.ApplyShift());
    // The bottom edges move down by the overflow (to 180), then the block fills the affected region to its
    // end at 250: its text goes on below.
    EXPECT_EQ(250, block.visible.height);
    EXPECT_EQ(block.visible.height, block.drawn.height);
    EXPECT_EQ(nullptr, block.shiftRecord.requester) << "the record is cleared";
    // Without a parent the excess stays: nothing is handed up.
    DNoteBlock root;
    ASSERT_EQ(kQelOk, root.Init(s, e, 240, kPresUnknownY, 0, &p.world.context, nullptr, &p.world.notes, nullptr));
    ASSERT_EQ(kQelOk, root.SetRects(&area, &area));
    amount = 100;
    ASSERT_EQ(kQelOk, root.Resize(1, &amount, 100));
    // The same shift is accepted by a notes block without a parent, while a slide block refuses
    // it: this kind of block can be a root and then keeps the shift to itself.
    ASSERT_EQ(kQelOk, root.ShiftBlocks(50, 200, 80, root.visibleChildren.items[0]));
    EXPECT_EQ(0, root.shiftRecord.overflow);
}

TEST(BlockManager, TheNotesPaneScrollsTrue) {
    std::string deck = "slide 1\n";
    // Each paragraph has at least 57 characters, or 342 pixels at 6 each, so it cannot fit on one
    // line of the 240 pixel pane. Scrolls therefore also stop in the middle of a paragraph.
    for (int k = 0; k < 120; ++k) deck += "notes a notes paragraph that wraps over two lines of the pane " + std::to_string(k) + "\n";
    Pane p(deck, true);
    ASSERT_EQ(kQelOk, p.Open());
    p.StopCaret();
    uint32_t seed = 3;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 20; ++step) {
        int32_t amount = 0;
        const uint32_t kind = next(3);
        if (kind == 0) {
            amount = int32_t(next(300)) - 150;
            ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
        } else if (kind == 1) {
            ASSERT_EQ(kQelOk, p.root->ScrollPage(0, next(3) != 0, &amount));
        } else {
            // The number drawn is relative to the notes text, which is what Select expects, and
            // stays below the length of the range.
            const uint32_t at = next(p.root->end - p.root->start);
            p.Select(0, kPresNotesText, at, at);
            ASSERT_EQ(kQelOk, p.root->ShowSelection(2, 0));
        }
        p.StopCaret();
        ASSERT_EQ(p.Window(), p.FreshWindow()) << "step " << step << " kind " << kind;
    }
}

namespace {

// Timers that never fire: the caret shows its bar at once and blinks no further.
struct StillTimers : ITimerManager {
    // Gives out an id as if the timer ran, so the caret starts normally, but the callback is
    // dropped and never called.
    QelError StartTimer(uint32_t, ITimerManagerCallback*, uintptr_t, uint32_t* id) override {
        *id = 1;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t*) override {
        return generalErrNotImplemented;
    }
    QelError StopTimer(uint32_t) override { return kQelOk; }
    QelError IsTimerActive(uint32_t, uint8_t* active) override {
        *active = 0;
        return kQelOk;
    }
};

// Answers 1 whenever it is asked. The caret reaches it through the callback list set up in the
// test below.
struct OpenGate : IBackgroundDrawBlocker {
    int OnBackgroundDraw() override { return 1; }
};

} // namespace

TEST(BlockManager, TheCaretBarStandsWhereTappedAndBlankIsConsumedFirst) {
    Pane p(Outline(3, 2));
    ASSERT_EQ(kQelOk, p.Open());
    StillTimers timers;
    OpenGate gate;
    CallbackList callbacks;
    CallbackListInit(&callbacks);
    callbacks.enabled = 1;
    callbacks.state = 3;
    ASSERT_EQ(kQelOk, CallbackListAddContext(&callbacks, &gate));
    ASSERT_EQ(kQelOk, p.world.caret.Initialize(&timers, &p.world.canvas, &callbacks));
    // A tap in the second body line of the first slide, left of the middle of its fifth character.
    auto* slide = dynamic_cast<DViewBlockManager*>(p.root->visibleChildren.items[0]);
    ASSERT_NE(nullptr, slide);
    ASSERT_EQ(2u, slide->visibleChildren.count) << "the title and the body";
    const int32_t lineTop = slide->visibleChildren.items[1]->visible.y + 10; // the body's second line
    // The x of 38 is made of 12 up to where the line's text begins, 24 for four characters of 6,
    // and 2 more. That is short of the fifth character's middle at 3, so the nearer gap is the one
    // before it, at 36.
    const CanvasPoint tap{4 * 6 + 2 + 12, lineTop + 5};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, p.root->OnPenDown(0, 1, 0, &tap, &handled));
    ASSERT_EQ(kQelOk, p.root->OnPenUp(0, 0, 0, &tap, &handled));
    const CanvasRect bar = p.world.caret.caretRect;
    ASSERT_EQ(1, p.world.caret.drawn);
    FixedMetricCanvas* w = p.world.Window();
    // Two neighbouring columns are read half-way down the line, so the bar must be at least two
    // pixels wide and really drawn, not just noted in caretRect.
    EXPECT_EQ(0x000000u, w->PixelAt(bar.x, lineTop + 5)) << "the bar at the tap, " << bar.x;
    EXPECT_EQ(0x000000u, w->PixelAt(bar.x + 1, lineTop + 5));
    EXPECT_LE(std::abs(bar.x + 1 - tap.x), 4) << "between the characters the tap fell between";
    EXPECT_GE(bar.y, lineTop);
    EXPECT_LE(bar.y + bar.height, lineTop + 10);
    (void)p.world.caret.StopBlinking();
    // The gate, the timers and the list are declared after p and so are destroyed before it. The
    // caret inside p is stopped and the list emptied while they still exist.
    CallbackListClear(&callbacks);
    p.world.caret.canvasManager = nullptr;

    // Past the end of short content the pane shows blank; scrolling back takes the blank first.
    int32_t amount = 300;
    ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
    // The amount now holds what the first scroll wrote back, not necessarily 300. The two scrolls
    // together pass the end of the three slides.
    ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
    const uint32_t firstBefore = p.root->visibleChildren.count ? p.root->visibleChildren.items[0]->start : 0;
    amount = -5;
    ASSERT_EQ(kQelOk, p.root->ScrollBy(0, &amount));
    EXPECT_EQ(-5, amount);
    // The 5 pixels must come out of the blank at the bottom first, which leaves the first child
    // where it was. The pane may also be wholly blank and have no child at all, hence the test of
    // the count.
    if (p.root->visibleChildren.count) EXPECT_EQ(firstBefore, p.root->visibleChildren.items[0]->start);
    EXPECT_EQ(p.Window(), p.FreshWindow());
}

}  // namespace vistrel
