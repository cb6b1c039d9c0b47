// A long text block typed into and scrolled, beside the same block laid out afresh at the same place in the
// same run. Goal: the counter "ratio" (one keystroke and one scroll step, over one fresh layout of the
// shown part) stays at or below 0.25: an edit or a scroll step costs a small part of what a new screen costs.
#include "word/layout/blocks/tests/BlockTestWorld.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace scribon {

namespace {

std::u16string BlocksBenchText() {
    std::u16string text;
    for (int i = 0; i < 4000; ++i) text += (i % 7 == 3) ? u"paragraphs " : u"word ";
    return text;
}

std::unique_ptr<DTextBlock> BlocksBenchShown(BlockWorld& world, uint32_t top) {
    auto block = std::make_unique<DTextBlock>();
    if (world.Make(block.get(), 0, world.StoryEnd(), 240) != kQelOk) return nullptr;
    const BlockPlacement p{0, 0, 240, 0, 0, kBlockUnknown, top, 0};
    if (block->SetRects(&p, &p) != kQelOk) return nullptr;
    int32_t grow = 320;
    if (block->Resize(kEdgeBottom, &grow, 320) != kQelOk) return nullptr;
    return block;
}

// The test canvases log every call; the logs are emptied before each measured step, so that their growth
// is not what is measured.
void BlocksBenchForget(BlockWorld& world) {
    world.canvasWorld.canvas.Screen()->calls.clear();
    world.canvasWorld.canvas.Offscreen()->calls.clear();
}

void BM_TypeAndScrollInALongBlock(benchmark::State& state) {
    BlockWorld world;
    world.LoadPlain(BlocksBenchText());
    world.shifter.room = 0;
    // The reference, the shown part of the block laid out afresh, is timed beside every step (once before the
    // first one too), so that a machine busy with other work slows both alike.
    std::chrono::steady_clock::duration freshTime{};
    int64_t freshCount = 0;
    const auto layOutAfresh = [&]() {
        BlocksBenchForget(world);
        world.engine.InvalidateLine();
        const auto t0 = std::chrono::steady_clock::now();
        auto fresh = BlocksBenchShown(world, 10000);
        benchmark::DoNotOptimize(fresh.get());
        freshTime += std::chrono::steady_clock::now() - t0;
        ++freshCount;
        world.engine.InvalidateLine();
    };
    layOutAfresh();
    auto block = BlocksBenchShown(world, 10000);
    if (!block) {
        state.SkipWithError("the block could not be shown");
        return;
    }
    uint32_t at = 10100;
    int64_t steps = 0;
    // The double's own edit copies the whole story: only the block's work is the step.
    std::chrono::steady_clock::duration blockTime{};
    for (auto _ : state) {
        BlocksBenchForget(world);
        DDataChangeEntry change{};
        world.model.InsertText(0, at++, u"x", &change);
        const auto t1 = std::chrono::steady_clock::now();
        QelError e = block->OnTextChanged(&change);
        int32_t allowed = 0;
        if (e == kQelOk) e = block->Scroll(0, 1, 3, &allowed, nullptr);
        int32_t delta = allowed;
        if (e == kQelOk) e = block->Resize(kEdgeTop, &delta, delta);
        delta = allowed;
        if (e == kQelOk) e = block->Resize(kEdgeBottom, &delta, delta);
        blockTime += std::chrono::steady_clock::now() - t1;
        if (e != kQelOk) {
            state.SkipWithError("an edit or a scroll failed");
            return;
        }
        ++steps;
        layOutAfresh();
    }
    const double fresh = std::chrono::duration<double>(freshTime).count() / double(freshCount);
    const double step = std::chrono::duration<double>(blockTime).count() /
                        double(std::max<int64_t>(steps, 1));
    state.counters["ratio"] = fresh > 0 ? step / fresh : 0;
    state.counters["lines"] = double(block->linesBroken);
}

} // namespace

BENCHMARK(BM_TypeAndScrollInALongBlock)->Unit(benchmark::kMicrosecond);

}  // namespace scribon
