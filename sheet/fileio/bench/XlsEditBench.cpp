// Setting 10,000 values in rows without ROW records of the 65,000 x 30 .xls workbook and saving it,
// against LibreOffice headless making the same edits through python3-uno and saving as .xls. Each
// run happens in a child process, so that its peak resident memory is its own (counter peak_MB).
// The workbook is made by sheet/fileio/tools/make_bench_workbooks.py into xls-bench-data/ of the
// working folder when it is missing; LibreOffice is skipped when it is not installed.
#include <benchmark/benchmark.h>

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
#include "wince/testing/TestSupport.h"

namespace {

const std::string kEditDataDir = "xls-bench-data";
// Rows 65,000 to 65,499 and columns AE to AX: 10,000 cells in rows the workbook has no ROW record for.
constexpr uint32_t kEditFirstRow = 65000, kEditRows = 500, kEditFirstColumn = 30, kEditColumns = 20;

std::string EditWorkbook() { return SheetBenchWorkbook(kEditDataDir, "xls-bench-65000x30.xls"); }

int SetValuesAndSave(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 2;
    MemoryFile file;
    fseek(f, 0, SEEK_END);
    file.data.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(file.data.data(), 1, file.data.size(), f) != file.data.size()) return 2;
    fclose(f);
    MemoryFile swap, saved;
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    host.sourceFile.WriteAt = nullptr;
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
    EngineLocale locale{};
    if (EngineLocaleInitEnglish(&locale) != kQelOk) return 3;
    Document* document = nullptr;
    if (DocumentOpen(&host, &document, 1, &locale, 0, nullptr) != kQelOk) return 4;
    Sheet* sheet = DocumentGetSheet(document, 0);
    for (uint32_t i = 0; i < kEditRows * kEditColumns; ++i) {
        CellValue value;
        CellValueSetNumber(&value, double(i) + 0.5);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        if (SheetSetCell(sheet, kEditFirstColumn + i % kEditColumns, kEditFirstRow + i / kEditColumns, &edit,
                         &locale) != kQelOk)
            return 5;
    }
    BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
    if (DocumentSave(document, &target, 0) != kQelOk) return 6;
    DocumentClose(document);
    EngineLocaleFree(&locale);
    return saved.data.empty() ? 7 : 0;
}

void BM_SetValuesAndSave(benchmark::State& state) {
    const std::string path = EditWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    SheetBenchMeasureInChild(state, [&] { return SetValuesAndSave(path); });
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
BENCHMARK(BM_LibreOfficeSetValuesAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
