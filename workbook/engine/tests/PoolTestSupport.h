// Helpers for tests that look inside the pool: blocks still in use, pages held.
#pragma once

#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"

inline int64_t PoolPages(const MemPool* pool) {
    int64_t n = 0;
    for (MemPoolSizeClass* c : pool->classes)
        if (c)
            for (MemPoolPage* p = c->firstPage; p; p = p->next) ++n;
    return n;
}

inline int64_t PoolClasses(const MemPool* pool) {
    int64_t n = 0;
    for (MemPoolSizeClass* c : pool->classes) n += c != nullptr;
    return n;
}

inline int64_t PoolSlotsInUse(const MemPool* pool) {
    int64_t n = 0;
    for (MemPoolSizeClass* c : pool->classes) {
        if (!c) continue;
        for (MemPoolPage* p = c->firstPage; p; p = p->next) {
            auto* slot = reinterpret_cast<uint8_t*>(p + 1);
            for (uint32_t i = 0; i < p->slotCount; ++i, slot += p->slotStride)
                n += reinterpret_cast<MemPoolSlotHeader*>(slot)->inUse != 0;
        }
    }
    return n;
}

// Blocks the engine still holds from a ScopedFailingPool: used slots plus host blocks.
inline int64_t BlocksInUse(const ScopedFailingPool& fp) {
    int64_t hostBlocks =
        fp.state.live - 1 - PoolClasses(fp.pool) - PoolPages(fp.pool) - (fp.pool->pageRanges ? 1 : 0);
    return PoolSlotsInUse(fp.pool) + hostBlocks;
}

// Runs op with host allocation 1, 2, ... failing (once, then persistently) until it succeeds.
// op returns its error code and must release everything itself on failure; check runs after
// a success. Every failure must be reported and leave nothing behind.
template <typename Op>
void RunWithFailures(Op op, int64_t limit = 2000) {
    for (bool persistent : {false, true}) {
        for (int64_t n = 1; n < limit; ++n) {
            ScopedFailingPool fp;
            fp.FailAt(n, persistent);
            QelError e = op(fp);
            bool failed = fp.state.failures > 0;
            fp.Heal();
            if (e == kQelOk) {
                ASSERT_TRUE(!failed || !persistent) << "a failure was swallowed at allocation " << n;
                EXPECT_EQ(BlocksInUse(fp), 0) << "leak after success, failing allocation " << n;
                break;
            }
            ASSERT_TRUE(failed) << "error " << std::hex << e << " without an allocation failure";
            ASSERT_EQ(e, generalErrMemoryError) << "allocation " << n;
            EXPECT_EQ(BlocksInUse(fp), 0) << "leak after failing allocation " << n;
        }
    }
}
