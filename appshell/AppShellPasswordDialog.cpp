// The password dialog (template 137, menu bar 121): a bold prompt, the file
// name and a password field that shows stars.
#include "appshell/AppShellPasswordDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Message.h"
#include "wince/Shell.h"
#include "wince/WideString.h"
#include "wince/Window.h"

namespace {

// Runs one modal password prompt over a single file-wide record, gPassword, so only one such
// dialog can run at a time. AppShellRunPasswordDialog fills the record, PasswordDialogProc reads
// it while setting up the controls, and PasswordAccept passes a new buffer out through its
// password pointer. The record is reset once the dialog has ended, and the answer is settled from
// the end code and the buffer together. The field is emptied on accepting, on cancelling and again
// on destruction.
constexpr UINT kPasswordTemplate = 137;
constexpr UINT kPasswordMenuBar = 121;
constexpr int kPasswordPrompt = 1143;
constexpr int kPasswordFileName = 1142;
constexpr int kPasswordField = 1002;

// The module, fileName, prompt and password pointers belong to the caller and must outlive the
// modal loop; menuBar and font are made during WM_INITDIALOG and released in WM_DESTROY.
struct PasswordState {
    HMODULE module = nullptr;
    WCHAR** password = nullptr;
    WCHAR* fileName = nullptr;
    LPCWSTR prompt = nullptr;
    HWND menuBar = nullptr;
    HFONT font = nullptr;
};
PasswordState gPassword;

// A long name loses its end to "...": 39 characters stay on a wide screen,
// 29 on a narrow one.
void PasswordShortenName(WCHAR* name, int width) {
    // The cut writes inside the existing text, so the buffer never has to grow: 44 characters at
    // width 300 become 39 + 3 = 42, and 34 at width 200 become 29 + 3 = 32. A width of exactly 250
    // shortens nothing.
    if (!name) return;
    size_t length = WcsLen(name);
    size_t keep = 0;
    if (length >= 44 && width > 250) keep = 39;
    else if (length >= 34 && width < 250) keep = 29;
    if (keep == 0) return;
    WcsCpy(name + keep, u"...");
}

HFONT PasswordCreatePromptFont(HWND dialog) {
    HDC dc = GetDC(dialog);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(dialog, dc);
    LOGFONTW font{};
    // A negative height asks for the character height without internal leading: 10 points at 96
    // dpi give MulDiv(10, 96, 72) = 13, hence -13.
    font.lfHeight = -MulDiv(10, dpi, 72);
    font.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&font);
}

void PasswordAccept(HWND dialog) {
    // LPTR zero-fills the 1024 bytes, which is 512 characters; at most 256 of them, terminator
    // included, are used.
    auto* buffer = static_cast<WCHAR*>(LocalAlloc(LPTR, kAppShellPasswordBufferBytes));
    if (!buffer) {
        // Without a buffer there is no password to hand over: that is no empty password.
        SetDlgItemTextW(dialog, kPasswordField, u"");
        EndDialog(dialog, kAppShellCommandCancel);
        return;
    }
    GetDlgItemTextW(dialog, kPasswordField, buffer, static_cast<int>(kAppShellPasswordMaxChars + 1));
    SetDlgItemTextW(dialog, kPasswordField, u"");
    *gPassword.password = buffer;
    EndDialog(dialog, kAppShellCommandOk);
}

} // namespace

void AppShellFreePassword(WCHAR* password) {
    if (!password) return;
    // Writing through volatile keeps the compiler from dropping stores to memory that is about to
    // be freed. The loop covers the full fixed size, so a smaller buffer must not be passed in.
    volatile WCHAR* wipe = password;
    for (size_t i = 0; i < kAppShellPasswordBufferBytes / sizeof(WCHAR); ++i) wipe[i] = 0;
    LocalFree(password);
}

UINT AppShellRunPasswordDialog(HMODULE module, HWND owner, LPCWSTR prompt, WCHAR* fileName, WCHAR** password) {
    if (!password) return kAppShellCommandCancel;
    *password = nullptr;
    gPassword = PasswordState{};
    gPassword.module = module;
    gPassword.password = password;
    gPassword.fileName = fileName;
    gPassword.prompt = prompt;
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kPasswordTemplate), owner, PasswordDialogProc, 0);
    gPassword = PasswordState{};
    // A dialog that could not be shown ends with neither command code and so counts as cancelled.
    if (end == static_cast<INT_PTR>(kAppShellCommandOk) && *password) return kAppShellCommandOk;
    AppShellFreePassword(*password);
    *password = nullptr;
    return kAppShellCommandCancel;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        gPassword.menuBar = AppShellSetUpFullScreenDialog(dialog, gPassword.module, kPasswordMenuBar, 0);
        AppShellOverrideBackKey(gPassword.menuBar);
        gPassword.font = PasswordCreatePromptFont(dialog);
        SendDlgItemMessageW(dialog, kPasswordPrompt, WM_SETFONT, reinterpret_cast<WPARAM>(gPassword.font), TRUE);
        int width = AppShellStretchControl(dialog, kPasswordFileName, 5, 0);
        AppShellStretchControl(dialog, kPasswordField, 5, 0);
        // The width comes from stretching the control, so that has to happen first. The caller's
        // own string is changed here.
        PasswordShortenName(gPassword.fileName, width);
        SetDlgItemTextW(dialog, kPasswordFileName, gPassword.fileName ? gPassword.fileName : u"");
        SetDlgItemTextW(dialog, kPasswordPrompt, gPassword.prompt ? gPassword.prompt : u"");
        HWND field = GetDlgItem(dialog, kPasswordField);
        SetWindowTextW(field, u"");
        SendMessageW(field, EM_LIMITTEXT, kAppShellPasswordMaxChars, 0);
        SendMessageW(field, EM_SETINPUTMODE, 0, 1);
        SetFocus(field);
        // The focus was set by hand; TRUE would let the dialog manager move it to its default
        // control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case kAppShellCommandOk:
            PasswordAccept(dialog);
            return TRUE;
        case IDCANCEL:
        case kAppShellCommandCancel:
            SetDlgItemTextW(dialog, kPasswordField, u"");
            EndDialog(dialog, kAppShellCommandCancel);
            return TRUE;
        }
        return FALSE;
    case WM_HOTKEY:
        SHSendBackToFocusWindow(message, wParam, lParam);
        return TRUE;
    case WM_DESTROY:
        SetDlgItemTextW(dialog, kPasswordField, u"");
        if (gPassword.menuBar) DestroyWindow(gPassword.menuBar);
        gPassword.menuBar = nullptr;
        // WM_SETFONT does not hand the font to the control, so the dialog must delete it itself.
        if (gPassword.font) DeleteObject(gPassword.font);
        gPassword.font = nullptr;
        return FALSE;
    }
    return FALSE;
}
