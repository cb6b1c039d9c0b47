// Saves of every workbook the project opens, the corpus's and the tree's own fixtures, unchanged
// and after a cell edit far below the data (Z999 of the first worksheet): each save must open
// again in the project with the same cells, break none of the rules the peers hold a file to
// (record order, STRING records, shared-string breaks of .xls; namespaces of .xlsx parts), and give
// every cell that Apache POI (.xls) or openpyxl (.xlsx) read in the original, as the committed
// tables of their readings hold them (tools/make_xls_poi_tables.py, make_xlsx_peer_tables.py). The
// peers themselves then read every save (peer_roundtrip.py: xlrd and the formula records' token
// bytes for .xls, openpyxl's formula texts, constants and stored results for .xlsx) in the test
// program's one python process. Differences still known are listed, one a line with its reason:
// roundtrip_allowed.tsv for the peers' run, roundtrip_peer_tables.tsv for the committed readings; a
// listed line that no longer occurs fails too, so the lists only shrink.
#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "workbook/base/MemPool.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "third_party/minizip/unzip.h"
#include "wince/testing/PythonPeer.h"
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
    for (const char* ext : {".xls", ".xlsx", ".xlsm", ".xltx", ".xltm"})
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
    // The workbook model's fixtures and Tallion's own.
    for (const char* folder : {"workbook", "sheet"}) {
        ec.clear();
        for (auto it = fs::recursive_directory_iterator(root / folder, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            const std::string relative = fs::relative(it->path(), root, ec).string();
            if (it->is_regular_file(ec) && IsWorkbookName(relative) &&
                relative.find("/tests/data/") != std::string::npos)
                cases.push_back({"tree/" + relative, it->path().string()});
        }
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

// The workbooks the project refuses to open (data/roundtrip_not_opened.tsv), each with its reason.
std::map<std::string, std::string> NotOpened() {
    std::map<std::string, std::string> refused;
    for (const std::string& line : HostFileLines(SourceDir() + "/workbook/fileio/tests/data/roundtrip_not_opened.tsv")) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            refused[line.substr(tab + 1)] = line.substr(0, tab);
    }
    return refused;
}

// Every line of each list gives one of the reasons its header states ("# reason: ...") and, after it, a
// workbook (the list of workbooks that do not open) or a workbook with a difference (the list of
// differences): a reason nobody stated cannot slip in with a new line. The workbook is one the round
// trip reads, or its line would never be held to what the saves do.
TEST(WorkbookRoundTripList, EveryLineGivesAReasonItsHeaderStates) {
    std::set<std::string> workbooks;
    for (const auto& cases : {CorpusWorkbooks(), TreeWorkbooks()})
        for (const RoundTripCase& c : cases)
            workbooks.insert(c.label);
    const bool corpus = !CorpusPath("MANIFEST.tsv").empty();
    const struct {
        const char* list;
        size_t fieldsAfterReason;
    } lists[] = {{"roundtrip_not_opened.tsv", 1}, {"roundtrip_allowed.tsv", 2}, {"roundtrip_peer_tables.tsv", 2}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        std::set<std::string> stated;
        int lines = 0;
        for (const std::string& line : HostFileLines(SourceDir() + "/workbook/fileio/tests/data/" + l.list)) {
            if (line.rfind("# reason: ", 0) == 0) {
                stated.insert(line.substr(10));
                continue;
            }
            if (line.empty() || line[0] == '#')
                continue;
            ++lines;
            const std::vector<std::string> fields = SplitTabs(line);
            // A line's reason begins with a stated one (a refusal goes on with the peer's words).
            EXPECT_TRUE(std::any_of(stated.begin(), stated.end(),
                                    [&](const std::string& r) { return fields[0].rfind(r, 0) == 0; }))
                << "a reason the header does not state: " << line;
            EXPECT_GE(fields.size(), 1 + l.fieldsAfterReason) << "fields missing after the reason: " << line;
            for (size_t k = 1; k < fields.size() && k <= l.fieldsAfterReason; ++k)
                EXPECT_FALSE(fields[k].empty()) << line;
            if (fields.size() > 1 && (corpus || fields[1].rfind("corpus/", 0) != 0))
                EXPECT_TRUE(workbooks.count(fields[1]))
                    << "a workbook the round trip does not read: " << line;
        }
        EXPECT_FALSE(stated.empty());
        EXPECT_GT(lines, 0);
    }
}

std::string Hex(QelError e) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", e);
    return text;
}

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.label; }

class WorkbookRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// ---- What the peers refuse in a save ----

// The workbook stream of an .xls file's bytes, empty when there is none.
std::vector<uint8_t> WorkbookStreamOf(const std::string& bytes) {
    MemoryFile file;
    file.data.assign(bytes.begin(), bytes.end());
    EngineAllocator allocator =
        MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&file)), allocator, 0};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    std::vector<uint8_t> out;
    if (CfbOpen(&config, &cfb, &root) != kQelOk)
        return out;
    CfbStream* stream = nullptr;
    if (XlsDocOpenWorkbookStream(root, &stream) == kQelOk) {
        out.resize(size_t(CfbStreamGetSize(stream)));
        QelError e = kQelOk;
        if (CfbStreamRead(stream, out.data(), uint32_t(out.size()), 0, &e) != out.size())
            out.clear();
        CfbStreamClose(stream);
    }
    CfbStorageClose(root);
    CfbClose(cfb);
    return out;
}

// Each XML part of a package with its text, in the archive's order.
template <typename Visit> bool ForEachXmlPart(const std::string& path, Visit visit) {
    unzFile zip = unzOpen(path.c_str());
    if (!zip)
        return false;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        const std::string part = name;
        const bool xml = part.size() > 4 && (part.compare(part.size() - 4, 4, ".xml") == 0 ||
                                             part.compare(part.size() - 5, 5, ".rels") == 0);
        if (!xml || unzOpenCurrentFile(zip) != UNZ_OK)
            continue;
        std::string text;
        char buffer[65536];
        for (int got; (got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(got));
        unzCloseCurrentFile(zip);
        visit(part, text);
    }
    unzClose(zip);
    return true;
}

// Problems with the namespaces of a package's XML parts, one a line: a part that breaks the
// namespace rules (a prefix never declared) or an element in no namespace, which every reader of
// the format passes over. Read by expat, apart from the project's own tokenizer.
std::string PackageNamespaceProblems(const std::string& path) {
    std::string out;
    const bool zip = ForEachXmlPart(path, [&](const std::string& part, const std::string& text) {
        // Custom XML items carry whatever markup their owners give them.
        if (part.rfind("customXml/", 0) == 0)
            return;
        struct State {
            std::string part, problem;
        } state{part, {}};
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetUserData(parser, &state);
        XML_SetStartElementHandler(parser, [](void* user, const XML_Char* element, const XML_Char**) {
            auto* st = static_cast<State*>(user);
            if (st->problem.empty() && !std::strchr(element, '\x01'))
                st->problem = st->part + ": <" + element + "> in no namespace\n";
        });
        if (XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_ERROR)
            state.problem = part + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + "\n";
        XML_ParserFree(parser);
        out += state.problem;
    });
    return zip ? out : "not a zip archive\n";
}

// A worksheet cell whose style index lies beyond the cell formats openpyxl knows: it takes them
// from xl/styles.xml alone, whatever part the workbook's relationship names, and without that part
// from a table of one format; such a cell ends its read ("list index out of range"). One line per
// part that has one.
std::string PackageStyleIndexProblems(const std::string& path) {
    struct State {
        bool styles = false;        // in xl/styles.xml
        int depth = 0, xfsDepth = -1; // the element depth, and that of <cellXfs> while inside it
        long formats = 0;           // cell formats of xl/styles.xml
        long highest = -1;          // the highest style index of the part's cells
        bool worksheet = false;     // the part's root is a worksheet
    };
    auto parse = [&](const std::string& text, State* state) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetUserData(parser, state);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char* element, const XML_Char** attributes) {
                auto* st = static_cast<State*>(user);
                const char* mark = std::strchr(element, '\x01');
                const std::string name = mark ? mark + 1 : element;
                if (st->depth == 0)
                    st->worksheet = name == "worksheet";
                if (st->styles && name == "cellXfs")
                    st->xfsDepth = st->depth;
                else if (st->styles && name == "xf" && st->xfsDepth >= 0 && st->depth == st->xfsDepth + 1)
                    ++st->formats;
                else if (st->worksheet && name == "c")
                    for (const XML_Char** a = attributes; a[0]; a += 2)
                        if (std::strcmp(a[0], "s") == 0)
                            st->highest = std::max(st->highest, std::strtol(a[1], nullptr, 10));
                ++st->depth;
            },
            [](void* user, const XML_Char*) {
                auto* st = static_cast<State*>(user);
                if (--st->depth == st->xfsDepth)
                    st->xfsDepth = -1;
            });
        XML_Parse(parser, text.data(), int(text.size()), 1);
        XML_ParserFree(parser);
    };
    State styles;
    styles.styles = true;
    bool found = false;
    std::map<std::string, long> highest;
    ForEachXmlPart(path, [&](const std::string& part, const std::string& text) {
        if (part == "xl/styles.xml") {
            found = true;
            parse(text, &styles);
            return;
        }
        State sheet;
        parse(text, &sheet);
        if (sheet.worksheet && sheet.highest >= 0)
            highest[part] = sheet.highest;
    });
    const long formats = found ? styles.formats : 1;
    std::string out;
    for (const auto& [part, index] : highest)
        if (index >= formats)
            out += part + ": a cell of style " + std::to_string(index) + " beyond the " + std::to_string(formats) +
                   " cell formats openpyxl reads\n";
    return out;
}

// ---- The committed readings of the peers ----

struct PeerCell {
    std::string kind, value;
};

// The table of a peer's reading of a workbook (POI's of an .xls, openpyxl's of an .xlsx), keyed
// "sheet\tA1"; *read is cleared when the peer has none (it refuses the workbook).
std::map<std::string, PeerCell> PeerTable(const RoundTripCase& c, std::string* peer, bool* read) {
    std::string name = c.label.substr(c.label.find('/') + 1);
    std::replace(name.begin(), name.end(), '/', '\x01');
    for (size_t at; (at = name.find('\x01')) != std::string::npos;)
        name.replace(at, 1, "__");
    const bool xls = c.path.size() > 4 && c.path.compare(c.path.size() - 4, 4, ".xls") == 0;
    *peer = xls ? "poi" : "openpyxl";
    std::map<std::string, PeerCell> cells;
    const std::string path = SourceDir() + "/workbook/fileio/tests/data/" + *peer + "/" + name + ".tsv";
    std::error_code ec;
    *read = fs::is_regular_file(path, ec);
    for (const std::string& line : HostFileLines(path)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 4)
            cells[f[0] + "\t" + f[1]] = PeerCell{f[2], f[3]};
    }
    return cells;
}

// The cells of a dump keyed "sheet\tA1": kind, value, formula text.
std::map<std::string, std::vector<std::string>> DumpCells(const std::string& dump) {
    std::map<std::string, std::vector<std::string>> cells;
    for (const std::string& line : TextLines(dump)) {
        std::vector<std::string> f = SplitTabs(line);
        f.resize(6);
        cells[f[0] + "\t" + f[1]] = {f[2], f[3], f[4]};
    }
    return cells;
}

// Where a save differs from what the peer read in the original: a cell gone (also one the project
// never showed: a reader that misses cells lets its own round trip pass), a value changed where the
// project had read the peer's (elsewhere the reader tables and the recalculation tables judge).
void PeerDifferences(const std::string& peer, const std::map<std::string, PeerCell>& table,
                     const std::map<std::string, std::vector<std::string>>& before,
                     const std::map<std::string, std::vector<std::string>>& after, const std::string& save,
                     std::set<std::string>* out) {
    for (const auto& [key, cell] : table) {
        const std::string where = peer + "\t" + save + "\t" + key + "\t";
        const auto is = after.find(key);
        if (is == after.end()) {
            out->insert(where + "lost\t" + cell.kind + " " + cell.value);
            continue;
        }
        // A formula the engine does not read shows as its stored result, in the original as in the
        // save: whether a formula stands is the project's own comparison's matter.
        if (cell.kind == is->second[0] && cell.value == is->second[1])
            continue;
        const auto was = before.find(key);
        if (was != before.end() && was->second[0] == cell.kind && was->second[1] == cell.value)
            out->insert(where + "value\t" + cell.kind + " " + cell.value + "\t" + is->second[0] + " " +
                        is->second[1]);
    }
}

// Lines of a difference list that a workbook may still show, each with its reason.
std::map<std::string, std::string> ListedDifferences(const std::string& file, const std::string& label) {
    std::map<std::string, std::string> listed;
    for (const std::string& line : HostFileLines(SourceDir() + "/workbook/fileio/tests/data/" + file)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t first = line.find('\t'),
                     second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || line.compare(first + 1, second - first - 1, label) != 0)
            continue;
        listed[line.substr(second + 1)] = line.substr(0, first);
    }
    return listed;
}

// Every difference found is listed for the workbook, and every listed one is found: the list only
// shrinks.
void ExpectOnlyListedDifferences(const std::string& file, const std::string& label,
                                 const std::set<std::string>& found, const char* what) {
    const std::map<std::string, std::string> allowed = ListedDifferences(file, label);
    std::string unexpected, gone;
    for (const std::string& d : found)
        if (!allowed.count(d))
            unexpected += "\n?\t" + label + "\t" + d;
    for (const auto& [d, reason] : allowed)
        if (!found.count(d))
            gone += "\n" + reason + "\t" + label + "\t" + d;
    EXPECT_TRUE(unexpected.empty()) << what << unexpected;
    EXPECT_TRUE(gone.empty()) << "listed in " << file << " and no longer seen; remove:" << gone;
}

// The peers' differences between a workbook and its saves (peer_roundtrip.py: the unchanged save, then
// the edited one, when given), read in the test program's one python process; *missing gets what
// python said when the peers did not run.
std::set<std::string> PeerRunDifferences(const std::string& original, const std::string& unchanged,
                                         const std::string& edited, std::string* missing) {
    std::vector<std::string> args = {SourceDir() + "/workbook/fileio/tools/peer_roundtrip.py", original,
                                     unchanged};
    if (!edited.empty())
        args.push_back(edited);
    // The differences are the standard output alone; a run that fails runs again to say why.
    std::string out;
    if (RunPython(args, &out, false) != 0) {
        (void)RunPython(args, missing);
        if (missing->empty())
            *missing = "python3 did not run";
    }
    std::set<std::string> differences;
    for (const std::string& line : TextLines(out))
        differences.insert(line);
    return differences;
}

// The code the pinned-code tables give a corpus workbook's open (0 when it opens), or -1 when the
// tables do not name it.
int64_t PinnedOpenCode(const std::string& label) {
    if (label.rfind("corpus/", 0) != 0)
        return -1;
    const std::string path = label.substr(7);
    for (const char* table : {"xls_open_codes.tsv", "xlsx_open_codes.tsv"})
        for (const std::string& line : HostFileLines(SourceDir() + "/workbook/fileio/tests/data/" + table)) {
            const std::vector<std::string> f = SplitTabs(line);
            if (f.size() >= 2 && f[0] == path)
                return int64_t(std::stoul(f[1], nullptr, 16));
        }
    return -1;
}

// The index of the first worksheet, -1 without one.
int FirstWorksheet(Document* document) {
    for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i)
        if (SheetGetType(DocumentGetSheet(document, i)) == 0)
            return int(i);
    return -1;
}

TEST_P(WorkbookRoundTrip, SavesReadBackTheSame) {
    const RoundTripCase& c = GetParam();
    const bool refused = NotOpened().count(c.label) != 0;
    const std::string ext = c.path.substr(c.path.rfind('.'));
    const bool xls = ext == ".xls";
    // One open: the cells as read, the unchanged save, then the save after the edit.
    std::string before;
    std::map<std::string, std::string> saves; // "unchanged" / "edited": the file's bytes
    QelError editResult = kQelOk;
    const QelError opened =
        SheetDumpWithOpenFile(c.path, [&](Document* document, const EngineLocale* locale) {
            QelError e = SheetDumpDocument(document, locale, &before);
            for (const char* save : {"unchanged", "edited"}) {
                if (e != kQelOk)
                    break;
                if (std::string(save) == "edited") {
                    if (FirstWorksheet(document) < 0)
                        break;
                    // A read-only workbook (circular references) or a protected sheet refuses the edit.
                    editResult = XlsStructureScriptApply(document, "cell #w Z999 42", locale);
                    if (editResult != kQelOk)
                        break;
                }
                MemoryFile file;
                BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&file));
                e = DocumentSave(document, &target, 0);
                if (e == sheetErrCircularReadOnly && std::string(save) == "edited") {
                    // A workbook kept read-only saves only unchanged.
                    editResult = e;
                    e = kQelOk;
                    break;
                }
                if (e == kQelOk)
                    e = DocumentCheckSaved(document, &target);
                if (e == kQelOk)
                    saves[save] = std::string(file.data.begin(), file.data.end());
            }
            return e;
        });
    const int64_t pinned = PinnedOpenCode(c.label);
    if (opened != kQelOk && saves.empty() && before.empty()) {
        // A workbook the project refuses is listed with its reason, and a corpus one is pinned with its
        // code; any other refusal came with a change.
        EXPECT_TRUE(refused) << c.label << " does not open (" << Hex(opened)
                             << "), and data/roundtrip_not_opened.tsv does not list it";
        if (pinned >= 0)
            EXPECT_EQ(int64_t(opened), pinned) << c.label << " opens with another code than the table pins";
        return;
    }
    EXPECT_FALSE(refused) << c.label << " opens: remove its line from data/roundtrip_not_opened.tsv";
    EXPECT_LE(pinned, 0) << c.label << " opens, and the pinned-code table says it does not";
    // Only a workbook kept read-only or a protected cell refuses the edit.
    EXPECT_TRUE(editResult == kQelOk || editResult == sheetErrCircularReadOnly ||
                editResult == sheetErrCellLocked)
        << c.label << ": the edit answers " << Hex(editResult);
    std::set<std::string> differences;
    if (opened != kQelOk)
        differences.insert("save refused\t" + Hex(opened));
    std::string peer;
    bool tabled = false;
    const std::map<std::string, PeerCell> table = PeerTable(c, &peer, &tabled);
    // A workbook that opens has the peer's committed reading, or a line saying the peer refuses it.
    if (!tabled)
        differences.insert(peer + "\toriginal\trefused");
    const auto was = DumpCells(before);
    std::map<std::string, std::string> paths; // each save's scratch file, kept until the peers read it
    for (const auto& [save, bytes] : saves) {
        const std::string path = ScratchDir() + "/" + save + "_" + TestName({c, 0}) + ext;
        ASSERT_TRUE(WriteHostFile(path, bytes));
        paths[save] = path;
        std::string problems = xls ? XlsWalkPeerRules(WorkbookStreamOf(bytes)) : PackageNamespaceProblems(path);
        // A style index openpyxl cannot follow counts where the original gave none.
        if (!xls && PackageStyleIndexProblems(c.path).empty())
            problems += PackageStyleIndexProblems(path);
        for (const std::string& line : TextLines(problems))
            differences.insert("peers refuse\t" + save + "\t" + line);
        std::string after;
        if (const QelError e = SheetDumpFile(path, &after); e != kQelOk) {
            differences.insert("save does not open\t" + save + "\t" + Hex(e));
        } else {
            std::vector<std::string> a = TextLines(before), b = TextLines(after);
            if (save == "edited") {
                // The edit's own cell.
                b.erase(std::remove_if(b.begin(), b.end(),
                                       [](const std::string& line) {
                                           const std::vector<std::string> f = SplitTabs(line);
                                           return f.size() > 3 && f[1] == "Z999" && f[3] == "42";
                                       }),
                        b.end());
            }
            const std::multiset<std::string> wasLines(a.begin(), a.end()), isLines(b.begin(), b.end());
            for (const std::string& line : a)
                if (!isLines.count(line))
                    differences.insert("tallion\t" + save + "\t-\t" + line);
            for (const std::string& line : b)
                if (!wasLines.count(line))
                    differences.insert("tallion\t" + save + "\t+\t" + line);
            PeerDifferences(peer, table, was, DumpCells(after), save, &differences);
        }
    }
    if (paths.count("unchanged")) {
        // The peers themselves (python3-xlrd, -openpyxl, -olefile) over the saves: the unchanged save
        // against the original, the edited one against the unchanged.
        std::string missing;
        std::set<std::string> found = PeerRunDifferences(
            c.path, paths["unchanged"], paths.count("edited") ? paths["edited"] : "", &missing);
        EXPECT_TRUE(missing.empty()) << "the peers did not run: " << missing;
        // The formula-text rule, which no line of the list excuses: an .xlsx formula no edit touched reads
        // back with its text byte for byte, in the unchanged save and in the untouched cells of the edited
        // one.
        const auto isFormula = [](const std::string& v) {
            return v.rfind("'=", 0) == 0 || v.rfind("\"=", 0) == 0;
        };
        std::string respelled;
        for (auto it = found.begin(); it != found.end();) {
            const std::vector<std::string> f = SplitTabs(*it);
            if (f.size() == 7 && f[0] == "openpyxl" && f[4] == "cell" &&
                (isFormula(f[5]) || isFormula(f[6]))) {
                respelled += "\n" + c.label + "\t" + *it;
                it = found.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_TRUE(respelled.empty()) << "formula texts the saves do not keep:" << respelled;
        ExpectOnlyListedDifferences("roundtrip_allowed.tsv", c.label, found,
                                    "the peers read the saves otherwise:");
    }
    for (const auto& [save, path] : paths) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    ExpectOnlyListedDifferences("roundtrip_peer_tables.tsv", c.label, differences,
                                "differences after a save:");
}

class WorkbookEditedRoundTrip : public testing::TestWithParam<RoundTripCase> {};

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
    // No corpus workbook holds a cycle LibreOffice finds (sheet/edit/tests/data/corpus_circular_libreoffice.tsv):
    // none may stay read-only for one.
    ASSERT_EQ(circular, 0u) << c.label << ": cells in a circular reference keep the workbook read-only:" << cycle;
    const std::string path = ScratchDir() + "/edited_" + TestName({c, 0}) + ".xls";
    ASSERT_TRUE(WriteHostFile(path, std::string(saved.data.begin(), saved.data.end())));
    std::string after;
    EXPECT_EQ(SheetDumpFile(path, &after), kQelOk) << c.label;
    std::string missing;
    const std::set<std::string> differences = PeerRunDifferences(c.path, path, "", &missing);
    std::error_code ec;
    fs::remove(path, ec);
    ASSERT_TRUE(missing.empty()) << "the peers (python3-xlrd, python3-olefile) did not run: " << missing;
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
