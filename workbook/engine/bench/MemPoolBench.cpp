// The pool against malloc for the engine's typical sizes: string and container headers of
// 8 to 64 bytes, cell values, and the occasional large block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"

namespace {

// Measures the engine's pool against malloc, once by churning a set of live blocks and once with a
// 24-byte block freed at once. TypicalSizes makes the request sizes from a fixed seed, so both
// allocators see the same sequence. Churn is the shared loop: each benchmark passes it an allocate
// and a release callable, and it keeps one block per slot from pass to pass.
std::vector<size_t> TypicalSizes(size_t n) {
    std::mt19937 rng(7);
    std::vector<size_t> sizes(n);
    for (size_t& s : sizes) {
        unsigned r = rng() % 100;
        // 70 percent of the sizes are 8 to 47 bytes, 25 percent 48 to 127, and the rest 128 to
        // 2127.
        s = r < 70 ? 8 + rng() % 40 : (r < 95 ? 48 + rng() % 80 : 128 + rng() % 2000);
    }
    return sizes;
}

template <typename Alloc, typename Free>
void Churn(benchmark::State& state, Alloc alloc, Free release) {
    const size_t live = size_t(state.range(0));
    // Four times as many sizes as slots: with 100 slots, slot 0 gets sizes 0, 100, 200 and 300
    // before they repeat.
    std::vector<size_t> sizes = TypicalSizes(live * 4);
    std::vector<void*> blocks(live, nullptr);
    size_t k = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < live; ++i) {
            if (blocks[i]) release(blocks[i]);
            blocks[i] = alloc(sizes[k++ % sizes.size()]);
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    for (void* b : blocks) release(b);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(live));
}

void BM_PoolChurn(benchmark::State& state) {
    MemPool* pool = EngineTestHostPool();
    Churn(state, [pool](size_t n) { return MemPoolAlloc(pool, n); }, [pool](void* b) { MemPoolFree(pool, b); });
}

void BM_MallocChurn(benchmark::State& state) {
    Churn(state, [](size_t n) { return malloc(n); }, [](void* b) { free(b); });
}

void BM_PoolAllocFreeSmall(benchmark::State& state) {
    MemPool* pool = EngineTestHostPool();
    for (auto _ : state) {
        void* b = MemPoolAlloc(pool, 24);
        benchmark::DoNotOptimize(b);
        MemPoolFree(pool, b);
    }
}

void BM_MallocAllocFreeSmall(benchmark::State& state) {
    for (auto _ : state) {
        void* b = malloc(24);
        benchmark::DoNotOptimize(b);
        free(b);
    }
}

} // namespace

BENCHMARK(BM_PoolChurn)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_MallocChurn)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PoolAllocFreeSmall);
BENCHMARK(BM_MallocAllocFreeSmall);
