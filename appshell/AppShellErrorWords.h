// The words every program falls back on for an error code its own message table does not list: each
// code of the suite (and each platform code a file call passes up) belongs to one kind of failure, and
// each kind has one text of the language file, shared by the five programs. A program shows its own
// message where it has one and these words otherwise, never the bare code.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

enum class AppShellErrorKind {
    kNothing,     // the user cancelled, or the failure was already shown: no message
    kStorageFull, // the storage has no room for what had to be written
    kMemory,      // not enough memory
    kNotFound,    // the file or its folder is not there
    kInUse,       // another program holds the file, or access to it is denied
    kReadOnly,    // the file cannot be changed
    kDamaged,     // the file's own data does not read: cut short or damaged
    kCannotOpen,  // a kind or version of file, or a feature in it, that is not read
    kPassword,    // a password that does not open the file
    kFailed,      // anything else: the action could not be completed
};

// The kind of failure a code stands for. Codes of the suite (0x0737MMNN) go by their table, platform
// codes by the file system's errors they name; a code of neither is kFailed.
AppShellErrorKind AppShellClassifyError(QelError code);

// The shared text of a kind (strings 45460 to 45468), 0 for kNothing.
UINT AppShellErrorKindText(AppShellErrorKind kind);

// AppShellErrorKindText(AppShellClassifyError(code)).
UINT AppShellErrorWordsText(QelError code);

// Whether a code says the storage was full, or memory ran out, beyond the codes a program's own
// lists name (the platform extenders accept these too, so a program shows its own storage or memory
// message for every such code).
bool AppShellIsStorageFullError(QelError code);
bool AppShellIsMemoryError(QelError code);

// Shows the shared words for code in a message box (caption captionId of module, stop icon) when the
// kind has any. Nothing happens for kNothing. Non-zero when a box was shown.
BOOL AppShellShowErrorWords(HMODULE module, HWND owner, UINT captionId, QelError code);
