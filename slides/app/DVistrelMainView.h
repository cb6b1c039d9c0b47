// Vistrel's main view: the one object behind the slideshow program's main window. It owns the presentation
// document controller and what the views need from the platform (the platform extender, canvas, resource
// and timer managers, the listener map and the callback list), turns the window's messages into controller
// calls, keeps the menu bar, toolbar, scroll bars and the hidden text-entry field in step with the current
// view, and hears the views and the toolbar as a listener.
//
// The bodies live in files by area: VistrelStart.cpp (entry and loop), VistrelMainView.cpp (window
// procedure, layout, painting, notices), VistrelScrollbars.cpp (scroll bars and pen), VistrelCommands.cpp
// (commands and menus), VistrelZoom.cpp (zoom, views, full screen, timed show), VistrelFiles.cpp
// (opening, creating, saving, closing, recovery), VistrelErrors.cpp (error messages).
#pragma once

#include "appshell/AppShellPrograms.h"

#include "appshell/AppShellScrollbars.h"
#include "appshell/IScrollbarManager.h"
#include "slides/app/PresPlatformSetup.h"
#include "foundation/ErrorCodes.h"
#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/Message.h"
#include "wince/WinTypes.h"
#include "wince/Window.h"

#include <cstdint>

class DToolbar;
class DWinMobCanvasUtility;
class IButton;
class ICanvas;
class VFile;

namespace vistrel {

class DPresDocController;
class DImeCompositionHelper;

constexpr WCHAR kVistrelClassName[] = u"VISTREL";
constexpr WCHAR kVistrelCaption[] = u"Tessary";
constexpr uint32_t kVistrelNone = 0x7fff7fff;
constexpr uint32_t kVistrelUnchanged = 0x7ffe7ffe;

// Resources.
constexpr UINT kVistrelIcon = 101;
constexpr UINT kVistrelMenuBar = 122;
constexpr UINT kVistrelFindMenuBar = 488;
constexpr UINT kVistrelContextMenu = 45393;
constexpr UINT kVistrelViewSoftKey = 45252;
constexpr UINT kVistrelMenuSoftKey = 32781;

// Timers of the main window.
constexpr UINT_PTR kVistrelDragTimer = 1001;
constexpr UINT kVistrelDragPeriod = 50;
// A pause in typing this long ends the typing's open change, so the work files hold it should the program
// be stopped before anything else ends it.
constexpr UINT_PTR kVistrelTypingTimer = 1002;
constexpr UINT kVistrelTypingPause = 1000;

// The hidden text-entry field: its style and height.
constexpr DWORD kVistrelTextEntryStyle = 0x50001004;
constexpr int32_t kVistrelTextEntryHeight = 25;

// Listener keys and the notice kinds the main view hears.
constexpr uint32_t kVistrelToolbarKey = 3;
constexpr uint32_t kVistrelCompositionKey = 2002;
constexpr uint32_t kVistrelViewNoticeKey = 2004;

// The private message that ends the program keeping the presentation restorable.
constexpr UINT kVistrelQuitMessage = 0x03FF;

// The registered message that hands a document over ("FileToOpen" under the program key).
UINT VistrelMsgOpenFile();

// The message loop's two throttles. A key-down the classifier names (a hardware key, 10 or 11 in the upper
// half of lParam on the device) queued while the last one was handled is dropped; so is a repeated hot key 2
// whose time stamp is not later than the last accepted one.
typedef AppShellKeyClassifier VistrelKeyClassifier;
// The device's rule: 10 or 11 in the upper 16 bits of lParam.
bool VistrelIsThrottledKey(WPARAM wParam, LPARAM lParam);
using VistrelLoopFilter = AppShellLoopFilter;

// The program's entry: start-up, the loop and the end.
int VistrelWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
BOOL VistrelInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine);
ATOM VistrelRegisterClass(HINSTANCE instance, LPCWSTR className);
LRESULT CALLBACK VistrelMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The classifier the loop uses (the device rule unless a test sets another; null restores it).
void VistrelSetKeyClassifier(VistrelKeyClassifier classifier);

// What the key handling asks of the device; tests hand their own (null restores the device's): the system
// key classifier, the modifier test, whether a key is still held, and the pause before the program's own
// key repeat.
struct VistrelKeyDevice {
    bool (*isSystemKey)(WPARAM key, LPARAM lParam);
    bool (*isModifierKey)(UINT key);
    bool (*isKeyHeld)(int key);
    void (*pause)(DWORD milliseconds);
};
void VistrelSetKeyDevice(const VistrelKeyDevice* device);

class DVistrelMainView : public IBackgroundDrawBlocker,
                         public IListener,
                         public IScrollbarManager,
                         public ITimerManagerCallback {
public:
    DVistrelMainView();
    ~DVistrelMainView() override;
    DVistrelMainView(const DVistrelMainView&) = delete;
    DVistrelMainView& operator=(const DVistrelMainView&) = delete;

    static DVistrelMainView* Instance();

    void InitAppState(HINSTANCE instance, HMODULE language);
    void SetStartWithNew(uint8_t value) { startWithNew = value; }
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // IBackgroundDrawBlocker.
    int OnBackgroundDraw() override;
    // IListener.
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    // IScrollbarManager: "SCROLLBAR" controls of the main window, numbered from 1; numbers stay put.
    [[nodiscard]] QelError GetScrollbarWidth(int32_t* widthOut) override;
    [[nodiscard]] QelError CreateScrollbar(uint32_t type, const CanvasRect* rect, uint32_t* numberOut) override;
    [[nodiscard]] QelError DestroyScrollbar(uint32_t number) override;
    [[nodiscard]] QelError GetScrollbarRect(uint32_t number, CanvasRect* rectOut) override;
    [[nodiscard]] QelError SetScrollbarRect(uint32_t number, const CanvasRect* rect) override;
    [[nodiscard]] QelError SetScrollbarPosition(uint32_t number, int32_t position, int32_t hidden) override;
    [[nodiscard]] QelError RedrawScrollbar(uint32_t number) override;
    int32_t GetMinimumScrollbarHeight() override { return 0; }
    [[nodiscard]] QelError AdjustScrollbarRect(CanvasRect*) override { return kQelOk; }
    int32_t GetScrollPageValue() override { return 11; }
    // ITimerManagerCallback: the timed show's timer.
    void OnTimer(uint32_t timerId, uintptr_t userValue) override;

    // Platform objects and layout (VistrelMainView.cpp).
    [[nodiscard]] QelError SetupViews();
    void ReleaseViews();
    bool IsDocumentOpen();
    void Redraw(bool erase);
    void GetViewRect(CanvasRect* rectOut);
    void BeginWaitCursor();
    void EndWaitCursor();
    void ShowMenuBar(uint32_t which, bool force);
    [[nodiscard]] QelError UpdateLayout();
    [[nodiscard]] QelError OnPaint(const RECT& update);
    [[nodiscard]] QelError OnSize();
    [[nodiscard]] QelError OnActivate(WPARAM wParam, LPARAM lParam);
    [[nodiscard]] QelError OnCreate();
    void OnDestroy();
    void MoveTextEntry(bool sized);
    void RefreshOrientation();
    void CloseToolbarLists();

    // Toolbar (VistrelMainView.cpp until the toolbar's own file).
    [[nodiscard]] QelError CreateToolbar();
    [[nodiscard]] QelError BuildToolbarButtons();
    [[nodiscard]] QelError LayoutToolbar();
    [[nodiscard]] QelError UpdateToolbarStates();
    [[nodiscard]] QelError OnToolbarButton(int32_t identifier);
    [[nodiscard]] QelError SetButtonState(IButton* button, uint32_t state);
    void ReleaseToolbarButtons();

    // Scroll bars and pen (VistrelScrollbars.cpp).
    [[nodiscard]] QelError OnVerticalScroll(uint32_t code, int32_t thumb, HWND bar);
    [[nodiscard]] QelError OnPenDown(int32_t x, int32_t y, uint8_t* consumed);
    [[nodiscard]] QelError OnPenMove(int32_t x, int32_t y, uint8_t* consumed);
    [[nodiscard]] QelError OnPenUp(int32_t x, int32_t y, uint8_t* consumed);
    [[nodiscard]] QelError OnDragTimer();
    [[nodiscard]] QelError ShowContextMenu(int32_t x, int32_t y, uint8_t* consumed);

    // Keys and text entry (VistrelInput.cpp).
    [[nodiscard]] QelError OnKeyDown(WPARAM key, LPARAM lParam, uint8_t* consumed);
    [[nodiscard]] QelError OnKeyUp(WPARAM key, LPARAM lParam, uint8_t* consumed);
    [[nodiscard]] QelError OnChar(WCHAR character, uint8_t* consumed);
    [[nodiscard]] QelError SyncTextEntry();
    void ClearTextEntry();
    LRESULT HandleTextEntryMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK TextEntryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The action key and command 32780 call it with end 0; copy and cut (57634, 57635) with end 1, which
    // always leaves the mode and collapses a copyable selection to its left end.
    [[nodiscard]] QelError ToggleSelectionMode(uint8_t end);
    // The menu's pop-up opening: a composition still open is cancelled in the field.
    void CancelComposition();
    // Timer kVistrelTypingTimer: the pause after typing.
    [[nodiscard]] QelError OnTypingPause();
    // The two halves of OnKeyDown: slide navigation (any view; navigationKey: the classifier named the
    // key a system key, which pages) and caret moves (text views).
    [[nodiscard]] QelError NavigateByKey(WPARAM key, bool navigationKey, uint8_t* consumed);
    [[nodiscard]] QelError MoveCaretByKey(WPARAM key, uint8_t* consumed);

    // Commands and menus (VistrelCommands.cpp).
    [[nodiscard]] QelError OnCommand(HWND window, uint32_t command, uint8_t* consumed);
    [[nodiscard]] QelError OnInitMenuPopup(HMENU menu, LPARAM lParam, uint8_t* consumed);
    [[nodiscard]] QelError GoToSlide(uint32_t indexOrStep);
    [[nodiscard]] QelError ShowReplaceCount(uint32_t count);
    // The label of slide index in the Go To list: ampersands doubled, cut at a line break, string 30 when
    // empty.
    [[nodiscard]] QelError SlideTitleForMenu(uint32_t index, VString* labelOut);
    [[nodiscard]] QelError SendPresentation(uint32_t command);

    // Zoom, views, full screen and the timed show (VistrelZoom.cpp).
    [[nodiscard]] QelError LoadZoomList(uint32_t viewCode);
    [[nodiscard]] QelError ApplyZoom(uint32_t index, uint32_t viewCode);
    [[nodiscard]] QelError SwitchView(uint32_t keep, int32_t targetCode);
    void LoadViewSettings();
    void SaveViewSettings();
    [[nodiscard]] QelError ToggleFullScreen();
    [[nodiscard]] QelError StartTimedShow();
    [[nodiscard]] QelError StartShowTimer();
    void StopShowTimer();

    // Opening, creating, saving and closing (VistrelFiles.cpp).
    [[nodiscard]] QelError OnOpenFileMessage(uint8_t* consumed);
    [[nodiscard]] QelError OpenFileToOpen();
    [[nodiscard]] QelError OpenFile(const WCHAR* path);
    [[nodiscard]] QelError OpenCommand();
    [[nodiscard]] QelError NewPresentation();
    [[nodiscard]] QelError SaveCommand();
    [[nodiscard]] QelError SaveAs(uint8_t newDocument, uint8_t* cancelled);
    [[nodiscard]] QelError Save();
    [[nodiscard]] QelError CloseDocument(uint8_t* cancelled, uint8_t withoutQuestion);
    [[nodiscard]] QelError CloseKeepingState(uint8_t* kept);
    [[nodiscard]] QelError RestoreFromRecovery(uint32_t* answer);
    [[nodiscard]] QelError EnsureSaved(uint8_t* cancelled);
    [[nodiscard]] QelError ShowProperties();
    [[nodiscard]] QelError CheckStorage();
    [[nodiscard]] QelError ReadRecoveryValues();
    [[nodiscard]] QelError WriteRecoveryValues();
    [[nodiscard]] QelError ClearRecoveryValues();
    bool IsRecoveryPending();
    bool IsReadOnlyFile();

    // The clipboard's exchange file (with the clipboard's own area).
    [[nodiscard]] QelError CreateClipboardFile();
    [[nodiscard]] QelError CopyToClipboard(uint8_t copy);
    [[nodiscard]] QelError PasteFromClipboard();
    [[nodiscard]] QelError FileToClipboard(VFile* file);
    [[nodiscard]] QelError ClipboardToFile(VFile* file);
    [[nodiscard]] QelError ClipboardText(VString* textOut);

    // Error messages (VistrelErrors.cpp): context is the file kind after a failed open (0 .ppt, 1 .pptx,
    // 2 encrypted, 3 unknown), 3 elsewhere.
    void ShowError(QelError code, uint32_t context);
    // Ends the program: the main window goes at once when no handler is on the stack, else once the
    // outermost one has returned (a close posted then).
    void CloseMainWindow();

    // Marks a handler on the stack. A failure under a nested one (a message box's loop runs inside the
    // outer handler) keeps the document objects and the window until the outermost handler has returned:
    // the code further up still uses the controller, the model and the toolbar.
    class HandlerScope {
    public:
        explicit HandlerScope(DVistrelMainView* view);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        DVistrelMainView* view;
    };

    // Fields: windows.
    HINSTANCE instance = nullptr;
    HMODULE languageModule = nullptr;
    HWND mainWindow = nullptr;
    HWND menuBar = nullptr;
    // The two menu bars' resources; each keeps the bar made from it.
    struct MenuBarDescriptor {
        UINT resource = 0;
        DWORD flags = 0;
        HWND bar = nullptr;
    };
    MenuBarDescriptor menuBars[2]{}; // 0 the normal bar (122), 1 the find bar (488)
    uint8_t normalBarShown = 1;
    HWND textEntry = nullptr;
    WNDPROC textEntryProc = nullptr;
    HMENU contextMenu = nullptr;
    AppShellScrollbarList scrollbars{true};

    // Owned objects.
    DPresDocController* controller = nullptr;
    // The platform extender, canvas, resource and timer managers, listener map and callback list.
    PresPlatformObjects objects;
    uint8_t canvasBusy = 0; // the main view paints or blinks the caret
    DToolbar* toolbar = nullptr;
    int32_t toolbarHeight = 0;
    ICanvas* toolbarCanvas = nullptr;
    DWinMobCanvasUtility* toolbarCanvasUtility = nullptr;
    IButton* toolbarButtons[6] = {};
    DImeCompositionHelper* composition = nullptr;
    VFile* clipboardFile = nullptr;

    // Document.
    VFile* currentFile = nullptr;
    uint32_t documentId = 0;
    uint32_t documentChecksum = 0;
    uint8_t newDocument = 0;
    uint8_t startWithNew = 0;
    uint32_t fileKind = 3; // the kind the last open found (0 .ppt, 1 .pptx, 2 encrypted, 3 unknown)

    // Zoom and screen.
    uint16_t* zoomList = nullptr;
    uint32_t zoomCount = 0;
    uint32_t slideZoomIndex = kVistrelNone;
    uint32_t outlineZoomIndex = kVistrelNone;
    uint8_t fullScreen = 0;
    uint8_t predictiveText = 0; // the "DoNotDoPredictiveText" setting: 1 when predictive text is off
    uint32_t screenDpi = kVistrelNone;
    uint32_t orientation = 0; // 1 landscape, 2 portrait
    int32_t deviceKind = 0;
    CanvasRect offscreenRect{};

    // Input.
    AppShellTapCounter taps;
    uint8_t dragging = 0;
    int32_t dragX = 0;
    int32_t dragY = 0;
    uint32_t keyRepeat = 0;
    uint8_t modifierHeld = 0;
    uint8_t keySwallowed = 0;
    int32_t savedInputMode = -1; // the device input mode (devices of kind 2)
    int32_t portraitInputMode = int32_t(kVistrelUnchanged);
    uint8_t compositeInput = 0;
    uint8_t gbInput = 0;
    uint8_t selectionMode = 0;
    uint8_t charactersBlocked = 0;
    // The first half of a character above U+FFFF, waiting for its second half.
    WCHAR pendingHighSurrogate = 0;

    // Busy flags.
    uint8_t openDialogShown = 0;
    uint8_t ownDialogActive = 0;
    uint8_t fatal = 0;
    uint8_t storageBoxUp = 0; // the full-storage message is up
    uint8_t modelBusy = 0;
    uint8_t toolbarRedraw = 0;
    uint8_t toolbarBusy = 0;
    // Handlers on the stack (the window's and the field's messages, the toolbar's notices, the timed show's
    // timer; a message box's loop nests them), and a close that came meanwhile: see HandlerScope.
    uint32_t handlersRunning = 0;
    uint8_t closePending = 0;
    uint32_t savedResolution = 0;
    uint8_t timedShow = 0;
    uint32_t showTimer = 0;
    uint32_t showSlide = 0;
    uint8_t reopenOnError = 0;
    // A document handed over while one of the program's own windows was active: handled once the main
    // window is active again.
    uint8_t openPending = 0;

    // Find.
    VString findText;
    VString replaceText;
    HCURSOR savedCursor = nullptr;
    uint8_t waitCursorShown = 0;
};

}  // namespace vistrel
