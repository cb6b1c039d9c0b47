// Files and folders of the device: CreateFileW and friends over POSIX calls,
// with the device's sharing rules and error values, searches, temporary names,
// and the atomic replace every save of a document ends with.
#pragma once

#include "wince/WinTypes.h"

#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_ALL 0x10000000

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// The device's search record (it has an object id where the desktop has a
// short name).
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// Sharing: a handle blocks another open whose access it does not share, and an
// open whose sharing does not cover an existing handle's access fails, across
// processes too (ERROR_SHARING_VIOLATION). A read-write open without sharing is
// therefore exclusive. Writing to a read-only file gives ERROR_ACCESS_DENIED;
// CREATE_NEW over an existing file ERROR_FILE_EXISTS; CREATE_ALWAYS and
// OPEN_ALWAYS succeed with ERROR_ALREADY_EXISTS when the file was there.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL DeleteFileW(LPCWSTR fileName);
// Fails with ERROR_ALREADY_EXISTS when newName exists.
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH is the atomic replace of a
// saved document: the new file is flushed to disk, renamed over the old one and
// the folder flushed, so a crash leaves either the old or the new file whole.
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);

// A file without a name in the folder, open for reading and writing, that
// vanishes with its handle unless WinceLinkUnnamedFileW names it: a file being
// written is never seen half done, and a crash leaves nothing to clean. Fails
// with ERROR_NOT_SUPPORTED where the folder's file system cannot make one.
HANDLE WinceCreateUnnamedFileW(LPCWSTR folder);
// Gives the unnamed file of the handle the name, which must be free
// (ERROR_ALREADY_EXISTS otherwise; nothing is replaced). The handle stays open.
BOOL WinceLinkUnnamedFileW(HANDLE file, LPCWSTR name);
BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR pathName);

// Searches: "*" and "?" in the last name, matched without regard to case; "."
// and ".." are not reported, as on the device. The root lists the storage card
// "Host" as a temporary folder.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);
// The storage cards: "Host", the host's file system.
HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW findData);
BOOL FindNextFlashCard(HANDLE findFile, LPWIN32_FIND_DATAW findData);

// "\Temp\".
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// pathName\ + three letters of prefix + the unique number in hex + ".tmp"; with
// unique 0 a free number is found and the file created empty.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULONGLONG* freeBytesAvailable, ULONGLONG* totalBytes,
                         ULONGLONG* totalFreeBytes);

// Test hook for full disks and write errors: the write number `nth` from now
// (1 = the next) fails with the host error `error` (ENOSPC, EIO, ...); with
// persistent, every later write fails too. Counts WriteFile and the host
// layer's own writes and flushes (copies, atomic replace, registry). 0 ends it.
void WinceInjectWriteFailure(unsigned nth, int error, bool persistent = false);
// For the host layer's own writes: true when the injected failure hits this
// write (errno is then set).
bool WinceWriteFailureInjected();
// Test hook for crashes: the write or flush number `nth` from now (counted as
// above) ends the process with _exit(status) before it touches the file, as a
// power cut or a killed program would leave things. 0 ends it.
void WinceInjectExitAtWrite(unsigned nth, int status);
// Test hook for file systems that cannot make a file without a name:
// WinceCreateUnnamedFileW then fails with ERROR_NOT_SUPPORTED. For a started
// program, TESSARY_NO_UNNAMED_FILES set in its environment does the same.
void WinceInjectNoUnnamedFiles(bool refuse);
// Test hook for silent damage: the file write number `nth` from now (counting
// WriteFile calls only) answers success and writes nothing, as a
// failing card may. 0 ends it.
void WinceInjectLostWrite(unsigned nth);
bool WinceLostWritePending(); // the write to lose has not come yet
bool WinceWriteLostInjected();
