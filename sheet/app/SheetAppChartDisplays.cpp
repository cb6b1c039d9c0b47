// The chart information displays: each builds its lines (colour swatches and static texts) into an
// empty template and waits for OK.
#include "sheet/app/SheetAppChartDisplays.h"

#include <new>
#include <string>
#include <vector>

#include "sheet/app/CWM5Dialogs.h"
#include "sheet/app/SheetAppProgram.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/engine/charts/ChartModel.h"
#include "sheet/edit/SheetController.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Window.h"

namespace {

// Shows chart details in modal dialogs whose controls are made at run time. Each Show turns the
// data it gets into DisplayLine records, stacks them by line height and runs a ChartInfoDialog,
// whose OnInit makes one control for each record. Colours are painted with brushes looked up by
// control id, so lines, ids and brushes have to keep the same order. Three file-level display
// objects hold the owner window and language module, which Init must fill before the controller
// calls Show.
enum : UINT {
    kDisplaySeries = 1783,
    kDisplayYValue = 1784,
    kDisplayXValue = 1785,
    kDisplayCategory = 1786,
    kDisplayValue = 1787,
    kDisplayShare = 217
};

struct DisplayLine {
    bool swatch;
    int x, y, width, height;
    std::u16string text;
    COLORREF color;
};

class ChartInfoDialog final : public CWM5TemplateDialog {
public:
    ChartInfoDialog(HWND owner, HMODULE language, UINT templ, UINT bar, DWORD flags, bool anyCommandEnds)
        : templ(templ), bar(bar), flags(flags), anyCommandEnds(anyCommandEnds) {
        parent = owner;
        module = language;
    }
    // The window paints with these brushes while it is open, so they are freed with the object,
    // after RunTemplate has returned.
    ~ChartInfoDialog() override {
        for (HBRUSH b : brushes)
            if (b)
                DeleteObject(b);
    }
    void* GetData() override { return nullptr; }
    std::vector<DisplayLine> lines;
    // Lines whose x or width is negative reach the client's right edge.
    std::vector<HBRUSH> brushes;

private:
    UINT TemplateId() const override { return templ; }
    UINT MenuBarId() const override { return bar; }
    DWORD InitFlags() const override { return flags; }
    bool BackEnds() const override { return true; }
    bool OnInit() override {
        RECT client{};
        GetClientRect(dialog, &client);
        // Sized before the first control exists, so that OnMessage can look up an id while the
        // others are still being made; a text line's entry stays null.
        brushes.assign(lines.size(), nullptr);
        for (size_t i = 0; i < lines.size(); ++i) {
            const DisplayLine& l = lines[i];
            // The client width is known only once the window exists, so callers pass -1 and it is
            // resolved here: x 2 in a client 240 wide gives 238. The call below raises a result
            // under 1 to 1.
            const int width = l.width < 0 ? client.right - l.x : l.width;
            HWND control = CreateWindowExW(0, l.swatch ? u"BUTTON" : u"STATIC", l.text.c_str(),
                                           WS_CHILD | WS_VISIBLE | (l.swatch ? BS_PUSHBUTTON : SS_LEFT), l.x,
                                           l.y, width > 1 ? width : 1, l.height, dialog,
                                           reinterpret_cast<HMENU>(uintptr_t(2000 + i)), nullptr, nullptr);
            if (!control)
                return false;
            if (l.swatch)
                brushes[i] = CreateSolidBrush(l.color);
        }
        return true;
    }
    // Whatever closes the dialog ends it with kDialogDone, cancel included, as there is no input
    // to drop. With anyCommandEnds set, a tap on a swatch can close it too, since swatches are
    // push buttons.
    void OnCommand(UINT id, UINT) override {
        if (anyCommandEnds || id == 1 || id == IDOK || id == kDialogDone || id == kDialogCancel ||
            id == IDCANCEL)
            End(kDialogDone);
    }
    INT_PTR OnMessage(UINT message, WPARAM, LPARAM lParam) override {
        if (message != WM_CTLCOLORBTN)
            return FALSE;
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - 2000;
        if (id >= 0 && size_t(id) < brushes.size() && brushes[size_t(id)])
            return INT_PTR(brushes[size_t(id)]);
        return FALSE;
    }
    UINT templ, bar;
    DWORD flags;
    bool anyCommandEnds;
};

std::u16string DisplayText(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Bytes 1 to 3 are red, green and blue; byte 0 is not used.
COLORREF DisplayColor(const ChartColor& c) {
    return RGB(c.bytes[1], c.bytes[2], c.bytes[3]);
}

// label ": " value, the label from the language file.
std::u16string LabeledLine(HMODULE module, UINT label, const WCHAR* value) {
    // A label that fails to load stays empty, so the line still appears as ": value".
    WCHAR text[64] = {};
    if (LoadStringW(module, label, text, 64) <= 0)
        text[0] = 0;
    return std::u16string(text) + u": " + DisplayText(value);
}

} // namespace

int ChartInfoLineHeight() {
    return GetSystemMetrics(SM_CXICON) >= 56 ? 40 : 20;
}

void CWM5ChartCategoryAxisDialog::Init(HWND owner, HMODULE language) {
    parent = owner, module = language;
}
void CWM5ChartItemInfoDialog::Init(HWND owner, HMODULE language) {
    parent = owner, module = language;
}
void CWM5ChartLegendDialog::Init(HWND owner, HMODULE language) {
    parent = owner, module = language;
}

QelError CWM5ChartCategoryAxisDialog::Show(const ChartAxisInfo& info) {
    ChartInfoDialog d(parent, module, 1071, 1, 5, false);
    const int line = ChartInfoLineHeight();
    // The first entry sits one line down: with a line height of 20 the entries are at y 22, 42 and
    // 62. An empty list still opens the dialog, without lines.
    for (uint16_t i = 0; i < info.entries.count; ++i)
        d.lines.push_back({false, 2, line + 2 + i * line, -1, line, DisplayText(info.entries.items[i]), 0});
    (void)d.RunTemplate(1071);
    return kQelOk;
}

QelError CWM5ChartItemInfoDialog::Show(const ChartItemInfo& info) {
    ChartInfoDialog d(parent, module, 1070, 1, 69, false);
    const int line = ChartInfoLineHeight();
    const bool xValues = info.chartType == kChartScatter;
    int y = 2;
    auto text = [&](const std::u16string& s) {
        d.lines.push_back({false, 2, y, -1, line, s, 0});
        y += line;
    };
    // With several stock series each gets its own block: at a line height of 20, swatch, name and
    // value are at y 2, 22 and 42 and the next swatch at 62. A series beyond valueCount has no
    // value line. In the other case all series come first and the shared values follow once.
    if (info.stockMode && info.entryCount > 1) {
        for (uint16_t i = 0; i < info.entryCount; ++i) {
            d.lines.push_back({true, 2, y, 30, line, u"", DisplayColor(info.colors[i])});
            y += line;
            text(LabeledLine(module, kDisplaySeries, info.names[i]));
            if (i < info.valueCount)
                text(LabeledLine(module, kDisplayValue, info.values[i]));
        }
    } else {
        for (uint16_t i = 0; i < info.entryCount; ++i) {
            d.lines.push_back({true, 2, y, 30, line, u"", DisplayColor(info.colors[i])});
            y += line;
            text(LabeledLine(module, kDisplaySeries, info.names[i]));
        }
        if (info.valueCount > 0)
            text(LabeledLine(module, xValues ? kDisplayXValue : kDisplayCategory, info.values[0]));
        if (info.valueCount > 1)
            text(LabeledLine(module, xValues ? kDisplayYValue : kDisplayValue, info.values[1]));
        if (info.chartType == kChartPie && info.percentText)
            text(LabeledLine(module, kDisplayShare, info.percentText));
    }
    (void)d.RunTemplate(1070);
    return kQelOk;
}

QelError CWM5ChartLegendDialog::Show(const ChartLegendList& list) {
    ChartInfoDialog d(parent, module, 349, 128, 4, true);
    const int line = ChartInfoLineHeight();
    for (uint16_t i = 0; i < list.count; ++i) {
        // Rows are one and a half lines apart: 5, 35 and 65 for a line height of 20.
        const int y = 5 + i * line * 3 / 2;
        d.lines.push_back({true, 5, y, 80, line, u"", DisplayColor(list.colors[i])});
        d.lines.push_back({false, 105, y, -1, line, DisplayText(list.names[i]), 0});
    }
    (void)d.RunTemplate(349);
    return kQelOk;
}

namespace {
CWM5ChartCategoryAxisDialog gChartAxisDisplay;
CWM5ChartItemInfoDialog gChartItemDisplay;
CWM5ChartLegendDialog gChartLegendDisplay;
} // namespace

void SheetAppRegisterChartDisplays(SheetAppState* app) {
    gChartAxisDisplay.Init(app->window, app->language);
    gChartItemDisplay.Init(app->window, app->language);
    gChartLegendDisplay.Init(app->window, app->language);
    SheetControllerSetChartAxisInfoDisplay(app->controller, &gChartAxisDisplay);
    SheetControllerSetChartItemInfoDisplay(app->controller, &gChartItemDisplay);
}

QelError SheetAppShowChartLegend(SheetAppState* app) {
    // Filled again on each call, so that the legend opens over the window and in the language the
    // application has now.
    gChartLegendDisplay.Init(app->window, app->language);
    SheetControllerSetChartLegendDisplay(app->controller, &gChartLegendDisplay);
    // The result is kept so that the display is withdrawn whether or not the command succeeded.
    const QelError e = SheetControllerExecuteCommand(app->controller, kSheetCmdShowLegend, nullptr, false);
    SheetControllerSetChartLegendDisplay(app->controller, nullptr);
    return e;
}
