// Text from the keyboard and input methods: control characters made spaces (in any encoding the string
// holds) and characters above U+FFFF put together from their two halves.
#include "foundation/text/TextInput.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Wide(VString& s) {
    const uint32_t n = s.GetByteLength() / 2;
    return n ? std::u16string(reinterpret_cast<const char16_t*>(s.GetWideText()), n) : std::u16string();
}

TEST(ControlCharsToSpaces, BreaksAndTabsBecomeSpacesAndTheRestStays) {
    struct Row {
        std::u16string in, out;
    };
    const std::vector<Row> rows = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"line\x000Bnext", u"line next"},
        {u"para\rnext\ttab", u"para next tab"},
        {std::u16string(u"\x0001\x001F\x0020\x007F", 4), u"  \x0020\x007F"},
        {u"\u00E9\u4E2D\xD83D\xDE00\r", u"\u00E9\u4E2D\xD83D\xDE00 "},
    };
    for (const Row& r : rows) {
        VString s;
        ASSERT_EQ(s.SetWide(reinterpret_cast<const WCHAR*>(r.in.c_str()), uint32_t(r.in.size()), kVStringUtf16LE), kQelOk);
        ASSERT_EQ(ControlCharsToSpaces(&s), kQelOk);
        EXPECT_EQ(Wide(s), r.out);
    }
    EXPECT_EQ(ControlCharsToSpaces(nullptr), generalErrNULLPointer);
}

TEST(ControlCharsToSpaces, ANarrowStringIsMadeWideFirst) {
    VString s;
    const char bytes[] = "a\rb\x0B\xE9";
    ASSERT_EQ(s.SetBytes(bytes, 5, kVStringCp1252), kQelOk);
    ASSERT_EQ(ControlCharsToSpaces(&s), kQelOk);
    EXPECT_EQ(s.encoding, kVStringUtf16LE);
    EXPECT_EQ(Wide(s), u"a b \u00E9");
}

// Each row feeds units one at a time; what comes out is appended, and the half still waiting at the end
// is checked.
TEST(JoinSurrogateUnit, HalvesWaitForTheirPartnersAndAHalfAloneIsReplaced) {
    struct Row {
        std::u16string units, inserted;
        WCHAR waiting;
    };
    const std::vector<Row> rows = {
        {u"ab", u"ab", 0},
        {u"\xD83D", u"", 0xD83D},
        {u"\xD83D\xDE00", u"\xD83D\xDE00", 0},
        {u"x\xD83D\xDE00y", u"x\xD83D\xDE00y", 0},
        {u"\xD83D" u"b", u"\xFFFD" u"b", 0},
        {u"\xDE00", u"\xFFFD", 0},
        {u"\xD83D\xD83C\xDF89", u"\xFFFD\xD83C\xDF89", 0},
        {u"\xD83D\xDE00\xDE00", u"\xD83D\xDE00\xFFFD", 0},
        {u"\xDBFF\xDFFF\xD800", u"\xDBFF\xDFFF", 0xD800},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        WCHAR pending = 0;
        std::u16string inserted;
        for (char16_t unit : rows[i].units) {
            WCHAR out[2] = {};
            const uint32_t n = JoinSurrogateUnit(&pending, WCHAR(unit), out);
            ASSERT_LE(n, 2u);
            inserted.append(reinterpret_cast<const char16_t*>(out), n);
        }
        EXPECT_EQ(inserted, rows[i].inserted) << "row " << i;
        EXPECT_EQ(pending, rows[i].waiting) << "row " << i;
    }
}

} // namespace
