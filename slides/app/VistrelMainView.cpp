// Vistrel's main view, window side: construction, the platform objects made on the first document, the
// view area, painting, the caret's draw gate, the menu bars, the hidden text-entry field and the routing of
// window messages and view notices.
#include "slides/app/DVistrelMainView.h"

#include "slides/app/VistrelToolbar.h"

#include "appshell/AppShellAssociations.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/blocks/DViewBlock.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"
#include "appshell/caret/DCursor.h"

#include <cstdlib>
#include <new>

namespace vistrel {

namespace {

// Set by the constructor and cleared by OnDestroy or the destructor, each time only if it still
// points at that object. After WM_DESTROY Instance() therefore gives null although the object
// itself may live on, and callers must be ready for that.
DVistrelMainView* gVistrelView = nullptr;

// The notice kinds of the view manager's key the main view acts on.
constexpr uint32_t kNoticeViewChanged = 8;
constexpr uint32_t kNoticeRefreshControls = 9;
constexpr uint32_t kNoticeEndWait = 14;
constexpr uint32_t kNoticeBeginWait = 15;
constexpr uint32_t kNoticeComposition = 16;
// The toolbar's notice kinds.
constexpr uint32_t kToolbarClicked = 1;
constexpr uint32_t kToolbarFullScreen = 4;
constexpr uint32_t kToolbarLeaveShow = 5;
constexpr uint32_t kToolbarBusy = 7;
constexpr uint32_t kToolbarIdle = 8;
// Both full-screen notices of the toolbar are turned into this command and go through OnCommand,
// the same way a WM_COMMAND from a menu does.
constexpr uint32_t kFullScreenCommand = 32784;

// The messages that carry the user's input (keys, pen, commands, timers, a document handed over).
bool VistrelIsInputMessage(UINT message) {
    // Painting, sizing, activation, close and destroy are left out on purpose: WindowProc drops
    // what is listed here after a fatal error, and the window must still be able to go away then.
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_COMMAND:
    case WM_TIMER:
    case WM_VSCROLL:
    case WM_INITMENUPOPUP:
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_HOTKEY: return true;
    // The open message's number comes from a function, so it is compared here and does not stand
    // among the case labels.
    default: return message == VistrelMsgOpenFile();
    }
}

} // namespace

// Counts the handlers on the stack. A dialog or menu runs its own message loop inside a handler,
// so messages come in nested: a command runs at count 1, a paint arriving under its dialog makes
// it 2, and from there on the controller is told to hold its teardown. The hold stays when the
// count falls back to 1 and ends only at 0.
DVistrelMainView::HandlerScope::HandlerScope(DVistrelMainView* v) : view(v) {
    if (++view->handlersRunning > 1 && view->controller)
        view->controller->HoldTeardown(true);
}

// Only the outermost scope does the work put off meanwhile. The controller is tested again because
// the handler may have been OnDestroy, which deletes it.
DVistrelMainView::HandlerScope::~HandlerScope() {
    if (--view->handlersRunning > 0)
        return;
    if (view->controller)
        view->controller->HoldTeardown(false);
    // The close is posted and not carried out here, so it comes in from the message loop when this
    // handler has left the stack. The flag is cleared first, so one request gives one WM_CLOSE.
    if (view->closePending) {
        view->closePending = 0;
        if (view->mainWindow && IsWindow(view->mainWindow))
            PostMessageW(view->mainWindow, WM_CLOSE, 0, 0);
    }
}

// Destroying the window leads to OnDestroy, which deletes the controller and the views. Under a
// running handler that would pull them away from code still using them, so the wish is only noted
// and the last HandlerScope posts the close.
void DVistrelMainView::CloseMainWindow() {
    if (handlersRunning) {
        closePending = 1;
        return;
    }
    if (mainWindow && IsWindow(mainWindow))
        DestroyWindow(mainWindow);
}

DVistrelMainView::DVistrelMainView() {
    gVistrelView = this;
}

DVistrelMainView::~DVistrelMainView() {
    if (gVistrelView == this)
        gVistrelView = nullptr;
    // Released with free, so whatever fills the list has to allocate it with malloc or its
    // relatives, not with new.
    std::free(zoomList);
    zoomList = nullptr;
    StopShowTimer();
    // Normally gone on WM_DESTROY; a start-up that failed before the window leaves them here.
    ReleaseViews();
    if (contextMenu)
        DestroyMenu(contextMenu);
    contextMenu = nullptr;
    scrollbars.Clear();
}

DVistrelMainView* DVistrelMainView::Instance() {
    return gVistrelView;
}

// Has to run before the window is made: OnCreate takes the menus from the language module and
// creates the text field with the instance, and SetupViews hands the module on to the platform
// objects.
void DVistrelMainView::InitAppState(HINSTANCE inst, HMODULE language) {
    instance = inst;
    languageModule = language;
    deviceKind = AppShellGetDeviceKind();
}

// Asks for three things: a controller, a current file and a document in the controller. A failed
// HasDocument counts as no document.
bool DVistrelMainView::IsDocumentOpen() {
    bool has = false;
    return controller && currentFile && controller->HasDocument(&has) == kQelOk && has;
}

// UpdateWindow sends WM_PAINT at once, so OnPaint runs before this returns. Callers must have
// their state in order before the call.
void DVistrelMainView::Redraw(bool erase) {
    if (!mainWindow)
        return;
    InvalidateRect(mainWindow, nullptr, erase ? TRUE : FALSE);
    UpdateWindow(mainWindow);
}

// Waits are not counted: a second begin changes nothing, and the first end brings the old cursor
// back. Without the test a second begin would save the wait cursor itself as the one to restore.
void DVistrelMainView::BeginWaitCursor() {
    if (waitCursorShown)
        return;
    savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    waitCursorShown = 1;
}

void DVistrelMainView::EndWaitCursor() {
    if (!waitCursorShown)
        return;
    SetCursor(savedCursor);
    savedCursor = nullptr;
    waitCursorShown = 0;
}

// ---------------------------------------------------------------------------
// The platform objects.

QelError DVistrelMainView::SetupViews() {
    // Once the platform object exists, later calls return at once. The first call goes from
    // controller to platform objects, toolbar, canvas area, controller start and notices, and the
    // first error is the one returned.
    if (objects.platform)
        return kQelOk;
    documentId = 0;
    documentChecksum = 0;
    if (!controller)
        controller = new (std::nothrow) DPresDocController();
    if (!controller)
        return generalErrMemoryError;
    CanvasRect view{};
    GetViewRect(&view);
    offscreenRect = view;
    // In orientation 2 the offscreen area becomes a square of the longer screen side, so a 320 by
    // 240 screen gives 320 by 320. In the others it is just the view area.
    if (orientation == 2) {
        const int32_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        offscreenRect.width = offscreenRect.height = cx > cy ? cx : cy;
    }
    QelError first = PresCreatePlatform(&objects, this, mainWindow, languageModule, view);
    // The callback list is tested by itself because it may exist even if a later part of the
    // creation failed. Its state is set in both cases; only adding the context needs success so
    // far.
    if (objects.callbacks) {
        if (first == kQelOk)
            first = CallbackListAddContext(objects.callbacks, this);
        objects.callbacks->state = 3;
        objects.callbacks->enabled = 1;
    }
    if (first == kQelOk)
        first = CreateToolbar();
    if (first == kQelOk)
        first = LayoutToolbar();
    // Only the height shrinks, so the strip left for the toolbar is at the bottom: a view 268 high
    // with a toolbar of 26 keeps 242. This rectangle goes to the canvas and then to the
    // controller, and the two must agree.
    if (toolbar)
        view.height -= toolbarHeight;
    if (objects.canvas && first == kQelOk)
        first = objects.canvas->SetClientRect(&view);
    if (first != kQelOk)
        return first;
    const QelRect rect{view.x, view.y, view.width, view.height};
    QelError e = controller->Initialize(&rect, objects.platform);
    if (e == kQelOk)
        e = ListenerMapAdd(objects.listeners, kVistrelViewNoticeKey, this);
    if (e == kQelOk)
        e = ListenerMapAdd(objects.listeners, kVistrelCompositionKey, this);
    if (e == kQelOk)
        e = CreateClipboardFile();
    return e;
}

// Takes everything down in the reverse sense of SetupViews. It runs from OnDestroy and again from
// the destructor; the tests and the pointers set to null let the second run find nothing left to
// do.
void DVistrelMainView::ReleaseViews() {
    // The toolbar leaves the listener map and frees its canvas before the platform objects go.
    VistrelReleaseToolbar(*this);
    scrollbars.Clear();
    ClearTextEntry(); // releases the composition helper before the controller closes
    // The document is closed and the controller destroyed while the platform objects it was
    // initialised with still exist.
    if (controller) {
        (void)controller->CloseDocument();
        controller->Destroy();
        delete controller;
        controller = nullptr;
    }
    // The view leaves the listener map only after the controller is gone, so notices sent while
    // the document closes still reach ReceiveMessage, but before PresReleasePlatform takes the
    // platform objects.
    if (objects.listeners) {
        (void)ListenerMapRemove(objects.listeners, kVistrelViewNoticeKey, this);
        (void)ListenerMapRemove(objects.listeners, kVistrelCompositionKey, this);
    }
    PresReleasePlatform(&objects);
    delete currentFile;
    currentFile = nullptr;
    delete clipboardFile;
    clipboardFile = nullptr;
}

// ---------------------------------------------------------------------------
// Areas and layout.

void DVistrelMainView::GetViewRect(CanvasRect* out) {
    // Starts from the client area and takes off what covers it: first the menu bar, then the input
    // panel. The toolbar is not considered here; callers subtract toolbarHeight themselves.
    RECT r{};
    GetClientRect(mainWindow, &r);
    *out = CanvasRect{0, 0, r.right - r.left, r.bottom - r.top};
    if (!fullScreen && menuBar) {
        RECT bar{};
        if (GetWindowRect(menuBar, &bar)) {
            // Only the part of the bar that lies over the window takes room from it.
            RECT window{};
            GetWindowRect(mainWindow, &window);
            // Both rectangles are in screen coordinates. With a window from 26 to 320 and a bar
            // from 294 to 320 the overlap is 26 and is taken off; with a window ending at 294 the
            // overlap is empty and the height stays.
            const int32_t top = bar.top > window.top ? bar.top : window.top;
            const int32_t bottom = bar.bottom < window.bottom ? bar.bottom : window.bottom;
            if (bottom > top)
                out->height -= bottom - top;
        }
    }
    // Only a panel that is up matters. The visible desktop comes in screen coordinates and is
    // moved by the window's top: a window at 26 and a desktop from 26 to 214 give 0 to 188, so a
    // view 268 high is cut to 188.
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) {
        RECT window{};
        GetWindowRect(mainWindow, &window);
        const int32_t top = sip.rcVisibleDesktop.top - window.top;
        const int32_t bottom = sip.rcVisibleDesktop.bottom - window.top;
        // If the visible part starts lower than the view, the top edge moves down and the height
        // shrinks by the same amount, which leaves the bottom edge where it was.
        if (out->y < top) {
            out->height -= top - out->y;
            out->y = top;
        }
        if (out->y + out->height > bottom)
            out->height = bottom - out->y;
    }
    // The subtractions can go below zero in a tiny window. Callers take a zero size as no view
    // area.
    if (out->width < 0)
        out->width = 0;
    if (out->height < 0)
        out->height = 0;
}

// The light layout, used on activation and on changed settings: the toolbar keeps its buttons and
// is only placed again, and canvas and controller are left alone if the area is the same. It does
// not redraw; OnActivate does that itself.
QelError DVistrelMainView::UpdateLayout() {
    CanvasRect view{};
    GetViewRect(&view);
    if (toolbar) {
        QelError e = LayoutToolbar();
        if (e == kQelOk)
            e = toolbar->SetMode(fullScreen ? kToolbarModeCollapsed : kToolbarModeExpanded);
        if (e != kQelOk)
            return e;
        view.height -= toolbarHeight;
    }
    // A window sized to nothing (minimised) has no view area: the controller keeps the last one.
    if (view.width <= 0 || view.height <= 0 || !controller)
        return kQelOk;
    // Compared with what the controller holds, after the toolbar's height has come off. Without
    // this every activation would lay the document out again.
    QelRect held{};
    if (controller->GetViewRect(&held) == kQelOk && held.x == view.x && held.y == view.y &&
        held.width == view.width && held.height == view.height)
        return kQelOk;
    if (objects.canvas) {
        QelError e = objects.canvas->SetClientRect(&view);
        if (e != kQelOk)
            return e;
    }
    const QelRect rect{view.x, view.y, view.width, view.height};
    return controller->SetViewRect(&rect);
}

// The full layout after a change of size. Unlike UpdateLayout it builds the toolbar buttons anew,
// sets the canvas area even if it is unchanged, moves the text field and repaints with the
// background erased.
QelError DVistrelMainView::OnSize() {
    CloseToolbarLists();
    if (!mainWindow || !controller)
        return kQelOk;
    // Read before the buttons are built and the areas worked out, as a turned screen also arrives
    // here as a new size.
    RefreshOrientation();
    CanvasRect view{};
    GetViewRect(&view);
    if (toolbar) {
        QelError e = BuildToolbarButtons();
        if (e == kQelOk)
            e = LayoutToolbar();
        if (e == kQelOk)
            e = toolbar->SetMode(fullScreen ? kToolbarModeCollapsed : kToolbarModeExpanded);
        if (e != kQelOk)
            return e;
        view.height -= toolbarHeight;
    }
    // Minimised or sized to nothing: nothing to lay out, and the controller would close the document over
    // an empty view.
    if (view.width <= 0 || view.height <= 0)
        return kQelOk;
    if (objects.canvas) {
        QelError e = objects.canvas->SetClientRect(&view);
        if (e != kQelOk)
            return e;
    }
    // The controller gets a new area only with a document in it; the canvas has been given its
    // area in either case.
    bool has = false;
    if (controller->HasDocument(&has) == kQelOk && has) {
        const QelRect rect{view.x, view.y, view.width, view.height};
        QelError e = controller->SetViewRect(&rect);
        if (e != kQelOk)
            return e;
    }
    MoveTextEntry(true);
    Redraw(true);
    return kQelOk;
}

void DVistrelMainView::RefreshOrientation() {
    orientation = uint32_t(AppShellGetScreenOrientation());
}

// Lets the hidden text field follow the caret's line. Without a document or a caret the field
// stays where it is.
void DVistrelMainView::MoveTextEntry(bool sized) {
    if (!textEntry || !controller || !IsDocumentOpen())
        return;
    DCursor* caret = nullptr;
    if (controller->GetCaret(&caret) != kQelOk || !caret)
        return;
    CanvasRect c{};
    caret->GetRect(&c);
    // The field is never lower than its standard height, even if the caret is.
    const int32_t height = c.height < kVistrelTextEntryHeight ? kVistrelTextEntryHeight : c.height;
    RECT field{};
    GetWindowRect(textEntry, &field);
    POINT corner{field.left, field.top}, end{field.right, field.bottom};
    ScreenToClient(mainWindow, &corner);
    ScreenToClient(mainWindow, &end);
    if (corner.y == c.y || end.y == c.y + height)
        return;
    RECT client{};
    GetClientRect(mainWindow, &client);
    // After a resize the field goes one pixel past the right edge, so a client width of 240 puts
    // it at 241; otherwise its horizontal place is kept. The width stays as it is.
    const int32_t x = sized ? (client.right - client.left) + 1 : corner.x;
    MoveWindow(textEntry, x, c.y, end.x - corner.x, height, FALSE);
}

// ---------------------------------------------------------------------------
// Painting and the caret's draw gate.

QelError DVistrelMainView::OnPaint(const RECT&) {
    // The update rectangle is not used: the whole window or the whole view is drawn every time.
    // The empty window is filled through GetDC, since the caller has already begun the paint and
    // holds that DC itself.
    if (!IsDocumentOpen()) {
        HDC dc = GetDC(mainWindow);
        RECT client{};
        GetClientRect(mainWindow, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        ReleaseDC(mainWindow, dc);
        return kQelOk;
    }
    // Raised while the view is being drawn, so that outside the slide view OnBackgroundDraw keeps
    // its caret out of a half-finished picture. Every path from here on has to reach the reset at
    // the end.
    canvasBusy = 1;
    QelRect view{};
    QelError e = controller->GetViewRect(&view);
    if (e == kQelOk && view.width > 0 && view.height > 0)
        e = controller->Paint(&view);
    // The view has just been drawn over the caret, so its blinking starts afresh. A failure here
    // is dropped and does not turn a good paint into an error.
    DCursor* caret = nullptr;
    if (e == kQelOk && controller->GetCaret(&caret) == kQelOk && caret)
        (void)caret->RestartBlink();
    if (toolbar) {
        // Laid out completely after a change of its place or buttons, else drawn again over the view.
        CanvasRect area{};
        GetViewRect(&area);
        if (toolbarRedraw) {
            toolbarRedraw = 0;
            (void)toolbar->Layout(false);
        } else {
            (void)toolbar->Invalidate(&area);
        }
    }
    canvasBusy = 0;
    return e;
}

// Called to blink the caret. Nonzero means the canvas was busy and nothing was drawn; zero also
// covers the cases with nothing to do, such as an open toolbar list or no caret.
int DVistrelMainView::OnBackgroundDraw() {
    if (toolbarBusy)
        return 0;
    uint32_t code = 0;
    const bool slideView =
        controller && controller->GetCurrentViewCode(&code) == kQelOk && code == kViewCodeSlide;
    if (!slideView && canvasBusy)
        return canvasBusy;
    DCursor* caret = nullptr;
    if (controller && controller->GetCaret(&caret) == kQelOk && caret) {
        // Marks the canvas as busy for the length of the caret's own drawing.
        canvasBusy = 1;
        (void)caret->ToggleBlink();
        canvasBusy = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Menu bars.

void DVistrelMainView::ShowMenuBar(uint32_t which, bool force) {
    // Bar 0 is the normal one, any other number the find bar. With a document open both
    // descriptors get their flags from the current view. The flags count only when a bar is
    // created, so a bar already shown takes new ones only with force.
    if (controller) {
        uint32_t code = 0;
        bool has = false;
        if (controller->HasDocument(&has) == kQelOk && has) {
            if (controller->GetCurrentViewCode(&code) != kQelOk)
                return;
            const DWORD flags = code == kViewCodeSlide ? 4 : 0;
            menuBars[0].flags = menuBars[1].flags = flags;
        }
    }
    const uint8_t wantNormal = which == 0 ? 1 : 0;
    // The test for menuBar matters after a failed creation: normalBarShown is set below even then,
    // and without it the next call would believe the bar is there and not try again.
    if (!force && menuBar && normalBarShown == wantNormal)
        return;
    if (menuBar)
        DestroyWindow(menuBar);
    menuBar = nullptr;
    MenuBarDescriptor& d = menuBars[wantNormal ? 0 : 1];
    d.bar = nullptr;
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = mainWindow;
    info.dwFlags = d.flags;
    info.nToolBarId = d.resource;
    info.hInstRes = languageModule;
    if (SHCreateMenuBar(&info)) {
        menuBar = info.hwndMB;
        d.bar = menuBar;
    }
    normalBarShown = wantNormal;
    // The override belongs to the bar's window and is lost with it, so every new bar needs it
    // again. It makes the Back key come to the main window as WM_HOTKEY, where WindowProc deals
    // with it.
    if (menuBar)
        SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
}

// ---------------------------------------------------------------------------
// Window messages.

QelError DVistrelMainView::OnCreate() {
    // The descriptors must be filled before ShowMenuBar, which reads the resource and the flags
    // from them.
    menuBars[0] = MenuBarDescriptor{kVistrelMenuBar, 0, nullptr};
    menuBars[1] = MenuBarDescriptor{kVistrelFindMenuBar, 0, nullptr};
    ShowMenuBar(0, true);
    contextMenu = languageModule ? LoadMenuW(languageModule, MAKEINTRESOURCEW(kVistrelContextMenu)) : nullptr;
    if (!AppShellIsSimplifiedChineseIme() && !AppShellIsTraditionalChineseIme()) {
        // Keys, characters and compositions arrive in this field, kept off the visible area.
        RECT r{};
        GetClientRect(mainWindow, &r);
        const int32_t width = r.right - r.left;
        // Placed past the right edge and above the top: with a client width of 240 the field
        // starts at x 241, and at y minus its own height. It still can hold the focus, which is
        // all it is needed for.
        textEntry = CreateWindowExW(0, u"EDIT", u"", kVistrelTextEntryStyle, width + 1, -kVistrelTextEntryHeight,
                                    width, kVistrelTextEntryHeight, mainWindow, nullptr, instance, nullptr);
        if (textEntry) {
            // The field's own procedure is replaced by TextEntryProc, and the old one is kept in
            // textEntryProc.
            textEntryProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(textEntry, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(TextEntryProc)));
            SendMessageW(textEntry, EM_SETINPUTMODE, 0, 1);
            SetFocus(textEntry);
        }
    }
    if (menuBar)
        SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
    (void)AppShellRegisterFromProgramFolder();
    // Registers the presentation kinds again only when "AppIsDefFileHandler" says so.
    (void)AppShellRefreshSlideshowAssociation(languageModule, mainWindow, nullptr);
    // Decides what a composition notice does later in ReceiveMessage: with it set the text field
    // is synchronised, without it the field is cleared.
    compositeInput = AppShellIsCompositeIme() ? 1 : 0;
    gbInput = AppShellIsGbIme() ? 1 : 0;
    RefreshOrientation();
    return kQelOk;
}

// The order counts: the document is closed with its state while controller and platform are whole,
// then the temporary folder is cleaned with a path asked from the platform, and only then are the
// objects released.
void DVistrelMainView::OnDestroy() {
    CloseToolbarLists();
    ReleaseCapture();
    if (dragging)
        KillTimer(mainWindow, kVistrelDragTimer);
    dragging = 0;
    uint8_t kept = 0;
    (void)CloseKeepingState(&kept);
    // The work files of the document just closed (and any a finished restore did not take up) go with
    // the temporary folder, unless they are the state the next start offers back.
    WCHAR* temp = nullptr;
    if (!IsRecoveryPending() && objects.platform && objects.platform->GetTempFolder(&temp) == kQelOk && temp)
        (void)AppShellCleanTempFolder(kAppShellVistrelKey, temp, false, true);
    // The folder name belongs to the caller, and it is freed even if the cleaning was skipped.
    delete[] temp;
    ReleaseViews();
    if (menuBar)
        DestroyWindow(menuBar);
    menuBar = nullptr;
    PostQuitMessage(0);
    if (gVistrelView == this)
        gVistrelView = nullptr;
}

// Coming to the front restores the screen furniture and lets waiting documents in; going to the
// back ends a timed show and lets go of the pen. Either way the view is laid out again, since the
// taskbar or input panel may have changed.
QelError DVistrelMainView::OnActivate(WPARAM wParam, LPARAM lParam) {
    CloseToolbarLists();
    if (LOWORD(wParam) != WA_INACTIVE) {
        ownDialogActive = 0;
        modifierHeld = 0;
        // Another program may have changed the taskbar, the panel button and the start icon
        // meanwhile, so they are set again to suit the current mode.
        if (fullScreen)
            SHFullScreen(mainWindow, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
        else
            SHFullScreen(mainWindow, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
        if (menuBar)
            ShowWindow(menuBar, fullScreen ? SW_HIDE : SW_SHOW);
        // A document handed over while one of our own windows was up is opened now.
        if (openPending && !fatal) {
            // Cleared before posting, so one waiting document gives one message. After a fatal
            // error it stays pending.
            openPending = 0;
            PostMessageW(mainWindow, VistrelMsgOpenFile(), 0, 0);
        }
    } else {
        modifierHeld = 0;
        // On deactivation lParam is the window that becomes active, or null. One owned by the main
        // window counts as our own dialog and holds back handed-over documents until the main
        // window is active again.
        HWND other = reinterpret_cast<HWND>(lParam);
        // The menu bar is owned too, but it is no dialog.
        if (other && other != menuBar && GetWindow(other, GW_OWNER) == mainWindow)
            ownDialogActive = 1;
        // A timed show does not go on behind another window: its timer stops, and full screen is
        // left as well.
        if (timedShow) {
            StopShowTimer();
            timedShow = 0;
            if (fullScreen)
                (void)ToggleFullScreen();
        }
        ReleaseCapture();
    }
    if (!controller || fatal)
        return kQelOk;
    QelError e = UpdateLayout();
    if (e == kQelOk)
        Redraw(false);
    return e;
}

LRESULT DVistrelMainView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken from every message, because WM_CREATE arrives before CreateWindowExW has returned the
    // handle and OnCreate already needs it.
    mainWindow = window;
    // A close while a handler runs (a toolbar command's dialog is up, say) waits until it has returned.
    if (message == WM_CLOSE && handlersRunning) {
        closePending = 1;
        return 0;
    }
    // Must come after the WM_CLOSE test: this scope raises the count itself, and a close tested
    // below it would always be put off.
    HandlerScope scope(this);
    // Once a failure has ended the program only its close is awaited: no input reaches the document.
    if (fatal && VistrelIsInputMessage(message))
        return 0;
    QelError e = kQelOk;
    // A handler sets this to 1 when the message is dealt with; otherwise DefWindowProcW gets it
    // below, also when the handler failed.
    uint8_t consumed = 0;
    if (message == VistrelMsgOpenFile()) {
        // A document handed over while one of our own windows is up (other than the open dialog) waits
        // until the main window is active again.
        if (ownDialogActive && !openDialogShown) {
            openPending = 1;
            return 0;
        }
        e = OnOpenFileMessage(&consumed);
        // An open failure is reported with the kind of the file concerned; the other messages use
        // the fixed kind 3.
        if (e != kQelOk)
            ShowError(e, fileKind);
        return 0;
    }
    switch (message) {
    case WM_CREATE: e = OnCreate(); break;
    case WM_DESTROY: OnDestroy(); break;
    case WM_SIZE: e = OnSize(); break;
    case WM_ACTIVATE: e = OnActivate(wParam, lParam); break;
    case WM_SETFOCUS:
        // The main window does not keep the focus: it goes on to the hidden field, through which
        // keys and characters come in.
        CloseToolbarLists();
        if (textEntry)
            SetFocus(textEntry);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even if drawing is held back. They mark the area as valid;
        // without them Windows would send WM_PAINT again and again. The error is shown only after
        // EndPaint, as its window brings paints of its own.
        BeginPaint(window, &ps);
        if (!openDialogShown && !toolbarBusy && !fatal)
            e = OnPaint(ps.rcPaint);
        EndPaint(window, &ps);
        if (e != kQelOk)
            ShowError(e, 3);
        return 0;
    }
    case WM_SETTINGCHANGE:
        // The input panel going up or down also comes as a changed setting, hence the new layout.
        if (mainWindow && controller) {
            CloseToolbarLists();
            RefreshOrientation();
            e = UpdateLayout();
        }
        break;
    case WM_KEYDOWN: e = OnKeyDown(wParam, lParam, &consumed); break;
    case WM_KEYUP: e = OnKeyUp(wParam, lParam, &consumed); break;
    case WM_CHAR: e = OnChar(WCHAR(wParam), &consumed); break;
    case WM_COMMAND:
        // Menu choices have 0 in the high word. Control notices, such as those the text field
        // sends, carry their code there and are not taken for commands.
        if (HIWORD(wParam) == 0)
            e = OnCommand(window, LOWORD(wParam), &consumed);
        break;
    case WM_TIMER:
        if (wParam == kVistrelDragTimer) {
            e = OnDragTimer();
            consumed = 1;
        } else if (wParam == kVistrelTypingTimer) {
            e = OnTypingPause();
            consumed = 1;
        }
        break;
    case WM_VSCROLL:
        CloseToolbarLists();
        e = OnVerticalScroll(LOWORD(wParam), int32_t(HIWORD(wParam)), reinterpret_cast<HWND>(lParam));
        consumed = 1;
        break;
    case WM_INITMENUPOPUP:
        CloseToolbarLists();
        e = OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), lParam, &consumed);
        break;
    case WM_LBUTTONDOWN:
        // The casts keep the sign. While the pen is captured it can be left of the window or above
        // it: 0xFFFB has to become -5, not 65531.
        e = OnPenDown(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), &consumed);
        break;
    case WM_MOUSEMOVE:
        e = OnPenMove(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), &consumed);
        break;
    case WM_LBUTTONUP:
        e = OnPenUp(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), &consumed);
        // A tap can change the selection and with it what the buttons offer.
        if (e == kQelOk)
            e = UpdateToolbarStates();
        break;
    case 0x0219: // WM_DEVICECHANGE
        if (wParam == 0x8004 && IsDocumentOpen())
            e = CheckStorage();
        break;
    case WM_HOTKEY:
        CloseToolbarLists();
        // The Back key, sent here by the menu bar's override, is passed on to the window with the
        // focus so that it acts as a key there.
        if (HIWORD(lParam) == VK_ESCAPE)
            SHSendBackToFocusWindow(message, wParam, lParam);
        break;
    case kVistrelQuitMessage:
        // With a document open its state is kept before the message loop is told to end. Without
        // one the message falls through to the default procedure.
        if (IsDocumentOpen()) {
            CloseToolbarLists();
            uint8_t kept = 0;
            e = CloseKeepingState(&kept);
            PostQuitMessage(0);
            consumed = 1;
        }
        break;
    default: break;
    }
    LRESULT result = 0;
    if (!consumed)
        result = DefWindowProcW(window, message, wParam, lParam);
    // Reported last, after the default handling, so the message is finished before an error window
    // starts its own loop.
    if (e != kQelOk)
        ShowError(e, 3);
    return result;
}

// ---------------------------------------------------------------------------
// Notices of the views and the toolbar.

QelError DVistrelMainView::ReceiveMessage(uint32_t key, IMessage* message) {
    if (!message)
        return generalErrInvalidParameter;
    // The key tells who speaks (views, composition or toolbar), and the kind is read only within
    // that key, since the numbers of different senders overlap: 8 is a view change from the views
    // and the end of an open list from the toolbar.
    const uint32_t kind = message->GetType();
    if (key == kVistrelViewNoticeKey) {
        switch (kind) {
        case kNoticeViewChanged: {
            // The views announce a switch before it happens (also one they make themselves, a tap on a slide
            // number opening the slide view), with the new view's code: the current code is still the old
            // view's. The new view gets its zoom and its font resolution.
            uint32_t code = 0;
            if (const auto* about = dynamic_cast<const DSwitchViewMessage*>(message))
                code = about->viewCode;
            else if (!controller || controller->GetCurrentViewCode(&code) != kQelOk)
                return kQelOk;
            if (objects.canvas && VistrelIsKnownView(code)) {
                int32_t dpi = 0;
                if (objects.canvas->RefreshScreenDpi(&dpi) == kQelOk && dpi > 0)
                    screenDpi = uint32_t(dpi);
                // Views with text zoom use the screen's own resolution, or 96 if none is known
                // yet; the others use a fixed 72.
                const uint32_t screen = screenDpi != kVistrelNone ? screenDpi : 96;
                objects.canvas->SetFontResolution(VistrelUsesTextZoom(code) ? screen : 72);
            }
            // The list of the new view is loaded before its zoom is applied. The slide view has
            // its own zoom index; the other views share the outline one.
            QelError e = LoadZoomList(code);
            if (e == kQelOk)
                e = ApplyZoom(code == kViewCodeSlide ? slideZoomIndex : outlineZoomIndex, code);
            return e;
        }
        case kNoticeRefreshControls: return SwitchView(1, -1);
        case kNoticeEndWait: EndWaitCursor(); return kQelOk;
        case kNoticeBeginWait: BeginWaitCursor(); return kQelOk;
        default: return kQelOk;
        }
    }
    if (key == kVistrelCompositionKey && kind == kNoticeComposition) {
        // While the model is busy the notice is dropped, and the text field keeps its content.
        if (modelBusy)
            return kQelOk;
        if (compositeInput)
            return SyncTextEntry();
        ClearTextEntry();
        return kQelOk;
    }
    if (key == kVistrelToolbarKey) {
        // A button can open a dialog, so the notice counts as a running handler and a close that
        // arrives meanwhile waits.
        HandlerScope scope(this);
        switch (kind) {
        // The cast is unchecked: whoever sends kind 1 under the toolbar key has to send a
        // DToolbarButtonClick.
        case kToolbarClicked: return OnToolbarButton(static_cast<DToolbarButtonClick*>(message)->identifier);
        case kToolbarFullScreen: {
            uint8_t consumed = 0;
            return OnCommand(mainWindow, kFullScreenCommand, &consumed);
        }
        case kToolbarLeaveShow: {
            uint8_t consumed = 0;
            QelError e = OnCommand(mainWindow, kFullScreenCommand, &consumed);
            // Tested after the command, which may itself have ended the timed show.
            if (timedShow)
                StopShowTimer();
            return e;
        }
        case kToolbarBusy:
            // A list of the toolbar is open over the view: it draws at the screen's resolution meanwhile.
            toolbarBusy = 1;
            if (objects.canvas) {
                // Kept for the idle notice, which puts it back. If the resolution cannot be read
                // anew, the canvas's last known value is used, and with none above 0 nothing
                // changes.
                savedResolution = objects.canvas->GetFontResolution();
                int32_t dpi = 0;
                if (objects.canvas->RefreshScreenDpi(&dpi) != kQelOk || dpi <= 0)
                    dpi = objects.canvas->screenDpi;
                if (dpi > 0)
                    objects.canvas->SetFontResolution(uint32_t(dpi));
            }
            return kQelOk;
        case kToolbarIdle:
            toolbarBusy = 0;
            // Zero or kQelUnknown means there was no usable resolution to go back to.
            if (objects.canvas && savedResolution && savedResolution != kQelUnknown)
                objects.canvas->SetFontResolution(savedResolution);
            return kQelOk;
        default: return kQelOk;
        }
    }
    return kQelOk;
}

}  // namespace vistrel
