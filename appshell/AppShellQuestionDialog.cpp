// The question dialog (template 131, menu bar 132): the text over the device
// shell's question picture.
#include "appshell/AppShellQuestionDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"

#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Window.h"

#include <string>

namespace {

// Shows a modal question and returns the chosen answer. AppShellRunQuestionDialog copies the text
// into the file-wide gQuestion, which the dialog procedure reads for setup and painting, and
// resets it afterwards; two question dialogs therefore cannot run at once. The answers double as
// command ids, so a press on yes or no becomes the dialog's result directly.
constexpr UINT kQuestionTemplate = 131;
constexpr UINT kQuestionMenuBar = 132;
constexpr int kQuestionText = 1137;
constexpr const WCHAR* kQuestionPicture = u"\\Windows\\ques.gif";

struct QuestionState {
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    std::u16string text;
    HBRUSH brush = nullptr;
};
QuestionState gQuestion;

} // namespace

UINT AppShellRunQuestionDialog(HMODULE module, HWND owner, LPCWSTR text) {
    gQuestion = QuestionState{};
    gQuestion.module = module;
    if (text) gQuestion.text = text;
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kQuestionTemplate), owner, AppShellQuestionDialogProc, 0);
    gQuestion = QuestionState{};
    // Anything but yes or no, including the result of a dialog that could not be created, becomes
    // cancel, so a failure is never taken for consent.
    if (end == kAppShellAnswerYes || end == kAppShellAnswerNo) return static_cast<UINT>(end);
    return kAppShellAnswerCancel;
}

INT_PTR CALLBACK AppShellQuestionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        gQuestion.menuBar = AppShellSetUpFullScreenDialog(dialog, gQuestion.module, kQuestionMenuBar, 0);
        SetDlgItemTextW(dialog, kQuestionText, gQuestion.text.c_str());
        // A stock brush belongs to the system, which is why WM_DESTROY only forgets it and does
        // not delete it.
        gQuestion.brush = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
        AppShellStretchControl(dialog, kQuestionText, 5, 0);
        return TRUE;
    case WM_PAINT:
        AppShellPaintCornerPicture(dialog, kQuestionText, kQuestionPicture);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // The transparent mode and the hollow brush together keep the static text from filling its
        // background and covering the picture.
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(gQuestion.brush);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:
        case kAppShellAnswerCancel:
            EndDialog(dialog, kAppShellAnswerCancel);
            return TRUE;
        case kAppShellAnswerYes:
        case kAppShellAnswerNo:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (gQuestion.menuBar) DestroyWindow(gQuestion.menuBar);
        gQuestion.menuBar = nullptr;
        gQuestion.brush = nullptr;
        return FALSE;
    }
    return FALSE;
}
