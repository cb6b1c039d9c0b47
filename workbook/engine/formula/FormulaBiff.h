// BIFF8 formula tokens: the parsed-expression token stream of .xls files (the token array and
// the data of its array constants after it) read into a formula's postfix nodes and written
// back. Every read is bounded by the bytes given; the writer is bounded by its buffer.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/DynArray.h"

struct Formula;
struct FormulaNode;

// Kept by the caller from one formula to the next: the scratch node array (room for 300 nodes)
// and the operand stack.
struct FormulaBiffScratch {
    SmallVec nodeVec;
    FormulaNode* nodes;
    SmallVec stackVec;
    uint16_t* stack;
};

void FormulaBiffScratchInit(FormulaBiffScratch* scratch);
void FormulaBiffScratchFree(FormulaBiffScratch* scratch);

// Formula kinds of the writer.
enum : uint32_t {
    kBiffCellFormula = 0,
    kBiffArrayFormula = 1,
    kBiffSharedFormula = 2,
    kBiffNameFormula = 5,
};

// tokens holds tokenLength bytes of token array followed by dataLength bytes of array data.
// *notComputable is set for a call of a function without implementation, a member of an array
// formula and a reference into another workbook. sheetErrCircularReadOnly for a construct this engine does not read and for
// tokens that run past their bytes or leave the operand stack unbalanced.
// sharedOwner is the sheet whose shared and array formulas a ptgExp names.
[[nodiscard]] QelError FormulaFromBiff(void* document, void* sharedOwner, const uint8_t* tokens, uint32_t tokenLength,
                                       uint32_t dataLength, int32_t baseColumn, int32_t baseRow,
                                       FormulaBiffScratch* scratch, Formula* out, int* notComputable);
// Writes at most capacity bytes: the token array (*tokenLength, the cce) then the array data
// (*totalLength in all). generalErrBufferTooSmall when they do not fit.
[[nodiscard]] QelError FormulaToBiff(void* document, uint8_t* buffer, uint32_t capacity, uint32_t* tokenLength,
                                     uint32_t* totalLength, void* sheet, int32_t baseRow, int32_t baseColumn,
                                     const Formula* formula, uint32_t kind, int area3d);
