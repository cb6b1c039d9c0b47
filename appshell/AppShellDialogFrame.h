// What every dialog of the shell shares: the full-screen set-up with a soft-key
// menu bar from the language file, and the bold heading font.
#pragma once

#include "wince/WinTypes.h"

// The soft-key commands of every shell dialog.
constexpr UINT kAppShellCommandOk = 40005;
constexpr UINT kAppShellCommandCancel = 40007;

// Makes dialog a full-screen page without the Done button and gives it menu
// bar menuBarId of module, made with barFlags. Answers the bar's window, or
// null when the bar could not be made (the dialog still runs; its Enter and
// Escape keys stay). The bar goes with the dialog; callers destroy it on
// WM_DESTROY all the same.
HWND AppShellSetUpFullScreenDialog(HWND dialog, HMODULE module, UINT menuBarId, DWORD barFlags);

// Asks the bar to hand the Back key to the dialog as a hot key, so the focused
// edit field can take it as a backspace.
void AppShellOverrideBackKey(HWND menuBar);

// A new bold 10-point font made from the system font's description, at the
// screen's vertical resolution. The caller deletes it with DeleteObject.
HFONT AppShellCreateHeadingFont(HWND window);

// Paints dialog (inside WM_PAINT) with the picture file (a device path) at the
// bottom right corner of its client area, magenta left out. The static text
// textId is hidden while the picture is drawn, so the text is drawn over it
// afterwards. A picture that does not load is left out.
void AppShellPaintCornerPicture(HWND dialog, int textId, LPCWSTR file);
