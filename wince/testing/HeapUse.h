// What the heap holds, for tests that bound the memory an operation takes. Under AddressSanitizer the
// sanitizer's allocator serves every block and glibc's statistics never move, so the sanitizer's own
// counts are read there; glibc's otherwise.
#pragma once

#include <cstddef>

// Bytes of the blocks the process holds from the heap now.
size_t TestHeapBytesInUse();

// The heap's peak from now on: how many bytes the blocks allocated after this call added at most,
// counted at each allocation and release (TestHeapPeak). Counting goes on for the rest of the process,
// so a test measures in a child of its own (RunInChild).
void TestHeapStartCountingPeak();
size_t TestHeapPeak();
