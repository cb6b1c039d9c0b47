// A text block after edits through the model double: lines are laid out again only where a break can have
// moved, the blocks below move through the shifter when the block's height changes, and the screen equals
// that of a block laid out afresh at the same top.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/model/PptMessages.h"
#include "slides/views/text/tests/EngineTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// Records what the block asks and moves what lies below the point as the pane does: the window's and the
// offscreen surface's pixels from the point down to the end of the room, by the shift (the block's own lines
// below a changed one are moved so, not drawn again). The room below a point is what lies between it and
// the pane's bottom.
struct RecordingShifter : IMidBlockShifter {
    QelError GetShiftOffset(int32_t y, int32_t* out) override {
        *out = std::max(0, paneBottom - y);
        return kQelOk;
    }
    QelError ShiftBlocks(int32_t y, int32_t r, int32_t shift, void* requester) override {
        shifts.push_back({y, r, shift});
        const auto* block = static_cast<const DTextBlock*>(requester);
        const int32_t cut = std::min(paneBottom, y + r) - y;
        const int32_t h = shift > 0 ? cut - shift : cut;
        if (!block || h <= 0) return kQelOk;
        struct Surface {
            FixedMetricCanvas* canvas;
            const PresArea& area;
        } surfaces[] = {{offscreen, block->drawn}, {window, block->visible}};
        for (const Surface& s : surfaces) {
            if (!s.canvas) continue;
            const int32_t mappedY = y - block->visible.y + s.area.y;
            const CanvasRect from{s.area.x, mappedY, s.area.width, h};
            const CanvasPoint to{s.area.x, mappedY + shift};
            if (QelError e = s.canvas->CopyFromCanvas(s.canvas, &from, &to)) return e;
        }
        return kQelOk;
    }
    struct Shift {
        int32_t y, room, amount;
    };
    int32_t paneBottom = 200;
    std::vector<Shift> shifts;
    FixedMetricCanvas* window = nullptr;
    FixedMetricCanvas* offscreen = nullptr;
};

// The pane of these tests: the model's change notices become the block's text changes.
struct NoticeToBlock : IListener {
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        auto* change = dynamic_cast<DPowerPointDataChangeMessage*>(message);
        if (!change) return kQelOk;
        int32_t delta = 0;
        if (QelError e = source->UpdateItemLength(model, uint16_t(change->slideIndex), uint16_t(change->textObject),
                                                  &delta))
            return e;
        uint32_t s = 0, e = 0;
        if (QelError error = source->GetObjectRange(uint16_t(change->slideIndex), uint16_t(change->textObject), &s, &e))
            return error;
        const PresTextChange c{s + change->oldStart, s + change->oldEnd, s + change->newStart, s + change->newEnd,
                               change->lengthDifference};
        result = block->OnTextChanged(&c);
        return kQelOk;
    }
    IModel* model = nullptr;
    DPowerPointFlattener* source = nullptr;
    DTextBlock* block = nullptr;
    QelError result = kQelOk;
};

std::string Deck(int before, int after) {
    std::string deck = "slide 1\n";
    for (int k = 0; k < before; ++k) deck += "notes abcdefghi\n";
    deck += "notes ";
    for (int k = 0; k < 20; ++k) deck += "abcd "; // 100 characters in three lines
    deck += "\n";
    for (int k = 0; k < after; ++k) deck += "notes abcdefghi\n";
    return deck;
}

struct ReflowWorld {
    explicit ReflowWorld(const std::string& deck) : world(deck) {}
    QelError Place(int32_t pixels, uint32_t top = 0) {
        if (world.initError) return world.initError;
        for (auto& c : world.factory.canvases) c->rasterize = true;
        shifter.window = world.Window();
        shifter.offscreen = world.Offscreen();
        world.model->listeners = &world.listeners;
        pane.model = world.model;
        pane.source = &world.notes;
        pane.block = &block;
        if (QelError e = ListenerMapAdd(&world.listeners, kPresKeyDataChange, &pane)) return e;
        uint32_t s = 0, e = 0;
        if (QelError error = world.notes.GetObjectRange(0, kPresNotesText, &s, &e)) return error;
        if (QelError error = block.Init(s, e, 240, kPresUnknownY, 0, &world.context, &shifter, &world.notes, nullptr))
            return error;
        const PresArea area{0, 0, 240, 0, 0, top == 0 ? 0 : kPresUnknownY, top, 0};
        if (QelError error = block.SetRects(&area, &area)) return error;
        int32_t amount = pixels;
        return block.Resize(1, &amount, pixels);
    }
    // Replaces the notes text from a to b by text (13 splits a paragraph).
    QelError Edit(uint32_t a, uint32_t b, const std::u16string& text, uint32_t flags = 0) {
        world.model->selection = PresSelection{0, kPresNotesText, a, 0, kPresNotesText, b};
        if (QelError e = world.model->InsertText(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()),
                                                 flags))
            return e;
        return pane.result;
    }
    std::vector<uint32_t> Window() {
        FixedMetricCanvas* w = world.Window();
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 320; ++y)
            for (int32_t x = 0; x < 240; ++x) out.push_back(w->PixelAt(x, y));
        return out;
    }
    // The window after a block laid out afresh over the same range, at the same place, drew itself.
    std::vector<uint32_t> FreshWindow() {
        world.engine.Reset(); // nothing kept from the screen it is compared with
        DTextBlock fresh;
        EXPECT_EQ(kQelOk, fresh.Init(block.start, block.end, 240, kPresUnknownY, 0, &world.context, nullptr,
                                     &world.notes, nullptr));
        PresArea area{block.visible.x, block.visible.y, 240, 0, 0, kPresUnknownY, block.visible.topPosition,
                      block.visible.topLineOffset};
        PresArea drawnArea = area;
        drawnArea.y = block.drawn.y;
        EXPECT_EQ(kQelOk, fresh.SetRects(&area, &drawnArea));
        int32_t amount = block.visible.height;
        EXPECT_EQ(kQelOk, fresh.Resize(1, &amount, amount));
        EXPECT_EQ(block.visible.height, amount) << "the fresh block fills the same height";
        return Window();
    }
    EngineWorld world;
    RecordingShifter shifter;
    NoticeToBlock pane;
    DTextBlock block;
};

uint64_t Computed(EngineWorld& w) { return w.engine.counters.linesComputed; }

} // namespace

TEST(TextBlockReflow, TypingReLaysOnlyItsParagraphAndTheScreenStaysTrue) {
    ReflowWorld w(Deck(3, 20));
    ASSERT_EQ(kQelOk, w.Place(200));
    const uint32_t lineCount = w.block.lines->Count();
    LineInfo after{};
    ASSERT_EQ(kQelOk, w.block.lines->GetLine(lineCount - 1, &after));
    const uint64_t before = Computed(w.world);
    ASSERT_EQ(kQelOk, w.Edit(42, 42, u"X")); // in the long paragraph's second line
    EXPECT_LE(Computed(w.world) - before, 3u + 2u) << "its lines, and the stable line before them";
    EXPECT_TRUE(w.shifter.shifts.empty()) << "the height did not change";
    EXPECT_EQ(lineCount, w.block.lines->Count());
    LineInfo moved{};
    ASSERT_EQ(kQelOk, w.block.lines->GetLine(lineCount - 1, &moved));
    EXPECT_EQ(after.start + 1, moved.start) << "the lines after only move by one position";
    EXPECT_EQ(after.value, moved.value);
    // The caret is put back after the typed character, on the long paragraph's first line.
    const CanvasRect bar = w.world.caret.caretRect;
    EXPECT_EQ(static_cast<ICursorHelper*>(&w.block), w.world.caret.ownerBlock);
    EXPECT_EQ(30, bar.y);
    EXPECT_EQ(13 * 6 - 1, bar.x);
    const std::vector<uint32_t> incremental = w.Window();
    EXPECT_EQ(incremental, w.FreshWindow());
}

TEST(TextBlockReflow, ALineAddedOrRemovedMovesTheBlocksBelow) {
    ReflowWorld w(Deck(3, 2)); // 3 + 3 + 2 lines: 80 pixels, blocks below down to the pane's bottom at 200
    ASSERT_EQ(kQelOk, w.Place(200));
    ASSERT_EQ(80, w.block.visible.height);
    // A paragraph split in the middle of the window adds one line.
    ASSERT_EQ(kQelOk, w.Edit(14, 14, u"\r"));
    ASSERT_FALSE(w.shifter.shifts.empty());
    int32_t total = 0;
    for (const auto& s : w.shifter.shifts) total += s.amount;
    EXPECT_EQ(10, total) << "one line's height";
    EXPECT_EQ(90, w.block.visible.height);
    EXPECT_EQ(w.Window(), w.FreshWindow());
    // Joining them again gives the line back.
    w.shifter.shifts.clear();
    ASSERT_EQ(kQelOk, w.Edit(15, 15, u"", 2)); // the paragraph end before "efghi"
    total = 0;
    for (const auto& s : w.shifter.shifts) total += s.amount;
    EXPECT_EQ(-10, total);
    EXPECT_EQ(80, w.block.visible.height);
    EXPECT_EQ(w.Window(), w.FreshWindow());
}

TEST(TextBlockReflow, TheUnusedHeightIsGivenBack) {
    ReflowWorld w(Deck(3, 2)); // 3 + 3 + 2 lines: 80 pixels
    ASSERT_EQ(kQelOk, w.Place(200));
    ASSERT_EQ(80, w.block.visible.height);
    // Deleting the last paragraph's text and its end: the block ends one line higher.
    const uint32_t last = w.block.end;
    ASSERT_EQ(kQelOk, w.Edit(last - 11, last - 1, u""));
    int32_t total = 0;
    for (const auto& s : w.shifter.shifts) total += s.amount;
    EXPECT_EQ(-10, total);
    EXPECT_EQ(70, w.block.visible.height);
    EXPECT_EQ(w.Window(), w.FreshWindow());
}

class TextBlockReflowSeeded : public ::testing::TestWithParam<uint32_t> {};

// From the block's top (content y known) and from a line in its middle (content above not laid out).
INSTANTIATE_TEST_SUITE_P(Tops, TextBlockReflowSeeded, ::testing::Values(0u, 150u));

TEST_P(TextBlockReflowSeeded, EditsKeepTheScreenTrue) {
    ReflowWorld w(Deck(5, 30));
    ASSERT_EQ(kQelOk, w.Place(200, GetParam()));
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 40; ++step) {
        const uint32_t length = w.block.end - w.block.start;
        const uint32_t a = next(length - 1);
        const uint32_t kind = next(4);
        QelError e = kQelOk;
        if (kind == 0) e = w.Edit(a, a, u"xy");
        else if (kind == 1) e = w.Edit(a, std::min(a + next(30), length - 1), u"");
        else if (kind == 2) e = w.Edit(a, a, u"\r");
        else e = w.Edit(a, a, u"", 2);
        ASSERT_EQ(kQelOk, e) << "step " << step;
        ASSERT_EQ(w.Window(), w.FreshWindow()) << "step " << step << " kind " << kind << " at " << a;
    }
}

}  // namespace vistrel
