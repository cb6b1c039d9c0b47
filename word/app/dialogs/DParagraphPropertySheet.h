// Format > Paragraph: three pages over one paragraph format of the selection (alignment; indents;
// spacing and line spacing), distances chosen from value lists in the locale's units and applied
// through the controller on OK.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class DParaFormat;
class IWordDialogController;

// The value lists' kinds, for selecting and inserting a value.
enum class WordValueList { Indent, Spacing, Multiple, Points };

class DParagraphPropertySheet {
public:
    DParagraphPropertySheet();
    ~DParagraphPropertySheet();
    DParagraphPropertySheet(const DParagraphPropertySheet&) = delete;
    DParagraphPropertySheet& operator=(const DParagraphPropertySheet&) = delete;

    // Runs the sheet under owner: *result 1 when accepted, 2 otherwise; the apply's answer lands in *error.
    [[nodiscard]] QelError Run(IWordDialogController* controller, HWND owner, HMODULE module, QelError* error,
                               INT_PTR* result);
    void FreeDescriptor();

    INT_PTR HandleAlignmentPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleIndentPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleSpacingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK AlignmentPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK IndentPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK SpacingPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

    void FillAlignmentPage(HWND page);
    void FillIndentPage(HWND page);
    void FillSpacingPage(HWND page);
    void FillDistanceList(HWND page, int id);
    void FillSpacingList(HWND page, int id);
    void FillMultipleList(HWND page);
    void FillPointsList(HWND page);
    void SelectDistance(HWND page, int id, int32_t value);
    void SelectSpacing(HWND page, int id, uint32_t value);
    void SelectMultiple(HWND page, uint32_t value);
    void SelectPoints(HWND page, uint32_t value);
    void UpdateSpecialIndent(HWND page);
    void OnSpecialAmount(HWND page);
    void UpdateLineSpacing(HWND page);
    void OnMultiple(HWND page);

    // The text an inserted value shows in a list of that kind.
    static void ValueText(WordValueList kind, int32_t value, bool metric, WCHAR decimal, WCHAR* out,
                          size_t capacity);

    static DParagraphPropertySheet* current;

private:
    bool OnCommand(HWND page, UINT id, UINT code);
    INT_PTR OnNotify(HWND page, LPARAM lParam);
    void Select(HWND page, int id, WordValueList kind, int32_t value);
    void AddStrings(HWND page, int id, const UINT* strings, size_t count, bool combo);
    void SelectKindByText(HWND page, UINT stringId);
    void SelectKindByData(HWND page, LPARAM data);
    void ShowPointsList(HWND page, bool points);

    IWordDialogController* controller = nullptr;
    DParaFormat* descriptor = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    uint32_t lineSpacingState = 0; // 0 preset, 1 multiple, 2 points
    uint8_t kindChanged = 0;
    QelError* error = nullptr;
    HFONT headingFont = nullptr;
    uint8_t metric = 0;
    WCHAR decimal = u'.';
    uint8_t accepted = 0;
};

}  // namespace scribon
