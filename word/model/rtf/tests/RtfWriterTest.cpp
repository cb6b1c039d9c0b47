// The RTF writer's bytes for typical runs (default font only, paragraph marks, a backslash and braces, red
// text, a second font, characters outside ASCII, a formatted paragraph), and a header far longer than any
// estimate kept in front of an intact body.
#include "word/model/rtf/RtfWriter.h"
#include "word/model/rtf/RtfReader.h"

#include "wince/testing/TestSupport.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/rtf/tests/RtfTestSupport.h"
#include "word/model/testing/TestWordModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace scribon {

namespace {

// A run's format function may be null, which leaves both formats at their defaults.
struct TextRun {
    std::u16string text;
    std::function<void(DCharFormat*, DParaFormat*)> format;
};

// Drives the writer in the order its output needs: attach, then for each run a group with
// paragraph format, character format and text, then finish. After the first error the remaining
// writer calls are skipped and the result is "<error>", which matches no expected bytes.
std::string Write(IModel* model, const std::vector<TextRun>& runs) {
    VFile file;
    if (file.CreateTemporary() != kQelOk)
        return "<no file>";
    RtfWriter writer;
    RtfWriterInit(&writer);
    QelError e = RtfWriterAttach(&writer, &file, model);
    for (const TextRun& run : runs) {
        // Both formats are new for each run, so a setting made for one run can't show up in the
        // next.
        DCharFormat chars;
        DParaFormat paragraph;
        if (run.format)
            run.format(&chars, &paragraph);
        VString text;
        // The length is in 16-bit units, so a character above U+FFFF counts as two.
        if (e == kQelOk)
            e = text.SetWide(reinterpret_cast<const WCHAR*>(run.text.data()), uint32_t(run.text.size()),
                             kVStringUtf16LE);
        if (e == kQelOk)
            e = RtfWriterBeginGroup(&writer);
        if (e == kQelOk)
            e = RtfWriterWriteParagraph(&writer, &paragraph);
        if (e == kQelOk)
            e = RtfWriterWriteCharFormat(&writer, &chars);
        if (e == kQelOk)
            e = RtfWriterWriteText(&writer, &text);
        if (e == kQelOk)
            e = RtfWriterEndGroup(&writer);
    }
    if (e == kQelOk)
        e = RtfWriterFinish(&writer);
    // The writer is freed whether or not it failed. It only borrows the file, which can therefore
    // still be read on the next line.
    RtfWriterFree(&writer);
    return e == kQelOk ? FileBytes(&file) : "<error>";
}

const char kHeader[] = "{\\rtf1\\ansi\\uc1\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Tahoma;}}";

TEST(RtfWriterTest, BytesOfTypicalRuns) {
    TestDevice device;
    TestWordModel model;
    // The model's second font has index 3, not 1, so the expected \f1 shows that the writer
    // numbers fonts by use and not by the model's index.
    ASSERT_TRUE(model.Load("font 0 swiss Tahoma\nfont 3 modern Courier New\npara\nrun : x\n"));
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        // Each expected body ends in three braces: one closes the text, one the run's group and
        // one the whole document.
        std::string expected;
    };
    // Control characters become words in small groups of their own: \r gives {\par}, 0x0B {\line},
    // 0x0C {\page} and a tab {\tab}, while 0x01 turns into a space. The literal is split after
    // \x0b because the c that follows would otherwise be read as another hex digit. The default
    // size of 24 is left out, except where East Asian text makes the writer state it as \fs24.
    const Case cases[] = {
        {"default font only",
         {{u"Hello", nullptr}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\plain{Hello}}}"},
        {"paragraph marks and breaks",
         {{u"a\rb\x0b"
           u"c\x0c\t\x01",
           nullptr}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\plain{a{\\par}b{\\line}c{\\page}{\\tab}{ }}}}"},
        {"backslash and braces",
         {{u"a\\b{c}", nullptr}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\plain{a{\\\\}b\\{c\\}}}}"},
        {"red text",
         {{u"red", [](DCharFormat* c, DParaFormat*) { c->color = 0xFF0000; }}},
         std::string(kHeader) + "{\\colortbl;\\red255\\green0\\blue0;}{\\pard\\plain\\cf1{red}}}"},
        {"font 3 is the first font after font 0",
         {{u"mono", [](DCharFormat* c, DParaFormat*) { c->fontIndex = 3; }}},
         "{\\rtf1\\ansi\\uc1\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Tahoma;}"
         "{\\f1\\fnil\\fcharset0\\fprq0 Courier New;}}{\\colortbl;}{\\pard\\plain\\f1{mono}}}"},
        {"characters above 127, a pair above U+FFFF",
         {{u"\u00e9\u20ac\U0001F600", nullptr}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\plain{\\u233?\\u8364?\\u-10179?\\u-8704?}}}"},
        {"East Asian text states the default size; at another size nothing more",
         {{u"a\u4e2d", nullptr}, {u"\u6587", [](DCharFormat* c, DParaFormat*) { c->size = 32; }}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\plain\\fs24{a\\u20013?}}{\\pard\\plain\\fs32{\\u25991?}}}"},
        {"formatted paragraph and characters",
         {{u"t",
           [](DCharFormat* c, DParaFormat* p) {
               p->alignment = 1;
               p->leftIndent = 720;
               // An exact spacing comes out negative, \sl-360, with \slmult0. A minimum stays
               // positive, also with \slmult0, and a multiple has \slmult1; a multiple of 240 is
               // single spacing, and nothing is written for it.
               p->SetLineSpacing(360, true, false);
               c->bold = c->italic = 1;
               c->underline = 1;
               c->size = 32;
               c->verticalPosition = 1;
               // Shading shares the colour table with text colours. It is the only colour of this
               // run, so it becomes entry 1 and is named by \cb1.
               c->SetShading(0x00FF00);
           }}},
         std::string(kHeader) + "{\\colortbl;\\red0\\green255\\blue0;}{"
                                "\\pard\\qc\\li720\\sl-360\\slmult0\\plain\\b\\i\\ul1\\fs32\\up"
                                "\\cb1{t}}}"},
        {"a hanging indent and a non-breaking hyphen",
         {{u"x\x1ey",
           [](DCharFormat*, DParaFormat* p) {
               // The model's left indent is where the first line starts, whereas \li is where the
               // others do: 360 + 360 gives \li720, and \fi-360 brings the first line back to 360.
               p->leftIndent = 360;
               p->hangingIndent = 360;
           }}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\li720\\fi-360\\plain{x\\_y}}}"},
        {"line spacing as other programs read it: at least, a multiple, exact and at least 240, single",
         {{u"a", [](DCharFormat*, DParaFormat* p) { p->SetLineSpacing(300, false, true); }},
          {u"m", [](DCharFormat*, DParaFormat* p) { p->SetLineSpacing(360, false, false); }},
          {u"e", [](DCharFormat*, DParaFormat* p) { p->SetLineSpacing(240, true, false); }},
          {u"t", [](DCharFormat*, DParaFormat* p) { p->SetLineSpacing(240, false, true); }},
          {u"s", [](DCharFormat*, DParaFormat* p) { p->SetLineSpacing(240, false, false); }}},
         std::string(kHeader) + "{\\colortbl;}{\\pard\\sl300\\slmult0\\plain{a}}{\\pard\\sl360\\slmult1\\plain{m}}"
                                "{\\pard\\sl-240\\slmult0\\plain{e}}{\\pard\\sl240\\slmult0\\plain{t}}"
                                "{\\pard\\plain{s}}}"},
        {"colours and fonts numbered by first use",
         {{u"a", [](DCharFormat* c, DParaFormat*) { c->color = 0x0000FF; }},
          {u"b",
           [](DCharFormat* c, DParaFormat*) {
               // Blue was used first and is entry 1, so red becomes \cf2; the third run uses blue
               // again and gets \cf1 without a new entry.
               c->color = 0xFF0000;
               c->fontIndex = 3;
           }},
          {u"c", [](DCharFormat* c, DParaFormat*) { c->color = 0x0000FF; }}},
         "{\\rtf1\\ansi\\uc1\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Tahoma;}"
         "{\\f1\\fnil\\fcharset0\\fprq0 Courier "
         "New;}}{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"
         "{\\pard\\plain\\cf1{a}}{\\pard\\plain\\cf2\\f1{b}}{\\pard\\plain\\cf1{c}}}"},
    };
    // The model is shared, but Write sets up a new writer for each case, so font and colour
    // numbers start again.
    for (const Case& c : cases)
        EXPECT_EQ(Write(&model, c.runs), c.expected) << c.name;
}

// Font names of any length: the header is measured before the body moves, so the body stays whole.
TEST(RtfWriterTest, LongFontNamesKeepTheBodyWhole) {
    TestDevice device;
    // Two names of 600 characters or more make the header over 1,200 bytes long, several times the
    // size of the 40 short runs behind it.
    const std::string longName(600, 'N');
    TestWordModel model;
    ASSERT_TRUE(model.Load("font 0 swiss " + longName + "\nfont 1 swiss " + longName + "X\npara\nrun : x\n"));
    std::vector<TextRun> runs;
    std::u16string expected;
    for (int i = 0; i < 40; ++i) {
        std::u16string text = u"run" + std::u16string(1, char16_t('A' + i % 26));
        // The runs alternate between fonts 0 and 1, so both long names reach the font table. The
        // index is captured by value because Write calls the function after this loop has ended.
        runs.push_back({text, [i](DCharFormat* c, DParaFormat*) { c->fontIndex = uint16_t(i % 2); }});
        expected += text;
    }
    const std::string bytes = Write(&model, runs);
    // A failed Write returns "<error>", which ends in another character, so the test stops here.
    ASSERT_EQ(bytes.back(), '}');
    EXPECT_NE(bytes.find("{\\f0\\fnil\\fcharset0\\fprq0 " + longName + ";}"), std::string::npos);
    EXPECT_NE(bytes.find("{\\f1\\fnil\\fcharset0\\fprq0 " + longName + "X;}"), std::string::npos);

    // Read back: the fonts and every run's text, in order.
    VFile file;
    ASSERT_TRUE(FillFile(&file, bytes));
    RtfReader reader;
    RtfReaderInit(&reader);
    ASSERT_EQ(RtfReaderAttach(&reader, &file), kQelOk);
    std::string text;
    for (;;) {
        uint32_t code = 0;
        VString token;
        QelError e = RtfReaderNextToken(&reader, &code, &token, nullptr, nullptr, nullptr);
        if (e == vfileErrEOF)
            break;
        ASSERT_EQ(e, kQelOk);
        // Both tables are read when met, so that their contents are taken in there and don't mix
        // with the text collected below.
        if (code == kRtfFontTable) {
            ASSERT_EQ(RtfReaderReadFontTable(&reader), kQelOk);
        }
        if (code == kRtfColourTable) {
            ASSERT_EQ(RtfReaderReadColourTable(&reader), kQelOk);
        }
        if (code == kRtfText)
            text += Utf8Of(token);
    }
    std::string expected8;
    // The runs hold only ASCII letters, so cutting each unit to one byte loses nothing.
    for (char16_t u : expected)
        expected8 += char(u);
    EXPECT_EQ(text, expected8);
    ASSERT_EQ(reader.fonts.size(), 2u);
    EXPECT_EQ(reader.fonts[0], longName);
    EXPECT_EQ(reader.fonts[1], longName + "X");
    RtfReaderFree(&reader);
}

} // namespace

}  // namespace scribon
