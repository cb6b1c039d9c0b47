// The chart wizard: three full-screen pages (chart type, series, titles) and the data-range dialog
// over the engine's chart record, for a new chart (the selection) or the chart in view.
#pragma once

#include <cstdint>

#include "sheet/app/CWM5Dialogs.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/base/CellRange.h"

class CWM5ErrorDisplay;

class CWM5ChartWizard final : public IDialogExecution {
public:
    enum Page : uint32_t { kTypePage = 0, kSeriesPage = 1, kTitlesPage = 2 };
    ~CWM5ChartWizard() override;
    [[nodiscard]] QelError Init(HWND parent, HMODULE module, HINSTANCE program, CWM5ErrorDisplay* errors);
    void* GetData() override { return &spec; }
    [[nodiscard]] QelError Execute(SheetController* controller, uint32_t* result) override;
    bool WasCancelled() const { return cancelled; }

    // The record the controller fills before and reads after the wizard.
    ChartSpec spec{};
    // The working copy the pages change; the record is rebuilt from it when the wizard ends.
    ChartSpec work{};
    int32_t gallery = 2;
    uint32_t page = kTypePage;
    // The series index the series page shows.
    int32_t series = 0;

    // New default names for the series the working range holds in its orientation ("Series n",
    // typed names dropped); past 255 series sheetErrChartDataTooLarge and the names are kept.
    [[nodiscard]] QelError MakeSeriesNames();
    // The gallery entry chosen: type, flags and extra lines, then new names.
    [[nodiscard]] QelError SetGallery(int32_t entry);
    [[nodiscard]] QelError SetSeriesInRows(bool rows);
    // The text the series page shows for series i: "=" sheet "!" range; a new pool string.
    [[nodiscard]] QelError SeriesRangeText(uint32_t i, WCHAR** text) const;
    [[nodiscard]] QelError RangeText(WCHAR** text) const;

    HWND parent = nullptr;
    HMODULE module = nullptr;
    HINSTANCE program = nullptr;
    CWM5ErrorDisplay* errors = nullptr;
    SheetController* controller = nullptr;
    bool cancelled = false;
};

// The data-range dialog's check of its two cell fields: 0 when both are single cells without a
// sheet name and the second is neither above nor left of the first (out gets the rectangle), 622
// when it is, 623 for anything else (a range in one field, a whole row or column, not a reference).
uint32_t ChartDataRangeValidate(void* document, const WCHAR* firstCell, const WCHAR* secondCell,
                                CellRange* out);

// Runs the data-range dialog (template 350) on a copy of the wizard's working range; the range
// and its sheet change only when the user accepts. True when accepted.
bool ChartDataRangeRun(CWM5ChartWizard* wizard, HWND owner);
