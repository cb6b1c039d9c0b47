// Folian's main view: the one window of the PDF viewer. It owns every viewer object (the toolbar,
// the canvases, the action manager with the page bitmap, page view and progress display), routes
// the window's messages, runs the viewing steps one message at a time, recovers from failed renders
// and turns the toolbar, menus, keys and pen into page and zoom requests.
#pragma once

#include "pdfviewer/DFoxitActionManager.h"

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "foundation/messaging/DMessage.h"
#include "wince/WinTypes.h"

#include <cstdint>

class DToolbar;
class DListButton;
class DNormalButton;
class ICanvas;
class IQelClassFactory;
class QelPlatformLibDLL;
class DFolianClassFactory;
class DTimerManagerWin;
class DWinMobCanvasUtility;
class VFile;
struct ListenerMap;

constexpr WCHAR kFolianClassName[] = u"FOLIAN";
constexpr WCHAR kFolianCaption[] = u"Tessary";
constexpr uint32_t kFolianNone = 0x7fff7fff;

// The messages for a path that cannot be a document, shown under the caption "Cannot Open" (41).
constexpr UINT kFolianTextNotFound = 45420;
constexpr UINT kFolianTextFolder = 45421;
constexpr UINT kFolianTextEmpty = 45422;
constexpr UINT kFolianTextNotPdf = 45423;

// Request kinds of the pending viewing step.
constexpr uint32_t kFolianRequestOpen = 0;
constexpr uint32_t kFolianRequestZoom = 1;
constexpr uint32_t kFolianRequestPage = 2;

// Window timers.
constexpr UINT_PTR kFolianStepTimer = 1;
constexpr UINT_PTR kFolianFadeTimer = 2;
constexpr UINT_PTR kFolianKeyRepeatTimer = 3;

// Listener keys.
constexpr uint32_t kFolianToolbarKey = 3;
constexpr uint32_t kFolianViewKey = 2001;
constexpr uint32_t kFolianPageRequestKey = 2003;

// Commands.
constexpr UINT kFolianCmdZoomFirst = 60000;
constexpr UINT kFolianCmdExit = 32772;
constexpr UINT kFolianCmdMenu = 32781;
constexpr UINT kFolianCmdFullScreen = 32784;
constexpr UINT kFolianCmdOpen = 40048;
constexpr UINT kFolianCmdFirstPage = 40054;
constexpr UINT kFolianCmdLastPage = 40055;
constexpr UINT kFolianCmdGoToPage = 40056;
constexpr UINT kFolianCmdZoomMenu = 40057;
constexpr UINT kFolianCmdNextPage = 45245;
constexpr UINT kFolianCmdPreviousPage = 45246;
constexpr UINT kFolianCmdSaveCopy = 45250;
constexpr UINT kFolianCmdAbout = 45257;
constexpr UINT kFolianCmdOptions = 45268;
constexpr UINT kFolianCmdSendBluetooth = 45302;
constexpr UINT kFolianCmdSendMail = 45303;
constexpr UINT kFolianCmdSendMms = 45304;
constexpr UINT kFolianCmdSendZipBluetooth = 45305;
constexpr UINT kFolianCmdSendZipMail = 45306;
constexpr UINT kFolianCmdSendZipMms = 45307;
constexpr UINT kFolianCmdProperties = 45364;

// Resources.
constexpr UINT kFolianIcon = 131;
constexpr UINT kFolianMenuBar = 123;
constexpr UINT kFolianGoToPageDialog = 129;
constexpr int32_t kFolianDefaultZoomCount = 9;
constexpr WCHAR kFolianDefaultZoomList[] = u"0,1,200,150,125,100,75,50,25";

// A stored zoom index outside the list (0..count-1) gives the alternative default, and that too
// outside the list gives 0.
uint32_t FolianCheckedZoomIndex(uint32_t index, uint32_t alternativeDefault, uint32_t count);
// The zoom index of the default list that a zoom value stands at (0 for a value not in it).
uint32_t FolianZoomIndexOfValue(uint16_t value);
// The caption and text string ids and the box style ShowErrorMessage uses for a code; false when
// nothing is shown. A code without a message of its own has the suite's words for its kind.
bool FolianErrorMessageIds(QelError code, UINT* captionId, UINT* textId, UINT* style);
// What is wrong with a path given to be opened, found before the kit reads it: the id of its message
// (kFolianTextNotFound, ...Folder, ...Empty, ...NotPdf) and its code; 0 when it names a file that
// starts as a PDF does, or one that cannot be read (the open reports that itself).
UINT FolianPathProblem(const WCHAR* path, QelError* code);
// The path named on a command line ("\dir\name.pdf" in quotes), whether or not it exists.
void FolianCommandLinePath(const WCHAR* commandLine, WCHAR* path, size_t capacity);
// The image of a toolbar row for a state (0 normal, 1 selected, 2 disabled), or kFolianNone.
uint32_t FolianButtonImage(uint32_t row, uint32_t state, bool highResolution);
// Whether two device paths name the same file: the device's file names ignore letter case.
bool FolianSamePath(const WCHAR* a, const WCHAR* b);

class DFolianMainView : public IListener {
public:
    DFolianMainView();
    ~DFolianMainView() override;
    DFolianMainView(const DFolianMainView&) = delete;
    DFolianMainView& operator=(const DFolianMainView&) = delete;

    static DFolianMainView* Instance();

    void SetInstance(HINSTANCE newInstance, HMODULE module) {
        instance = newInstance;
        languageModule = module;
    }

    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // Start-up and the window.
    [[nodiscard]] QelError BuildViewer();
    void DestroyViewerObjects();
    [[nodiscard]] QelError InitCanvas();
    [[nodiscard]] QelError CreatePageObjects();
    [[nodiscard]] QelError GetClientArea(QelRect* area);
    [[nodiscard]] QelError GetViewArea(QelRect* area);
    [[nodiscard]] QelError LayoutToolbar();
    [[nodiscard]] QelError OnPaint();

    // Viewing steps and recovery.
    [[nodiscard]] QelError RequestPage(uint16_t page);
    [[nodiscard]] QelError RequestZoom(uint16_t zoom, bool invalidate, bool keepKind);
    [[nodiscard]] QelError OpenRequestedFile();
    [[nodiscard]] QelError OpenDocument(const WCHAR* path, uint16_t page);
    [[nodiscard]] QelError CloseDocument();
    [[nodiscard]] QelError LoadZoomSettings();
    [[nodiscard]] QelError OnGoToPage(uint16_t page);
    [[nodiscard]] QelError OnContinueGoToPage();
    [[nodiscard]] QelError OnSetZoom(uint16_t zoom);
    [[nodiscard]] QelError OnContinueSetZoom();
    [[nodiscard]] QelError FinishStep();
    [[nodiscard]] QelError StopPageNumberFade();
    [[nodiscard]] QelError OnPasswordRequest(IMessage* message);
    [[nodiscard]] QelError ShowMessage(UINT captionId, UINT textId, UINT flags);
    [[nodiscard]] QelError ShowErrorMessage(QelError code);
    [[nodiscard]] QelError CheckDocumentPresent();
    void OnTimer(UINT_PTR id);

    // Toolbar, menus, commands and input.
    [[nodiscard]] QelError CreateToolbar();
    [[nodiscard]] QelError CreateToolbarButtons();
    [[nodiscard]] QelError CreateZoomListButton(uint32_t style, uint32_t set, const QelRect& rect);
    [[nodiscard]] QelError FillZoomListButton();
    [[nodiscard]] QelError UpdateNavigationButtons();
    uint32_t GetButtonImage(uint32_t row, uint32_t state);
    [[nodiscard]] QelError OnCommand(HWND window, UINT command, LPARAM lParam, bool* handled);
    [[nodiscard]] QelError OnToolbarButton(int32_t id);
    [[nodiscard]] QelError OnInitMenuPopup(HMENU menu, LPARAM lParam, bool* handled);
    [[nodiscard]] QelError OnKeyDown(WPARAM key, LPARAM lParam, bool* handled);
    [[nodiscard]] QelError HandleArrowKey(WPARAM key, LPARAM lParam, bool* handled);
    [[nodiscard]] QelError ScrollByKey(uint32_t direction, WPARAM key, LPARAM lParam);
    [[nodiscard]] QelError OnPen(UINT message, int32_t x, int32_t y);
    [[nodiscard]] QelError ToggleFullScreen();
    void InvalidateView(bool erase);
    [[nodiscard]] QelError ShowOpenDialog();
    [[nodiscard]] QelError RunGoToPageDialog();
    [[nodiscard]] QelError SendDocument(UINT command);
    [[nodiscard]] QelError ShowProperties();
    [[nodiscard]] QelError SaveCopy();
    void CloseDropDownLists();

    bool HasDocument() const { return actionManager && actionManager->HasDocument(); }

    // Fields.
    HINSTANCE instance = nullptr;
    HMODULE languageModule = nullptr;
    HWND window = nullptr;
    HWND menuBar = nullptr;
    DToolbar* toolbar = nullptr;
    int32_t toolbarHeight = 0;
    ICanvas* toolbarCanvas = nullptr;
    ICanvas* windowCanvas = nullptr;
    DWinMobCanvasUtility* canvasUtility = nullptr;
    QelRect screenRect{};
    DListButton* zoomListButton = nullptr;
    DNormalButton* navigationButtons[4] = {};
    VFile* documentFile = nullptr;
    WCHAR documentPath[260] = {};
    HCURSOR savedCursor = nullptr;
    bool openDialogRunning = false;
    QelPlatformLibDLL* platformLoader = nullptr;
    IQelClassFactory* platformFactory = nullptr;
    DFolianClassFactory* factoryWrapper = nullptr;
    DTimerManagerWin* timerManager = nullptr;
    ListenerMap* listenerMap = nullptr;
    DFoxitActionManager* actionManager = nullptr;
    HDC pageDc = nullptr;
    WORD* zoomLevels = nullptr;
    WORD zoomCount = 0;
    uint32_t zoomIndex = kFolianNone;
    uint16_t pageCount = 0;
    uint32_t requestKind = kFolianRequestOpen;
    bool pending = false;
    uint16_t lastGoodZoom = 0;
    bool retriedWithPrevious = false;
    bool retriedAtFit = false;
    uint16_t overlayAlpha = 0;
    uint32_t fadeTicks = 0;
    uint32_t keyRepeatCount = 0;
    WPARAM heldKey = 0;
    LPARAM heldKeyParam = 0;
    bool fullScreen = false;
    int orientation = 2;
    QelRect clientRect{};
    QelRect viewRect{};
    bool toolbarRedrawWanted = false;

    // The recovery chain after a failed render step.
    [[nodiscard]] QelError Recover(QelError failure);
    [[nodiscard]] QelError OnToolbarMessage(IMessage* message);

private:
    void PostStep(UINT message, WPARAM value);
    void SetCaption();
    void ClearToolbarReferences();
};

// The registered messages of the viewing steps.
UINT FolianMsgOpenFile();
UINT FolianMsgGoToPage();
UINT FolianMsgContinueGoToPage();
UINT FolianMsgSetZoom();
UINT FolianMsgContinueSetZoom();

// Start-up.
BOOL FolianInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine);
ATOM FolianRegisterClass(HINSTANCE instance, LPCWSTR className);
LRESULT CALLBACK FolianWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The program's WinMain (the entry file's WinMain calls it).
int FolianWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
