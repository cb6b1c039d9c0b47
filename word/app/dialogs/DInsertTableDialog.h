// Table > Insert Table: the number of columns and rows of a new empty table at the selection.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class IWordDialogController;

constexpr UINT kInsertTableTemplate = 126;
// The most columns and rows a new table may have.
constexpr uint64_t kInsertTableMaxColumns = 63;
constexpr uint64_t kInsertTableMaxRows = 32767;
// From this many cells on the user is asked first.
constexpr uint64_t kInsertTableLargeCells = 121;

class DInsertTableDialog {
public:
    DInsertTableDialog();
    ~DInsertTableDialog();
    DInsertTableDialog(const DInsertTableDialog&) = delete;
    DInsertTableDialog& operator=(const DInsertTableDialog&) = delete;

    // cursorInstance: where the wait cursor comes from (null: the system's). The controller's
    // answer to the insertion goes into *error.
    [[nodiscard]] QelError Init(IWordDialogController* controller, HMODULE module, HINSTANCE cursorInstance,
                                QelError* error);
    // Runs template 126 under owner: *result 1 when a table was inserted, 2 when cancelled.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* result);

    // The value of a field's text: its leading decimal digits (at most ten read), 0 when none.
    static uint64_t ParseCount(const WCHAR* text);

    void OnOk(HWND dialog);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static DInsertTableDialog* current;

private:
    IWordDialogController* controller = nullptr;
    QelError* error = nullptr;
    HMODULE module = nullptr;
    HINSTANCE cursorInstance = nullptr;
    HWND menuBar = nullptr;
    HFONT headingFont = nullptr;
};

}  // namespace scribon
