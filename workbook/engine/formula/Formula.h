// A formula: a flat array of fixed-size expression nodes in postfix order (every operand before
// the node that uses it, the root last), or, when it could not be parsed, its text. Held inside
// a formula CellValue, a defined name and a shared formula. The nodes are in FormulaNode.h. A
// parsed formula may keep beside its nodes the text its file spelled it with, where the engine
// would print it otherwise (spaces, line breaks, redundant parentheses): only those formulas pay
// for a text, and it travels with the cell to the swap file.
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
    WCHAR* text;        // text kind; parsed kind: null, or the spelling its file gave it (owned)
};

// Frees what the formula owns. With freeArray the node array goes too and the formula is left
// empty; without it the array stays with its owner, its nodes cleared.
void FormulaFree(Formula* formula, int freeArray);
// Deep copy; a member of a shared formula is copied as the shared body. A copy keeps no spelling: it
// stands elsewhere and is printed anew. On failure dst is empty.
[[nodiscard]] QelError FormulaCopy(Formula* dst, const Formula* src);
// The text a parsed formula's file spelled it with, or null (a text formula has none).
const WCHAR* FormulaGetSpelling(const Formula* f);
// Moves the file's spelling from one parsed formula to another that stands for the same formula in
// the same cell (a shared formula's first cell given a formula of its own, or the reverse).
void FormulaTakeSpelling(Formula* to, Formula* from);
// A text formula holding a copy of text, with the flags given (kFormulaIsText is added).
[[nodiscard]] QelError FormulaSetText(Formula* formula, const WCHAR* text, uint16_t flags);
