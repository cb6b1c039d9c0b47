// Scribon's main view: the one object behind the word processor's main window. It owns the document
// controller, the platform object with its canvas and resource managers, the timer manager, the
// toolbar, the menu bar, the hidden input edit and the scroll bars of the document panes, and keeps
// the state of the open document.
#pragma once

#include "appshell/AppShellPrograms.h"

#include "appshell/AppShellScrollbars.h"
#include "appshell/IScrollbarManager.h"
#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"
#include "foundation/messaging/DMessage.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/Message.h"
#include "wince/WinTypes.h"
#include "wince/Window.h"

#include <cstdint>

class DToolbar;
class DListButton;
class DNormalButton;
class IButton;
class DTimerManagerWin;
class DWinMobCanvasUtility;
class VFile;
struct ListenerMap;

namespace scribon {

class DWinCanvasManager;
class DWinMobResourceManager;
class DPlatformExtenderWin;
class DWordDocController;
class DImeCompositionHelper;
class DDefaultDocControllerFactory;
class IListFormat;
struct DocumentId;

constexpr WCHAR kScribonClassName[] = u"SCRIBON";
constexpr WCHAR kScribonCaption[] = u"Tessary";
constexpr uint32_t kScribonNone = 0x7fff7fff;
constexpr uint32_t kScribonUnchanged = 0x7ffe7ffe;

// Resources.
constexpr UINT kScribonIcon = 133;
constexpr UINT kScribonMenuBar = 118;
constexpr UINT kScribonFindMenuBar = 488;
constexpr UINT kScribonContextMenu = 1788;

// Timers of the main window.
constexpr UINT_PTR kScribonRefreshTimer = 1;
constexpr UINT_PTR kScribonDragTimer = 1001;
// The characters before the caret the input edit holds for the input method.
constexpr int32_t kScribonInputContext = 25;

// Listener keys.
constexpr uint32_t kScribonToolbarKey = 3;
constexpr uint32_t kScribonPasswordKey = 1000;
constexpr uint32_t kScribonSelectionKey = 2004;
constexpr uint32_t kScribonViewEventKey = 2009;

// The program's private quit message: end keeping the document restorable.
constexpr UINT kScribonQuitMessage = 1023;

// The open-document record: each wanted value is set to empty or 0 first; registry failures leave them.
[[nodiscard]] QelError ScribonReadOpenRecord(WCHAR* path, uint32_t* id, uint32_t* checksum);

// The registered message that makes the view open "FileToOpen" (or restore, or start a new document).
UINT ScribonMsgOpenFile();

// The filter of the message loop: hardware keys that auto-repeated while the last one was handled, and
// the repeated hot key, are dropped. The classifier answers whether a key-down is a hardware scroll key.
typedef AppShellKeyClassifier ScribonKeyClassifier;
using ScribonLoopFilter = AppShellLoopFilter;

// The program's entry: start-up, the loop and the end.
int ScribonWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
BOOL ScribonInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine);
ATOM ScribonRegisterMainWindowClass(HINSTANCE instance, LPCWSTR className);
LRESULT CALLBACK ScribonMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The key classifier the loop uses (the shell's, unless a test sets another).
void ScribonSetKeyClassifier(ScribonKeyClassifier classifier);

class DScribonMainView : public IListener, public IScrollbarManager {
public:
    DScribonMainView();
    ~DScribonMainView() override;
    DScribonMainView(const DScribonMainView&) = delete;
    DScribonMainView& operator=(const DScribonMainView&) = delete;

    static DScribonMainView* Instance();

    void Attach(HINSTANCE instance, HMODULE language);
    void SetStartWithoutFile(uint8_t value) { startWithoutFile = value; }
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK InputEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // IListener.
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // IScrollbarManager.
    [[nodiscard]] QelError GetScrollbarWidth(int32_t* widthOut) override;
    [[nodiscard]] QelError CreateScrollbar(uint32_t type, const CanvasRect* rect,
                                           uint32_t* handleOut) override;
    [[nodiscard]] QelError DestroyScrollbar(uint32_t handle) override;
    [[nodiscard]] QelError GetScrollbarRect(uint32_t handle, CanvasRect* rectOut) override;
    [[nodiscard]] QelError SetScrollbarRect(uint32_t handle, const CanvasRect* rect) override;
    [[nodiscard]] QelError SetScrollbarPosition(uint32_t handle, int32_t position, int32_t page) override;
    [[nodiscard]] QelError RedrawScrollbar(uint32_t handle) override;
    int32_t GetMinimumScrollbarHeight() override { return 0; }
    [[nodiscard]] QelError AdjustScrollbarRect(CanvasRect*) override { return kQelOk; }
    int32_t GetScrollPageValue() override { return 11; }

    // Layout and painting.
    [[nodiscard]] QelError FirstSetUp();
    void GetDocumentRect(CanvasRect* area);
    [[nodiscard]] QelError LayoutToolbar(const CanvasRect& area);
    [[nodiscard]] QelError UpdateLayout();
    void Paint();
    int Redraw();
    void Refresh(bool erase);
    void ShowBusy();
    void EndBusy();
    void SuspendBusy(bool resume);
    void ReleaseAll();
    bool DocumentShown() const;

    // Errors: the message by code and file type; the program ends, unless the storage was full while a
    // document is shown (the message, and the document stays).
    void ReportError(QelError code, uint32_t fileType);
    // A document that cannot be opened for what its path names (missing, a folder, empty): the
    // message text names the file; then, with endRun, the program ends as after any reported error.
    void ReportPathProblem(UINT text, const WCHAR* path, bool endRun = true);

    // Document flows.
    [[nodiscard]] QelError OnOpenFileMessage(uint8_t* handled);
    [[nodiscard]] QelError OpenFileToOpen();
    void OpenDocumentFile(const WCHAR* path);
    [[nodiscard]] QelError NewDocument();
    [[nodiscard]] QelError CloseDocument(uint8_t* cancelled, bool noQuestions);
    [[nodiscard]] QelError SuspendDocument(uint8_t* suspended);
    [[nodiscard]] QelError AskPassword(IMessage* request);
    [[nodiscard]] QelError CheckDocumentStillPresent();
    [[nodiscard]] QelError RestoreOpenDocument(uint32_t* reply);
    [[nodiscard]] QelError RestoreWithCopy(DocumentId* id);
    [[nodiscard]] QelError CreateNewDocumentFile(WCHAR** pathOut);
    // The task bar names the shown document's file, or the suite when none is shown; the window's
    // caption stays the suite's name, by which a second start finds this one.
    void ShowDocumentName();

    // Saving.
    [[nodiscard]] QelError SaveBeforeClose(uint8_t* cancelled);
    [[nodiscard]] QelError SaveDocument(uint8_t* cancelled);
    [[nodiscard]] QelError SaveInPlace(uint8_t* cancelled);
    [[nodiscard]] QelError SaveDocumentAs(bool untitledFlag, bool refuseExisting, uint8_t* cancelled);
    // The file cannot be replaced: its own read-only attribute, or a read-only folder that takes no
    // new file beside it (a save writes one and renames it over the document).
    bool IsReadOnlyFile();
    // Notes, when a document file is taken, whether its first edit is to say that it cannot be saved in
    // place.
    void NoteReadOnlyFile();
    // The controller's question before every edit: a file that cannot be replaced says so at its first
    // edit, which is not made; the edits after it are kept for a save under another name.
    bool AllowEdit();
    // Asks before a text type drops the formatting; false when the user cancelled.
    bool ConfirmTextFormat(uint32_t type);

    // The open-document record.
    [[nodiscard]] QelError WriteOpenRecord();
    [[nodiscard]] QelError ClearOpenRecord();
    bool HasRestorableDocument();
    void CleanTempFolder(bool exiting);

    // Toolbar, view settings and zoom.
    void CreateToolbar();
    [[nodiscard]] QelError BuildToolbarButtons();
    void ReleaseToolbarButtons();
    void ReadZoomList();
    void SetZoom(uint32_t percent);
    void ReadViewSettings();
    void SaveViewSettings();
    [[nodiscard]] QelError RunButtonCommand(int32_t identifier);
    void UpdateToolbarState();
    [[nodiscard]] QelError SetButtonState(IButton* button, uint32_t state);
    [[nodiscard]] QelError ToggleCharacterFormat(int32_t identifier);
    [[nodiscard]] QelError SetParagraphAlignment(int32_t identifier);
    [[nodiscard]] QelError ToggleList(int32_t identifier);
    // 0 bullets, 1 numbering, 0x7fff7fff none or mixed: the list kind of the selection.
    uint32_t ListKindOf(IListFormat* list, uint8_t shared);

    // Commands and menus (ScribonCommands.cpp, ScribonMenus.cpp). A command the dispatcher leaves
    // unhandled goes on to DefWindowProc.
    [[nodiscard]] QelError OnCommand(HWND window, WPARAM wParam, LPARAM lParam, uint8_t* handled);
    [[nodiscard]] QelError EditHyperlink();
    [[nodiscard]] QelError ClosePane();
    [[nodiscard]] QelError ShowProperties();
    [[nodiscard]] QelError OpenFromDialog();
    [[nodiscard]] QelError SaveBeforeSending(uint8_t* cancelled);
    [[nodiscard]] QelError SendDocument(UINT way);
    void ToggleFullScreen();
    // Acts for the "Menu" soft key's pop-up only (low word of lParam 32781).
    [[nodiscard]] QelError UpdateMenus(HMENU menu, LPARAM lParam, uint8_t* handled);
    [[nodiscard]] QelError UpdateFileMenu(HMENU menu);
    [[nodiscard]] QelError UpdateEditMenu(HMENU menu);
    [[nodiscard]] QelError UpdateViewMenu(HMENU menu);
    [[nodiscard]] QelError UpdateInsertMenu(HMENU menu);
    [[nodiscard]] QelError UpdateFormatMenu(HMENU menu);
    [[nodiscard]] QelError UpdateTableMenu(HMENU menu);
    [[nodiscard]] QelError UpdateGoToMenu(HMENU menu);
    void SetPaneItemLabel(HMENU menu, uint32_t stringId);
    [[nodiscard]] QelError ShowContextMenu(int32_t x, int32_t y, uint8_t* shown);
    // Whether the controller answers yes to query n (an error answers no).
    bool Enabled(uint32_t query);

    // Find and replace (ScribonFind.cpp).
    [[nodiscard]] QelError RunFindDialog();
    [[nodiscard]] QelError FindNext();
    [[nodiscard]] QelError ReplaceNext();
    [[nodiscard]] QelError ReplaceAll();
    void SwitchToMainMenuBar();
    void SwitchToFindMenuBar();

    // The clipboard's exchange files (ScribonClipboard.cpp).
    [[nodiscard]] QelError OpenClipboardFiles();
    [[nodiscard]] QelError CutOrCopy(bool copy);
    [[nodiscard]] QelError PutTextOnClipboard(VFile* plainText);
    [[nodiscard]] QelError SyncClipboardText(VFile* plainText, uint8_t* changed);
    [[nodiscard]] QelError PasteFromClipboard();
    void CloseClipboardFiles();
    // The mode soft key shows the mode a tap switches to: "Edit" in scroll mode, "Scroll" in edit mode.
    void SetModeLabel();

    // Input.
    [[nodiscard]] QelError OnKeyDown(WPARAM key, LPARAM lParam, uint8_t* consumed);
    // A key let go: in full-screen mode Back and the two soft keys leave it, as nothing else can without
    // the menu bar; otherwise the shift flag and the toolbar's state follow the key.
    [[nodiscard]] QelError OnKeyUp(WPARAM key, LPARAM lParam);
    [[nodiscard]] QelError OnCharacter(WCHAR character);
    void SyncInputText();
    // The input method's three composition messages on the input edit.
    [[nodiscard]] QelError OnComposition(UINT message);
    void ReleaseInputText();
    [[nodiscard]] QelError OnPenDown(int32_t x, int32_t y, uint8_t* handled);
    [[nodiscard]] QelError OnPenMove(int32_t x, int32_t y, uint8_t* handled);
    [[nodiscard]] QelError OnPenUp(int32_t x, int32_t y, uint8_t* handled);
    [[nodiscard]] QelError OnDragTimer();
    [[nodiscard]] QelError MoveCaretByKey(WPARAM key, uint8_t* consumed);
    [[nodiscard]] QelError ScrollByKey(WPARAM key, uint8_t* consumed);
    LRESULT OnInputEditMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    [[nodiscard]] QelError OnVerticalScroll(uint32_t code, int32_t position, HWND bar);
    [[nodiscard]] QelError OnHorizontalScroll(uint32_t code, int32_t position, HWND bar);

    // Fields.
    // Numbers are never given again: a pane that destroys a stale number touches no other pane's bar.
    AppShellScrollbarList scrollbars{false};
    HINSTANCE instance = nullptr;
    HMODULE languageModule = nullptr;
    HWND currentMenuBar = nullptr;
    HWND mainWindow = nullptr;
    HWND inputEdit = nullptr;
    WNDPROC inputEditProc = nullptr;
    DImeCompositionHelper* composition = nullptr;
    uint8_t inputUpdate = 0;
    uint8_t noPredictiveText = 0;
    CanvasRect canvasRect{};
    DToolbar* toolbar = nullptr;
    int32_t toolbarHeight = 0;
    ICanvas* toolbarCanvas = nullptr;
    DWinMobCanvasUtility* toolbarCanvasUtility = nullptr;
    IButton* toolbarButtons[9] = {};
    uint8_t keyUpRefresh = 0;
    uint8_t toolbarRelayout = 0;
    uint8_t listOpen = 0;
    DWordDocController* controller = nullptr;
    DWinCanvasManager* canvasManager = nullptr;
    DPlatformExtenderWin* platform = nullptr;
    DTimerManagerWin* timerManager = nullptr;
    VFile* documentFile = nullptr;
    uint8_t startWithoutFile = 0;
    uint8_t untitled = 0;
    uint32_t documentId = 0;
    uint32_t documentChecksum = 0;
    uint32_t fileType = 0;
    uint32_t fileDetail = 0;
    DWinMobResourceManager* resourceManager = nullptr;
    uint8_t openDialogShown = 0;
    uint8_t scrollMode = 1;
    HCURSOR savedCursor = nullptr;
    uint8_t busy = 0;
    uint8_t redrawRequest = 0;
    uint8_t redrawing = 0; // a paint of the document runs
    uint8_t selectionMode = 0;
    uint8_t painting = 0;
    uint8_t shift = 0;
    uint8_t compressTables = 0;
    VString findText;
    VString replaceText;
    UINT_PTR refreshTimer = 0;
    uint8_t fatal = 0;
    uint8_t storageBoxUp = 0; // the storage-full message is shown
    uint8_t dialogActive = 0;
    WORD* zoomList = nullptr;
    WORD zoomCount = 0;
    uint32_t zoomIndex = kScribonNone;
    int32_t pageSize = 1;
    int32_t deviceKind = 0;
    int32_t portraitInputMode = int32_t(kScribonUnchanged);
    int32_t deviceInputMode = -1;
    uint8_t noInput = 0;
    uint8_t compositeInput = 0;
    uint8_t gbInput = 0;
    uint8_t openFromMenu = 0;
    uint8_t fullScreen = 0;
    uint32_t tapCount = 0;
    DWORD lastTapTime = 0;
    int32_t lastTapX = 0;
    int32_t lastTapY = 0;
    HMENU contextMenu = nullptr;
    uint8_t penCaptured = 0;
    int32_t lastPenX = 0;
    int32_t lastPenY = 0;
    // A file handed over while one of the program's dialogs was up: opened once the window is active.
    uint8_t openPending = 0;
    uint8_t opening = 0;      // an open request is being handled
    uint8_t closePending = 0; // WM_CLOSE arrived while an open request was handled
    DDefaultDocControllerFactory* factory = nullptr;
    // Find options and whether the search found anything since its last "finished" message.
    uint8_t findMatchCase = 0;
    uint8_t findWholeWords = 0;
    uint8_t findFoundOnce = 0;
    uint8_t findBarShown = 0; // the current menu bar is the find bar
    // The clipboard's exchange files: kind 0 plain text, kind 1 RTF (null until first used).
    VFile* clipboardFiles[2] = {};
    // The shown file cannot be replaced and the user has not been told yet.
    uint8_t readOnlyUntold = 0;
    WCHAR pendingHigh = 0; // the first half of a character above U+FFFF, until its second arrives

private:
    [[nodiscard]] QelError TakeDocumentType();
    void CloseToolbarLists();
};

}  // namespace scribon
