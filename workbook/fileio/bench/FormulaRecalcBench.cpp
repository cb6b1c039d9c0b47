// A full recalculation of 100,000 formulas (the 500,000-cell formula workbook of
// workbook/fileio/tools/make_formula_bench_workbooks.py: SUM over each row's eight numbers and a running
// total down the sheet), opened from disk with its swap file beside it, in the program's default
// 2 MB document heap against a heap without a budget. Each run is a child process that opens the
// workbook and then times one CalcChainRecalcAll alone; the counter heap_ratio is the default heap's
// time over the unbudgeted one's (goal: at most 2, the cell blocks a recalculation walks staying
// resident instead of thrashing through the swap file).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "workbook/engine/CalcChain.h"
#include "workbook/fileio/bench/BenchOpenWorkbook.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kFolder = "formula-bench-data";
double gInMemorySeconds = 0;

std::string RecalcWorkbook() {
    const std::string path = kFolder + "/formula-bench-500000-bare.xlsx";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        const std::string command = "/usr/bin/python3 " + SourceDir() +
                                    "/workbook/fileio/tools/make_formula_bench_workbooks.py " + kFolder +
                                    " 500000 >/dev/null 2>&1";
        (void)std::system(command.c_str()); // the bare workbook needs no peer; the others may fail
    }
    return std::filesystem::exists(path, ec) ? path : "";
}

// In the child: opens the workbook (in a heap of that budget when not 0), recalculates it once and
// writes the recalculation's seconds to the file.
int RecalcOnce(const std::string& path, size_t heapBytes, const std::string& secondsFile) {
    if (heapBytes && !BenchUseBudgetedHeap(heapBytes)) return 8;
    BenchOpenWorkbook book;
    if (const int failed = book.Open(path, kFolder + "/recalc-swap.tmp")) return failed;
    const auto start = std::chrono::steady_clock::now();
    if (CalcChainRecalcAll(book.document, &book.locale) != kQelOk) return 6;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    book.Close();
    std::ofstream(secondsFile) << took.count();
    return 0;
}

// Argument: the heap's budget in MB, 0 for none.
void BM_FullRecalculation100kFormulas(benchmark::State& state) {
    const std::string path = RecalcWorkbook();
    if (path.empty()) return state.SkipWithError("no workbook (python3 makes it)");
    const size_t heap = size_t(state.range(0)) << 20;
    const std::string secondsFile = kFolder + "/recalc-seconds.txt";
    double total = 0;
    long peak = 0;
    for (auto _ : state) {
        double wall = 0;
        long kb = 0;
        if (!RunInChildMeasured([&] { return RecalcOnce(path, heap, secondsFile); }, &wall, &kb))
            return state.SkipWithError("the run failed");
        double seconds = 0;
        std::ifstream(secondsFile) >> seconds;
        state.SetIterationTime(seconds);
        total += seconds;
        peak = std::max(peak, kb);
    }
    const double mean = total / double(state.iterations());
    state.counters["peak_MB"] = double(peak) / 1024;
    if (heap == 0) gInMemorySeconds = mean;
    else if (gInMemorySeconds > 0) state.counters["heap_ratio"] = mean / gInMemorySeconds;
}

BENCHMARK(BM_FullRecalculation100kFormulas)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
