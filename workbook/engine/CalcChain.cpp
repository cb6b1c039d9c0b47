// The calculation chain over the sheets of a document of either back-end: list helpers, links, and
// the chain operations. Sheets, their cell indexes, chain ids and the unevaluable-cell list are
// reached through the document interface, so the .xls sheets chain like the in-memory ones.
#include "workbook/engine/CalcChain.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <utility>

#include "workbook/engine/CalcChainIndex.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/FormulaEvaluate.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaUses.h"

void ChainCellAssign(ChainCell* target, const ChainCell* source) {
    CellHandle pinned = nullptr;
    if (source->cell)
        CellHandleCopy(source->cell, &pinned);
    CellHandleRelease(&target->cell);
    target->sheet = source->sheet;
    target->cell = pinned;
}

int ChainCellCompareToPosition(const ChainCell* a, const Sheet* sheet, uint32_t row, uint32_t column) {
    const auto sa = reinterpret_cast<uintptr_t>(a->sheet), sb = reinterpret_cast<uintptr_t>(sheet);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    const uint32_t r = a->cell ? a->cell->row : 0, c = a->cell ? a->cell->column : 0;
    if (r != row)
        return r < row ? -1 : 1;
    if (c != column)
        return c < column ? -1 : 1;
    return 0;
}

int ChainCellCompare(const ChainCell* a, const ChainCell* b) {
    return ChainCellCompareToPosition(a, b->sheet, b->cell ? b->cell->row : 0, b->cell ? b->cell->column : 0);
}

void ChainCellListInit(DynArray* list) {
    *list = DynArray{sizeof(ChainCell), 0, 0, 300, nullptr};
}

QelError ChainCellListInsert(DynArray* list, const ChainCell* cell) {
    bool found = false;
    const uint32_t at = DynArrayBinarySearch(
        list, cell,
        [](const void* e, const void* k) {
            return ChainCellCompare(static_cast<const ChainCell*>(e), static_cast<const ChainCell*>(k));
        },
        &found);
    if (found)
        return kQelOk;
    ChainCell copy{};
    ChainCellAssign(&copy, cell);
    if (cell->cell && !copy.cell)
        return generalErrUnknownError;
    QelError e = DynArrayInsertAt(list, at, &copy);
    if (e != kQelOk)
        CellHandleRelease(&copy.cell);
    return e;
}

void ChainCellListClear(DynArray* list) {
    for (uint32_t i = 0; i < list->count; ++i)
        CellHandleRelease(&static_cast<ChainCell*>(DynArrayAt(list, i))->cell);
    list->count = 0;
}

void ChainCellListFree(DynArray* list) {
    ChainCellListClear(list);
    DynArrayFree(list);
}

uint32_t CellChainSheet(const Cell* cell) {
    return cell->chain[0];
}
int32_t CellChainPosition(const Cell* cell) {
    return int32_t(cell->chain[1]);
}
uint32_t MemSheetChainId(const MemSheet* sheet) {
    return sheet ? sheet->chainId : 0;
}

MemSheet* WorkbookSheetFromChainId(const Document* document, uint32_t id) {
    return SheetAsMemSheet(DocumentSheetFromChainId(document, id));
}

Sheet* DocumentSheetFromChainId(const Document* document, uint32_t id) {
    if (!document || id == 0)
        return nullptr;
    for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i)
        if (Sheet* s = DocumentGetSheet(document, i); s && SheetGetChainId(s) == id)
            return s;
    return nullptr;
}

namespace {

constexpr QelError kChainBroken = generalErrUnknownError;
// Names, embedded formulas and shared bodies may nest; a loaded workbook can make them refer to
// themselves, which this depth stops (the walk then answers a circular reference).
constexpr int kMaxWalkDepth = 64;
// The pending counter of a formula whose references could not be walked: it is never chained.
constexpr int32_t kCounterExcluded = INT32_MAX;

void* const kDeletedSheet = reinterpret_cast<void*>(1);

// A change makes the swap file's copy of the cell stale.
void ChainMarkChanged(Cell* cell) {
    cell->flags = uint8_t((cell->flags | kCellStored) & ~kCellSwapCurrent);
}

void SetLink(Cell* cell, uint32_t sheet, int32_t position) {
    // An unchanged link leaves the swap file's copy of the cell current.
    if (cell->chain[0] == sheet && cell->chain[1] == uint32_t(position))
        return;
    cell->chain[0] = sheet;
    cell->chain[1] = uint32_t(position);
    ChainMarkChanged(cell);
}

bool IsParsedFormula(const Cell* cell) {
    return cell->value.cls == kCellFormula && cell->value.formula.flags == 0 && cell->value.formula.nodes;
}

// The document's sheets as the chain sees them: their number, each handle, its cell index.
struct Chain {
    Document* document;
    CalcChain* record;
    uint64_t cellCount; // a walk longer than this has met a loop in the links
};

uint32_t SheetCountOf(const Chain& chain) {
    return DocumentGetSheetCount(chain.document);
}

Sheet* SheetAt(const Chain& chain, uint32_t index) {
    return DocumentGetSheet(chain.document, index);
}

CellIndex* CellsOf(Sheet* sheet) {
    return SheetGetCellStore(sheet);
}

int32_t SheetIndexOf(const Chain& chain, const void* sheet) {
    for (uint32_t i = 0; i < SheetCountOf(chain); ++i)
        if (SheetAt(chain, i) == sheet)
            return int32_t(i);
    return -1;
}

ChainCell* Entry(const DynArray* list, uint32_t i) {
    return static_cast<ChainCell*>(DynArrayAt(list, i));
}

// The first list entry at or after (sheet, row, column).
uint32_t LowerBound(const DynArray* list, const void* sheet, uint32_t row, uint32_t column) {
    uint32_t lo = 0, hi = list->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ChainCellCompareToPosition(Entry(list, mid), static_cast<const Sheet*>(sheet), row, column) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool ListHas(const DynArray* list, const void* sheet, uint32_t row, uint32_t column) {
    const uint32_t at = LowerBound(list, sheet, row, column);
    return at < list->count &&
           ChainCellCompareToPosition(Entry(list, at), static_cast<const Sheet*>(sheet), row, column) == 0;
}

// Whether a listed cell lies on a sheet of indexes [first, last] inside the rectangle.
bool ListHasInRange(const Chain& chain, const DynArray* list, int32_t firstSheet, int32_t lastSheet,
                    const CellRect& r) {
    for (int32_t s = firstSheet; s <= lastSheet; ++s) {
        const Sheet* sheet = SheetAt(chain, uint32_t(s));
        for (uint32_t at = LowerBound(list, sheet, uint32_t(r.firstRow), uint32_t(r.firstColumn));
             at < list->count; ++at) {
            const ChainCell* e = Entry(list, at);
            if (e->sheet != sheet || !e->cell || e->cell->row > uint32_t(r.lastRow))
                break;
            if (e->cell->column >= uint32_t(r.firstColumn) && e->cell->column <= uint32_t(r.lastColumn))
                return true;
        }
    }
    return false;
}

// What one reference walk looks for: a cell reference, or a range on sheets [first, last] by index.
struct RefVisitor {
    virtual ~RefVisitor() = default;
    // Set by the walk before each call: the reference is read only for its place, size or format
    // (ROW(A1), COLUMNS(A1:E7), OFFSET's base, CELL("width", A1)), here or around the name or
    // formula it sits in.
    bool exempt = false;
    // Set by the walk before each call: the formula reads perhaps some of the reference's cells
    // (a lookup's table, INDEX's reference), which ones only computing it tells.
    bool partial = false;
    virtual QelError Cell(Sheet* sheet, uint32_t row, uint32_t column, bool* match) = 0;
    virtual QelError Range(int32_t firstSheet, int32_t lastSheet, const CellRect& rect, bool* match) = 0;
};

struct Walk {
    const Chain* chain;
    RefVisitor* visitor;
    bool positionOnlyExempt; // a match read only for its place does not count
    // Whether a match the formula reads only perhaps counts: it does for an order and for what to
    // compute again, not for calling the workbook circular, which is never done on a guess.
    bool partialMatches = true;
};

// What the formula reads of each of its nodes: on the stack for the formulas cells hold, from the
// pool for a long one. Without memory every node counts as read for its value, the reading an
// engine that knew no better would take.
class NodeReads {
public:
    NodeReads(const Formula* f, FormulaUse root) {
        if (!FormulaUsesVary(f, root))
            return;
        if (f->nodeCount <= kInline) {
            reads_ = inline_;
        } else if (!(reads_ = heap_ = static_cast<FormulaUse*>(EngineAlloc(f->nodeCount)))) {
            return;
        }
        FormulaGetUses(f, root, reads_);
    }
    ~NodeReads() {
        if (heap_)
            EngineFree(heap_);
    }
    NodeReads(const NodeReads&) = delete;
    NodeReads& operator=(const NodeReads&) = delete;
    FormulaUse At(uint32_t i) const { return reads_ ? reads_[i] : kFormulaUseValue; }

private:
    static constexpr uint32_t kInline = 96;
    FormulaUse inline_[kInline];
    FormulaUse* reads_ = nullptr;
    FormulaUse* heap_ = nullptr;
};

// Visits the formula's references in node order against the base cell, the formula's root read as
// `read` says; *found ends the walk.
QelError WalkFormula(Walk& walk, const Formula* f, Sheet* base, int32_t baseRow, int32_t baseColumn,
                     int depth, bool* found, FormulaUse read = kFormulaUseValue) {
    if (depth > kMaxWalkDepth)
        return sheetErrCircularReference;
    const NodeReads reads(f, read);
    for (uint32_t i = 0; i < f->nodeCount; ++i) {
        FormulaNode* node = &f->nodes[i];
        const FormulaUse nodeRead = reads.At(i);
        const bool positionOnly = nodeRead == kFormulaUsePlace;
        const bool partial = nodeRead == kFormulaUseSome;
        walk.visitor->exempt = positionOnly;
        walk.visitor->partial = partial;
        bool match = false;
        QelError e = kQelOk;
        switch (node->type) {
        case kNodeName:
        case kNodeExternName: {
            const Formula* sub = FormulaNodeGetNameFormula(node);
            if (!sub)
                return kChainBroken;
            e = WalkFormula(walk, sub, base, baseRow, baseColumn, depth + 1, &match, nodeRead);
            break;
        }
        case kNodeEmbedded: {
            const Formula* sub = FormulaNodeGetEmbeddedFormula(node);
            if (!sub || !sub->nodes)
                return kChainBroken;
            e = WalkFormula(walk, sub, base, baseRow, baseColumn, depth + 1, &match, nodeRead);
            break;
        }
        case kNodeShared: {
            const SharedFormula* shared = node->shared;
            if (!shared || !shared->body.nodes)
                return kChainBroken;
            // An array formula's body is relative to its first cell, a shared one's to the using cell.
            const bool array = shared->flags & 1;
            e = WalkFormula(walk, &shared->body, base, array ? shared->firstRow : baseRow,
                            array ? shared->firstColumn : baseColumn, depth + 1, &match, nodeRead);
            break;
        }
        case kNodeConstant: {
            if (node->constant.cls != kCellRange || !node->constant.range)
                break;
            const RangeRef* range = node->constant.range;
            if (range->first.sheet == kDeletedSheet || range->last.sheet == kDeletedSheet)
                break;
            void* firstSheet = range->first.sheet ? range->first.sheet : base;
            void* lastSheet = range->last.sheet ? range->last.sheet : firstSheet;
            int32_t a = SheetIndexOf(*walk.chain, firstSheet), b = SheetIndexOf(*walk.chain, lastSheet);
            if (a < 0 || b < 0)
                break;
            if (a > b)
                std::swap(a, b);
            CellRect rect;
            AreaRefGetBounds(range, baseColumn, baseRow, &rect.firstRow, &rect.lastRow, &rect.firstColumn,
                             &rect.lastColumn);
            e = walk.visitor->Range(a, b, rect, &match);
            break;
        }
        case kNodeCellRef: {
            const CellRef& ref = node->ref;
            if (ref.sheet == kDeletedSheet)
                break;
            auto* sheet = static_cast<Sheet*>(ref.sheet ? ref.sheet : base);
            if (ref.sheet && SheetIndexOf(*walk.chain, sheet) < 0)
                break;
            int32_t row, column;
            CellRefResolve(&row, &column, &ref, baseRow, baseColumn);
            e = walk.visitor->Cell(sheet, uint32_t(row), uint32_t(column), &match);
            break;
        }
        default:
            break;
        }
        if (e != kQelOk)
            return e;
        if (!match)
            continue;
        // A sub-formula's matches were sorted out inside it; a reference's are sorted out here.
        const bool leaf = node->type == kNodeConstant || node->type == kNodeCellRef;
        if (leaf && walk.positionOnlyExempt && positionOnly)
            continue;
        if (leaf && !walk.partialMatches && partial)
            continue;
        *found = true;
        return kQelOk;
    }
    return kQelOk;
}

struct ListVisitor : RefVisitor {
    const Chain* chain;
    const DynArray* list;
    QelError Cell(Sheet* sheet, uint32_t row, uint32_t column, bool* match) override {
        *match = ListHas(list, sheet, row, column);
        return kQelOk;
    }
    QelError Range(int32_t a, int32_t b, const CellRect& rect, bool* match) override {
        *match = ListHasInRange(*chain, list, a, b, rect);
        return kQelOk;
    }
};

struct OneCellVisitor : RefVisitor {
    const Chain* chain;
    Sheet* sheet;
    uint32_t row, column;
    QelError Cell(Sheet* s, uint32_t r, uint32_t c, bool* match) override {
        *match = s == sheet && r == row && c == column;
        return kQelOk;
    }
    QelError Range(int32_t a, int32_t b, const CellRect& rect, bool* match) override {
        const int32_t index = SheetIndexOf(*chain, sheet);
        *match = index >= a && index <= b && int32_t(row) >= rect.firstRow && int32_t(row) <= rect.lastRow &&
                 int32_t(column) >= rect.firstColumn && int32_t(column) <= rect.lastColumn;
        return kQelOk;
    }
};

// Cells named without holding them: a list as long as a workbook's formulas must not keep their
// blocks in memory. Sorted by sheet (as ChainCellCompare orders sheets), row and column.
struct PlacedCell {
    uintptr_t sheet;
    uint32_t row, column;
};

int ComparePlaced(const PlacedCell& a, uintptr_t sheet, uint32_t row, uint32_t column) {
    if (a.sheet != sheet)
        return a.sheet < sheet ? -1 : 1;
    if (a.row != row)
        return a.row < row ? -1 : 1;
    if (a.column != column)
        return a.column < column ? -1 : 1;
    return 0;
}

uint32_t PlacedLowerBound(const ChainVec<PlacedCell>& list, uintptr_t sheet, uint32_t row, uint32_t column) {
    uint32_t lo = 0, hi = list.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ComparePlaced(list[mid], sheet, row, column) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

QelError PlacedInsert(ChainVec<PlacedCell>& list, const void* sheet, uint32_t row, uint32_t column) {
    const auto key = reinterpret_cast<uintptr_t>(sheet);
    // Cells come mostly in row order: the end is tried first.
    uint32_t at = list.count;
    if (at > 0 && ComparePlaced(list[at - 1], key, row, column) >= 0)
        at = PlacedLowerBound(list, key, row, column);
    if (at < list.count && ComparePlaced(list[at], key, row, column) == 0)
        return kQelOk;
    return list.InsertAt(at, PlacedCell{key, row, column});
}

struct PlacedVisitor : RefVisitor {
    const Chain* chain;
    const ChainVec<PlacedCell>* list;
    QelError Cell(Sheet* sheet, uint32_t row, uint32_t column, bool* match) override {
        const auto key = reinterpret_cast<uintptr_t>(sheet);
        const uint32_t at = PlacedLowerBound(*list, key, row, column);
        *match = at < list->count && ComparePlaced((*list)[at], key, row, column) == 0;
        return kQelOk;
    }
    QelError Range(int32_t a, int32_t b, const CellRect& r, bool* match) override {
        *match = false;
        for (int32_t s = a; s <= b && !*match; ++s) {
            const auto key = reinterpret_cast<uintptr_t>(SheetAt(*chain, uint32_t(s)));
            for (uint32_t at = PlacedLowerBound(*list, key, uint32_t(r.firstRow), uint32_t(r.firstColumn));
                 at < list->count; ++at) {
                const PlacedCell& e = (*list)[at];
                if (e.sheet != key || e.row > uint32_t(r.lastRow))
                    break;
                if (e.column >= uint32_t(r.firstColumn) && e.column <= uint32_t(r.lastColumn)) {
                    *match = true;
                    break;
                }
            }
        }
        return kQelOk;
    }
};

// Visits every existing cell that the walk's references name, on sheets of either back-end. Take
// receives each cell pinned and releases it; with skipExempt, references read only for their
// position are passed over, and with skipPartial those the formula reads only perhaps.
struct ExistingCellsVisitor : RefVisitor {
    const Chain* chain = nullptr;
    bool skipExempt = false;
    bool skipPartial = false;
    virtual QelError Take(Sheet* sheet, CellHandle h) = 0;
    bool Skipped() const { return (skipExempt && exempt) || (skipPartial && partial); }
    QelError Cell(Sheet* sheet, uint32_t row, uint32_t column, bool* match) override {
        *match = false;
        if (Skipped())
            return kQelOk;
        CellIndex* cells = CellsOf(sheet);
        if (!cells)
            return kQelOk;
        QelError e = kQelOk;
        CellHandle h = CellIndexLookup(cells, column, row, &e);
        if (e != kQelOk || !h)
            return e;
        return Take(sheet, h);
    }
    // Only the cells that exist are visited: the index is walked from the rectangle's first row.
    QelError Range(int32_t a, int32_t b, const CellRect& rect, bool* match) override {
        *match = false;
        if (Skipped())
            return kQelOk;
        for (int32_t s = a; s <= b; ++s) {
            Sheet* sheet = SheetAt(*chain, uint32_t(s));
            CellIndex* cells = CellsOf(sheet);
            if (!cells)
                continue;
            QelError e = kQelOk;
            uint32_t at = CellIndexFind(cells, uint32_t(rect.firstColumn), uint32_t(rect.firstRow), &e);
            if (e != kQelOk)
                return e;
            for (;; ++at) {
                CellHandle h = CellIndexGetAt(cells, at, &e);
                if (e != kQelOk)
                    return e;
                if (!h)
                    break;
                if (h->row > uint32_t(rect.lastRow)) {
                    CellHandleRelease(&h);
                    break;
                }
                if (h->column >= uint32_t(rect.firstColumn) && h->column <= uint32_t(rect.lastColumn)) {
                    if ((e = Take(sheet, h)) != kQelOk)
                        return e;
                } else {
                    CellHandleRelease(&h);
                }
            }
        }
        return kQelOk;
    }
};

struct CollectVisitor : ExistingCellsVisitor {
    DynArray* list;
    const ::Cell* self;
    QelError Take(Sheet* sheet, CellHandle h) override {
        ChainCell c{sheet, h};
        QelError e = h != self ? ChainCellListInsert(list, &c) : kQelOk;
        CellHandleRelease(&h);
        return e;
    }
};

const Formula* CellFormula(const Cell* cell) {
    return cell && IsParsedFormula(cell) ? &cell->value.formula : nullptr;
}

QelError Open(Document* document, Chain* out) {
    if (!document)
        return generalErrInvalidParameter;
    CalcChain* record = DocumentGetFormulaChain(document);
    if (!record)
        return generalErrInvalidParameter;
    *out = Chain{document, record, 0};
    for (uint32_t i = 0; i < SheetCountOf(*out); ++i)
        if (const CellIndex* cells = CellsOf(SheetAt(*out, i)))
            out->cellCount += cells->entries.count;
    return kQelOk;
}

// A sheet handle the chain can walk (either back-end, with a cell index); null otherwise.
Sheet* ChainSheet(Sheet* sheet) {
    return CellsOf(sheet) ? sheet : nullptr;
}

Sheet* SheetById(const Chain& chain, uint32_t id) {
    return DocumentSheetFromChainId(chain.document, id);
}

// The chained cell a link names; a link to nothing breaks the chain.
uint32_t HeadId(const Chain& chain) {
    return chain.record->headSheet ? SheetGetChainId(chain.record->headSheet) : 0;
}

// Steps along the chain from the head (or from a given link). Each step pins the cell it reaches
// and releases the one before; a link to no cell, or a walk longer than the workbook has cells (a
// loop in the links), breaks the chain.
struct ChainCursor {
    explicit ChainCursor(const Chain& c)
        : chain(c), nextId(HeadId(c)), nextPosition(c.record->headPosition) {}
    ChainCursor(const Chain& c, const Cell* from)
        : chain(c), nextId(from->chain[0]), nextPosition(CellChainPosition(from)) {}
    ~ChainCursor() { CellHandleRelease(&cell); }
    ChainCursor(const ChainCursor&) = delete;
    ChainCursor& operator=(const ChainCursor&) = delete;

    // False at the end of the chain (*code 0) or on a failure (*code set).
    bool Next(QelError* code) {
        *code = kQelOk;
        CellHandleRelease(&cell);
        if (nextId == 0)
            return false;
        if (++steps > chain.cellCount) {
            *code = kChainBroken;
            return false;
        }
        id = nextId;
        position = nextPosition;
        sheet = SheetById(chain, id);
        CellIndex* cells = CellsOf(sheet);
        if (!cells || position < 0) {
            *code = kChainBroken;
            return false;
        }
        cell = CellIndexGetAt(cells, uint32_t(position), code);
        if (*code == kQelOk && !cell)
            *code = kChainBroken;
        if (*code != kQelOk)
            return false;
        nextId = cell->chain[0];
        nextPosition = CellChainPosition(cell);
        return true;
    }
    bool At(uint32_t otherId, int32_t otherPosition) const {
        return id == otherId && position == otherPosition;
    }

    const Chain& chain;
    uint32_t nextId;
    int32_t nextPosition;
    uint64_t steps = 0;
    uint32_t id = 0;
    int32_t position = -1;
    Sheet* sheet = nullptr;
    CellHandle cell = nullptr;
};

// `certain`: only the reads the formula surely makes count (the question whether it closes a cycle).
QelError DependsOnList(const Chain& chain, Sheet* sheet, const Cell* cell, const DynArray* list,
                       bool* found, const Formula* sub = nullptr, bool certain = false) {
    *found = false;
    const Formula* f = sub ? sub : CellFormula(cell);
    if (!f)
        return kQelOk;
    ListVisitor v;
    v.chain = &chain;
    v.list = list;
    Walk walk{&chain, &v, true, !certain};
    return WalkFormula(walk, f, sheet, int32_t(cell->row), int32_t(cell->column), 0, found);
}

QelError DependsOnCell(const Chain& chain, Sheet* sheet, uint32_t row, uint32_t column, const Formula* f,
                       Sheet* cellSheet, uint32_t cellRow, uint32_t cellColumn, bool* found, bool certain = false) {
    *found = false;
    if (!f)
        return kQelOk;
    OneCellVisitor v;
    v.chain = &chain;
    v.sheet = cellSheet;
    v.row = cellRow;
    v.column = cellColumn;
    Walk walk{&chain, &v, true, !certain};
    return WalkFormula(walk, f, sheet, int32_t(row), int32_t(column), 0, found);
}

QelError CollectPrecedents(const Chain& chain, Sheet* sheet, const Cell* cell, DynArray* list,
                           const Formula* sub = nullptr, bool skipExempt = false, bool certain = false) {
    const Formula* f = sub ? sub : CellFormula(cell);
    if (!f)
        return kQelOk;
    CollectVisitor v;
    v.chain = &chain;
    v.skipExempt = skipExempt;
    v.skipPartial = certain;
    v.list = list;
    v.self = cell;
    Walk walk{&chain, &v, false};
    bool found = false;
    return WalkFormula(walk, f, sheet, int32_t(cell->row), int32_t(cell->column), 0, &found);
}

// Reports a cell once, however often the chain is rebuilt.
// The list holds sheet handles of either back-end in its MemSheet field.
QelError AddCircular(const Chain& chain, Sheet* sheet, const Cell* cell) {
    auto* listedSheet = reinterpret_cast<MemSheet*>(sheet);
    uint32_t count = 0;
    const CircularCell* listed = DocumentGetUnevaluableCells(chain.document, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (listed[i].sheet == listedSheet && listed[i].row == cell->row && listed[i].column == cell->column)
            return kQelOk;
    CircularCell c{listedSheet, cell->row, cell->column};
    return DocumentAddUnevaluableCell(chain.document, &c);
}

QelError Evaluate(const Chain& chain, Sheet* sheet, CellHandle cell, const EngineLocale* locale,
                  const WCHAR** resultFormat) {
    EvalContext context{};
    context.locale = locale;
    context.document = chain.document;
    context.sheet = sheet;
    context.row = int32_t(cell->row);
    context.column = int32_t(cell->column);
    const EngineHost* host = DocumentGetHost(chain.document);
    context.allocator = host ? &host->allocator : nullptr;
    ++chain.record->evaluated;
    QelError e = FormulaEvaluateCell(&context, cell);
    if (resultFormat)
        *resultFormat = e == kQelOk ? context.resultFormat : nullptr;
    return e;
}

// Calls fn(sheet, position, cell) for every cell of every sheet; fn returns an error code.
template <typename Fn> QelError ForEachCell(const Chain& chain, Fn fn) {
    for (uint32_t s = 0; s < SheetCountOf(chain); ++s) {
        Sheet* sheet = SheetAt(chain, s);
        CellIndex* cells = CellsOf(sheet);
        if (!cells)
            continue;
        CellIndexIter it;
        CellIndexIterBegin(cells, &it);
        for (;;) {
            QelError e = kQelOk;
            CellHandle h = CellIndexIterNext(&it, &e);
            if (e != kQelOk)
                return e;
            if (!h)
                break;
            e = fn(sheet, uint32_t(it.position), h);
            CellHandleRelease(&h);
            if (e != kQelOk)
                return e;
        }
    }
    return kQelOk;
}

// Empties the scratch list on every way out of an operation.
struct ScratchGuard {
    DynArray* list;
    ~ScratchGuard() { ChainCellListClear(list); }
};

// The first chained formula that reads the cell is found before the link is written, with nothing
// to allocate: a walk that fails leaves the link as it was.
QelError LinkPrecedent(const Chain& chain, Sheet* sheet, CellHandle cell) {
    uint32_t id = 0;
    int32_t position = 0;
    QelError e = kQelOk;
    ChainCursor c(chain);
    while (c.Next(&e)) {
        bool found = false;
        if ((e = DependsOnCell(chain, c.sheet, c.cell->row, c.cell->column, CellFormula(c.cell), sheet,
                               cell->row, cell->column, &found)) != kQelOk)
            return e;
        if (found) {
            id = c.id;
            position = c.position;
            break;
        }
    }
    if (e != kQelOk)
        return e;
    cell->chain[0] = 0;
    ChainMarkChanged(cell);
    if (id)
        SetLink(cell, id, position);
    return kQelOk;
}

void SetHead(const Chain& chain, Sheet* sheet, int32_t position) {
    chain.record->headSheet = sheet;
    chain.record->headPosition = sheet ? position : -1;
}

QelError RecalcDependents(const Chain& chain, DynArray* list, const EngineLocale* locale) {
    if (list->count == 0)
        return kQelOk;
    // One changed cell: its dependents all follow its own link.
    std::optional<ChainCursor> from;
    if (list->count == 1)
        from.emplace(chain, Entry(list, 0)->cell);
    else
        from.emplace(chain);
    ChainCursor& c = *from;
    QelError e = kQelOk;
    while (c.Next(&e)) {
        bool found = false;
        if ((e = DependsOnList(chain, c.sheet, c.cell, list, &found)) != kQelOk)
            return e;
        if (!found)
            continue;
        if (!IsParsedFormula(c.cell))
            return kChainBroken;
        ChainCell entry{c.sheet, c.cell};
        if ((e = ChainCellListInsert(list, &entry)) != kQelOk)
            return e;
        if ((e = Evaluate(chain, c.sheet, c.cell, locale, nullptr)) != kQelOk)
            return e;
    }
    return e;
}

// Whether the new formula F of cell P reaches one of the chain cells that depend on `start` (a
// cell reading P), following the chain up to and including F's last chained precedent; with
// `certain`, through the reads the formulas are sure to make only.
QelError ReachesPrecedent(const Chain& chain, const ChainCursor& start, Sheet* sheet, uint32_t row,
                          uint32_t column, const Formula* formula, uint32_t lastId, int32_t lastPosition,
                          bool* closes, bool certain) {
    DynArray reached;
    ChainCellListInit(&reached);
    ChainCell first{start.sheet, start.cell};
    QelError e = ChainCellListInsert(&reached, &first);
    ChainCursor d(chain, start.cell);
    while (e == kQelOk && !*closes && d.Next(&e)) {
        bool dependent = false;
        e = DependsOnList(chain, d.sheet, d.cell, &reached, &dependent, nullptr, certain);
        if (e == kQelOk && dependent) {
            e = DependsOnCell(chain, sheet, row, column, formula, d.sheet, d.cell->row, d.cell->column,
                              closes, certain);
            ChainCell entry{d.sheet, d.cell};
            if (e == kQelOk && !*closes)
                e = IsParsedFormula(d.cell) ? ChainCellListInsert(&reached, &entry) : kChainBroken;
        }
        if (d.At(lastId, lastPosition))
            break;
    }
    ChainCellListFree(&reached);
    return e;
}

// ---- The index: order labels, positions, readers and entry links kept beside the links ----
// The links in the cells stay the chain; the index answers "which comes first" and "who reads
// this cell" without walking it. An operation asks the index first and then writes the links; when
// the index cannot be kept up to date (memory ran out) it is dropped, and the walks above serve
// until the next build makes a new one.

ChainIndex* IndexOf(const Chain& chain) {
    return chain.record->index;
}

ChainKey KeyOf(const Sheet* sheet, const Cell* cell) {
    return ChainKey{SheetGetChainId(sheet), cell->row, cell->column};
}

// The cell a key names, pinned; null with the code when it cannot be had.
CellHandle KeyCell(const Chain& chain, const ChainKey& key, Sheet** sheetOut, QelError* e) {
    *e = kQelOk;
    Sheet* sheet = SheetById(chain, key.sheet);
    CellIndex* cells = CellsOf(sheet);
    if (sheetOut)
        *sheetOut = sheet;
    if (!cells) {
        *e = kChainBroken;
        return nullptr;
    }
    CellHandle h = CellIndexLookup(cells, key.column, key.row, e);
    if (*e == kQelOk && !h)
        *e = kChainBroken;
    return h;
}

CellHandle NodeCell(const Chain& chain, uint32_t node, Sheet** sheetOut, QelError* e) {
    const ChainKey key = IndexOf(chain)->Key(node);
    return KeyCell(chain, key, sheetOut, e);
}

// Records what a chained formula reads. References read only for their position are left out:
// no value depends on them.
struct ReadsVisitor : RefVisitor {
    const Chain* chain;
    ChainIndex* index;
    uint32_t node;
    QelError Cell(Sheet* sheet, uint32_t row, uint32_t column, bool* match) override {
        *match = false;
        return exempt ? kQelOk : index->AddCellRead(node, ChainKey{SheetGetChainId(sheet), row, column});
    }
    QelError Range(int32_t a, int32_t b, const CellRect& r, bool* match) override {
        *match = false;
        for (int32_t s = a; s <= b && !exempt; ++s)
            if (QelError e = index->AddRangeRead(node, SheetGetChainId(SheetAt(*chain, uint32_t(s))),
                                                 r.firstRow, r.lastRow, r.firstColumn, r.lastColumn);
                e != kQelOk)
                return e;
        return kQelOk;
    }
};

QelError RecordReads(const Chain& chain, ChainIndex* index, uint32_t node, Sheet* sheet, const Cell* cell) {
    ReadsVisitor v;
    v.chain = &chain;
    v.index = index;
    v.node = node;
    Walk walk{&chain, &v, false};
    bool found = false;
    return WalkFormula(walk, &cell->value.formula, sheet, int32_t(cell->row), int32_t(cell->column), 0,
                       &found);
}

// The chained formula that reads the cell and comes first; kChainNoNode when none does.
uint32_t FirstReader(const ChainIndex* index, const ChainKey& key, uint32_t except = kChainNoNode) {
    uint32_t best = kChainNoNode;
    index->ForEachReader(key, [&](uint32_t n) {
        if (n != except && (best == kChainNoNode || index->Label(n) < index->Label(best)))
            best = n;
        return true;
    });
    return best;
}

void DeleteIndex(ChainIndex* index);

void DropIndex(CalcChain* record) {
    DeleteIndex(record->index);
    record->index = nullptr;
}

// Fills an empty index from the links and the formulas.
QelError FillIndex(const Chain& chain, ChainIndex* index) {
    QelError e = kQelOk;
    {
        uint32_t last = kChainNoNode;
        ChainCursor c(chain);
        while (c.Next(&e)) {
            uint32_t node = kChainNoNode;
            if (!IsParsedFormula(c.cell))
                e = kChainBroken;
            if (e == kQelOk)
                e = index->InsertAfter(last, KeyOf(c.sheet, c.cell), c.position, &node);
            if (e == kQelOk)
                e = RecordReads(chain, index, node, c.sheet, c.cell);
            if (e != kQelOk)
                break;
            last = node;
        }
    }
    if (e == kQelOk)
        e = ForEachCell(chain, [&](Sheet* sheet, uint32_t, CellHandle h) {
            if (h->chain[0] == 0 || index->Find(KeyOf(sheet, h)) != kChainNoNode)
                return kQelOk;
            const uint32_t target = index->FirstAtOrAfterPosition(h->chain[0], CellChainPosition(h));
            if (target == kChainNoNode || index->Key(target).sheet != h->chain[0] ||
                index->Position(target) != CellChainPosition(h))
                return kChainBroken;
            return index->SetEntry(KeyOf(sheet, h), target);
        });
    return e;
}

ChainIndex* NewIndex() {
    void* block = EngineAlloc(sizeof(ChainIndex));
    return block ? new (block) ChainIndex() : nullptr;
}

void DeleteIndex(ChainIndex* index) {
    if (!index)
        return;
    index->~ChainIndex();
    EngineFree(index);
}

// Makes the index from the links and the formulas; there is none when that fails.
void BuildIndex(const Chain& chain) {
    DropIndex(chain.record);
    ChainIndex* index = NewIndex();
    if (index && FillIndex(chain, index) == kQelOk)
        chain.record->index = index;
    else
        DeleteIndex(index);
}

// The index, made from the links first when there is none. Only where the links match the cell
// index (not while positions are being shifted).
ChainIndex* EnsureIndex(const Chain& chain) {
    if (!chain.record->index)
        BuildIndex(chain);
    return chain.record->index;
}

// The cells a new formula reads, as the chain needs them when it links the formula: the chained
// formula that comes last, and (into `plain`, pinned) the cells that are no parsed formula and whose
// value the formula depends on.
struct InsertScanVisitor : ExistingCellsVisitor {
    const ChainIndex* index;
    const ::Cell* self;
    DynArray* plain;
    uint32_t last = kChainNoNode;
    QelError Take(Sheet* sheet, CellHandle h) override {
        QelError e = kQelOk;
        if (h != self) {
            if (IsParsedFormula(h)) {
                const uint32_t n = index->Find(KeyOf(sheet, h));
                if (n != kChainNoNode && (last == kChainNoNode || index->Label(n) > index->Label(last)))
                    last = n;
            } else if (!exempt) {
                ChainCell c{sheet, h};
                e = ChainCellListInsert(plain, &c);
            }
        }
        CellHandleRelease(&h);
        return e;
    }
};

// Marks the chained formulas a formula's value depends on, and finds the one that comes last.
struct DependsScanVisitor : ExistingCellsVisitor {
    ChainIndex* index;
    uint32_t mark;
    uint32_t last = kChainNoNode;
    QelError Take(Sheet* sheet, CellHandle h) override {
        if (IsParsedFormula(h)) {
            const uint32_t n = index->Find(KeyOf(sheet, h));
            if (n != kChainNoNode) {
                index->SetMark(n, mark);
                if (last == kChainNoNode || index->Label(n) > index->Label(last))
                    last = n;
            }
        }
        CellHandleRelease(&h);
        return kQelOk;
    }
};

// Pins kept for a moment: the cells an operation will write, taken before it writes any.
struct PinList {
    ChainVec<CellHandle> cells;
    ~PinList() {
        for (uint32_t i = 0; i < cells.count; ++i)
            CellHandleRelease(&cells[i]);
        cells.Free();
    }
    // Takes over the pin; on failure the pin is released.
    QelError Add(CellHandle h) {
        QelError e = cells.Push(h);
        if (e != kQelOk)
            CellHandleRelease(&h);
        return e;
    }
};

// The cycle check through the index. *usable false: memory ran out for the walk; nothing was
// decided and the caller walks the chain instead.
QelError CheckCircularIndexed(const Chain& chain, Sheet* sheet, uint32_t row, uint32_t column,
                              const Formula* formula, uint32_t* circular, uint32_t* reorder, bool* usable) {
    *usable = true;
    ChainIndex* index = IndexOf(chain);
    DependsScanVisitor scan;
    scan.chain = &chain;
    scan.skipExempt = true;
    scan.index = index;
    scan.mark = index->NewMark();
    Walk walk{&chain, &scan, false};
    bool found = false;
    QelError e = WalkFormula(walk, formula, sheet, int32_t(row), int32_t(column), 0, &found);
    if (e != kQelOk || scan.last == kChainNoNode)
        return e;
    // From the formulas that read the cell, through their readers, never past the new formula's last
    // precedent (nothing beyond it can lead back): reaching a precedent closes a cycle; a reader that
    // stands before the last precedent asks for a new order.
    const uint64_t limit = index->Label(scan.last);
    const uint32_t self = index->Find(ChainKey{SheetGetChainId(sheet), row, column});
    const uint32_t seen = index->NewMark();
    ChainVec<uint32_t> queue;
    bool failed = false, closes = false;
    auto visit = [&](uint32_t n) {
        if (n == self || index->Label(n) > limit || index->Seen(n, seen))
            return true;
        index->SetSeen(n, seen);
        if (index->Marked(n, scan.mark)) {
            closes = true;
            return false;
        }
        if (queue.Push(n) != kQelOk) {
            failed = true;
            return false;
        }
        return true;
    };
    index->ForEachReader(ChainKey{SheetGetChainId(sheet), row, column}, visit);
    const bool direct = queue.count > 0 || closes;
    for (uint32_t at = 0; at < queue.count && !closes && !failed; ++at)
        index->ForEachReader(index->Key(queue[at]), visit);
    queue.Free();
    if (failed) {
        *usable = false;
        return kQelOk;
    }
    *circular = closes ? 1 : 0;
    *reorder = !closes && direct ? 1 : 0;
    return kQelOk;
}

// The formulas that depend on the listed cells, in chain order; after `after` (a node) when given.
// *usable false: memory ran out before anything was evaluated.
QelError DependentsInOrder(const Chain& chain, const DynArray* list, uint32_t after, ChainVec<uint32_t>* out,
                           bool* usable) {
    *usable = true;
    ChainIndex* index = IndexOf(chain);
    const uint32_t mark = index->NewMark();
    const uint64_t floor = after == kChainNoNode ? 0 : index->Label(after);
    bool failed = false;
    auto visit = [&](uint32_t n) {
        if (index->Marked(n, mark) || (after != kChainNoNode && index->Label(n) <= floor))
            return true;
        index->SetMark(n, mark);
        failed = out->Push(n) != kQelOk;
        return !failed;
    };
    for (uint32_t i = 0; i < list->count && !failed; ++i) {
        const ChainCell* c = Entry(list, i);
        if (c->sheet && c->cell)
            index->ForEachReader(KeyOf(c->sheet, c->cell), visit);
    }
    for (uint32_t at = 0; at < out->count && !failed; ++at)
        index->ForEachReader(index->Key((*out)[at]), visit);
    if (failed) {
        out->Free();
        *usable = false;
        return kQelOk;
    }
    std::sort(out->data, out->data + out->count,
              [index](uint32_t a, uint32_t b) { return index->Label(a) < index->Label(b); });
    return kQelOk;
}

// Evaluates the dependents through the index; `grow` (when given) receives every cell evaluated.
QelError RecalcIndexed(const Chain& chain, const DynArray* list, uint32_t after, DynArray* grow,
                       const EngineLocale* locale, bool* usable) {
    ChainVec<uint32_t> order;
    QelError e = DependentsInOrder(chain, list, after, &order, usable);
    for (uint32_t i = 0; e == kQelOk && i < order.count; ++i) {
        Sheet* sheet = nullptr;
        CellHandle h = NodeCell(chain, order[i], &sheet, &e);
        if (e == kQelOk && !IsParsedFormula(h))
            e = kChainBroken;
        if (e == kQelOk && grow) {
            ChainCell entry{sheet, h};
            e = ChainCellListInsert(grow, &entry);
        }
        if (e == kQelOk)
            e = Evaluate(chain, sheet, h, locale, nullptr);
        CellHandleRelease(&h);
    }
    order.Free();
    return e;
}

// Links a new parsed formula cell through the index. *usable false: memory ran out before anything
// changed, and the caller links it by walking the chain.
QelError InsertIndexed(const Chain& chain, Sheet* sheet, CellHandle x, int32_t position, bool* usable) {
    *usable = true;
    ChainIndex* index = IndexOf(chain);
    DynArray* plain = &chain.record->scratch;
    ChainCellListClear(plain);
    InsertScanVisitor scan;
    scan.chain = &chain;
    scan.index = index;
    scan.self = x;
    scan.plain = plain;
    Walk walk{&chain, &scan, false};
    bool found = false;
    QelError e = WalkFormula(walk, &x->value.formula, sheet, int32_t(x->row), int32_t(x->column), 0, &found);
    if (e != kQelOk)
        return e;
    CellHandle last = nullptr;
    if (scan.last != kChainNoNode && !(last = NodeCell(chain, scan.last, nullptr, &e)))
        return e;
    uint32_t node = kChainNoNode;
    if (index->InsertAfter(scan.last, KeyOf(sheet, x), position, &node) != kQelOk) {
        CellHandleRelease(&last);
        *usable = false;
        return kQelOk;
    }
    // Nothing below can fail but the index's own growth, which only drops the index. The cell's
    // link is the chain's from now on, no longer an entry link.
    index->ClearEntry(KeyOf(sheet, x));
    if (last) {
        SetLink(x, last->chain[0], CellChainPosition(last));
        SetLink(last, SheetGetChainId(sheet), position);
        CellHandleRelease(&last);
    } else {
        SetLink(x, HeadId(chain), chain.record->headPosition);
        SetHead(chain, sheet, position);
    }
    bool keep = true;
    // A cell the new formula reads gets it as its entry link when it comes before the one it had.
    for (uint32_t i = 0; i < plain->count; ++i) {
        const ChainCell* p = Entry(plain, i);
        const ChainKey key = KeyOf(p->sheet, p->cell);
        const uint32_t current = keep ? index->EntryTarget(key) : kChainNoNode;
        if (keep && p->cell->chain[0] != 0 && current != kChainNoNode &&
            index->Label(current) < index->Label(node))
            continue;
        if (!keep) {
            // Without the index the cell's entry link is found the long way.
            if ((e = LinkPrecedent(chain, p->sheet, p->cell)) != kQelOk)
                return e;
            continue;
        }
        SetLink(p->cell, SheetGetChainId(sheet), position);
        if (index->SetEntry(key, node) != kQelOk) {
            DropIndex(chain.record);
            keep = false;
        }
    }
    if (keep && RecordReads(chain, index, node, sheet, x) != kQelOk)
        DropIndex(chain.record);
    return kQelOk;
}

// Unlinks a chained formula cell through the index. *usable false: memory ran out before anything
// changed.
QelError RemoveIndexed(const Chain& chain, CellHandle x, bool* usable) {
    *usable = true;
    ChainIndex* index = IndexOf(chain);
    // The handle names no sheet: the node is the one whose cell it is.
    uint32_t node = kChainNoNode;
    for (uint32_t s = 0; s < SheetCountOf(chain) && node == kChainNoNode; ++s) {
        const uint32_t n = index->Find(ChainKey{SheetGetChainId(SheetAt(chain, s)), x->row, x->column});
        if (n == kChainNoNode)
            continue;
        QelError e = kQelOk;
        CellHandle h = NodeCell(chain, n, nullptr, &e);
        if (e != kQelOk)
            return e;
        if (h == x)
            node = n;
        CellHandleRelease(&h);
    }
    if (node == kChainNoNode) {
        uint32_t circular = 0;
        DocumentGetCircularCells(chain.document, &circular);
        return circular ? sheetErrCircularReference : kChainBroken;
    }
    // Everything this writes is pinned first, with the entry link each reading cell gets next.
    QelError e = kQelOk;
    CellHandle previous = nullptr;
    if (index->Prev(node) != kChainNoNode && !(previous = NodeCell(chain, index->Prev(node), nullptr, &e)))
        return e;
    PinList pins;
    ChainVec<uint32_t> targets;
    for (uint32_t entry = index->FirstEntry(node); entry != kChainNoNode && e == kQelOk;
         entry = index->NextEntry(entry)) {
        CellHandle h = KeyCell(chain, index->EntryCell(entry), nullptr, &e);
        if (e == kQelOk && (e = pins.Add(h)) == kQelOk)
            e = targets.Push(FirstReader(index, index->EntryCell(entry), node));
    }
    if (e != kQelOk) {
        CellHandleRelease(&previous);
        targets.Free();
        if (e != generalErrMemoryError)
            return e;
        *usable = false;
        return kQelOk;
    }
    ChainVec<ChainKey> keys;
    if (keys.Reserve(pins.cells.count) != kQelOk) {
        CellHandleRelease(&previous);
        targets.Free();
        *usable = false;
        return kQelOk;
    }
    for (uint32_t entry = index->FirstEntry(node); entry != kChainNoNode; entry = index->NextEntry(entry))
        keys[keys.count++] = index->EntryCell(entry);
    if (previous)
        SetLink(previous, x->chain[0], CellChainPosition(x));
    else
        SetHead(chain, SheetById(chain, x->chain[0]), CellChainPosition(x));
    CellHandleRelease(&previous);
    x->chain[0] = 0;
    ChainMarkChanged(x);
    index->Remove(node);
    for (uint32_t i = 0; i < pins.cells.count; ++i) {
        Cell* p = pins.cells[i];
        const uint32_t target = targets[i];
        if (target == kChainNoNode) {
            p->chain[0] = 0;
            ChainMarkChanged(p);
            index->ClearEntry(keys[i]);
        } else {
            SetLink(p, index->Key(target).sheet, index->Position(target));
            (void)index->SetEntry(keys[i], target); // the record exists: nothing to allocate
        }
    }
    targets.Free();
    keys.Free();
    return kQelOk;
}

// Gives a plain cell its entry link through the index.
void LinkPrecedentIndexed(const Chain& chain, Sheet* sheet, CellHandle cell) {
    ChainIndex* index = IndexOf(chain);
    const ChainKey key = KeyOf(sheet, cell);
    const uint32_t first = FirstReader(index, key);
    cell->chain[0] = 0;
    ChainMarkChanged(cell);
    if (first == kChainNoNode) {
        index->ClearEntry(key);
        return;
    }
    SetLink(cell, index->Key(first).sheet, index->Position(first));
    if (index->SetEntry(key, first) != kQelOk)
        DropIndex(chain.record);
}

// Shifts the links through the index. Every node is checked and every cell whose link names one
// is looked up once before anything moves; the second lookups find the same cells in memory, as
// nothing in between allocates.
QelError ShiftIndexed(const Chain& chain, Sheet* sheet, int32_t from, int32_t delta) {
    ChainIndex* index = IndexOf(chain);
    const uint32_t id = SheetGetChainId(sheet);
    const uint32_t first = index->FirstAtOrAfterPosition(id, from);
    // Calls fn(cell) for the cell holding each link that names a node from `first` on, with the
    // node; stops at the first failure.
    auto forEachHolder = [&](auto fn) {
        for (uint32_t n = first; n != kChainNoNode; n = index->NextOnSheet(n)) {
            QelError e = kQelOk;
            if (index->Prev(n) != kChainNoNode) {
                CellHandle h = NodeCell(chain, index->Prev(n), nullptr, &e);
                if (e == kQelOk)
                    fn(h, n);
                CellHandleRelease(&h);
            } else {
                fn(nullptr, n);
            }
            for (uint32_t entry = index->FirstEntry(n); entry != kChainNoNode && e == kQelOk;
                 entry = index->NextEntry(entry)) {
                CellHandle h = KeyCell(chain, index->EntryCell(entry), nullptr, &e);
                if (e == kQelOk)
                    fn(h, n);
                CellHandleRelease(&h);
            }
            if (e != kQelOk)
                return e;
        }
        return kQelOk;
    };
    for (uint32_t n = first; n != kChainNoNode; n = index->NextOnSheet(n)) {
        const int64_t moved = int64_t(index->Position(n)) + delta;
        if (moved < 0 || moved > INT32_MAX)
            return generalErrIndexOutOfRange;
    }
    if (QelError e = forEachHolder([](CellHandle, uint32_t) {}); e != kQelOk)
        return e;
    (void)forEachHolder([&](CellHandle h, uint32_t n) {
        const int32_t moved = index->Position(n) + delta;
        if (h)
            SetLink(h, id, moved);
        else
            chain.record->headPosition = moved;
    });
    // Positions last: the walk above reads them.
    for (uint32_t n = first; n != kChainNoNode; n = index->NextOnSheet(n))
        index->SetPosition(n, index->Position(n) + delta);
    return kQelOk;
}

} // namespace

namespace {

// Unlinks every cell and counts the formula cells that a build would chain.
QelError ResetLinks(const Chain& chain, uint32_t* formulas) {
    DropIndex(chain.record);
    SetHead(chain, nullptr, -1);
    *formulas = 0;
    return ForEachCell(chain, [&](Sheet*, uint32_t, CellHandle h) {
        SetLink(h, 0, 0);
        *formulas += IsParsedFormula(h) ? 1 : 0;
        return kQelOk;
    });
}

} // namespace

QelError CalcChainReset(Document* document) {
    Chain chain;
    if (QelError e = Open(document, &chain); e != kQelOk)
        return e;
    chain.record->loaded = kChainLoadSettled;
    uint32_t formulas = 0;
    return ResetLinks(chain, &formulas);
}

QelError CalcChainStartEmpty(Document* document) {
    Chain chain;
    if (QelError e = Open(document, &chain); e != kQelOk)
        return e;
    DropIndex(chain.record);
    SetHead(chain, nullptr, -1);
    if (ChainIndex* index = NewIndex())
        chain.record->index = index;
    return kQelOk;
}

namespace {

// A formula the build left waiting: its place, and where its precedents among the waiting ones
// start in the list of them (those it may read, then those it is sure to read).
struct WaitingCell {
    Sheet* sheet;
    uint32_t sheetIndex;
    uint32_t position;
    uint32_t row;
    uint32_t column;
    uint32_t firstPrecedent;
    uint32_t precedentCount;
    uint32_t firstCertain;
    uint32_t certainCount;
    bool chained;
};

bool WaitingBefore(const WaitingCell& w, uint32_t sheetIndex, uint32_t row, uint32_t column) {
    if (w.sheetIndex != sheetIndex) return w.sheetIndex < sheetIndex;
    return w.row != row ? w.row < row : w.column < column;
}

// The formulas the build leaves waiting are those in a cycle, those that read a cycle's result and
// those that a cycle reads. The last wait for nothing but their readers: taken from the waiting ones
// in the order their own precedents allow, they go to the front of the chain. A cycle that closes
// only through cells a formula reads perhaps (a lookup's table holding the lookup, INDEX's
// reference) may be none: its formulas follow, in the order of the reads they are sure of, and keep the
// results their file stored until something they read changes. Only the rest, cycles of sure
// reads and what they feed, are reported as circular.
QelError ChainCycleSources(const Chain& chain, DynArray* scratch) {
    ChainVec<WaitingCell> waiting;
    ChainVec<uint32_t> precedents; // indexes into waiting
    ChainVec<uint32_t> order;
    auto release = [&](QelError e) {
        waiting.Free();
        precedents.Free();
        order.Free();
        return e;
    };
    // In the order of the sheets, then of the rows and columns: the order the search below needs.
    QelError e = ForEachCell(chain, [&](Sheet* sheet, uint32_t position, CellHandle x) {
        const int32_t c = int32_t(x->chain[1]);
        if (!IsParsedFormula(x) || x->chain[0] != 0 || c == kChainEnd || c == kCounterExcluded)
            return kQelOk;
        const uint32_t index = uint32_t(SheetIndexOf(chain, sheet));
        return waiting.Push(WaitingCell{sheet, index, position, x->row, x->column, 0, 0, 0, 0, false});
    });
    if (e != kQelOk)
        return release(e);
    auto find = [&](const Sheet* sheet, uint32_t row, uint32_t column) -> int64_t {
        const int32_t index = SheetIndexOf(chain, sheet);
        if (index < 0) return -1;
        uint32_t low = 0, high = waiting.count;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (WaitingBefore(waiting[middle], uint32_t(index), row, column)) low = middle + 1;
            else high = middle;
        }
        return low < waiting.count && waiting[low].sheetIndex == uint32_t(index) && waiting[low].row == row &&
                       waiting[low].column == column
                   ? int64_t(low)
                   : -1;
    };
    // The waiting precedents of each waiting formula, every read first, then the sure ones.
    auto collect = [&](uint32_t i, bool certain) {
        CellIndex* cells = CellsOf(waiting[i].sheet);
        CellHandle x = cells ? CellIndexGetAt(cells, waiting[i].position, &e) : nullptr;
        if (!x)
            return e != kQelOk ? e : kChainBroken;
        ChainCellListClear(scratch);
        QelError err = CollectPrecedents(chain, waiting[i].sheet, x, scratch, nullptr, true, certain);
        CellHandleRelease(&x);
        for (uint32_t k = 0; err == kQelOk && k < scratch->count; ++k) {
            const ChainCell* p = Entry(scratch, k);
            if (!p->cell) continue;
            // A formula that reads itself lists itself, and is never taken.
            const int64_t at = find(p->sheet, p->cell->row, p->cell->column);
            if (at >= 0) err = precedents.Push(uint32_t(at));
        }
        ChainCellListClear(scratch);
        return err;
    };
    for (uint32_t i = 0; i < waiting.count; ++i) {
        waiting[i].firstPrecedent = precedents.count;
        if ((e = collect(i, false)) != kQelOk)
            return release(e);
        waiting[i].precedentCount = precedents.count - waiting[i].firstPrecedent;
        waiting[i].firstCertain = precedents.count;
        if ((e = collect(i, true)) != kQelOk)
            return release(e);
        waiting[i].certainCount = precedents.count - waiting[i].firstCertain;
    }
    // A waiting formula whose waiting precedents are all taken is taken: the sources first, by
    // every read, then the formulas of cycles that may be none, by their sure reads.
    for (const bool certain : {false, true}) {
        for (bool taken = true; taken;) {
            taken = false;
            for (uint32_t i = 0; i < waiting.count; ++i) {
                if (waiting[i].chained) continue;
                const uint32_t first = certain ? waiting[i].firstCertain : waiting[i].firstPrecedent;
                const uint32_t count = certain ? waiting[i].certainCount : waiting[i].precedentCount;
                bool ready = true;
                for (uint32_t k = 0; ready && k < count; ++k)
                    ready = waiting[precedents[first + k]].chained;
                if (!ready) continue;
                waiting[i].chained = true;
                taken = true;
                if ((e = order.Push(i)) != kQelOk)
                    return release(e);
            }
        }
    }
    // Pushed to the front last to first, so that the first source is evaluated first.
    for (uint32_t n = order.count; n-- > 0;) {
        const WaitingCell& w = waiting[order[n]];
        CellIndex* cells = CellsOf(w.sheet);
        CellHandle x = cells ? CellIndexGetAt(cells, w.position, &e) : nullptr;
        if (!x)
            return release(e != kQelOk ? e : kChainBroken);
        SetLink(x, HeadId(chain), chain.record->headPosition);
        SetHead(chain, w.sheet, int32_t(w.position));
        CellHandleRelease(&x);
    }
    return release(kQelOk);
}

// ---- The build's order without a walk over every cell of every range ----
// Formulas that sum a column down to their own row, or look values up in one table, read cells
// that many others read too: counting every cell of every range for every formula grows with
// their product (minutes for a few tens of thousands of rows). The build below finds, for each
// range, only the cells no formula took before, through tables of cells by column that step over
// the cells taken. A workbook with a cycle is left to the counting build, which sorts out what
// the cycle reads from what reads it.

// Cells by sheet, column and row, each carrying a number of the caller's. A taken cell is passed
// over at once: each entry's skip names the first entry at or after it that is not taken.
class CellSkipTable {
public:
    struct Entry {
        uint32_t sheet, column, row, value;
    };
    CellSkipTable() = default;
    CellSkipTable(const CellSkipTable&) = delete;
    CellSkipTable& operator=(const CellSkipTable&) = delete;
    ~CellSkipTable() {
        entries_.Free();
        skip_.Free();
        columns_.Free();
    }
    [[nodiscard]] QelError Add(uint32_t sheet, uint32_t column, uint32_t row, uint32_t value) {
        return entries_.Push(Entry{sheet, column, row, value});
    }
    // Sorts the entries by sheet, column and row and makes the skips and the column directory.
    [[nodiscard]] QelError Seal() {
        std::sort(entries_.data, entries_.data + entries_.count, [](const Entry& a, const Entry& b) {
            if (a.sheet != b.sheet) return a.sheet < b.sheet;
            return a.column != b.column ? a.column < b.column : a.row < b.row;
        });
        if (QelError e = skip_.Reserve(entries_.count + 1); e != kQelOk)
            return e;
        for (uint32_t i = 0; i <= entries_.count; ++i)
            skip_.data[i] = i;
        skip_.count = entries_.count + 1;
        for (uint32_t i = 0; i < entries_.count; ++i) {
            const Entry& a = entries_[i];
            if (i == 0 || a.sheet != entries_[i - 1].sheet || a.column != entries_[i - 1].column)
                if (QelError e = columns_.Push(Column{a.sheet, a.column, i}); e != kQelOk)
                    return e;
        }
        return kQelOk;
    }
    uint32_t Count() const { return entries_.count; }
    const Entry& At(uint32_t i) const { return entries_[i]; }
    bool Taken(uint32_t i) const { return skip_[i] != i; }
    void Take(uint32_t i) { skip_[i] = i + 1; }
    // The entry at the cell, or kChainNoNode.
    uint32_t Find(uint32_t sheet, uint32_t column, uint32_t row) const {
        uint32_t begin = 0, end = 0;
        if (!ColumnSpan(sheet, column, &begin, &end))
            return kChainNoNode;
        const uint32_t at = RowBound(begin, end, row);
        return at < end && entries_[at].row == row ? at : kChainNoNode;
    }
    // Calls fn(entry) for every entry not taken on the sheet inside the rectangle, column by
    // column; fn may take the entry it is given. Stops at fn's first failure.
    template <typename Fn> QelError ForEachUntaken(uint32_t sheet, const CellRect& r, Fn fn) {
        if (r.lastRow < 0 || r.lastColumn < 0 || r.lastRow < r.firstRow || r.lastColumn < r.firstColumn)
            return kQelOk;
        const uint32_t firstRow = uint32_t(std::max(r.firstRow, 0)), lastRow = uint32_t(r.lastRow);
        const uint32_t firstColumn = uint32_t(std::max(r.firstColumn, 0)), lastColumn = uint32_t(r.lastColumn);
        for (uint32_t c = ColumnBound(sheet, firstColumn);
             c < columns_.count && columns_[c].sheet == sheet && columns_[c].column <= lastColumn; ++c) {
            const uint32_t end = c + 1 < columns_.count ? columns_[c + 1].begin : entries_.count;
            for (uint32_t i = Next(RowBound(columns_[c].begin, end, firstRow)); i < end && entries_[i].row <= lastRow;
                 i = Next(i + 1))
                if (QelError e = fn(i); e != kQelOk)
                    return e;
        }
        return kQelOk;
    }

private:
    struct Column {
        uint32_t sheet, column, begin;
    };
    // The first entry at or after i that is not taken (count when none), halving the path walked.
    uint32_t Next(uint32_t i) {
        while (skip_[i] != i) {
            skip_.data[i] = skip_[skip_[i]];
            i = skip_[i];
        }
        return i;
    }
    uint32_t ColumnBound(uint32_t sheet, uint32_t column) const {
        uint32_t lo = 0, hi = columns_.count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const Column& c = columns_[mid];
            if (c.sheet < sheet || (c.sheet == sheet && c.column < column)) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    bool ColumnSpan(uint32_t sheet, uint32_t column, uint32_t* begin, uint32_t* end) const {
        const uint32_t c = ColumnBound(sheet, column);
        if (c >= columns_.count || columns_[c].sheet != sheet || columns_[c].column != column)
            return false;
        *begin = columns_[c].begin;
        *end = c + 1 < columns_.count ? columns_[c + 1].begin : entries_.count;
        return true;
    }
    uint32_t RowBound(uint32_t begin, uint32_t end, uint32_t row) const {
        while (begin < end) {
            const uint32_t mid = begin + (end - begin) / 2;
            if (entries_[mid].row < row) begin = mid + 1;
            else end = mid;
        }
        return begin;
    }
    ChainVec<Entry> entries_;
    ChainVec<uint32_t> skip_;
    ChainVec<Column> columns_;
};

// Hands a formula's references to a function per cell table entry: fn(sheetIndex, column, row) for
// a single cell, each(sheetIndex, rect) for a rectangle; references read only for their position
// are passed over, as the counting build does.
template <typename CellFn, typename RangeFn> struct SkipTableVisitor : RefVisitor {
    const Chain* chain;
    CellFn cellFn;
    RangeFn rangeFn;
    SkipTableVisitor(const Chain* c, CellFn cf, RangeFn rf) : chain(c), cellFn(cf), rangeFn(rf) {}
    QelError Cell(Sheet* sheet, uint32_t row, uint32_t column, bool* match) override {
        *match = false;
        if (exempt)
            return kQelOk;
        const int32_t s = SheetIndexOf(*chain, sheet);
        return s < 0 ? kQelOk : cellFn(uint32_t(s), column, row);
    }
    QelError Range(int32_t a, int32_t b, const CellRect& rect, bool* match) override {
        *match = false;
        if (exempt)
            return kQelOk;
        for (int32_t s = a; s <= b; ++s)
            if (QelError e = rangeFn(uint32_t(s), rect); e != kQelOk)
                return e;
        return kQelOk;
    }
};

template <typename CellFn, typename RangeFn>
QelError WalkReads(const Chain& chain, Sheet* sheet, const Cell* cell, CellFn cellFn, RangeFn rangeFn) {
    SkipTableVisitor<CellFn, RangeFn> v(&chain, cellFn, rangeFn);
    Walk walk{&chain, &v, false};
    bool found = false;
    return WalkFormula(walk, &cell->value.formula, sheet, int32_t(cell->row), int32_t(cell->column), 0, &found);
}

// A parsed formula cell as the ordering build knows it.
struct OrderedFormula {
    uint32_t sheet;    // index in the document
    uint32_t position; // in its sheet's cell index
    uint32_t entry;    // in the formula table
    uint8_t state;     // kOrderNew .. kOrderLeftOut
};
enum : uint8_t { kOrderNew, kOrderActive, kOrderDone, kOrderLeftOut };

// The pinned cell at a sheet index and position, or null with the code.
CellHandle CellAtPlace(const Chain& chain, uint32_t sheet, uint32_t position, Sheet** sheetOut, QelError* e) {
    Sheet* s = SheetAt(chain, sheet);
    CellIndex* cells = CellsOf(s);
    if (sheetOut)
        *sheetOut = s;
    CellHandle h = cells ? CellIndexGetAt(cells, position, e) : nullptr;
    if (!h && *e == kQelOk)
        *e = kChainBroken;
    return h;
}

// What the ordering build found before it changes a link: the formula cells in chain order, those
// whose references never end, and the plain cells formulas read. Made with every allocation it
// needs, so that a build that runs out of memory leaves the links as they were.
struct ChainOrderPlan {
    ChainVec<OrderedFormula> formulas;
    ChainVec<uint32_t> order;
    ChainVec<uint32_t> leftOut;
    CellSkipTable plain; // value: the cell's position
    ~ChainOrderPlan() {
        formulas.Free();
        order.Free();
        leftOut.Free();
    }
};

// Orders the formula cells depth first, each after the formulas it reads. *cyclic when a formula
// reads one whose order is still being found: a cycle, left to the counting build.
QelError PlanChainOrder(const Chain& chain, DynArray* scratch, ChainOrderPlan* plan, bool* cyclic) {
    *cyclic = false;
    ChainVec<OrderedFormula>& formulas = plan->formulas;
    ChainVec<uint32_t> pending;
    struct Frame {
        uint32_t formula, pendingFrom;
    };
    ChainVec<Frame> stack;
    ChainVec<uint64_t> readColumns; // per sheet, a bit per column some formula reads
    CellSkipTable table;
    auto release = [&](QelError e) {
        pending.Free();
        stack.Free();
        readColumns.Free();
        return e;
    };
    const uint32_t sheets = SheetCountOf(chain);
    constexpr uint32_t kColumnWords = kWorkbookMaxColumns / 64;
    QelError e = readColumns.Reserve(sheets * kColumnWords + 1);
    if (e != kQelOk)
        return release(e);
    readColumns.count = sheets * kColumnWords;
    std::fill(readColumns.data, readColumns.data + readColumns.count, uint64_t(0));
    auto markColumns = [&](uint32_t sheet, int32_t first, int32_t last) {
        first = std::max(first, 0);
        last = std::min(last, int32_t(kWorkbookMaxColumns) - 1);
        for (int32_t c = first; c <= last; ++c)
            readColumns.data[sheet * kColumnWords + uint32_t(c) / 64] |= uint64_t(1) << (uint32_t(c) % 64);
    };

    // A sheet's index, asked once per sheet of a walk over every cell.
    Sheet* lastSheet = nullptr;
    uint32_t lastIndex = 0;
    auto indexOf = [&](Sheet* sheet) {
        if (sheet != lastSheet) {
            lastSheet = sheet;
            lastIndex = uint32_t(SheetIndexOf(chain, sheet));
        }
        return lastIndex;
    };
    // The formula cells, in the sheets' order.
    e = ForEachCell(chain, [&](Sheet* sheet, uint32_t position, CellHandle x) {
        if (!IsParsedFormula(x))
            return kQelOk;
        const uint32_t s = indexOf(sheet);
        QelError err = table.Add(s, x->column, x->row, formulas.count);
        return err == kQelOk ? formulas.Push(OrderedFormula{s, position, 0, kOrderNew}) : err;
    });
    if (e == kQelOk)
        e = table.Seal();
    if (e != kQelOk)
        return release(e);
    for (uint32_t i = 0; i < table.Count(); ++i)
        formulas[table.At(i).value].entry = i;

    // The formulas a formula reads that are not ordered yet go on the pending list, to be taken in
    // the order of the sheets (a column of formulas each reading the one above is ordered top down).
    auto visit = [&](uint32_t f) -> QelError {
        OrderedFormula& of = formulas[f];
        of.state = kOrderActive;
        QelError err = kQelOk;
        Sheet* sheet = nullptr;
        CellHandle x = CellAtPlace(chain, of.sheet, of.position, &sheet, &err);
        if (!x)
            return err;
        // A formula sure to read its own cell is reported; none waits for itself.
        ChainCellListClear(scratch);
        ChainCell self{sheet, x};
        err = ChainCellListInsert(scratch, &self);
        bool found = false;
        if (err == kQelOk)
            err = DependsOnList(chain, sheet, x, scratch, &found, nullptr, true);
        ChainCellListClear(scratch);
        if (err == kQelOk && found)
            err = AddCircular(chain, sheet, x);
        const uint32_t from = pending.count;
        auto take = [&](uint32_t entry) -> QelError {
            const uint32_t g = table.At(entry).value;
            return g == f ? kQelOk : pending.Push(g);
        };
        if (err == kQelOk)
            err = WalkReads(
                chain, sheet, x,
                [&](uint32_t s, uint32_t column, uint32_t row) {
                    markColumns(s, int32_t(column), int32_t(column));
                    const uint32_t at = table.Find(s, column, row);
                    return at == kChainNoNode || table.Taken(at) ? kQelOk : take(at);
                },
                [&](uint32_t s, const CellRect& rect) {
                    markColumns(s, rect.firstColumn, rect.lastColumn);
                    return table.ForEachUntaken(s, rect, take);
                });
        if (err == sheetErrCircularReference) {
            // References that never end: the cell is reported and kept out of the chain.
            pending.count = from;
            of.state = kOrderLeftOut;
            table.Take(of.entry);
            err = plan->leftOut.Push(f);
            if (err == kQelOk)
                err = AddCircular(chain, sheet, x);
            CellHandleRelease(&x);
            return err;
        }
        CellHandleRelease(&x);
        if (err != kQelOk)
            return err;
        std::reverse(pending.data + from, pending.data + pending.count);
        return stack.Push(Frame{f, from});
    };
    for (uint32_t root = 0; root < formulas.count && e == kQelOk && !*cyclic; ++root) {
        if (formulas[root].state != kOrderNew)
            continue;
        e = visit(root);
        while (e == kQelOk && stack.count > 0) {
            Frame& top = stack[stack.count - 1];
            if (pending.count > top.pendingFrom) {
                const uint32_t g = pending[--pending.count];
                const uint8_t state = formulas[g].state;
                if (state == kOrderActive) {
                    *cyclic = true;
                    break;
                }
                if (state == kOrderNew)
                    e = visit(g);
                continue;
            }
            OrderedFormula& done = formulas[top.formula];
            done.state = kOrderDone;
            table.Take(done.entry);
            e = plan->order.Push(top.formula);
            --stack.count;
        }
    }
    if (e != kQelOk || *cyclic)
        return release(e);

    // The plain cells of the columns formulas read, for their entry links.
    e = ForEachCell(chain, [&](Sheet* sheet, uint32_t position, CellHandle x) {
        if (IsParsedFormula(x) || x->column >= kWorkbookMaxColumns)
            return kQelOk;
        const uint32_t s = indexOf(sheet);
        if (!(readColumns[s * kColumnWords + x->column / 64] & (uint64_t(1) << (x->column % 64))))
            return kQelOk;
        return plan->plain.Add(s, x->column, x->row, position);
    });
    if (e == kQelOk)
        e = plan->plain.Seal();
    return release(e);
}

// Links the formula cells of a plan into the chain (the links unset before), then gives every
// plain cell a chained formula reads its entry link to the first such formula.
QelError ApplyChainOrder(const Chain& chain, ChainOrderPlan* plan) {
    QelError e = kQelOk;
    for (uint32_t n = 0; n < plan->leftOut.count && e == kQelOk; ++n) {
        const OrderedFormula& of = plan->formulas[plan->leftOut[n]];
        CellHandle x = CellAtPlace(chain, of.sheet, of.position, nullptr, &e);
        if (!x)
            break;
        x->chain[1] = uint32_t(kCounterExcluded);
        ChainMarkChanged(x);
        CellHandleRelease(&x);
    }
    // Pushed to the front last to first.
    SetHead(chain, nullptr, -1);
    for (uint32_t n = plan->order.count; n-- > 0 && e == kQelOk;) {
        const OrderedFormula& of = plan->formulas[plan->order[n]];
        Sheet* sheet = nullptr;
        CellHandle x = CellAtPlace(chain, of.sheet, of.position, &sheet, &e);
        if (!x)
            break;
        SetLink(x, HeadId(chain), chain.record->headPosition);
        SetHead(chain, sheet, int32_t(of.position));
        CellHandleRelease(&x);
    }
    CellSkipTable& plain = plan->plain;
    for (uint32_t n = 0; n < plan->order.count && e == kQelOk; ++n) {
        const OrderedFormula& of = plan->formulas[plan->order[n]];
        Sheet* sheet = nullptr;
        CellHandle x = CellAtPlace(chain, of.sheet, of.position, &sheet, &e);
        if (!x)
            break;
        const uint32_t id = SheetGetChainId(sheet);
        auto link = [&](uint32_t entry) -> QelError {
            plain.Take(entry);
            QelError err = kQelOk;
            const CellSkipTable::Entry& p = plain.At(entry);
            CellHandle h = CellAtPlace(chain, p.sheet, p.value, nullptr, &err);
            if (!h)
                return err;
            SetLink(h, id, int32_t(of.position));
            CellHandleRelease(&h);
            return kQelOk;
        };
        e = WalkReads(
            chain, sheet, x,
            [&](uint32_t s, uint32_t column, uint32_t row) {
                const uint32_t at = plain.Find(s, column, row);
                return at == kChainNoNode || plain.Taken(at) ? kQelOk : link(at);
            },
            [&](uint32_t s, const CellRect& rect) { return plain.ForEachUntaken(s, rect, link); });
        CellHandleRelease(&x);
    }
    return e;
}

QelError BuildChain(Document* document, bool withIndex = true) {
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    // A workbook read without a formula is not walked once more only to learn that.
    const bool plain =
        chain.record->loaded == kChainLoadPlain && !chain.record->index && !chain.record->headSheet;
    chain.record->loaded = kChainLoadSettled;
    if (plain) {
        if (ChainIndex* index = NewIndex())
            chain.record->index = index;
        return kQelOk;
    }
    DynArray* scratch = &chain.record->scratch;
    ScratchGuard guard{scratch};
    // The order is found before any link changes. A cycle, or memory that runs out meanwhile, leaves
    // the build to the passes below, which count in the cells themselves.
    std::optional<ChainOrderPlan> plan;
    plan.emplace();
    bool cyclic = false;
    if (PlanChainOrder(chain, scratch, &*plan, &cyclic) != kQelOk || cyclic)
        plan.reset();
    uint32_t formulas = 0;
    if ((e = ResetLinks(chain, &formulas)) != kQelOk)
        return e;
    // Without formulas there is nothing to chain and no link to index: a workbook of plain values
    // is read once.
    if (formulas == 0) {
        if (ChainIndex* index = NewIndex())
            chain.record->index = index;
        return kQelOk;
    }
    if (plan) {
        if ((e = ApplyChainOrder(chain, &*plan)) != kQelOk)
            return e;
        plan.reset();
        if (withIndex)
            BuildIndex(chain);
        return kQelOk;
    }

    // Pass 1: every formula cell counts the formula cells that refer to it; one sure to read its own
    // cell is reported.
    e = ForEachCell(chain, [&](Sheet* sheet, uint32_t, CellHandle x) {
        if (!IsParsedFormula(x))
            return kQelOk;
        ChainCellListClear(scratch);
        ChainCell self{sheet, x};
        QelError err = ChainCellListInsert(scratch, &self);
        bool found = false;
        if (err == kQelOk)
            err = DependsOnList(chain, sheet, x, scratch, &found, nullptr, true);
        if (err == kQelOk && found)
            err = AddCircular(chain, sheet, x);
        ChainCellListClear(scratch);
        // A reference read only for its position (COLUMNS(A1:E7), ROW(B2)) waits for no value: counting
        // it would make a formula that sums such a cell wait for itself.
        if (err == kQelOk)
            err = CollectPrecedents(chain, sheet, x, scratch, nullptr, true);
        if (err == sheetErrCircularReference) {
            // References that never end: the cell is reported and kept out of the chain.
            ChainCellListClear(scratch);
            x->chain[1] = uint32_t(kCounterExcluded);
            ChainMarkChanged(x);
            return AddCircular(chain, sheet, x);
        }
        for (uint32_t i = 0; err == kQelOk && i < scratch->count; ++i) {
            Cell* p = Entry(scratch, i)->cell;
            if (!IsParsedFormula(p) || int32_t(p->chain[1]) == kCounterExcluded)
                continue;
            p->chain[1] += 1;
            ChainMarkChanged(p);
        }
        return err;
    });
    if (e != kQelOk)
        return e;

    // Pass 2: cells whose dependents are all chained go to the front, sweeping both ways in turn.
    SetHead(chain, nullptr, -1);
    bool forward = true, pushed = true, pending = false;
    while (pushed) {
        pushed = pending = false;
        for (uint32_t n = 0; n < SheetCountOf(chain); ++n) {
            const uint32_t count = SheetCountOf(chain);
            Sheet* sheet = SheetAt(chain, forward ? n : count - 1 - n);
            CellIndex* index = CellsOf(sheet);
            const uint32_t cells = index ? index->entries.count : 0;
            for (uint32_t k = 0; k < cells; ++k) {
                const uint32_t position = forward ? k : cells - 1 - k;
                CellHandle x = CellIndexGetAt(index, position, &e);
                if (e != kQelOk)
                    return e;
                if (!x)
                    return kChainBroken;
                const int32_t counter = int32_t(x->chain[1]);
                if (!IsParsedFormula(x) || x->chain[0] != 0 || counter == kChainEnd ||
                    counter == kCounterExcluded) {
                    CellHandleRelease(&x);
                    continue;
                }
                if (counter > 0) {
                    pending = true;
                    CellHandleRelease(&x);
                    continue;
                }
                SetLink(x, HeadId(chain), chain.record->headPosition);
                SetHead(chain, sheet, int32_t(position));
                pushed = true;
                ChainCellListClear(scratch);
                e = CollectPrecedents(chain, sheet, x, scratch, nullptr, true);
                for (uint32_t i = 0; e == kQelOk && i < scratch->count; ++i) {
                    Cell* p = Entry(scratch, i)->cell;
                    const int32_t c = int32_t(p->chain[1]);
                    if (!IsParsedFormula(p) || p->chain[0] != 0 || c == kChainEnd || c == kCounterExcluded)
                        continue;
                    if (c == 0)
                        e = kChainBroken;
                    else
                        p->chain[1] = uint32_t(c - 1);
                    ChainMarkChanged(p);
                }
                ChainCellListClear(scratch);
                CellHandleRelease(&x);
                if (e != kQelOk)
                    return e;
            }
        }
        forward = !forward;
    }
    if (pending && (e = ChainCycleSources(chain, scratch)) != kQelOk)
        return e;
    if (pending) {
        e = ForEachCell(chain, [&](Sheet* sheet, uint32_t, CellHandle x) {
            const int32_t c = int32_t(x->chain[1]);
            if (!IsParsedFormula(x) || x->chain[0] != 0 || c == kChainEnd || c == kCounterExcluded)
                return kQelOk;
            return AddCircular(chain, sheet, x);
        });
        if (e != kQelOk)
            return e;
    }

    // Pass 3: every plain cell whose value a chained formula uses points at the first such formula
    // (a cell read only for its position starts no recalculation).
    {
        ChainCursor c(chain);
        while (c.Next(&e)) {
            ChainCellListClear(scratch);
            if ((e = CollectPrecedents(chain, c.sheet, c.cell, scratch, nullptr, true)) != kQelOk)
                return e;
            for (uint32_t i = 0; i < scratch->count; ++i) {
                Cell* p = Entry(scratch, i)->cell;
                if (!IsParsedFormula(p) && p->chain[0] == 0)
                    SetLink(p, c.id, c.position);
            }
        }
        if (e != kQelOk)
            return e;
    }
    if (withIndex)
        BuildIndex(chain);
    else
        DropIndex(chain.record);
    return kQelOk;
}

bool Deferred(Document* document) {
    const CalcChain* record = document ? DocumentGetFormulaChain(document) : nullptr;
    return record && record->loaded == kChainLoadDeferred;
}

// The chain of an operation that walks it: a deferred chain is built first.
QelError OpenBuilt(Document* document, Chain* out) {
    if (Deferred(document)) {
        DocumentGetFormulaChain(document)->loaded = kChainLoadSettled;
        if (QelError e = BuildChain(document); e != kQelOk)
            return e;
    }
    return Open(document, out);
}

} // namespace

QelError CalcChainBuild(Document* document) {
    if (Deferred(document))
        DocumentGetFormulaChain(document)->loaded = kChainLoadSettled;
    return BuildChain(document);
}

QelError CalcChainBuildLinks(Document* document) {
    if (Deferred(document))
        DocumentGetFormulaChain(document)->loaded = kChainLoadSettled;
    return BuildChain(document, false);
}

QelError CalcChainDefer(Document* document) {
    Chain chain;
    if (QelError e = Open(document, &chain); e != kQelOk)
        return e;
    DropIndex(chain.record);
    SetHead(chain, nullptr, -1);
    chain.record->loaded = kChainLoadDeferred;
    return kQelOk;
}

QelError CalcChainSettle(Document* document) {
    Chain chain;
    if (QelError e = OpenBuilt(document, &chain); e != kQelOk)
        return e;
    // An index that cannot be had now is made again at its next use; the chain works without it.
    (void)EnsureIndex(chain);
    return kQelOk;
}

bool CalcChainIsDeferred(Document* document) { return Deferred(document); }

QelError CalcChainRecalcAll(Document* document, const EngineLocale* locale) {
    Chain chain;
    QelError e = OpenBuilt(document, &chain);
    if (e != kQelOk)
        return e;
    chain.record->evaluated = 0;
    ChainCursor c(chain);
    while (c.Next(&e)) {
        if (!IsParsedFormula(c.cell))
            return kChainBroken;
        if ((e = Evaluate(chain, c.sheet, c.cell, locale, nullptr)) != kQelOk)
            return e;
    }
    return e;
}

QelError CalcChainRecalcUnstored(Document* document, const EngineLocale* locale) {
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    chain.record->evaluated = 0;
    // The cells computed here: a later cell that reads one of them is computed too. They are named,
    // not held: holding them would keep every block with a computed formula in memory.
    struct ListGuard {
        ChainVec<PlacedCell> list;
        ~ListGuard() { list.Free(); }
    } guard;
    ChainVec<PlacedCell>& computed = guard.list;
    ChainCursor c(chain);
    while (c.Next(&e)) {
        if (!IsParsedFormula(c.cell))
            return kChainBroken;
        bool needed = c.cell->value.value.type == kValueEmpty;
        if (!needed && computed.count > 0) {
            PlacedVisitor v;
            v.chain = &chain;
            v.list = &computed;
            Walk walk{&chain, &v, true};
            if ((e = WalkFormula(walk, CellFormula(c.cell), c.sheet, int32_t(c.cell->row),
                                 int32_t(c.cell->column), 0, &needed)) != kQelOk)
                return e;
        }
        if (!needed)
            continue;
        if ((e = Evaluate(chain, c.sheet, c.cell, locale, nullptr)) != kQelOk)
            return e;
        if ((e = PlacedInsert(computed, c.sheet, c.cell->row, c.cell->column)) != kQelOk)
            return e;
    }
    return e;
}

QelError CalcChainRecalcDependents(Document* document, DynArray* list, const EngineLocale* locale) {
    Chain chain;
    QelError e = OpenBuilt(document, &chain);
    if (e != kQelOk)
        return e;
    chain.record->evaluated = 0;
    if (!list)
        return generalErrInvalidParameter;
    bool usable = false;
    if (list->count > 0 && EnsureIndex(chain)) {
        e = RecalcIndexed(chain, list, kChainNoNode, list, locale, &usable);
        if (!usable)
            chain.record->evaluated = 0;
    }
    if (!usable)
        e = RecalcDependents(chain, list, locale);
    ChainCellListClear(&chain.record->scratch);
    return e;
}

QelError CalcChainRecalcCell(Document* document, const ChainCell* cell, const WCHAR** resultFormat,
                             const EngineLocale* locale) {
    if (resultFormat)
        *resultFormat = nullptr;
    Chain chain;
    QelError e = OpenBuilt(document, &chain);
    if (e != kQelOk)
        return e;
    chain.record->evaluated = 0;
    if (!cell || !cell->cell || !ChainSheet(cell->sheet))
        return generalErrInvalidParameter;
    DynArray* scratch = &chain.record->scratch;
    ScratchGuard guard{scratch};
    Sheet* sheet = ChainSheet(cell->sheet);
    if (IsParsedFormula(cell->cell) &&
        (e = Evaluate(chain, sheet, cell->cell, locale, resultFormat)) != kQelOk)
        return e;
    if (cell->cell->chain[0] == 0)
        return kQelOk;
    ChainCellListClear(scratch);
    if ((e = ChainCellListInsert(scratch, cell)) != kQelOk)
        return e;
    if (ChainIndex* index = EnsureIndex(chain)) {
        // A formula's dependents all follow it; it is not evaluated again itself.
        const uint32_t self =
            IsParsedFormula(cell->cell) ? index->Find(KeyOf(sheet, cell->cell)) : kChainNoNode;
        bool usable = false;
        e = RecalcIndexed(chain, scratch, self, nullptr, locale, &usable);
        if (usable)
            return e;
    }
    return RecalcDependents(chain, scratch, locale);
}

QelError CalcChainLinkPrecedent(Document* document, const ChainCell* cell) {
    // Nothing is linked before the build, which reads the cells as they are then.
    if (Deferred(document))
        return kQelOk;
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    if (!cell || !cell->cell || !ChainSheet(cell->sheet))
        return generalErrInvalidParameter;
    if (EnsureIndex(chain)) {
        LinkPrecedentIndexed(chain, ChainSheet(cell->sheet), cell->cell);
        return kQelOk;
    }
    return LinkPrecedent(chain, ChainSheet(cell->sheet), cell->cell);
}

QelError CalcChainInsertCell(Document* document, const ChainCell* cell, uint32_t position) {
    // The cell is in its sheet already: the build that a deferred chain needs links it too.
    if (Deferred(document))
        return CalcChainSettle(document);
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* sheet = cell ? ChainSheet(cell->sheet) : nullptr;
    if (!sheet || !cell->cell || position > uint32_t(INT32_MAX))
        return generalErrInvalidParameter;
    DynArray* scratch = &chain.record->scratch;
    ScratchGuard guard{scratch};
    ChainCellListClear(scratch);
    Cell* x = cell->cell;
    if (IsParsedFormula(x) && EnsureIndex(chain)) {
        bool usable = false;
        e = InsertIndexed(chain, sheet, x, int32_t(position), &usable);
        if (usable)
            return e;
        DropIndex(chain.record);
        ChainCellListClear(scratch);
    }
    if ((e = CollectPrecedents(chain, sheet, x, scratch)) != kQelOk)
        return e;
    // The last chained cell among the precedents: the new cell follows it.
    bool after = false;
    uint32_t lastId = 0;
    int32_t lastPosition = -1;
    if (scratch->count > 0) {
        ChainCursor c(chain);
        while (c.Next(&e))
            if (ListHas(scratch, c.sheet, c.cell->row, c.cell->column)) {
                after = true;
                lastId = c.id;
                lastPosition = c.position;
            }
        if (e != kQelOk)
            return e;
    }
    if (after) {
        CellIndex* lastCells = CellsOf(SheetById(chain, lastId));
        CellHandle l = lastCells ? CellIndexGetAt(lastCells, uint32_t(lastPosition), &e) : nullptr;
        if (!l)
            return e != kQelOk ? e : kChainBroken;
        SetLink(x, l->chain[0], CellChainPosition(l));
        SetLink(l, SheetGetChainId(sheet), int32_t(position));
        CellHandleRelease(&l);
    } else {
        SetLink(x, HeadId(chain), chain.record->headPosition);
        SetHead(chain, sheet, int32_t(position));
    }
    for (uint32_t i = 0; i < scratch->count; ++i) {
        ChainCell* p = Entry(scratch, i);
        if (IsParsedFormula(p->cell))
            continue;
        if ((e = LinkPrecedent(chain, ChainSheet(p->sheet), p->cell)) != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError CalcChainRemoveCell(Document* document, CellHandle cell) {
    Chain chain;
    QelError e = OpenBuilt(document, &chain);
    if (e != kQelOk)
        return e;
    if (!cell)
        return generalErrInvalidParameter;
    if (EnsureIndex(chain)) {
        bool usable = false;
        e = RemoveIndexed(chain, cell, &usable);
        if (usable)
            return e;
        DropIndex(chain.record);
    }
    // The cell whose link points at the current one (none: the head points at it), kept pinned.
    CellHandle previous = nullptr;
    ChainCursor c(chain);
    while (c.Next(&e)) {
        if (c.cell != cell) {
            CellHandleRelease(&previous);
            if (!CellHandleCopy(c.cell, &previous)) {
                e = generalErrUnknownError;
                break;
            }
            continue;
        }
        if (previous)
            SetLink(previous, c.nextId, c.nextPosition);
        else
            SetHead(chain, SheetById(chain, c.nextId), c.nextPosition);
        CellHandleRelease(&previous);
        cell->chain[0] = 0;
        ChainMarkChanged(cell);
        const uint32_t removedId = c.id;
        const int32_t removedPosition = c.position;
        return ForEachCell(chain, [&](Sheet* s, uint32_t, CellHandle h) {
            if (IsParsedFormula(h) || h->chain[0] != removedId || CellChainPosition(h) != removedPosition)
                return kQelOk;
            return LinkPrecedent(chain, s, h);
        });
    }
    CellHandleRelease(&previous);
    if (e != kQelOk)
        return e;
    uint32_t circular = 0;
    DocumentGetCircularCells(chain.document, &circular);
    return circular ? sheetErrCircularReference : kChainBroken;
}

namespace {

// The chain walk behind CalcChainCheckCircular, after the formula's own cell was looked at. With
// `certain` only the reads the formulas are sure to make count, so that only a cycle of them is one.
QelError CheckCircularWalk(const Chain& chain, Sheet* sheet, uint32_t row, uint32_t column, const Formula* formula,
                           bool certain, uint32_t* circular, uint32_t* reorder) {
    QelError e = kQelOk;
    bool found = false;
    // The last chained cell that the new formula refers to.
    bool any = false;
    uint32_t lastId = 0;
    int32_t lastPosition = -1;
    {
        ChainCursor c(chain);
        while (c.Next(&e)) {
            if ((e = DependsOnCell(chain, sheet, row, column, formula, c.sheet, c.cell->row, c.cell->column,
                                   &found, certain)) != kQelOk)
                return e;
            if (found) {
                any = true;
                lastId = c.id;
                lastPosition = c.position;
            }
        }
        if (e != kQelOk)
            return e;
    }
    if (!any)
        return kQelOk;
    // Up to that cell: a dependent of the changed cell that the new formula reaches closes a cycle;
    // one that merely stands before it asks for a new order.
    ChainCursor c(chain);
    while (c.Next(&e)) {
        const bool isLast = c.At(lastId, lastPosition);
        const bool isSelf = c.sheet == sheet && c.cell->row == row && c.cell->column == column;
        bool readsCell = false;
        if (!isSelf && (e = DependsOnCell(chain, c.sheet, c.cell->row, c.cell->column, CellFormula(c.cell),
                                          sheet, row, column, &readsCell, certain)) != kQelOk)
            return e;
        if (readsCell) {
            bool closes = isLast;
            // The new formula may read this dependent itself, or one that follows from it.
            if (!closes && (e = DependsOnCell(chain, sheet, row, column, formula, c.sheet, c.cell->row,
                                              c.cell->column, &closes, certain)) != kQelOk)
                return e;
            if (!closes && (e = ReachesPrecedent(chain, c, sheet, row, column, formula, lastId, lastPosition,
                                                 &closes, certain)) != kQelOk)
                return e;
            if (closes) {
                *circular = 1;
                *reorder = 0;
                return kQelOk;
            }
            *reorder = 1;
        }
        if (isLast)
            break;
    }
    return e;
}

} // namespace

QelError CalcChainCheckCircular(Document* document, Sheet* sheetHandle, uint32_t row, uint32_t column,
                                const Formula* formula, uint32_t* circular, uint32_t* reorder) {
    if (!circular || !reorder)
        return generalErrInvalidParameter;
    *circular = 0;
    *reorder = 0;
    Chain chain;
    QelError e = OpenBuilt(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* sheet = ChainSheet(sheetHandle);
    if (!sheet || !formula)
        return generalErrInvalidParameter;
    ScratchGuard guard{&chain.record->scratch};
    if (formula->flags != 0 || !formula->nodes)
        return kQelOk;
    // A formula sure to read its own cell is refused; one that may (a lookup whose table holds
    // it) reads its own last result if it does, and is chained as any other.
    bool found = false;
    if ((e = DependsOnCell(chain, sheet, row, column, formula, sheet, row, column, &found, true)) != kQelOk)
        return e;
    if (found) {
        *circular = 1;
        return kQelOk;
    }
    bool decided = false;
    if (EnsureIndex(chain)) {
        bool usable = false;
        e = CheckCircularIndexed(chain, sheet, row, column, formula, circular, reorder, &usable);
        decided = usable;
    }
    if (!decided)
        e = CheckCircularWalk(chain, sheet, row, column, formula, false, circular, reorder);
    if (e != kQelOk || !*circular)
        return e;
    // A cycle that closes only through cells some formula may not read is no reason to refuse the
    // entry: the whole chain is ordered anew, by the reads the formulas are sure to make.
    uint32_t sure = 0, unused = 0;
    if ((e = CheckCircularWalk(chain, sheet, row, column, formula, true, &sure, &unused)) != kQelOk)
        return e;
    if (!sure) {
        *circular = 0;
        *reorder = 1;
    }
    return kQelOk;
}

QelError CalcChainShiftPositions(Document* document, Sheet* sheetHandle, uint32_t position, int32_t delta) {
    // Nothing is linked before the build, which reads the cells as they are then.
    if (Deferred(document))
        return kQelOk;
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* sheet = ChainSheet(sheetHandle);
    if (!sheet || position > uint32_t(INT32_MAX))
        return generalErrInvalidParameter;
    const int32_t from = int32_t(position);
    // The links do not match the cell index while they are shifted: only an index that exists
    // already can serve.
    if (IndexOf(chain))
        return ShiftIndexed(chain, sheet, from, delta);
    auto shifted = [&](int32_t at, int32_t* out) {
        const int64_t moved = int64_t(at) + delta;
        if (moved < 0 || moved > INT32_MAX)
            return false;
        *out = int32_t(moved);
        return true;
    };
    // Check every link first, so that a delta that cannot apply changes nothing.
    int32_t moved;
    if (chain.record->headSheet == sheet && chain.record->headPosition >= from &&
        !shifted(chain.record->headPosition, &moved))
        return generalErrIndexOutOfRange;
    e = ForEachCell(chain, [&](Sheet*, uint32_t, CellHandle h) {
        int32_t m;
        if (h->chain[0] == SheetGetChainId(sheet) && int32_t(h->chain[1]) >= from &&
            !shifted(int32_t(h->chain[1]), &m))
            return generalErrIndexOutOfRange;
        return kQelOk;
    });
    if (e != kQelOk)
        return e;
    if (chain.record->headSheet == sheet && chain.record->headPosition >= from)
        chain.record->headPosition += delta;
    return ForEachCell(chain, [&](Sheet*, uint32_t, CellHandle h) {
        if (h->chain[0] == SheetGetChainId(sheet) && int32_t(h->chain[1]) >= from)
            SetLink(h, h->chain[0], int32_t(h->chain[1]) + delta);
        return kQelOk;
    });
}

QelError CalcChainRemoveSheet(Document* document, Sheet* sheetHandle) {
    // Nothing is linked before the build, which reads the cells as they are then.
    if (Deferred(document))
        return kQelOk;
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* sheet = ChainSheet(sheetHandle);
    if (!sheet)
        return generalErrInvalidParameter;
    // Rare, and followed by a build: the walks do it, and the build makes a new index.
    DropIndex(chain.record);
    const uint32_t removed = SheetGetChainId(sheet);
    // The last kept cell, whose link skips the removed ones (none: the head does).
    CellHandle previous = nullptr;
    ChainCursor c(chain);
    while (c.Next(&e)) {
        if (c.sheet == sheet) {
            if (previous)
                SetLink(previous, c.nextId, c.nextPosition);
            else
                SetHead(chain, SheetById(chain, c.nextId), c.nextPosition);
            c.cell->chain[0] = 0;
            ChainMarkChanged(c.cell);
        } else {
            CellHandleRelease(&previous);
            if (!CellHandleCopy(c.cell, &previous)) {
                e = generalErrUnknownError;
                break;
            }
        }
    }
    CellHandleRelease(&previous);
    if (e != kQelOk)
        return e;
    return ForEachCell(chain, [&](Sheet* s, uint32_t, CellHandle h) {
        if (s == sheet || IsParsedFormula(h) || h->chain[0] != removed)
            return kQelOk;
        return LinkPrecedent(chain, s, h);
    });
}

void CalcChainFreeIndex(CalcChain* chain) {
    if (chain)
        DropIndex(chain);
}

bool CalcChainHasIndex(Document* document) {
    Chain chain;
    return Open(document, &chain) == kQelOk && chain.record->index;
}

QelError CalcChainCheckIndex(Document* document) {
    Chain chain;
    QelError e = OpenBuilt(document, &chain);
    if (e != kQelOk)
        return e;
    const ChainIndex* live = chain.record->index;
    if (!live)
        return kQelOk;
    ChainIndex* fresh = NewIndex();
    if (!fresh)
        return generalErrMemoryError;
    e = FillIndex(chain, fresh);
    const QelError differs = generalErrUnknownError;
    if (e == kQelOk && live->Count() != fresh->Count())
        e = differs;
    uint32_t a = live->Head(), b = fresh->Head();
    for (; e == kQelOk && a != kChainNoNode && b != kChainNoNode; a = live->Next(a), b = fresh->Next(b)) {
        if (!(live->Key(a) == fresh->Key(b)) || live->Position(a) != fresh->Position(b) ||
            live->ReadCount(a) != fresh->ReadCount(b))
            e = differs;
        if (live->Next(a) != kChainNoNode && live->Label(live->Next(a)) <= live->Label(a))
            e = differs;
        if (live->Find(live->Key(a)) != a)
            e = differs;
        // The same cells name the node by their entry links, in both.
        uint32_t entries = 0;
        for (uint32_t x = fresh->FirstEntry(b); x != kChainNoNode; x = fresh->NextEntry(x), ++entries)
            if (live->EntryTarget(fresh->EntryCell(x)) != a)
                e = differs;
        for (uint32_t x = live->FirstEntry(a); x != kChainNoNode; x = live->NextEntry(x))
            --entries;
        if (entries != 0)
            e = differs;
    }
    if (e == kQelOk && (a != kChainNoNode || b != kChainNoNode))
        e = differs;
    DeleteIndex(fresh);
    return e;
}

QelError FormulaDependsOnAnyCell(Document* document, Sheet* sheet, uint32_t row, uint32_t column,
                                 CellHandle cell, const DynArray* list, bool* found, const Formula* sub) {
    if (!found)
        return generalErrInvalidParameter;
    *found = false;
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* base = ChainSheet(sheet);
    if (!base || !list)
        return generalErrInvalidParameter;
    const Formula* f = sub ? sub : CellFormula(cell);
    if (!f)
        return kQelOk;
    ListVisitor v;
    v.chain = &chain;
    v.list = list;
    Walk walk{&chain, &v, true};
    return WalkFormula(walk, f, base, int32_t(row), int32_t(column), 0, found);
}

QelError FormulaDependsOnCell(Document* document, Sheet* sheet, uint32_t row, uint32_t column,
                              const Formula* formula, Sheet* cellSheet, uint32_t cellRow, uint32_t cellColumn,
                              bool* found, const Formula* sub) {
    if (!found)
        return generalErrInvalidParameter;
    *found = false;
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* base = ChainSheet(sheet);
    Sheet* target = ChainSheet(cellSheet);
    if (!base || !target)
        return generalErrInvalidParameter;
    const Formula* f = sub ? sub : formula;
    if (!f || f->flags != 0 || !f->nodes)
        return kQelOk;
    return DependsOnCell(chain, base, row, column, f, target, cellRow, cellColumn, found);
}

QelError FormulaCollectPrecedents(Document* document, const ChainCell* cell, DynArray* list,
                                  const Formula* sub, bool certain) {
    Chain chain;
    QelError e = Open(document, &chain);
    if (e != kQelOk)
        return e;
    Sheet* sheet = cell ? ChainSheet(cell->sheet) : nullptr;
    if (!sheet || !cell->cell || !list)
        return generalErrInvalidParameter;
    return CollectPrecedents(chain, sheet, cell->cell, list, sub, true, certain);
}
