// Bundrel's user flows end to end, each run started the way a user starts it
// (scripts/start.sh, headless, a device folder of its own) with an input script:
// an encrypted entry extracted after a wrong and then the right password, a
// cancelled password that leaves nothing behind, View handing the extracted
// copy to the program of its type; and the bad-input table.
#include "appshell/AppShellAssociations.h"
#include "archiver/BundrelApp.h"
#include "wince/Paths.h"
#include "wince/Windows.h"
#include "wince/testing/SmallDisk.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

bool FlowExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Names in folder (a host path) that an extraction's temporary sibling would have.
std::vector<std::string> FlowTemporaries(const std::string& folder) {
    std::string listing;
    RunHostCommand("find '" + folder + "' -iname '~bundrel*.tmp'", &listing);
    return TextLines(listing);
}

// Starts scripts/start.sh on archive with the input script; stderr to errPath.
int FlowStart(const TestDevice& device, const std::string& archive, const std::string& script,
              const std::string& errPath, bool realClock = false,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return StartInChild([&] {
        for (const auto& variable : env)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        setenv("TESSARY_DEVICE", device.Root().c_str(), 1);
        setenv("TESSARY_SCREEN", "240x320", 1);
        setenv("TESSARY_INPUT", script.c_str(), 1);
        setenv("TESSARY_INPUT_CLOCK", realClock ? "real" : "skip", 1);
        unsetenv("TESSARY_DISPLAY");
        unsetenv("DISPLAY");
        unsetenv("TESSARY_SCREENSHOT");
        unsetenv("TESSARY_HOST_CARD");
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        (void)err;
        ExecInChild({"/bin/bash", SourceDir() + "/scripts/start.sh", BinaryDir(), "Bundrel", archive});
    });
}

class BundrelFlow : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
        sample_ = BinaryDir() + "/samples/Sample.zip";
    }
    // Runs the sample (or archive) with the script's lines; the program's exit code.
    int Run(const std::string& name, const std::string& steps, const std::string& archive = "",
            bool realClock = false, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const std::string script = dir_ + "/" + name + ".script";
        WriteHostFile(script, steps);
        return WaitChild(
            FlowStart(device_, archive.empty() ? sample_ : archive, script, Err(name), realClock, env), 180000);
    }
    std::string Err(const std::string& name) const { return dir_ + "/" + name + ".err"; }
    std::string Text(const std::string& path) const {
        std::string text;
        ReadHostFile(path, text);
        return text;
    }
    TestDevice device_;
    std::string dir_, sample_;
};

// Into Secret, Notes.txt selected, Extract, the save dialog's proposal taken: the password dialog is up.
const char kToPassword[] = "wait 300\nkey down\nkey enter\nwait 300\nkey down\nkey softkey1\nwait 300\n"
                           "key softkey1\nwait 300\n";

} // namespace

TEST_F(BundrelFlow, AWrongPasswordIsSaidAndAskedAgainTheRightOneGivesUnzipsBytes) {
    if (system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip missing";
    const std::string asked = dir_ + "/asked.dump", wrong = dir_ + "/wrong.dump",
                      again = dir_ + "/again.dump";
    ASSERT_EQ(Run("password", std::string(kToPassword) + "dump " + asked +
                                  "\ntext \"secret\"\nkey softkey1\nwait 300\n" + "dump " + wrong +
                                  "\nkey enter\nwait 300\ndump " + again +
                                  "\ntext \"tessary\"\nkey softkey1\nwait 500\nquit\n"),
              0)
        << Text(Err("password"));
    EXPECT_NE(Text(asked).find("Notes.txt"), std::string::npos) << Text(asked);
    EXPECT_NE(Text(wrong).find("The password is not correct."), std::string::npos) << Text(wrong);
    EXPECT_NE(Text(again).find("Password"), std::string::npos) << Text(again);
    std::string theirs;
    ASSERT_EQ(RunHostCommand("unzip -P tessary -p '" + sample_ + "' Secret/Notes.txt", &theirs), 0);
    std::string ours;
    ASSERT_TRUE(ReadHostFile(device_.Root() + "/My Documents/Notes.txt", ours)) << Text(again);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(FlowTemporaries(device_.Root() + "/My Documents"), std::vector<std::string>{});
}

TEST_F(BundrelFlow, CancelAtThePasswordLeavesNoFileAndNoSibling) {
    // Cancelled at the first question, and at the second after a wrong password (whose bytes were written).
    const struct {
        const char* name;
        const char* steps;
    } cases[] = {
        {"first", "key softkey2\nwait 300\nquit\n"},
        {"retry",
         "text \"secret\"\nkey softkey1\nwait 300\nkey enter\nwait 300\nkey softkey2\nwait 300\nquit\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string after = dir_ + "/" + c.name + ".dump";
        std::string steps = std::string(kToPassword) + c.steps;
        steps.insert(steps.size() - 5, "dump " + after + "\n");
        ASSERT_EQ(Run(c.name, steps), 0) << Text(Err(c.name));
        EXPECT_FALSE(FlowExists(device_.Root() + "/My Documents/Notes.txt"));
        EXPECT_EQ(FlowTemporaries(device_.Root()), std::vector<std::string>{});
        // The program is still there, its list intact.
        EXPECT_NE(Text(after).find("Notes.txt"), std::string::npos) << Text(after);
    }
}

// View of Readme.txt: the copy in the temporary folder opens in Scribon (the
// program registered for .txt), whose title names it; the copy goes when Bundrel ends.
TEST_F(BundrelFlow, ViewStartsTheTypesProgramOnTheCopyThatGoesWhenBundrelEnds) {
    ASSERT_TRUE(HostCanRun(BinaryDir() + "/bin/Scribon"));
    // Scribon as the program of its types and of .txt, as its first start registers it (it asks no more).
    const std::u16string programs = WinceDevicePath(BinaryDir() + "/bin");
    ASSERT_EQ(AppShellRegisterScribonTypes(programs.c_str()), 0u);
    ASSERT_EQ(AppShellRegisterTextType(programs.c_str()), 0u);
    // Scribon, started by Bundrel, shows its title in its window dump and ends.
    const std::string scribonDump = dir_ + "/scribon.dump", scribonScript = dir_ + "/scribon.script";
    WriteHostFile(scribonScript, "wait 1500\ndump " + scribonDump + "\nquit\n");
    setenv("TESSARY_CHILD_INPUT", scribonScript.c_str(), 1);
    // Readme.txt is the third row; Enter on a file views it. Bundrel stays until the test closes it.
    const std::string script = dir_ + "/view.script";
    WriteHostFile(script, "wait 500\nkey down\nkey down\nkey enter\nwait 120000\nquit\n");
    const int bundrel = FlowStart(device_, sample_, script, Err("view"), true);
    unsetenv("TESSARY_CHILD_INPUT");
    const std::string copy = device_.Root() + "/Application Data/Bundrel/Readme.txt";
    for (int waited = 0; waited < 90000 && Text(scribonDump).find("taskbar") == std::string::npos;
         waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(Text(scribonDump).find("taskbar text=\"Readme.txt\""), std::string::npos)
        << Text(scribonDump) << Text(Err("view"));
    EXPECT_TRUE(FlowExists(copy));
    // Bundrel closes (as by its Exit); the copy goes with it.
    HWND window = FindWindowW(u"BUNDREL", nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitChild(bundrel, 60000), 0) << Text(Err("view"));
    EXPECT_FALSE(FlowExists(copy));
}

// Bad input named on the command line: each kind has its own message in words
// (no bare code), the program stays up with an empty list, and the input is
// left as it was. The table's ids are also what the program's classifier gives
// for the engine's answer.
TEST_F(BundrelFlow, BadInputGetsItsOwnMessageInWordsAndStaysUnchanged) {
    std::string sample;
    ASSERT_TRUE(ReadHostFile(sample_, sample));
    std::string noise(4096, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    mkdir((device_.Root() + "/bad").c_str(), 0755);
    mkdir((device_.Root() + "/bad/Folder.zip").c_str(), 0755);
    const struct {
        const char* name;
        std::string bytes; // written unless the case is a folder or a missing path
        UINT id;
        const char* words;
    } cases[] = {
        {"Truncated.zip", sample.substr(0, sample.size() / 2), kBundrelStrDamagedArchive,
         "Truncated.zip is damaged or incomplete: its list of entries cannot be read."},
        {"Random.zip", noise, kBundrelStrNotZip, "Random.zip is not a zip archive."},
        {"Empty.zip", "", kBundrelStrEmptyFile, "Empty.zip is empty: it holds no archive."},
        {"Letter.zip", "Dear reader,\nthis is plain text.\n", kBundrelStrNotZip,
         "Letter.zip is not a zip archive."},
        {"Folder.zip", "", kBundrelStrIsFolder, "Folder.zip is a folder, not an archive."},
        {"Missing.zip", "", kBundrelStrNotFound, "Missing.zip cannot be found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = device_.Root() + "/bad/" + c.name;
        const bool file = c.id != kBundrelStrIsFolder && c.id != kBundrelStrNotFound;
        if (file) {
            ASSERT_TRUE(WriteHostFile(host, c.bytes));
        }
        const std::u16string devicePath = u"\\bad\\" + std::u16string(c.name, c.name + strlen(c.name));
        DZipEngine engine;
        const QelError e = engine.OpenArchive(devicePath.c_str());
        EXPECT_NE(e, kQelOk);
        EXPECT_EQ(BundrelOpenErrorText(devicePath.c_str(), e), c.id) << std::hex << e;

        const std::string dump = dir_ + "/" + c.name + ".dump", after = dir_ + "/" + c.name + ".after";
        const std::string script = dir_ + "/" + c.name + ".script";
        WriteHostFile(script, "wait 500\ndump " + dump + "\nkey enter\nwait 300\ndump " + after + "\nquit\n");
        const int pid = StartInChild([&] {
            setenv("TESSARY_DEVICE", device_.Root().c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_INPUT", script.c_str(), 1);
            setenv("TESSARY_INPUT_CLOCK", "skip", 1);
            unsetenv("TESSARY_SCREENSHOT");
            unsetenv("TESSARY_HOST_CARD");
            FILE* err = freopen(Err(c.name).c_str(), "w", stderr);
            (void)err;
            ExecInChild({BinaryDir() + "/bin/Bundrel", host});
        });
        EXPECT_EQ(WaitChild(pid, 120000), 0) << Text(Err(c.name));
        const std::string shown = Text(dump);
        EXPECT_NE(shown.find(c.words), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Error code"), std::string::npos) << shown;
        // The box gone, the program is still up, its list empty.
        EXPECT_NE(Text(after).find("ID_FILELIST"), std::string::npos);
        EXPECT_EQ(Text(after).find(c.words), std::string::npos);
        if (file) {
            std::string now;
            ASSERT_TRUE(ReadHostFile(host, now));
            EXPECT_EQ(now, c.bytes);
        }
    }
    EXPECT_FALSE(FlowExists(device_.Root() + "/bad/Missing.zip"));
}

// Extract All into a storage that fills: the first entry fits, the second does not. The user is told
// in words, the program goes on answering, every file left is whole (the one that did not fit is
// not there, nor is its temporary sibling) and the archive is as it was.
TEST_F(BundrelFlow, ExtractAllIntoAFullStorageSaysSoAndLeavesNoHalfFile) {
    // The run's scripts and dumps stay off the small disk, which would refuse them.
    const std::string runFolder = ScratchDir() + "/bundrel-full-" + std::to_string(TestProcessId());
    std::filesystem::create_directories(runFolder);
    dir_ = runFolder;
    std::string archive, dump, after, listing;
    int exitCode = -1;
    {
        TestSmallDisk disk(device_.Root(), 4 << 20);
        printf("full disk on a %s disk%s%s\n", disk.Kind(), disk.Why().empty() ? "" : ": ", disk.Why().c_str());
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
        const std::string zip = device_.Root() + "/My Documents/Fill.zip";
        std::string ignored;
        ASSERT_EQ(RunHostCommand("/usr/bin/python3 -c \"import random, zipfile\n"
                                 "r = random.Random(7)\n"
                                 "with zipfile.ZipFile('" +
                                     zip +
                                     "', 'w', zipfile.ZIP_STORED) as z:\n"
                                     "    z.writestr('small.bin', r.randbytes(64 << 10))\n"
                                     "    z.writestr('big.bin', r.randbytes(1 << 20))\n\"",
                                 &ignored),
                  0)
            << ignored;
        ASSERT_TRUE(ReadHostFile(zip, archive));
        ASSERT_TRUE(disk.Leave(256 << 10));
        dump = dir_ + "/full.dump";
        const std::string afterPath = dir_ + "/after.dump", script = dir_ + "/full.script";
        // Menu, Extract All, the proposal taken.
        WriteHostFile(script, "wait 500\nkey softkey2\nkey down\nkey enter\nwait 500\nkey softkey1\nwait 1500\n"
                              "dump " + dump + "\nkey enter\nwait 300\ndump " + afterPath + "\nquit\n");
        exitCode = WaitChild(FlowStart(device_, zip, script, Err("full"), false, disk.Environment()), 120000);
        after = Text(afterPath);
        dump = Text(dump);
        std::string now;
        ASSERT_TRUE(ReadHostFile(zip, now));
        EXPECT_TRUE(now == archive) << "the archive changed";
        RunHostCommand("find '" + device_.Root() + "/My Documents' -type f -printf '%s %P\\n' | sort", &listing);
    }
    EXPECT_EQ(exitCode, 0) << Text(Err("full"));
    EXPECT_EQ(Text(Err("full")).find("Sanitizer"), std::string::npos) << Text(Err("full"));
    EXPECT_NE(dump.find("There is not enough storage space."), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Error code"), std::string::npos) << dump;
    EXPECT_NE(after.find("ID_FILELIST"), std::string::npos) << after;
    EXPECT_EQ(after.find("Dialog text="), std::string::npos) << after;
    // The archive and the entry that fitted, whole; nothing of the one that did not.
    EXPECT_EQ(TextLines(listing), (std::vector<std::string>{std::to_string(archive.size()) + " Fill.zip",
                                                            "65536 Fill/small.bin"}))
        << listing;
    std::error_code error;
    std::filesystem::remove_all(runFolder, error);
}

// Extract All of sixteen 64 MiB entries of zeros, stopped by the Back key a
// moment after it began: the window answered while it wrote (the key and the
// dumps came through), the strip and its Cancel are gone within a second of
// the key, and every file left is whole: no partial file, no sibling.
TEST_F(BundrelFlow, CancelStopsExtractAllWithinASecondLeavingOnlyWholeFiles) {
    const std::string zeros = dir_ + "/Zeros.zip";
    std::string ignored;
    ASSERT_EQ(RunHostCommand("/usr/bin/python3 -c \"import zipfile\n"
                             "with zipfile.ZipFile('" +
                                 zeros +
                                 "', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                                 "    for i in range(16):\n"
                                 "        with z.open('zero%02d.bin' % i, 'w', force_zip64=False) as f:\n"
                                 "            block = bytes(1 << 20)\n"
                                 "            for _ in range(64): f.write(block)\n\"",
                             &ignored),
              0);
    const std::string during = dir_ + "/during.dump", after = dir_ + "/after.dump";
    // Menu, Extract All, the proposal taken; the key comes while the entries are written.
    ASSERT_EQ(Run("cancel",
                  "wait 500\nkey softkey2\nkey down\nkey enter\nwait 500\nkey softkey1\nwait 300\ndump " +
                      during + "\nkey back\nwait 1000\ndump " + after + "\nwait 200\nquit\n",
                  zeros, true),
              0)
        << Text(Err("cancel"));
    const std::string shownDuring = Text(during), shownAfter = Text(after);
    EXPECT_NE(shownDuring.find("text=\"Cancel\""), std::string::npos) << shownDuring;
    EXPECT_NE(shownDuring.find("\"Cancel\" style=0x50"), std::string::npos) << "no Cancel shown:\n"
                                                                            << shownDuring;
    EXPECT_EQ(shownAfter.find("\"Cancel\" style=0x50"), std::string::npos) << "still extracting:\n"
                                                                           << shownAfter;
    const std::string folder = device_.Root() + "/My Documents/Zeros";
    ASSERT_TRUE(FlowExists(folder));
    std::string listing;
    ASSERT_EQ(RunHostCommand("find '" + folder + "' -type f -printf '%s %f\\n'", &listing), 0);
    const std::vector<std::string> files = TextLines(listing);
    EXPECT_LT(files.size(), 16u) << "the cancel came after the end";
    for (const std::string& f : files)
        EXPECT_EQ(f.substr(0, f.find(' ')), std::to_string(64u << 20)) << f;
    EXPECT_EQ(FlowTemporaries(device_.Root()), std::vector<std::string>{});
}

// Killed in the middle of an entry, Extract All leaves its temporary sibling;
// the next start removes it (and keeps the whole files).
// A kill in the middle of an entry: where the file system makes files without a name, nothing of
// the entry is left under any name; where it cannot, the entry's named sibling is left and the next
// start removes it. Either way the whole entries before it stay.
TEST_F(BundrelFlow, AKilledExtractionLeavesNoHalfFileOnceTheNextStartHasRun) {
    const std::string zeros = dir_ + "/Four.zip";
    std::string ignored;
    ASSERT_EQ(RunHostCommand("/usr/bin/python3 -c \"import zipfile\n"
                             "with zipfile.ZipFile('" +
                                 zeros +
                                 "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    for i in range(4): z.writestr('zero%d.bin' % i, bytes(8 << 20))\n\"",
                             &ignored),
              0);
    const struct {
        const char* name;
        bool unnamedFiles;
        size_t siblingsLeft;
    } cases[] = {{"unnamed", true, 0}, {"siblings", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> env;
        if (!c.unnamedFiles)
            env.push_back({"TESSARY_NO_UNNAMED_FILES", "1"});
        const std::string folder = device_.Root() + "/My Documents/Four";
        std::string removed;
        RunHostCommand("rm -rf '" + folder + "'", &removed);
        // Killed at the eleventh write: the second entry is half written.
        EXPECT_EQ(Run(std::string("killed-") + c.name,
                      "wait 500\nkey softkey2\nkey down\nkey enter\nwait 500\nkillat 11\nkey softkey1\n"
                      "wait 5000\nquit\n",
                      zeros, false, env),
                  128 + 9)
            << Text(Err(std::string("killed-") + c.name));
        EXPECT_EQ(FlowTemporaries(folder).size(), c.siblingsLeft);
        EXPECT_FALSE(FlowExists(folder + "/zero1.bin"));
        ASSERT_EQ(Run(std::string("next-") + c.name, "wait 300\nquit\n", zeros, false, env), 0)
            << Text(Err(std::string("next-") + c.name));
        EXPECT_EQ(FlowTemporaries(device_.Root()), std::vector<std::string>{});
        EXPECT_TRUE(FlowExists(folder + "/zero0.bin"));
        EXPECT_FALSE(FlowExists(folder + "/zero1.bin"));
    }
}

// "-zip" of a host path (as a shell passes it) and of a device path with a
// blank: the archive is made beside the file and no message box shows.
TEST_F(BundrelFlow, ZipOfAHostOrDevicePathMakesTheArchiveWithoutAMessage) {
    if (system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip missing";
    const std::string notes = dir_ + "/notes";
    mkdir(notes.c_str(), 0755);
    mkdir((device_.Root() + "/My Documents").c_str(), 0755);
    ASSERT_TRUE(WriteHostFile(notes + "/one.txt", "one\n"));
    ASSERT_TRUE(WriteHostFile(device_.Root() + "/My Documents/two words.txt", "two\n"));
    const struct {
        const char* name;
        std::string argument, archive;
    } cases[] = {
        {"host", notes + "/one.txt", notes + "/one.zip"},
        {"device", "\\My Documents\\two words.txt", device_.Root() + "/My Documents/two words.zip"},
    };
    std::string ignored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dump = dir_ + "/" + c.name + ".dump", script = dir_ + "/" + c.name + ".script";
        WriteHostFile(script, "wait 500\ndump " + dump + "\nkey enter\nwait 300\nquit\n");
        const int pid = StartInChild([&] {
            setenv("TESSARY_DEVICE", device_.Root().c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_INPUT", script.c_str(), 1);
            setenv("TESSARY_INPUT_CLOCK", "skip", 1);
            unsetenv("TESSARY_SCREENSHOT");
            unsetenv("TESSARY_HOST_CARD");
            FILE* err = freopen(Err(c.name).c_str(), "w", stderr);
            (void)err;
            ExecInChild({BinaryDir() + "/bin/Bundrel", "-zip", c.argument});
        });
        EXPECT_EQ(WaitChild(pid, 120000), 0) << Text(Err(c.name));
        EXPECT_EQ(Text(dump).find("Dialog"), std::string::npos) << Text(dump);
        EXPECT_EQ(RunHostCommand("unzip -tq '" + c.archive + "'", &ignored), 0) << Text(dump);
    }
}

// A message box over the list (the encrypted-folder notice of Extract All):
// the rows above the box stay drawn while it is up, and the whole list is
// drawn again once it closes.
TEST_F(BundrelFlow, TheListStaysDrawnBehindAMessageBoxAndAfterIt) {
    const std::string box = dir_ + "/box.png", after = dir_ + "/after.png", dump = dir_ + "/box.dump";
    ASSERT_EQ(Run("box", "wait 300\nkey softkey2\nkey down\nkey enter\nwait 300\ndump " + dump + "\nshot " +
                             box + "\nkey enter\nwait 300\nshot " + after + "\nquit\n"),
              0)
        << Text(Err("box"));
    ASSERT_NE(Text(dump).find("This folder holds encrypted files."), std::string::npos) << Text(dump);
    auto dark = [](const unsigned char* p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; };
    // 240x320: the list starts 50 pixels down, rows 22 high; the box sits lower than the rows of
    // Secret and Readme.txt (the selected first row is light on dark).
    for (const std::string& shot : {box, after}) {
        SCOPED_TRACE(shot);
        TestScreenshot picture;
        ASSERT_TRUE(picture.Read(shot));
        for (int row = 1; row < 3; ++row)
            EXPECT_GT(picture.Count(30, 50 + 22 * row + 2, 180, 50 + 22 * row + 20, dark), 20)
                << "row " << row;
    }
    TestScreenshot picture;
    ASSERT_TRUE(picture.Read(after));
    EXPECT_GT(picture.Count(30, 50 + 22 * 3 + 2, 180, 50 + 22 * 3 + 20, dark), 20) << "row 3 after the box";
}
