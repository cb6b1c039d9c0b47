// Bundrel end to end: the built program runs as a process of its own under
// the headless display on the sample archive, with an input script that
// dumps the windows and takes screenshots. The dump lists the items in the
// engine's order; the screen shows the path line, the selected row's
// highlight, the size column, the parent item's picture one level down and no
// progress strip once the list is filled; a tap enters a folder and Back
// goes up. At 240x320 and at 480x640.
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSettings.h"
#include "wince/Paths.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using BundrelShot = TestScreenshot;

bool BundrelDark(const unsigned char* p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; }
bool BundrelWhite(const unsigned char* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }

// The file list's items as the dump shows them: "0 \"Pictures\" selected".
std::vector<std::string> BundrelItems(const std::vector<std::string>& dump) {
    std::vector<std::string> items;
    bool inList = false;
    for (const std::string& line : dump) {
        if (line.find("ID_FILELIST") != std::string::npos) {
            inList = true;
            continue;
        }
        if (inList && line.rfind("    item ", 0) == 0) {
            std::string item = line.substr(9);
            const size_t data = item.find(" data=");
            std::string rest = data == std::string::npos ? "" : item.substr(data + 6);
            item = item.substr(0, data);
            if (rest.find("selected") != std::string::npos)
                item += " selected";
            items.push_back(item);
        } else if (inList) {
            inList = false;
        }
    }
    return items;
}

std::string BundrelField(const std::vector<std::string>& dump, const std::string& has, const std::string& key) {
    for (const std::string& line : dump) {
        if (line.find(has) == std::string::npos)
            continue;
        const size_t at = line.find(key + "=");
        if (at == std::string::npos)
            continue;
        size_t end = line.find(' ', at);
        if (line[at + key.size() + 1] == '"')
            end = line.find('"', at + key.size() + 2) + 1;
        return line.substr(at + key.size() + 1, end - at - key.size() - 1);
    }
    return "";
}

// x0,y0,x1,y1 of a dump's rect=.
std::vector<int> BundrelRect(const std::string& text) {
    std::vector<int> v;
    for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        v.push_back(atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return v;
}

// Starts the program on archive with an input script (none when empty);
// stderr goes to errPath. The script's waits pass at once unless realClock (a run that waits for
// another program).
int StartBundrel(const std::string& device, const std::string& screen, const std::string& script,
                 const std::string& archive, const std::string& errPath, const std::string& card = "",
                 const std::string& programPath = "", bool realClock = false) {
    return StartInChild([&] {
        setenv("TESSARY_DEVICE", device.c_str(), 1);
        setenv("TESSARY_DISPLAY", "headless", 1);
        setenv("TESSARY_SCREEN", screen.c_str(), 1);
        if (script.empty())
            unsetenv("TESSARY_INPUT");
        else
            setenv("TESSARY_INPUT", script.c_str(), 1);
        unsetenv("TESSARY_SCREENSHOT");
        setenv("TESSARY_INPUT_CLOCK", realClock ? "real" : "skip", 1);
        if (card.empty())
            unsetenv("TESSARY_HOST_CARD");
        else
            setenv("TESSARY_HOST_CARD", card.c_str(), 1);
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        (void)err;
        ExecInChild({programPath.empty() ? BinaryDir() + "/bin/Bundrel" : programPath, archive});
    });
}

// The exit code, 128 + the signal, or -1 when the program hung past the timeout (then killed).
int WaitBundrel(int pid, int timeoutMs) {
    return WaitChild(pid, timeoutMs);
}

class BundrelProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
        sample_ = BinaryDir() + "/samples/Sample.zip";
    }
    int Run(const std::string& name, const std::string& script) {
        const std::string scriptPath = dir_ + "/" + name + ".script";
        WriteHostFile(scriptPath, script);
        return WaitBundrel(StartBundrel(device_.Root(), GetParam(), scriptPath, sample_, dir_ + "/" + name + ".err"),
                           120000);
    }
    std::string Errors(const std::string& name) {
        std::string text;
        ReadHostFile(dir_ + "/" + name + ".err", text);
        return text;
    }
    TestDevice device_;
    std::string dir_, sample_;
};

} // namespace

TEST_P(BundrelProgramTest, ShowsTheSampleEntersAFolderAndGoesBack) {
    // First run: the list as it opens, and where the program put its windows.
    const std::string d1 = dir_ + "/root.dump", s1 = dir_ + "/root.png";
    ASSERT_EQ(Run("root", "wait 300\ndump " + d1 + "\nshot " + s1 + "\nquit\n"), 0) << Errors("root");
    const std::vector<std::string> root = HostFileLines(d1);
    EXPECT_EQ(BundrelItems(root), (std::vector<std::string>{"0 \"Pictures\" selected", "1 \"Secret\"",
                                                            "2 \"Readme.txt\"", "3 \"Grüße.txt\""}));
    EXPECT_EQ(BundrelField(root, "Static", "text"), "\"/\"");
    const std::vector<int> window = BundrelRect(BundrelField(root, "BUNDREL text=", "rect"));
    const std::vector<int> list = BundrelRect(BundrelField(root, "ID_FILELIST", "rect"));
    const int itemHeight = atoi(BundrelField(root, "ID_FILELIST", "itemheight").c_str());
    ASSERT_EQ(window.size(), 4u);
    ASSERT_EQ(list.size(), 4u);
    ASSERT_GT(itemHeight, 0);
    const int left = window[0], top = window[1] + list[1], right = window[0] + list[2];
    auto rowTop = [&](int row) { return top + row * itemHeight; };

    BundrelShot shot;
    ASSERT_TRUE(shot.Read(s1));
    // The path line holds ink (the "/") on its face colour.
    EXPECT_GT(shot.Count(left + 1, window[1] + 2, left + 16, top - 2, BundrelDark), 0);
    // The selected first row is highlighted across, the second is not.
    const unsigned char* highlight = shot.At((left + right) / 2, rowTop(0) + 1);
    EXPECT_FALSE(BundrelWhite(highlight));
    EXPECT_TRUE(BundrelWhite(shot.At((left + right) / 2, rowTop(1) + 1)));
    // Size column: a dash for the folders, "1 KB" for the files (more ink).
    const int sizeX = right - (right - left) * 45 / 240;
    const int dash = shot.Count(sizeX, rowTop(1), right, rowTop(2), BundrelDark);
    const int kb = shot.Count(sizeX, rowTop(2), right, rowTop(3), BundrelDark);
    EXPECT_GT(dash, 0);
    EXPECT_GT(kb, dash * 2);
    // Once the list is filled no progress strip is left below it.
    const int bottom = window[1] + list[3];
    EXPECT_EQ(shot.Count(left, bottom - itemHeight, right, bottom, [](const unsigned char* p) {
        return !BundrelWhite(p);
    }),
              0);

    // Second run: a tap enters Pictures, Back goes up again.
    const std::string d2 = dir_ + "/down.dump", s2 = dir_ + "/down.png", d3 = dir_ + "/up.dump";
    const std::string tap = "tap " + std::to_string((left + right) / 2) + " " + std::to_string(rowTop(0) + 5);
    ASSERT_EQ(Run("walk", "wait 300\n" + tap + "\nwait 300\ndump " + d2 + "\nshot " + s2 +
                              "\nkey back\nwait 300\ndump " + d3 + "\nquit\n"),
              0)
        << Errors("walk");
    const std::vector<std::string> down = HostFileLines(d2);
    EXPECT_EQ(BundrelItems(down),
              (std::vector<std::string>{"0 \"..\" selected", "1 \"Trips\"", "2 \"Square.png\""}));
    EXPECT_EQ(BundrelField(down, "Static", "text"), "\"/Pictures/\"");
    ASSERT_TRUE(shot.Read(s2));
    // The parent item's own picture: the folder's light blue inside the image cell.
    EXPECT_GT(shot.Count(left, rowTop(0), left + itemHeight, rowTop(1),
                         [](const unsigned char* p) { return p[0] < 100 && p[1] > 150 && p[2] > 200; }),
              itemHeight);
    const std::vector<std::string> up = HostFileLines(d3);
    EXPECT_EQ(BundrelItems(up), BundrelItems(root));
    EXPECT_EQ(BundrelField(up, "Static", "text"), "\"/\"");
}

INSTANTIATE_TEST_SUITE_P(Screens, BundrelProgramTest, ::testing::Values("240x320", "480x640"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '2' ? "Small" : "Large");
                         });

// A second start with an archive hands it to the running program through
// "FileToOpen" and ends; the running program closes its archive and shows the
// new one.
TEST(BundrelHandOver, ASecondStartHandsItsArchiveOverAndEnds) {
    TestDevice device;
    const std::string dir = device.Root() + "/run";
    mkdir(dir.c_str(), 0755);
    const std::string other = dir + "/Other.zip";
    ASSERT_EQ(system(("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + other +
                      "', 'w'); z.writestr('Handed.txt', b'over'); z.close()\"")
                         .c_str()),
              0);
    const std::string ready = dir + "/ready.dump", after = dir + "/after.dump", script = dir + "/first.script";
    // The first program shows its list again every quarter second for a minute: however long the
    // second start takes on a loaded machine, a dump after the hand-over comes.
    std::string steps = "wait 200\ndump " + ready + "\n";
    for (int i = 0; i < 240; ++i)
        steps += "wait 250\ndump " + after + "\n";
    WriteHostFile(script, steps + "quit\n");
    const int first = StartBundrel(device.Root(), "240x320", script, BinaryDir() + "/samples/Sample.zip",
                                   dir + "/first.err", "", "", true);
    struct stat st;
    for (int waited = 0; waited < 60000 && stat(ready.c_str(), &st) != 0; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(stat(ready.c_str(), &st), 0) << "the first program never showed its list";
    EXPECT_EQ(BundrelItems(HostFileLines(ready)).size(), 4u);
    const int second = WaitBundrel(StartBundrel(device.Root(), "240x320", "", other, dir + "/second.err"), 60000);
    EXPECT_EQ(second, 0) << "the second start did not end";
    const std::vector<std::string> handed{"0 \"Handed.txt\" selected"};
    std::vector<std::string> shown;
    for (int waited = 0; waited < 60000 && (shown = BundrelItems(HostFileLines(after))) != handed;
         waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto said = [&](const std::string& name) {
        std::string text;
        ReadHostFile(dir + "/" + name + ".err", text);
        return name + " said:\n" + text;
    };
    EXPECT_EQ(shown, handed) << said("first") << said("second");
    // Seen (or never coming): the rest of the first program's script is of no interest, but it is still
    // running it, or has ended it with its quit.
    const int end = KillChild(first);
    EXPECT_TRUE(end == 128 + SIGKILL || end == 0) << "the first program ended with " << end;
}

// Extract All through the menu and the save dialog (its proposal accepted):
// the folder holds exactly what unzip makes of the same archive.
TEST(BundrelExtractAll, TheMenuAndTheSaveDialogGiveWhatUnzipGives) {
    if (system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip missing";
    TestDevice device;
    const std::string dir = device.Root() + "/run";
    mkdir(dir.c_str(), 0755);
    const std::string tree = dir + "/Tree.zip";
    const std::string make = dir + "/make.py";
    WriteHostFile(make, "import zipfile\n"
                        "with zipfile.ZipFile('" + tree + "', 'w') as z:\n"
                        "    z.writestr('a/b/c.txt', b'c' * 3000, zipfile.ZIP_DEFLATED)\n"
                        "    z.writestr('a/empty.txt', b'', zipfile.ZIP_STORED)\n"
                        "    z.writestr('Gr\\u00fc\\u00dfe.txt', b'hello', zipfile.ZIP_STORED)\n"
                        "    z.writestr('top.bin', bytes(range(256)) * 12, zipfile.ZIP_DEFLATED)\n");
    ASSERT_EQ(system(("/usr/bin/python3 " + make).c_str()), 0);
    const std::string script = dir + "/extract.script", dump = dir + "/extract.dump";
    // Menu, down to Extract All, then the save dialog's accept key on the proposed name.
    WriteHostFile(script, "wait 300\nkey softkey2\nkey down\nkey enter\nwait 500\ndump " + dump +
                              "\nkey softkey1\nwait 1500\nquit\n");
    ASSERT_EQ(WaitBundrel(StartBundrel(device.Root(), "240x320", script, tree, dir + "/extract.err"), 120000), 0);
    const std::string ours = device.Root() + "/My Documents/Tree";
    struct stat st;
    ASSERT_EQ(stat(ours.c_str(), &st), 0) << "no folder Tree; the dialog:\n"
                                          << [&] {
                                                 std::string text;
                                                 ReadHostFile(dump, text);
                                                 return text;
                                             }();
    ASSERT_EQ(system(("unzip -q -o '" + tree + "' -d '" + dir + "/theirs'").c_str()), 0);
    EXPECT_EQ(system(("diff -r '" + ours + "' '" + dir + "/theirs'").c_str()), 0);
}

// A start loads only the libraries it calls: from its second start on (the fonts' answers kept by the
// first), a list long enough to scroll (its arrows are polygons) and its text load neither fontconfig nor
// cairo, nor the picture libraries; the first start still finds its fonts through fontconfig.
TEST(BundrelStart, ASecondStartLoadsNeitherFontconfigNorCairo) {
    TestDevice device;
    const std::string dir = device.Root() + "/run";
    mkdir(dir.c_str(), 0755);
    const std::string archive = dir + "/Long.zip";
    const std::string make = "import zipfile\n"
                             "with zipfile.ZipFile('" + archive + "', 'w') as z:\n"
                             "    for i in range(40): z.writestr('file%02d.txt' % i, b'x')\n";
    WriteHostFile(dir + "/make.py", make);
    ASSERT_EQ(system(("/usr/bin/python3 " + dir + "/make.py").c_str()), 0);
    WriteHostFile(dir + "/quit.script", "wait 300\nshot " + dir + "/list.png\nquit\n");
    setenv("TESSARY_FONT_CACHE", (dir + "/fonts.cache").c_str(), 1);
    setenv("LD_DEBUG", "files", 1);
    std::vector<std::string> loaded[2];
    for (int run = 0; run < 2; ++run) {
        const std::string err = dir + "/start" + std::to_string(run) + ".err";
        const int status =
            WaitBundrel(StartBundrel(device.Root(), "240x320", dir + "/quit.script", archive, err), 60000);
        for (const std::string& line : HostFileLines(err))
            for (const char* library : {"libfontconfig.so", "libcairo.so", "libjpeg.so", "libgif.so"})
                if (line.find(std::string("file=") + library) != std::string::npos)
                    loaded[run].push_back(library);
        EXPECT_EQ(status, 0) << "run " << run;
    }
    unsetenv("LD_DEBUG");
    unsetenv("TESSARY_FONT_CACHE");
    EXPECT_NE(std::find(loaded[0].begin(), loaded[0].end(), "libfontconfig.so"), loaded[0].end());
    EXPECT_EQ(loaded[1], std::vector<std::string>{});
    // The list drew its text and its scroll bar's arrows.
    BundrelShot shot;
    ASSERT_TRUE(shot.Read(dir + "/list.png"));
    EXPECT_GT(shot.Count(40, 30, 200, 200, BundrelDark), 50);
    EXPECT_GT(shot.Count(shot.width - 14, 24, shot.width, 60, BundrelDark), 3);
}

// Hostile names through the program's Extract All: everything lands inside the
// chosen folder, the link entry as a plain file.
TEST(BundrelExtractAll, HostileNamesStayInsideTheChosenFolder) {
    TestDevice device;
    const std::string dir = device.Root() + "/run";
    mkdir(dir.c_str(), 0755);
    const std::string evil = dir + "/Evil.zip";
    WriteHostFile(dir + "/make.py", "import zipfile\n"
                                    "with zipfile.ZipFile('" + evil + "', 'w') as z:\n"
                                    "    for n in ['../evil', 'a/../../evil2', '..\\\\..\\\\evil3', '/abs', 'C:\\\\x']:\n"
                                    "        z.writestr(n, b'evil')\n"
                                    "    link = zipfile.ZipInfo('link')\n"
                                    "    link.create_system = 3\n"
                                    "    link.external_attr = 0o120777 << 16\n"
                                    "    z.writestr(link, b'/etc/passwd')\n");
    ASSERT_EQ(system(("/usr/bin/python3 " + dir + "/make.py").c_str()), 0);
    const std::string script = dir + "/evil.script";
    WriteHostFile(script, "wait 300\nkey softkey2\nkey down\nkey enter\nwait 500\nkey softkey1\nwait 1500\nquit\n");
    ASSERT_EQ(WaitBundrel(StartBundrel(device.Root(), "240x320", script, evil, dir + "/evil.err"), 120000), 0);
    // Every file of the device folder outside the run folder lies in My Documents/Evil.
    std::string listing;
    FILE* p = popen(("cd '" + device.Root() + "' && find . -type f -o -type l").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    int inside = 0;
    while (fgets(line, sizeof line, p)) {
        std::string path(line);
        path.pop_back();
        if (path.rfind("./run/", 0) == 0 || path.rfind("./Windows/", 0) == 0 || path.find(".reg") != std::string::npos)
            continue;
        if (path.rfind("./My Documents/Evil/", 0) == 0) {
            ++inside;
            struct stat st;
            EXPECT_EQ(lstat((device.Root() + "/" + path).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
            continue;
        }
        listing += path + "\n";
    }
    pclose(p);
    EXPECT_EQ(inside, 6);
    EXPECT_EQ(listing, "") << "files outside the chosen folder";
}

// Taking out the card that holds the open archive closes it and says so.
TEST(BundrelCard, TakingOutTheArchivesCardClosesIt) {
    TestDevice device;
    const std::string dir = device.Root() + "/run", card = device.Root() + "-card";
    mkdir(dir.c_str(), 0755);
    mkdir(card.c_str(), 0755);
    std::string sample;
    ASSERT_TRUE(ReadHostFile(BinaryDir() + "/samples/Sample.zip", sample));
    ASSERT_TRUE(WriteHostFile(card + "/Sample.zip", sample));
    // With the card set, "\\Host" is the card: the program and its language file
    // go into the device folder, where the program finds them.
    const std::string programs = device.Root() + "/Programs";
    mkdir(programs.c_str(), 0755);
    ASSERT_EQ(system(("cp '" + BinaryDir() + "/bin/Bundrel' '" + BinaryDir() + "/bin/Tessary.exe.0409.mui' '" +
                      programs + "/'")
                         .c_str()),
              0);
    const std::string script = dir + "/card.script", before = dir + "/before.dump", after = dir + "/after.dump";
    WriteHostFile(script, "wait 300\ndump " + before + "\ncard out\nwait 800\ndump " + after + "\ncard in\nquit\n");
    const int status = WaitBundrel(
        StartBundrel(device.Root(), "240x320", script, card + "/Sample.zip", dir + "/card.err", card,
                     programs + "/Bundrel"),
        120000);
    std::string text;
    ReadHostFile(after, text);
    EXPECT_EQ(BundrelItems(HostFileLines(before)).size(), 4u);
    EXPECT_TRUE(BundrelItems(HostFileLines(after)).empty()) << text;
    EXPECT_NE(text.find("The archive is no longer available and was closed."), std::string::npos) << text;
    EXPECT_EQ(status, 0);
    std::string back;
    EXPECT_TRUE(ReadHostFile(card + "/Sample.zip", back)) << "the card is back";
    std::string rm = "rm -rf '" + card + "' '" + card + ".card-out'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

// Another program has Bundrel zip a file or a folder ("-zipS "): the archive it
// names passes unzip's test and holds the names as written.
TEST(BundrelZipForAnotherProgram, TheNamedArchivePassesUnzip) {
    if (system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip missing";
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    TestDevice device;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The device names programs with ".exe"; the host file has none.
    const std::u16string program = WinceDevicePath(BinaryDir() + "/tests/Bundrel") + u".exe";
    ASSERT_EQ(RegSetValueExW(key, u"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                             DWORD((program.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    mkdir((device.Root() + "/Docs").c_str(), 0755);
    mkdir((device.Root() + "/Docs/Pics").c_str(), 0755);
    mkdir((device.Root() + "/Docs/Pics/Inner").c_str(), 0755);
    ASSERT_TRUE(WriteHostFile(device.Root() + "/Docs/Grüße.txt", "hello"));
    ASSERT_TRUE(WriteHostFile(device.Root() + "/Docs/Pics/a.txt", std::string(3000, 'a')));
    ASSERT_TRUE(WriteHostFile(device.Root() + "/Docs/Pics/Inner/b.txt", "b"));
    const struct {
        const char16_t* path;
        const char16_t* archive;
        const char* host;
        std::vector<std::string> names;
    } cases[] = {
        {u"\\Docs\\Grüße.txt", u"\\Docs\\Grüße.zip", "/Docs/Grüße.zip", {"Grüße.txt"}},
        {u"\\Docs\\Pics\\", u"\\Docs\\Pics.zip", "/Docs/Pics.zip", {"Pics/a.txt", "Pics/Inner/b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        WCHAR archive[260] = {0};
        ASSERT_EQ(AppShellZipWithArchiveProgram(c.path, archive, 260), 0u);
        EXPECT_EQ(std::u16string(archive), c.archive);
        const std::string host = device.Root() + c.host;
        FILE* p = popen(("LC_ALL=C.UTF-8 unzip -Z1 '" + host + "' && unzip -tq '" + host + "' >/dev/null").c_str(),
                        "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> names;
        char line[1024];
        while (fgets(line, sizeof line, p)) {
            std::string n(line);
            n.pop_back();
            if (n.back() != '/')
                names.push_back(n);
        }
        EXPECT_EQ(pclose(p), 0) << "unzip -t";
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
    }
}

// "-zipS " of a folder that holds only empty folders: message 45299 with
// caption 39, no archive, and "UniqueFilePath" stays empty.
TEST(BundrelZipForAnotherProgram, AnEmptyFolderIsRefusedWithItsMessage) {
    TestDevice device;
    const std::string dir = device.Root() + "/run";
    mkdir(dir.c_str(), 0755);
    mkdir((device.Root() + "/Empty").c_str(), 0755);
    mkdir((device.Root() + "/Empty/Inner").c_str(), 0755);
    const std::string script = dir + "/empty.script", dump = dir + "/empty.dump";
    WriteHostFile(script, "wait 500\ndump " + dump + "\nkey enter\nwait 300\nquit\n");
    const int pid = StartInChild([&] {
        setenv("TESSARY_DEVICE", device.Root().c_str(), 1);
        setenv("TESSARY_DISPLAY", "headless", 1);
        setenv("TESSARY_INPUT", script.c_str(), 1);
        setenv("TESSARY_COMMAND_LINE", "-zipS \\Empty\\", 1);
        unsetenv("TESSARY_SCREENSHOT");
        unsetenv("TESSARY_HOST_CARD");
        FILE* err = freopen((dir + "/empty.err").c_str(), "w", stderr);
        (void)err;
        ExecInChild({BinaryDir() + "/bin/Bundrel"});
    });
    EXPECT_EQ(WaitBundrel(pid, 120000), 0);
    std::string text;
    ASSERT_TRUE(ReadHostFile(dump, text));
    EXPECT_NE(text.find("text=\"Tessary\""), std::string::npos) << text;
    EXPECT_NE(text.find("There is nothing to put in an archive: the files are empty."), std::string::npos) << text;
    struct stat st;
    EXPECT_NE(stat((device.Root() + "/Empty.zip").c_str(), &st), 0);
    WCHAR named[260] = {u'?', 0};
    AppShellGetUniqueFilePath(named, 260);
    EXPECT_EQ(std::u16string(named), u"");
}

// A hold on a row selects it and opens the item menu; moving the selection by
// key opens nothing until Enter.
TEST(BundrelItemMenu, AHoldSelectsTheRowAndOpensTheItemMenu) {
    TestDevice device;
    const std::string dir = device.Root() + "/run";
    mkdir(dir.c_str(), 0755);
    const std::string script = dir + "/hold.script", menu = dir + "/menu.dump", keys = dir + "/keys.dump";
    // 240x320: the list starts 50 pixels down, rows 22 high; row 2 is Readme.txt.
    WriteHostFile(script, "wait 300\nhold 120 105 1500\nwait 200\ndump " + menu +
                              "\nkey escape\nwait 200\nkey up\nkey up\nwait 200\ndump " + keys + "\nquit\n");
    ASSERT_EQ(WaitBundrel(StartBundrel(device.Root(), "240x320", script, BinaryDir() + "/samples/Sample.zip",
                                       dir + "/hold.err"),
                          120000),
              0);
    const std::vector<std::string> shown = HostFileLines(menu);
    std::string text;
    ReadHostFile(menu, text);
    ASSERT_EQ(BundrelItems(shown).size(), 4u) << text;
    EXPECT_EQ(BundrelItems(shown)[2], "2 \"Readme.txt\" selected") << text;
    EXPECT_NE(text.find("\"View\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Extract...\""), std::string::npos) << text;
    // Up twice by key: the first row is selected, and no folder was entered.
    const std::vector<std::string> items = BundrelItems(HostFileLines(keys));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "0 \"Pictures\" selected");
}
