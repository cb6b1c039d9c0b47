// The calculation chain at scale. Recalculating a sheet of 100,000 formulas: a full recalculation
// down the chain, and the recalculation after one edit, which evaluates only what depends on the
// edited cell (the number of cells evaluated is reported). Entering formulas one by one, as typing,
// pasting or a reader that stores cell by cell does: the cost per formula must not grow with the
// number already entered. And a full recalculation of the same 100,000-formula book as Gnumeric's
// own recalculation of it, timed in the same run through a shim preloaded into ssconvert (skipped
// when Gnumeric is not installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"

namespace {

constexpr uint32_t kRows = 50000; // two formula columns: 100,000 formulas

std::u16string Digits(uint32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The formula texts of one row (0-based) of a layout; empty when the column holds none.
enum class Layout {
    // B(i) = A(i) * 2, C(i) = C(i-1) + B(i): a running total, so that an edit halfway down
    // changes half of the totals.
    RunningTotal,
    // B(i) = A(i) * 2 + B(i-1), C(i) = SUM of the ten B cells up to row i.
    WindowSums,
    // WindowSums, and D(i) = A(i) + 1, which no other formula reads and which reads no formula.
    Typed,
};

std::u16string FormulaText(Layout layout, uint32_t column, uint32_t row) {
    const std::u16string here = Digits(row + 1);
    if (layout == Layout::RunningTotal) {
        if (column == 1)
            return u"A" + here + u"*2";
        if (column == 2)
            return row ? u"C" + Digits(row) + u"+B" + here : u"B1";
        return u"";
    }
    if (column == 1)
        return u"A" + here + u"*2" + (row ? u"+B" + Digits(row) : u"");
    if (column == 2)
        return u"SUM(B" + Digits(row >= 9 ? row - 8 : 1) + u":B" + here + u")";
    if (column == 3 && layout == Layout::Typed)
        return u"A" + here + u"+1";
    return u"";
}

// A workbook of `rows` rows of a layout: column A holds numbers, the formulas follow. Loaded:
// stored as a file reader stores them and the chain built once; typed: entered cell by cell
// through the sheet's cell operation, each linked and computed as it comes.
class Book {
public:
    Book(Layout layout, uint32_t rows, bool typed) : layout_(layout), rows_(rows) {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(1) << 30; });
        ok = EngineLocaleInitEnglish(&locale) == kQelOk &&
             DocumentOpen(&host, &doc, 1, &locale, 1, nullptr) == kQelOk;
        sheet = ok ? WorkbookGetSheet(DocumentGetWorkbook(doc), 0) : nullptr;
        if (!typed) {
            for (uint32_t row = 0; ok && row < rows_; ++row)
                ok = StoreRow(row, false);
            ok = ok && CalcChainBuild(doc) == kQelOk && CalcChainRecalcAll(doc, &locale) == kQelOk;
        }
    }
    ~Book() {
        DocumentClose(doc);
        EngineLocaleFree(&locale);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Enters (typed) or stores one row; false on any failure.
    bool StoreRow(uint32_t row, bool typed) {
        CellValue number;
        CellValueSetNumber(&number, row + 1);
        bool done = typed ? Set(0, row, &number)
                          : MemSheetSetCellValue(sheet, 0, row, &number, nullptr, nullptr) == kQelOk;
        for (uint32_t column = 1; done && column <= 3; ++column) {
            const std::u16string text = FormulaText(layout_, column, row);
            if (text.empty())
                continue;
            CellValue value;
            done = Parse(column, row, text, &value) &&
                   (typed ? Set(column, row, &value)
                          : MemSheetSetCellValue(sheet, column, row, &value, nullptr, nullptr) == kQelOk);
        }
        return done;
    }
    bool Parse(uint32_t column, uint32_t row, const std::u16string& text, CellValue* value) {
        Formula f{};
        FormulaParseError error{};
        if (FormulaParseText(text.c_str(), &locale, sheet, int32_t(column), int32_t(row), &error, &f) !=
                kQelOk ||
            error.kind != kParseOk)
            return false;
        Value empty{};
        CellValueSetFormula(value, &f, &empty);
        return true;
    }
    bool Set(uint32_t column, uint32_t row, CellValue* value) {
        CellSetRequest request{};
        request.flags = kCellSetValue;
        request.value = value;
        const bool done = MemSheetSetCell(sheet, column, row, &request, &locale) == kQelOk;
        CellValueFree(value);
        return done;
    }
    uint32_t FormulasPerRow() const { return layout_ == Layout::Typed ? 3 : 2; }

    EngineHost host{};
    MemoryFile swap;
    EngineLocale locale{};
    Document* doc = nullptr;
    MemSheet* sheet = nullptr;
    bool ok = false;

private:
    Layout layout_;
    uint32_t rows_;
};

void FullRecalculation(benchmark::State& state) {
    Book book(Layout::RunningTotal, kRows, false);
    if (!book.ok)
        state.SkipWithError("workbook not built");
    for (auto _ : state)
        if (CalcChainRecalcAll(book.doc, &book.locale) != kQelOk)
            state.SkipWithError("recalculation failed");
    state.counters["evaluated"] = WorkbookGetCalcChain(DocumentGetWorkbook(book.doc))->evaluated;
}

void RecalculationAfterOneEdit(benchmark::State& state) {
    Book book(Layout::RunningTotal, kRows, false);
    if (!book.ok)
        state.SkipWithError("workbook not built");
    double value = 0;
    for (auto _ : state) {
        CellValue number;
        CellValueSetNumber(&number, ++value);
        CellSetRequest request{};
        request.flags = kCellSetValue;
        request.value = &number;
        if (MemSheetSetCell(book.sheet, 0, kRows / 2, &request, &book.locale) != kQelOk)
            state.SkipWithError("edit failed");
    }
    state.counters["evaluated"] = WorkbookGetCalcChain(DocumentGetWorkbook(book.doc))->evaluated;
}

void ChainBuild(benchmark::State& state) {
    Book book(Layout::RunningTotal, kRows, false);
    if (!book.ok)
        state.SkipWithError("workbook not built");
    for (auto _ : state)
        if (CalcChainBuild(book.doc) != kQelOk)
            state.SkipWithError("build failed");
}

// Entering N formulas one by one (three per row, with the numbers they read); the time per formula
// is the figure to watch as N grows.
void EnterFormulas(benchmark::State& state) {
    const uint32_t formulas = uint32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Book book(Layout::Typed, 0, true);
            const uint32_t rows = formulas / book.FormulasPerRow();
            bool ok = book.ok;
            state.ResumeTiming();
            for (uint32_t row = 0; ok && row < rows; ++row)
                ok = book.StoreRow(row, true);
            state.PauseTiming();
            if (!ok)
                state.SkipWithError("entering failed");
        }
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    // Seconds per formula.
    state.counters["per_formula"] = benchmark::Counter(
        double(formulas), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Writes the book in Gnumeric's own file format, which keeps the formulas as text.
bool WriteGnumericBook(const std::string& path, uint32_t rows) {
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">\n"
        << "<gnm:SheetNameIndex><gnm:SheetName>Sheet1</gnm:SheetName></gnm:SheetNameIndex>\n"
        << "<gnm:Sheets><gnm:Sheet><gnm:Name>Sheet1</gnm:Name><gnm:MaxCol>3</gnm:MaxCol><gnm:MaxRow>" << rows
        << "</gnm:MaxRow><gnm:Cells>\n";
    for (uint32_t row = 0; row < rows; ++row) {
        out << "<gnm:Cell Row=\"" << row << "\" Col=\"0\" ValueType=\"40\">" << row + 1 << "</gnm:Cell>\n";
        for (uint32_t column = 1; column <= 2; ++column) {
            const std::u16string text = FormulaText(Layout::WindowSums, column, row);
            out << "<gnm:Cell Row=\"" << row << "\" Col=\"" << column
                << "\">=" << std::string(text.begin(), text.end()) << "</gnm:Cell>\n";
        }
    }
    out << "</gnm:Cells></gnm:Sheet></gnm:Sheets></gnm:Workbook>\n";
    return bool(out);
}

// Gnumeric's best of five recalculations of the book, in seconds; negative when Gnumeric or the
// shim is not there.
double GnumericRecalculation(uint32_t rows) {
    const std::string dir = TESSARY_BENCH_OUTPUT_DIR;
    const std::string book = dir + "/recalc-book.gnumeric", seconds = dir + "/recalc-gnumeric.txt";
    if (std::system("command -v ssconvert > /dev/null 2>&1") != 0 || !WriteGnumericBook(book, rows))
        return -1;
    std::remove(seconds.c_str());
    const std::string command = "LD_PRELOAD='" + std::string(TESSARY_GNUMERIC_SHIM) +
                                "' TESSARY_RECALC_RUNS=5 " + "TESSARY_RECALC_OUT='" + seconds +
                                "' ssconvert --recalc '" + book + "' '" + dir +
                                "/recalc-book.csv' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return -1;
    std::ifstream in(seconds);
    double value = -1;
    in >> value;
    return in ? value : -1;
}

// The 100,000-formula book recalculated in full, and the same book in Gnumeric, measured in the
// same run: the ratio is what to compare across machines.
void FullRecalculationAgainstGnumeric(benchmark::State& state) {
    Book book(Layout::WindowSums, kRows, false);
    if (!book.ok)
        state.SkipWithError("workbook not built");
    double best = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (CalcChainRecalcAll(book.doc, &book.locale) != kQelOk)
            state.SkipWithError("recalculation failed");
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || elapsed < best)
            best = elapsed;
    }
    state.counters["evaluated"] = WorkbookGetCalcChain(DocumentGetWorkbook(book.doc))->evaluated;
    state.counters["best_ms"] = best * 1e3;
    const double gnumeric = GnumericRecalculation(kRows);
    if (gnumeric > 0) {
        state.counters["gnumeric_ms"] = gnumeric * 1e3;
        state.counters["ratio_to_gnumeric"] = best / gnumeric;
    } else {
        state.SetLabel("Gnumeric not measured (ssconvert or the shim missing)");
    }
}

BENCHMARK(FullRecalculation)->Unit(benchmark::kMillisecond);
BENCHMARK(RecalculationAfterOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(EnterFormulas)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(FullRecalculationAgainstGnumeric)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
