// Parsing and printing 100,000 formulas: the cost of entering, reloading (.xlsx formulas are
// parsed) and saving a large sheet's formulas. And the memory of parsing one long formula: what the
// engine takes from its host and the process's peak resident size, once and after 100 parses
// (run it alone, --benchmark_filter=LongFormula, so that the process peak is its own).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/FormulaText.h"

namespace {

// Two benchmarks time the parser and the printer over the same generated list of formulas, and a
// third measures memory while one very long formula is parsed repeatedly. The timing pair prepares
// its input before the measured loop and reports formulas per second. The memory benchmark puts a
// pool over a counting allocator in place of the test host's pool, takes readings after the first
// parse and after the last, and then restores the former pool.
constexpr int kFormulaCount = 100000;

std::vector<std::u16string> MakeFormulas() {
    const char16_t* const shapes[] = {
        u"A1+B1*2", u"SUM(A1:A100)", u"IF(A1>0,\"positive\",IF(A1<0,\"negative\",\"zero\"))",
        u"ROUND(AVERAGE($B$2:$B$500)*1.07,2)", u"VLOOKUP(A1,$D$1:$F$200,3,FALSE)&\" units\"",
        u"(A1-B1)/(C1+D1)^2-E1%", u"AND(A1>=1,B1<=2,NOT(C1=3))", u"INDEX(A1:C30,MATCH(7,B1:B30,0),2)",
    };
    std::vector<std::u16string> out;
    out.reserve(kFormulaCount);
    // The divisor must equal the number of entries in shapes. With eight, each shape occurs 12,500
    // times.
    for (int i = 0; i < kFormulaCount; ++i) out.emplace_back(shapes[i % 8]);
    return out;
}

void BM_ParseFormulas(benchmark::State& state) {
    std::vector<std::u16string> formulas = MakeFormulas();
    for (auto _ : state) {
        for (int i = 0; i < kFormulaCount; ++i) {
            FormulaParseError error{};
            Formula f{};
            // A formula counts as parsed only if the call returns 0 and error.kind is 0 too. The
            // changing column and row spread the formulas over different holding cells: i = 300
            // gives column 44, row 300.
            if (FormulaParseText(formulas[size_t(i)].c_str(), nullptr, nullptr, i % 256, i % 65536, &error, &f) ||
                error.kind) {
                state.SkipWithError("a formula did not parse");
                return;
            }
            // Freed inside the timed loop, so the figure includes releasing the formula, and
            // memory does not grow with the iterations.
            FormulaFree(&f, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFormulaCount);
}
BENCHMARK(BM_ParseFormulas)->Unit(benchmark::kMillisecond);

void BM_PrintFormulas(benchmark::State& state) {
    std::vector<std::u16string> texts = MakeFormulas();
    // Parsed once up front, so the loop below times only the printing and the release of the text.
    std::vector<Formula> formulas(kFormulaCount);
    for (int i = 0; i < kFormulaCount; ++i) {
        FormulaParseError error{};
        if (FormulaParseText(texts[size_t(i)].c_str(), nullptr, nullptr, i % 256, i % 65536, &error,
                             &formulas[size_t(i)]) || error.kind) {
            state.SkipWithError("a formula did not parse");
            return;
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < kFormulaCount; ++i) {
            WCHAR* text = nullptr;
            // Row comes before column here, the reverse of FormulaParseText. Each formula must be
            // printed at the cell it was parsed for, or its relative references would come out
            // shifted.
            if (FormulaToText(nullptr, i % 65536, i % 256, &formulas[size_t(i)], &text, nullptr)) {
                state.SkipWithError("a formula did not print");
                return;
            }
            EngineFree(text);
        }
    }
    for (Formula& f : formulas) FormulaFree(&f, 1);
    state.SetItemsProcessed(state.iterations() * kFormulaCount);
}
BENCHMARK(BM_PrintFormulas)->Unit(benchmark::kMillisecond);


// The process's peak resident size in bytes, as the system reports it (0 when it does not).
uint64_t ProcessPeakBytes() {
    // This is the Linux process status file. Where it cannot be opened, the loop reads nothing and
    // 0 is returned.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The VmHWM line gives the peak in kilobytes, hence the factor 1024.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// 10,000 text terms joined by "&": 40,000 characters.
std::u16string LongConcatenation() {
    std::u16string text;
    // The first term has no operator before it: 3 + 9,999 * 4 = 39,999 units.
    for (int i = 0; i < 10000; ++i) text += i ? u"&\"a\"" : u"\"a\"";
    return text;
}

void BM_ParseLongFormulaMemory(benchmark::State& state) {
    const std::u16string text = LongConcatenation();
    BudgetAllocator budget;
    // The largest possible limit, so the allocator only counts and does not cut the parse short.
    budget.limit = SIZE_MAX;
    EngineAllocator host = BudgetAllocatorMake(&budget);
    MemPool* pool = nullptr;
    if (MemPoolCreate(&host, &pool) != kQelOk) {
        state.SkipWithError("no pool");
        return;
    }
    MemPool* previous = EngineTestHostSetPool(pool);
    const uint64_t processBefore = ProcessPeakBytes();
    size_t enginePeakOnce = 0;
    uint64_t processPeakOnce = 0;
    bool ok = true;
    for (auto _ : state) {
        // A failed parse ends the rounds; the error is reported after the loop.
        for (int round = 0; round < 100 && ok; ++round) {
            FormulaParseError error{};
            Formula f{};
            ok = FormulaParseText(text.c_str(), nullptr, nullptr, 0, 0, &error, &f) == kQelOk && !error.kind;
            FormulaFree(&f, 1);
            // Peaks only rise, so the single-parse figures must be taken right after the first
            // round.
            if (round == 0 && enginePeakOnce == 0) {
                enginePeakOnce = budget.peak;
                processPeakOnce = ProcessPeakBytes();
            }
        }
    }
    if (!ok) state.SkipWithError("the formula did not parse");
    state.counters["engine_peak_once_MB"] = double(enginePeakOnce) / 1e6;
    state.counters["engine_peak_100_MB"] = double(budget.peak) / 1e6;
    state.counters["engine_held_after_MB"] = double(budget.used) / 1e6;
    state.counters["process_peak_before_MB"] = double(processBefore) / 1e6;
    state.counters["process_peak_once_MB"] = double(processPeakOnce) / 1e6;
    state.counters["process_peak_100_MB"] = double(ProcessPeakBytes()) / 1e6;
    // The former pool goes back before this one is destroyed, so the test host never refers to a
    // dead pool.
    EngineTestHostSetPool(previous);
    MemPoolDestroy(&pool);
}
// One iteration makes exactly 100 parses, as the counter names say.
BENCHMARK(BM_ParseLongFormulaMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
