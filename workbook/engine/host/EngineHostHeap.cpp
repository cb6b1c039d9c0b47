// The process heap as an engine allocator (apart from the clock and memory queries, so that builds
// without the Windows CE layer's kernel, the readers' fuzz targets, can take it alone).
#include <cstdlib>

#include "workbook/engine/host/EngineHostCommon.h"

namespace {

void* EngineHostHeapAlloc(void*, size_t size) { return std::malloc(size ? size : 1); }
void EngineHostHeapFree(void*, void* block) { std::free(block); }
void* EngineHostHeapRealloc(void*, void* block, size_t size) { return std::realloc(block, size ? size : 1); }

} // namespace

EngineAllocator EngineHostHeapAllocator() {
    return EngineAllocator{EngineHostHeapAlloc, EngineHostHeapFree, EngineHostHeapRealloc, nullptr, nullptr};
}
