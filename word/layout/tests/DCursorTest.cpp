// The caret driven through its timer callback: painting, erasing by the block's repaint, moving, being
// forgotten, and a draw gate that refuses.
#include "appshell/caret/DCursor.h"

#include "LayoutTestWorld.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// Stands in for the block that owns the caret. The caret erases its bar by having the block
// repaint that area, so the entries in redrawn count the erases. A request is recorded even when
// redrawError makes it fail.
class CaretTestBlock : public ICursorHelper {
public:
    QelError RedrawArea(const CanvasRect* rect) override {
        redrawn.push_back(*rect);
        return redrawError;
    }
    QelError GetBlockRect(CanvasRect* rect) override {
        *rect = area;
        return kQelOk;
    }
    CanvasRect area{10, 20, 100, 50};
    std::vector<CanvasRect> redrawn;
    QelError redrawError = kQelOk;
};

class CaretGate : public IBackgroundDrawBlocker {
public:
    int OnBackgroundDraw() override { return allow; }
    int allow = 1;
};

bool CaretSameRect(const CanvasRect& a, const CanvasRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class CaretTest : public ::testing::Test {
protected:
    // The gate is registered before the caret is used, because the caret asks the callback list
    // for permission to draw. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(kQelOk, world.initError);
        ASSERT_EQ(kQelOk, CallbackListAddContext(&world.callbacks, &gate));
        ASSERT_EQ(kQelOk, caret.Init(&timers, &world.canvas, &world.callbacks));
    }
    // Fills on the screen are the painted bars. The list is not cleared between steps, so the
    // tests compare running totals.
    std::vector<FixedCanvasCall> Bars() { return world.canvas.Screen()->Ops("FillRect"); }

    LayoutCanvasWorld world;
    LayoutHandTimers timers;
    CaretGate gate;
    CaretTestBlock block;
    // Declared last and therefore destroyed first, while the timers, canvas, gate and block it was
    // given still exist.
    DCursor caret;
};

} // namespace

TEST_F(CaretTest, BlinksThroughItsTimer) {
    const CanvasRect at{30, 25, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    EXPECT_TRUE(Bars().empty()) << "a caret is not painted before it starts";
    // Start paints at once and then sets the timer, so the first expiry is an erase.
    ASSERT_EQ(kQelOk, caret.Start(true));
    ASSERT_EQ(1u, Bars().size());
    EXPECT_TRUE(CaretSameRect(at, Bars()[0].rect));
    EXPECT_EQ(0, Bars()[0].color.red) << "the bar is black";
    ASSERT_EQ(1u, timers.pending.size());
    EXPECT_EQ(500u, timers.pending[0].delay);
    // Expiries alternate: erase (the block repaints the bar's area), paint, erase.
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(timers.FireNext());
        const bool paintedNow = k % 2 == 1;
        EXPECT_EQ(paintedNow, caret.drawn != 0) << k;
        // Integer division gives the totals. Bars for k = 0 to 3 are 1, 2, 2, 3 and repaints are
        // 1, 1, 2, 2, so each expiry adds to just one of them.
        EXPECT_EQ(size_t(1 + (k + 1) / 2), Bars().size()) << k;
        EXPECT_EQ(size_t(1 + k / 2), block.redrawn.size()) << k;
        ASSERT_EQ(1u, timers.pending.size()) << "always one blink pending";
    }
    EXPECT_TRUE(CaretSameRect(at, block.redrawn[0]));
    // Start again while active and only-when-inactive changes nothing.
    const size_t bars = Bars().size();
    ASSERT_EQ(kQelOk, caret.Start(true));
    EXPECT_EQ(bars, Bars().size());
    ASSERT_EQ(kQelOk, caret.Stop());
    EXPECT_FALSE(caret.drawn);
    EXPECT_TRUE(timers.pending.empty());
    EXPECT_FALSE(timers.FireNext());
}

TEST_F(CaretTest, OnlyTheVisiblePartIsPaintedAndACaretOutsideNever) {
    // The bar would reach 115 x 80. Cut at the block's edges, 110 and 70, it is 5 wide and 10
    // high.
    const CanvasRect across{105, 60, 10, 20}; // block is 10..110 x 20..70
    ASSERT_EQ(kQelOk, caret.SetPosition(&across, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    ASSERT_EQ(1u, Bars().size());
    EXPECT_TRUE(CaretSameRect(CanvasRect{105, 60, 5, 10}, Bars()[0].rect));
    EXPECT_TRUE(caret.IsVisible());
    ASSERT_EQ(kQelOk, caret.Stop());

    const CanvasRect outside{200, 200, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&outside, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    // The timer keeps running for a caret outside its block. Three expiries cover both phases of
    // the blink, and the single bar counted below is the one from the first half.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(timers.FireNext());
    EXPECT_EQ(1u, Bars().size()) << "never painted";
    EXPECT_FALSE(caret.IsVisible());
}

TEST_F(CaretTest, SamePositionKeepsThePhaseAndANewOneMovesTheBar) {
    const CanvasRect at{30, 25, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    const uint32_t timer = timers.pending[0].id;
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    EXPECT_EQ(1u, Bars().size());
    EXPECT_TRUE(block.redrawn.empty());
    EXPECT_EQ(timer, timers.pending[0].id) << "the blink phase is not disturbed";

    const CanvasRect moved{50, 25, 2, 12};
    // The move takes effect at once, without waiting for an expiry: the old rectangle is repainted
    // by the block and the bar is filled at the new one.
    ASSERT_EQ(kQelOk, caret.SetPosition(&moved, &block));
    ASSERT_EQ(1u, block.redrawn.size());
    EXPECT_TRUE(CaretSameRect(at, block.redrawn[0])) << "the old bar is erased";
    ASSERT_EQ(2u, Bars().size());
    EXPECT_TRUE(CaretSameRect(moved, Bars()[1].rect));
    CanvasRect got{};
    caret.GetRect(&got);
    EXPECT_TRUE(CaretSameRect(moved, got));
    EXPECT_EQ(wordViewErrIndexOutOfRange, caret.SetPosition(&moved, nullptr));
}

TEST_F(CaretTest, ForgettingTheOwnerStopsTheTimer) {
    const CanvasRect at{30, 25, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    // Once its owner is forgotten the caret has nobody to repaint for it, so the timer is
    // cancelled and the state reset. A late Blink then succeeds without drawing.
    caret.ForgetBlock(&block);
    EXPECT_TRUE(timers.pending.empty());
    EXPECT_FALSE(caret.active);
    EXPECT_FALSE(caret.drawn);
    EXPECT_EQ(kQelOk, caret.Blink());
    EXPECT_EQ(1u, Bars().size());
}

// The drawn flag must follow what is on the screen. If a refused erase cleared it, the next expiry
// would paint over a bar that was still there, and no repaint would have removed it.
TEST_F(CaretTest, ARefusingGateNeitherPaintsNorGivesUpErasing) {
    const CanvasRect at{30, 25, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    ASSERT_TRUE(caret.drawn);
    gate.allow = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(timers.FireNext());
        EXPECT_TRUE(caret.drawn) << "an erase that was refused leaves the bar drawn";
        EXPECT_TRUE(block.redrawn.empty());
        ASSERT_EQ(1u, timers.pending.size()) << "and tries again at the next expiry";
    }
    gate.allow = 1;
    ASSERT_TRUE(timers.FireNext());
    EXPECT_FALSE(caret.drawn);
    EXPECT_EQ(1u, block.redrawn.size());
    // A gate that is not ready (state 1) or not enabled keeps the caret from painting.
    for (auto setup : {+[](CallbackList* l) { l->state = 1; }, +[](CallbackList* l) { l->enabled = 0; }}) {
        // State 3 and enabled 1 let drawing through. Both are restored on each round so that only
        // one of them blocks it. The bar is erased at this point, so the next expiry would
        // otherwise paint.
        world.callbacks.state = 3;
        world.callbacks.enabled = 1;
        setup(&world.callbacks);
        const size_t bars = Bars().size();
        ASSERT_TRUE(timers.FireNext());
        EXPECT_EQ(bars, Bars().size());
        EXPECT_FALSE(caret.IsVisible());
    }
}

TEST_F(CaretTest, ErrorsAndOffsets) {
    const CanvasRect at{30, 25, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    // The first argument picks the axis: 1 moves y from 25 to 32, 0 moves x from 30 to 27. Any
    // other value tried here is refused.
    EXPECT_EQ(kQelOk, caret.OffsetBy(1, 7));
    EXPECT_EQ(kQelOk, caret.OffsetBy(0, -3));
    CanvasRect got{};
    caret.GetRect(&got);
    EXPECT_TRUE(CaretSameRect(CanvasRect{27, 32, 2, 12}, got));
    EXPECT_EQ(wordViewErrIndexOutOfRange, caret.OffsetBy(2, 1));
    // The first option is the code returned for a bad axis, so each kind of caret can report its
    // own.
    DCursor slideCaret(CaretOptions{0x07371702, 0, 0, 0});
    EXPECT_EQ(0x07371702u, slideCaret.OffsetBy(5, 1));
    // A repaint error ends the blink and is returned; the timer is not restarted.
    block.redrawError = 0x07370999;
    // Emptied by hand, so that a timer found after the failed Blink could only have been started
    // by it.
    timers.pending.clear();
    EXPECT_EQ(0x07370999u, caret.Blink());
    EXPECT_TRUE(timers.pending.empty());
    EXPECT_TRUE(caret.drawn);
    block.redrawError = kQelOk;
    // A timer that cannot start is reported.
    timers.failStart = generalErrMemoryError;
    EXPECT_EQ(generalErrMemoryError, caret.Blink());
    timers.failStart = kQelOk;
    // Without its helpers the caret keeps nothing and draws nothing.
    DCursor bare;
    // Init accepts the missing timers, and the later calls succeed without effect instead of
    // failing.
    EXPECT_EQ(kQelOk, bare.Init(nullptr, &world.canvas, &world.callbacks));
    EXPECT_EQ(kQelOk, bare.SetPosition(&at, &block));
    EXPECT_EQ(kQelOk, bare.Start(false));
    EXPECT_FALSE(bare.drawn);
}

// The caret paints through the canvas manager, so the manager's flag holds back its bar too, and
// Start still reports success.
TEST_F(CaretTest, NothingReachesTheScreenWhileImmediateDrawingIsClear) {
    world.canvas.immediateDrawing = 0;
    const CanvasRect at{30, 25, 2, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.Start(false));
    EXPECT_TRUE(Bars().empty());
}

}  // namespace scribon
