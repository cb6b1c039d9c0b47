// Typing into a large document: 100,000 single-character insertions into a 10 MB text stream with a
// point plex of 50,000 entries after the typing point. The plex's shift is deferred and merged while
// a change lasts, so each change costs one pass over the following CPs, not one per character.
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/streams/DataStream.h"

#include <benchmark/benchmark.h>

namespace scribon {

namespace {

// Times typing at a point that lies before every entry of a point plex. Each pass builds its
// world, plex and text stream with the clock stopped, then runs the insertions in changes of a
// given size, and finally checks, untimed, that the first entry moved by exactly the number of
// insertions. A failing step ends the benchmark with an error.
constexpr uint32_t kTextSize = 10u << 20;
constexpr uint32_t kEntries = 50000;
constexpr uint32_t kInsertions = 100000;

void BM_TypingBeforePointPlex(benchmark::State& state) {
    // 1000 gives 100 changes and 100 gives 1,000. The size has to divide kInsertions, so that the
    // last insertion also closes the last change.
    const uint32_t charactersPerChange = uint32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        DocTestWorld world(device.Root());
        std::string plexBytes;
        auto u32 = [&](uint32_t v) {
            char b[4];
            WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
            plexBytes.append(b, 4);
        };
        // The last entry is 1000 + 49,999 * 200 = 10,000,800, below the closing CP of 10,485,760,
        // so the CPs rise throughout.
        for (uint32_t i = 0; i < kEntries; ++i) u32(1000 + i * 200);
        u32(kTextSize);
        plexBytes.append(size_t(kEntries) * 2, '\0');
        const uint32_t stories[7] = {kTextSize, 0, 0, 0, 0, 0, 0};
        // Pair 16 covers the whole table stream, and Init below is given the same number.
        const std::string fib = MakeTestFib(stories, {{16, 0, uint32_t(plexBytes.size())}});
        if (!world.Open(fib, plexBytes, true, 0)) return state.SkipWithError("no model");
        auto* plex = new DPointPlex();
        world.SetObjects({plex});
        if (plex->Init(&world.context, 16)) return state.SkipWithError("no plex");
        DStream* text = OpenWorkStream(u"\\Temp\\text.qel", std::string(kTextSize, 'x'), true);
        DataStream window;
        if (!text || window.Attach(text, nullptr, 0, 0, kDataStreamUnbounded, 40960, 90))
            return state.SkipWithError("no text");
        state.ResumeTiming();

        // Typing starts 500 before the first entry. Both move by one per key, so the gap stays.
        uint32_t cp = 500;
        for (uint32_t i = 0; i < kInsertions; ++i) {
            if (i % charactersPerChange == 0 && world.messenger.StartChange()) return state.SkipWithError("start");
            if (window.Seek(0, int32_t(cp)) || window.Insert(1, "a") || plex->OnTextInserted(cp, 1))
                return state.SkipWithError("insert");
            ++cp;
            if ((i + 1) % charactersPerChange == 0 && world.messenger.EndChange()) return state.SkipWithError("end");
        }
        if (window.Flush() || world.messenger.EndChange()) return state.SkipWithError("flush");
        state.PauseTiming();
        uint32_t first = 0;
        // Expects 1000 + 100,000 = 101,000.
        if (plex->GetEntry(0, &first, nullptr) || first != 1000 + kInsertions) state.SkipWithError("wrong CP");
        text->Release();
        world.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInsertions);
}
BENCHMARK(BM_TypingBeforePointPlex)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
