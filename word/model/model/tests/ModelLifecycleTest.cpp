// The life of a document in the model base: loading, the saved state, suspending and reopening, the
// recovery decision, the password request, saving with its atomic replace, and the recovered-data file.
#include "foundation/base/ByteOrder.h"
#include "wince/Files.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/model/DWordViewState.h"
#include "word/model/model/tests/ModelTestWorld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace scribon {

namespace {

// Drives a small test model through whole document lives on a simulated device: load, edit,
// suspend or vanish, reopen, save and close. A run leaves its work files under a decimal id, and
// the tests read or patch those files between runs to set up the next reopening. The status number
// in the saved-state file links the runs, since it decides whether a reopening continues, asks or
// starts afresh. Later tests inject write failures and check that neither the target file nor the
// work is lost.
class ModelLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.WriteDocument("doc.twf", u"One two three")); }
    // A fatal assertion can leave a test while the injection is still armed, so it is disarmed
    // here as well.
    void TearDown() override { WinceInjectWriteFailure(0, 0); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
    std::u16string TextOf(WorkFileTestModel& m) {
        std::u16string t;
        EXPECT_EQ(m.TestText(&t), 0u);
        return t;
    }
    DocumentId IdOf(WorkFileTestModel& m) {
        DocumentId id{};
        EXPECT_EQ(m.GetDocumentId(&id), 0u);
        return id;
    }
    // A run that loads, edits and then vanishes (as after a crash): its work files stay.
    DocumentId CrashedRun(std::initializer_list<const char16_t*> inserts) {
        std::unique_ptr<WorkFileTestModel> m;
        EXPECT_EQ(world.Load(m, "doc.twf"), 0u);
        // Each text goes in at the very start, so the inserts "A " and "B" give "BA One two
        // three".
        for (const char16_t* s : inserts) EXPECT_EQ(m->TestEdit(0, 0, s), 0u);
        // Read while the model still lives. The id is the only key to the work files it leaves
        // behind.
        const DocumentId id = IdOf(*m);
        m.reset(); // the destructor neither writes the saved state nor deletes work files
        return id;
    }
    // Work files are named by the decimal id followed directly by a fixed name.
    std::string StateFile(const DocumentId& id) {
        return world.WorkFile(std::to_string(id.id).c_str(), "SavedState.qel");
    }
    // Patches the 16-bit little-endian status at byte 4, right behind the 32-bit version, and
    // leaves the rest of the file as the run wrote it. The model must be gone by then, or it could
    // write its own status over this one.
    void SetStatus(const DocumentId& id, uint16_t status) {
        std::string s = StateFile(id);
        ASSERT_GE(s.size(), 6u);
        WriteU16LE(reinterpret_cast<uint8_t*>(s.data()) + 4, status);
        ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/" + std::to_string(id.id) + "SavedState.qel"), s));
    }

    // Built anew for each test, so files and recorded messages do not carry over.
    ModelWorld world;
};

TEST_F(ModelLifecycleTest, LoadMakesAFreshCopyAndASecondLoadIsRefused) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    EXPECT_EQ(model->initialized, 1u);
    const DocumentId id = IdOf(*model);
    // Ids run from 1 to 32766. A later test relies on this when it takes 32767 as an id without
    // work files.
    EXPECT_GE(id.id, 1u);
    EXPECT_LE(id.id, 32766u);
    EXPECT_EQ(id.checksum, TestSourceChecksum(world.ReadDocument("doc.twf")));
    EXPECT_EQ(StatusOf(StateFile(id)), 1u);
    EXPECT_EQ(TextOf(*model), u"One two three");
    uint32_t story = 9;
    // Set to 9 beforehand, so the 0 must come from the call.
    ASSERT_EQ(model->GetSelectionStory(&story), 0u);
    EXPECT_EQ(story, 0u);

    VFile file;
    ASSERT_EQ(file.SetPath(ModelWorld::DevicePath("doc.twf").c_str()), 0u);
    uint32_t flags = 0;
    // The refused second load must leave the open document usable, as the close below still has to
    // succeed.
    EXPECT_EQ(model->LoadDocument(&file, &world.extender, 0, 0, nullptr, &flags, 0), wpdmErrAlreadyLoaded);

    // Closing writes status 6 and deletes every work file.
    ASSERT_EQ(model->CloseDocument(), 0u);
    EXPECT_FALSE(world.WorkFileExists(std::to_string(id.id).c_str(), "SavedState.qel"));
    EXPECT_FALSE(world.WorkFileExists(std::to_string(id.id).c_str(), "Text.qel"));
    EXPECT_FALSE(world.WorkFileExists(std::to_string(id.id).c_str(), "GChange.qel"));
}

// A model object serves one load only, even when that load fails. Trying again takes a new object,
// since the same one answers that it is already loaded.
TEST_F(ModelLifecycleTest, AFailedInitSessionStillCountsAsInitialized) {
    WorkFileTestModel model;
    VFile file;
    ASSERT_EQ(file.SetPath(ModelWorld::DevicePath("missing.twf").c_str()), 0u);
    uint32_t flags = 0;
    EXPECT_NE(model.LoadDocument(&file, &world.extender, 0, 0, nullptr, &flags, 0), 0u);
    EXPECT_EQ(model.initialized, 1u);
    // No id is left behind, so no work files are claimed by the failed load.
    EXPECT_EQ(model.documentIdText[0], 0);
    EXPECT_EQ(model.LoadDocument(&file, &world.extender, 0, 0, nullptr, &flags, 0), wpdmErrAlreadyLoaded);
}

TEST_F(ModelLifecycleTest, SuspendAndReopenWalkTheStatuses) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"Zero "), 0u);
    const DocumentId id = IdOf(*model);
    DWordViewState view;
    ASSERT_EQ(view.SetRowCount(2), 0u);
    // Suspending writes status 7 and empties the id text, which detaches the model from its work
    // files. They stay on the device for the reopening, so the id had to be read before.
    ASSERT_EQ(model->SaveRecoveryState(&view), 0u);
    EXPECT_EQ(model->documentIdText[0], 0);
    EXPECT_EQ(StatusOf(StateFile(id)), 7u);
    model.reset();

    // The first reopening writes 8 and continues from the work files without a question; at its end the
    // status is 1 again and the view state comes back.
    DWordViewState loaded;
    model = std::make_unique<WorkFileTestModel>();
    VFile file;
    ASSERT_EQ(file.SetPath(ModelWorld::DevicePath("doc.twf").c_str()), 0u);
    ASSERT_EQ(model->OpenDocument(&file, &world.extender, &id, &loaded, 0), 0u);
    uint32_t rows = 0;
    loaded.GetRowCount(&rows);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(StatusOf(StateFile(id)), 1u);
    EXPECT_EQ(TextOf(*model), u"Zero One two three");
    uint8_t modified = 0;
    ASSERT_EQ(model->IsModified(&modified), 0u);
    // The edit was kept in the work files but not saved into the document, so it still counts as a
    // change after the reopening.
    EXPECT_EQ(modified, 1u);
    ASSERT_EQ(model->Undo(), 0u); // the journals came along
    EXPECT_EQ(TextOf(*model), u"One two three");
    // Brings the edit back, because the next suspension must hold "Zero " for the final check.
    ASSERT_EQ(model->Redo(), 0u);
    ASSERT_EQ(model->SaveRecoveryState(nullptr), 0u);
    model.reset();

    // A crash during a reopening leaves 8: the next reopening writes 1 and proceeds as after a crash.
    SetStatus(id, 8);
    // Mode 0 takes no decision, so a run that looks crashed and has changes is answered with an
    // error asking for one.
    EXPECT_EQ(world.Open(model, "doc.twf", id, 0), wpdmErrRecoveryDecisionNeeded);
    EXPECT_EQ(StatusOf(StateFile(id)), 8u); // written back as it was read
    model.reset();
    // Mode 1 answers the question with restore.
    ASSERT_EQ(world.Open(model, "doc.twf", id, 1), 0u);
    EXPECT_EQ(TextOf(*model), u"Zero One two three");
    EXPECT_EQ(world.extender.resources.messages.back(), 8u); // "your work was restored"
}

TEST_F(ModelLifecycleTest, TheRecoveryDecision) {
    // One earlier run and the reopening that follows it. Mode 0 leaves the decision open and gets
    // an error back, 1 keeps the work and 2 gives it up. The text is null where the document does
    // not open.
    struct Case {
        const char* what;
        bool suspend;         // the earlier run was suspended (status 7), else it crashed (status 1)
        uint16_t status;      // written over the status that run left (0: left as it is)
        bool edits;           // the earlier run made changes
        bool changeSource;    // the source file changed since
        uint32_t mode;
        QelError result;
        const char16_t* text; // what the document shows afterwards
        bool sameId;          // the work files of the old id were used
    };
    // A changed source matters differently by status. After a crash the old work is dropped even
    // in mode 1, because it no longer fits the file; after a suspension the work can still be
    // kept, but only by decision. A crash without changes needs no question and gets a fresh copy.
    const Case cases[] = {
        {"crash with changes, restore", false, 0, true, false, 1, 0, u"BA One two three", true},
        {"crash with changes, discard", false, 0, true, false, 2, 0, u"One two three", false},
        {"crash with changes, ask", false, 0, true, false, 0, wpdmErrRecoveryDecisionNeeded, nullptr, true},
        {"crash inside a save restores", false, 3, true, false, 1, 0, u"BA One two three", true},
        {"interrupted restore, discard packs", false, 4, true, false, 2, 0, u"One two three", false},
        {"crash without changes: fresh copy", false, 0, false, false, 0, 0, u"One two three", false},
        {"crash, changed source: fresh copy", false, 0, true, true, 1, 0, u"Changed", false},
        {"suspended, changed source, ask", true, 0, true, true, 0, wpdmErrChangedFileDecisionNeeded, nullptr, true},
        {"suspended, changed source, keep work", true, 0, true, true, 1, 0, u"BA One two three", true},
        {"suspended, changed source, discard", true, 0, true, true, 2, 0, u"Changed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(world.WriteDocument("doc.twf", u"One two three"));
        DocumentId id{};
        if (c.suspend) {
            std::unique_ptr<WorkFileTestModel> m;
            ASSERT_EQ(world.Load(m, "doc.twf"), 0u);
            ASSERT_EQ(m->TestEdit(0, 0, u"A "), 0u);
            ASSERT_EQ(m->TestEdit(0, 0, u"B"), 0u);
            // Read before SaveRecoveryState, which empties the model's id text.
            id = IdOf(*m);
            ASSERT_EQ(m->SaveRecoveryState(nullptr), 0u);
        } else {
            id = c.edits ? CrashedRun({u"A ", u"B"}) : CrashedRun({});
        }
        if (c.status) SetStatus(id, c.status);
        // Taken after SetStatus, so it is the patched status that a refused opening must put back.
        const uint32_t statusBefore = StatusOf(StateFile(id));
        if (c.changeSource) {
            ASSERT_TRUE(world.WriteDocument("doc.twf", u"Changed"));
        }
        std::unique_ptr<WorkFileTestModel> model;
        ASSERT_EQ(world.Open(model, "doc.twf", id, c.mode), c.result);
        if (c.result == kQelOk) {
            EXPECT_EQ(TextOf(*model), c.text);
            // The same id means the old work files were taken over; another id means a fresh copy
            // was made.
            EXPECT_EQ(IdOf(*model).id == id.id, c.sameId);
            if (c.mode == 1) {
                // Two inserts leave undo position 2. Work kept over a changed source has been
                // saved, and a save clears the journals, so the position is 0.
                EXPECT_EQ(model->state->undoPosition, c.changeSource ? 0u : 2u); // kept work was saved at once
            }
            // Work kept over a changed source is saved over it at once.
            if (c.suspend && c.mode == 1) {
                EXPECT_EQ(world.DocumentText("doc.twf"), u"BA One two three");
            }
            ASSERT_EQ(model->CloseDocument(), 0u);
        } else {
            // The status is written back as it was, and the work files stay for the question.
            EXPECT_EQ(StatusOf(StateFile(id)), statusBefore);
            EXPECT_TRUE(world.WorkFileExists(std::to_string(id.id).c_str(), "GChange.qel"));
            model.reset();
            // Answers the open question with discard, which clears the old work files, so the next
            // case starts without leftovers.
            ASSERT_EQ(world.Open(model, "doc.twf", id, 2), 0u);
            ASSERT_EQ(model->CloseDocument(), 0u);
        }
        model.reset();
        // Only the discarded restore with status 4 packs its work files into a recovered-data
        // file. It is removed at once, because the following cases check that no such file exists.
        if (c.status == 4 && c.mode == 2) {
            EXPECT_TRUE(std::filesystem::exists(world.device.HostPath("/Temp/RecoveredData_1.qel")));
            std::filesystem::remove(world.device.HostPath("/Temp/RecoveredData_1.qel"));
        } else {
            EXPECT_FALSE(std::filesystem::exists(world.device.HostPath("/Temp/RecoveredData_1.qel")));
        }
        if (!c.sameId || c.result == kQelOk) {
            // Gone in both ways: a fresh copy discards the old work files, and a reopened document
            // deletes them when it closes.
            EXPECT_FALSE(world.WorkFileExists(std::to_string(id.id).c_str(), "SavedState.qel"));
        }
    }
}

TEST_F(ModelLifecycleTest, LostWorkFilesAndATooNewStateFile) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    const DocumentId id = IdOf(*model);
    ASSERT_EQ(model->TestEdit(0, 0, u"x"), 0u);
    model.reset();

    // Version 2: refused.
    std::string state = StateFile(id);
    // The version is the first 32-bit number of the saved state.
    WriteU32LE(reinterpret_cast<uint8_t*>(state.data()), 2);
    ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/" + std::to_string(id.id) + "SavedState.qel"), state));
    EXPECT_EQ(world.Open(model, "doc.twf", id, 1), wpdmErrWorkingFileIsTooNew);
    model.reset();

    // No work files for the id: message 6 and a fresh copy under a new id.
    world.extender.resources.messages.clear();
    // The id lies above the highest one a load gives out, while the checksum is the right one.
    // Only the lack of work files can therefore cause the message.
    const DocumentId gone{32767, id.checksum};
    ASSERT_EQ(world.Open(model, "doc.twf", gone, 1), 0u);
    EXPECT_EQ(world.extender.resources.messages, (std::vector<uint32_t>{6}));
    EXPECT_NE(IdOf(*model).id, 32767u);
    // The inserted "x" is gone, since the fresh copy comes from the document file.
    EXPECT_EQ(TextOf(*model), u"One two three");
}

TEST_F(ModelLifecycleTest, DamagedSavedStatesAreRefused) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    const std::string idText = IdText(*model);
    // Suspending leaves a complete saved state on the device, from which the damaged versions are
    // made.
    ASSERT_EQ(model->SaveRecoveryState(nullptr), 0u);
    model.reset();
    const std::string good = world.WorkFile(idText.c_str(), "SavedState.qel");
    // Works on a copy, so the damages do not add up from case to case.
    auto with = [&](size_t offset, uint32_t value) {
        std::string s = good;
        WriteU32LE(reinterpret_cast<uint8_t*>(s.data()) + offset, value);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The 32-bit undo position is at byte 6 and the range count at byte 14. A count of 1001 breaks
    // the limit of a selection, while 40 is within it but asks for more bytes than the file has.
    // Undo position 5 cannot fit, because the run made no edit.
    const Case cases[] = {
        {"cut inside the header", good.substr(0, 10)},
        {"more ranges than a selection holds", with(14, 1001)},
        {"ranges beyond the file", with(14, 40)},
        {"undo position beyond the steps", with(6, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is opened without a model, so the refusal comes from the state object itself
        // and not from the recovery decision around it.
        DWordState stateObject;
        ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/" + idText + "SavedState.qel"), c.bytes));
        EXPECT_EQ(stateObject.Open(nullptr, &world.extender, idText.c_str(), false, nullptr), wordErrCorruptJournal);
    }
}

TEST_F(ModelLifecycleTest, PasswordRequests) {
    ASSERT_TRUE(world.WriteDocument("locked.twf", u"Secret text", kTestSourceEncrypted));
    // Keeps the message alive after the load, so that the test can look at its password once the
    // model is done with it.
    world.recorder.keepPasswordMessage = true;
    // An answer is a text and two flags, given and cancelled. The first three passwords are wrong,
    // so the model has to ask four times.
    world.recorder.answers = {{u"a", 1, 0}, {u"b", 1, 0}, {u"c", 1, 0}, {u"secret", 1, 0}};
    std::unique_ptr<WorkFileTestModel> model;
    uint32_t flags = 0;
    ASSERT_EQ(world.Load(model, "locked.twf", &flags), 0u);
    // The first request is not marked as a retry, the three after a wrong password are.
    EXPECT_EQ(world.recorder.retries, (std::vector<uint32_t>{0, 1, 1, 1}));
    EXPECT_EQ(model->passwordsTried, (std::vector<std::u16string>{u"a", u"b", u"c", u"secret"}));
    EXPECT_TRUE(flags & kLoadPasswordAsked);
    ASSERT_NE(world.recorder.kept, nullptr);
    EXPECT_EQ(world.recorder.kept->password->byteLength, 0u); // wiped before the message went
    VString name;
    ASSERT_EQ(name.SetWideString(u"locked.twf", 1), 0u);
    EXPECT_TRUE(world.recorder.kept->fileName->IsEqual(&name, false));
    EXPECT_EQ(TextOf(*model), u"Secret text");
    ASSERT_EQ(model->CloseDocument(), 0u);

    struct Case {
        ModelNoticeRecorder::Answer answer;
        QelError result;
    };
    // An answer with neither flag set is told apart from a cancelled one by its error code.
    for (const Case& c : {Case{{u"", 0, 1}, wpdmErrPasswordCancelled}, Case{{u"", 0, 0}, wpdmErrPasswordNotGiven}}) {
        world.recorder.answers = {c.answer};
        EXPECT_EQ(world.Load(model, "locked.twf"), c.result);
        // A load that ends at the password leaves no document id.
        EXPECT_EQ(model->documentIdText[0], 0);
    }
}

TEST_F(ModelLifecycleTest, WriteReservation) {
    ASSERT_TRUE(world.WriteDocument("reserved.twf", u"Keep", kTestSourceWriteReservation));
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "reserved.twf"), 0u);
    // The file opens in spite of the reservation, and message 7 is shown for it.
    EXPECT_EQ(world.extender.resources.messages, (std::vector<uint32_t>{7}));
    ASSERT_EQ(model->TestEdit(0, 0, u"x"), 0u);
    // Edits are accepted in the work files, but saving over the reserved file is not.
    EXPECT_EQ(model->Save(), wpdmErrReadOnly);
    VFile other;
    ASSERT_EQ(other.SetPath(ModelWorld::DevicePath("other.twf").c_str()), 0u);
    // Saving under another name moves the document to that file and lifts the read-only state, so
    // the plain Save below succeeds.
    ASSERT_EQ(model->SaveAs(&other, 0), 0u);
    EXPECT_EQ(model->readOnly, 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"y"), 0u);
    ASSERT_EQ(model->Save(), 0u); // now into other.twf
    EXPECT_EQ(world.DocumentText("other.twf"), u"yxKeep");
    // Compared byte for byte, so neither the refused save nor the later ones touched the reserved
    // file.
    EXPECT_EQ(world.ReadDocument("reserved.twf"), MakeTestSource(u"Keep", kTestSourceWriteReservation));
}

TEST_F(ModelLifecycleTest, SavesWithoutChanges) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    const std::string original = world.ReadDocument("doc.twf");
    const std::string idText = IdText(*model);
    ASSERT_EQ(model->state->SetStatus(5), 0u); // a status only a save would change
    ASSERT_EQ(model->Save(), 0u);
    // Status 5 is still there, so Save returned without starting any work.
    EXPECT_EQ(StatusOf(world.WorkFile(idText.c_str(), "SavedState.qel")), 5u);
    ASSERT_EQ(model->state->SetStatus(1), 0u);
    VFile copy;
    ASSERT_EQ(copy.SetPath(ModelWorld::DevicePath("copy.twf").c_str()), 0u);
    ASSERT_EQ(model->SaveCopyAs(&copy), 0u);
    // Without changes the copy has the same bytes as the source.
    EXPECT_EQ(world.ReadDocument("copy.twf"), original);
    // A copy does not move the document: the model still belongs to doc.twf.
    EXPECT_TRUE(SameFilePathForTest(model->GetFile(), ModelWorld::DevicePath("doc.twf")));
}

TEST_F(ModelLifecycleTest, SaveStoresTheDocumentAndClearsTheJournals) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    const std::string idText = IdText(*model);
    // Deletes positions 3 to 6, the text " two", which leaves "One three".
    ASSERT_EQ(model->TestEdit(3, 7, u""), 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"All "), 0u);
    ASSERT_EQ(model->Save(), 0u);
    EXPECT_EQ(world.DocumentText("doc.twf"), u"All One three");
    // The id's checksum must follow the new file, or the next reopening would take the document's
    // own save for a changed source.
    EXPECT_EQ(IdOf(*model).checksum, TestSourceChecksum(world.ReadDocument("doc.twf")));
    EXPECT_EQ(world.WorkFile(idText.c_str(), "GChange.qel").size(), 0u);
    // A save ends the undo history, so an undo position of 0 also marks a completed save in the
    // tests below.
    EXPECT_EQ(model->state->undoPosition, 0u);
    EXPECT_EQ(StatusOf(world.WorkFile(idText.c_str(), "SavedState.qel")), 1u);
    uint8_t modified = 1;
    ASSERT_EQ(model->IsModified(&modified), 0u);
    EXPECT_EQ(modified, 0u);
    ASSERT_EQ(model->Undo(), 0u); // nothing to undo after a save
    EXPECT_EQ(TextOf(*model), u"All One three");
    // Editing goes on after the save, and the next save holds it.
    ASSERT_EQ(model->TestEdit(0, 3, u"Every"), 0u);
    ASSERT_EQ(model->Save(), 0u);
    EXPECT_EQ(world.DocumentText("doc.twf"), u"Every One three");
}

// A write failing anywhere in a save leaves the target byte for byte as it was and the document open
// with its work; only once the new file has replaced the target (the save's commit) may a later step
// still fail, and then the target holds the whole new document. The save succeeds once the storage has
// room again.
TEST_F(ModelLifecycleTest, WriteFailuresInASaveLeaveTheTargetAlone) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    ASSERT_TRUE(world.WriteDocument("existing.twf", u"Someone else's file"));
    std::u16string longText;
    for (int i = 0; i < 40; ++i) longText += u"A line of typing. ";
    // The first pass saves over the document's own file, the second over a different file that
    // already exists.
    for (bool saveAs : {false, true}) {
        const std::string targetName = saveAs ? "existing.twf" : "doc.twf";
        // Makes a new change for each pass. It also moves the undo position off 0, which the check
        // for a commit depends on.
        ASSERT_EQ(model->TestEdit(0, 0, saveAs ? u"!" : longText), 0u);
        const std::u16string expected = TextOf(*model);
        const std::string old = world.ReadDocument(targetName);
        bool succeeded = false;
        // Each round fails a later write. Once n is larger than the number of writes in a save,
        // the failure no longer strikes and the save succeeds, which ends the loop.
        for (unsigned n = 1; n < 200 && !succeeded; ++n) {
            // First only the n-th write fails, then that one and those after it, so clean-up work
            // meets full storage as well.
            for (bool persistent : {false, true}) {
                SCOPED_TRACE(testing::Message() << targetName << " write " << n << (persistent ? " on" : " once"));
                WinceInjectWriteFailure(n, ENOSPC, persistent);
                VFile target;
                ASSERT_EQ(target.SetPath(ModelWorld::DevicePath(targetName).c_str()), 0u);
                const QelError e = saveAs ? model->SaveAs(&target, 0) : model->Save();
                // Disarmed before the checks, so that only the save itself meets the failure.
                WinceInjectWriteFailure(0, 0);
                if (e == kQelOk) {
                    succeeded = true;
                    break;
                }
                // Never a mix: the old bytes, or the whole new document when the replace took place.
                const bool committed = model->state->undoPosition == 0;
                EXPECT_TRUE(world.DocumentText(targetName) == expected ||
                            (!committed && world.ReadDocument(targetName) == old));
                EXPECT_EQ(TextOf(*model), expected);
                // Before the commit the document must still belong to doc.twf, even during SaveAs,
                // and still count as modified.
                if (!committed) {
                    EXPECT_TRUE(SameFilePathForTest(model->GetFile(), ModelWorld::DevicePath("doc.twf")));
                    uint8_t modified = 0;
                    EXPECT_EQ(model->IsModified(&modified), 0u);
                    EXPECT_EQ(modified, 1u);
                }
                // rfind with position 0 tests for a beginning. No file beginning with $QS may stay
                // in the document folder after a failed save.
                for (const auto& entry : std::filesystem::directory_iterator(world.HostPath("")))
                    EXPECT_NE(entry.path().filename().string().rfind("$QS", 0), 0u) << entry.path();
                // The work is stored now, so another round would have no changes left to save.
                if (committed) {
                    succeeded = true;
                    break;
                }
            }
        }
        // Fails when the loop ran out at 200 without a save that got through.
        ASSERT_TRUE(succeeded);
        EXPECT_EQ(world.DocumentText(targetName), expected);
    }
    EXPECT_TRUE(SameFilePathForTest(model->GetFile(), ModelWorld::DevicePath("existing.twf")));
    // doc.twf holds the result of the first pass without the "!", so SaveAs left the former file
    // alone.
    EXPECT_EQ(world.DocumentText("doc.twf"), longText + u"One two three");
}

TEST_F(ModelLifecycleTest, SaveAsIntoAReadOnlyFileIsRefusedBeforeAnyWork) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    ASSERT_EQ(model->TestEdit(0, 0, u"x"), 0u);
    ASSERT_TRUE(world.WriteDocument("ro.twf", u"read only"));
    // The attribute is set on the device file itself, so the refusal must come from looking at the
    // target.
    ASSERT_TRUE(SetFileAttributesW(ModelWorld::DevicePath("ro.twf").c_str(), FILE_ATTRIBUTE_READONLY));
    VFile target;
    ASSERT_EQ(target.SetPath(ModelWorld::DevicePath("ro.twf").c_str()), 0u);
    EXPECT_NE(model->SaveAs(&target, 0), 0u);
    EXPECT_EQ(world.ReadDocument("ro.twf"), MakeTestSource(u"read only"));
    // The one edit is still in the undo history, so nothing was treated as saved.
    EXPECT_EQ(model->state->undoPosition, 1u);
}

TEST_F(ModelLifecycleTest, RecoveredDataFiles) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    // Numbers 1 and 2 are taken, so the new file must become number 3 and leave these two alone.
    ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/RecoveredData_1.qel"), "x"));
    ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/RecoveredData_2.qel"), "y"));
    std::string big(65000, '\0');
    // The added i / 300 keeps the pattern from repeating every 256 bytes, so a block that is lost
    // or out of place shows in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 300);
    ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/big.qel"), big));
    ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/empty.qel"), ""));

    VFile packed;
    ASSERT_EQ(model->CreateRecoveredDataFile(&packed), 0u);
    VFile bigFile, emptyFile;
    ASSERT_EQ(world.extender.SetTempFilePath(&bigFile, "big.qel"), 0u);
    ASSERT_EQ(world.extender.SetTempFilePath(&emptyFile, "empty.qel"), 0u);
    ASSERT_EQ(model->AppendFileToRecoveredData(&packed, &emptyFile, "empty.qel"), 0u);
    ASSERT_EQ(model->AppendFileToRecoveredData(&packed, &bigFile, "big.qel"), 0u);
    // Closed before the host reads the file, so that all of it has been written.
    ASSERT_EQ(packed.Close(), 0u);
    std::string out;
    ASSERT_TRUE(ReadHostFile(world.device.HostPath("/Temp/RecoveredData_3.qel"), out));
    // An entry is the name padded with zeros to 32 bytes, a 32-bit little-endian length and then
    // the bytes. The length 65000 is 0xFDE8, stored as E8 FD 00 00.
    std::string name(32, '\0');
    name.replace(0, 7, "big.qel");
    std::string length(4, '\0');
    WriteU32LE(reinterpret_cast<uint8_t*>(length.data()), 65000);
    EXPECT_EQ(out, name + length + big); // the empty file added nothing
    std::string left;
    ASSERT_TRUE(ReadHostFile(world.device.HostPath("/Temp/big.qel"), left));
    EXPECT_EQ(left, big); // with room to spare the work file is copied, not moved
}

// Short of storage the blocks move out of the work file; a failing write must not lose any of them: what
// is not in the recovered-data file is still in the work file.
TEST_F(ModelLifecycleTest, PackingUnderWriteFailuresLosesNothing) {
    std::unique_ptr<WorkFileTestModel> model;
    ASSERT_EQ(world.Load(model, "doc.twf"), 0u);
    std::string big(65000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + i / 256);
    // Far less than the 65000 bytes to pack, which makes the model move the blocks instead of
    // copying the file.
    world.extender.freeStorage = 1000;
    bool succeeded = false;
    for (unsigned n = 1; n < 100 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        // Written anew in each round, because the round before may have cut blocks out of it.
        ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/big.qel"), big));
        // Removed so that the new file gets number 1 again, the name read below.
        std::filesystem::remove(world.device.HostPath("/Temp/RecoveredData_1.qel"));
        VFile packed, work;
        ASSERT_EQ(model->CreateRecoveredDataFile(&packed), 0u);
        ASSERT_EQ(world.extender.SetTempFilePath(&work, "big.qel"), 0u);
        // Armed only after the files are set up, so n counts the writes of the append alone.
        WinceInjectWriteFailure(n, ENOSPC);
        const QelError e = model->AppendFileToRecoveredData(&packed, &work, "big.qel");
        WinceInjectWriteFailure(0, 0);
        (void)packed.Close();
        std::string out, left;
        ASSERT_TRUE(ReadHostFile(world.device.HostPath("/Temp/RecoveredData_1.qel"), out));
        ASSERT_TRUE(ReadHostFile(world.device.HostPath("/Temp/big.qel"), left));
        // Skips the entry's head, 32 bytes of name and 4 of length. A file that ends within the
        // head has no packed bytes yet.
        const std::string packedBytes = out.size() > 36 ? out.substr(36) : std::string();
        // Every byte is somewhere: what left the work file is in the recovered data (a block written but
        // not yet cut may be in both).
        ASSERT_LE(left.size(), big.size());
        // Blocks leave from the front. With 45000 bytes left, 20000 have moved, and the rest must
        // equal the original from byte 20000 on.
        const size_t moved = big.size() - left.size();
        EXPECT_TRUE(left == big.substr(moved)) << "left " << left.size();
        // Holds because a block is written to the recovered data before it is cut from the work
        // file; the other order could lose it.
        EXPECT_GE(packedBytes.size(), moved);
        EXPECT_TRUE(packedBytes == big.substr(0, packedBytes.size())) << "packed " << packedBytes.size();
        // The loop ends with the first round in which no write fails.
        succeeded = e == kQelOk;
    }
    EXPECT_TRUE(succeeded);
}

} // namespace

}  // namespace scribon
