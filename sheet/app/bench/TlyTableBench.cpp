// The sheet table view on a 65,000 × 30 worksheet (in memory, and the .xls that
// workbook/fileio/tools/make_bench_workbooks.py makes into xls-bench-data/ of the working folder when
// it is missing): the first paint of a 480 × 640 view, and a page-down redraw at row 0 and at row
// 60,000, with the cells looked up per paint. Goal: the redraw at row 60,000 costs at most 1.2 ×
// the one at row 0 in the same run (the view walks only the rows on the screen).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platformlib/factory/DPlatformLibFactory.h"
#include "platformlib/factory/tests/TestWindow.h"
#include "sheet/app/SheetAppGlyphs.h"
#include "sheet/app/TlyTable.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "wince/Gdi.h"
#include "wince/testing/TestSupport.h"

namespace {

// The in-memory book fills all 65,000 × 30 = 1,950,000 cells. The row count also leaves 5,000 rows
// below row 60,000, which is 100 rows for each of the 50 scrolls BM_PageDownRedraw makes before it
// goes back.
constexpr uint32_t kViewBenchRows = 65000, kViewBenchColumns = 30;
constexpr int32_t kViewBenchWidth = 480, kViewBenchHeight = 640;

// The setter drops its argument and the getter answers false, so nothing that happens between two
// paints can change this answer.
class ViewBenchTable final : public TlyTable {
public:
    using TlyTable::TlyTable;
    void SetOutsideCell(bool) override {}
    bool IsOutsideCell() override { return false; }
};

// The platform canvas, its pixels as the direct surface, and a glyph cache.
struct ViewBenchPlatform {
    // Members are destroyed after the destructor's body, so this window outlives the factory that
    // holds it as main window.
    TestWindow window;
    IQelClassFactory* factory = nullptr;
    IQelFontManager* fonts = nullptr;
    ICanvas* canvas = nullptr;
    ICanvas* measureCanvas = nullptr;
    // The glyph cache is created with this struct's address, so the struct must stay in place for
    // as long as the cache exists.
    SheetAppMeasureCanvas measure{};
    SheetGlyphCache* glyphs = nullptr;
    SheetPaintContext context{};
    // Set as the constructor's last step, so every early return leaves it false and the benchmarks
    // skip with an error.
    bool ok = false;

    ViewBenchPlatform() {
        if (PlatformLibCreateFactory(&factory) != kQelOk || factory->SetMainWindow(window.window) != kQelOk) return;
        // The same 96 goes to the measure canvas, the paint context and MakeView; change them
        // together, or text is measured at one scale and laid out at another.
        factory->SetResolution(96);
        void* manager = nullptr;
        if (factory->CreateInstance(kQelClassFontManager, &manager) != kQelOk) return;
        fonts = static_cast<IQelFontManager*>(manager);
        const CanvasRect bounds{0, 0, kViewBenchWidth, kViewBenchHeight};
        const CanvasRect measureBounds{0, 0, kSheetAppMeasureWidth, kSheetAppMeasureHeight};
        // The || chain keeps the order: both canvases exist before the measure canvas is attached,
        // and that is attached before the glyph cache is given it. Whatever was made before a
        // failure is still released, because the constructor returns normally and the destructor
        // runs.
        if (factory->CreateCanvasWithFonts(&canvas, kQelCanvasOffscreen, &bounds) != kQelOk ||
            factory->CreateCanvasWithFonts(&measureCanvas, kQelCanvasOffscreen, &measureBounds) != kQelOk ||
            !SheetAppMeasureCanvasAttach(&measure, measureCanvas, fonts, 96) ||
            SheetGlyphCacheCreate(&glyphs, SheetAppCreateMeasureFont, &measure, nullptr) != kQelOk)
            return;
        DIBSECTION section{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section; for another bitmap it
        // returns a smaller size, and bmBits could not be used as pixels.
        if (GetObjectW(canvas->GetBitmapHandle(), sizeof(section), &section) != int(sizeof(section))) return;
        context.canvas = canvas;
        // The surface points into the canvas's own 16-bit pixels, so it is valid only while the
        // canvas lives. The row stride is taken from the bitmap because DIB rows are padded to
        // four bytes.
        context.surface = {1, static_cast<uint16_t*>(section.dsBm.bmBits), kViewBenchWidth, kViewBenchHeight,
                           section.dsBm.bmWidthBytes};
        context.glyphCache = glyphs;
        context.dpiX = context.dpiY = 96;
        context.drawingZoom = 100;
        context.fontManager = fonts;
        ok = true;
    }
    // The cache goes before the measure canvas and fonts it was built on, and the factory after
    // everything it made. The pointers may be null after a partial setup.
    ~ViewBenchPlatform() {
        SheetGlyphCacheFree(&glyphs);
        if (canvas) canvas->Release();
        if (measureCanvas) measureCanvas->Release();
        if (fonts) fonts->Release();
        delete factory;
    }
};

// Built on the first call and shared by all the benchmarks, glyph cache included, so BM_FirstPaint
// times a new view and not a new glyph cache.
ViewBenchPlatform& Platform() {
    static ViewBenchPlatform platform;
    return platform;
}

struct ViewBenchBook {
    // The host's file interfaces are made from the addresses of these two, so a ViewBenchBook must
    // not be copied or moved while its document is open.
    MemoryFile file, swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* doc = nullptr;
    bool ok = false;

    // From the .xls file, or made in memory (numbers in every cell) when path is empty.
    explicit ViewBenchBook(const std::string& path) {
        host.swapFile = MemoryFileIo(&swap);
        // 2 << 30 is 2,147,483,648, one more than a signed 32-bit int holds, hence the 64-bit
        // operand.
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(2) << 30; });
        if (EngineLocaleInitEnglish(&locale) != kQelOk) return;
        if (!path.empty()) {
            std::ifstream in(path, std::ios::binary);
            if (!in) return;
            file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            host.sourceFile = MemoryFileIo(&file);
            // Without a write function the document cannot change the source bytes through this
            // interface.
            host.sourceFile.WriteAt = nullptr;
            ok = DocumentOpen(&host, &doc, 1, &locale, 0, nullptr) == kQelOk;
            return;
        }
        if (DocumentOpen(&host, &doc, 1, &locale, 1, nullptr) != kQelOk) return;
        MemSheet* sheet = WorkbookGetSheet(DocumentGetWorkbook(doc), 0);
        for (uint32_t row = 0; row < kViewBenchRows; ++row)
            for (uint32_t column = 0; column < kViewBenchColumns; ++column) {
                // The values repeat every 1,000 rows: rows 0 and 60,000 both hold 0 to 29, and row
                // 999 ends at 999 × 31 + 29 = 30,998.
                CellValue v;
                // Values of the same width at every row, so that each screen draws as many characters.
                CellValueSetNumber(&v, double((row % 1000) * 31 + column));
                if (MemSheetSetCellValue(sheet, column, row, &v, nullptr, nullptr) != kQelOk) return;
            }
        ok = true;
    }
    // The document was opened with this locale, so it is closed first.
    ~ViewBenchBook() {
        DocumentClose(doc);
        EngineLocaleFree(&locale);
    }
};

std::string ViewBenchXlsPath() { return SheetBenchWorkbook("xls-bench-data", "xls-bench-65000x30.xls"); }

// Each kind is built once and kept, since filling or loading it is slow. A book that failed is
// kept too and gives null on each call, without another attempt.
ViewBenchBook* Book(bool xls) {
    static std::unique_ptr<ViewBenchBook> memory, file;
    std::unique_ptr<ViewBenchBook>& b = xls ? file : memory;
    if (!b) {
        const std::string path = xls ? ViewBenchXlsPath() : std::string();
        // An empty path would make the constructor build the in-memory book, and the .xls
        // benchmark would then measure the wrong workbook.
        if (xls && path.empty()) return nullptr;
        b = std::make_unique<ViewBenchBook>(path);
    }
    return b->ok ? b.get() : nullptr;
}

// The extents are computed last, once resolution, view size and document are set. The view keeps
// using the book, which is static and outlives it.
std::unique_ptr<ViewBenchTable> MakeView(ViewBenchBook* book) {
    auto table = std::make_unique<ViewBenchTable>(&book->locale);
    table->SetResolution(96, 96);
    table->SetViewRect(0, 0, kViewBenchWidth, kViewBenchHeight);
    table->SetDocument(book->doc);
    table->RecomputeExtents();
    return table;
}

void BM_FirstPaint(benchmark::State& state) {
    ViewBenchPlatform& p = Platform();
    ViewBenchBook* book = Book(state.range(0) != 0);
    if (!p.ok || !book) return state.SkipWithError("no platform canvas or no workbook");
    uint64_t lookups = 0;
    for (auto _ : state) {
        // The view is made and destroyed inside the timed loop, so the time covers setup, extents,
        // paint and teardown.
        auto table = MakeView(book);
        // Cleared after MakeView so that only the paint's lookups count; the counter reports the
        // last iteration, not a sum.
        table->metrics.cellLookups = 0;
        (void)table->Paint(&p.context);
        lookups = table->metrics.cellLookups;
    }
    state.counters["cells_looked_up"] = double(lookups);
}

void BM_PageDownRedraw(benchmark::State& state) {
    ViewBenchPlatform& p = Platform();
    ViewBenchBook* book = Book(state.range(1) != 0);
    if (!p.ok || !book) return state.SkipWithError("no platform canvas or no workbook");
    auto table = MakeView(book);
    int32_t top = 0;
    // Turns the row number into the offset that ScrollTo takes.
    table->metrics.GetRowExtent(int32_t(state.range(0)), &top, nullptr);
    (void)table->ScrollTo(0, top);
    (void)table->Paint(&p.context);
    // The paint just above is outside the timed loop, so the loop measures redraws of a view that
    // has already been painted.
    uint64_t lookups = 0, paints = 0;
    for (auto _ : state) {
        table->Scroll(5, 0);
        table->metrics.cellLookups = 0;
        (void)table->Paint(&p.context);
        lookups += table->metrics.cellLookups;
        ++paints;
        // Goes back to the starting row after every 50 paints, with the clock stopped. Otherwise a
        // long run from row 60,000 would reach the end of the sheet, and the run from row 0 would
        // drift away from the top.
        if (paints % 50 == 0) {
            state.PauseTiming();
            (void)table->ScrollTo(0, top);
            state.ResumeTiming();
        }
    }
    state.counters["cells_looked_up_per_paint"] = paints ? double(lookups) / double(paints) : 0;
}

} // namespace

// Argument: 0 in memory, 1 the .xls file.
BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Arguments: the row scrolled to, then 0 in memory or 1 the .xls file.
BENCHMARK(BM_PageDownRedraw)->Args({0, 0})->Args({60000, 0})->Args({0, 1})->Args({60000, 1})->Unit(benchmark::kMillisecond);
