// Scaling, link completion and relationship identifiers.
#include "word/model/model/WordUtilities.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace scribon {

namespace {

// Checks the link and relationship helpers against tables of inputs and expected text. Link
// results arrive as VString and pass through this function, which converts a copy to UTF-16, so
// the caller's string keeps its encoding; the byte length is halved to count code units. The
// relationship tests compare plain C strings in a holder that the helpers fill and the test frees.
std::u16string Wide(const VString& s) {
    std::u16string out;
    VString copy;
    EXPECT_EQ(copy.Assign(&s), 0u);
    EXPECT_EQ(copy.ConvertTo(kVStringUtf16LE), 0u);
    if (copy.GetByteLength()) out.assign(copy.GetWideText(), copy.GetByteLength() / 2);
    return out;
}

TEST(NormalizeLinkAddressTest, Table) {
    struct Case {
        const char* in;
        const char16_t* out;
    } cases[] = {
        {"www.example.com", u"http://www.example.com"},
        {"me@example.com", u"mailto:me@example.com"},
        {"MAILTO:me@example.com", u"MAILTO:me@example.com"},
        {"FTP://host/x", u"FTP://host/x"},
        {"a@b://c", u"a@b://c"},
        {"", u"http://"},
    };
    for (const Case& c : cases) {
        VString in, out;
        ASSERT_EQ(in.SetBytes(c.in, uint32_t(strlen(c.in)), kVStringCp1252), 0u);
        ASSERT_EQ(NormalizeLinkAddress(&in, &out), 0u);
        EXPECT_EQ(Wide(out), std::u16string(c.out)) << c.in;
    }
}

TEST(RelationshipIdTest, IncrementAndMax) {
    char* holder = nullptr;
    ASSERT_EQ(RelationshipIdIncrement(&holder), 0u);
    EXPECT_STREQ(holder, "0");
    ASSERT_EQ(RelationshipIdIncrement(&holder), 0u);
    EXPECT_STREQ(holder, "1");
    for (auto [from, to] : {std::pair{"9", "10"}, {"199", "200"}, {"1234", "1235"}, {"999", "1000"}}) {
        free(holder);
        holder = strdup(from);
        ASSERT_EQ(RelationshipIdIncrement(&holder), 0u);
        EXPECT_STREQ(holder, to);
    }
    free(holder);

    struct Case {
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"9", "12", "12"}, {"9", "12a", "9"}, {"9", "08", "08"}, {"12", "10", "12"},
        {"12", "13", "13"}, {"12", nullptr, "12"}, {"5", "", "5"},
    };
    // Numeric value alone does not decide: 08 replaces 9, whereas 12a does not. Each case starts
    // from a null holder, which the first call fills.
    for (const Case& c : cases) {
        char* h = nullptr;
        ASSERT_EQ(RelationshipIdSetMax(c.first, &h), 0u);
        ASSERT_EQ(RelationshipIdSetMax(c.second, &h), 0u);
        EXPECT_STREQ(h, c.expected);
        free(h);
    }
}

} // namespace

}  // namespace scribon
