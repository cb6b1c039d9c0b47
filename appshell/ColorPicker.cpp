// The colour picker (template 1051, menu bar 121). Module state while the
// picker is shown; one picker at a time.
#include "appshell/ColorPicker.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Window.h"

#include <vector>

namespace {

constexpr UINT kColorPickerTemplate = 1051;
constexpr UINT kColorPickerMenuBar = 121;
constexpr int kColorPickerSlots = kColorPickerPaletteCount + 1;

struct ColorPickerState {
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    std::vector<RECT> cells;
    COLORREF colors[kColorPickerSlots] = {};
    int shown = kColorPickerPaletteCount;
    int selected = -1;
};
ColorPickerState gPicker;

constexpr COLORREF ColorPickerRgb(unsigned rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void ColorPickerSelect(HWND dialog, int index) {
    if (index < 0 || index >= static_cast<int>(gPicker.cells.size()) || index == gPicker.selected) return;
    gPicker.selected = index;
    InvalidateRect(dialog, nullptr, TRUE);
}

// The nearest cell before (step -1) or after (+1) index in the same column.
int ColorPickerSameColumn(int index, int step) {
    for (int i = index + step; i >= 0 && i < static_cast<int>(gPicker.cells.size()); i += step)
        if (gPicker.cells[i].left == gPicker.cells[index].left) return i;
    return index;
}

} // namespace

const COLORREF kColorPickerPalette[kColorPickerPaletteCount] = {
    ColorPickerRgb(0x000000), ColorPickerRgb(0x993300), ColorPickerRgb(0x333300), ColorPickerRgb(0x003300),
    ColorPickerRgb(0x003366), ColorPickerRgb(0x000080), ColorPickerRgb(0x333399), ColorPickerRgb(0x333333),
    ColorPickerRgb(0x800000), ColorPickerRgb(0xFF6600), ColorPickerRgb(0x808000), ColorPickerRgb(0x008000),
    ColorPickerRgb(0x008080), ColorPickerRgb(0x0000FF), ColorPickerRgb(0x666699), ColorPickerRgb(0x808080),
    ColorPickerRgb(0xFF0000), ColorPickerRgb(0xFF9900), ColorPickerRgb(0x99CC00), ColorPickerRgb(0x339966),
    ColorPickerRgb(0x33CCCC), ColorPickerRgb(0x3366FF), ColorPickerRgb(0x800080), ColorPickerRgb(0x999999),
    ColorPickerRgb(0xFF00FF), ColorPickerRgb(0xFFCC00), ColorPickerRgb(0xFFFF00), ColorPickerRgb(0x00FF00),
    ColorPickerRgb(0x00FFFF), ColorPickerRgb(0x00CCFF), ColorPickerRgb(0x993366), ColorPickerRgb(0xC0C0C0),
    ColorPickerRgb(0xFF99CC), ColorPickerRgb(0xFFCC99), ColorPickerRgb(0xFFFF99), ColorPickerRgb(0xCCFFCC),
    ColorPickerRgb(0xCCFFFF), ColorPickerRgb(0x99CCFF), ColorPickerRgb(0xCC99FF), ColorPickerRgb(0xFFFFFF),
};

int ColorPickerRun(HMODULE module, HWND owner, COLORREF* color) {
    if (!color) return 0;
    gPicker = ColorPickerState{};
    gPicker.module = module;
    for (int i = 0; i < kColorPickerPaletteCount; ++i) gPicker.colors[i] = kColorPickerPalette[i];
    for (int i = 0; i < kColorPickerPaletteCount && gPicker.selected < 0; ++i)
        if (kColorPickerPalette[i] == *color) gPicker.selected = i;
    if (gPicker.selected < 0) {
        gPicker.colors[kColorPickerPaletteCount] = *color;
        gPicker.selected = kColorPickerPaletteCount;
        gPicker.shown = kColorPickerSlots;
    }
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kColorPickerTemplate), owner, ColorPickerProc, 0);
    int accepted = 0;
    if (end == static_cast<INT_PTR>(kAppShellCommandOk) && gPicker.selected >= 0) {
        *color = gPicker.colors[gPicker.selected];
        accepted = 1;
    }
    gPicker = ColorPickerState{};
    return accepted;
}

void ColorPickerLayout(HWND dialog) {
    bool large = AppShellIsHighResolution();
    int width = large ? 68 : 34, height = large ? 40 : 20;
    RECT client;
    GetClientRect(dialog, &client);
    gPicker.cells.assign(static_cast<size_t>(gPicker.shown), RECT{});
    for (int i = 0; i < gPicker.shown; ++i) {
        RECT& r = gPicker.cells[static_cast<size_t>(i)];
        if (i == 0) {
            r.left = 4;
            r.top = 4;
        } else {
            const RECT& previous = gPicker.cells[static_cast<size_t>(i - 1)];
            if (previous.right + 4 + width <= client.right) {
                r.left = previous.right + 4;
                r.top = previous.top;
            } else {
                r.left = 4;
                r.top = previous.bottom + 4;
            }
        }
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
}

void ColorPickerPaint(HWND dialog) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    HPEN black = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HPEN white = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(dc, white);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (size_t i = 0; i < gPicker.cells.size(); ++i) {
        const RECT& r = gPicker.cells[i];
        HBRUSH fill = CreateSolidBrush(gPicker.colors[i]);
        FillRect(dc, &r, fill);
        DeleteObject(fill);
        SelectObject(dc, static_cast<int>(i) == gPicker.selected ? black : white);
        Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(black);
    DeleteObject(white);
    EndPaint(dialog, &paint);
}

int ColorPickerHitTest(int x, int y) {
    for (size_t i = 0; i < gPicker.cells.size(); ++i) {
        const RECT& r = gPicker.cells[i];
        if (r.left < x && x < r.right && r.top < y && y < r.bottom) return static_cast<int>(i);
    }
    return -1;
}

INT_PTR CALLBACK ColorPickerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        gPicker.menuBar = AppShellSetUpFullScreenDialog(dialog, gPicker.module, kColorPickerMenuBar,
                                                        SHCMBF_HIDESIPBUTTON);
        ColorPickerLayout(dialog);
        return TRUE;
    case WM_PAINT:
        ColorPickerPaint(dialog);
        return TRUE;
    case WM_LBUTTONDOWN:
        ColorPickerSelect(dialog, ColorPickerHitTest(static_cast<short>(LOWORD(lParam)),
                                                     static_cast<short>(HIWORD(lParam))));
        return TRUE;
    case WM_GETDLGCODE:
        SetWindowLongW(dialog, DWL_MSGRESULT, DLGC_WANTARROWS);
        return TRUE;
    case WM_KEYDOWN: {
        int at = gPicker.selected;
        if (at < 0) return TRUE;
        switch (wParam) {
        case VK_LEFT: ColorPickerSelect(dialog, at - 1); break;
        case VK_RIGHT: ColorPickerSelect(dialog, at + 1); break;
        case VK_UP: ColorPickerSelect(dialog, ColorPickerSameColumn(at, -1)); break;
        case VK_DOWN: ColorPickerSelect(dialog, ColorPickerSameColumn(at, +1)); break;
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case kAppShellCommandOk:
            EndDialog(dialog, kAppShellCommandOk);
            return TRUE;
        case IDCANCEL:
        case kAppShellCommandCancel:
            EndDialog(dialog, kAppShellCommandCancel);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        gPicker.cells.clear();
        if (gPicker.menuBar) DestroyWindow(gPicker.menuBar);
        gPicker.menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}
