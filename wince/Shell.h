// The handheld shell's calls for dialogs: full-screen set-up, the Done button
// and the text of the navigation bar, handing the Back key to the focused control, and
// loading a picture file as a bitmap.
#pragma once

#include "wince/WinTypes.h"

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};
typedef SHINITDLGINFO* PSHINITDLGINFO;
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020
#define SHIDIF_WANTSCROLLBAR 0x0040
// A dialog whose style carries this bit never shows the Done button.
#define WS_NONAVDONEBUTTON 0x00010000L

// Sizes the dialog to the screen between the task bar and the menu bar
// (SHIDIF_SIZEDLG, SHIDIF_SIZEDLGFULLSCREEN; a child dialog fills its parent)
// and shows the Done button (SHIDIF_DONEBUTTON), which sends IDOK.
BOOL SHInitDialog(PSHINITDLGINFO info);

#define SHDB_SHOW 0x0001
#define SHDB_HIDE 0x0002
#define SHDB_SHOWCANCEL 0x0003
BOOL SHDoneButton(HWND hwnd, DWORD state);

// The text the task bar shows while the top-level window, or a window it
// owns that has none of its own, is active (its caption stays as it is);
// null or empty shows none. FALSE
// (ERROR_INVALID_PARAMETER) for a child or an unknown window.
BOOL SHSetNavBarText(HWND hwnd, LPCWSTR text);

// Hands a Back-key WM_HOTKEY (VK_TBACK in the high word of lParam) to the
// window with the focus as a backspace: WM_KEYDOWN and WM_CHAR 8, WM_KEYUP on release.
void SHSendBackToFocusWindow(UINT message, WPARAM wParam, LPARAM lParam);

// A picture file (device path) as a new 24-bit DIB section: GIF (first frame),
// PNG, JPEG or BMP. Null for a missing, truncated, corrupt or oversized picture.
HBITMAP SHLoadImageFile(LPCWSTR path);
