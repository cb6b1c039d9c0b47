// Strings and message boxes of the language resource file.
#include "appshell/AppShellStrings.h"

#include "appshell/AppShell.h"
#include "wince/Dialog.h"
#include "wince/Modules.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"

#include <cstdlib>
#include <cstring>

namespace {

// The empty text that stands for kAppShellNoString; never freed.
WCHAR gStringsEmptyText[1] = {0};

// Loads id, or hands out the shared empty text for kAppShellNoString.
QelError StringsLoadOrEmpty(HMODULE module, UINT id, WCHAR** text) {
    if (id == kAppShellNoString) {
        *text = gStringsEmptyText;
        return kQelOk;
    }
    return AppShellLoadString(module, id, text);
}

void StringsRelease(WCHAR* text) {
    if (text && text != gStringsEmptyText) free(text);
}

} // namespace

HMODULE AppShellLoadMuiLibraryFromFolder(LPCWSTR folder, LANGID language) {
    if (!folder || !folder[0]) return nullptr;
    WCHAR name[32];
    SwPrintf(name, 32, u"Tessary.exe.%04x.mui", static_cast<unsigned>(language));
    std::u16string path = std::u16string(folder) + name;
    if (HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) return module;
    path = std::u16string(folder) + u"Tessary.exe.0409.mui";
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

HMODULE AppShellLoadMuiLibrary() {
    WCHAR folder[kAppShellFolderChars];
    (void)AppShellGetProgramFolder(folder);
    return AppShellLoadMuiLibraryFromFolder(folder, GetUserDefaultUILanguage());
}

QelError AppShellLoadString(HMODULE module, UINT id, WCHAR** text) {
    if (!text) return generalErrInvalidParameter;
    *text = nullptr;
    // The read-only form: a pointer into the module's table and the length.
    // The host layer checks the entry against its block, so nothing outside
    // the table is read; an absent string gives no pointer.
    const WCHAR* inModule = nullptr;
    int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&inModule), 0);
    if (!inModule || length < 0) return generalErrItemNotFound;
    WCHAR* copy = static_cast<WCHAR*>(calloc(static_cast<size_t>(length) + 1, sizeof(WCHAR)));
    if (!copy) return generalErrMemoryError;
    memcpy(copy, inModule, static_cast<size_t>(length) * sizeof(WCHAR));
    *text = copy;
    return kQelOk;
}

QelError AppShellMessageBox(HMODULE module, HWND owner, UINT captionId, UINT textId, UINT style, int* button) {
    WCHAR* caption = nullptr;
    WCHAR* text = nullptr;
    QelError status = StringsLoadOrEmpty(module, captionId, &caption);
    if (status == kQelOk) status = StringsLoadOrEmpty(module, textId, &text);
    int answer = -1;
    if (status == kQelOk) answer = MessageBoxW(owner, text, caption, style);
    if (button) *button = answer;
    StringsRelease(text);
    StringsRelease(caption);
    return status;
}
