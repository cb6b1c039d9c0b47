// The full-screen set-up and heading font the shell's dialogs share.
#include "appshell/AppShellDialogFrame.h"

#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Shell.h"
#include "wince/Window.h"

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

void AppShellOverrideBackKey(HWND menuBar) {
    if (!menuBar) return;
    SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
}

HFONT AppShellCreateHeadingFont(HWND window) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font);
    HDC dc = GetDC(window);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(window, dc);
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
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(picture);
    }
    if (text) ShowWindow(text, SW_SHOW);
    EndPaint(dialog, &paint);
}
