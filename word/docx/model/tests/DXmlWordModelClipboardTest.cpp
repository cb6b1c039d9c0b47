// Copy and paste on the .docx model through the two exchange files, on documents other programs wrote:
// the plain-text file holds the copied text runs as the exchange maps them and pastes back as the same
// text; the RTF file pastes back into a second copy of the document with the same characters and, per
// character, the same character and paragraph formats. Every text the clipboard can hold pastes whole
// and one Undo takes it back, also into a link and over a table's row end.
#include "word/docx/model/tests/DocxModelWorld.h"

#include "foundation/io/VFile.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/testing/PasteTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace scribon {

namespace {

const char* const kDocuments[] = {"SampleDoc.docx",  "IllustrativeCases.docx",
                                  "FieldCodes.docx", "TestTableCellAlign.docx",
                                  "WithTabs.docx",   "capitalized.docx",
                                  "heading123.docx", "bib-chernigovka.netdo.ru_download_docs_17459.docx"};

// What one character looks like: its character format and its paragraph's.
struct Look {
    uint8_t bold, italic, strike, underline, caps, smallCaps, vertical;
    uint32_t size, color;
    std::u16string font;
    uint32_t alignment;
    int32_t left, right, first;
    uint32_t line;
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
              << " line " << l.line
              << (l.lineExact     ? " exact"
                  : l.lineAtLeast ? " at least"
                                  : "");
}

Look LookAt(DXmlWordModel& model, uint32_t position) {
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
        for (uint32_t i = 0; i < font.name.GetLength(); ++i)
            look.font += char16_t(font.name.GetCharAt(i));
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

std::u16string Units(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return text;
}

QelError Select(DXmlWordModel& model, uint32_t start, uint32_t end) {
    const QelError e = model.SetActiveStory(kStoryMain);
    const CpRange range{start, end};
    return e ? e : model.StoreSelection(1, &range, 1);
}

struct ClipFiles {
    ClipFiles() {
        EXPECT_EQ(plain.CreateTemporary(), kQelOk);
        EXPECT_EQ(rtf.CreateTemporary(), kQelOk);
        entries[0] = {0, &plain};
        entries[1] = {1, &rtf};
        list = {entries, 2};
    }
    VFile plain, rtf;
    ExchangeFileEntry entries[2];
    ExchangeFileList list;
};

// The copied characters of [0, end): the text runs, with the plain-text exchange's mapping (paragraph,
// cell and line ends as 13, other control characters as "_", a symbol character as "_") or as RTF carries
// them, and where each came from.
void CopiedText(DXmlWordModel& model, uint32_t end, bool rtf, std::u16string* text,
                std::vector<uint32_t>* positions) {
    std::u16string all;
    ASSERT_EQ(DocxModelStoryText(model, kStoryMain, &all), kQelOk);
    for (uint32_t at = 0; at < end;) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t isText = 0;
        ASSERT_EQ(model.GetTextRun(kStoryMain, at, &runStart, &runEnd, &isText, &flags), kQelOk);
        const uint32_t stop = runEnd > at ? std::min(runEnd, end) : at + 1;
        for (uint32_t p = at; isText && p < stop; ++p) {
            char16_t c = all[p];
            if (rtf) {
                // As the RTF writer writes them and the paste reads them back.
                if (c == 7 || c == 10)
                    c = 13;
                if (c == 1 || c == 8 || (c >= 15 && c <= 18) || c == 24 || c == 31)
                    c = u' ';
                if (c < 32 && c != 9 && c != 11 && c != 12 && c != 13)
                    continue;
            } else if (c == 7 || c == 10 || c == 11 || c == 12 || c == 14 || c == 0x2029) {
                c = 13;
            } else if (c < 32 && c != 9 && c != 13 && c != 30) {
                c = u'_';
            } else if (c >= 33 && c <= 41) {
                uint32_t charClass = 0, breakKind = 0;
                ASSERT_EQ(model.GetCharClass(kStoryMain, p, &charClass, &breakKind), kQelOk);
                if (charClass != 1)
                    c = u'_';
            }
            text->push_back(c);
            positions->push_back(p);
        }
        at = stop;
    }
}

TEST(DXmlWordModelClipboardTest, PlainTextCopiesAndPastesBack) {
    for (const char* file : kDocuments) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(std::string("ooxml/docx/") + file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        DocxModelWorld world;
        ClipFiles clip;
        std::unique_ptr<DXmlWordModel> source, target;
        ASSERT_TRUE(world.Place(path, "source.docx"));
        ASSERT_EQ(world.Load(source, "source.docx"), kQelOk);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(source->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        ASSERT_GT(end, 1u);
        std::u16string expected;
        std::vector<uint32_t> positions;
        CopiedText(*source, end - 1, false, &expected, &positions);
        ASSERT_EQ(Select(*source, 0, end - 1), kQelOk);
        ASSERT_EQ(source->CopySelection(&clip.list), kQelOk);
        EXPECT_EQ(Units(Bytes(&clip.plain)), expected);

        ASSERT_TRUE(world.Place(path, "target.docx"));
        ASSERT_EQ(world.Load(target, "target.docx"), kQelOk);
        std::u16string before;
        ASSERT_EQ(DocxModelStoryText(*target, kStoryMain, &before), kQelOk);
        ASSERT_EQ(Select(*target, 0, 0), kQelOk);
        ASSERT_EQ(target->Paste(&clip.entries[0]), kQelOk);
        std::u16string pasted;
        ASSERT_EQ(DocxModelStoryText(*target, kStoryMain, &pasted), kQelOk);
        EXPECT_EQ(pasted, expected + before);
        // The paste is one step.
        ASSERT_EQ(target->Undo(), kQelOk);
        ASSERT_EQ(DocxModelStoryText(*target, kStoryMain, &pasted), kQelOk);
        EXPECT_EQ(pasted, before);
    }
}

TEST(DXmlWordModelClipboardTest, OwnRtfPastesBackRunByRun) {
    for (const char* file : kDocuments) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(std::string("ooxml/docx/") + file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        DocxModelWorld world;
        ClipFiles clip;
        std::unique_ptr<DXmlWordModel> source, target;
        ASSERT_TRUE(world.Place(path, "source.docx"));
        ASSERT_EQ(world.Load(source, "source.docx"), kQelOk);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(source->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        end = end > 3000 ? 3000 : end - 1;
        std::u16string expected;
        std::vector<uint32_t> positions;
        CopiedText(*source, end, true, &expected, &positions);
        ASSERT_EQ(Select(*source, 0, end), kQelOk);
        ASSERT_EQ(source->CopySelection(&clip.list), kQelOk);

        // Pasted into a second copy of the document, so that every font of the copy is known there.
        ASSERT_TRUE(world.Place(path, "target.docx"));
        ASSERT_EQ(world.Load(target, "target.docx"), kQelOk);
        ASSERT_EQ(Select(*target, 0, 0), kQelOk);
        ASSERT_EQ(target->Paste(&clip.entries[1]), kQelOk);
        std::u16string pasted;
        ASSERT_EQ(DocxModelStoryText(*target, kStoryMain, &pasted), kQelOk);
        ASSERT_EQ(pasted.substr(0, expected.size()), expected);
        int differences = 0;
        for (size_t i = 0; i < positions.size() && differences < 5; ++i) {
            if (expected[i] == 13)
                continue; // a cell mark becomes an ordinary paragraph
            const Look want = LookAt(*source, positions[i]);
            const Look got = LookAt(*target, uint32_t(i));
            if (!(want == got)) {
                ++differences;
                ADD_FAILURE() << "character " << i << " (source " << positions[i] << "): want " << want
                              << ", got " << got;
            }
        }
    }
}

// A non-breaking hyphen (30) and a soft hyphen (31) pasted into a .docx, as RTF among formatted groups
// and as plain text: the story still reads, holds them, and one Undo takes the paste back.
TEST(DXmlWordModelClipboardTest, HyphensPasteAsTheirElements) {
    struct Case {
        const char* name;
        uint32_t kind; // exchange file entry
        std::string bytes;
        std::u16string text;   // the plain-text file's units
        std::u16string pasted; // what goes in between "a" and "b"
    } const cases[] = {
        {"RTF", 1, "{\\rtf1{\\b\\fs40 x{\\b\\fs40 y{\\_\\fs40 z}}}}", u"", u"xy\x1ez"},
        // Plain text keeps 30 and maps 31 as every other control character.
        {"plain text", 0, "", u"p\x1eq\x1fr", u"p\x1eq_r"},
    };
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("small.docx", DocxTestMinimal("<w:p><w:r><w:t>ab</w:t></w:r></w:p>")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipFiles clip;
        VFile& file = c.kind ? clip.rtf : clip.plain;
        std::string bytes = c.bytes;
        if (!c.kind)
            for (char16_t u : c.text)
                bytes += std::string{char(u & 0xFF), char(u >> 8)};
        ASSERT_EQ(file.SetSize(0), kQelOk);
        ASSERT_EQ(file.Write(uint32_t(bytes.size()), bytes.data(), nullptr), kQelOk);
        ASSERT_EQ(file.FlushBuffer(), kQelOk);
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "small.docx"), kQelOk);
        ASSERT_EQ(Select(*model, 1, 1), kQelOk);
        ASSERT_EQ(model->Paste(&clip.entries[c.kind]), kQelOk);
        std::u16string story;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &story), kQelOk);
        EXPECT_EQ(story, u"a" + c.pasted + u"b\r");
        ASSERT_EQ(model->Undo(), kQelOk);
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &story), kQelOk);
        EXPECT_EQ(story, u"ab\r");
    }
}

// The damaged and hostile RTF files the .doc model's paste test uses (deep formatted nesting, cuts,
// numbers and indexes past every limit) pasted into a small .docx: each pastes or ends with a named
// error code, the text around the caret stays, and one Undo takes a paste that went in back whole.
TEST(DXmlWordModelClipboardTest, HostileRtfFilesPasteOrFail) {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(SourceDir() + "/word/doc/model/tests/data/hostile-rtf"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 40u);
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("small.docx", DocxTestMinimal("<w:p><w:r><w:t>ab</w:t></w:r></w:p>")));
    size_t pasted = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(file.rfind('/') + 1));
        std::string rtf;
        ASSERT_TRUE(ReadHostFile(file, rtf));
        ClipFiles clip;
        ASSERT_EQ(clip.rtf.SetSize(0), kQelOk);
        ASSERT_EQ(clip.rtf.Write(uint32_t(rtf.size()), rtf.data(), nullptr), kQelOk);
        ASSERT_EQ(clip.rtf.FlushBuffer(), kQelOk);
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "small.docx"), kQelOk);
        ASSERT_EQ(Select(*model, 1, 1), kQelOk);
        const QelError e = model->Paste(&clip.entries[1]);
        std::u16string story;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &story), kQelOk);
        ASSERT_GE(story.size(), 3u);
        EXPECT_EQ(story.front(), u'a');
        EXPECT_EQ(story.substr(story.size() - 2), u"b\r");
        if (e != kQelOk) {
            EXPECT_NE(QelErrorName(e), nullptr) << std::hex << e;
            continue;
        }
        ++pasted;
        ASSERT_EQ(model->Undo(), kQelOk);
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &story), kQelOk);
        EXPECT_EQ(story, u"ab\r");
    }
    EXPECT_GE(pasted, files.size() / 2);
}

// A paragraph of many changes of look, as a program writes text formatted word by word: every look is
// applied, however many came before it in the paragraph, and the paste is still one undo step.
TEST(DXmlWordModelClipboardTest, EveryLookOfALongPastedParagraphIsKept) {
    constexpr uint32_t kPairs = 600;
    std::string rtf = "{\\rtf1 ";
    for (uint32_t i = 0; i < kPairs; ++i)
        rtf += "\\b x\\b0\\i y\\i0 ";
    rtf += "}";
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("small.docx", DocxTestMinimal("<w:p><w:r><w:t>ab</w:t></w:r></w:p>")));
    ClipFiles clip;
    ASSERT_EQ(clip.rtf.SetSize(0), kQelOk);
    ASSERT_EQ(clip.rtf.Write(uint32_t(rtf.size()), rtf.data(), nullptr), kQelOk);
    ASSERT_EQ(clip.rtf.FlushBuffer(), kQelOk);
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "small.docx"), kQelOk);
    ASSERT_EQ(Select(*model, 1, 1), kQelOk);
    ASSERT_EQ(model->Paste(&clip.entries[1]), kQelOk);
    std::u16string story;
    ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &story), kQelOk);
    ASSERT_EQ(story.size(), 2 * kPairs + 3);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kPairs; ++i) {
        const Look x = LookAt(*model, 1 + 2 * i), y = LookAt(*model, 2 + 2 * i);
        if (story[1 + 2 * i] != u'x' || !x.bold || x.italic || story[2 + 2 * i] != u'y' || y.bold ||
            !y.italic)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "pairs whose look was lost";
    ASSERT_EQ(model->Undo(), kQelOk);
    ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &story), kQelOk);
    EXPECT_EQ(story, u"ab\r");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// One paste into model over [start, end): the text after it (expected when given) with the caret after
// what went in, one Undo back to the text before, Redo forward again and Undo back, so that the model
// serves the next paste as it was.
void PasteUndoRedo(DXmlWordModel& model, uint32_t kind, const std::string& bytes, PasteSelection at,
                   const std::u16string* expected) {
    ClipFiles clip;
    ASSERT_TRUE(FillPasteFile(kind ? &clip.rtf : &clip.plain, bytes));
    std::u16string before, after, text;
    ASSERT_EQ(DocxModelStoryText(model, kStoryMain, &before), kQelOk);
    ASSERT_EQ(Select(model, at.start, at.end), kQelOk);
    ASSERT_EQ(model.Paste(&clip.entries[kind]), kQelOk);
    ASSERT_EQ(DocxModelStoryText(model, kStoryMain, &after), kQelOk);
    if (expected) {
        EXPECT_EQ(after, *expected);
        ASSERT_EQ(model.selection->count, 1u);
        const uint32_t caret = uint32_t(expected->size() - (before.size() - at.end));
        EXPECT_EQ(model.selection->ranges[0].start, caret);
        EXPECT_EQ(model.selection->ranges[0].end, caret);
    }
    ASSERT_EQ(model.Undo(), kQelOk);
    ASSERT_EQ(DocxModelStoryText(model, kStoryMain, &text), kQelOk);
    ASSERT_EQ(text, before) << "one Undo takes the whole paste back";
    ASSERT_EQ(model.Redo(), kQelOk);
    ASSERT_EQ(DocxModelStoryText(model, kStoryMain, &text), kQelOk);
    EXPECT_EQ(text, after);
    ASSERT_EQ(model.Undo(), kQelOk);
    ASSERT_EQ(DocxModelStoryText(model, kStoryMain, &text), kQelOk);
    ASSERT_EQ(text, before);
}

const char kTwoParagraphs[] = "<w:p><w:r><w:t>Paste into this line.</w:t></w:r></w:p>"
                              "<w:p><w:r><w:t>And this one.</w:t></w:r></w:p>";

// Every text of the table, at every place of the table: the story holds the text as the exchange maps
// it (characters XML cannot hold as U+FFFD, symbol characters by their low byte, the page below them
// as it was pasted), the caret stands after it, and one Undo gives back the text before. The paste
// fuzz target's finding (a U+F01F ending the first 511-unit piece, which was read back as a soft hyphen
// with no element of its own) is pasted as the target pasted it.
TEST(DXmlWordModelClipboardTest, EveryClipboardTextPastesWholeAndOneUndoTakesItBack) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("p.docx", DocxTestMinimal(kTwoParagraphs)));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "p.docx"), kQelOk);
    PasteEveryTestText(true, [&](const std::string& bytes, PasteSelection at, const std::u16string& expected) {
        PasteUndoRedo(*model, 0, bytes, at, &expected);
    });
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

// A paragraph mark pasted into a link splits it into two links (the part adds their field characters):
// the caret ends after all of it and the text of the next piece follows it in order. Pasted over a
// table's row end, the whole row goes and the text takes its place. Over a link's field end and the
// character after it, the paste is refused with the document as it was. Each paste is undone whole.
TEST(DXmlWordModelClipboardTest, PastesIntoALinkAndOverARowEndKeepTheirPlace) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "l.docx", DocxTestMinimal(
                      "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>old link</w:t></w:r></w:hyperlink>"
                      "<w:r><w:t xml:space=\"preserve\"> after</w:t></w:r></w:p>",
                      {{"word/_rels/document.xml.rels",
                        DocxTestMainRels({{"hyperlink", "http://old.example/\" TargetMode=\"External"}})}})));
    // \x13 \x14 old link \x15 " after" \r
    const std::u16string link = u"\x13\x14old link\x15 after\r";
    const std::u16string second = u"\x15\r\x13\x14";
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "l.docx"), kQelOk);
    {
        SCOPED_TRACE("a paragraph mark into a link");
        const std::u16string expected =
            u"\x13\x14old" + std::u16string(u"a") + second + u"b link\x15 after\r";
        PasteUndoRedo(*model, 0, PasteFileBytes(u"a\rb"), {5, 5}, &expected);
    }
    {
        SCOPED_TRACE("two pieces into a link");
        std::u16string tail;
        for (uint32_t i = 0; i < 600; ++i)
            tail += char16_t(u'a' + i % 26);
        const std::u16string expected =
            u"\x13\x14old" + std::u16string(u"a") + second + tail + u" link\x15 after\r";
        PasteUndoRedo(*model, 0, PasteFileBytes(u"a\r" + tail), {5, 5}, &expected);
    }
    {
        SCOPED_TRACE("over a link's end and the space after it");
        ClipFiles clip;
        ASSERT_TRUE(FillPasteFile(&clip.plain, PasteFileBytes(u"x")));
        ASSERT_EQ(Select(*model, 10, 12), kQelOk);
        EXPECT_EQ(model->Paste(&clip.entries[0]), wpdmErrSelectionRange);
        std::u16string text;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_EQ(text, link);
    }
    ASSERT_EQ(model->CloseDocument(), kQelOk);
    ASSERT_TRUE(world.Write(
        "t.docx",
        DocxTestMinimal(
            "<w:p><w:r><w:t>first</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"100\"/>"
            "<w:gridCol w:w=\"100\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
            "<w:tc><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>")));
    // first \r c \a d \a <row end> \r
    ASSERT_EQ(world.Load(model, "t.docx"), kQelOk);
    for (const PasteSelection at : {PasteSelection{10, 11}, PasteSelection{9, 11}}) {
        SCOPED_TRACE("over a row end from " + std::to_string(at.start));
        const std::u16string expected = u"first\rx\r";
        PasteUndoRedo(*model, 0, PasteFileBytes(u"x"), at, &expected);
    }
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// A paste is one step of several pieces (text, then the pasted formats): after a suspend its work set is
// taken up again, both as it stands and replayed on the package, with the pasted text and formats.
TEST(DXmlWordModelClipboardTest, APastedDocumentComesBackFromItsSuspendedWorkSet) {
    struct Case {
        uint32_t exchange; // 0 plain text, 1 RTF
        uint32_t mode;     // 0 take the set up as it stands, 1 replay it on the package
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE("exchange " + std::to_string(c.exchange) + ", mode " + std::to_string(c.mode));
        DocxModelWorld world;
        ClipFiles clip;
        ASSERT_TRUE(
            world.Write("p.docx", DocxTestMinimal("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Sales</w:t></w:r>"
                                                  "<w:r><w:t xml:space=\"preserve\"> grew</w:t></w:r></w:p>"
                                                  "<w:p><w:r><w:t>more</w:t></w:r></w:p>")));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Open(model, "p.docx", DocumentId{0, 0}, 0), kQelOk);
        DocumentId id{};
        ASSERT_EQ(model->GetDocumentId(&id), kQelOk);
        std::u16string opened;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &opened), kQelOk);
        ASSERT_EQ(Select(*model, 0, 5), kQelOk);
        ASSERT_EQ(model->CopySelection(&clip.list), kQelOk);
        ASSERT_EQ(Select(*model, 10, 10), kQelOk);
        ASSERT_EQ(model->Paste(&clip.entries[c.exchange]), kQelOk);
        std::u16string pasted;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &pasted), kQelOk);
        ASSERT_EQ(pasted.substr(0, 15), u"Sales grewSales");
        const Look look = LookAt(*model, 12);
        ASSERT_EQ(model->SaveRecoveryState(nullptr), kQelOk);
        model.reset();

        ASSERT_EQ(world.Open(model, "p.docx", id, c.mode), kQelOk);
        std::u16string reopened;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &reopened), kQelOk);
        EXPECT_EQ(reopened, pasted);
        EXPECT_EQ(LookAt(*model, 12), look);
        if (c.exchange == 1)
            EXPECT_EQ(look, LookAt(*model, 2)) << "the pasted word keeps its bold";
        // The paste stays one step of the reopened session: undone whole, then redone.
        std::u16string text;
        ASSERT_EQ(model->Undo(), kQelOk);
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_EQ(text, opened);
        ASSERT_EQ(model->Redo(), kQelOk);
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_EQ(text, pasted);
        EXPECT_EQ(LookAt(*model, 12), look);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

} // namespace

}  // namespace scribon
