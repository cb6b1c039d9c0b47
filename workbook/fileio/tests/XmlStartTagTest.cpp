// The start-tag writer: its formats as a table, and random values written by it and by the text
// writer read back by expat (an independent parser) and checked by xmllint when it is installed.
#include <gtest/gtest.h>

#include <expat.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "workbook/base/SmallStr.h"
#include "workbook/base/WBuf.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/XmlStartTag.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/fileio/tests/XmlPartReader.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

namespace {

// The length bounds the copy, so the zero byte that the writer keeps after the content is not part
// of the result and is tested separately.
std::string TagText(const ByteBuf& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

// Attribute values and element texts as expat reports them.
struct TagExpatRead {
    // Holds the attributes of all elements in document order, so an element with two attributes
    // takes two consecutive entries.
    std::vector<std::string> values;
    std::vector<std::string> texts;
    // Collects the character data of the open "t" element until its end tag moves it to `texts`.
    std::string pending;
    bool inText = false;

    // Expat passes names and values alternately, ended by a null name, hence the step of two. Only
    // "t" turns collecting on, so the line feeds between elements never reach `texts`.
    static void Start(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* r = static_cast<TagExpatRead*>(user);
        for (int i = 0; attributes[i]; i += 2) r->values.push_back(attributes[i + 1]);
        r->inText = std::string(name) == "t";
        r->pending.clear();
    }
    // An element without character data still adds an empty string here, which keeps `texts` at
    // one entry per "t" and its indexes in step with what was written.
    static void End(void* user, const XML_Char*) {
        auto* r = static_cast<TagExpatRead*>(user);
        if (r->inText) r->texts.push_back(r->pending);
        r->inText = false;
    }
    // Expat may report one text in several calls, for example around a reference, so the pieces
    // are appended. They carry a length and no terminator.
    static void Chars(void* user, const XML_Char* s, int n) {
        auto* r = static_cast<TagExpatRead*>(user);
        if (r->inText) r->pending.append(s, size_t(n));
    }
    // False when expat finds the document not well formed.
    bool Parse(const std::string& xml) {
        XML_Parser p = XML_ParserCreate("UTF-8");
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, &Start, &End);
        XML_SetCharacterDataHandler(p, &Chars);
        // The last argument marks this as the final piece, so a document that ends too early is an
        // error as well.
        bool ok = XML_Parse(p, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
        if (!ok) ADD_FAILURE() << XML_ErrorString(XML_GetErrorCode(p)) << " at " << XML_GetCurrentByteIndex(p);
        XML_ParserFree(p);
        return ok;
    }
};

// Four bytes hold the longest UTF-8 sequence. The encoder's return value gives the count to
// append, as nothing terminates the array.
void TagAppendUtf8(std::string& s, uint32_t c) {
    char bytes[4];
    s.append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
}

// Random values: markup characters, white space, every plane; with controls and "_xHHHH_" look-alikes
// only when `spreadsheetForms` is set (expat cannot know that form, so those values are checked by
// the suite's own decoder alone).
std::string TagRandomValue(std::mt19937& rng, bool spreadsheetForms) {
    // Several pieces lose their identity if written raw: a parser turns a carriage return into a
    // line feed and white space in an attribute into spaces, and "]]>" is not allowed in element
    // content.
    static const char* const kPlain[] = {"&", "<", ">", "\"", "'", "\t", "\n", "\r", "\r\n", "]]>", " ", "a", "_", "x"};
    static const char* const kForms[] = {"\x01", "\x1F", "_x0041_", "_x005F"};
    std::string s;
    int n = int(rng() % 20);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 5) {
        case 0: s += kPlain[rng() % (sizeof kPlain / sizeof kPlain[0])]; break;
        // This range and the next two leave out the surrogates and U+FFFE and U+FFFF, which XML
        // cannot hold as characters.
        case 1: TagAppendUtf8(s, 0x80 + rng() % (0xD800 - 0x80)); break;
        case 2: TagAppendUtf8(s, 0xE000 + rng() % (0xFFFE - 0xE000)); break;
        case 3: TagAppendUtf8(s, 0x10000 + rng() % (0x110000 - 0x10000)); break;
        default:
            // Without the forms this draw adds nothing, so a value can have fewer pieces than `n`,
            // or none.
            if (spreadsheetForms) s += kForms[rng() % 4];
            break;
        }
    }
    return s;
}

std::string TagDecodeNarrow(const std::string& text) {
    SmallStr s;
    SmallStrInit(&s);
    // Flags of 0 keep line feeds and decode the _xHHHH_ form. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(XmlDecodeText(text.c_str(), &s, 0, 1), kQelOk);
    std::string out = SmallStrNarrow(&s);
    SmallStrFree(&s);
    return out;
}

} // namespace

TEST(XmlWriteStartTag, FormatsAsATable) {
    XmlIntAttr d{"d", -42};
    // The capital letters compare the value with the default that follows it: 3 against 0 is
    // written, 7 against 7 is left out.
    XmlIntDefaultAttr dKept{"dk", 3, 0}, dDropped{"dd", 7, 7};
    // Five decimals are written: 2/3 rounds to 0.66667, and -0.000004 rounds to zero but keeps its
    // sign.
    XmlDoubleAttr f{"f", 1.5}, fNeg{"fn", -0.000004}, fRound{"fr", 2.0 / 3.0};
    XmlDoubleDefaultAttr fKept{"fk", 0.25, 0.5}, fDropped{"fd", 0.5, 0.5};
    // A null text is written as an empty attribute by "%s", not left out.
    XmlTextAttr s{"s", "say \"R&D\" <1>"}, sNull{"sn", nullptr};
    // A null default counts as empty text, so the empty value of "sz" equals it and is dropped.
    XmlTextDefaultAttr sKept{"sk", "x", "y"}, sDropped{"sd", "same", "same"}, sNullDefault{"sz", "", nullptr};
    // The numbers are first column, first row, last column, last row, from zero. Column 27 is AB,
    // so the first is AB1. Columns 0 to 16383 span the sheet, which leaves rows 4 to 9 as "5:10";
    // rows 0 to 1048575 do the same for columns 2 and 3, "C:D".
    XmlRangeAttr cell{"r", 27, 0, 27, 0}, range{"r", 0, 0, 2, 4}, rows{"r", 0, 4, 16383, 9}, columns{"r", 2, 0, 3, 1048575};
    struct Case {
        int selfClosing;
        const char* format;
        std::vector<const void*> descriptors;
        const char* expected;
    } cases[] = {
        {1, "", {}, "<e/>"},
        {0, "", {}, "<e>"},
        {1, "%d%D%D", {&d, &dKept, &dDropped}, "<e d=\"-42\" dk=\"3\"/>"},
        {1, "%f%f%f", {&f, &fNeg, &fRound}, "<e f=\"1.50000\" fn=\"-0.00000\" fr=\"0.66667\"/>"},
        {0, "%F%F", {&fKept, &fDropped}, "<e fk=\"0.25000\">"},
        {1, "%s%s", {&s, &sNull}, "<e s=\"say &quot;R&amp;D&quot; &lt;1&gt;\" sn=\"\"/>"},
        {1, "%S%S%S", {&sKept, &sDropped, &sNullDefault}, "<e sk=\"x\"/>"},
        {1, "%r%r%r%r", {&cell, &range, &rows, &columns}, "<e r=\"AB1\" r=\"A1:C5\" r=\"5:10\" r=\"C:D\"/>"},
    };
    // Numbers are written with '.' under a locale whose decimal separator is ',' too.
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed the call changes nothing, and the table is checked under
    // the current one.
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ByteBuf b{};
        // Four pointers are passed for each case, enough for the longest format; those the format
        // does not name stay null.
        const void* a[4] = {};
        for (size_t i = 0; i < c.descriptors.size(); ++i) a[i] = c.descriptors[i];
        ASSERT_EQ(XmlWriteStartTag(&b, c.selfClosing, "e", c.format, a[0], a[1], a[2], a[3]), kQelOk);
        EXPECT_EQ(TagText(b), c.expected);
        EXPECT_EQ(b.data[b.length], 0);
        ByteBufFree(&b);
    }
    setlocale(LC_NUMERIC, saved.c_str());
}

TEST(XmlWriteStartTag, RefusesBadFormatsAndFailedGrowthWritingNothing) {
    XmlIntAttr d{"d", 1};
    ByteBuf b{};
    // Earlier content in the buffer shows that a refused tag leaves it as it was, not merely
    // empty.
    ASSERT_EQ(XmlWriteEscapedText(&b, "<x>"), kQelOk);
    const std::string before = TagText(b);
    // "%d%" and "%d %d" begin with a valid item, so the error comes only after one attribute has
    // been accepted.
    for (const char* format : {"%x", "d", "%", "%d%", "%d %d", "%%"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(XmlWriteStartTag(&b, 1, "e", format, &d, &d), generalErrUnknownError);
        EXPECT_EQ(TagText(b), before);
    }
    // Each quote becomes the six bytes of "&quot;", so the value needs 24000 bytes and the buffer
    // has to grow.
    std::string longText(4000, '"');
    XmlTextAttr s{"s", longText.c_str()};
    {
        ScopedFailingPool pool;
        pool.FailAt(1, true);
        EXPECT_EQ(XmlWriteStartTag(&b, 1, "e", "%d%s", &d, &s), generalErrMemoryError);
        pool.Heal();
    }
    EXPECT_EQ(TagText(b), before);
    ByteBufFree(&b);
}

TEST(XmlWriteStartTag, RandomValuesAreWellFormedAndReadBackEqual) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(69);
    for (bool forms : {false, true}) {
        SCOPED_TRACE(forms ? "with controls and _x forms" : "plain");
        std::vector<std::string> values, texts;
        ByteBuf b{};
        ASSERT_EQ(ByteBufAppend(&b, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>"), kQelOk);
        for (int i = 0; i < 400; ++i) {
            values.push_back(TagRandomValue(rng, forms));
            texts.push_back(TagRandomValue(rng, forms));
            XmlTextAttr v{"v", values.back().c_str()};
            // No random value can equal "never", as no piece contains its letters, so "%S" writes
            // this attribute each time and the counts below can be exact.
            XmlTextDefaultAttr w{"w", values.back().c_str(), "never"};
            ASSERT_EQ(XmlWriteStartTag(&b, 0, "t", "%s%S", &v, &w), kQelOk);
            ASSERT_EQ(XmlWriteEscapedText(&b, texts.back().c_str()), kQelOk);
            ASSERT_EQ(ByteBufAppend(&b, "</t>\n"), kQelOk);
        }
        ASSERT_EQ(ByteBufAppend(&b, "</r>\n"), kQelOk);
        std::string xml = TagText(b);
        ByteBufFree(&b);

        TagExpatRead read;
        ASSERT_TRUE(read.Parse(xml));
        ASSERT_EQ(read.values.size(), 2 * values.size());
        ASSERT_EQ(read.texts.size(), texts.size());
        // The suite's own reading path: the tokenizer's raw values and texts, decoded.
        XmlPartReader part(xml, 1024);
        std::vector<std::string> ourValues, ourTexts;
        // Ends at the first token described as a result, be it the end of the part or an error;
        // the counts checked afterwards tell whether it came too early.
        for (std::string t = part.Next(); t.rfind("result", 0) != 0; t = part.Next()) {
            if (t != "2 t") continue;
            // The attributes belong to the current token, so they are decoded before the next one
            // is read.
            for (uint32_t k = 0; k < part.token.attributeCount; ++k)
                ourValues.push_back(TagDecodeNarrow(part.token.attributes[k].value));
            // With an empty text the next token is the end tag, which stands for "" here and keeps
            // the indexes aligned.
            ourTexts.push_back(part.Next().rfind("3 ", 0) == 0 ? TagDecodeNarrow(part.token.text) : "");
        }
        ASSERT_EQ(ourValues.size(), 2 * values.size());
        ASSERT_EQ(ourTexts.size(), texts.size());
        // Element i has its two attributes at 2i and 2i + 1, so element 3 is checked at 6 and 7.
        for (size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(testing::PrintToString(values[i]) + " / " + testing::PrintToString(texts[i]));
            if (!forms) {
                // Plain XML: the independent parser gives back exactly what was written.
                EXPECT_EQ(read.values[2 * i], values[i]);
                EXPECT_EQ(read.values[2 * i + 1], values[i]);
                EXPECT_EQ(read.texts[i], texts[i]);
            }
            EXPECT_EQ(ourValues[2 * i], values[i]);
            EXPECT_EQ(ourValues[2 * i + 1], values[i]);
            EXPECT_EQ(ourTexts[i], texts[i]);
        }

        // A nonzero status means that xmllint cannot be run, and this step is then left out
        // without failing the test.
        if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
            std::string path = ScratchDir() + "/start_tags.xml";
            ASSERT_TRUE(WriteHostFile(path, xml));
            EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
        }
    }
}
