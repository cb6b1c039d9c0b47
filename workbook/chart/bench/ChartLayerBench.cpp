// The chart layer's speed on the largest screen: loading, refreshing from the cells, laying out
// and drawing 10,000-point line, scatter and column charts into a 480 x 640 offscreen canvas, and a
// repaint from the kept picture. When LibreOffice is installed, the same run times what a chart of
// the same points adds to its conversion of a workbook to PDF; the goal is a tenth of that.
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platformlib/factory/DPlatformLibFactory.h"
#include "platformlib/factory/tests/TestWindow.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"

namespace {

constexpr uint32_t kBenchRows = 10000;
constexpr int32_t kBenchWidth = 480;
constexpr int32_t kBenchHeight = 640;

// A workbook of 10,000 points (x = 1, 2, 3 ..., y = 37 x mod 101) and a chart sheet for each kind.
class ChartBenchWorld {
public:
    ChartBenchWorld() {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(1) << 30; });
        ok = EngineLocaleInitEnglish(&locale) == kQelOk &&
             DocumentOpen(&host, &doc, 1, &locale, 1, nullptr) == kQelOk;
        data = ok ? DocumentGetSheet(doc, 0) : nullptr;
        MemSheet* sheet = ok ? WorkbookGetSheet(DocumentGetWorkbook(doc), 0) : nullptr;
        for (uint32_t row = 0; ok && row < kBenchRows; ++row) {
            CellValue x, y;
            CellValueSetNumber(&x, row + 1);
            CellValueSetNumber(&y, (row * 37) % 101);
            ok = MemSheetSetCellValue(sheet, 0, row, &x, nullptr, nullptr) == kQelOk &&
                 MemSheetSetCellValue(sheet, 1, row, &y, nullptr, nullptr) == kQelOk;
        }
        // Line and column charts over the y column, the scatter chart over both.
        for (int32_t gallery : {14, 18, 2}) {
            ChartSpec spec{};
            ChartGalleryFillSpec(gallery, &spec);
            spec.first = CellRef{data, 0, gallery == 18 ? 0 : 1, 0, 0};
            spec.last = CellRef{data, int32_t(kBenchRows - 1), 1, 0, 0};
            spec.seriesInColumns = 1;
            ok = ok && ChartSpecSetSeriesCount(&spec) == kQelOk &&
                 DocumentInsertChartSheet(doc, &spec, &locale) == kQelOk;
            charts[gallery == 14 ? 0 : gallery == 18 ? 1 : 2] = ok ? DocumentGetActiveSheet(doc) : nullptr;
            ChartSpecFree(&spec);
        }
        ok = ok && PlatformLibCreateFactory(&factory) == kQelOk &&
             factory->SetMainWindow(window.window) == kQelOk;
        if (!ok)
            return;
        factory->SetResolution(96);
        void* manager = nullptr;
        ok = factory->CreateInstance(kQelClassFontManager, &manager) == kQelOk;
        fonts = static_cast<IQelFontManager*>(manager);
        const CanvasRect bounds{0, 0, kBenchWidth, kBenchHeight};
        ok = ok && factory->CreateCanvasWithFonts(&screen, kQelCanvasOffscreen, &bounds) == kQelOk;
    }
    ~ChartBenchWorld() {
        if (screen)
            screen->Release();
        if (fonts)
            fonts->Release();
        delete factory;
        if (doc)
            DocumentClose(doc);
        EngineLocaleFree(&locale);
    }
    // A layer as the sheet view sets it up, the picture the size of the pane.
    void Setup(ChartLayer* layer) {
        ChartLayerInit(layer);
        ChartLayerSetCanvasFactory(layer, factory);
        const ChartLayerDocumentLookups lookups{doc, DocumentGetThemeColor, DocumentGetPaletteColor,
                                                DocumentUses1904Dates};
        ChartLayerSetDocumentCallbacks(layer, &lookups);
        ChartLayerSetZoom(layer, uint32_t(kChartLayerDefaultSizeDivisor));
        layer->locale = &locale;
        layer->fontManager = fonts;
    }
    QelError Draw(ChartLayer* layer, int kind) {
        DocumentSetActiveSheet(doc, charts[kind]);
        return ChartLayerDraw(layer, doc, screen, 0, 0, kBenchWidth, kBenchHeight, -1);
    }

    TestWindow window;
    EngineHost host{};
    MemoryFile swap;
    EngineLocale locale{};
    Document* doc = nullptr;
    Sheet* data = nullptr;
    Sheet* charts[3] = {};
    IQelClassFactory* factory = nullptr;
    IQelFontManager* fonts = nullptr;
    ICanvas* screen = nullptr;
    bool ok = false;
};

ChartBenchWorld& ChartBench() {
    static ChartBenchWorld world;
    return world;
}

// Load, refresh, layout and draw: every iteration starts from an unloaded layer.
void BM_ChartDraw(benchmark::State& state) {
    ChartBenchWorld& w = ChartBench();
    if (!w.ok)
        return state.SkipWithError("no workbook or canvas");
    ChartLayer layer;
    w.Setup(&layer);
    for (auto _ : state) {
        ChartLayerUnloadChart(&layer);
        if (w.Draw(&layer, int(state.range(0))) != kQelOk) {
            state.SkipWithError("the draw failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBenchRows);
    ChartLayerFree(&layer);
}
BENCHMARK(BM_ChartDraw)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("line_scatter_column")
    ->Unit(benchmark::kMillisecond);

// A repaint while the picture is kept: a copy into the pane.
void BM_ChartRepaint(benchmark::State& state) {
    ChartBenchWorld& w = ChartBench();
    if (!w.ok)
        return state.SkipWithError("no workbook or canvas");
    ChartLayer layer;
    w.Setup(&layer);
    ChartLayerSetZoom(&layer, 100); // a picture larger than the pane is kept
    if (w.Draw(&layer, 0) != kQelOk)
        return state.SkipWithError("the draw failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(w.Draw(&layer, 0));
    ChartLayerFree(&layer);
}
BENCHMARK(BM_ChartRepaint)->Unit(benchmark::kMicrosecond);

// LibreOffice converting a workbook whose first sheet holds the chart, less the same workbook
// without it: the time the chart costs the peer. Skipped where LibreOffice or openpyxl is absent.
void BM_LibreOfficeChartCost(benchmark::State& state) {
    static const char* const kinds[] = {"line", "scatter", "column"};
    const std::filesystem::path soffice = "/usr/bin/soffice";
    if (!std::filesystem::exists(soffice))
        return state.SkipWithError("LibreOffice is not installed");
    if (LibreOfficeProfileArgument().empty())
        return state.SkipWithError("no kept LibreOffice profile");
    std::random_device random;
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tessary-chart-bench-" + std::to_string(random()));
    std::filesystem::create_directories(work);
    const std::string script = std::string(TESSARY_SOURCE_DIR) + "/workbook/chart/tools/make_bench_workbooks.py";
    if (std::system(("/usr/bin/python3 '" + script + "' '" + work.string() + "'").c_str()) != 0) {
        std::filesystem::remove_all(work);
        return state.SkipWithError("the workbooks could not be written (openpyxl missing?)");
    }
    auto convert = [&](const std::string& name) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "/usr/bin/soffice --headless " + LibreOfficeProfileArgument() +
                                    " --convert-to pdf --outdir '" + work.string() +
                                    "' '" + (work / (name + ".xlsx")).string() + "' > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return status == 0 ? took.count() : -1.0;
    };
    (void)convert("plain"); // the first run sets the profile up
    for (auto _ : state) {
        const double plain = convert("plain");
        const double chart = convert(kinds[state.range(0)]);
        if (plain < 0 || chart < 0) {
            state.SkipWithError("LibreOffice failed");
            break;
        }
        state.SetIterationTime(chart > plain ? chart - plain : 0);
    }
    std::filesystem::remove_all(work);
}
BENCHMARK(BM_LibreOfficeChartCost)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("line_scatter_column")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
