// Writing story parts: new text encoded as run content.
#include "word/docx/DXmlDomainPart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DXmlStoryWritingTest, EncodeRunText)
{
    const std::string t = "<w:t xml:space=\"preserve\">";
    const std::string instr = "<w:instrText xml:space=\"preserve\">";
    struct Case {
        const char* what;
        std::u16string text;
        bool wrap;
        std::string bytes;
        bool elements;
    } cases[] = {
        {"nothing", u"", false, "", false},
        {"bare text goes inside a w:t", u"ab", false, "ab", false},
        {"wrapped text", u"ab", true, t + "ab</w:t>", false},
        {"text, a tab and text", u"a\tb", false, t + "a</w:t><w:tab/>" + t + "b</w:t>", true},
        {"a tab alone opens no wrapper", u"\t", true, "<w:tab/>", true},
        {"breaks", u"\v\f", false, "<w:br/><w:br w:type=\"page\"/>", true},
        {"paragraph marks are left out", u"a\rb", false, "ab", false},
        {"escaping", u"&<>\"'", false, "&amp;&lt;&gt;\"'", false},
        {"a character above U+FFFF is one 4-byte sequence", u"\U0001F600", false, "\xF0\x9F\x98\x80", false},
        {"a lone surrogate becomes U+FFFD", std::u16string(1, char16_t(0xD800)) + u"x", false, "\xEF\xBF\xBDx",
         false},
        {"a field: instruction, separator, result, end",
         u"\x13 PAGE \x14"
         u"1\x15",
         false,
         "<w:fldChar w:fldCharType=\"begin\"/>" + instr + " PAGE </w:instrText>" +
             "<w:fldChar w:fldCharType=\"separate\"/>" + t + "1</w:t><w:fldChar w:fldCharType=\"end\"/>",
         true},
        {"text after a field end is w:t again", u"\x13x\x15y", true,
         "<w:fldChar w:fldCharType=\"begin\"/>" + instr + "x</w:instrText><w:fldChar w:fldCharType=\"end\"/>" + t +
             "y</w:t>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* buffer = nullptr;
        uint32_t length = 7;
        bool elements = !c.elements;
        ASSERT_EQ(DXmlDomainPart::EncodeRunText(reinterpret_cast<const uint16_t*>(c.text.data()),
                                                uint32_t(c.text.size()), c.wrap, &buffer, &length, &elements),
                  kQelOk);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer ? buffer : reinterpret_cast<const uint8_t*>("")),
                              length),
                  c.bytes);
        EXPECT_EQ(elements, c.elements);
        std::free(buffer);
    }
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    bool elements = false;
    EXPECT_EQ(DXmlDomainPart::EncodeRunText(nullptr, 3, false, &buffer, &length, &elements),
              generalErrInvalidParameter);
}

} // namespace
