// The shell's platform routines: the folder the running program lives in and
// the bitmaps of a resource module.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

// Characters of a program-folder buffer, terminator included.
constexpr size_t kAppShellFolderChars = 260;

// Fills buffer (kAppShellFolderChars characters) with the full path of the
// running program's folder, its trailing backslash kept ("\Program Files\Tessary\").
// The buffer is left empty when the platform cannot name the program.
[[nodiscard]] QelError AppShellGetProgramFolder(WCHAR* buffer);

// Bitmap resource bitmapId of module (the program's own instance handle, or
// null for the program itself); null when the module lacks it. The caller
// deletes the bitmap with DeleteObject.
HBITMAP AppShellLoadBitmap(HINSTANCE module, UINT bitmapId);
