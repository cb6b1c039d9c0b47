// What a tap on a chart found, shown read-only: the category list (template 1071), the tapped
// item's series, category and value (1070) and the legend (349, for the legend command).
#pragma once

#include "sheet/edit/SheetInterfaces.h"
#include "wince/WinTypes.h"

struct SheetAppState;

class CWM5ChartCategoryAxisDialog final : public IChartCategoryAxisInfoDisplay {
public:
    void Init(HWND parent, HMODULE module);
    [[nodiscard]] QelError Show(const ChartAxisInfo& info) override;
    HWND parent = nullptr;
    HMODULE module = nullptr;
};

class CWM5ChartItemInfoDialog final : public IChartItemInfoDisplay {
public:
    void Init(HWND parent, HMODULE module);
    [[nodiscard]] QelError Show(const ChartItemInfo& info) override;
    HWND parent = nullptr;
    HMODULE module = nullptr;
};

class CWM5ChartLegendDialog final : public IChartLegendDisplay {
public:
    void Init(HWND parent, HMODULE module);
    [[nodiscard]] QelError Show(const ChartLegendList& list) override;
    HWND parent = nullptr;
    HMODULE module = nullptr;
};

// The line height of the displays: 20 pixels, or 40 on a screen whose icons are 56 wide or more.
int ChartInfoLineHeight();

// Registers the category and item displays with the controller at start-up.
void SheetAppRegisterChartDisplays(SheetAppState* app);
// The legend command: the legend display is the controller's only while it runs.
[[nodiscard]] QelError SheetAppShowChartLegend(SheetAppState* app);
