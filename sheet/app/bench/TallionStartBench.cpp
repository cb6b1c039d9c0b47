// Tallion as the user starts it on the 65,000 × 30 workbook of the open benchmarks
// (workbook/fileio/tools/make_bench_workbooks.py, made into xls-bench-data/ of the working folder when
// it is missing: about 30 MB as .xls, 15 MB as .xlsx), against LibreOffice headless and Gnumeric's
// ssconvert converting the same file to CSV in the same run. Each run is a child process: wall time,
// and peak resident memory from wait4 (counter peak_MB).
//   BM_TallionFirstScreen/0 (.xls) and /1 (.xlsx): the program started on a copy of the workbook
//   until its input script's first shot (taken once the program is idle with the first screen drawn)
//   and its quit; the close after the shot is in the time, so the figure is an upper bound.
//   BM_LibreOfficeToCsv/k and BM_GnumericToCsv/k: the peers' conversions, skipped when the peer is
//   absent. Counters time_ratio and rss_ratio: ours over the peer's (goals 1/5 and 1/10).
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TallionBenchRun {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

struct TallionBenchFigures {
    double seconds = 0, peakMb = 0;
} gTallion[2];

bool TallionBenchHave(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The workbook of a kind (0 .xls, 1 .xlsx), made by the open benchmarks' script when missing; empty
// when it cannot be made.
std::string TallionBenchWorkbook(int kind) {
    const std::string path =
        std::string("xls-bench-data/") + (kind == 0 ? "xls-bench-65000x30.xls" : "xls-bench-65000x30.xlsx");
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/workbook/fileio/tools/make_bench_workbooks.py' xls-bench-data >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return "";
    }
    return fs::exists(path, ec) ? path : "";
}

TallionBenchRun TallionBenchSpawn(const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env) {
    TallionBenchRun run;
    long peakKb = 0;
    run.ok = RunProgramMeasured(args, env, "", &run.seconds, &peakKb);
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

// Tallion on a copy of the workbook in a fresh device folder, with the script.
TallionBenchRun TallionBenchOurs(int kind, const std::string& script) {
    TestDevice device;
    std::error_code ec;
    fs::create_directories(device.HostPath("/My Documents"), ec);
    const std::string book =
        device.HostPath(kind == 0 ? "/My Documents/large.xls" : "/My Documents/large.xlsx");
    fs::copy_file(TallionBenchWorkbook(kind), book, ec);
    if (ec)
        return {};
    const std::string scriptPath = device.HostPath("/script.txt");
    std::ofstream(scriptPath) << script;
    return TallionBenchSpawn({BinaryDir() + "/bin/Tallion",
                              kind == 0 ? "\\My Documents\\large.xls" : "\\My Documents\\large.xlsx"},
                             {{"TESSARY_DEVICE", device.Root()},
                              {"TESSARY_DISPLAY", "headless"},
                              {"TESSARY_SCREEN", "480x640"},
                              {"TESSARY_INPUT", scriptPath},
                              {"TESSARY_INPUT_CLOCK", "skip"}});
}

void BM_TallionFirstScreen(benchmark::State& state) {
    const int kind = int(state.range(0));
    if (TallionBenchWorkbook(kind).empty())
        return state.SkipWithError("no workbook (Gnumeric makes it)");
    const std::string shot = (fs::temp_directory_path() / "tallion-bench-shot.png").string();
    double total = 0, peak = 0;
    for (auto _ : state) {
        const TallionBenchRun run = TallionBenchOurs(kind, "shot " + shot + "\nquit\n");
        if (!run.ok)
            return state.SkipWithError("Tallion failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    gTallion[kind].seconds = total / double(state.iterations());
    gTallion[kind].peakMb = peak;
    state.counters["peak_MB"] = peak;
}

// A peer's conversion of the workbook to CSV, with the ratios of ours to it.
void TallionBenchPeer(benchmark::State& state, const std::vector<std::string>& args, const char* program) {
    const int kind = int(state.range(0));
    if (!TallionBenchHave(program))
        return state.SkipWithError("the peer is not installed: ours is reported alone");
    if (TallionBenchWorkbook(kind).empty())
        return state.SkipWithError("no workbook");
    // A first run sets up the peer's profile; it is not measured.
    (void)TallionBenchSpawn(args, {});
    double total = 0, peak = 0;
    for (auto _ : state) {
        const TallionBenchRun run = TallionBenchSpawn(args, {});
        if (!run.ok)
            return state.SkipWithError("the peer failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    const double seconds = total / double(state.iterations());
    state.counters["peak_MB"] = peak;
    if (seconds > 0 && gTallion[kind].seconds > 0)
        state.counters["time_ratio"] = gTallion[kind].seconds / seconds;
    if (peak > 0 && gTallion[kind].peakMb > 0)
        state.counters["rss_ratio"] = gTallion[kind].peakMb / peak;
}

void BM_LibreOfficeToCsv(benchmark::State& state) {
    const std::string folder = fs::absolute("xls-bench-data/tallion-lo").string();
    if (LibreOfficeProfileArgument().empty()) return state.SkipWithError("no kept LibreOffice profile");
    TallionBenchPeer(state,
                     {"soffice", LibreOfficeProfileArgument(), "--headless", "--convert-to", "csv", "--outdir",
                      folder + "/out",
                      fs::absolute(TallionBenchWorkbook(int(state.range(0)))).string()},
                     "soffice");
}

void BM_GnumericToCsv(benchmark::State& state) {
    const std::string out = (fs::temp_directory_path() / "tallion-bench-gnumeric.csv").string();
    TallionBenchPeer(state, {"ssconvert", TallionBenchWorkbook(int(state.range(0))), out}, "ssconvert");
}

BENCHMARK(BM_TallionFirstScreen)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LibreOfficeToCsv)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GnumericToCsv)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
