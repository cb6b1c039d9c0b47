// Corpus .xlsx charts changed through the document's chart edit and saved: LibreOffice reads the
// saved workbooks as the charts the program made (tests/data/chart_edit_saves_libreoffice.tsv,
// made once by tools/make_chart_edit_lo_table.py over the workbooks this test leaves in the build
// folder's chart-edit-saves), and the legends, data labels and text properties of the original
// parts are still in the saved parts byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/testing/TestSupport.h"

namespace {

struct ChartEditSaveCase {
    const char* name;
    const char* workbook;
    uint32_t sheet;
    int32_t chart;
    std::function<void(ChartSpec&)> change;
    bool textsKept; // the axes' and title's text properties stay too
};

void ChartEditSaveSetTitle(ChartSpec& spec, const char16_t* text) {
    EngineFree(spec.title);
    spec.title = text ? WStrDup(text) : nullptr;
}

// Every element <tag>...</tag> of the chart parts of a package, in part order.
std::vector<std::string> ChartEditSaveElements(const std::string& package, const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& [name, part] : ChartPartZipParts(package)) {
        if (name.rfind("xl/charts/chart", 0) != 0)
            continue;
        const std::string open = "<" + tag + ">", close = "</" + tag + ">";
        for (size_t at = part.find(open); at != std::string::npos; at = part.find(open, at + 1)) {
            const size_t end = part.find(close, at);
            if (end != std::string::npos)
                out.push_back(part.substr(at, end + close.size() - at));
        }
    }
    return out;
}

// The LibreOffice table: case -> "workbook/chart" -> field -> value.
std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> ChartEditSaveTable() {
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> table;
    std::string text;
    EXPECT_TRUE(ReadHostFile(SourceDir() + "/workbook/chart/tests/data/chart_edit_saves_libreoffice.tsv", text));
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 5)
            table[f[0]][f[1] + "/" + f[2]][f[3]] = f[4];
    }
    return table;
}

std::string ChartEditSaveFormula(MemSheet* sheet, const Formula* formula) {
    WCHAR* text = nullptr;
    if (FormulaToText(sheet, 0, 0, formula, &text, nullptr) != kQelOk || !text)
        return "<unprintable>";
    std::string out = ChartTestUtf8(text[0] == u'=' ? text + 1 : text);
    EngineFree(text);
    return ChartReadPlainRange(out);
}

} // namespace

TEST(ChartPartEditSave, ChangedCorpusChartsSavedReadInLibreOfficeAsMade) {
    if (CorpusPath("ooxml/xlsx").empty())
        GTEST_SKIP() << "no corpus";
    const ChartEditSaveCase cases[] = {
        {"column-to-line", "gnumeric_excel12_charts.xlsx", 2, 0, [](ChartSpec& s) { s.type = kChartLine; },
         true},
        {"2d-to-3d", "gnumeric_excel12_charts.xlsx", 2, 0, [](ChartSpec& s) { s.flags |= kChartSpec3D; },
         true},
        {"pie-to-bar", "WithThreeCharts.xlsx", 1, 1, [](ChartSpec& s) { s.type = kChartBar; }, true},
        {"two-line-title", "WithThreeCharts.xlsx", 1, 0,
         [](ChartSpec& s) { ChartEditSaveSetTitle(s, u"First\nSecond"); }, true},
        {"cleared-title", "WithThreeCharts.xlsx", 1, 1,
         [](ChartSpec& s) { ChartEditSaveSetTitle(s, nullptr); }, true},
        {"fewer-series", "WithThreeCharts.xlsx", 1, 0,
         [](ChartSpec& s) {
             s.last.column = s.first.column;
             ASSERT_EQ(ChartSpecSetSeriesCount(&s), kQelOk);
         },
         true},
        {"more-series", "WithThreeCharts.xlsx", 1, 0,
         [](ChartSpec& s) {
             s.last.column = s.first.column + 2;
             ASSERT_EQ(ChartSpecSetSeriesCount(&s), kQelOk);
         },
         true},
    };
    auto table = ChartEditSaveTable();
    EXPECT_EQ(table.size(), std::size(cases));
    std::error_code made;
    std::filesystem::create_directories(BinaryDir() + "/chart-edit-saves", made);
    for (const ChartEditSaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string original;
        ASSERT_TRUE(ReadHostFile(CorpusPath(std::string("ooxml/xlsx/") + c.workbook), original));
        std::string saved;
        uint32_t type = 0, series = 0;
        bool threeD = false;
        std::string title;
        {
            ChartPartBook book(original, true);
            ASSERT_EQ(book.result, kQelOk);
            Sheet* sheet = DocumentGetSheet(book.document, c.sheet);
            DocumentSetActiveSheet(book.document, sheet);
            ChartModel* model = nullptr;
            uint32_t fromFile = 0;
            ASSERT_EQ(SheetLoadChart(sheet, &model, &fromFile, c.chart), kQelOk);
            ASSERT_EQ(ChartRefreshFromCells(book.document, model), kQelOk);
            ChartSpec spec{};
            ASSERT_EQ(ChartToSpec(model, &spec), kQelOk);
            if (fromFile) {
                ChartFree(model);
                EngineFree(model);
            }
            c.change(spec);
            type = spec.type;
            threeD = spec.flags & kChartSpec3D;
            series = spec.seriesCount;
            title = ChartTestUtf8(spec.title);
            ASSERT_EQ(SheetEditChart(book.document, &spec, c.chart), kQelOk);
            ChartSpecFree(&spec);
            ASSERT_EQ(ChartPartSave(book.document, &saved), kQelOk);
        }
        (void)WriteHostFile(BinaryDir() + "/chart-edit-saves/" + c.name + ".xlsx", saved);

        // The old parts' legends and data labels (and, where the edit leaves them, every text
        // property) are in the saved parts as they were.
        std::vector<std::string> tags = {"c:legend", "c:dLbls"};
        if (c.textsKept)
            tags.push_back("c:txPr");
        for (const std::string& tag : tags) {
            std::vector<std::string> after = ChartEditSaveElements(saved, tag);
            for (const std::string& element : ChartEditSaveElements(original, tag)) {
                auto found = std::find(after.begin(), after.end(), element);
                EXPECT_NE(found, after.end()) << tag << " lost: " << element;
                if (found != after.end())
                    after.erase(found);
            }
        }

        // Our reader and LibreOffice read the same chart from the saved workbook.
        ChartPartBook back(saved, true);
        ASSERT_EQ(back.result, kQelOk);
        MemSheet* sheet = WorkbookGetSheet(back.Book(), c.sheet);
        ASSERT_LT(uint32_t(c.chart), sheet->charts.count);
        ChartModel* m = nullptr;
        ASSERT_EQ(MemSheetLoadChart(sheet,
                                    static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, c.chart)), &m),
                  kQelOk);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->type, type);
        EXPECT_EQ((m->flags & kChart3D) != 0, threeD);
        EXPECT_EQ(m->series.count, series);
        std::string got = ChartTestUtf8(m->title.text);
        got.erase(std::remove(got.begin(), got.end(), '\n'), got.end());
        std::string wanted = title;
        wanted.erase(std::remove(wanted.begin(), wanted.end(), '\n'), wanted.end());
        EXPECT_EQ(got, wanted);
        auto& lo = table[c.name][std::to_string(c.sheet) + "/" + std::to_string(c.chart)];
        if (lo.empty()) {
            ADD_FAILURE() << "not in the table";
            continue;
        }
        EXPECT_EQ(lo["type"], ChartReadLibreOfficeType(m->type));
        EXPECT_EQ(lo["3d"], threeD ? "1" : "0");
        EXPECT_EQ(lo["series"], std::to_string(m->series.count));
        // LibreOffice joins the title's paragraphs with a line feed; the table keeps them apart
        // by " / ".
        std::string loTitle = lo["title"];
        for (size_t at; (at = loTitle.find(" / ")) != std::string::npos;)
            loTitle.erase(at, 3);
        // LibreOffice shows a one-series chart without a title under the series' name.
        const bool automatic = wanted.empty() && m->series.count == 1 &&
                               loTitle == ChartTestUtf8(ChartGetSeries(m, 0)->name.text);
        if (!automatic)
            EXPECT_EQ(loTitle, wanted);
        // LibreOffice lists the series in plot order: the value ranges are compared as a set.
        std::vector<std::string> ours, theirs;
        for (uint32_t i = 0; i < m->series.count; ++i) {
            ChartSeries* s = ChartGetSeries(m, i);
            ours.push_back(s->formulaPresent[kChartValues]
                               ? ChartEditSaveFormula(sheet, &s->formulas[kChartValues])
                               : std::string());
            theirs.push_back(ChartReadPlainRange(lo["s" + std::to_string(i) + ".values"]));
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
}
