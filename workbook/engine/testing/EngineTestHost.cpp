// The test host of the spreadsheet engine.
#include "workbook/engine/testing/EngineTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workbook/engine/CellStore.h"
#include "workbook/base/DateSerial.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/host/EngineHostCommon.h"
#include "workbook/document/Document.h"

namespace {

// Stands in for the spreadsheet program in tests: the SheetApp* services answer from these
// globals, which tests set through the EngineTestHost* functions and which stay set from one test
// to the next. The allocators and the memory file work differently: each keeps its state in a
// struct the caller owns and reaches it through the user pointer, so that struct must stay in
// place for as long as the engine may call.
MemPool* g_defaultPool = nullptr;
MemPool* g_pool = nullptr;
// Stands still until a test sets it, so repeated readings agree.
int64_t g_time = 1700000000;
const void* g_sharedBegin = nullptr;
const void* g_sharedEnd = nullptr;
const EngineAllocHook* g_hook = nullptr;
DateFields g_localTime{};

uint64_t PlentyOfMemory() { return uint64_t(1) << 32; }

// Tests make handles by hand as well as through DocumentOpen: the document layer's table is in place
// before the first of them runs.
[[maybe_unused]] const bool g_forwardingInstalled = (DocumentInstallForwarding(), true);

} // namespace

MemPool* EngineTestHostPool() {
    if (!g_defaultPool) {
        EngineAllocator a = EngineHostHeapAllocator();
        if (MemPoolCreate(&a, &g_defaultPool) != kQelOk) abort();
    }
    return g_defaultPool;
}

// The pool returned is never null: with none installed it is the default pool, made here if need
// be. The caller keeps ownership of both pools.
MemPool* EngineTestHostSetPool(MemPool* pool) {
    MemPool* old = g_pool ? g_pool : EngineTestHostPool();
    g_pool = pool;
    return old;
}

void EngineTestHostSetTime(int64_t seconds) { g_time = seconds; }

void EngineTestHostSetSharedStrings(const void* begin, const void* end) {
    g_sharedBegin = begin;
    g_sharedEnd = end;
}

const EngineAllocHook* EngineTestHostAllocHook() { return g_hook; }

MemPool* SheetAppGetEngineEnv() { return g_pool ? g_pool : EngineTestHostPool(); }

// Returns the hook just installed, not the one it replaces, unlike EngineTestHostSetPool.
const EngineAllocHook* SheetAppSetAllocator(const EngineAllocHook* hook) {
    g_hook = hook;
    return hook;
}

uint64_t SheetAppFreeMemory() { return PlentyOfMemory(); }

// The range is half open: a text starting at g_sharedEnd is outside. Only the address counts; the
// text is not read.
int SheetAppIsSharedStringText(const WCHAR* text) {
    auto p = reinterpret_cast<const uint8_t*>(text);
    return text && g_sharedBegin && p >= static_cast<const uint8_t*>(g_sharedBegin) &&
           p < static_cast<const uint8_t*>(g_sharedEnd);
}

void SheetAppGetTime(int64_t* seconds) {
    if (seconds) *seconds = g_time;
}

// Local time here is UTC, so results don't depend on the machine's zone. The answer lives in one
// shared struct that the next call overwrites.
const DateFields* SheetAppLocalTime(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a day borrowed: -1 gives day 0, rest
    // -1, which becomes day -1, rest 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DayNumberToDateFields(&g_localTime, uint32_t(days + 719163)); // 1 January 1970
    g_localTime.hour = int32_t(rest / 3600);
    g_localTime.minute = int32_t(rest % 3600 / 60);
    g_localTime.second = int32_t(rest % 60);
    return &g_localTime;
}

QelError SheetAppInitEngineLocale(EngineLocale* locale) { return EngineLocaleInitEnglish(locale); }

namespace {

// Every call counts, failed ones too. With failAt 3, call 3 fails, and with persistent so do 4, 5
// and on. The maxLive limit applies apart from that and only to calls that add a block: at maxLive
// 2 with 2 live, a third is refused.
bool ShouldFail(FailingAllocator* s, bool grows) {
    ++s->calls;
    bool fail = s->failAt && (s->calls == s->failAt || (s->persistent && s->calls > s->failAt));
    if (grows && s->maxLive >= 0 && s->live >= s->maxLive) fail = true;
    if (fail) ++s->failures;
    return fail;
}

} // namespace

EngineAllocator FailingAllocatorMake(FailingAllocator* state) {
    EngineAllocator a{};
    a.alloc = [](void* user, size_t size) -> void* {
        auto* s = static_cast<FailingAllocator*>(user);
        if (ShouldFail(s, true)) return nullptr;
        ++s->live;
        return malloc(size ? size : 1);
    };
    a.free = [](void* user, void* block) {
        if (!block) return;
        --static_cast<FailingAllocator*>(user)->live;
        free(block);
    };
    a.realloc = [](void* user, void* block, size_t size) -> void* {
        auto* s = static_cast<FailingAllocator*>(user);
        // Resizing an existing block adds none, so maxLive does not stop it. A refusal leaves the
        // old block valid and still counted.
        if (ShouldFail(s, block == nullptr)) return nullptr;
        void* moved = realloc(block, size ? size : 1);
        if (moved && !block) ++s->live;
        return moved;
    };
    a.user = state;
    return a;
}

// The allocator keeps the address of the member state, which is why the object cannot be copied.
ScopedFailingPool::ScopedFailingPool() {
    allocator_ = FailingAllocatorMake(&state);
    if (MemPoolCreate(&allocator_, &pool) != kQelOk) abort();
    previous_ = EngineTestHostSetPool(pool);
}

ScopedFailingPool::~ScopedFailingPool() {
    // The previous pool goes back before this one is destroyed, so the services never answer a
    // dead pool. The default is put back as null, which restores the fallback instead of pinning
    // it.
    EngineTestHostSetPool(previous_ == EngineTestHostPool() ? nullptr : previous_);
    MemPoolDestroy(&pool);
}

bool MemoryFileLoad(MemoryFile* file, const std::string& path) {
    file->data.clear();
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(in) : -1;
    ok = size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
    if (ok) {
        file->data.resize(size_t(size));
        // An empty file succeeds: zero bytes wanted, zero read.
        ok = std::fread(file->data.data(), 1, file->data.size(), in) == file->data.size();
    }
    std::fclose(in);
    if (!ok)
        file->data.clear();
    return ok;
}

EngineFileIo MemoryFileIo(MemoryFile* file) {
    EngineFileIo io{};
    io.ReadAt = [](void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* f = static_cast<MemoryFile*>(user);
        if (f->failReads) {
            *error = vfileErrUnknown;
            return 0;
        }
        if (position >= f->data.size()) {
            *error = vfileErrEOF;
            return 0;
        }
        // A read across the end is cut short without an error: 4 bytes at position 8 of a 10-byte
        // file give 2. Only a read starting at or past the end reports EOF.
        uint64_t n = f->data.size() - position;
        if (n > count) n = count;
        memcpy(buffer, f->data.data() + position, size_t(n));
        return uint32_t(n);
    };
    io.WriteAt = [](void* user, const void* data, uint32_t count, uint64_t position,
                    QelError* error) -> uint32_t {
        auto* f = static_cast<MemoryFile*>(user);
        if (f->failWrites) {
            *error = vfileErrOutOfStorageSpace;
            return 0;
        }
        // The budget counts bytes written, overwrites included, not file size. With 5 left, a
        // write of 8 stores 5, reports the disk full and leaves 0.
        const uint32_t n = f->writeBudget < count ? uint32_t(f->writeBudget) : count;
        f->writeBudget -= n;
        if (f->data.size() < position + n) f->data.resize(size_t(position + n));
        if (n) memcpy(f->data.data() + position, data, n);
        if (n < count) *error = vfileErrOutOfStorageSpace;
        return n;
    };
    io.GetSize = [](void* user) -> uint64_t { return static_cast<MemoryFile*>(user)->data.size(); };
    io.SetSize = [](void* user, uint64_t size) -> QelError {
        static_cast<MemoryFile*>(user)->data.resize(size_t(size));
        return kQelOk;
    };
    io.user = file;
    return io;
}

namespace {

// Sits just before each block so that freeing knows how much to give back. The pad makes it 16
// bytes where size_t is 8, keeping the caller's block aligned as malloc's.
struct BudgetHeader {
    size_t size;
    size_t pad;
};

void* BudgetAlloc(void* user, size_t size) {
    auto* b = static_cast<BudgetAllocator*>(user);
    // Only requested bytes count, not headers: at limit 100 with 60 used, 40 fits and 41 does not.
    if (b->used + size > b->limit) return nullptr;
    auto* h = static_cast<BudgetHeader*>(malloc(sizeof(BudgetHeader) + size));
    if (!h) return nullptr;
    h->size = size;
    b->used += size;
    if (b->used > b->peak) b->peak = b->used;
    return h + 1;
}

void BudgetFree(void* user, void* p) {
    if (!p) return;
    BudgetHeader* h = static_cast<BudgetHeader*>(p) - 1;
    static_cast<BudgetAllocator*>(user)->used -= h->size;
    free(h);
}

// Always moves, and the old block counts until the copy is done, so both must fit: at limit 100, a
// block of 60 cannot be resized to 50. On failure the old block is untouched.
void* BudgetRealloc(void* user, void* p, size_t size) {
    if (!p) return BudgetAlloc(user, size);
    BudgetHeader* h = static_cast<BudgetHeader*>(p) - 1;
    void* q = BudgetAlloc(user, size);
    if (!q) return nullptr;
    memcpy(q, p, h->size < size ? h->size : size);
    BudgetFree(user, p);
    return q;
}

void* EvictingAlloc(void* user, size_t size) {
    auto* b = static_cast<BudgetAllocator*>(user);
    // The store gets the plain allocator, whose calls go straight to BudgetAlloc and cannot come
    // back here.
    return b->store ? CellBlockStoreAllocWithEviction(b->store, &b->plain, size) : BudgetAlloc(user, size);
}

void* EvictingRealloc(void* user, void* p, size_t size) {
    auto* b = static_cast<BudgetAllocator*>(user);
    return b->store ? CellBlockStoreReallocWithEviction(b->store, &b->plain, p, size) : BudgetRealloc(user, p, size);
}

} // namespace

// The store is looked up at each call, so it can be set after the pool is made. Both forms share
// one free and one byte count, so blocks from either can be released through the other.
EngineAllocator BudgetAllocatorMake(BudgetAllocator* budget) {
    budget->plain = EngineAllocator{BudgetAlloc, BudgetFree, BudgetRealloc, nullptr, budget};
    return EngineAllocator{EvictingAlloc, BudgetFree, EvictingRealloc, nullptr, budget};
}
