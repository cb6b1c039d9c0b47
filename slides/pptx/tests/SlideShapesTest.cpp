// The shape readers of a slide part over small XML fixtures: the shape list, shape properties (frames,
// geometry, flips, rotated lines, text body, fills, lines, pictures and crops, groups that keep their
// child space), backgrounds, and tables from a:tbl through style application and row fitting, with
// hostile tables that must stay within the grid.
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// Leaves p:sld and p:cSld open so that Slide can put a background in front of the shape tree;
// kTail closes the tree and both of these. The namespace names are one letter each because
// ReadTree matches the prefixed names, such as "p:sld", and the fixtures must keep these prefixes.
const char kHead[] = "<?xml version=\"1.0\"?>\n<p:sld xmlns:a=\"a\" xmlns:p=\"p\" xmlns:r=\"r\"><p:cSld>";
const char kTail[] = "</p:spTree></p:cSld></p:sld>";

// The background goes before p:spTree, so ReadTree meets a p:bg before the first shape. Both
// arguments are raw XML and are pasted in unchecked; an empty background leaves no p:bg element at
// all.
std::string Slide(const std::string& tree, const std::string& background = "") {
    return kHead + background + "<p:spTree>" + tree + kTail;
}

// A slide part over XML in memory whose tree is read the way the load pass reads it.
struct TestSlidePart : MemoryPart<DXmlSlidePart> {
    // The part keeps the XML in its own stream, which is why tests can compare recorded positions
    // with part.stream.data.
    explicit TestSlidePart(const std::string& xml) : MemoryPart<DXmlSlidePart>(xml) {}

    // Walks the tokens once from the start and hands each shape, group or background tag to the
    // part's own reader. The only successful way out is the end tag of p:sld, so XML that stops
    // earlier ends with whatever error Next gives.
    QelError ReadTree() {
        if (QelError e = Load())
            return e;
        if (QelError e = StartTokenizerAt(0))
            return e;
        XmlToken t{};
        for (;;) {
            QelError e = Next(&t);
            if (e)
                return e;
            if (t.kind == kXmlTokenEndTag && XmlTokenNamed(t, "p:sld"))
                return kQelOk;
            // An empty element such as <p:sp/> counts as a start here, so it still reaches its
            // reader; text and end tags other than p:sld's are passed over.
            if (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)
                continue;
            // These numbers become SlideShape::kind, and the list test expects them back: 1 for
            // p:sp, 2 for p:cxnSp, 3 for p:pic. A p:graphicFrame is read under kind 4, but one
            // that holds a table adds to the table list and not to the shape list.
            const struct {
                const char* name;
                uint32_t kind;
            } kinds[] = {{"p:sp", 1}, {"p:cxnSp", 2}, {"p:pic", 3}, {"p:graphicFrame", 4}};
            // A continue inside the loop over kinds would only go on to the next name, so the flag
            // carries the match out to the token loop, which then fetches a new token instead of
            // testing this one for a group or a background.
            bool done = false;
            for (const auto& k : kinds)
                if (XmlTokenNamed(t, k.name)) {
                    if (QelError r = ReadShape(t, k.kind, kSlideShapeUnset))
                        return r;
                    done = true;
                }
            if (done)
                continue;
            if (XmlTokenNamed(t, "p:grpSp")) {
                if (QelError r = ReadGroupShape(t, kShapeKindGroup, kSlideShapeUnset, 0))
                    return r;
            } else if (XmlTokenNamed(t, "p:bg")) {
                if (QelError r = ReadBackground(t))
                    return r;
            }
        }
    }
    // The shape of that id, its properties read (the groups before their members).
    ShapeProperties Props(uint32_t id, QelError* result = nullptr) {
        ShapeProperties p{};
        // The values read into g are dropped; the pass is there for what reading a group leaves
        // behind for its members, such as whether its child space is kept. List order is enough
        // for nested groups, since an outer group stands before an inner one. A group asked for by
        // id is read here and again below, so reading the same group twice must give the same
        // result.
        for (uint32_t i = 0; i < ShapeCount(); ++i)
            if (Shape(i)->kind == kShapeKindGroup) {
                ShapeProperties g{};
                EXPECT_EQ(ReadShapeProperties(Shape(i), &g), kQelOk);
            }
        for (uint32_t i = 0; i < ShapeCount(); ++i)
            if (Shape(i)->id == id) {
                // With a result pointer the caller gets the error to judge; without one an error
                // fails the test here, though p is still returned.
                QelError e = ReadShapeProperties(Shape(i), &p);
                if (result)
                    *result = e;
                else
                    EXPECT_EQ(e, kQelOk);
                return p;
            }
        // The failure is recorded without ending the test, and the caller goes on with zeroed
        // properties, so its own expectations may fail after this one.
        ADD_FAILURE() << "no shape " << id;
        return p;
    }
    // Gives the first shape of that id, or null. The tests use the pointer directly, so they ask
    // for ids their fixture has written. It returns the list's own entry, through which flags set
    // while properties are read can be seen.
    SlideShape* ById(uint32_t id) {
        for (uint32_t i = 0; i < ShapeCount(); ++i)
            if (Shape(i)->id == id)
                return Shape(i);
        return nullptr;
    }
};

// nv lands inside p:nvPr, where a p:ph belongs; inner follows p:nvSpPr and takes p:spPr, p:txBody
// and p:style in the order the test wants them read.
std::string Sp(uint32_t id, const std::string& inner, const std::string& nv = "") {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + nv +
           "</p:nvPr></p:nvSpPr>" + inner + "</p:sp>";
}

// Sizes are in EMU. The part turns them into master units by x 10 / 15875, so 1587500 becomes 1000
// and 15875 becomes 10, which is why the fixtures favour multiples of 15875. attrs follows the
// element name directly and must begin with a space.
std::string Frame(int x, int y, int cx, int cy, const std::string& attrs = "") {
    return "<a:xfrm" + attrs + "><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// The list is sorted in two runs: placeholders 2, 4 and 6, then 3, 5 and 8, each run in document
// order. The order field keeps the place in the tree, so the picture with id 3 stands fourth in
// the list and still has order 1.
TEST(SlideShapesTest, ListHoldsPlaceholdersFirstInReadingOrder) {
    // Shape by shape, and through the load pass (which puts the placeholders first once, at its end).
    for (const bool loadPass : {false, true}) {
        SCOPED_TRACE(loadPass);
        TestSlidePart part(
            Slide(Sp(2, "", "<p:ph type=\"title\"/>") +
                  "<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                  "<p:blipFill/><p:spPr/></p:pic>" +
                  Sp(4, "<p:txBody><a:bodyPr/><a:p/></p:txBody>", "<p:ph idx=\"1\" sz=\"half\"/>") +
                  "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"5\" name=\"c\"/></p:nvCxnSpPr></p:cxnSp>" +
                  Sp(6, "", "<p:ph type=\"nonsense\" idx=\"7\"/>") +
                  "<p:sp><p:nvSpPr><p:cNvPr id=\"8\" name=\"t\"/><p:cNvSpPr txBox=\"true\"/><p:nvPr/>"
                  "</p:nvSpPr></p:sp>"));
        if (loadPass) {
            // Parse follows Load on this path, while ReadTree calls Load itself. Both must end in
            // the same list.
            ASSERT_EQ(part.Load(), kQelOk);
            ASSERT_EQ(part.Parse(), kQelOk);
        } else {
            ASSERT_EQ(part.ReadTree(), kQelOk);
        }
        // The rows follow the list, not the document. Shape 4 names no type and becomes a body
        // with sz "half" as size 1. Shapes that are no placeholders have the type
        // kSlideShapeUnset, but index and size 0, so only the type or the flag tells them from a
        // placeholder with index 0.
        struct Want {
            uint32_t id, kind, flags, order, type, idx, size;
        } want[] = {
            {2, 1, kShapePlaceholder, 0, kPhTitle, 0, 0},
            {4, 1, kShapePlaceholder, 2, kPhBody, 1, 1},
            {6, 1, kShapePlaceholder, 4, kPhBody, 7, 0}, // a type outside the vocabulary stays body
            {3, 3, 0, 1, kSlideShapeUnset, 0, 0},
            {5, 2, 0, 3, kSlideShapeUnset, 0, 0},
            {8, 1, kShapeTextBox, 5, kSlideShapeUnset, 0, 0}, // txBox is an xsd:boolean
        };
        // Fatal on purpose: the loop below takes six entries from the list without checking each
        // one.
        ASSERT_EQ(part.ShapeCount(), 6u);
        for (uint32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const SlideShape* s = part.Shape(i);
            EXPECT_EQ(s->id, want[i].id);
            EXPECT_EQ(s->kind, want[i].kind);
            EXPECT_EQ(s->flags, want[i].flags);
            EXPECT_EQ(s->order, want[i].order);
            EXPECT_EQ(s->placeholderType, want[i].type);
            EXPECT_EQ(s->placeholderIndex, want[i].idx);
            EXPECT_EQ(s->placeholderSize, want[i].size);
        }
        EXPECT_NE(part.ById(4)->textBodyPosition, kSlideShapeUnset);
        // The position is an offset into the part's XML that points at the "<" of the element, so
        // a later read can start the tokenizer right there. A shape without a text body keeps
        // kSlideShapeUnset, as 0 would be a valid offset.
        EXPECT_EQ(part.stream.data.substr(part.ById(4)->textBodyPosition, 9), "<p:txBody");
        EXPECT_EQ(part.ById(2)->textBodyPosition, kSlideShapeUnset);
    }
}

// One shape, its properties, and what they must hold.
struct PropsCase {
    const char* what;
    std::string shape;
    // A plain function pointer, so the lambdas cannot capture anything. Null marks the geometry
    // case, whose fixture has four shapes and is checked by the loop at the end of the test.
    void (*check)(const ShapeProperties&);
};

TEST(SlideShapesTest, ShapeProperties) {
    // A case with a check function puts its shape under id 2, since that is the one the loop
    // reads. The theme, the relationship and the picture list built below are the same for every
    // case.
    const PropsCase cases[] = {
        {"a rectangle: type, anchor in master units (offsets signed)",
         Sp(2, "<p:spPr>" + Frame(-15875, 1587500, 3175000, 15875) + "<a:prstGeom prst=\"rect\"/></p:spPr>"),
         [](const ShapeProperties& p) {
             EXPECT_EQ(p.shapeType, 1);
             EXPECT_TRUE(p.presence & kShapeHasHeader);
             EXPECT_TRUE(p.presence & kShapeHasAnchor);
             // -15875 x 10 / 15875 = -10. The right edge is the offset plus the extent, -10 + 2000
             // = 1990, and the bottom is 1000 + 10 = 1010, so the anchor holds edges and not a
             // size.
             EXPECT_EQ(p.anchor.left, -10);
             EXPECT_EQ(p.anchor.top, 1000);
             EXPECT_EQ(p.anchor.right, 1990);
             EXPECT_EQ(p.anchor.bottom, 1010);
             EXPECT_EQ(p.shapeFlags & (kShapeFlipH | kShapeFlipV), 0u);
         }},
        {"geometry: roundRect 1, straightConnector1 20, ellipse 0, custGeom 0",
         Sp(2, "<p:spPr><a:prstGeom prst=\"roundRect\"/></p:spPr>") +
             Sp(3, "<p:spPr><a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom></p:spPr>") +
             Sp(4, "<p:spPr><a:prstGeom prst=\"ellipse\"/></p:spPr>") +
             Sp(5, "<p:spPr><a:prstGeom prst=\"rect\"/><a:custGeom><a:pathLst/></a:custGeom></p:spPr>"),
         nullptr},
        {"flips are xsd:booleans", Sp(2, "<p:spPr>" + Frame(0, 0, 1, 1, " flipH=\"true\" flipV=\"0\"") + "</p:spPr>"),
         [](const ShapeProperties& p) {
             // The two flips use different spellings, "true" and "0", and one is on while the
             // other is off; taking the mere presence of the attribute as true would fail on
             // flipV.
             EXPECT_TRUE(p.shapeFlags & kShapeFlipH);
             EXPECT_FALSE(p.shapeFlags & kShapeFlipV);
         }},
        {"a rotated line holds its rotated end points",
         Sp(2, "<p:spPr>" + Frame(0, 0, 1587500, 0, " rot=\"5400000\"") + "<a:prstGeom prst=\"line\"/></p:spPr>"),
         [](const ShapeProperties& p) {
             // rot counts 60000ths of a degree, so 5400000 is 90 degrees. For a line, left and top
             // are its first end and right and bottom its second; the anchor is not put in order,
             // and here top is negative while left equals right.
             EXPECT_EQ(p.shapeType, 20);
             // (0,0)-(1000,0) about (500,0) by 90 degrees: (500,-500)-(500,500).
             EXPECT_EQ(p.anchor.left, 500);
             EXPECT_EQ(p.anchor.top, -500);
             EXPECT_EQ(p.anchor.right, 500);
             EXPECT_EQ(p.anchor.bottom, 500);
         }},
        {"a flipped rotated line is flipped first, and its flips are spent",
         Sp(2, "<p:spPr>" + Frame(0, 0, 1587500, 1587500, " rot=\"5400000\" flipH=\"1\"") +
                   "<a:prstGeom prst=\"line\"/></p:spPr>"),
         [](const ShapeProperties& p) {
             // (1000,0)-(0,1000) about (500,500) by 90 degrees: (1000,1000)-(0,0), the rotated offsets
             // truncated (the angle's cosine is not quite 0).
             EXPECT_EQ(p.anchor.left, 1000);
             // Seen from the centre the flipped ends are (500,-500) and (-500,500). Turned, their
             // y offsets come to just under 500 in size and are cut to 499 and -499, which gives
             // 500 + 499 = 999 and 500 - 499 = 1. A change from truncating to rounding would show
             // up here.
             EXPECT_EQ(p.anchor.top, 999);
             EXPECT_EQ(p.anchor.right, 0);
             EXPECT_EQ(p.anchor.bottom, 1);
             // The anchor already contains the mirroring. If the flags stayed set, whoever draws
             // the line would mirror it a second time.
             EXPECT_EQ(p.shapeFlags & (kShapeFlipH | kShapeFlipV), 0u);
         }},
        {"a rotated rectangle keeps its anchor",
         Sp(2, "<p:spPr>" + Frame(0, 0, 1587500, 0, " rot=\"5400000\"") + "<a:prstGeom prst=\"rect\"/></p:spPr>"),
         [](const ShapeProperties& p) {
             // Only lines have the rotation worked into their ends. The same frame and angle as in
             // the line case above leave a rectangle at 0 to 1000.
             EXPECT_EQ(p.anchor.left, 0);
             EXPECT_EQ(p.anchor.right, 1000);
         }},
        {"body properties: insets, bodyPr flag, anchor b + anchorCtr true gives 5",
         Sp(2, "<p:txBody><a:bodyPr lIns=\"1\" tIns=\"2\" rIns=\"3\" bIns=\"4\" anchor=\"b\" anchorCtr=\"true\"/>"
               "<a:p/></p:txBody>"),
         [](const ShapeProperties& p) {
             EXPECT_TRUE(p.shapeFlags & kShapeXmlTextBody);
             // Insets stay in EMU exactly as written; unlike the anchor they are not converted to
             // master units, or these small values would all become 0.
             EXPECT_EQ(p.properties[kPropDxTextLeft].value, 1u);
             EXPECT_EQ(p.properties[kPropDyTextTop].value, 2u);
             EXPECT_EQ(p.properties[kPropDxTextRight].value, 3u);
             EXPECT_EQ(p.properties[kPropDyTextBottom].value, 4u);
             EXPECT_EQ(p.properties[kPropAnchorText].flags, kShapePropertySet);
             // The anchor b counts 2 and a true anchorCtr adds 3. BodyAnchorTable goes through the
             // other combinations.
             EXPECT_EQ(p.properties[kPropAnchorText].value, 5u);
         }},
        {"no anchor attribute: anchorText not set",
         Sp(2, "<p:txBody><a:bodyPr anchorCtr=\"1\"/><a:p/></p:txBody>"),
         [](const ShapeProperties& p) {
             // anchorCtr alone does not make the entry set, because a value here would hide the
             // anchor that a layout supplies.
             EXPECT_EQ(p.properties[kPropAnchorText].flags, 0u);
             EXPECT_EQ(p.properties[kPropWrapText].flags, 0u); // nor the wrapping: the layout's holds
         }},
        {"wrap none: the text runs on in one line per paragraph",
         Sp(2, "<p:txBody><a:bodyPr wrap=\"none\" rtlCol=\"0\"><a:spAutoFit/></a:bodyPr><a:p/></p:txBody>"),
         [](const ShapeProperties& p) {
             // The flag says that the shape itself gives a value. That matters most for "square",
             // whose value is 0, the same as an entry that was never set; the next case therefore
             // checks the flag as well.
             EXPECT_EQ(p.properties[kPropWrapText].flags, kShapePropertySet);
             EXPECT_EQ(p.properties[kPropWrapText].value, 2u);
         }},
        {"wrap square is set too, over a layout's none",
         Sp(2, "<p:txBody><a:bodyPr wrap=\"square\"/><a:p/></p:txBody>"),
         [](const ShapeProperties& p) {
             EXPECT_EQ(p.properties[kPropWrapText].flags, kShapePropertySet);
             EXPECT_EQ(p.properties[kPropWrapText].value, 0u);
         }},
        {"solid fill", Sp(2, "<p:spPr><a:solidFill><a:srgbClr val=\"102030\"/></a:solidFill></p:spPr>"),
         [](const ShapeProperties& p) {
             EXPECT_EQ(p.properties[kPropFillType].flags, kShapePropertySet);
             EXPECT_EQ(p.properties[kPropFillType].value, 0u);
             // Colours are stored as 0x00BBGGRR, so the red byte 10 of "102030" ends up lowest.
             // The flag of the fill type is tested first because its value for a solid fill is 0,
             // which a zeroed entry would have too.
             EXPECT_EQ(p.properties[kPropFillColor].value, 0x302010u);
         }},
        {"a pattern fill: its two colours mixed in the pattern's share",
         Sp(2, "<p:spPr><a:pattFill prst=\"pct25\"><a:fgClr><a:srgbClr val=\"000080\"/></a:fgClr><a:bgClr>"
               "<a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill></p:spPr>"),
         [](const ShapeProperties& p) {
             EXPECT_EQ(p.properties[kPropFillType].value, 0u);
             EXPECT_EQ(p.properties[kPropFillColor].flags & kShapePropertySet, kShapePropertySet);
             // 0x00BBGGRR: red and green 255 x 3/4, blue 0x80 / 4 + 255 x 3/4.
             EXPECT_EQ(p.properties[kPropFillColor].value, 0xDFBFBFu);
         }},
        {"a hatch counts as half its foreground; without a background colour it lies on white",
         Sp(2, "<p:spPr><a:pattFill prst=\"dkUpDiag\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr>"
               "</a:pattFill></p:spPr>"),
         [](const ShapeProperties& p) { EXPECT_EQ(p.properties[kPropFillColor].value, 0x808080u); }},
        {"a pattern without a foreground colour is its background colour",
         Sp(2, "<p:spPr><a:pattFill prst=\"pct90\"><a:bgClr><a:srgbClr val=\"102030\"/></a:bgClr></a:pattFill>"
               "</p:spPr>"),
         [](const ShapeProperties& p) { EXPECT_EQ(p.properties[kPropFillColor].value, 0x302010u); }},
        {"a gradient fill leaves the shape's own header (no background flags)",
         Sp(2, "<p:spPr>" + Frame(0, 0, 15875, 15875) + "<a:prstGeom prst=\"ellipse\"/><a:gradFill><a:gsLst>"
               "<a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr "
               "val=\"FF0000\"/></a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill></p:spPr>"),
         [](const ShapeProperties& p) {
             EXPECT_EQ(p.shapeType, 0);
             EXPECT_EQ(p.shapeId, 2u);
             // The fill must not replace the shape's identity: its id, its anchor and its type 0
             // for an ellipse remain. A gradient on the slide background behaves differently and
             // brings an anchor of its own, see BackgroundKinds.
             EXPECT_EQ(p.shapeFlags & kShapeBackground, 0u);
             EXPECT_EQ(p.properties[kPropFillType].value, 7u);
             EXPECT_TRUE(p.presence & kShapeHasAnchor);
         }},
        {"an explicit line, read after the style reference",
         Sp(2, "<p:spPr><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln></p:spPr>"
               "<p:style><a:lnRef idx=\"1\"/></p:style>"),
         [](const ShapeProperties& p) {
             // p:style comes after p:spPr in the XML and its lnRef names the theme's line of 9525
             // in red, yet the width and colour written on the shape must win. The result must not
             // depend on which element is met last.
             EXPECT_EQ(p.properties[kPropLineWidth].value, 25400u);
             EXPECT_EQ(p.properties[kPropLineColor].value, 0x00FF00u);
         }},
        {"the theme's line style alone", Sp(2, "<p:spPr/><p:style><a:lnRef idx=\"1\"/></p:style>"),
         [](const ShapeProperties& p) {
             // idx 1 picks the first a:ln of the theme's line styles. Its FF0000 is stored as
             // 0x0000FF.
             EXPECT_EQ(p.properties[kPropLineWidth].value, 9525u);
             EXPECT_EQ(p.properties[kPropLineColor].value, 0x0000FFu);
         }},
        {"a picture: its number and crops in 16.16",
         "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"p\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\">"
         "<a:extLst/></a:blip><a:srcRect l=\"50000\" t=\"-10000\" r=\"100000\"/><a:stretch/></p:blipFill>"
         "<p:spPr/></p:pic>",
         [](const ShapeProperties& p) {
             EXPECT_EQ(p.properties[kPropPib].flags, kShapePropertySet);
             // The number is a zero-based place in the part's picture list.
             EXPECT_EQ(p.properties[kPropPib].value, 1u); // the list held one name already
             // Crops come in 1000ths of a percent and are stored as 16.16 fractions: 50000 gives
             // half of 65536, 32768, and 100000 gives 65536. The top, -10000, works out at -6553.6
             // and is cut towards zero; the cast is needed because the entry is unsigned. The
             // bottom is not written and so stays unset.
             EXPECT_EQ(p.properties[kPropCropFromLeft].value, 32768u);
             EXPECT_EQ(int32_t(p.properties[kPropCropFromTop].value), -6553);
             EXPECT_EQ(p.properties[kPropCropFromRight].value, 65536u);
             EXPECT_EQ(p.properties[kPropCropFromBottom].flags, 0u);
         }},
        {"a picture fill of a shape", Sp(2, "<p:spPr><a:blipFill><a:blip r:embed=\"rId2\"/></a:blipFill></p:spPr>"),
         [](const ShapeProperties& p) {
             // Fill type 3 is a picture, and its number goes into the fill's own entry. kPropPib
             // belongs to p:pic, so it has to stay unset or the shape would pass for a picture.
             EXPECT_EQ(p.properties[kPropFillType].value, 3u);
             EXPECT_EQ(p.properties[kPropFillBlip].value, 1u);
             EXPECT_EQ(p.properties[kPropPib].flags, 0u);
         }},
        {"a picture whose relationship is missing keeps the rest",
         "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"p\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId99\"/>"
         "<a:srcRect b=\"1000\"/></p:blipFill><p:spPr>" +
             Frame(0, 0, 15875, 15875) + "</p:spPr></p:pic>",
         [](const ShapeProperties& p) {
             // rId99 is not in the relationships, which leaves the picture unset but is no error.
             // Reading goes on behind it: b="1000" gives 655.36, cut to 655, and the frame's 15875
             // gives 10.
             EXPECT_EQ(p.properties[kPropPib].flags, 0u);
             EXPECT_EQ(p.properties[kPropCropFromBottom].value, 655u);
             EXPECT_EQ(p.anchor.right, 10);
         }},
    };
    // One line style and no fill styles are enough here: the lnRef cases point at idx 1, and no
    // case refers to a theme fill.
    const std::string theme =
        "<a:theme xmlns:a=\"a\"><a:themeElements><a:fmtScheme name=\"o\"><a:fillStyleLst/><a:lnStyleLst>"
        "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></a:lnStyleLst>"
        "</a:fmtScheme></a:themeElements></a:theme>";
    const std::string rels = "<?xml version=\"1.0\"?><Relationships><Relationship Id=\"rId2\" Type=\"t\" "
                             "Target=\"../media/image1.png\"/></Relationships>";
    for (const PropsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything is built anew for each case, so no picture added by one case shifts the
        // numbers in the next. The theme and the relationships are declared before the slide part
        // that points to them and therefore outlive it.
        MemoryPart<DXmlThemePart> themePart(theme);
        ASSERT_EQ(themePart.Load(), kQelOk);
        MemoryShiftStream relsStream(rels);
        DXmlRelationshipPart relationships;
        PartLoadRequest r;
        r.stream = &relsStream;
        r.partName = "ppt/slides/_rels/slide1.xml.rels";
        // The folder is the base for the relative target: "../media/image1.png" is written as seen
        // from ppt/slides.
        ASSERT_EQ(relationships.LoadPart(r, "ppt/slides"), kQelOk);
        TestSlidePart part(Slide(c.shape));
        part.relationshipPart = &relationships;
        // A name already in the list moves the new picture to number 1. With an empty list it
        // would be number 0, which looks the same as an entry never set.
        part.pictures.items.push_back("ppt/media/other.png");
        part.SetTheme(&themePart);
        ASSERT_EQ(part.ReadTree(), kQelOk);
        ASSERT_GE(part.ShapeCount(), 1u);
        if (c.check) {
            c.check(part.Props(2));
        } else {
            // The types stand in the order of ids 2 to 5. Shape 5 has a preset rectangle followed
            // by a custom geometry, and the custom one takes it back to 0.
            const uint16_t types[] = {1, 20, 0, 0};
            for (uint32_t id = 2; id <= 5; ++id)
                EXPECT_EQ(part.Props(id).shapeType, types[id - 2]) << id;
        }
    }
}

// The value is 0 for t, 1 for ctr and 2 for b, plus 3 when anchorCtr is true: ctr with "1" gives 1
// + 3 = 4. "just" and "dist" count as ctr. "yes" is no xsd:boolean and reads as false, so dist
// stays at 1.
TEST(SlideShapesTest, BodyAnchorTable) {
    struct Case {
        const char* anchor;
        const char* centred; // null: absent
        uint32_t want;
    } cases[] = {
        {"t", nullptr, 0}, {"t", "1", 3},    {"b", "0", 2},      {"b", "1", 5},         {"ctr", "1", 4},
        {"ctr", "true", 4}, {"ctr", "false", 1}, {"just", nullptr, 1}, {"dist", "yes", 1}, {"ctr", "0", 1},
    };
    for (const Case& c : cases) {
        std::string attrs = std::string(" anchor=\"") + c.anchor + "\"";
        if (c.centred)
            attrs += std::string(" anchorCtr=\"") + c.centred + "\"";
        TestSlidePart part(Slide(Sp(2, "<p:txBody><a:bodyPr" + attrs + "/><a:p/></p:txBody>")));
        ASSERT_EQ(part.ReadTree(), kQelOk);
        EXPECT_EQ(part.Props(2).properties[kPropAnchorText].value, c.want) << attrs;
    }
}

// The frame's offset, 1587500, is in EMU, while the child space starts at (100,200) in whatever
// scale chCx implies. cx divided by chCx is the number of EMU per child unit, and that is what the
// callers vary.
std::string Group(uint32_t id, int64_t cx, int64_t chCx, const std::string& members) {
    return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"1587500\" "
           "y=\"0\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"1587500\"/><a:chOff x=\"100\" y=\"200\"/>"
           "<a:chExt cx=\"" + std::to_string(chCx) + "\" cy=\"5000\"/></a:xfrm></p:grpSpPr>" + members + "</p:grpSp>";
}

// Members of a group are placed in its child space. Where one child unit stands for many EMU, the
// usual conversion would crush the coordinates: a space 5000 wide would be left with 3 units and
// the member's 2500 with 1. Such a space is kept as written, and the decision is flagged on the
// group and on its members.
TEST(SlideShapesTest, GroupsKeepAFineChildSpace) {
    const std::string member = Sp(3, "<p:spPr>" + Frame(100, 200, 2500, 5000) + "</p:spPr>");
    {
        // 1000000 / 5000 = 200: the child space and the members' coordinates stay as written.
        TestSlidePart part(Slide(Group(2, 1000000, 5000, Group(4, 1000000, 5000, member))));
        ASSERT_EQ(part.ReadTree(), kQelOk);
        ASSERT_EQ(part.ShapeCount(), 3u);
        EXPECT_EQ(part.Shape(0)->id, 2u); // a group before its members
        // parentGroup holds the id of the group and not its place in the list: the inner group is
        // entry 1 and its parent, entry 0, is named as 2.
        EXPECT_EQ(part.Shape(1)->parentGroup, 2u);
        EXPECT_EQ(part.Shape(2)->parentGroup, 4u);
        const ShapeProperties g = part.Props(2);
        EXPECT_TRUE(g.shapeFlags & kShapeGroup);
        EXPECT_TRUE(part.ById(2)->flags & kShapeChildSpaceKept);
        EXPECT_EQ(g.anchor.left, 1000); // its own frame converted
        EXPECT_EQ(g.childRect.left, 100);
        // The right edge is chOff plus chExt, 100 + 5000, with no conversion, while the group's
        // own frame just above did go through it.
        EXPECT_EQ(g.childRect.right, 5100);
        const ShapeProperties m = part.Props(3);
        EXPECT_TRUE(part.ById(3)->flags & kShapeChildSpaceKept);
        // The member lies two groups down and both keep their child space, so its frame stays as
        // written: left 100 and bottom 200 + 5000.
        EXPECT_EQ(m.anchor.left, 100);
        EXPECT_EQ(m.anchor.bottom, 5200);
    }
    {
        // 1000000 / 20000 = 50: converted as usual.
        TestSlidePart part(Slide(Group(2, 1000000, 20000, member)));
        ASSERT_EQ(part.ReadTree(), kQelOk);
        const ShapeProperties g = part.Props(2);
        EXPECT_FALSE(part.ById(2)->flags & kShapeChildSpaceKept);
        // 20100 x 10 / 15875 gives 12 and the member's bottom, 5200 x 10 / 15875, gives 3. Group
        // and members must be converted alike, otherwise a member would no longer fit the space it
        // is placed in.
        EXPECT_EQ(g.childRect.right, (100 + 20000) * 10 / 15875);
        EXPECT_EQ(part.Props(3).anchor.bottom, 5200 * 10 / 15875);
    }
}

TEST(SlideShapesTest, NestedGroupsAreBounded) {
    std::string deep;
    // Five levels beyond the limit, and every group is closed again below, so the XML is well
    // formed and the error can only come from the depth.
    const uint32_t levels = kSlideMaxGroupDepth + 5;
    for (uint32_t i = 0; i < levels; ++i)
        deep += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(i + 10) + "\" name=\"g\"/></p:nvGrpSpPr>";
    for (uint32_t i = 0; i < levels; ++i)
        deep += "</p:grpSp>";
    TestSlidePart part(Slide(deep));
    EXPECT_EQ(part.ReadTree(), ssdmErrInvalidXml);
    // The groups read before the limit may stay in the list, but nothing is added beyond it,
    // whatever the number of levels in the file.
    EXPECT_LE(part.ShapeCount(), kSlideMaxGroupDepth + 1);
}

std::string Background(const std::string& fill) { return "<p:bg><p:bgPr>" + fill + "<a:effectLst/></p:bgPr></p:bg>"; }

TEST(SlideShapesTest, BackgroundKinds) {
    struct Case {
        const char* what;
        std::string bg;
        bool has;
        // For a pattern this is its background colour alone, 00FF00, where a shape's pattern fill
        // would mix both colours. For the gradient it is the second stop, with the first one in
        // fillBackColor.
        uint32_t fill;        // fillColor when has
        uint32_t booleanBits; // entry 30's flags
        bool asShape;         // id 2049, flags 0xC00
    } cases[] = {
        {"solid", Background("<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"), true, 0x0000FF, 0x1, true},
        {"pattern: its background colour",
         Background("<a:pattFill prst=\"pct5\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr>"
                    "<a:srgbClr val=\"00FF00\"/></a:bgClr></a:pattFill>"),
         true, 0x00FF00, 0x1, true},
        {"picture", Background("<a:blipFill><a:blip r:embed=\"rId9\"/><a:stretch/></a:blipFill>"), true, 0, 0x9, true},
        {"gradient: first and second colour",
         Background("<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"100000\">"
                    "<a:srgbClr val=\"FFFFFF\"/></a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill>"),
         true, 0xFFFFFF, 0x9, false},
        {"a reference to the theme's list is no background of the part",
         "<p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>", false, 0, 0, false},
        {"no p:bg", "", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSlidePart part(Slide("", c.bg));
        ASSERT_EQ(part.ReadTree(), kQelOk);
        ShapeProperties p{};
        bool has = false;
        // A slide without a background of its own is no error: the call succeeds and has tells the
        // two apart. The picture case has no relationship part, so its rId9 leads nowhere, and it
        // still counts as a background.
        ASSERT_EQ(part.GetBackground(&p, &has), kQelOk);
        EXPECT_EQ(has, c.has);
        if (!c.has)
            continue;
        // Only bits 0 and 3 are compared. A solid or pattern fill sets bit 0; a picture or a
        // gradient sets both.
        EXPECT_EQ(p.properties[kPropShapeBooleans].flags & 0x9, c.booleanBits);
        // The picture case has 0 in this column, which here means that no colour is checked.
        if (c.fill)
            EXPECT_EQ(p.properties[kPropFillColor].value, c.fill);
        EXPECT_EQ(p.shapeId == 2049 && p.shapeFlags == 0xC00, c.asShape);
        // Every kind carries the background bit: without it a gradient has no rectangle to fill.
        EXPECT_EQ(p.properties[kPropShapeBooleans].value, 0x10001u);
        EXPECT_EQ(p.properties[kPropShapeBooleans].mask, 0xFFFF0001u);
        if (!c.asShape) {
            // The gradient comes with a rectangle of its own, 5760 by 4320 master units, that is
            // 10 by 7.5 inches at 576 to the inch. Its back colour is the first stop, 0000FF,
            // stored as 0xFF0000.
            EXPECT_EQ(p.anchor.right, 5760);
            EXPECT_EQ(p.anchor.bottom, 4320);
            EXPECT_EQ(p.properties[kPropFillBackColor].value, 0xFF0000u);
        }
    }
    // A second p:bg replaces the first.
    TestSlidePart part(Slide("", Background("<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>") +
                                      Background("<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>")));
    ASSERT_EQ(part.ReadTree(), kQelOk);
    ShapeProperties p{};
    bool has = false;
    ASSERT_EQ(part.GetBackground(&p, &has), kQelOk);
    // The second background's 0000FF in BBGGRR order. The first one would have left 0x0000FF.
    EXPECT_EQ(p.properties[kPropFillColor].value, 0xFF0000u);
}

// ---- Tables ----

const char kTableUri[] = "http://schemas.openxmlformats.org/drawingml/2006/table";

// The a:ext stands before the a:off, the reverse of Frame, so the reader may not rely on their
// order. By default the frame lies at (1000,1000) and is 2000 wide and 1000 high in master units.
std::string TableFrame(const std::string& table, int x = 1587500, int y = 1587500, int cx = 3175000,
                       int cy = 1587500) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><p:xfrm><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
           "\"/><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/></p:xfrm><a:graphic>"
           "<a:graphicData uri=\"" + kTableUri + "\">" + table + "</a:graphicData></a:graphic></p:graphicFrame>";
}

// inner comes after the text body, where a:tcPr belongs. The cell's properties are thus met only
// once its text body has been passed.
std::string Tc(const std::string& attrs = "", const std::string& inner = "") {
    return "<a:tc" + attrs + "><a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody>" + inner + "</a:tc>";
}

// A parent file that hands out a table-style part and nothing else.
struct StylesParent final : IXmlPowerPointParentFile {
    // Not owned: the test keeps the style part alive for as long as the parent is used. If it
    // stays null, GetTableStylePart gives null and an error.
    DXmlTableStylePart* styles = nullptr;
    IPlatformModelExtender* GetPlatformExtender() override { return nullptr; }
    ListenerMap* GetListenerMap() override { return nullptr; }
    const char* GetTempPrefix() override { return ""; }
    FontTable* GetFontList() override { return nullptr; }
    StringList* GetPictureList() override { return nullptr; }
    DXmlPresentationPart* GetPresentationPart() override { return nullptr; }
    QelError GetSelectedSlideId(PresSelection*, uint32_t*) override { return ssdmErrNotImplemented; }
    QelError GetSlideSize(int32_t*, int32_t*) override { return ssdmErrNotImplemented; }
    QelError GetSlideByPartName(const char*, DXmlPowerPointSlide**) override { return ssdmErrNotImplemented; }
    QelError GetMasterByPartName(const char*, ISlide**) override { return ssdmErrNotImplemented; }
    QelError GetThemePart(std::string, DXmlThemePart**) override { return ssdmErrNotImplemented; }
    QelError GetTableStylePart(std::string, DXmlTableStylePart** out) override {
        *out = styles;
        return styles ? kQelOk : ssdmErrFileNotRecognized;
    }
    QelError OpenPartStreams(const char*, bool, int32_t, DXmlStream**, DXmlStream**) override {
        return ssdmErrNotImplemented;
    }
    void ReleasePartStreams(DXmlStream**, DXmlStream**) override {}
    QelError CreateRelationshipPart(const PartLoadRequest&, const char*, DXmlRelationshipPart**) override {
        return ssdmErrNotImplemented;
    }
    void PreparePartContext(PartLoadRequest*, DXmlStream*, const char*) override {}
    QelError CreateNotesPart(const char*, std::string*) override { return ssdmErrNotImplemented; }
    QelError BeginTextEdit() override { return kQelOk; }
    QelError EndTextEdit() override { return kQelOk; }
};

// Fixed metrics: a cell's text needs the height its test gives by cell shape id, else 0.
struct FixedMeasurer final : IXmlTextMeasurer {
    // heights[i] belongs to order[i]. The text shapes exist only once PrepareTables has run, so
    // order is filled after that call.
    std::vector<uint32_t> heights; // by the cell's order in the table
    std::vector<SlideShape*> order;
    uint32_t calls = 0;
    // A shape that is not in order, or has no height there, leaves *height as the caller set it
    // and still counts as a successful measurement.
    QelError MeasureShapeText(IXmlSlideShapeSource*, SlideShape* shape, ShapeProperties*, uint32_t* height) override {
        ++calls;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == shape && i < heights.size())
                *height = heights[i];
        return kQelOk;
    }
};

TEST(SlideShapesTest, TablesReadStyleAndLayOut) {
    // Two columns of 1000 and rows of 100 and 200 in a frame 1000 high. The first cell has its own
    // border and fill, which the style must not override; the wide cell in the second row has
    // neither and shows what the style supplies.
    const std::string table =
        "<a:tbl><a:tblPr firstRow=\"1\" bandRow=\"true\"><a:tableStyleId>{S}</a:tableStyleId></a:tblPr>"
        "<a:tblGrid><a:gridCol w=\"1587500\"/><a:gridCol w=\"1587500\"/></a:tblGrid>"
        "<a:tr h=\"158750\">" +
        Tc("", "<a:tcPr><a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnL>"
               "<a:lnR w=\"0\"/><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:tcPr>") +
        Tc() + "</a:tr><a:tr h=\"317500\">" + Tc(" gridSpan=\"2\"") + Tc(" hMerge=\"1\"") + "</a:tr></a:tbl>";
    TestSlidePart part(Slide(Sp(2, "") + TableFrame(table)));
    ASSERT_EQ(part.ReadTree(), kQelOk);
    ASSERT_EQ(part.ShapeCount(), 1u); // the frame is no shape of its own
    ASSERT_EQ(part.TableCount(), 1u);
    const SlideTable& t = part.tables[0];
    EXPECT_EQ(t.styleId, "{S}");
    EXPECT_TRUE(t.firstRow && t.bandRow);
    EXPECT_FALSE(t.lastRow || t.bandCol);
    EXPECT_EQ(t.left, 1000u);
    EXPECT_EQ(t.top, 1000u);
    EXPECT_EQ(t.frameHeight, 1000u);
    EXPECT_EQ(t.columnWidths[0], 1000u);
    EXPECT_EQ(t.rowHeights[1], 200u);
    ASSERT_EQ(t.cellCount, 3u); // the merged cell is not added
    // A border's width stays in EMU. The right border, written with w="0", counts as not set.
    EXPECT_EQ(t.cells[0].leftBorder.width, 12700u);
    EXPECT_FALSE(t.cells[0].rightBorder.set);
    EXPECT_TRUE(t.cells[0].fillSet);
    EXPECT_EQ(t.cells[2].gridSpan, 2u);
    EXPECT_EQ(part.stream.data.substr(t.cells[1].cellPosition, 5), "<a:tc");
    EXPECT_EQ(part.stream.data.substr(t.cells[1].textBodyPosition, 9), "<a:txBody");

    MemoryPart<DXmlTableStylePart> styles(
        "<a:tblStyleLst xmlns:a=\"a\" def=\"{S}\"><a:tblStyle styleId=\"{S}\"><a:wholeTbl><a:tcStyle><a:fill>"
        "<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl><a:firstRow>"
        "<a:tcTxStyle b=\"on\"><a:srgbClr val=\"FFFFFF\"/></a:tcTxStyle></a:firstRow></a:tblStyle></a:tblStyleLst>");
    // The style list must be read after Load and before PrepareTables, which asks the parent for
    // this part.
    ASSERT_EQ(styles.Load(), kQelOk);
    ASSERT_EQ(styles.ReadStyleList(), kQelOk);
    StylesParent parent;
    parent.styles = &styles;
    ASSERT_EQ(part.PrepareTables(&parent), kQelOk);
    // One shape was there already, and each of the three cells adds a text shape.
    ASSERT_EQ(part.ShapeCount(), 4u);
    const SlideTable& s = part.tables[0];
    // firstRow makes the first row bold through the style's b="on"; cell 2 lies in the second row
    // and stays as it was.
    EXPECT_TRUE(s.cells[0].bold && s.cells[1].bold);
    EXPECT_FALSE(s.cells[2].bold);
    EXPECT_EQ(s.cells[0].fill.finalColor, 0x00FF00u); // its own fill stays
    // A copy, so that resolving does not change the table. A style's colour is resolved only
    // against the slide that uses it; here 0000FF becomes 0xFF0000.
    ColorSpec styled = s.cells[2].fill; // wholeTbl's, resolved through the slide
    part.ResolveColor(&styled, false);
    EXPECT_EQ(styled.finalColor, 0xFF0000u);
    // The second row starts at 1000 + 100, and the cell spans both columns, so its right edge is
    // 1000 + 2 x 1000.
    EXPECT_EQ(s.cells[2].top, 1100);
    EXPECT_EQ(s.cells[2].right, 3000);
    // The cell shapes: kind 6, text box, the cell's rectangle and borders.
    SlideShape* cellShape = s.cells[0].textShape;
    ASSERT_NE(cellShape, nullptr);
    EXPECT_EQ(cellShape->kind, kShapeKindTableCell);
    EXPECT_EQ(cellShape->flags, kShapeTextBox);
    EXPECT_EQ(cellShape->textBodyPosition, s.cells[0].textBodyPosition);
    ShapeProperties p{};
    ASSERT_EQ(part.ReadShapeProperties(cellShape, &p), kQelOk);
    EXPECT_TRUE(p.shapeFlags & kShapeTableCell);
    EXPECT_TRUE(p.shapeFlags & kShapeXmlTextBody);
    EXPECT_EQ(p.shapeType, 1);
    EXPECT_EQ(p.anchor.left, 1000);
    EXPECT_EQ(p.anchor.bottom, 1100);
    // A cell border packs two things into one entry: the width in value and the colour in mask.
    // FF0000 reads as 0x0000FF there.
    EXPECT_EQ(p.properties[kPropLeftCellBorder].value, 12700u);
    EXPECT_EQ(p.properties[kPropLeftCellBorder].mask, 0x0000FFu);
    EXPECT_EQ(p.properties[kPropRightCellBorder].flags, 0u);
    EXPECT_EQ(p.properties[kPropFillColor].value, 0x00FF00u);
    // Prepared once: a second call adds no shapes.
    ASSERT_EQ(part.PrepareTables(&parent), kQelOk);
    EXPECT_EQ(part.ShapeCount(), 4u);
    {
        // With the shapes freed, the cells' text shapes are gone: fitting refuses, preparing makes new ones.
        TestSlidePart again(Slide(TableFrame(table)));
        ASSERT_EQ(again.ReadTree(), kQelOk);
        FixedMeasurer none;
        EXPECT_EQ(again.FitTableRows(nullptr, &none), generalErrMemoryError);
        ASSERT_EQ(again.PrepareTables(nullptr), kQelOk);
        again.FreeShapes();
        EXPECT_EQ(again.FitTableRows(nullptr, &none), generalErrMemoryError);
        ASSERT_EQ(again.PrepareTables(nullptr), kQelOk);
        EXPECT_EQ(again.ShapeCount(), 3u);
        EXPECT_EQ(again.FitTableRows(nullptr, &none), kQelOk);
    }

    // Row fitting: row 0 needs 100 more than its 100, row 1 nothing; the spare 700 goes to row 0.
    FixedMeasurer measurer;
    // The rows take 300 of the frame's 1000. Cell 2 needs 10 plus its default margins, 28 above
    // and 28 below, which is well inside 200, so its row gets no part of the 700.
    measurer.order = {s.cells[0].textShape, s.cells[1].textShape, s.cells[2].textShape};
    measurer.heights = {150, 200, 10};
    ASSERT_EQ(part.FitTableRows(nullptr, &measurer), kQelOk);
    EXPECT_EQ(measurer.calls, 3u);
    EXPECT_EQ(s.cells[1].textHeight, 200u);
    EXPECT_EQ(s.cells[0].top, 1000);
    EXPECT_EQ(s.cells[0].bottom, 1100 + 700);
    EXPECT_EQ(s.cells[2].top, 1100 + 700);
    EXPECT_EQ(s.cells[2].bottom, 1300 + 700);
    // The text shape has its own copy of the cell's rectangle. It must move along with the cell,
    // or the text would stay at its old place.
    EXPECT_EQ(s.cells[2].textShape->cell.top, 1800);
}

TEST(SlideShapesTest, ATurnedCellsRowHoldsItsLinesBetweenItsLeftAndRightMargins) {
    // Rows of 100 and 200 in a frame of 556: 256 to share by what each row lacks. Row 0's text is turned,
    // so its measure (its longest line, 78) runs along the row between its left and right margins (57 each):
    // it lacks 92. Row 1's 180 across, between top and bottom margins of 28, lacks 36. Counting row 0's
    // top and bottom margins instead would have it lack 34 and take 124.
    const std::string table = "<a:tbl><a:tblGrid><a:gridCol w=\"1587500\"/></a:tblGrid><a:tr h=\"158750\">" +
                              Tc("", "<a:tcPr vert=\"vert270\"/>") + "</a:tr><a:tr h=\"317500\">" +
                              Tc("", "<a:tcPr/>") + "</a:tr></a:tbl>";
    // The height 882650 x 10 / 15875 = 556 leaves 556 - 300 = 256 to share.
    TestSlidePart part(Slide(TableFrame(table, 1587500, 1587500, 1587500, 882650)));
    ASSERT_EQ(part.ReadTree(), kQelOk);
    ASSERT_EQ(part.PrepareTables(nullptr), kQelOk);
    ASSERT_EQ(part.TableCount(), 1u);
    SlideTable& t = part.tables[0];
    ASSERT_EQ(t.cells.size(), 2u);
    FixedMeasurer measurer;
    measurer.order = {t.cells[0].textShape, t.cells[1].textShape};
    measurer.heights = {78, 180};
    ASSERT_EQ(part.FitTableRows(nullptr, &measurer), kQelOk);
    EXPECT_EQ(t.cells[0].top, 1000);
    // The spare height is split in proportion to what is lacking: row 0 gets 256 x 92 / 128 = 184
    // and row 1 gets 256 x 36 / 128 = 72, which together use up the whole 256.
    EXPECT_EQ(t.cells[0].bottom, 1000 + 100 + 184);
    EXPECT_EQ(t.cells[1].top, 1284);
    EXPECT_EQ(t.cells[1].bottom, 1284 + 200 + 72);
}

TEST(SlideShapesTest, ACellsTextIsPlacedByItsCellProperties) {
    // A cell's margins, anchoring and text direction come from its a:tcPr, not from its text body's
    // a:bodyPr; without an anchor the text stands at the top, without margins a tenth of an inch in from the
    // sides and half that from the top and bottom. Of the directions, the quarter turns are kept (East
    // Asian vertical text turned as vert), the others read across.
    struct Case {
        const char* tcPr;
        uint32_t anchor;
        uint32_t left, top, right, bottom;
        PresTextTurn turn = kTextTurnNone;
    } cases[] = {
        {"<a:tcPr/>", 0, 91440, 45720, 91440, 45720},
        {"<a:tcPr anchor=\"ctr\"></a:tcPr>", 1, 91440, 45720, 91440, 45720},
        {"<a:tcPr anchor=\"b\" anchorCtr=\"1\" marL=\"12700\"/>", 5, 12700, 45720, 91440, 45720},
        {"<a:tcPr anchor=\"t\" marL=\"0\" marT=\"12700\" marR=\"25400\" marB=\"38100\"/>", 0, 0, 12700, 25400,
         38100},
        {"<a:tcPr vert=\"vert\"/>", 0, 91440, 45720, 91440, 45720, kTextTurnDown},
        {"<a:tcPr anchor=\"ctr\" vert=\"vert270\"/>", 1, 91440, 45720, 91440, 45720, kTextTurnUp},
        {"<a:tcPr vert=\"eaVert\"></a:tcPr>", 0, 91440, 45720, 91440, 45720, kTextTurnDown},
        {"<a:tcPr vert=\"horz\"/>", 0, 91440, 45720, 91440, 45720},
        {"<a:tcPr vert=\"wordArtVert\"/>", 0, 91440, 45720, 91440, 45720},
        {"<a:tcPr vert=\"Vert270\"/>", 0, 91440, 45720, 91440, 45720},
        {"<a:tcPr vert=\"\"/>", 0, 91440, 45720, 91440, 45720},
    };
    for (const Case& c : cases) {
        // The text body asks for the middle and other insets: the cell's properties win.
        const std::string table = "<a:tbl><a:tblGrid><a:gridCol w=\"1587500\"/></a:tblGrid><a:tr h=\"158750\">"
                                  "<a:tc><a:txBody><a:bodyPr anchor=\"ctr\" lIns=\"5\"/><a:p><a:r><a:t>x</a:t></a:r>"
                                  "</a:p></a:txBody>" + std::string(c.tcPr) + "</a:tc></a:tr></a:tbl>";
        TestSlidePart part(Slide(TableFrame(table)));
        ASSERT_EQ(part.ReadTree(), kQelOk) << c.tcPr;
        ASSERT_EQ(part.PrepareTables(nullptr), kQelOk) << c.tcPr;
        ASSERT_EQ(part.TableCount(), 1u);
        SlideShape* cell = part.tables[0].cells[0].textShape;
        ASSERT_NE(cell, nullptr) << c.tcPr;
        ShapeProperties p{};
        ASSERT_EQ(part.ReadShapeProperties(cell, &p), kQelOk) << c.tcPr;
        EXPECT_TRUE(p.shapeFlags & kShapeXmlTextBody) << c.tcPr;
        // The turn travels in the anchor entry's flags, from bit 16 up, beside the set bit;
        // PresGetTextTurn takes it out again. Code that compares these flags with
        // kShapePropertySet alone would miss a turned cell.
        EXPECT_EQ(p.properties[kPropAnchorText].flags, kShapePropertySet | uint32_t(c.turn) << 16) << c.tcPr;
        EXPECT_EQ(PresGetTextTurn(p.properties[kPropAnchorText]), c.turn) << c.tcPr;
        EXPECT_EQ(p.properties[kPropAnchorText].value, c.anchor) << c.tcPr;
        const struct {
            uint32_t entry;
            uint32_t want;
        } insets[] = {{kPropDxTextLeft, c.left}, {kPropDyTextTop, c.top}, {kPropDxTextRight, c.right},
                      {kPropDyTextBottom, c.bottom}};
        // All four insets must be set even when the cell writes none. An unset entry would leave
        // room for another inset, such as the lIns="5" of the text body.
        for (const auto& inset : insets) {
            EXPECT_EQ(p.properties[inset.entry].flags, kShapePropertySet) << c.tcPr << " entry " << inset.entry;
            EXPECT_EQ(p.properties[inset.entry].value, inset.want) << c.tcPr << " entry " << inset.entry;
        }
    }
}

// The lookup goes by the table's style id. The part's own list begins with a built-in style that
// fills nothing, so an unknown id ends up without fills, although {A} is the default named by the
// part.
TEST(SlideShapesTest, WhichStyleATableGets) {
    // A style part whose first style (after the built-in one) fills every cell and bands rows.
    MemoryPart<DXmlTableStylePart> styles(
        "<a:tblStyleLst xmlns:a=\"a\" def=\"{A}\"><a:tblStyle styleId=\"{A}\"><a:wholeTbl><a:tcStyle><a:fill>"
        "<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl><a:band1H>"
        "<a:tcStyle><a:fill><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:fill></a:tcStyle>"
        "</a:band1H></a:tblStyle></a:tblStyleLst>");
    ASSERT_EQ(styles.Load(), kQelOk);
    ASSERT_EQ(styles.ReadStyleList(), kQelOk);
    StylesParent parent;
    parent.styles = &styles;
    auto rows = [](const std::string& tblPr) {
        return "<a:tbl>" + tblPr + "<a:tblGrid><a:gridCol w=\"15875\"/></a:tblGrid><a:tr h=\"15875\">" + Tc() +
               "</a:tr><a:tr h=\"15875\">" + Tc() + "</a:tr></a:tbl>";
    };
    struct Case {
        const char* what;
        std::string tblPr;
        // These strings are the stored number in hexadecimal, in BBGGRR order: the style's blue,
        // 0000FF, is therefore written FF0000 here.
        const char* fill0; // row 0's fill after styling, "-" for none
        const char* fill1;
    } cases[] = {
        {"an a:tblPr written as an empty element is not read: no options, no style", "<a:tblPr bandRow=\"1\"/>",
         "-", "-"},
        {"bandRow: row 1 takes band1H, row 0 the whole table's fill", "<a:tblPr bandRow=\"1\"><a:tableStyleId>{A}</a:tableStyleId></a:tblPr>",
         "FF0000", "00FF00"},
        {"options off: only the whole table", "<a:tblPr><a:tableStyleId>{A}</a:tableStyleId></a:tblPr>", "FF0000",
         "FF0000"},
        {"an id naming no style: the first style of the part (the built-in one, which fills nothing)",
         "<a:tblPr bandRow=\"1\"><a:tableStyleId>{nothing}</a:tableStyleId></a:tblPr>", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSlidePart part(Slide(TableFrame(rows(c.tblPr))));
        ASSERT_EQ(part.ReadTree(), kQelOk);
        ASSERT_EQ(part.PrepareTables(&parent), kQelOk);
        const SlideTable& t = part.tables.at(0);
        ASSERT_EQ(t.cellCount, 2u);
        // Only the first case has "/>" in its a:tblPr. It asks for bandRow="1", and the flag must
        // stay off all the same.
        if (c.tblPr.find("/>") != std::string::npos)
            EXPECT_FALSE(t.bandRow);
        const char* want[2] = {c.fill0, c.fill1};
        for (uint32_t i = 0; i < 2; ++i) {
            ColorSpec fill = t.cells[i].fill;
            part.ResolveColor(&fill, false);
            // Room for six digits and the ending zero; the resolved colours compared here have 24
            // bits.
            char got[8];
            snprintf(got, sizeof got, "%06X", fill.finalColor);
            EXPECT_EQ(t.cells[i].fillSet ? std::string(got) : std::string("-"), want[i]) << i;
        }
    }
}

// No heights are given, so each text needs just its margins, 56, and fits its row of 100. With no
// row lacking anything, the spare height is split equally instead of by need.
TEST(SlideShapesTest, SpareHeightIsSharedEvenlyWithoutOverflow) {
    const std::string table = "<a:tbl><a:tblGrid><a:gridCol w=\"15875\"/></a:tblGrid><a:tr h=\"158750\">" + Tc() +
                              "</a:tr><a:tr h=\"158750\">" + Tc() + "</a:tr><a:tr h=\"158750\">" + Tc() +
                              "</a:tr></a:tbl>";
    TestSlidePart part(Slide(TableFrame(table, 0, 0, 15875, 476250 + 4762)));
    ASSERT_EQ(part.ReadTree(), kQelOk);
    ASSERT_EQ(part.PrepareTables(nullptr), kQelOk);
    FixedMeasurer measurer;
    ASSERT_EQ(part.FitTableRows(nullptr, &measurer), kQelOk);
    const SlideTable& t = part.tables[0];
    ASSERT_EQ(t.cellCount, 3u);
    // 481012 x 10 / 15875 is a little under 303 and is cut to 302. The two units left over are not
    // handed to any row, so the rows may end slightly short of the frame.
    EXPECT_EQ(SlideTableGetExtraHeight(&part.tables[0]), 2u); // 302 - 300
    // 2 / 3 rows = 0 each (integer division).
    EXPECT_EQ(t.cells[2].bottom, 300);
    TestSlidePart wide(Slide(TableFrame(table, 0, 0, 15875, 476250 + 47625)));
    ASSERT_EQ(wide.ReadTree(), kQelOk);
    ASSERT_EQ(wide.PrepareTables(nullptr), kQelOk);
    ASSERT_EQ(wide.FitTableRows(nullptr, &measurer), kQelOk);
    // 30 spare: 10 to each row.
    EXPECT_EQ(wide.tables[0].cells[0].bottom, 110);
    EXPECT_EQ(wide.tables[0].cells[1].top, 110);
    EXPECT_EQ(wide.tables[0].cells[2].bottom, 330);
}

// This is where the margins decide. The first text, 100, would fit its row without them, no row
// would lack anything, and each would get 100 of the spare 200, putting the first bottom at 200
// instead of 300. The second needs 70 + 10 + 10 = 90 and fits.
TEST(SlideShapesTest, ARowHoldsItsTextWithTheCellsMargins) {
    // Two rows of 100 in a frame of 400: the first cell's text needs its row's 100 and its margins 50
    // above and 50 below, so that row takes the spare 200; the second's text fits inside its margins.
    const std::string table = "<a:tbl><a:tblGrid><a:gridCol w=\"15875\"/></a:tblGrid><a:tr h=\"158750\">" +
                              Tc("", "<a:tcPr marT=\"79375\" marB=\"79375\"/>") +
                              "</a:tr><a:tr h=\"158750\">" +
                              Tc("", "<a:tcPr marT=\"15875\" marB=\"15875\"/>") + "</a:tr></a:tbl>";
    TestSlidePart part(Slide(TableFrame(table, 0, 0, 15875, 635000)));
    ASSERT_EQ(part.ReadTree(), kQelOk);
    ASSERT_EQ(part.PrepareTables(nullptr), kQelOk);
    const SlideTable& t = part.tables[0];
    ASSERT_EQ(t.cellCount, 2u);
    FixedMeasurer measurer;
    measurer.order = {t.cells[0].textShape, t.cells[1].textShape};
    measurer.heights = {100, 70};
    ASSERT_EQ(part.FitTableRows(nullptr, &measurer), kQelOk);
    EXPECT_EQ(t.cells[0].textHeight, 100u); // the text's own height
    EXPECT_EQ(t.cells[0].bottom, 300);
    EXPECT_EQ(t.cells[1].top, 300);
    EXPECT_EQ(t.cells[1].bottom, 400);
}

TEST(SlideShapesTest, HostileTablesStayWithinTheGrid) {
    // 150 columns and 200 rows, one cell spanning 1000 columns and rows.
    std::string table = "<a:tbl><a:tblGrid>";
    for (int c = 0; c < 150; ++c)
        table += "<a:gridCol w=\"15875\"/>";
    table += "</a:tblGrid>";
    for (int r = 0; r < 200; ++r) {
        table += "<a:tr h=\"15875\">";
        // None of the other cells is marked as merged, though the first one's span covers them
        // all. They are still read and counted, which is why the table below has the full number
        // of cells.
        for (int c = 0; c < 150; ++c)
            table += (r == 0 && c == 0) ? "<a:tc gridSpan=\"1000\" rowSpan=\"1000\"/>" : "<a:tc/>";
        table += "</a:tr>";
    }
    table += "</a:tbl>";
    TestSlidePart part(Slide(TableFrame(table)));
    ASSERT_EQ(part.ReadTree(), kQelOk);
    ASSERT_EQ(part.TableCount(), 1u);
    const SlideTable& t = part.tables[0];
    // The grid stops at 100 by 100. Columns and rows beyond that are dropped without an error, and
    // the spans of 1000 are cut to what is left of the grid from the cell's own place.
    EXPECT_EQ(t.cellCount, 100u * 100u);
    EXPECT_EQ(t.lastRowIndex, 99u);
    EXPECT_EQ(t.lastColumnIndex, 99u);
    EXPECT_EQ(t.cells[0].gridSpan, 100u);
    EXPECT_EQ(t.cells[0].rowSpan, 100u);
    for (const SlideTableCell& c : t.cells) {
        // The rule that later steps lean on when they use a span to reach the last row or column
        // of a cell. It is fatal so that one bad cell ends the loop rather than being reported
        // thousands of times.
        ASSERT_LE(c.row + c.rowSpan, 100u);
        ASSERT_LE(c.column + c.gridSpan, 100u);
    }
    ASSERT_EQ(part.PrepareTables(nullptr), kQelOk);
    FixedMeasurer measurer;
    ASSERT_EQ(part.FitTableRows(nullptr, &measurer), kQelOk);
    // The right edge comes from the kept columns, 100 of 10 each, and not from the frame, which is
    // 2000 wide.
    EXPECT_EQ(part.tables[0].cells[0].right, int32_t(part.tables[0].left + 100 * 10));
    EXPECT_EQ(part.ShapeCount(), 100u * 100u);
}

} // namespace

}  // namespace vistrel
