// Formula records and their nodes: accessors, builders, queries, copying and freeing.
#include "workbook/engine/formula/Formula.h"

#include <cstring>

#include "workbook/base/DynArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

bool HasCellValue(uint32_t type) { return type == kNodeConstant || type == kNodeEmbedded; }

CellValue* NodeCellValue(FormulaNode* node) {
    return node->type == kNodeConstant ? &node->constant : &node->embedded.value;
}

bool IsSingleShared(const Formula* f) {
    return !(f->flags & kFormulaIsText) && f->nodeCount == 1 && f->nodes && f->nodes[0].type == kNodeShared;
}

} // namespace

FormulaNode* FormulaGetNode(const Formula* f, uint32_t i) { return i < f->nodeCount ? &f->nodes[i] : nullptr; }

FormulaNode* FormulaGetRootNode(const Formula* f) {
    return f->nodeCount && f->nodes ? &f->nodes[f->nodeCount - 1] : nullptr;
}

FormulaNode* FormulaNodeGetLeft(const Formula* f, const FormulaNode* node) { return FormulaGetNode(f, node->op.left); }

FormulaNode* FormulaNodeGetRight(const Formula* f, const FormulaNode* node) {
    return FormulaGetNode(f, node->op.right);
}

FormulaNode* FormulaNodeGetArgument(const Formula* f, const FormulaNode* node, int32_t i) {
    if (node->type != kNodeFunction || i < 0 || i >= node->call.argCount) return nullptr;
    uint16_t index = node->call.argCount <= kFormulaInlineArgs ? node->call.inlineArgs[i] : node->call.args[i];
    return FormulaGetNode(f, index);
}

void* FormulaNodeGetData(FormulaNode* node) {
    if (node->type == kNodeConstant) return &node->constant;
    if (node->type == kNodeCellRef) return &node->ref;
    return nullptr;
}

Formula* FormulaNodeGetSharedFormula(const FormulaNode* node) {
    return node->type == kNodeShared && node->shared ? &node->shared->body : nullptr;
}

Formula* FormulaNodeGetNameFormula(const FormulaNode* node) {
    DefinedName* record = node->type == kNodeName         ? node->name.record
                          : node->type == kNodeExternName ? node->externName.record
                                                          : nullptr;
    if (!record || !record->formula.nodes) return nullptr;
    return &record->formula;
}

Formula* FormulaNodeGetEmbeddedFormula(FormulaNode* node) {
    return node->type == kNodeEmbedded ? &node->embedded.formula : nullptr;
}

bool FormulaIsParsed(const Formula* f) { return !(f->flags & kFormulaIsText); }

bool FormulaValueUsesSharedFormula(const CellValue* v) {
    if (v->cls != kCellFormula) return false;
    if (v->formula.flags & kFormulaIsText) return (v->formula.flags & (kFormulaShared | kFormulaTextBorrowed)) != 0;
    return IsSingleShared(&v->formula);
}

bool FormulaValueIsSharedMember(const CellValue* v) {
    if (v->cls != kCellFormula) return false;
    if (v->formula.flags & kFormulaIsText) return (v->formula.flags & kFormulaShared) != 0;
    return IsSingleShared(&v->formula) && v->formula.nodes[0].shared && !(v->formula.nodes[0].shared->flags & 1);
}

SharedFormula* FormulaValueGetSharedFormula(const CellValue* v) {
    if (v->cls != kCellFormula || !IsSingleShared(&v->formula)) return nullptr;
    return v->formula.nodes[0].shared;
}

bool FormulaValueIsArrayFormula(const CellValue* v) {
    if (v->cls != kCellFormula || (v->formula.flags & kFormulaIsText)) return false;
    const FormulaNode* root = FormulaGetRootNode(&v->formula);
    return root && root->type == kNodeShared && root->shared && (root->shared->flags & 1);
}

QelError FormulaGetSingleRange(const Formula* f, RangeRef* out) {
    if (f->flags & kFormulaIsText) return generalErrUnknownError;
    const FormulaNode* root = FormulaGetRootNode(f);
    if (!root || root->type != kNodeConstant || root->constant.cls != kCellRange || !root->constant.range)
        return generalErrNotImplemented;
    *out = *root->constant.range;
    return kQelOk;
}

FormulaNode* FormulaNodeAlloc() {
    auto* node = static_cast<FormulaNode*>(EngineAlloc(sizeof(FormulaNode)));
    if (node) memset(node, 0, sizeof *node);
    return node;
}

FormulaNode* FormulaNodeNewExpReference(SharedFormula* shared) {
    FormulaNode* node = FormulaNodeAlloc();
    if (node) {
        node->type = kNodeShared;
        node->shared = shared;
    }
    return node;
}

QelError FormulaNodeArrayAppend(SmallVec* vec, FormulaNode** nodes, uint32_t type, uint32_t* index) {
    // Node indices are 16-bit: a formula of more nodes cannot be named by its operators.
    if (vec->count >= 0xFFFF) return generalErrUnknownError;
    void* data = *nodes;
    QelError e = SmallVecPush(vec, &data, nullptr);
    *nodes = static_cast<FormulaNode*>(data);
    if (e) return e;
    FormulaNode* node = &(*nodes)[vec->count - 1];
    memset(node, 0, sizeof *node);
    node->type = type;
    if (type == kNodeConstant) CellValueInitEmpty(&node->constant);
    if (index) *index = vec->count - 1;
    return kQelOk;
}

FormulaNode* FormulaNodeArrayGet(FormulaNode* nodes, uint32_t index) { return &nodes[index]; }

void FormulaNodeSetOperator(FormulaNode* node, uint32_t type, uint16_t left, uint16_t right) {
    node->type = type;
    node->op.left = left;
    node->op.right = right;
}

void FormulaNodeSetUnary(FormulaNode* node, uint32_t type, uint16_t operand) {
    node->type = type;
    node->operand = operand;
}

void FormulaNodeSetFunction(FormulaNode* node, uint32_t number, uint16_t** indices, int32_t count) {
    node->type = kNodeFunction;
    node->call.number = number;
    node->call.argCount = count;
    node->call.args = nullptr;
    if (count <= kFormulaInlineArgs) {
        if (count > 0) memcpy(node->call.inlineArgs, *indices, size_t(count) * sizeof(uint16_t));
    } else {
        node->call.args = *indices;
        *indices = nullptr;
    }
}

void FormulaNodeSetCellRef(FormulaNode* node, const CellRef* ref) {
    node->type = kNodeCellRef;
    node->ref = *ref;
}

void FormulaNodeSetName(FormulaNode* node, uint16_t index, DefinedName* record) {
    node->type = kNodeName;
    node->name.index = index;
    node->name.record = record;
}

void FormulaNodeSetNumber(FormulaNode* node, double value) {
    node->type = kNodeConstant;
    CellValueSetNumber(&node->constant, value);
}

void FormulaNodeSetInt(FormulaNode* node, int32_t value) {
    node->type = kNodeConstant;
    CellValueSetInt(&node->constant, value);
}

void FormulaNodeSetString(FormulaNode* node, WCHAR* text) {
    node->type = kNodeConstant;
    CellValueSetString(&node->constant, text);
}

void FormulaNodeSetError(FormulaNode* node, uint32_t code) {
    node->type = kNodeConstant;
    CellValueSetError(&node->constant, code);
}

QelError FormulaNodeSetRange(FormulaNode* node, const RangeRef* range) {
    node->type = kNodeConstant;
    return CellValueSetReference(&node->constant, range);
}

void FormulaNodeSetValue(FormulaNode* node, const CellValue* value) {
    if (HasCellValue(node->type)) CellValueFree(NodeCellValue(node));
    node->type = kNodeConstant;
    node->constant = *value;
}

void FormulaNodeSetAreaRefError(FormulaNode* node) {
    FormulaNodeFree(node);
    memset(node, 0, sizeof *node);
    node->type = kNodeDeletedArea;
}

void FormulaNodeSetAreaRef3dError(FormulaNode* node, void* firstSheet, void* lastSheet) {
    FormulaNodeFree(node);
    memset(node, 0, sizeof *node);
    node->type = kNodeDeletedArea3d;
    node->deleted3d.firstSheet = firstSheet;
    node->deleted3d.lastSheet = lastSheet;
}

void FormulaNodeFree(FormulaNode* node) {
    if (node->type == kNodeFunction && node->call.argCount > kFormulaInlineArgs) {
        if (node->call.args) EngineFree(node->call.args);
        node->call.args = nullptr;
    } else if (HasCellValue(node->type)) {
        CellValueFree(NodeCellValue(node));
        CellValueInitEmpty(NodeCellValue(node));
        // An embedded formula belongs to its node (a node read back from the swap file makes one).
        if (node->type == kNodeEmbedded) FormulaFree(&node->embedded.formula, 1);
    }
}

void FormulaFree(Formula* f, int freeArray) {
    if (!f) return;
    if (f->flags & kFormulaIsText) {
        if (f->text && !(f->flags & kFormulaTextBorrowed)) EngineFree(f->text);
        memset(f, 0, sizeof *f);
        return;
    }
    if (f->text) {
        EngineFree(f->text);
        f->text = nullptr;
    }
    if (f->nodes) {
        for (uint32_t i = 0; i < f->nodeCount; ++i) FormulaNodeFree(&f->nodes[i]);
        if (freeArray) EngineFree(f->nodes);
    }
    if (freeArray || !f->nodes) memset(f, 0, sizeof *f);
}

QelError FormulaCopy(Formula* dst, const Formula* src) {
    memset(dst, 0, sizeof *dst);
    // A member of a shared formula copies as the shared body, whose references stay relative.
    for (int depth = 0; IsSingleShared(src); ++depth) {
        if (!src->nodes[0].shared || depth > 8) return generalErrUnknownError;
        src = &src->nodes[0].shared->body;
    }
    if (src->flags & kFormulaIsText) {
        dst->flags = src->flags;
        if (src->text) {
            if (src->flags & kFormulaTextBorrowed) {
                dst->text = src->text;
            } else if (!(dst->text = WStrDup(src->text))) {
                memset(dst, 0, sizeof *dst);
                return generalErrMemoryError;
            }
        }
        return kQelOk;
    }
    if (src->nodeCount == 0 || !src->nodes) return kQelOk;
    auto* nodes = static_cast<FormulaNode*>(EngineAlloc(size_t(src->nodeCount) * sizeof(FormulaNode)));
    if (!nodes) return generalErrMemoryError;
    memcpy(nodes, src->nodes, size_t(src->nodeCount) * sizeof(FormulaNode));
    dst->flags = src->flags;
    dst->nodes = nodes;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < src->nodeCount && !e; ++i) {
        FormulaNode* n = &nodes[i];
        if (n->type == kNodeFunction && n->call.argCount > kFormulaInlineArgs) {
            size_t bytes = size_t(n->call.argCount) * sizeof(uint16_t);
            auto* args = static_cast<uint16_t*>(EngineAlloc(bytes));
            if (!args) {
                n->call.args = nullptr;
                n->call.argCount = 0;
                e = generalErrMemoryError;
            } else {
                memcpy(args, src->nodes[i].call.args, bytes);
                n->call.args = args;
            }
        } else if (HasCellValue(n->type)) {
            CellValue* target = NodeCellValue(n);
            if (n->type == kNodeEmbedded) memset(&n->embedded.formula, 0, sizeof(Formula));
            e = CellValueCopy(target, NodeCellValue(&src->nodes[i]));
            if (e) CellValueInitEmpty(target);
            if (!e && n->type == kNodeEmbedded) e = FormulaCopy(&n->embedded.formula, &src->nodes[i].embedded.formula);
        } else if (n->type == kNodeShared) {
            n->type = kNodeMissingArg; // nothing owned to free
            e = generalErrUnknownError;
        }
        dst->nodeCount = uint16_t(i + 1);
    }
    if (e) FormulaFree(dst, 1);
    return e;
}

QelError FormulaCopySharedTarget(const Formula* f, Formula* copy) {
    memset(copy, 0, sizeof *copy);
    if (!IsSingleShared(f) || !f->nodes[0].shared || (f->nodes[0].shared->flags & 1)) return generalErrUnknownError;
    return FormulaCopy(copy, f);
}

const WCHAR* FormulaGetSpelling(const Formula* f) { return f->flags & kFormulaIsText ? nullptr : f->text; }

void FormulaTakeSpelling(Formula* to, Formula* from) {
    if (!FormulaGetSpelling(from) || (to->flags & kFormulaIsText) || to->text) return;
    to->text = from->text;
    from->text = nullptr;
}

QelError FormulaSetText(Formula* f, const WCHAR* text, uint16_t flags) {
    memset(f, 0, sizeof *f);
    f->text = WStrDup(text ? text : u"");
    if (!f->text) return generalErrMemoryError;
    f->flags = uint16_t((flags | kFormulaIsText) & ~kFormulaTextBorrowed);
    return kQelOk;
}
