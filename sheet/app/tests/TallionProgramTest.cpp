// Tallion end to end: the built program opens workbooks named on its command line, starts a new
// workbook without one, places its controls as the band and bar sizes give, writes its view
// settings at the end, hands a second start's command line to the running copy, ends at once
// on the test tool's command line and pages a workbook larger than its heap.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "sheet/app/tests/TallionTestSupport.h"
#include "wince/testing/PythonPeer.h"

namespace {

struct TallionSampleCase {
    const char* corpus;
    const char* screen;
    const char* activeCell; // as the workbook stores its selection
    int activeSheet;        // the sheet shown first, as the workbook stores it
};

class TallionSampleTest : public TallionProcessTest, public ::testing::WithParamInterface<TallionSampleCase> {};

} // namespace

// The sample workbooks open from the command line: the crash guard's values show a completed
// open while the workbook is shown, the controls sit where the band height H and the bar
// thickness T put them above the menu bar, and the screen holds headings and the sheet's texts.
TEST_P(TallionSampleTest, OpensFromTheCommandLine) {
    const TallionSampleCase& c = GetParam();
    const std::string book = CopyCorpus(c.corpus);
    if (book.empty()) GTEST_SKIP() << "no corpus";
    const int pid = Start("open", "wait 1500\ndump @/open.dump\nshot @/open.png\nstay\n", {book}, c.screen);
    ASSERT_TRUE(WaitForTallionFile(Path("open.dump"), 120000)) << Errors("open");
    ASSERT_TRUE(WaitForTallionFile(Path("open.png"), 30000)) << Errors("open");
    EXPECT_EQ(TallionString(u"OpenFilePath"), std::u16string(book.begin(), book.end()));
    EXPECT_EQ(TallionDword(u"OpenFileCompleted"), 2);
    EXPECT_EQ(TallionDword(u"ErrorOrCrashOccurred"), 0);
    EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("open");

    const std::vector<std::string> dump = TallionLines(Path("open.dump"));
    EXPECT_EQ(TallionField(dump, "TALLIONNAMEBOX", "text"), std::string("\"") + c.activeCell + "\"");
    const std::vector<int> window = TallionRect(TallionField(dump, "TALLION text=", "rect"));
    const std::vector<int> box = TallionRect(TallionField(dump, "TALLIONNAMEBOX", "rect"));
    const std::vector<int> cancel = TallionRect(TallionField(dump, "id=40007", "rect"));
    const std::vector<int> function = TallionRect(TallionField(dump, "id=45172", "rect"));
    ASSERT_EQ(window.size(), 4u);
    ASSERT_EQ(box.size(), 4u);
    ASSERT_EQ(cancel.size(), 4u);
    ASSERT_EQ(function.size(), 4u);
    const int H = box[3] - box[1];
    EXPECT_TRUE(H == 18 || H == 36) << H;
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[2], 55);
    EXPECT_EQ(cancel[0], 55);
    EXPECT_EQ(cancel[2] - cancel[0], H);
    EXPECT_EQ(function[0], 55 + 2 * H);
    // The scroll bars: vertical along the right edge from y = H, horizontal along the bottom above
    // the toolbar.
    const int T = H == 36 ? 24 : 12;
    // The menu bar along the bottom of the screen takes its height from the usable client area.
    const std::vector<int> bar = TallionRect(TallionField(dump, "menubar parent=TALLION", "rect"));
    ASSERT_EQ(bar.size(), 4u);
    const int clientW = window[2] - window[0], clientH = window[3] - window[1] - (bar[3] - bar[1]);
    std::vector<std::vector<int>> bars;
    for (const std::string& line : dump)
        if (line.find("ScrollBar") != std::string::npos) {
            const size_t at = line.find(" rect=");
            bars.push_back(TallionRect(line.substr(at + 6, line.find(' ', at + 6) - at - 6)));
        }
    ASSERT_EQ(bars.size(), 2u);
    const std::vector<int>& horizontal = bars[0][1] > bars[1][1] ? bars[0] : bars[1];
    const std::vector<int>& vertical = bars[0][1] > bars[1][1] ? bars[1] : bars[0];
    TallionShot shot;
    ASSERT_TRUE(shot.Read(Path("open.png")));
    // The toolbar's grey strip along the bottom of the usable area; the bars keep above it with a
    // line to spare.
    int toolbar = 0;
    while (toolbar < clientH) {
        const unsigned char* p = shot.At(0, window[1] + clientH - 1 - toolbar);
        if (std::abs(p[0] - 185) > 8 || std::abs(p[1] - 185) > 8 || std::abs(p[2] - 185) > 8) break;
        ++toolbar;
    }
    EXPECT_GE(toolbar, H) << "no toolbar above the menu bar";
    const int band = toolbar + 1;
    EXPECT_EQ(vertical, (std::vector<int>{clientW - T + 1, H, clientW + 1, clientH - T - band + 1}));
    EXPECT_EQ(horizontal, (std::vector<int>{0, clientH - T - band + 1, clientW - T + 1, clientH - band + 1}));

    // Grey headings just below the band, dark texts in the cells.
    const int top = window[1];
    EXPECT_GT(shot.Count(60, top + H + 2, clientW - T, top + H + 10, TallionGrey), (clientW - T - 60) * 4);
    EXPECT_GT(shot.Count(60, top + H + 30, clientW - T, top + clientH - T, TallionDark), 60);
}

INSTANTIATE_TEST_SUITE_P(Samples, TallionSampleTest,
                         ::testing::Values(TallionSampleCase{"ole2/xls/SampleSS.xls", "240x320", "D7", 1},
                                           TallionSampleCase{"ooxml/xlsx/SampleSS.xlsx", "240x320", "D4", 1},
                                           TallionSampleCase{"ole2/xls/SampleSS.xls", "480x640", "D7", 1},
                                           TallionSampleCase{"ooxml/xlsx/SampleSS.xlsx", "480x640", "D4", 1}),
                         [](const ::testing::TestParamInfo<TallionSampleCase>& info) {
                             const std::string corpus = info.param.corpus;
                             std::string name = corpus.substr(corpus.rfind('.') + 1) + "_" + info.param.screen;
                             for (char& ch : name)
                                 if (ch == 'x' && &ch != &name[0] && isdigit(static_cast<unsigned char>(name[&ch - &name[0] - 1])))
                                     ch = '_';
                             return name;
                         });

// The texts the peers show on the sample workbooks' first screen (of the sheet the workbook shows
// first) are the program's: going to each
// cell of the peer table shows its text in the cell edit, and clearing the cell takes ink off the
// screen within one row of the table and nowhere else.
TEST_P(TallionSampleTest, ThePeersTextsAreOnTheFirstScreen) {
    const TallionSampleCase& c = GetParam();
    const std::string book = CopyCorpus(c.corpus);
    if (book.empty())
        GTEST_SKIP() << "no corpus";
    const std::string name = std::string(c.corpus).substr(std::string(c.corpus).rfind('/') + 1);
    struct PeerCell {
        std::string cell, text;
    };
    std::vector<PeerCell> cells;
    for (const std::string& line : TallionLines(SourceDir() + "/sheet/app/tests/data/view_peers/" + name +
                                                "." + std::to_string(c.activeSheet) + ".tsv")) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            f.push_back(field);
        if (f.size() == 4 && f[0] == "cell")
            cells.push_back(
                {std::string(1, char('A' + std::stoi(f[2]))) + std::to_string(std::stoi(f[1]) + 1), f[3]});
    }
    ASSERT_GE(cells.size(), 4u);
    constexpr int kEdit = 1, kGoTo = 10;
    std::string script = "wait 1500\n";
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string n = std::to_string(i);
        script += MenuKeys({kEdit, kGoTo}) + "text \"" + cells[i].cell +
                  "\"\nkey softkey1\nwait 300\ndump @/cell" + n + ".dump\nshot @/before" + n +
                  ".png\nkey backspace\nwait 300\nshot @/after" + n + ".png\n";
    }
    RunUntil("texts", script + "dump @/end.dump\n", {book}, "end.dump", {{"TESSARY_SCREEN", c.screen}});
    const std::vector<int> window = TallionRect(Field("end.dump", "TALLION text=", "rect"));
    const std::vector<int> box = TallionRect(Field("end.dump", "TALLIONNAMEBOX", "rect"));
    ASSERT_EQ(window.size(), 4u) << Dump("end.dump");
    ASSERT_EQ(box.size(), 4u);
    const int top = window[1] + box[3] + 1;            // the table starts below the name box's band
    const int rowHeight = (box[3] - box[1]) * 30 / 18; // a row of the samples with room to spare
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(cells[i].cell);
        const std::string n = std::to_string(i);
        // A formula's cell edit shows the formula, the peer its value.
        const std::string edit = CellText("cell" + n + ".dump");
        if (edit.rfind("\"=", 0) != 0)
            EXPECT_EQ(edit, "\"" + cells[i].text + "\"") << Dump("cell" + n + ".dump");
        TallionShot before, after;
        ASSERT_TRUE(before.Read(Path("before" + n + ".png")));
        ASSERT_TRUE(after.Read(Path("after" + n + ".png")));
        ASSERT_EQ(before.rgb.size(), after.rgb.size());
        int gone = 0, firstY = before.height, lastY = -1;
        for (int y = top; y < before.height - 60; ++y)
            for (int x = 0; x < before.width; ++x) {
                const unsigned char *b = before.At(x, y), *a = after.At(x, y);
                if (b[0] == a[0] && b[1] == a[1] && b[2] == a[2])
                    continue;
                firstY = std::min(firstY, y);
                lastY = std::max(lastY, y);
                if (!TallionDark(a) && (TallionDark(b) || b[0] != 255 || b[1] != 255 || b[2] != 255))
                    ++gone;
            }
        EXPECT_GT(gone, 20) << "no text was drawn in the cell";
        EXPECT_LT(lastY - firstY, rowHeight) << "the change reached beyond one row";
    }
}

// Without an argument a new workbook opens from the data folder; closed unchanged, its file goes,
// and the view settings and the default zoom list are written.
TEST_F(TallionProcessTest, ANewWorkbookWithoutArgumentsAndTheSettingsAtTheEnd) {
    ASSERT_EQ(Run("new", "wait 1500\ndump @/new.dump\nquit\n", {}), 0) << Errors("new");
    const std::vector<std::string> dump = TallionLines(Path("new.dump"));
    EXPECT_EQ(TallionField(dump, "TALLIONNAMEBOX", "text"), "\"A1\"");
    EXPECT_FALSE(TallionFileExists(DataFile("Book1.xls")));
    EXPECT_TRUE(TallionFileExists(DataFile("Tallion_swap")));
    EXPECT_TRUE(TallionFileExists(DataFile("Tallion_journal")));
    EXPECT_EQ(TallionString(u"OpenFilePath"), u"");
    EXPECT_EQ(TallionDword(u"PageScroll"), 0);
    EXPECT_EQ(TallionDword(u"ZoomPercentage"), 100);
    EXPECT_EQ(TallionDword(u"HideLabels"), 0);
    EXPECT_EQ(TallionString(u"ZoomLevels"), u"200,150,100,75,50,25");
    EXPECT_EQ(TallionDword(u"DefaultZoom"), 2);
}

// The test tool's command lines end the program before any window: "Gremlins:" at the start or
// after a double quote, compared with its case.
TEST_F(TallionProcessTest, TheTestToolsCommandLineEndsAtOnce) {
    const struct {
        const char* line;
        bool ends;
    } cases[] = {{"Gremlins:run", true}, {"\"Gremlins:run", true}, {"gremlins:run", false}, {"xGremlins:", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string name = "gremlins" + std::to_string(n++);
        const int code = Run(name, "wait 800\ndump @/" + name + ".dump\nquit\n", {c.line});
        // A line that is not the tool's names a missing file: the open fails with its message and
        // the program ends.
        EXPECT_EQ(code, 0) << Errors(name);
        EXPECT_EQ(TallionFileExists(Path(name + ".dump")), !c.ends) << Errors(name);
    }
}

// A second start hands its command line to the running copy and ends; one without arguments only
// brings the first forward.
TEST_F(TallionProcessTest, ASecondStartHandsItsWorkbookOver) {
    const std::string book = CopyCorpus("ole2/xls/SampleSS.xls");
    if (book.empty()) GTEST_SKIP() << "no corpus";
    // On the real clock: the first copy waits for what the other starts hand it, however long a loaded
    // machine takes to start them (the sign "go" comes when both have ended).
    const int first = Start("first",
                            "wait 1500\ndump @/ready.dump\nwaitfor @/go\nwait 1000\ndump @/after.dump\nquit\n", {},
                            "240x320", {{"TESSARY_INPUT_CLOCK", "real"}});
    ASSERT_TRUE(WaitForTallionFile(Path("ready.dump"), 120000)) << Errors("first");
    EXPECT_EQ(TallionField(TallionLines(Path("ready.dump")), "TALLIONNAMEBOX", "text"), "\"A1\"");
    EXPECT_EQ(WaitTallion(StartTallion(device_.Root(), "240x320", "", {}, Path("bare.err")), 60000), 0);
    EXPECT_EQ(WaitTallion(StartTallion(device_.Root(), "240x320", "", {book}, Path("second.err")), 60000), 0);
    ASSERT_TRUE(WriteHostFile(Path("go"), "")) << "the sign for the first copy";
    ASSERT_EQ(WaitTallion(first, 180000), 0) << Errors("first");
    EXPECT_EQ(TallionField(TallionLines(Path("after.dump")), "TALLIONNAMEBOX", "text"), "\"D7\"");
    // The new workbook it had was closed unchanged, so its file went.
    EXPECT_FALSE(TallionFileExists(DataFile("Book1.xls")));
}

// The input panel opened: the table, the bars and the toolbar move up out of its way once it has
// settled, and come back when it closes.
TEST_F(TallionProcessTest, TheAreasMakeRoomForTheInputPanel) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("sip",
             "wait 1500\ndump @/before.dump\nsip on\nwait 500\ndump @/open.dump\nsip off\nwait 500\n"
             "dump @/closed.dump\n",
             {book}, "closed.dump");
    // The vertical scroll bar's rectangle (left, top, right, bottom).
    auto bar = [&](const std::string& dump) { return TallionRect(Field(dump, "style=0x50000001", "rect")); };
    const std::vector<int> before = bar("before.dump"), open = bar("open.dump"), closed = bar("closed.dump");
    ASSERT_EQ(before.size(), 4u) << Dump("before.dump");
    ASSERT_EQ(open.size(), 4u) << Dump("open.dump");
    EXPECT_EQ(open[1], before[1]) << "the bar starts below the formula bar as before";
    EXPECT_LT(open[3], before[3] - 40) << "the bar ends above the input panel";
    EXPECT_EQ(closed, before);
}

// A workbook far larger than the document heap (the "DocumentHeapMB" setting at its smallest, and
// the default): the program pages through it to its last row with its cell blocks in the working
// file, which grows past the heap, and draws at the top, the middle and the end the same screens as
// with a heap that holds the whole workbook.
TEST_F(TallionProcessTest, AWorkbookLargerThanTheHeapPagesToItsEnd) {
    const std::string host = device_.Root() + "/My Documents/tall.xls";
    bool noXlwt = false;
    const std::string made = RunPythonMaker({SourceDir() + "/sheet/app/tools/make_tall_xls.py", host}, "xlwt", &noXlwt);
    if (noXlwt)
        GTEST_SKIP() << "python3-xlwt is not installed";
    ASSERT_EQ(made, "");
    constexpr int kEdit = 1, kGoTo = 10;
    const auto goTo = [](const char* cell) {
        return MenuKeys({kEdit, kGoTo}) + "text \"" + cell + "\"\nkey softkey1\nwait 300\n";
    };
    // The default first: a setting stays in the registry for the runs after it.
    struct Run {
        const char* name;
        DWORD megabytes; // 0: the default heap
        off_t swap = 0;
    } runs[] = {{"default", 0}, {"large", 64}, {"small", 1}};
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string n = run.name;
        SetTallionString(u"OpenFilePath", u"");
        if (run.megabytes)
            SetTallionDword(u"DocumentHeapMB", run.megabytes);
        const int pid =
            Start(n,
                  "wait 1500\nshot @/" + n + "0.png\n" + goTo("A30000") + "shot @/" + n + "1.png\n" +
                      goTo("A64990") + "shot @/" + n + "2.png\ndump @/" + n + ".dump\nstay\n",
                  {"\\My Documents\\tall.xls"});
        EXPECT_TRUE(WaitForTallionFile(Path(n + ".dump"), 170000)) << Errors(n);
        struct stat st {};
        if (stat(DataFile("Tallion_swap").c_str(), &st) == 0)
            run.swap = st.st_size;
        EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors(n);
        EXPECT_EQ(Field(n + ".dump", "TALLIONNAMEBOX", "text"), "\"A64990\"") << Dump(n + ".dump");
    }
    for (int screen = 0; screen < 3; ++screen)
        for (const char* paged : {"default", "small"}) {
            SCOPED_TRACE(std::to_string(screen) + " " + paged);
            TallionShot large, shot;
            ASSERT_TRUE(large.Read(Path("large" + std::to_string(screen) + ".png")));
            ASSERT_TRUE(shot.Read(Path(paged + std::to_string(screen) + ".png")));
            ASSERT_EQ(shot.rgb.size(), large.rgb.size());
            std::set<std::pair<int, int>> differing;
            for (int y = 0; y < large.height; ++y)
                for (int x = 0; x < large.width; ++x)
                    if (memcmp(shot.At(x, y), large.At(x, y), 3) != 0)
                        differing.insert({x, y});
            // The formula bar's caret blinks on its own clock.
            EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing)) << TestPixelList(differing);
            // Numbers on the screen: the values and the row headings.
            EXPECT_GT(large.Count(0, 40, large.width, large.height - 60, TallionDark), 300);
        }
    printf("working file: %lld bytes with the default heap, %lld with 64 MB, %lld with 1 MB\n",
           (long long)runs[0].swap, (long long)runs[1].swap, (long long)runs[2].swap);
    EXPECT_GT(runs[2].swap, runs[1].swap);
    EXPECT_GT(runs[2].swap, off_t(1) << 20);
    EXPECT_GT(runs[0].swap, runs[1].swap) << "the default heap pages this workbook too";
}

// A workbook whose formulas read ranges that grow with the sheet (running totals down to their own
// row, one table looked up by every row; sheet/app/tools/make_slow_open_workbooks.py) opens with
// its stored results and builds its calculation chain in the first idle time after the first
// screen. The key pressed after that build is answered within a second of the first screen: the
// build grows with the cells, not with the cells every formula's ranges cover. Under the
// sanitizers or a loaded machine a second stretches: the bound is then five times the cell
// dump's whole read of the same workbook, read before and after the program's run so that a load
// that comes and goes meets both (the longer read counts); a build growing with the ranges' cells
// overran it nearly nine times over.
TEST_F(TallionProcessTest, InputIsAnsweredWithinASecondOfTheFirstScreen) {
    const std::string folder = device_.Root() + "/made";
    bool noXlwt = false;
    const std::string made =
        RunPythonMaker({SourceDir() + "/sheet/app/tools/make_slow_open_workbooks.py", folder, "3000"}, "xlwt", &noXlwt);
    if (noXlwt)
        GTEST_SKIP() << "python3-xlwt is not installed";
    ASSERT_EQ(made, "");
    const std::string workbook = folder + "/running-totals-3000.xls";
    std::error_code ec;
    std::filesystem::copy_file(workbook, device_.Root() + "/My Documents/totals.xls", ec);
    ASSERT_FALSE(ec) << ec.message();
    double dumpSeconds = 0;
    long peakKb = 0;
    const std::string dump = BinaryDir() + "/bin/sheet_dump";
    const bool haveDump = std::filesystem::exists(dump, ec);
    if (haveDump)
        ASSERT_TRUE(RunProgramMeasured({dump, workbook}, {}, "", &dumpSeconds, &peakKb));
    // The wait passes at once on the program's clock, once the build it lets run is done.
    RunUntil("answer", "shot @/first.png\nwait 1000\nkey down\ndump @/answered.dump\n", {"\\My Documents\\totals.xls"},
             "answered.dump");
    if (haveDump) {
        double after = 0;
        ASSERT_TRUE(RunProgramMeasured({dump, workbook}, {}, "", &after, &peakKb));
        dumpSeconds = std::max(dumpSeconds, after);
    }
    const long bound = std::max(1000L, long(dumpSeconds * 5000));
    EXPECT_EQ(NameBox("answered.dump"), "\"A2\"") << Dump("answered.dump");
    const auto first = std::filesystem::last_write_time(Path("first.png"), ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto answered = std::filesystem::last_write_time(Path("answered.dump"), ec);
    ASSERT_FALSE(ec) << ec.message();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(answered - first).count();
    EXPECT_LT(took, bound) << "the key was answered " << took << " ms after the first screen (the dump read the workbook in "
                           << long(dumpSeconds * 1000) << " ms)";
}
