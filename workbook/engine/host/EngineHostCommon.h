// What every host of the spreadsheet engine gives it the same way: the process heap as an engine
// allocator, the machine's free memory, the wall clock and the local time of a moment. Tallion's host,
// the engine's test host and the host of programs that carry the engine without a workbook of their
// own (the slideshow draws its charts with it) are made from these.
#pragma once

#include <cstdint>

#include "workbook/base/EngineHost.h"

struct DateFields;

// malloc, free and realloc (a zero size asks for one byte), no free-memory query, no user.
EngineAllocator EngineHostHeapAllocator();
// Bytes of virtual memory still available to the process.
uint64_t EngineHostMachineFreeMemory();
// The wall clock as whole seconds since 1 January 1970 (UTC); 0 when the clock cannot be read.
void EngineHostClockSeconds(int64_t* seconds);
// The first seven fields (second to weekday) of the local time at seconds since 1970; the others and
// fields it cannot convert stay as they were.
void EngineHostLocalTime(int64_t seconds, DateFields* fields);
