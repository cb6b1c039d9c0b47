// The shell's dialogs as Bundrel calls them: the save-as dialog of a single
// item, the password dialog, the about box, the options dialog and the file
// properties dialog. They belong to the application shell and are used as soon
// as the shell has them; until then a stand-in keeps the program whole (the
// host's save dialog; a password request that counts as cancelled).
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
