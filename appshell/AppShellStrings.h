// The language resource file and what the programs take from it: strings by
// identifier and message boxes made of two of them. Every text of the suite
// lives in "Tessary.exe.<language>.mui" beside the programs; the programs load
// it once at start-up and pass the module to every call here.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

// A string identifier that stands for the empty text.
constexpr UINT kAppShellNoString = 0x7fff7fff;

// The message-box styles the shell uses.
constexpr UINT kAppShellStopStyle = 16;     // stop icon, OK
constexpr UINT kAppShellQuestionStyle = 33; // OK and Cancel, question icon (OK answers 1)
constexpr UINT kAppShellInfoStyle = 64;     // information icon, OK

// The language file of the user's interface language from the program's
// folder, else the US English one; null when neither loads. The program keeps
// it from start-up to exit and frees it with FreeLibrary.
HMODULE AppShellLoadMuiLibrary();
// The language file of a language ("Tessary.exe.0407.mui") from folder (a
// device path ending in a backslash), else the US English one
// ("Tessary.exe.0409.mui"); null when neither loads. The caller frees it with
// FreeLibrary at exit.
HMODULE AppShellLoadMuiLibraryFromFolder(LPCWSTR folder, LANGID language);

// *text receives a new zero-terminated copy of string id of module, from the C
// heap (the caller frees it with free). generalErrInvalidParameter without an
// out pointer, generalErrItemNotFound when the module has no such string,
// generalErrMemoryError when the copy cannot be allocated; *text is then null.
[[nodiscard]] QelError AppShellLoadString(HMODULE module, UINT id, WCHAR** text);

// A modal message box with caption captionId and text textId of module
// (kAppShellNoString: empty). *button (when passed) receives the pressed
// button, or -1 when the box was not shown because a text could not be loaded;
// the answer is then that failure.
[[nodiscard]] QelError AppShellMessageBox(HMODULE module, HWND owner, UINT captionId, UINT textId, UINT style,
                                          int* button);
