// The go-to-page dialog: a full-screen modal dialog (template 129 of the language file) in which the
// user types a page number between 1 and the page count.
#pragma once

#include "wince/WinTypes.h"

#include <cstdint>

constexpr int kGoToPageEdit = 1134;
constexpr int kGoToPageCount = 1135;
constexpr int kGoToPageLabel1 = 1622;
constexpr int kGoToPageLabel2 = 1623;
constexpr UINT kGoToPageMenuBar = 121;

class DGoToPageDialog {
public:
    // The dialog procedure reaches the one dialog through a global set here.
    DGoToPageDialog();
    ~DGoToPageDialog();
    DGoToPageDialog(const DGoToPageDialog&) = delete;
    DGoToPageDialog& operator=(const DGoToPageDialog&) = delete;

    void Init(uint32_t currentPage, uint32_t count, HMODULE module);
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog(HWND dialog);
    void OnCommand(HWND dialog, UINT command);
    // Reads the field; a page from 1 to the count is kept and accepted, anything else shows message
    // 24 and the dialog stays.
    bool Validate(HWND dialog);
    // The page that a field's text names, or 0 when it names none of 1..count.
    static uint32_t ParsePage(const WCHAR* text, uint32_t count);

    HMODULE languageModule = nullptr;
    HWND menuBar = nullptr;
    HFONT boldFont = nullptr;
    uint32_t page = 1;
    uint32_t pageCount = 1;
};

INT_PTR CALLBACK GoToPageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
