// Tallion on a small disk that fills (an .xls and an .xlsx workbook): five entries reach the journal,
// then the disk is filled and the typing goes on until an entry is refused. That entry is refused at
// once with a message in words and the workbook keeps its cell as it was; the save that follows is
// refused in words too; the program goes on answering, the workbook on the disk is as it was, and after
// a kill the next start brings back exactly the entries the journal took. A start on a disk that is
// already full says so in words instead of showing an empty window.
#include "sheet/app/tests/TallionTestSupport.h"
#include "wince/testing/SmallDisk.h"

#include <cstdio>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace tallion_full_disk_test {

namespace {

constexpr int kFile = 0, kSave = 2;
constexpr int kBeforeFull = 5;
constexpr int kMostEntries = 10;

std::string Entry(int i) {
    char text[8];
    snprintf(text, sizeof text, "t%02d", i);
    return text;
}

// The cell's line of a sheet dump ("" when the cell is not there).
std::string CellLine(const std::string& dump, const std::string& cell) {
    for (const std::string& line : TextLines(dump)) {
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() > 1 && fields[1] == cell)
            return line;
    }
    return "";
}

class TallionFullDiskTest : public TallionProcessTest {
protected:
    void SetUp() override {
        TallionProcessTest::SetUp();
        // The run's scripts and dumps stay off the small disk, which would refuse them.
        runFolder_ = ScratchDir() + "/tallion-full-disk-" + std::to_string(TestProcessId());
        std::filesystem::remove_all(runFolder_);
        std::filesystem::create_directories(runFolder_);
        dir_ = runFolder_;
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(runFolder_, error);
    }
    // The device on the small disk as a fresh start sees it: the workbook in "\My Documents".
    std::string Prepare(TestSmallDisk& disk, const std::string& fixture, std::string* bytes) {
        printf("full disk on a %s disk%s%s\n", disk.Kind(), disk.Why().empty() ? "" : ": ", disk.Why().c_str());
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
        SetTallionDword(u"AppIsDefFileHandler", 0);
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
        SetTallionString(u"OpenFilePath", u"");
        if (!ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/" + fixture, *bytes))
            return "";
        const std::string device = "\\My Documents\\" + fixture;
        return WriteHostFile(HostOf(device), *bytes) ? device : "";
    }
    std::string runFolder_;
};

class TallionFullDiskTyping : public TallionFullDiskTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TallionFullDiskTyping, TypingUntilFullKeepsWhatTheJournalTookAndTheProgramGoesOn) {
    TestSmallDisk disk(device_.Root(), 4 << 20);
    std::string original;
    const std::string book = Prepare(disk, GetParam(), &original);
    ASSERT_FALSE(book.empty());
    const std::string before = SheetDumpOf(HostOf(book));
    ASSERT_FALSE(before.empty());

    // Each entry goes down a row. Once a message is up, the entries after it go to the message, where
    // letters, digits and the arrow do nothing.
    std::string script = "wait 1500\ndump @/open.dump\n";
    for (int i = 1; i <= kBeforeFull + kMostEntries; ++i) {
        if (i == kBeforeFull + 1)
            script += "waitfor @/full\n";
        script += "text \"" + Entry(i) + "\"\nkey down\nwait 300\ndump @/e" + std::to_string(i) + ".dump\n";
    }
    // The refusal's message goes; the keys typed while it was up may have opened the cell for typing,
    // where the menu's Save does nothing, so the toolbar's Cancel ends that first.
    script += "key enter\nwait 300\ntap 64 35\nwait 300\n" + MenuKeys({kFile, kSave}) + "wait 1500\ndump @/save.dump\nkey enter\n" +
              "wait 300\ndump @/alive.dump\nstay\n";
    const int pid = Start("full", script, {HostOf(book)}, "240x320", disk.Environment());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForTallionFile(Path("e" + std::to_string(kBeforeFull) + ".dump"), 120000)) << Errors("full");
    ASSERT_TRUE(disk.Leave(0));
    ASSERT_TRUE(WriteHostFile(Path("full"), ""));
    const bool alive = WaitForTallionFile(Path("alive.dump"), 120000);
    ASSERT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("full");
    ASSERT_TRUE(alive) << "the program stopped answering\n" << Errors("full");
    EXPECT_EQ(Errors("full").find("Sanitizer"), std::string::npos) << Errors("full");
    ASSERT_EQ(NameBox("open.dump"), "\"A1\"");

    int refused = 0;
    for (int i = 1; i <= kBeforeFull + kMostEntries && !refused; ++i) {
        const std::string message = SmallDiskMessageOf(Dump("e" + std::to_string(i) + ".dump"));
        if (message.empty())
            continue;
        refused = i;
        EXPECT_NE(message.find("storage"), std::string::npos) << message;
        EXPECT_FALSE(SmallDiskHasCode(message)) << message;
    }
    ASSERT_GT(refused, kBeforeFull) << "the disk never filled, or filled before it was meant to";
    printf("full disk: entry %d refused\n", refused);
    const std::string saveMessage = SmallDiskMessageOf(Dump("save.dump"));
    EXPECT_NE(saveMessage.find("storage"), std::string::npos) << Dump("save.dump");
    EXPECT_FALSE(SmallDiskHasCode(saveMessage)) << saveMessage;
    EXPECT_EQ(SmallDiskMessageOf(Dump("alive.dump")), "") << Dump("alive.dump");
    EXPECT_NE(Dump("alive.dump").find("TALLIONNAMEBOX"), std::string::npos) << Dump("alive.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_TRUE(now == original) << "the workbook on the disk changed";

    // Room again: the next start brings the journal back, and a save writes it.
    ASSERT_TRUE(disk.MakeRoom());
    const int restore = Start("restore", "wait 1500\n" + MenuKeys({kFile, kSave}) + "wait 1500\nquit\n", {},
                              "240x320", disk.Environment());
    ASSERT_EQ(WaitTallion(restore, 120000), 0) << Errors("restore");
    const std::string after = SheetDumpOf(HostOf(book));
    for (int i = 1; i < refused; ++i) {
        const std::string cell = "A" + std::to_string(i);
        EXPECT_NE(CellLine(after, cell).find("\t" + Entry(i)), std::string::npos) << cell << "\n" << after;
    }
    const std::string refusedCell = "A" + std::to_string(refused);
    EXPECT_EQ(CellLine(after, refusedCell), CellLine(before, refusedCell)) << after;
}

INSTANTIATE_TEST_SUITE_P(Workbooks, TallionFullDiskTyping, ::testing::Values("formats.xls", "formats.xlsx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Xls" : "Xlsx");
                         });

TEST_F(TallionFullDiskTest, AStartOnAFullDiskSaysSoInWords) {
    TestSmallDisk disk(device_.Root(), 4 << 20);
    std::string original;
    const std::string book = Prepare(disk, "formats.xls", &original);
    ASSERT_FALSE(book.empty());
    ASSERT_TRUE(disk.Leave(0));
    EXPECT_EQ(Run("start", "wait 1500\ndump @/start.dump\nkey enter\nwait 500\nquit\n", {HostOf(book)}, "240x320",
                  disk.Environment()),
              0)
        << Errors("start");
    const std::string message = SmallDiskMessageOf(Dump("start.dump"));
    EXPECT_NE(message.find("storage"), std::string::npos) << Dump("start.dump");
    EXPECT_FALSE(SmallDiskHasCode(message)) << message;
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_TRUE(now == original);
}

} // namespace

}  // namespace tallion_full_disk_test
