// Code pages: conversion between UTF-16 and the device's narrow encodings
// (1252, 10000, 932, 936, 950, 65001, and UTF-16 bytes as 1200 / 1201).
#pragma once

#include "wince/WinTypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// cbMultiByte / cchWideChar of -1: the source is zero-terminated and the result
// counts the terminator. A destination size of 0 asks for the size needed.
// Failures: ERROR_INVALID_PARAMETER (unknown code page, bad sizes),
// ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION (MB_ERR_INVALID_CHARS).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wide,
                        int cchWideChar);
// A character the code page lacks becomes defaultChar (the code page's own, '?',
// when null) and sets *usedDefaultChar; for 65001 both must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The device's ANSI code page: TESSARY_ACP when it names a supported code page,
// else 1252. GetOEMCP answers the same.
UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
BOOL IsDBCSLeadByte(BYTE testChar);

// Sets the ANSI code page (tests; 0 goes back to the environment's choice).
void WinceSetACP(UINT codePage);
