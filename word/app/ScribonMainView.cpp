// Scribon's main view, window side: construction, the first set-up on the first open request, the
// document area with the toolbar at its bottom, painting, the busy cursor and the routing of window
// messages and listener messages.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellAssociations.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSend.h"
#include "appshell/AppShellSettings.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/messaging/MessageChannels.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/Window.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/layout/DWinMobResourceManager.h"
#include "word/layout/blocks/BlockMessages.h"
#include "word/app/controller/DImeCompositionHelper.h"
#include "word/app/controller/DWordDocController.h"

#include <cstdlib>
#include <new>

namespace scribon {

namespace {

// Runs the main window of the word view: WindowProc takes each window message and passes it to the
// document controller, the toolbar or the view's own helpers, while ReceiveMessage takes what the
// toolbar and the document report back. FirstSetUp builds the platform object, canvas, toolbar and
// controller, so handlers that can run earlier test controller or DocumentShown first. Attach has
// to precede window creation, because WM_CREATE uses the instance and language module it stores.
// ReleaseAll undoes the set-up on WM_DESTROY. Flags such as opening, dialogActive and listOpen
// hold back messages that arrive at a bad moment.
DScribonMainView* gScribonView = nullptr;

// The view's repaint call-back in the platform's call-back list.
int ScribonRedrawCallback(void*) {
    // The list's argument is ignored, so the view is reached through the global. With no view left
    // the answer is 1, the same as Redraw gives when no list is open.
    return gScribonView ? gScribonView->Redraw() : 1;
}

} // namespace

DScribonMainView::DScribonMainView() {
    gScribonView = this;
}

DScribonMainView::~DScribonMainView() {
    // The global is cleared only while it still points here, so destroying an older view does not
    // detach a newer one.
    if (gScribonView == this)
        gScribonView = nullptr;
    free(zoomList);
    zoomList = nullptr;
    // The view owns this menu: WM_CREATE loads it, and nothing attaches it to a window that would
    // destroy it.
    if (contextMenu)
        DestroyMenu(contextMenu);
    contextMenu = nullptr;
    scrollbars.Clear();
    CloseClipboardFiles();
    // Normally gone on WM_DESTROY; a start-up that failed before the window leaves them here.
    ReleaseAll();
}

DScribonMainView* DScribonMainView::Instance() {
    return gScribonView;
}

void DScribonMainView::Attach(HINSTANCE inst, HMODULE language) {
    instance = inst;
    languageModule = language;
    deviceKind = AppShellGetDeviceKind();
}

// True only when the controller exists, the query succeeds and it reports a document. It can be
// called before the first set-up and after ReleaseAll, which is why many handlers use it as their
// sole test.
bool DScribonMainView::DocumentShown() const {
    uint8_t has = 0;
    return controller && controller->HasDocument(&has) == kQelOk && has;
}

// ---------------------------------------------------------------------------
// First set-up.

QelError DScribonMainView::FirstSetUp() {
    // A non-null platform makes further calls return at once, so the objects are not built twice.
    if (platform)
        return kQelOk;
    documentId = 0;
    documentChecksum = 0;
    resourceManager = new (std::nothrow) DWinMobResourceManager;
    timerManager = new (std::nothrow) DTimerManagerWin;
    platform = new (std::nothrow) DPlatformExtenderWin;
    if (!resourceManager || !timerManager || !platform) {
        // Any one of the three may be the allocation that failed, platform included; deleting a
        // null pointer does nothing.
        delete platform;
        platform = nullptr;
        return generalErrMemoryError;
    }
    factory = new (std::nothrow) DDefaultDocControllerFactory(this);
    if (!factory)
        return generalErrMemoryError;
    controller = new (std::nothrow) DWordDocController(factory);
    if (!controller)
        return generalErrMemoryError;
    // The resource manager gets its window and language module before the platform object is
    // initialized with it.
    resourceManager->Attach(mainWindow, languageModule, nullptr);
    QelError e = platform->Initialize(nullptr, timerManager, resourceManager);
    if (e)
        return e;
    ListenerMapInit(platform->listenerMap);
    // Borrowed from the platform object: ReleaseAll clears this pointer without deleting it.
    canvasManager = platform->canvasManager;

    CanvasRect area{};
    GetDocumentRect(&area);
    const int32_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // The canvas is a square on the longer screen side, so its size is the same in either
    // orientation: a 240 by 320 screen gives 320 by 320.
    const int32_t side = cx > cy ? cx : cy;
    canvasRect = CanvasRect{area.x, area.y, side, side};
    e = canvasManager->Initialize(platform->classFactory, resourceManager, &canvasRect, mainWindow,
                                  area.width + area.width / 2);
    if (e)
        return e;
    // Without a zoom list, or with an index past its end, the view starts at 100 percent.
    // WM_CREATE reads the list, so it is normally there by now.
    canvasManager->zoom = int16_t(zoomIndex < zoomCount && zoomList ? zoomList[zoomIndex] : 100);
    resourceManager->SetZoomPercent(uint32_t(canvasManager->zoom));
    e = canvasManager->InitViewMetrics(area.width, area.height);
    if (e)
        return e;

    CallbackList* list = platform->callbackList;
    // The list is initialized before the repaint call-back is added; the other order would put an
    // entry into a list not yet set up.
    CallbackListInit(list);
    e = CallbackListAdd(list, ScribonRedrawCallback);
    if (e)
        return e;
    list->state = 3;
    list->enabled = 1;

    // The toolbar comes before the controller is attached because its layout sets toolbarHeight,
    // which is taken off the document's rectangle. An area 266 high with a toolbar of 24 leaves
    // 242 for the document.
    CreateToolbar();
    if (toolbar)
        (void)LayoutToolbar(area);
    const ViewRect rect{area.x, area.y, area.width, area.height - toolbarHeight};
    e = controller->Attach(rect, platform);
    if (e)
        return e;
    // The gate captures this view. That holds because ReleaseAll, which the destructor also calls,
    // deletes the controller before the view is gone.
    controller->SetEditGate([this] { return AllowEdit(); });
    // Messages under these keys arrive in ReceiveMessage. ReleaseAll removes the same three, so a
    // key added here has to be added there too.
    for (uint32_t key : {kScribonSelectionKey, kScribonViewEventKey, kScribonPasswordKey}) {
        e = ListenerMapAdd(platform->listenerMap, key, this);
        if (e)
            return e;
    }
    return kQelOk;
}

// ---------------------------------------------------------------------------
// Areas and layout.

void DScribonMainView::GetDocumentRect(CanvasRect* area) {
    // The result is in window coordinates, worked out from the window's size with a small margin.
    // A window 240 wide and 294 high gives x 2, y 1, width 239, height 292; a menu bar 26 high
    // brings the height to 266.
    RECT r{};
    GetWindowRect(mainWindow, &r);
    *area = CanvasRect{2, 1, (r.right - r.left) - 1, (r.bottom - r.top) - 2};
    // In full screen the menu bar's height is not taken off, so the document gets that strip as
    // well.
    if (!fullScreen && currentMenuBar) {
        RECT bar{};
        if (GetWindowRect(currentMenuBar, &bar))
            area->height -= bar.bottom - bar.top;
    }
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) {
        // The visible desktop is in screen coordinates, so the window's top is subtracted. With
        // the window at 26 and the visible bottom at 214, bottom is 188; an area from 1 with
        // height 266 would end at 267 and is cut to 187.
        const int32_t top = sip.rcVisibleDesktop.top - r.top, bottom = sip.rcVisibleDesktop.bottom - r.top;
        if (area->y < top) {
            // Height shrinks by as much as the top moves down, so the bottom edge stays where it
            // was.
            area->height -= top - area->y;
            area->y = top;
        }
        if (area->y + area->height > bottom)
            area->height = bottom - area->y;
    }
    // A small window or a tall input panel can push the sums below zero; callers get an empty area
    // instead of a negative one.
    if (area->height < 0)
        area->height = 0;
    if (area->width < 0)
        area->width = 0;
}

// Places the toolbar along the bottom edge of the area and records in toolbarHeight how much the
// document must give up. Callers pass the full area and subtract toolbarHeight afterwards, not
// before.
QelError DScribonMainView::LayoutToolbar(const CanvasRect& area) {
    if (!toolbar)
        return kQelOk;
    int32_t preferred = 0;
    QelError e = toolbar->GetPreferredHeight(area.width, &preferred);
    if (e)
        return e;
    // In full screen the document gives up nothing, yet the toolbar's bounds below still use its
    // preferred height, so it lies over the document's lower edge.
    toolbarHeight = fullScreen ? 0 : preferred;
    // For an area at y 1 with height 266 and a preferred height of 24, the toolbar starts at 243
    // and ends at 267, level with the area's bottom.
    const CanvasRect bounds{area.x, area.y + area.height - preferred, area.width, preferred};
    CanvasRect current{};
    (void)toolbar->GetBounds(&current);
    // Unchanged bounds end here, which spares the toolbar a mode change and a new layout on every
    // size or activation message.
    if (current.x == bounds.x && current.y == bounds.y && current.width == bounds.width &&
        current.height == bounds.height)
        return kQelOk;
    e = toolbar->SetBounds(&bounds);
    if (e)
        return e;
    e = toolbar->SetMode(1);
    // Only noted here; the next Paint does the toolbar's layout and clears the flag.
    toolbarRelayout = 1;
    return e;
}

// Fits toolbar and document to the current area. The controller is used without a test, so it must
// exist; WM_ACTIVATE and WM_SETTINGCHANGE both check that first.
QelError DScribonMainView::UpdateLayout() {
    CanvasRect area{};
    GetDocumentRect(&area);
    if (toolbar) {
        (void)LayoutToolbar(area);
        (void)toolbar->SetMode(fullScreen ? 2 : 1);
        area.height -= toolbarHeight;
    }
    ViewRect current{};
    (void)controller->GetViewRect(&current);
    // If the document's rectangle is the same as before, nothing moves, and the caret adjustment
    // below is skipped as well.
    if (current.left == area.x && current.top == area.y && current.width == area.width &&
        current.height == area.height)
        return kQelOk;
    QelError e = controller->SetViewRect(ViewRect{area.x, area.y, area.width, area.height});
    if (e || !DocumentShown())
        return e;
    // The input panel came up: the caret's line moves above it.
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) || !(sip.fdwFlags & SIPF_ON))
        return kQelOk;
    ViewRect caret{};
    if (controller->GetCaretRect(&caret) != kQelOk)
        return kQelOk;
    // Positive when the caret's top is less than the panel's height above the area's bottom. With
    // the caret at 150, a panel of 80 and an area 187 high, over is 43 and goes to the controller;
    // with the caret at 100 it is -7 and nothing happens.
    const int32_t over = caret.top + (sip.rcSipRect.bottom - sip.rcSipRect.top) - area.height;
    if (over > 0)
        e = controller->ViewCommand1(1, uint32_t(over), kScribonNone);
    return e;
}

// ---------------------------------------------------------------------------
// Painting.

void DScribonMainView::Paint() {
    if (!DocumentShown() && !toolbar)
        return;
    // While this is set, Redraw records a request in redrawRequest. Both flags are cleared as soon
    // as the document is painted, before the toolbar is handled.
    redrawing = 1;
    CanvasRect area{};
    GetDocumentRect(&area);
    area.height -= toolbarHeight;
    if (DocumentShown() && area.width > 0 && area.height > 0)
        (void)controller->Paint(ViewRect{area.x, area.y, area.width, area.height});
    redrawRequest = 0;
    redrawing = 0;
    if (toolbar) {
        // A toolbar that LayoutToolbar has moved needs its contents laid out again; otherwise
        // marking it for repaint is enough. Both branches use the full area, since the toolbar
        // lies in the strip taken off for the document.
        if (toolbarRelayout) {
            CanvasRect full{};
            GetDocumentRect(&full);
            (void)LayoutToolbar(full);
            (void)toolbar->Layout(false);
            toolbarRelayout = 0;
        } else {
            CanvasRect full{};
            GetDocumentRect(&full);
            (void)toolbar->Invalidate(&full);
        }
    }
}

// Answers the platform's repaint call-back: 0 while a toolbar list is open, 1 otherwise.
// ReceiveMessage keeps listOpen up to date.
int DScribonMainView::Redraw() {
    if (listOpen)
        return 0;
    // Asked while a paint runs: noted, and the paint goes on.
    if (redrawing)
        redrawRequest = 1;
    return 1;
}

void DScribonMainView::Refresh(bool erase) {
    if (!mainWindow)
        return;
    // The window's area in its own coordinates, its bottom raised by 40 pixels.
    RECT r{};
    GetWindowRect(mainWindow, &r);
    RECT client{0, 0, r.right - r.left, r.bottom - r.top - 40};
    InvalidateRect(mainWindow, &client, erase ? TRUE : FALSE);
    // Makes the repaint happen now: WM_PAINT is handled before this returns, so the state Paint
    // reads must be ready before Refresh is called.
    UpdateWindow(mainWindow);
}

// Starts the wait cursor, and EndBusy ends it. A pending refresh is dropped first so that it does
// not repaint in the middle of the work; EndBusy sets a new one.
void DScribonMainView::ShowBusy() {
    if (refreshTimer)
        KillTimer(mainWindow, refreshTimer);
    refreshTimer = 0;
    savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // ShowCursor keeps a display count, so each TRUE needs one FALSE. EndBusy and SuspendBusy
    // supply the matching calls.
    ShowCursor(TRUE);
    busy = 1;
}

void DScribonMainView::EndBusy() {
    ShowCursor(FALSE);
    SetCursor(savedCursor);
    busy = 0;
    // The repaint after the work is delayed by 300 milliseconds. WM_TIMER kills the timer on its
    // first tick, so it fires once.
    if (DocumentShown() && mainWindow)
        refreshTimer = SetTimer(mainWindow, kScribonRefreshTimer, 300, nullptr);
}

// Takes the wait cursor away for a while and puts it back. The busy flag stays set in between so
// that the resuming call still passes the test; calls have to come in pairs, suspend first, to
// keep the cursor count level.
void DScribonMainView::SuspendBusy(bool resume) {
    if (!busy)
        return;
    if (resume) {
        savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        ShowCursor(TRUE);
    } else {
        ShowCursor(FALSE);
        SetCursor(savedCursor);
    }
}

void DScribonMainView::CloseToolbarLists() {
    if (toolbar)
        (void)toolbar->CloseAllPopLists();
}

// ---------------------------------------------------------------------------
// Release.

void DScribonMainView::ReleaseAll() {
    // Each pointer in this body is cleared after its release. That matters because WM_DESTROY runs
    // this and the destructor runs it again.
    ReleaseToolbarButtons();
    // The toolbar's listener is taken out of the map before the toolbar is deleted, while the
    // platform object that holds the map still exists.
    if (platform && platform->listenerMap)
        (void)ListenerMapRemove(platform->listenerMap, kScribonToolbarKey, this);
    delete toolbar;
    toolbar = nullptr;
    if (toolbarCanvas)
        toolbarCanvas->Release();
    toolbarCanvas = nullptr;
    delete toolbarCanvasUtility;
    toolbarCanvasUtility = nullptr;
    scrollbars.Clear();
    if (composition)
        composition->Release();
    composition = nullptr;
    // The controller goes before the factory it was constructed with, and before the platform
    // object it was attached to.
    delete controller;
    controller = nullptr;
    delete factory;
    factory = nullptr;
    delete timerManager;
    timerManager = nullptr;
    // These removals need the listener map, so they come before the platform object is deleted.
    if (platform && platform->listenerMap)
        for (uint32_t key : {kScribonSelectionKey, kScribonViewEventKey, kScribonPasswordKey})
            (void)ListenerMapRemove(platform->listenerMap, key, this);
    delete platform;
    platform = nullptr;
    canvasManager = nullptr;
    delete resourceManager;
    resourceManager = nullptr;
    delete documentFile;
    documentFile = nullptr;
}

// ---------------------------------------------------------------------------
// Window messages.

LRESULT DScribonMainView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stored on every message, so that code run from WM_CREATE onwards, such as GetDocumentRect,
    // already finds the window.
    mainWindow = window;
    QelError e = kQelOk;
    if (message == ScribonMsgOpenFile()) {
        // A file handed over while one of our dialogs is up, or while an open runs (its password dialog
        // lets messages through), waits: handled inside, it would open over the half-open document.
        if (opening || (dialogActive && !openDialogShown)) {
            // A single flag, so several requests that arrive during the wait become one. It is
            // taken up after the running open or on the next WM_ACTIVATE.
            openPending = 1;
            return 0;
        }
        uint8_t handled = 0;
        opening = 1;
        e = OnOpenFileMessage(&handled);
        opening = 0;
        // A close request wins over the result of the open: an error from it is not reported, and
        // a waiting open is not posted.
        if (closePending) {
            // Asked to close while the open ran: done now that the model is out of its load.
            closePending = 0;
            if (!fatal)
                DestroyWindow(window);
            return 0;
        }
        if (e)
            ReportError(e, fileType);
        else if (openPending && !dialogActive && !fatal) {
            // Posted rather than called, so the waiting open starts from a fresh message with the
            // opening flag clear. After an error, or with a dialog still up, openPending stays set
            // for WM_ACTIVATE.
            openPending = 0;
            PostMessageW(window, ScribonMsgOpenFile(), 0, 0);
        }
        return 0;
    }
    switch (message) {
    case WM_CLOSE:
        // The model may be inside its load (a password dialog lets this through): tearing the platform
        // object down under it would leave it working on freed objects.
        if (opening) {
            closePending = 1;
            return 0;
        }
        // With no open running, DefWindowProcW below handles WM_CLOSE by destroying the window,
        // which leads to WM_DESTROY.
        break;
    case WM_CREATE: {
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = window;
        bar.nToolBarId = kScribonMenuBar;
        bar.hInstRes = languageModule;
        if (SHCreateMenuBar(&bar)) {
            currentMenuBar = bar.hwndMB;
            SetModeLabel();
            // Claims the Back key from the menu bar; it then arrives as WM_HOTKEY, handled further
            // down.
            SendMessageW(currentMenuBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
        }
        // With either Chinese input method no edit is made. inputEdit then stays null, and the
        // main window handles WM_KEYDOWN, WM_KEYUP and WM_CHAR itself.
        if (!AppShellIsSimplifiedChineseIme() && !AppShellIsTraditionalChineseIme()) {
            // The hidden edit that takes keys, characters and compositions, placed off the window.
            RECT r{};
            GetWindowRect(window, &r);
            const int width = r.right - r.left;
            // For a window 240 wide the edit starts at x 340 and y -25, outside the window on both
            // axes. It is still created visible, since a hidden window could not serve as the
            // target for keys.
            inputEdit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN,
                                        width + 100, -25, width, 25, window, nullptr, instance, nullptr);
            if (inputEdit) {
                // Puts InputEditProc in front of the edit's own procedure and keeps the old one in
                // inputEditProc, so that messages can still be passed on to it.
                inputEditProc = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtrW(inputEdit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(InputEditProc)));
                SendMessageW(inputEdit, 222, 0, 1);
                SetFocus(inputEdit);
            }
        }
        contextMenu =
            languageModule ? LoadMenuW(languageModule, MAKEINTRESOURCEW(kScribonContextMenu)) : nullptr;
        (void)AppShellRegisterFromProgramFolder();
        (void)AppShellCheckScribonDefaultHandler(languageModule, window, nullptr, nullptr);
        ReadZoomList();
        compositeInput = AppShellIsCompositeIme() ? 1 : 0;
        gbInput = AppShellIsGbIme() ? 1 : 0;
        break;
    }
    case WM_DESTROY:
        CloseToolbarLists();
        ReleaseCapture();
        if (refreshTimer)
            KillTimer(window, refreshTimer);
        refreshTimer = 0;
        (void)SuspendDocument(nullptr);
        CleanTempFolder(true);
        ReleaseAll();
        if (currentMenuBar)
            DestroyWindow(currentMenuBar);
        currentMenuBar = nullptr;
        // Ends the message loop, once everything that needs the window has been released.
        PostQuitMessage(0);
        break;
    case WM_SIZE:
        CloseToolbarLists();
        // The first WM_SIZE comes while the window is being created, before there is a controller;
        // then only the repaint below takes place.
        if (controller) {
            CanvasRect area{};
            GetDocumentRect(&area);
            if (toolbar) {
                (void)BuildToolbarButtons();
                (void)LayoutToolbar(area);
                (void)toolbar->SetMode(fullScreen ? 2 : 1);
                // LayoutToolbar has just updated toolbarHeight, so the subtraction has to follow
                // it. The canvas and the controller then get the same reduced area.
                area.height -= toolbarHeight;
            }
            if (canvasManager)
                (void)canvasManager->SetBounds(&area);
            (void)controller->SetViewRect(ViewRect{area.x, area.y, area.width, area.height});
            // The input method's window opens beside the edit: it follows the caret's line.
            ViewRect caret{};
            if (inputEdit && DocumentShown() && controller->GetCaretRect(&caret) == kQelOk) {
                RECT edit{};
                GetWindowRect(inputEdit, &edit);
                POINT corner{edit.left, edit.top};
                ScreenToClient(window, &corner);
                // Only the vertical place and the height follow the caret. The x coordinate is
                // kept, so the edit stays off the window, and its height does not go below 25.
                MoveWindow(inputEdit, corner.x, caret.top, edit.right - edit.left,
                           caret.height < 25 ? 25 : caret.height, FALSE);
            }
        }
        Refresh(false);
        break;
    case WM_ACTIVATE:
        CloseToolbarLists();
        // A modifier released while another window was active sends no key-up here, so the state
        // is reset on every change of activation.
        shift = 0;
        // Only the low word tells the activation state; the high word says whether the window is
        // minimized.
        if (LOWORD(wParam) != WA_INACTIVE) {
            dialogActive = 0;
            if (controller)
                (void)UpdateLayout();
            if (DocumentShown())
                (void)controller->Reformat();
            Refresh(false);
            if (openPending) {
                openPending = 0;
                PostMessageW(window, ScribonMsgOpenFile(), 0, 0);
            }
        } else {
            HWND other = reinterpret_cast<HWND>(lParam);
            // The menu bar is owned too, but it is no dialog.
            if (other && other != currentMenuBar && GetWindow(other, GW_OWNER) == window)
                dialogActive = 1;
            ReleaseCapture();
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        // BeginPaint and EndPaint run even when painting is skipped: they validate the window, and
        // without them WM_PAINT would keep coming back.
        if (!openDialogShown && !listOpen)
            Paint();
        EndPaint(window, &ps);
        return 0;
    }
    case WM_SETTINGCHANGE:
        // The input panel came or went: the document area and the toolbar follow it.
        CloseToolbarLists();
        if (controller) {
            e = UpdateLayout();
            if (!e)
                Refresh(false);
        }
        break;
    case WM_ERASEBKGND:
        // Leaves the background alone while a toolbar list is open, matching WM_PAINT, which does
        // not redraw the document then.
        if (listOpen)
            return 0;
        break;
    case WM_COMMAND:
        // Menu commands have a zero high word. A control's notification carries its code there, as
        // the edit's EN_CHANGE does with 0x0300, so it exceeds 0xffff and is passed over.
        if (wParam <= 0xffff) {
            uint8_t handled = 0;
            e = OnCommand(window, wParam, lParam, &handled);
            if (e)
                ReportError(e, 0);
            if (handled)
                return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kScribonRefreshTimer && refreshTimer) {
            // A window timer repeats until it is killed; this makes the refresh set by EndBusy
            // happen once.
            KillTimer(window, refreshTimer);
            refreshTimer = 0;
            if (DocumentShown())
                Refresh(false);
        } else if (wParam == kScribonDragTimer) {
            e = OnDragTimer();
        }
        break;
    case WM_LBUTTONDOWN: {
        uint8_t handled = 0;
        // The coordinates are signed 16-bit values. While the pen is captured it can leave the
        // window to the left or top: a low word of 0xFFFB has to be read as -5, not 65531.
        e = OnPenDown(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), &handled);
        break;
    }
    case WM_MOUSEMOVE: {
        uint8_t handled = 0;
        e = OnPenMove(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), &handled);
        break;
    }
    case WM_LBUTTONUP: {
        uint8_t handled = 0;
        e = OnPenUp(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), &handled);
        if (!e)
            UpdateToolbarState();
        if (!e)
            UpdateToolbarState();
        break;
    }
    case WM_SETFOCUS:
        CloseToolbarLists();
        // Activation gives the main window the focus; it is handed on so that typing reaches the
        // edit.
        if (inputEdit)
            SetFocus(inputEdit);
        break;
    case WM_KEYDOWN:
        // Keys reach the main window only where no input edit was made.
        if (!inputEdit) {
            CloseToolbarLists();
            if (AppShellIsModifierKey(UINT(wParam), lParam))
                shift = 1;
            uint8_t consumed = 0;
            if (DocumentShown())
                e = OnKeyDown(wParam, lParam, &consumed);
            if (e)
                ReportError(e, 0);
            if (consumed)
                return 0;
            // The error has been reported already; clearing it keeps the check after the switch
            // from reporting it again.
            e = kQelOk;
        }
        break;
    case WM_KEYUP:
        if (!inputEdit)
            e = OnKeyUp(wParam, lParam);
        break;
    case WM_CHAR:
        if (inputEdit)
            break;
        CloseToolbarLists();
        if (!noInput && DocumentShown())
            e = OnCharacter(WCHAR(wParam));
        if (e)
            ReportError(e, 0);
        // Characters taken here do not go on to DefWindowProcW, whether or not a document was
        // there to receive them.
        return 0;
    case WM_VSCROLL:
        CloseToolbarLists();
        e = OnVerticalScroll(LOWORD(wParam), int16_t(HIWORD(wParam)), reinterpret_cast<HWND>(lParam));
        break;
    case WM_HSCROLL:
        CloseToolbarLists();
        e = OnHorizontalScroll(LOWORD(wParam), int16_t(HIWORD(wParam)), reinterpret_cast<HWND>(lParam));
        break;
    case WM_INITMENUPOPUP: {
        CloseToolbarLists();
        uint8_t handled = 0;
        e = UpdateMenus(reinterpret_cast<HMENU>(wParam), lParam, &handled);
        break;
    }
    case WM_DEVICECHANGE:
        // A device went away: the storage card may have held the document.
        if (wParam == 0x8004 && DocumentShown())
            e = CheckDocumentStillPresent();
        break;
    case WM_HOTKEY:
        CloseToolbarLists();
        // The Back key gives the focused control its backspace.
        if (HIWORD(lParam) == VK_ESCAPE)
            SHSendBackToFocusWindow(WM_HOTKEY, wParam, lParam);
        break;
    case kScribonQuitMessage:
        // Without a document the message has no effect of its own; with one, the document is
        // suspended before the loop is told to end.
        if (DocumentShown()) {
            (void)SuspendDocument(nullptr);
            PostQuitMessage(0);
        }
        break;
    default:
        break;
    }
    // Handlers that leave the switch with an error are reported here, in one place. The message
    // still goes to the default procedure; cases that must prevent that return on their own.
    if (e)
        ReportError(e, 0);
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Listener messages.

QelError DScribonMainView::ReceiveMessage(uint32_t key, IMessage* message) {
    // Entry point for the keys registered in FirstSetUp and for the toolbar's key. A null message
    // or an unknown kind is accepted with kQelOk, so new message kinds do no harm here.
    if (!message)
        return kQelOk;
    const uint32_t kind = message->GetType();
    if (key == kScribonToolbarKey) {
        if (kind == kToolbarMsgButtonClick)
            return RunButtonCommand(static_cast<DToolbarButtonClick*>(message)->identifier);
        if (kind == kToolbarMsgCollapsed || kind == kToolbarMsgExpanded) {
            // The toolbar's own button collapses it: the program goes to full screen, and back.
            uint8_t handled = 0;
            // Collapsing and expanding send the same command, so it has to act as a toggle.
            return OnCommand(mainWindow, 32784, 0, &handled);
        }
        if (kind == kToolbarMsgPopupShown) {
            // While this is set, Redraw answers 0 and WM_PAINT and WM_ERASEBKGND leave the window
            // alone, so the document is not drawn over the open list.
            listOpen = 1;
            // Scroll bar numbers start at 1. Bars without the SBS_VERT style are the horizontal
            // ones; they are hidden while a list is open, and the same test brings them back when
            // the lists close.
            for (uint32_t number = 1; scrollbars.InRange(number); ++number) {
                HWND bar = scrollbars.At(number);
                if (bar && (GetWindowLongW(bar, GWL_STYLE) & SBS_VERT) == 0)
                    ShowWindow(bar, SW_HIDE);
            }
        } else if (kind == kToolbarMsgPopupsClosed) {
            listOpen = 0;
            for (uint32_t number = 1; scrollbars.InRange(number); ++number) {
                HWND bar = scrollbars.At(number);
                if (bar && (GetWindowLongW(bar, GWL_STYLE) & SBS_VERT) == 0)
                    ShowWindow(bar, SW_SHOW);
            }
        }
        return kQelOk;
    }
    if (key == kScribonPasswordKey && kind == 0)
        return AskPassword(message);
    if (key == kScribonSelectionKey) {
        // Our own edits move the selection while they mirror the text themselves.
        if (!inputUpdate) {
            // When the selection moves for another reason, the edit's text no longer fits the
            // document. A composite input method gets the text around the caret mirrored again;
            // otherwise the text is let go.
            if (compositeInput)
                SyncInputText();
            else
                ReleaseInputText();
        }
        return kQelOk;
    }
    if (key == kScribonViewEventKey && kind == kMessageHyperlink) {
        auto* link = static_cast<DHyperlinkMessage*>(message);
        if (!link->address)
            return kQelOk;
        if (link->linkKind == kLinkMail) {
            (void)AppShellComposeMail(link->address, nullptr, 0);
        } else if (link->linkKind == kLinkAddress) {
            // An address from the document is only ever opened as a web page: anything else (a local
            // program, a file) would run what the document names.
            if (!ScribonIsWebAddress(link->address)) {
                MessageBeep(MB_ICONEXCLAMATION);
                return kQelOk;
            }
            SHELLEXECUTEINFO info{};
            info.cbSize = sizeof info;
            info.hwnd = mainWindow;
            info.lpVerb = u"open";
            info.lpFile = link->address;
            info.nShow = SW_SHOW;
            ShellExecuteExW(&info);
        }
    }
    return kQelOk;
}

void DScribonMainView::SetModeLabel() {
    if (!currentMenuBar)
        return;
    WCHAR label[64] = {};
    // A result of 0 means the string could not be loaded, and the button keeps its present text.
    // The buffer takes at most 63 characters and the terminator.
    if (LoadStringW(languageModule, scrollMode ? 970 : 971, label, 64) <= 0)
        return;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    // The mask limits the change to the text; the button's other properties stay as they are.
    info.dwMask = TBIF_TEXT;
    info.pszText = label;
    SendMessageW(currentMenuBar, TB_SETBUTTONINFOW, 32774, reinterpret_cast<LPARAM>(&info));
}

}  // namespace scribon
