// Strips, scrolling, edits and faults of the text block. The fixed-metric canvases keep a raster here, so
// that a block moved and edited step by step can be compared pixel for pixel with a block laid out afresh.
#include "BlockTestWorld.h"

#include "word/model/formats/DFieldValue.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace scribon {

namespace {

// The text gets no paragraph mark of its own, and the story's closing mark adds one position:
// three words are 15 characters and a story of 16.
std::u16string DrawWords(size_t n, const char16_t* word = u"abcd ") {
    std::u16string text;
    for (size_t i = 0; i < n; ++i) text += word;
    return text;
}

// DrawPixels reads both canvases, so both have to keep a raster before the first drawing.
// Switching it on later would leave out what was drawn until then.
void DrawRasterize(BlockWorld& world) {
    world.canvasWorld.canvas.Screen()->rasterize = true;
    world.canvasWorld.canvas.Offscreen()->rasterize = true;
}

// A block over the whole story placed from its first line at (left, top) with nothing shown yet.
std::unique_ptr<DTextBlock> DrawPlaced(BlockWorld& world, int32_t width, const BlockPlacement& placement) {
    auto block = std::make_unique<DTextBlock>();
    EXPECT_EQ(kQelOk, world.Make(block.get(), 0, world.StoryEnd(), width));
    EXPECT_EQ(kQelOk, block->SetRects(&placement, &placement));
    return block;
}

// The pixels of a rectangle of both canvases, screen first.
std::vector<uint32_t> DrawPixels(BlockWorld& world, const CanvasRect& r) {
    // Both canvases are cut to the same 240 by 320 area and read row by row, so two calls with the
    // same rectangle give vectors of equal length that can be compared with ==.
    std::vector<uint32_t> out;
    for (FixedMetricCanvas* c : {world.canvasWorld.canvas.Screen(), world.canvasWorld.canvas.Offscreen()})
        for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, 320); ++y)
            for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, 240); ++x) out.push_back(c->PixelAt(x, y));
    return out;
}

// What a new block shows when placed where block is, at the same top line and offset.
std::vector<uint32_t> DrawFresh(BlockWorld& fresh, const DTextBlock& block) {
    // Pixels left by an earlier comparison could hide something the new block fails to draw, so
    // both rasters start empty.
    fresh.canvasWorld.canvas.Screen()->pixels.clear();
    fresh.canvasWorld.canvas.Offscreen()->pixels.clear();
    const BlockPlacement& s = block.screen;
    // The height starts at 0 and the content y is unknown: the place in the content is given by
    // the top line's position and offset alone, and the strip is then grown to the wanted height
    // below.
    const BlockPlacement p{s.left, s.top, s.width, 0, s.contentX, kBlockUnknown, s.topPosition, s.topOffset};
    auto other = std::make_unique<DTextBlock>();
    // The range comes from the compared block but the text from the fresh world's model, so
    // callers must have given that model the same story beforehand.
    EXPECT_EQ(kQelOk, other->Init(block.story, block.start, block.end, 0, block.width, kBlockUnknown, 0,
                                  &fresh.environment, &fresh.shifter, &fresh.pane));
    EXPECT_EQ(kQelOk, other->SetRects(&p, &p));
    // Resize writes back how far the edge really moved. A smaller number would mean that a fresh
    // layout finds less content below this top line than the compared block shows.
    int32_t grow = s.height;
    EXPECT_EQ(kQelOk, other->Resize(kEdgeBottom, &grow, s.height));
    EXPECT_EQ(s.height, grow);
    return DrawPixels(fresh, CanvasRect{s.left, s.top, s.width, s.height});
}

} // namespace

TEST(TextBlockDrawing, StripsGrowWithTheContentAndScrollQuestions) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(DrawWords(3))); // two lines of 60 pixels' width
    auto block = DrawPlaced(world, 60, BlockPlacement{0, 0, 60, 0, 0, 0, kQelUnknown, kBlockUnknown});
    // The delta is both request and answer: 16 positions at 10 a line make lines of 10 and 6, so
    // only 20 of the 50 pixels can be filled.
    int32_t delta = 50;
    ASSERT_EQ(kQelOk, block->ResizeContent(kEdgeBottom, &delta, 50));
    EXPECT_EQ(20, delta);
    EXPECT_EQ(20, block->screen.height);
    EXPECT_EQ(20, block->valid.height);
    EXPECT_EQ(20, block->height);
    // The request ran past the last line, so the block knows its end and its height is final.
    EXPECT_EQ(1, block->laidOut);
    EXPECT_FALSE(world.canvasWorld.canvas.Screen()->Ops("Copy").empty());
    // Shrinking the top by 15 leaves the second line at the top with 5 of it hidden.
    delta = 15;
    // A positive delta moves an edge down and a negative one up, so the same sign shrinks the
    // block at its top and grows it at its bottom.
    ASSERT_EQ(kQelOk, block->Resize(kEdgeTop, &delta, 15));
    // The first line uses up 10 of the 15 pixels and the other 5 are cut from the second line,
    // which starts at position 10. Of the 20 pixels shown, 5 remain.
    EXPECT_EQ(10u, block->screen.topPosition);
    EXPECT_EQ(5, block->screen.topOffset);
    EXPECT_EQ(5, block->screen.height);
    // Growing the top again by 40 gives back what lies above: 15.
    delta = -40;
    ASSERT_EQ(kQelOk, block->ResizeContent(kEdgeTop, &delta, -40));
    EXPECT_EQ(-15, delta);
    EXPECT_EQ(0u, block->screen.topPosition);
    EXPECT_EQ(0, block->screen.topOffset);
    EXPECT_EQ(0, block->screen.top);
    EXPECT_EQ(wordViewErrIndexOutOfRange, block->ResizeContent(kEdgeBottom, nullptr, 0));

    // Horizontal questions of a 300-pixel block shown 240 wide from content x 10.
    BlockWorld wide;
    ASSERT_TRUE(wide.LoadPlain(DrawWords(200)));
    auto w = DrawPlaced(wide, 300, BlockPlacement{0, 0, 240, 50, 10, 0, kQelUnknown, kBlockUnknown});
    // Axis 0 is horizontal and 1 vertical. To the left only the 10 pixels of content x are
    // available, to the right 300 - 240 - 10 = 50. Mode 1 goes down by whole lines, so 25 becomes
    // 20 and 30 stays. The flag is 0 in the three cases where an edge of the content cuts the
    // answer short.
    struct Scroll {
        uint32_t mode, axis;
        int32_t delta, allowed;
        uint8_t flag;
    } scrolls[] = {
        {0, 0, -30, -10, 0}, {1, 0, -5, -5, 1}, {1, 0, 30, 30, 1}, {0, 0, 80, 50, 0},
        {0, 1, -30, 0, 0},   {0, 1, 30, 30, 1}, {1, 1, 25, 20, 1}, {1, 1, 30, 30, 1},
    };
    for (const Scroll& s : scrolls) {
        // Neither 99 nor 9 is an expected answer, so an output that Scroll leaves unwritten fails
        // the comparison.
        int32_t allowed = 99;
        uint8_t flag = 9;
        ASSERT_EQ(kQelOk, w->Scroll(s.mode, s.axis, s.delta, &allowed, &flag)) << s.mode << "/" << s.axis << "/" << s.delta;
        EXPECT_EQ(s.allowed, allowed) << s.mode << "/" << s.axis << "/" << s.delta;
        EXPECT_EQ(s.flag, flag) << s.mode << "/" << s.axis << "/" << s.delta;
    }
    int32_t allowed = 0;
    // Only axes 0 and 1 exist, and the allowed distance must have somewhere to go. The flag is
    // optional, as the calls with a null flag below succeed.
    EXPECT_EQ(wordViewErrIndexOutOfRange, w->Scroll(0, 2, 5, &allowed, nullptr));
    EXPECT_EQ(wordViewErrIndexOutOfRange, w->Scroll(0, 0, 5, nullptr, nullptr));
    // What lies below the screen of a 12-line block shown 50 high: 70 pixels.
    BlockWorld twelve;
    // 95 words are 475 characters and the mark makes 476. At 40 a line that is eleven full lines
    // and one of 36, so 120 pixels in all, of which 50 are on the screen.
    ASSERT_TRUE(twelve.LoadPlain(DrawWords(8 * 12 - 1)));
    auto t = DrawPlaced(twelve, 240, BlockPlacement{0, 0, 240, 50, 0, 0, kQelUnknown, kBlockUnknown});
    ASSERT_EQ(kQelOk, t->Scroll(2, 1, 200, &allowed, nullptr));
    EXPECT_EQ(70, allowed);
    // Mode 0 does not cut a downward request at the content's end: the 200 comes back whole where
    // mode 2 answered 70.
    ASSERT_EQ(kQelOk, t->Scroll(0, 1, 200, &allowed, nullptr));
    EXPECT_EQ(200, allowed);

    // The buffer already covering the shown part plus 5 pixels needs no shift.
    w->buffer = BlockPlacement{0, 0, 245, 50, 10, 0, 0, 0};
    w->screen.contentX = 10;
    // The buffer covers content x 10 to 255. Moving the screen by 5 ends exactly at 255, while 6
    // needs 256, and the shift of 45 takes the buffer to 55, where its 245 pixels end at the
    // content's 300. To the left, 12 - 2 still lies in the buffer, but 12 - 3 does not, and the
    // shift of -10 goes back to content x 0.
    struct Shift {
        int32_t bufferX, screenX, delta, shift;
    } shifts[] = {{10, 10, 5, 0}, {10, 10, 6, 45}, {10, 12, -2, 0}, {10, 12, -3, -10}};
    for (const Shift& s : shifts) {
        w->buffer.contentX = s.bufferX;
        w->screen.contentX = s.screenX;
        int32_t shift = 99;
        ASSERT_EQ(kQelOk, w->GetBufferShift(s.delta, &shift));
        EXPECT_EQ(s.shift, shift) << s.delta;
    }
    EXPECT_EQ(wordViewErrIndexOutOfRange, w->GetBufferShift(1, nullptr));
}

TEST(TextBlockDrawing, IncrementalMovesEqualAFreshBlock) {
    // The second world has its own canvases, because DrawFresh clears the rasters it draws on and
    // the pixels built up step by step must survive each comparison.
    BlockWorld world, fresh;
    const std::u16string text = DrawWords(40) + u"\n" + DrawWords(25, u"wxyz1 ") + u"\n" + DrawWords(60, u"q ");
    ASSERT_TRUE(world.LoadPlain(text));
    ASSERT_TRUE(fresh.LoadPlain(text));
    DrawRasterize(world);
    DrawRasterize(fresh);
    auto block = DrawPlaced(world, 300, BlockPlacement{0, 100, 240, 0, 0, 0, kQelUnknown, kBlockUnknown});
    int32_t grow = 80;
    ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &grow, 80));
    // A fixed seed gives the same steps in each run, so the step number in a failure message is
    // enough to find it again. An added or removed call of random() changes all steps after it.
    std::mt19937 random(20261214);
    int compared = 0, inked = 0;
    for (int step = 0; step < 300; ++step) {
        const int32_t r = int32_t(random() % 37) + 1;
        const uint32_t op = random() % 8;
        // This is a reference to the block's live placement. It changes with each Resize, so
        // limits taken from it must be worked out before the call.
        BlockPlacement& s = block->screen;
        int32_t delta = 0;
        switch (op) {
        case 0:
            // The strip must stay within the 320 rows that DrawPixels reads. A skipped step also
            // skips the comparison at the loop's end.
            if (s.top + s.height + r > 320) continue;
            delta = r;
            ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &delta, delta));
            break;
        case 1:
            // Taking away at most the present height lets the block shrink to nothing but not
            // below it.
            delta = -std::min(r, s.height);
            ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &delta, delta));
            break;
        case 2:
            if (s.top - r < 0) continue;
            delta = -r;
            ASSERT_EQ(kQelOk, block->Resize(kEdgeTop, &delta, delta));
            break;
        case 3:
            delta = std::min(r, s.height);
            ASSERT_EQ(kQelOk, block->Resize(kEdgeTop, &delta, delta));
            break;
        case 4: { // scroll down: the window slides over the content and the screen
            int32_t allowed = 0;
            ASSERT_EQ(kQelOk, block->Scroll(0, 1, r, &allowed, nullptr));
            // The top edge moves first and cannot give up more than the height shown. The bottom
            // edge then follows by the same distance, so the height is the same afterwards.
            if (s.top + s.height + allowed > 320 || allowed > s.height) continue;
            delta = allowed;
            ASSERT_EQ(kQelOk, block->Resize(kEdgeTop, &delta, delta));
            // The first Resize may have changed delta, so the second edge starts again from the
            // distance that Scroll allowed.
            delta = allowed;
            ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &delta, delta));
            break;
        }
        case 5: { // scroll up
            int32_t allowed = 0;
            ASSERT_EQ(kQelOk, block->Scroll(0, 1, -r, &allowed, nullptr));
            // The allowed distance is zero or negative here. The top edge grows upwards before the
            // bottom shrinks, and the screen's row 0 is the limit.
            if (s.top + allowed < 0 || -allowed > s.height) continue;
            delta = allowed;
            ASSERT_EQ(kQelOk, block->Resize(kEdgeTop, &delta, delta));
            delta = delta;
            ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &delta, delta));
            break;
        }
        case 6: // the left edge in and out again
            // One column of pixels stays, so the width does not reach 0.
            delta = std::min(r, s.width - 1);
            ASSERT_EQ(kQelOk, block->Resize(kEdgeLeft, &delta, delta));
            // Half the time the edge goes back by just what Resize reported. Otherwise the strip
            // stays narrower on the left, as no other step moves that edge out again.
            if (random() % 2) {
                delta = -delta;
                ASSERT_EQ(kQelOk, block->Resize(kEdgeLeft, &delta, delta));
            }
            break;
        default: // the right edge
            // The edge grows while there is room up to column 240 and otherwise draws back, so the
            // width keeps changing in both directions.
            if (s.left + s.width + r > 240) {
                delta = -std::min(r, s.width - 1);
            } else {
                delta = r;
            }
            ASSERT_EQ(kQelOk, block->Resize(kEdgeRight, &delta, delta));
            break;
        }
        // Comparing at every tenth step lets errors of several moves add up and keeps the test
        // quick. With no height or no known top line there is nothing a fresh block could be
        // placed by.
        if (step % 10 != 9 || s.height <= 0 || s.topPosition == kQelUnknown) continue;
        const CanvasRect shown{s.left, s.top, s.width, s.height};
        const std::vector<uint32_t> pixels = DrawPixels(world, shown);
        ASSERT_EQ(DrawFresh(fresh, *block), pixels) << "step " << step << " op " << op;
        // Two blank strips would also be equal, so comparisons with at least one pixel other than
        // 0xFFFFFF are counted separately.
        inked += std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFFFFFF; }) > 0;
        ++compared;
    }
    // The comparisons saw text.
    EXPECT_GE(compared, 10);
    EXPECT_GE(inked, compared / 2);
}

TEST(TextBlockEditing, AWordChangedInALongParagraphBreaksOnlyUpToTheFirstKeptBreak) {
    BlockWorld world;
    ASSERT_TRUE(world.LoadPlain(DrawWords(400))); // 200 lines of "abcd abcd "
    auto block = DrawPlaced(world, 60, BlockPlacement{0, 0, 60, 0, 0, 950, kQelUnknown, kBlockUnknown});
    int32_t grow = 100;
    ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &grow, 100)); // lines 95..104
    ASSERT_EQ(100, grow);
    // "abcd" at line 100 becomes "abc": the next line still starts at the old (moved) break.
    DDataChangeEntry change{};
    ASSERT_TRUE(world.model.DeleteText(0, 1003, 1004, &change));
    // The counter runs on over the block's whole life, so only its growth during the edit says how
    // much was laid out again.
    uint64_t before = block->linesBroken;
    ASSERT_EQ(kQelOk, block->OnTextChanged(&change));
    EXPECT_LE(block->linesBroken - before, 2u);
    // The line keeps its height, so nothing below the block has to move.
    EXPECT_TRUE(world.shifter.shifts.empty());
    LineInfo line{};
    // "abc abcd " is nine characters long and the next word does not fit behind it, so the break
    // that was at 1010 is now at 1009.
    ASSERT_EQ(kQelOk, block->FindLine(1009, false, nullptr, &line));
    EXPECT_EQ(1009u, line.start);
    // The block's end follows the story, also for an edit far above it.
    EXPECT_EQ(world.StoryEnd(), block->end);
    // A line's worth of text at the start of line 100: the blocks below move by exactly one line's height.
    ASSERT_TRUE(world.model.InsertText(0, 1000, u"wxyz wxyz ", &change));
    before = block->linesBroken;
    ASSERT_EQ(kQelOk, block->OnTextChanged(&change));
    EXPECT_LE(block->linesBroken - before, 4u);
    EXPECT_EQ(10, world.shifter.Total());
    EXPECT_EQ(110, block->screen.height);
    ASSERT_EQ(kQelOk, block->FindLine(1019, false, nullptr, &line));
    EXPECT_EQ(1019u, line.start);
}

TEST(TextBlockEditing, AKeyTypedIntoAShownParagraphLaysOutAndDrawsOnlyItsLine) {
    // Twenty lines of "abcd abcd " in 12 characters: every line has room for one more character, so a key
    // re-breaks its own line only and the next break is the old one moved by one.
    struct Case {
        const char* what;
        uint32_t topPosition;
        int32_t topOffset;
        uint32_t typedAt;
        uint64_t linesDrawn;
    };
    const Case cases[] = {
        {"a line in the middle", 0, 0, 102, 1},
        {"the partly shown top line", 40, 3, 42, 1},
        {"the line just above the screen", 50, 0, 42, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockWorld world, fresh;
        const std::u16string text = DrawWords(40);
        ASSERT_TRUE(world.LoadPlain(text));
        ASSERT_TRUE(fresh.LoadPlain(text));
        DrawRasterize(world);
        DrawRasterize(fresh);
        world.shifter.room = 0;
        auto block = DrawPlaced(world, 72, BlockPlacement{0, 0, 72, 0, 0, kBlockUnknown, c.topPosition, c.topOffset});
        // All cases can fill 150 pixels: even from position 50 on there are 15 of the 20 lines
        // left.
        int32_t grow = 150;
        ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &grow, 150));
        ASSERT_EQ(150, grow);
        // The first layout drew the whole strip. Its calls are dropped here, and the engine's
        // counters are read before the edit, so only the work for the key is measured.
        world.canvasWorld.canvas.Screen()->calls.clear();
        DDataChangeEntry change{};
        // At 42 the key falls inside a word: "abcd abcd " becomes "abxcd abcd ", 11 characters
        // where 12 fit, so no word moves to the next line.
        ASSERT_TRUE(world.model.InsertText(0, c.typedAt, u"x", &change));
        const uint64_t laidOut = world.engine.layoutLineCalls, drawn = world.engine.drawnLineCalls;
        ASSERT_EQ(kQelOk, block->OnTextChanged(&change));
        // The line before the change is checked, the changed line is broken and, when shown, drawn from the
        // engine's held line.
        EXPECT_LE(world.engine.layoutLineCalls - laidOut, 3u);
        EXPECT_EQ(c.linesDrawn, world.engine.drawnLineCalls - drawn);
        EXPECT_TRUE(world.shifter.shifts.empty());
        // Nothing but the changed line's band reaches the screen.
        const int32_t lineTop = int32_t((c.typedAt / 10) * 10) - int32_t(c.topPosition) - c.topOffset;
        // A line has 10 characters and 10 pixels, so a line's start position is also its y in the
        // content: 102 gives 100. The band starts at 100, -3 and -10 in the three cases.
        for (const FixedCanvasCall& call : world.canvasWorld.canvas.Screen()->calls) {
            int32_t from = call.rect.y, to = call.rect.y + call.rect.height;
            if (call.op == "Copy") {
                // For a copy the rows touched on the screen start at the destination point, while
                // the rectangle gives the height.
                from = call.point.y;
                to = call.point.y + call.rect.height;
            } else if (call.op == "Text") {
                from = std::max(call.point.y, call.clip.y);
                // A text call covers one 10-pixel line, but only the part inside its clip reaches
                // the screen.
                to = std::min(call.point.y + 10, call.clip.y + call.clip.height);
            } else if (call.op != "FillRect") {
                continue;
            }
            if (to <= 0 || from >= 150) continue;
            // In the third case the band is -10 to 0. A call that touches the shown rows ends
            // below 0 and fails, so nothing at all may be drawn there.
            EXPECT_GE(from, lineTop) << call.op;
            EXPECT_LE(to, lineTop + 10) << call.op;
        }
        // The fresh world takes over the edited story, not the edit, so its block lays out the
        // final text without knowing what changed.
        fresh.model.Story(0) = world.model.Story(0);
        EXPECT_EQ(DrawFresh(fresh, *block), DrawPixels(world, CanvasRect{0, 0, 72, 150}));
    }
}

TEST(TextBlockEditing, RandomEditsEqualAFreshLayout) {
    BlockWorld world, fresh;
    const std::u16string text = DrawWords(30) + u"\n" + DrawWords(20, u"wxy ") + u"\n" + DrawWords(30);
    ASSERT_TRUE(world.LoadPlain(text));
    ASSERT_TRUE(fresh.LoadPlain(text));
    DrawRasterize(world);
    DrawRasterize(fresh);
    world.shifter.room = 0;
    auto block = DrawPlaced(world, 240, BlockPlacement{0, 20, 240, 0, 0, 0, kQelUnknown, kBlockUnknown});
    int32_t grow = 200;
    ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &grow, 200));
    std::mt19937 random(52);
    int compared = 0, inked = 0;
    // The "\r" splits a paragraph, and a deletion over a mark can join two, so edits also change
    // which paragraphs the lines belong to.
    const char16_t* pieces[] = {u"x", u"long words ", u"\r", u"ab cd", u" "};
    for (int step = 0; step < 60; ++step) {
        DDataChangeEntry change{};
        const uint32_t size = world.StoryEnd();
        // The position stays before the last one, so nothing is inserted behind the story's
        // closing mark. The deletion's end is capped at size - 1 for the same reason, and it
        // covers 1 to 8 characters.
        const uint32_t at = uint32_t(random() % (size - 1));
        if (random() % 2) {
            ASSERT_TRUE(world.model.InsertText(0, at, pieces[random() % 5], &change));
        } else {
            const uint32_t to = std::min(size - 1, at + 1 + uint32_t(random() % 8));
            // A deletion the model refuses leaves no change to report, so the step ends without
            // telling the block.
            if (!world.model.DeleteText(0, at, to, &change)) continue;
        }
        const uint32_t now = world.StoryEnd();
        fresh.model.Story(0) = world.model.Story(0);
        // The engine may hold a line laid out from the text before this copy, and it must not be
        // used for the new text.
        fresh.engine.InvalidateLine();
        const QelError e = block->OnTextChanged(&change);
        // An edit may also leave the block ending above its former place, which is reported by its
        // own code. The block must be up to date in that case too, as the next check of its end
        // shows.
        ASSERT_TRUE(e == kQelOk || e == wordViewErrBlockEndsAbove) << e;
        ASSERT_EQ(now, block->end);
        const BlockPlacement& s = block->screen;
        if (s.height <= 0 || s.topPosition == kQelUnknown) continue;
        const std::vector<uint32_t> pixels = DrawPixels(world, CanvasRect{s.left, s.top, s.width, s.height});
        ASSERT_EQ(DrawFresh(fresh, *block), pixels) << "step " << step;
        inked += std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFFFFFF; }) > 0;
        ++compared;
    }
    EXPECT_GE(compared, 20);
    EXPECT_GE(inked, compared / 2);
}

namespace {

// A model whose field under every position claims to lie inside another field that is itself.
class SelfNestedModel : public TestWordModel {
public:
    // The answer is the same for every position, and each question is recorded. A search that
    // climbs outwards until a field is no longer nested would never finish here.
    QelError GetFieldValue(uint32_t, uint32_t position, DFieldValue* value) override {
        asked.push_back(position);
        value->Reset();
        VString address;
        (void)address.SetBytes("x.org", 5, kVStringCp1252);
        (void)value->SetAddress(&address);
        value->fieldStart = start;
        value->resultStart = start;
        value->resultEnd = start + 2;
        value->fieldEnd = start + 2;
        value->nested = 1;
        return kQelOk;
    }
    uint32_t start = 3;
    std::vector<uint32_t> asked;
};

} // namespace

TEST(TextBlockFaults, HostileAnswersEndInAnErrorOrASaneState) {
    // A field reported as nested in itself, and one at position 0 that claims to be nested.
    {
        BlockWorld world;
        SelfNestedModel model;
        ASSERT_TRUE(model.LoadPlain(u"abcdefgh"));
        // The engine is set up again with the same model, so that the block's questions and the
        // line layout see one text.
        world.environment.model = &model;
        ASSERT_EQ(kQelOk, world.engine.Init(&model, &world.platform));
        DTextBlock block;
        ASSERT_EQ(kQelOk, block.Init(0, 0, 9, 0, 240, kBlockUnknown, 0, &world.environment, &world.shifter, &world.pane));
        DFieldValue value;
        // Starting from true shows that GetLinkField really writes the false expected below.
        bool contents = true;
        ASSERT_EQ(kQelOk, block.GetLinkField(4, &value, &contents));
        EXPECT_FALSE(contents);
        // The second answer brings the search no further out than the first, so it has to stop
        // there.
        EXPECT_LE(model.asked.size(), 2u);
        model.start = 0;
        model.asked.clear();
        ASSERT_EQ(kQelOk, block.GetLinkField(1, &value, &contents));
        // Nothing lies before position 0, so a field starting there has no outer field to ask for.
        // One question is enough, and stepping back from an unsigned 0 would wrap round.
        EXPECT_EQ(std::vector<uint32_t>{1}, model.asked);
    }
    // Runs and stretches that do not hold the position asked about.
    {
        BlockWorld world;
        ASSERT_TRUE(world.Load("para\nrun : ab\nrun hidden : XYZ\nrun : cd\n")) << world.model.parseError;
        DTextBlock block;
        ASSERT_EQ(kQelOk, world.Make(&block, 0, 8));
        world.model.badFieldAt = 3;
        world.model.badFieldStart = 5;
        world.model.badFieldEnd = 7;
        // The model answers the question about 3 with the range 5 to 7, which starts behind it.
        EXPECT_EQ(wordViewErrIndexOutOfRange, block.GetHiddenRun(3));
        world.model.badFieldStart = 2;
        // Ends are exclusive: the range 2 to 3 holds only position 2.
        world.model.badFieldEnd = 3; // ends at the position
        EXPECT_EQ(wordViewErrIndexOutOfRange, block.GetHiddenRun(3));
        world.model.badRunAt = 2;
        // A walk that goes on from each run's end would stay at 2 for ever, so the calls below
        // must give an error instead of looping.
        world.model.badRunEnd = 2; // a run that ends where it was asked
        bool hidden = false;
        EXPECT_EQ(wordViewErrIndexOutOfRange, block.IsHiddenRange(2, 6, &hidden));
        uint32_t before = 0, after = 0;
        EXPECT_EQ(wordViewErrIndexOutOfRange, block.FindShownNeighbours(2, &before, &after));
        uint32_t kind = 0;
        EXPECT_EQ(wordViewErrIndexOutOfRange, block.IdentifyObject(2, 6, &kind, nullptr));
    }
    // A 1-pixel block, and positions outside the block.
    {
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(u"abc def"));
        auto block = DrawPlaced(world, 1, BlockPlacement{0, 0, 1, 0, 0, 0, kQelUnknown, kBlockUnknown});
        // Eight positions, the mark included, make at most 80 pixels even with one character a
        // line. A height below 300 shows that each line took something although no character fits
        // into one pixel.
        int32_t grow = 300, height = 0;
        ASSERT_EQ(kQelOk, block->Resize(kEdgeBottom, &grow, 300));
        ASSERT_EQ(kQelOk, block->GetHeight(&height));
        EXPECT_GT(height, 0);
        EXPECT_LT(height, 300);
        uint32_t position = 0;
        const CanvasPoint tap{0, 3};
        ASSERT_EQ(kQelOk, block->HitTest(&tap, 0, &position, nullptr, nullptr, nullptr));
        EXPECT_LT(position, block->end);
        LineInfo line{};
        // Asking for a line past the end is an error, but placing a caret or invalidating there is
        // accepted and does nothing wrong to report.
        EXPECT_EQ(wordViewErrNoSuchLine, block->FindLine(block->end + 5, false, nullptr, &line));
        EXPECT_EQ(kQelOk, block->PlaceCaretAt(block->end + 5));
        EXPECT_EQ(kQelOk, block->InvalidateRange(block->end + 5, block->end + 9));
        // MoveCaret starts from the selection, so there has to be one before the directions are
        // tried.
        world.model.SetSelection(0, {{2, 2}});
        uint8_t handled = 0;
        int32_t remainder = 0;
        for (uint32_t direction = 0; direction <= kMoveLineEnd; ++direction)
            EXPECT_EQ(kQelOk, block->MoveCaret(direction, 0, &handled, &remainder)) << direction;
    }
    // Line heights whose sum passes what 32 bits hold saturate below "unknown".
    {
        BlockWorld world;
        ASSERT_TRUE(world.LoadPlain(u"abcdefghi"));
        DTextBlock block;
        ASSERT_EQ(kQelOk, world.Make(&block, 0, 10));
        const LineInfo a{0, 5, 0x7fff0000u, 0}, b{5, 10, 0x7fff0000u, 1};
        // The lines are entered by hand, in order and each with its own end, so GetHeight adds up
        // these heights and not those of a real layout.
        ASSERT_EQ(kQelOk, block.lines->AppendLine(&a, 5, true));
        ASSERT_EQ(kQelOk, block.lines->AppendLine(&b, 10, true));
        int32_t height = 0;
        ASSERT_EQ(kQelOk, block.GetHeight(&height));
        // The sum 0xfffe0000 does not fit a signed 32-bit height. The result stops one below
        // kBlockUnknown, because that value itself would read as a height not yet known.
        EXPECT_EQ(kBlockUnknown - 1, height);
        int32_t pixels = kBlockUnknown - 1, overshoot = 0;
        uint32_t at = 0;
        ASSERT_EQ(kQelOk, block.MeasureFromEnd(&pixels, &at, &overshoot));
        // Going back this far from the end takes both lines, so the walk arrives at the start of
        // the first one. What it went too far must not turn negative through the large heights.
        EXPECT_EQ(0u, at);
        EXPECT_GE(overshoot, 0);
    }
}

}  // namespace scribon
