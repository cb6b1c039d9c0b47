// Setting 10,000 values in rows without ROW records of the 65,000 x 30 .xls workbook and saving it,
// against LibreOffice headless making the same edits through python3-uno and saving as .xls; and
// saving the workbook after one edit, against LibreOffice headless converting it to .xls. Each
// run happens in a child process, so that its peak resident memory is its own (counter peak_MB).
// The workbook is made by sheet/fileio/tools/make_bench_workbooks.py into xls-bench-data/ of the
// working folder when it is missing; LibreOffice is skipped when it is not installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sheet/engine/Document.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/fileio/BiffStream.h"
#include "sheet/fileio/DocumentServices.h"
#include "sheet/engine/testing/BenchWorkbooks.h"
#include "sheet/fileio/bench/BenchOpenWorkbook.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kEditDataDir = "xls-bench-data";
// Rows 65,000 to 65,499 and columns AE to AX: 10,000 cells in rows the workbook has no ROW record for.
constexpr uint32_t kEditFirstRow = 65000, kEditRows = 500, kEditFirstColumn = 30, kEditColumns = 20;

std::string EditWorkbook() { return SheetBenchWorkbook(kEditDataDir, "xls-bench-65000x30.xls"); }

// A heap of a given budget, as the program keeps: once it is spent, the open document's allocation
// hook swaps cell blocks out to the swap file and the request is tried again; when nothing more
// can be swapped out the block is made past the budget, as the program does.
void* PastBudget(BudgetAllocator* budget, size_t size, void* block, bool grow) {
    const size_t limit = budget->limit;
    budget->limit = SIZE_MAX;
    void* made = grow ? budget->plain.realloc(budget->plain.user, block, size)
                      : budget->plain.alloc(budget->plain.user, size);
    budget->limit = limit;
    return made;
}
void* BudgetedAlloc(void* user, size_t size) {
    auto* budget = static_cast<BudgetAllocator*>(user);
    const EngineAllocHook* hook = EngineTestHostAllocHook();
    void* block = hook ? hook->alloc(hook->context, &budget->plain, size) : budget->plain.alloc(budget->plain.user, size);
    return block ? block : PastBudget(budget, size, nullptr, false);
}
void* BudgetedRealloc(void* user, void* block, size_t size) {
    auto* budget = static_cast<BudgetAllocator*>(user);
    const EngineAllocHook* hook = EngineTestHostAllocHook();
    void* moved = hook ? hook->realloc(hook->context, &budget->plain, block, size)
                       : budget->plain.realloc(budget->plain.user, block, size);
    return moved ? moved : PastBudget(budget, size, block, true);
}
void BudgetedFree(void* user, void* block) {
    auto* budget = static_cast<BudgetAllocator*>(user);
    budget->plain.free(budget->plain.user, block);
}

// The workbook is read from its file and saved into one, with the swap file on disk too, as the
// program does: the peak resident memory is the engine's own. heapBytes > 0 runs the engine in a
// heap of that size; values (up to 10,000) are set row by row from the first edited cell.
int SetValuesAndSave(const std::string& path, size_t heapBytes = 0,
                     uint32_t values = kEditRows * kEditColumns) {
    if (heapBytes) {
        static BudgetAllocator budget;
        budget.limit = heapBytes;
        (void)BudgetAllocatorMake(&budget);
        static EngineAllocator heap{BudgetedAlloc, BudgetedFree, BudgetedRealloc, nullptr, &budget};
        MemPool* pool = nullptr;
        if (MemPoolCreate(&heap, &pool) != kQelOk) return 8;
        EngineTestHostSetPool(pool); // the child's own: it ends with the run
    }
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
    SheetBenchMeasureInChild(state, [&] { return SetValuesAndSave(path); });
}

// The same in a 160 MB heap, the engine swapping cell blocks out as on a handheld.
void BM_SetValuesAndSaveIn160MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, [&] { return SetValuesAndSave(path, size_t(160) << 20); });
}

// The same in the program's default 64 MB document heap: once every cell block is out the save
// needs more than the budget, and goes past it rather than fail.
void BM_SetValuesAndSaveIn64MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, [&] { return SetValuesAndSave(path, size_t(64) << 20); });
}

void BM_OneValueAndSaveIn64MBHeap(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, [&] { return SetValuesAndSave(path, size_t(64) << 20, 1); });
}

// One value set, then the whole workbook saved.
void BM_OneValueAndSave(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, [&] { return SetValuesAndSave(path, 0, 1); });
}

void BM_LibreOfficeConvertToXls(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command = "soffice --headless --convert-to xls --outdir " + kEditDataDir +
                                "/lo-converted " + path + " >/dev/null 2>&1";
    SheetBenchMeasureInChild(state, [&] { return system(command.c_str()) == 0 ? 0 : 1; });
}

void BM_LibreOfficeSetValuesAndSave(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0)
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command = "/usr/bin/python3 " TESSARY_SOURCE_DIR "/sheet/fileio/bench/lo_set_values.py " + path +
                                " " + kEditDataDir + "/lo-edited.xls " + std::to_string(kEditFirstRow) + " " +
                                std::to_string(kEditRows) + " " + std::to_string(kEditFirstColumn) + " " +
                                std::to_string(kEditColumns) + " >/dev/null 2>&1";
    SheetBenchMeasureInChild(state, [&] { return system(command.c_str()) == 0 ? 0 : 1; });
}

BENCHMARK(BM_SetValuesAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetValuesAndSaveIn160MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SetValuesAndSaveIn64MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneValueAndSaveIn64MBHeap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibreOfficeSetValuesAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OneValueAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibreOfficeConvertToXls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
