// The document properties dialog: a document's name, type, folder, size and
// time of its last change, each under a bold heading.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class VFile;
struct VFileCalendar;

// Characters FormatSize and FormatModificationTime need, terminator included.
constexpr size_t kFilePropertiesTextChars = 64;

class DFilePropertiesDialog {
public:
    DFilePropertiesDialog() = default;
    ~DFilePropertiesDialog();
    DFilePropertiesDialog(const DFilePropertiesDialog&) = delete;
    DFilePropertiesDialog& operator=(const DFilePropertiesDialog&) = delete;

    // Shows the properties of file (borrowed; opened read-only for the time
    // the dialog is filled when it is not open) with typeText (may be null)
    // under owner. 1 after OK; 0 when the file could not be read (the dialog
    // then closes at once) or the dialog could not be shown.
    INT_PTR Run(HWND owner, HMODULE module, LPCWSTR typeText, VFile* file);

    [[nodiscard]] QelError FillControls(HWND dialog);
    // "1 KB" below a kilobyte, else whole kilobytes up to a megabyte, whole
    // megabytes up to a gigabyte, then whole gigabytes (to the nearest).
    static void FormatSize(uint32_t size, WCHAR* out);
    // The date in the order dateOrder names ('1' day month year, '2' year month
    // day, any other month day year) and the hour on a twelve-hour clock.
    static void FormatModificationTime(const VFileCalendar& time, WCHAR dateOrder, WCHAR dateSeparator,
                                       WCHAR timeSeparator, WCHAR* out);

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // Fields, in the record's order.
    HMODULE module = nullptr;
    HWND menuBar = nullptr;       // owned
    HFONT headingFont = nullptr;  // owned
    LPCWSTR typeText = nullptr;   // borrowed
    VFile* file = nullptr;        // borrowed
    WCHAR dateSeparator = u'/';
    WCHAR timeSeparator = u':';
};
