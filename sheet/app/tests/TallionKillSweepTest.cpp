// Tallion killed at moments of a real-clock run of typing, formatting and saving placed by its marker
// dumps (while typing, inside a save, after a save it has seen run), on a .xls and a .xlsx: each next
// start restores every value a save took in and every value entered more than a second before the kill
// (read back from the file a save after the restore writes), and no temporary file stays beside the
// workbook or in Tallion's folder. The seed is fixed; scripts/kill-sweep.sh runs the same sweep with many
// kills.
#include "sheet/app/tests/TallionTestSupport.h"
#include "wince/testing/KillSweep.h"

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace tallion_kill_sweep_test {

namespace {

constexpr int kFile = 0, kEdit = 1, kFormat = 4;
constexpr int kSave = 2, kGoTo = 10, kCells = 0;
// The font page's bold check box at 240 x 320.
constexpr const char* kTapBold = "tap 40 117\n";
constexpr int kValues = 30, kValuesASave = 10;
constexpr const char* kColumn = "J";

int Value(int i) { return 1000 + i; }

struct Workbook {
    const char* fixture;
    const char* as;
};

class TallionKillSweepTest : public TallionProcessTest, public ::testing::WithParamInterface<Workbook> {
protected:
    // The values of column J of the first sheet, by row, in the saved file.
    std::map<int, std::string> SavedColumn(const std::string& book) {
        std::map<int, std::string> cells;
        std::istringstream lines(SheetDumpOf(HostOf(book)));
        std::string firstSheet;
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cellFields(line);
            for (std::string field; std::getline(cellFields, field, '\t');)
                fields.push_back(field);
            if (fields.size() < 4)
                continue;
            if (firstSheet.empty())
                firstSheet = fields[0];
            if (fields[0] == firstSheet && fields[1].size() > 1 && fields[1].rfind(kColumn, 0) == 0 &&
                isdigit(static_cast<unsigned char>(fields[1][1])))
                cells[atoi(fields[1].c_str() + 1)] = fields[3];
        }
        return cells;
    }
    void ForgetWorkbook() {
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
    }
};

TEST_P(TallionKillSweepTest, EveryValueEnteredASecondBeforeAKillIsRestored) {
    const Workbook workbook = GetParam();
    const std::string goTo = MenuKeys({kEdit, kGoTo}) + "text \"" + kColumn + "2\"\nkey softkey1\nwait 300\n";
    // Values with a marker dump after each, bold on the next cell now and then, a save every tenth, marked
    // before its key and once it has run.
    std::string script = "wait 1500\n" + goTo + "dump @/open.dump\n";
    for (int i = 1; i <= kValues; ++i) {
        script += "text \"" + std::to_string(Value(i)) + "\"\nkey enter\ndump @/v" + std::to_string(i) +
                  ".dump\nwait 120\n";
        if (i % 4 == 0)
            script += MenuKeys({kFormat, kCells}) + kTapBold + "wait 100\nkey softkey1\nwait 300\n";
        if (i % kValuesASave == 0)
            script += KillSweepSaveKeys(MenuKeys({kFile, kSave}), i / kValuesASave) + "wait 600\n";
    }
    script += "stay\n";

    std::mt19937 random(KillSweepSeed() + 7);
    const int kills = KillSweepKills(2);
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string book = CopyFixture(workbook.fixture, workbook.as);
        ASSERT_FALSE(book.empty());
        const std::map<int, std::string> before = SavedColumn(book);
        ASSERT_TRUE(before.empty()) << "column " << kColumn << " of the fixture is not empty";
        ForgetWorkbook();
        const KillSweepMoment moment = KillSweepChooseMoment(
            kill, std::string(workbook.as) == "sweep.xlsx" ? 1 : 0, kValues, kValuesASave, "v", random);
        std::string failure;
        const KillSweepMarks marks = KillSweepRun("Tallion", HostOf(book), device_.Root(), dir_, script,
                                                  moment, random, "v", kValues, kValuesASave, &failure);
        ASSERT_EQ(failure, "") << Errors("sweep");
        const double killedAt = marks.killedAt;
        const int required = marks.required, started = marks.started, allowed = marks.allowed;

        const std::string recorded = [&] {
            const std::u16string path = TallionString(u"OpenFilePath");
            return std::string(path.begin(), path.end());
        }();
        SCOPED_TRACE("killed " + std::to_string(killedAt) + " after value " + std::to_string(started) +
                     ", workbook recorded: " + recorded + ", open completed " +
                     std::to_string(TallionDword(u"OpenFileCompleted")) + ", crash flag " +
                     std::to_string(TallionDword(u"ErrorOrCrashOccurred")));
        // The next start without arguments reopens the workbook with its journal; File > Save.
        ASSERT_EQ(Run("restore", "wait 1500\n" + MenuKeys({kFile, kSave}) + "wait 1000\nquit\n", {}), 0)
            << Errors("restore");
        const std::map<int, std::string> saved = SavedColumn(book);
        int entered = 0;
        while (entered < kValues) {
            const auto cell = saved.find(entered + 2);
            if (cell == saved.end() || cell->second != std::to_string(Value(entered + 1)))
                break;
            ++entered;
        }
        printf("kill-sweep %s: kill %d %s %d (%d saves run%s): %d typed, %d required, %d restored\n",
               workbook.as, kill, KillSweepPhaseName(moment.phase), moment.save, marks.saves,
               marks.savingWhenKilled ? ", one saving" : "", started, required, entered);
        EXPECT_GE(entered, required);
        EXPECT_LE(entered, allowed);
        // Nothing but the entered values, each in its own row (a value typed in part never shows).
        EXPECT_EQ(saved.size(), size_t(entered)) << SheetDumpOf(HostOf(book));
        EXPECT_EQ(KillSweepTemporaries({device_.Root() + "/My Documents", device_.Root() + "/Temp",
                                        device_.Root() + "/Application Data/Tallion"}),
                  std::vector<std::string>{});
        // Beside the engine's own swap and journal files, which the program keeps for good, nothing.
        std::vector<std::string> kept = KillSweepFolderFiles(device_.Root() + "/Application Data/Tallion");
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const std::string& name) {
                                      return name == "Tallion_swap" || name == "Tallion_journal";
                                  }),
                   kept.end());
        EXPECT_EQ(kept, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Workbooks, TallionKillSweepTest,
                         ::testing::Values(Workbook{"workflow_saved.xls", "sweep.xls"},
                                           Workbook{"blank.xlsx", "sweep.xlsx"}),
                         [](const ::testing::TestParamInfo<Workbook>& info) {
                             return std::string(info.index == 0 ? "Xls" : "Xlsx");
                         });

} // namespace

}  // namespace tallion_kill_sweep_test
