// The outline's text on the fixed-metric canvas: the first screen of a 1,000-slide deck and scrolling
// through it line by line, against the first screen of a five-slide deck measured in the same run. Layout
// on demand makes the first screen cost the same for both decks; the counters say how much text was read
// and how many lines were laid out.
#include "platformlib/canvas/testing/FixedMetricCanvas.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/testing/TestSlideModel.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace vistrel {

namespace {

std::string Deck(int slides) {
    std::string deck;
    for (int s = 0; s < slides; ++s) {
        deck += "slide " + std::to_string(256 + s) + "\ntext 0\npara 0 Slide title number " + std::to_string(s) +
                "\ntext 1\n";
        for (int p = 0; p < 3; ++p) deck += "para " + std::to_string(p % 2) + " A point of the slide that runs over two lines of the pane\n";
    }
    return deck;
}

// The note marker as a 16-pixel square, without the program's bitmap resources.
class BenchCanvasManager : public DWinCanvasManager {
public:
    QelError GetImageSize(uint32_t kind, int32_t* width, int32_t* height) override {
        *width = *height = kind == kPresImageNoteMarker ? 16 : 0;
        return kQelOk;
    }
    QelError DrawImage(uint8_t, uint32_t, const CanvasPoint*) override { return kQelOk; }
};

class OutlineWorld {
public:
    explicit OutlineWorld(int slides) {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"OUTLINEBENCH";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"OUTLINEBENCH", u"Bench", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        canvas.SetClassFactory(&factory);
        const CanvasRect client{0, 0, 240, 320};
        ok = canvas.Initialize(&resources, &client, window) == kQelOk;
        canvas.metrics.metricsSet = 1;
        canvas.metrics.smallGap = 2;
        canvas.metrics.pixelsPerInch = 28;
        canvas.metrics.pixelsPerHalfInch = 14;
        extender = new DWinPlatformExtender();
        extender->canvasManager = &canvas;
        ok = ok && TestSlideModel::Parse(Deck(slides), &model) == kQelOk;
        ok = ok && outline.Build(model) == kQelOk && engine.Initialize(model, extender) == kQelOk;
        ok = ok && outline.GetTotalLength(&total) == kQelOk;
    }
    ~OutlineWorld() {
        engine.Reset();
        if (model) model->Release();
        extender->Release();
        if (window) DestroyWindow(window);
    }
    // Lays out and draws one line at y; the next line's start.
    uint32_t DrawLine(uint32_t start, int32_t y, int32_t* height) {
        PresLineRequest request;
        request.source = &outline;
        request.start = start;
        request.limit = total;
        request.width = 240;
        PresDrawRequest draw;
        draw.windowRect = CanvasRect{0, y, 240, 40};
        draw.offscreenRect = CanvasRect{0, y, 240, 40};
        uint32_t end = start;
        lastError = engine.LayoutLine(&request, &end, height, &draw);
        if (lastError != kQelOk) return total;
        for (auto& c : factory.canvases) c->calls.clear();
        return end;
    }
    uint32_t FirstScreen() {
        engine.Reset();
        uint32_t p = 0;
        for (int32_t y = 0; y < 320 && p < total;) {
            int32_t h = 0;
            p = DrawLine(p, y, &h);
            y += h > 0 ? h : 1;
        }
        return p;
    }

    TestDevice device;
    HWND window = nullptr;
    FixedCanvasFactory factory;
    DWinResourceManager resources;
    BenchCanvasManager canvas;
    DWinPlatformExtender* extender = nullptr;
    TestSlideModel* model = nullptr;
    DOutlineViewFlattener outline;
    DRenderEngine engine;
    uint32_t total = 0;
    bool ok = false;
    QelError lastError = kQelOk;
};

double Seconds(const std::chrono::steady_clock::time_point& from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void FirstScreen(benchmark::State& state) {
    OutlineWorld world(int(state.range(0)));
    if (!world.ok) return state.SkipWithError("set-up failed");
    for (auto _ : state) benchmark::DoNotOptimize(world.FirstScreen());
    world.engine.counters = PresEngineCounters{};
    world.FirstScreen();
    state.counters["linesLaidOut"] = double(world.engine.counters.linesComputed);
    state.counters["textReads"] = double(world.engine.counters.textReads);
    if (world.lastError) state.SkipWithError("a line failed");
}
BENCHMARK(FirstScreen)->Arg(5)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Scrolling by one line at a time through the whole outline of the large deck; the goal is a ratio: the
// cost of one scrolled line against a five-slide deck's first screen.
void ScrollLineByLine(benchmark::State& state) {
    OutlineWorld small(5);
    OutlineWorld large(1000);
    if (!small.ok || !large.ok) return state.SkipWithError("set-up failed");
    double firstSmall = 0, perLine = 0, firstLarge = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        small.FirstScreen();
        firstSmall = Seconds(t);
        t = std::chrono::steady_clock::now();
        large.FirstScreen();
        firstLarge = Seconds(t);
        large.engine.counters = PresEngineCounters{};
        t = std::chrono::steady_clock::now();
        uint64_t lines = 0;
        for (uint32_t p = 0; p < large.total; ++lines) {
            int32_t h = 0;
            p = large.DrawLine(p, 300, &h);
        }
        perLine = Seconds(t) / double(lines ? lines : 1);
        state.counters["lines"] = double(lines);
        state.counters["textReadsPerLine"] = double(large.engine.counters.textReads) / double(lines ? lines : 1);
    }
    state.counters["firstScreenRatio"] = firstSmall > 0 ? firstLarge / firstSmall : 0;
    state.counters["scrollLineRatio"] = firstSmall > 0 ? perLine / firstSmall : 0;
}
BENCHMARK(ScrollLineByLine)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

}  // namespace vistrel
