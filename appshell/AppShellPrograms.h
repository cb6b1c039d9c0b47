// Hand-over and starting other programs: the document named on a command line,
// the running instance a second start hands its document to, another installed
// copy of a program, the archive program that packs a document before it is
// sent, and the device's open dialog or file manager.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Message.h"
#include "wince/WinTypes.h"

// AppShellZipWithArchiveProgram's answer when waiting for the archive program failed.
constexpr QelError kAppShellWaitFailed = 0xFFFFFFFF;

// The document path of a command line: its first argument when that is
// double-quoted, at least 3 characters long and begins with a backslash or a
// slash. path (260 characters) is left as it was when there is none, and
// cleared (every character up to its former terminator) when no file or folder
// of that name exists. Always 0.
DWORD AppShellGetCommandLineFile(LPCWSTR commandLine, WCHAR* path);

// The document path of a command line as AppShellGetCommandLineFile takes it, whether or not the
// file is there (260 characters); empty when the command line names none.
void AppShellCommandLinePath(LPCWSTR commandLine, WCHAR* path);

// When path names a document that is not there (no such file or folder), says so in a message box of
// its own ("... could not be found", the shell's string 45469 with the file's name) and answers true;
// false, with nothing shown, for an empty path or one that is there.
bool AppShellReportMissingPath(LPCWSTR path);

// Starts the program that "InstallPath" under programKey names, when that is an
// existing program other than the running one (ownPath, compared without
// regard to letter case); no command line is passed on. 1 when it was started
// (the caller then ends at once), else 0.
int AppShellStartInstalledCopy(LPCWSTR programKey, LPCWSTR ownPath);

// Has the archive program pack path into a zip archive and waits for it;
// archive (capacity characters) receives the archive's path, empty when the
// program made none. generalErrItemNotFound when the archive program is not
// registered or cannot be started, or when path holds a ':' (the archive
// program separates the files of its list with it); kAppShellWaitFailed when
// waiting for it failed.
[[nodiscard]] QelError AppShellZipWithArchiveProgram(LPCWSTR path, LPWSTR archive, DWORD capacity);

// Lets the user choose a document in the device's open dialog, starting in
// the folder of the last opened document ("InitialDir" under programKey), and
// stores the chosen document's folder there. filter is the dialog's list of
// descriptions and patterns. Without the dialog's file explorer the device's
// other file manager is started, or, without that too, message 656 explains.
// Non-zero when a file was chosen (its path is in file).
BOOL AppShellOpenFileDialog(HMODULE module, HWND owner, LPCWSTR programKey, LPCWSTR filter, LPWSTR file,
                            DWORD capacity);

// The file name (after the last backslash) and the folder (up to and with it)
// of path, each in a new buffer the caller deletes with delete[]; the outs not
// passed are skipped. Nothing is returned when path holds no backslash.
void AppShellSplitPath(LPCWSTR path, WCHAR** fileName, WCHAR** folder);

// The record AppShellFindRunningInstanceProc works on (its LPARAM): the path of
// the running program's executable, and the window found.
struct AppShellRunningInstance {
    LPCWSTR exePath;
    HWND window;
};
// Window-enumeration callback that finds the window a second start hands its
// document to: an unowned top-level window whose process runs the same
// executable (path compared without regard to letter case) and whose caption
// begins with "Tessary" (letter case ignored). It is stored in the record and
// ends the enumeration.
BOOL CALLBACK AppShellFindRunningInstanceProc(HWND window, LPARAM record);
// A second start's hand-over: brings the running copy's window forward and, when
// the command line names a file, stores it under programKey and sends openMessage
// (sent, not posted: the running copy has taken the path before this one ends). A
// named file that is not there is said so in words and not handed over: the
// running copy keeps what it shows.
void AppShellHandOverToRunningCopy(HWND running, LPCWSTR programKey, LPCWSTR commandLine, UINT openMessage);

// A second start's way out: hands the command line's document to a running copy of
// the program (AppShellFindRunningInstanceProc, AppShellHandOverToRunningCopy) or
// starts the installed copy "InstallPath" names. True when this start is to end.
bool AppShellPassToOtherCopy(LPCWSTR programKey, LPWSTR commandLine, UINT openMessage);

// Registers a program's main window class (white background, the icon of the
// program's resources, loaded once into *icon).
ATOM AppShellRegisterMainClass(HINSTANCE instance, LPCWSTR className, WNDPROC procedure, int iconId, HICON* icon);

// The message loop's two throttles: a hardware key (as isThrottledKey tells)
// queued while the last one was handled is a repeat of it and goes, and so does
// the menu hot key repeated before the last one's handling ended.
typedef bool (*AppShellKeyClassifier)(WPARAM wParam, LPARAM lParam);
struct AppShellLoopFilter {
    AppShellKeyClassifier isThrottledKey = nullptr;
    DWORD lastKeyDown = 0; // 0: none yet
    DWORD lastHotKey = 0;  // 0: none yet
    // True when the message is dropped; an accepted hot key takes the stamp now.
    bool Drop(const MSG& message, DWORD now);
    // After a message was dispatched.
    void Dispatched(const MSG& message, DWORD now);
};
