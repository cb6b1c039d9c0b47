// The RTF token reader: tokens of its own dialect and of other programs' RTF (table of inputs and the
// tokens they give), the font and colour tables, and hostile input: generated files of random fragments,
// deep nesting, a huge token and numbers past 32 bits, each read to its end in bounded steps and memory.
#include "word/model/rtf/RtfReader.h"

#include "wince/testing/TestSupport.h"
#include "word/model/rtf/tests/RtfTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Every token up to the end as "T:text", "code" or "code:parameter"; the tables are read when met and
// shown as "fonts:a|b" and "colours:rrggbb|...".
std::vector<std::string> Tokens(const std::string& input, RtfReader* reader, QelError* endOut = nullptr) {
    std::vector<std::string> out;
    // The file lives only as long as this call, so afterwards a caller may use the reader's font
    // and colour lists but must not ask it for more tokens.
    VFile file;
    if (!FillFile(&file, input))
        return {"<no file>"};
    RtfReaderInit(reader);
    if (RtfReaderAttach(reader, &file) != kQelOk)
        return {"<attach>"};
    // The loop allows two passes more than the input has bytes: for the two bytes of "\\{" that is
    // four. Each token takes at least one byte, so a well-behaved reader fails with the file's end
    // well before that. If the guard runs out instead, endOut keeps the caller's start value,
    // which is how a test notices a reader that never ends.
    for (size_t guard = 0; guard <= input.size() + 1; ++guard) {
        uint32_t code = 0, progress = 0;
        int32_t parameter = 0;
        uint8_t has = 0;
        VString text;
        QelError e = RtfReaderNextToken(reader, &code, &text, &parameter, &has, &progress);
        // The end of the file arrives as an error like any other; endOut lets the caller tell
        // which one it was.
        if (e != kQelOk) {
            if (endOut)
                *endOut = e;
            break;
        }
        // The parameter is shown only when the reader says there was one, so \b gives "12" and \b0
        // gives "12:0".
        if (code == kRtfText)
            out.push_back("T:" + Utf8Of(text));
        else
            out.push_back(std::to_string(code) + (has ? ":" + std::to_string(parameter) : ""));
        // A table has to be read right after its token, while the reader stands at the table's
        // start. The read stops before the group's closing brace, which then comes as the next
        // token; hence "9", "40", "colours:...", "10" in the cases below.
        if (code == kRtfFontTable || code == kRtfColourTable) {
            e = code == kRtfFontTable ? RtfReaderReadFontTable(reader) : RtfReaderReadColourTable(reader);
            // A broken table doesn't end the run: the remaining tokens are still collected, so a
            // test can check that the reader gets to the end after such a failure.
            if (e != kQelOk) {
                out.push_back("table error");
                continue;
            }
            std::string shown = code == kRtfFontTable ? "fonts:" : "colours:";
            if (code == kRtfFontTable)
                for (const std::string& f : reader->fonts)
                    shown += f + "|";
            else
                for (uint32_t c : reader->colours) {
                    // %06x gives a minimum width, not a limit: the entry without a colour prints
                    // eight digits, 7fff7fff, and the buffer has room for these, the bar and the
                    // closing zero.
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%06x|", c);
                    shown += hex;
                }
            out.push_back(shown);
        }
    }
    return out;
}

// For tests that need only the tokens; the reader and its tables are freed before the return.
std::vector<std::string> Tokens(const std::string& input) {
    RtfReader reader;
    auto out = Tokens(input, &reader);
    RtfReaderFree(&reader);
    return out;
}

using V = std::vector<std::string>;

TEST(RtfReaderTest, TokensOfTheDialectAndOfOtherPrograms) {
    TestDevice device;
    // Codes are written as plain numbers, so renumbering the reader's constants fails here. 9 and
    // 10 open and close a group, 7 and 8 are literal braces, and 1 stands for words without a code
    // of their own, such as \parx, which must not be taken for \par.
    struct Case {
        const char* input;
        V tokens;
    } cases[] = {
        {"\\fs24 x", {"16:24", "T:x"}},
        {"\\li-360\\rtf1", {"31:-360", "38:1"}},
        {"\\ansi\\deff0 ", {"1", "1"}},
        {"a\\\\b", {"T:a", "4", "T:b"}},
        {"\\plain text", {"11", "T:text"}},
        {"\\b text", {"12", "T:text"}},
        {"\\b0\\i1", {"12:0", "13:1"}},
        {"{\\startbrace}{\\endbrace}", {"9", "7", "10", "9", "8", "10"}},
        {"\\par\\tab\\line\\page", {"2", "3", "5", "6"}},
        {"\\pard\\qc\\ql\\qr\\qj\\ri5\\fi-5\\sb1\\sa2\\sl360\\simult0",
         {"26", "27", "28", "29", "30", "32:5", "33:-5", "34:1", "35:2", "36:360", "37:0"}},
        {"\\ul\\f1\\dn\\up\\nosupersub\\caps\\scaps\\strike\\strikedl\\cf2\\cb3",
         {"14", "15:1", "17", "18", "19", "20", "21", "22", "23", "24:2", "25:3"}},
        {"\\parx\\pa\\bold", {"1", "1", "1"}},
        // Other programs: line breaks between words, \uN with its fallback, \'hh, escaped braces.
        {"\\par\r\n\\pard\r\nab\r\ncd", {"2", "26", "T:abcd"}},
        {"caf\\u233?s", {"T:caf\xc3\xa9s"}},
        {"\\u233\\'e9 x", {"T:\xc3\xa9 x"}},
        {"\\uc0\\u8364 x", {"1", "T:\xe2\x82\xacx"}},
        {"\\u-10179?\\u-8704?!", {"T:\xf0\x9f\x98\x80!"}},
        {"\\u-10179?x", {"T:\xef\xbf\xbdx"}},
        {"\\'e9t\\'80", {"T:\xc3\xa9t\xe2\x82\xac"}},
        {"a\\{b\\}c", {"T:a", "7", "T:b", "8", "T:c"}},
        {"\\{", {"7"}},
        {"\\ulnone\\slmult1", {"14:0", "37:1"}},
        {"raw \xc3\xa9t\xc3\xa9", {"T:raw \xc3\xa9t\xc3\xa9"}},
        {"cp1252 \xe9t\xe9", {"T:cp1252 \xc3\xa9t\xc3\xa9"}},
        {"a;b", {"T:a", "T:;", "T:b"}},
        // Numbers saturate at 32 bits.
        {"\\fs99999999999 \\li-99999999999", {"16:2147483647", "31:-2147483648"}},
        // Tables.
        {"{\\colortbl;\\red255\\green0\\blue0;}", {"9", "40", "colours:7fff7fff|ff0000|", "10"}},
        {"{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Tahoma;}{\\f1\\fnil\\fcharset0\\fprq0 Courier New;}}x",
         {"9", "39", "fonts:Tahoma|Courier New|", "10", "T:x"}},
        {"{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman{\\*\\falt Times};}{\\f1 M\\u252?ller;}}",
         {"9", "39", "fonts:Times New Roman|M\xc3\xbcller|", "10"}},
        {"{\\*\\generator x;}", {"9", "1", "1", "T:x", "T:;", "10"}},
        {"\\bin3 {}}x", {"1", "T:x"}},
        {"\\bin99999 x", {"1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.input), c.tokens) << c.input;
}

// The fonts are declared as 3 and 7 so that a number can't be confused with a position:
// RtfReaderGetFont goes by position alone, RtfReaderFindFont by declared number first.
TEST(RtfReaderTest, TablesLookUpFontsAndColours) {
    TestDevice device;
    RtfReader reader;
    // The token list is dropped here; the call is made for the tables it leaves in the reader.
    Tokens("{\\fonttbl{\\f3 A;}{\\f7 B;}}{\\colortbl;\\red1\\green2\\blue3;}", &reader);
    VString name;
    uint32_t colour = 0;
    ASSERT_EQ(RtfReaderGetFont(&reader, 1, &name), kQelOk);
    EXPECT_EQ(Utf8Of(name), "B");
    ASSERT_EQ(RtfReaderFindFont(&reader, 7, &name), kQelOk); // by declared number
    EXPECT_EQ(Utf8Of(name), "B");
    ASSERT_EQ(RtfReaderFindFont(&reader, 0, &name), kQelOk); // by position when no entry declares it
    EXPECT_EQ(Utf8Of(name), "A");
    // 9 is neither a declared number nor a position in a list of two, so both ways of finding it
    // fail.
    EXPECT_EQ(RtfReaderFindFont(&reader, 9, &name), generalErrIndexOutOfRange);
    EXPECT_EQ(RtfReaderGetFont(&reader, 2, &name), generalErrIndexOutOfRange);
    EXPECT_EQ(RtfReaderGetFont(&reader, 0, nullptr), generalErrNULLPointer);
    ASSERT_EQ(RtfReaderGetColour(&reader, 1, &colour), kQelOk);
    // Colours are packed as 0x00RRGGBB, so red 1, green 2 and blue 3 give 0x010203.
    EXPECT_EQ(colour, 0x010203u);
    ASSERT_EQ(RtfReaderGetColour(&reader, 0, &colour), kQelOk);
    // The empty entry before the first semicolon counts as entry 0. Looking it up succeeds and
    // gives the marker for no colour, so the first stated colour is number 1.
    EXPECT_EQ(colour, kRtfNoColour);
    EXPECT_EQ(RtfReaderGetColour(&reader, 2, &colour), generalErrIndexOutOfRange);
    EXPECT_EQ(RtfReaderGetColour(&reader, 0, nullptr), generalErrNULLPointer);
    RtfReaderFree(&reader);
}

// Long text comes in pieces no longer than the limit, never cutting a character, and nothing is lost.
TEST(RtfReaderTest, LongTextComesInBoundedPieces) {
    TestDevice device;
    // One character each of one, two, three and four UTF-8 bytes, so that the limit can fall
    // inside a character and not only between two.
    for (const std::string& unit : {std::string("a"), std::string("\xc3\xa9"), std::string("\xe2\x82\xac"),
                                    std::string("\xf0\x9f\x98\x80")}) {
        std::string text;
        // The text is a little longer than three full pieces, so at least four tokens are needed
        // to carry it.
        while (text.size() < 3 * kRtfMaxTextToken + 7)
            text += unit;
        // The \par after the text gives a known last token, "2", which the loop below leaves out.
        const V tokens = Tokens(text + "\\par");
        std::string joined;
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            ASSERT_EQ(tokens[i].substr(0, 2), "T:");
            EXPECT_LE(tokens[i].size() - 2, kRtfMaxTextToken);
            // The text repeats one character, so a piece whose length is no multiple of that
            // character's bytes must have been cut inside one. The 2 taken off is the "T:" prefix.
            EXPECT_EQ((tokens[i].size() - 2) % unit.size(), 0u) << "a character was cut";
            joined += tokens[i].substr(2);
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(tokens.back(), "2");
    }
}

// Files made of random fragments of RTF and random bytes: every one is read to its end, each token
// taking at least one byte, no text token past the limit, and the only failure the file's end.
TEST(RtfReaderTest, GeneratedHostileFilesEndCleanly) {
    TestDevice device;
    const char* fragments[] = {"{",    "}",       "\\",       "\\\\",        "\\u",        "\\u-",  "\\'",
                               "\\'e", "\\*",     "\\bin",    "\\fonttbl",   "\\colortbl", "\\red", "\\f",
                               "\\cf", "-",       "9",        "99999999999", ";",          " ",     "\r\n",
                               "\xc3", "\xa9",    "\xf0\x9f", "a",           "\\par",      "\\uc",  "\\uc9",
                               "?",    "\\plain", "\0"};
    // The fixed seed makes the same 400 files on each run, so the file number printed with a
    // failure is enough to find its input again.
    std::mt19937 random(1234);
    for (int file = 0; file < 400; ++file) {
        std::string input;
        const size_t length = random() % 600;
        while (input.size() < length) {
            // About one step in eight adds a random byte and the others a fragment, a quarter of
            // them followed by a zero byte. That byte is built with a length because a C string
            // would end at it. The last step may run past the chosen length.
            if (random() % 8 == 0)
                input += char(random() % 256);
            else
                input += std::string(fragments[random() % (sizeof fragments / sizeof *fragments)]) +
                         (random() % 4 == 0 ? std::string(1, '\0') : std::string());
        }
        RtfReader reader;
        // Starting from kQelOk means that a reader stopped only by the guard in Tokens fails the
        // check for the file's end.
        QelError end = kQelOk;
        const V tokens = Tokens(input, &reader, &end);
        EXPECT_EQ(end, vfileErrEOF) << file;
        // One pass of Tokens adds at most two strings, the token and its table, hence twice the
        // input's size.
        EXPECT_LE(tokens.size(), 2 * input.size() + 2) << file;
        for (const std::string& t : tokens)
            if (t.rfind("T:", 0) == 0) {
                EXPECT_LE(t.size() - 2, kRtfMaxTextToken + 8);
            }
        EXPECT_LE(reader.fonts.size(), kRtfMaxTableEntries);
        RtfReaderFree(&reader);
    }
}

// Deep nesting, one enormous control word and one enormous text run: read in bounded pieces.
TEST(RtfReaderTest, DeepNestingAndHugeTokens) {
    TestDevice device;
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"100,000 nested groups", std::string(100000, '{') + "x" + std::string(100000, '}')},
        {"a control word of 8 MB", "\\" + std::string(8u << 20, 'w') + " x"},
        {"a text run of 50 MB", std::string(50u << 20, 't')},
        {"a font table of 20,000 entries", "{\\fonttbl" +
                                               [] {
                                                   std::string s;
                                                   for (int i = 0; i < 20000; ++i)
                                                       s += "{\\f" + std::to_string(i) + " F;}";
                                                   return s;
                                               }() +
                                               "}"},
    };
    // Tokens isn't used here because it would keep each token; this loop holds only a count and
    // the longest length.
    for (const Case& c : cases) {
        VFile file;
        ASSERT_TRUE(FillFile(&file, c.input)) << c.name;
        RtfReader reader;
        RtfReaderInit(&reader);
        ASSERT_EQ(RtfReaderAttach(&reader, &file), kQelOk);
        size_t tokens = 0, longest = 0;
        QelError e = kQelOk;
        // There is no guard in this loop: it ends only when the reader reports an error, so a
        // reader that stopped advancing would hang the test.
        for (;;) {
            uint32_t code = 0;
            VString text;
            // The parameter, its flag and the progress are optional outputs, and null leaves them
            // out.
            e = RtfReaderNextToken(&reader, &code, &text, nullptr, nullptr, nullptr);
            if (e != kQelOk)
                break;
            ++tokens;
            if (text.GetByteLength() > longest)
                longest = text.GetByteLength();
            // However many entries the table has, reading it must succeed; the size of the list it
            // leaves is checked after the loop.
            if (code == kRtfFontTable) {
                ASSERT_EQ(RtfReaderReadFontTable(&reader), kQelOk);
            }
        }
        EXPECT_EQ(e, vfileErrEOF) << c.name;
        EXPECT_LE(longest, kRtfMaxTextToken) << c.name;
        // One byte per token is the least. The nested groups reach this bound exactly: 200,000
        // braces and one x make 200,001 tokens from 200,001 bytes.
        EXPECT_LE(tokens, c.input.size()) << c.name;
        EXPECT_LE(reader.fonts.size(), kRtfMaxTableEntries) << c.name;
        RtfReaderFree(&reader);
    }
}

} // namespace

}  // namespace scribon
