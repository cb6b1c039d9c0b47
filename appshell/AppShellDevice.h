// What the programs ask about the handheld they run on and how they adapt to
// it: screen shape and resolution, a dialog-layout aid, the device kind from
// the maker's information string, modifier and system keys, the input panel,
// installed input methods, the clipboard, free memory, the zoom menu, the
// application-data folder and the removal of a folder tree.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <string>

class VFile;

// 1 when the screen is wider than high, else 2 (a square screen is portrait).
int AppShellGetScreenOrientation();
// True when the system's icon width is at least 56 pixels: the programs then
// take their large bitmap sets.
bool AppShellIsHighResolution();
// The dots per inch of the window's screen and the diagonal value (the square
// root of the sum of their squares, truncated); each out is optional.
// generalErrInvalidParameter without a window, the platform's error number when
// its device context cannot be had.
[[nodiscard]] QelError AppShellGetScreenDpi(HWND window, int* verticalDpi, int* horizontalDpi, int* diagonalDpi);
// Widens control controlId of dialog so that its right edge lies rightMargin
// pixels inside the dialog's; secondId (0: none) moves along by the same
// distance. Answers the control's new width (0 when it is not there).
int AppShellStretchControl(HWND dialog, int controlId, int rightMargin, int secondId);

// The device's kind, from the maker's information string (kept once known):
// 1 an early "MotoQ", 2 "T-Mobile Dash", 3 "SGH-i607", 4 "MotoQ Norman" or
// "Motorola", 5 the later "MotoQ" models, 0 any other device.
int AppShellGetDeviceKind();
// Forgets the kind, so the next call reads the maker's string again (tests).
void AppShellResetDeviceKind();
// True when the key counts as a keyboard modifier on this device (lParam, the
// key message's, is not looked at).
bool AppShellIsModifierKey(UINT virtualKey, LPARAM lParam = 0);

// The system's hardware-key classifier: asked for once at start-up (loaded when
// the first key is classified) and freed at exit. Without it no key is a system key.
void AppShellLoadOssvcs();
void AppShellFreeOssvcs();
// True when the classifier calls the key of this key-down message a system key.
bool AppShellIsSystemKey(WPARAM wParam, LPARAM lParam);

// Hides the soft input panel when it is shown.
void AppShellHideInputPanel();

// True when the clipboard holds no non-empty UTF-16 text, or cannot be opened.
bool AppShellIsClipboardEmpty();

// True when that many megabytes of physical memory are free, or when the
// shell's request to close other programs to free them succeeded (never
// asked when the suite's "dbg_AllowForce" is 0).
bool AppShellEnsureFreeMemory(DWORD megabytes);

// The free bytes of the file system that holds path (a file or a folder of the device; the device's
// root when null), at most 0xFFFFFFFF; 0xFFFFFFFF too when the file system cannot be asked, so that
// a check of free room never refuses work on a guess.
uint32_t AppShellFreeStorage(LPCWSTR path);
// The folder a device path names its file in (without the last backslash); empty when the file stands in
// the root or the path has no backslash.
std::u16string AppShellFolderOf(LPCWSTR path);
// The room where the file goes (its folder), else, when it has no path yet, the room of workFolder
// (where the work files go): what the models warn and refuse by.
uint32_t AppShellFreeStorageForFile(VFile* file, LPCWSTR workFolder);

// Installed input methods, from the keyboard layouts' "Ime File".
bool AppShellIsCompositeIme();
bool AppShellIsGbIme();
bool AppShellIsSimplifiedChineseIme();
bool AppShellIsPhoneticIme();
bool AppShellIsChangJieIme();
bool AppShellIsTraditionalChineseIme();

// Zoom lists: 0 and 1 stand for the view's two fit modes, any other value for
// a percentage.
constexpr WORD kAppShellZoomFitFirst = 0;
constexpr WORD kAppShellZoomFitSecond = 1;
// Turns "200,150,100" into a new array of 16-bit values from the C heap (the
// old *values, when not null, is freed with free) and its count: one more than
// the commas; an item without digits gives 0, an empty text one 0. Only the
// first 15 characters of an item count. When the array cannot be had *values
// is null and *count 0. Always 0.
DWORD AppShellParseZoomList(LPCWSTR text, WORD** values, WORD* count);
// Empties menu and appends one item per value: string 45288 of module for 0,
// string 45287 for 1, the number and "%" for any other; item i gets the
// command firstId + i and the check mark when i is checkedIndex. A label that
// cannot be had leaves its item out and the answer generalErrMemoryError (or
// the string's failure); a failed append the platform's error number; the
// other items are appended all the same. 0 when all went in.
DWORD AppShellFillZoomList(HMODULE module, HMENU menu, const WORD* values, WORD count, UINT firstId,
                           UINT checkedIndex);

// *path receives a new buffer of 260 characters (the caller deletes it with
// delete[]): the device's application-data folder, a backslash and name
// ("Scribon\"). The folder is created when missing. Non-zero when this call
// created it; 0 when it was there already or could not be made, and also
// when the buffer could not be had or the path does not fit (*path is then
// null).
BOOL AppShellCreateAppDataFolder(LPCWSTR name, WCHAR** path);

// Deletes everything in folder (read-only files too; a link is removed, never
// followed) and, with removeFolder, the folder itself. A missing folder is no
// error; 0, or the platform's error number that ended the walk (the folder
// then stays).
DWORD AppShellDeleteFolderTree(LPCWSTR folder, bool removeFolder);

// True when the open-document record under programKey names a document to
// restore ("CurrentId" is not 0).
bool AppShellRestorePending(LPCWSTR programKey);
// Empties a program's temporary folder (and with removeFolder removes it),
// unless a restore is pending under programKey: the work files there are
// then the restore's. While documentShown the record is the shown document's
// own and the folder is emptied all the same. 0, or what
// AppShellDeleteFolderTree answered.
DWORD AppShellCleanTempFolder(LPCWSTR programKey, LPCWSTR folder, bool documentShown, bool removeFolder);

// The input method's current composition string (not its result) of
// window's input context, in a new zero-terminated buffer (delete[]); an
// empty one while nothing is composed. *text is null when the window has no
// input context; generalErrMemoryError when the buffer cannot be had.
[[nodiscard]] QelError AppShellGetCompositionString(HWND window, WCHAR** text);
