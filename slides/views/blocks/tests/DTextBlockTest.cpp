// The text block over the notes of the model double on the fixed-metric canvas: every line is 10 pixels
// high (ascent 8, descent 2) and holds 37 characters (240 pixels less the 18 kept for the note marker).
#include "slides/views/blocks/DTextBlock.h"

#include "slides/views/text/tests/EngineTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

// Paragraphs of nine letters and a paragraph end: one line each.
std::string ShortParagraphs(int count) {
    // The slide line comes first because the notes lines below it belong to that slide. Nine
    // letters and a paragraph end make ten positions, so paragraph k covers [10k, 10k + 10), and a
    // count of 400 gives a block over [0, 4000).
    std::string notes = "slide 1\n";
    for (int k = 0; k < count; ++k) notes += "notes abcdefghi\n";
    return notes;
}

// The block is handed the address of the world's context, so the world is declared before it:
// members are destroyed in reverse order, and the block goes while its context still exists.
struct BlockWorld {
    explicit BlockWorld(const std::string& deck) : world(deck) {}
    // A block over slide 0's notes shown from its top, nothing visible yet.
    QelError Place(DPowerPointFlattener* source, uint16_t slide, uint16_t object, int32_t width = 240) {
        // A constructor cannot return an error, so a failed setup is kept in initError and handed
        // on here, where the test's ASSERT stops before the source is touched.
        if (world.initError) return world.initError;
        uint32_t s = 0, e = 0;
        if (QelError error = source->GetObjectRange(slide, object, &s, &e)) return error;
        if (QelError error = block.Init(s, e, width, kPresUnknownY, 0, &world.context, nullptr, source, nullptr))
            return error;
        // The content y is 0 and the top position is left unknown, so SetRects has to find the top
        // line itself. The area's height is 0: no line shows until a test calls Resize.
        const PresArea top{0, 0, width, 0, 0, 0, kPresUnknown, 0};
        return block.SetRects(&top, &top);
    }
    EngineWorld world;
    DTextBlock block;
};

// Tells whether the line table was extended or started again: extending downward keeps the old
// first line, starting afresh replaces it. The check does not stop the test, so a failed GetLine
// is reported and the caller still gets a value to compare.
uint32_t FirstLineStart(DTextBlock& block) {
    LineInfo first{};
    EXPECT_EQ(kQelOk, block.lines->GetLine(0, &first));
    return first.start;
}

} // namespace

TEST(TextBlockLines, NearRequestsExtendFarOnesStartAfreshAtTheirParagraph) {
    BlockWorld w(ShortParagraphs(400)); // [0, 4000)
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, 0x8000));
    LineInfo line{};
    ASSERT_EQ(kQelOk, w.block.GetLineAt(0, false, nullptr, &line));
    EXPECT_EQ(10u, w.block.lines->EndPosition());
    // The distance counts from the end of the laid-out lines, which is 10 after the first request.
    // 1,499 further is position 1509, and the table still begins at 0. 1,500 further is 1510, and
    // the table begins at that paragraph instead.
    const struct Case {
        uint32_t ahead;
        uint32_t firstStart;
    } cases[] = {{1499, 0}, {1500, 1510}};
    for (const Case& c : cases) {
        // Each case needs the same one-line table again, since the distance is measured from its
        // end and the case before has moved that end.
        w.block.lines->Reset();
        ASSERT_EQ(kQelOk, w.block.GetLineAt(0, false, nullptr, &line));
        const uint32_t p = 10 + c.ahead;
        ASSERT_EQ(kQelOk, w.block.GetLineAt(p, false, nullptr, &line)) << c.ahead;
        // Lines begin at multiples of ten here, so taking off the remainder gives the line's
        // start: 1509 gives 1500, and 1510 gives 1510.
        EXPECT_EQ(p - p % 10, line.start) << c.ahead;
        EXPECT_EQ(c.firstStart, FirstLineStart(w.block)) << c.ahead;
    }
    // With an alternate table the far request is answered there and the block's own lines stay.
    w.block.lines->Reset();
    ASSERT_EQ(kQelOk, w.block.GetLineAt(0, false, nullptr, &line));
    DLineManager alternate(kPresLineTableErrors);
    ASSERT_EQ(kQelOk, alternate.Initialize());
    // Position 3000 is 2,990 past the laid-out end, far enough to make the block drop its own
    // lines if no other table were given. The checks below see the one line from 0 still there.
    ASSERT_EQ(kQelOk, w.block.GetLineAt(3000, false, &alternate, &line));
    EXPECT_EQ(3000u, line.start);
    EXPECT_EQ(0u, FirstLineStart(w.block));
    EXPECT_EQ(1u, w.block.lines->Count());
    // A request above the laid-out lines is put in front of them.
    w.block.lines->Reset();
    // On an empty table this lays out [2000, 2010) alone. The request for 1000 must then fill the
    // whole stretch between, as the table has to stay without gaps: it ends up covering [1000,
    // 2010).
    ASSERT_EQ(kQelOk, w.block.GetLineAt(2000, false, nullptr, &line));
    ASSERT_EQ(kQelOk, w.block.GetLineAt(1000, false, nullptr, &line));
    EXPECT_EQ(1000u, FirstLineStart(w.block));
    EXPECT_EQ(2010u, w.block.lines->EndPosition());

    // The block end: only with the at-end flag.
    ASSERT_EQ(kQelOk, w.block.GetLineAt(4000, true, nullptr, &line));
    // The range is half open, so 4000 belongs to no line. The at-end flag makes it mean the end of
    // the last line, [3990, 4000); the same request without the flag is refused.
    EXPECT_EQ(3990u, line.start);
    EXPECT_EQ(ssViewErrIndexOutOfRange, w.block.GetLineAt(4000, false, nullptr, &line));
    EXPECT_EQ(ssViewErrInvalidParam, w.block.GetLineAt(5, false, nullptr, nullptr));
}

// The far request lies 2,490 positions past the first line's end, beyond the distance at which the
// notes block starts afresh at the paragraph. Here the restart goes back to the start of the text
// object, and the 250 lines before the answer are laid out as well.
TEST(TextBlockLines, TheOutlineRestartsAtItsTextObject) {
    std::string deck = "slide 1\ntext 1\n";
    for (int k = 0; k < 300; ++k) deck += "para 0 abcdefghi\n"; // a body of 3000 characters
    BlockWorld w(deck);
    ASSERT_EQ(kQelOk, w.Place(&w.world.outline, 0, 0));
    const uint32_t bodyStart = w.block.start;
    LineInfo line{};
    ASSERT_EQ(kQelOk, w.block.GetLineAt(bodyStart, false, nullptr, &line));
    ASSERT_EQ(kQelOk, w.block.GetLineAt(bodyStart + 2500, false, nullptr, &line));
    EXPECT_EQ(bodyStart, FirstLineStart(w.block)) << "no paragraph starts in the outline: from the object's start";
    EXPECT_EQ(bodyStart + 2500, line.start);

    // Walking up from the body's end (a jump measuring back) lays out only the paragraphs it passes: each
    // found by reading back to the paragraph end before it, not from the object's start.
    w.block.lines->Reset();
    // The table, the engine and its counters are all cleared, so that lines from the far request
    // above can neither answer the walk nor be counted in it.
    w.world.engine.Reset();
    w.world.engine.counters = PresEngineCounters{};
    uint32_t top = 0;
    // Both start at -1, a value the call must not leave behind, so the expected 0 for the
    // shortfall proves that it was written.
    int32_t excess = -1, shortfall = -1;
    // Lines of 10 pixels are added upward from the end until 25 is reached: 10, 20, 30. The third
    // line overshoots by 5, which is the excess, and the shortfall is 0 because the text did not
    // run out first.
    ASSERT_EQ(kQelOk, w.block.FindLineAboveHeight(25, w.block.end, &top, &excess, &shortfall));
    EXPECT_EQ(w.block.end - 30, top) << "three one-line paragraphs of ten characters";
    EXPECT_EQ(5, excess);
    EXPECT_EQ(0, shortfall);
    EXPECT_LE(w.world.engine.counters.linesComputed, 3u);
}

TEST(TextBlockGeometry, SetRectsGrowthAndBoundaries) {
    BlockWorld w(ShortParagraphs(3)); // three lines, 30 characters
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, 0x8000));
    EXPECT_EQ(0u, w.block.visible.topPosition);
    EXPECT_EQ(0, w.block.height) << "content y 0 makes an unknown height 0";

    // Growing past the last line draws what there is and reports less.
    int32_t amount = 100;
    // The amount goes in as the wish and comes out as what was done. Three lines fill 30 of the
    // 100 pixels, and since the last line was reached the block is marked complete.
    ASSERT_EQ(kQelOk, w.block.Resize(1, &amount, 100));
    EXPECT_EQ(30, amount);
    EXPECT_EQ(30, w.block.visible.height);
    EXPECT_EQ(30, w.block.height);
    EXPECT_EQ(1, w.block.complete);
    EXPECT_EQ(3u, w.world.Window()->Ops("Copy").size()) << "each line copied to the window once";

    // A y on a boundary goes to the line above it, so 10 still finds the line from 0 and 11 the
    // one from 10. The bottom edge, 30, is refused even so, and so is -1 above the top.
    const struct {
        int32_t y;
        uint32_t lineStart;
        QelError result;
    } ys[] = {{0, 0, kQelOk}, {10, 0, kQelOk}, {11, 10, kQelOk}, {29, 20, kQelOk}, {30, 0, ssViewErrIndexOutOfRange},
              {-1, 0, ssViewErrIndexOutOfRange}};
    for (const auto& c : ys) {
        LineInfo line{};
        ASSERT_EQ(c.result, w.block.GetLineAtY(c.y, &line)) << c.y;
        // The rows that expect an error carry a line start of 0 only as a filler, so it is
        // compared just for the rows that succeed.
        if (!c.result) {
            EXPECT_EQ(c.lineStart, line.start) << c.y << ": a boundary belongs to the upper line";
        }
    }
    int32_t top = 0;
    ASSERT_EQ(kQelOk, w.block.GetLineTopY(25, &top));
    EXPECT_EQ(20, top);
    // Position 30 is the block's end, one past the last character. It is answered with the top of
    // the last line, 20, the same as position 25 inside that line.
    ASSERT_EQ(kQelOk, w.block.GetLineTopY(30, &top)) << "the last visible line holds its end";
    EXPECT_EQ(20, top);

    // Growing at the top at the block's first line: only its hidden part.
    BlockWorld v(ShortParagraphs(3));
    ASSERT_EQ(kQelOk, v.world.initError);
    uint32_t s = 0, e = 0;
    ASSERT_EQ(kQelOk, v.world.notes.GetObjectRange(0, 0x8000, &s, &e));
    ASSERT_EQ(kQelOk, v.block.Init(s, e, 240, kPresUnknownY, 0, &v.world.context, nullptr, &v.world.notes, nullptr));
    // The area begins 4 pixels into the first line, by content y and by line offset alike. Place
    // always starts at offset 0, so this block is set up by hand.
    const PresArea cut{0, 0, 240, 0, 0, 4, 0, 4};
    ASSERT_EQ(kQelOk, v.block.SetRects(&cut, &cut));
    // Edge 0 is the top, and a negative amount grows the area upward. Of the 20 pixels asked for
    // only the 4 hidden ones exist above, so -4 comes back.
    int32_t up = -20;
    ASSERT_EQ(kQelOk, v.block.Resize(0, &up, -20));
    EXPECT_EQ(-4, up);
}

TEST(TextBlockGeometry, ContainsYHeightsAndScrollFlags) {
    BlockWorld w(ShortParagraphs(50));
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, 0x8000));
    int32_t amount = 100;
    ASSERT_EQ(kQelOk, w.block.Resize(1, &amount, 100));
    EXPECT_EQ(100, amount);
    // The block's height covers only what has been laid out so far, 100 of 500 pixels, and
    // complete stays 0. The full height has to be asked for with GetHeight.
    EXPECT_EQ(100, w.block.height);
    EXPECT_EQ(0, w.block.complete);
    // The bottom edge counts as inside: 100 is in and 101 is not. GetLineAtY differs, as it
    // refuses a y equal to the visible height.
    const struct {
        int32_t y;
        uint8_t inside;
    } ys[] = {{99, 1}, {100, 1}, {101, 0}};
    for (const auto& c : ys) {
        uint8_t inside = 9;
        ASSERT_EQ(kQelOk, w.block.ContainsY(c.y, &inside));
        EXPECT_EQ(c.inside, inside) << c.y;
    }
    // Asking for the known height measures nothing and gives the unknown value while the block is
    // incomplete. GetHeight lays out the rest, 50 lines of 10 pixels, and from then on the known
    // height is 500.
    EXPECT_EQ(kPresUnknownY, w.block.GetKnownHeight());
    int32_t full = 0;
    ASSERT_EQ(kQelOk, w.block.GetHeight(&full));
    EXPECT_EQ(500, full);
    EXPECT_EQ(500, w.block.GetKnownHeight());

    int32_t out = 0;
    uint8_t done = 0;
    EXPECT_EQ(ssViewErrInvalidParam, w.block.Scroll(0, 1, 10, &out, &done));
    // The answer is capped at what is left: 500 pixels of text less the 100 that show. The later
    // request upward finds nothing above, so neither this call nor the next has moved the block's
    // top.
    ASSERT_EQ(kQelOk, w.block.Scroll(2, 0, 1000, &out, &done));
    EXPECT_EQ(400, out) << "mode 2: what lies below the visible bottom";
    // 15 pixels would stop in the middle of the second line, so the distance is cut to the 10 of
    // the first.
    ASSERT_EQ(kQelOk, w.block.Scroll(1, 0, 15, &out, &done));
    EXPECT_EQ(10, out) << "mode 1: whole lines";
    EXPECT_EQ(1, done);
    ASSERT_EQ(kQelOk, w.block.Scroll(0, 0, -15, &out, &done));
    EXPECT_EQ(0, out) << "at the top nothing lies above";

    // The height is read and written: 25 goes in and what could not be filled comes out, here 0.
    // Three lines up from the end at 500 give position 470, with 30 - 25 = 5 pixels too many.
    int32_t height = 25;
    uint32_t from = 0;
    int32_t excess = 0;
    ASSERT_EQ(kQelOk, w.block.MeasureFromEnd(&height, &from, &excess));
    EXPECT_EQ(0, height);
    EXPECT_EQ(470u, from);
    EXPECT_EQ(5, excess);
    EXPECT_EQ(ssViewErrInvalidParam, w.block.MeasureFromEnd(nullptr, &from, &excess));
    EXPECT_EQ(kQelOk, w.block.HitTestObject(nullptr));
}

TEST(TextBlockFaults, ALineThatDoesNotAdvanceEndsTheWalk) {
    // The model's text shrinks behind the flattener's back: after the new text's end a line holds nothing.
    // The outline cannot tell paragraph starts, so its block lays out from the object's start and meets the
    // empty line; the notes' paragraph query refuses the position first. Either way: an error, no hang.
    std::string deck = "slide 1\ntext 1\n";
    for (int k = 0; k < 5; ++k) deck += "para 0 abcdefghi\n";
    for (int k = 0; k < 5; ++k) deck += "notes abcdefghi\n";
    const struct Case {
        bool outline;
        QelError expected;
    } cases[] = {{true, ssViewErrCannotRenderLine}, {false, ssdmErrTextBlockNotFound}};
    for (const Case& c : cases) {
        BlockWorld w(deck);
        // The casts give both branches one type. Without them the conditional would have two
        // unrelated pointer types and would not compile.
        DPowerPointFlattener* source = c.outline ? static_cast<DPowerPointFlattener*>(&w.world.outline)
                                                 : static_cast<DPowerPointFlattener*>(&w.world.notes);
        ASSERT_EQ(kQelOk, w.Place(source, 0, c.outline ? 0 : 0x8000));
        if (c.outline) {
            // The model is changed directly and the flattener is not rebuilt, so the block still
            // believes in its old range of 50 positions. The requests below, at 20 to 45 past its
            // start, are inside that range but behind the new text.
            w.world.model->slides[0]->texts[0].paragraphs.resize(1);
            w.world.model->slides[0]->texts[0].paragraphs[0].second = u"abc";
        } else {
            w.world.model->slides[0]->notes = u"abc";
        }
        w.world.engine.Reset();
        LineInfo line{};
        EXPECT_EQ(c.expected, w.block.GetLineAt(w.block.start + 30, false, nullptr, &line)) << c.outline;
        int32_t sum = 0;
        EXPECT_EQ(c.expected, w.block.MeasureLinesHeight(w.block.start + 20, w.block.start + 45, kPresUnknownY, &sum))
            << c.outline;
        int32_t amount = 100;
        // Resize starts at the top, where some text still exists, so it may draw that and succeed
        // or meet the missing text and fail. The test accepts either outcome; what matters is that
        // the call returns.
        const QelError e = w.block.Resize(1, &amount, 100);
        EXPECT_TRUE(e == c.expected || e == ssViewErrCannotRenderLine || e == kQelOk) << std::hex << e;
    }
}

TEST(TextBlockFaults, HeightsNearThirtyTwoBitsSaturate) {
    BlockWorld w(ShortParagraphs(5));
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, 0x8000));
    LineInfo line{};
    ASSERT_EQ(kQelOk, w.block.GetLineAt(0, false, nullptr, &line));
    // The table must hold all five lines before their heights are replaced, since a line laid out
    // later would come with its true height of 10.
    ASSERT_EQ(kQelOk, w.block.GetLineAt(49, false, nullptr, &line));
    ASSERT_EQ(5u, w.block.lines->Count());
    // Lines of a huge height (a font gone wrong): every sum stays below the unknown value.
    for (uint32_t k = 0; k < w.block.lines->Count(); ++k) {
        LineInfo huge{};
        ASSERT_EQ(kQelOk, w.block.lines->GetLine(k, &huge));
        // Two such heights make 0x80000000, one more than a signed 32-bit value can hold, so a
        // plain sum would overflow at the second line. Only the height changes; the positions
        // still join up.
        huge.value = 0x40000000;
        ASSERT_EQ(kQelOk, w.block.lines->ReplaceLine(&huge));
    }
    int32_t sum = 0;
    ASSERT_EQ(kQelOk, w.block.MeasureLinesHeight(0, 50, kPresUnknownY, &sum));
    EXPECT_EQ(kPresUnknownY, sum);
    uint32_t from = 0;
    int32_t excess = 0, shortfall = 0;
    // The wanted height is just under two of the huge lines, so the walk has to add the second one
    // and cross the 32-bit limit before it can stop. The excess must come out neither negative nor
    // as the unknown value.
    ASSERT_EQ(kQelOk, w.block.FindLineAboveHeight(0x7fff0000, 49, &from, &excess, &shortfall));
    EXPECT_EQ(0u, shortfall);
    EXPECT_LT(excess, kPresUnknownY);
    EXPECT_GE(excess, 0);
}

TEST(TextBlockCost, ALongNotesTextIsLaidOutOnlyWhereThePaneMeetsIt) {
    // 50,000 characters in paragraphs of 20, 300 and 1,680 characters.
    std::string notes;
    const int lengths[] = {20, 300, 1680};
    // One round of the three lengths is 2,000 characters, so the loop stops after 25 rounds at
    // exactly 50,000. Each length includes its paragraph end, hence the one less for the letters.
    for (int k = 0; notes.size() < 50000; ++k) {
        notes += std::string(size_t(lengths[k % 3] - 1), 'x');
        notes += '\r';
    }
    notes.resize(49999);
    BlockWorld w("slide 1\nnotes x\n");
    ASSERT_EQ(kQelOk, w.world.initError);
    w.world.model->slides[0]->notes = std::u16string(notes.begin(), notes.end());
    // The flattener was built over the one-letter notes. It must be built again after the text is
    // replaced, or the object range below would still be that of the short text.
    ASSERT_EQ(kQelOk, w.world.notes.Build(w.world.model));
    for (const uint32_t at : {0u, 25000u, 49900u}) {
        w.world.engine.Reset();
        w.world.engine.counters = PresEngineCounters{};
        DTextBlock block;
        uint32_t s = 0, e = 0;
        ASSERT_EQ(kQelOk, w.world.notes.GetObjectRange(0, 0x8000, &s, &e));
        ASSERT_EQ(kQelOk, block.Init(s, e, 240, kPresUnknownY, 0, &w.world.context, nullptr, &w.world.notes, nullptr));
        // The two later tops fall inside paragraphs of 1,680 characters. 25000 is 680 into the one
        // that starts at 24320, so 18 full lines of 37 come before its line; 49900 is 1,580 into
        // its paragraph, with 42 full lines before.
        const PresArea area{0, 0, 240, 0, 0, kPresUnknownY, at, 0};
        ASSERT_EQ(kQelOk, block.SetRects(&area, &area));
        int32_t amount = 320;
        ASSERT_EQ(kQelOk, block.Resize(1, &amount, 320));
        // The pane shows 32 lines; what lies before them in the paragraph of `at` is laid out too, at most
        // 1,680 characters (46 lines of 37).
        EXPECT_LE(w.world.engine.counters.linesComputed, 32u + 46u + 2u) << at;
        // The bound of 80 lines at 100 characters allows some reading past each line's 37, yet at
        // 8,000 it stays far below the 50,000 a pass over the whole text would read.
        EXPECT_LE(w.world.engine.counters.charsRead, 100u * (32u + 46u + 2u)) << at;
        EXPECT_LE(block.lines->Count(), 32u + 46u + 2u) << at;
    }
}

TEST(TextBlockSelection, WhetherTheSelectionShows) {
    BlockWorld w(ShortParagraphs(50)); // lines of 10 positions and 10 pixels
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, 0x8000));
    int32_t amount = 100;
    ASSERT_EQ(kQelOk, w.block.Resize(1, &amount, 100)); // lines [0, 100) show
    const struct Case {
        uint32_t a, b, mode, kind, state;
    } cases[] = {
        {20, 25, 2, 1, 0},   // wholly inside
        {300, 310, 2, 1, 2}, // wholly below: the container decides
        {95, 120, 2, 2, 1},  // the active end lies below the bottom: scrolling shows it
        {5, 150, 2, 1, 0},   // covers the top line, runs past the bottom: part of it shows
        {50, 50, 2, 0, 0},   // a caret on a shown line
        {2000, 4000, 2, 1, 2},
    };
    // The last case lies wholly past the block's end at 500 and gets the same state, 2, as a
    // selection further down inside the block.
    for (const Case& c : cases) {
        const PresSelectionRequest request{c.mode, c.kind};
        uint32_t state = 9;
        ASSERT_EQ(kQelOk, w.block.CheckSelectionVisible(c.a, c.b, &request, 0, 20, &state)) << c.a << "-" << c.b;
        EXPECT_EQ(c.state, state) << c.a << "-" << c.b;
    }
    const PresSelectionRequest request{2, 1};
    EXPECT_EQ(ssViewErrInvalidParam, w.block.CheckSelectionVisible(1, 2, &request, 0, 20, nullptr));
    // The block ends at 500, so the second value is pulled back from 9000 to that end.
    uint32_t pair[2] = {0, 9000};
    ASSERT_EQ(kQelOk, w.block.ClampRangeToBlock(pair));
    EXPECT_EQ(w.block.end, pair[1]);
}

namespace {

// A block over fifty one-line paragraphs whose visible area shows lines [100, 150), 50 pixels from y 0.
struct ScrolledBlock : BlockWorld {
    ScrolledBlock() : BlockWorld(ShortParagraphs(50)) {}
    // The content y is given as unknown because the ten lines above position 100 are not laid out.
    // With the defaults the area grows from nothing to 50 pixels, which are the five lines [100,
    // 150).
    QelError Show(uint32_t top = 100, int32_t offset = 0, int32_t pixels = 50) {
        if (world.initError) return world.initError;
        uint32_t s = 0, e = 0;
        if (QelError error = world.notes.GetObjectRange(0, 0x8000, &s, &e)) return error;
        if (QelError error = block.Init(s, e, 240, kPresUnknownY, 0, &world.context, nullptr, &world.notes, nullptr))
            return error;
        const PresArea area{0, 0, 240, 0, 0, kPresUnknownY, top, offset};
        if (QelError error = block.SetRects(&area, &area)) return error;
        int32_t amount = pixels;
        return block.Resize(1, &amount, pixels);
    }
};

// The distance is not set here, as the calls under test write it. A limit counts only when
// limitApplies is set; with the defaults the limit of 0 does not stop a walk.
PresScrollTarget Target(uint32_t mode, int32_t windowHeight = 50, int32_t limit = 0, uint8_t limitApplies = 0) {
    PresScrollTarget t;
    t.mode = mode;
    t.windowHeight = windowHeight;
    t.limit = limit;
    t.limitApplies = limitApplies;
    t.topPosition = 0x1234; // what the walk leaves alone must come back as given
    t.topLineOffset = 0x55;
    t.remainingHeight = 0x66;
    return t;
}

} // namespace

TEST(TextBlockSelection, ScrollTargetsWalkLinesOrJump) {
    ScrolledBlock w;
    ASSERT_EQ(kQelOk, w.Show());
    ASSERT_EQ(100u, w.block.visible.topPosition);
    ASSERT_EQ(50, w.block.visible.height);
    const struct Case {
        const char* what;
        uint32_t a, b, activeMode, kind, mode;
        int32_t limit;
        uint8_t limitApplies;
        // Pixels, positive downward, from a window showing lines [100, 150). For a caret at 205
        // the line ends 110 pixels below the window's top, so 110 - 50 = 60 brings it to the
        // bottom. For 55 the line starts five lines above the top: -50.
        int32_t distance;
        // An answer is either a distance or a jump. With a distance, the top position and offset
        // come back unknown; with a jump, the distance does. The jump for 205 starts at 160,
        // because [160, 210) is the five-line window that ends with the caret's line.
        uint32_t top;
        int32_t topOffset;
    } cases[] = {
        {"a shown caret needs nothing", 120, 120, 2, 0, 0, 0, 0, 0, kPresUnknown, kPresUnknownY},
        {"a caret below: its line ends at the bottom", 205, 205, 2, 0, 0, 0, 0, 60, kPresUnknown, kPresUnknownY},
        {"a caret above: its line at the top", 55, 55, 2, 0, 0, 0, 0, -50, kPresUnknown, kPresUnknownY},
        {"the first position", 0, 0, 2, 0, 0, 0, 0, -100, kPresUnknown, kPresUnknownY},
        {"the last line", 499, 499, 2, 0, 0, 0, 0, 350, kPresUnknown, kPresUnknownY},
        {"past the limit: a jump that ends the caret's line at the bottom", 205, 205, 2, 0, 0, 30, 1, kPresUnknownY,
         160, 0},
        {"within the limit", 155, 155, 2, 0, 0, 30, 1, 10, kPresUnknown, kPresUnknownY},
        {"a selection cut by the top scrolls up until its start shows", 95, 125, 2, 0, 0, 0, 0, -10, kPresUnknown,
         kPresUnknownY},
        {"towards the end: the caret's line comes to the top", 205, 205, 2, 0, 1, 0, 0, 100, kPresUnknown,
         kPresUnknownY},
        {"towards the start", 55, 55, 2, 0, 2, 0, 0, -50, kPresUnknown, kPresUnknownY},
        {"an unknown mode jumps at once", 205, 205, 2, 0, 7, 0, 0, kPresUnknownY, 160, 0},
    };
    for (const Case& c : cases) {
        PresScrollTarget t = Target(c.mode, 50, c.limit, c.limitApplies);
        ASSERT_EQ(kQelOk, w.block.GetSelectionScrollTarget(c.a, c.b, c.activeMode, c.kind, &t)) << c.what;
        EXPECT_EQ(c.distance, t.distance) << c.what;
        EXPECT_EQ(c.top, t.topPosition) << c.what;
        EXPECT_EQ(c.topOffset, t.topLineOffset) << c.what;
    }
    EXPECT_EQ(ssViewErrInvalidParam, w.block.GetSelectionScrollTarget(1, 2, 2, 0, nullptr));
    EXPECT_EQ(100u, w.block.visible.topPosition) << "asking moves nothing";
}

TEST(TextBlockSelection, AWalkDownThatStartsPastItsLimitJumpsAsTheWalkWould) {
    // Towards the end from the top with the limit spent (a far target's own walk): whatever the walk meets,
    // it ends in a jump. Without walking, the jump is the one a walk with a limit of 0 ends in, and no more
    // lines are laid out for it.
    const struct Case {
        uint32_t a, b;
    } cases[] = {{100, 100}, {105, 105}, {205, 205}, {105, 125}, {125, 105}, {95, 300}, {300, 95}, {499, 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "-" << c.b);
        PresScrollTarget answers[2];
        uint64_t lines[2] = {};
        for (const int k : {0, 1}) {
            // A new block for each run: lines laid out by the first would be reused by the second,
            // and the comparison of the two counts would mean nothing.
            ScrolledBlock w;
            ASSERT_EQ(kQelOk, w.Show());
            w.world.engine.counters = PresEngineCounters{};
            // A limit of 0 lets the walk begin and one of -10 is passed before the first step.
            // Both targets carry the same marker values, so the comparisons also show that both
            // runs leave the same fields alone.
            answers[k] = Target(1, 50, k == 0 ? 0 : -10, 1);
            ASSERT_EQ(kQelOk, w.block.GetSelectionScrollTarget(c.a, c.b, 2, 0, &answers[k]));
            lines[k] = w.world.engine.counters.linesComputed;
        }
        EXPECT_EQ(kPresUnknownY, answers[1].distance);
        EXPECT_EQ(answers[0].distance, answers[1].distance);
        EXPECT_EQ(answers[0].topPosition, answers[1].topPosition);
        EXPECT_EQ(answers[0].topLineOffset, answers[1].topLineOffset);
        EXPECT_EQ(answers[0].remainingHeight, answers[1].remainingHeight);
        EXPECT_LE(lines[1], lines[0]);
    }
}

TEST(TextBlockSelection, JumpTargetsPutTheShownEndInTheWindow) {
    ScrolledBlock w;
    ASSERT_EQ(kQelOk, w.Show());
    // The end of a selection is exclusive: for 100 to 200 the shown end is taken as 199. Its line
    // is the last in the window from 150, and where that end is put at the top, the top position
    // is 199 itself and not its line's start.
    const struct Case {
        const char* what;
        bool up, whole;
        uint32_t a, b, activeMode, kind;
        uint8_t atLineEnd;
        uint32_t top;
        int32_t topOffset;
        // Window pixels that the text above could not fill. For the caret at 15 only the lines [0,
        // 20) are there, 20 of the 50 pixels, so 30 remain.
        int32_t remaining;
    } cases[] = {
        {"up: the caret's line at the top", true, false, 55, 55, 2, 0, 0, 55, 0, 0},
        {"up, a whole selection that fits: its start at the top", true, true, 100, 130, 2, 0, 0, 100, 0, 0},
        {"up, a selection taller than the window: the shown end's line ends at the bottom", true, true, 100, 200, 2,
         0, 0, 150, 0, 0},
        {"up, whole, kind 2 keeps the shown end at the top", true, true, 100, 200, 2, 2, 0, 199, 0, 0},
        {"down: the caret's line at the bottom", false, false, 205, 205, 2, 0, 0, 160, 0, 0},
        {"down at a line end: the caret belongs to the earlier line", false, false, 110, 110, 2, 0, 1, 60, 0, 0},
        {"down near the start: the lines above run out", false, false, 15, 15, 2, 0, 0, 0, 0, 30},
        {"down, a whole selection that fits: its end at the bottom", false, true, 100, 130, 2, 0, 0, 80, 0, 0},
        {"down, whole, too tall: the shown end at the top", false, true, 100, 200, 2, 0, 0, 199, 0x55, 0},
        {"down, whole, backward: the first end shows", false, true, 200, 100, 2, 0, 0, 100, 0x55, 0},
        {"down, whole, kind 3 leaves the top alone", false, true, 100, 200, 2, 3, 0, 0x1234, 0x55, 0},
    };
    for (const Case& c : cases) {
        // At 110 the flag decides between two lines. Set, the caret ends the line [100, 110) and
        // the top is 60; clear, it would begin the line [110, 120) and the window would start one
        // line later.
        w.world.caretState.atLineEnd = c.atLineEnd;
        PresScrollTarget t = Target(0);
        const uint32_t pair[2] = {c.a, c.b};
        const PresSelectionRequest request{c.activeMode, c.kind};
        ASSERT_EQ(kQelOk, w.block.ComputeJumpTarget(c.up, c.whole, pair, &request, &t)) << c.what;
        EXPECT_EQ(kPresUnknownY, t.distance) << c.what;
        EXPECT_EQ(c.top, t.topPosition) << c.what;
        EXPECT_EQ(c.topOffset, t.topLineOffset) << c.what;
        EXPECT_EQ(c.remaining, t.remainingHeight) << c.what;
    }
    // The caret state is shared by the whole world, so the flag is cleared before the next part,
    // which has its caret inside a line.
    w.world.caretState.atLineEnd = 0;
    // A line taller than the window: only its lowest window height shows.
    LineInfo line{};
    // The line has to be in the block's own table before its height can be replaced there. The
    // jump then works with the 80 pixels, and 80 - 50 = 30 of them are hidden above the window.
    ASSERT_EQ(kQelOk, w.block.GetLineAt(300, false, nullptr, &line));
    line.value = 80;
    ASSERT_EQ(kQelOk, w.block.lines->ReplaceLine(&line));
    PresScrollTarget t = Target(0);
    const uint32_t pair[2] = {305, 305};
    const PresSelectionRequest request{2, 0};
    ASSERT_EQ(kQelOk, w.block.ComputeJumpTarget(true, true, pair, &request, &t));
    EXPECT_EQ(305u, t.topPosition);
    EXPECT_EQ(30, t.topLineOffset);
}

}  // namespace vistrel
