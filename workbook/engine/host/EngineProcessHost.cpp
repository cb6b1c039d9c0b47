// The engine's host services for a program that carries the engine without a workbook of its own (the
// slideshow, which draws its charts with it): one pool over the process heap made on first use, the
// allocation hook slot, the machine's free memory, the wall clock and the English locale. No workbook
// means no shared strings.
#include <cstdlib>

#include "workbook/base/DateSerial.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/engine/host/EngineHostCommon.h"

namespace {

MemPool* gEngineProcessPool = nullptr;
const EngineAllocHook* gEngineProcessHook = nullptr;
DateFields gEngineProcessLocalTime{};

} // namespace

MemPool* SheetAppGetEngineEnv() {
    if (!gEngineProcessPool) {
        EngineAllocator heap = EngineHostHeapAllocator();
        heap.freeMemory = EngineHostMachineFreeMemory;
        if (MemPoolCreate(&heap, &gEngineProcessPool) != kQelOk)
            std::abort(); // nothing of the engine works without its pool, and nothing is open yet
    }
    return gEngineProcessPool;
}

const EngineAllocHook* SheetAppSetAllocator(const EngineAllocHook* hook) {
    gEngineProcessHook = hook;
    return hook;
}

uint64_t SheetAppFreeMemory() { return EngineHostMachineFreeMemory(); }

int SheetAppIsSharedStringText(const WCHAR*) { return 0; }

void SheetAppGetTime(int64_t* seconds) { EngineHostClockSeconds(seconds); }

const DateFields* SheetAppLocalTime(int64_t seconds) {
    EngineHostLocalTime(seconds, &gEngineProcessLocalTime);
    return &gEngineProcessLocalTime;
}

QelError SheetAppInitEngineLocale(EngineLocale* locale) { return EngineLocaleInitEnglish(locale); }
