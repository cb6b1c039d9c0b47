// Modules: shared libraries loaded at run time, the program's own module, its
// path as the device shows it ("...\Scribon.exe") and its command line.
#pragma once

#include "wince/WinTypes.h"

#include <string>

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001

// A device path or a bare name; a name ending ".dll" also tries ".so" and
// "lib<name>.so" beside it (a bare name: in the program's folder first, then the
// host's library path). ERROR_MOD_NOT_FOUND when no file is there,
// ERROR_BAD_EXE_FORMAT when it is not a library.
HMODULE LoadLibraryW(LPCWSTR fileName);
// LOAD_LIBRARY_AS_DATAFILE loads the file's bytes only (resource files); the
// handle then serves WinceModuleData and FreeLibrary.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Null: the program itself. A name: a loaded module with that file name.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The program's path in device form with ".exe" appended; a module's path as it
// was loaded; also the program of a process id passed as the module, as the
// device allows. Truncated and terminated with ERROR_INSUFFICIENT_BUFFER when
// the buffer is short.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The running program's own file on the host; empty when it cannot be told.
std::string WinceHostExecutable();

// The bytes of a module loaded as a data file (borrowed; valid until it is freed).
bool WinceModuleData(HMODULE module, const BYTE** data, size_t* size);

// The command line the program was started with (without the program's name).
LPWSTR GetCommandLineW();
// The device command line for host arguments: a switch ("-zipS") as it stands,
// an argument that names a host path (it exists, or holds a '/') in device form
// within double quotes, any other argument as it stands (quoted when it holds
// a blank). Also what GetCommandLineW answers afterwards. A program started by
// CreateProcessW takes the command line it was handed instead (TESSARY_COMMAND_LINE).
std::u16string WinceSetCommandLine(int argc, char** argv);
