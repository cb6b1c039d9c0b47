// The look for declared document types that an .xlsx open makes at the head of every XML part,
// timed beside the rest of the open: the package's part map alone, the map with the look, and the
// whole open (cells and all) of the 65,000 x 30 benchmark workbook, made by
// workbook/fileio/tools/make_bench_workbooks.py into xlsx-bench-data/ when it is missing.
#include <benchmark/benchmark.h>

#include <string>

#include "workbook/base/MemPool.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/bench/BenchOpenWorkbook.h"

namespace {

const char kDataDir[] = "xlsx-bench-data";

std::string Workbook() {
    return SheetBenchWorkbook(kDataDir, "xls-bench-65000x30.xlsx");
}

// Opens the package of the file and maps its parts; with check, looks at every XML part's head.
bool MapPackage(const std::string& path, bool check) {
    BenchDiskFile file;
    if (!file.Open(path, "rb"))
        return false;
    EngineHost host{};
    host.sourceFile = BenchDiskFileIo(&file);
    host.sourceFile.WriteAt = nullptr;
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return BenchFreeMemory(); });
    XlsxPackage* package = nullptr;
    QelError e = XlsxPackageCreate(&host, &package);
    if (e == kQelOk)
        e = XlsxPackageBuildPartMap(package);
    if (e == kQelOk && check)
        e = XlsxPackageCheckDeclarations(package);
    XlsxPackageFree(&package);
    return e == kQelOk;
}

void BM_PackageMap(benchmark::State& state) {
    const std::string path = Workbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    for (auto _ : state)
        if (!MapPackage(path, false))
            return state.SkipWithError("the package did not open");
}

void BM_PackageMapAndDeclarationCheck(benchmark::State& state) {
    const std::string path = Workbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    for (auto _ : state)
        if (!MapPackage(path, true))
            return state.SkipWithError("the package did not open or was refused");
}

void BM_WholeOpen(benchmark::State& state) {
    const std::string path = Workbook();
    if (path.empty())
        return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    for (auto _ : state) {
        BenchOpenWorkbook book;
        if (book.Open(path, std::string(kDataDir) + "/declarations-swap.tmp") != 0)
            return state.SkipWithError("the workbook did not open");
        book.Close();
    }
}

} // namespace

BENCHMARK(BM_PackageMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackageMapAndDeclarationCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
