// Property sheets over the dialog manager: the sheet is a dialog the host lays
// out itself (the page area and a tab control along the bottom), each page a
// child dialog made from its template the first time its tab is chosen. A
// page's template is read and checked before anything is made from it.
#include "wince/PropertySheet.h"

#include "wince/ControlsInternal.h"
#include "wince/Resource.h"
#include "wince/WideString.h"

#include <algorithm>
#include <map>
#include <memory>

// Runs a modal sheet from start to end: PropertySheetW gathers the pages into a state on its own
// stack and hands it to the dialog, whose procedure registers it under the window when
// WM_INITDIALOG arrives. From then on tab clicks, PSM_ messages and OK or Cancel all pass through
// the same leave, show and end steps. Those steps call into the program's page procedures, which
// may end the sheet at that moment, so the window is looked up again before work on it continues.
// WM_DESTROY removes the entry, and that is how the steps notice.
struct PropSheetPageHandle {
    uint32_t magic = 0x45474150; // "PAGE"
    PROPSHEETPAGEW page{};
};

namespace {

constexpr int kPropSheetTabId = 0x3020;

struct PropSheetPage {
    PROPSHEETPAGEW page{};
    std::u16string title;
    std::vector<BYTE> templateCopy; // the page's template, made a child's
    // Null until the page is first shown; afterwards the window is hidden, not destroyed, when
    // another page takes over.
    HWND hwnd = nullptr;
};

struct PropSheetState {
    HWND hwnd = nullptr;
    HWND tab = nullptr;
    // Must not grow or move once the dialog runs: page dialogs and callbacks are given the address
    // of their entry's `page`.
    std::vector<PropSheetPage> pages;
    // Index of the shown page, -1 before the first one is shown.
    int current = -1;
    int start = 0;
    PFNPROPSHEETCALLBACK callback = nullptr;
    // What the callback answered to PSCB_GETVERSION, 0 without a callback; it is only reported in
    // the window dump.
    int version = 0;
};

// The states belong to the running PropertySheetW calls; an entry must be gone before its call
// returns, or it would point into a dead stack frame.
std::map<HWND, PropSheetState*>& PropSheets() {
    static std::map<HWND, PropSheetState*> sheets;
    return sheets;
}

// Null before WM_INITDIALOG and after WM_DESTROY, so it doubles as the test for whether a sheet is
// still alive.
PropSheetState* PropSheetOf(HWND hwnd) {
    auto it = PropSheets().find(hwnd);
    return it == PropSheets().end() ? nullptr : it->second;
}

// Scales in whole steps of 240 pixels of screen width: 240 and 320 give 20, 480 gives 40, and a
// narrower screen still gets 20.
int PropSheetTabHeight() { return 20 * std::max(1, GetSystemMetrics(SM_CXSCREEN) / 240); }

// In the sheet's client coordinates. A sheet lower than its tabs yields an empty area, never a
// negative height.
RECT PropSheetPageArea(HWND sheet) {
    RECT c;
    GetClientRect(sheet, &c);
    c.bottom = std::max<LONG>(c.top, c.bottom - PropSheetTabHeight());
    return c;
}

// The page's template, read and checked: its bytes (as a child dialog's) and
// its caption. False when it is missing or damaged.
bool PropSheetReadTemplate(PropSheetPage* p) {
    const PROPSHEETPAGEW& page = p->page;
    const BYTE* data = nullptr;
    size_t size = 0;
    if (page.dwFlags & PSP_DLGINDIRECT) {
        // A template the program holds is used as it stands (a child's);
        // one inside a resource is read within that resource.
        data = reinterpret_cast<const BYTE*>(page.pResource);
        WinceDialogSpec spec;
        if (!data || (WinceResourceExtent(page.hInstance, data, &size) && !WinceReadDialogTemplate(data, size, &spec))) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        if (!size) WinceReadDialogTemplate(data, 1u << 20, &spec);
        p->title = (page.dwFlags & PSP_USETITLE) && page.pszTitle && !IS_INTRESOURCE(page.pszTitle) ? page.pszTitle
                                                                                                   : spec.title;
        return true;
    } else {
        HRSRC res = FindResourceW(page.hInstance, page.pszTemplate, RT_DIALOG);
        if (!res) return false;
        data = static_cast<const BYTE*>(LockResource(LoadResource(page.hInstance, res)));
        size = SizeofResource(page.hInstance, res);
    }
    WinceDialogSpec spec;
    if (!data || !WinceReadDialogTemplate(data, size, &spec)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // The resource's bytes, made a child's template.
    p->templateCopy.assign(data, data + size);
    // The page must become a child without a frame of its own. It also loses WS_VISIBLE, so that
    // it appears only when PropSheetShowPage shows it, after PSN_SETACTIVE.
    DWORD style = spec.style;
    style = (style | WS_CHILD) & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | WS_BORDER | WS_THICKFRAME);
    // The style is the template's first four bytes, lowest byte first: 0x40000000 is written as 00
    // 00 00 40.
    for (int i = 0; i < 4; ++i) p->templateCopy[i] = static_cast<BYTE>(style >> (8 * i));
    if (!(page.dwFlags & PSP_USETITLE) || !page.pszTitle)
        p->title = spec.title;
    else if (IS_INTRESOURCE(page.pszTitle)) {
        // Zeroed first, so a string that cannot be loaded leaves an empty title; at most 127 units
        // are kept.
        WCHAR text[128] = {0};
        LoadStringW(page.hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(page.pszTitle)), text, 128);
        p->title = text;
    } else {
        p->title = page.pszTitle;
    }
    return true;
}

// Returns the page's answer. A page without a window answers 0, which PropSheetLeavePage takes as
// consent. The index must be valid, as it is not checked here.
LRESULT PropSheetNotifyPage(PropSheetState* s, int index, UINT code) {
    HWND page = s->pages[static_cast<size_t>(index)].hwnd;
    if (!IsWindow(page)) return 0;
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s->hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Makes the page if needed, then switches to it. It does not ask the old page, so callers go
// through PropSheetLeavePage first. False means the shown page has not changed.
bool PropSheetShowPage(PropSheetState* s, int index) {
    if (index < 0 || static_cast<size_t>(index) >= s->pages.size()) return false;
    if (index == s->current) return true;
    PropSheetPage& p = s->pages[static_cast<size_t>(index)];
    HWND sheet = s->hwnd;
    if (!IsWindow(p.hwnd)) {
        bool indirect = (p.page.dwFlags & PSP_DLGINDIRECT) != 0;
        // The template is usually there already, read for the tab's title; a page that failed then
        // is tried again here.
        if (!indirect && p.templateCopy.empty() && !PropSheetReadTemplate(&p)) return false;
        if (p.page.dwFlags & PSP_USECALLBACK && p.page.pfnCallback) p.page.pfnCallback(nullptr, PSPCB_CREATE, &p.page);
        RECT area = PropSheetPageArea(sheet);
        LPCDLGTEMPLATEW dialogTemplate =
            indirect ? p.page.pResource : reinterpret_cast<LPCDLGTEMPLATEW>(p.templateCopy.data());
        HWND page = CreateDialogIndirectParamW(p.page.hInstance, dialogTemplate, sheet, p.page.pfnDlgProc,
                                               reinterpret_cast<LPARAM>(&p.page));
        // Checked before the page's own result, because a sheet that is gone has taken its pages
        // with it.
        if (!PropSheetOf(sheet)) return false; // the page ended the sheet while it was made
        if (!page) return false;
        p.hwnd = page;
        // A page fills the area above the tabs, whatever size its template says.
        RECT now;
        GetWindowRect(page, &now);
        if (now.right - now.left != area.right || now.bottom - now.top != area.bottom - area.top)
            SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    int old = s->current;
    // Set before anything is sent, so that a page asking for the current page from its
    // PSN_SETACTIVE handler gets itself.
    s->current = index;
    if (old >= 0 && IsWindow(s->pages[static_cast<size_t>(old)].hwnd)) ShowWindow(s->pages[static_cast<size_t>(old)].hwnd, SW_HIDE);
    // Keeps the tab in step when the change came from PSM_SETCURSEL or the start page; the message
    // sends no TCN_SELCHANGE back, so this does not recurse.
    SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    PropSheetNotifyPage(s, index, PSN_SETACTIVE);
    // The handler may have ended the sheet or destroyed the page. The switch itself has happened,
    // so this still counts as success.
    if (!PropSheetOf(sheet) || !IsWindow(p.hwnd)) return true;
    ShowWindow(p.hwnd, SW_SHOW);
    HWND first = GetNextDlgTabItem(p.hwnd, nullptr, FALSE);
    SetFocus(first ? first : p.hwnd);
    return true;
}

// The shown page lets go; false when it keeps the sheet where it is.
bool PropSheetLeavePage(PropSheetState* s) {
    if (s->current < 0) return true;
    return PropSheetNotifyPage(s, s->current, PSN_KILLACTIVE) == 0;
}

void PropSheetEnd(PropSheetState* s, bool accepted) {
    HWND sheet = s->hwnd;
    // Both ways out tell the shown page, which applies what it holds when the
    // program has marked the sheet accepted; only OK may be refused.
    bool leave = PropSheetLeavePage(s);
    // The page may have ended the sheet while it was asked; a second EndDialog would then go to a
    // dead window.
    if (!PropSheetOf(sheet)) return;
    if (accepted && !leave) return;
    EndDialog(sheet, accepted ? 1 : 0);
}

INT_PTR CALLBACK PropSheetDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PropSheetState* s = PropSheetOf(hwnd);
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<PropSheetState*>(lParam);
        s->hwnd = hwnd;
        // Registered before the callback and the first page run, since the checks after them would
        // otherwise take the sheet for ended.
        PropSheets()[hwnd] = s;
        s->tab = GetDlgItem(hwnd, kPropSheetTabId);
        for (size_t i = 0; i < s->pages.size(); ++i) {
            // A page whose template cannot be read still gets a tab, perhaps an untitled one, so
            // that tab numbers and page numbers stay equal.
            if (s->pages[i].title.empty()) PropSheetReadTemplate(&s->pages[i]);
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(s->pages[i].title.c_str());
            SendMessageW(s->tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        if (s->callback) s->callback(hwnd, PSCB_INITIALIZED, 0);
        // If the start page fails, the first one is tried; if that fails too, the sheet ends with
        // -1. A sheet the program has already ended keeps its own result.
        if (!PropSheetShowPage(s, s->start) && PropSheetOf(hwnd) && !PropSheetShowPage(s, 0)) EndDialog(hwnd, -1);
        // FALSE keeps the dialog manager from moving the focus that PropSheetShowPage has set.
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!s || !hdr || hdr->hwndFrom != s->tab) return FALSE;
        if (hdr->code == TCN_SELCHANGING) {
            // The answer to a notification travels in DWL_MSGRESULT: 1 makes the tab control keep
            // its present tab.
            SetWindowLongPtrW(hwnd, DWL_MSGRESULT, PropSheetLeavePage(s) ? 0 : 1);
            return TRUE;
        }
        if (hdr->code == TCN_SELCHANGE) {
            int want = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
            // The tab control has already moved by now, so it is put back on the page still shown.
            if (!PropSheetShowPage(s, want) && PropSheetOf(hwnd)) SendMessageW(s->tab, TCM_SETCURSEL, s->current, 0);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (!s) return FALSE;
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            PropSheetEnd(s, LOWORD(wParam) == IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        if (s) PropSheetEnd(s, false);
        return TRUE;
    case PSM_SETCURSEL: {
        if (!s) return FALSE;
        int index = static_cast<int>(wParam);
        // The range comes first, so a bad index never disturbs the shown page: with three pages,
        // index 3 fails before PSN_KILLACTIVE is sent. Choosing the current page again sends
        // nothing either.
        bool ok = index >= 0 && static_cast<size_t>(index) < s->pages.size() && (index == s->current || PropSheetLeavePage(s)) &&
                  PropSheetOf(hwnd) && PropSheetShowPage(s, index);
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT, ok ? TRUE : FALSE);
        return TRUE;
    }
    case PSM_GETCURRENTPAGEHWND:
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT,
                          reinterpret_cast<LONG_PTR>(s && s->current >= 0 ? s->pages[static_cast<size_t>(s->current)].hwnd : nullptr));
        return TRUE;
    case PSM_GETTABCONTROL:
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(s ? s->tab : nullptr));
        return TRUE;
    case PSM_PRESSBUTTON:
        // Posted, not sent, so a page that presses the button from its own handler returns from it
        // before the sheet can end.
        if (s && (wParam == PSBTN_OK || wParam == PSBTN_CANCEL)) PostMessageW(hwnd, WM_COMMAND, wParam == PSBTN_OK ? IDOK : IDCANCEL, 0);
        return TRUE;
    case PSM_CHANGED:
        return TRUE;
    case WINCE_WM_DUMP:
        if (s)
            if (auto* info = reinterpret_cast<WinceDumpInfo*>(lParam))
                info->attributes += " propertysheet page=" + std::to_string(s->current) + " version=" + std::to_string(s->version);
        return FALSE;
    case WM_DESTROY:
        if (s) {
            // Each page with a callback hears this, even one whose tab was never chosen and which
            // has had no PSPCB_CREATE.
            for (PropSheetPage& p : s->pages)
                if (p.page.dwFlags & PSP_USECALLBACK && p.page.pfnCallback) p.page.pfnCallback(nullptr, PSPCB_RELEASE, &p.page);
            PropSheets().erase(hwnd);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

// False for a window that is not a live sheet, with `area` left as it was; `area` must not be
// null.
bool WincePropertySheetPageArea(HWND sheet, RECT* area) {
    if (!PropSheetOf(sheet)) return false;
    *area = PropSheetPageArea(sheet);
    return true;
}

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
    if (!page || page->dwSize != sizeof(PROPSHEETPAGEW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* h = new PropSheetPageHandle;
    // Only the record is copied: the title, template and other things it points to must live as
    // long as the page is used.
    h->page = *page;
    return h;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page || page->magic != 0x45474150) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Cleared before the memory goes, so the mark of a valid handle does not stay behind in it.
    page->magic = 0;
    delete page;
    return TRUE;
}

// Returns 1 for OK, 0 for Cancel and -1 for a failure; takes 1 to 64 pages and comes back only
// when the sheet has closed.
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
    if (!header || header->dwSize != sizeof(PROPSHEETHEADERW) || header->nPages == 0 || header->nPages > 64 ||
        !header->ppsp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (header->dwFlags & PSH_MODELESS) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    PropSheetState state;
    for (UINT i = 0; i < header->nPages; ++i) {
        PropSheetPage p;
        if (header->dwFlags & PSH_PROPSHEETPAGE) {
            const PROPSHEETPAGEW& page = header->ppsp[i];
            if (page.dwSize != sizeof(PROPSHEETPAGEW)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return -1;
            }
            p.page = page;
        } else {
            HPROPSHEETPAGE h = header->phpage[i];
            if (!h || h->magic != 0x45474150) {
                SetLastError(ERROR_INVALID_HANDLE);
                return -1;
            }
            // The handle is only read: the sheet works on its own copy, and
            // DestroyPropertySheetPage is what frees the handle.
            p.page = h->page;
        }
        state.pages.push_back(std::move(p));
    }
    // Falls back to the first page when the start page is given by name or lies out of range, as
    // index 3 of three pages does.
    state.start = (header->dwFlags & PSH_USEPSTARTPAGE) || header->nStartPage >= header->nPages
                      ? 0
                      : static_cast<int>(header->nStartPage);
    if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback) {
        state.callback = header->pfnCallback;
        // No window exists yet, hence the null handle; PSCB_INITIALIZED later brings the real one.
        header->pfnCallback(nullptr, PSCB_PRECREATE, 0);
        state.version = header->pfnCallback(nullptr, PSCB_GETVERSION, 0);
    }
    // A full-screen sheet between the task bar and the menu bar, laid out in pixels.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    WinceDialogSpec spec;
    spec.pixels = true;
    // Placed within the work area, wherever the owner lies.
    spec.style = WS_POPUP | DS_ABSALIGN;
    spec.x = 0;
    spec.y = 0;
    spec.cx = work.right - work.left;
    // Room is left for the menu bar: a work area from 26 to 320 with a menu of 26 gives a height
    // of 268, and tabs 20 high then start at 248.
    spec.cy = work.bottom - work.top - GetSystemMetrics(SM_CYMENU);
    spec.title = header->pszCaption && !IS_INTRESOURCE(header->pszCaption) ? header->pszCaption : u"";
    WinceDialogItem tab;
    tab.style = WS_CHILD | WS_VISIBLE | TCS_BOTTOM | TCS_FOCUSNEVER;
    tab.x = 0;
    tab.y = spec.cy - PropSheetTabHeight();
    tab.cx = spec.cx;
    tab.cy = PropSheetTabHeight();
    tab.id = kPropSheetTabId;
    tab.className = WC_TABCONTROLW;
    spec.items.push_back(tab);
    SetLastError(0);
    INT_PTR result = WinceRunModalDialog(header->hInstance, spec, header->hwndParent, PropSheetDialogProc,
                                         reinterpret_cast<LPARAM>(&state));
    // WM_DESTROY normally did this already, and erasing twice does no harm; it must happen before
    // `state` goes out of scope.
    if (state.hwnd) PropSheets().erase(state.hwnd);
    return result < 0 ? -1 : result;
}
