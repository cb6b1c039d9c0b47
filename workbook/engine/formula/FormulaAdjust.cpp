// Reference rewriting for structural changes, relative offsets for moved formulas, and the
// check that turns references leaving the grid into #REF!.
#include "workbook/engine/formula/FormulaAdjust.h"

#include "workbook/engine/CellValue.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int64_t kGridRows = 65536;
constexpr int64_t kGridColumns = 256;
// Names can refer to names and embedded formulas nest: walks that follow them stop this deep.
constexpr int kMaxFollowDepth = 32;

bool AdjustIsRowKind(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeRowsDeleted; }
bool AdjustIsInsertion(uint32_t kind) { return kind == kSheetChangeRowsInserted || kind == kSheetChangeColumnsInserted; }
bool IsBinary(uint32_t type) { return type <= kNodeConcat || type == kNodeRange || type == kNodeIntersect; }
bool IsUnary(uint32_t type) { return type == kNodeNegate || type == kNodeUnaryPlus || type == kNodePercent; }

bool IsRangeNode(const FormulaNode* node) {
    return node->type == kNodeConstant && node->constant.cls == kCellRange && node->constant.range;
}

int32_t Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// The sheet's place in its workbook's tab order, -1 when it has none.
int32_t TabIndex(void* sheet) {
    void* document = FormulaDocSheetDocument(sheet);
    if (!document) return -1;
    for (int32_t i = 0;; ++i) {
        void* s = FormulaDocGetSheet(document, i);
        if (!s) return -1;
        if (s == sheet) return i;
    }
}

void* SheetAtTab(void* anySheet, int32_t index) {
    return index < 0 ? nullptr : FormulaDocGetSheet(FormulaDocSheetDocument(anySheet), index);
}

// The resolved row and column of a reference against the formula's own position.
void Resolve(const CellRef* ref, const SheetChange* change, int64_t* row, int64_t* column) {
    uint16_t r = 0;
    uint8_t c = 0;
    CellRefResolvePacked(ref, SheetChangePackedPosition(change), &r, &c);
    *row = r;
    *column = c;
}

QelError AdjustOne(SheetChange* change, Formula* formula, FormulaNode* node, int depth);

bool Parsed(const Formula* f) { return f && !(f->flags & kFormulaIsText) && f->nodes && f->nodeCount; }

// The whole formula: every node once, in array order (operands come before their operators).
QelError AdjustFormula(SheetChange* change, Formula* formula, int depth) {
    if (!Parsed(formula)) return kQelOk;
    if (depth >= kMaxFollowDepth) return generalErrUnknownError;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < formula->nodeCount && e == kQelOk; ++i)
        e = AdjustOne(change, formula, &formula->nodes[i], depth);
    return e;
}

QelError AdjustCellRefNode(SheetChange* change, FormulaNode* node) {
    CellRef* ref = &node->ref;
    if (ref->sheet == kSheetDeleted) return kQelOk;
    if (change->kind == kSheetChangeSheetDeleted) {
        if (ref->sheet == change->sheet) FormulaNodeSetError(node, kErrorRef);
        return kQelOk;
    }
    const bool onSheet = ref->sheet == change->sheet || (!ref->sheet && change->formulaSheet == change->sheet);
    if (onSheet) {
        int64_t r, c;
        Resolve(ref, change, &r, &c);
        const int64_t f = change->first, n = change->count;
        bool cut = false;
        switch (change->kind) {
        case kSheetChangeRowsInserted: cut = r >= f && r + n >= kGridRows; break;
        case kSheetChangeColumnsInserted: cut = c >= f && c + n >= kGridColumns; break;
        case kSheetChangeRowsDeleted: cut = f <= r && r < f + n; break;
        case kSheetChangeColumnsDeleted: cut = f <= c && c < f + n; break;
        default: break;
        }
        if (cut) {
            FormulaNodeSetError(node, kErrorRef);
            return kQelOk;
        }
    }
    CellRefAdjust(ref, change);
    return kQelOk;
}

// Replaces a range node that lost all its cells by a deleted area, keeping its sheets.
void DeleteRange(FormulaNode* node, void* first, void* last) {
    if (first || last) FormulaNodeSetAreaRef3dError(node, first, last);
    else FormulaNodeSetAreaRefError(node);
}

void AdjustRangeForSheetDeletion(SheetChange* change, FormulaNode* node) {
    RangeRef* range = node->constant.range;
    void* first = range->first.sheet;
    void* last = range->last.sheet ? range->last.sheet : first;
    if (!first || first == kSheetDeleted) return;
    void* deleted = change->sheet;
    if (deleted != first && deleted != last) return; // inside the span or outside it: the span stays
    if (first == last) {
        CellValueFree(&node->constant);
        FormulaNodeSetError(node, kErrorRef);
        return;
    }
    const int32_t a = TabIndex(first), b = TabIndex(last);
    if (deleted == first) range->first.sheet = SheetAtTab(first, a + 1);
    if (deleted == last) range->last.sheet = b > 0 ? SheetAtTab(last, b - 1) : nullptr;
    // A span that lost its only other end keeps the sheet left over on both corners.
    if (!range->first.sheet) range->first.sheet = range->last.sheet;
    if (!range->last.sheet) range->last.sheet = range->first.sheet;
}

// A range whose cells stay where they are: a relative end still makes up for the move of the
// formula's own cell, so that it keeps naming the same cells.
void AdjustRangeForOwnMoveOnly(const SheetChange* change, RangeRef* range) {
    if (change->formulaSheet != change->sheet) return;
    const bool rows = AdjustIsRowKind(change->kind);
    const int64_t own = rows ? change->formulaRow : change->formulaColumn;
    const bool insertion = AdjustIsInsertion(change->kind);
    // A formula in deleted rows (columns) goes with them.
    if (own < int64_t(change->first) + (insertion ? 0 : int64_t(change->count))) return;
    const int64_t delta = insertion ? -int64_t(change->count) : int64_t(change->count);
    for (CellRef* end : {&range->first, &range->last}) {
        if (end->sheet == kSheetDeleted || !(rows ? end->rowRelative : end->columnRelative)) continue;
        int32_t& part = rows ? end->row : end->column;
        part = Saturate(int64_t(part) + delta);
    }
}

void AdjustRangeNode(SheetChange* change, FormulaNode* node) {
    if (change->kind == kSheetChangeSheetDeleted) {
        AdjustRangeForSheetDeletion(change, node);
        return;
    }
    RangeRef* range = node->constant.range;
    void* first = range->first.sheet;
    void* last = range->last.sheet ? range->last.sheet : first;
    const bool rows = AdjustIsRowKind(change->kind);
    // Ranges on other sheets, whole columns (rows) at row (column) edits and ranges over several
    // sheets keep their cells.
    if (!SheetSpanContains(change->sheet, first, last, change->formulaSheet) ||
        (rows && range->first.row == 0 && range->last.row == kGridRows - 1) ||
        (!rows && range->first.column == 0 && range->last.column == kGridColumns - 1) || first != last) {
        AdjustRangeForOwnMoveOnly(change, range);
        return;
    }
    CellRef* a = &range->first;
    CellRef* b = &range->last;
    int64_t ra, ca, rb, cb;
    Resolve(a, change, &ra, &ca);
    Resolve(b, change, &rb, &cb);
    const int64_t pa = rows ? ra : ca, pb = rows ? rb : cb;
    const int64_t f = change->first, n = change->count;
    const int64_t limit = rows ? kGridRows : kGridColumns;
    auto part = [rows](CellRef* r) -> int32_t& { return rows ? r->row : r->column; };
    if (AdjustIsInsertion(change->kind)) {
        const bool offA = pa >= f && pa + n >= limit, offB = pb >= f && pb + n >= limit;
        if (offA && offB) {
            DeleteRange(node, range->first.sheet, range->last.sheet);
            return;
        }
        // A corner pushed past the grid stops at its last row (column) once moved.
        if (offA) part(a) = Saturate(int64_t(part(a)) + (limit - 1 - n - pa));
        if (offB) part(b) = Saturate(int64_t(part(b)) + (limit - 1 - n - pb));
    } else {
        const bool inA = f <= pa && pa < f + n, inB = f <= pb && pb < f + n;
        if (inA && inB) {
            DeleteRange(node, range->first.sheet, range->last.sheet);
            return;
        }
        if (inA != inB) {
            CellRef* x = inA ? a : b;
            const int64_t px = inA ? pa : pb, py = inA ? pb : pa;
            // The corner inside the block goes to the first row after it (which the move brings to
            // f) or to the last row before it, whichever side the other corner is on.
            const int64_t t = px < py ? f + n : f - 1;
            int64_t stored = int64_t(part(x)) + (t - px);
            const bool relative = rows ? x->rowRelative : x->columnRelative;
            if (rows && !relative && stored < 0) stored = 0;
            part(x) = Saturate(stored);
        }
    }
    CellRefAdjust(a, change);
    CellRefAdjust(b, change);
}

QelError AdjustOne(SheetChange* change, Formula* formula, FormulaNode* node, int depth) {
    switch (node->type) {
    case kNodeCellRef: return AdjustCellRefNode(change, node);
    case kNodeConstant:
        if (IsRangeNode(node)) AdjustRangeNode(change, node);
        return kQelOk;
    case kNodeEmbedded:
        return AdjustFormula(change, &node->embedded.formula, depth + 1);
    // An external name of this workbook names a defined name, which the names' own walk adjusts.
    case kNodeExternName: return kQelOk;
    case kNodeShared: return generalErrUnknownError;
    default: (void)formula; return kQelOk;
    }
}

// The children of a node, for the walks that start below the root.
template <typename Visit> bool ForEachChild(const Formula* f, const FormulaNode* node, Visit visit) {
    const uint32_t self = uint32_t(node - f->nodes);
    auto child = [&](FormulaNode* c) { return !c || uint32_t(c - f->nodes) >= self || visit(c); };
    if (IsBinary(node->type)) return child(FormulaNodeGetLeft(f, node)) && child(FormulaNodeGetRight(f, node));
    if (IsUnary(node->type)) return child(FormulaGetNode(f, node->operand));
    if (node->type == kNodeFunction)
        for (int32_t i = 0; i < node->call.argCount; ++i)
            if (!child(FormulaNodeGetArgument(f, node, i))) return false;
    return true;
}

bool IsRoot(const Formula* f, const FormulaNode* node) { return !node || node == FormulaGetRootNode(f); }

QelError AdjustSubtree(SheetChange* change, Formula* f, FormulaNode* node, int depth) {
    if (depth > 2 * kMaxFollowDepth) return generalErrUnknownError;
    QelError e = kQelOk;
    ForEachChild(f, node, [&](FormulaNode* c) {
        e = AdjustSubtree(change, f, c, depth + 1);
        return e == kQelOk;
    });
    return e != kQelOk ? e : AdjustOne(change, f, node, 0);
}

// The formulas on the path being followed, so that names that refer to themselves end the walk.
struct FollowPath {
    const Formula* formulas[kMaxFollowDepth];
    int depth;
    bool Contains(const Formula* f) const {
        for (int i = 0; i < depth; ++i)
            if (formulas[i] == f) return true;
        return false;
    }
};

bool RefersToSheet(const Formula* f, void* sheet, FollowPath* path) {
    if (!Parsed(f) || path->depth >= kMaxFollowDepth || path->Contains(f)) return false;
    path->formulas[path->depth++] = f;
    bool found = false;
    for (uint32_t i = 0; i < f->nodeCount && !found; ++i) {
        const FormulaNode* node = &f->nodes[i];
        if (node->type == kNodeCellRef) {
            found = node->ref.sheet && node->ref.sheet == sheet;
        } else if (IsRangeNode(node)) {
            const RangeRef* range = node->constant.range;
            void* first = range->first.sheet;
            void* last = range->last.sheet ? range->last.sheet : first;
            if (first && first != kSheetDeleted && last != kSheetDeleted)
                found = first == sheet || last == sheet || SheetSpanContains(sheet, first, last, nullptr);
        } else if (node->type == kNodeEmbedded) {
            found = RefersToSheet(&node->embedded.formula, sheet, path);
        } else if (node->type == kNodeExternName) {
            found = RefersToSheet(FormulaNodeGetNameFormula(node), sheet, path);
        } else if (node->type == kNodeShared) {
            found = RefersToSheet(FormulaNodeGetSharedFormula(node), sheet, path);
        }
    }
    --path->depth;
    return found;
}

bool OutOfBounds(const CellRef* ref, int64_t row, int64_t column, int64_t rowLimit, int64_t columnLimit) {
    if (ref->rowRelative) {
        const int64_t r = row + ref->row;
        if (r < 0 || r >= rowLimit) return true;
    }
    if (ref->columnRelative) {
        const int64_t c = column + ref->column;
        if (c < 0 || c >= columnLimit) return true;
    }
    return false;
}

void CheckBounds(Formula* f, int64_t row, int64_t column, int64_t rowLimit, int64_t columnLimit,
                 FollowPath* path) {
    if (!Parsed(f) || path->depth >= kMaxFollowDepth || path->Contains(f)) return;
    path->formulas[path->depth++] = f;
    for (uint32_t i = 0; i < f->nodeCount; ++i) {
        FormulaNode* node = &f->nodes[i];
        if (node->type == kNodeCellRef) {
            if (node->ref.sheet != kSheetDeleted && OutOfBounds(&node->ref, row, column, rowLimit, columnLimit))
                FormulaNodeSetError(node, kErrorRef);
        } else if (IsRangeNode(node)) {
            const RangeRef* range = node->constant.range;
            if (OutOfBounds(&range->first, row, column, rowLimit, columnLimit) ||
                OutOfBounds(&range->last, row, column, rowLimit, columnLimit)) {
                CellValueFree(&node->constant);
                FormulaNodeSetError(node, kErrorRef);
            }
        } else if (node->type == kNodeEmbedded) {
            CheckBounds(&node->embedded.formula, row, column, rowLimit, columnLimit, path);
        } else if (node->type == kNodeExternName) {
            CheckBounds(FormulaNodeGetNameFormula(node), row, column, rowLimit, columnLimit, path);
        }
    }
    --path->depth;
}

QelError CheckAdjustable(const Formula* f, int depth) {
    if (!Parsed(f)) return kQelOk;
    if (depth >= kMaxFollowDepth) return generalErrUnknownError;
    for (uint32_t i = 0; i < f->nodeCount; ++i) {
        const FormulaNode* node = &f->nodes[i];
        if (node->type == kNodeShared) return generalErrUnknownError;
        if (node->type == kNodeEmbedded)
            if (QelError e = CheckAdjustable(&node->embedded.formula, depth + 1); e != kQelOk) return e;
    }
    return kQelOk;
}

} // namespace

QelError FormulaAdjustReferences(SheetChange* change, Formula* formula, FormulaNode* node) {
    if (!change || !Parsed(formula)) return kQelOk;
    if (!IsRoot(formula, node)) return AdjustSubtree(change, formula, node, 0);
    return AdjustFormula(change, formula, 0);
}

QelError FormulaCheckAdjustable(const Formula* formula) { return CheckAdjustable(formula, 0); }

void CellRefAdjust(CellRef* ref, const SheetChange* change) {
    if (!ref || !change || change->kind < kSheetChangeRowsInserted || change->kind > kSheetChangeColumnsDeleted)
        return;
    if (ref->sheet == kSheetDeleted) return;
    const bool rows = AdjustIsRowKind(change->kind);
    const bool insertion = AdjustIsInsertion(change->kind);
    int64_t r, c;
    Resolve(ref, change, &r, &c);
    const int64_t at = rows ? r : c;
    const bool relative = rows ? ref->rowRelative : ref->columnRelative;
    int32_t& part = rows ? ref->row : ref->column;
    const int64_t f = change->first, n = change->count;
    const int64_t g = at >= f ? (n < at - f ? n : at - f) : 0;
    int64_t delta = 0;
    if (change->formulaSheet == change->sheet) {
        const int64_t own = rows ? change->formulaRow : change->formulaColumn;
        const bool cellMoves = own >= f;
        const bool targetMoves = (!ref->sheet || ref->sheet == change->formulaSheet) && at >= f;
        if (cellMoves) {
            // Both ends move: an absolute part follows its cell, a relative one keeps its offset.
            // Only the formula moves: a relative part makes up for it.
            if (targetMoves) delta = relative ? 0 : (insertion ? n : -g);
            else delta = relative ? (insertion ? -n : n) : 0;
        } else if (targetMoves) {
            delta = insertion ? n : -g;
        }
    } else if (ref->sheet && ref->sheet == change->sheet) {
        if (at >= f) delta = insertion ? n : -g;
    }
    part = Saturate(int64_t(part) + delta);
}

bool SheetSpanContains(void* sheet, void* first, void* last, void* formulaSheet) {
    if (first == kSheetDeleted) return false;
    if (!first) return sheet == formulaSheet;
    if (!last) last = first;
    if (sheet == first || sheet == last) return true;
    const int32_t x = TabIndex(sheet), a = TabIndex(first), b = TabIndex(last);
    return x >= 0 && a >= 0 && b >= 0 && a <= x && x <= b;
}

bool FormulaRefersToSheet(const SheetChange* change, const Formula* formula, const FormulaNode* node, void* sheet) {
    (void)change;
    if (!Parsed(formula)) return false;
    FollowPath path{};
    if (IsRoot(formula, node)) return RefersToSheet(formula, sheet, &path);
    // A subtree: its references and what its embedded, name and shared nodes lead to.
    bool found = false;
    auto visit = [&](const FormulaNode* n, auto& self, int depth) -> void {
        if (found || depth > 2 * kMaxFollowDepth) return;
        ForEachChild(formula, n, [&](FormulaNode* c) {
            self(c, self, depth + 1);
            return !found;
        });
        if (found) return;
        if (n->type == kNodeCellRef) {
            found = n->ref.sheet && n->ref.sheet == sheet;
        } else if (IsRangeNode(n) || n->type == kNodeEmbedded || n->type == kNodeExternName ||
                   n->type == kNodeShared) {
            Formula one{0, 1, const_cast<FormulaNode*>(n), nullptr};
            found = RefersToSheet(&one, sheet, &path);
        }
    };
    visit(node, visit, 0);
    return found;
}

bool FormulaReachesChange(const SheetChange* change, const Formula* formula, int depth) {
    if (!change || !Parsed(formula) || change->kind == kSheetChangeSheetDeleted) return false;
    if (depth >= kMaxFollowDepth) return true;
    const bool rows = AdjustIsRowKind(change->kind);
    const int64_t f = change->first;
    for (uint32_t i = 0; i < formula->nodeCount; ++i) {
        const FormulaNode* node = &formula->nodes[i];
        if (node->type == kNodeCellRef) {
            const CellRef* ref = &node->ref;
            if (ref->sheet == kSheetDeleted) continue;
            if (!(ref->sheet == change->sheet || (!ref->sheet && change->formulaSheet == change->sheet))) continue;
            int64_t r, c;
            Resolve(ref, change, &r, &c);
            if ((rows ? r : c) >= f) return true;
        } else if (IsRangeNode(node)) {
            const RangeRef* range = node->constant.range;
            void* first = range->first.sheet;
            void* last = range->last.sheet ? range->last.sheet : first;
            if (first == kSheetDeleted || last == kSheetDeleted) continue;
            if (!SheetSpanContains(change->sheet, first, last, change->formulaSheet)) continue;
            int64_t ra, ca, rb, cb;
            Resolve(&range->first, change, &ra, &ca);
            Resolve(&range->last, change, &rb, &cb);
            if (std::max(rows ? ra : ca, rows ? rb : cb) >= f) return true;
        } else if (node->type == kNodeEmbedded) {
            if (FormulaReachesChange(change, &node->embedded.formula, depth + 1)) return true;
        } else if (node->type == kNodeShared) {
            return true;
        }
    }
    return false;
}

void CellRangeAdjust(const SheetChange* change, CellRange* range, bool* changed, bool* removed) {
    *changed = false;
    *removed = false;
    if (!change || !range) return;
    const bool rows = AdjustIsRowKind(change->kind);
    int32_t& first = rows ? range->firstRow : range->firstColumn;
    int32_t& last = rows ? range->lastRow : range->lastColumn;
    const int64_t f = change->first, n = change->count;
    switch (change->kind) {
    case kSheetChangeRowsInserted:
    case kSheetChangeColumnsInserted:
        if (last >= f) {
            *changed = true;
            if (f < first) first = Saturate(first + n);
            last = Saturate(last + n);
        }
        return;
    case kSheetChangeRowsDeleted:
    case kSheetChangeColumnsDeleted:
        if (last < f) return;
        if (first < f) {
            *changed = true;
            const int64_t shrunk = last - n > f - 1 ? last - n : f - 1;
            last = f == 0 ? 0 : Saturate(shrunk);
        } else if (last < f + n) {
            *removed = true;
        } else {
            *changed = true;
            first = Saturate(first - n > f ? first - n : f);
            last = Saturate(last - n > f ? last - n : f);
        }
        return;
    default: return;
    }
}

void FormulaOffsetRelativeRefs(Formula* formula, int32_t columnDelta, int32_t rowDelta) {
    if (!Parsed(formula)) return;
    auto offset = [&](CellRef* ref) {
        if (ref->rowRelative) ref->row = Saturate(int64_t(ref->row) + rowDelta);
        if (ref->columnRelative) ref->column = Saturate(int64_t(ref->column) + columnDelta);
    };
    for (uint32_t i = 0; i < formula->nodeCount; ++i) {
        FormulaNode* node = &formula->nodes[i];
        if (node->type == kNodeCellRef) {
            if (node->ref.sheet != kSheetDeleted) offset(&node->ref);
        } else if (IsRangeNode(node)) {
            RangeRef* range = node->constant.range;
            if (range->first.sheet != kSheetDeleted) offset(&range->first);
            if (range->last.sheet != kSheetDeleted) offset(&range->last);
        }
    }
}

void FormulaCheckRefBounds(Document* document, uint32_t row, uint32_t column, Formula* formula, FormulaNode* node) {
    if (!Parsed(formula)) return;
    int64_t rowLimit = kWorkbookMaxRows, columnLimit = kWorkbookMaxColumns;
    if (const Workbook* book = DocumentGetWorkbook(document)) {
        if (book->loader.maxRows) rowLimit = book->loader.maxRows;
        if (book->loader.maxColumns) columnLimit = book->loader.maxColumns;
    }
    FollowPath path{};
    if (IsRoot(formula, node)) {
        CheckBounds(formula, row, column, rowLimit, columnLimit, &path);
        return;
    }
    auto visit = [&](FormulaNode* n, auto& self, int depth) -> void {
        if (depth > 2 * kMaxFollowDepth) return;
        ForEachChild(formula, n, [&](FormulaNode* c) {
            self(c, self, depth + 1);
            return true;
        });
        Formula one{0, 1, n, nullptr};
        CheckBounds(&one, row, column, rowLimit, columnLimit, &path);
    };
    visit(node, visit, 0);
}

bool CellRangeContains(const CellRange* range, int32_t column, int32_t row) {
    return range && range->firstRow <= row && row <= range->lastRow && range->firstColumn <= column &&
           column <= range->lastColumn;
}
