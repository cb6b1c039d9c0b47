// Formula nodes and references: building, accessors, shared-formula members, deep copies and
// their failures, and the wrap-around of relative references.
#include <gtest/gtest.h>

#include "workbook/base/DynArray.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

// SUM(1, "x", A1, 1..n) with n arguments in total, as a parser would build it.
QelError BuildCall(Formula* f, int32_t args) {
    SmallVec vec{sizeof(FormulaNode), 0, 0};
    FormulaNode* nodes = nullptr;
    uint16_t* indices = static_cast<uint16_t*>(EngineAlloc(sizeof(uint16_t) * size_t(args)));
    QelError e = indices ? kQelOk : generalErrMemoryError;
    for (int32_t i = 0; i < args && !e; ++i) {
        uint32_t at = 0;
        e = FormulaNodeArrayAppend(&vec, &nodes, i == 2 ? kNodeCellRef : kNodeConstant, &at);
        if (e) break;
        indices[i] = uint16_t(at);
        FormulaNode* n = FormulaNodeArrayGet(nodes, at);
        if (i == 1) {
            WCHAR* text = WStrDup(u"x");
            if (!text) e = generalErrMemoryError;
            else FormulaNodeSetString(n, text);
        } else if (i == 2) {
            CellRef ref{nullptr, -1, 0, 1, 1};
            FormulaNodeSetCellRef(n, &ref);
        } else {
            FormulaNodeSetNumber(n, i);
        }
    }
    uint32_t root = 0;
    if (!e) e = FormulaNodeArrayAppend(&vec, &nodes, kNodePlaceholder, &root);
    if (!e) FormulaNodeSetFunction(FormulaNodeArrayGet(nodes, root), 4, &indices, args);
    if (indices) EngineFree(indices);
    *f = Formula{0, uint16_t(vec.count), nodes, nullptr};
    if (e) FormulaFree(f, 1);
    return e;
}

} // namespace

TEST(Formula, EmptyFormula) {
    Formula f{};
    EXPECT_EQ(FormulaGetRootNode(&f), nullptr);
    Formula copy;
    ASSERT_EQ(FormulaCopy(&copy, &f), kQelOk);
    EXPECT_EQ(copy.nodeCount, 0);
    FormulaFree(&f, 1);
    RangeRef r;
    EXPECT_EQ(FormulaGetSingleRange(&f, &r), generalErrNotImplemented);
    Formula text;
    ASSERT_EQ(FormulaSetText(&text, u"=A1", 0), kQelOk);
    EXPECT_FALSE(FormulaIsParsed(&text));
    EXPECT_EQ(FormulaGetSingleRange(&text, &r), generalErrUnknownError);
    FormulaFree(&text, 1);
}

TEST(Formula, ArgumentsInlineUpToTwelve) {
    for (int32_t args : {12, 13, 40}) {
        Formula f;
        ASSERT_EQ(BuildCall(&f, args), kQelOk);
        FormulaNode* root = FormulaGetRootNode(&f);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->type, kNodeFunction);
        EXPECT_EQ(root->call.args != nullptr, args > 12) << args;
        FormulaNode* text = FormulaNodeGetArgument(&f, root, 1);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(static_cast<CellValue*>(FormulaNodeGetData(text))->value.text), u"x");
        FormulaNode* ref = FormulaNodeGetArgument(&f, root, 2);
        EXPECT_EQ(static_cast<CellRef*>(FormulaNodeGetData(ref))->row, -1);
        EXPECT_EQ(FormulaNodeGetArgument(&f, root, args), nullptr);
        Formula copy;
        ASSERT_EQ(FormulaCopy(&copy, &f), kQelOk);
        FormulaNode* croot = FormulaGetRootNode(&copy);
        if (args > 12) {
            EXPECT_NE(croot->call.args, root->call.args) << "the argument array is copied";
        }
        FormulaNode* ctext = FormulaNodeGetArgument(&copy, croot, 1);
        EXPECT_NE(ctext->constant.value.text, text->constant.value.text) << "texts are copied";
        EXPECT_EQ(FormulaNodeGetData(FormulaNodeGetArgument(&copy, croot, args - 1)) != nullptr, true);
        FormulaFree(&f, 1);
        FormulaFree(&copy, 1);
    }
}

TEST(Formula, SharedAndArrayMembers) {
    SharedFormula shared{};
    ASSERT_EQ(BuildCall(&shared.body, 3), kQelOk);
    SharedFormula array{};
    array.flags = 1;
    FormulaNode* member = FormulaNodeNewExpReference(&shared);
    ASSERT_NE(member, nullptr);
    FormulaNode* arrayMember = FormulaNodeNewExpReference(&array);
    CellValue sharedCell, arrayCell;
    Formula sf{0, 1, member, nullptr}, af{0, 1, arrayMember, nullptr};
    CellValueSetFormula(&sharedCell, &sf, nullptr);
    CellValueSetFormula(&arrayCell, &af, nullptr);
    EXPECT_TRUE(FormulaValueIsSharedMember(&sharedCell));
    EXPECT_FALSE(FormulaValueIsSharedMember(&arrayCell));
    EXPECT_TRUE(FormulaValueIsArrayFormula(&arrayCell));
    EXPECT_FALSE(FormulaValueIsArrayFormula(&sharedCell));
    EXPECT_TRUE(FormulaValueUsesSharedFormula(&arrayCell));
    EXPECT_EQ(FormulaValueGetSharedFormula(&sharedCell), &shared);
    EXPECT_EQ(FormulaNodeGetSharedFormula(member), &shared.body);
    // Copying a member gives a stand-alone copy of the shared body.
    Formula copy;
    ASSERT_EQ(FormulaCopy(&copy, &sf), kQelOk);
    EXPECT_EQ(copy.nodeCount, shared.body.nodeCount);
    EXPECT_EQ(FormulaGetRootNode(&copy)->type, kNodeFunction);
    FormulaFree(&copy, 1);
    ASSERT_EQ(FormulaCopySharedTarget(&sf, &copy), kQelOk);
    FormulaFree(&copy, 1);
    EXPECT_EQ(FormulaCopySharedTarget(&af, &copy), generalErrUnknownError);
    // A shared-formula node inside a longer formula is refused.
    FormulaNode two[2]{};
    two[0].type = kNodeShared;
    two[0].shared = &shared;
    FormulaNodeSetUnary(&two[1], kNodeNegate, 0);
    Formula bad{0, 2, two, nullptr};
    EXPECT_EQ(FormulaCopy(&copy, &bad), generalErrUnknownError);
    EXPECT_EQ(copy.nodes, nullptr);
    CellValueFree(&sharedCell);
    CellValueFree(&arrayCell);
    FormulaFree(&shared.body, 1);
    CellValue text;
    ASSERT_EQ(CellValueSetFormulaText(&text, nullptr, u"=A1", kFormulaShared), kQelOk);
    EXPECT_TRUE(FormulaValueIsSharedMember(&text));
    EXPECT_EQ(FormulaValueGetSharedFormula(&text), nullptr);
    CellValueFree(&text);
}

TEST(Formula, NamesRangesAndDeletedReferences) {
    DefinedName withNodes{nullptr, nullptr, {}};
    FormulaNode one{};
    FormulaNodeSetNumber(&one, 1);
    withNodes.formula = Formula{0, 1, &one, nullptr};
    DefinedName withoutNodes{nullptr, nullptr, {}};
    FormulaNode n{};
    FormulaNodeSetName(&n, 1, &withNodes);
    EXPECT_EQ(FormulaNodeGetNameFormula(&n), &withNodes.formula);
    FormulaNodeSetName(&n, 2, &withoutNodes);
    EXPECT_EQ(FormulaNodeGetNameFormula(&n), nullptr);
    FormulaNode range{};
    RangeRef r{{nullptr, 0, 0, 0, 0}, {nullptr, 9, 1, 0, 0}};
    ASSERT_EQ(FormulaNodeSetRange(&range, &r), kQelOk);
    Formula f{0, 1, &range, nullptr};
    RangeRef out{};
    ASSERT_EQ(FormulaGetSingleRange(&f, &out), kQelOk);
    EXPECT_EQ(out.last.row, 9);
    FormulaNodeSetAreaRef3dError(&range, reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    EXPECT_EQ(range.type, kNodeDeletedArea3d);
    EXPECT_EQ(range.deleted3d.lastSheet, reinterpret_cast<void*>(0x20));
    FormulaNodeSetAreaRefError(&range);
    EXPECT_EQ(range.type, kNodeDeletedArea);
}

TEST(Formula, EveryFailureIsReportedAndNothingLeaks) {
    RunWithFailures([](ScopedFailingPool&) -> QelError {
        Formula f;
        QelError e = BuildCall(&f, 20);
        if (e) return e;
        Formula copy;
        e = FormulaCopy(&copy, &f);
        if (!e) {
            EXPECT_EQ(copy.nodeCount, f.nodeCount);
        }
        FormulaFree(&f, 1);
        FormulaFree(&copy, 1);
        return e;
    });
}

TEST(CellRef, RelativeReferencesWrapAroundTheSheet) {
    struct Case {
        CellRef ref;
        int32_t baseRow, baseColumn, row, column;
    } cases[] = {
        {{nullptr, 0, -1, 1, 1}, 4, 0, 4, 255},   {{nullptr, -1, 0, 1, 1}, 0, 3, 65535, 3},
        {{nullptr, 5, 7, 0, 0}, 100, 100, 5, 7},  {{nullptr, 2, 2, 1, 1}, 65535, 255, 1, 1},
        {{nullptr, -70000, 0, 1, 0}, 0, 9, 61072, 0},
    };
    for (const Case& c : cases) {
        int32_t row, column;
        CellRefResolve(&row, &column, &c.ref, c.baseRow, c.baseColumn);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
    }
    uint16_t row16;
    uint8_t col8;
    CellRef up{nullptr, -1, -1, 1, 1};
    CellRefResolvePacked(&up, 0, &row16, &col8);
    EXPECT_EQ(row16, 65535);
    EXPECT_EQ(col8, 255);
    void* sheet = nullptr;
    CellRef other{reinterpret_cast<void*>(0x40), 3, 4, 0, 0};
    CellRefResolveToCell(&sheet, &row16, &col8, &other, reinterpret_cast<void*>(0x80), 0);
    EXPECT_EQ(sheet, reinterpret_cast<void*>(0x40));
    RangeRef r{{nullptr, 4, 1, 0, 0}, {nullptr, 0, 0, 0, 0}};
    int32_t fr, lr, fc, lc;
    AreaRefGetBounds(&r, 0, 0, &fr, &lr, &fc, &lc);
    EXPECT_EQ(fr, 0);
    EXPECT_EQ(lr, 4);
    EXPECT_EQ(fc, 0);
    EXPECT_EQ(lc, 1);
    void *first, *last;
    CellRect rect;
    AreaRefResolve(&r, reinterpret_cast<void*>(0x80), 0, 0, &first, &last, &rect);
    EXPECT_EQ(first, reinterpret_cast<void*>(0x80));
    EXPECT_EQ(last, first);
    EXPECT_EQ(rect.lastRow, 4);
    int32_t a = 3, b = 7, c = 1, d = 2;
    RangeNormalize(&a, &b, &c, &d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 7);
}
