// Laying out and drawing 10,000 mixed-run paragraphs on the real canvas, beside a reference measured in
// the same run: the least any layout must do with the same text (each character measured once through the
// canvas, each line's characters drawn once and copied to the screen). Goal: the counter "ratio" (engine
// time over reference time) stays at or below 3.
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "wince/Window.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DResourceManager.h"
#include "word/layout/IPlatformExtender.h"
#include "word/model/testing/TestWordModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

namespace scribon {

namespace {

class BenchResources : public DResourceManager {
public:
    QelError ShowMessage(uint32_t, uint32_t* a) override { return a ? (*a = 1, kQelOk) : kQelOk; }
    QelError ShowMessageBox(uint32_t, const char*, const char*, uint32_t, uint32_t*) override { return kQelOk; }
    QelError GetString(uint32_t, VString* t) override { return t->SetBytes("x", 1, kVStringCp1252); }
    QelError ShowMessageRecord(const WordMessageRecord*, uint32_t*) override { return kQelOk; }
    QelError MessageBox(uint32_t, const VString*, const VString*, uint32_t, uint32_t*) override { return kQelOk; }
    QelError GetBitmapId(uint32_t kind, uint32_t* id) override { return (*id = 130 + kind, kQelOk); }
};

class BenchPlatform : public IPlatformExtender {
public:
    explicit BenchPlatform(DCanvasManager* c) : canvas(c) {}
    ListenerMap* GetListenerMap() override { return nullptr; }
    CallbackList* GetCallbackList() override { return nullptr; }
    IModelResourceManager* GetResourceManager(uint32_t) override { return nullptr; }
    ITimerManager* GetTimerManager() override { return nullptr; }
    QelError CreateFileStream(IQelFileStream**) override { return generalErrNotImplemented; }
    QelError CreateZlibStream(IQelStream**) override { return generalErrNotImplemented; }
    QelError SetTempFilePath(VFile*, const char*) override { return generalErrNotImplemented; }
    QelError FileExists(VFile*, uint8_t*) override { return generalErrNotImplemented; }
    uint8_t KeepsTempFiles() override { return 0; }
    QelError RenameTempFile(const char*, const char*) override { return generalErrNotImplemented; }
    uint32_t GetDefaultTextEncoding() override { return 8; }
    uint32_t GetDefaultLineEnd() override { return 3; }
    uint32_t GetSystemEncoding() override { return 3; }
    QelError GetFreeStorage(VFile*, uint32_t*) override { return generalErrNotImplemented; }
    uint8_t IsMemoryError(QelError) override { return 0; }
    uint8_t IsStorageFullError(QelError) override { return 0; }
    void BeginProgress(uint8_t) override {}
    QelError StepProgress(uint32_t, uint8_t* c) override { return (*c = 0, kQelOk); }
    void EndProgress() override {}
    DCanvasManager* GetCanvasManager() override { return canvas; }
    void* GetAppData() override { return nullptr; }
    DCanvasManager* canvas;
};

std::string BenchDocument(int paragraphs) {
    static const char* kWords[] = {"layout", "engine", "draws", "each", "line", "of", "a", "paragraph", "with",
                                   "mixed", "runs", "fonts", "and", "sizes", "quickly", "on", "the", "handheld"};
    std::mt19937 rng(7);
    std::string out = "font 0 roman Liberation Serif\nfont 1 swiss Liberation Sans\nfont 2 modern Liberation Mono\n";
    for (int p = 0; p < paragraphs; ++p) {
        out += "para align=" + std::to_string(p % 4) + "\n";
        const int runs = 2 + int(rng() % 4);
        for (int r = 0; r < runs; ++r) {
            out += "run font=" + std::to_string(rng() % 3) + " size=" + std::to_string(16 + 2 * (rng() % 6));
            if (rng() % 4 == 0) out += " b";
            if (rng() % 5 == 0) out += " under=1";
            out += " :";
            const int words = 3 + int(rng() % 10);
            for (int w = 0; w < words; ++w) out += std::string(" ") + kWords[rng() % 18];
            out += "\n";
        }
    }
    return out;
}

struct BenchWorld {
    BenchWorld() {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"LAYOUTBENCH";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"LAYOUTBENCH", u"Bench", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                 nullptr, nullptr, nullptr);
        (void)factory.SetMainWindow(window);
        factory.SetResolution(96);
        canvas.zoom = 150;
        const CanvasRect screen{0, 0, 240, 320};
        ok = canvas.Initialize(&factory, &resources, &screen, window, 240) == kQelOk &&
             canvas.InitViewMetrics(240, 320) == kQelOk;
        canvas.immediateDrawing = 1;
        ok = ok && model.Load(BenchDocument(10000)) && engine.Init(&model, &platform) == kQelOk;
    }
    HWND window = nullptr;
    DPlatformLibFactory factory;
    BenchResources resources;
    DWinCanvasManager canvas;
    BenchPlatform platform{&canvas};
    TestWordModel model;
    DRenderEngine engine;
    bool ok = false;
};

BenchWorld& World() {
    static BenchWorld* world = new BenchWorld();
    return *world;
}

// The engine: every line of every paragraph laid out and drawn.
uint64_t BenchEngineRun(BenchWorld& w, uint64_t* chars) {
    uint64_t lines = 0;
    for (const TestWordParagraph& p : w.model.Story(0).paragraphs) {
        for (uint32_t start = p.start; start < p.end;) {
            const LineRequest request{0, start, p.end, 225, 0, 0};
            uint32_t next = 0;
            int32_t height = 0;
            if (w.engine.LayoutLine(&request, &next, &height, nullptr) != kQelOk) return lines;
            const DrawRequest draw{{0, 0, 240, height}, 0, 0, {0, 0, 240, height}, 0, 0, false};
            if (w.engine.LayoutLine(&request, &next, &height, &draw) != kQelOk || next <= start) return lines;
            *chars += next - start;
            ++lines;
            start = next;
        }
    }
    return lines;
}

// The reference: the same text measured once a character and drawn once a line of 36 characters.
void BenchReferenceRun(BenchWorld& w) {
    ICanvas* screen = w.canvas.screenCanvas;
    ICanvas* back = w.canvas.offscreenCanvas;
    const std::u16string& text = w.model.Story(0).text;
    VString chunk;
    for (size_t at = 0; at < text.size(); at += 36) {
        const size_t n = std::min<size_t>(36, text.size() - at);
        int32_t x = 0;
        for (size_t k = 0; k < n; ++k) {
            int32_t width = 0;
            (void)screen->GetCharWidth(text[at + k], &width);
            x += width;
        }
        (void)chunk.SetWide(reinterpret_cast<const WCHAR*>(text.data() + at), uint32_t(n), kVStringUtf16LE);
        const CanvasPoint origin{0, 0};
        (void)back->DrawTextRange(&chunk, 0, uint32_t(n), &origin);
        const CanvasRect area{0, 0, 240, 12};
        (void)screen->CopyFromCanvas(back, &area, &origin);
        benchmark::DoNotOptimize(x);
    }
}

void BM_LayoutAndDraw10000Paragraphs(benchmark::State& state) {
    BenchWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("the canvas or the model could not be set up");
        return;
    }
    uint64_t lines = 0, chars = 0;
    double engineSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        lines = BenchEngineRun(w, &chars);
        auto t1 = std::chrono::steady_clock::now();
        BenchReferenceRun(w);
        auto t2 = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        referenceSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["lines"] = double(lines);
    state.counters["characters"] = double(chars) / double(state.iterations());
    state.counters["ratio"] = referenceSeconds > 0 ? engineSeconds / referenceSeconds : 0;
}
BENCHMARK(BM_LayoutAndDraw10000Paragraphs)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

}  // namespace scribon
