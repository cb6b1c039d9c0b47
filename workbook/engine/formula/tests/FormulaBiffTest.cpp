// BIFF8 formula tokens: formula text -> tokens -> text over a table of formulas (operators,
// references in every form, 3-D references through the external-sheet table, names, every
// function at its argument counts); token layouts the .xls format fixes; IF and CHOOSE jump
// tables; array constants; shared formulas; damaged token streams; the writer's capacity; and
// out of memory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "workbook/engine/CellValue.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaBiff.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/FormulaText.h"
#include "workbook/engine/formula/FunctionTable.h"
#include "workbook/engine/formula/tests/TestDocument.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace formula_biff_test {

namespace {

using Bytes = std::vector<uint8_t>;

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

// Write and Read are inverse halves of a round trip and need the same row and column: a parsed
// relative reference is an offset from its cell, so another position prints other addresses. Both
// use the same document, because tokens name sheets and defined names by number.
class FormulaBiffTest : public ::testing::Test {
protected:
    // The sheet order is part of the expectations: TokenLayouts wants external-sheet entry 1 for
    // 'Sheet 2'. The names with a space and an apostrophe force quoting, and the apostrophe has to
    // be doubled in formula text.
    TestDocument doc{{u"Sheet1", u"Sheet 2", u"It's", u"Sheet3"}};
    void* sheet = doc.Sheet(0);
    // Working storage that successive FormulaFromBiff calls reuse. A large formula can take its
    // node array away, after which scratch.nodes is null until a later read.
    FormulaBiffScratch scratch{};
    void SetUp() override {
        FormulaBiffScratchInit(&scratch);
        // Tokens refer to names by a number counted from 1 in the order added, so myName is 1 and
        // Other is 2; the ptgNameX test relies on it.
        doc.AddName(u"myName");
        doc.AddName(u"Other");
    }
    // OutOfMemory has already freed the scratch by the time this runs, so FormulaBiffScratchFree
    // has to accept a second call.
    void TearDown() override { FormulaBiffScratchFree(&scratch); }

    // Parses text at (row, column) and writes it; empty on failure.
    Bytes Write(const std::u16string& text, int32_t row, int32_t column, uint32_t kind, uint32_t* cce) {
        FormulaParseError error{};
        Formula f{};
        // The column comes before the row here and in FormulaFromBiff, while FormulaToBiff and
        // FormulaToText take the row first. Swapping them goes unnoticed at (0, 0) but not at (10,
        // 5).
        EXPECT_EQ(FormulaParseText(text.c_str(), nullptr, sheet, column, row, &error, &f), kQelOk);
        EXPECT_EQ(error.kind, 0u) << Narrow(text);
        Bytes out(4096);
        uint32_t total = 0;
        QelError e = FormulaToBiff(&doc, out.data(), uint32_t(out.size()), cce, &total, sheet, row, column, &f, kind, 0);
        FormulaFree(&f, 1);
        EXPECT_EQ(e, kQelOk) << Narrow(text);
        // total covers the tokens and the array constant data after them, while cce counts the
        // tokens alone. Callers need both numbers to split the bytes again.
        out.resize(e ? 0 : total);
        return out;
    }

    // Reads tokens at (row, column) and prints them; "<code>" on failure.
    std::string Read(const Bytes& bytes, uint32_t cce, int32_t row, int32_t column, int* notComputable = nullptr) {
        Formula f{};
        int flag = 0;
        // The first cce bytes are tokens and the rest is array data, so cce must not exceed
        // bytes.size(), or the unsigned subtraction wraps.
        QelError e = FormulaFromBiff(&doc, &doc, bytes.data(), cce, uint32_t(bytes.size()) - cce, column, row, &scratch,
                                     &f, &flag);
        // Stored before the error check, so the caller gets the flag even when reading or printing
        // fails.
        if (notComputable) *notComputable = flag;
        if (e) return "<" + std::to_string(e) + ">";
        WCHAR* text = nullptr;
        e = FormulaToText(sheet, row, column, &f, &text, nullptr);
        // Freed before the print result is looked at, so both outcomes release the nodes.
        FormulaFree(&f, 1);
        if (e) return "<print " + std::to_string(e) + ">";
        std::string out = Narrow(text);
        EngineFree(text);
        return out;
    }
};

// The printed text must equal the entry with "=" in front, so each entry has to be spelled the way
// the printer spells it: quotes around 'Sheet 2', no extra spaces, and only parentheses that are
// meant to survive. 65535 and 65536 sit on both sides of the largest value a 16-bit integer token
// holds.
const char16_t* const kFormulas[] = {
    u"1+2*3", u"(1+2)*3", u"1-(2-3)", u"2^3^2", u"(2^3)^2", u"-2^2", u"-(2^2)", u"(1+2)%", u"-A1%", u"+1",
    u"1&2=3", u"1&(2=3)", u"1=2", u"1<>2", u"1<=2", u"1>=2", u"1<2", u"1>2", u"A1 B1", u"-A1 B1",
    u"\"text\"&\"\"", u"\"wide \u20AC\"", u"TRUE", u"FALSE", u"#N/A", u"#DIV/0!+#REF!", u"1.5", u"7", u"70000",
    u"65535", u"65536", u"2147483648", u"0.1", u"A1", u"$A$1", u"A$1", u"$A1", u"IV65536", u"A1:B2",
    u"$A$1:$B$2", u"A:C", u"$A:$C", u"1:5", u"$1:$5", u"'Sheet 2'!A1", u"'Sheet 2'!A1:B2", u"'It''s'!B3",
    u"'Sheet1:Sheet3'!A1", u"'Sheet1:Sheet3'!A1:C3", u"#REF!A1", u"myName", u"myName+Other*2",
    u"IF(A1>0,\"pos\",IF(A1<0,\"neg\",\"zero\"))", u"SUM(A1:B2,'Sheet 2'!C3,myName)", u"ROUND(1.25,1)",
    u"INDEX(A1:C3,2,2)", u"NPV(0.1,A1:A5,B1)", u"CHOOSE(2,\"a\",\"b\",\"c\")",
    u"SUM(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30)",
};

TEST_F(FormulaBiffTest, TextTokensTextRoundTrips) {
    for (const char16_t* text : kFormulas) {
        SCOPED_TRACE(Narrow(text));
        // At (0, 0) a relative offset and the absolute row and column are the same number, so
        // confusing them would pass. At (10, 5) A1 is ten rows up and five columns left, which
        // tells them apart.
        for (auto [row, column] : {std::pair{0, 0}, std::pair{10, 5}}) {
            uint32_t cce = 0;
            Bytes bytes = Write(text, row, column, kBiffCellFormula, &cce);
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(Read(bytes, cce, row, column), "=" + Narrow(text));
        }
    }
}

TEST_F(FormulaBiffTest, EveryFunctionRoundTrips) {
    for (uint32_t i = 0; i < FunctionTableCount; ++i) {
        const FunctionTableEntry& e = FunctionTable[i];
        // Entries with a negative MinArgs are left out; the rest are written once with the fewest
        // and once with the most arguments.
        if (e.MinArgs < 0) continue;
        for (int32_t count : {e.MinArgs, e.MaxArgs}) {
            std::u16string text = std::u16string(e.Name) + u"(";
            // Only the arguments after the first get a comma, so a count of 0 gives "NAME()" and 2
            // gives "NAME(A1,A1)".
            for (int32_t a = 0; a < count; ++a) text += a ? u",A1" : u"A1";
            text += u")";
            uint32_t cce = 0;
            Bytes bytes = Write(text, 0, 0, kBiffCellFormula, &cce);
            ASSERT_FALSE(bytes.empty()) << Narrow(text);
            // The function token: ptgFunc with the number for fixed counts, ptgFuncVar with the
            // count before the number otherwise.
            bool fixed = (e.Flags & FnFixedCount) != 0;
            ASSERT_GE(cce, fixed ? 3u : 4u);
            // The call is the last token, so it is found from the end: three bytes for ptgFunc
            // (code, 16-bit number) and four for ptgFuncVar (code, count, 16-bit number).
            uint8_t raw = bytes[cce - (fixed ? 3 : 4)];
            // Folds the operand class out of the code, since it depends on what the function
            // returns: 0x41 and 0x61 both become 0x21, and 0x42 becomes 0x22.
            uint8_t token = (raw & 0x40) ? uint8_t((raw & 0x3F) | 0x20) : uint8_t(raw & 0x3F);
            EXPECT_EQ(token, fixed ? 0x21 : 0x22) << Narrow(text);
            if (!fixed) {
                EXPECT_EQ(bytes[cce - 3], count);
            }
            // The number is stored low byte first and equals the function's index in
            // FunctionTable, so reordering the table would change the files written.
            EXPECT_EQ(bytes[cce - 2] | (bytes[cce - 1] << 8), int(i));
            int notComputable = 0;
            EXPECT_EQ(Read(bytes, cce, 0, 0, &notComputable), "=" + Narrow(text));
            // A function without an implementation still reads and prints; the reader only raises
            // the flag.
            EXPECT_EQ(notComputable, e.Implementation == nullptr);
        }
    }
}

TEST_F(FormulaBiffTest, TokenLayouts) {
    struct Case {
        const char16_t* text;
        Bytes tokens;
    };
    // A reference is a 16-bit row, a column byte and a byte whose 0xC0 bits mark row and column as
    // relative: B3 ends in 1, 0xC0 and $B$3 in 1, 0. The operand class shows in the code, 0x24 for
    // the reference SUM takes and 0x44 for a cell whose value is wanted.
    const Case cases[] = {
        {u"1>2", {0x1E, 1, 0, 0x1E, 2, 0, 0x0D}},
        {u"1<>2", {0x1E, 1, 0, 0x1E, 2, 0, 0x0E}},
        {u"7", {0x1E, 7, 0}},
        {u"(1+2)*3", {0x1E, 1, 0, 0x1E, 2, 0, 0x03, 0x15, 0x1E, 3, 0, 0x05}},
        {u"ROUND(1,2)", {0x1E, 1, 0, 0x1E, 2, 0, 0x41, 27, 0}},
        {u"SUM(B3)", {0x24, 2, 0, 1, 0xC0, 0x42, 1, 4, 0}},
        {u"$B$3", {0x44, 2, 0, 1, 0}},
        {u"TRUE", {0x1D, 1}},
        {u"#N/A", {0x1C, 42}},
        {u"\"ab\"", {0x17, 2, 0, 'a', 'b'}},
        {u"'Sheet 2'!A1", {0x5A, 1, 0, 0, 0, 0, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        uint32_t cce = 0;
        Bytes bytes = Write(c.text, 0, 0, kBiffCellFormula, &cce);
        EXPECT_EQ(bytes, c.tokens);
        EXPECT_EQ(cce, c.tokens.size());
    }
    // 70000 does not fit ptgInt.
    uint32_t cce = 0;
    Bytes big = Write(u"70000", 0, 0, kBiffCellFormula, &cce);
    // One code byte plus an eight-byte double; ptgInt would have taken three bytes.
    ASSERT_EQ(big.size(), 9u);
    EXPECT_EQ(big[0], 0x1F);
}

TEST_F(FormulaBiffTest, SharedFormulasUseOffsets) {
    uint32_t cce = 0;
    // Entered in C5 (row 4, column 2): B3 is one column left and two rows up.
    Bytes bytes = Write(u"B3+SUM(A1:B2)", 4, 2, kBiffSharedFormula, &cce);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], 0x4C); // ptgRefN in the value class
    EXPECT_EQ(int16_t(bytes[1] | (bytes[2] << 8)), -2);
    EXPECT_EQ(int8_t(bytes[3]), -1);
    EXPECT_EQ(bytes[4], 0xC0);
    // The area inside SUM is ptgAreaN in the reference class, unlike the value class of the single
    // cell before it.
    EXPECT_EQ(bytes[5], 0x2D);
    // Read against another cell, the references move with it.
    EXPECT_EQ(Read(bytes, cce, 14, 3), "=C13+SUM(B11:C12)");
}

TEST_F(FormulaBiffTest, IfAndChooseJumpTables) {
    // =IF(A1,1,2) as the .xls format stores it.
    const Bytes ifTokens = {0x44, 0, 0, 0, 0xC0, 0x19, 0x02, 7, 0, 0x1E, 1, 0, 0x19, 0x08, 10, 0,
                            0x1E, 2, 0, 0x19, 0x08, 3, 0, 0x42, 3, 1, 0};
    // Distances count from the end of the jump token. The 7 skips the true branch (3 bytes) and
    // its goto (4) to reach the false branch. A goto holds one less than the distance past the
    // function token: 3 + 4 + 4 - 1 = 10 for the first, 4 - 1 = 3 for the second.
    EXPECT_EQ(Read(ifTokens, uint32_t(ifTokens.size()), 0, 0), "=IF(A1,1,2)");
    // =CHOOSE(2,"a","b")
    const Bytes chooseTokens = {0x1E, 2, 0, 0x19, 0x04, 2, 0, 8, 0, 16, 0, 20, 0, 0x17, 1, 0, 'a',
                                0x19, 0x08, 8, 0, 0x17, 1, 0, 'b', 0x19, 0x08, 3, 0, 0x42, 3, 100, 0};
    EXPECT_EQ(Read(chooseTokens, uint32_t(chooseTokens.size()), 0, 0), "=CHOOSE(2,\"a\",\"b\")");
    // An IF whose true branch is an array constant takes that array's data from after the tokens.
    const Bytes arrayIf = {0x1D, 1, 0x19, 0x02, 12, 0, 0x60, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x08, 10, 0,
                           0x1E, 2, 0, 0x19, 0x08, 3, 0, 0x42, 3, 1, 0,
                           // data: 1 column, 1 row, the number 4
                           0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10, 0x40};
    // 29 is the token length; the other 12 bytes are data. The IF jump of 12 counts the 8-byte
    // array token and the 4-byte goto, not the array's data, which lies outside the token stream.
    EXPECT_EQ(Read(arrayIf, 29, 0, 0), "=IF(TRUE,{4},2)");
}

TEST_F(FormulaBiffTest, ArrayConstantsRoundTrip) {
    // ={1.5,"x";TRUE,#DIV/0!}+{7}: two arrays, their data in token order.
    Bytes tokens = {0x60, 0, 0, 0, 0, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0, 0, 0x03};
    // The header stores columns minus one in a byte and rows minus one in 16 bits, so 1, 1, 0
    // means two by two. The elements follow row by row, each led by a type byte.
    Bytes data = {1, 1, 0};
    double x = 1.5;
    data.push_back(1);
    data.insert(data.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 8);
    // A string element is type 2, a 16-bit length, a byte that is 0 for one-byte characters, and
    // the characters.
    data.insert(data.end(), {2, 1, 0, 0, 'x'});
    // Booleans (type 4) and errors (type 16) are padded to eight bytes after the type, the size of
    // a number. Without the padding the next element would be read from the wrong place.
    data.insert(data.end(), {4, 1, 0, 0, 0, 0, 0, 0, 0});
    data.insert(data.end(), {16, 7, 0, 0, 0, 0, 0, 0, 0});
    x = 7;
    // Header of the second array, one by one, together with the type byte of its only number.
    data.insert(data.end(), {0, 0, 0, 1});
    data.insert(data.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 8);
    Bytes all = tokens;
    all.insert(all.end(), data.begin(), data.end());
    const std::string printed = "={1.5,\"x\";TRUE,#DIV/0!}+{7}";
    ASSERT_EQ(Read(all, uint32_t(tokens.size()), 0, 0), printed);
    // Nodes back to tokens and once more to text.
    Formula f{};
    int flag = 0;
    ASSERT_EQ(FormulaFromBiff(&doc, &doc, all.data(), uint32_t(tokens.size()), uint32_t(data.size()), 0, 0, &scratch, &f,
                              &flag),
              kQelOk);
    Bytes again(512);
    uint32_t cce = 0, total = 0;
    ASSERT_EQ(FormulaToBiff(&doc, again.data(), uint32_t(again.size()), &cce, &total, sheet, 0, 0, &f,
                            kBiffCellFormula, 0),
              kQelOk);
    FormulaFree(&f, 1);
    again.resize(total);
    // Two 8-byte array tokens and one operator make 17 bytes; the array data must be counted in
    // total and not in cce.
    EXPECT_EQ(cce, tokens.size());
    EXPECT_EQ(Read(again, cce, 0, 0), printed);
}

TEST_F(FormulaBiffTest, SharedAndArrayFormulaMembers) {
    SharedFormula shared{};
    shared.flags = 0;
    shared.anchorRow = 3;
    // A shared formula is looked up by its anchor cell and an array formula by its first cell, so
    // the tokens below carry (3, 1) and (7, 2).
    shared.anchorColumn = 1;
    SharedFormula array{};
    array.flags = 1;
    array.firstRow = 7;
    array.firstColumn = 2;
    doc.AddShared(&shared);
    doc.AddShared(&array);
    int flag = 0;
    EXPECT_EQ(Read({0x01, 3, 0, 1, 0}, 5, 5, 1, &flag).substr(0, 1), "<"); // body empty: prints nothing
    Formula f{};
    const Bytes member = {0x01, 3, 0, 1, 0};
    ASSERT_EQ(FormulaFromBiff(&doc, &doc, member.data(), 5, 0, 1, 5, &scratch, &f, &flag), kQelOk);
    ASSERT_EQ(f.nodeCount, 1);
    // The node points at the caller's record instead of a copy, so FormulaFree must leave that
    // record alone: here it is a local variable.
    EXPECT_EQ(f.nodes[0].shared, &shared);
    EXPECT_EQ(flag, 0);
    FormulaFree(&f, 1);
    const Bytes arrayMember = {0x01, 7, 0, 2, 0};
    ASSERT_EQ(FormulaFromBiff(&doc, &doc, arrayMember.data(), 5, 0, 3, 8, &scratch, &f, &flag), kQelOk);
    // Membership in an array formula raises the not-computable flag; membership in a shared
    // formula left it at 0 above.
    EXPECT_EQ(flag, 1);
    Bytes out(16);
    uint32_t cce = 0, total = 0;
    ASSERT_EQ(FormulaToBiff(&doc, out.data(), 16, &cce, &total, sheet, 8, 3, &f, kBiffCellFormula, 0), kQelOk);
    out.resize(total);
    // The token names the array's first cell (7, 2), not the cell (8, 3) the formula was written
    // from.
    EXPECT_EQ(out, arrayMember);
    FormulaFree(&f, 1);
    const Bytes missing = {0x01, 9, 0, 9, 0};
    EXPECT_EQ(FormulaFromBiff(&doc, &doc, missing.data(), 5, 0, 0, 0, &scratch, &f, &flag), sheetErrCircularReadOnly);
}

TEST_F(FormulaBiffTest, ExternalNamesAndUnresolvedSheets) {
    // ptgNameX through entry 0, which names the workbook itself.
    EXPECT_EQ(Read({0x39, 0, 0, 2, 0, 0, 0}, 7, 0, 0), "=Other");
    // Only two names exist, so number 9 is refused instead of being printed as an error value.
    EXPECT_EQ(Read({0x39, 0, 0, 9, 0, 0, 0}, 7, 0, 0), "<" + std::to_string(sheetErrCircularReadOnly) + ">");
    // A 3-D reference through an entry the table does not have keeps its fields and writes back.
    const Bytes unresolved = {0x5A, 50, 0, 4, 0, 2, 0xC0};
    EXPECT_EQ(Read(unresolved, 7, 0, 0), "=#REF!");
    Formula f{};
    int flag = 0;
    ASSERT_EQ(FormulaFromBiff(&doc, &doc, unresolved.data(), 7, 0, 0, 0, &scratch, &f, &flag), kQelOk);
    Bytes out(16);
    uint32_t cce = 0, total = 0;
    ASSERT_EQ(FormulaToBiff(&doc, out.data(), 16, &cce, &total, sheet, 0, 0, &f, kBiffCellFormula, 0), kQelOk);
    out.resize(total);
    // The text shows only #REF!, yet entry 50, row 4, column 2 and the relative flags all survive,
    // so saving does not lose a reference the reader could not resolve.
    EXPECT_EQ(out, unresolved);
    FormulaFree(&f, 1);
}

TEST_F(FormulaBiffTest, DamagedTokensAreRefused) {
    const int unsupported = int(sheetErrCircularReadOnly);
    // A valid stream leaves exactly one operand, so both a shortage and a surplus are refused.
    // Function numbers are low byte first: 124, 1 is 124 + 256 = 380.
    const std::pair<const char*, Bytes> cases[] = {
        {"ptgRefErr3d", {0x3C, 0, 0, 0, 0, 0, 0}},
        {"ptgUnion", {0x1E, 1, 0, 0x1E, 2, 0, 0x10}},
        {"ptgTbl", {0x02, 0, 0, 0, 0}},
        {"operator without operands", {0x03}},
        {"one operand for two", {0x1E, 1, 0, 0x03}},
        {"two operands left", {0x1E, 1, 0, 0x1E, 2, 0}},
        {"function with missing arguments", {0x1E, 1, 0, 0x41, 27, 0}},
        {"function 255", {0x42, 0, 255, 0}},
        {"function 380", {0x42, 0, 124, 1}},
        {"truncated number", {0x1F, 0, 0, 0}},
        {"string past the end", {0x17, 200, 0, 'a'}},
        {"wide string past the end", {0x17, 2, 1, 'a', 0, 'b'}},
        {"IF jump past the end", {0x1D, 1, 0x19, 0x02, 200, 0, 0x1E, 1, 0}},
        {"CHOOSE table past the end", {0x1E, 1, 0, 0x19, 0x04, 100, 0, 0, 0}},
        {"CHOOSE of none", {0x1E, 1, 0, 0x19, 0x04, 0, 0, 0, 0, 0x42, 1, 100, 0}},
        {"unknown attribute", {0x1E, 1, 0, 0x19, 0x20, 0, 0}},
        {"array without data", {0x60, 0, 0, 0, 0, 0, 0, 0}},
        {"missing name", {0x23, 9, 0, 0, 0}},
    };
    for (auto& [what, bytes] : cases) {
        Formula f{};
        int flag = 0;
        EXPECT_EQ(int(FormulaFromBiff(&doc, &doc, bytes.data(), uint32_t(bytes.size()), 0, 0, 0, &scratch, &f, &flag)),
                  unsupported)
            << what;
        // A refused stream hands back no nodes, so there is nothing to free here even when the
        // damage comes after several good tokens.
        EXPECT_EQ(f.nodes, nullptr) << what;
    }
    // An array whose element counts claim more than the data holds.
    Bytes claim = {0x60, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 1};
    Formula f{};
    int flag = 0;
    // The header claims 255 + 1 columns and 65535 + 1 rows, over 16 million elements, with a
    // single byte of data left after it.
    EXPECT_EQ(int(FormulaFromBiff(&doc, &doc, claim.data(), 8, 4, 0, 0, &scratch, &f, &flag)), unsupported);
}

TEST_F(FormulaBiffTest, TruncatedAndRandomStreamsNeverReadPastTheirBytes) {
    uint32_t cce = 0;
    Bytes whole = Write(u"IF(A1>0,SUM('Sheet 2'!A1:B2,myName),\"no\")&CHOOSE(2,1,2)", 0, 0, kBiffCellFormula, &cce);
    ASSERT_FALSE(whole.empty());
    for (uint32_t n = 0; n < whole.size(); ++n) {
        // Each prefix is copied to a block of exactly its size, so a read past it is caught.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
        memcpy(copy.get(), whole.data(), n);
        Formula f{};
        int flag = 0;
        QelError e = FormulaFromBiff(&doc, &doc, copy.get(), n, 0, 0, 0, &scratch, &f, &flag);
        // A prefix may be a whole formula by itself: the first five bytes are just the reference
        // A1. Success is therefore allowed, but no error other than the refusal is.
        EXPECT_TRUE(e == kQelOk || e == sheetErrCircularReadOnly) << n;
        FormulaFree(&f, 1);
    }
    // The fixed seed gives the same streams on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        uint32_t n = random() % 40;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
        // Values below 0x80 keep every byte within the range of the token codes, including the
        // three operand classes, so more streams get past the first token.
        for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(random() % 0x80);
        // The split between tokens and array data falls anywhere from 0 to n, so either part can
        // be empty.
        uint32_t cceRandom = n ? random() % (n + 1) : 0;
        Formula f{};
        int flag = 0;
        QelError e = FormulaFromBiff(&doc, &doc, bytes.get(), cceRandom, n - cceRandom, 3, 3, &scratch, &f, &flag);
        EXPECT_TRUE(e == kQelOk || e == sheetErrCircularReadOnly) << round;
        if (!e && f.nodeCount) {
            WCHAR* text = nullptr;
            // Printing may fail for a formula that was read; the text is not compared, only
            // released when there is one.
            if (FormulaToText(sheet, 3, 3, &f, &text, nullptr) == kQelOk) EngineFree(text);
        }
        FormulaFree(&f, 1);
    }
}

TEST_F(FormulaBiffTest, WriterRefusesWhatDoesNotFit) {
    FormulaParseError error{};
    Formula f{};
    ASSERT_EQ(FormulaParseText(u"SUM(A1:B2,\"some text\",'Sheet 2'!C3)*2", nullptr, sheet, 0, 0, &error, &f), kQelOk);
    Bytes big(256);
    uint32_t cce = 0, total = 0;
    ASSERT_EQ(FormulaToBiff(&doc, big.data(), 256, &cce, &total, sheet, 0, 0, &f, kBiffCellFormula, 0), kQelOk);
    for (uint32_t capacity = 0; capacity < total; ++capacity) {
        // The buffer is larger than the capacity passed in, and the 0xAA fill reveals a write at
        // or beyond that capacity.
        Bytes buffer(total + 16, 0xAA);
        // Starting at 99 shows that the writer itself sets both lengths to 0 when it fails.
        uint32_t c = 99, t = 99;
        EXPECT_EQ(FormulaToBiff(&doc, buffer.data(), capacity, &c, &t, sheet, 0, 0, &f, kBiffCellFormula, 0),
                  generalErrBufferTooSmall);
        for (size_t i = capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << capacity;
        EXPECT_EQ(c, 0u);
        EXPECT_EQ(t, 0u);
    }
    FormulaFree(&f, 1);
}

TEST_F(FormulaBiffTest, LargeFormulasTakeTheScratchArrayOver) {
    // n ones joined by n - 1 additions make 2n - 1 nodes: 299 for 150 and 301 for 151, one on each
    // side of the 300-node limit.
    for (int ones : {150, 151}) {
        std::u16string text = u"1";
        for (int i = 1; i < ones; ++i) text += u"+1";
        uint32_t cce = 0;
        Bytes bytes = Write(text, 0, 0, kBiffCellFormula, &cce);
        Formula f{};
        int flag = 0;
        ASSERT_EQ(FormulaFromBiff(&doc, &doc, bytes.data(), cce, 0, 0, 0, &scratch, &f, &flag), kQelOk);
        FormulaNode* before = scratch.nodes;
        ASSERT_EQ(f.nodeCount, 2 * ones - 1);
        if (f.nodeCount >= 300) {
            // The large formula now owns the array, so the scratch must have let go of it;
            // otherwise both would free the same block.
            EXPECT_EQ(scratch.nodes, nullptr);
        } else {
            // A small formula gets its own copy, and the scratch keeps its array for the next
            // read.
            EXPECT_NE(f.nodes, before);
        }
        FormulaFree(&f, 1);
        // The next formula gets a fresh scratch array when the last one was taken.
        ASSERT_EQ(FormulaFromBiff(&doc, &doc, bytes.data(), cce, 0, 0, 0, &scratch, &f, &flag), kQelOk);
        FormulaFree(&f, 1);
    }
}

TEST_F(FormulaBiffTest, OutOfMemory) {
    uint32_t cce = 0;
    Bytes bytes = Write(u"IF(A1>0,\"yes\",SUM(A1:B2))&'Sheet 2'!A1", 0, 0, kBiffCellFormula, &cce);
    FormulaBiffScratchFree(&scratch);
    // Each call builds and releases its own scratch and formula, so one failed attempt leaves
    // nothing behind for the next.
    RunWithFailures([&](ScopedFailingPool&) -> QelError {
        FormulaBiffScratch s;
        FormulaBiffScratchInit(&s);
        Formula f{};
        int flag = 0;
        QelError e = FormulaFromBiff(&doc, &doc, bytes.data(), cce, 0, 0, 0, &s, &f, &flag);
        if (!e) {
            Bytes out(256);
            uint32_t c = 0, t = 0;
            e = FormulaToBiff(&doc, out.data(), 256, &c, &t, sheet, 0, 0, &f, kBiffCellFormula, 0);
        }
        // Runs after a failed read as well, which relies on f being left in a state that can be
        // freed.
        FormulaFree(&f, 1);
        FormulaBiffScratchFree(&s);
        return e;
    });
}

} // namespace

}  // namespace formula_biff_test
