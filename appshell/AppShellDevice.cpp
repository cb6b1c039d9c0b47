// Device, screen, input and file helpers over the host layer.
#include "appshell/AppShellDevice.h"

#include "appshell/AppShellRegistry.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "foundation/io/VFile.h"
#include "wince/Clipboard.h"
#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Menu.h"
#include "wince/Modules.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

namespace {

// The hardware-key classifier of the system, when it has one.
typedef DWORD (*DeviceKeyClassifier)(WPARAM, LPARAM);
HMODULE gDeviceOssvcs = nullptr;
DeviceKeyClassifier gDeviceKeyClassifier = nullptr;
// Asked for at start-up, loaded at the first key asked about: a program shows its first screen
// without waiting for the library search (on a host without the library, a walk of every library
// folder), and a program given no key never loads it.
bool gOssvcsWanted = false;
// Set at the first attempt whether or not it succeeds, so a device without the library pays for
// one search and not one for each key.
bool gOssvcsTried = false;

// The device kind once known; 0 is asked again.
int gDeviceKind = 0;

// The keyboard layouts that name their input-method library.
constexpr WCHAR kDeviceLayoutsKey[] = u"System\\CurrentControlSet\\Control\\Layouts\\";

// Whether layout's "Ime File" names library. A missing key or value is false.
bool DeviceLayoutHasIme(LPCWSTR layout, LPCWSTR library, bool* found) {
    // found separates a layout that is not installed from one that names another library; both
    // answer false. AppShellIsCompositeIme relies on the difference.
    if (found) *found = false;
    std::u16string path = std::u16string(kDeviceLayoutsKey) + layout;
    AppShellRegKey key(HKEY_LOCAL_MACHINE, path.c_str(), AppShellKeyAccess::Open);
    if (key.Status() != 0 || !key.Handle()) return false;
    WCHAR file[130];
    if (key.ReadString(u"Ime File", file, 130) != 0) return false;
    if (found) *found = true;
    // File names on the device do not depend on letter case.
    return WcsICmp(file, library) == 0;
}

} // namespace

int AppShellGetScreenOrientation() {
    return GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN) ? 1 : 2;
}

bool AppShellIsHighResolution() { return GetSystemMetrics(SM_CXICON) >= 56; }

QelError AppShellGetScreenDpi(HWND window, int* verticalDpi, int* horizontalDpi, int* diagonalDpi) {
    if (!window) return generalErrInvalidParameter;
    HDC dc = GetDC(window);
    if (!dc) {
        // The error number is taken at once, before another call can replace it. A zero would read
        // as kQelOk, so it becomes generalErrUnknownError.
        DWORD error = GetLastError();
        return error ? error : generalErrUnknownError;
    }
    int x = GetDeviceCaps(dc, LOGPIXELSX);
    int y = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    if (verticalDpi) *verticalDpi = y;
    if (horizontalDpi) *horizontalDpi = x;
    // The conversion to double comes before the multiplication, so the squares cannot overflow an
    // int. For 96 by 96 the root of 18432 is about 135.8, which gives 135.
    if (diagonalDpi) *diagonalDpi = static_cast<int>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
    return kQelOk;
}

int AppShellStretchControl(HWND dialog, int controlId, int rightMargin, int secondId) {
    HWND control = GetDlgItem(dialog, controlId);
    RECT dialogRect, controlRect;
    if (!control || !GetWindowRect(dialog, &dialogRect) || !GetWindowRect(control, &controlRect)) return 0;
    // All edges here are screen coordinates. With the dialog's right edge at 240, a margin of 4
    // and a control from 10 to 200, right is 236, moved is 36 and width is 226. A control that
    // reaches past the margin gives a negative moved, and the second control then goes left.
    int right = dialogRect.right - rightMargin;
    int moved = right - controlRect.right;
    int width = right - controlRect.left;
    POINT topLeft{controlRect.left, controlRect.top};
    // MoveWindow places a child by its parent's client coordinates, so the corner is converted.
    // Width and height are differences and need no conversion.
    ScreenToClient(dialog, &topLeft);
    MoveWindow(control, topLeft.x, topLeft.y, width, controlRect.bottom - controlRect.top, TRUE);
    if (secondId != 0) {
        HWND second = GetDlgItem(dialog, secondId);
        RECT r;
        if (second && GetWindowRect(second, &r)) {
            POINT at{r.left + moved, r.top};
            ScreenToClient(dialog, &at);
            MoveWindow(second, at.x, at.y, r.right - r.left, r.bottom - r.top, TRUE);
        }
    }
    return width;
}

int AppShellGetDeviceKind() {
    if (gDeviceKind != 0) return gDeviceKind;
    WCHAR oem[256] = {0};
    // A failed query leaves an empty string, which matches no name and gives kind 0. As 0 also
    // means not yet known, the next call asks the system again.
    if (!SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0)) oem[0] = 0;
    oem[255] = 0;
    // The makers' strings are compared as they stand.
    auto is = [&](std::initializer_list<const char16_t*> names) {
        for (const char16_t* n : names)
            if (WcsCmp(oem, n) == 0) return true;
        return false;
    };
    int kind = 0;
    if (is({u"MotoQ"})) {
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        // This name alone does not settle the kind: a minor system version of 0 or 1 gives kind 1,
        // while a higher one, or a version that cannot be read, gives kind 5. The comparison is of
        // whole strings, so the longer names do not land here.
        kind = GetVersionExW(&version) && version.dwMinorVersion <= 1 ? 1 : 5;
    } else if (is({u"MotoQ Nelson", u"MotoQ Darwin", u"MotoQ9m", u"MotoQ9c"})) {
        kind = 5;
    } else if (is({u"MotoQ Norman", u"Motorola"})) {
        kind = 4;
    } else if (is({u"T-Mobile Dash"})) {
        kind = 2;
    } else if (is({u"SGH-i607"})) {
        kind = 3;
    }
    gDeviceKind = kind;
    return kind;
}

void AppShellResetDeviceKind() { gDeviceKind = 0; }

bool AppShellIsModifierKey(UINT virtualKey, LPARAM) {
    // The set of modifiers depends on the device: kind 3 has only Shift, kind 2 has none, and all
    // others, the unknown kind 0 included, use the full list.
    switch (AppShellGetDeviceKind()) {
    case 3:
        return virtualKey == VK_SHIFT;
    case 2:
        return false;
    default:
        return virtualKey == VK_SHIFT || virtualKey == VK_CAPITAL || virtualKey == 0xE1 || virtualKey == 0xE3 ||
               virtualKey == 0xE4;
    }
}

void AppShellLoadOssvcs() { gOssvcsWanted = true; }

namespace {

void LoadOssvcsNow() {
    if (gOssvcsTried) return;
    gOssvcsTried = true;
    gDeviceOssvcs = LoadLibraryW(u"OSSVCS.DLL");
    if (!gDeviceOssvcs) return;
    // The classifier is exported by ordinal only.
    FARPROC proc = GetProcAddressW(gDeviceOssvcs, MAKEINTRESOURCEW(32));
    static_assert(sizeof gDeviceKeyClassifier == sizeof proc);
    // Copying the bits avoids a cast between unlike function pointer types, and the assertion
    // above guards the sizes. When the ordinal is not exported the pointer becomes null, which
    // AppShellIsSystemKey takes as no classifier.
    std::memcpy(&gDeviceKeyClassifier, &proc, sizeof proc);
}

} // namespace

void AppShellFreeOssvcs() {
    // The pointer is cleared before the library goes, as it points into the library's code. With
    // both flags reset, keys are not classified again until AppShellLoadOssvcs is called anew.
    gDeviceKeyClassifier = nullptr;
    if (gDeviceOssvcs) FreeLibrary(gDeviceOssvcs);
    gDeviceOssvcs = nullptr;
    gOssvcsWanted = gOssvcsTried = false;
}

bool AppShellIsSystemKey(WPARAM wParam, LPARAM lParam) {
    if (gOssvcsWanted) LoadOssvcsNow();
    // Only the answer 2 counts as a system key; any other answer leaves the key to the program.
    return gDeviceKeyClassifier && gDeviceKeyClassifier(wParam, lParam) == 2;
}

void AppShellHideInputPanel() {
    SIPINFO info{};
    info.cbSize = sizeof info;
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &info, 0) || !(info.fdwFlags & SIPF_ON)) return;
    // Only the one flag is changed in the structure just read, so the panel's other settings go
    // back as they were.
    info.fdwFlags &= ~static_cast<DWORD>(SIPF_ON);
    SHSipInfo(SPI_SETSIPINFO, 0, &info, 0);
}

bool AppShellIsClipboardEmpty() {
    if (!OpenClipboard(nullptr)) return true;
    // Starts as true, so missing text, a block too small for one character and a failed lock all
    // count as empty.
    bool empty = true;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        // Only the first character counts; another program's data may be shorter than one.
        if (data && LocalSize(data) >= sizeof(WCHAR)) {
            const WCHAR* text = static_cast<const WCHAR*>(LocalLock(data));
            empty = !text || text[0] == 0;
            LocalUnlock(data);
        }
    }
    CloseClipboard();
    return empty;
}

std::u16string AppShellFolderOf(LPCWSTR path) {
    const std::u16string whole = path ? path : u"";
    const size_t slash = whole.find_last_of(u'\\');
    // "\Docs\a.txt" gives "\Docs". For "\a.txt" the only backslash is at 0 and the answer is
    // empty, which AppShellFreeStorage turns back into the root.
    return slash == std::u16string::npos || slash == 0 ? std::u16string() : whole.substr(0, slash);
}

uint32_t AppShellFreeStorage(LPCWSTR path) {
    std::u16string folder = path && path[0] ? path : u"\\";
    // A file's room is its folder's: the file itself may not be there yet.
    const DWORD attributes = path && path[0] ? GetFileAttributesW(path) : DWORD(FILE_ATTRIBUTE_DIRECTORY);
    // An existing folder is asked about directly. A file, or a path that does not exist yet, goes
    // by its parent folder. A null or empty path was given the folder attribute above and so never
    // reaches AppShellFolderOf.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        folder = AppShellFolderOf(path);
        if (folder.empty()) folder = u"\\";
    }
    ULONGLONG available = 0;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return 0xFFFFFFFF;
    // Clamped, not cut: 5 GB would otherwise wrap to 1 GB in 32 bits and look like far less room.
    return available > 0xFFFFFFFFull ? 0xFFFFFFFF : uint32_t(available);
}

uint32_t AppShellFreeStorageForFile(VFile* file, LPCWSTR workFolder) {
    WCHAR path[260] = {}, name[260] = {};
    if (file && file->GetPathAndName(path, name) == kQelOk && path[0]) return AppShellFreeStorage(path);
    return AppShellFreeStorage(workFolder);
}

bool AppShellEnsureFreeMemory(DWORD megabytes) {
    DWORD allowForce = 1;
    {
        AppShellRegKey key(HKEY_CURRENT_USER, kAppShellSuiteKey, AppShellKeyAccess::Open);
        DWORD value = 1;
        // Without the key or the value, allowForce stays 1, so closing other programs is allowed
        // unless the setting is there and is 0.
        if (key.Handle() && key.ReadDword(u"dbg_AllowForce", &value) == 0) allowForce = value;
    }
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    // The product needs 64 bits: 4096 megabytes are exactly 2^32 bytes, which would wrap to 0 in
    // 32 bits and pass the check below on any device.
    const uint64_t wanted = static_cast<uint64_t>(megabytes) * 1048576u;
    if (static_cast<uint64_t>(status.dwAvailPhys) >= wanted) return true;
    if (!allowForce) return false;
    // The shell takes the amount in 32 bits: more than it can name cannot be freed.
    if (wanted > 0xFFFFFFFFu) return false;
    return SHCloseApps(static_cast<DWORD>(wanted)) != FALSE;
}

bool AppShellIsCompositeIme() {
    bool found = false;
    bool answer = DeviceLayoutHasIme(u"e001ffff", u"compime.dll", &found);
    // The second layout is asked only when the first has no readable "Ime File". A first layout
    // that names another library settles the answer as false.
    if (!found) answer = DeviceLayoutHasIme(u"e0010409", u"compime.dll", nullptr);
    return answer;
}

bool AppShellIsGbIme() { return DeviceLayoutHasIme(u"e00b0409", u"\\windows\\gbime2.dll", nullptr); }

bool AppShellIsSimplifiedChineseIme() { return DeviceLayoutHasIme(u"e0010804", u"chsime03.dll", nullptr); }

bool AppShellIsPhoneticIme() { return DeviceLayoutHasIme(u"e0010404", u"msimeph.dll", nullptr); }

bool AppShellIsChangJieIme() { return DeviceLayoutHasIme(u"e0020404", u"msimecj.dll", nullptr); }

bool AppShellIsTraditionalChineseIme() { return AppShellIsPhoneticIme() || AppShellIsChangJieIme(); }

DWORD AppShellParseZoomList(LPCWSTR text, WORD** values, WORD* count) {
    if (!values || !count) return 0;
    // The old array goes to free, so *values must be null or come from the C heap on entry; an
    // uninitialised pointer would be freed here.
    if (*values) free(*values);
    *values = nullptr;
    *count = 0;
    if (!text) text = u"";
    size_t items = 1;
    for (const WCHAR* p = text; *p; ++p)
        if (*p == u',') ++items;
    // The count is 16 bits: a longer list keeps its first 65535 items.
    if (items > 0xFFFF) items = 0xFFFF;
    WORD* array = static_cast<WORD*>(calloc(items, sizeof(WORD)));
    if (!array) return 0;
    const WCHAR* p = text;
    for (size_t i = 0; i < items; ++i) {
        const WCHAR* end = p;
        while (*end && *end != u',') ++end;
        // An item counts with its first 15 characters only.
        size_t length = std::min<size_t>(static_cast<size_t>(end - p), 15);
        size_t at = 0;
        while (at < length && (p[at] == u' ' || p[at] == u'\t')) ++at;
        bool negative = false;
        if (at < length && (p[at] == u'-' || p[at] == u'+')) negative = p[at++] == u'-';
        uint64_t value = 0;
        for (; at < length && p[at] >= u'0' && p[at] <= u'9'; ++at) value = value * 10 + (p[at] - u'0');
        if (negative) value = 0 - value;
        // Only the low 16 bits are kept: "-1" is stored as 65535 and "70000" as 4464.
        array[i] = static_cast<WORD>(value);
        // The step goes by end, not by at, so text after the digits or beyond the 15 characters is
        // skipped and not read as another item. At the end of the text p stays on the zero, so the
        // last item of "200," reads as 0.
        p = *end ? end + 1 : end;
    }
    *values = array;
    *count = static_cast<WORD>(items);
    return 0;
}

DWORD AppShellFillZoomList(HMODULE module, HMENU menu, const WORD* values, WORD count, UINT firstId,
                           UINT checkedIndex) {
    // Always the first item, until none is left (or one will not go).
    for (int n = GetMenuItemCount(menu); n > 0; --n)
        if (!DeleteMenu(menu, 0, MF_BYPOSITION)) break;
    if (!values) count = 0;
    DWORD result = 0;
    for (WORD i = 0; i < count; ++i) {
        WCHAR number[128];
        WCHAR* loaded = nullptr;
        const WCHAR* label = number;
        if (values[i] == kAppShellZoomFitFirst || values[i] == kAppShellZoomFitSecond) {
            QelError status = AppShellLoadString(module, values[i] == kAppShellZoomFitFirst ? 45288 : 45287, &loaded);
            if (status != kQelOk) {
                // The first failure is the one reported; later ones do not replace it.
                if (!result) result = status;
                continue;
            }
            label = loaded;
        } else {
            SwPrintf(number, 128, u"%u%%", static_cast<unsigned>(values[i]));
        }
        UINT flags = MF_STRING | (i == checkedIndex ? MF_CHECKED : MF_UNCHECKED);
        // The command follows the index in values, not the place in the menu: if item 1 is left
        // out, item 2 still gets firstId + 2. A checkedIndex outside the list checks nothing.
        if (!AppendMenuW(menu, flags, static_cast<WORD>(firstId + i), label) && !result) {
            result = GetLastError();
            if (!result) result = generalErrUnknownError;
        }
        // loaded is null for a percentage, and free accepts that. The menu keeps its own copy of
        // the label, so the loaded string can go now.
        free(loaded);
    }
    return result;
}

BOOL AppShellCreateAppDataFolder(LPCWSTR name, WCHAR** path) {
    if (!path) return FALSE;
    *path = new (std::nothrow) WCHAR[MAX_PATH]();
    if (!*path) return FALSE;
    WCHAR folder[MAX_PATH] = {0};
    std::u16string full;
    if (SHGetSpecialFolderPath(nullptr, folder, CSIDL_APPDATA, TRUE))
        full = std::u16string(folder) + u"\\" + (name ? name : u"");
    // A cut path would name another folder: the callers see none.
    if (full.empty() || full.size() >= MAX_PATH) {
        delete[] *path;
        *path = nullptr;
        return FALSE;
    }
    WcsCpy(*path, full.c_str());
    // CreateDirectoryW also fails when the folder exists, so FALSE with a non-null *path is the
    // usual result after the first run. Callers tell whether they have a path by *path, and must
    // delete it in both cases.
    return CreateDirectoryW(*path, nullptr) ? TRUE : FALSE;
}

DWORD AppShellDeleteFolderTree(LPCWSTR folder, bool removeFolder) {
    if (!folder || GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) return 0;
    std::u16string base = folder;
    // The backslash is added only when missing, so both "\Temp" and "\Temp\" give the search
    // "\Temp\*".
    if (base.empty() || base.back() != u'\\') base += u'\\';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + u"*").c_str(), &entry);
    DWORD error;
    if (find == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        do {
            std::u16string path = base + entry.cFileName;
            // Failures of single deletions are left for the folder's own removal to show.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                (void)AppShellDeleteFolderTree(path.c_str(), true);
            } else {
                // A read-only file cannot be deleted, so its attributes are reset first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &entry));
        // The error that ended the loop is read before FindClose, which could replace it. The
        // search handle is closed before the folder is removed, since an open one can keep the
        // folder in use.
        error = GetLastError();
        FindClose(find);
    }
    // These three numbers mean that the walk reached its end or found nothing to list. Any other
    // number means entries may remain, so the folder is not removed.
    if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error;
    if (removeFolder) RemoveDirectoryW(folder);
    return 0;
}

bool AppShellRestorePending(LPCWSTR programKey) {
    HKEY key = nullptr;
    if (!programKey || RegOpenKeyExW(HKEY_CURRENT_USER, programKey, 0, 0, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = sizeof(DWORD), value = 0;
    // The type is checked as well, so a value of another type that happens to fit the four bytes
    // is not taken for a document's number.
    const bool pending = RegQueryValueExW(key, u"CurrentId", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                          &size) == ERROR_SUCCESS &&
                         type == REG_DWORD && value != 0;
    RegCloseKey(key);
    return pending;
}

DWORD AppShellCleanTempFolder(LPCWSTR programKey, LPCWSTR folder, bool documentShown, bool removeFolder) {
    // A shown document skips the registry question altogether. A null programKey can have no
    // pending restore, so the folder is then emptied.
    if (!folder || (!documentShown && AppShellRestorePending(programKey))) return 0;
    return AppShellDeleteFolderTree(folder, removeFolder);
}

QelError AppShellGetCompositionString(HWND window, WCHAR** text) {
    if (!text) return generalErrInvalidParameter;
    *text = nullptr;
    HIMC context = ImmGetContext(window);
    if (!context) return kQelOk;
    // The first call only asks for the length, in bytes and without a terminator: 6 bytes give 4
    // units below. A negative answer is an error code and is treated as nothing composed, which
    // ends in an empty string.
    LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
    if (bytes < 0) bytes = 0;
    // Zeroed, with room for the terminator the context does not write.
    const size_t units = static_cast<size_t>(bytes) / sizeof(WCHAR) + 1;
    WCHAR* buffer = new (std::nothrow) WCHAR[units]();
    if (!buffer) {
        ImmReleaseContext(window, context);
        return generalErrMemoryError;
    }
    if (bytes > 0) (void)ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, static_cast<DWORD>(bytes));
    // Each context from ImmGetContext must be released, on the failure path above as well as here.
    ImmReleaseContext(window, context);
    *text = buffer;
    return kQelOk;
}
