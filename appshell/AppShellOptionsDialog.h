// The suite's options: for each kind of document whether the suite's program
// is the device's default handler, and the format of new documents. The same
// dialog in every program; it manages all five.
#pragma once

#include "wince/WinTypes.h"

// Runs the options dialog of module under owner: 40005 after accepting (the
// changes are applied), 40007 after cancelling (nothing changes).
UINT AppShellRunOptionsDialog(HMODULE module, HWND owner);

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The opening state of the six kinds, the heading font and the format list;
// the answer is the status of the format's write when one was needed, else 0.
DWORD OptionsDialogInit(HWND dialog);
// Registers and unregisters what changed and writes a changed format; the
// status of the last of them.
DWORD OptionsDialogApply(HWND dialog);
void OptionsDialogLayout(HWND dialog);
void OptionsDialogScroll(HWND dialog, int request, int thumb);
void OptionsDialogKeyDown(HWND dialog, UINT virtualKey);
LRESULT CALLBACK OptionsDialogControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// The pixel size of the options dialog's template; false when module lacks it.
bool OptionsDialogGetTemplateSize(HMODULE module, SIZE* pixels);
