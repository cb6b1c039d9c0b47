// What the program gives the spreadsheet engine: the pool and its host allocators with the
// process-wide allocation hook, the file callbacks over host handles, time, free memory, the
// shared-string test and the engine's locale record from the language file and the user locale.
#include "sheet/app/SheetAppHost.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/SheetController.h"
#include "workbook/base/DateSerial.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/host/EngineHostCommon.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/WinError.h"

namespace {

MemPool* gSheetHostPool = nullptr;
const EngineAllocHook* gSheetHostHook = nullptr;
DateFields gSheetHostLocalTime{};
SheetController* gSheetHostController = nullptr;

// The document heap's budget and what the pool holds now. Sizes are the C runtime's own for each
// block, so that a block is counted the same when it is made, moved and freed.
size_t gSheetHostBudget = kSheetAppDefaultHeapBudget;
size_t gSheetHostHeapUsed = 0;

size_t SheetHostBlockSize(void* block) { return block ? malloc_usable_size(block) : 0; }

void* SheetHostCountedAlloc(size_t size) {
    void* block = malloc(size ? size : 1);
    gSheetHostHeapUsed += SheetHostBlockSize(block);
    return block;
}

void* SheetHostCountedRealloc(void* block, size_t size) {
    const size_t before = SheetHostBlockSize(block);
    void* moved = realloc(block, size ? size : 1);
    if (!moved) return nullptr;
    const size_t after = SheetHostBlockSize(moved);
    gSheetHostHeapUsed = gSheetHostHeapUsed - (before < gSheetHostHeapUsed ? before : gSheetHostHeapUsed) + after;
    return moved;
}

bool SheetHostWithinBudget(size_t add, size_t remove) {
    const size_t used = gSheetHostHeapUsed - (remove < gSheetHostHeapUsed ? remove : gSheetHostHeapUsed);
    return gSheetHostBudget == 0 || (add <= gSheetHostBudget && used <= gSheetHostBudget - add);
}

// The allocator handed to the hook refuses what would pass the budget, so that the hook swaps cell
// blocks out to the working file and asks again.
void* SheetHostDefaultAlloc(void*, size_t size) {
    return SheetHostWithinBudget(size, 0) ? SheetHostCountedAlloc(size) : nullptr;
}
void* SheetHostDefaultRealloc(void*, void* block, size_t size) {
    return SheetHostWithinBudget(size, SheetHostBlockSize(block)) ? SheetHostCountedRealloc(block, size) : nullptr;
}
void SheetHostCrtFree(void*, void* block) {
    const size_t size = SheetHostBlockSize(block);
    gSheetHostHeapUsed -= size < gSheetHostHeapUsed ? size : gSheetHostHeapUsed;
    free(block);
}

// The allocator handed to the hook: budgeted malloc and realloc, no free, the free-memory query.
const EngineAllocator kSheetHostDefaultAllocator = {SheetHostDefaultAlloc, nullptr, SheetHostDefaultRealloc,
                                                    SheetAppFreeMemory, nullptr};

HANDLE SheetHostHandle(void* context) { return context ? *static_cast<HANDLE*>(context) : INVALID_HANDLE_VALUE; }

bool SheetHostSeek(HANDLE file, uint64_t position) {
    LONG high = LONG(position >> 32);
    const DWORD low = SetFilePointer(file, LONG(uint32_t(position)), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

} // namespace

// When the hook has nothing more to swap out, the block is made past the budget: an open or a save
// that fits in the machine's memory never fails for the budget's sake.
void* SheetAppPoolAlloc(void*, size_t size) {
    if (gSheetHostHook && gSheetHostHook->alloc) {
        if (void* block = gSheetHostHook->alloc(gSheetHostHook->context, &kSheetHostDefaultAllocator, size))
            return block;
    }
    return SheetHostCountedAlloc(size);
}

void* SheetAppPoolRealloc(void*, void* block, size_t size) {
    if (gSheetHostHook && gSheetHostHook->realloc) {
        if (void* moved = gSheetHostHook->realloc(gSheetHostHook->context, &kSheetHostDefaultAllocator, block, size))
            return moved;
    }
    return SheetHostCountedRealloc(block, size);
}

EngineAllocator SheetAppPoolHostAllocator() {
    return EngineAllocator{SheetAppPoolAlloc, SheetHostCrtFree, SheetAppPoolRealloc, nullptr, nullptr};
}

const EngineAllocator* SheetAppDefaultAllocator() { return &kSheetHostDefaultAllocator; }

size_t SheetAppDefaultHeapBudgetFor(uint64_t freeBytes) {
    constexpr uint64_t kLeast = uint64_t(1) << 20;
    const uint64_t share = freeBytes / 8 < kLeast ? kLeast : freeBytes / 8;
    return share < kSheetAppDefaultHeapBudget ? size_t(share) : kSheetAppDefaultHeapBudget;
}

void SheetAppSetHeapBudget(size_t bytes) { gSheetHostBudget = bytes; }
size_t SheetAppHeapBudget() { return gSheetHostBudget; }
size_t SheetAppHeapUsed() { return gSheetHostHeapUsed; }

void SheetAppSetEnginePool(MemPool* pool) { gSheetHostPool = pool; }
void SheetAppSetSharedStringSource(SheetController* controller) { gSheetHostController = controller; }

MemPool* SheetAppGetEngineEnv() { return gSheetHostPool; }

const EngineAllocHook* SheetAppSetAllocator(const EngineAllocHook* hook) {
    gSheetHostHook = hook;
    return hook;
}

const EngineAllocHook* SheetAppGetAllocator() { return gSheetHostHook; }

namespace {
uint64_t SheetHostMachineFreeMemory() { return EngineHostMachineFreeMemory(); }
} // namespace

// The engine sizes its caches from this figure: with a budget it is the document heap's, so that
// the workbook stream's page cache takes its share of the heap and leaves the rest to cell blocks.
uint64_t SheetAppFreeMemory() {
    const uint64_t free = SheetHostMachineFreeMemory();
    return gSheetHostBudget && gSheetHostBudget < free ? gSheetHostBudget : free;
}

void SheetAppUseDefaultHeapBudget() { gSheetHostBudget = SheetAppDefaultHeapBudgetFor(SheetHostMachineFreeMemory()); }

int SheetAppIsSharedStringText(const WCHAR* text) {
    return text && gSheetHostController && SheetControllerIsSharedStringText(gSheetHostController, text) ? 1 : 0;
}

void SheetAppGetTime(int64_t* seconds) { EngineHostClockSeconds(seconds); }

const DateFields* SheetAppLocalTime(int64_t seconds) {
    EngineHostLocalTime(seconds, &gSheetHostLocalTime);
    return &gSheetHostLocalTime;
}

// ---------------------------------------------------------------------------------------------
// Files.

uint32_t SheetAppFileRead(void* context, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    if (count == 0) return 0;
    const HANDLE file = SheetHostHandle(context);
    DWORD done = 0;
    if (!SheetHostSeek(file, position) || !ReadFile(file, buffer, count, &done, nullptr)) {
        if (error) *error = QelError(GetLastError());
        return 0;
    }
    if (done == 0 && error) *error = vfileErrEOF;
    return done;
}

uint32_t SheetAppFileWrite(void* context, const void* data, uint32_t count, uint64_t position, QelError* error) {
    if (count == 0) return 0;
    const HANDLE file = SheetHostHandle(context);
    DWORD done = 0;
    if (!SheetHostSeek(file, position) || !WriteFile(file, data, count, &done, nullptr)) {
        if (error) *error = QelError(GetLastError());
        return 0;
    }
    return done;
}

uint64_t SheetAppFileSize(void* context) {
    DWORD high = 0;
    const DWORD low = GetFileSize(SheetHostHandle(context), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (uint64_t(high) << 32) | low;
}

QelError SheetAppFileTruncate(void* context, uint64_t length) {
    const HANDLE file = SheetHostHandle(context);
    if (!SheetHostSeek(file, length) || !SetEndOfFile(file)) return QelError(GetLastError());
    return kQelOk;
}

EngineFileIo SheetAppFileAccess(HANDLE* handleVariable, bool writable) {
    EngineFileIo io{};
    io.ReadAt = SheetAppFileRead;
    io.GetSize = SheetAppFileSize;
    if (writable) {
        io.WriteAt = SheetAppFileWrite;
        io.SetSize = SheetAppFileTruncate;
    }
    io.user = handleVariable;
    return io;
}

// ---------------------------------------------------------------------------------------------
// The engine's locale record.

namespace {

// Strings 54-117 of the language file, in the order of the record's texts: weekdays (full, then
// abbreviated, Sunday first), months (full, abbreviated, initial), the three first sheet names,
// the sheet and chart-sheet base names, the seven error names, TRUE and FALSE.
WCHAR** SheetHostLocaleSlot(EngineLocale* l, int index) {
    if (index < 14) return &l->weekdayNames[index];
    index -= 14;
    if (index < 36) return &l->monthNames[index];
    index -= 36;
    if (index < 3) return &l->initialSheetNames[index];
    index -= 3;
    if (index == 0) return &l->sheetBaseName;
    if (index == 1) return &l->chartSheetBaseName;
    index -= 2;
    if (index < kEngineErrorNameCount) return &l->errorNames[index];
    index -= kEngineErrorNameCount;
    if (index == 0) return &l->trueWord;
    if (index == 1) return &l->falseWord;
    return nullptr;
}

WCHAR SheetHostLocaleChar(DWORD type) {
    WCHAR text[16] = {};
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, type, text, 16) > 0 ? text[0] : 0;
}

} // namespace

QelError SheetAppLoadEngineStrings(EngineLocale* l, HMODULE module) {
    QelError e = EngineLocaleInitEnglish(l);
    if (e != kQelOk) return e;
    for (int i = 0; i < kSheetAppEngineStringCount; ++i) {
        WCHAR** slot = SheetHostLocaleSlot(l, i);
        if (!slot) break;
        WCHAR text[65] = {};
        const int n = module ? LoadStringW(module, UINT(kSheetAppEngineStringFirst + i), text, 65) : 0;
        if (n <= 0) continue; // the built-in English text stays
        WCHAR* copy = WStrDupN(text, uint32_t(n));
        if (!copy) return generalErrMemoryError;
        if (*slot) EngineFree(*slot);
        *slot = copy;
    }
    const WCHAR date = SheetHostLocaleChar(LOCALE_SDATE);
    l->dateSeparator = (date == u'-' || date == u'.') ? date : u'/';
    const WCHAR time = SheetHostLocaleChar(LOCALE_STIME);
    l->timeSeparator = (time == u',' || time == u'.') ? time : u':';
    if (const WCHAR thousands = SheetHostLocaleChar(LOCALE_STHOUSAND)) l->thousandsSeparator = thousands;
    if (const WCHAR decimal = SheetHostLocaleChar(LOCALE_SDECIMAL)) l->decimalSeparator = decimal;
    const WCHAR order = SheetHostLocaleChar(LOCALE_ILDATE);
    l->dateOrder = order == u'1' ? kDateOrderDmy : order == u'2' ? kDateOrderYmd : kDateOrderMdy;
    l->hour24 = SheetHostLocaleChar(kSheetAppLocaleTimeFormat) == u'1' ? 1 : 0;
    l->defaultCurrency = 0;
    return kQelOk;
}

QelError SheetAppInitEngineLocale(EngineLocale* locale) {
    SheetAppState* app = SheetApp();
    return SheetAppLoadEngineStrings(locale, app ? app->language : nullptr);
}
