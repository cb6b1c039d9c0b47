// The save-as dialog (template 138, menu bar 121) and the folder helpers it
// builds the chosen path with. The dialog state lives here while the dialog
// runs; one save-as dialog runs at a time.
#include "appshell/AppShellSaveAsDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellRegistry.h"
#include "appshell/AppShellStrings.h"

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/Window.h"

#include <cstdlib>
#include <string>

namespace {

// Template, menu bar, controls and strings of the dialog.
constexpr UINT kSaveAsTemplate = 138;
constexpr UINT kSaveAsMenuBar = 121;
constexpr int kSaveAsNameField = 1144;
constexpr int kSaveAsLocationList = 1146;
constexpr int kSaveAsTypeList = 1148;
constexpr int kSaveAsTypeLabel = 1622;
constexpr UINT kSaveAsMainMemoryItem = 974;
constexpr UINT kSaveAsCardItem = 973;
constexpr UINT kSaveAsSaveButton = 882;
constexpr UINT kSaveAsNoCardText = 883, kSaveAsNoCardCaption = 884;
constexpr UINT kSaveAsBadNameText = 885, kSaveAsBadNameCaption = 886;
constexpr UINT kSaveAsReplaceText = 887, kSaveAsReplaceCaption = 888;
constexpr UINT kSaveAsRefusedText = 45295, kSaveAsRefusedCaption = 45296;
constexpr UINT kSaveAsReadOnlyText = 975, kSaveAsSystemText = 976, kSaveAsErrorCaption = 364;

constexpr int kSaveAsNameLimit = 150;

// Pointers in here belong to the caller of AppShellRunSaveAsDialog and are good only while that
// call runs, which is why it resets the whole state before and after the dialog.
struct SaveAsState {
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    // Read for the current name and extension while the dialog runs; SaveAsDialogOk writes it
    // once, after its last check.
    WCHAR* path = nullptr;
    const SaveAsFileType* types = nullptr;
    // 0 whenever types is null, so loops over the table need no null test of their own.
    int typeCount = 0;
    int32_t* selectedType = nullptr;
    DWORD flags = 0;
    bool refuseExisting = false;
    std::u16string cardName; // empty: no storage card found
    // True only once the card has its entry in the location list; SaveAsDialogOk then reads list
    // position 1 as the card.
    bool cardListed = false;
};
SaveAsState gSaveAs;

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it is ruled out first;
// otherwise a missing path would pass as a folder.
bool SaveAsFolderExists(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. An empty suffix matches any text.
bool SaveAsEndsWith(const std::u16string& text, const std::u16string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The name part of the caller's current document name or path.
std::u16string SaveAsCurrentName() {
    // The length is bounded by the buffer, so at most 259 characters are read. "\My
    // Documents\a.docx" gives "a.docx"; a path ending in a separator gives an empty name.
    std::u16string current(gSaveAs.path, WcsNLen(gSaveAs.path, kAppShellSavePathChars - 1));
    size_t slash = current.find_last_of(u"\\/");
    return slash == std::u16string::npos ? current : current.substr(slash + 1);
}

// The extension the name is given: the chosen type's, else the current name's
// (from its last dot; none without a dot).
std::u16string SaveAsExtensionOf(int typeIndex) {
    // An index outside the table, such as the -1 passed when there are no types, falls through to
    // the current name's extension.
    if (gSaveAs.types && typeIndex >= 0 && typeIndex < gSaveAs.typeCount) {
        const WCHAR* extension = gSaveAs.types[typeIndex].extension;
        // Bounded by the array's 10 characters, so an extension that fills it without a terminator
        // is not read past its end.
        return std::u16string(extension, WcsNLen(extension, 10));
    }
    std::u16string name = SaveAsCurrentName();
    // The last dot counts: "report.v2.docx" gives ".docx".
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

// The first entry with the caller's type wins. Without a selectedType, or when no entry matches,
// the list starts at the first type.
int SaveAsPreselectedIndex() {
    if (gSaveAs.selectedType)
        for (int i = 0; i < gSaveAs.typeCount; ++i)
            if (gSaveAs.types[i].fileType == *gSaveAs.selectedType) return i;
    return 0;
}

// The caption comes before the text, and both are plain numbers, so the compiler does not notice a
// swap. The button stays -1 unless the message box reports one.
void SaveAsShow(HWND dialog, UINT caption, UINT text, UINT style, int* button = nullptr) {
    int pressed = -1;
    (void)AppShellMessageBox(gSaveAs.module, dialog, caption, text, style, &pressed);
    if (button) *button = pressed;
}

// The replace question names the file; the text is formatted within its buffer.
int SaveAsAskReplace(HWND dialog, const std::u16string& name) {
    WCHAR* format = nullptr;
    WCHAR* caption = nullptr;
    // Stays -1 when either string cannot be loaded. The caller goes on only for IDOK, so a
    // question that was never shown counts as a no.
    int pressed = -1;
    if (AppShellLoadString(gSaveAs.module, kSaveAsReplaceText, &format) == kQelOk &&
        AppShellLoadString(gSaveAs.module, kSaveAsReplaceCaption, &caption) == kQelOk) {
        WCHAR text[512];
        SwPrintf(text, sizeof text / sizeof text[0], format, name.c_str());
        pressed = MessageBoxW(dialog, text, caption, kAppShellQuestionStyle);
    }
    // Freed outside the condition because the first string may have loaded when the second did
    // not; free ignores null.
    free(format);
    free(caption);
    return pressed;
}

// Accepts only a relative location without a drive or a ".." step. The caller strips trailing
// separators first, so a location made of nothing but separators arrives empty and is refused
// here.
bool SaveAsLocationIsSafe(const std::u16string& location) {
    if (location.empty() || location[0] == u'\\' || location[0] == u'/') return false;
    if (location.find(u':') != std::u16string::npos) return false;
    size_t start = 0;
    while (start <= location.size()) {
        size_t end = location.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = location.size();
        // Whole components are compared: in "Work\..\x" the second one, from 5 to 7, is ".." and
        // refuses the path, while "a..b" is an ordinary name and passes.
        if (location.compare(start, end - start, u"..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Tries the deepest folder first and climbs only when that fails. For "\A\B" with neither there,
// creating B fails, the recursive call makes "\A", and the last line then makes "\A\B".
bool SaveAsCreateFolderPath(std::u16string path) {
    if (path.empty() || path == u"\\") return true;
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Something already bears the name: a folder is success, a file is failure, and nothing is
    // created in either case.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t n = path.size();
    // Drops one closing backslash, so that the cut below finds the parent and not the same folder
    // again. A backslash after a colon or another backslash belongs to a root and stays.
    if (n >= 2 && path[n - 1] == u'\\' && path[n - 2] != u'\\' && path[n - 2] != u':') path.pop_back();
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    size_t cut = path.rfind(u'\\');
    // No parent is left to make: a name without a separator, a folder directly under the root, or
    // a cut that would leave only a drive or a double backslash. This also ends the recursion.
    if (cut == std::u16string::npos || cut == 0 || path[cut - 1] == u'\\' || path[cut - 1] == u':') return false;
    if (!SaveAsCreateFolderPath(path.substr(0, cut))) return false;
    // The second attempt, now that the parent exists; its result is the answer for this level.
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

} // namespace

bool SaveAsIsValidName(LPCWSTR name) {
    if (!name) return false;
    // Stops before the terminator is looked up. An empty name passes, so a caller that needs a
    // name tests for that itself, as SaveAsDialogOk does.
    for (const WCHAR* c = name; *c; ++c)
        if (WcsChr(u"\\/:*?\"<>", *c)) return false;
    return true;
}

bool AppShellCreateFolderPath(LPCWSTR path) {
    // A std::u16string must not be built from a null pointer, and the call below converts path to
    // one.
    if (!path) return false;
    return SaveAsCreateFolderPath(path);
}

// Once the documents folder is known, every later obstacle answers kQelOk with that folder. The
// buffer is overwritten only at the end, when the class's own folder is known to exist.
QelError AppShellGetSaveFolder(LPCWSTR fileName, WCHAR** folder) {
    if (!folder) return generalErrInvalidParameter;
    *folder = nullptr;
    auto* out = static_cast<WCHAR*>(calloc(kAppShellSavePathChars, sizeof(WCHAR)));
    if (!out) return generalErrMemoryError;
    if (!SHGetDocumentsFolder(u"\\", out)) {
        free(out);
        return generalErrUnknownError;
    }
    *folder = out;
    // The pointer starts at the dot, so it serves directly as the key name of the extension, such
    // as ".docx".
    const WCHAR* dot = fileName ? WcsRChr(fileName, u'.') : nullptr;
    if (!dot) return kQelOk;

    WCHAR progId[128] = {0};
    {
        AppShellRegKey extension(HKEY_CLASSES_ROOT, dot, AppShellKeyAccess::Open);
        // The null value name reads the key's default value, which holds the class name used to
        // build the next key.
        if (!extension.Handle() || extension.ReadString(nullptr, progId, 128) != 0 || !progId[0]) return kQelOk;
    }
    WCHAR location[kAppShellSavePathChars] = {0};
    {
        std::u16string key = std::u16string(progId) + u"\\Shell\\Save\\Save Location";
        AppShellRegKey save(HKEY_CLASSES_ROOT, key.c_str(), AppShellKeyAccess::Open);
        if (!save.Handle() || save.ReadString(nullptr, location, kAppShellSavePathChars) != 0 || !location[0])
            return kQelOk;
    }
    std::u16string documents(out), wanted(location);
    // A location equal to the documents folder itself would be refused below as a rooted path; the
    // answer is the same, so it returns early.
    if (wanted == documents) return kQelOk;
    while (!wanted.empty() && (wanted.back() == u'\\' || wanted.back() == u'/')) wanted.pop_back();
    // The class's data is any program's: it may only name a folder inside the documents folder.
    if (!SaveAsLocationIsSafe(wanted)) return kQelOk;
    std::u16string result = documents + u"\\" + wanted;
    // size() leaves out the terminator, so 259 characters is the longest path that fits the buffer
    // of 260.
    if (result.size() >= kAppShellSavePathChars) return kQelOk;
    // Makes the last level only. The result is not needed: the call also fails when the folder is
    // already there, and the next test decides both cases.
    CreateDirectoryW(result.c_str(), nullptr);
    if (!SaveAsFolderExists(result)) return kQelOk;
    // out is the buffer *folder already points to, so this changes what the caller receives.
    WcsCopy(out, kAppShellSavePathChars, result.c_str());
    return kQelOk;
}

bool AppShellRunSaveAsDialog(HMODULE module, HWND owner, WCHAR* path, int32_t* selectedType,
                             const SaveAsFileType* types, int typeCount, DWORD flags, bool refuseExisting) {
    // Nowhere to put a choice, so it answers as for a cancelled dialog.
    if (!path) return true;
    AppShellHideInputPanel();
    gSaveAs = SaveAsState{};
    gSaveAs.module = module;
    gSaveAs.path = path;
    // An empty table and a null one become the same case, so a non-null types means at least one
    // entry.
    gSaveAs.types = types && typeCount > 0 ? types : nullptr;
    gSaveAs.typeCount = gSaveAs.types ? typeCount : 0;
    gSaveAs.selectedType = selectedType;
    gSaveAs.flags = flags;
    gSaveAs.refuseExisting = refuseExisting;
    // The call returns only after the dialog has ended, so the pointers put into gSaveAs stay good
    // for the dialog's whole life.
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kSaveAsTemplate), owner, SaveAsDialogProc, 0);
    AppShellHideInputPanel();
    gSaveAs = SaveAsState{};
    // Only kAppShellCommandOk means a choice was stored; the failure result of DialogBoxParamW
    // counts as cancelled.
    return end != static_cast<INT_PTR>(kAppShellCommandOk);
}

void SaveAsDialogInit(HWND dialog) {
    // 1. The locations: main memory, then the first storage card while its folder is there.
    WCHAR* text = nullptr;
    if (AppShellLoadString(gSaveAs.module, kSaveAsMainMemoryItem, &text) == kQelOk)
        SendDlgItemMessageW(dialog, kSaveAsLocationList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    free(text);
    text = nullptr;
    WIN32_FIND_DATAW card{};
    HANDLE find = FindFirstFlashCard(&card);
    if (find != INVALID_HANDLE_VALUE) {
        // Only the first card is wanted, and its data is already in card, so the search handle is
        // closed at once.
        FindClose(find);
        if (card.cFileName[0]) gSaveAs.cardName = card.cFileName;
    }
    // The name alone is not enough: the entry is added only while a folder of that name stands
    // under the root.
    if (!gSaveAs.cardName.empty() && SaveAsFolderExists(u"\\" + gSaveAs.cardName)) {
        if (AppShellLoadString(gSaveAs.module, kSaveAsCardItem, &text) == kQelOk) {
            SendDlgItemMessageW(dialog, kSaveAsLocationList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            gSaveAs.cardListed = true;
        }
        free(text);
        text = nullptr;
    }
    SendDlgItemMessageW(dialog, kSaveAsLocationList, CB_SETCURSEL, 0, 0);

    // 2, 3. The name field shows the current name without the extension it is
    // saved with; only an extension at the end is taken off.
    std::u16string name = SaveAsCurrentName();
    std::u16string extension = SaveAsExtensionOf(gSaveAs.types ? SaveAsPreselectedIndex() : -1);
    std::u16string shown = name;
    // With ".docx", "a.docx" shows as "a", "a.docx.bak" stays whole because the extension is not
    // at its end, and "Document1" clears the field because the extension is nowhere in it.
    if (!extension.empty()) {
        if (SaveAsEndsWith(name, extension)) shown = name.substr(0, name.size() - extension.size());
        else if (name.find(extension) == std::u16string::npos) shown.clear();
    }
    if (shown.size() > static_cast<size_t>(kSaveAsNameLimit)) shown.resize(kSaveAsNameLimit);
    SetDlgItemTextW(dialog, kSaveAsNameField, shown.c_str());
    HWND field = GetDlgItem(dialog, kSaveAsNameField);
    SendMessageW(field, EM_LIMITTEXT, kSaveAsNameLimit, 0);
    // Selects the whole name, so the first typed character replaces it.
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, EM_SETINPUTMODE, 0, 1);
    SetFocus(field);

    // 4. The accepting soft key reads "Save".
    if (gSaveAs.menuBar && AppShellLoadString(gSaveAs.module, kSaveAsSaveButton, &text) == kQelOk) {
        TBBUTTONINFOW button{};
        button.cbSize = sizeof button;
        // Only the text is marked as valid, so the button's other properties stay as they are. The
        // message finds the button by its command, kAppShellCommandOk.
        button.dwMask = TBIF_TEXT;
        button.pszText = text;
        SendMessageW(gSaveAs.menuBar, TB_SETBUTTONINFOW, kAppShellCommandOk, reinterpret_cast<LPARAM>(&button));
    }
    free(text);
    text = nullptr;

    // 5. The types in the table's order: the list's position is the table index.
    if (!gSaveAs.types) {
        ShowWindow(GetDlgItem(dialog, kSaveAsTypeList), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, kSaveAsTypeLabel), SW_HIDE);
        return;
    }
    // A missing description still adds an empty entry; skipping it would shift the later positions
    // away from their table indexes.
    for (int i = 0; i < gSaveAs.typeCount; ++i)
        SendDlgItemMessageW(dialog, kSaveAsTypeList, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(gSaveAs.types[i].description ? gSaveAs.types[i].description : u""));
    SendDlgItemMessageW(dialog, kSaveAsTypeList, CB_SETCURSEL, SaveAsPreselectedIndex(), 0);
}

// Each check that fails returns without ending the dialog, so the user can correct the input. The
// caller's path and type are written only after all checks have passed.
void SaveAsDialogOk(HWND dialog) {
    // 1. Where: main memory, or the card while it is still there.
    std::u16string path;
    LRESULT location = SendDlgItemMessageW(dialog, kSaveAsLocationList, CB_GETCURSEL, 0, 0);
    if (gSaveAs.cardListed && location == 1) {
        // Tested again because the card may have been taken out since the list was filled.
        if (!SaveAsFolderExists(u"\\" + gSaveAs.cardName)) {
            SaveAsShow(dialog, kSaveAsNoCardCaption, kSaveAsNoCardText, kAppShellStopStyle);
            return;
        }
        path = u"\\" + gSaveAs.cardName;
    }

    // 2. The type.
    int typeIndex = -1;
    if (gSaveAs.types) {
        LRESULT selected = SendDlgItemMessageW(dialog, kSaveAsTypeList, CB_GETCURSEL, 0, 0);
        // A list without a selection answers a negative position, which must not be used as an
        // index.
        if (selected < 0 || selected >= gSaveAs.typeCount) return;
        typeIndex = static_cast<int>(selected);
    }

    // 3. The name, without the blanks around it.
    WCHAR field[kSaveAsNameLimit] = {0};
    GetDlgItemTextW(dialog, kSaveAsNameField, field, kSaveAsNameLimit);
    std::u16string name(field);
    size_t first = 0;
    while (first < name.size() && IswSpace(name[first])) ++first;
    // last stops at first, so a name of blanks only becomes empty and is refused below.
    size_t last = name.size();
    while (last > first && IswSpace(name[last - 1])) --last;
    name = name.substr(first, last - first);
    if (name.empty() || !SaveAsIsValidName(name.c_str())) {
        SaveAsShow(dialog, kSaveAsBadNameCaption, kSaveAsBadNameText, kAppShellStopStyle);
        return;
    }

    // 4. The extension, unless the name already ends with it (letter case counts).
    std::u16string extension = SaveAsExtensionOf(typeIndex);
    // For ".docx", "a" becomes "a.docx" and "a.docx" stays, but "a.DOCX" becomes "a.DOCX.docx".
    if (!extension.empty() && !SaveAsEndsWith(name, extension)) name += extension;

    // 5. The folder, made when missing; a folder that cannot be made is no place to save.
    WCHAR* folder = nullptr;
    (void)AppShellGetSaveFolder(name.c_str(), &folder);
    // The folder goes behind the card's root when a card was chosen: "\Card" and "\My Documents"
    // give "\Card\My Documents". The fixed name steps in when no folder could be had.
    path += folder ? std::u16string(folder) : std::u16string(u"\\My Documents");
    free(folder);
    // AppShellGetSaveFolder looks only at main memory, so the same folder on a card may still have
    // to be made here.
    if (!SaveAsFolderExists(path) && !AppShellCreateFolderPath(path.c_str())) {
        SaveAsShow(dialog, kSaveAsNoCardCaption, kSaveAsNoCardText, kAppShellStopStyle);
        return;
    }
    path += u"\\" + name;
    // Tested before the copy in step 7, so the caller never receives a shortened path.
    if (path.size() >= kAppShellSavePathChars) {
        SaveAsShow(dialog, kSaveAsBadNameCaption, kSaveAsBadNameText, kAppShellStopStyle);
        return;
    }

    // 6. An existing file: ask, or refuse; a read-only or system file stays.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if ((gSaveAs.flags & kSaveAsConfirmReplace) && attributes != INVALID_FILE_ATTRIBUTES) {
        if (gSaveAs.refuseExisting) {
            SaveAsShow(dialog, kSaveAsRefusedCaption, kSaveAsRefusedText, kAppShellQuestionStyle);
            return;
        }
        // Any answer but IDOK, including the -1 of a question that could not be shown, leads back
        // to the dialog.
        if (SaveAsAskReplace(dialog, name) != IDOK) return;
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            SaveAsShow(dialog, kSaveAsErrorCaption, kSaveAsReadOnlyText, kAppShellStopStyle);
            return;
        }
        if (attributes & FILE_ATTRIBUTE_SYSTEM) {
            SaveAsShow(dialog, kSaveAsErrorCaption, kSaveAsSystemText, kAppShellStopStyle);
            return;
        }
    }

    // 7. The choice.
    if (gSaveAs.selectedType && gSaveAs.types) *gSaveAs.selectedType = gSaveAs.types[typeIndex].fileType;
    // Must come after the last use of SaveAsExtensionOf, which reads the current name from this
    // same buffer.
    WcsCopy(gSaveAs.path, kAppShellSavePathChars, path.c_str());
    EndDialog(dialog, kAppShellCommandOk);
}

INT_PTR CALLBACK SaveAsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // The menu bar must be stored before SaveAsDialogInit runs, which relabels its button.
        gSaveAs.menuBar = AppShellSetUpFullScreenDialog(dialog, gSaveAs.module, kSaveAsMenuBar, 0);
        AppShellOverrideBackKey(gSaveAs.menuBar);
        SaveAsDialogInit(dialog);
        AppShellStretchControl(dialog, kSaveAsNameField, 5, 0);
        return FALSE; // the name field has the focus
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // The standard button numbers and the shell's own commands lead to the same steps.
        case IDOK:
        case kAppShellCommandOk:
            SaveAsDialogOk(dialog);
            return TRUE;
        case IDCANCEL:
        case kAppShellCommandCancel:
            EndDialog(dialog, kAppShellCommandCancel);
            return TRUE;
        }
        return FALSE;
    // Hands the overridden Back key on to the control with the focus, so that it deletes a
    // character in the name field.
    case WM_HOTKEY:
        SHSendBackToFocusWindow(message, wParam, lParam);
        return TRUE;
    case WM_DESTROY:
        gSaveAs.cardName.clear();
        if (gSaveAs.menuBar) DestroyWindow(gSaveAs.menuBar);
        // Cleared so that no later message reaches the destroyed window.
        gSaveAs.menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}
