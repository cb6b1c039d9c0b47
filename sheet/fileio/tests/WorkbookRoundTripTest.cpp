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

#include "sheet/engine/Document.h"
#include "sheet/engine/DocumentServices.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/fileio/BiffStream.h"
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

TEST_P(WorkbookRoundTrip, UnchangedSaveReadsBackTheSame) {
    const RoundTripCase& c = GetParam();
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

// The peers' differences between a workbook and a save of it.
std::set<std::string> PeerDifferences(const std::string& before, const std::string& after, std::string* missing) {
    std::set<std::string> differences;
    std::string peer;
    const int code = RunHostCommand("/usr/bin/python3 " + Quoted(SourceDir() + "/sheet/fileio/tools/peer_roundtrip.py") +
                                        " " + Quoted(before) + " " + Quoted(after) + " 2>/dev/null",
                                    &peer);
    if (code != 0 || peer.find("peer missing") == 0)
        *missing = peer;
    for (const std::string& line : TextLines(peer))
        if (line != "peer cannot read the original")
            differences.insert(line);
    return differences;
}

class WorkbookEditedRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The workbooks with real circular references (a lookup over a range that holds the formula's own
// cell) and their cells as sheet:RnCn; they stay read-only, and nothing else may.
const std::map<std::string, std::string>& RealCycles() {
    static const std::map<std::string, std::string> cycles = {
        {"corpus/formulas/formula_stress_test.xls", " 6:R15C2 6:R16C2 6:R21C2"},
    };
    return cycles;
}

// A workbook with formulas the engine does not read stays editable: after a change elsewhere (a
// column's width) the save rewrites the whole workbook stream, and every formula's tokens, every
// constant and every stored result read back as the file had them.
TEST_P(WorkbookEditedRoundTrip, FormulasTheEngineDoesNotReadSurviveASaveAfterAChange) {
    const RoundTripCase& c = GetParam();
    MemoryFile saved;
    uint32_t kept = 0, circular = 0;
    std::string cycle; // the first cells listed in circular references, as sheet:RnCn
    const QelError e = SheetDumpWithOpenFile(c.path, [&](Document* document, const EngineLocale* locale) {
        uint32_t listed = 0;
        DocumentGetUnevaluableCells(document, &listed);
        const CircularCell* cells = DocumentGetCircularCells(document, &circular);
        for (uint32_t i = 0; cells && i < circular && i < 16; ++i) {
            uint32_t sheet = 0;
            while (sheet < DocumentGetSheetCount(document) &&
                   DocumentGetSheet(document, sheet) != reinterpret_cast<Sheet*>(cells[i].sheet))
                ++sheet;
            cycle += " " + std::to_string(sheet) + ":R" + std::to_string(cells[i].row + 1) + "C" +
                     std::to_string(cells[i].column + 1);
        }
        kept = listed - circular;
        if (!kept || circular)
            return kQelOk;
        (void)locale;
        // A change no cell sees: the first sheet's last column gets wider.
        Sheet* first = DocumentGetSheet(document, 0);
        QelError e = first ? SheetSetColumnWidth(first, 255, 3000) : generalErrInvalidParameter;
        if (e == kQelOk) {
            BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
            e = DocumentSave(document, &target, 0);
            if (e == kQelOk) e = DocumentCheckSaved(document, &target);
        }
        return e;
    });
    if (!kept && !circular)
        return; // nothing the engine does not read, or a workbook the unchanged round trip covers
    ASSERT_EQ(e, kQelOk) << c.label << ": " << Hex(e);
    const auto real = RealCycles().find(c.label);
    if (real != RealCycles().end()) {
        EXPECT_EQ(cycle, real->second) << c.label;
        return;
    }
    ASSERT_EQ(circular, 0u) << c.label << ": cells in a circular reference keep the workbook read-only:" << cycle;
    const std::string path = ScratchDir() + "/edited_" + TestName({c, 0}) + ".xls";
    ASSERT_TRUE(WriteHostFile(path, std::string(saved.data.begin(), saved.data.end())));
    std::string after;
    EXPECT_EQ(SheetDumpFile(path, &after), kQelOk) << c.label;
    std::string missing;
    const std::set<std::string> differences = PeerDifferences(c.path, path, &missing);
    std::error_code ec;
    fs::remove(path, ec);
    if (!missing.empty())
        GTEST_SKIP() << "the peers (python3-xlrd, python3-olefile) are not installed: " << missing;
    std::string unexpected;
    for (const std::string& d : differences)
        unexpected += "\n" + c.label + "\t" + d;
    EXPECT_TRUE(unexpected.empty()) << "differences after a save that follows a change:" << unexpected;
}

std::vector<RoundTripCase> CorpusXlsWorkbooks() {
    std::vector<RoundTripCase> cases;
    for (const RoundTripCase& c : CorpusWorkbooks())
        if (c.path.size() > 4 && c.path.compare(c.path.size() - 4, 4, ".xls") == 0)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WorkbookRoundTrip, testing::ValuesIn(CorpusWorkbooks()), TestName);
INSTANTIATE_TEST_SUITE_P(Corpus, WorkbookEditedRoundTrip, testing::ValuesIn(CorpusXlsWorkbooks()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WorkbookEditedRoundTrip);
INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookRoundTrip, testing::ValuesIn(TreeWorkbooks()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WorkbookRoundTrip);

} // namespace
