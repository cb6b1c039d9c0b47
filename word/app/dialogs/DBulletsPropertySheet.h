// Format > Bullets and Numbering: galleries of bulleted, numbered and outline list formats (five
// presets each and None, drawn as small previews) and the document's own lists; the cell picked on OK
// is applied to the selected paragraphs, optionally continuing a preceding list.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class IListFormat;
class IListManager;
class IWordDialogController;

class DBulletsPropertySheet {
public:
    DBulletsPropertySheet();
    ~DBulletsPropertySheet();
    DBulletsPropertySheet(const DBulletsPropertySheet&) = delete;
    DBulletsPropertySheet& operator=(const DBulletsPropertySheet&) = delete;

    // Runs the sheet under owner: *result 1 when accepted, 2 otherwise. Page 1's filling and the
    // apply answer into *error.
    [[nodiscard]] QelError Run(IWordDialogController* controller, HWND owner, HMODULE module, QelError* error,
                               INT_PTR* result);

    INT_PTR HandleBulletedPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleNumberedPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleOutlinePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleDocumentListsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK BulletedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK NumberedPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK OutlinePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DocumentListsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

    [[nodiscard]] QelError FillBulletedPage(HWND page);
    [[nodiscard]] QelError FillGalleryPage(HWND page, uint16_t kind);
    [[nodiscard]] QelError FillDocumentListsPage(HWND page);
    [[nodiscard]] QelError FillRow(HWND page, HWND row, uint16_t kind, bool select);
    [[nodiscard]] QelError DrawCell(const DRAWITEMSTRUCT* item);
    [[nodiscard]] QelError UpdateRestartChoice(HWND page, HWND row, uint16_t kind);
    [[nodiscard]] QelError Apply(HWND page);

    // The face a preview line is drawn in, for the font its list level names.
    static const WCHAR* PreviewFace(const WCHAR* fontName);

    static DBulletsPropertySheet* current;

private:
    INT_PTR Handle(uint16_t kind, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnCommand(HWND page, UINT id, UINT code);
    void Measure(HWND page, MEASUREITEMSTRUCT* item);
    void SetUpTabs(HWND page);

    IWordDialogController* controller = nullptr;
    HMODULE module = nullptr;
    HWND menuBar = nullptr;
    QelError* error = nullptr;
    uint16_t currentKind = 0;
    uint8_t listsEnumerated = 0;
    IListManager* manager = nullptr;
    uint8_t continueList = 0;
    uint8_t accepted = 0;
    uint16_t columns[4] = {};
    HFONT headingFont = nullptr;
    uint32_t enumerationSteps = 0;
};

}  // namespace scribon
