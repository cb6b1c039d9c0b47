// Bookmarks and hyperlinks: the bookmark manager (rename, delete), the bookmark name dialog (insert,
// and the manager's rename) and the hyperlink dialog (display text and address, or removal).
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class IWordDialogController;

constexpr UINT kBookmarkListTemplate = 1031;
constexpr UINT kBookmarkNameTemplate = 1030;
constexpr UINT kHyperlinkTemplate = 133;
// The longest bookmark name.
constexpr int kBookmarkNameMax = 40;
// Commands of the manager's bar and the hyperlink dialog's removal.
constexpr UINT kBookmarkDone = 45231, kBookmarkRename = 45232, kBookmarkDelete = 45233;
constexpr UINT kHyperlinkRemove = 40111;

class DBookmarkListDialog {
public:
    DBookmarkListDialog();
    ~DBookmarkListDialog();
    DBookmarkListDialog(const DBookmarkListDialog&) = delete;
    DBookmarkListDialog& operator=(const DBookmarkListDialog&) = delete;

    [[nodiscard]] QelError Init(IWordDialogController* controller, HMODULE module, QelError* error,
                                uint8_t mode);
    // Runs template 1031: *result 1 (Done) or 2 (Cancel, Back).
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* result);

    void FillList(HWND dialog);
    void RenameSelected(HWND dialog);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static DBookmarkListDialog* current;

private:
    IWordDialogController* controller = nullptr;
    QelError* error = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    uint8_t mode = 0;
};

class DBookmarkNameDialog {
public:
    DBookmarkNameDialog();
    ~DBookmarkNameDialog();
    DBookmarkNameDialog(const DBookmarkNameDialog&) = delete;
    DBookmarkNameDialog& operator=(const DBookmarkNameDialog&) = delete;

    // mode 1 inserts a bookmark of the name over the selection (its answer lands in *error); mode 0
    // takes *name as the current name and hands the new one back there.
    [[nodiscard]] QelError Init(IWordDialogController* controller, HMODULE module, QelError* error,
                                uint8_t mode, VString* name);
    // Runs template 1030: *result 1 when a name was accepted, 2 when cancelled.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* result);

    bool CheckName(HWND dialog);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static DBookmarkNameDialog* current;

private:
    IWordDialogController* controller = nullptr;
    QelError* error = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    HFONT headingFont = nullptr;
    uint8_t mode = 1;
    VString* name = nullptr;
};

// Hyperlink flags (from the model): 0 the selection is exactly one hyperlink; 0x10 its text cannot
// be the display text.
constexpr uint32_t kHyperlinkNoDisplayText = 0x10;

class DHyperlinkDialog {
public:
    DHyperlinkDialog();
    ~DHyperlinkDialog();
    DHyperlinkDialog(const DHyperlinkDialog&) = delete;
    DHyperlinkDialog& operator=(const DHyperlinkDialog&) = delete;

    [[nodiscard]] QelError Init(IWordDialogController* controller, HMODULE module, QelError* error,
                                VString* address, VString* displayText, uint32_t* flags);
    // Runs template 133: *result 1 (insert or change with the two strings), 40111 (remove) or 2.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* result);

    bool CanRemove() const;
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    static DHyperlinkDialog* current;

private:
    IWordDialogController* controller = nullptr;
    QelError* error = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    VString* address = nullptr;
    VString* displayText = nullptr;
    uint32_t* flags = nullptr;
    HFONT headingFont = nullptr;
};

// The text of a dialog's control into a VString (UTF-16); false when it could not be stored.
bool WordDialogReadText(HWND dialog, int id, VString* out);

}  // namespace scribon
