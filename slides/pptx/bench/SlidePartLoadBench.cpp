// The slide part's load pass and text indexing over generated 5 MB and 20 MB slide parts, against the bare
// tokenizer over the same bytes in the same run. Goals: the load pass with text indexing (mode 1) at least
// half the tokenizer's speed ("MB_per_s" of each), and peak memory at 20 MB within 1.2 times that at 5 MB
// ("peak_MB": the most heap the measured step held at once besides the part's bytes). Parts of two
// kinds: "shapes:0" has as many shapes as its size gives room for (the load pass keeps a record per shape,
// so its memory grows with them), "shapes:1" has 1,000 shapes whose texts grow with the size.
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

using namespace vistrel;

// Heap accounting for the peak figure: every block this program allocates is counted while it lives.
namespace {
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

void* CountedAlloc(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const size_t now = gLive.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void CountedFree(void* p) {
    if (p) {
        gLive.fetch_sub(malloc_usable_size(p));
        free(p);
    }
}
} // namespace

void* operator new(size_t size) { return CountedAlloc(size); }
void* operator new[](size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

// A slide of text shapes (a quarter of them placeholders, a quarter text boxes), as large as asked: with
// shapes 0 the shapes keep 4 paragraphs each and their number grows with the size; else there are that
// many shapes and their paragraphs grow with the size.
std::string MakeSlidePart(size_t bytes, uint32_t shapes) {
    const size_t paragraphBytes = 330;
    const int paragraphs = shapes ? int(bytes / shapes / paragraphBytes) + 1 : 4;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
                      "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
    for (uint32_t id = 2; xml.size() < bytes; ++id) {
        const bool placeholder = id % 4 == 0;
        xml += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Shape " + std::to_string(id) +
               "\"/><p:cNvSpPr" + (id % 4 == 1 ? " txBox=\"1\"" : "") + "/><p:nvPr>" +
               (placeholder ? "<p:ph type=\"body\" idx=\"" + std::to_string(id) + "\"/>" : "") +
               "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"457200\" y=\"1600200\"/><a:ext cx=\"8229600\" "
               "cy=\"4525963\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody>"
               "<a:bodyPr/><a:lstStyle/>";
        for (int p = 0; p < paragraphs; ++p)
            xml += "<a:p><a:pPr lvl=\"" + std::to_string(p % 3) + "\"/><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/>"
                   "<a:t>Paragraph " + std::to_string(p) + " of shape " + std::to_string(id) +
                   " with some words &amp; a price of 5 \xE2\x82\xAC</a:t></a:r><a:br><a:rPr lang=\"en-US\"/></a:br>"
                   "<a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>and more</a:t></a:r></a:p>";
        xml += "</p:txBody></p:sp>";
    }
    return xml + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// kind 0: the shape count grows with the size; 1: 1,000 shapes whose texts grow.
const std::string& Part(int64_t megabytes, int64_t kind = 0) {
    static std::string parts[2][2] = {{MakeSlidePart(5u << 20, 0), MakeSlidePart(20u << 20, 0)},
                                      {MakeSlidePart(5u << 20, 1000), MakeSlidePart(20u << 20, 1000)}};
    return parts[kind][megabytes == 5 ? 0 : 1];
}

struct Source {
    const std::string* bytes;
    size_t at;
};
uint32_t ReadSource(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* countOut) {
    auto* s = static_cast<Source*>(context);
    const size_t n = std::min<size_t>(maxBytes, s->bytes->size() - s->at);
    memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    *countOut = uint32_t(n);
    return 0;
}

void BM_BareTokenizer(benchmark::State& state) {
    const std::string& bytes = Part(state.range(0), state.range(1));
    uint64_t tokens = 0;
    size_t peak = 0;
    for (auto _ : state) {
        const size_t base = gLive.load();
        gPeak.store(base);
        XmlTokenizer tokenizer;
        XmlTokenizerInit(&tokenizer);
        Source source{&bytes, 0};
        if (XmlTokenizerStart(&tokenizer, &ReadSource, &source) != 0)
            return state.SkipWithError("no tokenizer");
        XmlToken t{};
        while (XmlTokenizerNextToken(&tokenizer, &t) == kXmlResultOk)
            ++tokens;
        XmlTokenizerFree(&tokenizer);
        peak = gPeak.load() - base;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["MB_per_s"] =
        benchmark::Counter(double(bytes.size()) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    benchmark::DoNotOptimize(tokens);
}

// mode 0: the load pass alone; 1: the load pass with every shape's text indexed and kept (the part asked
// to index while loading, then every text read); 2: the load pass, then every shape's text indexed, read
// and dropped again (a reader walking the texts one by one).
void BM_SlidePart(benchmark::State& state) {
    const std::string& bytes = Part(state.range(0), state.range(2));
    const int64_t mode = state.range(1);
    size_t peak = 0;
    uint64_t units = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* part = new MemoryPart<DXmlSlidePart>(bytes); // the part's bytes: not counted below
        part->indexTextsWhileLoading = mode == 1;
        const size_t base = gLive.load();
        gPeak.store(base);
        state.ResumeTiming();
        if (part->Load() || part->Parse())
            return state.SkipWithError("the part did not load");
        if (mode) {
            for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
                SlideShape* s = part->Shape(i);
                std::vector<uint16_t> text;
                uint32_t length = 0;
                if (s->textBodyPosition != kSlideShapeUnset && part->GetShapeText(s, nullptr, &length) == kQelOk)
                    units += length;
                if (mode == 2)
                    SlideShapeClearTextIndex(s);
            }
        }
        peak = gPeak.load() - base;
        state.PauseTiming();
        delete part;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["MB_per_s"] =
        benchmark::Counter(double(bytes.size()) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    benchmark::DoNotOptimize(units);
}

BENCHMARK(BM_BareTokenizer)->ArgsProduct({{5, 20}, {0, 1}})->ArgNames({"MB", "shapes"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlidePart)
    ->ArgsProduct({{5, 20}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"MB", "mode", "shapes"})
    ->Unit(benchmark::kMillisecond);

} // namespace
