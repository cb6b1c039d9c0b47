// The colour picker: forty palette colours painted as cells (and the current
// colour as a forty-first when it is none of them), chosen with the pen or
// the arrow keys.
#pragma once

#include "wince/WinTypes.h"

// The palette, in the order the cells show it.
constexpr int kColorPickerPaletteCount = 40;
extern const COLORREF kColorPickerPalette[kColorPickerPaletteCount];

// Shows the picker of module under owner with *color selected. 1 when the
// user accepts (*color is then the chosen colour), 0 otherwise (*color stays).
int ColorPickerRun(HMODULE module, HWND owner, COLORREF* color);

INT_PTR CALLBACK ColorPickerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Places the cells in rows across the dialog.
void ColorPickerLayout(HWND dialog);
void ColorPickerPaint(HWND dialog);
// The cell strictly containing the client point (x, y), or -1.
int ColorPickerHitTest(int x, int y);
