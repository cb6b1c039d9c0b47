// The clipboard, shared by every program on the device: its contents lie in
// "\Windows\Clipboard" (one file per format), and opening it takes a lock there,
// so one program at a time changes or reads it.
#pragma once

#include "wince/WinTypes.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open; the program that empties it becomes its owner.
BOOL EmptyClipboard();
// data is memory from LocalAlloc; the clipboard takes it (do not free it). Its
// bytes are what other programs get. A null handle (rendering on request) is refused.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Memory owned by the clipboard, valid until the clipboard is opened again.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
// Names give the same number (0xC000..0xFFFF) in every program of the device.
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int maxCount);
HWND GetClipboardOwner();

#define RegisterClipboardFormat RegisterClipboardFormatW
