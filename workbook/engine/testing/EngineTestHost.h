// A host for the engine's tests: the process pool over malloc, a settable clock, an allocator
// that fails on demand, and an in-memory file. It defines the SheetApp* services that the
// spreadsheet program defines in the real build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workbook/base/EngineHost.h"
#include "workbook/base/MemPool.h"

// The pool SheetAppGetEngineEnv answers; made over malloc on first use.
MemPool* EngineTestHostPool();
// Makes pool the one SheetAppGetEngineEnv answers (null: back to the default); returns the old one.
MemPool* EngineTestHostSetPool(MemPool* pool);
void EngineTestHostSetTime(int64_t seconds);
// The shared-string block SheetAppIsSharedStringText reports on.
void EngineTestHostSetSharedStrings(const void* begin, const void* end);
const EngineAllocHook* EngineTestHostAllocHook();

// An allocator over malloc that fails the Nth call (counting from 1), once or from then on, and
// keeps count of the blocks it has out.
struct FailingAllocator {
    int64_t failAt = 0; // 0: never fail
    bool persistent = false;
    int64_t calls = 0;
    int64_t failures = 0;
    int64_t live = 0;
    int64_t maxLive = -1; // >= 0: fail any allocation that would hold more blocks than this
};
EngineAllocator FailingAllocatorMake(FailingAllocator* state);

// Makes a pool over a FailingAllocator and installs it as the process pool for its lifetime.
class ScopedFailingPool {
public:
    ScopedFailingPool();
    ~ScopedFailingPool();
    ScopedFailingPool(const ScopedFailingPool&) = delete;
    ScopedFailingPool& operator=(const ScopedFailingPool&) = delete;
    // Fails the nth host allocation from now on (counted from 1), once or persistently.
    void FailAt(int64_t n, bool persistent) {
        state.calls = 0;
        state.failAt = n;
        state.persistent = persistent;
    }
    void Heal() { state.failAt = 0; }
    MemPool* pool = nullptr;
    FailingAllocator state;

private:
    EngineAllocator allocator_{};
    MemPool* previous_ = nullptr;
};

// A file kept in memory, with writes that can be made to fail.
struct MemoryFile {
    std::vector<uint8_t> data;
    bool failWrites = false;
    bool failReads = false;
    // Bytes the file still accepts; a write past them stops short, like one on a full disk.
    uint64_t writeBudget = UINT64_MAX;
};
EngineFileIo MemoryFileIo(MemoryFile* file);
// Reads a host file whole into file->data, sized once (reading a workbook a character at a time into a
// growing vector made the corpus tests slow); false, with data empty, when it cannot be read.
bool MemoryFileLoad(MemoryFile* file, const std::string& path);

struct CellBlockStore;

// A host that holds at most `limit` bytes, like a handheld's heap; it records the peak. While a
// cell store is set, the evicting form asks the store to swap blocks out when the budget is spent.
struct BudgetAllocator {
    size_t limit = 0;
    size_t used = 0;
    size_t peak = 0;
    CellBlockStore* store = nullptr;
    EngineAllocator plain{};
};
// Fills budget->plain and returns the evicting allocator to create a pool from.
EngineAllocator BudgetAllocatorMake(BudgetAllocator* budget);
