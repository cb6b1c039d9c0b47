// Every .xls and .xlsx of the corpus's hostile folder on Tallion's command line: the program shows
// the message the committed table names (or opens the workbook) and ends cleanly, without hanging.
// A workbook whose error the table lacks is named with what is wrong with it, never by a bare code.
#include "sheet/app/tests/TallionTestSupport.h"

#include <dirent.h>

#include <map>

namespace {

std::string TallionFirstMessage(const std::vector<std::string>& dump) {
    // The first window that is not a menu bar.
    size_t first = 0;
    while (first < dump.size() && (dump[first].rfind("menu_worker", 0) == 0 || dump[first].rfind("  ", 0) == 0))
        ++first;
    if (first == dump.size() || dump[first].rfind("Dialog", 0) != 0) return "opens";
    for (size_t i = first + 1; i < dump.size() && dump[i].rfind("  ", 0) == 0; ++i)
        if (dump[i].find("Static id=") != std::string::npos) {
            const std::string text = TallionField({dump[i]}, "Static", "text");
            if (text.size() > 2) return text.substr(1, text.size() - 2);
        }
    return "?";
}

class TallionHostileTest : public TallionProcessTest {
protected:
    // Runs the program on a host file: what it shows first, and its exit code (-1: it hung).
    std::string Show(const std::string& name, const std::string& hostPath, int* code) {
        // Each file as on a fresh start: a failed open leaves the crash flag, which would make the
        // next start begin a new workbook instead.
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
        SetTallionString(u"OpenFilePath", u"");
        *code = Run(name, "wait 2500\ndump @/" + name + ".dump\nkey enter\nwait 1500\n", {hostPath});
        return TallionFirstMessage(TallionLines(Path(name + ".dump")));
    }
};

} // namespace

TEST_F(TallionHostileTest, EveryHostileWorkbookGetsItsMessage) {
    const std::string folder = CorpusPath("hostile");
    if (folder.empty()) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::string> expected;
    std::ifstream table(SourceDir() + "/sheet/app/tests/data/tallion/hostile_messages.tsv");
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        ASSERT_EQ(f.size(), 2u) << line;
        expected[f[0]] = f[1];
    }
    std::vector<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if ((n.size() > 4 && n.substr(n.size() - 4) == ".xls") || (n.size() > 5 && n.substr(n.size() - 5) == ".xlsx"))
                files.push_back(n);
        }
        closedir(d);
    }
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(expected.count(file)) << "not in the table";
        int code = 0;
        const std::string name = "h" + std::to_string(&file - files.data());
        EXPECT_EQ(Show(name, folder + "/" + file, &code), expected[file]);
        EXPECT_EQ(code, 0) << Errors(name);
    }
    int code = 0;
    EXPECT_EQ(Show("crc", SourceDir() + "/workbook/fileio/tests/data/xlsx/bad_crc.xlsx", &code),
              "bad_crc.xlsx is damaged or incomplete and cannot be read.");
    EXPECT_EQ(code, 0) << Errors("crc");
}
