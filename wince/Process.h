// Processes: another program of the device started, waited for and asked for
// its exit code. A program is started from an argument vector, never through a
// shell, and receives the command line it was given exactly as it was written.
#pragma once

#include "wince/Files.h"
#include "wince/WinTypes.h"

#include <string>

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF
#define STILL_ACTIVE 0x00000103L

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;
// The start-up record; the device ignores it.
struct STARTUPINFOW;
typedef STARTUPINFOW* LPSTARTUPINFOW;

// Starts the program `imageName` (a device path or a name found in the
// program's folder or "\Windows"; a trailing ".exe" is dropped to find the host
// file, which is tried as named after that). Without an image name the first
// word of the command line names it. The new program gets `commandLine`
// verbatim from GetCommandLineW, this device folder, and neither this
// program's input script nor its screenshot setting. ERROR_FILE_NOT_FOUND when
// there is no such program, ERROR_BAD_EXE_FORMAT when it cannot run. Both
// handles of `info` must be closed.
BOOL CreateProcessW(LPCWSTR imageName, LPCWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION info);
// A process (or its thread) handle: WAIT_OBJECT_0 once it has ended,
// WAIT_TIMEOUT after `milliseconds` (INFINITE waits for ever), WAIT_FAILED
// with ERROR_INVALID_HANDLE for anything else.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// STILL_ACTIVE while it runs; its exit code afterwards (128 + the signal's
// number when a signal ended it).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);

// The host file CreateProcessW would start for a program name; false with
// ERROR_FILE_NOT_FOUND when there is none.
bool WinceFindProgram(LPCWSTR deviceName, std::string* hostPath);

#define CreateProcess CreateProcessW
