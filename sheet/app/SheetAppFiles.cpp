// Tallion's workbook files: which file is open and how it is held, the registry values that let a
// later start resume a workbook or avoid a file that ended the program, opening, new workbooks,
// saving in place and under a new name through the safe save sequence, closing with the question
// about changes, and a removed storage card.
#include <cstring>
#include <string>

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellQuestionDialog.h"
#include "appshell/AppShellSaveAsDialog.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/DFormatNoticeDialog.h"
#include "foundation/io/LeftTemporaries.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/SheetAppHost.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/DocumentSaveFile.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/SheetController.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/Files.h"
#include "wince/Handles.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/Shell.h"
#include "wince/Resource.h"
#include "wince/WinError.h"
#include "wince/Windows.h"

namespace {

DWORD SheetFilesWriteDword(const WCHAR* name, DWORD value) {
    HKEY key = nullptr;
    LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (e != ERROR_SUCCESS) return DWORD(e);
    e = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return DWORD(e);
}

DWORD SheetFilesReadDword(const WCHAR* name, DWORD* value) {
    HKEY key = nullptr;
    LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, 0, &key);
    if (e != ERROR_SUCCESS) return DWORD(e);
    DWORD v = 0, size = sizeof v, type = 0;
    e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    if (e == ERROR_SUCCESS && type == REG_DWORD) *value = v;
    return DWORD(e);
}

bool SheetFilesSamePath(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = WCHAR(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = WCHAR(y - u'A' + u'a');
        if (x == u'/') x = u'\\';
        if (y == u'/') y = u'\\';
        if (x != y) return false;
        if (!x) return true;
    }
}

void SheetFilesCloseHandleVariable(SheetAppState* app) {
    if (!app->workbookHandle) return;
    if (*app->workbookHandle != INVALID_HANDLE_VALUE) CloseHandle(*app->workbookHandle);
    EngineFree(app->workbookHandle);
    app->workbookHandle = nullptr;
}

// The new-workbook file name of a format (2: Open XML) in the data folder.
void SheetFilesNewWorkbookPath(SheetAppState* app, bool openXml, WCHAR* path) {
    WCHAR name[64] = {};
    if (LoadStringW(app->language, openXml ? kSheetAppStrNewXlsx : kSheetAppStrNewXls, name, 64) <= 0)
        WcsCpy(name, openXml ? u"Book1.xlsx" : u"Book1.xls");
    WcsCpy(path, app->dataFolder);
    path[app->dataFolderLength] = 0;
    const uint32_t n = WStrLen(path);
    path[n] = u'\\';
    WcsCpy(path + n + 1, name);
}

EditSession* SheetFilesSession(SheetAppState* app) {
    return app->controller ? SheetControllerGetEditSession(app->controller) : nullptr;
}

bool SheetFilesIsReadOnlyFile(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
}

void SheetFilesShowFailure(SheetAppState* app, QelError e) {
    if (app->errorDisplay) app->errorDisplay->Show(e);
}

// The part of a path after its last separator.
const WCHAR* SheetFilesNameOf(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == u'\\' || *p == u'/') name = p + 1;
    return name;
}

// A message of the language file with its numbers and names put in, under Tallion's caption, the
// cursor put aside while it stands: the button chosen, or 0 when the text is not in the language file.
template <typename... Args>
int SheetFilesMessage(SheetAppState* app, UINT textId, UINT style, Args... args) {
    WCHAR format[512] = {}, text[768] = {}, title[64] = {};
    if (LoadStringW(app->language, textId, format, 512) <= 0) return 0;
    wsprintfW(text, format, args...);
    if (LoadStringW(app->language, 672, title, 64) <= 0) WcsCpy(title, kSheetAppCaption);
    HCURSOR cursor = SetCursor(nullptr);
    const int answer = MessageBoxW(app->window, text, title, style);
    SetCursor(cursor);
    return answer;
}

// What a workbook holds beyond the grid is named once at open: the workbook is read-only for it.
void SheetFilesShowOffGridNotice(SheetAppState* app, Document* document) {
    uint32_t cells = 0, other = 0;
    const WCHAR* sheet = nullptr;
    if (!document || DocumentGetOffGridParts(document, &cells, &other, &sheet) == 0) return;
    (void)SheetFilesMessage(app, 45448, MB_ICONEXCLAMATION, cells, other, sheet ? sheet : u"");
}

// "FileToOpen" as the open reads it: a quoted path loses its quotes.
void SheetFilesPendingPath(WCHAR* path) {
    if (AppShellGetFileToOpen(kAppShellTallionKey, path, 260) != 0) path[0] = 0;
    path[259] = 0;
    if (path[0] == u'"') {
        uint32_t k = 0;
        for (const WCHAR* p = path + 1; *p && *p != u'"'; ++p) path[k++] = *p;
        path[k] = 0;
    }
}

} // namespace

QelError SheetAppConfirmOffGridFormats(SheetAppState* app, bool* declined) {
    *declined = false;
    Document* document = SheetControllerGetDocument(app->controller);
    const uint32_t formats = document ? DocumentGetOffGridFormats(document) : 0;
    if (formats == 0) return kQelOk;
    const int answer = SheetFilesMessage(app, 45457, MB_OKCANCEL | MB_ICONQUESTION, formats);
    if (answer == 0) return generalErrUnknownError;
    *declined = answer != IDOK;
    return kQelOk;
}

UINT SheetAppOpenFailureText(const WCHAR* path, QelError error) {
    if (error == kQelOk || !path || !path[0]) return 0;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        const bool missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                             error == ERROR_PATH_NOT_FOUND || error == vfileErrFileNotFound;
        return missing ? 45440u : 0u;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 45441;
    // Errors whose own message says more than the file's kind could.
    const SheetErrorRow* row = CWM5ErrorDisplay::Find(error, 0);
    const bool vague = !row || error == generalErrUnknownError || error == oleErrCorruptFile ||
                       error == generalErrItemNotFound;
    switch (error) {
    case sheetErrNewerOfficeFormat:
    case sheetErrEncryptedPackage:
    case sheetErrPasswordCancelled:
    case 5:
    case generalErrMemoryError:
    case vfileErrOutOfStorageSpace:
    case vfileErrCantCreateFile:
    case wpdmErrNoStorageForRestore:
    case docCtrlErrLowStorage:
    case 112:
        return 0;
    default:
        break;
    }
    if (!vague) return 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[8] = {};
    DWORD got = 0;
    const DWORD size = GetFileSize(file, nullptr);
    const BOOL read = ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    if (size == 0) return 45442;
    if (!read) return 0;
    static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const bool compound = got == 8 && memcmp(head, kCompound, 8) == 0;
    const bool package = got >= 4 && head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
    // A workbook stream of its own, outside a compound file, begins with a BOF record (BIFF2 to BIFF4).
    const bool oldBiff = got >= 2 && head[0] == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04);
    if (compound || package) return 45445;
    return oldBiff ? 45444u : 45443u;
}

void SheetAppShowWorkbookName(SheetAppState* app) {
    if (!app->window) return;
    SHSetNavBarText(app->window, app->workbookPath[0] ? SheetFilesNameOf(app->workbookPath) : kSheetAppCaption);
}

DWORD SheetAppGetStringValue(const WCHAR* name, WCHAR* buffer, DWORD capacity) {
    buffer[0] = 0;
    HKEY key = nullptr;
    LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, 0, &key);
    if (e != ERROR_SUCCESS) return DWORD(e);
    DWORD size = capacity * sizeof(WCHAR), type = 0;
    e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS || type != REG_SZ) {
        buffer[0] = 0;
        return e != ERROR_SUCCESS ? DWORD(e) : DWORD(ERROR_INVALID_DATA);
    }
    buffer[capacity - 1] = 0;
    return 0;
}

DWORD SheetAppSetStringValue(const WCHAR* name, const WCHAR* value) {
    HKEY key = nullptr;
    LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (e != ERROR_SUCCESS) return DWORD(e);
    e = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       DWORD((WStrLen(value) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return DWORD(e);
}

DWORD SheetAppGetOpenFileCompleted(DWORD* value) { return SheetFilesReadDword(u"OpenFileCompleted", value); }
DWORD SheetAppSetOpenFileCompleted(DWORD value) { return SheetFilesWriteDword(u"OpenFileCompleted", value); }
DWORD SheetAppGetCrashFlag(DWORD* value) { return SheetFilesReadDword(u"ErrorOrCrashOccurred", value); }
DWORD SheetAppSetCrashFlag(DWORD value) { return SheetFilesWriteDword(u"ErrorOrCrashOccurred", value); }

bool SheetAppFileStamp(const WCHAR* path, WCHAR* stamp, uint32_t capacity) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    // Size and modification time in hexadecimal: a file replaced since gets another stamp.
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t time = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    static const char kHex[] = "0123456789abcdef";
    WCHAR text[40] = {};
    int n = 0;
    for (int shift = 60; shift >= 0; shift -= 4) text[n++] = WCHAR(kHex[(size >> shift) & 0xF]);
    text[n++] = u'-';
    for (int shift = 60; shift >= 0; shift -= 4) text[n++] = WCHAR(kHex[(time >> shift) & 0xF]);
    text[n] = 0;
    if (uint32_t(n) + 1 > capacity) return false;
    WcsCpy(stamp, text);
    return true;
}

QelError SheetAppOpenDocumentFile(void* user, const WCHAR* path, Document** out, const EngineLocale*) {
    auto* app = static_cast<SheetAppState*>(user);
    if (!app || !path) return generalErrInvalidParameter;
    if (app->formulaBar) app->formulaBar->SetEditable(true);
    if (app->verticalBar) app->verticalBar->Show();
    if (app->horizontalBar) app->horizontalBar->Show();
    SheetFilesCloseHandleVariable(app);
    app->workbookPath[0] = 0;
    (void)SheetAppSetStringValue(u"OpenFilePath", u"");
    app->workbookHandle = static_cast<HANDLE*>(EngineAlloc(sizeof(HANDLE)));
    if (!app->workbookHandle) return generalErrMemoryError;
    // Shared for writing too: a saved document goes on reading the file its save wrote.
    *app->workbookHandle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*app->workbookHandle == INVALID_HANDLE_VALUE) {
        const QelError e = QelError(GetLastError());
        EngineFree(app->workbookHandle);
        app->workbookHandle = nullptr;
        return e ? e : vfileErrFileNotFound;
    }
    const uint32_t n = WStrLen(path) < 259 ? WStrLen(path) : 259;
    memcpy(app->workbookPath, path, n * sizeof(WCHAR));
    app->workbookPath[n] = 0;
    (void)SheetAppSetStringValue(u"OpenFilePath", app->workbookPath);
    // Saves a killed run cut short left their new files beside the workbook.
    (void)RemoveLeftTemporariesBeside(app->workbookPath, u"tsy");
    EngineHost host{};
    host.sourceFile = SheetAppFileAccess(app->workbookHandle, false);
    host.swapFile = SheetAppFileAccess(&app->swapFile, true);
    host.allocator = MemPoolMakeAllocator(app->pool, SheetAppFreeMemory);
    return SheetControllerLoadDocument(app->controller, &host, out, 0, 1);
}

QelError SheetAppOpenPendingFile(SheetAppState* app) {
    WCHAR path[260] = {};
    SheetFilesPendingPath(path);
    if (!path[0]) return kQelOk;
    if (SheetControllerGetDocument(app->controller) && SheetFilesSamePath(app->workbookPath, path)) return kQelOk;
    if (SheetControllerGetDocument(app->controller) && !SheetAppCloseWorkbook(app, false)) return kQelOk;
    (void)AppShellEnsureFreeMemory(6);
    (void)SheetAppSetOpenFileCompleted(1);
    (void)SheetAppSetCrashFlag(1);
    WCHAR stamp[40] = {};
    const bool stamped = SheetAppFileStamp(path, stamp, 40);
    const QelError e = SheetControllerOpenFile(app->controller, path, stamped ? stamp : nullptr);
    if (e == kQelOk) {
        (void)SheetAppSetCrashFlag(0);
        (void)SheetAppSetOpenFileCompleted(2);
        SheetAppRefreshToolbar(app);
        if (app->table) (void)app->table->RefreshLayout();
        SetWindowTextW(app->window, kSheetAppCaption);
        SheetAppShowWorkbookName(app);
        SheetAppInvalidateTable(app, true);
        // A workbook opened with its stored results builds its calculation chain in the first idle
        // time after the first screen (one whose formulas were computed at open, the chain's index);
        // the notice of cells it cannot calculate waits for that build.
        Document* document = SheetControllerGetDocument(app->controller);
        SheetFilesShowOffGridNotice(app, document);
        if (document && (CalcChainIsDeferred(document) || !CalcChainHasIndex(document)))
            SetTimer(app->window, kSheetAppSettleTimer, 250, nullptr);
        else
            (void)SheetAppShowSharedFormulaNotice(app->controller, app->language, app->window);
        return kQelOk;
    }
    if (e == sheetErrPasswordCancelled || e == sheetErrEncryptedPackage) {
        (void)SheetAppSetCrashFlag(0);
        (void)SheetAppSetOpenFileCompleted(2);
    }
    return e;
}

void SheetAppReportOpenFailure(SheetAppState* app, QelError e) {
    int button = 0;
    WCHAR path[260] = {};
    SheetFilesPendingPath(path);
    const UINT words = SheetAppOpenFailureText(path, e);
    WCHAR format[256] = {}, title[64] = {};
    if (words && LoadStringW(app->language, words, format, 256) > 0) {
        // The text's one %s takes the file's name.
        std::u16string text(format);
        const size_t at = text.find(u"%s");
        if (at != std::u16string::npos) text.replace(at, 2, SheetFilesNameOf(path));
        if (LoadStringW(app->language, 168, title, 64) <= 0) WcsCpy(title, kSheetAppCaption);
        HCURSOR cursor = SetCursor(nullptr);
        MessageBoxW(app->window, text.c_str(), title, MB_ICONERROR);
        SetCursor(cursor);
    } else switch (e) {
    case sheetErrNewerOfficeFormat: (void)AppShellShowOfficeFormatNotice(app->language, app->window); break;
    case sheetErrEncryptedPackage: (void)AppShellShowEncryptedPackageNotice(app->language, app->window); break;
    case 5: (void)AppShellMessageBox(app->language, app->window, 364, 646, MB_ICONSTOP, &button); break;
    case generalErrMemoryError: (void)AppShellMessageBox(app->language, app->window, 43, 44, MB_ICONEXCLAMATION, &button); break;
    case vfileErrOutOfStorageSpace:
    case vfileErrCantCreateFile:
    case wpdmErrNoStorageForRestore:
    case docCtrlErrLowStorage:
    case 112: (void)AppShellMessageBox(app->language, app->window, 45, 46, MB_ICONSTOP, &button); break;
    case generalErrItemNotFound:
        // In a file, what was looked for and not found is a damaged part.
        (void)AppShellMessageBox(app->language, app->window, 168, 1060, MB_ICONSTOP, &button);
        break;
    case sheetErrPasswordCancelled: break; // the user cancelled: nothing to say
    default:
        // A code the table lacks still gets words: those of its kind of failure.
        if (app->errorDisplay) app->errorDisplay->Show(e);
        break;
    }
    (void)SheetAppCloseWorkbook(app, true);
    const bool quiet = e == sheetErrPasswordCancelled || e == sheetErrEncryptedPackage;
    if (quiet && app->openedByOpen) {
        (void)SheetAppSetStringValue(u"FileToOpen", u"");
        (void)SheetAppSetStringValue(u"OpenFilePath", u"");
        (void)SheetAppSetOpenFileCompleted(0);
        (void)SheetAppNewWorkbook(app);
    } else {
        DestroyWindow(app->window);
    }
    app->openedByOpen = false;
}

QelError SheetAppNewWorkbook(SheetAppState* app) {
    if (SheetControllerGetDocument(app->controller) && !SheetAppCloseWorkbook(app, false)) return kQelOk;
    DWORD format = 0;
    (void)AppShellGetNewFileFormat(&format);
    bool openXml = format == 2;
    WCHAR path[260] = {};
    QelError e = generalErrUnknownError;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SheetFilesNewWorkbookPath(app, openXml, path);
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path);
        if (app->journalFile != INVALID_HANDLE_VALUE) (void)SheetAppFileTruncate(&app->journalFile, 0);
        HANDLE file =
            CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return QelError(GetLastError());
        EngineHost host{};
        host.swapFile = SheetAppFileAccess(&app->swapFile, true);
        host.allocator = SheetAppPoolHostAllocator();
        host.allocator.freeMemory = SheetAppFreeMemory;
        Document* document = nullptr;
        e = DocumentOpen(&host, &document, 1, &app->locale, openXml ? 1 : 0, nullptr);
        if (e == kQelOk) {
            const BiffStream stream = DocumentFileStream(file);
            e = DocumentSave(document, &stream, 1);
        }
        DocumentClose(document);
        CloseHandle(file);
        if (e == kQelOk) break;
        DeleteFileW(path);
        // An Open XML workbook the engine cannot write yet becomes a 97-2003 one.
        if (!openXml) return e;
        openXml = false;
    }
    if (e != kQelOk) return e;
    (void)AppShellSetFileToOpen(kAppShellTallionKey, path);
    (void)SheetAppSetCrashFlag(0);
    PostMessageW(app->window, kSheetAppOpenMessage, 0, 0);
    return kQelOk;
}

bool SheetAppIsUntitledWorkbook(SheetAppState* app) {
    if (!app->workbookPath[0] || !app->dataFolder) return false;
    WCHAR path[260] = {};
    SheetFilesNewWorkbookPath(app, false, path);
    if (SheetFilesSamePath(path, app->workbookPath)) return true;
    SheetFilesNewWorkbookPath(app, true, path);
    return SheetFilesSamePath(path, app->workbookPath);
}

QelError SheetAppSaveFailureCode(QelError e) {
    switch (e) {
    case generalErrItemNotFound:
    case generalErrUnknownError:
        return sheetErrSaveDamagedPart;
    case generalErrNotImplemented:
        return sheetErrSaveUnsupported;
    default:
        return e;
    }
}

QelError SheetAppSaveWorkbook(SheetAppState* app, const WCHAR* path) {
    Document* document = SheetControllerGetDocument(app->controller);
    if (!document) return sheetErrNoDocument;
    const WCHAR* target = path ? path : app->workbookPath;
    WCHAR targetCopy[260] = {};
    const uint32_t n = WStrLen(target) < 259 ? WStrLen(target) : 259;
    memcpy(targetCopy, target, n * sizeof(WCHAR));
    const DWORD attributes = GetFileAttributesW(targetCopy);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)))
        SetFileAttributesW(targetCopy, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    HANDLE* variable = static_cast<HANDLE*>(EngineAlloc(sizeof(HANDLE)));
    if (!variable) return generalErrMemoryError;
    *variable = INVALID_HANDLE_VALUE;
    HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Written beside the target and renamed over it: a failure anywhere leaves the file as it was.
    // The document reads the new file through this variable from now on.
    const QelError e = SheetAppSaveFailureCode(DocumentSaveToPath(document, targetCopy, variable));
    if (*variable != INVALID_HANDLE_VALUE) {
        SheetFilesCloseHandleVariable(app);
        app->workbookHandle = variable;
    } else {
        EngineFree(variable);
    }
    if (e == kQelOk) {
        WcsCpy(app->workbookPath, targetCopy);
        (void)SheetAppSetStringValue(u"OpenFilePath", app->workbookPath);
        SheetAppShowWorkbookName(app);
        (void)RemoveLeftTemporariesBeside(app->workbookPath, u"tsy");
        WCHAR stamp[40] = {};
        const bool stamped = SheetAppFileStamp(app->workbookPath, stamp, 40);
        (void)EditSessionBeginJournal(SheetFilesSession(app), app->workbookPath, stamped ? stamp : nullptr);
    }
    SetCursor(cursor);
    return e;
}

QelError SheetAppSaveToNewPath(SheetAppState* app, bool* cancelled) {
    if (cancelled) *cancelled = false;
    Document* document = SheetControllerGetDocument(app->controller);
    if (!document) return sheetErrNoDocument;
    WCHAR path[kAppShellSavePathChars] = {};
    const WCHAR* last = app->workbookPath;
    for (const WCHAR* p = app->workbookPath; *p; ++p)
        if (*p == u'\\' || *p == u'/') last = p + 1;
    WcsCpy(path, last);
    const bool xls = DocumentAsXls(document) != nullptr;
    WCHAR* dot = nullptr;
    for (WCHAR* p = path; *p; ++p)
        if (*p == u'.') dot = p;
    const bool macro = dot && SheetFilesSamePath(dot, u".xlsm");
    if (dot) *dot = 0;
    const uint32_t at = WStrLen(path);
    WcsCpy(path + at, xls ? u".xls" : macro ? u".xlsm" : u".xlsx");
    if (AppShellRunSaveAsDialog(app->language, app->window, path, nullptr, nullptr, 0, 0, false)) {
        if (cancelled) *cancelled = true;
        return kQelOk;
    }
    if (!SheetAppTypedExtension(path, xls, app->language, app->window)) {
        if (cancelled) *cancelled = true;
        return kQelOk;
    }
    if (DocumentGetOffGridParts(document, nullptr, nullptr, nullptr) > 0) {
        // The copy loses what the sheet cannot show; the file that holds it is never its target.
        int button = 0;
        if (SheetFilesSamePath(path, app->workbookPath)) {
            (void)AppShellMessageBox(app->language, app->window, 672, 45449, MB_ICONEXCLAMATION, &button);
            if (cancelled) *cancelled = true;
            return kQelOk;
        }
        WCHAR format[256] = {}, title[64] = {};
        if (LoadStringW(app->language, 45450, format, 256) <= 0) return generalErrUnknownError;
        if (LoadStringW(app->language, 672, title, 64) <= 0) WcsCpy(title, kSheetAppCaption);
        std::u16string text(format);
        const size_t at = text.find(u"%s");
        if (at != std::u16string::npos) text.replace(at, 2, SheetFilesNameOf(path));
        if (MessageBoxW(app->window, text.c_str(), title, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
            if (cancelled) *cancelled = true;
            return kQelOk;
        }
    } else {
        bool declined = false;
        if (const QelError e = SheetAppConfirmOffGridFormats(app, &declined); e != kQelOk) return e;
        if (declined) {
            if (cancelled) *cancelled = true;
            return kQelOk;
        }
    }
    return SheetAppSaveWorkbook(app, path);
}

bool SheetAppTypedExtension(WCHAR* path, bool xls, HMODULE language, HWND window) {
    // The dialog adds the workbook's own extension to a name that does not end with it: a name typed
    // with a workbook extension of its own ends up with two.
    const uint32_t n = WStrLen(path);
    auto endsWith = [](const WCHAR* text, uint32_t length, const char* suffix) {
        uint32_t k = 0;
        while (suffix[k]) ++k;
        if (length < k) return false;
        for (uint32_t i = 0; i < k; ++i) {
            WCHAR c = text[length - k + i];
            if (c >= u'A' && c <= u'Z') c = WCHAR(c - u'A' + u'a');
            if (c != WCHAR(suffix[i])) return false;
        }
        return true;
    };
    uint32_t added = 0;
    for (const char* own : {".xlsx", ".xlsm", ".xls"})
        if (!added && endsWith(path, n, own)) added = uint32_t(strlen(own));
    if (!added) return true;
    const uint32_t stem = n - added;
    uint32_t typed = 0;
    bool typedXls = false;
    for (const char* other : {".xlsx", ".xlsm", ".xls"})
        if (!typed && endsWith(path, stem, other)) {
            typed = uint32_t(strlen(other));
            typedXls = strcmp(other, ".xls") == 0;
        }
    if (!typed) return true;
    if (typedXls == xls) {
        // The typed extension names the workbook's own format: it is the name.
        path[stem] = 0;
        return true;
    }
    // The engine writes a workbook in the format it was read from; saving it under the other
    // format's extension would give a file that lies about its kind. Offer the right name instead.
    WCHAR fixed[kAppShellSavePathChars] = {};
    memcpy(fixed, path, (stem - typed) * sizeof(WCHAR));
    WcsCpy(fixed + stem - typed, xls ? u".xls" : u".xlsx");
    const WCHAR* name = SheetFilesNameOf(fixed);
    WCHAR format[256] = {}, title[64] = {};
    if (LoadStringW(language, 45447, format, 256) <= 0) return false;
    if (LoadStringW(language, 168, title, 64) <= 0) WcsCpy(title, kSheetAppCaption);
    std::u16string text(format);
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, name);
    if (MessageBoxW(window, text.c_str(), title, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return false;
    WcsCpy(path, fixed);
    return true;
}

QelError SheetAppSaveCommand(SheetAppState* app, bool* cancelled) {
    if (cancelled) *cancelled = false;
    Document* document = SheetControllerGetDocument(app->controller);
    if (!document) return sheetErrNoDocument;
    if (SheetAppIsUntitledWorkbook(app)) return SheetAppSaveToNewPath(app, cancelled);
    int button = 0;
    // Saving in place would drop what lies beyond the grid from the only file that holds it.
    if (DocumentGetOffGridParts(document, nullptr, nullptr, nullptr) > 0) {
        (void)AppShellMessageBox(app->language, app->window, 672, 45449, MB_ICONEXCLAMATION, &button);
        if (cancelled) *cancelled = true;
        return kQelOk;
    }
    const bool protectedBook = DocumentIsWriteProtected(document) != 0;
    if (SheetFilesIsReadOnlyFile(app->workbookPath)) {
        if (protectedBook) {
            if (AppShellMessageBox(app->language, app->window, 129, 130, MB_OKCANCEL | MB_ICONEXCLAMATION, &button) !=
                    kQelOk ||
                button != IDOK) {
                if (cancelled) *cancelled = true;
                return kQelOk;
            }
        } else {
            (void)AppShellMessageBox(app->language, app->window, 351, 355, MB_ICONEXCLAMATION, &button);
        }
        return SheetAppSaveToNewPath(app, cancelled);
    }
    if (!protectedBook || app->keptProtected) {
        bool declined = false;
        if (const QelError e = SheetAppConfirmOffGridFormats(app, &declined); e != kQelOk) return e;
        if (declined) {
            if (cancelled) *cancelled = true;
            return kQelOk;
        }
        return SheetAppSaveWorkbook(app, nullptr);
    }
    if (AppShellMessageBox(app->language, app->window, 129, 130, MB_OKCANCEL | MB_ICONEXCLAMATION, &button) != kQelOk ||
        button != IDOK) {
        if (cancelled) *cancelled = true;
        return kQelOk;
    }
    app->keptProtected = true;
    bool stopped = false;
    const QelError e = SheetAppSaveToNewPath(app, &stopped);
    if (stopped) app->keptProtected = false;
    if (cancelled) *cancelled = stopped;
    return e;
}

int SheetAppCloseWorkbook(SheetAppState* app, bool noQuestions) {
    (void)SheetAppSetOpenFileCompleted(0);
    bool untitled = false;
    bool discard = false;
    if (SheetControllerGetDocument(app->controller)) {
        untitled = SheetAppIsUntitledWorkbook(app);
        EditSession* session = SheetFilesSession(app);
        if (!noQuestions && session && EditSessionCanUndo(session)) {
            WCHAR format[512] = {}, text[1024] = {};
            const WCHAR* name = app->workbookPath;
            for (const WCHAR* p = app->workbookPath; *p; ++p)
                if (*p == u'\\' || *p == u'/') name = p + 1;
            if (LoadStringW(app->language, 952, format, 512) > 0)
                wsprintfW(text, format, name, app->workbookPath);
            const UINT answer = AppShellRunQuestionDialog(app->language, app->window, text[0] ? text : nullptr);
            if (answer == kAppShellAnswerCancel) return 0;
            if (answer == kAppShellAnswerNo) {
                (void)EditSessionClearJournal(session);
                discard = true;
            } else if (answer == kAppShellAnswerYes) {
                bool cancelled = false;
                const QelError e = SheetAppSaveCommand(app, &cancelled);
                if (cancelled) return 0;
                if (e != kQelOk) {
                    SheetFilesShowFailure(app, e);
                    return 0;
                }
                untitled = SheetAppIsUntitledWorkbook(app);
                if (untitled) discard = false;
            }
        }
        SheetControllerCloseDocument(app->controller);
        // Nothing is left to replay once the workbook is closed.
        if (app->journalFile != INVALID_HANDLE_VALUE) (void)SheetAppFileTruncate(&app->journalFile, 0);
    }
    SheetFilesCloseHandleVariable(app);
    if (untitled && app->workbookPath[0]) {
        SetFileAttributesW(app->workbookPath, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(app->workbookPath);
    }
    (void)discard;
    app->workbookPath[0] = 0;
    (void)SheetAppSetStringValue(u"OpenFilePath", u"");
    if (app->window) SetWindowTextW(app->window, kSheetAppCaption);
    SheetAppShowWorkbookName(app);
    app->keptProtected = false;
    if (app->formulaBar) {
        app->formulaBar->SetInCellEditing(false);
        app->formulaBar->SetText(nullptr);
    }
    if (app->nameBox) app->nameBox->SetText(nullptr);
    return 1;
}

QelError SheetAppCheckOpenFile(SheetAppState* app) {
    if (!app->workbookPath[0]) return kQelOk;
    HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (GetFileAttributesW(app->workbookPath) != INVALID_FILE_ATTRIBUTES) {
        SetCursor(cursor);
        return kQelOk;
    }
    EditSession* session = SheetFilesSession(app);
    if (!session || !EditSessionCanUndo(session)) {
        (void)SheetAppCloseWorkbook(app, true);
        SetCursor(cursor);
        DestroyWindow(app->window);
        return kQelOk;
    }
    for (;;) {
        int button = 0;
        if (AppShellMessageBox(app->language, app->window, 154, 153, kAppShellQuestionStyle, &button) != kQelOk ||
            button != IDOK) {
            (void)SheetAppCloseWorkbook(app, true);
            SetCursor(cursor);
            return SheetAppNewWorkbook(app);
        }
        if (GetFileAttributesW(app->workbookPath) == INVALID_FILE_ATTRIBUTES) continue;
        if (app->workbookHandle && *app->workbookHandle != INVALID_HANDLE_VALUE) CloseHandle(*app->workbookHandle);
        if (!app->workbookHandle) app->workbookHandle = static_cast<HANDLE*>(EngineAlloc(sizeof(HANDLE)));
        if (!app->workbookHandle) {
            SetCursor(cursor);
            return generalErrMemoryError;
        }
        *app->workbookHandle = CreateFileW(app->workbookPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (*app->workbookHandle == INVALID_HANDLE_VALUE) {
            const QelError e = QelError(GetLastError());
            EngineFree(app->workbookHandle);
            app->workbookHandle = nullptr;
            SetCursor(cursor);
            return e;
        }
        SetCursor(cursor);
        SheetAppInvalidateTable(app, true);
        return kQelOk;
    }
}
