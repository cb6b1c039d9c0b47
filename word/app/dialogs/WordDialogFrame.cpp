// The shared machinery of Scribon's dialogs.
#include "word/app/dialogs/WordDialogFrame.h"

#include "appshell/AppShellDialogFrame.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Input.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/PropertySheet.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

#include <vector>

namespace scribon {

namespace {

// Runs template dialogs and property sheets, passes the Back key on, reads locale settings and
// shows the wait cursor. Single dialogs and the Back key go straight to the AppShell functions. A
// sheet runs inside WordRunPropertySheet, and the WordSheet functions then work from the pages'
// own windows, reaching the sheet as a page's parent. The version number here is shared by the
// sheet callback and the spin controls, so both ask for the same one.
constexpr int kControlsVersion = 526;

WCHAR LocaleCharacter(DWORD item, WCHAR fallback) {
    WCHAR value[8] = {};
    // GetLocaleInfoW counts the terminator: "," gives 2, an empty setting 1 and a failure 0, so
    // the last two take the fallback.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, item, value, 8) <= 1 || value[0] == 0)
        return fallback;
    return value[0];
}

} // namespace

QelError WordDialogRun(HMODULE module, UINT templateId, HWND owner, DLGPROC proc, INT_PTR* result) {
    return AppShellRunDialogTemplate(module, templateId, owner, proc, result);
}

bool WordDialogIsBackKey(UINT message, LPARAM lParam) {
    return AppShellIsBackKey(message, lParam);
}

void WordDialogPassBackKey(WPARAM wParam, LPARAM lParam) {
    AppShellPassBackKey(wParam, lParam);
}

WCHAR WordDialogDecimalSeparator() {
    return LocaleCharacter(LOCALE_SDECIMAL, u'.');
}

WCHAR WordDialogThousandsSeparator() {
    return LocaleCharacter(LOCALE_STHOUSAND, u',');
}

bool WordDialogIsMetric() {
    // A query that fails reads as "1", so inches are the default.
    const WCHAR system = LocaleCharacter(LOCALE_IMEASURE, u'1');
    return system == u'0';
}

WordWaitCursor::WordWaitCursor(HINSTANCE instance) {
    HCURSOR wait = LoadCursorW(instance, IDC_WAIT);
    // The system's own cursors are found through a null instance, so a module without this one
    // falls back to it.
    if (!wait && instance)
        wait = LoadCursorW(nullptr, IDC_WAIT);
    previous = SetCursor(wait);
    // ShowCursor keeps a counter, so this call must be matched by the one in the destructor.
    ShowCursor(TRUE);
}

WordWaitCursor::~WordWaitCursor() {
    ShowCursor(FALSE);
    SetCursor(previous);
}

int CALLBACK PropertySheetCallback(HWND, UINT message, LPARAM) {
    return message == PSCB_GETVERSION ? kControlsVersion : 0;
}

QelError WordRunPropertySheet(HWND owner, HMODULE module, const WordSheetPage* pages, UINT count,
                              INT_PTR* result) {
    if (!module || !pages || !count || !result)
        return generalErrInvalidParameter;
    *result = 0;
    // The header only points at these pages, so the vector must live until PropertySheetW returns.
    std::vector<PROPSHEETPAGEW> made(count);
    for (UINT i = 0; i < count; ++i) {
        PROPSHEETPAGEW& page = made[i];
        page = PROPSHEETPAGEW{};
        page.dwSize = sizeof(PROPSHEETPAGEW); // 40 bytes on the handheld
        page.dwFlags = PSP_DEFAULT;
        page.hInstance = module;
        page.pszTemplate = MAKEINTRESOURCEW(pages[i].templateId);
        page.pfnDlgProc = pages[i].proc;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(PROPSHEETHEADERW);
    // PSH_PROPSHEETPAGE makes the sheet read ppsp as structures, not page handles; without
    // PSH_USECALLBACK pfnCallback is ignored.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USECALLBACK | PSH_MAXIMIZE;
    header.hwndParent = owner;
    header.hInstance = module;
    header.nPages = count;
    header.nStartPage = 0;
    header.ppsp = made.data();
    header.pfnCallback = PropertySheetCallback;
    const INT_PTR answer = PropertySheetW(&header);
    if (answer == -1)
        return generalErrInvalidParameter;
    *result = answer;
    return kQelOk;
}

HWND WordSheetSetUp(HWND firstPage, HMODULE module) {
    HWND sheet = GetParent(firstPage);
    SetWindowLongW(sheet, GWL_STYLE, GetWindowLongW(sheet, GWL_STYLE) | WS_NONAVDONEBUTTON);
    SHDoneButton(sheet, SHDB_HIDE);
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    // The page is the bar's parent, so the bar's commands reach the page's procedure, not the
    // sheet's.
    bar.hwndParent = firstPage;
    bar.dwFlags = kWordBarNoInputPanel;
    bar.nToolBarId = kWordBarOkCancel;
    bar.hInstRes = module;
    if (!SHCreateMenuBar(&bar))
        return nullptr;
    return bar.hwndMB;
}

void WordSheetInitPage(HWND page) {
    SHINITDLGINFO info{SHIDIM_FLAGS, page, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
}

void WordSheetEnd(HWND page, bool accept) {
    SendMessageW(GetParent(page), WM_COMMAND, accept ? IDOK : IDCANCEL, 0);
}

void WordSheetSpinVersion(HWND page, int spinId) {
    if (HWND spin = GetDlgItem(page, spinId))
        SendMessageW(spin, CCM_SETVERSION, kControlsVersion, 0);
}

UINT WordNotifyCode(LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    return header ? header->code : 0;
}

}  // namespace scribon
