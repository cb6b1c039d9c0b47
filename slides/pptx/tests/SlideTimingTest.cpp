// The animation paragraph index of slide parts: what it reads from p:timing (a table of small timing
// trees), how paragraph insertions and deletions rewrite p:pRg and remove builds and clicks, with undo
// restoring the part byte for byte, hostile timing trees, the corpus against a plain python reader, and
// chart frames.
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PartXmlFixture.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace slide_timing_test {

namespace {

// The prefixes a, r and p are declared once here. Slide and the chart frame test put this text on
// their root element, so the fragments built below can use all three prefixes without declaring
// them again.
constexpr const char* kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// ---- Timing trees written in short ----

std::string Target(uint32_t spid, const std::string& st, const std::string& end) {
    // The range is taken as text so that a case can write something that is no number, such as "x"
    // or an entity reference, into st and end. The p:pRg is written as an empty element with st
    // before end and single spaces, the form ExpectPositionsAgree compares byte for byte.
    return "<p:set><p:cBhvr><p:cTn id=\"90\" dur=\"1\"/><p:tgtEl><p:spTgt spid=\"" + std::to_string(spid) +
           "\"><p:txEl><p:pRg st=\"" + st + "\" end=\"" + end +
           "\"/></p:txEl></p:spTgt></p:tgtEl></p:cBhvr><p:to><p:strVal val=\"visible\"/></p:to></p:set>";
}
// For ordinary ranges: Target(3, 1, 2) gives spid="3" with st="1" end="2". Both ends are
// zero-based and inclusive, so this range covers two paragraphs.
std::string Target(uint32_t spid, uint32_t st, uint32_t end) {
    return Target(spid, std::to_string(st), std::to_string(end));
}
std::string WholeShape(uint32_t spid) {
    // The p:spTgt has no p:txEl inside, so the behaviour names a shape but no paragraph range. The
    // index has no target to store for it, and such a build shows up as the '+' mark on a click
    // that also has paragraph builds.
    return "<p:set><p:cBhvr><p:cTn id=\"91\" dur=\"1\"/><p:tgtEl><p:spTgt spid=\"" + std::to_string(spid) +
           "\"/></p:tgtEl></p:cBhvr></p:set>";
}
std::string Effect(uint32_t id, const std::string& type, const std::string& behaviours) {
    // The nodeType on this p:cTn is what makes the node an effect. The id is written before
    // nodeType, and the order matters: a case below swaps the two and expects the id to read as 0.
    return "<p:par><p:cTn id=\"" + std::to_string(id) + "\" presetID=\"1\" fill=\"hold\" nodeType=\"" + type +
           "\"><p:stCondLst><p:cond delay=\"0\"/></p:stCondLst><p:childTnLst>" + behaviours +
           "</p:childTnLst></p:cTn></p:par>";
}
std::string Click(uint32_t id, const std::string& nodes) {
    // Two untyped time nodes are nested here, and the effects go into the inner one. Click(3, ...)
    // writes ids 3 and 103, and the expected texts show 3, so the group takes its id from the
    // outer node.
    return "<p:par><p:cTn id=\"" + std::to_string(id) +
           "\" fill=\"hold\"><p:stCondLst><p:cond delay=\"indefinite\"/></p:stCondLst><p:childTnLst><p:par>"
           "<p:cTn id=\"" + std::to_string(id + 100) + "\" fill=\"hold\"><p:childTnLst>" + nodes +
           "</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>";
}
std::string MainSequence(const std::string& clicks, const std::string& seqType = "mainSeq") {
    // The clicks sit in the child list of the p:seq, whose node type the caller may replace to get
    // a sequence that must not be indexed. The p:bldLst after the node list stays the same
    // whatever the clicks are, so a case about shape 4 still carries an entry for shape 3.
    return "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" nodeType=\"tmRoot\"><p:childTnLst>"
           "<p:seq concurrent=\"1\"><p:cTn id=\"2\" dur=\"indefinite\" nodeType=\"" + seqType +
           "\"><p:childTnLst>" + clicks + "</p:childTnLst></p:cTn><p:nextCondLst><p:cond evt=\"onNext\"/>"
           "</p:nextCondLst></p:seq></p:childTnLst></p:cTn></p:par></p:tnLst><p:bldLst><p:bldP spid=\"3\" "
           "grpId=\"0\" build=\"p\"/></p:bldLst></p:timing>";
}
std::string Body(uint32_t id, int paragraphs) {
    // Paragraph texts count from zero like the index does: five paragraphs are P0 to P4, and P2 is
    // the one a range 2-2 covers.
    std::string p;
    for (int i = 0; i < paragraphs; ++i)
        p += "<a:p><a:r><a:t>P" + std::to_string(i) + "</a:t></a:r></a:p>";
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"b\"/><p:cNvSpPr/><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody>"
           "<a:bodyPr/>" + p + "</p:txBody></p:sp>";
}
std::string Slide(const std::string& timing) {
    // An empty timing string leaves the slide without p:timing, which is the case where
    // timingPosition stays unset. The one shape with a text body has id 3 and five paragraphs;
    // targets for other ids point at shapes this slide does not have.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld ") + kNs +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" + Body(3, 5) + "</p:spTree></p:cSld>" + timing + "</p:sld>";
}

// The index as text: "click{effect[shape first-last ...] ...} ...", clicks that keep other nodes marked '+'.
std::string IndexText(const DXmlSlidePart& part) {
    // For example, "14+{18[3 3-3]}" is click 14 with other nodes beside its builds, effect 18, and
    // one target: shape 3, paragraphs 3 to 3. An index without clicks gives the empty string.
    // Order and duplicates are kept, so comparing two texts compares the whole structure apart
    // from the byte positions.
    std::string s;
    for (const ClickGroup& g : part.clickGroups) {
        s += (s.empty() ? "" : " ") + std::to_string(g.id) + (g.otherNodes ? "+" : "") + "{";
        for (size_t e = 0; e < g.effects.size(); ++e) {
            const BuildEffect& effect = g.effects[e];
            s += (e ? " " : "") + std::to_string(effect.id) + "[";
            for (size_t t = 0; t < effect.targets.size(); ++t)
                s += (t ? " " : "") + std::to_string(effect.targets[t].shapeId) + " " +
                     std::to_string(effect.targets[t].firstParagraph) + "-" +
                     std::to_string(effect.targets[t].lastParagraph);
            s += "]";
        }
        s += "}";
    }
    return s;
}

// Every stored position names the element it stands for, with the range it holds.
void ExpectPositionsAgree(const DXmlSlidePart& part, const std::string& bytes, bool canonical = true) {
    // Stops this helper before the first compare, because std::string::compare throws when its
    // start lies past the end. A part without p:timing must not be passed in: its position is
    // kSlidePartUnset, not an offset.
    ASSERT_LT(part.timingPosition, bytes.size());
    EXPECT_EQ(bytes.compare(part.timingPosition, 9, "<p:timing"), 0);
    for (const ClickGroup& g : part.clickGroups) {
        // Ten characters cover the opening tag of the click and the start of its first child, so a
        // position that is off by even one byte fails.
        EXPECT_EQ(bytes.compare(g.position, 10, "<p:par><p:"), 0) << g.position;
        for (const BuildEffect& e : g.effects) {
            EXPECT_EQ(bytes.compare(e.position, 7, "<p:par>"), 0) << e.position;
            for (const ParagraphTarget& t : e.targets) {
                const std::string element = "<p:pRg st=\"" + std::to_string(t.firstParagraph) + "\" end=\"" +
                                            std::to_string(t.lastParagraph) + "\"/>";
                // With canonical false only the seven characters "<p:pRg " are compared. A range
                // written as "x" is stored as 0, so an element rebuilt from the stored numbers
                // would not match the bytes although the position is right.
                const size_t n = canonical ? element.size() : 7;
                EXPECT_EQ(bytes.compare(t.position, n, canonical ? element : "<p:pRg "), 0) << bytes.substr(t.position, 40);
            }
        }
    }
}

// Stands in for the selection the journal is opened with. It hands back the last selection it was
// given, or a zeroed one before that. SetSelection reads through its pointer, so callers must pass
// a selection.
class FakeSelection : public ISelectionProvider {
public:
    QelError SetSelection(const PresSelection* s) override {
        current = *s;
        return kQelOk;
    }
    QelError GetSelection(PresSelection* out) override {
        *out = current;
        return kQelOk;
    }
    PresSelection current{};
};

// A package on the device with its part cache and the model's change journal: slide parts are loaded
// editable, changed in recorded changes, and undone and redone as the model does.
class SlidePartWorld {
public:
    // The cache and journal are started only once the package is on the device, since Start hands
    // them the reader and saved objects of the world. A false result means that either step
    // failed.
    bool Write(const std::vector<ZipItem>& items) { return world.WritePackage("p.pptx", items) && Start(); }
    bool Copy(const std::string& hostPath) { return world.CopyPackage(hostPath, "p.pptx") && Start(); }
    ~SlidePartWorld() { Close(); }

    // Loads partName as a part of that kind with its relationships and runs the load pass; or, with parse
    // false, finds p:timing in the bytes and builds the animation index alone.
    QelError Load(const std::string& partName, bool parse = true) {
        // Replaces the part of an earlier Load before anything can fail, so after an error the
        // caller still has a part object whose index can be inspected. The hostile cases rely on
        // this.
        part = std::make_unique<DXmlSlidePart>();
        name = partName;
        if (QelError e = cache.OpenPart(name.c_str(), 1, &stream))
            return e;
        const std::string relsName = RelationshipsPartName(name);
        // A relationship part that cannot be opened is no error. Packages made by Write may hold
        // just the slide, and the slide part is then loaded with a null relationship pointer. One
        // that opens but does not load does fail the call.
        if (cache.OpenPart(relsName.c_str(), 0, &relsStream) == kQelOk) {
            PartLoadRequest rr;
            rr.stream = relsStream;
            rr.partName = relsName.c_str();
            rels = std::make_unique<DXmlRelationshipPart>();
            if (QelError e = rels->LoadPart(rr, RelsSourceFolder(relsName)))
                return e;
        }
        PartLoadRequest r;
        r.stream = stream;
        // The request ties the part to the journal and to its present change count. Change, Undo
        // and Redo below depend on this link; the in-memory part in the change record test has
        // none, and its edit fails.
        r.changeNumber = journal.GetChangeCount();
        r.journal = &journal;
        r.cache = &cache;
        r.partName = name.c_str();
        if (QelError e = part->LoadPart(r, rels.get(), &fonts, &pictures, kSlidePartSlide))
            return e;
        if (parse)
            return part->Parse();
        // Does by a text search what the load pass would otherwise do: it sets timingPosition to
        // the first "<p:timing", or to the unset value when there is none. BuildAnimationIndex
        // starts from that position, so it has to be set first.
        const std::string bytes = Bytes();
        const size_t at = bytes.find("<p:timing");
        part->timingPosition = at == std::string::npos ? kSlidePartUnset : uint32_t(at);
        return part->BuildAnimationIndex();
    }
    // The index a fresh load pass reads from the part's bytes as they are now.
    std::string Reparsed() {
        // The copy is built from the flushed bytes alone, with no journal or relationships. Errors
        // are returned as text, so a comparison with an expected index fails with the error number
        // in its message instead of stopping the test here.
        MemoryPart<DXmlSlidePart> fresh(Bytes());
        if (QelError e = fresh.Load())
            return "load error " + std::to_string(e);
        if (QelError e = fresh.Parse())
            return "parse error " + std::to_string(e);
        return IndexText(fresh);
    }
    std::string Bytes() {
        // The flush must come before the read: the stream is read directly, past the part, and
        // edits still held by the part would be missing from the result.
        EXPECT_EQ(part->Flush(), kQelOk);
        return ReadAll(stream);
    }
    template <typename F> QelError Change(F edit) {
        // The journal's change encloses the part's: journal, part, edit, part, journal. The result
        // of the edit is kept until both are closed, so a failed edit does not leave a change open
        // for the next call. An error from opening or closing is returned in place of the edit's
        // own.
        if (QelError e = journal.BeginChange(1))
            return e;
        if (QelError e = part->StartChange())
            return e;
        const QelError result = edit();
        if (QelError e = part->EndChange())
            return e;
        if (QelError e = journal.EndChange())
            return e;
        return result;
    }
    QelError Undo() {
        // The journal has to step back first, since that selects the change the part then replays.
        // The reset after it ends the replay, so new changes or further steps can follow. One call
        // takes back one Change, including one that altered nothing.
        if (QelError e = journal.StepBack())
            return e;
        uint8_t changed = 0;
        if (QelError e = part->Undo(&changed))
            return e;
        return journal.ResetAfterReplay();
    }
    QelError Redo() {
        if (QelError e = journal.StepForward())
            return e;
        // The flag is required by the call but not checked. The tests compare the bytes and the
        // index, which says more than whether something changed.
        uint8_t changed = 0;
        if (QelError e = part->Redo(&changed))
            return e;
        return journal.ResetAfterReplay();
    }
    SlideShape ShapeWithId(uint32_t id) {
        // Only the id is filled in. It is what the paragraph edits need here to find the targets
        // of a shape, and an id with no targets makes the edit a no-op.
        SlideShape shape;
        shape.id = id;
        return shape;
    }

    // Declared before the cache and journal, which are given pointers to its members. Members are
    // destroyed in reverse order, so the world outlives both.
    PptxWorld world;
    PackagePartCache cache;
    DXmlGenericChange journal;
    FakeSelection selection;
    // Obtained from the cache and not deleted here; CloseAll ends its use. Bytes reads the part
    // through this same stream.
    DXmlStream* stream = nullptr;
    std::unique_ptr<DXmlSlidePart> part;
    DXmlStream* relsStream = nullptr;
    std::unique_ptr<DXmlRelationshipPart> rels;
    // Kept as a member because the load request carries a pointer into this text rather than a
    // copy.
    std::string name;
    FontTable fonts;
    StringList pictures;

private:
    bool Start() {
        // The cache is initialised first, and the journal is opened only if that succeeded. Both
        // get the same saved object and prefix, so they work on the same device files.
        return cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix) ==
                   kQelOk &&
               journal.Open(&world.saved, &world.extender, &selection, PptxWorld::kPrefix, true) == kQelOk;
    }
    static std::string RelationshipsPartName(const std::string& partName) {
        // "ppt/slides/slide1.xml" becomes "ppt/slides/_rels/slide1.xml.rels". For a name without a
        // slash, rfind gives npos and npos + 1 wraps to 0, so the folder is empty and the whole
        // name is used: "_rels/name.rels".
        const size_t slash = partName.rfind('/');
        return partName.substr(0, slash + 1) + "_rels/" + partName.substr(slash + 1) + ".rels";
    }
    void Close() {
        // The parts go first, because they were loaded with streams from the cache and a pointer
        // to the journal. Closing those first would leave the parts with dangling pointers. The
        // closing results are dropped, as this runs from the destructor. Without a Load the resets
        // do nothing.
        part.reset();
        rels.reset();
        (void)journal.Close(true);
        (void)cache.CloseAll(false, false);
    }
};

// ---- What the index reads ----

TEST(SlideTimingTest, TheIndexHoldsTheParagraphBuildsOfTheMainSequenceOnly) {
    // An empty index means that no click was recorded, which is different from a failed load:
    // every case here must load without error.
    struct Case {
        const char* what;
        std::string timing;
        std::string index;
    };
    // The doubled target shows that equal ranges are listed twice and not merged, which matters
    // because each has its own p:pRg to rewrite. Effect 6 targets shape 4, which is not on the
    // slide, and is indexed all the same: the index follows the timing tree, not the shape tree.
    const std::string two = Click(3, Effect(5, "clickEffect", Target(3, 1, 2) + Target(3, 1, 2)) +
                                         Effect(6, "withEffect", Target(4, 0, 0)));
    // In the "0{0[3 0-0]}" case the two zeros have different causes: the click node has no id at
    // all, while the effect has id 5 written after its nodeType. In the whole-shape case effect 5
    // vanishes from the text and leaves only the '+', so an edit can tell that the click still has
    // something to play.
    const Case cases[] = {
        {"no p:timing", "", ""},
        {"one click, two effects", MainSequence(two), "3{5[3 1-2 3 1-2] 6[4 0-0]}"},
        {"every effect node type counts",
         MainSequence(Click(3, Effect(5, "afterEffect", Target(3, 0, 0)) + Effect(6, "afterGroup", Target(3, 1, 1)) +
                                   Effect(7, "clickPar", Target(3, 2, 2)) + Effect(8, "withGroup", Target(3, 3, 3)))),
         "3{5[3 0-0] 6[3 1-1] 7[3 2-2] 8[3 3-3]}"},
        {"a build of the whole shape is not indexed but kept in mind",
         MainSequence(Click(3, Effect(5, "clickEffect", WholeShape(2)) + Effect(6, "withEffect", Target(3, 0, 1)))),
         "3+{6[3 0-1]}"},
        {"a click with nothing but whole-shape builds is left out",
         MainSequence(Click(3, Effect(5, "clickEffect", WholeShape(2))) + Click(7, Effect(8, "clickEffect", Target(3, 4, 4)))),
         "7{8[3 4-4]}"},
        {"an interactive sequence is not the main sequence", MainSequence(two, "interactiveSeq"), ""},
        {"a click node with a type does not start a click",
         MainSequence("<p:par><p:cTn id=\"3\" nodeType=\"clickPar\"><p:childTnLst>" +
                      Effect(5, "clickEffect", Target(3, 0, 0)) + "</p:childTnLst></p:cTn></p:par>"),
         ""},
        {"nodeType before id gives id 0",
         MainSequence("<p:par><p:cTn fill=\"hold\"><p:childTnLst><p:par><p:cTn nodeType=\"clickEffect\" id=\"5\">"
                      "<p:childTnLst>" + Target(3, 0, 0) + "</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn>"
                      "</p:par>"),
         "0{0[3 0-0]}"},
        {"a p:pRg with an end tag is not rewritable and not indexed",
         MainSequence(Click(3, Effect(5, "clickEffect",
                                      "<p:set><p:cBhvr><p:tgtEl><p:spTgt spid=\"3\"><p:txEl><p:pRg st=\"0\" end=\"0\">"
                                      "</p:pRg></p:txEl></p:spTgt></p:tgtEl></p:cBhvr></p:set>"))),
         ""},
        {"a colour animation is not one of the three behaviours",
         MainSequence(Click(3, Effect(5, "clickEffect",
                                      "<p:animClr><p:cBhvr><p:tgtEl><p:spTgt spid=\"3\"><p:txEl><p:pRg st=\"0\" "
                                      "end=\"0\"/></p:txEl></p:spTgt></p:tgtEl></p:cBhvr></p:animClr>"))),
         ""},
        {"numbers that are no numbers read as 0", MainSequence(Click(3, Effect(5, "clickEffect", Target(3, "x", "&amp;9")))),
         "3{5[3 0-0]}"},
        {"nested untyped nodes add to the same click",
         MainSequence(Click(3, "<p:par><p:cTn id=\"40\"><p:childTnLst>" + Effect(5, "clickEffect", Target(3, 2, 2)) +
                                   "</p:childTnLst></p:cTn></p:par>" + Effect(6, "withEffect", Target(3, 3, 3)))),
         "3{5[3 2-2] 6[3 3-3]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlidePartWorld w;
        ASSERT_TRUE(w.Write({{"ppt/slides/slide1.xml", Slide(c.timing)}}));
        ASSERT_EQ(w.Load("ppt/slides/slide1.xml"), kQelOk);
        EXPECT_EQ(IndexText(*w.part), c.index);
        if (!c.timing.empty()) {
            // Cases with an empty index but a p:timing come through here too, so timingPosition is
            // checked even when there are no clicks. The "&amp;" case is the one whose ranges are
            // not written as plain numbers, hence the looser comparison for it.
            ExpectPositionsAgree(*w.part, w.Bytes(), c.timing.find("&amp;") == std::string::npos);
        } else {
            EXPECT_EQ(w.part->timingPosition, kSlidePartUnset);
        }
    }
}

TEST(SlideTimingTest, TimeNodeTypesAndAttributesReadInOrder) {
    // A name must match over its whole length. "withGroupX" is one letter too long and "withGrou"
    // one too short, and both give 0 like the empty name.
    const std::pair<const char*, uint32_t> names[] = {
        {"afterEffect", 1}, {"afterGroup", 2}, {"clickEffect", 3}, {"clickPar", 4}, {"interactiveSeq", 5},
        {"mainSeq", 6},     {"tmRoot", 7},     {"withEffect", 8},  {"withGroup", 9}, {"withGroupX", 0},
        {"withGrou", 0},    {"", 0},
    };
    for (const auto& [name, type] : names)
        EXPECT_EQ(TimeNodeTypeOf(name, uint32_t(strlen(name))), type) << name;
    MemoryPart<DXmlSlidePart> part("<p:cTn id=\"12\" nodeType=\"mainSeq\"/><p:cTn nodeType=\"tmRoot\" id=\"4\"/>");
    ASSERT_EQ(part.Load(), kQelOk);
    XmlToken t{};
    // Both start at 99, a value neither attribute can give, so the checks below fail if the
    // function leaves one of them untouched.
    uint32_t id = 99, type = 99;
    ASSERT_EQ(part.Find("p:cTn", &t), kQelOk);
    DXmlSlidePart::ReadTimeNodeAttributes(t, &id, &type);
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(type, 6u);
}

// ---- Edits ----

struct EditCase {
    // The paragraph is zero-based. For an insertion it is the index the new paragraph gets; for a
    // deletion it is the one that goes, and it may lie past the last paragraph.
    const char* what;
    bool insert;
    uint32_t paragraph;
    std::string index; // after the edit, read again from the bytes
};

// The committed package: slide 1's body (shape 3, four paragraphs) is built in three clicks: 3 {5: 0-0},
// 7 {9: 1-1, 11: 2-3 twice}, 14 {16: the whole title (not indexed), 18: 3-3}.
const std::string kBuildsIndex = "3{5[3 0-0]} 7{9[3 1-1] 11[3 2-3 3 2-3]} 14+{18[3 3-3]}";

TEST(SlideTimingTest, ParagraphEditsRewriteRangesAndRemoveBuildsAndUndoRestoresTheBytes) {
    // On inserting i, a range grows or moves if its last paragraph is at least i, and its start
    // moves only if it lies after i: inserting 3 turns 2-3 into 2-4 and 3-3 into 3-4. On deleting
    // i, both ends move down by the same kind of test, so 2-3 becomes 2-2 for i = 3, and a range
    // that was just i goes with its build. Click 14 then has only the title's build left and drops
    // out of the index.
    const EditCase cases[] = {
        {"insert before every range but the first, which takes it in", true, 0, "3{5[3 0-1]} 7{9[3 2-2] 11[3 3-4 3 3-4]} 14+{18[3 4-4]}"},
        {"insert inside ranges", true, 3, "3{5[3 0-0]} 7{9[3 1-1] 11[3 2-4 3 2-4]} 14+{18[3 3-4]}"},
        {"insert after every range", true, 4, kBuildsIndex},
        {"delete the only paragraph of a click's only build: the click goes", false, 0,
         "7{9[3 0-0] 11[3 1-2 3 1-2]} 14+{18[3 2-2]}"},
        {"delete the paragraph of one of two builds: that build goes", false, 1,
         "3{5[3 0-0]} 7{11[3 1-2 3 1-2]} 14+{18[3 2-2]}"},
        {"delete inside a range and the only paragraph of a build beside a whole-shape build", false, 3,
         "3{5[3 0-0]} 7{9[3 1-1] 11[3 2-2 3 2-2]}"},
        {"delete after every range", false, 7, kBuildsIndex},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        SlidePartWorld w;
        ASSERT_TRUE(w.Copy(SourceDir() + "/slides/pptx/tests/data/by_paragraph_builds.pptx"));
        ASSERT_EQ(w.Load("ppt/slides/slide1.xml"), kQelOk);
        ASSERT_EQ(IndexText(*w.part), kBuildsIndex);
        const std::string before = w.Bytes();
        SlideShape body = w.ShapeWithId(3);
        ASSERT_EQ(w.Change([&] {
            return c.insert ? w.part->OnParagraphInserted(&body, c.paragraph) : w.part->OnParagraphDeleted(&body, c.paragraph);
        }), kQelOk);
        const std::string after = w.Bytes();
        // The positions held by the edited part must already fit the new bytes. Ranges can change
        // length and builds disappear, so every later offset may have moved.
        ExpectPositionsAgree(*w.part, after);
        EXPECT_EQ(IndexText(*w.part), c.index);
        // The edited part loads again, and its index is the one the edit left.
        EXPECT_EQ(w.Reparsed(), c.index) << after.substr(w.part->timingPosition);
        // Other shapes' edits touch nothing.
        SlideShape title = w.ShapeWithId(2);
        // This is a recorded change like any other even though it alters no byte, so it takes an
        // undo step of its own below.
        ASSERT_EQ(w.Change([&] { return w.part->OnParagraphDeleted(&title, 0); }), kQelOk);
        EXPECT_EQ(w.Bytes(), after);
        ASSERT_EQ(w.Undo(), kQelOk); // the empty change
        ASSERT_EQ(w.Undo(), kQelOk);
        EXPECT_EQ(w.Bytes(), before);
        // Undo rebuilds the index from the bytes it gave back.
        EXPECT_EQ(IndexText(*w.part), kBuildsIndex);
        ExpectPositionsAgree(*w.part, before);
        // One step forward repeats the paragraph edit. The empty change after it stays undone, and
        // the bytes already equal those after the edit.
        ASSERT_EQ(w.Redo(), kQelOk);
        EXPECT_EQ(w.Bytes(), after);
        EXPECT_EQ(IndexText(*w.part), c.index);
    }
}

TEST(SlideTimingTest, AnEditWhoseChangeRecordCannotBeWrittenLeavesAnIndexOfTheBytes) {
    // This world only supplies the bytes of the committed package; the edit is made on a separate
    // part in memory.
    SlidePartWorld w;
    ASSERT_TRUE(w.Copy(SourceDir() + "/slides/pptx/tests/data/by_paragraph_builds.pptx"));
    ASSERT_EQ(w.Load("ppt/slides/slide1.xml"), kQelOk);
    // A part without a change file of its own: inside a change its second record cannot be written.
    MemoryPart<DXmlSlidePart> part(w.Bytes());
    ASSERT_EQ(part.Load(), kQelOk);
    ASSERT_EQ(part.Parse(), kQelOk);
    ASSERT_EQ(IndexText(part), kBuildsIndex);
    ASSERT_EQ(part.StartChange(), kQelOk);
    SlideShape body;
    body.id = 3;
    // Deleting paragraph 0 takes out click 3 and shifts the other ranges, so it needs several
    // records. The error must reach the caller, and what counts afterwards is that index and bytes
    // still agree.
    EXPECT_EQ(part.OnParagraphDeleted(&body, 0), ssdmErrPartNotFound);
    ASSERT_EQ(part.Flush(), kQelOk);
    // Only the start of each element is compared, as the test does not fix which of the edits were
    // made before the failure.
    for (const ClickGroup& g : part.clickGroups)
        for (const BuildEffect& e : g.effects)
            for (const ParagraphTarget& t : e.targets)
                EXPECT_EQ(part.stream.data.compare(t.position, 6, "<p:pRg"), 0) << part.stream.data.substr(t.position, 30);
    // For the same reason the expected index is not a constant: whatever bytes are left, a fresh
    // parse of them has to give the same index.
    MemoryPart<DXmlSlidePart> fresh(part.stream.data);
    ASSERT_EQ(fresh.Load(), kQelOk);
    ASSERT_EQ(fresh.Parse(), kQelOk);
    EXPECT_EQ(IndexText(part), IndexText(fresh));
}

// ---- Hostile timing trees ----

std::string NestedNodes(int levels, const std::string& inner) {
    // Each level adds three nested elements, with ids from 100 upwards. The p:cTn nodes have no
    // type, so placed inside a click they start neither a click nor an effect, and the inner build
    // still belongs to the click around them.
    std::string xml;
    for (int i = 0; i < levels; ++i)
        xml += "<p:par><p:cTn id=\"" + std::to_string(100 + i) + "\"><p:childTnLst>";
    xml += inner;
    for (int i = 0; i < levels; ++i)
        xml += "</p:childTnLst></p:cTn></p:par>";
    return xml;
}
std::string NestedElements(int levels) {
    // The elements are balanced and well formed but are no time nodes, so the reader has to skip
    // them. This tests the depth limit of skipping, apart from that of time nodes.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<p:x>";
        close += "</p:x>";
    }
    return open + close;
}

TEST(SlideTimingTest, HostileTimingTreesAnswerAnErrorOrASaneIndex) {
    const std::string build = Effect(5, "clickEffect", Target(3, 1, 1));
    // The second entity is defined through three uses of the first. A reader that expanded
    // entities would grow the text, while the cases below expect a refusal or a plain 0.
    const std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>";
    struct Case {
        const char* what;
        std::string slide;
        QelError result;
        std::string index;
        bool parse = true; // false: the index alone, from p:timing on
    };
    // The accepted depth lies between 200 and 300 levels of time nodes, and 100,000 must give the
    // same error as 300 instead of using up the stack. Offset 10 is just behind "<p:timing>", so
    // the declaration lands inside the element. The last case cuts one byte before the last
    // "<p:par>", which also takes the closing bracket of the tag before it. Clicks completed
    // before an error stay in the index: click 7 is kept, click 3 is not.
    const Case cases[] = {
        {"time nodes nested 200 deep are read", Slide(MainSequence(Click(3, NestedNodes(200, build)))), kQelOk,
         "3{5[3 1-1]}"},
        {"time nodes nested 300 deep are refused", Slide(MainSequence(Click(3, NestedNodes(300, build)))),
         ssdmErrInvalidXml, ""},
        {"100,000 nested time nodes are refused",
         Slide(MainSequence(Click(3, NestedNodes(100000, build)))), ssdmErrInvalidXml, ""},
        {"an element skipped inside a click nested 300 deep is refused",
         Slide(MainSequence(Click(7, build) + Click(3, NestedElements(300) + build))), ssdmErrInvalidXml, "7{5[3 1-1]}"},
        {"a document type declaration inside p:timing is refused",
         Slide(MainSequence(Click(3, build)).insert(10, laughs)), ssdmErrInvalidXml, ""},
        {"entity references are not expanded: the numbers read as 0",
         Slide(MainSequence(Click(3, Effect(5, "clickEffect", Target(3, "&lol2;", "&lol2;"))))), kQelOk, "3{5[3 0-0]}"},
        {"a part cut inside p:timing keeps the clicks read before the cut",
         Slide(MainSequence(Click(7, build) + Click(3, build))).substr(0, Slide(MainSequence(Click(7, build) + Click(3, build))).rfind("<p:par>") - 1),
         ssdmErrInvalidXml, "7{5[3 1-1]}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlidePartWorld w;
        ASSERT_TRUE(w.Write({{"ppt/slides/slide1.xml", c.slide}}));
        // Not an ASSERT, because the index is compared after a failed load as well.
        EXPECT_EQ(w.Load("ppt/slides/slide1.xml", c.parse), c.result);
        EXPECT_EQ(IndexText(*w.part), c.index);
    }
}

// ---- Chart frames ----

TEST(SlideTimingTest, ChartFramesAreRecordedWhenTheirRelationshipLeadsToAPart) {
    // Forty and three hundred characters, so that an identifier or part name cut to a short fixed
    // buffer would fail the comparison at the end.
    const std::string longId(40, 'r');
    const std::string longTarget = "../charts/" + std::string(300, 'c') + ".xml";
    MemoryShiftStream relsStream(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" "
        "Target=\"../charts/chart1.xml\"/>"
        "<Relationship Id=\"" + longId + "\" Type=\"chart\" Target=\"" + longTarget + "\"/>"
        "<Relationship Id=\"rIdX\" Type=\"chart\" Target=\"http://example.com/c.xml\" TargetMode=\"External\"/>"
        "</Relationships>");
    DXmlRelationshipPart rels;
    PartLoadRequest r;
    r.stream = &relsStream;
    r.partName = "ppt/slides/_rels/slide1.xml.rels";
    // Targets are resolved against the folder of the slide, not of the .rels part:
    // "../charts/chart1.xml" from ppt/slides gives "ppt/charts/chart1.xml".
    ASSERT_EQ(rels.LoadPart(r, RelsSourceFolder(r.partName)), kQelOk);

    struct Case {
        const char* what;
        std::string data; // inside a:graphicData
        bool withRelationships;
        std::string chartPart; // empty: no record
    };
    const std::string c = "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";
    // The cases without a record differ in why the lookup fails, yet all of them must return
    // success. A slide with a chart that cannot be found still has to load.
    const Case cases[] = {
        {"an empty c:chart that resolves", "<c:chart " + c + " r:id=\"rId2\"/>", true, "ppt/charts/chart1.xml"},
        {"a c:chart with an end tag", "<c:chart " + c + " r:id=\"rId2\"><c:x/></c:chart>", true, "ppt/charts/chart1.xml"},
        {"a relationship that is missing: no record, no error", "<c:chart " + c + " r:id=\"rId9\"/>", true, ""},
        {"an external relationship: no record", "<c:chart " + c + " r:id=\"rIdX\"/>", true, ""},
        {"no r:id: no record", "<c:chart " + c + "/>", true, ""},
        {"no relationships at all: no record", "<c:chart " + c + " r:id=\"rId2\"/>", false, ""},
        {"a long identifier and a long part name are kept whole", "<c:chart " + c + " r:id=\"" + longId + "\"/>", true,
         "ppt/charts/" + std::string(300, 'c') + ".xml"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MemoryPart<DXmlSlidePart> part(std::string("<p:graphicFrame ") + kNs + "><a:graphic><a:graphicData uri=\"u\">" +
                                       k.data + "</a:graphicData></a:graphic></p:graphicFrame>");
        ASSERT_EQ(part.Load(), kQelOk);
        // The pointer is set by hand since this part is loaded without a request from the world.
        // Null stands for a slide that has no relationship part.
        part.relationshipPart = k.withRelationships ? &rels : nullptr;
        SlideShape frame;
        // The frame comes as edges and the record holds sizes: -100 to 2900 is a width of 3000,
        // and 200 to 4200 a height of 4000. The negative left edge must survive as it is.
        frame.cell.left = -100;
        frame.cell.top = 200;
        frame.cell.right = 2900;
        frame.cell.bottom = 4200;
        frame.parentGroup = 7;
        XmlToken t{};
        // ReadChartFrame takes over from a start tag that has already been read, so the tokenizer
        // must stand on a:graphicData before the call.
        ASSERT_EQ(part.Find("a:graphicData", &t), kQelOk);
        ASSERT_EQ(part.ReadChartFrame(t, &frame), kQelOk);
        // The reader stops at the end of a:graphicData.
        ASSERT_EQ(XmlTokenizerNextToken(part.Tokenizer(), &t), 0u);
        // The next token has to be the end of the parent. Had the reader stopped too early or read
        // too far, the caller would lose its place in the tree; the c:chart with a child element
        // checks this for the longer form.
        EXPECT_TRUE(t.kind == kXmlTokenEndTag && XmlTokenNamed(t, "a:graphic"));
        ASSERT_EQ(part.ChartCount(), k.chartPart.empty() ? 0u : 1u);
        SlideChart* chart = nullptr;
        // Index 1 is out of range whether there is no record or one.
        EXPECT_EQ(part.GetChart(1, &chart), generalErrIndexOutOfRange);
        if (k.chartPart.empty())
            continue;
        ASSERT_EQ(part.GetChart(0, &chart), kQelOk);
        EXPECT_EQ(chart->chartPartName, k.chartPart);
        EXPECT_EQ(std::vector<int32_t>({chart->left, chart->top, chart->width, chart->height}),
                  std::vector<int32_t>({-100, 200, 3000, 4000}));
        EXPECT_EQ(chart->parentGroup, 7u);
        // Reading the frame only notes which part holds the chart. Its bytes are not loaded and it
        // is not marked as converted.
        EXPECT_TRUE(chart->chartPartBytes.empty());
        EXPECT_EQ(chart->converted, 0);
    }
}

// ---- The corpus ----

struct PythonLines {
    std::map<std::string, std::map<std::string, std::vector<std::string>>> parts; // package -> part -> lines
    // Empty when the script ran to a clean end. The test asserts on it, so a missing or failing
    // script is reported instead of looking like a corpus without animations.
    std::string why;
};

// "<package>\t<part>\t<key>\t<value>" lines of pptx_timing_values.py; each part's lines as "key value".
PythonLines TimingValues(const std::vector<std::string>& paths) {
    PythonLines out;
    // One run of the script handles all packages. The single quotes keep a path with spaces
    // together as one argument.
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/pptx_timing_values.py'";
    for (const auto& p : paths)
        cmd += " '" + p + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        out.why = "python3 not there";
        return out;
    }
    char buffer[8192];
    std::string text;
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    // pclose gives the exit status, and also waits for the script to end. Lines read before a
    // failure are still parsed, but the reason is set.
    if (pclose(pipe) != 0)
        out.why = "pptx_timing_values.py failed";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // Lines with any other number of fields are passed over. A line with the value "3 5 3 0 0"
        // under the key "target" is stored as "target 3 5 3 0 0", the form IndexLines writes.
        if (f.size() == 4)
            out.parts[f[0]][f[1]].push_back(f[2] + " " + f[3]);
    }
    return out;
}

std::vector<std::string> IndexLines(const DXmlSlidePart& part) {
    // One line for each target, in tree order: click, effect, shape, first and last paragraph.
    // "target 7 11 3 2 3" is paragraphs 2 to 3 of shape 3 in effect 11 of click 7. The layout must
    // stay equal to the script's, as the lines are compared as text.
    std::vector<std::string> lines;
    for (const ClickGroup& g : part.clickGroups)
        for (const BuildEffect& e : g.effects)
            for (const ParagraphTarget& t : e.targets)
                lines.push_back("target " + std::to_string(g.id) + " " + std::to_string(e.id) + " " +
                                std::to_string(t.shapeId) + " " + std::to_string(t.firstParagraph) + " " +
                                std::to_string(t.lastParagraph));
    return lines;
}

std::vector<std::string> ChartLines(const DXmlSlidePart& part) {
    // Position, size, parent group and part name, in the order the script prints them. The name
    // comes last, so an ending of " -" can mark a chart that leads to no part.
    std::vector<std::string> lines;
    for (const SlideChart& c : part.charts)
        lines.push_back("chart " + std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.width) +
                        " " + std::to_string(c.height) + " " + std::to_string(c.parentGroup) + " " + c.chartPartName);
    return lines;
}

std::vector<std::string> Keyed(const std::vector<std::string>& lines, const std::string& key) {
    // The space after the key keeps a longer key with the same beginning from matching. The order
    // of the lines is kept, so the comparison also checks the order of targets and charts.
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(key + " ", 0) == 0)
            out.push_back(l);
    return out;
}

TEST(SlideTimingTest, CorpusAnimationTargetsAndChartsEqualThePlainReadersAndEditsKeepThePartWhole) {
    std::vector<std::string> paths;
    const std::string folder = CorpusPath("ooxml/pptx");
    if (!folder.empty() && std::filesystem::exists(folder))
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            // Packages only: an office program working on the folder leaves lock files there.
            const std::string file = item.path().filename().string();
            if (file[0] != '.' && item.path().extension().string().rfind(".pp", 0) == 0)
                paths.push_back(item.path().string());
        }
    // Directory iteration has no fixed order; sorting makes each run visit the packages alike. The
    // committed package is added afterwards and is there even without a corpus folder.
    std::sort(paths.begin(), paths.end());
    paths.push_back(SourceDir() + "/slides/pptx/tests/data/by_paragraph_builds.pptx");
    const PythonLines python = TimingValues(paths);
    ASSERT_TRUE(python.why.empty()) << python.why;
    uint32_t slides = 0, targets = 0, charts = 0;
    for (const auto& path : paths) {
        // The script's lines are looked up by bare file name, not by path.
        const std::string package = std::filesystem::path(path).filename().string();
        auto found = python.parts.find(package);
        if (found == python.parts.end())
            continue;
        for (const auto& [partName, lines] : found->second) {
            if (partName.rfind("ppt/slides/", 0) != 0)
                continue;
            SCOPED_TRACE(package + " " + partName);
            // A new world for each slide, so no changes or open streams carry over from the one
            // before.
            SlidePartWorld w;
            ASSERT_TRUE(w.Copy(path));
            ASSERT_EQ(w.Load(partName), kQelOk);
            ++slides;
            const std::vector<std::string> expected = Keyed(lines, "target");
            EXPECT_EQ(IndexLines(*w.part), expected);
            targets += uint32_t(expected.size());
            // Chart frames whose relationship leads to a part are recorded; the others leave no record.
            std::vector<std::string> expectedCharts;
            // Every line starts with "chart ", so it is long enough for the two characters taken
            // from its end.
            for (const std::string& line : Keyed(lines, "chart"))
                if (line.substr(line.size() - 2) != " -")
                    expectedCharts.push_back(line);
            EXPECT_EQ(ChartLines(*w.part), expectedCharts);
            charts += uint32_t(expectedCharts.size());
            if (w.part->clickGroups.empty() && w.part->timingPosition == kSlidePartUnset)
                continue;
            // Deleting and inserting a paragraph of every animated shape: the timing stays well formed,
            // its index is the one the edit left, and undo gives back every byte.
            std::set<uint32_t> shapeIds;
            // The set gives each shape once, however many effects target it, so each is edited a
            // single time.
            for (const ClickGroup& g : w.part->clickGroups)
                for (const BuildEffect& e : g.effects)
                    for (const ParagraphTarget& t : e.targets)
                        shapeIds.insert(t.shapeId);
            if (shapeIds.empty())
                shapeIds.insert(2); // a slide with timing but no paragraph builds: edits touch nothing
            const std::string before = w.Bytes();
            // All shapes are edited inside one change, so a single Undo must take everything back.
            // Inserting at 0 and deleting 2 do not cancel out: 0-0 becomes 0-1 and stays so, while
            // 1-1 becomes 2-2 and is then removed with its build.
            ASSERT_EQ(w.Change([&]() -> QelError {
                for (uint32_t id : shapeIds) {
                    SlideShape shape = w.ShapeWithId(id);
                    if (QelError e = w.part->OnParagraphInserted(&shape, 0))
                        return e;
                    if (QelError e = w.part->OnParagraphDeleted(&shape, 2))
                        return e;
                }
                return kQelOk;
            }), kQelOk);
            EXPECT_EQ(w.Reparsed(), IndexText(*w.part));
            ExpectPositionsAgree(*w.part, w.Bytes());
            ASSERT_EQ(w.Undo(), kQelOk);
            EXPECT_EQ(w.Bytes(), before);
            if (expected.empty()) {
                EXPECT_EQ(w.Bytes(), before);
            }
        }
    }
    // Lower bounds on what was compared. Without them the test would also pass if the script or
    // the folder gave next to nothing to check.
    EXPECT_GT(slides, 40u);
    EXPECT_GE(targets, 11u);
    EXPECT_GE(charts, 6u);
}

} // namespace

}  // namespace slide_timing_test

}  // namespace vistrel
