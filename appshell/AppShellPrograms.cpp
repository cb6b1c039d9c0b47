// Hand-over and starting other programs, over the host layer's processes,
// shell and dialogs.
#include "appshell/AppShellPrograms.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellRegistry.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "wince/Dialog.h"
#include "wince/FileDialog.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Window.h"
#include "wince/Process.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/Window.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Settles which copy of a program takes a document, and runs the other programs a document needs.
// At a second start AppShellPassToOtherCopy searches the top-level windows; a running copy gets
// the path through the registry followed by a sent message, and without one the installed copy is
// tried. Packing works through the registry too: the archive program leaves its result in the
// unique file path, which is cleared before and after each run. The open dialog, the class
// registration and the message loop filter stand apart from that path.
constexpr DWORD kProgramsPathChars = 260;

// Whether a program of that name can be started: the host file of a program
// is named without the ".exe" the device's paths carry.
bool ProgramsProgramExists(LPCWSTR path) {
    // A folder of that name answers false at once; the host lookup is tried only when the
    // attributes cannot be read.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    std::string host;
    return WinceFindProgram(path, &host);
}

bool ProgramsExists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

void ProgramsClearUniqueFilePath() { (void)AppShellSetUniqueFilePath(u""); }

} // namespace

void AppShellCommandLinePath(LPCWSTR commandLine, WCHAR* path) {
    if (!path) return;
    path[0] = 0;
    if (!commandLine) return;
    WCHAR found[kProgramsPathChars] = {0};
    // Only a quoted first argument counts: "\Docs\a.doc" -x yields \Docs\a.doc, while an unquoted
    // path or an empty pair of quotes yields nothing. A missing closing quote is accepted, and the
    // text is cut at 259 characters to leave room for the terminator.
    if (commandLine[0] == u'"' && commandLine[1] != u'"') {
        size_t n = 0;
        for (const WCHAR* p = commandLine + 1; *p && *p != u'"' && n < kProgramsPathChars - 1; ++p) found[n++] = *p;
        found[n] = 0;
    }
    // "\a" is too short with 2 characters, and a path starting with a drive letter is refused
    // because its first character is no slash.
    if (WcsLen(found) < 3 || (found[0] != u'\\' && found[0] != u'/')) return;
    WcsCpy(path, found);
}

DWORD AppShellGetCommandLineFile(LPCWSTR commandLine, WCHAR* path) {
    if (!commandLine || !path) return 0;
    WCHAR found[kProgramsPathChars] = {0};
    AppShellCommandLinePath(commandLine, found);
    if (!found[0]) return 0;
    WcsCpy(path, found);
    // A name that leads nowhere is no document: the caller starts empty.
    if (!ProgramsExists(path)) memset(path, 0, WcsLen(path) * sizeof(WCHAR));
    return 0;
}

bool AppShellReportMissingPath(LPCWSTR path) {
    if (!path || !path[0] || ProgramsExists(path)) return false;
    // The error must be read directly after the failed attribute query, before another call can
    // replace it.
    const DWORD why = GetLastError();
    // Other failures, such as denied access, do not prove the file is gone, so the path is not
    // reported as missing.
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return false;
    HMODULE language = AppShellLoadMuiLibrary();
    WCHAR* caption = nullptr;
    WCHAR* format = nullptr;
    // When either string cannot be loaded no box appears, yet the answer is still true: the path
    // is missing all the same.
    if (AppShellLoadString(language, 364, &caption) == kQelOk && AppShellLoadString(language, 45469, &format) == kQelOk) {
        // The file's own name says which one: the folders before it only take room.
        const WCHAR* name = path;
        for (const WCHAR* p = path; *p; ++p)
            if (*p == u'\\' || *p == u'/') name = p + 1;
        // The name is put in by plain replacement instead of a formatting call, so percent signs
        // in a file name stay ordinary text. Only the first %s is replaced.
        std::u16string text(format);
        const size_t at = text.find(u"%s");
        if (at != std::u16string::npos) text.replace(at, 2, name);
        MessageBoxW(nullptr, text.c_str(), caption, MB_ICONHAND);
    }
    free(caption);
    free(format);
    if (language) FreeLibrary(language);
    return true;
}

int AppShellStartInstalledCopy(LPCWSTR programKey, LPCWSTR ownPath) {
    WCHAR installed[kProgramsPathChars] = {0};
    {
        // The inner block closes the key before the other program is started.
        AppShellRegKey key(HKEY_CURRENT_USER, programKey, AppShellKeyAccess::Open);
        if (key.Status() != 0 || !key.Handle()) return 0;
        if (key.ReadString(u"InstallPath", installed, kProgramsPathChars) != 0) return 0;
    }
    if (!installed[0]) return 0;
    // Paths on the device do not depend on letter case: the running program
    // must never start itself again and again.
    if (ownPath && WcsICmp(installed, ownPath) == 0) return 0;
    if (!ProgramsProgramExists(installed)) return 0;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(installed, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) return 0;
    // Closing these handles does not end the new program; it only gives up this process's
    // references to it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 1;
}

QelError AppShellZipWithArchiveProgram(LPCWSTR path, LPWSTR archive, DWORD capacity) {
    // Emptied up front so that each failure return leaves an empty archive path.
    if (archive && capacity) archive[0] = 0;
    WCHAR program[kProgramsPathChars] = {0};
    {
        AppShellRegKey key(HKEY_CURRENT_USER, kAppShellBundrelKey, AppShellKeyAccess::Open);
        if (key.Status() != 0 || !key.Handle()) return generalErrItemNotFound;
        if (key.ReadString(u"InstallPath", program, kProgramsPathChars) != 0) program[0] = 0;
    }
    // The archive program takes the rest of its command line as a list of
    // files separated by ':', so such a path would pack other files.
    if (!path || !path[0] || WcsChr(path, u':')) return generalErrItemNotFound;
    // A path left by a run that never ended must not be taken for this one's.
    ProgramsClearUniqueFilePath();
    std::u16string parameters = std::u16string(u"-zipS ") + path;

    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    // The first flag asks for the process handle that the wait below needs; the second suppresses
    // the shell's own error boxes, so a failure shows only in the result.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = u"Open";
    info.lpFile = program;
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // The shell can succeed without giving a process handle. Nothing could be waited for then, so
    // that counts as not started.
    if (!program[0] || !ShellExecuteExW(&info) || !info.hProcess) {
        if (info.hProcess) CloseHandle(info.hProcess);
        ProgramsClearUniqueFilePath();
        return generalErrItemNotFound;
    }
    // This blocks the calling thread without a time limit, and it handles no posted messages until
    // the archive program ends.
    DWORD waited = WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    if (waited == WAIT_FAILED) {
        ProgramsClearUniqueFilePath();
        return kAppShellWaitFailed;
    }
    // The archive program's exit code says nothing: only the path it left counts.
    if (archive && capacity) {
        memset(archive, 0, capacity * sizeof(WCHAR));
        // Read only after the process has ended, since the path is left during its run. When no
        // path was left the function still returns kQelOk, so callers must check archive for an
        // empty string.
        if (AppShellGetUniqueFilePath(archive, capacity) != 0) archive[0] = 0;
    }
    ProgramsClearUniqueFilePath();
    return kQelOk;
}

BOOL AppShellOpenFileDialog(HMODULE module, HWND owner, LPCWSTR programKey, LPCWSTR filter, LPWSTR file,
                            DWORD capacity) {
    AppShellHideInputPanel();
    if (!ProgramsExists(u"\\windows\\fexplore.exe")) {
        if (!ProgramsProgramExists(u"\\windows\\IA_File_Manager.exe")) {
            (void)AppShellMessageBox(module, owner, 47, 656, kAppShellStopStyle, nullptr);
        } else {
            PROCESS_INFORMATION info{};
            if (CreateProcessW(u"\\windows\\IA_File_Manager.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info)) {
                CloseHandle(info.hThread);
                CloseHandle(info.hProcess);
            }
        }
        // Zero even when the file manager was started: no file was chosen here, and file is
        // untouched.
        return 0;
    }
    WCHAR* initial = new (std::nothrow) WCHAR[kProgramsPathChars];
    if (initial) {
        initial[0] = 0;
        // A folder that is unset, unreadable or since deleted is dropped; with a null initial
        // folder the dialog picks its own starting place. A failed allocation ends the same way.
        if (AppShellGetInitialDir(programKey, initial, kProgramsPathChars) != 0 || !initial[0] ||
            !ProgramsExists(initial)) {
            delete[] initial;
            initial = nullptr;
        }
    }
    WCHAR* title = nullptr;
    // A null title makes the dialog show its default caption.
    if (AppShellLoadString(module, 881, &title) != kQelOk) title = nullptr;

    OPENFILENAMEEX dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = capacity;
    dialog.lpstrInitialDir = initial;
    dialog.lpstrTitle = title;
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    dialog.dwSortOrder = OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING;
    dialog.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    BOOL chosen = GetOpenFileNameEx(&dialog);
    // Cancelling keeps the folder remembered so far.
    if (chosen) AppShellSetInitialDir(programKey, file);

    // The two buffers need different releases: initial came from new[], title is released with
    // free.
    delete[] initial;
    free(title);
    AppShellHideInputPanel();
    return chosen;
}

void AppShellSplitPath(LPCWSTR path, WCHAR** fileName, WCHAR** folder) {
    if (!path) return;
    const WCHAR* slash = WcsRChr(path, u'\\');
    if (!slash) return;
    // For \Docs\a.txt the last backslash is at index 5, so the folder takes 6 characters, \Docs\,
    // and the name 5, a.txt. The extra zeroed element in each buffer is the terminator. Without a
    // backslash the outs are not written at all, so callers should set them to null beforehand.
    size_t folderLength = static_cast<size_t>(slash - path) + 1;
    size_t nameLength = WcsLen(slash + 1);
    if (fileName) {
        *fileName = new (std::nothrow) WCHAR[nameLength + 1]();
        if (*fileName) memcpy(*fileName, slash + 1, nameLength * sizeof(WCHAR));
    }
    if (folder) {
        *folder = new (std::nothrow) WCHAR[folderLength + 1]();
        if (*folder) memcpy(*folder, path, folderLength * sizeof(WCHAR));
    }
}

void AppShellHandOverToRunningCopy(HWND running, LPCWSTR programKey, LPCWSTR commandLine, UINT openMessage) {
    // The low bit set in the handle asks the device to bring the window's owned windows forward
    // with it, so an open dialog of the running copy is not left behind.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(running) | 1));
    WCHAR path[260] = {};
    AppShellCommandLinePath(commandLine, path);
    if (!path[0] || AppShellReportMissingPath(path)) return;
    // The message carries no path, so the path must be stored before it is sent.
    AppShellSetFileToOpen(programKey, path);
    SendMessageW(running, openMessage, 0, 0);
}

BOOL CALLBACK AppShellFindRunningInstanceProc(HWND window, LPARAM record) {
    auto* running = reinterpret_cast<AppShellRunningInstance*>(record);
    if (!running || !running->exePath) return FALSE;
    // A program's dialogs and message boxes may carry the suite's name in
    // their captions too; a document handed to one of them would be lost.
    WCHAR text[64];
    if (GetClassNameW(window, text, 64) > 0 && WcsICmp(text, WC_DIALOGW) == 0) return TRUE;
    static constexpr WCHAR kSuiteName[] = u"Tessary";
    constexpr size_t kSuiteNameLength = sizeof kSuiteName / sizeof kSuiteName[0] - 1;
    // The length is 7, the array size less its terminator. "Tessary Notes" passes, while "Tess" is
    // too short and the enumeration moves on.
    if (GetWindowTextW(window, text, 64) < static_cast<int>(kSuiteNameLength) ||
        WcsNICmp(text, kSuiteName, kSuiteNameLength) != 0)
        return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (!processId) return TRUE;
    WCHAR exe[kProgramsPathChars] = {0};
    // The module of a process id is the program that process runs.
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(processId)), exe, kProgramsPathChars);
    // A result that fills the buffer may be a cut path and is not compared. TRUE goes on to the
    // next window; FALSE, below, stops at the first match.
    if (n == 0 || n >= kProgramsPathChars || WcsICmp(exe, running->exePath) != 0) return TRUE;
    running->window = window;
    return FALSE;
}

bool AppShellPassToOtherCopy(LPCWSTR programKey, LPWSTR commandLine, UINT openMessage) {
    WCHAR ownPath[260] = {};
    GetModuleFileNameW(nullptr, ownPath, 260);
    AppShellRunningInstance running{ownPath, nullptr};
    // Call this before the program creates its own main window: that window would match the
    // executable and caption tests as well, and the program would hand the document to itself.
    EnumWindows(AppShellFindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
    if (running.window) {
        AppShellHandOverToRunningCopy(running.window, programKey, commandLine, openMessage);
        return true;
    }
    return AppShellStartInstalledCopy(programKey, ownPath) != 0;
}

ATOM AppShellRegisterMainClass(HINSTANCE instance, LPCWSTR className, WNDPROC procedure, int iconId, HICON* icon) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    // An icon already held in *icon is reused; with a null icon pointer the class is registered
    // without one.
    if (icon && !*icon)
        *icon = LoadIconW(instance, MAKEINTRESOURCEW(iconId));
    wc.hIcon = icon ? *icon : nullptr;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = className;
    return ATOM(RegisterClassW(&wc) & 0xffff);
}

// For key-downs, if handling one ended at 1400, another stamped 1200 was queued meanwhile and is
// dropped, while one stamped 1500 passes. The value now must come from the same clock as the
// message's time.
bool AppShellLoopFilter::Drop(const MSG& m, DWORD now) {
    if (m.message == WM_KEYDOWN) {
        // Key-downs queued while the last one was handled carry earlier stamps: repeats of it.
        return isThrottledKey && isThrottledKey(m.wParam, m.lParam) && lastKeyDown != 0 && m.time < lastKeyDown;
    }
    // Only the hot key with id 2 pressed without modifiers is throttled. Unlike key-downs, one
    // stamped exactly at the last time is dropped too, and a dropped one does not renew the stamp.
    if (m.message == WM_HOTKEY && m.wParam == 2 && LOWORD(m.lParam) == 0) {
        if (lastHotKey != 0 && !(lastHotKey < m.time))
            return true;
        lastHotKey = now;
    }
    return false;
}

// The loop must call this after dispatching, with the time at which handling ended; without it
// lastKeyDown stays 0 and Drop lets every key-down through.
void AppShellLoopFilter::Dispatched(const MSG& m, DWORD now) {
    if (m.message == WM_KEYDOWN && isThrottledKey && isThrottledKey(m.wParam, m.lParam))
        lastKeyDown = now;
}
