// The sheet document controller: the one record through which the spreadsheet program drives the
// engine. It owns the open document and its edit session, holds the program's view objects, the
// input mode, the anchor of a formula being typed and the find state, and turns commands, pen
// events, keys and the commit or cancel of a typed entry into edits and view refreshes.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/Journal.h"
#include "sheet/edit/SheetInterfaces.h"
#include "workbook/base/CellRange.h"
#include "wince/WinTypes.h"

struct Document;
struct EngineHost;
struct EngineLocale;
struct Sheet;
struct SortRequest;

// Called after every change of input mode; a nonzero result is passed back as an error.
typedef QelError (*SheetModeChangeFn)(SheetController* controller, void* user, uint32_t mode);

enum : uint32_t {
    kInputModeText = 0,       // text typed over the active cell
    kInputModeFormula = 1,    // a formula is being typed
    kInputModeValueView = 2,  // the formula bar shows the formula's value, read-only
    kInputModeNavigate = 3,   // taps and keys move the selection
    kInputModePick = 4,       // a reference is picked for the formula
    kInputModeRowHeight = 5,  // a row's height is adjusted with the keys
    kInputModeColumnWidth = 6 // a column's width is adjusted with the keys
};

struct SheetController {
    EditHost host; // first: the controller is the session's host
    const EngineLocale* locale;
    ITlyTable* table;
    IErrorDisplay* errorDisplay;
    IPasswordDisplay* passwordDisplay;
    IFormulaBar* cellInput;
    INameBox* nameBox;
    IHeading* heading;
    IChartItemInfoDisplay* chartItemDisplay;
    IChartLegendDisplay* chartLegendDisplay; // attached only while the legend command runs
    IChartCategoryAxisInfoDisplay* chartAxisDisplay;
    ICellContextMenu* cellContextMenu;
    SheetModeChangeFn modeChange;
    void* modeChangeUser;
    // Find state: scope (0 the active sheet, else all sheets), text (owned), restart flag.
    uint32_t findScope;
    WCHAR* findText;
    uint32_t findRestart;
    uint8_t reloadInput;
    uint8_t refreshNameBox;
    uint8_t formulaEntry;
    uint8_t anchorColumn;
    uint16_t anchorRow;
    uint8_t valueView;
    uint8_t referencePick;
    WCHAR* savedInput; // owned; the formula text while a reference is picked
    uint32_t savedStart;
    uint32_t savedEnd;
    uint8_t rowHeight;
    uint8_t columnWidth;
    uint32_t headingKind; // 0 column, 1 row, 2 the corner
    uint32_t headingIndex;
    uint32_t headingAnchor;
    EditSession* session; // owned
    Document* document;   // owned
    uint8_t reloadAfterDoubleTap;
};

// Creation and attachment.
[[nodiscard]] QelError SheetControllerCreate(SheetController** holder, const EngineLocale* locale,
                                             const EditHost* host, void* user);
QelError SheetControllerDestroy(SheetController** holder);
SheetController* SheetControllerSetTableView(SheetController* controller, ITlyTable* table);
void SheetControllerSetCellInput(SheetController* controller, IFormulaBar* input);
void SheetControllerSetNameBox(SheetController* controller, INameBox* box);
void SheetControllerSetErrorDisplay(SheetController* controller, IErrorDisplay* display);
void SheetControllerSetPasswordDisplay(SheetController* controller, IPasswordDisplay* display);
void SheetControllerSetHeadingHandler(SheetController* controller, IHeading* heading);
void SheetControllerSetCellContextMenu(SheetController* controller, ICellContextMenu* menu);
void SheetControllerSetChartItemInfoDisplay(SheetController* controller, IChartItemInfoDisplay* display);
void SheetControllerSetChartAxisInfoDisplay(SheetController* controller, IChartCategoryAxisInfoDisplay* display);
void SheetControllerSetChartLegendDisplay(SheetController* controller, IChartLegendDisplay* display);
void SheetControllerSetModeCallback(SheetController* controller, void* user, SheetModeChangeFn callback);

// Queries.
Document* SheetControllerGetDocument(const SheetController* controller);
EditSession* SheetControllerGetEditSession(const SheetController* controller);
IFormulaBar* SheetControllerGetCellInput(const SheetController* controller);
const EngineLocale* SheetControllerGetLocale(const SheetController* controller);
uint32_t SheetControllerGetHeadingIndex(const SheetController* controller);
uint32_t SheetControllerGetInputMode(const SheetController* controller);
[[nodiscard]] QelError SheetControllerSetInputMode(SheetController* controller, uint32_t mode);
bool SheetControllerHasFindText(const SheetController* controller);
bool SheetControllerHasNothingToPaste(const SheetController* controller);
bool SheetControllerHasNothingToUndo(const SheetController* controller);
bool SheetControllerHasNothingToRedo(const SheetController* controller);
bool SheetControllerIsChartSelected(const SheetController* controller);
bool SheetControllerIsChartActive(const SheetController* controller);
void SheetControllerGetChartInfo(const SheetController* controller, ChartSpec* out);
bool SheetControllerIsSharedStringText(const SheetController* controller, const WCHAR* text);
// The titles of the active sheet's charts in chart order; an empty list without a document.
[[nodiscard]] QelError SheetControllerGetChartNames(const SheetController* controller, SheetStringList* out);
void SheetControllerSelectChart(SheetController* controller, int32_t index);
void SheetControllerActivateSheet(SheetController* controller, const WCHAR* name);
// The active cell's text for the clipboard, kept in the cell input; null when there is none.
const WCHAR* SheetControllerGetCellClipboardText(SheetController* controller);

// Opening, editing and closing.
[[nodiscard]] QelError SheetControllerOpenFile(SheetController* controller, const WCHAR* path, const WCHAR* stamp);
[[nodiscard]] QelError SheetControllerLoadDocument(SheetController* controller, const EngineHost* host,
                                                   Document** out, uint32_t fileWord, uint32_t openMode);
void SheetControllerCloseDocument(SheetController* controller);
int SheetControllerCommitEdit(SheetController* controller);
void SheetControllerCancelEdit(SheetController* controller);
void SheetControllerUpdateFormulaMode(SheetController* controller);
QelError SheetControllerBeginReferencePick(SheetController* controller);
void SheetControllerShowFormulaValue(SheetController* controller);
void SheetControllerEndFormulaValue(SheetController* controller);
void SheetControllerRefreshViews(SheetController* controller);
bool SheetControllerIsOperatorChar(WCHAR c);

// Internal operations shared by the dispatcher and the pen and key handling.
// The document's active sheet; null without a document.
Sheet* SheetControllerActiveSheet(const SheetController* controller);
// True while the document holds cells that cannot be evaluated, or parts beyond the grid: the
// workbook is read-only then.
bool SheetDocumentHasCircularCells(const Document* document);
// Parts beyond the grid the open passed over keep the workbook from edits as circular cells do;
// the error an edit then gets says which of the two it is.
bool SheetDocumentHasOffGridParts(const Document* document);
QelError SheetDocumentReadOnlyError(const Document* document);
// The separator between a function's arguments: ";" where the decimal separator is a comma.
WCHAR SheetControllerListSeparator(const EngineLocale* locale);
bool SheetRangeHasLockedCell(Sheet* sheet, uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow,
                             uint32_t lastColumn);
[[nodiscard]] QelError SheetControllerStoreEntry(SheetController* controller, EditParseReport* detail);
[[nodiscard]] QelError SheetControllerFinishEntry(SheetController* controller, bool restoreAnchor,
                                                  EditParseReport* detail);
void SheetControllerLoadCellText(SheetController* controller, IFormulaBar* input, const WCHAR* fallback);
void SheetControllerKeepAnchor(SheetController* controller, bool keep);
bool SheetControllerIsActiveCellLocked(SheetController* controller);
[[nodiscard]] QelError SheetControllerInputDiffersFromCell(SheetController* controller, bool* differs);
[[nodiscard]] QelError SheetControllerCheckActiveCellMerge(SheetController* controller);
void SheetControllerBindDocument(SheetController* controller);
[[nodiscard]] QelError SheetControllerShowChartItemInfo(SheetController* controller);
[[nodiscard]] QelError SheetControllerShowChartAxisInfo(SheetController* controller);
// The active sheet's first selected range (first corner = the active cell).
[[nodiscard]] QelError SheetControllerGetSelection(const SheetController* controller, CellRange* out);

// The dispatcher: menu, toolbar and dialog commands by code, and the heading menu's commands.
enum : uint32_t {
    kSheetCmdUndo = 0,
    kSheetCmdRedo = 1,
    kSheetCmdCut = 2,
    kSheetCmdCopy = 3,
    kSheetCmdPaste = 4,
    kSheetCmdClearContents = 5,
    kSheetCmdInsertSheet = 6,
    kSheetCmdInsertRows = 7,
    kSheetCmdInsertColumns = 8,
    kSheetCmdInsertFunction = 9,
    kSheetCmdInsertChart = 10,
    kSheetCmdEditChart = 11,
    kSheetCmdDeleteSheet = 13,
    kSheetCmdDeleteRows = 14,
    kSheetCmdDeleteColumns = 15,
    kSheetCmdFind = 16,
    kSheetCmdFindGiven = 17,
    kSheetCmdFindNext = 18,
    kSheetCmdSheetNameProtection = 19,
    kSheetCmdFormatCells = 20,
    kSheetCmdSort = 21,
    kSheetCmdSelectAll = 22,
    kSheetCmdGoTo = 23,
    kSheetCmdFreezePanes = 24,
    kSheetCmdShowLegend = 25,
    kSheetCmdDeleteChartSheet = 26,
    kSheetCmdAdjustRowHeight = 27,
    kSheetCmdAdjustColumnWidth = 28,
    kSheetCmdFinishAdjustment = 29,
    kSheetCmdCancelAdjustment = 30,
    kSheetCmdHideRow = 31,
    kSheetCmdUnhideRows = 32,
    kSheetCmdHideColumn = 33,
    kSheetCmdUnhideColumns = 34,
};

// The data records of the dialogs, by command.
struct SheetInsertSheetData { // 6
    uint32_t position;        // 0 append, 1 before the active sheet, 2 after it
};
struct SheetCountData { // 7, 8, 14, 15
    uint32_t count;
};
struct SheetInsertFunctionData { // 9
    const WCHAR* text;           // the function with its argument list; the dialog's
};
struct SheetFindData { // 16, 17
    uint32_t scope;
    WCHAR* text; // a pool string the controller takes over
};
struct SheetNameProtectionData { // 19
    WCHAR name[32];
    uint8_t isProtected;
};
struct SheetFormatCellsData { // 20
    uint8_t apply;
    FormatOptions options; // the dialog's
};
struct SheetGoToData { // 23
    CellRange range;
};

QelError SheetControllerExecuteCommand(SheetController* controller, uint32_t code, IDialogExecution* dialog,
                                       bool confirmed);
QelError SheetControllerExecuteHeadingCommand(SheetController* controller, uint32_t code,
                                              IDialogExecution* dialog, bool confirmed);
[[nodiscard]] QelError SheetControllerCheckSelectionMerges(SheetController* controller);
[[nodiscard]] QelError SheetControllerCheckSortRange(Document* document);
void SheetControllerPrepareSort(SheetController* controller, SortRequest* request);

// Pen events and keys: 1 (true) when used.
int SheetControllerHandleTap(SheetController* controller, const SheetPenEvent& event);
bool SheetControllerHandleKey(SheetController* controller, const SheetKeyEvent& event);
