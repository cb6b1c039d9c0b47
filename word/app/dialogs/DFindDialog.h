// Edit > Find: the find and replacement texts and the two options; the dialog only collects them and
// answers the command chosen (find, replace, replace all), the main view runs it.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class IWordDialogController;

constexpr UINT kFindTemplate = 107;
constexpr UINT kFindCommandFind = 45211, kFindCommandReplace = 45226, kFindCommandReplaceAll = 45209,
               kFindCommandCancel = 45207;

class DFindDialog {
public:
    DFindDialog();
    ~DFindDialog();
    DFindDialog(const DFindDialog&) = delete;
    DFindDialog& operator=(const DFindDialog&) = delete;

    [[nodiscard]] QelError Init(IWordDialogController* controller, HMODULE module, QelError* error,
                                VString* findText, VString* replaceText, uint8_t* matchCase,
                                uint8_t* wholeWords);
    // Runs template 107: *result the command chosen (texts and options written back) or 2.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* result);

    void FillControls(HWND dialog);
    void ReadTexts(HWND dialog);
    void ReadOptions(HWND dialog);
    bool OnCommand(HWND dialog, UINT id);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static DFindDialog* current;

private:
    IWordDialogController* controller = nullptr;
    QelError* error = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    VString* findText = nullptr;
    VString* replaceText = nullptr;
    uint8_t* matchCase = nullptr;
    uint8_t* wholeWords = nullptr;
    HFONT headingFont = nullptr;
};

}  // namespace scribon
