// Relationships and content types: every corpus relationships part gives the Id -> part map a plain
// python reader gives; written-out, absolute, "../", External, duplicate and missing relationships;
// fresh identifiers; relationships added to empty parts; undo parses the part again; overrides.
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/testing/PythonPeer.h"

#include <set>
#include <type_traits>

namespace vistrel {

namespace {

// Google Test cases that load a relationships or content types part, look targets up, add entries
// and compare the written bytes with strings built by hand. The fixture holds what the cases
// share: the package, the part cache, the change journal and the stream that Load opens and Bytes
// reads back. Load has to run first, since it initialises the cache and opens the journal before
// it asks for the part. An edit is wrapped twice, the journal's change outside and the part's
// inside, and undo steps the journal before the part replays. The name helpers are tested last,
// without a fixture.
class PackageRelationshipsTest : public ::testing::Test {
protected:
    // The corpus case does not call Load and leaves the journal unopened, hence the check before
    // Close. The results are cast away, so a failing close does not fail the case.
    void TearDown() override {
        if (journal.IsOpen())
            (void)journal.Close(true);
        (void)cache.CloseAll(false, false);
    }
    // A package of one part, loaded into a part object; an editable stream.
    template <typename Part> void Load(const std::string& name, const std::string& text, Part* part,
                                       const std::string& folder = "") {
        // An ASSERT in this helper returns from Load alone: after a failure here the calling case
        // runs on, possibly with stream still null.
        ASSERT_TRUE(world.WritePackage("r.pptx", {{name, text}}));
        ASSERT_EQ(cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix), kQelOk);
        ASSERT_EQ(journal.Open(&world.saved, &world.extender, nullptr, PptxWorld::kPrefix, true), kQelOk);
        ASSERT_EQ(cache.OpenPart(name.c_str(), 1, &stream), kQelOk);
        PartLoadRequest r;
        r.stream = stream;
        r.journal = &journal;
        r.cache = &cache;
        r.partName = name.c_str();
        // A relationships part also needs the folder its relative targets start from, so it loads
        // through LoadPart. With if constexpr the branch not taken is not instantiated, and a part
        // type without LoadPart still compiles.
        if constexpr (std::is_same_v<Part, DXmlRelationshipPart>)
            ASSERT_EQ(part->LoadPart(r, folder), kQelOk);
        else
            ASSERT_EQ(part->Load(r), kQelOk);
    }
    // Flushing comes first because edits wait in the part's buffer; without it the stream would
    // give the bytes from before the edit.
    std::string Bytes(DXmlDataObject* part) {
        EXPECT_EQ(part->Flush(), kQelOk);
        return ReadAll(stream);
    }
    // A missing id is no error for FindTargetById: it answers kQelOk and reports the miss through
    // found, which becomes "(none)" here so that cases can compare plain strings.
    std::string Find(DXmlRelationshipPart* part, const char* id, bool resolve = true) {
        std::string name = "(none)";
        bool found = false;
        EXPECT_EQ(part->FindTargetById(id, &name, resolve, &found), kQelOk);
        return found ? name : "(none)";
    }

    // A free function shared by two cases; it needs friendship to reach the protected Load,
    // journal, Bytes and Find.
    friend void AddTwoToEmptyPart(PackageRelationshipsTest* t, const std::string& text, std::string expected);

    // Declared first and so destroyed last: the cache and the journal are given addresses of this
    // object's members.
    PptxWorld world;
    PackagePartCache cache;
    DXmlGenericChange journal;
    DXmlStream* stream = nullptr;
};

// Ends inside the open root element, so a case appends its relationships and the end tag itself.
const char kRoot[] = "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const std::string kLayout = std::string(kRelationshipTypeBase) + "slideLayout";
const std::string kImage = std::string(kRelationshipTypeBase) + "image";

TEST_F(PackageRelationshipsTest, EveryCorpusRelationshipResolvesAsAPlainReaderResolvesIt) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    // One listing file serves the whole loop; it is written anew for each package and read before
    // the next one.
    const std::string listing = ScratchDir() + "/rels.tsv";
    int compared = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string path = item.path().string();
        SCOPED_TRACE(path);
        if (RunPythonTo({SourceDir() + "/slides/pptx/tests/rels_targets.py", path}, listing, false) != 0)
            GTEST_SKIP() << "no python3";
        std::map<std::string, std::map<std::string, std::string>> expected; // rels part -> id -> part
        std::ifstream in(listing);
        std::string line;
        while (std::getline(in, line)) {
            // Splits a line at its first two tabs. For "_rels/.rels", "rId1" and a target, a is 11
            // and b is 16, so the id is the 4 characters from 12 and the target starts at 17.
            const size_t a = line.find('\t'), b = line.find('\t', a + 1);
            expected[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
        }
        ASSERT_TRUE(world.CopyPackage(path, "c.pptx"));
        PackagePartCache parts;
        ASSERT_EQ(parts.Init(&world.extender, &world.package, world.reader, &world.saved, "c"), kQelOk);
        for (const auto& [rels, ids] : expected) {
            SCOPED_TRACE(rels);
            DXmlStream* s = nullptr;
            // Nothing is edited here, so the stream is opened with 0 where Load passes 1, and the
            // request carries no journal.
            ASSERT_EQ(parts.OpenPart(rels.c_str(), 0, &s), kQelOk);
            DXmlRelationshipPart part;
            PartLoadRequest r;
            r.stream = s;
            r.cache = &parts;
            r.partName = rels.c_str();
            ASSERT_EQ(part.LoadPart(r, RelsSourceFolder(rels)), kQelOk);
            // A set, because a part may repeat an id while the expected map holds it once; only
            // distinct ids can be counted against each other.
            std::set<std::string> ours;
            for (const auto& rel : part.Relationships())
                ours.insert(rel.id);
            // Needed beside the lookups below: an id the part had lost would also give "(none)"
            // and pass for a "-" row.
            EXPECT_EQ(ours.size(), ids.size());
            for (const auto& [id, target] : ids) {
                EXPECT_EQ(Find(&part, id.c_str()), target == "-" ? "(none)" : target) << id;
                ++compared;
            }
            parts.ReleasePart(s);
        }
        // The next package is copied to the same name, so this cache must have let go of its parts
        // by then.
        ASSERT_EQ(parts.CloseAll(false, false), kQelOk);
    }
    // Keeps the case from passing on a folder that yields few or no relationships.
    EXPECT_GT(compared, 500);
}

// With the folder ppt/slides/, one "../" leads to ppt/ and two lead to the root. The third in rId4
// has nowhere to go, so resolving finds nothing, while the unresolved form merely drops the
// leading steps and keeps outside.xml.
TEST_F(PackageRelationshipsTest, TargetsOfEveryForm) {
    DXmlRelationshipPart part;
    Load("ppt/slides/_rels/slide1.xml.rels",
         std::string(kRoot) +
             "<Relationship Id=\"rId2\" Type=\"" + kLayout + "\" Target=\"../slideLayouts/slideLayout1.xml\"/>"
             "<Relationship Id=\"rId1\" Target=\"/ppt/media/image1.png\"></Relationship>"
             "<Relationship Id=\"rId3\" Target=\"http://example.com/\" TargetMode=\"External\"/>"
             "<Relationship Id=\"rId4\" Target=\"../../../outside.xml\"/>"
             "<Relationship Id=\"rId5\" Target=\"a&amp;b.xml\"/>"
             "<Relationship Id=\"rId2\" Target=\"second.xml\"/>"
             "<Relationship Target=\"noid.xml\"/>"
             "<Relationship Id=\"rId6\"/>"
             "</Relationships>",
         &part, "ppt/slides/");
    struct Case {
        const char* id;
        const char* resolved;
        const char* dropped; // resolve flag 0
    } cases[] = {
        {"rId2", "ppt/slideLayouts/slideLayout1.xml", "slideLayouts/slideLayout1.xml"}, // the first rId2 wins
        {"rId1", "ppt/media/image1.png", "ppt/media/image1.png"},                       // written out, absolute
        {"rId3", "(none)", "(none)"},                                                   // External
        {"rId4", "(none)", "outside.xml"},                                              // leaves the root
        {"rId5", "ppt/slides/a&b.xml", "a&b.xml"},
        {"rId6", "(none)", "(none)"}, // no target: not a relationship
        {"rId9", "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(&part, c.id, true), c.resolved) << c.id;
        EXPECT_EQ(Find(&part, c.id, false), c.dropped) << c.id;
    }
    std::string layout;
    ASSERT_EQ(part.FindTargetByType(kLayout.c_str(), &layout, true), kQelOk);
    EXPECT_EQ(layout, "ppt/slideLayouts/slideLayout1.xml");
    // Lookup by type goes by the Type attribute alone: rId1 points at a png but has no Type.
    // Unlike lookup by id, a miss is an error code here.
    EXPECT_EQ(part.FindTargetByType(kImage.c_str(), &layout, true), ssdmErrXmlRelationshipNotFound);
}

TEST_F(PackageRelationshipsTest, AddingTakesAFreshIdAndUndoParsesAgain) {
    DXmlRelationshipPart part;
    // The ids stand out of order on purpose. One more than the last element's number would be
    // rId3, which is taken; rId4 is free.
    const std::string three = "<Relationship Id=\"rId1\" Target=\"a.xml\"/><Relationship Id=\"rId3\" "
                              "Target=\"b.xml\"/><Relationship Id=\"rId2\" Target=\"c.xml\"/>";
    Load("ppt/slides/_rels/slide1.xml.rels", std::string(kRoot) + three + "</Relationships>", &part, "ppt/slides/");
    ASSERT_EQ(journal.BeginChange(1), kQelOk);
    ASSERT_EQ(part.StartChange(), kQelOk);
    std::string id;
    ASSERT_EQ(part.AddRelationship("ppt/slideLayouts/slideLayout2.xml", kLayout, &id), kQelOk);
    EXPECT_EQ(id, "rId4");
    ASSERT_EQ(part.EndChange(), kQelOk);
    ASSERT_EQ(journal.EndChange(), kQelOk);
    // The target was given as a package name and is written relative to ppt/slides/, hence the
    // "../".
    const std::string added = "<Relationship Id=\"rId4\" Type=\"" + kLayout +
                              "\" Target=\"../slideLayouts/slideLayout2.xml\" />";
    EXPECT_EQ(Bytes(&part), std::string(kRoot) + three + added + "</Relationships>");
    EXPECT_EQ(Find(&part, "rId4"), "ppt/slideLayouts/slideLayout2.xml");
    // The written part parses as it was written.
    ASSERT_EQ(part.ParseRelationships(), kQelOk);
    EXPECT_EQ(part.Relationships().size(), 4u);
    EXPECT_EQ(Find(&part, "rId4"), "ppt/slideLayouts/slideLayout2.xml");

    // The journal steps first, then the part replays, and ResetAfterReplay ends the step.
    ASSERT_EQ(journal.StepBack(), kQelOk);
    uint8_t changed = 0;
    ASSERT_EQ(part.Undo(&changed), kQelOk);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(journal.ResetAfterReplay(), kQelOk);
    EXPECT_EQ(Find(&part, "rId4"), "(none)");
    EXPECT_EQ(part.Relationships().size(), 3u);
    ASSERT_EQ(journal.StepForward(), kQelOk);
    ASSERT_EQ(part.Redo(&changed), kQelOk);
    EXPECT_EQ(Find(&part, "rId4"), "ppt/slideLayouts/slideLayout2.xml");
}

// A relationships part without elements takes its first relationships before its end tag, or opens up
// a root written as an empty element; '%' in `expected` marks where they go.
void AddTwoToEmptyPart(PackageRelationshipsTest* t, const std::string& text, std::string expected);

// The newline after the root's start tag stays in front of the new elements: they go directly
// before the end tag.
TEST_F(PackageRelationshipsTest, AnEmptyRelationshipsPartTakesItsFirstBeforeTheEndTag) {
    AddTwoToEmptyPart(this, std::string(kRoot) + "\n</Relationships>", std::string(kRoot) + "\n%</Relationships>");
}

// The "/>" has to become ">" and an end tag has to be added, or the new elements would have no
// parent.
TEST_F(PackageRelationshipsTest, AnEmptyRootElementOpensUpForItsFirst) {
    AddTwoToEmptyPart(this, "<Relationships xmlns=\"x\"/>", "<Relationships xmlns=\"x\">%</Relationships>");
}

// Takes expected by value, as the marker is replaced in this copy. The folder is empty, so targets
// are written just as they are passed in.
void AddTwoToEmptyPart(PackageRelationshipsTest* t, const std::string& text, std::string expected) {
    DXmlRelationshipPart part;
    t->Load("_rels/.rels", text, &part, "");
    // With no relationship to insert after, the offset is this special value and not a position in
    // the text.
    EXPECT_EQ(part.InsertionOffset(), kEditBufferLogicalEndFollows);
    ASSERT_EQ(t->journal.BeginChange(1), kQelOk);
    ASSERT_EQ(part.StartChange(), kQelOk);
    std::string id;
    ASSERT_EQ(part.AddRelationship("ppt/presentation.xml", kLayout, &id), kQelOk);
    EXPECT_EQ(id, "rId1");
    // The second addition comes before any flush or parse, so its id and its place must already
    // take account of the first.
    ASSERT_EQ(part.AddRelationship("docProps/app.xml", kImage, &id), kQelOk);
    EXPECT_EQ(id, "rId2");
    ASSERT_EQ(part.EndChange(), kQelOk);
    ASSERT_EQ(t->journal.EndChange(), kQelOk);
    expected.replace(expected.find('%'), 1,
                     "<Relationship Id=\"rId1\" Type=\"" + kLayout + "\" Target=\"ppt/presentation.xml\" />"
                     "<Relationship Id=\"rId2\" Type=\"" + kImage + "\" Target=\"docProps/app.xml\" />");
    EXPECT_EQ(t->Bytes(&part), expected);
    ASSERT_EQ(part.ParseRelationships(), kQelOk);
    EXPECT_EQ(t->Find(&part, "rId2"), "docProps/app.xml");
}

// A new override goes right after the root's start tag, so the last one added stands first.
TEST_F(PackageRelationshipsTest, OverridesGoFirstInTypes) {
    DXmlContentTypesPart part;
    const std::string head = "<?xml version=\"1.0\"?><Types xmlns=\"t\">";
    const std::string body = "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                             "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"slide+xml\"/>";
    Load("[Content_Types].xml", head + body + "</Types>", &part);
    ASSERT_EQ(journal.BeginChange(1), kQelOk);
    ASSERT_EQ(part.StartChange(), kQelOk);
    ASSERT_EQ(part.AddOverrideLike("ppt/slides/slide1.xml", "ppt/slides/slide9.xml"), kQelOk);
    // No override exists for none.xml, so there is no type to copy: the call succeeds and
    // slide10.xml does not appear in the bytes.
    ASSERT_EQ(part.AddOverrideLike("ppt/slides/none.xml", "ppt/slides/slide10.xml"), kQelOk);
    ASSERT_EQ(part.AddOverride("ppt/a&b.xml", "x\"y"), kQelOk);
    ASSERT_EQ(part.EndChange(), kQelOk);
    EXPECT_EQ(Bytes(&part), head + "<Override PartName=\"/ppt/a&amp;b.xml\" ContentType=\"x&quot;y\" />"
                                   "<Override PartName=\"/ppt/slides/slide9.xml\" ContentType=\"slide+xml\" />" +
                                   body + "</Types>");
    std::string type;
    // The lookup takes the plain name, without leading slash or escapes, and gives the type back
    // unescaped.
    ASSERT_EQ(part.FindOverride("ppt/a&b.xml", &type), kQelOk);
    EXPECT_EQ(type, "x\"y");
}

TEST(PartNamesTest, NamesFoldersResolutionAndTails) {
    EXPECT_EQ(RelsPartName("ppt/slides/slide1.xml"), "ppt/slides/_rels/slide1.xml.rels");
    EXPECT_EQ(RelsPartName(""), "");
    EXPECT_EQ(RelsSourceFolder("ppt/slides/_rels/slide1.xml.rels"), "ppt/slides/");
    EXPECT_EQ(RelsSourceFolder("_rels/.rels"), "");
    struct Case {
        // A null base means no folder to resolve against: leading "../" steps are dropped and do
        // not fail.
        const char* base;
        const char* target;
        const char* expected; // null: none
    } cases[] = {
        {"ppt/slides/", "../slideLayouts/slideLayout1.xml", "ppt/slideLayouts/slideLayout1.xml"},
        {"ppt/", "slides/slide1.xml", "ppt/slides/slide1.xml"},
        {nullptr, "../../slideLayouts/slideLayout1.xml", "slideLayouts/slideLayout1.xml"},
        {"ppt/slides/", "/ppt/media/a.png", "ppt/media/a.png"},
        {"ppt/", "../../x.xml", nullptr},
        {"ppt/", "", nullptr},
    };
    for (const Case& c : cases) {
        // Preset so that a failed resolution can be seen to leave the output alone.
        std::string out = "(unset)";
        const QelError e = ResolveRelationshipTarget(c.base, c.target, false, &out);
        EXPECT_EQ(e, c.expected ? kQelOk : ssdmErrXmlRelationshipNotFound) << c.target;
        EXPECT_EQ(out, c.expected ? c.expected : "(unset)");
    }
    EXPECT_EQ(ResolveRelationshipTarget("ppt/", nullptr, false, nullptr), ssdmErrXmlRelationshipNotFound);
    // The common "ppt/" falls away and the remaining "slides/" turns into one "../".
    EXPECT_EQ(MakeRelativeTarget("ppt/slides/", "ppt/slideLayouts/slideLayout2.xml"), "../slideLayouts/slideLayout2.xml");
    // Only the addresses of a and b matter; they stand in for parts.
    int a = 1, b = 2;
    // Entries match when their target, less any leading "../", is the tail of the part name:
    // "slides/slide1.xml" ends "ppt/slides/slide1.xml".
    const std::vector<std::pair<void*, std::string>> list = {{&a, "../slides/slide1.xml"}, {&b, "slide2.xml"}};
    void* found = nullptr;
    ASSERT_EQ(FindPartByTargetTail(list, "ppt/slides/slide2.xml", &found), kQelOk);
    EXPECT_EQ(found, &b);
    ASSERT_EQ(FindPartByTargetTail(list, "ppt/slides/slide1.xml", &found), kQelOk);
    EXPECT_EQ(found, &a);
    EXPECT_EQ(FindPartByTargetTail(list, "ppt/slides/slide3.xml", &found), ssdmErrXmlRelationshipNotFound);
}

} // namespace

}  // namespace vistrel
