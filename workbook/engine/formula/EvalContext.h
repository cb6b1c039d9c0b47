// What the evaluator hands unchanged to every node and built-in function: the allocator and
// locale, the formula's sheet and cell, and the number format a function proposes for it.
#pragma once

#include <cstdint>

#include "wince/WinTypes.h"

struct EngineAllocator;
struct EngineLocale;

struct EvalContext {
    const EngineLocale* locale; // text conversion and localized names
    void* document;             // the workbook the formula lives in; may be null
    void* sheet;                // references without a sheet mean this one
    int32_t row;                // the base cell: relative parts of a reference are offsets from it
    int32_t column;
    const EngineAllocator* allocator; // the document's, for the built-ins; may be null
    // A number-format text a function proposes for the formula's cell (DATE, TIME, NOW, TODAY
    // set it; VALUE and N clear it); null when none. Cleared by FormulaEvaluateCell.
    const WCHAR* resultFormat;
};
