// Formula nodes: the fixed-size expression nodes of a parsed formula, the shared-formula
// record that member cells point to, and the accessors, builders and queries over them.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/Formula.h"
#include "wince/WinTypes.h"

struct SmallVec;

enum FormulaNodeType : uint32_t {
    kNodeEqual = 0,
    kNodeGreater = 1,
    kNodeLess = 2,
    kNodeGreaterEqual = 3,
    kNodeLessEqual = 4,
    kNodeNotEqual = 5,
    kNodeAdd = 6,
    kNodeSubtract = 7,
    kNodeMultiply = 8,
    kNodeDivide = 9,
    kNodePower = 10,
    kNodeConcat = 11,
    kNodeFunction = 12,
    kNodeName = 13,
    kNodeConstant = 14,
    kNodeCellRef = 15,
    kNodeNegate = 16,
    kNodeUnaryPlus = 17,
    kNodePercent = 18,
    kNodeEmbedded = 19,
    kNodeUnused = 20,
    kNodeRange = 21,
    kNodeIntersect = 22,
    kNodeExternRef3d = 23,
    kNodeExternName = 24,
    kNodeMissingArg = 25,
    kNodeShared = 26,
    kNodeDeletedArea3d = 27,
    kNodeDeletedArea = 28,
    kNodePlaceholder = 29,
};

constexpr int kFormulaInlineArgs = 12;

// The three fields of a defined-name record that formulas use; the name table owns the records.
struct DefinedName {
    void* scopeSheet; // null for a workbook-level name
    WCHAR* text;
    Formula formula;
};

struct SharedFormula;

struct FormulaNode {
    uint32_t type;
    union {
        struct {
            uint16_t left;
            uint16_t right;
        } op; // 0-11, 21, 22
        uint16_t operand; // 16-18
        struct {
            uint32_t number; // function-table index, below 380
            int32_t argCount;
            uint16_t inlineArgs[kFormulaInlineArgs];
            uint16_t* args; // owned, only for more than 12 arguments
        } call;
        struct {
            uint16_t index; // 1-based
            DefinedName* record;
        } name;
        CellValue constant; // 14: class 0, or a range reference of class 2
        CellRef ref;        // 15
        struct {
            CellValue value;
            Formula formula; // owned
        } embedded; // 19
        struct {
            uint16_t externSheet;
            uint16_t row;    // the words as the file has them (relative bits included)
            uint16_t column;
            uint16_t lastRow; // with area, the area's far corner
            uint16_t lastColumn;
            uint8_t area;
        } externRef; // 23: a cell or area of another workbook
        struct {
            uint16_t externSheet;
            uint16_t nameIndex;
            DefinedName* record;
        } externName; // 24
        SharedFormula* shared; // 26
        struct {
            void* firstSheet;
            void* lastSheet;
        } deleted3d; // 27
    };
};

// One BIFF8 ARRAY or SHRFMLA record: a body stored once for every cell it covers.
// SharedFormula flags: an array formula; one whose members keep the results their file stored
// (an array formula of a file format whose arrays this engine does not compute).
constexpr uint8_t kSharedArray = 0x01;
constexpr uint8_t kSharedKeepsResults = 0x02;

struct SharedFormula {
    uint8_t flags; // kShared*
    Formula body;  // relative parts are offsets from the using cell (array: from its first cell)
    uint16_t firstRow;
    uint8_t firstColumn;
    uint16_t lastRow;
    uint8_t lastColumn;
    uint8_t useCount;
    uint16_t anchorRow;
    uint8_t anchorColumn;
};

// Accessors.
FormulaNode* FormulaGetNode(const Formula* f, uint32_t i);
FormulaNode* FormulaGetRootNode(const Formula* f);
FormulaNode* FormulaNodeGetLeft(const Formula* f, const FormulaNode* node);
FormulaNode* FormulaNodeGetRight(const Formula* f, const FormulaNode* node);
FormulaNode* FormulaNodeGetArgument(const Formula* f, const FormulaNode* node, int32_t i);
// The CellValue of a constant or the CellRef of a cell reference.
void* FormulaNodeGetData(FormulaNode* node);
Formula* FormulaNodeGetSharedFormula(const FormulaNode* node);
Formula* FormulaNodeGetNameFormula(const FormulaNode* node);
Formula* FormulaNodeGetEmbeddedFormula(FormulaNode* node);
bool FormulaIsParsed(const Formula* f);

// Queries on a cell's value.
bool FormulaValueUsesSharedFormula(const CellValue* v);
bool FormulaValueIsSharedMember(const CellValue* v);
SharedFormula* FormulaValueGetSharedFormula(const CellValue* v);
bool FormulaValueIsArrayFormula(const CellValue* v);
[[nodiscard]] QelError FormulaGetSingleRange(const Formula* f, RangeRef* out);

// Construction.
FormulaNode* FormulaNodeAlloc();
FormulaNode* FormulaNodeNewExpReference(SharedFormula* shared);
// Appends a zero-filled node of the type to a node array growing by 10; a constant gets an
// empty CellValue.
[[nodiscard]] QelError FormulaNodeArrayAppend(SmallVec* vec, FormulaNode** nodes, uint32_t type, uint32_t* index);
FormulaNode* FormulaNodeArrayGet(FormulaNode* nodes, uint32_t index);
void FormulaNodeSetOperator(FormulaNode* node, uint32_t type, uint16_t left, uint16_t right);
void FormulaNodeSetUnary(FormulaNode* node, uint32_t type, uint16_t operand);
// Up to 12 indices are copied; with more the node adopts *indices and clears the caller's pointer.
void FormulaNodeSetFunction(FormulaNode* node, uint32_t number, uint16_t** indices, int32_t count);
void FormulaNodeSetCellRef(FormulaNode* node, const CellRef* ref);
void FormulaNodeSetName(FormulaNode* node, uint16_t index, DefinedName* record);
void FormulaNodeSetNumber(FormulaNode* node, double value);
void FormulaNodeSetInt(FormulaNode* node, int32_t value);
// The node owns the text.
void FormulaNodeSetString(FormulaNode* node, WCHAR* text);
void FormulaNodeSetError(FormulaNode* node, uint32_t code);
[[nodiscard]] QelError FormulaNodeSetRange(FormulaNode* node, const RangeRef* range);
// Frees the node's previous value and takes the given one over.
void FormulaNodeSetValue(FormulaNode* node, const CellValue* value);
void FormulaNodeSetAreaRefError(FormulaNode* node);
void FormulaNodeSetAreaRef3dError(FormulaNode* node, void* firstSheet, void* lastSheet);

// Copying and freeing.
[[nodiscard]] QelError FormulaCopySharedTarget(const Formula* f, Formula* copy);
void FormulaNodeFree(FormulaNode* node);
