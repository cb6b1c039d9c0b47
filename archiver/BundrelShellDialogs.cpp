// Bundrel's calls into the shell's dialogs (see BundrelShellDialogs.h).
#include "archiver/BundrelShellDialogs.h"

#include "appshell/AboutBox.h"
#include "appshell/AppShellOptionsDialog.h"
#include "appshell/AppShellPasswordDialog.h"
#include "appshell/AppShellSaveAsDialog.h"
#include "appshell/DFilePropertiesDialog.h"
#include "foundation/io/VFile.h"

#include <cstring>
#include <new>

// Thin adapters between Bundrel and the application shell's dialogs, which pass on the language
// module and the owner window. They turn the shell's answers into simple results: a flag that is
// true when the user confirmed, or an error code. The password call also moves the typed text into
// memory that belongs to the caller.
bool BundrelRunSaveAsDialog(HMODULE language, HWND owner, WCHAR* path) {
    // The shell's answer is true for a cancel.
    return !AppShellRunSaveAsDialog(language, owner, path, nullptr, nullptr, 0, 0, false);
}

bool BundrelRunPasswordDialog(HMODULE language, HWND owner, const WCHAR* title, const WCHAR* entry,
                              WCHAR** password) {
    *password = nullptr;
    // The dialog shortens the name it shows in place: it gets a copy.
    WCHAR name[260] = {0};
    size_t length = 0;
    // Stops at 259 characters, so the zero-filled array keeps a terminator even for a longer entry
    // name.
    while (entry && entry[length] && length < 259)
        ++length;
    if (entry)
        memcpy(name, entry, length * sizeof(WCHAR));
    WCHAR* typed = nullptr;
    if (AppShellRunPasswordDialog(language, owner, title, name, &typed) != 40005 || !typed)
        return false;
    size_t chars = 0;
    while (typed[chars])
        ++chars;
    WCHAR* copy = new (std::nothrow) WCHAR[chars + 1];
    if (copy)
        memcpy(copy, typed, (chars + 1) * sizeof(WCHAR));
    // The typed text goes back to the shell even when the copy could not be allocated.
    AppShellFreePassword(typed);
    *password = copy;
    return copy != nullptr;
}

void BundrelRunAboutBox(HMODULE language, HWND owner) {
    AboutBoxRun(language, owner, u"Bundrel\u2122");
}

void BundrelRunOptionsDialog(HMODULE language, HWND owner) {
    AppShellRunOptionsDialog(language, owner);
}

QelError BundrelRunPropertiesDialog(HMODULE language, HWND owner, const WCHAR* title, const WCHAR* filePath) {
    VFile file;
    QelError e = file.SetPath(filePath);
    if (e == kQelOk)
        e = file.Open(kVFileReadOnly);
    // The dialog appears only for a file that could be opened for reading.
    if (e != kQelOk)
        return e;
    DFilePropertiesDialog dialog;
    dialog.Run(owner, language, title, &file);
    return file.Close();
}
