// Editing an open .pptx through the model's IModel face: the selection and its messages, typing and
// deleting, paragraph levels, word boundaries, the command state, undo and redo over whole groups (part
// streams byte for byte), a run killed mid-edit and recovered, hostile parts, and a long random run
// checked against a plain model of the text by save and reopen.
#include "foundation/text/VString.h"
#include "slides/model/PptMessages.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/SlideShape.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/DiskFull.h"
#include "wince/testing/KillSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <set>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace model_edit_test {

namespace {

// Namespace declarations for the root element of the hand-written parts. The text has no leading
// or trailing space, so whoever splices it into a tag puts a space before it and closes the tag
// after it.
const char kNs[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Common stem of the officeDocument relationship types. It ends in a slash, so a short name such
// as "slideLayout" is simply appended to give the full type.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A paragraph: its level (-1: no a:pPr), numbered or not, one run of text ("" for an empty paragraph).
std::string P(const std::string& text, int level = -1, bool numbered = false) {
    // The text goes into the markup as it is, so a caller passing & or < would have to escape it
    // first.
    std::string p = "<a:p>";
    if (level >= 0 || numbered) {
        // The tag is written as an open and close pair even when nothing stands between, so level
        // 7 gives <a:pPr lvl="7"></a:pPr>. The tampering test looks for exactly these bytes; a
        // self-closing tag here would make its search fail.
        p += "<a:pPr" + (level >= 0 ? " lvl=\"" + std::to_string(level) + "\"" : std::string()) + ">";
        if (numbered)
            p += "<a:buFont typeface=\"+mj-lt\"/><a:buAutoNum type=\"arabicPeriod\"/>";
        p += "</a:pPr>";
    }
    // An empty paragraph gets no run at all, only its a:endParaRPr, so the text behind it has no
    // a:t to point into.
    if (!text.empty())
        p += "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>" + text + "</a:t></a:r>";
    return p + "<a:endParaRPr lang=\"en-US\"/></a:p>";
}

// A placeholder shape. An idx of 0 leaves the attribute out, and empty paragraphs leave out the
// whole p:txBody, which is how the layout's shapes are made. Master, layout and slides use the
// same type and idx pairs ("title" without idx, "body" with 1), which is what ties a slide's
// placeholder to its layout's.
std::string Sp(uint32_t id, const char* type, uint32_t idx, const std::string& paragraphs) {
    std::string s = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"S" + std::to_string(id) +
                    "\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type + "\"" +
                    (idx ? " idx=\"" + std::to_string(idx) + "\"" : std::string()) + "/></p:nvPr></p:nvSpPr><p:spPr/>";
    if (!paragraphs.empty())
        s += "<p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs + "</p:txBody>";
    return s + "</p:sp>";
}

// Wraps shapes into a complete part for the given root name. The extra markup goes after p:cSld,
// outside the shape tree; the master uses it for its list of layouts.
std::string Part(const char* root, const std::string& shapes, const std::string& extra = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:") + root + " " + kNs +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld>" + extra + "</p:" + root + ">";
}

// Ids are given by position, starting at rId1, so the order of the pairs matters: the master's
// layout list refers to r:id "rId1" and relies on the layout being the first entry of its
// relationships.
std::string Rels(const std::vector<std::pair<std::string, std::string>>& typeAndTarget) {
    std::string r = "<?xml version=\"1.0\"?><Relationships "
                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int n = 0;
    for (const auto& [type, target] : typeAndTarget)
        r += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"" + kRel + type + "\" Target=\"" + target +
             "\"/>";
    return r + "</Relationships>";
}

// A deck of one master, one layout and the given slide parts (each with its layout relationship).
std::vector<ZipItem> DeckItems(const std::vector<std::string>& slides) {
    std::vector<ZipItem> items;
    std::string overrides;
    // Only the slides and the presentation get their own content type; the master and layout parts
    // fall under the default for the xml extension.
    for (size_t i = 0; i < slides.size(); ++i)
        overrides += "<Override PartName=\"/ppt/slides/slide" + std::to_string(i + 1) +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    items.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>" +
                         overrides + "</Types>"});
    items.push_back({"_rels/.rels", Rels({{"officeDocument", "ppt/presentation.xml"}})});
    // The presentation's relationships use named ids, rIdM for the master and rIdS1, rIdS2 and so
    // on for the slides, so the two kinds can't collide however many slides are given.
    std::string list, presRels = "<Relationship Id=\"rIdM\" Type=\"" + kRel +
                                 "slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>";
    for (size_t i = 0; i < slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // Slide ids start at 256, the lowest the format allows, and follow the slide order: index
        // 0 is 256 and index 1 is 257. Tests that ask the model for slide 256 or title 257 depend
        // on this.
        list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
        presRels +=
            "<Relationship Id=\"rIdS" + n + "\" Type=\"" + kRel + "slide\" Target=\"slides/slide" + n + ".xml\"/>";
        items.push_back({"ppt/slides/slide" + n + ".xml", slides[i]});
        items.push_back(
            {"ppt/slides/_rels/slide" + n + ".xml.rels", Rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})});
    }
    items.push_back({"ppt/presentation.xml",
                     std::string("<?xml version=\"1.0\"?><p:presentation ") + kNs +
                         "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdM\"/></p:sldMasterIdLst>"
                         "<p:sldIdLst>" +
                         list +
                         "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
                         "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
    items.push_back({"ppt/_rels/presentation.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                         presRels + "</Relationships>"});
    items.push_back({"ppt/slideMasters/slideMaster1.xml",
                     Part("sldMaster", Sp(2, "title", 0, P("T")) + Sp(3, "body", 1, P("B")),
                          "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>")});
    items.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     Rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})});
    // The layout's placeholders carry no text body, so text found on a slide can only come from
    // the slide itself or, if inherited, from the master.
    items.push_back({"ppt/slideLayouts/slideLayout1.xml", Part("sldLayout", Sp(2, "title", 0, "") + Sp(3, "body", 1, ""))});
    items.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                     Rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})});
    return items;
}

// Slide 0: title "Ab", body (text object 1) "ab cd" at level 0, "seven" at level 7, "eight" at level 8.
// Slide 1: title "Second", body of three numbered paragraphs.
std::vector<ZipItem> SmallDeck() {
    // The body reads "ab cd\rseven\reight", and the tests' positions count on it: "ab cd" is 0 to
    // 4, its mark 5, "seven" 6 to 10, its mark 11, "eight" 12 to 16. The length is 17, since the
    // last paragraph's closing mark isn't part of the text. Changing a word here shifts the
    // expected ranges and carets below.
    return DeckItems({Part("sld", Sp(2, "title", 0, P("Ab")) +
                                      Sp(3, "body", 1, P("ab cd", 0) + P("seven", 7) + P("eight", 8))),
                      Part("sld", Sp(2, "title", 0, P("Second")) +
                                      Sp(3, "body", 1, P("one", 0, true) + P("two", 0, true) + P("three", 0, true)))});
}

// The model is reference counted, so the smart pointer gives its reference back through Release
// instead of deleting the object.
struct ModelRelease {
    void operator()(DXmlPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using ModelPtr = std::unique_ptr<DXmlPowerPointFile, ModelRelease>;

// Everything the model posts to the views.
struct Posted {
    // One flat record for the three message types the recorder takes apart; fields a type doesn't
    // carry stay 0. For a data change the range holds old start, old end, new start, new end,
    // length difference and flag, in that order. The signed difference is stored unsigned, so one
    // character less reads as uint32_t(-1).
    uint32_t key = 0;
    uint32_t type = 0;
    uint32_t slide = 0, text = 0;
    int32_t kind = 0;
    uint32_t range[6] = {};
    uint32_t show = 0, position = 0;
};

// Copies the values out of a message as it arrives, so the tests compare plain numbers afterwards
// and keep no pointer to the message. A type it doesn't know is still recorded, with its key and
// type only.
class Recorder : public IListener {
public:
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        Posted p;
        p.key = key;
        p.type = message->GetType();
        if (p.type == kPresMessageDataChange) {
            // The cast rests on the type number alone, so each branch must name the message class
            // that belongs to its constant.
            auto* m = static_cast<DPowerPointDataChangeMessage*>(message);
            p.slide = m->slideIndex;
            p.text = m->textObject;
            p.kind = m->changeKind;
            const uint32_t r[6] = {m->oldStart, m->oldEnd, m->newStart, m->newEnd, uint32_t(m->lengthDifference),
                                   m->flag};
            std::copy(r, r + 6, p.range);
        } else if (p.type == kPresMessageSelectionChange) {
            auto* m = static_cast<DSelectionChangeMessage*>(message);
            p.slide = m->firstSlide;
            p.text = m->firstText;
            p.range[0] = m->start;
            p.range[1] = m->end;
        } else if (p.type == kPresMessageCursorChange) {
            auto* m = static_cast<DCursorChangeMessage*>(message);
            p.show = m->show;
            p.slide = m->slide;
            p.text = m->text;
            p.position = m->position;
        }
        posted.push_back(p);
        return kQelOk;
    }
    // Keeps the order of arrival, so a test can check both how many messages of a type came and in
    // what sequence.
    std::vector<Posted> Of(uint32_t type) const {
        std::vector<Posted> out;
        for (const Posted& p : posted)
            if (p.type == type)
                out.push_back(p);
        return out;
    }
    std::vector<Posted> posted;
};

// Widens byte by byte, which is right for ASCII names. The step through uint8_t stops sign
// extension: a byte 0xE9 becomes 0x00E9 and not 0xFFE9.
std::u16string U(const std::string& s) {
    std::u16string out;
    for (char c : s)
        out.push_back(char16_t(uint8_t(c)));
    return out;
}

// For failure messages only: units from 0x80 up print as a question mark, while paragraph marks
// pass through as they are.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// The fixture keeps the package world, the document path and the recorder alive across several
// models, so a test can close or kill one model and open the next on the same file.
class ModelEditTest : public ::testing::Test {
protected:
    ModelEditTest() {
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        // The recorder listens on the extender's map, not on a model's, so it hears whichever
        // model is opened with this extender.
        EXPECT_EQ(ListenerMapAdd(extender.GetListenerMap(), kPresKeyDataChange, &recorder), kQelOk);
        EXPECT_EQ(ListenerMapAdd(extender.GetListenerMap(), kPresKeySelection, &recorder), kQelOk);
    }
    // The recorder has to leave the map here, in the destructor's body: members are destroyed
    // right after it, the recorder first, and the map in the world would be left pointing at a
    // dead listener.
    ~ModelEditTest() override {
        (void)ListenerMapRemove(extender.GetListenerMap(), kPresKeyDataChange, &recorder);
        (void)ListenerMapRemove(extender.GetListenerMap(), kPresKeySelection, &recorder);
    }

    bool SetDocument(const std::string& name) {
        return document.SetPath((u"\\My Documents\\" + U(name)).c_str()) == kQelOk;
    }
    bool Write(const std::vector<ZipItem>& items, const std::string& name = "d.pptx") {
        // The package is closed whether or not the writing worked, so the world doesn't hold it
        // open when a model is opened on the same path.
        const bool ok = world.WritePackage(name, items);
        world.ClosePackage();
        return ok && SetDocument(name);
    }
    bool Copy(const std::string& hostPath, const std::string& name = "d.pptx") {
        const bool ok = world.CopyPackage(hostPath, name);
        world.ClosePackage();
        return ok && SetDocument(name);
    }
    // A failed open is recorded and gives a null pointer, so callers assert the result before
    // using it. The model that failed is released on the way out.
    ModelPtr Open() {
        ModelPtr m(new DXmlPowerPointFile());
        const QelError e = m->OpenWithServices(&document, &extender);
        EXPECT_EQ(e, kQelOk);
        if (e)
            return nullptr;
        return m;
    }

    // A selection inside one text object: a is the anchor and b the active end, and equal values
    // make a caret. Outside typing mode the tests also use this call to end the group that typing
    // has opened, so a Select after a Type is often there for that alone.
    static QelError Select(DXmlPowerPointFile* m, uint16_t slide, uint16_t text, uint32_t a, uint32_t b) {
        const PresSelection s{slide, text, a, slide, text, b};
        return m->SetSelection(&s);
    }
    // Sends one InsertText per unit, as a keyboard would, and stops at the first error. Text
    // before the failing key has already gone in.
    static QelError Type(DXmlPowerPointFile* m, const std::u16string& text) {
        for (char16_t c : text) {
            const uint16_t unit = c;
            if (QelError e = m->InsertText(&unit, 1, 0))
                return e;
        }
        return kQelOk;
    }
    // Failures come back as marker texts such as "<no slide>", so a comparison fails with
    // something readable instead of a crash.
    static std::u16string Text(DXmlPowerPointFile* m, uint16_t slide, uint16_t text) {
        uint32_t id = 0;
        ISlide* s = nullptr;
        if (m->GetSlideId(slide, &id, 0) || m->GetSlide(id, &s))
            return u"<no slide>";
        uint16_t* chars = nullptr;
        uint32_t n = 0;
        const QelError e = text == kPresNotesText ? s->GetNotesText(&chars, &n) : s->GetText(text, &chars, &n);
        s->Release();
        std::u16string out = e ? u"<error>" : std::u16string(chars ? reinterpret_cast<char16_t*>(chars) : u"", n);
        std::free(chars);
        return out;
    }
    // Every entry of the package as the model now holds it (after flushing every edit).
    static std::map<std::string, std::string> Parts(DXmlPowerPointFile* m, const std::vector<std::string>& names) {
        // Edits wait in buffers, so they are flushed before anything is read, and the archive
        // reader must be open for the reads and closed again after them. A part that can't be
        // opened is entered as "<missing>" and so shows up as a difference. The names usually come
        // from the package before editing, so parts an edit creates aren't compared themselves,
        // only the listed parts that refer to them.
        std::map<std::string, std::string> out;
        EXPECT_EQ(m->FlushAll(), kQelOk);
        EXPECT_EQ(m->Cache()->OpenArchiveReader(), kQelOk);
        for (const std::string& name : names) {
            IQelStream* s = nullptr;
            if (m->Cache()->OpenPartForRead(name.c_str(), &s) == kQelOk && s) {
                out[name] = ReadAll(s);
                s->Release();
            } else {
                out[name] = "<missing>";
            }
        }
        m->Cache()->CloseArchiveReader();
        return out;
    }
    // Lists the entries of the package on disk. It opens and closes the reader itself, so tests
    // call it before they open a model on the same file.
    std::vector<std::string> EntryNames(const std::string& name = "d.pptx") {
        std::vector<std::string> names;
        EXPECT_TRUE(world.OpenPackage(name));
        for (int e = unzGoToFirstFile(world.reader); e == UNZ_OK; e = unzGoToNextFile(world.reader)) {
            unz_file_info info;
            char entry[512];
            if (unzGetCurrentFileInfo(world.reader, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) == UNZ_OK)
                names.push_back(entry);
        }
        world.ClosePackage();
        return names;
    }

    // The world must stay declared before the extender, which is only a reference into it.
    PptxWorld world;
    TestModelExtender& extender = world.extender;
    VFile document;
    Recorder recorder;
};

// What the range fields hold when a change covers the whole text object instead of a run of
// characters, as undo and level changes do.
constexpr uint32_t kWhole = 0x7FFF7FFF;

// ---- The Part's edge cases ----

TEST_F(ModelEditTest, TypingInTypingModeIsOneRecordAndOneUndoTakesItAllBack) {
    ASSERT_TRUE(Write(SmallDeck()));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    ASSERT_EQ(Select(m.get(), 0, 1, 2, 2), kQelOk);
    // While typing mode is on, moving the caret doesn't end the group. The same moves outside it
    // would split the typing into several undo steps.
    ASSERT_EQ(m->SetTypingMode(true), kQelOk);
    const uint32_t before = m->Journal()->GetChangeCount();
    ASSERT_EQ(Type(m.get(), u"xyz"), kQelOk);
    for (uint32_t p = 3; p <= 5; ++p) // the caret moves between the keys
        ASSERT_EQ(Select(m.get(), 0, 1, p, p), kQelOk);
    ASSERT_EQ(m->SetTypingMode(false), kQelOk);
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), kQelOk);
    EXPECT_EQ(Text(m.get(), 0, 1), u"abxyz cd\rseven\reight");
    // Three keys and three caret moves add one journal record, which is why the single Undo below
    // takes back all of "xyz".
    EXPECT_EQ(m->Journal()->GetChangeCount(), before + 1);

    recorder.posted.clear();
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_EQ(Text(m.get(), 0, 1), u"ab cd\rseven\reight");
    const auto changes = recorder.Of(kPresMessageDataChange);
    ASSERT_EQ(changes.size(), 1u);
    // An undo posts kind 0, where an edit made directly posts kind 1; all five position fields
    // carry the whole-object value and the flag is 0.
    EXPECT_EQ(changes[0].kind, 0);
    EXPECT_EQ(changes[0].slide, 0u);
    EXPECT_EQ(changes[0].text, 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(changes[0].range[i], kWhole) << i;
    EXPECT_EQ(changes[0].range[5], 0u);
    PresSelection s{};
    ASSERT_EQ(m->GetSelection(&s), kQelOk);
    EXPECT_EQ(s.anchorPosition, 2u); // the selection before the group

    ASSERT_EQ(m->Redo(), kQelOk);
    EXPECT_EQ(Text(m.get(), 0, 1), u"abxyz cd\rseven\reight");
    EXPECT_EQ(m->Undo(), kQelOk);
    EXPECT_EQ(Text(m.get(), 0, 1), u"ab cd\rseven\reight");
}

// One row of the key table. The range is compared with the first five fields of the data change
// message; the flag isn't checked.
struct KeyCase {
    const char* what;
    uint16_t text;
    uint32_t a, b;          // the selection
    std::u16string keys;    // empty: one deletion
    uint32_t flags;         // 1: forward deletion
    std::u16string expected;
    uint32_t range[5];      // old start, old end, new start, new end, length difference
    uint32_t caret;
};

TEST_F(ModelEditTest, KeysAtTheEdgesGiveTheCaretAndRangeTheViewsNeed) {
    // The new start and end are both the caret after the edit. Typing Q over "b" replaces 1 to 2
    // and leaves the caret at 2, with no change in length. Selecting 3 to 6 takes in "cd" and the
    // mark at 5, but the mark stays: the old range shrinks to 3 to 5, one x replaces two
    // characters, the difference is -1 and the caret is 4.
    const KeyCase cases[] = {
        {"typing over one character", 1, 1, 2, u"Q", 0, u"aQ cd\rseven\reight", {1, 2, 2, 2, 0}, 2},
        {"backspace at 0 changes nothing", 1, 0, 0, u"", 0, u"ab cd\rseven\reight", {0, 0, 0, 0, 0}, 0},
        {"backspace joins paragraphs", 1, 6, 6, u"", 0, u"ab cdseven\reight", {5, 6, 5, 5, uint32_t(-1)}, 5},
        {"forward delete before the closing mark does nothing", 1, 17, 17, u"", 1, u"ab cd\rseven\reight",
         {17, 17, 17, 17, 0}, 17},
        {"forward delete", 1, 0, 0, u"", 1, u"b cd\rseven\reight", {0, 1, 0, 0, uint32_t(-1)}, 0},
        {"a control character is refused", 1, 2, 2, u"\x07", 0, u"ab cd\rseven\reight", {2, 2, 2, 2, 0}, 2},
        {"a mark ending the replaced range stays", 1, 3, 6, u"x", 0, u"ab x\rseven\reight", {3, 5, 4, 4, uint32_t(-1)},
         4},
        {"Enter in a title", 0, 1, 1, u"\r", 0, u"A\rb", {1, 1, 2, 2, 1}, 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The deck is written and opened afresh for each row, so no row sees the text or undo
        // history of the one before.
        ASSERT_TRUE(Write(SmallDeck()));
        ModelPtr m = Open();
        ASSERT_TRUE(m);
        ASSERT_EQ(Select(m.get(), 0, c.text, c.a, c.b), kQelOk);
        // Cleared after the selection is set, so the count below holds only what the key itself
        // posts.
        recorder.posted.clear();
        if (c.keys.empty())
            ASSERT_EQ(m->InsertText(nullptr, 0, c.flags), kQelOk);
        else
            ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(c.keys.data()), uint32_t(c.keys.size()), c.flags),
                      kQelOk);
        EXPECT_EQ(Text(m.get(), 0, c.text), c.expected);
        const auto changes = recorder.Of(kPresMessageDataChange);
        // Exactly one message is expected even from keys that change nothing, such as a backspace
        // at 0 or a refused control character; those report an empty range at the caret and a
        // difference of 0.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].kind, 1);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(changes[0].range[i], c.range[i]) << i;
        PresSelection s{};
        ASSERT_EQ(m->GetSelection(&s), kQelOk);
        EXPECT_EQ(s.anchorPosition, c.caret);
        EXPECT_EQ(s.activePosition, c.caret);
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

TEST_F(ModelEditTest, SelectionEndsOnTwoSlidesAreRefused) {
    ASSERT_TRUE(Write(SmallDeck()));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    const PresSelection across{0, 1, 1, 1, 1, 2};
    // The model accepts a selection from slide 0 to slide 1; it is the edit that is refused, with
    // its own error, and neither slide's body may change.
    ASSERT_EQ(m->SetSelection(&across), kQelOk);
    const uint16_t x = u'x';
    EXPECT_EQ(m->InsertText(&x, 1, 0), ssdmErrUnsupportedSelectionType);
    EXPECT_EQ(Text(m.get(), 0, 1), u"ab cd\rseven\reight");
    EXPECT_EQ(Text(m.get(), 1, 1), u"one\rtwo\rthree");
}

TEST_F(ModelEditTest, LevelsRunFromZeroToEight) {
    // The positions fall in the three body paragraphs at levels 0, 7 and 8: the two ends of the
    // scale, where one direction is barred, and a level where both are open.
    struct Case {
        uint32_t position;
        uint32_t level;
        bool demote, promote;
    } cases[] = {{1, 0, true, false}, {7, 7, true, true}, {13, 8, false, true}};
    ASSERT_TRUE(Write(SmallDeck()));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(Select(m.get(), 0, 1, c.position, c.position), kQelOk);
        uint32_t bits = 0;
        // The mask asks for two commands at once: 0x10000000 is demote and 0x08000000 is promote,
        // and a set bit in the answer means the command is available.
        ASSERT_EQ(m->GetCommandState(0x18000000, &bits), kQelOk);
        EXPECT_EQ((bits & 0x10000000) != 0, c.demote);
        EXPECT_EQ((bits & 0x08000000) != 0, c.promote);
    }
    // Demoting at 8 and promoting at 0 change nothing and write no record.
    const uint32_t records = m->Journal()->GetChangeCount();
    ASSERT_EQ(Select(m.get(), 0, 1, 13, 13), kQelOk);
    ASSERT_EQ(m->DemoteParagraph(), kQelOk);
    ASSERT_EQ(Select(m.get(), 0, 1, 1, 1), kQelOk);
    ASSERT_EQ(m->PromoteParagraph(), kQelOk);
    EXPECT_EQ(m->Journal()->GetChangeCount(), records);
    // A demote at 7 gives 8, posts the whole-object range, and undoes.
    ASSERT_EQ(Select(m.get(), 0, 1, 7, 7), kQelOk);
    recorder.posted.clear();
    ASSERT_EQ(m->DemoteParagraph(), kQelOk);
    auto* slide = static_cast<DXmlPowerPointSlide*>(nullptr);
    ISlide* s = nullptr;
    // The slide object is held across the demote and the undo, so the second level query also
    // shows that an object already handed out follows the undo.
    ASSERT_EQ(m->GetSlide(256, &s), kQelOk);
    slide = static_cast<DXmlPowerPointSlide*>(s);
    uint32_t level = 0;
    ASSERT_EQ(slide->GetParagraphLevelAt(1, 7, &level), kQelOk);
    EXPECT_EQ(level, 8u);
    const auto changes = recorder.Of(kPresMessageDataChange);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].range[0], kWhole);
    // A level change is reported as kind 1 like typing, though its range is the whole-object value
    // because no characters move.
    EXPECT_EQ(changes[0].kind, 1);
    ASSERT_EQ(m->Undo(), kQelOk);
    ASSERT_EQ(slide->GetParagraphLevelAt(1, 7, &level), kQelOk);
    EXPECT_EQ(level, 7u);
    s->Release();
}

TEST_F(ModelEditTest, WordBoundaries) {
    ASSERT_TRUE(Write(DeckItems({Part("sld", Sp(2, "title", 0, P("ab cd")))})));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    // In "ab cd", position 0 gives 0 to 2, or 0 to 3 when the blank after the word is skipped too.
    // Position 2, on the blank, also gives 0 to 3. Position 5, the end of the text, gives 3 to 6,
    // one past the length, so the closing mark counts there. The whole slide and the notes simply
    // answer p to p + 1.
    struct Case {
        uint16_t text;
        uint32_t p;
        bool skip;
        uint32_t start, end;
    } cases[] = {{0, 3, false, 3, 5}, {0, 0, true, 0, 3}, {0, 2, false, 0, 3}, {0, 0, false, 0, 2},
                 {0, 5, false, 3, 6}, {kPresWholeSlide, 4, false, 4, 5}, {kPresNotesText, 2, false, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.p);
        // Both start at 99, which no case expects, so an output left unset fails the check.
        uint32_t start = 99, end = 99;
        ASSERT_EQ(m->GetWordBoundaries(0, c.text, c.p, c.skip, &start, &end), kQelOk);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST_F(ModelEditTest, SelectionMessagesAndRefusals) {
    ASSERT_TRUE(Write(SmallDeck()));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    // Out of range: the slide, then the text object; the stored selection stays.
    EXPECT_EQ(Select(m.get(), 2, 0, 0, 0), ssdmErrSelectionOutOfRange);
    EXPECT_EQ(Select(m.get(), 0, 2, 0, 0), ssdmErrSelectionOutOfRange);
    ASSERT_EQ(Select(m.get(), 0, 1, 1, 1), kQelOk);
    recorder.posted.clear();
    ASSERT_EQ(Select(m.get(), 0, 1, 1, 4), kQelOk);
    auto regions = recorder.Of(kPresMessageSelectionChange);
    // Widening a caret to the selection 1 to 4 posts one selection message with both ends and one
    // cursor message that hides the old caret.
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].range[0], 1u);
    EXPECT_EQ(regions[0].range[1], 4u);
    auto carets = recorder.Of(kPresMessageCursorChange);
    ASSERT_EQ(carets.size(), 1u); // hidden at 1, no caret to show afterwards
    EXPECT_EQ(carets[0].show, 0u);
    EXPECT_EQ(carets[0].position, 1u);
    // The slide as a whole may not be edited: notice 11 when asked to tell, typing changes nothing.
    ASSERT_EQ(Select(m.get(), 0, kPresWholeSlide, 0, 0), kQelOk);
    bool editable = true;
    // Switched on just before the question that may show a notice, so the recorded list holds that
    // notice and nothing earlier.
    extender.withResources = true;
    ASSERT_EQ(m->CanEditSelection(&editable, true), kQelOk);
    EXPECT_FALSE(editable);
    EXPECT_EQ(extender.resources.messages, std::vector<uint32_t>{11});
    const uint16_t x = u'x';
    // Typing with the whole slide selected answers success and still does nothing, unlike a
    // selection across two slides, which answers an error.
    EXPECT_EQ(m->InsertText(&x, 1, 0), kQelOk);
    EXPECT_EQ(Text(m.get(), 0, 0), u"Ab");
}

} // namespace

namespace {

// Edits on the first slides of a deck through the IModel face: in each text object a word and markup
// characters typed in the middle, Enter, a backspace across the new mark, a demote where granted, and
// the notes typed into (made on first typing where the slide has none). Answers the edits made.
int EditDeck(DXmlPowerPointFile* m, uint16_t slides) {
    // The callers only need the answer to be above 0. It is a tally of steps and doesn't match the
    // number of undo groups, which UndoAll counts.
    int edits = 0;
    uint16_t count = 0;
    EXPECT_EQ(m->GetSlideCount(&count, 0), kQelOk);
    for (uint16_t slide = 0; slide < std::min(count, slides); ++slide) {
        uint32_t id = 0;
        ISlide* s = nullptr;
        if (m->GetSlideId(slide, &id, 0) || m->GetSlide(id, &s))
            continue;
        uint32_t texts = 0;
        EXPECT_EQ(s->GetTextObjectCount(&texts), kQelOk);
        s->Release();
        // At most four text objects a slide. The slide is fetched again for each one and released
        // before the keys are sent, so no reference is held while the model edits.
        for (uint16_t text = 0; text < std::min<uint32_t>(texts, 4); ++text) {
            uint32_t n = 0;
            if (m->GetSlideId(slide, &id, 0) || m->GetSlide(id, &s))
                break;
            // A null text pointer asks for the length alone; half of it is where the caret goes,
            // so an empty text is edited at 0.
            EXPECT_EQ(s->GetText(text, nullptr, &n), kQelOk);
            s->Release();
            const uint32_t at = n / 2;
            const PresSelection caret{slide, text, at, slide, text, at};
            EXPECT_EQ(m->SetSelection(&caret), kQelOk);
            // The ampersand and the less-than sign must be escaped in the XML, and the tab is a
            // control character that is ordinary text here.
            const std::u16string typed = u"Word &<\t";
            for (char16_t c : typed) {
                const uint16_t unit = c;
                EXPECT_EQ(m->InsertText(&unit, 1, 0), kQelOk);
            }
            const uint16_t mark = 13;
            // Enter, backspace and Enter again: the backspace joins the paragraphs just split, and
            // the second Enter leaves one new mark. The demote that follows then acts on the
            // paragraph after it.
            EXPECT_EQ(m->InsertText(&mark, 1, 0), kQelOk);
            EXPECT_EQ(m->InsertText(nullptr, 0, 0), kQelOk);
            EXPECT_EQ(m->InsertText(&mark, 1, 0), kQelOk);
            // Demote is only sent when the command state grants it, because a paragraph already at
            // the deepest level would add nothing.
            uint32_t bits = 0;
            EXPECT_EQ(m->GetCommandState(0x10000000, &bits), kQelOk);
            if (bits)
                EXPECT_EQ(m->DemoteParagraph(), kQelOk);
            edits += 4;
        }
        const PresSelection notes{slide, kPresNotesText, 0, slide, kPresNotesText, 0};
        EXPECT_EQ(m->SetSelection(&notes), kQelOk);
        // The four units go in with a single call here, where the text objects above get them one
        // at a time.
        const uint16_t note[] = {u'N', u'o', u't', u'e'};
        EXPECT_EQ(m->InsertText(note, 4, 0), kQelOk);
        ++edits;
    }
    return edits;
}

// Undoes until the command state no longer offers it and answers how many groups that took. The
// limit of 1000 ends the loop if the bit never clears, so a fault shows as a wrong count and not
// as a hang.
uint32_t UndoAll(DXmlPowerPointFile* m) {
    uint32_t groups = 0;
    for (;;) {
        uint32_t bits = 0;
        EXPECT_EQ(m->GetCommandState(0x80000000, &bits), kQelOk);
        if (!bits || groups > 1000)
            return groups;
        EXPECT_EQ(m->Undo(), kQelOk);
        ++groups;
    }
}

// The same loop for redo, whose bit is 0x40000000. After UndoAll it must give the same count,
// provided nothing was edited in between.
uint32_t RedoAll(DXmlPowerPointFile* m) {
    uint32_t groups = 0;
    for (;;) {
        uint32_t bits = 0;
        EXPECT_EQ(m->GetCommandState(0x40000000, &bits), kQelOk);
        if (!bits || groups > 1000)
            return groups;
        EXPECT_EQ(m->Redo(), kQelOk);
        ++groups;
    }
}

} // namespace

TEST_F(ModelEditTest, UndoingEverythingGivesEveryPartBackByteForByteAndRedoTheEdits) {
    const std::string folder = CorpusPath("ooxml/pptx");
    std::vector<std::string> decks;
    // The sample decks are used when the corpus folder is there. The empty name added after them
    // stands for the small deck, so the test has at least one deck to run on.
    if (!folder.empty() && std::filesystem::exists(folder))
        for (const char* deck : {"sample.pptx", "SampleShow.pptx", "layouts.pptx", "WithMaster.pptx",
                                 "highlight-test-case.pptx", "keyframes.pptx", "table_test.pptx", "bar-chart.pptx",
                                 "with_japanese.pptx", "themes.pptx"})
            if (std::filesystem::exists(folder + "/" + deck))
                decks.push_back(folder + "/" + deck);
    decks.push_back(""); // the small deck written here
    for (const std::string& deck : decks) {
        SCOPED_TRACE(deck);
        ASSERT_TRUE(deck.empty() ? Write(SmallDeck()) : Copy(deck));
        // Read before the model edits anything, so all the snapshots below cover the same set of
        // parts and can be compared entry by entry.
        const std::vector<std::string> names = EntryNames();
        ModelPtr m = Open();
        ASSERT_TRUE(m);
        const auto opened = Parts(m.get(), names);
        ASSERT_GT(EditDeck(m.get(), 2), 0);
        const auto edited = Parts(m.get(), names);
        EXPECT_NE(edited, opened);
        const uint32_t groups = UndoAll(m.get());
        EXPECT_GT(groups, 0u);
        // Taking this snapshot flushes the undone state to the parts, and the redo that follows
        // must still work: flushing may not throw away what can be redone.
        const auto undone = Parts(m.get(), names);
        for (const auto& [name, bytes] : opened)
            EXPECT_EQ(undone.at(name), bytes) << name;
        // Redo must take as many steps as undo did, or groups were merged, split or lost on the
        // way.
        EXPECT_EQ(RedoAll(m.get()), groups);
        const auto redone = Parts(m.get(), names);
        for (const auto& [name, bytes] : edited)
            EXPECT_EQ(redone.at(name), bytes) << name;
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

TEST_F(ModelEditTest, AnEditAfterAnUndoDropsRedoInEveryPart) {
    ASSERT_TRUE(Write(SmallDeck()));
    const std::vector<std::string> names = EntryNames();
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    // Three groups are set up in turn: "A" in the body, "N" in the notes, which is undone, and
    // later "B", typed in front of "A". The result is "BAab cd", with the notes gone for good.
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), kQelOk);
    ASSERT_EQ(Type(m.get(), u"A"), kQelOk);
    ASSERT_EQ(Select(m.get(), 0, kPresNotesText, 0, 0), kQelOk);
    ASSERT_EQ(Type(m.get(), u"N"), kQelOk); // makes the notes: content types, relationships, new parts
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), kQelOk);
    ASSERT_EQ(m->Undo(), kQelOk);
    const auto afterUndo = Parts(m.get(), names);
    uint32_t bits = 0;
    // Two bits are asked for together: undo is still there for "A", and redo for the notes just
    // taken back.
    ASSERT_EQ(m->GetCommandState(0xC0000000, &bits), kQelOk);
    EXPECT_EQ(bits, 0xC0000000u);
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), kQelOk);
    // This listener goes on the model's own map, where the change signals for the parts are sent.
    // It is a local object, so it is taken off again right after the one key it watches.
    struct Types : IListener {
        QelError ReceiveMessage(uint32_t, IMessage* message) override {
            seen.push_back(message->GetType());
            return kQelOk;
        }
        std::vector<uint32_t> seen;
    } types;
    ASSERT_EQ(ListenerMapAdd(m->GetListenerMap(), kPresKeyModelChange, &types), kQelOk);
    ASSERT_EQ(Type(m.get(), u"B"), kQelOk);
    ASSERT_EQ(ListenerMapRemove(m->GetListenerMap(), kPresKeyModelChange, &types), kQelOk);
    // The parts drop what could have been redone before they start the new record.
    ASSERT_GE(types.seen.size(), 2u);
    EXPECT_EQ(types.seen[0], kModelChangeDiscardRedo);
    EXPECT_EQ(types.seen[1], kModelChangeStart);
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), kQelOk);
    bits = 0;
    ASSERT_EQ(m->GetCommandState(0xC0000000, &bits), kQelOk);
    // With the redo steps dropped, only the undo bit is left.
    EXPECT_EQ(bits, 0x80000000u);
    EXPECT_EQ(m->Redo(), kQelOk); // nothing to redo: nothing changes
    EXPECT_EQ(Text(m.get(), 0, 1), u"BAab cd\rseven\reight");
    EXPECT_EQ(Text(m.get(), 0, kPresNotesText), u"");
    // Undoing the new edit and the first one gives the opened bytes back; the dropped notes never return.
    ASSERT_EQ(UndoAll(m.get()), 2u);
    EXPECT_EQ(Text(m.get(), 0, 1), u"ab cd\rseven\reight");
    EXPECT_EQ(RedoAll(m.get()), 2u);
    EXPECT_EQ(Text(m.get(), 0, 1), u"BAab cd\rseven\reight");
    EXPECT_EQ(Text(m.get(), 0, kPresNotesText), u"");
    (void)afterUndo;
}

TEST_F(ModelEditTest, NotesAreMadeOnFirstTypingAndGoWithUndo) {
    ASSERT_TRUE(Write(SmallDeck()));
    const std::vector<std::string> names = EntryNames();
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    const auto opened = Parts(m.get(), names);
    ASSERT_EQ(Select(m.get(), 1, kPresNotesText, 0, 0), kQelOk);
    ASSERT_EQ(Type(m.get(), u"Say\rhi"), kQelOk);
    EXPECT_EQ(Text(m.get(), 1, kPresNotesText), u"Say\rhi");
    ASSERT_EQ(Select(m.get(), 1, 0, 0, 0), kQelOk);
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_EQ(Text(m.get(), 1, kPresNotesText), u"");
    // The parts that existed at the start, content types and slide relationships among them, must
    // be byte for byte what they were, so no mention of the notes may stay behind.
    EXPECT_EQ(Parts(m.get(), names), opened);
    ASSERT_EQ(m->Redo(), kQelOk);
    EXPECT_EQ(Text(m.get(), 1, kPresNotesText), u"Say\rhi");
}

TEST_F(ModelEditTest, ARunKilledMidEditIsRecoveredToItsLastEndedGroup) {
    // The same edits are killed in two states, before and after the part buffers are written back,
    // and recovery must give the same text for both.
    struct Case {
        const char* what;
        bool flushParts; // the part buffers written back before the kill
    } cases[] = {{"buffers unwritten", false}, {"buffers written", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The work folder is emptied for each case, so recovery can't pick up files left by the
        // case before.
        std::filesystem::remove_all(world.device.HostPath("/Temp"));
        std::filesystem::create_directories(world.device.HostPath("/Temp"));
        ASSERT_TRUE(Write(SmallDeck()));
        uint32_t size = 0;
        ASSERT_EQ(document.Open(kVFileReadOnly), kQelOk);
        ASSERT_EQ(document.GetSize(&size), kQelOk);
        ASSERT_EQ(document.Close(), kQelOk);
        // The edits run in a child process so that it can be killed for real. The codes 2 to 5
        // tell which step failed, and 6 would mean the kill didn't take. The one good outcome is
        // 128 + SIGKILL.
        const int code = RunInChild([&] {
            ModelPtr m(new DXmlPowerPointFile());
            if (m->OpenWithServices(&document, &extender))
                EndChild(2);
            // The Select after each Type ends its group. Only ended groups are expected back, so
            // without the last Select in this line "Hello" would be lost as well.
            if (Select(m.get(), 0, 1, 0, 0) || Type(m.get(), u"Hello") || Select(m.get(), 1, 0, 0, 0))
                EndChild(3);
            if (Select(m.get(), 1, kPresNotesText, 0, 0) || Type(m.get(), u"Notes") || Select(m.get(), 0, 0, 2, 2))
                EndChild(4);
            // The last group ("gone") is still open when the process dies.
            if (Type(m.get(), u" kept") || Select(m.get(), 0, 1, 7, 7) || m->DemoteParagraph() ||
                Select(m.get(), 0, 0, 0, 0) || Type(m.get(), u"gone"))
                EndChild(5);
            if (c.flushParts) {
                for (DXmlPowerPointSlide* s : m->SlideCache())
                    (void)s->Flush();
            }
            // SIGKILL can't be caught, so no destructor runs and nothing is tidied up: the next
            // open finds the work files just as they stood.
            raise(SIGKILL);
            EndChild(6);
        });
        ASSERT_EQ(code, 128 + SIGKILL) << "child " << code;
        // The prepared answer to the question recovery puts to the user.
        extender.resources.answers = {1};
        extender.resources.messages.clear();
        ModelPtr m(new DXmlPowerPointFile());
        // The pair that names the earlier run is built by hand: 1 and the size of the package,
        // read before the child started. The later tests get such a pair from GetTempId.
        const uint32_t ids[2] = {1, size};
        bool handled = false;
        ASSERT_EQ(m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled), kQelOk);
        EXPECT_EQ(m->OpenedMode(), kOpenRecover);
        EXPECT_EQ(Text(m.get(), 0, 1), u"Helloab cd\rseven\reight");
        EXPECT_EQ(Text(m.get(), 1, kPresNotesText), u"Notes");
        // " kept" was typed at 2, the end of the title, and its group was ended, so it is back.
        // "gone" isn't, because the run died with that group open.
        EXPECT_EQ(Text(m.get(), 0, 0), u"Ab kept");
        auto* slide = static_cast<DXmlPowerPointSlide*>(nullptr);
        ISlide* s = nullptr;
        ASSERT_EQ(m->GetSlide(256, &s), kQelOk);
        slide = static_cast<DXmlPowerPointSlide*>(s);
        uint32_t level = 0;
        ASSERT_EQ(slide->GetParagraphLevelAt(1, 7, &level), kQelOk);
        EXPECT_EQ(level, 1u); // "Helloab cd" was demoted from 0
        s->Release();
        // What came back undoes like any other edit.
        ASSERT_EQ(UndoAll(m.get()), 4u);
        EXPECT_EQ(Text(m.get(), 0, 0), u"Ab");
        EXPECT_EQ(Text(m.get(), 0, 1), u"ab cd\rseven\reight");
        EXPECT_EQ(Text(m.get(), 1, kPresNotesText), u"");
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

// A key typed with only so much room left goes in whole, or is refused with the storage's error and
// taken back: either way the slide shows what the work files hold, so a restore after the program is
// killed (the bytes the disk refused never written) brings back exactly what was shown.
TEST_F(ModelEditTest, AKeyTheStorageRefusesIsTakenBackAndARestoreMatchesTheScreen) {
    // Gives the disk its space back on any way out of the test, a failed assertion included, so
    // later tests don't run on a full disk.
    struct Lift {
        ~Lift() { WinceInjectDiskFull(kWinceDiskUnlimited); }
    } lift;
    // Both flags must be set by the end, which shows that the amounts of room tried really cover
    // keys that fit and keys that are refused.
    bool refused = false, kept = false;
    for (uint64_t room : {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 128, 192, 256, 512, 4096}) {
        SCOPED_TRACE(testing::Message() << room << " bytes of room");
        std::filesystem::remove_all(world.device.HostPath("/Temp"));
        std::filesystem::create_directories(world.device.HostPath("/Temp"));
        ASSERT_TRUE(Write(SmallDeck()));
        uint32_t ids[2] = {};
        std::u16string shown;
        {
            ModelPtr m = Open();
            ASSERT_TRUE(m);
            ASSERT_EQ(Select(m.get(), 0, 0, 0, 0), kQelOk);
            ASSERT_EQ(Type(m.get(), u"A"), kQelOk);
            bool modified = false;
            ASSERT_EQ(m->IsModified(&modified), kQelOk); // ends the change, as the toolbar's question does
            WinceInjectDiskFull(room);
            QelError e = Type(m.get(), u"Z");
            // A key can be accepted and its change still fail when it is closed, so IsModified is
            // asked once more; either call may bring the storage's error.
            if (e == kQelOk)
                e = m->IsModified(&modified);
            EXPECT_TRUE(e == kQelOk || extender.IsStorageFullError(e)) << std::hex << e;
            (e == kQelOk ? kept : refused) = true;
            shown = Text(m.get(), 0, 0);
            // "A" left the caret at 1, so an accepted Z gives "AZAb". A refused one leaves "AAb",
            // with no half of the key showing.
            EXPECT_EQ(shown, e == kQelOk ? u"AZAb" : u"AAb");
            ASSERT_EQ(m->GetTempId(ids), kQelOk);
            // The model goes as a killed program's does, with the disk still full.
            WinceInjectDiskFull(0);
        }
        // The space returns only after the first model is gone, so nothing it still held could
        // reach the work files. The restore then runs without a limit.
        WinceInjectDiskFull(kWinceDiskUnlimited);
        extender.resources.answers = {1};
        ModelPtr m(new DXmlPowerPointFile());
        bool handled = false;
        ASSERT_EQ(m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled), kQelOk);
        EXPECT_EQ(Text(m.get(), 0, 0), shown);
        ASSERT_EQ(m->Close(), kQelOk);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(kept);
}

// A run saves in the middle of its edits and is killed later: the slide's part is open across the save,
// the notes' part is made after it.
class KilledAfterASaveTest : public ModelEditTest {
protected:
    void KillARunAfterASave() {
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(temp);
        ASSERT_TRUE(Write(SmallDeck()));
        // Kept outside the work folder, which is emptied before each run and later checked for
        // leftovers.
        const std::string idsPath = world.device.HostPath("/ids.txt");
        const int code = RunInChild([&] {
            ModelPtr m(new DXmlPowerPointFile());
            if (m->OpenWithServices(&document, &extender))
                EndChild(2);
            // The Select ends the "Saved " group before the save, so that text belongs to the
            // package and not to the work done after it.
            if (Select(m.get(), 0, 1, 0, 0) || Type(m.get(), u"Saved ") || Select(m.get(), 0, 0, 0, 0))
                EndChild(3);
            if (m->Save())
                EndChild(4);
            uint32_t mine[2] = {};
            (void)m->GetTempId(mine);
            // The child's memory is gone once it is killed, so the pair that names its run goes to
            // the parent through a file, written before the kill.
            WriteHostFile(idsPath, std::to_string(mine[0]) + " " + std::to_string(mine[1]));
            // "Then " goes into the title, where the caret was left; "More " lands in front of
            // "Saved " in the body; the notes of the other slide come last. The final Select ends
            // the notes' group, so all three are complete when the process dies.
            if (Type(m.get(), u"Then ") || Select(m.get(), 0, 1, 0, 0) || Type(m.get(), u"More ") ||
                Select(m.get(), 1, kPresNotesText, 0, 0) || Type(m.get(), u"Notes") ||
                Select(m.get(), 1, 0, 0, 0))
                EndChild(5);
            raise(SIGKILL);
            EndChild(6);
        });
        ASSERT_EQ(code, 128 + SIGKILL) << "child " << code;
        std::string line;
        ASSERT_TRUE(ReadHostFile(idsPath, line));
        ASSERT_EQ(std::sscanf(line.c_str(), "%u %u", &ids[0], &ids[1]), 2);
    }
    // Opens from the killed run's pair with the answer prepared. Exactly one message, number 8,
    // may be shown, and the mode must say that work was recovered.
    ModelPtr Recover() {
        extender.resources.answers = {1};
        extender.resources.messages.clear();
        ModelPtr m(new DXmlPowerPointFile());
        bool handled = false;
        EXPECT_EQ(m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled), kQelOk);
        EXPECT_EQ(extender.resources.messages, std::vector<uint32_t>{8});
        EXPECT_EQ(m->OpenedMode(), kOpenRecover);
        return m;
    }
    // Both sides of the save, once each.
    void ExpectEveryGroup(DXmlPowerPointFile* m) {
        EXPECT_EQ(Text(m, 0, 0), u"Then Ab");
        EXPECT_EQ(Text(m, 0, 1), u"More Saved ab cd\rseven\reight");
        EXPECT_EQ(Text(m, 1, kPresNotesText), u"Notes");
    }
    // Sorted because a directory listing has no fixed order, which would make the comparison
    // depend on the host.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> left;
        for (const auto& f : std::filesystem::directory_iterator(temp))
            left.push_back(f.path().filename().string());
        std::sort(left.begin(), left.end());
        return left;
    }

    // Set from the base class's world, which is already built when this member is initialised.
    const std::string temp = world.device.HostPath("/Temp");
    uint32_t ids[2] = {};
};

// The restore starts from the saved package and brings back every group after the save once, the restored
// deck saves, and nothing of the earlier run stays in the work folder once it is closed.
TEST_F(KilledAfterASaveTest, TheRestoreHasEveryGroupSinceTheSaveAndLeavesNoWorkFile) {
    KillARunAfterASave();
    {
        // The inner block ends the restored model before the work folder is looked at.
        ModelPtr m = Recover();
        ExpectEveryGroup(m.get());
        // Only what came after the save can be undone.
        EXPECT_EQ(UndoAll(m.get()), 3u);
        EXPECT_EQ(Text(m.get(), 0, 1), u"Saved ab cd\rseven\reight");
        // Redone before saving, so the saved deck holds all of the recovered work; the plain open
        // at the end then reads it from the package alone.
        ASSERT_EQ(RedoAll(m.get()), 3u);
        ASSERT_EQ(m->Save(), kQelOk);
        ASSERT_EQ(m->Close(), kQelOk);
    }
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    ModelPtr m = Open();
    ExpectEveryGroup(m.get());
    ASSERT_EQ(m->Close(), kQelOk);
}

// The restore itself killed at any write: the next one still has every group.
TEST_F(KilledAfterASaveTest, ARestoreKilledAtAnyWriteLeavesTheWholeWorkToTheNextOne) {
    KillARunAfterASave();
    // The first function is the restore that gets killed, the second the check made after each
    // run. The restore answers 3 when the open fails and 0 when it works, so a true failure can't
    // be mistaken for a kill.
    const int last = KillAtEveryFewWrites(
        temp,
        [&] {
            extender.resources.answers = {1};
            ModelPtr m(new DXmlPowerPointFile());
            bool handled = false;
            return m->OpenFromSavedStateWithServices(&document, &extender, ids, nullptr, &handled) ? 3 : 0;
        },
        [&](unsigned n, int status) {
            SCOPED_TRACE(testing::Message() << "restore killed at write " << n);
            // 0 means the restore finished before the chosen write and 42 that it was stopped
            // there; any other status is a failure of the restore itself.
            EXPECT_TRUE(status == 0 || status == 42) << "child failed with " << status;
            ModelPtr m = Recover();
            ExpectEveryGroup(m.get());
            // A failed expectation doesn't leave the function, so HasFailure is asked as well and
            // the answer is false after any failure so far.
            return m->Close() == kQelOk && !testing::Test::HasFailure();
        });
    EXPECT_EQ(last, 0);
}

namespace {

// Reads from the start in chunks; count goes in as the room and comes out as the bytes read, with
// 0 at the end. The buffer's position has moved afterwards, so a caller that edits must seek
// again.
std::string BufferBytes(XmlEditBuffer* buffer) {
    std::string out;
    EXPECT_EQ(buffer->Seek(0, 0), kQelOk);
    char chunk[4096];
    for (;;) {
        uint32_t count = sizeof chunk;
        if (buffer->Read(chunk, &count) != kQelOk || count == 0)
            break;
        out.append(chunk, count);
    }
    return out;
}

// Overwrites bytes of the part behind the index's back (same length, so no stored position moves).
void Tamper(XmlEditBuffer* buffer, const std::string& from, const std::string& to) {
    // Equal lengths are what keep the stored positions valid: only the markup's meaning changes,
    // not where anything stands.
    ASSERT_EQ(from.size(), to.size());
    const std::string bytes = BufferBytes(buffer);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(buffer->Seek(0, int64_t(at)), kQelOk);
    ASSERT_EQ(buffer->Delete(uint32_t(from.size())), kQelOk);
    ASSERT_EQ(buffer->Insert(uint32_t(to.size()), to.data()), kQelOk);
}

} // namespace

TEST_F(ModelEditTest, MarkupThatDisagreesWithTheIndexIsAnErrorAndUndoRestoresTheBytes) {
    // In the last two rows ">seven<" becomes ">s&lt;<": still seven bytes, but the text now
    // decodes to two characters where the index has five. An offset of 4 or 5 in that run, sound
    // by the index, then lies beyond the real text.
    struct Case {
        const char* what;
        std::string from, to;  // the tampering
        uint32_t a, b;         // the selection in the body
        std::u16string keys;   // empty: demote
        bool repaired;         // the edit reads the paragraph again and writes a sound one instead
    } cases[] = {
        {"a recorded a:pPr is gone", "<a:pPr lvl=\"7\"></a:pPr>", "<a:xPr lvl=\"7\"></a:xPr>", 7, 7, u"", true},
        {"an offset past an a:t", ">seven<", ">s&lt;<", 10, 10, u"x", false},
        {"deleting past an a:t", ">seven<", ">s&lt;<", 7, 11, u"", false},
    };
    // Any of these markup errors is accepted for the rows that aren't repaired, since which check
    // meets the mismatch first isn't the point.
    const std::set<QelError> expected = {ssdmErrXmlOffsetBeyondText, ssdmErrXmlNotRunProperties,
                                         ssdmErrXmlNotParagraphProperties, ssdmErrXmlParagraphOutOfRange};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Write(SmallDeck()));
        ModelPtr m = Open();
        ASSERT_TRUE(m);
        ASSERT_EQ(Select(m.get(), 0, 1, c.a, c.b), kQelOk);
        ISlide* s = nullptr;
        ASSERT_EQ(m->GetSlide(256, &s), kQelOk);
        XmlEditBuffer* buffer = static_cast<DXmlPowerPointSlide*>(s)->SlidePart()->Buffer();
        ASSERT_NE(buffer, nullptr);
        // A first, good edit in the same slide part, so the failing one has bytes to undo around it.
        ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), kQelOk);
        // The "Z" at 0 moves all later text up by one, which is why the level is read at 8 and the
        // row's selection is set at a + 1 and b + 1.
        ASSERT_EQ(Type(m.get(), u"Z"), kQelOk);
        // The index is read before the tampering.
        uint32_t level = 0;
        ASSERT_EQ(static_cast<DXmlPowerPointSlide*>(s)->GetParagraphLevelAt(1, 8, &level), kQelOk);
        ASSERT_EQ(level, 7u);
        // A failed assertion inside a helper only leaves the helper, so this wrapper is needed to
        // stop the test as well.
        ASSERT_NO_FATAL_FAILURE(Tamper(buffer, c.from, c.to));
        // Taken after the tampering, so undo is held to the altered bytes, with "Z" still in them,
        // and not to the deck as written.
        const std::string good = BufferBytes(buffer);
        ASSERT_EQ(Select(m.get(), 0, 1, c.a + 1, c.b + 1), kQelOk);
        QelError e = kQelOk;
        // The row picks the edit: no keys and a caret means demote, no keys and a range means
        // delete, and anything else is typed.
        if (c.keys.empty() && c.a == c.b)
            e = m->DemoteParagraph();
        else if (c.keys.empty())
            e = m->InsertText(nullptr, 0, 0);
        else
            e = m->InsertText(reinterpret_cast<const uint16_t*>(c.keys.data()), uint32_t(c.keys.size()), 0);
        if (c.repaired) {
            EXPECT_EQ(e, kQelOk);
            const std::string repaired = BufferBytes(buffer);
            // The level recorded as 7 is raised to 8 and written as a new a:pPr at the head of the
            // paragraph, while the element it doesn't recognise is kept behind it.
            EXPECT_NE(repaired.find("<a:p><a:pPr lvl=\"8\" /><a:xPr lvl=\"7\"></a:xPr>"), std::string::npos) << repaired;
        } else {
            EXPECT_TRUE(expected.count(e)) << std::hex << e;
        }
        // The failed edit must leave a step of its own to undo. If it left none, this call would
        // take back the "Z" instead and the comparison would fail.
        ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_EQ(BufferBytes(buffer), good);
        s->Release();
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

// A long run of random keys in the body of the first slide, with undo and redo, against a plain model
// of the expected text; every 200 edits the deck is saved, closed and opened again.
TEST_F(ModelEditTest, RandomEditsAgreeWithAPlainModelThroughSavesAndReopens) {
    ASSERT_TRUE(Write(SmallDeck()));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    // A fixed seed, so a failing edit number comes up again on the next run.
    std::mt19937 random(1234);
    // The plain model is a list of texts with an index: undo steps back, redo steps forward, and
    // the first entry is the text as opened.
    std::vector<std::u16string> states = {Text(m.get(), 0, 1)};
    size_t current = 0;
    // A new edit cuts off the states after the current one before it adds its own, just as an edit
    // after an undo drops the redo steps.
    auto push = [&](std::u16string text) {
        states.resize(current + 1);
        states.push_back(std::move(text));
        ++current;
    };
    for (int edit = 1; edit <= 2000; ++edit) {
        std::u16string text = states[current];
        const uint32_t length = uint32_t(text.size());
        // The position runs from 0 to the length inclusive, so edits at the very end come up too.
        const uint32_t p = uint32_t(random() % (length + 1));
        const uint32_t op = random() % 100;
        SCOPED_TRACE(testing::Message() << "edit " << edit << " op " << op << " at " << p);
        // Setting the caret before each operation ends the group of the one before, so one
        // operation is one undo step in both models.
        ASSERT_EQ(Select(m.get(), 0, 1, p, p), kQelOk);
        if (op < 45) {
            const uint16_t c = uint16_t(u'a' + random() % 26);
            ASSERT_EQ(m->InsertText(&c, 1, 0), kQelOk);
            text.insert(text.begin() + p, char16_t(c));
            push(text);
        } else if (op < 55) {
            const uint16_t mark = 13;
            ASSERT_EQ(m->InsertText(&mark, 1, 0), kQelOk);
            text.insert(text.begin() + p, u'\r');
            push(text);
        } else if (op < 70) {
            const bool forward = op >= 63;
            ASSERT_EQ(m->InsertText(nullptr, 0, forward ? 1 : 0), kQelOk);
            // A backspace at 0 or a forward delete at the end pushes no state. The model must then
            // record nothing and also keep its redo steps, or the two would drift apart at the
            // next undo.
            if (!forward && p > 0) {
                text.erase(p - 1, 1);
                push(text);
            } else if (forward && p < length) {
                text.erase(p, 1);
                push(text);
            }
        } else if (op < 80) {
            const uint32_t want = op < 75 ? 0x10000000 : 0x08000000;
            uint32_t bits = 0;
            ASSERT_EQ(m->GetCommandState(want, &bits), kQelOk);
            ASSERT_EQ(want == 0x10000000 ? m->DemoteParagraph() : m->PromoteParagraph(), kQelOk);
            // A level change leaves the text alone but is an undo step, so the same text is pushed
            // again. At the end of the scale, where the bit is clear, nothing is pushed.
            if (bits)
                push(text);
        } else if (op < 92) {
            ASSERT_EQ(m->Undo(), kQelOk);
            // Undo with nothing left answers success and changes nothing, so the index stays at
            // the first state; redo is treated the same way at the last one.
            if (current > 0)
                --current;
        } else {
            ASSERT_EQ(m->Redo(), kQelOk);
            if (current + 1 < states.size())
                ++current;
        }
        ASSERT_EQ(Text(m.get(), 0, 1), states[current]) << Narrow(states[current]);
        if (edit % 200 == 0) {
            ASSERT_EQ(m->Save(), kQelOk);
            ASSERT_EQ(m->Close(), kQelOk);
            m = Open();
            ASSERT_TRUE(m);
            ASSERT_EQ(Text(m.get(), 0, 1), states[current]);
            ASSERT_EQ(Text(m.get(), 0, 0), u"Ab");
            // A reopened deck has no undo history, so the list starts over with the current text
            // as its only state.
            states = {states[current]};
            current = 0;
        }
    }
}

TEST_F(ModelEditTest, TheTitleCacheFollowsTypingUndoAndRedo) {
    ASSERT_TRUE(Write(SmallDeck()));
    ModelPtr m = Open();
    ASSERT_TRUE(m);
    // Asks by slide id, 257 being the second slide, and not through the text object, so it sees
    // what the model keeps as the title.
    auto title = [&]() {
        VString t;
        EXPECT_EQ(m->GetSlideTitle(257, &t), kQelOk);
        std::u16string out;
        for (uint32_t i = 0; i < t.GetLength(); ++i)
            out.push_back(char16_t(t.GetCharAt(i)));
        return out;
    };
    ASSERT_EQ(Select(m.get(), 1, 0, 6, 6), kQelOk);
    ASSERT_EQ(Type(m.get(), u" one"), kQelOk);
    EXPECT_EQ(title(), u"Second one");
    // Ends the typing group and moves the selection into the body, so the title must follow the
    // undo even while another text object is selected.
    ASSERT_EQ(Select(m.get(), 1, 1, 0, 0), kQelOk);
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_EQ(title(), u"Second");
    ASSERT_EQ(m->Redo(), kQelOk);
    EXPECT_EQ(title(), u"Second one");
}

}  // namespace model_edit_test

}  // namespace vistrel
