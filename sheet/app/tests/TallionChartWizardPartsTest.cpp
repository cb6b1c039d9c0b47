// The chart wizard's working state in-process: how many series a range gives by orientation and
// chart type, the limit past which it refuses, names reset on a type change, and the data-range
// dialog's check of its two fields.
#include <gtest/gtest.h>

#include <string>

#include "sheet/app/SheetAppChartWizard.h"
#include "sheet/app/SheetAppHost.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

namespace {

// Drives CWM5ChartWizard and ChartDataRangeValidate by direct calls, with no dialog shown. Each
// test puts a WizardPool on its stack before any wizard: it makes a memory pool and installs it as
// the engine's, and since locals are destroyed in reverse order, the wizard goes while that pool
// still stands. The wizard tests fill in the work fields by hand, call a setter, then read back
// the series count and titles.
class WizardPool {
public:
    WizardPool() {
        const EngineAllocator host = SheetAppPoolHostAllocator();
        EXPECT_EQ(MemPoolCreate(&host, &pool), kQelOk);
        SheetAppSetEnginePool(pool);
    }
    ~WizardPool() {
        // Uninstalled first, so the engine never holds a pointer to a destroyed pool.
        SheetAppSetEnginePool(nullptr);
        MemPoolDestroy(&pool);
    }
    MemPool* pool = nullptr;
};

std::u16string Name(const CWM5ChartWizard& w, uint32_t i) {
    return i < w.work.seriesCount && w.work.seriesTitles[i] ? std::u16string(w.work.seriesTitles[i])
                                                            : u"<none>";
}

} // namespace

TEST(TallionChartWizard, SeriesByOrientationAndType) {
    WizardPool pool;
    struct Case {
        const char* name;
        // Zero-based and inclusive: 2 and 3 mean three rows by four columns.
        int32_t lastRow, lastColumn;
        bool rows;
        // Entry 18 spends the first column or row on x values, so four columns give three series;
        // a lone column still gives one.
        int32_t gallery;
        QelError result;
        uint16_t count;
    } cases[] = {
        {"3 x 4 in columns", 2, 3, false, 2, kQelOk, 4},
        {"3 x 4 in rows", 2, 3, true, 2, kQelOk, 3},
        {"3 x 4 in columns, x values first", 2, 3, false, 18, kQelOk, 3},
        {"3 x 4 in rows, x values first", 2, 3, true, 18, kQelOk, 2},
        {"one column, x values first", 2, 0, false, 18, kQelOk, 1},
        {"255 columns", 2, 254, false, 2, kQelOk, 255},
        {"256 columns", 2, 255, false, 2, sheetErrChartDataTooLarge, 0},
        {"a whole column in rows", 65535, 2, true, 2, sheetErrChartDataTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWM5ChartWizard w;
        w.work.last.row = c.lastRow;
        w.work.last.column = c.lastColumn;
        w.work.seriesInColumns = c.rows ? 0 : 1;
        EXPECT_EQ(w.SetGallery(c.gallery), c.result);
        EXPECT_EQ(w.work.seriesCount, c.count);
        // A refused case has no last name, and 0 - 1u would wrap.
        if (c.count) {
            EXPECT_EQ(Name(w, 0), u"Series 1");
            const std::string last = "Series " + std::to_string(c.count);
            EXPECT_EQ(Name(w, c.count - 1u), std::u16string(last.begin(), last.end()));
        }
    }
}

// A type change makes new names (typed ones too); turning to rows past 255 series keeps the
// orientation and the names the page had.
TEST(TallionChartWizard, NamesAreMadeNewAndKeptOnRefusal) {
    WizardPool pool;
    CWM5ChartWizard w;
    // 65536 rows by 3 columns: three series in columns, but far past the limit in rows.
    w.work.last.row = 65535;
    w.work.last.column = 2;
    w.work.seriesInColumns = 1;
    ASSERT_EQ(w.SetGallery(2), kQelOk);
    ASSERT_EQ(w.work.seriesCount, 3);
    // The wizard's title is freed before its pointer is overwritten; the replacement is likewise a
    // heap copy, not a literal.
    EngineFree(w.work.seriesTitles[1]);
    w.work.seriesTitles[1] = WStrDup(u"Typed");
    EXPECT_EQ(w.SetSeriesInRows(true), sheetErrChartDataTooLarge);
    EXPECT_EQ(w.work.seriesInColumns, 1u);
    EXPECT_EQ(Name(w, 1), u"Typed");
    EXPECT_EQ(w.SetGallery(14), kQelOk);
    EXPECT_EQ(Name(w, 1), u"Series 2");
}

TEST(TallionChartWizard, TheDataRangeFields) {
    WizardPool pool;
    struct Case {
        const char16_t* first;
        const char16_t* second;
        // 0 accepts; 622 means the second cell is above or left of the first, so B1 with A4 fails
        // on its column alone; 623 means a field is not one plain cell.
        uint32_t problem;
        CellRange range;
    } cases[] = {
        {u"A1", u"C4", 0, {0, 0, 3, 2}},
        {u"b2", u"b2", 0, {1, 1, 1, 1}},
        {u"$A$1", u"IV65536", 0, {0, 0, 65535, 255}},
        {u"C4", u"A1", 622, {}},
        {u"B1", u"A4", 622, {}},
        {u"A4", u"B1", 622, {}},
        {u"A1:B2", u"C4", 623, {}},
        {u"A1", u"1:2", 623, {}},
        {u"A:A", u"C4", 623, {}},
        {u"Data!A1", u"C4", 623, {}},
        {u"", u"C4", 623, {}},
        {u"A1", u"xyz", 623, {}},
        {u"A1", u"C4 ", 623, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first, c.first + std::u16string(c.first).size()) + " / " +
                     std::string(c.second, c.second + std::u16string(c.second).size()));
        // No expected range holds -1, so a member left unwritten shows up.
        CellRange out{-1, -1, -1, -1};
        EXPECT_EQ(ChartDataRangeValidate(nullptr, c.first, c.second, &out), c.problem);
        if (!c.problem) {
            EXPECT_EQ(out.firstRow, c.range.firstRow);
            EXPECT_EQ(out.firstColumn, c.range.firstColumn);
            EXPECT_EQ(out.lastRow, c.range.lastRow);
            EXPECT_EQ(out.lastColumn, c.range.lastColumn);
        }
    }
}
