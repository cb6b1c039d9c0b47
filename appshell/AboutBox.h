// The about box every program carries: the program's name, the suite's version
// and web site on a full-screen page that scrolls when it is taller than the
// screen.
#pragma once

#include "wince/WinTypes.h"

// The suite's version as the about box shows it.
constexpr WCHAR kAboutBoxVersion[] = u"3.0032";
constexpr int kAboutBoxBuild = 702;

// Shows the about box of module under owner; programName (may be null) is shown
// and follows the caption's text. Answers the dialog's result (0).
INT_PTR AboutBoxRun(HMODULE module, HWND owner, LPCWSTR programName);
// The shell's entry to the about box: AboutBoxRun with the same arguments.
INT_PTR AppShellShowAboutBox(HMODULE module, HWND owner, LPCWSTR programName);

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void AboutBoxLayout(HWND dialog);
void AboutBoxScroll(HWND dialog, int request, int thumb);
void AboutBoxKeyDown(HWND dialog, UINT virtualKey);
// The pixel size of the about box's template as the dialog manager lays it
// out; false when module lacks it.
bool AboutBoxGetTemplateSize(HMODULE module, SIZE* pixels);
