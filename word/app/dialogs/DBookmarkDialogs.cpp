// The bookmark manager, the bookmark name dialog and the hyperlink dialog.
#include "word/app/dialogs/DBookmarkDialogs.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"

#include <cstdlib>
#include <vector>

namespace scribon {

// Each dialog class has one current instance, through which its static DialogProc finds the
// object. Only one object of a class may live at a time: a second would take over the first one's
// messages, and its destructor would leave null, not the first. A name dialog on top of the list
// dialog is fine, as each class has its own pointer.
DBookmarkListDialog* DBookmarkListDialog::current = nullptr;
DBookmarkNameDialog* DBookmarkNameDialog::current = nullptr;
DHyperlinkDialog* DHyperlinkDialog::current = nullptr;

namespace {

constexpr int kBookmarkList = 1745;
constexpr int kNameField = 1744;
constexpr int kDisplayField = 1138, kAddressField = 1139;
constexpr UINT kWarningBeep = 48;
constexpr UINT kBarMenu = 32781;
// Shown when there is no address yet. It is seven characters long, and the OK branch of the
// hyperlink dialog relies on that length.
const WCHAR kEmptyAddress[] = u"http://";

// Takes the handle's address so that it can be nulled after use, which makes a second call do
// nothing.
void DestroyBar(HWND* bar) {
    if (*bar)
        DestroyWindow(*bar);
    *bar = nullptr;
}

// Called both on WM_DESTROY and from the destructors; nulling the handle keeps the second call
// from deleting the font again.
void DeleteFont(HFONT* font) {
    if (*font)
        DeleteObject(*font);
    *font = nullptr;
}

// Works on a copy, so the caller's string keeps its encoding. A null text, a failed copy or a
// failed conversion all show an empty field.
void SetFieldText(HWND dialog, int id, const VString* text) {
    VString wide;
    const WCHAR* shown = u"";
    if (text && wide.Assign(text) == kQelOk && wide.ConvertTo(kVStringUtf16LE) == kQelOk &&
        wide.GetWideText())
        shown = wide.GetWideText();
    // The shown pointer may point into wide, so the text must be set while wide is still in scope.
    SetDlgItemTextW(dialog, id, shown);
}

// Exact comparison, case included. The loop stops at the first difference or at the end of a, so
// "ab" against "abc" ends up comparing the terminator with 'c' and gives false.
bool SameText(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

} // namespace

// A missing control reads as empty text and counts as success; false means only that the string
// could not be stored.
bool WordDialogReadText(HWND dialog, int id, VString* out) {
    HWND field = GetDlgItem(dialog, id);
    const int length = field ? GetWindowTextLengthW(field) : 0;
    // One element more than the length leaves room for the terminator that GetWindowTextW writes:
    // 5 characters need 6.
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
    if (field && length > 0)
        GetWindowTextW(field, text.data(), length + 1);
    if (length == 0) {
        out->Clear();
        return true;
    }
    return out->SetWide(text.data(), static_cast<uint32_t>(length), kVStringUtf16LE) == kQelOk;
}

// --- The bookmark manager.

DBookmarkListDialog::DBookmarkListDialog() {
    current = this;
}

DBookmarkListDialog::~DBookmarkListDialog() {
    if (current == this)
        current = nullptr;
}

QelError DBookmarkListDialog::Init(IWordDialogController* c, HMODULE m, QelError* e, uint8_t listMode) {
    controller = c;
    module = m;
    error = e;
    mode = listMode;
    return kQelOk;
}

// Init must come first, since the module is used here and the controller while the dialog is open.
// The result is the number given to EndDialog: 1 for done, 2 for cancel or the back key.
QelError DBookmarkListDialog::Run(HWND owner, INT_PTR* result) {
    return WordDialogRun(module, kBookmarkListTemplate, owner, DialogProc, result);
}

// Adds rows without clearing, so a refill has to send LB_RESETCONTENT first. A bookmark that
// cannot be read or converted is left out and the others are still listed.
void DBookmarkListDialog::FillList(HWND dialog) {
    uint32_t count = 0;
    if (!controller || controller->GetBookmarkCount(&count) != kQelOk)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        VString bookmark;
        uint32_t bookmarkFlags = 0;
        if (controller->GetBookmarkName(i, &bookmark, &bookmarkFlags) != kQelOk)
            continue;
        if (bookmarkFlags & (kBookmarkHidden | kBookmarkEmptyName | kBookmarkOutOfRange))
            continue;
        if (bookmark.ConvertTo(kVStringUtf16LE) != kQelOk || !bookmark.GetWideText())
            continue;
        // The row number cannot stand for the bookmark, because skipped bookmarks leave gaps and a
        // sorting list box would reorder rows. Each row therefore carries the controller's index
        // as item data: with bookmark 0 hidden, bookmarks 1 and 2 may sit in rows 0 and 1 but hold
        // 1 and 2.
        const LRESULT at = SendDlgItemMessageW(dialog, kBookmarkList, LB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(bookmark.GetWideText()));
        if (at >= 0)
            SendDlgItemMessageW(dialog, kBookmarkList, LB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
    // The count is of bookmarks, not rows. If all were skipped, the list is empty and this selects
    // nothing.
    if (count)
        SendDlgItemMessageW(dialog, kBookmarkList, LB_SETCURSEL, 0, 0);
}

// Passes the selected name through the name dialog, which overwrites the string on OK, and then
// renames by the index stored in the row. With no selection, or if a step before the dialog's end
// fails, the list stays as it was.
void DBookmarkListDialog::RenameSelected(HWND dialog) {
    const LRESULT at = SendDlgItemMessageW(dialog, kBookmarkList, LB_GETCURSEL, 0, 0);
    if (at == LB_ERR)
        return;
    const auto index = static_cast<uint32_t>(
        SendDlgItemMessageW(dialog, kBookmarkList, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    const LRESULT length =
        SendDlgItemMessageW(dialog, kBookmarkList, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
    if (length < 0)
        return;
    // LB_GETTEXTLEN leaves out the terminator but LB_GETTEXT writes it, hence the extra element.
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
    SendDlgItemMessageW(dialog, kBookmarkList, LB_GETTEXT, static_cast<WPARAM>(at),
                        reinterpret_cast<LPARAM>(text.data()));
    VString bookmark;
    if (length && bookmark.SetWide(text.data(), static_cast<uint32_t>(length), kVStringUtf16LE) != kQelOk)
        return;
    QelError nameError = kQelOk;
    INT_PTR result = 0;
    {
        // Mode 0 makes the dialog start with the current name and hand the typed one back in the
        // same string, without touching the document itself.
        DBookmarkNameDialog names;
        if (names.Init(controller, module, &nameError, 0, &bookmark) != kQelOk ||
            names.Run(dialog, &result) != kQelOk)
            return;
    }
    if (result == 1)
        (void)controller->RenameBookmark(index, &bookmark);
    // Rebuilt after a cancel or a refused rename as well, so the rows show what the controller
    // holds; the selection goes back to the top row.
    SendDlgItemMessageW(dialog, kBookmarkList, LB_RESETCONTENT, 0, 0);
    FillList(dialog);
}

INT_PTR DBookmarkListDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WordDialogIsBackKey(message, lParam)) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG: {
        // The bar has to exist before the back key override, which takes its handle.
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, 1041, 0);
        FillList(dialog);
        AppShellOverrideBackKey(menuBar);
        RECT r;
        GetWindowRect(dialog, &r);
        // The window rectangle is in screen coordinates, so only its differences are used. In a
        // window 240 wide the list starts at 5 and is 235 wide, reaching the right edge.
        MoveWindow(GetDlgItem(dialog, kBookmarkList), 5, 0, r.right - r.left - 5, r.bottom - r.top, TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kBookmarkDone:
            EndDialog(dialog, 1);
            return TRUE;
        case kWordCommandCancel:
            EndDialog(dialog, 2);
            return TRUE;
        case kBookmarkDelete: {
            const LRESULT at = SendDlgItemMessageW(dialog, kBookmarkList, LB_GETCURSEL, 0, 0);
            if (at == LB_ERR || !controller)
                return TRUE;
            // The controller wants its own index, which is in the row's item data, not the row
            // number.
            const auto index = static_cast<uint32_t>(
                SendDlgItemMessageW(dialog, kBookmarkList, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
            // The remaining rows hold indexes read before the deletion, so they are read again. If
            // the deletion fails, the list and its selection stay.
            if (controller->DeleteBookmark(index) == kQelOk) {
                SendDlgItemMessageW(dialog, kBookmarkList, LB_RESETCONTENT, 0, 0);
                FillList(dialog);
            }
            return TRUE;
        }
        case kBookmarkRename:
            RenameSelected(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        DestroyBar(&menuBar);
        return FALSE;
    }
    return FALSE;
}

// With no live object there is nobody to handle the message, and FALSE leaves it to the system's
// default handling.
INT_PTR CALLBACK DBookmarkListDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

// --- The bookmark name dialog.

DBookmarkNameDialog::DBookmarkNameDialog() {
    current = this;
}

DBookmarkNameDialog::~DBookmarkNameDialog() {
    if (current == this)
        current = nullptr;
    // Covers a dialog that was initialised but never shown, for which no WM_DESTROY came to delete
    // the font.
    DeleteFont(&headingFont);
}

// The name string and the error are borrowed and written when OK is pressed, so both must outlive
// Run. The font is made here so that WM_INITDIALOG finds it ready, and a repeated Init keeps the
// one it has.
QelError DBookmarkNameDialog::Init(IWordDialogController* c, HMODULE m, QelError* e, uint8_t nameMode,
                                   VString* n) {
    controller = c;
    module = m;
    error = e;
    mode = nameMode;
    name = n;
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    return kQelOk;
}

QelError DBookmarkNameDialog::Run(HWND owner, INT_PTR* result) {
    return WordDialogRun(module, kBookmarkNameTemplate, owner, DialogProc, result);
}

// Decides whether OK may close the dialog, and on the way out carries the name to its destination.
// The tests run from cheap to costly: length, then the controller's check, then the question to
// the user, so nobody is asked about replacing a name that is not valid anyway.
bool DBookmarkNameDialog::CheckName(HWND dialog) {
    const int length = GetWindowTextLengthW(GetDlgItem(dialog, kNameField));
    if (length == 0 || length > kBookmarkNameMax) {
        MessageBeep(kWarningBeep);
        return false;
    }
    VString typed;
    if (!WordDialogReadText(dialog, kNameField, &typed) || !controller)
        return false;
    uint8_t valid = 0, exists = 0;
    if (controller->ValidateBookmarkName(&typed, &valid, &exists) != kQelOk)
        return false;
    int button = 0;
    if (!valid) {
        (void)AppShellMessageBox(module, dialog, 1037, 1036, kAppShellStopStyle, &button);
        return false;
    }
    // Only a clear Yes goes on; a message box that could not be shown counts as a refusal.
    if (exists && (AppShellMessageBox(module, dialog, 1039, 1038, kWordQuestionStyle, &button) != kQelOk ||
                   button != kWordAnswerYes))
        return false;
    // Mode 1 inserts into the document at once. Other modes only pass the name back and leave the
    // rest to the caller, as RenameSelected does. The dialog closes with 1 even if this step
    // fails, so the result code alone does not prove success; the error carries that.
    if (mode == 1) {
        // A bookmark that could not be inserted must not look inserted: the command reports this.
        const QelError e = controller->InsertBookmark(&typed);
        if (error)
            *error = e;
    } else if (name) {
        const QelError e = name->Assign(&typed);
        if (error)
            *error = e;
    }
    return true;
}

INT_PTR DBookmarkNameDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WordDialogIsBackKey(message, lParam)) {
        // Passed on rather than taken as cancel, unlike in the bookmark list, which has no text
        // field.
        WordDialogPassBackKey(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG: {
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, kWordBarOkCancel, 0);
        SendDlgItemMessageW(dialog, 1743, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
        HWND field = GetDlgItem(dialog, kNameField);
        SetFocus(field);
        // This limits what the user types but not text set by the program, so CheckName still
        // tests the length.
        SendMessageW(field, EM_LIMITTEXT, kBookmarkNameMax, 0);
        if (mode == 0 && name) {
            SetFieldText(dialog, kNameField, name);
            // Selects the whole old name, so that typing replaces it.
            SendMessageW(field, EM_SETSEL, 0, -1);
        }
        SendMessageW(field, EM_SETINPUTMODE, 0, 1);
        AppShellOverrideBackKey(menuBar);
        AppShellStretchControl(dialog, kNameField, 5, 0);
        // FALSE keeps the focus set above; TRUE would let the system choose the first control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kWordCommandOk:
            if (CheckName(dialog))
                EndDialog(dialog, 1);
            return TRUE;
        case kWordCommandCancel:
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        DeleteFont(&headingFont);
        DestroyBar(&menuBar);
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DBookmarkNameDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

// --- The hyperlink dialog.

DHyperlinkDialog::DHyperlinkDialog() {
    current = this;
}

DHyperlinkDialog::~DHyperlinkDialog() {
    if (current == this)
        current = nullptr;
    DeleteFont(&headingFont);
}

// The strings and the flags stay the caller's and must outlive Run. The flags are read afresh
// through the pointer whenever they are needed, and a null pointer counts as 0.
QelError DHyperlinkDialog::Init(IWordDialogController* c, HMODULE m, QelError* e, VString* a, VString* d,
                                uint32_t* f) {
    controller = c;
    module = m;
    error = e;
    address = a;
    displayText = d;
    flags = f;
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    return kQelOk;
}

QelError DHyperlinkDialog::Run(HWND owner, INT_PTR* result) {
    return WordDialogRun(module, kHyperlinkTemplate, owner, DialogProc, result);
}

// True for flags of 0, or whenever kHyperlinkNoDisplayText is set, whatever else is set with it.
// Other nonzero flags alone give false. Both the menu state and the command use this, so they
// cannot disagree.
bool DHyperlinkDialog::CanRemove() const {
    const uint32_t f = flags ? *flags : 0;
    return f == 0 || (f & kHyperlinkNoDisplayText);
}

INT_PTR DHyperlinkDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WordDialogIsBackKey(message, lParam)) {
        WordDialogPassBackKey(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG: {
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, 134, 0);
        for (int id : {1165, 1166})
            SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
        if (flags && (*flags & kHyperlinkNoDisplayText)) {
            // The loaded string is ours to free. Starting from null makes the free harmless if
            // loading fails and sets nothing.
            WCHAR* text = nullptr;
            if (AppShellLoadString(module, 912, &text) == kQelOk)
                SetDlgItemTextW(dialog, kDisplayField, text);
            free(text);
            EnableWindow(GetDlgItem(dialog, kDisplayField), FALSE);
        } else {
            SetFieldText(dialog, kDisplayField, displayText);
        }
        // A missing and an empty address are treated alike: the field offers the bare prefix to
        // type after.
        if (!address || address->GetByteLength() == 0)
            SetDlgItemTextW(dialog, kAddressField, kEmptyAddress);
        else
            SetFieldText(dialog, kAddressField, address);
        for (int id : {kDisplayField, kAddressField})
            SendDlgItemMessageW(dialog, id, EM_SETINPUTMODE, 0, 1);
        AppShellOverrideBackKey(menuBar);
        SetFocus(GetDlgItem(dialog, kDisplayField));
        AppShellStretchControl(dialog, kDisplayField, 5, 0);
        AppShellStretchControl(dialog, kAddressField, 5, 0);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kWordCommandOk: {
            VString typed;
            if (!WordDialogReadText(dialog, kAddressField, &typed))
                return TRUE;
            WCHAR field[8] = {};
            // Stops an OK on the untouched prefix. Only a text of exactly 7 characters can equal
            // it, and 8 elements hold those and the terminator, so longer addresses skip the
            // comparison. A field emptied completely also gets past this test.
            if (GetWindowTextLengthW(GetDlgItem(dialog, kAddressField)) == 7) {
                GetDlgItemTextW(dialog, kAddressField, field, 8);
                if (SameText(field, kEmptyAddress)) {
                    MessageBeep(kWarningBeep);
                    return TRUE;
                }
            }
            // A disabled display field shows a placeholder, not text to put into the document.
            if (displayText && IsWindowEnabled(GetDlgItem(dialog, kDisplayField)))
                (void)WordDialogReadText(dialog, kDisplayField, displayText);
            // The address is copied before the dialog closes, so a failed copy keeps it open with
            // the typed text still there.
            if (address && address->Assign(&typed) != kQelOk)
                return TRUE;
            EndDialog(dialog, 1);
            return TRUE;
        }
        case kWordCommandCancel:
            EndDialog(dialog, 2);
            return TRUE;
        case kHyperlinkRemove:
            // Checked again here and not left to the greyed menu item alone. Closing with the
            // command's own id tells the caller to remove the link, not to store the fields.
            if (CanRemove())
                EndDialog(dialog, kHyperlinkRemove);
            return TRUE;
        }
        return FALSE;
    // The item's state is worked out each time the menu opens, just before it is shown; wParam is
    // the menu itself. Other popups are left as they are.
    case WM_INITMENUPOPUP:
        if (LOWORD(lParam) == kBarMenu)
            EnableMenuItem(reinterpret_cast<HMENU>(wParam), kHyperlinkRemove,
                           MF_BYCOMMAND | (CanRemove() ? MF_ENABLED : MF_GRAYED));
        return FALSE;
    case WM_DESTROY:
        // The controls that use the font are going away with the dialog, and the nulled handle
        // lets a later Init make a new one.
        DeleteFont(&headingFont);
        DestroyBar(&menuBar);
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DHyperlinkDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
