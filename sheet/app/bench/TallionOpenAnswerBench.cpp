// Tallion's first answered input after opening the workbooks that take it longest, against the
// suite's cell dump (bin/sheet_dump, which reads the same file whole) in the same run. The
// workbooks: the shapes sheet/app/tools/make_slow_open_workbooks.py writes into slow-open-data/ of
// the working folder when they are missing (30,000 rows of running totals and table lookups as
// .xls, of structured references and whole-column sums as .xlsx), and the slowest workbooks of the
// corpus. Each run is a child process, wall time.
//   BM_TallionFirstAnswer/k: the program started on a copy of workbook k, whose input script waits
//   (on the program's clock) past the build it leaves for the first idle time, then presses a key
//   and quits once that is answered; the start and the close are in the time, so the figure is an
//   upper bound of the first answer.
//   BM_SheetDump/k: the cell dump of the same file; counter time_ratio is ours over it (goal 2).
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "slow-open-data";
constexpr int kRows = 30000;

// The workbooks by index: the made ones first, then the corpus's slowest to open (measured once
// over every corpus workbook; the others open within the program's own start of about 0.3 s, where
// the ratio to the dump measures the start, not the workbook).
const std::vector<std::string>& Workbooks() {
    static const std::vector<std::string> books = {
        std::string(kFolder) + "/running-totals-" + std::to_string(kRows) + ".xls",
        std::string(kFolder) + "/table-columns-" + std::to_string(kRows) + ".xlsx",
        "corpus:ole2/xls/StringContinueRecords.xls",
        "corpus:ooxml/xlsx/57893-many-merges.xlsx",
    };
    return books;
}

// The workbook's path, made when missing; empty when it cannot be had.
std::string Workbook(int index) {
    const std::string& name = Workbooks()[size_t(index)];
    if (name.rfind("corpus:", 0) == 0) {
        const std::string path = CorpusPath(name.substr(7));
        return path.empty() ? "" : fs::absolute(path).string();
    }
    std::error_code ec;
    if (!fs::exists(name, ec)) {
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/sheet/app/tools/make_slow_open_workbooks.py' " + kFolder + " " +
                                    std::to_string(kRows) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return "";
    }
    return fs::exists(name, ec) ? fs::absolute(name).string() : "";
}

std::map<int, double> gOurs;

void BM_TallionFirstAnswer(benchmark::State& state) {
    const int index = int(state.range(0));
    const std::string workbook = Workbook(index);
    if (workbook.empty()) return state.SkipWithError("no workbook (python3-xlwt makes the .xls, the corpus the rest)");
    const std::string extension = fs::path(workbook).extension().string();
    double total = 0;
    for (auto _ : state) {
        TestDevice device;
        std::error_code ec;
        fs::create_directories(device.HostPath("/My Documents"), ec);
        fs::copy_file(workbook, device.HostPath("/My Documents/book" + extension), ec);
        if (ec) return state.SkipWithError("the copy failed");
        const std::string script = device.HostPath("/script.txt");
        std::ofstream(script) << "wait 1000\nkey down\nquit\n";
        double seconds = 0;
        long peakKb = 0;
        if (!RunProgramMeasured({BinaryDir() + "/bin/Tallion", "\\My Documents\\book" + extension},
                                {{"TESSARY_DEVICE", device.Root()},
                                 {"TESSARY_DISPLAY", "headless"},
                                 {"TESSARY_INPUT", script},
                                 {"TESSARY_INPUT_CLOCK", "skip"}},
                                "", &seconds, &peakKb))
            return state.SkipWithError("Tallion failed");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    gOurs[index] = total / double(state.iterations());
}

void BM_SheetDump(benchmark::State& state) {
    const int index = int(state.range(0));
    const std::string workbook = Workbook(index);
    if (workbook.empty()) return state.SkipWithError("no workbook");
    double total = 0;
    for (auto _ : state) {
        double seconds = 0;
        long peakKb = 0;
        if (!RunProgramMeasured({BinaryDir() + "/bin/sheet_dump", workbook}, {}, "", &seconds, &peakKb))
            return state.SkipWithError("sheet_dump failed");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double seconds = total / double(state.iterations());
    const auto ours = gOurs.find(index);
    if (ours != gOurs.end() && seconds > 0) state.counters["time_ratio"] = ours->second / seconds;
}

void WorkbookArgs(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < int(Workbooks().size()); ++i) b->Arg(i);
}

BENCHMARK(BM_TallionFirstAnswer)->Apply(WorkbookArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SheetDump)->Apply(WorkbookArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
