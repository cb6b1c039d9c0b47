// An .xls chart sheet over two 32,000-point series: reading its substream into a model, building
// its records from the description, and editing it in place (line to column and back), each against
// walking the same records whole without building anything, timed in the same run. The goal is the
// ratio (the operation's time over the walk's), never a time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Times three chart operations on one workbook, which is made in memory the first time a benchmark
// asks for it and then shared. Each iteration walks the chart's records, then runs the operation
// on the same document, and the two summed times give the reported ratio. The chart's description
// and substream position live in the shared book, so an edit made by one iteration is what the
// next one starts from.
constexpr uint32_t kPoints = 32000;

// A failed step returns early from the constructor and leaves ok false, which callers must check
// before using document or position. The destructor body runs before the members go, so the
// document is closed while the swap file, host and locale still exist.
struct ChartBenchBook {
    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* document = nullptr;
    ChartSpec spec{};
    uint32_t position = 0;
    bool ok = false;

    ChartBenchBook() {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(1) << 30; });
        if (EngineLocaleInitEnglish(&locale) != kQelOk ||
            XlsDocumentOpen(&host, &document, 1, &locale, nullptr))
            return;
        Sheet* data = DocumentGetSheet(document, 0);
        for (uint32_t r = 0; r < kPoints; ++r)
            for (uint32_t c = 0; c < 2; ++c) {
                CellValue value{};
                // Values repeat every 97 rows, and the second column is one higher: row 100 holds
                // 3 and 4.
                CellValueSetNumber(&value, double(r % 97) + c);
                CellSetRequest request{};
                request.flags = kCellSetValue;
                request.value = &value;
                if (XlsSheetSetCell(SheetAsXls(data), c, r, &request, &locale) != kQelOk)
                    return;
            }
        spec.type = kChartLine;
        // The first row and column stay 0 from the zeroed spec, so the range is rows 0 to 31999 of
        // columns 0 and 1, one series per column.
        spec.first.sheet = spec.last.sheet = data;
        spec.last.row = int32_t(kPoints - 1);
        spec.last.column = 1;
        spec.seriesInColumns = 1;
        if (DocumentInsertChartSheet(document, &spec, &locale) != kQelOk)
            return;
        // Relies on the inserted chart sheet being the active one here; the position is taken once
        // and used by every later walk, read and edit.
        position = SheetAsXls(DocumentGetActiveSheet(document))->bofPosition;
        ok = true;
    }
    ~ChartBenchBook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
};

ChartBenchBook& Book() {
    static ChartBenchBook book;
    return book;
}

// Every record of the substream read whole, nothing built: the floor of any reader.
uint32_t WalkRecords(XlsDocument* doc, uint32_t position) {
    static uint8_t buffer[kBiffRecordBufferSize];
    uint32_t records = 0;
    for (uint32_t at = position;; ++records) {
        // A failed read ends the walk like a normal end, with the count so far.
        if (BiffReadRecord(doc->stream, at, buffer, kBiffWholeBody) != kQelOk)
            return records;
        const uint16_t type = uint16_t(buffer[0] | buffer[1] << 8);
        // Steps over the four header bytes and the body, whose length is little-endian: bytes 2C
        // 01 mean 300, so the next record is 304 further on.
        at += 4 + uint32_t(buffer[2] | buffer[3] << 8);
        if (type == kBiffRecEof)
            return records;
    }
}

template <typename F> void RatioBench(benchmark::State& state, F operation) {
    // Fetched before the timed loop, so making the workbook counts in neither sum.
    ChartBenchBook& book = Book();
    if (!book.ok) {
        state.SkipWithError("the workbook could not be made");
        return;
    }
    XlsDocument* doc = DocumentAsXls(book.document);
    double walk = 0, work = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkRecords(doc, book.position));
        auto t1 = std::chrono::steady_clock::now();
        if (!operation(book, doc)) {
            state.SkipWithError("the operation failed");
            return;
        }
        auto t2 = std::chrono::steady_clock::now();
        walk += std::chrono::duration<double>(t1 - t0).count();
        work += std::chrono::duration<double>(t2 - t1).count();
    }
    // A quotient of sums, not a mean of per-iteration ratios: 0.5 s of work over 0.2 s of walking
    // gives 2.5. The benchmark's own reported time covers both parts.
    state.counters["ratio_to_walk"] = walk > 0 ? work / walk : 0;
}

void BM_XlsChartRead(benchmark::State& state) {
    RatioBench(state, [](ChartBenchBook& book, XlsDocument* doc) {
        ChartModel model{};
        const bool ok = XlsChartRead(doc, &doc->host, doc->stream, book.position, &model) == kQelOk;
        // Freed whether or not the read succeeded, and inside the timed span.
        ChartFree(&model);
        return ok;
    });
}
BENCHMARK(BM_XlsChartRead)->Unit(benchmark::kMillisecond);

void BM_XlsChartBuild(benchmark::State& state) {
    RatioBench(state, [](ChartBenchBook& book, XlsDocument* doc) {
        XlsChartBytes bytes{};
        const bool ok = XlsChartBuild(doc, &book.spec, false, &bytes) == kQelOk;
        XlsChartBytesFree(&bytes);
        return ok;
    });
}
BENCHMARK(BM_XlsChartBuild)->Unit(benchmark::kMillisecond);

void BM_XlsChartEditType(benchmark::State& state) {
    RatioBench(state, [](ChartBenchBook& book, XlsDocument* doc) {
        // Flips the shared description first, so each edit asks for a type other than the last one
        // requested; an odd number of edits leaves the bar type set.
        book.spec.type = book.spec.type == kChartLine ? kChartBar : kChartLine;
        return XlsChartApplySpec(doc, &book.spec, book.position) == kQelOk;
    });
}
BENCHMARK(BM_XlsChartEditType)->Unit(benchmark::kMillisecond);

} // namespace
