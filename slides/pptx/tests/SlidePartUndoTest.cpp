// A slide part edited through its change file: undo and redo move every stored position back and forth
// by the bytes they replay, clear the text indexes so that texts are read again, and mark the timing for
// rebuilding when bytes behind it changed. And a master over a package of layouts: the layout a new slide
// is based on, layout ids and layout types read straight from the package.
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PptxWorld.h"

namespace vistrel {

namespace {

// The journal asks for a selection provider when it is opened. This one accepts whatever selection
// it is given and reports a default-built one, so these tests need no view.
class NoSelection : public ISelectionProvider {
public:
    QelError SetSelection(const PresSelection*) override { return kQelOk; }
    QelError GetSelection(PresSelection* out) override {
        *out = PresSelection{};
        return kQelOk;
    }
};

// The part with its protected steps reachable from the test.
struct EditedSlidePart : DXmlSlidePart {
    using DXmlSlidePart::Next;
    using DXmlSlidePart::PartPosition;
    using DXmlSlidePart::StartTokenizerAt;
};

// The order of the elements matters: the first shape, the second shape, then the timing, so bytes
// put into the first shape move both others. Only the first run has an a:rPr, which makes it
// findable by a unique string, and only the second shape has an a:lstStyle.
const char kSlide[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
    "<p:sp><p:txBody><a:bodyPr/><a:p><a:r><a:rPr b=\"1\"/><a:t>one</a:t></a:r></a:p></p:txBody></p:sp>"
    "<p:sp><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr lvl=\"1\"/><a:r><a:t>two</a:t></a:r></a:p></p:txBody>"
    "</p:sp></p:spTree></p:cSld><p:timing><p:tnLst/></p:timing></p:sld>";

class SlidePartUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.WritePackage("p.pptx", {{kName, kSlide}}));
        ASSERT_EQ(cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix), kQelOk);
        ASSERT_EQ(journal.Open(&world.saved, &world.extender, &selection, PptxWorld::kPrefix, true), kQelOk);
        ASSERT_EQ(cache.OpenPart(kName, 1, &stream), kQelOk);
        PartLoadRequest r;
        r.stream = stream;
        // Taken from the open journal, so the part starts at the journal's own change count; the
        // journal has to be opened before the request is filled.
        r.changeNumber = journal.GetChangeCount();
        r.journal = &journal;
        r.cache = &cache;
        r.partName = kName;
        ASSERT_EQ(part.LoadPart(r, nullptr, &fonts, &pictures, kSlidePartSlide), kQelOk);
        ASSERT_EQ(part.Parse(), kQelOk);
        // Whether Parse found the shapes or they are added by hand, the tests rely on exactly two,
        // in document order. A failed ASSERT inside the helper ends only the helper, so the count
        // is checked here afterwards.
        if (part.ShapeCount() == 0)
            AddTextShapes();
        ASSERT_EQ(part.ShapeCount(), 2u);
    }
    void TearDown() override {
        part.shapes.clear();
        (void)journal.Close(true);
        (void)cache.CloseAll(false, false);
    }
    // The shapes the shape reader would find, when it is not there to read them.
    void AddTextShapes() {
        XmlToken t{};
        ASSERT_EQ(part.StartTokenizerAt(0), kQelOk);
        // Start of the latest p:sp seen. A shape's p:txBody follows its p:sp tag, so this belongs
        // to the right shape when the body is reached.
        uint32_t sp = 0;
        while (part.Next(&t) == kQelOk) {
            if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, "p:sp"))
                sp = part.PartPosition(t);
            if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, "p:txBody")) {
                auto s = std::make_unique<SlideShape>();
                SlideShapeInit(s.get());
                // Just the element and text body positions are set here; the other fields keep
                // what SlideShapeInit gave them.
                s->elementPosition = sp;
                s->textBodyPosition = part.PartPosition(t);
                part.shapes.push_back(std::move(s));
            }
            if (t.kind == kXmlTokenEndTag && XmlTokenNamed(t, "p:sld"))
                break;
        }
    }
    // One change: bytes inserted at a position, the positions behind moved as the editing code does.
    void Insert(uint32_t position, const std::string& bytes, SlideShape* shape) {
        // The journal's change encloses the part's: journal first, part second, and closed in the
        // reverse order. The bytes are recorded between the two, which is what Replay later steps
        // over.
        ASSERT_EQ(journal.BeginChange(1), kQelOk);
        ASSERT_EQ(part.StartChange(), kQelOk);
        ASSERT_EQ(part.Buffer()->Seek(0, position), kQelOk);
        ASSERT_EQ(part.InsertWithRecord(bytes.data(), uint32_t(bytes.size())), kQelOk);
        // Moves the stored positions only; the text index of the edited shape still describes the
        // old text. The shape is null when the bytes lie in no shape.
        part.ShiftPositions(shape, position, int32_t(bytes.size()));
        // Bytes in front of the timing have already pushed its position further back by now, so
        // they still compare as in front of it.
        if (position >= part.timingPosition)
            part.timingDirty = 1;
        ASSERT_EQ(part.EndChange(), kQelOk);
        ASSERT_EQ(journal.EndChange(), kQelOk);
    }
    void Replay(bool undo) {
        // The journal must step first, to the change in question; only then can the part replay
        // it, and the reset ends the replay. Another order would leave the part without the right
        // change to apply.
        ASSERT_EQ(undo ? journal.StepBack() : journal.StepForward(), kQelOk);
        // Starts at 0, so the 1 expected below must come from the part reporting that the replay
        // touched it.
        uint8_t changed = 0;
        ASSERT_EQ(undo ? part.Undo(&changed) : part.Redo(&changed), kQelOk);
        EXPECT_EQ(changed, 1);
        ASSERT_EQ(journal.ResetAfterReplay(), kQelOk);
    }
    std::string Text(SlideShape* s) {
        std::vector<uint16_t> copy;
        uint32_t length = 0;
        // Reading the text also fills the shape's index (length, paragraphs), so callers read a
        // text before they look at paragraph positions. Only the first length units of the buffer
        // are text; narrowing them to char is enough for the ASCII used here.
        EXPECT_EQ(part.GetShapeText(s, &copy, &length), kQelOk);
        return std::string(copy.begin(), copy.begin() + length);
    }
    std::string Bytes() {
        // Edits may still sit in the part's buffer, so they are flushed before the stream is read.
        // Stored positions can then be used as offsets into the returned string.
        EXPECT_EQ(part.Flush(), kQelOk);
        return ReadAll(stream);
    }

    static constexpr const char* kName = "ppt/slides/slide1.xml";
    // Members are destroyed in reverse order: the part goes first, while the journal, cache, fonts
    // and pictures it was loaded with still exist, and the world goes last.
    PptxWorld world;
    PackagePartCache cache;
    DXmlGenericChange journal;
    NoSelection selection;
    DXmlStream* stream = nullptr;
    FontTable fonts;
    StringList pictures;
    EditedSlidePart part;
};

TEST_F(SlidePartUndoTest, UndoAndRedoMovePositionsAndRebuildIndexes) {
    // Both pointers are used across the edit, the undo and the redo, so a replay has to keep the
    // shape objects and change them in place.
    SlideShape* first = part.Shape(0);
    SlideShape* second = part.Shape(1);
    EXPECT_EQ(Text(first), "one\r");
    EXPECT_EQ(Text(second), "two\r");
    const uint32_t body = second->textBodyPosition, list = second->listStylePosition;
    // paragraphs[0] exists only because the text of the second shape was read above.
    const uint32_t paragraph = second->paragraphs[0].position, timing = part.timingPosition;
    const std::string before = Bytes();
    ASSERT_EQ(before.compare(body, 9, "<p:txBody"), 0);

    // A run typed into the first shape: everything behind it moves, the first shape's own index is stale.
    const std::string run = "<a:r><a:t>new </a:t></a:r>";
    // The start of the first run, so the new run lands before it in the same paragraph and the
    // text becomes "new one". The inserted run is 26 bytes long, and each position checked below
    // grows by 26.
    const uint32_t at = uint32_t(before.find("<a:r><a:rPr b="));
    Insert(at, run, first);
    const uint32_t n = uint32_t(run.size());
    EXPECT_EQ(second->textBodyPosition, body + n);
    EXPECT_EQ(second->listStylePosition, list + n);
    EXPECT_EQ(second->paragraphs[0].position, paragraph + n);
    EXPECT_EQ(part.timingPosition, timing + n);
    EXPECT_EQ(part.timingDirty, 0);
    // The edit leaves this index as it was, so it is cleared by hand. The second shape's index
    // needs no clearing: its text is the same and its positions were shifted.
    SlideShapeClearTextIndex(first);
    EXPECT_EQ(Text(first), "new one\r");

    Replay(true);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(first->textLength, kSlideShapeUnset); // cleared: read again on next use
    // Unlike the edit, a replay drops the index of the second shape too, although only its
    // positions changed.
    EXPECT_EQ(second->textLength, kSlideShapeUnset);
    // Checked before any text is read, so the undo itself must have moved these back. The
    // paragraph position is checked only after the text is read, since its index was cleared.
    EXPECT_EQ(second->textBodyPosition, body);
    EXPECT_EQ(second->listStylePosition, list);
    EXPECT_EQ(part.timingPosition, timing);
    EXPECT_EQ(Text(first), "one\r");
    EXPECT_EQ(Text(second), "two\r");
    EXPECT_EQ(second->paragraphs[0].position, paragraph);
    // Bytes in front of the timing element: it is not rebuilt.
    EXPECT_EQ(part.timingDirty, 0);

    Replay(false);
    EXPECT_EQ(second->textBodyPosition, body + n);
    // No clearing by hand this time: the new text appears only if the redo dropped the old index.
    EXPECT_EQ(Text(first), "new one\r");
    EXPECT_EQ(Text(second), "two\r");
    EXPECT_EQ(part.timingPosition, timing + n);
}

TEST_F(SlidePartUndoTest, BytesBehindTheTimingMarkItAndUndoClearsTheMark) {
    const std::string before = Bytes();
    const uint32_t timing = part.timingPosition;
    ASSERT_EQ(before.compare(timing, 10, "<p:timing>"), 0);
    // Ten bytes on is just behind the opening tag, inside the element, so the timing's own
    // position does not move while its content changes.
    Insert(timing + 10, "<p:bldLst/>", nullptr);
    EXPECT_EQ(part.timingDirty, 1);
    part.timingDirty = 0;
    Replay(true);
    // The replayed removal lies behind the timing's position: the index was rebuilt and the mark cleared.
    EXPECT_EQ(part.timingDirty, 0);
    EXPECT_EQ(part.timingPosition, timing);
    EXPECT_EQ(Bytes(), before);
    // The slide's p:tnLst is empty, so the rebuilt index has no click groups.
    EXPECT_EQ(part.ClickGroupCount(), 0u);
}

} // namespace

namespace {

// Masters over a package of layouts: which layout a new slide is based on, and the ids of layouts.
struct MasterPackage {
    static std::string Layout(const char* type) {
        // A null type leaves the attribute out altogether, which differs from an empty one.
        return std::string("<?xml version=\"1.0\"?><p:sldLayout xmlns:p=\"http://schemas.openxmlformats.org/"
                           "presentationml/2006/main\"") +
               (type ? std::string(" type=\"") + type + "\"" : std::string()) + "><p:cSld/></p:sldLayout>";
    }
    ~MasterPackage() {
        // The shapes are freed while the cache is still open; the cache is closed after them.
        master.FreeShapes();
        (void)cache.CloseAll(false, false);
    }
    // Opens a package whose master lists layouts of these types (null: no type attribute), in this order.
    void OpenMaster(const std::vector<const char*>& types) {
        std::vector<ZipItem> items;
        std::string list, rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                 "package/2006/relationships\">";
        for (size_t i = 0; i < types.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            items.push_back({"ppt/slideLayouts/slideLayout" + n + ".xml", Layout(types[i])});
            // Relationship ids in another order than the list, so that ids are really looked up.
            const std::string rid = "rId" + std::to_string(types.size() - i);
            // Ids start above the signed 32-bit range, so they must be kept unsigned. With four
            // layouts, slideLayout1 has id 2147483649 and rId4, slideLayout4 has id 2147483652 and
            // rId1.
            list += "<p:sldLayoutId id=\"" + std::to_string(2147483649u + i) + "\" r:id=\"" + rid + "\"/>";
            // The target is relative to the master's folder, which is why that folder is passed
            // when the relationships are loaded: "../slideLayouts/slideLayout1.xml" becomes
            // "ppt/slideLayouts/slideLayout1.xml".
            rels += "<Relationship Id=\"" + rid + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout" + n + ".xml\"/>";
        }
        items.push_back({kMaster,
                         "<?xml version=\"1.0\"?><p:sldMaster xmlns:p=\"http://schemas.openxmlformats.org/"
                         "presentationml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                         "2006/relationships\"><p:cSld/><p:sldLayoutIdLst>" + list +
                             "</p:sldLayoutIdLst></p:sldMaster>"});
        items.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels + "</Relationships>"});
        ASSERT_TRUE(world.WritePackage("m.pptx", items));
        ASSERT_EQ(cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix), kQelOk);
        ASSERT_EQ(cache.OpenPart(kMaster, 0, &stream), kQelOk);
        ASSERT_EQ(cache.OpenPart("ppt/slideMasters/_rels/slideMaster1.xml.rels", 0, &relsStream), kQelOk);
        // One request serves both loads, with stream and name replaced in between. No journal is
        // set, as nothing is edited here. The relationships come first because the master is
        // handed them to resolve its r:id values.
        PartLoadRequest r;
        r.cache = &cache;
        r.stream = relsStream;
        r.partName = "ppt/slideMasters/_rels/slideMaster1.xml.rels";
        ASSERT_EQ(relationships.LoadPart(r, "ppt/slideMasters"), kQelOk);
        r.stream = stream;
        r.partName = kMaster;
        ASSERT_EQ(master.LoadPart(r, &relationships, &fonts, &pictures, kSlidePartMaster), kQelOk);
        ASSERT_EQ(master.Parse(), kQelOk);
        ASSERT_EQ(master.layoutIds.size(), types.size());
    }

    static constexpr const char* kMaster = "ppt/slideMasters/slideMaster1.xml";
    PptxWorld world;
    PackagePartCache cache;
    DXmlStream* stream = nullptr;
    DXmlStream* relsStream = nullptr;
    FontTable fonts;
    StringList pictures;
    DXmlRelationshipPart relationships;
    DXmlSlidePart master;
};

TEST(SlideMasterLayoutTest, TheFirstObjectLayoutElseTheSecondElseTheOnly) {
    struct Case {
        std::vector<const char*> types;
        const char* chosen;
    };
    // In the first row "twoObj" does not count as "obj", and the earlier of two "obj" layouts
    // wins, giving the third. In the second row an "obj" in first place beats the fallback to the
    // second. The third row has no "obj" and falls back to the second; the last has only one
    // layout to take.
    const Case cases[] = {
        {{"title", "twoObj", "obj", "obj"}, "ppt/slideLayouts/slideLayout3.xml"},
        {{"obj", "title"}, "ppt/slideLayouts/slideLayout1.xml"},
        {{"title", "tx", "blank"}, "ppt/slideLayouts/slideLayout2.xml"},
        {{nullptr, "Obj"}, "ppt/slideLayouts/slideLayout2.xml"},
        {{"title"}, "ppt/slideLayouts/slideLayout1.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // A new world, cache and master for every row, so nothing read for one package can answer
        // for the next.
        auto package = std::make_unique<MasterPackage>();
        package->OpenMaster(c.types);
        DXmlSlidePart& master = package->master;
        std::string chosen;
        ASSERT_EQ(master.ChooseLayoutForNewSlide(&chosen), kQelOk);
        EXPECT_EQ(chosen, c.chosen);
        for (size_t i = 0; i < c.types.size(); ++i) {
            uint32_t id = 0, type = 77;
            const std::string name = "ppt/slideLayouts/slideLayout" + std::to_string(i + 1) + ".xml";
            // The lookup goes from part name through the relationship to the list entry.
            // Relationship ids run against the list order, so matching by number instead would
            // give another layout's id.
            ASSERT_EQ(master.FindLayoutId(name.c_str(), &id), kQelOk);
            EXPECT_EQ(id, 2147483649u + i);
            ASSERT_EQ(master.ReadLayoutTypeOfPart(name.c_str(), &type), kQelOk);
            // Both values start at 77, so a missing type attribute passes if neither the parser
            // nor the package read writes a result. Otherwise the type read from the package must
            // equal what the parser makes of the same string.
            uint32_t expected = 77;
            DXmlSlidePart::ParseLayoutType(c.types[i], &expected);
            EXPECT_EQ(type, expected);
        }
        uint32_t id = 0, type = 0;
        // No row has more than four layouts, so this name is in no package. The id lookup must
        // give this very error; for the type, any failure will do.
        EXPECT_EQ(master.FindLayoutId("ppt/slideLayouts/slideLayout9.xml", &id), ssdmErrSlideNotFound);
        EXPECT_NE(master.ReadLayoutTypeOfPart("ppt/slideLayouts/slideLayout9.xml", &type), kQelOk);
    }
}

} // namespace

}  // namespace vistrel
