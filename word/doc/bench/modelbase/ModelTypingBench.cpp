// Typing on the model base: each key is a change of its own, with its Start and End notices, the
// selection journals' checks, the undo counters and every journal written through, on the test model
// over its work files. The goal is a ratio, not a time: per key at most 4 times the cost of the plex
// layer's typing with one change per character (the landed plex benchmark's workload, run here in the
// same process on the same machine), reported as the counter "ratio".
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/model/tests/ModelTestWorld.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/streams/DataStream.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr uint32_t kKeys = 2000;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plex layer alone: one character into a text stream and a point plex per change.
double PlexTypingSeconds(uint32_t keys) {
    TestDevice device;
    DocTestWorld world(device.Root());
    std::string plexBytes;
    auto u32 = [&](uint32_t v) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
        plexBytes.append(b, 4);
    };
    const uint32_t textSize = 1u << 20, entries = 5000;
    for (uint32_t i = 0; i < entries; ++i) u32(1000 + i * 200);
    u32(textSize);
    plexBytes.append(size_t(entries) * 2, '\0');
    const uint32_t stories[7] = {textSize, 0, 0, 0, 0, 0, 0};
    if (!world.Open(MakeTestFib(stories, {{16, 0, uint32_t(plexBytes.size())}}), plexBytes, true, 0)) return -1;
    auto* plex = new DPointPlex();
    world.SetObjects({plex});
    if (plex->Init(&world.context, 16)) return -1;
    DStream* text = OpenWorkStream(u"\\Temp\\text.qel", std::string(textSize, 'x'), true);
    double seconds = -1;
    {
        // The window writes what it holds when it goes: it goes before its stream.
        DataStream window;
        if (!text || window.Attach(text, nullptr, 0, 0, kDataStreamUnbounded, 40960, 90))
            return -1;
        const auto start = std::chrono::steady_clock::now();
        uint32_t cp = 500;
        for (uint32_t i = 0; i < keys; ++i) {
            if (world.Step(0, [&]() -> QelError {
                    QelError e = window.Seek(0, int32_t(cp));
                    if (!e)
                        e = window.Insert(1, "a");
                    if (!e)
                        e = plex->OnTextInserted(cp, 1);
                    world.journal.NoteInsertion(cp, 1);
                    return e;
                }))
                return -1;
            ++cp;
        }
        seconds = SecondsSince(start);
        if (window.Flush())
            seconds = -1;
    }
    text->Release();
    world.Close();
    return seconds;
}

void BM_ModelTypingPerKey(benchmark::State& state) {
    double modelSeconds = 0, plexSeconds = 0;
    for (auto _ : state) {
        ModelWorld world;
        world.recorder.keepNotices = false;
        std::u16string body;
        for (int i = 0; i < 2000; ++i) body += u"Some text of a paragraph. ";
        if (!world.WriteDocument("typing.twf", body)) return state.SkipWithError("no document");
        std::unique_ptr<WorkFileTestModel> model;
        if (world.Load(model, "typing.twf")) return state.SkipWithError("no model");
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kKeys; ++i)
            if (model->TestEdit(500 + i, 500 + i, u"a")) return state.SkipWithError("typing failed");
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        modelSeconds += seconds;
        const double baseline = PlexTypingSeconds(kKeys);
        if (baseline <= 0) return state.SkipWithError("no baseline");
        plexSeconds += baseline;
    }
    state.counters["ratio"] = modelSeconds / plexSeconds;
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_ModelTypingPerKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
