// Inserting one row at the top of the 65,000 x 30 .xls workbook and saving it, against LibreOffice
// headless doing the same through python3-uno and saving as .xls. Each run happens in a child
// process (counter peak_MB: its own peak resident memory). One untimed run in this process reports
// how many extents the edit adds to the working stream (extents_added) beside the extents it had
// (extents_before): the edit renumbers records in place and rebuilds the row blocks, it never
// copies the stream. The workbook holds the rows of the open benchmark's workbook as LibreOffice
// writes them (only the used cells): Gnumeric's copy also has formatted blank cells down to the
// sheet's last row, and an insertion that would push a formatted cell off the sheet is refused.
// workbook/fileio/tools/make_bench_workbooks.py makes it into xls-bench-data/ of the working folder
// when it is missing; LibreOffice is skipped when it is not installed.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

namespace {

const std::string kStructureDataDir = "xls-bench-data";

std::string StructureWorkbook() { return SheetBenchWorkbook(kStructureDataDir, "xls-bench-65000x30-lo.xls"); }

// Opens the workbook, inserts one row at the top, saves; the extent counts before and after the edit.
int InsertRowAndSave(const std::string& path, uint32_t* extentsBefore, uint32_t* extentsAfter) {
    // Files on disk, as the program has them: the peak resident memory is the engine's own.
    BenchDiskFile saved;
    if (!saved.Open(kStructureDataDir + "/insert-saved.xls", "w+b")) return 2;
    BenchOpenWorkbook book;
    if (const int failed = book.Open(path, kStructureDataDir + "/insert-swap.tmp")) return failed;
    Document* document = book.document;
    EngineLocale& locale = book.locale;
    ExtentStream* extent = BiffGetExtentStream(DocumentAsXls(document)->stream);
    if (extentsBefore && extent) *extentsBefore = extent->count;
    if (const QelError e = SheetInsertRows(DocumentGetSheet(document, 0), 0, 1, &locale); e != kQelOk) {
        fprintf(stderr, "the row insertion answered 0x%08X\n", e);
        return 5;
    }
    if (extentsAfter && extent) *extentsAfter = extent->count;
    BiffStream target = BiffStreamFromFileIo(BenchDiskFileIo(&saved));
    if (DocumentSave(document, &target, 0) != kQelOk) return 6;
    book.Close();
    return target.getSize(target.user) == 0 ? 7 : 0;
}

void BM_InsertRowAtTopAndSave(benchmark::State& state) {
    const std::string path = StructureWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (LibreOffice needed to make it)");
    uint32_t before = 0, after = 0;
    if (const int failed = InsertRowAndSave(path, &before, &after); failed != 0)
        return state.SkipWithError(("the edit failed at step " + std::to_string(failed)).c_str());
    SheetBenchMeasureInChild(state, __func__, [&] { return InsertRowAndSave(path, nullptr, nullptr); });
    state.counters["extents_before"] = before;
    state.counters["extents_added"] = double(after) - double(before);
}

void BM_LibreOfficeInsertRowAtTopAndSave(benchmark::State& state) {
    const std::string path = StructureWorkbook();
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0 ||
        LibreOfficeProfileArgument().empty())
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command = "/usr/bin/python3 " TESSARY_SOURCE_DIR "/workbook/fileio/bench/lo_insert_rows.py " +
                                path + " " + kStructureDataDir + "/lo-inserted.xls 0 1 >/dev/null 2>&1";
    SheetBenchMeasurePeer(state, command);
}

BENCHMARK(BM_InsertRowAtTopAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeInsertRowAtTopAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
