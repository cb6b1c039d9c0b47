// The find and replace dialog.
#include "word/app/dialogs/DFindDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/FindReplaceFields.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"

#include <cstdlib>
#include <initializer_list>

namespace scribon {

// Collects a search text, a replacement and two options, and reports which command was chosen.
// Init stores the caller's pointers and must come before Run, whose messages reach the object
// through current. WM_INITDIALOG fills the fields; a find or replace command copies fields and
// check boxes into the caller's variables and ends the dialog with the command's id. No search is
// done here: that is left to whoever receives the result.
DFindDialog* DFindDialog::current = nullptr;

namespace {

constexpr int kMatchCase = 1739, kWholeWords = 1740;
constexpr UINT kFindWarningBeep = 48;

// Converts a copy, so the caller's string keeps its own encoding. With a null text or a failed
// conversion the field is left as it is.
void ShowText(HWND dialog, int id, VString* text) {
    VString wide;
    if (text && wide.Assign(text) == kQelOk && wide.ConvertTo(kVStringUtf16LE) == kQelOk &&
        wide.GetWideText())
        SetDlgItemTextW(dialog, id, wide.GetWideText());
}


} // namespace

DFindDialog::DFindDialog() {
    current = this;
}

DFindDialog::~DFindDialog() {
    if (current == this)
        current = nullptr;
    if (headingFont)
        DeleteObject(headingFont);
}

QelError DFindDialog::Init(IWordDialogController* c, HMODULE m, QelError* e, VString* find, VString* replace,
                           uint8_t* caseOption, uint8_t* wordsOption) {
    controller = c;
    module = m;
    error = e;
    findText = find;
    replaceText = replace;
    matchCase = caseOption;
    wholeWords = wordsOption;
    // WM_DESTROY deletes the font, so a further run needs Init again to get one.
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    return kQelOk;
}

QelError DFindDialog::Run(HWND owner, INT_PTR* result) {
    return WordDialogRun(module, kFindTemplate, owner, DialogProc, result);
}

void DFindDialog::FillControls(HWND dialog) {
    for (int id : {1737, 1738})
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    // The find field starts from the document's selection, not from findText; if the selection
    // cannot be had, the field is left alone.
    VString selected;
    if (controller && controller->GetSelectionAsFindText(&selected) == kQelOk)
        ShowText(dialog, kFindReplaceFindField, &selected);
    ShowText(dialog, kFindReplaceReplaceField, replaceText);
    for (int id : {kFindReplaceFindField, kFindReplaceReplaceField})
        SendDlgItemMessageW(dialog, id, EM_SETINPUTMODE, 0, 1);
    SetFocus(GetDlgItem(dialog, kFindReplaceFindField));
}

void DFindDialog::ReadTexts(HWND dialog) {
    FindReplaceReadTexts(dialog, findText, replaceText);
}

void DFindDialog::ReadOptions(HWND dialog) {
    if (matchCase)
        *matchCase = IsDlgButtonChecked(dialog, kMatchCase) == BST_CHECKED ? 1 : 0;
    if (wholeWords)
        *wholeWords = IsDlgButtonChecked(dialog, kWholeWords) == BST_CHECKED ? 1 : 0;
}

bool DFindDialog::OnCommand(HWND dialog, UINT id) {
    switch (id) {
    case kFindCommandCancel:
        EndDialog(dialog, 2);
        return true;
    case kFindCommandFind:
    case kFindCommandReplace:
    case kFindCommandReplaceAll:
        // An empty search text is refused with a beep; the dialog stays open and the caller's
        // variables are untouched.
        if (GetWindowTextLengthW(GetDlgItem(dialog, kFindReplaceFindField)) == 0) {
            MessageBeep(kFindWarningBeep);
            return true;
        }
        ReadTexts(dialog);
        ReadOptions(dialog);
        // The texts and options are read while the controls still exist. The id becomes the
        // dialog's result and tells the three commands apart; cancelling gives 2 and copies
        // nothing.
        EndDialog(dialog, id);
        return true;
    }
    return false;
}

INT_PTR DFindDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WordDialogIsBackKey(message, lParam)) {
        WordDialogPassBackKey(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, 486, 0);
        FillControls(dialog);
        // Needs the menu bar, so it must follow the set-up call that returns it.
        AppShellOverrideBackKey(menuBar);
        for (int id : {kFindReplaceFindField, kFindReplaceReplaceField, kMatchCase, kWholeWords})
            AppShellStretchControl(dialog, id, 5, 0);
        EnableWindow(GetDlgItem(dialog, kFindReplaceReplaceField), TRUE);
        return FALSE;
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam)) ? TRUE : FALSE;
    case WM_DESTROY:
        if (headingFont)
            DeleteObject(headingFont);
        // Cleared so that the destructor does not delete the font again.
        headingFont = nullptr;
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DFindDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
