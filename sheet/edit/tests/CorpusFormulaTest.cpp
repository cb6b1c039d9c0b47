// Every workbook of the corpus against the promises about formulas: a workbook is read-only for its
// formulas (the notice after an open names the cells, and an edit is refused) exactly when
// LibreOffice finds a circular reference in it, and the notice names only cells LibreOffice finds
// circular; no dump shows the engine's own "#ERR!", an open shows the results the file stored, and
// one file opened twice (or recalculated twice) shows the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/tests/SheetEditHarness.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/testing/TestSupport.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace corpus_formula_test {

namespace {

// The folder of the tree's own workbooks for these promises, and of LibreOffice's reading.
const char kOwnFolder[] = "sheet/edit/tests/data/";

std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// The workbooks the manifest lists (passwords and hostile files aside).
std::vector<std::string> CorpusWorkbooks() {
    std::vector<std::string> out;
    std::string manifest;
    if (CorpusPath("MANIFEST.tsv").empty() || !ReadHostFile(CorpusPath("MANIFEST.tsv"), manifest))
        return out;
    std::istringstream lines(manifest);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string path = line.substr(0, line.find('\t'));
        const auto ends = [&](const std::string& suffix) {
            return path.size() > suffix.size() &&
                   path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (path.rfind("hostile/", 0) == 0 || path.rfind("encrypted/", 0) == 0)
            continue;
        if (ends(".xls") || ends(".xlsx") || ends(".xlsm"))
            out.push_back(path);
    }
    return out;
}

// What LibreOffice found after recalculating each workbook in full (make_corpus_circular_peer.py):
// whether it loaded it, and the cells holding a circular-reference error.
struct PeerReading {
    bool loaded = false;
    std::set<std::string> circular;
};

std::map<std::string, PeerReading> LibreOfficeReadings() {
    std::map<std::string, PeerReading> out;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/" + kOwnFolder + "corpus_circular_libreoffice.tsv", table))
        return out;
    for (const std::vector<std::string>& f : TableRows(table)) {
        if (f.size() < 2 || f[0].empty())
            continue;
        PeerReading& r = out[f[0]];
        r.loaded = f[1] != "refused";
        std::istringstream cells(f.size() > 2 ? f[2] : "");
        for (std::string cell; cells >> cell;)
            r.circular.insert(cell);
    }
    return out;
}

// The cell as the notice after an open names it: "Sheet!B15".
std::string NoticeCell(const CircularCell& cell) {
    std::string letters;
    for (uint32_t c = cell.column + 1; c; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return Narrow(SheetGetName(reinterpret_cast<Sheet*>(cell.sheet))) + "!" + letters + std::to_string(cell.row + 1);
}

// A workbook opened as the program opens one: a sheet controller over the file with its views'
// stand-ins, the document read through the controller's open.
struct ProgramBook {
    MemoryFile file, journal;
    SheetEditHarness h;
    QelError Open(const std::string& hostPath) {
        if (!MemoryFileLoad(&file, hostPath))
            return vfileErrFileNotFound;
        QelError e = h.Create(MemoryFileIo(&journal));
        if (e != kQelOk)
            return e;
        h.documentHost.sourceFile = MemoryFileIo(&file);
        h.documentHost.sourceFile.WriteAt = nullptr;
        h.documentHost.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        e = SheetControllerOpenFile(h.controller, u"\\My Documents\\book", nullptr);
        return h.Doc() ? e : (e != kQelOk ? e : sheetErrNoDocument);
    }
    // The cells the notice after the open names.
    std::set<std::string> Notice() {
        std::set<std::string> named;
        uint32_t listed = 0;
        const CircularCell* list = DocumentGetCircularCells(h.Doc(), &listed);
        for (uint32_t i = 0; i < listed; ++i)
            named.insert(NoticeCell(list[i]));
        return named;
    }
    // Types 7 and Enter into a cell the first worksheet does not use yet, as the user does: the
    // keys go through the program's gate. The error shown (0 none) and whether the cell took it.
    QelError TypeIntoAnUnusedCell(bool* took) {
        *took = false;
        Document* document = h.Doc();
        Sheet* sheet = nullptr;
        for (uint32_t i = 0; i < DocumentGetSheetCount(document) && !sheet; ++i)
            if (SheetGetType(DocumentGetSheet(document, i)) == 0)
                sheet = DocumentGetSheet(document, i);
        if (!sheet)
            return kQelOk;
        SheetControllerActivateSheet(h.controller, SheetGetName(sheet));
        const uint32_t row = std::min<uint32_t>(SheetGetUsedRowCount(sheet) + 1, 65535);
        if (SheetSetSelection(DocumentGetActiveSheet(document), 0, row, 0, row) != kQelOk)
            return generalErrUnknownError;
        h.errors.shown.clear();
        (void)SheetControllerHandleKey(h.controller, SheetKeyEvent{u'7', kKeyCharacter, 0, 0});
        (void)SheetControllerHandleKey(h.controller, SheetKeyEvent{0, kKeyEnter, 0, 0});
        *took = h.Text(row, 0, DocumentGetActiveSheet(document)) == u"7";
        for (QelError shown : h.errors.shown)
            if (shown != kQelOk)
                return shown;
        return kQelOk;
    }
};

} // namespace

// The notice after an open names the cells that keep a workbook from being changed, and shows only
// when LibreOffice, recalculating the workbook, finds a circular reference: formulas the engine does
// not compute keep their stored results, references read for their place (OFFSET's base, CELL's
// "width") are no reads, and a lookup whose table holds it may never read itself. The notice names
// only cells LibreOffice finds circular; the workbook refuses a typed entry exactly then, and takes it
// otherwise (a protected sheet aside). The tree's own workbooks of this folder (the shapes of workbooks
// once called circular, and one real cycle) go through the same; no dump shows the engine's "#ERR!".
TEST(CorpusFormulaTest, TheNoticeShowsExactlyWhenLibreOfficeFindsACycle) {
    const std::map<std::string, PeerReading> peer = LibreOfficeReadings();
    std::vector<std::string> books = CorpusWorkbooks();
    if (books.empty())
        GTEST_SKIP() << "no corpus";
    for (const char* own : {"offset_window.xlsx", "offset_window.xls", "cell_width.xlsx", "cell_width.xls",
                            "true_cycle.xlsx", "true_cycle.xls"})
        books.push_back(std::string(kOwnFolder) + own);
    int opened = 0, circular = 0;
    for (const std::string& relative : books) {
        SCOPED_TRACE(relative);
        const bool own = relative.rfind(kOwnFolder, 0) == 0;
        const std::string path = own ? SourceDir() + "/" + relative : CorpusPath(relative);
        const auto reading = peer.find(relative);
        ASSERT_NE(reading, peer.end()) << "no LibreOffice reading (make_corpus_circular_peer.py)";
        ProgramBook book;
        if (book.Open(path) != kQelOk) {
            EXPECT_FALSE(own) << "the tree's own workbook does not open";
            continue; // a workbook the readers refuse is the file tests' matter
        }
        ++opened;
        std::string dump;
        EXPECT_EQ(SheetDumpDocument(book.h.Doc(), &book.h.locale, &dump), kQelOk);
        const size_t at = dump.find("#ERR!");
        EXPECT_EQ(at, std::string::npos) << dump.substr(at > 60 ? at - 60 : 0, 120);
        if (!reading->second.loaded)
            continue; // nothing to compare with
        const std::set<std::string> notice = book.Notice();
        bool took = false;
        const QelError refused = book.TypeIntoAnUnusedCell(&took);
        if (reading->second.circular.empty()) {
            EXPECT_TRUE(notice.empty()) << "the notice names " << *notice.begin();
            EXPECT_NE(refused, sheetErrCircularReadOnly) << "refuses an edit for its formulas";
            if (refused == sheetErrUsedRangeOffSheet)
                EXPECT_GT(DocumentGetOffGridParts(book.h.Doc(), nullptr, nullptr, nullptr), 0u);
            else if (refused != sheetErrCellLocked)
                EXPECT_TRUE(took) << "the typed entry is not in the cell (error " << std::hex << refused << ")";
            continue;
        }
        ++circular;
        EXPECT_FALSE(notice.empty()) << "no notice where LibreOffice finds a cycle";
        for (const std::string& cell : notice)
            EXPECT_EQ(reading->second.circular.count(cell), 1u) << cell << " is named, LibreOffice computes it";
        EXPECT_EQ(refused, sheetErrCircularReadOnly);
        EXPECT_FALSE(took);
    }
    EXPECT_GT(opened, 100);
    EXPECT_GE(circular, 2) << "the tree's own cycles were not met";
}

// Opening keeps what the file stored; recalculating everything twice gives one answer.
TEST(CorpusFormulaTest, ArrayFormulaWorkbookShowsTheSameValuesAtEveryOpen) {
    for (const char* relative :
         {"formulas/MatrixFormulaEvalTestData.xlsx", "formulas/MatrixFormulaEvalTestData.xls"}) {
        if (CorpusPath(relative).empty())
            GTEST_SKIP() << "no corpus";
        std::string opens[2], recalculated[2];
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(
                SheetDumpWithOpenFile(CorpusPath(relative),
                                      [&](Document* document, const EngineLocale* locale) {
                                          QelError e = SheetDumpDocument(document, locale, &opens[round]);
                                          if (e == kQelOk)
                                              e = CalcChainRecalcAll(document, locale);
                                          if (e == kQelOk)
                                              e = SheetDumpDocument(document, locale, &recalculated[round]);
                                          return e;
                                      }),
                kQelOk)
                << relative;
        }
        EXPECT_EQ(opens[0], opens[1]) << relative;
        EXPECT_EQ(recalculated[0], recalculated[1]) << relative;
    }
}

}  // namespace corpus_formula_test
