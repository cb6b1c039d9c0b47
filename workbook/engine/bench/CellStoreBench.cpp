// Filling a million cells and reading them back in row order, with all of them in memory and
// with a host budget that forces blocks out to the swap file; the peak host memory is reported.
#include <benchmark/benchmark.h>

#include "workbook/engine/CellStore.h"
#include "workbook/engine/CellSwap.h"
#include "workbook/engine/testing/EngineTestHost.h"

namespace {

// Each iteration builds its own budget, pool, swap, store and index, so nothing carries over from
// one pass to the next.
void FillAndRead(benchmark::State& state, size_t limit) {
    const uint32_t kCells = 1000000;
    size_t peak = 0;
    for (auto _ : state) {
        BudgetAllocator budget;
        budget.limit = limit;
        EngineAllocator host = BudgetAllocatorMake(&budget);
        MemPool* pool = nullptr;
        if (MemPoolCreate(&host, &pool) != kQelOk) state.SkipWithError("no pool");
        MemPool* previous = EngineTestHostSetPool(pool);
        {
            MemoryFile file;
            EngineHost engineHost{};
            engineHost.swapFile = MemoryFileIo(&file);
            engineHost.allocator = MemPoolMakeAllocator(pool, [] { return uint64_t(16) << 20; });
            CellSwap* swap = nullptr;
            CellBlockStore* store = nullptr;
            CellIndex index{};
            // The order matters: the store is created on the swap and the index on the store. A
            // nonzero code stops the chain at the first failure.
            if (CellSwapCreate(&engineHost.swapFile, nullptr, &swap) || CellBlockStoreCreate(&engineHost, swap, &store) ||
                CellIndexInit(&engineHost, store, &index)) {
                state.SkipWithError("no store");
                break;
            }
            budget.store = store;
            for (uint32_t i = 0; i < kCells; ++i) {
                Cell c{};
                // Cells go in row by row, 100 to a row: i = 12345 lands in row 123, column 45.
                // Since i is also the insert position, each cell is appended.
                c.column = i % 100;
                c.row = i / 100;
                CellValueSetNumber(&c.value, i);
                if (CellIndexInsert(&index, i, &c) != kQelOk) {
                    state.SkipWithError("insert failed");
                    break;
                }
            }
            CellIndexIter it;
            CellIndexIterBegin(&index, &it);
            double sum = 0;
            QelError code = kQelOk;
            // Each handle is released before the next is fetched, so this loop holds one cell at a
            // time.
            for (CellHandle c; (c = CellIndexIterNext(&it, &code));) {
                sum += c->value.value.number;
                CellHandleRelease(&c);
            }
            benchmark::DoNotOptimize(sum);
            // Cleared first so that the budget keeps no pointer to the destroyed store; teardown
            // then runs in reverse order of creation.
            budget.store = nullptr;
            CellIndexFree(&index);
            CellBlockStoreDestroy(&store);
            CellSwapDestroy(&swap);
        }
        // The host must stop using this pool before it is destroyed.
        EngineTestHostSetPool(previous == EngineTestHostPool() ? nullptr : previous);
        MemPoolDestroy(&pool);
        peak = budget.peak;
    }
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.counters["limit_MB"] = double(limit) / (1 << 20);
}

// A limit of 1 TiB, reported as 1048576 in limit_MB.
void BM_MillionCellsInMemory(benchmark::State& state) { FillAndRead(state, size_t(1) << 40); }
// 40 MiB leaves about 42 bytes of budget per cell.
void BM_MillionCellsSwapping(benchmark::State& state) { FillAndRead(state, size_t(40) << 20); }

} // namespace

BENCHMARK(BM_MillionCellsInMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MillionCellsSwapping)->Unit(benchmark::kMillisecond)->Iterations(1);
