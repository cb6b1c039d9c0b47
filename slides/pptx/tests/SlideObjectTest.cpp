// The slide objects of the .pptx model over small decks written for each case: the two caches, the chain
// slide -> layout -> master, what DrawShapes and DrawBackground hand the renderer, the slide-level answers,
// journal events reaching the notes, and packages whose chain is broken.
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/SlideChart.h"
#include "slides/pptx/testing/PptxDumpDrawing.h"
#include "slides/pptx/tests/PptxWorld.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <map>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace slide_object_test {

namespace {

const char kNs[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// One p:sp: a placeholder when phType is given ("" for none; "-" for a p:ph without type), a frame when
// x >= 0 (EMU), text when given.
std::string Sp(uint32_t id, const std::string& phType, uint32_t idx, int64_t x, int64_t y, int64_t cx, int64_t cy,
               const std::string& text = "", bool textBox = false) {
    std::string s = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" + std::to_string(id) +
                    "\"/><p:cNvSpPr" + (textBox ? " txBox=\"1\"" : "") + "/><p:nvPr>";
    if (!phType.empty())
        s += "<p:ph" + (phType == "-" ? std::string() : " type=\"" + phType + "\"") +
             (idx ? " idx=\"" + std::to_string(idx) + "\"" : std::string()) + "/>";
    s += "</p:nvPr></p:nvSpPr><p:spPr>";
    if (x >= 0)
        s += "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
             std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"/>";
    s += "</p:spPr>";
    if (!text.empty())
        s += "<p:txBody><a:bodyPr/><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody>";
    return s + "</p:sp>";
}

std::string Part(const char* root, const std::string& shapes, const std::string& extra = "",
                 const std::string& rootAttributes = "", const std::string& background = "") {
    return std::string("<?xml version=\"1.0\"?><p:") + root + " " + kNs + rootAttributes + "><p:cSld>" + background +
           "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld>" + extra + "</p:" + root + ">";
}

std::string SolidBackground(const char* rgb) {
    return std::string("<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"") + rgb +
           "\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>";
}

std::string Rels(const std::vector<std::pair<std::string, std::string>>& typeAndTarget) {
    std::string r = "<?xml version=\"1.0\"?><Relationships "
                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int n = 0;
    for (const auto& [type, target] : typeAndTarget)
        r += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"" + kRel + type + "\" Target=\"" + target +
             "\"/>";
    return r + "</Relationships>";
}

const std::string kMasterShapes = Sp(2, "title", 0, 457200, 274638, 8229600, 1143000, "T") +
                                  Sp(3, "body", 1, 457200, 1600200, 8229600, 4525963, "B") +
                                  Sp(4, "", 0, 100000, 100000, 200000, 200000, "logo", true);

// A deck: one master with one or two layouts, slides given as (xml, extra relationships).
struct Deck {
    std::string masterXml = Part("sldMaster", kMasterShapes, "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
                                                             "r:id=\"rId1\"/><p:sldLayoutId id=\"2147483650\" "
                                                             "r:id=\"rId2\"/></p:sldLayoutIdLst>",
                                 "", SolidBackground("0000FF"));
    std::string layout1Xml = Part("sldLayout", Sp(2, "title", 0, 457200, 500000, 8229600, 1000000) +
                                                   Sp(5, "", 0, 200000, 200000, 300000, 300000, "layout art", true));
    std::string layout2Xml = Part("sldLayout", Sp(2, "title", 0, -1, 0, 0, 0), "", "",
                                  SolidBackground("00FF00"));
    std::string layout1Master = "../slideMasters/slideMaster1.xml";
    struct Slide {
        std::string xml;
        std::vector<std::pair<std::string, std::string>> rels;
    };
    std::vector<Slide> slides;
    std::vector<ZipItem> extra;
    std::string themeXml; // empty: the master names no theme

    void AddSlide(const std::string& xml, std::vector<std::pair<std::string, std::string>> rels = {
                                              {"slideLayout", "../slideLayouts/slideLayout1.xml"}}) {
        slides.push_back({xml, std::move(rels)});
    }

    std::vector<ZipItem> Items() const {
        std::string types = "<?xml version=\"1.0\"?><Types "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                            "<Default Extension=\"rels\" "
                            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                            "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>";
        std::vector<ZipItem> items;
        items.push_back({"[Content_Types].xml", types});
        items.push_back({"_rels/.rels", Rels({{"officeDocument", "ppt/presentation.xml"}})});
        std::string list, presRels = "<Relationship Id=\"rIdM\" Type=\"" + kRel +
                                     "slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>";
        for (size_t i = 0; i < slides.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
            presRels += "<Relationship Id=\"rIdS" + n + "\" Type=\"" + kRel + "slide\" Target=\"slides/slide" + n +
                        ".xml\"/>";
            items.push_back({"ppt/slides/slide" + n + ".xml", slides[i].xml});
            items.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", Rels(slides[i].rels)});
        }
        items.push_back({"ppt/presentation.xml",
                         std::string("<?xml version=\"1.0\"?><p:presentation ") + kNs +
                             "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdM\"/></p:sldMasterIdLst>"
                             "<p:sldIdLst>" +
                             list + "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>"});
        items.push_back({"ppt/_rels/presentation.xml.rels",
                         "<?xml version=\"1.0\"?><Relationships "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                             presRels + "</Relationships>"});
        items.push_back({"ppt/slideMasters/slideMaster1.xml", masterXml});
        std::vector<std::pair<std::string, std::string>> masterRels = {
            {"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"slideLayout", "../slideLayouts/slideLayout2.xml"}};
        if (!themeXml.empty()) {
            masterRels.push_back({"theme", "../theme/theme1.xml"});
            items.push_back({"ppt/theme/theme1.xml", themeXml});
        }
        items.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels", Rels(masterRels)});
        items.push_back({"ppt/slideLayouts/slideLayout1.xml", layout1Xml});
        items.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels", Rels({{"slideMaster", layout1Master}})});
        items.push_back({"ppt/slideLayouts/slideLayout2.xml", layout2Xml});
        items.push_back({"ppt/slideLayouts/_rels/slideLayout2.xml.rels",
                         Rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})});
        for (const ZipItem& z : extra)
            items.push_back(z);
        return items;
    }
};

std::string TestTheme() {
    return std::string("<?xml version=\"1.0\"?><a:theme ") + kNs +
        " name=\"T\"><a:themeElements><a:clrScheme name=\"c\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1>"
        "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"111111\"/></a:dk2><a:lt2>"
        "<a:srgbClr val=\"EEEEEE\"/></a:lt2><a:accent1><a:srgbClr val=\"FF0000\"/></a:accent1><a:accent2>"
        "<a:srgbClr val=\"00FF00\"/></a:accent2><a:accent3><a:srgbClr val=\"0000FF\"/></a:accent3><a:accent4>"
        "<a:srgbClr val=\"444444\"/></a:accent4><a:accent5><a:srgbClr val=\"555555\"/></a:accent5><a:accent6>"
        "<a:srgbClr val=\"666666\"/></a:accent6><a:hlink><a:srgbClr val=\"777777\"/></a:hlink><a:folHlink>"
        "<a:srgbClr val=\"888888\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"f\"><a:majorFont>"
        "<a:latin typeface=\"Arial\"/></a:majorFont><a:minorFont><a:latin typeface=\"Arial\"/></a:minorFont>"
        "</a:fontScheme><a:fmtScheme name=\"s\"><a:fillStyleLst/><a:lnStyleLst/><a:effectStyleLst/>"
        "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:gradFill><a:gsLst>"
        "<a:gs pos=\"0\"><a:schemeClr val=\"phClr\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"000000\"/>"
        "</a:gs></a:gsLst><a:lin ang=\"0\"/></a:gradFill><a:noFill/></a:bgFillStyleLst></a:fmtScheme>"
        "</a:themeElements></a:theme>";
}

struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;

struct SlideRelease {
    void operator()(ISlide* s) const {
        if (s)
            s->Release();
    }
};
using SlidePtr = std::unique_ptr<ISlide, SlideRelease>;

class SlideObjectTest : public ::testing::Test {
protected:
    SlideObjectTest() { extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); }; }

    ModelPtr Open(const Deck& deck, QelError* error = nullptr) {
        const std::string name = "deck" + std::to_string(++opened) + ".pptx";
        EXPECT_TRUE(world.WritePackage(name, deck.Items()));
        world.ClosePackage();
        std::u16string path = u"\\My Documents\\";
        for (char c : name)
            path += char16_t(uint8_t(c));
        EXPECT_EQ(document.SetPath(path.c_str()), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        const QelError e = m->OpenWithServices(&document, &extender);
        if (error)
            *error = e;
        else
            EXPECT_EQ(e, kQelOk);
        return m;
    }

    static SlidePtr Get(DXmlPowerPointFile* m, uint32_t id) {
        ISlide* s = nullptr;
        EXPECT_EQ(m->GetSlide(id, &s), kQelOk) << id;
        return SlidePtr(s);
    }

    static std::vector<PptxDrawnRecord> Draw(ISlide* slide) {
        PptxRecordingCallback recorder;
        EXPECT_EQ(slide->DrawShapes(&recorder, 0), kQelOk);
        return recorder.records;
    }

    // "op:from:id" of every drawn record, the slide's own id as "s", the layout's "l", the master's "m".
    static std::string Sequence(const std::vector<PptxDrawnRecord>& records) {
        std::string out;
        for (const PptxDrawnRecord& d : records) {
            const char* from = d.slideId == 2147483648u                               ? "m"
                               : d.slideId >= 2147483649u || d.slideId == kLayoutIdUnset ? "l"
                                                                                          : "s";
            out += (out.empty() ? "" : " ") + std::to_string(d.operation) + ":" + from + ":" +
                   std::to_string(d.record.shapeId);
        }
        return out;
    }

    PptxWorld world;
    TestModelExtender extender;
    VFile document;
    int opened = 0;
};

// ---- The caches ----

TEST_F(SlideObjectTest, SixthSlideEvictsTheFirstThatIsNeitherHeldNorSelected) {
    Deck deck;
    for (int i = 0; i < 7; ++i)
        deck.AddSlide(Part("sld", Sp(2, "title", 0, -1, 0, 0, 0, "slide " + std::to_string(i))));
    ModelPtr m = Open(deck);
    auto ids = [&] {
        std::vector<uint32_t> v;
        for (DXmlPowerPointSlide* s : m->SlideCache())
            v.push_back(s->Id());
        return v;
    };
    for (uint32_t id = 256; id < 261; ++id)
        Get(m.get(), id);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{256, 257, 258, 259, 260}));
    Get(m.get(), 261);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{257, 258, 259, 260, 261}));

    // A slide a view holds, and the selected one, stay.
    SlidePtr held = Get(m.get(), 257);
    PresSelection selection{2, 0, 0, 2, 0, 0}; // slide index 2: id 258
    ASSERT_EQ(m->SetSelection(&selection), kQelOk);
    Get(m.get(), 262);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{257, 258, 260, 261, 262}));
    // Asking again for a cached slide hands out the same object.
    SlidePtr again = Get(m.get(), 257);
    EXPECT_EQ(again.get(), held.get());
}

TEST_F(SlideObjectTest, LayoutReachedFromTwoSlidesIsOneObjectWithTheMastersId) {
    Deck deck;
    deck.AddSlide(Part("sld", ""));
    deck.AddSlide(Part("sld", ""));
    ModelPtr m = Open(deck);
    SlidePtr a = Get(m.get(), 256), b = Get(m.get(), 257);
    uint32_t idA = 0, idB = 0;
    ASSERT_EQ(a->GetMasterId(&idA), kQelOk);
    ASSERT_EQ(b->GetMasterId(&idB), kQelOk);
    EXPECT_EQ(idA, 2147483649u); // the layout's id in its master's list
    EXPECT_EQ(idB, idA);
    auto* layoutA = static_cast<DXmlPowerPointSlide*>(a.get())->Parent();
    EXPECT_EQ(layoutA, static_cast<DXmlPowerPointSlide*>(b.get())->Parent());
    ASSERT_NE(layoutA, nullptr);
    uint32_t masterOfLayout = 0;
    ASSERT_EQ(layoutA->GetMasterId(&masterOfLayout), kQelOk);
    EXPECT_EQ(masterOfLayout, 2147483648u);
    // The master cache holds the layout once and the master once; GetSlide finds the layout by its id.
    EXPECT_EQ(m->MasterCache().size(), 2u);
    SlidePtr layout = Get(m.get(), 2147483649u);
    EXPECT_EQ(layout.get(), static_cast<ISlide*>(layoutA));
}

TEST_F(SlideObjectTest, UnknownIdsAnswerSlideNotFound) {
    Deck deck;
    deck.AddSlide(Part("sld", ""));
    ModelPtr m = Open(deck);
    for (uint32_t id : {0u, 255u, 999u, 0x80000100u}) {
        ISlide* s = reinterpret_cast<ISlide*>(1);
        EXPECT_NE(m->GetSlide(id, &s), kQelOk) << id;
        EXPECT_EQ(s, nullptr) << id;
    }
    ISlide* s = nullptr;
    EXPECT_EQ(m->GetSlide(255, &s), ssdmErrSlideNotFound);
    EXPECT_TRUE(m->SlideCache().empty());
}

// ---- Drawing ----

TEST_F(SlideObjectTest, DrawShapesWalksMasterLayoutSlideAndFillsPlaceholdersAlongTheChain) {
    struct Case {
        const char* what;
        std::string slideXml;
        std::vector<std::pair<std::string, std::string>> rels;
        std::string sequence;
        int16_t titleTop; // of the slide's title record, master units; 0: no title drawn
    } cases[] = {
        {"master, layout, then slide; title framed by the layout",
         Part("sld", Sp(2, "title", 0, -1, 0, 0, 0, "Hello") + Sp(7, "", 0, 0, 0, 100000, 100000, "box", true)),
         {{"slideLayout", "../slideLayouts/slideLayout1.xml"}},
         "0:m:4 0:l:5 1:s:2 0:s:7",
         int16_t(500000 * 10 / 15875)},
        {"showMasterSp 0: no layout or master shapes, still inheriting",
         Part("sld", Sp(2, "title", 0, -1, 0, 0, 0, "Hello"), "", " showMasterSp=\"0\""),
         {{"slideLayout", "../slideLayouts/slideLayout1.xml"}},
         "1:s:2",
         int16_t(500000 * 10 / 15875)},
        {"layout without a frame: the master's",
         Part("sld", Sp(2, "title", 0, -1, 0, 0, 0, "Hello")),
         {{"slideLayout", "../slideLayouts/slideLayout2.xml"}},
         "0:m:4 1:s:2",
         int16_t(274638 * 10 / 15875)},
        {"own frame wins",
         Part("sld", Sp(2, "title", 0, 0, 15875, 100000, 100000, "Hello")),
         {{"slideLayout", "../slideLayouts/slideLayout1.xml"}},
         "0:m:4 0:l:5 1:s:2",
         10},
        {"no slideLayout relationship: only the slide's own shapes",
         Part("sld", Sp(7, "", 0, 0, 0, 100000, 100000, "box", true)),
         {},
         "0:s:7",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.AddSlide(c.slideXml, c.rels);
        ModelPtr m = Open(deck);
        SlidePtr s = Get(m.get(), 256);
        const std::vector<PptxDrawnRecord> records = Draw(s.get());
        EXPECT_EQ(Sequence(records), c.sequence);
        for (const PptxDrawnRecord& d : records) {
            if (d.operation != 1)
                continue;
            EXPECT_EQ(d.record.anchor.top, c.titleTop);
            EXPECT_EQ(d.record.placeholderId, 13); // title
            EXPECT_EQ(d.record.presence & 0x223u, 0x223u);
            EXPECT_EQ(d.record.placeholderPosition, 0);
        }
    }
}

TEST_F(SlideObjectTest, TextRecordsGetTheDefaultInsetsAndShapesWithoutAFrameAreRefused) {
    Deck deck;
    deck.AddSlide(Part("sld", Sp(7, "", 0, 0, 0, 100000, 100000, "box", true) +
                                  "<p:sp><p:nvSpPr><p:cNvPr id=\"8\" name=\"x\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
                                  "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></a:xfrm>"
                                  "<a:prstGeom prst=\"rect\"/></p:spPr><p:txBody><a:bodyPr lIns=\"0\" anchor=\"b\"/>"
                                  "<a:p><a:r><a:t>y</a:t></a:r></a:p></p:txBody></p:sp>"),
                  {});
    deck.AddSlide(Part("sld", Sp(9, "", 0, -1, 0, 0, 0, "frameless", true)), {});
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    const std::vector<PptxDrawnRecord> records = Draw(s.get());
    ASSERT_EQ(records.size(), 2u);
    const struct {
        uint32_t entry, first, second;
    } expected[] = {{kPropDxTextLeft, 91440, 0}, {kPropDxTextRight, 91440, 91440}, {kPropDyTextTop, 45720, 45720},
                    {kPropDyTextBottom, 45720, 45720}, {kPropAnchorText, 0, 2}};
    for (const auto& e : expected) {
        EXPECT_EQ(records[0].record.properties[e.entry].value, e.first) << e.entry;
        EXPECT_EQ(records[1].record.properties[e.entry].value, e.second) << e.entry;
    }
    EXPECT_EQ(records[1].record.textIndex, 1u);

    SlidePtr frameless = Get(m.get(), 257);
    PptxRecordingCallback recorder;
    EXPECT_EQ(frameless->DrawShapes(&recorder, 0), ssdmErrXmlMissingShapeProperties);
}

// A picture frame is drawn as one (type 75 carrying its picture) when nothing along its chain names a
// geometry; a picture placeholder on a slide usually has an empty p:spPr and takes its frame from the
// layout's placeholder of the same index.
TEST_F(SlideObjectTest, PictureFramesWithoutGeometryDrawTheirPicture) {
    auto Pic = [](const std::string& ph, const std::string& spPr, bool blip = true) {
        return "<p:pic><p:nvPicPr><p:cNvPr id=\"9\" name=\"P\"/><p:cNvPicPr/><p:nvPr>" + ph +
               "</p:nvPr></p:nvPicPr><p:blipFill>" +
               (blip ? "<a:blip r:embed=\"rId2\"/><a:srcRect t=\"10000\"/>" : "") +
               "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" + spPr + "</p:spPr></p:pic>";
    };
    const std::string frame = "<a:xfrm><a:off x=\"1587500\" y=\"3175000\"/><a:ext cx=\"1587500\" cy=\"1587500\"/>"
                              "</a:xfrm>";
    const std::string picPlaceholder = "<p:ph type=\"pic\" idx=\"1\"/>";
    struct Case {
        const char* what;
        std::string pic;
        uint16_t type;
        int16_t top, left, right, bottom;
        bool picture;
    } cases[] = {
        {"placeholder with an empty p:spPr: the layout's frame", Pic(picPlaceholder, ""), 75, 2000, 1000, 4000, 3000,
         true},
        {"placeholder with a frame of its own", Pic(picPlaceholder, frame), 75, 2000, 1000, 2000, 3000, true},
        {"placeholder naming a rectangle: drawn as one", Pic(picPlaceholder, "<a:prstGeom prst=\"rect\"/>"), 1, 2000,
         1000, 4000, 3000, true},
        {"plain picture naming a rectangle", Pic("", frame + "<a:prstGeom prst=\"rect\"/>"), 1, 2000, 1000, 2000,
         3000, true},
        {"plain picture with a frame and no geometry", Pic("", frame), 75, 2000, 1000, 2000, 3000, true},
        {"plain picture with a custom geometry", Pic("", frame + "<a:custGeom/>"), 75, 2000, 1000, 2000, 3000, true},
        {"placeholder without a picture stays an empty frame", Pic(picPlaceholder, "", false), 0, 2000, 1000, 4000,
         3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        // The master's body placeholder (where a picture placeholder's chain ends) names no geometry either.
        deck.masterXml = Part("sldMaster",
                              "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"B\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\" "
                              "idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
                              "cx=\"1587500\" cy=\"1587500\"/></a:xfrm></p:spPr></p:sp>",
                              "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/><p:sldLayoutId "
                              "id=\"2147483650\" r:id=\"rId2\"/></p:sldLayoutIdLst>");
        // The layout's picture placeholder: a frame, no geometry (as the common templates write it).
        deck.layout1Xml = Part("sldLayout", "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"L\"/><p:cNvSpPr/><p:nvPr>"
                                            "<p:ph type=\"pic\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm>"
                                            "<a:off x=\"1587500\" y=\"3175000\"/><a:ext cx=\"4762500\" cy=\"1587500\"/>"
                                            "</a:xfrm></p:spPr></p:sp>");
        deck.AddSlide(Part("sld", c.pic), {{"slideLayout", "../slideLayouts/slideLayout1.xml"},
                                           {"image", "../media/image1.png"}});
        ModelPtr m = Open(deck);
        SlidePtr s = Get(m.get(), 256);
        const std::vector<PptxDrawnRecord> records = Draw(s.get());
        const PptxDrawnRecord* pic = nullptr;
        for (const PptxDrawnRecord& d : records)
            if (d.slideId == 256 && d.record.shapeId == 9)
                pic = &d;
        ASSERT_NE(pic, nullptr) << Sequence(records);
        EXPECT_EQ(pic->operation, 0u); // no text: an ordinary shape, not a text placeholder
        EXPECT_EQ(pic->record.shapeType, c.type);
        EXPECT_EQ(pic->record.presence & (kShapeHasHeader | kShapeHasAnchor), kShapeHasHeader | kShapeHasAnchor);
        EXPECT_EQ(pic->record.anchor.top, c.top);
        EXPECT_EQ(pic->record.anchor.left, c.left);
        EXPECT_EQ(pic->record.anchor.right, c.right);
        EXPECT_EQ(pic->record.anchor.bottom, c.bottom);
        EXPECT_EQ((pic->record.properties[kPropPib].flags & kShapePropertySet) != 0, c.picture);
        if (c.picture)
            EXPECT_EQ(pic->record.properties[kPropCropFromTop].value, uint32_t(int32_t(10000 * 0.65536)));
    }
}

// A frame without a:prstGeom or a:custGeom (as placeholders along a whole chain may be written) is drawn
// as a shape with no outline of its own and its text, not refused with the slide.
TEST_F(SlideObjectTest, AFramedShapeWithoutGeometryIsDrawnWithItsText) {
    Deck deck;
    deck.AddSlide(Part("sld", "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"g\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
                              "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100000\" "
                              "cy=\"100000\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>plain</a:t>"
                              "</a:r></a:p></p:txBody></p:sp>"),
                  {});
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    const std::vector<PptxDrawnRecord> records = Draw(s.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record.shapeType, 0);
    EXPECT_EQ(records[0].record.presence & (kShapeHasHeader | kShapeHasAnchor), kShapeHasHeader | kShapeHasAnchor);
    EXPECT_EQ(records[0].record.properties[kPropDxTextLeft].value, 91440u);
}

TEST_F(SlideObjectTest, GroupMembersComeWithTheirGroupsRecord) {
    const std::string group =
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"20\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
        "<a:xfrm><a:off x=\"1587500\" y=\"0\"/><a:ext cx=\"1587500\" cy=\"1587500\"/><a:chOff x=\"0\" y=\"0\"/>"
        "<a:chExt cx=\"1587500\" cy=\"1587500\"/></a:xfrm></p:grpSpPr>" +
        Sp(21, "", 0, 0, 0, 158750, 158750) +
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"22\" name=\"H\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
        "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"158750\" cy=\"158750\"/><a:chOff x=\"0\" y=\"0\"/>"
        "<a:chExt cx=\"158750\" cy=\"158750\"/></a:xfrm></p:grpSpPr>" +
        Sp(23, "", 0, 0, 0, 15875, 15875) + "</p:grpSp></p:grpSp>";
    Deck deck;
    deck.AddSlide(Part("sld", group + Sp(30, "", 0, 0, 0, 15875, 15875)), {});
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    const std::vector<PptxDrawnRecord> records = Draw(s.get());
    std::string groups;
    for (const PptxDrawnRecord& d : records)
        groups += std::to_string(d.record.shapeId) + "<" + std::to_string(d.groupId) + " ";
    EXPECT_EQ(groups, "20<0 21<20 22<20 23<22 30<0 ");
    const auto& saved = static_cast<DXmlPowerPointSlide*>(s.get())->GroupRecords();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].shapeId, 20u);
    EXPECT_EQ(saved[1].shapeId, 22u);
    EXPECT_EQ(saved[1].parentGroup, &saved[0]); // the renderer walks the chain up from a member's group
}

TEST_F(SlideObjectTest, BackgroundComesFromTheFirstOfSlideLayoutMasterThatHasOne) {
    struct Case {
        const char* what;
        std::string slideXml;
        std::string layout;
        uint32_t colour; // 0x00BBGGRR
        uint32_t fromId;
    } cases[] = {
        {"own", Part("sld", "", "", "", SolidBackground("FF0000")), "slideLayout1.xml", 0x0000FF, 256},
        {"the layout's", Part("sld", ""), "slideLayout2.xml", 0x00FF00, 2147483650u},
        {"the master's", Part("sld", ""), "slideLayout1.xml", 0xFF0000, 2147483648u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.AddSlide(c.slideXml, {{"slideLayout", "../slideLayouts/" + c.layout}});
        ModelPtr m = Open(deck);
        SlidePtr s = Get(m.get(), 256);
        PptxRecordingCallback recorder;
        ASSERT_EQ(s->DrawBackground(&recorder), kQelOk);
        ASSERT_EQ(recorder.records.size(), 1u);
        EXPECT_EQ(recorder.records[0].slideId, c.fromId);
        EXPECT_EQ(recorder.records[0].record.properties[kPropFillColor].value & 0xFFFFFF, c.colour);
        EXPECT_EQ(recorder.records[0].groupId, 0u);
    }
}

TEST_F(SlideObjectTest, BackgroundByReferenceTakesTheThemesStyleInTheGivenColour) {
    const std::string theme = TestTheme();
    const struct {
        const char* reference;
        const char* kind;
        uint32_t colour; // 0x00BBGGRR; ~0: no background at all
        uint32_t entry = kPropFillColor; // a gradient's placeholder colour is its start: the back colour
    } cases[] = {
        {"<p:bgRef idx=\"1001\"><a:schemeClr val=\"accent2\"/></p:bgRef>", "SOLID", 0x00FF00},
        {"<p:bgRef idx=\"1001\"><a:srgbClr val=\"123456\"/></p:bgRef>", "SOLID", 0x563412},
        {"<p:bgRef idx=\"1002\"><a:schemeClr val=\"accent3\"/></p:bgRef>", "GRADIENT", 0xFF0000,
         kPropFillBackColor},
        {"<p:bgRef idx=\"1003\"><a:schemeClr val=\"accent3\"/></p:bgRef>", "NONE", ~0u},
        {"<p:bgRef idx=\"1009\"><a:schemeClr val=\"accent3\"/></p:bgRef>", "NONE", ~0u},
        {"<p:bgRef idx=\"2\"><a:schemeClr val=\"accent3\"/></p:bgRef>", "NONE", ~0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        Deck deck;
        deck.themeXml = theme;
        deck.masterXml = Part("sldMaster", kMasterShapes, "", "", std::string("<p:bg>") + c.reference + "</p:bg>");
        deck.AddSlide(Part("sld", ""));
        ModelPtr m = Open(deck);
        std::vector<PptxDrawnRecord> background;
        ASSERT_EQ(PptxRecordSlide(m.get(), 256, &background, nullptr), kQelOk);
        if (c.colour == ~0u) {
            EXPECT_TRUE(background.empty());
            continue;
        }
        ASSERT_EQ(background.size(), 1u);
        EXPECT_EQ(PptxBackgroundKindName(background[0].backgroundKind), c.kind);
        EXPECT_EQ(background[0].record.properties[c.entry].value & 0xFFFFFF, c.colour);
    }
}

TEST_F(SlideObjectTest, ThemeColoursForChartsGoThroughTheColourMapAndTheTheme) {
    Deck deck;
    deck.themeXml = TestTheme();
    deck.masterXml = Part("sldMaster", kMasterShapes,
                          "<p:clrMap bg1=\"dk1\" tx1=\"lt1\" bg2=\"dk2\" tx2=\"lt2\" accent1=\"accent1\" "
                          "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                          "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>");
    // Both the slide and its layout keep the master's mapping: it is copied down the chain.
    deck.layout1Xml = Part("sldLayout", "", "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>");
    deck.AddSlide(Part("sld", "", "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"));
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    auto* slide = static_cast<DXmlPowerPointSlide*>(s.get());
    const struct {
        const char* name;
        uint8_t red, green, blue;
    } cases[] = {
        {"accent2", 0x00, 0xFF, 0x00}, {"accent3", 0x00, 0x00, 0xFF}, {"bg1", 0x00, 0x00, 0x00},
        {"tx1", 0xFF, 0xFF, 0xFF},     {"tx2", 0xEE, 0xEE, 0xEE},
    };
    for (const auto& c : cases) {
        uint8_t out[4] = {9, 9, 9, 9};
        ASSERT_EQ(slide->MapThemeColor(c.name, out), kQelOk);
        EXPECT_EQ(out[0], 0) << c.name;
        EXPECT_EQ(out[1], c.red) << c.name;
        EXPECT_EQ(out[2], c.green) << c.name;
        EXPECT_EQ(out[3], c.blue) << c.name;
    }
}

TEST_F(SlideObjectTest, ChartFramesAreLoadedOnceAndMappedThroughTheirGroups) {
    auto frame = [](uint32_t id, int64_t x, int64_t y, int64_t cx, int64_t cy) {
        return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
               "\" name=\"C\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" +
               std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" + std::to_string(cx) +
               "\" cy=\"" + std::to_string(cy) +
               "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
               "chart\"><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
               "r:id=\"rId2\"/></a:graphicData></a:graphic></p:graphicFrame>";
    };
    // The group doubles its child space and moves it by 100 master units (158750 EMU).
    const std::string group =
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"20\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
        "<a:xfrm><a:off x=\"158750\" y=\"158750\"/><a:ext cx=\"317500\" cy=\"317500\"/><a:chOff x=\"0\" "
        "y=\"0\"/><a:chExt cx=\"158750\" cy=\"158750\"/></a:xfrm></p:grpSpPr>" +
        frame(21, 15875, 0, 79375, 158750) + "</p:grpSp>";
    const std::string chartXml = "<c:chartSpace/>";
    const struct {
        const char* what;
        std::string shapes;
        int32_t left, top, width, height;
    } cases[] = {
        {"top level", frame(21, 158750, 317500, 1587500, 15874), 100, 200, 1000, 9},
        {"in a group", group, 120, 100, 100, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.AddSlide(Part("sld", c.shapes), {{"slideLayout", "../slideLayouts/slideLayout1.xml"},
                                             {"chart", "../charts/chart1.xml"}});
        deck.extra.push_back({"ppt/charts/chart1.xml", chartXml});
        ModelPtr m = Open(deck);
        SlidePtr s = Get(m.get(), 256);
        DXmlSlidePart* part = static_cast<DXmlPowerPointSlide*>(s.get())->SlidePart();
        ASSERT_EQ(part->ChartCount(), 1u);
        Draw(s.get());
        Draw(s.get());
        SlideChart* chart = nullptr;
        ASSERT_EQ(part->GetChart(0, &chart), kQelOk);
        EXPECT_EQ(chart->converted, 1);
        EXPECT_EQ(chart->left, c.left);
        EXPECT_EQ(chart->top, c.top);
        EXPECT_EQ(chart->width, c.width);
        EXPECT_EQ(chart->height, c.height);
        ASSERT_EQ(chart->chartPartBytes.size(), chartXml.size() + 1);
        EXPECT_EQ(std::string(chart->chartPartBytes.begin(), chart->chartPartBytes.end() - 1), chartXml);
        EXPECT_EQ(chart->chartPartBytes.back(), 0);
    }
}

TEST_F(SlideObjectTest, ChartPartsPastTheCapOrMissingDrawNothingAndTheSlideGoesOn) {
    const std::string frame =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"21\" name=\"C\"/><p:cNvGraphicFramePr/><p:nvPr/>"
        "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"15875\" cy=\"15875\"/></p:xfrm>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId2\"/></a:graphicData>"
        "</a:graphic></p:graphicFrame>";
    const struct {
        const char* what;
        size_t size; // 0: no chart part in the package
        size_t kept;
    } cases[] = {
        {"exactly the cap", 8u << 20, (8u << 20) + 1},
        {"one byte past the cap", (8u << 20) + 1, 1},
        {"missing part", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.AddSlide(Part("sld", frame + Sp(30, "", 0, 0, 0, 10, 10)),
                      {{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"chart", "../charts/chart1.xml"}});
        if (c.size)
            deck.extra.push_back({"ppt/charts/chart1.xml", std::string(c.size, ' ')});
        ModelPtr m = Open(deck);
        SlidePtr s = Get(m.get(), 256);
        const std::vector<PptxDrawnRecord> records = Draw(s.get());
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().record.shapeId, 30u);
        SlideChart* chart = nullptr;
        ASSERT_EQ(static_cast<DXmlPowerPointSlide*>(s.get())->SlidePart()->GetChart(0, &chart), kQelOk);
        EXPECT_EQ(chart->chartPartBytes.size(), c.kept);
        EXPECT_EQ(chart->chartPartBytes.back(), 0);
    }
}

TEST_F(SlideObjectTest, TableCellsGetNewShapeIdsNoShapeOfTheSlideUses) {
    const std::string table =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"100\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
        "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1587500\" cy=\"317500\"/></p:xfrm>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
        "<a:tblGrid><a:gridCol w=\"793750\"/><a:gridCol w=\"793750\"/></a:tblGrid><a:tr h=\"317500\">"
        "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>a</a:t></a:r></a:p></a:txBody></a:tc>"
        "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>b</a:t></a:r></a:p></a:txBody></a:tc>"
        "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
    Deck deck;
    deck.AddSlide(Part("sld", table + Sp(250, "", 0, 0, 0, 10, 10) + Sp(252, "", 0, 0, 0, 10, 10)), {});
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    DXmlPowerPointSlide::ShapeIdCounter() = 250;
    std::vector<PptxDrawnRecord> records = Draw(s.get());
    std::vector<uint32_t> cellIds;
    for (const PptxDrawnRecord& d : records)
        if (d.record.shapeFlags & kShapeTableCell)
            cellIds.push_back(d.record.shapeId);
    EXPECT_EQ(cellIds, (std::vector<uint32_t>{251, 253}));
    // Prepared once: a second drawing keeps the ids and makes no new cells.
    records = Draw(s.get());
    cellIds.clear();
    for (const PptxDrawnRecord& d : records)
        if (d.record.shapeFlags & kShapeTableCell)
            cellIds.push_back(d.record.shapeId);
    EXPECT_EQ(cellIds, (std::vector<uint32_t>{251, 253}));
    uint32_t count = 0;
    ASSERT_EQ(s->GetTextObjectCount(&count), kQelOk);
    EXPECT_EQ(count, 2u);
}

// ---- Slide-level answers ----

TEST_F(SlideObjectTest, TextObjectsTitlesAndFlags) {
    Deck deck;
    deck.AddSlide(Part("sld", Sp(2, "title", 0, -1, 0, 0, 0, "Title") + Sp(3, "-", 1, -1, 0, 0, 0, "Body") +
                                  Sp(6, "dt", 10, -1, 0, 0, 0, "date") + Sp(7, "", 0, 0, 0, 10, 10, "box", true) +
                                  Sp(8, "", 0, 0, 0, 10, 10)));
    deck.AddSlide(Part("sld", Sp(7, "", 0, 0, 0, 10, 10, "box", true)));
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    uint32_t count = 0, title = 0;
    ASSERT_EQ(s->GetTextObjectCount(&count), kQelOk);
    EXPECT_EQ(count, 3u); // title, body, text box; the date has no text type and the plain shape no text
    ASSERT_EQ(s->FindTitleText(&title), kQelOk);
    EXPECT_EQ(title, 0u);
    const uint32_t expectedFlags[] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t flags = 7;
        ASSERT_EQ(s->GetTextObjectFlags(i, &flags), kQelOk);
        EXPECT_EQ(flags, expectedFlags[i]) << i;
    }
    uint32_t flags = 7;
    EXPECT_EQ(s->GetTextObjectFlags(3, &flags), ssdmErrXmlShapeNotFound);
    EXPECT_EQ(flags, 0u);

    SlidePtr untitled = Get(m.get(), 257);
    EXPECT_EQ(untitled->FindTitleText(&title), ssdmErrTextBlockNotFound);
    EXPECT_EQ(title, 0xFFFFFFFFu);

    int32_t w = 0, h = 0;
    ASSERT_EQ(s->GetSlideSize(&w, &h), kQelOk);
    EXPECT_EQ(w, 5760);
    EXPECT_EQ(h, 4320);
    bool b = true;
    ASSERT_EQ(s->UsesMasterBackground(&b), kQelOk);
    EXPECT_FALSE(b);
    ASSERT_EQ(s->HasDrawing(&b), kQelOk);
    EXPECT_TRUE(b);
    ASSERT_EQ(s->HasNotesText(&b), kQelOk);
    EXPECT_FALSE(b);
    uint32_t v = 0;
    EXPECT_EQ(s->GetLayoutType(&v), ssdmErrNotImplemented);
}

TEST(SlideObjectColourTest, ResolveColorSplitsWithoutSchemeLookup) {
    const struct {
        uint32_t value;
        uint8_t kind, red, green, blue;
    } cases[] = {
        {0x0800000A, 8, 10, 0, 0},   {0x08000003, 0, 3, 0, 0},    {0xFE123456, 0, 0x56, 0x34, 0x12},
        {0x05000000, 0, 0, 0, 0},    {0x05000001, 5, 1, 0, 0},    {0x00ABCDEF, 0, 0xEF, 0xCD, 0xAB},
        {0x08000008, 8, 8, 0, 0},    {0x09000000, 9, 0, 0, 0},
    };
    DXmlPowerPointSlide* slide = new DXmlPowerPointSlide(256, 1);
    for (const auto& c : cases) {
        uint8_t k = 99, r = 99, g = 99, b = 99;
        ASSERT_EQ(slide->ResolveColor(c.value, &k, &r, &g, &b), kQelOk);
        EXPECT_EQ(k, c.kind) << std::hex << c.value;
        EXPECT_EQ(r, c.red) << std::hex << c.value;
        EXPECT_EQ(g, c.green) << std::hex << c.value;
        EXPECT_EQ(b, c.blue) << std::hex << c.value;
    }
    slide->Release();
}

TEST(SlideObjectCacheTest, PropertyCachesDropTheOldestAndInvalidatePerTextObject) {
    DXmlPowerPointSlide* slide = new DXmlPowerPointSlide(256, 1);
    ParagraphProperties p{};
    CharacterProperties c{};
    EXPECT_FALSE(slide->FindParagraphCache(0xFFFFFFFF, 0xFFFFFFFF, &p, &c)); // a fresh cache holds no key
    for (uint32_t i = 0; i < 11; ++i) {
        c.fontSize = int16_t(i + 1);
        slide->StoreParagraphCache(i % 2, i, p, c);
        slide->StoreRunCache(i % 2, i, c);
    }
    EXPECT_FALSE(slide->FindParagraphCache(0, 0, &p, &c)); // the eleventh dropped the first
    EXPECT_FALSE(slide->FindRunCache(0, 0, &c));
    ASSERT_TRUE(slide->FindParagraphCache(1, 9, &p, &c));
    EXPECT_EQ(c.fontSize, 10);
    slide->InvalidateCaches(1);
    EXPECT_FALSE(slide->FindParagraphCache(1, 9, &p, &c));
    EXPECT_FALSE(slide->FindRunCache(1, 9, &c));
    ASSERT_TRUE(slide->FindRunCache(0, 10, &c));
    EXPECT_EQ(c.fontSize, 11);
    slide->InvalidateCaches(kPresNotFound);
    EXPECT_FALSE(slide->FindRunCache(0, 10, &c));
    slide->Release();
}

TEST_F(SlideObjectTest, SlideTimingAndTitleComeFromThePartAndTheTitleCache) {
    Deck deck;
    deck.AddSlide(Part("sld", "", "<p:transition advTm=\"3000\"/>"));
    deck.AddSlide(Part("sld", ""));
    ModelPtr m = Open(deck);
    uint32_t time = 0;
    ASSERT_EQ(m->GetSlideTiming(256, &time), kQelOk);
    EXPECT_EQ(time, 3000u);
    EXPECT_EQ(m->GetSlideTiming(257, &time), ssdmErrSlideNoAutoAdvance);
    EXPECT_EQ(time, kPresNonePosition);
    EXPECT_EQ(m->GetSlideTiming(999, &time), ssdmErrSlideNoAutoAdvance);

    VString title;
    ASSERT_EQ(m->GetSlideTitle(256, &title), kQelOk);
    EXPECT_EQ(title.GetLength(), 0u);
    ASSERT_EQ(m->SetTitle(256, u"Agenda\r"), kQelOk);
    ASSERT_EQ(m->GetSlideTitle(256, &title), kQelOk);
    EXPECT_EQ(title.GetLength(), 6u); // the paragraph mark is dropped
}

TEST_F(SlideObjectTest, UndoAndRedoOfTheNotesRelationshipDropAndRemakeTheNotes) {
    Deck deck;
    deck.AddSlide(Part("sld", ""));
    deck.extra.push_back({"ppt/notesSlides/notesSlide1.xml",
                          Part("notes", Sp(2, "body", 1, -1, 0, 0, 0, "Say hello"))});
    deck.extra.push_back({"ppt/notesSlides/_rels/notesSlide1.xml.rels",
                          Rels({{"slide", "../slides/slide1.xml"}})});
    ModelPtr m = Open(deck);
    SlidePtr s = Get(m.get(), 256);
    auto* slide = static_cast<DXmlPowerPointSlide*>(s.get());
    bool has = true;
    ASSERT_EQ(s->HasNotesText(&has), kQelOk);
    EXPECT_FALSE(has);

    ASSERT_EQ(m->BeginEdit(1), kQelOk);
    std::string id;
    ASSERT_EQ(slide->RelationshipPart()->AddRelationship("ppt/notesSlides/notesSlide1.xml", kRel + "notesSlide", &id),
              kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    ASSERT_EQ(m->UndoGroup(), kQelOk);
    ASSERT_EQ(s->HasNotesText(&has), kQelOk);
    EXPECT_FALSE(has);
    EXPECT_EQ(slide->Notes(), nullptr);
    ASSERT_EQ(m->RedoGroup(), kQelOk);
    ASSERT_NE(slide->Notes(), nullptr);
    ASSERT_EQ(s->HasNotesText(&has), kQelOk);
    EXPECT_TRUE(has);
    ASSERT_EQ(m->UndoGroup(), kQelOk);
    ASSERT_EQ(s->HasNotesText(&has), kQelOk);
    EXPECT_FALSE(has);
}

// ---- A title for a slide without one ----

// A slide without a title gets the new slide template's title placeholder when asked for one (a key typed on
// it): first in its shape tree, an id no shape of the slide has, a centred title under a layout's centred
// title, its frame lent by the layout or the master. Undo takes the title away with the shape list read
// again, redo brings it back with what was typed, and each state saves as it stands. A design with no title
// placeholder anywhere makes nothing and changes nothing.
TEST_F(SlideObjectTest, ASlideWithoutATitleGetsTheTemplatesTitleWhereItsDesignHasOne) {
    const struct Case {
        const char* what;
        std::string layoutShapes;
        std::string masterShapes;
        const char* type; // the made title's placeholder type; null: none is made
        int32_t top;      // its drawn top, master units
    } cases[] = {
        {"the layout's title", Sp(2, "title", 0, 457200, 500000, 8229600, 1000000), kMasterShapes, "title",
         EmuToMaster(500000)},
        {"the layout's centred title", Sp(2, "ctrTitle", 0, 457200, 2000000, 8229600, 1000000), kMasterShapes,
         "ctrTitle", EmuToMaster(2000000)},
        {"the master's title", "", kMasterShapes, "title", EmuToMaster(274638)},
        {"no title anywhere", "", Sp(3, "body", 1, 457200, 1600200, 8229600, 4525963, "B"), nullptr, 0},
    };
    const std::string slideXml = Part("sld", Sp(7, "", 0, 100000, 3000000, 2000000, 500000, "box", true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.layout1Xml = Part("sldLayout", c.layoutShapes);
        deck.masterXml = Part("sldMaster", c.masterShapes,
                              "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                              "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/></p:sldLayoutIdLst>");
        deck.AddSlide(slideXml);
        ModelPtr m = Open(deck);
        const std::string package = "deck" + std::to_string(opened) + ".pptx";
        SlidePtr s = Get(m.get(), 256);
        auto* slide = static_cast<DXmlPowerPointSlide*>(s.get());
        auto texts = [&] {
            uint32_t n = 0;
            EXPECT_EQ(s->GetTextObjectCount(&n), kQelOk);
            return n;
        };
        auto titleText = [&]() -> std::u16string {
            uint32_t index = 0;
            if (s->FindTitleText(&index) != kQelOk)
                return u"<none>";
            uint16_t* p = nullptr;
            uint32_t n = 0;
            EXPECT_EQ(s->GetText(index, &p, &n), kQelOk);
            std::u16string text(p, p + n);
            std::free(p);
            return text;
        };
        auto savedSlide = [&]() -> std::string {
            EXPECT_EQ(m->Save(), kQelOk);
            std::vector<std::pair<std::string, std::string>> entries;
            std::string why;
            EXPECT_TRUE(PythonZipEntries(world.PackageHostPath(package), &entries, &why)) << why;
            for (const auto& [name, data] : entries)
                if (name == "ppt/slides/slide1.xml")
                    return data;
            return "<no slide part>";
        };
        ASSERT_EQ(texts(), 1u);
        uint16_t title = 99;
        const QelError e = m->AddTitlePlaceholder(0, &title);
        if (!c.type) {
            EXPECT_EQ(e, ssdmErrNoLayoutForNewSlide);
            EXPECT_EQ(texts(), 1u);
            bool modified = true;
            ASSERT_EQ(m->IsModified(&modified), kQelOk);
            EXPECT_FALSE(modified);
            uint32_t bits = 0;
            ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), kQelOk);
            EXPECT_EQ(bits & kCommandCanUndo, 0u) << "no change to undo";
            continue;
        }
        ASSERT_EQ(e, kQelOk);
        EXPECT_EQ(title, 0u) << "placeholders come first";
        EXPECT_EQ(texts(), 2u);
        PresSelection caret{};
        ASSERT_EQ(m->GetSelection(&caret), kQelOk);
        EXPECT_EQ(caret.anchorText, 0u);
        EXPECT_EQ(caret.anchorPosition, 0u);
        const std::string made = std::string("<p:cNvPr id=\"8\" name=\"Title 7\"/>") +
                                 "<p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"" +
                                 c.type + "\"/></p:nvPr>";
        ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"Zebrafish"), 9, 0), kQelOk);
        EXPECT_EQ(titleText(), u"Zebrafish");
        // The title is drawn in the frame its design lends it.
        bool drawn = false;
        for (const PptxDrawnRecord& d : Draw(s.get()))
            if (d.slideId == 256 && d.record.shapeId == 8) {
                drawn = true;
                EXPECT_EQ(d.record.anchor.top, c.top);
            }
        EXPECT_TRUE(drawn);

        ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_EQ(titleText(), u"");
        ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_EQ(titleText(), u"<none>");
        EXPECT_EQ(texts(), 1u);
        EXPECT_EQ(slide->SlidePart()->ShapeCount(), 1u) << "the shape list read again";
        EXPECT_EQ(Sequence(Draw(s.get())).find(":s:8"), std::string::npos);
        ASSERT_EQ(m->Redo(), kQelOk);
        EXPECT_EQ(titleText(), u"");
        EXPECT_EQ(texts(), 2u);
        ASSERT_EQ(m->Redo(), kQelOk);
        EXPECT_EQ(titleText(), u"Zebrafish");
        ASSERT_EQ(m->Undo(), kQelOk);
        ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_EQ(savedSlide(), slideXml) << "undone to the slide as it was";
        // Made again after the save, the title is saved where it was made, with what was typed.
        ASSERT_EQ(m->AddTitlePlaceholder(0, &title), kQelOk);
        ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"Zebrafish"), 9, 0), kQelOk);
        const std::string saved = savedSlide();
        EXPECT_NE(saved.find(made), std::string::npos) << saved;
        EXPECT_NE(saved.find("<a:t>Zebrafish</a:t>"), std::string::npos) << saved;
        EXPECT_LT(saved.find(made), saved.find("name=\"S7\"")) << "first in the tree";
    }
}

// ---- Broken chains ----

TEST_F(SlideObjectTest, BrokenOrLoopingChainsAnswerAnErrorAndCacheNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> slideRels;
        std::string layoutMaster;
        bool opens;
    } cases[] = {
        {"layout's master not in the presentation's list", {{"slideLayout", "../slideLayouts/slideLayout1.xml"}},
         "../slideMasters/slideMaster9.xml", false},
        {"layout's master is the layout itself", {{"slideLayout", "../slideLayouts/slideLayout1.xml"}},
         "slideLayout1.xml", false},
        {"slide's layout is the slide itself", {{"slideLayout", "slide1.xml"}}, "../slideMasters/slideMaster1.xml",
         false},
        {"slide's layout part missing", {{"slideLayout", "../slideLayouts/slideLayout7.xml"}},
         "../slideMasters/slideMaster1.xml", false},
        {"layout names no master", {{"slideLayout", "../slideLayouts/slideLayout1.xml"}}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.layout1Master = c.layoutMaster;
        deck.AddSlide(Part("sld", Sp(2, "title", 0, -1, 0, 0, 0, "x")), c.slideRels);
        if (c.layoutMaster.empty())
            deck.layout1Master = "../slideMasters/slideMaster1.xml#none"; // replaced below
        std::vector<ZipItem> items = deck.Items();
        if (c.layoutMaster.empty())
            for (ZipItem& z : items)
                if (z.name == "ppt/slideLayouts/_rels/slideLayout1.xml.rels")
                    z.data = Rels({});
        ASSERT_TRUE(world.WritePackage("broken.pptx", items));
        world.ClosePackage();
        ASSERT_EQ(document.SetPath(u"\\My Documents\\broken.pptx"), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        ASSERT_EQ(m->OpenWithServices(&document, &extender), kQelOk);
        ISlide* s = nullptr;
        const QelError e = m->GetSlide(256, &s);
        if (c.opens) {
            ASSERT_EQ(e, kQelOk);
            uint32_t master = 7;
            ASSERT_EQ(s->GetMasterId(&master), kQelOk);
            EXPECT_EQ(master, kLayoutIdUnset); // the layout keeps its unset id without a master
            PptxRecordingCallback recorder;
            EXPECT_EQ(s->DrawShapes(&recorder, 0), kQelOk);
            EXPECT_EQ(Sequence(recorder.records), "0:l:5 1:s:2");
            s->Release();
        } else {
            EXPECT_NE(e, kQelOk);
            EXPECT_EQ(s, nullptr);
            EXPECT_TRUE(m->SlideCache().empty());
        }
    }
}

} // namespace

}  // namespace slide_object_test

}  // namespace vistrel
