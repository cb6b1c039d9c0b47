// The insert table dialog.
#include "word/app/dialogs/DInsertTableDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"

namespace scribon {

// Asks for a number of columns and rows and has the controller insert a table of that size. Init
// must precede Run, since it supplies the module, the controller and the place for the error.
// Messages reach the object through current, and OK leads to OnOk, which ends the dialog only once
// an insertion has been tried; refused input leaves it open for correction.
DInsertTableDialog* DInsertTableDialog::current = nullptr;

namespace {

constexpr int kColumns = 1130;
constexpr int kRows = 1132;
constexpr int kFieldChars = 10;

} // namespace

DInsertTableDialog::DInsertTableDialog() {
    current = this;
}

DInsertTableDialog::~DInsertTableDialog() {
    if (current == this)
        current = nullptr;
    if (headingFont)
        DeleteObject(headingFont);
}

QelError DInsertTableDialog::Init(IWordDialogController* c, HMODULE m, HINSTANCE cursor, QelError* e) {
    controller = c;
    module = m;
    cursorInstance = cursor;
    error = e;
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    return kQelOk;
}

QelError DInsertTableDialog::Run(HWND owner, INT_PTR* result) {
    return WordDialogRun(module, kInsertTableTemplate, owner, DialogProc, result);
}

// "12a" gives 12, while an empty field or one starting with a letter gives 0, which OnOk refuses
// as out of range.
uint64_t DInsertTableDialog::ParseCount(const WCHAR* text) {
    // Ten digits are more than 32 bits hold: the value is kept in 64.
    uint64_t value = 0;
    for (int i = 0; i < kFieldChars && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    return value;
}

void DInsertTableDialog::OnOk(HWND dialog) {
    WCHAR text[kFieldChars + 1] = {};
    GetDlgItemTextW(dialog, kColumns, text, kFieldChars + 1);
    const uint64_t columns = ParseCount(text);
    // Emptied so that a failed read of the rows cannot pick up the columns' text.
    text[0] = 0;
    GetDlgItemTextW(dialog, kRows, text, kFieldChars + 1);
    const uint64_t rows = ParseCount(text);
    int button = 0;
    // Checked before multiplying: within these limits the product is at most 63 * 32767 = 2064321,
    // and both counts fit the 32-bit casts below.
    if (columns < 1 || columns > kInsertTableMaxColumns || rows < 1 || rows > kInsertTableMaxRows) {
        (void)AppShellMessageBox(module, dialog, 914, 913, kAppShellStopStyle, &button);
        return;
    }
    // 11 by 11 is 121 cells and asks; 10 by 12 is 120 and does not. Any answer but yes returns to
    // the dialog.
    if (columns * rows >= kInsertTableLargeCells) {
        if (AppShellMessageBox(module, dialog, 916, 915, kWordQuestionStyle, &button) != kQelOk ||
            button != kWordAnswerYes)
            return;
    }
    uint8_t enabled = 0;
    if (!controller || controller->IsCommandEnabled(kQueryInsertTable, &enabled) != kQelOk || !enabled)
        return;
    QelError e;
    {
        // The block limits the wait cursor to the insertion, so it is gone before the dialog ends.
        WordWaitCursor wait(cursorInstance);
        e = controller->InsertTable(static_cast<uint32_t>(columns), static_cast<uint32_t>(rows));
    }
    if (error)
        *error = e;
    // The dialog ends with 1 whatever InsertTable answered; a failure is passed on only through
    // *error.
    EndDialog(dialog, 1);
}

INT_PTR DInsertTableDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WordDialogIsBackKey(message, lParam)) {
        WordDialogPassBackKey(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, kWordBarOkCancel, 0);
        SendDlgItemMessageW(dialog, 1167, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
        SendDlgItemMessageW(dialog, 1168, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
        SetDlgItemTextW(dialog, kColumns, u"2");
        SetDlgItemTextW(dialog, kRows, u"2");
        AppShellOverrideBackKey(menuBar);
        SetFocus(GetDlgItem(dialog, kColumns));
        AppShellStretchControl(dialog, kColumns, 5, 0);
        AppShellStretchControl(dialog, kRows, 5, 0);
        // FALSE, because the focus was set above.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kWordCommandOk:
            OnOk(dialog);
            return TRUE;
        case kWordCommandCancel:
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        // Nulled so that the destructor does not delete it twice; Init creates a new one when it
        // finds none.
        if (headingFont)
            DeleteObject(headingFont);
        headingFont = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DInsertTableDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
