// Recalculating a sheet of 100,000 formulas: a full recalculation down the calculation chain, and
// the recalculation after one edit, which walks the chain from the edited cell's entry link and
// evaluates only what depends on it (the number of cells evaluated is reported).
#include <benchmark/benchmark.h>

#include <string>

#include "sheet/engine/CalcChain.h"
#include "sheet/engine/CellValue.h"
#include "sheet/engine/Document.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/MemSheet.h"
#include "sheet/engine/MemSheetCell.h"
#include "sheet/engine/Workbook.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/fileio/DocumentServices.h"
#include "sheet/formula/FormulaNode.h"
#include "sheet/formula/FormulaParse.h"

namespace {

constexpr uint32_t kRows = 50000; // two formula columns: 100,000 formulas

// Column A holds numbers, B(i) = A(i) * 2, C(i) = C(i-1) + B(i): a running total, so that an edit
// halfway down changes half of the totals.
class Book {
public:
    Book() {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(1) << 30; });
        ok = EngineLocaleInitEnglish(&locale) == kQelOk && DocumentOpen(&host, &doc, 1, &locale, 1, nullptr) == kQelOk;
        MemSheet* sheet = ok ? WorkbookGetSheet(DocumentGetWorkbook(doc), 0) : nullptr;
        for (uint32_t row = 0; ok && row < kRows; ++row) {
            CellValue number;
            CellValueSetNumber(&number, row + 1);
            ok = MemSheetSetCellValue(sheet, 0, row, &number, nullptr, nullptr) == kQelOk &&
                 Store(sheet, 1, row, u"A" + Digits(row + 1) + u"*2") &&
                 Store(sheet, 2, row, row ? u"C" + Digits(row) + u"+B" + Digits(row + 1) : u"B1");
        }
        ok = ok && CalcChainBuild(doc) == kQelOk && CalcChainRecalcAll(doc, &locale) == kQelOk;
    }
    ~Book() {
        DocumentClose(doc);
        EngineLocaleFree(&locale);
    }
    static std::u16string Digits(uint32_t n) {
        const std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }
    // Stores a parsed formula as a loader does; the chain is built afterwards.
    bool Store(MemSheet* sheet, uint32_t column, uint32_t row, const std::u16string& text) {
        Formula f{};
        FormulaParseError error{};
        if (FormulaParseText(text.c_str(), &locale, sheet, int32_t(column), int32_t(row), &error, &f) != kQelOk ||
            error.kind != kParseOk)
            return false;
        CellValue value;
        Value empty{};
        CellValueSetFormula(&value, &f, &empty);
        return MemSheetSetCellValue(sheet, column, row, &value, nullptr, nullptr) == kQelOk;
    }

    EngineHost host{};
    MemoryFile swap;
    EngineLocale locale{};
    Document* doc = nullptr;
    bool ok = false;
};

void FullRecalculation(benchmark::State& state) {
    Book book;
    if (!book.ok) state.SkipWithError("workbook not built");
    for (auto _ : state)
        if (CalcChainRecalcAll(book.doc, &book.locale) != kQelOk) state.SkipWithError("recalculation failed");
    state.counters["evaluated"] = WorkbookGetCalcChain(DocumentGetWorkbook(book.doc))->evaluated;
}

void RecalculationAfterOneEdit(benchmark::State& state) {
    Book book;
    if (!book.ok) state.SkipWithError("workbook not built");
    MemSheet* sheet = WorkbookGetSheet(DocumentGetWorkbook(book.doc), 0);
    double value = 0;
    for (auto _ : state) {
        CellValue number;
        CellValueSetNumber(&number, ++value);
        CellSetRequest request{};
        request.flags = kCellSetValue;
        request.value = &number;
        if (MemSheetSetCell(sheet, 0, kRows / 2, &request, &book.locale) != kQelOk)
            state.SkipWithError("edit failed");
    }
    state.counters["evaluated"] = WorkbookGetCalcChain(DocumentGetWorkbook(book.doc))->evaluated;
}

void ChainBuild(benchmark::State& state) {
    Book book;
    if (!book.ok) state.SkipWithError("workbook not built");
    for (auto _ : state)
        if (CalcChainBuild(book.doc) != kQelOk) state.SkipWithError("build failed");
}

BENCHMARK(FullRecalculation)->Unit(benchmark::kMillisecond);
BENCHMARK(RecalculationAfterOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
