// The .ppt file model: opening into work files, record edits through the parent face, the change journal's
// undo and redo, the saves (into the document, as and copy), suspension and the decisions when an earlier
// run's work is found.
#include "slides/model/PptRecordIO.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/testing/PptStructureDump.h"
#include "slides/ppt/testing/PptTestDeck.h"
#include "slides/ppt/testing/TestSlideExtender.h"

#include "foundation/io/VFile.h"
#include "wince/Files.h"
#include "wince/Paths.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dpower_point_file_test {

using namespace ppt_test;

namespace {


// Opens the built deck in a DPowerPointFile, edits it, then compares bytes of the work stream or
// the saved document with what they must be. The fixture writes the deck anew for each test. Most
// models use work files numbered 1 in \Temp, so a test can read, cut or remove them after one
// model has gone and before the next opens. Later tests make chosen writes fail, or end a child
// process at them, and check what can be recovered. This class supplies scripted answers to the
// notices a model shows.
class PptServices : public TestModelExtender {
public:
    // The argument is ignored: whatever is asked for, the model meets the one scripted object. It
    // is a member, so the services must outlive the models opened with them.
    IModelResourceManager* GetResourceManager(uint32_t) override { return &notices; }
    TestModelResources notices; // answers scripted, every notice recorded
};

// Where two byte strings first differ, for a readable failure ("" when equal).
std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b)
        return "";
    // When one string begins with the whole other, the position is the shorter one's length: "ab"
    // against "abc" reports sizes 2/3 and a first difference at 2.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

// Models are reference counted, so the owning pointer gives back its count instead of deleting. A
// new model holds one count, hence this release is normally the last.
struct ModelRelease {
    void operator()(DPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using Model = std::unique_ptr<DPowerPointFile, ModelRelease>;

// Each test gets a fresh device with the deck at \Docs\a.ppt. document holds that path only; the
// models do the opening.
class PptModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders must exist first: WriteDeck puts its two stream files into \Temp before it
        // builds the compound file in \Docs.
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        deck = MakeDeck();
        ASSERT_EQ(WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
        ASSERT_EQ(document.SetPath(u"\\Docs\\a.ppt"), 0u);
    }

    // The fixed number gives the work files names known beforehand, such as 1PptStream.qel. Two
    // such models open at once would share files, so a test that needs a second one beside the
    // first makes it without the fixed number.
    Model NewModel() {
        auto* m = new DPowerPointFile();
        m->UseFixedTempNumber(true);
        return Model(m);
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result. After a failed open
    // the test goes on with the model as it is.
    Model OpenModel() {
        Model m = NewModel();
        EXPECT_EQ(m->OpenWithServices(&document, &services), 0u);
        return m;
    }
    std::string Host(const std::string& devicePath) {
        std::string s;
        ReadHostFile(device.HostPath(devicePath), s);
        return s;
    }
    // The working document stream as the model holds it (its buffer written out first).
    std::string WorkStream(DPowerPointFile* m) {
        // Lengths first, then the buffer: the lengths are written through the same stream, and
        // flushed the other way round they could stay in its buffer and be absent from the file
        // read below.
        EXPECT_EQ(m->FlushRecordLengths(), 0u);
        EXPECT_EQ(m->DocumentStream()->FlushBuffer(), 0u);
        return Host("/Temp/1PptStream.qel");
    }

    // Replaces bytes of the slide's text atom (in the slide's copy) as one undo step.
    QelError EditText(DPowerPointFile* m, uint32_t at, uint32_t oldCount, const std::string& bytes) {
        // The calls are chained by e: after a failure nothing further is done and that code is
        // returned. The steps are: get the slide into the edit, find where it now lies, let the
        // journal take the text atom, change the bytes, end the step.
        void* atom = nullptr;
        QelError e = m->GetSlidePersistAtom(m->Structure().slides.entries[0].atomOffset, &atom);
        bool copied = false, journalled = false;
        if (e == 0)
            e = m->PrepareSlideForEdit(atom, kPresNotFound, &copied, &journalled);
        // Allocated by the model and ours to free. It starts null, so freeing it is fine after a
        // refusal too.
        std::free(atom);
        uint32_t slide = 0;
        // Looked up by persist id after the preparation, because the slide may just have been
        // copied to a new place and an offset taken earlier would point at the old bytes.
        if (e == 0)
            e = m->FindPersistObject(2, &slide, nullptr);
        DPowerPointChange* journal = nullptr;
        if (e == 0)
            e = m->GetChangeJournal(&journal);
        // 8 bytes of the slide's own header, then the slide atom with 8 of header and 24 of body.
        // For a slide at 92 the text atom starts at 132.
        const uint32_t text = slide + 8 + 32; // behind the slide atom
        // The journal has to see the record before the bytes change, or there would be nothing to
        // restore. false marks a record that already existed; the tests that insert one pass true,
        // after the insertion.
        if (e == 0)
            e = journal->TrackRecord(text, false);
        // at counts from the atom's body, not its header: 0 and 5 address "Hello" in "Hello
        // slide". An oldCount of 0 inserts, and empty bytes delete.
        if (e == 0)
            e = m->ReplaceRecordBytes(text, at, oldCount, uint32_t(bytes.size()), bytes.data(), 0, 0);
        // Left out, two calls could fall into one undo step, and the tests that count one Undo for
        // each call would fail.
        bool modified = false;
        if (e == 0)
            e = m->IsModified(&modified); // ends the step
        return e;
    }

    // Declared in this order so that the services and the device are destroyed after the deck and
    // the path. Models are locals of the tests and go before all of them.
    TestDevice device;
    PptServices services;
    Deck deck;
    VFile document;
};

TEST_F(PptModelTest, OpenCopiesTheStreamsAndGivesADeckANotesList) {
    Model m = OpenModel();
    const PptDocumentStructure& s = m->Structure();
    ASSERT_EQ(s.slides.entries.size(), 1u);
    EXPECT_EQ(s.slides.entries[0].slideId, 256u);
    // The document container was copied to the end and the copy is the document now.
    const uint32_t documentLength = Get32(deck.document, deck.docAt + 4);
    // The built stream is 207 bytes, so the copy must begin at 207: it was appended, not written
    // over the original.
    EXPECT_EQ(s.documentOffset, deck.document.size());
    ASSERT_FALSE(s.directory.empty());
    // The first directory entry is the document's id 1, marked new because its object now lies in
    // the appended part.
    EXPECT_EQ(s.directory[0].persistId, 1u);
    EXPECT_EQ(s.directory[0].isNew, 1u);
    // The notes list went in right behind the slides' list of the copy, 8 bytes long.
    const uint32_t slidesEnd = s.slides.offset + 8 + Get32(deck.document, deck.slideListAt + 4);
    // The list's place comes from the copy, its length from the original, as copying does not
    // change it: 263 + 8 + 28 = 299.
    EXPECT_EQ(s.notes.offset, slidesEnd);
    const std::string work = WorkStream(m.get());
    // The original stream, the copied document with its header, and the empty notes list: 207 + 8
    // + 84 + 8 = 307 bytes.
    ASSERT_EQ(work.size(), deck.document.size() + 8 + documentLength + 8);
    EXPECT_EQ(Get32(work, s.notes.offset), 0x0FF0002Fu); // version 15, instance 2, type 4080
    uint32_t length = 0;
    bool listed = false;
    ASSERT_EQ(m->GetListedRecordLength(s.documentOffset, &length, &listed), 0u);
    EXPECT_TRUE(listed);
    // The container's body has grown by the header of the empty notes list, from 84 to 92. Without
    // this the last 8 bytes would lie outside the document.
    EXPECT_EQ(length, documentLength + 8);
    // The file's own records did not move.
    EXPECT_EQ(work.substr(0, deck.document.size()), deck.document);
    // Work-file number and length of the document stream as the file has it, here 1 and 207. Later
    // tests hand the same pair to OpenFromSavedStateWithServices.
    uint32_t ids[2] = {};
    ASSERT_EQ(m->GetTempId(ids), 0u);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], deck.document.size());
}

TEST_F(PptModelTest, LowStorageAtOpenOpensNothingAndSaysSo) {
    // Set before the open, since the check under test belongs to opening.
    services.freeStorage = 24999;
    Model m = NewModel();
    EXPECT_EQ(m->OpenWithServices(&document, &services), ssdmErrOpenErrorAlreadyHandled);
    // The returned code says the error has been dealt with, so exactly one notice must have been
    // shown; a caller that trusts the code will show none.
    EXPECT_EQ(services.notices.messages, std::vector<uint32_t>{1});
    // The refusal has to come before any work file is made, and the model must not hand out a
    // stream afterwards.
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/Temp/1PptStream.qel")));
    VFile* stream = nullptr;
    EXPECT_EQ(m->GetDocumentStream(&stream), ssdmErrNULLPointer);
}

TEST_F(PptModelTest, RefusalsAtOpen) {
    // Each case changes a single field of a sound deck, so the expected code can be traced to that
    // field alone.
    const struct {
        const char* what;
        // Gets the deck before it is written and patches it by the offsets MakeDeck noted. Record
        // fields start 8 bytes in: editAt + 16 is the link to the previous edit, which pointed at
        // itself makes the cycle. A length sits at +4, so the slides list claims 400 bytes inside
        // a document body of 84. In the directory, a count of 3 is set where 2 offsets follow.
        std::function<void(Deck*)> spoil;
        QelError expected;
    } cases[] = {
        {"encrypted token", [](Deck* d) { Set32(&d->user, 12, 0xF3D1C4DF); }, ssdmErrPasswordProtected},
        {"user edit cycle", [](Deck* d) { Set32(&d->document, d->editAt + 16, d->editAt); }, oleErrCorruptFile},
        {"length 0xFFFFFFF0", [](Deck* d) { Set32(&d->document, d->docAt + 4, 0xFFFFFFF0); }, oleErrCorruptFile},
        {"child overrunning its parent", [](Deck* d) { Set32(&d->document, d->slideListAt + 4, 400); },
         oleErrCorruptFile},
        // The only slide lost from the directory, and no master to make a blank one on.
        {"unknown persist id", [](Deck* d) { Set32(&d->document, d->atomAt + 8, 77); },
         ssdmErrNoSlidePersistInfo},
        {"block count past its record", [](Deck* d) { Set32(&d->document, d->dirAt + 8, 1 | 3u << 20); },
         ssdmErrCorruptPersistDirectory},
        {"no slides list",
         [](Deck* d) {
             // The type's low byte is the third byte of a header; 4080 is 0x0FF0, so changing F0
             // to F1 gives 4081 and leaves the rest of the record sound.
             d->document[d->slideListAt + 2] = char(0xF1); // 4081: a record the walk skips
         },
         ssdmErrNoSlidePersistInfo},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so no damage carries over; the file has its own name and a.ppt
        // stays intact.
        Deck d = MakeDeck();
        c.spoil(&d);
        ASSERT_EQ(WriteDeck(device, u"\\Docs\\bad.ppt", d), 0u);
        VFile bad;
        ASSERT_EQ(bad.SetPath(u"\\Docs\\bad.ppt"), 0u);
        Model m = NewModel();
        EXPECT_EQ(m->OpenWithServices(&bad, &services), c.expected) << c.what;
    }
    // Not a compound file at all.
    WriteHostFile(device.HostPath("/Docs/plain.ppt"), std::string(600, 'x'));
    // 600 bytes of 'x' are long enough to be read as a header, so the refusal rests on the content
    // and not on a short file.
    VFile plain;
    ASSERT_EQ(plain.SetPath(u"\\Docs\\plain.ppt"), 0u);
    Model m = NewModel();
    EXPECT_EQ(m->OpenWithServices(&plain, &services), ssdmErrFileNotRecognized);
}

TEST_F(PptModelTest, EditSaveAndReopen) {
    {
        // In a scope of its own: the document is examined once the model has closed and let go of
        // it.
        Model m = OpenModel();
        ASSERT_EQ(EditText(m.get(), 0, 5, "Howdy"), 0u);
        bool modified = false;
        ASSERT_EQ(m->IsModified(&modified), 0u);
        EXPECT_TRUE(modified);
        ASSERT_EQ(m->Save(), 0u);
        ASSERT_EQ(m->IsModified(&modified), 0u);
        EXPECT_FALSE(modified);
        // The edits are the file's now: nothing to undo, and a second save writes nothing.
        uint32_t bits = 0;
        ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), 0u);
        EXPECT_EQ(bits, 0u);
        // Byte equality of the whole file shows that the second save did nothing; a rewrite with
        // one more edit record would change it.
        const std::string saved = Host("/Docs/a.ppt");
        ASSERT_EQ(m->Save(), 0u);
        EXPECT_EQ(Host("/Docs/a.ppt"), saved);
        ASSERT_EQ(m->Close(), 0u);
    }
    const std::string stream = ReadStream(u"\\Docs\\a.ppt", "PowerPoint Document");
    const std::string user = ReadStream(u"\\Docs\\a.ppt", "Current User");
    // The save appends to the stream and keeps the old bytes in front, so it must have grown.
    ASSERT_GT(stream.size(), deck.document.size());
    // The current user names the new user edit, which names the file's old one as previous.
    const uint32_t edit = Get32(user, 16);
    // The low half is version and instance, both 0; the high half is type 4085, the user edit. Its
    // offset was read at 16 of the current user: 8 of header, then size and token.
    EXPECT_EQ(Get32(stream, edit), 0x0FF50000u);
    // Offsets are behind the edit's 8-byte header, in the order MakeDeck writes them: the previous
    // edit at 8, the directory at 12, the seed at 20.
    EXPECT_EQ(Get32(stream, edit + 8 + 8), deck.editAt);
    const uint32_t directory = Get32(stream, edit + 8 + 12);
    EXPECT_EQ(Get32(stream, directory) >> 16, 6002u);
    EXPECT_EQ(Get32(stream, edit + 8 + 20), 2u); // the seed
    // The independent walker reads the saved file as the model's structure reader does.
    if (PythonImports("olefile")) {
        // Needs Python with olefile and is passed over without it. Both programs must print the
        // same text, so a change of the dump's format has to be made in ppt_walk.py as well.
        std::string walked, ours;
        ASSERT_EQ(RunPythonIn(device.HostPath("/Docs"),
                              {SourceDir() + "/slides/ppt/tests/ppt_walk.py", "a.ppt"}, &walked, false),
                  0);
        ASSERT_EQ(PptDumpFile(device.HostPath("/Docs/a.ppt").c_str(), "a.ppt", &ours), 0u);
        EXPECT_EQ(walked, ours);
        EXPECT_NE(ours.find("edit at=" + std::to_string(edit) + " previous=" + std::to_string(deck.editAt)),
                  std::string::npos)
            << ours;
    }
    // Reopened, the model finds the edit through the new directory.
    Model again = OpenModel();
    const PptDocumentStructure& s = again->Structure();
    // The edits are listed newest first: the one this save wrote, then the deck's own.
    ASSERT_EQ(s.edits.size(), 2u);
    EXPECT_EQ(s.edits[0].offset, edit);
    uint32_t slide = 0;
    ASSERT_EQ(again->FindPersistObject(2, &slide, nullptr), 0u);
    // Found behind the 207 original bytes, so it is the edited copy and not the slide the file
    // came with.
    EXPECT_GE(slide, deck.document.size());
    // 48 bytes from the slide to the text itself: the container's header, the 32 of the slide atom
    // and the text atom's header.
    EXPECT_EQ(stream.substr(slide + 8 + 32 + 8, 11), "Howdy slide");
}

TEST_F(PptModelTest, UndoAllThenSaveLeavesTheFileAsItWas) {
    const std::string before = Host("/Docs/a.ppt");
    Model m = OpenModel();
    // The text goes from "Hello slide" to "Hi slide" and then "Hi!!! slide": one step that shrinks
    // it and one that only inserts.
    ASSERT_EQ(EditText(m.get(), 0, 5, "Hi"), 0u);
    ASSERT_EQ(EditText(m.get(), 2, 0, "!!!"), 0u);
    ASSERT_EQ(m->Undo(), 0u);
    ASSERT_EQ(m->Undo(), 0u);
    bool modified = true;
    ASSERT_EQ(m->IsModified(&modified), 0u);
    EXPECT_FALSE(modified);
    // With everything undone the model counts as unmodified, so this save must write nothing, not
    // even the records that opening added to the work stream.
    ASSERT_EQ(m->Save(), 0u);
    EXPECT_EQ(Host("/Docs/a.ppt"), before);
}

TEST_F(PptModelTest, UndoAndRedoRestoreTheWorkingStream) {
    using Edit = std::function<QelError(DPowerPointFile*)>;
    // Builds a step to be run later. Its arguments are captured by value, because the function
    // returned outlives this call.
    auto text = [this](uint32_t at, uint32_t old, std::string bytes) -> Edit {
        return [=, this](DPowerPointFile* m) { return EditText(m, at, old, bytes); };
    };
    // A record inserted in front of the slides list's end, and one deleted again in a later step.
    auto insert = [](DPowerPointFile* m) {
        DPowerPointChange* journal = nullptr;
        QelError e = m->GetChangeJournal(&journal);
        // The notes list lies right behind the slides list, so a record put at its offset lands
        // between the two and pushes the notes list on.
        const uint32_t at = m->Structure().notes.offset;
        if (e == 0)
            e = m->InsertRecord(at, 0, 5555, 3, "abc");
        // An inserted record is reported after the insertion and with true; it has no earlier
        // bytes to keep.
        if (e == 0)
            e = journal->TrackRecord(at, true);
        // Ends the step explicitly, where EditText does it through IsModified.
        if (e == 0)
            e = journal->EndGroup();
        return e;
    };
    auto remove = [](DPowerPointFile* m) {
        DPowerPointChange* journal = nullptr;
        QelError e = m->GetChangeJournal(&journal);
        // 8 bytes of header and the 3 of "abc". The structure has followed the insertion, so the
        // record begins 11 before where the notes list is now.
        const uint32_t at = m->Structure().notes.offset - 11; // the record inserted in front of it
        // A deletion is reported before it happens, while the bytes that undo must bring back are
        // still there.
        if (e == 0)
            e = journal->TrackRecord(at, false);
        if (e == 0)
            e = m->DeleteRecord(at);
        if (e == 0)
            e = journal->EndGroup();
        return e;
    };
    // The text steps cover an unchanged, a grown and a shrunk length. "three steps" gives "Jello
    // slide", "Jello slide!" and ">> Jello slide!", so later offsets depend on earlier steps. The
    // last two cases mix whole records with text.
    const struct {
        const char* what;
        std::vector<Edit> steps;
    } cases[] = {
        {"same length", {text(0, 5, "HELLO")}},
        {"grow", {text(5, 0, " there, and more")}},
        {"shrink", {text(0, 6, "")}},
        {"three steps", {text(0, 1, "J"), text(11, 0, "!"), text(0, 0, ">> ")}},
        {"insert then delete a record", {insert, remove}},
        {"record then text", {insert, text(1, 1, "A")}},
    };
    for (const auto& c : cases) {
        Model m = OpenModel();
        // states[0] is the stream as opened, and states[k] the stream after k steps. Undo and redo
        // must meet these bytes again exactly, lengths of the enclosing records included.
        std::vector<std::string> states{WorkStream(m.get())};
        for (const Edit& step : c.steps) {
            ASSERT_EQ(step(m.get()), 0u) << c.what;
            states.push_back(WorkStream(m.get()));
        }
        // Undoing step i must give states[i - 1]. With three steps the comparisons run 2, 1, 0,
        // and the redo loop then runs 1, 2, 3.
        for (size_t i = c.steps.size(); i > 0; --i) {
            ASSERT_EQ(m->Undo(), 0u) << c.what;
            EXPECT_EQ(FirstDifference(WorkStream(m.get()), states[i - 1]), "") << c.what << " undo to " << i - 1;
        }
        for (size_t i = 1; i <= c.steps.size(); ++i) {
            ASSERT_EQ(m->Redo(), 0u) << c.what;
            EXPECT_EQ(FirstDifference(WorkStream(m.get()), states[i]), "") << c.what << " redo to " << i;
        }
        // A new edit after an undo cuts the redo groups off.
        ASSERT_EQ(m->Undo(), 0u);
        ASSERT_EQ(EditText(m.get(), 0, 0, "x"), 0u);
        uint32_t bits = 0;
        // Both bits are asked for, so an answer of only the undo bit proves that the step undone
        // above can no longer be redone.
        ASSERT_EQ(m->GetCommandState(kCommandCanRedo | kCommandCanUndo, &bits), 0u);
        EXPECT_EQ(bits, kCommandCanUndo) << c.what;
        ASSERT_EQ(m->Close(), 0u);
    }
}

TEST_F(PptModelTest, AStepOfMoreThan255RecordsUndoesAtOnce) {
    Model m = OpenModel();
    const std::string before = WorkStream(m.get());
    DPowerPointChange* journal = nullptr;
    ASSERT_EQ(m->GetChangeJournal(&journal), 0u);
    // The group is opened by hand so that all insertions below belong to one step.
    ASSERT_EQ(journal->StartGroup(kChangeDeleteSlide), 0u);
    // 600 is more than twice 255, so the limit named by the test is passed two times within the
    // step.
    for (int i = 0; i < 600; ++i) {
        // Read again each round: every insertion moves the notes list on by 10 bytes, 8 of header
        // and 2 of body.
        const uint32_t at = m->Structure().notes.offset;
        ASSERT_EQ(m->InsertRecord(at, 0, 5555, 2, "zz"), 0u);
        ASSERT_EQ(journal->TrackRecord(at, true), 0u);
    }
    ASSERT_EQ(journal->EndGroup(), 0u);
    const std::string after = WorkStream(m.get());
    // A single undo has to take out all 6000 bytes. That no undo remains afterwards shows the step
    // was not split into several.
    ASSERT_EQ(m->Undo(), 0u);
    EXPECT_EQ(FirstDifference(WorkStream(m.get()), before), "");
    uint32_t bits = 0;
    ASSERT_EQ(m->GetCommandState(kCommandCanUndo, &bits), 0u);
    EXPECT_EQ(bits, 0u);
    ASSERT_EQ(m->Redo(), 0u);
    EXPECT_EQ(FirstDifference(WorkStream(m.get()), after), "");
}

TEST_F(PptModelTest, CopiesAreEqualAndTheDocumentStaysModified) {
    const std::string before = Host("/Docs/a.ppt");
    Model m = OpenModel();
    ASSERT_EQ(EditText(m.get(), 0, 5, "Salut"), 0u);
    VFile one, two;
    ASSERT_EQ(one.SetPath(u"\\Docs\\one.ppt"), 0u);
    ASSERT_EQ(two.SetPath(u"\\Docs\\two.ppt"), 0u);
    // Two copies in a row: if the first one altered the model's stream or its lengths, the second
    // would come out different.
    ASSERT_EQ(m->SaveCopy(&one), 0u);
    ASSERT_EQ(m->SaveCopy(&two), 0u);
    const std::string a = ReadStream(u"\\Docs\\one.ppt", "PowerPoint Document");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadStream(u"\\Docs\\two.ppt", "PowerPoint Document"));
    EXPECT_NE(a.find("Salut slide"), std::string::npos);
    bool modified = false;
    // A copy is not a save of the document: the change is still unsaved and a.ppt keeps its old
    // bytes.
    ASSERT_EQ(m->IsModified(&modified), 0u);
    EXPECT_TRUE(modified);
    EXPECT_EQ(Host("/Docs/a.ppt"), before);
}

TEST_F(PptModelTest, SaveAsMovesTheDocument) {
    Model m = OpenModel();
    ASSERT_EQ(EditText(m.get(), 0, 5, "Moved"), 0u);
    VFile target;
    ASSERT_EQ(target.SetPath(u"\\Docs\\b.ppt"), 0u);
    // Called with true, after which the old path no longer exists.
    ASSERT_EQ(m->SaveAs(&target, true), 0u);
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/Docs/a.ppt")));
    EXPECT_NE(ReadStream(u"\\Docs\\b.ppt", "PowerPoint Document").find("Moved slide"), std::string::npos);
    // The next save goes to the new path.
    ASSERT_EQ(EditText(m.get(), 0, 1, "L"), 0u);
    ASSERT_EQ(m->Save(), 0u);
    EXPECT_NE(ReadStream(u"\\Docs\\b.ppt", "PowerPoint Document").find("Loved slide"), std::string::npos);
}

TEST_F(PptModelTest, LowStorageStopsASaveBeforeAnythingIsWritten) {
    const std::string before = Host("/Docs/a.ppt");
    Model m = OpenModel();
    ASSERT_EQ(EditText(m.get(), 0, 5, "Nope"), 0u);
    // Lowered only now, because opening checks the free storage as well and would have refused.
    services.freeStorage = 100;
    EXPECT_EQ(m->Save(), ssdmErrLowStorageCannotSave);
    EXPECT_EQ(Host("/Docs/a.ppt"), before);
    // The refused save must not mark the edit as saved; the save that succeeds below depends on
    // it.
    bool modified = false;
    ASSERT_EQ(m->IsModified(&modified), 0u);
    EXPECT_TRUE(modified);
    services.freeStorage = 0xFFFFFFFF; // a platform that does not measure never stops a save
    EXPECT_EQ(m->Save(), 0u);
}

TEST_F(PptModelTest, TheModelFaceOpensThroughTheSlideshowExtender) {
    TestSlideExtender extender;
    // The model reaches the services at the address the slideshow's object gives them.
    EXPECT_EQ(PresModelServices(&extender), static_cast<IPlatformModelExtender*>(&extender));
    // Held by a raw pointer, as the test checks the value of the final Release itself.
    auto* file = new DPowerPointFile();
    file->UseFixedTempNumber(true);
    IModel* model = file;
    ASSERT_EQ(model->Open(&document, &extender, 0), 0u);
    uint16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count, 0), 0u);
    EXPECT_EQ(count, 1u);
    uint32_t id = 0;
    // Slides are counted from 0, so with one slide index 1 is the first that must be refused.
    EXPECT_EQ(model->GetSlideId(1, &id, 0), ssdmErrSlideNotFound);
    ASSERT_EQ(model->GetSlideId(0, &id, 0), 0u);
    EXPECT_EQ(id, 256u);
    int16_t first = -1, last = -1;
    // Both start at -1, so the zeros found below were really written by the call.
    ASSERT_EQ(model->GetShowSlideRange(&first, &last), 0u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(model->CollectOutlineText(nullptr), ssdmErrNotImplemented);
    ASSERT_EQ(model->Close(), 0u);
    const int32_t number = 1;
    // Comes after Close, when the work files are no longer in use; the number is the fixed one, so
    // it names this model's own files.
    EXPECT_EQ(model->DeleteTempFiles(&extender, &number), 0u);
    EXPECT_EQ(model->Release(), 0u);
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/Temp/1PptStream.qel")));
}

// ---- The work of an earlier run ----

TEST_F(PptModelTest, SuspendAndResume) {
    uint32_t ids[2] = {};
    std::string work;
    {
        Model m = OpenModel();
        ASSERT_EQ(EditText(m.get(), 0, 5, "Later"), 0u);
        ASSERT_EQ(m->GetTempId(ids), 0u);
        // Leaves the saved state beside the work files. The model then goes out of scope, and the
        // next one has only those files and ids to start from.
        ASSERT_EQ(m->SaveState(nullptr), 0u);
    }
    Model m = NewModel();
    bool handled = true;
    ASSERT_EQ(m->OpenFromSavedStateWithServices(&document, &services, ids, nullptr, &handled), 0u);
    // false means that a document was opened; it starts as true so that the model has to set it.
    // With an orderly suspension there is nothing to ask, so no notice may appear.
    EXPECT_FALSE(handled);
    EXPECT_TRUE(services.notices.messages.empty());
    bool modified = false;
    ASSERT_EQ(m->IsModified(&modified), 0u);
    EXPECT_TRUE(modified);
    // The stream is as before the suspension, and the edit can still be undone.
    uint32_t slide = 0;
    ASSERT_EQ(m->FindPersistObject(2, &slide, nullptr), 0u);
    EXPECT_EQ(WorkStream(m.get()).substr(slide + 48, 11), "Later slide");
    // The journal was read back from its file: this undo reverses an edit the present model did
    // not make.
    ASSERT_EQ(m->Undo(), 0u);
    ASSERT_EQ(m->FindPersistObject(2, &slide, nullptr), 0u);
    EXPECT_EQ(WorkStream(m.get()).substr(slide + 48, 11), "Hello slide");
}

TEST_F(PptModelTest, SavedStateDecisions) {
    // How the earlier run ended and what happened to its files or to the document afterwards,
    // before the second model opens.
    enum Setup { kSuspended, kKilled, kKilledNoJournal, kKilledNoEdit, kChangedSize, kReplacedSameSize, kTooNew };
    // answers are what the user picks, one for each notice expected; notices lists the messages
    // that must have been shown, in order. handled is true in the cases where the user declines
    // and nothing is opened, and text is null there.
    const struct {
        const char* what;
        Setup setup;
        std::deque<uint32_t> answers;
        QelError result;
        bool handled;
        std::vector<uint32_t> notices;
        const char* text; // of the slide afterwards, when something was opened
    } cases[] = {
        {"suspended: resumed", kSuspended, {}, 0, false, {}, "Later slide"},
        {"killed, recover", kKilled, {1}, 0, false, {8}, "Later slide"},
        {"killed, discard", kKilled, {2}, 0, false, {8}, "Hello slide"},
        {"killed, cancel", kKilled, {3}, 0, true, {8}, nullptr},
        {"killed without journal", kKilledNoJournal, {}, 0, false, {7}, "Hello slide"},
        {"killed before any edit", kKilledNoEdit, {}, 0, false, {}, "Hello slide"},
        {"document grew: open it", kChangedSize, {1}, 0, false, {9}, "Other slide"},
        {"document grew: keep away", kChangedSize, {2}, 0, true, {9}, nullptr},
        {"same-size replacement", kReplacedSameSize, {1}, 0, false, {9}, "Jello slide"},
        {"saved state of version 3", kTooNew, {}, ssdmErrWorkingFileIsTooNew, false, {}, nullptr},
    };
    for (const auto& c : cases) {
        // The cases share work-file number 1, so what the previous one left must be gone, or it
        // would be taken for this run's. The folder is made again because WriteDeck needs it.
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        ASSERT_EQ(WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
        services.notices.messages.clear();
        uint32_t ids[2] = {};
        {
            Model m = OpenModel();
            if (c.setup != kKilledNoEdit)
                ASSERT_EQ(EditText(m.get(), 0, 5, "Later"), 0u) << c.what;
            // Taken while the first model is alive, as a program would store them in order to find
            // its work again.
            ASSERT_EQ(m->GetTempId(ids), 0u);
            if (c.setup == kSuspended || c.setup == kTooNew)
                ASSERT_EQ(m->SaveState(nullptr), 0u);
            // Otherwise the model just goes, as a killed program's does: its work files stay.
        }
        if (c.setup == kKilledNoJournal)
            std::filesystem::remove(device.HostPath("/Temp/1RecordChanges.qel"));
        // Overwrites the first four bytes of the saved state, the version, with 3. The work files
        // themselves are left as they are.
        if (c.setup == kTooNew) {
            std::string saved = Host("/Temp/1PptSavedState.qel");
            Set32(&saved, 0, 3);
            WriteHostFile(device.HostPath("/Temp/1PptSavedState.qel"), saved);
        }
        // The document is exchanged behind the earlier run's back. In one case it also grows by 8
        // bytes; in the other it still has 207, so the length in ids cannot give it away and the
        // model must notice by other means.
        if (c.setup == kChangedSize || c.setup == kReplacedSameSize) {
            Deck other = MakeDeck();
            const size_t at = other.document.find("Hello");
            other.document.replace(at, 1, c.setup == kChangedSize ? "O" : "J");
            if (c.setup == kChangedSize) {
                other.document.replace(at, 5, "Other");
                other.document += std::string(8, '\0'); // a longer stream
            }
            ASSERT_EQ(WriteDeck(device, u"\\Docs\\a.ppt", other), 0u);
        }
        // Set after the first model has gone, so none of the answers can be used up by the first
        // open.
        services.notices.answers = c.answers;
        Model m = NewModel();
        bool handled = false;
        EXPECT_EQ(m->OpenFromSavedStateWithServices(&document, &services, ids, nullptr, &handled), c.result)
            << c.what;
        EXPECT_EQ(handled, c.handled) << c.what;
        EXPECT_EQ(services.notices.messages, c.notices) << c.what;
        // Which text is found tells the outcomes apart: "Later" is the recovered work, "Hello" the
        // untouched document, "Other" and "Jello" the exchanged one.
        if (c.text) {
            uint32_t slide = 0;
            ASSERT_EQ(m->FindPersistObject(2, &slide, nullptr), 0u) << c.what;
            EXPECT_EQ(WorkStream(m.get()).substr(slide + 48, 11), c.text) << c.what;
        }
    }
}

TEST_F(PptModelTest, AJournalCutAtEveryByteIsRefusedOrReplayed) {
    uint32_t ids[2] = {};
    {
        Model m = OpenModel();
        ASSERT_EQ(EditText(m.get(), 0, 5, "One"), 0u);
        ASSERT_EQ(EditText(m.get(), 0, 0, "Two"), 0u);
        ASSERT_EQ(m->GetTempId(ids), 0u);
    }
    // Read after the model is gone, when the files are in the state a new run would find.
    const std::string journal = Host("/Temp/1RecordChanges.qel");
    const std::string saved = Host("/Temp/1PptSavedState.qel");
    ASSERT_GT(journal.size(), 50u);
    // Tries every length from 0 up to one byte short of the whole. The full journal is not among
    // them, so the same refusal is right for each pass.
    for (size_t cut = 0; cut < journal.size(); ++cut) {
        // Both files are put back in every pass, since the open before may have changed or removed
        // them.
        WriteHostFile(device.HostPath("/Temp/1RecordChanges.qel"), journal.substr(0, cut));
        WriteHostFile(device.HostPath("/Temp/1PptSavedState.qel"), saved);
        // 1 is the choice to recover, as in the decisions above; any other would not lead the
        // model to the journal.
        services.notices.answers = {1};
        Model m = NewModel();
        bool handled = false;
        const QelError e = m->OpenFromSavedStateWithServices(&document, &services, ids, nullptr, &handled);
        EXPECT_EQ(e, ssdmErrInvalidChangeData) << "cut at " << cut;
    }
}

TEST_F(PptModelTest, DeleteTempFilesRemovesEveryWorkFile) {
    {
        Model m = OpenModel();
        ASSERT_EQ(EditText(m.get(), 0, 5, "Gone"), 0u);
    }
    // Makes sure there is something to remove; otherwise the checks below would hold for an empty
    // folder too.
    EXPECT_TRUE(std::filesystem::exists(device.HostPath("/Temp/1PptStream.qel")));
    // A model that has opened nothing: the number and the services are enough to find the files.
    Model fresh = NewModel();
    ASSERT_EQ(fresh->DeleteTempFilesWithServices(&services, 1), 0u);
    for (const char* name : {kPptWorkDocument, kPptWorkUser, kPptWorkJournal, kPptWorkSavedState, kPptWorkStamp})
        EXPECT_FALSE(std::filesystem::exists(device.HostPath(std::string("/Temp/1") + name))) << name;
}

// ---- Crash safety ----

// The slide's text as the model holds it now ("" when it cannot be read).
std::string SlideText(DPowerPointFile* m) {
    uint32_t slide = 0;
    if (m->FindPersistObject(2, &slide, nullptr) != 0)
        return "";
    uint8_t* body = nullptr;
    uint32_t length = 0;
    // The lengths are flushed first, because the record is read from the stream and its header
    // must already carry the length after the edit. The text atom's header lies 40 bytes into the
    // slide.
    if (m->FlushRecordLengths() != 0 || PptReadRecord(m->DocumentStream(), slide + 40, &body, &length) != 0)
        return "";
    // Built with the length, as the body is not read up to a terminator; the body is ours to free.
    std::string text(reinterpret_cast<char*>(body), length);
    std::free(body);
    return text;
}

TEST_F(PptModelTest, AFailingWriteLeavesTheDocumentAndTheEdits) {
    const std::string before = Host("/Docs/a.ppt");
    bool saved = false;
    // Lets the first write of a save fail, then in the next round the second, and so on, until n
    // lies beyond the last write and the save succeeds. The bound of 400 only stops a loop that
    // would not end; saved must be true afterwards.
    for (unsigned n = 1; n < 400 && !saved; ++n) {
        SCOPED_TRACE(testing::Message() << "write " << n << " fails");
        // Each round starts from the same document. before was read from an equal deck, and the
        // comparison below relies on both writes giving the same bytes.
        ASSERT_EQ(WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
        Model m = OpenModel();
        ASSERT_EQ(EditText(m.get(), 0, 5, "Kept"), 0u);
        // Switched on only after the open and the edit, so that the count covers the save alone;
        // switched off right after it, before anything else writes.
        WinceInjectWriteFailure(n, ENOSPC, true);
        const QelError e = m->Save();
        WinceInjectWriteFailure(0, 0);
        if (e == 0) {
            saved = true;
            EXPECT_NE(ReadStream(u"\\Docs\\a.ppt", "PowerPoint Document").find("Kept slide"), std::string::npos);
            continue;
        }
        // Refused: the document as it was with the edit still unsaved, or (a write after the replace
        // failed) the whole new document; either way the edit is there and the next save works.
        bool modified = false;
        ASSERT_EQ(m->IsModified(&modified), 0u);
        if (Host("/Docs/a.ppt") == before) {
            EXPECT_TRUE(modified);
        } else {
            // Opened without the fixed number, because m is still open on the files numbered 1.
            Model peek(new DPowerPointFile());
            ASSERT_EQ(peek->OpenWithServices(&document, &services), 0u);
            EXPECT_EQ(SlideText(peek.get()), "Kept slide");
            ASSERT_EQ(peek->Close(), 0u);
        }
        EXPECT_EQ(SlideText(m.get()), "Kept slide");
        // Replaces "Kept" by itself. The text stays the same but the model has a change again, so
        // the save below has work to do even if the failed one had already replaced the document.
        ASSERT_EQ(EditText(m.get(), 0, 4, "Kept"), 0u);
        ASSERT_EQ(m->Save(), 0u);
        EXPECT_NE(ReadStream(u"\\Docs\\a.ppt", "PowerPoint Document").find("Kept slide"), std::string::npos);
        // The last check goes through a full open, which reads the structure as well and not just
        // the text.
        Model again(new DPowerPointFile());
        ASSERT_EQ(again->OpenWithServices(&document, &services), 0u);
        EXPECT_EQ(SlideText(again.get()), "Kept slide");
        ASSERT_EQ(again->Close(), 0u);
    }
    EXPECT_TRUE(saved);
}

TEST_F(PptModelTest, AKillAtAnyWriteLeavesOldOrNewAndTheLastStep) {
    const std::string original = Host("/Docs/a.ppt");
    // Indexed by the number of steps completed: 0 is the deck as built, 2 the text that the save
    // writes, 3 the edit made after it.
    const char* const texts[] = {"Hello slide", "One slide", "Two slide", "Three slide"};
    bool finished = false;
    // Steps by 1 up to 16 and by more after that: 16 is followed by 18, 32 by 35. The early writes
    // are all tried, the many later ones sampled to keep the number of child runs down.
    for (unsigned n = 1; n < 2000 && !finished; n += 1 + n / 16) {
        SCOPED_TRACE(testing::Message() << "killed at write " << n);
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        ASSERT_EQ(WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
        // Kept outside \Temp, which holds the work files under test.
        const std::string progressPath = device.HostPath("/progress.txt");
        std::filesystem::remove(progressPath);
        // Exit codes tell the parent what happened: 0 for the whole run, 42 for the forced end at
        // a write, and 2, 4, 5 and 6 for a failed open, report, edit or save, which fail the test.
        const int code = RunInChild([&] {
            std::string progress;
            // A line is reported after its step has ended, so the parent knows the least that must
            // have survived. The file is written whole each time.
            auto report = [&](const std::string& line) {
                progress += line + "\n";
                if (!WriteHostFile(progressPath, progress))
                    EndChild(4);
            };
            Model m = NewModel();
            if (m->OpenWithServices(&document, &services))
                EndChild(2);
            uint32_t ids[2] = {};
            (void)m->GetTempId(ids);
            report("ids " + std::to_string(ids[0]) + " " + std::to_string(ids[1]));
            // Counting starts after the open; the ids are already reported then, without which the
            // parent could not reopen the work.
            WinceInjectExitAtWrite(n, 42);
            if (EditText(m.get(), 0, 5, "One"))
                EndChild(5);
            report("step 1");
            if (EditText(m.get(), 0, 3, "Two"))
                EndChild(5);
            report("step 2");
            // Reported before the save begins, as from here on the document may change at any
            // write.
            report("saving");
            if (m->Save())
                EndChild(6);
            (void)m->GetTempId(ids);
            // The ids are sent again because the save has made the document stream longer, and the
            // length is part of them.
            report("saved " + std::to_string(ids[0]) + " " + std::to_string(ids[1]));
            if (EditText(m.get(), 0, 3, "Three"))
                EndChild(5);
            report("step 3");
            // Switched off so that nothing written on the way out can turn a finished run into a
            // forced end.
            WinceInjectExitAtWrite(0, 0);
            EndChild(0);
        });
        ASSERT_TRUE(code == 0 || code == 42) << "child failed with " << code;
        // Code 0 means n was beyond the child's last write, so larger values would show nothing
        // new.
        finished = code == 0;
        std::string progress;
        ReadHostFile(progressPath, progress);
        std::istringstream lines(progress);
        std::string word;
        uint32_t ids[2] = {};
        int steps = 0;
        bool saving = false, saved = false;
        while (lines >> word) {
            // The latest pair wins: after a completed save the work is reopened with the new
            // stream length.
            if (word == "ids" || word == "saved") {
                lines >> ids[0] >> ids[1];
                saved = saved || word == "saved";
            } else if (word == "step") {
                lines >> steps;
            } else if (word == "saving") {
                saving = true;
            }
        }
        ASSERT_NE(ids[1], 0u) << "the child did not get through its open";

        // The document is its old bytes or the whole save, which opens with the second step's text.
        const std::string now = Host("/Docs/a.ppt");
        // Comparing whole files leaves no room for a half-written document: any difference must be
        // a complete file that opens and holds "Two slide".
        if (now != original) {
            ASSERT_TRUE(saving) << "the file changed before any save";
            auto* peek = new DPowerPointFile(); // a number of its own, away from the run's work files
            Model p(peek);
            ASSERT_EQ(p->OpenWithServices(&document, &services), 0u) << "neither the old file nor the new one";
            EXPECT_EQ(SlideText(p.get()), "Two slide");
            ASSERT_EQ(p->Close(), 0u);
        } else {
            EXPECT_FALSE(saved) << "a completed save left the old file";
        }
        // Reopening the run's work, answering "recover" (or "open the changed file"), gives the last step
        // that ended.
        const std::string state = Host("/Temp/1PptSavedState.qel");
        // Looked at before the reopening below, which may rewrite the saved state. It tells a run
        // ended in the middle of saving from one that was just editing.
        const bool killedSaving = state.size() > 5 && uint8_t(state[4]) == kDocStateSaving && state[5] == 0;
        services.notices.answers = {1};
        services.notices.messages.clear();
        Model m = NewModel();
        bool handled = false;
        ASSERT_EQ(m->OpenFromSavedStateWithServices(&document, &services, ids, nullptr, &handled), 0u);
        ASSERT_FALSE(handled);
        // With the document already replaced by a save that was not reported as done, the second
        // text is due; otherwise the last reported step decides. A run ended during its first edit
        // has steps 0 and must give "Hello slide".
        const int expected = saving && !saved && now != original ? 2 : steps;
        EXPECT_EQ(SlideText(m.get()), texts[expected]) << "steps " << steps;
        // A save killed once the document took it in is not asked about: the document holds everything.
        if (killedSaving && now != original)
            EXPECT_EQ(services.notices.messages, std::vector<uint32_t>{});
        // A deck restored once a save began saves, and reads back with that text.
        if (saving) {
            // The recovered model has to be fully usable: it saves, and a new model reads the same
            // text from the document.
            ASSERT_EQ(m->Save(), 0u);
            ASSERT_EQ(m->Close(), 0u);
            Model back = OpenModel();
            EXPECT_EQ(SlideText(back.get()), texts[expected]);
            ASSERT_EQ(back->Close(), 0u);
            continue;
        }
        ASSERT_EQ(m->Close(), 0u);
    }
    EXPECT_TRUE(finished);
}

// ---- The dump tool's edit script ----

TEST_F(PptModelTest, TheDumpToolRunsAnEditScript) {
    const std::string tool = BinaryDir() + "/bin/pptdump";
    // The test runs the built program and does not start without it.
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    // Offsets inside the slide (persist id 2): its text atom lies 40 bytes in.
    WriteHostFile(device.HostPath("/Docs/script.txt"), "prepare 0\n"
                                                       "replace 2 40 0 5 Howdy\n"
                                                       "step\n"
                                                       "insert 2 40 4010 xy\n"
                                                       "step\n"
                                                       "undo\n"
                                                       "modified\n"
                                                       "undo\n"
                                                       "modified\n"
                                                       "redo\n"
                                                       "savecopy copy.ppt\n"
                                                       "suspend\n"
                                                       "resume\n"
                                                       "modified\n"
                                                       "save\n"
                                                       "modified\n"
                                                       "saveas moved.ppt\n");
    std::string out;
    // Run from inside \Docs, so the script can name its files without a path.
    ASSERT_EQ(RunHostCommand("cd '" + device.HostPath("/Docs") + "' && " + tool + " --edit script.txt a.ppt", &out),
              0)
        << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    // The last step, the inserted record, is undone first, so the text edit still counts as a
    // change; after the second undo nothing is left. The single redo brings back only the text
    // edit.
    EXPECT_NE(out.find("undo: ok\nmodified 1\nmodified: ok\nundo: ok\nmodified 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("save: ok\nmodified 0\n"), std::string::npos) << out;
    // All three hold the new text: the copy was made after the redo, a.ppt was saved, and here
    // saveas leaves it in place beside moved.ppt.
    for (const char* file : {"/Docs/a.ppt", "/Docs/copy.ppt", "/Docs/moved.ppt"}) {
        std::string stream;
        const std::u16string devicePath = WinceDevicePath(device.HostPath(file));
        stream = ReadStream(devicePath.c_str(), "PowerPoint Document");
        EXPECT_NE(stream.find("Howdy slide"), std::string::npos) << file;
    }
}

// ---- The corpus ----

TEST_F(PptModelTest, EveryCorpusDeckOpensOrIsRefusedByName) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    int opened = 0;
    std::string savedDumps;
    // One command line for every saved copy. It grows together with savedDumps, in the same order,
    // so that the two outputs can be compared as a whole.
    std::vector<std::string> walkArgs = {SourceDir() + "/slides/ppt/tests/ppt_walk.py"};
    for (const char* folder : {"ole2/ppt", "encrypted"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder)) {
            if (entry.path().extension() != ".ppt")
                continue;
            // Works on a copy, so the corpus itself is not opened or written; the same name is
            // used for every deck.
            std::filesystem::copy_file(entry.path(), device.HostPath("/Docs/c.ppt"),
                                       std::filesystem::copy_options::overwrite_existing);
            VFile deckFile;
            ASSERT_EQ(deckFile.SetPath(u"\\Docs\\c.ppt"), 0u);
            Model m = NewModel();
            const QelError e = m->OpenWithServices(&deckFile, &services);
            const std::string name = entry.path().filename().string();
            if (std::string(folder) == "encrypted") {
                EXPECT_EQ(e, ssdmErrPasswordProtected) << name;
            } else {
                // A corpus deck may be refused, but only with a code that has a name.
                EXPECT_TRUE(e == 0 || QelErrorName(e) != nullptr) << name << " " << e;
                opened += e == 0;
            }
            if (e == 0) {
                // An open deck with its first slide copied into the edit saves a copy that opens again,
                // and that the independent walker reads as the model does.
                // A deck without slides has a blank one made at open, already in the edit and no change.
                ASSERT_FALSE(m->Structure().slides.entries.empty()) << name;
                uint32_t first = 0;
                bool madeAtOpen = false;
                ASSERT_EQ(m->FindPersistObject(m->Structure().slides.entries[0].persistIdRef, &first, &madeAtOpen), 0u);
                EXPECT_EQ(madeAtOpen, name == "empty.ppt") << name;
                {
                    void* atom = nullptr;
                    bool copied = false, journalled = false;
                    ASSERT_EQ(m->GetSlidePersistAtom(m->Structure().slides.entries[0].atomOffset, &atom), 0u);
                    EXPECT_EQ(m->PrepareSlideForEdit(atom, kPresNotFound, &copied, &journalled), 0u) << name;
                    std::free(atom);
                    // A slide made at open is already part of the edit, so preparing it copies
                    // nothing; a slide from the file has to be copied.
                    EXPECT_EQ(copied, !madeAtOpen) << name;
                }
                const std::string saved = "saved-" + std::to_string(opened) + ".ppt";
                // The newest edit before saving. The saved copy must name it as its predecessor,
                // which the dump is searched for below.
                const uint32_t previous = m->Structure().edits.front().offset;
                VFile copy;
                // Numbered by the decks opened so far, which gives each copy a name of its own
                // that stays in \Docs for the walker.
                ASSERT_EQ(copy.SetPath(WinceDevicePath(device.HostPath("/Docs/" + saved)).c_str()), 0u);
                EXPECT_EQ(m->SaveCopy(&copy), 0u) << name;
                EXPECT_EQ(m->Close(), 0u);
                std::string ours;
                EXPECT_EQ(PptDumpFile(device.HostPath("/Docs/" + saved).c_str(), saved.c_str(), &ours), 0u) << name;
                // Unedited, the copy is the file as it was.
                if (!madeAtOpen)
                    EXPECT_NE(ours.find(" previous=" + std::to_string(previous) + " "), std::string::npos) << name;
                savedDumps += ours;
                walkArgs.push_back(saved);
                // The copy must open in the model too, not just in the dump reader.
                Model again = NewModel();
                EXPECT_EQ(again->OpenWithServices(&copy, &services), 0u) << name;
                EXPECT_EQ(again->Close(), 0u);
            } else {
                (void)m->Close();
            }
        }
    }
    // Keeps the test from passing when nearly all decks are refused, as refusals alone satisfy the
    // checks above.
    EXPECT_GT(opened, 20);
    if (PythonImports("olefile")) {
        std::string walked;
        // Run once at the end for all copies together, which saves starting Python for each deck.
        ASSERT_EQ(RunPythonIn(device.HostPath("/Docs"), walkArgs, &walked, false), 0);
        EXPECT_EQ(walked, savedDumps);
    }
    // Every hostile deck is refused with a code, but the one whose damage lies in an embedded package the
    // model never reads, and the one whose current user names a broken edit (its newest sound one reads).
    for (const auto& entry : std::filesystem::directory_iterator(root + "/hostile")) {
        if (entry.path().extension() != ".ppt")
            continue;
        std::filesystem::copy_file(entry.path(), device.HostPath("/Docs/h.ppt"),
                                   std::filesystem::copy_options::overwrite_existing);
        VFile hostile;
        ASSERT_EQ(hostile.SetPath(u"\\Docs\\h.ppt"), 0u);
        // Each deck gets a model of its own, and Close is called after a refusal as well; its
        // answer does not matter here.
        Model m = NewModel();
        const QelError e = m->OpenWithServices(&hostile, &services);
        if (entry.path().filename() == "badzip.ppt" || entry.path().filename() == "57272_corrupted_usereditatom.ppt")
            EXPECT_EQ(e, 0u) << entry.path().filename();
        else
            EXPECT_NE(e, 0u) << entry.path().filename();
        (void)m->Close();
    }
}

} // namespace

}  // namespace dpower_point_file_test

}  // namespace vistrel
