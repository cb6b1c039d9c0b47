// The cell-contents dialog (a second formula bar, full screen) and the notice that lists the cells
// of a workbook just opened whose formulas refer to their own results (those cells keep the
// workbook from being changed).
#include <new>

#include "appshell/AppShellDevice.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/CWM5Dialogs.h"
#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/SheetController.h"
#include "workbook/engine/CellText.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/document/DocumentServices.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/Window.h"

namespace {

// Runs two modal dialogs over the controller. For the contents dialog,
// SheetAppRunCellContentsDialog first stores an open entry of the main bar, then Run starts the
// template, OnInit makes the dialog the controller's cell input, and Run gives that role back to
// the main bar at the end. In between, the menu commands act on the controller, which works on the
// edit through the IFormulaBar methods. The notice has no object of its own: its controller and
// module stand in two file-level variables that are set only while its dialog box runs.
constexpr int kContentsEdit = 1681;
constexpr int kNoticeList = 1749;
constexpr UINT kNoticeSheetWord = 107;
enum : UINT {
    kCmdPick = 45198,
    kCmdEndPick = 45199,
    kCmdCut = 45314,
    kCmdCopy = 45315,
    kCmdPaste = 45316,
    kCmdShowCaret = 45317,
};

// The window's text without carriage returns, in a pool buffer (the old one freed).
WCHAR* TextWithoutReturns(HWND window, WCHAR* old) {
    // The old buffer goes before the new one is made, so a pointer from an earlier call is dead
    // after this one, even when the allocation fails.
    if (old)
        EngineFree(old);
    // Without a window the length is 0 and the result is an empty string; null is returned only
    // when memory runs out.
    const int n = window ? GetWindowTextLengthW(window) : 0;
    WCHAR* text = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
    if (!text)
        return nullptr;
    text[0] = 0;
    if (n > 0)
        GetWindowTextW(window, text, n + 1);
    // Compacts in place: k never passes i, so no character is overwritten before it is read.
    // "a\r\nb" becomes "a\nb".
    uint32_t k = 0;
    for (uint32_t i = 0; text[i]; ++i)
        if (text[i] != u'\r')
            text[k++] = text[i];
    text[k] = 0;
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The cell-contents dialog.

QelError CWM5CellContentsDialog::Init(HWND owner, CWM5ErrorDisplay* errorDisplay, HMODULE language) {
    // Only keeps the handles and pointers, none of which the destructor releases.
    parent = owner;
    errors = errorDisplay;
    module = language;
    return kQelOk;
}

CWM5CellContentsDialog::~CWM5CellContentsDialog() {
    if (textBuffer)
        EngineFree(textBuffer);
    if (storedText)
        EngineFree(storedText);
}

QelError CWM5CellContentsDialog::Run(SheetController* c, IFormulaBar* bar) {
    // The controller has to be set before the template runs, because OnInit refuses to start
    // without it.
    controller = c;
    mainBar = bar;
    (void)RunTemplate(TemplateId());
    // The main window's formula bar takes over again, and nothing typed here is left half done.
    SheetControllerSetCellInput(c, mainBar);
    // The main bar is already the cell input here, so the cancel no longer works on the dialog's
    // edit. In navigation there is no entry to cancel and the cell's text is loaded into the main
    // bar instead. This also runs when the template could not be started.
    if (SheetControllerGetInputMode(c) != kInputModeNavigate)
        SheetControllerCancelEdit(c);
    else
        SheetControllerLoadCellText(c, mainBar, u"");
    return kQelOk;
}

bool CWM5CellContentsDialog::Protected() {
    return controller && SheetControllerIsActiveCellLocked(controller);
}

bool CWM5CellContentsDialog::ReadOnly() {
    Document* document = controller ? SheetControllerGetDocument(controller) : nullptr;
    // The whole workbook counts as read-only as soon as one cell's formula refers to its own
    // result, whichever cell is active.
    return document && SheetDocumentHasCircularCells(document);
}

bool CWM5CellContentsDialog::OnInit() {
    edit = GetDlgItem(dialog, kContentsEdit);
    if (!edit || !controller)
        return false;
    RECT client{};
    GetClientRect(dialog, &client);
    MoveWindow(edit, 0, 0, client.right, client.bottom, TRUE);
    // The dialog becomes the cell input before the cancel and the load, so that both work with
    // this edit and not with the main bar.
    SheetControllerSetCellInput(controller, this);
    SheetControllerCancelEdit(controller);
    SheetControllerUpdateFormulaMode(controller);
    SheetControllerLoadCellText(controller, this, u"");
    EnableWindow(edit, ReadOnly() ? FALSE : TRUE);
    SetInCellEditing(true);
    // A disabled edit still shows the cell's text but takes neither keys nor pen.
    if (Protected())
        EnableWindow(edit, FALSE);
    if (ReadOnly()) {
        SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    } else {
        // Puts the caret before the first character with nothing selected.
        SendMessageW(edit, EM_SETSEL, 0, 0);
    }
    return true;
}

void CWM5CellContentsDialog::OnCommand(UINT id, UINT code) {
    SheetController* c = controller;
    switch (id) {
    case IDOK:
    case kDialogDone:
        // The order of the tests matters: the commit is tried only for a cell that may be changed.
        // When it fails, the dialog closes and Run cancels the entry if the controller is still
        // out of navigation.
        if (Protected() || ReadOnly() || !SheetControllerCommitEdit(c)) {
            End(kDialogDone);
            return;
        }
        ++commits;
        // The next entry starts from the cell as it now is.
        SheetControllerLoadCellText(c, this, u"");
        SetInCellEditing(true);
        // The commit changes the input mode, which may have put another menu bar over this one.
        // Without its own bar the dialog would have no Done or Cancel to tap, so it ends.
        if (!RebuildMenuBar())
            End(kDialogCancel);
        return;
    case kCmdPick: {
        const WCHAR* text = GetText();
        // What was typed here has not told the controller it is a formula yet.
        if (text && text[0] == u'=') {
            // The mode is brought up to date first, so that the pick starts from a formula entry.
            // Text that does not begin with "=" starts no pick.
            SheetControllerUpdateFormulaMode(c);
            (void)SheetControllerBeginReferencePick(c);
        }
        (void)RebuildMenuBar();
        // Rebuilding the bar or starting the pick may leave the focus elsewhere; typing goes on in
        // the edit.
        SetFocus(edit);
        return;
    }
    case kCmdEndPick:
        // Done stores the cell with this same call, so the mode test keeps the command from
        // storing a typed entry when no pick is running.
        if (SheetControllerGetInputMode(c) == kInputModePick)
            (void)SheetControllerCommitEdit(c);
        SheetControllerUpdateFormulaMode(c);
        SetInCellEditing(true);
        if (Protected())
            SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
        (void)RebuildMenuBar();
        return;
    case kSheetAppCmdInsertFunctionTyping: {
        const uint32_t mode = SheetControllerGetInputMode(c);
        // A function can only be inserted into an entry being typed, as text or as a formula; in
        // other modes the command does nothing.
        if (mode != kInputModeText && mode != kInputModeFormula)
            return;
        // The function dialog belongs to this code: it is deleted below whether or not its Init
        // succeeded, so the controller must be finished with it when the command returns.
        auto* functions = new (std::nothrow) CWM5InsertFunctionDialog;
        if (!functions)
            return;
        if (functions->Init(dialog, module) == kQelOk)
            (void)SheetControllerExecuteCommand(c, kSheetCmdInsertFunction, functions, false);
        delete functions;
        SetFocus(edit);
        return;
    }
    case kCmdCut:
    case kCmdCopy:
    case kCmdPaste:
    case kCmdShowCaret:
        // The edit does its own clipboard work on its selection; outside editing these commands
        // are ignored.
        if (editing && edit)
            SendMessageW(edit,
                         id == kCmdCut     ? WM_CUT
                         : id == kCmdCopy  ? WM_COPY
                         : id == kCmdPaste ? WM_PASTE
                                           : EM_SCROLLCARET,
                         0, 0);
        return;
    case kDialogCancel:
    case IDCANCEL:
        // Drops the entry while this dialog is still the cell input; Run switches back to the main
        // bar only after the template has ended.
        SheetControllerCancelEdit(c);
        End(kDialogCancel);
        return;
    default:
        CWM5TemplateDialog::OnCommand(id, code);
        return;
    }
}

// Called each time a popup of the menu bar is about to open, so the items follow the mode, the
// text and the selection of that moment.
void CWM5CellContentsDialog::InitMenu(HMENU menu) {
    auto enable = [&](UINT id, bool on) {
        EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    auto check = [&](UINT id, bool on) {
        CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    };
    const uint32_t mode = SheetControllerGetInputMode(controller);
    // Modes above 1: picking a reference or adjusting, nothing to type.
    if (mode > kInputModeFormula && mode != kInputModeNavigate) {
        // The two pick commands work as a pair in which exactly one carries the check mark,
        // showing whether a pick is running.
        check(kCmdPick, true);
        check(kCmdEndPick, false);
        // These commands belong to typing and stay greyed until the pick ends.
        for (UINT id : {UINT(kSheetAppCmdInsertFunctionTyping), UINT(kCmdCut), UINT(kCmdCopy),
                        UINT(kCmdPaste), UINT(kCmdShowCaret)})
            enable(id, false);
        return;
    }
    check(kCmdEndPick, true);
    check(kCmdPick, false);
    enable(kSheetAppCmdInsertFunctionTyping, !ReadOnly());
    const WCHAR* text = GetText();
    // A lone "=" is not enough: the pick is offered from the second character on, as in "=A".
    enable(kCmdPick, text && text[0] == u'=' && text[1] != 0);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Equal ends mean a bare caret with nothing to cut or copy; a selection from 2 to 5 enables
    // both.
    enable(kCmdCut, start != end);
    enable(kCmdCopy, start != end);
    enable(kCmdPaste, !AppShellIsClipboardEmpty());
    enable(kCmdShowCaret, true);
}

INT_PTR CWM5CellContentsDialog::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    // For this message wParam holds the handle of the popup about to open; TRUE tells the caller
    // that it has been handled.
    if (message == WM_INITMENUPOPUP) {
        InitMenu(reinterpret_cast<HMENU>(wParam));
        return TRUE;
    }
    return FALSE;
}

void CWM5CellContentsDialog::SetText(const WCHAR* text) {
    if (edit)
        (void)SheetAppSetEditText(edit, text);
}

// The returned text belongs to the dialog and lasts until the next GetText or the destructor. It
// is null when memory runs out, so callers test it before looking at the first character.
const WCHAR* CWM5CellContentsDialog::GetText() {
    textBuffer = TextWithoutReturns(edit, textBuffer);
    return textBuffer;
}

void CWM5CellContentsDialog::SetStoredText(const WCHAR* text) {
    // The old copy is freed before the new one is made, so the text passed in must not be the
    // pointer GetStoredText returned.
    if (storedText)
        EngineFree(storedText);
    storedText = text ? WStrDup(text) : nullptr;
}

void CWM5CellContentsDialog::SetSelection(uint32_t start, uint32_t end) {
    if (edit)
        SendMessageW(edit, EM_SETSEL, start, LPARAM(end));
}

void CWM5CellContentsDialog::GetSelection(uint32_t* start, uint32_t* end) {
    // Both ends read 0 when there is no edit, and either output pointer may be null.
    DWORD s = 0, e = 0;
    if (edit)
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    if (start)
        *start = s;
    if (end)
        *end = e;
}

void CWM5CellContentsDialog::SetInCellEditing(bool on) {
    // The flag also decides whether the menu's cut, copy and paste reach the edit. Switching it
    // off hands the focus to the owner window.
    editing = on;
    SetFocus(on ? edit : parent);
}

void CWM5CellContentsDialog::ClipboardCommand(uint32_t command) {
    if (!edit)
        return;
    // Command numbers other than 2, 3 and 4 are ignored.
    if (command == 2)
        SendMessageW(edit, WM_CUT, 0, 0);
    else if (command == 3)
        SendMessageW(edit, WM_COPY, 0, 0);
    else if (command == 4)
        SendMessageW(edit, WM_PASTE, 0, 0);
}

void CWM5CellContentsDialog::SetEditable(bool editable) {
    // The message takes the opposite sense: TRUE makes the edit read-only.
    if (edit)
        SendMessageW(edit, EM_SETREADONLY, editable ? FALSE : TRUE, 0);
}

QelError SheetAppRunCellContentsDialog(SheetAppState* app) {
    if (!app->controller || !SheetControllerGetDocument(app->controller))
        return kQelOk;
    // An entry being typed is stored first; one that cannot be stays where it is.
    if (app->formulaBar && app->formulaBar->IsInCellEditing()) {
        // When the entry cannot be stored the dialog is not opened and the result is still kQelOk,
        // so the caller sees no error.
        if (!SheetControllerCommitEdit(app->controller))
            return kQelOk;
        app->formulaBar->SetInCellEditing(false);
    }
    auto* contents = new (std::nothrow) CWM5CellContentsDialog;
    if (!contents)
        return generalErrMemoryError;
    QelError e = contents->Init(app->window, app->errorDisplay, app->language);
    if (e == kQelOk)
        e = contents->Run(app->controller, app->formulaBar);
    delete contents;
    // Run may leave the main bar marked as editing, while the table is to be in use again; this
    // takes the bar out of editing before the mode is passed on below.
    if (app->formulaBar && app->formulaBar->IsInCellEditing())
        app->formulaBar->SetInCellEditing(false);
    // The mode changes made while the dialog was the cell input were read off the dialog's edit
    // (still typing when it was cancelled): the window's bar follows the mode as it is now.
    (void)SheetAppOnInputModeChanged(app->controller, app, SheetControllerGetInputMode(app->controller));
    SheetAppUpdateToolbarStates(app);
    SheetAppInvalidateTable(app, true);
    return e;
}

// ---------------------------------------------------------------------------------------------
// The notice after an open.

namespace {

// Held while the notice runs.
SheetController* gNoticeController = nullptr;
// The dialog box is started without a parameter, so its procedure and NoticeFill read the module
// and the controller from these two. They hold one notice at a time.
HMODULE gNoticeModule = nullptr;

// The notice's lines: a sheet's name before the first of its cells, then each cell's address.
// Only the cells that keep the workbook from being changed are named: formulas the engine does not
// read keep the results their file stored and refuse no edit.
bool NoticeFill(HWND list) {
    Document* document = gNoticeController ? SheetControllerGetDocument(gNoticeController) : nullptr;
    uint32_t count = 0;
    const CircularCell* cells = document ? DocumentGetCircularCells(document, &count) : nullptr;
    WCHAR word[64] = {};
    // The notice still has a readable heading when the language file lacks the string.
    if (LoadStringW(gNoticeModule, kNoticeSheetWord, word, 64) <= 0)
        WcsCpy(word, u"Sheet");
    const MemSheet* previous = nullptr;
    for (uint32_t i = 0; cells && i < count; ++i) {
        // A new heading starts whenever the sheet differs from that of the cell before, so the
        // cells of a sheet have to lie together in the array: A, A, B gives two headings, A, B, A
        // gives three.
        if (i == 0 || cells[i].sheet != previous) {
            const WCHAR* name = SheetGetName(reinterpret_cast<const Sheet*>(cells[i].sheet));
            WCHAR line[64 + 4 + 260] = {};
            WcsCpy(line, word);
            WcsCat(line, u": ");
            // Keeps one place for the terminator: "Sheet: " takes 7 of the 328 places, which
            // leaves room for 320 characters of the name. Longer names are cut.
            const uint32_t room = uint32_t(sizeof line / sizeof line[0]) - WStrLen(line) - 1;
            const uint32_t n = name ? WStrLen(name) : 0;
            // The line starts out all zeros, so it stays terminated after each character and
            // WStrLen finds the next free place.
            for (uint32_t k = 0; k < n && k < room; ++k)
                line[WStrLen(line)] = name[k];
            // The list box answers with a negative value when it fails or runs out of space;
            // otherwise with the new line's index.
            if (SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line)) < 0)
                return false;
            previous = cells[i].sheet;
        }
        WCHAR address[16] = {};
        // The casts below would fold a larger position onto a wrong cell, row 65536 becoming row
        // 0, so such a cell is left out.
        if (cells[i].row > 0xFFFF || cells[i].column > 0xFF)
            continue;
        CellAddressToText(address, uint16_t(cells[i].row), uint8_t(cells[i].column));
        if (SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(address)) < 0)
            return false;
    }
    return true;
}

INT_PTR CALLBACK SharedFormulaNoticeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info{};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_WANTSCROLLBAR;
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.nToolBarId = 128;
        bar.hInstRes = gNoticeModule;
        HWND list = GetDlgItem(dialog, kNoticeList);
        // A notice that cannot show its lines, or be closed from its menu bar, is not shown.
        if (!list || !SHInitDialog(&info) || !SHCreateMenuBar(&bar) || !NoticeFill(list)) {
            EndDialog(dialog, IDCANCEL);
            return FALSE;
        }
        // The focus is set by hand, and FALSE then keeps the dialog manager from moving it to its
        // default control.
        SetFocus(list);
        return FALSE;
    }
    if (message == WM_COMMAND &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == kDialogDone || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

QelError SheetAppShowSharedFormulaNotice(SheetController* controller, HMODULE module, HWND parent) {
    Document* document = controller ? SheetControllerGetDocument(controller) : nullptr;
    uint32_t count = 0;
    // The count decides, not the returned pointer: with no such cells nothing is shown and kQelOk
    // is returned.
    if (!document || !DocumentGetCircularCells(document, &count) || count == 0)
        return kQelOk;
    // Both must be set before the dialog box starts, because WM_INITDIALOG arrives inside that
    // call and fills the list from them. The call returns only once the notice is closed, so they
    // can be cleared straight after it.
    gNoticeController = controller;
    gNoticeModule = module;
    // Orientation 2 takes template 1065 and every other value takes 1050; both need the same list
    // control.
    const UINT id = AppShellGetScreenOrientation() == 2 ? 1065 : 1050;
    (void)DialogBoxParamW(module, MAKEINTRESOURCEW(id), parent, SharedFormulaNoticeProc, 0);
    gNoticeController = nullptr;
    gNoticeModule = nullptr;
    return kQelOk;
}

bool SheetAppDocumentHasSharedFormulas(Document* document) {
    // The same test makes the contents dialog read-only; a null document gives false.
    return document && SheetDocumentHasCircularCells(document);
}
