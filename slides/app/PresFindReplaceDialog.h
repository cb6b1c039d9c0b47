// Vistrel's find and replace dialog: asks for the find text and its replacement and answers which action
// closed it (find, replace, replace all); the main view carries the action out through the controller.
// One instance at a time: the dialog procedure reaches it through the static instance.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

class VString;

namespace vistrel {

class DPresDocController;

constexpr UINT kPresFindTemplate = 144;
constexpr UINT kPresFindMenuBar = 486;
constexpr UINT kPresFindCancel = 45207, kPresFindReplaceAll = 45209, kPresFindFind = 45211,
               kPresFindReplace = 45226;

class PresFindReplaceDialog {
public:
    PresFindReplaceDialog();
    ~PresFindReplaceDialog();
    PresFindReplaceDialog(const PresFindReplaceDialog&) = delete;
    PresFindReplaceDialog& operator=(const PresFindReplaceDialog&) = delete;

    // The texts are the main view's: shown when the dialog opens, written back when it closes with an
    // action. result is where the main view keeps its answer.
    [[nodiscard]] QelError Init(DPresDocController* controller, HMODULE module, QelError* result,
                                VString* findText, VString* replaceText);
    // Runs template 144 under owner: *answer 45209, 45211 or 45226 for the actions, 2 for cancel, 0 when
    // the controls could not be set up.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* answer);

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static PresFindReplaceDialog* instance;

private:
    [[nodiscard]] bool SetUpControls(HWND dialog);
    void ReadTexts(HWND dialog);
    bool OnCommand(HWND dialog, UINT id);

    // Fields, in the record's order.
    DPresDocController* controller = nullptr;
    QelError* result = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    VString* findText = nullptr;
    VString* replaceText = nullptr;
    HFONT labelFont = nullptr;
};

}  // namespace vistrel
