// The block manager on a story of a thousand pages (about 3 M characters): a first screen at twenty places,
// scrolling line by line through 2,000 lines, and typing 1,000 characters into a paragraph of 2,000 lines.
// Each is stated against a reference measured in the same run: the first screen of a five-page story.
// Goals (counter "ratio", time of one step over the reference): a first screen anywhere <= 1.5, a scroll
// step <= 0.25, a keystroke <= 0.5. The counters beside them count engine lines and children made.
#include "word/layout/blocks/tests/ManagerTestWorld.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace scribon {

namespace {

// The test canvases record drawing without painting pixels: the layout is measured, not the raster.
void ManagerBenchNoRaster(BlockWorld& world) {
    world.canvasWorld.canvas.Screen()->rasterize = false;
    world.canvasWorld.canvas.Offscreen()->rasterize = false;
}

// The canvases' call logs are emptied before every measured step, so that their growth is not measured.
void ManagerBenchForget(BlockWorld& world) {
    world.canvasWorld.canvas.Screen()->calls.clear();
    world.canvasWorld.canvas.Offscreen()->calls.clear();
}

double ManagerBenchReference() {
    BlockWorld world;
    world.LoadPlain(ManagerStory(15000, false));
    ManagerPane pane(world);
    ManagerBenchNoRaster(world);
    if (pane.Attach() != kQelOk) return 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        ManagerBenchForget(world);
        world.engine.InvalidateLine();
        (void)pane.manager->SetTopPosition(0, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20;
}

void BM_FirstScreenAtTwentyPlaces(benchmark::State& state) {
    const double reference = ManagerBenchReference();
    BlockWorld world;
    world.LoadPlain(ManagerStory(3000000, true));
    ManagerPane pane(world);
    ManagerBenchNoRaster(world);
    if (pane.Attach() != kQelOk || reference <= 0) {
        state.SkipWithError("no layout");
        return;
    }
    std::vector<uint32_t> places;
    const auto& paragraphs = world.model.Story(0).paragraphs;
    for (int i = 0; i < 20; ++i) places.push_back(paragraphs[paragraphs.size() * size_t(i) / 20].start);
    const uint64_t lines0 = world.engine.layoutLineCalls, made0 = pane.manager->childrenCreated;
    int64_t screens = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (uint32_t at : places) {
            ManagerBenchForget(world);
            world.engine.InvalidateLine();
            if (pane.manager->SetTopPosition(at, 0) != kQelOk) state.SkipWithError("layout failed");
            ++screens;
        }
    }
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(screens);
    state.counters["ratio"] = each / reference;
    state.counters["lines_a_screen"] = double(world.engine.layoutLineCalls - lines0) / double(screens);
    state.counters["children_a_screen"] = double(pane.manager->childrenCreated - made0) / double(screens);
}
BENCHMARK(BM_FirstScreenAtTwentyPlaces)->Unit(benchmark::kMillisecond);

void BM_ScrollLineByLine(benchmark::State& state) {
    const double reference = ManagerBenchReference();
    BlockWorld world;
    world.LoadPlain(ManagerStory(3000000, true));
    ManagerPane pane(world);
    ManagerBenchNoRaster(world);
    if (pane.Attach() != kQelOk || reference <= 0) {
        state.SkipWithError("no layout");
        return;
    }
    const uint64_t lines0 = world.engine.layoutLineCalls;
    int64_t steps = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        state.PauseTiming();
        (void)pane.manager->SetTopPosition(0, 0);
        state.ResumeTiming();
        for (int i = 0; i < 2000; ++i) {
            ManagerBenchForget(world);
            int32_t delta = 10;
            if (pane.manager->ScrollBy(1, &delta) != kQelOk) state.SkipWithError("scroll failed");
            ++steps;
        }
    }
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(steps);
    state.counters["ratio"] = each / reference;
    state.counters["lines_a_step"] = double(world.engine.layoutLineCalls - lines0) / double(steps);
}
BENCHMARK(BM_ScrollLineByLine)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TypeIntoALongParagraph(benchmark::State& state) {
    const double reference = ManagerBenchReference();
    BlockWorld world;
    world.LoadPlain(ManagerWords(400) + u"\n" + ManagerWords(80000) + u"\n" + ManagerWords(400));
    world.model.SetSelection(0, {});
    ManagerPane pane(world);
    ManagerBenchNoRaster(world);
    if (pane.Attach(4000, 0) != kQelOk || reference <= 0) {
        state.SkipWithError("no layout");
        return;
    }
    const uint64_t lines0 = world.engine.layoutLineCalls;
    int64_t keys = 0;
    double typing = 0;
    uint32_t at = 4100;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            DDataChangeEntry change{};
            world.model.InsertText(0, at++, u"k", &change);
            ManagerBenchForget(world);
            const auto t0 = std::chrono::steady_clock::now();
            if (pane.manager->OnTextChanged(&change) != kQelOk) state.SkipWithError("edit failed");
            typing += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++keys;
        }
    }
    state.counters["ratio"] = typing / double(keys) / reference;
    state.counters["lines_a_key"] = double(world.engine.layoutLineCalls - lines0) / double(keys);
}
BENCHMARK(BM_TypeIntoALongParagraph)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
