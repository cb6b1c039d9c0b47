// The shell's question dialog: a message with the question picture and three
// answers on the soft keys (yes, no, cancel).
#pragma once

#include "wince/WinTypes.h"

// The answers.
constexpr UINT kAppShellAnswerYes = 40102;
constexpr UINT kAppShellAnswerCancel = 40104;
constexpr UINT kAppShellAnswerNo = 40105;

// Shows text (null: none) in the question dialog of module under owner.
// Answers kAppShellAnswerYes, kAppShellAnswerNo or kAppShellAnswerCancel (also
// when the dialog cannot be shown).
UINT AppShellRunQuestionDialog(HMODULE module, HWND owner, LPCWSTR text);

INT_PTR CALLBACK AppShellQuestionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
