// Format > Font: three pages over one character format of the selection (font, size, underline, bold
// and italic; text and background colour; the effects), applied through the controller on OK.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

#include "word/model/formats/DCharFormat.h"

namespace scribon {

class IWordDialogController;

class DFontPropertySheet {
public:
    DFontPropertySheet();
    ~DFontPropertySheet();
    DFontPropertySheet(const DFontPropertySheet&) = delete;
    DFontPropertySheet& operator=(const DFontPropertySheet&) = delete;

    // Runs the sheet under owner: *result 1 when the user accepted it, 2 otherwise. The filling's
    // and the apply's answers land in *error.
    [[nodiscard]] QelError Run(IWordDialogController* controller, HWND owner, HMODULE module, QelError* error,
                               INT_PTR* result);
    void FreeDescriptor();
    // The sheet's descriptor (null before the first page was filled).
    const DCharFormat* Descriptor() const { return descriptor; }

    INT_PTR HandleFontPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleColourPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleEffectsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK FontPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK ColourPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK EffectsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

    [[nodiscard]] QelError FillFontPage(HWND page);
    [[nodiscard]] QelError FillFontList(HWND page);
    void FillSizeList(HWND page);
    void FillUnderlineList(HWND page);
    void FillBoldItalic(HWND page);
    void FillColourPage(HWND page);
    void FillEffectsPage(HWND page);
    HBRUSH GetSwatchBrush(HWND control);
    // A size's text: whole points, and for an odd half-point count the separator and "5".
    static void SizeText(uint32_t halfPoints, WCHAR decimal, WCHAR* out, size_t capacity);

    static DFontPropertySheet* current;

private:
    bool OnCommand(HWND page, UINT id, UINT code);
    INT_PTR OnNotify(LPARAM lParam);
    void PairedCheck(HWND page, int id, int other, uint8_t DCharFormat::*value,
                     uint8_t DCharFormat::*otherValue, uint32_t property, uint32_t otherProperty);
    void PickColour(HWND page, bool text);

    IWordDialogController* controller = nullptr;
    DCharFormat* descriptor = nullptr;
    HBRUSH textBrush = nullptr;
    HBRUSH backBrush = nullptr;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    uint8_t accepted = 0;
    QelError* error = nullptr;
    HFONT headingFont = nullptr;
    WCHAR decimal = u'.';
};

}  // namespace scribon
