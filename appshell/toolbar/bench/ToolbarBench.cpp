// The toolbar's layout and painting on a 480-pixel screen: two rows of ten buttons with the collapse and
// overflow buttons, and the redraw that follows every pen move over a pressed button, with and
// without the mirror. Goal: a mirrored redraw costs at most a fifth of a full repaint of the same
// area, measured in the same run ("mirror_vs_full" below 0.2).
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

// Offscreen canvases; every bitmap is a solid 32 x 24 image.
class BenchCanvasUtility : public ICanvasUtility {
public:
    BenchCanvasUtility(IQelFontManager* fonts, HWND window) : fonts_(fonts), window_(window) {}
    QelError CreateCanvasFromBitmap(UINT bitmapId, ICanvas** out) override {
        QelError e = CreateCanvas(32, 24, out);
        if (e)
            return e;
        const CanvasColor c{0, uint8_t(bitmapId * 37), uint8_t(bitmapId * 11), 200};
        const CanvasRect all{0, 0, 32, 24};
        (void)(*out)->SetForeColor(&c);
        return (*out)->FillRect(&all, 0);
    }
    QelError CreateCanvas(int32_t width, int32_t height, ICanvas** out) override {
        auto* canvas = new DCanvasWin32();
        const CanvasRect bounds{0, 0, width, height};
        if (QelError e = canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts_, window_)) {
            canvas->Release();
            return e;
        }
        *out = canvas;
        return kQelOk;
    }

private:
    IQelFontManager* fonts_;
    HWND window_;
};

// A window, its canvas and a furnished toolbar for one benchmark.
struct ToolbarBenchWorld {
    TestDevice device;
    HWND window = nullptr;
    DFontManagerWin32* fonts = nullptr;
    DCanvasWin32* screen = nullptr;
    BenchCanvasUtility* utility = nullptr;
    ListenerMap map;
    DToolbar* toolbar = nullptr;
    const CanvasRect bounds{0, 580, 480, 60};

    explicit ToolbarBenchWorld(bool mirror) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"TOOLBARBENCH";
        RegisterClassW(&wc);
        window =
            CreateWindowExW(0, u"TOOLBARBENCH", u"", 0, 0, 0, 480, 640, nullptr, nullptr, nullptr, nullptr);
        fonts = new DFontManagerWin32();
        (void)fonts->Init(window, 96);
        screen = new DCanvasWin32();
        const CanvasRect all{0, 0, 480, 640};
        (void)screen->Init(kCanvasOffscreenNoGlyphCache, &all, fonts, window);
        utility = new BenchCanvasUtility(fonts, window);
        toolbar = new DToolbar();
        (void)toolbar->Initialize(screen, &bounds, &map, utility, 1, 2, 1);
        toolbar->SetMirrorEnabled(mirror);
        for (uint32_t row = 0; row < 2; ++row) {
            DButtonListMgr* set = nullptr;
            (void)toolbar->GetButtonSet(&set, row);
            for (int32_t i = 0; i < 10; ++i) {
                const int32_t id = int32_t(row * 10 + i + 1);
                auto* b = new DNormalButton();
                (void)b->Initialize(id, &map, utility, screen, uint32_t(id), kToolbarNone, kToolbarNone,
                                    nullptr, nullptr, &all, 0);
                (void)set->AddButton(b);
                b->Release();
            }
        }
        auto* collapse = new DNormalButton();
        (void)collapse->Initialize(kToolbarCollapseButtonId, &map, utility, screen, 90, kToolbarNone,
                                   kToolbarNone, nullptr, nullptr, &all, 0);
        (void)toolbar->SetControlButton(collapse);
        collapse->Release();
        auto* overflow = new DListButton();
        (void)overflow->Initialize(kToolbarOverflowButtonId, &map, utility, screen, 91, kToolbarNone,
                                   kToolbarNone, nullptr, nullptr, &all, 0);
        (void)toolbar->SetControlListButton(overflow);
        overflow->Release();
        (void)toolbar->Layout(false);
    }
    ~ToolbarBenchWorld() {
        delete toolbar;
        delete utility;
        screen->Release();
        fonts->Release();
        DestroyWindow(window);
        UnregisterClassW(u"TOOLBARBENCH", nullptr);
    }
};

void BM_ToolbarLayout(benchmark::State& state) {
    ToolbarBenchWorld world(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.toolbar->Layout(false));
}
BENCHMARK(BM_ToolbarLayout);

void BM_ToolbarPaint(benchmark::State& state) {
    ToolbarBenchWorld world(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.toolbar->Paint(nullptr));
}
BENCHMARK(BM_ToolbarPaint);

// Both redraws in the same run, so that their ratio does not depend on the machine's speed.
void BM_ToolbarRedrawMirrorVersusFull(benchmark::State& state) {
    ToolbarBenchWorld mirrored(true);
    ToolbarBenchWorld full(false);
    double mirrorSeconds = 0, fullSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mirrored.toolbar->RedrawRect(&mirrored.bounds));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(full.toolbar->RedrawRect(&full.bounds));
        auto t2 = std::chrono::steady_clock::now();
        mirrorSeconds += std::chrono::duration<double>(t1 - t0).count();
        fullSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["mirror_vs_full"] = fullSeconds > 0 ? mirrorSeconds / fullSeconds : 0;
    state.SetLabel("goal: mirror_vs_full below 0.2");
}
BENCHMARK(BM_ToolbarRedrawMirrorVersusFull);

} // namespace
