// Formatting one million numbers with a mix of the built-in formats, as a sheet full of
// numbers, dates and currencies is drawn.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "workbook/engine/NumberFormat.h"

namespace {

// Times number formatting in two ways: a million values cycled through the built-in format codes,
// and one slowly changing value fitted to a width with no format code. The first prepares codes
// and values before its timed loop, so only formatting is measured.
void BM_FormatMillionNumbers(benchmark::State& state) {
    std::vector<const WCHAR*> codes;
    for (int i = 0; i < kNumberFormatBuiltinCount; ++i)
        if (const WCHAR* code = NumberFormatGetBuiltinCode(i, nullptr)) codes.push_back(code);
    std::mt19937 rng(3);
    std::vector<double> values(1000000);
    // Gives fractions from about -71428.6 to 214285.6, so negative values are formatted too.
    for (double& v : values) v = (double(rng() % 2000000) - 500000) / 7.0;
    WCHAR out[kNumberFormatOutChars];
    uint8_t color[4];
    for (auto _ : state) {
        uint64_t total = 0;
        for (size_t i = 0; i < values.size(); ++i)
            total += NumberFormatFormat(values[i], 0, nullptr, codes[i % codes.size()], out, color);
        // The sum uses each call's result, so the compiler cannot drop the calls.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}

void BM_FormatGeneralFitted(benchmark::State& state) {
    WCHAR out[kNumberFormatOutChars];
    uint8_t color[4];
    double v = 1.0 / 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NumberFormatFormatForWidth(v, 0, 800, nullptr, nullptr, nullptr, out, color));
        v += 0.001;
    }
}

} // namespace

BENCHMARK(BM_FormatMillionNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatGeneralFitted);
