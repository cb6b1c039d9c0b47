// What the programs ask about the device: its special folders, its memory, its
// locale, its version and its maker's string. Tests can set the memory, the
// version and the maker's string; the locale comes from TESSARY_LOCALE.
#include "wince/ShellServices.h"

#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/WideString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --- Locale.

struct LocaleRecord {
    // Matched against TESSARY_LOCALE without regard to case, so "de-de" works too.
    const char* name;
    LANGID language;
    const char16_t* measure;   // "0" metric, "1" US
    const char16_t* decimal;
    const char16_t* thousand;
    const char16_t* dateSep;
    const char16_t* timeSep;
    const char16_t* shortDate;
    const char16_t* dateOrder; // "0" month-day-year, "1" day-month-year, "2" year-month-day
};

// The first row is the fallback of CurrentLocale, so en-US has to stay there.
const LocaleRecord kLocales[] = {
    {"en-US", 0x0409, u"1", u".", u",", u"/", u":", u"M/d/yyyy", u"0"},
    {"en-GB", 0x0809, u"0", u".", u",", u"/", u":", u"dd/MM/yyyy", u"1"},
    {"de-DE", 0x0407, u"0", u",", u".", u".", u":", u"dd.MM.yyyy", u"1"},
    {"fr-FR", 0x040C, u"0", u",", u"\u00A0", u"/", u":", u"dd/MM/yyyy", u"1"},
    {"it-IT", 0x0410, u"0", u",", u".", u"/", u":", u"dd/MM/yyyy", u"1"},
    {"es-ES", 0x0C0A, u"0", u",", u".", u"/", u":", u"dd/MM/yyyy", u"1"},
    {"nl-NL", 0x0413, u"0", u",", u".", u"-", u":", u"d-M-yyyy", u"1"},
    {"ja-JP", 0x0411, u"0", u".", u",", u"/", u":", u"yyyy/MM/dd", u"2"},
    {"zh-CN", 0x0804, u"0", u".", u",", u"-", u":", u"yyyy-M-d", u"2"},
    {"zh-TW", 0x0404, u"0", u".", u",", u"/", u":", u"yyyy/M/d", u"2"},
};

// The environment is read on each call, so a change takes effect at once. An unset or empty
// variable means en-US without a word; an unknown name is reported only the first time.
const LocaleRecord& CurrentLocale() {
    const char* setting = getenv("TESSARY_LOCALE");
    if (setting && *setting) {
        for (const LocaleRecord& l : kLocales)
            if (strcasecmp(l.name, setting) == 0) return l;
        static bool warned = false;
        if (!warned) {
            warned = true;
            fprintf(stderr, "TESSARY_LOCALE: '%s' is not a locale of the device; using en-US\n", setting);
        }
    }
    return kLocales[0];
}

// The low 16 bits of an LCID are the language and the bits above them the sort order, which is
// ignored: 0x00010407 finds de-DE. A language outside the table gives null.
const LocaleRecord* LocaleById(LCID id) {
    if (id == 0 || id == LOCALE_USER_DEFAULT || id == LOCALE_SYSTEM_DEFAULT) return &CurrentLocale();
    for (const LocaleRecord& l : kLocales)
        if (l.language == (id & 0xFFFF)) return &l;
    return nullptr;
}

// --- Memory, version and maker's string, as tests may set them.

struct DeviceFacts {
    SIZE_T totalPhys = 0, availPhys = 0; // 0: the host's
    // Set by LoadVersion or by WinceSetOsVersion, whichever comes first; from then on the
    // environment is not read.
    bool versionSet = false;
    DWORD major = 5, minor = 2, build = 1236;
    bool oemSet = false;
    std::u16string oem;
} gDeviceFacts;

// Both results start at zero and stay so when the file cannot be opened, which GlobalMemoryStatus
// reports as no memory and no load. The kernel's figures are in units of 1024 bytes.
void HostMemory(SIZE_T* total, SIZE_T* avail) {
    *total = *avail = 0;
    FILE* f = fopen("/proc/meminfo", "r");
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (sscanf(line, "MemTotal: %llu kB", &kb) == 1) *total = static_cast<SIZE_T>(kb) * 1024;
        if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) *avail = static_cast<SIZE_T>(kb) * 1024;
    }
    fclose(f);
}

void LoadVersion() {
    if (gDeviceFacts.versionSet) return;
    // Set before the parsing, so that a bad value is not tried again.
    gDeviceFacts.versionSet = true;
    const char* v = getenv("TESSARY_OS_VERSION");
    unsigned major = 0, minor = 0;
    // Both numbers must be there: "6.1" gives 6.1 with the build unchanged, while "6" alone leaves
    // the defaults, since it was read into locals.
    if (v && sscanf(v, "%u.%u", &major, &minor) == 2) {
        gDeviceFacts.major = major;
        gDeviceFacts.minor = minor;
    }
}

// Looked up on first use and then kept. WinceSetOemInfo replaces the text, or with null clears the
// flag, so that the next call reads the environment again.
const std::u16string& OemText() {
    if (!gDeviceFacts.oemSet) {
        gDeviceFacts.oemSet = true;
        const char* v = getenv("TESSARY_OEM_INFO");
        gDeviceFacts.oem = v && *v ? Utf8ToWide(v) : u"Tessary Handheld";
    }
    return gDeviceFacts.oem;
}

} // namespace

// --- Folders.

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int folder, BOOL create) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char16_t* name = nullptr;
    // Only the low byte picks the folder; flag bits above it are ignored, and the create argument
    // alone decides about creation.
    switch (folder & 0xFF) {
    case CSIDL_PERSONAL: name = u"\\My Documents"; break;
    case CSIDL_APPDATA: name = u"\\Application Data"; break;
    case CSIDL_PROGRAM_FILES: name = u"\\Program Files"; break;
    case CSIDL_WINDOWS: name = u"\\Windows"; break;
    case CSIDL_STARTUP: name = u"\\Windows\\StartUp"; break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) {
        if (!create || !CreateDirectoryW(name, nullptr)) {
            // When creation was tried and failed, the error CreateDirectoryW left is kept.
            if (!create) SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    }
    WcsCpy(path, name);
    return TRUE;
}

BOOL SHGetDocumentsFolder(LPCWSTR volume, LPWSTR path) {
    if (!volume || !path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string v(volume);
    while (v.size() > 1 && (v.back() == u'\\' || v.back() == u'/')) v.pop_back();
    // The loop above strips trailing separators but keeps a lone one, so "\Storage Card\" becomes
    // "\Storage Card" and "\" stays. The root and an empty name lead to My Documents; for another
    // volume its own top folder is the answer.
    std::u16string documents = v == u"\\" || v == u"/" || v.empty() ? u"\\My Documents" : v;
    DWORD attributes = GetFileAttributesW(documents.c_str());
    // The length test leaves room for the terminator, as WcsCpy below knows no limit and the
    // caller's buffer is taken to hold MAX_PATH characters.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || documents.size() >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    WcsCpy(path, documents.c_str());
    return TRUE;
}

// --- Memory.

void WinceSetMemoryStatus(SIZE_T totalPhys, SIZE_T availPhys) {
    gDeviceFacts.totalPhys = totalPhys;
    gDeviceFacts.availPhys = availPhys;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    SIZE_T total = gDeviceFacts.totalPhys, avail = gDeviceFacts.availPhys;
    // The host is asked only when both values are zero; a single one that was set is used with the
    // other as zero.
    if (!total && !avail) HostMemory(&total, &avail);
    // Keeps the unsigned subtraction below from wrapping. With only the free memory set, the total
    // is raised to it and the load is 0.
    if (avail > total) total = avail;
    status->dwLength = sizeof(MEMORYSTATUS);
    // With 128 MB in all and 32 MB free, 96 * 100 / 128 gives 75. A total of zero must not reach
    // the division.
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
    status->dwTotalPhys = total;
    status->dwAvailPhys = avail;
    status->dwTotalPageFile = 0;
    status->dwAvailPageFile = 0;
    // Each program had a slot of its own on the device; here it is as large as
    // the memory that is free.
    const SIZE_T slot = SIZE_T(0x7FFE0000);
    status->dwTotalVirtual = slot;
    status->dwAvailVirtual = avail < slot ? avail : slot;
}

// No program is closed; the answer only tells whether that much memory is free already.
BOOL SHCloseApps(DWORD bytes) {
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    return status.dwAvailPhys >= bytes ? TRUE : FALSE;
}

// --- Locale.

int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size) {
    // With size 0 only the length is wanted, so data may be null then; in other cases it must be
    // given.
    const LocaleRecord* l = LocaleById(locale);
    if (!l || size < 0 || (size > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* value = nullptr;
    switch (type & 0x7FFFFFFF) { // LOCALE_NOUSEROVERRIDE changes nothing here
    case LOCALE_IMEASURE: value = l->measure; break;
    case LOCALE_SDECIMAL: value = l->decimal; break;
    case LOCALE_STHOUSAND: value = l->thousand; break;
    case LOCALE_SDATE: value = l->dateSep; break;
    case LOCALE_STIME: value = l->timeSep; break;
    case LOCALE_SSHORTDATE: value = l->shortDate; break;
    case LOCALE_IDATE:
    case LOCALE_ILDATE: value = l->dateOrder; break;
    default:
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // Counts the terminator: "dd/MM/yyyy" needs 11. A buffer that is too small gets nothing at
    // all, not a cut string.
    int needed = static_cast<int>(WcsLen(value)) + 1;
    if (size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    WcsCpy(data, value);
    return needed;
}

// A language id is also a valid LCID with the default sort order, so these four give the same
// number, and LocaleById finds the same row when a program passes it back.
LANGID GetUserDefaultUILanguage() { return CurrentLocale().language; }
LANGID GetSystemDefaultUILanguage() { return CurrentLocale().language; }
LCID GetUserDefaultLCID() { return CurrentLocale().language; }
LCID GetSystemDefaultLCID() { return CurrentLocale().language; }

// --- Version and maker's string.

void WinceSetOemInfo(LPCWSTR text) {
    gDeviceFacts.oemSet = text != nullptr;
    gDeviceFacts.oem = text ? std::u16string(text) : std::u16string();
}

void WinceSetOsVersion(DWORD major, DWORD minor, DWORD build) {
    // Marks the version as known, or LoadVersion would later put the environment's numbers over
    // these.
    gDeviceFacts.versionSet = true;
    gDeviceFacts.major = major;
    gDeviceFacts.minor = minor;
    gDeviceFacts.build = build;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // The size must match exactly, so the caller has to fill it in before the call.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LoadVersion();
    info->dwMajorVersion = gDeviceFacts.major;
    info->dwMinorVersion = gDeviceFacts.minor;
    info->dwBuildNumber = gDeviceFacts.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

// The return value says whether the action is one of these two, and *result whether it succeeded.
// For other actions *result is left untouched, so the caller can go on looking.
bool WinceShellInfoParameter(UINT action, UINT param, LPVOID data, BOOL* result) {
    const char16_t* text = nullptr;
    std::u16string value;
    if (action == SPI_GETOEMINFO) {
        value = OemText();
    } else if (action == SPI_GETPLATFORMTYPE) {
        value = u"PocketPC";
    } else {
        return false;
    }
    text = value.c_str();
    // Counted in bytes with the terminator, and compared with param in bytes: "PocketPC" needs 9 *
    // 2 = 18.
    size_t bytes = (value.size() + 1) * sizeof(WCHAR);
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        *result = FALSE;
    } else if (param < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        *result = FALSE;
    } else {
        memcpy(data, text, bytes);
        *result = TRUE;
    }
    return true;
}
