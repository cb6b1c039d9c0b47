// The program's side of the engine's host records: the pool's host allocator (with the
// allocation hook the engine installs), the default allocator the hook receives, the file
// callbacks over a variable holding a host handle, and the engine strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/SheetAppServices.h"
#include "wince/WinTypes.h"

struct EngineLocale;
struct MemPool;
struct SheetController;

// Strings 54-117 of the language file hold the engine's texts.
constexpr int kSheetAppEngineStringFirst = 54;
constexpr int kSheetAppEngineStringCount = 64;
// The locale field telling whether times use 24 hours ("1").
constexpr DWORD kSheetAppLocaleTimeFormat = 0x23;

// The pool's host allocator: the hook's allocate and reallocate when one is installed, else the C
// runtime's; blocks are always freed with the C runtime's free. The hook receives an allocator that
// refuses to pass the heap budget (so that it swaps cell blocks out); when the hook still fails the
// block is made past the budget.
void* SheetAppPoolAlloc(void* user, size_t size);
void* SheetAppPoolRealloc(void* user, void* block, size_t size);
EngineAllocator SheetAppPoolHostAllocator();
const EngineAllocator* SheetAppDefaultAllocator();
const EngineAllocHook* SheetAppGetAllocator();
// The document heap's budget in bytes (0: none) and the bytes the pool's blocks hold now. The
// program takes the budget from the "DocumentHeapMB" setting; without it, from the memory the host
// reports free (SheetAppDefaultHeapBudgetFor).
constexpr size_t kSheetAppDefaultHeapBudget = kEngineDefaultDocumentHeap;
// The default budget on a host with this much memory free: the engine's default, or an eighth of
// what is free when that is less (never under a megabyte), so that a device short of memory swaps
// cell blocks out sooner.
size_t SheetAppDefaultHeapBudgetFor(uint64_t freeBytes);
// Sets that default from the memory GlobalMemoryStatus reports free. While a budget is set,
// SheetAppFreeMemory answers no more than it.
void SheetAppUseDefaultHeapBudget();
void SheetAppSetHeapBudget(size_t bytes);
size_t SheetAppHeapBudget();
size_t SheetAppHeapUsed();
// The pool SheetAppGetEngineEnv answers, and the controller whose document owns shared texts.
void SheetAppSetEnginePool(MemPool* pool);
void SheetAppSetSharedStringSource(SheetController* controller);

// File callbacks; the context is the address of a variable holding the handle. A read of 0 bytes
// answers 0 without touching anything; a read at the end answers 0 with vfileErrEOF.
uint32_t SheetAppFileRead(void* context, void* buffer, uint32_t count, uint64_t position, QelError* error);
uint32_t SheetAppFileWrite(void* context, const void* data, uint32_t count, uint64_t position, QelError* error);
uint64_t SheetAppFileSize(void* context);
QelError SheetAppFileTruncate(void* context, uint64_t length);
// Read and size (and with writable also write and set size) over the handle variable.
EngineFileIo SheetAppFileAccess(HANDLE* handleVariable, bool writable);

// The English defaults, then strings 54-117 of module where it has them, then the user locale's
// separators, date order and 24-hour flag.
[[nodiscard]] QelError SheetAppLoadEngineStrings(EngineLocale* locale, HMODULE module);
