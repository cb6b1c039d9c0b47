// The engine's memory pool: classes, pages, the capped free list, realloc, compaction and
// retry, failure reporting, and a randomized run under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "workbook/base/MemPool.h"
#include "workbook/engine/tests/PoolTestSupport.h"

TEST(MemPool, SizeClassesAndAlignment) {
    ScopedFailingPool fp;
    MemPool* pool = fp.pool;
    for (size_t size = 0; size < 128; ++size) {
        void* b = MemPoolAlloc(pool, size);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % kMemPoolAlignment, 0u) << size;
        MemPoolSizeClass* cls = pool->classes[size / 4];
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->blockSize, size / 4 * 4 + 4);
        EXPECT_GT(cls->blockSize, size);
        memset(b, 0xAB, cls->blockSize); // the whole block is ours (ASan checks the page bounds)
        MemPoolFree(pool, b);
    }
    EXPECT_EQ(pool->classes[0]->blockSize, 4);
    EXPECT_EQ(pool->classes[31]->blockSize, 128);
    int64_t pagesBefore = PoolPages(pool);
    void* big = MemPoolAlloc(pool, 128);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(PoolPages(pool), pagesBefore) << "128 bytes must come from the host";
    EXPECT_EQ(PoolSlotsInUse(pool), 0);
    MemPoolFree(pool, big);
    EXPECT_EQ(BlocksInUse(fp), 0);
}

TEST(MemPool, FirstPageHoldsTenThenPagesOfHundred) {
    ScopedFailingPool fp;
    void* blocks[11];
    for (void*& b : blocks) ASSERT_NE(b = MemPoolAlloc(fp.pool, 20), nullptr);
    MemPoolSizeClass* cls = fp.pool->classes[5];
    ASSERT_NE(cls->firstPage, nullptr);
    EXPECT_EQ(cls->firstPage->slotCount, 100u);
    ASSERT_NE(cls->firstPage->next, nullptr);
    EXPECT_EQ(cls->firstPage->next->slotCount, 10u);
    EXPECT_EQ(cls->firstPage->next->next, nullptr);
    for (void* b : blocks) MemPoolFree(fp.pool, b);
}

TEST(MemPool, FreeListCapAndRefill) {
    ScopedFailingPool fp;
    // 110 blocks fill the first page of 10 and one page of 100.
    std::vector<void*> blocks(110);
    for (void*& b : blocks) ASSERT_NE(b = MemPoolAlloc(fp.pool, 8), nullptr);
    MemPoolSizeClass* cls = fp.pool->classes[2];
    int64_t pages = PoolPages(fp.pool);
    for (void* b : blocks) MemPoolFree(fp.pool, b);
    EXPECT_EQ(cls->freeCount, 100);
    // The 10 unlisted free slots are found again by the refill: no new page is needed.
    std::vector<void*> again(110);
    for (void*& b : again) ASSERT_NE(b = MemPoolAlloc(fp.pool, 8), nullptr);
    EXPECT_EQ(PoolPages(fp.pool), pages);
    std::sort(blocks.begin(), blocks.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(blocks, again);
    for (void* b : again) MemPoolFree(fp.pool, b);
    EXPECT_EQ(BlocksInUse(fp), 0);
}

TEST(MemPool, ReallocMovesAndBoundsTheCopy) {
    ScopedFailingPool fp;
    auto* b = static_cast<uint8_t*>(MemPoolAlloc(fp.pool, 10));
    for (int i = 0; i < 12; ++i) b[i] = uint8_t(i + 1);
    auto* smaller = static_cast<uint8_t*>(MemPoolRealloc(fp.pool, b, 8));
    ASSERT_NE(smaller, nullptr);
    EXPECT_NE(smaller, b);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(smaller[i], i + 1);
    auto* grown = static_cast<uint8_t*>(MemPoolRealloc(fp.pool, smaller, 200));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(grown[i], i + 1);
    auto* host = static_cast<uint8_t*>(MemPoolRealloc(fp.pool, grown, 4000));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host[7], 8);
    MemPoolFree(fp.pool, host);
    void* fromNull = MemPoolRealloc(fp.pool, nullptr, 16); // the host decides: an allocation
    ASSERT_NE(fromNull, nullptr);
    MemPoolFree(fp.pool, fromNull);
    EXPECT_EQ(BlocksInUse(fp), 0);
}

TEST(MemPool, FailedReallocKeepsTheOldBlock) {
    ScopedFailingPool fp;
    auto* b = static_cast<char*>(MemPoolAlloc(fp.pool, 100));
    strcpy(b, "kept");
    fp.FailAt(1, true);
    EXPECT_EQ(MemPoolRealloc(fp.pool, b, 4000), nullptr);
    EXPECT_EQ(MemPoolAlloc(fp.pool, 60), nullptr);
    fp.Heal();
    EXPECT_STREQ(b, "kept");
    MemPoolFree(fp.pool, b);
    EXPECT_EQ(BlocksInUse(fp), 0);
}

TEST(MemPool, CompactionGivesWhollyFreePagesBackAndTheRetrySucceeds) {
    ScopedFailingPool fp;
    std::vector<void*> blocks(60);
    for (void*& b : blocks) ASSERT_NE(b = MemPoolAlloc(fp.pool, 40), nullptr);
    for (void* b : blocks) MemPoolFree(fp.pool, b);
    void* keep = MemPoolAlloc(fp.pool, 4); // another class, so a page that stays in use
    int64_t pages = PoolPages(fp.pool);
    // The host now holds no more blocks than it has out: only compaction can make room.
    fp.state.maxLive = fp.state.live;
    void* b = MemPoolAlloc(fp.pool, 300);
    ASSERT_NE(b, nullptr) << "compaction and one retry should find room";
    EXPECT_LT(PoolPages(fp.pool), pages);
    EXPECT_EQ(fp.pool->classes[10]->firstPage, nullptr);
    fp.state.maxLive = -1;
    MemPoolFree(fp.pool, b);
    MemPoolFree(fp.pool, keep);
    // A class whose pages were all given back starts again with a page of 100.
    void* again = MemPoolAlloc(fp.pool, 40);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(fp.pool->classes[10]->firstPage->slotCount, 100u);
    MemPoolFree(fp.pool, again);
}

TEST(MemPool, CreateAndDestroy) {
    FailingAllocator state;
    state.failAt = 1;
    EngineAllocator a = FailingAllocatorMake(&state);
    MemPool* pool = reinterpret_cast<MemPool*>(0x1);
    EXPECT_EQ(MemPoolCreate(&a, &pool), generalErrMemoryError);
    EXPECT_EQ(pool, nullptr);
    state.failAt = 0;
    ASSERT_EQ(MemPoolCreate(&a, &pool), kQelOk);
    std::vector<void*> hostBlocks;
    for (int i = 0; i < 500; ++i) {
        void* b = MemPoolAlloc(pool, i % 200);
        ASSERT_NE(b, nullptr);
        if (i % 200 >= 128) hostBlocks.push_back(b);
    }
    MemPoolDestroy(&pool);
    EXPECT_EQ(pool, nullptr);
    // Every page, class and the pool went back; only the host blocks are still out.
    EXPECT_EQ(state.live, int64_t(hostBlocks.size()));
    for (void* b : hostBlocks) a.free(a.user, b);
    MemPool* none = nullptr;
    MemPoolDestroy(&none);
}

TEST(MemPool, EveryFailureIsReported) {
    // A fresh class needs its record and its first page; a page of 100 follows after 10 blocks.
    RunWithFailures([](ScopedFailingPool& fp) -> QelError {
        std::vector<void*> blocks;
        QelError e = kQelOk;
        for (int i = 0; i < 40 && !e; ++i) {
            void* b = MemPoolAlloc(fp.pool, size_t(i % 3) * 50 + 2);
            if (!b) e = generalErrMemoryError;
            else blocks.push_back(b);
        }
        for (size_t i = 0; i < blocks.size() && !e; ++i) {
            void* moved = MemPoolRealloc(fp.pool, blocks[i], 70);
            if (!moved) e = generalErrMemoryError;
            else blocks[i] = moved;
        }
        for (void* b : blocks) MemPoolFree(fp.pool, b);
        MemPoolCompact(fp.pool);
        return e;
    });
}

// Free slots off the free list, counted the slow way; the pool keeps the same count itself.
static int64_t MemPoolTestUnlistedSlots(const MemPoolSizeClass* c) {
    int64_t n = -int64_t(c->freeCount);
    for (MemPoolPage* p = c->firstPage; p; p = p->next) {
        auto* slot = reinterpret_cast<uint8_t*>(p + 1);
        for (uint32_t i = 0; i < p->slotCount; ++i, slot += p->slotStride)
            n += reinterpret_cast<MemPoolSlotHeader*>(slot)->inUse == 0;
    }
    return n;
}

// A slot freed while the free list is full sits deep among full pages: the next refill must
// still find it instead of making a page, and a refill with nothing to find must not walk.
TEST(MemPool, RefillFindsAFreeSlotBehindFullPages) {
    ScopedFailingPool fp;
    std::vector<void*> blocks(10010);
    for (void*& b : blocks) ASSERT_NE(b = MemPoolAlloc(fp.pool, 40), nullptr);
    MemPoolSizeClass* cls = fp.pool->classes[10];
    ASSERT_NE(cls, nullptr);
    const int64_t pages = PoolPages(fp.pool);
    EXPECT_EQ(MemPoolTestUnlistedSlots(cls), int64_t(cls->unlisted));
    for (int i = 0; i < 101; ++i) MemPoolFree(fp.pool, blocks[i]); // the first page's blocks, oldest
    EXPECT_EQ(cls->freeCount, kMemPoolFreeListCap);
    EXPECT_EQ(cls->unlisted, 1u);
    for (int i = 0; i < 101; ++i) ASSERT_NE(blocks[i] = MemPoolAlloc(fp.pool, 40), nullptr);
    EXPECT_EQ(PoolPages(fp.pool), pages) << "the slot behind the full pages was not reused";
    EXPECT_EQ(cls->unlisted, 0u);
    EXPECT_EQ(MemPoolTestUnlistedSlots(cls), 0);
    for (void* b : blocks) MemPoolFree(fp.pool, b);
    EXPECT_EQ(BlocksInUse(fp), 0);
}

TEST(MemPool, RandomizedRunKeepsEveryBlockIntact) {
    ScopedFailingPool fp;
    std::mt19937 rng(1234);
    struct Live {
        size_t size;
        uint8_t tag;
    };
    std::map<uint8_t*, Live> live;
    auto fill = [](uint8_t* p, size_t n, uint8_t tag) { memset(p, tag, n); };
    auto check = [](uint8_t* p, size_t n, uint8_t tag) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != tag) return false;
        return true;
    };
    for (int step = 0; step < 20000; ++step) {
        int what = int(rng() % 10);
        size_t size = rng() % 4 == 0 ? rng() % 600 : rng() % 128;
        if (what < 5 || live.empty()) {
            auto* p = static_cast<uint8_t*>(MemPoolAlloc(fp.pool, size));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(live.count(p), 0u) << "a block was handed out twice";
            uint8_t tag = uint8_t(rng());
            fill(p, size, tag);
            live[p] = {size, tag};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_TRUE(check(it->first, it->second.size, it->second.tag)) << "block overwritten";
            if (what < 8) {
                MemPoolFree(fp.pool, it->first);
                live.erase(it);
            } else {
                Live old = it->second;
                auto* p = static_cast<uint8_t*>(MemPoolRealloc(fp.pool, it->first, size));
                ASSERT_NE(p, nullptr);
                live.erase(it);
                size_t kept = std::min(old.size, size);
                ASSERT_TRUE(check(p, kept, old.tag));
                fill(p, size, old.tag);
                live[p] = {size, old.tag};
            }
        }
        if (step % 5000 == 4999) MemPoolCompact(fp.pool);
        if (step % 1000 == 999)
            for (const MemPoolSizeClass* c : fp.pool->classes)
                if (c) ASSERT_EQ(MemPoolTestUnlistedSlots(c), int64_t(c->unlisted)) << "step " << step;
    }
    for (auto& [p, l] : live) {
        ASSERT_TRUE(check(p, l.size, l.tag));
        MemPoolFree(fp.pool, p);
    }
    EXPECT_EQ(BlocksInUse(fp), 0);
    MemPoolCompact(fp.pool);
    EXPECT_EQ(PoolPages(fp.pool), 0);
}

// Every slot of the class's pages, and the ones not in use.
static std::set<void*> MemPoolTestSlots(const MemPoolSizeClass* c, bool freeOnly) {
    std::set<void*> slots;
    for (MemPoolPage* p = c->firstPage; p; p = p->next) {
        auto* slot = reinterpret_cast<uint8_t*>(p + 1);
        for (uint32_t i = 0; i < p->slotCount; ++i, slot += p->slotStride)
            if (!freeOnly || reinterpret_cast<MemPoolSlotHeader*>(slot)->inUse == 0)
                slots.insert(slot + sizeof(MemPoolSlotHeader));
    }
    return slots;
}

// Takes and frees in bursts against a reference set of the free slots: while any slot is free
// a request is answered from one of them (never a new page, never a block in use), however the
// free slots lie among full pages and whether or not they made it onto the free list.
TEST(MemPool, RandomizedRunAlwaysFindsAFreeSlotBeforeMakingAPage) {
    struct Case {
        unsigned seed;
        int startBlocks; // taken before the run, so the free slots lie among many full pages
        int burst;       // the most taken or freed in a row (bursts over 100 overflow the list)
    };
    const Case cases[] = {{7, 3000, 5}, {11, 3000, 180}, {19, 12000, 400}, {23, 500, 1000}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.seed);
        ScopedFailingPool fp;
        std::mt19937 rng(tc.seed);
        std::vector<void*> live;
        std::set<void*> freeSlots; // the reference: slots of the class's pages not handed out
        auto take = [&]() {
            MemPoolSizeClass* cls = fp.pool->classes[6];
            const int64_t pages = PoolPages(fp.pool);
            void* b = MemPoolAlloc(fp.pool, 24);
            ASSERT_NE(b, nullptr);
            if (!freeSlots.empty()) {
                ASSERT_EQ(PoolPages(fp.pool), pages) << "a page was made with free slots left";
                ASSERT_EQ(freeSlots.erase(b), 1u) << "the block was not one of the free slots";
            } else {
                // A new page: its other slots join the reference set.
                cls = fp.pool->classes[6];
                for (void* s : MemPoolTestSlots(cls, true))
                    freeSlots.insert(s);
                ASSERT_EQ(freeSlots.erase(b), 0u);
            }
            live.push_back(b);
        };
        for (int i = 0; i < tc.startBlocks; ++i) {
            take();
            if (HasFatalFailure())
                return;
        }
        for (int round = 0; round < 300; ++round) {
            const int n = 1 + int(rng() % unsigned(tc.burst));
            if (rng() % 2) {
                for (int i = 0; i < n && !live.empty(); ++i) {
                    const size_t at = rng() % live.size();
                    MemPoolFree(fp.pool, live[at]);
                    ASSERT_TRUE(freeSlots.insert(live[at]).second);
                    live[at] = live.back();
                    live.pop_back();
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    take();
                    if (HasFatalFailure())
                        return;
                }
            }
            const MemPoolSizeClass* cls = fp.pool->classes[6];
            ASSERT_EQ(MemPoolTestSlots(cls, true), freeSlots) << "round " << round;
            ASSERT_EQ(MemPoolTestUnlistedSlots(cls), int64_t(cls->unlisted)) << "round " << round;
            if (round % 100 == 99)
                MemPoolCompact(fp.pool); // rebuilds the lists; wholly free pages go
            if (round % 100 == 99)
                freeSlots = MemPoolTestSlots(fp.pool->classes[6], true);
        }
        // Everything back, then everything taken again: exactly the same slots, no new page.
        for (void* b : live)
            MemPoolFree(fp.pool, b);
        const std::set<void*> all = MemPoolTestSlots(fp.pool->classes[6], false);
        const int64_t pages = PoolPages(fp.pool);
        std::set<void*> again;
        for (size_t i = 0; i < all.size(); ++i)
            again.insert(MemPoolAlloc(fp.pool, 24));
        EXPECT_EQ(again, all);
        EXPECT_EQ(PoolPages(fp.pool), pages);
        for (void* b : again)
            MemPoolFree(fp.pool, b);
        EXPECT_EQ(BlocksInUse(fp), 0);
    }
}
