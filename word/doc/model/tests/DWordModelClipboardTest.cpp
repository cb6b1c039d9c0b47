// Copy, cut and paste on the .doc model through the two exchange files: the units plain text maps, a
// caret that copies nothing, a long plain-text paste as one undo step, RTF pastes of formats, groups,
// escapes and hostile numbers, a cancelled paste, a full storage, and the model's own RTF pasted back
// into another document with the same text and formats run by run. Every text the clipboard can hold
// pastes whole and one Undo takes it back.
#include "word/doc/model/tests/DocModelWorld.h"

#include "foundation/io/VFile.h"
#include "wince/Files.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/testing/PasteTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dword_model_clipboard_test {

namespace {

std::u16string U(const VString& v) {
    std::u16string out;
    for (uint32_t i = 0; i < v.GetLength(); ++i)
        out += char16_t(v.GetCharAt(i));
    return out;
}

std::string Bytes(VFile* file) {
    uint32_t size = 0;
    if (file->FlushBuffer() || file->GetSize(&size) || file->SeekTo(0))
        return "<error>";
    std::string bytes(size, '\0');
    uint32_t got = 0;
    if (size && file->Read(size, bytes.data(), &got))
        return "<error>";
    return bytes;
}

// The non-empty lines of a committed report.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos)
            stop = text.size();
        std::string line = text.substr(at, stop - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        at = stop + 1;
    }
    return lines;
}

// What one character looks like: its character format and its paragraph's.
struct Look {
    uint8_t bold, italic, strike, underline, caps, smallCaps, vertical;
    uint32_t size, color;
    std::u16string font;
    uint32_t alignment;
    int32_t left, right, first;
    uint32_t line; // 240ths of single spacing, or twips when exact or at least
    uint8_t lineExact, lineAtLeast;
    bool operator==(const Look& o) const {
        return bold == o.bold && italic == o.italic && strike == o.strike && underline == o.underline &&
               caps == o.caps && smallCaps == o.smallCaps && vertical == o.vertical && size == o.size &&
               color == o.color && font == o.font && alignment == o.alignment && left == o.left &&
               right == o.right && first == o.first && line == o.line && lineExact == o.lineExact &&
               lineAtLeast == o.lineAtLeast;
    }
};

std::ostream& operator<<(std::ostream& os, const Look& l) {
    std::string font;
    for (char16_t c : l.font)
        font += c < 128 ? char(c) : '?';
    return os << "b" << int(l.bold) << " i" << int(l.italic) << " s" << int(l.strike) << " u"
              << int(l.underline) << " caps" << int(l.caps) << int(l.smallCaps) << " v" << int(l.vertical)
              << " size " << l.size << " colour " << std::hex << l.color << std::dec << " font " << font
              << " align " << l.alignment << " indents " << l.left << "/" << l.right << "/" << l.first
              << " line " << l.line << (l.lineExact ? " exact" : l.lineAtLeast ? " at least" : "");
}

class ClipWorld {
public:
    ClipWorld() {
        EXPECT_EQ(plain.CreateTemporary(), kQelOk);
        EXPECT_EQ(rtf.CreateTemporary(), kQelOk);
        entries[0] = {0, &plain};
        entries[1] = {1, &rtf};
        list = {entries, 2};
    }
    // A document whose main text is text and the final paragraph mark.
    bool LoadText(std::unique_ptr<DWordModel>& model, const std::u16string& text,
                  const char* name = "c.doc") {
        if (!world.Place(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", name) ||
            world.Load(model, name) != kQelOk)
            return false;
        uint32_t start = 0, end = 0;
        if (model->GetStoryRange(kStoryMain, &start, &end) != kQelOk || Select(model, 0, end) != kQelOk)
            return false;
        VString v;
        if (v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE) !=
                kQelOk ||
            model->InsertText(text.empty() ? nullptr : &v, 0) != kQelOk)
            return false;
        return model->EndPendingChange() == kQelOk && Text(*model) == text + u"\r";
    }
    static QelError Select(std::unique_ptr<DWordModel>& model, uint32_t start, uint32_t end) {
        const QelError e = model->SetActiveStory(kStoryMain);
        const CpRange range{start, end};
        return e ? e : model->StoreSelection(1, &range, 1);
    }
    static std::u16string Text(DWordModel& model) {
        std::u16string text;
        EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
        return text;
    }
    static Look LookAt(DWordModel& model, uint32_t position) {
        Look look{};
        uint32_t start = 0, end = 0;
        CharacterProperties chp{};
        EXPECT_EQ(model.GetCharacterProperties(kStoryMain, position, &start, &end, &chp), kQelOk);
        DCharFormat f;
        ChpToCharFormat(&chp, &f, false);
        look.bold = f.bold;
        look.italic = f.italic;
        look.strike = f.strike;
        look.underline = uint8_t(f.underline);
        look.caps = f.allCaps;
        look.smallCaps = f.smallCaps;
        look.vertical = f.verticalPosition;
        look.size = f.size;
        look.color = uint32_t(f.color);
        FontDesc font;
        if (model.GetFontName(f.fontIndex, &font) == kQelOk)
            look.font = U(font.name);
        ParagraphProperties pap{};
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, position, &start, &end, &pap), kQelOk);
        look.alignment = pap.jc;
        look.left = pap.leftIndent;
        look.right = pap.rightIndent;
        look.first = pap.firstLineIndent;
        DParaFormat paragraph;
        PapToParaFormat(&pap, &paragraph, false);
        look.line = paragraph.lineSpacing;
        look.lineExact = paragraph.lineSpacingExact;
        look.lineAtLeast = paragraph.lineSpacingAtLeast;
        return look;
    }
    std::u16string PlainFile() {
        const std::string bytes = Bytes(&plain);
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        return text;
    }

    DocModelWorld world;
    VFile plain, rtf;
    ExchangeFileEntry entries[2];
    ExchangeFileList list;
};

TEST(DWordModelClipboardTest, CopiedUnitsMapForPlainText) {
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(w.LoadText(model, u"a\tb\x0b"
                                  u"c\x0c"
                                  u"d\x1e"
                                  u"e(f"));
    // A caret copies nothing and leaves both files as they were.
    ASSERT_TRUE(FillPasteFile(&w.plain, "keep") && FillPasteFile(&w.rtf, "keep"));
    ASSERT_EQ(ClipWorld::Select(model, 3, 3), kQelOk);
    ASSERT_EQ(model->CopySelection(&w.list), kQelOk);
    EXPECT_EQ(Bytes(&w.plain), "keep");
    EXPECT_EQ(Bytes(&w.rtf), "keep");

    ASSERT_EQ(ClipWorld::Select(model, 0, 11), kQelOk);
    ASSERT_EQ(model->CopySelection(&w.list), kQelOk);
    // Tab and 30 stay, the line and page breaks become paragraph marks, an ordinary "(" stays.
    EXPECT_EQ(w.PlainFile(), u"a\tb\rc\rd\x1e"
                             u"e(f");
    const std::string rtf = Bytes(&w.rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\uc1\\deff0{\\fonttbl", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("{a{\\tab}b{\\line}c{\\page}d\\_e(f}"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.back(), '}');
    // A backward selection copies the same.
    ASSERT_EQ(ClipWorld::Select(model, 11, 0), kQelOk);
    ASSERT_EQ(model->CopySelection(&w.list), kQelOk);
    EXPECT_EQ(w.PlainFile(), u"a\tb\rc\rd\x1e"
                             u"e(f");
}

TEST(DWordModelClipboardTest, LongPlainTextPasteIsOneStep) {
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(w.LoadText(model, u"Hello world"));
    std::u16string pasted, expected;
    for (int i = 0; i < 3000; ++i) {
        const char16_t c = i % 97 == 96 ? u'\n' : i == 1500 ? char16_t(1) : char16_t(u'a' + i % 26);
        pasted += c;
        expected += c == u'\n' ? u'\r' : c == 1 ? u'_' : c;
    }
    ASSERT_TRUE(FillPasteFile(&w.plain, PasteFileBytes(pasted)));
    ASSERT_EQ(ClipWorld::Select(model, 5, 5), kQelOk);
    ASSERT_EQ(model->Paste(&w.entries[0]), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model), u"Hello" + expected + u" world\r");
    EXPECT_EQ(model->selection->ranges[0].start, 5u + 3000u);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model), u"Hello world\r");
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model), u"Hello" + expected + u" world\r");

    // Pasted over a selection, the text replaces it; a file of nothing pastes nothing.
    ASSERT_TRUE(FillPasteFile(&w.plain, PasteFileBytes(u"XY")));
    ASSERT_EQ(ClipWorld::Select(model, 0, 5), kQelOk);
    ASSERT_EQ(model->Paste(&w.entries[0]), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model).substr(0, 4), u"XYab");
    ASSERT_TRUE(FillPasteFile(&w.plain, ""));
    ASSERT_EQ(model->Paste(&w.entries[0]), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model).substr(0, 4), u"XYab");
}

TEST(DWordModelClipboardTest, CutDeletesInOneStep) {
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(w.LoadText(model, u"one two three"));
    ASSERT_EQ(ClipWorld::Select(model, 4, 8), kQelOk);
    ASSERT_EQ(model->CutSelection(&w.list), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model), u"one three\r");
    EXPECT_EQ(w.PlainFile(), u"two ");
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model), u"one two three\r");
}

TEST(DWordModelClipboardTest, RtfPastesTextAndFormats) {
    struct Case {
        const char* name;
        std::string rtf;
        std::u16string text; // what goes in between "a" and "b"
        std::vector<std::pair<uint32_t, std::function<void(const Look&)>>> checks; // offsets into text
    };
    auto weight = [](uint8_t bold, uint8_t italic) {
        return std::function<void(const Look&)>([=](const Look& l) {
            EXPECT_EQ(std::make_tuple(l.bold, l.italic), std::make_tuple(bold, italic));
        });
    };
    const Case cases[] = {
        {"a bold group, then the format before it",
         "{\\rtf1{\\b bold}\\par after}",
         u"bold\rafter",
         {{0, [](const Look& l) { EXPECT_EQ(l.bold, 1); }},
          {3, [](const Look& l) { EXPECT_EQ(l.bold, 1); }},
          {5, [](const Look& l) { EXPECT_EQ(l.bold, 0); }}}},
        {"plain without a font table is Times New Roman",
         "{\\rtf1\\plain x}",
         u"x",
         {{0, [](const Look& l) { EXPECT_EQ(l.font, u"Times New Roman"); }}}},
        {"fonts, colours, sizes from the tables",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}{\\f2 No Such Font;}}"
         "{\\colortbl;\\red255\\green0\\blue0;}\\plain\\f1\\cf1\\fs32\\i\\ul\\strike y\\plain z\\f2 w}",
         u"yzw",
         {{0,
           [](const Look& l) {
               EXPECT_EQ(l.font, u"Times New Roman");
               EXPECT_EQ(l.color, 0xFF0000u);
               EXPECT_EQ(l.size, 32u);
               EXPECT_EQ(l.italic, 1);
               EXPECT_EQ(l.underline, 1);
               EXPECT_EQ(l.strike, 1);
           }},
          {1,
           [](const Look& l) {
               EXPECT_EQ(l.font, u"Arial");
               EXPECT_EQ(l.color, 0u);
               EXPECT_EQ(l.size, 24u);
               EXPECT_EQ(l.italic, 0);
           }},
          // A font the document does not have stands in as the document's Courier.
          {2, [](const Look& l) { EXPECT_EQ(l.font, u"Courier"); }}}},
        {"indexes past the tables and numbers past 32 bits change nothing",
         "{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}\\cf1\\f99\\cf99\\cb-5\\fs99999999999 z}",
         u"z",
         {{0,
           [](const Look& l) {
               EXPECT_EQ(l.color, 0x0000FFu);
               EXPECT_EQ(l.size, 3276u);
           }}}},
        {"indents and spaces at the 32-bit limits",
         "{\\rtf1\\pard\\li-2147483648\\fi-2147483648\\ri2147483647\\sb2147483647\\sl-2147483648 z\\par}",
         u"z\r",
         {{0, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.right, l.line), std::make_tuple(31680, 31680u)); }}}},
        {"characters written as words",
         "{\\rtf1 caf\\u233?\\{x\\}\\\\\\tab\\'e9}",
         u"caf\u00e9{x}\\\t\u00e9",
         {}},
        {"our own braces and control characters", "{\\rtf1 {\\startbrace}q{\\endbrace}\x07\x13}", u"{q}", {}},
        {"a centred paragraph with a hanging indent",
         "{\\rtf1\\pard\\qc\\li720\\fi-360\\sb120 p\\par}",
         u"p\r",
         {{0,
           [](const Look& l) {
               EXPECT_EQ(l.alignment, 1u);
               EXPECT_EQ(l.left, 720);
               EXPECT_EQ(l.first, -360);
           }}}},
        {"line spacing: exact, at least (240 too), a multiple, our earlier exact form, reset by pard",
         "{\\rtf1\\pard\\sl-360\\slmult0 e\\par\\pard\\sl300\\slmult0 a\\par\\pard\\sl240\\slmult0 t\\par"
         "\\pard\\sl360\\slmult1 m\\par\\pard\\sl280\\simult0 o\\par\\pard\\slmult0 s\\par}",
         u"e\ra\rt\rm\ro\rs\r",
         {{0, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.line, l.lineExact, l.lineAtLeast),
                                            std::make_tuple(360u, uint8_t(1), uint8_t(0))); }},
          {2, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.line, l.lineExact, l.lineAtLeast),
                                            std::make_tuple(300u, uint8_t(0), uint8_t(1))); }},
          {4, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.line, l.lineExact, l.lineAtLeast),
                                            std::make_tuple(240u, uint8_t(0), uint8_t(1))); }},
          {6, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.line, l.lineExact, l.lineAtLeast),
                                            std::make_tuple(360u, uint8_t(0), uint8_t(0))); }},
          {8, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.line, l.lineExact, l.lineAtLeast),
                                            std::make_tuple(280u, uint8_t(1), uint8_t(0))); }},
          {10, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.line, l.lineExact, l.lineAtLeast),
                                             std::make_tuple(240u, uint8_t(0), uint8_t(0))); }}}},
        {"a tab, a line break and braces written as words look like the text around them",
         "{\\rtf1{\\b x}{\\fs40\\tab\\line\\{}\\i y}",
         u"x\t\v{y",
         {{1, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.bold, l.size), std::make_tuple(uint8_t(0), 40u)); }},
          {2, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.bold, l.size), std::make_tuple(uint8_t(0), 40u)); }},
          {3, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.bold, l.size), std::make_tuple(uint8_t(0), 40u)); }},
          {4, [](const Look& l) { EXPECT_EQ(std::make_tuple(l.italic, l.size), std::make_tuple(uint8_t(1), 24u)); }}}},
        {"other programs' groups that hold no text",
         "{\\rtf1{\\*\\generator Writer;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}text}",
         u"text",
         {}},
        {"100,000 nested groups",
         "{\\rtf1" + std::string(100000, '{') + "deep" + std::string(100000, '}') + "}",
         u"deep",
         {}},
        {"groups that repeat or restore a look keep each piece's own",
         "{\\rtf1{\\b x{\\b y}}{\\i z}{\\i w}v{\\b\\b0 u}}",
         u"xyzwvu",
         {{0, weight(1, 0)}, {1, weight(1, 0)}, {2, weight(0, 1)}, {3, weight(0, 1)}, {4, weight(0, 0)},
          {5, weight(0, 0)}}},
        // 300 looks in one paragraph: the first 128 keep theirs, the text after them the last one; the
        // next paragraph has looks of its own again.
        {"at most 128 looks a paragraph",
         [] {
             std::string rtf = "{\\rtf1";
             for (int i = 0; i < 150; ++i)
                 rtf += "{\\b x}{\\i y}";
             return rtf + "\\par{\\b z}}";
         }(),
         [] {
             std::u16string text;
             for (int i = 0; i < 150; ++i)
                 text += u"xy";
             return text + u"\rz";
         }(),
         {{0, weight(1, 0)}, {126, weight(1, 0)}, {127, weight(0, 1)}, {128, weight(0, 1)}, {299, weight(0, 1)},
          {301, weight(1, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        ASSERT_TRUE(w.LoadText(model, u"ab"));
        ASSERT_TRUE(FillPasteFile(&w.rtf, c.rtf));
        ASSERT_EQ(ClipWorld::Select(model, 1, 1), kQelOk);
        ASSERT_EQ(model->Paste(&w.entries[1]), kQelOk);
        EXPECT_EQ(ClipWorld::Text(*model), u"a" + c.text + u"b\r");
        for (const auto& check : c.checks)
            check.second(ClipWorld::LookAt(*model, 1 + check.first));
        // The whole paste is one step.
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_EQ(ClipWorld::Text(*model), u"ab\r");
    }
}

TEST(DWordModelClipboardTest, ACancelledPasteLeavesTheDocument) {
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(w.LoadText(model, u"keep this"));
    std::string rtf = "{\\rtf1";
    while (rtf.size() < 40000)
        rtf += "{\\b bold}\\par plain ";
    rtf += "}";
    ASSERT_TRUE(FillPasteFile(&w.rtf, rtf));
    const Look before = ClipWorld::LookAt(*model, 2);
    w.world.extender.cancelAtStep = 5;
    ASSERT_EQ(ClipWorld::Select(model, 4, 4), kQelOk);
    ASSERT_EQ(model->Paste(&w.entries[1]), kQelOk);
    EXPECT_EQ(ClipWorld::Text(*model), u"keep this\r");
    EXPECT_EQ(ClipWorld::LookAt(*model, 2), before);
    EXPECT_EQ(w.world.extender.progressBegun, w.world.extender.progressEnded);
    EXPECT_GE(w.world.extender.progressSteps, 5u);

    // Without a cancel the same file goes in whole.
    w.world.extender.cancelAtStep = 0;
    ASSERT_EQ(ClipWorld::Select(model, 4, 4), kQelOk);
    ASSERT_EQ(model->Paste(&w.entries[1]), kQelOk);
    EXPECT_GT(ClipWorld::Text(*model).size(), 10000u);
}

TEST(DWordModelClipboardTest, AFullStorageOnCopyIsAFullClipboard) {
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    std::u16string text;
    for (int i = 0; i < 400; ++i)
        text += u"word ";
    ASSERT_TRUE(w.LoadText(model, text));
    ASSERT_EQ(ClipWorld::Select(model, 0, 2000), kQelOk);
    WinceInjectWriteFailure(1, ENOSPC, true);
    const QelError e = model->CopySelection(&w.list);
    WinceInjectWriteFailure(0, 0);
    EXPECT_EQ(e, wpdmErrClipboardFull);
}

// Copying a document's text as RTF and pasting it back gives the same characters with the same
// character and paragraph formats.
TEST(DWordModelClipboardTest, OwnRtfPastesBackRunByRun) {
    for (const char* file :
         {"simple.doc", "Bug33519.doc", "Bug47286.doc", "hyperlink.doc", "simple-table.doc", "Lists.doc"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(std::string("ole2/doc/") + file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        ClipWorld w;
        std::unique_ptr<DWordModel> source, target;
        ASSERT_TRUE(w.world.Place(path, "source.doc"));
        ASSERT_EQ(w.world.Load(source, "source.doc"), kQelOk);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(source->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        end = end > 3000 ? 3000 : end - 1;
        // The characters copied: the text runs of the range, control characters as the writer gives them.
        std::vector<uint32_t> positions;
        std::u16string expected;
        const std::u16string sourceText = ClipWorld::Text(*source);
        for (uint32_t at = 0; at < end;) {
            uint32_t runStart = 0, runEnd = 0, flags = 0;
            uint8_t isText = 0;
            ASSERT_EQ(source->GetTextRun(kStoryMain, at, &runStart, &runEnd, &isText, &flags), kQelOk);
            const uint32_t stop = runEnd > at ? std::min(runEnd, end) : at + 1;
            for (uint32_t p = at; isText && p < stop; ++p) {
                char16_t c = sourceText[p];
                if (c == 7 || c == 10)
                    c = 13;
                if (c == 1 || c == 8 || (c >= 15 && c <= 18) || c == 24 || c == 31)
                    c = u' ';
                if (c < 32 && c != 9 && c != 11 && c != 12 && c != 13)
                    continue;
                positions.push_back(p);
                expected += c;
            }
            at = stop;
        }
        ASSERT_EQ(ClipWorld::Select(source, 0, end), kQelOk);
        ASSERT_EQ(source->CopySelection(&w.list), kQelOk);

        // Pasted into a second copy of the document, so that every font of the copy is known there.
        ASSERT_TRUE(w.world.Place(path, "target.doc"));
        ASSERT_EQ(w.world.Load(target, "target.doc"), kQelOk);
        ASSERT_EQ(ClipWorld::Select(target, 0, 0), kQelOk);
        ASSERT_EQ(target->Paste(&w.entries[1]), kQelOk);
        const std::u16string pasted = ClipWorld::Text(*target);
        ASSERT_EQ(pasted.substr(0, expected.size()), expected);
        int differences = 0;
        for (size_t i = 0; i < positions.size() && differences < 5; ++i) {
            if (expected[i] == 13)
                continue; // a cell mark becomes an ordinary paragraph
            Look want = ClipWorld::LookAt(*source, positions[i]);
            Look got = ClipWorld::LookAt(*target, uint32_t(i));
            if (!(want == got)) {
                ++differences;
                ADD_FAILURE() << "character " << i << " (source " << positions[i] << "): want " << want
                              << ", got " << got;
            }
        }
    }
}

// RTF that LibreOffice wrote for corpus documents (made once by make_rtf_peers.sh) pasted into an empty
// document gives the text LibreOffice reads in the same documents, paragraph by paragraph, and the bold
// and italic words of the source document.
TEST(DWordModelClipboardTest, LibreOfficeRtfPastesItsText) {
    for (const char* name : {"simple", "Bug47286", "hyperlink", "Bug33519"}) {
        SCOPED_TRACE(name);
        const std::string folder = SourceDir() + "/word/doc/model/tests/data/rtf-peers/";
        std::string rtf, text;
        ASSERT_TRUE(ReadHostFile(folder + name + ".lo.rtf", rtf));
        ASSERT_TRUE(ReadHostFile(folder + name + ".lo.txt", text));
        if (text.rfind("\xef\xbb\xbf", 0) == 0)
            text.erase(0, 3);
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        ASSERT_TRUE(w.LoadText(model, u""));
        ASSERT_TRUE(FillPasteFile(&w.rtf, rtf));
        ASSERT_EQ(ClipWorld::Select(model, 0, 0), kQelOk);
        ASSERT_EQ(model->Paste(&w.entries[1]), kQelOk);
        // Paragraphs as lines; LibreOffice's text ends every paragraph with a line end.
        std::string pasted;
        for (char16_t c : ClipWorld::Text(*model)) {
            if (c == 13)
                pasted += '\n';
            else if (c == 9 || c >= 32) {
                char bytes[4];
                pasted.append(bytes, VString::EncodeUtf8Char(c, bytes));
            }
        }
        auto lines = [](const std::string& s) {
            std::vector<std::string> out;
            size_t at = 0;
            while (at <= s.size()) {
                size_t end = s.find('\n', at);
                if (end == std::string::npos)
                    end = s.size();
                std::string line = s.substr(at, end - at);
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                    line.pop_back();
                out.push_back(line);
                at = end + 1;
            }
            while (!out.empty() && out.back().empty())
                out.pop_back();
            return out;
        };
        // LibreOffice's text shows list labels, which are list formatting here and no pasted text.
        std::vector<std::string> want = lines(text);
        for (std::string& line : want) {
            const size_t bullet = line.find("\xe2\x80\xa2");
            if (bullet != std::string::npos && line.find_first_not_of(' ') == bullet)
                line = line.substr(line.find_first_not_of(' ', bullet + 3) == std::string::npos
                                       ? line.size()
                                       : line.find_first_not_of(' ', bullet + 3));
        }
        const std::vector<std::string> got = lines(pasted);
        for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
            const std::string g = i < got.size() ? got[i] : "<none>",
                              x = i < want.size() ? want[i] : "<none>";
            if (g != x) {
                ADD_FAILURE() << "line " << i << ": pasted \"" << g << "\", LibreOffice \"" << x << "\"";
                break;
            }
        }
    }
}

// The documents whose RTF LibreOffice read (make_rtf_peers.sh): corpus documents, and two the tests
// write: "written" (braces, a backslash, Cyrillic, Chinese and a character above U+FFFF) and "formatted"
// (each kind of line spacing, and runs in bold, italic, underline, colour and sizes in a centred
// paragraph).
const char* const kPeerDocuments[] = {"simple",       "Bug33519", "Bug47286", "hyperlink",
                                      "simple-table", "written",  "formatted"};

// The paragraphs of "formatted" and their line spacing: value, exact, at least.
struct Spacing {
    uint32_t line;
    bool exact, atLeast;
};
const Spacing kFormattedSpacing[] = {{360, true, false}, {300, false, true}, {360, false, false},
                                     {240, false, true}, {240, false, false}, {480, false, false}};

void LoadPeerDocument(ClipWorld& w, std::unique_ptr<DWordModel>& model, const std::string& name) {
    if (name == "written") {
        ASSERT_TRUE(w.LoadText(model, u"{braces} and a \\ backslash\r\u041f\u0440\u0438\u0432\u0435\u0442 "
                                      u"\u4e2d\u6587\u6587\u672c \U0001F600 caf\u00e9 {}"));
        return;
    }
    if (name == "formatted") {
        const std::u16string text = u"exactly eighteen points\rat least fifteen points\rone and a half lines\r"
                                    u"at least twelve points\rbold italic underlined red large centred\rdouble";
        ASSERT_TRUE(w.LoadText(model, text));
        uint32_t start = 0;
        for (const Spacing& spacing : kFormattedSpacing) {
            const uint32_t end = uint32_t(text.find(u'\r', start));
            ASSERT_EQ(ClipWorld::Select(model, start, end == uint32_t(std::u16string::npos) ? text.size() : end),
                      kQelOk);
            DParaFormat paragraph;
            paragraph.SetLineSpacing(spacing.line, spacing.exact, spacing.atLeast);
            paragraph.SetValid(kParaPropLineSpacing, true);
            ASSERT_EQ(model->ApplyParagraphFormat(&paragraph), kQelOk);
            start = end + 1;
        }
        const uint32_t fifth = uint32_t(text.find(u"bold"));
        ASSERT_EQ(ClipWorld::Select(model, fifth, fifth + 10), kQelOk);
        DParaFormat centred;
        centred.alignment = 1;
        centred.SetValid(kParaPropAlignment, true);
        ASSERT_EQ(model->ApplyParagraphFormat(&centred), kQelOk);
        struct {
            const char16_t* word;
            std::function<void(DCharFormat*)> set;
        } const runs[] = {
            {u"bold", [](DCharFormat* f) { f->SetValid(kCharPropBold, true), f->bold = 1; }},
            {u"italic", [](DCharFormat* f) { f->SetValid(kCharPropItalic, true), f->italic = 1; }},
            {u"underlined", [](DCharFormat* f) { f->SetValid(kCharPropUnderline, true), f->underline = 1; }},
            {u"red", [](DCharFormat* f) { f->SetValid(kCharPropColor, true), f->color = 0xFF0000; }},
            {u"large", [](DCharFormat* f) { f->SetValid(kCharPropSize, true), f->size = 36; }},
        };
        for (const auto& run : runs) {
            const uint32_t at = uint32_t(text.find(run.word));
            ASSERT_EQ(ClipWorld::Select(model, at, at + uint32_t(std::char_traits<char16_t>::length(run.word))),
                      kQelOk);
            DCharFormat format;
            format.Reset();
            run.set(&format);
            ASSERT_EQ(model->ApplyCharacterFormat(&format), kQelOk);
        }
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        return;
    }
    const std::string path = CorpusPath(std::string("ole2/doc/") + name + ".doc");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(w.world.Place(path, "source.doc"));
    ASSERT_EQ(w.world.Load(model, "source.doc"), kQelOk);
}

// The characters copying writes as RTF and where each came from: the text runs of [0, end), breaks as
// line ends, the characters the writer writes as a space as one.
void CopiedCharacters(DWordModel& model, uint32_t end, std::u16string* text, std::vector<uint32_t>* positions) {
    const std::u16string all = ClipWorld::Text(model);
    for (uint32_t at = 0; at < end;) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t isText = 0;
        ASSERT_EQ(model.GetTextRun(kStoryMain, at, &runStart, &runEnd, &isText, &flags), kQelOk);
        const uint32_t stop = runEnd > at ? std::min(runEnd, end) : at + 1;
        for (uint32_t p = at; isText && p < stop; ++p) {
            char16_t c = all[p];
            if (c == 7 || c == 10 || c == 11 || c == 12 || c == 13)
                c = u'\n';
            else if (c == 1 || c == 8 || (c >= 15 && c <= 18) || c == 24 || c == 31)
                c = u' ';
            else if (c == 30)
                c = 0x2011;
            else if (c < 32 && c != 9)
                continue;
            text->push_back(c);
            positions->push_back(p);
        }
        at = stop;
    }
}

// The RTF copying writes for corpus documents, read by LibreOffice (make_rtf_peers.sh converts the
// committed files once): LibreOffice's text is the text copying gives as plain text. The writer's bytes
// must stay those LibreOffice read. With TESSARY_RTF_PEER_OUT set the test writes the files instead.
TEST(DWordModelClipboardTest, OwnRtfReadsBackInLibreOffice) {
    const char* out = std::getenv("TESSARY_RTF_PEER_OUT");
    for (const char* name : kPeerDocuments) {
        SCOPED_TRACE(name);
        if (CorpusPath("ole2/doc").empty())
            GTEST_SKIP() << "no corpus";
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        LoadPeerDocument(w, model, name);
        if (HasFatalFailure())
            return;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        ASSERT_EQ(ClipWorld::Select(model, 0, end - 1), kQelOk);
        ASSERT_EQ(model->CopySelection(&w.list), kQelOk);
        const std::string rtf = Bytes(&w.rtf);
        const std::string folder = SourceDir() + "/word/doc/model/tests/data/rtf-peers/";
        if (out) {
            ASSERT_TRUE(WriteHostFile(std::string(out) + "/" + name + ".ours.rtf", rtf));
            continue;
        }
        std::string committed, text;
        ASSERT_TRUE(ReadHostFile(folder + name + ".ours.rtf", committed));
        EXPECT_TRUE(rtf == committed) << "the writer's bytes changed since LibreOffice read them";
        ASSERT_TRUE(ReadHostFile(folder + name + ".ours.lo.txt", text));
        if (text.rfind("\xef\xbb\xbf", 0) == 0)
            text.erase(0, 3);
        // LibreOffice's text shows a run of spaces with a U+2006 before each space.
        for (size_t at = text.find("\xe2\x80\x86 "); at != std::string::npos;
             at = text.find("\xe2\x80\x86 ", at))
            text.erase(at, 3);
        // The text as the RTF carries it: the text runs, breaks as line ends, the characters the writer
        // writes as a space as one.
        std::string copied;
        const std::u16string all = ClipWorld::Text(*model);
        for (uint32_t at = 0; at < end - 1;) {
            uint32_t runStart = 0, runEnd = 0, flags = 0;
            uint8_t isText = 0;
            ASSERT_EQ(model->GetTextRun(kStoryMain, at, &runStart, &runEnd, &isText, &flags), kQelOk);
            const uint32_t stop = runEnd > at ? std::min(runEnd, end - 1) : at + 1;
            for (uint32_t p = at; isText && p < stop; ++p) {
                char16_t c = all[p];
                if (c == 7 || c == 10 || c == 11 || c == 12 || c == 13)
                    c = u'\n';
                else if (c == 1 || c == 8 || (c >= 15 && c <= 18) || c == 24 || c == 31)
                    c = u' ';
                else if (c == 30)
                    c = 0x2011;
                else if (c < 32 && c != 9)
                    continue;
                uint32_t codePoint = c;
                if (c >= 0xD800 && c <= 0xDBFF && p + 1 < stop && all[p + 1] >= 0xDC00 &&
                    all[p + 1] <= 0xDFFF)
                    codePoint = 0x10000 + ((c - 0xD800) << 10) + (all[++p] - 0xDC00);
                char bytes[4];
                copied.append(bytes, VString::EncodeUtf8Char(codePoint, bytes));
            }
            at = stop;
        }
        auto lines = [](const std::string& s) {
            std::vector<std::string> result;
            size_t at = 0;
            while (at <= s.size()) {
                size_t stop = s.find('\n', at);
                if (stop == std::string::npos)
                    stop = s.size();
                std::string line = s.substr(at, stop - at);
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                    line.pop_back();
                result.push_back(line);
                at = stop + 1;
            }
            while (!result.empty() && result.back().empty())
                result.pop_back();
            return result;
        };
        const std::vector<std::string> got = lines(copied), want = lines(text);
        for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
            const std::string g = i < got.size() ? got[i] : "<none>",
                              x = i < want.size() ? want[i] : "<none>";
            if (g != x) {
                ADD_FAILURE() << "line " << i << ": copied \"" << g << "\", LibreOffice read \"" << x << "\"";
                break;
            }
        }
    }
}

// unrtf's reading of the same RTF files (make_rtf_peers.sh): its text mode gives the copied text line by
// line with every UTF-16 unit above 127 as "?"; its HTML mode gives the non-ASCII characters, braces and
// backslashes of the copied text.
TEST(DWordModelClipboardTest, OwnRtfReadsBackInUnrtf) {
    if (CorpusPath("ole2/doc").empty())
        GTEST_SKIP() << "no corpus";
    auto lines = [](const std::string& s) {
        std::vector<std::string> result;
        size_t at = 0;
        while (at <= s.size()) {
            size_t stop = s.find('\n', at);
            if (stop == std::string::npos)
                stop = s.size();
            std::string line = s.substr(at, stop - at);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                line.pop_back();
            // unrtf writes a run of spaces as one.
            for (size_t k = line.find("  "); k != std::string::npos; k = line.find("  ", k))
                line.erase(k, 1);
            result.push_back(line);
            at = stop + 1;
        }
        while (!result.empty() && result.back().empty())
            result.pop_back();
        return result;
    };
    for (const char* name : kPeerDocuments) {
        SCOPED_TRACE(name);
        const std::string folder = SourceDir() + "/word/doc/model/tests/data/rtf-peers/";
        std::string text, html;
        ASSERT_TRUE(ReadHostFile(folder + name + ".ours.unrtf.txt", text));
        ASSERT_TRUE(ReadHostFile(folder + name + ".ours.unrtf-html.txt", html));
        // The text mode's own lines come before a line of dashes.
        const size_t dashes = text.find("-----------------\n");
        ASSERT_NE(dashes, std::string::npos);
        text.erase(0, dashes + 18);
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        LoadPeerDocument(w, model, name);
        if (HasFatalFailure())
            return;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        std::u16string copied;
        std::vector<uint32_t> positions;
        CopiedCharacters(*model, end - 1, &copied, &positions);
        std::string ascii, utf8;
        for (char16_t c : copied)
            ascii += c < 128 ? char(c) : '?';
        for (size_t i = 0; i < copied.size(); ++i) {
            const char16_t c = copied[i];
            uint32_t codePoint = c;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < copied.size() && copied[i + 1] >= 0xDC00 &&
                copied[i + 1] <= 0xDFFF)
                codePoint = 0x10000 + ((c - 0xD800) << 10) + (copied[++i] - 0xDC00);
            char bytes[4];
            utf8.append(bytes, VString::EncodeUtf8Char(codePoint, bytes));
        }
        const std::vector<std::string> got = lines(text), want = lines(ascii);
        EXPECT_EQ(got.size(), want.size());
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
            if (got[i] != want[i]) {
                ADD_FAILURE() << "line " << i << ": unrtf \"" << got[i] << "\", copied \"" << want[i] << "\"";
                break;
            }
        }
        // The HTML mode drops some ASCII punctuation after a \uN character, so only what the text mode
        // cannot show is compared there: the characters above 127, braces and backslashes, in order.
        auto special = [](const std::string& s) {
            std::string out;
            for (char c : s)
                if ((c & 0x80) || c == '{' || c == '}' || c == '\\')
                    out += c;
            return out;
        };
        EXPECT_EQ(special(html), special(utf8));
    }
}

// White space of any width: LibreOffice's HTML leaves out the formats of runs made only of it.
bool Blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Character by character, leaving out white space, the model's story against LibreOffice's reading of
// an RTF file (its HTML reduced to paragraphs and runs by lo_html_runs.py): the same characters, with
// the model's bold, italic, underline, size and colour, and its paragraph's alignment.
void ExpectLooksAsLibreOfficeShows(DWordModel& model, const std::string& reportFile) {
    std::string report;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/model/tests/data/rtf-peers/" + reportFile, report));
    // LibreOffice's characters other than white space, each with what LibreOffice shows of it.
    struct Shown {
        char16_t c;
        uint8_t bold, italic, underline;
        uint32_t size, colour, alignment;
    };
    std::vector<Shown> shown;
    uint32_t alignment = 0;
    for (const std::string& line : SplitLines(report)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 2 && f[0] == "P") {
            alignment = f[1] == "center" ? 1 : f[1] == "right" ? 2 : f[1] == "justify" ? 3 : 0;
            continue;
        }
        ASSERT_EQ(f.size(), 7u) << line;
        std::u16string text;
        VString decoded;
        ASSERT_EQ(decoded.SetBytes(f[6].data(), uint32_t(f[6].size()), kVStringUtf8), kQelOk);
        ASSERT_EQ(decoded.ConvertTo(kVStringUtf16LE), kQelOk);
        text = U(decoded);
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'\\' && i + 1 < text.size()) {
                c = text[++i];
                c = c == u'n' ? u'\n' : c == u't' ? u'\t' : c;
            }
            // Control characters (form fields' contents) are no text of a document here.
            if (Blank(c) || c < 32)
                continue;
            shown.push_back({c, uint8_t(f[1] == "1"), uint8_t(f[2] == "1"), uint8_t(f[3] == "1"),
                             f[4] == "-" ? 24u : uint32_t(std::stoul(f[4])),
                             f[5] == "-" ? 0u : uint32_t(std::stoul(f[5], nullptr, 16)), alignment});
        }
    }
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model.GetStoryRange(kStoryMain, &start, &end), kQelOk);
    std::u16string copied;
    std::vector<uint32_t> positions;
    CopiedCharacters(model, end - 1, &copied, &positions);
    std::u16string kept;
    std::vector<uint32_t> keptPositions;
    for (size_t i = 0; i < copied.size(); ++i) {
        const char16_t c = copied[i];
        if (Blank(c))
            continue;
        kept.push_back(c);
        keptPositions.push_back(positions[i]);
    }
    std::u16string seen;
    for (const Shown& s : shown)
        seen.push_back(s.c);
    ASSERT_EQ(kept, seen);
    int differences = 0;
    for (size_t i = 0; i < kept.size() && differences < 5; ++i) {
        const Look l = ClipWorld::LookAt(model, keptPositions[i]);
        const Shown& s = shown[i];
        // LibreOffice sizes a quotation mark standing alone by its East Asian size, whatever size the RTF
        // gives the group (Bug33519's table cells): its size is not compared.
        const bool quote = s.c >= 0x2018 && s.c <= 0x201F;
        const auto want = std::make_tuple(l.bold, l.italic, uint8_t(l.underline != 0), quote ? 0u : l.size,
                                          l.color & 0xFFFFFF, l.alignment);
        const auto got =
            std::make_tuple(s.bold, s.italic, s.underline, quote ? 0u : s.size, s.colour, s.alignment);
        if (want != got) {
            ++differences;
            ADD_FAILURE() << "character " << i << " (position " << keptPositions[i] << "): the model has "
                          << l << "; LibreOffice shows b" << int(s.bold) << " i" << int(s.italic) << " u"
                          << int(s.underline) << " size " << s.size << " colour " << std::hex << s.colour
                          << std::dec << " align " << s.alignment;
        }
    }
}

// LibreOffice's HTML of the same RTF files (make_rtf_peers.sh): the copied characters and their formats
// as LibreOffice reads them from our RTF.
TEST(DWordModelClipboardTest, OwnRtfFormatsReadBackInLibreOffice) {
    if (CorpusPath("ole2/doc").empty())
        GTEST_SKIP() << "no corpus";
    for (const char* name : kPeerDocuments) {
        SCOPED_TRACE(name);
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        LoadPeerDocument(w, model, name);
        if (HasFatalFailure())
            return;
        ExpectLooksAsLibreOfficeShows(*model, std::string(name) + ".ours.lo-runs.txt");
    }
}

// RTF that LibreOffice wrote (make_rtf_peers.sh), pasted into an empty document, gives the characters
// and formats LibreOffice itself reads in that RTF (its HTML of the same file).
TEST(DWordModelClipboardTest, LibreOfficeRtfPastesWithTheFormatsLibreOfficeReads) {
    for (const char* name : {"simple", "Bug47286", "hyperlink", "Bug33519"}) {
        SCOPED_TRACE(name);
        std::string rtf;
        ASSERT_TRUE(
            ReadHostFile(SourceDir() + "/word/doc/model/tests/data/rtf-peers/" + name + ".lo.rtf", rtf));
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        ASSERT_TRUE(w.LoadText(model, u""));
        ASSERT_TRUE(FillPasteFile(&w.rtf, rtf));
        ASSERT_EQ(ClipWorld::Select(model, 0, 0), kQelOk);
        ASSERT_EQ(model->Paste(&w.entries[1]), kQelOk);
        ExpectLooksAsLibreOfficeShows(*model, std::string(name) + ".lo.lo-runs.txt");
    }
}

// LibreOffice's reading of the line spacing in the RTF of "formatted" (make_rtf_peers.sh takes it from
// LibreOffice's Word XML of the file with lo_docx_spacing.py): exact, at least (240 too) and multiples.
TEST(DWordModelClipboardTest, OwnLineSpacingReadsBackInLibreOffice) {
    if (CorpusPath("ole2/doc").empty())
        GTEST_SKIP() << "no corpus";
    std::string report;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/model/tests/data/rtf-peers/formatted.ours.lo-spacing.txt",
                             report));
    const std::vector<std::string> lines = SplitLines(report);
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    LoadPeerDocument(w, model, "formatted");
    if (HasFatalFailure())
        return;
    const std::u16string text = ClipWorld::Text(*model);
    ASSERT_EQ(lines.size(), std::size(kFormattedSpacing));
    uint32_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const Look l = ClipWorld::LookAt(*model, at);
        const Spacing& spacing = kFormattedSpacing[i];
        EXPECT_EQ(std::make_tuple(l.line, bool(l.lineExact), bool(l.lineAtLeast)),
                  std::make_tuple(spacing.line, spacing.exact, spacing.atLeast));
        const std::string rule = l.lineExact ? "exact" : l.lineAtLeast ? "atLeast" : "auto";
        EXPECT_EQ(lines[i], std::to_string(l.line) + "\t" + rule);
        at = uint32_t(text.find(u'\r', at)) + 1;
    }
}

// Damaged and hostile RTF (made once by make_hostile_rtf.py) pastes or ends with a named error code:
// never a crash or a hang under the sanitizers. A paste that went in is taken back whole by one Undo.
TEST(DWordModelClipboardTest, HostileRtfFilesPasteOrFail) {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(SourceDir() + "/word/doc/model/tests/data/hostile-rtf"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    size_t pasted = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(file.rfind('/') + 1));
        std::string rtf;
        ASSERT_TRUE(ReadHostFile(file, rtf));
        ClipWorld w;
        std::unique_ptr<DWordModel> model;
        ASSERT_TRUE(w.LoadText(model, u"ab"));
        ASSERT_TRUE(FillPasteFile(&w.rtf, rtf));
        ASSERT_EQ(ClipWorld::Select(model, 1, 1), kQelOk);
        const QelError e = model->Paste(&w.entries[1]);
        const std::u16string text = ClipWorld::Text(*model);
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.front(), u'a');
        EXPECT_EQ(text.substr(text.size() - 2), u"b\r");
        if (e != kQelOk) {
            EXPECT_NE(QelErrorName(e), nullptr) << std::hex << e;
            continue;
        }
        ++pasted;
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_EQ(ClipWorld::Text(*model), u"ab\r");
    }
    // Most of them are damaged, not empty: the reader reads on through what it does not know.
    EXPECT_GE(pasted, files.size() / 2);
}

// Every text of the table, at every place of the table, as the .docx model's paste test pastes them: the
// text keeps every unit the exchange does not map (a surrogate without its partner and U+FFFE too; the
// symbol fonts' page reads by its low byte), the caret stands after it, and one Undo gives back the text
// before; so for the input the .docx paste fuzz target stopped on.
TEST(DWordModelClipboardTest, EveryClipboardTextPastesWholeAndOneUndoTakesItBack) {
    ClipWorld w;
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(w.LoadText(model, kPasteTestText.substr(0, kPasteTestText.size() - 1)));
    auto pasteUndoRedo = [&](const std::string& bytes, PasteSelection at, const std::u16string& expected) {
        ASSERT_TRUE(FillPasteFile(&w.plain, bytes));
        const std::u16string before = ClipWorld::Text(*model);
        ASSERT_EQ(ClipWorld::Select(model, at.start, at.end), kQelOk);
        ASSERT_EQ(model->Paste(&w.entries[0]), kQelOk);
        const std::u16string after = ClipWorld::Text(*model);
        EXPECT_EQ(after, expected);
        const uint32_t caret = uint32_t(expected.size() - (before.size() - at.end));
        ASSERT_EQ(model->selection->count, 1u);
        EXPECT_EQ(model->selection->ranges[0].start, caret);
        EXPECT_EQ(model->selection->ranges[0].end, caret);
        ASSERT_EQ(model->Undo(), kQelOk);
        ASSERT_EQ(ClipWorld::Text(*model), before) << "one Undo takes the whole paste back";
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_EQ(ClipWorld::Text(*model), after);
        ASSERT_EQ(model->Undo(), kQelOk);
        ASSERT_EQ(ClipWorld::Text(*model), before);
    };
    PasteEveryTestText(false, pasteUndoRedo);
}

} // namespace

}  // namespace dword_model_clipboard_test

}  // namespace scribon
