// Scribon as a process under the headless display: documents named on the command line are shown with
// the toolbar at the bottom, and files it cannot open end the program with their message.
#include "word/app/tests/ScribonTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

namespace scribon {

TEST_F(ScribonProcessTest, ADocumentOnTheCommandLineIsShownAboveTheToolbar) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("open", "wait 1000\nshot @/open.png\nquit\n", {HostOf(doc)}), 0) << Errors("open");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("open.png"))) << Errors("open");
    // The first line of text stands in the band just below the title bar.
    EXPECT_GT(shot.Count(2, 26, 220, 46, ScribonDark), 40) << Errors("open");
    // Below the first lines the page is empty.
    EXPECT_EQ(shot.Count(2, 60, 220, 250, ScribonDark), 0);
    // The toolbar fills the rows above the menu bar across the window.
    EXPECT_GT(shot.Count(0, 274, 240, 292, ScribonToolbarGrey), 240 * 18 / 3);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

// Runs whose face comes from the theme (w:rFonts asciiTheme minorHAnsi, majorHAnsi) are drawn in the faces
// the theme names, Cambria and Calibri, through the host's stand-ins for them, as LibreOffice draws them:
// the two lines' widths keep LibreOffice's proportion within 4 % (in one serif default both lines would
// be about as wide; LibreOffice's minor line is a tenth wider than its major one).
TEST_F(ScribonProcessTest, ThemeFontsAreDrawnInTheThemesFacesAsLibreOfficeDrawsThem) {
    const std::string data = SourceDir() + "/word/app/tests/data/";
    ScribonShot peer, shot;
    ASSERT_TRUE(peer.Read(data + "theme-fonts.docx.peer.png"));
    const std::string doc = CopyFixture("theme-fonts.docx");
    ASSERT_FALSE(doc.empty());
    ASSERT_EQ(Run("theme", "wait 1000\nshot @/theme.png\nquit\n", {HostOf(doc)}), 0) << Errors("theme");
    ASSERT_TRUE(shot.Read(Path("theme.png"))) << Errors("theme");
    // The widths of the first two bands of rows with dark pixels in a region.
    auto lineWidths = [](const ScribonShot& s, int x0, int y0, int x1, int y1) {
        std::vector<int> widths;
        bool in = false;
        int left = x1, right = -1;
        for (int y = y0; y <= y1 && widths.size() < 2; ++y) {
            int l = x1, r = -1;
            for (int x = x0; x < x1 && y < y1; ++x)
                if (ScribonDark(s.At(x, y)))
                    l = std::min(l, x), r = std::max(r, x);
            if (r >= 0) {
                left = std::min(left, l), right = std::max(right, r), in = true;
            } else if (in) {
                widths.push_back(right - left + 1);
                in = false, left = x1, right = -1;
            }
        }
        return widths;
    };
    // LibreOffice leaves its picture's last column transparent, read as black.
    const std::vector<int> theirs = lineWidths(peer, 0, 0, peer.width - 1, peer.height / 2);
    const std::vector<int> ours = lineWidths(shot, 0, 26, 224, 268);
    ASSERT_EQ(theirs.size(), 2u) << "LibreOffice's lines";
    ASSERT_EQ(ours.size(), 2u) << "our lines " << Errors("theme");
    const double want = double(theirs[0]) / theirs[1], got = double(ours[0]) / ours[1];
    EXPECT_NEAR(got, want, want * 0.04) << "minor line " << ours[0] << " and major line " << ours[1]
                                        << " pixels wide; LibreOffice's " << theirs[0] << " and " << theirs[1];
}

TEST_F(ScribonProcessTest, DocxTextAndListDocumentsShowTheirFirstLinesAndAreRecorded) {
    struct Row {
        const char* name;
        const char* corpus; // null: written here
        std::string content;
    };
    const Row rows[] = {
        {"SampleDoc.docx", "ooxml/docx/SampleDoc.docx", ""},
        {"Lists.doc", "ole2/doc/Lists.doc", ""},
        {"notes.txt", nullptr, "\xef\xbb\xbfPlain text line one\r\nSecond line\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string device;
        if (row.corpus) {
            device = CopyCorpus(row.corpus);
            if (device.empty())
                continue;
        } else {
            device = std::string("\\My Documents\\") + row.name;
            WriteHostFile(HostOf(device), row.content);
        }
        std::remove(Path("shown.dump").c_str());
        // The run before was killed with its record: not this run's business.
        SetScribonDword(u"CurrentId", 0);
        // Kept running until its record is read, then ended.
        const int pid = Start("shown", "wait 300\nshot @/shown.png\ndump @/shown.dump\nstay\n",
                              {HostOf(device)}, "240x320", true);
        ASSERT_TRUE(WaitForFile(Path("shown.dump"), 60000)) << Errors("shown");
        const std::u16string recorded = ScribonString(u"CurrentPath");
        const int64_t id = ScribonDword(u"CurrentId");
        EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("shown");
        EXPECT_EQ(std::string(recorded.begin(), recorded.end()), device);
        EXPECT_NE(id, 0);
        ScribonShot shot;
        ASSERT_TRUE(shot.Read(Path("shown.png")));
        // Text of any colour in the first lines (a heading may be blue and large).
        EXPECT_GT(shot.Count(2, 27, 220, 60,
                             [](const unsigned char* p) {
                                 return std::min({p[0], p[1], p[2]}) < 150;
                             }),
                  30);
        EXPECT_GT(shot.Count(0, 274, 240, 292, ScribonToolbarGrey), 240 * 18 / 3);
        EXPECT_EQ(Dump("shown.dump").find("Dialog text="), std::string::npos) << Dump("shown.dump");
    }
}

TEST_F(ScribonProcessTest, ANewDocumentFollowsTheNewFileFormat) {
    // value of "NewFileFormat" before the run (0: missing), the file made, the value after.
    struct Row {
        DWORD before;
        const char* file;
        DWORD after;
    };
    const Row rows[] = {
        {0, "Document.doc", 1}, {1, "Document.doc", 1}, {2, "Document.docx", 2}, {7, "Document.doc", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        if (row.before)
            RegSetValueExW(key, u"NewFileFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.before),
                           sizeof row.before);
        else
            RegDeleteValueW(key, u"NewFileFormat");
        RegCloseKey(key);
        SetScribonDword(u"CurrentId", 0);
        const std::string folder = device_.Root() + "/Application Data/Scribon/";
        std::remove((folder + "Document.doc").c_str());
        std::remove((folder + "Document.docx").c_str());
        ASSERT_EQ(Run("new", "wait 500\ntext \"New\"\nwait 200\nshot @/new.png\nquit\n", {}), 0)
            << Errors("new");
        struct stat st;
        EXPECT_EQ(stat((folder + row.file).c_str(), &st), 0);
        ScribonShot shot;
        ASSERT_TRUE(shot.Read(Path("new.png")));
        EXPECT_GT(shot.Count(2, 27, 60, 45, ScribonDark), 15);
        DWORD value = 0, size = sizeof value, type = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, 0, &key), ERROR_SUCCESS);
        EXPECT_EQ(
            RegQueryValueExW(key, u"NewFileFormat", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(value, row.after);
    }
}

// The program in an SDL window under Xvfb shows the picture the headless run writes: the window (each
// pixel drawn two by two) read back from the X server with ImageMagick's import equals the headless
// screenshot, but for the caret's blinking column.
TEST_F(ScribonProcessTest, TheWindowUnderXvfbShowsTheHeadlessPicture) {
    if (!HostCanRun("/usr/bin/Xvfb") || !HostCanRun("/usr/bin/import"))
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("headless", "wait 1500\nshot @/headless.png\nquit\n", {HostOf(doc)}), 0) << Errors("headless");
    SetScribonDword(u"CurrentId", 0);

    TestXvfb xvfb;
    if (!xvfb.Started())
        GTEST_SKIP() << "Xvfb did not start";
    const std::string& name = xvfb.Display();
    const int program =
        Start("sdl", "wait 1500\ndump @/sdl.dump\nstay\n", {HostOf(doc)}, "240x320", true,
              {{"TESSARY_DISPLAY", "sdl"}, {"DISPLAY", name}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    const bool shown = WaitForFile(Path("sdl.dump"), 60000);
    int grabbed = -1;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        grabbed = system(("/usr/bin/import -display " + name + " -window root '" + Path("window.png") + "'").c_str());
    }
    EXPECT_EQ(KillChild(program), 128 + SIGKILL) << Errors("sdl");
    ASSERT_TRUE(shown) << Errors("sdl");
    ASSERT_EQ(grabbed, 0);

    ScribonShot headless, window;
    ASSERT_TRUE(headless.Read(Path("headless.png")) && window.Read(Path("window.png")));
    ASSERT_EQ(headless.width, 240);
    // The window is the only thing on the black screen; the only thing allowed to differ is the edit's
    // blinking caret, shown in one picture and not in the other.
    std::set<std::pair<int, int>> differing;
    ASSERT_TRUE(headless.DoubledDifferences(window, &differing));
    EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing)) << "differing at" << TestPixelList(differing);
    EXPECT_GT(headless.Count(2, 27, 220, 45, ScribonDark), 40);
}

// The task bar names the shown document while the window's caption stays the suite's name: a second
// start finds the running copy by that caption and hands its file over, whose name the bar then shows.
TEST_F(ScribonProcessTest, TheTaskBarNamesTheShownDocumentAndTheCaptionStays) {
    const std::string first = CopyCorpus("ole2/doc/simple.doc");
    const std::string second = CopyCorpus("ole2/doc/Lists.doc");
    if (first.empty() || second.empty())
        GTEST_SKIP() << "no corpus";
    const int running = Start("named",
                              "wait 300\nshot @/named.png\ndump @/named.dump\nwait 3000\n"
                              "dump @/handed.dump\nquit\n",
                              {HostOf(first)}, "240x320", true);
    ASSERT_TRUE(WaitForFile(Path("named.dump"), 60000)) << Errors("named");
    EXPECT_EQ(Run("handing", "wait 100\nquit\n", {HostOf(second)}), 0) << Errors("handing");
    ASSERT_EQ(Wait(running, 60000), 0) << Errors("named");
    EXPECT_NE(Dump("named.dump").find("taskbar text=\"simple.doc\""), std::string::npos)
        << Dump("named.dump");
    EXPECT_NE(Dump("named.dump").find("SCRIBON text=\"Tessary\""), std::string::npos) << Dump("named.dump");
    EXPECT_NE(Dump("handed.dump").find("taskbar text=\"Lists.doc\""), std::string::npos)
        << Dump("handed.dump");
    EXPECT_NE(Dump("handed.dump").find("SCRIBON text=\"Tessary\""), std::string::npos);
    // The name is drawn on the bar, right of the start icon's place.
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("named.png")));
    const unsigned char* bar = shot.At(5, 5);
    const int lettered = shot.Count(26, 0, 240, 26, [bar](const unsigned char* p) {
        return std::abs(p[0] - bar[0]) + std::abs(p[1] - bar[1]) + std::abs(p[2] - bar[2]) > 60;
    });
    EXPECT_GT(lettered, 30);
}

// A .doc's first screen is the word view's own picture: Scribon's document area (beside its scroll bar)
// equals what the word viewer draws of the same document on a screen of the area's size, at the same
// zoom, but for the caret's blinking column.
TEST_F(ScribonProcessTest, TheFirstScreenOfADocIsTheWordViewersPicture) {
    for (const char* corpus : {"ole2/doc/simple.doc", "ole2/doc/Lists.doc"}) {
        SCOPED_TRACE(corpus);
        const std::string doc = CopyCorpus(corpus);
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        SetScribonDword(u"CurrentId", 0);
        ASSERT_EQ(Run("scribon", "wait 1500\nshot @/scribon.png\ndump @/scribon.dump\nquit\n", {HostOf(doc)}),
                  0)
            << Errors("scribon");
        // The document area runs from the window's (2, 1) to the vertical bar's right and bottom edges.
        const std::string dump = Dump("scribon.dump");
        const size_t bar = dump.find("ScrollBar id=0");
        ASSERT_NE(bar, std::string::npos) << dump;
        int left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_EQ(
            sscanf(dump.c_str() + dump.find("rect=", bar), "rect=%d,%d,%d,%d", &left, &top, &right, &bottom),
            4);
        const int width = right - 2, height = bottom - 1;
        const int viewer = StartInChild([&] {
            setenv("TESSARY_DEVICE", device_.Root().c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 1);
            WriteHostFile(Path("viewer.script"), "wait 1500\nshot " + Path("viewer.png") + "\nquit\n");
            setenv("TESSARY_INPUT", Path("viewer.script").c_str(), 1);
            setenv("TESSARY_INPUT_CLOCK", "skip", 1);
            FILE* err = freopen(Path("viewer.err").c_str(), "w", stderr);
            (void)err;
            ExecInChild({BinaryDir() + "/bin/word_viewer", HostOf(doc)});
        });
        ASSERT_EQ(Wait(viewer, 60000), 0) << Errors("viewer");
        ScribonShot scribon, view;
        ASSERT_TRUE(scribon.Read(Path("scribon.png")) && view.Read(Path("viewer.png")));
        ASSERT_EQ(view.width, width);
        std::set<std::pair<int, int>> differing;
        // The viewer keeps the bar's column for its own (undrawn) bar.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width - (right - left); ++x) {
                const unsigned char* a = scribon.At(2 + x, 27 + y);
                const unsigned char* b = view.At(x, y);
                if (std::abs(a[0] - b[0]) > 8 || std::abs(a[1] - b[1]) > 8 || std::abs(a[2] - b[2]) > 8)
                    differing.insert({x, y});
            }
        // The caret, shown in one picture and blinked off in the other: at most two columns (the
        // viewer's is two pixels wide), as high as a large heading's line at most.
        const bool caret = !differing.empty() && differing.size() <= 80 &&
                           differing.rbegin()->first - differing.begin()->first <= 1;
        EXPECT_TRUE(differing.empty() || caret)
            << differing.size() << " pixels differ, from " << differing.begin()->first << ","
            << differing.begin()->second;
        // Text of any colour (a heading may be blue) in the first lines.
        EXPECT_GT(scribon.Count(2, 27, 220, 60,
                                [](const unsigned char* p) {
                                    return std::min({p[0], p[1], p[2]}) < 150;
                                }),
                  40);
    }
}

// A fresh device, where the word types were never taken, asks at the first start whether Tessary is to
// open them; OK takes them and the next start asks nothing.
TEST_F(ScribonProcessTest, AFreshDeviceAsksToOpenWordDocuments) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, 0, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, u"AppIsDefFileHandler");
    RegDeleteValueW(key, u"AppIsDefFileHandler2");
    RegCloseKey(key);
    ASSERT_EQ(
        Run("fresh", "wait 1000\ndump @/fresh.dump\nkey enter\nwait 300\nkey enter\nwait 500\nquit\n", {}), 0)
        << Errors("fresh");
    EXPECT_NE(Dump("fresh.dump").find("Dialog text=\"File Types\""), std::string::npos) << Dump("fresh.dump");
    EXPECT_NE(Dump("fresh.dump").find("Word documents (.doc, .docx) are no longer opened with Tessary."),
              std::string::npos)
        << Dump("fresh.dump");
    SetScribonDword(u"CurrentId", 0);
    ASSERT_EQ(Run("again", "wait 1000\ndump @/again.dump\nquit\n", {}), 0) << Errors("again");
    EXPECT_EQ(Dump("again.dump").find("Dialog text="), std::string::npos) << Dump("again.dump");
}

}  // namespace scribon
