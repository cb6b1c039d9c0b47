// Bundrel's start-up, single-instance hand-over, command line, message loop,
// application object and window procedure with its command table.
#include "archiver/BundrelApp.h"

#include "appshell/AppShellAssociations.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "archiver/BundrelShellDialogs.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/ResourceProgram.h"
#include "wince/Text.h"
#include "wince/Windows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Starts the archiver, or hands a named archive to a copy that already runs, then creates the
// application object and its window and pumps messages. Windows calls plain functions, so the
// window procedures reach the object through a global pointer, which the constructor sets and
// WM_DESTROY clears; a second pointer keeps ownership until shutdown. WindowProc turns keys, list
// clicks and menu commands into calls on the object and shows the errors they return. During an
// extraction a filter at its top refuses commands and merely notes requests to cancel, close or
// open.
DBundrelApp* gBundrelApp = nullptr;
// The object start-up made: WM_DESTROY forgets gBundrelApp, this one is deleted at exit.
DBundrelApp* gBundrelCreated = nullptr;
// Owned here: loaded during start-up and freed in BundrelShutdown. The application object only
// borrows the handle.
HMODULE gBundrelLanguage = nullptr;
HICON gBundrelIcon = nullptr;

constexpr WCHAR kBundrelClassName[] = u"BUNDREL";
constexpr WCHAR kBundrelCaption[] = u"Tessary";

// RegisterWindowMessageW gives the same number to every process that passes the same string, which
// is how two running copies agree on this message. It gives 0 on failure, so WindowProc also tests
// for that.
UINT BundrelOpenFileMessage() {
    static const UINT message = RegisterWindowMessageW(u"kWinMsgOpenFile");
    return message;
}

} // namespace

// Null until an object is constructed and again after WM_DESTROY, even though the object itself
// lives on until BundrelShutdown.
DBundrelApp* BundrelApp() {
    return gBundrelApp;
}
void BundrelSetApp(DBundrelApp* app) {
    gBundrelApp = app;
}
HMODULE BundrelLanguageModule() {
    return gBundrelLanguage;
}
void BundrelSetLanguageModule(HMODULE module) {
    gBundrelLanguage = module;
}

// ---- The command line ----

void BundrelParseCommandLine(LPCWSTR commandLine, WCHAR* path, BOOL* switchFlag, WCHAR** pathList,
                             BOOL* record) {
    *switchFlag = FALSE;
    *pathList = nullptr;
    *record = FALSE;
    // Two switches, "-zipS " and "-zip ", are followed by paths and give pathList; any other line
    // is read as one file into path. With a switch, path is left untouched. The caller owns
    // pathList and frees it with delete[].
    const WCHAR* line = commandLine ? commandLine : u"";
    uint32_t skip = 0;
    // The closing blank is part of the switch, so "-zipS " is not taken for "-zip ". The length
    // test keeps skip from running past the end of a shorter line.
    if (VString::CompareWideN(line, u"-zipS ", 6, true) == 0 && VString::WideStringLength(line) >= 6) {
        skip = 6;
        *record = TRUE;
    } else if (VString::CompareWideN(line, u"-zip ", 5, true) == 0 && VString::WideStringLength(line) >= 5) {
        skip = 5;
    } else {
        AppShellGetCommandLineFile(line, path);
        return;
    }
    // Paths are separated by ':'; a path in double quotes (as the entry point
    // passes a host path, and as a name with blanks comes) is taken whole;
    // blanks before a path are no part of it.
    const std::u16string rest = line + skip;
    // Collects the paths with a zero after each: "a b.txt":c.txt becomes a b.txt, 0, c.txt, 0.
    std::u16string flat;
    size_t i = 0;
    while (i < rest.size()) {
        // Separators are skipped one at a time, so two colons in a row give no empty path between
        // them.
        if (rest[i] == u':' || rest[i] == u' ') {
            ++i;
            continue;
        }
        size_t end;
        if (rest[i] == u'"') {
            // A quote that is never closed takes the rest of the line; i then lies past the end
            // and the loop stops.
            end = rest.find(u'"', i + 1);
            if (end == std::u16string::npos)
                end = rest.size();
            flat += rest.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            // Without quotes only a colon ends a path, so a b:c gives "a b" and "c".
            end = rest.find(u':', i);
            if (end == std::u16string::npos)
                end = rest.size();
            flat += rest.substr(i, end - i);
            i = end;
        }
        flat.push_back(0);
    }
    WCHAR* list = new (std::nothrow) WCHAR[flat.size() + 2];
    // switchFlag is still FALSE and pathList null here, so the caller sees no list.
    if (!list)
        return;
    std::copy(flat.begin(), flat.end(), list);
    // Two further zeros end the list. They are needed for a line without paths too: flat is then
    // empty, and a reader still finds an empty string at once.
    list[flat.size()] = 0;
    list[flat.size() + 1] = 0;
    *pathList = list;
    *switchFlag = TRUE;
}

// Gives the text between the quotes when the line begins with one, and an empty string otherwise:
// "\Docs\a.zip" -x gives \Docs\a.zip. Without a closing quote the rest of the line is taken.
std::u16string BundrelNamedDocument(LPCWSTR commandLine) {
    const std::u16string line = commandLine ? commandLine : u"";
    if (line.size() < 3 || line[0] != u'"')
        return std::u16string();
    const size_t end = line.find(u'"', 1);
    return line.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
}

// ---- Start-up ----

ATOM BundrelRegisterClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BundrelWndProc;
    wc.hInstance = instance;
    // Loaded once and kept over a repeated registration; BundrelShutdown destroys it.
    if (!gBundrelIcon)
        gBundrelIcon = LoadIconW(instance, MAKEINTRESOURCEW(kBundrelIcon));
    wc.hIcon = gBundrelIcon;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kBundrelClassName;
    return RegisterClassW(&wc);
}

// Returns 1 once the window exists and the message loop can run. It returns 0 when this process
// has nothing to run, be it after a hand-over to another copy or after a step that failed.
int BundrelInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine) {
    SHInitExtraControls();
    WCHAR ownPath[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    AppShellRunningInstance running{ownPath, nullptr};
    EnumWindows(AppShellFindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
    if (running.window) {
        WCHAR path[MAX_PATH] = {0};
        BOOL switchFlag = FALSE, record = FALSE;
        WCHAR* list = nullptr;
        BundrelParseCommandLine(commandLine, path, &switchFlag, &list, &record);
        // Only the switch matters at this point, so the list is dropped at once; deleting a null
        // list does nothing.
        delete[] list;
        if (!switchFlag) {
            // Setting the lowest bit of the handle is a Windows CE convention that also brings the
            // windows owned by this one to the front, such as an open dialog.
            SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(running.window) | 1));
            // A named archive that is not there is said so in words; the running copy keeps its own.
            if (path[0] && !AppShellReportMissingPath(path)) {
                // The path is stored before the message goes out, because the message itself
                // carries no data. SendMessageW returns only when the running copy has handled it.
                AppShellSetFileToOpen(kAppShellBundrelKey, path);
                SendMessageW(running.window, BundrelOpenFileMessage(), 0, 0);
            }
            return 0;
        }
        // An archive switch makes its archive itself; the running window goes.
        DestroyWindow(running.window);
    } else if (AppShellStartInstalledCopy(kAppShellBundrelKey, ownPath)) {
        return 0;
    }
    if (!BundrelRegisterClass(instance))
        return 0;
    // The object has to exist before CreateWindowExW: WM_CREATE arrives during that call, and
    // BundrelWndProc passes it to the object the constructor has registered.
    DBundrelApp* app = new (std::nothrow) DBundrelApp();
    if (!app)
        return 0;
    gBundrelCreated = app;
    (void)WinceSetResourceProgram(kBundrelClassName); // Bundrel's table of the suite's language file
    // Loaded before the window is created, since WM_CREATE takes the menu bar and the item menu
    // from this module.
    gBundrelLanguage = AppShellLoadMuiLibrary();
    AppShellLoadOssvcs();
    (void)app->Initialize(instance, gBundrelLanguage);
    HWND window =
        CreateWindowExW(0, kBundrelClassName, kBundrelCaption, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return 1;
}

void BundrelShutdown() {
    // Deleted through this pointer because WM_DESTROY has cleared the other one. The object goes
    // before the language module, whose handle it holds.
    delete gBundrelCreated;
    gBundrelCreated = nullptr;
    gBundrelApp = nullptr;
    if (gBundrelLanguage)
        FreeLibrary(gBundrelLanguage);
    gBundrelLanguage = nullptr;
    AppShellFreeOssvcs();
    if (gBundrelIcon)
        DestroyIcon(gBundrelIcon);
    gBundrelIcon = nullptr;
}

int BundrelRunMessageLoop() {
    MSG msg{};
    DWORD keyTime = 0;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        const bool repeatKey =
            msg.message == WM_KEYDOWN && (HIWORD(msg.lParam) == 10 || HIWORD(msg.lParam) == 11);
        // A repeat queued while the previous key was still being handled is stale.
        if (repeatKey && keyTime && msg.time < keyTime)
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // Taken after the dispatch, so it marks when the handling ended and not when the key
        // arrived.
        if (repeatKey)
            keyTime = GetTickCount();
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK BundrelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages can still come after WM_DESTROY has cleared the pointer, and they get 0. The
    // creation messages go to the default procedure, because a 0 for WM_NCCREATE would stop the
    // window from being made.
    if (!gBundrelApp)
        return message == WM_CREATE || message == WM_NCCREATE
                   ? DefWindowProcW(window, message, wParam, lParam)
                   : 0;
    return gBundrelApp->WindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK BundrelListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!gBundrelApp)
        return 0;
    return gBundrelApp->OnListMessage(window, message, wParam, lParam);
}

// ---- The application object ----

DBundrelApp::DBundrelApp()
    : instance(nullptr), languageModule(nullptr), listFont(nullptr), menuBar(nullptr), mainWindow(nullptr),
      pathLine(nullptr), fileList(nullptr), itemMenu(nullptr), listProcedure(nullptr), shownFolderCount(0),
      shownFileCount(0), faceBrush(nullptr), highlightBrush(nullptr), framePen(nullptr), progressPercent(0),
      modal(false), progressShown(false), ready(false), selectedIsFolder(false), tempCopiesInMyDocs(false),
      errorPending(false), screenOrientation(0), keySelection(false), errorBoxUp(false), engine(nullptr),
      entriesLeftOut(0) {
    gBundrelApp = this;
}

DBundrelApp::~DBundrelApp() {
    FreeResources();
    DropItemImages();
    // The list owns these strings, and Clear is not given the chance to know their type, so they
    // are deleted before the nodes go.
    for (LinkedListNode* n = temporaryCopies.head; n; n = n->next)
        delete[] reinterpret_cast<WCHAR*>(n->value);
    temporaryCopies.Clear();
    if (itemMenu)
        DestroyMenu(itemMenu);
    // A newer object may have taken the pointer over, and that one has to stay reachable.
    if (gBundrelApp == this)
        gBundrelApp = nullptr;
}

// Runs from WM_DESTROY and again from the destructor, so each pointer is cleared once its object
// is gone and the second run finds nothing to do.
void DBundrelApp::FreeResources() {
    delete engine;
    engine = nullptr;
    if (listFont)
        DeleteObject(listFont);
    if (faceBrush)
        DeleteObject(faceBrush);
    if (highlightBrush)
        DeleteObject(highlightBrush);
    if (framePen)
        DeleteObject(framePen);
    listFont = nullptr;
    faceBrush = highlightBrush = nullptr;
    framePen = nullptr;
}

QelError DBundrelApp::Initialize(HINSTANCE inst, HMODULE language) {
    instance = inst;
    languageModule = language;
    LOGFONTW lf{};
    // A positive height asks for the height of the whole character cell, in pixels.
    lf.lfHeight = AppShellIsHighResolution() ? 24 : 18;
    lf.lfWeight = 700;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = 4;
    memcpy(lf.lfFaceName, u"Arial", sizeof(u"Arial"));
    listFont = CreateFontIndirectW(&lf);
    if (!listFont)
        return generalErrUnknownError;
    engine = new (std::nothrow) DZipEngine();
    if (!engine)
        return generalErrMemoryError;
    // The engine calls back into this object and so must not outlive it; the destructor deletes it
    // through FreeResources.
    engine->SetCallback(this);
    faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    highlightBrush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    framePen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    return kQelOk;
}

void DBundrelApp::SetCaption() {
    if (mainWindow)
        SetWindowTextW(mainWindow, kBundrelCaption);
}

// The indeterminate state shows the button greyed. There may be no menu bar, since WM_CREATE goes
// on when SHCreateMenuBar fails.
void DBundrelApp::SetExtractButton(bool enabled) {
    if (!menuBar)
        return;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE;
    info.fsState = enabled ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE;
    SendMessageW(menuBar, TB_SETBUTTONINFO, kBundrelCmdExtract, reinterpret_cast<LPARAM>(&info));
}

// Messages pass the extraction filter first, then the test for the registered message, then the
// switch. Cases that break leave their error in e for the common end to show; cases that return
// show their own before they do.
LRESULT DBundrelApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QelError e = kQelOk;
    LRESULT answer = 0;
    if (extracting) {
        // While entries are written the window paints and answers its Cancel
        // (the button, the Back key, Escape); a close or a handed-over archive
        // waits for the end; every other command is refused.
        switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kBundrelCancelButton)
                cancelRequested = true;
            return 0;
        case WM_HOTKEY:
            if (HIWORD(lParam) == VK_TBACK)
                cancelRequested = true;
            return 0;
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_VKEYTOITEM:
            if (LOWORD(wParam) == VK_ESCAPE)
                cancelRequested = true;
            // For WM_VKEYTOITEM, -2 tells the list box that the key is dealt with and that it
            // should do nothing more.
            return message == WM_VKEYTOITEM ? -2 : 0;
        case WM_CLOSE:
            // A close asks for the cancel as well, so it need not wait until every entry is
            // written.
            cancelRequested = closePending = true;
            return 0;
        case WM_DEVICECHANGE:
            return 0;
        default:
            // The number is known only at run time and cannot be a case label. Testing it for 0
            // keeps a failed registration from matching message 0, which is WM_NULL.
            if (message == BundrelOpenFileMessage() && message) {
                openPending = true;
                return 0;
            }
            break;
        }
    }
    if (message == BundrelOpenFileMessage() && message) {
        CloseArchiveAndReset();
        e = OpenFileToOpen();
        if (e != kQelOk)
            ShowError(e);
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        // Set here because CreateWindowExW has not returned yet, and SetCaption does nothing while
        // this is null.
        mainWindow = window;
        SHMENUBARINFO mb{};
        mb.cbSize = sizeof mb;
        mb.hwndParent = window;
        mb.nToolBarId = kBundrelMenuBar;
        mb.hInstRes = languageModule;
        if (SHCreateMenuBar(&mb))
            menuBar = mb.hwndMB;
        SetExtractButton(false);
        // An error is kept in e and shown after the switch; answer stays 0, so the window is
        // created all the same.
        e = CreateChildWindows();
        SetCaption();
        DeleteTemporaryFiles();
        // Has the Back key sent to this window as WM_HOTKEY, which the Back handling in this
        // method depends on.
        if (menuBar)
            SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                         MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
        modal = true;
        AppShellRegisterFromProgramFolder();
        BYTE registered = 0;
        AppShellRefreshZipHandler(languageModule, window, &registered);
        modal = false;
        ReadSettings();
        RemoveLeftTemporaries();
        itemMenu = LoadMenuW(languageModule, MAKEINTRESOURCEW(kBundrelItemMenu));
        break;
    }
    case WM_DESTROY:
        // The archive is closed while the engine still exists, as FreeResources deletes it next.
        // The object itself stays alive, so the rest of this case can still use its members.
        CloseArchiveAndReset();
        FreeResources();
        DeleteTemporaryFiles();
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        PostQuitMessage(0);
        gBundrelApp = nullptr;
        return 0;
    case WM_SIZE:
        // Only a turn of the screen leads to a new layout here; other size changes go by.
        if (mainWindow && AppShellGetScreenOrientation() != screenOrientation) {
            screenOrientation = AppShellGetScreenOrientation();
            e = LayoutChildren();
            if (e == kQelOk)
                SetCaption();
        }
        break;
    case WM_SETTINGCHANGE:
        if (mainWindow) {
            // Laid out again without comparing orientations, since a settings change can alter the
            // work area without turning the screen.
            screenOrientation = AppShellGetScreenOrientation();
            e = LayoutChildren();
            SetCaption();
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_ACTIVE) {
            ShowWindow(window, SW_SHOW);
            if (fileList)
                SetFocus(fileList);
            ready = true;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even with nothing to draw: they mark the window as painted,
        // and without them WM_PAINT would keep coming.
        HDC dc = BeginPaint(window, &ps);
        if (progressShown)
            PaintProgress(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Drawn behind a message box too: the list never goes blank under one.
        if (item && item->hwndItem == fileList)
            DrawListItem(item);
        return TRUE;
    }
    case WM_DELETEITEM: {
        auto* item = reinterpret_cast<const DELETEITEMSTRUCT*>(lParam);
        if (item) {
            // Its images are shared: they go with the list's contents (DropItemImages).
            delete reinterpret_cast<BundrelItemData*>(item->itemData);
        }
        return 1;
    }
    case WM_VKEYTOITEM:
    case WM_KEYDOWN:
    case WM_CHAR:
        // Marks the next selection change as made by a key, so that moving through the list with
        // the arrows opens nothing, while a tap finds the flag clear and activates the item.
        keySelection = true;
        if (LOWORD(wParam) == VK_RETURN && IsArchiveOpen()) {
            bool handled = false;
            e = ActivateSelectedItem(true, &handled);
            answer = -2;
        } else {
            if (fileList && GetFocus() != fileList) {
                // A key that reached the window while the list lacked the focus is sent on to the
                // list, so that this first press is not lost.
                SetFocus(fileList);
                SendMessageW(fileList, message, wParam, lParam);
            }
            // For WM_VKEYTOITEM, -1 leaves the key to the list box, which then moves its selection
            // as usual.
            answer = -1;
        }
        if (e != kQelOk)
            ShowError(e);
        return answer;
    case WM_COMMAND:
        // A high word other than 0 means a notification from a control; menu commands have 0
        // there.
        if (HIWORD(wParam)) {
            if (HIWORD(wParam) == LBN_SELCHANGE && reinterpret_cast<HWND>(lParam) == fileList) {
                if (!keySelection) {
                    bool handled = false;
                    e = ActivateSelectedItem(true, &handled);
                }
                // Cleared after every selection change, so one key press holds back at most one
                // activation.
                keySelection = false;
                if (e != kQelOk)
                    ShowError(e);
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        } else {
            bool handled = false;
            e = OnCommand(LOWORD(wParam), &handled);
            if (e != kQelOk)
                ShowError(e);
            if (!handled)
                return DefWindowProcW(window, message, wParam, lParam);
            return 0;
        }
    case WM_INITMENUPOPUP: {
        HMENU menu = reinterpret_cast<HMENU>(wParam);
        // The items are set each time a menu opens, so opening or closing an archive need not
        // update them.
        const bool open = IsArchiveOpen();
        EnableMenuItem(menu, kBundrelCmdExtractAll, MF_BYCOMMAND | (open ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu, kBundrelCmdProperties, MF_BYCOMMAND | (open ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu, kBundrelCmdView,
                       MF_BYCOMMAND | (open && !selectedIsFolder ? MF_ENABLED : MF_GRAYED));
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // With a transparent text background, the returned brush shows behind the letters. The
        // brush stays this object's own and is deleted in FreeResources.
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(faceBrush);
    }
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEREMOVECOMPLETE && IsArchiveOpen())
            e = CheckArchiveAfterDeviceChange();
        break;
    case WM_HOTKEY:
        if (HIWORD(lParam) == VK_TBACK) {
            // The Back key is reported when pressed and again when released; acting on the release
            // alone makes one press go up one folder.
            if (!(LOWORD(lParam) & MOD_KEYUP))
                return DefWindowProcW(window, message, wParam, lParam);
            if (IsArchiveOpen() && engine->Current() != engine->Root()) {
                ShowProgressArea();
                e = engine->GoToParent();
                if (e == kQelOk)
                    e = FillList();
                // Hidden on failure too, and before the error box comes up.
                HideProgressArea();
                if (e != kQelOk)
                    ShowError(e);
                return 1;
            }
            // At the root, or with no archive open, the key goes to the window that has the focus,
            // as the system's usual Back handling does.
            SHSendBackToFocusWindow(message, wParam, lParam);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (e != kQelOk)
        ShowError(e);
    return answer;
}

QelError DBundrelApp::OnCommand(UINT command, bool* handled) {
    *handled = true;
    int index = -1;
    if (fileList) {
        index = static_cast<int>(SendMessageW(fileList, LB_GETCURSEL, 0, 0));
        // Below the root the first row is not an entry, so rows and entries differ by one: row 3
        // means entry 2. Row 0 becomes -1, the same as no selection, and the commands that need an
        // entry then do nothing.
        if (index >= 0 && engine && engine->Current() && engine->Current() != engine->Root())
            --index;
    }
    switch (command) {
    case kBundrelCmdOpen:
        return OnOpenCommand(mainWindow);
    case kBundrelCmdExit:
        CloseArchiveAndReset();
        // WM_DESTROY runs inside this call and clears gBundrelApp, but the object is deleted only
        // in BundrelShutdown, so returning through its methods still works.
        DestroyWindow(mainWindow);
        return kQelOk;
    case kBundrelCmdExtractAll:
        return ExtractAll();
    case kBundrelCmdAbout:
        // The dialog pumps messages of its own, during which this window still receives some;
        // modal marks that time until ModalEnded.
        modal = true;
        BundrelRunAboutBox(languageModule, mainWindow);
        ModalEnded();
        return kQelOk;
    case kBundrelCmdView:
        return index >= 0 ? ViewEntry(index) : kQelOk;
    case kBundrelCmdExtract:
        return index >= 0 ? ExtractSelectedItem(index) : kQelOk;
    case kBundrelCmdOptions:
        modal = true;
        BundrelRunOptionsDialog(languageModule, mainWindow);
        ModalEnded();
        return kQelOk;
    case kBundrelCmdProperties:
        return ShowArchiveProperties();
    default:
        *handled = false;
        // With handled false, WindowProc passes the command on to DefWindowProcW.
        return kQelOk;
    }
}
