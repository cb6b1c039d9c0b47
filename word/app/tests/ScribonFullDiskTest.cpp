// Scribon on a small disk that fills while the user types (a .doc and a .docx): five words reach the
// work files, then the disk is filled and the typing goes on until a word is refused. That word is
// refused at once with a message in words, the save that follows too; the program goes on answering,
// the document on the disk is as it was, and after a kill the next start restores exactly the words the
// work files took.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"
#include "wince/testing/KillSweep.h"
#include "wince/testing/SmallDisk.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace scribon_full_disk_test {

namespace {

// File > Save from the Menu soft key.
constexpr const char* kSaveKeys = "key softkey2\nwait 200\nkey right\nwait 100\nkey down\nkey down\nkey enter\n";
constexpr int kBeforeFull = 5;
constexpr int kMostWords = 10;

std::string DocumentText(const std::string& path, bool docx) {
    if (docx)
        return CommandOutput("/usr/bin/python3 -c 'import sys, docx; "
                             "print(\"\\n\".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))' '" +
                             path + "' 2>/dev/null");
    return CommandOutput("antiword '" + path + "' 2>/dev/null");
}

class ScribonFullDiskTest : public ScribonProcessTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        std::error_code error;
        if (!runFolder_.empty())
            std::filesystem::remove_all(runFolder_, error);
    }
    std::string runFolder_;
};

TEST_P(ScribonFullDiskTest, TypingUntilFullKeepsWhatTheWorkFilesTookAndTheProgramGoesOn) {
    const std::string corpus = GetParam();
    const bool docx = corpus.size() > 5 && corpus.substr(corpus.size() - 5) == ".docx";
    std::string original;
    if (CorpusPath(corpus).empty() || !ReadHostFile(CorpusPath(corpus), original))
        GTEST_SKIP() << "no corpus";
    if ((docx && system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0) ||
        (!docx && system("antiword -h >/dev/null 2>&1") == 127 * 256))
        GTEST_SKIP() << "no reader for the saved document";
    const std::string originalText = KillSweepSquash(DocumentText(CorpusPath(corpus), docx));
    ASSERT_FALSE(originalText.empty());

    // The run's scripts and dumps stay off the small disk, which would refuse them.
    runFolder_ = ScratchDir() + "/full-disk-" + std::to_string(TestProcessId()) + (docx ? "-docx" : "-doc");
    std::filesystem::create_directories(runFolder_);
    dir_ = runFolder_;
    TestSmallDisk disk(device_.Root(), 4 << 20);
    printf("full disk on a %s disk%s%s\n", disk.Kind(), disk.Why().empty() ? "" : ": ", disk.Why().c_str());
    mkdir((device_.Root() + "/My Documents").c_str(), 0755);
    const std::string name = docx ? "full.docx" : "full.doc";
    const std::string doc = "\\My Documents\\" + name;
    ASSERT_TRUE(WriteHostFile(HostOf(doc), original));
    SetScribonDword(u"AppIsDefFileHandler", 0);
    SetScribonDword(u"AppIsDefFileHandler2", 0);

    std::string script = "wait 1500\ndump @/open.dump\n";
    for (int i = 1; i <= kBeforeFull + kMostWords; ++i) {
        if (i == kBeforeFull + 1)
            script += "waitfor @/full\n";
        script += "text \"" + SmallDiskWord(i) + "\"\nwait 700\ndump @/w" + std::to_string(i) + ".dump\n";
    }
    // The refusal's message is still up: it goes, then the save meets the full disk too.
    script += "key enter\nwait 300\n" + std::string(kSaveKeys) + "wait 1500\ndump @/save.dump\nkey enter\nwait 300\n" +
              "dump @/alive.dump\nstay\n";
    const int pid = Start("full", script, {HostOf(doc)}, "240x320", false, disk.Environment());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(Path("w" + std::to_string(kBeforeFull) + ".dump"), 120000)) << Errors("full");
    ASSERT_TRUE(disk.Leave(0));
    ASSERT_TRUE(WriteHostFile(Path("full"), ""));
    const bool alive = WaitForFile(Path("alive.dump"), 180000);
    ASSERT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("full");
    ASSERT_TRUE(alive) << "the program stopped answering\n" << Errors("full");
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
    const std::string saveMessage = SmallDiskMessageOf(Dump("save.dump"));
    EXPECT_NE(saveMessage.find("storage is full"), std::string::npos) << Dump("save.dump");
    EXPECT_FALSE(SmallDiskHasCode(saveMessage)) << saveMessage;
    EXPECT_EQ(SmallDiskMessageOf(Dump("alive.dump")), "") << Dump("alive.dump");
    EXPECT_NE(Dump("alive.dump").find("SCRIBON text=\"Tessary\""), std::string::npos) << Dump("alive.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), now));
    EXPECT_TRUE(now == original) << "the document on the disk changed";

    // Room again: the next start restores, and a save writes what it restored.
    ASSERT_TRUE(disk.MakeRoom());
    const int restore = Start("restore", "wait 1500\ndump @/restored.dump\nkey enter\nwait 500\n" +
                                             std::string(kSaveKeys) + "wait 1500\nquit\n",
                              {}, "240x320", false, disk.Environment());
    ASSERT_EQ(Wait(restore, 120000), 0) << Errors("restore");
    std::string typed;
    for (int i = 1; i < refused; ++i)
        typed += SmallDiskWord(i);
    const std::string text = KillSweepSquash(DocumentText(HostOf(doc), docx));
    EXPECT_EQ(text.substr(0, typed.size()), typed) << text.substr(0, 300);
    EXPECT_EQ(text.substr(text.size() < typed.size() ? 0 : typed.size()), originalText) << text.substr(0, 300);
}

// A start on a disk with no room left: the document's work files cannot be made, which is said in
// words (never a code), and the document is left as it was.
TEST_F(ScribonProcessTest, AStartOnAFullDiskSaysSoInWords) {
    std::string original;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", original));
    const std::string runFolder = ScratchDir() + "/full-start-" + std::to_string(TestProcessId());
    std::filesystem::create_directories(runFolder);
    dir_ = runFolder;
    std::string message, dump;
    {
        TestSmallDisk disk(device_.Root(), 4 << 20);
        printf("full disk on a %s disk%s%s\n", disk.Kind(), disk.Why().empty() ? "" : ": ", disk.Why().c_str());
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
        const std::string doc = "\\My Documents\\full.doc";
        ASSERT_TRUE(WriteHostFile(HostOf(doc), original));
        SetScribonDword(u"AppIsDefFileHandler", 0);
        SetScribonDword(u"AppIsDefFileHandler2", 0);
        ASSERT_TRUE(disk.Leave(0));
        const int pid = Start("start", "wait 1500\ndump @/start.dump\nkey enter\nwait 500\nquit\n", {HostOf(doc)},
                              "240x320", false, disk.Environment());
        ASSERT_EQ(Wait(pid, 120000), 0) << Errors("start");
        dump = Dump("start.dump");
        message = SmallDiskMessageOf(dump);
        std::string now;
        ASSERT_TRUE(ReadHostFile(HostOf(doc), now));
        EXPECT_TRUE(now == original) << "the document changed";
    }
    EXPECT_NE(message.find("storage is full"), std::string::npos) << dump;
    EXPECT_FALSE(SmallDiskHasCode(message)) << message;
    std::error_code error;
    std::filesystem::remove_all(runFolder, error);
}

INSTANTIATE_TEST_SUITE_P(Documents, ScribonFullDiskTest,
                         ::testing::Values("ole2/doc/simple.doc", "ooxml/docx/SampleDoc.docx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Doc" : "Docx");
                         });

} // namespace

}  // namespace scribon_full_disk_test

}  // namespace scribon
