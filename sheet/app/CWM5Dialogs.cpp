// Tallion's dialogs for the engine's commands: rows and columns, a new sheet's place, a sheet's
// name and protection, go to, find, sort and insert function, over one shared template runner.
#include "sheet/app/CWM5Dialogs.h"

#include <cstring>

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellStrings.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/edit/EditSession.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/CellReference.h"
#include "workbook/engine/CellText.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentServices.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/Window.h"
#include "wince/Windows.h"

namespace {

// DialogBoxParamW hands the object's address over as the lParam of WM_INITDIALOG, and it is kept
// in the window's DWL_USER slot for later messages. A message that comes before WM_INITDIALOG
// finds zero there and gets 0, meaning not handled.
INT_PTR CALLBACK DialogProcThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(window, DWL_USER, lParam);
    auto* instance = reinterpret_cast<CWM5TemplateDialog*>(GetWindowLongPtrW(window, DWL_USER));
    return instance ? instance->Procedure(window, message, wParam, lParam) : 0;
}

// Writes value in decimal into the control. The digits come out lowest first and are then turned
// round: 305 gives 5, 0, 3 and is shown as "305".
void DialogsSetNumber(HWND dialog, int id, uint32_t value) {
    WCHAR text[16] = {};
    int n = 0;
    char digits[16];
    // The body runs once even for zero, so 0 is shown as "0" and not as an empty field. A uint32_t
    // has at most ten digits, so both buffers suffice and text keeps its closing zero.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i)
        text[i] = WCHAR(digits[n - 1 - i]);
    SetDlgItemTextW(dialog, id, text);
}

// A header cell's text for the sort dialog's key lists; false when the cell cannot be read.
bool DialogsCellText(SheetController* controller, uint32_t column, uint32_t row, WCHAR* out,
                     uint32_t capacity) {
    // Cleared before anything can fail, so the caller has an empty string whenever this returns
    // false.
    out[0] = 0;
    Document* document = controller ? SheetControllerGetDocument(controller) : nullptr;
    Sheet* sheet = controller ? SheetControllerActiveSheet(controller) : nullptr;
    if (!document || !sheet)
        return false;
    bool exists = false;
    WCHAR* text = nullptr;
    const QelError e = SheetGetCellEditText(
        document, sheet, column, row, SheetControllerGetLocale(controller), &exists, &text, nullptr, nullptr);
    if (e != kQelOk)
        return false;
    uint32_t n = 0;
    // Stops one short of capacity to leave room for the terminator: with a capacity of 256 at most
    // 255 characters are copied, and a longer text is cut.
    for (const WCHAR* p = text; p && *p && n + 1 < capacity; ++p)
        out[n++] = *p;
    out[n] = 0;
    // The text handed back is engine memory that this function owns once the read has succeeded.
    if (text)
        EngineFree(text);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The shared runner.

CWM5TemplateDialog::~CWM5TemplateDialog() {
    if (font)
        DeleteObject(font);
}

// Makes the bold label font from the system font's description. If that cannot be read, an empty
// description is used and the system picks a face. The dialogs' Init methods return this result,
// so a missing font stops them there.
QelError CWM5TemplateDialog::MakeFont() {
    LOGFONTW f{};
    if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof f, &f))
        f = LOGFONTW{};
    HDC screen = GetDC(nullptr);
    // Nine points in pixels at the screen's resolution: 9 * 96 / 72 = 12 at 96 dots per inch, 24
    // at 192. The minus sign asks for character height, not cell height. Without a screen context
    // 96 is assumed.
    f.lfHeight = -MulDiv(9, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
    if (screen)
        ReleaseDC(nullptr, screen);
    f.lfWeight = 700;
    // Init may run more than once on the same object, so an earlier font is released before its
    // handle is overwritten.
    if (font)
        DeleteObject(font);
    font = CreateFontIndirectW(&f);
    return font ? kQelOk : generalErrMemoryError;
}

// Gives a label the bold font; without one it keeps the template's. The control doesn't copy the
// font, so the font has to live as long as the dialog window. It does, since the destructor is
// what deletes it.
void CWM5TemplateDialog::SetLabelFont(int id) {
    if (font)
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Runs the modal loop and returns what was given to EndDialog. The object passes itself as the
// parameter that DialogProcThunk stores, so it must stay alive until this returns.
INT_PTR CWM5TemplateDialog::RunTemplate(UINT templateId) {
    return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), parent, DialogProcThunk,
                           reinterpret_cast<LPARAM>(this));
}

// Reports the outcome through *result: 0 when the dialog ended with kDialogDone, 1 for any other
// ending, a template that would not open included. The return value is kQelOk either way, so
// callers must look at *result.
QelError CWM5TemplateDialog::Execute(SheetController* c, uint32_t* result) {
    controller = c;
    const INT_PTR r = RunTemplate(TemplateId());
    *result = r == kDialogDone ? 0 : 1;
    return kQelOk;
}

void CWM5TemplateDialog::End(UINT result) {
    EndDialog(dialog, result);
}

// Takes the commands that a derived dialog doesn't handle itself. Overrides pass their remaining
// ids on to this one so that both cancel ids still close the dialog.
void CWM5TemplateDialog::OnCommand(UINT id, UINT) {
    if (id == kDialogCancel || id == IDCANCEL)
        End(kDialogCancel);
}

// Handles the messages that the template dialogs share and leaves the rest to OnMessage. On
// WM_INITDIALOG the order is the window handle, the shell's set-up, the menu bar, then OnInit,
// because OnInit uses both dialog and menuBar.
INT_PTR CWM5TemplateDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        dialog = window;
        SHINITDLGINFO info{};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = window;
        info.dwFlags = InitFlags();
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = window;
        bar.nToolBarId = MenuBarId();
        bar.hInstRes = module;
        // Without its full-screen set-up or its menu bar the dialog cannot be finished: cancelled.
        if (!SHInitDialog(&info) || !SHCreateMenuBar(&bar) || !bar.hwndMB) {
            EndDialog(window, kDialogCancel);
            return FALSE;
        }
        menuBar = bar.hwndMB;
        // Asks the menu bar to send the Back key to the dialog as WM_HOTKEY instead of acting on
        // it by default. The WM_HOTKEY case below depends on this.
        SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
        if (!OnInit())
            EndDialog(window, kDialogCancel);
        // FALSE keeps the dialog manager from setting the focus itself, which would undo a
        // SetFocus made in OnInit.
        return FALSE;
    }
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_HOTKEY:
        // For WM_HOTKEY the high word of lParam is the key and the low word holds the modifiers.
        if (HIWORD(lParam) == VK_TBACK) {
            if (BackEnds()) {
                // The key is reported both when pressed and when released. Only the press closes
                // the dialog; the release is swallowed.
                if (!(LOWORD(lParam) & MOD_KEYUP))
                    End(kDialogCancel);
            } else {
                // When Back doesn't close the dialog it goes to the focused control, so that in an
                // edit field it deletes a character.
                SHSendBackToFocusWindow(message, wParam, lParam);
            }
        }
        return TRUE;
    case WM_DESTROY:
        if (menuBar)
            DestroyWindow(menuBar);
        // Both handles are cleared because the object outlives its window and may be run again.
        // RebuildMenuBar also refuses to work once dialog is null.
        menuBar = nullptr;
        dialog = nullptr;
        return FALSE;
    default:
        return OnMessage(message, wParam, lParam);
    }
}

INT_PTR CWM5TemplateDialog::OnMessage(UINT, WPARAM, LPARAM) { return FALSE; }

// Asks MenuBarId again and swaps the bar. The new bar is created before the old one is destroyed,
// so a failure returns false and leaves the old bar in use.
bool CWM5TemplateDialog::RebuildMenuBar() {
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = dialog;
    bar.nToolBarId = MenuBarId();
    bar.hInstRes = module;
    if (!dialog || !SHCreateMenuBar(&bar) || !bar.hwndMB)
        return false;
    if (menuBar)
        DestroyWindow(menuBar);
    menuBar = bar.hwndMB;
    // The key override belongs to one menu bar, so the new bar needs it again or Back would stop
    // reaching the dialog.
    SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    // The soft keys belong to the active window's bar: the dialog's again.
    SetActiveWindow(dialog);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scrolling dialogs.

namespace {

// One state serves whichever dialog is scrolling, so only one can scroll at a time. The functions
// below compare their window with its dialog member and ignore others.
ScrollingDialogState gScrolling;

// The procedures the subclassed controls had, by control id.
struct ScrollingDialogSaved {
    int id;
    // Null marks a free entry.
    WNDPROC proc;
};
// Entries are filled from the front and are not cleared when a dialog closes. They are keyed by
// control id alone, so a later control with the same id takes over the entry.
ScrollingDialogSaved gScrollingSaved[24] = {};

WNDPROC ScrollingDialogSavedProc(int id) {
    for (const ScrollingDialogSaved& s : gScrollingSaved)
        if (s.proc && s.id == id)
            return s.proc;
    return nullptr;
}

// How far the content can move, in pixels: content 300 high in a view of 240 gives 60. Content
// that fits gives 0, never a negative range.
int32_t ScrollingDialogRange() {
    const int32_t range = gScrolling.content.cy - gScrolling.viewHeight;
    return range > 0 ? range : 0;
}

// Moves the controls so that the content shows from the given position.
void ScrollingDialogMoveTo(HWND dialog, int32_t position) {
    // The controls move the opposite way to the position: going from 10 to 40 gives a delta of 30
    // and shifts them up by 30.
    const int32_t delta = position - gScrolling.position;
    if (!delta)
        return;
    gScrolling.position = position;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    si.nPos = position;
    SetScrollInfo(dialog, SB_VERT, &si, TRUE);
    // SW_SCROLLCHILDREN moves the child windows along with the pixels. The uncovered strip is
    // invalidated and erased, and UpdateWindow paints it at once instead of after the next steps
    // of a drag.
    ScrollWindowEx(dialog, 0, -delta, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    UpdateWindow(dialog);
}

} // namespace

ScrollingDialogState& ScrollingDialogCurrent() {
    return gScrolling;
}

bool ScrollingDialogTemplateSize(HMODULE module, UINT templateId, SIZE* size) {
    return size && WinceGetDialogTemplateSize(module, MAKEINTRESOURCEW(templateId), size);
}

// Makes dialog the current scrolling dialog. The state is reset first, so nothing of the previous
// dialog's position is left, and dialog must be stored before the call to ScrollingDialogSetup,
// which ignores a window that isn't the current one.
void ScrollingDialogBegin(HWND dialog, SIZE content) {
    gScrolling = ScrollingDialogState{};
    gScrolling.dialog = dialog;
    gScrolling.content = content;
    ScrollingDialogSetup(dialog);
}

// Measures the view and sets the scroll bar from it. It runs once from ScrollingDialogBegin and
// again whenever the dialog's size changes.
void ScrollingDialogSetup(HWND dialog) {
    if (!dialog || dialog != gScrolling.dialog)
        return;
    // A new size starts from the top again; the controls go back there with it, or they would
    // stay where the old position had put them with no way to scroll them back.
    ScrollingDialogMoveTo(dialog, 0);
    RECT client{};
    GetClientRect(dialog, &client);
    gScrolling.viewHeight = client.bottom - client.top;
    const int32_t range = ScrollingDialogRange();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // SIF_DISABLENOSCROLL greys the bar when there is nothing to scroll instead of removing it, so
    // the client width stays the same.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // The thumb's last place is the maximum less the page: the maximum goes past the range by the
    // page, so that the thumb reaches the bottom of the content as the keys do.
    si.nPage = UINT(range / 10);
    // With a range of 100 the page is 10 and the maximum 109, so the thumb's last place is 109 -
    // 10 + 1 = 100, the range itself. A range under ten has a page of 0 and the maximum is just
    // the range.
    si.nMax = range + (si.nPage ? int(si.nPage) - 1 : 0);
    si.nPos = 0;
    SetScrollInfo(dialog, SB_VERT, &si, TRUE);
}

// Turns a scroll bar code into a new position within 0 and the range, then moves there. thumb
// counts only for the two thumb codes; other callers pass 0.
void ScrollingDialogScroll(HWND dialog, int code, int thumb) {
    if (!dialog || dialog != gScrolling.dialog)
        return;
    const int32_t range = ScrollingDialogRange();
    // A range under twenty pixels still moves by one per line.
    const int32_t line = range / 20 > 0 ? range / 20 : 1;
    const int32_t at = gScrolling.position;
    int32_t to = at;
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP: {
        // A page step is the whole range, so Page Up goes straight to the top and Page Down
        // straight to the bottom.
        const int32_t step = code == SB_LINEUP ? line : range;
        // The step is cut to what is left: from 30 a line of 5 leads to 25, from 3 it leads to 0.
        to = at - (step < at ? step : at);
        break;
    }
    case SB_LINEDOWN:
    case SB_PAGEDOWN: {
        const int32_t step = code == SB_LINEDOWN ? line : range;
        // The same at the lower end: with a range of 100, a line of 5 from 98 stops at 100. A
        // position already at or past the range stays put, so that range - at is positive where it
        // is used.
        to = at >= range ? at : at + (step < range - at ? step : range - at);
        break;
    }
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        to = thumb < 0 ? 0 : thumb > range ? range : thumb;
        break;
    default:
        return;
    }
    ScrollingDialogMoveTo(dialog, to);
}

// Maps a key to the scroll code of the same movement. The SB_ codes are not negative, so -1 can
// mean that the key doesn't scroll.
int ScrollingDialogKeyCode(WPARAM key) {
    switch (key) {
    case VK_PRIOR:
        return SB_PAGEUP;
    case VK_NEXT:
        return SB_PAGEDOWN;
    case VK_UP:
        return SB_LINEUP;
    case VK_DOWN:
        return SB_LINEDOWN;
    default:
        return -1;
    }
}

// Puts ScrollingDialogControlProc in front of the control's own procedure, which is kept in
// gScrollingSaved under the control's id. A missing control is skipped, and so is a control that
// finds the table full: it goes on working without the scrolling help.
void ScrollingDialogSubclass(HWND dialog, int controlId) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control)
        return;
    const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWL_WNDPROC));
    // A control that is already subclassed must be left alone. Saving ScrollingDialogControlProc
    // as its own predecessor would make it call itself without end.
    if (!old || old == ScrollingDialogControlProc)
        return;
    for (ScrollingDialogSaved& s : gScrollingSaved) {
        // As entries fill from the front and are never freed, an id that is already in the table
        // is met before the first free entry and is replaced there, not added twice.
        if (!s.proc || s.id == controlId) {
            // The old procedure is saved before the switch, since the new one looks it up for the
            // first message it gets.
            s = ScrollingDialogSaved{controlId, old};
            SetWindowLongPtrW(control, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ScrollingDialogControlProc));
            return;
        }
    }
}

// Scrolls the dialog when a partly hidden control takes the focus, and handles the page keys,
// before passing messages to the saved procedure. The parent must be the current scrolling dialog
// for either to happen.
LRESULT CALLBACK ScrollingDialogControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = GetParent(control);
    if (message == WM_SETFOCUS && dialog && dialog == gScrolling.dialog) {
        RECT c{}, d{};
        GetWindowRect(control, &c);
        GetClientRect(dialog, &d);
        // GetWindowRect gives screen coordinates and GetClientRect doesn't. Mapping the client
        // rectangle's two corners to the screen makes the edges comparable.
        MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&d), 2);
        // A control that reaches below the view scrolls to the very bottom and one above it to the
        // very top, because a page step covers the whole range.
        if (c.bottom > d.bottom)
            ScrollingDialogScroll(dialog, SB_PAGEDOWN, 0);
        else if (c.top < d.top)
            ScrollingDialogScroll(dialog, SB_PAGEUP, 0);
    }
    // Page Up and Page Down scroll the dialog whichever control has the focus.
    if (message == WM_KEYDOWN && (wParam == VK_PRIOR || wParam == VK_NEXT) && dialog == gScrolling.dialog) {
        ScrollingDialogScroll(dialog, ScrollingDialogKeyCode(wParam), 0);
        // The key is not passed on, so a drop-down list doesn't change its selection while the
        // dialog scrolls.
        return 0;
    }
    const WNDPROC old = ScrollingDialogSavedProc(GetDlgCtrlID(control));
    return old ? CallWindowProcW(old, control, message, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------------------------
// Rows and columns.

QelError CWM5InsertRowColumnDialog::Init(HWND owner, HMODULE language, bool isDelete, bool isColumns,
                                         SheetController* c) {
    parent = owner;
    module = language;
    deleting = isDelete;
    columns = isColumns;
    controller = c;
    return MakeFont();
}

// Reads at most five digits and stops at the first other character: "12a" gives 12, and an empty
// or null text or "-3" gives 0. Five digits reach 99999 at most, so the value cannot overflow; the
// caller checks it against limit.
uint32_t CWM5InsertRowColumnDialog::ParseCount(const WCHAR* text) {
    uint32_t value = 0;
    for (int i = 0; i < 5 && text && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i] - u'0');
    return value;
}

// Asks a yes or no question before the dialog is shown. *result is set to 1 first, so a refusal or
// a message box that fails counts as cancelled while the return value stays kQelOk.
QelError CWM5InsertRowColumnDialog::Execute(SheetController* c, uint32_t* result) {
    controller = c;
    *result = 1;
    int button = 0;
    if (AppShellMessageBox(module, parent, 916, 1051, MB_YESNO | MB_ICONQUESTION, &button) != kQelOk ||
        button != IDYES)
        return kQelOk;
    // A delete cannot reach past the sheet's last row or column from the selection on.
    limit = columns ? 256 : 65536;
    CellRange selection{};
    if (deleting && c && SheetControllerGetSelection(c, &selection) == kQelOk) {
        // A selection may have its ends in either order, so the smaller one counts. Rows are
        // counted from zero: a delete starting at row 65530 leaves a limit of 65536 - 65530 = 6.
        // An insert, or a selection that cannot be read, keeps the full limit.
        const int32_t first =
            columns ? (selection.firstColumn < selection.lastColumn ? selection.firstColumn
                                                                    : selection.lastColumn)
                    : (selection.firstRow < selection.lastRow ? selection.firstRow : selection.lastRow);
        if (first >= 0)
            limit -= uint32_t(first);
    }
    return CWM5TemplateDialog::Execute(c, result);
}

bool CWM5InsertRowColumnDialog::OnInit() {
    const UINT title = deleting ? (columns ? 220 : 341) : (columns ? 175 : 174);
    WCHAR text[128] = {};
    if (LoadStringW(module, title, text, 128) > 0)
        SetWindowTextW(dialog, text);
    SetLabelFont(1670);
    // Five characters: every row count of a sheet fits.
    SendDlgItemMessageW(dialog, 1669, EM_LIMITTEXT, 5, 0);
    DialogsSetNumber(dialog, 1669, data.count);
    // Selects the whole number, so that typing replaces it.
    SendDlgItemMessageW(dialog, 1669, EM_SETSEL, 0, -1);
    AppShellStretchControl(dialog, 1669, 5, 0);
    SetFocus(GetDlgItem(dialog, 1669));
    return true;
}

void CWM5InsertRowColumnDialog::OnCommand(UINT id, UINT code) {
    if (id == IDOK || id == kDialogDone) {
        WCHAR text[8] = {};
        GetDlgItemTextW(dialog, 1669, text, 8);
        const uint32_t count = ParseCount(text);
        // Zero also covers an empty or unreadable field. The dialog beeps and stays open, and
        // data.count keeps its old value until a count is accepted.
        if (count == 0 || count > limit) {
            MessageBeep(MB_OK);
            return;
        }
        data.count = count;
        End(kDialogDone);
        return;
    }
    CWM5TemplateDialog::OnCommand(id, code);
}

// ---------------------------------------------------------------------------------------------
// A new sheet's place.

QelError CWM5InsertSheetDialog::Init(HWND owner, HMODULE language) {
    parent = owner;
    module = language;
    return kQelOk;
}

// Each run starts with the first choice again, whatever was picked the last time.
bool CWM5InsertSheetDialog::OnInit() {
    data.position = 0;
    CheckDlgButton(dialog, 1674, BST_CHECKED);
    CheckDlgButton(dialog, 1670, BST_UNCHECKED);
    CheckDlgButton(dialog, 1669, BST_UNCHECKED);
    return true;
}

void CWM5InsertSheetDialog::OnCommand(UINT id, UINT code) {
    static const struct {
        UINT id;
        uint32_t position;
    } kChoices[] = {{1674, 0}, {1670, 1}, {1669, 2}};
    // The three buttons are switched by hand: the chosen one is checked and the others are
    // cleared. data.position follows at once, so closing the dialog needs no further reading of
    // the controls.
    for (const auto& choice : kChoices)
        if (id == choice.id) {
            data.position = choice.position;
            for (const auto& other : kChoices)
                CheckDlgButton(dialog, int(other.id), other.id == id ? BST_CHECKED : BST_UNCHECKED);
            return;
        }
    if (id == kDialogDone || id == kDialogCancel)
        End(id);
    (void)code;
}

// ---------------------------------------------------------------------------------------------
// A sheet's name and protection.

QelError CWM5FormatSheetDialog::Init(HWND owner, HMODULE language, CWM5ErrorDisplay* display) {
    parent = owner;
    module = language;
    errors = display;
    return MakeFont();
}

bool CWM5FormatSheetDialog::OnInit() {
    SetLabelFont(1673);
    // 31 characters and the terminator fill the 32 places of the name buffer that OnCommand reads
    // into.
    SendDlgItemMessageW(dialog, 1671, EM_LIMITTEXT, 31, 0);
    // The name comes from the caller, so it is terminated here before it is used as a string.
    data.name[31] = 0;
    SetDlgItemTextW(dialog, 1671, data.name);
    CheckDlgButton(dialog, 1672, data.isProtected ? BST_CHECKED : BST_UNCHECKED);
    AppShellStretchControl(dialog, 1671, 5, 0);
    AppShellStretchControl(dialog, 1672, 5, 0);
    SetFocus(GetDlgItem(dialog, 1671));
    return true;
}

void CWM5FormatSheetDialog::OnCommand(UINT id, UINT code) {
    if (id == IDOK || id == kDialogDone) {
        WCHAR name[32] = {};
        GetDlgItemTextW(dialog, 1671, name, 32);
        name[31] = 0;
        uint32_t used = 0;
        const QelError e = SheetNameValidate(name, -1, &used);
        // These three errors are shown and keep the dialog open for another try. Any other result
        // of the check lets the name through to the caller.
        if (e == sheetErrEmptySheetName || e == sheetErrBadSheetName || e == sheetErrSheetNameTooLong) {
            if (errors)
                (void)errors->ShowError(e, nullptr);
            return;
        }
        // Nothing in data changes until the name has passed. All 32 characters are copied, so
        // data.name must be at least that long.
        std::memcpy(data.name, name, sizeof name);
        data.isProtected = IsDlgButtonChecked(dialog, 1672) == BST_CHECKED ? 1 : 0;
        End(kDialogDone);
        return;
    }
    CWM5TemplateDialog::OnCommand(id, code);
}

// ---------------------------------------------------------------------------------------------
// Go to.

QelError CWM5GoDialog::Init(HWND owner, HMODULE language, CWM5ErrorDisplay* display) {
    parent = owner;
    module = language;
    errors = display;
    return MakeFont();
}

// Tells three outcomes apart: a target cell, a text that is no usable reference, and a parse that
// failed outright. OnCommand lets the user try again after the second but closes the dialog after
// the third. out is written only for kGoToCell.
CWM5GoDialog::Parsed CWM5GoDialog::ParseTarget(void* document, const WCHAR* text, CellRange* out) {
    const uint32_t length = WStrLen(text);
    uint32_t consumed = 0;
    int cells = 0;
    ParsedRef ref{};
    const QelError e = CellReferenceParse(document, text, int32_t(length), &consumed, &cells, &ref);
    // The first cell and the error state are copied out before ParsedRefFree, which runs on every
    // path, so ref is not read after it.
    const ParsedRefCell first = ref.firstCell;
    const bool refError = ref.kind == kRefSheetError || (first.flags & kRefCellIsRefError);
    ParsedRefFree(&ref);
    if (e != kQelOk)
        return kGoToFailed;
    // A cell or range, the whole text of it; its first cell is the target.
    if (!cells || length == 0 || consumed != length || refError)
        return kGoToNoReference;
    // A range is narrowed to its first cell: both ends of out get the same row and column.
    out->firstRow = out->lastRow = first.row;
    out->firstColumn = out->lastColumn = first.column;
    return kGoToCell;
}

bool CWM5GoDialog::OnInit() {
    SetLabelFont(1746);
    // Seven characters hold the longest plain address of a sheet with 256 columns and 65536 rows,
    // IV65536, and fit the buffer of eight in OnCommand.
    SendDlgItemMessageW(dialog, 1747, EM_LIMITTEXT, 7, 0);
    AppShellStretchControl(dialog, 1747, 5, 0);
    SetFocus(GetDlgItem(dialog, 1747));
    return true;
}

void CWM5GoDialog::OnCommand(UINT id, UINT code) {
    if (id == IDOK || id == kDialogDone) {
        WCHAR text[8] = {};
        GetDlgItemTextW(dialog, 1747, text, 8);
        CellRange target{};
        const Parsed parsed =
            ParseTarget(controller ? SheetControllerGetDocument(controller) : nullptr, text, &target);
        if (parsed == kGoToNoReference) {
            int button = 0;
            (void)AppShellMessageBox(module, dialog, 204, 205, MB_ICONERROR, &button);
            return;
        }
        // Typing something else wouldn't help here, so the dialog ends as cancelled and data.range
        // is left alone.
        if (parsed == kGoToFailed) {
            End(kDialogCancel);
            return;
        }
        data.range = target;
        End(kDialogDone);
        return;
    }
    CWM5TemplateDialog::OnCommand(id, code);
}

// ---------------------------------------------------------------------------------------------
// Find.

QelError CWM5FindDialog::Init(HWND owner, HMODULE language) {
    parent = owner;
    module = language;
    return MakeFont();
}

// data.text is owned by this object for as long as it is set. Whoever takes the text over must set
// the member to null, or it would be freed here as well.
CWM5FindDialog::~CWM5FindDialog() {
    // A text the controller did not take over.
    if (data.text)
        EngineFree(data.text);
    data.text = nullptr;
}

bool CWM5FindDialog::OnInit() {
    SetLabelFont(1722);
    SetLabelFont(1723);
    WCHAR done[32] = {};
    // The button is found by its command id, kDialogDone, in the menu bar that Procedure created
    // before OnInit. If the string cannot be loaded the button keeps its own text.
    if (menuBar && LoadStringW(module, 496, done, 32) > 0) {
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_TEXT;
        info.pszText = done;
        SendMessageW(menuBar, TB_SETBUTTONINFOW, kDialogDone, reinterpret_cast<LPARAM>(&info));
    }
    // The text of the last search is offered again, selected so that typing replaces it.
    SetDlgItemTextW(dialog, 1679, data.text ? data.text : u"");
    SendDlgItemMessageW(dialog, 1679, EM_SETSEL, 0, -1);
    CheckDlgButton(dialog, 1668, data.scope == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, 1680, data.scope == 1 ? BST_UNCHECKED : BST_CHECKED);
    for (int id : {1679, 1668, 1680})
        AppShellStretchControl(dialog, id, 5, 0);
    SetFocus(GetDlgItem(dialog, 1679));
    return true;
}

void CWM5FindDialog::OnCommand(UINT id, UINT code) {
    // The two scope buttons exclude each other by hand. The choice isn't stored until the dialog
    // is accepted, when it is read back from 1668.
    if (id == 1668 || id == 1680) {
        CheckDlgButton(dialog, 1668, id == 1668 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, 1680, id == 1680 ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    if (id == IDOK || id == kDialogDone) {
        HWND edit = GetDlgItem(dialog, 1679);
        const int n = edit ? GetWindowTextLengthW(edit) : 0;
        WCHAR* text = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
        // Out of memory ends the dialog as cancelled, with the earlier text and scope still in
        // data.
        if (!text) {
            End(kDialogCancel);
            return;
        }
        // Keeps the buffer a valid empty string even if the edit control is missing.
        text[0] = 0;
        if (edit)
            GetWindowTextW(edit, text, n + 1);
        // The old text is freed only now that its replacement exists.
        if (data.text)
            EngineFree(data.text);
        data.text = text;
        data.scope = IsDlgButtonChecked(dialog, 1668) == BST_CHECKED ? 1 : 0;
        End(kDialogDone);
        return;
    }
    CWM5TemplateDialog::OnCommand(id, code);
}

// ---------------------------------------------------------------------------------------------
// Sort.

QelError CWM5SortDialog::Init(HWND owner, HMODULE language, SheetController* c) {
    parent = owner;
    module = language;
    controller = c;
    return MakeFont();
}

// Writes the name of a column counted from zero and returns its length; out needs three places.
// Column 27 gives 27 / 26 - 1 = 0 and 27 % 26 = 1, so "AB"; the last column, 255, gives 8 and 21,
// so "IV".
uint32_t CWM5SortDialog::ColumnLetters(uint32_t column, WCHAR* out) {
    uint32_t n = 0;
    if (column < 26) {
        out[n++] = WCHAR(u'A' + column);
    } else {
        out[n++] = WCHAR(u'A' + column / 26 - 1);
        out[n++] = WCHAR(u'A' + column % 26);
    }
    out[n] = 0;
    return n;
}

// data.firstRow is the first row to be sorted. With a header the row above it belongs to the range
// too, so it is added back for display.
void CWM5SortDialog::ShowRange() {
    WCHAR text[40] = {};
    const PackedRange range{uint16_t(data.header ? data.firstRow - 1 : data.firstRow),
                            uint8_t(data.firstColumn), uint16_t(data.lastRow), uint8_t(data.lastColumn)};
    RangeToText(text, &range);
    SetDlgItemTextW(dialog, 1666, text);
}

// Rebuilds the three key lists, one entry per column of the range. Lists 1643 and 1645 begin with
// an extra entry for no key, so a column sits one place lower there than in 1641. OnCommand takes
// that one off again and must change with this.
void CWM5SortDialog::FillKeyLists() {
    WCHAR none[64] = {}, column[64] = {};
    if (LoadStringW(module, 1042, none, 64) <= 0)
        none[0] = 0;
    if (LoadStringW(module, 1041, column, 48) <= 0)
        column[0] = 0;
    for (int list : {1641, 1643, 1645}) {
        SendDlgItemMessageW(dialog, list, CB_RESETCONTENT, 0, 0);
        if (list != 1641)
            SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
    }
    for (int32_t c = data.firstColumn; c <= data.lastColumn; ++c) {
        WCHAR entry[300] = {};
        // A header cell that cannot be read ends the lists at that column. Without a header the
        // cell isn't read at all and entry stays empty.
        if (data.header && !DialogsCellText(controller, uint32_t(c), uint32_t(data.firstRow - 1), entry, 256))
            break;
        // No header, or an empty header cell: the entry becomes the loaded column text followed by
        // the letters.
        if (!entry[0]) {
            WcsCpy(entry, column);
            ColumnLetters(uint32_t(c), entry + WStrLen(entry));
        }
        for (int list : {1641, 1643, 1645})
            SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    // The first key falls back to the first column and the other two to no key, so choices made
    // before a refill are lost.
    for (int list : {1641, 1643, 1645})
        SendDlgItemMessageW(dialog, list, CB_SETCURSEL, 0, 0);
}

bool CWM5SortDialog::OnInit() {
    for (int id : {1665, 1726, 1727, 1728})
        SetLabelFont(id);
    CheckDlgButton(dialog, 1667, data.header ? BST_CHECKED : BST_UNCHECKED);
    ShowRange();
    AppShellStretchControl(dialog, 1666, 15, 0);
    AppShellStretchControl(dialog, 1667, 15, 0);
    // Each list keeps its label on its right.
    const int lists[] = {1641, 1640, 1643, 1642, 1645, 1644};
    // The order of lists matters: entry i goes with label 1737 + i, so 1643 at index 2 goes with
    // 1739.
    for (int i = 0; i < 6; ++i)
        AppShellStretchControl(dialog, lists[i], 50, 1737 + i);
    // The three keys are taller than a small screen: the dialog scrolls, and the check box and
    // the lists bring themselves into view as they take the focus.
    SIZE content{};
    if (ScrollingDialogTemplateSize(module, TemplateId(), &content))
        ScrollingDialogBegin(dialog, content);
    ScrollingDialogSubclass(dialog, 1667);
    for (int id : lists)
        ScrollingDialogSubclass(dialog, id);
    FillKeyLists();
    WCHAR up[64] = {}, down[64] = {};
    LoadStringW(module, 1043, up, 64);
    LoadStringW(module, 1044, down, 64);
    for (int list : {1640, 1642, 1644}) {
        // The order of the two entries is part of the contract with OnCommand, which reads index 0
        // as ascending.
        SendDlgItemMessageW(dialog, list, CB_RESETCONTENT, 0, 0);
        SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(up));
        SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(down));
        SendDlgItemMessageW(dialog, list, CB_SETCURSEL, 0, 0);
    }
    return true;
}

INT_PTR CWM5SortDialog::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_SIZE:
        // The set-up ignores a size message that arrives before ScrollingDialogBegin has made this
        // the current scrolling dialog.
        ScrollingDialogSetup(dialog);
        return TRUE;
    case WM_VSCROLL:
        ScrollingDialogScroll(dialog, LOWORD(wParam), int(HIWORD(wParam)));
        return TRUE;
    case WM_KEYDOWN:
        // Other keys are reported as not handled, so the dialog manager still gets them.
        if (ScrollingDialogKeyCode(wParam) < 0)
            return FALSE;
        ScrollingDialogScroll(dialog, ScrollingDialogKeyCode(wParam), 0);
        return TRUE;
    default:
        return FALSE;
    }
}

void CWM5SortDialog::OnCommand(UINT id, UINT code) {
    if (id == 1667) {
        // The header row leaves the range or comes back into it.
        const bool on = IsDlgButtonChecked(dialog, 1667) == BST_CHECKED;
        // Needs at least two rows, so that one is left to sort. For rows 4 to 9 switching the
        // header on makes firstRow 5, with the titles read from row 4; switching it off brings
        // back 4.
        if (on && !data.header && data.firstRow < data.lastRow) {
            data.header = 1;
            ++data.firstRow;
        } else if (!on && data.header) {
            data.header = 0;
            --data.firstRow;
        }
        // Sets the box from the state, which takes the check mark away again when a one-row range
        // refused the header.
        CheckDlgButton(dialog, 1667, data.header ? BST_CHECKED : BST_UNCHECKED);
        ShowRange();
        FillKeyLists();
        return;
    }
    if (id == IDOK || id == kDialogDone) {
        // The index of the chosen entry, or -1 when nothing is selected.
        auto selected = [&](int list) {
            return int16_t(SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0));
        };
        // Keys are column offsets from data.firstColumn. In list 1641 the index is already the
        // offset, and no selection counts as the first column.
        data.key1 = selected(1641) < 0 ? 0 : selected(1641);
        // Index 0 is the entry for no key and becomes -1; index 3 becomes offset 2. No selection
        // gives -2, which is raised to -1 below.
        data.key2 = int16_t(selected(1643) - 1);
        data.key3 = int16_t(selected(1645) - 1);
        if (data.key2 < -1)
            data.key2 = -1;
        if (data.key3 < -1)
            data.key3 = -1;
        data.key1Ascending = selected(1640) <= 0 ? 1 : 0;
        data.key2Ascending = selected(1642) <= 0 ? 1 : 0;
        data.key3Ascending = selected(1644) <= 0 ? 1 : 0;
        End(kDialogDone);
        return;
    }
    CWM5TemplateDialog::OnCommand(id, code);
}

// ---------------------------------------------------------------------------------------------
// Insert function.

namespace {

// String ids of the function names, by category. Together the nine tables hold every id from 371
// to 481 exactly once. An id outside that span would index past texts in FillFunctions.
const UINT kCategory1[] = {391, 409, 415, 441, 442, 446, 450, 452, 460, 467};
const UINT kCategory2[] = {386, 388, 411, 434, 436, 440, 458, 470, 471, 480, 481};
const UINT kCategory3[] = {371, 372, 374, 375, 376, 381, 392, 403, 405, 406, 414, 426, 427, 428,
                           435, 443, 445, 447, 448, 451, 456, 459, 461, 465, 466, 469, 474};
const UINT kCategory4[] = {377, 382, 383, 384, 385, 431, 433, 462, 463, 477, 478};
const UINT kCategory5[] = {378, 379, 410, 413, 430, 457, 479};
const UINT kCategory6[] = {387, 389, 390, 393, 394, 395, 396, 397, 398, 399, 400, 401};
const UINT kCategory7[] = {380, 404, 408, 424, 425, 429, 432, 449, 453, 454, 455, 464, 468, 472, 475, 476};
const UINT kCategory8[] = {373, 407, 412, 439, 444, 473};
const UINT kCategory9[] = {402, 416, 417, 418, 419, 420, 421, 422, 423, 437, 438};

struct CategoryTable {
    // Null stands for an unbroken run of ids starting at 371, as used by the first category, which
    // lists all 111 functions.
    const UINT* ids;
    uint32_t count;
};
const CategoryTable kCategories[] = {
    {nullptr, 111},
    {kCategory1, sizeof kCategory1 / sizeof(UINT)},
    {kCategory2, sizeof kCategory2 / sizeof(UINT)},
    {kCategory3, sizeof kCategory3 / sizeof(UINT)},
    {kCategory4, sizeof kCategory4 / sizeof(UINT)},
    {kCategory5, sizeof kCategory5 / sizeof(UINT)},
    {kCategory6, sizeof kCategory6 / sizeof(UINT)},
    {kCategory7, sizeof kCategory7 / sizeof(UINT)},
    {kCategory8, sizeof kCategory8 / sizeof(UINT)},
    {kCategory9, sizeof kCategory9 / sizeof(UINT)},
};

} // namespace

// Copies the string ids of a category to out and returns how many were written, at most capacity.
// In category 0 the ids are computed, so i = 5 gives 376. A category beyond the table gives 0.
uint32_t CWM5InsertFunctionDialog::CategoryIds(uint32_t category, UINT* out, uint32_t capacity) {
    if (category >= sizeof kCategories / sizeof kCategories[0])
        return 0;
    const CategoryTable& table = kCategories[category];
    uint32_t n = 0;
    for (uint32_t i = 0; i < table.count && n < capacity; ++i)
        out[n++] = table.ids ? table.ids[i] : UINT(371 + i);
    return n;
}

QelError CWM5InsertFunctionDialog::Init(HWND owner, HMODULE language) {
    parent = owner;
    module = language;
    QelError e = MakeFont();
    if (e != kQelOk)
        return e;
    // All names are loaded up front, so changing the category only refills the list. texts[i]
    // belongs to id 371 + i, and the first string that fails to load ends Init with its error.
    for (UINT i = 0; i < 111; ++i) {
        e = AppShellLoadString(module, 371 + i, &texts[i]);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

CWM5InsertFunctionDialog::~CWM5InsertFunctionDialog() {
    for (WCHAR*& text : texts) {
        free(text);
        text = nullptr;
    }
}

// Refills the function list for the selected category, or with all functions when none is
// selected. Returns false when the list box can't take an entry; both callers then cancel the
// dialog.
bool CWM5InsertFunctionDialog::FillFunctions() {
    const LRESULT category = SendDlgItemMessageW(dialog, 1676, LB_GETCURSEL, 0, 0);
    UINT ids[111] = {};
    const uint32_t n = CategoryIds(category < 0 ? 0 : uint32_t(category), ids, 111);
    SendDlgItemMessageW(dialog, 1678, LB_RESETCONTENT, 0, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const WCHAR* text = texts[ids[i] - 371];
        if (SendDlgItemMessageW(dialog, 1678, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u"")) <
            0)
            return false;
    }
    SendDlgItemMessageW(dialog, 1678, LB_SETCURSEL, 0, 0);
    return true;
}

bool CWM5InsertFunctionDialog::OnInit() {
    SetLabelFont(1738);
    SetLabelFont(1739);
    SendDlgItemMessageW(dialog, 1676, LB_RESETCONTENT, 0, 0);
    // Ten names for the ten entries of kCategories, in the same order, because FillFunctions uses
    // the selected index directly as the category.
    for (UINT id = 486; id <= 495; ++id) {
        WCHAR name[64] = {};
        LoadStringW(module, id, name, 64);
        if (SendDlgItemMessageW(dialog, 1676, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name)) < 0)
            return false;
    }
    SendDlgItemMessageW(dialog, 1676, LB_SETCURSEL, 0, 0);
    AppShellStretchControl(dialog, 1676, 50, 0);
    AppShellStretchControl(dialog, 1678, 50, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the functions of the first category are filled in
    // here, after the selection they depend on.
    return FillFunctions();
}

void CWM5InsertFunctionDialog::OnCommand(UINT id, UINT code) {
    if (id == 1676 && code == LBN_SELCHANGE) {
        if (!FillFunctions())
            End(kDialogCancel);
        return;
    }
    if (id == IDOK || id == kDialogDone) {
        const LRESULT at = SendDlgItemMessageW(dialog, 1678, LB_GETCURSEL, 0, 0);
        chosen[0] = 0;
        // LB_GETTEXT takes no buffer size, so the length is checked first. It doesn't count the
        // terminator, hence the limit of under 256.
        if (at >= 0 && SendDlgItemMessageW(dialog, 1678, LB_GETTEXTLEN, WPARAM(at), 0) < 256)
            SendDlgItemMessageW(dialog, 1678, LB_GETTEXT, WPARAM(at), reinterpret_cast<LPARAM>(chosen));
        // Points into this object, so the text is valid only while the dialog object lives. Null
        // means that no function was chosen, even though the dialog was accepted.
        data.text = chosen[0] ? chosen : nullptr;
        accepted = true;
        End(kDialogDone);
        return;
    }
    CWM5TemplateDialog::OnCommand(id, code);
}
