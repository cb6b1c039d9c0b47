// The shell's dialogs as Bundrel calls them: the save-as dialog of a single
// item, the password dialog, the about box, the options dialog and the file
// properties dialog, all of them the application shell's.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

// The destination of one extracted item: path (260 characters) holds the
// proposed name and receives the chosen path. false when cancelled.
bool BundrelRunSaveAsDialog(HMODULE language, HWND owner, WCHAR* path);
// The password of entry (UTF-16): true with *password a new[]'d UTF-16 text
// (the caller wipes and deletes it); false when cancelled.
bool BundrelRunPasswordDialog(HMODULE language, HWND owner, const WCHAR* title, const WCHAR* entry,
                              WCHAR** password);
void BundrelRunAboutBox(HMODULE language, HWND owner);
void BundrelRunOptionsDialog(HMODULE language, HWND owner);
[[nodiscard]] QelError BundrelRunPropertiesDialog(HMODULE language, HWND owner, const WCHAR* title,
                                                  const WCHAR* filePath);
