// The swap file: every value and node type round-trips, links travel as ids, records shrink in
// place and move when they grow, buffers flush and refill, and failures are reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellSwap.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// Three records of each kind that links may point at, found by their index.
struct Records {
    int sheets[3], names[3], shared[3];
    void* Get(int kind, uint32_t id) {
        int* base = kind == kSwapLinkSheet ? sheets : kind == kSwapLinkName ? names : shared;
        return id < 3 ? &base[id] : nullptr;
    }
    uint32_t Id(int kind, const void* record) {
        for (uint32_t i = 0; i < 3; ++i)
            if (Get(kind, i) == record) return i;
        return 0xFFFFFFFFu;
    }
};

CellSwapLinks LinksOf(Records* r) {
    return CellSwapLinks{r,
                         [](void* c, int kind, const void* rec) { return static_cast<Records*>(c)->Id(kind, rec); },
                         [](void* c, int kind, uint32_t id) { return static_cast<Records*>(c)->Get(kind, id); }};
}

void Append(SmallVec& vec, FormulaNode*& nodes, const FormulaNode& node) {
    uint32_t at = 0;
    ASSERT_EQ(FormulaNodeArrayAppend(&vec, &nodes, kNodePlaceholder, &at), kQelOk);
    nodes[at] = node;
}

// A formula with one node of every type.
Formula EveryNode(Records& rec) {
    SmallVec vec{sizeof(FormulaNode), 0, 0};
    FormulaNode* nodes = nullptr;
    FormulaNode n{};
    FormulaNodeSetNumber(&n, 2.5);
    Append(vec, nodes, n);
    n = FormulaNode{};
    FormulaNodeSetString(&n, WStrDup(u"text"));
    Append(vec, nodes, n);
    n = FormulaNode{};
    CellRef ref{&rec.sheets[2], -3, 4, 1, 0};
    FormulaNodeSetCellRef(&n, &ref);
    Append(vec, nodes, n);
    n = FormulaNode{};
    RangeRef range{{nullptr, 1, 2, 0, 1}, {reinterpret_cast<void*>(1), 3, 4, 1, 0}};
    EXPECT_EQ(FormulaNodeSetRange(&n, &range), kQelOk);
    Append(vec, nodes, n);
    for (uint32_t t : {kNodeEqual, kNodeGreater, kNodeLess, kNodeGreaterEqual, kNodeLessEqual, kNodeNotEqual, kNodeAdd,
                       kNodeSubtract, kNodeMultiply, kNodeDivide, kNodePower, kNodeConcat, kNodeRange, kNodeIntersect}) {
        n = FormulaNode{};
        FormulaNodeSetOperator(&n, t, 0, 1);
        Append(vec, nodes, n);
    }
    for (uint32_t t : {kNodeNegate, kNodeUnaryPlus, kNodePercent}) {
        n = FormulaNode{};
        FormulaNodeSetUnary(&n, t, 1);
        Append(vec, nodes, n);
    }
    n = FormulaNode{};
    FormulaNodeSetName(&n, 7, reinterpret_cast<DefinedName*>(&rec.names[1]));
    Append(vec, nodes, n);
    n = FormulaNode{};
    n.type = kNodeExternRef3d;
    n.externRef = {5, 6, 0xC007, 9, 0xC00A, 1};
    Append(vec, nodes, n);
    n = FormulaNode{};
    n.type = kNodeExternName;
    n.externName.externSheet = 8;
    n.externName.nameIndex = 9;
    n.externName.record = reinterpret_cast<DefinedName*>(&rec.names[2]);
    Append(vec, nodes, n);
    for (uint32_t t : {kNodeMissingArg, kNodeDeletedArea, kNodeUnused}) {
        n = FormulaNode{};
        n.type = t;
        Append(vec, nodes, n);
    }
    n = FormulaNode{};
    FormulaNodeSetAreaRef3dError(&n, &rec.sheets[0], &rec.sheets[1]);
    Append(vec, nodes, n);
    n = FormulaNode{};
    CellValue arr;
    EXPECT_EQ(CellValueSetArray(&arr, 1, 2), kQelOk);
    arr.value.array.elements[0].type = kValueBool;
    arr.value.array.elements[0].boolean = 1;
    FormulaNodeSetValue(&n, &arr);
    Append(vec, nodes, n);
    n = FormulaNode{};
    n.type = kNodeEmbedded;
    CellValueSetNumber(&n.embedded.value, 9);
    EXPECT_EQ(FormulaSetText(&n.embedded.formula, u"=B2", 0), kQelOk);
    Append(vec, nodes, n);
    uint16_t indices[14];
    for (uint16_t& i : indices) i = 1;
    uint16_t* many = static_cast<uint16_t*>(EngineAlloc(sizeof indices));
    memcpy(many, indices, sizeof indices);
    n = FormulaNode{};
    FormulaNodeSetFunction(&n, 4, &many, 14);
    Append(vec, nodes, n);
    uint16_t* few = indices;
    n = FormulaNode{};
    FormulaNodeSetFunction(&n, 8, &few, 3);
    Append(vec, nodes, n);
    return Formula{0, uint16_t(vec.count), nodes, nullptr};
}

bool SameValue(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case kValueInt: return a.integer == b.integer;
    case kValueNumber: return memcmp(&a.number, &b.number, 8) == 0;
    case kValueText: return WStrCompare(a.text, b.text) == 0 && (a.text && *a.text) == (b.text != nullptr);
    case kValueError: return a.error == b.error;
    case kValueBool: return a.boolean == b.boolean;
    case kValueArray:
        if (a.array.rows != b.array.rows || a.array.columns != b.array.columns) return false;
        for (uint32_t i = 0; i < a.array.rows * a.array.columns; ++i)
            if (!SameValue(a.array.elements[i], b.array.elements[i])) return false;
        return true;
    default: return true;
    }
}

bool SameCellValue(const CellValue& a, const CellValue& b);
bool SameFormula(const Formula& a, const Formula& b);

bool SameRef(const CellRef& a, const CellRef& b) {
    return a.sheet == b.sheet && a.row == b.row && a.column == b.column && a.rowRelative == b.rowRelative &&
           a.columnRelative == b.columnRelative;
}

bool SameNode(const FormulaNode& a, const FormulaNode& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case kNodeConstant: return SameCellValue(a.constant, b.constant);
    case kNodeCellRef: return SameRef(a.ref, b.ref);
    case kNodeFunction: {
        if (a.call.number != b.call.number || a.call.argCount != b.call.argCount) return false;
        const uint16_t* x = a.call.argCount > 12 ? a.call.args : a.call.inlineArgs;
        const uint16_t* y = b.call.argCount > 12 ? b.call.args : b.call.inlineArgs;
        return memcmp(x, y, size_t(a.call.argCount) * 2) == 0;
    }
    case kNodeName: return a.name.index == b.name.index && a.name.record == b.name.record;
    case kNodeExternRef3d: // field by field: the struct's padding is not part of the value
        return a.externRef.externSheet == b.externRef.externSheet && a.externRef.row == b.externRef.row &&
               a.externRef.column == b.externRef.column && a.externRef.lastRow == b.externRef.lastRow &&
               a.externRef.lastColumn == b.externRef.lastColumn && a.externRef.area == b.externRef.area;
    case kNodeExternName:
        return a.externName.externSheet == b.externName.externSheet && a.externName.record == b.externName.record &&
               a.externName.nameIndex == b.externName.nameIndex;
    case kNodeShared: return a.shared == b.shared;
    case kNodeDeletedArea3d:
        return a.deleted3d.firstSheet == b.deleted3d.firstSheet && a.deleted3d.lastSheet == b.deleted3d.lastSheet;
    case kNodeNegate: case kNodeUnaryPlus: case kNodePercent: return a.operand == b.operand;
    case kNodeMissingArg: case kNodeDeletedArea: case kNodeUnused: return true;
    case kNodeEmbedded:
        return SameCellValue(a.embedded.value, b.embedded.value) && SameFormula(a.embedded.formula, b.embedded.formula);
    default: return a.op.left == b.op.left && a.op.right == b.op.right;
    }
}

bool SameFormula(const Formula& a, const Formula& b) {
    if (a.flags != b.flags || a.nodeCount != b.nodeCount) return false;
    if (a.flags & kFormulaIsText) return WStrCompare(a.text, b.text) == 0;
    if (!a.text != !b.text || (a.text && WStrCompare(a.text, b.text) != 0)) return false;
    for (uint16_t i = 0; i < a.nodeCount; ++i)
        if (!SameNode(a.nodes[i], b.nodes[i])) {
            ADD_FAILURE() << "node " << i << " of type " << a.nodes[i].type << " differs";
            return false;
        }
    return true;
}

bool SameCellValue(const CellValue& a, const CellValue& b) {
    if (a.cls != b.cls) return false;
    if (a.cls == kCellRange) return SameRef(a.range->first, b.range->first) && SameRef(a.range->last, b.range->last);
    if (a.cls == kCellFormula && !SameFormula(a.formula, b.formula)) return false;
    return SameValue(a.value, b.value);
}

struct Block {
    std::vector<Cell> cells;
    explicit Block(size_t n) : cells(n) {
        for (Cell& c : cells) {
            memset(&c, 0, sizeof c);
            c.pinCount = 1;
        }
    }
    ~Block() {
        for (Cell& c : cells)
            if (c.pinCount) CellValueFree(&c.value);
    }
};

} // namespace

TEST(CellSwap, EveryValueAndNodeTypeRoundTrips) {
    Records rec;
    CellSwapLinks links = LinksOf(&rec);
    MemoryFile file;
    file.data.assign(100, 0xEE);
    EngineFileIo io = MemoryFileIo(&file);
    CellSwap* swap = nullptr;
    ASSERT_EQ(CellSwapCreate(&io, &links, &swap), kQelOk);
    EXPECT_TRUE(file.data.empty()) << "the file is cut to 0 bytes when the swap is made";
    Block in(14);
    CellValueSetInt(&in.cells[0].value, -7);
    CellValueSetNumber(&in.cells[1].value, 1.0 / 3);
    CellValueSetString(&in.cells[2].value, WStrDup(u"h\u00e9llo"));
    CellValueSetString(&in.cells[3].value, WStrDup(u""));
    CellValueSetString(&in.cells[4].value, nullptr);
    CellValueSetError(&in.cells[5].value, kErrorNA);
    CellValueSetBool(&in.cells[6].value, 1);
    ASSERT_EQ(CellValueSetArray(&in.cells[7].value, 2, 2), kQelOk);
    in.cells[7].value.value.array.elements[3].type = kValueNumber;
    in.cells[7].value.value.array.elements[3].number = 4;
    Formula f = EveryNode(rec);
    Value result{};
    result.type = kValueText;
    result.text = WStrDup(u"cached");
    CellValueSetFormula(&in.cells[8].value, &f, &result);
    ASSERT_EQ(CellValueSetFormulaText(&in.cells[9].value, nullptr, u"=SUM(A1:A3", kFormulaShared), kQelOk);
    RangeRef range{{&rec.sheets[1], 0, 0, 0, 0}, {&rec.sheets[2], 9, 9, 0, 0}};
    ASSERT_EQ(CellValueSetReference(&in.cells[10].value, &range), kQelOk);
    in.cells[11].pinCount = 0; // a dead slot
    FormulaNode* member = FormulaNodeNewExpReference(reinterpret_cast<SharedFormula*>(&rec.shared[0]));
    Formula mf{0, 1, member, nullptr};
    CellValueSetFormula(&in.cells[12].value, &mf, nullptr);
    // A parsed formula that keeps the spelling its file gave it: the text travels with the nodes.
    FormulaNode* one = FormulaNodeAlloc();
    FormulaNodeSetInt(one, 1);
    Formula spelled{0, 1, one, WStrDup(u"( 1 )")};
    CellValueSetFormula(&in.cells[13].value, &spelled, nullptr);
    for (uint32_t i = 0; i < in.cells.size(); ++i) {
        in.cells[i].column = i * 3;
        in.cells[i].row = 65535 - i;
        in.cells[i].xf = uint16_t(100 + i);
        in.cells[i].flags = kCellStored | (i & 1);
        in.cells[i].chain[0] = 0xDEADBEEF;
        in.cells[i].chain[1] = i;
    }
    int64_t slot = -1;
    ASSERT_EQ(CellSwapWriteBlock(swap, &slot, in.cells.data(), uint32_t(in.cells.size())), kQelOk);
    EXPECT_EQ(slot, 0);
    Block out(in.cells.size());
    ASSERT_EQ(CellSwapReadBlock(swap, slot, out.cells.data(), uint32_t(out.cells.size())), kQelOk);
    for (size_t i = 0; i < in.cells.size(); ++i) {
        const Cell &a = in.cells[i], &b = out.cells[i];
        EXPECT_EQ(b.pinCount, a.pinCount) << i;
        if (!a.pinCount) continue;
        EXPECT_EQ(b.column, a.column);
        EXPECT_EQ(b.row, a.row);
        EXPECT_EQ(b.xf, a.xf);
        EXPECT_EQ(b.flags, a.flags);
        EXPECT_EQ(b.chain[0], a.chain[0]);
        EXPECT_EQ(b.chain[1], a.chain[1]);
        EXPECT_TRUE(SameCellValue(a.value, b.value)) << "cell " << i;
    }
    EXPECT_EQ(out.cells[3].value.value.text, nullptr) << "an empty text reads back as a null text";
    // No memory address is in the file: only ids.
    for (void* p : {static_cast<void*>(&rec.sheets[2]), static_cast<void*>(&rec.names[1])}) {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        uint8_t low[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        EXPECT_EQ(std::search(file.data.begin(), file.data.end(), low, low + 4), file.data.end());
    }
    CellSwapDestroy(&swap);
    EXPECT_EQ(swap, nullptr);
    EXPECT_TRUE(file.data.empty()) << "and again when it is destroyed";
}

TEST(CellSwap, RecordsShrinkInPlaceGrowToTheEndAndSpanBuffers) {
    MemoryFile file;
    EngineFileIo io = MemoryFileIo(&file);
    CellSwap* swap = nullptr;
    ASSERT_EQ(CellSwapCreate(&io, nullptr, &swap), kQelOk);
    Block big(2000);
    std::u16string text(40, u't');
    for (uint32_t i = 0; i < 2000; ++i) {
        text[0] = char16_t(u'A' + i % 26);
        CellValueSetString(&big.cells[i].value, WStrDup(text.c_str()));
        big.cells[i].row = i;
    }
    int64_t slot = -1;
    ASSERT_EQ(CellSwapWriteBlock(swap, &slot, big.cells.data(), 2000), kQelOk);
    EXPECT_GT(file.data.size(), 3 * kCellSwapBufferSize) << "several flushes";
    Block back(2000);
    ASSERT_EQ(CellSwapReadBlock(swap, slot, back.cells.data(), 2000), kQelOk);
    for (uint32_t i = 0; i < 2000; i += 97) {
        EXPECT_EQ(back.cells[i].row, i);
        EXPECT_EQ(back.cells[i].value.value.text[0], char16_t(u'A' + i % 26));
    }
    size_t end = file.data.size();
    CellValueFree(&big.cells[5].value);
    CellValueSetInt(&big.cells[5].value, 1); // smaller: rewritten where it was
    int64_t again = slot;
    ASSERT_EQ(CellSwapWriteBlock(swap, &again, big.cells.data(), 2000), kQelOk);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(file.data.size(), end);
    CellValueFree(&big.cells[5].value);
    CellValueSetString(&big.cells[5].value, WStrDup(u"a much longer text than forty characters, growing the block"));
    ASSERT_EQ(CellSwapWriteBlock(swap, &again, big.cells.data(), 2000), kQelOk);
    EXPECT_EQ(uint64_t(again), end) << "a grown record moves to the file end";
    Block last(2000);
    ASSERT_EQ(CellSwapReadBlock(swap, again, last.cells.data(), 2000), kQelOk);
    EXPECT_EQ(std::u16string(last.cells[5].value.value.text).substr(0, 6), u"a much");
    CellSwapDestroy(&swap);
}

TEST(CellSwap, FailuresAreReported) {
    MemoryFile file;
    EngineFileIo io = MemoryFileIo(&file);
    EngineFileIo partial = io;
    partial.SetSize = nullptr;
    CellSwap* swap = nullptr;
    EXPECT_EQ(CellSwapCreate(&partial, nullptr, &swap), generalErrUnknownError);
    ASSERT_EQ(CellSwapCreate(&io, nullptr, &swap), kQelOk);
    Block b(3);
    CellValueSetString(&b.cells[1].value, WStrDup(u"abc"));
    int64_t slot = -1;
    file.failWrites = true;
    EXPECT_EQ(CellSwapWriteBlock(swap, &slot, b.cells.data(), 3), vfileErrOutOfStorageSpace);
    EXPECT_EQ(slot, -1);
    file.failWrites = false;
    ASSERT_EQ(CellSwapWriteBlock(swap, &slot, b.cells.data(), 3), kQelOk);
    file.failReads = true;
    Block out(3);
    EXPECT_EQ(CellSwapReadBlock(swap, slot, out.cells.data(), 3), vfileErrUnknown);
    file.failReads = false;
    // A link with no resolver is refused rather than written as an address.
    Block linked(1);
    RangeRef range{{reinterpret_cast<void*>(0x1234), 0, 0, 0, 0}, {reinterpret_cast<void*>(0x1234), 0, 0, 0, 0}};
    ASSERT_EQ(CellValueSetReference(&linked.cells[0].value, &range), kQelOk);
    int64_t other = -1;
    EXPECT_EQ(CellSwapWriteBlock(swap, &other, linked.cells.data(), 1), generalErrUnknownError);
    // A damaged record (a text longer than the record) is refused, and nothing is left to free.
    const size_t textLength = 4 + (4 + 19 + 4) + 4 + 19 + 2 + 2; // size, the first cell, the second's header
    ASSERT_EQ(file.data[textLength], 3);
    file.data[textLength] = 0xFF;
    file.data[textLength + 3] = 0x7F;
    Block broken(3);
    for (Cell& c : broken.cells) c.pinCount = 0;
    EXPECT_NE(CellSwapReadBlock(swap, slot, broken.cells.data(), 3), kQelOk);
    for (const Cell& c : broken.cells) EXPECT_EQ(c.pinCount, 0);
    CellSwapDestroy(&swap);
}

TEST(CellSwap, ReadingUnderMemoryFailuresLeavesNothing) {
    Records rec;
    CellSwapLinks links = LinksOf(&rec);
    MemoryFile file;
    EngineFileIo io = MemoryFileIo(&file);
    CellSwap* swap = nullptr;
    ASSERT_EQ(CellSwapCreate(&io, &links, &swap), kQelOk);
    Block in(3);
    Formula f = EveryNode(rec);
    CellValueSetFormula(&in.cells[0].value, &f, nullptr);
    CellValueSetString(&in.cells[2].value, WStrDup(u"tail"));
    int64_t slot = -1;
    ASSERT_EQ(CellSwapWriteBlock(swap, &slot, in.cells.data(), 3), kQelOk);
    RunWithFailures([&](ScopedFailingPool&) -> QelError {
        Block out(3);
        QelError e = CellSwapReadBlock(swap, slot, out.cells.data(), 3);
        if (!e) {
            EXPECT_TRUE(SameCellValue(in.cells[0].value, out.cells[0].value));
        }
        return e;
    });
    CellSwapDestroy(&swap);
}
