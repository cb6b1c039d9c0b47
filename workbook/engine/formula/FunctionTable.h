// The worksheet function table: one read-only entry per BIFF function number (0-379) with the
// name, argument counts and classes, kind flags and the implementation. The parser, printer,
// BIFF token reader and writer and the evaluator all take the function vocabulary from here.
#pragma once

#include <cstdint>

#include "wince/WinTypes.h"

struct CellValue;
struct EvalContext;
struct EngineLocale;

// An implementation fills result on every path and returns it; it neither frees nor keeps the
// arguments. Fixed-count functions read their arguments by position.
using BuiltinFunction = CellValue* (*)(CellValue* result, EvalContext* context, CellValue* args, int32_t count);

// Kind bits: each entry has exactly one kind; FnVolatile comes only with a count kind.
enum : uint32_t {
    FnExtensionSlot = 1,
    FnFixedCount = 2,
    FnVariableCount = 4,
    FnVolatile = 8,
    FnMacroOnly = 16,
    FnReserved = 32,
};

struct FunctionTableEntry {
    BuiltinFunction Implementation; // null: the call evaluates to error value 259
    const WCHAR* Name;              // upper case
    int32_t MinArgs;                // -1 for macro-only, reserved and extension entries
    int32_t MaxArgs;                // 30 for the open-ended functions
    uint32_t Flags;
    uint32_t ClassCount;
    uint32_t ResultClass;    // 'V', 'R' or 'A'; 0 without a result
    const char* ArgClasses;  // ClassCount letters; the last one repeats; null when none
    uint32_t PositionOnly;   // ROW, COLUMN, ROWS, COLUMNS: references read for their position only
};

constexpr uint32_t kFunctionCount = 380;
extern const FunctionTableEntry FunctionTable[kFunctionCount];
extern const uint32_t FunctionTableCount;

// Sets the result to error value 259 whatever the arguments.
CellValue* BuiltinMissingFunction(CellValue* result, EvalContext* context, CellValue* args, int32_t count);

// The name the user reads and types for function index: the locale's when it has one.
const WCHAR* FunctionTableName(uint32_t index, const EngineLocale* locale);
// The index of the function named (case-blind, first match wins), or -1.
int32_t FunctionTableFind(const WCHAR* name, uint32_t length, const EngineLocale* locale);
// The argument class letter of argument i: the last letter repeats; 'V' without classes.
char FunctionTableArgClass(const FunctionTableEntry* entry, int32_t i);
