// The shell's calls for dialogs: sizing a dialog to the screen between the
// task bar and the menu bar, its scroll bar, the Done button of its title, and
// the Back key handed to the focused control as a backspace.
#include "wince/Shell.h"

#include "wince/ControlsInternal.h"
#include "wince/ShellInternal.h"

BOOL SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !WinceLocalWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND dialog = info->hDlg;
    if (!(info->dwMask & SHIDIM_FLAGS)) return TRUE;
    DWORD flags = info->dwFlags;
    // A dialog taller than the screen asks for a vertical bar of its own; it sets the range and
    // scrolls its controls itself.
    if (flags & SHIDIF_WANTSCROLLBAR) SetWindowLongW(dialog, GWL_STYLE, GetWindowLongW(dialog, GWL_STYLE) | WS_VSCROLL);
    if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
        if (GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD) {
            // A page fills the window it lies in (a property sheet: the area above its tabs).
            RECT parent;
            if (!WincePropertySheetPageArea(GetParent(dialog), &parent)) GetClientRect(GetParent(dialog), &parent);
            SetWindowPos(dialog, nullptr, parent.left, parent.top, parent.right - parent.left, parent.bottom - parent.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            RECT work;
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // The menu bar takes the bottom of the screen.
            if (!(flags & SHIDIF_FULLSCREENNOMENUBAR)) work.bottom -= GetSystemMetrics(SM_CYMENU);
            SetWindowPos(dialog, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        WinceDialogNoteSized(dialog);
    }
    if (flags & SHIDIF_DONEBUTTON) WinceDialogSetDoneButton(dialog, SHDB_SHOW);
    return TRUE;
}

BOOL SHDoneButton(HWND hwnd, DWORD state) {
    if (state < SHDB_SHOW || state > SHDB_SHOWCANCEL || !WinceDialogSetDoneButton(hwnd, state)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SHSetNavBarText(HWND hwnd, LPCWSTR text) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || w->IsChild()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    w->navBarText = text ? std::u16string(text) : std::u16string();
    WinceDisplayMarkDirty();
    return TRUE;
}

std::u16string WinceTaskBarText() {
    // A window without a text of its own (a dialog, a menu) shows its owner's.
    WinceWindow* w = WinceLocalWindow(GetActiveWindow());
    for (int depth = 0; w && depth < 16; ++depth) {
        w = WinceTopLevelOf(w);
        if (!w->navBarText.empty())
            return w->navBarText;
        w = WinceLocalWindow(w->owner);
    }
    return std::u16string();
}

void SHSendBackToFocusWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    if (message != WM_HOTKEY || HIWORD(lParam) != VK_TBACK) return;
    HWND focus = GetFocus();
    if (!focus) return;
    if (LOWORD(lParam) & MOD_KEYUP) {
        SendMessageW(focus, WM_KEYUP, VK_BACK, static_cast<LPARAM>(0xC0000001u));
        return;
    }
    SendMessageW(focus, WM_KEYDOWN, VK_BACK, 1);
    if (IsWindow(focus)) SendMessageW(focus, WM_CHAR, VK_BACK, 1);
}
