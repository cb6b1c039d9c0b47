// The programs' first screen of a document beside LibreOffice's drawing of it. Each program (Scribon,
// Tallion, Vistrel, Folian) draws the document headless at 240 x 320 (through the start script); the
// screen's document area is cut into text lines by a row profile of dark pixels, and the lines are held
// against the committed table of the lines LibreOffice drew on the first page at the same scale
// (make_expected.py made it once): as many lines in the same stretch of the document, each as high,
// within 15 %; on a page the program draws as it is laid out (Vistrel's slide, Folian's PDF page) each
// line also stands where LibreOffice's does. A document that cannot match for a stated reason is in
// allowed.tsv.
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Line {
    double top = 0, bottom = 0, left = 0, right = 0;
    double Height() const { return bottom - top; }
};

// The row profile, the same as make_expected.py's: a pixel is dark when each channel is below 160; dark
// runs longer than 40 pixels across or 16 down are rules and borders and are left out; a row with fewer
// than two dark pixels is blank, and a band of rows lower than three is a speck.
constexpr int kDark = 160, kLongAcross = 40, kLongDown = 16, kMinInk = 2, kMinHeight = 3;

struct Box {
    int x0, y0, x1, y1;
};

std::vector<Line> LineBoxes(const TestScreenshot& shot, Box r) {
    const int w = r.x1 - r.x0, h = r.y1 - r.y0;
    std::vector<char> dark(size_t(w) * h), keep;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = shot.At(r.x0 + x, r.y0 + y);
            dark[size_t(y) * w + x] = p[0] < kDark && p[1] < kDark && p[2] < kDark;
        }
    keep = dark;
    auto at = [&](std::vector<char>& v, int x, int y) -> char& { return v[size_t(y) * w + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            int e = x;
            while (e < w && at(dark, e, y)) ++e;
            if (e - x > kLongAcross)
                for (int k = x; k < e; ++k) at(keep, k, y) = 0;
            x = std::max(e, x + 1);
        }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h;) {
            int e = y;
            while (e < h && at(dark, x, e)) ++e;
            if (e - y > kLongDown)
                for (int k = y; k < e; ++k) at(keep, x, k) = 0;
            y = std::max(e, y + 1);
        }
    auto ink = [&](int y) {
        int n = 0;
        for (int x = 0; x < w; ++x) n += at(keep, x, y);
        return n;
    };
    std::vector<Line> lines;
    for (int y = 0; y < h;) {
        if (ink(y) < kMinInk) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < h && ink(y) >= kMinInk) ++y;
        if (y - top < kMinHeight) continue;
        int left = w, right = 0;
        for (int k = top; k < y; ++k)
            for (int x = 0; x < w; ++x)
                if (at(keep, x, k)) left = std::min(left, x), right = std::max(right, x + 1);
        lines.push_back({double(top), double(y), double(left), double(right)});
    }
    return lines;
}

struct Document {
    std::string program, key, path;
};

std::string DataDir() { return SourceDir() + "/appshell/tests/sidebyside/data"; }

std::vector<Document> Documents(const std::string& program) {
    std::vector<Document> documents;
    for (const std::string& line : HostFileLines(DataDir() + "/documents.tsv")) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() < 3 || f[0] != program) continue;
        const size_t colon = f[2].find(':');
        const std::string kind = f[2].substr(0, colon), rel = f[2].substr(colon + 1);
        const std::string path = kind == "sample" ? BinaryDir() + "/" + rel
                                 : kind == "data" ? DataDir() + "/" + rel
                                                  : CorpusPath(rel);
        documents.push_back({f[0], f[1], path});
    }
    return documents;
}

struct Peer {
    double width = 0;
    std::vector<Line> lines;
};

std::map<std::string, Peer> PeerTables() {
    std::map<std::string, Peer> peers;
    for (const std::string& line : HostFileLines(DataDir() + "/expected.tsv")) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 3 && f[1] == "size") {
            peers[f[0]].width = std::atof(f[2].c_str());
        } else if (f.size() >= 6) {
            peers[f[0]].lines.push_back({std::atof(f[2].c_str()), std::atof(f[3].c_str()),
                                         std::atof(f[4].c_str()), std::atof(f[5].c_str())});
        }
    }
    return peers;
}

// The program's headless first screen of the document, written to shot (a folder of its own beside it holds
// the device and the input script); false when it wrote none.
bool DrawFirstScreen(const std::string& program, const std::string& document, const std::string& shot,
                     std::string* output) {
    const std::string folder = shot.substr(0, shot.size() - 4);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder + "/device", ec);
    std::filesystem::remove(shot, ec);
    // A fresh device makes Scribon ask twice whether it should open word documents and text files.
    // Folian opens at fit page; the zoom soft key's second choice is fit width, where text has some size.
    const std::string answers = program == "scribon"  ? "wait 100\nkey enter\nwait 100\nkey enter\n"
                                : program == "folian" ? "wait 2500\nkey softkey1\nkey down\nkey enter\n"
                                                      : "";
    const std::string script = folder + "/first-screen.input";
    if (!WriteHostFile(script, answers + "wait 3000\nshot " + shot + "\nquit\n")) return false;
    const std::string command = "env -u DISPLAY -u TESSARY_SCREENSHOT -u TESSARY_SCREEN TESSARY_DEVICE='" +
                                folder + "/device' TESSARY_INPUT='" + script +
                                "' TESSARY_INPUT_CLOCK=skip bash '" + SourceDir() + "/scripts/start.sh' '" +
                                BinaryDir() + "' " + program + " '" + document + "' 2>&1";
    RunHostCommand(command, output);
    return std::filesystem::exists(shot, ec);
}

// Draws every document's first screen, three programs running at once (the run is mostly the programs'
// start under the sanitizers, which waits on the disk as much as on a core).
struct Drawn {
    std::string shot, output;
    bool ok = false;
};
std::vector<Drawn> DrawAll(const std::string& program, const std::vector<Document>& documents) {
    std::vector<Drawn> drawn(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        std::string name = documents[i].key;
        std::replace(name.begin(), name.end(), '/', '_');
        drawn[i].shot = ScratchDir() + "/" + name + ".png";
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < documents.size();)
            if (!documents[i].path.empty())
                drawn[i].ok = DrawFirstScreen(program, documents[i].path, drawn[i].shot, &drawn[i].output);
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < 3; ++k) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
    return drawn;
}

// Where each program shows the document on its 240 x 320 screen, and how many screen pixels a pixel of
// LibreOffice's 96-dots-an-inch page is. Scribon: below the caption, above the toolbar, left of the scroll
// bar. Tallion at 100 %: the grid right of the row headings and below the column headings. Folian at fit
// width: the page as drawn, found as the white rectangle on the grey back of the view. Vistrel: the first
// slide as its slide view fits it, found as the band below the caption that is not the view's back.
struct Region {
    Box box;
    double scale = 1;
};

bool White(const unsigned char* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// Tallion's column headings are as high as the sheet's default row (17 pixels for 255 twips, 20 for a
// 15-point row): the grid starts below the black bottom edge of the corner box left of the headings,
// which starts at row 44.
constexpr int kTallionHeadingsTop = 44, kTallionCornerX = 30;
int TallionGridTop(const TestScreenshot& shot) {
    for (int y = kTallionHeadingsTop + 1; y < kTallionHeadingsTop + 60 && y < shot.height; ++y) {
        const unsigned char* p = shot.At(kTallionCornerX, y);
        if (p[0] < 64 && p[1] < 64 && p[2] < 64) return y + 1;
    }
    return 63;
}

constexpr int kCaptionBottom = 26, kToolbarTop = 268;

bool Same(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Vistrel's slide: the view's back colour stands in the first row below the caption; the slide is the band
// of rows below it whose left edge is of another colour, as wide as the run of such pixels across its top
// row.
Region VistrelSlide(const TestScreenshot& shot, const Peer& peer) {
    const unsigned char* back = shot.At(0, kCaptionBottom);
    int top = kCaptionBottom;
    while (top < kToolbarTop && Same(shot.At(0, top), back))
        ++top;
    int bottom = top;
    while (bottom < kToolbarTop && !Same(shot.At(0, bottom), back))
        ++bottom;
    int right = 0;
    while (right < shot.width && top < kToolbarTop && !Same(shot.At(right, top), back))
        ++right;
    if (bottom - top < 8 || right < shot.width / 2)
        return {{0, 0, 0, 0}, 0};
    return {{0, top, right, bottom}, peer.width ? right / peer.width : 0};
}

Region ScreenRegion(const std::string& program, const TestScreenshot& shot, const Peer& peer) {
    if (program == "scribon")
        return {{0, kCaptionBottom, 224, kToolbarTop}, 1};
    if (program == "tallion") return {{37, TallionGridTop(shot), 224, 257}, 1};
    if (program == "vistrel")
        return VistrelSlide(shot, peer);
    // Folian: the page's top edge is the first row below the caption whose longest white run is wider
    // than half the screen; its left and right come from that run.
    Region r{{0, 0, 0, 0}, 0};
    for (int y = kCaptionBottom; y < kToolbarTop && !r.scale; ++y) {
        int best = 0, bestX = 0;
        for (int x = 0; x < shot.width;) {
            int e = x;
            while (e < shot.width && White(shot.At(e, y))) ++e;
            if (e - x > best) best = e - x, bestX = x;
            x = std::max(e, x + 1);
        }
        if (best > shot.width / 2)
            r = {{bestX, y, bestX + best, kToolbarTop}, peer.width ? best / peer.width : 0};
    }
    return r;
}

struct Outcome {
    int peerLines = 0, programLines = 0, matched = 0;
    bool holds = false;
    std::string detail;
};

// placed: the page is drawn as it is laid out, so each line's top must be within half the peer line's
// height (2 pixels at least) of the peer's; a program that lays the text out anew for its window (Scribon)
// or its grid (Tallion) is held to counts and heights only.
Outcome Compare(const std::vector<Line>& screen, const Peer& peer, const Region& region, bool placed) {
    Outcome o;
    const double height = region.box.y1 - region.box.y0;
    // The program's lines wholly on the screen (a band that reaches the area's bottom edge is cut off),
    // and the peer's lines that end within the same height of the document.
    std::vector<Line> mine, theirs;
    for (const Line& l : screen)
        if (l.bottom < height) mine.push_back(l);
    for (const Line& l : peer.lines)
        if (l.bottom * region.scale < height)
            theirs.push_back({l.top * region.scale, l.bottom * region.scale, l.left * region.scale,
                              l.right * region.scale});
    o.programLines = int(mine.size());
    o.peerLines = int(theirs.size());
    const bool count = std::abs(o.programLines - o.peerLines) <= 0.15 * o.peerLines;
    bool heights = true;
    char buffer[160];
    for (size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        const double moved = mine[i].top - theirs[i].top;
        const bool there = !placed || std::abs(moved) <= std::max(2.0, 0.5 * theirs[i].Height());
        const bool near =
            there && std::abs(mine[i].Height() - theirs[i].Height()) <= 0.15 * theirs[i].Height();
        o.matched += near;
        heights = heights && near;
        std::snprintf(buffer, sizeof buffer, " %s%g/%.1f", near ? "" : "!", mine[i].Height(),
                      theirs[i].Height());
        o.detail += buffer;
        if (!there) {
            std::snprintf(buffer, sizeof buffer, "@%+g", moved);
            o.detail += buffer;
        }
    }
    o.holds = count && heights;
    std::snprintf(
        buffer, sizeof buffer,
        "%d lines on the screen, %d in LibreOffice's; heights (screen/peer, @ how far a line stands off):",
        o.programLines, o.peerLines);
    o.detail = buffer + o.detail;
    return o;
}

class SideBySideTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SideBySideTest, TheFirstScreenHasLibreOfficesLinesAtTheirHeights) {
    const std::string program = GetParam();
    const std::map<std::string, Peer> peers = PeerTables();
    TestAllowList allowed(DataDir() + "/allowed.tsv", 1);
    const std::vector<Document> documents = Documents(program);
    ASSERT_GE(documents.size(), 6u) << "the program's sample and five corpus documents a format";
    const std::vector<Drawn> drawn = DrawAll(program, documents);
    int peerLines = 0, matched = 0, holding = 0, checked = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        const Document& d = documents[i];
        SCOPED_TRACE(d.key);
        if (d.path.empty()) continue;  // no corpus on this machine
        const auto peer = peers.find(d.key);
        ASSERT_NE(peer, peers.end()) << "no expected lines: run make_expected.py";
        TestScreenshot shot;
        ASSERT_TRUE(drawn[i].ok && shot.Read(drawn[i].shot)) << drawn[i].output;
        ASSERT_EQ(shot.width, 240);
        ASSERT_EQ(shot.height, 320);
        const Region region = ScreenRegion(program, shot, peer->second);
        ASSERT_GT(region.scale, 0) << "no page on the screen";
        const Outcome o = Compare(LineBoxes(shot, region.box), peer->second, region,
                                  program == "vistrel" || program == "folian");
        ++checked;
        peerLines += o.peerLines;
        matched += o.matched;
        holding += o.holds;
        // A listed document that matches now leaves its line unseen, and Check asks for the line to go.
        if (!o.holds && !allowed.Seen(d.key)) ADD_FAILURE() << d.key << ": " << o.detail;
        std::printf("%s: %s %s\n", d.key.c_str(), o.holds ? "holds" : "differs", o.detail.c_str());
    }
    std::printf("%s: %d of %d LibreOffice lines matched; %d of %d documents hold\n", program.c_str(), matched,
                peerLines, holding, checked);
    allowed.Check(program + "/");
}

INSTANTIATE_TEST_SUITE_P(Programs, SideBySideTest,
                         ::testing::Values("scribon", "tallion", "vistrel", "folian"),
                         [](const auto& info) { return std::string(info.param); });

// The row profile itself, on a drawn picture: two lines of text-like marks, a rule across and a border
// down that must not count, and a speck below.
TEST(SideBySideProfile, FindsTextLinesAndLeavesRulesAndBordersOut) {
    TestScreenshot shot;
    shot.width = 120;
    shot.height = 60;
    shot.rgb.assign(size_t(shot.width) * shot.height * 3, 255);
    auto ink = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) std::fill_n(&shot.rgb[(size_t(y) * shot.width + x) * 3], 3, 0);
    };
    for (int x = 10; x < 50; x += 4) ink(x, 5, x + 2, 15);  // a line of stems, rows 5-14
    ink(10, 20, 110, 21);                                   // a rule across: not text
    for (int x = 20; x < 40; x += 3) ink(x, 25, x + 1, 33); // a second line, rows 25-32
    ink(115, 0, 117, 60);                                   // a border down: not text
    ink(60, 45, 62, 46);                                    // a speck one row high
    const std::vector<Line> lines = LineBoxes(shot, {0, 0, 120, 60});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].top, 5);
    EXPECT_EQ(lines[0].bottom, 15);
    EXPECT_EQ(lines[0].left, 10);
    EXPECT_EQ(lines[0].right, 48);
    EXPECT_EQ(lines[1].top, 25);
    EXPECT_EQ(lines[1].bottom, 33);
}

// The comparison: a line 15 % higher than the peer's still matches, 20 % does not, and a screen with a
// line more than 15 % of the peer's count differs; lines below the area's height are not counted.
TEST(SideBySideProfile, ComparesCountsAndHeightsWithinFifteenPercent) {
    const Region region{{0, 0, 240, 100}, 1};
    Peer peer;
    for (int i = 0; i < 5; ++i) peer.lines.push_back({i * 20.0, i * 20.0 + 10, 0, 100});
    peer.lines.push_back({95, 105, 0, 100});  // past the area: not the first screen's
    std::vector<Line> screen = {{0, 11.5}, {20, 30}, {40, 50}, {60, 70}, {80, 90}};
    Outcome o = Compare(screen, peer, region, false);
    EXPECT_TRUE(o.holds) << o.detail;
    EXPECT_EQ(o.peerLines, 5);
    EXPECT_EQ(o.matched, 5);
    screen[0].bottom = 12;
    o = Compare(screen, peer, region, false);
    EXPECT_FALSE(o.holds) << o.detail;
    EXPECT_EQ(o.matched, 4);
    screen[0].bottom = 10;
    screen.push_back({90, 98});
    EXPECT_FALSE(Compare(screen, peer, region, false).holds) << "six lines where LibreOffice has five";
}

// On a page drawn as laid out a line holds within half the peer line's height of its place (2 pixels at
// least): 5 pixels off a 10-pixel line holds, 6 does not, nor does every line a line lower; laid out anew,
// the lines a line lower still hold.
TEST(SideBySideProfile, APlacedPageHoldsItsLinesAtThePeersPlaces) {
    const Region region{{0, 0, 240, 100}, 1};
    Peer peer;
    for (int i = 0; i < 3; ++i)
        peer.lines.push_back({i * 20.0, i * 20.0 + 10, 0, 100});
    peer.lines.push_back({60, 63, 0, 100}); // a small line: 2 pixels off hold
    std::vector<Line> screen = {{5, 15}, {20, 30}, {40, 50}, {62, 65}};
    Outcome o = Compare(screen, peer, region, true);
    EXPECT_TRUE(o.holds) << o.detail;
    screen[0] = {6, 16};
    o = Compare(screen, peer, region, true);
    EXPECT_FALSE(o.holds) << o.detail;
    EXPECT_EQ(o.matched, 3);
    std::vector<Line> lower;
    for (const Line& l : peer.lines)
        lower.push_back({l.top + 12, l.bottom + 12, l.left, l.right});
    EXPECT_FALSE(Compare(lower, peer, region, true).holds);
    EXPECT_TRUE(Compare(lower, peer, region, false).holds);
}

// Tallion's grid starts below its column headings, whose height follows the sheet's default row: a
// 17-pixel band (a 255-twip row) and a 20-pixel one (a 15-point row) each give the row below their edge.
TEST(SideBySideProfile, TallionsGridStartsBelowItsColumnHeadings) {
    struct Case {
        int edge, top;
    } cases[] = {{62, 63}, {66, 67}, {-1, 63}};
    for (const Case& c : cases) {
        TestScreenshot shot;
        shot.width = 240;
        shot.height = 320;
        shot.rgb.assign(size_t(shot.width) * shot.height * 3, 255);
        std::fill_n(&shot.rgb[(size_t(43) * shot.width) * 3], shot.width * 3, 0);  // the band's top edge
        if (c.edge >= 0) std::fill_n(&shot.rgb[(size_t(c.edge) * shot.width) * 3], shot.width * 3, 0);
        const Region r = ScreenRegion("tallion", shot, Peer{});
        EXPECT_EQ(c.top, r.box.y0) << "edge at " << c.edge;
        EXPECT_EQ(37, r.box.x0);
    }
}

// Vistrel's slide is the band below the caption that is not the view's back, as wide as it runs, and
// scaled to the peer's page width; a screen with no such band has no slide.
TEST(SideBySideProfile, VistrelsSlideIsTheBandBelowTheCaptionThatIsNotTheViewsBack) {
    TestScreenshot shot;
    shot.width = 240;
    shot.height = 320;
    shot.rgb.assign(size_t(shot.width) * shot.height * 3, 150);
    for (int y = 57; y < 237; ++y)
        std::fill_n(&shot.rgb[size_t(y) * shot.width * 3], shot.width * 3, 255);
    Peer peer;
    peer.width = 480;
    Region r = ScreenRegion("vistrel", shot, peer);
    EXPECT_EQ(r.box.y0, 57);
    EXPECT_EQ(r.box.y1, 237);
    EXPECT_EQ(r.box.x1, 240);
    EXPECT_DOUBLE_EQ(r.scale, 0.5);
    std::fill(shot.rgb.begin(), shot.rgb.end(), 150);
    EXPECT_EQ(ScreenRegion("vistrel", shot, peer).scale, 0);
}

}  // namespace
