// The formula text printer: a parsed formula back to the text the user sees and types, with
// the fewest parentheses the precedences need, references resolved against the formula's
// cell, sheet names quoted and the locale's function names, error names and separator.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

struct Formula;
struct FormulaNode;
struct WBuf;
struct EngineLocale;

// "=" and the expression (array formulas in braces) as a new pool string the caller frees.
[[nodiscard]] QelError FormulaToText(void* sheet, int32_t baseRow, int32_t baseColumn, const Formula* formula,
                                     WCHAR** text, const EngineLocale* locale);
// Appends one node and its subtree, parenthesized as the context precedence needs.
[[nodiscard]] QelError FormulaNodeToText(WBuf* buffer, void* sheet, int32_t baseRow, int32_t baseColumn,
                                         const Formula* formula, const FormulaNode* node, int32_t context,
                                         const EngineLocale* locale);
// Bijective base 26: A-Z, AA-ZZ, AAA...
[[nodiscard]] QelError ColumnLettersAppend(WBuf* buffer, uint32_t column);
// A sheet name between apostrophes, an apostrophe inside it doubled.
[[nodiscard]] QelError SheetNameAppendQuoted(WBuf* buffer, const WCHAR* name);
