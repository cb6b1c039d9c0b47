// The suite's registry accessors, over the shell's one-key helpers.
#include "appshell/AppShellSettings.h"

#include "appshell/AppShellRegistry.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/WideString.h"

#include <string>

namespace {

constexpr AppShellKeyAccess kSettingsOpens = AppShellKeyAccess::Open;
constexpr AppShellKeyAccess kSettingsCreates = AppShellKeyAccess::Create;

DWORD SettingsWriteString(LPCWSTR keyPath, AppShellKeyAccess access, LPCWSTR name, LPCWSTR text) {
    AppShellRegKey key(HKEY_CURRENT_USER, keyPath, access);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    return key.WriteString(name, text);
}

DWORD SettingsReadString(LPCWSTR keyPath, LPCWSTR name, LPWSTR buffer, DWORD capacity) {
    AppShellRegKey key(HKEY_CURRENT_USER, keyPath, kSettingsOpens);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    return key.ReadString(name, buffer, capacity);
}

DWORD SettingsWriteDword(LPCWSTR keyPath, AppShellKeyAccess access, LPCWSTR name, DWORD value) {
    AppShellRegKey key(HKEY_CURRENT_USER, keyPath, access);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    return key.WriteDword(name, value);
}

// The out value is set only when the read succeeds.
DWORD SettingsReadDword(LPCWSTR keyPath, LPCWSTR name, DWORD* out) {
    AppShellRegKey key(HKEY_CURRENT_USER, keyPath, kSettingsOpens);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    DWORD value = 0;
    DWORD status = key.ReadDword(name, &value);
    if (status == 0 && out) *out = value;
    return status;
}

} // namespace

DWORD AppShellSetFileToOpen(LPCWSTR programKey, LPCWSTR path) {
    return SettingsWriteString(programKey, kSettingsCreates, u"FileToOpen", path);
}

DWORD AppShellGetFileToOpen(LPCWSTR programKey, LPWSTR buffer, DWORD capacity) {
    return SettingsReadString(programKey, u"FileToOpen", buffer, capacity);
}

DWORD AppShellSetErrorOccurred(LPCWSTR programKey, DWORD value) {
    return SettingsWriteDword(programKey, kSettingsCreates, u"ErrorOccurred", value);
}

DWORD AppShellGetErrorOccurred(LPCWSTR programKey, DWORD* value) {
    return SettingsReadDword(programKey, u"ErrorOccurred", value);
}

DWORD AppShellSetViewSettings(LPCWSTR programKey, AppShellViewSettings settings) {
    AppShellRegKey key(HKEY_CURRENT_USER, programKey, kSettingsCreates);
    if (key.Status() != 0 || !key.Handle()) return 0;
    const struct {
        LPCWSTR name;
        int32_t value;
    } fields[] = {{u"Zoom1v2", settings.Zoom1v2},
                  {u"Zoom2v2", settings.Zoom2v2},
                  {u"ScrollMode", settings.ScrollMode},
                  {u"ViewMode", settings.ViewMode},
                  {u"DoNotDoPredictiveText", settings.DoNotDoPredictiveText},
                  {u"CompressTables", settings.CompressTables}};
    for (const auto& f : fields) {
        if (f.value == kAppShellLeaveAlone) continue;
        // A failed write leaves the old value; the view writes again next time.
        (void)key.WriteDword(f.name, static_cast<DWORD>(f.value));
    }
    return 0;
}

DWORD AppShellGetViewSettings(LPCWSTR programKey, int32_t* zoom1, int32_t* zoom2, int32_t* scrollMode,
                              int32_t* viewMode, BYTE* noPredictiveText, BYTE* compressTables) {
    int32_t* numbers[] = {zoom1, zoom2, scrollMode, viewMode};
    for (int32_t* out : numbers)
        if (out) *out = 0;
    if (noPredictiveText) *noPredictiveText = 0;
    if (compressTables) *compressTables = 0;

    AppShellRegKey key(HKEY_CURRENT_USER, programKey, kSettingsOpens);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    const LPCWSTR numberNames[] = {u"Zoom1v2", u"Zoom2v2", u"ScrollMode", u"ViewMode"};
    for (int i = 0; i < 4; ++i) {
        if (!numbers[i]) continue;
        DWORD value = 0;
        DWORD status = key.ReadDword(numberNames[i], &value);
        if (status != 0) return status;
        *numbers[i] = static_cast<int32_t>(value);
    }
    const struct {
        LPCWSTR name;
        BYTE* out;
    } flags[] = {{u"DoNotDoPredictiveText", noPredictiveText}, {u"CompressTables", compressTables}};
    for (const auto& f : flags) {
        if (!f.out) continue;
        DWORD value = 0;
        DWORD status = key.ReadDword(f.name, &value);
        if (status != 0) return status;
        *f.out = value != 0;
    }
    return 0;
}

void AppShellSetInitialDir(LPCWSTR programKey, LPCWSTR documentPath) {
    if (!documentPath) return;
    const WCHAR* slash = WcsRChr(documentPath, u'\\');
    if (!slash) return;
    std::u16string folder(documentPath, static_cast<size_t>(slash - documentPath) + 1);
    (void)SettingsWriteString(programKey, kSettingsCreates, u"InitialDir", folder.c_str());
}

DWORD AppShellGetInitialDir(LPCWSTR programKey, LPWSTR buffer, DWORD capacity) {
    return SettingsReadString(programKey, u"InitialDir", buffer, capacity);
}

DWORD AppShellGetZoomSettings(LPCWSTR programKey, LPWSTR buffer, DWORD capacity, DWORD* defaultIndex,
                              bool alternative) {
    AppShellRegKey key(HKEY_CURRENT_USER, programKey, kSettingsOpens);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    DWORD status = key.ReadString(alternative ? u"AlternativeZoomLevels" : u"ZoomLevels", buffer, capacity);
    if (status != 0 || !defaultIndex) return status;
    DWORD value = 0;
    status = key.ReadDword(alternative ? u"AlternativeDefaultZoom" : u"DefaultZoom", &value);
    if (status == 0) *defaultIndex = value;
    return status;
}

DWORD AppShellSetZoomSettings(LPCWSTR programKey, LPCWSTR list, DWORD defaultIndex, bool alternative) {
    AppShellRegKey key(HKEY_CURRENT_USER, programKey, kSettingsOpens);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    DWORD status = key.WriteString(alternative ? u"AlternativeZoomLevels" : u"ZoomLevels", list);
    if (status != 0) return status;
    return key.WriteDword(alternative ? u"AlternativeDefaultZoom" : u"DefaultZoom", defaultIndex);
}

DWORD AppShellGetNewFileFormat(DWORD* value) { return SettingsReadDword(kAppShellSuiteKey, u"NewFileFormat", value); }

DWORD AppShellSetNewFileFormat(DWORD value) {
    return SettingsWriteDword(kAppShellSuiteKey, kSettingsOpens, u"NewFileFormat", value);
}

DWORD AppShellGetBluetoothSetting(DWORD* value) { return SettingsReadDword(kAppShellSuiteKey, u"BTA", value); }

DWORD AppShellSetBluetoothSetting(DWORD value) {
    return SettingsWriteDword(kAppShellSuiteKey, kSettingsCreates, u"BTA", value);
}

DWORD AppShellGetMmsSetting(DWORD* value) { return SettingsReadDword(kAppShellSuiteKey, u"MMSA", value); }

DWORD AppShellSetMmsSetting(DWORD value) {
    return SettingsWriteDword(kAppShellSuiteKey, kSettingsCreates, u"MMSA", value);
}

DWORD AppShellReadFlagValue(LPCWSTR keyPath, LPCWSTR valueName, BYTE* flag) {
    if (flag) *flag = 1;
    AppShellRegKey key(HKEY_CURRENT_USER, keyPath, kSettingsCreates);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    DWORD value = 0;
    DWORD status = key.ReadDword(valueName, &value);
    if (status == kAppShellRegMissing) return 0;
    if (status != 0) return status;
    if (value == 0 && flag) *flag = 0;
    return 0;
}

DWORD AppShellWriteFlagValue(LPCWSTR keyPath, LPCWSTR valueName, DWORD value) {
    return SettingsWriteDword(keyPath, kSettingsCreates, valueName, value);
}

DWORD AppShellWriteSuiteVersion() {
    AppShellRegKey key(HKEY_CURRENT_USER, kAppShellSuiteKey, kSettingsCreates);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    DWORD status = key.WriteDword(u"MajorVersion", 3);
    if (status != 0) return status;
    return key.WriteDword(u"MinorVersion", 0);
}

DWORD AppShellSetUniqueFilePath(LPCWSTR path) {
    return SettingsWriteString(kAppShellBundrelKey, kSettingsOpens, u"UniqueFilePath", path);
}

DWORD AppShellGetUniqueFilePath(LPWSTR buffer, DWORD capacity) {
    return SettingsReadString(kAppShellBundrelKey, u"UniqueFilePath", buffer, capacity);
}

void AppShellGetRecoveryValues(LPCWSTR programKey, WCHAR* path, uint32_t* id, uint32_t* checksum) {
    if (path)
        path[0] = 0;
    if (id)
        *id = 0;
    if (checksum)
        *checksum = 0;
    AppShellRegKey opened(HKEY_CURRENT_USER, programKey, kSettingsOpens);
    HKEY key = opened.Handle();
    if (opened.Status() != 0 || !key)
        return;
    // Only a value of the expected type counts: anything else is someone else's and reads as none.
    const struct {
        LPCWSTR name;
        uint32_t* out;
    } numbers[] = {{u"CurrentId", id}, {u"CurrentChecksum", checksum}};
    for (const auto& number : numbers) {
        DWORD type = 0, size = sizeof(DWORD), value = 0;
        if (number.out &&
            RegQueryValueExW(key, number.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            *number.out = value;
    }
    if (path) {
        DWORD type = 0, size = 260 * sizeof(WCHAR);
        if (RegQueryValueExW(key, u"CurrentPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            path[0] = 0;
        path[259] = 0;
    }
}

DWORD AppShellSetRecoveryValues(LPCWSTR programKey, uint32_t id, uint32_t checksum, LPCWSTR path) {
    AppShellRegKey key(HKEY_CURRENT_USER, programKey, kSettingsCreates);
    if (key.Status() != 0 || !key.Handle())
        return key.Status();
    DWORD r = key.WriteDword(u"CurrentId", id);
    if (r == 0)
        r = key.WriteDword(u"CurrentChecksum", checksum);
    if (r == 0)
        r = key.WriteString(u"CurrentPath", path);
    return r;
}
