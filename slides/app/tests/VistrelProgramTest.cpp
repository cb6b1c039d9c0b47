// Vistrel as a process of its own under the headless display, each run with its own device folder: a start
// without a file, a corpus deck beside the headless viewer's picture of it, the run command's screenshot,
// and one run in an SDL window under Xvfb beside the headless picture.
#include "appshell/AppShellSettings.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace vistrel {

namespace {

bool Dark(const unsigned char* p) {
    return p[0] < 90 && p[1] < 90 && p[2] < 90;
}
bool White(const unsigned char* p) {
    return p[0] > 245 && p[1] > 245 && p[2] > 245;
}

// The toolbar along the foot of the view area on a 240x320 screen: 25 rows of 20-pixel buttons above the
// menu bar (294), the view area above it from the task bar (26) down.
constexpr int kToolbarTop = 269;
constexpr int kToolbarBottom = 294;
constexpr int kViewHeight = kToolbarTop - 26;

bool ToolbarGrey(const unsigned char* p) {
    return p[0] >= 150 && p[0] <= 215 && p[1] >= 150 && p[1] <= 215 && p[2] >= 150 && p[2] <= 215 &&
           std::abs(int(p[0]) - p[2]) < 12;
}

// The toolbar as a user sees it: its grey strip across the window's width, the view list's orange title
// bar among the buttons at the left (the slide view's picture), and the dark glyphs of open, save,
// properties, e-mail, find and zoom beside it, the toolbar's own button at the right edge.
void ExpectToolbar(const TestScreenshot& shot) {
    const int rows = kToolbarBottom - kToolbarTop;
    EXPECT_GT(shot.Count(0, kToolbarTop, 240, kToolbarBottom, ToolbarGrey), 240 * rows / 2) << "the strip";
    EXPECT_GT(shot.Count(0, kToolbarTop, 160, kToolbarBottom, Dark), 150) << "the buttons' glyphs";
    EXPECT_GT(shot.Count(40, kToolbarTop, 60, kToolbarBottom,
                         [](const unsigned char* p) { return p[0] > 200 && p[1] > 90 && p[1] < 160 && p[2] < 80; }),
              8)
        << "the view list's slide picture";
    EXPECT_GT(shot.Count(215, kToolbarTop, 240, kToolbarBottom, Dark), 20) << "the toolbar's own button";
    // Nothing of the toolbar shows above its strip.
    EXPECT_EQ(shot.Count(0, kToolbarTop - 8, 240, kToolbarTop, ToolbarGrey), 0);
}

int64_t VistrelDword(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellVistrelKey, 0, 0, &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_DWORD ? int64_t(value) : -1;
}

class VistrelProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // The host path of a corpus file, "" without the corpus.
    static std::string Corpus(const std::string& relative) { return CorpusPath(relative); }
    // Starts program (in the build's bin) with an input script ("@/" names this test's folder).
    int Start(const std::string& program, const std::string& name, const std::string& script,
              const std::vector<std::string>& args, const std::string& screen = "240x320",
              const std::vector<std::pair<std::string, std::string>>& env = {}, bool realClock = false) {
        std::string s = script;
        for (size_t at; (at = s.find("@/")) != std::string::npos;)
            s.replace(at, 2, dir_ + "/");
        const std::string scriptPath = Path(name + ".script");
        WriteHostFile(scriptPath, s);
        const std::string errPath = Path(name + ".err");
        return StartInChild([&] {
            setenv("TESSARY_DEVICE", device_.Root().c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", screen.c_str(), 1);
            setenv("TESSARY_INPUT", scriptPath.c_str(), 1);
            unsetenv("TESSARY_SCREENSHOT");
            if (realClock)
                unsetenv("TESSARY_INPUT_CLOCK");
            else
                setenv("TESSARY_INPUT_CLOCK", "skip", 1);
            for (const auto& [variable, value] : env)
                setenv(variable.c_str(), value.c_str(), 1);
            FILE* err = freopen(errPath.c_str(), "w", stderr);
            (void)err;
            std::vector<std::string> argv{BinaryDir() + "/bin/" + program};
            argv.insert(argv.end(), args.begin(), args.end());
            ExecInChild(argv);
        });
    }
    int Run(const std::string& program, const std::string& name, const std::string& script,
            const std::vector<std::string>& args, const std::string& screen = "240x320") {
        return WaitChild(Start(program, name, script, args, screen), 120000);
    }
    std::string Errors(const std::string& name) const {
        std::string text;
        ReadHostFile(Path(name + ".err"), text);
        return text;
    }
    bool WaitForFile(const std::string& path, int timeoutMs) const {
        struct stat st;
        off_t last = -1;
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
                if (st.st_size == last)
                    return true;
                last = st.st_size;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TestDevice device_;
    std::string dir_;
};

// No file named: a new presentation opens (a blank slide in the view area, no error) and the program
// ends with 0 when the script quits.
TEST_F(VistrelProgramRun, AStartWithoutAFileShowsANewPresentation) {
    ASSERT_EQ(Run("Vistrel", "new", "wait 1500\nshot @/new.png\ndump @/new.dump\nquit\n", {}), 0) << Errors("new");
    EXPECT_NE(VistrelDword(u"ErrorOccurred"), 1) << Errors("new");
    TestScreenshot shot;
    ASSERT_TRUE(shot.Read(Path("new.png")));
    // The slide's white fills the middle of the view area; no message box covers it.
    EXPECT_GT(shot.Count(20, 120, 220, 200, White), 20 * 60 * 9 / 10);
    std::string dump;
    ASSERT_TRUE(ReadHostFile(Path("new.dump"), dump));
    EXPECT_NE(dump.find("VISTREL text=\"Tessary\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("id=32781 \"Menu\""), std::string::npos) << dump;
}

// A corpus deck on the command line: its first slide in the view area (below the task bar, above the
// toolbar) is the headless viewer's picture of it at the same size and zoom; the toolbar lies below it.
TEST_F(VistrelProgramRun, ACorpusDeckShowsTheViewersFirstSlide) {
    const std::string deck = Corpus("ole2/ppt/SampleShow.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("Vistrel", "deck", "wait 1500\nshot @/deck.png\ndump @/deck.dump\nquit\n", {deck}), 0)
        << Errors("deck");
    std::string dump;
    ASSERT_TRUE(ReadHostFile(Path("deck.dump"), dump));
    // The main window lies below the task bar; the menu bar covers its foot.
    ASSERT_NE(dump.find("VISTREL text=\"Tessary\" style=0x10000000 rect=0,26,240,320"), std::string::npos)
        << dump;
    ASSERT_NE(dump.find("rect=0,294,240,320"), std::string::npos) << dump;
    ASSERT_EQ(Run("slides_viewer", "viewer", "wait 1500\nshot @/viewer.png\nquit\n", {deck},
                  "240x" + std::to_string(kViewHeight)),
              0)
        << Errors("viewer");
    TestScreenshot ours, viewer;
    ASSERT_TRUE(ours.Read(Path("deck.png")) && viewer.Read(Path("viewer.png")));
    ASSERT_EQ(viewer.width, 240);
    ASSERT_EQ(viewer.height, kViewHeight);
    ExpectToolbar(ours);
    int differing = 0;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < 240; ++x) {
            const unsigned char* a = ours.At(x, y + 26);
            const unsigned char* b = viewer.At(x, y);
            if (std::abs(int(a[0]) - b[0]) > 8 || std::abs(int(a[1]) - b[1]) > 8 || std::abs(int(a[2]) - b[2]) > 8)
                ++differing;
        }
    // The caret may blink in one picture: a column of a few pixels at most.
    EXPECT_LE(differing, 20);
    // And there is a slide to compare: its title's dark letters (at 72 dpi, a point of the slide a pixel).
    EXPECT_GT(viewer.Count(0, 60, 240, 200, Dark), 120);
}

// The run command's way in, as a user starts it: start.sh with no deck (the .pptx sample), on the .ppt
// sample and on a corpus .pptx writes build/run/vistrel.png showing the first slide above the toolbar.
TEST_F(VistrelProgramRun, TheRunCommandShotShowsTheSamplesTitleSlide) {
    const std::string corpus = Corpus("ooxml/pptx/SampleShow.pptx");
    for (const std::string document : {std::string(), std::string("sample.ppt"), corpus}) {
        const bool fromCorpus = !document.empty() && document == corpus;
        SCOPED_TRACE(document.empty() ? "no deck" : document);
        if (fromCorpus && corpus.empty())
            continue;
        const std::string sample =
            fromCorpus ? corpus : BinaryDir() + "/run/" + (document.empty() ? "sample.pptx" : document);
        struct stat st;
        ASSERT_EQ(stat(sample.c_str(), &st), 0) << sample;
        // The build's own run folder, which no other test starts on at the same time
        // (cmake/TestProperties.txt).
        const std::string command = "env -u DISPLAY -u TESSARY_DEVICE -u TESSARY_RUN_FOLDER -u TESSARY_INPUT "
                                    "-u TESSARY_SCREENSHOT -u TESSARY_SCREEN -u TESSARY_INPUT_CLOCK "
                                    "TESSARY_DISPLAY=headless bash '" +
                                    SourceDir() + "/scripts/start.sh' '" + BinaryDir() + "' VISTREL" +
                                    (document.empty() ? std::string() : " '" + sample + "'") + " 2>&1";
        std::string output;
        const int status = RunHostCommand(command, &output);
        ASSERT_EQ(status, 0) << output;
        const std::string shotPath = BinaryDir() + "/run/vistrel.png";
        EXPECT_EQ(output, shotPath + "\n");
        TestScreenshot shot;
        ASSERT_TRUE(shot.Read(shotPath)) << output;
        ASSERT_EQ(shot.width, 240);
        ASSERT_EQ(shot.height, 320);
        ExpectToolbar(shot);
        if (fromCorpus) {
            // The corpus deck's first slide: its dark title letters on the slide in the view area.
            EXPECT_GT(shot.Count(0, 26, 240, kToolbarTop, Dark), 120);
            continue;
        }
        // The title's letters in the slide's upper half, the subtitle's below them; white slide around.
        EXPECT_GT(shot.Count(10, 120, 230, 150, Dark), 200);
        EXPECT_GT(shot.Count(10, 160, 230, 205, Dark), 100);
        EXPECT_GT(shot.Count(0, 80, 240, 230, White), 240 * 150 / 2);
    }
}

// A deck's own shape sets the slide's picture: a 16:9 deck, as a .pptx (its p:sldSz) and as LibreOffice's
// .ppt save of it (the document atom's size), is a picture as wide as the view with LibreOffice's page
// proportions, letterboxed in the margin colour, not the top of a 4:3 picture with white below it; its red
// block lies in the picture's bottom-right corner as on LibreOffice's page.
TEST_F(VistrelProgramRun, AWideDeckIsDrawnInAPictureOfItsOwnShape) {
    const std::string data = SourceDir() + "/slides/views/render/tests/data/";
    TestScreenshot peer;
    ASSERT_TRUE(peer.Read(data + "look-wide.peer.png"));
    auto blue = [](const unsigned char* p) { return p[0] < 70 && p[1] > 70 && p[1] < 130 && p[2] > 130; };
    auto red = [](const unsigned char* p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; };
    auto margin = [](const unsigned char* p) {
        return std::abs(p[0] - 155) < 8 && std::abs(p[1] - 154) < 8 && std::abs(p[2] - 179) < 8;
    };
    // At nine-tenths and more of the page's width and height LibreOffice draws the red block.
    ASSERT_TRUE(red(peer.At(peer.width * 96 / 100, peer.height * 96 / 100)));
    ASSERT_TRUE(blue(peer.At(peer.width * 86 / 100, peer.height * 86 / 100)));
    for (const char* deck : {"look-wide.pptx", "look-wide.ppt"}) {
        SCOPED_TRACE(deck);
        ASSERT_EQ(Run("Vistrel", "wide", "wait 1500\nshot @/wide.png\nquit\n", {data + deck}), 0) << Errors("wide");
        TestScreenshot shot;
        ASSERT_TRUE(shot.Read(Path("wide.png")));
        int top = -1, bottom = -1;
        for (int y = 26; y < kToolbarTop; ++y)
            if (blue(shot.At(120, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        ASSERT_GE(top, 0) << "no slide drawn";
        const int height = bottom - top + 1;
        EXPECT_NEAR(240.0 / height, double(peer.width) / peer.height, 0.04) << "slide rows " << top << "-" << bottom;
        EXPECT_EQ(shot.Count(0, 26, 240, kToolbarTop, White), 0) << "white in the view area";
        EXPECT_TRUE(margin(shot.At(120, top - 2)) && margin(shot.At(120, bottom + 2))) << "letterbox";
        EXPECT_TRUE(red(shot.At(240 * 96 / 100, top + height * 96 / 100))) << "the block in the corner";
        EXPECT_TRUE(blue(shot.At(240 * 86 / 100, top + height * 86 / 100))) << "blue beside the block";
    }
}

// The two samples made at build time carry the same words and bullet levels: the .ppt typed through the
// controller (read back by our dump tool), the .pptx written with zipfile (read by python's zipfile and
// ElementTree, apart from our reader; a '>' per level below the first).
TEST(VistrelSamples, BothSamplesCarryTheSameSlidesAndNotes) {
    const std::string ppt = BinaryDir() + "/run/sample.ppt", pptx = BinaryDir() + "/run/sample.pptx";
    struct stat st;
    ASSERT_EQ(stat(ppt.c_str(), &st), 0) << ppt;
    ASSERT_EQ(stat(pptx.c_str(), &st), 0) << pptx;
    std::string dump;
    ASSERT_EQ(RunHostCommand("'" + BinaryDir() + "/bin/pptdump' --slides '" + ppt + "' 2>&1", &dump), 0) << dump;
    const std::vector<std::string> pptLines = {
        "slides 3 ",
        "text 0 type=0 flags=0 \"Tessary sample\"",
        "text 1 type=5 flags=0 \"Slides made at build time\"",
        "notes \"Greet the audience.\"",
        "text 0 type=0 flags=0 \"Agenda\"",
        "text 1 type=1 flags=0 \"Welcome\\rPlans\\rThis year\\rNext year\\rQuestions\"",
        // The levels by paragraph runs: "Welcome\rPlans\r" at 0, "This year\rNext year\r" at 1, "Questions".
        "para 1 run=0 len=14 level=0 ",
        "para 1 run=1 len=20 level=1 ",
        "para 1 run=2 len=10 level=0 ",
        "notes \"Keep the agenda short.\"",
        "text 0 type=0 flags=0 \"Shapes\"",
    };
    size_t at = 0;
    for (const std::string& line : pptLines) {
        const size_t found = dump.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << dump;
        at = found;
    }
    // Each slide's texts in order, its notes after a bar, and the kinds of the third slide's shapes.
    const std::string script =
        "import re, sys, zipfile\n"
        "import xml.etree.ElementTree as E\n"
        "A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'\n"
        "def level(p):\n"
        "    q = p.find(A + 'pPr')\n"
        "    return 0 if q is None else int(q.get('lvl', '0'))\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n in (1, 2, 3):\n"
        "    root = E.fromstring(z.read('ppt/slides/slide%d.xml' % n))\n"
        "    words = [''.join(t.text or '' for t in p.iter(A + 't')) for p in root.iter(A + 'p')]\n"
        "    words = [w + '>' * level(p) for w, p in zip(words, root.iter(A + 'p'))]\n"
        "    kinds = sorted(set(re.sub('{.*}', '', e.tag) for e in root.iter() if e.tag.endswith(('}sp', '}cxnSp', '}pic', '}graphicFrame', '}tailEnd'))))\n"
        "    notes = ''\n"
        "    if 'ppt/notesSlides/notesSlide%d.xml' % n in z.namelist():\n"
        "        nr = E.fromstring(z.read('ppt/notesSlides/notesSlide%d.xml' % n))\n"
        "        notes = ''.join(t.text or '' for t in nr.iter(A + 't'))\n"
        "    print('|'.join(w for w in words if w), '/', notes, '/', ','.join(kinds))\n";
    WriteHostFile(ScratchDir() + "/vistrel_sample_peer.py", script);
    std::string peer;
    ASSERT_EQ(RunHostCommand("/usr/bin/python3 '" + ScratchDir() + "/vistrel_sample_peer.py' '" + pptx + "' 2>&1",
                             &peer),
              0)
        << peer;
    EXPECT_EQ(peer, "Tessary sample|Slides made at build time / Greet the audience. / sp\n"
                    "Agenda|Welcome|Plans|This year>|Next year>|Questions / Keep the agenda short. / sp\n"
                    "Shapes|Item|Count|Slides|3 /  / cxnSp,graphicFrame,pic,sp,tailEnd\n");
}

// One run in an SDL window under a private X server shows what the headless run shows.
TEST_F(VistrelProgramRun, TheSdlWindowMatchesTheHeadlessPicture) {
    const std::string deck = Corpus("ole2/ppt/SampleShow.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    if (!HostCanRun("/usr/bin/import"))
        GTEST_SKIP() << "no import (imagemagick)";
    ASSERT_EQ(Run("Vistrel", "headless", "wait 1500\nshot @/headless.png\nquit\n", {deck}), 0)
        << Errors("headless");
    TestXvfb xvfb;
    if (!xvfb.Started())
        GTEST_SKIP() << "Xvfb did not start";
    const std::string& name = xvfb.Display();
    const int program = Start("Vistrel", "sdl", "wait 1500\ndump @/sdl.dump\nstay\n", {deck}, "240x320",
                              {{"TESSARY_DISPLAY", "sdl"}, {"DISPLAY", name}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                              true);
    const bool shown = WaitForFile(Path("sdl.dump"), 60000);
    int grabbed = -1;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        grabbed = system(("/usr/bin/import -display " + name + " -window root '" + Path("window.png") + "'").c_str());
    }
    EXPECT_EQ(KillChild(program), 128 + SIGKILL) << Errors("sdl");
    ASSERT_TRUE(shown) << Errors("sdl");
    ASSERT_EQ(grabbed, 0);
    TestScreenshot headless, window;
    ASSERT_TRUE(headless.Read(Path("headless.png")) && window.Read(Path("window.png")));
    std::set<std::pair<int, int>> differing;
    ASSERT_TRUE(headless.DoubledDifferences(window, &differing));
    EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing)) << "differing at" << TestPixelList(differing);
    EXPECT_GT(headless.Count(0, 60, 240, 260, Dark), 120);
}

} // namespace

}  // namespace vistrel
