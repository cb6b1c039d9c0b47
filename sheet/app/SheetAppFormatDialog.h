// The cell formatting dialog: a full-screen property sheet of four pages (font, colour, number,
// alignment) over the selection, whose record the controller applies as one undoable edit.
#pragma once

#include <cstdint>

#include "sheet/app/SheetAppFormatGather.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/SheetInterfaces.h"
#include "wince/WinTypes.h"
#include "wince/Windows.h"

class CWM5PPCFormattingDialog final : public IDialogExecution {
public:
    enum Page : uint32_t { kFontPage = 0, kColorPage = 1, kNumberPage = 2, kAlignmentPage = 3 };
    ~CWM5PPCFormattingDialog() override;
    // startPage above 3 starts on the last page.
    [[nodiscard]] QelError Init(HWND parent, HMODULE module, uint32_t startPage);
    void* GetData() override { return &data; }
    [[nodiscard]] QelError Execute(SheetController* controller, uint32_t* result) override;

    SheetFormatCellsData data{};
    FormatGathered gathered;
    FormatNumberGathered number;
    COLORREF fill = RGB(255, 255, 255), text = RGB(0, 0, 0);
    WCHAR numberCode[258] = {};

    // The page procedures; the instance rides in each page's DWL_USER.
    static INT_PTR CALLBACK FontPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK ColorPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK NumberPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK AlignmentPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool SetUpPage(HWND page);
    void ReadFontPage(HWND page);
    void PickColor(HWND page, bool fillButton);
    void FillNumberPage(HWND page, uint32_t category);
    void ReadNumberPage(HWND page);
    void ShowPreview(HWND page);
    void SetBrush(HBRUSH* brush, COLORREF color);

    uint32_t start = 0;
    HWND parent = nullptr;
    HMODULE module = nullptr;
    SheetController* controller = nullptr;
    HFONT font = nullptr;
    HBRUSH windowBrush = nullptr, fillBrush = nullptr, textBrush = nullptr;
    COLORREF previewColor = RGB(0, 0, 0);
    uint32_t category = 1;
    bool refreshing = false;
};

// The texts of the date and time format lists follow the device's separators: the first string of
// the eight for a date separator ("-", "." or another) and for a time separator ("," "." or another).
UINT FormatDateStringBase(const WCHAR* dateSeparator);
UINT FormatTimeStringBase(const WCHAR* timeSeparator);
