// The shell's password dialog: asks for the password of a protected document.
#pragma once

#include "wince/Memory.h" // LocalFree, which frees the password buffer
#include "wince/WinTypes.h"

// Characters of a password, terminator not counted.
constexpr size_t kAppShellPasswordMaxChars = 255;
// Bytes of the buffer a password comes back in.
constexpr size_t kAppShellPasswordBufferBytes = 1024;

// Asks for a password with the dialog of module under owner: prompt above,
// then fileName (may be null), which is shortened in place with "..." when it
// does not fit the screen's width. On OK the answer is 40005 and *password
// receives a new buffer of kAppShellPasswordBufferBytes from LocalAlloc holding
// the zero-terminated password (at most kAppShellPasswordMaxChars characters);
// the caller wipes it (every byte) before freeing it with LocalFree, as
// AppShellFreePassword does. Otherwise
// the answer is 40007 and *password is null: on cancel, when the dialog cannot
// be shown, and when the buffer cannot be had (which is never an empty
// password). The password never stays in the dialog's field.
UINT AppShellRunPasswordDialog(HMODULE module, HWND owner, LPCWSTR prompt, WCHAR* fileName, WCHAR** password);

// Wipes a password buffer of AppShellRunPasswordDialog and frees it; null is ignored.
void AppShellFreePassword(WCHAR* password);

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
