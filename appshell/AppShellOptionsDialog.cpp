// The options dialog (template 1061, menu bar 121): six default-handler check
// boxes and the new-document format on a page taller than the screen, which
// scrolls by its bar, the keys and when a control takes the focus. Its state
// is process-wide and reset for each run.
#include "appshell/AppShellOptionsDialog.h"

#include "appshell/AppShell.h"
#include "appshell/AppShellAssociations.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Window.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Runs a modal options page whose window procedures all work on one shared gOptions.
// AppShellRunOptionsDialog resets that state, and WM_INITDIALOG then fills the controls and
// records what was in place, so that OptionsDialogApply can later act on the differences alone.
// Scroll requests from the bar, the keys and the focus hook meet in OptionsDialogScroll and go
// through OptionsScrollTo, which keeps the bar, the page and the stored position in step.
// OptionsDialogLayout must have measured the window before there is a range to scroll over.
constexpr UINT kOptionsTemplate = 1061;
constexpr UINT kOptionsMenuBar = 121;
constexpr int kOptionsHeading = 1763;
constexpr int kOptionsFormatList = 1766;
constexpr UINT kOptionsOldFormats = 1767, kOptionsNewFormats = 1768;
constexpr UINT kOptionsChangedText = 651, kOptionsChangedCaption = 652;

// The kinds in the order they are applied, with their check boxes.
enum OptionsKind { kOptionsWord, kOptionsText, kOptionsWorkbooks, kOptionsSlides, kOptionsPdf, kOptionsZip, kOptionsKinds };
// Indexed by OptionsKind and not in order of id: kOptionsText is 1, so its box is the second
// entry, 1761.
constexpr int kOptionsBoxes[kOptionsKinds] = {1757, 1761, 1758, 1759, 1760, 1762};

// The controls that scroll the page into view when they take the focus.
constexpr int kOptionsWatched[] = {1766, 1757, 1758, 1759, 1760, 1761, 1762};
// Must equal the number of ids in kOptionsWatched, as it sizes the saved procedures and bounds the
// loops over both arrays.
constexpr int kOptionsWatchedCount = 7;

// What one run of the dialog remembers. The defaults are the state before WM_INITDIALOG, and
// assigning a fresh OptionsState restores them without freeing anything.
struct OptionsState {
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    int visibleHeight = 0;
    // Pixels the page is currently moved up, from 0 to OptionsRange().
    int position = 0;
    // 1 for the old formats, 2 for the new ones, 0 while no format is known to be stored.
    DWORD storedFormat = 0;
    // List indexes as CB_ADDSTRING returned them. They stay -1, the value of CB_ERR, when the text
    // could not be loaded.
    LRESULT oldFormatsItem = -1;
    LRESULT newFormatsItem = -1;
    // The registrations found at the start, by OptionsKind. OptionsDialogApply compares the boxes
    // with these.
    BYTE inPlace[kOptionsKinds] = {};
    WNDPROC previous[kOptionsWatchedCount] = {};
    SIZE templateSize{0, 0};
    HFONT headingFont = nullptr;
};
// The procedures reach this without a window pointer, so only one options dialog can run at a
// time.
OptionsState gOptions;

// The part of the page that does not fit: a template 440 pixels tall with 240 visible gives 200. A
// page that fits gives 0 and cannot scroll.
int OptionsRange() { return std::max(0, static_cast<int>(gOptions.templateSize.cy) - gOptions.visibleHeight); }

void OptionsScrollTo(HWND dialog, int position) {
    position = std::clamp(position, 0, OptionsRange());
    // Positive when moving down the page. The contents go the other way, hence -step below: from
    // 40 to 100 they move up by 60.
    int step = position - gOptions.position;
    if (step == 0) return;
    gOptions.position = position;
    SetScrollPos(dialog, SB_VERT, position, TRUE);
    ScrollWindowEx(dialog, 0, -step, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

// Registers one kind's file types from folder and returns that call's status. The default branch
// stands for kOptionsZip, so a new kind needs a case of its own here and in OptionsUnregister.
DWORD OptionsRegister(int kind, LPCWSTR folder) {
    switch (kind) {
    case kOptionsWord: return AppShellRegisterScribonTypes(folder);
    case kOptionsText: return AppShellRegisterTextType(folder);
    case kOptionsWorkbooks: return AppShellRegisterTallionTypes(folder);
    case kOptionsSlides: return AppShellRegisterVistrelTypes(folder);
    case kOptionsPdf: return AppShellRegisterFolianTypes(folder);
    default: return AppShellRegisterBundrelTypes(folder);
    }
}

DWORD OptionsUnregister(int kind) {
    switch (kind) {
    case kOptionsWord: return AppShellUnregisterScribonTypes();
    case kOptionsText: return AppShellUnregisterTextType();
    case kOptionsWorkbooks: return AppShellUnregisterTallionTypes();
    case kOptionsSlides: return AppShellUnregisterVistrelTypes();
    case kOptionsPdf: return AppShellUnregisterFolianTypes();
    default: return AppShellUnregisterBundrelTypes();
    }
}

} // namespace

bool OptionsDialogGetTemplateSize(HMODULE module, SIZE* pixels) {
    return pixels && WinceGetDialogTemplateSize(module, MAKEINTRESOURCEW(kOptionsTemplate), pixels);
}

UINT AppShellRunOptionsDialog(HMODULE module, HWND owner) {
    AppShellHideInputPanel();
    gOptions = OptionsState{};
    gOptions.module = module;
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kOptionsTemplate), owner, OptionsDialogProc, 0);
    // The heading control uses the font for as long as the dialog exists, so it is deleted only
    // after the modal call has returned.
    if (gOptions.headingFont) DeleteObject(gOptions.headingFont);
    gOptions = OptionsState{};
    // Everything other than the OK command counts as Cancel, including the -1 of a dialog that
    // could not be created.
    return end == static_cast<INT_PTR>(kAppShellCommandOk) ? kAppShellCommandOk : kAppShellCommandCancel;
}

DWORD OptionsDialogInit(HWND dialog) {
    // 1, 2. What is in place now; a failing query leaves every box unchecked.
    BYTE found[kOptionsKinds] = {};
    // Each query runs only if those before it succeeded. The results are collected in found first,
    // so a late failure does not leave some boxes set and others not.
    DWORD status = AppShellCheckScribonDefaultHandler(nullptr, nullptr, &found[kOptionsWord], &found[kOptionsText]);
    if (status == 0) status = AppShellCheckTallionDefaultHandler(nullptr, nullptr, &found[kOptionsWorkbooks]);
    if (status == 0) status = AppShellCheckVistrelDefaultHandler(nullptr, nullptr, &found[kOptionsSlides]);
    if (status == 0) status = AppShellCheckFolianDefaultHandler(nullptr, nullptr, &found[kOptionsPdf]);
    if (status == 0) status = AppShellCheckBundrelDefaultHandler(nullptr, nullptr, &found[kOptionsZip]);
    if (status == 0) {
        for (int k = 0; k < kOptionsKinds; ++k) {
            // After a failed query these stay 0, so on OK a ticked box registers its kind and an
            // unticked one does nothing.
            gOptions.inPlace[k] = found[k] ? 1 : 0;
            CheckDlgButton(dialog, kOptionsBoxes[k], found[k] ? BST_CHECKED : BST_UNCHECKED);
        }
    }

    // 3. The bold heading.
    if (!gOptions.headingFont) {
        HDC dc = GetDC(dialog);
        int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
        if (dc) ReleaseDC(dialog, dc);
        LOGFONTW font{};
        font.lfHeight = -MulDiv(10, dpi, 72);
        font.lfWeight = FW_BOLD;
        gOptions.headingFont = CreateFontIndirectW(&font);
    }
    SendDlgItemMessageW(dialog, kOptionsHeading, WM_SETFONT, reinterpret_cast<WPARAM>(gOptions.headingFont), TRUE);

    // 4. The two formats.
    WCHAR* text = nullptr;
    if (AppShellLoadString(gOptions.module, kOptionsOldFormats, &text) == kQelOk)
        gOptions.oldFormatsItem =
            SendDlgItemMessageW(dialog, kOptionsFormatList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    free(text);
    // Cleared so that, if the second load fails without writing text, free gets null and not the
    // block just released.
    text = nullptr;
    if (AppShellLoadString(gOptions.module, kOptionsNewFormats, &text) == kQelOk)
        gOptions.newFormatsItem =
            SendDlgItemMessageW(dialog, kOptionsFormatList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    free(text);

    // 5. The stored format; anything else becomes the 97-2003 formats.
    DWORD format = 0;
    if (AppShellGetNewFileFormat(&format) == 0 && (format == 1 || format == 2)) {
        gOptions.storedFormat = format;
        SendDlgItemMessageW(dialog, kOptionsFormatList, CB_SETCURSEL,
                            static_cast<WPARAM>(format == 2 ? gOptions.newFormatsItem : gOptions.oldFormatsItem), 0);
        return 0;
    }
    // The default is stored as soon as the dialog opens, so it remains even when the user cancels.
    DWORD written = AppShellSetNewFileFormat(1);
    // Leaves storedFormat at 0 and the list without a selection. Apply then also works out 0 and
    // writes no format.
    if (written != 0) return written;
    gOptions.storedFormat = 1;
    SendDlgItemMessageW(dialog, kOptionsFormatList, CB_SETCURSEL, static_cast<WPARAM>(gOptions.oldFormatsItem), 0);
    return 0;
}

DWORD OptionsDialogApply(HWND dialog) {
    WCHAR folder[kAppShellFolderChars] = {0};
    AppShellGetAssociationFolder(folder);
    DWORD status = 0;
    bool changed = false;
    for (int k = 0; k < kOptionsKinds; ++k) {
        bool checked = IsDlgButtonChecked(dialog, kOptionsBoxes[k]) == BST_CHECKED;
        // Only a box that differs from inPlace acts: ticked and not in place registers, unticked
        // and in place unregisters. Kinds the user left alone keep their registrations untouched.
        if (checked && !gOptions.inPlace[k]) {
            status = OptionsRegister(k, folder);
            changed = true;
        } else if (!checked && gOptions.inPlace[k]) {
            status = OptionsUnregister(k);
            changed = true;
        }
    }
    LRESULT selected = SendDlgItemMessageW(dialog, kOptionsFormatList, CB_GETCURSEL, 0, 0);
    // CB_ERR must be tested first, because an item whose text did not load also holds -1 and would
    // match an empty selection. With the old formats at index 0 and the new at 1, selection 1
    // gives format 2.
    DWORD format = selected == CB_ERR ? 0
                   : selected == gOptions.oldFormatsItem ? 1
                   : selected == gOptions.newFormatsItem ? 2
                                                         : 0;
    if (format != gOptions.storedFormat) status = AppShellSetNewFileFormat(format);
    // Shown once after the loop, however many kinds changed; a change of format alone does not
    // bring it up.
    if (changed) (void)AppShellMessageBox(gOptions.module, dialog, kOptionsChangedCaption, kOptionsChangedText,
                                          kAppShellInfoStyle, nullptr);
    return status;
}

void OptionsDialogLayout(HWND dialog) {
    RECT window;
    GetWindowRect(dialog, &window);
    // Must be set before OptionsRange is called, which subtracts it from the template's height. A
    // window 320 pixels tall gives 240.
    gOptions.visibleHeight = (window.bottom - window.top) - 80;
    int range = OptionsRange();
    int page = range / 10;
    // The maximum takes the page in, so the thumb reaches the end of the range.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // For range 200 the page is 20 and nMax 219, so the thumb stops at 219 - 20 + 1 = 200.
    info.nMax = range > 0 ? range + std::max(page - 1, 0) : 0;
    info.nPage = static_cast<UINT>(page);
    info.nPos = 0;
    SetScrollInfo(dialog, SB_VERT, &info, TRUE);
    // The page goes back to the top with the bar.
    if (gOptions.position != 0) {
        ScrollWindowEx(dialog, 0, gOptions.position, nullptr, nullptr, nullptr, nullptr,
                       SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        gOptions.position = 0;
    }
}

// Turns a bar request into a target position. A line is a twentieth of the range, 10 pixels for
// 200, while a page request goes straight to the top or the bottom. Targets may lie outside the
// range, as OptionsScrollTo clamps them; thumb matters only for the two thumb requests.
void OptionsDialogScroll(HWND dialog, int request, int thumb) {
    int range = OptionsRange();
    int line = range / 20;
    switch (request) {
    case SB_LINEUP: OptionsScrollTo(dialog, gOptions.position - line); break;
    case SB_LINEDOWN: OptionsScrollTo(dialog, gOptions.position + line); break;
    case SB_PAGEUP: OptionsScrollTo(dialog, 0); break;
    case SB_PAGEDOWN: OptionsScrollTo(dialog, range); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: OptionsScrollTo(dialog, thumb); break;
    }
}

void OptionsDialogKeyDown(HWND dialog, UINT virtualKey) {
    switch (virtualKey) {
    case VK_PRIOR: OptionsDialogScroll(dialog, SB_PAGEUP, 0); break;
    case VK_NEXT: OptionsDialogScroll(dialog, SB_PAGEDOWN, 0); break;
    case VK_UP: OptionsDialogScroll(dialog, SB_LINEUP, 0); break;
    case VK_DOWN: OptionsDialogScroll(dialog, SB_LINEDOWN, 0); break;
    }
}

// Stands in front of every watched control's own procedure. On focus it brings the page to the end
// where the control lies, then passes the message on, so the control still handles its focus
// itself.
LRESULT CALLBACK OptionsDialogControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETFOCUS) {
        HWND dialog = GetParent(control);
        RECT c, d;
        GetWindowRect(control, &c);
        GetWindowRect(dialog, &d);
        // Both rectangles are in screen coordinates and so compare directly. With the dialog's
        // bottom at 320, a control ending at 360 sends the page to its lower end.
        if (c.bottom > d.bottom) OptionsDialogScroll(dialog, SB_PAGEDOWN, 0);
        else if (c.top < d.top) OptionsDialogScroll(dialog, SB_PAGEUP, 0);
    }
    int id = GetDlgCtrlID(control);
    // One procedure serves all the controls, so the id is what finds the right saved procedure.
    for (int i = 0; i < kOptionsWatchedCount; ++i)
        if (kOptionsWatched[i] == id && gOptions.previous[i])
            return CallWindowProcW(gOptions.previous[i], control, message, wParam, lParam);
    return DefWindowProcW(control, message, wParam, lParam);
}

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        gOptions.menuBar = AppShellSetUpFullScreenDialog(dialog, gOptions.module, kOptionsMenuBar,
                                                         SHCMBF_HIDESIPBUTTON);
        (void)OptionsDialogInit(dialog);
        // Comes before the controls are hooked below, so this first focus does not run the
        // scrolling in OptionsDialogControlProc.
        SetFocus(GetDlgItem(dialog, kOptionsFormatList));
        // Without a template size the range is 0 and the page stays at the top.
        if (!OptionsDialogGetTemplateSize(gOptions.module, &gOptions.templateSize)) gOptions.templateSize = SIZE{0, 0};
        gOptions.position = 0;
        for (int i = 0; i < kOptionsWatchedCount; ++i) {
            HWND control = GetDlgItem(dialog, kOptionsWatched[i]);
            if (!control) continue;
            gOptions.previous[i] = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(control, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(OptionsDialogControlProc)));
        }
        return FALSE; // the focus is set
    case WM_SIZE:
        OptionsDialogLayout(dialog);
        return TRUE;
    case WM_KEYDOWN:
        OptionsDialogKeyDown(dialog, static_cast<UINT>(wParam));
        return TRUE;
    case WM_VSCROLL:
        // The message carries the thumb position in 16 bits, read here as a signed number.
        OptionsDialogScroll(dialog, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case kAppShellCommandOk:
            (void)OptionsDialogApply(dialog);
            // Ends the dialog only after the apply step, which still has to read the boxes and the
            // list.
            EndDialog(dialog, kAppShellCommandOk);
            return TRUE;
        case IDCANCEL:
        case kAppShellCommandCancel:
            EndDialog(dialog, kAppShellCommandCancel);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // The handle is cleared afterwards so that it is not destroyed twice.
        if (gOptions.menuBar) DestroyWindow(gOptions.menuBar);
        gOptions.menuBar = nullptr;
        return FALSE;
    }
    (void)lParam;
    return FALSE;
}
