// Bundrel's calls into the shell's dialogs (see BundrelShellDialogs.h). Each
// dialog is used as soon as the shell has it.
#include "archiver/BundrelShellDialogs.h"

#include "wince/FileDialog.h"

#include <cstring>
#include <new>

#if __has_include("appshell/AppShellSaveAsDialog.h")
#include "appshell/AppShellSaveAsDialog.h"
#define BUNDREL_SHELL_SAVE_AS 1
#endif
#if __has_include("appshell/AppShellPasswordDialog.h")
#include "appshell/AppShellPasswordDialog.h"
#define BUNDREL_SHELL_PASSWORD 1
#endif
#if __has_include("appshell/AboutBox.h")
#include "appshell/AboutBox.h"
#define BUNDREL_SHELL_ABOUT 1
#endif
#if __has_include("appshell/AppShellOptionsDialog.h")
#include "appshell/AppShellOptionsDialog.h"
#define BUNDREL_SHELL_OPTIONS 1
#endif
#if __has_include("appshell/DFilePropertiesDialog.h")
#include "appshell/DFilePropertiesDialog.h"
#include "foundation/io/VFile.h"
#define BUNDREL_SHELL_PROPERTIES 1
#endif

bool BundrelRunSaveAsDialog(HMODULE language, HWND owner, WCHAR* path) {
#ifdef BUNDREL_SHELL_SAVE_AS
    // The shell's answer is true for a cancel.
    return !AppShellRunSaveAsDialog(language, owner, path, nullptr, nullptr, 0, 0, false);
#else
    (void)language;
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = path;
    ofn.nMaxFile = 260;
    ofn.Flags = OFN_HIDEREADONLY;
    return GetSaveFileNameW(&ofn) != FALSE;
#endif
}

bool BundrelRunPasswordDialog(HMODULE language, HWND owner, const WCHAR* title, const WCHAR* entry,
                              WCHAR** password) {
    *password = nullptr;
#ifdef BUNDREL_SHELL_PASSWORD
    // The dialog shortens the name it shows in place: it gets a copy.
    WCHAR name[260] = {0};
    size_t length = 0;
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
    AppShellFreePassword(typed);
    *password = copy;
    return copy != nullptr;
#else
    // No password dialog: every request counts as cancelled, so nothing is
    // written with a guessed key.
    (void)language;
    (void)owner;
    (void)title;
    (void)entry;
    return false;
#endif
}

void BundrelRunAboutBox(HMODULE language, HWND owner) {
#ifdef BUNDREL_SHELL_ABOUT
    AboutBoxRun(language, owner, u"Bundrel\u2122");
#else
    (void)language;
    (void)owner;
#endif
}

void BundrelRunOptionsDialog(HMODULE language, HWND owner) {
#ifdef BUNDREL_SHELL_OPTIONS
    AppShellRunOptionsDialog(language, owner);
#else
    (void)language;
    (void)owner;
#endif
}

QelError BundrelRunPropertiesDialog(HMODULE language, HWND owner, const WCHAR* title, const WCHAR* filePath) {
#ifdef BUNDREL_SHELL_PROPERTIES
    VFile file;
    QelError e = file.SetPath(filePath);
    if (e == kQelOk)
        e = file.Open(kVFileReadOnly);
    if (e != kQelOk)
        return e;
    DFilePropertiesDialog dialog;
    dialog.Run(owner, language, title, &file);
    return file.Close();
#else
    (void)language;
    (void)owner;
    (void)title;
    (void)filePath;
    return kQelOk;
#endif
}
