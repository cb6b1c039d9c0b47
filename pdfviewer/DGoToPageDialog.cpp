// The go-to-page dialog.
#include "pdfviewer/DGoToPageDialog.h"

#include "appshell/AppShellStrings.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Shell.h"
#include "wince/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>

namespace {

DGoToPageDialog* gGoToPageDialog = nullptr;

void GoToPageSetNumber(HWND dialog, int control, uint32_t value) {
    char narrow[16];
    WCHAR text[16];
    int n = std::snprintf(narrow, sizeof narrow, "%u", unsigned(value));
    for (int i = 0; i <= n; ++i) text[i] = WCHAR(narrow[i]);
    SetDlgItemTextW(dialog, control, text);
}

}  // namespace

DGoToPageDialog::DGoToPageDialog() { gGoToPageDialog = this; }

DGoToPageDialog::~DGoToPageDialog() {
    if (boldFont) DeleteObject(boldFont);
    if (gGoToPageDialog == this) gGoToPageDialog = nullptr;
}

void DGoToPageDialog::Init(uint32_t currentPage, uint32_t count, HMODULE module) {
    LOGFONTW font{};
    if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font)) {
        font = LOGFONTW{};
        font.lfPitchAndFamily = 32;
    }
    HDC screen = GetDC(nullptr);
    font.lfHeight = -MulDiv(10, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
    if (screen) ReleaseDC(nullptr, screen);
    font.lfWeight = 700;
    if (boldFont) DeleteObject(boldFont);
    boldFont = CreateFontIndirectW(&font);
    languageModule = module;
    page = currentPage;
    pageCount = count;
}

uint32_t DGoToPageDialog::ParsePage(const WCHAR* text, uint32_t count) {
    if (!text || !text[0]) return 0;
    // The leading decimal digits count; what follows them is ignored. A value too large for the
    // conversion is out of range like any other.
    uint64_t value = 0;
    size_t i = 0;
    while (text[i] == u' ' || text[i] == u'\t') ++i;
    bool negative = false;
    if (text[i] == u'-' || text[i] == u'+') negative = text[i++] == u'-';
    bool digits = false;
    for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        digits = true;
        if (value < 0x100000000ull) value = value * 10 + uint64_t(text[i] - u'0');
    }
    if (!digits || negative || value == 0 || value > count) return 0;
    return uint32_t(value);
}

bool DGoToPageDialog::Validate(HWND dialog) {
    WCHAR text[65] = {};
    GetDlgItemTextW(dialog, kGoToPageEdit, text, 65);
    uint32_t chosen = ParsePage(text, pageCount);
    if (chosen) {
        page = chosen;
        return true;
    }
    WCHAR* caption = nullptr;
    WCHAR* message = nullptr;
    (void)AppShellLoadString(languageModule, 23, &caption);
    (void)AppShellLoadString(languageModule, 24, &message);
    MessageBoxW(dialog, message ? message : u"", caption ? caption : u"", MB_OK);
    free(caption);
    free(message);
    return false;
}

void DGoToPageDialog::OnInitDialog(HWND dialog) {
    GoToPageSetNumber(dialog, kGoToPageEdit, page);
    SendDlgItemMessageW(dialog, kGoToPageEdit, EM_SETSEL, 0, -1);
    SetFocus(GetDlgItem(dialog, kGoToPageEdit));
    GoToPageSetNumber(dialog, kGoToPageCount, pageCount);
    for (int id : {kGoToPageCount, kGoToPageLabel1, kGoToPageLabel2})
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont), TRUE);
}

void DGoToPageDialog::OnCommand(HWND dialog, UINT command) {
    if (command == IDOK || command == 40005) {
        if (Validate(dialog)) EndDialog(dialog, 1);
    } else if (command == 40007 || command == IDCANCEL) {
        EndDialog(dialog, 2);
    }
}

INT_PTR DGoToPageDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SHINITDLGINFO info{};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
        SHInitDialog(&info);
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.nToolBarId = kGoToPageMenuBar;
        bar.hInstRes = languageModule;
        if (SHCreateMenuBar(&bar)) menuBar = bar.hwndMB;
        OnInitDialog(dialog);
        if (menuBar)
            SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                         MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
        return 0;
    }
    case WM_COMMAND:
        OnCommand(dialog, UINT(wParam & 0xFFFF));
        return 0;
    case WM_HOTKEY:
        if (HIWORD(lParam) == VK_ESCAPE) SHSendBackToFocusWindow(message, wParam, lParam);
        return 0;
    case WM_DESTROY:
        if (boldFont) DeleteObject(boldFont);
        boldFont = nullptr;
        if (menuBar) DestroyWindow(menuBar);
        menuBar = nullptr;
        return 0;
    default:
        return 0;
    }
}

INT_PTR CALLBACK GoToPageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return gGoToPageDialog ? gGoToPageDialog->HandleMessage(dialog, message, wParam, lParam) : 0;
}
