// slides_viewer as a process of its own on the headless screen: a deck opened through the controller, its
// slides drawn and paged, its screenshots probed pixel by pixel and the log of what it shows at the end.
#include "wince/testing/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

class SlideViewerRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = BinaryDir() + "/slides_viewer_runs/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "'").c_str()));
    }
    // Runs the viewer on the deck with the script; answers its exit code (-1 when it hung and was ended).
    int Run(const std::string& deck, const std::string& script, const std::vector<std::string>& more = {}) {
        std::ofstream(folder + "/script.txt") << script;
        const std::string program = BinaryDir() + "/bin/slides_viewer";
        const int pid = StartInChild([&] {
            // A device of its own: viewers of tests side by side never share their work files.
            setenv("TESSARY_DEVICE", (folder + "/device").c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", "240x320", 1);
            setenv("TESSARY_INPUT", (folder + "/script.txt").c_str(), 1);
            setenv("TESSARY_VIEWER_LOG", (folder + "/log.txt").c_str(), 1);
            unsetenv("TESSARY_SCREENSHOT");
            FILE* err = freopen((folder + "/stderr.txt").c_str(), "w", stderr);
            (void)err;
            std::vector<std::string> argv{program, deck};
            argv.insert(argv.end(), more.begin(), more.end());
            ExecInChild(argv);
        });
        return WaitChild(pid, 120000);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(folder + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder;
};

bool Dark(const unsigned char* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }
bool White(const unsigned char* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
// Small text is drawn smoothed: its ink is grey more than black.
bool Ink(const unsigned char* p) { return p[0] < 170 && p[1] < 170 && p[2] < 170; }

TEST_F(SlideViewerRun, ADeckOpensInTheSlideViewAndPagesToItsNextSlide) {
    const std::string deck = CorpusPath("ole2/ppt/basic_test_ppt_file.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(0, Run(deck, "wait 100\nshot " + folder + "/first.png\nkey pagedown\nwait 50\nshot " + folder +
                               "/second.png\nkey pageup\nwait 50\nshot " + folder + "/back.png\n"))
        << Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_NE(log.find("document 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("view slid slide 0 slides 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("title 1 This is the title on page 2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("error"), std::string::npos) << log;

    TestScreenshot first, second, back;
    ASSERT_TRUE(first.Read(folder + "/first.png"));
    ASSERT_TRUE(second.Read(folder + "/second.png"));
    ASSERT_TRUE(back.Read(folder + "/back.png"));
    ASSERT_EQ(first.width, 240);
    // The 4:3 slide fits the width: a white page in the middle with text on it, the window's ground
    // above and below it.
    EXPECT_FALSE(White(first.At(120, 20)));
    EXPECT_FALSE(White(first.At(120, 300)));
    EXPECT_TRUE(White(first.At(2, 160)));
    EXPECT_GT(first.Count(0, 70, 240, 250, [](const unsigned char* p) { return Dark(p); }), 100);
    // The second slide's bullets differ from the first slide's title page; paging back draws the first again.
    int differing = 0;
    for (int y = 70; y < 250; ++y)
        for (int x = 0; x < 240; ++x)
            differing += Dark(first.At(x, y)) != Dark(second.At(x, y)) ? 1 : 0;
    EXPECT_GT(differing, 200);
    EXPECT_TRUE(first.rgb == back.rgb);
}

int DarkRows(const TestScreenshot& shot, int y0, int y1) {
    int rows = 0;
    for (int y = y0; y < y1; ++y)
        rows += shot.Count(0, y, shot.width, y + 1, [](const unsigned char* p) { return Dark(p); }) > shot.width - 20;
    return rows;
}

TEST_F(SlideViewerRun, TheOutlineDrawsSlideNumberBoxesAndTheNotesViewItsSeparator) {
    const std::string deck = CorpusPath("ole2/ppt/basic_test_ppt_file.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(0, Run(deck, "wait 100\nkey f2\nwait 80\nshot " + folder + "/outline.png\nkey f3\nwait 80\nshot " +
                               folder + "/notes.png\n"))
        << Read("stderr.txt");
    EXPECT_NE(Read("log.txt").find("view note slide 0 slides 2\n"), std::string::npos) << Read("log.txt");
    TestScreenshot outline, notes;
    ASSERT_TRUE(outline.Read(folder + "/outline.png"));
    ASSERT_TRUE(notes.Read(folder + "/notes.png"));
    // At the text views' 100 % zoom: two slide-number boxes down the left edge (their frames in columns 2 and
    // 19), the first slide's title and two more lines before the second box, the text to their right.
    auto frame = [](const TestScreenshot& shot, int x, int y0, int y1) {
        return shot.Count(x, y0, x + 1, y1, [](const unsigned char* p) { return Dark(p); });
    };
    EXPECT_GT(frame(outline, 2, 0, 26), 12);
    EXPECT_GT(frame(outline, 19, 0, 26), 12);
    EXPECT_EQ(frame(outline, 2, 30, 64), 0);
    EXPECT_GT(frame(outline, 2, 66, 96), 12);
    EXPECT_EQ(frame(outline, 2, 100, 320), 0) << "two slides, two boxes";
    EXPECT_GT(outline.Count(30, 6, 200, 22, [](const unsigned char* p) { return Ink(p); }), 30);
    EXPECT_EQ(DarkRows(outline, 0, 320), 0);
    // The notes view: the slide's title pane, a black bar across the window, the notes below it.
    EXPECT_GE(DarkRows(notes, 40, 60), 3);
    EXPECT_EQ(DarkRows(notes, 0, 40), 0);
    EXPECT_EQ(DarkRows(notes, 60, 320), 0);
    EXPECT_GT(notes.Count(0, 56, 240, 80, [](const unsigned char* p) { return Ink(p); }), 30);
}

TEST_F(SlideViewerRun, FontsAreAt72DpiInTheSlideViewAndAtTheScreensInTheOutline) {
    // The log's resolution is the one the text is drawn at: the outline's at the screen's, the slide view's
    // at 72, where the slide's point sizes are pixels; going through the outline and back draws the slide
    // as before.
    const std::string deck = CorpusPath("ole2/ppt/basic_test_ppt_file.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(0, Run(deck, "wait 100\nshot " + folder + "/first.png\nkey f2\nwait 80\n")) << Read("stderr.txt");
    std::string log = Read("log.txt");
    const size_t dpiAt = log.find(" dpi ");
    ASSERT_NE(dpiAt, std::string::npos) << log;
    const int dpi = std::atoi(log.c_str() + dpiAt + 5);
    EXPECT_GT(dpi, 72);
    EXPECT_NE(log.find(" fonts " + std::to_string(dpi) + "\n"), std::string::npos) << log;
    ASSERT_EQ(0, Run(deck, "wait 100\nkey f2\nwait 80\nkey f1\nwait 80\nshot " + folder + "/back.png\n"))
        << Read("stderr.txt");
    log = Read("log.txt");
    EXPECT_NE(log.find(" fonts 72\n"), std::string::npos) << log;
    TestScreenshot first, back;
    ASSERT_TRUE(first.Read(folder + "/first.png"));
    ASSERT_TRUE(back.Read(folder + "/back.png"));
    EXPECT_TRUE(first.rgb == back.rgb);
}

TEST_F(SlideViewerRun, ATapOnASlideNumberOpensThatSlideAndTypedTextGoesWhereTheCaretIs) {
    const std::string deck = CorpusPath("ole2/ppt/basic_test_ppt_file.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(0, Run(deck, "wait 100\nkey f2\nwait 80\ntap 10 80\nwait 100\n")) << Read("stderr.txt");
    EXPECT_NE(Read("log.txt").find("view slid slide 1 slides 2\n"), std::string::npos) << Read("log.txt");
    // A tap at the end of the first title puts the caret there; typing goes in at it.
    ASSERT_EQ(0, Run(deck, "wait 100\nkey f2\nwait 80\ntap 200 18\nwait 50\ntext \"XY\"\nwait 80\n"))
        << Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_NE(log.find("title 0 This is a test titleXY\n"), std::string::npos) << log;
    EXPECT_NE(log.find("selection 0 0 22 0 0 22\n"), std::string::npos) << log;
}

TEST_F(SlideViewerRun, AFindFromTheOutlineAsksTwiceAndFindsTheTextInTheNotes) {
    const std::string deck = CorpusPath("ole2/ppt/basic_test_ppt_file.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    // "again" stands only in the second slide's notes: the outline and the slides are searched through first,
    // each time with a question answered OK.
    ASSERT_EQ(0, Run(deck,
                     "wait 100\nkey f2\nwait 80\nshot " + folder + "/outline.png\nkey f5\nwait 150\nshot " + folder +
                         "/question.png\nkey return\nwait 150\nkey return\nwait 150\nshot " + folder + "/found.png\n",
                     {"--find", "again"}))
        << Read("stderr.txt");
    const std::string log = Read("log.txt");
    EXPECT_NE(log.find("view note slide 1 slides 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("selection 1 32768 33 1 32768 38\n"), std::string::npos) << log;
    TestScreenshot outline, question, found;
    ASSERT_TRUE(outline.Read(folder + "/outline.png"));
    ASSERT_TRUE(question.Read(folder + "/question.png"));
    ASSERT_TRUE(found.Read(folder + "/found.png"));
    int covered = 0;
    for (int y = 110; y < 260; ++y)
        for (int x = 0; x < 240; ++x)
            covered += White(outline.At(x, y)) && !White(question.At(x, y)) ? 1 : 0;
    EXPECT_GT(covered, 2000) << "the question's box stands over the outline";
    EXPECT_GE(DarkRows(found, 40, 60), 3) << "the notes view shows the hit";
}

TEST_F(SlideViewerRun, AFileThatIsNoPresentationIsRefusedWithItsCode) {
    std::ofstream(folder + "/plain.txt") << "no presentation here";
    EXPECT_EQ(2, Run(folder + "/plain.txt", "wait 10\n"));
    EXPECT_NE(Read("stderr.txt").find("0x07372c01"), std::string::npos) << Read("stderr.txt");
}

} // namespace

}  // namespace vistrel
