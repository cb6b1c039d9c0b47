// Tallion started on formula workbooks of 25,000 to 200,000 cells (a fifth of them formulas, made by
// workbook/fileio/tools/make_formula_bench_workbooks.py into formula-bench-data/ of the working folder
// when missing), against LibreOffice headless converting the same file to CSV in the same run.
// Each run is a child process: wall time, and peak resident memory from wait4 (counter peak_MB).
//   BM_TallionFormulaFirstScreen/kind/cells: the program until its input script's first shot (taken
//   once the program is idle with the first screen drawn) and its quit. Kind 0: .xlsx with every
//   result stored (re-saved by LibreOffice); 1: .xlsx without results (every formula is computed at
//   open); 2: .xls with every result stored.
//   BM_LibreOfficeFormulaToCsv/kind/cells: the peer on the same file, with the ratios ours over
//   theirs (time_ratio, rss_ratio) of the runs just before. Goals at 100,000 cells: time 0.2 and
//   memory 0.1 of the peer's; peak memory from 25,000 to 200,000 cells within 1.5 times.
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kFolder = "formula-bench-data";

struct Figures {
    double seconds = 0, peakMb = 0;
};
std::map<std::pair<int, int>, Figures> gOurs;

std::string Extension(int kind) { return kind == 2 ? ".xls" : ".xlsx"; }

// The workbook of a kind and size, made with the others of its size when missing; empty when it
// cannot be made (the stored-result kinds need LibreOffice).
std::string FormulaWorkbook(int kind, int cells) {
    const std::string path = std::string(kFolder) + "/formula-bench-" + std::to_string(cells) +
                             (kind == 1 ? "-bare" : "") + Extension(kind);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/workbook/fileio/tools/make_formula_bench_workbooks.py' " + kFolder + " " +
                                    std::to_string(cells) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return "";
    }
    return fs::exists(path, ec) ? fs::absolute(path).string() : "";
}

bool Spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
           Figures* out) {
    long peakKb = 0;
    if (!RunProgramMeasured(args, env, "", &out->seconds, &peakKb)) return false;
    out->peakMb = double(peakKb) / 1024.0;
    return true;
}

// Tallion on a copy of the workbook in a fresh device folder, taking one shot and quitting.
bool RunTallion(const std::string& workbook, int kind, Figures* out) {
    TestDevice device;
    std::error_code ec;
    fs::create_directories(device.HostPath("/My Documents"), ec);
    const std::string name = "book" + Extension(kind);
    fs::copy_file(workbook, device.HostPath("/My Documents/" + name), ec);
    if (ec) return false;
    const std::string script = device.HostPath("/script.txt");
    std::ofstream(script) << "shot " << device.HostPath("/shot.png") << "\nquit\n";
    return Spawn({BinaryDir() + "/bin/Tallion", "\\My Documents\\" + name},
                 {{"TESSARY_DEVICE", device.Root()},
                  {"TESSARY_DISPLAY", "headless"},
                  {"TESSARY_SCREEN", "480x640"},
                  {"TESSARY_INPUT", script},
                  {"TESSARY_INPUT_CLOCK", "skip"}},
                 out);
}

void BM_TallionFormulaFirstScreen(benchmark::State& state) {
    const int kind = int(state.range(0)), cells = int(state.range(1));
    const std::string workbook = FormulaWorkbook(kind, cells);
    if (workbook.empty()) return state.SkipWithError("no workbook (LibreOffice makes the ones with results)");
    Figures total;
    for (auto _ : state) {
        Figures run;
        if (!RunTallion(workbook, kind, &run)) return state.SkipWithError("Tallion failed");
        state.SetIterationTime(run.seconds);
        total.seconds += run.seconds;
        total.peakMb = std::max(total.peakMb, run.peakMb);
    }
    total.seconds /= double(state.iterations());
    gOurs[{kind, cells}] = total;
    state.counters["peak_MB"] = total.peakMb;
}

void BM_LibreOfficeFormulaToCsv(benchmark::State& state) {
    const int kind = int(state.range(0)), cells = int(state.range(1));
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("LibreOffice is not installed: ours is reported alone");
    const std::string workbook = FormulaWorkbook(kind, cells);
    if (workbook.empty()) return state.SkipWithError("no workbook");
    const std::string folder = fs::absolute(std::string(kFolder) + "/lo").string();
    if (LibreOfficeProfileArgument().empty()) return state.SkipWithError("no kept LibreOffice profile");
    const std::vector<std::string> args = {"soffice", LibreOfficeProfileArgument(), "--headless", "--convert-to",
                                           "csv", "--outdir", folder + "/out", workbook};
    Figures total;
    for (auto _ : state) {
        Figures run;
        if (!Spawn(args, {}, &run)) return state.SkipWithError("the peer failed");
        state.SetIterationTime(run.seconds);
        total.seconds += run.seconds;
        total.peakMb = std::max(total.peakMb, run.peakMb);
    }
    total.seconds /= double(state.iterations());
    state.counters["peak_MB"] = total.peakMb;
    const auto ours = gOurs.find({kind, cells});
    if (ours == gOurs.end()) return;
    if (total.seconds > 0) state.counters["time_ratio"] = ours->second.seconds / total.seconds;
    if (total.peakMb > 0) state.counters["rss_ratio"] = ours->second.peakMb / total.peakMb;
}

void FormulaArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1, 2})
        for (int cells : {25000, 50000, 100000, 200000}) b->Args({kind, cells});
}

BENCHMARK(BM_TallionFormulaFirstScreen)
    ->Apply(FormulaArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LibreOfficeFormulaToCsv)
    ->Apply(FormulaArgs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
