// Folian's start-up, window class, message loop and the main view's window side: building and
// tearing down the viewer objects, the client and view areas, and the routing of window messages.
#include "pdfviewer/DFolianMainView.h"

#include "pdfviewer/DFolianClassFactory.h"
#include "pdfviewer/FoxitCanvas.h"
#include "pdfviewer/FoxitCanvasView.h"
#include "pdfviewer/FoxitProgress.h"

#include "appshell/AppShellAssociations.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/binding/QelPlatformLibDLL.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/Shell.h"
#include "wince/Time.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

#include <new>

namespace {

// Starts the program, runs its message loop and gives the main view its window messages. The
// view's constructor stores it in a global that the window procedure reads, so the view has to
// exist before the window is created. A file is opened by storing its path and posting a message,
// whose handler closes the old document and opens the new one. BuildViewer makes the canvases,
// toolbar and page objects in a fixed order, DestroyViewerObjects releases them, and the area
// methods divide the window between page and toolbar.
DFolianMainView* gFolianView = nullptr;
HINSTANCE gFolianInstance = nullptr;
HWND gFolianWindow = nullptr;
HICON gFolianIcon = nullptr;

// The system gives the same id for the same name in every process, so one copy of the program can
// send this message to another. The id is known only at run time, which is why HandleWindowMessage
// uses comparisons and not case labels.
UINT FolianRegistered(const WCHAR* name) {
    return RegisterWindowMessageW(name);
}

}  // namespace

UINT FolianMsgOpenFile() { return FolianRegistered(u"kWinMsgOpenFile"); }
UINT FolianMsgGoToPage() { return FolianRegistered(u"kWinMsgGoToPage"); }
UINT FolianMsgContinueGoToPage() { return FolianRegistered(u"kWinMsgContinueGoToPage"); }
UINT FolianMsgSetZoom() { return FolianRegistered(u"kWinMsgSetZoom"); }
UINT FolianMsgContinueSetZoom() { return FolianRegistered(u"kWinMsgContinueSetZoom"); }

DFolianMainView::DFolianMainView() { gFolianView = this; }

DFolianMainView::~DFolianMainView() {
    DestroyViewerObjects();
    if (pageDc) {
        HGDIOBJ dib = GetCurrentObject(pageDc, OBJ_BITMAP);
        DeleteDC(pageDc);
        if (dib) DeleteObject(dib);
        pageDc = nullptr;
    }
    free(zoomLevels);
    zoomLevels = nullptr;
    // Everything made through the factory is gone; the factory goes before its library.
    delete platformFactory;
    platformFactory = nullptr;
    if (platformLoader) {
        if (platformLoader->IsLoaded()) platformLoader->Unload();
        delete platformLoader;
        platformLoader = nullptr;
    }
    // Cleared only if it still points here, since a view made later replaces it.
    if (gFolianView == this) gFolianView = nullptr;
}

DFolianMainView* DFolianMainView::Instance() { return gFolianView; }

// ---------------------------------------------------------------------------
// Start-up.

ATOM FolianRegisterClass(HINSTANCE instance, LPCWSTR className) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = FolianWindowProc;
    wc.hInstance = instance;
    if (!gFolianIcon) gFolianIcon = LoadIconW(instance, MAKEINTRESOURCEW(kFolianIcon));
    wc.hIcon = gFolianIcon;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = className;
    return RegisterClassW(&wc);
}

// Returns FALSE both on failure and after handing the work to another copy; FolianWinMain cleans
// up the same way for either and exits with 0.
BOOL FolianInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine) {
    gFolianInstance = instance;
    WinceShellStartup();
    WCHAR exePath[260] = {};
    GetModuleFileNameW(nullptr, exePath, 260);

    // EnumWindows runs the callback before it returns, so a struct on the stack can carry the path
    // in and the found window out.
    AppShellRunningInstance running{exePath, nullptr};
    EnumWindows(AppShellFindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
    if (running.window) {
        AppShellHandOverToRunningCopy(running.window, kAppShellFolianKey, commandLine, FolianMsgOpenFile());
        return FALSE;
    }
    if (AppShellStartInstalledCopy(kAppShellFolianKey, exePath)) return FALSE;
    if (!FolianRegisterClass(instance, kFolianClassName)) return FALSE;

    DFolianMainView* view = DFolianMainView::Instance();
    // CreateWindowExW below sends WM_CREATE before it returns, and that handler needs both the
    // view and the language module, so both are set up first.
    if (!view) view = new (std::nothrow) DFolianMainView;
    if (!view) return FALSE;
    (void)WinceSetResourceProgram(kFolianClassName); // Folian's table of the suite's language file
    HMODULE module = AppShellLoadMuiLibrary();
    AppShellLoadOssvcs();
    view->SetInstance(instance, module);

    HWND window = CreateWindowExW(0, kFolianClassName, kFolianCaption, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window) return FALSE;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    gFolianWindow = window;
    return TRUE;
}

LRESULT CALLBACK FolianWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DFolianMainView* view = DFolianMainView::Instance()) return view->HandleWindowMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

int FolianWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    if (!FolianInitInstance(instance, showCommand, commandLine)) {
        DFolianMainView* view = DFolianMainView::Instance();
        if (view && view->languageModule) FreeLibrary(view->languageModule);
        AppShellFreeOssvcs();
        delete view;
        return 0;
    }
    // A path that leads nowhere still goes to the open, which says so.
    WCHAR path[260] = {};
    FolianCommandLinePath(commandLine, path, 260);
    if (path[0]) {
        AppShellSetFileToOpen(kAppShellFolianKey, path);
        PostMessageW(gFolianWindow, FolianMsgOpenFile(), 0, 0);
    }

    MSG msg{};
    DWORD keyTime = 0;
    bool keyTimeSet = false;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        bool systemKey = msg.message == WM_KEYDOWN && AppShellIsSystemKey(msg.wParam, msg.lParam);
        // Auto-repeats queued while the last key was still being handled are dropped.
        if (systemKey && keyTimeSet && keyTime > msg.time) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (systemKey) {
            // Taken after the dispatch, on the same millisecond clock as msg.time. If a key is
            // handled until 1200, a repeat queued at 1100 is dropped and one queued at 1250 goes
            // through.
            keyTime = GetTickCount();
            keyTimeSet = true;
        }
    }
    DFolianMainView* view = DFolianMainView::Instance();
    // Copied out because the view that holds the handle is deleted before the library is unloaded.
    HMODULE module = view ? view->languageModule : nullptr;
    delete view;
    if (module) FreeLibrary(module);
    AppShellFreeOssvcs();
    UnregisterClassW(kFolianClassName, instance);
    if (gFolianIcon) DestroyIcon(gFolianIcon);
    gFolianIcon = nullptr;
    return int(msg.wParam);
}

// ---------------------------------------------------------------------------
// Building and tearing down the viewer objects.

QelError DFolianMainView::BuildViewer() {
    // Rebuilds the viewer but keeps the platform library and its factory from an earlier build.
    // The order matters: InitCanvas sets the screenRect that CreateToolbar uses, and LayoutToolbar
    // sets the toolbarHeight that CreatePageObjects needs through GetViewArea. A failure leaves
    // the finished part in the members, and the next DestroyViewerObjects releases it.
    if (!platformLoader) {
        platformLoader = new (std::nothrow) QelPlatformLibDLL;
        if (!platformLoader) return generalErrMemoryError;
    }
    if (!platformLoader->IsLoaded() && !platformLoader->Load()) return generalErrMemoryError;
    DestroyViewerObjects();

    timerManager = new (std::nothrow) DTimerManagerWin;
    if (!timerManager) return generalErrMemoryError;
    if (!platformFactory) {
        QelError err = platformLoader->GetClassFactory(&platformFactory);
        if (err) return err;
        if (!platformFactory) return generalErrMemoryError;
    }
    factoryWrapper = new (std::nothrow) DFolianClassFactory(platformFactory);
    if (!factoryWrapper) return generalErrMemoryError;
    listenerMap = new (std::nothrow) ListenerMap;
    if (!listenerMap) return generalErrMemoryError;
    ListenerMapInit(listenerMap);
    QelError err = ListenerMapAdd(listenerMap, kFolianViewKey, this);
    if (err) return err;

    err = InitCanvas();
    if (err) return err;
    err = CreateToolbar();
    if (!err) err = LayoutToolbar();
    if (err) return err;
    return CreatePageObjects();
}

QelError DFolianMainView::InitCanvas() {
    orientation = AppShellGetScreenOrientation();
    int32_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // A square on the longer screen side covers both orientations: a 240 by 320 screen gives 320
    // by 320.
    int32_t m = cx > cy ? cx : cy;
    screenRect = QelRect{0, 0, m, m};
    (void)GetClientArea(&clientRect);
    if (!factoryWrapper) return generalErrNotInitialized;
    QelError err = factoryWrapper->SetMainWindow(window);
    if (err) return err;
    // The window canvas starts empty; WM_SIZE later gives it the client area.
    const CanvasRect empty{0, 0, 0, 0};
    ICanvas* canvas = nullptr;
    err = factoryWrapper->CreateCanvasWithFonts(&canvas, kQelCanvasWindow, &empty);
    if (!canvas) return err ? err : generalErrMemoryError;
    windowCanvas = canvas;
    return kQelOk;
}

QelError DFolianMainView::CreatePageObjects() {
    (void)GetViewArea(&viewRect);
    DFoxitActionManager* manager = new (std::nothrow) DFoxitActionManager;
    if (!manager) return generalErrMemoryError;
    actionManager = manager;
    if (!pageDc) {
        HDC dc = GetDC(window);
        pageDc = dc ? CreateCompatibleDC(dc) : nullptr;
        if (dc) ReleaseDC(window, dc);
        if (!pageDc) return generalErrMemoryError;
    }
    // The allocations are made together and checked afterwards. Init hands bitmap and view to
    // canvasManager, and progressView to progress, so the parts are deleted by hand only where
    // their manager could not be made.
    auto* bitmap = new (std::nothrow) DFoxitCanvasWin;
    auto* view = new (std::nothrow) DFoxitCanvasViewWin;
    auto* canvasManager = new (std::nothrow) DFoxitCanvasManager;
    auto* progressView = new (std::nothrow) DFoxitProgressViewWin;
    auto* progress = new (std::nothrow) DFoxitProgressManager;
    auto* search = new (std::nothrow) DFoxitSearchManager;
    if (bitmap) bitmap->Init(&pageDc, &window);
    if (view) view->Init(&window, &pageDc, &viewRect);
    if (progressView) progressView->Init(&window, viewRect);
    if (canvasManager) canvasManager->Init(bitmap, view);
    else {
        delete bitmap;
        delete view;
    }
    if (progress) (void)progress->Init(progressView, viewRect);
    else delete progressView;
    if (!bitmap || !view || !progressView) {
        delete canvasManager;
        delete progress;
        delete search;
        return generalErrMemoryError;
    }
    int vertical = 0, horizontal = 0, diagonal = 0;
    QelError err = AppShellGetScreenDpi(window, &vertical, &horizontal, &diagonal);
    // Until actionManager->Init is called the three managers are still held here, so this exit has
    // to delete them.
    if (err) {
        delete canvasManager;
        delete progress;
        delete search;
        return err;
    }
    // Init takes the three managers whatever it answers.
    return actionManager->Init(viewRect, this, canvasManager, progress, search);
}

// Gives up the references that CreateToolbarButtons and CreateZoomListButton kept. The pointers
// are set to null, so a second call releases nothing twice.
void DFolianMainView::ClearToolbarReferences() {
    for (DNormalButton*& button : navigationButtons) {
        if (button) button->Release();
        button = nullptr;
    }
    if (zoomListButton) zoomListButton->Release();
    zoomListButton = nullptr;
}

// Can run repeatedly, from BuildViewer, WM_DESTROY and the destructor, because the pointers are
// null afterwards. Users go before what they use: the button references and the toolbar before the
// canvas, the canvas utility and the timers. The platform factory stays for the next build.
// documentFile is deleted as well, so a rebuild has to come before a new file is set.
void DFolianMainView::DestroyViewerObjects() {
    ClearToolbarReferences();
    if (listenerMap) (void)ListenerMapRemove(listenerMap, kFolianToolbarKey, this);
    delete toolbar;
    toolbar = nullptr;
    if (toolbarCanvas) toolbarCanvas->Release();
    toolbarCanvas = nullptr;
    if (windowCanvas) windowCanvas->Release();
    windowCanvas = nullptr;
    delete canvasUtility;
    canvasUtility = nullptr;
    delete timerManager;
    timerManager = nullptr;
    delete factoryWrapper;
    factoryWrapper = nullptr;
    delete actionManager;
    actionManager = nullptr;
    if (listenerMap) ListenerMapClear(listenerMap);
    delete listenerMap;
    listenerMap = nullptr;
    delete documentFile;
    documentFile = nullptr;
    // The page memory DC and the page's DIB go with the objects that drew into it; each open built
    // new ones and leaked the old.
    if (pageDc) {
        // The bitmap has to be fetched while the DC exists and deleted after it, because GDI does
        // not delete a bitmap that is still selected.
        HGDIOBJ dib = GetCurrentObject(pageDc, OBJ_BITMAP);
        DeleteDC(pageDc);
        if (dib) DeleteObject(dib);
        pageDc = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Areas and painting.

QelError DFolianMainView::GetClientArea(QelRect* area) {
    if (!area) return generalErrNULLPointer;
    // Works from the window's outer rectangle and answers with an origin at 0, 0. With the input
    // panel up, the result is cut to the visible desktop, moved from screen to window coordinates.
    // A window 294 high at top 26 with a menu bar of 26 gives 268; if the visible desktop runs
    // from 26 to 214, 188 remain.
    RECT r{};
    GetWindowRect(window, &r);
    *area = QelRect{0, 0, r.right - r.left, r.bottom - r.top};
    if (!fullScreen && menuBar) {
        RECT bar{};
        if (GetWindowRect(menuBar, &bar)) area->height -= bar.bottom - bar.top;
    }
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) {
        QelRect visible{sip.rcVisibleDesktop.left - r.left, sip.rcVisibleDesktop.top - r.top,
                        sip.rcVisibleDesktop.right - sip.rcVisibleDesktop.left,
                        sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top};
        QelRect both{};
        RectIntersect(area, &visible, &both);
        *area = both;
    }
    if (area->height < 0) area->height = 0;
    return kQelOk;
}

QelError DFolianMainView::GetViewArea(QelRect* area) {
    if (!area) return generalErrNULLPointer;
    QelError err = GetClientArea(area);
    if (err) return err;
    if (toolbar) area->height -= toolbarHeight;
    if (area->height < 0) area->height = 0;
    // Measuring has an effect: the action manager is given the new rectangle here, so the page
    // follows the window and the toolbar.
    if (actionManager) actionManager->SetViewRect(*area);
    return kQelOk;
}

QelError DFolianMainView::LayoutToolbar() {
    (void)GetClientArea(&clientRect);
    if (!toolbar) return kQelOk;
    int32_t preferred = 0;
    QelError err = toolbar->GetPreferredHeight(clientRect.width, &preferred);
    if (err) return err;
    // The toolbar sits at the bottom: with a client height of 268 and a preferred height of 30 it
    // starts at 238. In full screen its height is 0, which leaves the page the whole area.
    toolbarHeight = fullScreen ? 0 : preferred;
    const CanvasRect bounds{clientRect.x, clientRect.y + clientRect.height - toolbarHeight, clientRect.width,
                            toolbarHeight};
    err = toolbar->SetBounds(&bounds);
    if (err) return err;
    // OnPaint answers this flag with one full layout, then goes back to plain invalidation.
    toolbarRedrawWanted = true;
    return toolbar->SetMode(1);
}

QelError DFolianMainView::OnPaint() {
    // A page error is held until the toolbar has had its turn, then shown below; WM_PAINT ignores
    // the returned value.
    QelError err = actionManager ? actionManager->Paint() : kQelOk;
    if (toolbar) {
        if (toolbarRedrawWanted) {
            toolbarRedrawWanted = false;
            (void)toolbar->Layout(true);
        } else {
            (void)GetClientArea(&clientRect);
            const CanvasRect all{clientRect.x, clientRect.y, clientRect.width, clientRect.height};
            (void)toolbar->Invalidate(&all);
        }
    }
    if (err) (void)ShowErrorMessage(err);
    return err;
}

void DFolianMainView::CloseDropDownLists() {
    if (toolbar) (void)toolbar->CloseAllPopLists();
}

void DFolianMainView::InvalidateView(bool erase) {
    if (!window) return;
    InvalidateRect(window, nullptr, erase ? TRUE : FALSE);
    // UpdateWindow sends WM_PAINT directly, so the drawing is done when this returns.
    UpdateWindow(window);
}

// ---------------------------------------------------------------------------
// Window messages.

LRESULT DFolianMainView::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first messages arrive before CreateWindowExW has returned, so the handle is taken from
    // the message itself.
    window = hwnd;
    if (message == FolianMsgOpenFile()) {
        (void)CloseDocument();
        (void)OpenRequestedFile();
        return 0;
    }
    if (message == FolianMsgGoToPage()) {
        // Cleared before the step runs, so that a value the step sets is not overwritten
        // afterwards.
        pending = false;
        (void)OnGoToPage(uint16_t(wParam & 0xFFFF));
        return 0;
    }
    if (message == FolianMsgContinueGoToPage()) {
        pending = false;
        (void)OnContinueGoToPage();
        return 0;
    }
    if (message == FolianMsgSetZoom()) {
        pending = false;
        QelError err = OnSetZoom(uint16_t(wParam & 0xFFFF));
        if (err) (void)ShowErrorMessage(err);
        return 0;
    }
    if (message == FolianMsgContinueSetZoom()) {
        pending = false;
        QelError err = OnContinueSetZoom();
        if (err) (void)ShowErrorMessage(err);
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = hwnd;
        bar.dwFlags = SHCMBF_HIDESIPBUTTON;
        bar.nToolBarId = kFolianMenuBar;
        bar.hInstRes = languageModule;
        // If this fails the handle stays null, and GetClientArea takes nothing off for a menu bar.
        if (SHCreateMenuBar(&bar)) menuBar = bar.hwndMB;
        (void)AppShellRegisterFromProgramFolder();
        BYTE registered = 0;
        (void)AppShellRefreshPdfAssociation(languageModule, hwnd, &registered);
        orientation = AppShellGetScreenOrientation();
        (void)AppShellEnsureFreeMemory(6);
        // A failed build leaves the window without page objects; nothing is reported.
        (void)BuildViewer();
        return 0;
    }
    case WM_DESTROY:
        (void)CloseDocument();
        // The viewer is torn down while the window still exists. PostQuitMessage then ends the
        // loop in FolianWinMain, which deletes the view itself.
        DestroyViewerObjects();
        if (menuBar) DestroyWindow(menuBar);
        menuBar = nullptr;
        PostQuitMessage(0);
        window = nullptr;
        return 0;
    case WM_SIZE:
        CloseDropDownLists();
        // Sizes that arrive before the viewer is built are ignored. After that the steps depend on
        // each other: the buttons take their limits from the client area, new buttons need their
        // page states set, and the view area comes after the layout because it subtracts the
        // toolbar's height.
        if (window && actionManager) {
            orientation = AppShellGetScreenOrientation();
            (void)GetClientArea(&clientRect);
            if (toolbar) {
                (void)CreateToolbarButtons();
                (void)LayoutToolbar();
                (void)UpdateNavigationButtons();
                (void)toolbar->SetMode(fullScreen ? 2 : 1);
            }
            (void)GetViewArea(&viewRect);
            if (windowCanvas) {
                const CanvasRect bounds{clientRect.x, clientRect.y, clientRect.width, clientRect.height};
                (void)windowCanvas->SetBounds(&bounds);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(hwnd, &ps);
        // BeginPaint and EndPaint run even when drawing is skipped, as they validate the window;
        // without them WM_PAINT would keep coming.
        if (!openDialogRunning) (void)OnPaint();
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTINGCHANGE:
        CloseDropDownLists();
        break;
    case WM_KEYDOWN: {
        CloseDropDownLists();
        if (HasDocument()) {
            bool handled = false;
            (void)OnKeyDown(wParam, lParam, &handled);
        }
        return 0;
    }
    case WM_KEYUP:
        if (fullScreen && (wParam == VK_ESCAPE || wParam == VK_F1 || wParam == VK_F2)) {
            (void)ToggleFullScreen();
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_CHAR:
        CloseDropDownLists();
        break;
    case WM_COMMAND:
        // A high word other than 0 marks a control notification or an accelerator, which goes to
        // DefWindowProcW; menu commands have 0 there.
        if (wParam < 0x10000) {
            bool handled = false;
            QelError err = OnCommand(hwnd, UINT(wParam & 0xFFFF), lParam, &handled);
            if (err) (void)ShowErrorMessage(err);
            if (handled) return 0;
        }
        break;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_INITMENUPOPUP: {
        CloseDropDownLists();
        bool handled = false;
        (void)OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), lParam, &handled);
        return 0;
    }
    // The coordinates are signed 16-bit values, so a drag past the left or top edge stays
    // negative: 0xFFFB becomes -5 and not 65531.
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        (void)OnPen(message, int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF));
        return 0;
    case WM_DEVICECHANGE:
        if (HasDocument() && wParam == 0x8004) (void)CheckDocumentPresent();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
