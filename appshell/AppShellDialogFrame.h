// What every dialog of the shell shares: the full-screen set-up with a soft-key
// menu bar from the language file, and the bold heading font.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Dialog.h"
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

// Runs dialog template templateId of module (the language file) modally under owner with proc;
// *result gets the value the dialog ended with. generalErrItemNotFound when the module has no such
// template, generalErrInvalidParameter when the template is damaged or cut short (nothing is shown then).
[[nodiscard]] QelError AppShellRunDialogTemplate(HMODULE module, UINT templateId, HWND owner, DLGPROC proc,
                                                 INT_PTR* result);

// True for the Back key as the overridden menu bar sends it (WM_HOTKEY, VK_TBACK in lParam's high word).
bool AppShellIsBackKey(UINT message, LPARAM lParam);
// Hands the Back key on to the focused edit field, where it deletes a character.
void AppShellPassBackKey(WPARAM wParam, LPARAM lParam);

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

// Sets dialog's vertical bar for a page scrolled over range pixels (a tenth a page) at the top, and
// moves the page (with its children) back from *position to the top.
void AppShellResetDialogScroll(HWND dialog, int range, int* position);

// The bar request a scrolled dialog takes for virtualKey (page and arrow keys), or -1.
int AppShellScrollRequestForKey(UINT virtualKey);
