// Unchanged saves of every workbook the project opens, the corpus's and the tree's own fixtures: the
// save must open again, in the project with the same cell dump (constants, formula texts, results)
// and in independent peers (xlrd, openpyxl: peer_roundtrip.py) with the same constants, stored
// results and formulas (token bytes for .xls). The differences still known are listed, one a line
// with its reason, in data/roundtrip_allowed.tsv; a listed line that no longer occurs fails too, so
// the list only shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sheet/fileio/tools/SheetDump.h"
#include "sheet/fileio/tools/XlsEditScript.h"
#include "wince/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct RoundTripCase {
    std::string label; // "corpus/<corpus path>" or "tree/<path from the project root>"
    std::string path;
};

bool IsWorkbookName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(tolower(c)); });
    for (const char* ext : {".xls", ".xlsx", ".xlsm"})
        if (lower.size() > strlen(ext) && lower.compare(lower.size() - strlen(ext), strlen(ext), ext) == 0)
            return true;
    return false;
}

std::vector<RoundTripCase> CorpusWorkbooks() {
    std::vector<RoundTripCase> cases;
    const std::string manifest = CorpusPath("MANIFEST.tsv");
    if (manifest.empty())
        return cases;
    for (const std::string& line : HostFileLines(manifest)) {
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.empty() || !IsWorkbookName(fields[0]))
            continue;
        const std::string path = CorpusPath(fields[0]);
        if (!path.empty())
            cases.push_back({"corpus/" + fields[0], path});
    }
    return cases;
}

std::vector<RoundTripCase> TreeWorkbooks() {
    std::vector<RoundTripCase> cases;
    const fs::path root = SourceDir();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "sheet", ec); !ec && it != fs::end(it); it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), root, ec).string();
        if (it->is_regular_file(ec) && IsWorkbookName(relative) && relative.find("/tests/data/") != std::string::npos)
            cases.push_back({"tree/" + relative, it->path().string()});
    }
    std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    return cases;
}

std::string TestName(const testing::TestParamInfo<RoundTripCase>& info) {
    std::string name;
    for (char c : info.param.label.substr(info.param.label.find('/') + 1))
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The allowed differences of one workbook, each with its reason.
std::map<std::string, std::string> AllowedDifferences(const std::string& label) {
    std::map<std::string, std::string> allowed;
    for (const std::string& line : HostFileLines(SourceDir() + "/sheet/fileio/tests/data/roundtrip_allowed.tsv")) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t first = line.find('\t'), second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || line.compare(first + 1, second - first - 1, label) != 0)
            continue;
        allowed[line.substr(second + 1)] = line.substr(0, first);
    }
    return allowed;
}

// Every line of the list gives one of the reasons its header states ("# reason: ...") and a workbook
// with a difference after it: a reason nobody stated cannot slip in with a new line.
TEST(WorkbookRoundTripList, EveryLineGivesAReasonItsHeaderStates) {
    std::set<std::string> stated;
    int lines = 0;
    for (const std::string& line : HostFileLines(SourceDir() + "/sheet/fileio/tests/data/roundtrip_allowed.tsv")) {
        if (line.rfind("# reason: ", 0) == 0) {
            stated.insert(line.substr(10));
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        ++lines;
        const size_t first = line.find('\t');
        ASSERT_NE(first, std::string::npos) << line;
        EXPECT_TRUE(stated.count(line.substr(0, first))) << "a reason the header does not state: " << line;
        const size_t second = line.find('\t', first + 1);
        EXPECT_TRUE(second != std::string::npos && second + 1 < line.size()) << "no difference after the workbook: "
                                                                               << line;
    }
    EXPECT_FALSE(stated.empty());
    EXPECT_GT(lines, 0);
}

std::string Hex(QelError e) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", e);
    return text;
}

std::string Quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.label; }

class WorkbookRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Workbooks whose open and save take minutes under the sanitizers (a benchmark's matter, not this
// test's); the optimised build checks them.
bool TooSlowHere(const std::string& label) {
#if defined(__SANITIZE_ADDRESS__)
    return label == "corpus/ooxml/xlsx/57893-many-merges.xlsx";
#else
    (void)label;
    return false;
#endif
}

TEST_P(WorkbookRoundTrip, UnchangedSaveReadsBackTheSame) {
    const RoundTripCase& c = GetParam();
    if (TooSlowHere(c.label))
        GTEST_SKIP() << c.label << " takes minutes to open and save under the sanitizers";
    std::string before;
    if (SheetDumpFile(c.path, &before) != kQelOk)
        GTEST_SKIP() << "the project does not open " << c.label;
    const std::string ext = c.path.substr(c.path.rfind('.'));
    const std::string saved = ScratchDir() + "/" + TestName({c, 0}) + ext;
    std::set<std::string> differences;
    if (const QelError e = XlsStructureScriptFile(c.path, saved, ""); e != kQelOk) {
        differences.insert("save refused\t" + Hex(e));
    } else {
        std::string after;
        if (const QelError e = SheetDumpFile(saved, &after); e != kQelOk) {
            differences.insert("save does not open\t" + Hex(e));
        } else {
            const std::vector<std::string> a = TextLines(before), b = TextLines(after);
            const std::multiset<std::string> was(a.begin(), a.end()), is(b.begin(), b.end());
            for (const std::string& line : a)
                if (!is.count(line))
                    differences.insert("tallion\t-\t" + line);
            for (const std::string& line : b)
                if (!was.count(line))
                    differences.insert("tallion\t+\t" + line);
        }
        std::string peer;
        const int code = RunHostCommand("/usr/bin/python3 " + Quoted(SourceDir() + "/sheet/fileio/tools/peer_roundtrip.py") +
                                            " " + Quoted(c.path) + " " + Quoted(saved) + " 2>/dev/null",
                                        &peer);
        if (code != 0 || peer.find("peer missing") == 0)
            GTEST_SKIP() << "the peers (python3-xlrd, python3-openpyxl, python3-olefile) are not installed: " << peer;
        for (const std::string& line : TextLines(peer))
            if (line != "peer cannot read the original")
                differences.insert(line);
        std::error_code ec;
        fs::remove(saved, ec);
    }
    const std::map<std::string, std::string> allowed = AllowedDifferences(c.label);
    std::string unexpected, gone;
    for (const std::string& d : differences)
        if (!allowed.count(d))
            unexpected += "\n?\t" + c.label + "\t" + d;
    for (const auto& [d, reason] : allowed)
        if (!differences.count(d))
            gone += "\n" + reason + "\t" + c.label + "\t" + d;
    EXPECT_TRUE(unexpected.empty()) << "differences after an unchanged save:" << unexpected;
    EXPECT_TRUE(gone.empty()) << "listed in roundtrip_allowed.tsv and no longer seen; remove:" << gone;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WorkbookRoundTrip, testing::ValuesIn(CorpusWorkbooks()), TestName);
INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookRoundTrip, testing::ValuesIn(TreeWorkbooks()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WorkbookRoundTrip);

} // namespace
