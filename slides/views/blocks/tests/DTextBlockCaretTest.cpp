// Caret moves, taps and drags in a text block over the model double on the fixed-metric canvas: every
// character is 6 pixels wide and every line 10 pixels high, so positions and points are worked by hand.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/views/text/tests/EngineTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// The notes of slide 0: "one two ab" [0, 11), "cd" [11, 14), "efghijklmnop" [14, 27); one line each.
const char* kThreeParagraphs = "slide 1\nnotes one two ab\nnotes cd\nnotes efghijklmnop\n";

struct Recorder : IListener {
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        keys.push_back(key);
        types.push_back(message->GetType());
        if (auto* drag = dynamic_cast<DDragScrollMessage*>(message)) drags.push_back({drag->direction, drag->amount});
        if (auto* sw = dynamic_cast<DSwitchViewMessage*>(message)) switches.push_back({sw->viewCode, sw->slideIndex});
        return kQelOk;
    }
    std::vector<uint32_t> keys, types;
    std::vector<std::pair<uint32_t, int32_t>> drags;
    std::vector<std::pair<uint32_t, uint16_t>> switches;
};

struct CaretWorld {
    explicit CaretWorld(const std::string& deck) : world(deck) {}
    // A block over a text object shown from its top in a visible area of the given height.
    QelError Place(DPowerPointFlattener* source, uint16_t slide, uint16_t object, int32_t pixels) {
        if (world.initError) return world.initError;
        if (QelError e = ListenerMapAdd(&world.listeners, 2003, &recorder)) return e;
        uint32_t s = 0, e = 0;
        if (QelError error = source->GetObjectRange(slide, object, &s, &e)) return error;
        if (QelError error = block.Init(s, e, 240, kPresUnknownY, 0, &world.context, nullptr, source, nullptr))
            return error;
        const PresArea top{0, 0, 240, 0, 0, 0, kPresUnknown, 0};
        if (QelError error = block.SetRects(&top, &top)) return error;
        int32_t amount = pixels;
        return block.Resize(1, &amount, pixels);
    }
    // Caret or selection in the block's text object, by offsets.
    void Select(uint32_t anchor, uint32_t active, uint16_t slide = 0, uint16_t object = kPresNotesText) {
        world.model->selection = PresSelection{slide, object, anchor, slide, object, active};
    }
    std::pair<uint32_t, uint32_t> Ends() const {
        return {world.model->selection.anchorPosition, world.model->selection.activePosition};
    }
    EngineWorld world;
    Recorder recorder;
    DTextBlock block;
};

// A point in the left half of a character, which maps to the position before it.
CanvasPoint At(uint32_t column, uint32_t line) { return CanvasPoint{int32_t(column * 6 + 2), int32_t(line * 10 + 5)}; }

} // namespace

TEST(TextBlockCaret, HorizontalMovesAtTheEdgesAndOverSelections) {
    CaretWorld w(kThreeParagraphs);
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, kPresNotesText, 30));
    ASSERT_EQ(0u, w.block.start);
    ASSERT_EQ(27u, w.block.end);
    const struct Case {
        const char* what;
        uint32_t anchor, active, type, flags;
        uint8_t handled;
        uint32_t anchorAfter, activeAfter;
    } cases[] = {
        {"left at the block start does not move", 0, 0, 2, 0, 0, 0, 0},
        {"shift+left there keeps the active end and reports moved", 5, 0, 2, kCaretExtend, 1, 5, 0},
        {"left", 5, 5, 2, 0, 1, 4, 4},
        {"left collapses a forward selection to its first end", 3, 7, 2, 0, 1, 3, 3},
        {"right collapses a forward selection to its second end", 3, 7, 3, 0, 1, 7, 7},
        {"right onto the block end does not move", 26, 26, 3, 0, 0, 26, 26},
        {"shift+right stops at the last position", 20, 26, 3, kCaretExtend, 1, 20, 26},
        {"shift+right", 20, 22, 3, kCaretExtend, 1, 20, 23},
        {"word right takes the trailing space", 0, 0, 3, kCaretByWord, 1, 4, 4},
        {"word left from a word's end goes to its start", 8, 8, 2, kCaretByWord, 1, 4, 4},
        {"word left inside a word", 6, 6, 2, kCaretByWord, 1, 4, 4},
        {"shift+word right extends", 0, 4, 3, kCaretByWord | kCaretExtend, 1, 0, 8},
        {"types 4 and 5 move nothing but are handled", 5, 5, 4, 0, 1, 5, 5},
    };
    for (const Case& c : cases) {
        w.Select(c.anchor, c.active);
        w.world.caretState.desiredX = 77;
        uint8_t handled = 9;
        ASSERT_EQ(kQelOk, w.block.MoveCaret(c.type, c.flags, &handled)) << c.what;
        EXPECT_EQ(c.handled, handled) << c.what;
        EXPECT_EQ(std::make_pair(c.anchorAfter, c.activeAfter), w.Ends()) << c.what;
        if (handled && c.type >= 2 && c.type <= 3) {
            EXPECT_EQ(kPresUnknownY, w.world.caretState.desiredX) << c.what << ": a horizontal move forgets x";
        }
    }
    PresSelectionReset(&w.world.model->selection);
    uint8_t handled = 0;
    EXPECT_EQ(ssViewErrInvalidParam, w.block.MoveCaret(2, 0, &handled));
}

TEST(TextBlockCaret, VerticalMovesKeepTheDesiredX) {
    CaretWorld w(kThreeParagraphs);
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, kPresNotesText, 30));
    auto key = [&](uint32_t type, uint32_t flags = 0) {
        uint8_t handled = 0;
        EXPECT_EQ(kQelOk, w.block.MoveCaret(type, flags, &handled));
        return handled;
    };
    // From column 8 of the first line down over the short line and on to the long one: x 48 is kept.
    w.Select(8, 8);
    w.world.caretState.desiredX = kPresUnknownY;
    w.world.caretState.atLineEnd = 0;
    EXPECT_EQ(1, key(1));
    EXPECT_EQ(13u, w.Ends().second) << "the short line's end";
    EXPECT_EQ(48, w.world.caretState.desiredX);
    EXPECT_EQ(1, key(1));
    EXPECT_EQ(std::make_pair(22u, 22u), w.Ends()) << "back at x 48 on the long line";
    EXPECT_EQ(0, key(1)) << "no line below";
    EXPECT_EQ(1, key(0));
    EXPECT_EQ(1, key(0));
    EXPECT_EQ(std::make_pair(8u, 8u), w.Ends());
    EXPECT_EQ(0, key(0)) << "no line above, without extension";
    EXPECT_EQ(std::make_pair(8u, 8u), w.Ends());
    EXPECT_EQ(1, key(0, kCaretExtend)) << "with extension the active end goes to the block start";
    EXPECT_EQ(std::make_pair(8u, 0u), w.Ends());

    // A caret at a line end keeps the flag, so the next move starts from that line.
    w.Select(10, 10);
    w.world.caretState.desiredX = kPresUnknownY;
    w.world.caretState.atLineEnd = 1;
    EXPECT_EQ(1, key(1));
    EXPECT_EQ(13u, w.Ends().second) << "from the first line's end (x 54) to the short line's end";

    // Shift+down extends within the text object; to the block's last position at the bottom.
    w.Select(2, 2);
    w.world.caretState.desiredX = kPresUnknownY;
    w.world.caretState.atLineEnd = 0;
    EXPECT_EQ(1, key(1, kCaretExtend));
    EXPECT_EQ(std::make_pair(2u, 13u), w.Ends());
    EXPECT_EQ(1, key(1, kCaretExtend));
    EXPECT_EQ(1, key(1, kCaretExtend));
    EXPECT_EQ(std::make_pair(2u, 26u), w.Ends());
    // Control+up and down: the block's edges, the desired x forgotten.
    EXPECT_EQ(1, key(0, kCaretByWord));
    EXPECT_EQ(std::make_pair(0u, 0u), w.Ends());
    EXPECT_EQ(1, key(1, kCaretByWord));
    EXPECT_EQ(std::make_pair(26u, 26u), w.Ends());
    EXPECT_EQ(kPresUnknownY, w.world.caretState.desiredX);
}

TEST(TextBlockPen, TapsSelectByUnitAndDragsFollowThePen) {
    CaretWorld w(kThreeParagraphs);
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, kPresNotesText, 30));
    const struct Case {
        const char* what;
        uint32_t taps;
        CanvasPoint down;
        uint32_t anchor, active;
    } cases[] = {
        {"a tap: a caret", 1, At(5, 0), 5, 5},
        {"a double tap: the word and its space", 2, At(5, 0), 4, 8},
        {"a triple tap: the block up to its last position", 3, At(5, 0), 0, 26},
        {"a tap right of a paragraph end", 1, CanvasPoint{200, 15}, 13, 13},
        {"a tap right of the last paragraph end stays in the text", 1, CanvasPoint{230, 25}, 26, 26},
    };
    for (const Case& c : cases) {
        uint8_t handled = 0;
        ASSERT_EQ(kQelOk, w.block.OnPenDown(0, c.taps, 0, &c.down, &handled)) << c.what;
        EXPECT_EQ(1, handled);
        EXPECT_EQ(std::make_pair(c.anchor, c.active), w.Ends()) << c.what;
    }
    // Dragging back over the anchor in word unit: the active end lands at the word's start.
    uint8_t handled = 0;
    CanvasPoint p = At(5, 0);
    ASSERT_EQ(kQelOk, w.block.OnPenDown(0, 2, 0, &p, &handled));
    p = At(1, 0);
    ASSERT_EQ(kQelOk, w.block.OnPenMove(0, 0, 0, &p, &handled));
    EXPECT_EQ(std::make_pair(4u, 0u), w.Ends());
    p = At(3, 2);
    ASSERT_EQ(kQelOk, w.block.OnPenMove(0, 0, 0, &p, &handled));
    EXPECT_EQ(std::make_pair(4u, 26u), w.Ends()) << "forward again: to the end of the last word, less the end";
    // A character drag, then the pen up: the selection is not collapsed, so no caret is placed.
    p = At(2, 0);
    ASSERT_EQ(kQelOk, w.block.OnPenDown(0, 1, 0, &p, &handled));
    p = At(4, 2);
    ASSERT_EQ(kQelOk, w.block.OnPenMove(0, 0, 0, &p, &handled));
    EXPECT_EQ(std::make_pair(2u, 18u), w.Ends());
    ASSERT_EQ(kQelOk, w.block.OnPenUp(0, 0, 0, &p, &handled));
    EXPECT_TRUE(w.recorder.switches.empty());
    // The skip flag: nothing happens, a move reports unhandled.
    ASSERT_EQ(kQelOk, w.block.OnPenMove(1, 0, 0, &p, &handled));
    EXPECT_EQ(0, handled);
    // A point below every line: no position, the desired x and unit cleared first.
    w.world.caretState.selectionUnit = 2;
    w.world.caretState.desiredX = 30;
    p = CanvasPoint{10, 200};
    EXPECT_EQ(ssViewErrNoPositionAtPoint, w.block.OnPenDown(0, 1, 0, &p, &handled));
    EXPECT_EQ(0u, w.world.caretState.selectionUnit);
    EXPECT_EQ(kPresUnknownY, w.world.caretState.desiredX);
}

TEST(TextBlockPen, ADragBelowTheTextAsksForAtMostTwoLines) {
    std::string deck = "slide 1\n";
    for (int k = 0; k < 20; ++k) deck += "notes abcdefghi\n";
    CaretWorld w(deck);
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, kPresNotesText, 50)); // lines [0, 50) show
    uint8_t handled = 0;
    CanvasPoint p = At(2, 1);
    ASSERT_EQ(kQelOk, w.block.OnPenDown(0, 1, 0, &p, &handled));
    EXPECT_FALSE(w.block.IsPointBeyondContent(&p));
    const CanvasPoint beside{300, 15};
    EXPECT_FALSE(w.block.IsPointBeyondContent(&beside)) << "beside the area only";
    p = CanvasPoint{20, 70};
    EXPECT_TRUE(w.block.IsPointBeyondContent(&p));
    ASSERT_EQ(kQelOk, w.block.OnPenMove(0, 0, 0, &p, &handled));
    ASSERT_EQ(1u, w.recorder.drags.size());
    EXPECT_EQ(1u, w.recorder.drags[0].first) << "downward";
    EXPECT_GT(w.recorder.drags[0].second, 0);
    EXPECT_LE(w.recorder.drags[0].second, 20);
    EXPECT_EQ(std::make_pair(12u, 60u), w.Ends()) << "the selection runs to the end of the next line";
    // Above the first line at the block's top: nothing to scroll to.
    p = CanvasPoint{20, -5};
    EXPECT_FALSE(w.block.IsPointBeyondContent(&p));
}

TEST(TextBlockPen, ALinkTapSwitchesViewsOnlyWhenReleasedOnTheSameLink) {
    CaretWorld w("slide 1\ntext 0\npara 0 Title one\ntext 1\npara 0 body text\nslide 2\ntext 0\npara 0 Two\n");
    ASSERT_EQ(kQelOk, w.Place(&w.world.outline, 0, 0, 20));
    const CanvasPoint box{2, 5}; // the slide-number box left of the title
    uint32_t position = 0, object = 0, kind = 0;
    ASSERT_EQ(kQelOk, w.block.HitTest(&box, false, &position, &object, &kind, nullptr));
    ASSERT_EQ(kPresLinkSlideNumber, kind);
    for (const bool sameLink : {true, false}) {
        w.recorder.switches.clear();
        w.Select(3, 3, 0, 1); // in the body
        uint8_t handled = 0;
        ASSERT_EQ(kQelOk, w.block.OnPenDown(0, 1, 0, &box, &handled));
        EXPECT_EQ(0, w.world.model->selection.anchorText) << "the selection moved to the link's text object";
        EXPECT_EQ(std::make_pair(0u, 0u), w.Ends());
        const CanvasPoint elsewhere{60, 5};
        const CanvasPoint up = sameLink ? box : elsewhere;
        ASSERT_EQ(kQelOk, w.block.OnPenUp(0, 0, 0, &up, &handled));
        if (sameLink) {
            ASSERT_EQ(1u, w.recorder.switches.size());
            EXPECT_EQ(DSwitchViewMessage::kSlideView, w.recorder.switches[0].first);
            EXPECT_EQ(0, w.recorder.switches[0].second);
        } else {
            EXPECT_TRUE(w.recorder.switches.empty());
        }
        EXPECT_EQ(0, w.block.objectTap);
    }
    EXPECT_EQ(ssViewErrInvalidParam, w.block.PostSwitchView(3, 0));
}

TEST(TextBlockPen, TheCaretBarStandsWhereTapped) {
    CaretWorld w(kThreeParagraphs);
    ASSERT_EQ(kQelOk, w.Place(&w.world.notes, 0, kPresNotesText, 30));
    const struct Case {
        CanvasPoint tap;
        int32_t left, top;
    } cases[] = {{At(5, 0), 29, 0}, {At(0, 2), 0, 20}, {CanvasPoint{4, 25}, 5, 20}, {At(2, 1), 11, 10}};
    for (const Case& c : cases) {
        uint8_t handled = 0;
        ASSERT_EQ(kQelOk, w.block.OnPenDown(0, 1, 0, &c.tap, &handled));
        ASSERT_EQ(kQelOk, w.block.OnPenUp(0, 0, 0, &c.tap, &handled));
        const CanvasRect bar = w.world.caret.caretRect;
        EXPECT_EQ(c.left, bar.x) << c.tap.x << "," << c.tap.y;
        EXPECT_EQ(c.top, bar.y) << c.tap.x << "," << c.tap.y;
        EXPECT_EQ(2, bar.width);
        EXPECT_EQ(10, bar.height);
        EXPECT_EQ(static_cast<ICursorHelper*>(&w.block), w.world.caret.ownerBlock);
    }
}

}  // namespace vistrel
