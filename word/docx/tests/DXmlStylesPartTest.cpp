// The styles part: ids and offsets, the default paragraph style, the document defaults, style chains
// with their cache, "w:next", and damaged or hostile parts.
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Builds small styles parts as strings, loads them and checks what the part answers about ids,
// defaults, chains and following styles. StyleElement makes one style, StylesXml puts the root
// element around them, and StylesRig opens the result as a stream and loads a DXmlStylesPart from
// it. The tests then turn an id into an index, which counts the styles in the order they stand in
// the part, and ask for properties by that index. Several tests also read the part's own counters,
// cache and offsets to see how an answer was reached. The last one takes a real part from the
// corpus and shortens it in place.
std::string StylesXml(const std::string& inner, const std::string& prolog = std::string())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + prolog +
           "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + inner +
           "</w:styles>";
}

// The id is pasted in as XML source and doubles as the w:name, so a caller must escape special
// characters itself. extra lands inside the start tag right after the type and needs its own
// leading space.
std::string StyleElement(const std::string& id, const std::string& content, const std::string& type = "paragraph",
                         const std::string& extra = std::string())
{
    return "<w:style w:type=\"" + type + "\"" + extra + " w:styleId=\"" + id + "\"><w:name w:val=\"" + id + "\"/>" +
           content + "</w:style>";
}

// Holds the stream set-up and the styles part loaded from it. styles is null until Load gets past
// opening the stream, and Index and Props use it without a check, so Load has to succeed first.
class StylesRig {
public:
    explicit StylesRig(const std::string& root) : rig(root, kXmlPartStyles) {}
    ~StylesRig()
    {
        // The files are closed while rig still exists, since members are destroyed after this body
        // has run. styles is still null here when Load was not called or could not open the
        // stream.
        if (styles) (void)styles->CloseFiles(true);
        styles.reset();
    }
    // withStream false: a package without a styles part.
    QelError Load(const std::string& xml, DXmlFontsPart* fonts = nullptr, bool withStream = true)
    {
        // No test expects this error, so a failed set-up shows up as a failure and is not taken
        // for an answer of the part.
        if (!rig.Open(xml, true, 0, withStream)) return generalErrUnknownError;
        // The styles part made below takes the place of the rig's own part. The pointer is cleared
        // so that nothing reaches or frees the deleted object through it.
        delete rig.part;
        rig.part = nullptr;
        styles = std::make_unique<DXmlStylesPart>();
        return styles->LoadPart(&rig.load, fonts);
    }
    // Tells a missing id apart from the first style, which FindStyleIndex cannot do because it
    // answers 0 for both.
    uint32_t Index(const char* id) const
    {
        uint32_t index = kQelUnknown;
        return styles->LookUpStyleId(id, &index) ? index : kQelUnknown;
    }
    // Clears both records first, so everything found in them afterwards comes from the style's
    // chain. Tests of how a chain is laid over existing values call GetStyleProperties directly
    // instead.
    QelError Props(const char* id, ParagraphProperties* pap, CharacterProperties* chp)
    {
        *pap = ParagraphProperties{};
        *chp = CharacterProperties{};
        return styles->GetStyleProperties(Index(id), pap, chp);
    }
    DocxPartRig rig;
    std::unique_ptr<DXmlStylesPart> styles;
};

} // namespace

TEST(DXmlStylesPartTest, IdsOffsetsAndTheDefaultParagraphStyle)
{
    TestDevice device;
    const std::string normal = StyleElement("Normal", "");
    const std::string marked = StyleElement("Body", "", "paragraph", " w:default=\"1\"");
    const std::string other = StyleElement("Other", "");
    // expected is an index in order of appearance, or kXmlNoStyle when no style qualifies. In the
    // last case the style without an id takes no index, so "Normal" behind it gets 0, not 1.
    struct Case {
        std::string inner;
        uint16_t expected;
    } cases[] = {
        // The style marked default wins over "Normal", whichever comes first.
        {normal + marked, 1},
        {marked + normal, 0},
        {other + normal, 1},
        {other, kXmlNoStyle},
        // Only paragraph styles count; a later marked style replaces an earlier one.
        {StyleElement("Plain", "", "character", " w:default=\"1\"") + other, kXmlNoStyle},
        {marked + StyleElement("Second", "", "paragraph", " w:default=\"true\""), 1},
        {marked + StyleElement("Off", "", "paragraph", " w:default=\"0\""), 0},
        // A style without an id gets no index and cannot be the default.
        {"<w:style w:type=\"paragraph\" w:default=\"1\"><w:name w:val=\"x\"/></w:style>" + normal, 0},
    };
    for (const Case& c : cases) {
        StylesRig r(device.Root());
        ASSERT_EQ(r.Load(StylesXml(c.inner)), kQelOk) << c.inner;
        EXPECT_EQ(r.styles->defaultParagraphStyle, c.expected) << c.inner;
    }

    StylesRig r(device.Root());
    // Five styles are counted: "Normal" 0, the escaped id 1, the two "Abc" 2 and 3, and "Empty" 4.
    // The latent style entry is not a style, while a self-closed w:style without a type or content
    // still gets an index.
    const std::string xml = StylesXml("<w:latentStyles><w:lsdException w:name=\"x\"/></w:latentStyles>" + normal +
                                      StyleElement("Caf&#233;&amp;Co", "") + StyleElement("Abc", "") +
                                      StyleElement("Abc", "") + "<w:style w:styleId=\"Empty\"/>");
    ASSERT_EQ(r.Load(xml), kQelOk);
    ASSERT_EQ(r.styles->GetStyleCount(), 5u);
    // Each offset is where its start tag begins.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(xml.compare(r.styles->styleOffsets[i], 8, "<w:style"), 0) << i;
    // Ids are decoded; equal ids keep their order; an unknown id gives the first style.
    EXPECT_EQ(r.Index("Caf\xC3\xA9&Co"), 1u);
    // Of two equal ids the first one is found, so 2 and not 3.
    EXPECT_EQ(r.styles->FindStyleIndex("Abc"), 2u);
    EXPECT_EQ(r.styles->FindStyleIndex("Missing"), 0u);
    EXPECT_EQ(r.styles->FindStyleIndex("Norma"), 0u);
    EXPECT_EQ(r.styles->StyleIndexOfId("Empty", 5), 4u);
    const char* id = "untouched";
    EXPECT_EQ(r.styles->GetStyleId(1, &id), kQelOk);
    EXPECT_STREQ(id, "Caf\xC3\xA9&Co");
    id = "untouched";
    // An index past the count is no error: the call succeeds and leaves the pointer alone, so a
    // caller must set it beforehand.
    EXPECT_EQ(r.styles->GetStyleId(9, &id), kQelOk);
    EXPECT_STREQ(id, "untouched");
    std::string written;
    // Going from index to id also works for the second "Abc", although looking up that id leads to
    // index 2.
    EXPECT_TRUE(r.styles->StyleIdOfIndex(3, &written));
    EXPECT_EQ(written, "Abc");
    EXPECT_FALSE(r.styles->StyleIdOfIndex(-1, &written));
}

TEST(DXmlStylesPartTest, DocumentDefaults)
{
    TestDevice device;
    DXmlFontsPart fonts;
    // Fonts are numbered in the order they are added: Arial 0, Calibri 1, Cambria 2. The default
    // and minor fonts are therefore Calibri and the major font is Cambria.
    ASSERT_EQ(fonts.AddFont("Arial", 2), kQelOk);
    ASSERT_EQ(fonts.AddFont("Calibri", 2), kQelOk);
    ASSERT_EQ(fonts.AddFont("Cambria", 1), kQelOk);
    fonts.defaultFontIndex = 1;
    fonts.minorFontIndex = 1;
    fonts.majorFontIndex = 2;
    struct Case {
        const char* name;
        std::string inner;
        bool withStream;
        int16_t line;
        int32_t after;
        uint16_t size;
        int16_t font;
        uint16_t flags;
    } cases[] = {
        {"no part", "", false, 276, 200, 22, 1, 0},
        {"no defaults", StyleElement("Normal", ""), true, 276, 200, 22, 1, 0},
        {"empty defaults", "<w:docDefaults/>", true, 276, 200, 22, 1, 0},
        {"empty paragraph and run defaults", "<w:docDefaults><w:rPrDefault/><w:pPrDefault/></w:docDefaults>", true, 240,
         0, 20, 1, 0},
        {"paragraph defaults only", "<w:docDefaults><w:pPrDefault></w:pPrDefault></w:docDefaults>", true, 240, 0, 22, 1,
         0},
        {"written defaults",
         "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsia=\"Arial\"/>"
         "<w:b/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
         "<w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>",
         true, 259, 160, 24, 2, kChpBold},
    };
    for (const Case& c : cases) {
        StylesRig r(device.Root());
        ASSERT_EQ(r.Load(StylesXml(c.inner), &fonts, c.withStream), kQelOk) << c.name;
        const ParagraphProperties& pap = r.styles->paraDefaults;
        const CharacterProperties& chp = r.styles->runDefaults;
        EXPECT_EQ(pap.dyaLine, c.line) << c.name;
        // Holds in every case, as the line value is a multiple in which 240 is single spacing; 276
        // is 1.15 lines.
        EXPECT_EQ(pap.fMultLinespace, 1) << c.name;
        EXPECT_EQ(pap.spaceAfter, c.after) << c.name;
        // The defaults belong to no style. The paragraph field is signed, hence the cast; the run
        // field below is compared without one.
        EXPECT_EQ(pap.istd, int16_t(kXmlNoStyle)) << c.name;
        EXPECT_EQ(chp.halfPoints, c.size) << c.name;
        EXPECT_EQ(chp.ftcAscii, c.font) << c.name;
        EXPECT_EQ(chp.flags, c.flags) << c.name;
        EXPECT_EQ(chp.istd, kXmlNoStyle) << c.name;
    }
    StylesRig r(device.Root());
    // Picks "written defaults" by its position in the table, so a case added in front of it would
    // change what is loaded here.
    ASSERT_EQ(r.Load(StylesXml(cases[5].inner), &fonts), kQelOk);
    EXPECT_EQ(r.styles->runDefaults.ftcFarEast, 0); // Arial
    // A part holding nothing but defaults loads well and has no styles.
    EXPECT_EQ(r.styles->GetStyleCount(), 0u);
}

TEST(DXmlStylesPartTest, ChainsAreResolvedFromTheRootUp)
{
    TestDevice device;
    StylesRig r(device.Root());
    // The styles cover a three-step chain, properties nested in a table style, a base that does
    // not exist, a style based on itself and two based on each other.
    const std::string inner =
        StyleElement("Normal", "<w:pPr><w:spacing w:after=\"100\"/><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/>"
                               "</w:tabs></w:pPr><w:rPr><w:b/><w:sz w:val=\"20\"/></w:rPr>") +
        StyleElement("Heading", "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/>"
                                "<w:pPr><w:jc w:val=\"center\"/><w:spacing w:after=\"200\"/></w:pPr>"
                                "<w:rPr><w:i/><w:sz w:val=\"32\"/></w:rPr>") +
        // Its own properties come before its base in the element: the base still lies under them.
        StyleElement("Title", "<w:rPr><w:b w:val=\"0\"/><w:color w:val=\"FF0000\"/></w:rPr>"
                              "<w:pPr><w:tabs><w:tab w:val=\"clear\" w:pos=\"720\"/><w:tab w:val=\"right\" "
                              "w:pos=\"9000\"/></w:tabs></w:pPr><w:basedOn w:val=\"Heading\"/>") +
        // Properties inside other elements of the style are read too.
        StyleElement("Table", "<w:tblPr><w:tblInd w:w=\"0\"/></w:tblPr><w:tblStylePr w:type=\"firstRow\">"
                              "<w:rPr><w:caps/></w:rPr></w:tblStylePr>",
                     "table") +
        StyleElement("Orphan", "<w:basedOn w:val=\"NoSuchStyle\"/><w:rPr><w:strike/></w:rPr>") +
        StyleElement("SelfBased", "<w:basedOn w:val=\"SelfBased\"/><w:rPr><w:i/></w:rPr>") +
        StyleElement("CycleA", "<w:basedOn w:val=\"CycleB\"/><w:rPr><w:sz w:val=\"30\"/></w:rPr>") +
        StyleElement("CycleB", "<w:basedOn w:val=\"CycleA\"/><w:rPr><w:sz w:val=\"40\"/><w:i/></w:rPr>");
    ASSERT_EQ(r.Load(StylesXml(inner)), kQelOk);

    ParagraphProperties pap;
    CharacterProperties chp;
    // Title lies on Heading, which lies on Normal. Centering, 200 after and size 32 come from
    // Heading, the last two replacing Normal's 100 and 20; the color is Title's own.
    ASSERT_EQ(r.Props("Title", &pap, &chp), kQelOk);
    EXPECT_EQ(pap.jc, 1);
    EXPECT_EQ(pap.spaceAfter, 200);
    EXPECT_EQ(chp.flags, kChpItalic); // bold of Normal turned off by Title
    EXPECT_EQ(chp.halfPoints, 32);
    EXPECT_EQ(chp.textColor, 0xFF0000u);
    // Title's "clear" entry removes the tab at 720 inherited from Normal, which leaves only its
    // own at 9000.
    ASSERT_EQ(pap.tabCount, 1);
    EXPECT_EQ(pap.tabPositions[0], 9000);

    // Only what the chain sets is laid over the caller's records.
    pap = ParagraphProperties{};
    chp = CharacterProperties{};
    // None of these four values is set by Heading or Normal, so they must survive the call.
    pap.leftIndent = 567;
    pap.spaceBefore = 77;
    chp.flags = kChpCaps;
    chp.underline = 3;
    ASSERT_EQ(r.styles->GetStyleProperties(r.Index("Heading"), &pap, &chp), kQelOk);
    EXPECT_EQ(pap.leftIndent, 567);
    EXPECT_EQ(pap.spaceBefore, 77);
    EXPECT_EQ(pap.spaceAfter, 200);
    // Flags are merged one by one: caps stays from the caller, bold comes from Normal and italic
    // from Heading.
    EXPECT_EQ(chp.flags, kChpCaps | kChpBold | kChpItalic);
    EXPECT_EQ(chp.underline, 3);

    ASSERT_EQ(r.Props("Table", &pap, &chp), kQelOk);
    EXPECT_EQ(chp.flags, kChpCaps);
    // An unknown base means no base: the first style's bold must not come through.
    ASSERT_EQ(r.Props("Orphan", &pap, &chp), kQelOk);
    EXPECT_EQ(chp.flags, kChpStrike);
    // Size 0 also shows that the document defaults are not part of the answer: a caller who wants
    // them has to put them into the records first.
    EXPECT_EQ(chp.halfPoints, 0);
    // Cycles are cut at the first style met again.
    ASSERT_EQ(r.Props("SelfBased", &pap, &chp), kQelOk);
    EXPECT_EQ(chp.flags, kChpItalic);
    // The chain runs CycleA, CycleB and stops at CycleA, so CycleB acts as the root: its 40 and
    // italic go in first, then CycleA's 30 replaces the 40. Starting from CycleB turns the order
    // round and gives 40.
    ASSERT_EQ(r.Props("CycleA", &pap, &chp), kQelOk);
    EXPECT_EQ(chp.halfPoints, 30);
    EXPECT_EQ(chp.flags, kChpItalic);
    ASSERT_EQ(r.Props("CycleB", &pap, &chp), kQelOk);
    EXPECT_EQ(chp.halfPoints, 40);

    // An index past the count leaves the records as they are.
    pap.spaceAfter = 1234;
    EXPECT_EQ(r.styles->GetStyleProperties(99, &pap, &chp), kQelOk);
    EXPECT_EQ(pap.spaceAfter, 1234);
    // Null records are allowed and simply receive nothing.
    EXPECT_EQ(r.styles->GetStyleProperties(0, nullptr, nullptr), kQelOk);
}

TEST(DXmlStylesPartTest, NextStyle)
{
    TestDevice device;
    StylesRig r(device.Root());
    // Two styles whose ids agree in their first 67 characters. "Heading" names the 90-character
    // one, so a lookup that cut the id at 67 would give index 1 instead of 2.
    const std::string longId(90, 'L');
    const std::string prefix = longId.substr(0, 67);
    const std::string inner = StyleElement("Normal", "") + StyleElement(prefix, "") + StyleElement(longId, "") +
                              StyleElement("Heading", "<w:next w:val=\"" + longId + "\"/>") +
                              StyleElement("Unknown", "<w:next w:val=\"Nowhere\"/>") +
                              StyleElement("Nested", "<w:pPr><w:next w:val=\"Normal\"/></w:pPr>") +
                              "<w:style w:styleId=\"Bare\"/>";
    ASSERT_EQ(r.Load(StylesXml(inner)), kQelOk);
    // A style is its own successor when it names none or names an unknown one. "Nested" answers 5,
    // itself, because a w:next inside w:pPr does not belong to the style directly.
    struct Case {
        const char* id;
        uint32_t expected;
    } cases[] = {{"Normal", 0}, {"Heading", 2}, {"Unknown", 4}, {"Nested", 5}, {"Bare", 6}};
    for (const Case& c : cases) {
        // 77 is no valid index here, so a call that leaves next unwritten is noticed.
        uint32_t next = 77;
        EXPECT_EQ(r.styles->GetNextStyle(r.Index(c.id), &next), kQelOk) << c.id;
        EXPECT_EQ(next, c.expected) << c.id;
    }
    uint32_t next = 0;
    // An index past the seven styles is handed back as it came, without an error.
    EXPECT_EQ(r.styles->GetNextStyle(40, &next), kQelOk);
    EXPECT_EQ(next, 40u);
    // Unlike the records of GetStyleProperties, the output pointer is required here.
    EXPECT_EQ(r.styles->GetNextStyle(0, nullptr), generalErrInvalidParameter);
}

TEST(DXmlStylesPartTest, TheCacheKeepsTheTenMostRecentlyReadStyles)
{
    TestDevice device;
    StylesRig r(device.Root());
    std::string inner;
    // S0 is the root and each other style is based on it, so resolving one of S1 to S11 takes
    // exactly two reads. The sizes run from 10 to 21, so each answer can be told from the others.
    for (int i = 0; i < 12; ++i) {
        inner += StyleElement("S" + std::to_string(i), "<w:rPr><w:sz w:val=\"" + std::to_string(10 + i) + "\"/></w:rPr>" +
                                                           (i ? "<w:basedOn w:val=\"S0\"/>" : ""));
    }
    ASSERT_EQ(r.Load(StylesXml(inner)), kQelOk);
    ParagraphProperties pap{};
    CharacterProperties chp{};
    // Styles 1 to 10 each read themselves and their base.
    for (uint32_t i = 1; i <= 10; ++i) {
        // The records are not cleared between rounds. Each style sets its own size, so 10 + i
        // still proves that this style was laid on last.
        ASSERT_EQ(r.styles->GetStyleProperties(i, &pap, &chp), kQelOk);
        EXPECT_EQ(chp.halfPoints, 10 + i);
    }
    // Ten requests at two reads each. S0 is read again every time, since only the style asked for
    // is kept in the cache, not the bases passed on the way.
    EXPECT_EQ(r.styles->styleReads, 20u);
    EXPECT_EQ(r.styles->cacheCount, 10u);
    ASSERT_EQ(r.styles->GetStyleProperties(3, &pap, &chp), kQelOk);
    // Answered from the cache: the read count stays at 20 and one hit is counted.
    EXPECT_EQ(r.styles->styleReads, 20u);
    EXPECT_EQ(r.styles->cacheHits, 1u);
    // The eleventh distinct style drops the least recently read one (1), even though 3 was used since.
    ASSERT_EQ(r.styles->GetStyleProperties(11, &pap, &chp), kQelOk);
    EXPECT_EQ(r.styles->styleReads, 22u);
    // The newest entry sits at the front.
    EXPECT_EQ(r.styles->cache[0].key, 11u);
    ASSERT_EQ(r.styles->GetStyleProperties(3, &pap, &chp), kQelOk);
    EXPECT_EQ(r.styles->styleReads, 22u);
    ASSERT_EQ(r.styles->GetStyleProperties(1, &pap, &chp), kQelOk);
    // Style 1 was dropped, so it and its base are read again, taking the count from 22 to 24. The
    // entry count stays at ten because another one made room.
    EXPECT_EQ(r.styles->styleReads, 24u);
    EXPECT_EQ(chp.halfPoints, 11);
    EXPECT_EQ(r.styles->cacheCount, 10u);
    // With the cache off every request reads its chain again, and answers the same.
    r.styles->cacheEnabled = false;
    ASSERT_EQ(r.styles->GetStyleProperties(1, &pap, &chp), kQelOk);
    // Style 1 was cached a moment ago, yet it takes two more reads.
    EXPECT_EQ(r.styles->styleReads, 26u);
    EXPECT_EQ(chp.halfPoints, 11);
}

TEST(DXmlStylesPartTest, HostileParts)
{
    TestDevice device;
    // Each entity repeats the one before it ten times. The first is 10 characters long, so
    // expanding &i; would give 1,000,000,000.
    const std::string laughs =
        "<!DOCTYPE w:styles [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
        "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>";
    // This entity stands for the content of an external file, which must not be fetched into an
    // id.
    const std::string external = "<!DOCTYPE w:styles [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
    // The prolog goes between the XML declaration and the root element, where a DOCTYPE has to
    // stand.
    for (const std::string& prolog : {laughs, external}) {
        StylesRig r(device.Root());
        const std::string entity = prolog == laughs ? "&i;" : "&x;";
        // B names its base with the same reference that is in the first style's id. The two match
        // only if both are kept as written, and the bold found in B below proves that they did.
        ASSERT_EQ(r.Load(StylesXml(StyleElement("A" + entity, "<w:rPr><w:b/></w:rPr>") +
                                       StyleElement("B", "<w:basedOn w:val=\"A" + entity + "\"/><w:next w:val=\"" +
                                                             entity + "\"/>"),
                                   prolog)),
                  kQelOk);
        // Nothing was expanded: the id is the reference as written.
        EXPECT_EQ(r.Index(("A" + entity).c_str()), 0u);
        ParagraphProperties pap;
        CharacterProperties chp;
        EXPECT_EQ(r.Props("B", &pap, &chp), kQelOk);
        EXPECT_EQ(chp.flags, kChpBold);
    }

    // Chains of 2 and 500 styles that lead back to their start.
    for (int length : {2, 500}) {
        StylesRig r(device.Root());
        std::string inner;
        // The remainder closes the ring: with 500 styles, C499 is based on C0. Sizes start at 2,
        // so C0 has 2 and C499 has 501.
        for (int i = 0; i < length; ++i) {
            inner += StyleElement("C" + std::to_string(i), "<w:basedOn w:val=\"C" + std::to_string((i + 1) % length) +
                                                               "\"/><w:rPr><w:sz w:val=\"" + std::to_string(i + 2) +
                                                               "\"/></w:rPr>");
        }
        ASSERT_EQ(r.Load(StylesXml(inner)), kQelOk);
        ParagraphProperties pap;
        CharacterProperties chp;
        ASSERT_EQ(r.Props("C0", &pap, &chp), kQelOk) << length;
        // C0 is laid on last, so its own size wins over all the others in the ring.
        EXPECT_EQ(chp.halfPoints, 2) << length;
        // Each style of the ring is read once, and the walk ends when C0 comes up again.
        EXPECT_EQ(r.styles->styleReads, uint64_t(length));
    }

    // 100,000 nested elements inside a style: read without recursion, or refused when unbalanced.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<w:x>";
    std::string closed = deep;
    for (int i = 0; i < 100000; ++i) closed += "</w:x>";
    // The first content closes all its elements and puts the run properties behind them; the
    // second leaves 100,000 open, so the end tag of the style does not match.
    struct Case {
        std::string content;
        QelError expected;
    } cases[] = {{closed + "<w:rPr><w:b/></w:rPr>", kQelOk}, {deep + "<w:rPr><w:b/></w:rPr>", wordErrCorruptData}};
    for (const Case& c : cases) {
        StylesRig r(device.Root());
        ASSERT_EQ(r.Load(StylesXml(StyleElement("Deep", c.content) + StyleElement("After", ""))),
                  c.expected == kQelOk ? kQelOk : wordErrCorruptData);
        ParagraphProperties pap;
        CharacterProperties chp;
        // A refused part may have located no style at all, and then there is nothing to ask. If it
        // did locate one, asking for its properties or its successor must report the same damage.
        if (r.styles->GetStyleCount() == 0) continue;
        EXPECT_EQ(r.styles->GetStyleProperties(0, &pap, &chp), c.expected);
        uint32_t next = 0;
        EXPECT_EQ(r.styles->GetNextStyle(0, &next), c.expected);
    }
}

TEST(DXmlStylesPartTest, EveryTruncationOfACorpusStylesPart)
{
    const std::string path = CorpusPath("ooxml/docx/heading123.docx");
    // The corpus is optional, so its absence skips the test and does not fail it.
    if (path.empty()) GTEST_SKIP() << "no corpus";
    DocxCorpusPackage zip(path);
    bool found = false;
    const std::string xml = zip.Entry("word/styles.xml", &found);
    ASSERT_TRUE(found);
    TestDevice device;
    StylesRig r(device.Root());
    ASSERT_EQ(r.Load(xml), kQelOk);
    // The whole part is checked first: more than five styles and a bold Heading1 show that the
    // loop below starts from real content.
    const uint32_t whole = r.styles->GetStyleCount();
    ASSERT_GT(whole, 5u);
    uint32_t heading = 0;
    ASSERT_TRUE(r.styles->LookUpStyleId("Heading1", &heading));
    ParagraphProperties pap{};
    CharacterProperties chp{};
    ASSERT_EQ(r.styles->GetStyleProperties(heading, &pap, &chp), kQelOk);
    EXPECT_NE(chp.flags & kChpBold, 0);
    // Cut one byte at a time from the end: each shorter part is damage, never a crash or a hang, and
    // every style it still locates answers.
    for (size_t size = xml.size(); size-- > 0;) {
        // size is the length that remains after this cut. The first round removes the last byte,
        // and the final one leaves an empty part, which must be reported as damage too.
        ASSERT_EQ(r.styles->dataStream->Seek(0, int32_t(size)), kQelOk);
        ASSERT_EQ(r.styles->dataStream->Delete(1), kQelOk);
        // Bytes behind the root's end tag can go without harm; the part counts as damaged from the
        // moment that tag loses its last character.
        const bool complete = xml.compare(0, size, xml, 0, size) == 0 &&
                              xml.substr(0, size).find("</w:styles>") != std::string::npos;
        ASSERT_EQ(r.styles->Parse(), complete ? kQelOk : wordErrCorruptData) << size;
        for (uint32_t i = 0; i < r.styles->GetStyleCount(); ++i) {
            // A style may lie wholly in front of the cut and still be readable, or be cut through
            // itself, so either result is accepted.
            const QelError s = r.styles->GetStyleProperties(i, &pap, &chp);
            ASSERT_TRUE(s == kQelOk || s == wordErrCorruptData) << size;
        }
    }
}

}  // namespace scribon
