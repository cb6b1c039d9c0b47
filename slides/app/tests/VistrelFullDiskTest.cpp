// Vistrel on a small disk that fills while the user types into the outline (a .ppt and a .pptx): five
// words reach the work files, then the disk is filled and the typing goes on until a word is refused.
// That word is refused with a message in words, the deck on the disk is as it was, and after a kill
// while the message is up the next start restores exactly the words the work files took.
#include "slides/app/tests/VistrelRunSupport.h"
#include "wince/testing/SmallDisk.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

constexpr int kFileMenu = 0;
constexpr int kBeforeFull = 5;
constexpr int kMostWords = 10;

struct DeckCase {
    const char* name;
    const char* sample; // made at build time, in the build's run folder
};

void PrintTo(const DeckCase& c, std::ostream* out) {
    *out << c.name;
}

class VistrelFullDiskTest : public VistrelProcessTest, public ::testing::WithParamInterface<DeckCase> {
protected:
    void TearDown() override {
        std::error_code error;
        if (!runFolder_.empty())
            std::filesystem::remove_all(runFolder_, error);
    }
    std::string runFolder_;
};

} // namespace

TEST_P(VistrelFullDiskTest, TypingUntilFullIsRefusedInWordsAndARestoreKeepsWhatTheWorkFilesTook) {
    const std::string sample = GetParam().sample;
    std::string original;
    ASSERT_TRUE(ReadHostFile(BinaryDir() + "/run/" + sample, original)) << "no sample " << sample;
    const std::string title = VistrelTitle(BinaryDir() + "/run/" + sample);
    ASSERT_EQ(title, "Tessary sample");

    // The run's scripts and dumps stay off the small disk, which would refuse them.
    runFolder_ = ScratchDir() + "/vistrel-full-disk-" + std::to_string(TestProcessId()) + "-" + GetParam().name;
    std::filesystem::create_directories(runFolder_);
    dir_ = runFolder_;
    TestSmallDisk disk(device_.Root(), 4 << 20);
    printf("full disk on a %s disk%s%s\n", disk.Kind(), disk.Why().empty() ? "" : ": ", disk.Why().c_str());
    mkdir((device_.Root() + "/My Documents").c_str(), 0755);
    const std::string deck = "\\My Documents\\full" + sample.substr(sample.rfind('.'));
    ASSERT_TRUE(WriteHostFile(HostOf(deck), original));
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
    script += "stay\n";
    const int pid = Start("full", script, {HostOf(deck)}, false, disk.Environment());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(Path("w" + std::to_string(kBeforeFull) + ".dump"), 120000)) << Errors("full");
    ASSERT_TRUE(disk.Leave(0));
    ASSERT_TRUE(WriteHostFile(Path("full"), ""));
    const bool typed = WaitForFile(Path("w" + std::to_string(kBeforeFull + kMostWords) + ".dump"), 120000);
    ASSERT_EQ(KillChild(pid), 128 + SIGKILL) << "the program ended before the kill\n" << Errors("full");
    ASSERT_TRUE(typed) << "the program stopped answering\n" << Errors("full");
    EXPECT_EQ(Errors("full").find("Sanitizer"), std::string::npos) << Errors("full");

    // The first word with a message up is the refused one; every word before it went in unasked.
    int refused = 0;
    for (int i = 1; i <= kBeforeFull + kMostWords && !refused; ++i) {
        const std::string message = SmallDiskMessageOf(Dump("w" + std::to_string(i) + ".dump"));
        if (message.empty())
            continue;
        refused = i;
        EXPECT_NE(message.find("storage is full"), std::string::npos) << message;
        EXPECT_FALSE(SmallDiskHasCode(message)) << message;
    }
    ASSERT_GT(refused, kBeforeFull) << "the disk never filled, or filled before it was meant to";
    printf("full disk: word %d refused\n", refused);
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_TRUE(now == original) << "the deck on the disk changed";

    // Room again: the next start restores, and a save writes what it restored.
    ASSERT_TRUE(disk.MakeRoom());
    const int restore =
        Start("restore",
              "wait 1500\ndump @/restored.dump\nkey enter\nwait 500\n" + VistrelMenuKeys({kFileMenu, 2}) +
                  "wait 1500\nquit\n",
              {}, false, disk.Environment());
    ASSERT_EQ(WaitChild(restore, 120000), 0) << Errors("restore");
    EXPECT_NE(Dump("restored.dump").find("Dialog text=\"Recover Changes\""), std::string::npos)
        << Dump("restored.dump");
    std::string taken;
    for (int i = 1; i < refused; ++i)
        taken += SmallDiskWord(i);
    EXPECT_EQ(VistrelTitle(HostOf(deck)), taken + title);
}

INSTANTIATE_TEST_SUITE_P(Samples, VistrelFullDiskTest,
                         ::testing::Values(DeckCase{"Ppt", "sample.ppt"}, DeckCase{"Pptx", "sample.pptx"}),
                         [](const ::testing::TestParamInfo<DeckCase>& info) { return info.param.name; });
