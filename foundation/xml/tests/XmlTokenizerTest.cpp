// The XML tokenizer on small inputs: token kinds, texts, depths and offsets, the end-of-input rules,
// element skipping, and hostile input (truncated everywhere, mutated at random).
#include "foundation/xml/XmlTokenizer.h"
#include "foundation/xml/tests/XmlTestReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> tokens; // CopiedToken::Describe() of each token
    uint32_t result;                 // what ends the run
};

const Case kCases[] = {
    {"Attributes", R"(<a x="1" y='2'>hi</a>)", {"2 a 0-15 d0 x=1 y=2", "3 hi 15-17 d0", "4 a 17-21 d0"}, 2},
    {"EmptyElement", "<b/>", {"5 b 0-4 d0"}, 2},
    {"EmptyElementWithSpace", "<b x='1' />", {"5 b 0-11 d0 x=1"}, 2},
    {"Prolog", "<?xml version=\"1.0\"?>\n<r>", {"0 xml version=\"1.0\" 0-21 d0", "2 r 21-25 d0"}, 2},
    {"BadAttribute", "<a x=1>", {}, 3},
    {"CData", "<a><![CDATA[x>y]]></a>", {"2 a 0-3 d0", "1 [CDATAx>y 3-18 d1", "4 a 18-22 d0"}, 2},
    {"EmptyCData", "<a><![CDATA[]]></a>", {"2 a 0-3 d0", "1 [CDATA 3-15 d1", "4 a 15-19 d0"}, 2},
    // White space of any kind ends an element name.
    {"TabAfterName", "<a\tx='1'\n/>", {"5 a 0-11 d0 x=1"}, 2},
    {"LineBreakAfterName", "<a\r\n>t</a >", {"2 a 0-5 d0", "3 t 5-6 d0", "4 a 6-11 d0"}, 2},
    {"SpacesAroundEquals", "<a x = \"1\"\ty\n=\n'2'/>", {"5 a 0-20 d0 x=1 y=2"}, 2},
    {"EmptyValues", "<a x='' y=\"\"/>", {"5 a 0-14 d0 x= y="}, 2},
    {"QuoteInsideOtherQuote", "<a x='\"' y=\"'>\"/>", {"5 a 0-17 d0 x=\" y='>"}, 2},
    // Comments end at "-->", whatever they hold.
    {"CommentWithGt",
     "<a><!-- x > [y] -->t</a>",
     {"2 a 0-3 d0", "1 -- x > [y] -- 3-19 d1", "3 t 19-20 d0", "4 a 20-24 d0"},
     2},
    // Inside an element, text after a comment or PI is kept; in the prolog it is skipped.
    {"TextAfterPIInElement",
     "<a><?pi x?> t</a>",
     {"2 a 0-3 d0", "0 pi x 3-11 d1", "3  t 11-13 d0", "4 a 13-17 d0"},
     2},
    {"PrologSkipsBetweenMarkup",
     "<?xml?>  <!-- c -->\n<r/>",
     {"0 xml 0-7 d0", "1 -- c -- 7-19 d0", "5 r 19-24 d0"},
     2},
    {"Doctype",
     "<!DOCTYPE x [<!ENTITY e 'v'>]><x/>",
     {"1 DOCTYPE x [<!ENTITY e 'v'> 0-30 d0", "5 x 30-34 d0"},
     2},
    {"Nested",
     "<a><b><c/></b></a>",
     {"2 a 0-3 d0", "2 b 3-6 d1", "5 c 6-10 d2", "4 b 10-14 d1", "4 a 14-18 d0"},
     2},
    // Character data after the root is a clean end and is not returned.
    {"FinalLineBreak", "<a/>\r\n", {"5 a 0-4 d0"}, 2},
    {"EmptyInput", "", {}, 2},
    // An input that ends inside a token is truncated.
    {"EndsInText", "<a>text", {"2 a 0-3 d0"}, 4},
    {"EndsInValue", "<a x='1", {}, 4},
    {"EndsInName", "<abc", {}, 4},
    {"EndsAfterLt", "<a><", {"2 a 0-3 d0"}, 4},
    {"EndsInEndTag", "<a>t</a", {"2 a 0-3 d0", "3 t 3-4 d0"}, 4},
    {"EndsInComment", "<!-- c ->", {}, 4},
    {"EndsInCData", "<a><![CDATA[x]]", {"2 a 0-3 d0"}, 4},
    {"EndsInPI", "<?xml ?", {}, 4},
};

class XmlTokenizerCases : public ::testing::TestWithParam<Case> {};

TEST_P(XmlTokenizerCases, TokensAndEnd) {
    const Case& c = GetParam();
    for (uint32_t chunk : {1u, 3u, 1024u}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        TokenRun run = TokenizeAll(c.input, chunk);
        std::vector<std::string> got;
        for (const CopiedToken& t : run.tokens)
            got.push_back(t.Describe());
        EXPECT_EQ(got, c.tokens);
        EXPECT_EQ(run.result, c.result);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, XmlTokenizerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlTokenizer, EmptyElementLeavesDepth) {
    TokenRun run = TokenizeAll("<b/>", 1024);
    EXPECT_EQ(run.finalDepth, -1);
}

// A tag that grows far past the first text block keeps every attribute text intact (the texts move
// when the block grows; their pointers are set once the tag is complete).
TEST(XmlTokenizer, HugeTagKeepsAttributeTexts) {
    std::string input = "<big";
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 60; i++) {
        std::string name = "attr" + std::to_string(i);
        std::string value(300 + i * 7, char('a' + i % 26));
        expected.emplace_back(name, value);
        input += (i % 3 == 0 ? "\n  " : " ") + name + "=\"" + value + "\"";
    }
    input += ">x</big>";
    for (uint32_t chunk : {1u, 1024u}) {
        TokenRun run = TokenizeAll(input, chunk);
        ASSERT_EQ(run.result, 2u);
        ASSERT_EQ(run.tokens.size(), 3u);
        EXPECT_EQ(run.tokens[0].text, "big");
        EXPECT_EQ(run.tokens[0].attributes, expected);
        EXPECT_EQ(run.tokens[0].end, input.size() - 7);
    }
}

// Texts of tokens far longer than the input window keep correct offsets and bytes.
TEST(XmlTokenizer, LongTokensSpanReads) {
    std::string text(5000, 'x');
    for (size_t i = 0; i < text.size(); i += 97)
        text[i] = '\n';
    std::string comment(3000, 'c');
    comment[1500] = '>';
    std::string input = "<r>" + text + "<!--" + comment + "--></r>";
    TokenRun run = TokenizeAll(input, 1024);
    ASSERT_EQ(run.result, 2u);
    ASSERT_EQ(run.tokens.size(), 4u);
    EXPECT_EQ(run.tokens[1].text, text);
    EXPECT_EQ(run.tokens[1].start, 3u);
    EXPECT_EQ(run.tokens[1].end, 3u + text.size());
    EXPECT_EQ(run.tokens[2].kind, kXmlTokenDeclaration);
    EXPECT_EQ(run.tokens[2].text, "--" + comment + "--");
    EXPECT_EQ(run.tokens[3].start, input.size() - 4);
}

TEST(XmlTokenizer, ReadErrorIsPassedOn) {
    std::string input = "<a><b>text</b></a>";
    ChunkReader reader;
    reader.data = &input;
    reader.chunk = 4;
    reader.failAfter = 8;
    reader.failCode = 0x07370104;
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &reader), 0u);
    XmlToken token;
    EXPECT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
    EXPECT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
    EXPECT_EQ(XmlTokenizerNextToken(&tz, &token), 0x07370104u);
    XmlTokenizerFree(&tz);
}

TEST(XmlTokenizer, RestartReusesRecord) {
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    XmlToken token;
    EXPECT_EQ(XmlTokenizerNextToken(&tz, &token), kXmlResultInvalid); // not started
    std::string first = "<a>t<b/>";
    std::string second = "<c/>";
    ChunkReader r1{&first};
    ChunkReader r2{&second};
    ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &r1), 0u);
    ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
    ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u); // text "t": the '<' of <b/> is consumed
    ASSERT_EQ(token.kind, kXmlTokenText);
    ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &r2), 0u);
    ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
    EXPECT_EQ(token.kind, kXmlTokenEmptyElement);
    EXPECT_EQ(token.startOffset, 0u);
    EXPECT_EQ(token.endOffset, 4u);
    EXPECT_EQ(token.depth, 0);
    XmlTokenizerFree(&tz);
    XmlTokenizerFree(&tz); // twice is harmless
}

// Each read asks for the window the caller set (1024 by default, at most 1 MB), and the tokens do
// not depend on it; a restart with another window reads the next input as well.
TEST(XmlTokenizer, WindowSetsTheReadSize) {
    struct AskingReader {
        ChunkReader inner;
        uint32_t largestAsk = 0;
        static uint32_t Read(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got) {
            auto* r = static_cast<AskingReader*>(context);
            if (maxBytes > r->largestAsk)
                r->largestAsk = maxBytes;
            return ChunkReader::Read(&r->inner, maxBytes, buffer, got);
        }
    };
    std::string input = "<r>";
    for (int i = 0; i < 3000; i++)
        input += "<c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" + std::to_string(i * 7) + "</v></c>\n";
    input += "</r>";
    const TokenRun expected = TokenizeAll(input, 1024);
    ASSERT_EQ(expected.result, kXmlResultEnd);
    struct WindowCase {
        uint32_t set;
        uint32_t asked;
    };
    const WindowCase cases[] = {{0, 1024}, {65536, 65536}, {100, 100}, {1u << 24, 1u << 20}, {0, 1024}};
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.set);
        AskingReader reader;
        reader.inner.data = &input;
        reader.inner.chunk = 0xffffffff;
        XmlTokenizerSetWindow(&tz, c.set);
        ASSERT_EQ(XmlTokenizerStart(&tz, &AskingReader::Read, &reader), 0u);
        std::vector<CopiedToken> tokens;
        XmlToken token;
        uint32_t r = 0;
        while ((r = XmlTokenizerNextToken(&tz, &token)) == 0)
            tokens.push_back(CopiedToken::From(token));
        EXPECT_EQ(r, kXmlResultEnd);
        EXPECT_EQ(reader.largestAsk, c.asked);
        EXPECT_EQ(tokens, expected.tokens);
    }
    XmlTokenizerFree(&tz);
}

struct SkipCase {
    const char* input;
    const char* skipAfter; // text of the start tag (or empty element) after which to skip
    uint32_t start, end;
    const char* next; // text of the token after the skip, or "" for the end
};

TEST(XmlTokenizer, SkipElement) {
    const SkipCase cases[] = {
        {"<p><q/>t</p><z/>", "p", 3, 12, "z"},
        {"<p></p><z/>", "p", 3, 7, "z"},
        {"<r><p/><z/></r>", "p", 7, 7, "z"},
        {"<p><p>x</p><p/></p><z/>", "p", 3, 19, "z"},
        {"<r><p a='1'>\n <q>x</q>\n</p>\n<z/></r>", "p", 12, 27, "\n"},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.input);
        std::string input = c.input;
        ChunkReader reader{&input, 0, 2};
        XmlTokenizer tz;
        XmlTokenizerInit(&tz);
        ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &reader), 0u);
        XmlToken token;
        do {
            ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
        } while (std::string(token.text) != c.skipAfter);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(XmlTokenizerSkipElement(&tz, &start, &end), 0u);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
        EXPECT_EQ(std::string(token.text), c.next);
        EXPECT_EQ(token.startOffset, end);
        XmlTokenizerFree(&tz);
    }
}

TEST(XmlTokenizer, SkipElementPassesErrorsOn) {
    std::string input = "<p><q>";
    ChunkReader reader{&input};
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &reader), 0u);
    XmlToken token;
    ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
    uint32_t start = 99, end = 99;
    EXPECT_EQ(XmlTokenizerSkipElement(&tz, &start, &end), kXmlResultEnd);
    EXPECT_EQ(end, 99u);
    XmlTokenizerFree(&tz);
}

// Offsets of any run are contiguous from 0 and never pass the input.
void CheckContiguous(const std::string& input, const TokenRun& run) {
    uint32_t at = 0;
    for (const CopiedToken& t : run.tokens) {
        ASSERT_EQ(t.start, at);
        ASSERT_GT(t.end, t.start);
        ASSERT_LE(t.end, input.size());
        at = t.end;
    }
}

const char kSample[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document xmlns:w=\"http://x\"><w:body><w:p w:rsidR=\"00AB\"><w:r><w:t xml:space='preserve'> a &amp; b"
    "</w:t></w:r><!-- note --><w:r><w:t><![CDATA[<raw>]]></w:t></w:r></w:p><?pi data?><w:sectPr/></w:body>"
    "</w:document>\n";

// Every prefix of a document ends cleanly or as truncated, never otherwise.
TEST(XmlTokenizerHostile, EveryPrefix) {
    std::string full = kSample;
    for (size_t n = 0; n < full.size(); n++) {
        std::string prefix = full.substr(0, n);
        TokenRun run = TokenizeAll(prefix, 5);
        ASSERT_TRUE(run.result == kXmlResultEnd || run.result == kXmlResultTruncated) << n;
        CheckContiguous(prefix, run);
    }
    TokenRun run = TokenizeAll(full, 5);
    EXPECT_EQ(run.result, kXmlResultEnd);
}

TEST(XmlTokenizerHostile, RandomMutations) {
    std::mt19937 rng(12345);
    const char alphabet[] = "<>/?!=\"' \t\n[]-CDATAx";
    for (int round = 0; round < 3000; round++) {
        std::string input = kSample;
        int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % input.size();
            switch (rng() % 3) {
            case 0:
                input[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
                break;
            case 1:
                input.erase(at, 1 + rng() % 5);
                break;
            default:
                input.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
                break;
            }
            if (input.empty())
                input = "<";
        }
        uint32_t chunk = 1 + rng() % 40;
        TokenRun run = TokenizeAll(input, chunk);
        ASSERT_TRUE(run.result >= kXmlResultEnd && run.result <= kXmlResultTruncated) << input;
        CheckContiguous(input, run);
        // The same tokens whatever the chunk size.
        TokenRun whole = TokenizeAll(input, 1024);
        ASSERT_EQ(whole.tokens, run.tokens) << input;
        ASSERT_EQ(whole.result, run.result);
    }
}

// The markup reader gives the tokens of the plain one without its white-space texts, each passed
// over text taken into the range of the token after it; other texts stay whole.
TokenRun TokenizeMarkup(const std::string& input, uint32_t chunk) {
    return TokenizeWith(input, chunk, XmlTokenizerNextMarkup);
}

TokenRun WithoutWhiteSpaceTexts(const TokenRun& plain) {
    TokenRun folded;
    folded.result = plain.result;
    folded.finalDepth = plain.finalDepth;
    bool pending = false;
    uint32_t pendingStart = 0;
    for (const CopiedToken& t : plain.tokens) {
        if (t.kind == kXmlTokenText && t.text.find_first_not_of(" \t\r\n") == std::string::npos) {
            if (!pending)
                pendingStart = t.start;
            pending = true;
            continue;
        }
        folded.tokens.push_back(t);
        if (pending)
            folded.tokens.back().start = pendingStart;
        pending = false;
    }
    return folded;
}

TEST(XmlTokenizer, MarkupReaderPassesOverWhiteSpaceTexts) {
    std::vector<std::string> inputs;
    for (const Case& c : kCases)
        inputs.push_back(c.input);
    inputs.push_back(kSample);
    inputs.push_back("<sheetData>\n  <row r=\"1\">\n    <c r=\"A1\" t=\"s\">\n      <v>0</v>\n    </c>\r\n\t"
                     "<c r=\"B1\"><v> 2 </v></c>\n    <c><is><t xml:space=\"preserve\">  </t></is></c>\n"
                     "  </row>\n</sheetData>\n");
    inputs.push_back("<a>  <!-- c -->  x  <?p?>\n</a>");
    inputs.push_back("<a>   <");
    inputs.push_back("<a>   ");
    inputs.push_back(std::string("<a>") + std::string(3000, ' ') + "<b/>" + std::string(2500, '\n') +
                     "y</a>");
    std::mt19937 rng(777);
    const char alphabet[] = "<>/ \t\n=\"x";
    for (int round = 0; round < 1500; round++) {
        std::string input = inputs[rng() % inputs.size()];
        for (int e = 0; e < 4 && !input.empty(); e++) {
            size_t at = rng() % input.size();
            input[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
        }
        inputs.push_back(input);
    }
    uint32_t passedOver = 0;
    for (const std::string& input : inputs) {
        for (uint32_t chunk : {1u, 3u, 1024u}) {
            const TokenRun plain = TokenizeAll(input, chunk);
            const TokenRun markup = TokenizeMarkup(input, chunk);
            const TokenRun expected = WithoutWhiteSpaceTexts(plain);
            ASSERT_EQ(markup.tokens, expected.tokens) << input << " chunk " << chunk;
            ASSERT_EQ(markup.result, expected.result) << input << " chunk " << chunk;
            ASSERT_EQ(markup.finalDepth, expected.finalDepth) << input << " chunk " << chunk;
            passedOver += uint32_t(plain.tokens.size() - markup.tokens.size());
        }
    }
    EXPECT_GT(passedOver, 400u);
}

} // namespace

// Names come with the table's prefixes whatever prefixes the input declares; the offsets stay the
// input's. Each case: the input and the names of its tags (attributes after a space), in order.
TEST(XmlTokenizer, CanonicalPrefixes) {
    static const XmlCanonicalPrefix kTable[] = {{"urn:main", ""}, {"urn:rel", "r"}, {"urn:draw", "xdr"}};
    struct Case {
        const char* input;
        const char* names;
    };
    const Case cases[] = {
        // The default namespace is the table's: nothing changes.
        {"<w xmlns='urn:main'><c r='A1'/></w>", "w|c r|/w"},
        // A prefix for the main namespace goes, on start, empty and end tags.
        {"<x:w xmlns:x='urn:main'><x:c r='A1'><x:v>1</x:v></x:c></x:w>", "w|c r|v|/v|/c|/w"},
        // Another prefix for the relationships takes the table's, on attributes too.
        {"<x:w xmlns:x='urn:main' xmlns:q='urn:rel'><x:d q:id='R1'/></x:w>", "w|d r:id|/w"},
        // A shorter prefix grows to the table's.
        {"<d:wsDr xmlns:d='urn:draw'><d:pic/></d:wsDr>", "xdr:wsDr|xdr:pic|/xdr:wsDr"},
        // A declaration holds inside its element only; a later sibling keeps its own prefix.
        {"<w xmlns='urn:main'><y:a xmlns:y='urn:main'/><y:b/></w>", "w|a|y:b|/w"},
        // An inner default namespace of the table's, under a prefixed root.
        {"<x:w xmlns:x='urn:main'><c xmlns='urn:main'><v/></c><x:e/></x:w>", "w|c|v|/c|e|/w"},
        // A namespace the table does not know, or a prefix nobody declares, is left as it stands;
        // an attribute of the main namespace keeps its prefix.
        {"<x:w xmlns:x='urn:main' xmlns:o='urn:other'><o:p x:r='1'/><u:q/></x:w>", "w|o:p x:r|u:q|/w"},
        // A skipped element's declarations end with it.
        {"<w xmlns='urn:main'><s xmlns:y='urn:main'><y:t/></s><y:b/></w>", "w|s|y:b|/w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for (uint32_t chunk : {1u, 7u, 1024u}) {
            std::string input = c.input;
            ChunkReader reader{&input, 0, chunk};
            XmlTokenizer tz;
            XmlTokenizerInit(&tz);
            XmlTokenizerSetCanonicalPrefixes(&tz, kTable, 3);
            ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &reader), 0u);
            std::string names, plain;
            XmlToken token;
            uint32_t r = 0;
            while ((r = XmlTokenizerNextToken(&tz, &token)) == 0) {
                if (token.kind == kXmlTokenText)
                    continue;
                std::string name =
                    (token.kind == kXmlTokenEndTag ? "/" : "") + std::string(token.text, token.textLength);
                for (uint32_t i = 0; i < token.attributeCount; ++i) {
                    const std::string a(token.attributes[i].name, token.attributes[i].nameLength);
                    if (a.rfind("xmlns", 0) != 0)
                        name += " " + a;
                }
                names += (names.empty() ? "" : "|") + name;
                // The offsets still span the input's own bytes.
                EXPECT_EQ(input[token.startOffset], '<');
                EXPECT_EQ(input[token.endOffset - 1], '>');
                if (name == "s")
                    ASSERT_EQ(XmlTokenizerSkipElement(&tz, nullptr, nullptr), 0u);
            }
            EXPECT_EQ(r, kXmlResultEnd);
            EXPECT_EQ(names, c.names) << "chunk " << chunk;
            XmlTokenizerFree(&tz);
        }
    }
    // Without a table the names stand as written.
    std::string input = "<x:w xmlns:x='urn:main'/>";
    ChunkReader reader{&input, 0, 1024};
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    XmlTokenizerSetCanonicalPrefixes(&tz, kTable, 3);
    XmlTokenizerSetCanonicalPrefixes(&tz, nullptr, 0);
    ASSERT_EQ(XmlTokenizerStart(&tz, &ChunkReader::Read, &reader), 0u);
    XmlToken token;
    ASSERT_EQ(XmlTokenizerNextToken(&tz, &token), 0u);
    EXPECT_EQ(std::string(token.text, token.textLength), "x:w");
    XmlTokenizerFree(&tz);
}
