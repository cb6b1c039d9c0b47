// A whole program on the host layer: the sample program runs as its own process
// under the headless display with an input script, under SDL in Xvfb, with a
// broken script, and as the peer of this process for cross-program messages.
#include "wince/Display.h"
#include "wince/Kernel.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace program_test {

namespace {

const bool kHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

std::string SampleProgram() { return BinaryDir() + "/tests/WinceSampleProgram"; }

struct Child {
    pid_t pid = -1;
    std::string stderrPath;
};

// Starts the sample program with extra environment entries; its stderr goes to a file.
Child Start(const std::vector<std::string>& env, const std::string& dir) {
    Child c;
    c.stderrPath = dir + "/stderr.txt";
    c.pid = fork();
    if (c.pid == 0) {
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        FILE* err = freopen(c.stderrPath.c_str(), "w", stderr);
        (void)err;
        std::string program = SampleProgram();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return c;
}

// Waits for the program to end; kills it and answers -1 after timeoutMs.
int Wait(const Child& c, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status;
        pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

// The log without the paints (their number depends on timing).
std::vector<std::string> Events(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& l : HostFileLines(path))
        if (l != "paint") out.push_back(l);
    return out;
}

struct Png : TestScreenshot {
    // The pixel as 0xRRGGBB.
    uint32_t At(int x, int y) const {
        const unsigned char* p = TestScreenshot::At(x, y);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// What the screen shows for a colour: through 5-6-5 and back by bit replication.
uint32_t Shown(int r, int g, int b) {
    WORD p = static_cast<WORD>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    BYTE R, G, B;
    WinceExpand565(p, &R, &G, &B);
    return (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/host";
        mkdir(dir_.c_str(), 0755);
    }
    std::vector<std::string> Env(const std::string& script) {
        WriteHostFile(dir_ + "/script.txt", script);
        return {"TESSARY_DEVICE=" + device_.Root(), "TESSARY_INPUT=" + dir_ + "/script.txt",
                "TESSARY_SAMPLE_LOG=" + dir_ + "/log.txt", "TESSARY_SCREENSHOT=" + dir_ + "/end.png",
                "TESSARY_DISPLAY=headless"};
    }
    TestDevice device_;
    std::string dir_;
};

TEST_F(ProgramTest, HeadlessProgramTakesScriptedInputAndWritesTheScreen) {
    Child c = Start(Env("# tap, then type\ntap 50 100\nkey g\nwait 20\nshot " + dir_ + "/mid.png\nquit\n"), dir_);
    ASSERT_EQ(Wait(c, 20000), 0);
    std::vector<std::string> events = Events(dir_ + "/log.txt");
    int top = 26; // the task bar above the work area
    EXPECT_EQ(events, (std::vector<std::string>{"display headless", "create",
                                                "lbuttondown 50 " + std::to_string(100 - top) + " 1",
                                                "lbuttonup 50 " + std::to_string(100 - top) + " 0", "keydown 71",
                                                "char g", "keyup 71", "close", "destroy", "exit 0"}));
    for (const char* name : {"/mid.png", "/end.png"}) {
        Png png;
        ASSERT_TRUE(png.Read(dir_ + name)) << name;
        ASSERT_EQ(png.width, 240);
        ASSERT_EQ(png.height, 320);
        EXPECT_EQ(png.At(5, 5), Shown(0, 0, 128)) << "task bar";
        EXPECT_EQ(png.At(200, 250), Shown(255, 0, 0)) << "window";
        EXPECT_EQ(png.At(50, 100), Shown(0, 0, 255)) << "tap";
        EXPECT_EQ(png.At(56, 100), Shown(255, 0, 0)) << "beside the tap";
        EXPECT_EQ(png.At(120, top + 5), Shown(0, 255, 0)) << "typed";
    }
}

// Under the skipping clock a script's waits and the program's timers pass at once and in order; on
// the real clock the same run takes half a minute. `stay` ends the script without closing the program.
TEST_F(ProgramTest, ASkippingClockPassesWaitsAndTimersInOrderAndStayKeepsTheProgram) {
    std::vector<std::string> env = Env("wait 30000\nkey g\nquit\n");
    env.push_back("TESSARY_INPUT_CLOCK=skip");
    env.push_back("TESSARY_SAMPLE_TIMER=20000");
    ASSERT_EQ(Wait(Start(env, dir_), 15000), 0);
    std::vector<std::string> events = Events(dir_ + "/log.txt");
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    ASSERT_LT(at("timer at 20"), at("key at 30")) << ::testing::PrintToString(events);
    ASSERT_LT(at("key at 30"), static_cast<long>(events.size()));
    EXPECT_EQ(events.back(), "exit 0");

    for (const char* clock : {"TESSARY_INPUT_CLOCK=skip", "TESSARY_INPUT_CLOCK=real"}) {
        SCOPED_TRACE(clock);
        env = Env("key g\nstay\n");
        env.push_back(clock);
        const Child c = Start(env, dir_);
        EXPECT_EQ(Wait(c, 1500), -1) << "ended after stay";
        events = Events(dir_ + "/log.txt");
        EXPECT_NE(std::find(events.begin(), events.end(), "char g"), events.end());
        EXPECT_EQ(std::find(events.begin(), events.end(), "close"), events.end());
    }
}

TEST_F(ProgramTest, ScreenSizeComesFromTheEnvironment) {
    std::vector<std::string> env = Env("quit\n");
    env.push_back("TESSARY_SCREEN=480x640");
    Child c = Start(env, dir_);
    ASSERT_EQ(Wait(c, 20000), 0);
    Png png;
    ASSERT_TRUE(png.Read(dir_ + "/end.png"));
    EXPECT_EQ(png.width, 480);
    EXPECT_EQ(png.height, 640);
    EXPECT_EQ(png.At(5, 51), Shown(0, 0, 128)) << "the task bar doubles with the screen";
    EXPECT_EQ(png.At(5, 52), Shown(255, 0, 0));
}

// A program without a window never maps the window library nor the sound and desktop libraries
// it would bring in: each costs resident memory at every start.
TEST_F(ProgramTest, AHeadlessProgramLoadsNoWindowLibraries) {
    const Child c = Start(Env("shot " + dir_ + "/up.png\nstay\n"), dir_);
    for (int waited = 0; waited < 20000 && access((dir_ + "/up.png").c_str(), F_OK) != 0; waited += 20)
        usleep(20000);
    std::string maps;
    ReadHostFile("/proc/" + std::to_string(c.pid) + "/maps", maps);
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    ASSERT_EQ(access((dir_ + "/up.png").c_str(), F_OK), 0) << "the program drew no first screen";
    ASSERT_NE(maps.find("libc.so"), std::string::npos) << maps;
    for (const char* library : {"libSDL2", "libasound", "libpulse", "libwayland-client", "libdbus-1"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

TEST_F(ProgramTest, BrokenScriptIsReportedWithItsLineAndEndsTheProgram) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"tap 10 20\nwait 10\ntap 10\n", "line 3: tap takes x and y"},
        {"text \"open\n", "line 1: unterminated string"},
        {"wait forever\n", "line 1: wait takes milliseconds"},
    };
    for (const Case& k : cases) {
        Child c = Start(Env(k.script), dir_);
        EXPECT_EQ(Wait(c, 20000), 1) << k.script;
        std::string err;
        ReadHostFile(c.stderrPath, err);
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        for (const std::string& e : Events(dir_ + "/log.txt")) EXPECT_NE(e.rfind("lbutton", 0), 0u) << "nothing of it ran";
    }
    // A script that cannot be read at all.
    std::vector<std::string> env = Env("");
    env.push_back("TESSARY_INPUT=" + dir_ + "/missing.txt");
    Child c = Start(env, dir_);
    EXPECT_EQ(Wait(c, 20000), 1);
    std::string err;
    ReadHostFile(c.stderrPath, err);
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
}

TEST_F(ProgramTest, OtherProgramsWindowIsFoundAndTakesMessages) {
    Child c = Start(Env("wait 15000\n"), dir_);
    HWND found = nullptr;
    for (int i = 0; i < 1000 && !found; ++i) {
        found = FindWindowW(u"SAMPLE", nullptr);
        if (!found) usleep(10000);
    }
    ASSERT_NE(found, nullptr);
    WCHAR text[32];
    EXPECT_EQ(GetWindowTextW(found, text, 32), 14);
    EXPECT_EQ(std::u16string(text), u"Tessary Sample");
    DWORD pid = 0;
    GetWindowThreadProcessId(found, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(c.pid));
    bool enumerated = false;
    std::pair<HWND, bool*> search{found, &enumerated};
    EnumWindows([](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<std::pair<HWND, bool*>*>(lp);
        if (h == s->first) *s->second = true;
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    EXPECT_TRUE(enumerated);
    EXPECT_TRUE(IsWindow(found));
    EXPECT_TRUE(IsWindowVisible(found));

    // The same registered number in both programs; a send waits for the answer.
    UINT openFile = RegisterWindowMessageW(u"kWinMsgOpenFile");
    EXPECT_EQ(SendMessageW(found, openFile, 7, 9), 16);
    EXPECT_TRUE(PostMessageW(found, WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(c, 10000), 0);
    std::vector<std::string> events = Events(dir_ + "/log.txt");
    auto open = std::find(events.begin(), events.end(), "open 16");
    auto close = std::find(events.begin(), events.end(), "close");
    EXPECT_NE(open, events.end());
    EXPECT_LT(open, close);
    // Its window list went with it.
    EXPECT_EQ(FindWindowW(u"SAMPLE", nullptr), nullptr);
    EXPECT_FALSE(IsWindow(found));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SendMessageW(found, openFile, 1, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ProgramTest, OtherProgramsWindowComesForwardAndIsDestroyedByItsProcess) {
    Child c = Start(Env("wait 15000\n"), dir_);
    HWND found = nullptr;
    for (int i = 0; i < 1000 && !found; ++i) {
        found = FindWindowW(u"SAMPLE", u"Tessary Sample");
        if (!found) usleep(10000);
    }
    ASSERT_NE(found, nullptr);
    // Bit 0 asks for the window's pop-ups too, as a second start does.
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(found) | 1)));
    EXPECT_TRUE(DestroyWindow(found));
    EXPECT_EQ(Wait(c, 10000), 0);
    std::vector<std::string> events = Events(dir_ + "/log.txt");
    EXPECT_EQ(std::count(events.begin(), events.end(), "close"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "destroy"), 1);
}

TEST_F(ProgramTest, SdlWindowUnderXvfbQuitsOnAClose) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    TestXvfb xvfb;
    if (!xvfb.Started())
        GTEST_SKIP() << "Xvfb did not start";
    const std::string& name = xvfb.Display();
    std::vector<std::string> env = Env("tap 50 100\nwait 100\nquit\n");
    env.back() = "TESSARY_DISPLAY=sdl";
    env.push_back("DISPLAY=" + name);
    env.push_back("ASAN_OPTIONS=detect_leaks=0"); // the X libraries keep their caches to the end
    Child c = Start(env, dir_);
    int code = Wait(c, 30000);
    std::string err;
    ReadHostFile(c.stderrPath, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(code, 0);
    std::vector<std::string> events = Events(dir_ + "/log.txt");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "display sdl");
    EXPECT_NE(std::find(events.begin(), events.end(), "lbuttondown 50 74 1"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "close"), events.end());
    EXPECT_EQ(events.back(), "exit 0");
    Png png;
    ASSERT_TRUE(png.Read(dir_ + "/end.png"));
    EXPECT_EQ(png.At(50, 100), Shown(0, 0, 255));
}

} // namespace

}  // namespace program_test
