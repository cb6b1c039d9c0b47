// New slide and notes parts from their templates, and a slide duplicated with what it owns: notes, a chart
// and the chart's embedded package get copies pointed at each other, shared targets stay shared, the
// copied notes name the copy, relationships written with end tags count, and owned relationships that
// lead back to a part already copied end.
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/SlidePartCreate.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

namespace {

const char kNs[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Rel(const std::string& id, const std::string& type, const std::string& target, bool endTag = false,
                const char* mode = nullptr) {
    std::string r = "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"";
    if (mode)
        r += std::string(" TargetMode=\"") + mode + "\"";
    return endTag ? r + "></Relationship>" : r + "/>";
}

std::string Rels(const std::string& body) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

struct DeckOptions {
    bool masterHasLayouts = true;
    bool endTags = true;    // the slide's relationships written with end tags
    bool chartCycle = true; // the chart owns itself through a chart relationship
};

std::vector<ZipItem> DeckItems(const DeckOptions& o) {
    const std::string ct = "application/vnd.openxmlformats-officedocument.";
    std::vector<ZipItem> items;
    items.push_back(
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xlsx\" ContentType=\"" + ct + "spreadsheetml.sheet\"/>"
         "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" + ct +
             "presentationml.presentation.main+xml\"/>"
             "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" + ct + "presentationml.slide+xml\"/>"
             "<Override PartName=\"/ppt/notesSlides/notesSlide1.xml\" ContentType=\"" + ct +
             "presentationml.notesSlide+xml\"/>"
             "<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"" + ct + "drawingml.chart+xml\"/>"
             "</Types>"});
    items.push_back({"_rels/.rels", Rels(Rel("rId1", "officeDocument", "ppt/presentation.xml"))});
    items.push_back({"ppt/presentation.xml",
                     std::string("<?xml version=\"1.0\"?><p:presentation ") + kNs +
                         "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                         "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"
                         "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                         "</p:presentation>"});
    items.push_back({"ppt/_rels/presentation.xml.rels", Rels(Rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                                                             Rel("rId2", "slide", "slides/slide1.xml"))});
    items.push_back({"ppt/slides/slide1.xml", std::string("<?xml version=\"1.0\"?><p:sld ") + kNs +
                                                  "><p:cSld><p:spTree/></p:cSld></p:sld>"});
    items.push_back({"ppt/slides/_rels/slide1.xml.rels",
                     Rels(Rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                          Rel("rId2", "notesSlide", "../notesSlides/notesSlide1.xml", o.endTags) +
                          Rel("rId3", "chart", "../charts/chart1.xml", o.endTags) +
                          Rel("rId4", "image", "../media/image1.png") +
                          Rel("rId5", "hyperlink", "http://example.com/a?b&amp;c", false, "External"))});
    items.push_back({"ppt/notesSlides/notesSlide1.xml", std::string("<?xml version=\"1.0\"?><p:notes ") + kNs +
                                                            "><p:cSld><p:spTree/></p:cSld></p:notes>"});
    items.push_back({"ppt/notesSlides/_rels/notesSlide1.xml.rels",
                     Rels(Rel("rId1", "notesMaster", "../notesMasters/notesMaster1.xml") +
                          Rel("rId2", "slide", "../slides/slide1.xml"))});
    items.push_back({"ppt/charts/chart1.xml", "<?xml version=\"1.0\"?><c:chartSpace "
                                              "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>"});
    std::string chartRels = Rel("rId1", "package", "../embeddings/Workbook1.xlsx");
    if (o.chartCycle)
        chartRels += Rel("rId2", "chart", "chart1.xml");
    items.push_back({"ppt/charts/_rels/chart1.xml.rels", Rels(chartRels)});
    items.push_back({"ppt/embeddings/Workbook1.xlsx", std::string(3000, 'w')});
    items.push_back({"ppt/media/image1.png", std::string(100, 'i')});
    items.push_back({"ppt/notesMasters/notesMaster1.xml", std::string("<?xml version=\"1.0\"?><p:notesMaster ") +
                                                              kNs + "/>"});
    for (int i = 1; i <= 2; ++i) {
        const std::string n = std::to_string(i);
        items.push_back({"ppt/slideLayouts/slideLayout" + n + ".xml",
                         std::string("<?xml version=\"1.0\"?><p:sldLayout ") + kNs + " type=\"" +
                             (i == 2 ? "obj" : "title") + "\"/>"});
        items.push_back({"ppt/slideLayouts/_rels/slideLayout" + n + ".xml.rels",
                         Rels(Rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))});
    }
    items.push_back({"ppt/slideMasters/slideMaster1.xml",
                     std::string("<?xml version=\"1.0\"?><p:sldMaster ") + kNs + "><p:cSld><p:spTree/></p:cSld>" +
                         (o.masterHasLayouts ? "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                                               "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/></p:sldLayoutIdLst>"
                                             : "") +
                         "</p:sldMaster>"});
    items.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     Rels(Rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                          Rel("rId2", "slideLayout", "../slideLayouts/slideLayout2.xml"))});
    return items;
}

struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m) {
            (void)m->Close();
            m->Release();
        }
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;

bool PythonParses(const std::string& bytes) {
    const std::string path = ScratchDir() + "/created.xml";
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])' '" + path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

class SlidePartCreateTest : public ::testing::Test {
protected:
    SlidePartCreateTest() {
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    }
    ModelPtr Open(const DeckOptions& options) {
        EXPECT_TRUE(world.WritePackage("d.pptx", DeckItems(options)));
        world.ClosePackage();
        EXPECT_EQ(document.SetPath(u"\\My Documents\\d.pptx"), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        EXPECT_EQ(m->OpenWithServices(&document, &extender), kQelOk);
        return m;
    }
    std::string Part(DXmlPowerPointFile* m, const std::string& name) {
        DXmlStream* s = nullptr;
        if (m->Cache()->OpenPart(name.c_str(), 0, &s) != kQelOk)
            return "<missing " + name + ">";
        std::string bytes = ReadAll(s);
        m->Cache()->ReleasePart(s);
        return bytes;
    }
    // Target of the relationship with that id in a relationships part.
    std::string TargetOf(DXmlPowerPointFile* m, const std::string& rels, const std::string& id) {
        const std::string bytes = Part(m, rels);
        const size_t at = bytes.find("Id=\"" + id + "\"");
        if (at == std::string::npos)
            return "<no " + id + ">";
        const size_t element = bytes.rfind('<', at);
        const size_t target = bytes.find("Target=\"", element);
        return bytes.substr(target + 8, bytes.find('"', target + 8) - target - 8);
    }
    std::string ContentType(DXmlPowerPointFile* m, const std::string& part) {
        std::string type;
        EXPECT_EQ(m->ContentTypes()->FindOverride(part, &type), kQelOk);
        return type;
    }

    PptxWorld world;
    TestModelExtender extender;
    VFile document;
};

TEST_F(SlidePartCreateTest, ANewSlideIsTheTemplateWithTheMastersPreferredLayout) {
    ModelPtr m = Open(DeckOptions{});
    std::string name;
    ASSERT_EQ(m->BeginEdit(4), kQelOk);
    ASSERT_EQ(CreateSlidePart(m.get(), 0, &name), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    EXPECT_EQ(name.rfind("ppt/slides/", 0), 0u) << name;
    EXPECT_EQ(Part(m.get(), name), std::string(kNewSlidePartTemplate, kNewSlidePartSize));
    std::string rels = kNewSlideRelationshipsTemplate;
    rels.insert(kNewSlideTargetOffset, "../slideLayouts/slideLayout2.xml");
    EXPECT_EQ(Part(m.get(), RelsPartName(name)), rels);
    EXPECT_EQ(ContentType(m.get(), name), kSlideContentType);
    EXPECT_TRUE(PythonParses(Part(m.get(), name)));
    EXPECT_TRUE(PythonParses(rels));
}

TEST_F(SlidePartCreateTest, AMasterWithoutLayoutsGivesNoNewSlide) {
    DeckOptions o;
    o.masterHasLayouts = false;
    ModelPtr m = Open(o);
    std::string name;
    ASSERT_EQ(m->BeginEdit(4), kQelOk);
    EXPECT_EQ(CreateSlidePart(m.get(), 0, &name), ssdmErrNoLayoutForNewSlide);
    (void)m->EndEdit();
    EXPECT_TRUE(name.empty());
}

TEST_F(SlidePartCreateTest, NewNotesAreTheTemplateNamingTheSlide) {
    ModelPtr m = Open(DeckOptions{});
    std::string name;
    ASSERT_EQ(m->BeginEdit(1), kQelOk);
    ASSERT_EQ(m->CreateNotesPart("ppt/slides/slide1.xml", &name), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    EXPECT_EQ(name.rfind("ppt/notesSlides/", 0), 0u) << name;
    EXPECT_EQ(Part(m.get(), name), std::string(kNewNotesPartTemplate, kNewNotesPartSize));
    std::string rels = kNewNotesRelationshipsTemplate;
    rels.insert(kNewNotesTargetOffset, "../slides/slide1.xml");
    EXPECT_EQ(Part(m.get(), RelsPartName(name)), rels);
    EXPECT_EQ(ContentType(m.get(), name), kNotesContentType);
    EXPECT_TRUE(PythonParses(Part(m.get(), name)));
}

TEST_F(SlidePartCreateTest, ADuplicatedSlideOwnsCopiesOfItsNotesChartAndPackage) {
    for (bool endTags : {true, false}) {
        SCOPED_TRACE(endTags ? "end tags" : "empty elements");
        DeckOptions o;
        o.endTags = endTags;
        ModelPtr m = Open(o);
        const std::string sourceRels = Part(m.get(), "ppt/slides/_rels/slide1.xml.rels");
        std::string copy;
        ASSERT_EQ(m->BeginEdit(4), kQelOk);
        ASSERT_EQ(DuplicateSlidePart(m.get(), 0, &copy), kQelOk);
        ASSERT_EQ(m->EndEdit(), kQelOk);
        ASSERT_EQ(copy.rfind("ppt/slides/", 0), 0u) << copy;
        EXPECT_EQ(Part(m.get(), copy), Part(m.get(), "ppt/slides/slide1.xml"));
        EXPECT_EQ(ContentType(m.get(), copy), kSlideContentType);
        const std::string rels = RelsPartName(copy);
        // Shared targets stay; owned ones are new parts.
        EXPECT_EQ(TargetOf(m.get(), rels, "rId1"), "../slideLayouts/slideLayout1.xml");
        EXPECT_EQ(TargetOf(m.get(), rels, "rId4"), "../media/image1.png");
        EXPECT_EQ(TargetOf(m.get(), rels, "rId5"), "http://example.com/a?b&amp;c");
        const std::string notes = TargetOf(m.get(), rels, "rId2");
        const std::string chart = TargetOf(m.get(), rels, "rId3");
        ASSERT_EQ(notes.rfind("../notesSlides/", 0), 0u) << notes;
        ASSERT_EQ(chart.rfind("../charts/", 0), 0u) << chart;
        EXPECT_NE(notes, "../notesSlides/notesSlide1.xml");
        EXPECT_NE(chart, "../charts/chart1.xml");
        const std::string notesPart = "ppt/" + notes.substr(3), chartPart = "ppt/" + chart.substr(3);
        EXPECT_EQ(ContentType(m.get(), notesPart), kNotesContentType);
        EXPECT_EQ(ContentType(m.get(), chartPart), "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
        // The copied notes name the copy; the source's notes still name the source.
        EXPECT_EQ(TargetOf(m.get(), RelsPartName(notesPart), "rId2"), "../slides/" + copy.substr(11));
        EXPECT_EQ(TargetOf(m.get(), RelsPartName(notesPart), "rId1"), "../notesMasters/notesMaster1.xml");
        EXPECT_EQ(TargetOf(m.get(), "ppt/notesSlides/_rels/notesSlide1.xml.rels", "rId2"), "../slides/slide1.xml");
        // The chart's package is copied, and the chart's relationship to itself names its own copy.
        const std::string chartRels = RelsPartName(chartPart);
        const std::string package = TargetOf(m.get(), chartRels, "rId1");
        EXPECT_NE(package, "../embeddings/Workbook1.xlsx");
        EXPECT_EQ(Part(m.get(), "ppt/" + package.substr(3)), std::string(3000, 'w'));
        EXPECT_EQ(TargetOf(m.get(), chartRels, "rId2"), chartPart.substr(11));
        // The source is untouched; every relationships part still reads.
        EXPECT_EQ(Part(m.get(), "ppt/slides/_rels/slide1.xml.rels"), sourceRels);
        for (const std::string& part : {rels, RelsPartName(notesPart), chartRels})
            EXPECT_TRUE(PythonParses(Part(m.get(), part))) << part;
    }
}

TEST(RelationshipWalkTest, BothFormsAreReadAndARewriteReplacesThroughTheEndTag) {
    const std::string bytes = Rels(Rel("rId1", "chart", "a.xml") + "\n  " + Rel("rId2", "chart", "b&amp;.xml", true) +
                                   "<Relationship Id=\"rId3\"/>" + Rel("rId4", "slide", "c.xml"));
    struct Stream final : IQelShiftStream {
        std::string data;
        uint32_t at = 0;
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        QelError Read(uint32_t n, void* out, uint32_t* got) override {
            const uint32_t k = at >= data.size() ? 0 : std::min<uint32_t>(n, uint32_t(data.size() - at));
            memcpy(out, data.data() + at, k);
            at += k;
            if (got)
                *got = k;
            return kQelOk;
        }
        QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
        QelError Seek(int32_t offset, uint32_t) override {
            at = uint32_t(offset);
            return kQelOk;
        }
        QelError Tell(uint32_t* out) override {
            *out = at;
            return kQelOk;
        }
        QelError GetSize(uint32_t* out) override {
            *out = uint32_t(data.size());
            return kQelOk;
        }
        QelError SetSize(uint32_t n) override {
            data.resize(n);
            return kQelOk;
        }
        QelError InsertBytes(uint32_t n, const void* b) override {
            data.insert(at, static_cast<const char*>(b), n);
            return kQelOk;
        }
        QelError DeleteBytes(uint32_t n) override {
            data.erase(at, n);
            return kQelOk;
        }
    } stream;
    stream.data = bytes;
    RelationshipWalk walk;
    RelationshipElement e;
    std::vector<std::string> seen;
    while (walk.Next(&stream, &e) == kQelOk)
        seen.push_back(e.id + "|" + e.target + "|" + (e.complete ? "1" : "0") + "|" +
                       stream.data.substr(e.start, e.end - e.start).substr(0, 14) +
                       stream.data.substr(e.end - 2, 2));
    EXPECT_EQ(seen, (std::vector<std::string>{"rId1|a.xml|1|<Relationship />", "rId2|b&.xml|1|<Relationship p>",
                                              "rId3||0|<Relationship />", "rId4|c.xml|1|<Relationship />"}));
    EXPECT_EQ(walk.Next(&stream, &e), ssdmErrXmlRelationshipNotFound);
    // Pointing the second chart elsewhere replaces the element with its end tag.
    RelationshipWalk again;
    ASSERT_EQ(again.Next(&stream, &e), kQelOk);
    ASSERT_EQ(again.Next(&stream, &e), kQelOk);
    ASSERT_EQ(WriteRelationshipElement(&stream, e, e.id, e.type, "x&y.xml"), kQelOk);
    EXPECT_NE(stream.data.find("<Relationship Id=\"rId2\" Type=\"" + kRel + "chart\" Target=\"x&amp;y.xml\" />"
                               "<Relationship Id=\"rId3\"/>"),
              std::string::npos)
        << stream.data;
    EXPECT_TRUE(PythonParses(stream.data));
    std::string part;
    EXPECT_EQ(FindRelationshipTargetPart(&stream, "ppt/slides/_rels/s.xml.rels", kRel + "slide", &part), kQelOk);
    EXPECT_EQ(part, "ppt/slides/c.xml");
    EXPECT_EQ(RetargetRelationship(&stream, "ppt/slides/_rels/s.xml.rels", kRel + "slide", "ppt/other/d.xml"),
              kQelOk);
    EXPECT_NE(stream.data.find("Target=\"../other/d.xml\" /></Relationships>"), std::string::npos) << stream.data;
    EXPECT_EQ(FindRelationshipTargetPart(&stream, "ppt/slides/_rels/s.xml.rels", kRel + "notesSlide", &part),
              ssdmErrXmlRelationshipNotFound);
}

} // namespace
