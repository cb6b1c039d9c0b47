// Every workbook of the corpus against the promises about formulas: no formula the engine cannot
// compute makes a workbook refuse edits (the notice after an open shows exactly when one does), no
// dump shows the engine's own "#ERR!", an open shows the results the file stored, and one file
// opened twice (or recalculated twice) shows the same values.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellEdit.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "sheet/edit/SheetController.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/testing/TestSupport.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace corpus_formula_test {

namespace {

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

// A cell the workbook does not use yet, on its first worksheet, takes a number.
QelError EditOneCell(Document* document, const EngineLocale* locale) {
    for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i) {
        Sheet* sheet = DocumentGetSheet(document, i);
        if (SheetGetType(sheet) != 0)
            continue;
        CellValue value;
        CellValueSetInt(&value, 7);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        return SheetSetCell(sheet, 0, SheetGetUsedRowCount(sheet) + 1, &edit, locale);
    }
    return kQelOk;
}

// The cell as the notice after an open names it: "Sheet!B15".
std::string NoticeCell(const CircularCell& cell) {
    std::string letters;
    for (uint32_t c = cell.column + 1; c; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return Narrow(SheetGetName(reinterpret_cast<Sheet*>(cell.sheet))) + "!" + letters + std::to_string(cell.row + 1);
}

// The notice after an open names the cells that keep a workbook from being changed, and shows only
// when an edit is refused. Only circular references do that: formulas the engine does not read
// keep their stored results and refuse nothing. The chain counts every cell a formula names, so
// these workbooks' lookups over ranges that hold the formula itself (=HLOOKUP(C15,A10:C21,...) in
// B15) are cycles, as they are to the program that wrote them. Every other workbook opens without
// the notice and takes an edit; no dump shows the engine's own "#ERR!".
TEST(CorpusFormulaTest, TheNoticeShowsExactlyWhenAnEditIsRefused) {
    const std::vector<std::string> books = CorpusWorkbooks();
    if (books.empty())
        GTEST_SKIP() << "no corpus";
    static const std::map<std::string, std::string> kNotices = {
        {"formulas/formula_stress_test.xls", "Lookup!B15 Lookup!B16 Lookup!B21"},
        {"formulas/formula_stress_test.xlsx", "Lookup!B15 Lookup!B16 Lookup!B21"},
    };
    int opened = 0;
    std::set<std::string> seen;
    for (const std::string& relative : books) {
        std::string dump, cells;
        bool readOnly = false;
        QelError edit = kQelOk;
        const QelError e =
            SheetDumpWithOpenFile(CorpusPath(relative), [&](Document* document, const EngineLocale* locale) {
                uint32_t listed = 0;
                const CircularCell* list = DocumentGetCircularCells(document, &listed);
                std::set<std::string> named;
                for (uint32_t i = 0; i < listed; ++i)
                    named.insert(NoticeCell(list[i]));
                for (const std::string& cell : named)
                    cells += (cells.empty() ? "" : " ") + cell;
                readOnly = SheetDocumentHasCircularCells(document);
                QelError d = SheetDumpDocument(document, locale, &dump);
                if (d == kQelOk && listed == 0)
                    edit = EditOneCell(document, locale);
                return d;
            });
        if (e != kQelOk)
            continue; // a workbook the readers refuse is the file tests' matter
        ++opened;
        const auto expected = kNotices.find(relative);
        if (expected != kNotices.end())
            seen.insert(relative);
        EXPECT_EQ(cells, expected == kNotices.end() ? "" : expected->second) << relative << ": the notice's cells";
        EXPECT_EQ(readOnly, !cells.empty()) << relative << ": the program's read-only state";
        if (cells.empty())
            EXPECT_EQ(edit, kQelOk) << relative << " refuses an edit without the notice";
        const size_t at = dump.find("#ERR!");
        EXPECT_EQ(at, std::string::npos) << relative << ": " << dump.substr(at > 60 ? at - 60 : 0, 120);
    }
    EXPECT_GT(opened, 100);
    EXPECT_EQ(seen.size(), kNotices.size()) << "a workbook of the table is missing from the corpus";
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

} // namespace

}  // namespace corpus_formula_test
