// DynArray, ChunkArray and SmallVec: growth steps, chunk layout, moves across chunks,
// the chunk-table limit and failures that leave the array as it was.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "workbook/base/ChunkArray.h"
#include "workbook/base/DynArray.h"
#include "workbook/engine/tests/PoolTestSupport.h"

namespace {

// Compares instead of subtracting, so two ints far apart cannot overflow; when a is not below b, a
// > b converts to 1 for greater and 0 for equal.
int CompareInt(const void* element, const void* key) {
    int a = *static_cast<const int*>(element), b = *static_cast<const int*>(key);
    return a < b ? -1 : a > b;
}

// Reads through ChunkArrayAt by logical index, so contiguous and chunked arrays give the same
// vector. The result is dereferenced unchecked: every index below count must have an address.
std::vector<int> Contents(const ChunkArray& a) {
    std::vector<int> v;
    for (uint32_t i = 0; i < a.count; ++i) v.push_back(*static_cast<int*>(ChunkArrayAt(&a, i)));
    return v;
}

} // namespace

TEST(DynArray, InsertGrowsByStepAndBinarySearchFindsOrPlaces) {
    DynArray a{sizeof(int), 0, 0, 3, nullptr};
    for (int v : {50, 10, 40, 20, 30}) {
        // No found flag is wanted here, only the place that keeps the order: the five values go in
        // at 0, 0, 1, 1 and 2.
        uint32_t at = DynArrayBinarySearch(&a, &v, CompareInt, nullptr);
        ASSERT_EQ(DynArrayInsertAt(&a, at, &v), kQelOk);
    }
    EXPECT_EQ(a.capacity, 6u); // two steps of 3, never doubled
    std::vector<int> got(static_cast<int*>(a.data), static_cast<int*>(a.data) + a.count);
    EXPECT_EQ(got, (std::vector<int>{10, 20, 30, 40, 50}));
    struct Case {
        int key;
        uint32_t index;
        bool found;
    } cases[] = {{30, 2, true}, {35, 3, false}, {5, 0, false}, {55, 5, false}, {10, 0, true}, {50, 4, true}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a search that leaves the flag
        // unwritten fails the check.
        bool found = !c.found;
        EXPECT_EQ(DynArrayBinarySearch(&a, &c.key, CompareInt, &found), c.index) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    DynArray empty{sizeof(int), 0, 0, 10, nullptr};
    bool found = true;
    EXPECT_EQ(DynArrayBinarySearch(&empty, &cases[0].key, CompareInt, &found), 0u);
    EXPECT_FALSE(found);
    int v = 1;
    // Index 9 lies past the count of 5; an insert may go up to the end but must not leave a gap.
    EXPECT_EQ(DynArrayInsertAt(&a, 9, &v), generalErrUnknownError);
    // With a growth step of 0 an empty array can gain no room, so even a valid index is refused.
    DynArray stuck{sizeof(int), 0, 0, 0, nullptr};
    EXPECT_EQ(DynArrayInsertAt(&stuck, 0, &v), generalErrUnknownError);
    DynArrayFree(&a);
}

TEST(DynArray, FailedGrowthLeavesTheArrayUnchanged) {
    RunWithFailures([](ScopedFailingPool&) -> QelError {
        DynArray a{sizeof(int), 0, 0, 4, nullptr};
        QelError e = kQelOk;
        for (int i = 0; i < 30 && !e; ++i) {
            uint32_t count = a.count, capacity = a.capacity;
            // Each insert goes to the front, so the values stand in reverse: with a count of 4 the
            // slots hold 3, 2, 1, 0, which is count - 1 - k.
            e = DynArrayInsertAt(&a, 0, &i);
            if (e) {
                EXPECT_EQ(a.count, count);
                EXPECT_EQ(a.capacity, capacity);
                for (uint32_t k = 0; k < a.count; ++k)
                    EXPECT_EQ(static_cast<int*>(a.data)[k], int(a.count - 1 - k));
            }
        }
        // Freed on success and on failure alike, so a run leaves nothing behind whichever
        // allocation failed.
        DynArrayFree(&a);
        return e;
    });
}

TEST(SmallVec, PushInsertPop) {
    // The struct holds sizes only. The buffer pointer lives beside it, so calls that may move the
    // buffer take &data, while a pop takes data.
    SmallVec v{sizeof(int), 0, 0};
    void* data = nullptr;
    int out = 0;
    EXPECT_EQ(SmallVecPop(&v, data, &out), generalErrUnknownError);
    for (int i = 0; i < 11; ++i) ASSERT_EQ(SmallVecPush(&v, &data, &i), kQelOk);
    EXPECT_EQ(v.capacity, 20u);
    int minus = -1;
    ASSERT_EQ(SmallVecInsertAt(&v, &data, 0, &minus), kQelOk);
    EXPECT_EQ(static_cast<int*>(data)[0], -1);
    EXPECT_EQ(static_cast<int*>(data)[1], 0);
    // After the front insert the twelve values are -1 to 10, so the pop takes 10 from the end and
    // leaves 11.
    ASSERT_EQ(SmallVecPop(&v, data, &out), kQelOk);
    EXPECT_EQ(out, 10);
    EXPECT_EQ(v.count, 11u);
    EngineFree(data);
}

TEST(ChunkArray, ContiguousGrowsByFiftyWhenChunkSizeIsZero) {
    EngineAllocator al = MemPoolMakeAllocator(SheetAppGetEngineEnv(), nullptr);
    ChunkArray a{&al, sizeof(int), 0, 0, 0, 0, nullptr};
    int v = 7;
    ASSERT_EQ(ChunkArrayInsertAt(&a, 0, &v), kQelOk);
    EXPECT_EQ(a.capacity, 50u);
    EXPECT_EQ(ChunkArrayInsertAt(&a, 2, &v), generalErrUnknownError);
    // The limit is the count, not the capacity: slot 1 is already reserved among the 50 but holds
    // no element.
    EXPECT_EQ(ChunkArrayAt(&a, 1), nullptr);
    ChunkArrayFree(&a);
}

TEST(ChunkArray, ChunkedLayoutAndMovesAcrossChunks) {
    EngineAllocator al = MemPoolMakeAllocator(SheetAppGetEngineEnv(), nullptr);
    ChunkArray a{&al, sizeof(int), 0, 0, 10, 2, nullptr};
    for (int i = 0; i < 30; ++i) ASSERT_EQ(ChunkArrayInsertAt(&a, uint32_t(i), &i), kQelOk);
    auto** table = static_cast<int**>(a.data);
    // A chunk holds 10 * 2 = 20 elements and data is a table of chunk pointers, so index 25 is
    // slot 5 of chunk 1.
    EXPECT_EQ(ChunkArrayAt(&a, 25), table[1] + 5);
    EXPECT_EQ(*static_cast<int*>(ChunkArrayAt(&a, 25)), 25);
    EXPECT_EQ(table[2], nullptr);
    // Inserting at the front of a full first chunk carries its last element into the next chunk.
    int front = -1;
    ASSERT_EQ(ChunkArrayInsertAt(&a, 0, &front), kQelOk);
    // Chunk 0 held 0 to 19; the new front element pushes 19 to logical index 20, the first slot of
    // chunk 1.
    EXPECT_EQ(table[1][0], 19);
    EXPECT_EQ(table[0][0], -1);
    ChunkArrayRemoveAt(&a, 0);
    ChunkArrayRemoveAt(&a, 99); // beyond count: nothing
    std::vector<int> expect(30);
    for (int i = 0; i < 30; ++i) expect[i] = i;
    EXPECT_EQ(Contents(a), expect);
    ChunkArrayFree(&a);
}

TEST(ChunkArray, RandomEditsMatchAVector) {
    EngineAllocator al = MemPoolMakeAllocator(SheetAppGetEngineEnv(), nullptr);
    for (uint32_t factor : {0u, 1u, 3u}) {
        ChunkArray a{&al, sizeof(int), 0, 0, 7, factor, nullptr};
        std::vector<int> model;
        std::mt19937 rng(factor + 1);
        for (int step = 0; step < 3000; ++step) {
            // About two steps in three insert, so some 1000 elements remain, below the 256 * 7 =
            // 1792 that a table of 256 chunks can hold with factor 1.
            if (model.empty() || rng() % 3) {
                // The + 1 lets the index equal the size, so appends are drawn too.
                uint32_t at = uint32_t(rng() % (model.size() + 1));
                int v = int(rng() % 100000);
                ASSERT_EQ(ChunkArrayInsertAt(&a, at, &v), kQelOk);
                model.insert(model.begin() + at, v);
            } else {
                uint32_t at = uint32_t(rng() % model.size());
                ChunkArrayRemoveAt(&a, at);
                model.erase(model.begin() + at);
            }
        }
        EXPECT_EQ(Contents(a), model) << "factor " << factor;
        ASSERT_EQ(ChunkArrayInsertSlots(&a, 3), kQelOk);
        EXPECT_EQ(a.count, model.size() + 3);
        // The three new slots open at the front, which moves the former first element to index 3.
        EXPECT_EQ(*static_cast<int*>(ChunkArrayAt(&a, 3)), model[0]);
        ChunkArrayFree(&a);
    }
}

TEST(ChunkArray, TableOf256ChunksIsTheLimit) {
    EngineAllocator al = MemPoolMakeAllocator(SheetAppGetEngineEnv(), nullptr);
    ChunkArray a{&al, sizeof(int), 0, 0, 10, 1, nullptr};
    for (int i = 0; i < 2560; ++i) ASSERT_EQ(ChunkArrayInsertAt(&a, a.count, &i), kQelOk) << i;
    int v = 0;
    // Index 0 is valid, so the refusal comes from the full table: 256 chunks of 10 * 1 are 2560
    // elements. The checks below show that nothing was shifted before it.
    EXPECT_EQ(ChunkArrayInsertAt(&a, 0, &v), generalErrUnknownError);
    EXPECT_EQ(a.count, 2560u);
    EXPECT_EQ(a.capacity, 2560u);
    EXPECT_EQ(*static_cast<int*>(ChunkArrayAt(&a, 2559)), 2559);
    ChunkArrayFree(&a);
}

TEST(ChunkArray, FailedGrowthKeepsWhatItHad) {
    RunWithFailures([](ScopedFailingPool& fp) -> QelError {
        EngineAllocator al = MemPoolMakeAllocator(fp.pool, nullptr);
        ChunkArray a{&al, sizeof(int), 0, 0, 4, 2, nullptr};
        QelError e = kQelOk;
        for (int i = 0; i < 40 && !e; ++i) {
            // A chunk holds 4 * 2 = 8 elements, so new chunks are needed at i = 0, 8, 16, 24 and
            // 32.
            e = ChunkArrayInsertAt(&a, a.count, &i);
            if (e) {
                // When insert i fails, the i elements before it must still be counted and
                // readable.
                EXPECT_EQ(a.count, uint32_t(i));
                for (int k = 0; k < i; ++k) EXPECT_EQ(*static_cast<int*>(ChunkArrayAt(&a, k)), k);
            }
        }
        ChunkArrayFree(&a);
        return e;
    });
}
