// Opening a 65,000 x 30 workbook (.xls or .xlsx, as TESSARY_BENCH_WORKBOOK says) with its cells and
// looking up the first screen (20 rows by 6 columns), against LibreOffice headless and Gnumeric
// converting the same file to CSV. Each run happens in a child process, so that its peak resident
// memory is its own (counter peak_MB). The workbooks are made by
// workbook/fileio/tools/make_bench_workbooks.py into xls-bench-data/ or xlsx-bench-data/ of the working
// folder when they are missing; peers that are not installed are skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "workbook/engine/CellInfo.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "workbook/fileio/bench/BenchOpenWorkbook.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kExtension = TESSARY_BENCH_WORKBOOK;
const std::string kDataDir = kExtension + "-bench-data";

std::string Workbook(bool distinct) {
    return SheetBenchWorkbook(kDataDir, std::string("xls-bench-65000x30") + (distinct ? "-distinct." : ".") + kExtension);
}

bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// Opens the file with its cells and reads the first screen; returns the process's exit status.
int OpenFirstScreen(const std::string& path, size_t heapBytes = 0) {
    if (heapBytes && !BenchUseBudgetedHeap(heapBytes)) return 8;
    // The workbook and the swap file on disk, as the program has them: the peak resident memory
    // is the engine's own rather than copies of its files.
    BenchOpenWorkbook book;
    if (const int failed = book.Open(path, kDataDir + "/open-swap.tmp")) return failed;
    Document* document = book.document;
    EngineLocale& locale = book.locale;
    Sheet* sheet = DocumentGetSheet(document, 0);
    for (uint32_t row = 0; row < 20; ++row) {
        for (uint32_t column = 0; column < 6; ++column) {
            CellInfo info;
            CellInfoInit(&info);
            info.flags = kCellInfoKeepHandle | kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf;
            if (SheetLookupCell(sheet, column, row, &info, &locale) != kQelOk || !info.handle) return 5;
            CellInfoRelease(&info);
        }
    }
    book.Close();
    return 0;
}

void BM_OpenFirstScreen(benchmark::State& state) {
    const std::string path = Workbook(state.range(0) != 0);
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return OpenFirstScreen(path); });
}

// The same in a 64 MB document heap, in 32 MB, and in the program's default heap.
void BM_OpenFirstScreenIn64MBHeap(benchmark::State& state) {
    const std::string path = Workbook(state.range(0) != 0);
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return OpenFirstScreen(path, size_t(64) << 20); });
}
void BM_OpenFirstScreenIn32MBHeap(benchmark::State& state) {
    const std::string path = Workbook(state.range(0) != 0);
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return OpenFirstScreen(path, size_t(32) << 20); });
}

void BM_OpenFirstScreenInDefaultHeap(benchmark::State& state) {
    const std::string path = Workbook(state.range(0) != 0);
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return OpenFirstScreen(path, kEngineDefaultDocumentHeap); });
}

void BM_GnumericToCsv(benchmark::State& state) {
    const std::string path = Workbook(state.range(0) != 0);
    if (path.empty() || !OnPath("ssconvert")) return state.SkipWithError("ssconvert is not installed");
    const std::string command = "ssconvert " + path + " " + kDataDir + "/out-gnumeric.csv >/dev/null 2>&1";
    SheetBenchMeasurePeer(state, command);
}

void BM_LibreOfficeToCsv(benchmark::State& state) {
    const std::string path = Workbook(state.range(0) != 0);
    if (path.empty() || !OnPath("soffice")) return state.SkipWithError("LibreOffice is not installed");
    if (LibreOfficeProfileArgument().empty()) return state.SkipWithError("no kept LibreOffice profile");
    const std::string command =
        "soffice " + LibreOfficeProfileArgument() + " --headless --convert-to csv --outdir " + kDataDir + "/lo " +
        path + " >/dev/null 2>&1";
    SheetBenchMeasurePeer(state, command);
}

// Argument 0: repeated words; 1: every text distinct.
BENCHMARK(BM_OpenFirstScreen)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenFirstScreenIn64MBHeap)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenFirstScreenIn32MBHeap)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OpenFirstScreenInDefaultHeap)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_GnumericToCsv)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibreOfficeToCsv)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
