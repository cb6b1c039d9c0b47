// The heap's bytes in use, from the allocator that serves the blocks.
#include "wince/testing/HeapUse.h"

#include "wince/Sanitizer.h"

#if TESSARY_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

size_t TestHeapBytesInUse() {
#if TESSARY_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    // Blocks in the arenas, and the large ones glibc maps on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
