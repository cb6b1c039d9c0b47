// Resources: strings, bitmaps, icons, cursors, menus, dialog templates and raw
// data of the program's own module (built in by the resource compiler) or of a
// language resource file loaded with LoadLibraryExW(LOAD_LIBRARY_AS_DATAFILE).
#pragma once

#include "wince/WinTypes.h"

#include <cstddef>

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)

// Resources are named by number (MAKEINTRESOURCEW); type and name strings find nothing.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// With maxCount 0, buffer receives a pointer (LPWSTR*) to the string inside the
// module, which is not terminated, or null when the string is absent (a string
// defined as empty gives a pointer and the length 0); the answer is its length
// either way.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

// The resources built into the program (called by the code the resource
// compiler writes, before main). The bytes are borrowed for the program's life.
void WinceRegisterProgramResources(const unsigned char* data, size_t size);
// The bytes from `p` to the end of the resource it lies in, among the resources
// of `module` or the program's own; false when it lies in none of them (such
// as a template the program built in memory).
bool WinceResourceExtent(HMODULE module, const void* p, size_t* available);
// Checks a compiled resource block; false when any entry lies outside it.
bool WinceResourcesValid(const unsigned char* data, size_t size);

#define LoadString LoadStringW
#define LoadBitmap LoadBitmapW
#define LoadIcon LoadIconW
#define LoadCursor LoadCursorW
#define FindResource FindResourceW
