// The notice shown when a document cannot be opened because it is in a newer
// Office format the program does not read (with a link to the maker's page on
// those formats) or because it is an encrypted Office Open XML package.
#pragma once

#include "wince/WinTypes.h"

#include <cstdint>

class DFormatNoticeDialog {
public:
    DFormatNoticeDialog();
    ~DFormatNoticeDialog();
    DFormatNoticeDialog(const DFormatNoticeDialog&) = delete;
    DFormatNoticeDialog& operator=(const DFormatNoticeDialog&) = delete;

    // The encrypted-package variant: its own text and caption, no link.
    void SetEncryptedVariant();
    void SetTexts();
    void OnCommand(UINT command);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // lParam of WM_INITDIALOG is the object.
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // Fields, in the record's order.
    uint8_t encrypted = 0;
    uint8_t spare[3] = {0, 0, 0};
    HMODULE module = nullptr;
    HWND menuBar = nullptr; // owned
    HWND window = nullptr;
};

// The shell's entries: the notice for a newer Office format and the one for an
// encrypted package, shown modally under owner. Always 0.
int AppShellShowOfficeFormatNotice(HMODULE module, HWND owner);
int AppShellShowEncryptedPackageNotice(HMODULE module, HWND owner);
