// The heap's peak, counted at every allocation and release once counting starts: through the
// sanitizer's allocation hooks under AddressSanitizer, else through malloc, free, calloc and realloc of
// this program, which hand each block on to glibc's own. Kept apart from HeapUse.cpp, so that only a
// program that counts the peak takes over glibc's entry points.
#include "wince/testing/HeapUse.h"

#include "wince/Sanitizer.h"

#include <algorithm>
#include <atomic>

#if TESSARY_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void Allocated(size_t size) {
    const size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// A block allocated before counting began counts as nothing when it goes.
void Released(size_t size) {
    size_t live = g_live.load(std::memory_order_relaxed);
    while (!g_live.compare_exchange_weak(live, live - std::min(live, size), std::memory_order_relaxed)) {
    }
}

#if TESSARY_ADDRESS_SANITIZER
void CountAllocation(const volatile void*, size_t size) {
    if (g_counting.load(std::memory_order_relaxed))
        Allocated(size);
}
void CountRelease(const volatile void* block) {
    if (g_counting.load(std::memory_order_relaxed))
        Released(__sanitizer_get_allocated_size(block));
}
#endif

} // namespace

#if !TESSARY_ADDRESS_SANITIZER
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
void __libc_free(void* block) noexcept;

void* malloc(size_t size) noexcept {
    void* block = __libc_malloc(size);
    if (block && g_counting.load(std::memory_order_relaxed))
        Allocated(malloc_usable_size(block));
    return block;
}
void* calloc(size_t count, size_t size) noexcept {
    void* block = __libc_calloc(count, size);
    if (block && g_counting.load(std::memory_order_relaxed))
        Allocated(malloc_usable_size(block));
    return block;
}
void* realloc(void* block, size_t size) noexcept {
    const bool counting = g_counting.load(std::memory_order_relaxed);
    const size_t before = counting && block ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (counting && (moved || size == 0)) {
        Released(before);
        if (moved)
            Allocated(malloc_usable_size(moved));
    }
    return moved;
}
void free(void* block) noexcept {
    if (block && g_counting.load(std::memory_order_relaxed))
        Released(malloc_usable_size(block));
    __libc_free(block);
}
}
#endif

void TestHeapStartCountingPeak() {
#if TESSARY_ADDRESS_SANITIZER
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease) != 0;
    (void)installed;
#endif
    g_live = 0;
    g_peak = 0;
    g_counting = true;
}

size_t TestHeapPeak() { return g_peak.load(); }
