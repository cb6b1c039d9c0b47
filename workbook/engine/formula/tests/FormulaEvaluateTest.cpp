// The formula evaluator over a small in-memory workbook: operators and how errors travel through
// them, empty values kept or made 0, ranges turned into arrays and broadcast, names and
// sub-formulas (including ones that refer to themselves), recalculation of a cell, and failures.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FunctionTable.h"
#include "workbook/engine/formula/tests/EvalTestBook.h"

namespace {

class FormulaEvaluateTest : public ::testing::Test {
protected:
    void SetUp() override {
        b.Int("A1", 1);
        b.Int("A2", 3);
        b.Number("A3", 2.5);
        b.Text("B1", u"12");
        b.Text("B2", u"x");
        b.Bool("B3", true);
        b.Error("B4", kErrorNA);
        b.Int("C1", 10);
        b.Int("C2", 20);
        b.Int("A1", 1, 1); // Sheet2!A1
        b.Int("A2", 2, 1);
        // D1 stays empty.
    }
    EvalBook b;
};

struct Case {
    const char16_t* text;
    const char* want;
};

TEST_F(FormulaEvaluateTest, OperatorsAndErrorTravel) {
    const Case cases[] = {
        // Constants and arithmetic.
        {u"1+2", "n:3"},
        {u"7/2", "n:3.5"},
        {u"2^10", "n:1024"},
        {u"1/0", "#DIV/0!"},
        {u"0^0", "#NUM!"},
        {u"1E300*1E300", "#NUM!"}, // overflow is an error, never an infinity
        {u"A1+A3", "n:3.5"},
        {u"B1*2", "n:24"},        // a text that spells a number
        {u"B2*2", "#VALUE!"},
        {u"B3+1", "n:2"},         // TRUE counts 1
        {u"D1+1", "n:1"},         // an empty operand of arithmetic is 0
        {u"D1", "i:0"},           // a plain reference to an empty cell is the integer 0
        // Unary operators.
        {u"-B1", "n:-12"},
        {u"-B2", "#VALUE!"},
        {u"+B2", "t:x"},          // unary plus leaves any operand as it is
        {u"-A1", "i:-1"},         // an integer stays an integer
        {u"5%", "n:0.050000000000000003"}, // 5 x 0.01, not 5 / 100
        {u"-B3", "n:-1"},
        {u"-(1/0)", "#DIV/0!"},
        // Comparisons keep empty operands empty.
        {u"D1=0", "TRUE"},
        {u"D1=\"\"", "TRUE"},
        {u"A1<A2", "TRUE"},
        {u"A2>=3", "TRUE"},
        {u"\"a\"<>\"a\"", "FALSE"},
        // Every number sorts before every text, every text before the truth values; texts compare
        // without regard to case; an empty operand is the other side's empty kind.
        {u"B2<1", "FALSE"},
        {u"1<B2", "TRUE"},
        {u"B3>B2", "TRUE"},
        {u"\"a\"=\"A\"", "TRUE"},
        {u"\"b\">\"A\"", "TRUE"},
        {u"B2>D1", "TRUE"},
        {u"D1=(1=0)", "TRUE"},
        {u"D1<(1=0)", "FALSE"},
        // Concatenation.
        {u"\"a\"&A1", "t:a1"},
        {u"D1&\"x\"", "t:x"},
        {u"A3&B3", "t:2.5TRUE"},
        // Errors travel: the left operand's error wins, the right operand is then not needed.
        {u"B4+1", "#N/A"},
        {u"1+B4", "#N/A"},
        {u"#REF!+#N/A", "#REF!"},
        {u"1<B4", "#N/A"},
        {u"B4&\"x\"", "#N/A"},
        {u"(1/0)>1", "#DIV/0!"},
        {u"-B4", "#N/A"},
        // A left operand of arithmetic that is no number fails first, before the right one's error;
        // comparison and concatenation take no number, and the right operand's error stays.
        {u"B2+1/0", "#VALUE!"},
        {u"B2*B4", "#VALUE!"},
        {u"B1+B4", "#N/A"},
        {u"B2=B4", "#N/A"},
        {u"B2&B4", "#N/A"},
        // Ranges: in a plain formula (here at J20) arithmetic meets a range with the formula's row
        // or column, and J20 meets neither.
        {u"A1:A2*2", "#VALUE!"},
        {u"A1:B2 B2:C3", "ref:C1R1:C1R1"},
        {u"A1:A2 C1:C2", "#NULL!"},
        {u"Sheet2!A1", "i:1"},
        {u"Sheet2!A1+A1", "n:2"},
        // Function calls through the table.
        {u"SUM(A1:A3)", "n:6.5"},
        {u"SUM(D1)", "n:0"},
        {u"MEDIAN(1,2)", "#ERR!259"}, // an entry without implementation
    };
    for (const Case& c : cases) EXPECT_EQ(b.Eval(c.text), c.want) << Narrow(c.text);
}

// Arithmetic on a range: an array formula (or an argument a function takes as an array, such as
// SUMPRODUCT's) takes it whole, element by element; a plain formula reads the one cell the range shares with the
// formula's row or column, and #VALUE! when there is none (what the other spreadsheet programs give
// for SUM(A1:A5*B1:B5) entered without the array keys).
TEST_F(FormulaEvaluateTest, ArithmeticOnRangesIsArrayWiseOnlyWhereArraysAreComputed) {
    struct Case {
        const char16_t* text;
        const char* at;
        uint32_t flags;
        const char* want;
    } cases[] = {
        {u"A1:A2*2", "J20", kEvalArray, "{n:2;n:6}"},
        {u"A1:A2+C1:C2", "J20", kEvalArray, "{n:11;n:23}"},
        {u"A1:A2*C1:D1", "J20", kEvalArray, "{n:10,n:0;n:30,n:0}"}, // a column and a row broadcast to a grid
        {u"Sheet2!A1:A2*2", "J20", kEvalArray, "#REF!"},            // a range that names a sheet is no operand
        {u"A1:A2*B1:B2", "J20", kEvalArray, "#VALUE!"},
        {u"A1:A2*2", "J2", 0, "n:6"},
        {u"A1:A2*2", "J1", 0, "n:2"},
        {u"A1:A2*2", "J3", 0, "#VALUE!"},
        {u"C1:D1*2", "C9", 0, "n:20"}, // a row meets the formula's column
        {u"C1:D1*2", "D9", 0, "n:0"},
        {u"A1:A2+C1:C2", "J2", 0, "n:23"},
        {u"Sheet2!A1:A2*2", "J1", 0, "n:2"},
        {u"SUM(A1:A2*2)", "J20", 0, "#VALUE!"},
        {u"SUM(A1:A2*2)", "J2", 0, "n:6"},
        {u"SUM(A1:A2*2)", "J20", kEvalArray, "n:8"},
        {u"C1:D1*2", "E9", 0, "#VALUE!"},
        {u"A1:A1*2", "J20", 0, "n:2"},              // one cell is a value everywhere
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.Eval(c.text, c.at, c.flags), c.want) << Narrow(c.text) << " at " << c.at << " flags " << c.flags;
}

// The range operator between two ranges (read from files; the typed language has no form for it).
TEST_F(FormulaEvaluateTest, RangeOperatorSpansBothOperands) {
    Formula f{};
    ASSERT_TRUE(b.ParseAt(u"A1:A2 C3:D4", "J20", 0, &f));
    FormulaNode* root = FormulaGetRootNode(&f);
    ASSERT_EQ(root->type, uint32_t(kNodeIntersect));
    EXPECT_EQ(b.EvalFormula(&f), "#NULL!");
    root->type = kNodeRange;
    EXPECT_EQ(b.EvalFormula(&f), "ref:C0R0:C3R3");
    FormulaFree(&f, 1);
    // A one-cell reference is a corner like any other ("A1:A2:C3" is A1:C3).
    ASSERT_TRUE(b.ParseAt(u"A1:A2 C3", "J20", 0, &f));
    FormulaGetRootNode(&f)->type = kNodeRange;
    EXPECT_EQ(b.EvalFormula(&f), "ref:C0R0:C2R2");
    // An operand that is no reference at all.
    FormulaNode* right = FormulaGetNode(&f, FormulaGetRootNode(&f)->op.right);
    FormulaNodeFree(right);
    memset(right, 0, sizeof *right);
    right->type = kNodeConstant;
    FormulaNodeSetInt(right, 5);
    EXPECT_EQ(b.EvalFormula(&f), "#REF!");
    FormulaFree(&f, 1);
    // Two references to cells of one sheet written with that sheet's name: the cells between.
    ASSERT_TRUE(b.ParseAt(u"Sheet2!A1:Sheet2!B2", "J20", 0, &f));
    EXPECT_EQ(b.Eval(u"SUM(Sheet2!A1:Sheet2!B2)"), "n:3");
    FormulaFree(&f, 1);
}

TEST_F(FormulaEvaluateTest, EmptyStaysEmptyOnlyWhenAsked) {
    EXPECT_EQ(b.Eval(u"D1", "J20", kEvalKeepEmpty), "empty");
    EXPECT_EQ(b.Eval(u"D1", "J20", 0), "i:0");
    // Operands of functions keep empty values: COUNTA does not count the empty cell.
    EXPECT_EQ(b.Eval(u"COUNTA(D1)"), "n:0");
    EXPECT_EQ(b.Eval(u"COUNTA(D1+0)"), "n:1");
    // A formula cell not computed yet is a class-1 copy with an empty result; as an argument it is 0.
    b.LoadedFormula("E1", u"A1+A2");
    EXPECT_EQ(b.Eval(u"E1", "J20", kEvalKeepEmpty), "f:empty");
    EXPECT_EQ(b.Eval(u"E1", "J20", 0), "i:0");
    EXPECT_EQ(b.Eval(u"COUNT(E1)"), "n:1");
    ASSERT_EQ(b.Recalc("E1"), kQelOk);
    EXPECT_EQ(b.Eval(u"E1", "J20", kEvalKeepEmpty), "f:n:4");
}

TEST_F(FormulaEvaluateTest, RelativeReferencesFollowTheBaseCell) {
    // Parsed at J20, "A1" is an offset; evaluated for another cell it names another cell.
    Formula f{};
    ASSERT_TRUE(b.ParseAt(u"A1*2", "J20", 0, &f));
    EXPECT_EQ(b.EvalFormula(&f, "J20"), "n:2");
    EXPECT_EQ(b.EvalFormula(&f, "J21"), "n:6");
    EXPECT_EQ(b.EvalFormula(&f, "K20"), "n:24"); // B1 holds the text 12
    FormulaFree(&f, 1);
}

TEST_F(FormulaEvaluateTest, IntegerNegationDoesNotOverflow) {
    b.Int("E1", INT32_MIN);
    b.Int("E2", INT32_MAX);
    EXPECT_EQ(b.Eval(u"-E1"), "n:2147483648");
    EXPECT_EQ(b.Eval(u"-E2"), "i:-2147483647");
    // A range is no operand of the unary operators; an array is, element by element.
    EXPECT_EQ(b.Eval(u"-(E1:E2)"), "#VALUE!");
    EXPECT_EQ(b.Eval(u"-(E1:E2*1)", "J20", kEvalArray), "{n:2147483648;n:-2147483647}");
    EXPECT_EQ(b.Eval(u"(E1:E2*1)%", "J20", kEvalArray), "{n:-21474836.48;n:21474836.469999999}");
}

TEST_F(FormulaEvaluateTest, CallCountOutsideTheTableIsValueErrorWithoutEvaluating) {
    Formula f{};
    ASSERT_TRUE(b.ParseAt(u"ROUND(1/0,MEDIAN(1))", "J20", 0, &f));
    FormulaNode* root = FormulaGetRootNode(&f);
    ASSERT_EQ(root->type, uint32_t(kNodeFunction));
    root->call.argCount = 1; // fewer than ROUND's two, as a damaged file could hold
    EXPECT_EQ(b.EvalFormula(&f), "#VALUE!");
    root->call.argCount = 2;
    root->call.number = 185; // a macro-only function (counts -1)
    EXPECT_EQ(b.EvalFormula(&f), "#VALUE!");
    root->call.number = 400; // past the table
    EXPECT_EQ(b.EvalFormula(&f), "#ERR!259");
    FormulaFree(&f, 1);
}

TEST_F(FormulaEvaluateTest, NamesAndTheirCycles) {
    b.AddName(u"Plain");
    b.AddName(u"Self");
    b.AddName(u"Ping");
    b.AddName(u"Pong");
    b.AddName(u"Blank");
    b.AddName(u"NoFormula");
    b.SetNameFormula(u"Plain", u"$A$2*10");
    b.SetNameFormula(u"Self", u"Self+1");
    b.SetNameFormula(u"Ping", u"Pong*2");
    b.SetNameFormula(u"Pong", u"Ping+1");
    b.SetNameFormula(u"Blank", u"$D$1");
    const Case cases[] = {
        {u"Plain", "n:30"},
        {u"Plain+Plain", "n:60"}, // the same name twice side by side is no cycle
        {u"Self", "#NAME?"},
        {u"Ping", "#NAME?"},
        {u"Pong+1", "#NAME?"},
        {u"Blank", "i:0"},
        {u"NoFormula", "#NAME?"},
    };
    for (const Case& c : cases) EXPECT_EQ(b.Eval(c.text), c.want) << Narrow(c.text);
    EXPECT_EQ(b.Eval(u"Blank", "J20", kEvalKeepEmpty), "empty");
    // The missing-function walk ends at the cycle too.
    Formula f{};
    ASSERT_TRUE(b.ParseAt(u"Ping+MEDIAN(1)", "J20", 0, &f));
    EXPECT_TRUE(FormulaUsesMissingFunction(&f, FormulaGetRootNode(&f)));
    FormulaFree(&f, 1);
    ASSERT_TRUE(b.ParseAt(u"Ping+SUM(1)", "J20", 0, &f));
    EXPECT_FALSE(FormulaUsesMissingFunction(&f, FormulaGetRootNode(&f)));
    FormulaFree(&f, 1);
}

TEST_F(FormulaEvaluateTest, UsesMissingFunctionLooksIntoNamesAndSubFormulas) {
    b.AddName(u"Hidden");
    b.SetNameFormula(u"Hidden", u"MEDIAN(1,2)");
    const struct {
        const char16_t* text;
        bool want;
    } cases[] = {
        {u"SUM(1,2)", false},    {u"MEDIAN(1)", true},     {u"1+-MEDIAN(1)", true},
        {u"SUM(1,MEDIAN(2))", true}, {u"Hidden", true},     {u"A1:A2 A1", false},
    };
    for (const auto& c : cases) {
        Formula f{};
        ASSERT_TRUE(b.ParseAt(c.text, "J20", 0, &f));
        EXPECT_EQ(FormulaUsesMissingFunction(&f, FormulaGetRootNode(&f)), c.want) << Narrow(c.text);
        FormulaFree(&f, 1);
    }
}

// A formula of one node that stands for a shared formula's member.
struct MemberFormula {
    Formula f{};
    explicit MemberFormula(SharedFormula* shared) {
        f.nodes = FormulaNodeNewExpReference(shared);
        f.nodeCount = 1;
    }
    ~MemberFormula() {
        EngineFree(f.nodes);
    }
};

TEST_F(FormulaEvaluateTest, SharedAndEmbeddedFormulas) {
    SharedFormula shared{};
    shared.firstRow = 4;
    shared.firstColumn = 5;
    shared.lastRow = 6;
    shared.lastColumn = 5;
    ASSERT_TRUE(b.ParseAt(u"A1*2", "F5", 0, &shared.body)); // one row up five columns left of a member
    MemberFormula member(&shared);
    EXPECT_EQ(b.EvalFormula(&member.f, "F5"), "n:2");
    EXPECT_EQ(b.EvalFormula(&member.f, "F6"), "n:6");
    // A body whose result is a range becomes the array of the values it covers, taken from the
    // shared formula's first cell; a missing cell is 0 there.
    FormulaFree(&shared.body, 1);
    ASSERT_TRUE(b.ParseAt(u"C1:D2", "F5", 0, &shared.body));
    EXPECT_EQ(b.EvalFormula(&member.f, "F5"), "{i:10,i:0;i:20,i:0}");
    // A body that names its own shared formula is a cycle.
    FormulaFree(&shared.body, 1);
    shared.body.nodes = FormulaNodeNewExpReference(&shared);
    shared.body.nodeCount = 1;
    EXPECT_EQ(b.EvalFormula(&member.f, "F5"), "#NAME?");
    EXPECT_FALSE(FormulaUsesMissingFunction(&member.f, member.f.nodes));
    EngineFree(shared.body.nodes);

    // An embedded formula evaluates its own nodes.
    Formula outer{};
    ASSERT_TRUE(b.ParseAt(u"0", "J20", 0, &outer));
    FormulaNode* node = FormulaGetRootNode(&outer);
    CellValueFree(&node->constant);
    node->type = kNodeEmbedded;
    memset(&node->embedded, 0, sizeof node->embedded);
    ASSERT_TRUE(b.ParseAt(u"A2+C2", "J20", 0, &node->embedded.formula));
    EXPECT_EQ(b.EvalFormula(&outer), "n:23");
    FormulaFree(&outer, 1);
}

TEST_F(FormulaEvaluateTest, DamagedNodeArraysGiveErrorsNotCrashes) {
    // An operand index that does not lie before its operator (postfix order broken).
    Formula f{};
    ASSERT_TRUE(b.ParseAt(u"1+2", "J20", 0, &f));
    FormulaNode* root = FormulaGetRootNode(&f);
    root->op.right = 2; // itself
    EXPECT_EQ(b.EvalFormula(&f), "#VALUE!");
    root->op.right = 900;
    EXPECT_EQ(b.EvalFormula(&f), "#VALUE!");
    EXPECT_FALSE(FormulaUsesMissingFunction(&f, root));
    FormulaFree(&f, 1);

    // A chain of unary minus deeper than any formula holds ends with #VALUE!, not a stack overflow.
    const uint32_t n = 5000;
    std::vector<FormulaNode> nodes(n);
    memset(nodes.data(), 0, n * sizeof(FormulaNode));
    nodes[0].type = kNodeConstant;
    CellValueSetInt(&nodes[0].constant, 1);
    for (uint32_t i = 1; i < n; ++i) {
        nodes[i].type = kNodeNegate;
        nodes[i].operand = uint16_t(i - 1);
    }
    Formula deep{0, uint16_t(n), nodes.data(), nullptr};
    EXPECT_EQ(b.EvalFormula(&deep), "#VALUE!");
    Formula shallow{0, 101, nodes.data(), nullptr};
    EXPECT_EQ(b.EvalFormula(&shallow), "i:1");
}

TEST_F(FormulaEvaluateTest, RecalculatingACell) {
    const struct {
        const char* cell;
        const char16_t* text;
        const char* want;
    } cases[] = {
        {"E1", u"A1+A2", "f:n:4"},
        {"E2", u"E1*2", "f:n:8"},     // a formula cell's cached result
        {"E3", u"A2:C2", "f:i:3"},   // a range result stores its top-left cell
        {"E4", u"D1:D3", "f:#VALUE!"}, // ... and #VALUE! when that cell is empty
        {"E5", u"C1:C2 C2:C3", "f:i:20"},
        {"E6", u"B2", "f:t:x"},
        {"E7", u"D1", "f:i:0"},
        {"E8", u"1/0", "f:#DIV/0!"},
    };
    for (const auto& c : cases) {
        b.Formula_(c.cell, c.text);
        ASSERT_EQ(b.Recalc(c.cell), kQelOk) << c.cell;
        EXPECT_EQ(b.Cell_(c.cell), c.want) << c.cell;
    }
    // A cell that holds no formula, or a formula kept as text, is left alone.
    EXPECT_EQ(b.Recalc("A1"), kQelOk);
    EXPECT_EQ(b.Cell_("A1"), "i:1");
    CellValue text;
    CellValueInitEmpty(&text);
    Value old{};
    old.type = kValueInt;
    old.integer = 9;
    ASSERT_EQ(CellValueSetFormulaText(&text, &old, u"=A1+", 0), kQelOk);
    b.Put("E9", &text);
    EXPECT_EQ(b.Recalc("E9"), kQelOk);
    EXPECT_EQ(b.Cell_("E9"), "f:i:9");
}

// A failing cell lookup (here: a sheet whose back-end cannot be read) aborts the walk with its
// own code, from any depth; the cell keeps the result it had.
TEST_F(FormulaEvaluateTest, LookupFailuresAbortAndKeepTheOldResult) {
    b.Formula_("E1", u"A1+A2");
    ASSERT_EQ(b.Recalc("E1"), kQelOk);
    ASSERT_EQ(b.Cell_("E1"), "f:n:4");
    // A handle of no back-end: every lookup through it fails.
    Sheet unreadable{7};
    CellHandle h = b.Handle("E1");
    ASSERT_NE(h, nullptr);
    EvalContext ctx = b.Context("E1");
    ctx.sheet = &unreadable;
    EXPECT_EQ(FormulaEvaluateCell(&ctx, h), generalErrNotImplemented);
    CellHandleRelease(&h);
    EXPECT_EQ(b.Cell_("E1"), "f:n:4");
    for (const char16_t* text : {u"SUM(1,A1)", u"-(1+A1)", u"A1:A2*2", u"\"x\"&A1", u"1=A1"}) {
        Formula f{};
        ASSERT_TRUE(b.ParseAt(text, "J20", 0, &f));
        CellValue result;
        CellValueInitEmpty(&result);
        EXPECT_EQ(FormulaEvaluateNode(&ctx, &f, FormulaGetRootNode(&f), &result, kEvalArray), generalErrNotImplemented)
            << Narrow(text);
        CellValueFree(&result);
        FormulaFree(&f, 1);
    }
}

TEST_F(FormulaEvaluateTest, ResultOnADeletedSheetIsRef) {
    b.Formula_("E1", u"Sheet3!A1:B2");
    b.Formula_("E2", u"Sheet3!A1*2");
    ASSERT_EQ(DocumentDeleteSheet(b.doc, b.S(2), &b.locale), kQelOk);
    ASSERT_EQ(b.Recalc("E1"), kQelOk);
    EXPECT_EQ(b.Cell_("E1"), "f:#REF!");
    ASSERT_EQ(b.Recalc("E2"), kQelOk);
    EXPECT_EQ(b.Cell_("E2"), "f:#REF!");
}

TEST_F(FormulaEvaluateTest, ComparisonAndArithmeticHelpers) {
    CellValue one, two, out;
    CellValueSetInt(&one, 1);
    CellValueSetNumber(&two, 2);
    const struct {
        uint32_t type;
        const char* want;
    } cases[] = {
        {kNodeEqual, "FALSE"}, {kNodeGreater, "FALSE"}, {kNodeLess, "TRUE"}, {kNodeGreaterEqual, "FALSE"},
        {kNodeLessEqual, "TRUE"}, {kNodeNotEqual, "TRUE"}, {kNodeAdd, "n:3"}, {kNodeSubtract, "n:-1"},
        {kNodeMultiply, "n:2"}, {kNodeDivide, "n:0.5"}, {kNodePower, "n:1"}, {kNodeConcat, "#ERR!256"},
    };
    for (const auto& c : cases) {
        FormulaNode node{};
        node.type = c.type;
        CellValueInitEmpty(&out);
        if (c.type <= kNodeNotEqual) EvalComparison(&out, &node, &one, &two);
        else EvalArithmetic(&out, &node, &one, &two);
        EXPECT_EQ(Describe(&out), c.want) << c.type;
        CellValueFree(&out);
    }
    FormulaNode add{};
    add.type = kNodeAdd;
    CellValueInitEmpty(&out);
    EvalComparison(&out, &add, &one, &two);
    EXPECT_EQ(Describe(&out), "#ERR!256");
    EvalPower(&out, &two, &two);
    EXPECT_EQ(Describe(&out), "n:4");
    EvalDivide(&out, &one, &two);
    EXPECT_EQ(Describe(&out), "n:0.5");

    CellValue empty;
    CellValueInitEmpty(&empty);
    EvalEmptyToZero(&empty, kEvalKeepEmpty);
    EXPECT_EQ(Describe(&empty), "empty");
    EvalEmptyToZero(&empty, 0);
    EXPECT_EQ(Describe(&empty), "i:0");
}

// Memory running out anywhere in an evaluation either aborts it with the memory code or shows as
// the engine's memory error value inside a function; nothing is leaked either way.
TEST_F(FormulaEvaluateTest, OutOfMemoryAbortsCleanly) {
    b.Formula_("E1", u"A1+A2");
    ASSERT_EQ(b.Recalc("E1"), kQelOk);
    const char16_t* texts[] = {u"A1:A3*C1:C2", u"SUM(A1:A3,E1,B2)&B2", u"-(A1:C2)", u"E1&\"abc\""};
    for (const char16_t* text : texts) {
        Formula f{};
        ASSERT_TRUE(b.ParseAt(text, "J20", 0, &f));
        const std::string want = b.EvalFormula(&f);
        for (int64_t n = 1; n < 200; ++n) {
            ScopedFailingPool fp;
            fp.FailAt(n, true);
            EvalContext ctx = b.Context("J20");
            CellValue result;
            CellValueInitEmpty(&result);
            QelError e = FormulaEvaluateNode(&ctx, &f, FormulaGetRootNode(&f), &result, 0);
            const bool failed = fp.state.failures > 0;
            const std::string got = Describe(&result);
            CellValueFree(&result);
            fp.Heal();
            EXPECT_EQ(BlocksInUse(fp), 0) << Narrow(text) << " failing allocation " << n;
            if (!failed) {
                EXPECT_EQ(e, kQelOk);
                EXPECT_EQ(got, want);
                break;
            }
            EXPECT_TRUE(e == generalErrMemoryError || got == "#ERR!261") << Narrow(text) << " " << n << " " << got;
        }
        FormulaFree(&f, 1);
    }
}

} // namespace

namespace {

// What the engine cannot compute keeps the result its file stored; only a cell without one shows
// the spreadsheet error that says why (never one of the engine's own codes).
TEST_F(FormulaEvaluateTest, UncomputableFormulasKeepTheirStoredResults) {
    const struct {
        const char* cell;
        const char16_t* text;
        bool stored; // the cell holds the result a file gave it (the text 'kept')
        const char* want;
    } cases[] = {
        {"G1", u"DOLLAR(A1)", true, "f:t:kept"},
        {"G2", u"DOLLAR(A1)", false, "f:#NAME?"},
        {"G3", u"A1+SUM(1,FIXED(2,1))", true, "f:t:kept"},
        {"G4", u"A1+SUM(1,FIXED(2,1))", false, "f:#NAME?"},
        {"G5", u"A1*2", true, "f:n:2"}, // what can be computed is
    };
    for (const auto& c : cases) {
        CellValue cv;
        ASSERT_TRUE(b.FormulaValue(c.cell, c.text, 0, &cv));
        if (c.stored) {
            cv.value.type = kValueText;
            cv.value.text = WStrDup(u"kept");
        }
        b.Put(c.cell, &cv);
        ASSERT_EQ(b.Recalc(c.cell), kQelOk) << c.cell;
        EXPECT_EQ(b.Cell_(c.cell), c.want) << c.cell << " " << Narrow(c.text);
    }
}

// A member of an array formula over several cells takes its own element of the one result
// computed at the array's first cell; a single value fills the whole area, and an element past the
// result's extent is #N/A.
TEST_F(FormulaEvaluateTest, ArrayFormulaMembersTakeTheirElement) {
    const struct {
        const char16_t* body;
        const char* members[3]; // F5, F6, F7
    } cases[] = {
        {u"A1", {"i:1", "i:1", "i:1"}},
        {u"A1:A2", {"i:1", "i:3", "#N/A"}},
        {u"C1:C2*2", {"n:20", "n:40", "#N/A"}},
        {u"{5,6}", {"i:5", "i:5", "i:5"}},
    };
    for (const auto& c : cases) {
        SharedFormula shared{};
        shared.flags = kSharedArray;
        shared.firstRow = 4;
        shared.firstColumn = 5;
        shared.lastRow = 6;
        shared.lastColumn = 5;
        ASSERT_TRUE(b.ParseAt(c.body, "F5", 0, &shared.body));
        MemberFormula member(&shared);
        EXPECT_EQ(b.EvalFormula(&member.f, "F5"), c.members[0]) << Narrow(c.body);
        EXPECT_EQ(b.EvalFormula(&member.f, "F6"), c.members[1]) << Narrow(c.body);
        EXPECT_EQ(b.EvalFormula(&member.f, "F7"), c.members[2]) << Narrow(c.body);
        // An array the file's reader left to its stored results is one the evaluator leaves alone.
        shared.flags = kSharedArray | kSharedKeepsResults;
        EXPECT_EQ(FormulaCannotCompute(&member.f, member.f.nodes), uint32_t(kErrorNA));
        FormulaFree(&shared.body, 1);
    }
}

// The engine's own codes (no implementation, an unknown operator, the database failure) are
// turned into spreadsheet errors before a result is stored; running out of memory is a failure of
// the recalculation, and the cell keeps the result it had.
TEST_F(FormulaEvaluateTest, StoredResultsHoldOnlySpreadsheetErrors) {
    b.Error("L1", kErrorMemory);
    b.LoadedFormula("L2", u"L1");
    EXPECT_EQ(b.Recalc("L2"), generalErrMemoryError);
    EXPECT_EQ(b.Cell_("L2"), "f:empty");
    for (uint32_t code :
         {uint32_t(kErrorUnknownOperator), uint32_t(kErrorNoImplementation), uint32_t(kErrorDatabase)}) {
        b.Error("K1", code);
        b.Formula_("K2", u"K1");
        b.Formula_("K3", u"IF(TRUE,K1)");
        for (const char* cell : {"K2", "K3"}) {
            ASSERT_EQ(b.Recalc(cell), kQelOk);
            CellHandle h = b.Handle(cell);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->value.value.type, uint32_t(kValueError)) << code;
            EXPECT_LT(h->value.value.error, 256u) << code << " stored in " << cell;
            EXPECT_NE(Narrow(ErrorCodeName(h->value.value.error, nullptr)), "#ERR!");
            CellHandleRelease(&h);
        }
    }
}

// ROW and COLUMN read the position of a one-cell reference, and of the formula's own cell
// without one.
TEST_F(FormulaEvaluateTest, RowAndColumnOfACellAndOfTheirOwnCell) {
    const Case cases[] = {
        {u"ROW()", "i:20"},          {u"COLUMN()", "i:10"},
        {u"ROW(D3)", "i:3"},         {u"COLUMN(D3)", "i:4"},
        {u"ROW(Sheet2!B7)", "i:7"},  {u"ROW(A1:C4)", "{i:1;i:2;i:3;i:4}"},
        {u"SUM(ROW(A1:A3))", "n:6"}, {u"COLUMN(B1:D1)", "{i:2,i:3,i:4}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.Eval(c.text, "J20"), c.want) << Narrow(c.text);
}

} // namespace
