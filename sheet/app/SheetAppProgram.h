// Tallion, the spreadsheet program: its one set of process-wide state, made by start-up and
// reached by the window procedure, the controls and the workbook-file code, and the functions
// those parts call on each other.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/app/SheetAppGlyphs.h"
#include "sheet/edit/SheetViewMetrics.h"
#include "workbook/base/EngineLocale.h"
#include "wince/Gdi.h"
#include "wince/WinTypes.h"
#include "wince/Windows.h"

class CWM5Table;
class CWM5ScrollBar;
class CWM5NameBox;
class CWM5FormulaBar;
class CWM5ErrorDisplay;
class CWM5PasswordDisplay;
class CWM5CellContextMenu;
class CWM5Heading;
class CommandStrip;
class DListButton;
class DTimerManagerWin;
class DTlyListener;
class DToolbar;
class DWinMobCanvasUtility;
class IButton;
class ICanvas;
class IQelClassFactory;
class IQelFontManager;
class QelPlatformLibDLL;
struct ListenerMap;
struct MemPool;
struct SheetController;
struct SheetGlyphCache;

constexpr WCHAR kSheetAppClassName[] = u"TALLION";
constexpr WCHAR kSheetAppCaption[] = u"Tessary";
constexpr UINT kSheetAppOpenMessage = 0x400;        // WM_USER: open the pending file
constexpr UINT kSheetAppIdleMessage = 0x401;        // WM_USER + 1
constexpr UINT kSheetAppToolbarMessage = 0x402;     // WM_USER + 2: a toolbar click (id, message kind)
constexpr UINT_PTR kSheetAppHoldTimer = 1000;
constexpr UINT_PTR kSheetAppInputPanelTimer = 1001;
// The first idle time after an open that left the calculation chain to be built.
constexpr UINT_PTR kSheetAppSettleTimer = 1002;

// Strings of the language file the program loads by number.
enum : UINT {
    kSheetAppStrNewXls = 360,
    kSheetAppStrNewXlsx = 1183,
    kSheetAppStrMissingFile = 1049,
    kSheetAppStrMissingFileTitle = 1050,
    kSheetAppStrPageScrollOn = 21,
    kSheetAppStrPageScrollOff = 22,
    kSheetAppStrNoteTitle = 53,
    kSheetAppStrChartTitle = 210,
    kSheetAppStrChartText = 211,
    kSheetAppStrChartQuestionTitle = 346,
    kSheetAppStrDeleteChart = 347,
    kSheetAppStrQuestionTitle = 916,
    kSheetAppStrDeleteSheet = 1051,
    kSheetAppStrInsertSheet = 1051,
    kSheetAppStrNone = 1042,
    kSheetAppStrFreeze = 1046,
    kSheetAppStrUnfreeze = 1045,
};
constexpr UINT kSheetAppNoteTemplate = 1072;

struct SheetAppState {
    HINSTANCE instance = nullptr;
    HMODULE language = nullptr;
    MemPool* pool = nullptr;
    EngineLocale locale{};
    bool localeLoaded = false;
    HANDLE journalFile = INVALID_HANDLE_VALUE;
    HANDLE swapFile = INVALID_HANDLE_VALUE; // follows the journal handle: the host records rely on it
    WCHAR* dataFolder = nullptr;            // 260 characters: the data folder, then a file name
    uint32_t dataFolderLength = 0;
    SheetController* controller = nullptr;
    CWM5Table* table = nullptr;
    CWM5CellContextMenu* cellMenu = nullptr;
    CWM5Heading* heading = nullptr;
    CWM5ScrollBar* verticalBar = nullptr;
    CWM5ScrollBar* horizontalBar = nullptr;
    HWND cellInput = nullptr;
    WNDPROC editProc = nullptr; // the edit class's own procedure
    CommandStrip* commandStrip = nullptr;
    CWM5FormulaBar* formulaBar = nullptr;
    CWM5NameBox* nameBox = nullptr;
    CWM5ErrorDisplay* errorDisplay = nullptr;
    CWM5PasswordDisplay* passwordDisplay = nullptr;
    QelPlatformLibDLL* loader = nullptr;
    IQelClassFactory* factory = nullptr;
    HWND window = nullptr;
    SheetPaintContext paint{};
    // The canvas's bitmap as SetDIBitsToDevice takes it (height negated: rows top first).
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } canvasInfo{};
    ICanvas* canvas = nullptr;
    ICanvas* measureCanvas = nullptr;
    IQelFontManager* fonts = nullptr;
    SheetAppMeasureCanvas measure{};
    SheetGlyphCache* glyphs = nullptr;
    HRGN clip = nullptr;
    WORD* zoomList = nullptr;
    WORD zoomCount = 0;
    DWORD zoomIndex = 0;
    int32_t zoomPercent = 100;
    // Window-level state.
    bool pageScroll = false;
    bool hideLabels = false;
    bool fullScreen = false;
    bool chartMode = false;
    bool shift = false;
    bool stickyShift = false;
    bool imeActive = false;
    bool dialogActive = false;
    bool openDialog = false;
    bool openedByOpen = false;
    bool keptProtected = false;
    int32_t chartStep = 0;
    int32_t toolbarBand = 0;
    int32_t toolbarBandSecond = 0;
    int32_t bandHeight = 18;    // H: the formula bar's height
    int32_t barThickness = 12;  // T: the scroll bars'
    RECT client{};
    // The open workbook.
    WCHAR workbookPath[260] = {};
    HANDLE* workbookHandle = nullptr; // a pool word holding the open file's handle
    HWND menuBar = nullptr;
    UINT menuBarId = 0;
    UINT lastOpenError = 0;
    // The toolbar and what it is made with (SheetAppToolbar.cpp).
    ICanvas* toolbarCanvas = nullptr;
    DWinMobCanvasUtility* canvasUtility = nullptr;
    DTimerManagerWin* timerManager = nullptr;
    ListenerMap* listenerMap = nullptr;
    DTlyListener* toolbarListener = nullptr;
    DToolbar* toolbar = nullptr;
    DListButton* zoomListButton = nullptr;   // one reference each
    DListButton* chartListButton = nullptr;
    DListButton* symbolListButton = nullptr;
    IButton* stateButtons[3] = {};           // sort, undo, redo
    uint32_t toolbarChartCount = 0;          // bounds the chart items' ids
    int32_t toolbarTop = 0;
    bool chartToolbar = false;
    bool toolbarLayoutChanged = false;
    bool toolbarListOpen = false;
};

// The one state of the process (start-up makes it; null before and after).
SheetAppState* SheetApp();

// Start-up, the message loop and shut-down; the program's exit code.
int TallionWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
LRESULT CALLBACK SheetAppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SheetAppCellInputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SheetAppFormulaEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The zoom list: parsed from text, the entries outside 10-400 dropped; an empty or unreadable list
// gives the default one. The index falls back to the entry 100, else the first.
void SheetAppLoadZoomList(SheetAppState* app);
// The stored percentage clamped to 10-400, and the list index that holds it (unchanged when none).
int32_t SheetAppApplyZoomPercentage(SheetAppState* app, DWORD stored);
// The drawing scale of a percentage.
inline int32_t SheetAppDrawingScale(int32_t percent) { return percent * 11 / 10; }
// The drawing scale after a device scroll key: up lowers it by 3 and down raises it by 3, within
// 6-184 (a scale already at or past the end it moves towards stays).
inline int32_t SheetAppStepDrawingScale(int32_t scale, bool up) {
    if (up)
        return scale <= 6 ? scale : std::max(scale - 3, 6);
    return scale >= 184 ? scale : std::min(scale + 3, 184);
}
// Vertical resolution from the device's rows and height in millimetres; the logical one when the
// height is not known.
int32_t SheetAppMeasuredResolution(int32_t rows, int32_t millimetres, int32_t logical);

// Painting and layout.
void SheetAppPaint(SheetAppState* app, HDC dc);
void SheetAppInvalidateTable(SheetAppState* app, bool everything);
[[nodiscard]] QelError SheetAppRecreateCanvas(SheetAppState* app, bool relayout);
void SheetAppPlaceTable(SheetAppState* app);
// Chart mode follows the document: on while a chart sheet is active or an embedded chart selected.
// Entering hides the formula bar, name box and scroll bars and gives the chart the whole area
// above the toolbar; leaving shows them again. True when the mode changed.
bool SheetAppUpdateChartMode(SheetAppState* app);
bool SheetAppGetWorkArea(HWND window, RECT* area);
bool SheetAppIsHighResolutionScreen();

// Workbook files.
QelError SheetAppOpenDocumentFile(void* user, const WCHAR* path, struct Document** out, const EngineLocale* locale);
[[nodiscard]] QelError SheetAppOpenPendingFile(SheetAppState* app);
void SheetAppReportOpenFailure(SheetAppState* app, QelError error);
// The message text (45440-45445) for a workbook that failed to open with error, found from its path
// and its first bytes: missing, a folder, empty, another kind of file, an old version or damaged;
// 0 when the error's own message says more (a password, memory, storage, a notice).
UINT SheetAppOpenFailureText(const WCHAR* path, QelError error);
// The title bar names the open workbook, or the suite when none is open.
void SheetAppShowWorkbookName(SheetAppState* app);
[[nodiscard]] QelError SheetAppNewWorkbook(SheetAppState* app);
[[nodiscard]] QelError SheetAppSaveWorkbook(SheetAppState* app, const WCHAR* path);
// The code a failed save answers with, so that its message speaks of the save: the writers' generic
// codes would show the messages other commands give them ("Nothing was found.", a workbook that
// cannot be opened); other codes stand.
QelError SheetAppSaveFailureCode(QelError e);
// The look of empty cells and rows beyond the grid goes with the next save into a file: the user is
// told how many first, as for the parts with values. *declined when the save is not wanted; an error
// when the question's text is missing.
[[nodiscard]] QelError SheetAppConfirmOffGridFormats(SheetAppState* app, bool* declined);
[[nodiscard]] QelError SheetAppSaveCommand(SheetAppState* app, bool* cancelled);
[[nodiscard]] QelError SheetAppSaveToNewPath(SheetAppState* app, bool* cancelled);
// The save-as path after the dialog: a name typed with a workbook extension keeps it (the dialog's
// added one goes); one that names the other format asks to save under the workbook's own extension
// instead. False when the user declined.
bool SheetAppTypedExtension(WCHAR* path, bool xls, HMODULE language, HWND window);
int SheetAppCloseWorkbook(SheetAppState* app, bool noQuestions);
bool SheetAppIsUntitledWorkbook(SheetAppState* app);
[[nodiscard]] QelError SheetAppCheckOpenFile(SheetAppState* app);
// The journal's stamp of a file: its size and modification time; false when the file is not there.
bool SheetAppFileStamp(const WCHAR* path, WCHAR* stamp, uint32_t capacity);
// The registry values of the crash guard.
DWORD SheetAppGetOpenFileCompleted(DWORD* value);
DWORD SheetAppSetOpenFileCompleted(DWORD value);
DWORD SheetAppGetCrashFlag(DWORD* value);
DWORD SheetAppSetCrashFlag(DWORD value);
DWORD SheetAppGetStringValue(const WCHAR* name, WCHAR* buffer, DWORD capacity);
DWORD SheetAppSetStringValue(const WCHAR* name, const WCHAR* value);

// The view and the workbook commands of the menus.
void SheetAppSetFullScreen(SheetAppState* app, bool on);
// The canvas, toolbar, table and scroll bars placed again in the usable client rectangle.
void SheetAppApplyLayout(SheetAppState* app);
// The input panel opened or closed: the areas follow the rectangle it leaves, when it changed and
// the window is in front.
void SheetAppInputPanelChanged(SheetAppState* app);
void SheetAppSetZoomIndex(SheetAppState* app, uint32_t index);
[[nodiscard]] QelError SheetAppShowNote(SheetAppState* app);
void SheetAppOpenCommand(SheetAppState* app);
[[nodiscard]] QelError SheetAppShowProperties(SheetAppState* app);
void SheetAppGetSaveTypeName(SheetAppState* app, WCHAR* buffer, uint32_t capacity);
[[nodiscard]] QelError SheetAppSaveBeforeSending(SheetAppState* app, bool* cancelled);
[[nodiscard]] QelError SheetAppSendByBluetooth(SheetAppState* app);
[[nodiscard]] QelError SheetAppSendByMail(SheetAppState* app);
[[nodiscard]] QelError SheetAppSendByMms(SheetAppState* app);
[[nodiscard]] QelError SheetAppSendZipped(SheetAppState* app, UINT id);
[[nodiscard]] QelError SheetAppRunInsertFunctionDialog(SheetAppState* app);
[[nodiscard]] QelError SheetAppRunCellContentsDialog(SheetAppState* app);
bool SheetAppDocumentHasSharedFormulas(struct Document* document);
void SheetAppUpdateToolbarStates(SheetAppState* app);
[[nodiscard]] QelError SheetAppShowSharedFormulaNotice(SheetController* controller, HMODULE module, HWND parent);

// The toolbar along the bottom of the window.
// Bitmap resource of a button's image (0 normal, 1 pressed, 2 disabled) at the screen's
// resolution; kSheetAppNoImage when the button has none.
constexpr uint32_t kSheetAppNoImage = 0x7FFF7FFF;
uint32_t SheetAppGetButtonImageId(uint32_t button, uint32_t image);
uint32_t SheetAppButtonImageAt(uint32_t button, uint32_t image, bool highResolution);
// Item ids of the drop-down lists: zoom entries from 30 (at most 64 of them), charts from 100, so
// that the two never meet however long the zoom list is.
constexpr int32_t kSheetAppToolbarFirstZoom = 30;
constexpr uint32_t kSheetAppToolbarMostZooms = 64;
constexpr int32_t kSheetAppToolbarFirstChart = 100;
// What a toolbar id does: a command to the window, a character for the formula edit, a zoom entry.
struct SheetToolbarAction {
    enum Kind : uint8_t { kNone, kCommand, kCharacter, kZoom } kind = kNone;
    uint32_t value = 0;
    bool pendingEntryFirst = false; // a pending entry is settled before it runs
    bool updatesStates = false;     // the button states are brought up to date afterwards
};
SheetToolbarAction SheetAppToolbarAction(int32_t id, uint32_t zoomCount, uint32_t chartCount);
[[nodiscard]] QelError SheetAppCreateToolbar(SheetAppState* app);
void SheetAppDestroyToolbar(SheetAppState* app);
[[nodiscard]] QelError SheetAppBuildSheetToolbar(SheetAppState* app);
[[nodiscard]] QelError SheetAppBuildChartToolbar(SheetAppState* app);
[[nodiscard]] QelError SheetAppFillChartList(SheetAppState* app);
[[nodiscard]] QelError SheetAppSetButtonState(IButton* button, uint32_t state);
[[nodiscard]] QelError SheetAppOnToolbarCommand(SheetAppState* app, int32_t id);
[[nodiscard]] QelError SheetAppLayoutToolbar(SheetAppState* app);
// The toolbar that fits the view (chart or sheet), its chart list, its layout and its states.
void SheetAppRefreshToolbar(SheetAppState* app);
// The pen first goes to the toolbar; true when it took the event.
bool SheetAppToolbarPen(SheetAppState* app, UINT message, LPARAM lParam);
void SheetAppPaintToolbar(SheetAppState* app);
void SheetAppCloseToolbarLists(SheetAppState* app);
// The scroll bars made again for the toolbar band in force.
void SheetAppRecreateScrollBars(SheetAppState* app);
