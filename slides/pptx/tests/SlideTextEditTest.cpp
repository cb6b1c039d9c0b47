// Text edits written into a slide part's XML: typing, breaks, deletions and level changes on a small slide
// and on the corpus's slides. After every edit an independent reader (ElementTree, check_text_bodies.py)
// must parse the part, read the text the index gives, and find every a:p, a:r and a:br in schema order;
// undo gives the bytes back exactly and redo the edited ones.
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PartXmlFixture.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/testing/PythonPeer.h"

#include <cstdio>

namespace vistrel {

namespace {

// Stands in for the application's selection when the journal is opened: it accepts any selection
// and hands back a default-constructed one. The tests therefore exercise the text and bytes of an
// edit, not the restoring of a cursor.
class NoSelection : public ISelectionProvider {
public:
    QelError SetSelection(const PresSelection*) override { return kQelOk; }
    QelError GetSelection(PresSelection* out) override {
        *out = PresSelection{};
        return kQelOk;
    }
};

// Widens each byte to one UTF-16 unit, so it suits ASCII literals. A UTF-8 sequence would come out
// as one unit per byte, and the cases with an emoji or U+FFFD therefore use u"" literals instead.
// The text ends at the first NUL.
std::u16string U(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out.push_back(char16_t(uint8_t(*p)));
    return out;
}

// Gives the form in which texts are compared with the Python reader's: four hex digits per UTF-16
// unit with one space between, so "a\r" becomes "0061 000d". Marks, breaks and lone surrogates
// stay visible in a failure message, which printing the text itself would not ensure.
std::string Hex(const std::u16string& text) {
    std::string out;
    char unit[8];
    for (char16_t u : text) {
        // The space goes in front of every unit but the first, so there is none to trim at the
        // end. The longest piece is a space, four digits and the NUL, six of the eight bytes.
        snprintf(unit, sizeof unit, out.empty() ? "%04x" : " %04x", unsigned(u));
        out += unit;
    }
    return out;
}

// What the independent reader says of a part: its text bodies (hex units) and its complaints.
struct ReaderView {
    // Stays false when the script could not be run or returned a non-zero code. That keeps "no
    // answer" apart from "an answer without complaints", where both lists may be empty as well.
    bool ran = false;
    std::vector<std::string> bodies;
    std::vector<std::string> problems;
};

// Hands the part to the script as a file and sorts the lines of its listing: those starting with
// BODY are texts, other non-empty ones are complaints. Both scratch files have fixed names and are
// overwritten by the next call.
ReaderView ReadWithPython(const std::string& xml) {
    ReaderView view;
    const std::string path = ScratchDir() + "/edited.xml";
    const std::string listing = ScratchDir() + "/edited.txt";
    {
        // The inner block closes the file before Python opens it; otherwise the end of the XML
        // could still sit in the stream's buffer. Binary mode keeps the "\r\n" after the XML
        // declaration as it is.
        std::ofstream out(path, std::ios::binary);
        out << xml;
    }
    if (RunPythonTo({SourceDir() + "/slides/pptx/tests/check_text_bodies.py", path}, listing) != 0)
        return view;
    view.ran = true;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // The text starts at column 5, behind "BODY" and one separator. A line of five characters
        // or fewer is a body without text and is still recorded, because the number of bodies is
        // compared later.
        if (line.rfind("BODY", 0) == 0)
            view.bodies.push_back(line.size() > 5 ? line.substr(5) : "");
        else if (!line.empty())
            view.problems.push_back(line);
    }
    return view;
}

// Offsets in the tests count UTF-16 units of the indexed text, with \r for a paragraph's end and
// \v for a:br. Shape 0 is "Hello world\r", 12 units, its second run starting at 5. Shape 1 has 21
// units: "Two" at 4, the empty paragraph's mark at 8, "Tail" at 9, the entity as one unit at 14.
// Shape 2 has 7: the pair at 1 and 2, the break at 4. Changing a text here shifts the offsets in
// nearly every test below.
const char kSlide[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
    // 0: two runs in one paragraph.
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
    "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>Hello</a:t></a:r>"
    "<a:r><a:rPr lang=\"en-US\" i=\"1\"/><a:t> world</a:t></a:r><a:endParaRPr lang=\"en-US\"/></a:p>"
    "</p:txBody></p:sp>"
    // 1: numbered paragraphs, an empty paragraph with end properties, an entity.
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Body\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
    "<p:txBody><a:bodyPr/><a:lstStyle/>"
    "<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:buFont typeface=\"+mj-lt\"/>"
    "<a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>One</a:t></a:r></a:p>"
    "<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:buFont typeface=\"+mj-lt\"/>"
    "<a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>Two</a:t></a:r></a:p>"
    "<a:p><a:endParaRPr lang=\"en-US\" sz=\"2000\"/></a:p>"
    "<a:p><a:r><a:t>Tail &amp; more</a:t></a:r></a:p></p:txBody></p:sp>"
    // 2: a character above U+FFFF between two letters, and a line break.
    "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Emoji\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
    "<p:txBody><a:bodyPr/><a:p><a:r><a:t>a\xF0\x9F\x98\x80z</a:t></a:r><a:br><a:rPr sz=\"900\"/></a:br>"
    "<a:r><a:t>b</a:t></a:r></a:p></p:txBody></p:sp>"
    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

// The part with the steps of its edits reachable from the tests.
struct EditablePart : DXmlSlidePart {
    using DXmlSlidePart::RewriteAutoNumber;
};

// A slide part open for editing in a package, with the change journal.
class EditWorld {
public:
    // The cache comes first. Once it is up, opened is set, even if the journal then fails to open,
    // so that the destructor still closes what was started.
    bool Init() {
        if (cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix))
            return false;
        opened = true;
        return journal.Open(&world.saved, &world.extender, &selection, PptxWorld::kPrefix, true) == kQelOk;
    }
    // Opens the part through the cache and loads it with the journal attached, which is what makes
    // its edits undoable. Init must have succeeded before. A true result means that loading and
    // parsing both went through.
    bool Load(const std::string& partName) {
        // The copy comes first because the cache and the load request get a pointer into it. As a
        // member it outlives the caller's string, which may be a temporary.
        name = partName;
        if (cache.OpenPart(name.c_str(), 1, &stream))
            return false;
        PartLoadRequest r;
        r.stream = stream;
        r.changeNumber = journal.GetChangeCount();
        r.journal = &journal;
        r.cache = &cache;
        r.partName = name.c_str();
        return part.LoadPart(r, nullptr, &fonts, &pictures, kSlidePartSlide) == kQelOk && part.Parse() == kQelOk;
    }
    // Covers the usual case in one call. The corpus test calls the two halves apart, since it has
    // to ask the cache between them whether the slide exists.
    bool Open(const std::string& partName) { return Init() && Load(partName); }
    // Runs before any member is destroyed, so the journal and then the cache close while the
    // package world they were given still exists. Their results are dropped, as a destructor has
    // nobody to report them to.
    ~EditWorld() {
        part.shapes.clear();
        if (opened) {
            (void)journal.Close(true);
            (void)cache.CloseAll(false, false);
        }
    }
    // The text shapes, in the order of the part.
    std::vector<SlideShape*> TextShapes() {
        // Shapes without a text body are left out, so an index into this list is not an index for
        // part.Shape(). The pointers refer to the part's own records and are not owned by the
        // list.
        std::vector<SlideShape*> out;
        for (uint32_t i = 0; i < part.ShapeCount(); ++i)
            if (part.Shape(i)->textBodyPosition != kSlideShapeUnset)
                out.push_back(part.Shape(i));
        // Sorting by position ties the shape numbers in the tests to the order of the XML,
        // whatever order the load pass keeps its records in.
        std::sort(out.begin(), out.end(),
                  [](SlideShape* a, SlideShape* b) { return a->textBodyPosition < b->textBodyPosition; });
        return out;
    }
    // Reads through the part's text index, so it shows what the index believes. To learn what the
    // bytes say, a caller drops the index with SlideShapeClearTextIndex first, which makes this
    // call build it again.
    std::u16string Text(SlideShape* s) {
        std::vector<uint16_t> copy;
        uint32_t length = 0;
        EXPECT_EQ(part.GetShapeText(s, &copy, &length), kQelOk);
        // The length decides where the text ends, not the size of the buffer the part filled.
        return std::u16string(copy.begin(), copy.begin() + length);
    }
    // Flushes first because edits are held in the part's buffer; reading the stream alone could
    // give the bytes from before them. BufferedBytes below is the counterpart that leaves the
    // stream untouched.
    std::string Bytes() {
        EXPECT_EQ(part.Flush(), kQelOk);
        return ReadAll(stream);
    }
    // One change of the model around the edit.
    template <class Edit>
    QelError Change(Edit edit) {
        // The journal's change encloses the part's: it is begun first and ended last, so all that
        // the edit writes falls into one step, which a single Replay takes back.
        if (QelError e = journal.BeginChange(1))
            return e;
        if (QelError e = part.StartChange())
            return e;
        // The result is kept until both changes are closed. A failed edit thus ends as a complete
        // journal step too, and the test of an edit stopped half way depends on being able to undo
        // it.
        const QelError result = edit();
        (void)part.EndChange();
        (void)journal.EndChange();
        return result;
    }
    // Undo and redo take three calls in this order: the journal moves to the step, the part
    // applies it to its bytes, and the journal is reset for new changes. A failed assertion leaves
    // this function only, so the callers compare the bytes afterwards.
    void Replay(bool undo) {
        ASSERT_EQ(undo ? journal.StepBack() : journal.StepForward(), kQelOk);
        uint8_t changed = 0;
        ASSERT_EQ(undo ? part.Undo(&changed) : part.Redo(&changed), kQelOk);
        ASSERT_EQ(journal.ResetAfterReplay(), kQelOk);
    }

    // Declared first and so destroyed last: the cache and the journal are given pointers to its
    // members.
    PptxWorld world;
    PackagePartCache cache;
    DXmlGenericChange journal;
    NoSelection selection;
    // Comes from the cache's OpenPart and is not deleted here; closing the cache in the destructor
    // deals with it.
    DXmlStream* stream = nullptr;
    FontTable fonts;
    StringList pictures;
    // Declared behind the journal, cache, fonts and pictures it was loaded with, so it is
    // destroyed before them.
    EditablePart part;
    std::string name;
    bool opened = false;
};

// After an edit: the independent reader parses the part, finds the schema's order everywhere, and reads
// in every text body what the index (built again from the bytes) reads.
void ExpectReadsAsIndexed(EditWorld& w, const std::string& xml) {
    const ReaderView view = ReadWithPython(xml);
    // The skip returns from this helper alone. The calling test is marked as skipped, yet its
    // remaining steps, such as undo and the byte comparisons, still run.
    if (!view.ran)
        GTEST_SKIP() << "no python3";
    EXPECT_TRUE(view.problems.empty()) << ::testing::PrintToString(view.problems);
    // Table cells have text bodies the load pass makes no shapes for: every shape's text is one of the
    // bodies the reader found.
    const std::vector<SlideShape*> shapes = w.TextShapes();
    // A copy to cross off from: a body that was matched is erased, so two shapes with equal text
    // need two bodies in the XML, and one body cannot vouch for both.
    std::vector<std::string> bodies = view.bodies;
    for (size_t i = 0; i < shapes.size(); ++i) {
        // Dropping the index forces the text to be read from the bytes again. Without this, an
        // index updated in place could agree with itself while the XML says something else.
        SlideShapeClearTextIndex(shapes[i]);
        const std::string text = Hex(w.Text(shapes[i]));
        auto it = std::find(bodies.begin(), bodies.end(), text);
        EXPECT_NE(it, bodies.end()) << "text body " << i << ": " << text;
        if (it != bodies.end())
            bodies.erase(it);
    }
    EXPECT_GE(view.bodies.size(), shapes.size());
}

// One replacement in one shape. The range is half open, from start up to but not including end, in
// units of the text before the edit; start equal to end inserts, and an empty inserted text
// deletes. The shape number counts in the order of TextShapes.
struct EditCase {
    const char* what;
    uint32_t shape;
    uint32_t start;
    uint32_t end;
    std::u16string inserted;
    std::u16string expected;
    const char* xmlHas; // bytes the edited part holds (null: nothing particular)
};

class SlideTextEditTest : public ::testing::Test {
protected:
    // Checks the three texts before any test runs. If the slide or the index changes, the failure
    // shows up here and not as a row of puzzling offsets in the edit cases.
    void SetUp() override {
        ASSERT_TRUE(w.world.WritePackage("p.pptx", {{"ppt/slides/slide1.xml", kSlide}}));
        ASSERT_TRUE(w.Open("ppt/slides/slide1.xml"));
        shapes = w.TextShapes();
        ASSERT_EQ(shapes.size(), 3u);
        ASSERT_EQ(w.Text(shapes[0]), U("Hello world\r"));
        ASSERT_EQ(w.Text(shapes[1]), U("One\rTwo\r\rTail & more\r"));
        ASSERT_EQ(w.Text(shapes[2]), u"a\U0001F600z\vb\r");
    }
    EditWorld w;
    // Taken once and used through all edits, undos and redos of a test, so these tests also rely
    // on the part keeping its records at the same addresses.
    std::vector<SlideShape*> shapes;
};

// Takes each case through the full circle: edit, read by index, read by Python, undo, redo, undo.
// The last undo restores the original bytes, so every case starts from the same slide and the
// cases can be reordered or extended freely.
TEST_F(SlideTextEditTest, EditsReadBackThroughAnIndependentReaderAndUndoExactly) {
    const std::u16string emoji = u"\U0001F600";
    // Two cases traced. In shape 1, replacing 4 to 8 with "X" removes "Two" and its mark, and X
    // lands in the empty paragraph that followed: "One\rX\rTail & more\r". In shape 2, deleting 1
    // to 2 names just the first half of the pair, but both units go and "az\vb\r" is left, since
    // half a pair cannot be written as UTF-8.
    const EditCase cases[] = {
        {"typing at a run's end continues it", 0, 5, 5, U(" big"), U("Hello big world\r"), "<a:t>Hello big</a:t>"},
        {"markup characters become entities", 0, 0, 0, U("&<>"), U("&<>Hello world\r"), "<a:t>&amp;&lt;&gt;Hello"},
        {"an emoji is one 4-byte sequence", 0, 2, 2, emoji, u"He\U0001F600llo world\r", "He\xF0\x9F\x98\x80llo"},
        {"a tab stays a tab", 0, 0, 0, U("\t"), U("\tHello world\r"), "<a:t>\tHello"},
        {"a control character is written as _", 0, 1, 1, std::u16string(1, char16_t(1)), U("H_ello world\r"),
         "<a:t>H_ello"},
        {"a lone surrogate becomes U+FFFD", 0, 1, 1, std::u16string(1, char16_t(0xD83D)), u"H\uFFFDello world\r",
         "H\xEF\xBF\xBD" "ello"},
        {"Enter at a run's start", 0, 0, 0, U("\r"), U("\rHello world\r"), nullptr},
        {"Enter in the middle of a run", 0, 2, 2, U("\r"), U("He\rllo world\r"),
         "<a:t>He</a:t></a:r><a:endParaRPr lang=\"en-US\" b=\"1\"/></a:p><a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/>"
         "<a:t>llo</a:t>"},
        {"Enter at the paragraph's end", 0, 11, 11, U("\r"), U("Hello world\r\r"), nullptr},
        {"Enter in an empty paragraph", 1, 8, 8, U("\r"), U("One\rTwo\r\r\rTail & more\r"), nullptr},
        {"Enter in a numbered paragraph repeats its a:pPr", 1, 1, 1, U("\r"), U("O\rne\rTwo\r\rTail & more\r"),
         "<a:t>O</a:t></a:r><a:endParaRPr lang=\"en-US\"/></a:p><a:p><a:pPr marL=\"342900\""},
        {"a line break inside a run", 0, 3, 3, U("\v"), U("Hel\vlo world\r"),
         "<a:t>Hel</a:t></a:r><a:br><a:rPr lang=\"en-US\" b=\"1\"/></a:br><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>lo"},
        {"typing in an empty paragraph takes its end properties", 1, 8, 8, U("new"),
         U("One\rTwo\rnew\rTail & more\r"), "<a:r><a:rPr lang=\"en-US\" sz=\"2000\"/><a:t>new</a:t></a:r><a:endParaRPr"},
        {"typing after a line break makes a run with its properties", 2, 5, 5, U("x"), u"a\U0001F600z\vxb\r",
         "</a:br><a:r><a:rPr sz=\"900\"/><a:t>x</a:t></a:r>"},
        {"backspace across a paragraph mark keeps the first a:pPr", 1, 3, 4, U(""), U("OneTwo\r\rTail & more\r"),
         "<a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>One</a:t></a:r><a:r>"
         "<a:rPr lang=\"en-US\"/><a:t>Two</a:t></a:r></a:p><a:p><a:endParaRPr"},
        {"replacing from a run boundary takes the second run", 0, 5, 6, U("X"), U("HelloXworld\r"),
         "<a:t>Hello</a:t></a:r><a:r><a:rPr lang=\"en-US\" i=\"1\"/><a:t>Xworld</a:t>"},
        {"deleting across runs", 0, 3, 8, U(""), U("Helrld\r"), "<a:t>Hel</a:t></a:r><a:r><a:rPr lang=\"en-US\" i=\"1\"/>"
                                                                 "<a:t>rld</a:t>"},
        {"a whole paragraph goes", 1, 0, 4, U(""), U("Two\r\rTail & more\r"), nullptr},
        {"everything but the last mark", 1, 0, 20, U(""), U("\r"), nullptr},
        {"replacing a selection ending in a mark", 1, 4, 8, U("X"), U("One\rX\rTail & more\r"), nullptr},
        {"replacing across an entity", 1, 13, 16, U("<"), U("One\rTwo\r\rTail<more\r"), "<a:t>Tail&lt;more</a:t>"},
        {"typing between the halves of a pair goes before it", 2, 2, 2, U("x"), u"ax\U0001F600z\vb\r", nullptr},
        {"deleting the character in front of a pair takes only it", 2, 0, 1, U(""), u"\U0001F600z\vb\r", nullptr},
        {"deleting one half takes the pair", 2, 1, 2, U(""), U("az\vb\r"), "<a:t>az</a:t>"},
        {"backspace behind a pair takes the pair", 2, 2, 3, U(""), U("az\vb\r"), nullptr},
        {"a line break goes as one element", 2, 4, 5, U(""), u"a\U0001F600zb\r", nullptr},
    };
    const std::string before = w.Bytes();
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        SlideShape* s = shapes[c.shape];
        bool rebuilt = false;
        int32_t delta = 0;
        ASSERT_EQ(w.Change([&] {
            return w.part.ReplaceText(s, c.start, c.end, reinterpret_cast<const uint16_t*>(c.inserted.data()),
                                      uint32_t(c.inserted.size()), &rebuilt, &delta);
        }),
                  kQelOk);
        // Read from the index as the edit left it; the comparison with an index built from the
        // bytes follows in ExpectReadsAsIndexed.
        EXPECT_EQ(w.Text(s), c.expected);
        const std::string edited = w.Bytes();
        if (c.xmlHas)
            EXPECT_NE(edited.find(c.xmlHas), std::string::npos) << edited;
        ExpectReadsAsIndexed(w, edited);
        w.Replay(true);
        // An assertion and not an expectation: were the bytes not restored, every later case would
        // start from the wrong slide.
        ASSERT_EQ(w.Bytes(), before);
        w.Replay(false);
        EXPECT_EQ(w.Bytes(), edited);
        EXPECT_EQ(w.Text(s), c.expected);
        w.Replay(true);
        ASSERT_EQ(w.Bytes(), before);
    }
}

// The delta is what was really inserted minus what was really removed, in UTF-16 units. Replacing
// 4 to 8 with "X" gives 1 - 4 = -3. Deleting 1 to 2 in shape 2 gives -2 although the range is one
// unit long, because the pair goes as a whole.
TEST_F(SlideTextEditTest, TheDeltaCountsTheTextLengthChange) {
    const struct {
        uint32_t shape, start, end;
        std::u16string inserted;
        int32_t delta;
    } cases[] = {
        {0, 5, 5, U("ab"), 2}, {0, 2, 2, U("\r\v"), 2}, {0, 0, 6, U(""), -6}, {1, 3, 4, U(""), -1},
        {1, 4, 8, U("X"), -3}, {2, 1, 2, U(""), -2},
    };
    for (const auto& c : cases) {
        int32_t delta = 0;
        bool rebuilt = false;
        const uint32_t before = uint32_t(w.Text(shapes[c.shape]).size());
        ASSERT_EQ(w.Change([&] {
            return w.part.ReplaceText(shapes[c.shape], c.start, c.end,
                                      reinterpret_cast<const uint16_t*>(c.inserted.data()),
                                      uint32_t(c.inserted.size()), &rebuilt, &delta);
        }),
                  kQelOk);
        EXPECT_EQ(delta, c.delta);
        // The new size is widened to a signed 64-bit value before the subtraction; with unsigned
        // operands a deletion would wrap to a huge number.
        EXPECT_EQ(int64_t(w.Text(shapes[c.shape]).size()) - before, c.delta);
        w.Replay(true);
    }
}

// Tells the two ways apart in which the index follows an edit. Typing inside one run only shifts
// what lies behind it, so the entries are corrected in place; a paragraph mark adds elements, and
// the index has to be read anew.
TEST_F(SlideTextEditTest, TypingInOneRunKeepsTheIndexAndABreakRebuildsIt) {
    // Starts as true so that the check for false proves the call wrote it.
    bool rebuilt = true;
    int32_t delta = 0;
    const std::u16string word = U("abc");
    ASSERT_EQ(w.Change([&] {
        return w.part.ReplaceText(shapes[0], 5, 5, reinterpret_cast<const uint16_t*>(word.data()), 3, &rebuilt, &delta);
    }),
              kQelOk);
    EXPECT_FALSE(rebuilt);
    // The index updated in place agrees with one read from the bytes.
    const std::u16string inPlace = w.Text(shapes[0]);
    // A copy on purpose: clearing the index below empties the shape's own list, and these entries
    // are the ones updated in place.
    const auto runs = shapes[0]->runs;
    SlideShapeClearTextIndex(shapes[0]);
    EXPECT_EQ(w.Text(shapes[0]), inPlace);
    ASSERT_EQ(shapes[0]->runs.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(shapes[0]->runs[i].start, runs[i].start);
        EXPECT_EQ(shapes[0]->runs[i].position, runs[i].position);
    }
    const std::u16string enter = U("\r");
    ASSERT_EQ(w.Change([&] {
        return w.part.ReplaceText(shapes[0], 1, 1, reinterpret_cast<const uint16_t*>(enter.data()), 1, &rebuilt, &delta);
    }),
              kQelOk);
    EXPECT_TRUE(rebuilt);
}

TEST_F(SlideTextEditTest, LevelChangesRewriteThePropertiesAndTheNumbering) {
    const std::string before = w.Bytes();
    // Demoting the second numbered paragraph: no neighbour at level 1, so the default indents and scheme.
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(shapes[1], 5, 5, 1); }), kQelOk);
    std::string xml = w.Bytes();
    EXPECT_NE(xml.find("<a:pPr marL=\"914400\" indent=\"-514350\" lvl=\"1\"><a:buFont typeface=\"+mj-lt\"/>"
                       "<a:buAutoNum type=\"alphaLcPeriod\" /></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>Two"),
              std::string::npos)
        << xml;
    // 9 lies outside the levels 0 to 8, so a call that left it alone would be noticed.
    uint32_t level = 9;
    ASSERT_EQ(w.part.GetParagraphInfo(shapes[1], 1, &level, nullptr, nullptr), kQelOk);
    EXPECT_EQ(level, 1u);
    ExpectReadsAsIndexed(w, xml);
    // Promoting it again takes the numbered neighbour's margins and scheme.
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(shapes[1], 4, 6, -1); }), kQelOk);
    xml = w.Bytes();
    EXPECT_NE(xml.find("<a:pPr marL=\"342900\" indent=\"-342900\" lvl=\"0\"><a:buFont typeface=\"+mj-lt\"/>"
                       "<a:buAutoNum type=\"arabicPeriod\" /></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>Two"),
              std::string::npos)
        << xml;
    // A paragraph without a:pPr gets one with the level only; the empty paragraph too.
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(shapes[1], 8, 10, 1); }), kQelOk);
    xml = w.Bytes();
    EXPECT_NE(xml.find("<a:p><a:pPr lvl=\"1\" /><a:endParaRPr"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<a:p><a:pPr lvl=\"1\" /><a:r><a:t>Tail"), std::string::npos) << xml;
    ExpectReadsAsIndexed(w, xml);
    // One undo for each of the three level changes above, newest first.
    for (int i = 0; i < 3; ++i)
        w.Replay(true);
    EXPECT_EQ(w.Bytes(), before);
}

// The level is clamped, not refused: a step past either end succeeds. From 0, minus one leaves the
// bytes as they were; plus eight reaches 8, and one more changes nothing.
TEST_F(SlideTextEditTest, LevelsStayWithinZeroToEight) {
    const std::string before = w.Bytes();
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(shapes[0], 0, 0, -1); }), kQelOk);
    EXPECT_EQ(w.Bytes(), before);
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(shapes[0], 0, 0, 8); }), kQelOk);
    const std::string eight = w.Bytes();
    EXPECT_NE(eight.find("<a:pPr lvl=\"8\" />"), std::string::npos);
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(shapes[0], 0, 0, 1); }), kQelOk);
    EXPECT_EQ(w.Bytes(), eight);
}

TEST(SlideTextEditLongTagTest, AStartTagOfAnyLengthIsRewrittenWhole) {
    // An a:pPr start tag far longer than any fixed buffer.
    const std::string font(5000, 'F');
    // Only the six characters of "<a:pPr" are replaced, in the first numbered paragraph, so its
    // marL and indent follow the new attributes. The font value stands in single quotes and
    // contains double ones: the rewritten tag uses double quotes, and the inner ones must come out
    // as &quot; for the XML to stay well formed.
    const std::string slide = std::string(kSlide).replace(
        std::string(kSlide).find("<a:pPr marL=\"342900\""), 6, "<a:pPr algn=\"l\" fontAlgn='" + font + "\"q\"'");
    // Built without the fixture, since the fixture always opens the unchanged slide.
    EditWorld w;
    ASSERT_TRUE(w.world.WritePackage("p.pptx", {{"ppt/slides/slide1.xml", slide}}));
    ASSERT_TRUE(w.Open("ppt/slides/slide1.xml"));
    SlideShape* body = w.TextShapes()[1];
    ASSERT_EQ(w.Change([&] { return w.part.ChangeParagraphLevels(body, 0, 0, 1); }), kQelOk);
    const std::string xml = w.Bytes();
    EXPECT_NE(xml.find("<a:pPr algn=\"l\" fontAlgn=\"" + font + "&quot;q&quot;\" marL=\"914400\" indent=\"-514350\" "
                       "lvl=\"1\"><a:buFont"),
              std::string::npos);
    ExpectReadsAsIndexed(w, xml);
}

// The escaping on its own, without a slide. The control characters here become "_" while the tab
// stays; a surrogate without its partner and the noncharacters U+FFFE and U+FFFF become U+FFFD,
// three bytes each. A lone low half does not swallow the letter after it.
TEST(SlideTextEditEscapeTest, TextBecomesXmlAsTheSlideWritesIt) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {u"\t\x01\x1f", "\t__"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xDE00)) + u"x", "\xEF\xBF\xBDx"},
        {u"\uFFFE\uFFFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(EscapeTextForXml(reinterpret_cast<const uint16_t*>(c.in.data()), uint32_t(c.in.size()), &out), kQelOk);
        EXPECT_EQ(out, c.out);
    }
}

// Maps a character offset to a byte position in the raw XML text. The bytes are "a" at 0, the
// entity at 1 to 5, the 2-byte character at 6, the 4-byte one at 8, the 3-byte one at 12, the end
// at 15. Offset 4 falls between the halves of the pair, so the search stops in front of it:
// position 8, with 3 units reached. Offset 6 is the end and still valid; 7 is an error.
TEST(SlideTextEditEscapeTest, CharacterOffsetsCountAsTheIndexCounts) {
    // "a", an entity, a 2-byte, a 4-byte (two positions) and a 3-byte character.
    const std::string text = "a&amp;\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD";
    const struct {
        uint32_t offset, position, reached;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 6, 2}, {3, 8, 3}, {4, 8, 3}, {5, 12, 5}, {6, 15, 6}};
    for (const auto& c : cases) {
        // 99 matches no expected value, so an output that is not written fails the check.
        uint32_t position = 99, reached = 99;
        ASSERT_EQ(FindCharOffsetInText(text.data(), uint32_t(text.size()), c.offset, &position, &reached), kQelOk);
        EXPECT_EQ(position, c.position) << c.offset;
        EXPECT_EQ(reached, c.reached) << c.offset;
    }
    uint32_t position = 0;
    EXPECT_EQ(FindCharOffsetInText(text.data(), uint32_t(text.size()), 7, &position, nullptr),
              ssdmErrXmlOffsetBeyondText);
    // 4-byte sequences the index reads as one U+FFFD (past U+10FFFF, overlong) count once.
    const std::string odd = "\xF4\x90\x80\x80\xF0\x80\x80\x41z";
    // Each bad sequence decodes to one unit, where a valid 4-byte one gives two. Offset 2
    // therefore lies behind 2 x 4 = 8 bytes, at the "z". Counting two for each would stop too
    // early and put an edit in the wrong place.
    ASSERT_EQ(FindCharOffsetInText(odd.data(), uint32_t(odd.size()), 2, &position, nullptr), kQelOk);
    EXPECT_EQ(position, 8u);
    std::u16string decoded;
    ASSERT_EQ(DecodeXmlText(odd.data(), uint32_t(odd.size()), &decoded), 0u);
    EXPECT_EQ(decoded, u"\uFFFD\uFFFDz");
}

// Calls the single steps of an edit directly, below ReplaceText, with arguments or index entries
// that do not fit the XML. Each must come back with its own error and not write at a guessed
// position.
TEST_F(SlideTextEditTest, MarkupThatDisagreesWithTheIndexIsRefused) {
    // A character offset past the run's a:t, a paragraph past the body's.
    int32_t delta = 0;
    const std::u16string x = U("x");
    EXPECT_EQ(w.Change([&] {
        return w.part.InsertCharsInRun(shapes[0], 9, 0, 0, 9, reinterpret_cast<const uint16_t*>(x.data()), 1, &delta);
    }),
              ssdmErrXmlOffsetBeyondText);
    EXPECT_EQ(w.Change([&] {
        return w.part.InsertCharsInRun(shapes[0], 0, 5, 0, 0, reinterpret_cast<const uint16_t*>(x.data()), 1, &delta);
    }),
              ssdmErrXmlParagraphOutOfRange);
    // An index with a run the paragraph's XML does not have.
    SlideShape* title = shapes[0];
    // Adds an entry that claims a run at unit 2 and has no position, so the step has to look for
    // it in the XML and finds too few runs there.
    title->runs.insert(title->runs.begin() + 1, SlideTextIndexEntry{2, 0, kSlideShapeUnset});
    EXPECT_EQ(w.Change([&] {
        return w.part.InsertCharsInRun(title, 1, 0, 0, 1, reinterpret_cast<const uint16_t*>(x.data()), 1, &delta);
    }),
              ssdmErrXmlOffsetBeyondText);
    EXPECT_EQ(w.Change([&] { return w.part.InsertBreak(title, true, 1, 0, 0, 1, &delta); }), ssdmErrXmlOffsetBeyondText);
    // A recorded a:pPr position that holds something else.
    SlideShape* body = shapes[1];
    // Besides checking the text, this call builds the index; the next line needs its paragraph and
    // run entries to exist.
    ASSERT_EQ(w.Text(body).size(), 21u);
    // The numbering is rewritten at the recorded a:pPr position. Pointing it at a run's properties
    // shows that the element there is checked before it is replaced.
    body->paragraphs[0].position = body->runs[0].position; // an a:rPr
    EXPECT_EQ(w.Change([&] { return w.part.RewriteAutoNumber(body, 0, ParagraphProperties{}); }),
              ssdmErrXmlNotParagraphProperties);
}

TEST_F(SlideTextEditTest, AnEditStoppedHalfWayIsUndoneToTheBytesBefore) {
    const std::string before = w.Bytes();
    // The index claims a second run in the first paragraph its XML does not have: the deletion, which goes
    // from the last paragraph to the first, has changed the others by the time it finds that.
    SlideShape* body = w.TextShapes()[1];
    ASSERT_EQ(w.Text(body).size(), 21u);
    // The invented run starts at unit 1 of "One", inside the range about to be deleted, so the
    // failure comes only when the first paragraph's turn arrives.
    body->runs.insert(body->runs.begin() + 1, SlideTextIndexEntry{1, 0, kSlideShapeUnset});
    bool rebuilt = false;
    int32_t delta = 0;
    // The range runs from the "e" of "One" to just before the "l" of "Tail". By the time of the
    // error "Tai" and the two paragraphs between are gone, while "One" is still whole, which gives
    // the text "One\rl & more\r" expected below.
    EXPECT_EQ(w.Change([&] { return w.part.DeleteTextRange(body, 2, 12, &rebuilt, &delta); }),
              ssdmErrXmlOffsetBeyondText);
    const std::string stopped = w.Bytes();
    // Makes sure something had been written before the stop; otherwise the undo below would prove
    // nothing.
    EXPECT_NE(stopped, before);
    EXPECT_EQ(Hex(w.Text(body)), Hex(U("One\rl & more\r"))); // read again from the bytes as they are
    ExpectReadsAsIndexed(w, stopped);
    // A single step back is enough, as Change closes the failed edit as one step.
    w.Replay(true);
    EXPECT_EQ(w.Bytes(), before);
    EXPECT_EQ(w.Text(body), U("One\rTwo\r\rTail & more\r"));
}

namespace {

// The part's bytes as its edit buffer gives them, without writing anything back to the stream.
std::string BufferedBytes(DXmlSlidePart& part) {
    std::string out;
    EXPECT_EQ(part.Buffer()->Seek(0, 0), kQelOk);
    char chunk[1000];
    // Read replaces count with the number of bytes it delivered, and a short chunk ends the loop.
    // If the length is a multiple of 1000, one more read returning nothing does so.
    for (uint32_t count = sizeof chunk; count == sizeof chunk;) {
        count = sizeof chunk;
        EXPECT_EQ(part.Buffer()->Read(chunk, &count), kQelOk);
        out.append(chunk, count);
    }
    return out;
}

// Every stored position of every record as it is handed out, then those of its text index.
std::string Records(DXmlSlidePart& part) {
    std::string out;
    for (uint32_t i = 0; i < part.ShapeCount(); ++i) {
        SlideShape* s = part.Shape(i);
        // The positions are written down before GetShapeText runs, so they are the values the
        // record had when Shape handed it out, not ones corrected by a later call.
        out += "shape " + std::to_string(i) + ": " + std::to_string(s->elementPosition) + " " +
               std::to_string(s->textBodyPosition) + " " + std::to_string(s->listStylePosition) + " " +
               std::to_string(s->cell.cellPosition) + " " + std::to_string(s->cell.textBodyPosition) + " p";
        std::vector<uint16_t> text;
        uint32_t length = 0;
        // Called for its effect of filling the paragraph and run entries; the text itself is not
        // used.
        EXPECT_EQ(part.GetShapeText(s, &text, &length), kQelOk);
        for (const SlideTextIndexEntry& p : s->paragraphs)
            out += " " + std::to_string(p.position);
        out += " r";
        for (const SlideTextIndexEntry& r : s->runs)
            out += " " + std::to_string(r.position);
        out += "\n";
    }
    return out;
}

// The records a fresh load of the bytes finds.
std::string FreshRecords(const std::string& xml) {
    // A second part on a memory stream, with neither journal nor cache in its request. It shares
    // nothing with the part under test, so a position both agree on was really found in the bytes.
    MemoryShiftStream stream(xml);
    FontTable fonts;
    StringList pictures;
    DXmlSlidePart part;
    PartLoadRequest r;
    r.stream = &stream;
    r.partName = "ppt/slides/slide1.xml";
    EXPECT_EQ(part.LoadPart(r, nullptr, &fonts, &pictures, kSlidePartSlide), kQelOk);
    EXPECT_EQ(part.Parse(), kQelOk);
    return Records(part);
}

} // namespace

// Runs of edits in one shape move the other shapes' positions lazily; whenever a record is handed out, and
// after undo and redo, every position is where a fresh load of the bytes finds it.
TEST_F(SlideTextEditTest, EveryRecordStaysWhereAFreshLoadFindsItThroughRunsOfEdits) {
    ASSERT_EQ(Records(w.part), FreshRecords(BufferedBytes(w.part)));
    // The steps build on each other, so each offset counts in the text its predecessors left.
    // After the first five, shape 1 reads "\rOabne\rTwo\r...", and the break at 9 falls between
    // "w" and "o". The steps change between shapes to make positions before and after the edited
    // one move.
    const struct {
        uint32_t shape, start, end;
        const char* inserted;
    } steps[] = {
        {1, 1, 1, "a"}, {1, 2, 2, "b"}, {1, 3, 3, "c"}, {1, 3, 4, ""}, {1, 0, 0, "\r"}, {1, 9, 9, "\v"},
        {0, 3, 3, "xy"}, {0, 3, 5, ""}, {2, 0, 1, ""}, {1, 2, 2, "z"}, {1, 0, 9, ""}, {0, 0, 11, ""},
        {0, 0, 0, "Title"}, {2, 0, 0, "&<"}, {1, 1, 1, "\r\r"},
    };
    // states[i] holds the bytes after i edits, with the untouched slide at 0; undo and redo are
    // compared with these.
    std::vector<std::string> states{BufferedBytes(w.part)};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(&step - steps));
        const std::u16string text = U(step.inserted);
        bool rebuilt = false;
        int32_t delta = 0;
        ASSERT_EQ(w.Change([&] {
            return w.part.ReplaceText(shapes[step.shape], step.start, step.end,
                                      reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()),
                                      &rebuilt, &delta);
        }),
                  kQelOk);
        states.push_back(BufferedBytes(w.part));
        // Every other step leaves the records alone, so that the pending shift spans more than one edit.
        if ((&step - steps) % 2)
            EXPECT_EQ(Records(w.part), FreshRecords(states.back()));
    }
    for (size_t i = states.size() - 1; i > 0; --i) {
        w.Replay(true);
        ASSERT_EQ(BufferedBytes(w.part), states[i - 1]);
        EXPECT_EQ(Records(w.part), FreshRecords(states[i - 1]));
    }
    // The records are left alone through all the redos and compared once at the end, so the shifts
    // of the whole run have to add up correctly.
    for (size_t i = 1; i < states.size(); ++i) {
        w.Replay(false);
        ASSERT_EQ(BufferedBytes(w.part), states[i]);
    }
    EXPECT_EQ(Records(w.part), FreshRecords(states.back()));
    // This is the test's first flush; until here everything was read from the edit buffer.
    EXPECT_EQ(w.Bytes(), states.back()) << "the stream gets what the edit buffer held";
}

// Corpus slides: in every text shape, a word, markup characters, an emoji and a tab are typed, Enter is
// pressed in the middle and at the end, a line break is put in, a mark is taken out and a range across runs
// deleted; the independent reader must agree after each.
TEST(SlideTextEditCorpusTest, CorpusSlidesStayReadableThroughEveryEdit) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    const char* decks[] = {"sample.pptx", "SampleShow.pptx", "layouts.pptx", "WithMaster.pptx",
                           "highlight-test-case.pptx", "keyframes.pptx", "table_test.pptx", "bar-chart.pptx",
                           "with_japanese.pptx", "themes.pptx"};
    int edited = 0;
    for (const char* deck : decks) {
        const std::string path = folder + "/" + deck;
        if (!std::filesystem::exists(path))
            continue;
        for (int n = 1; n <= 3; ++n) {
            const std::string part = "ppt/slides/slide" + std::to_string(n) + ".xml";
            // A fresh world for every slide, so no journal step or cached part carries over from
            // the one before.
            EditWorld e;
            ASSERT_TRUE(e.world.CopyPackage(path, "c.pptx"));
            ASSERT_TRUE(e.Init());
            bool exists = false;
            if (e.cache.PartExists(part.c_str(), &exists) || !exists)
                continue;
            ASSERT_TRUE(e.Load(part)) << deck << " " << part;
            const std::string original = e.Bytes();
            int changes = 0;
            for (SlideShape* s : e.TextShapes()) {
                SCOPED_TRACE(std::string(deck) + " " + part + " shape " + std::to_string(s->id));
                std::u16string text = e.Text(s);
                // A text of one unit is just its paragraph mark and has no middle to edit.
                if (text.size() < 2)
                    continue;
                const uint32_t mid = uint32_t(text.size() / 2);
                // The offsets are computed once, from the text before the first edit, while the
                // edits pile up on one another. What each must give is worked out from the text
                // just before it.
                const struct {
                    uint32_t start, end;
                    std::u16string inserted;
                } edits[] = {
                    {mid, mid, U("word")}, {0, 0, U("&<")},  {mid, mid, u"\U0001F600"}, {1, 1, U("\t")},
                    {mid, mid, U("\r")},   {mid, mid, U("\v")}, {uint32_t(text.size() - 1), uint32_t(text.size() - 1), U("\r")},
                    {0, 2, U("")},         {1, mid + 3, U("")},
                };
                for (const auto& edit : edits) {
                    std::u16string before = e.Text(s);
                    // Keeps the body's last mark out of the range. An insertion right in front of
                    // that mark has end equal to size - 1 and is still made; edits too long for a
                    // short text are left out.
                    if (edit.end >= before.size())
                        continue;
                    bool rebuilt = false;
                    int32_t delta = 0;
                    ASSERT_EQ(e.Change([&] {
                        return e.part.ReplaceText(s, edit.start, edit.end,
                                                  reinterpret_cast<const uint16_t*>(edit.inserted.data()),
                                                  uint32_t(edit.inserted.size()), &rebuilt, &delta);
                    }),
                              kQelOk);
                    ++changes;
                    std::u16string expected = before;
                    uint32_t start = edit.start, end = edit.end;
                    // True if offset p lies between the two halves of a surrogate pair. This is
                    // the rule for pairs written a second time, independent of the part's own
                    // code.
                    auto splits = [&](uint32_t p) {
                        return p > 0 && p < before.size() && before[p - 1] >= 0xD800 && before[p - 1] <= 0xDBFF &&
                               before[p] >= 0xDC00 && before[p] <= 0xDFFF;
                    };
                    // A deletion grows to take whole pairs: with a pair at 4 and 5, deleting 5 to
                    // 6 removes 4 to 6. An insertion between the halves moves in front of the pair
                    // instead.
                    if (edit.inserted.empty()) {
                        if (splits(start))
                            --start;
                        if (splits(end))
                            ++end;
                        expected.erase(start, end - start);
                    } else {
                        if (splits(start))
                            --start;
                        expected.insert(start, edit.inserted);
                    }
                    EXPECT_EQ(Hex(e.Text(s)), Hex(expected));
                    EXPECT_EQ(delta, int32_t(expected.size()) - int32_t(before.size()));
                }
            }
            // Every paragraph one level deeper and back.
            for (SlideShape* s : e.TextShapes()) {
                const uint32_t length = uint32_t(e.Text(s).size());
                if (!length)
                    continue;
                // The levels on the way are not compared, since a paragraph already at 8 cannot go
                // deeper and would come back as 7. What counts is that the XML stays readable and
                // the undo is exact.
                for (int32_t d : {1, -1}) {
                    ASSERT_EQ(e.Change([&] { return e.part.ChangeParagraphLevels(s, 0, length, d); }), kQelOk);
                    ++changes;
                }
            }
            if (!changes)
                continue;
            ++edited;
            // Python runs once per slide, on the sum of all its edits; each single edit was
            // already checked against the expected string above.
            ExpectReadsAsIndexed(e, e.Bytes());
            // Every successful Change was counted, so this many steps back must end at the bytes
            // from before the first.
            for (int i = 0; i < changes; ++i)
                e.Replay(true);
            EXPECT_EQ(e.Bytes(), original) << deck << " " << part;
        }
    }
    // Decks and slides that do not exist are passed over silently. Requiring at least nine edited
    // slides keeps the test from passing on a nearly empty corpus.
    EXPECT_GT(edited, 8);
}

} // namespace

}  // namespace vistrel
