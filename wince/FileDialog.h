// The open and save dialogs: full-screen windows titled with their title (so
// another part of the program can find and close them), a list of the current
// folder's sub-folders and matching files, the type filter, and for saving a
// name field; "\Host" (the storage card) is reached from the root.
#pragma once

#include "wince/WinTypes.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter; // pairs of a description and patterns ("*.doc;*.txt"), ended by an empty text
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based; 0 is the first
    LPWSTR lpstrFile;   // in: a proposed name or path; out: the chosen path
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};
typedef OPENFILENAMEW* LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;

// The handheld's extended open dialog: the record above and two more fields.
struct OPENFILENAMEEX {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    DWORD dwSortOrder;
    DWORD ExFlags;
};
typedef OPENFILENAMEEX* LPOPENFILENAMEEX;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_NOVALIDATE 0x00000100
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000

#define OFN_SORTORDER_AUTO 0x0000
#define OFN_SORTORDER_DATE 0x0001
#define OFN_SORTORDER_NAME 0x0002
#define OFN_SORTORDER_SIZE 0x0003
#define OFN_SORTORDER_ASCENDING 0x8000
#define OFN_EXFLAG_DETAILSVIEW 0x00000001
#define OFN_EXFLAG_THUMBNAILVIEW 0x00000002

// CommDlgExtendedError
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

// Non-zero with the chosen file's full path in lpstrFile (nFileOffset and
// nFileExtension point into it; lpstrFileTitle gets the name). Zero when the
// user cancels (the dialog also ends on WM_CLOSE, as when the program closes
// it by its title) or on an error that CommDlgExtendedError names: a
// buffer too small for the path (FNERR_BUFFERTOOSMALL, the first unit then
// holds the size needed) or a record of the wrong size (CDERR_STRUCTSIZE).
// The list is sorted by name unless dwSortOrder asks for date or size.
BOOL GetOpenFileNameEx(LPOPENFILENAMEEX ofn);
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
// The save dialog: lpstrFile's name is proposed; the name chosen gets
// lpstrDefExt when it has no extension of its own; a name with a character
// the device refuses is not taken; OFN_OVERWRITEPROMPT asks before an
// existing file is replaced.
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();

#define GetOpenFileName GetOpenFileNameW
#define GetSaveFileName GetSaveFileNameW
