// The table-style part: the built-in style first, the file's styles after it with the first definition of
// an id winning, the parts' fills, borders, text colours and bold/italic, and the lookup by id.
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// Feeds table-style XML, held in strings, to the part reader and checks the list of styles that
// comes out. List wraps style elements in a complete list root, StylePart runs the two reading
// steps in one call, and the tests then look at the result through Ids, At or FindStyle. A part
// has to be read before its styles are looked at, and it holds the styles of one document, so the
// tables of cases build a new part for each case. Index 0 is the built-in style throughout, which
// puts the first style of the file at index 1.
std::string List(const std::string& styles) {
    return "<?xml version=\"1.0\"?>\n<a:tblStyleLst xmlns:a=\"x\" def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\">" +
           styles + "</a:tblStyleLst>";
}

// Joins loading and list reading, so that a test gets one result code for both and can then ask
// for ids or single styles. Ids and At look at what Read has left behind and start no reading
// themselves.
struct StylePart : MemoryPart<DXmlTableStylePart> {
    explicit StylePart(const std::string& xml) : MemoryPart<DXmlTableStylePart>(xml) {}
    QelError Read() {
        // An error from Load is returned at once and ReadStyleList is not run; a test therefore
        // sees the code of the first step that failed.
        if (QelError e = Load())
            return e;
        return ReadStyleList();
    }
    // Copies the ids in list order, so that comparing with an expected vector checks order, number
    // and duplicates in one go.
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const TableStyle& s : Styles())
            ids.push_back(s.styleId);
        return ids;
    }
    // The index counts the built-in style: with {B} and {A} in the file, At(1) is {B} and At(2) is
    // {A}.
    const TableStyle& At(size_t i) const { return DXmlTableStylePart::Styles().at(i); }
};

// The id expected at the head of each list, and the id of the style that a failed lookup hands
// out.
const char kBuiltIn[] = "{5940675A-B579-460E-94D1-54222C63F5DA}";

TEST(TableStylePartTest, WhichStylesAreListed) {
    struct Case {
        const char* what;
        std::string xml;
        // The code Read must return. A missing list and broken XML have different codes, so the
        // cases keep the two apart.
        QelError result;
        // The complete list expected after Read, built-in style included, also for the cases where
        // Read reports an error.
        std::vector<std::string> ids;
    } cases[] = {
        {"no list at all", "<a:other/>", ssdmErrFileNotRecognized, {kBuiltIn}},
        {"an empty part", "", ssdmErrFileNotRecognized, {kBuiltIn}},
        {"an empty list", "<a:tblStyleLst def=\"x\"/>", kQelOk, {kBuiltIn}},
        {"styles in document order", List("<a:tblStyle styleId=\"{B}\" styleName=\"b\"/><a:tblStyle styleId=\"{A}\"/>"),
         kQelOk, {kBuiltIn, "{B}", "{A}"}},
        {"the built-in id again is ignored",
         List(std::string("<a:tblStyle styleId=\"") + kBuiltIn + "\"><a:wholeTbl><a:tcTxStyle b=\"on\"/></a:wholeTbl>"
              "</a:tblStyle><a:tblStyle styleId=\"{C}\"/>"),
         kQelOk, {kBuiltIn, "{C}"}},
        {"the first of two equal ids wins",
         List("<a:tblStyle styleId=\"{D}\"><a:wholeTbl><a:tcTxStyle i=\"on\"/></a:wholeTbl></a:tblStyle>"
              "<a:tblStyle styleId=\"{D}\"><a:wholeTbl><a:tcTxStyle b=\"on\"/></a:wholeTbl></a:tblStyle>"),
         kQelOk, {kBuiltIn, "{D}"}},
        {"no styleId: skipped whole",
         List("<a:tblStyle styleName=\"x\"><a:tblStyle styleId=\"{inner}\"/></a:tblStyle><a:tblStyle styleId=\"{E}\"/>"),
         kQelOk, {kBuiltIn, "{E}"}},
        {"ids are compared exactly", List("<a:tblStyle styleId=\"{e}\"/><a:tblStyle styleId=\"{E}\"/>"), kQelOk,
         {kBuiltIn, "{e}", "{E}"}},
        {"a long id is kept whole",
         List("<a:tblStyle styleId=\"0123456789012345678901234567890123456789-and-more\"/>"), kQelOk,
         {kBuiltIn, "0123456789012345678901234567890123456789-and-more"}},
        {"long ids alike in their first 38 characters stay two styles",
         List("<a:tblStyle styleId=\"{01234567-0123-0123-0123-0123456789AB}-one\"/>"
              "<a:tblStyle styleId=\"{01234567-0123-0123-0123-0123456789AB}-two\"/>"),
         kQelOk, {kBuiltIn, "{01234567-0123-0123-0123-0123456789AB}-one", "{01234567-0123-0123-0123-0123456789AB}-two"}},
        {"cut off inside a style: what was read stays",
         List("<a:tblStyle styleId=\"{F}\"/><a:tblStyle styleId=\"{G}\"><a:wholeTbl><a:tcTxStyle b=\"on\">")
             .substr(0, 200),
         ssdmErrInvalidXml, {kBuiltIn, "{F}", "{G}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StylePart s(c.xml);
        EXPECT_EQ(s.Read(), c.result);
        // Checked whatever Read returned: a document without a style list gives
        // ssdmErrFileNotRecognized and still has to list the built-in style.
        EXPECT_EQ(s.Ids(), c.ids);
    }
    // Equal ids look the same in the id list, so the two definitions differ in one property each:
    // the first sets italic, the second bold. Italic without bold at index 1 shows that the first
    // was kept and that nothing of the second was merged into it.
    StylePart dup(List("<a:tblStyle styleId=\"{D}\"><a:wholeTbl><a:tcTxStyle i=\"on\"/></a:wholeTbl></a:tblStyle>"
                    "<a:tblStyle styleId=\"{D}\"><a:wholeTbl><a:tcTxStyle b=\"on\"/></a:wholeTbl></a:tblStyle>"));
    ASSERT_EQ(dup.Read(), kQelOk);
    EXPECT_TRUE(dup.At(1).parts[kTsWholeTbl].italic);
    EXPECT_FALSE(dup.At(1).parts[kTsWholeTbl].bold);
}

// Reads an empty document, so that whatever the style holds cannot have come from XML. The error
// code is dropped here because the table of cases above already checks it.
TEST(TableStylePartTest, TheBuiltInStyle) {
    StylePart s("");
    (void)s.Read();
    const TableStyle& b = s.At(0);
    EXPECT_STREQ(b.styleId.c_str(), kBuiltIn);
    // Comparing the two truth values checks both directions: the whole-table part must have
    // properties and each of the other parts must have none. The element name in the message tells
    // which part failed.
    for (uint32_t i = 0; i < kTableStylePartCount; ++i)
        EXPECT_EQ(TableStylePartHasProperties(b.parts[i]), i == kTsWholeTbl) << TableStylePartElement(i);
    const TableStylePart& whole = b.parts[kTsWholeTbl];
    // One expectation for four things that must be absent; a failure says that at least one of
    // them is set, not which.
    EXPECT_FALSE(whole.bold || whole.italic || ColorIsSet(whole.fill) || ColorIsSet(b.background));
    EXPECT_EQ(whole.textColour.kind, kColorScheme);
    EXPECT_EQ(whole.textColour.value, uint32_t(kSchemeTx1));
    // Each of the four outer borders must be the Dk1 scheme colour, while the text uses Tx1; the
    // two are separate scheme numbers and must not be swapped.
    for (const ColorSpec* c : {&whole.left, &whole.right, &whole.top, &whole.bottom}) {
        EXPECT_EQ(c->kind, kColorScheme);
        EXPECT_EQ(c->value, uint32_t(kSchemeDk1));
    }
}

// One style carries many forms of the markup at once, and each expectation below picks out one of
// them. A change to the XML can therefore touch several checks, such as the bold inside a:extLst,
// which matters for the whole-table part.
TEST(TableStylePartTest, PartsFillsBordersAndText) {
    const std::string style =
        "<a:tblStyle styleId=\"{S}\" styleName=\"s\">"
        "<a:tblBg><a:fillRef idx=\"3\"><a:schemeClr val=\"accent1\"/></a:fillRef></a:tblBg>"
        "<a:wholeTbl><a:tcTxStyle><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef>"
        "<a:schemeClr val=\"dk1\"/></a:tcTxStyle>"
        "<a:tcStyle><a:tcBdr><a:left><a:ln w=\"12700\" cmpd=\"sng\"><a:solidFill><a:schemeClr val=\"lt1\"/>"
        "</a:solidFill></a:ln></a:left><a:insideH><a:ln><a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill>"
        "</a:ln></a:insideH><a:bottom><a:lnRef idx=\"1\"><a:schemeClr val=\"accent2\"/></a:lnRef></a:bottom>"
        "</a:tcBdr><a:fill><a:solidFill><a:schemeClr val=\"accent1\"><a:tint val=\"20000\"/></a:schemeClr>"
        "</a:solidFill></a:fill></a:tcStyle></a:wholeTbl>"
        "<a:band1H><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:srgbClr val=\"A0B0C0\"><a:alpha val=\"40000\"/>"
        "</a:srgbClr></a:solidFill></a:fill></a:tcStyle></a:band1H>"
        "<a:firstRow><a:tcTxStyle b=\"on\" i=\"off\"><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef>"
        "<a:srgbClr val=\"FF0000\"/></a:tcTxStyle>"
        "<a:tcStyle><a:fill><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:fill></a:tcStyle>"
        "<a:tcStyle><a:tcBdr><a:top><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln></a:top>"
        "</a:tcBdr></a:tcStyle></a:firstRow>"
        "<a:lastRow><a:tcTxStyle b=\"1\" i=\"on\"/></a:lastRow>"
        "<a:firstCol><a:tcTxStyle b=\"def\"/></a:firstCol>"
        "<a:nwCell><a:tcTxStyle><a:schemeClr val=\"accent3\"/></a:tcTxStyle></a:nwCell>"
        "<a:seCell/><a:extLst><a:ext uri=\"x\"><a:wholeTbl><a:tcTxStyle b=\"on\"/></a:wholeTbl></a:ext></a:extLst>"
        "</a:tblStyle>";
    StylePart s(List(style));
    ASSERT_EQ(s.Read(), kQelOk);
    // The built-in style and {S}; the wholeTbl nested in the extension list must not add a style
    // or a part.
    ASSERT_EQ(s.Styles().size(), 2u);
    const TableStyle& t = s.At(1);
    // Background from the fill reference.
    EXPECT_EQ(t.background.kind, kColorScheme);
    // The colour is the one written inside a:fillRef; its idx of 3 selects no other colour.
    EXPECT_EQ(t.background.value, uint32_t(kSchemeAccent1));
    // wholeTbl: the text colour only as a scheme colour outside the font reference; the left border from its
    // line's fill, the bottom one from the colour of its theme line reference; inside lines give none.
    const TableStylePart& whole = t.parts[kTsWholeTbl];
    // The markup offers two colours: black inside the font reference and dk1 behind it. Getting
    // dk1 shows that the first was passed over and that the reader went on to the next element.
    EXPECT_EQ(whole.textColour.value, uint32_t(kSchemeDk1));
    EXPECT_EQ(whole.left.value, uint32_t(kSchemeLt1));
    // Neither side is named in the markup. The insideH line does have a colour, 010203, and it
    // must not end up on one of the outer borders.
    EXPECT_FALSE(ColorIsSet(whole.right) || ColorIsSet(whole.top));
    EXPECT_EQ(whole.bottom.kind, kColorScheme);
    // The markup says accent2. The accents are numbered in sequence, so accent2 is one above
    // kSchemeAccent1.
    EXPECT_EQ(whole.bottom.value, uint32_t(kSchemeAccent1 + 1));
    EXPECT_EQ(whole.fill.value, uint32_t(kSchemeAccent1));
    // The file gives the tint in thousandths of a percent and the colour keeps whole percents:
    // 20000 / 1000 = 20.
    EXPECT_EQ(ColorTransformValue(whole.fill, kXfTint), 20);
    // The text style of wholeTbl names neither property. The wholeTbl inside a:extLst says b="on",
    // so a false here also shows that the extension list is skipped with all it contains.
    EXPECT_FALSE(whole.bold || whole.italic);
    // band1H: a fill with alpha.
    EXPECT_TRUE(ColorHasAlpha(t.parts[kTsBand1H].fill));
    // The file writes red, green, blue as A0B0C0; the stored value has red in the lowest byte,
    // which turns it into 0xC0B0A0. The alpha is not part of this number and is asked for
    // separately.
    EXPECT_EQ(t.parts[kTsBand1H].fill.value, 0xC0B0A0u);
    // firstRow: bold from "on"; a text colour inside a font reference or as RGB is not read; the second
    // cell style clears the fill the first one set.
    const TableStylePart& first = t.parts[kTsFirstRow];
    EXPECT_TRUE(first.bold);
    EXPECT_FALSE(first.italic);
    EXPECT_FALSE(ColorIsSet(first.textColour));
    EXPECT_FALSE(ColorIsSet(first.fill));
    // The border comes from the second a:tcStyle, the one that clears the fill. 00FF00 reads the
    // same in both byte orders, so this line says nothing about the order; the band1H fill does.
    EXPECT_EQ(first.top.value, 0x00FF00u);
    // "1" and "def" are not "on".
    EXPECT_FALSE(t.parts[kTsLastRow].bold);
    // The same element carries b="1" and i="on", so a value that is not taken for one attribute
    // does not stop the other from being read.
    EXPECT_TRUE(t.parts[kTsLastRow].italic);
    EXPECT_FALSE(t.parts[kTsFirstCol].bold);
    // A part whose only attribute is b="def" counts as having no properties, just like the empty
    // seCell element below.
    EXPECT_FALSE(TableStylePartHasProperties(t.parts[kTsFirstCol]));
    // The corner cell has a text style and no cell style; accent3 directly inside a:tcTxStyle is
    // enough to give a colour, expected here as scheme number 3.
    EXPECT_EQ(t.parts[kTsNwCell].textColour.value, 3u);
    EXPECT_FALSE(TableStylePartHasProperties(t.parts[kTsSeCell]));
    // These parts do not occur in the markup at all, so they must stay without properties and take
    // nothing from their neighbours.
    for (uint32_t i : {kTsNeCell, kTsSwCell, kTsLastCol, kTsBand2H, kTsBand1V, kTsBand2V})
        EXPECT_FALSE(TableStylePartHasProperties(t.parts[i])) << TableStylePartElement(i);
}

TEST(TableStylePartTest, ThemeReferencesGiveTheirColour) {
    // Built-in styles fill their header rows and draw their borders through the theme's lists: the cell
    // takes the colour given with the reference; index 0 stands for no fill or line.
    struct Case {
        const char* what;
        std::string cellStyle; // inside a:firstRow's a:tcStyle
        uint32_t fill;         // scheme colour number, or ~0 for no fill
        uint32_t top;          // likewise for the top border
    } cases[] = {
        {"fill reference", "<a:tcBdr/><a:fillRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:fillRef>",
         kSchemeAccent1, ~0u},
        {"fill reference with transforms",
         "<a:fillRef idx=\"2\"><a:schemeClr val=\"accent2\"><a:shade val=\"50000\"/></a:schemeClr></a:fillRef>",
         kSchemeAccent1 + 1, ~0u},
        {"fill reference 0 is no fill", "<a:fillRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:fillRef>", ~0u, ~0u},
        {"fill reference without index", "<a:fillRef><a:schemeClr val=\"accent1\"/></a:fillRef>", ~0u, ~0u},
        {"empty fill reference", "<a:fillRef idx=\"1\"/>", ~0u, ~0u},
        {"line reference",
         "<a:tcBdr><a:top><a:lnRef idx=\"1\"><a:schemeClr val=\"dk2\"/></a:lnRef></a:top></a:tcBdr>", ~0u,
         kSchemeDk2},
        {"line reference 0 is no line",
         "<a:tcBdr><a:top><a:lnRef idx=\"0\"><a:schemeClr val=\"dk2\"/></a:lnRef></a:top></a:tcBdr>", ~0u, ~0u},
        {"a line after the reference wins",
         "<a:tcBdr><a:top><a:lnRef idx=\"1\"><a:schemeClr val=\"dk2\"/></a:lnRef><a:ln><a:solidFill>"
         "<a:schemeClr val=\"lt2\"/></a:solidFill></a:ln></a:top></a:tcBdr>",
         ~0u, kSchemeLt2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's markup goes into the first row, and a bold whole-table part follows it. That
        // second part is there to show that the reader left the reference at the right depth.
        StylePart s(List("<a:tblStyle styleId=\"{R}\"><a:firstRow><a:tcStyle>" + c.cellStyle +
                         "</a:tcStyle></a:firstRow><a:wholeTbl><a:tcTxStyle b=\"on\"/></a:wholeTbl></a:tblStyle>"));
        ASSERT_EQ(s.Read(), kQelOk);
        ASSERT_EQ(s.Styles().size(), 2u);
        const TableStylePart& first = s.At(1).parts[kTsFirstRow];
        // Compares presence first, so that a colour which should be missing fails here; its value
        // is looked at only when one is expected.
        EXPECT_EQ(ColorIsSet(first.fill), c.fill != ~0u);
        if (c.fill != ~0u) {
            // The mask asks for the scheme kind and lets kind carry other bits. The value below is
            // the plain scheme number, so for accent2 with a shade it is still kSchemeAccent1 + 1.
            EXPECT_EQ(first.fill.kind & kColorScheme, uint32_t(kColorScheme));
            EXPECT_EQ(first.fill.value, c.fill);
        }
        EXPECT_EQ(ColorIsSet(first.top), c.top != ~0u);
        if (c.top != ~0u)
            EXPECT_EQ(first.top.value, c.top);
        // Only the top border is ever given in the cases, so a colour on another side would mean
        // that a reference was stored in the wrong place.
        EXPECT_FALSE(ColorIsSet(first.left) || ColorIsSet(first.right) || ColorIsSet(first.bottom));
        // The reading goes on behind the reference.
        EXPECT_TRUE(s.At(1).parts[kTsWholeTbl].bold);
    }
}

TEST(TableStylePartTest, FindingAStyle) {
    StylePart s(List("<a:tblStyle styleId=\"{A}\"/><a:tblStyle styleId=\"{B}\"/>"));
    ASSERT_EQ(s.Read(), kQelOk);
    struct Case {
        const char* id;
        // Whether the caller passes a place for the style. It changes the answer for an unknown
        // id: with one, the built-in style is handed out and the result is true; without one, the
        // result is false.
        bool withOut;
        bool found;
        const char* style; // the one handed out
    } cases[] = {
        {"{B}", true, true, "{B}"},      {"{A}", false, true, nullptr}, {"{b}", true, true, kBuiltIn},
        {"{none}", false, false, nullptr}, {nullptr, true, true, kBuiltIn}, {nullptr, false, false, nullptr},
        {kBuiltIn, true, true, kBuiltIn}, {"", true, true, kBuiltIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "(no id)");
        const TableStyle* out = nullptr;
        EXPECT_EQ(s.FindStyle(c.id, c.withOut ? &out : nullptr), c.found);
        // A null style stands for the cases that pass no out pointer, where there is nothing to
        // look at.
        if (c.style) {
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out->styleId.c_str(), c.style);
        }
    }
    // A part never loaded has no styles: nothing is found, not even the built-in one.
    DXmlTableStylePart empty;
    // An out pointer is passed, as in the {b} case, where a part that was read falls back to the
    // built-in style. The false here shows that this fallback needs a loaded part.
    const TableStyle* out = nullptr;
    EXPECT_FALSE(empty.FindStyle("{A}", &out));
}

TEST(TableStylePartTest, HostileAndCutOffParts) {
    std::string deep = List("<a:tblStyle styleId=\"{A}\"><a:wholeTbl>");
    // Takes the list's end tag off again, so that the elements added next lie inside the open
    // whole-table part.
    deep.resize(deep.size() - strlen("</a:tblStyleLst>"));
    // None of these elements is closed, so each one goes a level deeper. Read has to come back
    // with an error instead of using up the stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<a:x>";
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"document type", "<!DOCTYPE a:tblStyleLst [<!ENTITY e SYSTEM \"http://192.0.2.1/\">]>" + List("")},
        {"100,000 nested elements", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StylePart s(c.xml);
        EXPECT_EQ(s.Read(), ssdmErrInvalidXml);
    }
    // A small document with text style, border, background and a second style, so that cutting it
    // at each length hits tags, attribute names, values and the gaps between elements.
    const std::string whole = List("<a:tblStyle styleId=\"{A}\"><a:wholeTbl><a:tcTxStyle b=\"on\"><a:schemeClr "
                                   "val=\"dk1\"/></a:tcTxStyle><a:tcStyle><a:tcBdr><a:left><a:ln><a:solidFill>"
                                   "<a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></a:left></a:tcBdr></a:tcStyle>"
                                   "</a:wholeTbl><a:tblBg><a:fill><a:solidFill><a:schemeClr val=\"bg2\"/></a:solidFill>"
                                   "</a:fill></a:tblBg></a:tblStyle><a:tblStyle styleId=\"{B}\"/>");
    // The declaration and its line break take 22 characters, so a prefix of up to 22 holds nothing
    // of the list tag and may count as not recognized. From 23 on, the list has begun and the cut
    // must be reported as invalid XML.
    const size_t listStart = whole.find("<a:tblStyleLst");
    const size_t listEnd = whole.size();
    for (size_t n = 0; n < whole.size(); ++n) {
        StylePart s(whole.substr(0, n));
        const QelError e = s.Read();
        if (n <= listStart) // no list yet, or a declaration cut in two
            EXPECT_TRUE(e == ssdmErrFileNotRecognized || e == ssdmErrInvalidXml) << n;
        else if (n < listEnd)
            EXPECT_EQ(e, ssdmErrInvalidXml) << n;
        // How many styles of the file are there depends on where the cut falls, so only the lower
        // limit is fixed: the built-in style stays first for each prefix.
        EXPECT_GE(s.Styles().size(), 1u);
        EXPECT_STREQ(s.At(0).styleId.c_str(), kBuiltIn);
    }
    // The uncut text must read without error, otherwise the failures in the loop above could come
    // from the document itself and not from the cuts.
    StylePart s(whole);
    ASSERT_EQ(s.Read(), kQelOk);
    EXPECT_EQ(s.Ids(), (std::vector<std::string>{kBuiltIn, "{A}", "{B}"}));
    // Here the background is written as a direct a:fill and stands behind the whole-table part;
    // the other form, a fill reference, is covered by the style {S}.
    EXPECT_EQ(s.At(1).background.value, uint32_t(kSchemeBg2));
}

} // namespace

}  // namespace vistrel
