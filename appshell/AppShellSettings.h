// The suite's settings in the device registry: one suite key and one key per
// program under HKEY_CURRENT_USER, reached through small typed accessors. Each
// accessor opens (or creates) its key, touches one or a few values and closes
// it again. They answer the registry's status numbers (0 success, 2 for a
// missing key or value), not the suite's error codes.
#pragma once

#include "wince/WinTypes.h"

#include <cstdint>

constexpr WCHAR kAppShellSuiteKey[] = u"Software\\Tessary";
constexpr WCHAR kAppShellScribonKey[] = u"Software\\Tessary\\Scribon";
constexpr WCHAR kAppShellTallionKey[] = u"Software\\Tessary\\Tallion";
constexpr WCHAR kAppShellVistrelKey[] = u"Software\\Tessary\\Vistrel";
constexpr WCHAR kAppShellFolianKey[] = u"Software\\Tessary\\Folian";
constexpr WCHAR kAppShellBundrelKey[] = u"Software\\Tessary\\Bundrel";

// The status of a missing key or value, which callers compare with.
constexpr DWORD kAppShellRegMissing = 2;

// A view's stored settings, in this order. A field holding kAppShellLeaveAlone
// (0x7ffe7ffe) is skipped on writing, so its stored value stays.
struct AppShellViewSettings {
    int32_t Zoom1v2;
    int32_t Zoom2v2;
    int32_t ScrollMode;
    int32_t ViewMode;
    int32_t DoNotDoPredictiveText;
    int32_t CompressTables;
};
constexpr int32_t kAppShellLeaveAlone = 0x7ffe7ffe;

// The hand-over value "FileToOpen" under a program key.
DWORD AppShellSetFileToOpen(LPCWSTR programKey, LPCWSTR path);
DWORD AppShellGetFileToOpen(LPCWSTR programKey, LPWSTR buffer, DWORD capacity);

// "ErrorOccurred", the crash guard.
DWORD AppShellSetErrorOccurred(LPCWSTR programKey, DWORD value);
DWORD AppShellGetErrorOccurred(LPCWSTR programKey, DWORD* value);

// The recovery values of the document a program has open, which let the next start find its work:
// "CurrentId", "CurrentChecksum" (both REG_DWORD) and "CurrentPath" (REG_SZ, 260 characters). Each out
// passed is set to 0 or empty first and stays so for a missing key, a missing value or one of another
// type; a path that does not fit is read as empty.
void AppShellGetRecoveryValues(LPCWSTR programKey, WCHAR* path, uint32_t* id, uint32_t* checksum);
// Writes the three values in that order, the key created; the first failing write ends the call with its
// status. 0 when all three were written.
DWORD AppShellSetRecoveryValues(LPCWSTR programKey, uint32_t id, uint32_t checksum, LPCWSTR path);

// Writes each field that is not kAppShellLeaveAlone; the key is created. Always 0.
DWORD AppShellSetViewSettings(LPCWSTR programKey, AppShellViewSettings settings);
// Every out passed is set to 0 first, then read in field order; the first read
// that fails ends the call with its status and leaves the later outs at 0.
// The two flags become 1 when their stored value is not 0.
DWORD AppShellGetViewSettings(LPCWSTR programKey, int32_t* zoom1, int32_t* zoom2, int32_t* scrollMode,
                              int32_t* viewMode, BYTE* noPredictiveText, BYTE* compressTables);

// Stores the folder of a document's path, its trailing backslash kept, as
// "InitialDir"; a path without a backslash stores nothing.
void AppShellSetInitialDir(LPCWSTR programKey, LPCWSTR documentPath);
// The spreadsheet's name for the same.
inline void AppShellSaveInitialDir(LPCWSTR programKey, LPCWSTR documentPath) {
    AppShellSetInitialDir(programKey, documentPath);
}
DWORD AppShellGetInitialDir(LPCWSTR programKey, LPWSTR buffer, DWORD capacity);

// "ZoomLevels" and "DefaultZoom", or with alternative set "AlternativeZoomLevels"
// and "AlternativeDefaultZoom". The key must exist. Get reads the default
// index only when defaultIndex is passed and the list was read.
DWORD AppShellGetZoomSettings(LPCWSTR programKey, LPWSTR buffer, DWORD capacity, DWORD* defaultIndex,
                              bool alternative);
// Writes the list, then (only when that worked) the index.
DWORD AppShellSetZoomSettings(LPCWSTR programKey, LPCWSTR list, DWORD defaultIndex, bool alternative);

// Suite-wide values. The getters need the suite key; the out value is set only
// on success.
DWORD AppShellGetNewFileFormat(DWORD* value);
DWORD AppShellSetNewFileFormat(DWORD value); // the suite key must exist
DWORD AppShellGetBluetoothSetting(DWORD* value);
DWORD AppShellSetBluetoothSetting(DWORD value);
DWORD AppShellGetMmsSetting(DWORD* value);
DWORD AppShellSetMmsSetting(DWORD value);

// A handler flag: *flag is 1 unless the value is stored as 0. The key is
// created, so a missing key or value is no failure; any other failed read
// answers its status (the flag then stays 1).
DWORD AppShellReadFlagValue(LPCWSTR key, LPCWSTR valueName, BYTE* flag);
DWORD AppShellWriteFlagValue(LPCWSTR key, LPCWSTR valueName, DWORD value);

// "MajorVersion" 3, then (only when that worked) "MinorVersion" 0, under the suite key.
DWORD AppShellWriteSuiteVersion();

// "UniqueFilePath" under the archive program's key (which must exist): the
// path of the archive the archive program made when asked to.
DWORD AppShellSetUniqueFilePath(LPCWSTR path);
DWORD AppShellGetUniqueFilePath(LPWSTR buffer, DWORD capacity);
