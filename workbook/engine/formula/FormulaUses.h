// What a formula uses of each node it holds: the value, only the place, size or format, or
// perhaps some of it. The calculation chain orders formulas by every read that can reach a value
// and calls a workbook circular only for cycles of reads it is sure of.
#pragma once

#include <cstdint>

struct Formula;

enum FormulaUse : uint8_t {
    // The node's value (every cell of a range) whenever the formula is computed.
    kFormulaUseValue = 0,
    // Perhaps the value, perhaps not, or only some cells of the range: a lookup's table, INDEX's
    // reference, the sum range of SUMIF.
    kFormulaUseSome = 1,
    // Never the value: the place, size or format of a reference (ROW, COLUMNS, ISREF, OFFSET's base,
    // CELL's "width" or "address").
    kFormulaUsePlace = 2,
};

// Whether some node of the formula, its root used as `root` says, is read otherwise than for its
// value; when not, every node reads its value and FormulaGetUses need not be asked.
bool FormulaUsesVary(const Formula* formula, FormulaUse root);
// Fills reads[0 .. nodeCount) with what the formula reads of each node, its root used as `root`
// says. A node that no operator or call of the formula uses reads its value.
void FormulaGetUses(const Formula* formula, FormulaUse root, FormulaUse* reads);
