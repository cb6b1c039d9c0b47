// The local heap: LocalAlloc and friends. A handle is the block's address for
// fixed and movable blocks alike (the programs use it as a pointer).
#pragma once

#include "wince/WinTypes.h"

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED
#define LMEM_INVALID_HANDLE 0x8000

// Null with ERROR_NOT_ENOUGH_MEMORY when the heap refuses.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
// Without LMEM_MOVEABLE the block is resized only where it lies (it fails with
// ERROR_NOT_ENOUGH_MEMORY when it cannot grow in place and stays as it was);
// with it the block may move. LMEM_ZEROINIT zeroes the grown part.
HLOCAL LocalReAlloc(HLOCAL mem, size_t bytes, UINT flags);
// Null on success, the handle on failure.
HLOCAL LocalFree(HLOCAL mem);
size_t LocalSize(HLOCAL mem);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
HLOCAL LocalHandle(LPCVOID mem);

// Test hook for out-of-memory paths: LocalAlloc / LocalReAlloc number `nth`
// from now (1 = the next) fails; with persistent, every later one too. 0 ends it.
void WinceInjectAllocFailure(unsigned nth, bool persistent = false);
