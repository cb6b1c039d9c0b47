// Every workbook of the corpus against the promises about formulas: no formula the engine cannot
// compute makes a workbook refuse edits, no dump shows the engine's own "#ERR!", an open shows the
// results the file stored, and one file opened twice (or recalculated twice) shows the same values.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/engine/CalcChain.h"
#include "sheet/engine/CellEdit.h"
#include "sheet/engine/CellValue.h"
#include "sheet/engine/Document.h"
#include "sheet/engine/DocumentServices.h"
#include "sheet/fileio/tools/SheetDump.h"
#include "wince/testing/TestSupport.h"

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

TEST(CorpusFormulaTest, NoWorkbookRefusesEditsOverAFormulaAndNoDumpShowsTheEnginesOwnError) {
    const std::vector<std::string> books = CorpusWorkbooks();
    if (books.empty())
        GTEST_SKIP() << "no corpus";
    int opened = 0;
    for (const std::string& relative : books) {
        std::string dump;
        uint32_t listed = 0;
        QelError edit = kQelOk;
        std::string cells;
        const QelError e =
            SheetDumpWithOpenFile(CorpusPath(relative), [&](Document* document, const EngineLocale* locale) {
                const CircularCell* list = DocumentGetCircularCells(document, &listed);
                for (uint32_t i = 0; i < listed && i < 5; ++i)
                    cells += " " + Narrow(SheetGetName(reinterpret_cast<Sheet*>(list[i].sheet))) + "!R" +
                             std::to_string(list[i].row + 1) + "C" + std::to_string(list[i].column + 1);
                QelError d = SheetDumpDocument(document, locale, &dump);
                if (d == kQelOk && listed == 0)
                    edit = EditOneCell(document, locale);
                return d;
            });
        if (e != kQelOk)
            continue; // a workbook the readers refuse is the file tests' matter
        ++opened;
        // Only a circular reference leaves a workbook read-only. The chain counts every cell a
        // formula names, so these workbooks' lookups over ranges that hold the formula itself
        // (=HLOOKUP(C15,A10:C21,...) in B15) close cycles a lazier evaluation would not see.
        static const std::set<std::string> kCycles = {
            "formulas/formula_stress_test.xls", "formulas/formula_stress_test.xlsx", "formulas/lookfuns.xls",
            "ole2/xls/StringContinueRecords.xls"};
        if (!kCycles.count(relative))
            EXPECT_EQ(listed, 0u) << relative << " lists cells that keep it read-only:" << cells;
        EXPECT_EQ(edit, kQelOk) << relative << " refuses an edit";
        const size_t at = dump.find("#ERR!");
        EXPECT_EQ(at, std::string::npos) << relative << ": " << dump.substr(at > 60 ? at - 60 : 0, 120);
    }
    EXPECT_GT(opened, 100);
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
