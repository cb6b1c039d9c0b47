// Opening a .pptx: the package check and probe, the presentation part (reading, slide list edits with
// undo and redo), the show settings, fonts and pictures, the choice OpenFromSavedState makes, a crash
// restored end to end (also when the restore itself is killed), and hostile parts.
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/PresentationPackage.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/testing/PythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <deque>
#include <unistd.h>

namespace vistrel {

namespace {

// These six content types of the main part are the ones the package check has to accept; the table
// in the first test has a row for each of them.
const char kPresType[] = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
const char kShowType[] = "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml";
const char kMacroType[] = "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml";
const char kMacroShowType[] = "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml";
const char kTemplateType[] = "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";
const char kMacroTemplateType[] = "application/vnd.ms-powerpoint.template.macroEnabled.main+xml";
// Goes into the root element of the generated parts. The p:, a: and r: prefixes would otherwise be
// unbound, and PythonParses, whose parser knows namespaces, would reject the text.
const char kNs[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Ends with a slash because Rel appends the bare type name to it. It is a std::string so that it
// can be joined with literals by +.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Many expected values below come from this text: three slides with ids 256, 257 and 300 (a gap,
// so that the largest id differs from the count), and a custom show that lists rId3 twice around
// rId2, so that deleting one slide has to remove two show entries. The size of 9144000 by 6858000
// is 10 by 7.5 inches at 914400 to the inch.
const std::string kDefaultBody =
    "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
    "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
    "<p:sldId id=\"300\" r:id=\"rId4\"/></p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
    "<p:notesSz cx=\"6858000\" cy=\"9144000\"/><p:custShowLst><p:custShow name=\"A\" id=\"0\"><p:sldLst>"
    "<p:sld r:id=\"rId3\"/><p:sld r:id=\"rId2\"/><p:sld r:id=\"rId3\"/></p:sldLst></p:custShow>"
    "</p:custShowLst>";

// The defaults give a package that opens, and a test changes just the field it is about. The
// fields target and partName alter what the relationship and the content type say; the zip entry
// that DeckItems writes stays at ppt/presentation.xml whatever they hold.
struct Deck {
    std::string target = "ppt/presentation.xml";
    std::string partName = "/ppt/presentation.xml";
    std::string contentType = kPresType;
    std::string body = kDefaultBody;
    std::string presProps; // empty: no part
    bool endTagRelationship = false;
};

// Writes the relationship self-closed or, with endTag, with a separate end tag, two spellings that
// mean the same in XML. The arguments go in unescaped, so they must already be fit for an
// attribute value.
std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                bool endTag = false) {
    std::string r = "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"";
    return endTag ? r + "></Relationship>" : r + "/>";
}

// Builds the entries of a whole package from a Deck. The content types come first and the package
// relationships second; DamagedPackagePartsAnswerNamedErrors picks them up by those two positions,
// so new entries belong behind them.
std::vector<ZipItem> DeckItems(const Deck& d) {
    std::vector<ZipItem> items;
    std::string types = "<?xml version=\"1.0\"?><Types "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"" +
                        d.partName + "\" ContentType=\"" + d.contentType + "\"/></Types>";
    items.push_back({"[Content_Types].xml", types});
    items.push_back({"_rels/.rels",
                     "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                         Rel("rId1", "officeDocument", d.target, d.endTagRelationship) + "</Relationships>"});
    items.push_back({"ppt/presentation.xml", std::string("<?xml version=\"1.0\"?><p:presentation ") + kNs +
                                                 ">" + d.body + "</p:presentation>"});
    // The fourth relationship is written as an absolute target while the others are relative to
    // ppt/, so one deck covers both forms. Without show properties the ids rId1 to rId4 are in
    // use, which is why a slide added to this deck is expected to get rId5.
    std::string rels = "<?xml version=\"1.0\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       Rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                       Rel("rId2", "slide", "slides/slide1.xml") + Rel("rId3", "slide", "slides/slide2.xml") +
                       Rel("rId4", "slide", "/ppt/slides/slide3.xml");
    // An empty text leaves out both the relationship and the part, so the model also meets
    // packages without show properties.
    if (!d.presProps.empty()) {
        rels += Rel("rId5", "presProps", "presProps.xml");
        items.push_back({"ppt/presProps.xml", std::string("<?xml version=\"1.0\"?><p:presentationPr ") + kNs +
                                                  ">" + d.presProps + "</p:presentationPr>"});
    }
    items.push_back({"ppt/_rels/presentation.xml.rels", rels + "</Relationships>"});
    items.push_back({"ppt/slides/slide1.xml", "<p:sld>one</p:sld>"});
    // Stored instead of deflated (method 0) and without a relationships entry of its own, unlike
    // slide 1, which has one; the part stream test depends on that difference.
    items.push_back({"ppt/slides/slide2.xml", "<p:sld>two</p:sld>", 0});
    items.push_back({"ppt/slides/slide3.xml", "<p:sld>three</p:sld>"});
    items.push_back({"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"});
    items.push_back({"ppt/media/image1.png", std::string(5000, 'i')});
    items.push_back({"ppt/media/image2.bin", std::string("stored picture bytes"), 0});
    return items;
}

// Lets unique_ptr give the model back through Release instead of delete. It does not call Close,
// so a model that goes out of scope still open leaves its work files behind, which the resume
// tests use on purpose.
struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;


// With withResources off the model gets no resource manager and so has nobody to ask, a case of
// its own in the decision table. One extender serves all opens of a test, so its messages pile up
// until a test clears them.
class ScriptedExtender : public TestModelExtender {
public:
    IModelResourceManager* GetResourceManager(uint32_t) override {
        return withResources ? &scripted : nullptr;
    }
    TestModelResources scripted; // answers scripted, every notice recorded
};

std::string ReadStream(DXmlStream* s) {
    return ReadAll(s);
}

// An independent check that edited XML is still well formed: ElementTree raises on bad input and
// the interpreter then ends with a nonzero code. The text travels in a file, which needs no
// quoting. The stream is a temporary that closes at the end of its statement, so the file is
// complete before Python starts.
bool PythonParses(const std::string& bytes) {
    const std::string path = ScratchDir() + "/parse.xml";
    std::ofstream(path, std::ios::binary) << bytes;
    std::string output;
    return RunPython({"-c", "import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])", path}, &output,
                     false) == 0;
}

// The members are public because the lambdas in the decision table reach world and extender
// through a plain pointer to this fixture.
class PresentationModelTest : public ::testing::Test {
protected:
public:
    PresentationModelTest() {
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    }

    // Writes the package, closes it again so that it is free for the model to open, and points
    // document at it. A later Write or SetDocument therefore decides what OpenFresh opens.
    bool Write(const std::vector<ZipItem>& items, const std::string& name = "d.pptx") {
        const bool ok = world.WritePackage(name, items);
        world.ClosePackage();
        return ok && SetDocument(name);
    }
    // Each byte passes through uint8_t before it is widened, since a plain char may be signed:
    // 0xE9 becomes U+00E9 and not U+FFE9. File names in these tests are ASCII.
    bool SetDocument(const std::string& name) {
        std::u16string path = u"\\My Documents\\";
        for (char c : name)
            path += char16_t(uint8_t(c));
        return document.SetPath(path.c_str()) == kQelOk;
    }
    // Without an error pointer a failed open fails the test; with one the code goes to the caller,
    // who expects it. The model comes back in both cases, so it is released even when nothing was
    // opened.
    ModelPtr OpenFresh(QelError* error = nullptr) {
        ModelPtr m(new DXmlPowerPointFile());
        const QelError e = m->OpenWithServices(&document, &extender);
        if (error)
            *error = e;
        else
            EXPECT_EQ(e, kQelOk);
        return m;
    }
    // The size is the second of the two numbers a saved session is known by: GetTempId answers it,
    // and the resume tests hand it back in to tell whether the document is still the same.
    uint32_t DocumentSize() {
        uint32_t size = 0;
        EXPECT_EQ(document.Open(kVFileReadOnly), kQelOk);
        EXPECT_EQ(document.GetSize(&size), kQelOk);
        EXPECT_EQ(document.Close(), kQelOk);
        return size;
    }
    // Flush has to come first, so that the text read from the stream includes the edits made up to
    // now.
    std::string MainBytes(DXmlPowerPointFile* m) {
        EXPECT_EQ(m->GetPresentationPart()->Flush(), kQelOk);
        return ReadStream(m->MainStream());
    }
    // The relationships are a part of their own with their own flush; flushing the presentation
    // part is not relied on to write them.
    std::string RelsBytes(DXmlPowerPointFile* m) {
        EXPECT_EQ(m->PresentationRelationships()->Flush(), kQelOk);
        return ReadStream(m->MainRelationshipsStream());
    }
    // Ids in the order of the slide list, not sorted, so a comparison also checks where each slide
    // stands.
    std::vector<uint32_t> Ids(DXmlPowerPointFile* m) {
        std::vector<uint32_t> ids;
        for (const auto& s : m->GetPresentationPart()->Slides())
            ids.push_back(s.id);
        return ids;
    }

    PptxWorld world;
    ScriptedExtender extender;
    VFile document;
};

// ---- The package check ----

TEST_F(PresentationModelTest, PackageCheckFollowsTheResolverAndComparesNamesWithoutCase) {
    // Each row goes through three spellings that must agree: the relationship's target, the part
    // name in the content types, and the type itself. In the row that climbs out, the part name is
    // what the target would give if the leading dots were just dropped, and the package must still
    // be refused.
    struct Case {
        const char* what;
        std::string target, partName, type;
        bool endTag;
        QelError expected;
    } cases[] = {
        {"relative target", "ppt/presentation.xml", "/ppt/presentation.xml", kPresType, false, kQelOk},
        {"absolute target", "/ppt/presentation.xml", "/ppt/presentation.xml", kPresType, false, kQelOk},
        {"dot segments", "./ppt/../ppt/presentation.xml", "/ppt/presentation.xml", kPresType, false, kQelOk},
        {"part name in other case", "ppt/presentation.xml", "/PPT/Presentation.XML", kPresType, false,
         kQelOk},
        {"end-tag relationship", "ppt/presentation.xml", "/ppt/presentation.xml", kPresType, true, kQelOk},
        {"slide show", "ppt/presentation.xml", "/ppt/presentation.xml", kShowType, false, kQelOk},
        {"macro-enabled", "ppt/presentation.xml", "/ppt/presentation.xml", kMacroType, false, kQelOk},
        {"macro-enabled slide show", "ppt/presentation.xml", "/ppt/presentation.xml", kMacroShowType, false,
         kQelOk},
        {"template", "ppt/presentation.xml", "/ppt/presentation.xml", kTemplateType, false, kQelOk},
        {"macro-enabled template", "ppt/presentation.xml", "/ppt/presentation.xml", kMacroTemplateType, false,
         kQelOk},
        {"word document type", "ppt/presentation.xml", "/ppt/presentation.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", false,
         ssdmErrFileNotRecognized},
        {"target climbing out", "../presentation.xml", "/presentation.xml", kPresType, false,
         ssdmErrFileNotRecognized},
        {"other part named", "ppt/presentation.xml", "/ppt/other.xml", kPresType, false,
         ssdmErrFileNotRecognized},
    };
    // Each package is judged twice, by the check on an open reader and by the probe on a document
    // path, and both have to give the same answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck d;
        d.target = c.target;
        d.partName = c.partName;
        d.contentType = c.type;
        d.endTagRelationship = c.endTag;
        ASSERT_TRUE(world.WritePackage("c.pptx", DeckItems(d)));
        std::string main;
        EXPECT_EQ(CheckPresentationPackage(world.reader, &main), c.expected);
        // Whatever spelling the target has, the name that comes out is the zip entry's, without a
        // leading slash. On an error nothing is asked of main.
        if (c.expected == kQelOk) {
            EXPECT_EQ(main, "ppt/presentation.xml");
        }
        world.ClosePackage();
        ASSERT_TRUE(SetDocument("c.pptx"));
        int32_t kind = 0;
        EXPECT_EQ(ProbePresentationPackage(&document, &kind), c.expected);
        // The kind has to stay 0 when the package is refused; a caller can then not mistake it for
        // a presentation.
        EXPECT_EQ(kind, c.expected == kQelOk ? kPackageKindPresentation : 0);
    }
}

// Two answers are told apart here. A piece that is absent, or a main part that lies outside the
// package, makes the file not recognised; relationship markup that breaks off or lacks its quotes
// is invalid XML. The probe and the full open must agree on each row.
TEST_F(PresentationModelTest, DamagedPackagePartsAnswerNamedErrors) {
    // Entry 0 is the content types part of a good deck, so the rows below are damaged only in what
    // they leave out or replace.
    const std::string types = DeckItems(Deck{})[0].data;
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        QelError expected;
    } cases[] = {
        {"no package relationships", {{"[Content_Types].xml", types}}, ssdmErrFileNotRecognized},
        {"relationships without quotes",
         {{"[Content_Types].xml", types}, {"_rels/.rels", "<Relationships><Relationship Id=x Type=y/>"}},
         ssdmErrInvalidXml},
        {"relationships cut off",
         {{"[Content_Types].xml", types}, {"_rels/.rels", "<Relationships><Relationship Id=\"r"}},
         ssdmErrInvalidXml},
        {"external main part",
         {{"[Content_Types].xml", types},
          {"_rels/.rels",
           "<Relationships><Relationship Id=\"r\" Type=\"" + kRel +
               "officeDocument\" Target=\"ppt/presentation.xml\" TargetMode=\"External\"/></Relationships>"}},
         ssdmErrFileNotRecognized},
        {"no content types", {{"_rels/.rels", DeckItems(Deck{})[1].data}}, ssdmErrFileNotRecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Write(c.items, "bad.pptx"));
        int32_t kind = 0;
        EXPECT_EQ(ProbePresentationPackage(&document, &kind), c.expected);
        QelError e = 0;
        ModelPtr m = OpenFresh(&e);
        EXPECT_EQ(e, c.expected);
    }
    // Not a zip at all: the probe does not recognise it, opening has no package to read.
    {
        VFile f;
        ASSERT_EQ(f.SetPath(u"\\My Documents\\text.pptx"), kQelOk);
        ASSERT_EQ(f.Create(), kQelOk);
        ASSERT_EQ(f.Open(kVFileReadWrite), kQelOk);
        ASSERT_EQ(f.Write(5, "hello", nullptr), kQelOk);
        ASSERT_EQ(f.Close(), kQelOk);
        ASSERT_TRUE(SetDocument("text.pptx"));
        int32_t kind = 0;
        EXPECT_EQ(ProbePresentationPackage(&document, &kind), ssdmErrFileNotRecognized);
        QelError e = 0;
        ModelPtr m = OpenFresh(&e);
        EXPECT_EQ(e, ssdmErrPackageOpenFailed);
    }
    // A null document answers a code of its own, different from the one for a file that is not a
    // presentation.
    int32_t kind = 7;
    EXPECT_EQ(ProbePresentationPackage(nullptr, &kind), wordErrNotWordDocument);
}

// The data of an entry spoilt after the zip was written: the reader's own codes never come out.
TEST_F(PresentationModelTest, SpoiltEntriesAnswerTheModelsOwnCodes) {
    // The offset at counts from the first data byte of the entry, behind its local header, name
    // and extra field. The method decides whether the change hits the XML itself (0, stored) or a
    // deflate stream (8).
    struct Case {
        const char* what;
        std::string entry;
        int method;
        size_t at; // from the entry's data start
        std::string bytes;
    } cases[] = {
        {"stored presentation, a byte changed", "ppt/presentation.xml", 0, 40, "Z"},
        {"deflated presentation, garbage data", "ppt/presentation.xml", 8, 2, std::string(40, '\xFF')},
        {"deflated relationships, garbage data", "ppt/_rels/presentation.xml.rels", 8, 2,
         std::string(40, '\xFF')},
        {"stored content types, a byte changed", "[Content_Types].xml", 0, 60, "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The method has to be set before the zip is written, because the bytes are spoilt
        // afterwards at a place that is counted in the packed data.
        std::vector<ZipItem> items = DeckItems(Deck{});
        for (auto& item : items)
            if (item.name == c.entry)
                item.method = c.method;
        ASSERT_TRUE(Write(items));
        std::string bytes;
        ReadHostFile(world.PackageHostPath("d.pptx"), bytes);
        // The arithmetic below needs this hit to be the name in the entry's local header, not the
        // same text inside an earlier entry or in the central directory, which stands at the end
        // of the file.
        const size_t header = bytes.find(c.entry);
        ASSERT_NE(header, std::string::npos);
        // A zip local header has 30 fixed bytes directly in front of the name. The last two of
        // them, at offset 28, hold the length of the extra field with the low byte first.
        const size_t localHeader = header - 30;
        const size_t extra = uint8_t(bytes[localHeader + 28]) | uint8_t(bytes[localHeader + 29]) << 8;
        // The data follow the name and the extra field. For the 20 characters of
        // ppt/presentation.xml, a header at 0 and no extra field, the name starts at 30 and the
        // data at 50.
        const size_t data = header + c.entry.size() + extra;
        // As many bytes are written as are taken out, so the offsets and sizes in the headers stay
        // right and the damage is confined to the data.
        bytes.replace(data + c.at, c.bytes.size(), c.bytes);
        std::ofstream(world.PackageHostPath("d.pptx"), std::ios::binary | std::ios::trunc) << bytes;
        QelError e = 0;
        ModelPtr m = OpenFresh(&e);
        EXPECT_TRUE(e == ssdmErrFileNotRecognized || e == ssdmErrInvalidXml) << std::hex << e;
    }
}

// The folder and the extension decide the expected answer: presentations are recognised, encrypted
// Office packages are reported as encrypted, and everything else is refused.
TEST_F(PresentationModelTest, CorpusPackagesProbeAsTheirKind) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(CorpusPath("ooxml/pptx")))
        GTEST_SKIP() << "no corpus";
    int presentations = 0, encrypted = 0, refused = 0;
    for (const char* folder : {"ooxml/pptx", "ooxml/docx", "ooxml/xlsx", "encrypted"}) {
        if (!std::filesystem::exists(CorpusPath(folder)))
            continue;
        for (const auto& item : std::filesystem::directory_iterator(CorpusPath(folder))) {
            const std::string name = item.path().filename().string();
            const std::string ext = item.path().extension().string();
            SCOPED_TRACE(name);
            ASSERT_TRUE(world.CopyPackage(item.path().string(), "p.bin") || true);
            world.ClosePackage();
            std::filesystem::copy_file(item.path(), world.PackageHostPath("p.bin"),
                                       std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(SetDocument("p.bin"));
            int32_t kind = 0;
            const QelError e = ProbePresentationPackage(&document, &kind);
            const bool isPresentation = std::string(folder) == "ooxml/pptx";
            // An encrypted .docx or .xlsx counts as encrypted although a plain one is refused,
            // since the encryption hides which kind of document is inside. Files of other types in
            // that folder fall through to the refused case.
            const bool isEncryptedOoxml =
                std::string(folder) == "encrypted" &&
                (ext == ".docx" || ext == ".xlsx" || ext == ".xlsb" || ext == ".pptx");
            if (isPresentation) {
                EXPECT_EQ(e, kQelOk);
                EXPECT_EQ(kind, kPackageKindPresentation);
                // Adds 1 or 0, so the totals count right answers and not files tried.
                presentations += e == kQelOk;
            } else if (isEncryptedOoxml) {
                EXPECT_EQ(e, kQelOk);
                EXPECT_EQ(kind, kPackageKindEncrypted);
                encrypted += kind == kPackageKindEncrypted;
            } else {
                EXPECT_EQ(e, ssdmErrFileNotRecognized);
                refused += e == ssdmErrFileNotRecognized;
            }
        }
    }
    // These floors catch a corpus with missing folders, which the loop skips without a word.
    EXPECT_GE(presentations, 30);
    EXPECT_GE(encrypted, 5);
    EXPECT_GE(refused, 10);
}

// ---- Reading the presentation part ----

TEST_F(PresentationModelTest, FreshOpenReadsListsSizeAndWorkFiles) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    ModelPtr m = OpenFresh();
    uint16_t count = 0;
    ASSERT_EQ(m->GetSlideCount(&count, 0), kQelOk);
    EXPECT_EQ(count, 3);
    uint32_t id = 0;
    EXPECT_EQ(m->GetSlideId(2, &id, 0), kQelOk);
    EXPECT_EQ(id, 300u);
    // The deck has slides 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(m->GetSlideId(3, &id, 0), ssdmErrInvalidSlideIndex);
    std::string target;
    EXPECT_EQ(m->GetPresentationPart()->GetSlidePartName(2, &target), kQelOk);
    EXPECT_EQ(target, "ppt/slides/slide3.xml"); // written absolute
    // 0x80000000 is the 2147483648 of the master in the deck. The lookup works in both directions,
    // from id to target and from target to id, with targets written as entry names.
    EXPECT_EQ(m->GetPresentationPart()->GetMasterTarget(0x80000000u, &target), kQelOk);
    EXPECT_EQ(target, "ppt/slideMasters/slideMaster1.xml");
    uint32_t master = 0;
    EXPECT_EQ(m->GetPresentationPart()->FindMasterByTarget("ppt/slideMasters/slideMaster1.xml", &master),
              kQelOk);
    EXPECT_EQ(master, 0x80000000u);
    // The size is answered in units of 1/576 inch: 9144000 / 914400 = 10 inches give 5760, and
    // 6858000 / 914400 = 7.5 inches give 4320.
    int32_t w = 0, h = 0;
    EXPECT_EQ(m->GetSlideSize(&w, &h), kQelOk);
    EXPECT_EQ(w, 5760);
    EXPECT_EQ(h, 4320);
    // Next slide id: the largest (300) + 2.
    EXPECT_EQ(m->SavedState()->lastValue, 302u);
    // The first number is the one that prefixes the work files in /Temp, 1 in an empty folder; the
    // second is the document's size. A null pointer is accepted as well.
    uint32_t ids[2] = {};
    EXPECT_EQ(m->GetTempId(ids), kQelOk);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], DocumentSize());
    EXPECT_EQ(m->GetTempId(nullptr), kQelOk);
    for (const char* f : {"1PptSavedState.qel", "1GenericChange.qel", "1PptDocStamp.qel"})
        EXPECT_TRUE(std::filesystem::exists(world.device.HostPath(std::string("/Temp/") + f))) << f;
    EXPECT_EQ(m->SavedState()->state, kDocStateOpen);
    // Close is what removes the work files. Releasing an open model leaves them where they are.
    EXPECT_EQ(m->Close(), kQelOk);
    EXPECT_FALSE(std::filesystem::exists(world.device.HostPath("/Temp/1PptSavedState.qel")));
    // Nothing has been reported so far, so the notice expected below can come only from the open
    // with little storage.
    EXPECT_TRUE(extender.scripted.messages.empty());
    // Little free storage: notice 1, and the document opens all the same.
    extender.freeStorage = 24999;
    ModelPtr low = OpenFresh();
    EXPECT_EQ(extender.scripted.messages, std::vector<uint32_t>{1});
    EXPECT_NE(low->GetPresentationPart(), nullptr);
    (void)low->Close();
    // A document that is not there keeps the file error.
    ASSERT_TRUE(SetDocument("absent.pptx"));
    QelError e = 0;
    ModelPtr absent = OpenFresh(&e);
    EXPECT_EQ(e, vfileErrFileNotFound);
}

// Slide ids have to lie from 256 up to, but not including, 2^31, and master ids have to start at
// 2^31. A single entry that breaks this makes the whole part unreadable. The value 4294967552 is
// 2^32 + 256: cut to 32 bits it would look like a valid 256, so the check has to see the full
// number.
TEST_F(PresentationModelTest, SlideListsThatMakeThePartUnreadable) {
    struct Case {
        const char* what;
        std::string body;
        QelError expected;
        // The id the next new slide would get, compared only when the open succeeds: 256 for an
        // empty list, else the largest id plus 2, as 302 after 300. The zeros in the error rows
        // are never looked at.
        uint32_t next;
    } cases[] = {
        {"id 255", "<p:sldIdLst><p:sldId id=\"255\" r:id=\"rId2\"/></p:sldIdLst>", ssdmErrInvalidXml, 0},
        {"id past 2^31", "<p:sldIdLst><p:sldId id=\"2147483648\" r:id=\"rId2\"/></p:sldIdLst>",
         ssdmErrInvalidXml, 0},
        {"id past 2^32", "<p:sldIdLst><p:sldId id=\"4294967552\" r:id=\"rId2\"/></p:sldIdLst>",
         ssdmErrInvalidXml, 0},
        {"id not a number", "<p:sldIdLst><p:sldId id=\"x1\" r:id=\"rId2\"/></p:sldIdLst>", ssdmErrInvalidXml,
         0},
        {"no r:id", "<p:sldIdLst><p:sldId id=\"256\"/></p:sldIdLst>", ssdmErrInvalidXml, 0},
        {"empty r:id", "<p:sldIdLst><p:sldId id=\"256\" r:id=\"\"/></p:sldIdLst>", ssdmErrInvalidXml, 0},
        {"master below 2^31", "<p:sldMasterIdLst><p:sldMasterId id=\"5\" r:id=\"rId1\"/></p:sldMasterIdLst>",
         ssdmErrInvalidXml, 0},
        {"no slides", "<p:sldIdLst/>", kQelOk, 256},
        {"largest 300", "<p:sldIdLst><p:sldId id=\"300\" r:id=\"rId2\"/></p:sldIdLst>", kQelOk, 302},
        {"master without id", "<p:sldMasterIdLst><p:sldMasterId r:id=\"rId1\"/></p:sldMasterIdLst>", kQelOk,
         256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck d;
        d.body = c.body;
        ASSERT_TRUE(Write(DeckItems(d)));
        QelError e = 0;
        ModelPtr m = OpenFresh(&e);
        EXPECT_EQ(e, c.expected);
        if (!e) {
            EXPECT_EQ(m->SavedState()->lastValue, c.next);
            // A master written without an id is accepted, and it is then given one from the range
            // that belongs to masters.
            if (!m->GetPresentationPart()->Masters().empty()) {
                EXPECT_GE(m->GetPresentationPart()->Masters()[0].id, 0x80000000u);
            }
        }
        (void)m->Close();
    }
}

// ---- Slide list edits ----

TEST_F(PresentationModelTest, AddSlideAtZeroAndOneInsertsAfterTheFirstAndUndoesByteForByte) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    // Position 0 does not put the slide in front of the first one: both positions give the same
    // list. The package on disk is not changed by the edits, so the second pass starts from the
    // same deck.
    for (uint32_t position : {0u, 1u}) {
        SCOPED_TRACE(position);
        ModelPtr m = OpenFresh();
        // Both parts are kept as text, because adding a slide writes an element into the
        // presentation and a relationship into its neighbour, and the undo has to restore the two
        // together.
        const std::string before = MainBytes(m.get()), relsBefore = RelsBytes(m.get());
        ASSERT_EQ(m->BeginEdit(4), kQelOk);
        ASSERT_EQ(m->GetPresentationPart()->AddSlide(position, "ppt/slides/slide9.xml"), kQelOk);
        ASSERT_EQ(m->EndEdit(), kQelOk);
        const std::string after = MainBytes(m.get()), relsAfter = RelsBytes(m.get());
        // The new element takes id 302 (300 + 2) and the free relationship id rId5. The elements
        // on either side must appear exactly as they were written, without the space that the new
        // one has before its slash.
        EXPECT_NE(
            after.find(
                "<p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"302\" r:id=\"rId5\" /><p:sldId id=\"257\""),
            std::string::npos);
        EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 302, 257, 300}));
        std::string target;
        EXPECT_EQ(m->GetPresentationPart()->GetSlidePartName(1, &target), kQelOk);
        EXPECT_EQ(target, "ppt/slides/slide9.xml");
        // After an id is handed out the counter moves on by one, from 302 to 303.
        EXPECT_EQ(m->SavedState()->lastValue, 303u);
        EXPECT_TRUE(PythonParses(after));
        EXPECT_TRUE(PythonParses(relsAfter));
        // One undo takes back everything between BeginEdit and EndEdit, in both parts, down to the
        // byte; the redo has to give the edited texts back just as exactly.
        ASSERT_EQ(m->UndoGroup(), kQelOk);
        EXPECT_EQ(MainBytes(m.get()), before);
        EXPECT_EQ(RelsBytes(m.get()), relsBefore);
        EXPECT_EQ(m->GetPresentationPart()->SlideCount(), 3u);
        ASSERT_EQ(m->RedoGroup(), kQelOk);
        EXPECT_EQ(MainBytes(m.get()), after);
        EXPECT_EQ(RelsBytes(m.get()), relsAfter);
        EXPECT_EQ(m->GetPresentationPart()->SlideCount(), 4u);
        // Closing clears the work files, so that the next position starts with a fresh open.
        ASSERT_EQ(m->Close(), kQelOk);
    }
    Deck empty;
    // With no slide in the list there is none to insert after, and the call is refused instead of
    // making a first entry.
    empty.body = "<p:sldIdLst></p:sldIdLst>";
    ASSERT_TRUE(Write(DeckItems(empty)));
    ModelPtr m = OpenFresh();
    ASSERT_EQ(m->BeginEdit(4), kQelOk);
    EXPECT_EQ(m->GetPresentationPart()->AddSlide(0, "ppt/slides/slide9.xml"), ssdmErrSlideNotFound);
    (void)m->EndEdit();
}

// Deleting a slide also has to clean up the custom shows, since an entry left behind would name a
// slide that is no longer in the list. Index 1 is the slide with id 257 and rId3.
TEST_F(PresentationModelTest, DeleteSlideRemovesEveryCustomShowEntryAndUndoes) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    ModelPtr m = OpenFresh();
    const std::string before = MainBytes(m.get());
    ASSERT_EQ(m->BeginEdit(3), kQelOk);
    ASSERT_EQ(m->GetPresentationPart()->DeleteSlide(1), kQelOk); // listed twice in show "A"
    ASSERT_EQ(m->EndEdit(), kQelOk);
    const std::string after = MainBytes(m.get());
    EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 300}));
    // Once the edit is done rId3 stands nowhere in the presentation part, and of the three entries
    // of the show the rId2 one is left.
    EXPECT_EQ(after.find("rId3"), std::string::npos);
    EXPECT_NE(after.find("<p:sldLst><p:sld r:id=\"rId2\"/></p:sldLst>"), std::string::npos);
    EXPECT_TRUE(PythonParses(after));
    ASSERT_EQ(m->UndoGroup(), kQelOk);
    EXPECT_EQ(MainBytes(m.get()), before);
    EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 257, 300}));
    ASSERT_EQ(m->RedoGroup(), kQelOk);
    EXPECT_EQ(MainBytes(m.get()), after);
    EXPECT_EQ(m->GetPresentationPart()->DeleteSlide(5), ssdmErrInvalidSlideIndex);
}

// An order is accepted only when it names each slide exactly once. The refusals come first and
// must leave the text untouched.
TEST_F(PresentationModelTest, ReorderSlidesMovesElementsAndRefusesWrongOrders) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    ModelPtr m = OpenFresh();
    const std::string before = MainBytes(m.get());
    // The first order names 256 twice and so leaves out 257; the second names an id the deck does
    // not have.
    const uint32_t wrong[][3] = {{300, 256, 256}, {300, 256, 999}};
    for (const auto& order : wrong)
        EXPECT_EQ(m->GetPresentationPart()->ReorderSlides(order, 3), ssdmErrSlideNotFound);
    // The two ids passed here, 300 and 256, are both valid, but a list of two does not cover a
    // deck of three.
    EXPECT_EQ(m->GetPresentationPart()->ReorderSlides(wrong[0], 2), ssdmErrSlideNotFound);
    EXPECT_EQ(MainBytes(m.get()), before);
    const uint32_t order[] = {300, 256, 257};
    ASSERT_EQ(m->BeginEdit(5), kQelOk);
    ASSERT_EQ(m->GetPresentationPart()->ReorderSlides(order, 3), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    const std::string after = MainBytes(m.get());
    EXPECT_NE(after.find("<p:sldIdLst><p:sldId id=\"300\" r:id=\"rId4\"/><p:sldId id=\"256\" r:id=\"rId2\"/>"
                         "<p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst>"),
              std::string::npos);
    // Moving elements neither adds nor drops a byte, so the length has to stay the same.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(PythonParses(after));
    // The custom show list behind the slide list is still found after the moves.
    ASSERT_EQ(m->BeginEdit(3), kQelOk);
    // After the reorder the list is 300, 256, 257, so index 2 is the slide with rId3, the one the
    // custom show lists twice.
    ASSERT_EQ(m->GetPresentationPart()->DeleteSlide(2), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    EXPECT_NE(MainBytes(m.get()).find("<p:sldLst><p:sld r:id=\"rId2\"/></p:sldLst>"), std::string::npos);
    // Two groups were made, so two undos are needed: the first brings the deleted slide back, the
    // second restores the order.
    ASSERT_EQ(m->UndoGroup(), kQelOk);
    ASSERT_EQ(m->UndoGroup(), kQelOk);
    EXPECT_EQ(MainBytes(m.get()), before);
    EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 257, 300}));
}

// The usual rule of the largest id plus 2 gives 2147483646 + 2 = 2^31, which is already outside
// the range of slide ids. New slides must then take free numbers from the bottom, 257 and after it
// 258.
TEST_F(PresentationModelTest, NextSlideIdPastTheTopTakesTheSmallestFreeId) {
    Deck d;
    d.body = "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"2147483646\" "
             "r:id=\"rId3\"/></p:sldIdLst>";
    ASSERT_TRUE(Write(DeckItems(d)));
    ModelPtr m = OpenFresh();
    EXPECT_EQ(m->SavedState()->lastValue, 0x80000000u);
    ASSERT_EQ(m->BeginEdit(4), kQelOk);
    ASSERT_EQ(m->GetPresentationPart()->AddSlide(1, "ppt/slides/slideA.xml"), kQelOk);
    ASSERT_EQ(m->GetPresentationPart()->AddSlide(1, "ppt/slides/slideB.xml"), kQelOk);
    ASSERT_EQ(m->EndEdit(), kQelOk);
    // Both slides went in behind the first one, so the later 258 stands before the earlier 257.
    EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 258, 257, 2147483646u}));
    // The part still reads: every id is below 2^31.
    EXPECT_EQ(m->GetPresentationPart()->Parse(), kQelOk);
    EXPECT_EQ(m->GetPresentationPart()->SlideCount(), 4u);
}

// ---- Show settings, fonts, pictures, titles ----

TEST_F(PresentationModelTest, ShowSettingsReadXsdBooleansAndTheRange) {
    // The file counts slides from 1, the answer from 0, and both ends are held within the deck's
    // three slides: st 2 and end 3 give 1 and 2, st 3 and end 5 give 2 and 2. An absent end means
    // the last slide. The ends are not ordered: st 70000 with end 2 gives 2 and 1. An unknown
    // useTimings value counts as true, as does a missing one.
    struct Case {
        const char* props;
        bool timings;
        int16_t first, last;
    } cases[] = {
        {"<p:showPr useTimings=\"0\"/>", false, 0, 2},
        {"<p:showPr useTimings=\"false\"/>", false, 0, 2},
        {"<p:showPr useTimings=\"true\"/>", true, 0, 2},
        {"<p:showPr useTimings=\"1\"/>", true, 0, 2},
        {"<p:showPr useTimings=\"maybe\"/>", true, 0, 2},
        {"<p:showPr><p:sldRg st=\"2\" end=\"3\"/></p:showPr>", true, 1, 2},
        {"<p:showPr><p:sldRg st=\"3\" end=\"5\"/></p:showPr>", true, 2, 2}, // the deck has three slides
        {"<p:showPr><p:sldRg st=\"3\"/></p:showPr>", true, 2, 2},
        {"<p:showPr><p:sldRg st=\"0\" end=\"99999\"/></p:showPr>", true, 0, 2},
        {"<p:showPr><p:sldRg st=\"70000\" end=\"2\"/></p:showPr>", true, 2, 1},
        {"<p:extLst/>", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props);
        Deck d;
        d.presProps = c.props;
        ASSERT_TRUE(Write(DeckItems(d)));
        ModelPtr m = OpenFresh();
        EXPECT_EQ(m->UsesSlideTimings(), c.timings);
        // A value that no row expects, so an output that is not written cannot pass.
        int16_t first = -9, last = -9;
        EXPECT_EQ(m->GetShowSlideRange(&first, &last), kQelOk);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        (void)m->Close();
    }
}

// The model has one font, Arial at index 0. For pictures the interesting part is the index rule,
// which is tried at both ends of its 32-bit range.
TEST_F(PresentationModelTest, FontsAndPicturesAreServedWithChecks) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    ModelPtr m = OpenFresh();
    // The outputs start at 9 so that the charset of 0 is seen to be written.
    uint16_t name[40] = {}, charset = 9, pitch = 9, family = 9;
    EXPECT_EQ(m->GetFont(0, &charset, &pitch, &family, name, sizeof name), kQelOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Arial");
    EXPECT_EQ(charset, 0);
    // The size is given in bytes: "Arial" with its terminator needs 12, so 6 is too few. The three
    // number outputs may be null.
    EXPECT_EQ(m->GetFont(0, nullptr, nullptr, nullptr, name, 6), ssdmErrBufferTooSmall);
    EXPECT_EQ(m->GetFont(1, nullptr, nullptr, nullptr, name, sizeof name), ssdmErrInvalidFontIndex);
    // Entry index + 1, in 32-bit arithmetic: 0xFFFFFFFF serves entry 0.
    StringList* list = m->GetPictureList();
    uint32_t at = 0;
    ASSERT_EQ(StringListAdd(list, "ppt/media/image1.png", &at), kQelOk);
    ASSERT_EQ(StringListAdd(list, "ppt/media/image2.bin", &at), kQelOk);
    ASSERT_EQ(StringListAdd(list, "ppt/media/missing.png", &at), kQelOk);
    // The list has three entries, and the call serves entry index + 1. So 0xFFFFFFFF wraps to
    // entry 0, 0 gives the stored picture, 1 gives the missing one, and 2 asks for entry 3, which
    // is past the end.
    struct Case {
        uint32_t index;
        QelError expected;
        std::string bytes;
    } cases[] = {
        {0xFFFFFFFFu, kQelOk, std::string(5000, 'i')}, {0, kQelOk, "stored picture bytes"},
        {1, ssdmErrInvalidPictureIndex, ""}, // listed but not in the package
        {2, ssdmErrInvalidPictureIndex, ""}, // the count - 1
        {0x7FFFFFFF, ssdmErrInvalidPictureIndex, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The pointer starts as a value that is not null and must not be used, so the check below
        // proves that a failed call sets it to null.
        IQelStream* stream = reinterpret_cast<IQelStream*>(1);
        uint16_t kind = 9;
        EXPECT_EQ(m->GetPicture(c.index, &kind, &stream), c.expected);
        if (c.expected) {
            EXPECT_EQ(stream, nullptr);
            continue;
        }
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(ReadAll(stream), c.bytes);
        // The stream belongs to the caller once it is handed out and has to be released, or the
        // picture would stay open.
        stream->Release();
    }
}

// A picture entry whose directory claims fewer bytes than its data hold: the stream ends at the claim.
TEST_F(PresentationModelTest, PictureStreamsStopAtTheDeclaredSize) {
    // Run for a stored and for a deflated entry, because in the first the size bounds a plain copy
    // and in the second the output of the decompressor.
    for (int method : {0, 8}) {
        SCOPED_TRACE(method);
        std::vector<ZipItem> items = DeckItems(Deck{});
        items.push_back({"ppt/media/big.bin", std::string(3000, 'b'), method});
        ASSERT_TRUE(Write(items));
        std::string bytes;
        ReadHostFile(world.PackageHostPath("d.pptx"), bytes);
        // Every header of the entry (local and central) now says 1000 bytes.
        const std::string name = "ppt/media/big.bin";
        // The name stands in the local header and again in the central directory. Both are
        // changed, so that they still agree with each other and the reader cannot find the real
        // size in one of them.
        for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
            // A central directory record has 46 fixed bytes before the name and keeps the unpacked
            // size at offset 24; a local header has 30 and keeps it at offset 22. The signature
            // tells which of the two this hit belongs to.
            const bool central = bytes.compare(at - 46, 4, "PK\x01\x02") == 0;
            const size_t field = central ? at - 46 + 24 : at - 30 + 22;
            // Zip numbers have their low byte first: 1000 is 0x3E8, so the four bytes become E8 03
            // 00 00.
            bytes[field] = char(1000 & 0xFF);
            bytes[field + 1] = char(1000 >> 8);
            bytes[field + 2] = bytes[field + 3] = 0;
            if (method == 0) { // a stored entry's two sizes agree, or it is refused
                bytes[field - 4] = char(1000 & 0xFF);
                bytes[field - 3] = char(1000 >> 8);
                bytes[field - 2] = bytes[field - 1] = 0;
            }
        }
        std::ofstream(world.PackageHostPath("d.pptx"), std::ios::binary | std::ios::trunc) << bytes;
        ModelPtr m = OpenFresh();
        uint32_t at = 0;
        // The entry stands first in the picture list, so it is asked for with index 0xFFFFFFFF,
        // which wraps to entry 0.
        ASSERT_EQ(StringListAdd(m->GetPictureList(), "ppt/media/big.bin", &at), kQelOk);
        ASSERT_EQ(StringListAdd(m->GetPictureList(), "ppt/media/image1.png", &at), kQelOk);
        IQelStream* stream = nullptr;
        const QelError e = m->GetPicture(0xFFFFFFFFu, nullptr, &stream);
        // Two outcomes are right: a stream that ends at or before 1000 bytes, or a refusal with no
        // stream. What must not come out is any of the 2000 bytes past the declared size. A read
        // error is allowed, since the data do not end where the header says.
        if (e == kQelOk) {
            QelError readError = 0;
            const std::string got = ReadAll(stream, &readError);
            EXPECT_LE(got.size(), 1000u);
            stream->Release();
        } else {
            EXPECT_EQ(e, ssdmErrInvalidPictureIndex);
            EXPECT_EQ(stream, nullptr);
        }
    }
}

// Uses the model through the interface that its parts see, where a theme is shared by everyone who
// asks for the same part name.
TEST_F(PresentationModelTest, ParentFaceSharesThemesAndChecksPartStreams) {
    std::vector<ZipItem> items = DeckItems(Deck{});
    // The relationship has to go in before the closing tag of the root element; the theme part
    // itself is added below.
    for (auto& item : items)
        if (item.name == "ppt/_rels/presentation.xml.rels")
            item.data.insert(item.data.size() - strlen("</Relationships>"),
                             Rel("rId9", "theme", "theme/theme1.xml"));
    items.push_back({"ppt/theme/theme1.xml",
                     std::string("<a:theme ") + kNs +
                         "><a:themeElements><a:clrScheme name=\"x\"><a:dk1><a:srgbClr val=\"102030\"/>"
                         "</a:dk1></a:clrScheme></a:themeElements></a:theme>"});
    ASSERT_TRUE(Write(items));
    ModelPtr m = OpenFresh();
    IXmlPowerPointParentFile* parent = m.get();
    ASSERT_NE(m->PresentationTheme(), nullptr);
    // Colours are kept with blue in the high byte and red in the low one, so the file's 102030
    // (red 10, green 20, blue 30) reads as 0x302010.
    EXPECT_EQ(m->PresentationTheme()->dk1, 0x302010u);
    DXmlThemePart* again = nullptr;
    ASSERT_EQ(parent->GetThemePart("ppt/theme/theme1.xml", &again), kQelOk);
    // The same pointer, not an equal copy: the second request must not load the theme again.
    EXPECT_EQ(again, m->PresentationTheme());
    EXPECT_EQ(parent->GetThemePart("ppt/theme/missing.xml", &again), ssdmErrFileNotRecognized);
    // A table-style part the package lacks leaves the built-in style alone.
    DXmlTableStylePart* styles = nullptr;
    ASSERT_EQ(parent->GetTableStylePart("ppt/tableStyles.xml", &styles), kQelOk);
    ASSERT_NE(styles, nullptr);
    EXPECT_EQ(styles->Styles().size(), 1u);
    // A missing relationships part is an error only when the caller says it is required. Slide 2
    // has none and so gives both answers, slide 1 has one, and slide 7 is not in the package at
    // all, which is an error even when nothing is required.
    struct Case {
        const char* part;
        bool required;
        QelError expected;
        bool relationships;
    } cases[] = {
        {"ppt/slides/slide2.xml", true, ssdmErrXmlRelationshipNotFound, false},
        {"ppt/slides/slide2.xml", false, kQelOk, false},
        {"ppt/slides/slide1.xml", true, kQelOk, true},
        {"ppt/slides/slide7.xml", false, ssdmErrFileNotRecognized, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        DXmlStream* part = nullptr;
        DXmlStream* rels = nullptr;
        EXPECT_EQ(parent->OpenPartStreams(c.part, c.required, 0, &part, &rels), c.expected);
        // When the required relationships are missing, the part's own stream must not be handed
        // out either, so a caller has nothing to give back after an error.
        EXPECT_EQ(part != nullptr, c.expected == kQelOk);
        EXPECT_EQ(rels != nullptr, c.relationships);
        // Called after failed opens too, with both pointers null, and it leaves them null in each
        // case.
        parent->ReleasePartStreams(&part, &rels);
        EXPECT_EQ(part, nullptr);
        EXPECT_EQ(rels, nullptr);
    }
}

// A picture entry whose directory claims more compressed bytes than the file holds: no stream at all.
TEST_F(PresentationModelTest, PictureRangesPastTheFileAreRefused) {
    std::vector<ZipItem> items = DeckItems(Deck{});
    items.push_back({"ppt/media/far.bin", std::string(3000, 'f'), 8});
    ASSERT_TRUE(Write(items));
    std::string bytes;
    ReadHostFile(world.PackageHostPath("d.pptx"), bytes);
    const std::string name = "ppt/media/far.bin";
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        const bool central = bytes.compare(at - 46, 4, "PK\x01\x02") == 0;
        // The packed size stands four bytes before the unpacked one: at offset 20 in the central
        // directory record and at 18 in the local header.
        const size_t field = central ? at - 46 + 20 : at - 30 + 18;
        // Together with the 0x0F below, and the low byte first, this reads 0x0FFFFFFF, about 268
        // million bytes in a file of a few thousand. The range has to be checked against the file
        // before a stream is made.
        bytes[field] = bytes[field + 1] = bytes[field + 2] = char(0xFF);
        bytes[field + 3] = 0x0F;
    }
    std::ofstream(world.PackageHostPath("d.pptx"), std::ios::binary | std::ios::trunc) << bytes;
    ModelPtr m = OpenFresh();
    uint32_t at = 0;
    ASSERT_EQ(StringListAdd(m->GetPictureList(), "ppt/media/far.bin", &at), kQelOk);
    ASSERT_EQ(StringListAdd(m->GetPictureList(), "ppt/media/image1.png", &at), kQelOk);
    IQelStream* stream = reinterpret_cast<IQelStream*>(1);
    EXPECT_EQ(m->GetPicture(0xFFFFFFFFu, nullptr, &stream), ssdmErrInvalidPictureIndex);
    EXPECT_EQ(stream, nullptr);
}

// Titles are added out of order, 7, 3, 5, and 5 a second time. The cache has to keep them sorted
// by id and to overwrite the repeated one, which leaves three entries.
TEST_F(PresentationModelTest, TitleCacheKeepsIdsSortedAndReplaces) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    ModelPtr m = OpenFresh();
    IXmlTitleCache* titles = m.get();
    ASSERT_EQ(titles->SetTitle(7, u"seven\r"), kQelOk);
    ASSERT_EQ(titles->SetTitle(3, u"three\r"), kQelOk);
    ASSERT_EQ(titles->SetTitle(5, u"five\r"), kQelOk);
    ASSERT_EQ(titles->SetTitle(5, u"FIVE\r"), kQelOk);
    ASSERT_EQ(m->Titles().size(), 3u);
    EXPECT_EQ(m->Titles()[0].first, 3u);
    EXPECT_EQ(m->Titles()[1].first, 5u);
    EXPECT_EQ(m->Titles()[2].first, 7u);
    const std::u16string* text = nullptr;
    EXPECT_EQ(titles->FindTitle(5, &text, nullptr), kQelOk);
    EXPECT_EQ(*text, u"FIVE\r");
    uint32_t at = 99;
    // A title that is not found still answers a position, the place where it would go in: with 3,
    // 5 and 7 stored, 6 belongs at index 2.
    EXPECT_EQ(titles->FindTitle(6, &text, &at), ssdmErrSlideNotFound);
    EXPECT_EQ(at, 2u);
    PresSelection scratch{};
    // The call succeeds but writes no id, so the caller's 1234 has to survive.
    uint32_t id = 1234;
    EXPECT_EQ(m->GetSelectedSlideId(&scratch, &id), kQelOk);
    EXPECT_EQ(id, 1234u);
}

// ---- Resuming, recovering, deciding ----

struct Decision {
    const char* what;
    std::function<void(PresentationModelTest*)> prepare; // after a first run that made one slide edit
    // Fed to the notices in turn, one for each question the model asks. What a number means
    // depends on the notice: 1 restores under notice 8 but discards under notice 9.
    std::vector<uint32_t> answers;
    // Added to the document size that is passed in, which makes the saved session look as if it
    // belonged to a file of another size. The file itself stays as it is.
    int sizeDelta;
    bool resources;
    QelError expected;
    // True in the rows where the decision ends with nothing opened: the user declines, keeps the
    // old work, or cannot be asked. A saved state that is too new answers an error with the flag
    // still false.
    bool handled;
    int mode; // -1 nothing opened
    std::vector<uint32_t> notices;
    // Tells whether the first run's edit survived: 4 with the added slide, 3 when the document was
    // opened fresh.
    uint32_t slides;
};

class OpenFromSavedStateTest : public PresentationModelTest {};

// Each row makes a first run with one added slide, leaves its work files behind, alters them or
// not, and opens again from them. The outcome is fresh (mode 0), resumed without a question (mode
// 1), or recovered after notice 8 (mode 2). The sets of notices matter as much as the result,
// because a needless question is a failure too.
TEST_F(OpenFromSavedStateTest, DecisionTable) {
    // Rewrites the saved state that the first run left, as if that run had stopped in another
    // state. A journal length of 0xFFFFFFFF means that the stored one is kept, so that the journal
    // still counts.
    auto setState = [](PresentationModelTest* t, uint16_t state, uint32_t journalLength) {
        SavedStateFile s;
        ASSERT_EQ(SavedStateFileOpen(&s, &t->extender, "1", false), kQelOk);
        ASSERT_EQ(SavedStateFileSetDocState(&s, state), kQelOk);
        if (journalLength != 0xFFFFFFFF) {
            ASSERT_EQ(SavedStateFileSetJournalLength(&s, journalLength), kQelOk);
        }
        ASSERT_EQ(SavedStateFileClose(&s, &t->extender, false), kQelOk);
    };
    const std::vector<Decision> rows = {
        {"suspended: resumed without asking", nullptr, {}, 0, true, kQelOk, false, 1, {}, 4},
        {"state 2 and no journal: fresh without asking",
         [&](PresentationModelTest* t) { setState(t, 2, 0); },
         {},
         0,
         true,
         kQelOk,
         false,
         0,
         {},
         3},
        {"state 0 and no journal: fresh without asking",
         [&](PresentationModelTest* t) { setState(t, 0, 0); },
         {},
         0,
         true,
         kQelOk,
         false,
         0,
         {},
         3},
        {"state 0 with a journal: asked",
         [&](PresentationModelTest* t) { setState(t, 0, 0xFFFFFFFF); },
         {1},
         0,
         true,
         kQelOk,
         false,
         2,
         {8},
         4},
        {"interrupted, restore",
         [&](PresentationModelTest* t) { setState(t, 1, 0xFFFFFFFF); },
         {1},
         0,
         true,
         kQelOk,
         false,
         2,
         {8},
         4},
        {"interrupted, discard",
         [&](PresentationModelTest* t) { setState(t, 1, 0xFFFFFFFF); },
         {2},
         0,
         true,
         kQelOk,
         false,
         0,
         {8},
         3},
        {"interrupted, declined",
         [&](PresentationModelTest* t) { setState(t, 1, 0xFFFFFFFF); },
         {3},
         0,
         true,
         kQelOk,
         true,
         -1,
         {8},
         0},
        {"interrupted, no resource manager",
         [&](PresentationModelTest* t) { setState(t, 1, 0xFFFFFFFF); },
         {},
         0,
         false,
         generalErrNULLPointer,
         true,
         -1,
         {},
         0},
        {"journal missing",
         [](PresentationModelTest* t) {
             // The saved state is left in place and still expects this journal; notice 7 is then
             // shown and the document opens fresh.
             std::filesystem::remove(t->world.device.HostPath("/Temp/1GenericChange.qel"));
         },
         {},
         0,
         true,
         kQelOk,
         false,
         0,
         {7},
         3},
        {"saved state of version 3",
         [](PresentationModelTest* t) {
             // Opened for reading and writing so that the rest of the file is kept; the put below
             // replaces just the first byte, which holds the version.
             std::fstream f(t->world.device.HostPath("/Temp/1PptSavedState.qel"),
                            std::ios::in | std::ios::out | std::ios::binary);
             f.put(3);
         },
         {},
         0,
         true,
         ssdmErrWorkingFileIsTooNew,
         false,
         -1,
         {},
         0},
        {"size changed, discard", nullptr, {1}, 1, true, kQelOk, false, 0, {9}, 3},
        {"size changed, keep", nullptr, {2}, 1, true, kQelOk, true, -1, {9}, 0},
        {"size changed, no resource manager", nullptr, {}, 1, false, generalErrNULLPointer, true, -1, {}, 0},
        {"same size, replaced behind the work files",
         [](PresentationModelTest* t) {
             // The size stays the same and only the file time moves on by an hour. That alone has
             // to count as a changed document and lead to the same notice 9 as another size.
             const std::string path = t->world.PackageHostPath("d.pptx");
             std::filesystem::last_write_time(path,
                                              std::filesystem::last_write_time(path) + std::chrono::hours(1));
         },
         {1},
         0,
         true,
         kQelOk,
         false,
         0,
         {9},
         3},
    };
    for (const Decision& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty folder makes the first run take work number 1. The file names in the rows and
        // the id pair below are written for that number.
        std::filesystem::remove_all(world.device.HostPath("/Temp"));
        std::filesystem::create_directories(world.device.HostPath("/Temp"));
        ASSERT_TRUE(Write(DeckItems(Deck{})));
        const uint32_t size = DocumentSize();
        {
            ModelPtr first = OpenFresh();
            ASSERT_EQ(first->BeginEdit(4), kQelOk);
            ASSERT_EQ(first->GetPresentationPart()->AddSlide(1, "ppt/slides/slide9.xml"), kQelOk);
            ASSERT_EQ(first->EndEdit(), kQelOk);
            // Rows without a prepare step save their state properly and count as suspended. The
            // others only flush, so that the files are complete, and then get their state from
            // prepare.
            if (!row.prepare) {
                ASSERT_EQ(first->SaveState(nullptr), kQelOk);
            } else {
                ASSERT_EQ(first->FlushAll(), kQelOk);
            }
            // Released without closing: the work files stay as a crash leaves them.
        }
        if (row.prepare)
            row.prepare(this);
        extender.scripted.answers.assign(row.answers.begin(), row.answers.end());
        extender.scripted.messages.clear();
        extender.withResources = row.resources;
        ModelPtr m(new DXmlPowerPointFile());
        // The pair has the layout that GetTempId answers: the work number, then the document size,
        // here shifted by the row's difference.
        const uint32_t ids[2] = {1, size + uint32_t(row.sizeDelta)};
        bool handled = false;
        EXPECT_EQ(m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled),
                  row.expected);
        EXPECT_EQ(handled, row.handled);
        EXPECT_EQ(extender.scripted.messages, row.notices);
        if (row.mode >= 0) {
            ASSERT_NE(m->GetPresentationPart(), nullptr);
            EXPECT_EQ(m->OpenedMode(), uint32_t(row.mode));
            EXPECT_EQ(m->GetPresentationPart()->SlideCount(), row.slides);
            // Whichever way the document was opened, the saved state is marked open again, so that
            // a crash from here on is noticed next time.
            EXPECT_EQ(m->SavedState()->state, kDocStateOpen);
            (void)m->Close();
        } else {
            EXPECT_EQ(m->GetPresentationPart(), nullptr);
        }
        // The extender is shared by all rows, and the next row's first run needs its resource
        // manager back.
        extender.withResources = true;
    }
}

// ---- A crash restored end to end ----

// A part object of a slide as a slide object would hold it: it follows the model's change messages.
class ListeningPart : public DXmlDataObject, public IListener {
public:
    QelError Flush() override { return FlushBuffer(); }
    // Turns the model's change messages into calls on this part, so that edits in a slide start,
    // end, undo and redo together with the model's own group. Messages under other keys and of
    // other types are answered with success, because they are no concern of this part.
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (key != kPresKeyModelChange)
            return kQelOk;
        switch (message->GetType()) {
        case kModelChangeStart:
            return StartChange();
        case kModelChangeEnd:
            return EndChange();
        case kModelChangeFlushJournal:
            return FlushJournal();
        case kModelChangeDiscardRedo:
            return DiscardRedo();
        case kModelChangeUndo:
            return Undo(nullptr);
        case kModelChangeRedo:
            return Redo(nullptr);
        default:
            return kQelOk;
        }
    }
};

// The two parts as they stood after the last change that ended, the state a restore has to bring
// back.
struct CrashExpectation {
    std::string presentation;
    std::string slide;
};

class CrashRestoreTest : public PresentationModelTest {
protected:
    // In a child process: two whole changes (the slide part's first, then parked in the archive), a third
    // begun, then SIGKILL. The parts after the second change are written to host files first.
    void CrashedRun() {
        ASSERT_TRUE(Write(DeckItems(Deck{})));
        const std::string scratch =
            ScratchDir(); // made here, so that the child writes where this process reads
        // Each exit code names the step that went wrong, and the check on code below prints it.
        // The child cannot report through the test's own macros, since its results are lost with
        // the process.
        const int code = RunInChild([&] {
            ModelPtr m = OpenFresh();
            DXmlStream* stream = nullptr;
            if (m->OpenPartStreams("ppt/slides/slide1.xml", false, 1, &stream, nullptr))
                EndChild(3);
            auto* part = new ListeningPart();
            PartLoadRequest r;
            m->PreparePartContext(&r, stream, "ppt/slides/slide1.xml");
            // Loading comes before listening: from the moment it is in the map the part receives
            // change messages and needs its buffer for them.
            if (part->Load(r) || ListenerMapAdd(m->GetListenerMap(), kPresKeyModelChange, part))
                EndChild(4);
            // The position 7 is just behind the tag <p:sld>, so the text becomes <p:sld>NEW
            // one</p:sld>. The insert lies between BeginEdit and EndEdit, so it belongs to change
            // number one.
            if (m->BeginEdit(1) || part->Buffer()->Seek(0, 7) || part->InsertWithRecord("NEW ", 4) ||
                m->EndEdit())
                EndChild(5);
            // The comma makes the flush happen before the stream is read; without it the text
            // could lack the insert.
            std::string slide = ReadAll((part->Flush(), stream));
            // The slide goes out of use and is parked compressed in the archive.
            if (ListenerMapRemove(m->GetListenerMap(), kPresKeyModelChange, part))
                EndChild(6);
            delete part;
            m->ReleasePartStreams(&stream, nullptr);
            if (m->Cache()->FlushIdleParts())
                EndChild(7);
            if (m->BeginEdit(3) || m->GetPresentationPart()->DeleteSlide(0) || m->EndEdit())
                EndChild(8);
            // Written between the second and the third change. These files are how the expected
            // texts outlive the child.
            std::ofstream(scratch + "/expected-presentation", std::ios::binary) << MainBytes(m.get());
            std::ofstream(scratch + "/expected-slide", std::ios::binary) << slide;
            const uint32_t order[] = {300, 257};
            // The third change is begun but has no EndEdit, and the flush below still pushes its
            // new order into the work file. A restore therefore has to take back something that is
            // already written.
            if (m->BeginEdit(5) || m->GetPresentationPart()->ReorderSlides(order, 2))
                EndChild(9);
            (void)m->GetPresentationPart()->Flush();
            // SIGKILL cannot be caught, so no destructor and no Close gets to tidy up. The next
            // line is there only in case the signal does not end the process.
            raise(SIGKILL);
            EndChild(10);
        });
        // A child ended by a signal is reported as 128 plus the signal's number, 137 for SIGKILL.
        // Any smaller code is one of the steps above.
        ASSERT_EQ(code, 128 + SIGKILL) << "child " << code;
        ReadHostFile(scratch + "/expected-presentation", expected.presentation);
        ReadHostFile(scratch + "/expected-slide", expected.slide);
        // Empty or unedited expected texts would make the later comparisons meaningless.
        ASSERT_FALSE(expected.presentation.empty());
        ASSERT_NE(expected.slide.find("NEW "), std::string::npos);
    }
    // Opens the crashed session, answers the question with restore, and compares both parts with
    // the texts saved by the child. A failed ASSERT here leaves only this helper and not the
    // calling test.
    void ExpectRecovered(QelError* failure = nullptr) {
        extender.scripted.answers = {1};
        extender.scripted.messages.clear();
        ModelPtr m(new DXmlPowerPointFile());
        const uint32_t ids[2] = {1, DocumentSize()};
        bool handled = false;
        const QelError e = m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled);
        if (failure)
            *failure = e;
        ASSERT_EQ(e, kQelOk);
        EXPECT_EQ(extender.scripted.messages, std::vector<uint32_t>{8});
        EXPECT_EQ(m->OpenedMode(), kOpenRecover);
        EXPECT_EQ(MainBytes(m.get()), expected.presentation);
        EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{257, 300}));
        IQelStream* slide = nullptr;
        // The parked slide is read from the archive, whose reader has to be open first; the slide
        // stream is released before the reader is closed.
        ASSERT_EQ(m->Cache()->OpenArchiveReader(), kQelOk);
        ASSERT_EQ(m->Cache()->OpenPartForRead("ppt/slides/slide1.xml", &slide), kQelOk);
        EXPECT_EQ(ReadAll(slide), expected.slide);
        slide->Release();
        m->Cache()->CloseArchiveReader();
        EXPECT_FALSE(world.TempExists("../1changeArchive.qel"));
        // The change archive exists only while the restore is at work. If it were left behind, the
        // next start would find a restore that seems unfinished.
        EXPECT_FALSE(std::filesystem::exists(world.device.HostPath("/Temp/1changeArchive.qel")));
        // The recovered changes can be undone like any others.
        ASSERT_EQ(m->UndoGroup(), kQelOk);
        EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 257, 300}));
        (void)m->Close();
    }
    CrashExpectation expected;
};

TEST_F(CrashRestoreTest, KilledRunIsRestoredToItsLastEndedChange) {
    CrashedRun();
    // A work file of a number the saved state never listed is not the crashed run's: it stays.
    const std::string stray = world.device.HostPath("/Temp/1xmltmp5000.chg");
    std::ofstream(stray) << "not ours";
    // The names are taken before the restore, because afterwards the files in question should no
    // longer be there to list.
    std::vector<std::string> before;
    for (const auto& f : std::filesystem::directory_iterator(world.device.HostPath("/Temp")))
        before.push_back(f.path().filename().string());
    ExpectRecovered();
    EXPECT_TRUE(std::filesystem::exists(stray));
    // The crashed run's loose change files went into the change archive and are gone now.
    for (const std::string& name : before)
        if (name.rfind("1xmltmp", 0) == 0 && name.find(".chg") != std::string::npos &&
            name != "1xmltmp5000.chg") {
            // Each change file of work number 1 that was there before must be gone, except the
            // stray one, which the condition leaves out by name.
            EXPECT_FALSE(std::filesystem::exists(world.device.HostPath("/Temp/" + name))) << name;
        }
}

// A global, because the hook is a plain function and carries no data of its own. It is set in the
// child alone; the parent keeps 0 and installs no hook, so its own restore runs to the end.
int gKillAtStep = 0;
void KillAtStep(uint32_t step) {
    if (int(step) == gKillAtStep)
        raise(SIGKILL);
}

// One crash is replayed from a saved copy of its work folder. For step 1, 2, 3 and so on a child
// starts the restore and is killed at that step; the parent then restores from what the child left
// and must still get the full result.
TEST_F(CrashRestoreTest, RestoreKilledAtEveryStepOfTheChangeArchiveLosesNothing) {
    CrashedRun();
    // The copy is kept outside the work folder, since that folder is emptied before each round.
    const std::string temp = world.device.HostPath("/Temp");
    const std::string saved = ScratchDir() + "/temp-after-crash";
    std::filesystem::remove_all(saved);
    std::filesystem::copy(temp, saved, std::filesystem::copy_options::recursive);
    int killed = 0;
    for (int step = 1; step < 2000; ++step) {
        SCOPED_TRACE(step);
        std::filesystem::remove_all(temp);
        std::filesystem::copy(saved, temp, std::filesystem::copy_options::recursive);
        const int code = RunInChild([&] {
            gKillAtStep = step;
            SetChangeArchiveStepHook(KillAtStep);
            extender.scripted.answers = {1};
            ModelPtr m(new DXmlPowerPointFile());
            const uint32_t ids[2] = {1, DocumentSize()};
            bool handled = false;
            EndChild(m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled) ? 2 : 0);
        });
        // A code below 128 means that no signal came: the restore has fewer steps than the number
        // asked for and ran to its end, which must have succeeded. The limit of 2000 only keeps
        // the loop finite.
        if (code < 128) {
            EXPECT_EQ(code, 0);
            break; // every step has been killed once
        }
        ++killed;
        // The restore of a half-done restore has to ask the same question again and arrive at the
        // same texts.
        ExpectRecovered();
    }
    // If the hook were not called, the first child would end normally and the loop would pass
    // without a single kill; this floor rules that out.
    EXPECT_GE(killed, 12); // file steps and every write of the zip writer
}

// ---- Hostile parts ----

class HostilePartTest : public PresentationModelTest {
protected:
    // Parses the bytes as a presentation part on its own, from a stream on a work file, without a
    // package or any of the four optional arguments. That keeps one call short enough for
    // thousands of variants.
    QelError ParseBytes(const std::string& bytes) {
        DXmlEditStream* stream = new DXmlEditStream();
        EXPECT_EQ(stream->CreateOnTempFile(&extender, "h", "part.qel"), kQelOk);
        uint32_t done = 0;
        // The truncation test also passes an empty text; the stream is then left empty and no
        // write is made.
        if (!bytes.empty()) {
            EXPECT_EQ(stream->Write(uint32_t(bytes.size()), bytes.data(), &done), kQelOk);
        }
        DXmlPresentationPart part;
        PartLoadRequest r;
        r.stream = stream;
        const QelError e = part.LoadPresentation(r, nullptr, nullptr, nullptr, nullptr);
        (void)stream->Detach(&extender, true);
        stream->Release();
        return e;
    }
};

TEST_F(HostilePartTest, EntitiesAndDeepNestingAnswerInBoundedTime) {
    // Each entity names the one before it several times over, so the text grows by multiplication
    // when it is expanded. The last one stands in a slide id, where a reader would have to expand
    // it.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE p:presentation [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<p:presentation " +
        std::string(kNs) + "><p:sldIdLst><p:sldId id=\"&d;\" r:id=\"rId2\"/></p:sldIdLst></p:presentation>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE p:presentation [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<p:presentation " +
        std::string(kNs) + "><p:sldIdLst><p:sldId id=\"256\" r:id=\"&x;\"/></p:sldIdLst></p:presentation>";
    // A hundred thousand start tags with no end tag. A reader that calls itself for each level
    // could run out of stack here before it gets to the missing end.
    std::string nested = "<p:presentation " + std::string(kNs) + ">";
    for (int i = 0; i < 100000; ++i)
        nested += "<a:x>";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ParseBytes(laughs), ssdmErrInvalidXml);   // refused at its document type: nothing expands
    EXPECT_EQ(ParseBytes(external), ssdmErrInvalidXml); // refused the same way: nothing is fetched
    EXPECT_EQ(ParseBytes(nested), ssdmErrInvalidXml);   // never closed
    // The same text with 600000 spaces behind it, so the unclosed elements are followed by a long
    // stretch without any tag.
    EXPECT_EQ(ParseBytes(nested + std::string(100000 * 6, ' ')), ssdmErrInvalidXml);
    // Much more than a sound run needs; the limit is there to notice time that grows out of
    // proportion. The steady clock is not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// The same through a whole package: the presentation part, the theme and the package relationships.
TEST_F(HostilePartTest, HostilePartsInAPackageStopTheOpen) {
    // Here the end tags match, so the document is well formed and the refusal has to come from its
    // depth, not from a missing end tag as in the test above.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a:x>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a:x>";
    const std::string doctype = "<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    const std::string theme =
        std::string("<a:theme ") + kNs + "><a:themeElements>" + deep + "</a:themeElements></a:theme>";
    struct Case {
        const char* what;
        std::string part, bytes;
    } cases[] = {
        {"deep presentation", "ppt/presentation.xml",
         std::string("<p:presentation ") + kNs + ">" + deep + "</p:presentation>"},
        {"deep theme", "ppt/theme/theme1.xml", theme},
        {"theme with entities", "ppt/theme/theme1.xml",
         doctype + std::string("<a:theme ") + kNs + ">&b;</a:theme>"},
        {"relationships with entities", "_rels/.rels", doctype + "<Relationships>&b;</Relationships>"},
        {"presentation properties with entities", "ppt/presProps.xml", doctype + "<p:presentationPr/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck d;
        // Makes DeckItems write the show properties part and its relationship, so that the row
        // about that part has something to replace.
        d.presProps = "<p:showPr/>";
        std::vector<ZipItem> items = DeckItems(d);
        for (auto& item : items)
            if (item.name == "ppt/_rels/presentation.xml.rels")
                item.data.insert(item.data.size() - strlen("</Relationships>"),
                                 Rel("rId9", "theme", "theme/theme1.xml"));
        // The theme is not among the deck's own entries, so its rows add it; the other rows
        // replace a part that is already there. A zip with the same name twice would leave open
        // which of the two is read.
        bool replaced = false;
        for (auto& item : items)
            if (item.name == c.part) {
                item.data = c.bytes;
                replaced = true;
            }
        if (!replaced)
            items.push_back({c.part, c.bytes});
        // The theme relationship is in each of these packages, so the other rows get a harmless
        // theme. The error can then come only from the part the row is about.
        if (c.part != "ppt/theme/theme1.xml")
            items.push_back(
                {"ppt/theme/theme1.xml", std::string("<a:theme ") + kNs + "><a:themeElements/></a:theme>"});
        ASSERT_TRUE(Write(items));
        const auto start = std::chrono::steady_clock::now();
        QelError e = 0;
        ModelPtr m = OpenFresh(&e);
        EXPECT_EQ(e, ssdmErrInvalidXml);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

// ---- Work-file numbers shared by programs ----

// The documents' work files in \\Temp with the ending (the test world's own, named by a letter, left out).
std::vector<std::string> TempNames(PptxWorld& world, const std::string& ending) {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(world.device.HostPath("/Temp"))) {
        const std::string name = f.path().filename().string();
        // Work files begin with their number, so a digit in front marks them. The length test
        // keeps the subtraction below from running under zero for names shorter than the ending.
        if (!name.empty() && std::isdigit(uint8_t(name[0])) && name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    }
    // A directory listing has no fixed order, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A number another holder has (a claim left by a program still running, or by one that ended without
// closing) is passed over and left alone; a document that does not open, and one that closes, let their
// own number go.
TEST_F(PresentationModelTest, AWorkNumberIsTakenOnlyWhereNoneHoldsIt) {
    ASSERT_TRUE(Write(DeckItems(Deck{})));
    // The member takesOne tells whether number 1 is free for the model. In rows where the document
    // does not open there is no number to ask for, and it is not looked at.
    struct Case {
        const char* what;
        std::vector<std::string> heldBefore; // claim files present before the open
        bool opens;
        bool takesOne;
    } cases[] = {
        {"a free folder", {}, true, true},
        {"number 1 held", {"1PptxInUse.qel"}, true, false},
        {"number 1 held, the document absent", {"1PptxInUse.qel"}, false, false},
        {"the document absent", {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty file with the right name is enough to hold a number; what counts is that it
        // exists.
        for (const std::string& held : c.heldBefore)
            WriteHostFile(world.device.HostPath("/Temp/" + held), "");
        ASSERT_TRUE(SetDocument(c.opens ? "d.pptx" : "absent.pptx"));
        QelError e = kQelOk;
        ModelPtr m = OpenFresh(&e);
        EXPECT_EQ(e, c.opens ? kQelOk : vfileErrFileNotFound);
        if (c.opens) {
            uint32_t ids[2] = {};
            ASSERT_EQ(m->GetTempId(ids), kQelOk);
            // With number 1 held only the difference is checked, not which number is chosen
            // instead; the two lines below give its limits, 1 to 99999.
            EXPECT_EQ(ids[0] == 1, c.takesOne) << ids[0];
            EXPECT_GE(ids[0], 1u);
            EXPECT_LT(ids[0], 100000u);
            const std::string own = std::to_string(ids[0]);
            // While the document is open the folder holds the earlier claims and exactly one more.
            // The list is sorted because TempNames answers its names in order.
            std::vector<std::string> claims = c.heldBefore;
            claims.push_back(own + "PptxInUse.qel");
            std::sort(claims.begin(), claims.end());
            EXPECT_EQ(TempNames(world, "PptxInUse.qel"), claims);
            EXPECT_TRUE(std::filesystem::exists(world.device.HostPath("/Temp/" + own + "PptSavedState.qel")));
            EXPECT_EQ(m->Close(), kQelOk);
        }
        // Checked before the model is released, so it is Close, or the failed open itself, that
        // has to remove the claim and not the end of the object.
        EXPECT_EQ(TempNames(world, "PptxInUse.qel"), c.heldBefore) << "only the holders' claims are left";
        m.reset();
        for (const std::string& held : c.heldBefore)
            std::filesystem::remove(world.device.HostPath("/Temp/" + held));
    }
}

// Two programs open presentations in one device folder at the same time: each works in files of its own
// number, and both close without touching the other's.
TEST_F(PresentationModelTest, TwoProgramsOpeningAtOnceNeverShareWorkFiles) {
    ASSERT_TRUE(Write(DeckItems(Deck{}), "one.pptx"));
    ASSERT_TRUE(Write(DeckItems(Deck{}), "two.pptx"));
    // This file is the parent's signal to the children. It lies outside the work folder, as do the
    // two files with the numbers, so none of them appears in the listings below.
    const std::string go = world.device.HostPath("/go");
    std::vector<int> children;
    for (const char* name : {"one.pptx", "two.pptx"}) {
        children.push_back(StartInChild([&, name] {
            if (!SetDocument(name))
                EndChild(2);
            ModelPtr m(new DXmlPowerPointFile());
            if (m->OpenWithServices(&document, &extender) != kQelOk)
                EndChild(3);
            uint32_t ids[2] = {};
            if (m->GetTempId(ids) != kQelOk ||
                !WriteHostFile(world.device.HostPath(std::string("/") + name + ".id"), std::to_string(ids[0])))
                EndChild(4);
            // Both hold their documents open until the parent has seen the two numbers.
            TellParent('o');
            // Waits 6000 times 10 milliseconds, one minute at most, so that a child does not hang
            // for good if the parent fails before it gives the signal.
            for (int i = 0; i < 6000 && !std::filesystem::exists(go); ++i)
                usleep(10000);
            EndChild(m->Close() == kQelOk ? 0 : 5);
        }));
        ASSERT_GT(children.back(), 0);
    }
    // Only after both messages are the two numbers written and both documents open at the same
    // time, which is the state that the checks below look at.
    for (int child : children)
        EXPECT_EQ(ChildMessage(child), 'o');
    std::string one, two;
    ReadHostFile(world.device.HostPath("/one.pptx.id"), one);
    ReadHostFile(world.device.HostPath("/two.pptx.id"), two);
    EXPECT_FALSE(one.empty());
    EXPECT_NE(one, two) << "both took number " << one;
    // The listing is in name order, which is not the numbers' order ("13447Ppt..." before "1Ppt...").
    std::vector<std::string> own{one + "PptSavedState.qel", two + "PptSavedState.qel"};
    std::sort(own.begin(), own.end());
    EXPECT_EQ(TempNames(world, "PptSavedState.qel"), own);
    WriteHostFile(go, "");
    for (int child : children)
        EXPECT_EQ(WaitChild(child, 120000), 0);
    // Neither close may take away the other's files or leave its own, so the folder ends up
    // without any numbered work file.
    EXPECT_EQ(TempNames(world, ".qel"), std::vector<std::string>{}) << "each closed its own work";
}

// Cuts three real presentation parts at each possible byte and expects one of two codes each time.
// A part that lost its end must not be taken for a shorter but valid deck.
TEST_F(HostilePartTest, EveryTruncationOfCorpusPresentationPartsIsAnError) {
    if (!std::filesystem::exists(CorpusPath("ooxml/pptx")))
        GTEST_SKIP() << "no corpus";
    int parts = 0;
    for (const char* name : {"sample.pptx", "prProps.pptx", "layouts.pptx"}) {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string why;
        ASSERT_TRUE(PythonZipEntries(CorpusPath(std::string("ooxml/pptx/") + name), &entries, &why)) << why;
        for (const auto& [entry, bytes] : entries) {
            if (entry != "ppt/presentation.xml")
                continue;
            SCOPED_TRACE(name);
            ++parts;
            // The whole text has to parse first; if it did not, the errors on its cuts would prove
            // nothing.
            EXPECT_EQ(ParseBytes(bytes), kQelOk);
            // From the empty text up to all but the last byte. These parts have to end directly
            // with the root's end tag: with a line end behind it, the longest cut would still be a
            // complete document and would parse.
            for (size_t cut = 0; cut < bytes.size(); ++cut) {
                const QelError e = ParseBytes(bytes.substr(0, cut));
                EXPECT_TRUE(e == ssdmErrInvalidXml || e == ssdmErrFileNotRecognized)
                    << "cut " << cut << " " << e;
            }
        }
    }
    // Shows that the part was found in all three packages; a name that did not match would
    // otherwise be skipped unnoticed.
    EXPECT_EQ(parts, 3);
}

} // namespace

}  // namespace vistrel
