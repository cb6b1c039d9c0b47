// Saving the 65,000 x 30 .xlsx workbook (repeated words, or every text distinct) after one edit,
// against LibreOffice headless converting the same file to .xlsx, in the same run. Each run happens in a
// child process, so that its peak resident memory is its own (counter peak_MB). The workbook is made by
// workbook/fileio/tools/make_bench_workbooks.py into xlsx-bench-data/ of the working folder when it is
// missing; LibreOffice is skipped when it is not installed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "workbook/fileio/bench/BenchOpenWorkbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/document/DocumentServices.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kSaveDataDir = "xlsx-bench-data";

std::string SaveWorkbook(bool distinct) {
    return SheetBenchWorkbook(kSaveDataDir,
                              std::string("xls-bench-65000x30") + (distinct ? "-distinct" : "") + ".xlsx");
}

// Reads the workbook from its file, sets one value and saves into another file that the document
// then reads, as the program does with its swap file on disk; returns the process's exit status.
int EditOneAndSave(const std::string& path, size_t heapBytes = 0) {
    if (heapBytes && !BenchUseBudgetedHeap(heapBytes))
        return 8;
    BenchDiskFile saved;
    if (!saved.Open(kSaveDataDir + "/saved.xlsx", "w+b"))
        return 2;
    BenchOpenWorkbook book;
    if (const int failed = book.Open(path, kSaveDataDir + "/save-swap.tmp"))
        return failed;
    Document* document = book.document;
    EngineLocale& locale = book.locale;
    CellValue value;
    CellValueSetNumber(&value, 12345.5);
    CellEdit edit{};
    edit.flags = kCellSetValue;
    edit.value = &value;
    if (SheetSetCell(DocumentGetSheet(document, 0), 3, 1000, &edit, &locale) != kQelOk)
        return 5;
    BiffStream target = BiffStreamFromFileIo(BenchDiskFileIo(&saved));
    if (DocumentSave(document, &target, 1) != kQelOk)
        return 6;
    book.Close();
    return target.getSize(target.user) == 0 ? 7 : 0;
}

void BM_EditOneAndSave(benchmark::State& state) {
    const std::string path = SaveWorkbook(state.range(0) != 0);
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return EditOneAndSave(path); });
}

// The same in the program's default 32 MB document heap: cell blocks beyond it go out to the
// swap file, and the save's own tables count against it.
void BM_EditOneAndSaveIn32MBHeap(benchmark::State& state) {
    const std::string path = SaveWorkbook(state.range(0) != 0);
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return EditOneAndSave(path, size_t(32) << 20); });
}

// The same in the program's default document heap.
void BM_EditOneAndSaveInDefaultHeap(benchmark::State& state) {
    const std::string path = SaveWorkbook(state.range(0) != 0);
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, std::string(__func__) + "/" + std::to_string(state.range(0)), [&] { return EditOneAndSave(path, kEngineDefaultDocumentHeap); });
}

void BM_LibreOfficeToXlsx(benchmark::State& state) {
    const std::string path = SaveWorkbook(state.range(0) != 0);
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0 ||
        LibreOfficeProfileArgument().empty())
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command =
        "soffice " + LibreOfficeProfileArgument() + " --headless --convert-to xlsx --outdir " + kSaveDataDir +
        "/lo " + path + " >/dev/null 2>&1";
    SheetBenchMeasurePeer(state, command);
}

} // namespace

// Argument 0: repeated words; 1: every text distinct.
BENCHMARK(BM_EditOneAndSave)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EditOneAndSaveIn32MBHeap)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_EditOneAndSaveInDefaultHeap)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LibreOfficeToXlsx)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
