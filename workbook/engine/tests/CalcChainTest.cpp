// The calculation chain against an independent oracle: after every edit of a table of dependency
// graphs, each cell's cached result must equal what evaluating every formula to a fixed point gives,
// and the chain must hold every formula once, after its precedents, with the entry links in place.
#include "workbook/engine/tests/ChainTestBook.h"
#include "workbook/engine/tests/PoolTestSupport.h"

#include <string>
#include <vector>

namespace {

struct Edit {
    uint32_t sheet;
    const char* cell;
    const char* text; // null: clear the cell
    QelError expected;
};

struct Graph {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::tuple<uint32_t, const char*, const char*>> finalResults;
};

constexpr QelError kCycle = sheetErrCircularReference;

const std::vector<Graph>& Graphs() {
    static const std::vector<Graph> graphs = {
        {"chain",
         {{0, "A1", "1", 0},
          {0, "B1", "=A1+1", 0},
          {0, "C1", "=B1+1", 0},
          {0, "D1", "=C1+1", 0},
          {0, "A1", "5", 0},
          {0, "B1", "10", 0},
          {0, "B1", "=A1*2", 0},
          {0, "C1", nullptr, 0},
          {0, "C1", "=B1-1", 0}},
         {{0, "D1", "10"}}},
        {"diamond",
         {{0, "A1", "2", 0},
          {0, "B1", "=A1*2", 0},
          {0, "C1", "=A1*3", 0},
          {0, "D1", "=B1+C1", 0},
          {0, "A1", "7", 0},
          {0, "C1", "=A1-B1", 0},
          {0, "E1", "=D1+B1+A1", 0},
          {0, "A1", "1", 0}},
         {{0, "D1", "1"}, {0, "E1", "4"}}},
        {"written backwards",
         {{0, "E5", "=D4+1", 0},
          {0, "D4", "=C3+1", 0},
          {0, "C3", "=B2+1", 0},
          {0, "B2", "=A1+1", 0},
          {0, "A1", "100", 0},
          {0, "A1", "1", 0}},
         {{0, "E5", "5"}}},
        {"ranges",
         {{0, "A1", "1", 0},
          {0, "A2", "2", 0},
          {0, "A3", "3", 0},
          {0, "B1", "=SUM(A1:A4)", 0},
          {0, "C1", "=B1*2", 0},
          {0, "A4", "4", 0},
          {0, "A3", "30", 0},
          {0, "A2", nullptr, 0},
          {0, "A5", "1000", 0},
          {0, "A4", "=A5/10", 0},
          {0, "A5", "10", 0}},
         {{0, "B1", "32"}, {0, "C1", "64"}}},
        {"cells created before others",
         {{0, "C5", "1", 0},
          {0, "D5", "=C5+1", 0},
          {0, "A1", "=D5*10", 0},
          {0, "B2", "=A1+C5", 0},
          {0, "A1", "=D5*100", 0},
          {0, "C5", "2", 0},
          {0, "A3", "=B2", 0},
          {0, "B1", "=A3+A1", 0},
          {0, "C5", "3", 0}},
         {{0, "B1", "803"}}},
        {"cross-sheet",
         {{0, "A1", "3", 0},
          {1, "A1", "=Sheet1!A1*2", 0},
          {0, "B1", "=Sheet2!A1+1", 0},
          {2, "A2", "=Sheet1!B1*10", 0},
          {0, "A1", "4", 0},
          {1, "A2", "5", 0},
          {0, "C1", "=SUM(Sheet2:Sheet3!A1:A2)", 0},
          {1, "A2", "6", 0},
          {0, "A1", "1", 0}},
         {{0, "C1", "38"}}},
        {"circular refused",
         {{0, "A1", "=B1+1", 0},
          {0, "B1", "=A1", kCycle},
          {0, "A1", "=A1", kCycle},
          {0, "C1", "=D1", 0},
          {0, "D1", "=E1", 0},
          {0, "E1", "=C1*2", kCycle},
          {0, "E1", "=SUM(C1:D1)", kCycle},
          {0, "E1", "=7", 0},
          {0, "F1", "=ROW(F1)+1", 0},
          {0, "G1", "=ROW(G1)+G1", kCycle}},
         {{0, "C1", "7"}, {0, "A1", "1"}}},
        {"cycle through a direct dependent",
         // The new formula reads a dependent of its cell that stands before its last precedent.
         {{0, "A1", "1", 0},
          {0, "C1", "5", 0},
          {0, "D1", "=C1+1", 0},
          {0, "B1", "=A1+1", 0},
          {0, "A1", "=B1+D1", kCycle},
          {0, "A1", "=D1", 0}},
         {{0, "B1", "7"}}},
        {"reads that close no cycle",
         // A formula that may read its own cell, a cycle through INDEX's reference that may be none,
         // and references read for their place only are taken; a sure read closing a cycle is not.
         {{0, "A1", "5", 0},
          {0, "B1", "=INDEX(A1:B3,1,1)", 0},
          {0, "B2", "=B1+1", 0},
          {0, "C1", "=ISREF(C1)+ROWS(C1:C2)", 0},
          {0, "D1", "=SUM(OFFSET(E1,0,0))", 0},
          {0, "E1", "=D1+1", 0},
          {0, "F1", "=INDEX(A1:B3,F2,1)", 0},
          {0, "F2", "=F1", kCycle},
          {0, "G1", "=IF(A1>5,G2,0)", 0},
          {0, "G2", "=G1+1", kCycle},
          {0, "A1", "9", 0}},
         {{0, "B1", "9"}, {0, "B2", "10"}}},
        {"reorder",
         {{0, "A1", "1", 0},
          {0, "C1", "5", 0},
          {0, "D1", "=C1+1", 0},
          {0, "B1", "=A1*2", 0},
          {0, "A1", "=D1+1", 0},
          {0, "C1", "10", 0},
          {0, "E1", "=B1+A1", 0}},
         {{0, "B1", "24"}, {0, "E1", "36"}}},
    };
    return graphs;
}

class CalcChainGraphTest : public ::testing::TestWithParam<size_t> {};

TEST_P(CalcChainGraphTest, EveryEditMatchesAFullRecalculation) {
    const Graph& graph = Graphs()[GetParam()];
    ChainBook book;
    for (const Edit& edit : graph.edits) {
        SCOPED_TRACE(std::string(edit.cell) + " := " + (edit.text ? edit.text : "<clear>"));
        const auto before = book.Snapshot();
        const QelError e =
            edit.text ? book.Set(edit.sheet, edit.cell, edit.text) : book.Clear(edit.sheet, edit.cell);
        ASSERT_EQ(e, edit.expected);
        if (e != kQelOk) {
            EXPECT_EQ(book.Snapshot(), before) << "a refused edit changed cells";
        }
        EXPECT_EQ(book.CircularCount(), 0u);
        EXPECT_TRUE(CalcChainHasIndex(book.doc));
        book.ExpectChainSound();
        const auto incremental = book.Snapshot();
        EXPECT_EQ(book.FixedPoint(), incremental);
    }
    for (const auto& [sheet, cell, expected] : graph.finalResults)
        EXPECT_EQ(book.Result(sheet, cell), expected) << cell;
    // A rebuild from scratch gives the same chain soundness and the same results.
    const auto incremental = book.Snapshot();
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    book.ExpectChainSound();
    EXPECT_EQ(book.Snapshot(), incremental);
}

INSTANTIATE_TEST_SUITE_P(Graphs, CalcChainGraphTest, ::testing::Range(size_t(0), Graphs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Graphs()[info.param].name;
                             for (char& c : name)
                                 if (!isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

// What a formula reads decides whether it closes a cycle: a reference read only for its place,
// size or format (OFFSET's base, CELL's "width", ISREF) is no read of a value, and a cycle that
// closes only through cells a formula may or may not read (a lookup's table holding the lookup,
// INDEX's reference) may be none; the workbook is called circular only for cycles of sure reads.
TEST(CalcChainBuildTest, OnlyCyclesOfSureReadsAreReported) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> formulas;
        std::set<std::string> reported;
    } cases[] = {
        // The k cells above J9, summed in F9; J9 reads H9, H9 reads F9.
        {"OFFSET's base",
         {{"A1", "=3"}, {"F9", "=SUM(OFFSET(J9,-A1,0,A1,1))"}, {"J9", "=H9*2"}, {"H9", "=F9+1"}},
         {}},
        {"OFFSET's height", {{"F9", "=SUM(OFFSET(J9,-2,0,H9,1))"}, {"H9", "=F9+1"}}, {"F9", "H9"}},
        {"CELL's width, format and address",
         {{"A2", "=CELL(\"width\",A:A)"}, {"B2", "=CELL(\"Breite\",B1:B9)"}, {"C2", "=CELL(\"format\",C2)"},
          {"D2", "=CELL(\"address\",D2)"}},
         {}},
        {"CELL's contents", {{"A3", "=CELL(\"contents\",A3)"}}, {"A3"}},
        {"CELL's type computed", {{"A4", "=CELL(B4,A4)"}, {"B4", "=\"width\""}}, {}},
        {"ISREF", {{"A5", "=ISREF(A5)"}}, {}},
        {"INDIRECT's text", {{"A6", "=INDIRECT(\"A6\")"}, {"A7", "=INDIRECT(A7)"}}, {"A7"}},
        {"lookup tables holding the lookup",
         {{"B15", "=HLOOKUP(C15,A10:C21,2,FALSE)"}, {"B16", "=INDEX(A1:D21,C16,D16)"},
          {"B21", "=VLOOKUP(C21,A10:E21,2)"}, {"B22", "=MATCH(1,B20:B25,0)"}},
         {}},
        {"INDEX's row number", {{"U1", "=INDEX(V1:V5,U1)"}}, {"U1"}},
        {"ROW of INDEX", {{"T1", "=ROW(INDEX(T1:T5,2))"}}, {}},
        {"a cycle through INDEX's reference", {{"Q2", "=7"}, {"P1", "=INDEX(Q1:Q5,2)"}, {"Q3", "=P1+1"}}, {}},
        {"a cycle through a branch of IF", {{"R1", "=IF(S1>0,R2,0)"}, {"R2", "=R1+1"}}, {"R1", "R2"}},
        {"ROW of IF", {{"S2", "=ROW(IF(S1,S2,S3))"}}, {}},
        {"a range summed", {{"X1", "=SUM(Y1:Y3)"}, {"Y2", "=X1"}}, {"X1", "Y2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainBook book;
        for (const auto& [cell, formula] : c.formulas)
            book.Load(0, cell, formula);
        ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
        uint32_t n = 0;
        const CircularCell* cells = WorkbookGetCircularCells(book.Book(), &n);
        std::set<std::pair<uint32_t, uint32_t>> reported, expected;
        for (uint32_t i = 0; i < n; ++i)
            reported.insert({cells[i].row, cells[i].column});
        for (const std::string& name : c.reported) {
            uint32_t column = 0, row = 0;
            ChainBook::Address(name.c_str(), &column, &row);
            expected.insert({row, column});
        }
        EXPECT_EQ(reported, expected);
        book.ExpectChainSound();
    }
    // The cycle that may be none is ordered by the sure read (Q3 reads P1) and computed so.
    ChainBook book;
    book.Load(0, "Q2", "=7");
    book.Load(0, "P1", "=INDEX(Q1:Q5,2)");
    book.Load(0, "Q3", "=P1+1");
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    EXPECT_EQ(book.Result(0, "P1"), "7");
    EXPECT_EQ(book.Result(0, "Q3"), "8");
}

// Loaded cells (the chain not told) are ordered by the build, which reports cycles.
TEST(CalcChainBuildTest, CyclesAreReportedAndLeftOutSelfReferencesStay) {
    ChainBook book;
    book.Load(0, "A1", "=B1+1");
    book.Load(0, "B1", "=A1+1");
    book.Load(0, "C1", "=C1+1"); // refers to itself only: reported, still chained
    book.Load(0, "D1", "=E1*2");
    book.Load(0, "E1", "=3");
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    uint32_t n = 0;
    const CircularCell* cells = WorkbookGetCircularCells(book.Book(), &n);
    std::set<std::pair<uint32_t, uint32_t>> reported;
    for (uint32_t i = 0; i < n; ++i)
        reported.insert({cells[i].row, cells[i].column});
    EXPECT_EQ(reported, (std::set<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {0, 2}}));
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk); // a rebuild lists nothing twice
    EXPECT_EQ(book.CircularCount(), 3u);
    const auto order = book.ChainOrder();
    EXPECT_EQ(order, (std::vector<Position>{{0, 0, 4}, {0, 0, 3}, {0, 0, 2}}));
    book.ExpectChainSound();
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    EXPECT_EQ(book.Result(0, "D1"), "6");
    EXPECT_EQ(book.Result(0, "C1"), "1");     // its own previous result (empty) plus one
    EXPECT_EQ(book.Result(0, "A1"), "empty"); // in the cycle: never evaluated
    // While cycles are listed the workbook refuses clears, and removing an unchained cell says why.
    EXPECT_EQ(book.Clear(0, "E1"), sheetErrCircularReadOnly);
    QelError e = kQelOk;
    CellHandle a1 = CellIndexLookup(&book.At(0)->cells, 0, 0, &e);
    EXPECT_EQ(CalcChainRemoveCell(book.doc, a1), sheetErrCircularReference);
    CellHandleRelease(&a1);
}

// Only the cells of a cycle are reported: a formula that reads a cell for its position only
// (COLUMNS, ROWS, COLUMN, CELL("address") over a range that holds a formula summed further on)
// waits for nothing, and
// the formulas a cycle reads are computed before it.
TEST(CalcChainBuildTest, OnlyCellsInACycleAreReported) {
    ChainBook book;
    // The shape of a test sheet that sums its own checks: A4 reads A8, A8 sums H1:H3, whose checks
    // read B1:B3, which measure ranges holding A4.
    book.Load(0, "A4", "=A8+1");
    book.Load(0, "A8", "=SUM(H1:H3)");
    book.Load(0, "H1", "=B1*2");
    book.Load(0, "H2", "=B2*2");
    book.Load(0, "H3", "=B3*2");
    book.Load(0, "B1", "=COLUMNS(A1:E7)");
    book.Load(0, "B2", "=ROWS(A2:E6)");
    book.Load(0, "B3", "=COLUMN(A4)");
    // A cycle E10 <-> F10, fed by D10 (which reads C10) and read by G10.
    book.Load(0, "C10", "=2+3");
    book.Load(0, "D10", "=C10+1");
    book.Load(0, "E10", "=D10+F10");
    book.Load(0, "F10", "=E10+1");
    book.Load(0, "G10", "=E10*2");
    // CELL asked for an address reads the cell's position, in whatever language the info type is.
    book.Load(0, "K10", "=CELL(\"address\",L10)");
    book.Load(0, "L10", "=K10&\"!\"");
    book.Load(0, "K11", "=CELL(\"adresse\",L11)");
    book.Load(0, "L11", "=K11&\"!\"");
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    uint32_t n = 0;
    const CircularCell* cells = WorkbookGetCircularCells(book.Book(), &n);
    std::set<std::pair<uint32_t, uint32_t>> reported;
    for (uint32_t i = 0; i < n; ++i)
        reported.insert({cells[i].row, cells[i].column});
    EXPECT_EQ(reported, (std::set<std::pair<uint32_t, uint32_t>>{{9, 4}, {9, 5}}));
    book.ExpectChainSound();
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    const std::pair<const char*, const char*> results[] = {
        {"B1", "5"}, {"B2", "5"}, {"B3", "1"}, {"H1", "10"}, {"A8", "22"}, {"A4", "23"}, {"C10", "5"}, {"D10", "6"},
    };
    for (const auto& [cell, value] : results)
        EXPECT_EQ(book.Result(0, cell), value) << cell;
}

TEST(CalcChainBuildTest, LongChainsInEitherDirectionNeedFewSweeps) {
    ChainBook book;
    // A column read downwards and a row read leftwards, both loaded without the chain.
    book.Load(0, "A1", "=1");
    for (int r = 2; r <= 60; ++r)
        book.Load(0, "A" + std::to_string(r), "=A" + std::to_string(r - 1) + "+1");
    book.Load(0, "Z2", "=1");
    for (char c = 'Y'; c >= 'B'; --c)
        book.Load(0, std::string(1, c) + "2", "=" + std::string(1, char(c + 1)) + "2+1");
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    EXPECT_EQ(book.CircularCount(), 0u);
    EXPECT_EQ(book.Result(0, "A60"), "60");
    EXPECT_EQ(book.Result(0, "B2"), "25");
    book.ExpectChainSound();
}

// The shapes of large workbooks: running totals whose ranges grow down the sheet, a column of
// formulas each reading the one below (as deep as the column is long), and formulas reading ranges
// of other formulas. Every formula comes after what it reads, however the ranges overlap.
TEST(CalcChainBuildTest, RunningTotalsDeepColumnsAndRangesOfFormulasAreOrdered) {
    ChainBook book;
    const int n = 1500;
    const std::string last = std::to_string(n);
    for (int r = 1; r <= n; ++r) {
        const std::string row = std::to_string(r);
        book.Load(0, "A" + row, "=" + row);
        book.Load(0, "B" + row, "=SUM($A$1:A" + row + ")");
        book.Load(0, "C" + row, r == n ? "=B" + row : "=C" + std::to_string(r + 1) + "-1");
    }
    book.Load(0, "D1", "=SUM(B1:C" + last + ")");
    book.Load(0, "D2", "=INDEX(C1:C" + last + ",7)+D1*0");
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    EXPECT_EQ(book.CircularCount(), 0u);
    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
    const long long total = 1LL * n * (n + 1) / 2;
    long long sum = 0;
    for (long long r = 1; r <= n; ++r)
        sum += r * (r + 1) / 2 + total - (n - r);
    EXPECT_EQ(book.Result(0, "B" + last), std::to_string(total));
    EXPECT_EQ(book.Result(0, "C1"), std::to_string(total - (n - 1)));
    EXPECT_EQ(book.Result(0, "D1"), std::to_string(sum));
    EXPECT_EQ(book.Result(0, "D2"), std::to_string(total - (n - 7)));
    book.ExpectChainSound();
}

// Names that refer to themselves must not run the walks out of stack.
TEST(CalcChainBuildTest, SelfReferringNameIsACycleNotAStackOverflow) {
    ChainBook book;
    Workbook* wb = book.Book();
    DefinedNameEntry entry{};
    entry.inUse = 1;
    static const WCHAR kName[] = u"Loop";
    entry.name.text = static_cast<WCHAR*>(EngineAlloc(sizeof kName));
    memcpy(entry.name.text, kName, sizeof kName);
    ASSERT_EQ(ChunkArrayInsertAt(WorkbookGetNames(wb), 0, &entry), kQelOk);
    DefinedName* name = WorkbookGetName(wb, 1);
    ASSERT_NE(name, nullptr);
    FormulaParseError error{};
    ASSERT_EQ(FormulaParseText(u"Loop+1", &book.locale, book.At(0), 0, 0, &error, &name->formula), kQelOk);
    ASSERT_EQ(error.kind, kParseOk);
    book.Load(0, "A1", "=Loop*2");
    book.Load(0, "B1", "=C1+1");
    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
    EXPECT_EQ(book.CircularCount(), 1u);
    EXPECT_EQ(book.ChainOrder(), (std::vector<Position>{{0, 0, 1}}));
    // Entering a formula through the name is refused as circular.
    EXPECT_EQ(book.Set(0, "D1", "=Loop"), sheetErrCircularReference);
}

TEST(CalcChainEditTest, OnlyDependentsAreEvaluatedAfterAnEdit) {
    ChainBook book;
    ASSERT_EQ(book.Set(0, "A1", "1"), kQelOk);
    ASSERT_EQ(book.Set(0, "A2", "2"), kQelOk);
    ASSERT_EQ(book.Set(0, "B1", "=A1*10"), kQelOk);
    ASSERT_EQ(book.Set(0, "B2", "=A2*10"), kQelOk);
    ASSERT_EQ(book.Set(0, "C1", "=ROW(A2)"), kQelOk); // reads A2 for its position only
    // Plant values that only an evaluation would overwrite.
    auto plant = [&](const char* cell) {
        uint32_t column, row;
        EvalBook::Address(cell, &column, &row);
        QelError e = kQelOk;
        CellHandle h = CellIndexLookup(&book.At(0)->cells, column, row, &e);
        ASSERT_NE(h, nullptr);
        Value v{};
        v.type = kValueInt;
        v.integer = -1;
        CellSetFormulaResult(h, &h->value.formula, &v);
        CellHandleRelease(&h);
    };
    plant("B1");
    plant("C1");
    ASSERT_EQ(book.Set(0, "A2", "3"), kQelOk);
    EXPECT_EQ(WorkbookGetCalcChain(book.Book())->evaluated, 1u);
    EXPECT_EQ(book.Result(0, "B2"), "30");
    EXPECT_EQ(book.Result(0, "B1"), "-1");
    EXPECT_EQ(book.Result(0, "C1"), "-1");
    // A constant no formula reads has no entry link and starts nothing.
    ASSERT_EQ(book.Set(0, "H9", "1"), kQelOk);
    EXPECT_EQ(WorkbookGetCalcChain(book.Book())->evaluated, 0u);
    QelError e = kQelOk;
    CellHandle h9 = CellIndexLookup(&book.At(0)->cells, 7, 8, &e);
    ASSERT_NE(h9, nullptr);
    EXPECT_EQ(CellChainSheet(h9), 0u);
    CellHandleRelease(&h9);
}

TEST(CalcChainEditTest, RemovedSheetLeavesTheChainAndItsReadersRelink) {
    ChainBook book;
    ASSERT_EQ(book.Set(1, "A1", "2"), kQelOk);
    ASSERT_EQ(book.Set(1, "A2", "=A1*3"), kQelOk);
    ASSERT_EQ(book.Set(0, "A1", "5"), kQelOk);
    ASSERT_EQ(book.Set(1, "B1", "=Sheet1!A1+1"), kQelOk);
    ASSERT_EQ(book.Set(0, "B1", "=A1+Sheet2!A2"), kQelOk);
    ASSERT_EQ(CalcChainRemoveSheet(book.doc, SheetFromMemSheet(book.At(1))), kQelOk);
    const auto order = book.ChainOrder();
    EXPECT_EQ(order, (std::vector<Position>{{0, 0, 1}}));
    QelError e = kQelOk;
    CellHandle a1 = CellIndexLookup(&book.At(0)->cells, 0, 0, &e);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(CellChainSheet(a1), book.At(0)->chainId); // now read first by Sheet1!B1
    CellHandleRelease(&a1);
}

// Links name sheets by ids that do not change when sheets are inserted or removed around them.
TEST(CalcChainEditTest, SheetsInsertedAndDeletedAroundTheChain) {
    ChainBook book;
    ASSERT_EQ(book.Set(0, "A1", "2"), kQelOk);
    ASSERT_EQ(book.Set(1, "A1", "=Sheet1!A1*3"), kQelOk);
    ASSERT_EQ(book.Set(2, "A1", "=Sheet2!A1+Sheet1!A1"), kQelOk);
    Sheet* inserted = nullptr;
    ASSERT_EQ(DocumentInsertSheet(book.doc, DocumentGetSheet(book.doc, 0), &inserted, &book.locale), kQelOk);
    ASSERT_EQ(WorkbookGetSheetIndex(SheetAsMemSheet(inserted)), 0);
    ASSERT_EQ(book.Set(1, "A1", "5"), kQelOk); // Sheet1 is now the second sheet
    EXPECT_EQ(book.Result(3, "A1"), "20");
    book.ExpectChainSound();
    EXPECT_EQ(book.FixedPoint(), book.Snapshot());
    ASSERT_EQ(DocumentDeleteSheet(book.doc, DocumentGetSheet(book.doc, 2), &book.locale), kQelOk);
    book.ExpectChainSound();
    ASSERT_EQ(book.Set(1, "A1", "1"), kQelOk);
    EXPECT_EQ(book.Result(2, "A1"), "#23"); // its Sheet2 reference is cut
    EXPECT_EQ(book.FixedPoint(), book.Snapshot());
}

TEST(CalcChainEditTest, ShiftRefusesADeltaThatWouldLeaveTheIndex) {
    ChainBook book;
    ASSERT_EQ(book.Set(0, "A1", "1"), kQelOk);
    ASSERT_EQ(book.Set(0, "B1", "=A1"), kQelOk);
    const auto before = book.ChainOrder();
    EXPECT_EQ(CalcChainShiftPositions(book.doc, SheetFromMemSheet(book.At(0)), 0, -5),
              generalErrIndexOutOfRange);
    EXPECT_EQ(book.ChainOrder(), before);
    book.ExpectChainSound();
}

// Memory running out at any allocation of an edit: the edit completes or reports the failure,
// the links stay a sound chain that the index (when kept) agrees with, nothing leaks, and once
// memory is back the same edit goes through and every result is what a full recalculation gives.
TEST(CalcChainEditTest, MemoryFailuresAtEveryStepLeaveTheChainSound) {
    const struct {
        const char* cell;
        const char* text; // null: clear
        QelError expected;
    } edits[] = {
        {"B3", "=A3*2+B2", 0}, // linked after a chained precedent
        {"D1", "=A1+1", 0},    // linked at the head
        {"A2", "7", 0},        // a constant read by formulas: its dependents recalculated
        {"B1", "5", 0},        // a formula becomes a constant: unlinked, its readers relink
        {"C1", nullptr, 0},    // a formula cleared
        {"E1", "4", 0},        // a new cell before others in the index: positions shift
        {"A3", "=B1*10", 0},   // a reader of the cell stands before the new precedent: new order
        {"A1", "=D3", kCycle}, // closes a cycle
    };
    // Kept: the index the setup built serves the edit. Dropped: the edit makes it anew first, and
    // an early failure leaves the edit to the walks.
    for (const auto& edit : edits)
        for (bool dropIndex : {false, true}) {
            for (bool persistent : {false, true}) {
                bool failed = true;
                for (int64_t n = 1; failed && n < 20000; ++n) {
                    SCOPED_TRACE(std::string(edit.cell) + " := " + (edit.text ? edit.text : "<clear>") +
                                 " failing allocation " + std::to_string(n) + (persistent ? " on" : " once") +
                                 (dropIndex ? ", index dropped" : ""));
                    ScopedFailingPool fp;
                    {
                        ChainBook book;
                        for (const auto& [cell, text] :
                             std::vector<std::pair<const char*, const char*>>{{"A1", "1"},
                                                                              {"A2", "2"},
                                                                              {"A3", "3"},
                                                                              {"B1", "=A1*2"},
                                                                              {"B2", "=A2*2+B1"},
                                                                              {"C1", "=SUM(A1:A3)"},
                                                                              {"C2", "=C1+B2"},
                                                                              {"D3", "=C2*2"}})
                            ASSERT_EQ(book.Set(0, cell, text), kQelOk);
                        // The new content is made before memory starts to fail: only the edit itself is
                        // tested.
                        uint32_t column, row;
                        EvalBook::Address(edit.cell, &column, &row);
                        CellValue value;
                        CellValueInitEmpty(&value);
                        if (edit.text && edit.text[0] == '=')
                            ASSERT_TRUE(book.FormulaValue(edit.cell, Wide(edit.text + 1), 0, &value));
                        else if (edit.text)
                            CellValueSetNumber(&value, std::stod(edit.text));
                        CellSetRequest request{};
                        request.flags = kCellSetValue;
                        request.value = &value;
                        if (dropIndex)
                            CalcChainFreeIndex(WorkbookGetCalcChain(book.Book()));
                        fp.FailAt(n, persistent);
                        QelError e = edit.text
                                         ? MemSheetSetCell(book.At(0), column, row, &request, &book.locale)
                                         : book.Clear(0, edit.cell);
                        failed = fp.state.failures > 0;
                        fp.Heal();
                        CellValueFree(&value);
                        const Position here{0, row, column};
                        if (e != edit.expected) {
                            ASSERT_TRUE(failed)
                                << "error " << std::hex << e << " without an allocation failure";
                            ASSERT_EQ(e, generalErrMemoryError);
                            book.ExpectChainSound(&here);
                            // Memory back: the edit goes through (a formula left unlinked is stored again).
                            if (edit.text || book.Result(0, edit.cell) != "none") {
                                const QelError again =
                                    edit.text ? book.Set(0, edit.cell, edit.text) : book.Clear(0, edit.cell);
                                if (again != edit.expected) {
                                    // The cell holds the new formula outside the chain: a rebuild links it.
                                    ASSERT_EQ(CalcChainBuild(book.doc), kQelOk);
                                    ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
                                }
                            }
                        }
                        book.ExpectChainSound();
                        // A function that ran out of memory shows error 261 until the next recalculation.
                        if (failed) {
                            ASSERT_EQ(CalcChainRecalcAll(book.doc, &book.locale), kQelOk);
                        }
                        EXPECT_EQ(book.FixedPoint(), book.Snapshot());
                        EXPECT_EQ(book.CircularCount(), 0u);
                    }
                    EXPECT_EQ(BlocksInUse(fp), 0) << "leak";
                    if (HasFatalFailure())
                        return;
                }
            }
        }
}

} // namespace
