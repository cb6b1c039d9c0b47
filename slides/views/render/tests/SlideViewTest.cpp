// The slide view over a canvas manager that hands out recording canvases: centring with margins, scrolling
// within a slide and on to its neighbours, offsets kept and reset, pen dragging, slide-level selection,
// view states, and a layout that gets no picture canvas.
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/ViewContext.h"
#include "slides/views/render/DPresSlideView.h"
#include "slides/views/render/PresObjectCache.h"
#include "slides/views/render/tests/RenderTestSupport.h"

namespace vistrel {

namespace {

// A canvas manager whose pictures are recording canvases of the size the test sets.
class ViewCanvasManager final : public DWinCanvasManager {
public:
    int32_t slideWidth = 640, slideHeight = 480;
    bool refusePictures = false;
    RenderRecordingCanvas* window = new RenderRecordingCanvas();
    std::vector<RenderRecordingCanvas*> pictures; // every picture made, one reference each kept here
    ~ViewCanvasManager() override {
        window->Release();
        for (RenderRecordingCanvas* p : pictures) p->Release();
    }
    QelError GetCanvas(ICanvas** out, uint8_t wantWindow, int32_t width, int32_t height) override {
        *out = nullptr;
        if (wantWindow) {
            window->AddRef();
            *out = window;
            return kQelOk;
        }
        if (refusePictures) return kQelOk; // answered 0 without a canvas, as the real manager does
        auto* picture = new RenderRecordingCanvas();
        picture->bounds = CanvasRect{0, 0, width, height};
        picture->AddRef();
        pictures.push_back(picture);
        *out = picture;
        return kQelOk;
    }
    QelError GetSlideSize(int32_t* w, int32_t* h) override {
        *w = slideWidth;
        *h = slideHeight;
        return kQelOk;
    }
};

const char* kThreeSlides =
    "slide 256\ntext 1\npara 0 Body\nbackground prop fillColor 255 prop fillBooleans 0x100010\n"
    "slide 257\nbackground prop fillColor 65280 prop fillBooleans 0x100010\n"
    "slide 258\ntext 4\npara 0 x\ntext 1 flags 1\npara 0 y\nbackground prop fillColor 0xFF0000 prop fillBooleans 0x100010\n";

struct ViewFixture {
    TestSlideModel* model = nullptr;
    ViewCanvasManager manager;
    DWinPlatformExtender* extender = new DWinPlatformExtender();
    ViewContext context;
    PresObjectCache* cache = PresObjectCache::Create();
    DPresSlideView* view = new DPresSlideView();

    explicit ViewFixture(const QelRect& rect, int32_t width = 640, int32_t height = 480, uint32_t index = 0) {
        EXPECT_EQ(TestSlideModel::Parse(kThreeSlides, &model), kQelOk);
        extender->canvasManager = &manager;
        context.platformExtender = extender;
        manager.slideWidth = width;
        manager.slideHeight = height;
        // Steps of 0: the view scrolls by half its size.
        manager.metrics.scrollStepX = manager.metrics.scrollStepY = 0;
        EXPECT_EQ(view->Initialize(model, &rect, nullptr, &context, nullptr, nullptr, cache, index), kQelOk);
    }
    ~ViewFixture() {
        view->Release();
        cache->Release();
        extender->canvasManager = nullptr;
        extender->Release();
        model->Release();
    }
    RenderRecordingCanvas* Picture() const { return static_cast<RenderRecordingCanvas*>(view->pictureCanvas); }
};

CanvasRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return CanvasRect{x, y, w, h}; }
bool SameRect(const CanvasRect& a, const CanvasRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(SlideView, PaintCentresASmallPictureWithFourMarginStrips) {
    struct Case {
        QelRect view;
        int32_t w, h, ox, oy;
        std::vector<CanvasRect> margins;
        CanvasRect source;
        CanvasPoint at;
    } cases[] = {
        // Narrower and lower than the view: four strips, the picture in the middle.
        {{0, 0, 400, 400}, 200, 150, 0, 0,
         {R(0, 0, 400, 125), R(0, 275, 400, 125), R(0, 0, 100, 400), R(300, 0, 100, 400)}, R(0, 0, 200, 150), {100, 125}},
        // A view at an offset on the window.
        {{10, 20, 300, 300}, 300, 225, 0, 0, {R(10, 20, 300, 37), R(10, 282, 300, 38)}, R(0, 0, 300, 225), {10, 57}},
        // Larger than the view: no margins, the offsets pick the part, limited at the far side.
        {{0, 0, 320, 240}, 640, 480, 500, 10, {}, R(320, 10, 320, 240), {0, 0}},
        // A kept offset on a picture no larger than the view is dropped.
        {{0, 0, 640, 480}, 640, 480, 100, 100, {}, R(0, 0, 640, 480), {0, 0}},
    };
    for (const Case& c : cases) {
        ViewFixture f(c.view, c.w, c.h);
        ASSERT_EQ(f.view->LayOut(0), kQelOk);
        f.view->offsetX = c.ox;
        f.view->offsetY = c.oy;
        f.manager.window->calls.clear();
        ASSERT_EQ(f.view->Paint(nullptr), kQelOk);
        const auto fills = f.manager.window->Ops("FillRect");
        ASSERT_EQ(fills.size(), c.margins.size()) << c.view.width;
        for (size_t i = 0; i < fills.size(); ++i) {
            EXPECT_TRUE(SameRect(fills[i].rect, c.margins[i])) << c.view.width << " strip " << i;
            EXPECT_EQ(fills[i].fore.red, 155);
            EXPECT_EQ(fills[i].fore.green, 154);
            EXPECT_EQ(fills[i].fore.blue, 179);
        }
        const auto copies = f.manager.window->Ops("Copy");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(SameRect(copies[0].rect, c.source)) << c.view.width << ": " << copies[0].rect.x << "," << copies[0].rect.y
                                                        << " " << copies[0].rect.width << "x" << copies[0].rect.height;
        EXPECT_EQ(copies[0].points[0].x, c.at.x);
        EXPECT_EQ(copies[0].points[0].y, c.at.y);
    }
}

TEST(SlideView, ScrollingWithinASlideAndOnToItsNeighbours) {
    struct Case {
        const char* name;
        uint32_t start;
        int32_t ox, oy;
        uint32_t direction;
        uint32_t index;
        int32_t expectX, expectY;
    } cases[] = {
        // View 320 x 240 over a 640 x 480 picture; the steps are half the view.
        {"down within the slide", 1, 0, 0, 1, 1, 0, 120},
        {"down to the bottom", 1, 0, 200, 1, 1, 0, 240},
        {"down at the bottom turns to the next slide's top", 1, 0, 240, 1, 2, 0, 0},
        {"down at the last slide's bottom stays", 2, 0, 240, 1, 2, 0, 240},
        {"up within the slide", 1, 0, 200, 0, 1, 0, 80},
        {"up to the top stops there", 1, 0, 100, 0, 1, 0, 0},
        {"up at the top turns to the previous slide's bottom", 1, 0, 0, 0, 0, 0, 240},
        {"up at the first slide's top stays", 0, 0, 0, 0, 0, 0, 0},
        {"left never turns", 1, 0, 0, 2, 1, 0, 0},
        {"right moves half a view", 1, 0, 0, 3, 1, 160, 0},
        {"right stops at the far side and never turns", 1, 320, 0, 3, 1, 320, 0},
    };
    for (const Case& c : cases) {
        ViewFixture f(QelRect{0, 0, 320, 240}, 640, 480, c.start);
        ASSERT_EQ(f.view->LayOut(c.start), kQelOk) << c.name;
        f.view->offsetX = c.ox;
        f.view->offsetY = c.oy;
        ASSERT_EQ(f.view->ScrollByPage(c.direction, 0x7FFF7FFF), kQelOk) << c.name;
        EXPECT_EQ(f.view->GetCurrentSlideIndex(), c.index) << c.name;
        EXPECT_EQ(f.view->offsetX, c.expectX) << c.name;
        EXPECT_EQ(f.view->offsetY, c.expectY) << c.name;
        EXPECT_TRUE(f.view->ready) << c.name;
    }
}

TEST(SlideView, TheScrollStepsOfTheCanvasManagerWin) {
    ViewFixture f(QelRect{0, 0, 320, 240});
    f.manager.metrics.scrollStepX = 6;
    f.manager.metrics.scrollStepY = 6;
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    ASSERT_EQ(f.view->ScrollByLine(1, 0), kQelOk);
    ASSERT_EQ(f.view->ScrollBy(3, 100, 0), kQelOk);
    EXPECT_EQ(f.view->offsetY, 6);
    EXPECT_EQ(f.view->offsetX, 6);
}

TEST(SlideView, OffsetsKeptAndReset) {
    ViewFixture f(QelRect{0, 0, 320, 240});
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    f.view->offsetX = 50;
    f.view->offsetY = 60;
    // Same x and width: x kept; another height: y reset. The picture is made again at the next layout.
    const QelRect taller{0, 0, 320, 300};
    ASSERT_EQ(f.view->SetMetrics(&taller), kQelOk);
    EXPECT_EQ(f.view->offsetX, 50);
    EXPECT_EQ(f.view->offsetY, 0);
    EXPECT_FALSE(f.view->ready);
    f.view->offsetY = 60;
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    EXPECT_EQ(f.view->offsetX, 50);
    // A new width resets x.
    const QelRect wider{0, 0, 330, 300};
    ASSERT_EQ(f.view->SetMetrics(&wider), kQelOk);
    EXPECT_EQ(f.view->offsetX, 0);
    EXPECT_EQ(f.view->offsetY, 60);
    // Empty sizes are refused and change nothing.
    for (const QelRect bad : {QelRect{0, 0, 0, 10}, QelRect{0, 0, 10, -1}}) {
        EXPECT_EQ(f.view->SetMetrics(&bad), ssViewErrInvalidParam);
        EXPECT_EQ(f.view->view.width, 330);
    }
    // Zooming out to a smaller picture resets both offsets.
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    f.view->offsetX = 40;
    f.view->offsetY = 30;
    f.manager.slideWidth = 320;
    f.manager.slideHeight = 240;
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    EXPECT_EQ(f.view->offsetX, 0);
    EXPECT_EQ(f.view->offsetY, 0);
    EXPECT_EQ(f.view->pictureWidth, 320);
    // The same size again draws nothing new.
    const size_t pictures = f.manager.pictures.size();
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    EXPECT_EQ(f.manager.pictures.size(), pictures);
}

TEST(SlideView, EachSlideIsDrawnIntoItsPicture) {
    ViewFixture f(QelRect{0, 0, 640, 480});
    const uint8_t reds[] = {255, 0, 0};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(f.view->LayOut(i), kQelOk);
        const auto fills = f.Picture()->Ops("FillRect");
        ASSERT_FALSE(fills.empty()) << i;
        EXPECT_EQ(fills[0].fore.red, reds[i]) << i;
        EXPECT_TRUE(SameRect(fills[0].rect, R(0, 0, 640, 480))) << i;
    }
}

TEST(SlideView, SlideLevelSelection) {
    ViewFixture f(QelRect{0, 0, 320, 240});
    struct Case {
        uint32_t index;
        uint16_t text;
    } cases[] = {
        {0, 0},               // a body text object: the caret goes into text object 0
        {1, kPresWholeSlide}, // no text objects
        {2, kPresWholeSlide}, // only a type-4 text and a locked one
    };
    for (const Case& c : cases) {
        ASSERT_EQ(f.view->LayOut(c.index), kQelOk);
        EXPECT_EQ(f.model->selection.anchorSlide, c.index);
        EXPECT_EQ(f.model->selection.anchorText, c.text) << c.index;
        EXPECT_EQ(f.model->selection.activeText, c.text) << c.index;
        EXPECT_EQ(f.model->selection.activePosition, 0u);
    }
}

TEST(SlideView, ALayoutWithoutAPictureCanvasIsNotReady) {
    ViewFixture f(QelRect{0, 0, 320, 240});
    f.manager.refusePictures = true;
    EXPECT_EQ(f.view->LayOut(0), generalErrMemoryError);
    EXPECT_FALSE(f.view->ready);
    f.manager.window->calls.clear();
    EXPECT_EQ(f.view->Paint(nullptr), kQelOk);
    EXPECT_TRUE(f.manager.window->calls.empty());
    // Scrolls and drags on a view that is not ready change nothing and read no picture.
    EXPECT_EQ(f.view->DragScroll(0, 10), kQelOk);
    // Once a picture can be made, the view recovers.
    f.manager.refusePictures = false;
    EXPECT_EQ(f.view->LayOut(0), kQelOk);
    EXPECT_TRUE(f.view->ready);
    EXPECT_EQ(f.view->Paint(nullptr), kQelOk);
    EXPECT_EQ(f.manager.window->Ops("Copy").size(), 1u);
}

TEST(SlideView, PenAndDragMoveThePicture) {
    ViewFixture f(QelRect{0, 0, 320, 240});
    ASSERT_EQ(f.view->LayOut(0), kQelOk);
    bool inside = false;
    const PresPoint down{100, 100}, move{90, 80}, back{200, 200}, outside{400, 10};
    // A move without a pen down does nothing.
    EXPECT_EQ(f.view->OnPenMove(0, 0, 0, &move, &inside), kQelOk);
    EXPECT_EQ(f.view->offsetX, 0);
    ASSERT_EQ(f.view->OnPenDown(0, 0, 0, &down, &inside), kQelOk);
    EXPECT_TRUE(inside);
    ASSERT_EQ(f.view->OnPenMove(0, 0, 0, &move, &inside), kQelOk);
    // The picture follows the pen: moving up-left shows more of the right and bottom.
    EXPECT_EQ(f.view->offsetX, 10);
    EXPECT_EQ(f.view->offsetY, 20);
    // Moving back past the start stops at 0 per direction.
    ASSERT_EQ(f.view->OnPenMove(0, 0, 0, &back, &inside), kQelOk);
    EXPECT_EQ(f.view->offsetX, 10);
    EXPECT_EQ(f.view->offsetY, 20);
    ASSERT_EQ(f.view->OnPenUp(0, 0, 0, &outside, &inside), kQelOk);
    EXPECT_FALSE(inside);
    EXPECT_EQ(f.view->penX, -1);
    struct Drag {
        uint32_t direction;
        int32_t amount, x, y;
    } drags[] = {{0, -5, 10, 25}, {1, 5, 10, 30}, {2, 4, 6, 30}, {3, 4, 10, 30}, {7, 4, 10, 30}};
    for (const Drag& d : drags) {
        ASSERT_EQ(f.view->DragScroll(d.direction, d.amount), kQelOk);
        EXPECT_EQ(f.view->offsetX, d.x) << d.direction;
        EXPECT_EQ(f.view->offsetY, d.y) << d.direction;
    }
}

TEST(SlideView, StatesSlotsAndNavigation) {
    ViewFixture f(QelRect{0, 0, 320, 240});
    ASSERT_EQ(f.view->LayOut(1), kQelOk);
    f.view->offsetX = 12;
    f.view->offsetY = 34;
    ViewState state;
    ASSERT_EQ(f.view->GetViewState(&state), kQelOk);
    EXPECT_EQ(state.GetViewCode(), 0x736C6964u);
    EXPECT_EQ(state.GetSlideIndex(), 1u);
    int32_t x = 0, y = 0;
    state.GetSlideOrigin(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_EQ(f.view->GetViewState(nullptr), generalErrNULLPointer);
    state.SetSlideOrigin(5, 6);
    ASSERT_EQ(f.view->SetViewState(&state), kQelOk);
    EXPECT_EQ(f.view->offsetX, 5);
    EXPECT_EQ(f.view->offsetY, 6);
    EXPECT_EQ(f.view->GetViewCode(), 0x736C6964u);
    EXPECT_EQ(f.view->ScrollToThumb(0, 0), generalErrNotImplemented);
    EXPECT_EQ(f.view->ScrollToThumbAndUpdate(0, 0), generalErrNotImplemented);
    EXPECT_EQ(f.view->WalkContent(), generalErrNotImplemented);
    EXPECT_EQ(f.view->Reload(), generalErrNotImplemented);
    EXPECT_EQ(f.view->ApplyTextChange(nullptr, nullptr), generalErrNotImplemented);
    EXPECT_EQ(f.view->SetViewRect(nullptr), kQelOk);
    EXPECT_EQ(f.view->HitTestObject(nullptr), kQelOk);
    EXPECT_TRUE(f.view->HasAdjacentSlide(0));
    EXPECT_TRUE(f.view->HasAdjacentSlide(1));
    ASSERT_EQ(f.view->MoveCaret(1, 0), kQelOk);
    EXPECT_EQ(f.view->GetCurrentSlideIndex(), 2u);
    EXPECT_FALSE(f.view->HasAdjacentSlide(1));
    ASSERT_EQ(f.view->MoveCaret(3, 0), kQelOk);
    EXPECT_EQ(f.view->GetCurrentSlideIndex(), 2u);
    bool end = false;
    ASSERT_EQ(f.view->PageDown(&end), kQelOk);
    EXPECT_TRUE(end);
    ASSERT_EQ(f.view->MoveCaret(2, 0), kQelOk);
    ASSERT_EQ(f.view->MoveCaret(0, 0), kQelOk);
    EXPECT_EQ(f.view->GetCurrentSlideIndex(), 0u);
    ASSERT_EQ(f.view->MoveCaret(0, 0), kQelOk);
    EXPECT_EQ(f.view->GetCurrentSlideIndex(), 0u);
    ASSERT_EQ(f.view->PageDown(&end), kQelOk);
    EXPECT_FALSE(end);
    // Initialize refuses a missing cache or model.
    DPresSlideView* bare = new DPresSlideView();
    const QelRect rect{0, 0, 10, 10};
    EXPECT_EQ(bare->Initialize(nullptr, &rect, nullptr, &f.context, nullptr, nullptr, f.cache, 0), generalErrNULLPointer);
    EXPECT_EQ(bare->Initialize(f.model, &rect, nullptr, &f.context, nullptr, nullptr, nullptr, 0), generalErrNULLPointer);
    EXPECT_EQ(bare->Release(), 0u);
}

} // namespace

}  // namespace vistrel
