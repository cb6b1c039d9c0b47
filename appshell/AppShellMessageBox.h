// The message box the document programs show their numbered messages and plain texts in: the kind picks
// the icon (and, in the program, the default caption), the texts may be in any encoding a VString holds.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class VString;

enum class AppShellMessageKind : uint32_t { Information = 0, Question = 1, Warning = 2, Error = 3 };

// The kind of a program's message style number; any other number is shown as information.
AppShellMessageKind AppShellMessageKindOf(uint32_t style);

typedef int (*AppShellMessageBoxFunction)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Shows text under caption in box (the system's MessageBoxW, or a test's) owned by owner, with OK, or OK
// and Cancel when okCancel is 1. *answerOut (when passed) is 2 when an OK-and-Cancel box was not ended
// with OK, else 1. A text that cannot be converted answers its code and shows nothing.
[[nodiscard]] QelError AppShellShowMessageBox(AppShellMessageBoxFunction box, HWND owner, AppShellMessageKind kind,
                                              const VString& caption, const VString& text, uint32_t okCancel,
                                              uint32_t* answerOut);
