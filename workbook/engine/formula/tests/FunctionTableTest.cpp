// The worksheet function table: its kinds and their counts, the invariants the parser, the
// BIFF token code and the evaluator rely on, and entries whose details those callers use.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "workbook/engine/CellValue.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FunctionTable.h"

namespace {

// Checks the worksheet function table in two ways: one pass tests the rules that hold for every
// entry and totals each kind, then sample entries are compared field by field. An entry's position
// in the table is its function number, so the sample test first finds a name by linear,
// case-sensitive search and requires the position to match. The remaining tests cover the table's
// own lookup by name and length, and the fallback that stands in for a function without an
// implementation.
int FindByName(const char16_t* name) {
    for (uint32_t i = 0; i < FunctionTableCount; ++i)
        if (std::u16string(FunctionTable[i].Name) == name) return int(i);
    return -1;
}

TEST(FunctionTableTest, KindsAndInvariants) {
    ASSERT_EQ(FunctionTableCount, 380u);
    int fixed = 0, variable = 0, volatileCount = 0, macro = 0, reserved = 0, extension = 0, positionOnly = 0;
    std::set<std::u16string> names;
    for (uint32_t i = 0; i < FunctionTableCount; ++i) {
        const FunctionTableEntry& e = FunctionTable[i];
        SCOPED_TRACE(i);
        // This has to stop the test, because the next line builds a string from the name and a
        // null pointer cannot be used for that.
        ASSERT_NE(e.Name, nullptr);
        EXPECT_TRUE(names.insert(e.Name).second) << "duplicate name";
        // Volatile is an extra bit on top of the kind, so it is masked off before the kind is
        // compared for equality.
        uint32_t kind = e.Flags & ~uint32_t(FnVolatile);
        EXPECT_TRUE(kind == FnFixedCount || kind == FnVariableCount || kind == FnMacroOnly || kind == FnReserved ||
                    kind == FnExtensionSlot);
        // Volatile entries are counted here and not as fixed or variable, which keeps the totals
        // below from overlapping.
        if (e.Flags & FnVolatile) {
            ++volatileCount;
            EXPECT_TRUE(kind == FnFixedCount || kind == FnVariableCount);
        } else if (kind == FnFixedCount) {
            ++fixed;
        } else if (kind == FnVariableCount) {
            ++variable;
        }
        macro += kind == FnMacroOnly;
        reserved += kind == FnReserved;
        extension += kind == FnExtensionSlot;
        positionOnly += e.PositionOnly != 0;
        if (kind == FnFixedCount) {
            EXPECT_EQ(e.MinArgs, e.MaxArgs);
            // A fixed-count function has one class letter per argument; a variable one may list
            // fewer, as NPV does with VR for 2 to 30 arguments.
            EXPECT_EQ(uint32_t(e.MinArgs), e.ClassCount);
        }
        if (kind == FnFixedCount || kind == FnVariableCount) {
            EXPECT_GE(e.MinArgs, 0);
            EXPECT_LE(e.MaxArgs, 30);
            EXPECT_LE(e.MinArgs, e.MaxArgs);
            EXPECT_TRUE(e.ResultClass == 'V' || e.ResultClass == 'R' || e.ResultClass == 'A');
            // The class pointer is null exactly when there are no letters, so the loop below never
            // reads through null.
            EXPECT_EQ(e.ArgClasses == nullptr, e.ClassCount == 0);
            for (uint32_t c = 0; c < e.ClassCount; ++c)
                EXPECT_TRUE(e.ArgClasses[c] == 'V' || e.ArgClasses[c] == 'R' || e.ArgClasses[c] == 'A');
        } else {
            // Entries that cannot be called hold -1, since 0 is a real count: NA takes no
            // arguments.
            EXPECT_EQ(e.MinArgs, -1);
            EXPECT_EQ(e.MaxArgs, -1);
            EXPECT_EQ(e.ClassCount, 0u);
            EXPECT_EQ(e.ResultClass, 0u);
        }
    }
    // The six kind totals add up to the whole table: 170 + 84 + 6 + 112 + 7 + 1 = 380.
    EXPECT_EQ(fixed, 170);
    EXPECT_EQ(variable, 84);
    EXPECT_EQ(volatileCount, 6);
    EXPECT_EQ(macro, 112);
    EXPECT_EQ(reserved, 7);
    EXPECT_EQ(extension, 1);
    // Position-only is a separate mark that overlaps the kinds, so it is not part of that sum.
    EXPECT_EQ(positionOnly, 4);
}

TEST(FunctionTableTest, EntriesCallersDependOn) {
    struct Expected {
        const char16_t* name;
        int number;
        int32_t minArgs, maxArgs;
        const char* classes;
        char result;
    };
    const Expected cases[] = {
        {u"COUNT", 0, 1, 30, "R", 'V'},       {u"IF", 1, 2, 3, "VRR", 'V'},     {u"SUM", 4, 1, 30, "R", 'V'},
        {u"ROW", 8, 0, 1, "R", 'V'},          {u"NA", 10, 0, 0, "", 'V'},       {u"NPV", 11, 2, 30, "VR", 'V'},
        {u"ROUND", 27, 2, 2, "VV", 'V'},      {u"INDEX", 29, 2, 4, "RVVV", 'R'}, {u"TRANSPOSE", 83, 1, 1, "A", 'A'},
        {u"CHOOSE", 100, 2, 30, "VR", 'V'},   {u"ERROR.TYPE", 261, 1, 1, "V", 'V'},
        {u"INDIRECT", 148, 1, 2, "VV", 'R'},  {u"VDB", 222, 5, 7, "VVVVVVV", 'V'}, {u"RTD", 379, 2, 5, "V", 'V'},
        {u"MEDIAN", 227, 1, 30, "R", 'V'},    {u"GET.CELL", 185, -1, -1, "", 0},
        {u"EXCELFUNC333", 333, -1, -1, "", 0}, {u"extension slot", 255, -1, -1, "", 0},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.number);
        // Stops at a missing or moved name, before the number is used as an index.
        ASSERT_EQ(FindByName(c.name), c.number);
        const FunctionTableEntry& e = FunctionTable[c.number];
        EXPECT_EQ(e.MinArgs, c.minArgs);
        EXPECT_EQ(e.MaxArgs, c.maxArgs);
        // A null class list is read as empty text, because std::string cannot be built from null.
        EXPECT_EQ(std::string(e.ArgClasses ? e.ArgClasses : ""), c.classes);
        EXPECT_EQ(e.ResultClass, uint32_t(c.result));
    }
    // With the volatile total of 6 above, these six names are all the volatile entries.
    for (const char16_t* name : {u"RAND", u"NOW", u"TODAY", u"INDEX", u"CELL", u"INDIRECT"})
        EXPECT_TRUE(FunctionTable[FindByName(name)].Flags & FnVolatile) << FindByName(name);
    for (const char16_t* name : {u"ROW", u"COLUMN", u"ROWS", u"COLUMNS"})
        EXPECT_TRUE(FunctionTable[FindByName(name)].PositionOnly);
    // The last class letter repeats for further arguments.
    const FunctionTableEntry& npv = FunctionTable[11];
    EXPECT_EQ(FunctionTableArgClass(&npv, 0), 'V');
    EXPECT_EQ(FunctionTableArgClass(&npv, 1), 'R');
    EXPECT_EQ(FunctionTableArgClass(&npv, 29), 'R');
    // NA has no class letters to repeat, so the answer falls back to V.
    EXPECT_EQ(FunctionTableArgClass(&FunctionTable[10], 0), 'V');
}

TEST(FunctionTableTest, LookupIgnoresCaseAndSkipsTheExtensionSlot) {
    EXPECT_EQ(FunctionTableFind(u"sum", 3, nullptr), 4);
    EXPECT_EQ(FunctionTableFind(u"Error.Type", 10, nullptr), 261);
    EXPECT_EQ(FunctionTableFind(u"SUMX", 3, nullptr), 4); // the length given decides
    EXPECT_EQ(FunctionTableFind(u"NOSUCH", 6, nullptr), -1);
    EXPECT_EQ(FunctionTableFind(u"extension", 9, nullptr), -1);
}

TEST(FunctionTableTest, MissingFunctionGivesErrorValue259) {
    CellValue result{};
    // Starts from a number so that the checks below show the call replaced it with the error.
    CellValueSetInt(&result, 5);
    CellValue args[2]{};
    EXPECT_EQ(BuiltinMissingFunction(&result, nullptr, args, 2), &result);
    EXPECT_EQ(result.value.type, uint32_t(kValueError));
    EXPECT_EQ(result.value.error, uint32_t(kErrorNoImplementation));
    // Macro-only, reserved and extension entries never compute; the table's functions without an
    // implementation (MEDIAN, the Thai functions, ...) give this same error through the evaluator.
    for (uint32_t i = 0; i < FunctionTableCount; ++i) {
        if (FunctionTable[i].Flags & (FnMacroOnly | FnReserved | FnExtensionSlot)) {
            EXPECT_EQ(FunctionTable[i].Implementation, nullptr) << i;
        }
    }
    EXPECT_EQ(FunctionTable[227].Implementation, nullptr); // MEDIAN
}

} // namespace
