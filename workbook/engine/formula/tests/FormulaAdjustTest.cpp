// Reference adjustment over single formulas: the rewriting rules for rows, columns and sheets,
// rectangles, relative offsets, the #REF! bounds check, and walks through names that refer to
// themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/FormulaText.h"
#include "workbook/engine/formula/tests/TestDocument.h"

namespace {

std::string U8(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
}

struct Parsed {
    Formula formula{};
    void* sheet;
    int32_t row, column;
    Parsed(const char16_t* text, void* s, int32_t r, int32_t c) : sheet(s), row(r), column(c) {
        FormulaParseError error{};
        EXPECT_EQ(FormulaParseText(text, nullptr, sheet, column, row, &error, &formula), kQelOk);
        EXPECT_EQ(error.kind, kParseOk) << U8(text);
    }
    ~Parsed() { FormulaFree(&formula, true); }
    // Printed at a position (the formula's cell may have moved).
    std::string Text(int32_t atRow, int32_t atColumn) {
        WCHAR* text = nullptr;
        EXPECT_EQ(FormulaToText(sheet, atRow, atColumn, &formula, &text, nullptr), kQelOk);
        std::string out = U8(text);
        EngineFree(text);
        return out;
    }
    FormulaNode& Node(uint32_t i) { return formula.nodes[i]; }
};

SheetChange Change(uint32_t kind, void* sheet, void* formulaSheet, int32_t row, int32_t column, uint32_t first,
                   uint16_t count) {
    SheetChange c{};
    c.kind = kind;
    c.sheet = sheet;
    c.formulaSheet = formulaSheet;
    c.formulaRow = uint16_t(row);
    c.formulaColumn = uint8_t(column);
    c.first = first;
    c.count = count;
    return c;
}

TEST(FormulaAdjust, ReferencesFollowTheirCellsOrBecomeRefErrors) {
    TestDocument doc{{u"S1", u"S2", u"S3", u"S4"}};
    void* s1 = doc.Sheet(0);
    void* s2 = doc.Sheet(1);
    struct Case {
        uint32_t kind;
        int sheet; // the changed sheet
        int formulaSheet;
        int32_t row, column; // the formula's cell, and where it ends up
        int32_t newRow, newColumn;
        uint32_t first;
        uint16_t count;
        const char16_t* formula;
        const char* expected;
    } cases[] = {
        // 10 rows inserted at row 100 (0-based): row 150 moves, row 50 stays, row 65530 is cut.
        {kSheetChangeRowsInserted, 0, 0, 0, 0, 0, 0, 100, 10, u"A151+$A$151+A51+A65531", "=A161+$A$161+A51+#REF!"},
        // One row inserted at row 5 above a formula in row 20: both ends move together.
        {kSheetChangeRowsInserted, 0, 0, 20, 3, 21, 3, 5, 1, u"A11+$A$11+A3", "=A12+$A$12+A3"},
        // Rows 10-19 deleted.
        {kSheetChangeRowsDeleted, 0, 0, 0, 3, 0, 3, 10, 10, u"A16+A26+A6+SUM(A6:A16)+SUM(A16:A26)",
         "=#REF!+A16+A6+SUM(A6:A10)+SUM(A11:A16)"},
        // Whole columns and ranges over several sheets keep their rows.
        {kSheetChangeRowsDeleted, 0, 0, 0, 3, 0, 3, 0, 10, u"SUM(A:A)+SUM('S1:S2'!A20:A30)",
         "=SUM(A:A)+SUM('S1:S2'!A20:A30)"},
        // A formula moved by the change keeps naming the same cells of ranges that stay: on another
        // sheet, whole columns (rows), over several sheets.
        {kSheetChangeRowsInserted, 0, 0, 20, 3, 23, 3, 5, 3, u"SUM('S2'!A1:A10)+SUM('S1:S2'!B30:B31)+SUM(A:A)",
         "=SUM('S2'!A1:A10)+SUM('S1:S2'!B30:B31)+SUM(A:A)"},
        {kSheetChangeRowsDeleted, 0, 0, 40, 3, 30, 3, 5, 10, u"SUM('S2'!A1:A10)+S2!A1", "=SUM('S2'!A1:A10)+'S2'!A1"},
        {kSheetChangeColumnsDeleted, 0, 0, 0, 7, 0, 5, 1, 2, u"SUM('S2'!A1:D1)+SUM(1:2)", "=SUM('S2'!A1:D1)+SUM(1:2)"},
        // Columns on another sheet: only references naming the changed sheet move.
        {kSheetChangeColumnsInserted, 0, 1, 4, 4, 4, 4, 1, 3, u"S1!C1+C1+S1!A1", "='S1'!F1+C1+'S1'!A1"},
        {kSheetChangeColumnsDeleted, 0, 0, 0, 7, 0, 5, 1, 2, u"SUM(A1:D1)+SUM(B1:C1)+G1", "=SUM(A1:B1)+SUM(#REF!)+E1"},
        // A range whose end is pushed past the last column ends at column IV.
        {kSheetChangeColumnsInserted, 0, 0, 0, 0, 0, 0, 2, 2, u"SUM(C1:IV1)+SUM(IU1:IV1)", "=SUM(E1:IV1)+SUM(#REF!)"},
        // A deleted sheet: references to it alone become #REF!, spans lose it at their ends.
        {kSheetChangeSheetDeleted, 0, 1, 0, 0, 0, 0, 0, 0, u"S1!A1+SUM('S1:S3'!A1)+SUM('S1:S1'!B2)+SUM('S2:S4'!A1)",
         "=#REF!+SUM('S2:S3'!A1)+SUM(#REF!)+SUM('S2:S4'!A1)"},
        {kSheetChangeSheetDeleted, 2, 0, 0, 0, 0, 0, 0, 0, u"SUM('S2:S3'!A1)+SUM('S1:S4'!A1)",
         "=SUM('S2'!A1)+SUM('S1:S4'!A1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.formula));
        void* fs = doc.Sheet(c.formulaSheet);
        Parsed p(c.formula, fs, c.row, c.column);
        SheetChange change = Change(c.kind, doc.Sheet(c.sheet), fs, c.row, c.column, c.first, c.count);
        ASSERT_EQ(FormulaAdjustReferences(&change, &p.formula, nullptr), kQelOk);
        EXPECT_EQ(p.Text(c.newRow, c.newColumn), c.expected);
    }
    (void)s1;
    (void)s2;
}

TEST(FormulaAdjust, RelativePartsKeepTheirOffsetWhenBothEndsMove) {
    TestDocument doc{{u"S1"}};
    void* s = doc.Sheet(0);
    Parsed p(u"A11+$A$11+A3", s, 20, 1);
    SheetChange change = Change(kSheetChangeRowsInserted, s, s, 20, 1, 5, 1);
    ASSERT_EQ(FormulaAdjustReferences(&change, &p.formula, nullptr), kQelOk);
    std::vector<int32_t> rows;
    for (uint32_t i = 0; i < p.formula.nodeCount; ++i)
        if (p.Node(i).type == kNodeCellRef) rows.push_back(p.Node(i).ref.row);
    // A11 from row 20: offset -10 stays; $A$11 names row 11 (0-based); A3's offset grows by one row.
    EXPECT_EQ(rows, (std::vector<int32_t>{-10, 11, -19}));
}

// A shared formula member cannot be rewritten alone (its cells are broken out first); an external
// name of the workbook names a defined name, which the names' own walk rewrites: it stays as it is.
TEST(FormulaAdjust, SharedMembersCannotBeAdjustedExternalNamesStay) {
    TestDocument doc{{u"S1"}};
    for (uint32_t type : {uint32_t(kNodeExternName), uint32_t(kNodeShared)}) {
        Parsed p(u"A5+1", doc.Sheet(0), 0, 0);
        FormulaNode& node = p.Node(1);
        node = FormulaNode{};
        node.type = type;
        const QelError expected = type == kNodeShared ? generalErrUnknownError : kQelOk;
        EXPECT_EQ(FormulaCheckAdjustable(&p.formula), expected);
        SheetChange change = Change(kSheetChangeRowsInserted, doc.Sheet(0), doc.Sheet(0), 0, 0, 0, 1);
        EXPECT_EQ(FormulaAdjustReferences(&change, &p.formula, nullptr), expected);
        EXPECT_EQ(p.Node(1).type, type);
        p.Node(1).type = kNodeMissingArg;
    }
}

TEST(FormulaAdjust, RectanglesMoveShrinkAndGo) {
    struct Case {
        uint32_t kind;
        uint32_t first;
        uint16_t count;
        CellRange in;
        CellRange out;
        bool changed, removed;
    } cases[] = {
        {kSheetChangeRowsDeleted, 10, 6, {10, 0, 12, 3}, {10, 0, 12, 3}, false, true},
        {kSheetChangeRowsDeleted, 10, 6, {8, 0, 12, 3}, {8, 0, 9, 3}, true, false},
        {kSheetChangeRowsDeleted, 10, 6, {20, 0, 30, 3}, {14, 0, 24, 3}, true, false},
        {kSheetChangeRowsDeleted, 10, 6, {12, 0, 30, 3}, {10, 0, 24, 3}, true, false},
        {kSheetChangeRowsDeleted, 10, 6, {2, 0, 5, 3}, {2, 0, 5, 3}, false, false},
        {kSheetChangeRowsDeleted, 0, 6, {0, 0, 3, 3}, {0, 0, 3, 3}, false, true},
        {kSheetChangeRowsInserted, 10, 2, {5, 0, 12, 3}, {5, 0, 14, 3}, true, false},
        {kSheetChangeRowsInserted, 10, 2, {11, 0, 12, 3}, {13, 0, 14, 3}, true, false},
        {kSheetChangeRowsInserted, 10, 2, {2, 0, 9, 3}, {2, 0, 9, 3}, false, false},
        {kSheetChangeColumnsDeleted, 1, 2, {0, 0, 5, 4}, {0, 0, 5, 2}, true, false},
        {kSheetChangeColumnsInserted, 0, 3, {0, 0, 5, 4}, {0, 0, 5, 7}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.in.firstRow) + "-" + std::to_string(c.in.lastRow));
        SheetChange change = Change(c.kind, nullptr, nullptr, 0, 0, c.first, c.count);
        CellRange r = c.in;
        bool changed = false, removed = false;
        CellRangeAdjust(&change, &r, &changed, &removed);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(removed, c.removed);
        if (!removed)
            EXPECT_EQ((std::vector<int32_t>{r.firstRow, r.firstColumn, r.lastRow, r.lastColumn}),
                      (std::vector<int32_t>{c.out.firstRow, c.out.firstColumn, c.out.lastRow, c.out.lastColumn}));
    }
    CellRange r{1, 1, 3, 3};
    EXPECT_TRUE(CellRangeContains(&r, 3, 1));
    EXPECT_FALSE(CellRangeContains(&r, 4, 1));
}

TEST(FormulaAdjust, BoundsCheckAndRelativeOffsets) {
    TestDocument doc{{u"S1"}};
    void* s = doc.Sheet(0);
    {
        // Written in row 1, stored into row 0: the relative reference one row up leaves the sheet;
        // the range's absolute corner is not tested by the other corner's flags.
        Parsed p(u"A1+A2+SUM($A$1:A2)+SUM(A1:$A$3)", s, 1, 0);
        FormulaCheckRefBounds(nullptr, 0, 0, &p.formula, nullptr);
        EXPECT_EQ(p.Text(0, 0), "=#REF!+A1+SUM($A$1:A1)+SUM(#REF!)");
    }
    {
        // Stored into the last column of the workbook's 16384: the reference one column right leaves it.
        Parsed p(u"A1+B1", s, 0, 0);
        FormulaCheckRefBounds(nullptr, 0, 16383, &p.formula, nullptr);
        EXPECT_EQ(p.Node(0).type, uint32_t(kNodeCellRef));
        EXPECT_EQ(p.Node(1).type, uint32_t(kNodeConstant));
    }
    {
        Parsed p(u"A1+$B$2+SUM(B$3:$D4)", s, 0, 0);
        FormulaOffsetRelativeRefs(&p.formula, 2, 5);
        EXPECT_EQ(p.Text(0, 0), "=C6+$B$2+SUM(D$3:$D9)");
    }
}

// Names that refer to themselves, directly or through another, end the walks that follow them.
TEST(FormulaAdjust, WalksThroughSelfReferringNamesEnd) {
    TestDocument doc{{u"S1", u"S2"}};
    DefinedName a{}, b{};
    auto nameFormula = [](DefinedName* self, DefinedName* next) {
        auto* nodes = static_cast<FormulaNode*>(EngineAlloc(3 * sizeof(FormulaNode)));
        for (int i = 0; i < 3; ++i) nodes[i] = FormulaNode{};
        nodes[0].type = kNodeExternName;
        nodes[0].externName.record = next;
        nodes[1].type = kNodeCellRef;
        nodes[1].ref = CellRef{nullptr, -1, 0, 1, 1};
        FormulaNodeSetOperator(&nodes[2], kNodeAdd, 0, 1);
        self->formula = Formula{0, 3, nodes, nullptr};
    };
    nameFormula(&a, &a);
    nameFormula(&b, &a);
    for (DefinedName* start : {&a, &b}) {
        EXPECT_FALSE(FormulaRefersToSheet(nullptr, &start->formula, nullptr, doc.Sheet(1)));
        FormulaCheckRefBounds(nullptr, 0, 0, &start->formula, nullptr);
        EXPECT_EQ(start->formula.nodes[1].type, uint32_t(kNodeConstant)); // one row above row 0
    }
    a.formula.nodes[0].externName.record = &b; // a -> b -> a
    EXPECT_FALSE(FormulaRefersToSheet(nullptr, &a.formula, nullptr, doc.Sheet(1)));
    b.formula.nodes[1] = FormulaNode{};
    b.formula.nodes[1].type = kNodeCellRef;
    b.formula.nodes[1].ref = CellRef{doc.Sheet(1), 0, 0, 0, 0};
    EXPECT_TRUE(FormulaRefersToSheet(nullptr, &a.formula, nullptr, doc.Sheet(1)));
    FormulaFree(&a.formula, true);
    FormulaFree(&b.formula, true);
}

} // namespace
