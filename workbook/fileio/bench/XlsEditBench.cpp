// Setting 10,000 values in rows without ROW records of the 65,000 x 30 .xls workbook and saving it,
// against LibreOffice headless making the same edits through python3-uno and saving as .xls; and
// saving the workbook after one edit, against LibreOffice headless converting it to .xls. Each
// run happens in a child process, so that its peak resident memory is its own (counter peak_MB).
// The workbook is made by workbook/fileio/tools/make_bench_workbooks.py into xls-bench-data/ of the
// working folder when it is missing; LibreOffice is skipped when it is not installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "workbook/fileio/bench/BenchOpenWorkbook.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kEditDataDir = "xls-bench-data";
// Rows 65,000 to 65,499 and columns AE to AX: 10,000 cells in rows the workbook has no ROW record for.
constexpr uint32_t kEditFirstRow = 65000, kEditRows = 500, kEditFirstColumn = 30, kEditColumns = 20;

std::string EditWorkbook() { return SheetBenchWorkbook(kEditDataDir, "xls-bench-65000x30.xls"); }

// The workbook is read from its file and saved into one, with the swap file on disk too, as the
// program does: the peak resident memory is the engine's own. heapBytes > 0 runs the engine in a
// heap of that size; values (up to 10,000) are set row by row from the first edited cell.
int SetValuesAndSave(const std::string& path, size_t heapBytes = 0,
                     uint32_t values = kEditRows * kEditColumns) {
    if (heapBytes && !BenchUseBudgetedHeap(heapBytes)) return 8;
    BenchDiskFile saved;
    if (!saved.Open(kEditDataDir + "/edit-saved.xls", "w+b")) return 2;
    BenchOpenWorkbook book;
    if (const int failed = book.Open(path, kEditDataDir + "/edit-swap.tmp")) return failed;
    Document* document = book.document;
    EngineLocale& locale = book.locale;
    Sheet* sheet = DocumentGetSheet(document, 0);
    for (uint32_t i = 0; i < values; ++i) {
        CellValue value;
        CellValueSetNumber(&value, double(i) + 0.5);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        if (SheetSetCell(sheet, kEditFirstColumn + i % kEditColumns, kEditFirstRow + i / kEditColumns, &edit,
                         &locale) != kQelOk)
            return 5;
    }
    BiffStream target = BiffStreamFromFileIo(BenchDiskFileIo(&saved));
    if (DocumentSave(document, &target, 0) != kQelOk) return 6;
    book.Close();
    return target.getSize(target.user) == 0 ? 7 : 0;
}

void BM_SetValuesAndSave(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path); });
}

// The same in a 160 MB heap, the engine swapping cell blocks out as on a handheld.
void BM_SetValuesAndSaveIn160MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, size_t(160) << 20); });
}

// The same in a 64 MB document heap.
void BM_SetValuesAndSaveIn64MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, size_t(64) << 20); });
}

// The same in a 32 MB document heap: the cell index and the blocks in use stay, every other block
// goes out to the swap file.
void BM_SetValuesAndSaveIn32MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, size_t(32) << 20); });
}

void BM_OneValueAndSaveIn32MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, size_t(32) << 20, 1); });
}

void BM_OneValueAndSaveIn64MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, size_t(64) << 20, 1); });
}

// Both in the program's default document heap.
void BM_SetValuesAndSaveInDefaultHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, kEngineDefaultDocumentHeap); });
}

void BM_OneValueAndSaveInDefaultHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, kEngineDefaultDocumentHeap, 1); });
}

// One value set, then the whole workbook saved.
void BM_OneValueAndSave(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, __func__, [&] { return SetValuesAndSave(path, 0, 1); });
}

void BM_LibreOfficeConvertToXls(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0 ||
        LibreOfficeProfileArgument().empty())
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command = "soffice " + LibreOfficeProfileArgument() + " --headless --convert-to xls --outdir " + kEditDataDir +
                                "/lo-converted " + path + " >/dev/null 2>&1";
    SheetBenchMeasurePeer(state, command);
}

void BM_LibreOfficeSetValuesAndSave(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0 ||
        LibreOfficeProfileArgument().empty())
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command = "/usr/bin/python3 " TESSARY_SOURCE_DIR "/workbook/fileio/bench/lo_set_values.py " + path +
                                " " + kEditDataDir + "/lo-edited.xls " + std::to_string(kEditFirstRow) + " " +
                                std::to_string(kEditRows) + " " + std::to_string(kEditFirstColumn) + " " +
                                std::to_string(kEditColumns) + " >/dev/null 2>&1";
    SheetBenchMeasurePeer(state, command);
}

BENCHMARK(BM_SetValuesAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetValuesAndSaveIn160MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetValuesAndSaveIn64MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneValueAndSaveIn64MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetValuesAndSaveIn32MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneValueAndSaveIn32MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetValuesAndSaveInDefaultHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneValueAndSaveInDefaultHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibreOfficeSetValuesAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneValueAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibreOfficeConvertToXls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
