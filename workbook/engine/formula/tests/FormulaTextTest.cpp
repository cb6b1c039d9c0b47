// The formula text parser and printer: parse -> print round trips over every operator, every
// reference form and every function at its smallest and largest argument count; the error
// kinds and ranges users see; the nodes built; locales; and out of memory while parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/FormulaText.h"
#include "workbook/engine/formula/FunctionTable.h"
#include "workbook/engine/formula/tests/TestDocument.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace formula_text_test {

namespace {

// Turns any unit above ASCII into '?', so two texts that differ only in such characters compare
// equal after narrowing. That suits readable failure output; a test that must tell them apart
// compares the UTF-16 strings directly.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

// Copies each byte to one UTF-16 unit, so it is right for ASCII only; a multi-byte UTF-8 character
// would come out as several wrong units. The case tables below keep to ASCII for this reason.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Holds the outcome of one parse and owns the formula. The destructor frees it even when an ASSERT
// leaves the test early, and also after a failed parse, when the formula is still empty. Don't
// copy one: both copies would free the same nodes.
struct Parsed {
    QelError code = kQelOk;
    FormulaParseError error{};
    Formula formula{};
    ~Parsed() { FormulaFree(&formula, 1); }
};

// Takes row before column, as FormulaToText does, while FormulaParseText takes column before row;
// the swap happens here so that tests can pass the same pair to Parse and Print.
void Parse(Parsed* p, const std::u16string& text, void* sheet, int32_t row = 0, int32_t column = 0,
           const EngineLocale* locale = nullptr) {
    p->code = FormulaParseText(text.c_str(), locale, sheet, column, row, &p->error, &p->formula);
}

// A failed print comes back as "<error N>" instead of stopping the test, so the comparison in the
// caller fails and shows the code. The engine's buffer is copied and then released with
// EngineFree.
std::u16string Print(const Formula* f, void* sheet, int32_t row = 0, int32_t column = 0,
                     const EngineLocale* locale = nullptr) {
    WCHAR* text = nullptr;
    QelError e = FormulaToText(sheet, row, column, f, &text, locale);
    if (e) return u"<error " + Widen(std::to_string(e)) + u">";
    std::u16string out(text);
    EngineFree(text);
    return out;
}

// Every operand index points at an earlier node and the root is the last one.
void ExpectPostfix(const Formula* f) {
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failure
    // here. An empty formula is refused first because it has no root.
    ASSERT_GT(f->nodeCount, 0);
    for (uint32_t i = 0; i < f->nodeCount; ++i) {
        const FormulaNode& n = f->nodes[i];
        ASSERT_NE(n.type, uint32_t(kNodePlaceholder)) << i;
        // Relies on the order of the node types: everything up to kNodeConcat is taken as an
        // operator with two operands, and kNodeIntersect is the one named separately. A new type
        // placed before kNodeConcat would be checked through n.op.
        if (n.type <= kNodeConcat || n.type == kNodeIntersect) {
            EXPECT_LT(n.op.left, i);
            EXPECT_LT(n.op.right, i);
        } else if (n.type == kNodeNegate || n.type == kNodeUnaryPlus || n.type == kNodePercent) {
            EXPECT_LT(n.operand, i);
        } else if (n.type == kNodeFunction) {
            // Arguments are reached through the formula, which returns a node pointer; subtracting
            // the start of the array turns it into an index that can be compared with the call's
            // own.
            for (int32_t a = 0; a < n.call.argCount; ++a)
                EXPECT_LT(FormulaNodeGetArgument(f, &n, a) - f->nodes, int64_t(i));
        }
    }
}

// GoogleTest builds a new fixture for each test, so external sheet entries and names added by one
// test are not seen by the next.
class FormulaTextTest : public ::testing::Test {
protected:
    // The tests use these sheets by position: 1 is "Sheet 2", 2 is "It's" and 3 is "Sheet3". A
    // space, an apostrophe and a double quote in the names exercise the quoting of sheet names.
    TestDocument doc{{u"Sheet1", u"Sheet 2", u"It's", u"Sheet3", u"a\"b"}};
    // Must stay declared after doc, since members are initialised in the order of declaration.
    void* sheet = doc.Sheet(0);
    void SetUp() override {
        // Added first, so it gets index 1, which NodesOfTypicalFormulas checks.
        doc.AddName(u"myName");
        doc.AddName(u"Rate.2");
    }
};

struct RoundTrip {
    const char* input;
    const char* printed; // null: the input itself
};

// Each formula as typed (after the "=") and as printed back.
const RoundTrip kRoundTrips[] = {
    {"1+2*3", nullptr},
    {"{1,2;3,-4.5}", nullptr},
    {"INDEX({\"A\",\"CC\",\"BBB\"},2)", nullptr},
    {"{TRUE,#N/A,\"x\"}", nullptr},
    {"SUM({1;2})*2", nullptr},
    {"(1+2)*3", nullptr},
    {"1-(2-3)", nullptr},
    {"(1-2)-3", "1-2-3"},
    {"2^3^2", nullptr},
    {"2^(3^2)", "2^3^2"},
    {"(2^3)^2", nullptr},
    {"-2^2", nullptr},
    {"-(2^2)", nullptr},
    {"(-2)^2", "-2^2"},
    {"2^-1", nullptr},
    {"(1+2)%", nullptr},
    {"1%%", nullptr},
    {"(1%)%", "1%%"},
    {"-1%%", nullptr},
    {"-(1%)", nullptr},
    {"(2^3)%", nullptr},
    {"2^3%", nullptr},
    {"50%", nullptr},
    {"-A1%", nullptr},
    {"-(-1)", nullptr},
    {"--1", "-(-1)"},
    {"+1", nullptr},
    {"1*(2/3)", nullptr},
    {"1*2/3", nullptr},
    {"1/(2*3)", nullptr},
    {"1&2=3", nullptr},
    {"1&(2=3)", nullptr},
    {"(1&2)+3", "(1&2)+3"},
    {"1&2+3", nullptr},
    {"1=2", nullptr},
    {"1<>2", nullptr},
    {"1<=2", nullptr},
    {"1>=2", nullptr},
    {"1<2", nullptr},
    {"1>2", nullptr},
    {"1 = 2", "1=2"},
    {"A1 B1", nullptr},
    {"A1 + B1", "A1+B1"},
    {"SUM(A1:B2 B1:C3)", nullptr},
    {"-(A1 B1)", "-A1 B1"},
    {"(A1 B1)%", "A1 B1%"},
    {"\"a\"&\"b\"", nullptr},
    {"\"say \\\"hi\\\"\"", nullptr},
    {"\"back\\\\slash\"", nullptr},
    {"\"it's\"", nullptr},
    {"'single'", "\"single\""},
    {"\"\"", nullptr},
    {"TRUE", nullptr},
    {"false", "FALSE"},
    {"#N/A", nullptr},
    {"#div/0!", "#DIV/0!"},
    {"#NULL!+#VALUE!+#REF!+#NAME?+#NUM!", nullptr},
    {"1.5", nullptr},
    {"0.1", nullptr},
    {".5", "0.5"},
    {"1E3", "1000"},
    {"2.5e-7", "2.5e-07"},
    {"123456789012", nullptr},
    {"2147483647", nullptr},
    {"2147483648", nullptr},
    {"A1", nullptr},
    {"$A$1", nullptr},
    {"a$1", "A$1"},
    {"$IV65536", nullptr},
    {"A1:B2", nullptr},
    {"B2:A1", "A1:B2"},
    {"$B2:A$1", "A$1:$B2"},
    {"A:C", nullptr},
    {"$A:$C", nullptr},
    {"1:5", nullptr},
    {"$1:$5", nullptr},
    {"A1:A1", "A1"},
    {"'Sheet1'!A1", nullptr},
    {"Sheet1!A1", "'Sheet1'!A1"},
    {"'Sheet 2'!A1:B2", nullptr},
    {"'It''s'!B3", nullptr},
    {"'It''s'!A:A", nullptr},
    {"'a\"b'!C4", nullptr},
    {"'Sheet1:Sheet3'!A1", nullptr},
    {"Sheet1:Sheet3!A1:B2", "'Sheet1:Sheet3'!A1:B2"},
    {"'Sheet1':'Sheet 2'!A1", "'Sheet1:Sheet 2'!A1"},
    {"'Sheet1:It''s'!A1", nullptr},
    {"#REF!A1", nullptr},
    {"myName*2", nullptr},
    {"MYNAME", "myName"},
    {"Rate.2", nullptr},
    {"IF(A1>0,\"pos\",IF(A1<0,\"neg\",\"zero\"))", nullptr},
    {"sum( 1 , 2 )", "SUM(1,2)"},
    {"SUM(1;2)", "SUM(1,2)"},
    {"ERROR.TYPE(#N/A)", nullptr},
    {"ROUND(-1.25,1)", nullptr},
    {" 1+2", "1+2"},
    {"1+2 ", "1+2"},
    {"SUM(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30)", nullptr},
};

// Each formula is entered in D5 (row 4, column 3, both from zero) and not in A1, so that relative
// references are stored as real offsets. A1 becomes four rows up and three columns left, and
// prints as A1 again only if parser and printer apply the same cell.
TEST_F(FormulaTextTest, ParsePrintRoundTrips) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.input);
        Parsed p;
        Parse(&p, Widen(c.input), sheet, 4, 3);
        // The two results are separate: code reports failures such as running out of memory, while
        // a mistake in the text leaves code at kQelOk and sets error.kind.
        ASSERT_EQ(p.code, kQelOk);
        ASSERT_EQ(p.error.kind, 0u) << "at " << p.error.start;
        ExpectPostfix(&p.formula);
        std::string expected = std::string("=") + (c.printed ? c.printed : c.input);
        std::u16string printed = Print(&p.formula, sheet, 4, 3);
        EXPECT_EQ(Narrow(printed), expected);
        // The printed text is a fixed point: it parses to the same text again.
        Parsed again;
        // The printer puts "=" in front but the parser takes the text without it, so the first
        // character is dropped.
        Parse(&again, printed.substr(1), sheet, 4, 3);
        ASSERT_EQ(again.error.kind, 0u);
        EXPECT_EQ(Narrow(Print(&again.formula, sheet, 4, 3)), expected);
    }
}

// Every function that a formula can call, at its smallest and largest argument count.
TEST_F(FormulaTextTest, EveryFunctionAtItsArgumentCounts) {
    int checked = 0;
    for (uint32_t i = 0; i < FunctionTableCount; ++i) {
        const FunctionTableEntry& e = FunctionTable[i];
        // A negative MinArgs marks a table entry that formulas cannot call.
        if (e.MinArgs < 0) continue;
        // A function with a fixed number of arguments is run twice with the same text. That keeps
        // the total at exactly two per function for the count at the end.
        for (int32_t count : {e.MinArgs, e.MaxArgs}) {
            std::u16string text = e.Name;
            text += u"(";
            for (int32_t a = 0; a < count; ++a) text += a ? u",A1" : u"A1";
            text += u")";
            SCOPED_TRACE(Narrow(text));
            Parsed p;
            Parse(&p, text, sheet);
            ASSERT_EQ(p.error.kind, 0u);
            const FormulaNode* root = FormulaGetRootNode(&p.formula);
            EXPECT_EQ(root->type, uint32_t(kNodeFunction));
            // The number stored in a call is the function's index in FunctionTable, so reordering
            // the table changes what stored formulas call.
            EXPECT_EQ(root->call.number, i);
            EXPECT_EQ(root->call.argCount, count);
            EXPECT_EQ(Print(&p.formula, sheet), u"=" + text);
            ++checked;
        }
        // The loop runs up to and including MaxArgs, which gives one argument too many: for ABS,
        // with a maximum of one, the text is "ABS(1,1)".
        std::u16string tooMany = std::u16string(e.Name) + u"(";
        for (int32_t a = 0; a <= e.MaxArgs; ++a) tooMany += a ? u",1" : u"1";
        tooMany += u")";
        Parsed p;
        Parse(&p, tooMany, sheet);
        EXPECT_EQ(p.error.kind, uint32_t(kParseTooManyArguments)) << Narrow(tooMany);
        // The error is placed after the closing bracket, at the end of the text, and not on the
        // surplus argument. For "ABS(1,1)" that is offset 8.
        EXPECT_EQ(p.error.start, tooMany.size());
    }
    // Pins the number of callable functions at 260. It has to be changed when one is added or
    // removed, and it also catches a loop that skipped entries.
    EXPECT_EQ(checked, 2 * 260);
}

// start and end are character offsets with end excluded. In "(1,2)" the range 3 to 5 covers "2)",
// and equal values mark a point, such as 2 to 2 for the missing operand at the end of "1+".
struct ParseFailure {
    const char* input;
    uint32_t kind;
    uint32_t start;
    uint32_t end;
};

// An unknown name is not reported at the name itself: FOO fails at its end, 3 to 3, and FOO+1 on
// the "1" behind the operator, 4 to 5. IW1 and A65537 lie one past the last column and the last
// row, and fail in the same way as an unknown name.
const ParseFailure kFailures[] = {
    {"()", kParseEmptyBrackets, 0, 2},
    {"(1,2)", kParseListInBrackets, 3, 5},
    {"(,)", kParseListInBrackets, 1, 3},
    {"SUM()", kParseTooFewArguments, 5, 5},
    {"ABS(1,2)", kParseTooManyArguments, 8, 8},
    {"IF(A1,,2)", kParseUnexpectedEnd, 9, 9},
    {"NOSUCH(1)", kParseUnexpectedEnd, 9, 9},
    {"FOO", kParseUnexpectedEnd, 3, 3},
    {"FOO+1", kParseUnexpectedText, 4, 5},
    {"{1,2;3}", kParseArrayConstant, 7, 7}, // rows of different lengths
    {"{1,A1}", kParseUnexpectedText, 5, 6}, // an array holds constants only
    {"1)+2", kParseUnexpectedText, 2, 3},
    {"1+)", kParseUnopenedBracket, 2, 3},
    {"SUM(1", kParseUnclosedBracket, 5, 5},
    {"1+", kParseUnexpectedEnd, 2, 2},
    {"", kParseUnexpectedEnd, 0, 0},
    {"Nope!A1", kParseUnexpectedText, 5, 6},
    {"Sheet1!myName", kParseUnexpectedEnd, 13, 13},
    {"\"abc", kParseUnterminatedString, 0, 4},
    {"1+\"abc", kParseUnterminatedString, 2, 6},
    {"1e999", kParseBadNumber, 2, 2},
    {"A1:SUM(1)", kParseUnexpectedEnd, 9, 9},
    {"IW1", kParseUnexpectedEnd, 3, 3},
    {"A65537", kParseUnexpectedEnd, 6, 6},
    {"#BOGUS!", kParseUnexpectedText, 1, 2},
    {"1 2 (", kParseUnclosedBracket, 5, 5},
    {"[Book]Sheet1!A1", kParseUnexpectedText, 6, 7},
};

TEST_F(FormulaTextTest, ErrorKindsAndRanges) {
    for (const ParseFailure& c : kFailures) {
        SCOPED_TRACE(c.input);
        Parsed p;
        Parse(&p, Widen(c.input), sheet);
        // A syntax error is not a failed call, so code must stay kQelOk for each of these texts.
        ASSERT_EQ(p.code, kQelOk);
        EXPECT_EQ(p.error.kind, c.kind);
        EXPECT_EQ(p.error.start, c.start);
        EXPECT_EQ(p.error.end, c.end);
        // A refused text must leave no partly built formula behind for the caller to use or free.
        EXPECT_EQ(p.formula.nodes, nullptr);
    }
}

TEST_F(FormulaTextTest, LongStringConstantIsRefusedOnItsRange) {
    // 255 characters is the longest string constant accepted; 256 is the first length refused.
    for (size_t length : {255u, 256u, 1000u}) {
        // The string begins at offset 2, behind "1&", and its quotes count in the range. With 256
        // characters the text is 2 + 1 + 256 + 1 = 260 long, so the error runs from 2 to 260.
        std::u16string text = u"1&\"" + std::u16string(length, u'x') + u"\"";
        Parsed p;
        Parse(&p, text, sheet);
        ASSERT_EQ(p.code, kQelOk);
        if (length <= 255) {
            EXPECT_EQ(p.error.kind, 0u);
            continue;
        }
        EXPECT_EQ(p.error.kind, uint32_t(kParseUnexpectedText)) << length;
        EXPECT_EQ(p.error.start, 2u);
        EXPECT_EQ(p.error.end, text.size());
    }
}

TEST_F(FormulaTextTest, NodesOfTypicalFormulas) {
    Parsed p;
    Parse(&p, u"1+2*3", sheet);
    ASSERT_EQ(p.formula.nodeCount, 5);
    // Operands come before their operator, and the tighter one is built first: 1, 2, 3, then the
    // multiplication of 2 and 3, then the addition.
    const uint32_t types[] = {kNodeConstant, kNodeConstant, kNodeConstant, kNodeMultiply, kNodeAdd};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.formula.nodes[i].type, types[i]);

    Parsed power;
    // A leading minus binds tighter than the power sign, so this is (-2)^2 and the root is the
    // power. That is why the round trips print "(-2)^2" without brackets but keep them in
    // "-(2^2)".
    Parse(&power, u"-2^2", sheet);
    const FormulaNode* root = FormulaGetRootNode(&power.formula);
    ASSERT_EQ(root->type, uint32_t(kNodePower));
    EXPECT_EQ(FormulaNodeGetLeft(&power.formula, root)->type, uint32_t(kNodeNegate));

    Parsed refs;
    // A relative reference stores its distance from the formula's cell and an absolute one its
    // position from zero. From A1 the two agree, so B3 and $B$3 both hold column 1 and row 2 and
    // differ only in the flags.
    Parse(&refs, u"B3+$B$3", sheet, 0, 0);
    const CellRef& relative = refs.formula.nodes[0].ref;
    const CellRef& absolute = refs.formula.nodes[1].ref;
    EXPECT_EQ(relative.column, 1);
    EXPECT_EQ(relative.row, 2);
    EXPECT_TRUE(relative.rowRelative && relative.columnRelative);
    EXPECT_EQ(absolute.column, 1);
    EXPECT_EQ(absolute.row, 2);
    EXPECT_FALSE(absolute.rowRelative || absolute.columnRelative);
    // The same relative text entered lower down stores a negative offset.
    Parsed up;
    // Entered in C10, so A1 is nine rows up and two columns left.
    Parse(&up, u"A1", sheet, 9, 2);
    EXPECT_EQ(up.formula.nodes[0].ref.row, -9);
    EXPECT_EQ(up.formula.nodes[0].ref.column, -2);

    Parsed numbers;
    // The largest 32-bit signed integer still becomes an integer constant; one more no longer fits
    // and becomes a floating-point number.
    Parse(&numbers, u"2147483647+2147483648", sheet);
    EXPECT_EQ(numbers.formula.nodes[0].constant.value.type, uint32_t(kValueInt));
    EXPECT_EQ(numbers.formula.nodes[1].constant.value.type, uint32_t(kValueNumber));

    Parsed name;
    Parse(&name, u"myname", sheet);
    ASSERT_EQ(name.formula.nodeCount, 1);
    EXPECT_EQ(name.formula.nodes[0].type, uint32_t(kNodeName));
    // Names are found without regard to case and numbered from 1 in the order they were added.
    EXPECT_EQ(name.formula.nodes[0].name.index, 1);

    Parsed call;
    Parse(&call, u"SUM(1,2)", sheet);
    EXPECT_EQ(call.formula.nodeCount, 3); // the function's name node is gone
}

TEST_F(FormulaTextTest, SheetReferencesAddExternalSheetEntries) {
    size_t before = doc.ExternCount();
    Parsed p;
    Parse(&p, u"'Sheet 2'!A1+'Sheet 2'!B1+'Sheet1:Sheet3'!A1", sheet);
    ASSERT_EQ(p.error.kind, 0u);
    // Three references add only two entries, because the second use of 'Sheet 2' shares the first
    // one's entry.
    EXPECT_EQ(doc.ExternCount(), before + 2);
    EXPECT_EQ(p.formula.nodes[0].ref.sheet, doc.Sheet(1));
    // Node 2 is the first plus, so the reference over several sheets is node 3. It is held as a
    // constant containing a cell range, not as a cell reference node.
    const CellValue& range = p.formula.nodes[3].constant;
    ASSERT_EQ(range.cls, uint32_t(kCellRange));
    EXPECT_EQ(range.range->first.sheet, doc.Sheet(0));
    // The span follows the order of sheets in the workbook, so Sheet1:Sheet3 runs from position 0
    // to position 3 and includes the sheets between them.
    EXPECT_EQ(range.range->last.sheet, doc.Sheet(3));
}

TEST_F(FormulaTextTest, DecimalCommaLocale) {
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    locale.decimalSeparator = u',';
    locale.thousandsSeparator = u'.';
    Parsed p;
    Parse(&p, u"ROUND(1,5;0)+SUM(A1;B1)", sheet, 0, 0, &locale);
    ASSERT_EQ(p.error.kind, 0u);
    // The separators affect only reading and printing: "1,5" is stored as the number 1.5, so the
    // same formula prints in either style below.
    EXPECT_EQ(p.formula.nodes[0].constant.value.number, 1.5);
    EXPECT_EQ(Narrow(Print(&p.formula, sheet, 0, 0, &locale)), "=ROUND(1,5;0)+SUM(A1;B1)");
    EXPECT_EQ(Narrow(Print(&p.formula, sheet)), "=ROUND(1.5,0)+SUM(A1,B1)");
    // With a decimal comma only ";" separates arguments.
    Parsed comma;
    Parse(&comma, u"SUM(A1,B1)", sheet, 0, 0, &locale);
    EXPECT_EQ(comma.error.kind, uint32_t(kParseUnexpectedText));
    EngineLocaleFree(&locale);
}

TEST_F(FormulaTextTest, LocalizedFunctionNames) {
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    // Slot 4 belongs to SUM, as the print without a locale shows below. Only the name differs by
    // locale; the stored call keeps the function's number.
    locale.functionNames[4] = WStrDup(u"SUMME");
    Parsed p;
    Parse(&p, u"summe(1)", sheet, 0, 0, &locale);
    ASSERT_EQ(p.error.kind, 0u);
    EXPECT_EQ(Narrow(Print(&p.formula, sheet, 0, 0, &locale)), "=SUMME(1)");
    EXPECT_EQ(Narrow(Print(&p.formula, sheet)), "=SUM(1)");
    EngineLocaleFree(&locale);
}

TEST_F(FormulaTextTest, FunctionNamesFromLanguageResources) {
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    // Replaces the function names only. The separators and error names stay as the English setup
    // left them, which is why #N/A is typed and printed unchanged.
    ASSERT_EQ(EngineLocaleLoadFunctionNames(&locale, nullptr), kQelOk);
    Parsed p;
    Parse(&p, u"wenn(summe(1;2)>2;fehler.typ(#N/A);ABS(-1))", sheet, 0, 0, &locale);
    ASSERT_EQ(p.error.kind, 0u) << p.error.start << " " << Narrow(EngineLocaleFunctionName(&locale, 4, u"none"));
    // A decimal point: "," separates arguments in the printed text.
    EXPECT_EQ(Narrow(Print(&p.formula, sheet, 0, 0, &locale)), "=WENN(SUMME(1,2)>2,FEHLER.TYP(#N/A),ABS(-1))");
    EXPECT_EQ(Narrow(Print(&p.formula, sheet)), "=IF(SUM(1,2)>2,ERROR.TYPE(#N/A),ABS(-1))");
    // The English name is not the function's name in this language.
    Parsed english;
    Parse(&english, u"SUM(1)", sheet, 0, 0, &locale);
    // The same error kind as for a name that does not exist at all, such as NOSUCH(1).
    EXPECT_EQ(english.error.kind, uint32_t(kParseUnexpectedEnd));
    EngineLocaleFree(&locale);
}

TEST_F(FormulaTextTest, PrinterEdgeNodes) {
    // A relative reference one column left of column A wraps to IV; one row above row 1 to 65536.
    FormulaNode node{};
    node.type = kNodeCellRef;
    node.ref = CellRef{nullptr, -1, -1, 1, 1};
    // f points at the local node, so each assignment to node below changes what f prints. The node
    // is on the stack, so f must never be given to FormulaFree.
    Formula f{0, 1, &node, nullptr};
    EXPECT_EQ(Narrow(Print(&f, sheet, 0, 0)), "=IV65536");

    node = FormulaNode{};
    node.type = kNodeFunction;
    node.call.number = 400;
    // A function number without a name to print gives "?" and empty brackets; the print does not
    // fail.
    EXPECT_EQ(Narrow(Print(&f, sheet)), "=?()");

    // These nodes are zeroed apart from the type, so the external reference names no known sheet
    // and prints like the deleted areas.
    for (uint32_t type : {kNodeDeletedArea, kNodeDeletedArea3d, kNodeExternRef3d}) {
        node = FormulaNode{};
        node.type = type;
        EXPECT_EQ(Narrow(Print(&f, sheet)), "=#REF!");
    }

    // Cells and areas of another workbook, as the file stored their words (0x4000: the column is
    // relative, 0x8000: the row): the book's number and sheet names, else #REF!.
    const uint16_t one = doc.AddOtherBookExtern(1, u"AnotherSheet", u"AnotherSheet");
    const uint16_t span = doc.AddOtherBookExtern(12, u"Jan", u"Mar's");
    // Rows and columns count from zero and both flags sit in the column word. In the span case,
    // row 4 with column 0x8000 | 2 is $C5, because only the row is relative; row 9 with 0x4000 | 3
    // is D$10, because only the column is.
    struct OtherBookCase {
        uint16_t externSheet;
        uint16_t row, column, lastRow, lastColumn;
        uint8_t area;
        const char* text;
    } const otherBookCases[] = {
        {one, 0, 0, 1, 1, 1, "='[1]AnotherSheet'!$A$1:$B$2"},
        {one, 0, 0x4000 | 0x8000, 0, 0, 0, "='[1]AnotherSheet'!A1"},
        {one, 65535, 255, 0, 0, 0, "='[1]AnotherSheet'!$IV$65536"},
        {span, 4, 0x8000 | 2, 9, 0x4000 | 3, 1, "='[12]Jan:Mar''s'!$C5:D$10"},
        {uint16_t(span + 1), 0, 0, 0, 0, 0, "=#REF!"}, // an entry the workbook does not describe
    };
    for (const OtherBookCase& c : otherBookCases) {
        // Cleared for each case so that nothing from the previous reference shows through.
        node = FormulaNode{};
        node.type = kNodeExternRef3d;
        node.externRef = {c.externSheet, c.row, c.column, c.lastRow, c.lastColumn, c.area};
        EXPECT_EQ(Narrow(Print(&f, sheet)), c.text);
    }
    node = FormulaNode{};
    node.type = kNodeUnused;
    WCHAR* text = nullptr;
    // A node that cannot be printed makes the whole call fail and leaves text null, so the caller
    // has nothing to free.
    EXPECT_EQ(FormulaToText(sheet, 0, 0, &f, &text, nullptr), generalErrUnknownError);
    EXPECT_EQ(text, nullptr);

    // An external name scoped to a sheet whose name holds an apostrophe.
    DefinedName scoped{doc.Sheet(2), const_cast<WCHAR*>(u"Local"), Formula{}};
    node = FormulaNode{};
    node.type = kNodeExternName;
    node.externName.record = &scoped;
    EXPECT_EQ(Narrow(Print(&f, sheet)), "='It''s'!Local");

    Formula empty{};
    // A formula without nodes is an error of its own, not an empty text.
    EXPECT_EQ(FormulaToText(sheet, 0, 0, &empty, &text, nullptr), generalErrNULLPointer);
}

TEST_F(FormulaTextTest, ColumnLetters) {
    // Letters have no zero digit, so each length starts afresh: 26 single letters and 676 pairs
    // make 702 columns before AAA, and 17576 triples more put AAAA at 18278. The conversion itself
    // does not stop at IV, the last column the parser accepts.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {255, "IV"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {18277, "ZZZ"}, {18278, "AAAA"}};
    for (auto& [column, letters] : cases) {
        WBuf b{};
        ASSERT_EQ(WBufInit(&b), kQelOk);
        ASSERT_EQ(ColumnLettersAppend(&b, column), kQelOk);
        EXPECT_EQ(Narrow(std::u16string(b.data, b.length)), letters) << column;
        WBufFree(&b);
    }
}

TEST_F(FormulaTextTest, OutOfMemoryWhileParsingIsTheMemoryError) {
    // The body returns the first engine error, from parser or printer, and frees what it obtained,
    // so it leaves nothing behind when it is run again with another allocation failing.
    RunWithFailures([&](ScopedFailingPool&) -> QelError {
        FormulaParseError error{};
        // One text that needs a range, a string, nested calls, a defined name and a reference to
        // another sheet, so that failures can strike in each of these paths.
        Formula f{};
        QelError e = FormulaParseText(u"SUM(A1:B2,\"text\",IF(myName>1,'Sheet 2'!A1,2))&\"x\"", nullptr, sheet, 0,
                                      0, &error, &f);
        if (e) {
            // Running out of memory must arrive as the returned code alone; a syntax error set as
            // well would blame the user's text.
            EXPECT_EQ(error.kind, 0u);
            return e;
        }
        EXPECT_EQ(error.kind, 0u) << "a failed allocation was reported as a syntax error";
        WCHAR* text = nullptr;
        e = FormulaToText(sheet, 0, 0, &f, &text, nullptr);
        FormulaFree(&f, 1);
        if (text) EngineFree(text);
        return e;
    });
}

TEST_F(FormulaTextTest, DeepNestingFailsCleanly) {
    // Far beyond the nesting the parser takes. The refusal must be an ordinary error in
    // error.kind, with code still kQelOk, and not a crash from recursion; 100 levels must still
    // work.
    std::u16string deep(5000, u'(');
    deep += u"1";
    deep += std::u16string(5000, u')');
    Parsed p;
    Parse(&p, deep, sheet);
    EXPECT_EQ(p.code, kQelOk);
    EXPECT_NE(p.error.kind, 0u);
    std::u16string shallow = std::u16string(100, u'(') + u"1" + std::u16string(100, u')');
    Parsed q;
    Parse(&q, shallow, sheet);
    EXPECT_EQ(q.error.kind, 0u);
    // Brackets that change nothing leave no trace in the formula.
    EXPECT_EQ(Narrow(Print(&q.formula, sheet)), "=1");
}

// Long left-grouped and postfix chains print as text the parser reads back to the same formula: a
// chain of a thousand "%" once printed as nested brackets deeper than the parser takes.
TEST_F(FormulaTextTest, LongChainsPrintAsTheyParse) {
    std::u16string percents = u"1" + std::u16string(1000, u'%');
    std::u16string concatenation = u"\"a\"";
    for (int i = 1; i < 10000; ++i) concatenation += u"&\"a\"";
    std::u16string sums = u"A1";
    // Odd steps append "-B2" and even ones "+A1", giving A1-B2+A1 and so on, a chain grouped to
    // the left that needs no brackets.
    for (int i = 1; i < 3000; ++i) sums += i % 2 ? u"-B2" : u"+A1";
    for (const std::u16string* text : {&percents, &concatenation, &sums}) {
        // Only the first 12 characters and the length go into the trace, since the longest text
        // has 39,999 characters.
        SCOPED_TRACE(Narrow(text->substr(0, 12)) + "... of " + std::to_string(text->size()));
        Parsed p;
        Parse(&p, *text, sheet);
        ASSERT_EQ(p.code, kQelOk);
        ASSERT_EQ(p.error.kind, 0u) << "at " << p.error.start;
        const std::u16string printed = Print(&p.formula, sheet);
        EXPECT_EQ(printed, u"=" + *text);
        Parsed again;
        Parse(&again, printed.substr(1), sheet);
        ASSERT_EQ(again.error.kind, 0u) << "at " << again.error.start;
        // Equal text alone would not show that the structure survived; the node counts must agree
        // too, for example 1001 for the thousand percent signs.
        EXPECT_EQ(again.formula.nodeCount, p.formula.nodeCount);
    }
}

// A formula of 10,000 short strings (40,000 characters) parses on a small heap, and parsing it
// again and again takes no more: each string once held a copy of the whole text after it.
TEST(FormulaTextMemoryTest, LongFormulaParsesOnASmallHeap) {
    std::u16string text = u"\"a\"";
    for (int i = 1; i < 10000; ++i) text += u"&\"a\"";
    BudgetAllocator budget;
    // Eight megabytes is ample for the nodes but not for copies of the remaining text: 10,000
    // strings times about 20,000 characters of two bytes would need some 400 megabytes.
    budget.limit = 8u << 20;
    EngineAllocator host = BudgetAllocatorMake(&budget);
    MemPool* pool = nullptr;
    ASSERT_EQ(MemPoolCreate(&host, &pool), kQelOk);
    // From here the engine allocates from the budgeted pool, so the parser's use shows up in
    // budget.
    MemPool* previous = EngineTestHostSetPool(pool);
    size_t peakOnce = 0;
    for (int round = 0; round < 20; ++round) {
        FormulaParseError error{};
        Formula f{};
        // No sheet is passed, which is enough for a formula without references or names.
        ASSERT_EQ(FormulaParseText(text.c_str(), nullptr, nullptr, 0, 0, &error, &f), kQelOk) << round;
        ASSERT_EQ(error.kind, 0u);
        // 10,000 strings and the 9,999 operators that join them.
        EXPECT_EQ(f.nodeCount, 19999);
        FormulaFree(&f, 1);
        // The first round sets the mark. Later rounds must fit into the memory it freed, so a leak
        // or growing fragmentation shows as a higher peak.
        if (round == 0) peakOnce = budget.peak;
    }
    EXPECT_EQ(budget.peak, peakOnce) << "parsing again raised the peak";
    // The earlier pool has to be back in place before this one is destroyed, or later allocations
    // would go to a dead pool.
    EngineTestHostSetPool(previous == EngineTestHostPool() ? nullptr : previous);
    MemPoolDestroy(&pool);
    // Checked after the pool is gone, so it covers the pool's own memory as well as the formulas.
    EXPECT_EQ(budget.used, 0u);
}

// Without a test table the parser and printer go through the workbook's own document interface.
TEST(FormulaTextDocumentTest, InMemoryWorkbook) {
    MemoryFile swap;
    EngineHost host{};
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    Document* doc = nullptr;
    ASSERT_EQ(DocumentOpen(&host, &doc, 1, &locale, 1, nullptr), kQelOk);
    Sheet* first = DocumentGetSheet(doc, 0);
    Parsed p;
    Parse(&p, u"Sheet2!B3*2+'Sheet3'!A1:B2", first, 0, 0, &locale);
    ASSERT_EQ(p.error.kind, 0u);
    // The sheet name resolves to the document's own sheet object, here the second sheet.
    EXPECT_EQ(p.formula.nodes[0].ref.sheet, DocumentGetSheet(doc, 1));
    EXPECT_EQ(Narrow(Print(&p.formula, first, 0, 0, &locale)), "='Sheet2'!B3*2+'Sheet3'!A1:B2");
    Parsed unknown;
    Parse(&unknown, u"Nope!A1", first, 0, 0, &locale);
    EXPECT_EQ(unknown.error.kind, uint32_t(kParseUnexpectedText));
    // Freed while the document is still open. The destructor of p calls FormulaFree again at the
    // end of the test, so this call must leave the formula empty.
    FormulaFree(&p.formula, 1);
    DocumentClose(doc);
    // Freed after the document, which was opened with this locale.
    EngineLocaleFree(&locale);
}

} // namespace

}  // namespace formula_text_test
