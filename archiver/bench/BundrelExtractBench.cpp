// Bundrel's extraction at size beside Info-ZIP's unzip in the same run: Extract
// All of flat archives of 1,000, 4,000 and 16,000 small files through the
// program's extraction code (each file written unnamed and named when whole), and one
// 1 GiB entry of zeros through the same code beside `unzip -p > file`.
// Counters: "vs_unzip" is our time over unzip's (for the engine's in-process
// calls, over unzip's work: its time less its start); "us_per_entry" our time per
// entry, which must stay flat as the archive grows (within 1.3 times from 1,000
// to 16,000 entries); the 1 GiB entry's goal is 1.2 times unzip or less.
// BM_ExtractAllThroughProgram runs the same archives through Bundrel itself, as
// a user does (started headless on the archive, Extract All chosen from the
// menu by a script, the program quitting when it is done), so that a cost per
// entry in the window, the list or the progress strip shows too: the whole
// process against unzip's whole process, in pairs, the median pair's ratio
// counted. The device is one the program has started on before (the first
// start's set-up is made once, untimed), as on a user's device.
#include "archiver/BundrelApp.h"
#include "archiver/bench/BenchArchives.h"
#include "foundation/zip/ZipWriter.h"
#include "wince/Files.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string FlatEntryText(uint32_t i) {
    std::string s = "Entry " + std::to_string(i) + ": ";
    while (s.size() < 1000)
        s += char('a' + (s.size() * 7 + i) % 26);
    return s;
}


void BM_ExtractAllFlat(benchmark::State& state) {
    const uint32_t entries = uint32_t(state.range(0));
    TestDevice device;
    auto text = [](uint32_t i) { return FlatEntryText(i); };
    if (!BenchWriteArchive(
            u"/flat.zip", entries, [](uint32_t i) { return "file" + std::to_string(i) + ".txt"; },
            [&](uint32_t i, ZipWriter* w) {
                const std::string s = text(i);
                return zipWriteInFileInZip(w, s.data(), uint32_t(s.size())) == ZIP_OK;
            }))
        return state.SkipWithError("no archive");
    DBundrelApp app;
    if (app.Initialize(nullptr, nullptr) != kQelOk || app.Engine()->OpenArchive(u"/flat.zip") != kQelOk)
        return state.SkipWithError("open failed");
    std::vector<double> ours, ratios;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(device.HostPath("/ours"));
        std::filesystem::remove_all(device.HostPath("/theirs"));
        std::filesystem::create_directories(device.HostPath("/ours"));
        state.ResumeTiming();
        const auto start = BenchClock::now();
        if (app.ExtractCurrentFolder(u"\\ours\\") != kQelOk)
            return state.SkipWithError("extraction failed");
        ours.push_back(BenchSeconds(BenchClock::now() - start));
        state.PauseTiming();
        const auto unzipStart = BenchClock::now();
        const int status = BenchShell("unzip -o -q '" + device.HostPath("/flat.zip") + "' -d '" +
                                             device.HostPath("/theirs") + "'");
        ratios.push_back(BenchVsUnzip(ours.back(), BenchSeconds(BenchClock::now() - unzipStart), 1));
        state.ResumeTiming();
        if (status != 0)
            return state.SkipWithError("unzip missing");
    }
    // Output unchanged: the same files with the same bytes as unzip's.
    if (BenchShell("diff -r '" + device.HostPath("/ours") + "' '" + device.HostPath("/theirs") +
                          "'") != 0)
        return state.SkipWithError("our files differ from unzip's");
    state.counters["vs_unzip"] = BenchMedian(ratios);
    state.counters["us_per_entry"] = 1e6 * BenchMedian(ours) / entries;
}
BENCHMARK(BM_ExtractAllFlat)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The Bundrel program beside this benchmark program's folder.
std::string BundrelProgram() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/')) + "/../bin/Bundrel";
}

void BM_ExtractAllThroughProgram(benchmark::State& state) {
    const uint32_t entries = uint32_t(state.range(0));
    const std::string program = BundrelProgram();
    std::error_code ec;
    const auto perms = std::filesystem::status(program, ec).permissions();
    if (ec || (perms & std::filesystem::perms::owner_exec) == std::filesystem::perms::none)
        return state.SkipWithError("the program is missing");
    TestDevice archives;
    if (!BenchWriteArchive(
            u"/flat.zip", entries, [](uint32_t i) { return "file" + std::to_string(i) + ".txt"; },
            [&](uint32_t i, ZipWriter* w) {
                const std::string s = FlatEntryText(i);
                return zipWriteInFileInZip(w, s.data(), uint32_t(s.size())) == ZIP_OK;
            }))
        return state.SkipWithError("no archive");
    const std::string archive = archives.HostPath("/flat.zip");
    const std::string work = archives.HostPath("/run");
    const std::string device = work + "/device";
    const std::string script = work + "/input.txt";
    std::filesystem::create_directories(work);
    // Menu, Extract All, the folder's dialog taken as it comes; the steps come when the program is idle.
    std::ofstream(script) << "wait 500\nkey softkey2\nkey down\nkey enter\nwait 500\nkey softkey1\nwait 100\nquit\n";
    const std::string run = "TESSARY_DISPLAY=headless TESSARY_SCREEN=240x320 TESSARY_INPUT_CLOCK=skip "
                            "TESSARY_DEVICE='" + device + "' TESSARY_INPUT='" + script + "' '" + program + "' '" +
                            archive + "'";
    const std::string ourFolder = device + "/My Documents/flat";
    std::filesystem::create_directories(device);
    if (BenchShell(run) != 0)
        return state.SkipWithError("Bundrel failed");
    std::vector<double> ours, ratios;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(ourFolder);
        std::filesystem::remove_all(work + "/theirs");
        state.ResumeTiming();
        const auto start = BenchClock::now();
        if (BenchShell(run) != 0)
            return state.SkipWithError("Bundrel failed");
        ours.push_back(BenchSeconds(BenchClock::now() - start));
        state.PauseTiming();
        const auto unzipStart = BenchClock::now();
        const int status = BenchShell("unzip -o -q '" + archive + "' -d '" + work + "/theirs'");
        ratios.push_back(ours.back() / BenchSeconds(BenchClock::now() - unzipStart));
        state.ResumeTiming();
        if (status != 0)
            return state.SkipWithError("unzip missing");
    }
    if (BenchShell("diff -r '" + ourFolder + "' '" + work + "/theirs'") != 0)
        return state.SkipWithError("the program's files differ from unzip's");
    state.counters["vs_unzip"] = BenchMedian(ratios);
    state.counters["us_per_entry"] = 1e6 * BenchMedian(ours) / entries;
}
BENCHMARK(BM_ExtractAllThroughProgram)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Extract1GiBEntry(benchmark::State& state) {
    TestDevice device;
    if (!BenchWriteArchive(
            u"/big.zip", 1, [](uint32_t) { return std::string("zeros.bin"); },
            [](uint32_t, ZipWriter* w) {
                const std::string block(1 << 20, '\0');
                for (int i = 0; i < 1024; ++i)
                    if (zipWriteInFileInZip(w, block.data(), uint32_t(block.size())) != ZIP_OK)
                        return false;
                return true;
            }))
        return state.SkipWithError("no archive");
    DBundrelApp app;
    if (app.Initialize(nullptr, nullptr) != kQelOk || app.Engine()->OpenArchive(u"/big.zip") != kQelOk)
        return state.SkipWithError("open failed");
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(device.HostPath("/ours.bin"));
        std::filesystem::remove(device.HostPath("/theirs.bin"));
        state.ResumeTiming();
        const auto start = BenchClock::now();
        bool written = false;
        if (app.ExtractFileTo(0, u"\\ours.bin", &written) != kQelOk || !written)
            return state.SkipWithError("extraction failed");
        ours.push_back(BenchSeconds(BenchClock::now() - start));
        state.PauseTiming();
        const auto unzipStart = BenchClock::now();
        const int status = system(
            ("unzip -p '" + device.HostPath("/big.zip") + "' > '" + device.HostPath("/theirs.bin") + "'")
                .c_str());
        theirs.push_back(BenchSeconds(BenchClock::now() - unzipStart));
        ratios.push_back(BenchVsUnzip(ours.back(), theirs.back(), 1));
        state.ResumeTiming();
        if (status != 0)
            return state.SkipWithError("unzip missing");
    }
    if (BenchShell("cmp '" + device.HostPath("/ours.bin") + "' '" + device.HostPath("/theirs.bin") +
                          "'") != 0)
        return state.SkipWithError("our bytes differ from unzip's");
    state.counters["vs_unzip"] = BenchMedian(ratios);
    state.counters["ours_s"] = BenchMedian(ours);
    state.counters["unzip_s"] = BenchMedian(theirs);
}
BENCHMARK(BM_Extract1GiBEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
