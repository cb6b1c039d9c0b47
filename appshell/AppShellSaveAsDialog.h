// The shell's save-as dialog: a name, main memory or the storage card and, where
// the program offers several, a file type. The dialog files the document into
// the documents folder, in the folder the type's class names for saving, makes
// missing folders and asks before an existing file is replaced. Also the two
// folder helpers it is built on, which the programs use on their own.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

// Characters of the caller's path buffer, terminator included.
constexpr size_t kAppShellSavePathChars = 260;

// One file type the caller offers. The table stays the caller's.
struct SaveAsFileType {
    LPCWSTR description;  // shown in the type list
    WCHAR extension[10];  // with its dot (".docx"), zero-terminated
    int32_t fileType;     // the caller's identifier of the type
};

// Flag bit: ask before an existing file is replaced.
constexpr DWORD kSaveAsConfirmReplace = 1;

// Runs the save-as dialog of module under owner. path (kAppShellSavePathChars)
// holds the current document name or path on entry and the full path chosen
// on exit; *selectedType (optional) preselects a type of types and receives
// the chosen one. types may be null (typeCount 0): the extension of the
// current name is kept and no type list shows. With refuseExisting an existing
// file is never replaced. Answers true when the user cancelled (or the dialog
// could not be shown), false when path and *selectedType hold the choice.
bool AppShellRunSaveAsDialog(HMODULE module, HWND owner, WCHAR* path, int32_t* selectedType,
                             const SaveAsFileType* types, int typeCount, DWORD flags, bool refuseExisting);

// The dialog's own steps.
INT_PTR CALLBACK SaveAsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void SaveAsDialogInit(HWND dialog);
void SaveAsDialogOk(HWND dialog);

// False when name holds one of \ / : * ? " < > (or is null).
bool SaveAsIsValidName(LPCWSTR name);

// *folder receives a new buffer of kAppShellSavePathChars characters from the
// C heap (the caller frees it with free): the folder a document named fileName
// is saved in. That is the documents folder, or the documents folder and the
// "Save Location" of the class registered for fileName's extension when that
// folder exists or can be made. A save location is another program's data:
// one that climbs out (".."), names a drive or a rooted path, or does not fit
// gives the documents folder. generalErrMemoryError when the buffer cannot be
// had, generalErrUnknownError when there is no documents folder; *folder is
// then null.
[[nodiscard]] QelError AppShellGetSaveFolder(LPCWSTR fileName, WCHAR** folder);

// Makes folder path with every missing parent. True when the folder exists
// afterwards (also for "" and "\"); false for null, for a path that names a
// file and when a level cannot be made.
bool AppShellCreateFolderPath(LPCWSTR path);
