// The suite's file associations and default-handler state. The device's class
// registry (HKEY_CLASSES_ROOT) maps each extension to a ProgID whose open
// command starts one of the suite's programs; a flag per program says whether
// the user wants that, and the extension's former ProgID is kept under the
// program's key so that unregistering gives the extension back. Every program
// carries all of it, so any program's options manage the whole suite.
//
// The program folder passed here is the running program's folder without its
// trailing backslash (empty for the root folder). The answers are the
// registry's status numbers, or the message-box status of a repair question.
#pragma once

#include "wince/WinTypes.h"

// Registering a kind: its extensions point at the suite's ProgIDs, the ProgIDs
// get their open command, icon and description, and the kind's flag becomes 1.
// A failing step does not stop the others; the answer is the flag write's.
DWORD AppShellRegisterScribonTypes(LPCWSTR programFolder); // .doc .docx .docm
DWORD AppShellRegisterTextType(LPCWSTR programFolder);     // .txt
DWORD AppShellRegisterTallionTypes(LPCWSTR programFolder); // .xls .xl .xlsx .xlsm
DWORD AppShellRegisterVistrelTypes(LPCWSTR programFolder); // .ppt .pps .pptx .pptm .ppsx .ppsm
DWORD AppShellRegisterFolianTypes(LPCWSTR programFolder);  // .pdf
DWORD AppShellRegisterBundrelTypes(LPCWSTR programFolder); // .zip

// Unregistering a kind: the main extension goes back to its former ProgID (or
// is deleted when there was none), the Open XML extensions are deleted, and
// the kind's flag becomes 0. The answer is the flag write's.
DWORD AppShellUnregisterScribonTypes();
DWORD AppShellUnregisterTextType();
DWORD AppShellUnregisterTallionTypes();
DWORD AppShellUnregisterVistrelTypes();
DWORD AppShellUnregisterFolianTypes();
DWORD AppShellUnregisterBundrelTypes();

// Verifying a program's associations against the running program's folder.
// Query mode (an out byte passed): the byte becomes 1 when everything is in
// place, nothing is asked. Repair mode (no out byte, a module and a window):
// a broken kind asks its question and, on OK, registers the kind again.
DWORD AppShellVerifyScribonAssociations(HMODULE module, HWND owner, bool wordWanted, bool textWanted,
                                        BYTE* wordInPlace, BYTE* textInPlace);
DWORD AppShellVerifyTallionAssociations(HMODULE module, HWND owner, BYTE* inPlace);
DWORD AppShellVerifyVistrelAssociations(HMODULE module, HWND owner, BYTE* inPlace);
DWORD AppShellVerifyFolianAssociations(HMODULE module, HWND owner, BYTE* inPlace);
DWORD AppShellVerifyBundrelAssociations(HMODULE module, HWND owner, BYTE* inPlace);

// Checking a program's default-handler state: a kind whose flag is clear is
// left alone (its out byte 0); a wanted kind is verified as above.
DWORD AppShellCheckScribonDefaultHandler(HMODULE module, HWND owner, BYTE* wordInPlace, BYTE* textInPlace);
DWORD AppShellCheckTallionDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace);
DWORD AppShellCheckVistrelDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace);
DWORD AppShellCheckFolianDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace);
DWORD AppShellCheckBundrelDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace);

// The programs' silent refresh at start-up: when the program's flag is set,
// its kind is registered again from the running program's folder, without a
// question. *registered (when passed) says whether that happened. The answer
// is the flag read's failure or the registration's status.
DWORD AppShellRefreshDefaultHandler(HMODULE module, HWND owner, BYTE* registered);        // the spreadsheet's
DWORD AppShellRefreshSlideshowAssociation(HMODULE module, HWND owner, BYTE* registered); // the slideshow's
DWORD AppShellRefreshPdfAssociation(HMODULE module, HWND owner, BYTE* registered);       // the PDF viewer's
DWORD AppShellRefreshZipHandler(HMODULE module, HWND owner, BYTE* registered);           // the archive program's

// One file type: the extension's default becomes progId (its former value is
// saved under programKey as savedName first, when both are given and it is
// neither empty nor progId itself); the command key gets the quote, the
// folder and commandTail; the icon key the folder and iconTail; the ProgID
// key the description and "EditFlags" 0x00010000. Each step runs only when the
// one before succeeded; the answer is the first failure, else 0.
DWORD AppShellRegisterFileType(LPCWSTR programFolder, LPCWSTR programKey, LPCWSTR extensionKey, LPCWSTR progId,
                               LPCWSTR savedName, LPCWSTR commandKey, LPCWSTR commandTail, LPCWSTR iconKey,
                               LPCWSTR iconTail, LPCWSTR progIdKey, LPCWSTR description);
// Gives an extension (and secondExtensionKey, when passed) back the ProgID
// saved under programKey as savedName; without one the extension's key is
// deleted (the second is then left alone).
DWORD AppShellRestoreFileType(LPCWSTR programKey, LPCWSTR extensionKey, LPCWSTR secondExtensionKey, LPCWSTR savedName);
// Creates key under HKEY_CLASSES_ROOT and sets its default value.
DWORD AppShellSetClassesDefault(LPCWSTR key, LPCWSTR text);
// Whether key exists and its default value is text, read with room for 32
// characters (Long: 134); a longer value never equals.
bool AppShellClassesDefaultEquals(LPCWSTR key, LPCWSTR text);
bool AppShellClassesDefaultEqualsLong(LPCWSTR key, LPCWSTR text);

// Registers the suite's programs from the running program's folder.
DWORD AppShellRegisterFromProgramFolder();
// "InstallPath" of all five programs, the device file manager's entry for the
// archive program, and the suite version; the first "InstallPath" failure ends it.
DWORD AppShellRegisterSuitePrograms(LPCWSTR programFolder);
// Writes programKey's "InstallPath" as the folder, a backslash and exeName
// (nothing when exeName is empty); the key is created.
DWORD AppShellWriteInstallPath(LPCWSTR programFolder, LPCWSTR programKey, LPCWSTR exeName);
// Points the device file manager's zip handler at the archive program, when
// the device has that key (it is never created).
DWORD AppShellRegisterWithFileManager(LPCWSTR programFolder);

// The running program's folder as these operations take it: without the
// trailing backslash, empty for the root folder. buffer holds 260 characters.
void AppShellGetAssociationFolder(WCHAR* buffer);
