// The .ppt slide objects over small decks built record by record: the record index (slide-list runs,
// drawing texts and their retyping, field markers), text properties merged over the master styles,
// bullet groups and numbering, default sizes, master style inheritance, colours and shapes, and runs
// that lie about their lengths.
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptReadParent.h"
#include "slides/ppt/PptTextState.h"
#include "slides/ppt/testing/PptDeckBuilder.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace ppt_slide_test {

using namespace pptdeck;

namespace {

std::u16string TextOf(ISlide* slide, uint32_t index) {
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(slide->GetText(index, &chars, &length), kQelOk);
    std::u16string s(chars ? reinterpret_cast<const char16_t*>(chars) : u"", length);
    std::free(chars);
    return s;
}

std::string Narrow(const VString& v) {
    VString copy;
    EXPECT_EQ(copy.Assign(&v), kQelOk);
    EXPECT_EQ(copy.ConvertTo(kVStringCp1252), kQelOk);
    return std::string(copy.GetNarrowText(), copy.GetByteLength());
}

// A paragraph exception of a master level: masks then fields in the record's order.
std::string MasterParagraph(uint32_t masks, const std::string& fields) {
    return U32(masks) + fields;
}

class PptSlideTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    void TearDown() override {
        parent.reset();
        (void)user.Close();
        (void)document.Close();
    }
    QelError Open(Deck* deck) {
        deck->Build();
        WriteHostFile(device.HostPath("/Temp/u.qel"), deck->user);
        WriteHostFile(device.HostPath("/Temp/d.qel"), deck->document);
        QelError e = user.SetPath(u"\\Temp\\u.qel");
        if (e == kQelOk)
            e = document.SetPath(u"\\Temp\\d.qel");
        if (e == kQelOk)
            e = user.Open(kVFileReadOnly);
        if (e == kQelOk)
            e = document.Open(kVFileReadOnly);
        parent = std::make_unique<PptReadParent>();
        if (e == kQelOk)
            e = parent->Open(&user, &document, nullptr);
        return e;
    }
    ISlide* SlideAt(uint32_t index) {
        ISlide* s = nullptr;
        EXPECT_EQ(parent->GetSlideAt(index, &s), kQelOk);
        return s;
    }
    TestDevice device;
    VFile user, document;
    std::unique_ptr<PptReadParent> parent;
};

struct Released {
    ISlide* slide;
    ~Released() {
        if (slide)
            slide->Release();
    }
};

TEST_F(PptSlideTest, TextsComeFromTheSlideListRunOrTheRetypedDrawing) {
    Deck deck;
    Slide listed;
    // Three texts in list order, then a header with nothing behind it: the next slide's atom ends the run.
    listed.listRecords = TextHeader(0) + Chars(u"Title") + TextHeader(1) + Chars(u"Body\rtwo") + TextHeader(1) +
                         Bytes("AB") + TextHeader(4);
    listed.containerBody = SlideAtom(0x80000000, 0);
    Slide second;
    second.id = 257;
    second.listRecords = TextHeader(0) + Chars(u"Second");
    second.containerBody = SlideAtom(0x80000000, 0);
    Slide drawn; // no outline texts: a title and three bodies in text boxes
    drawn.id = 258;
    drawn.containerBody =
        SlideAtom(0x80000000, 0) +
        Drawing(Shape(1, 10, 0, TextBox(TextHeader(0) + Chars(u"T"))) + Shape(1, 11, 0, TextBox(TextHeader(1) + Chars(u"B1"))) +
                Shape(1, 12, 0, TextBox(TextHeader(1) + Chars(u"B2"))) + Shape(1, 13, 0, TextBox(TextHeader(1) + Chars(u"B3"))));
    deck.slides = {listed, second, drawn};
    ASSERT_EQ(Open(&deck), kQelOk);

    const struct Expected {
        std::vector<uint32_t> types;
        std::vector<uint32_t> flags;
        std::vector<std::u16string> texts;
    } expected[] = {
        {{0, 1, 1}, {0, 0, 0}, {u"Title", u"Body\rtwo", u"AB"}},
        {{0}, {0}, {u"Second"}},
        {{0, 1, 1, 4}, {0, 0, 0, 1}, {u"T", u"B1", u"B2", u"B3"}},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        Released s{SlideAt(i)};
        ASSERT_NE(s.slide, nullptr);
        ASSERT_EQ(s.slide->LoadShapes(), kQelOk);
        ASSERT_EQ(s.slide->LoadShapes(), kQelOk); // twice adds nothing
        uint32_t count = 0;
        ASSERT_EQ(s.slide->GetTextObjectCount(&count), kQelOk);
        ASSERT_EQ(count, expected[i].types.size()) << "slide " << i;
        for (uint32_t t = 0; t < count; ++t) {
            uint32_t type = 99, flags = 99;
            EXPECT_EQ(s.slide->GetTextType(t, &type), kQelOk);
            EXPECT_EQ(s.slide->GetTextObjectFlags(t, &flags), kQelOk);
            EXPECT_EQ(type, expected[i].types[t]) << "slide " << i << " text " << t;
            EXPECT_EQ(flags, expected[i].flags[t]) << "slide " << i << " text " << t;
            EXPECT_EQ(TextOf(s.slide, t), expected[i].texts[t]) << "slide " << i << " text " << t;
        }
        uint32_t type = 0;
        EXPECT_EQ(s.slide->GetTextType(count, &type), ssdmErrInvalidTextBlockIndex);
        uint32_t title = 9;
        EXPECT_EQ(s.slide->FindTitleText(&title), kQelOk);
        EXPECT_EQ(title, 0u);
    }
}

TEST_F(PptSlideTest, FieldsShowAsSpacesAndMarkersPastTheTextAreIgnored) {
    Deck deck;
    Slide s;
    s.listRecords = TextHeader(4) + Chars(u"Page *") + Rec(0, 4056, U32(5)) + Rec(0, 4056, U32(99)) +
                    Rec(0, 4056, U32(0xFFFFFFFF));
    s.containerBody = SlideAtom(0x80000000, 0);
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    EXPECT_EQ(TextOf(slide.slide, 0), u"Page  ");
    uint32_t length = 0;
    EXPECT_EQ(slide.slide->GetText(0, nullptr, &length), kQelOk);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(slide.slide->GetText(0, nullptr, nullptr), generalErrNULLPointer);
}

TEST_F(PptSlideTest, NotesTextAndItsParagraphBounds) {
    Deck deck;
    Slide s;
    s.listRecords = TextHeader(0) + Chars(u"T");
    s.containerBody = SlideAtom(0x80000000, 0);
    // The notes drawing holds a placeholder of another type and the notes body.
    s.notesBody = Drawing(Shape(1, 20, 0, TextBox(TextHeader(0) + Chars(u"slide image"))) +
                          Shape(1, 21, 0, TextBox(TextHeader(2) + Chars(u"one\rtwo"))));
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    bool has = false;
    ASSERT_EQ(slide.slide->HasNotesText(&has), kQelOk);
    EXPECT_TRUE(has);
    EXPECT_EQ(TextOf(slide.slide, kPresNotesText), u"one\rtwo");
    const struct {
        uint32_t position, start, end;
    } bounds[] = {{0, 0, 4}, {3, 0, 4}, {4, 4, 8}, {7, 4, 8}};
    for (const auto& b : bounds) {
        uint32_t start = 0, end = 0;
        ASSERT_EQ(slide.slide->GetNotesParagraphBounds(kPresNotesText, b.position, &start, &end), kQelOk);
        EXPECT_EQ(start, b.start) << b.position;
        EXPECT_EQ(end, b.end) << b.position;
    }
    uint32_t start = 0, end = 0;
    EXPECT_EQ(slide.slide->GetNotesParagraphBounds(kPresNotesText, 8, &start, &end), ssdmErrTextBlockNotFound);
    EXPECT_EQ(slide.slide->GetNotesParagraphBounds(0, 0, &start, &end), ssdmErrNotImplemented);
}

// Body master: level 0 sets bullet flags, character, line spacing and left margin; level 1 only its left
// margin. Type 5 has one level of its own (alignment). Type 0 sets alignment only.
std::string MasterStyles() {
    const std::string body =
        U16(2) + MasterParagraph(0x1 | 0x80 | 0x1000 | 0x100, U16(1) + U16(0x2022) + U16(90) + U16(200)) +
        U32(0x20000) + U16(32) + // size 32
        MasterParagraph(0x100, U16(400)) + U32(0);
    const std::string centreBody = U16(1) + U16(0) + MasterParagraph(0x800, U16(1)) + U32(0);
    // Seven levels declared for type 4: levels 0-4 are read, the rest ignored.
    std::string other = U16(7);
    for (int i = 0; i < 7; ++i)
        other += MasterParagraph(0x800, U16(uint32_t(i % 3))) + U32(0);
    const std::string title = U16(1) + MasterParagraph(0x800, U16(1)) + U32(0);
    // Extended body style: level 0 numbered scheme 2 starting at 3; level 1 start number 0 (no picture).
    const std::string body9 = U16(2) + U32(0x3800000) + U16(7) + U16(1) + U16(2) + U16(3) + U32(0) + U32(0x1800000) +
                              U16(5) + U16(0) + U16(0) + U32(0);
    return Rec(0 << 4, 4003, title) + Rec(1 << 4, 4003, body) + Rec(5 << 4, 4003, centreBody) +
           Rec(4 << 4, 4003, other) + Rec(1 << 4, 4013, body9);
}

TEST_F(PptSlideTest, MasterStylesInheritByLevelAndByType) {
    Deck deck;
    deck.masterBody = MasterStyles();
    Slide s;
    s.containerBody = SlideAtom(0x80000000, 0);
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    ParagraphProperties p{};
    // Level 1 of the body: level 0's bullet and spacing with its own margin.
    ASSERT_EQ(parent->GetMasterParagraphStyle(1, 1, &p), kQelOk);
    EXPECT_EQ(p.bulletChar, 0x2022);
    EXPECT_EQ(p.lineSpacing, 90);
    EXPECT_EQ(p.leftMargin, 400);
    EXPECT_EQ(p.flags, kParaBulletFlags | kParaBulletChar | kParaLineSpacing | kParaLeftMargin);
    EXPECT_EQ(parent->GetMasterParagraphStyle(9, 0, &p), ssdmErrInvalidStyleIndex);
    EXPECT_EQ(parent->GetMasterParagraphStyle(1, 5, &p), ssdmErrInvalidStyleIndex);

    // Each order of asking gives the same answers: the cache holds one type at a time.
    const std::vector<std::vector<uint32_t>> orders = {{3, 5, 6, 7}, {7, 6, 5, 3}, {6, 3, 7, 5}};
    for (const auto& order : orders)
        for (uint32_t type : order) {
            ParagraphProperties l0{}, l1{};
            CharacterProperties c0{};
            ASSERT_EQ(parent->GetMasterParagraphStyle(type, 0, &l0), kQelOk);
            ASSERT_EQ(parent->GetMasterParagraphStyle(type, 1, &l1), kQelOk);
            ASSERT_EQ(parent->GetMasterCharacterStyle(type, 0, &c0), kQelOk);
            switch (type) {
            case 3: // nothing of its own, no base
                EXPECT_EQ(l0.flags | l1.flags | c0.flags, 0u);
                break;
            case 5: // its own level 0 over the body's, the body's level 1
                EXPECT_EQ(l0.alignment, 1);
                EXPECT_EQ(l0.leftMargin, 200);
                EXPECT_EQ(l0.flags & kParaAlignment, kParaAlignment);
                EXPECT_EQ(l1.leftMargin, 400);
                EXPECT_EQ(c0.fontSize, 32);
                break;
            case 6: // the title's
                EXPECT_EQ(l0.alignment, 1);
                EXPECT_EQ(l0.flags, kParaAlignment);
                break;
            case 7: // exactly the body's
                EXPECT_EQ(l0.leftMargin, 200);
                EXPECT_EQ(l0.flags & kParaAlignment, 0u);
                EXPECT_EQ(l1.leftMargin, 400);
                break;
            }
        }
    // Seven declared levels: five read.
    for (uint32_t level = 0; level < 5; ++level) {
        ASSERT_EQ(parent->GetMasterParagraphStyle(4, level, &p), kQelOk);
        EXPECT_EQ(p.alignment, level % 3) << level;
    }
    BulletProperties b0{}, b1{};
    ASSERT_EQ(parent->GetMasterBulletStyle(1, 0, &b0), kQelOk);
    ASSERT_EQ(parent->GetMasterBulletStyle(1, 1, &b1), kQelOk);
    EXPECT_EQ(b0.flags, kBulletPictureIndex | kBulletNumbering | kBulletStartNumber);
    EXPECT_EQ(b0.pictureIndex, 7);
    EXPECT_EQ(b0.numbering, 1u | 2u << 16);
    EXPECT_EQ(b0.startNumber, 3);
    // Start number 0: no picture bullet, the start flag set.
    EXPECT_EQ(b1.flags, kBulletNumbering | kBulletStartNumber);
    EXPECT_EQ(b1.pictureIndex, 0);
}

TEST_F(PptSlideTest, PropertiesMergeOverTheMasterAndRunsMustFitTheText) {
    Deck deck;
    deck.masterBody = MasterStyles();
    Slide s;
    // 0: no style record. 1: a run with line spacing, margin and indent (margins not taken from it).
    // 2: runs summing to the length + 1. 3: a first run longer than the text. 4: a run cut by its record.
    // 5: bare title, 6: bare body.
    s.listRecords =
        TextHeader(1) + Chars(u"plain") + TextHeader(1) + Chars(u"abc") +
        Style(ParagraphRun(4, 0, 0x1000 | 0x100 | 0x400, U16(150) + U16(999) + U16(888)) + CharacterRun(4, 0)) +
        TextHeader(1) + Chars(u"ab\rc") +
        Style(ParagraphRun(3, 0, 0) + ParagraphRun(2, 1, 0) + CharacterRun(5, 0x20000, U16(20))) +
        TextHeader(1) + Chars(u"ab") + Style(ParagraphRun(9, 0, 0) + ParagraphRun(1, 0, 0)) + TextHeader(1) +
        Chars(u"ab") + Style(U32(3) + U16(0) + U32(0x1000)) + TextHeader(0) + Chars(u"Title") + TextHeader(8) +
        Chars(u"Quarter");
    s.containerBody = SlideAtom(0x80000000, 0);
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    ISlide* sl = slide.slide;
    ParagraphProperties p{};
    CharacterProperties c{};
    uint32_t length = 0;
    uint16_t level = 9;
    ASSERT_EQ(sl->GetParagraphProperties(0, -1, 0, &length, &level, &p), kQelOk);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(p.leftMargin, 200);
    EXPECT_EQ(p.lineSpacing, 90);

    ASSERT_EQ(sl->GetParagraphProperties(1, -1, 0, &length, &level, &p), kQelOk);
    EXPECT_EQ(p.lineSpacing, 150);
    EXPECT_EQ(p.leftMargin, 200); // the master's, not the run's 999
    EXPECT_EQ(p.indent, 0);

    ASSERT_EQ(sl->GetParagraphProperties(2, -1, 1, &length, &level, &p), kQelOk);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(p.leftMargin, 400);
    ASSERT_EQ(sl->GetCharacterProperties(2, -1, 0, &length, &c), kQelOk);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(c.fontSize, 20);
    EXPECT_EQ(sl->GetParagraphProperties(2, -1, 2, &length, &level, &p), ssdmErrInvalidTextLength);

    EXPECT_EQ(sl->GetParagraphProperties(3, -1, 0, &length, &level, &p), ssdmErrInvalidTextLength);
    EXPECT_EQ(sl->GetParagraphProperties(3, -1, 1, &length, &level, &p), ssdmErrInvalidTextLength);
    EXPECT_EQ(sl->GetParagraphProperties(4, -1, 0, &length, &level, &p), ssdmErrInvalidTextLength);
    EXPECT_EQ(sl->GetCharacterProperties(4, -1, 0, &length, &c), ssdmErrInvalidTextLength);
    EXPECT_EQ(sl->GetParagraphProperties(77, -1, 0, &length, &level, &p), ssdmErrInvalidTextBlockIndex);

    // Default sizes by text type where neither the runs nor the master give one: a bare title 42; a
    // quarter body takes the body master's 32; asked as other types.
    const struct {
        uint32_t text;
        int32_t type;
        int16_t size;
    } sizes[] = {{5, -1, 42}, {6, -1, 32}, {6, 6, 54}, {6, 5, 32}, {6, 3, 0}, {6, 4, 18}};
    for (const auto& sz : sizes) {
        ASSERT_EQ(sl->GetCharacterProperties(sz.text, sz.type, 0, &length, &c), kQelOk);
        EXPECT_EQ(c.fontSize, sz.size) << sz.text << " as " << sz.type;
        EXPECT_EQ((c.flags & kCharSize) != 0, c.fontSize != 0);
    }
    // Other text never takes its bullet from the master, even when its runs name no bullet.
    ASSERT_EQ(sl->GetParagraphProperties(1, 1, 0, &length, &level, &p), kQelOk);
    EXPECT_EQ(p.bulletFlags, 1);
    ASSERT_EQ(sl->GetParagraphProperties(1, 4, 0, &length, &level, &p), kQelOk);
    EXPECT_EQ(p.bulletFlags, 0);
    EXPECT_EQ(p.flags & kParaBulletFlags, kParaBulletFlags);
}

// A run's style word holds only the bits its mask names; the others are the master's: a title whose master
// style is bold keeps its bold in a run that only underlines, loses it in a run that turns bold off, and
// adds italic in a run that names only italic.
TEST_F(PptSlideTest, RunStyleBitsReplaceOnlyTheBitsTheirMaskNames) {
    Deck deck;
    deck.masterBody = Rec(0 << 4, 4003, U16(1) + MasterParagraph(0x800, U16(0)) + U32(kStyleBold) + U16(kStyleBold));
    Slide s;
    s.id = 256;
    s.listRecords = TextHeader(0) + Chars(u"abcdef") +
                    Style(ParagraphRun(7, 0, 0) + CharacterRun(2, kStyleUnderline, U16(kStyleUnderline)) +
                          CharacterRun(2, kStyleBold, U16(0)) + CharacterRun(3, kStyleItalic, U16(kStyleItalic)));
    s.containerBody = SlideAtom(0x80000000, 0);
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    const uint32_t want[] = {kStyleBold | kStyleUnderline, 0, kStyleBold | kStyleItalic};
    for (uint32_t run = 0; run < 3; ++run) {
        CharacterProperties c{};
        uint32_t length = 0;
        ASSERT_EQ(slide.slide->GetCharacterProperties(0, -1, run, &length, &c), kQelOk) << run;
        EXPECT_TRUE(c.flags & kCharStyle) << run;
        EXPECT_EQ(c.styleBits & 0x7, want[run]) << "run " << run;
    }
}

TEST_F(PptSlideTest, BulletGroupsGrowAndNumbersCountAndRestart) {
    Deck deck;
    deck.masterBody = MasterStyles();
    Slide s;
    s.id = 256;
    // Text 0: four one-character runs with groups 3, 5, 1, 2.
    auto group = [](uint32_t g) { return U16(g << 10); };
    std::string groups;
    for (uint32_t g : {3u, 5u, 1u, 2u})
        groups += CharacterRun(1, 0x3C00, group(g));
    // Text 1: "a b c d" paragraphs at levels 0, 0, 1, 0, all bulleted, group 0 numbered scheme 2 from 1.
    const std::string bullet = U16(1) + U16('*');
    const std::string numbered = Style(ParagraphRun(2, 0, 0x1 | 0x80, bullet) + ParagraphRun(2, 0, 0x1 | 0x80, bullet) +
                                       ParagraphRun(2, 1, 0x1 | 0x80, bullet) + ParagraphRun(2, 0, 0x1 | 0x80, bullet) +
                                       CharacterRun(8, 0x3C00, group(0)));
    // Text 2: "x y z": x in group 0 starting at 5, y and z in group 1 starting at 1.
    const std::string restart = Style(ParagraphRun(2, 0, 0x1 | 0x80, bullet) + ParagraphRun(2, 0, 0x1 | 0x80, bullet) +
                                      ParagraphRun(2, 0, 0x1 | 0x80, bullet) + CharacterRun(2, 0x3C00, group(0)) +
                                      CharacterRun(4, 0x3C00, group(1)));
    s.listRecords = TextHeader(1, 0) + Chars(u"wxyz") + Style(ParagraphRun(5, 0, 0) + groups) + TextHeader(1, 1) +
                    Chars(u"a\rb\rc\rd") + numbered + TextHeader(1, 2) + Chars(u"x\ry\rz") + restart;
    s.containerBody = SlideAtom(0x80000000, 0);
    // Bullet extension entries by group: numbered, scheme 2, start 1 / start 5 then start 1.
    auto entry = [](uint32_t scheme, uint32_t start) {
        return U32(0x3000000) + U32(1 | scheme << 16) + U16(start) + U32(0) + U32(0);
    };
    auto tag = [](uint32_t slideId, uint16_t instance, const std::string& entries) {
        return Rec(uint16_t(instance << 4), 4015, U32(slideId)) + Rec(0, 4012, entries);
    };
    deck.documentTail = Container(
        5000, Container(5002, Container(5003, Container(4014, tag(256, 1, entry(2, 1)) + tag(256, 2, entry(2, 5) + entry(2, 1))))));
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    ISlide* sl = slide.slide;
    const uint32_t expectedGroups[] = {3, 5, 17, 18};
    for (uint32_t run = 0; run < 4; ++run) {
        CharacterProperties c{};
        uint32_t length = 0;
        ASSERT_EQ(sl->GetCharacterProperties(0, -1, run, &length, &c), kQelOk);
        EXPECT_EQ(c.bulletGroup, expectedGroups[run]) << run;
    }
    const struct {
        uint32_t text, position;
        const char* number;
    } numbers[] = {{1, 0, "1)"}, {1, 2, "2)"}, {1, 4, "1)"}, {1, 6, "3)"}, {2, 0, "5)"}, {2, 2, "1)"}, {2, 4, "2)"}};
    for (const auto& n : numbers) {
        VString out;
        bool isChar = true;
        ASSERT_EQ(sl->GetBulletText(n.text, -1, n.position, &out, &isChar), kQelOk);
        EXPECT_FALSE(isChar);
        EXPECT_EQ(Narrow(out), n.number) << "text " << n.text << " at " << n.position;
    }
    // A bulleted paragraph whose group has no extension entry shows the master's character.
    VString plain;
    bool isChar = false;
    ASSERT_EQ(sl->GetBulletText(0, -1, 0, &plain, &isChar), kQelOk);
    EXPECT_TRUE(isChar);
    EXPECT_EQ(Narrow(plain), "\x95");
    EXPECT_EQ(sl->GetBulletText(1, -1, 0, nullptr, &isChar), ssdmErrMemoryError);
}

// PowerPoint keeps a placeholder text's bullet extension in the "___PPT9" tag of the shape that shows it,
// and leaves the bullet group out of the first character runs (group 0). Paragraphs: a, b numbered from
// 4; c without a bullet (its empty entry takes the master's numbering, the same as d's); d, e numbered
// again from 3. Runs: "a\rb\r" no group, "c\r" group 1, "d\re" group 2.
TEST_F(PptSlideTest, NumbersComeFromTheShapesTagAndAnUnbulletedParagraphEndsTheList) {
    Deck deck;
    deck.masterBody = MasterStyles();
    Slide s;
    s.id = 256;
    const std::string bullet = U16(1) + U16('*');
    const std::string none = U16(0);
    auto group = [](uint32_t g) { return U16(g << 10); };
    const std::string style =
        Style(ParagraphRun(2, 0, 0x1 | 0x80, bullet) + ParagraphRun(2, 0, 0x1 | 0x80, bullet) +
              ParagraphRun(2, 0, 0x1, none) + ParagraphRun(2, 0, 0x1 | 0x80, bullet) +
              ParagraphRun(2, 0, 0x1 | 0x80, bullet) + CharacterRun(4, 0) + CharacterRun(2, 0x3C00, group(1)) +
              CharacterRun(4, 0x3C00, group(2)));
    s.listRecords = TextHeader(1, 0) + Chars(u"a\rb\rc\rd\re") + style;
    auto entry = [](uint32_t scheme, uint32_t start) {
        return U32(0x3000000) + U32(1 | scheme << 16) + U16(start) + U32(0) + U32(0);
    };
    const std::string entries = entry(2, 4) + U32(0) + U32(0) + U32(0) + entry(2, 3);
    const std::string tags = Container(5000, Container(5002, Rec(0, 5003, Rec(0, 4012, entries))));
    const std::string shape = Container(0xF004, Rec(0x2, 0xF00A, U32(1025) + U32(0)) + Container(0xF011, tags) +
                                                    Container(0xF00D, Rec(0, 3998, U32(0))));
    s.containerBody = SlideAtom(0x80000000, 0) + Container(0x040C, Container(0xF002, Container(0xF003, shape)));
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    const struct {
        uint32_t position;
        const char* number; // "" for none
    } numbers[] = {{0, "4)"}, {2, "5)"}, {4, ""}, {6, "3)"}, {8, "4)"}};
    for (const auto& n : numbers) {
        VString out;
        bool isChar = true;
        ASSERT_EQ(slide.slide->GetBulletText(0, -1, n.position, &out, &isChar), kQelOk);
        EXPECT_FALSE(isChar) << n.position;
        EXPECT_EQ(Narrow(out), n.number) << "at " << n.position;
    }
}

TEST_F(PptSlideTest, ColoursResolveThroughTheSlideOrMasterScheme) {
    Deck deck;
    const uint32_t masterColours[8] = {0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888};
    const uint32_t ownColours[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    deck.masterBody = ColorScheme(masterColours);
    Slide own;
    own.containerBody = SlideAtom(0x80000000, 0) + ColorScheme(ownColours);
    Slide follows;
    follows.id = 257;
    follows.containerBody = SlideAtom(0x80000000, 0x2) + ColorScheme(ownColours);
    deck.slides = {own, follows};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released a{SlideAt(0)}, b{SlideAt(1)};
    const struct {
        ISlide* slide;
        uint32_t value;
        uint8_t kind, red, green, blue;
    } cases[] = {
        {a.slide, 0xFE123456, 0, 0x56, 0x34, 0x12}, {a.slide, 0x08000002, 0, 0xA3, 0, 0},
        {a.slide, 0x03000000, 0, 0xA4, 0, 0},       {a.slide, 0x08000010, 8, 0x10, 0, 0},
        {a.slide, 0x01020304, 1, 0x04, 0x03, 0x02}, {a.slide, 0x00ABCDEF, 0, 0xEF, 0xCD, 0xAB},
        {b.slide, 0x08000002, 0, 0x33, 0x33, 0x33}, {b.slide, 0x07000000, 0, 0x88, 0x88, 0x88},
    };
    for (const auto& c : cases) {
        uint8_t kind = 9, red = 9, green = 9, blue = 9;
        ASSERT_EQ(c.slide->ResolveColor(c.value, &kind, &red, &green, &blue), kQelOk);
        EXPECT_EQ(kind, c.kind) << std::hex << c.value;
        EXPECT_EQ(red, c.red) << std::hex << c.value;
        EXPECT_EQ(green, c.green) << std::hex << c.value;
        EXPECT_EQ(blue, c.blue) << std::hex << c.value;
    }
}

class ShapeRecorder final : public IPowerPointModelDrawCallback {
public:
    struct Call {
        bool placeholder;
        uint32_t parent;
        PresShapeRecord shape;
    };
    std::vector<Call> calls;
    QelError DrawShape(ISlide*, PresShapeRecord* parent, PresShapeRecord* s) override {
        calls.push_back({false, parent ? parent->shapeId : 0, *s});
        return kQelOk;
    }
    QelError DrawPlaceholder(ISlide*, PresShapeRecord* parent, PresShapeRecord* s) override {
        calls.push_back({true, parent ? parent->shapeId : 0, *s});
        return kQelOk;
    }
    QelError MeasureText(ISlide*, PresShapeRecord*, uint32_t, uint32_t*) override { return kQelOk; }
    QelError GetCanvas(ICanvas**, int32_t**) override { return generalErrNotImplemented; }
    QelError GetFontManager(IQelFontManager**) override { return generalErrNotImplemented; }
    void DeletingDestructor(uint32_t) override {}
};

std::string Properties(const std::vector<std::pair<uint16_t, uint32_t>>& entries) {
    std::string body;
    for (const auto& e : entries)
        body += U16(e.first) + U32(e.second);
    return Rec(uint16_t(3 | entries.size() << 4), 0xF00B, body);
}

TEST_F(PptSlideTest, ShapesAreHandedOverInFileOrderWithTheirProperties) {
    Deck deck;
    Slide s;
    s.listRecords = TextHeader(0) + Chars(u"T");
    const std::string placeholder = Container(0xF011, Rec(0, 0x0BC3, U32(0) + std::string{char(13), char(0), 0, 0}));
    const std::string group = Container(
        0xF003, Shape(0, 40, 0x1, Rec(1, 0xF009, U32(0) + U32(0) + U32(100) + U32(50))) +
                    Shape(202, 41, 0, Rec(0, 0xF00F, U32(10) + U32(20) + U32(30) + U32(40))));
    s.containerBody =
        SlideAtom(0x80000000, 0) +
        Drawing(Shape(1, 30, 0, placeholder + TextBox(Rec(0, 3998, U32(0))), 100, 200, 300, 400) +
                    // A master shape, then one following it with its own line colour.
                    Shape(1, 31, 0, Properties({{0x0181, 0x0000FF}, {0x01C0, 0x00FF00}})) +
                    Shape(1, 32, 0, Properties({{0x8105, 12}, {0x0301, 31}, {0x01C0, 0xFF0000}, {0x01BF, 0x00100010}})) +
                    group + Shape(202, 33, 0, TextBox(TextHeader(4) + Chars(u"box"))),
                Shape(1, 34, 0xC00));
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    ShapeRecorder recorder;
    ASSERT_EQ(slide.slide->DrawShapes(&recorder, 0), kQelOk);
    const struct {
        uint32_t id;
        bool placeholder;
        uint32_t parent;
    } order[] = {{1, false, 0}, {30, true, 1}, {31, false, 1}, {32, false, 1}, {40, false, 1}, {41, false, 40}, {33, false, 1}, {34, false, 0}};
    ASSERT_EQ(recorder.calls.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(recorder.calls[i].shape.shapeId, order[i].id) << i;
        EXPECT_EQ(recorder.calls[i].placeholder, order[i].placeholder) << i;
        EXPECT_EQ(recorder.calls[i].parent, order[i].parent) << i;
    }
    const PresShapeRecord& ph = recorder.calls[1].shape;
    EXPECT_EQ(ph.placeholderId, 13);
    EXPECT_EQ(ph.anchor.top, 100);
    EXPECT_EQ(ph.anchor.bottom, 400);
    EXPECT_EQ(ph.presence & (kShapeHasPlaceholder | kShapeHasOutlineTextRef | kShapeHasAnchor),
              kShapeHasPlaceholder | kShapeHasOutlineTextRef | kShapeHasAnchor);
    // The follower: the master's fill, its own line colour, the complex entry before them kept apart.
    const PresShapeRecord& follower = recorder.calls[3].shape;
    EXPECT_EQ(follower.properties[kPropFillColor].value, 0x0000FFu);
    EXPECT_EQ(follower.properties[kPropLineColor].value, 0xFF0000u);
    EXPECT_EQ(follower.properties[kPropPibName].flags, kShapePropertySet | kShapePropertyExtraData);
    EXPECT_EQ(follower.properties[kPropFillBooleans].value & 0x10, 0x10u);
    const PresShapeRecord& child = recorder.calls[5].shape;
    EXPECT_EQ(child.anchor.left, 10);
    EXPECT_EQ(child.anchor.bottom, 40);
    EXPECT_EQ(recorder.calls[4].shape.childRect.right, 100);
    // The text box became a text object of its own (type 4 on a slide).
    uint32_t count = 0;
    ASSERT_EQ(slide.slide->GetTextObjectCount(&count), kQelOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(recorder.calls[6].shape.textIndex, 1u);
    ShapeRecorder background;
    ASSERT_EQ(slide.slide->DrawBackground(&background), kQelOk);
    ASSERT_EQ(background.calls.size(), 1u);
    EXPECT_EQ(background.calls[0].shape.shapeId, 34u);
    ShapeRecorder collect;
    ASSERT_EQ(slide.slide->DrawShapes(&collect, 1), kQelOk);
    EXPECT_TRUE(collect.calls.empty());
    bool drawing = false;
    ASSERT_EQ(slide.slide->HasDrawing(&drawing), kQelOk);
    EXPECT_TRUE(drawing);
}

// A slide placeholder that sets no text anchor takes the anchor of the master placeholder in its place (a
// centred title the master's title's where the master has no centred title of its own); one that sets its
// own keeps it, and one whose master placeholder sets none stays at the top.
TEST_F(PptSlideTest, PlaceholdersWithoutAnAnchorTakeTheirMastersPlaceholders) {
    auto placeholder = [](uint8_t id, uint32_t position) {
        return Container(0xF011, Rec(0, 0x0BC3, U32(position) + std::string{char(id), char(0), 0, 0}));
    };
    Deck deck;
    deck.masterBody = Drawing(Shape(1, 10, 0, Properties({{0x0087, 1}}) + placeholder(1, 0)) +
                              Shape(1, 11, 0, placeholder(2, 1)));
    Slide s;
    s.listRecords = TextHeader(0) + Chars(u"T") + TextHeader(1) + Chars(u"B") + TextHeader(0) + Chars(u"U");
    s.containerBody = SlideAtom(0x80000000, 0) +
                      Drawing(Shape(1, 30, 0, placeholder(15, 0) + TextBox(Rec(0, 3998, U32(0)))) +
                              Shape(1, 31, 0, placeholder(14, 1) + TextBox(Rec(0, 3998, U32(1)))) +
                              Shape(1, 32, 0, Properties({{0x0087, 2}}) + placeholder(13, 2) +
                                                  TextBox(Rec(0, 3998, U32(2)))));
    deck.slides = {s};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released slide{SlideAt(0)};
    ShapeRecorder recorder;
    ASSERT_EQ(slide.slide->DrawShapes(&recorder, 0), kQelOk);
    std::map<uint32_t, PresShapeRecord> drawn;
    for (const ShapeRecorder::Call& c : recorder.calls)
        if (c.placeholder)
            drawn[c.shape.shapeId] = c.shape;
    ASSERT_EQ(drawn.size(), 3u);
    const struct {
        uint32_t id;
        bool set;
        uint32_t value;
    } cases[] = {{30, true, 1}, {31, false, 0}, {32, true, 2}};
    for (const auto& c : cases) {
        const PresShapePropertyEntry& anchor = drawn[c.id].properties[kPropAnchorText];
        EXPECT_EQ((anchor.flags & kShapePropertySet) != 0, c.set) << c.id;
        if (c.set)
            EXPECT_EQ(anchor.value, c.value) << c.id;
    }
}

TEST_F(PptSlideTest, WalksSurviveLyingLengthsAndDeepNesting) {
    // A drawing whose shape claims more than its parent holds, and containers nested far deeper than
    // any real deck: the walks clamp the first and refuse the second.
    Deck deck;
    Slide s;
    std::string deep = Rec(0, 0xF00A, U32(1) + U32(0));
    for (int i = 0; i < 200; ++i)
        deep = Container(0xF003, deep);
    std::string overlong = Shape(1, 5, 0);
    overlong[4] = char(0xF0); // the shape container's length, far past the drawing
    s.containerBody = SlideAtom(0x80000000, 0) + Drawing(overlong);
    Slide d = s;
    d.id = 257;
    d.containerBody = SlideAtom(0x80000000, 0) + Container(1036, Container(0xF002, deep));
    deck.slides = {s, d};
    ASSERT_EQ(Open(&deck), kQelOk);
    Released a{SlideAt(0)};
    ShapeRecorder recorder;
    EXPECT_EQ(a.slide->DrawShapes(&recorder, 0), kQelOk);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].shape.shapeId, 5u);
    // The link index is built with the slide object: the deep slide is refused whole.
    ISlide* deepSlide = nullptr;
    EXPECT_EQ(parent->GetSlideAt(1, &deepSlide), oleErrCorruptFile);
    EXPECT_EQ(deepSlide, nullptr);
}

TEST(PptPictureSpan, ShortRecordsAndUnknownKindsAreRefused) {
    PptTextState state;
    auto entry = [](uint16_t instance, uint32_t length) {
        return PptPictureEntry{100, 0xF01Du | uint32_t(uint16_t(instance << 4)) << 16, length};
    };
    state.pictures = {entry(0x46A, 16 + 1 + 500), entry(0x46B, 32 + 1 + 10), entry(0x3D4, 16 + 33), entry(0x6E0, 0),
                      PptPictureEntry{0, 0, 0}, entry(0x123, 100)};
    const struct {
        uint32_t index;
        QelError error;
        uint16_t kind;
        uint32_t start, length;
    } cases[] = {
        {0, kQelOk, kPictureJpeg, 100 + 8 + 17, 500},   {1, kQelOk, kPictureJpeg, 100 + 8 + 33, 10},
        {2, generalErrInvalidParameter, 0, 0, 0},      {3, generalErrInvalidParameter, 0, 0, 0},
        {4, generalErrInvalidParameter, 0, 0, 0},      {5, generalErrInvalidParameter, 0, 0, 0},
        {6, ssdmErrInvalidPictureIndex, 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint16_t kind = 99;
        uint32_t start = 0, length = 0;
        bool deflated = true;
        EXPECT_EQ(PptPictureSpan(&state, nullptr, c.index, &kind, &start, &length, &deflated), c.error) << c.index;
        EXPECT_EQ(kind, c.kind) << c.index;
        if (c.error == kQelOk) {
            EXPECT_EQ(start, c.start) << c.index;
            EXPECT_EQ(length, c.length) << c.index;
            EXPECT_FALSE(deflated);
        }
    }
}

TEST(PptFonts, NamesAreCopiedAsFarAsTheBufferHolds) {
    PptTextState state;
    PptFontEntry f{};
    const char16_t name[] = u"Liberation Sans Narrow Condensed";
    for (size_t i = 0; i < std::size(name) - 1; ++i)
        f.name16[i] = name[i];
    f.charset = 2;
    f.pitchAndFamily = 0x22;
    state.fonts.push_back(f);
    uint16_t buffer[34];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint16_t charset = 0, pitch = 0, family = 0;
    EXPECT_EQ(PptGetFont(&state, 0, &charset, &pitch, &family, buffer, 40), ssdmErrBufferTooSmall);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 20), std::u16string(name, 20));
    EXPECT_EQ(buffer[20], 0xEEEE);
    EXPECT_EQ(charset, 2);
    EXPECT_EQ(pitch, 2);
    EXPECT_EQ(family, 2);
    EXPECT_EQ(PptGetFont(&state, 0, nullptr, nullptr, nullptr, buffer, 68), kQelOk);
    EXPECT_EQ(PptGetFont(&state, 1, nullptr, nullptr, nullptr, buffer, 68), ssdmErrInvalidFontIndex);
    const uint32_t pitches[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {7, 0}};
    for (const auto& p : pitches)
        EXPECT_EQ(PptMapFontPitch(p[0]), p[1]) << p[0];
}

} // namespace

}  // namespace ppt_slide_test

}  // namespace vistrel
