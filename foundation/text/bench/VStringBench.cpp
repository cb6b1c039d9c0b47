// Speed of the string's most called routines: init and free, set, append,
// conversion and character access, on short texts and on 1 MB texts.
#include "foundation/text/VString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
// Mixed UTF-8: one-, two- and three-byte characters.
std::string Utf8Text(size_t bytes) {
    std::string s;
    s.reserve(bytes);
    // Each group is 1 + 2 + 3 = 6 bytes and goes in only while it fits whole, so no character is
    // ever cut.
    while (s.size() + 6 <= bytes)
        s += "a\xC3\xA9\xE6\x97\xA5";
    // One-byte padding brings the text to the exact size: for 16 bytes, two groups make 12 and
    // four z's follow.
    while (s.size() < bytes)
        s += 'z';
    return s;
}

size_t SizeOf(const benchmark::State& state) {
    return size_t(state.range(0));
}

void BM_InitFree(benchmark::State& state) {
    for (auto _ : state) {
        VString s;
        // Letting the address escape keeps the compiler from dropping the otherwise unused string;
        // its destructor runs inside the timed pass too.
        benchmark::DoNotOptimize(&s);
    }
}
BENCHMARK(BM_InitFree);

void BM_SetBytes(benchmark::State& state) {
    const std::string text = Utf8Text(SizeOf(state));
    for (auto _ : state) {
        // A new string on every pass puts the freeing of the text in the measured time as well.
        VString s;
        benchmark::DoNotOptimize(s.SetBytes(text.data(), uint32_t(text.size()), kVStringUtf8));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SetBytes)->Arg(16)->Arg(1 << 20);

void BM_AppendBytes(benchmark::State& state) {
    const std::string base = Utf8Text(SizeOf(state));
    for (auto _ : state) {
        VString s;
        // The tag matches the one given to the append below, so neither text has to go through
        // UTF-16.
        benchmark::DoNotOptimize(s.SetBytes(base.data(), uint32_t(base.size()), kVStringCp1252));
        benchmark::DoNotOptimize(s.AppendBytes("tail text", kVStringCp1252));
    }
}
BENCHMARK(BM_AppendBytes)->Arg(16)->Arg(1 << 20);

void BM_ConvertUtf8ToUtf16(benchmark::State& state) {
    const std::string text = Utf8Text(SizeOf(state));
    for (auto _ : state) {
        VString s;
        // ConvertTo works in place, so the UTF-8 text must be set again on each pass; the time
        // covers both calls.
        benchmark::DoNotOptimize(s.SetBytes(text.data(), uint32_t(text.size()), kVStringUtf8));
        benchmark::DoNotOptimize(s.ConvertTo(kVStringUtf16LE));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ConvertUtf8ToUtf16)->Arg(16)->Arg(1 << 20);

void BM_ConvertUtf16ToCp1252(benchmark::State& state) {
    // The argument is a size in bytes, hence half as many units: 16 gives 8.
    const std::u16string text(SizeOf(state) / 2, u'\u00e9');
    for (auto _ : state) {
        VString s;
        benchmark::DoNotOptimize(s.SetWide(text.data(), uint32_t(text.size()), kVStringUtf16LE));
        benchmark::DoNotOptimize(s.ConvertTo(kVStringCp1252));
    }
    // Two bytes per unit, so the rate is in UTF-16 input bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}
BENCHMARK(BM_ConvertUtf16ToCp1252)->Arg(16)->Arg(1 << 20);

// A left-to-right walk of a UTF-8 text: the position cache makes each step O(1),
// so the time per character must not grow with the text.
void BM_GetCharAtUtf8Sequential(benchmark::State& state) {
    const std::string text = Utf8Text(SizeOf(state));
    VString s;
    // SkipWithError does not return from here; it makes the timed loop below run no passes.
    if (s.SetBytes(text.data(), uint32_t(text.size()), kVStringUtf8))
        state.SkipWithError("set failed");
    // Taken before timing starts, so the first count of the characters is not measured; 16 bytes
    // give 10 characters.
    const uint32_t count = s.GetLength();
    for (auto _ : state) {
        uint32_t sum = 0;
        // Every pass goes back to index 0 after the last one ended at the final character.
        for (uint32_t i = 0; i < count; ++i)
            sum += s.GetCharAt(i);
        benchmark::DoNotOptimize(sum);
    }
    // Items are characters, not bytes, which makes the two text sizes comparable per character.
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_GetCharAtUtf8Sequential)->Arg(16)->Arg(1 << 20);

void BM_GetCharAtUtf16(benchmark::State& state) {
    const std::u16string text(SizeOf(state) / 2, u'x');
    VString s;
    if (s.SetWide(text.data(), uint32_t(text.size()), kVStringUtf16LE))
        state.SkipWithError("set failed");
    const uint32_t count = s.GetLength();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum += s.GetCharAt(i);
        // Using the sum keeps the reads from being optimized away; as an unsigned value it may
        // wrap.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_GetCharAtUtf16)->Arg(16)->Arg(1 << 20);
} // namespace
