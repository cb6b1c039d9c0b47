// The cell store: blocks of 2000, inline then allocated descriptors, pins that keep blocks in
// memory, use order, swapping out and back under memory pressure, and the row-major index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "workbook/engine/CellStore.h"
#include "workbook/engine/CellSwap.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"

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
    // A few dozen of the 500 blocks, and two blocks but a little: the index of a sheet read in
    // order takes a few bytes a block, so it never crowds the blocks out of the budget.
    for (const size_t limit : {size_t(16) << 20, size_t(2) << 20}) {
        SCOPED_TRACE(limit);
        BudgetAllocator budget;
        budget.limit = limit;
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
            uint32_t swappedOut = 0, blocks = s.store->blockCount;
            for (uint32_t k = 0; k < blocks; ++k)
                swappedOut += s.store->blocks[k]->swappedOut;
            EXPECT_EQ(blocks, kCells / kCellBlockSize);
            EXPECT_GT(swappedOut, blocks / 2) << "most blocks went to the swap file";
            // The eviction list holds exactly the blocks in memory, in both directions.
            uint32_t listed = 0;
            for (CellBlock *b = s.store->head, *previous = nullptr; b; previous = b, b = b->next, ++listed) {
                EXPECT_FALSE(b->swappedOut) << b->number;
                EXPECT_EQ(b->previous, previous) << b->number;
                if (!b->next)
                    EXPECT_EQ(s.store->tail, b);
            }
            EXPECT_EQ(listed, blocks - swappedOut);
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
}

// Lookups across many index segments (a run of 2,000 a block here): every segment's first cell,
// the cells beside it, positions between cells and past the end find their place.
TEST(CellStore, LookupsAcrossManySegments) {
    Store s;
    constexpr uint32_t kCells = 100000;
    for (uint32_t i = 0; i < kCells; ++i) s.Append(i % 10, i / 10, i);
    ASSERT_GT(s.index.entries.segmentCount, 3u) << "the test needs several segments";
    QelError code = 1;
    for (uint32_t k = 0; k < s.index.entries.segmentCount; ++k) {
        const uint32_t start = s.index.entries.segments[k].start;
        for (uint32_t i : {start, start + 1, start ? start - 1 : 0u}) {
            EXPECT_EQ(CellIndexFind(&s.index, i % 10, i / 10, &code), i) << i;
            CellHandle h = CellIndexLookup(&s.index, i % 10, i / 10, &code);
            ASSERT_NE(h, nullptr) << i;
            EXPECT_EQ(h->value.value.number, double(i));
            CellHandleRelease(&h);
        }
        // Column 12 of the segment's first row lies after that row's ten cells.
        const uint32_t row = start / 10;
        EXPECT_EQ(CellIndexFind(&s.index, 12, row, &code), (row + 1) * 10) << row;
        EXPECT_EQ(CellIndexLookup(&s.index, 12, row, &code), nullptr);
    }
    EXPECT_EQ(CellIndexFind(&s.index, 0, kCells, &code), kCells);
    EXPECT_EQ(code, kQelOk);
}

// Cells typed into the middle of a sheet whose blocks are all swapped out, each insertion first
// comparing with the sheet's last cell (as a file's cell insertion does): the lookups read back the
// blocks the cells go between and the last one, not the blocks a halving over the sheet would pass.
TEST(CellStore, InsertionsInTheMiddleReadBackOnlyTheBlocksBesideThem) {
    Store s;
    constexpr uint32_t kRows = 10000; // ten columns: 50 blocks
    for (uint32_t i = 0; i < kRows * 10; ++i)
        s.Append(i % 10, i / 10, i);
    const auto resident = [&] {
        uint32_t n = 0;
        for (uint32_t k = 0; k < s.store->blockCount; ++k)
            n += !s.store->blocks[k]->swappedOut;
        return n;
    };
    const auto swapOutAll = [&] {
        for (uint32_t k = 0; k < s.store->blockCount; ++k)
            ASSERT_EQ(CellBlockStoreSwapOut(s.store, s.store->blocks[k]), kQelOk);
        ASSERT_EQ(resident(), 0u);
    };
    QelError code = kQelOk;
    for (uint32_t row = 5000; row < 5100; ++row)
        for (uint32_t column : {10u, 11u}) {
            // The first one halves over the sheet; the rest start beside it.
            if (row == 5000 && column == 11)
                swapOutAll();
            CellHandle last = CellIndexGetAt(&s.index, s.index.entries.count - 1, &code);
            ASSERT_NE(last, nullptr);
            CellHandleRelease(&last);
            const uint32_t at = CellIndexFind(&s.index, column, row, &code);
            ASSERT_EQ(code, kQelOk);
            ASSERT_EQ(at, (row + 1) * 10 + (row - 5000) * 2 + (column - 10)) << row << " " << column;
            Cell c = NumberCell(column, row, -1);
            ASSERT_EQ(CellIndexInsert(&s.index, at, &c), kQelOk);
        }
    // The last block, the one holding rows 5000-5099, the next one (where the next row begins) and
    // the new cells' block.
    EXPECT_LE(resident(), 4u);
    for (uint32_t row = 4999; row <= 5100; ++row) {
        const uint32_t before = row <= 5000 ? 0 : (row - 5000) * 2;
        EXPECT_EQ(CellIndexFind(&s.index, 0, row, &code), row * 10 + before) << row;
    }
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

namespace {

// Every position of the index against the cells a plain list says it holds, and the segments'
// own bookkeeping: starts that follow each other, no empty segment, counts that add up.
void ExpectIndexHolds(CellIndex* index, const std::vector<std::pair<uint32_t, uint32_t>>& cells, const char* when) {
    const CellIndexEntries& e = index->entries;
    ASSERT_EQ(e.count, cells.size()) << when;
    uint32_t next = 0;
    for (uint32_t k = 0; k < e.segmentCount; ++k) {
        ASSERT_EQ(e.segments[k].start, next) << when << " segment " << k;
        ASSERT_GT(e.segments[k].count, 0u) << when << " segment " << k;
        ASSERT_LE(e.segments[k].count, kCellIndexSegmentMost) << when << " segment " << k;
        next += e.segments[k].count;
    }
    ASSERT_EQ(next, e.count) << when;
    CellIndexIter it;
    CellIndexIterBegin(index, &it);
    QelError code = kQelOk;
    uint32_t n = 0;
    for (CellHandle c; (c = CellIndexIterNext(&it, &code)); ++n) {
        ASSERT_LT(n, cells.size()) << when;
        ASSERT_EQ(c->row, cells[n].first) << when << " position " << n;
        ASSERT_EQ(c->column, cells[n].second) << when << " position " << n;
        ASSERT_EQ(c->value.value.number, double(c->row * 100 + c->column)) << when << " position " << n;
        CellHandleRelease(&c);
    }
    ASSERT_EQ(code, kQelOk) << when;
    ASSERT_EQ(n, cells.size()) << when;
}

} // namespace

// A sheet read in order costs its index a run a block, whatever its size; cells typed into it and
// taken out (at the start, the end and inside runs, in held segments, until segments split) keep
// every position, lookup and walk equal to a plain sorted list.
TEST(CellStore, IndexRunsStayInStepWithEveryInsertAndRemoval) {
    Store s;
    std::vector<std::pair<uint32_t, uint32_t>> cells; // (row, column), sorted
    auto add = [&](uint32_t column, uint32_t row) {
        QelError code = kQelOk;
        const uint32_t at = CellIndexFind(&s.index, column, row, &code);
        ASSERT_EQ(code, kQelOk);
        const auto model = std::lower_bound(cells.begin(), cells.end(), std::make_pair(row, column));
        ASSERT_EQ(at, uint32_t(model - cells.begin())) << row << "," << column;
        Cell c = NumberCell(column, row, row * 100 + column);
        ASSERT_EQ(CellIndexInsert(&s.index, at, &c), kQelOk);
        cells.insert(model, {row, column});
    };
    constexpr uint32_t kRows = 3000;
    for (uint32_t row = 0; row < kRows; ++row)
        for (uint32_t column = 0; column < 20; column += 2) add(column, row);
    EXPECT_EQ(s.index.entries.segmentCount, s.store->blockCount) << "a run a block";
    ASSERT_NO_FATAL_FAILURE(ExpectIndexHolds(&s.index, cells, "read in order"));

    struct Step {
        const char* name;
        uint32_t count;
        int kind; // 0 insert at random, 1 remove at random, 2 remove first and last of a segment
    };
    const Step steps[] = {
        {"a held segment split", 30000, 3},
        {"removals inside runs", 400, 1},
        {"insertions", 3000, 0},
        {"segment ends", 200, 2},
        {"removals", 3000, 1},
    };
    srand(7);
    for (const Step& step : steps) {
        const uint32_t segmentsBefore = s.index.entries.segmentCount;
        for (uint32_t i = 0; i < step.count; ++i) {
            if (step.kind == 0 || step.kind == 3) {
                // Kind 3 fills the rows of one block: its segment grows past the most it holds.
                const uint32_t row = step.kind == 3 ? 1000 + uint32_t(rand() % 200) : uint32_t(rand() % (kRows + 50));
                const uint32_t column = uint32_t(rand() % 21);
                if (std::binary_search(cells.begin(), cells.end(), std::make_pair(row, column))) continue;
                ASSERT_NO_FATAL_FAILURE(add(column, row)) << step.name;
            } else {
                uint32_t at = uint32_t(rand()) % uint32_t(cells.size());
                if (step.kind == 2) {
                    const CellIndexSegment& seg = s.index.entries.segments[at % s.index.entries.segmentCount];
                    at = i % 2 ? seg.start : seg.start + seg.count - 1;
                }
                CellIndexRemoveAt(&s.index, at);
                cells.erase(cells.begin() + at);
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectIndexHolds(&s.index, cells, step.name));
        if (step.kind == 1 || step.kind == 3)
            EXPECT_GT(s.index.entries.segmentCount, segmentsBefore) << step.name << ": runs or a held segment split";
        for (int probe = 0; probe < 200; ++probe) {
            const uint32_t row = uint32_t(rand() % (kRows + 60)), column = uint32_t(rand() % 22);
            QelError code = 1;
            CellHandle h = CellIndexLookup(&s.index, column, row, &code);
            EXPECT_EQ(h != nullptr, std::binary_search(cells.begin(), cells.end(), std::make_pair(row, column)))
                << step.name << " " << row << "," << column;
            if (h) EXPECT_EQ(h->value.value.number, double(row * 100 + column));
            CellHandleRelease(&h);
        }
    }
    uint32_t held = 0;
    for (uint32_t k = 0; k < s.index.entries.segmentCount; ++k) held += s.index.entries.segments[k].places != nullptr;
    EXPECT_GT(held, 0u);
}

// An insertion inside a run whose memory fails at any step leaves every position as it was, and
// nothing of the cell stays behind.
TEST(CellStore, AFailedInsertionInsideARunLeavesTheIndexAsItWas) {
    ScopedFailingPool pool;
    Store s;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    for (uint32_t row = 0; row < 4000; ++row)
        for (uint32_t column = 0; column < 10; column += 2) {
            s.Append(column, row, row * 100 + column);
            cells.push_back({row, column});
        }
    uint32_t failures = 0;
    for (int64_t n = 1; n < 100; ++n) {
        const uint32_t row = uint32_t(n * 397 % 4000), column = 3; // inside runs of many blocks
        QelError code = kQelOk;
        const uint32_t at = CellIndexFind(&s.index, column, row, &code);
        ASSERT_EQ(code, kQelOk);
        Cell c = NumberCell(column, row, row * 100 + column);
        pool.FailAt(1, true);
        const QelError e = CellIndexInsert(&s.index, at, &c);
        pool.Heal();
        if (e == kQelOk) {
            cells.insert(std::lower_bound(cells.begin(), cells.end(), std::make_pair(row, column)), {row, column});
            continue;
        }
        ++failures;
        EXPECT_EQ(e, generalErrMemoryError) << n;
        ASSERT_NO_FATAL_FAILURE(ExpectIndexHolds(&s.index, cells, "after a failed insertion"));
        // Once the memory is there the same insertion goes through.
        ASSERT_EQ(CellIndexInsert(&s.index, at, &c), kQelOk) << n;
        cells.insert(std::lower_bound(cells.begin(), cells.end(), std::make_pair(row, column)), {row, column});
    }
    EXPECT_GT(failures, 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectIndexHolds(&s.index, cells, "at the end"));
}

namespace {

// A heap held by other things: every request is refused, however many blocks go out.
struct SpentHeap {
    int asked = 0;
    EngineAllocator allocator{};
    SpentHeap() {
        allocator.alloc = [](void* user, size_t) -> void* {
            ++static_cast<SpentHeap*>(user)->asked;
            return nullptr;
        };
        allocator.realloc = [](void* user, void*, size_t) -> void* {
            ++static_cast<SpentHeap*>(user)->asked;
            return nullptr;
        };
        allocator.user = this;
    }
};

std::vector<bool> OutBlocks(const CellBlockStore* store) {
    std::vector<bool> out;
    for (uint32_t k = 0; k < store->blockCount; ++k) out.push_back(store->blocks[k]->swappedOut != 0);
    return out;
}

// A sheet of `blocks` full blocks, `columns` cells a row numbered in order, every block swapped out.
void FillSwappedOut(Store& s, uint32_t blocks, uint32_t columns) {
    for (uint32_t i = 0; i < blocks * kCellBlockSize; ++i) s.Append(i % columns, i / columns, i);
    for (uint32_t k = 0; k < blocks; ++k) ASSERT_EQ(CellBlockStoreSwapOut(s.store, s.store->blocks[k]), kQelOk);
}

// Counts the blocks read back into memory since the last count.
struct BlockReads {
    const CellBlockStore* store;
    std::vector<bool> before = OutBlocks(store);
    uint32_t reads = 0;
    void Count() {
        const std::vector<bool> now = OutBlocks(store);
        for (size_t k = 0; k < now.size(); ++k) reads += before[k] && !now[k];
        before = now;
    }
};

} // namespace

// When swapping out cannot make room (the heap is held by other things), the block used last and
// the blocks of held cells stay in memory, and the next requests go to the heap alone until another
// block comes in: swapping out the block a walk is in would only read it back at its next cell.
TEST(CellStore, ASpentHeapKeepsTheBlockInUse) {
    Store s;
    for (uint32_t i = 0; i < 5 * kCellBlockSize; ++i) s.Append(i % 10, i / 10, i);
    QelError code = kQelOk;
    CellHandle held = CellIndexLookup(&s.index, 3, 450, &code); // block 2
    ASSERT_NE(held, nullptr);
    CellHandle used = CellIndexLookup(&s.index, 5, 700, &code); // block 3, used last
    ASSERT_NE(used, nullptr);
    CellHandleRelease(&used);
    SpentHeap heap;
    EXPECT_EQ(CellBlockStoreAllocWithEviction(s.store, &heap.allocator, 64), nullptr);
    EXPECT_EQ(OutBlocks(s.store), (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(heap.asked, 4) << "once before the walk and once after each block that went out";
    EXPECT_EQ(CellBlockStoreReallocWithEviction(s.store, &heap.allocator, nullptr, 64), nullptr);
    EXPECT_EQ(heap.asked, 5) << "a spent heap is not walked again";
    // A block read back makes the walk worth trying again: the one used before it goes.
    CellHandle back = CellIndexLookup(&s.index, 0, 10, &code); // block 0
    ASSERT_NE(back, nullptr);
    CellHandleRelease(&back);
    EXPECT_EQ(CellBlockStoreAllocWithEviction(s.store, &heap.allocator, 64), nullptr);
    EXPECT_EQ(OutBlocks(s.store), (std::vector<bool>{false, true, false, true, true}));
    // Once the held cell is released its block can go too.
    CellHandleRelease(&held);
    back = CellIndexLookup(&s.index, 0, 900, &code); // block 4
    ASSERT_NE(back, nullptr);
    CellHandleRelease(&back);
    EXPECT_EQ(CellBlockStoreAllocWithEviction(s.store, &heap.allocator, 64), nullptr);
    EXPECT_EQ(OutBlocks(s.store), (std::vector<bool>{true, true, true, true, false}));
}

// A calculation's walk through a sheet in a spent heap: each formula cell held while the cells of
// its row are looked up and the evaluation allocates between the lookups. Every block is read back
// once; a lookup near a block's end does not read the next block back (which the next allocation
// would send out again), so the walk costs what a walk through memory costs plus one read a block.
TEST(CellStore, AWalkInASpentHeapReadsEachBlockOnce) {
    Store s;
    constexpr uint32_t kBlocks = 12, kColumns = 10;
    ASSERT_NO_FATAL_FAILURE(FillSwappedOut(s, kBlocks, kColumns));
    SpentHeap heap;
    BlockReads blockReads{s.store};
    const auto countReads = [&] { blockReads.Count(); };
    QelError code = kQelOk;
    for (uint32_t row = 0; row < kBlocks * kCellBlockSize / kColumns; ++row) {
        CellHandle formula = CellIndexLookup(&s.index, kColumns - 1, row, &code);
        ASSERT_NE(formula, nullptr) << row;
        countReads();
        for (uint32_t column = 0; column + 1 < kColumns; ++column) {
            CellHandle c = CellIndexLookup(&s.index, column, row, &code);
            ASSERT_NE(c, nullptr) << row << " " << column;
            ASSERT_EQ(c->value.value.number, double(row * kColumns + column));
            CellHandleRelease(&c);
            countReads();
            EXPECT_EQ(CellBlockStoreAllocWithEviction(s.store, &heap.allocator, 32), nullptr);
        }
        CellHandleRelease(&formula);
    }
    EXPECT_EQ(code, kQelOk);
    EXPECT_EQ(blockReads.reads, kBlocks);
    EXPECT_LE(s.store->resident, 2u);
}

// The same walk where each row's formula also reads the one above (a running total): at a block's
// first row that cell lies in the block before, which the walk has just used; finding it there, and
// not by a halving over the whole sheet that reads a block back at each step, keeps the walk at one
// read a block. Cells before and after the walk's place are found as before.
TEST(CellStore, AWalkReadingTheRowAboveReadsEachBlockOnce) {
    Store s;
    constexpr uint32_t kBlocks = 12, kColumns = 10, kRows = kBlocks * kCellBlockSize / kColumns;
    ASSERT_NO_FATAL_FAILURE(FillSwappedOut(s, kBlocks, kColumns));
    SpentHeap heap;
    BlockReads blockReads{s.store};
    const auto countReads = [&] { blockReads.Count(); };
    QelError code = kQelOk;
    const auto expectCell = [&](uint32_t column, uint32_t row) {
        CellHandle c = CellIndexLookup(&s.index, column, row, &code);
        ASSERT_NE(c, nullptr) << row << " " << column;
        EXPECT_EQ(c->value.value.number, double(row * kColumns + column));
        CellHandleRelease(&c);
    };
    for (uint32_t row = 0; row < kRows; ++row) {
        CellHandle formula = CellIndexLookup(&s.index, kColumns - 1, row, &code);
        ASSERT_NE(formula, nullptr) << row;
        countReads();
        if (row > 0) ASSERT_NO_FATAL_FAILURE(expectCell(kColumns - 1, row - 1));
        countReads();
        EXPECT_EQ(CellBlockStoreAllocWithEviction(s.store, &heap.allocator, 32), nullptr);
        for (uint32_t column = 0; column + 1 < kColumns; ++column) {
            ASSERT_NO_FATAL_FAILURE(expectCell(column, row));
            countReads();
            EXPECT_EQ(CellBlockStoreAllocWithEviction(s.store, &heap.allocator, 32), nullptr);
        }
        CellHandleRelease(&formula);
    }
    EXPECT_EQ(code, kQelOk);
    EXPECT_EQ(blockReads.reads, kBlocks);
    // Lookups around the last place used still find every cell, missing ones included.
    const uint32_t rows[] = {0, 1, 199, 200, 201, 399, 400, kRows / 2, kRows - 201, kRows - 200, kRows - 1};
    for (uint32_t row : rows)
        for (uint32_t column : {0u, 5u, kColumns - 1}) {
            ASSERT_NO_FATAL_FAILURE(expectCell(column, row));
            ASSERT_NO_FATAL_FAILURE(expectCell(0, row > 0 ? row - 1 : 0));
            EXPECT_EQ(CellIndexLookup(&s.index, kColumns + 1, row, &code), nullptr) << row;
        }
    EXPECT_EQ(CellIndexFind(&s.index, kColumns + 1, kRows, &code), kBlocks * kCellBlockSize);
    EXPECT_EQ(code, kQelOk);
}
