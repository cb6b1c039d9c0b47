// The full-screen set-up and heading font the shell's dialogs share.
#include "appshell/AppShellDialogFrame.h"

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Input.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Shell.h"
#include "wince/Window.h"

#include <algorithm>

// Gives dialogs a set of independent helpers that keep no state of their own between calls:
// full-screen set-up, running a template from a module, Back key routing, a bold font, a corner
// picture and scrolling. The window that the set-up returns is what the Back key override takes,
// and the override accepts null, so a missing bar needs no test in between. Once the key is
// overridden, the dialog recognises it with AppShellIsBackKey and can forward it with
// AppShellPassBackKey. The scroll position belongs to the caller, who passes a pointer to it.
HWND AppShellSetUpFullScreenDialog(HWND dialog, HMODULE module, UINT menuBarId, DWORD barFlags) {
    SetWindowLongW(dialog, GWL_STYLE, GetWindowLongW(dialog, GWL_STYLE) | WS_NONAVDONEBUTTON);
    SHDoneButton(dialog, SHDB_HIDE);
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = dialog;
    bar.dwFlags = barFlags;
    bar.nToolBarId = menuBarId;
    bar.hInstRes = module;
    if (!SHCreateMenuBar(&bar)) return nullptr;
    return bar.hwndMB;
}

QelError AppShellRunDialogTemplate(HMODULE module, UINT templateId, HWND owner, DLGPROC proc, INT_PTR* result) {
    constexpr WORD kResourceTypeDialog = 5;
    if (!module || !proc || !result)
        return generalErrInvalidParameter;
    *result = 0;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(kResourceTypeDialog));
    if (!found)
        return generalErrItemNotFound;
    HGLOBAL loaded = LoadResource(module, found);
    const auto* dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(loaded));
    if (!dialogTemplate || SizeofResource(module, found) < sizeof(DLGTEMPLATE))
        return generalErrInvalidParameter;
    const INT_PTR answer = DialogBoxIndirectParamW(module, dialogTemplate, owner, proc, 0);
    // The size test above covers only the fixed header, so a template can still be refused here.
    // Because -1 means failure, proc must not end its dialog with that value.
    if (answer == -1)
        return generalErrInvalidParameter;
    *result = answer;
    return kQelOk;
}

bool AppShellIsBackKey(UINT message, LPARAM lParam) {
    return message == WM_HOTKEY && HIWORD(lParam) == VK_TBACK;
}

void AppShellPassBackKey(WPARAM wParam, LPARAM lParam) {
    SHSendBackToFocusWindow(WM_HOTKEY, wParam, lParam);
}

void AppShellOverrideBackKey(HWND menuBar) {
    if (!menuBar) return;
    // The low word is the mask of flags to change and the high word their new values, so both
    // flags must stand in both halves to be switched on.
    SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
}

HFONT AppShellCreateHeadingFont(HWND window) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font);
    HDC dc = GetDC(window);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(window, dc);
    // Ten points in pixels: at 96 dpi, 10 * 96 / 72 rounds to 13. The minus sign asks for
    // character height, without the internal leading.
    font.lfHeight = -MulDiv(10, dpi, 72);
    font.lfWidth = 0;
    font.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&font);
}

void AppShellPaintCornerPicture(HWND dialog, int textId, LPCWSTR file) {
    HWND text = GetDlgItem(dialog, textId);
    if (text) ShowWindow(text, SW_HIDE);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    if (HBITMAP picture = SHLoadImageFile(file)) {
        BITMAP info{};
        GetObjectW(picture, sizeof info, &info);
        RECT client;
        GetClientRect(dialog, &client);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, picture);
        TransparentImage(dc, client.right - info.bmWidth, client.bottom - info.bmHeight, info.bmWidth, info.bmHeight,
                         memory, 0, 0, info.bmWidth, info.bmHeight, RGB(0xFF, 0x00, 0xFF));
        // The picture must leave the memory DC before DeleteObject, since a bitmap still selected
        // into a DC is not deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(picture);
    }
    if (text) ShowWindow(text, SW_SHOW);
    EndPaint(dialog, &paint);
}

void AppShellResetDialogScroll(HWND dialog, int range, int* position) {
    // The maximum takes the page in, so the thumb reaches the end of the range.
    int page = range / 10;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // A bar's furthest position is nMax - nPage + 1: for range 300 the page is 30 and nMax 329,
    // which gives 300 again.
    info.nMax = range > 0 ? range + std::max(page - 1, 0) : 0;
    info.nPage = static_cast<UINT>(page);
    info.nPos = 0;
    SetScrollInfo(dialog, SB_VERT, &info, TRUE);
    if (*position != 0) {
        // The page was moved up by *position, so the same positive distance brings it back down.
        ScrollWindowEx(dialog, 0, *position, nullptr, nullptr, nullptr, nullptr,
                       SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        *position = 0;
    }
}

int AppShellScrollRequestForKey(UINT virtualKey) {
    switch (virtualKey) {
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_UP: return SB_LINEUP;
    case VK_DOWN: return SB_LINEDOWN;
    }
    // SB_LINEUP is 0, so callers must test for -1 and not for zero.
    return -1;
}
