// The cell store: blocks of 2000, inline then allocated descriptors, pins that keep blocks in
// memory, use order, swapping out and back under memory pressure, and the row-major index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sheet/engine/CellStore.h"
#include "sheet/engine/CellSwap.h"
#include "sheet/engine/WStr.h"
#include "sheet/engine/tests/PoolTestSupport.h"

namespace {

Cell NumberCell(uint32_t column, uint32_t row, double v) {
    Cell c{};
    c.column = column;
    c.row = row;
    CellValueSetNumber(&c.value, v);
    return c;
}

struct Store {
    MemoryFile file;
    EngineFileIo io;
    EngineHost host{};
    CellSwap* swap = nullptr;
    CellBlockStore* store = nullptr;
    CellIndex index{};
    Store() {
        io = MemoryFileIo(&file);
        host.swapFile = io;
        // 16 MB free gives index chunks of 20,000 entries: room for a million cells.
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EXPECT_EQ(CellSwapCreate(&io, nullptr, &swap), kQelOk);
        EXPECT_EQ(CellBlockStoreCreate(&host, swap, &store), kQelOk);
        EXPECT_EQ(CellIndexInit(&host, store, &index), kQelOk);
    }
    ~Store() {
        CellIndexFree(&index);
        CellBlockStoreDestroy(&store);
        CellSwapDestroy(&swap);
    }
    void Append(uint32_t column, uint32_t row, double v) {
        Cell c = NumberCell(column, row, v);
        ASSERT_EQ(CellIndexInsert(&index, index.entries.count, &c), kQelOk);
    }
};

} // namespace

TEST(CellStore, BlocksDescriptorsAndLookup) {
    Store s;
    for (uint32_t i = 0; i < 2001; ++i) s.Append(i % 10, i / 10, i);
    EXPECT_EQ(s.store->inlineUsed, 2) << "the 2001st cell starts a second block";
    QelError code = 1;
    CellHandle h = CellIndexLookup(&s.index, 3, 7, &code);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(code, kQelOk);
    EXPECT_EQ(h->value.value.number, 73);
    EXPECT_EQ(h->pinCount, 2u);
    CellHandle copy = nullptr;
    ASSERT_TRUE(CellHandleCopy(h, &copy));
    EXPECT_EQ(h->pinCount, 3u);
    CellHandleRelease(&copy);
    CellHandleRelease(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(CellIndexLookup(&s.index, 11, 7, &code), nullptr);
    EXPECT_EQ(code, kQelOk);
    EXPECT_EQ(CellIndexFind(&s.index, 0, 999999, &code), s.index.entries.count);
    EXPECT_EQ(CellIndexFind(&s.index, 5, 100, &code), 1005u);
    // Insert in the middle, remove, iterate both ways.
    Cell mid = NumberCell(10, 5, -1);
    ASSERT_EQ(CellIndexInsert(&s.index, CellIndexFind(&s.index, 10, 5, &code), &mid), kQelOk);
    CellHandle found = CellIndexLookup(&s.index, 10, 5, &code);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value.value.number, -1);
    CellHandleRelease(&found);
    CellIndexRemoveAt(&s.index, CellIndexFind(&s.index, 10, 5, &code));
    EXPECT_EQ(CellIndexLookup(&s.index, 10, 5, &code), nullptr);
    CellIndexIter it;
    CellIndexIterBegin(&s.index, &it);
    CellHandle last = CellIndexIterPrev(&it);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->value.value.number, 2000);
    CellHandleRelease(&last);
    CellIndexIterBegin(&s.index, &it);
    uint32_t n = 0;
    for (CellHandle c; (c = CellIndexIterNext(&it, &code)); ++n) CellHandleRelease(&c);
    EXPECT_EQ(n, 2001u);
    CellIndex empty{};
    ASSERT_EQ(CellIndexInit(&s.host, s.store, &empty), kQelOk);
    CellIndexIterBegin(&empty, &it);
    EXPECT_EQ(CellIndexIterPrev(&it), nullptr);
    CellIndexFree(&empty);
}

TEST(CellStore, PinsKeepBlocksAndChangesAreWrittenAgain) {
    Store s;
    for (uint32_t i = 0; i < 4500; ++i) s.Append(0, i, i);
    CellBlock* first = s.store->head;
    QelError code;
    CellHandle held = CellIndexLookup(&s.index, 0, 10, &code);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(CellBlockStoreSwapOut(s.store, held == nullptr ? first : &s.store->inlineBlocks[0]), kQelOk);
    EXPECT_FALSE(s.store->inlineBlocks[0].swappedOut) << "a held cell keeps its block";
    CellHandleRelease(&held);
    ASSERT_EQ(CellBlockStoreSwapOut(s.store, &s.store->inlineBlocks[0]), kQelOk);
    EXPECT_TRUE(s.store->inlineBlocks[0].swappedOut);
    size_t written = s.file.data.size();
    // Reading it back and swapping out unchanged writes nothing; a change writes again.
    CellHandle back = CellIndexLookup(&s.index, 0, 1999, &code);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value.value.number, 1999);
    CellHandleRelease(&back);
    ASSERT_EQ(CellBlockStoreSwapOut(s.store, &s.store->inlineBlocks[0]), kQelOk);
    EXPECT_EQ(s.file.data.size(), written);
    back = CellIndexLookup(&s.index, 0, 5, &code);
    CellValueSetString(&back->value, WStrDup(u"a longer value than a number"));
    back->flags &= uint8_t(~kCellSwapCurrent);
    CellHandleRelease(&back);
    ASSERT_EQ(CellBlockStoreSwapOut(s.store, &s.store->inlineBlocks[0]), kQelOk);
    EXPECT_GT(s.file.data.size(), written);
    back = CellIndexLookup(&s.index, 0, 5, &code);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back->value.value.text), u"a longer value than a number");
    CellHandleRelease(&back);
    // A failing write keeps the block in memory.
    s.file.failWrites = true;
    CellBlock* b = &s.store->inlineBlocks[1];
    EXPECT_EQ(CellBlockStoreSwapOut(s.store, b), vfileErrOutOfStorageSpace);
    EXPECT_FALSE(b->swappedOut);
    s.file.failWrites = false;
}

TEST(CellStore, AMillionCellsUnderMemoryPressure) {
    BudgetAllocator budget;
    budget.limit = 16u << 20; // the index (4 bytes a cell: 4 MB) and a few dozen of the 500 blocks
    EngineAllocator host = BudgetAllocatorMake(&budget);
    MemPool* pool = nullptr;
    ASSERT_EQ(MemPoolCreate(&host, &pool), kQelOk);
    MemPool* previous = EngineTestHostSetPool(pool);
    {
        Store s;
        budget.store = s.store;
        const uint32_t kCells = 1000000;
        for (uint32_t i = 0; i < kCells; ++i) {
            Cell c = NumberCell(i % 100, i / 100, i * 0.5);
            ASSERT_EQ(CellIndexInsert(&s.index, i, &c), kQelOk) << i;
        }
        uint32_t swappedOut = 0, blocks = 0;
        for (CellBlock* b = s.store->head; b; b = b->next, ++blocks) swappedOut += b->swappedOut;
        EXPECT_EQ(blocks, kCells / kCellBlockSize);
        EXPECT_GT(swappedOut, blocks / 2) << "most blocks went to the swap file";
        CellIndexIter it;
        CellIndexIterBegin(&s.index, &it);
        QelError code = kQelOk;
        uint32_t n = 0;
        for (CellHandle c; (c = CellIndexIterNext(&it, &code)); ++n) {
            ASSERT_EQ(c->row, n / 100);
            ASSERT_EQ(c->column, n % 100);
            ASSERT_EQ(c->value.value.number, n * 0.5);
            CellHandleRelease(&c);
        }
        EXPECT_EQ(code, kQelOk);
        EXPECT_EQ(n, kCells);
        EXPECT_LE(budget.peak, budget.limit);
        budget.store = nullptr;
    }
    EngineTestHostSetPool(previous == EngineTestHostPool() ? nullptr : previous);
    MemPoolDestroy(&pool);
    EXPECT_EQ(budget.used, 0u);
}

// Lookups across many index chunks (20,000 entries each here): every chunk's first cell, the cells
// beside it, positions between cells and past the end find their place.
TEST(CellStore, LookupsAcrossManyChunks) {
    Store s;
    constexpr uint32_t kCells = 100000;
    for (uint32_t i = 0; i < kCells; ++i) s.Append(i % 10, i / 10, i);
    const uint32_t per = s.index.entries.chunkSize * s.index.entries.chunkFactor;
    ASSERT_LT(per * 3, kCells) << "the test needs several chunks";
    QelError code = 1;
    for (uint32_t k = 0; k * per < kCells; ++k) {
        for (uint32_t i : {k * per, k * per + 1, k * per ? k * per - 1 : 0u}) {
            EXPECT_EQ(CellIndexFind(&s.index, i % 10, i / 10, &code), i) << i;
            CellHandle h = CellIndexLookup(&s.index, i % 10, i / 10, &code);
            ASSERT_NE(h, nullptr) << i;
            EXPECT_EQ(h->value.value.number, double(i));
            CellHandleRelease(&h);
        }
        // Column 12 of the chunk's first row lies after that row's ten cells.
        const uint32_t row = k * per / 10;
        EXPECT_EQ(CellIndexFind(&s.index, 12, row, &code), (row + 1) * 10) << row;
        EXPECT_EQ(CellIndexLookup(&s.index, 12, row, &code), nullptr);
    }
    EXPECT_EQ(CellIndexFind(&s.index, 0, kCells, &code), kCells);
    EXPECT_EQ(code, kQelOk);
}

// A new block whose number finds no room in the store's list of blocks (an allocation failure at
// any step of adding the cell that starts it) leaves the index and the blocks as they were.
TEST(CellStore, AFailedNewBlockLeavesTheIndexAsItWas) {
    ScopedFailingPool pool;
    Store s;
    const uint32_t kCells = 64 * kCellBlockSize; // the list's first 64 places all taken
    for (uint32_t i = 0; i < kCells; ++i)
        s.Append(i % 10, i / 10, i);
    ASSERT_EQ(s.store->blockCount, 64u);
    uint32_t failures = 0;
    for (int64_t n = 1; n < 100; ++n) {
        pool.FailAt(n, true);
        Cell c = NumberCell(0, kCells, 1.5);
        const QelError e = CellIndexInsert(&s.index, kCells, &c);
        pool.Heal();
        if (e == kQelOk)
            break;
        ++failures;
        EXPECT_EQ(e, generalErrMemoryError) << n;
        EXPECT_EQ(s.index.entries.count, kCells) << n;
        EXPECT_EQ(s.store->blockCount, 64u) << n;
        QelError code = 1;
        CellHandle last = CellIndexGetAt(&s.index, kCells - 1, &code);
        ASSERT_NE(last, nullptr) << n;
        EXPECT_EQ(last->value.value.number, double(kCells - 1)) << n;
        CellHandleRelease(&last);
    }
    EXPECT_GT(failures, 0u);
    ASSERT_EQ(s.index.entries.count, kCells + 1);
    EXPECT_EQ(s.store->blockCount, 65u);
    QelError code = 1;
    CellHandle added = CellIndexLookup(&s.index, 0, kCells, &code);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->value.value.number, 1.5);
    CellHandleRelease(&added);
}

// When memory runs short the block used longest ago goes out first: a block just read stays, and
// one read again moves behind the others.
TEST(CellStore, MemoryRunningShortSwapsOutTheLeastRecentlyUsedBlock) {
    struct Case {
        const char* name;
        std::vector<uint32_t> read; // blocks read in this order after all five were filled
        uint32_t out;               // the block swapped out
    };
    const Case cases[] = {
        {"nothing read: the first filled", {}, 0},
        {"the block just read stays", {0}, 1},
        {"the one read longest ago", {3, 0, 1, 2, 4}, 3},
        {"read again, a block moves behind the others", {0, 1, 0, 2, 3, 4, 1}, 0},
    };
    // An allocation that succeeds once a block has gone out.
    struct Host {
        CellBlockStore* store;
        static void* Alloc(void* user, size_t size) {
            const CellBlockStore* s = static_cast<Host*>(user)->store;
            for (uint32_t i = 0; i < s->blockCount; ++i)
                if (s->blocks[i]->swappedOut)
                    return malloc(size);
            return nullptr;
        }
    };
    for (const Case& c : cases) {
        Store s;
        for (uint32_t i = 0; i < 5 * kCellBlockSize; ++i)
            s.Append(0, i, i);
        ASSERT_EQ(s.store->blockCount, 5u) << c.name;
        for (uint32_t block : c.read) {
            QelError code = 1;
            CellHandle h = CellIndexGetAt(&s.index, block * kCellBlockSize + 7, &code);
            ASSERT_NE(h, nullptr) << c.name;
            CellHandleRelease(&h);
        }
        Host host{s.store};
        EngineAllocator allocator{Host::Alloc, nullptr, nullptr, nullptr, &host};
        void* block = CellBlockStoreAllocWithEviction(s.store, &allocator, 64);
        ASSERT_NE(block, nullptr) << c.name;
        free(block);
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(s.store->blocks[i]->swappedOut, i == c.out) << c.name << " block " << i;
    }
}
