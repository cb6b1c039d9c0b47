// Bundrel's calls into the shell's dialogs (see BundrelShellDialogs.h).
#include "archiver/BundrelShellDialogs.h"

#include "wince/FileDialog.h"

#include <cstring>

bool BundrelRunSaveAsDialog(HMODULE, HWND owner, WCHAR* path) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = path;
    ofn.nMaxFile = 260;
    ofn.Flags = OFN_HIDEREADONLY;
    return GetSaveFileNameW(&ofn) != FALSE;
}

// No password dialog yet: every request counts as cancelled, so nothing is
// written with a guessed key.
bool BundrelRunPasswordDialog(HMODULE, HWND, const WCHAR*, const WCHAR*, WCHAR** password) {
    *password = nullptr;
    return false;
}

void BundrelRunAboutBox(HMODULE, HWND) {}

void BundrelRunOptionsDialog(HMODULE, HWND) {}

QelError BundrelRunPropertiesDialog(HMODULE, HWND, const WCHAR*, const WCHAR*) { return kQelOk; }
