// Tallion's toolbar: which id does what (the zoom and chart items apart however long the zoom list
// is), the pictures its table names (made at build time, both sizes), and the toolbar on the screen
// of the running program: its place above the menu bar at both resolutions, full screen with only
// the control button, and a zoom entry chosen from its list.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/app/tests/TallionOpenedWorkbook.h"
#include "sheet/app/tests/TallionTestSupport.h"
#include "sheet/edit/SheetViewMetrics.h"

namespace {

using Action = SheetToolbarAction;

// A toolbar id with 7 zoom entries and 3 charts on the sheet.
struct IdCase {
    int32_t id;
    Action::Kind kind;
    uint32_t value;
};

// The ink the picture script gives button b (each button its own colour).
struct Ink {
    int r, g, b;
};
Ink InkOf(int button) {
    return {30 + (button * 53) % 150, 30 + (button * 97) % 150, 30 + (button * 31) % 150};
}

// The screen has 5-6-5 colours: a colour matches within the rounding of its channels.
bool Near(const unsigned char* p, const Ink& ink) {
    return std::abs(p[0] - ink.r) <= 8 && std::abs(p[1] - ink.g) <= 6 && std::abs(p[2] - ink.b) <= 8;
}

struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, count = 0;
    int Width() const { return count ? x1 - x0 + 1 : 0; }
    int Height() const { return count ? y1 - y0 + 1 : 0; }
    int CenterX() const { return (x0 + x1) / 2; }
    int CenterY() const { return (y0 + y1) / 2; }
};

// Redo sits one row below undo, which sits two below go-to (sort between them): the redo button's box,
// found where its ink is grey while nothing is undone.
Box RedoBelow(const Box& undo, const Box& goTo) {
    const int pitch = (undo.CenterY() - goTo.CenterY()) / 2;
    Box redo = undo;
    redo.y0 += pitch;
    redo.y1 += pitch;
    return redo;
}

Box InkBox(const TallionShot& shot, const Ink& ink) {
    Box box;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (Near(shot.At(x, y), ink)) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
                ++box.count;
            }
    return box;
}

// The top of the menu bar on the screen (its dark blue), scanning up from the bottom.
int MenuBarTop(const TallionShot& shot) {
    int y = shot.height - 1;
    while (y > 0) {
        const unsigned char* p = shot.At(2, y - 1);
        if (!(p[2] > 80 && p[0] < 40))
            break;
        --y;
    }
    return y;
}

constexpr int kSaveButton = 1, kZoomList = 30, kControlButton = 31;

class TallionToolbarTest : public TallionProcessTest {
protected:
    std::string Fixture(const std::string& name) {
        std::string bytes;
        if (!ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/" + name, bytes))
            return "";
        WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
        return "\\My Documents\\" + name;
    }
    // Runs the program on the blank workbook with the script and reads the screenshot it ends with.
    bool Shoot(const std::string& name, const std::string& script, TallionShot* shot,
               const std::string& screen = "240x320", const std::string& book = "blank.xlsx") {
        const std::string path = Fixture(book);
        if (path.empty())
            return false;
        const int code =
            Run(name, "wait 1500\n" + script + "shot @/" + name + ".png\nquit\n", {path}, screen);
        EXPECT_EQ(code, 0) << Errors(name);
        return shot->Read(Path(name + ".png"));
    }
};

} // namespace

// Every id does its own thing with 7 zoom entries and 3 charts: the fifth zoom entry (id 34) is a
// zoom, not the first chart; the charts start at 100; ids past either list do nothing.
TEST(TallionToolbar, ItemIdsNeverMeet) {
    const IdCase cases[] = {
        {0, Action::kCommand, kSheetAppCmdOpen},
        {1, Action::kCommand, kSheetAppCmdSave},
        {3, Action::kCommand, kSheetAppCmdSendMail},
        {5, Action::kCommand, kSheetAppCmdFormatCells},
        {8, Action::kCommand, kSheetAppCmdSort},
        {9, Action::kCommand, kSheetAppCmdUndo},
        {10, Action::kCommand, kSheetAppCmdRedo},
        {12, Action::kCharacter, u'&'},
        {16, Action::kCharacter, u'='},
        {24, Action::kCharacter, u'"'},
        {27, Action::kCharacter, u'/'},
        {28, Action::kCommand, kSheetAppCmdLegend},
        {29, Action::kCommand, kSheetAppCmdNewChart},
        {30, Action::kZoom, 0},
        {34, Action::kZoom, 4},
        {36, Action::kZoom, 6},
        {37, Action::kNone, 0},
        {100, Action::kCommand, kSheetAppCmdFirstChart},
        {102, Action::kCommand, kSheetAppCmdFirstChart + 2},
        {103, Action::kNone, 0},
        {-1, Action::kNone, 0},
        {11, Action::kNone, 0}, // the symbol list itself opens its list
    };
    for (const IdCase& c : cases) {
        const Action a = SheetAppToolbarAction(c.id, 7, 3);
        EXPECT_EQ(a.kind, c.kind) << "id " << c.id;
        EXPECT_EQ(a.value, c.value) << "id " << c.id;
    }
    // A zoom list longer than the toolbar takes keeps to its 64 entries.
    EXPECT_EQ(SheetAppToolbarAction(93, 200, 0).kind, Action::kZoom);
    EXPECT_EQ(SheetAppToolbarAction(94, 200, 0).kind, Action::kNone);
    // Buttons and charts settle a pending entry first; symbols go into it; undo, redo, sort and
    // insert function bring the button states up to date.
    EXPECT_TRUE(SheetAppToolbarAction(100, 7, 3).pendingEntryFirst);
    EXPECT_TRUE(SheetAppToolbarAction(31, 7, 3).pendingEntryFirst);
    EXPECT_FALSE(SheetAppToolbarAction(17, 7, 3).pendingEntryFirst);
    for (int id : {6, 8, 9, 10})
        EXPECT_TRUE(SheetAppToolbarAction(id, 7, 3).updatesStates) << id;
    for (int id : {0, 4, 7})
        EXPECT_FALSE(SheetAppToolbarAction(id, 7, 3).updatesStates) << id;
}

// Every bitmap the image table names is among the program's pictures, at 40 pixels for the
// high-resolution column and 20 for the other (the background strip aside).
TEST(TallionToolbar, EveryNamedPictureIsMade) {
    const std::string folder = BinaryDir() + "/sheet/app/images";
    std::map<uint32_t, std::string> files;
    for (const std::string& line : TallionLines(folder + "/Tallion.rc")) {
        unsigned id = 0;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "BITMAP %u \"%63[^\"]\"", &id, name) == 2)
            files[id] = name;
    }
    ASSERT_FALSE(files.empty()) << folder;
    for (bool high : {false, true}) {
        std::set<uint32_t> seen;
        for (uint32_t button = 0; button <= 34; ++button)
            for (uint32_t image = 0; image <= 2; ++image) {
                const uint32_t id = SheetAppButtonImageAt(button, image, high);
                if (id == kSheetAppNoImage)
                    continue;
                ASSERT_TRUE(files.count(id)) << "button " << button << " image " << image << " bitmap " << id;
                seen.insert(id);
                if (button == 33)
                    continue;
                std::string bytes;
                ASSERT_TRUE(ReadHostFile(folder + "/" + files[id], bytes));
                ASSERT_GT(bytes.size(), 26u);
                const int width = int(uint8_t(bytes[18])) | int(uint8_t(bytes[19])) << 8;
                EXPECT_EQ(width, high ? 40 : 20) << "bitmap " << id;
            }
        // Every button with a picture of its own has its normal and pressed images.
        for (uint32_t button = 0; button <= 32; ++button) {
            EXPECT_NE(SheetAppButtonImageAt(button, 0, high), kSheetAppNoImage) << button;
            EXPECT_NE(SheetAppButtonImageAt(button, 1, high), kSheetAppNoImage) << button;
        }
        EXPECT_EQ(SheetAppButtonImageAt(35, 0, high), kSheetAppNoImage);
        EXPECT_EQ(SheetAppButtonImageAt(0, 3, high), kSheetAppNoImage);
    }
}

// The toolbar sits right above the menu bar with the small pictures at 240 x 320 and the large
// ones at 480 x 640; the control button ends it on the right.
TEST_F(TallionToolbarTest, AboveTheMenuBarAtBothResolutions) {
    struct Screen {
        const char* size;
        int picture;
    };
    for (const Screen& s : {Screen{"240x320", 20}, Screen{"480x640", 40}}) {
        SCOPED_TRACE(s.size);
        TallionShot shot;
        ASSERT_TRUE(Shoot(std::string("screen") + s.size, "", &shot, s.size));
        const int menuTop = MenuBarTop(shot);
        const Box save = InkBox(shot, InkOf(kSaveButton));
        ASSERT_GT(save.count, 0);
        // The disk is drawn over 12 of every 20 pixels of its picture.
        EXPECT_NEAR(save.Width(), s.picture * 12 / 20, 2);
        EXPECT_GT(save.y0, menuTop - s.picture - 6);
        EXPECT_LT(save.y1, menuTop);
        const Box control = InkBox(shot, InkOf(kControlButton));
        ASSERT_GT(control.count, 0);
        EXPECT_GT(control.x0, shot.width * 3 / 4);
        EXPECT_LT(control.y1, menuTop);
    }
}

// Tapping the control button leaves only it on the screen (full screen, menu bar gone); a soft key
// brings the toolbar and the menu bar back.
TEST_F(TallionToolbarTest, FullScreenKeepsOnlyTheControlButton) {
    TallionShot first;
    ASSERT_TRUE(Shoot("layout", "", &first));
    const Box control = InkBox(first, InkOf(kControlButton));
    ASSERT_GT(control.count, 0);
    const std::string tap =
        "tap " + std::to_string(control.CenterX()) + " " + std::to_string(control.CenterY()) + "\n";
    // The run ends with a shot of the toolbar back, after the second tap.
    TallionShot back;
    ASSERT_TRUE(Shoot(
        "full", tap + "wait 500\nshot @/on.png\ndump @/on.dump\nkey softkey1\nwait 500\ndump @/off.dump\n",
        &back));
    TallionShot full;
    ASSERT_TRUE(full.Read(Path("on.png")));
    EXPECT_EQ(InkBox(full, InkOf(kSaveButton)).count, 0);
    EXPECT_EQ(InkBox(full, InkOf(kZoomList)).count, 0);
    const Box alone = InkBox(full, InkOf(kControlButton));
    EXPECT_GT(alone.count, 0);
    EXPECT_GT(alone.y0, control.y0); // lower: the menu bar's room is the sheet's now
    std::string dump;
    ASSERT_TRUE(ReadHostFile(Path("on.dump"), dump));
    EXPECT_NE(dump.find("hidden menubar parent=TALLION"), std::string::npos) << dump;
    // The window covers the whole screen, task bar included, and gets the work area back after.
    EXPECT_EQ(TallionField(TallionLines(Path("on.dump")), "TALLION text=", "rect"), "0,0,240,320");
    EXPECT_EQ(TallionField(TallionLines(Path("off.dump")), "TALLION text=", "rect"), "0,26,240,320");

    EXPECT_GT(InkBox(back, InkOf(kSaveButton)).count, 0);
    EXPECT_EQ(InkBox(back, InkOf(kControlButton)).y0, control.y0);
}

namespace {

// Rows of the shot holding a run of at least `run` dark pixels between x0 and x1.
std::vector<int> DarkRows(const TallionShot& shot, int x0, int x1, int run) {
    std::vector<int> rows;
    for (int y = 0; y < shot.height; ++y) {
        int longest = 0, now = 0;
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
            const unsigned char* p = shot.At(x, y);
            now = p[0] + p[1] + p[2] < 60 ? now + 1 : 0;
            longest = std::max(longest, now);
        }
        if (longest >= run)
            rows.push_back(y);
    }
    return rows;
}

// The table's column heading band: its first row (the first with a third of its width in the
// heading grey), its last grey pixel column, and every pixel column dark over the band's height
// rows (the separators; a label is never as high as its band).
struct HeadingBand {
    int top = -1, end = -1;
    std::vector<int> separators;
};

HeadingBand FindHeadingBand(const TallionShot& shot, int height) {
    auto grey = [](const unsigned char* p) {
        return std::abs(p[0] - 204) <= 8 && std::abs(p[1] - 204) <= 6 && std::abs(p[2] - 204) <= 8;
    };
    HeadingBand band;
    for (int y = 0; y + height < shot.height && band.top < 0; ++y) {
        int count = 0;
        for (int x = 0; x < shot.width; ++x)
            count += grey(shot.At(x, y));
        if (count * 3 >= shot.width)
            band.top = y;
    }
    if (band.top < 0)
        return band;
    for (int x = 0; x < shot.width; ++x) {
        if (grey(shot.At(x, band.top)))
            band.end = x;
        bool dark = true;
        for (int y = band.top; y < band.top + height && dark; ++y) {
            const unsigned char* p = shot.At(x, y);
            dark = p[0] + p[1] + p[2] < 60;
        }
        if (dark)
            band.separators.push_back(x);
    }
    return band;
}

// Checks the heading band of a screenshot of blank.xlsx at a zoom percentage against the view's
// own geometry at the drawing scale the program derives from it (96 dpi at 240 x 320): the corner's
// line at the row heading width, then a separator at every column's right edge, nothing between.
void ExpectColumnEdges(const TallionShot& shot, Document* document, int32_t percent) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    SheetViewMetrics m;
    m.document = document;
    m.dpiX = m.dpiY = 96;
    m.zoomPercent = SheetAppDrawingScale(percent);
    const int32_t R = m.GetRowHeadingWidth(), C = m.GetColumnHeadingHeight();
    const HeadingBand band = FindHeadingBand(shot, C);
    ASSERT_GE(band.top, 0) << "no heading band";
    const unsigned char* below = shot.At(band.end, band.top + C);
    EXPECT_LT(below[0] + below[1] + below[2], 60) << "the band's bottom line is not " << C << " rows down";
    std::vector<int> expected{R};
    int32_t left = 0, right = 0;
    for (int32_t column = 0; column <= kSheetLastColumn; ++column) {
        m.GetColumnExtent(column, &left, &right);
        if (R + right > band.end)
            break;
        expected.push_back(R + right);
    }
    std::vector<int> seen;
    for (int x : band.separators)
        if (x <= band.end)
            seen.push_back(x);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(seen, expected);
}

} // namespace

// The zoom list opens above its button with the current entry selected; its fifth entry (50 %, the
// id the first chart once had too) sets the zoom, which the program keeps at exit, and opens no
// chart.
TEST_F(TallionToolbarTest, AZoomEntryFromTheList) {
    const std::string tapZoom = [&] {
        TallionShot shot;
        if (!Shoot("zoomlayout", "", &shot))
            return std::string();
        const Box zoom = InkBox(shot, InkOf(kZoomList));
        return zoom.count
                   ? "tap " + std::to_string(zoom.CenterX()) + " " + std::to_string(zoom.CenterY()) + "\n"
                   : std::string();
    }();
    ASSERT_FALSE(tapZoom.empty());
    TallionShot open;
    ASSERT_TRUE(Shoot("zoomopen", tapZoom + "wait 500\n", &open));
    // The list's frame: the highest and lowest dark lines across the button's columns above it.
    const Box zoom = InkBox(open, InkOf(kZoomList));
    ASSERT_GT(zoom.count, 0);
    int top = -1, bottom = -1;
    for (int y : DarkRows(open, zoom.x0 - 8, zoom.x1 + 8, 25)) {
        // Lines across the whole sheet (its grid) are not the list's.
        const unsigned char* outside = open.At(zoom.x0 - 30, y);
        if (y >= zoom.y0 || outside[0] + outside[1] + outside[2] < 60)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
    }
    ASSERT_GT(bottom - top, 40) << "no open list above the button";
    const int pitch = (bottom - top) / 6; // the default list: 200, 150, 100, 75, 50, 25
    // 100 %, the third entry, is the selected one: filled dark, unlike the fourth.
    auto darkIn = [&](int entry) {
        return open.Count(zoom.x0 - 8, top + pitch * entry + 1, zoom.x1 + 8, top + pitch * (entry + 1),
                          [](const unsigned char* p) { return p[0] + p[1] + p[2] < 60; });
    };
    EXPECT_GT(darkIn(2), 3 * darkIn(3)) << "the third entry is not the selected one";
    const std::string tapFifth =
        "tap " + std::to_string(zoom.CenterX()) + " " + std::to_string(top + pitch * 4 + pitch / 2) + "\n";
    TallionShot chosen;
    ASSERT_TRUE(
        Shoot("zoomchosen", tapZoom + "wait 500\n" + tapFifth + "wait 500\ndump @/chosen.dump\n", &chosen));
    EXPECT_EQ(TallionDword(u"ZoomPercentage"), 50);
    std::string dump;
    ASSERT_TRUE(ReadHostFile(Path("chosen.dump"), dump));
    EXPECT_NE(dump.find("softkey 1 id=45253"), std::string::npos) << dump; // still the sheet's menu bar
    // At half the size the sheet shows more rows: more dark heading lines in the same height.
    const int before = int(DarkRows(open, 0, 20, 1).size()), after = int(DarkRows(chosen, 0, 20, 1).size());
    EXPECT_NE(before, after);
    // The columns lie where the view's geometry puts them at the old and at the new scale.
    TallionOpenedWorkbook book;
    ASSERT_TRUE(book.Open(u"\\My Documents\\blank.xlsx"));
    ExpectColumnEdges(open, book.document, 100);
    ExpectColumnEdges(chosen, book.document, 50);
}

namespace {

// How far the picture of b lies left of a's: the shift (0 to 80) under which the two agree on the
// most pixels of the chart's area, and how many disagree there.
std::pair<int, int> LeftShift(const TallionShot& a, const TallionShot& b, int y0, int y1) {
    int best = -1, fewest = 1 << 30;
    for (int dx = 0; dx <= 80; ++dx) {
        int differ = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x + dx < a.width; ++x)
                differ += std::memcmp(a.At(x + dx, y), b.At(x, y), 3) != 0;
        if (differ < fewest)
            fewest = differ, best = dx;
    }
    return {best, fewest};
}

} // namespace

// In chart mode the arrow keys drag the chart: held, the right arrow moves the picture left by 5,
// 10, 20, 40 and 40 pixels; after the key is let go the next press moves it by 5 again, and the
// left arrow moves it back. (WithThreeCharts.xls's first chart at 200 %, larger than the screen.)
TEST_F(TallionToolbarTest, ChartArrowsDragByAGrowingStep) {
    const std::string book = CopyCorpus("ole2/xls/WithThreeCharts.xls");
    if (book.empty())
        GTEST_SKIP() << "no corpus";
    const std::string toChart = MenuKeys({6, 1}) + MenuKeys({7, 0}) + "wait 500\n";
    ASSERT_EQ(Run("chartopen", "wait 1500\n" + toChart + "shot @/chart.png\nquit\n", {book}), 0);
    TallionShot chart;
    ASSERT_TRUE(chart.Read(Path("chart.png")));
    const Box zoom = InkBox(chart, InkOf(kZoomList));
    ASSERT_GT(zoom.count, 0);
    const std::string tapZoom =
        "tap " + std::to_string(zoom.CenterX()) + " " + std::to_string(zoom.CenterY()) + "\nwait 500\n";
    ASSERT_EQ(Run("chartlist", "wait 1500\n" + toChart + tapZoom + "shot @/list.png\nquit\n", {book}), 0);
    TallionShot list;
    ASSERT_TRUE(list.Read(Path("list.png")));
    // The list's frame above the button: 200 % is its first of six entries.
    int top = -1, bottom = -1;
    for (int y : DarkRows(list, zoom.x0 - 4, zoom.x1 + 20, 20))
        if (y < zoom.y0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GT(bottom - top, 40) << "no open list above the button";
    const std::string tap200 = "tap " + std::to_string(zoom.CenterX()) + " " +
                               std::to_string(top + (bottom - top) / 12) + "\nwait 500\n";
    std::string keys = "shot @/k0.png\n";
    for (int i = 1; i <= 5; ++i)
        keys += "keydown right\nwait 200\nshot @/k" + std::to_string(i) + ".png\n";
    keys += "keyup right\nkeydown right\nwait 200\nshot @/k6.png\nkeyup right\n"
            "key left\nwait 200\nshot @/k7.png\n";
    ASSERT_EQ(Run("chartkeys", "wait 1500\n" + toChart + tapZoom + tap200 + keys + "quit\n", {book}), 0)
        << Errors("chartkeys");
    std::vector<TallionShot> shots(8);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(shots[size_t(i)].Read(Path("k" + std::to_string(i) + ".png"))) << i;
    // The chart's area: below the task bar, above the toolbar.
    const int y0 = 30, y1 = zoom.y0 - 6;
    const int steps[] = {5, 10, 20, 40, 40, 5};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        const auto [shift, differ] = LeftShift(shots[size_t(i)], shots[size_t(i) + 1], y0, y1);
        EXPECT_EQ(shift, steps[i]);
        EXPECT_LT(differ, 200); // only what came into view on the right differs
    }
    // Left: the picture goes back to the right by 5.
    EXPECT_EQ(LeftShift(shots[7], shots[6], y0, y1).first, 5);
}

namespace {

constexpr int kGoToButton = 7, kUndoButton = 9, kRedoButton = 10, kSymbolList = 11, kControlList = 32,
              kPlusSymbol = 17;

std::string TapAt(const Box& box) {
    return "tap " + std::to_string(box.CenterX()) + " " + std::to_string(box.CenterY()) + "\nwait 500\n";
}

// The text of the dump's edit that shows the cell (or, while typing, the formula edit in front).
std::string ShownEntry(const std::string& path, bool typing) {
    for (const std::string& line : TallionLines(path))
        if (line.find("Edit id=0") != std::string::npos && line.find(" visible") != std::string::npos &&
            line.find(typing ? "style=0x50a01104" : "style=0x50801004") != std::string::npos)
            return TallionField({line}, "Edit", "text");
    return "?";
}

} // namespace

class TallionToolbarWalkTest : public TallionToolbarTest {
protected:
    void SetUp() override {
        TallionToolbarTest::SetUp();
        ForgetRun();
    }
    // Each run starts on the fixture as it is in the source tree, with nothing left to resume.
    void ForgetRun() {
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
    }
    bool ShootAgain(const std::string& name, const std::string& script, TallionShot* shot) {
        ForgetRun();
        return Shoot(name, script, shot);
    }
};

// Undo and redo from the toolbar's list: after an entry undo is enabled and redo not; undo takes
// the entry back and enables redo; redo puts it back.
TEST_F(TallionToolbarWalkTest, UndoAndRedoWalkTheEntry) {
    TallionShot layout;
    ASSERT_TRUE(ShootAgain("walklayout", "", &layout));
    const Box more = InkBox(layout, InkOf(kControlList));
    ASSERT_GT(more.count, 0);
    const std::string entry = "tap 132 89\ntext \"5\"\nkey enter\nwait 300\n";

    TallionShot edited;
    ASSERT_TRUE(ShootAgain("walkedited", entry + TapAt(more), &edited));
    const Box undo = InkBox(edited, InkOf(kUndoButton));
    EXPECT_GT(undo.count, 0) << "undo is not enabled after an entry";
    EXPECT_EQ(InkBox(edited, InkOf(kRedoButton)).count, 0) << "redo is enabled with nothing undone";
    ASSERT_GT(undo.count, 0);

    const Box goTo = InkBox(edited, InkOf(kGoToButton));
    ASSERT_GT(goTo.count, 0);
    const Box redo = RedoBelow(undo, goTo);

    TallionShot redone;
    ASSERT_TRUE(ShootAgain("walk",
                           entry + TapAt(more) + TapAt(undo) + "tap 132 89\nwait 300\ndump @/undone.dump\n" +
                               TapAt(more) + "shot @/undone.png\n" + TapAt(redo) +
                               "tap 132 89\nwait 300\ndump @/redone.dump\n",
                           &redone));
    EXPECT_EQ(ShownEntry(Path("undone.dump"), false), "\"\"") << Errors("walk");
    TallionShot undone;
    ASSERT_TRUE(undone.Read(Path("undone.png")));
    const Box enabled = InkBox(undone, InkOf(kRedoButton));
    EXPECT_GT(enabled.count, 0) << "redo is not enabled after an undo";
    EXPECT_NEAR(enabled.CenterY(), redo.CenterY(), 3);
    EXPECT_EQ(ShownEntry(Path("redone.dump"), false), "\"5\"");
}

// A symbol from the toolbar's symbol list is typed into the entry being made.
TEST_F(TallionToolbarWalkTest, ASymbolTypesIntoTheEntry) {
    TallionShot layout;
    ASSERT_TRUE(ShootAgain("symlayout", "", &layout));
    const Box more = InkBox(layout, InkOf(kControlList));
    ASSERT_GT(more.count, 0);
    const std::string typing = "tap 132 89\ntext \"1\"\nwait 300\n";
    TallionShot list;
    ASSERT_TRUE(ShootAgain("symlist", typing + TapAt(more), &list));
    const Box symbols = InkBox(list, InkOf(kSymbolList));
    ASSERT_GT(symbols.count, 0);
    TallionShot open;
    ASSERT_TRUE(ShootAgain("symopen", typing + TapAt(more) + TapAt(symbols), &open));
    const Box plus = InkBox(open, InkOf(kPlusSymbol));
    ASSERT_GT(plus.count, 0);
    TallionShot typed;
    ASSERT_TRUE(ShootAgain(
        "symtyped", typing + TapAt(more) + TapAt(symbols) + TapAt(plus) + "dump @/typed.dump\n", &typed));
    EXPECT_EQ(ShownEntry(Path("typed.dump"), true), "\"1+\"") << Errors("symtyped");
}

namespace {

// The chart list shows the new-chart button's picture, drawn in that button's ink.
constexpr int kChartsInk = 29;

// The box of the pixels that differ between two shots of the same screen, within x0..x1, y0..y1.
Box ChangedBox(const TallionShot& before, const TallionShot& after, int x0, int y0, int x1, int y1) {
    Box box;
    for (int y = std::max(0, y0); y < std::min({before.height, after.height, y1}); ++y)
        for (int x = std::max(0, x0); x < std::min({before.width, after.width, x1}); ++x)
            if (std::memcmp(before.At(x, y), after.At(x, y), 3) != 0) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
                ++box.count;
            }
    return box;
}

} // namespace

// The chart list of a workbook without charts (in the toolbar's overflow list at 240 wide) holds
// the new-chart item alone: it opens one entry high (the overflow list's seven entries give the
// height of one), and its one entry starts the chart wizard.
TEST_F(TallionToolbarWalkTest, AWorkbookWithoutChartsListsOnlyTheNewChartItem) {
    TallionShot layout;
    ASSERT_TRUE(ShootAgain("cllayout", "", &layout));
    const Box more = InkBox(layout, InkOf(kControlList));
    ASSERT_GT(more.count, 0);
    TallionShot overflow;
    ASSERT_TRUE(ShootAgain("cloverflow", TapAt(more), &overflow));
    const Box charts = InkBox(overflow, InkOf(kChartsInk));
    ASSERT_GT(charts.count, 0);
    // Below the formula bar (whose caret blinks) and above the toolbar.
    const int top = 45, bottom = more.y0 - 4;
    const Box overflowList = ChangedBox(layout, overflow, 0, top, layout.width, bottom);
    ASSERT_GT(overflowList.Height(), 7 * 10);
    const int entry = overflowList.Height() / 7;
    TallionShot open;
    ASSERT_TRUE(ShootAgain("clopen", TapAt(more) + "shot @/clbefore.png\n" + TapAt(charts), &open));
    TallionShot before;
    ASSERT_TRUE(before.Read(Path("clbefore.png")));
    // The chart list opens left of the overflow list.
    const Box chartList = ChangedBox(before, open, 0, top, overflowList.x0 - 1, bottom);
    ASSERT_GT(chartList.count, 0);
    // One entry: more than half an entry of the overflow list high, less than one and a half.
    EXPECT_GT(chartList.Height(), entry / 2);
    EXPECT_LT(chartList.Height(), entry * 3 / 2) << "more than one entry";
    // Its entry is the new chart: the wizard's first page comes up.
    TallionShot wizard;
    ASSERT_TRUE(ShootAgain(
        "clwizard", TapAt(more) + TapAt(charts) + TapAt(chartList) + "dump @/clwizard.dump\n", &wizard));
    std::string dump;
    ASSERT_TRUE(ReadHostFile(Path("clwizard.dump"), dump));
    EXPECT_NE(dump.find("Dialog text=\"Chart Type\""), std::string::npos) << dump;
}

// Undo and redo from the toolbar on copies of workbooks other programs wrote: two entries, both
// undone and one redone through the toolbar's list, then saved in place from the menu. The saved
// file holds the kept entry and not the undone one, and the file's own first column is as it was.
class TallionToolbarCorpusWalkTest : public TallionToolbarWalkTest,
                                     public ::testing::WithParamInterface<const char*> {
protected:
    // Runs the program on a fresh copy of the corpus workbook and reads the screenshot it ends with.
    bool ShootCorpus(const std::string& name, const std::string& script, TallionShot* shot) {
        ForgetRun();
        const std::string book = CopyCorpus(GetParam(), "walk" + Extension());
        if (book.empty())
            return false;
        EXPECT_EQ(Run(name, "wait 1500\n" + script + "shot @/" + name + ".png\nquit\n", {book}), 0)
            << Errors(name);
        return shot->Read(Path(name + ".png"));
    }
    std::string Extension() const {
        const std::string corpus = GetParam();
        return corpus.substr(corpus.rfind('.'));
    }
};

TEST_P(TallionToolbarCorpusWalkTest, UndoAndRedoWalkEntriesAndSaveInPlace) {
    const std::string source = CopyCorpus(GetParam());
    if (source.empty())
        GTEST_SKIP() << "no corpus";
    auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    const std::vector<std::string> before = TallionSavedColumn(wide(source), 0, 30);
    ASSERT_EQ(before.size(), 30u);
    EXPECT_FALSE(before[0].empty());

    TallionShot layout;
    ASSERT_TRUE(ShootCorpus("cwlayout", "", &layout));
    const Box more = InkBox(layout, InkOf(kControlList));
    ASSERT_GT(more.count, 0);
    const std::string entries = MenuKeys({6, 0}) + MenuKeys({1, 10}) +
                                "text \"H40\"\nkey softkey1\nwait 300\n"
                                "text \"77\"\nkey enter\ntext \"88\"\nkey enter\nwait 300\n";
    TallionShot edited;
    ASSERT_TRUE(ShootCorpus("cwedited", entries + TapAt(more), &edited));
    const Box undo = InkBox(edited, InkOf(kUndoButton)), goTo = InkBox(edited, InkOf(kGoToButton));
    ASSERT_GT(undo.count, 0) << "undo is not enabled after the entries";
    EXPECT_EQ(InkBox(edited, InkOf(kRedoButton)).count, 0) << "redo is enabled with nothing undone";
    ASSERT_GT(goTo.count, 0);
    const Box redo = RedoBelow(undo, goTo);

    TallionShot saved;
    ASSERT_TRUE(ShootCorpus("cwalk",
                            entries + TapAt(more) + TapAt(undo) + TapAt(more) + TapAt(undo) + TapAt(more) +
                                TapAt(redo) + MenuKeys({0, 2}) + "wait 800\n",
                            &saved));
    const std::u16string copy = wide("\\My Documents\\walk" + Extension());
    const std::vector<std::string> column = TallionSavedColumn(copy, 7, 41);
    ASSERT_EQ(column.size(), 41u) << Errors("cwalk");
    EXPECT_EQ(column[39], "77");
    EXPECT_EQ(column[40], "");
    EXPECT_EQ(TallionSavedColumn(copy, 0, 30), before);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TallionToolbarCorpusWalkTest,
                         ::testing::Values("ole2/xls/SampleSS.xls", "ooxml/xlsx/SampleSS.xlsx",
                                           "ole2/xls/merge_cells.xls"),
                         TallionCorpusParamName);
