// word_viewer as a process of its own under the headless display: scripted taps, drags and keys, its
// screenshots probed pixel by pixel and the log of what it shows at the end.
#include "wince/testing/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace scribon {

namespace {

const char* kViewerDocument = "para\nrun : ab{fn}cd{cm}ef text of the first paragraph that runs on for a while to wrap\n"
                              "para\nrun : second paragraph of the main story\n"
                              "story 1\npara\nrun : {fn} the footnote text\nstory 3\npara\nrun : {cm} a comment\n";

struct ViewerShot : TestScreenshot {
    bool Dark(int x, int y) const { return At(x, y)[0] < 90 && At(x, y)[1] < 90 && At(x, y)[2] < 90; }
    // 204 grey as the 5-6-5 screen shows it.
    bool Grey204(int x, int y) const {
        const unsigned char* p = At(x, y);
        return std::abs(p[0] - 206) <= 3 && std::abs(p[1] - 206) <= 3 && std::abs(p[2] - 206) <= 3;
    }
};

// What the viewer logged: its lines, split into words.
struct ViewerLog {
    std::vector<std::vector<std::string>> lines;
    bool Read(const std::string& path) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            lines.push_back(w);
        }
        return !lines.empty();
    }
    std::vector<std::vector<std::string>> Starting(const std::string& first) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& l : lines)
            if (!l.empty() && l[0] == first) out.push_back(l);
        return out;
    }
    // The value after key on a line.
    static std::string After(const std::vector<std::string>& line, const std::string& key) {
        for (size_t i = 0; i + 1 < line.size(); ++i)
            if (line[i] == key) return line[i + 1];
        return "";
    }
    static std::vector<long> Numbers(const std::string& text) {
        std::vector<long> out;
        std::stringstream s(text);
        for (std::string part; std::getline(s, part, ',');) out.push_back(std::strtol(part.c_str(), nullptr, 10));
        return out;
    }
};

class WordViewerRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = BinaryDir() + "/word_viewer_runs/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string cmd = "mkdir -p '" + folder + "'";
        ASSERT_EQ(0, std::system(cmd.c_str()));
        std::ofstream(folder + "/document.txt") << kViewerDocument;
    }
    // Runs the viewer on args with the script; answers its exit code (-1 when it hung and was ended).
    int Run(const std::vector<std::string>& args, const std::string& script, int timeoutMs = 120000) {
        std::ofstream(folder + "/script.txt") << script;
        const std::string program = BinaryDir() + "/bin/word_viewer";
        const int pid = StartInChild([&] {
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", screen.c_str(), 1);
            setenv("TESSARY_INPUT", (folder + "/script.txt").c_str(), 1);
            setenv("TESSARY_VIEWER_LOG", (folder + "/log.txt").c_str(), 1);
            unsetenv("TESSARY_SCREENSHOT");
            // A device of its own: viewers of tests side by side never share their work files.
            setenv("TESSARY_DEVICE", (device.empty() ? folder + "/device" : device).c_str(), 1);
            FILE* err = freopen((folder + "/stderr.txt").c_str(), "w", stderr);
            (void)err;
            std::vector<std::string> argv{program};
            argv.insert(argv.end(), args.begin(), args.end());
            ExecInChild(argv);
        });
        return WaitChild(pid, timeoutMs);
    }
    int RunDocument(const std::string& script) { return Run({folder + "/document.txt"}, script); }
    std::string Errors() const {
        std::ifstream in(folder + "/stderr.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder;
    std::string device; // the device's folder when not the run folder's "device"
    std::string screen = "240x320";
};

// The footnote mark is the third character of the first line.
constexpr const char* kTapMark = "tap 15 5\nwait 30\n";

TEST_F(WordViewerRun, TappingAFootnoteMarkOpensATitledPane) {
    ASSERT_EQ(0, RunDocument(std::string(kTapMark) + "shot " + folder + "/notes.png\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    const auto panes = log.Starting("pane");
    ASSERT_EQ(2u, panes.size());
    EXPECT_EQ("1", ViewerLog::After(panes[1], "story"));
    const std::vector<long> rect = ViewerLog::Numbers(ViewerLog::After(panes[1], "rect"));
    const std::vector<long> box = ViewerLog::Numbers(ViewerLog::After(panes[1], "box"));
    const long title = std::strtol(ViewerLog::After(panes[1], "title").c_str(), nullptr, 10);
    ASSERT_EQ(4u, rect.size());
    ASSERT_EQ(4u, box.size());
    ASSERT_GT(title, 6);

    ViewerShot shot;
    ASSERT_TRUE(shot.Read(folder + "/notes.png"));
    const int top = int(rect[1]);
    // A black frame one pixel inside the bar, 204 grey within it, the close box at the right end.
    EXPECT_TRUE(shot.Dark(120, top + 1));
    EXPECT_TRUE(shot.Dark(0, top + title / 2));
    EXPECT_TRUE(shot.Grey204(150, top + 3));
    EXPECT_TRUE(shot.Grey204(150, top + title - 4));
    EXPECT_FALSE(shot.Dark(150, top));
    EXPECT_GT(box[0], 200);
    int boxDark = 0;
    for (int y = int(box[1]); y < box[1] + box[3]; ++y)
        for (int x = int(box[0]); x < box[0] + box[2]; ++x) boxDark += shot.Dark(x, y) ? 1 : 0;
    EXPECT_GT(boxDark, 10) << "the close box is drawn";
    // The footnote's text below the bar.
    int textDark = 0;
    for (int y = top + title; y < top + title + 14; ++y)
        for (int x = 0; x < 200; ++x) textDark += shot.Dark(x, y) ? 1 : 0;
    EXPECT_GT(textDark, 20);
}

TEST_F(WordViewerRun, DraggingTheTitleBarMovesTheDividerAndTheCloseBoxCloses) {
    ASSERT_EQ(0, RunDocument(std::string(kTapMark) + "drag 60 170 60 120\nwait 30\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    auto panes = log.Starting("pane");
    ASSERT_EQ(2u, panes.size());
    EXPECT_EQ((std::vector<long>{0, 0, 240, 110}), ViewerLog::Numbers(ViewerLog::After(panes[0], "rect")));
    EXPECT_EQ((std::vector<long>{0, 110, 240, 210}), ViewerLog::Numbers(ViewerLog::After(panes[1], "rect")));

    ASSERT_EQ(0, RunDocument(std::string(kTapMark) + "tap 230 172\nwait 30\n")) << Errors();
    ViewerLog closed;
    ASSERT_TRUE(closed.Read(folder + "/log.txt"));
    panes = closed.Starting("pane");
    ASSERT_EQ(1u, panes.size());
    EXPECT_EQ((std::vector<long>{0, 0, 240, 320}), ViewerLog::Numbers(ViewerLog::After(panes[0], "rect")));
}

// Mid-drag, the title bar's outline (0x77 grey) follows the pen across the pane; before the pen comes down
// and after it is lifted none is on the screen, and the divider has moved by the drag.
TEST_F(WordViewerRun, TheTitleBarsOutlineShowsWhileItIsDragged) {
    const std::string script = std::string(kTapMark) + "shot " + folder + "/before.png\npress 60 170\n" +
                               "move 60 160\nmove 60 150\nmove 60 140\nwait 30\nshot " + folder +
                               "/mid.png\nrelease 60 140\nwait 30\nshot " + folder + "/after.png\n";
    ASSERT_EQ(0, RunDocument(script)) << Errors();
    // The longest run of 0x77 grey on any line of a screenshot, and the line it lies on.
    const auto greyRun = [](const ViewerShot& shot, int* lineOut) {
        int longest = 0;
        for (int y = 0; y < shot.height; ++y) {
            int run = 0;
            for (int x = 0; x < shot.width; ++x) {
                const unsigned char* p = shot.At(x, y);
                const bool grey = std::abs(p[0] - 0x77) <= 6 && std::abs(p[1] - 0x77) <= 6 && std::abs(p[2] - 0x77) <= 6;
                run = grey ? run + 1 : 0;
                if (run > longest) {
                    longest = run;
                    *lineOut = y;
                }
            }
        }
        return longest;
    };
    ViewerShot before, mid, after;
    ASSERT_TRUE(before.Read(folder + "/before.png"));
    ASSERT_TRUE(mid.Read(folder + "/mid.png"));
    ASSERT_TRUE(after.Read(folder + "/after.png"));
    int line = -1;
    EXPECT_LT(greyRun(before, &line), 20) << "no outline before the drag";
    EXPECT_GT(greyRun(mid, &line), 150) << "the outline spans the pane's width";
    EXPECT_GE(line, 120);
    EXPECT_LE(line, 170) << "the outline is near the pen";
    EXPECT_LT(greyRun(after, &line), 20) << "no outline after the pen is lifted";
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    const auto panes = log.Starting("pane");
    ASSERT_EQ(2u, panes.size());
    const std::vector<long> rect = ViewerLog::Numbers(ViewerLog::After(panes[1], "rect"));
    ASSERT_EQ(4u, rect.size());
    EXPECT_LT(rect[1], 160) << "the divider moved up with the drag";
}

TEST_F(WordViewerRun, SplitGivesTwoGroupsAndUnsplitOne) {
    ASSERT_EQ(0, RunDocument("key s\nwait 30\nshot " + folder + "/split.png\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    ASSERT_FALSE(log.Starting("children").empty());
    EXPECT_EQ("2", ViewerLog::After(log.Starting("children")[0], "children"));
    EXPECT_EQ("1", ViewerLog::After(log.Starting("children")[0], "split"));
    ViewerShot shot;
    ASSERT_TRUE(shot.Read(folder + "/split.png"));
    // The lower group's plain bar: black between its cleared lines.
    EXPECT_TRUE(shot.Dark(100, 162));
    EXPECT_FALSE(shot.Dark(100, 160));

    ASSERT_EQ(0, RunDocument("key s\nwait 30\nkey u\nwait 30\n")) << Errors();
    ViewerLog after;
    ASSERT_TRUE(after.Read(folder + "/log.txt"));
    EXPECT_EQ("1", ViewerLog::After(after.Starting("children")[0], "children"));
    EXPECT_EQ("0", ViewerLog::After(after.Starting("children")[0], "split"));
    EXPECT_EQ(1u, after.Starting("pane").size());
}

TEST_F(WordViewerRun, TheCaretStandsWhereTapped) {
    ASSERT_EQ(0, RunDocument("tap 61 20\nshot " + folder + "/caret.png\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    ASSERT_FALSE(log.Starting("caret").empty());
    const std::vector<long> caret = ViewerLog::Numbers(log.Starting("caret")[0][1]);
    ASSERT_EQ(4u, caret.size());
    EXPECT_LE(std::abs(caret[0] - 61), 6) << "the caret's x is at the tap";
    EXPECT_LE(caret[1], 20);
    EXPECT_GT(caret[1] + caret[3], 20);
    ViewerShot shot;
    ASSERT_TRUE(shot.Read(folder + "/caret.png"));
    int dark = 0;
    for (int y = int(caret[1]); y < caret[1] + caret[3]; ++y) dark += shot.Dark(int(caret[0]), y) ? 1 : 0;
    EXPECT_GE(dark, int(caret[3]) - 1) << "the caret's bar is drawn";
}

TEST_F(WordViewerRun, PagingToTheEndDrawsEveryLineAndThumbsLandInPlace) {
    std::string script;
    for (int i = 0; i < 60; ++i) script += "key pagedown\n";
    ASSERT_EQ(0, Run({"--paragraphs", "30"}, script + "wait 30\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    ASSERT_FALSE(log.Starting("drawn").empty());
    std::vector<long> drawn;
    for (size_t i = 1; i < log.Starting("drawn")[0].size(); ++i)
        drawn.push_back(std::strtol(log.Starting("drawn")[0][i].c_str(), nullptr, 10));
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(0, drawn.front());
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_LE(drawn[i] - drawn[i - 1], 100) << drawn[i - 1];
    for (long p = 0; p < 30; ++p) EXPECT_TRUE(std::binary_search(drawn.begin(), drawn.end(), p * 301)) << p;
    EXPECT_GE(drawn.back() + 100, 30 * 301 - 1);
    EXPECT_EQ("989", ViewerLog::After(log.Starting("pane")[0], "thumb")) << "pinned at the end";

    // 6 M characters under a timeout: thumb 999 lands in the story's last 0.1 %.
    ASSERT_EQ(0, Run({"--paragraphs", "20000"}, "key 9\nwait 30\n")) << Errors();
    ViewerLog big;
    ASSERT_TRUE(big.Read(folder + "/log.txt"));
    const std::vector<long> range = ViewerLog::Numbers(ViewerLog::After(big.Starting("pane")[0], "range"));
    const std::vector<long> top = ViewerLog::Numbers(ViewerLog::After(big.Starting("pane")[0], "top"));
    ASSERT_EQ(2u, range.size());
    ASSERT_EQ(2u, top.size());
    EXPECT_GT(range[1], 5'900'000);
    EXPECT_GE(top[0], range[1] - range[1] / 1000 - 301) << "the paragraph that holds the last 0.1 %";
}

// Page down through a long document whose table is wider than the text and whose rows are taller than
// the screen (a narrow column of French text beside a wide one): every press moves on, none comes back
// near the top or ends with an error. In a document the screen holds whole, page down leaves it in place.
TEST_F(WordViewerRun, PageDownMovesOnThroughTallWideTableRowsAndKeepsAShortDocument) {
    const std::string sentence = "Qu'ils s'appellent H\xc3\xa9l\xc3\xa8ne ou \xc3\x89lo\xc3\xafse, les "
                                 "\xc3\xa9l\xc3\xa8ves r\xc3\xa9pondent \xc3\xa0 l'appel avant la le\xc3\xa7on.";
    std::string source;
    for (int i = 0; i < 6; ++i) source += "para\nrun : " + std::to_string(i) + " " + sentence + "\n";
    for (int r = 0; r < 8; ++r) {
        source += "row bounds=-1500,1000,2500,12000\n";
        for (int c = 0; c < 3; ++c) {
            for (int p = 0; p < 3; ++p)
                source += "para\nrun : r" + std::to_string(r) + "c" + std::to_string(c) + " " + sentence + "\n";
            source += "cell\n";
        }
        source += "endrow\n";
    }
    for (int i = 0; i < 20; ++i) source += "para\nrun : after " + std::to_string(i) + " " + sentence + "\n";
    std::ofstream(folder + "/table.txt") << source;
    long previous = 0;
    for (int presses = 1; presses <= 5; ++presses) {
        SCOPED_TRACE(presses);
        std::string script;
        for (int i = 0; i < presses; ++i) script += "key pagedown\nwait 10\n";
        ASSERT_EQ(0, Run({folder + "/table.txt"}, script)) << Errors();
        ViewerLog log;
        ASSERT_TRUE(log.Read(folder + "/log.txt"));
        EXPECT_TRUE(log.Starting("error").empty()) << "the press answered an error";
        const std::vector<long> top = ViewerLog::Numbers(ViewerLog::After(log.Starting("pane")[0], "top"));
        ASSERT_EQ(2u, top.size());
        EXPECT_GT(top[0], previous + 400) << "a page down moved back or hardly on";
        previous = top[0];
    }

    std::ofstream(folder + "/short.txt") << "para\nrun : " + sentence + "\npara\nrun : la fin\npara\n";
    ASSERT_EQ(0, Run({folder + "/short.txt"}, "key pagedown\nwait 10\nkey pagedown\nwait 10\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    EXPECT_EQ("0,0", ViewerLog::After(log.Starting("pane")[0], "top")) << "the short document scrolled away";
    EXPECT_TRUE(log.Starting("error").empty());
}

} // namespace

// A .doc goes through the real model: the story's whole range is shown, its first lines drawn in order and
// inked; a damaged copy (cut after its first sectors) ends with a message and exit code 2, not a crash.
TEST_F(WordViewerRun, AWordDocumentIsShownThroughItsModel) {
    std::ifstream in(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8192u);
    std::ofstream(folder + "/queries.doc", std::ios::binary) << bytes;
    device = folder + "/device";
    ASSERT_EQ(0, Run({folder + "/queries.doc"}, "wait 30\nshot " + folder + "/doc.png\n")) << Errors();
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    const auto panes = log.Starting("pane");
    ASSERT_EQ(1u, panes.size());
    const std::vector<long> range = ViewerLog::Numbers(ViewerLog::After(panes[0], "range"));
    ASSERT_EQ(2u, range.size());
    EXPECT_EQ(0, range[0]);
    EXPECT_GT(range[1], 100) << "the main story of the document";
    ASSERT_FALSE(log.Starting("drawn").empty());
    const std::vector<std::string> drawn = log.Starting("drawn")[0];
    ASSERT_GE(drawn.size(), 4u);
    for (size_t i = 2; i < drawn.size(); ++i)
        EXPECT_LT(std::strtol(drawn[i - 1].c_str(), nullptr, 10), std::strtol(drawn[i].c_str(), nullptr, 10));
    EXPECT_TRUE(log.Starting("error").empty());
    ViewerShot shot;
    ASSERT_TRUE(shot.Read(folder + "/doc.png"));
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x) dark += shot.Dark(x, y) ? 1 : 0;
    EXPECT_GT(dark, 20) << "the first line is inked";

    std::ofstream(folder + "/cut.doc", std::ios::binary) << bytes.substr(0, 4096);
    EXPECT_EQ(2, Run({folder + "/cut.doc"}, "wait 30\n"));
    EXPECT_NE(std::string::npos, Errors().find("cannot open")) << Errors();
}

// Floating pictures are drawn where their anchors stand in the text, as inline ones are: the PNG anchored
// in PngPicture.doc, the deflated metafiles anchored in Bug50936_1.doc and those of VariousPictures.docx
// (which drew as grey placeholders while their players could not learn the data's size), and the two
// pictures of floating.docx (wp:anchor, one in front of the text, one behind it), each at the proportions
// LibreOffice gives it.
TEST_F(WordViewerRun, FloatingPicturesAreDrawnAtTheirAnchors) {
    const auto near = [](int r, int g, int b) {
        return [=](const unsigned char* p) {
            return std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24;
        };
    };
    const auto coloured = [](const unsigned char* p) {
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 100;
    };
    // Blocks of 4 by 4 pixels in the placeholder's grey fill (the edges of text have that grey too, but
    // never a block of it).
    const auto placeholderBlocks = [](const ViewerShot& shot) {
        const auto grey = [&](int x, int y) {
            const unsigned char* p = shot.At(x, y);
            return std::abs(p[0] - 192) <= 6 && std::abs(p[1] - 192) <= 6 && std::abs(p[2] - 192) <= 6;
        };
        int blocks = 0;
        for (int y = 0; y + 4 <= shot.height; y += 4)
            for (int x = 0; x + 4 <= shot.width; x += 4) {
                bool all = true;
                for (int k = 0; k < 16 && all; ++k) all = grey(x + k % 4, y + k / 4);
                blocks += all ? 1 : 0;
            }
        return blocks;
    };
    // The box of the pixels that pass a test: left, top, right, bottom (right < left when none).
    struct Box {
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
        double Ratio() const { return double(right - left + 1) / double(bottom - top + 1); }
    };
    const auto boxOf = [](const ViewerShot& shot, auto test) {
        Box b;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (test(shot.At(x, y))) {
                    b.left = std::min(b.left, x), b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
                }
        return b;
    };
    const std::string png = CorpusPath("ole2/doc/PngPicture.doc");
    const std::string metafiles = CorpusPath("ole2/doc/Bug50936_1.doc");
    if (png.empty() || metafiles.empty() || CorpusPath("ooxml/docx/VariousPictures.docx").empty())
        GTEST_SKIP() << "no corpus";
    screen = "240x480";

    device = folder + "/device-png";
    ASSERT_EQ(0, Run({png}, "wait 30\nshot " + folder + "/png.png\n")) << Errors();
    ViewerShot shot;
    ASSERT_TRUE(shot.Read(folder + "/png.png"));
    EXPECT_GT(shot.Count(0, 0, shot.width, shot.height, coloured), 1000) << "the anchored PNG is drawn";

    // Two screens of the part of the document that anchors eighteen metafiles.
    device = folder + "/device-metafiles";
    ASSERT_EQ(0, Run({metafiles}, "wait 30\nkey 6\nwait 30\nshot " + folder + "/m1.png\nkey pagedown\nwait 30\nshot " +
                                      folder + "/m2.png\n"))
        << Errors();
    for (const char* name : {"/m1.png", "/m2.png"}) {
        SCOPED_TRACE(name);
        ViewerShot view;
        ASSERT_TRUE(view.Read(folder + name));
        EXPECT_EQ(0, placeholderBlocks(view)) << "a picture's placeholder";
        EXPECT_GT(view.Count(0, 0, view.width, view.height, [](const unsigned char* p) { return p[0] < 90; }), 1000);
    }

    // A WMF and an EMF deflated as zip entries of a package.
    const std::string various = CorpusPath("ooxml/docx/VariousPictures.docx");
    device = folder + "/device-various";
    ASSERT_EQ(0, Run({various}, "wait 30\nshot " + folder + "/various.png\n")) << Errors();
    ASSERT_TRUE(shot.Read(folder + "/various.png"));
    EXPECT_EQ(0, placeholderBlocks(shot)) << "a picture's placeholder";
    EXPECT_GT(shot.Count(0, 0, shot.width, shot.height, coloured), 1000) << "the WMF is drawn";

    std::map<std::string, Box> peer;
    std::ifstream tsv(SourceDir() + "/word/layout/tools/tests/data/floating_peer.tsv");
    for (std::string line; std::getline(tsv, line);) {
        std::istringstream fields(line);
        std::string name;
        Box b;
        if (line.empty() || line[0] == '#' || !(fields >> name >> b.left >> b.top >> b.right >> b.bottom)) continue;
        peer[name] = b;
    }
    ASSERT_EQ(2u, peer.count("red") + peer.count("blue"));
    device = folder + "/device-docx";
    ASSERT_EQ(0, Run({SourceDir() + "/word/layout/tools/tests/data/floating.docx"},
                     "wait 30\nshot " + folder + "/docx.png\n"))
        << Errors();
    ASSERT_TRUE(shot.Read(folder + "/docx.png"));
    const Box red = boxOf(shot, near(230, 20, 20)), blue = boxOf(shot, near(20, 40, 230));
    ASSERT_GT(red.right, red.left) << "the picture in front of the text";
    ASSERT_GT(blue.right, blue.left) << "the picture behind the text";
    EXPECT_LT(red.bottom, blue.top) << "each at its own anchor, in the text's order";
    EXPECT_NEAR(peer["red"].Ratio(), red.Ratio(), 0.15);
    EXPECT_NEAR(peer["blue"].Ratio(), blue.Ratio(), 0.15);
    ViewerLog log;
    ASSERT_TRUE(log.Read(folder + "/log.txt"));
    EXPECT_TRUE(log.Starting("error").empty());
}

}  // namespace scribon
