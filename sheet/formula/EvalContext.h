// What the evaluator hands to operators and built-in functions: the locale and the formula's cell.
#pragma once

#include <cstdint>

struct EngineLocale;

struct EvalContext {
    const EngineLocale* locale;
    void* document;
    void* sheet;
    int32_t row; // the base cell of the formula
    int32_t column;
};
