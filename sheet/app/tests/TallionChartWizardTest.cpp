// The chart wizard in the running program, on a small table (chart_data.xlsx: headings in row 1
// and column A, 3 rows by 4 columns, a hidden second sheet).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/app/tests/TallionTestSupport.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace tallion_chart_wizard_test {

namespace {

constexpr int kInsert = 3, kChart = 4, kTools = 5, kShift = 5;


class TallionChartWizardTest : public TallionProcessTest {
protected:
    // Each entry of the type list finished from the first page on the fixture's table, against
    // the committed table.
    void EveryGalleryEntry(const char* fixture);
    // The next start opens the workbook it is given: no killed run's workbook to reopen, no
    // journal to replay.
    void ForgetWorkbook() {
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
        std::remove(DataFile("Tallion_journal").c_str());
    }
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

namespace {

// The lines of the program's journal (UTF-16) that begin with the keyword, without it, in order.
std::vector<std::string> JournalLines(const std::string& path, const std::string& keyword) {
    std::string bytes, text;
    if (!ReadHostFile(path, bytes))
        return {};
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i + 1] ? '?' : bytes[i];
    std::vector<std::string> lines;
    for (size_t at = 0; (at = text.find(keyword, at)) != std::string::npos;) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at + keyword.size(), end == std::string::npos ? end : end - at - keyword.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        lines.push_back(line);
        at = end == std::string::npos ? text.size() : end;
    }
    return lines;
}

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
// value is one of the table's numbers, the legend lists the series with their names (the table's
// headings are left out of the data) and a tap on the category axis lists the categories.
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
    // The category axis: the lowest long dark line of the chart; its labels lie just below it.
    int axisY = -1, axisLeft = 0, axisRight = 0;
    for (int py = 262; py > 30 && axisY < 0; --py) {
        int left = -1, right = -1;
        for (int px = 0; px < shot.width; ++px)
            if (TallionDark(shot.At(px, py))) {
                if (left < 0)
                    left = px;
                right = px;
            }
        if (left >= 0 && shot.Count(left, py, right + 1, py + 1, TallionDark) > 120)
            axisY = py, axisLeft = left, axisRight = right;
    }
    ASSERT_GT(axisY, 0) << "no category axis in the picture";
    const std::string tapAxis =
        "tap " + std::to_string((axisLeft + axisRight) / 2) + " " + std::to_string(axisY + 12) + "\n";
    constexpr int kLegend = 3;
    RunUntil("tapped",
             make + "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\ndump @/item.dump\n" +
                 "key softkey1\nwait 300\n" + MenuKeys({kLegend}) +
                 "dump @/legend.dump\nkey softkey1\nwait 300\n" + "dump @/closed.dump\n" + tapAxis +
                 "wait 300\ndump @/categories.dump\n",
             {book}, "categories.dump");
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
    // A tap on the category axis lists the two categories, one line each.
    EXPECT_EQ(Statics(Lines("categories.dump"), "Categories").size(), 2u) << Dump("categories.dump");
    for (const char* line : {"text=\"1: \\\"1\\\"\"", "text=\"2: \\\"2\\\"\""})
        EXPECT_NE(Dump("categories.dump").find(line), std::string::npos) << line;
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
        ForgetWorkbook();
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
// on the chart's type; a new type and title, finished, are what it shows next time (on the type
// and titles pages); a changed type then cancelled leaves the chart and the journal as they were.
TEST_F(TallionChartWizardTest, ChangingAChartOfTheCorpus) {
    constexpr int kSheets = 6, kCharts = 7, kChangeChart = 2, kCancel = 2;
    for (const char* corpus : {"ole2/xls/WithThreeCharts.xls", "ooxml/xlsx/WithThreeCharts.xlsx"}) {
        SCOPED_TRACE(corpus);
        const std::string book = CopyCorpus(corpus);
        if (book.empty())
            GTEST_SKIP() << "no corpus";
        // A fresh start on this workbook: the killed run before would otherwise be reopened.
        ForgetWorkbook();
        const std::string n = std::string(corpus).substr(std::string(corpus).rfind('.') + 1);
        const std::string change = MenuKeys({kChangeChart});
        RunUntil(n,
                 "wait 1500\n" + MenuKeys({kSheets, 1}) + MenuKeys({kCharts, 0}) + "wait 300\n" + change +
                     "dump @/" + n + "_before.dump\nkey down\nwait 100\ndump @/" + n +
                     "_chosen.dump\nkey softkey1\nwait 200\nkey softkey1\nwait 200\n"
                     "text \"Edited\"\nkey softkey1\nwait 800\n" +
                     change + "dump @/" + n + "_after.dump\nkey down\nwait 100\n" + MenuKeys({kCancel}) +
                     "wait 500\n" + change + "dump @/" + n + "_cancelled.dump\n" +
                     "key softkey1\nwait 200\nkey softkey1\nwait 200\ndump @/" + n + "_titles.dump\n",
                 {book}, n + "_titles.dump");
        const std::string before = Field(n + "_before.dump", "ListBox id=1749", "sel");
        ASSERT_FALSE(before.empty()) << Dump(n + "_before.dump");
        const std::string chosen = Field(n + "_chosen.dump", "ListBox id=1749", "sel");
        EXPECT_EQ(atoi(chosen.c_str()), atoi(before.c_str()) + 1) << Dump(n + "_chosen.dump");
        EXPECT_EQ(Field(n + "_after.dump", "ListBox id=1749", "sel"), chosen) << Dump(n + "_after.dump");
        EXPECT_EQ(Field(n + "_cancelled.dump", "ListBox id=1749", "sel"), chosen);
        // The title typed in the finished edit is the chart's title now.
        EXPECT_EQ(Field(n + "_titles.dump", "Edit id=1653", "text"), "\"Edited\"") << Dump(n + "_titles.dump");
        // Only the finished edit is journalled; the cancelled one left the journal as it was.
        const std::vector<std::string> edits = JournalLines(DataFile("Tallion_journal"), "edit_chart ");
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_NE(edits[0].find("chart_title \"Edited\""), std::string::npos) << edits[0];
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


// Every entry of the type list, finished from the first page on A1:C4 of the same table in an
// .xlsx and an .xls workbook (headings in B1:C1 and A2:A4 beside an empty A1): the list shows
// the entry's name, and the controller journals the chart of the committed table (gallery entry,
// data range without the headings, the default title, empty axis titles, series in columns and
// their default names; an entry with x values first keeps the whole range). The in-memory
// workbook's two stock entries need three and four series: with the table's two they are refused
// with a message, where the .xls makes them.
void TallionChartWizardTest::EveryGalleryEntry(const char* fixture) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/wizard_gallery.tsv", table));
    const std::string n = std::string(fixture).substr(8);
    std::vector<std::string> names, wanted;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        ASSERT_EQ(f.size(), 4u) << line;
        ASSERT_EQ(f[0], std::to_string(names.size()));
        names.push_back(f[1]);
        wanted.push_back(n == "xls" ? f[3] : f[2]);
    }
    ASSERT_EQ(names.size(), 19u);
    constexpr int kSheets = 0;
    std::string script = "wait 1500\n" + MenuKeys({kTools, kShift}) +
                         "key right\nkey right\nkey down\nkey down\nkey down\nwait 200\n" +
                         MenuKeys({kTools, kShift});
    for (size_t i = 0; i < names.size(); ++i) {
        script += MenuKeys({kInsert, kChart}) + "key up\nkey up\n";
        for (size_t k = 0; k < i; ++k)
            script += "key down\n";
        script += "wait 100\n";
        if (i == 0)
            script += "dump @/" + n + "_list.dump\n";
        script += MenuKeys({1}) + "wait 300\n";
        if (wanted[i] == "refused")
            script += "dump @/" + n + "_refused" + std::to_string(i) + ".dump\nkey enter\nwait 200\n";
        else
            script += MenuKeys({kSheets, 0}) + "wait 200\n";
    }
    script += "dump @/" + n + "_end.dump\n";
    ForgetWorkbook();
    const std::string book = CopyFixture(fixture);
    ASSERT_FALSE(book.empty());
    RunUntil(n, script, {book}, n + "_end.dump");
    EXPECT_EQ(Items(n + "_list.dump", "ListBox id=1749"), names) << Dump(n + "_list.dump");
    const std::vector<std::string> charts = JournalLines(DataFile("Tallion_journal"), "insert_chart ");
    std::string got;
    for (const std::string& c : charts)
        got += c + "\n";
    std::vector<std::string> made;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] != "refused") {
            made.push_back(wanted[i]);
            continue;
        }
        // Too few series for the stock entry: a message, and the wizard's chart is not made.
        const std::string refused = n + "_refused" + std::to_string(i) + ".dump";
        EXPECT_NE(Dump(refused).find("Dialog text=\"Tessary\""), std::string::npos) << Dump(refused);
    }
    EXPECT_EQ(charts, made) << got;
}

TEST_F(TallionChartWizardTest, EveryGalleryEntryGivesTheControllerItsChartInMemory) {
    EveryGalleryEntry("gallery.xlsx");
}

TEST_F(TallionChartWizardTest, EveryGalleryEntryGivesTheControllerItsChartInAnXls) {
    EveryGalleryEntry("gallery.xls");
}

namespace {

// The bars of each strongly coloured fill in the picture's band [top, bottom): connected runs of
// one colour of 20 pixels or more, counted per colour.
std::map<uint32_t, int> BarsByColour(const TallionShot& shot, int top, int bottom) {
    std::map<uint32_t, int> bars;
    std::vector<char> seen(size_t(shot.width) * shot.height, 0);
    auto colourAt = [&](int x, int y) {
        const unsigned char* p = shot.At(x, y);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    auto strong = [&](int x, int y) {
        const unsigned char* p = shot.At(x, y);
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
    };
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (seen[size_t(y) * shot.width + x] || !strong(x, y))
                continue;
            const uint32_t colour = colourAt(x, y);
            int size = 0;
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[size_t(y) * shot.width + x] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++size;
                const int next[4][2] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[0] >= shot.width || n[1] < top || n[1] >= bottom)
                        continue;
                    char& mark = seen[size_t(n[1]) * shot.width + n[0]];
                    if (!mark && colourAt(n[0], n[1]) == colour) {
                        mark = 1;
                        stack.push_back({n[0], n[1]});
                    }
                }
            }
            if (size >= 20)
                ++bars[colour];
        }
    return bars;
}

} // namespace

// After Finish the chart sheet shows in chart mode, with the chart toolbar, as many bars in each
// series' colour as LibreOffice's PDF of the same chart saved by the program holds per series
// (wizard_saved.xlsx and its counts in the committed report of make_workflow_libreoffice.py).
TEST_F(TallionChartWizardTest, TheFinishedChartHasTheBarsLibreOfficeDraws) {
    std::vector<int> office;
    for (const std::string& line :
         TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/workflow_libreoffice.tsv")) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 4 && f[0] == "wizard" && f[2] == "bars") {
            std::istringstream counts(f[3]);
            for (std::string n; std::getline(counts, n, ',');)
                office.push_back(atoi(n.c_str()));
        }
    }
    ASSERT_EQ(office.size(), 3u) << "three series in the report";
    const std::string book = CopyFixture("chart_data.xlsx", "bars.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("bars",
             "wait 1500\n" + SelectTable() + MenuKeys({kInsert, kChart}) +
                 "key softkey1\nwait 300\nkey softkey1\nwait 300\nkey softkey1\nwait 800\n"
                 "shot @/bars.png\ndump @/bars.dump\n",
             {book}, "bars.dump");
    EXPECT_NE(Dump("bars.dump").find("id=40005 \"Done\""), std::string::npos) << Dump("bars.dump");
    TallionShot shot;
    ASSERT_TRUE(shot.Read(Path("bars.png")));
    // The chart toolbar below the chart: its buttons' pictures on the band's plain background.
    const unsigned char* band = shot.At(200, 280);
    const int drawn = shot.Count(0, 268, 60, 292, [&](const unsigned char* p) {
        return std::abs(p[0] - band[0]) + std::abs(p[1] - band[1]) + std::abs(p[2] - band[2]) > 60;
    });
    EXPECT_GT(drawn, 50);
    std::vector<int> ours;
    for (const auto& [colour, n] : BarsByColour(shot, 30, 262))
        ours.push_back(n);
    std::sort(ours.begin(), ours.end());
    std::sort(office.begin(), office.end());
    EXPECT_EQ(ours, office);
}

}  // namespace tallion_chart_wizard_test
