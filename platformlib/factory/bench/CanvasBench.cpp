// Canvas speed on the programs' largest screen: filling and blitting a 480 x 640
// 5-6-5 canvas, 10,000 lines, and a 10,000-character paragraph drawn with and
// without the glyph cache. Canvases come from the factory, as the programs get them.
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "platformlib/factory/tests/TestWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 640;

// One window and factory for the whole run.
struct World {
    World() {
        if (PlatformLibCreateFactory(&factory) == kQelOk) {
            (void)factory->SetMainWindow(main.window);
            factory->SetResolution(96);
        }
    }
    ICanvas* Canvas(int32_t kind) {
        ICanvas* canvas = nullptr;
        const CanvasRect bounds{0, 0, kWidth, kHeight};
        if (!factory || factory->CreateCanvasWithFonts(&canvas, kind, &bounds) != kQelOk) {
            if (canvas) canvas->Release();
            return nullptr;
        }
        return canvas;
    }
    TestWindow main;
    IQelClassFactory* factory = nullptr;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_FillCanvas(benchmark::State& state) {
    ICanvas* canvas = TheWorld().Canvas(kQelCanvasOffscreenNoGlyphCache);
    if (!canvas) return state.SkipWithError("no canvas");
    const CanvasRect all{0, 0, kWidth, kHeight};
    uint8_t shade = 0;
    for (auto _ : state) {
        const CanvasColor c{0, shade, uint8_t(255 - shade), 128};
        shade = uint8_t(shade + 37);
        (void)canvas->SetForeColor(&c);
        benchmark::DoNotOptimize(canvas->FillRect(&all, 0));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    canvas->Release();
}
BENCHMARK(BM_FillCanvas);

void BM_BlitCanvas(benchmark::State& state) {
    ICanvas* source = TheWorld().Canvas(kQelCanvasOffscreenNoGlyphCache);
    ICanvas* target = TheWorld().Canvas(kQelCanvasOffscreenNoGlyphCache);
    if (!source || !target) return state.SkipWithError("no canvas");
    const CanvasRect all{0, 0, kWidth, kHeight};
    const CanvasPoint origin{0, 0};
    for (auto _ : state) benchmark::DoNotOptimize(target->CopyFromCanvas(source, &all, &origin));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    source->Release();
    target->Release();
}
BENCHMARK(BM_BlitCanvas);

void BM_TenThousandLines(benchmark::State& state) {
    ICanvas* canvas = TheWorld().Canvas(kQelCanvasOffscreenNoGlyphCache);
    if (!canvas) return state.SkipWithError("no canvas");
    for (auto _ : state) {
        uint32_t seed = 12345;
        for (int i = 0; i < 10000; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int32_t x1 = int32_t(seed >> 8) % kWidth, y1 = int32_t(seed >> 4) % kHeight;
            seed = seed * 1103515245u + 12345u;
            const int32_t x2 = int32_t(seed >> 8) % kWidth, y2 = int32_t(seed >> 4) % kHeight;
            benchmark::DoNotOptimize(canvas->DrawLineCoords(x1, y1, x2, y2));
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    canvas->Release();
}
BENCHMARK(BM_TenThousandLines)->Unit(benchmark::kMillisecond);

// 10,000 characters of running text, 60 to a line, from the top again when the
// canvas is full.
void Paragraph(benchmark::State& state, int32_t kind) {
    ICanvas* canvas = TheWorld().Canvas(kind);
    if (!canvas) return state.SkipWithError("no canvas");
    VString face;
    (void)face.SetBytes("Tahoma", kQelUnknown, kVStringUtf8);
    FontDescription font;
    font.face = &face;
    font.sizeInTwips = 180;
    uint8_t exact = 0;
    (void)canvas->SelectFont(&font, &exact);
    const std::string words = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. ";
    std::string text;
    while (text.size() < 10000) text += words;
    text.resize(10000);
    VString paragraph;
    (void)paragraph.SetBytes(text.c_str(), uint32_t(text.size()), kVStringUtf8);
    for (auto _ : state) {
        int32_t y = 16;
        for (uint32_t first = 0; first < 10000; first += 60) {
            const CanvasPoint at{4, y};
            benchmark::DoNotOptimize(canvas->DrawTextRange(&paragraph, first, std::min<uint32_t>(60, 10000 - first), &at));
            y = y + 14 > kHeight - 16 ? 16 : y + 14;
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    canvas->Release();
}

void BM_ParagraphWithGlyphCache(benchmark::State& state) { Paragraph(state, kQelCanvasOffscreen); }
BENCHMARK(BM_ParagraphWithGlyphCache)->Unit(benchmark::kMillisecond);

void BM_ParagraphWithoutGlyphCache(benchmark::State& state) { Paragraph(state, kQelCanvasOffscreenNoGlyphCache); }
BENCHMARK(BM_ParagraphWithoutGlyphCache)->Unit(benchmark::kMillisecond);

} // namespace
