// The viewer's side of showing a page, against MuPDF drawing the same page at the same size in the
// same run, like with like: opening a 300-page document up to its first page shown (request, parse,
// render and the 5-6-5 conversion into the page DC) and a next-page turn at fit in this process against
// MuPDF's own calls in this process (pdfkit/bench/MupdfPeer.h: the document opened and the page drawn,
// or the page drawn from the open document), and the program started on the document against a whole
// `mutool draw` process. The "ratio" counters are viewer time over the peer's (the goal is at most
// 1.2). Also the 5-6-5 conversion of a 1,000 x 1,400 page.
#include "pdfkit/bench/MupdfPeer.h"
#include "pdfviewer/DFoxitActionManager.h"
#include "pdfviewer/FoxitCanvas.h"
#include "pdfviewer/FoxitCanvasView.h"
#include "pdfviewer/FoxitProgress.h"

#include "foundation/io/VFile.h"
#include "wince/Gdi.h"
#include "wince/Paths.h"

#include "wince/testing/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The view of a 480 x 640 screen less its bars: fit page draws the page 371 x 480 there.
const QelRect kFolianBenchView{0, 0, 480, 540};

std::string FolianBenchLongPdf() {
    std::string out = "/tmp/tessary-pdfkit-bench/documents";
    std::string cmd = "/usr/bin/python3 '" TESSARY_SOURCE_DIR "/pdfkit/bench/make_bench_pdfs.py' " + out;
    return std::system(cmd.c_str()) == 0 ? out + "/long-300.pdf" : std::string();
}

struct FolianBenchListener : IListener {
    QelError ReceiveMessage(uint32_t, IMessage*) override { return kQelOk; }
};

// The viewer's page objects as the main view makes them, drawing into a page memory DC.
struct FolianBenchViewer {
    HWND window = nullptr;
    HDC pageDc = CreateCompatibleDC(nullptr);
    QelRect view = kFolianBenchView;
    FolianBenchListener listener;
    DFoxitActionManager manager;
    VFile file;
    FolianBenchViewer() {
        auto* bitmap = new DFoxitCanvasWin;
        auto* pageView = new DFoxitCanvasViewWin;
        auto* canvas = new DFoxitCanvasManager;
        bitmap->Init(&pageDc, &window);
        pageView->Init(&window, &pageDc, &view);
        canvas->Init(bitmap, pageView);
        auto* progress = new DFoxitProgressManager;
        (void)progress->Init(nullptr, view);
        (void)manager.Init(view, &listener, canvas, progress, new DFoxitSearchManager);
    }
    ~FolianBenchViewer() {
        (void)manager.Close();
        HGDIOBJ dib = GetCurrentObject(pageDc, OBJ_BITMAP);
        DeleteDC(pageDc);
        if (dib) DeleteObject(dib);
    }
    bool Open(const std::string& path) {
        return file.SetPath(WinceDevicePath(path).c_str()) == kQelOk && manager.Open(&file) == kQelOk;
    }
    // One page shown at fit: the page request, its parse steps, the render steps and the conversion.
    bool Show(uint16_t page) {
        if (manager.GoToPage(page) != kQelOk) return false;
        while (manager.parseRunning)
            if (manager.ContinueParse() != kQelOk) return false;
        if (manager.SetZoom(0, true, 96) != kQelOk) return false;
        while (manager.renderRunning)
            if (manager.ContinueRender() != kQelOk) return false;
        return manager.CopyPageToScreen() == kQelOk;
    }
    void PageSize(int* w, int* h) {
        auto* canvas = static_cast<DFoxitCanvasManager*>(manager.canvas);
        *w = canvas->bitmap->width;
        *h = canvas->bitmap->height;
    }
};

using FolianClock = std::chrono::steady_clock;

double FolianMs(FolianClock::time_point a, FolianClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_FolianOpenToFirstPage(benchmark::State& state) {
    std::string path = FolianBenchLongPdf();
    if (path.empty()) {
        state.SkipWithError("python3-cairo or qpdf is missing");
        return;
    }
    double viewer = 0, mupdf = 0;
    for (auto _ : state) {
        auto t0 = FolianClock::now();
        int w = 0, h = 0;
        {
            FolianBenchViewer v;
            if (!v.Open(path) || !v.Show(1)) state.SkipWithError("the viewer failed");
            v.PageSize(&w, &h);
        }
        auto t1 = FolianClock::now();
        if (!MupdfPeerRender(path, w, h, 1)) state.SkipWithError("MuPDF failed");
        auto t2 = FolianClock::now();
        viewer += FolianMs(t0, t1);
        mupdf += FolianMs(t1, t2);
    }
    double n = double(state.iterations());
    state.counters["viewer_ms"] = viewer / n;
    state.counters["mupdf_ms"] = mupdf / n;
    state.counters["ratio"] = mupdf > 0 ? viewer / mupdf : 0;
}

void BM_FolianNextPageAtFit(benchmark::State& state) {
    std::string path = FolianBenchLongPdf();
    FolianBenchViewer v;
    if (path.empty() || !v.Open(path) || !v.Show(1)) {
        state.SkipWithError("the document or the viewer failed");
        return;
    }
    MupdfPeerDocument peer(path);
    if (!peer.Opened()) {
        state.SkipWithError("MuPDF refuses the document");
        return;
    }
    double viewer = 0, mupdf = 0;
    uint16_t page = 1;
    for (auto _ : state) {
        page = uint16_t(page % 300 + 1);
        auto t0 = FolianClock::now();
        if (!v.Show(page)) state.SkipWithError("the viewer failed");
        auto t1 = FolianClock::now();
        int w = 0, h = 0;
        v.PageSize(&w, &h);
        auto t2 = FolianClock::now();
        if (!peer.Render(page - 1, w, h)) state.SkipWithError("MuPDF failed");
        auto t3 = FolianClock::now();
        viewer += FolianMs(t0, t1);
        mupdf += FolianMs(t2, t3);
    }
    double n = double(state.iterations());
    state.counters["viewer_ms"] = viewer / n;
    state.counters["mupdf_ms"] = mupdf / n;
    state.counters["ratio"] = mupdf > 0 ? viewer / mupdf : 0;
}

void BM_FolianConvertTo565(benchmark::State& state) {
    const int w = 1000, h = 1400;
    std::vector<uint32_t> source(size_t(w) * h);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint32_t(i * 2654435761u);
    std::vector<uint16_t> out(size_t(w) * h);
    for (auto _ : state) {
        for (int y = 0; y < h; ++y) FoxitConvertRowTo565(&source[size_t(y) * w], &out[size_t(y) * w], w);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// The program itself, as a user starts it: Folian started headless on the 300-page document, its first
// page shown at fit page (a script writes the screen to a PNG once the page is drawn, then quits), against
// `mutool draw` of page 1 at the size Folian shows it (230 x 297 on the 240 x 320 screen) into a PNG. Both
// are whole processes, timed in pairs on a device Folian has started on before; "ratio" and "cpu_ratio"
// are the medians of the pairs' ratios of wall time and of processor time, "folian_ms" and "mutool_ms"
// the medians of the wall times.
std::string FolianBenchProgram() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../bin/Folian";
}

void BM_FolianProgramToFirstPage(benchmark::State& state) {
    std::string path = FolianBenchLongPdf();
    std::string program = FolianBenchProgram();
    if (path.empty() || access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("the document or the program is missing");
        return;
    }
    const std::string folder = "/tmp/tessary-pdfkit-bench/folian-run";
    std::string setup = "rm -rf '" + folder + "' && mkdir -p '" + folder + "/device' && printf 'wait 2500\\nshot " +
                        folder + "/first.png\\nquit\\n' > '" + folder + "/input.txt'";
    if (std::system(setup.c_str()) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::vector<std::string> folian{program, path};
    const std::vector<std::pair<std::string, std::string>> env{{"TESSARY_DISPLAY", "headless"},
                                                               {"TESSARY_DEVICE", folder + "/device"},
                                                               {"TESSARY_INPUT", folder + "/input.txt"},
                                                               {"TESSARY_INPUT_CLOCK", "skip"}};
    const std::vector<std::string> mutool{"mutool", "draw", "-q", "-c", "rgb", "-o", folder + "/mutool.png",
                                          "-w", "230", "-h", "297", "-f", path, "1"};
    double wall = 0, processor = 0;
    if (!BenchTimeProcess(folian, &wall, &processor, env)) { // the device's first start, not counted
        state.SkipWithError("Folian failed");
        return;
    }
    BenchPair pairs;
    for (auto _ : state) {
        if (!pairs.Run(folian, mutool, env)) {
            state.SkipWithError("Folian or mutool failed");
            return;
        }
    }
    state.counters["folian_ms"] = BenchMedian(pairs.ourSeconds) * 1000;
    state.counters["mutool_ms"] = BenchMedian(pairs.theirSeconds) * 1000;
    state.counters["ratio"] = BenchMedian(pairs.wallRatios);
    state.counters["cpu_ratio"] = BenchMedian(pairs.cpuRatios);
}

BENCHMARK(BM_FolianProgramToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FolianOpenToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FolianNextPageAtFit)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_FolianConvertTo565)->Unit(benchmark::kMillisecond);

}  // namespace
