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
    kSheetAppCmdFirstChart = 55000,
    kSheetAppCmdFirstZoom = 60000,
    // The menu bars' commands.
    kSheetAppCmdExit = 32772,
    kSheetAppCmdStickyShift = 32780,
    kSheetAppMenuPopup = 32781, // the menu of every menu bar
    kSheetAppCmdFullScreen = 32784,
    kSheetAppCmdOk = 40005,
    kSheetAppCmdCancel = 40007,
    kSheetAppCmdSaveAs = 40073,
    kSheetAppCmdFindNext = 40082,
    kSheetAppCmdDeleteSheet = 45163,
    kSheetAppCmdDeleteRows = 45164,
    kSheetAppCmdDeleteColumns = 45165,
    kSheetAppCmdCellContents = 45170,
    kSheetAppCmdInsertFunction = 45172,
    kSheetAppCmdInsertRows = 45173,
    kSheetAppCmdInsertColumns = 45174,
    kSheetAppCmdInsertSheet = 45175,
    kSheetAppCmdNewChart = 45176,
    kSheetAppCmdFormatNumber = 45178,
    kSheetAppCmdFormatCells = 45179,
    kSheetAppCmdSort = 45180,
    kSheetAppCmdFormatSheet = 45181,
    kSheetAppCmdSelectAll = 45192,
    kSheetAppCmdGoTo = 45193,
    kSheetAppCmdNote = 45195,
    kSheetAppCmdReferencePick = 45197,
    kSheetAppCmdEditChart = 45201,
    kSheetAppCmdLegend = 45202,
    kSheetAppCmdInsertFunctionTyping = 45227,
    kSheetAppCmdDeleteChart = 45235,
    kSheetAppCmdPageScroll = 45253,
    kSheetAppCmdAbout = 45256,
    kSheetAppCmdOptions = 45268,
    kSheetAppCmdSendBluetooth = 45302,
    kSheetAppCmdSendMail = 45303,
    kSheetAppCmdSendMms = 45304,
    kSheetAppCmdSendZipBluetooth = 45305,
    kSheetAppCmdSendZipMail = 45306,
    kSheetAppCmdSendZipMms = 45307,
    kSheetAppCmdHideLabels = 45308,
    kSheetAppCmdShowLabels = 45309,
    kSheetAppCmdTypingCut = 45310,
    kSheetAppCmdTypingCopy = 45311,
    kSheetAppCmdTypingPaste = 45312,
    kSheetAppCmdPasteFormula = 45312, // in navigation: the heading menu's paste
    kSheetAppCmdTypingUndo = 45313,
    kSheetAppCmdProperties = 45368,
    kSheetAppCmdNew = 57600,
    kSheetAppCmdOpen = 57601,
    kSheetAppCmdSave = 57603,
    kSheetAppCmdFind = 57636,
    kSheetAppCmdUndo = 57643,
    kSheetAppCmdRedo = 57644,
};

// The menu bars of the input modes.
enum : UINT {
    kSheetAppMenuBarNavigate = 127,
    kSheetAppMenuBarEntry = 295,
    kSheetAppMenuBarEditing = 348,
    kSheetAppMenuBarAdjust = 121,
    kSheetAppMenuBarChart = 347,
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
// The menu bars, the menu's states and the commands of the menus and the toolbar.
[[nodiscard]] QelError SheetAppCreateMenuBar(SheetAppState* app, UINT id);
UINT SheetAppMenuBarOfMode(int64_t mode);
QelError SheetAppOnInputModeChanged(SheetController* controller, void* user, uint32_t mode);
void SheetAppSetPageScroll(SheetAppState* app, bool on);
int SheetAppShowMessage(SheetAppState* app, UINT caption, UINT text, UINT style);
[[nodiscard]] QelError SheetAppInitMenu(SheetAppState* app, HMENU menu, UINT popup);
[[nodiscard]] QelError SheetAppLeaveChartSheet(SheetAppState* app);
[[nodiscard]] QelError SheetAppHandlePendingEntry(SheetAppState* app, bool* taken);
QelError SheetAppOnCommand(SheetAppState* app, UINT id);
// The host clipboard: a copy puts CR LF line ends out and keeps the text for the paste to know it;
// a paste of another program's text goes into the formula bar (taken), the program's own copy is
// left to the cells' paste.
[[nodiscard]] QelError SheetAppCopyTextToClipboard(SheetAppState* app, const WCHAR* text);
[[nodiscard]] QelError SheetAppPasteClipboardText(SheetAppState* app, bool* taken);
[[nodiscard]] QelError SheetAppPasteIntoEntry(SheetAppState* app, bool* taken);
[[nodiscard]] QelError SheetAppTakeClipboardText(SheetAppState* app, WCHAR** out);
// The most characters a pasted text may bring into a cell.
constexpr uint32_t kSheetAppMaxEntryChars = 32767;
