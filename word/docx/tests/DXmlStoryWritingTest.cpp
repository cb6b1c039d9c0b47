// Writing story parts: new text encoded as run content.
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Checks how new text becomes run content and how bytes spliced into the main part keep the
// paragraph offsets right. The first test feeds a table of UTF-16 strings straight to the static
// encoder and compares the bytes and the flag it returns. The second opens a three-paragraph
// document, records offsets and text, inserts a marker between StartChange and EndChange, then
// deletes the same bytes and expects the first state back. Each of its cases builds its own device
// and harness, so no edit carries over into the next.
TEST(DXmlStoryWritingTest, EncodeRunText)
{
    const std::string t = "<w:t xml:space=\"preserve\">";
    const std::string instr = "<w:instrText xml:space=\"preserve\">";
    // wrap asks for a w:t around text that would otherwise come back bare. elements is the
    // expected output flag: it is true once a tab, break or field mark has produced an element,
    // and stays false for a w:t added just because of wrap. With such an element present, text
    // gets its w:t even when wrap is false.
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
        // Both outputs start with wrong values, so an encoder that returned success without
        // writing them would fail the checks, even for the empty text.
        uint32_t length = 7;
        bool elements = !c.elements;
        // The count is in UTF-16 units, not characters: U+1F600 goes in as 2 units and comes out
        // as 4 bytes.
        ASSERT_EQ(DXmlDomainPart::EncodeRunText(reinterpret_cast<const uint16_t*>(c.text.data()),
                                                uint32_t(c.text.size()), c.wrap, &buffer, &length, &elements),
                  kQelOk);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer ? buffer : reinterpret_cast<const uint8_t*>("")),
                              length),
                  c.bytes);
        EXPECT_EQ(elements, c.elements);
        // The encoder hands the buffer over to the caller, who releases it with free; a null
        // buffer is harmless here.
        std::free(buffer);
    }
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    bool elements = false;
    // A null text with a count of 3 must be refused, not read.
    EXPECT_EQ(DXmlDomainPart::EncodeRunText(nullptr, 3, false, &buffer, &length, &elements),
              generalErrInvalidParameter);
}

// Bytes put in and taken out of the main part: the elements behind the edit move with it, those in
// front stay, and every paragraph still reads its own text.
TEST(DXmlStoryWritingTest, ByteEditsMoveTheElementsBehindThem)
{
    const std::string document =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>three</w:t></w:r></w:p><w:sectPr/></w:body></w:document>";
    // An element without text, 33 bytes long, so an edit shifts offsets while the readable text
    // stays the same.
    const std::string marker = "<w:proofErr w:type=\"spellStart\"/>";
    // Each paragraph mark takes one CP, so "one" starts at 0, "two" at 4 and "three" at 8. In the
    // third case the bytes go right in front of the third paragraph, but CP 4 names the second, so
    // the third still counts as behind the edit.
    struct Case {
        const char* what;
        const char* before; // the edit goes in front of the first occurrence of this text
        uint32_t cp;        // the edited place's CP
        std::vector<int> moved; // per paragraph: 1 when its offset moves
    } cases[] = {
        {"inside the first paragraph", "<w:r><w:t>one", 0, {0, 1, 1}},
        {"inside the second paragraph", "<w:r><w:t>two", 4, {0, 0, 1}},
        {"in front of the third paragraph's start tag", "<w:p><w:r><w:t>three", 4, {0, 0, 1}},
        {"inside the last paragraph", "<w:r><w:t>three", 8, {0, 0, 0}},
        {"from the story's start", "<w:r><w:t>one", kXmlFromStoryStart, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        DocxStoryHarness harness(device.Root());
        ASSERT_EQ(harness.OpenParts({{"word/document.xml", document}}), kQelOk);
        ASSERT_EQ(harness.LoadStories(), kQelOk);
        harness.mapper->SetStory(kStoryMain, nullptr);
        // A failed lookup gives an empty vector, which the size checks below turn into a test
        // failure.
        auto offsets = [&] {
            std::vector<uint32_t> out(3);
            for (uint32_t i = 0; i < 3; ++i)
                if (harness.byteCache->GetEntry(i, &out[i])) return std::vector<uint32_t>{};
            return out;
        };
        auto text = [&] {
            harness.mainPart->ClearCaches();
            std::u16string units;
            return harness.StoryText(kStoryMain, &units) ? std::string("<error>") : DocxStoryReadable(units, true);
        };
        const std::vector<uint32_t> before = offsets();
        ASSERT_EQ(before.size(), 3u);
        const std::string textBefore = text();
        ASSERT_EQ(textBefore, "one\\r\ntwo\\r\nthree\\r\n");
        const uint32_t at = uint32_t(document.find(c.before));
        ASSERT_EQ(harness.mainPart->StartChange(), kQelOk);
        ASSERT_EQ(harness.mainPart->InsertXml(c.cp, at, marker.data(), uint32_t(marker.size())), kQelOk);
        ASSERT_EQ(harness.mainPart->EndChange(), kQelOk);
        // Read before text() clears the caches, so these are the entries as the edit left them.
        const std::vector<uint32_t> after = offsets();
        ASSERT_EQ(after.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(after[i], before[i] + (c.moved[i] ? marker.size() : 0)) << "paragraph " << i;
        EXPECT_EQ(text(), textBefore);
        ASSERT_EQ(harness.mainPart->StartChange(), kQelOk);
        ASSERT_EQ(harness.mainPart->DeleteXml(c.cp, at, uint32_t(marker.size())), kQelOk);
        ASSERT_EQ(harness.mainPart->EndChange(), kQelOk);
        EXPECT_EQ(offsets(), before);
        EXPECT_EQ(text(), textBefore);
        WinceSetDeviceRoot("");
    }
}

} // namespace

}  // namespace scribon
