// The about box (template 1058, menu bar 128). The page is scrolled by its own
// vertical bar, the keys and the bar's pen; the state lives here while the box
// is shown (one at a time).
#include "appshell/AboutBox.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "appshell/AppShellWeb.h"

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/WideString.h"
#include "wince/Window.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Runs one modal dialog whose state sits in a single global record, gAbout. AboutBoxRun fills the
// record, the dialog procedure works on it while the box is up, and it is cleared once the dialog
// returns. WM_INITDIALOG measures the template, and WM_SIZE works out from that how much of the
// page does not fit. Bar and key input both end in AboutBoxScroll, which limits the step before
// AboutMoveBy shifts the page, so the stored position stays between 0 and the range.
constexpr UINT kAboutTemplate = 1058;
constexpr UINT kAboutMenuBar = 128;
constexpr int kAboutName = 1140, kAboutVersion = 1141, kAboutWeb = 1605;
constexpr UINT kAboutCaption = 880;
constexpr size_t kAboutVersionChars = 30;

struct AboutState {
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    std::u16string name;
    // Tells a null name from an empty one: null leaves the template's own text in the name field,
    // empty blanks it.
    bool hasName = false;
    WCHAR version[kAboutVersionChars] = {0};
    int visibleHeight = 0;
    int position = 0;
    SIZE templateSize{0, 0};
};
AboutState gAbout;

// Pixels of the template that lie beyond the visible height, and so the largest scroll position.
// It is 0 when the page fits.
int AboutRange() { return std::max(0, static_cast<int>(gAbout.templateSize.cy) - gAbout.visibleHeight); }

// Expects a step already limited to the range, as nothing is checked here. A positive step goes
// down the page, so the contents move up by the same amount.
void AboutMoveBy(HWND dialog, int step) {
    if (step == 0) return;
    gAbout.position += step;
    SetScrollPos(dialog, SB_VERT, gAbout.position, TRUE);
    ScrollWindowEx(dialog, 0, -step, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

} // namespace

bool AboutBoxGetTemplateSize(HMODULE module, SIZE* pixels) {
    return pixels && WinceGetDialogTemplateSize(module, MAKEINTRESOURCEW(kAboutTemplate), pixels);
}

INT_PTR AboutBoxRun(HMODULE module, HWND owner, LPCWSTR programName) {
    AppShellHideInputPanel();
    gAbout = AboutState{};
    // Has to be set before the dialog opens: WM_INITDIALOG takes the menu bar, caption and
    // template size from this module while DialogBoxParamW is still running.
    gAbout.module = module;
    // Gives "3.0032 (702)", 12 characters and a terminator, within the 30 of the buffer.
    SwPrintf(gAbout.version, kAboutVersionChars, u"%s (%d)", kAboutBoxVersion, kAboutBoxBuild);
    if (programName) {
        gAbout.name = programName;
        gAbout.hasName = true;
    }
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kAboutTemplate), owner, AboutBoxProc, 0);
    AppShellHideInputPanel();
    gAbout = AboutState{};
    return end;
}

INT_PTR AppShellShowAboutBox(HMODULE module, HWND owner, LPCWSTR programName) {
    return AboutBoxRun(module, owner, programName);
}

void AboutBoxLayout(HWND dialog) {
    RECT window;
    GetWindowRect(dialog, &window);
    gAbout.visibleHeight = (window.bottom - window.top) - 20;
    int range = AboutRange();
    // The bar's last position is its maximum less the page: the maximum takes
    // the page in, so the thumb reaches the end of the range.
    int page = range / 10;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // With a range of 200 the page is 20 and the maximum 219, so the last position is 219 - 20 + 1
    // = 200. A range below 10 has a page of 0, and the inner max keeps that from taking 1 off the
    // maximum.
    info.nMax = range > 0 ? range + std::max(page - 1, 0) : 0;
    info.nPage = static_cast<UINT>(page);
    info.nPos = 0;
    SetScrollInfo(dialog, SB_VERT, &info, TRUE);
    // A new layout starts at the top: the page is moved back with the bar.
    if (gAbout.position != 0) {
        ScrollWindowEx(dialog, 0, gAbout.position, nullptr, nullptr, nullptr, nullptr,
                       SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        gAbout.position = 0;
    }
}

void AboutBoxScroll(HWND dialog, int request, int thumb) {
    int range = AboutRange();
    int line = range / 20, page = range / 10;
    int step = 0;
    switch (request) {
    case SB_LINEUP:
    case SB_PAGEUP:
        if (gAbout.position > 0) step = -std::min(request == SB_LINEUP ? line : page, gAbout.position);
        break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        // At position 195 of 200 a page step of 20 is cut to the 5 that remain, so the page stops
        // exactly at its end.
        if (gAbout.position < range) step = std::min(request == SB_LINEDOWN ? line : page, range - gAbout.position);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        step = std::clamp(thumb, 0, range) - gAbout.position;
        break;
    default:
        return;
    }
    AboutMoveBy(dialog, step);
}

void AboutBoxKeyDown(HWND dialog, UINT virtualKey) {
    switch (virtualKey) {
    case VK_PRIOR: AboutBoxScroll(dialog, SB_PAGEUP, 0); break;
    case VK_NEXT: AboutBoxScroll(dialog, SB_PAGEDOWN, 0); break;
    case VK_UP: AboutBoxScroll(dialog, SB_LINEUP, 0); break;
    case VK_DOWN: AboutBoxScroll(dialog, SB_LINEDOWN, 0); break;
    }
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        gAbout.menuBar = AppShellSetUpFullScreenDialog(dialog, gAbout.module, kAboutMenuBar, SHCMBF_HIDESIPBUTTON);
        if (gAbout.hasName) SetDlgItemTextW(dialog, kAboutName, gAbout.name.c_str());
        SetDlgItemTextW(dialog, kAboutVersion, gAbout.version);
        SetDlgItemTextW(dialog, kAboutWeb, kAppShellWebHost);
        // Starts null because the free below also runs when loading fails.
        WCHAR* caption = nullptr;
        if (AppShellLoadString(gAbout.module, kAboutCaption, &caption) == kQelOk) {
            std::u16string title = caption;
            // No separator is put in, so any space before the name has to come from the caption
            // resource.
            if (gAbout.hasName) title += gAbout.name;
            SetWindowTextW(dialog, title.c_str());
        }
        free(caption);
        if (!AboutBoxGetTemplateSize(gAbout.module, &gAbout.templateSize)) gAbout.templateSize = SIZE{0, 0};
        gAbout.position = 0;
        return TRUE;
    }
    case WM_SIZE:
        AboutBoxLayout(dialog);
        return TRUE;
    case WM_VSCROLL:
        AboutBoxScroll(dialog, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return TRUE;
    case WM_GETDLGCODE:
        // The page takes the arrows: nothing on it has the focus.
        SetWindowLongW(dialog, DWL_MSGRESULT, DLGC_WANTARROWS);
        return TRUE;
    case WM_KEYDOWN:
        AboutBoxKeyDown(dialog, static_cast<UINT>(wParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case kAppShellCommandOk:
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (gAbout.menuBar) DestroyWindow(gAbout.menuBar);
        gAbout.menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}
