// Applying properties through the style chain: BM_ApplyRunProperties resolves the paragraph and
// character properties of every main-text run of the large LibreOffice-made document of
// DocTextBench (its PAPX and CHPX bytes collected once through the run tables), with the style
// sheet's cache warm. It runs in the same program as BM_DumpMainText, whose time is its goal.
#include "wince/testing/TestSupport.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DStsh.h"
#include "word/doc/testing/DocPropertyWalk.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocTestWorld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace scribon {

namespace {

// The document DocTextBench makes (it makes it first: benchmarks run in the order registered, and
// that file's register before this one's in the program's source list).
std::string PropertyBenchDocument() {
    const std::string made = BinaryDir() + "/bench/large-text-30mb.doc";
    std::error_code ec;
    return std::filesystem::exists(made, ec) ? made : std::string();
}

struct PropertyBenchWorld {
    TestDevice device;
    DocTestWorld world{device.Root()};
    DStsh* stsh = nullptr; // owned by the world
    DocPropertyRuns runs;
    std::unique_ptr<DocWorldSprmProvider> provider;
    std::unique_ptr<DocStyleResolver> resolver;
    bool ready = false;
};

PropertyBenchWorld* PropertyBenchOpen() {
    static PropertyBenchWorld* opened = [] {
        auto* w = new PropertyBenchWorld();
        const std::string path = PropertyBenchDocument();
        DPieceTable* pieces = nullptr;
        DTextObject* text = nullptr;
        if (path.empty() || w->world.OpenDocFile(path) != kQelOk) return w;
        w->stsh = new DStsh();
        w->world.AddObject(w->stsh);
        if (w->stsh->Init(&w->world.context) != kQelOk || DocOpenStoryText(&w->world, &pieces, &text) != kQelOk ||
            DocCollectPropertyRuns(&w->world, pieces, w->world.fib.GetCcpText(), &w->runs, true) != kQelOk)
            return w;
        w->provider = std::make_unique<DocWorldSprmProvider>(&w->world, w->stsh);
        w->resolver = std::make_unique<DocStyleResolver>(w->stsh, w->provider.get());
        // One pass fills the style sheet's cache.
        for (const DocPropertySpan& s : w->runs.spans) {
            ParagraphProperties pap;
            CharacterProperties chp;
            if (w->resolver->ParagraphPap(s.papx >= 0 ? w->runs.papxs[s.papx] : std::string(2, '\0'), &pap) !=
                    kQelOk ||
                w->resolver->RunChp(uint16_t(pap.istd), s.chpx >= 0 ? w->runs.chpxs[s.chpx] : std::string(), &chp) !=
                    kQelOk)
                return w;
        }
        w->ready = true;
        return w;
    }();
    return opened;
}

void BM_ApplyRunProperties(benchmark::State& state) {
    PropertyBenchWorld* w = PropertyBenchOpen();
    if (!w->ready) {
        state.SkipWithError("no large document (run BM_DumpMainText with LibreOffice present)");
        return;
    }
    const std::string noPapx(2, '\0'), noChpx;
    uint64_t bold = 0;
    for (auto _ : state) {
        for (const DocPropertySpan& s : w->runs.spans) {
            ParagraphProperties pap;
            CharacterProperties chp;
            if (w->resolver->ParagraphPap(s.papx >= 0 ? w->runs.papxs[s.papx] : noPapx, &pap) != kQelOk ||
                w->resolver->RunChp(uint16_t(pap.istd), s.chpx >= 0 ? w->runs.chpxs[s.chpx] : noChpx, &chp) != kQelOk) {
                state.SkipWithError("a run's properties do not apply");
                return;
            }
            bold += chp.flags & kChpBold;
        }
    }
    benchmark::DoNotOptimize(bold);
    state.counters["runs"] = double(w->runs.spans.size());
}

} // namespace

BENCHMARK(BM_ApplyRunProperties)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace scribon
