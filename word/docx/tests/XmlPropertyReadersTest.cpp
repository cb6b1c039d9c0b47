// The w:rPr and w:pPr readers against small fragments, and the merges that resolve style chains.
#include "foundation/xml/XmlTokenizer.h"
#include "word/model/records/PropertyRecords.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/docx/XmlPropertyReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace scribon {

namespace {

// Feeds a fragment to the tokenizer and stops right after its first start tag (a prolog is passed over), where the readers
// begin.
class ReadersFragment {
public:
    // Taking the text by value keeps it alive for Read, which copies from it. The object hands its
    // own address to the tokenizer as the read context, so it must stay where it is while the
    // tokenizer is in use. If the tokenizer does not start, or no start tag turns up, ready stays
    // false, and callers check it before they hand the tokenizer to a reader.
    explicit ReadersFragment(std::string xml) : text(std::move(xml))
    {
        // Comes before the first return, so that the destructor has an initialised tokenizer to
        // free even when the start fails.
        XmlTokenizerInit(&tokenizer);
        XmlToken token;
        if (XmlTokenizerStart(&tokenizer, &ReadersFragment::Read, this) != kXmlResultOk) return;
        // Tokens of other kinds, such as those of a DOCTYPE, are dropped here. The end of the text
        // or a tokenizer error ends the loop with ready still false.
        while (XmlTokenizerNextToken(&tokenizer, &token) == kXmlResultOk) {
            if (token.kind == kXmlTokenStartTag) {
                ready = true;
                return;
            }
        }
    }
    ~ReadersFragment() { XmlTokenizerFree(&tokenizer); }

    // Input callback of the tokenizer. It returns 0 in every case, and the end of the text shows
    // only as a count of 0 in got. A fragment cut short is therefore an early end of input to the
    // tokenizer, not a failed read.
    static uint32_t Read(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got)
    {
        auto* self = static_cast<ReadersFragment*>(context);
        // The position never passes the size, so the subtraction cannot wrap. Ten bytes of text
        // asked for four at a time come back as 4, 4, 2 and then 0.
        const size_t n = std::min<size_t>(maxBytes, self->text.size() - self->at);
        memcpy(buffer, self->text.data() + self->at, n);
        self->at += n;
        *got = uint32_t(n);
        return 0;
    }

    // Must not change once the tokenizer has started, since Read works from an offset into it.
    std::string text;
    size_t at = 0;
    XmlTokenizer tokenizer;
    // Set only when a start tag was the last token taken, which is the position the property
    // readers expect.
    bool ready = false;
};

// Fixed name tables that serve both directions: the readers turn names into indexes, the builders
// turn indexes back into names. An unknown name gives 0 and an unknown index gives false. No entry
// uses index 0, so a 0 in a test always means the name was not found.
class ReadersNames : public IXmlPropertyNames {
public:
    // The name comes with a length, and the key is built from exactly that many bytes, so no
    // terminator is relied on.
    int16_t FontIndexOfName(const char* name, uint32_t length) override
    {
        const auto it = fonts.find(std::string(name, length));
        return it == fonts.end() ? 0 : it->second;
    }
    // The two results lie outside the fonts table, so a test can tell a theme lookup from a plain
    // one: 21 can only have come from minorHAnsi, while Arial would give 1.
    int16_t FontIndexOfThemeName(const char* name, uint32_t length) override
    {
        const std::string n(name, length);
        return n == "minorHAnsi" ? 21 : (n == "majorEastAsia" ? 22 : 0);
    }
    uint16_t StyleIndexOfId(const char* id, uint32_t length) override
    {
        const auto it = styles.find(std::string(id, length));
        return it == styles.end() ? 0 : it->second;
    }
    // Searches the table by value. The indexes are distinct, so the first match is the only one;
    // on a miss the output string is left as it was. The run builder writes no w:rFonts for such
    // an index, as the unknown font index case shows.
    bool FontNameOfIndex(int32_t index, std::string* name) override
    {
        for (const auto& [n, i] : fonts) {
            if (i == index) {
                *name = n;
                return true;
            }
        }
        return false;
    }
    // The same search over the styles. Index 4095 in the paragraph builder cases misses here, and
    // the w:pStyle element is left out.
    bool StyleIdOfIndex(int32_t index, std::string* id) override
    {
        for (const auto& [n, i] : styles) {
            if (i == index) {
                *id = n;
                return true;
            }
        }
        return false;
    }
    // The last name is held decoded, as UTF-8 with a bare ampersand. It is found only if the
    // reader has resolved the character reference and the entity before asking, and the builder
    // has to escape it again on the way out.
    std::map<std::string, int16_t> fonts = {{"Arial", 1}, {"Times New Roman", 2}, {"MS Mincho", 3},
                                            {"Caf\xC3\xA9 & Co", 4}};
    // A&B serves the same purpose for style ids: it matches only after decoding, and must come out
    // escaped.
    std::map<std::string, uint16_t> styles = {{"Strong", 7}, {"Heading1", 8}, {"A&B", 9}};
};

// Reads children as the content of one w:rPr. The records are passed on as they are, not cleared,
// so a caller can fill them beforehand or read twice into the same one. The w:t behind the element
// gives the reader something to stop before. The 0xdead result stands for a fragment that never
// reached its start tag and fails any comparison with kQelOk.
QelError ReadersRun(const std::string& children, CharacterProperties* chp, CharacterProperties* valid)
{
    ReadersFragment fragment("<w:rPr>" + children + "</w:rPr><w:t>after</w:t>");
    if (!fragment.ready) return 0xdead;
    ReadersNames names;
    return XmlReadRunProperties(&fragment.tokenizer, &names, chp, valid);
}

// The same for w:pPr. Any of the four records may be null; the mark records receive the w:rPr
// nested in the paragraph properties and are left out by default.
QelError ReadersParagraph(const std::string& children, ParagraphProperties* pap, ParagraphProperties* valid,
                          CharacterProperties* mark = nullptr, CharacterProperties* markValid = nullptr)
{
    ReadersFragment fragment("<w:pPr>" + children + "</w:pPr>");
    if (!fragment.ready) return 0xdead;
    ReadersNames names;
    return XmlReadParagraphProperties(&fragment.tokenizer, &names, pap, valid, mark, markValid);
}

} // namespace

// Each case reads one fragment into zeroed records and checks two things: the value, and the
// validity record that says which values the fragment mentioned. The second matters because an
// explicit off or zero looks just like an untouched field in the values alone.
TEST(XmlPropertyReadersTest, RunProperties)
{
    // In check, the first argument holds the values and the second the validity record.
    struct Case {
        const char* name;
        std::string children;
        std::function<void(const CharacterProperties&, const CharacterProperties&)> check;
    };
    // Apart from plain values, the cases fix some less obvious results. A toggle without w:val is
    // on, while w:u without a value is marked but stays 0. An oversized size is held at 0xFFFF
    // instead of wrapping. The low three bits of positionWord hold the vertical alignment. For
    // fonts, w:ascii beats w:hAnsi in either attribute order, and w:hAnsi counts only when it
    // stands alone.
    const Case cases[] = {
        {"bold on", "<w:b/>", [](auto& c, auto& v) { EXPECT_EQ(c.flags, kChpBold); EXPECT_EQ(v.flags, kChpBold); }},
        {"bold 0 clears and marks", "<w:b w:val=\"0\"/>",
         [](auto& c, auto& v) { EXPECT_EQ(c.flags & kChpBold, 0); EXPECT_EQ(v.flags, kChpBold); }},
        {"off values", "<w:i w:val=\"false\"/><w:caps w:val=\"off\"/><w:strike w:val=\"no\"/>",
         [](auto& c, auto& v) {
             // All three bits are clear in the values yet set in the validity record. That pair is
             // what lets a merge turn off a toggle inherited from a style.
             EXPECT_EQ(c.flags, 0);
             EXPECT_EQ(v.flags, kChpItalic | kChpCaps | kChpStrike);
         }},
        {"on values", "<w:i w:val=\"1\"/><w:vanish w:val=\"true\"/><w:shadow w:val=\"on\"/><w:emboss/><w:dstrike/>",
         [](auto& c, auto& v) {
             // The toggles are spread over two words: emboss and double strike live in moreFlags,
             // so they must not show up here.
             EXPECT_EQ(c.flags, kChpItalic | kChpHidden | kChpShadow);
             EXPECT_EQ(c.moreFlags, kChpEmboss | kChpDoubleStrike);
             EXPECT_EQ(v.moreFlags, kChpEmboss | kChpDoubleStrike);
         }},
        {"size underline", "<w:sz w:val=\"28\"/><w:u w:val=\"dotDash\"/>",
         [](auto& c, auto& v) { EXPECT_EQ(c.halfPoints, 28); EXPECT_EQ(c.underline, 9); EXPECT_TRUE(v.halfPoints && v.underline); }},
        {"huge size clamps", "<w:sz w:val=\"99999999999\"/>", [](auto& c, auto&) { EXPECT_EQ(c.halfPoints, 0xFFFF); }},
        {"underline without value", "<w:u/>", [](auto& c, auto& v) { EXPECT_EQ(c.underline, 0); EXPECT_NE(v.underline, 0); }},
        {"colour upper", "<w:color w:val=\"1F497D\"/>", [](auto& c, auto&) { EXPECT_EQ(c.textColor, 0x1F497Du); }},
        {"colour lower", "<w:color w:val=\"ff8000\"/>", [](auto& c, auto&) { EXPECT_EQ(c.textColor, 0xFF8000u); }},
        {"colour auto", "<w:color w:val=\"auto\"/>", [](auto& c, auto& v) { EXPECT_EQ(c.textColor, 0u); EXPECT_NE(v.textColor, 0u); }},
        {"highlight", "<w:highlight w:val=\"yellow\"/>", [](auto& c, auto&) { EXPECT_EQ(c.highlight, 7 | 0x20); }},
        {"highlight unknown", "<w:highlight w:val=\"none\"/>", [](auto& c, auto&) { EXPECT_EQ(c.highlight, 0x20); }},
        {"superscript", "<w:vertAlign w:val=\"superscript\"/>", [](auto& c, auto&) { EXPECT_EQ(c.positionWord & 7, 1); }},
        {"baseline", "<w:vertAlign w:val=\"baseline\"/>",
         [](auto& c, auto& v) { EXPECT_EQ(c.positionWord & 7, 0); EXPECT_NE(v.positionWord, 0); }},
        {"shading", "<w:shd w:val=\"pct25\" w:color=\"auto\" w:fill=\"auto\"/>",
         [](auto& c, auto& v) {
             // The pattern name becomes a number, 5 for pct25. The word auto means different
             // colours by attribute: 0 for the foreground and 0xFFFFFF for the background. Both
             // still count as mentioned.
             EXPECT_EQ(c.shadingPattern, 5);
             EXPECT_EQ(c.shadingForeground, 0u);
             EXPECT_EQ(c.shadingBackground, 0xFFFFFFu);
             EXPECT_TRUE(v.shadingPattern && v.shadingForeground && v.shadingBackground);
         }},
        {"hAnsi then ascii", "<w:rFonts w:hAnsi=\"Times New Roman\" w:ascii=\"Arial\"/>",
         [](auto& c, auto&) { EXPECT_EQ(c.ftcAscii, 1); }},
        {"ascii then hAnsi", "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Times New Roman\"/>",
         [](auto& c, auto&) { EXPECT_EQ(c.ftcAscii, 1); }},
        {"hAnsi alone", "<w:rFonts w:hAnsi=\"Times New Roman\"/>", [](auto& c, auto&) { EXPECT_EQ(c.ftcAscii, 2); }},
        {"theme fonts", "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:hAnsi=\"Arial\" w:eastAsiaTheme=\"majorEastAsia\"/>",
         [](auto& c, auto& v) { EXPECT_EQ(c.ftcAscii, 21); EXPECT_EQ(c.ftcFarEast, 22); EXPECT_TRUE(v.ftcAscii && v.ftcFarEast); }},
        {"east asian and decoded name", "<w:rFonts w:eastAsia=\"MS Mincho\" w:ascii=\"Caf&#233; &amp; Co\"/>",
         [](auto& c, auto&) { EXPECT_EQ(c.ftcFarEast, 3); EXPECT_EQ(c.ftcAscii, 4); }},
        {"style id decoded", "<w:rStyle w:val=\"A&amp;B\"/>",
         [](auto& c, auto& v) { EXPECT_EQ(c.istd, 9); EXPECT_NE(v.istd, 0); }},
        {"element with content skipped", "<w:b/><w:rPrChange w:id=\"1\"><w:rPr><w:i/></w:rPr></w:rPrChange><w:sz w:val=\"20\"/>",
         [](auto& c, auto& v) {
             // The w:i inside w:rPrChange belongs to another property set and must not leak out,
             // so only bold is present. The size that follows shows that reading resumed after the
             // skipped element.
             EXPECT_EQ(c.flags, kChpBold);
             EXPECT_EQ(v.flags, kChpBold);
             EXPECT_EQ(c.halfPoints, 20);
         }},
        {"unknown elements ignored", "<w:lang w:val=\"en-US\"/><w:kern w:val=\"2\"/>",
         [](auto& c, auto& v) { EXPECT_EQ(c.flags, 0); EXPECT_EQ(memcmp(&v, &c, sizeof c), 0); }},
    };
    // A failed read ends the whole test, because the assertion returns from the test body. An
    // assertion inside a check function returns only from that function, and the loop goes on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh zeroed records for each case, so that any bit found in them was put there by this
        // fragment.
        CharacterProperties chp{};
        CharacterProperties valid{};
        ASSERT_EQ(ReadersRun(c.children, &chp, &valid), kQelOk);
        c.check(chp, valid);
    }
}

// Covers what the table above cannot: records that are not empty on entry, a missing validity
// record, and input that ends or closes wrongly.
TEST(XmlPropertyReadersTest, RunValidityIsCarriedAndDamageReported)
{
    // The validity record is read in and added to, not cleared.
    CharacterProperties chp{};
    CharacterProperties valid{};
    valid.halfPoints = 1;
    ASSERT_EQ(ReadersRun("<w:b/>", &chp, &valid), kQelOk);
    EXPECT_EQ(valid.halfPoints, 1);
    EXPECT_EQ(valid.flags, kChpBold);

    // No validity record is fine.
    ASSERT_EQ(ReadersRun("<w:i/>", &chp, nullptr), kQelOk);
    // Bold is left from the read before, because chp was not reset. The reader changes only the
    // bits a fragment mentions.
    EXPECT_EQ(chp.flags, kChpBold | kChpItalic);

    // Truncated inside: corrupt data, with what was read kept.
    for (const char* broken : {"<w:rPr><w:b/><w:sz w:val=\"2", "<w:rPr><w:b/>", "<w:rPr><w:b/></w:r>"}) {
        // The three texts fail in different ways: one ends inside an attribute value, one lacks
        // its end tag, and one is closed by the end tag of another element.
        SCOPED_TRACE(broken);
        ReadersFragment fragment(broken);
        ASSERT_TRUE(fragment.ready);
        CharacterProperties c{};
        CharacterProperties v{};
        // No name lookup is passed, as these fragments contain no font or style to look up.
        EXPECT_EQ(XmlReadRunProperties(&fragment.tokenizer, nullptr, &c, &v), wordErrCorruptData);
        EXPECT_EQ(v.flags, kChpBold);
    }
}

// Works like the run table, but several results here are encoded: one field can take its value
// from two attributes, and the sign or a companion field carries the rest of the meaning.
TEST(XmlPropertyReadersTest, ParagraphProperties)
{
    struct Case {
        const char* name;
        std::string children;
        std::function<void(const ParagraphProperties&, const ParagraphProperties&)> check;
    };
    // Makes n left stops at 100, 200 and so on. With n at 65, the stop at index 63 is 6400 and the
    // one at 6500 is past the 64 that fit.
    auto tabs = [](int n) {
        std::string s = "<w:tabs>";
        for (int i = 1; i <= n; ++i) s += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(i * 100) + "\"/>";
        return s + "</w:tabs>";
    };
    // Line spacing is kept in two fields. An exact 240 becomes -240 with fMultLinespace 0, at
    // least 240 stays 240 with 0, and auto gives 240 with 1. Without a rule, fMultLinespace is not
    // even marked. Since exact negates, -99999 comes out positive and is held at 0x7FFF. The
    // hanging and first line indents share firstLineIndent, with hanging stored negative, so
    // whichever attribute comes later decides.
    const Case cases[] = {
        {"exact line", "<w:spacing w:line=\"240\" w:lineRule=\"exact\"/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.dyaLine, -240); EXPECT_EQ(p.fMultLinespace, 0); EXPECT_TRUE(v.dyaLine && v.fMultLinespace); }},
        {"at least", "<w:spacing w:lineRule=\"atLeast\" w:line=\"240\"/>",
         [](auto& p, auto&) { EXPECT_EQ(p.dyaLine, 240); EXPECT_EQ(p.fMultLinespace, 0); }},
        {"auto", "<w:spacing w:line=\"240\" w:lineRule=\"auto\" w:before=\"120\" w:after=\"60\"/>",
         [](auto& p, auto&) {
             // The same 240 as in the two cases before; only the flag below tells it from an at
             // least height.
             EXPECT_EQ(p.dyaLine, 240);
             EXPECT_EQ(p.fMultLinespace, 1);
             EXPECT_EQ(p.spaceBefore, 120);
             EXPECT_EQ(p.spaceAfter, 60);
         }},
        {"no line rule", "<w:spacing w:line=\"360\"/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.dyaLine, 360); EXPECT_EQ(v.fMultLinespace, 0); }},
        {"exact line at the limit", "<w:spacing w:line=\"-99999\" w:lineRule=\"exact\"/>",
         [](auto& p, auto&) { EXPECT_EQ(p.dyaLine, 0x7FFF); }},
        {"hanging", "<w:ind w:left=\"1440\" w:hanging=\"360\"/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.leftIndent, 1440); EXPECT_EQ(p.firstLineIndent, -360); EXPECT_TRUE(v.leftIndent && v.firstLineIndent); }},
        {"later of firstLine and hanging wins", "<w:ind w:hanging=\"360\" w:firstLine=\"720\" w:right=\"-20\"/>",
         [](auto& p, auto&) { EXPECT_EQ(p.firstLineIndent, 720); EXPECT_EQ(p.rightIndent, -20); }},
        {"alignment style break", "<w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"both\"/><w:pageBreakBefore/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.istd, 8); EXPECT_EQ(p.jc, 3); EXPECT_EQ(p.pageBreakBefore, 1); EXPECT_TRUE(v.istd && v.jc && v.pageBreakBefore); }},
        {"page break off", "<w:pageBreakBefore w:val=\"0\"/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.pageBreakBefore, 0); EXPECT_NE(v.pageBreakBefore, 0); }},
        {"contextual spacing", "<w:contextualSpacing/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.contextualSpacing, 1); EXPECT_NE(v.contextualSpacing, 0); }},
        {"contextual spacing off", "<w:contextualSpacing w:val=\"false\"/>",
         [](auto& p, auto& v) { EXPECT_EQ(p.contextualSpacing, 0); EXPECT_NE(v.contextualSpacing, 0); }},
        {"list", "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"5\"/></w:numPr>",
         [](auto& p, auto& v) { EXPECT_EQ(p.ilvl, 2); EXPECT_EQ(p.ilfo, 5); EXPECT_TRUE(v.ilvl && v.ilfo); }},
        {"list numbers clamp", "<w:numPr><w:ilvl w:val=\"300\"/><w:numId w:val=\"70000\"/></w:numPr>",
         [](auto& p, auto&) { EXPECT_EQ(p.ilvl, 255); EXPECT_EQ(p.ilfo, 0x7FFF); }},
        {"tabs kinds and leaders", "<w:tabs><w:tab w:val=\"decimal\" w:leader=\"dot\" w:pos=\"4320\"/>"
                                   "<w:tab w:val=\"clear\" w:pos=\"720\"/><w:tab w:val=\"right\"/></w:tabs>",
         [](auto& p, auto& v) {
             ASSERT_EQ(p.tabCount, 2); // the one without a position is dropped
             EXPECT_EQ(p.tabPositions[0], 4320);
             // The kind sits in the low bits and the leader starts at bit 3: decimal is 3 and dot
             // is 1, which gives 3 + 8 = 11.
             EXPECT_EQ(p.tabDescriptors[0], 3 | 1 << 3);
             EXPECT_EQ(p.tabPositions[1], 720);
             // A cleared stop is kept in the record under a marker of its own, not dropped, since
             // a later merge needs it to remove the inherited stop at 720.
             EXPECT_EQ(p.tabDescriptors[1], 0x80);
             EXPECT_NE(v.tabCount, 0);
         }},
        {"65th tab dropped", tabs(65), [](auto& p, auto&) { EXPECT_EQ(p.tabCount, 64); EXPECT_EQ(p.tabPositions[63], 6400); }},
        {"other content skipped", "<w:pBdr><w:top w:val=\"single\"/><w:jc w:val=\"right\"/></w:pBdr><w:jc w:val=\"center\"/>",
         [](auto& p, auto&) { EXPECT_EQ(p.jc, 1); }},
    };
    // The mark records are left at null here; the next test covers them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParagraphProperties pap{};
        ParagraphProperties valid{};
        ASSERT_EQ(ReadersParagraph(c.children, &pap, &valid), kQelOk);
        c.check(pap, valid);
    }
}

// Checks how the paragraph reader splits its input between the paragraph records and the mark
// records, and what it does when either pair is absent.
TEST(XmlPropertyReadersTest, ParagraphMarkAndMissingRecords)
{
    // The w:rPr stands between two paragraph properties on purpose. The indent after it is read
    // only if the reader returns to the w:pPr level once the mark is done.
    const std::string xml = "<w:jc w:val=\"right\"/><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr><w:ind w:left=\"10\"/>";
    ParagraphProperties pap{};
    ParagraphProperties valid{};
    CharacterProperties mark{};
    CharacterProperties markValid{};
    ASSERT_EQ(ReadersParagraph(xml, &pap, &valid, &mark, &markValid), kQelOk);
    EXPECT_EQ(pap.jc, 2);
    EXPECT_EQ(pap.leftIndent, 10);
    EXPECT_EQ(mark.flags, kChpBold);
    EXPECT_EQ(mark.halfPoints, 32);
    EXPECT_EQ(markValid.flags, kChpBold);

    // Only the mark: nothing else is read.
    CharacterProperties onlyMark{};
    // The list element is added so that a nested paragraph property also has to be passed over
    // when there is no paragraph record to write to.
    ASSERT_EQ(ReadersParagraph(xml + "<w:numPr><w:ilvl w:val=\"1\"/></w:numPr>", nullptr, nullptr, &onlyMark, nullptr), kQelOk);
    EXPECT_EQ(onlyMark.halfPoints, 32);

    // Neither: the element is passed over whole.
    ASSERT_EQ(ReadersParagraph(xml, nullptr, nullptr), kQelOk);

    // Damage inside w:tabs still hands back what was marked before it.
    ReadersFragment fragment("<w:pPr><w:jc w:val=\"left\"/><w:tabs><w:tab w:pos=\"5\"/>");
    ASSERT_TRUE(fragment.ready);
    ParagraphProperties p{};
    ParagraphProperties v{};
    EXPECT_EQ(XmlReadParagraphProperties(&fragment.tokenizer, nullptr, &p, &v, nullptr, nullptr), wordErrCorruptData);
    // Only the mark can be checked: left alignment has the value 0, which a zeroed record would
    // show as well.
    EXPECT_NE(v.jc, 0);
    // The stop list is marked even though w:tabs never reaches its end tag.
    EXPECT_NE(v.tabCount, 0);
}

// A merge copies just those values that the validity record marks, so a chain is resolved by
// merging from the most general record to the most specific. Defaults come first, then the style,
// then the direct formatting; in another order the style would overwrite the direct settings.
TEST(XmlPropertyReadersTest, MergesFollowTheValidityRecord)
{
    // A style makes bold and italic 14 pt; the run turns bold off and sets a colour.
    CharacterProperties style{};
    CharacterProperties styleValid{};
    ASSERT_EQ(ReadersRun("<w:b/><w:i/><w:sz w:val=\"28\"/><w:u w:val=\"single\"/>", &style, &styleValid), kQelOk);
    CharacterProperties direct{};
    CharacterProperties directValid{};
    ASSERT_EQ(ReadersRun("<w:b w:val=\"0\"/><w:color w:val=\"FF0000\"/>", &direct, &directValid), kQelOk);

    CharacterProperties resolved{};
    resolved.halfPoints = 20; // the defaults
    resolved.ftcOther = 5;
    // The merge returns its target.
    EXPECT_EQ(ChpMergeValid(&resolved, &style, &styleValid), &resolved);
    ChpMergeValid(&resolved, &direct, &directValid);
    // Toggles merge bit by bit. The style sets bold and italic; the run marks only bold, with its
    // bit clear, so bold goes and italic stays.
    EXPECT_EQ(resolved.flags, kChpItalic);
    // The style marked a size, so its 28 replaced the default 20. The run marked none and left it
    // alone.
    EXPECT_EQ(resolved.halfPoints, 28);
    EXPECT_EQ(resolved.underline, 1);
    EXPECT_EQ(resolved.textColor, 0xFF0000u);
    EXPECT_EQ(resolved.ftcOther, 5); // not marked: kept

    // Tabs: a style's stops, then a paragraph that clears one and adds one before it.
    ParagraphProperties base{};
    ParagraphProperties baseValid{};
    // The stops are given out of order, 2880 before 1440, so that the sorting has something to do.
    ASSERT_EQ(ReadersParagraph("<w:tabs><w:tab w:val=\"left\" w:pos=\"2880\"/><w:tab w:val=\"left\" w:pos=\"1440\"/></w:tabs>"
                               "<w:jc w:val=\"center\"/>", &base, &baseValid), kQelOk);
    ParagraphProperties para{};
    ParagraphProperties paraValid{};
    ASSERT_EQ(ReadersParagraph("<w:tabs><w:tab w:val=\"clear\" w:pos=\"2880\"/><w:tab w:val=\"right\" w:pos=\"720\"/></w:tabs>"
                               "<w:ind w:left=\"360\"/>", &para, &paraValid), kQelOk);
    ParagraphProperties out{};
    PapMergeValid(&out, &base, &baseValid);
    ASSERT_EQ(out.tabCount, 2);
    EXPECT_EQ(out.tabPositions[0], 1440); // sorted by the merge
    EXPECT_EQ(out.tabPositions[1], 2880);
    // Stop lists are combined, not replaced: 1440 and 2880, less the cleared 2880, plus the new
    // 720, gives 720 and 1440.
    PapMergeValid(&out, &para, &paraValid);
    // Still two: the clear entry took its stop away and was not stored as a stop itself.
    ASSERT_EQ(out.tabCount, 2);
    EXPECT_EQ(out.tabPositions[0], 720);
    // The descriptor travels with its position. The right stop (2) was inserted in front of the
    // left one.
    EXPECT_EQ(out.tabDescriptors[0], 2);
    EXPECT_EQ(out.tabPositions[1], 1440);
    // Centred from the base; the paragraph marked an indent but no alignment.
    EXPECT_EQ(out.jc, 1);
    EXPECT_EQ(out.leftIndent, 360);

    // Contextual spacing from a style (a list paragraph's) holds until a paragraph turns it off.
    ParagraphProperties listStyle{}, listValid{}, plain{}, plainValid{}, off{}, offValid{};
    ASSERT_EQ(ReadersParagraph("<w:ind w:left=\"720\"/><w:contextualSpacing/>", &listStyle, &listValid), kQelOk);
    ASSERT_EQ(ReadersParagraph("<w:jc w:val=\"right\"/>", &plain, &plainValid), kQelOk);
    ASSERT_EQ(ReadersParagraph("<w:contextualSpacing w:val=\"0\"/>", &off, &offValid), kQelOk);
    // The middle paragraph marks only its alignment, so the 1 from the list style survives it. The
    // last one carries a marked 0, which does replace it.
    ParagraphProperties item{};
    PapMergeValid(&item, &listStyle, &listValid);
    PapMergeValid(&item, &plain, &plainValid);
    EXPECT_EQ(item.contextualSpacing, 1);
    PapMergeValid(&item, &off, &offValid);
    EXPECT_EQ(item.contextualSpacing, 0);
}

namespace {

// Runs one of the two builders and returns its output as a string, or <error> if it failed. The
// builder gets the address of the buffer pointer because it allocates the memory; with nothing to
// write, the length stays 0 and the result is empty. The caller owns the buffer, and it is
// released with free.
template <typename Format, typename Build>
std::string ReadersBuilt(const Format& format, Build build, QelError* error = nullptr)
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    ReadersNames names;
    const QelError e = build(&format, &names, &buffer, &length);
    if (error) *error = e;
    // Copied out before the buffer is released.
    std::string s(reinterpret_cast<char*>(buffer), length);
    free(buffer);
    return e ? "<error>" : s;
}

} // namespace

// The expected texts are compared exactly, so they also fix the order of elements and attributes.
// That order belongs to the builder: in the size and wavy case the size is set first, yet w:u is
// written before w:sz.
TEST(XmlPropertyReadersTest, BuildsRunFragments)
{
    struct Case {
        const char* name;
        std::function<void(DCharFormat*)> set;
        const char* expected;
    };
    // A property is written only when it is marked valid and has a form in XML. If none qualifies,
    // the result is empty, without even a bare w:rPr, as with underline 5, which has no name in
    // the table.
    const Case cases[] = {
        {"nothing valid", [](DCharFormat*) {}, ""},
        {"toggles", [](DCharFormat* f) {
             // A toggle needs both the mark and the value. Small caps is marked below without
             // being set and is written as false, which differs from leaving it out.
             f->SetValid(kCharPropBold, true);
             f->bold = 1;
             f->SetValid(kCharPropSmallCaps, true);
             f->SetValid(kCharPropDoubleStrike, true);
             f->doubleStrike = 1;
         }, "<w:rPr><w:b w:val=\"true\"/><w:dstrike w:val=\"true\"/><w:smallCaps w:val=\"false\"/></w:rPr>"},
        {"subscript", [](DCharFormat* f) { f->SetValid(kCharPropSubscript, true); f->verticalPosition = 2; },
         "<w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr>"},
        {"underline none and colour", [](DCharFormat* f) {
             // Underline 0 has a name of its own and is written as none, so a valid zero is not
             // treated as missing.
             f->SetValid(kCharPropUnderline, true);
             f->underline = 0;
             f->SetValid(kCharPropColor, true);
             f->color = 0x1F497D;
         }, "<w:rPr><w:u w:val=\"none\"/><w:color w:val=\"1F497D\"/></w:rPr>"},
        {"underline not in the table", [](DCharFormat* f) { f->SetValid(kCharPropUnderline, true); f->underline = 5; }, ""},
        {"size and wavy", [](DCharFormat* f) {
             f->SetValid(kCharPropSize, true);
             f->size = 24;
             f->SetValid(kCharPropUnderline, true);
             f->underline = 43;
         }, "<w:rPr><w:u w:val=\"wavyDouble\"/><w:sz w:val=\"24\"/></w:rPr>"},
        {"font name escaped", [](DCharFormat* f) {
             // The name lands in an attribute, so quotes are escaped along with the ampersand and
             // the angle brackets, while the accented letter stays as UTF-8. A name given as text
             // fills both w:ascii and w:hAnsi; one found by index fills only w:ascii.
             f->SetValid(kCharPropFontName, true);
             (void)f->fontName.SetBytes("A&B \"Q\" <\xC3\xA9>", kQelUnknown, kVStringUtf8);
             f->SetValid(kCharPropFont, true); // the name wins: one w:rFonts
             f->fontIndex = 1;
         }, "<w:rPr><w:rFonts w:ascii=\"A&amp;B &quot;Q&quot; &lt;\xC3\xA9&gt;\" w:hAnsi=\"A&amp;B &quot;Q&quot; &lt;\xC3\xA9&gt;\"/></w:rPr>"},
        {"font index", [](DCharFormat* f) { f->SetValid(kCharPropFont, true); f->fontIndex = 4; },
         "<w:rPr><w:rFonts w:ascii=\"Caf\xC3\xA9 &amp; Co\"/></w:rPr>"},
        {"unknown font index", [](DCharFormat* f) { f->SetValid(kCharPropFont, true); f->fontIndex = 40; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DCharFormat format;
        c.set(&format);
        EXPECT_EQ(ReadersBuilt(format, XmlBuildRunPropertiesXml), c.expected);
    }

    // A built fragment reads back as the same properties.
    DCharFormat format;
    format.SetValid(kCharPropItalic, true);
    format.italic = 1;
    format.SetValid(kCharPropColor, true);
    format.color = 0xC00000;
    format.SetValid(kCharPropFont, true);
    // Goes through the name table twice: 2 is written as Times New Roman, and the reader looks
    // that name up to get 2 again.
    format.fontIndex = 2;
    const std::string built = ReadersBuilt(format, XmlBuildRunPropertiesXml);
    ReadersFragment fragment(built);
    ASSERT_TRUE(fragment.ready);
    ReadersNames names;
    CharacterProperties chp{};
    ASSERT_EQ(XmlReadRunProperties(&fragment.tokenizer, &names, &chp, nullptr), kQelOk);
    EXPECT_EQ(chp.flags, kChpItalic);
    EXPECT_EQ(chp.textColor, 0xC00000u);
    EXPECT_EQ(chp.ftcAscii, 2);
}

// The format object and the XML do not count alike for list levels and hanging indents, so the
// expected texts here hold converted numbers.
TEST(XmlPropertyReadersTest, BuildsParagraphFragments)
{
    struct Case {
        const char* name;
        std::function<void(DParaFormat*)> set;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing valid", [](DParaFormat*) {}, ""},
        {"style and list", [](DParaFormat* f) {
             f->SetValid(kParaPropStyle, true);
             f->paragraphStyle = 9;
             f->SetValid(kParaPropListLevel, true);
             // Levels count from 1 in the format and from 0 in the file, so 2 is written as 1. The
             // list number below is written unchanged.
             f->listLevel = 2;
             f->SetValid(kParaPropListOverride, true);
             f->listOverride = 5;
         }, "<w:pPr><w:pStyle w:val=\"A&amp;B\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"5\"/></w:numPr></w:pPr>"},
        {"unknown style", [](DParaFormat* f) { f->SetValid(kParaPropStyle, true); f->paragraphStyle = 4095; }, ""},
        {"alignment", [](DParaFormat* f) { f->SetValid(kParaPropAlignment, true); f->alignment = 4; },
         "<w:pPr><w:jc w:val=\"distribute\"/></w:pPr>"},
        {"hanging", [](DParaFormat* f) {
             // With a hanging indent the format's left indent is where the first line starts,
             // while w:left is where the other lines start. The builder adds the two: 360 + 360 =
             // 720.
             f->SetValid(kParaPropLeftIndent, true);
             f->leftIndent = 360;
             f->SetValid(kParaPropHangingIndent, true);
             f->hangingIndent = 360;
             f->SetValid(kParaPropFirstLineIndent, true);
             f->firstLineIndent = 100; // a hanging indent wins
         }, "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"},
        {"first line and right", [](DParaFormat* f) {
             f->SetValid(kParaPropFirstLineIndent, true);
             f->firstLineIndent = 720;
             // A valid right indent of 0 is still written. A valid first line indent of 0 is not:
             // the case after this one leaves w:ind without attributes.
             f->SetValid(kParaPropRightIndent, true);
             f->rightIndent = 0;
         }, "<w:pPr><w:ind w:right=\"0\" w:firstLine=\"720\"/></w:pPr>"},
        {"indent with no attribute", [](DParaFormat* f) { f->SetValid(kParaPropFirstLineIndent, true); }, "<w:pPr><w:ind/></w:pPr>"},
        {"exact spacing", [](DParaFormat* f) {
             f->SetValid(kParaPropSpaceAfter, true);
             f->spaceAfter = 200;
             f->SetValid(kParaPropLineSpacing, true);
             // The rule is written as its own attribute and the height stays positive; the
             // negative form for exact heights exists only in the record the reader fills.
             f->SetLineSpacing(300, true, false);
         }, "<w:pPr><w:spacing w:after=\"200\" w:line=\"300\" w:lineRule=\"exact\"/></w:pPr>"},
        {"multiple spacing", [](DParaFormat* f) {
             f->SetValid(kParaPropLineSpacing, true);
             // Without the exact flag no w:lineRule is written at all.
             f->SetLineSpacing(360, false, false);
         }, "<w:pPr><w:spacing w:line=\"360\"/></w:pPr>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DParaFormat format;
        c.set(&format);
        EXPECT_EQ(ReadersBuilt(format, XmlBuildParagraphPropertiesXml), c.expected);
    }

    // What is built is appended to what the buffer holds, and reads back.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(3));
    // The three bytes fill the allocation completely, so the builder has to enlarge it and may
    // move it. That is why the buffer comes from malloc and is passed by address.
    memcpy(buffer, "<x>", 3);
    uint32_t length = 3;
    DParaFormat format;
    format.SetValid(kParaPropLeftIndent, true);
    format.leftIndent = 1080;
    format.SetValid(kParaPropHangingIndent, true);
    format.hangingIndent = 360;
    // No name lookup is needed, because no style is marked valid.
    ASSERT_EQ(XmlBuildParagraphPropertiesXml(&format, nullptr, &buffer, &length), kQelOk);
    const std::string all(reinterpret_cast<char*>(buffer), length);
    free(buffer);
    // The old bytes are still in front, and the left indent is 1080 + 360 = 1440.
    ASSERT_EQ(all, "<x><w:pPr><w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr>");
    // The leading <x> is cut off, since otherwise it would be the first start tag and the reader
    // would begin in the wrong element.
    ReadersFragment fragment(all.substr(3));
    ASSERT_TRUE(fragment.ready);
    ParagraphProperties pap{};
    ASSERT_EQ(XmlReadParagraphProperties(&fragment.tokenizer, nullptr, &pap, nullptr, nullptr, nullptr), kQelOk);
    EXPECT_EQ(pap.leftIndent, 1440);
    // Reading back gives the record's form: the left indent of the other lines, and the hanging
    // part as a negative first line.
    EXPECT_EQ(pap.firstLineIndent, -360);
}

// Extreme input may end in one of two ways: the properties around it are read correctly, or the
// reader reports corrupt data.
TEST(XmlPropertyReadersTest, HostileFragmentsReadOrFailCleanly)
{
    // Deep nesting inside a property element, a DTD with a recursive entity (never expanded: the
    // reference stays a name that is no font), and every truncation of a full w:pPr.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<w:x>";
    for (int i = 0; i < 100000; ++i) deep += "</w:x>";
    CharacterProperties chp{};
    // The w:i behind the nested elements is the real check. It is read only if skipping ended at
    // the end tag that matches w:effect, after all 100000 levels.
    ASSERT_EQ(ReadersRun("<w:b/><w:effect>" + deep + "</w:effect><w:i/>", &chp, nullptr), kQelOk);
    EXPECT_EQ(chp.flags, kChpBold | kChpItalic);
    ParagraphProperties pap{};
    // The same depth one level further in, where the skipping happens inside the loop over the
    // stops. The stop before it and the alignment after it must both be there.
    ASSERT_EQ(ReadersParagraph("<w:tabs><w:tab w:pos=\"1\"/><w:y>" + deep + "</w:y></w:tabs><w:jc w:val=\"right\"/>",
                               &pap, nullptr), kQelOk);
    EXPECT_EQ(pap.tabCount, 1);
    EXPECT_EQ(pap.jc, 2);

    {
        ReadersFragment fragment("<!DOCTYPE w [<!ENTITY a \"&a;&a;\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                                 "<w:rPr><w:rFonts w:ascii=\"&a;\" w:eastAsia=\"&ext;\"/></w:rPr>");
        ASSERT_TRUE(fragment.ready);
        ReadersNames names;
        CharacterProperties c{};
        CharacterProperties v{};
        EXPECT_EQ(XmlReadRunProperties(&fragment.tokenizer, &names, &c, &v), kQelOk);
        EXPECT_EQ(c.ftcAscii, 0);
        EXPECT_EQ(c.ftcFarEast, 0);
        // The attribute was present, so the font is marked although its name was not found and the
        // index is 0.
        EXPECT_NE(v.ftcAscii, 0);
    }

    // Nested lists, stops and mark properties are all included, so the cuts below fall inside each
    // of the reader's nested parts as well as between them.
    const std::string full =
        "<w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/></w:numPr>"
        "<w:tabs><w:tab w:val=\"center\" w:leader=\"dot\" w:pos=\"4680\"/></w:tabs>"
        "<w:spacing w:before=\"240\" w:line=\"276\" w:lineRule=\"auto\"/><w:ind w:left=\"720\" w:hanging=\"360\"/>"
        "<w:jc w:val=\"center\"/><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr></w:pPr>";
    // Starts at 7, the length of <w:pPr>, because a shorter text has no start tag and ready would
    // be false. It stops one short of the full text, so the last round lacks only the final
    // bracket and must still fail.
    for (size_t cut = 7; cut < full.size(); ++cut) {
        ReadersFragment fragment(full.substr(0, cut));
        ASSERT_TRUE(fragment.ready) << cut;
        ParagraphProperties p{};
        ParagraphProperties v{};
        CharacterProperties mark{};
        CharacterProperties markValid{};
        // The names are null although the fragment has a w:pStyle, so the style id is met without
        // a lookup to ask.
        const QelError e = XmlReadParagraphProperties(&fragment.tokenizer, nullptr, &p, &v, &mark, &markValid);
        EXPECT_EQ(e, wordErrCorruptData) << cut;
    }
}

}  // namespace scribon
