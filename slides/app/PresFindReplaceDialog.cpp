// The find and replace dialog.
#include "slides/app/PresFindReplaceDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/FindReplaceFields.h"
#include "foundation/text/VString.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Window.h"

#include <cstdlib>
#include <initializer_list>

namespace vistrel {

// Collects a find text and a replacement in a dialog and reports the command that ended it. Init
// stores the caller's pointers and makes the label font, so it has to come before Run, which
// starts the template with the static DialogProc. Messages then go through the static instance to
// HandleMessage: initialisation fills the fields, an action reads them back into the caller's
// strings and ends the dialog with its own id, and destruction drops the font and menu bar.
PresFindReplaceDialog* PresFindReplaceDialog::instance = nullptr;

namespace {

constexpr int kFindLabel = 1737, kReplaceLabel = 1738;
constexpr UINT kEmptyFindBeep = 0x30;
constexpr int kFieldMargin = 5;

// Shows text in the field as UTF-16 (an empty or missing text leaves the field empty).
bool ShowText(HWND dialog, int id, const VString* text) {
    HWND field = GetDlgItem(dialog, id);
    if (!field)
        return false;
    VString wide;
    // The conversion runs on a local string, not on the caller's. If it fails the field is left
    // empty and the answer is still true; only a missing control gives false.
    if (text && text->GetLength() && wide.Assign(text) == kQelOk && wide.ConvertTo(kVStringUtf16LE) == kQelOk &&
        wide.GetWideText())
        SetWindowTextW(field, wide.GetWideText());
    else
        SetWindowTextW(field, u"");
    return true;
}


} // namespace

PresFindReplaceDialog::PresFindReplaceDialog() {
    instance = this;
}

PresFindReplaceDialog::~PresFindReplaceDialog() {
    // A newer dialog object may have taken the pointer over, so it is cleared only while it still
    // names this one.
    if (instance == this)
        instance = nullptr;
    if (labelFont)
        DeleteObject(labelFont);
}

QelError PresFindReplaceDialog::Init(DPresDocController* c, HMODULE m, QelError* r, VString* find,
                                     VString* replace) {
    controller = c;
    module = m;
    result = r;
    findText = find;
    replaceText = replace;
    // WM_DESTROY deletes the font, so an Init before the next Run makes a new one; a font still
    // held is kept, not leaked.
    if (!labelFont)
        labelFont = AppShellCreateHeadingFont(nullptr);
    return kQelOk;
}

QelError PresFindReplaceDialog::Run(HWND owner, INT_PTR* answer) {
    return AppShellRunDialogTemplate(module, kPresFindTemplate, owner, DialogProc, answer);
}

bool PresFindReplaceDialog::SetUpControls(HWND dialog) {
    for (int id : {kFindLabel, kReplaceLabel}) {
        if (!GetDlgItem(dialog, id))
            return false;
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont), TRUE);
    }
    if (!ShowText(dialog, kFindReplaceFindField, findText) ||
        !ShowText(dialog, kFindReplaceReplaceField, replaceText))
        return false;
    SetFocus(GetDlgItem(dialog, kFindReplaceFindField));
    for (int id : {kFindReplaceFindField, kFindReplaceReplaceField})
        SendDlgItemMessageW(dialog, id, EM_SETINPUTMODE, 0, 1);
    return true;
}

void PresFindReplaceDialog::ReadTexts(HWND dialog) {
    FindReplaceReadTexts(dialog, findText, replaceText);
}

bool PresFindReplaceDialog::OnCommand(HWND dialog, UINT id) {
    switch (id) {
    case kPresFindCancel:
        // Cancelling skips ReadTexts, so the caller's strings keep what they held.
        EndDialog(dialog, 2);
        return true;
    case kPresFindFind:
    case kPresFindReplace:
    case kPresFindReplaceAll:
        // Nothing to look for: the dialog stays and the texts keep what they were.
        if (GetWindowTextLengthW(GetDlgItem(dialog, kFindReplaceFindField)) == 0) {
            MessageBeep(kEmptyFindBeep);
            return true;
        }
        ReadTexts(dialog);
        EndDialog(dialog, id);
        return true;
    default:
        return false;
    }
}

INT_PTR PresFindReplaceDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Tested before the switch, so the key is passed on and TRUE ends its handling here.
    if (AppShellIsBackKey(message, lParam)) {
        AppShellPassBackKey(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG: {
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, kPresFindMenuBar, 0);
        const bool ready = SetUpControls(dialog);
        AppShellOverrideBackKey(menuBar);
        for (int id : {kFindReplaceFindField, kFindReplaceReplaceField})
            AppShellStretchControl(dialog, id, kFieldMargin, 0);
        // The menu bar already exists at this point; ending the dialog leads to WM_DESTROY, which
        // frees it.
        if (!ready)
            EndDialog(dialog, 0);
        // FALSE tells the system to leave the focus where SetUpControls put it, in the find field.
        return FALSE;
    }
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam)) ? TRUE : FALSE;
    case WM_DESTROY:
        if (labelFont)
            DeleteObject(labelFont);
        // Cleared so that the destructor does not delete the same font a second time.
        labelFont = nullptr;
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK PresFindReplaceDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return instance ? instance->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace vistrel
