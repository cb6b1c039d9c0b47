// What the spreadsheet engine asks of the program that hosts it. The engine library declares
// these functions and calls them; the spreadsheet program defines them (the engine's own tests
// link the test host in workbook/engine/testing instead).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "wince/WinTypes.h"

struct MemPool;
struct EngineLocale;
struct DateFields;

// The process-wide allocation hook: while a workbook exists its cell store is installed here,
// so that a failing host allocation can swap cell blocks out and try again.
struct EngineAllocHook {
    void* context;
    void* (*alloc)(void* context, const EngineAllocator* defaultAllocator, size_t size);
    void* (*realloc)(void* context, const EngineAllocator* defaultAllocator, void* block, size_t size);
};

// The process's one pool, made at start-up before any engine record exists.
MemPool* SheetAppGetEngineEnv();
// Installs (or with null removes) the allocation hook; returns the record passed.
const EngineAllocHook* SheetAppSetAllocator(const EngineAllocHook* hook);
// Bytes of virtual memory still available to the process.
uint64_t SheetAppFreeMemory();
// Nonzero when the text lies in the open workbook's shared-string block (such texts are
// never freed by a cell).
int SheetAppIsSharedStringText(const WCHAR* text);
// The device's local time as whole seconds since 1 January 1970.
void SheetAppGetTime(int64_t* seconds);
// A broken-down time owned by the program, laid out like the first seven DateFields fields.
const DateFields* SheetAppLocalTime(int64_t seconds);
// Fills the engine's locale record; 0 or generalErrMemoryError.
[[nodiscard]] QelError SheetAppInitEngineLocale(EngineLocale* locale);
