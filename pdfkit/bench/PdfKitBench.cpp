// Parse and render through the kit against MuPDF's own calls for the same pages in the same run (what
// `mutool draw` does for a page, made in this process as the kit's calls are: a page loaded, drawn onto
// a white pixmap of the same size, dropped): the first page of a 200-page document and a page full of
// pictures at 200 %, and every page of two 200-page text documents and of a document of gradients and
// translucent shapes at 96 dpi, as the viewer shows them. The "ratio" counter is kit time over MuPDF's
// time (the goal is at most 1.2). A whole program against a whole `mutool draw` process is Folian's
// BM_FolianProgramToFirstPage (FolianBench.cpp).
#include "pdfkit/PdfKit.h"
#include "pdfkit/bench/MupdfPeer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string DataDir() {
    static std::string dir;
    if (dir.empty()) {
        std::string out = "/tmp/tessary-pdfkit-bench";
        std::string cmd = "/usr/bin/python3 '" TESSARY_SOURCE_DIR "/pdfkit/tests/data/make_pdfs.py' " + out;
        if (std::system(cmd.c_str()) == 0) dir = out;
    }
    return dir;
}

struct HostFile {
    PdfFileAccess access;
    FILE* f;
    uint32_t size;
};

uint32_t GetSize(PdfFileAccess* a) { return static_cast<HostFile*>(a->user)->size; }
int ReadBlock(PdfFileAccess* a, void* buffer, uint32_t pos, uint32_t count) {
    HostFile* h = static_cast<HostFile*>(a->user);
    if (std::fseek(h->f, long(pos), SEEK_SET) != 0) return 2;
    return std::fread(buffer, 1, count, h->f) == count ? 0 : 2;
}

int PauseNow(PdfPause*) { return 1; }

void* Alloc(PdfMemCallbacks*, size_t n) { return std::malloc(n); }
void* Realloc(PdfMemCallbacks*, void* p, size_t n) { return std::realloc(p, n); }
void Free(PdfMemCallbacks*, void* p) { std::free(p); }

// The document's first pages up to limit as the viewer shows them: the page loaded and parsed, a new
// bitmap made white, the render in steps onto it with flags, the page closed; the kit's memory trimmed
// and released after the close, as the viewer does. pages receives the document's page count.
bool KitRenderPages(const std::string& path, int w, int h, int limit, int flags, int* pages) {
    static PdfMemCallbacks mem = {nullptr, Alloc, nullptr, Realloc, nullptr, nullptr, Free, nullptr};
    if (PdfKitInit(&mem)) return false;
    HostFile hf;
    hf.f = std::fopen(path.c_str(), "rb");
    if (!hf.f) return false;
    std::fseek(hf.f, 0, SEEK_END);
    hf.size = uint32_t(std::ftell(hf.f));
    hf.access = {GetSize, ReadBlock, &hf};
    PdfPause pause = {PauseNow, nullptr};
    PdfKitDocument* doc = nullptr;
    int err = PdfKitLoadDocument(&hf.access, nullptr, &doc, 0);
    const int count = err ? 0 : PdfKitGetPageCount(doc);
    for (int i = 0; i < count && i < limit && !err; ++i) {
        PdfKitPage* page = nullptr;
        PdfKitBitmap* bm = nullptr;
        err = PdfKitLoadPage(doc, i, &page, 0);
        if (!err) err = PdfKitStartParse(page, 0, &pause);
        while (err == kPdfKitToBeContinued) err = PdfKitContinueParse(page, &pause);
        if (!err) err = PdfKitCreateBitmap(w, h, kPdfKitFormatBgrx, nullptr, w * 4, &bm);
        if (!err) {
            std::memset(PdfKitGetBitmapBuffer(bm), 0xFF, size_t(w) * h * 4);
            err = PdfKitStartRender(bm, page, 0, 0, w, h, 0, flags, nullptr, &pause);
        }
        while (err == kPdfKitToBeContinued) err = PdfKitContinueRender(page, &pause);
        if (bm) (void)PdfKitDestroyBitmap(bm);
        if (page) (void)PdfKitClosePage(page);
    }
    if (doc) (void)PdfKitCloseDocument(doc);
    PdfKitTrimMemory();
    PdfKitReleaseMemory();
    std::fclose(hf.f);
    *pages = count;
    return err == 0 && count > 0;
}

// The first page, rendered without telling the kit the bitmap is white.
bool KitRender(const std::string& path, int w, int h) {
    int pages = 0;
    return KitRenderPages(path, w, h, 1, 0, &pages);
}

std::string BenchDir() {
    static std::string dir;
    if (dir.empty()) {
        std::string out = "/tmp/tessary-pdfkit-bench/documents";
        std::string cmd = "/usr/bin/python3 '" TESSARY_SOURCE_DIR "/pdfkit/bench/make_bench_pdfs.py' " + out;
        if (std::system(cmd.c_str()) == 0) dir = out;
    }
    return dir;
}

// Every page, the kit told the bitmap is white.
bool KitAllPages(const std::string& path, int w, int h, int* pages) {
    return KitRenderPages(path, w, h, INT_MAX, kPdfKitRenderOnWhite, pages);
}

void AllPagesAgainstMutool(benchmark::State& state, const char* file) {
    std::string dir = BenchDir();
    if (dir.empty()) {
        state.SkipWithError("python3-cairo is missing");
        return;
    }
    std::string path = dir + "/" + file;
    const int w = 816, h = 1056;  // a letter page at 96 dpi
    double kit = 0, mupdf = 0;
    int pages = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!KitAllPages(path, w, h, &pages)) state.SkipWithError("kit failed");
        auto t1 = Clock::now();
        if (!MupdfPeerRender(path, w, h, INT_MAX)) state.SkipWithError("MuPDF failed");
        auto t2 = Clock::now();
        kit += std::chrono::duration<double, std::milli>(t1 - t0).count();
        mupdf += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["kit_ms"] = kit / n;
    state.counters["mupdf_ms"] = mupdf / n;
    state.counters["ratio"] = mupdf > 0 ? kit / mupdf : 0;
}

void CompareWithMutool(benchmark::State& state, const char* file) {
    std::string dir = DataDir();
    if (dir.empty()) {
        state.SkipWithError("python3-cairo or qpdf is missing");
        return;
    }
    std::string path = dir + "/" + file;
    const int w = 1224, h = 1584;  // the page at 200 %
    double kit = 0, mupdf = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!KitRender(path, w, h)) state.SkipWithError("kit failed");
        auto t1 = Clock::now();
        if (!MupdfPeerRender(path, w, h, 1)) state.SkipWithError("MuPDF failed");
        auto t2 = Clock::now();
        kit += std::chrono::duration<double, std::milli>(t1 - t0).count();
        mupdf += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["kit_ms"] = kit / n;
    state.counters["mupdf_ms"] = mupdf / n;
    state.counters["ratio"] = mupdf > 0 ? kit / mupdf : 0;
}

void BM_LongDocumentFirstPage(benchmark::State& state) { CompareWithMutool(state, "long.pdf"); }
void BM_PicturePage(benchmark::State& state) { CompareWithMutool(state, "pictures.pdf"); }

void BM_AllPagesPlainText(benchmark::State& state) { AllPagesAgainstMutool(state, "plain-text.pdf"); }
void BM_AllPagesMixedText(benchmark::State& state) { AllPagesAgainstMutool(state, "mixed-text.pdf"); }
void BM_AllPagesGraphics(benchmark::State& state) { AllPagesAgainstMutool(state, "graphics.pdf"); }

BENCHMARK(BM_AllPagesPlainText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AllPagesMixedText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AllPagesGraphics)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LongDocumentFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PicturePage)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
