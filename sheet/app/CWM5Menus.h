// The tap-and-hold menus of Tallion's table and the sheet list (menu 1064 of the language file).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/edit/SheetInterfaces.h"
#include "wince/WinTypes.h"
#include "wince/Windows.h"

struct SheetAppState;
struct SheetController;

constexpr UINT kSheetAppMenuId = 1064;
enum : UINT {
    kSheetAppCmdClear = 57632,
    kSheetAppCmdCopy = 57634,
    kSheetAppCmdCut = 57635,
    kSheetAppCmdPaste = 57637,
    kSheetAppCmdFreeze = 45168,
    kSheetAppCmdUnfreeze = 45394,
    kSheetAppCmdRowHeight = 45183,
    kSheetAppCmdHideRow = 45184,
    kSheetAppCmdUnhideRows = 45185,
    kSheetAppCmdColumnWidth = 45187,
    kSheetAppCmdHideColumn = 45188,
    kSheetAppCmdUnhideColumns = 45189,
    kSheetAppCmdFirstSheet = 50000,
};

// The cell menu (sub-menu 0): paste offered only with text on the clipboard, freeze or unfreeze by
// the sheet's panes.
class CWM5CellContextMenu final : public ICellContextMenu {
public:
    ~CWM5CellContextMenu() override;
    [[nodiscard]] QelError Init(HMODULE module);
    void Show(int32_t x, int32_t y) override;

    HMENU menu = nullptr;
    HWND window = nullptr;
    SheetController* controller = nullptr;
};

// Heading taps: a tap selects the heading, a hold opens the column (1) or row (2) menu, the corner
// opens the sheet list. Shares the cell menu's loaded menu.
class CWM5Heading final : public IHeading {
public:
    void OnPenEvent(uint32_t kind, const SheetPenEvent& event) override;

    HMENU menu = nullptr;
    HWND window = nullptr;
    SheetController* controller = nullptr;
};

// A sheet's menu text: at most its first 32 characters, each "&" doubled; the length written.
uint32_t SheetListMenuText(const WCHAR* name, WCHAR* out, uint32_t capacity);
// Replaces the items above the list's first separator by the visible worksheets and chart sheets
// (command 50000 + sheet index, the active one checked).
[[nodiscard]] QelError SheetListMenuFill(HMENU list, SheetController* controller);
[[nodiscard]] QelError SheetListMenuShow(HMENU menu, HWND window, SheetController* controller, int32_t x, int32_t y);
// The menu commands of these menus; false for any other id.
bool SheetAppOnMenuCommand(SheetAppState* app, UINT id);
