// Zip engine speed beside Info-ZIP's unzip on the same archives in the same run:
// listing a 10,000-entry archive and extracting 100 MB. The counter
// "vs_unzip" is our in-process time divided by unzip's work, its time less its
// start (below 1: faster than unzip).
#include "archiver/ZipEngine.h"
#include "archiver/bench/BenchArchives.h"
#include "foundation/zip/ZipWriter.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Writes `entries` entries of `data` into a device archive, 50 to a folder; false on failure.
bool WriteArchive(const char16_t* path, uint32_t entries, const std::string& data, const char* folder) {
    return BenchWriteArchiveOf(
        path, entries,
        [&](uint32_t i) { return std::string(folder) + std::to_string(i % 50) + "/entry" + std::to_string(i) + ".xml"; },
        [&](uint32_t) { return data; });
}

// Seconds unzip takes for the command's arguments, or a negative value.
double TimeUnzip(const std::string& arguments) {
    const auto start = BenchClock::now();
    const int status = system(("unzip " + arguments + " >/dev/null 2>&1").c_str());
    return status == 0 ? BenchSeconds(BenchClock::now() - start) : -1;
}

void BM_List10000Entries(benchmark::State& state) {
    TestDevice device;
    if (!WriteArchive(u"/list.zip", 10000, BenchData(200, 3, 4, 13), "folder"))
        return state.SkipWithError("no archive");
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        DZipEngine engine;
        if (engine.OpenArchive(u"/list.zip") != kQelOk)
            return state.SkipWithError("open failed");
        ours += BenchSeconds(BenchClock::now() - start);
        state.PauseTiming();
        const double t = TimeUnzip("-l '" + device.HostPath("/list.zip") + "'");
        state.ResumeTiming();
        if (t < 0)
            return state.SkipWithError("unzip missing");
        theirs += t;
    }
    state.counters["vs_unzip"] = BenchVsUnzip(ours, theirs, int64_t(state.iterations()));
}
BENCHMARK(BM_List10000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);

// Extracts every file of the current folder and the folders below it into /out.bin.
bool ExtractAll(DZipEngine& engine, VFile& out) {
    uint32_t files = 0, folders = 0;
    if (engine.GetFileCount(&files) != kQelOk || engine.GetFolderCount(&folders) != kQelOk)
        return false;
    for (uint32_t i = 0; i < files; ++i)
        if (engine.ExtractFile(i, &out) != kQelOk)
            return false;
    for (uint32_t i = 0; i < folders; ++i) {
        if (engine.EnterFolder(i) != kQelOk || !ExtractAll(engine, out))
            return false;
        engine.GoToParent();
    }
    return true;
}

void BM_Extract100MB(benchmark::State& state) {
    TestDevice device;
    // 100 entries of 1 MB.
    if (!WriteArchive(u"/big.zip", 100, BenchData(1000 * 1000, 5, 4, 13), "part"))
        return state.SkipWithError("no archive");
    std::filesystem::create_directories(device.HostPath("/unzipped"));
    DZipEngine engine;
    if (engine.OpenArchive(u"/big.zip") != kQelOk)
        return state.SkipWithError("open failed");
    VFile out;
    if (out.SetPath(u"/out.bin") != kQelOk)
        return state.SkipWithError("no path");
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        if (!ExtractAll(engine, out))
            return state.SkipWithError("extraction failed");
        ours += BenchSeconds(BenchClock::now() - start);
        state.PauseTiming();
        const double t =
            TimeUnzip("-o -q '" + device.HostPath("/big.zip") + "' -d '" + device.HostPath("/unzipped") + "'");
        state.ResumeTiming();
        if (t < 0)
            return state.SkipWithError("unzip missing");
        theirs += t;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * 1000 * 1000);
    state.counters["vs_unzip"] = BenchVsUnzip(ours, theirs, int64_t(state.iterations()));
}
BENCHMARK(BM_Extract100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
