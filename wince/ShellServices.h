// The handheld shell's services beyond its dialogs: opening a document or an
// address (ShellExecuteExW), composing a message, the soft input panel, full
// screen, the tap-and-hold gesture, the special folders, the memory status,
// the locale, the device's version and maker string, file icons and the
// input-method context.
#pragma once

#include "wince/Registry.h"
#include "wince/WinTypes.h"

#include <string>

// --- Opening documents, programs and addresses.

struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
typedef SHELLEXECUTEINFO* LPSHELLEXECUTEINFO;
typedef SHELLEXECUTEINFO SHELLEXECUTEINFOW;
#define SEE_MASK_CLASSNAME 0x00000001
#define SEE_MASK_CLASSKEY 0x00000003
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
// hInstApp: above 32 on success, else one of these.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
#define SE_ERR_SUCCESS 33

// What a document, a link or an archive entry names is outside data, so this
// call acts only in the safe forms: a document opens through its registered
// association in the device's class registry (the open command's "%1" becomes
// the path as one argument); a program starts only from the running program's
// own folder, where the suite's programs live; an http or https address is
// handed to the browser's queue, a file in "\Windows\Outbox"; everything else
// is refused (ERROR_NO_ASSOCIATION, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND).
// No shell ever sees a name. With SEE_MASK_NOCLOSEPROCESS a started program's
// handle is left in hProcess (null for an address).
BOOL ShellExecuteExW(LPSHELLEXECUTEINFO info);
#define ShellExecuteEx ShellExecuteExW

// --- Composing messages. The compose form is the outbox: one text file per
// message in "\Windows\Outbox".

struct MAILCOMPOSEFIELDS {
    DWORD cbSize;
    DWORD dwFlags;
    LPCWSTR pszTo;
    LPCWSTR pszCc;
    LPCWSTR pszBcc;
    LPCWSTR pszSubject;
    LPCWSTR pszBody;
    LPCWSTR pszAttachments; // cAttachments names, each ended by a zero
    DWORD cAttachments;
    LPCWSTR pszAccount;
    LPCWSTR pszMsgClass;
};
// S_OK once the message lies in the outbox; E_INVALIDARG for a bad record,
// E_FAIL (with the last error) when the file cannot be written.
HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields);

// --- The soft input panel.

struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop; // the screen the panel and the menu bar leave free
    RECT rcSipRect;        // where the panel lies (also while it is down)
    DWORD dwImDataSize;
    LPVOID pvImData;
};
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
#define SPI_SETSIPINFO 224
#define SPI_GETSIPINFO 225
#define SPI_SETCURRENTIM 226
#define SPI_GETCURRENTIM 227
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
// SPI_GETSIPINFO fills the record; SPI_SETSIPINFO shows or hides the panel
// (SIPF_ON) and, on a change, sends WM_SETTINGCHANGE (SPI_SETSIPINFO) to the
// program's top-level windows.
BOOL SHSipInfo(UINT action, UINT param, LPVOID info, UINT winIni);
BOOL SipShowIM(DWORD flags);

// --- Full screen and start-up.

#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020
// Hides or shows the task bar, the input panel's button and the start icon.
BOOL SHFullScreen(HWND hwnd, DWORD state);
// The shell's extra controls need no set-up here.
BOOL SHInitExtraControls();
// The shell's start-up call every program makes once; nothing to do here.
BOOL WinceShellStartup();

// --- The tap-and-hold gesture.

struct SHRGINFO {
    DWORD cbSize;
    HWND hwndClient;
    POINT ptDown;
    DWORD dwFlags;
};
typedef SHRGINFO* PSHRGINFO;
#define SHRG_RETURNCMD 0x00000001
#define SHRG_NOTIFYPARENT 0x00000002
#define SHRG_LONGDELAY 0x00000008
#define SHRG_NOANIMATION 0x00000010
#define GN_CONTEXTMENU 1000
// Called on a pen-down: watches the pen; GN_CONTEXTMENU when it stays down
// and still (a few pixels) for the hold time, 0 when it is lifted or moves
// first (that pen message stays in the queue for the window).
DWORD SHRecognizeGesture(PSHRGINFO info);

// --- Folders.

#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTUP 0x0007
#define CSIDL_APPDATA 0x001A
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
// "\My Documents", "\Application Data", "\Program Files", "\Windows";
// `create` makes a missing folder.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);
#define SHGetSpecialFolderPathW SHGetSpecialFolderPath
// The documents folder of a volume: "\My Documents" for the root "\", the
// card's own root for a storage card. `path` holds MAX_PATH units.
BOOL SHGetDocumentsFolder(LPCWSTR volume, LPWSTR path);

// --- Memory.

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;
// The host's memory (MemTotal and MemAvailable), or what a test set.
void GlobalMemoryStatus(LPMEMORYSTATUS status);
// Closes no program: answers whether `bytes` of memory are free now.
BOOL SHCloseApps(DWORD bytes);
// Tests: the memory GlobalMemoryStatus reports (both 0: the host's again).
void WinceSetMemoryStatus(SIZE_T totalPhys, SIZE_T availPhys);

// --- Locale. The setting is TESSARY_LOCALE ("en-US" by default; also en-GB,
// de-DE, fr-FR, it-IT, es-ES, nl-NL, ja-JP, zh-CN, zh-TW).

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_IDATE 0x00000021
#define LOCALE_ILDATE 0x00000022
// The value with its terminator; with size 0 the units it needs.
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS for a kind it does not know.
int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size);
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
#define GetLocaleInfo GetLocaleInfoW

// --- The device's version and its maker's string (SystemParametersInfoW with
// SPI_GETOEMINFO: param is the buffer's size in bytes).

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
typedef OSVERSIONINFOW OSVERSIONINFO;
#define VER_PLATFORM_WIN32_CE 3
// ERROR_INVALID_PARAMETER unless dwOSVersionInfoSize is the record's size.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
#define GetVersionEx GetVersionExW
// Tests: the maker's string (TESSARY_OEM_INFO, else "Tessary Handheld") and the
// version (TESSARY_OS_VERSION "major.minor", else 5.2 build 1236).
void WinceSetOemInfo(LPCWSTR text);
void WinceSetOsVersion(DWORD major, DWORD minor, DWORD build);
// The answer of SystemParametersInfoW for the shell's own actions (the input
// panel, the maker's string); false when the action is not one of them.
bool WinceShellSystemParameter(UINT action, UINT param, LPVOID data, BOOL* result);

// --- File icons.

struct SHFILEINFO {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};
#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_PIDL 0x000000008
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_SYSICONINDEX 0x000004000
// SHGFI_ICON gives a new icon (DestroyIcon frees it): the icon the document's
// type names in its DefaultIcon ("module,id") when that module has it, else
// the host's own folder or document icon; SHGFI_USEFILEATTRIBUTES takes the
// given attributes instead of looking at the file; SHGFI_ATTRIBUTES fills
// dwAttributes (SFGAO_FOLDER, SFGAO_READONLY ...). Zero on failure.
DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD fileAttributes, SHFILEINFO* info, UINT infoSize, UINT flags);
#define SHGetFileInfoW SHGetFileInfo
#define SFGAO_CANCOPY 0x00000001
#define SFGAO_CANMOVE 0x00000002
#define SFGAO_CANRENAME 0x00000010
#define SFGAO_CANDELETE 0x00000020
#define SFGAO_READONLY 0x00040000
#define SFGAO_FOLDER 0x20000000
#define SFGAO_FILESYSTEM 0x40000000

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;  // 1 bit per pixel; 1 where the screen shows through
    HBITMAP hbmColor; // 32-bit; new bitmaps the caller deletes
};
typedef ICONINFO* PICONINFO;
BOOL GetIconInfo(HICON icon, PICONINFO info);
// Draws an icon (its mask and colours) at x, y of a DC.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// --- Input methods: the host has one input-method context, shared by the
// program's windows. Its composition string is what the input script's
// `compose` actions typed; `endcompose` moves it to the result string.

typedef HANDLE HIMC;
#define GCS_COMPSTR 0x0008
#define GCS_RESULTSTR 0x0800
#define IMM_ERROR (-1)
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
// The string's length in bytes when bufferLength is 0; else the bytes copied
// (at most bufferLength, no terminator). IMM_ERROR without a context.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferLength);

// --- The script's card actions: takes the "\Host" card out or puts it back
// and tells every program's top-level windows (WM_DEVICECHANGE).
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
bool WinceScriptCard(bool in, std::string* error);
