// The chart wizard in the running program, on a small table (chart_data.xlsx: headings in row 1
// and column A, 3 rows by 4 columns, a hidden second sheet).
#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sheet/app/tests/TallionTestSupport.h"

namespace {

constexpr int kInsert = 3, kChart = 4, kTools = 5, kShift = 5;


class TallionChartWizardTest : public TallionProcessTest {
protected:
    // The items of the list box or combo box whose dump line holds `control`.
    std::vector<std::string> Items(const std::string& dump, const std::string& control) {
        std::vector<std::string> items;
        bool in = false;
        for (const std::string& line : Lines(dump)) {
            if (line.find(control) != std::string::npos) {
                in = true;
                continue;
            }
            if (!in)
                continue;
            const size_t at = line.find("item ");
            if (at == std::string::npos || line.find('"') == std::string::npos)
                break;
            const size_t open = line.find('"'), close = line.rfind('"');
            items.push_back(line.substr(open + 1, close - open - 1));
        }
        return items;
    }
    // Selects A1:D3 with the Shift mode from A1.
    static std::string SelectTable() {
        return MenuKeys({kTools, kShift}) +
               "key right\nkey right\nkey right\nkey down\nkey down\nwait 200\n" + MenuKeys({kTools, kShift});
    }
};

} // namespace

// Insert > Chart on A1:D3: the type page on Column with Back greyed and the range, the series page
// with four series in columns, the titles page, then Finish makes a chart sheet shown in chart mode
// and leaves Undo greyed.
TEST_F(TallionChartWizardTest, ThePagesInTurnMakeTheChart) {
    const std::string book = CopyFixture("chart_data.xlsx", "wizard.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("wizard",
             "wait 1500\n" + SelectTable() + MenuKeys({kInsert, kChart}) + "dump @/type.dump\n" +
                 "key softkey2\nwait 200\ndump @/typemenu.dump\nkey softkey2\nwait 200\n" +
                 "key softkey1\nwait 300\ndump @/series.dump\nkey softkey1\nwait 300\ndump @/titles.dump\n" +
                 "key softkey1\nwait 800\ndump @/after.dump\n" + MenuKeys({0, 0}) +
                 "key softkey2\nwait 300\ndump @/datamenu.dump\n",
             {book}, "datamenu.dump");
    EXPECT_EQ(Field("type.dump", "ListBox id=1749", "sel"), "2") << Dump("type.dump");
    EXPECT_EQ(Field("type.dump", "ListBox id=1749", "count"), "19");
    EXPECT_NE(Field("type.dump", "Button id=1656", "text").find("Data!"), std::string::npos);
    // The type's preview picture (60 x 60 on this screen) sizes its label.
    const std::vector<int> preview = TallionRect(Field("type.dump", "Static id=1658", "rect"));
    ASSERT_EQ(preview.size(), 4u) << Dump("type.dump");
    EXPECT_EQ(preview[2] - preview[0], 60);
    EXPECT_EQ(preview[3] - preview[1], 60);
    EXPECT_NE(Dump("typemenu.dump").find("item 45136 \"Back\" grayed"), std::string::npos)
        << Dump("typemenu.dump");
    EXPECT_EQ(Field("series.dump", "ComboBox id=1661", "sel"), "1") << Dump("series.dump");
    EXPECT_EQ(Items("series.dump", "ListBox id=1749"),
              (std::vector<std::string>{"Series 1", "Series 2", "Series 3", "Series 4"}));
    EXPECT_EQ(Field("series.dump", "Edit id=1663", "text"), "\"Series 1\"");
    EXPECT_NE(Dump("titles.dump").find("Edit id=1653"), std::string::npos) << Dump("titles.dump");
    // The chart sheet in chart mode: its own menu bar with Done.
    EXPECT_NE(Dump("after.dump").find("id=40005 \"Done\""), std::string::npos) << Dump("after.dump");
    // Back on the data sheet the workbook has changed, but the new chart cannot be undone: Undo is
    // greyed.
    EXPECT_NE(Dump("datamenu.dump").find("item 57643 \"Undo\" grayed"), std::string::npos) << Dump("datamenu.dump");
}

namespace {

// A pixel of a strongly coloured run in the picture's chart area: a bar, not grey text or lines.
bool FindBar(const TallionShot& shot, int top, int bottom, int* x, int* y) {
    for (int py = top; py < bottom; ++py)
        for (int px = 0; px + 3 < shot.width; ++px) {
            auto coloured = [&](int cx) {
                const unsigned char* p = shot.At(cx, py);
                const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
                return hi - lo > 60;
            };
            if (coloured(px) && coloured(px + 1) && coloured(px + 2) && coloured(px + 3)) {
                *x = px + 1, *y = py;
                return true;
            }
        }
    return false;
}

std::vector<std::string> Statics(const std::vector<std::string>& dump, const std::string& dialog) {
    std::vector<std::string> texts;
    bool in = false;
    for (const std::string& line : dump) {
        if (line.find("Dialog text=\"" + dialog + "\"") != std::string::npos) {
            in = true;
            continue;
        }
        if (!in)
            continue;
        if (line.rfind("  ", 0) != 0)
            break;
        if (line.find("Static id=") != std::string::npos)
            texts.push_back(TallionField({line}, "Static", "text"));
    }
    return texts;
}

} // namespace

// After Finish the chart shows with coloured bars; a tap on one opens the item information, whose
// value is one of the table's numbers, and the legend lists the series with their names (the table's
// headings are left out of the data).
TEST_F(TallionChartWizardTest, ATapOnABarAndTheLegend) {
    const std::string book = CopyFixture("chart_data.xlsx", "tap.xlsx");
    ASSERT_FALSE(book.empty());
    const std::string make = "wait 1500\n" + SelectTable() + MenuKeys({kInsert, kChart}) +
                             "key softkey1\nwait 300\nkey softkey1\nwait 300\nkey softkey1\nwait 800\n";
    RunUntil("shown", make + "shot @/chart.png\ndump @/chart.dump\n", {book}, "chart.dump");
    TallionShot shot;
    ASSERT_TRUE(shot.Read(Path("chart.png")));
    int x = 0, y = 0;
    ASSERT_TRUE(FindBar(shot, 30, 260, &x, &y)) << "no bar in the picture";
    constexpr int kLegend = 3;
    RunUntil("tapped",
             make + "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\ndump @/item.dump\n" +
                 "key softkey1\nwait 300\n" + MenuKeys({kLegend}) +
                 "dump @/legend.dump\nkey softkey1\nwait 300\n" + "dump @/closed.dump\n",
             {book}, "closed.dump");
    // The lines by their labels: the tapped series, its category and its value, which is the cell
    // of that series' column in the category's row. (Beside the empty A1, the headings B1:D1 and the
    // months A2:A3 are left out of the data: Series 1-3 are columns B-D, categories 1-2 rows 2-3.)
    std::map<std::string, std::string> item;
    for (const std::string& text : Statics(Lines("item.dump"), "Chart Item")) {
        const size_t colon = text.find(": ");
        if (colon != std::string::npos)
            item[text.substr(1, colon - 1)] = text.substr(colon + 2, text.size() - colon - 3);
    }
    ASSERT_EQ(item.size(), 3u) << Dump("item.dump");
    const std::map<std::string, std::map<std::string, std::string>> cells{
        {"Series 1", {{"1", "10"}, {"2", "15"}}},
        {"Series 2", {{"1", "20"}, {"2", "25"}}},
        {"Series 3", {{"1", "30"}, {"2", "35"}}}};
    ASSERT_TRUE(cells.count(item["Series"])) << item["Series"];
    ASSERT_TRUE(cells.at(item["Series"]).count(item["Category"])) << item["Category"];
    EXPECT_EQ(item["Value"], cells.at(item["Series"]).at(item["Category"])) << Dump("item.dump");
    const std::vector<std::string> legend = Statics(Lines("legend.dump"), "Legend");
    EXPECT_EQ(std::set<std::string>(legend.begin(), legend.end()),
              (std::set<std::string>{"\"Series 1\"", "\"Series 2\"", "\"Series 3\""}))
        << Dump("legend.dump");
    EXPECT_EQ(Dump("closed.dump").find("Dialog text=\"Legend\""), std::string::npos);
}

// The run script's sample, made at build time: the budget opens on A3 ("Rent") with the headings
// and the first cells drawn; the .xls twin opens on its title A1, not scrolled.
TEST_F(TallionChartWizardTest, TheBuildsSampleWorkbooksOpen) {
    struct Case {
        const char* file;
        const char* cell;
        const char* text;
    } cases[] = {{"sample.xlsx", "\"A3\"", "\"Rent\""},
                 {"sample.xls", "\"A1\"", "\"Household Budget 2026\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes;
        if (!ReadHostFile(BinaryDir() + "/samples/" + c.file, bytes)) {
            ADD_FAILURE() << "the build made no " << c.file;
            continue;
        }
        WriteHostFile(device_.Root() + "/My Documents/" + c.file, bytes);
        const std::string name = std::string(c.file).substr(std::string(c.file).find('.') + 1);
        RunUntil(name, "wait 1500\nshot @/" + name + ".png\ndump @/" + name + ".dump\n",
                 {std::string("\\My Documents\\") + c.file}, name + ".dump");
        EXPECT_EQ(Field(name + ".dump", "TALLIONNAMEBOX", "text"), c.cell);
        std::string cellText;
        for (const std::string& line : Lines(name + ".dump"))
            if (line.find("Edit id=0") != std::string::npos &&
                line.find("style=0x50801004") != std::string::npos)
                cellText = TallionField({line}, "Edit", "text");
        EXPECT_EQ(cellText, c.text);
        // Not scrolled: the .xls opens on its merged title A1:G1, wider than the screen, and still
        // shows column A (the horizontal bar's position, the last figure of scroll=, is 0).
        std::string horizontal;
        for (const std::string& line : Lines(name + ".dump"))
            if (line.find("ScrollBar") != std::string::npos && line.find("style=0x50000000") != std::string::npos)
                horizontal = TallionField({line}, "ScrollBar", "scroll");
        ASSERT_FALSE(horizontal.empty()) << Dump(name + ".dump");
        EXPECT_EQ(horizontal.substr(horizontal.rfind(',') + 1), "0") << horizontal;
        TallionShot shot;
        ASSERT_TRUE(shot.Read(Path(name + ".png")));
        // Text in the cell area below the column headings.
        EXPECT_GT(shot.Count(30, 60, 230, 200, TallionDark), 200);
    }
}

// Change Chart on the first embedded chart of WithThreeCharts (.xls and .xlsx): the wizard opens
// on the chart's type; a new type and title, finished, are what it shows next time; a changed type
// then cancelled leaves the chart as it was.
TEST_F(TallionChartWizardTest, ChangingAChartOfTheCorpus) {
    constexpr int kSheets = 6, kCharts = 7, kChangeChart = 2, kCancel = 2;
    for (const char* corpus : {"ole2/xls/WithThreeCharts.xls", "ooxml/xlsx/WithThreeCharts.xlsx"}) {
        SCOPED_TRACE(corpus);
        const std::string book = CopyCorpus(corpus);
        if (book.empty())
            GTEST_SKIP() << "no corpus";
        const std::string n = std::string(corpus).substr(std::string(corpus).rfind('.') + 1);
        const std::string change = MenuKeys({kChangeChart});
        RunUntil(n,
                 "wait 1500\n" + MenuKeys({kSheets, 1}) + MenuKeys({kCharts, 0}) + "wait 300\n" + change +
                     "dump @/" + n + "_before.dump\nkey down\nwait 100\ndump @/" + n +
                     "_chosen.dump\nkey softkey1\nwait 200\nkey softkey1\nwait 200\n"
                     "text \"Edited\"\nkey softkey1\nwait 800\n" +
                     change + "dump @/" + n + "_after.dump\nkey down\nwait 100\n" + MenuKeys({kCancel}) +
                     "wait 500\n" + change + "dump @/" + n + "_cancelled.dump\n",
                 {book}, n + "_cancelled.dump");
        const std::string before = Field(n + "_before.dump", "ListBox id=1749", "sel");
        ASSERT_FALSE(before.empty()) << Dump(n + "_before.dump");
        const std::string chosen = Field(n + "_chosen.dump", "ListBox id=1749", "sel");
        EXPECT_EQ(atoi(chosen.c_str()), atoi(before.c_str()) + 1) << Dump(n + "_chosen.dump");
        EXPECT_EQ(Field(n + "_after.dump", "ListBox id=1749", "sel"), chosen) << Dump(n + "_after.dump");
        EXPECT_EQ(Field(n + "_cancelled.dump", "ListBox id=1749", "sel"), chosen);
    }
}

// The data-range dialog from the type page's range button: only visible worksheets are offered
// (the fixture's hidden sheet is not); a range typed into one field shows 623 and a second cell
// left of the first 622, and the dialog stays until Cancel.
TEST_F(TallionChartWizardTest, TheDataRangeDialog) {
    const std::string book = CopyFixture("chart_data.xlsx", "range.xlsx");
    ASSERT_FALSE(book.empty());
    const std::string open = "wait 1500\n" + SelectTable() + MenuKeys({kInsert, kChart});
    RunUntil("where", open + "dump @/type.dump\n", {book}, "type.dump");
    const std::vector<int> button = TallionRect(Field("type.dump", "Button id=1656", "rect"));
    ASSERT_EQ(button.size(), 4u) << Dump("type.dump");
    // Control rectangles in the dump are in the dialog's client area: below the 26-pixel title band,
    // the dialog's border and its 26-pixel caption.
    constexpr int kClientLeft = 1, kClientTop = 26 + 1 + 26;
    const std::string tap = "tap " + std::to_string(kClientLeft + (button[0] + button[2]) / 2) + " " +
                            std::to_string(kClientTop + (button[1] + button[3]) / 2) + "\nwait 300\n";
    RunUntil("range", open + tap + "dump @/range.dump\n", {book}, "range.dump");
    std::vector<std::string> sheets;
    bool in = false;
    for (const std::string& line : Lines("range.dump")) {
        if (line.find("Dialog text=\"Data Range\"") != std::string::npos)
            in = true;
        if (in && line.find("ListBox id=1749") != std::string::npos) {
            sheets = Items("range.dump", line.substr(line.find("ListBox"), 40));
            break;
        }
    }
    EXPECT_EQ(sheets, std::vector<std::string>{"Data"}) << Dump("range.dump");
    EXPECT_EQ(Field("range.dump", "Edit id=1681", "text"), "\"A1\"");
    EXPECT_EQ(Field("range.dump", "Edit id=1680", "text"), "\"D3\"");
    const std::vector<int> first = TallionRect(Field("range.dump", "Edit id=1681", "rect"));
    const std::vector<int> second = TallionRect(Field("range.dump", "Edit id=1680", "rect"));
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    auto tapOn = [&](const std::vector<int>& r) {
        return "tap " + std::to_string(kClientLeft + (r[0] + r[2]) / 2) + " " +
               std::to_string(kClientTop + (r[1] + r[3]) / 2) + "\n";
    };
    const std::string clear = "key end\nkey backspace\nkey backspace\nkey backspace\nkey backspace\n";
    RunUntil(
        "messages",
        open + tap + tapOn(second) + clear + "text \"B2:C3\"\nkey softkey1\nwait 300\ndump @/m623.dump\n" +
            "key enter\nwait 200\n" + tapOn(second) + clear + "text \"A1\"\n" + tapOn(first) + clear +
            "text \"B2\"\nkey softkey1\nwait 300\ndump @/m622.dump\nkey enter\nwait 200\ndump @/stays.dump\n",
        {book}, "stays.dump");
    EXPECT_NE(Dump("m623.dump").find("Type one cell, such as B12, in each box."), std::string::npos)
        << Dump("m623.dump");
    EXPECT_NE(Dump("m622.dump").find("The second cell must not be above or left of the first."),
              std::string::npos)
        << Dump("m622.dump");
    EXPECT_NE(Dump("stays.dump").find("Dialog text=\"Data Range\""), std::string::npos);
}
