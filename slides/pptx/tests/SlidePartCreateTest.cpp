// New slide and notes parts from their templates, and a slide duplicated with what it owns: notes, a chart
// and the chart's embedded package get copies pointed at each other, shared targets stay shared, the
// copied notes name the copy, relationships written with end tags count, and owned relationships that
// lead back to a part already copied end.
#include "slides/pptx/SlidePartCreate.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/testing/PythonPeer.h"

#include <gtest/gtest.h>

#include <set>

namespace vistrel {

namespace {

// There is no space at either end, so a root element is written as "<p:sld " with its own trailing
// space and goes on with ">" or another attribute right after this string.
const char kNs[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Rel() puts this before the short type it is given, so "chart" becomes the full type. The tests
// compare full types as kRel + "slide" in the same way.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds one relationship element. Id, type and target go in exactly as given, so a caller whose
// target holds an ampersand must pass it already escaped. With endTag the element closes as
// "></Relationship>" instead of "/>". A null mode leaves TargetMode out altogether.
std::string Rel(const std::string& id, const std::string& type, const std::string& target, bool endTag = false,
                const char* mode = nullptr) {
    std::string r = "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"";
    if (mode)
        r += std::string(" TargetMode=\"") + mode + "\"";
    return endTag ? r + "></Relationship>" : r + "/>";
}

// Wraps relationship elements into a whole relationships part. The body is inserted as it stands,
// so a test can also put white space or a half-filled element between the others.
std::string Rels(const std::string& body) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

// The shapes of the test deck that a test can vary. The defaults describe the full deck: layouts
// listed, the owned relationships in the long form and a chart that leads back to itself.
struct DeckOptions {
    // When false, only the list of layout ids is left out of the master; the layout parts and the
    // master's relationships to them stay in the package.
    bool masterHasLayouts = true;
    bool endTags = true;    // the slide's relationships written with end tags
    bool chartCycle = true; // the chart owns itself through a chart relationship
};

// Builds a deck of one slide with notes, a chart with an embedded workbook, an image, an external
// link, a notes master, one slide master and two layouts. Parts carry just enough XML for these
// tests, and targets are relative to the folder of the part that owns them, as in
// "../charts/chart1.xml" from ppt/slides.
std::vector<ZipItem> DeckItems(const DeckOptions& o) {
    const std::string ct = "application/vnd.openxmlformats-officedocument.";
    std::vector<ZipItem> items;
    // The slide, notes and chart have an Override of their own, while layouts and masters fall
    // under the Default for xml. The duplicate test asks for an Override on every copied part, so
    // a copy that relied on the plain xml default would not pass.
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
    // The five relationships cover the cases a duplicate must tell apart: the layout and image are
    // shared, the notes and chart are owned, and the hyperlink is external. The link holds "&amp;"
    // so that copying it unescaped, or escaping it twice to "&amp;amp;", shows up when the raw
    // target is compared.
    items.push_back({"ppt/slides/_rels/slide1.xml.rels",
                     Rels(Rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                          Rel("rId2", "notesSlide", "../notesSlides/notesSlide1.xml", o.endTags) +
                          Rel("rId3", "chart", "../charts/chart1.xml", o.endTags) +
                          Rel("rId4", "image", "../media/image1.png") +
                          Rel("rId5", "hyperlink", "http://example.com/a?b&amp;c", false, "External"))});
    items.push_back({"ppt/notesSlides/notesSlide1.xml", std::string("<?xml version=\"1.0\"?><p:notes ") + kNs +
                                                            "><p:cSld><p:spTree/></p:cSld></p:notes>"});
    // The notes point back at the slide they belong to. A copy of the notes with this left alone
    // would still name slide1, which is why the duplicate test looks at rId2.
    items.push_back({"ppt/notesSlides/_rels/notesSlide1.xml.rels",
                     Rels(Rel("rId1", "notesMaster", "../notesMasters/notesMaster1.xml") +
                          Rel("rId2", "slide", "../slides/slide1.xml"))});
    items.push_back({"ppt/charts/chart1.xml", "<?xml version=\"1.0\"?><c:chartSpace "
                                              "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>"});
    // The chart owns an embedded workbook, so a duplicate has to go two steps down from the slide:
    // slide to chart, then chart to package.
    std::string chartRels = Rel("rId1", "package", "../embeddings/Workbook1.xlsx");
    // The target is relative to ppt/charts, so "chart1.xml" is the chart itself. A copy that
    // followed owned relationships without remembering the parts already copied would go round
    // here without end.
    if (o.chartCycle)
        chartRels += Rel("rId2", "chart", "chart1.xml");
    items.push_back({"ppt/charts/_rels/chart1.xml.rels", Rels(chartRels)});
    // The bytes are filler, not a real workbook. The copy is only compared byte for byte, and the
    // image is only named as a target.
    items.push_back({"ppt/embeddings/Workbook1.xlsx", std::string(3000, 'w')});
    items.push_back({"ppt/media/image1.png", std::string(100, 'i')});
    items.push_back({"ppt/notesMasters/notesMaster1.xml", std::string("<?xml version=\"1.0\"?><p:notesMaster ") +
                                                              kNs + "/>"});
    // Layout 1 has the type "title" and layout 2 the type "obj". The new slide is expected to use
    // layout 2, so taking the first layout in the master's list would fail the test.
    for (int i = 1; i <= 2; ++i) {
        const std::string n = std::to_string(i);
        items.push_back({"ppt/slideLayouts/slideLayout" + n + ".xml",
                         std::string("<?xml version=\"1.0\"?><p:sldLayout ") + kNs + " type=\"" +
                             (i == 2 ? "obj" : "title") + "\"/>"});
        items.push_back({"ppt/slideLayouts/_rels/slideLayout" + n + ".xml.rels",
                         Rels(Rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))});
    }
    // The layout list names the layouts through r:id, so rId1 and rId2 must agree with the
    // master's relationships added below. The ids 2147483649 and 2147483650 follow on from the
    // master's own 2147483648 in presentation.xml.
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

// Lets a unique_ptr hold the reference-counted model: the deleter gives up the reference through
// Release instead of calling delete. Close comes first because the model may not be touched after
// its last reference is gone.
struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m) {
            (void)m->Close();
            m->Release();
        }
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;

// The names of the parts among these that ElementTree cannot parse (one python run for all); a lone
// "python" when it did not run.
std::vector<std::string> PythonRefuses(const std::vector<std::pair<std::string, std::string>>& parts) {
    // The parts are written as numbered files, "0.xml", "1.xml" and so on, so labels with spaces
    // and slashes never become file names. The script prints the number of each file that fails,
    // and that number leads back to the label.
    const std::string dir = ScratchDir() + "/parsed";
    // The script reads every xml file in the folder, so files left by an earlier, longer run would
    // be parsed too, and their numbers could lie beyond the end of parts.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so each file is flushed and closed at the end of its statement,
    // before Python starts.
    for (size_t i = 0; i < parts.size(); ++i)
        std::ofstream(dir + "/" + std::to_string(i) + ".xml", std::ios::binary) << parts[i].second;
    // The listing lies in the same folder but ends in .txt, so the "*.xml" pattern passes it over.
    const std::string listing = dir + "/refused.txt";
    // One broken part does not end the script: the exception is caught for each file, and cutting
    // four characters turns "12.xml" into "12" for the lookup below.
    const std::string code = "import sys,glob,os,xml.etree.ElementTree as E\n"
                             "for f in glob.glob(os.path.join(sys.argv[1], \"*.xml\")):\n"
                             " try: E.parse(f)\n"
                             " except Exception: print(os.path.basename(f)[:-4])";
    // A nonzero exit gives a list that is not empty, so the caller's comparison with an empty list
    // fails instead of passing because nothing was checked.
    if (RunPythonTo({"-c", code, dir}, listing, false) != 0)
        return {"python"};
    std::vector<std::string> refused;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line))
        refused.push_back(parts[std::stoul(line)].first);
    return refused;
}

// Checks one part by its exit code: an XML error is not caught in the script, so Python ends with
// a nonzero code. Each call writes over the same scratch file.
bool PythonParses(const std::string& bytes) {
    const std::string path = ScratchDir() + "/created.xml";
    std::ofstream(path, std::ios::binary) << bytes;
    std::string output;
    return RunPython({"-c", "import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])", path}, &output,
                     false) == 0;
}

// Holds what a model needs while it is open. The tests keep the model in a local ModelPtr, which
// is destroyed before the fixture's members, so the document and the extender outlive it.
class SlidePartCreateTest : public ::testing::Test {
protected:
    SlidePartCreateTest() {
        // Hands the model a factory for compression streams. With the nothrow form a failed
        // allocation comes back as a null pointer, not as an exception through the caller.
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    }
    // Writes a fresh package as d.pptx and opens a model on it, so each call starts from an
    // unedited deck. The checks are EXPECT because the ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    ModelPtr Open(const DeckOptions& options) {
        EXPECT_TRUE(world.WritePackage("d.pptx", DeckItems(options)));
        world.ClosePackage();
        EXPECT_EQ(document.SetPath(u"\\My Documents\\d.pptx"), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        EXPECT_EQ(m->OpenWithServices(&document, &extender), kQelOk);
        return m;
    }
    // Returns a part's whole contents through the model's cache. A part that cannot be opened
    // gives a text naming it, so a failed comparison shows which part was missing.
    std::string Part(DXmlPowerPointFile* m, const std::string& name) {
        DXmlStream* s = nullptr;
        if (m->Cache()->OpenPart(name.c_str(), 0, &s) != kQelOk)
            return "<missing " + name + ">";
        // The bytes are copied out before the stream goes back to the cache, because the stream
        // may not be used after ReleasePart.
        std::string bytes = ReadAll(s);
        m->Cache()->ReleasePart(s);
        return bytes;
    }
    // Target of the relationship with that id in a relationships part.
    std::string TargetOf(DXmlPowerPointFile* m, const std::string& rels, const std::string& id) {
        // This is a plain text search, so the target comes back as written in the part, with its
        // entities still escaped. The element found must have a Target; otherwise the search would
        // run on into the next element.
        const std::string bytes = Part(m, rels);
        // The closing quote belongs to the search text, so "rId1" does not match inside "rId10".
        const size_t at = bytes.find("Id=\"" + id + "\"");
        if (at == std::string::npos)
            return "<no " + id + ">";
        // Going back to the element's opening bracket first finds the target whichever of Id and
        // Target is written first.
        const size_t element = bytes.rfind('<', at);
        // The 8 below is the length of the text searched for here, Target=" with its quote, so the
        // result starts at the first character of the value.
        const size_t target = bytes.find("Target=\"", element);
        return bytes.substr(target + 8, bytes.find('"', target + 8) - target - 8);
    }
    // Looks for an Override entry of the part itself, so the tests notice a new part that was
    // added without registering its type.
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
    // New parts are made between BeginEdit and EndEdit, and the test reads them back only after
    // the edit has ended.
    ASSERT_EQ(m->BeginEdit(4), kQelOk);
    ASSERT_EQ(CreateSlidePart(m.get(), 0, &name), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    // Searching backwards from position 0 can match only at the start, so this tests the folder
    // without fixing the name chosen for the part.
    EXPECT_EQ(name.rfind("ppt/slides/", 0), 0u) << name;
    // The size is passed along with the template, so the comparison covers exactly that many bytes
    // and does not depend on a terminating zero.
    EXPECT_EQ(Part(m.get(), name), std::string(kNewSlidePartTemplate, kNewSlidePartSize));
    // The template has an empty target, and kNewSlideTargetOffset is the place inside its quotes.
    // Inserting the expected path there gives the exact bytes the created part should have.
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
    // The failure comes back as the specific code for a missing layout, and the edit is still
    // ended afterwards so that the model can be closed in its normal state.
    EXPECT_EQ(CreateSlidePart(m.get(), 0, &name), ssdmErrNoLayoutForNewSlide);
    (void)m->EndEdit();
    // A failed call must leave the name empty, so a caller cannot go on with the name of a part
    // that was not made.
    EXPECT_TRUE(name.empty());
}

TEST_F(SlidePartCreateTest, NewNotesAreTheTemplateNamingTheSlide) {
    ModelPtr m = Open(DeckOptions{});
    std::string name;
    ASSERT_EQ(m->BeginEdit(1), kQelOk);
    // Here the slide is given by part name, not by index. The new notes lie in ppt/notesSlides, so
    // their way to the slide is "../slides/slide1.xml".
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

// Runs once with the owned relationships written with end tags and once with empty elements,
// because both are valid XML and must be found and rewritten alike. Each round opens a deck of its
// own, so the copies of the first round are not there in the second.
TEST_F(SlidePartCreateTest, ADuplicatedSlideOwnsCopiesOfItsNotesChartAndPackage) {
    for (bool endTags : {true, false}) {
        SCOPED_TRACE(endTags ? "end tags" : "empty elements");
        DeckOptions o;
        o.endTags = endTags;
        ModelPtr m = Open(o);
        // Taken before the edit, so the comparison near the end shows that retargeting the copy
        // did not write into the source's relationships.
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
        // The ids stay the same in the copy, because the slide's XML is copied byte for byte and
        // refers to its relationships by id.
        EXPECT_EQ(TargetOf(m.get(), rels, "rId4"), "../media/image1.png");
        EXPECT_EQ(TargetOf(m.get(), rels, "rId5"), "http://example.com/a?b&amp;c");
        const std::string notes = TargetOf(m.get(), rels, "rId2");
        const std::string chart = TargetOf(m.get(), rels, "rId3");
        ASSERT_EQ(notes.rfind("../notesSlides/", 0), 0u) << notes;
        ASSERT_EQ(chart.rfind("../charts/", 0), 0u) << chart;
        // The right folder alone proves nothing, since the source's notes lie there too; the name
        // must also differ from the original's.
        EXPECT_NE(notes, "../notesSlides/notesSlide1.xml");
        EXPECT_NE(chart, "../charts/chart1.xml");
        // Dropping the three characters "../" and putting "ppt/" in front turns a target into a
        // part name: "../charts/x.xml" becomes "ppt/charts/x.xml".
        const std::string notesPart = "ppt/" + notes.substr(3), chartPart = "ppt/" + chart.substr(3);
        EXPECT_EQ(ContentType(m.get(), notesPart), kNotesContentType);
        EXPECT_EQ(ContentType(m.get(), chartPart), "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
        // The copied notes name the copy; the source's notes still name the source.
        EXPECT_EQ(TargetOf(m.get(), RelsPartName(notesPart), "rId2"), "../slides/" + copy.substr(11));
        // The notes master is shared by all notes, so the copied notes keep naming the original
        // one.
        EXPECT_EQ(TargetOf(m.get(), RelsPartName(notesPart), "rId1"), "../notesMasters/notesMaster1.xml");
        EXPECT_EQ(TargetOf(m.get(), "ppt/notesSlides/_rels/notesSlide1.xml.rels", "rId2"), "../slides/slide1.xml");
        // The chart's package is copied, and the chart's relationship to itself names its own copy.
        const std::string chartRels = RelsPartName(chartPart);
        const std::string package = TargetOf(m.get(), chartRels, "rId1");
        EXPECT_NE(package, "../embeddings/Workbook1.xlsx");
        // The package is reached through the copied chart, and its 3000 bytes must arrive whole
        // under the new name.
        EXPECT_EQ(Part(m.get(), "ppt/" + package.substr(3)), std::string(3000, 'w'));
        // Both charts lie in ppt/charts, so the target is the bare file name; 11 is the length of
        // "ppt/charts/".
        EXPECT_EQ(TargetOf(m.get(), chartRels, "rId2"), chartPart.substr(11));
        // The source is untouched; every relationships part still reads.
        EXPECT_EQ(Part(m.get(), "ppt/slides/_rels/slide1.xml.rels"), sourceRels);
        // The relationships were rewritten in place, so an independent parser checks that no end
        // tag or quote was left over.
        for (const std::string& part : {rels, RelsPartName(notesPart), chartRels})
            EXPECT_TRUE(PythonParses(Part(m.get(), part))) << part;
    }
}

// Corpus decks: every slide duplicated and a new slide made after each; every relationship of a copy and
// of what it owns names a part there is, owned targets are new parts, copied notes name the copy.
TEST_F(SlidePartCreateTest, CorpusSlidesDuplicateWithEveryTargetThere) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    // These totals keep the test from passing without having met the cases it is about; they are
    // compared with lower limits at the end.
    int duplicated = 0, withNotes = 0, withChart = 0;
    std::vector<std::pair<std::string, std::string>> written; // label -> bytes, parsed at the end
    for (const char* deck : {"bar-chart.pptx", "SampleShow.pptx", "keyframes.pptx", "layouts.pptx", "sample.pptx"}) {
        SCOPED_TRACE(deck);
        // A deck that is not in the folder is passed over, but the totals below still have to be
        // reached by the others.
        if (!std::filesystem::exists(folder + "/" + deck))
            continue;
        ASSERT_TRUE(world.CopyPackage(folder + "/" + deck, "c.pptx"));
        world.ClosePackage();
        ASSERT_EQ(document.SetPath(u"\\My Documents\\c.pptx"), kQelOk);
        ModelPtr m(new DXmlPowerPointFile());
        ASSERT_EQ(m->OpenWithServices(&document, &extender), kQelOk);
        // The count is read once, before the first edit, so the loop runs over the slides the deck
        // came with.
        const uint32_t count = m->GetPresentationPart()->SlideCount();
        for (uint32_t i = 0; i < count; ++i) {
            std::string source, copy, created;
            ASSERT_EQ(m->GetPresentationPart()->GetSlidePartName(i, &source), kQelOk);
            ASSERT_EQ(m->BeginEdit(4), kQelOk);
            ASSERT_EQ(DuplicateSlidePart(m.get(), i, &copy), kQelOk);
            ASSERT_EQ(CreateSlidePart(m.get(), i, &created), kQelOk);
            ASSERT_EQ(m->EndEdit(), kQelOk);
            ++duplicated;
            // Only the bytes are gathered here. Starting Python once at the end is much cheaper
            // than starting it for each part of each slide.
            written.emplace_back(std::string(deck) + " " + copy, Part(m.get(), copy));
            written.emplace_back(std::string(deck) + " " + created, Part(m.get(), RelsPartName(created)));
            // Walk the copy and every part it owns.
            std::vector<std::string> pending{copy};
            std::set<std::string> done;
            while (!pending.empty()) {
                const std::string part = pending.back();
                pending.pop_back();
                // A part reached a second time is not walked again, which ends the loop when owned
                // parts refer to each other.
                if (!done.insert(part).second)
                    continue;
                const std::string rels = RelsPartName(part);
                bool exists = false;
                // A part without relationships is normal, such as an embedded package, and ends
                // this branch of the walk.
                ASSERT_EQ(m->Cache()->PartExists(rels.c_str(), &exists), kQelOk);
                if (!exists)
                    continue;
                DXmlStream* s = nullptr;
                ASSERT_EQ(m->Cache()->OpenPart(rels.c_str(), 0, &s), kQelOk);
                written.emplace_back(std::string(deck) + " " + rels, ReadAll(s));
                RelationshipWalk walk;
                RelationshipElement e;
                std::vector<std::pair<std::string, std::string>> targets;
                // The targets are first gathered and then checked, so the stream is released
                // before other parts are looked up. External targets are addresses, not parts, and
                // are left out, as is a target that does not resolve to a part name.
                while (walk.Next(s, &e) == kQelOk) {
                    std::string target;
                    if (e.targetMode == "External" ||
                        ResolveRelationshipTarget(RelsSourceFolder(rels).c_str(), e.target.c_str(), false, &target))
                        continue;
                    targets.emplace_back(e.type, target);
                }
                m->Cache()->ReleasePart(s);
                for (const auto& [type, target] : targets) {
                    SCOPED_TRACE(rels + " -> " + target);
                    ASSERT_EQ(m->Cache()->PartExists(target.c_str(), &exists), kQelOk);
                    EXPECT_TRUE(exists);
                    // Among the parts walked, a slide relationship outside the copied slide itself
                    // comes from something the copy owns, and it must lead back to the copy, not
                    // to the source.
                    if (type == kRel + "slide" && part != copy) {
                        EXPECT_EQ(target, copy) << "copied notes name the copy";
                        ++withNotes;
                    }
                    // Copies are known by the "/duplicate" in their names, so an owned
                    // relationship still leading to the source's part fails here. The target is
                    // then walked in its turn, which covers packages owned by charts.
                    if (IsOwnedRelationshipType(type) && exists) {
                        EXPECT_NE(target.find("/duplicate"), std::string::npos) << "an owned target is a copy";
                        withChart += type == kRel + "chart";
                        pending.push_back(target);
                    }
                }
            }
        }
    }
    // Comparing with an empty list makes a failure print the labels of the refused parts, each
    // with its deck.
    EXPECT_EQ(PythonRefuses(written), std::vector<std::string>{});
    EXPECT_GT(duplicated, 10);
    EXPECT_GT(withNotes, 3);
    EXPECT_GT(withChart, 0);
}

TEST(RelationshipWalkTest, BothFormsAreReadAndARewriteReplacesThroughTheEndTag) {
    // Four elements, each a case for the walk: an empty element, one with an end tag and an
    // escaped target after white space, one with nothing but an id, and a last one after the
    // incomplete one to show that the walk goes on.
    const std::string bytes = Rels(Rel("rId1", "chart", "a.xml") + "\n  " + Rel("rId2", "chart", "b&amp;.xml", true) +
                                   "<Relationship Id=\"rId3\"/>" + Rel("rId4", "slide", "c.xml"));
    // A stream over a string, living on the stack: AddRef and Release return a constant and free
    // nothing. Reading moves the position, while inserting and deleting work at the position and
    // leave it where it is.
    struct Stream final : IQelShiftStream {
        std::string data;
        uint32_t at = 0;
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        QelError Read(uint32_t n, void* out, uint32_t* got) override {
            // A read is cut to what is left, and at the end it succeeds with 0 bytes. At position
            // 10 of 12 bytes, a request for 8 returns 2.
            const uint32_t k = at >= data.size() ? 0 : std::min<uint32_t>(n, uint32_t(data.size() - at));
            memcpy(out, data.data() + at, k);
            at += k;
            if (got)
                *got = k;
            return kQelOk;
        }
        // Overwriting is refused, yet the rewrites below succeed, so they change the part by
        // deleting and inserting bytes.
        QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
        // The origin is ignored, so the offset is taken from the start of the data.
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
    // Each element is reduced to its id, decoded target, completeness, first 14 bytes and last 2.
    // The 14 bytes are exactly "<Relationship ", so the text shows whether start and end were
    // placed right.
    while (walk.Next(&stream, &e) == kQelOk)
        seen.push_back(e.id + "|" + e.target + "|" + (e.complete ? "1" : "0") + "|" +
                       stream.data.substr(e.start, e.end - e.start).substr(0, 14) +
                       stream.data.substr(e.end - 2, 2));
    // An ending of "/>" marks an empty element, while "p>" is the tail of "</Relationship>" and
    // proves that the end lies behind the end tag. The target "b&.xml" has been decoded. The
    // element with only an id is still returned, but marked incomplete.
    EXPECT_EQ(seen, (std::vector<std::string>{"rId1|a.xml|1|<Relationship />", "rId2|b&.xml|1|<Relationship p>",
                                              "rId3||0|<Relationship />", "rId4|c.xml|1|<Relationship />"}));
    // A finished walk keeps giving the same code when it is asked again.
    EXPECT_EQ(walk.Next(&stream, &e), ssdmErrXmlRelationshipNotFound);
    // Pointing the second chart elsewhere replaces the element with its end tag.
    RelationshipWalk again;
    // A new walk starts at the first element, although the first walk has left the stream at
    // another position. Two steps bring it to rId2.
    ASSERT_EQ(again.Next(&stream, &e), kQelOk);
    ASSERT_EQ(again.Next(&stream, &e), kQelOk);
    // The target is given unescaped and must be escaped on writing. In the expected text rId3
    // follows at once, so the old end tag has gone with the old element.
    ASSERT_EQ(WriteRelationshipElement(&stream, e, e.id, e.type, "x&y.xml"), kQelOk);
    EXPECT_NE(stream.data.find("<Relationship Id=\"rId2\" Type=\"" + kRel + "chart\" Target=\"x&amp;y.xml\" />"
                               "<Relationship Id=\"rId3\"/>"),
              std::string::npos)
        << stream.data;
    EXPECT_TRUE(PythonParses(stream.data));
    std::string part;
    // The target is resolved against the folder of the part that owns the relationships: for
    // "ppt/slides/_rels/s.xml.rels" that is ppt/slides, so "c.xml" becomes "ppt/slides/c.xml".
    EXPECT_EQ(FindRelationshipTargetPart(&stream, "ppt/slides/_rels/s.xml.rels", kRel + "slide", &part), kQelOk);
    EXPECT_EQ(part, "ppt/slides/c.xml");
    // The opposite way: the part name is turned into a path relative to ppt/slides, which makes
    // "ppt/other/d.xml" into "../other/d.xml".
    EXPECT_EQ(RetargetRelationship(&stream, "ppt/slides/_rels/s.xml.rels", kRel + "slide", "ppt/other/d.xml"),
              kQelOk);
    EXPECT_NE(stream.data.find("Target=\"../other/d.xml\" /></Relationships>"), std::string::npos) << stream.data;
    EXPECT_EQ(FindRelationshipTargetPart(&stream, "ppt/slides/_rels/s.xml.rels", kRel + "notesSlide", &part),
              ssdmErrXmlRelationshipNotFound);
}

} // namespace

}  // namespace vistrel
