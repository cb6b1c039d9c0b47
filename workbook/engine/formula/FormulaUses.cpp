// What a formula uses of each node: worked out from the root down, every operand lies before the
// node that uses it (postfix order), so one pass from the last node to the first settles each node
// before its operands are given their reads.
#include "workbook/engine/formula/FormulaUses.h"

#include "wince/WinTypes.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// How a function uses one argument.
enum ArgumentUse : uint8_t {
    kUseValue,  // read for its value
    kUseSome,   // some of its cells are read, which ones the engine cannot tell beforehand
    kUsePlace,  // read for its place, size or format only
    kUsePassed, // part of it becomes the function's result (INDEX's reference): read as that is, in part
    kUseBranch, // may become the function's result (a branch of IF): read as the result is
};

enum : uint32_t {
    kFnIf = 1,
    kFnRow = 8,
    kFnColumn = 9,
    kFnLookup = 28,
    kFnIndex = 29,
    kFnMatch = 64,
    kFnAreas = 75,
    kFnRows = 76,
    kFnColumns = 77,
    kFnOffset = 78,
    kFnChoose = 100,
    kFnHLookup = 101,
    kFnVLookup = 102,
    kFnIsRef = 105,
    kFnCell = 125,
    kFnSumIf = 345,
};

// CELL's information types that name no value of the cell (its place, width or format), and those
// that do, as users type them in the languages workbooks come in; any other text (or one computed)
// leaves the engine unable to tell.
constexpr const WCHAR* kCellPlaceKinds[] = {
    u"address", u"col",       u"color",     u"filename", u"format",  u"parentheses", u"protect",   u"row",
    u"width",   u"adresse",   u"ligne",     u"colonne",  u"largeur", u"couleur",     u"zeile",     u"spalte",
    u"breite",  u"farbe",     u"direccion", u"fila",     u"columna", u"ancho",       u"indirizzo", u"riga",
    u"colonna", u"larghezza", u"adres",     u"rij",      u"kolom",   u"breedte"};
constexpr const WCHAR* kCellValueKinds[] = {u"contents", u"type",      u"prefix",    u"contenu",
                                            u"inhalt",   u"contenido", u"contenuto", u"inhoud"};

bool Listed(const WCHAR* text, const WCHAR* const* list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (WStrCompareNoCase(text, list[i]) == 0)
            return true;
    return false;
}

// The node an argument names, or null when its index does not lie before the call (a damaged
// formula: its operands keep the value read).
const FormulaNode* Argument(const Formula* f, uint32_t at, int32_t i) {
    const FormulaNode* call = &f->nodes[at];
    const uint16_t index = call->call.argCount <= kFormulaInlineArgs
                               ? call->call.inlineArgs[i]
                               : (call->call.args ? call->call.args[i] : uint16_t(0xFFFF));
    return index < at ? &f->nodes[index] : nullptr;
}

ArgumentUse CellReferenceUse(const Formula* f, uint32_t at) {
    const FormulaNode* info = Argument(f, at, 0);
    if (!info || info->type != kNodeConstant || info->constant.cls != kCellConstant ||
        info->constant.value.type != kValueText || !info->constant.value.text)
        return kUseSome;
    const WCHAR* text = info->constant.value.text;
    if (Listed(text, kCellPlaceKinds, sizeof kCellPlaceKinds / sizeof *kCellPlaceKinds))
        return kUsePlace;
    if (Listed(text, kCellValueKinds, sizeof kCellValueKinds / sizeof *kCellValueKinds))
        return kUseValue;
    return kUseSome;
}

ArgumentUse UseOf(const Formula* f, uint32_t at, int32_t i) {
    switch (f->nodes[at].call.number) {
    case kFnRow:
    case kFnColumn:
    case kFnAreas:
    case kFnRows:
    case kFnColumns:
    case kFnIsRef:
        return kUsePlace;
    case kFnCell:
        return i == 1 ? CellReferenceUse(f, at) : kUseValue;
    // The cells an OFFSET names are found only by computing it; its base is a place to move from.
    case kFnOffset:
        return i == 0 ? kUsePlace : kUseValue;
    case kFnIndex:
        return i == 0 ? kUsePassed : kUseValue;
    // A branch is read whenever the condition picks it, which a workbook that means its cycle
    // (a switch that turns an iteration on) counts on: a cycle through one is a cycle.
    case kFnIf:
    case kFnChoose:
        return i == 0 ? kUseValue : kUseBranch;
    case kFnHLookup:
    case kFnVLookup:
    case kFnMatch:
        return i == 1 ? kUseSome : kUseValue;
    case kFnLookup:
        return i == 0 ? kUseValue : kUseSome;
    case kFnSumIf:
        return i == 2 ? kUseSome : kUseValue;
    default:
        return kUseValue;
    }
}

bool UsesArgumentsOtherwise(uint32_t number) {
    switch (number) {
    case kFnIf:
    case kFnRow:
    case kFnColumn:
    case kFnLookup:
    case kFnIndex:
    case kFnMatch:
    case kFnAreas:
    case kFnRows:
    case kFnColumns:
    case kFnOffset:
    case kFnChoose:
    case kFnHLookup:
    case kFnVLookup:
    case kFnIsRef:
    case kFnCell:
    case kFnSumIf:
        return true;
    default:
        return false;
    }
}

// What an operand read for its value gives when the node using it is read as `parent` says: a
// computation that may not happen reads its operands only perhaps.
FormulaUse ValueUnder(FormulaUse parent) {
    return parent == kFormulaUseSome ? kFormulaUseSome : kFormulaUseValue;
}

FormulaUse ArgumentRead(ArgumentUse use, FormulaUse parent) {
    switch (use) {
    case kUsePlace:
        return kFormulaUsePlace;
    case kUseSome:
        return kFormulaUseSome;
    case kUsePassed:
        return parent == kFormulaUsePlace ? kFormulaUsePlace : kFormulaUseSome;
    case kUseBranch:
        return parent;
    case kUseValue:
    default:
        return ValueUnder(parent);
    }
}

void Give(FormulaUse* reads, uint32_t at, uint32_t index, FormulaUse read) {
    if (index < at)
        reads[index] = read;
}

} // namespace

bool FormulaUsesVary(const Formula* formula, FormulaUse root) {
    if (!formula || !formula->nodes || (formula->flags & kFormulaIsText))
        return false;
    if (root != kFormulaUseValue)
        return true;
    for (uint32_t i = 0; i < formula->nodeCount; ++i)
        if (formula->nodes[i].type == kNodeFunction && UsesArgumentsOtherwise(formula->nodes[i].call.number))
            return true;
    return false;
}

void FormulaGetUses(const Formula* formula, FormulaUse root, FormulaUse* reads) {
    if (!formula || !formula->nodes || !reads)
        return;
    const uint32_t count = formula->nodeCount;
    for (uint32_t i = 0; i < count; ++i)
        reads[i] = kFormulaUseValue;
    if (count == 0 || (formula->flags & kFormulaIsText))
        return;
    reads[count - 1] = root;
    for (uint32_t at = count; at-- > 0;) {
        const FormulaNode& node = formula->nodes[at];
        const FormulaUse read = reads[at];
        if (node.type <= kNodeConcat) {
            Give(reads, at, node.op.left, ValueUnder(read));
            Give(reads, at, node.op.right, ValueUnder(read));
        } else if (node.type == kNodeRange || node.type == kNodeIntersect) {
            // The operands make the reference the node gives: they are read as it is.
            Give(reads, at, node.op.left, read);
            Give(reads, at, node.op.right, read);
        } else if (node.type == kNodeNegate || node.type == kNodeUnaryPlus || node.type == kNodePercent) {
            Give(reads, at, node.operand, ValueUnder(read));
        } else if (node.type == kNodeFunction && node.call.argCount > 0) {
            const bool special = UsesArgumentsOtherwise(node.call.number);
            for (int32_t i = 0; i < node.call.argCount; ++i) {
                const FormulaNode* argument = Argument(formula, at, i);
                if (!argument)
                    continue;
                const ArgumentUse use = special ? UseOf(formula, at, i) : kUseValue;
                reads[argument - formula->nodes] = ArgumentRead(use, read);
            }
        }
    }
}
