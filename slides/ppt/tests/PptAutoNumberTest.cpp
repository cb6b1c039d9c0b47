// Number texts of automatically numbered paragraphs: every scheme with small, two-letter, three-letter and
// large numbers, the unknown scheme, and appending to text already there.
#include "slides/model/PptAutoNumber.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// Checks the number text built for automatically numbered paragraphs against bodies written out by
// hand. A table gives each scheme number a prefix, a list of bodies and a suffix, and is crossed
// with the five values of kNumbers, so entry i of each list must be the body of kNumbers[i].
// Further tests call the Roman, decimal and letter builders directly and check that text lands
// behind what the output already holds. Narrow converts a copy to Cp1252, so the string under test
// keeps its own encoding.
std::string Narrow(const VString& s) {
    VString copy;
    EXPECT_EQ(copy.Assign(&s), kQelOk);
    EXPECT_EQ(copy.ConvertTo(kVStringCp1252), kQelOk);
    return std::string(copy.GetNarrowText(), copy.GetByteLength());
}

// Letters repeat instead of counting in base 26: 27 is one past a full alphabet and gives "aa", 53
// = 2 * 26 + 1 gives "aaa", and 1994 = 76 * 26 + 18 gives the 18th letter, r, 77 times. Zero
// shares "a" with 1 and has an empty Roman body.
const uint32_t kNumbers[5] = {0, 1, 27, 53, 1994};
// Bodies for kNumbers, written out by hand.
const std::vector<std::string> kLower = {"a", "a", "aa", "aaa", std::string(77, 'r')};
const std::vector<std::string> kUpper = {"A", "A", "AA", "AAA", std::string(77, 'R')};
const std::vector<std::string> kDecimal = {"0", "1", "27", "53", "1994"};
const std::vector<std::string> kRomanLower = {"", "i", "xxvii", "liii", "mcmxciv"};
const std::vector<std::string> kRomanUpper = {"", "I", "XXVII", "LIII", "MCMXCIV"};

struct SchemeCase {
    uint32_t scheme;
    const char* prefix;
    const std::vector<std::string>* body;
    const char* suffix;
};

TEST(PptAutoNumber, EverySchemeWithSmallTwoAndThreeLetterAndLargeNumbers) {
    // Schemes 16 and 99 lie past the last one with a form of its own, 15, and must come out like
    // scheme 3: decimal with a period.
    const SchemeCase cases[] = {
        {0, "", &kLower, "."},       {1, "", &kUpper, "."},       {2, "", &kDecimal, ")"},
        {3, "", &kDecimal, "."},     {4, "(", &kRomanLower, ")"}, {5, "", &kRomanLower, ")"},
        {6, "", &kRomanLower, "."},  {7, "", &kRomanUpper, "."},  {8, "(", &kLower, ")"},
        {9, "", &kLower, ")"},       {10, "(", &kUpper, ")"},     {11, "", &kUpper, ")"},
        {12, "(", &kDecimal, ")"},   {13, "", &kDecimal, ""},     {14, "(", &kRomanUpper, ")"},
        {15, "", &kRomanUpper, ")"}, {99, "", &kDecimal, "."},    {16, "", &kDecimal, "."},
    };
    for (const SchemeCase& c : cases)
        for (int i = 0; i < 5; ++i) {
            VString out;
            ASSERT_EQ(PptFormatAutoNumber(kNumbers[i], c.scheme, &out), kQelOk);
            EXPECT_EQ(Narrow(out), c.prefix + (*c.body)[i] + c.suffix)
                << "scheme " << c.scheme << " number " << kNumbers[i];
        }
}

TEST(PptAutoNumber, RomanHasNoUpperBoundAndBuildersStandAlone) {
    VString out;
    ASSERT_EQ(PptAppendRoman(4000, true, &out), kQelOk);
    EXPECT_EQ(Narrow(out), "MMMM");
    VString mixed;
    // Three builders append to one string without clearing it: 3999 gives "mmmcmxcix", 0 gives
    // "0", and 28 = 26 + 2 gives "BB".
    ASSERT_EQ(PptAppendRoman(3999, false, &mixed), kQelOk);
    ASSERT_EQ(PptAppendDecimal(0, &mixed), kQelOk);
    ASSERT_EQ(PptAppendAlpha(28, true, &mixed), kQelOk);
    EXPECT_EQ(Narrow(mixed), "mmmcmxcix0BB");
}

TEST(PptAutoNumber, AppendsBehindEarlierTextInTheOutputsEncoding) {
    VString out;
    const char16_t start[] = u"\u2022 ";
    ASSERT_EQ(out.SetWide(reinterpret_cast<const WCHAR*>(start), 2, kVStringUtf16LE), kQelOk);
    ASSERT_EQ(PptFormatAutoNumber(7, 12, &out), kQelOk);
    ASSERT_EQ(out.encoding, uint32_t(kVStringUtf16LE));
    const std::u16string expected = u"\u2022 (7)";
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.GetWideText()), out.GetLength()),
              expected);
    VString narrow;
    ASSERT_EQ(narrow.SetBytes("x", 1, kVStringCp1252), kQelOk);
    ASSERT_EQ(PptFormatAutoNumber(1994, 4, &narrow), kQelOk);
    EXPECT_EQ(Narrow(narrow), "x(mcmxciv)");
    EXPECT_EQ(PptFormatAutoNumber(1, 3, nullptr), generalErrNULLPointer);
}

} // namespace

}  // namespace vistrel
