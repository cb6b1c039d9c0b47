// `pptdump --texts` of the large deck every slideshow benchmark shares (made once by
// slides/tools/make_large_deck.py when LibreOffice is there, else skipped) against ppt_texts.py, a small
// python reader of the same texts written apart from the model (olefile), whole process against whole
// process in pairs. Counters: "wall_ratio" and "cpu_ratio", the medians of the pairs' ratios (wall time;
// processor time), and "same", 1 when the two printed the same slides and texts.
#include "slides/model/testing/LargeDeck.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

void BM_PptdumpTextsAgainstPython(benchmark::State& state) {
    const std::string& deck = PptBenchLargeDeck();
    if (deck.empty() || !HostCanRun("/usr/bin/python3")) {
        state.SkipWithError("no LibreOffice to make the deck, or no python");
        return;
    }
    const std::string reader = SourceDir() + "/slides/ppt/bench/ppt_texts.py";
    const std::vector<std::string> ours{BinaryDir() + "/bin/pptdump", "--texts", deck};
    const std::vector<std::string> theirs{"/usr/bin/python3", reader, deck};
    BenchPair pairs;
    for (auto _ : state) {
        if (!pairs.Run(ours, theirs)) {
            state.SkipWithError("pptdump or the reader failed");
            return;
        }
    }
    // pptdump's block begins with the file's name; the rest is what the reader prints.
    std::string dumped, read;
    RunHostCommand("'" + ours[0] + "' --texts '" + deck + "' | tail -n +2", &dumped);
    RunHostCommand("/usr/bin/python3 '" + reader + "' '" + deck + "'", &read);
    state.counters["wall_ratio"] = BenchMedian(pairs.wallRatios);
    state.counters["cpu_ratio"] = BenchMedian(pairs.cpuRatios);
    state.counters["same"] = dumped == read && !read.empty() ? 1 : 0;
}
BENCHMARK(BM_PptdumpTextsAgainstPython)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

}  // namespace vistrel
