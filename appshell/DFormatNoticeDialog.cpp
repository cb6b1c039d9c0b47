// The format notice (template 1042; menu bar 1044 with the link's command, or
// 128 for the encrypted variant), with the device shell's warning picture.
#include "appshell/DFormatNoticeDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "appshell/AppShellWeb.h"

#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Shows a modal notice in one of two variants, picked by the encrypted flag, which decides the
// menu bar and the texts. NoticeShow makes the object, sets its module and variant, and runs the
// dialog with the object as creation parameter; DialogProc ties it to the window and HandleMessage
// does the rest. The module and variant must be set before the dialog starts, since WM_INITDIALOG
// reads them.
constexpr UINT kNoticeTemplate = 1042;
constexpr UINT kNoticeMenuBar = 1044;
constexpr UINT kNoticeEncryptedMenuBar = 128;
constexpr int kNoticeText = 1749;
constexpr UINT kNoticeFormatText = 655;
constexpr UINT kNoticeEncryptedText = 660, kNoticeEncryptedCaption = 661;
constexpr UINT kNoticeOpenPage = 45244;
constexpr const WCHAR* kNoticePicture = u"\\Windows\\yell.gif";

// Copies the loaded string so that the C heap buffer can be freed here; free accepts the null left
// when nothing was allocated. On failure the result is empty and *loaded is false, which lets
// callers tell a failed load from an empty text.
std::u16string NoticeString(HMODULE module, UINT id, bool* loaded) {
    WCHAR* text = nullptr;
    *loaded = AppShellLoadString(module, id, &text) == kQelOk;
    std::u16string out = *loaded ? std::u16string(text) : std::u16string();
    free(text);
    return out;
}

int NoticeShow(HMODULE module, HWND owner, bool encrypted) {
    auto* notice = new (std::nothrow) DFormatNoticeDialog;
    if (!notice) return 0;
    notice->module = module;
    if (encrypted) notice->SetEncryptedVariant();
    // The call returns only after the dialog has ended, so the object can be deleted right after
    // it. How the dialog ended is ignored.
    DialogBoxParamW(module, MAKEINTRESOURCEW(kNoticeTemplate), owner, DFormatNoticeDialog::DialogProc,
                    reinterpret_cast<LPARAM>(notice));
    delete notice;
    return 0;
}

} // namespace

DFormatNoticeDialog::DFormatNoticeDialog() = default;

DFormatNoticeDialog::~DFormatNoticeDialog() {
    // WM_DESTROY normally destroys the bar and clears the handle; this covers a bar still held
    // when the object goes.
    if (menuBar && IsWindow(menuBar)) DestroyWindow(menuBar);
}

void DFormatNoticeDialog::SetEncryptedVariant() { encrypted = 1; }

void DFormatNoticeDialog::SetTexts() {
    bool loaded = false;
    // The text and caption load independently, and whichever fails leaves what the dialog template
    // put there.
    if (encrypted) {
        std::u16string text = NoticeString(module, kNoticeEncryptedText, &loaded);
        if (loaded) SetDlgItemTextW(window, kNoticeText, text.c_str());
        std::u16string caption = NoticeString(module, kNoticeEncryptedCaption, &loaded);
        if (loaded) SetWindowTextW(window, caption.c_str());
        return;
    }
    std::u16string text = NoticeString(module, kNoticeFormatText, &loaded);
    if (loaded) {
        text += kAppShellWebHost;
        text += kAppShellNewFormatsPath;
        SetDlgItemTextW(window, kNoticeText, text.c_str());
    }
}

void DFormatNoticeDialog::OnCommand(UINT command) {
    switch (command) {
    case kNoticeOpenPage: {
        std::u16string address = std::u16string(u"http://") + kAppShellWebHost + kAppShellNewFormatsPath;
        SHELLEXECUTEINFO info{};
        info.cbSize = sizeof info;
        info.hwnd = window;
        info.lpVerb = u"open";
        // lpFile points into address, which therefore has to live until ShellExecuteExW returns.
        // Its result is not checked: the notice closes whether or not the page opened.
        info.lpFile = address.c_str();
        info.nShow = SW_SHOW;
        ShellExecuteExW(&info);
        EndDialog(window, 1);
        break;
    }
    case IDOK:
    case IDCANCEL:
    case kAppShellCommandOk:
        EndDialog(window, 1);
        break;
    }
}

INT_PTR DFormatNoticeDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // SetTexts and OnCommand work on the window field, so it is set before any message is handled.
    window = dialog;
    switch (message) {
    case WM_INITDIALOG:
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, encrypted ? kNoticeEncryptedMenuBar : kNoticeMenuBar,
                                                SHCMBF_HIDESIPBUTTON);
        SetTexts();
        AppShellStretchControl(dialog, kNoticeText, 5, 0);
        return TRUE;
    case WM_PAINT:
        AppShellPaintCornerPicture(dialog, kNoticeText, kNoticePicture);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // A transparent text background and the null brush let the dialog's own background show
        // behind static controls. For this message the dialog procedure's return value is the
        // brush itself, and a stock brush needs no deleting.
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_DESTROY:
        if (menuBar) DestroyWindow(menuBar);
        // Cleared so that the destructor does not destroy the bar a second time.
        menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DFormatNoticeDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWL_USER, lParam);
    auto* self = reinterpret_cast<DFormatNoticeDialog*>(GetWindowLongPtrW(dialog, DWL_USER));
    return self ? self->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

int AppShellShowOfficeFormatNotice(HMODULE module, HWND owner) { return NoticeShow(module, owner, false); }

int AppShellShowEncryptedPackageNotice(HMODULE module, HWND owner) { return NoticeShow(module, owner, true); }
