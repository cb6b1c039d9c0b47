// The slide part's load pass (root, colour map, text styles, layout ids, transition, timing), placeholder
// matching, master text styles, built-in level indents, the text index and the bookkeeping of stored
// positions, on small XML parts held in memory.
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// Begins with a space, so it can directly follow the name of the root element.
const char kNs[] = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                   " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                   " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// Builds a whole part around a body. The root attributes follow the namespaces without a
// separator, so they must begin with a space of their own, as in " type=\"obj\"".
std::string Part(const std::string& root, const std::string& rootAttributes, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + root + kNs + rootAttributes + ">" +
           body + "</" + root + ">";
}

// A slide part over XML held in memory. The kind is set in the constructor because Parse checks
// the root element against it. The using declarations at the end let the tests reach the tokenizer
// directly.
struct SlidePart : MemoryPart<DXmlSlidePart> {
    SlidePart(std::string xml, uint32_t partKind) : MemoryPart<DXmlSlidePart>(std::move(xml)) { kind = partKind; }
    // Parse runs only when loading has succeeded, and the first error is the one returned.
    QelError LoadAndParse() {
        if (QelError e = Load())
            return e;
        return Parse();
    }
    // A shape over the text body at the n-th (0-based) txBody of the part, as the load pass leaves it.
    SlideShape* TextShape(uint32_t n, uint32_t flags = 0) {
        // Reads the part again from its first byte, whatever was read before, and returns null
        // when it holds fewer text bodies than asked for.
        XmlToken t{};
        EXPECT_EQ(StartTokenizerAt(0), kQelOk);
        uint32_t seen = 0;
        for (;;) {
            if (Next(&t))
                return nullptr;
            // The count goes up only for a tag that is a text body, because the last operand is
            // evaluated only when the others are true. With n = 1 the first body leaves seen at 1
            // and the second one ends the loop.
            if ((t.kind == kXmlTokenStartTag || t.kind == kXmlTokenEmptyElement) &&
                (XmlTokenNamed(t, "p:txBody") || XmlTokenNamed(t, "a:txBody")) && seen++ == n)
                break;
        }
        auto shape = std::make_unique<SlideShape>();
        SlideShapeInit(shape.get());
        // Both positions are set to the text body, since the enclosing shape element is not
        // tracked here. The index is built from the text body's position.
        shape->textBodyPosition = PartPosition(t);
        shape->elementPosition = PartPosition(t);
        shape->flags = flags;
        // The shape goes behind those the load pass has made. Each shape is an allocation of its
        // own, so the returned pointer stays valid when more are added.
        shapes.push_back(std::move(shape));
        return shapes.back().get();
    }
    using DXmlSlidePart::PartPosition;
    using DXmlSlidePart::StartTokenizerAt;
    using DXmlSlidePart::Next;
};

// Turns the indexed text into something a failure message can show: 13 becomes '|', 11 becomes
// '^', and every unit from 0x80 up is written in hex. Surrogates therefore appear one by one, as
// in <D83D><DE00>.
std::string Text(const SlideShape& s) {
    std::string out;
    for (uint32_t i = 0; i < s.textLength; ++i) {
        const uint16_t c = s.text[i];
        if (c == 13)
            out += "|";
        else if (c == 11)
            out += "^";
        else if (c < 0x80)
            out += char(c);
        else {
            // Four hex digits, two brackets and the terminating zero take 7 bytes.
            char b[8];
            snprintf(b, sizeof b, "<%04X>", c);
            out += b;
        }
    }
    return out;
}

// Wraps paragraphs in one shape with one text body, which TextShape(0) then finds.
std::string Body(const std::string& paragraphs) {
    return "<p:cSld><p:spTree><p:sp><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp></p:spTree></p:cSld>";
}

// ---- The load pass ----

TEST(SlidePartTest, RootAndItsAttributes) {
    // The values are compared after failures as well, so a refused part is expected to keep the
    // defaults: master shapes shown and no layout type.
    struct Case {
        uint32_t kind;
        std::string xml;
        QelError result;
        uint32_t showMaster;
        uint32_t layoutType;
    };
    // "blank" is layout type 0, so 0 cannot stand for a missing type and kSlidePartUnset is
    // needed. A type that is not known, such as "objx", gives the unset value and no error. For
    // showMasterSp a word outside the boolean ones, such as "no", counts as false.
    const Case cases[] = {
        {kSlidePartSlide, Part("p:sld", "", ""), kQelOk, 1, kSlidePartUnset},
        {kSlidePartSlide, Part("p:sld", " showMasterSp=\"0\"", ""), kQelOk, 0, kSlidePartUnset},
        {kSlidePartSlide, Part("p:sld", " showMasterSp=\"1\"", ""), kQelOk, 1, kSlidePartUnset},
        // xsd:boolean: the words mean what they say.
        {kSlidePartSlide, Part("p:sld", " showMasterSp=\"true\"", ""), kQelOk, 1, kSlidePartUnset},
        {kSlidePartSlide, Part("p:sld", " showMasterSp=\"false\"", ""), kQelOk, 0, kSlidePartUnset},
        {kSlidePartSlide, Part("p:sld", " showMasterSp=\"no\"", ""), kQelOk, 0, kSlidePartUnset},
        {kSlidePartLayout, Part("p:sldLayout", " type=\"obj\" preserve=\"1\"", ""), kQelOk, 1, 9},
        {kSlidePartLayout, Part("p:sldLayout", " type=\"vertTx\"", ""), kQelOk, 1, 35},
        {kSlidePartLayout, Part("p:sldLayout", " type=\"objx\"", ""), kQelOk, 1, kSlidePartUnset},
        {kSlidePartLayout, Part("p:sldLayout", " type=\"blank\"", ""), kQelOk, 1, 0},
        // The wrong root for the kind, or none at all.
        {kSlidePartMaster, Part("p:sld", "", ""), ssdmErrFileNotRecognized, 1, kSlidePartUnset},
        {kSlidePartNotes, "", ssdmErrFileNotRecognized, 1, kSlidePartUnset},
        {kSlidePartSlide, "<?xml version=\"1.0\"?><p:sld><p:cSld>", ssdmErrInvalidXml, 1, kSlidePartUnset},
        // A kind outside the four reads as a slide.
        {7, Part("p:sld", "", ""), kQelOk, 1, kSlidePartUnset},
    };
    for (const Case& c : cases) {
        SlidePart part(c.xml, c.kind);
        EXPECT_EQ(part.LoadAndParse(), c.result) << c.xml;
        EXPECT_EQ(part.showMasterShapes, c.showMaster) << c.xml;
        EXPECT_EQ(part.layoutType, c.layoutType) << c.xml;
    }
}

TEST(SlidePartTest, ParsingAgainReadsTheSameOnce) {
    // A master with one shape and one layout id, since both are gathered into lists that a second
    // pass could make longer.
    SlidePart master(Part("p:sldMaster", "",
                          "<p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr>"
                          "<p:ph type=\"title\"/></p:nvPr></p:nvSpPr></p:sp></p:spTree></p:cSld>"
                          "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"),
                     kSlidePartMaster);
    ASSERT_EQ(master.LoadAndParse(), kQelOk);
    // The second pass must start its lists afresh. If it appended to the first pass's results,
    // both counts would be 2.
    ASSERT_EQ(master.Parse(), kQelOk);
    EXPECT_EQ(master.ShapeCount(), 1u);
    EXPECT_EQ(master.layoutIds.size(), 1u);
}

TEST(SlidePartTest, RootNames) {
    // The names hang on the kind alone, so the parts here have no XML at all. Kinds outside 1 to
    // 4, here 0 and 9, fall back to the slide's root.
    const std::pair<uint32_t, const char*> names[] = {
        {1, "p:sld"}, {2, "p:sldMaster"}, {3, "p:sldLayout"}, {4, "p:notes"}, {0, "p:sld"}, {9, "p:sld"}};
    for (auto [k, name] : names) {
        DXmlSlidePart part;
        part.kind = k;
        EXPECT_STREQ(part.GetRootName(), name);
    }
}

TEST(SlidePartTest, ColourMap) {
    struct Case {
        const char* body;
        // In the first case bg1="lt1" gives the pair {7, 13}: bg1 is slot 7 and lt1 is value 13.
        // With bg1="dk1" the same slot holds 16.
        std::vector<std::pair<uint32_t, uint32_t>> slots; // slot, value; every other slot 0
        uint8_t master;
    };
    // The cases cover the map written on the part itself and the override element, whose first
    // child decides between the master's mapping and its own. The result is either slots or the
    // master flag, never both.
    const Case cases[] = {
        {"<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
         "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
         "folHlink=\"folHlink\"/>",
         {{7, 13}, {11, 16}, {8, 14}, {12, 17}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {10, 10}, {9, 9}},
         0},
        // Written with an end tag the element maps nothing.
        {"<p:clrMap bg1=\"dk1\"></p:clrMap>", {}, 0},
        // A name outside the twelve has no slot: it does not take accent1's.
        {"<p:clrMap bg1=\"dk1\" extra=\"dk2\" accent10=\"lt2\"/>", {{7, 16}}, 0},
        {"<p:clrMapOvr><a:overrideClrMapping bg1=\"dk1\" tx1=\"lt1\"/></p:clrMapOvr>", {{7, 16}, {11, 13}}, 0},
        {"<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>", {}, 1},
        // Only the first child counts.
        {"<p:clrMapOvr><a:masterClrMapping/><a:overrideClrMapping bg1=\"dk1\"/></p:clrMapOvr>", {}, 1},
        {"<p:clrMapOvr><a:overrideClrMapping bg1=\"dk2\"></a:overrideClrMapping><a:masterClrMapping/>"
         "</p:clrMapOvr>",
         {{7, 17}},
         0},
    };
    for (const Case& c : cases) {
        SlidePart part(Part("p:sld", "", c.body), kSlidePartSlide);
        ASSERT_EQ(part.LoadAndParse(), kQelOk) << c.body;
        // Starts with zeros and then takes the listed pairs, so the loop over all slots also finds
        // a value written into a slot it does not belong to.
        uint32_t expected[kColorMapEntries] = {};
        for (auto [slot, value] : c.slots)
            expected[slot] = value;
        for (uint32_t slot = 0; slot < kColorMapEntries; ++slot)
            EXPECT_EQ(part.GetColorMap()[slot], expected[slot]) << c.body << " slot " << slot;
        EXPECT_EQ(part.UsesMasterColorMapping(), c.master != 0) << c.body;
    }
    // Slot 0 is left out of the copy: a holds 100 there, but b keeps its 0, while slots 1 and up
    // arrive as 101, 102 and so on.
    DXmlSlidePart a, b;
    for (uint32_t slot = 0; slot < kColorMapEntries; ++slot)
        a.ColorMap()[slot] = 100 + slot;
    b.CopyColorMap(a.GetColorMap());
    EXPECT_EQ(b.GetColorMap()[0], 0u);
    for (uint32_t slot = 1; slot < kColorMapEntries; ++slot)
        EXPECT_EQ(b.GetColorMap()[slot], 100 + slot);
}

TEST(SlidePartTest, PositionsAndValuesOfTheRootsChildren) {
    // The same children are given to a slide and to a layout, so the difference in the timing
    // position comes from the kind alone.
    const std::string body = "<p:cSld/><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
                             "<p:transition spd=\"slow\" advTm=\"2500\"/><p:timing><p:tnLst/></p:timing>";
    SlidePart slide(Part("p:sld", "", body), kSlidePartSlide);
    ASSERT_EQ(slide.LoadAndParse(), kQelOk);
    EXPECT_EQ(slide.advanceTime, 2500u);
    // Stored positions are byte offsets of an element's opening bracket in the part, which is what
    // a search in the raw data returns.
    EXPECT_EQ(slide.timingPosition, slide.stream.data.find("<p:timing>"));
    // Only a slide keeps its timing.
    SlidePart layout(Part("p:sldLayout", "", body), kSlidePartLayout);
    ASSERT_EQ(layout.LoadAndParse(), kQelOk);
    EXPECT_EQ(layout.timingPosition, kSlidePartUnset);
    // A transition without advTm leaves the time unset, which differs from an advance after 0.
    SlidePart none(Part("p:sld", "", "<p:transition><p:fade/></p:transition>"), kSlidePartSlide);
    ASSERT_EQ(none.LoadAndParse(), kQelOk);
    EXPECT_EQ(none.advanceTime, kSlidePartUnset);

    const std::string styles = "<p:txStyles><p:titleStyle><a:lvl1pPr algn=\"ctr\"/></p:titleStyle>"
                               "<p:bodyStyle><a:lvl1pPr marL=\"342900\"/><a:lvl2pPr marL=\"742950\"/></p:bodyStyle>"
                               "<p:otherStyle/></p:txStyles>";
    // The three style positions are kept during the load pass, and the levels inside are read
    // later on request. An empty element such as <p:otherStyle/> has a position too.
    SlidePart master(Part("p:sldMaster", "", "<p:cSld/><p:clrMap bg1=\"lt1\"/>" + styles), kSlidePartMaster);
    ASSERT_EQ(master.LoadAndParse(), kQelOk);
    EXPECT_EQ(master.titleStylePosition, master.stream.data.find("<p:titleStyle>"));
    EXPECT_EQ(master.bodyStylePosition, master.stream.data.find("<p:bodyStyle>"));
    EXPECT_EQ(master.otherStylePosition, master.stream.data.find("<p:otherStyle/>"));
}

TEST(SlidePartTest, LayoutIdList) {
    struct Case {
        const char* list;
        QelError result;
        std::vector<std::pair<uint32_t, const char*>> entries;
    };
    // The decimal 2147483649 is 0x80000001, inside the range that begins at 0x80000000, while 256
    // lies below it and makes the part invalid. Entries without an id are numbered from 0xC0000001
    // up. A missing r:id and an empty one are refused alike, because the layout could not be found
    // without it.
    const Case cases[] = {
        {"<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/><p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/>",
         kQelOk,
         {{0x80000001u, "rId1"}, {0x80000002u, "rId2"}}},
        // Without an id the entry takes the next synthetic one.
        {"<p:sldLayoutId r:id=\"rId1\"/><p:sldLayoutId r:id=\"rId2\"></p:sldLayoutId>",
         kQelOk,
         {{0xC0000001u, "rId1"}, {0xC0000002u, "rId2"}}},
        {"<p:sldLayoutId id=\"256\" r:id=\"rId1\"/>", ssdmErrInvalidXml, {}},
        {"<p:sldLayoutId id=\"2147483649\"/>", ssdmErrInvalidXml, {}},
        {"<p:sldLayoutId id=\"2147483649\" r:id=\"\"/>", ssdmErrInvalidXml, {}},
    };
    for (const Case& c : cases) {
        SlidePart master(Part("p:sldMaster", "", std::string("<p:sldLayoutIdLst>") + c.list + "</p:sldLayoutIdLst>"),
                         kSlidePartMaster);
        EXPECT_EQ(master.LoadAndParse(), c.result) << c.list;
        // After an expected failure the list is not looked at, since its contents are not
        // specified.
        if (c.result)
            continue;
        ASSERT_EQ(master.layoutIds.size(), c.entries.size()) << c.list;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(master.layoutIds[i].id, c.entries[i].first);
            EXPECT_EQ(master.layoutIds[i].relationshipId, c.entries[i].second);
        }
    }
    // A slide passes the list over.
    SlidePart slide(Part("p:sld", "", "<p:sldLayoutIdLst><p:sldLayoutId id=\"1\"/></p:sldLayoutIdLst>"),
                    kSlidePartSlide);
    // The id 1 would make a master invalid, so success here shows that the entries are not even
    // checked in a slide.
    EXPECT_EQ(slide.LoadAndParse(), kQelOk);
    EXPECT_TRUE(slide.layoutIds.empty());
    // A master without layouts has none for a new slide.
    std::string name;
    // The part asked here is the slide from above: its layout list is empty, and that alone gives
    // the error.
    EXPECT_EQ(slide.ChooseLayoutForNewSlide(&name), ssdmErrNoLayoutForNewSlide);
}

TEST(SlidePartTest, HostileParts) {
    // Entities declared in the part are refused before any is expanded.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE p:sld [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><p:sld" + std::string(kNs) +
        "><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>&c;</a:t></a:r></a:p></p:txBody></p:sp></p:spTree>"
        "</p:cSld></p:sld>";
    SlidePart bomb(laughs, kSlidePartSlide);
    EXPECT_EQ(bomb.LoadAndParse(), ssdmErrInvalidXml);
    // Deep nesting anywhere in the part ends the pass with an error, not a deep recursion.
    std::string deep;
    // The groups are only opened, 100000 of them. Handling each level by a recursive call would
    // use up the stack long before the end of the input.
    for (int i = 0; i < 100000; ++i)
        deep += "<p:grpSp>";
    SlidePart nested(Part("p:sld", "", "<p:cSld><p:spTree>" + deep), kSlidePartSlide);
    EXPECT_EQ(nested.LoadAndParse(), ssdmErrInvalidXml);
    // Groups within the bound load, each inside the one before; past it the part is refused.
    for (int depth : {200, 300}) {
        // Each group gets its own id, 10 for the outermost and one more for each level, so the
        // parent links can be checked below.
        std::string groups, ends;
        for (int i = 0; i < depth; ++i) {
            groups += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(i + 10) + "\" name=\"g\"/></p:nvGrpSpPr>";
            ends += "</p:grpSp>";
        }
        SlidePart part(Part("p:sld", "", "<p:cSld><p:spTree>" + groups + ends + "</p:spTree></p:cSld>"),
                       kSlidePartSlide);
        // The expected result is taken from the constant, so the test keeps to the bound the
        // reader itself uses.
        if (depth > int(kSlideMaxGroupDepth)) {
            EXPECT_EQ(part.LoadAndParse(), ssdmErrInvalidXml);
            continue;
        }
        ASSERT_EQ(part.LoadAndParse(), kQelOk);
        // Every group becomes a shape in the list, the outer one before the inner one.
        ASSERT_EQ(part.ShapeCount(), uint32_t(depth));
        EXPECT_EQ(part.Shape(0)->parentGroup, kSlideShapeUnset);
        // A shape names its parent by id, not by list index. Shape i has the id i + 10, so its
        // parent has i + 9: shape 1 points to the id 10.
        for (int i = 1; i < depth; ++i)
            ASSERT_EQ(part.Shape(uint32_t(i))->parentGroup, uint32_t(i + 9));
    }
    // Elements the reader does not know have to be skipped with their contents, and that skipping
    // needs a bound on nesting as well.
    std::string deepOther;
    for (int i = 0; i < 100000; ++i)
        deepOther += "<p:x>";
    SlidePart other(Part("p:sld", "", deepOther), kSlidePartSlide);
    EXPECT_EQ(other.LoadAndParse(), ssdmErrInvalidXml);
}

// ---- Placeholders, styles and layouts ----

TEST(SlidePartTest, PlaceholderTypeMatches) {
    // The types a body or subtitle placeholder can stand in for. Left out are 3, 5, 6, 7, 12 and
    // 15: the two titles, date, footer, header and slide number.
    const uint32_t bodyServes[] = {0, 1, 2, 4, 8, 9, 10, 11, 13, 14};
    for (uint32_t candidate = 0; candidate <= 15; ++candidate)
        for (uint32_t wanted = 0; wanted <= 15; ++wanted) {
            // Equal types match unless one of the two rules below replaces this. The rules look at
            // the candidate, so the relation has a direction: a wanted picture matches a body
            // candidate, but a wanted body does not match a picture.
            bool expected = wanted == candidate;
            if (candidate == kPhBody || candidate == kPhSubTitle)
                expected = std::find(std::begin(bodyServes), std::end(bodyServes), wanted) != std::end(bodyServes);
            if (candidate == kPhTitle || candidate == kPhCtrTitle)
                expected = wanted == kPhTitle || wanted == kPhCtrTitle;
            EXPECT_EQ(DXmlSlidePart::PlaceholderTypeMatches(wanted, candidate), expected)
                << wanted << " " << candidate;
        }
}

// Parts whose shapes are set up by hand, as the shape reader leaves them.
void AddPlaceholder(DXmlSlidePart* part, uint32_t id, uint32_t type, uint32_t idx) {
    auto s = std::make_unique<SlideShape>();
    SlideShapeInit(s.get());
    s->id = id;
    // Without this flag the shape is not a candidate for FindPlaceholder, as the last part of that
    // test shows.
    s->flags = kShapePlaceholder;
    s->placeholderType = type;
    s->placeholderIndex = idx;
    part->shapes.push_back(std::move(s));
}

// The parts are filled by hand and hold no XML, so only the search is tested. Each kind has its
// own rule: a master matches by type, a layout and a slide by index, and a slide alone reports an
// error when nothing is found.
TEST(SlidePartTest, FindPlaceholder) {
    DXmlSlidePart master;
    master.kind = kSlidePartMaster;
    AddPlaceholder(&master, 2, kPhTitle, 0);
    AddPlaceholder(&master, 3, kPhBody, 1);
    AddPlaceholder(&master, 4, kPhDt, 2);
    AddPlaceholder(&master, 5, kPhSldNum, 4);
    DXmlSlidePart layout;
    layout.kind = kSlidePartLayout;
    AddPlaceholder(&layout, 7, kPhCtrTitle, 0);
    AddPlaceholder(&layout, 8, kPhSubTitle, 1);
    AddPlaceholder(&layout, 9, kPhDt, 10);
    DXmlSlidePart slide;
    slide.kind = kSlidePartSlide;
    AddPlaceholder(&slide, 12, kPhBody, 3);
    struct Case {
        DXmlSlidePart* part;
        uint32_t idx, type;
        QelError result;
        uint32_t id; // 0: none
    };
    // Some cases traced: in the master a picture finds shape 3, the body, which may serve for it.
    // In the layout index 0 finds the centred title although a body is asked for, because the type
    // plays no part. In the slide index 3 finds shape 12 in the same way.
    const Case cases[] = {
        {&master, 99, kPhCtrTitle, kQelOk, 2}, // a master matches by type alone
        {&master, 0, kPhTitle, kQelOk, 2},
        {&master, 0, kPhObj, kQelOk, 3},
        {&master, 0, kPhPic, kQelOk, 3},
        {&master, 0, kPhDt, kQelOk, 4},
        {&master, 0, kPhFtr, kQelOk, 0}, // nothing found in a master is no error
        {&layout, 0, kPhBody, kQelOk, 7}, // a layout by idx alone: no idx matches idx 0
        {&layout, 1, kPhTitle, kQelOk, 8},
        {&layout, 10, kPhBody, kQelOk, 9},
        {&layout, 11, kPhBody, kQelOk, 0},
        {&slide, 3, kPhTitle, kQelOk, 12},
        {&slide, 4, kPhBody, ssdmErrXmlShapeNotFound, 0},
    };
    for (const Case& c : cases) {
        // The pointer starts out neither null nor valid, so a search without a result must set it
        // to null itself. If it were left alone, reading the id below would fail.
        SlideShape* found = reinterpret_cast<SlideShape*>(1);
        EXPECT_EQ(c.part->FindPlaceholder(c.idx, c.type, &found), c.result) << c.idx << " " << c.type;
        EXPECT_EQ(found ? found->id : 0u, c.id) << c.part->kind << " " << c.idx << " " << c.type;
    }
    // Non-placeholders are never found.
    DXmlSlidePart plain;
    plain.kind = kSlidePartLayout;
    AddPlaceholder(&plain, 1, kPhBody, 0);
    // Type and index would match, so the missing flag is all that keeps this shape from being
    // found.
    plain.shapes[0]->flags = 0;
    SlideShape* found = nullptr;
    EXPECT_EQ(plain.FindPlaceholder(0, kPhBody, &found), kQelOk);
    EXPECT_EQ(found, nullptr);
}

TEST(SlidePartTest, PlaceholderVocabulary) {
    SlideShape s;
    SlideShapeInit(&s);
    s.placeholderType = 0;
    // The place of a name in this list is its type number, so "body" is 0 and "title" is 15. The
    // list is in alphabetical order without regard to case.
    const char* names[] = {"body", "chart", "clipArt", "ctrTitle", "dgm",    "dt",       "ftr", "hdr",
                           "media", "obj", "pic",     "sldImg",   "sldNum", "subTitle", "tbl", "title"};
    for (uint32_t i = 0; i < 16; ++i) {
        SlideShapeSetPlaceholderType(&s, names[i]);
        EXPECT_EQ(s.placeholderType, i);
    }
    SlideShapeSetPlaceholderType(&s, "Title");
    EXPECT_EQ(s.placeholderType, 15u);
    SlideShapeSetPlaceholderSize(&s, "half");
    EXPECT_EQ(s.placeholderSize, 1u);
    SlideShapeSetPlaceholderSize(&s, "quarter");
    EXPECT_EQ(s.placeholderSize, 2u);
    // A size that is not known leaves the last one in place, here the 2 of "quarter".
    SlideShapeSetPlaceholderSize(&s, "big");
    EXPECT_EQ(s.placeholderSize, 2u);
    SlideShapeSetPlaceholderSize(&s, "full");
    EXPECT_EQ(s.placeholderSize, 0u);
}

TEST(SlidePartTest, MasterTextStyles) {
    const std::string styles =
        "<p:txStyles><p:titleStyle><a:lvl1pPr marL=\"0\" algn=\"ctr\"><a:defRPr sz=\"4400\" b=\"1\"/></a:lvl1pPr>"
        "</p:titleStyle><p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:defRPr sz=\"3200\"/>"
        "</a:lvl1pPr><a:lvl2pPr marL=\"742950\"><a:defRPr sz=\"2800\"/></a:lvl2pPr></p:bodyStyle></p:txStyles>";
    SlidePart master(Part("p:sldMaster", "", styles), kSlidePartMaster);
    ASSERT_EQ(master.LoadAndParse(), kQelOk);
    ParagraphProperties p{};
    CharacterProperties c{};
    // Levels count from 0 while the element names count from 1, so level 1 is a:lvl2pPr. Its sz of
    // 2800 is in hundredths of a point and arrives as 28.
    ASSERT_EQ(master.GetBodyStyleLevel(1, &p, &c), kQelOk);
    EXPECT_EQ(ParagraphXmlMarginEmu(p), 742950);
    EXPECT_EQ(c.fontSize, 28);
    // Only the level asked for has been read and remembered; the one before it is still not
    // loaded.
    EXPECT_EQ(master.bodyStyleLevels[1].loaded, 1u);
    EXPECT_EQ(master.bodyStyleLevels[0].loaded, 0u);
    // Either half of the answer may be left out by passing null.
    ASSERT_EQ(master.GetBodyStyleLevel(0, &p, nullptr), kQelOk);
    EXPECT_EQ(ParagraphXmlMarginEmu(p), 342900);
    ASSERT_EQ(master.GetTitleStyleLevel(0, &p, &c), kQelOk);
    EXPECT_EQ(c.fontSize, 44);
    // The valid levels are 0 to 8, so 9 is refused when the part has a title style.
    EXPECT_EQ(master.GetTitleStyleLevel(9, &p, &c), ssdmErrInvalidStyleIndex);
    // The cache answers from memory once loaded, even when the bytes have moved on.
    master.stream.data.replace(master.stream.data.find("2800"), 4, "1000");
    // The bytes were replaced by the same number of bytes, so a fresh read from the stored
    // position would work and give 10. Getting 28 shows that the remembered level was used.
    ASSERT_EQ(master.GetBodyStyleLevel(1, &p, &c), kQelOk);
    EXPECT_EQ(c.fontSize, 28);
    // A part without styles answers nothing and leaves the records alone.
    SlidePart plain(Part("p:sldMaster", "", ""), kSlidePartMaster);
    ASSERT_EQ(plain.LoadAndParse(), kQelOk);
    c.fontSize = 77;
    // With no style to read the call succeeds before the level is checked, so even 12 is no error
    // here.
    EXPECT_EQ(plain.GetTitleStyleLevel(12, &p, &c), kQelOk);
    EXPECT_EQ(c.fontSize, 77);
}

TEST(SlidePartTest, DefaultLevelIndents) {
    // The first two steps are 400050 and the later ones 457200, half an inch. The tenth entry is
    // for a level past the last one, which gets a margin of 0 and the second scheme.
    const int32_t margins[] = {514350, 914400, 1314450, 1771650, 2228850, 2686050, 3143250, 3600450, 4057650, 0};
    const char* schemes[] = {"arabicPeriod",   "alphaLcPeriod",   "romanLcPeriod",   "arabicParenR",
                             "alphaLcParenR",  "romanLcParenR",   "arabicParenBoth", "alphaLcParenBoth",
                             "romanLcParenBoth", "alphaLcPeriod"};
    for (uint32_t level = 0; level < 10; ++level) {
        ParagraphProperties p{};
        // Every flag is set beforehand, so the check for 0 shows that the call clears the record
        // and does not merely leave it as it was.
        p.flags = 0xFFFF;
        DXmlSlidePart::DefaultLevelIndents(level, &p);
        EXPECT_EQ(p.flags, 0u);
        EXPECT_EQ(ParagraphXmlMarginEmu(p), margins[level]) << level;
        // The indent is negative, so the first line hangs to the left of the margin. At level 0
        // the two cancel out: 514350 - 514350 puts the number at 0.
        EXPECT_EQ(ParagraphXmlIndentEmu(p), -514350) << level;
        // The level is numbered, but no start value is given.
        EXPECT_EQ(ParagraphXmlAutoNumber(p) & (kParaXmlNumbered | kParaXmlStartGiven), kParaXmlNumbered);
        char name[32];
        ASSERT_EQ(AutoNumberSchemeName(p, name, sizeof name), kQelOk);
        EXPECT_STREQ(name, schemes[level]) << level;
    }
}

// ---- The text index ----

struct IndexCase {
    const char* paragraphs;
    const char* text; // '|' paragraph mark, '^' line break, <XXXX> other units
    // Starts count UTF-16 units from the beginning of the shape's text and include the paragraph
    // marks before them.
    std::vector<std::pair<uint32_t, uint32_t>> paragraphStarts; // start, level
    std::vector<uint32_t> runStarts;
};

TEST(SlidePartTest, TextIndex) {
    // In "Ab||" the first paragraph takes positions 0 to 2 with its mark, so the second starts at
    // 3. A paragraph without runs still gets one run, which holds its mark. In "a^b|" the break is
    // a run of its own, which gives the starts 0, 1 and 2.
    const IndexCase cases[] = {
        {"", "", {}, {}},
        {"<a:p/>", "|", {{0, 0}}, {0}},
        {"<a:p></a:p>", "|", {{0, 0}}, {0}},
        {"<a:p><a:r><a:t>Ab</a:t></a:r></a:p><a:p/>", "Ab||", {{0, 0}, {3, 0}}, {0, 3}},
        {"<a:p><a:pPr lvl=\"2\"/><a:r><a:t>x</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>yz</a:t></a:r></a:p>",
         "xyz|",
         {{0, 2}},
         {0, 1}},
        // Entities, and a character above U+FFFF as its surrogate pair (two positions).
        {"<a:p><a:r><a:t>&lt;b&gt;&amp;&#x1F600;</a:t></a:r></a:p>", "<b>&<D83D><DE00>|", {{0, 0}}, {0}},
        {"<a:p><a:r><a:t>\xF0\x9F\x98\x80!</a:t></a:r></a:p>", "<D83D><DE00>!|", {{0, 0}}, {0}},
        {"<a:p><a:r><a:t>\xC3\xA9\xE2\x82\xAC</a:t></a:r></a:p>", "<00E9><20AC>|", {{0, 0}}, {0}},
        // Runs without characters are not recorded.
        {"<a:p><a:r><a:rPr/><a:t></a:t></a:r><a:r><a:rPr/></a:r><a:r><a:t/></a:r><a:r><a:t>q</a:t></a:r></a:p>",
         "q|",
         {{0, 0}},
         {0}},
        // A line break is a character of its own run.
        {"<a:p><a:r><a:t>a</a:t></a:r><a:br><a:rPr i=\"1\"/></a:br><a:r><a:t>b</a:t></a:r></a:p>",
         "a^b|",
         {{0, 0}},
         {0, 1, 2}},
        {"<a:p><a:br/></a:p><a:p><a:pPr lvl=\"1\"></a:pPr><a:r><a:t>c</a:t></a:r><a:endParaRPr/></a:p>",
         "^|c|",
         {{0, 0}, {2, 1}},
         {0, 2}}, // the mark belongs to the last run of its paragraph
        // Fields and other elements are passed over.
        {"<a:p><a:fld id=\"x\" type=\"slidenum\"><a:t>7</a:t></a:fld><a:r><a:t>d</a:t></a:r></a:p>",
         "d|",
         {{0, 0}},
         {0}},
    };
    for (const IndexCase& c : cases) {
        SlidePart part(Part("p:sld", "", Body(c.paragraphs)), kSlidePartSlide);
        ASSERT_EQ(part.LoadAndParse(), kQelOk) << c.paragraphs;
        SlideShape* s = part.TextShape(0);
        ASSERT_NE(s, nullptr);
        // The index is built from the text body's stored position in the part's bytes, so the load
        // pass has to come first.
        ASSERT_EQ(part.ReindexText(s), kQelOk) << c.paragraphs;
        EXPECT_EQ(Text(*s), c.text) << c.paragraphs;
        ASSERT_EQ(s->paragraphCount, c.paragraphStarts.size()) << c.paragraphs;
        for (size_t i = 0; i < c.paragraphStarts.size(); ++i) {
            EXPECT_EQ(s->paragraphs[i].start, c.paragraphStarts[i].first) << c.paragraphs << " " << i;
            EXPECT_EQ(s->paragraphs[i].level, c.paragraphStarts[i].second) << c.paragraphs << " " << i;
        }
        ASSERT_EQ(s->runCount, c.runStarts.size()) << c.paragraphs;
        for (size_t i = 0; i < c.runStarts.size(); ++i)
            EXPECT_EQ(s->runs[i].start, c.runStarts[i]) << c.paragraphs << " " << i;
        // One unit past the counted length holds a zero. A shape without paragraphs has no text to
        // end, so it is left out.
        if (s->textLength)
            EXPECT_EQ(s->text[s->textLength], 0);
    }
}

TEST(SlidePartTest, TextIndexPositions) {
    // The text has a run with properties, a break with its own, a run without any, and a second
    // paragraph whose a:rPr has an end tag. The units are A0 b1 break2 c3 mark4 d5 mark6.
    const std::string paragraphs =
        "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en\" b=\"1\"/><a:t>Ab</a:t></a:r><a:br><a:rPr i=\"1\"/></a:br>"
        "<a:r><a:t>c</a:t></a:r></a:p><a:p><a:r><a:rPr sz=\"1800\"></a:rPr><a:t>d</a:t></a:r></a:p>";
    SlidePart part(Part("p:sld", "",
                        "<p:cSld><p:spTree><p:sp><p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr marL=\"1\"/></a:lstStyle>" +
                            paragraphs + "</p:txBody></p:sp></p:spTree></p:cSld>"),
                   kSlidePartSlide);
    ASSERT_EQ(part.LoadAndParse(), kQelOk);
    SlideShape* s = part.TextShape(0);
    std::vector<uint16_t> copy;
    uint32_t length = 0;
    // No index has been built yet, so the request builds it. The copy has 8 units for a length of
    // 7, because the terminating zero is included.
    ASSERT_EQ(part.GetShapeText(s, &copy, &length), kQelOk);
    ASSERT_EQ(length, 7u); // "Ab", 11, "c", 13, "d", 13
    ASSERT_EQ(copy.size(), 8u);
    EXPECT_EQ(copy[2], 11);
    EXPECT_EQ(copy[7], 0);
    // Positions are checked by searching the part's own bytes, so changes to the text above need
    // no recounting of offsets.
    const std::string& x = part.stream.data;
    EXPECT_EQ(s->listStylePosition, x.find("<a:lstStyle>"));
    ASSERT_EQ(s->paragraphCount, 2u);
    // A paragraph's position is that of its a:pPr, not of the a:p around it, and it stays unset
    // when the paragraph has none. Runs do the same with a:rPr.
    EXPECT_EQ(s->paragraphs[0].position, x.find("<a:pPr algn"));
    EXPECT_EQ(s->paragraphs[1].position, kSlideShapeUnset);
    ASSERT_EQ(s->runCount, 4u);
    EXPECT_EQ(s->runs[0].position, x.find("<a:rPr lang"));
    EXPECT_EQ(s->runs[1].position, x.find("<a:rPr i="));
    EXPECT_EQ(s->runs[2].position, kSlideShapeUnset); // "c" and the paragraph's mark
    EXPECT_EQ(s->runs[3].start, 5u);
    EXPECT_EQ(s->runs[3].position, x.find("<a:rPr sz"));

    // The results start with values that are not expected, so an output left unwritten does not
    // pass by accident.
    uint32_t level = 9, start = 9, end = 9, index = 9;
    ASSERT_EQ(part.GetParagraphInfo(s, 1, &level, &start, &end), kQelOk);
    EXPECT_EQ(start, 5u);
    // The end is exclusive and includes the mark: the second paragraph holds units 5 and 6.
    EXPECT_EQ(end, 7u);
    level = start = end = 77;
    // A paragraph that does not exist is no error, and the results keep what they had. A caller
    // that needs to know must check the count or set the values beforehand.
    EXPECT_EQ(part.GetParagraphInfo(s, 2, &level, &start, &end), kQelOk);
    EXPECT_EQ(start, 77u);
    // Position 4 is the first paragraph's own mark and still belongs to it. Position 7 is the
    // length of the text and lies in no paragraph.
    ASSERT_EQ(part.FindParagraphAt(s, 4, &index), kQelOk);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(part.FindParagraphAt(s, 7, &index), ssdmErrXmlShapeNotFound);
    ASSERT_EQ(part.GetRunBounds(s, 1, &start, &end), kQelOk);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 3u);
    // The last run of a paragraph reaches over the mark, so it ends at 7 and not at 6.
    ASSERT_EQ(part.GetRunBounds(s, 3, &start, &end), kQelOk);
    EXPECT_EQ(end, 7u);

    ParagraphProperties pp{};
    CharacterProperties cp{};
    ASSERT_EQ(part.ReadParagraphProperties(s, 0, &pp, &cp), kQelOk);
    EXPECT_NE(pp.flags, 0u);
    // The record is emptied before each read so that values left from the one before cannot
    // satisfy the check.
    cp = CharacterProperties{};
    ASSERT_EQ(part.ReadRunProperties(s, 3, &cp), kQelOk);
    EXPECT_EQ(cp.fontSize, 18);
    cp = CharacterProperties{};
    ASSERT_EQ(part.ReadRunProperties(s, 2, &cp), kQelOk); // no a:rPr: nothing
    EXPECT_EQ(cp.flags, 0u);
    // The level is taken from the list style in the shape itself, whose marL of 1 cannot be
    // mistaken for a built-in margin.
    pp = ParagraphProperties{};
    ASSERT_EQ(part.ReadShapeListStyleLevel(s, 0, &pp, &cp), kQelOk);
    EXPECT_EQ(ParagraphXmlMarginEmu(pp), 1);
}

TEST(SlidePartTest, PromptTextOfMasterAndLayoutPlaceholders) {
    const std::string body = Body("<a:p><a:r><a:t>Click to edit</a:t></a:r></a:p>");
    for (uint32_t k : {kSlidePartMaster, kSlidePartLayout, kSlidePartSlide, kSlidePartNotes}) {
        // Indexed by kind, 1 to 4, with an unused entry at 0.
        const char* roots[] = {"", "p:sld", "p:sldMaster", "p:sldLayout", "p:notes"};
        SlidePart part(Part(roots[k], "", body), k);
        ASSERT_EQ(part.LoadAndParse(), kQelOk);
        // Two shapes are laid over the same text body and differ only in their flags, so any
        // difference in the result comes from the placeholder flag.
        SlideShape* placeholder = part.TextShape(0, kShapePlaceholder);
        SlideShape* textBox = part.TextShape(0, kShapeTextBox);
        ASSERT_EQ(part.ReindexText(placeholder), kQelOk);
        ASSERT_EQ(part.ReindexText(textBox), kQelOk);
        // Placeholder text in a master or layout is a prompt and not content, so it is indexed as
        // empty. The length is 0 and not unset: the index was built. Elsewhere "Click to edit"
        // gives 13 units and a mark, 14 in all.
        const bool prompt = k == kSlidePartMaster || k == kSlidePartLayout;
        EXPECT_EQ(placeholder->textLength, prompt ? 0u : 14u) << k;
        EXPECT_EQ(placeholder->paragraphCount, prompt ? 0u : 1u) << k;
        EXPECT_EQ(textBox->textLength, 14u) << k;
    }
}

TEST(SlidePartTest, TextThatIsNoUtf8LeavesNoIndex) {
    const char* broken[] = {
        "<a:p><a:r><a:t>ok\x80</a:t></a:r></a:p>",         // a continuation byte where a character starts
        "<a:p><a:r><a:t>ok\xE2\x82</a:t></a:r></a:p>",     // cut off by the end of the text
        "<a:p><a:r><a:t>ok\xFF</a:t></a:r></a:p>",         // never a lead byte
        "<a:p><a:r><a:t>ok\xC3(</a:t></a:r></a:p>",        // a lead byte without its continuation
        "<a:p><a:r><a:t>ok</a:t></a:r></a:p><a:p><a:r><a:t>\xF0\x9F\x98</a:t></a:r></a:p>",
    };
    for (const char* paragraphs : broken) {
        SlidePart part(Part("p:sld", "", Body(paragraphs)), kSlidePartSlide);
        ASSERT_EQ(part.LoadAndParse(), kQelOk) << paragraphs; // the part still loads
        SlideShape* s = part.TextShape(0);
        // In the last case the first paragraph decodes well, yet nothing of it is kept: a failed
        // build drops the whole index.
        EXPECT_EQ(part.ReindexText(s), ssdmErrInvalidXml) << paragraphs;
        // Unset, unlike 0, means that there is no index, so a later request tries again and does
        // not take the shape for an empty one.
        EXPECT_EQ(s->textLength, kSlideShapeUnset);
        EXPECT_EQ(s->paragraphCount, kSlideShapeUnset);
        EXPECT_EQ(s->runCount, kSlideShapeUnset);
        EXPECT_TRUE(s->text.empty() && s->paragraphs.empty() && s->runs.empty());
        std::vector<uint16_t> copy;
        uint32_t length = 0;
        // The request builds the index again, meets the same bytes and passes the error on.
        EXPECT_EQ(part.GetShapeText(s, &copy, &length), ssdmErrInvalidXml);
    }
}

// Whether an ordinary shape carries text is learnt while the load pass reads it; asked to, the pass keeps
// every index it builds, and those equal the indexes built on demand.
TEST(SlidePartTest, TheLoadPassMarksTextShapesAndMayKeepTheirIndexes) {
    const struct {
        const char* shape; // inside p:sp, the shape's id always 2
        // One mark alone is not text, but two empty paragraphs are, since there is more than the
        // single mark. A field is passed over and so does not count. Where the text does not
        // decode, the flag stays off.
        bool marked;
        bool indexable; // its text decodes
    } cases[] = {
        {"<p:txBody><a:bodyPr/><a:p/></p:txBody>", false, true}, // one empty paragraph: only its mark
        {"<p:txBody><a:bodyPr/><a:lstStyle/><a:p/><a:p/></p:txBody>", true, true},
        {"<p:txBody><a:bodyPr/><a:p><a:br/></a:p></p:txBody>", true, true},
        {"<p:txBody><a:p><a:fld id=\"f\" type=\"slidenum\"><a:t>7</a:t></a:fld></a:p></p:txBody>", false, true},
        {"<p:txBody><a:bodyPr/><a:p><a:pPr lvl=\"1\"/><a:r><a:rPr b=\"1\"/><a:t>x&amp;\xF0\x9F\x98\x80</a:t></a:r>"
         "<a:endParaRPr/></a:p></p:txBody>",
         true, true},
        {"<p:txBody/>", false, true},
        {"<p:spPr/>", false, true},                                                         // no text body
        {"<p:txBody><a:p><a:r><a:t>ok\x80</a:t></a:r></a:p><a:p/></p:txBody>", false, false}, // no UTF-8
        {"<p:txBody><a:p><a:r><a:t>ok</a:t><a:t>\xE2\x82</a:t></a:r></a:p></p:txBody>", false, false},
        // Placeholders and text boxes are text shapes without the flag, even when p:ph comes late.
        {"<p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
         "<p:txBody><a:p><a:r><a:t>t</a:t></a:r></a:p></p:txBody>",
         false, true},
        {"<p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
         "<p:txBody><a:p><a:r><a:t>t</a:t></a:r></a:p></p:txBody>",
         false, true},
        {"<p:txBody><a:p><a:r><a:t>t</a:t></a:r></a:p></p:txBody>"
         "<p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/><p:cNvSpPr/><p:nvPr><p:ph/></p:nvPr></p:nvSpPr>",
         false, true},
    };
    // A second shape behind the one under test. It is read properly only when the pass left the
    // first shape's text body at the right place, also after text it could not decode.
    const char* follower = "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
                           "<p:txBody><a:p><a:r><a:t>after</a:t></a:r></a:p></p:txBody></p:sp>";
    for (const auto& c : cases) {
        std::string shape = c.shape;
        // Cases that are not about the shape's properties get plain ones put in front. The others
        // bring their own and keep them where they stand, which matters for the late p:ph.
        if (shape.find("p:cNvPr") == std::string::npos)
            shape = "<p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>" + shape;
        const std::string xml =
            Part("p:sld", "", "<p:cSld><p:spTree><p:sp>" + shape + "</p:sp>" + follower + "</p:spTree></p:cSld>");
        for (const bool keep : {false, true}) {
            SlidePart part(xml, kSlidePartSlide);
            part.indexTextsWhileLoading = keep;
            ASSERT_EQ(part.LoadAndParse(), kQelOk) << c.shape << keep; // broken text never stops the part
            ASSERT_EQ(part.ShapeCount(), 2u) << c.shape;
            // The shapes are told apart by id, so the checks do not depend on their order in the
            // list.
            SlideShape* s = part.Shape(0)->id == 2 ? part.Shape(0) : part.Shape(1);
            SlideShape* next = part.Shape(0)->id == 3 ? part.Shape(0) : part.Shape(1);
            EXPECT_EQ((s->flags & kShapeCarriesText) != 0, c.marked) << c.shape << keep;
            EXPECT_TRUE(next->flags & kShapeCarriesText) << c.shape << keep;
            if (!keep) {
                EXPECT_EQ(s->textLength, kSlideShapeUnset) << c.shape; // the pass keeps no index
                EXPECT_TRUE(s->text.empty() && s->paragraphs.empty() && s->runs.empty()) << c.shape;
                continue;
            }
            if (!c.indexable) {
                // Even when asked to keep indexes, the pass keeps none for text that does not
                // decode, and the error appears only when the text is asked for. The outputs may
                // be null.
                EXPECT_EQ(s->textLength, kSlideShapeUnset) << c.shape;
                EXPECT_EQ(part.GetShapeText(s, nullptr, nullptr), ssdmErrInvalidXml) << c.shape;
                continue;
            }
            // Built again from the stored position, the index is the one the pass kept.
            SlideShape kept = *s;
            ASSERT_EQ(part.ReindexText(s), kQelOk) << c.shape;
            // No index kept is accepted in two cases only: the shape turned out to be a
            // placeholder after its text had been read, or it has no text body.
            if (kept.textLength == kSlideShapeUnset) {
                // A p:ph behind the body dropped what was built before it; kept only without a body.
                EXPECT_TRUE(std::string(c.shape).find("<p:ph/>") != std::string::npos ||
                            s->textBodyPosition == kSlideShapeUnset)
                    << c.shape;
                continue;
            }
            // Everything the index records is compared, positions included, because reading and
            // editing by stored position would go wrong if the two ways of building it differed.
            EXPECT_EQ(Text(kept), Text(*s)) << c.shape;
            EXPECT_EQ(kept.textLength, s->textLength) << c.shape;
            EXPECT_EQ(kept.listStylePosition, s->listStylePosition) << c.shape;
            ASSERT_EQ(kept.paragraphCount, s->paragraphCount) << c.shape;
            for (uint32_t i = 0; i < s->paragraphCount; ++i) {
                EXPECT_EQ(kept.paragraphs[i].start, s->paragraphs[i].start) << c.shape << i;
                EXPECT_EQ(kept.paragraphs[i].level, s->paragraphs[i].level) << c.shape << i;
                EXPECT_EQ(kept.paragraphs[i].position, s->paragraphs[i].position) << c.shape << i;
            }
            ASSERT_EQ(kept.runCount, s->runCount) << c.shape;
            for (uint32_t i = 0; i < s->runCount; ++i) {
                EXPECT_EQ(kept.runs[i].start, s->runs[i].start) << c.shape << i;
                EXPECT_EQ(kept.runs[i].position, s->runs[i].position) << c.shape << i;
            }
        }
    }
    // Nesting past the tokenizer's bound inside a text body ends the pass, also behind text that does not
    // decode (whose body is skipped rather than indexed).
    std::string deep;
    // The elements are unknown ones inside a paragraph, so they are skipped, and the skipping
    // itself has to stop at the bound.
    for (int i = 0; i < 2000; ++i)
        deep += "<a:x>";
    for (const char* before : {"", "<a:r><a:t>\x80</a:t></a:r>"})
        for (const bool keep : {false, true}) {
            SlidePart part(Part("p:sld", "",
                                "<p:cSld><p:spTree><p:sp><p:txBody><a:p>" + std::string(before) + deep +
                                    "</a:p></p:txBody></p:sp></p:spTree></p:cSld>"),
                           kSlidePartSlide);
            part.indexTextsWhileLoading = keep;
            EXPECT_EQ(part.LoadAndParse(), ssdmErrInvalidXml) << before << keep;
        }
}

TEST(SlidePartTest, LargeTextDecodesWhole) {
    // Pieces are cut between characters and entities, never inside one.
    std::string t;
    // Euro sign, ampersand entity and emoji take turns with 3, 5 and 4 bytes, so a fixed cut falls
    // at changing places within them. One round is 12 bytes, and 25000 rounds make exactly 300000.
    for (int i = 0; t.size() < 300000; ++i)
        t += i % 3 == 0 ? "\xE2\x82\xAC" : i % 3 == 1 ? "&amp;" : "\xF0\x9F\x98\x80";
    SlidePart part(Part("p:sld", "", Body("<a:p><a:r><a:t>" + t + "</a:t></a:r></a:p>")), kSlidePartSlide);
    ASSERT_EQ(part.LoadAndParse(), kQelOk);
    SlideShape* s = part.TextShape(0);
    ASSERT_EQ(part.ReindexText(s), kQelOk);
    // Here units counts bytes of the source and expected counts UTF-16 units: 1, 1 and 2 in each
    // round. The 25000 rounds give 100000, and the paragraph mark makes it 100001.
    uint32_t units = 0, expected = 0;
    for (int i = 0; units < 300000; ++i) {
        units += i % 3 == 0 ? 3 : i % 3 == 1 ? 5 : 4;
        expected += i % 3 == 2 ? 2 : 1;
        if (units >= t.size())
            break;
    }
    EXPECT_EQ(s->textLength, expected + 1);
    // Every unit must be one of the four that the input can give. A character cut in two would
    // leave something else.
    for (uint32_t i = 0; i + 1 < s->textLength; ++i)
        ASSERT_TRUE(s->text[i] == 0x20AC || s->text[i] == '&' || s->text[i] == 0xD83D || s->text[i] == 0xDE00) << i;
}

TEST(SlidePartTest, AFiftyMegabyteTextIsIndexedWhole) {
    // The three-byte character replaces three letters at the start of every 4096 bytes. The byte
    // count stays the same, and the text is not plain ASCII throughout.
    std::string t(50u << 20, 'x');
    for (size_t i = 0; i < t.size(); i += 4096)
        t.replace(i, 3, "\xE2\x82\xAC");
    SlidePart part(Part("p:sld", "", "<p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/>"
                                     "<p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>" +
                                         t + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld>"),
                   kSlidePartSlide);
    // The part has its own copy of the bytes by now, so the 50 megabytes held here are given back
    // before the index needs memory.
    t.clear();
    t.shrink_to_fit();
    ASSERT_EQ(part.LoadAndParse(), kQelOk);
    ASSERT_EQ(part.ShapeCount(), 1u);
    SlideShape* s = part.Shape(0);
    EXPECT_TRUE(s->flags & kShapeCarriesText);
    std::vector<uint16_t> copy;
    uint32_t length = 0;
    ASSERT_EQ(part.GetShapeText(s, &copy, &length), kQelOk); // the load pass keeps no index
    // Each replacement turns three units into one and so loses two: 52428800 bytes less 2 for each
    // of 12800 places, plus the mark, make 52403201.
    const uint32_t units = (50u << 20) - (50u << 20) / 4096 * 2 + 1;
    EXPECT_EQ(s->textLength, units);
    EXPECT_EQ(s->text[0], 0x20AC);
    // The second block begins at byte 4096, but the first character took three bytes for one unit,
    // so it stands at unit 4094.
    EXPECT_EQ(s->text[4094], 0x20AC);
    EXPECT_EQ(s->text[units - 1], 13);
}

TEST(SlidePartTest, FindPositionAndInsertChars) {
    SlideShape s;
    SlideShapeInit(&s);
    // A length of 0 marks an index that exists and is still empty, ready for text to be appended.
    s.textLength = 0;
    // The text reads "ab|c|" with 13 as the mark: paragraphs start at 0 and 3, runs at 0, 1 and 3.
    const uint16_t text[] = {'a', 'b', 13, 'c', 13};
    ASSERT_EQ(SlideShapeAppendText(&s, text, 5), kQelOk);
    ASSERT_EQ(SlideShapeAddParagraph(&s, 0, 0, kSlideShapeUnset), kQelOk);
    ASSERT_EQ(SlideShapeAddParagraph(&s, 0, 0, kSlideShapeUnset), kQelOk); // same start: not added
    ASSERT_EQ(SlideShapeAddParagraph(&s, 3, 1, kSlideShapeUnset), kQelOk);
    ASSERT_EQ(SlideShapeAddRun(&s, 0, 10), kQelOk);
    // The entry at 1 is added twice. A run of no length would be left if both were kept, so the
    // second one only replaces the position.
    ASSERT_EQ(SlideShapeAddRun(&s, 1, 20), kQelOk);
    ASSERT_EQ(SlideShapeAddRun(&s, 1, 21), kQelOk); // same start: position replaced
    ASSERT_EQ(SlideShapeAddRun(&s, 3, 30), kQelOk);
    ASSERT_EQ(s.paragraphs.size(), 2u);
    ASSERT_EQ(s.runs.size(), 3u);
    EXPECT_EQ(s.runs[1].position, 21u);
    struct Case {
        uint32_t p;
        bool inclusive;
        QelError result;
        // The value first is the index of the paragraph's first run, which is 2 for the second
        // paragraph.
        uint32_t paragraph, run, first;
    };
    // Position 1 lies between two runs: normally it belongs to the run that starts there, but with
    // the inclusive flag to the one that ends there. Position 4 is inside the last run, so the
    // flag changes nothing. Position 5 is the length and out of range.
    const Case cases[] = {
        {0, false, kQelOk, 0, 0, 0}, {1, false, kQelOk, 0, 1, 0}, {1, true, kQelOk, 0, 0, 0},
        {2, false, kQelOk, 0, 1, 0}, {3, false, kQelOk, 1, 2, 2}, {4, true, kQelOk, 1, 2, 2},
        {5, false, ssdmErrSelectionOutOfRange, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SlideTextPosition at{};
        EXPECT_EQ(SlideShapeFindPosition(&s, c.p, c.inclusive, &at), c.result) << c.p;
        if (c.result)
            continue;
        EXPECT_EQ(at.paragraph, c.paragraph) << c.p;
        EXPECT_EQ(at.run, c.run) << c.p;
        EXPECT_EQ(at.firstRun, c.first) << c.p;
    }
    const uint16_t more[] = {'x', 'y'};
    // Two units go in at position 1, so whatever started at 3 now starts at 5. The run at 1 stays
    // put and takes the new characters in.
    ASSERT_EQ(SlideShapeInsertChars(&s, 1, more, 2, false), kQelOk);
    EXPECT_EQ(s.textLength, 7u);
    EXPECT_EQ(s.runs[1].start, 1u); // a run at the position stays without the flag
    EXPECT_EQ(s.runs[2].start, 5u);
    EXPECT_EQ(s.paragraphs[1].start, 5u);
    // With the flag the run at the position moves as well, from 1 to 2, so the new character falls
    // to the run before it.
    ASSERT_EQ(SlideShapeInsertChars(&s, 1, more, 1, true), kQelOk);
    EXPECT_EQ(s.runs[1].start, 2u);
    EXPECT_EQ(s.text[0], 'a');
    EXPECT_EQ(s.text[1], 'x');
    EXPECT_EQ(s.text[8], 0);
    // A negative count is refused before anything changes: the length is still 8 afterwards, and
    // the copy has 9 units with the terminating zero.
    EXPECT_EQ(SlideShapeInsertChars(&s, 1, more, -1, true), generalErrInvalidParameter);
    std::vector<uint16_t> copy;
    uint32_t length = 0;
    ASSERT_EQ(SlideShapeCopyText(&s, &copy, &length), kQelOk);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(copy.size(), 9u);
    SlideShapeClearTextIndex(&s);
    EXPECT_EQ(s.textLength, kSlideShapeUnset);
    // Without an index even position 0 is out of range, and a failing call does not touch its
    // output, so null will do.
    EXPECT_EQ(SlideShapeFindPosition(&s, 0, false, nullptr), ssdmErrSelectionOutOfRange);
}

// ---- Stored positions ----

TEST(SlidePartTest, ShiftPositions) {
    // Three shapes stand at 100, 200 and 300, each with a text body 10 bytes and paragraph
    // properties 20 bytes further on, so one edit can fall in the middle of a shape.
    DXmlSlidePart part;
    for (uint32_t element : {100u, 200u, 300u}) {
        auto s = std::make_unique<SlideShape>();
        SlideShapeInit(s.get());
        s->elementPosition = element;
        s->textBodyPosition = element + 10;
        s->textLength = 1;
        s->paragraphs.push_back({0, 0, element + 20});
        // An unset position is the largest kind of value here and must not be shifted like a real
        // one, or the run would seem to have properties.
        s->runs.push_back({0, 0, kSlideShapeUnset});
        part.shapes.push_back(std::move(s));
    }
    // Five bytes go in at 210, within the second shape. Its paragraph position 220 lies behind the
    // edit and becomes 225, while 200 and 210 stay.
    part.ShiftPositions(part.shapes[1].get(), 210, 5);
    // Shapes before the one given are left; a position equal to the edit's stays.
    EXPECT_EQ(part.shapes[0]->elementPosition, 100u);
    EXPECT_EQ(part.shapes[1]->elementPosition, 200u);
    EXPECT_EQ(part.shapes[1]->textBodyPosition, 210u);
    EXPECT_EQ(part.shapes[1]->paragraphs[0].position, 225u);
    EXPECT_EQ(part.shapes[1]->runs[0].position, kSlideShapeUnset);
    EXPECT_EQ(part.shapes[1]->listStylePosition, kSlideShapeUnset);
    EXPECT_EQ(part.shapes[2]->elementPosition, 305u);
    // A shape that is no table cell has 0 here, and that stays.
    EXPECT_EQ(part.shapes[2]->cell.cellPosition, 0u);
    // With no shape given the shift starts at the first one, and a negative amount stands for
    // removed bytes: 100 becomes 95, and 305 goes back to 300.
    part.ShiftPositions(nullptr, 0, -5);
    EXPECT_EQ(part.shapes[0]->elementPosition, 95u);
    EXPECT_EQ(part.shapes[2]->elementPosition, 300u);
    // An edit behind the timing marks it for rebuilding.
    part.timingPosition = 250;
    // The edit at 249 lies before the timing at 250, so the timing only moves to 253 and need not
    // be rebuilt.
    ASSERT_EQ(part.OnShift(249, 3, 0), kQelOk);
    EXPECT_EQ(part.timingDirty, 0);
    EXPECT_EQ(part.timingPosition, 253u);
    // An edit at the timing's own position counts as inside it, so the mark is set although the
    // position stays.
    ASSERT_EQ(part.OnShift(253, 3, 0), kQelOk);
    EXPECT_EQ(part.timingDirty, 1);
    EXPECT_EQ(part.timingPosition, 253u); // an edit at a position leaves it
    // Both edits lie before the third shape, so it moves twice: 300, 303, 306.
    EXPECT_EQ(part.shapes[2]->elementPosition, 306u);
}

} // namespace

}  // namespace vistrel
