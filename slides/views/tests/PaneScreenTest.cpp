// The outline and notes views drawn on the platform library's real canvases and fonts (the 240 by 320
// headless screen): pixel probes of the outline's slide-number boxes, bold titles and bullets, and of the
// black bar between the notes view's panes.
#include "slides/views/DPresNoteView.h"
#include "slides/views/DPresOutlineView.h"

#include "appshell/testing/RecordingScrollbars.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/DWindow.h"
#include "slides/views/PresCaret.h"
#include "slides/views/blocks/DViewBlockManager.h"
#include "slides/views/testing/TestSlideModel.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace pane_screen_test {

namespace {

std::string Deck() {
    std::string deck = "slide 256\ntext 0\npara 0 Plans for the year\ntext 1\n";
    deck += "para 0 Plans for the year\nnotes Mention the new office\n";
    deck += "slide 257\ntext 0\npara 0 Second\ntext 1\npara 0 More text\n";
    return deck;
}

class Screen {
public:
    explicit Screen(const std::string& deck) {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PRESPANESCREEN";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"PRESPANESCREEN", u"Panes", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        canvas.SetClassFactory(&factory);
        const CanvasRect client{0, 0, 240, 320};
        error = canvas.Initialize(&resources, &client, window);
        extender = new DWinPlatformExtender();
        extender->canvasManager = &canvas;
        ListenerMapInit(&listeners);
        extender->listenerMap = &listeners;
        extender->scrollbarManager = &bars;
        if (!error) error = TestSlideModel::Parse(deck, &model);
        if (!error) error = outline.Build(model);
        if (!error) error = notes.Build(model);
        if (!error) error = engine.Initialize(model, extender);
        context.platformExtender = extender;
        context.model = model;
        context.renderEngine = &engine;
        context.caret = &caret;
        context.caretState = &caretState;
    }
    ~Screen() {
        if (view) view->Release();
        engine.Reset();
        if (model) model->Release();
        extender->Release();
        if (window) DestroyWindow(window);
        UnregisterClassW(u"PRESPANESCREEN", nullptr);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    QelError Open(bool notesView) {
        if (error) return error;
        if (QelError e = notesView ? CreatePresNoteView(&view) : CreatePresOutlineView(&view)) return e;
        const QelRect rect{0, 0, 240, 320};
        if (QelError e = view->Initialize(model, &rect, &rect, &context, &outline, &notes, nullptr, 0)) return e;
        if (QelError e = view->SetMetrics(&rect)) return e;
        (void)caret.StopBlinking();
        if (QelError e = view->LayOut(0)) return e;
        return view->Paint(&rect);
    }
    bool Ink(int32_t x, int32_t y) {
        const CanvasPoint p{x, y};
        CanvasColor c{};
        if (canvas.windowCanvas->GetPixelAt(&p, &c) != kQelOk) return false;
        return c.red < 128 && c.green < 128 && c.blue < 128;
    }
    bool Black(int32_t x, int32_t y) {
        const CanvasPoint p{x, y};
        CanvasColor c{};
        if (canvas.windowCanvas->GetPixelAt(&p, &c) != kQelOk) return false;
        return c.red < 40 && c.green < 40 && c.blue < 40;
    }
    int InkIn(const CanvasRect& r) {
        int n = 0;
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x) n += Ink(x, y) ? 1 : 0;
        return n;
    }
    // The engine's geometry of the line at start: the slide-number box and where the text begins.
    void LineGeometry(uint32_t start, int32_t* boxX, int32_t* boxWidth, int32_t* textX) {
        uint32_t total = 0;
        ASSERT_EQ(kQelOk, outline.GetTotalLength(&total));
        PresLineRequest request;
        request.source = &outline;
        request.start = start;
        request.limit = total;
        request.width = 228;
        uint32_t end = 0;
        int32_t height = 0;
        ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &end, &height, nullptr));
        *boxX = engine.slideNumberX;
        *boxWidth = engine.slideNumberBoxWidth;
        *textX = engine.cells[0].x;
    }
    // The visible area of the outline's k-th text block of the first slide.
    PresArea TextBlock(uint32_t k) {
        auto* outlineView = static_cast<DPresOutlineView*>(view);
        DViewBlockManager* slide = static_cast<DViewBlockManager*>(outlineView->window->root->visibleChildren.items[0]);
        return slide->visibleChildren.items[k]->visible;
    }

    TestDevice device;
    HWND window = nullptr;
    DPlatformLibFactory factory;
    DWinResourceManager resources;
    DWinCanvasManager canvas;
    ListenerMap listeners;
    RecordingScrollbars bars;
    DWinPlatformExtender* extender = nullptr;
    TestSlideModel* model = nullptr;
    DOutlineViewFlattener outline;
    DNotesViewFlattener notes;
    DRenderEngine engine;
    DCursor caret{kPresCaretOptions};
    CaretState caretState;
    ViewContext context;
    IPresEditView* view = nullptr;
    QelError error = kQelOk;
};

} // namespace

TEST(PaneScreen, OutlineBoxesBoldTitlesAndBullets) {
    Screen plain(Deck());
    ASSERT_EQ(kQelOk, plain.Open(false));

    const PresArea title = plain.TextBlock(0), body = plain.TextBlock(1);
    ASSERT_GT(title.height, 0);
    ASSERT_GT(body.height, 0);
    int32_t boxX = 0, boxWidth = 0, titleTextX = 0;
    plain.LineGeometry(title.topPosition, &boxX, &boxWidth, &titleTextX);
    ASSERT_GT(boxWidth, 0);
    int32_t unused = 0, bodyTextX = 0;
    plain.LineGeometry(body.topPosition, &unused, &unused, &bodyTextX);
    const int32_t bodyBulletX = plain.engine.bulletX;

    // The slide-number box: ink in its columns on the title line, none there on the body line.
    const CanvasRect boxOnTitle{title.x + boxX, title.y, boxWidth, title.height};
    const CanvasRect boxOnBody{title.x + boxX, body.y, boxWidth, body.height};
    EXPECT_GT(plain.InkIn(boxOnTitle), 2 * boxWidth) << "a framed box with its number";
    EXPECT_EQ(0, plain.InkIn(boxOnBody));
    // Its right edge is a solid bar: a column of black over most of the box's height.
    int longest = 0;
    for (int32_t x = boxOnTitle.x; x < boxOnTitle.x + boxWidth; ++x) {
        int run = 0;
        for (int32_t y = title.y; y < title.y + title.height; ++y) {
            run = plain.Black(x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GE(longest, title.height / 3);
    // The number sits inside the box: ink in its middle, away from the frame.
    EXPECT_GT(plain.InkIn(CanvasRect{title.x + boxX + 5, title.y + 5, boxWidth - 10, title.height - 10}), 0);

    // The same words are bold in the title and plain in the body: more ink in the title's.
    const int titleInk = plain.InkIn(CanvasRect{title.x + titleTextX, title.y, 228 - titleTextX, title.height});
    const int bodyInk = plain.InkIn(CanvasRect{body.x + bodyTextX, body.y, 228 - bodyTextX, body.height});
    ASSERT_GT(bodyInk, 0);
    EXPECT_GT(titleInk * 10, bodyInk * 11) << titleInk << " against " << bodyInk;

    // The body paragraph's bullet: a small dot between the bullet's x and the text, nothing else there.
    const int32_t bulletX = bodyBulletX;
    ASSERT_LT(bulletX, bodyTextX);
    EXPECT_EQ(0, plain.InkIn(CanvasRect{body.x, body.y, bulletX, body.height}));
    const CanvasRect bulletArea{body.x + bulletX, body.y, bodyTextX - bulletX, body.height};
    int32_t left = 1000, right = -1, top = 1000, bottom = -1;
    for (int32_t y = bulletArea.y; y < bulletArea.y + bulletArea.height; ++y)
        for (int32_t x = bulletArea.x; x < bulletArea.x + bulletArea.width; ++x)
            if (plain.Ink(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "a bullet is drawn";
    EXPECT_LE(right - left, 6);
    EXPECT_LE(bottom - top, 6);
    // The bullet sits within the text's height, not on the line's edge.
    EXPECT_GT(top, body.y);
    EXPECT_LT(bottom, body.y + body.height - 1);
}

TEST(PaneScreen, NotesSeparatorBar) {
    Screen s(Deck());
    ASSERT_EQ(kQelOk, s.Open(true));
    auto* notes = static_cast<DPresNoteView*>(s.view);
    QelRect title{};
    ASSERT_EQ(kQelOk, notes->titlePane->GetWindowRect(&title));
    const int32_t u = s.canvas.metrics.metricsSet > 0 ? s.canvas.metrics.metricsSet : 1;
    const int32_t barTop = title.y + title.height + 2 * u - 1;
    for (const int32_t x : {1, 60, 200}) {
        for (int32_t y = barTop; y < barTop + 5 * u; ++y) EXPECT_TRUE(s.Black(x, y)) << x << "," << y;
        EXPECT_FALSE(s.Ink(x, barTop - 1)) << x;
    }
    // The title is drawn above the bar and the notes below it.
    EXPECT_GT(s.InkIn(CanvasRect{0, title.y, 228, title.height}), 0);
    QelRect notesRect{};
    ASSERT_EQ(kQelOk, notes->notesPane->GetWindowRect(&notesRect));
    EXPECT_GE(notesRect.y, barTop + 5 * u - 1);
    EXPECT_GT(s.InkIn(CanvasRect{0, barTop + 5 * u, 228, 30}), 0);

}

}  // namespace pane_screen_test

}  // namespace vistrel
