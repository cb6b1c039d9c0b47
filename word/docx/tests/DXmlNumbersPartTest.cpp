// The numbering part: the num table and insertion points, levels with their overrides, style links and
// cache, level text, AddList with its undo, and damaged or hostile parts.
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/docx/tests/DocxTestWorld.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dxml_numbers_part_test {

using namespace std::string_literals;

namespace {

// The whole attribute rather than the bare address, so that it can be spliced into a w:numbering
// and a w:styles start tag alike.
const char kNumbersNamespace[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The prolog lands between the XML declaration and the root, where a DOCTYPE has to stand. The
// tests search this string for the offsets they expect, so its bytes are what the part must see.
std::string NumberingXml(const std::string& inner, const std::string& prolog = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + prolog + "<w:numbering " +
           kNumbersNamespace + ">" + inner + "</w:numbering>";
}

std::string Level(int ilvl, const std::string& content)
{
    return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\">" + content + "</w:lvl>";
}

std::string Abstract(int id, const std::string& content)
{
    return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + content + "</w:abstractNum>";
}

// The overrides follow abstractNumId inside the num; without them the num is a bare reference to
// its definition.
std::string Num(int id, int abstractId, const std::string& overrides = std::string())
{
    return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstractId) +
           "\"/>" + overrides + "</w:num>";
}

// The numbering part with, when given, a styles part beside it (each over a work file of its own).
class NumbersRig {
public:
    explicit NumbersRig(const std::string& root) : rig(root, kXmlPartNumbering) {}
    // Both parts are closed before their streams go. The numbering part goes first because it was
    // given a pointer to the styles part, and the styles stream is released last because the
    // styles part works over it. The member rig outlives this body and still holds the numbering
    // stream.
    ~NumbersRig()
    {
        if (numbers) (void)numbers->CloseFiles(true);
        numbers.reset();
        if (styles) (void)styles->CloseFiles(true);
        styles.reset();
        if (stylesStream) stylesStream->Release();
    }
    // A failure of the set-up answers generalErrUnknownError, while an error of either LoadPart is
    // passed on unchanged, so a test can expect wordErrCorruptData from here. The styles part is
    // loaded first because the numbering part takes a pointer to it; without styles that pointer
    // is null.
    QelError Load(const std::string& xml, const std::string& stylesXml = std::string())
    {
        if (!rig.Open(xml, true, 0)) return generalErrUnknownError;
        // Open has made a plain part over the stream. It is deleted so that two parts don't work
        // over the same stream, and the pointer is cleared so that nothing reaches the deleted
        // one.
        delete rig.part;
        rig.part = nullptr;
        if (!stylesXml.empty()) {
            stylesStream = DocxOpenWorkStream(u"\\Temp\\7styles.bin"s, stylesXml, true);
            if (!stylesStream) return generalErrUnknownError;
            stylesContext = rig.world.context;
            // The context is a copy of the world's with another stream, so the styles part reads
            // its own work file and not the numbering part's.
            stylesContext.partStream = stylesStream;
            stylesLoad = PartLoadContext{&stylesContext, nullptr, nullptr, nullptr};
            styles = std::make_unique<DXmlStylesPart>();
            if (QelError e = styles->LoadPart(&stylesLoad, nullptr)) return e;
        }
        numbers = std::make_unique<DXmlNumbersPart>();
        return numbers->LoadPart(&rig.load, styles.get(), nullptr);
    }
    // Flush comes first so that pending edits are in the stream when it is read whole. The word
    // returned on failure can't equal a part, so a comparison fails visibly.
    std::string Bytes()
    {
        if (numbers->Flush()) return "<error>";
        return DocxReadWhole(rig.stream);
    }
    struct Resolved {
        std::u16string text;
        XmlLevelAttributes attributes;
        bool overridden;
    };
    // The attributes are cleared first, so a value left from an earlier call can't satisfy a
    // check. The text is copied with its length, since it may hold U+0000 for a placeholder of the
    // first level, and a null text becomes an empty string. The pointer isn't freed here.
    QelError Get(uint32_t numId, uint32_t level, Resolved* out)
    {
        const uint16_t* text = nullptr;
        uint16_t length = 0;
        out->attributes = XmlLevelAttributes{};
        const QelError e = numbers->GetLevel(numId, level, &text, &length, &out->attributes, &out->overridden);
        out->text = text ? std::u16string(reinterpret_cast<const char16_t*>(text), length) : std::u16string();
        return e;
    }
    // EndChange runs even when the edits fail, so that a change isn't left open for the next call.
    // The earliest error is the one returned; an error of EndChange shows when nothing failed
    // before it.
    template <typename Edits> QelError Change(Edits edits)
    {
        QelError e = numbers->StartChange();
        if (!e) e = edits();
        const QelError ended = numbers->EndChange();
        return e ? e : ended;
    }

    DocxPartRig rig;
    DStream* stylesStream = nullptr;
    // stylesLoad keeps the address of stylesContext, so both are members and live as long as the
    // styles part that was loaded with them.
    DataObjectContext stylesContext{};
    PartLoadContext stylesLoad{};
    std::unique_ptr<DXmlStylesPart> styles;
    std::unique_ptr<DXmlNumbersPart> numbers;
};

// A list format as the list manager would hand it over.
class NumbersListDouble : public IXmlListDefinition {
public:
    uint32_t GetListKind() const override { return kind; }
    uint32_t GetSourceListId() const override { return source; }
    QelError GetLevelDefinition(uint32_t level, XmlListLevelDefinition* out) const override
    {
        // There are nine levels, 0 to 8; the check keeps a larger number from reading past the
        // array.
        if (level > 8) return generalErrInvalidParameter;
        // A reference and not a copy: the definition handed out points into this level's text and
        // formats, so it holds while the list lives and its text isn't changed.
        const Level& l = levels[level];
        *out = XmlListLevelDefinition{l.start, l.format, l.justification, reinterpret_cast<const uint16_t*>(l.text.data()),
                                      uint16_t(l.text.size()), &l.para, &l.chars};
        return kQelOk;
    }
    struct Level {
        int32_t start = 1;
        uint8_t format = 0;
        uint8_t justification = 0;
        std::u16string text;
        DParaFormat para;
        DCharFormat chars;
    };
    uint32_t kind = 1;
    // With 0 AddList writes a definition from the levels below. Another value names a num of the
    // document whose definition is copied instead.
    uint32_t source = 0;
    Level levels[9];
};

// A file that can't be read gives whatever was read, usually nothing, and no error. Callers
// therefore check that the result isn't empty or search it for a row they need.
std::string NumbersDataFile(const std::string& name)
{
    std::string bytes;
    (void)ReadHostFile(SourceDir() + "/word/docx/tests/data/" + name, bytes);
    return bytes;
}

} // namespace

// The nums are written in the order 2, 1, 7, 5 and the table must come back sorted by numId, with
// byte offsets into the part for the num and for its definition.
TEST(DXmlNumbersPartTest, TheTableAndInsertionPoints)
{
    TestDevice device;
    {
        NumbersRig r(device.Root());
        const std::string a0 = Abstract(0, Level(0, "<w:start w:val=\"1\"/>"));
        // The ids 0 and 3 leave a gap, so the largest id can't be mistaken for a count of
        // definitions.
        const std::string a3 = Abstract(3, Level(0, "<w:start w:val=\"3\"/>"));
        const std::string pic = "<w:numPicBullet w:numPicBulletId=\"0\"><w:pict/></w:numPicBullet>";
        // Two odd nums: 7 names definition 9, which doesn't exist, and 5 names none at all and is
        // read as if it named 0.
        const std::string nums = Num(2, 3) + Num(1, 0) + Num(7, 9) + "<w:num w:numId=\"5\"/>";
        const std::string xml = NumberingXml(pic + a0 + a3 + nums + "<w:numIdMacAtCleanup w:val=\"1\"/>");
        ASSERT_EQ(r.Load(xml), kQelOk);
        ASSERT_EQ(r.numbers->GetNumCount(), 4u);
        // The same search text also matches w:abstractNumId, but the definitions stand before the
        // nums, so the first two hits are the two definitions.
        const uint32_t a0At = uint32_t(xml.find("<w:abstractNum"));
        const uint32_t a3At = uint32_t(xml.find("<w:abstractNum", a0At + 1));
        struct Row {
            uint32_t numId, abstractId, abstractOffset;
            std::string numTag;
        } rows[] = {{1, 0, a0At, "<w:num w:numId=\"1\">"},
                    {2, 3, a3At, "<w:num w:numId=\"2\">"},
                    {5, 0, a0At, "<w:num w:numId=\"5\"/>"},
                    {7, 9, 0, "<w:num w:numId=\"7\">"}};
        // Sorted, the ids are 1, 2, 5, 7. The missing definition of num 7 shows as offset 0, which
        // no element can have because the XML declaration stands there.
        for (uint32_t i = 0; i < 4; ++i) {
            const XmlNumEntry& e = r.numbers->GetEntry(i);
            EXPECT_EQ(e.numId, rows[i].numId) << i;
            EXPECT_EQ(e.abstractId, rows[i].abstractId) << i;
            EXPECT_EQ(e.abstractOffset, rows[i].abstractOffset) << i;
            EXPECT_EQ(e.numOffset, xml.find(rows[i].numTag)) << i;
        }
        // A new definition goes right behind the last one and a new num behind the last num, which
        // here is the place before w:numIdMacAtCleanup. Anywhere else the order of the elements
        // within w:numbering would break.
        EXPECT_EQ(r.numbers->abstractInsertion, a3At + a3.size());
        EXPECT_EQ(r.numbers->numInsertion, xml.find("<w:numIdMacAtCleanup"));
        // The largest id comes from the definitions themselves: the reference of num 7 to 9
        // doesn't raise it.
        EXPECT_EQ(r.numbers->largestAbstractId, 3u);
        EXPECT_EQ(r.numbers->largestNumId, 7u);
        // Both start at 9, which none of the answers below is, so an output that was not written
        // would show.
        uint32_t index = 9, abstractId = 9;
        EXPECT_EQ(r.numbers->FindNum(5, &index), kQelOk);
        EXPECT_EQ(index, 2u);
        EXPECT_EQ(r.numbers->FindNum(3, &index), wordErrNumberingNotFound);
        EXPECT_EQ(r.numbers->GetAbstractNumId(2, &abstractId), kQelOk);
        EXPECT_EQ(abstractId, 3u);
        EXPECT_EQ(r.numbers->GetAbstractNumId(4, &abstractId), wordErrNumberingNotFound);
        // A num without its abstract definition leads nowhere.
        NumbersRig::Resolved level;
        EXPECT_EQ(r.Get(7, 0, &level), wordErrNumberingNotFound);
        EXPECT_EQ(r.Get(4, 0, &level), wordErrNumberingNotFound);
    }
    // Without definitions both insertion points are the start of the end tag; a root written as an
    // empty element becomes a start and an end tag.
    struct Case {
        std::string xml;
        std::string after;
        // Counted in the bytes after loading. The second part grows on the way: the single-quoted
        // x"y is written again in double quotes as x&quot;y, and the closing slash gives way to an
        // end tag, so the point lies behind the longer start tag.
        uint32_t insertion;
    } cases[] = {
        {NumberingXml(""), NumberingXml(""), uint32_t(NumberingXml("").find("</w:numbering>"))},
        {"<?xml version=\"1.0\"?>\n<w:numbering " + std::string(kNumbersNamespace) + " a='x\"y'/>",
         "<?xml version=\"1.0\"?>\n<w:numbering " + std::string(kNumbersNamespace) +
             " a=\"x&quot;y\"></w:numbering>",
         uint32_t(("<?xml version=\"1.0\"?>\n<w:numbering " + std::string(kNumbersNamespace) + " a=\"x&quot;y\">")
                      .size())},
        {kXmlBlankNumberingPart, kXmlBlankNumberingPart,
         uint32_t(std::string(kXmlBlankNumberingPart).find("</w:numbering>"))},
    };
    for (const Case& c : cases) {
        NumbersRig r(device.Root());
        ASSERT_EQ(r.Load(c.xml), kQelOk) << c.xml;
        EXPECT_EQ(r.Bytes(), c.after);
        EXPECT_EQ(r.numbers->abstractInsertion, c.insertion) << c.xml;
        EXPECT_EQ(r.numbers->numInsertion, c.insertion) << c.xml;
        EXPECT_EQ(r.numbers->GetNumCount(), 0u);
    }
    // 120 bytes end in the middle of the namespace value of the root tag, so the tag never closes
    // and loading reports damage instead of an empty table.
    NumbersRig r(device.Root());
    EXPECT_EQ(r.Load(NumberingXml(Num(1, 0)).substr(0, 120)), wordErrCorruptData);
}

// In the text that is read, a placeholder is the zero-based level number as a single code unit:
// "%1" becomes U+0000 and "%9" becomes U+0008. The expected literals need their s suffix, or they
// would end at the first U+0000.
TEST(DXmlNumbersPartTest, LevelText)
{
    struct Case {
        std::string value;
        std::u16string expected;
        // Damaged UTF-8 at the end answers wordErrCorruptData but keeps the text before it.
        // References are handled on the way: "&#0;" becomes U+FFFD and an unknown name becomes
        // "_". In "%0%a%%1" the third percent sign is followed by another one and stays, and the
        // fourth takes the 1 and becomes U+0000.
        QelError result;
    } cases[] = {
        {"%1.%2.", u"\u0000.\u0001."s, kQelOk},
        {"%9)", u"\u0008)"s, kQelOk},
        // Only a digit 1 to 9 makes "%" a placeholder; a final "%" reads nothing past the value.
        {"100%", u"100%"s, kQelOk},
        {"%0%a%%1", u"%0%a%\u0000"s, kQelOk},
        {"\xEF\x82\xB7", u"\u00B7"s, kQelOk}, // U+F0B7 of a symbol font
        {"\xEF\x83\x98", u"\u00D8"s, kQelOk},
        {"\xE2\x80\xA2 \xC3\xA9", u"\u2022 \u00E9"s, kQelOk},
        {"\xF0\x9F\x98\x80", u"\U0001F600"s, kQelOk},
        {"&#x1F600;&#8226;&amp;&lt;&#0;&bogus;", u"\U0001F600\u2022&<\uFFFD_"s, kQelOk},
        {"\xF8\x88\x80\x80\x80x", u"_x"s, kQelOk},
        {"ab\x80", u"ab"s, wordErrCorruptData},
        {"ab\xFC", u"ab"s, wordErrCorruptData},
        {"ab\xE2\x80", u"ab"s, wordErrCorruptData},
        {"ab\xE2(\x80", u"ab"s, wordErrCorruptData},
        {"", u""s, kQelOk},
    };
    for (const Case& c : cases) {
        // The slot starts zeroed, with no block and no capacity. The reader allocates as it goes,
        // and the block is freed here after damaged values too, as they leave the text read so
        // far.
        XmlLevelSlot slot{};
        EXPECT_EQ(XmlReadLevelText(c.value.data(), uint32_t(c.value.size()), &slot.text, &slot.textLength, &slot.textCapacity), c.result) << c.value;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(slot.text), slot.textLength), c.expected)
            << c.value;
        free(slot.text);
    }
    // The text grows past its first blocks.
    XmlLevelSlot slot{};
    const std::string longText(1000, 'x');
    EXPECT_EQ(XmlReadLevelText(longText.data(), 1000, &slot.text, &slot.textLength, &slot.textCapacity), kQelOk);
    EXPECT_EQ(slot.textLength, 1000);
    free(slot.text);
}

// Num 1 shows the definition as written and num 2 the same definition through overrides, so a
// difference between two rows for one level comes from the override.
TEST(DXmlNumbersPartTest, LevelsOverridesAndTheirProperties)
{
    TestDevice device;
    NumbersRig r(device.Root());
    // Gaps and odd values are deliberate. Level 3 has a start beyond 32 bits, which is held at
    // 0x7fffffff; level 4 has no start and reads as 0; level 2 asks for a restart of 5, higher
    // than its own number. Levels 5 to 8 aren't defined.
    const std::string levels =
        Level(0, "<w:start w:val=\"1\"/><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.\"/>"
                 "<w:lvlJc w:val=\"center\"/><w:suff w:val=\"space\"/>"
                 "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"
                 "<w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr>") +
        Level(1, "<w:start w:val=\"4\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xEF\x82\xB7\"/>"
                 "<w:lvlJc w:val=\"right\"/><w:suff w:val=\"nothing\"/><w:lvlRestart w:val=\"0\"/>") +
        Level(2, "<w:start w:val=\"2\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%1.%2.%3\"/>"
                 "<w:lvlRestart w:val=\"5\"/>") +
        Level(3, "<w:start w:val=\"99999999999\"/><w:numFmt w:val=\"none\"/><w:lvlText w:val=\"\"/>"
                 "<w:lvlRestart w:val=\"1\"/>") +
        Level(4, "<w:numFmt w:val=\"ordinal\"/><w:lvlJc w:val=\"left\"/>");
    // The three shapes of an override: a start alone for level 2, a start with a level for level
    // 3, and a level alone for level 4.
    const std::string overrides =
        "<w:lvlOverride w:ilvl=\"2\"><w:startOverride w:val=\"5\"/></w:lvlOverride>"
        "<w:lvlOverride w:ilvl=\"3\"><w:startOverride w:val=\"7\"/>" +
        Level(3, "<w:start w:val=\"1\"/><w:numFmt w:val=\"upperLetter\"/>") +
        "</w:lvlOverride>"
        "<w:lvlOverride w:ilvl=\"4\">" +
        Level(4, "<w:start w:val=\"6\"/><w:lvlText w:val=\"(%5)\"/><w:rPr><w:i/></w:rPr>") + "</w:lvlOverride>";
    ASSERT_EQ(r.Load(NumberingXml(Abstract(0, levels) + Num(1, 0) + Num(2, 0, overrides))), kQelOk);
    struct Case {
        uint32_t numId, level;
        std::u16string text;
        int32_t start;
        // Codes of the part's own. By the rows below upperRoman is 1, upperLetter 3, lowerLetter
        // 4, ordinal 5, bullet 23 and none 255; center is 1 and right 2; a space follows as 1 and
        // nothing as 2.
        uint8_t format, justification, follower;
        // Without w:lvlRestart this is the level's own number, so the undefined level 7 answers 7
        // with everything else at zero, and no error.
        uint16_t restart;
        // Tells of a start override and not of a level written in the override: 2/4 has its level
        // written anew and still says false.
        bool overridden;
    } cases[] = {
        {1, 0, u"\u0000."s, 1, 1, 1, 1, 0, false},
        {1, 1, u"\u00B7"s, 4, 23, 2, 2, 0, false},
        // A restart above the level is not taken: the level's own number stays.
        {1, 2, u"\u0000.\u0001.\u0002"s, 2, 4, 0, 0, 2, false},
        {1, 3, u""s, 0x7fffffff, 255, 0, 0, 1, false},
        {1, 4, u""s, 0, 5, 0, 0, 4, false},
        {1, 7, u""s, 0, 0, 0, 0, 7, false},
        {2, 0, u"\u0000."s, 1, 1, 1, 1, 0, false},
        {2, 2, u"\u0000.\u0001.\u0002"s, 5, 4, 0, 0, 2, true},
        // A level written in the override replaces the abstract one; a start override keeps its start.
        {2, 3, u""s, 7, 3, 0, 0, 1, true},
        {2, 4, u"(\u0004)"s, 6, 5, 0, 0, 4, false},
    };
    // What the override's level leaves out stays as the definition has it. 2/4 writes no number
    // format and keeps the 5 of ordinal; 2/3 writes no restart and keeps 1. For 2/3 the start
    // override 7 also wins over the start 1 in the level beside it.
    for (const Case& c : cases) {
        NumbersRig::Resolved got;
        ASSERT_EQ(r.Get(c.numId, c.level, &got), kQelOk) << c.numId << "/" << c.level;
        EXPECT_EQ(got.text, c.text) << c.numId << "/" << c.level;
        EXPECT_EQ(got.attributes.start, c.start) << c.numId << "/" << c.level;
        EXPECT_EQ(got.attributes.format, c.format) << c.numId << "/" << c.level;
        EXPECT_EQ(got.attributes.justification, c.justification) << c.numId << "/" << c.level;
        EXPECT_EQ(got.attributes.follower, c.follower) << c.numId << "/" << c.level;
        EXPECT_EQ(got.attributes.restart, c.restart) << c.numId << "/" << c.level;
        EXPECT_EQ(got.overridden, c.overridden) << c.numId << "/" << c.level;
    }
    ParagraphProperties pap{};
    // Set beforehand to show that the level's properties are laid over the given ones: the level
    // says nothing of a right indent, so 11 must survive.
    pap.rightIndent = 11;
    ASSERT_EQ(r.numbers->GetLevelParaProps(1, 0, &pap), kQelOk);
    EXPECT_EQ(pap.leftIndent, 720);
    // A hanging indent is a negative first line indent: w:hanging 360 becomes -360.
    EXPECT_EQ(pap.firstLineIndent, -360);
    EXPECT_EQ(pap.rightIndent, 11);
    CharacterProperties chp{};
    // Caps are on before the call and must stay on, with the level's bold added to them.
    chp.flags = kChpCaps;
    ASSERT_EQ(r.numbers->GetLevelRunProps(1, 0, &chp), kQelOk);
    EXPECT_EQ(chp.flags, kChpCaps | kChpBold);
    EXPECT_EQ(chp.halfPoints, 28);
    chp = CharacterProperties{};
    // The italic comes from the level inside the override of num 2; level 4 of the definition has
    // no run properties.
    ASSERT_EQ(r.numbers->GetLevelRunProps(2, 4, &chp), kQelOk);
    EXPECT_EQ(chp.flags, kChpItalic);
    EXPECT_EQ(r.numbers->GetLevelRunProps(3, 0, &chp), wordErrNumberingNotFound);
    EXPECT_EQ(r.numbers->GetLevelParaProps(1, 0, nullptr), generalErrInvalidParameter);
}

// Num 1 has levels of its own, num 2 reaches them through the style Outline, num 3 links to a
// style that leads back to itself, and num 4 links to a style that doesn't exist.
TEST(DXmlNumbersPartTest, StyleLinksAndTheCache)
{
    TestDevice device;
    NumbersRig r(device.Root());
    const std::string styles =
        "<?xml version=\"1.0\"?><w:styles " + std::string(kNumbersNamespace) + ">" +
        "<w:style w:type=\"numbering\" w:styleId=\"Outline\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
        "</w:pPr></w:style>"
        "<w:style w:type=\"numbering\" w:styleId=\"Loop\"><w:pPr><w:numPr><w:numId w:val=\"3\"/></w:numPr>"
        "</w:pPr></w:style></w:styles>";
    std::string outline;
    // Each level starts at its number plus one, so the start alone tells which level was read.
    for (int i = 0; i < 9; ++i) outline += Level(i, "<w:start w:val=\"" + std::to_string(i + 1) + "\"/>");
    const std::string xml = NumberingXml(
        Abstract(0, outline + "<w:styleLink w:val=\"Outline\"/>") +
        Abstract(1, "<w:numStyleLink w:val=\"Outline\"/>") + Abstract(2, "<w:numStyleLink w:val=\"Loop\"/>") +
        Abstract(3, "<w:numStyleLink w:val=\"Nowhere\"/>" + Level(0, "<w:start w:val=\"40\"/>")) + Num(1, 0) +
        Num(2, 1, "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"10\"/></w:lvlOverride>") + Num(3, 2) +
        Num(4, 3));
    ASSERT_EQ(r.Load(xml, styles), kQelOk);
    NumbersRig::Resolved got;
    // The link leads to the levels of the list the style names, with that list's overrides.
    ASSERT_EQ(r.Get(2, 1, &got), kQelOk);
    // Num 2 uses definition 1, which links to Outline; that style names num 1, whose level 1
    // starts at 2.
    EXPECT_EQ(got.attributes.start, 2);
    ASSERT_EQ(r.Get(2, 0, &got), kQelOk);
    // Num 2's own start override of 10 isn't used: after the link the overrides of num 1 count,
    // and it has none.
    EXPECT_EQ(got.attributes.start, 1);
    EXPECT_FALSE(got.overridden);
    // A second link (3 -> Loop -> 3 again) is not followed; an unknown style links nowhere.
    ASSERT_EQ(r.Get(3, 0, &got), kQelOk);
    // The levels behind the refused link aren't defined, so the answer is a zeroed level and not
    // an error.
    EXPECT_EQ(got.attributes.start, 0);
    ASSERT_EQ(r.Get(4, 0, &got), kQelOk);
    // With no style to follow, the definition's own level 0 is read.
    EXPECT_EQ(got.attributes.start, 40);

    // Ten slots, most recently loaded first; a hit does not load again.
    r.numbers->ClearCache();
    // Loads are counted from here, so the lookups above don't disturb the sums below.
    const uint64_t loads = r.numbers->levelLoads;
    // Nine levels of num 1 and one of num 4 make ten loads and fill the cache exactly.
    for (uint32_t level = 0; level < 9; ++level) ASSERT_EQ(r.Get(1, level, &got), kQelOk);
    ASSERT_EQ(r.Get(4, 0, &got), kQelOk);
    EXPECT_EQ(r.numbers->levelLoads, loads + 10);
    ASSERT_EQ(r.Get(1, 0, &got), kQelOk);
    EXPECT_EQ(r.numbers->levelLoads, loads + 10);
    EXPECT_EQ(r.numbers->cacheHits, 1u);
    // The eleventh distinct level evicts the least recently loaded (1/0), though it was just used.
    ASSERT_EQ(r.Get(4, 1, &got), kQelOk);
    EXPECT_EQ(r.numbers->levelLoads, loads + 11);
    // 1/1 is still held, so the count stays at eleven and shows that a single slot was given up.
    ASSERT_EQ(r.Get(1, 1, &got), kQelOk);
    EXPECT_EQ(r.numbers->levelLoads, loads + 11);
    // 1/0 was pushed out and is loaded again as the twelfth. The cache stays at ten entries, so
    // this load pushes out the oldest one in turn, now 1/1.
    ASSERT_EQ(r.Get(1, 0, &got), kQelOk);
    EXPECT_EQ(r.numbers->levelLoads, loads + 12);
    EXPECT_EQ(got.attributes.start, 1);
    EXPECT_EQ(r.numbers->cacheCount, 10u);
    // 1/8 is still in a slot, yet with the cache off both lookups load it: twelve loads become
    // fourteen.
    r.numbers->cacheEnabled = false;
    ASSERT_EQ(r.Get(1, 8, &got), kQelOk);
    ASSERT_EQ(r.Get(1, 8, &got), kQelOk);
    EXPECT_EQ(got.attributes.start, 9);
    EXPECT_EQ(r.numbers->levelLoads, loads + 14);
}

// One list is written from its levels and one is copied from a num of the document, each in a
// change of its own, so that undo and redo can take them one at a time.
TEST(DXmlNumbersPartTest, AddListWritesADefinitionThatUndoTakesOut)
{
    TestDevice device;
    // Num 9 names definition 8, which is missing. The new ids must follow the largest ones
    // present: nums 10 and 11 after 9, and definitions 4 and 5 after 3, whatever num 9 refers to.
    const std::string before = NumberingXml(
        Abstract(0, Level(0, "<w:start w:val=\"1\"/><w:lvlText w:val=\"%1.\"/>")) + "\r\n" +
        Abstract(3, "<w:nsid w:val=\"1234ABCD\"/>" + Level(0, "<w:start w:val=\"3\"/><w:numFmt w:val=\"bullet\"/>"
                                                             "<w:lvlText w:val=\"\xEF\x82\xB7\"/>")) +
        "\r\n" + Num(1, 0) + Num(2, 3) + "<w:num w:numId=\"9\"><w:abstractNumId w:val=\"8\"/></w:num>");
    NumbersRig r(device.Root());
    ASSERT_EQ(r.Load(before), kQelOk);
    ASSERT_EQ(r.numbers->largestNumId, 9u);

    NumbersListDouble list;
    list.kind = 2;
    for (int i = 0; i < 9; ++i) {
        NumbersListDouble::Level& l = list.levels[i];
        l.start = i + 1;
        // Level 0 gets upper letters, level 1 a bullet, level 2 no number, and the rest the
        // default 0.
        l.format = uint8_t(i == 0 ? 3 : (i == 1 ? 23 : (i == 2 ? 255 : 0)));
        l.justification = uint8_t(i % 3);
        // Most levels hold their own placeholder and a dot. Level 1 holds a private use bullet,
        // and level 3 a surrogate pair, a percent sign that is no placeholder, and characters that
        // have to be escaped in an attribute.
        l.text = i == 1 ? u"\uF0B7"s : (i == 3 ? u"\U0001F600 & \"%\" <"s : std::u16string(1, char16_t(i)) + u"."s);
        if (i == 0) {
            l.para.leftIndent = 720;
            l.para.hangingIndent = 360;
            l.para.SetValid(kParaPropLeftIndent, true);
            l.para.SetValid(kParaPropHangingIndent, true);
            l.chars.bold = 1;
            l.chars.SetValid(kCharPropBold, true);
        }
    }
    uint32_t numId = 0;
    ASSERT_EQ(r.Change([&] { return r.numbers->AddList(&list, &numId); }), kQelOk);
    EXPECT_EQ(numId, 10u);
    // A format read from the document copies its definition under the new ids.
    NumbersListDouble copy;
    // Num 2 leads to definition 3 with its single bullet level. The copy takes that level and not
    // the nine default ones of this list, which is why 11/0 starts at 3 further down.
    copy.source = 2;
    ASSERT_EQ(r.Change([&] { return r.numbers->AddList(&copy, &numId); }), kQelOk);
    EXPECT_EQ(numId, 11u);
    const std::string written = r.Bytes();
    // The expected bytes are committed; a tools script has checked them with lxml and python-docx.
    const std::string expected = NumbersDataFile("numbering_written/addlist.xml");
    // Without this check a missing file would look like a wrong part.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(written, expected);
    // python-docx found the two new lists with their definitions (nine levels, and the copy's one).
    const std::string peers = NumbersDataFile("numbering_written/peers.tsv");
    EXPECT_NE(peers.find("addlist.xml\t10\t4\t9\t%1.\t"), std::string::npos);
    EXPECT_NE(peers.find("addlist.xml\t11\t5\t1\t"), std::string::npos);
    ASSERT_EQ(r.numbers->GetNumCount(), 5u);
    NumbersRig::Resolved got;
    ASSERT_EQ(r.Get(10, 0, &got), kQelOk);
    EXPECT_EQ(got.text, u"\u0000."s);
    EXPECT_EQ(got.attributes.format, 3);
    ASSERT_EQ(r.Get(10, 2, &got), kQelOk);
    EXPECT_EQ(got.attributes.format, 255);
    EXPECT_EQ(got.attributes.justification, 2);
    ASSERT_EQ(r.Get(10, 3, &got), kQelOk);
    // The text comes back unchanged, so the escapes were undone and the lone percent sign was not
    // taken for a placeholder.
    EXPECT_EQ(got.text, u"\U0001F600 & \"%\" <"s);
    ASSERT_EQ(r.Get(11, 0, &got), kQelOk);
    EXPECT_EQ(got.attributes.start, 3);
    EXPECT_EQ(got.text, u"\u00B7"s);
    ParagraphProperties pap{};
    ASSERT_EQ(r.numbers->GetLevelParaProps(10, 0, &pap), kQelOk);
    // The format's left indent is where the first line starts: the hanging amount lies before it.
    EXPECT_EQ(pap.leftIndent, 1080);
    EXPECT_EQ(pap.firstLineIndent, -360);

    // A format whose source leads to no definition writes nothing.
    NumbersListDouble broken;
    // Num 9 exists but its definition 8 doesn't, while num 4, tried next, doesn't exist at all.
    // Both calls stand outside a change, and the bytes afterwards must equal those from before.
    broken.source = 9;
    ASSERT_EQ(r.numbers->AddList(&broken, &numId), wordErrNumberingNotFound);
    broken.source = 4;
    ASSERT_EQ(r.numbers->AddList(&broken, &numId), wordErrNumberingNotFound);
    EXPECT_EQ(r.Bytes(), expected);
    EXPECT_EQ(r.numbers->AddList(nullptr, &numId), generalErrInvalidParameter);
    EXPECT_EQ(r.numbers->AddList(&list, nullptr), generalErrInvalidParameter);

    // Undo restores the part byte for byte and reads the table again; redo brings the list back.
    ASSERT_EQ(r.numbers->Undo(), kQelOk);
    // The first undo takes out num 11 and this one num 10, so the three original nums are left.
    ASSERT_EQ(r.numbers->Undo(), kQelOk);
    EXPECT_EQ(r.Bytes(), before);
    EXPECT_EQ(r.numbers->GetNumCount(), 3u);
    EXPECT_EQ(r.Get(10, 0, &got), wordErrNumberingNotFound);
    ASSERT_EQ(r.numbers->Redo(), kQelOk);
    // A single redo brings back the first list alone: three nums and num 10.
    EXPECT_EQ(r.numbers->GetNumCount(), 4u);
    ASSERT_EQ(r.Get(10, 3, &got), kQelOk);
    EXPECT_EQ(got.attributes.start, 4);
}

// Each part here is well formed enough to tempt a reader into great effort, foreign files, deep
// recursion or wrapped numbers; the expected results are bounded answers.
TEST(DXmlNumbersPartTest, HostileParts)
{
    TestDevice device;
    // Ten characters in a, and ten times the previous entity in each of the eight after it:
    // expanding &i; would give 10 to the ninth, a thousand million characters.
    const std::string laughs =
        "<!DOCTYPE w:numbering [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
        "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>";
    const std::string external = "<!DOCTYPE w:numbering [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
    for (const std::string& prolog : {laughs, external}) {
        const std::string entity = prolog == laughs ? "&i;" : "&x;";
        NumbersRig r(device.Root());
        ASSERT_EQ(r.Load(NumberingXml(Abstract(0, Level(0, "<w:lvlText w:val=\"" + entity + "%1\"/>")) + Num(1, 0),
                                      prolog)),
                  kQelOk);
        NumbersRig::Resolved got;
        ASSERT_EQ(r.Get(1, 0, &got), kQelOk);
        // The unexpanded reference leaves a single "_", and the "%1" behind it is still read as a
        // placeholder. The U+0000 is added as a character because it would end a plain literal.
        EXPECT_EQ(got.text, std::u16string(u"_"s) + u'\0'); // the reference is not expanded
    }
    // 100,000 nested elements inside a level: skipped without recursion, or damage when unclosed.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<w:x>";
    std::string closed = deep;
    for (int i = 0; i < 100000; ++i) closed += "</w:x>";
    {
        NumbersRig r(device.Root());
        ASSERT_EQ(r.Load(NumberingXml(Abstract(0, Level(0, closed + "<w:start w:val=\"4\"/>")) + Num(1, 0))), kQelOk);
        NumbersRig::Resolved got;
        ASSERT_EQ(r.Get(1, 0, &got), kQelOk);
        // The start stands behind the nested elements, so reading 4 shows that the skipping
        // stopped at the right end tag.
        EXPECT_EQ(got.attributes.start, 4);
    }
    {
        NumbersRig r(device.Root());
        // The end tag of the level meets an open w:x, so the part is damaged and not just long.
        EXPECT_EQ(r.Load(NumberingXml(Abstract(0, Level(0, deep)) + Num(1, 0))), wordErrCorruptData);
    }
    // Numbers too large for their fields are clamped, not wrapped.
    {
        // Wrapped to 32 bits these numbers would look valid: 4294967298 would be 2, 4294967297
        // would be num 1 and collide with the real one, and the override for 4294967296 would land
        // on level 0.
        NumbersRig r(device.Root());
        ASSERT_EQ(r.Load(NumberingXml(Abstract(0, Level(0, "<w:start w:val=\"4294967298\"/>")) +
                                      "<w:num w:numId=\"4294967297\"><w:abstractNumId w:val=\"4294967296\"/></w:num>" +
                                      Num(1, 0, "<w:lvlOverride w:ilvl=\"4294967296\"><w:startOverride w:val=\"3\"/>"
                                                "</w:lvlOverride>"))),
                  kQelOk);
        EXPECT_EQ(r.numbers->largestNumId, 0x7fffffffu);
        uint32_t abstractId = 0;
        EXPECT_EQ(r.numbers->GetAbstractNumId(0x7fffffff, &abstractId), kQelOk);
        EXPECT_EQ(abstractId, 0x7fffffffu);
        NumbersRig::Resolved got;
        ASSERT_EQ(r.Get(1, 0, &got), kQelOk);
        EXPECT_EQ(got.attributes.start, 0x7fffffff);
        // The override with the huge level must not reach level 0.
        EXPECT_FALSE(got.overridden);
        NumbersListDouble list;
        uint32_t numId = 0;
        // The largest id is already 0x7fffffff, so there is no number left for a new num and the
        // list is refused.
        EXPECT_EQ(r.numbers->AddList(&list, &numId), generalErrInvalidParameter);
    }
}

TEST(DXmlNumbersPartTest, EveryTruncationOfACorpusNumberingPart)
{
    const std::string path = CorpusPath("ooxml/docx/checkboxes.docx");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    DocxCorpusPackage zip(path);
    bool found = false;
    const std::string xml = zip.Entry("word/numbering.xml", &found);
    ASSERT_TRUE(found);
    TestDevice device;
    NumbersRig r(device.Root());
    ASSERT_EQ(r.Load(xml), kQelOk);
    ASSERT_GT(r.numbers->GetNumCount(), 0u);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < r.numbers->GetNumCount(); ++i) ids.push_back(r.numbers->GetEntry(i).numId);
    NumbersRig::Resolved got;
    // Every num must resolve in the whole part first; otherwise the errors allowed below could
    // hide a reader that never worked.
    for (uint32_t id : ids) ASSERT_EQ(r.Get(id, 0, &got), kQelOk);
    // The decrement happens in the test, so the body runs with the length that should remain, from
    // one byte less than the whole down to 0.
    for (size_t size = xml.size(); size-- > 0;) {
        ASSERT_EQ(r.numbers->dataStream->Seek(0, int32_t(size)), kQelOk);
        // The part is cut in place, one last byte per round, and parsed again directly, without a
        // new rig and a new load for each length.
        ASSERT_EQ(r.numbers->dataStream->Delete(1), kQelOk);
        // Bytes behind the end tag may be missing without harm; once the tag itself is cut, the
        // part must count as damaged.
        const bool complete = xml.substr(0, size).find("</w:numbering>") != std::string::npos;
        ASSERT_EQ(r.numbers->Parse(), complete ? kQelOk : wordErrCorruptData) << size;
        // Entries left after a failed parse are asked too: levels 0, 4 and 8 may answer an error,
        // but nothing beyond these three codes.
        for (uint32_t i = 0; i < r.numbers->GetNumCount(); ++i) {
            for (uint32_t level = 0; level < 9; level += 4) {
                const QelError e = r.Get(r.numbers->GetEntry(i).numId, level, &got);
                ASSERT_TRUE(e == kQelOk || e == wordErrCorruptData || e == wordErrNumberingNotFound) << size;
            }
        }
    }
}

// Every level of every corpus numbering part against lxml's committed reading (numbering_expected.tsv,
// made by tools/make_numbering_expected.py).
TEST(DXmlNumbersPartTest, CorpusLevelsReadAsLxmlReadsThem)
{
    if (CorpusPath("ooxml").empty()) GTEST_SKIP() << "no corpus";
    const std::string table = NumbersDataFile("numbering_expected.tsv");
    ASSERT_FALSE(table.empty());
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        if (end > start) {
            // The columns are package, num, level, format, start, overridden, justification,
            // follower, restart and, when there is text, its code units. Nine are therefore enough
            // for a row.
            std::vector<std::string> row = SplitTabs(table.substr(start, end - start));
            if (row.size() >= 9) rows[row[0]].push_back(row);
        }
        start = end + 1;
    }
    // Guards against a shortened table, with which the loop below would pass after comparing
    // little.
    ASSERT_GE(rows.size(), 6u);
    TestDevice device;
    size_t compared = 0;
    for (const auto& [package, levels] : rows) {
        DocxCorpusPackage zip(CorpusPath(package));
        bool found = false;
        const std::string numbering = zip.Entry("word/numbering.xml", &found);
        ASSERT_TRUE(found) << package;
        // From here on found speaks of the styles part, which a package may lack; the numbering
        // part is then loaded without one.
        const std::string styles = zip.Entry("word/styles.xml", &found);
        NumbersRig r(device.Root());
        ASSERT_EQ(r.Load(numbering, found ? styles : std::string()), kQelOk) << package;
        for (const std::vector<std::string>& row : levels) {
            const std::string where = package + " " + row[1] + "/" + row[2];
            NumbersRig::Resolved got;
            ASSERT_EQ(r.Get(uint32_t(std::stoul(row[1])), uint32_t(std::stoul(row[2])), &got), kQelOk) << where;
            std::string text;
            // Room for a space, four hex digits and the closing zero. The units are joined by
            // spaces, so a placeholder of the first level with a dot reads "0000 002E", and a
            // character outside the basic plane gives two units.
            char unit[8];
            for (char16_t u : got.text) {
                snprintf(unit, sizeof unit, text.empty() ? "%04X" : " %04X", unsigned(u));
                text += unit;
            }
            EXPECT_EQ(std::to_string(got.attributes.format), row[3]) << where;
            EXPECT_EQ(std::to_string(got.attributes.start), row[4]) << where;
            EXPECT_EQ(got.overridden ? "1" : "0", row[5]) << where;
            EXPECT_EQ(std::to_string(got.attributes.justification), row[6]) << where;
            EXPECT_EQ(std::to_string(got.attributes.follower), row[7]) << where;
            EXPECT_EQ(std::to_string(got.attributes.restart), row[8]) << where;
            EXPECT_EQ(text, row.size() > 9 ? row[9] : std::string()) << where;
            ++compared;
        }
    }
    // An exact count, so that a row dropped while splitting the table is noticed.
    EXPECT_EQ(compared, 585u);
}

}  // namespace dxml_numbers_part_test

}  // namespace scribon
