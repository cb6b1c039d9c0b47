// A benchmark workbook opened from its file on disk with a swap file beside it, as the program opens
// one, so that a run's peak resident memory is the engine's own rather than copies of its files.
#pragma once

#include <cstdint>
#include <string>

#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"

// A heap of a given budget, as the program keeps: once it is spent, the open document's allocation
// hook swaps cell blocks out to the swap file and the request is tried again; when nothing more
// can be swapped out the block is made past the budget, as the program does.
inline void* PastBudget(BudgetAllocator* budget, size_t size, void* block, bool grow) {
    const size_t limit = budget->limit;
    budget->limit = SIZE_MAX;
    void* made = grow ? budget->plain.realloc(budget->plain.user, block, size)
                      : budget->plain.alloc(budget->plain.user, size);
    budget->limit = limit;
    return made;
}
inline void* BudgetedAlloc(void* user, size_t size) {
    auto* budget = static_cast<BudgetAllocator*>(user);
    const EngineAllocHook* hook = EngineTestHostAllocHook();
    void* block = hook ? hook->alloc(hook->context, &budget->plain, size) : budget->plain.alloc(budget->plain.user, size);
    return block ? block : PastBudget(budget, size, nullptr, false);
}
inline void* BudgetedRealloc(void* user, void* block, size_t size) {
    auto* budget = static_cast<BudgetAllocator*>(user);
    const EngineAllocHook* hook = EngineTestHostAllocHook();
    void* moved = hook ? hook->realloc(hook->context, &budget->plain, block, size)
                       : budget->plain.realloc(budget->plain.user, block, size);
    return moved ? moved : PastBudget(budget, size, block, true);
}
inline void BudgetedFree(void* user, void* block) {
    auto* budget = static_cast<BudgetAllocator*>(user);
    budget->plain.free(budget->plain.user, block);
}

// The memory the host reports free, as the program reports it: its heap's budget when it has one.
inline uint64_t& BenchFreeMemory() {
    static uint64_t bytes = uint64_t(256) << 20;
    return bytes;
}

// Makes the engine's pool (the child's own: it ends with the run) in a heap of the given budget.
inline bool BenchUseBudgetedHeap(size_t bytes) {
    BenchFreeMemory() = bytes;
    static BudgetAllocator budget;
    budget.limit = bytes;
    (void)BudgetAllocatorMake(&budget);
    static EngineAllocator heap{BudgetedAlloc, BudgetedFree, BudgetedRealloc, nullptr, &budget};
    MemPool* pool = nullptr;
    if (MemPoolCreate(&heap, &pool) != kQelOk) return false;
    EngineTestHostSetPool(pool);
    return true;
}

struct BenchOpenWorkbook {
    BenchDiskFile file, swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* document = nullptr;

    // 0, or the step that failed: 2 a file, 3 the locale, 4 the open.
    int Open(const std::string& path, const std::string& swapPath) {
        if (!file.Open(path, "rb") || !swap.Open(swapPath, "w+b")) return 2;
        host.sourceFile = BenchDiskFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = BenchDiskFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return BenchFreeMemory(); });
        if (EngineLocaleInitEnglish(&locale) != kQelOk) return 3;
        if (DocumentOpen(&host, &document, 1, &locale, 0, nullptr) != kQelOk) return 4;
        return 0;
    }
    void Close() {
        DocumentClose(document);
        document = nullptr;
        EngineLocaleFree(&locale);
    }
};
