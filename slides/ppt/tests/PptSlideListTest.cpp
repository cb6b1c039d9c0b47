// The slide list of the .ppt model: new, duplicated, deleted and reordered slides and notes pages made
// for typing, on decks built record by record; each command saved, reopened and read by the independent
// walker, and undone back to the working stream's bytes. Also the queries beside them: word boundaries,
// the command state and a replace-all whose finder finds nothing.
#include "slides/model/PptRecordIO.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptNotesTemplates.h"
#include "slides/ppt/testing/PptDeckBuilder.h"
#include "slides/ppt/testing/PptStructureDump.h"
#include "slides/ppt/testing/PptTestDeck.h"
#include "slides/ppt/testing/PptTextDump.h"

#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/ole/tests/OleTestSupport.h"
#include "foundation/text/VString.h"
#include "slides/model/PptMessages.h"
#include "wince/DiskFull.h"
#include "wince/Paths.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace ppt_slide_list_test {

namespace {

using namespace pptdeck;

// Equal byte strings, or where they first differ.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return ::testing::AssertionFailure() << "sizes " << a.size() << "/" << b.size() << ", first difference at " << i;
}

struct ModelRelease {
    void operator()(DPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using Model = std::unique_ptr<DPowerPointFile, ModelRelease>;

// A master shape with a text box of the given text type and client data, as a master's placeholders are.
std::string MasterPlaceholder(uint32_t id, uint32_t textType) {
    const std::string clientData = Container(0xF011, Rec(0, 3011, U32(textType) + std::string{0, 0, 0, 0}));
    return Shape(1, id, 0xA00, clientData + TextBox(TextHeader(textType) + Chars(u"Master")));
}

std::string SlideTexts(const std::u16string& title, const std::u16string& body) {
    return TextHeader(0) + Chars(title) + TextHeader(1, 1) + Chars(body);
}

struct DeckOptions {
    std::vector<uint32_t> ids{256, 257, 258};
    bool masterProgTags = true;
    int notesOn = -1; // the slide index with a notes page, -1 none
};

Deck MakeDeck(const DeckOptions& o) {
    Deck d;
    const uint32_t colours[8] = {0xFFFFFF, 0, 0x808080, 0, 0xBBE0E3, 0x333399, 0x009999, 0x99CC00};
    // The master: a date placeholder first (not taken for the new slide), then title, body and a second body.
    d.masterBody = Drawing(MasterPlaceholder(0x402, 4) + MasterPlaceholder(0x403, 0) + MasterPlaceholder(0x404, 1) +
                           MasterPlaceholder(0x405, 1),
                           Shape(1, 0x401, 0xC00)) +
                   ColorScheme(colours);
    if (o.masterProgTags)
        d.masterBody += Container(5000, Container(5002, Rec(0, 4026, std::string("_\0_\0_\0P\0P\0T\0001\0000\0", 16))));
    const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E"};
    for (size_t i = 0; i < o.ids.size(); ++i) {
        Slide s;
        s.id = o.ids[i];
        s.listRecords = SlideTexts(std::u16string(u"Title ") + names[i], std::u16string(u"Body ") + names[i]);
        s.containerBody = SlideAtom(0x80000000u, 7);
        if (int(i) == o.notesOn)
            s.notesBody = Drawing(Shape(1, 0x800, 0xA00, TextBox(TextHeader(2) + Chars(u"a note"))));
        d.slides.push_back(s);
    }
    d.documentTail = Rec(0, 1002, ""); // the document's end atom, as every saved deck has
    d.Build();
    return d;
}

// A text object's characters ("<no text>" when the slide has no such object).
std::u16string SlideText(DPowerPointFile* m, uint32_t id, uint32_t object) {
    ISlide* slide = nullptr;
    if (m->GetSlide(id, &slide) != kQelOk)
        return u"<no slide>";
    uint32_t n = 0;
    uint16_t* p = nullptr;
    std::u16string out = u"<no text>";
    if (slide->GetText(object, &p, &n) == kQelOk)
        out.assign(p ? p : reinterpret_cast<const uint16_t*>(u""), p ? p + n : reinterpret_cast<const uint16_t*>(u""));
    std::free(p);
    slide->Release();
    return out;
}

class PptSlideListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
    }
    Model Open(const Deck& d, const char16_t* path = u"\\Docs\\a.ppt") {
        ppt_test::Deck raw;
        raw.document = d.document;
        raw.user = d.user;
        EXPECT_EQ(ppt_test::WriteDeck(device, path, raw), kQelOk);
        return OpenPath(path);
    }
    Model OpenPath(const char16_t* path) {
        Model model;
        EXPECT_EQ(TryOpen(path, &model), kQelOk);
        return model;
    }
    // The model's answer to the deck at path, the model (opened or not) in *model.
    QelError TryOpen(const char16_t* path, Model* model) {
        auto* m = new DPowerPointFile();
        m->UseFixedTempNumber(true);
        model->reset(m);
        documents.emplace_back(new VFile);
        EXPECT_EQ(documents.back()->SetPath(path), kQelOk);
        return m->OpenWithServices(documents.back().get(), &services);
    }
    std::string WorkStream(DPowerPointFile* m) {
        EXPECT_EQ(m->FlushRecordLengths(), kQelOk);
        VFile* f = m->DocumentStream();
        uint32_t size = 0;
        EXPECT_EQ(f->GetSize(&size), kQelOk);
        std::string s(size, '\0');
        EXPECT_EQ(f->SeekTo(0), kQelOk);
        if (size) {
            EXPECT_EQ(f->Read(size, s.data(), nullptr), kQelOk);
        }
        return s;
    }
    static std::vector<uint32_t> Ids(DPowerPointFile* m) {
        std::vector<uint32_t> ids;
        for (const PptSlideEntry& e : m->Structure().slides.entries)
            ids.push_back(e.slideId);
        return ids;
    }
    static std::u16string Text(DPowerPointFile* m, uint32_t id, uint32_t object) { return SlideText(m, id, object); }
    static std::vector<std::u16string> Titles(DPowerPointFile* m) {
        std::vector<std::u16string> titles;
        for (uint32_t id : Ids(m)) {
            VString title;
            EXPECT_EQ(m->GetSlideTitle(id, &title), kQelOk);
            EXPECT_EQ(title.ConvertTo(kVStringUtf16LE), kQelOk);
            titles.emplace_back(reinterpret_cast<const char16_t*>(title.GetWideText()), title.GetLength());
        }
        return titles;
    }
    // Saves a copy under name, checks that it reopens and that the independent walker reads it as the
    // model's structure reader does, and answers the reopened model.
    Model SaveAndReopen(DPowerPointFile* m, const std::string& name) {
        VFile copy;
        EXPECT_EQ(copy.SetPath(WinceDevicePath(device.HostPath("/Docs/" + name)).c_str()), kQelOk);
        EXPECT_EQ(m->SaveCopy(&copy), kQelOk);
        if (PythonImports("olefile")) {
            std::string walked, ours;
            EXPECT_EQ(RunPythonIn(device.HostPath("/Docs"),
                                  {SourceDir() + "/slides/ppt/tests/ppt_walk.py", name}, &walked, false),
                      0);
            EXPECT_EQ(PptDumpFile(device.HostPath("/Docs/" + name).c_str(), name.c_str(), &ours), kQelOk);
            EXPECT_EQ(walked, ours);
        }
        const std::u16string path = WinceDevicePath(device.HostPath("/Docs/" + name));
        auto* again = new DPowerPointFile();
        Model model(again);
        documents.emplace_back(new VFile);
        EXPECT_EQ(documents.back()->SetPath(path.c_str()), kQelOk);
        // A second model of the same process needs work files of its own.
        again->UseFixedTempNumber(false);
        EXPECT_EQ(again->OpenWithServices(documents.back().get(), &services), kQelOk);
        return model;
    }
    // Closes and releases a second model: the models of one process share the platform's listener map,
    // so a reopened copy's slide objects would hear the first model's messages.
    static void Drop(Model* m) {
        EXPECT_EQ((*m)->Close(), kQelOk);
        m->reset();
    }
    // The slide as the slide commands leave it selected: its first text object's start, or the whole slide.
    void Select(DPowerPointFile* m, uint16_t slide) {
        const PresSelection s = m->NormalisedSelection(slide, false);
        ASSERT_EQ(m->SetSelection(&s), kQelOk);
    }
    TestDevice device;
    TestModelExtender services;
    std::vector<std::unique_ptr<VFile>> documents;
};

// ---- A deck without slides ----

// A deck without slides (an empty slides' list, or none at all) opens with one blank slide on its master's
// design, title and body, as other programs show it; until something is typed the session has no change
// and a save writes nothing. Typed into, the slide is saved and the file reads with it, its slides' and
// notes' lists behind the List and HeadersFooters records that follow the masters' list, where PowerPoint
// writes them (LibreOffice reads a slides' list between them as no slide).
TEST_F(PptSlideListTest, ADeckWithoutSlidesShowsOneBlankSlideAndIsWrittenOnlyWhenEdited) {
    // The types of the document container's children in a working stream.
    auto documentChildren = [](const std::string& work, uint32_t at) {
        std::vector<uint16_t> types;
        const uint32_t end = at + 8 + ppt_test::Get32(work, at + 4);
        for (uint32_t p = at + 8; p + 8 <= end; p += 8 + ppt_test::Get32(work, p + 4))
            types.push_back(uint16_t(uint8_t(work[p + 2]) | uint8_t(work[p + 3]) << 8));
        return types;
    };
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "an empty slides' list" : "no slides' list");
        DeckOptions o;
        o.ids.clear();
        Deck d = MakeDeck(o);
        d.slidesList = listed;
        d.afterMasters =
            Container(kPptList, "") + Container(kPptHeadersFooters, Rec(0, 4058, U32(0x00230000)), 3);
        d.Build();
        Model m = Open(d);
        ASSERT_EQ(m->Structure().slides.entries.size(), 1u);
        EXPECT_EQ(Titles(m.get()), std::vector<std::u16string>{u""});
        const uint32_t id = Ids(m.get())[0];
        EXPECT_EQ(Text(m.get(), id, 1), u"");
        bool modified = true;
        ASSERT_EQ(m->IsModified(&modified), kQelOk);
        EXPECT_FALSE(modified);
        std::string file;
        ASSERT_TRUE(ReadHostFile(device.HostPath("/Docs/a.ppt"), file));
        ASSERT_EQ(m->Save(), kQelOk);
        std::string after;
        ASSERT_TRUE(ReadHostFile(device.HostPath("/Docs/a.ppt"), after));
        EXPECT_TRUE(file == after) << "an unedited deck is not written";
        const PresSelection title{0, 0, 0, 0, 0, 0};
        ASSERT_EQ(m->SetSelection(&title), kQelOk);
        ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"Zebrafish"), 9, 0), kQelOk);
        ASSERT_EQ(m->IsModified(&modified), kQelOk);
        EXPECT_TRUE(modified);
        Model again = SaveAndReopen(m.get(), "typed.ppt");
        EXPECT_EQ(Titles(again.get()), std::vector<std::u16string>{u"Zebrafish"});
        EXPECT_EQ(
            documentChildren(WorkStream(again.get()), again->Structure().documentOffset),
            (std::vector<uint16_t>{kPptDocumentAtom, kPptSlideListWithText, kPptList, kPptHeadersFooters,
                                   kPptSlideListWithText, kPptSlideListWithText, 1002}));
        Drop(&again);
    }
}

// A current user that holds only a user name: the deck opens from its newest user edit, and a save
// writes a current user every reader takes, naming the saved edit.
TEST_F(PptSlideListTest, ACurrentUserOfOnlyAUserNameIsWrittenWholeBySave) {
    Deck d = MakeDeck(DeckOptions{});
    d.user = "Jane Doe";
    Model m = Open(d);
    ASSERT_EQ(Titles(m.get()), (std::vector<std::u16string>{u"Title A", u"Title B", u"Title C"}));
    const PresSelection title{1, 0, 0, 1, 0, 0};
    ASSERT_EQ(m->SetSelection(&title), kQelOk);
    ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"New "), 4, 0), kQelOk);
    Model again = SaveAndReopen(m.get(), "named.ppt");
    EXPECT_FALSE(again->Structure().currentUserRebuilt);
    EXPECT_EQ(again->Structure().currentUser.currentEditOffset, again->Structure().edits.front().offset);
    EXPECT_EQ(Titles(again.get()), (std::vector<std::u16string>{u"Title A", u"New Title B", u"Title C"}));
    Drop(&again);
}

// ---- New slide ----

TEST_F(PptSlideListTest, ANewSlideFollowsTheCurrentOneWithEmptyTitleAndBodyAndTheSmallestFreeId) {
    struct Case {
        const char* what;
        std::vector<uint32_t> ids;
        uint16_t after;
        uint32_t newId;
        bool progTags;
    } cases[] = {
        {"ids 256, 257", {256, 257}, 0, 258, true},
        {"a gap is filled", {256, 259, 257}, 2, 258, true},
        {"an id near the masters' range", {0x7FFFFFFE, 256}, 1, 257, false},
        {"at the end of the list", {300, 301}, 1, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeckOptions o;
        o.ids = c.ids;
        o.masterProgTags = c.progTags;
        Model m = Open(MakeDeck(o));
        Select(m.get(), c.after);
        const std::string before = WorkStream(m.get());
        ASSERT_EQ(m->InsertNewSlide(), kQelOk);
        std::vector<uint32_t> expected = c.ids;
        expected.insert(expected.begin() + c.after + 1, c.newId);
        EXPECT_EQ(Ids(m.get()), expected);
        // Its container: slide atom naming the first master, the reduced drawing (group shape, title,
        // body), the master's colour scheme, the ProgTags block when the master has one.
        uint32_t at = 0;
        ASSERT_EQ(m->FindPersistObject(m->Structure().slides.entries[c.after + 1].persistIdRef, &at, nullptr),
                  kQelOk);
        const std::string work = WorkStream(m.get());
        const uint32_t length = ppt_test::Get32(work, at + 4);
        uint32_t sum = 0, shapes = 0;
        bool tags = false;
        for (uint32_t child = at + 8; child < at + 8 + length;) {
            const uint16_t type = uint16_t(ppt_test::Get32(work, child) >> 16);
            const uint32_t childLength = ppt_test::Get32(work, child + 4);
            if (type == 1036)
                for (size_t p = work.find(std::string("\x0f\x00\x04\xf0", 4), child); p < child + childLength;
                     p = work.find(std::string("\x0f\x00\x04\xf0", 4), p + 1))
                    ++shapes;
            tags |= type == 5000;
            sum += 8 + childLength;
            child += 8 + childLength;
        }
        EXPECT_EQ(sum, length);
        EXPECT_EQ(shapes, 3u) << "group shape, title and body";
        EXPECT_EQ(tags, c.progTags);
        EXPECT_EQ(ppt_test::Get32(work, at + 8 + 8 + 12), 0x80000000u);
        ISlide* slide = nullptr;
        ASSERT_EQ(m->GetSlide(c.newId, &slide), kQelOk);
        uint32_t objects = 0, t0 = 9, t1 = 9;
        EXPECT_EQ(slide->GetTextObjectCount(&objects), kQelOk);
        EXPECT_EQ(objects, 2u);
        EXPECT_EQ(slide->GetTextType(0, &t0), kQelOk);
        EXPECT_EQ(slide->GetTextType(1, &t1), kQelOk);
        EXPECT_EQ(t0, 0u);
        EXPECT_EQ(t1, 1u);
        slide->Release();
        PresSelection s{};
        ASSERT_EQ(m->GetSelection(&s), kQelOk);
        EXPECT_EQ(s.anchorSlide, c.after + 1);
        EXPECT_EQ(s.anchorText, 0);
        // Saved and reopened the slide is there with its two empty placeholders.
        Model again = SaveAndReopen(m.get(), "new.ppt");
        EXPECT_EQ(Ids(again.get()), expected);
        EXPECT_EQ(Text(again.get(), c.newId, 0), u"");
        EXPECT_EQ(Text(again.get(), c.newId, 1), u"");
        Drop(&again);
        // One undo takes it all back.
        ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_EQ(Ids(m.get()), c.ids);
        EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

// The new slide's drawing as the slide draws it: placeholder id, outline text index, shape id and anchor of
// each text placeholder, and every shape id.
struct NewSlidePlaceholder {
    uint32_t shapeId, placeholderId, outlineRef;
    int top, left, right, bottom;
};

std::vector<NewSlidePlaceholder> Placeholders(DPowerPointFile* m, uint32_t id, std::vector<uint32_t>* shapeIds) {
    std::vector<NewSlidePlaceholder> found;
    ISlide* slide = nullptr;
    if (m->GetSlide(id, &slide) != kQelOk)
        return found;
    PptRecordingCallback shapes("draw");
    EXPECT_EQ(slide->DrawShapes(&shapes, 0), kQelOk);
    slide->Release();
    std::istringstream in(shapes.lines);
    for (std::string line; std::getline(in, line);) {
        unsigned shapeId = 0, placeholderId = 0, outline = 0;
        int position = 0, size = 0, top = 0, left = 0, right = 0, bottom = 0;
        const size_t at = line.find(" id=");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, " id=%u", &shapeId) == 1)
            shapeIds->push_back(shapeId);
        const size_t ph = line.find(" ph=");
        const size_t ref = line.find(" outline=");
        if (line.rfind("draw placeholder", 0) != 0 || ph == std::string::npos || ref == std::string::npos)
            continue;
        std::sscanf(line.c_str() + ph, " ph=%d/%u/%d anchor=%d,%d,%d,%d", &position, &placeholderId, &size, &top,
                    &left, &right, &bottom);
        std::sscanf(line.c_str() + ref, " outline=%u", &outline);
        found.push_back({shapeId, placeholderId, outline, top, left, right, bottom});
    }
    return found;
}

// A master placeholder with its place on the page.
std::string PlacedMasterPlaceholder(uint32_t id, uint32_t textType, int16_t top, int16_t bottom) {
    const std::string clientData = Container(0xF011, Rec(0, 3011, U32(textType) + std::string{0, 0, 0, 0}));
    return Shape(1, id, 0xA00, clientData + TextBox(TextHeader(textType) + Chars(u"Master")), top, 288, 5472, bottom);
}

// The new slide's body text needs a shape to be seen in: a master without a body placeholder (as the blank
// presentation's) gives the new slide one made from its title, below it, with a shape id of its own; a
// master with a body gives its own.
TEST_F(PptSlideListTest, ANewSlideHasABodyPlaceholderAlsoWhenTheMasterHasNone) {
    struct Case {
        const char* what;
        std::string masterShapes;
        int bodyTop, bodyBottom; // the body's expected top and bottom
    } cases[] = {
        {"title and body", PlacedMasterPlaceholder(0x403, 0, 432, 1152) + PlacedMasterPlaceholder(0x404, 1, 1300, 3900),
         1300, 3900},
        {"a title only", PlacedMasterPlaceholder(0x402, 4, 3900, 4100) + PlacedMasterPlaceholder(0x403, 0, 432, 1152),
         1152 + 4320 / 60, 4320 * 134 / 150},
        {"a title reaching far down", PlacedMasterPlaceholder(0x403, 6, 1342, 3700), 4320 * 7 / 30,
         4320 * 134 / 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeckOptions o;
        o.ids = {256, 257};
        Deck d = MakeDeck(o);
        d.masterBody = Drawing(c.masterShapes, Shape(1, 0x401, 0xC00));
        d.Build();
        Model m = Open(d);
        Select(m.get(), 0);
        ASSERT_EQ(m->InsertNewSlide(), kQelOk);
        const uint32_t id = Ids(m.get())[1];
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass ? "saved and reopened" : "in the working stream");
            Model again = pass ? SaveAndReopen(m.get(), "body.ppt") : nullptr;
            DPowerPointFile* model = pass ? again.get() : m.get();
            std::vector<uint32_t> shapeIds;
            const std::vector<NewSlidePlaceholder> found = Placeholders(model, id, &shapeIds);
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[0].placeholderId, 13u);
            EXPECT_EQ(found[0].outlineRef, 0u);
            EXPECT_EQ(found[1].placeholderId, 14u);
            EXPECT_EQ(found[1].outlineRef, 1u);
            EXPECT_EQ(found[1].top, c.bodyTop);
            EXPECT_EQ(found[1].bottom, c.bodyBottom);
            EXPECT_EQ(found[1].left, 5760 / 20);
            EXPECT_EQ(found[1].right, 5760 * 19 / 20);
            std::vector<uint32_t> sorted = shapeIds;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "shape ids are unique";
            EXPECT_EQ(Text(model, id, 1), u"");
            if (pass)
                Drop(&again);
        }
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

// A title or body of the outline that no shape shows gets, when typed into, a placeholder copied from the
// master (its title, else its body standing in for it) and keeps the key. On a master without any, the text
// is not editable, the key changes nothing, and a slide without a title gets no title of the outline that no
// shape could show.
TEST_F(PptSlideListTest, OutlineTextsWithoutAShapeGetTheMastersPlaceholderOrTakeNoKey) {
    const struct Case {
        const char* what;
        std::string masterShapes;
        bool takes;
        int top; // the made title's top: its source's
    } cases[] = {
        {"the master's title",
         PlacedMasterPlaceholder(0x403, 0, 432, 1152) + PlacedMasterPlaceholder(0x404, 1, 1300, 3900), true,
         432},
        {"the master's body for its title", PlacedMasterPlaceholder(0x404, 1, 1300, 3900), true, 1300},
        {"a master without placeholders", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool titled : {true, false}) {
            SCOPED_TRACE(titled ? "typed into the outline's title"
                                : "a title asked for a slide with only a body");
            DeckOptions o;
            o.ids = {256};
            Deck d = MakeDeck(o);
            d.masterBody = Drawing(c.masterShapes, Shape(1, 0x401, 0xC00));
            // The slide's drawing holds no shape that shows its outline texts.
            d.slides[0].containerBody = SlideAtom(0x80000000u, 7) + Drawing("");
            if (!titled)
                d.slides[0].listRecords = TextHeader(1) + Chars(u"Body A");
            d.Build();
            Model m = Open(d);
            const std::string opened = WorkStream(m.get());
            uint16_t title = 0;
            if (titled) {
                const PresSelection caret{0, 0, 0, 0, 0, 0};
                ASSERT_EQ(m->SetSelection(&caret), kQelOk);
                bool editable = !c.takes;
                ASSERT_EQ(m->CanEditSelection(&editable, false), kQelOk);
                EXPECT_EQ(editable, c.takes);
                ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"Z"), 1, 0), kQelOk);
            } else {
                const QelError e = m->AddTitlePlaceholder(0, &title);
                ASSERT_EQ(e, c.takes ? kQelOk : ssdmErrNoLayoutForNewSlide);
                if (c.takes)
                    ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"Z"), 1, 0), kQelOk);
            }
            if (!c.takes) {
                EXPECT_TRUE(SameBytes(WorkStream(m.get()), opened)) << "nothing changed";
                EXPECT_EQ(Text(m.get(), 256, 0), titled ? u"Title A" : u"Body A");
                ASSERT_EQ(m->Close(), kQelOk);
                continue;
            }
            EXPECT_EQ(Text(m.get(), 256, title), titled ? u"ZTitle A" : u"Z");
            Model again = SaveAndReopen(m.get(), "outline.ppt");
            std::vector<uint32_t> shapeIds;
            const std::vector<NewSlidePlaceholder> found = Placeholders(again.get(), 256, &shapeIds);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].placeholderId, 13u);
            EXPECT_EQ(found[0].outlineRef, titled ? 0u : 1u) << "the title's place among the outline's texts";
            EXPECT_EQ(found[0].top, c.top);
            EXPECT_EQ(Titles(again.get()), std::vector<std::u16string>{titled ? u"ZTitle A" : u"Z"});
            Drop(&again);
            ASSERT_EQ(m->Close(), kQelOk);
        }
    }
}

// ---- Duplicate, delete, reorder ----

TEST_F(PptSlideListTest, DuplicateCopiesTheTextsBehindTheSourceWithoutItsNotes) {
    DeckOptions o;
    o.notesOn = 1;
    Model m = Open(MakeDeck(o));
    Select(m.get(), 1);
    const std::string before = WorkStream(m.get());
    ASSERT_EQ(m->DuplicateSlide(), kQelOk);
    EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 257, 259, 258}));
    EXPECT_EQ(Titles(m.get()), (std::vector<std::u16string>{u"Title A", u"Title B", u"Title B", u"Title C"}));
    EXPECT_EQ(Text(m.get(), 259, 1), u"Body B");
    uint32_t copyAt = 0;
    ASSERT_EQ(m->FindPersistObject(m->Structure().slides.entries[2].persistIdRef, &copyAt, nullptr), kQelOk);
    EXPECT_EQ(ppt_test::Get32(WorkStream(m.get()), copyAt + 32), 0u) << "the copy has no notes";
    Model again = SaveAndReopen(m.get(), "dup.ppt");
    EXPECT_EQ(Titles(again.get()), (std::vector<std::u16string>{u"Title A", u"Title B", u"Title B", u"Title C"}));
    Drop(&again);
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    ASSERT_EQ(m->Redo(), kQelOk);
    EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 257, 259, 258}));
}

TEST_F(PptSlideListTest, DeleteRemovesTheSlidesRunAndItsNotesAtomAndUndoBringsThemBack) {
    struct Case {
        const char* what;
        uint16_t index;
        int notesOn;
        std::vector<std::u16string> titles;
        uint16_t selected;
    } cases[] = {
        {"middle slide", 1, -1, {u"Title A", u"Title C"}, 1},
        {"slide with notes", 0, 0, {u"Title B", u"Title C"}, 0},
        {"last slide", 2, -1, {u"Title A", u"Title B"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeckOptions o;
        o.notesOn = c.notesOn;
        Model m = Open(MakeDeck(o));
        Select(m.get(), c.index);
        const size_t notes = m->Structure().notes.entries.size();
        const std::string before = WorkStream(m.get());
        ASSERT_EQ(m->DeleteSlide(), kQelOk);
        EXPECT_EQ(Titles(m.get()), c.titles);
        EXPECT_EQ(m->Structure().notes.entries.size(), notes - (c.notesOn >= 0 ? 1 : 0));
        PresSelection s{};
        ASSERT_EQ(m->GetSelection(&s), kQelOk);
        EXPECT_EQ(s.anchorSlide, c.selected);
        Model again = SaveAndReopen(m.get(), "del.ppt");
        EXPECT_EQ(Titles(again.get()), c.titles);
        Drop(&again);
        ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_EQ(Titles(m.get()), (std::vector<std::u16string>{u"Title A", u"Title B", u"Title C"}));
        EXPECT_EQ(m->Structure().notes.entries.size(), notes);
        EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

TEST_F(PptSlideListTest, TheOnlySlideIsNotDeletedAndTheCommandStateSaysSo) {
    DeckOptions o;
    o.ids = {256};
    Model m = Open(MakeDeck(o));
    Select(m.get(), 0);
    const std::string before = WorkStream(m.get());
    uint32_t bits = 0x1;
    ASSERT_EQ(m->GetCommandState(kCommandCanDeleteSlide, &bits), kQelOk);
    EXPECT_EQ(bits, 0x1u) << "only the asked bit may change";
    EXPECT_EQ(m->DeleteSlide(), kQelOk);
    EXPECT_EQ(Ids(m.get()), std::vector<uint32_t>{256});
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    bits = 0;
    ASSERT_EQ(m->GetCommandState(kCommandCanUndo | kCommandCanDeleteSlide, &bits), kQelOk);
    EXPECT_EQ(bits, 0u);
}

TEST_F(PptSlideListTest, ReorderMovesRunsAndUndoAndRedoReplayIt) {
    Model m = Open(MakeDeck(DeckOptions{}));
    Select(m.get(), 0);
    const std::string before = WorkStream(m.get());
    // The same order records nothing and moves nothing.
    const uint32_t same[] = {256, 257, 258};
    ASSERT_EQ(m->SetSlideOrder(same), kQelOk);
    uint32_t bits = 0;
    ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), kQelOk);
    EXPECT_EQ(bits, 0u);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    // An order naming a slide that is not there, or one twice, changes nothing.
    const uint32_t unknown[] = {256, 257, 999};
    const uint32_t twice[] = {256, 256, 258};
    EXPECT_EQ(m->SetSlideOrder(unknown), ssdmErrSlideNotFound);
    EXPECT_EQ(m->SetSlideOrder(twice), ssdmErrSlideNotFound);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));

    const uint32_t order[] = {258, 256, 257};
    ASSERT_EQ(m->SetSlideOrder(order), kQelOk);
    const std::vector<std::u16string> moved{u"Title C", u"Title A", u"Title B"};
    EXPECT_EQ(Titles(m.get()), moved);
    EXPECT_EQ(Text(m.get(), 256, 1), u"Body A");
    const std::string after = WorkStream(m.get());
    Model again = SaveAndReopen(m.get(), "order.ppt");
    EXPECT_EQ(Titles(again.get()), moved);
    Drop(&again);
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_EQ(Titles(m.get()), (std::vector<std::u16string>{u"Title A", u"Title B", u"Title C"}));
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    ASSERT_EQ(m->Redo(), kQelOk);
    EXPECT_EQ(Titles(m.get()), moved);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), after));
}

TEST_F(PptSlideListTest, EverySlideCommandUndoesToTheOpenedBytesAndRedoesToTheEditedOnes) {
    DeckOptions o;
    o.notesOn = 2;
    Model m = Open(MakeDeck(o));
    const std::string opened = WorkStream(m.get());
    Select(m.get(), 0);
    ASSERT_EQ(m->InsertNewSlide(), kQelOk);   // A new B C
    ASSERT_EQ(m->DuplicateSlide(), kQelOk);   // A new new' B C
    Select(m.get(), 4);
    ASSERT_EQ(m->DeleteSlide(), kQelOk);      // A new new' B
    const std::vector<uint32_t> now = Ids(m.get());
    const uint32_t order[] = {now[3], now[0], now[2], now[1]};
    ASSERT_EQ(m->SetSlideOrder(order), kQelOk);
    const std::vector<std::u16string> titles = Titles(m.get());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Title B", u"Title A", u"", u""}));
    const std::string edited = WorkStream(m.get());
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m->Undo(), kQelOk);
    uint32_t bits = 0;
    ASSERT_EQ(m->GetCommandState(kCommandCanUndo | kCommandCanRedo, &bits), kQelOk);
    EXPECT_EQ(bits, kCommandCanRedo);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), opened));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m->Redo(), kQelOk);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), edited));
    EXPECT_EQ(Titles(m.get()), titles);
    Model again = SaveAndReopen(m.get(), "all.ppt");
    EXPECT_EQ(Titles(again.get()), titles);
}

// ---- Corpus decks ----

TEST_F(PptSlideListTest, SlideCommandsOnCorpusDecksSaveReopenAndUndoToTheOpenedBytes) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    const char* decks[] = {"SampleShow.ppt", "basic_test_ppt_file.ppt", "bullets.ppt", "numbers.ppt",
                           "master_text.ppt", "text_shapes.ppt", "with_textbox.ppt", "WithLinks.ppt",
                           "datetime.ppt", "headers_footers.ppt", "54880_chinese.ppt", "empty.ppt"};
    for (const char* name : decks) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(root + "/ole2/ppt/" + name, device.HostPath("/Docs/c.ppt"),
                                   std::filesystem::copy_options::overwrite_existing);
        Model m = OpenPath(u"\\Docs\\c.ppt");
        const std::string opened = WorkStream(m.get());
        std::vector<std::u16string> titles = Titles(m.get());
        const size_t count = titles.size();
        // A new slide behind the first (or as the only one), the first duplicated, the order reversed and
        // the last slide deleted; the same steps on the list of titles give what the model must show.
        if (count)
            Select(m.get(), 0);
        ASSERT_EQ(m->InsertNewSlide(), kQelOk);
        titles.insert(titles.begin() + (count ? 1 : 0), u"");
        Select(m.get(), 0);
        ASSERT_EQ(m->DuplicateSlide(), kQelOk);
        titles.insert(titles.begin() + 1, titles[0]);
        std::vector<uint32_t> ids = Ids(m.get());
        std::reverse(ids.begin(), ids.end());
        ASSERT_EQ(m->SetSlideOrder(ids.data()), kQelOk);
        std::reverse(titles.begin(), titles.end());
        Select(m.get(), uint16_t(titles.size() - 1));
        ASSERT_EQ(m->DeleteSlide(), kQelOk);
        titles.pop_back();
        EXPECT_EQ(Titles(m.get()), titles);
        const std::string edited = WorkStream(m.get());
        Model again = SaveAndReopen(m.get(), "edited.ppt");
        EXPECT_EQ(Titles(again.get()), titles);
        Drop(&again);
        for (int step = 0; step < 4; ++step)
            ASSERT_EQ(m->Undo(), kQelOk);
        EXPECT_TRUE(SameBytes(WorkStream(m.get()), opened));
        EXPECT_EQ(Titles(m.get()).size(), count);
        for (int step = 0; step < 4; ++step)
            ASSERT_EQ(m->Redo(), kQelOk);
        EXPECT_TRUE(SameBytes(WorkStream(m.get()), edited));
        EXPECT_EQ(Titles(m.get()), titles);
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

// The committed LibreOffice readings (peer_saved_decks.py, peer_text_edits.py, peer_slide_list.py write
// them) say for each corpus deck whether the model opened it, or the code it refused it with; a reading
// made before the model's last change of that answer is stale and says nothing of the deck it names.
TEST_F(PptSlideListTest, ThePeersReadingsSayWhetherTheModelOpensEachCorpusDeckNow) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    // The model's answer to a deck: "open ok" or "open error <code>".
    auto answer = [&](const std::string& deck) {
        std::filesystem::copy_file(root + "/ole2/ppt/" + deck, device.HostPath("/Docs/p.ppt"),
                                   std::filesystem::copy_options::overwrite_existing);
        Model m;
        const QelError e = TryOpen(u"\\Docs\\p.ppt", &m);
        if (e == kQelOk)
            (void)m->Close();
        return e == kQelOk ? std::string("open ok") : "open error " + std::string(QelErrorName(e));
    };
    // Each file's lines as deck, the model's column (what a reading of it says), and the rest.
    struct Reading {
        const char* file;
        std::string (*said)(const std::string& model, const std::string& rest);
    };
    const Reading readings[] = {
        {"peer_saved_decks.txt",
         [](const std::string& model, const std::string& rest) {
             return model == "saved" ? std::string("open ok") : rest.substr(0, rest.find('\t'));
         }},
        {"peer_text_edits.txt",
         [](const std::string& model, const std::string&) { return model.substr(0, model.find(';')); }},
        {"peer_slide_list.txt",
         [](const std::string& model, const std::string& rest) {
             return model == "not opened" ? rest.substr(0, rest.find('\t')) : std::string("open ok");
         }},
    };
    for (const Reading& reading : readings) {
        SCOPED_TRACE(reading.file);
        std::string text;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/" + reading.file, text));
        std::istringstream lines(text);
        int checked = 0;
        for (std::string line; std::getline(lines, line);) {
            // Headers, a reading's continuation lines, and decks of this tree's own (not the corpus).
            if (line.empty() || line[0] == '#' || line[0] == '\t')
                continue;
            const size_t tab = line.find('\t'), next = line.find('\t', tab + 1);
            ASSERT_NE(tab, std::string::npos) << line;
            const std::string deck = line.substr(0, tab);
            const std::string model = line.substr(tab + 1, next == std::string::npos ? next : next - tab - 1);
            const std::string rest = next == std::string::npos ? "" : line.substr(next + 1);
            if (!std::filesystem::exists(root + "/ole2/ppt/" + deck))
                continue;
            EXPECT_EQ(reading.said(model, rest), answer(deck)) << "a stale reading: " << line.substr(0, 120);
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

// ---- Notes pages ----

TEST_F(PptSlideListTest, ASlideWithoutNotesGetsANotesPageAndTheDeckANotesMaster) {
    Model m = Open(MakeDeck(DeckOptions{}));
    ASSERT_EQ(ppt_test::Get32(std::string(reinterpret_cast<const char*>(m->Structure().documentAtom), 40), 24), 0u);
    const std::string before = WorkStream(m.get());
    const PptSlideEntry slide = m->Structure().slides.entries[1];
    bool changed = false;
    ASSERT_EQ(m->PrepareNotesForEdit(nullptr, slide.atomOffset, &changed), kQelOk);
    EXPECT_TRUE(changed);
    const uint32_t masterPersist =
        ppt_test::Get32(std::string(reinterpret_cast<const char*>(m->Structure().documentAtom), 40), 24);
    ASSERT_NE(masterPersist, 0u);
    uint32_t masterAt = 0, notesAtom = kPresNotFound;
    ASSERT_EQ(m->FindPersistObject(masterPersist, &masterAt, nullptr), kQelOk);
    const std::string work = WorkStream(m.get());
    uint8_t master[kPptNotesMasterTemplateBytes];
    PptNotesMasterTemplate(master);
    EXPECT_EQ(work.substr(masterAt, sizeof master), std::string(reinterpret_cast<const char*>(master), sizeof master));
    ASSERT_EQ(m->FindNotesForSlide(slide.slideId, &notesAtom, nullptr), kQelOk);
    ASSERT_NE(notesAtom, kPresNotFound);
    ASSERT_EQ(m->Structure().notes.entries.size(), 1u);
    EXPECT_EQ(m->Structure().notes.entries[0].slideId, 256u);
    // The slide's atom names the notes id now.
    uint32_t slideAt = 0;
    ASSERT_EQ(m->FindPersistObject(slide.persistIdRef, &slideAt, nullptr), kQelOk);
    EXPECT_EQ(ppt_test::Get32(work, slideAt + 32), 256u);
    // A second slide's notes page reuses the master and takes the next free notes id.
    ASSERT_EQ(m->PrepareNotesForEdit(nullptr, m->Structure().slides.entries[0].atomOffset, &changed), kQelOk);
    EXPECT_EQ(ppt_test::Get32(std::string(reinterpret_cast<const char*>(m->Structure().documentAtom), 40), 24),
              masterPersist);
    ASSERT_EQ(m->Structure().notes.entries.size(), 2u);
    Model again = SaveAndReopen(m.get(), "notes.ppt");
    EXPECT_EQ(again->Structure().notes.entries.size(), 2u);
    uint32_t reopenedNotes = kPresNotFound;
    ASSERT_EQ(again->FindNotesForSlide(slide.slideId, &reopenedNotes, nullptr), kQelOk);
    EXPECT_NE(reopenedNotes, kPresNotFound);
    Drop(&again);
    // Both steps undo to the bytes of the open.
    while (true) {
        uint32_t bits = 0;
        ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), kQelOk);
        if (!bits)
            break;
        ASSERT_EQ(m->Undo(), kQelOk);
    }
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    EXPECT_TRUE(m->Structure().notes.entries.empty());
}

TEST_F(PptSlideListTest, CorpusSlidesWithoutNotesGetNotesPagesAlsoWhenTheDeckHasNoNotesMaster) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    for (const char* name : {"SampleShow.ppt", "basic_test_ppt_file.ppt", "bullets.ppt", "54880_chinese.ppt"}) {
        for (bool zeroMaster : {false, true}) {
            SCOPED_TRACE(std::string(name) + (zeroMaster ? " without notes master" : ""));
            std::string bytes;
            ASSERT_TRUE(ReadHostFile(root + "/ole2/ppt/" + name, bytes));
            if (zeroMaster) {
                // Every document atom of the file (each save leaves one) names no notes master.
                const std::string header("\x01\x00\xe9\x03\x28\x00\x00\x00", 8);
                for (size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 1))
                    ppt_test::Set32(&bytes, at + 8 + 24, 0);
            }
            WriteHostFile(device.HostPath("/Docs/n.ppt"), bytes);
            Model m = OpenPath(u"\\Docs\\n.ppt");
            const std::string opened = WorkStream(m.get());
            const uint32_t masterBefore =
                ppt_test::Get32(std::string(reinterpret_cast<const char*>(m->Structure().documentAtom), 40), 24);
            if (zeroMaster) {
                EXPECT_EQ(masterBefore, 0u);
            }
            // The first slide without a notes page.
            const PptSlideEntry* bare = nullptr;
            for (const PptSlideEntry& e : m->Structure().slides.entries) {
                uint32_t at = kPresNotFound;
                ASSERT_EQ(m->FindNotesForSlide(e.slideId, &at, nullptr), kQelOk);
                if (at == kPresNotFound) {
                    bare = &e;
                    break;
                }
            }
            if (!bare) {
                ASSERT_EQ(m->Close(), kQelOk);
                continue;
            }
            const uint32_t slideId = bare->slideId;
            bool changed = false;
            ASSERT_EQ(m->PrepareNotesForEdit(nullptr, bare->atomOffset, &changed), kQelOk);
            EXPECT_TRUE(changed);
            const uint32_t masterAfter =
                ppt_test::Get32(std::string(reinterpret_cast<const char*>(m->Structure().documentAtom), 40), 24);
            EXPECT_NE(masterAfter, 0u);
            if (masterBefore != 0) {
                EXPECT_EQ(masterAfter, masterBefore) << "an existing notes master is kept";
            }
            Model again = SaveAndReopen(m.get(), "notes.ppt");
            uint32_t notesAt = kPresNotFound;
            ASSERT_EQ(again->FindNotesForSlide(slideId, &notesAt, nullptr), kQelOk);
            EXPECT_NE(notesAt, kPresNotFound);
            ISlide* slide = nullptr;
            ASSERT_EQ(again->GetSlide(slideId, &slide), kQelOk);
            bool hasNotes = false;
            EXPECT_EQ(slide->HasNotesText(&hasNotes), kQelOk);
            slide->Release();
            Drop(&again);
            while (true) {
                uint32_t bits = 0;
                ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), kQelOk);
                if (!bits)
                    break;
                ASSERT_EQ(m->Undo(), kQelOk);
            }
            EXPECT_TRUE(SameBytes(WorkStream(m.get()), opened));
            ASSERT_EQ(m->Close(), kQelOk);
        }
    }
}

// ---- Queries ----

TEST_F(PptSlideListTest, WordBoundaries) {
    DeckOptions o;
    o.ids = {256};
    Deck d = MakeDeck(o);
    d.slides[0].listRecords = TextHeader(0) + Chars(u"hello world") + TextHeader(1, 1) + Chars(u"one, two  three");
    d.Build();
    Model m = Open(d);
    struct Case {
        uint16_t text;
        uint32_t p;
        bool skip;
        uint32_t start, end;
    } cases[] = {
        {0, 7, false, 6, 11}, {0, 5, false, 0, 6}, {0, 5, true, 0, 6},  {0, 0, false, 0, 5},
        {0, 0, true, 0, 6},   {0, 11, false, 6, 11}, {0, 40, false, 6, 11},
        {1, 3, false, 3, 4},  {1, 5, false, 5, 8}, {1, 6, true, 5, 10}, {1, 1, false, 0, 3},
        {kPresWholeSlide, 4, false, 4, 4},
    };
    for (const Case& c : cases) {
        uint32_t start = 99, end = 99;
        ASSERT_EQ(m->GetWordBoundaries(0, c.text, c.p, c.skip, &start, &end), kQelOk) << c.text << " " << c.p;
        EXPECT_EQ(start, c.start) << "text " << c.text << " at " << c.p << (c.skip ? " skipping" : "");
        EXPECT_EQ(end, c.end) << "text " << c.text << " at " << c.p << (c.skip ? " skipping" : "");
    }
    uint32_t start = 0, end = 0;
    EXPECT_EQ(m->GetWordBoundaries(3, 0, 0, false, &start, &end), ssdmErrSlideNotFound);
    EXPECT_EQ(m->GetWordBoundaries(0, 0, 0, false, nullptr, &end), ssdmErrNULLPointer);
}

TEST_F(PptSlideListTest, TheCommandStateAnswersOnlyTheAskedBitsAndTheLevelsOfBodyText) {
    DeckOptions o;
    o.ids = {256, 257};
    Deck d = MakeDeck(o);
    // A body of two paragraphs, at levels 0 and 4.
    d.slides[0].listRecords = TextHeader(0) + Chars(u"Title") + TextHeader(1, 1) + Chars(u"one\rfour") +
                              Style(ParagraphRun(4, 0, 0) + ParagraphRun(5, 4, 0) + CharacterRun(9, 0));
    d.Build();
    Model m = Open(d);
    const uint32_t levels = kCommandCanDemote | kCommandCanPromote;
    struct Case {
        uint16_t text;
        uint32_t anchor, active;
        uint32_t mask, expected;
    } cases[] = {
        {1, 1, 1, levels, kCommandCanDemote},
        {1, 6, 6, levels, kCommandCanPromote},
        {0, 1, 1, levels, 0},
        {1, 1, 3, kCommandHasSelection | kCommandCanDeleteSlide, kCommandHasSelection | kCommandCanDeleteSlide},
        {1, 1, 1, kCommandHasSelection | kCommandCanUndo | kCommandCanRedo, 0},
    };
    for (const Case& c : cases) {
        const PresSelection s{0, c.text, c.anchor, 0, c.text, c.active};
        ASSERT_EQ(m->SetSelection(&s), kQelOk);
        uint32_t bits = ~c.mask; // every bit outside the mask must stay as it was
        ASSERT_EQ(m->GetCommandState(c.mask, &bits), kQelOk);
        EXPECT_EQ(bits, ~c.mask | c.expected) << "text " << c.text << " at " << c.anchor << ".." << c.active;
    }
    EXPECT_EQ(m->GetCommandState(levels, nullptr), ssdmErrNULLPointer);
}

class ScriptedFinder : public IFindEngine {
public:
    QelError Find(const VString*, bool* done, uint32_t mode) override {
        modes.push_back(mode);
        *done = true;
        return answer;
    }
    QelError answer = kQelOk;
    std::vector<uint32_t> modes;
};

TEST_F(PptSlideListTest, AReplaceAllThatFindsNothingCountsNothingAndChangesNothing) {
    Model m = Open(MakeDeck(DeckOptions{}));
    const std::string before = WorkStream(m.get());
    ScriptedFinder finder;
    VString with;
    uint16_t count = 7;
    ASSERT_EQ(m->SearchText(&finder, 0, &with, &count), kQelOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(finder.modes, std::vector<uint32_t>{kFindSilent});
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    finder.answer = generalErrInvalidParameter;
    EXPECT_EQ(m->SearchText(&finder, 0, &with, &count), generalErrInvalidParameter);
    EXPECT_EQ(m->SearchText(nullptr, 0, &with, &count), ssdmErrNULLPointer);
}

TEST_F(PptSlideListTest, TheDumpToolRunsSlideCommands) {
    const std::string tool = BinaryDir() + "/bin/pptdump";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    ppt_test::Deck raw;
    const Deck d = MakeDeck(DeckOptions{});
    raw.document = d.document;
    raw.user = d.user;
    ASSERT_EQ(ppt_test::WriteDeck(device, u"\\Docs\\a.ppt", raw), kQelOk);
    WriteHostFile(device.HostPath("/Docs/script.txt"), "slide goto 1\n"
                                                       "slide new\n"
                                                       "slide duplicate\n"
                                                       "slide list\n"
                                                       "slide order 258 256 257 259 260\n"
                                                       "slide list\n"
                                                       "slide goto 0\n"
                                                       "slide delete\n"
                                                       "slide list\n"
                                                       "undo\n"
                                                       "slide list\n"
                                                       "slide order 1 2\n"
                                                       "savecopy copy.ppt\n");
    std::string out;
    RunHostCommand("cd '" + device.HostPath("/Docs") + "' && " + tool + " --edit script.txt a.ppt", &out);
    EXPECT_NE(out.find("slides 256:Title A 257:Title B 259: 260: 258:Title C\n"), std::string::npos) << out;
    EXPECT_NE(out.find("slides 258:Title C 256:Title A 257:Title B 259: 260:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("slides 256:Title A 257:Title B 259: 260:\nslide list: ok\nundo: ok\n"
                       "slides 258:Title C 256:Title A"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("slide order 1 2: error ssdmErrSlideNotFound"), std::string::npos) << out;
    EXPECT_NE(out.find("savecopy copy.ppt: ok"), std::string::npos) << out;
}

// Selects, from the selection on, the next occurrence of its text in the slides' text objects.
class SelectingFinder : public IFindEngine {
public:
    SelectingFinder(DPowerPointFile* m, std::u16string text) : model(m), find(std::move(text)) {}
    QelError Find(const VString*, bool* done, uint32_t) override {
        *done = true;
        PresSelection s{};
        QelError e = model->GetSelection(&s);
        const auto& slides = model->Structure().slides.entries;
        uint32_t slide = s.anchorSlide < slides.size() ? s.anchorSlide : 0;
        uint32_t object = s.anchorText < kPresWholeSlide ? s.anchorText : 0;
        uint32_t from = s.anchorText < kPresWholeSlide ? std::max(s.anchorPosition, s.activePosition) : 0;
        for (; e == kQelOk && slide < slides.size(); ++slide, object = 0, from = 0) {
            for (;; ++object, from = 0) {
                const std::u16string text = SlideText(model, slides[slide].slideId, object);
                if (text == u"<no text>" || text == u"<no slide>")
                    break;
                const size_t at = text.find(find, from);
                if (at == std::u16string::npos)
                    continue;
                const PresSelection match{uint16_t(slide), uint16_t(object), uint32_t(at),
                                          uint16_t(slide), uint16_t(object), uint32_t(at + find.size())};
                *done = false;
                return model->SetSelection(&match);
            }
        }
        return e;
    }

private:
    DPowerPointFile* model;
    std::u16string find;
};

// A key typed with only so much room left goes in whole, or is refused with the storage's error and
// taken back: either way the title shows what the work files hold, so a restore after the program is
// killed (the bytes the disk refused never written) brings back exactly what was shown.
TEST_F(PptSlideListTest, AKeyTheStorageRefusesIsTakenBackAndARestoreMatchesTheScreen) {
    struct Lift {
        ~Lift() { WinceInjectDiskFull(kWinceDiskUnlimited); }
    } lift;
    services.withResources = true; // the restore's question is answered: restore
    bool refused = false, kept = false;
    for (uint64_t room : {0, 1, 2, 3, 8, 16, 24, 32, 40, 48, 64, 96, 128, 256, 4096}) {
        SCOPED_TRACE(testing::Message() << room << " bytes of room");
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        uint32_t ids[2] = {};
        std::u16string shown;
        {
            Model m = Open(MakeDeck(DeckOptions{}));
            const PresSelection title{0, 0, 0, 0, 0, 0};
            ASSERT_EQ(m->SetSelection(&title), kQelOk);
            ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(u"A"), 1, 0), kQelOk);
            bool modified = false;
            ASSERT_EQ(m->IsModified(&modified), kQelOk); // ends the step
            WinceInjectDiskFull(room);
            QelError e = m->InsertText(reinterpret_cast<const uint16_t*>(u"Z"), 1, 0);
            if (e == kQelOk)
                e = m->IsModified(&modified);
            EXPECT_TRUE(e == kQelOk || services.IsStorageFullError(e)) << std::hex << e;
            (e == kQelOk ? kept : refused) = true;
            shown = Titles(m.get())[0];
            EXPECT_EQ(shown, e == kQelOk ? u"AZTitle A" : u"ATitle A");
            ASSERT_EQ(m->GetTempId(ids), kQelOk);
            // The model goes as a killed program's does, with the disk still full.
            WinceInjectDiskFull(0);
        }
        WinceInjectDiskFull(kWinceDiskUnlimited);
        auto* again = new DPowerPointFile();
        again->UseFixedTempNumber(true);
        Model m(again);
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\Docs\\a.ppt"), kQelOk);
        bool handled = false;
        ASSERT_EQ(again->OpenFromSavedStateWithServices(&document, &services, ids, nullptr, &handled), kQelOk);
        ASSERT_FALSE(handled);
        EXPECT_EQ(Titles(again)[0], shown);
        EXPECT_EQ(again->Close(), kQelOk);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(kept);
}

TEST_F(PptSlideListTest, AReplaceAllInBatchModeIsOneUndoStep) {
    DeckOptions o;
    Deck d = MakeDeck(o);
    d.slides[0].listRecords = SlideTexts(u"xA x", u"Body x");
    d.slides[2].listRecords = SlideTexts(u"Title C", u"x and x");
    d.Build();
    Model m = Open(d);
    Select(m.get(), 0);
    const std::string before = WorkStream(m.get());
    SelectingFinder finder(m.get(), u"x");
    VString with;
    ASSERT_EQ(with.SetBytes("yz", 2, kVStringUtf8), kQelOk);
    ASSERT_EQ(m->SetBatchEditMode(true), kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(m->SearchText(&finder, 0, &with, &count), kQelOk);
    ASSERT_EQ(m->SetBatchEditMode(false), kQelOk);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(Titles(m.get()), (std::vector<std::u16string>{u"yzA yz", u"Title B", u"Title C"}));
    EXPECT_EQ(Text(m.get(), 256, 1), u"Body yz");
    EXPECT_EQ(Text(m.get(), 258, 1), u"yz and yz");
    Model again = SaveAndReopen(m.get(), "replaced.ppt");
    EXPECT_EQ(Text(again.get(), 258, 1), u"yz and yz");
    Drop(&again);
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
    uint32_t bits = 0;
    ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), kQelOk);
    EXPECT_EQ(bits, 0u) << "the five replacements were one step";
}

// ---- Damage ----

TEST_F(PptSlideListTest, DamagedRecordsAreRefusedBeforeAnyRecordChanges) {
    struct Case {
        const char* what;
        std::string find;  // a record of the deck
        uint32_t length;   // the length it is given
        bool newSlide;     // the command: a new slide after slide 1, else duplicate slide 1
    } cases[] = {
        {"master's group runs past its drawing", Container(0xF003, ""), 0x7000, true},
        {"master text box runs past its shape", TextHeader(1) + Chars(u"Master"), 0x7000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck d = MakeDeck(DeckOptions{});
        // The first match at or behind the master.
        const size_t at = d.document.find(c.find.substr(0, 4), d.masterOffset);
        ASSERT_NE(at, std::string::npos);
        ppt_test::Set32(&d.document, at + 4, c.length);
        ppt_test::Deck raw;
        raw.document = d.document;
        raw.user = d.user;
        ASSERT_EQ(ppt_test::WriteDeck(device, u"\\Docs\\bad.ppt", raw), kQelOk);
        Model m;
        const QelError opened = TryOpen(u"\\Docs\\bad.ppt", &m);
        if (opened != kQelOk) {
            EXPECT_NE(QelErrorName(opened), nullptr);
            continue;
        }
        Select(m.get(), 1);
        const std::string before = WorkStream(m.get());
        EXPECT_NE(c.newSlide ? m->InsertNewSlide() : m->DuplicateSlide(), kQelOk);
        EXPECT_EQ(Ids(m.get()), (std::vector<uint32_t>{256, 257, 258}));
        while (true) {
            uint32_t bits = 0;
            ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), kQelOk);
            if (!bits)
                break;
            ASSERT_EQ(m->Undo(), kQelOk);
        }
        EXPECT_TRUE(SameBytes(WorkStream(m.get()), before));
        ASSERT_EQ(m->Close(), kQelOk);
    }
}

TEST_F(PptSlideListTest, ADeckWithADamagedDirectoryIsEditedButNeverWrittenInto) {
    // The two streams beside a storage whose child link points nowhere: the engine reads the streams and
    // reports the damage.
    const Deck d = MakeDeck(DeckOptions{});
    MemoryByteIO io;
    std::unique_ptr<OleCompound> c;
    ASSERT_EQ(OleCompound::CreateNew(&io, &c), kQelOk);
    uint32_t user = 0, document = 0, extra = 0, leaf = 0;
    ASSERT_EQ(c->AddEntry(0, u"Current User", kOleTypeStream, &user), kQelOk);
    ASSERT_EQ(c->WriteStream(user, 0, d.user.data(), uint32_t(d.user.size())), kQelOk);
    ASSERT_EQ(c->AddEntry(0, u"PowerPoint Document", kOleTypeStream, &document), kQelOk);
    ASSERT_EQ(c->WriteStream(document, 0, d.document.data(), uint32_t(d.document.size())), kQelOk);
    ASSERT_EQ(c->AddEntry(0, u"Extra", kOleTypeStorage, &extra), kQelOk);
    ASSERT_EQ(c->AddEntry(extra, u"Leaf", kOleTypeStream, &leaf), kQelOk);
    ASSERT_EQ(c->WriteStream(leaf, 0, "leaf", 4), kQelOk);
    ASSERT_EQ(c->Commit(), kQelOk);
    c.reset();
    std::string bytes = io.Data();
    // The directory entry of Extra (512-byte sectors, one FAT sector): its child link is cut.
    const uint32_t fatSector = ppt_test::Get32(bytes, 76);
    uint32_t sector = ppt_test::Get32(bytes, 48);
    for (uint32_t k = 0; k < extra / 4; ++k)
        sector = ppt_test::Get32(bytes, (fatSector + 1) * 512 + 4 * sector);
    ppt_test::Set32(&bytes, (size_t(sector) + 1) * 512 + (extra % 4) * 128 + 76, 5000);
    WriteHostFile(device.HostPath("/Docs/damaged.ppt"), bytes);

    auto* file = new DPowerPointFile();
    file->UseFixedTempNumber(true);
    Model m(file);
    VFile deck;
    ASSERT_EQ(deck.SetPath(u"\\Docs\\damaged.ppt"), kQelOk);
    ASSERT_EQ(m->OpenWithServices(&deck, &services), kQelOk);
    Select(m.get(), 0);
    ASSERT_EQ(m->InsertNewSlide(), kQelOk);
    EXPECT_EQ(m->Save(), oleErrCorruptFile);
    VFile copy;
    ASSERT_EQ(copy.SetPath(WinceDevicePath(device.HostPath("/Docs/copy.ppt")).c_str()), kQelOk);
    EXPECT_EQ(m->SaveCopy(&copy), oleErrCorruptFile);
    std::string after;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Docs/damaged.ppt"), after));
    EXPECT_TRUE(after == bytes) << "the damaged file was written into";
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/Docs/copy.ppt")));
    // The edit is still there to be undone or saved elsewhere.
    bool modified = false;
    ASSERT_EQ(m->IsModified(&modified), kQelOk);
    EXPECT_TRUE(modified);
    EXPECT_EQ(Ids(m.get()).size(), 4u);
    ASSERT_EQ(m->Undo(), kQelOk);
    EXPECT_EQ(Ids(m.get()).size(), 3u);
}

} // namespace

}  // namespace ppt_slide_list_test

}  // namespace vistrel
