// A formula: a flat array of expression nodes in postfix order (root last), or, when it could
// not be parsed, its text. Held inside a formula CellValue, a defined name and a shared formula.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

struct FormulaNode;

constexpr uint16_t kFormulaIsText = 0x0001;       // holds text and no nodes
constexpr uint16_t kFormulaShared = 0x0002;       // (text kind) the cell belongs to a shared formula
constexpr uint16_t kFormulaTextBorrowed = 0x0004; // (text kind) the text is not freed with the formula

struct Formula {
    uint16_t flags;
    uint16_t nodeCount;
    FormulaNode* nodes; // parsed kind: nodeCount nodes, null when empty
    WCHAR* text;        // text kind
};

// Frees what the formula owns and empties it.
void FormulaFree(Formula* formula);
// Deep copy; on failure the target is empty.
[[nodiscard]] QelError FormulaCopy(Formula* target, const Formula* source);
// A text formula holding a copy of text, with the flags given (kFormulaIsText is added).
[[nodiscard]] QelError FormulaSetText(Formula* formula, const WCHAR* text, uint16_t flags);
