// The slideshow's caret and line table: the shared classes with the view module's codes and the slideshow's
// habits. The caret is driven through its timer callback by hand-fired timers, so no test sleeps.
#include "slides/views/PresCaret.h"

#include "foundation/base/CallbackList.h"
#include "appshell/caret/ICaretCanvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace vistrel {

namespace {

// CanvasRect is compared field by field, so a caret that has the right place but the wrong size
// still fails a test.
bool PresSameRect(const CanvasRect& a, const CanvasRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class PresBarCanvas : public ICaretCanvas {
public:
    QelError FillCaretBar(const CanvasRect* rect) override {
        // A refused fill returns before it is recorded, so bars counts only the fills that
        // succeeded.
        if (failFill) return failFill;
        bars.push_back(*rect);
        return kQelOk;
    }
    std::vector<CanvasRect> bars;
    QelError failFill = kQelOk;
};

class PresCaretBlock : public ICursorHelper {
public:
    // Tests read an entry here as one removal of the bar: the caret takes its bar away by asking
    // the block to repaint the rectangle beneath it.
    QelError RedrawArea(const CanvasRect* rect) override {
        redrawn.push_back(*rect);
        return kQelOk;
    }
    QelError GetBlockRect(CanvasRect* rect) override {
        *rect = area;
        return kQelOk;
    }
    // The block covers y 40 up to 240. The fixture's caret at y 60 lies inside it, while the one
    // placed at y 300 in a later test lies outside and must not be drawn.
    CanvasRect area{0, 40, 240, 200};
    std::vector<CanvasRect> redrawn;
};

class PresGate : public IBackgroundDrawBlocker {
public:
    // An answer of 0 refuses drawing. Tests flip allow midway to make the caret's next attempt to
    // draw or remove its bar fail.
    int OnBackgroundDraw() override { return allow; }
    int allow = 1;
};

// Timers that fire when the test says so; the time is what the armed delays add up to.
class PresHandTimers : public ITimerManager {
public:
    struct Pending {
        uint32_t id;
        uint32_t delay;
        ITimerManagerCallback* callback;
    };
    // The caller's data word is dropped and FireNext passes 0 in its place, so a callback under
    // test cannot depend on it. Nothing fires by itself: the entry waits until FireNext or
    // StopTimer takes it.
    QelError StartTimer(uint32_t ms, ITimerManagerCallback* callback, uintptr_t, uint32_t* idOut) override {
        pending.push_back({next, ms, callback});
        *idOut = next++;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t*) override {
        return generalErrNotImplemented;
    }
    // Stopping an unknown id succeeds. After an erase the loop skips the entry that slid into slot
    // i, which does no harm because StartTimer gives every timer its own id and no second match
    // can follow.
    QelError StopTimer(uint32_t id) override {
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].id == id) pending.erase(pending.begin() + long(i));
        return kQelOk;
    }
    QelError IsTimerActive(uint32_t id, uint8_t* active) override {
        *active = 0;
        for (const auto& p : pending)
            if (p.id == id) *active = 1;
        return kQelOk;
    }
    // Fires the oldest pending timer, not the one with the shortest delay. With a single timer
    // armed at a time, as the caret's tests check, the two are the same.
    bool FireNext() {
        if (pending.empty()) return false;
        // The entry is copied and erased before the callback runs, because the callback may arm
        // the next timer and so change the vector. It also makes timers one-shot: after a tick,
        // whatever is pending was armed by that tick.
        const Pending p = pending.front();
        pending.erase(pending.begin());
        // The clock moves before the callback, so four ticks of 500 ms read 500, 1000, 1500 and
        // 2000.
        now += p.delay;
        p.callback->OnTimer(p.id, 0);
        return true;
    }
    std::vector<Pending> pending;
    uint32_t next = 7;
    uint32_t now = 0;
};

class PresCaretTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list must be initialised, enabled and holding its gate before the caret receives it,
        // since the caret asks it for permission to draw.
        CallbackListInit(&callbacks);
        callbacks.enabled = 1;
        callbacks.state = 3; // the main view's ready state
        ASSERT_EQ(kQelOk, CallbackListAddContext(&callbacks, &gate));
        ASSERT_EQ(kQelOk, caret.Initialize(&timers, &canvas, &callbacks));
    }
    void TearDown() override { CallbackListClear(&callbacks); }

public:
    // These members are public because the lambdas of the refusal test reach them through a plain
    // PresCaretTest pointer, which protected access from a derived test class would not allow.
    CallbackList callbacks;
    PresGate gate;
    PresHandTimers timers;
    PresBarCanvas canvas;
    PresCaretBlock block;
    // Declared after the services it is given pointers to, so it is destroyed before them.
    DCursor caret{kPresCaretOptions};
    const CanvasRect at{30, 60, 1, 12};
};

} // namespace

// Counts follow from the alternation. The start draws bar 1, the tick at 500 removes it, 1000
// draws bar 2, 1500 removes it and 2000 draws bar 3. That makes three fills and two redraws.
TEST_F(PresCaretTest, TheBarIsOnForHalfASecondAndOffForHalfASecond) {
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    ASSERT_EQ(1u, canvas.bars.size()) << "starting shows the bar at once";
    // (time of the tick, bar on after it)
    const struct {
        uint32_t time;
        bool on;
    } ticks[] = {{500, false}, {1000, true}, {1500, false}, {2000, true}};
    for (const auto& t : ticks) {
        // One pending timer before each tick shows that a tick arms its successor once and that
        // periods do not pile up.
        ASSERT_EQ(1u, timers.pending.size());
        EXPECT_EQ(500u, timers.pending[0].delay);
        ASSERT_TRUE(timers.FireNext());
        EXPECT_EQ(t.time, timers.now);
        EXPECT_EQ(t.on, caret.drawn != 0) << t.time;
    }
    EXPECT_EQ(3u, canvas.bars.size());
    EXPECT_EQ(2u, block.redrawn.size());
    for (const CanvasRect& r : block.redrawn) EXPECT_TRUE(PresSameRect(at, r)) << "removed where it was drawn";
    // Only-if-idle leaves a blinking caret alone; a restart shows the bar again at once with a new period.
    ASSERT_EQ(kQelOk, caret.ToggleBlink());
    ASSERT_FALSE(caret.drawn);
    ASSERT_EQ(kQelOk, caret.StartBlinking(true));
    EXPECT_FALSE(caret.drawn);
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    EXPECT_TRUE(caret.drawn);
    // The restart replaced the running timer. Two entries here would make the caret blink at
    // double speed.
    EXPECT_EQ(1u, timers.pending.size());
}

// Refusal is not an error for the caret. It goes on ticking without drawing, so it can show its
// bar as soon as drawing is allowed again.
TEST_F(PresCaretTest, ARefusingCallbackListNeverDrawsButKeepsTheTimer) {
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, so the fixture has to
        // be passed in as an argument.
        void (*refuse)(PresCaretTest*);
    } cases[] = {
        {"list disabled", [](PresCaretTest* t) { t->callbacks.enabled = 0; }},
        {"an entry answers 0", [](PresCaretTest* t) { t->gate.allow = 0; }},
    };
    for (const Case& c : cases) {
        // Both switches are reset for each case, so that only the one named in it refuses.
        callbacks.enabled = 1;
        gate.allow = 1;
        c.refuse(this);
        ASSERT_EQ(kQelOk, caret.StartBlinking(false)) << c.what;
        // Each round needs a fresh timer from the round before, which proves that a tick that
        // could not draw still arms the next one.
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(1u, timers.pending.size()) << c.what;
            ASSERT_TRUE(timers.FireNext());
        }
        EXPECT_TRUE(canvas.bars.empty()) << c.what;
        EXPECT_TRUE(caret.active) << c.what;
        // With no bar on the screen there is nothing to remove, so the stop goes through although
        // drawing is still refused. The next test covers the case with a bar up.
        ASSERT_EQ(kQelOk, caret.StopBlinking());
        EXPECT_TRUE(timers.pending.empty()) << c.what;
    }
}

TEST_F(PresCaretTest, StoppingWhileTheBarCannotBeRemovedKeepsBlinking) {
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    ASSERT_TRUE(caret.drawn);
    gate.allow = 0;
    // The stop reports success although the caret stays active, so a caller cannot take kQelOk as
    // proof that the blinking ended.
    ASSERT_EQ(kQelOk, caret.StopBlinking());
    EXPECT_TRUE(caret.drawn);
    EXPECT_TRUE(caret.active) << "the bar is still up: the next tick must take it away";
    EXPECT_EQ(1u, timers.pending.size());
    gate.allow = 1;
    // With drawing allowed again, the same call removes the bar and drops the timer together.
    ASSERT_EQ(kQelOk, caret.StopBlinking());
    EXPECT_FALSE(caret.drawn);
    EXPECT_FALSE(caret.active);
    EXPECT_TRUE(timers.pending.empty());
}

TEST_F(PresCaretTest, SuppressionFreezeAndAnUnchangedPosition) {
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    caret.SetSuppressed(true);
    // Starting while suppressed succeeds but does nothing: no bar, no timer, and the caret does
    // not become active.
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    EXPECT_FALSE(caret.active);
    EXPECT_TRUE(canvas.bars.empty());
    EXPECT_TRUE(timers.pending.empty());
    caret.SetSuppressed(false);
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    ASSERT_TRUE(caret.drawn);

    // The same rectangle and holder: no removal, no drawing, the period goes on.
    const uint32_t timer = timers.pending[0].id;
    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    EXPECT_EQ(1u, canvas.bars.size());
    EXPECT_TRUE(block.redrawn.empty());
    // The same timer id shows that the period was neither cancelled nor begun anew. Re-arming on
    // each unchanged position would keep pushing the next blink away.
    EXPECT_EQ(timer, timers.pending[0].id);

    // Blinking not allowed: a tick changes nothing.
    caret.SetBlinkAllowed(false);
    ASSERT_TRUE(timers.FireNext());
    EXPECT_TRUE(caret.drawn);
    EXPECT_TRUE(block.redrawn.empty());
    caret.SetBlinkAllowed(true);

    // A caret outside its block's visible rectangle is never drawn.
    const CanvasRect below{30, 300, 1, 12};
    ASSERT_EQ(kQelOk, caret.SetPosition(&below, &block));
    EXPECT_FALSE(caret.drawn);
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    // The one bar is still the one drawn at y 60 after suppression was lifted. Neither the move to
    // y 300 nor the start after it added another.
    EXPECT_EQ(1u, canvas.bars.size());
}

TEST_F(PresCaretTest, MissingServicesAxesAndHolders) {
    // A separate caret is used for the failing calls, so the fixture's own one stays properly
    // initialised for the rest of the test.
    DCursor bare(kPresCaretOptions);
    EXPECT_EQ(ssViewErrInvalidParam, bare.Initialize(nullptr, &canvas, &callbacks));
    EXPECT_EQ(ssViewErrInvalidParam, bare.Initialize(&timers, nullptr, &callbacks));
    EXPECT_EQ(ssViewErrInvalidParam, bare.Initialize(&timers, &canvas, nullptr));
    EXPECT_EQ(ssViewErrInvalidParam, caret.SetPosition(&at, nullptr));

    ASSERT_EQ(kQelOk, caret.SetPosition(&at, &block));
    ASSERT_EQ(kQelOk, caret.StartBlinking(false));
    // Axis 0 is vertical here; there is no other.
    ASSERT_EQ(kQelOk, caret.OffsetVertically(0, -20));
    CanvasRect got{};
    caret.GetRect(&got);
    // The rectangle moves from y 60 to y 40, which is the block's top edge and still counts as
    // visible. For that reason drawnRect must have followed as well.
    EXPECT_TRUE(PresSameRect(CanvasRect{30, 40, 1, 12}, got));
    EXPECT_TRUE(PresSameRect(CanvasRect{30, 40, 1, 12}, caret.drawnRect));
    EXPECT_EQ(ssViewErrInvalidParam, caret.OffsetVertically(1, 5));

    // A failed fill is returned and leaves the bar not drawn, so the next tick tries again.
    ASSERT_EQ(kQelOk, caret.StopBlinking());
    canvas.failFill = 0x07370999;
    EXPECT_EQ(0x07370999u, caret.StartBlinking(false));
    EXPECT_FALSE(caret.drawn);
    canvas.failFill = kQelOk;
    // Forgetting the block must also end the blinking, or a later tick would reach a holder that
    // may be gone.
    caret.ForgetHelper(&block);
    EXPECT_TRUE(timers.pending.empty());
    EXPECT_FALSE(caret.active);
}

namespace {

// Lines of 10 positions and height 12 each: line k starts at base + 10k.
void PresFillLines(DLineManager& table, uint32_t lines, uint32_t base = 0) {
    // The end and index fields are passed as 0 on purpose: the end travels as AppendLine's second
    // argument and the table sets the index itself. A failed ASSERT leaves only this helper, not
    // the calling test.
    for (uint32_t k = 0; k < lines; ++k) {
        const LineInfo info{base + 10 * k, 0, 12, 0};
        ASSERT_EQ(kQelOk, table.AppendLine(&info, base + 10 * (k + 1), false));
    }
}

} // namespace

TEST(PresLineTable, GrowsTo30KeepingOrderWhenTheRingHadWrapped) {
    DLineManager table(kPresLineTableErrors);
    ASSERT_EQ(kQelOk, table.Initialize());
    PresFillLines(table, 15); // the ring starts at slot 1, so the 15th line wraps to slot 0
    ASSERT_EQ(15u, table.Count());
    EXPECT_EQ(15u, table.Size());
    // This confirms the setup: the lines sit in slots 1 to 14 and then 0, so the tail is below the
    // head. Without the wrap, the growth below would not show whether the order survives.
    ASSERT_LT(table.Tail(), table.Head());
    const LineInfo sixteenth{150, 0, 12, 0};
    ASSERT_EQ(kQelOk, table.AppendLine(&sixteenth, 160, false));
    EXPECT_EQ(30u, table.Size());
    ASSERT_EQ(16u, table.Count());
    for (uint32_t k = 0; k < 16; ++k) {
        // Start, end and index are all checked, because a growth that copied the slots as they lay
        // would put the line from slot 0 first.
        LineInfo info{};
        ASSERT_EQ(kQelOk, table.GetLine(k, &info));
        EXPECT_EQ(10 * k, info.start) << "line " << k;
        EXPECT_EQ(10 * k + 10, info.end);
        EXPECT_EQ(k, info.index);
    }
}

// At 2500 lines one more append drops 2500 / 4 = 625 from the front, leaving 1876. The first line
// left was number 625, and it starts at 6250.
TEST(PresLineTable, DropsAQuarterAtTheLimitAndPrependingKeeps1250) {
    DLineManager table(kPresLineTableErrors);
    ASSERT_EQ(kQelOk, table.Initialize());
    PresFillLines(table, 2500);
    ASSERT_EQ(2500u, table.Size());
    const LineInfo next{25000, 0, 12, 0};
    ASSERT_EQ(kQelOk, table.AppendLine(&next, 25010, false));
    EXPECT_EQ(2500u - 625 + 1, table.Count());
    LineInfo first{};
    ASSERT_EQ(kQelOk, table.GetLine(0, &first));
    EXPECT_EQ(6250u, first.start) << "the first 625 lines went";

    DLineManager below(kPresLineTableErrors);
    ASSERT_EQ(kQelOk, below.Initialize());
    // The base of 20000 is where the 2000 lines of the other table end, so the prepended lines
    // join without a gap.
    PresFillLines(below, 3, 20000);
    DLineManager above(kPresLineTableErrors);
    ASSERT_EQ(kQelOk, above.Initialize());
    PresFillLines(above, 2000);
    ASSERT_EQ(kQelOk, below.PrependLines(&above));
    // Of the 2000 lines above, numbers 750 to 1999 are kept, so the first starts at 7500 and the
    // total is 1253.
    EXPECT_EQ(1250u + 3, below.Count());
    ASSERT_EQ(kQelOk, below.GetLine(0, &first));
    EXPECT_EQ(7500u, first.start) << "only the last 1250 prepended lines stay";
}

TEST(PresLineTable, LookupsAndTheViewModulesCodes) {
    DLineManager table(kPresLineTableErrors);
    ASSERT_EQ(kQelOk, table.Initialize());
    PresFillLines(table, 5, 100);
    const struct {
        uint32_t position, line;
    } finds[] = {{99, kQelUnknown}, {100, 0}, {109, 0}, {110, 1}, {145, 4}, {149, 4}, {150, kQelUnknown}};
    for (const auto& f : finds) EXPECT_EQ(f.line, table.FindLine(f.position)) << f.position;

    LineInfo info{};
    EXPECT_EQ(ssViewErrIndexOutOfRange, table.GetLine(5, &info));
    // FindLine answers kQelUnknown for a miss, so passing that answer on unchecked must give an
    // error rather than some line.
    EXPECT_EQ(ssViewErrIndexOutOfRange, table.GetLine(kQelUnknown, &info));
    EXPECT_EQ(ssViewErrInvalidParam, table.GetLine(0, nullptr));
    ASSERT_EQ(kQelOk, table.GetLine(0, &info));
    // The line in info is the place to step from. Stepping off either end gives the same code as a
    // bad index, which a walk can use to stop.
    EXPECT_EQ(ssViewErrIndexOutOfRange, table.GetPreviousLine(&info));
    ASSERT_EQ(kQelOk, table.GetLine(4, &info));
    EXPECT_EQ(ssViewErrIndexOutOfRange, table.GetNextLine(&info));

    // A line that starts before the end is known already, unless forced.
    const LineInfo known{120, 0, 99, 0};
    // The call succeeds but adds nothing, since 120 lies before the table's end of 150. A caller
    // has to look at the count to learn whether a line was added.
    ASSERT_EQ(kQelOk, table.AppendLine(&known, 200, false));
    EXPECT_EQ(5u, table.Count());
    EXPECT_EQ(150u, table.EndPosition());
    const LineInfo replaced{140, 150, 30, 4};
    ASSERT_EQ(kQelOk, table.ReplaceLine(&replaced));
    ASSERT_EQ(kQelOk, table.GetLine(4, &info));
    EXPECT_EQ(30u, info.value);

    DLineManager fresh(kPresLineTableErrors);
    // Must be set before Initialize, whose first allocation is the one made to fail.
    fresh.failAllocationAt = 1;
    EXPECT_EQ(ssViewErrMemoryError, fresh.Initialize());
}

}  // namespace vistrel
