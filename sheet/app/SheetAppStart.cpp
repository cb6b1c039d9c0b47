// Tallion's start-up and shut-down: the running-instance hand-over, the pool and host records, the
// platform library and its canvases, the swap and journal files, the controller with its views,
// the zoom list, the recovery of an interrupted run, the message loop and the view settings.
#include <cstdlib>
#include <cstring>
#include <new>

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellRegistry.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/binding/QelPlatformLibDLL.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppHost.h"
#include "sheet/app/SheetAppChartDisplays.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/SheetController.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/Windows.h"

namespace {

SheetAppState* gSheetApp = nullptr;
HICON gSheetAppIcon = nullptr;

constexpr WCHAR kSheetAppDefaultZoomList[] = u"200,150,100,75,50,25";

bool SheetStartIsGremlins(const WCHAR* commandLine) {
    static const WCHAR kWord[] = u"Gremlins:";
    if (!commandLine) return false;
    const WCHAR* p = commandLine[0] == u'"' ? commandLine + 1 : commandLine;
    for (int i = 0; i < 9; ++i)
        if (p[i] != kWord[i]) return false;
    return true;
}

HANDLE SheetStartOpenPrivate(const WCHAR* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void SheetStartShutdown(SheetAppState* app) {
    SheetAppDestroyToolbar(app);
    if (app->controller) {
        SheetAppSetSharedStringSource(nullptr);
        (void)SheetControllerDestroy(&app->controller);
    }
    delete app->commandStrip;
    app->commandStrip = nullptr;
    delete app->heading;
    app->heading = nullptr;
    delete app->cellMenu;
    app->cellMenu = nullptr;
    delete app->formulaBar;
    app->formulaBar = nullptr;
    delete app->nameBox;
    app->nameBox = nullptr;
    delete app->table;
    app->table = nullptr;
    delete app->errorDisplay;
    app->errorDisplay = nullptr;
    delete app->passwordDisplay;
    app->passwordDisplay = nullptr;
    delete app->verticalBar;
    app->verticalBar = nullptr;
    delete app->horizontalBar;
    app->horizontalBar = nullptr;
    if (app->workbookHandle) {
        if (*app->workbookHandle != INVALID_HANDLE_VALUE) CloseHandle(*app->workbookHandle);
        EngineFree(app->workbookHandle);
        app->workbookHandle = nullptr;
    }
    delete[] app->dataFolder;
    app->dataFolder = nullptr;
    if (app->fonts) app->fonts->Release();
    app->fonts = nullptr;
    SheetGlyphCacheFree(&app->glyphs);
    if (app->measureCanvas) app->measureCanvas->Release();
    app->measureCanvas = nullptr;
    if (app->canvas) app->canvas->Release();
    app->canvas = nullptr;
    free(app->zoomList);
    app->zoomList = nullptr;
    if (app->journalFile != INVALID_HANDLE_VALUE) CloseHandle(app->journalFile);
    app->journalFile = INVALID_HANDLE_VALUE;
    if (app->swapFile != INVALID_HANDLE_VALUE) CloseHandle(app->swapFile);
    app->swapFile = INVALID_HANDLE_VALUE;
    if (app->clip) DeleteObject(app->clip);
    app->clip = nullptr;
    delete app->factory;
    app->factory = nullptr;
    delete app->loader;
    app->loader = nullptr;
    if (app->localeLoaded) EngineLocaleFree(&app->locale);
    app->localeLoaded = false;
    if (app->language) FreeLibrary(app->language);
    app->language = nullptr;
    AppShellFreeOssvcs();
    if (app->window && IsWindow(app->window)) DestroyWindow(app->window);
    app->window = nullptr;
    SheetAppSetEnginePool(nullptr);
    MemPoolDestroy(&app->pool);
}

// The offscreen canvas of the client area and its bits in the paint record.
QelError SheetStartMakeCanvas(SheetAppState* app, int32_t width, int32_t height) {
    if (app->canvas) app->canvas->Release();
    app->canvas = nullptr;
    const CanvasRect bounds{0, 0, width, height};
    QelError e = app->factory->CreateCanvasWithFonts(&app->canvas, kQelCanvasOffscreen, &bounds);
    if (!app->canvas) return e ? e : generalErrMemoryError;
    if (e != kQelOk) return e;
    DIBSECTION section{};
    if (GetObjectW(app->canvas->GetBitmapHandle(), sizeof section, &section) != int(sizeof section))
        return generalErrUnknownError;
    app->paint.canvas = app->canvas;
    app->paint.surface.present = 1;
    app->paint.surface.pixels = static_cast<uint16_t*>(section.dsBm.bmBits);
    app->paint.surface.width = width;
    app->paint.surface.height = height;
    app->paint.surface.stride = section.dsBm.bmWidthBytes;
    app->canvasInfo.header = section.dsBmih;
    app->canvasInfo.header.biHeight = -std::abs(section.dsBmih.biHeight);
    app->canvasInfo.header.biCompression = BI_BITFIELDS;
    app->canvasInfo.masks[0] = section.dsBitfields[0] ? section.dsBitfields[0] : 0xF800;
    app->canvasInfo.masks[1] = section.dsBitfields[1] ? section.dsBitfields[1] : 0x07E0;
    app->canvasInfo.masks[2] = section.dsBitfields[2] ? section.dsBitfields[2] : 0x001F;
    (void)app->canvas->SetGlyphCacheEnabled(0);
    return kQelOk;
}

// Start-up's steps from the window on; false stops the program.
bool SheetStartBuild(SheetAppState* app, int showCommand) {
    // The platform library and its factory.
    app->loader = new (std::nothrow) QelPlatformLibDLL;
    if (!app->loader || !app->loader->Load()) return false;
    if (app->loader->GetClassFactory(&app->factory) != kQelOk || !app->factory) return false;
    if (app->factory->SetMainWindow(app->window) != kQelOk) return false;
    // The sheet places characters by its font classes at the screen's vertical resolution and asks the
    // canvas for the point size that gives those pixels: the fonts must be made at that resolution too,
    // not at the diagonal one the library measures by default (which drew every letter 1.4 times too big).
    {
        int vertical = 96, horizontal = 96, diagonal = 0;
        if (AppShellGetScreenDpi(app->window, &vertical, &horizontal, &diagonal) == kQelOk && vertical > 0)
            app->factory->SetResolution(vertical);
    }

    // The engine's strings.
    if (SheetAppInitEngineLocale(&app->locale) != kQelOk) {
        app->localeLoaded = true;
        return false;
    }
    app->localeLoaded = true;

    // The data folder with the swap and journal files, held open for the whole run.
    (void)AppShellCreateAppDataFolder(u"Tallion", &app->dataFolder);
    if (!app->dataFolder) return false;
    app->dataFolderLength = WStrLen(app->dataFolder);
    WcsCpy(app->dataFolder + app->dataFolderLength, u"\\Tallion_swap");
    app->swapFile = SheetStartOpenPrivate(app->dataFolder);
    if (app->swapFile == INVALID_HANDLE_VALUE) return false;
    WcsCpy(app->dataFolder + app->dataFolderLength, u"\\Tallion_journal");
    app->journalFile = SheetStartOpenPrivate(app->dataFolder);
    if (app->journalFile == INVALID_HANDLE_VALUE) return false;

    // The controller.
    EditHost host{};
    host.journalFile = SheetAppFileAccess(&app->journalFile, true);
    host.allocator = MemPoolMakeAllocator(app->pool, SheetAppFreeMemory);
    host.openDocument = SheetAppOpenDocumentFile;
    host.openDocumentUser = app;
    host.programData = app;
    if (SheetControllerCreate(&app->controller, &app->locale, &host, app) != kQelOk || !app->controller) return false;
    SheetAppSetSharedStringSource(app->controller);

    // The cell menu and the heading handler, over menu 1064.
    app->cellMenu = new (std::nothrow) CWM5CellContextMenu;
    app->heading = new (std::nothrow) CWM5Heading;
    if (!app->cellMenu || !app->heading || app->cellMenu->Init(app->language) != kQelOk) return false;
    app->cellMenu->window = app->heading->window = app->window;
    app->cellMenu->controller = app->heading->controller = app->controller;
    app->heading->menu = app->cellMenu->menu;

    // The zoom list.
    SheetAppLoadZoomList(app);

    HDC screen = GetDC(nullptr);
    app->table = new (std::nothrow) CWM5Table(&app->locale);
    if (app->table) {
        app->table->formulaBar = app->formulaBar;
        app->table->controller = app->controller;
        app->table->window = app->window;
        app->table->bandHeight = app->bandHeight;
    }
    GetWorkArea(app->window, &app->client);
    if (app->table) app->table->SetClassFactory(app->factory);
    app->paint.table = app->table;
    int dpiV = 96, dpiH = 96, diagonal = 0;
    (void)AppShellGetScreenDpi(app->window, &dpiV, &dpiH, &diagonal);
    app->paint.dpiX = dpiH;
    app->paint.dpiY = dpiV;
    app->paint.measuredDpi = SheetAppMeasuredResolution(GetDeviceCaps(screen, VERTRES), GetDeviceCaps(screen, VERTSIZE),
                                                        dpiV);
    // The zoom: the stored percentage, clamped, selecting its entry of the list when it has one.
    DWORD stored = app->zoomCount ? app->zoomList[app->zoomIndex] : 100;
    {
        const AppShellRegKey key(HKEY_CURRENT_USER, kAppShellTallionKey, AppShellKeyAccess::Open);
        DWORD value = 0;
        if (key.Handle() && key.ReadDword(u"ZoomPercentage", &value) == 0)
            stored = value;
    }
    app->zoomPercent = SheetAppApplyZoomPercentage(app, stored);
    app->paint.drawingZoom = SheetAppDrawingScale(app->zoomPercent);
    if (app->table) app->table->SetChartSizeDivisor(110);

    // The toolbar, laid out before the scroll bars and the table that make room for it.
    if (SheetAppCreateToolbar(app) != kQelOk || SheetAppLayoutToolbar(app) != kQelOk) {
        ReleaseDC(nullptr, screen);
        return false;
    }

    // Scroll bars.
    app->verticalBar = new (std::nothrow) CWM5ScrollBar;
    app->horizontalBar = new (std::nothrow) CWM5ScrollBar;
    if (!app->verticalBar || !app->horizontalBar) {
        ReleaseDC(nullptr, screen);
        return false;
    }
    // The second band value insets the bars' length, the toolbar's height lifts them.
    if (app->verticalBar->Create(app->window, app->instance, true, app->toolbarBandSecond, app->toolbarBand,
                                 app->bandHeight, app->barThickness) != kQelOk ||
        app->horizontalBar->Create(app->window, app->instance, false, app->toolbarBandSecond, app->toolbarBand,
                                   app->bandHeight, app->barThickness) != kQelOk) {
        ReleaseDC(nullptr, screen);
        return false;
    }
    app->verticalBar->Show();
    app->horizontalBar->Show();
    if (app->table) app->table->SetScrollBars(app->horizontalBar, app->verticalBar);

    // The controller's partners.
    SheetControllerSetTableView(app->controller, app->table);
    SheetControllerSetCellInput(app->controller, app->formulaBar);
    SheetControllerSetNameBox(app->controller, app->nameBox);
    SheetControllerSetErrorDisplay(app->controller, app->errorDisplay);
    SheetControllerSetPasswordDisplay(app->controller, app->passwordDisplay);
    SheetAppRegisterChartDisplays(app);
    SheetControllerSetCellContextMenu(app->controller, app->cellMenu);
    SheetControllerSetHeadingHandler(app->controller, app->heading);
    SheetControllerSetModeCallback(app->controller, app, SheetAppOnInputModeChanged);

    if (app->table) {
        app->table->SetResolution(app->paint.dpiX, app->paint.dpiY);
        app->table->SetZoom(app->zoomPercent);
    }
    SheetAppPlaceTable(app);

    // The canvases and the glyph cache.
    void* manager = nullptr;
    if (app->factory->CreateInstance(kQelClassFontManager, &manager) != kQelOk || !manager) {
        ReleaseDC(nullptr, screen);
        return false;
    }
    app->fonts = static_cast<IQelFontManager*>(manager);
    app->paint.fontManager = app->fonts;
    if (SheetStartMakeCanvas(app, app->client.right, app->client.bottom) != kQelOk) {
        ReleaseDC(nullptr, screen);
        return false;
    }
    const CanvasRect measureBounds{0, 0, kSheetAppMeasureWidth, kSheetAppMeasureHeight};
    if (app->factory->CreateCanvasWithFonts(&app->measureCanvas, kQelCanvasOffscreen, &measureBounds) != kQelOk ||
        !app->measureCanvas || !SheetAppMeasureCanvasAttach(&app->measure, app->measureCanvas, app->fonts, dpiV)) {
        ReleaseDC(nullptr, screen);
        return false;
    }
    (void)app->measureCanvas->SetGlyphCacheEnabled(0);
    if (SheetGlyphCacheCreate(&app->glyphs, SheetAppCreateMeasureFont, &app->measure, nullptr) != kQelOk) {
        ReleaseDC(nullptr, screen);
        return false;
    }
    app->paint.glyphCache = app->glyphs;
    ReleaseDC(nullptr, screen);

    if (app->table) app->table->SetHeadingsHidden(app->hideLabels ? 1 : 0);
    ShowWindow(app->window, showCommand);
    UpdateWindow(app->window);
    return true;
}

} // namespace

SheetAppState* SheetApp() { return gSheetApp; }

QelError SheetAppRecreateCanvas(SheetAppState* app, bool relayout) {
    if (!app->factory || !app->canvas)
        return kQelOk;
    if (app->paint.surface.width == app->client.right && app->paint.surface.height == app->client.bottom)
        return kQelOk;
    const QelError e = SheetStartMakeCanvas(app, app->client.right, app->client.bottom);
    if (e != kQelOk)
        return e;
    SheetAppPlaceTable(app);
    if (relayout && app->table && app->controller && SheetControllerGetDocument(app->controller))
        (void)app->table->RefreshLayout();
    return kQelOk;
}

int32_t SheetAppMeasuredResolution(int32_t rows, int32_t millimetres, int32_t logical) {
    if (millimetres <= 0 || rows <= 0) return logical;
    return rows * 254 / millimetres / 10;
}

void SheetAppLoadZoomList(SheetAppState* app) {
    WCHAR text[256] = {};
    DWORD index = 2;
    bool read = false;
    {
        // The key must exist for the shell's reader.
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(key);
    }
    if (AppShellGetZoomSettings(kAppShellTallionKey, text, 256, &index, false) == 0 && text[0]) read = true;
    WORD* values = nullptr;
    WORD count = 0;
    if (read) (void)AppShellParseZoomList(text, &values, &count);
    // Percentages outside 10-400 (the shell's fit entries 0 and 1 among them) are left out.
    WORD kept = 0;
    for (WORD i = 0; i < count; ++i)
        if (values[i] >= 10 && values[i] <= 400) values[kept++] = values[i];
    if (!read || kept == 0) {
        if (!read) (void)AppShellSetZoomSettings(kAppShellTallionKey, kSheetAppDefaultZoomList, 2, false);
        free(values);
        values = nullptr;
        count = 0;
        (void)AppShellParseZoomList(kSheetAppDefaultZoomList, &values, &count);
        kept = count;
        if (!read) index = 2;
        else index = DWORD(-1);
    }
    free(app->zoomList);
    app->zoomList = values;
    app->zoomCount = kept;
    if (index >= kept) {
        // An index off the list: the entry 100, else the first.
        index = 0;
        for (WORD i = 0; i < kept; ++i)
            if (values[i] == 100) {
                index = i;
                break;
            }
    }
    app->zoomIndex = index;
}

int32_t SheetAppApplyZoomPercentage(SheetAppState* app, DWORD stored) {
    int32_t percent = stored < 10 ? 10 : stored > 400 ? 400 : int32_t(stored);
    for (WORD i = 0; i < app->zoomCount; ++i)
        if (app->zoomList[i] == percent) {
            app->zoomIndex = i;
            break;
        }
    return percent;
}

int TallionWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // 1. The test tool's runs end at once.
    if (SheetStartIsGremlins(commandLine)) return 0;
    SheetAppState* app = new (std::nothrow) SheetAppState;
    if (!app) return 1;
    app->instance = instance;

    // 2. The pool, within the document heap's budget (megabytes; 0 lifts it).
    {
        const AppShellRegKey key(HKEY_CURRENT_USER, kAppShellTallionKey, AppShellKeyAccess::Open);
        DWORD megabytes = 0;
        if (key.Handle() && key.ReadDword(u"DocumentHeapMB", &megabytes) == 0)
            SheetAppSetHeapBudget(size_t(megabytes) << 20);
        else
            SheetAppUseDefaultHeapBudget();
    }
    const EngineAllocator host = SheetAppPoolHostAllocator();
    if (MemPoolCreate(&host, &app->pool) != kQelOk || !app->pool) {
        delete app;
        return 1;
    }
    SheetAppSetEnginePool(app->pool);
    gSheetApp = app;
    WinceShellStartup();

    // 3-4. A running copy takes the command line and comes forward.
    WCHAR exePath[260] = {};
    GetModuleFileNameW(nullptr, exePath, 260);
    AppShellRunningInstance running{exePath, nullptr};
    EnumWindows(AppShellFindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
    if (running.window) {
        SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(running.window) | 1));
        // A named workbook that is not there is said so in words; the running copy keeps its own.
        WCHAR named[260] = {};
        AppShellCommandLinePath(commandLine, named);
        if (commandLine && commandLine[0] && !AppShellReportMissingPath(named)) {
            AppShellSetFileToOpen(kAppShellTallionKey, commandLine);
            SendMessageW(running.window, kSheetAppOpenMessage, 0, 0);
        }
        SheetStartShutdown(app);
        gSheetApp = nullptr;
        delete app;
        return 0;
    }
    // 5. Another installed copy.
    if (AppShellStartInstalledCopy(kAppShellTallionKey, exePath)) {
        SheetStartShutdown(app);
        gSheetApp = nullptr;
        delete app;
        return 0;
    }

    // 6-7. The language file, the window class and the main window (its WM_CREATE builds the
    // controls).
    (void)WinceSetResourceProgram(kSheetAppClassName); // Tallion's table of the suite's language file
    app->language = AppShellLoadMuiLibrary();
    AppShellLoadOssvcs();
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SheetAppWindowProc;
    wc.hInstance = instance;
    gSheetAppIcon = LoadIconW(instance, MAKEINTRESOURCEW(129));
    wc.hIcon = gSheetAppIcon;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kSheetAppClassName;
    bool ok = RegisterClassW(&wc) != 0;
    if (ok) {
        app->window = CreateWindowExW(0, kSheetAppClassName, kSheetAppCaption, WS_VISIBLE, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
        ok = app->window != nullptr;
    }
    if (ok) ok = SheetStartBuild(app, showCommand);
    if (!ok) {
        SheetStartShutdown(app);
        gSheetApp = nullptr;
        delete app;
        UnregisterClassW(kSheetAppClassName, instance);
        if (gSheetAppIcon) DestroyIcon(gSheetAppIcon);
        gSheetAppIcon = nullptr;
        return 0;
    }

    // 26. An interrupted run's workbook.
    WCHAR lastPath[256] = {};
    if (SheetAppGetStringValue(u"OpenFilePath", lastPath, 256) != 0) lastPath[0] = 0;
    bool opened = false;
    if (lastPath[0]) {
        if (GetFileAttributesW(lastPath) == INVALID_FILE_ATTRIBUTES) {
            WCHAR format[512] = {}, title[128] = {};
            if (LoadStringW(app->language, kSheetAppStrMissingFile, format, 512) <= 0 ||
                LoadStringW(app->language, kSheetAppStrMissingFileTitle, title, 128) <= 0) {
                SheetStartShutdown(app);
                gSheetApp = nullptr;
                delete app;
                UnregisterClassW(kSheetAppClassName, instance);
                if (gSheetAppIcon) DestroyIcon(gSheetAppIcon);
                gSheetAppIcon = nullptr;
                return 0;
            }
            WCHAR text[512 + 261] = {};
            wsprintfW(text, format, lastPath);
            if (MessageBoxW(app->window, text, title, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
                // Ends at once: the loop is skipped and no setting is written.
                SheetStartShutdown(app);
                gSheetApp = nullptr;
                delete app;
                UnregisterClassW(kSheetAppClassName, instance);
                if (gSheetAppIcon) DestroyIcon(gSheetAppIcon);
                gSheetAppIcon = nullptr;
                return 0;
            }
            (void)SheetAppSetStringValue(u"OpenFilePath", u"");
        } else {
            AppShellSetFileToOpen(kAppShellTallionKey, lastPath);
            const QelError e = SheetAppOpenPendingFile(app);
            if (e != kQelOk) SheetAppReportOpenFailure(app, e);
            opened = true;
        }
    }

    // 27. The crash guard: after an open that ended the program, a new workbook instead.
    // A start that cannot begin its workbook (the storage full: no room for the new workbook, or for
    // the name of the one to open) says why instead of showing an empty window.
    DWORD crashed = 0;
    (void)SheetAppGetCrashFlag(&crashed);
    QelError started = kQelOk;
    if (crashed) {
        started = SheetAppNewWorkbook(app);
    } else if (commandLine && commandLine[0]) {
        const DWORD stored = AppShellSetFileToOpen(kAppShellTallionKey, commandLine);
        if (stored == ERROR_SUCCESS)
            PostMessageW(app->window, kSheetAppOpenMessage, 0, 0);
        else
            started = QelError(stored);
    } else if (!opened || !SheetControllerGetDocument(app->controller)) {
        if (!SheetControllerGetDocument(app->controller)) started = SheetAppNewWorkbook(app);
    }
    if (started != kQelOk) SheetAppReportOpenFailure(app, started);

    // 28. The message loop.
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // 29. The view settings.
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            const DWORD pageScroll = app->pageScroll ? 1 : 0;
            const DWORD zoom = app->zoomCount && app->zoomIndex < app->zoomCount ? app->zoomList[app->zoomIndex]
                                                                                 : DWORD(app->zoomPercent);
            const DWORD hide = app->hideLabels ? 1 : 0;
            RegSetValueExW(key, u"PageScroll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pageScroll), 4);
            RegSetValueExW(key, u"ZoomPercentage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zoom), 4);
            RegSetValueExW(key, u"HideLabels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hide), 4);
            RegCloseKey(key);
        }
    }
    SheetStartShutdown(app);
    gSheetApp = nullptr;
    delete app;
    UnregisterClassW(kSheetAppClassName, instance);
    if (gSheetAppIcon) DestroyIcon(gSheetAppIcon);
    gSheetAppIcon = nullptr;
    return int(msg.wParam);
}
