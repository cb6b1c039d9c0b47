// The window base, the title bar and the document pane against the recording scroll-bar provider.
#include "WindowTestWorld.h"
#include "word/layout/blocks/tests/TableTestWorld.h"

#include "word/layout/DCanvasManager.h"
#include "word/layout/blocks/DTableBlock.h"
#include "word/layout/windows/WindowMessages.h"
#include "word/model/model/DWordViewState.h"
#include "word/model/messages/SelectionMessages.h"

#include <gtest/gtest.h>

#include <functional>

namespace scribon {

namespace {

// A window base with nothing of its own, to look at the defaults.
class PlainWindow : public DWindowBase {
public:
    QelError GetPaneRange(uint32_t*, uint32_t*) override { return kQelOk; }
    QelError Layout(const WindowLayout*, const CanvasPoint*) override { return kQelOk; }
    QelError Scroll(uint32_t, int32_t, uint32_t) override { return kQelOk; }
    QelError PageScroll(uint32_t, uint32_t) override { return kQelOk; }
    QelError ThumbTrack(uint32_t, int32_t) override { return kQelOk; }
    bool OwnsScrollbar(uint32_t) override { return false; }
    QelError Paint(const CanvasRect*) override { return kQelOk; }
    QelError Reformat() override { return kQelOk; }
    QelError InvalidateRange(uint32_t, uint32_t, uint32_t, uint32_t) override { return kQelOk; }
    QelError PlaceCaret(uint32_t, uint32_t, uint32_t) override { return kQelOk; }
    QelError ShrinkEdge(uint32_t, int32_t) override { return kQelOk; }
    QelError GrowEdge(uint32_t, int32_t) override { return kQelOk; }
    QelError MoveVertically(uint32_t, int32_t) override { return kQelOk; }
    QelError RemoveHorizontalScrollbar() override { return kQelOk; }
    QelError OnPenMove(uint32_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) override { return kQelOk; }
    QelError GetTitleDragOffset(const CanvasPoint*, int32_t*) override { return kQelOk; }
    QelError GetMinimumHeight(int32_t*) override { return kQelOk; }
    QelError RedrawTitleStrip() override { return kQelOk; }
    QelError DrawDragOutline(int32_t, CanvasRect*) override { return kQelOk; }
    QelError MoveCaret(uint32_t, uint32_t) override { return kQelOk; }
    QelError ActivateSelection(uint8_t*) override { return kQelOk; }
    QelError RevealSelection(const RevealRequest*) override { return kQelOk; }
    QelError HasHorizontalScrollbar(uint8_t*) override { return kQelOk; }
    QelError SelectAll() override { return kQelOk; }
};

// A pane of the world's main story laid out on rect.
struct PaneFixture {
    explicit PaneFixture(WindowWorld& w, bool withBars = true) : world(w) {
        EXPECT_EQ(kQelOk, pane.Init(0, w.Environment(), withBars ? &w.bars : nullptr, &w.blocks.pane));
    }
    QelError Show(const CanvasRect& r, uint32_t story = 0, uint32_t titleId = kBlockUnknown) {
        uint32_t from = 0, to = 0;
        pane.storyType = story;
        if (QelError e = world.Model().GetStoryRange(story, &from, &to)) return e;
        if (titleId != kBlockUnknown) {
            if (QelError e = pane.CreateTitleBar(titleId)) return e;
        }
        if (QelError e = pane.AttachStory(from, to, r.width)) return e;
        WindowLayout layout;
        layout.rect = r;
        const CanvasPoint origin{0, r.y};
        return pane.Layout(&layout, &origin);
    }
    uint32_t Thumb() const { return uint32_t(world.bars.At(pane.verticalBar).position); }
    WindowWorld& world;
    DWindow pane;
};

TEST(WindowBaseTest, DefaultsAndEdges) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(u"text"));
    PlainWindow w;
    // An environment without its canvas manager binds nothing.
    ViewEnvironment broken = *world.Environment();
    broken.canvasManager = nullptr;
    EXPECT_EQ(wordViewErrIndexOutOfRange, w.Init(0, &broken, &world.bars, nullptr));
    EXPECT_EQ(nullptr, w.environment);
    EXPECT_EQ(kQelOk, w.Init(3, world.Environment(), nullptr, nullptr));
    EXPECT_EQ(3u, w.storyType);

    const CanvasRect r{10, 20, 100, 50};
    ASSERT_EQ(kQelOk, w.SetRect(&r));
    const CanvasRect flat{0, 0, 100, 0};
    EXPECT_EQ(kQelOk, w.SetRect(&flat));
    CanvasRect got{};
    ASSERT_EQ(kQelOk, w.GetRect(&got));
    EXPECT_EQ(50, got.height) << "a zero height keeps the old rectangle";
    EXPECT_EQ(wordViewErrIndexOutOfRange, w.GetRect(nullptr));

    struct Probe {
        CanvasPoint p;
        uint8_t inside;
    };
    const Probe probes[] = {{{10, 20}, 1}, {{109, 69}, 1}, {{110, 30}, 0}, {{50, 70}, 0}, {{9, 30}, 0}};
    for (const Probe& probe : probes) {
        uint8_t inside = 9;
        ASSERT_EQ(kQelOk, w.ContainsPoint(&probe.p, &inside));
        EXPECT_EQ(probe.inside, inside) << probe.p.x << "," << probe.p.y;
    }
    EXPECT_FALSE(w.IsActiveChild(nullptr, 0)) << "a window without a parent is never active";

    // Pen down inside, then up: handled once.
    uint8_t handled = 0;
    const CanvasPoint in{20, 30};
    ASSERT_EQ(kQelOk, w.OnPenDown(0, 1, 0, &in, &handled));
    EXPECT_EQ(1, handled);
    ASSERT_EQ(kQelOk, w.OnPenUp(0, 1, 0, &in, &handled));
    EXPECT_EQ(1, handled);
    ASSERT_EQ(kQelOk, w.OnPenUp(0, 1, 0, &in, &handled));
    EXPECT_EQ(0, handled);
    // A captured pen is never tested.
    ASSERT_EQ(kQelOk, w.OnPenDown(1, 1, 0, &in, &handled));
    EXPECT_EQ(0, handled);
    EXPECT_EQ(0, w.penInside);
}

TEST(TitleBarTest, PlainAndTitledBars) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(u"text"));
    LayoutCanvasManager& canvas = world.Canvas();
    // Title bars are not zoomed: the title font keeps its size at the large zoom.
    canvas.zoom = kZoomLarge;
    TitleBar plain, titled;
    TitleBarInit(&plain);
    TitleBarInit(&titled);
    EXPECT_EQ(wordViewErrIndexOutOfRange, TitleBarSetCanvas(&plain, &canvas, nullptr));
    ASSERT_EQ(kQelOk, TitleBarSetCanvas(&plain, &canvas, &world.blocks.canvasWorld.resources));
    ASSERT_EQ(kQelOk, TitleBarSetCanvas(&titled, &canvas, &world.blocks.canvasWorld.resources));
    ASSERT_EQ(kQelOk, TitleBarSetTitle(&plain, 0));
    ASSERT_EQ(kQelOk, TitleBarSetTitle(&titled, kTitleFootnotes));
    EXPECT_EQ(6, plain.bar.height);
    EXPECT_EQ(6 + 15, titled.bar.height) << "the close box (15) is taller than the text (10)";

    const CanvasRect at{0, 100, 240, 0};
    TitleBarSetPlace(&plain, &at, 240);
    ASSERT_EQ(kQelOk, TitleBarDraw(&plain));
    EXPECT_EQ(kWindowWhite, world.Pixel(5, 100));
    EXPECT_EQ(kWindowBlack, world.Pixel(5, 101));
    EXPECT_EQ(kWindowBlack, world.Pixel(235, 104));
    EXPECT_EQ(kWindowWhite, world.Pixel(5, 105));
    EXPECT_TRUE(canvas.bitmaps.empty()) << "a plain bar has no close box";

    const CanvasRect at2{0, 200, 240, 0};
    TitleBarSetPlace(&titled, &at2, 240);
    canvas.Screen()->calls.clear();
    ASSERT_EQ(kQelOk, TitleBarDraw(&titled));
    EXPECT_EQ(1, canvas.scaleFonts) << "font scaling is put back";
    EXPECT_EQ(kWindowGrey204, world.Pixel(100, 210));
    const auto frames = canvas.Screen()->Ops("FrameRect");
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(0, frames[0].rect.y - 201);
    EXPECT_EQ(0, WindowPacked(frames[0].color));
    const auto texts = canvas.Screen()->Ops("Text");
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(10, texts[0].fontSize);
    EXPECT_EQ(2, texts[0].point.x);
    ASSERT_EQ(1u, canvas.bitmaps.size());
    EXPECT_EQ(uint32_t(kBitmapCloseBox), canvas.bitmaps[0].kind);
    EXPECT_EQ(240 - 2 - 15, canvas.bitmaps[0].point.x) << "the close box stands at the right end";
    EXPECT_EQ(200 + 3, canvas.bitmaps[0].point.y);
}

TEST(TitleBarTest, CloseBoxTrackingAndDragOffset) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(u"text"));
    LayoutCanvasManager& canvas = world.Canvas();
    TitleBar bar;
    TitleBarInit(&bar);
    ASSERT_EQ(kQelOk, TitleBarSetCanvas(&bar, &canvas, &world.blocks.canvasWorld.resources));
    ASSERT_EQ(kQelOk, TitleBarSetTitle(&bar, kTitleComments));
    const CanvasRect at{0, 100, 240, 0};
    TitleBarSetPlace(&bar, &at, 240);
    const CanvasPoint onBox{bar.button.x + 3, bar.button.y + 3};
    const CanvasPoint offBox{bar.button.x - 30, bar.button.y + 3};
    const CanvasPoint below{50, 160};
    uint8_t handled = 0;

    struct Step {
        const char* what;
        int kind; // 0 down, 1 move, 2 up
        CanvasPoint point;
        QelError result;
        std::vector<uint32_t> bitmaps;
    };
    const Step steps[] = {
        {"down on the box", 0, onBox, kQelOk, {kBitmapCloseBoxPressed}},
        {"off the box", 1, offBox, kQelOk, {kBitmapCloseBox}},
        {"off again", 1, offBox, kQelOk, {}},
        {"back on it", 1, onBox, kQelOk, {kBitmapCloseBoxPressed}},
        {"released on it", 2, onBox, wordViewErrClosePane, {kBitmapCloseBox}},
        {"down again", 0, onBox, kQelOk, {kBitmapCloseBoxPressed}},
        {"released beside it", 2, offBox, kQelOk, {kBitmapCloseBox}},
    };
    for (const Step& s : steps) {
        canvas.bitmaps.clear();
        QelError e = s.kind == 0   ? TitleBarPenDown(&bar, 0, &s.point, &handled)
                     : s.kind == 1 ? TitleBarPenMove(&bar, 0, &s.point, &handled)
                                   : TitleBarPenUp(&bar, 0, &s.point, &handled);
        EXPECT_EQ(s.result, e) << s.what;
        std::vector<uint32_t> drawn;
        for (const auto& b : canvas.bitmaps) drawn.push_back(b.kind);
        EXPECT_EQ(s.bitmaps, drawn) << s.what;
        EXPECT_EQ(1, handled) << s.what;
    }

    // A drag offset exists only while the pen that went down on the bar outside the box stays down.
    int32_t offset = 99;
    TitleBarDragOffset(&bar, &below, &offset);
    EXPECT_EQ(0, offset);
    const CanvasPoint onBar{40, 105};
    ASSERT_EQ(kQelOk, TitleBarPenDown(&bar, 0, &onBar, &handled));
    TitleBarDragOffset(&bar, &below, &offset);
    EXPECT_EQ(55, offset);
    ASSERT_EQ(kQelOk, TitleBarPenUp(&bar, 0, &below, &handled));
    TitleBarDragOffset(&bar, &below, &offset);
    EXPECT_EQ(0, offset);
    ASSERT_EQ(kQelOk, TitleBarPenDown(&bar, 0, &onBox, &handled));
    TitleBarDragOffset(&bar, &below, &offset);
    EXPECT_EQ(0, offset) << "a pen on the close box drags nothing";
    ASSERT_EQ(kQelOk, TitleBarPenUp(&bar, 0, &offBox, &handled));
    // Captured events are not the bar's; a pen outside the bar is not handled.
    ASSERT_EQ(kQelOk, TitleBarPenDown(&bar, 1, &onBar, &handled));
    EXPECT_EQ(0, handled);
    ASSERT_EQ(kQelOk, TitleBarPenDown(&bar, 0, &below, &handled));
    EXPECT_EQ(0, handled);

    // The outline: 0x77 grey, one unit below the dragged top, narrowed by the bar width; a plain bar fills.
    CanvasRect outline{};
    canvas.Screen()->calls.clear();
    ASSERT_EQ(kQelOk, TitleBarDrawOutline(&bar, 30, 12, &outline));
    EXPECT_EQ(131, outline.y);
    EXPECT_EQ(228, outline.width);
    EXPECT_EQ(bar.bar.height - 2, outline.height);
    const auto frames = canvas.Screen()->Ops("FrameRect");
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(0x777777u, WindowPacked(frames[0].color));
    ASSERT_EQ(kQelOk, TitleBarSetTitle(&bar, 0));
    ASSERT_EQ(kQelOk, TitleBarDrawOutline(&bar, 30, 12, &outline));
    EXPECT_EQ(0x777777u, world.Pixel(10, outline.y + 1));
}

TEST(WindowPaneTest, BarsThumbsAndLayout) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(400)));
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
    DWindow& pane = f.pane;
    ASSERT_NE(0u, pane.verticalBar);
    EXPECT_EQ(0u, pane.horizontalBar) << "content no wider than the text area has no horizontal bar";
    const CanvasRect bar = world.bars.At(pane.verticalBar).rect;
    EXPECT_EQ(228, bar.x);
    EXPECT_EQ(320, bar.height);
    EXPECT_EQ(228, pane.blocks->width);
    EXPECT_EQ(0u, f.Thumb());
    EXPECT_EQ(11, world.bars.At(pane.verticalBar).page);

    // Up at the very top moves nothing and pins the thumb at 0.
    ASSERT_EQ(kQelOk, pane.Scroll(kScrollUp, 30, kNoScrollbar));
    EXPECT_EQ(0u, f.Thumb());
    ASSERT_EQ(kQelOk, pane.Scroll(kScrollDown, 3, kNoScrollbar));
    EXPECT_EQ(1u, f.Thumb()) << "a pane off the very start shows at least 1";
    // The thumb to 1000 puts the last position of the range at the top, not past it.
    ASSERT_EQ(kQelOk, pane.ThumbTrack(pane.verticalBar, 1000));
    EXPECT_EQ(pane.blocks->end - 1, pane.blocks->screen.topPosition);
    // Down at the end moves nothing and pins the thumb at 1000 - 11.
    ASSERT_EQ(kQelOk, pane.Scroll(kScrollDown, 30, kNoScrollbar));
    EXPECT_EQ(989u, f.Thumb());
    ASSERT_EQ(kQelOk, pane.ThumbTrack(pane.verticalBar, 500));
    EXPECT_EQ(pane.blocks->start + (pane.blocks->end - pane.blocks->start) / 2, pane.blocks->screen.topPosition);
    EXPECT_EQ(wordViewErrIndexOutOfRange, pane.ThumbTrack(pane.verticalBar + 40, 10)) << "a handle of no bar";
    EXPECT_EQ(wordViewErrIndexOutOfRange, pane.Scroll(7, 3, kNoScrollbar));

    // The pane's place on the screen: points on its bar are not in it.
    uint8_t inside = 9;
    const CanvasPoint onBar{230, 100}, inText{100, 100};
    ASSERT_EQ(kQelOk, pane.ContainsPoint(&onBar, &inside));
    EXPECT_EQ(0, inside);
    ASSERT_EQ(kQelOk, pane.ContainsPoint(&inText, &inside));
    EXPECT_EQ(1, inside);

    // A zero width changes nothing.
    WindowLayout flat;
    flat.rect = CanvasRect{0, 0, 0, 100};
    const CanvasPoint origin{0, 0};
    EXPECT_EQ(wordViewErrIndexOutOfRange, pane.Layout(&flat, &origin));
    EXPECT_EQ(320, pane.rect.height);
    EXPECT_EQ(240, pane.rect.width);

    int32_t minimum = 0;
    ASSERT_EQ(kQelOk, pane.GetMinimumHeight(&minimum));
    EXPECT_EQ(30, minimum);
}

TEST(WindowPaneTest, TitledPanePenAndDrag) {
    WindowWorld world;
    ASSERT_TRUE(world.Load("para\nrun : ab{fn}cd\nstory 1\npara\nrun : {fn} one two three\n"))
        << world.Model().parseError;
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 100, 240, 120}, 1, kTitleFootnotes));
    DWindow& pane = f.pane;
    ASSERT_NE(nullptr, pane.titleBar);
    EXPECT_EQ(121, world.bars.At(pane.verticalBar).rect.y) << "the bar starts below the title";
    EXPECT_EQ(121, pane.blocks->screen.top);
    EXPECT_EQ(kWindowGrey204, world.Pixel(100, 110));
    int32_t minimum = 0;
    ASSERT_EQ(kQelOk, pane.GetMinimumHeight(&minimum));
    EXPECT_EQ(12 + 21, minimum) << "the empty line and the title bar are above 30";

    // The pen on the title bar never reaches the blocks and asks for the focus.
    world.blocks.listener.Clear();
    uint8_t handled = 0;
    const CanvasPoint onTitle{50, 105};
    ASSERT_EQ(kQelOk, pane.OnPenDown(0, 1, 0, &onTitle, &handled));
    EXPECT_EQ(1, handled);
    EXPECT_EQ(0, pane.penInBlocks);
    ASSERT_EQ(std::vector<uint32_t>{kMessageTitleBarFocus}, world.blocks.listener.Types());
    int32_t offset = 0;
    const CanvasPoint lower{50, 140};
    ASSERT_EQ(kQelOk, pane.GetTitleDragOffset(&lower, &offset));
    EXPECT_EQ(35, offset);
    CanvasRect outline{};
    ASSERT_EQ(kQelOk, pane.DrawDragOutline(offset, &outline));
    EXPECT_EQ(240 - 12, outline.width);
    ASSERT_EQ(kQelOk, pane.OnPenUp(0, 1, 0, &lower, &handled));
    EXPECT_EQ(kBlockUnknown, world.blocks.selection.penDownX);

    // Released on the close box, the pane answers that it is to be closed.
    const CanvasPoint box{pane.titleBar->button.x + 2, pane.titleBar->button.y + 2};
    ASSERT_EQ(kQelOk, pane.OnPenDown(0, 1, 0, &box, &handled));
    EXPECT_EQ(wordViewErrClosePane, pane.OnPenUp(0, 1, 0, &box, &handled));
}

TEST(WindowPaneTest, DragByPenInStateZeroScrollsWithThePen) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(100)));
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
    ASSERT_EQ(kQelOk, f.pane.Scroll(kScrollDown, 40, kNoScrollbar));
    const uint32_t top = f.pane.blocks->screen.topPosition;
    const int32_t offset = f.pane.blocks->screen.topOffset;
    world.blocks.canvasWorld.callbacks.state = 0;
    uint8_t handled = 0;
    const CanvasPoint a{100, 200}, b{100, 190}, c{100, 200};
    ASSERT_EQ(kQelOk, f.pane.OnPenDown(0, 1, 0, &a, &handled));
    ASSERT_EQ(kQelOk, f.pane.OnPenMove(0, 1, 0, &b, &handled));
    // Dragged up by 10: the text moved down by 10 pixels (its top is 10 pixels further in).
    EXPECT_EQ(1, world.Canvas().immediateDrawing);
    int32_t moved = 0;
    {
        WindowWorld fresh;
        ASSERT_TRUE(fresh.LoadPlain(WindowStory(100)));
        PaneFixture g(fresh);
        ASSERT_EQ(kQelOk, g.Show(CanvasRect{0, 0, 240, 320}));
        ASSERT_EQ(kQelOk, g.pane.Scroll(kScrollDown, 50, kNoScrollbar));
        EXPECT_EQ(g.pane.blocks->screen.topPosition, f.pane.blocks->screen.topPosition);
        EXPECT_EQ(g.pane.blocks->screen.topOffset, f.pane.blocks->screen.topOffset);
        moved = 1;
    }
    EXPECT_EQ(1, moved);
    ASSERT_EQ(kQelOk, f.pane.OnPenMove(0, 1, 0, &c, &handled));
    EXPECT_EQ(top, f.pane.blocks->screen.topPosition) << "dragged back down by 10";
    EXPECT_EQ(offset, f.pane.blocks->screen.topOffset);
    ASSERT_EQ(kQelOk, f.pane.OnPenUp(0, 1, 0, &c, &handled));
}

TEST(WindowPaneTest, ThumbArithmeticBeyondThirtyTwoBits) {
    // 6 M characters: position x (end - start) passes 32 bits; thumb 999 lands in the last 0.1 %.
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(6000, 1000)));
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
    const uint32_t end = f.pane.blocks->end;
    ASSERT_GT(end, 5'900'000u);
    struct Case {
        int32_t thumb;
        uint32_t lowest, highest;
    };
    const Case cases[] = {{999, end - end / 1000 - 1, end - 1}, {500, end / 2 - 1, end / 2 + 1}, {1000, end - 1, end - 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(kQelOk, f.pane.ThumbTrack(f.pane.verticalBar, c.thumb)) << c.thumb;
        // The tree starts its screen at the paragraph that holds the position.
        const uint32_t asked = uint32_t(uint64_t(c.thumb) * end / 1000 >= end ? end - 1 : uint64_t(c.thumb) * end / 1000);
        EXPECT_GE(asked, c.lowest) << c.thumb;
        EXPECT_LE(asked, c.highest) << c.thumb;
        EXPECT_GE(f.pane.blocks->screen.topPosition + 1001, asked) << c.thumb;
        EXPECT_LE(f.pane.blocks->screen.topPosition, asked) << c.thumb;
    }
    // An empty range keeps the top at its start (the step back went before the range).
    ASSERT_EQ(kQelOk, f.pane.blocks->SetRange(0, 0));
    (void)f.pane.ThumbTrack(kNoScrollbar, 1000);
    EXPECT_EQ(0u, f.pane.blocks->screen.topPosition);
}

TEST(WindowPaneTest, SavedEntryAndKeptPosition) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(50)));
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 200}));
    ASSERT_EQ(kQelOk, f.pane.Scroll(kScrollDown, 25, kNoScrollbar));
    DWordViewState state;
    ASSERT_EQ(kQelOk, state.SetRowCount(1));
    ASSERT_EQ(kQelOk, state.SetEntryCount(0, 1));
    ASSERT_EQ(kQelOk, f.pane.SaveEntry(0, 0, &state));
    int32_t w[7] = {};
    ASSERT_EQ(kQelOk, state.GetEntry(0, 0, w));
    EXPECT_EQ(200, w[0]);
    EXPECT_EQ(0, w[1]);
    EXPECT_EQ(0, w[2]);
    EXPECT_EQ(int32_t(f.pane.blocks->end), w[3]);
    EXPECT_EQ(int32_t(f.pane.blocks->screen.topPosition), w[4]);
    EXPECT_EQ(f.pane.blocks->screen.topOffset, w[5]);
    // A kept position is handed out once.
    PanePosition p{1, 2, 3, 4, 5}, out{};
    ASSERT_EQ(kQelOk, f.pane.KeepPanePosition(&p));
    ASSERT_EQ(kQelOk, f.pane.TakePanePosition(&out));
    EXPECT_EQ(4u, out.topPosition);
    EXPECT_EQ(wordViewErrIndexOutOfRange, f.pane.TakePanePosition(&out));
    // Without a tree: no range, and the tree's operations refuse.
    DWindow bare;
    ASSERT_EQ(kQelOk, bare.Init(0, world.Environment(), &world.bars, &world.blocks.pane));
    uint32_t s = 0, e = 0;
    ASSERT_EQ(kQelOk, bare.GetPaneRange(&s, &e));
    EXPECT_EQ(uint32_t(kBlockUnknown), s);
    EXPECT_EQ(wordViewErrIndexOutOfRange, bare.Scroll(kScrollDown, 3, kNoScrollbar));
    EXPECT_EQ(wordViewErrIndexOutOfRange, bare.SetTopPosition(0));
    EXPECT_EQ(wordViewErrIndexOutOfRange, bare.AttachStory(5, 5, 240)) << "an empty range";
}

// The model's selection in story 0 as one range.
CpRange PaneSelection(WindowWorld& world) {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (world.Model().GetSelection(0, &count, &ranges) != kQelOk || count == 0) return CpRange{kQelUnknown, kQelUnknown};
    return ranges[0];
}

TEST(WindowPaneTest, PagesAskedByCommandKeepTheCaretVisible) {
    WindowWorld world;
    ASSERT_TRUE(world.LoadPlain(WindowStory(60)));
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
    DWindow& pane = f.pane;
    world.Model().SetSelection(0, {{5, 5}});
    // A page from the scroll bar leaves the caret where it was.
    ASSERT_EQ(kQelOk, pane.PageScroll(kScrollDown, pane.verticalBar));
    EXPECT_EQ(5u, PaneSelection(world).start);
    // A page by command taps a line below the new top: the caret comes along.
    ASSERT_EQ(kQelOk, pane.PageScroll(kScrollDown, kNoScrollbar));
    const uint32_t top = pane.blocks->screen.topPosition;
    EXPECT_GE(PaneSelection(world).start, top);
    EXPECT_EQ(PaneSelection(world).start, PaneSelection(world).end);
    // At the end the page moves nothing and the caret goes to the end instead.
    ASSERT_EQ(kQelOk, pane.ThumbTrack(pane.verticalBar, 1000));
    ASSERT_EQ(kQelOk, pane.PageScroll(kScrollDown, kNoScrollbar));
    EXPECT_EQ(pane.blocks->end - 1, PaneSelection(world).start);
    EXPECT_EQ(989, world.bars.At(pane.verticalBar).position);
    // A pane outside the active group leaves the selection alone.
    world.Model().SetSelection(0, {{5, 5}});
    world.blocks.pane.active = false;
    ASSERT_EQ(kQelOk, pane.ThumbTrack(pane.verticalBar, 0));
    ASSERT_EQ(kQelOk, pane.PageScroll(kScrollDown, kNoScrollbar));
    EXPECT_EQ(5u, PaneSelection(world).start);
}

TEST(WindowPaneTest, PenUpLeavingACaretAsksToShowIt) {
    struct Case {
        uint32_t state;
        bool active;
        std::vector<uint32_t> reasons;
    };
    const Case cases[] = {{3, true, {4}}, {2, true, {4}}, {1, true, {}}, {3, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        WindowWorld world;
        ASSERT_TRUE(world.LoadPlain(WindowStory(10)));
        PaneFixture f(world);
        ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
        world.blocks.canvasWorld.callbacks.state = c.state;
        world.blocks.pane.active = c.active;
        uint8_t handled = 0;
        const CanvasPoint at{30, 5};
        ASSERT_EQ(kQelOk, f.pane.OnPenDown(0, 1, 0, &at, &handled));
        world.Model().SetSelection(0, {{5, 5}});
        world.blocks.listener.Clear();
        ASSERT_EQ(kQelOk, f.pane.OnPenUp(0, 1, 0, &at, &handled));
        std::vector<uint32_t> reasons;
        for (const auto& m : world.blocks.listener.messages)
            if (m.second->GetType() == kMessageShowSelection)
                reasons.push_back(static_cast<DShowSelectionMessage*>(m.second)->value);
        EXPECT_EQ(c.reasons, reasons);
    }
}

} // namespace

// A body table wider than the text area gives the pane a horizontal bar under the text, at the bar width
// above the pane's bottom and beside the vertical bar; its thumb follows the content x in pixels, the thumb
// moves the view across the table, and the bar goes (its height back to the text) once nothing wide is shown.
TEST(WindowPaneTest, AHorizontalBarFollowsAWideTable) {
    WindowWorld world;
    TableMetrics(world.blocks, 240);
    std::vector<TableRowSpec> rows;
    for (int r = 0; r < 3; ++r)
        rows.push_back({{160, 150, 170}, {"left", "middle", "right"}});
    std::string source = TableStory(rows);
    for (int p = 0; p < 60; ++p)
        source += "para\nrun : line " + std::to_string(p) + "\n";
    ASSERT_TRUE(world.Load(source));
    PaneFixture f(world);
    ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
    DWindow& pane = f.pane;
    const int32_t w = world.bars.width;
    ASSERT_NE(0u, pane.horizontalBar) << "the 480-pixel table is wider than the text area";
    const CanvasRect bar = world.bars.At(pane.horizontalBar).rect;
    EXPECT_EQ((std::vector<int32_t>{0, 320 - w, 240 - w, w}), (std::vector<int32_t>{bar.x, bar.y, bar.width, bar.height}));
    EXPECT_EQ(320 - w, pane.blocks->screen.top + pane.blocks->screen.height) << "the text ends above the bar";
    int32_t left = 0, right = 0, width = 0;
    ASSERT_EQ(kQelOk, pane.blocks->GetScrollInfo(&left, &right, &width));
    ASSERT_GT(width, right);
    const int32_t size = int32_t(int64_t(right - left) * 1000 / width);
    EXPECT_EQ(0, world.bars.At(pane.horizontalBar).position);
    EXPECT_NEAR(size, world.bars.At(pane.horizontalBar).page, 1);

    // Thumb positions: x = position x (content width - visible width) / 1000; the thumb shows it back.
    struct ThumbCase {
        int32_t thumb;
    } thumbs[] = {{1000}, {500}, {1}, {0}};
    for (const ThumbCase& c : thumbs) {
        ASSERT_EQ(kQelOk, pane.ThumbTrack(pane.horizontalBar, c.thumb)) << c.thumb;
        const int32_t hidden = width - (right - left);
        EXPECT_EQ(c.thumb * hidden / 1000, pane.blocks->screen.contentX) << c.thumb;
        const int32_t shown = world.bars.At(pane.horizontalBar).position;
        const int32_t expected = int32_t(int64_t(pane.blocks->screen.contentX) * 1000 / width);
        EXPECT_EQ(pane.blocks->screen.contentX > 0 ? std::max(expected, 1) : 0, shown) << c.thumb;
    }
    // Scrolling right by 50 pixels moves the view and the thumb; left past the edge stops at 0.
    ASSERT_EQ(kQelOk, pane.Scroll(kScrollRight, 50, kNoScrollbar));
    EXPECT_EQ(50, pane.blocks->screen.contentX);
    EXPECT_EQ(int32_t(50 * 1000 / width), world.bars.At(pane.horizontalBar).position);
    ASSERT_EQ(kQelOk, pane.Scroll(kScrollLeft, 80, kNoScrollbar));
    EXPECT_EQ(0, pane.blocks->screen.contentX);
    EXPECT_EQ(0, world.bars.At(pane.horizontalBar).position);

    // The vertical thumb into the paragraphs below: nothing wide is shown, the bar goes and the text
    // reaches the pane's bottom again.
    const uint32_t handle = pane.horizontalBar;
    ASSERT_EQ(kQelOk, pane.ThumbTrack(pane.verticalBar, 600));
    EXPECT_EQ(0u, pane.horizontalBar);
    EXPECT_FALSE(world.bars.bars[handle].alive) << "the bar was destroyed";
    EXPECT_EQ(320, pane.blocks->screen.top + pane.blocks->screen.height);
}

// The horizontal bar follows whatever vertical move brings a wide table into view below the first screen,
// or takes it out again: each scroll path down until the table shows gives the bar, with the text ending
// above it; back to the top the bar goes. A vertical move used to update the vertical bar only, so the
// table came into view cut at the right with no bar until the caret moved.
TEST(WindowPaneTest, EveryVerticalScrollBringingAWideTableInShowsTheHorizontalBar) {
    struct Case {
        const char* name;
        std::function<QelError(DWindow&, bool down)> step;
    } cases[] = {
        {"lines",
         [](DWindow& p, bool down) { return p.Scroll(down ? kScrollDown : kScrollUp, 14, p.verticalBar); }},
        {"pen drag",
         [](DWindow& p, bool down) { return p.Scroll(down ? kScrollDown : kScrollUp, 90, kNoScrollbar); }},
        {"bar pages",
         [](DWindow& p, bool down) { return p.PageScroll(down ? kScrollDown : kScrollUp, p.verticalBar); }},
        {"page keys",
         [](DWindow& p, bool down) { return p.PageScroll(down ? kScrollDown : kScrollUp, kNoScrollbar); }},
        {"thumb",
         [](DWindow& p, bool down) {
             const int32_t now = p.VerticalThumb();
             return p.ThumbTrack(p.verticalBar, down ? now + 60 : 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowWorld world;
        TableMetrics(world.blocks, 240);
        std::string source;
        for (int p = 0; p < 40; ++p)
            source += "para\nrun : line " + std::to_string(p) + "\n";
        std::vector<TableRowSpec> rows;
        for (int r = 0; r < 3; ++r)
            rows.push_back({{160, 150, 170}, {"left", "middle", "right"}});
        source += TableSource(rows) + "para\nrun : after\n";
        ASSERT_TRUE(world.Load(source));
        PaneFixture f(world);
        ASSERT_EQ(kQelOk, f.Show(CanvasRect{0, 0, 240, 320}));
        DWindow& pane = f.pane;
        ASSERT_EQ(0u, pane.horizontalBar) << "the first screen holds only short lines";
        const auto tableShown = [&] {
            for (uint32_t i = 0; i < pane.blocks->children.count; ++i)
                if (dynamic_cast<DTableBlock*>(pane.blocks->children.items[i]) &&
                    pane.blocks->children.items[i]->screen.height > 0)
                    return true;
            return false;
        };
        int steps = 0;
        while (!tableShown() && steps < 60) {
            ASSERT_EQ(kQelOk, c.step(pane, true)) << steps;
            ++steps;
        }
        ASSERT_TRUE(tableShown()) << "scrolled " << steps << " times";
        EXPECT_NE(0u, pane.horizontalBar) << "after " << steps << " steps down";
        if (pane.horizontalBar)
            EXPECT_EQ(320 - world.bars.width, pane.blocks->screen.top + pane.blocks->screen.height)
                << "the text ends above the bar";
        for (int up = 0; up < 60 && pane.blocks->screen.topPosition > pane.blocks->start; ++up)
            ASSERT_EQ(kQelOk, c.step(pane, false)) << up;
        EXPECT_EQ(0u, pane.horizontalBar) << "back at the top";
    }
}

}  // namespace scribon
