// A program on the host layer that runs one dialog from a language file
// (TESSARY_DIALOG_MUI, compiled from data/dialogs.rc), driven by the dialog
// program test's input script. It logs what the dialog's controls hold when it
// is accepted, what the message box answered, the timers that fired and the
// other program's message that arrived meanwhile, to TESSARY_SAMPLE_LOG.
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Shell.h"
#include "wince/WideString.h"
#include "wince/WinMain.h"
#include "wince/Window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Two window procedures share their state through the globals here. WinMain loads the language
// file, makes the main window and posts WM_USER + 1 to it; ScriptedMainProc answers by running the
// dialog, whose own message loop then also serves the main window's timer and messages. EndIfDone
// ends the dialog when gAccepted and gOpened are both set, in whichever order that happens.
// Control then returns to ScriptedMainProc, which destroys the window, and its WM_DESTROY posts
// the quit message that ends WinMain's loop.
FILE* gProgramLog;
UINT gOpenFile;
HWND gMain;
HMODULE gMui;
bool gOpened, gAccepted, gMainTimer, gDialogTimer;
int gTemplateHeight;

// Does nothing without a log file. The flush after each line keeps what was logged on disk even if
// the process is killed while it waits.
void Note(const char* format, ...) {
    if (!gProgramLog) return;
    va_list args;
    va_start(args, format);
    vfprintf(gProgramLog, format, args);
    va_end(args);
    fputc('\n', gProgramLog);
    fflush(gProgramLog);
}

std::string Text(HWND dialog, int id) {
    WCHAR text[64];
    GetDlgItemTextW(dialog, id, text, 64);
    return WideToUtf8(text);
}

// The page scrolls by its template's height over the dialog's client area.
void LayOutPage(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    // The highest position is the range less one page, plus one. A template 400 pixels high in a
    // client area of 300 gives nMax 399 and page 300, so the page scrolls from 0 to 100.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, gTemplateHeight - 1,
                  static_cast<UINT>(client.bottom), 0, 0};
    SetScrollInfo(dialog, SB_VERT, &si, TRUE);
}

void ScrollPage(HWND dialog, int code, int thumb) {
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(dialog, SB_VERT, &si);
    int pos = si.nPos;
    switch (code) {
    case SB_LINEUP: pos -= 10; break;
    case SB_LINEDOWN: pos += 10; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = thumb; break;
    default: return;
    }
    // The lower bound is applied last: if the client area is taller than the template, the upper
    // limit is negative and the position must still be 0. A page down from 0 with nMax 399 and
    // page 300 asks for 300 and gets 100.
    pos = std::max(0, std::min(pos, si.nMax - static_cast<int>(si.nPage) + 1));
    if (pos == si.nPos) return;
    SetScrollPos(dialog, SB_VERT, pos, TRUE);
    // The distance is the old position less the new one, so going from 0 to 100 moves the contents
    // up by 100. SW_SCROLLCHILDREN moves the controls along with the client area.
    ScrollWindowEx(dialog, 0, si.nPos - pos, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

// Called from both places that set one of the flags, so whichever comes second ends the dialog.
void EndIfDone(HWND dialog) {
    // The dialog ends once it is accepted and the other program's message came.
    if (gAccepted && gOpened) EndDialog(dialog, 1234);
}

INT_PTR CALLBACK ScriptedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN};
        SHInitDialog(&info);
        for (const char16_t* t : {u"Red", u"Green", u"Blue"})
            SendDlgItemMessageW(dialog, 1004, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        for (const char16_t* t : {u"Small", u"Medium", u"Large"})
            SendDlgItemMessageW(dialog, 1006, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendDlgItemMessageW(dialog, 1006, CB_SETCURSEL, 0, 0);
        // Item 2 is "Large"; its data, 0x42, appears as 66 in the accepted line when that item is
        // chosen.
        SendDlgItemMessageW(dialog, 1006, CB_SETITEMDATA, 2, 0x42);
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        for (const char16_t* t : {u"One", u"Two"}) {
            tab.pszText = const_cast<LPWSTR>(t);
            SendDlgItemMessageW(dialog, 1007, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&tab));
        }
        SendDlgItemMessageW(dialog, 1002, EM_SETINPUTMODE, 0, 1);
        SendDlgItemMessageW(dialog, 1003, EM_LIMITTEXT, 8, 0);
        SIZE size;
        // The height must be known before WM_SIZE can lay out the scroll bar. It is in pixels, the
        // same measure as the client area it is compared with.
        WinceGetDialogTemplateSize(gMui, MAKEINTRESOURCEW(100), &size);
        gTemplateHeight = size.cy;
        SetTimer(dialog, 1, 100, nullptr);
        return TRUE;
    }
    case WM_SIZE:
        // A WM_SIZE can arrive while SHInitDialog is still at work, before the template's height
        // is read; such a message is passed over, and a later one sets the scroll range.
        if (gTemplateHeight) LayOutPage(dialog);
        return TRUE;
    case WM_VSCROLL:
        ScrollPage(dialog, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return TRUE;
    case WM_TIMER:
        if (!gDialogTimer) Note("dialog timer");
        gDialogTimer = true;
        KillTimer(dialog, 1);
        return TRUE;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->code == TCN_SELCHANGE)
            Note("tab %d", static_cast<int>(SendDlgItemMessageW(dialog, 1007, TCM_GETCURSEL, 0, 0)));
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1004:
            if (HIWORD(wParam) == LBN_SELCHANGE)
                Note("list changed to %d", static_cast<int>(SendDlgItemMessageW(dialog, 1004, LB_GETCURSEL, 0, 0)));
            return TRUE;
        case 1006:
            if (HIWORD(wParam) == CBN_SELCHANGE) Note("combo changed to %s", Text(dialog, 1006).c_str());
            return TRUE;
        case 1008: {
            int answer = MessageBoxW(dialog, u"Go on with these settings?", u"Question", MB_YESNO | MB_ICONQUESTION);
            Note("ask answered %d", answer);
            return TRUE;
        }
        case IDOK: {
            // The selections are read while the controls still exist. If the other program's
            // message has not come yet, the dialog stays up after this line is logged.
            int list = static_cast<int>(SendDlgItemMessageW(dialog, 1004, LB_GETCURSEL, 0, 0));
            int combo = static_cast<int>(SendDlgItemMessageW(dialog, 1006, CB_GETCURSEL, 0, 0));
            Note("accepted: check %u edit %s password %s list %d combo %d data %d", IsDlgButtonChecked(dialog, 1001),
                 Text(dialog, 1002).c_str(), Text(dialog, 1003).c_str(), list, combo,
                 static_cast<int>(SendDlgItemMessageW(dialog, 1006, CB_GETITEMDATA, combo, 0)));
            gAccepted = true;
            EndIfDone(dialog);
            return TRUE;
        }
        case IDCANCEL:
            Note("cancelled");
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

LRESULT CALLBACK ScriptedMainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The second test keeps a message number of 0 from matching if the registration failed. The
    // sum in the answer shows the sender that both parameters arrived: 20 and 22 give 42.
    if (message == gOpenFile && gOpenFile) {
        Note("open %d while the dialog is %s", static_cast<int>(wParam + lParam),
             FindWindowW(nullptr, u"Scripted") ? "up" : "gone");
        gOpened = true;
        if (HWND dialog = FindWindowW(nullptr, u"Scripted")) EndIfDone(dialog);
        return static_cast<LRESULT>(wParam + lParam);
    }
    switch (message) {
    case WM_USER + 1: {
        // This call does not return until the dialog has ended, so the lines after it log the
        // state the dialog left behind.
        INT_PTR r = DialogBoxParamW(gMui, MAKEINTRESOURCEW(100), hwnd, ScriptedDialogProc, 0);
        Note("dialog ended %d, main window %s", static_cast<int>(r), IsWindowEnabled(hwnd) ? "enabled" : "disabled");
        DestroyWindow(hwnd);
        return 0;
    }
    case WM_TIMER:
        if (!gMainTimer) Note("main timer");
        gMainTimer = true;
        KillTimer(hwnd, 1);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    if (const char* path = getenv("TESSARY_SAMPLE_LOG")) gProgramLog = fopen(path, "w");
    const char* mui = getenv("TESSARY_DIALOG_MUI");
    if (!mui) return 2;
    std::u16string device = WinceDevicePath(mui);
    gMui = LoadLibraryExW(device.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!gMui) return 3;
    gOpenFile = RegisterWindowMessageW(u"kWinMsgOpenFile");
    WNDCLASSW wc{};
    wc.lpfnWndProc = ScriptedMainProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = u"DLGSAMPLE";
    if (!RegisterClassW(&wc)) return 4;
    gMain = CreateWindowExW(0, u"DLGSAMPLE", u"Tessary Dialogs", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!gMain) return 5;
    ShowWindow(gMain, showCommand);
    SetTimer(gMain, 1, 150, nullptr);
    // Posting lets the dialog start from within the main loop. The language file stays loaded
    // until that loop ends, because the dialog is made and measured from it.
    PostMessageW(gMain, WM_USER + 1, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    FreeLibrary(gMui);
    Note("exit %d", static_cast<int>(msg.wParam));
    if (gProgramLog) fclose(gProgramLog);
    return static_cast<int>(msg.wParam);
}
