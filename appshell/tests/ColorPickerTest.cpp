// The colour picker: 40 cells for a palette colour, 41 for any other, laid out
// in rows across the screen (larger on a high-resolution screen); the arrow
// keys stop at the edges; a tap inside a cell picks it and a tap between cells
// does not; the selected cell is framed in black; cancel keeps the colour.
#include "appshell/AppShellDevice.h"
#include "appshell/ColorPicker.h"
#include "appshell/tests/ShellDialogDriver.h"

#include "wince/Gdi.h"

namespace {

// Plays scripted user steps against the modal colour picker and compares what it shows and returns
// with a layout worked out here. Run queues the steps on a timer, blocks in ColorPickerRun until
// the dialog closes, and hands back the answer and the colour. Steps that need positions receive
// the live dialog window and ask Cells for its rectangles, so hit tests, screen pixels and pen
// taps rest on the same expectation. The language file and the owner window from SetUp must exist
// before Run is called.
class AppShellColorPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
    }
    // gtest calls this even when SetUp failed, so the owner may still be null. Messages left over
    // from the window are pumped before the language file is freed and the next test starts.
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    // The cell rectangles as the layout must place them in dialog's client area.
    static std::vector<RECT> Cells(HWND dialog, int count) {
        bool large = AppShellIsHighResolution();
        int w = large ? 68 : 34, h = large ? 40 : 20;
        RECT client;
        GetClientRect(dialog, &client);
        // Counts the columns that fit with their gaps: at a width of 240 and w = 34, six take 6 *
        // 38 = 228, while a seventh would need 266.
        int columns = 0;
        while (4 + (columns + 1) * (w + 4) - 4 <= client.right) ++columns;
        std::vector<RECT> cells;
        for (int i = 0; i < count; ++i) {
            // With six columns, cell 7 is in column 1 of row 1, so x = 4 + 38 = 42 and y = 4 + 24
            // = 28.
            int x = 4 + (i % columns) * (w + 4), y = 4 + (i / columns) * (h + 4);
            cells.push_back(RECT{x, y, x + w, y + h});
        }
        return cells;
    }
    struct Outcome {
        // -1 is neither of the picker's answers, 1 for accepted and 0 for cancelled.
        int accepted = -1;
        COLORREF color = 0;
    };
    // The timer has to run before ColorPickerRun, which does not return while the dialog is open.
    // ShellDriveDialog resets the shared run record, so the stalled flag read afterwards belongs
    // to this run alone.
    Outcome Run(COLORREF start, std::vector<ShellDialogStep> steps) {
        Outcome o;
        o.color = start;
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        o.accepted = ColorPickerRun(mui_, owner_, &o.color);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        return o;
    }
    // Built before SetUp and destroyed after TearDown, so the device outlasts the window and the
    // library.
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

// Must stay outside the palette: the tests take this colour to mean that the picker shows a 41st
// cell, index 40.
const COLORREF kPickerOther = RGB(0x12, 0x34, 0x56);

TEST_F(AppShellColorPickerTest, CellsAreLaidOutAndPaintedWithTheSelectionFramed) {
    for (COLORREF start : {kColorPickerPalette[0], kPickerOther}) {
        int count = start == kPickerOther ? 41 : 40;
        // Mismatches are collected inside the step and compared once after the run, so one failure
        // lists all the wrong cells.
        std::vector<std::string> problems;
        auto check = ShellDo([&](HWND d) {
            UpdateWindow(d);
            std::vector<RECT> cells = Cells(d, count);
            for (int i = 0; i < count; ++i) {
                const RECT& r = cells[static_cast<size_t>(i)];
                // Inside strictly: the cell; on its edge or just outside: nothing.
                if (ColorPickerHitTest((r.left + r.right) / 2, (r.top + r.bottom) / 2) != i)
                    problems.push_back("cell " + std::to_string(i) + " not at its place");
                if (ColorPickerHitTest(r.left, r.top + 2) != -1) problems.push_back("edge of " + std::to_string(i));
                // The frame is sampled one pixel left of the cell, in the gap, where an unselected
                // cell must leave the white background.
                POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, frame{r.left - 1, (r.top + r.bottom) / 2};
                ClientToScreen(d, &inside);
                ClientToScreen(d, &frame);
                COLORREF want = i < 40 ? kColorPickerPalette[i] : kPickerOther;
                ShellRgb fill = ShellScreenRgb(inside.x, inside.y);
                // The screen holds 565 colours, so a painted channel comes back rounded; ShellNear
                // allows a difference of 8.
                if (!ShellNear(fill, {GetRValue(want), GetGValue(want), GetBValue(want)}))
                    problems.push_back("cell " + std::to_string(i) + " painted " + ShellRgbText(fill));
                // The picker opens with the start colour selected: cell 0 for the first palette
                // colour, cell 40 for the extra one.
                bool selected = i == (count == 41 ? 40 : 0);
                ShellRgb edge = ShellScreenRgb(frame.x, frame.y);
                if (!ShellNear(edge, selected ? ShellRgb{0, 0, 0} : ShellRgb{255, 255, 255}))
                    problems.push_back("frame of " + std::to_string(i) + " is " + ShellRgbText(edge));
            }
            RECT last = cells.back();
            if (ColorPickerHitTest(last.right + 10, last.bottom + 10) != -1) problems.push_back("past the last cell");
        });
        Outcome o = Run(start, {check, ShellKey(VK_F1)});
        EXPECT_EQ(o.accepted, 1);
        EXPECT_EQ(o.color, start) << "accepting without a change keeps the colour";
        EXPECT_EQ(problems, std::vector<std::string>{}) << count << " cells";
    }
}

TEST_F(AppShellColorPickerTest, ArrowKeysStopAtTheEdges) {
    // Six cells a row at 240 pixels (three at a high resolution); the last row of 40 is short.
    int columns = 0;
    // Measures the row length on a live dialog by counting the cells whose top is that of the
    // first row, then cancels. The cases below are built from it, so they hold for either cell
    // size.
    Run(kColorPickerPalette[0], {ShellDo([&columns](HWND d) {
                                     std::vector<RECT> cells = Cells(d, 40);
                                     while (columns < 40 && cells[static_cast<size_t>(columns)].top == 4) ++columns;
                                 }),
                                 ShellKey(VK_F2)});
    ASSERT_GT(columns, 1);
    // With six columns this is (39 / 6) * 6 = 36, so the last row holds cells 36 to 39. Down from
    // 35 would lead to 41, which does not exist, and the selection has to stay.
    int lastRowStart = (39 / columns) * columns;
    struct Case {
        const char* what;
        int start;
        std::vector<UINT> keys;
        int selected; // 40: the extra colour
        bool extra = false;
    } cases[] = {
        {"left at the first cell", 0, {VK_LEFT}, 0},
        {"right at the last cell", 39, {VK_RIGHT, VK_RIGHT}, 39},
        {"up in the first row", 2, {VK_UP}, 2},
        {"down twice", 1, {VK_DOWN, VK_DOWN}, 1 + 2 * columns},
        {"down on the last row keeps it", lastRowStart, {VK_DOWN}, lastRowStart},
        {"down where the last row is short", lastRowStart - 1, {VK_DOWN}, lastRowStart - 1},
        {"right wraps to the next row", columns - 1, {VK_RIGHT}, columns},
        {"up and left", columns + 1, {VK_UP, VK_LEFT}, 0},
        {"to the extra colour", 39, {VK_RIGHT}, 40, true},
        {"from the extra colour up", 40, {VK_UP}, 40 - columns, true},
    };
    for (const Case& c : cases) {
        COLORREF start = c.start == 40 ? kPickerOther : kColorPickerPalette[c.start];
        std::vector<ShellDialogStep> steps;
        if (c.extra && c.start != 40) {
            // The extra colour shows when the picker opens on it: start there, go to the wanted cell first.
            start = kPickerOther;
            // One step left from cell 40 reaches cell 39, so this branch only serves a case that
            // starts at 39. The message is sent, not posted, so the selection has moved before the
            // next step runs.
            steps.push_back(ShellDo([](HWND d) { SendMessageW(d, WM_KEYDOWN, VK_LEFT, 0); }));
        }
        for (UINT k : c.keys) steps.push_back(ShellKey(k));
        steps.push_back(ShellKey(VK_F1));
        Outcome o = Run(start, std::move(steps));
        EXPECT_EQ(o.accepted, 1) << c.what;
        COLORREF want = c.selected == 40 ? kPickerOther : kColorPickerPalette[c.selected];
        EXPECT_EQ(o.color, want) << c.what;
    }
}

TEST_F(AppShellColorPickerTest, TapsPickACellAndCancelKeepsTheColour) {
    auto tap = [](int index, bool between) {
        return ShellDo([index, between](HWND d) {
            // A cell's place depends on its index and not on the count, so 40 rectangles also
            // serve the run that shows 41 cells.
            RECT r = Cells(d, 40)[static_cast<size_t>(index)];
            // The gap is 4 pixels wide, so right + 2 lies in its middle: with six columns cell 3
            // ends at 152, the tap lands at 154 and cell 4 begins at 156.
            POINT p = between ? POINT{r.right + 2, (r.top + r.bottom) / 2} : POINT{r.left + 3, r.top + 3};
            ClientToScreen(d, &p);
            WinceInputPen(WincePenDown, p.x, p.y);
            WinceInputPen(WincePenUp, p.x, p.y);
        });
    };
    Outcome o = Run(kColorPickerPalette[0], {tap(17, false), ShellKey(VK_F1)});
    EXPECT_EQ(o.accepted, 1);
    EXPECT_EQ(o.color, kColorPickerPalette[17]);
    // The first tap moves the selection to 17 without closing the dialog; the tap in the gap must
    // leave it there for the Return key to accept.
    o = Run(kColorPickerPalette[0], {tap(17, false), tap(3, true), ShellKey(VK_RETURN)});
    EXPECT_EQ(o.color, kColorPickerPalette[17]) << "a tap between cells picks nothing";
    // The tap has already moved the selection, so this shows that the caller's colour is written
    // only on acceptance.
    o = Run(kColorPickerPalette[5], {tap(17, false), ShellKey(VK_F2)});
    EXPECT_EQ(o.accepted, 0);
    EXPECT_EQ(o.color, kColorPickerPalette[5]);
    o = Run(kPickerOther, {tap(9, false), ShellDo([](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); })});
    EXPECT_EQ(o.accepted, 0);
    EXPECT_EQ(o.color, kPickerOther);
}

} // namespace
