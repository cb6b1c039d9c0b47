// Decoding and escaping of Open XML text: the rules as tables, random texts through every writer
// and back, and texts escaped by python's own XML escaping (a committed table) decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "workbook/base/SmallStr.h"
#include "workbook/base/WBuf.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/engine/testing/TestText.h"
#include "workbook/fileio/XmlText.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

namespace {

std::string DecodeNarrow(const std::string& text, int flags = 0) {
    SmallStr s;
    SmallStrInit(&s);
    EXPECT_EQ(XmlDecodeText(text.c_str(), &s, flags, 1), kQelOk);
    std::string out = SmallStrNarrow(&s);
    EXPECT_LE(out.size(), s.capacity);
    SmallStrFree(&s);
    return out;
}

std::u16string DecodeWide(const std::string& text, int flags = 0) {
    SmallStr s;
    SmallStrInit(&s);
    EXPECT_EQ(XmlDecodeText(text.c_str(), &s, flags, 0), kQelOk);
    std::u16string out(SmallStrWide(&s));
    EXPECT_LE(out.size(), s.capacity);
    SmallStrFree(&s);
    return out;
}

std::string EscapeText(const std::string& text) {
    SmallStr s;
    SmallStrInit(&s);
    EXPECT_EQ(XmlEscapeText(text.c_str(), &s), kQelOk);
    std::string out = SmallStrNarrow(&s);
    EXPECT_EQ(out.size(), s.capacity); // sized exactly
    SmallStrFree(&s);
    return out;
}

std::string WriteEscaped(const std::string& text) {
    ByteBuf b{};
    EXPECT_EQ(XmlWriteEscapedText(&b, "<t>"), kQelOk);
    EXPECT_EQ(XmlWriteEscapedText(&b, text.c_str()), kQelOk);
    std::string out(reinterpret_cast<char*>(b.data), b.length);
    EXPECT_EQ(b.data[b.length], 0);
    ByteBufFree(&b);
    return out.substr(std::strlen("&lt;t&gt;"));
}

void AppendUtf8(std::string& s, uint32_t c) {
    char bytes[4];
    s.append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
}

// A random text over the characters that escaping must get right: markup characters, white space,
// controls, underscore forms, and characters of every plane.
std::string RandomText(std::mt19937& rng) {
    static const char* const kPieces[] = {"&", "<", ">", "\"", "'", "\t", "\n", "\r", "\r\n", "_x0041_", "_x",
                                          "_x005F_", "_x005F", "x0041", "&amp;", "]]>", " ", "a", "Z", "\x01", "\x1F", "_"};
    std::string s;
    int n = int(rng() % 24);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 4) {
        case 0: s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])]; break;
        case 1: AppendUtf8(s, 0x80 + rng() % (0xD800 - 0x80)); break;
        case 2: AppendUtf8(s, 0xE000 + rng() % (0xFFFE - 0xE000)); break;
        default: AppendUtf8(s, 0x10000 + rng() % (0x110000 - 0x10000)); break;
        }
    }
    return s;
}

} // namespace

TEST(XmlDecodeText, EntitiesReferencesAndLineEnds) {
    struct Case {
        const char* text;
        const char* narrow; // UTF-8
        std::u16string wide;
        int flags;
    } cases[] = {
        {"a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f", u"a&b<c>d\"e'f", 0},
        // Numeric references give their characters, beyond the basic plane too.
        {"x&#8211;y&#x2013;", "x\xE2\x80\x93y\xE2\x80\x93", u"x\u2013y\u2013", 0},
        {"&#x1F600;&#128512;", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", u"\U0001F600\U0001F600", 0},
        // References to no character a text can hold, unknown and document-defined entities: nothing.
        {"&#0;&#xD800;&#x110000;&#12a;&#x;|", "|", u"|", 0},
        {"&lol9;&lol9;&xxe;z", "z", u"z", 0},
        // An entity runs to a ';', tab, space or line feed, which goes with it, and is known by its
        // first letters; one the text ends in gives nothing.
        {"&amp x&ampersand;&lt\ty", "&x&<y", u"&x&<y", 0},
        {"&unterminated text", "text", u"text", 0},
        {"a&amp", "a", u"a", 0},
        // Carriage returns go; line feeds stay, or become spaces.
        {"l1\r\nl2\rl3", "l1\nl2l3", u"l1\nl2l3", 0},
        {"l1\r\nl2\n", "l1 l2 ", u"l1 l2 ", 1},
        // The spreadsheet's _xHHHH_ form, pairs of surrogates joined; a literal form's underscore.
        {"_x000D__x000a_|_x0001_", "\r\n|\x01", u"\r\n|\x01", 0},
        {"_x005F_x0041_ _x0041 _x004G_", "_x0041_ _x0041 _x004G_", u"_x0041_ _x0041 _x004G_", 0},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80", u"\U0001F600", 0},
        {"a_x0041_&amp;\n", "a_x0041_&\n", u"a_x0041_&\n", kXmlDecodeKeepUnderscoreForms},
        {"_xD83D_!", "\xED\xA0\xBD!", std::u16string(u"\xD83D!"), 0},
        // UTF-8: two, three and four bytes; bytes that start no sequence are '_' in the wide form.
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600", 0},
        {"\xFF\x80|\xE2\x82", "\xFF\x80|\xE2\x82", u"__|__", 0},
        {"", "", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeNarrow(c.text, c.flags), c.narrow);
        EXPECT_EQ(DecodeWide(c.text, c.flags), c.wide);
    }
}

TEST(XmlEscape, EachWriterEscapesWhatItsPlaceNeeds) {
    struct Case {
        const char* text;
        const char* anyQuote; // XmlEscapeText: for any attribute value
        const char* content;  // XmlWriteEscapedText: element content
    } cases[] = {
        {"plain text", "plain text", "plain text"},
        {"R&D <1> \"q\" 'a'", "R&amp;D &lt;1&gt; &quot;q&quot; &apos;a&apos;", "R&amp;D &lt;1&gt; \"q\" 'a'"},
        {"\t\n\r", "&#9;&#10;&#13;", "\t\n&#13;"},
        {"\x01\x1F", "_x0001__x001F_", "_x0001__x001F_"},
        {"_x0041_ __x0041_ _x004_", "_x005F_x0041_ __x005F_x0041_ _x004_", "_x005F_x0041_ __x005F_x0041_ _x004_"},
        // Followed by a character in the _x form, "_x005F" would close into a form of its own.
        {"_x005F\x01", "_x005F_x005F_x0001_", "_x005F_x005F_x0001_"},
        // The engine's two three-byte surrogates become one four-byte character; lone surrogates,
        // U+FFFE and U+FFFF take the _xHHHH_ form; a byte that starts no character the replacement.
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xED\xA0\xBD|\xEF\xBF\xBE", "_xD83D_|_xFFFE_", "_xD83D_|_xFFFE_"},
        {"\xFF" "a\xC0\x80", "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeText(c.text), c.anyQuote);
        EXPECT_EQ(WriteEscaped(c.text), c.content);
    }
}

TEST(XmlEscape, RandomTextsComeBackThroughEveryMode) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 2000; ++i) {
        std::string text = RandomText(rng);
        SCOPED_TRACE(testing::PrintToString(text));
        for (XmlEscapeMode mode : {kXmlEscapeContent, kXmlEscapeAttribute, kXmlEscapeAnyQuote}) {
            std::string escaped(size_t(XmlEscapedLength(text.c_str(), mode)), '\0');
            ASSERT_EQ(XmlEscapeValue(text.c_str(), mode, escaped.data()), escaped.size());
            EXPECT_EQ(escaped.find('<'), std::string::npos);
            if (mode != kXmlEscapeContent) {
                EXPECT_EQ(escaped.find('"'), std::string::npos);
            }
            EXPECT_EQ(DecodeNarrow(escaped), text);
            EXPECT_EQ(DecodeWide(escaped), TestUtf16(text));
        }
    }
}

TEST(XmlEscape, AFailedWriteAppendsNothing) {
    ByteBuf b{};
    ASSERT_EQ(XmlWriteEscapedText(&b, "kept"), kQelOk);
    std::string big(5000, '&');
    {
        ScopedFailingPool pool;
        pool.FailAt(1, true);
        EXPECT_EQ(XmlWriteEscapedText(&b, big.c_str()), generalErrMemoryError);
        SmallStr s;
        SmallStrInit(&s);
        EXPECT_EQ(XmlEscapeText(big.c_str(), &s), generalErrMemoryError);
        EXPECT_EQ(XmlDecodeText(big.c_str(), &s, 0, 0), generalErrMemoryError);
        SmallStrFree(&s);
        pool.Heal();
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), b.length), "kept");
    ByteBufFree(&b);
}

// Texts escaped by python (the five entities, random numeric references, carriage returns as
// "&#13;"), made by tools/make_xml_text_cases.py; both columns are hexadecimal UTF-8.
TEST(XmlDecodeText, TextsEscapedByPythonDecodeToThemselves) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xml_text_cases.tsv", table));
    auto unhex = [](const std::string& h) {
        std::string s;
        for (size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
        return s;
    };
    size_t start = 0, lines = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        auto fields = SplitTabs(line);
        ASSERT_EQ(fields.size(), 2u);
        std::string escaped = unhex(fields[0]), text = unhex(fields[1]);
        SCOPED_TRACE(escaped);
        EXPECT_EQ(DecodeNarrow(escaped), text);
        EXPECT_EQ(DecodeWide(escaped), TestUtf16(text));
        ++lines;
    }
    EXPECT_GE(lines, 500u);
}
