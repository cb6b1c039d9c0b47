// The large workbooks of the sheet benchmarks: made by sheet/fileio/tools/make_bench_workbooks.py into a
// folder of the working folder the first time one of them is asked for, then reused.
#pragma once

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The path of name in folder, made with the script's other workbooks when missing; empty when the
// script could not make it (no python3 modules, no room).
inline std::string SheetBenchWorkbook(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        const std::string command = "/usr/bin/python3 " + SourceDir() + "/sheet/fileio/tools/make_bench_workbooks.py " +
                                    folder + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return "";
    }
    return std::filesystem::exists(path, ec) ? path : "";
}

// Times work in a child process per iteration (manual time), so that the peak resident memory is the
// run's own (counter peak_MB, the largest of the iterations); a failed run ends the benchmark.
template <typename Work> void SheetBenchMeasureInChild(benchmark::State& state, Work work) {
    long peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        long kb = 0;
        if (!RunInChildMeasured(work, &seconds, &kb)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
        if (kb > peak) peak = kb;
    }
    state.counters["peak_MB"] = double(peak) / 1024;
}
