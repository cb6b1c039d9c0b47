// Vistrel on a small disk that fills while the user types into the outline (a .ppt and a .pptx): five
// words reach the work files, then the disk is filled and the typing goes on until a word is refused.
// That word is refused with a message in words and the deck on the disk is as it was. After a kill while
// the message is up, the next start restores exactly the words the work files took. After OK on the
// message the deck stays open with those words: a save once there is room again writes them, and a quit
// while the disk is still full leaves the work files whole, so the next start restores them.
#include "slides/app/tests/VistrelRunSupport.h"
#include "wince/testing/SmallDisk.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

constexpr int kFileMenu = 0;
constexpr int kBeforeFull = 5;
constexpr int kMostWords = 10;

struct DeckCase {
    const char* name;
    const char* sample; // made at build time, in the build's run folder
    bool saveWithRoom;  // after OK on the message: room made and saved, or quit on the full disk
};

void PrintTo(const DeckCase& c, std::ostream* out) {
    *out << c.name;
}

class VistrelFullDiskTest : public VistrelProcessTest, public ::testing::WithParamInterface<DeckCase> {
protected:
    void TearDown() override {
        disk_.reset();
        std::error_code error;
        if (!runFolder_.empty())
            std::filesystem::remove_all(runFolder_, error);
    }

    // Starts Vistrel on a copy of the sample on a small disk, types five words into the outline's first
    // title, fills the disk and types on until a word is refused; tail follows in the script. The pid.
    int StartTypingUntilFull(const std::string& tail) {
        const std::string sample = GetParam().sample;
        if (!ReadHostFile(BinaryDir() + "/run/" + sample, original_))
            return -1;
        title_ = VistrelTitle(BinaryDir() + "/run/" + sample);
        // The run's scripts and dumps stay off the small disk, which would refuse them.
        runFolder_ = ScratchDir() + "/vistrel-full-disk-" + std::to_string(TestProcessId()) + "-" + GetParam().name;
        std::filesystem::create_directories(runFolder_);
        dir_ = runFolder_;
        disk_ = std::make_unique<TestSmallDisk>(device_.Root(), 4 << 20);
        printf("full disk on a %s disk%s%s\n", disk_->Kind(), disk_->Why().empty() ? "" : ": ", disk_->Why().c_str());
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
        deck_ = "\\My Documents\\full" + sample.substr(sample.rfind('.'));
        if (!WriteHostFile(HostOf(deck_), original_))
            return -1;
        SetVistrelDword(u"AppIsDefFileHandler", 0);
        SetVistrelDword(u"AppIsDefFileHandler2", 0);

        // The view key goes slide -> notes -> outline; the caret stands at the start of the first title. A
        // pause after each word ends the typing's open change, so each word is one edit.
        std::string script = "wait 1500\nkey softkey1\nwait 300\nkey softkey1\nwait 300\n";
        for (int i = 1; i <= kBeforeFull + kMostWords; ++i) {
            if (i == kBeforeFull + 1)
                script += "waitfor @/full\n";
            script += "text \"" + SmallDiskWord(i) + "\"\nwait 1500\ndump @/w" + std::to_string(i) + ".dump\n";
        }
        const int pid = Start("full", script + tail, {HostOf(deck_)}, false, disk_->Environment());
        if (pid <= 0)
            return pid;
        if (!WaitForFile(Path("w" + std::to_string(kBeforeFull) + ".dump"), 120000) || !disk_->Leave(0) ||
            !WriteHostFile(Path("full"), "")) {
            (void)KillChild(pid);
            return -1;
        }
        return pid;
    }

    // The first word with a message up is the refused one (0: none); every word before it went in unasked.
    int RefusedWord() {
        for (int i = 1; i <= kBeforeFull + kMostWords; ++i) {
            const std::string message = SmallDiskMessageOf(Dump("w" + std::to_string(i) + ".dump"));
            if (message.empty())
                continue;
            EXPECT_NE(message.find("storage is full"), std::string::npos) << message;
            EXPECT_FALSE(SmallDiskHasCode(message)) << message;
            printf("full disk: word %d refused\n", i);
            return i;
        }
        return 0;
    }

    // The words the work files took, before the deck's own title.
    std::string TakenTitle(int refused) const {
        std::string taken;
        for (int i = 1; i < refused; ++i)
            taken += SmallDiskWord(i);
        return taken + title_;
    }

    bool DeckUnchanged() const {
        std::string now;
        return ReadHostFile(HostOf(deck_), now) && now == original_;
    }

    // With room again: the next start offers the interrupted work back, takes it and saves it.
    void RestoreAndSave() {
        ASSERT_TRUE(disk_->MakeRoom());
        const int restore =
            Start("restore",
                  "wait 1500\ndump @/restored.dump\nkey enter\nwait 500\n" + VistrelMenuKeys({kFileMenu, 2}) +
                      "wait 1500\nquit\n",
                  {}, false, disk_->Environment());
        ASSERT_EQ(WaitChild(restore, 120000), 0) << Errors("restore");
        EXPECT_NE(Dump("restored.dump").find("Dialog text=\"Recover Changes\""), std::string::npos)
            << Dump("restored.dump");
    }

    std::unique_ptr<TestSmallDisk> disk_;
    std::string runFolder_, original_, title_, deck_;
};

} // namespace

TEST_P(VistrelFullDiskTest, TypingUntilFullIsRefusedInWordsAndARestoreKeepsWhatTheWorkFilesTook) {
    const int pid = StartTypingUntilFull("stay\n");
    ASSERT_GT(pid, 0) << Errors("full");
    ASSERT_EQ(title_, "Tessary sample");
    const bool typed = WaitForFile(Path("w" + std::to_string(kBeforeFull + kMostWords) + ".dump"), 120000);
    ASSERT_EQ(KillChild(pid), 128 + SIGKILL) << "the program ended before the kill\n" << Errors("full");
    ASSERT_TRUE(typed) << "the program stopped answering\n" << Errors("full");
    EXPECT_EQ(Errors("full").find("Sanitizer"), std::string::npos) << Errors("full");
    const int refused = RefusedWord();
    ASSERT_GT(refused, kBeforeFull) << "the disk never filled, or filled before it was meant to";
    EXPECT_TRUE(DeckUnchanged()) << "the deck on the disk changed";

    RestoreAndSave();
    EXPECT_EQ(VistrelTitle(HostOf(deck_)), TakenTitle(refused));
}

// OK on the storage message: the refused word is taken back and the deck stays open with the words before
// it. Then either the room comes back and File > Save writes them, or the program is quit while the disk
// is still full, and the next start restores them from the work files.
class VistrelFullDiskOkTest : public VistrelFullDiskTest {};

TEST_P(VistrelFullDiskOkTest, AfterTheStorageMessageTheDeckStaysOpenAndKeepsWhatTheWorkFilesTook) {
    const bool saveWithRoom = GetParam().saveWithRoom;
    // A save on the full disk is refused in words too, and the deck stays open for the save after it.
    const std::string save = VistrelMenuKeys({kFileMenu, 2});
    const std::string afterOk = saveWithRoom ? save + "wait 1500\ndump @/fullsave.dump\nkey enter\nwait 300\n" +
                                                   "waitfor @/room\n" + save + "wait 1500\ndump @/saved.dump\nquit\n"
                                             : std::string("quit\n");
    // The menu's Go To list names the slides by their titles as the model holds them.
    const int pid = StartTypingUntilFull("key enter\nwait 1500\n" + VistrelMenuDump("alive.dump") + afterOk);
    ASSERT_GT(pid, 0) << Errors("full");
    int end = 0;
    bool ended = false;
    while (!(ended = ChildEnded(pid, &end)) && !WaitForFile(Path("alive.dump"), 100)) {
    }
    ASSERT_FALSE(ended) << "the program ended after the storage message (" << end << ")\n" << Errors("full");
    const int refused = RefusedWord();
    ASSERT_GT(refused, kBeforeFull) << "the disk never filled, or filled before it was meant to";
    EXPECT_EQ(SmallDiskMessageOf(Dump("alive.dump")), "") << Dump("alive.dump");
    // The refused word's first key was taken back: the title is what the work files took.
    const std::vector<std::string> slides = SlideList("alive.dump");
    ASSERT_EQ(slides.size(), 3u) << Dump("alive.dump");
    EXPECT_EQ(slides[0].rfind("\"1. " + TakenTitle(refused) + "\"", 0), 0u) << slides[0];
    if (saveWithRoom) {
        ASSERT_TRUE(disk_->MakeRoom());
        ASSERT_TRUE(WriteHostFile(Path("room"), ""));
    }
    ASSERT_EQ(WaitChild(pid, 120000), 0) << Errors("full");
    EXPECT_EQ(Errors("full").find("Sanitizer"), std::string::npos) << Errors("full");
    if (saveWithRoom) {
        const std::string refusedSave = SmallDiskMessageOf(Dump("fullsave.dump"));
        EXPECT_NE(refusedSave.find("storage is full"), std::string::npos) << Dump("fullsave.dump");
        EXPECT_FALSE(SmallDiskHasCode(refusedSave)) << refusedSave;
        ASSERT_NE(Dump("saved.dump"), "") << "the program ended before the save with room";
        EXPECT_EQ(SmallDiskMessageOf(Dump("saved.dump")), "") << Dump("saved.dump");
    } else {
        // Quit on the full disk: the deck is as it was and its work files bring the words back.
        EXPECT_TRUE(DeckUnchanged()) << "the deck on the disk changed";
        RestoreAndSave();
    }
    EXPECT_EQ(VistrelTitle(HostOf(deck_)), TakenTitle(refused));
}

INSTANTIATE_TEST_SUITE_P(Samples, VistrelFullDiskTest,
                         ::testing::Values(DeckCase{"Ppt", "sample.ppt", false},
                                           DeckCase{"Pptx", "sample.pptx", false}),
                         [](const ::testing::TestParamInfo<DeckCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Samples, VistrelFullDiskOkTest,
                         ::testing::Values(DeckCase{"PptSaved", "sample.ppt", true},
                                           DeckCase{"PptQuit", "sample.ppt", false},
                                           DeckCase{"PptxSaved", "sample.pptx", true},
                                           DeckCase{"PptxQuit", "sample.pptx", false}),
                         [](const ::testing::TestParamInfo<DeckCase>& info) { return info.param.name; });

}  // namespace vistrel
