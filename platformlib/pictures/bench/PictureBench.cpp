// Decoding a 2,000 x 1,500 JPEG and PNG and drawing each scaled into a
// 240 x 320 offscreen canvas, as a document page shows a camera picture; and
// the same size as a packed DIB through the raster drawing. The pictures are
// made once by python3-pil in the scratch folder.
#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/streams/DPointerStream.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

std::string MakePicture(const std::string& ext) {
    std::string path = ScratchDir() + "/bench_picture." + ext;
    std::string bytes;
    if (ReadHostFile(path, bytes)) return bytes;
    // A smooth picture with detail, like a photograph, rather than noise or a flat colour.
    std::string script = "from PIL import Image, ImageDraw\n"
                         "im = Image.radial_gradient('L').resize((2000, 1500)).convert('RGB')\n"
                         "d = ImageDraw.Draw(im)\n"
                         "for i in range(0, 2000, 37): d.line((i, 0, 2000 - i, 1500), fill=(i % 255, 90, 200), width=3)\n"
                         "im.save('" + path + "'" + (ext == "dib" ? ", 'BMP'" : "") + ")\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    if (std::system(command.c_str()) != 0 || !ReadHostFile(path, bytes)) return {};
    if (ext == "dib") bytes = bytes.substr(14);
    return bytes;
}

void DrawPicture(benchmark::State& state, const std::string& ext) {
    std::string bytes = MakePicture(ext);
    if (bytes.empty()) {
        state.SkipWithError("python3-pil is missing");
        return;
    }
    TestDevice device;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PICTUREBENCH";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"PICTUREBENCH", u"", 0, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    auto* manager = new DFontManagerWin32();
    (void)manager->Init(window, 96);
    auto* canvas = new DCanvasWin32();
    CanvasRect bounds{0, 0, 240, 320};
    if (canvas->Init(kCanvasOffscreenNoGlyphCache, &bounds, manager, window) != kQelOk) {
        state.SkipWithError("no canvas");
        return;
    }
    DPointerStream stream(bytes.data(), uint32_t(bytes.size()));
    for (auto _ : state) {
        CanvasRect target{0, 0, 240, 320};
        GraphicDrawRequest request{};
        request.stream = &stream;
        request.target = &target;
        request.option = 1;
        QelError err = canvas->DrawGraphic(&request);
        if (err != kQelOk) state.SkipWithError("drawing failed");
        benchmark::DoNotOptimize(err);
    }
    canvas->Release();
    manager->Release();
    DestroyWindow(window);
}

void BM_DrawJpeg(benchmark::State& state) { DrawPicture(state, "jpg"); }
void BM_DrawPng(benchmark::State& state) { DrawPicture(state, "png"); }
void BM_DrawPackedDib(benchmark::State& state) { DrawPicture(state, "dib"); }

BENCHMARK(BM_DrawJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPackedDib)->Unit(benchmark::kMillisecond);

} // namespace
