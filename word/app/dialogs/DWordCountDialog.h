// View > Word Count: paragraphs, words and characters (without and with spaces) of the document or
// the selection, grouped with the locale's thousands separator.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace scribon {

class IWordDialogController;

constexpr UINT kWordCountTemplate = 125;

class DWordCountDialog {
public:
    DWordCountDialog();
    ~DWordCountDialog();
    DWordCountDialog(const DWordCountDialog&) = delete;
    DWordCountDialog& operator=(const DWordCountDialog&) = delete;

    // error: the caller's error word; a count that cannot be had lands there and the dialog ends with 0.
    [[nodiscard]] QelError Init(IWordDialogController* controller, HMODULE module, QelError* error);
    // Runs template 125 under owner: *result 1 (OK) or 0 when the counts could not be filled.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* result);

    // Writes a 14-character buffer's digits back with a separator before every group of three
    // counted from the right; generalErrBufferTooSmall (text unchanged) when they would not fit.
    [[nodiscard]] static QelError GroupThousands(WCHAR* text, WCHAR separator);

    [[nodiscard]] QelError FillCounts(HWND dialog);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static DWordCountDialog* current;
    // Where the count record comes from (zeroed); the tests put a failing one in.
    static void* (*allocateRecord)(size_t count, size_t size);

private:
    IWordDialogController* controller = nullptr;
    uint32_t* counts = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    HFONT headingFont = nullptr;
    WCHAR thousands = u',';
    QelError* error = nullptr;
};

}  // namespace scribon
