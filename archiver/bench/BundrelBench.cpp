// Bundrel's own work at size: filling the file list with 10,000 files, and
// Extract All of a 100 MB archive of 2,000 files in nested folders through the
// program's extraction code (each file through its temporary sibling) beside
// Info-ZIP's unzip on the same archive in the same run. The counter
// "vs_unzip" is the median, pair by pair, of our in-process time over unzip's
// work (its time less its start); the goal is 1.2 or less, every file equal to
// unzip's.
#include "archiver/BundrelApp.h"
#include "archiver/bench/BenchArchives.h"
#include "foundation/zip/ZipWriter.h"
#include "wince/Files.h"
#include "wince/Windows.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Extracts the current folder of the program's engine into destination the
// way Extract All does: folders through ExtractFolder, files through their sibling.
bool BundrelExtractEverything(DBundrelApp& app, const std::u16string& destination) {
    uint32_t folders = 0, files = 0;
    if (app.Engine()->GetFolderCount(&folders) != kQelOk || app.Engine()->GetFileCount(&files) != kQelOk)
        return false;
    for (uint32_t i = 0; i < folders; ++i)
        if (app.ExtractFolder(i, destination, true) != kQelOk)
            return false;
    for (uint32_t j = 0; j < files; ++j) {
        VString name;
        bool written = false;
        if (app.Engine()->GetFileInfo(j, &name, nullptr, nullptr) != kQelOk ||
            app.ExtractFileTo(j, destination + name.GetWideText(), &written) != kQelOk || !written)
            return false;
    }
    return true;
}

void BM_ExtractAll100MB(benchmark::State& state) {
    TestDevice device;
    // 2,000 files of 10 to 90 KB (about 100 MB) in 40 folders two levels deep.
    auto nameOf = [](uint32_t i) {
        return "set" + std::to_string(i % 8) + "/part" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".dat";
    };
    auto dataOf = [](uint32_t i) { return BenchData(10000 + (i * 7919) % 80000, i); };
    if (!BenchWriteArchiveOf(u"/big.zip", 2000, nameOf, dataOf))
        return state.SkipWithError("no archive");
    DBundrelApp app;
    if (app.Initialize(nullptr, nullptr) != kQelOk || app.Engine()->OpenArchive(u"/big.zip") != kQelOk)
        return state.SkipWithError("open failed");
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(device.HostPath("/ours"));
        std::filesystem::remove_all(device.HostPath("/theirs"));
        std::filesystem::create_directories(device.HostPath("/ours"));
        state.ResumeTiming();
        const auto start = BenchClock::now();
        if (!BundrelExtractEverything(app, u"\\ours\\"))
            return state.SkipWithError("extraction failed");
        const double ours = BenchSeconds(BenchClock::now() - start);
        state.PauseTiming();
        const auto unzipStart = BenchClock::now();
        const int status = system(("unzip -o -q '" + device.HostPath("/big.zip") + "' -d '" +
                                   device.HostPath("/theirs") + "' >/dev/null 2>&1")
                                      .c_str());
        ratios.push_back(BenchVsUnzip(ours, BenchSeconds(BenchClock::now() - unzipStart), 1));
        state.ResumeTiming();
        if (status != 0)
            return state.SkipWithError("unzip missing");
    }
    if (BenchShell("diff -r '" + device.HostPath("/ours") + "' '" + device.HostPath("/theirs") + "'") != 0)
        return state.SkipWithError("our files differ from unzip's");
    state.counters["vs_unzip"] = BenchMedian(ratios);
}
BENCHMARK(BM_ExtractAll100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FillList10000Files(benchmark::State& state) {
    TestDevice device;
    if (!BenchWriteArchiveOf(
            u"/list.zip", 10000, [](uint32_t i) { return "file" + std::to_string(i) + ".txt"; },
            [](uint32_t) { return std::string("x"); }))
        return state.SkipWithError("no archive");
    DBundrelApp app;
    if (app.Initialize(nullptr, nullptr) != kQelOk || app.Engine()->OpenArchive(u"/list.zip") != kQelOk)
        return state.SkipWithError("open failed");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"BundrelBenchHost";
    RegisterClassW(&wc);
    app.mainWindow = CreateWindowExW(0, u"BundrelBenchHost", u"Tessary", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                     nullptr, nullptr, nullptr);
    if (!app.mainWindow || app.CreateChildWindows() != kQelOk)
        return state.SkipWithError("no window");
    for (auto _ : state)
        if (app.FillList() != kQelOk)
            return state.SkipWithError("fill failed");
    state.counters["items"] = double(SendMessageW(app.FileList(), LB_GETCOUNT, 0, 0));
    DestroyWindow(app.mainWindow);
}
BENCHMARK(BM_FillList10000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
