// The chart wizard in the running program, on a small table (chart_data.xlsx: headings in row 1
// and column A, 3 rows by 4 columns, a hidden second sheet).
#include <csignal>
#include <string>
#include <vector>

#include "sheet/app/tests/TallionTestSupport.h"

namespace {

constexpr int kInsert = 3, kChart = 4, kTools = 5, kShift = 5;

std::string MenuKeys(std::initializer_list<int> path) {
    std::string keys = "key softkey2\nwait 200\n";
    size_t level = 0;
    for (int position : path) {
        for (int i = 0; i < position; ++i)
            keys += "key down\n";
        keys += ++level < path.size() ? "key right\nwait 100\n" : "key enter\nwait 300\n";
    }
    return keys;
}

class TallionChartWizardTest : public TallionProcessTest {
protected:
    std::string CopyFixture(const std::string& name, const std::string& as) {
        std::string bytes;
        if (!ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/" + name, bytes))
            return "";
        WriteHostFile(device_.Root() + "/My Documents/" + as, bytes);
        return "\\My Documents\\" + as;
    }
    std::vector<std::string> Lines(const std::string& dump) { return TallionLines(Path(dump)); }
    std::string Dump(const std::string& dump) {
        std::string text;
        ReadHostFile(Path(dump), text);
        return text;
    }
    std::string Field(const std::string& dump, const std::string& control, const std::string& key) {
        return TallionField(Lines(dump), control, key);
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
    void RunUntil(const std::string& name, const std::string& script, const std::vector<std::string>& args,
                  const std::string& lastDump) {
        const pid_t pid = Start(name, script + "stay\n", args);
        EXPECT_TRUE(WaitForTallionFile(Path(lastDump), 150000)) << Errors(name);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Selects A1:D3 with the Shift mode from A1.
    static std::string SelectTable() {
        return MenuKeys({kTools, kShift}) +
               "key right\nkey right\nkey right\nkey down\nkey down\nwait 200\n" + MenuKeys({kTools, kShift});
    }
};

} // namespace

// Insert > Chart on A1:D3: the type page on Column with Back greyed and the range, the series page
// with four series in columns, the titles page, then Finish makes a chart sheet shown in chart mode.
TEST_F(TallionChartWizardTest, ThePagesInTurnMakeTheChart) {
    const std::string book = CopyFixture("chart_data.xlsx", "wizard.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("wizard",
             "wait 1500\n" + SelectTable() + MenuKeys({kInsert, kChart}) + "dump @/type.dump\n" +
                 "key softkey2\nwait 200\ndump @/typemenu.dump\nkey softkey2\nwait 200\n" +
                 "key softkey1\nwait 300\ndump @/series.dump\nkey softkey1\nwait 300\ndump @/titles.dump\n" +
                 "key softkey1\nwait 800\ndump @/after.dump\n",
             {book}, "after.dump");
    EXPECT_EQ(Field("type.dump", "ListBox id=1749", "sel"), "2") << Dump("type.dump");
    EXPECT_EQ(Field("type.dump", "ListBox id=1749", "count"), "19");
    EXPECT_NE(Field("type.dump", "Button id=1656", "text").find("Data!"), std::string::npos);
    EXPECT_NE(Dump("typemenu.dump").find("item 45136 \"Back\" grayed"), std::string::npos)
        << Dump("typemenu.dump");
    EXPECT_EQ(Field("series.dump", "ComboBox id=1661", "sel"), "1") << Dump("series.dump");
    EXPECT_EQ(Items("series.dump", "ListBox id=1749"),
              (std::vector<std::string>{"Series 1", "Series 2", "Series 3", "Series 4"}));
    EXPECT_EQ(Field("series.dump", "Edit id=1663", "text"), "\"Series 1\"");
    EXPECT_NE(Dump("titles.dump").find("Edit id=1653"), std::string::npos) << Dump("titles.dump");
    // The chart sheet in chart mode: its own menu bar with Done.
    EXPECT_NE(Dump("after.dump").find("id=40005 \"Done\""), std::string::npos) << Dump("after.dump");
}
