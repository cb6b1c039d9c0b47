// Crashes: a child process edits the test model, saves once on the way, and ends itself at its n-th file
// write, for every n until it gets through. The next run must find the document file whole (its old
// bytes or the complete save) and, reopening, restore the state after the last step that completed, or
// discard the work and show the document file as it is.
#include "wince/Files.h"
#include "word/model/model/tests/ModelTestWorld.h"
#include "word/model/testing/CrashRunSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace scribon {

namespace {

constexpr int kEdits = 8;
constexpr int kSaveAfter = 4;

// The child: load, then edits with a save in the middle, reporting each completed step.
[[noreturn]] void ChildRun(ModelWorld& world, const std::string& progressPath, unsigned exitAt) {
    std::unique_ptr<WorkFileTestModel> model;
    if (world.Load(model, "doc.twf"))
        EndChild(2);
    CrashReporter report(progressPath);
    DocumentId id{};
    (void)model->GetDocumentId(&id);
    std::u16string text;
    if (model->TestText(&text))
        EndChild(3);
    report("id " + std::to_string(id.id) + " " + std::to_string(id.checksum));
    report("text " + CrashHex(text));
    WinceInjectExitAtWrite(exitAt, kCrashExitedAtWrite);
    std::mt19937 rng(11);
    for (int i = 0; i < kEdits; ++i) {
        const uint32_t length = uint32_t(text.size());
        const uint32_t start = rng() % (length + 1);
        const uint32_t end = std::min<uint32_t>(length, start + uint32_t(rng() % 4));
        std::u16string insert;
        for (uint32_t k = 0, n = 1 + rng() % 5; k < n; ++k) insert += char16_t(u'a' + rng() % 26);
        if (model->TestEdit(start, end, insert))
            EndChild(3);
        text = text.substr(0, start) + insert + text.substr(end);
        report("text " + CrashHex(text));
        if (i + 1 == kSaveAfter) {
            report("saving " + CrashHex(text));
            if (model->Save())
                EndChild(5);
            (void)model->GetDocumentId(&id);
            report("saved " + std::to_string(id.checksum));
        }
    }
    WinceInjectExitAtWrite(0, 0);
    EndChild(0);
}

TEST(ModelCrashTest, EveryWriteOfAnEditingRunWithASave) {
    const std::u16string original = u"Crash safe\rwork files";
    bool finished = false;
    for (unsigned n = 1; n < 400 && !finished; ++n) {
        SCOPED_TRACE(testing::Message() << "exit at write " << n);
        ModelWorld world;
        ASSERT_TRUE(world.WriteDocument("doc.twf", original));
        const std::string progressPath = world.device.HostPath("/progress.txt");
        CrashProgress p;
        ASSERT_TRUE(RunCrashChild([&] { ChildRun(world, progressPath, n); }, progressPath, &p, &finished));

        // The document file is never a mix.
        const std::string document = world.ReadDocument("doc.twf");
        const bool newBytes = p.saving && world.DocumentText("doc.twf") == p.savingText;
        EXPECT_TRUE(document == MakeTestSource(original) || newBytes);
        if (p.saved) {
            EXPECT_TRUE(newBytes);
        }

        // Restore gives the last completed step; discard gives the document file as it is. The id and
        // checksum are those the program kept: the load's, or the last completed save's.
        const uint32_t mode = n % 2 ? 1 : 2;
        std::unique_ptr<WorkFileTestModel> model;
        ASSERT_EQ(world.Open(model, "doc.twf", DocumentId{p.id, p.checksum}, mode), 0u);
        std::u16string text;
        ASSERT_EQ(model->TestText(&text), 0u);
        if (mode == 1) {
            EXPECT_EQ(text, p.lastText);
        } else {
            EXPECT_EQ(text, world.DocumentText("doc.twf"));
        }
        // The reopened document goes on working: an edit, undo and redo.
        ASSERT_EQ(model->TestEdit(0, 0, u"z"), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(model->CloseDocument(), 0u);
    }
    EXPECT_TRUE(finished);
}

} // namespace

}  // namespace scribon
