// The canvas on a 480x640 offscreen 5-6-5 bitmap: filling it, blitting it from
// another canvas, 10,000 lines, and a 10,000-character paragraph drawn with
// and without the glyph cache.
#include "foundation/text/VString.h"
#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "wince/Modules.h"
#include "wince/Window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Holds the window and font manager that the benchmarks share. There is no destructor, so both
// last until the process ends.
struct World {
    HWND window = nullptr;
    DFontManagerWin32* manager = nullptr;
    World() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"CANVASBENCH";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"CANVASBENCH", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        manager = new DFontManagerWin32();
        // The private fonts are built into the programs' folder beside this one.
        WCHAR module[MAX_PATH + 1] = {};
        // Cuts two path components off the program's own path, so \prog\bench\x.exe leads to
        // \prog\bin\. With fewer than two backslashes the private folder stays unset.
        std::u16string path(module, GetModuleFileNameW(nullptr, module, MAX_PATH));
        size_t slash = path.find_last_of(u'\\');
        if (slash != std::u16string::npos) {
            path.resize(slash);
            slash = path.find_last_of(u'\\');
            if (slash != std::u16string::npos)
                manager->SetPrivateFontFolder((path.substr(0, slash) + u"\\bin\\").c_str());
        }
        (void)manager->Init(window, 96);
    }
    // Each call makes a new canvas, and the caller owns it and must Release it.
    DCanvasWin32* Canvas() {
        auto* c = new DCanvasWin32();
        const CanvasRect bounds{0, 0, 480, 640};
        (void)c->Init(kCanvasOffscreen, &bounds, manager, window);
        return c;
    }
};

// The static is built on the first call, so no window or font manager exists before a benchmark
// first asks for a canvas.
World& TheWorld() {
    static World w;
    return w;
}

void FillCanvas(benchmark::State& s) {
    DCanvasWin32* c = TheWorld().Canvas();
    const CanvasRect all{0, 0, 480, 640};
    const CanvasColor colours[2] = {{0, 200, 30, 60}, {0, 10, 220, 90}};
    // The low bit of i switches the colour on each pass, so no fill repeats the colour already
    // there.
    int i = 0;
    for (auto _ : s) {
        (void)c->SetForeColor(&colours[i++ & 1]);
        benchmark::DoNotOptimize(c->FillRect(&all, 0));
    }
    c->Release();
}
BENCHMARK(FillCanvas);

void BlitCanvas(benchmark::State& s) {
    DCanvasWin32* source = TheWorld().Canvas();
    DCanvasWin32* target = TheWorld().Canvas();
    const CanvasRect all{0, 0, 480, 640};
    const CanvasPoint origin{0, 0};
    for (auto _ : s) benchmark::DoNotOptimize(target->CopyFromCanvas(source, &all, &origin));
    source->Release();
    target->Release();
}
BENCHMARK(BlitCanvas);

void TenThousandLines(benchmark::State& s) {
    DCanvasWin32* c = TheWorld().Canvas();
    for (auto _ : s) {
        // One timed pass covers all 10,000 lines. The remainders keep both ends on the bitmap: i =
        // 100 runs from (100, 60) to (340, 340).
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(c->DrawLineCoords(i % 480, (i * 7) % 640, (i * 13) % 480, (i * 29) % 640));
    }
    c->Release();
}
BENCHMARK(TenThousandLines)->Unit(benchmark::kMillisecond);

void Paragraph(benchmark::State& s) {
    DCanvasWin32* c = TheWorld().Canvas();
    (void)c->SetGlyphCacheEnabled(uint8_t(s.range(0)));
    FontDescription font{nullptr, kScriptLatin, kFontClassSerif, 10, 0, 0, 1.0f};
    uint8_t exact = 0;
    (void)c->SelectFontInPoints(&font, &exact);
    const char* words = "The quick brown fox jumps over the lazy dog; ";
    std::string text;
    while (text.size() < 10000) text += words;
    // The phrase has 45 characters, so the loop stops at 10,035 and this cuts it back. It is plain
    // ASCII, so bytes and UTF-16 units count alike.
    text.resize(10000);
    VString paragraph;
    (void)paragraph.SetBytes(text.c_str(), 10000, kVStringUtf8);
    for (auto _ : s) {
        // Lines of 80 characters down the page, wrapping to the top.
        for (uint32_t first = 0, line = 0; first < 10000; first += 80, ++line) {
            const CanvasPoint at{2, int32_t(16 + (line * 16) % 620)};
            benchmark::DoNotOptimize(c->DrawTextRange(&paragraph, first, 80, &at));
        }
    }
    c->Release();
}
BENCHMARK(Paragraph)->Arg(0)->Arg(1)->ArgName("cache")->Unit(benchmark::kMillisecond);

} // namespace
