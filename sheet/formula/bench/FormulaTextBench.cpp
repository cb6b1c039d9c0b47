// Parsing and printing 100,000 formulas: the cost of entering, reloading (.xlsx formulas are
// parsed) and saving a large sheet's formulas.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sheet/engine/MemPool.h"
#include "sheet/formula/FormulaNode.h"
#include "sheet/formula/FormulaParse.h"
#include "sheet/formula/FormulaText.h"

namespace {

// Both benchmarks work through this many formulas per iteration and use the same count for their
// item rate.
constexpr int kFormulaCount = 100000;

std::vector<std::u16string> MakeFormulas() {
    const char16_t* const shapes[] = {
        u"A1+B1*2", u"SUM(A1:A100)", u"IF(A1>0,\"positive\",IF(A1<0,\"negative\",\"zero\"))",
        u"ROUND(AVERAGE($B$2:$B$500)*1.07,2)", u"VLOOKUP(A1,$D$1:$F$200,3,FALSE)&\" units\"",
        u"(A1-B1)/(C1+D1)^2-E1%", u"AND(A1>=1,B1<=2,NOT(C1=3))", u"INDEX(A1:C30,MATCH(7,B1:B30,0),2)",
    };
    std::vector<std::u16string> out;
    out.reserve(kFormulaCount);
    // The 8 must equal the number of shapes above. Each shape then occurs 12,500 times, and
    // neighbouring formulas differ.
    for (int i = 0; i < kFormulaCount; ++i) out.emplace_back(shapes[i % 8]);
    return out;
}

void BM_ParseFormulas(benchmark::State& state) {
    // The texts are built before the timed loop, so only parsing and freeing are measured.
    std::vector<std::u16string> formulas = MakeFormulas();
    for (auto _ : state) {
        for (int i = 0; i < kFormulaCount; ++i) {
            FormulaParseError error{};
            Formula f{};
            // A parse counts as failed on a nonzero result or on a set error.kind, so both are
            // tested. The formula's position changes with i: 70000 gives 112 and 4464.
            if (FormulaParseText(formulas[size_t(i)].c_str(), nullptr, nullptr, i % 256, i % 65536, &error, &f) ||
                error.kind) {
                state.SkipWithError("a formula did not parse");
                return;
            }
            // Freed inside the timed loop, so the time includes the release and memory does not
            // grow with the iterations.
            FormulaFree(&f, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFormulaCount);
}
BENCHMARK(BM_ParseFormulas)->Unit(benchmark::kMillisecond);

void BM_PrintFormulas(benchmark::State& state) {
    std::vector<std::u16string> texts = MakeFormulas();
    std::vector<Formula> formulas(kFormulaCount);
    // Parsing is done once, ahead of the timed loop, so the loop measures printing alone.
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
            // The position passed is the one the formula was parsed with, but here the value below
            // 65536 comes first and the one below 256 second.
            if (FormulaToText(nullptr, i % 65536, i % 256, &formulas[size_t(i)], &text, nullptr)) {
                state.SkipWithError("a formula did not print");
                return;
            }
            // Each printed text belongs to the caller and is released before the next, so this
            // cost is part of the measurement.
            EngineFree(text);
        }
    }
    // Every iteration prints the same parsed formulas, so they can be freed only after the loop
    // ends.
    for (Formula& f : formulas) FormulaFree(&f, 1);
    state.SetItemsProcessed(state.iterations() * kFormulaCount);
}
BENCHMARK(BM_PrintFormulas)->Unit(benchmark::kMillisecond);

} // namespace
