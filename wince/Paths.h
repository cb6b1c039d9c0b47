// Device paths and host paths. Programs see the device's paths ("\My
// Documents\a.doc": backslashes, no drive); the device's file system is a folder
// on the host (Device.h), and the host's whole file system appears as the
// storage card "\Host".
#pragma once

#include "wince/WinTypes.h"

#include <cstdint>
#include <string>

// The storage card's folder name in the device's root.
#define WINCE_HOST_CARD u"Host"
// While the card is a folder of its own (TESSARY_HOST_CARD), the rest of the
// host stays reachable under this name: the programs' own folders, their
// language files and documents outside the card never go with the card. It is
// not listed in the root and is never taken out.
#define WINCE_HOST_ROOT u"Host Root"

// Maps a device path ('\' or '/' separators; a relative path counts from the
// root, as the device has no current folder) to a host path. "." and ".." are
// resolved by name and never climb above the root. Fails, with the last error
// set, on a path of MAX_PATH units or more (ERROR_FILENAME_EXCED_RANGE), a name
// with a character the device refuses (ERROR_INVALID_NAME; with allowWildcards
// the last name may hold '*' and '?'), or a null path (ERROR_INVALID_PARAMETER).
bool WinceHostPath(LPCWSTR devicePath, std::string& hostPath, bool allowWildcards = false);

// What finding the host path learnt of the file there, so that the call that asked need not ask the
// file system again: whether a file of that name is there (in the folder that is there), and, when it
// was looked at, its mode as lstat gives it.
struct WincePathFacts {
    enum class Known : uint8_t { Nothing, Missing, Present } known = Known::Nothing;
    bool haveMode = false;
    uint32_t mode = 0;
};
bool WinceHostPath(LPCWSTR devicePath, std::string& hostPath, bool allowWildcards, WincePathFacts* facts);

// While an operation makes or replaces many files in a few folders (an extraction), what those folders
// hold is read once and trusted until the last hold is released, instead of being asked of the file
// system for every path: each folder a path leads through is resolved once, and a name is found, or
// known to be missing, without a call. This process's own changes keep the names current; another
// program's changes to those folders in the meantime are not seen (a file made by O_EXCL still refuses
// a name another program took). Holds nest.
void WinceHoldFolderNames();
void WinceReleaseFolderNames();
class WinceFolderNamesHold {
public:
    WinceFolderNamesHold() { WinceHoldFolderNames(); }
    ~WinceFolderNamesHold() { WinceReleaseFolderNames(); }
    WinceFolderNamesHold(const WinceFolderNamesHold&) = delete;
    WinceFolderNamesHold& operator=(const WinceFolderNamesHold&) = delete;
};

// The device path of a host path: a path inside the device folder becomes a
// device path, any other absolute path one on "\Host" (with a card folder of
// its own: a path inside it one on "\Host", any other one on "\Host Root"). A
// relative host path is taken from the current folder.
std::u16string WinceDevicePath(const std::string& hostPath);

// This process gave a name to, or took one from, the host file or folder hostPath: the names of its
// folder kept for lookups without regard to case follow (the file calls call these).
void WinceNoteNameAdded(const std::string& hostPath, bool folder);
void WinceNoteNameRemoved(const std::string& hostPath);
void WinceNoteNameMoved(const std::string& from, const std::string& to);
// A folder this process has just made (and so holds nothing).
void WinceNoteFolderMade(const std::string& hostPath);

// True when the device path names the storage card's own folder ("\Host").
bool WinceIsHostCardRoot(LPCWSTR devicePath);

// The host folder "\Host" stands for: the host's root, or the folder that
// TESSARY_HOST_CARD names (tests give the card a folder of their own; host
// paths outside it then lie on "\Host Root").
std::string WinceHostCardFolder();
// False while the card is out (its folder is gone).
bool WinceHostCardPresent();
// Takes the card out (its folder moves aside to "<folder>.card-out") or puts it
// back. Only with TESSARY_HOST_CARD; false with a reason otherwise.
bool WinceSetHostCardPresent(bool present, std::string* error);
