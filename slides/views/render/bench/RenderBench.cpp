// Drawing every fixture slide (slides/views/render/tests/data) at 640 x 480 and 240 x 180 on the platform
// canvas, beside LibreOffice's conversion of the same deck to a picture, measured in the same run: the goal
// is a slide's draw, a call in this process, within a twentieth of LibreOffice's work on the deck, its
// conversion less the conversion of the blank presentation (slides/app/blank/blank.pptx), which is its
// start and set-up (the counter fractionOfLibreOffice). A second
// pass over a fixed-metric canvas counts how often each character of a text object is measured. Each deck
// is drawn twice: from the test model's .deck (DrawSlide) and from its .pptx twin through the Open XML model
// (DrawPptxSlide, the model opened once outside the timing).
#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/tests/RenderRecordingCanvas.h"
#include "slides/views/testing/TestSlideModel.h"
#include "wince/Window.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

namespace vistrel {

namespace {

const char* const kDecks[] = {"render-fill-solid", "render-fill-gradient", "render-lines", "render-pictures",
                              "render-pattern",    "render-group",         "render-table", "render-text"};

std::string Data() { return std::string(TESSARY_SOURCE_DIR) + "/slides/views/render/tests/data/"; }

std::map<std::string, double>& LibreOfficeSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void BM_LibreOfficeConversion(benchmark::State& state, const std::string& deck) {
    if (std::system("command -v soffice > /dev/null 2>&1") != 0 || LibreOfficeProfileArgument().empty()) {
        state.SkipWithError("LibreOffice is not installed");
        return;
    }
    TestDevice device;
    const std::string out = ScratchDir() + "/render_bench_lo";
    const std::string command = "soffice --headless " + LibreOfficeProfileArgument() + " --convert-to png --outdir " +
                                out + " " + Data() + deck + ".pptx > /dev/null 2>&1";
    // LibreOffice's start and set-up: the blank presentation's conversion, the best of three.
    static const double blank = [&] {
        const std::string blankCommand = "soffice --headless " + LibreOfficeProfileArgument() +
                                         " --convert-to png --outdir " + out + " '" + SourceDir() +
                                         "/slides/app/blank/blank.pptx' > /dev/null 2>&1";
        double best = -1;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (std::system(blankCommand.c_str()) != 0)
                return 0.0;
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = best < 0 || took < best ? took : best;
        }
        return best;
    }();
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("the conversion failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    state.counters["blankSeconds"] = blank;
    if (runs) LibreOfficeSeconds()[deck] = total / double(runs) - blank;
}

void BM_DrawSlide(benchmark::State& state, const std::string& deck) {
    const int32_t width = int32_t(state.range(0)), height = width * 3 / 4;
    TestDevice device;
    std::string text;
    if (!ReadHostFile(Data() + deck + ".deck", text)) {
        state.SkipWithError("fixture missing");
        return;
    }
    TestSlideModel* model = nullptr;
    if (TestSlideModel::ParseWithPictures(text, Data(), &model) != kQelOk) {
        state.SkipWithError("fixture unreadable");
        return;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RENDERBENCH";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"RENDERBENCH", u"", 0, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    auto* fonts = new DFontManagerWin32();
    (void)fonts->Init(window, 72);
    auto* canvas = new DCanvasWin32();
    const CanvasRect bounds{0, 0, width, height};
    ISlide* slide = nullptr;
    auto* renderer = new DPowerPointSlideRendering();
    double drawSeconds = 0;
    if (canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts, window) != kQelOk ||
        model->GetSlide(256, &slide) != kQelOk || renderer->Initialize(fonts, nullptr, nullptr, model, slide) != kQelOk ||
        renderer->SetCanvas(canvas, uint16_t(width), uint16_t(height)) != kQelOk) {
        state.SkipWithError("no canvas");
    } else {
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const QelError e = renderer->Draw();
            drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (e != kQelOk) state.SkipWithError("drawing failed");
            benchmark::DoNotOptimize(e);
        }
    }
    // Each character measured per text object, on fixed metrics.
    auto* counting = new RenderRecordingCanvas();
    counting->bounds = bounds;
    if (renderer->SetCanvas(counting, uint16_t(width), uint16_t(height)) == kQelOk && renderer->Draw() == kQelOk) {
        uint64_t characters = 0;
        for (const TestTextObject& t : model->slides[0]->texts) characters += t.Text().size();
        state.counters["characters"] = double(characters);
        state.counters["widthsMeasuredPerCharacter"] =
            characters ? double(counting->widthCalls) / double(characters) : 0.0;
    }
    renderer->Release();
    counting->Release();
    if (slide) slide->Release();
    model->Release();
    canvas->Release();
    fonts->Release();
    DestroyWindow(window);
    const auto lo = LibreOfficeSeconds().find(deck);
    if (lo != LibreOfficeSeconds().end() && lo->second > 0 && state.iterations() > 0 && drawSeconds > 0) {
        // Filled in by the conversion benchmark of the same deck, which runs first.
        state.counters["libreOfficeSeconds"] = lo->second;
        state.counters["fractionOfLibreOffice"] = drawSeconds / double(state.iterations()) / lo->second;
    }
}

void BM_DrawPptxSlide(benchmark::State& state, const std::string& deck) {
    const int32_t width = int32_t(state.range(0)), height = width * 3 / 4;
    TestDevice device;
    std::string bytes;
    if (!ReadHostFile(Data() + deck + ".pptx", bytes)) {
        state.SkipWithError("fixture missing");
        return;
    }
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/Docs"));
    if (!WriteHostFile(device.HostPath("/Docs/d.pptx"), bytes)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    TestModelExtender services;
    services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    services.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
        return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
    };
    VFile document;
    (void)document.SetPath(u"\\Docs\\d.pptx");
    auto* model = new DXmlPowerPointFile();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RENDERBENCH";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"RENDERBENCH", u"", 0, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    auto* fonts = new DFontManagerWin32();
    (void)fonts->Init(window, 72);
    auto* canvas = new DCanvasWin32();
    const CanvasRect bounds{0, 0, width, height};
    ISlide* slide = nullptr;
    uint32_t id = 0;
    auto* renderer = new DPowerPointSlideRendering();
    double drawSeconds = 0;
    if (model->OpenWithServices(&document, &services) != kQelOk || model->GetSlideId(0, &id, 0) != kQelOk ||
        model->GetSlide(id, &slide) != kQelOk ||
        canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, fonts, window) != kQelOk ||
        renderer->Initialize(fonts, nullptr, nullptr, model, slide) != kQelOk ||
        renderer->SetCanvas(canvas, uint16_t(width), uint16_t(height)) != kQelOk) {
        state.SkipWithError("the deck did not open");
    } else {
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const QelError e = renderer->Draw();
            drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (e != kQelOk) state.SkipWithError("drawing failed");
            benchmark::DoNotOptimize(e);
        }
        // Each character measured per text object, on fixed metrics.
        auto* counting = new RenderRecordingCanvas();
        counting->bounds = bounds;
        uint32_t objects = 0;
        uint64_t characters = 0;
        if (slide->GetTextObjectCount(&objects) == kQelOk)
            for (uint32_t i = 0; i < objects; ++i) {
                uint32_t length = 0;
                if (slide->GetText(i, nullptr, &length) == kQelOk) characters += length;
            }
        if (renderer->SetCanvas(counting, uint16_t(width), uint16_t(height)) == kQelOk && renderer->Draw() == kQelOk) {
            state.counters["characters"] = double(characters);
            state.counters["widthsMeasuredPerCharacter"] =
                characters ? double(counting->widthCalls) / double(characters) : 0.0;
        }
        counting->Release();
    }
    renderer->Release();
    if (slide) slide->Release();
    (void)model->Close();
    model->Release();
    canvas->Release();
    fonts->Release();
    DestroyWindow(window);
    const auto lo = LibreOfficeSeconds().find(deck);
    if (lo != LibreOfficeSeconds().end() && lo->second > 0 && state.iterations() > 0 && drawSeconds > 0) {
        state.counters["libreOfficeSeconds"] = lo->second;
        state.counters["fractionOfLibreOffice"] = drawSeconds / double(state.iterations()) / lo->second;
    }
}

int Register() {
    for (const char* deck : kDecks) {
        benchmark::RegisterBenchmark((std::string("LibreOfficeToPng/") + deck).c_str(), BM_LibreOfficeConversion,
                                     std::string(deck))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DrawSlide/") + deck).c_str(), BM_DrawSlide, std::string(deck))
            ->Arg(640)
            ->Arg(240)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DrawPptxSlide/") + deck).c_str(), BM_DrawPptxSlide,
                                     std::string(deck))
            ->Arg(640)
            ->Arg(240)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = Register();

} // namespace

}  // namespace vistrel
