// The shell's parts end to end: the program of ShellProgram.cpp runs under the
// headless display with an input script. F2 opens the bar's pop-up three
// levels deep and a greyed item does nothing; the dump shows the soft keys and
// the open menus with their states; Back reaches the window as a hot key only
// when the bar hands it over; a hold is the context-menu gesture and a tap is
// not; the input panel's changes are told; a three-page sheet makes page 2
// only when it is shown and tells only the shown page that it is left; the
// open dialog picks a file on the "\Host" card and is cancelled by its title;
// taking the card out reaches another program's window.
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Text.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const bool kShellProgramHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    unsetenv("TESSARY_HOST_CARD");
    return true;
}();

pid_t StartShellProgram(const std::vector<std::string>& env, const std::string& errPath) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        (void)err;
        std::string program = BinaryDir() + "/tests/WinceShellProgram";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int WaitShellProgram(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// F2 opens the bar's menu; File opens with Enter, the greyed Save does
// nothing, Send opens, Bluetooth is chosen; F1 is a command; Back is handed over.
std::string ShellMenuScript(const std::string& dumpPath) {
    return "key softkey2\n"
           "key enter\nkey down\nkey enter\nkey down\nkey enter\n"
           "dump " + dumpPath + "\n"
           "key down\nkey enter\n"
           "key softkey1\nkey back\nquit\n";
}

const std::vector<std::string> kShellMenuLog = {"initmenupopup 32781 items 5", "initmenupopup 0 items 3",
                                                "initmenupopup 2 items 2",     "command 45302",
                                                "command 32774",               "hotkey 2 0 27",
                                                "hotkey 2 4096 27",            "exit"};

bool HasLine(const std::vector<std::string>& lines, const std::string& want) {
    for (const std::string& l : lines)
        if (l.find(want) != std::string::npos) return true;
    return false;
}

class ShellProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
    }
    // Runs the program with a script; answers its exit code.
    int Run(const std::string& name, const std::string& mode, const std::string& script,
            std::vector<std::string> extra = {}) {
        WriteHostFile(dir_ + "/" + name + ".script", script);
        std::vector<std::string> env = {"TESSARY_DEVICE=" + device_.Root(),
                                        "TESSARY_INPUT=" + dir_ + "/" + name + ".script",
                                        "TESSARY_SHELL_LOG=" + dir_ + "/" + name + ".log",
                                        "TESSARY_SHELL_MODE=" + mode, "TESSARY_DISPLAY=headless"};
        env.insert(env.end(), extra.begin(), extra.end());
        pid_t pid = StartShellProgram(env, dir_ + "/" + name + ".err");
        return WaitShellProgram(pid, 60000);
    }
    std::vector<std::string> Log(const std::string& name) {
        return HostFileLines(dir_ + "/" + name + ".log");
    }
    std::string Errors(const std::string& name) {
        std::string text;
        ReadHostFile(dir_ + "/" + name + ".err", text);
        return text;
    }
    TestDevice device_;
    std::string dir_;
};

} // namespace

TEST_F(ShellProgramTest, SoftKeysPopupsBackKeyGestureAndInputPanel) {
    struct Case {
        const char* name;
        const char* mode;
        std::string script;
        std::vector<std::string> log;
    } cases[] = {
        {"menu", "menu", ShellMenuScript("DUMP"), kShellMenuLog},
        {"back", "", "key back\nquit\n", {"keydown 27", "exit"}},
        {"gesture", "",
         "# a hold opens the context menu; its lift chooses nothing, a tap on the first item does\n"
         "hold 60 150 1500\ntap 64 155\ntap 60 150\nquit\n",
         {"gesture 1000", "initmenupopup 0 items 4", "command 40114", "gesture 0", "exit"}},
        {"sip", "", "sip on\nsip on\nsip off\nquit\n", {"settingchange 224", "settingchange 224", "exit"}},
        {"compose", "", "compose \"n\"\ncompose \"ni\"\nendcompose\ncompose \"a\"\nendcompose\nquit\n",
         {"startcomposition", "composition n 2", "composition ni 4", "endcomposition ni 4", "startcomposition",
          "composition a 2", "endcomposition a 2", "exit"}},
    };
    for (Case& c : cases) {
        std::string dump = dir_ + "/" + c.name + ".dump";
        size_t at = c.script.find("DUMP");
        if (at != std::string::npos) c.script.replace(at, 4, dump);
        EXPECT_EQ(Run(c.name, c.mode, c.script), 0) << c.name << "\n" << Errors(c.name);
        EXPECT_EQ(Log(c.name), c.log) << c.name;
    }
    // While Send was open: the soft keys with their labels, the bar's menu and
    // every open level with the states of its items.
    std::vector<std::string> dump = HostFileLines(dir_ + "/menu.dump");
    for (const char* line : {"menubar parent=SHELLPROG\"Tessary shell\"", "softkey 1 id=32774 \"Scroll\"",
                             "softkey 2 id=32781 \"Menu\" popup", "item 32776 \"Save\" grayed",
                             "popup \"Send\" highlighted", "item 45303 \"E-mail\" highlighted",
                             "item 45302 \"Bluetooth\"", "separator"})
        EXPECT_TRUE(HasLine(dump, line)) << line;
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const std::string& l) { return l.rfind("MenuPopup", 0) == 0; }), 3)
        << "three levels open";
}

TEST_F(ShellProgramTest, PropertySheetMakesPagesWhenShownAndTellsOnlyTheShownOne) {
    // The tabs run along the bottom of the sheet, which fills the screen
    // between the task bar and the menu bar; the second tab follows the first.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE first{}, second{};
    GetTextExtentPoint32W(dc, u"Font", 4, &first);
    GetTextExtentPoint32W(dc, u"Colour", 6, &second);
    SelectObject(dc, old);
    DeleteDC(dc);
    int tabY = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU) - 10;
    int tabX = first.cx + 12 + (second.cx + 12) / 2;
    std::string script = "wait 300\ntap " + std::to_string(tabX) + " " + std::to_string(tabY) + "\ndump " + dir_ +
                         "/sheet.dump\nkey softkey1\nwait 100\nquit\n";
    EXPECT_EQ(Run("sheet", "sheet", script), 0) << Errors("sheet");
    EXPECT_EQ(Log("sheet"), (std::vector<std::string>{"page 1 init", "page 1 setactive", "page 1 killactive",
                                                      "page 2 init", "page 2 setactive", "page 1 command 40005",
                                                      "page 2 killactive apply", "sheet 1", "exit"}));
    std::vector<std::string> dump = HostFileLines(dir_ + "/sheet.dump");
    EXPECT_TRUE(HasLine(dump, "propertysheet page=1 version=526"));
    EXPECT_TRUE(HasLine(dump, "softkey 1 id=40005 \"OK\""));
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const std::string& l) { return l.find("  Dialog ") == 0; }), 2)
        << "page 3 was never made";
}

TEST_F(ShellProgramTest, OpenDialogPicksAHostFileAndClosesByItsTitle) {
    std::string card = device_.Root() + "-card";
    mkdir(card.c_str(), 0755);
    mkdir((card + "/sub").c_str(), 0755);
    for (const char* f : {"/b.txt", "/a.doc", "/c.jpg", "/sub/d.txt", "/sub/e.jpg"}) WriteHostFile(card + f, "x");
    std::vector<std::string> env = {"TESSARY_HOST_CARD=" + card};
    // The list holds "..", the folder, then the matching files by name.
    std::string script = "wait 200\ndump " + dir_ + "/open.dump\nkey down\nkey enter\nkey down\nkey enter\nquit\n";
    EXPECT_EQ(Run("open", "open", script, env), 0) << Errors("open");
    EXPECT_EQ(Log("open"), (std::vector<std::string>{"open 1 \\Host\\sub\\d.txt 0", "exit"}));
    std::vector<std::string> dump = HostFileLines(dir_ + "/open.dump");
    EXPECT_TRUE(HasLine(dump, "Dialog text=\"Pick a file\"")) << "a window titled with its title";
    std::string all;
    for (const std::string& l : dump) all += l + "\n";
    EXPECT_LT(all.find("\"..\""), all.find("\"sub\\\\\"")) << all;
    EXPECT_LT(all.find("\"sub\\\\\""), all.find("\"a.doc\"")) << all;
    EXPECT_LT(all.find("\"a.doc\""), all.find("\"b.txt\"")) << all;
    EXPECT_EQ(all.find("c.jpg"), std::string::npos) << "the type filters the files";

    EXPECT_EQ(Run("close", "close", "wait 2000\nquit\n", env), 0) << Errors("close");
    EXPECT_EQ(Log("close"), (std::vector<std::string>{"close found", "open 0  0", "exit"}));
}

TEST_F(ShellProgramTest, CardOutReachesAnotherProgramsWindow) {
    std::string card = device_.Root() + "-card";
    mkdir(card.c_str(), 0755);
    std::vector<std::string> env = {"TESSARY_HOST_CARD=" + card};
    WriteHostFile(dir_ + "/peer.script", "wait 30000\nquit\n");
    pid_t peer = StartShellProgram({"TESSARY_DEVICE=" + device_.Root(), "TESSARY_INPUT=" + dir_ + "/peer.script",
                                    "TESSARY_SHELL_LOG=" + dir_ + "/peer.log", "TESSARY_DISPLAY=headless",
                                    "TESSARY_HOST_CARD=" + card},
                                   dir_ + "/peer.err");
    HWND peerWindow = nullptr;
    for (int i = 0; i < 2000 && !peerWindow; ++i) {
        peerWindow = FindWindowW(u"SHELLPROG", nullptr);
        if (!peerWindow) usleep(10000);
    }
    ASSERT_NE(peerWindow, nullptr);
    EXPECT_EQ(Run("card", "", "card out\nwait 100\ncard in\nwait 100\nquit\n", env), 0) << Errors("card");
    EXPECT_EQ(Log("card"), (std::vector<std::string>{"devicechange 0x8004", "devicechange 0x8000", "exit"}));
    // The other program hears both, in order.
    std::vector<std::string> heard;
    for (int i = 0; i < 1000; ++i) {
        heard = HostFileLines(dir_ + "/peer.log");
        if (heard.size() >= 2) break;
        usleep(10000);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"devicechange 0x8004", "devicechange 0x8000"}));
    PostMessageW(peerWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitShellProgram(peer, 20000), 0);
    struct stat st;
    EXPECT_EQ(stat(card.c_str(), &st), 0) << "the card is back in its place";
}

TEST_F(ShellProgramTest, SaveDialogRefusesABadNameAndAddsTheExtension) {
    std::string card = device_.Root() + "-card";
    mkdir(card.c_str(), 0755);
    std::vector<std::string> env = {"TESSARY_HOST_CARD=" + card};
    // The proposed "Untitled" is cleared; "a:b" is refused with a message,
    // then "report" is taken as "report.txt" in the start folder.
    std::string script = "wait 200\nkey end\n";
    for (int i = 0; i < 8; ++i) script += "key backspace\n";
    script += "text \"a:b\"\nkey softkey1\nwait 200\nkey enter\nwait 100\n"
              "key backspace\nkey backspace\nkey backspace\ntext \"report\"\nkey softkey1\nquit\n";
    EXPECT_EQ(Run("save", "save", script, env), 0) << Errors("save");
    EXPECT_EQ(Log("save"), (std::vector<std::string>{"save 1 \\Host\\report.txt 0", "exit"}));
}

TEST_F(ShellProgramTest, MenuBarWorksInTheSdlWindowUnderXvfb) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    TestXvfb xvfb;
    if (!xvfb.Started())
        GTEST_SKIP() << "Xvfb did not start";
    const std::string& name = xvfb.Display();
    // The X libraries keep their caches to the end.
    int code = Run("sdl", "menu", ShellMenuScript(dir_ + "/sdl.dump"),
                   {"TESSARY_DISPLAY=sdl", "DISPLAY=" + name, "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(code, 0) << Errors("sdl");
    EXPECT_EQ(Log("sdl"), kShellMenuLog) << "the same as the headless run";
    EXPECT_TRUE(HasLine(HostFileLines(dir_ + "/sdl.dump"), "popup \"Send\" highlighted"));
}
