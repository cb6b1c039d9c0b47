// A program on the host layer for the shell's scripted runs. Its window has
// the soft-key bar 118 of shell.mui and writes what it hears to the file
// named by TESSARY_SHELL_LOG: pop-up menus being prepared, commands, hot keys,
// the gesture's answer, settings and device changes, input-method steps. TESSARY_SHELL_MODE picks
// what it does once it runs: "menu" (the Back key handed to it), "sheet" (a
// three-page property sheet), "open" (the open dialog on "\Host"), "close"
// (the open dialog, closed by its title from a timer inside its own loop),
// "save" (the save dialog on "\Host").
#include "wince/Gdi.h"
#include "wince/Windows.h"
#include "wince/WinMain.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns what one window and its dialogs hear into lines of text, so a scripted run can be compared
// with an expected list. WinMain opens the log, reads the mode and loads the resource module
// before it creates the window, because WM_CREATE already uses all three. WM_CREATE makes the bar
// and posts kRunMode, which starts the sheet or file dialog from the message loop. Those calls run
// loops of their own, and the window procedure goes on answering messages inside them.
FILE* gShellLog;
HMODULE gLanguage;
HMENU gContext;
std::string gMode;
HWND gMain;
const UINT kRunMode = WM_USER + 1;
const UINT_PTR kCloseTimer = 7;

// Flushes after each line, so another process can read the log while this one still runs, and a
// killed run keeps what it wrote. Without a log file it does nothing.
void Note(const char* format, ...) {
    if (!gShellLog) return;
    va_list args;
    va_start(args, format);
    vfprintf(gShellLog, format, args);
    va_end(args);
    fputc('\n', gShellLog);
    fflush(gShellLog);
}

// Each code unit from 128 up becomes one '?', so a surrogate pair gives two; a null pointer gives
// an empty string.
std::string Narrow(LPCWSTR s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
    return out;
}

// --- The property sheet: page 1 owns the OK / Cancel bar.

bool gAccepted;

// Serves all three pages; the page number comes from the wrappers below, as a dialog procedure has
// no parameter for it.
INT_PTR PageMessage(int page, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        Note("page %d init", page);
        if (page == 1) {
            HWND sheet = GetParent(hwnd);
            SetWindowLongW(sheet, GWL_STYLE, GetWindowLongW(sheet, GWL_STYLE) | WS_NONAVDONEBUTTON);
            SHDoneButton(sheet, SHDB_HIDE);
            SHMENUBARINFO mb{};
            mb.cbSize = sizeof mb;
            // The bar belongs to page 1, so its commands come to this page even while another is
            // shown: OK pressed on page 2 logs "page 1 command 40005".
            mb.hwndParent = hwnd;
            mb.dwFlags = SHCMBF_HIDESIPBUTTON;
            mb.nToolBarId = 121;
            mb.hInstRes = gLanguage;
            if (!SHCreateMenuBar(&mb)) Note("no bar %u", static_cast<unsigned>(GetLastError()));
        }
        SHINITDLGINFO info{SHIDIM_FLAGS, hwnd, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
        SHInitDialog(&info);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == PSN_SETACTIVE) Note("page %d setactive", page);
        if (hdr->code == PSN_KILLACTIVE) Note("page %d killactive%s", page, gAccepted ? " apply" : "");
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == 40005 || LOWORD(wParam) == 40007) {
            Note("page %d command %d", page, LOWORD(wParam));
            // Must be set before the send: the sheet tells the shown page PSN_KILLACTIVE while
            // SendMessageW is still running, and that line adds " apply" only when this is true.
            // 40005 gives true and IDOK, 40007 false and IDCANCEL.
            gAccepted = LOWORD(wParam) == 40005;
            SendMessageW(GetParent(hwnd), WM_COMMAND, gAccepted ? IDOK : IDCANCEL, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // Only page 1 made a bar, so only it has one to take down.
        if (page == 1)
            if (HWND bar = SHFindMenuBar(hwnd)) DestroyWindow(bar);
        return FALSE;
    default:
        (void)wParam;
        return FALSE;
    }
}

INT_PTR CALLBACK Page1(HWND h, UINT m, WPARAM w, LPARAM l) { return PageMessage(1, h, m, w, l); }
INT_PTR CALLBACK Page2(HWND h, UINT m, WPARAM w, LPARAM l) { return PageMessage(2, h, m, w, l); }
INT_PTR CALLBACK Page3(HWND h, UINT m, WPARAM w, LPARAM l) { return PageMessage(3, h, m, w, l); }

int CALLBACK SheetCallback(HWND, UINT message, LPARAM) { return message == PSCB_GETVERSION ? 526 : 0; }

void RunSheet(HWND owner) {
    PROPSHEETPAGEW pages[3]{};
    DLGPROC procs[3] = {Page1, Page2, Page3};
    UINT templates[3] = {119, 45324, 45325};
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].hInstance = gLanguage;
        pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
        pages[i].pfnDlgProc = procs[i];
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USECALLBACK | PSH_MAXIMIZE;
    header.hwndParent = owner;
    header.hInstance = gLanguage;
    header.nPages = 3;
    header.ppsp = pages;
    header.pfnCallback = SheetCallback;
    Note("sheet %d", static_cast<int>(PropertySheetW(&header)));
}

void RunOpenDialog(HWND owner) {
    WCHAR file[MAX_PATH] = {0};
    OPENFILENAMEEX ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // Pairs of a label and its patterns, each string ended by a null; the literal's own terminator
    // adds the second null that ends the list.
    ofn.lpstrFilter = u"Text Files\0*.txt;*.doc\0All Files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = u"\\Host";
    ofn.lpstrTitle = u"Pick a file";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn.dwSortOrder = OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING;
    ofn.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    // The timer has to start before the blocking call; its message goes to the owner, dispatched
    // by the dialog's loop.
    if (gMode == "close") SetTimer(owner, kCloseTimer, 300, nullptr);
    BOOL ok = GetOpenFileNameEx(&ofn);
    // A cancel leaves the name empty and the error 0, which logs "open 0  0" with two spaces; a
    // dialog that failed would show a non-zero error.
    Note("open %d %s %u", ok, Narrow(file).c_str(), static_cast<unsigned>(CommDlgExtendedError()));
}

void RunSaveDialog(HWND owner) {
    WCHAR file[MAX_PATH] = u"Untitled";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = u"Text Files\0*.txt\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = u"\\Host";
    ofn.lpstrTitle = u"Keep it";
    // Given without a dot: "report" comes back as "report.txt".
    ofn.lpstrDefExt = u"txt";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    BOOL ok = GetSaveFileNameW(&ofn);
    Note("save %d %s %u", ok, Narrow(file).c_str(), static_cast<unsigned>(CommDlgExtendedError()));
}

LRESULT CALLBACK ShellProgramProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        SHMENUBARINFO mb{};
        mb.cbSize = sizeof mb;
        mb.hwndParent = hwnd;
        mb.nToolBarId = 118;
        mb.hInstRes = gLanguage;
        if (!SHCreateMenuBar(&mb)) {
            Note("no bar %u", static_cast<unsigned>(GetLastError()));
        } else if (gMode == "menu") {
            // The low word selects the flags to change and the high word gives their values. With
            // both set the Back key arrives as WM_HOTKEY, once for the press and once for the
            // release; otherwise it arrives as WM_KEYDOWN 27.
            SendMessageW(mb.hwndMB, SHCMBM_OVERRIDEKEY, VK_TBACK,
                         MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
        }
        gContext = LoadMenuW(gLanguage, MAKEINTRESOURCEW(1788));
        // Posted, so the window is fully created before a modal call takes over; a send would run
        // the dialog's loop inside CreateWindowExW.
        PostMessageW(hwnd, kRunMode, 0, 0);
        return 0;
    }
    case kRunMode:
        if (gMode == "sheet") RunSheet(hwnd);
        if (gMode == "open" || gMode == "close") RunOpenDialog(hwnd);
        if (gMode == "save") RunSaveDialog(hwnd);
        return 0;
    case WM_INITMENUPOPUP:
        Note("initmenupopup %d items %d", LOWORD(lParam), GetMenuItemCount(reinterpret_cast<HMENU>(wParam)));
        return 0;
    case WM_COMMAND:
        Note("command %d", LOWORD(wParam));
        return 0;
    case WM_HOTKEY:
        Note("hotkey %d %d %d", static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_KEYDOWN:
        Note("keydown %d", static_cast<int>(wParam));
        return 0;
    case WM_LBUTTONDOWN: {
        SHRGINFO info{};
        info.cbSize = sizeof info;
        info.hwndClient = hwnd;
        info.ptDown = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        info.dwFlags = SHRG_RETURNCMD | SHRG_LONGDELAY;
        DWORD gesture = SHRecognizeGesture(&info);
        Note("gesture %u", static_cast<unsigned>(gesture));
        if (gesture == GN_CONTEXTMENU && gContext) {
            POINT p = info.ptDown;
            // The gesture works in client coordinates, the pop-up in screen ones.
            ClientToScreen(hwnd, &p);
            TrackPopupMenuEx(GetSubMenu(gContext, 0), 0, p.x, p.y, hwnd, nullptr);
        }
        return 0;
    }
    case WM_SETTINGCHANGE:
        Note("settingchange %d", static_cast<int>(wParam));
        return 0;
    case WM_IME_STARTCOMPOSITION:
        Note("startcomposition");
        return 0;
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION: {
        HIMC context = ImmGetContext(hwnd);
        WCHAR text[16] = {};
        // When the composition ends, its text is to be found in the result string and no longer in
        // the composition string.
        const DWORD index = message == WM_IME_COMPOSITION ? GCS_COMPSTR : GCS_RESULTSTR;
        // The call writes no terminator. Passing 30 of the 32 bytes keeps the last character of
        // the zeroed buffer as one, so at most 15 characters are read; "ni" returns 4.
        LONG bytes = ImmGetCompositionStringW(context, index, text, sizeof text - sizeof(WCHAR));
        ImmReleaseContext(hwnd, context);
        Note("%s %s %ld", message == WM_IME_COMPOSITION ? "composition" : "endcomposition", Narrow(text).c_str(),
             static_cast<long>(bytes));
        return 0;
    }
    case WM_DEVICECHANGE:
        Note("devicechange 0x%x", static_cast<unsigned>(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kCloseTimer) {
            // A timer repeats until it is killed, and this one must act once.
            KillTimer(hwnd, kCloseTimer);
            // The title must match the one RunOpenDialog sets. WM_CLOSE cancels the dialog, and
            // GetOpenFileNameEx then returns 0.
            HWND dialog = FindWindowW(nullptr, u"Pick a file");
            Note("close %s", dialog ? "found" : "missing");
            if (dialog) SendMessageW(dialog, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_DESTROY:
        // The menu is attached to no window, so it is not freed along with this one.
        if (gContext) DestroyMenu(gContext);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    if (const char* log = getenv("TESSARY_SHELL_LOG")) gShellLog = fopen(log, "w");
    const char* mode = getenv("TESSARY_SHELL_MODE");
    gMode = mode ? mode : "";
    WinceShellStartup();
    gLanguage = LoadLibraryExW(u"shell.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!gLanguage) Note("no language file");
    WNDCLASSW wc{};
    wc.lpfnWndProc = ShellProgramProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"SHELLPROG";
    RegisterClassW(&wc);
    gMain = CreateWindowExW(0, u"SHELLPROG", u"Tessary shell", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    ShowWindow(gMain, show);
    UpdateWindow(gMain);
    MSG msg;
    // Ends on the WM_QUIT that WM_DESTROY posts; the 0 given there comes back in msg.wParam as the
    // exit code.
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Note("exit");
    if (gLanguage) FreeLibrary(gLanguage);
    if (gShellLog) fclose(gShellLog);
    return static_cast<int>(msg.wParam);
}
