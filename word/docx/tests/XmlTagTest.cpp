// The editable tag record and the element collector, read from real tokenizer output.
#include "foundation/io/IQelStream.h"
#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/XmlElementCollector.h"
#include "word/docx/XmlTag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Tokenizes a string; the tokens' texts stay valid until the next call, so each test takes what it
// needs right away.
class TagSource {
public:
    // The tokenizer is started with this object's address as the context for Read, so the object
    // must stay where it is while tokens are drawn. The text and the position are initialised
    // before the body runs, so Read may be called as early as the start.
    explicit TagSource(std::string xml) : text(std::move(xml))
    {
        XmlTokenizerInit(&tokenizer);
        started = XmlTokenizerStart(&tokenizer, &TagSource::Read, this) == kXmlResultOk;
    }
    ~TagSource() { XmlTokenizerFree(&tokenizer); }
    uint32_t Next(XmlToken* token) { return XmlTokenizerNextToken(&tokenizer, token); }

    // Static so that it can serve as a plain callback; the context argument brings the object
    // back. It never copies more than is left, and at the end of the text it reports 0 bytes with
    // a success result.
    static uint32_t Read(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got)
    {
        auto* self = static_cast<TagSource*>(context);
        const size_t n = std::min<size_t>(maxBytes, self->text.size() - self->at);
        memcpy(buffer, self->text.data() + self->at, n);
        self->at += n;
        *got = uint32_t(n);
        return 0;
    }

    std::string text;
    size_t at = 0;
    XmlTokenizer tokenizer;
    bool started = false;
};

// Returns the tag as XmlTagWrite produces it for the given kind. The write allocates the buffer,
// which is copied into the string and freed here; a failed write gives a marker that matches no
// expected tag.
std::string Written(const XmlTag& tag, uint32_t kind)
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    if (XmlTagWrite(&tag, kind, &buffer, &length)) return "<error>";
    std::string s(reinterpret_cast<char*>(buffer), length);
    free(buffer);
    return s;
}

TEST(XmlTagTest, CopiedTagsWrittenBack)
{
    TagSource source("<w:num w:numId=\"3\">");
    XmlToken token;
    ASSERT_EQ(source.Next(&token), kXmlResultOk);
    XmlTag tag;
    XmlTagInit(&tag);
    // The tag takes its data from the token, whose texts last only until the next token is read.
    ASSERT_EQ(XmlTagCopyToken(&tag, &token), kQelOk);
    EXPECT_EQ(Written(tag, kXmlTokenStartTag), "<w:num w:numId=\"3\">");
    EXPECT_EQ(Written(tag, kXmlTokenEmptyElement), "<w:num w:numId=\"3\"/>");
    // The kind is chosen at writing, so one record serves all three forms. An end tag leaves out
    // the attributes, which XML does not allow there.
    EXPECT_EQ(Written(tag, kXmlTokenEndTag), "</w:num>");
    EXPECT_EQ(XmlTagGetIntAttribute(&tag, "w:numId"), 3);

    // An existing attribute keeps its place, a new one comes last, a removed one closes the gap.
    ASSERT_EQ(XmlTagSetAttribute(&tag, "w:a", 3, "1", 1), kQelOk);
    // Replaces the value set by the token. In the output below w:numId still stands before w:a,
    // although w:a was added earlier.
    ASSERT_EQ(XmlTagSetAttribute(&tag, "w:numId", 7, "12ab", 4), kQelOk);
    ASSERT_EQ(XmlTagSetIntAttribute(&tag, "w:b", 3, -42), kQelOk);
    EXPECT_EQ(Written(tag, kXmlTokenStartTag), "<w:num w:numId=\"12ab\" w:a=\"1\" w:b=\"-42\">");
    // The number is read from the leading digits, so "12ab" gives 12; an absent attribute gives 0
    // and cannot be told from a stored zero this way.
    EXPECT_EQ(XmlTagGetIntAttribute(&tag, "w:numId"), 12);
    EXPECT_EQ(XmlTagGetIntAttribute(&tag, "w:missing"), 0);
    EXPECT_EQ(XmlTagGetAttribute(&tag, "w:num"), nullptr); // exact names only
    ASSERT_EQ(XmlTagRemoveAttribute(&tag, "w:numId", 7), kQelOk);
    // Removing an attribute that is not there counts as success.
    ASSERT_EQ(XmlTagRemoveAttribute(&tag, "w:none", 6), kQelOk);
    EXPECT_EQ(Written(tag, kXmlTokenEmptyElement), "<w:num w:a=\"1\" w:b=\"-42\"/>");

    // Inserted into a buffer at its start; appended at its end.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(4));
    memcpy(buffer, "text", 4);
    uint32_t length = 4;
    // Neither this call nor the append takes a kind: the tag was copied from a start tag and goes
    // out as one. Both may change the pointer and the length, so they take the addresses of the
    // two.
    ASSERT_EQ(XmlTagInsertInto(&tag, 0, &buffer, &length), kQelOk);
    ASSERT_EQ(XmlTagAppendTo(&tag, &buffer, &length), kQelOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length),
              "<w:num w:a=\"1\" w:b=\"-42\">text<w:num w:a=\"1\" w:b=\"-42\">");
    EXPECT_EQ(XmlTagInsertInto(&tag, length + 1, &buffer, &length), generalErrInvalidParameter);
    free(buffer);
    EXPECT_EQ(XmlTagAppendTo(&tag, nullptr, &length), generalErrInvalidParameter);
    // A null buffer address is reported with a different error here than by the append above.
    EXPECT_EQ(XmlTagWrite(&tag, kXmlTokenStartTag, nullptr, &length), generalErrMemoryError);

    // A new name drops the attributes; a freed tag writes nothing.
    ASSERT_EQ(XmlTagSetName(&tag, "w:abstractNum", 13, kXmlTokenStartTag), kQelOk);
    EXPECT_EQ(Written(tag, kXmlTokenStartTag), "<w:abstractNum>");
    // Freeing also resets the kind, and writing the tag afterwards succeeds with no output.
    XmlTagFree(&tag);
    EXPECT_EQ(tag.kind, kQelUnknown);
    EXPECT_EQ(Written(tag, kXmlTokenStartTag), "");
    EXPECT_EQ(XmlTagCopyToken(&tag, nullptr), generalErrNULLPointer);
}

TEST(XmlTagTest, WrittenTagsAreAlwaysXml)
{
    // A value read from a single-quoted attribute may hold a double quote.
    TagSource source("<w:bookmarkStart w:name='say \"hi\"' w:id=\"1\"/>");
    XmlToken token;
    ASSERT_EQ(source.Next(&token), kXmlResultOk);
    XmlTag tag;
    XmlTagInit(&tag);
    ASSERT_EQ(XmlTagCopyToken(&tag, &token), kQelOk);
    // Attributes are written in double quotes whatever quotes the source used. An unescaped inner
    // quote would end the value after "say ".
    EXPECT_EQ(Written(tag, kXmlTokenEmptyElement), "<w:bookmarkStart w:name=\"say &quot;hi&quot;\" w:id=\"1\"/>");

    // Text from outside XML goes in escaped.
    struct {
        const char* text;
        // The value as it must stand in the tag. An apostrophe may stay, since the value is
        // written in double quotes. Tab, line feed and carriage return become numeric references,
        // because an XML parser turns the raw characters into spaces. The bell character has no
        // form in XML 1.0 and is dropped.
        const char* stored;
    } cases[] = {
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"<tag>", "&lt;tag&gt;"},
        {"say \"x\"", "say &quot;x&quot;"},
        {"it's", "it's"},
        {"tab\there\nline\r", "tab&#9;here&#10;line&#13;"},
        {"bell\x07gone", "bellgone"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        // Each pass overwrites the same attribute, so the value read back belongs to the current
        // row.
        ASSERT_EQ(XmlTagSetAttributeText(&tag, "w:name", 6, c.text, uint32_t(strlen(c.text))), kQelOk);
        EXPECT_STREQ(XmlTagGetAttribute(&tag, "w:name"), c.stored) << c.text;
        // And what a reader decodes is the text again (control characters aside).
        std::string decoded;
        const char* v = XmlTagGetAttribute(&tag, "w:name");
        ASSERT_TRUE(XmlDecodeAttributeValue(v, uint32_t(strlen(v)), &decoded));
        // The dropped bell cannot come back, so that row is left out of the comparison.
        if (std::string(c.text).find('\x07') == std::string::npos) {
            EXPECT_EQ(decoded, c.text);
        }
    }
    XmlTagFree(&tag);
}

TEST(XmlTagTest, AttributeLookupAndDecoding)
{
    // The longer name xml:spaceX comes first on purpose: a lookup that compared only a prefix
    // would stop there and return "a".
    TagSource source("<w:t xml:spaceX=\"a\" xml:space=\"preserve\" v=\"x&amp;y&#65;&#x42;&#x1F600;&bogus;&\"/>");
    XmlToken token;
    ASSERT_EQ(source.Next(&token), kXmlResultOk);
    EXPECT_STREQ(XmlTokenGetAttribute(&token, "xml:space"), "preserve"); // the length is compared too
    EXPECT_EQ(XmlTokenGetAttribute(&token, "xml:spac"), nullptr);
    // Preset to a non-null value, to show that an absent attribute sets the copy to null while the
    // call still succeeds.
    char* copy = reinterpret_cast<char*>(1);
    ASSERT_EQ(XmlTokenGetAttributeCopy(&token, "absent", &copy), kQelOk);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(XmlTokenGetAttributeCopy(&token, "xml:spaceX", &copy), kQelOk);
    EXPECT_STREQ(copy, "a");
    free(copy);
    // The lookup returns the value with its references still in it, so decoding is a separate
    // step.
    const char* v = XmlTokenGetAttribute(&token, "v");
    std::string decoded;
    ASSERT_TRUE(XmlDecodeAttributeValue(v, uint32_t(strlen(v)), &decoded));
    // An unknown reference and a bare '&' are kept as they stand. XmlDecodeEntity, by contrast,
    // answers '_' for them.
    EXPECT_EQ(decoded, "x&yAB\xF0\x9F\x98\x80&bogus;&");
}

// Holds what a test needs from the collector after the collector has been freed.
struct CollectedParagraph {
    ElementInfo info;
    uint16_t code;
};

// Feeds one paragraph's tokens and characters to a collector as the story parser does: every
// character of w:t text, and the paragraph mark at the w:p end tag.
CollectedParagraph Collect(const std::string& xml, uint32_t target, uint32_t base = 0)
{
    TagSource source(xml);
    XmlElementCollector c;
    c.Clear();
    // The first character gets position 100 and target is counted on the same scale; base is the
    // offset in the source at which the text begins.
    EXPECT_EQ(c.Init(target, 100, base), kQelOk);
    XmlToken token;
    bool inText = false;
    while (source.Next(&token) == kXmlResultOk) {
        const std::string name = token.text ? std::string(token.text, token.textLength) : "";
        if (token.kind == kXmlTokenText && inText) {
            // Treats each byte as one character of length 1, so the paragraphs passed in must hold
            // plain ASCII text without entity references.
            for (uint32_t i = 0; i < token.textLength; ++i)
                c.OnCharacter(uint8_t(token.text[i]), token.startOffset + i, 1);
            continue;
        }
        // The mark is delivered before the end tag itself goes to OnToken, so the collector counts
        // it while the paragraph has not yet been closed.
        if (token.kind == kXmlTokenEndTag && name == "w:p")
            c.OnCharacter(13, token.startOffset, token.endOffset - token.startOffset);
        EXPECT_EQ(c.OnToken(&token), kQelOk);
        // Updated after the token has been handled, so text counts only between a w:t start tag
        // and its end tag. An empty w:t element opens nothing.
        if (name == "w:t") inText = token.kind == kXmlTokenStartTag;
    }
    CollectedParagraph out{};
    // The results must be taken out before Free is called.
    c.ToElementInfo(&out.info);
    out.code = c.foundCode;
    c.Free();
    return out;
}

TEST(XmlElementCollectorTest, ThePathToACharacter)
{
    // With the first position at 100, a is 100, b is 101, the space is 102, c is 103 and the
    // paragraph mark is 104.
    const std::string p = "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:t xml:space=\"preserve\"> c</w:t></w:r></w:p>";
    //                     0    5    10   15 17 19   24   29   34   39                         66
    {
        SCOPED_TRACE("the second run's first character");
        // The base of 1000 moves the offsets but not the character positions: the space is at 60
        // in the string, so it is found at 1060, still as character 102.
        CollectedParagraph r = Collect(p, 102, 1000);
        EXPECT_EQ(r.code, ' ');
        EXPECT_EQ(r.info.foundOffset, 1000u + uint32_t(p.find(" c")));
        EXPECT_EQ(r.info.foundLength, 1u);
        EXPECT_EQ(r.info.targetCp, 102u);
        EXPECT_EQ(r.info.paragraph.startTagStart, 1000u);
        EXPECT_EQ(r.info.paragraph.kind, kElementSpanParagraph);
        // The search starts at 6 to pass the first run, which begins at 5, and finds the second at
        // 29.
        EXPECT_EQ(r.info.run.startTagStart, 1000u + uint32_t(p.find("<w:r>", 6)));
        EXPECT_EQ(r.info.text.preserve, 1u);
        EXPECT_EQ(r.info.text.firstCp, 102u);
        // The end position is exclusive: the element holds 102 and 103. It is known only at the
        // end tag, so the collector has to go on after the target has been found.
        EXPECT_EQ(r.info.text.endCp, 104u);
        EXPECT_EQ(r.info.text.endTagStart, 1000u + uint32_t(p.find("</w:t>", 30)));
    }
    {
        SCOPED_TRACE("the first character");
        CollectedParagraph r = Collect(p, 100);
        EXPECT_EQ(r.code, 'a');
        EXPECT_EQ(r.info.run.startTagStart, 5u);
        EXPECT_EQ(r.info.text.preserve, 0u);
        EXPECT_EQ(r.info.text.endCp, 102u);
    }
    {
        SCOPED_TRACE("the paragraph mark");
        // No text byte stands for the mark. Its code 13 comes from Collect, and its place is that
        // of the w:p end tag.
        CollectedParagraph r = Collect(p, 104);
        EXPECT_EQ(r.code, 13);
        EXPECT_EQ(r.info.foundOffset, uint32_t(p.find("</w:p>")));
        EXPECT_EQ(r.info.paragraph.endTagStart, uint32_t(p.find("</w:p>")));
        EXPECT_EQ(r.info.run.kind, 0u); // closed runs are not on the way to the mark
    }
    {
        SCOPED_TRACE("an empty paragraph is its own mark");
        // Collect sends a mark only at an end tag, which this paragraph lacks, so the collector
        // itself has to supply code 13 from the empty element. The six bytes at base 50 serve as
        // both start and end tag, from 50 to 56.
        CollectedParagraph r = Collect("<w:p/>", 100, 50);
        EXPECT_EQ(r.code, 13);
        EXPECT_EQ(r.info.foundOffset, 50u);
        EXPECT_EQ(r.info.foundLength, 6u);
        EXPECT_EQ(r.info.paragraph.startTagStart, 50u);
        EXPECT_EQ(r.info.paragraph.endTagStart, 50u);
        EXPECT_EQ(r.info.paragraph.startTagEnd, 56u);
        EXPECT_EQ(r.info.paragraph.endTagEnd, 56u);
    }
    {
        SCOPED_TRACE("more end tags than start tags");
        // Collect also expects success from every OnToken call, so the unmatched end tags must be
        // accepted without an error.
        CollectedParagraph r = Collect("</w:r></w:p><w:p></w:p>", 100);
        EXPECT_EQ(r.code, 13);
    }
}

// A read-only stream over a string. The reference counts are fixed at 1 and Release deletes
// nothing, because the test keeps the object on its stack.
class MemoryReadStream : public IQelStream {
public:
    explicit MemoryReadStream(std::string b) : bytes(std::move(b)) {}
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    QelError Read(uint32_t count, void* destination, uint32_t* countOut) override
    {
        const uint32_t n = std::min<uint32_t>(count, uint32_t(bytes.size() - at));
        memcpy(destination, bytes.data() + at, n);
        at += n;
        if (countOut) *countOut = n;
        // A short read still delivers its bytes and the count, and reports the end of the file
        // along with them.
        return n < count ? vfileErrEOF : kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrInvalidParameter; }
    // The offset is taken from the start whatever origin is passed. It must not exceed the size,
    // since Read subtracts the position from it.
    QelError Seek(int32_t offset, uint32_t) override
    {
        at = uint32_t(offset);
        return kQelOk;
    }
    QelError Tell(uint32_t* p) override
    {
        *p = at;
        return kQelOk;
    }
    QelError GetSize(uint32_t* s) override
    {
        *s = uint32_t(bytes.size());
        return kQelOk;
    }
    QelError SetSize(uint32_t) override { return generalErrInvalidParameter; }
    std::string bytes;
    uint32_t at = 0;
};

TEST(XmlElementCollectorTest, ReadingToTheEndOfAStreamIsNoError)
{
    MemoryReadStream s("12345");
    char buf[8];
    uint32_t got = 99;
    // Eight bytes are asked for and five exist, so the stream answers with its end-of-file error.
    // The helper has to turn that into success and pass on the count of 5.
    EXPECT_EQ(StreamReadAllowingEnd(&s, buf, 8, &got), kQelOk);
    EXPECT_EQ(got, 5u);
    // Only the first five bytes of the buffer have been filled, so the comparison stops there.
    EXPECT_EQ(std::string(buf, 5), "12345");
    EXPECT_EQ(StreamReadAllowingEnd(nullptr, buf, 8, &got), generalErrNULLPointer);
}

} // namespace

}  // namespace scribon
