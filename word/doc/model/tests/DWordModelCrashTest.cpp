// A child process edits a .doc (typing, Backspace, Enter, typing undone, a replaced selection, two ranges at
// once, a bold range), saves once on the way, and ends itself at its n-th file write, for write after write
// until it gets through. The document file is then its old bytes or the whole save; reopening with
// restore gives the text after the last step that completed, with discard the document file's text.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/formats/DCharFormat.h"
#include "word/model/model/DWordState.h"
#include "word/model/testing/CrashRunSupport.h"
#include "word/model/testing/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace scribon {

namespace {

// One step of the run: what it does to the model and to the reference text.
struct Step {
    const char* what;
    std::function<QelError(DWordModel&)> edit;
    std::function<void(std::u16string&)> reference;
};

std::vector<Step> Steps() {
    return {
        {"typing",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{4, 4}});
             for (char16_t c : std::u16string(u"xyz"))
                 if (e == kQelOk)
                     e = CrashType(m, std::u16string(1, c));
             return e;
         },
         [](std::u16string& t) { t.insert(4, u"xyz"); }},
        {"Backspace",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{9, 9}});
             return e ? e : m.InsertText(nullptr, 0);
         },
         [](std::u16string& t) { t.erase(8, 1); }},
        {"Enter",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{12, 12}});
             return e ? e : CrashType(m, u"\r");
         },
         [](std::u16string& t) { t.insert(12, u"\r"); }},
        {"bold",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{0, 6}});
             DCharFormat format;
             format.Reset();
             format.SetValid(kCharPropBold, true);
             format.bold = 1;
             return e ? e : m.ApplyCharacterFormat(&format);
         },
         [](std::u16string&) {}},
        {"typed",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{1, 1}});
             return e ? e : CrashType(m, u"gone");
         },
         [](std::u16string& t) { t.insert(1, u"gone"); }},
        {"undone", [](DWordModel& m) { return m.Undo(); }, [](std::u16string& t) { t.erase(1, 4); }},
        {"replaced selection",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{2, 7}});
             return e ? e : CrashType(m, u"Tessary");
         },
         [](std::u16string& t) { t.replace(2, 5, u"Tessary"); }},
        {"two ranges",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{20, 23}, {1, 2}});
             return e ? e : m.InsertText(nullptr, 0);
         },
         [](std::u16string& t) {
             t.erase(20, 3);
             t.erase(1, 1);
         }},
        {"Delete",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{3, 3}});
             return e ? e : m.InsertText(nullptr, 1);
         },
         [](std::u16string& t) { t.erase(3, 1); }},
        {"typing again",
         [](DWordModel& m) {
             QelError e = CrashSelect(m, {{0, 0}});
             return e ? e : CrashType(m, u"End. ");
         },
         [](std::u16string& t) { t.insert(0, u"End. "); }},
    };
}
constexpr size_t kSaveAfter = 4;

[[noreturn]] void ChildRun(DocModelWorld& world, const std::string& progressPath, unsigned exitAt,
                           bool save) {
    std::unique_ptr<DWordModel> model;
    if (world.Load(model, "c.doc"))
        EndChild(2);
    CrashReporter report(progressPath);
    DocumentId id{};
    (void)model->GetDocumentId(&id);
    std::u16string text;
    if (DocModelStoryText(*model, kStoryMain, &text))
        EndChild(3);
    report("id " + std::to_string(id.id) + " " + std::to_string(id.checksum));
    report("text " + CrashHex(text));
    WinceInjectExitAtWrite(exitAt, kCrashExitedAtWrite);
    const std::vector<Step> steps = Steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].edit(*model) || model->EndPendingChange())
            EndChild(5);
        steps[i].reference(text);
        report("text " + CrashHex(text));
        if (save && i + 1 == kSaveAfter) {
            report("saving " + CrashHex(text));
            if (model->Save())
                EndChild(6);
            (void)model->GetDocumentId(&id);
            report("saved " + std::to_string(id.checksum));
        }
    }
    WinceInjectExitAtWrite(0, 0);
    EndChild(0);
}

// The run on the document at path (opened with password when one is given, saved after the fourth step
// when save is set), killed at write n for n growing by n / stride + 1.
void KillAtEveryWrite(const std::string& path, const char16_t* password, unsigned stride, bool save) {
    auto answer = [&](DocModelWorld& world) {
        for (int i = 0; password && i < 8; ++i)
            world.recorder.answers.push_back({password, 1, 0});
    };
    std::string original;
    ASSERT_TRUE(ReadHostFile(path, original));
    // The run's texts, checked once without a crash.
    std::u16string loadedText;
    std::string loadedMain;
    {
        DocModelWorld world;
        answer(world);
        ASSERT_TRUE(world.Place(path, "c.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "c.doc"), 0u);
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &loadedText), 0u);
        ASSERT_EQ(model->FlushChanges(), 0u);
        loadedMain = WholeStreamBytes(model->mainStream);
        std::u16string reference = loadedText, text;
        for (const Step& step : Steps()) {
            SCOPED_TRACE(step.what);
            ASSERT_EQ(step.edit(*model), 0u);
            ASSERT_EQ(model->EndPendingChange(), 0u);
            step.reference(reference);
            ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
            ASSERT_EQ(text, reference);
        }
        ASSERT_EQ(model->CloseDocument(), 0u);
    }
    bool finished = false;
    int restored = 0, discarded = 0;
    for (unsigned n = 1; n < 20000 && !finished; n += 1 + n / stride) {
        SCOPED_TRACE(testing::Message() << "exit at write " << n);
        DocModelWorld world;
        answer(world);
        world.extender.keeps = 1;
        ASSERT_TRUE(world.Place(path, "c.doc"));
        const std::string progressPath = world.device.HostPath("/progress.txt");
        CrashProgress p;
        ASSERT_TRUE(
            RunCrashChild([&] { ChildRun(world, progressPath, n, save); }, progressPath, &p, &finished));

        // The document file is never a mix: the old bytes, or a file holding the save's text. (The
        // looks at the file take ids of their own, away from the interrupted run's work files.)
        world.extender.keeps = 0;
        std::string document;
        ASSERT_TRUE(ReadHostFile(world.HostPath("c.doc"), document));
        if (document != original) {
            ASSERT_TRUE(p.saving) << "the file changed before any save";
            std::unique_ptr<DWordModel> peek;
            ASSERT_EQ(world.Load(peek, "c.doc"), 0u) << "neither the old file nor the new one";
            std::u16string text;
            ASSERT_EQ(DocModelStoryText(*peek, kStoryMain, &text), 0u);
            EXPECT_EQ(text, p.savingText);
            ASSERT_EQ(peek->CloseDocument(), 0u);
        } else {
            EXPECT_FALSE(p.saved) << "a completed save left the old file";
        }
        std::u16string fileText;
        {
            std::unique_ptr<DWordModel> peek;
            ASSERT_EQ(world.Load(peek, "c.doc"), 0u);
            ASSERT_EQ(DocModelStoryText(*peek, kStoryMain, &fileText), 0u);
            ASSERT_EQ(peek->CloseDocument(), 0u);
        }

        // Restore gives the last completed step, discard the document file as it is, under the id and
        // checksum the program kept (the load's, or the last completed save's).
        world.extender.keeps = 1;
        const uint32_t mode = n % 2 ? 1 : 2;
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Open(model, "c.doc", DocumentId{p.id, p.checksum}, mode), 0u);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        if (mode == 1) {
            EXPECT_EQ(text, p.lastText);
            ++restored;
            if (!save) {
                // Every replayed step undone gives the main work stream of a fresh load, byte for byte;
                // redone, the restored one.
                ASSERT_EQ(model->FlushChanges(), 0u);
                const std::string restoredMain = WholeStreamBytes(model->mainStream);
                const uint32_t steps = model->state->undoPosition;
                while (model->state->undoPosition > 0)
                    ASSERT_EQ(model->Undo(), 0u);
                ASSERT_EQ(model->FlushChanges(), 0u);
                EXPECT_TRUE(WholeStreamBytes(model->mainStream) == loadedMain)
                    << FirstByteDifference(loadedMain, WholeStreamBytes(model->mainStream));
                while (model->state->undoPosition < steps)
                    ASSERT_EQ(model->Redo(), 0u);
                ASSERT_EQ(model->FlushChanges(), 0u);
                EXPECT_TRUE(WholeStreamBytes(model->mainStream) == restoredMain)
                    << FirstByteDifference(restoredMain, WholeStreamBytes(model->mainStream));
            }
        } else {
            EXPECT_EQ(text, fileText);
            ++discarded;
        }
        // The reopened document goes on: an edit, undo and redo, a save.
        ASSERT_EQ(CrashSelect(*model, {{0, 0}}), 0u);
        ASSERT_EQ(CrashType(*model, u"z"), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(model->Save(), 0u);
        ASSERT_EQ(model->CloseDocument(), 0u);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(restored, 3);
    EXPECT_GT(discarded, 3);
}

TEST(DWordModelCrashTest, EveryWriteOfAnEditingRunWithASave) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    KillAtEveryWrite(path, nullptr, 3, true);
}

// The same run, without the save, on a password-protected document whose load appends to the main work
// stream: the restore decrypts the document again, builds the model (appending the same bytes) and puts
// the set-aside bytes back where they were before it replays the journals.
TEST(DWordModelCrashTest, EveryFewWritesOfAnEncryptedDocument) {
    KillAtEveryWrite(SourceDir() + "/word/doc/model/tests/data/encrypted/lo_secret.doc", u"secret", 3, false);
}

// With the save: by then the main stream has grown past the block the load began, so the save writes
// that block's unused end as zeros; text typed after the save must still come back from a restore.
TEST(DWordModelCrashTest, EveryFewWritesOfAnEncryptedDocumentWithASave) {
    KillAtEveryWrite(SourceDir() + "/word/doc/model/tests/data/encrypted/lo_secret.doc", u"secret", 3, true);
}

} // namespace

}  // namespace scribon
