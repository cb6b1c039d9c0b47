// Tallion's commands: the menu bar of each input mode, the states of the menu when it opens with
// its sheets, charts and zoom submenus, the dispatch of every menu and toolbar command to the
// controller, its dialog or the workbook-file code, the note viewer and the host clipboard.
#include <cstring>
#include <memory>
#include <new>

#include "appshell/AboutBox.h"
#include "appshell/AppShellClipboardText.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellOptionsDialog.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSend.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/DFilePropertiesDialog.h"
#include "appshell/toolbar/DListButton.h"
#include "foundation/io/VFile.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/CWM5Dialogs.h"
#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppChartDisplays.h"
#include "sheet/app/SheetAppChartWizard.h"
#include "sheet/app/SheetAppFormatDialog.h"
#include "sheet/app/SheetAppProgram.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/SheetController.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/Clipboard.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Memory.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/Windows.h"

namespace {

void CommandsEnable(HMENU menu, UINT id, bool enabled) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void CommandsInvalidate(SheetAppState* app) {
    InvalidateRect(app->window, nullptr, FALSE);
    UpdateWindow(app->window);
}

bool CommandsHasDocument(SheetAppState* app) {
    return app->controller && SheetControllerGetDocument(app->controller);
}

Sheet* CommandsActiveSheet(SheetAppState* app) {
    return CommandsHasDocument(app) ? SheetControllerActiveSheet(app->controller) : nullptr;
}

// The submenu of menu (searched through its submenus) whose items include id, or whose first item
// id lies in [first, last].
HMENU CommandsFindSubmenu(HMENU menu, UINT first, UINT last) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (!sub)
            continue;
        const int n = GetMenuItemCount(sub);
        for (int k = 0; k < n; ++k) {
            const UINT id = GetMenuItemID(sub, k);
            if (id >= first && id <= last)
                return sub;
        }
        if (HMENU deeper = CommandsFindSubmenu(sub, first, last))
            return deeper;
    }
    return nullptr;
}

void CommandsEmptyMenu(HMENU menu) {
    while (GetMenuItemCount(menu) > 0)
        DeleteMenu(menu, 0, MF_BYPOSITION);
}

// The charts submenu: the active sheet's embedded charts, or one grayed "(none)".
void CommandsFillCharts(SheetAppState* app, HMENU charts) {
    CommandsEmptyMenu(charts);
    SheetStringList names{};
    UINT added = 0;
    if (SheetControllerGetChartNames(app->controller, &names) == kQelOk) {
        for (uint32_t i = 0; i < names.count; ++i) {
            WCHAR text[80] = {};
            SheetListMenuText(names.items[i] ? names.items[i] : u"", text, 80);
            if (AppendMenuW(charts, MF_STRING, kSheetAppCmdFirstChart + i, text))
                ++added;
        }
    }
    SheetStringListFree(&names);
    if (added)
        return;
    WCHAR none[64] = {};
    if (LoadStringW(app->language, kSheetAppStrNone, none, 64) <= 0)
        WcsCpy(none, u"(none)");
    AppendMenuW(charts, MF_STRING | MF_GRAYED, kSheetAppCmdFirstChart, none);
}

void CommandsFillZoom(SheetAppState* app, HMENU zoom) {
    (void)AppShellFillZoomList(app->language, zoom, app->zoomList, app->zoomCount, kSheetAppCmdFirstZoom,
                               app->zoomIndex);
}

// Sheets submenu: the visible worksheets and chart sheets, the active one checked.
void CommandsFillSheets(SheetAppState* app, HMENU sheets) {
    CommandsEmptyMenu(sheets);
    AppendMenuW(sheets, MF_SEPARATOR, 0, nullptr);
    (void)SheetListMenuFill(sheets, app->controller);
    // The separator only parts the list from what follows it in the tap-and-hold list.
    const int n = GetMenuItemCount(sheets);
    if (n > 0)
        DeleteMenu(sheets, UINT(n - 1), MF_BYPOSITION);
}

bool CommandsSelectionNote(SheetAppState* app) {
    Sheet* sheet = CommandsActiveSheet(app);
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    if (!sheet || SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr) != kQelOk)
        return false;
    uint8_t flag = 0;
    return SheetHasCellNote(sheet, fc, fr, &flag) == kQelOk && flag;
}

// A dialog object of the program: made, run through the controller command, destroyed. A failed
// allocation skips the command.
template <typename Dialog, typename... Args>
QelError CommandsRunDialog(SheetAppState* app, uint32_t command, Args&&... args) {
    Dialog* dialog = new (std::nothrow) Dialog;
    if (!dialog)
        return kQelOk;
    QelError e = dialog->Init(app->window, app->language, std::forward<Args>(args)...);
    if (e == kQelOk)
        e = SheetControllerExecuteCommand(app->controller, command, dialog, false);
    delete dialog;
    return e;
}

void CommandsLeaveFullScreen(SheetAppState* app) {
    if (app->fullScreen)
        SheetAppSetFullScreen(app, false);
}

QelError CommandsSend(SheetAppState* app, UINT id) {
    bool cancelled = false;
    QelError e = SheetAppSaveBeforeSending(app, &cancelled);
    if (e != kQelOk || cancelled)
        return e;
    switch (id) {
    case kSheetAppCmdSendBluetooth:
        return SheetAppSendByBluetooth(app);
    case kSheetAppCmdSendMail:
        return SheetAppSendByMail(app);
    case kSheetAppCmdSendMms:
        return SheetAppSendByMms(app);
    default:
        break;
    }
    // Packed first: the workbook is saved in place when it may be.
    return SheetAppSendZipped(app, id);
}

QelError CommandsActivateSheet(SheetAppState* app, uint32_t index) {
    Document* document = SheetControllerGetDocument(app->controller);
    Sheet* sheet = document ? DocumentGetSheet(document, index) : nullptr;
    if (!sheet)
        return kQelOk;
    if (SheetGetType(sheet) == 2) {
        uint8_t unsupported = 0;
        if (SheetChartIsUnsupported(sheet, -1, &unsupported) == kQelOk && unsupported) {
            int button = 0;
            return AppShellMessageBox(app->language, app->window, kSheetAppStrChartTitle,
                                      kSheetAppStrChartText, MB_ICONSTOP, &button);
        }
        CommandsLeaveFullScreen(app);
    }
    SheetControllerActivateSheet(app->controller, SheetGetName(sheet));
    SheetAppRefreshToolbar(app);
    SheetAppInvalidateTable(app, true);
    return kQelOk;
}

QelError CommandsShowChart(SheetAppState* app, uint32_t index) {
    Sheet* sheet = CommandsActiveSheet(app);
    if (!sheet)
        return kQelOk;
    uint8_t unsupported = 0;
    QelError e = SheetChartIsUnsupported(sheet, int32_t(index), &unsupported);
    if (e == kQelOk && !unsupported) {
        ChartModel* model = nullptr;
        uint32_t fromFile = 0;
        e = SheetLoadChart(sheet, &model, &fromFile, int32_t(index));
        // Only whether the chart loads matters here; a model read from the file is the caller's.
        if (fromFile && model) {
            ChartFree(model);
            EngineFree(model);
        }
    }
    if (unsupported || e == sheetErrCircularReadOnly) {
        int button = 0;
        return AppShellMessageBox(app->language, app->window, kSheetAppStrChartTitle, kSheetAppStrChartText,
                                  MB_ICONSTOP, &button);
    }
    if (e != kQelOk)
        return e;
    SheetControllerSelectChart(app->controller, int32_t(index));
    SheetAppRefreshToolbar(app);
    SheetAppInvalidateTable(app, true);
    return kQelOk;
}

// Exit: the edit's input mode kept in portrait, then the workbook closed with the question.
void CommandsExit(SheetAppState* app) {
    if (AppShellGetScreenOrientation() == 2) { // portrait
        HWND edit = app->formulaBar && app->formulaBar->IsInCellEditing() ? app->formulaBar->formulaEdit
                                                                          : app->cellInput;
        if (edit) {
            const DWORD mode = DWORD(SendMessageW(edit, EM_GETINPUTMODE, 0, 0));
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key,
                                nullptr) == ERROR_SUCCESS) {
                RegSetValueExW(key, u"InputMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                               sizeof mode);
                RegCloseKey(key);
            }
        }
    }
    if (SheetAppCloseWorkbook(app, false))
        DestroyWindow(app->window);
}

QelError CommandsQuestion(SheetAppState* app, UINT caption, UINT text, bool* yes) {
    int button = 0;
    *yes = false;
    const QelError e =
        AppShellMessageBox(app->language, app->window, caption, text, MB_YESNO | MB_ICONQUESTION, &button);
    *yes = e == kQelOk && button == IDYES;
    return e;
}

void CommandsShowError(SheetAppState* app, QelError e) {
    if (app->errorDisplay) app->errorDisplay->Show(e);
}

QelError CommandsNavigation(SheetAppState* app, UINT id, bool* fallThrough) {
    SheetController* c = app->controller;
    *fallThrough = false;
    auto run = [&](uint32_t command) { return SheetControllerExecuteCommand(c, command, nullptr, false); };
    auto waitRun = [&](uint32_t command) {
        HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        const QelError e = run(command);
        SetCursor(cursor);
        return e;
    };
    QelError e = kQelOk;
    bool yes = false;
    switch (id) {
    case kSheetAppCmdExit:
        CommandsExit(app);
        return kQelOk;
    case kSheetAppCmdStickyShift:
        app->stickyShift = !app->stickyShift;
        break;
    case kSheetAppCmdFullScreen:
        SheetAppSetFullScreen(app, !app->fullScreen);
        break;
    case kSheetAppCmdOk: {
        e = SheetAppLeaveChartSheet(app);
        if (e == sheetErrOnlySheet) {
            if (SheetAppCloseWorkbook(app, false))
                DestroyWindow(app->window);
            return kQelOk;
        }
        SheetAppRefreshToolbar(app);
        SheetAppInvalidateTable(app, true);
        break;
    }
    case kSheetAppCmdSaveAs: {
        bool cancelled = false;
        e = SheetAppSaveToNewPath(app, &cancelled);
        break;
    }
    case kSheetAppCmdFindNext:
        e = run(kSheetCmdFindNext);
        break;
    case kSheetAppCmdDeleteSheet:
        if ((e = CommandsQuestion(app, kSheetAppStrQuestionTitle, kSheetAppStrDeleteSheet, &yes)) == kQelOk &&
            yes)
            e = SheetControllerExecuteCommand(c, kSheetCmdDeleteSheet, nullptr, true);
        break;
    case kSheetAppCmdDeleteRows:
    case kSheetAppCmdDeleteColumns:
    case kSheetAppCmdInsertRows:
    case kSheetAppCmdInsertColumns: {
        const bool deleting = id == kSheetAppCmdDeleteRows || id == kSheetAppCmdDeleteColumns;
        const bool columns = id == kSheetAppCmdDeleteColumns || id == kSheetAppCmdInsertColumns;
        const uint32_t command = deleting ? (columns ? kSheetCmdDeleteColumns : kSheetCmdDeleteRows)
                                          : (columns ? kSheetCmdInsertColumns : kSheetCmdInsertRows);
        e = CommandsRunDialog<CWM5InsertRowColumnDialog>(app, command, deleting, columns, c);
        SheetAppInvalidateTable(app, true);
        break;
    }
    case kSheetAppCmdFreeze:
    case kSheetAppCmdUnfreeze:
        e = run(kSheetCmdFreezePanes);
        break;
    case kSheetAppCmdCellContents:
        CommandsLeaveFullScreen(app);
        e = SheetAppRunCellContentsDialog(app);
        break;
    case kSheetAppCmdInsertFunction:
        CommandsLeaveFullScreen(app);
        e = SheetAppRunInsertFunctionDialog(app);
        break;
    case kSheetAppCmdInsertSheet:
        if ((e = CommandsQuestion(app, kSheetAppStrQuestionTitle, kSheetAppStrInsertSheet, &yes)) == kQelOk &&
            yes)
            e = CommandsRunDialog<CWM5InsertSheetDialog>(app, kSheetCmdInsertSheet);
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdSort: {
        CommandsLeaveFullScreen(app);
        HCURSOR cursor = GetCursor();
        e = CommandsRunDialog<CWM5SortDialog>(app, kSheetCmdSort, c);
        SetCursor(cursor);
        SheetAppInvalidateTable(app, true);
        break;
    }
    case kSheetAppCmdFormatNumber:
    case kSheetAppCmdFormatCells:
        CommandsLeaveFullScreen(app);
        e = CommandsRunDialog<CWM5PPCFormattingDialog>(app, kSheetCmdFormatCells,
                                                       uint32_t(id == kSheetAppCmdFormatNumber
                                                                    ? CWM5PPCFormattingDialog::kNumberPage
                                                                    : CWM5PPCFormattingDialog::kFontPage));
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdNewChart:
    case kSheetAppCmdEditChart:
        CommandsLeaveFullScreen(app);
        e = CommandsRunDialog<CWM5ChartWizard>(
            app, id == kSheetAppCmdNewChart ? kSheetCmdInsertChart : kSheetCmdEditChart, app->instance,
            app->errorDisplay);
        SheetAppRefreshToolbar(app);
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdLegend:
        e = SheetAppShowChartLegend(app);
        break;
    case kSheetAppCmdFormatSheet:
        e = CommandsRunDialog<CWM5FormatSheetDialog>(app, kSheetCmdSheetNameProtection, app->errorDisplay);
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdRowHeight:
        e = run(kSheetCmdAdjustRowHeight);
        break;
    case kSheetAppCmdColumnWidth:
        e = run(kSheetCmdAdjustColumnWidth);
        break;
    case kSheetAppCmdHideRow:
        e = run(kSheetCmdHideRow);
        break;
    case kSheetAppCmdUnhideRows:
        e = run(kSheetCmdUnhideRows);
        break;
    case kSheetAppCmdHideColumn:
        e = run(kSheetCmdHideColumn);
        break;
    case kSheetAppCmdUnhideColumns:
        e = run(kSheetCmdUnhideColumns);
        break;
    case kSheetAppCmdSelectAll:
        e = run(kSheetCmdSelectAll);
        break;
    case kSheetAppCmdGoTo:
        e = CommandsRunDialog<CWM5GoDialog>(app, kSheetCmdGoTo, app->errorDisplay);
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdNote:
        if (CommandsHasDocument(app))
            e = SheetAppShowNote(app);
        break;
    case kSheetAppCmdDeleteChart:
        if ((e = CommandsQuestion(app, kSheetAppStrChartQuestionTitle, kSheetAppStrDeleteChart, &yes)) ==
                kQelOk &&
            yes)
            e = SheetControllerExecuteCommand(c, kSheetCmdDeleteChartSheet, nullptr, true);
        SheetAppRefreshToolbar(app);
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdPageScroll:
        if (CommandsHasDocument(app))
            SheetAppSetPageScroll(app, !app->pageScroll);
        break;
    case kSheetAppCmdAbout:
        (void)AppShellShowAboutBox(app->language, app->window, u"Tallion\u00AE");
        break;
    case kSheetAppCmdOptions:
        (void)AppShellRunOptionsDialog(app->language, app->window);
        break;
    case kSheetAppCmdSendBluetooth:
    case kSheetAppCmdSendMail:
    case kSheetAppCmdSendMms:
    case kSheetAppCmdSendZipBluetooth:
    case kSheetAppCmdSendZipMail:
    case kSheetAppCmdSendZipMms:
        e = CommandsSend(app, id);
        break;
    case kSheetAppCmdHideLabels:
    case kSheetAppCmdShowLabels:
        app->hideLabels = id == kSheetAppCmdHideLabels;
        if (app->table) {
            app->table->SetHeadingsHidden(app->hideLabels ? 1 : 0);
            (void)app->table->RefreshLayout();
        }
        SheetAppInvalidateTable(app, true);
        break;
    case kSheetAppCmdPasteFormula:
        e = SheetControllerExecuteHeadingCommand(c, 0, nullptr, false);
        break;
    case kSheetAppCmdProperties:
        e = SheetAppShowProperties(app);
        break;
    case kSheetAppCmdNew:
        e = SheetAppNewWorkbook(app);
        break;
    case kSheetAppCmdOpen:
        app->openedByOpen = true;
        SheetAppOpenCommand(app);
        break;
    case kSheetAppCmdSave: {
        bool cancelled = false;
        e = SheetAppSaveCommand(app, &cancelled);
        break;
    }
    case kSheetAppCmdClear:
        e = waitRun(kSheetCmdClearContents);
        CommandsInvalidate(app);
        app->stickyShift = false;
        break;
    case kSheetAppCmdCopy:
        e = SheetAppCopyTextToClipboard(app, SheetControllerGetCellClipboardText(c));
        if (e == kQelOk)
            e = run(kSheetCmdCopy);
        app->stickyShift = false;
        break;
    case kSheetAppCmdCut:
        e = SheetAppCopyTextToClipboard(app, SheetControllerGetCellClipboardText(c));
        if (e == kQelOk)
            e = run(kSheetCmdCut);
        CommandsInvalidate(app);
        app->stickyShift = false;
        break;
    case kSheetAppCmdFind:
        CommandsLeaveFullScreen(app);
        e = CommandsRunDialog<CWM5FindDialog>(app, kSheetCmdFind);
        CommandsInvalidate(app);
        break;
    case kSheetAppCmdPaste: {
        HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        bool taken = false;
        e = SheetAppPasteClipboardText(app, &taken);
        if (e == kQelOk && !taken)
            e = run(kSheetCmdPaste);
        SetCursor(cursor);
        CommandsInvalidate(app);
        break;
    }
    case kSheetAppCmdUndo:
    case kSheetAppCmdRedo:
        e = waitRun(id == kSheetAppCmdUndo ? kSheetCmdUndo : kSheetCmdRedo);
        CommandsInvalidate(app);
        SheetAppUpdateToolbarStates(app);
        break;
    default:
        if (id >= kSheetAppCmdFirstSheet && id < kSheetAppCmdFirstSheet + 5000) {
            e = CommandsActivateSheet(app, id - kSheetAppCmdFirstSheet);
        } else if (id >= kSheetAppCmdFirstChart && id < kSheetAppCmdFirstChart + 5000) {
            e = CommandsShowChart(app, id - kSheetAppCmdFirstChart);
        } else if (id >= kSheetAppCmdFirstZoom && id < kSheetAppCmdFirstZoom + app->zoomCount) {
            SheetAppSetZoomIndex(app, id - kSheetAppCmdFirstZoom);
        } else {
            *fallThrough = true;
        }
        break;
    }
    return e;
}

} // namespace

QelError SheetAppCreateMenuBar(SheetAppState* app, UINT id) {
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = app->window;
    bar.nToolBarId = id;
    bar.hInstRes = app->language;
    if (!SHCreateMenuBar(&bar) || !bar.hwndMB)
        return generalErrUnknownError;
    if (app->menuBar)
        DestroyWindow(app->menuBar);
    app->menuBar = bar.hwndMB;
    app->menuBarId = id;
    // Back and Enter come to the window as hot keys, whatever holds the focus.
    for (UINT key : {UINT(VK_TBACK), UINT(VK_RETURN)})
        SendMessageW(app->menuBar, SHCMBM_OVERRIDEKEY, key,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    return kQelOk;
}

UINT SheetAppMenuBarOfMode(int64_t mode) {
    switch (mode) {
    case kInputModeNavigate:
        return kSheetAppMenuBarNavigate;
    case kInputModeText:
    case kInputModeFormula:
        return kSheetAppMenuBarEntry;
    case kInputModePick:
        return kSheetAppMenuBarEditing;
    case kInputModeRowHeight:
    case kInputModeColumnWidth:
        return kSheetAppMenuBarAdjust;
    default:
        return 0;
    }
}

QelError SheetAppOnInputModeChanged(SheetController*, void* user, uint32_t mode) {
    auto* app = static_cast<SheetAppState*>(user);
    if (!app || app->chartMode)
        return kQelOk;
    app->stickyShift = false;
    if (app->fullScreen)
        return kQelOk;
    if (mode == kInputModeValueView)
        return generalErrUnknownError;
    const UINT id = SheetAppMenuBarOfMode(mode);
    if (id != app->menuBarId || !app->menuBar) {
        const QelError e = SheetAppCreateMenuBar(app, id);
        if (e != kQelOk)
            return e;
    }
    SheetAppSetPageScroll(app, app->pageScroll);
    return kQelOk;
}

void SheetAppSetPageScroll(SheetAppState* app, bool on) {
    app->pageScroll = on;
    if (!app->menuBar)
        return;
    WCHAR label[64] = {};
    if (LoadStringW(app->language, on ? kSheetAppStrPageScrollOn : kSheetAppStrPageScrollOff, label, 64) <= 0)
        return;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    info.pszText = label;
    SendMessageW(app->menuBar, TB_SETBUTTONINFOW, kSheetAppCmdPageScroll, reinterpret_cast<LPARAM>(&info));
}

int SheetAppShowMessage(SheetAppState* app, UINT caption, UINT text, UINT style) {
    WCHAR title[64] = {}, body[256] = {};
    LoadStringW(app->language, caption, title, 64);
    LoadStringW(app->language, text, body, 256);
    return MessageBoxW(app->window, body, title, style);
}

QelError SheetAppInitMenu(SheetAppState* app, HMENU menu, UINT popup) {
    if (popup != kSheetAppMenuPopup || !menu)
        return kQelOk;
    DWORD bluetooth = 0;
    (void)AppShellSendByBluetooth(nullptr, nullptr, &bluetooth);
    auto removeBluetooth = [&] {
        DeleteMenu(menu, kSheetAppCmdSendBluetooth, MF_BYCOMMAND);
        DeleteMenu(menu, kSheetAppCmdSendZipBluetooth, MF_BYCOMMAND);
    };
    if (!CommandsHasDocument(app)) {
        for (UINT position = 1; position <= 9; ++position)
            EnableMenuItem(menu, position, MF_BYPOSITION | MF_GRAYED);
        for (UINT id : {kSheetAppCmdNew, kSheetAppCmdSave, kSheetAppCmdSaveAs, kSheetAppCmdSendMail,
                        kSheetAppCmdSendZipMail})
            CommandsEnable(menu, id, false);
        if (bluetooth) {
            CommandsEnable(menu, kSheetAppCmdSendBluetooth, false);
            CommandsEnable(menu, kSheetAppCmdSendZipBluetooth, false);
        } else {
            removeBluetooth();
        }
        return kQelOk;
    }
    SheetController* c = app->controller;
    Document* document = SheetControllerGetDocument(c);
    const bool shared = SheetAppDocumentHasSharedFormulas(document);
    HMENU sheets = CommandsFindSubmenu(menu, kSheetAppCmdFirstSheet, kSheetAppCmdFirstSheet + 4999);
    HMENU zoom = CommandsFindSubmenu(menu, kSheetAppCmdFirstZoom, kSheetAppCmdFirstZoom + 999);
    if (SheetControllerIsChartActive(c) || SheetControllerIsChartSelected(c)) {
        CommandsEnable(menu, kSheetAppCmdEditChart, !shared);
        CommandsEnable(menu, kSheetAppCmdDeleteChart, !shared && !SheetControllerIsChartSelected(c));
        CommandsEnable(menu, kSheetAppCmdLegend, true);
        if (sheets)
            CommandsFillSheets(app, sheets);
        if (zoom)
            CommandsFillZoom(app, zoom);
        return kQelOk;
    }
    // Chart ids past 55999 would meet the file commands (57600 on): the submenu never holds them.
    HMENU charts = CommandsFindSubmenu(menu, kSheetAppCmdFirstChart, kSheetAppCmdFirstChart + 999);
    for (UINT position = 1; position <= 9; ++position)
        EnableMenuItem(menu, position, MF_BYPOSITION | MF_ENABLED);
    CommandsEnable(menu, kSheetAppCmdStickyShift, true);
    CheckMenuItem(menu, kSheetAppCmdStickyShift,
                  MF_BYCOMMAND | (app->stickyShift ? MF_CHECKED : MF_UNCHECKED));
    for (UINT id : {kSheetAppCmdNew, kSheetAppCmdSave, kSheetAppCmdSaveAs, kSheetAppCmdSendMail,
                    kSheetAppCmdSendZipMail})
        CommandsEnable(menu, id, true);
    if (!bluetooth)
        removeBluetooth();
    if (!AppShellIsMmsSendEnabled()) {
        DeleteMenu(menu, kSheetAppCmdSendZipMms, MF_BYCOMMAND);
        DeleteMenu(menu, kSheetAppCmdSendMms, MF_BYCOMMAND);
    }
    // An undo that would only be refused (a chart, sheet or cells inserted last) is not offered.
    CommandsEnable(menu, kSheetAppCmdUndo,
                   !SheetControllerHasNothingToUndo(c) &&
                       !EditSessionUndoIsRefused(SheetControllerGetEditSession(c)));
    CommandsEnable(menu, kSheetAppCmdRedo, !SheetControllerHasNothingToRedo(c));
    CommandsEnable(menu, kSheetAppCmdCut, true);
    CommandsEnable(menu, kSheetAppCmdCopy, true);
    const bool clipboard = !AppShellIsClipboardEmpty();
    CommandsEnable(menu, kSheetAppCmdPaste, clipboard);
    CommandsEnable(menu, kSheetAppCmdPasteFormula, clipboard);
    CommandsEnable(menu, kSheetAppCmdClear, true);
    CommandsEnable(menu, kSheetAppCmdFind, true);
    CommandsEnable(menu, kSheetAppCmdFindNext, SheetControllerHasFindText(c));
    Sheet* sheet = SheetControllerActiveSheet(c);
    {
        WCHAR text[64] = {};
        const bool frozen = sheet && SheetHasFrozenPanes(sheet);
        if (LoadStringW(app->language, frozen ? kSheetAppStrUnfreeze : kSheetAppStrFreeze, text, 64) > 0)
            ModifyMenuW(menu, kSheetAppCmdFreeze, MF_BYCOMMAND | MF_STRING, kSheetAppCmdFreeze, text);
    }
    CommandsEnable(menu, kSheetAppCmdNote, CommandsSelectionNote(app));
    CommandsEnable(menu, kSheetAppCmdHideLabels, !app->hideLabels);
    CommandsEnable(menu, kSheetAppCmdShowLabels, app->hideLabels);
    CommandsEnable(menu, kSheetAppCmdInsertFunctionTyping, true);
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    if (sheet && SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr) == kQelOk) {
        const bool rowHidden = SheetIsRowHidden(sheet, fr) || (fr > 0 && SheetIsRowHidden(sheet, fr - 1));
        CommandsEnable(menu, kSheetAppCmdHideRow, !rowHidden);
        CommandsEnable(menu, kSheetAppCmdUnhideRows, rowHidden);
        const bool columnHidden =
            SheetIsColumnHidden(sheet, fc) || (fc > 0 && SheetIsColumnHidden(sheet, fc - 1));
        CommandsEnable(menu, kSheetAppCmdHideColumn, !columnHidden);
        CommandsEnable(menu, kSheetAppCmdUnhideColumns, columnHidden);
    }
    CommandsEnable(menu, kSheetAppCmdGoTo, true);
    if (sheets)
        CommandsFillSheets(app, sheets);
    if (charts)
        CommandsFillCharts(app, charts);
    if (zoom)
        CommandsFillZoom(app, zoom);
    const bool formula = SheetControllerGetInputMode(c) == kInputModeFormula;
    CommandsEnable(menu, kSheetAppCmdReferencePick, formula && !shared);
    if (formula && shared)
        CommandsEnable(menu, kSheetAppCmdInsertFunctionTyping, false);
    // Commands whose dialogs are not in the program yet stay grayed.
    CommandsEnable(menu, kSheetAppCmdFormatNumber, true);
    CommandsEnable(menu, kSheetAppCmdFormatCells, true);
    CommandsEnable(menu, kSheetAppCmdNewChart, !shared);
    for (UINT id : {kSheetAppCmdEditChart, kSheetAppCmdLegend})
        CommandsEnable(menu, id, false);
    return kQelOk;
}

QelError SheetAppLeaveChartSheet(SheetAppState* app) {
    Sheet* sheet = CommandsActiveSheet(app);
    if (!sheet)
        return kQelOk;
    if (SheetGetType(sheet) != 2) {
        SheetControllerSelectChart(app->controller, -1);
        return kQelOk;
    }
    Document* document = SheetControllerGetDocument(app->controller);
    const uint32_t count = DocumentGetSheetCount(document);
    if (count <= 1)
        return sheetErrOnlySheet;
    for (uint32_t i = 0; i < count; ++i) {
        Sheet* other = DocumentGetSheet(document, i);
        if (other && SheetGetType(other) == 0 && SheetGetVisibility(other) == 0) {
            SheetControllerActivateSheet(app->controller, SheetGetName(other));
            return kQelOk;
        }
    }
    return generalErrUnknownError;
}

QelError SheetAppHandlePendingEntry(SheetAppState* app, bool* taken) {
    *taken = false;
    if (!app->controller || !app->formulaBar || !app->formulaBar->IsInCellEditing() ||
        SheetControllerGetInputMode(app->controller) != kInputModeText)
        return kQelOk;
    if (SheetControllerCommitEdit(app->controller)) {
        app->formulaBar->SetInCellEditing(false);
        SheetAppUpdateToolbarStates(app);
        return kQelOk;
    }
    if (!SheetControllerIsActiveCellLocked(app->controller)) {
        SheetControllerUpdateFormulaMode(app->controller);
        app->formulaBar->SetInCellEditing(true);
        SheetAppUpdateToolbarStates(app);
        (void)SheetAppOnInputModeChanged(app->controller, app, kInputModeText);
    }
    *taken = true;
    return kQelOk;
}

QelError SheetAppOnCommand(SheetAppState* app, UINT id) {
    if (!app->controller)
        return kQelOk;
    SheetController* c = app->controller;
    const uint32_t mode = SheetControllerGetInputMode(c);
    QelError e = kQelOk;
    switch (mode) {
    case kInputModeNavigate: {
        bool fallThrough = false;
        e = CommandsNavigation(app, id, &fallThrough);
        // Commands that fall through the table end with the toolbar's states brought up to date.
        SheetAppUpdateToolbarStates(app);
        // The controller shows its own errors; the program's are shown here.
        CommandsShowError(app, e);
        return e;
    }
    case kInputModeRowHeight:
    case kInputModeColumnWidth:
        if (id == kSheetAppCmdOk)
            return SheetControllerExecuteCommand(c, kSheetCmdFinishAdjustment, nullptr, false);
        if (id == kSheetAppCmdCancel)
            return SheetControllerExecuteCommand(c, kSheetCmdCancelAdjustment, nullptr, false);
        // Any other command finishes the adjustment first and then runs as usual.
        e = SheetControllerExecuteCommand(c, kSheetCmdFinishAdjustment, nullptr, false);
        CommandsInvalidate(app);
        if (SheetControllerGetInputMode(c) == kInputModeNavigate)
            return SheetAppOnCommand(app, id);
        return e;
    case kInputModeText:
    case kInputModeFormula:
    case kInputModePick:
        switch (id) {
        case kSheetAppCmdStickyShift:
            app->stickyShift = !app->stickyShift;
            break;
        case kSheetAppCmdOk:
            if (SheetControllerCommitEdit(c)) {
                if (app->formulaBar)
                    app->formulaBar->SetInCellEditing(false);
                CommandsInvalidate(app);
            }
            break;
        case kSheetAppCmdCancel:
            SheetControllerCancelEdit(c);
            if (app->formulaBar)
                app->formulaBar->SetInCellEditing(false);
            CommandsInvalidate(app);
            break;
        case kSheetAppCmdReferencePick:
            e = SheetControllerBeginReferencePick(c);
            break;
        case kSheetAppCmdInsertFunctionTyping:
            e = SheetAppRunInsertFunctionDialog(app);
            break;
        case kSheetAppCmdTypingCut:
        case kSheetAppCmdTypingCopy: {
            if (app->formulaBar && app->formulaBar->formulaEdit) {
                // The selected part of the entry, as the edit would put it on the clipboard.
                DWORD start = 0, end = 0;
                SendMessageW(app->formulaBar->formulaEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                             reinterpret_cast<LPARAM>(&end));
                const WCHAR* text = app->formulaBar->GetText();
                const uint32_t n = text ? WStrLen(text) : 0;
                if (end > n)
                    end = n;
                if (start < end) {
                    WCHAR* part = static_cast<WCHAR*>(EngineAlloc((end - start + 1) * sizeof(WCHAR)));
                    if (!part)
                        return generalErrMemoryError;
                    memcpy(part, text + start, (end - start) * sizeof(WCHAR));
                    part[end - start] = 0;
                    e = SheetAppCopyTextToClipboard(app, part);
                    EngineFree(part);
                }
            }
            if (e == kQelOk)
                e = SheetControllerExecuteCommand(
                    c, id == kSheetAppCmdTypingCut ? kSheetCmdCut : kSheetCmdCopy, nullptr, false);
            break;
        }
        case kSheetAppCmdTypingPaste: {
            bool taken = false;
            e = SheetAppPasteIntoEntry(app, &taken);
            CommandsShowError(app, e);
            break;
        }
        case kSheetAppCmdTypingUndo:
            if (app->formulaBar)
                app->formulaBar->SendToFormulaEdit(EM_UNDO, 0, 0);
            break;
        default:
            break;
        }
        return e;
    default:
        return kQelOk;
    }
}

// ---------------------------------------------------------------------------------------------
// The clipboard.

QelError SheetAppCopyTextToClipboard(SheetAppState* app, const WCHAR* text) {
    if (!text)
        text = u"";
    // Every line end, whether the cell holds CR, LF or CR LF, goes out as one CR LF: other programs
    // expect that, and a cell's own LF (as in Excel's line breaks) would otherwise arrive bare.
    uint32_t n = 0, ends = 0;
    for (const WCHAR* p = text; *p; ++p, ++n)
        if (*p == u'\r' || (*p == u'\n' && (p == text || p[-1] != u'\r')))
            ++ends;
    if (!OpenClipboard(app->window))
        return generalErrUnknownError;
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, (size_t(n) + ends + 1) * sizeof(WCHAR));
    if (!block) {
        CloseClipboard();
        return generalErrMemoryError;
    }
    auto* out = static_cast<WCHAR*>(LocalLock(block));
    uint32_t k = 0;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p == u'\n' && p != text && p[-1] == u'\r')
            continue; // already written with its CR
        if (*p == u'\r' || *p == u'\n') {
            out[k++] = u'\r';
            out[k++] = u'\n';
        } else {
            out[k++] = *p;
        }
    }
    out[k] = 0;
    LocalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block))
        LocalFree(block);
    CloseClipboard();
    // The formula bar keeps the text as a paste will read it back (line feeds dropped), to know its
    // own copy again, line breaks and all.
    if (app->formulaBar) {
        WCHAR* kept = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
        if (!kept)
            return generalErrMemoryError;
        uint32_t m = 0;
        // The clipboard block is the clipboard's now: build the kept text from the source again.
        for (const WCHAR* p = text; *p; ++p) {
            if (*p == u'\n' && p != text && p[-1] == u'\r')
                continue;
            kept[m++] = *p == u'\n' ? u'\r' : *p;
        }
        kept[m] = 0;
        app->formulaBar->SetSecondText(kept);
        EngineFree(kept);
    }
    return kQelOk;
}

// The clipboard's text without line feeds, a pool string (null when there is none). It is read as the
// word processor and the slideshow read it, within the clipboard's block.
QelError SheetAppTakeClipboardText(SheetAppState* app, WCHAR** out) {
    *out = nullptr;
    std::unique_ptr<WCHAR[]> text;
    size_t length = 0;
    bool present = false;
    QelError e = AppShellReadClipboardText(app->window, &text, &length, &present);
    if (e != kQelOk || !present)
        return e;
    auto* copy = static_cast<WCHAR*>(EngineAlloc((length + 1) * sizeof(WCHAR)));
    if (!copy)
        return generalErrMemoryError;
    std::memcpy(copy, text.get(), length * sizeof(WCHAR));
    copy[length] = 0;
    *out = copy;
    return kQelOk;
}

QelError SheetAppPasteClipboardText(SheetAppState* app, bool* taken) {
    *taken = false;
    WCHAR* text = nullptr;
    QelError e = SheetAppTakeClipboardText(app, &text);
    if (e != kQelOk || !text)
        return e;
    if (app->formulaBar) {
        const WCHAR* own = app->formulaBar->GetSecondText();
        const bool ours = own && WStrCompare(own, text) == 0;
        if (!ours) {
            if (WStrLen(text) > kSheetAppMaxEntryChars) {
                EngineFree(text);
                *taken = true;
                return generalErrBufferTooSmall;
            }
            if (SheetControllerCommitEdit(app->controller)) {
                app->formulaBar->SetText(text);
                *taken = true;
            }
        }
    }
    EngineFree(text);
    return e;
}

QelError SheetAppPasteIntoEntry(SheetAppState* app, bool* taken) {
    *taken = false;
    if (!app->formulaBar)
        return kQelOk;
    WCHAR* text = nullptr;
    QelError e = SheetAppTakeClipboardText(app, &text);
    if (e != kQelOk || !text)
        return e;
    const WCHAR* now = app->formulaBar->GetText();
    if (WStrLen(text) + (now ? WStrLen(now) : 0) > kSheetAppMaxEntryChars) {
        EngineFree(text);
        return generalErrBufferTooSmall;
    }
    app->formulaBar->SendToFormulaEdit(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
    EngineFree(text);
    *taken = true;
    return kQelOk;
}

// ---------------------------------------------------------------------------------------------
// The view: full screen, zoom and page scrolling.

void SheetAppSetFullScreen(SheetAppState* app, bool on) {
    app->fullScreen = on;
    HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (app->menuBar)
        ShowWindow(app->menuBar, on ? SW_HIDE : SW_SHOW);
    if (app->window) {
        // Full screen covers the task bar too; leaving gives the window the work area back.
        (void)SHFullScreen(app->window, on ? SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON
                                           : SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (!on)
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        MoveWindow(app->window, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    }
    ForgetWorkArea();
    GetWorkArea(app->window, &app->client);
    SheetAppApplyLayout(app);
    SetCursor(cursor);
}

void SheetAppApplyLayout(SheetAppState* app) {
    // The canvas follows the window's new size.
    (void)SheetAppRecreateCanvas(app, false);
    // The toolbar shrinks to its control button in full screen, which changes the band below the
    // table.
    SheetAppRefreshToolbar(app);
    SheetAppPlaceTable(app);
    SheetAppRecreateScrollBars(app);
    if (app->table)
        (void)app->table->RefreshLayout();
    SheetAppInvalidateTable(app, true);
    // Once more from the message loop: the bars' old places are uncovered after this paint.
    InvalidateRect(app->window, nullptr, FALSE);
}

void SheetAppInputPanelChanged(SheetAppState* app) {
    if (!app->window || GetForegroundWindow() != app->window)
        return;
    ForgetWorkArea();
    RECT area{};
    if (!GetWorkArea(app->window, &area) || EqualRect(&area, &app->client))
        return;
    app->client = area;
    SheetAppApplyLayout(app);
}

void SheetAppSetZoomIndex(SheetAppState* app, uint32_t index) {
    if (index >= app->zoomCount)
        return;
    app->zoomIndex = index;
    app->zoomPercent = app->zoomList[index];
    app->paint.drawingZoom = SheetAppDrawingScale(app->zoomPercent);
    if (app->table) {
        app->table->SetZoom(app->zoomPercent);
        (void)app->table->RefreshLayout();
    }
    if (app->zoomListButton && index < kSheetAppToolbarMostZooms)
        (void)app->zoomListButton->SelectItem(kSheetAppToolbarFirstZoom + int32_t(index), false);
    SheetAppInvalidateTable(app, true);
}

// ---------------------------------------------------------------------------------------------
// The note viewer.

namespace {

struct NoteViewer {
    SheetAppState* app;
    WCHAR* text; // the note with CR LF line ends
};

// The note's text with every lone line feed made a carriage return and line feed.
WCHAR* NoteWithLineEnds(const WCHAR* text) {
    const uint32_t n = text ? WStrLen(text) : 0;
    uint32_t capacity = n + 51, k = 0;
    WCHAR* out = static_cast<WCHAR*>(EngineAlloc(capacity * sizeof(WCHAR)));
    if (!out)
        return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (k + 3 >= capacity) {
            capacity *= 2;
            WCHAR* grown = static_cast<WCHAR*>(EngineAlloc(capacity * sizeof(WCHAR)));
            if (!grown) {
                EngineFree(out);
                return nullptr;
            }
            memcpy(grown, out, k * sizeof(WCHAR));
            EngineFree(out);
            out = grown;
        }
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            out[k++] = u'\r';
        out[k++] = text[i];
    }
    out[k] = 0;
    return out;
}

INT_PTR CALLBACK NoteViewerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWL_USER, lParam);
        auto* viewer = reinterpret_cast<NoteViewer*>(lParam);
        SheetAppState* app = viewer->app;
        SHINITDLGINFO info{};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.dwFlags = SHCMBF_EMPTYBAR;
        bar.hInstRes = app->language;
        if (!SHInitDialog(&info) || !SHCreateMenuBar(&bar)) {
            EndDialog(dialog, IDCANCEL);
            return FALSE;
        }
        RECT client{};
        GetClientRect(dialog, &client);
        WCHAR format[64] = {}, title[128] = {};
        if (LoadStringW(app->language, kSheetAppStrNoteTitle, format, 64) <= 0)
            WcsCpy(format, u"%s");
        wsprintfW(title, format, app->nameBox ? app->nameBox->Text() : u"");
        CreateWindowExW(0, u"STATIC", title, WS_CHILD | WS_VISIBLE, 2, 2, client.right - 2, 20, dialog,
                        nullptr, app->instance, nullptr);
        CreateWindowExW(0, u"EDIT", viewer->text ? viewer->text : u"",
                        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 2, 22,
                        client.right - 2, client.bottom - 24, dialog, nullptr, app->instance, nullptr);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

} // namespace

QelError SheetAppShowNote(SheetAppState* app) {
    Sheet* sheet = CommandsActiveSheet(app);
    uint32_t fc = 0, fr = 0, lc = 0, lr = 0;
    if (!sheet || SheetGetSelectedRange(sheet, &fc, &fr, &lc, &lr) != kQelOk)
        return kQelOk;
    uint8_t flag = 0;
    QelError e = SheetHasCellNote(sheet, fc, fr, &flag);
    if (e != kQelOk || !flag)
        return e;
    CellNote* note = nullptr;
    if ((e = SheetGetCellNote(sheet, fc, fr, &note)) != kQelOk)
        return e;
    NoteViewer viewer{app, NoteWithLineEnds(note ? note->text : nullptr)};
    if (note) {
        if (note->text)
            EngineFree(note->text);
        EngineFree(note);
    }
    if (!viewer.text)
        return generalErrMemoryError;
    app->dialogActive = true;
    DialogBoxParamW(app->language, MAKEINTRESOURCEW(kSheetAppNoteTemplate), app->window, NoteViewerProc,
                    reinterpret_cast<LPARAM>(&viewer));
    app->dialogActive = false;
    EngineFree(viewer.text);
    return kQelOk;
}

// ---------------------------------------------------------------------------------------------
// Workbook commands: open, properties and sending.

void SheetAppOpenCommand(SheetAppState* app) {
    // Description and pattern pairs, ended by an empty description (the literal's own zero).
    static const WCHAR kOpenFilter[] = u"Excel Files\0*.xls;*.xlsx;*.xlsm\0";
    WCHAR path[260] = {};
    app->openDialog = true;
    const bool chosen =
        AppShellOpenFileDialog(app->language, app->window, kAppShellTallionKey, kOpenFilter, path, 260);
    app->openDialog = false;
    if (!chosen || !path[0]) {
        app->openedByOpen = false;
        return;
    }
    if (CommandsHasDocument(app) && !SheetAppCloseWorkbook(app, false))
        return;
    (void)AppShellSetFileToOpen(kAppShellTallionKey, path);
    PostMessageW(app->window, kSheetAppOpenMessage, 0, 0);
}

QelError SheetAppShowProperties(SheetAppState* app) {
    if (!app->workbookPath[0])
        return kQelOk;
    VFile file;
    QelError e = file.SetPath(app->workbookPath);
    if (e != kQelOk)
        return e;
    WCHAR type[128] = {};
    SheetAppGetSaveTypeName(app, type, 128);
    DFilePropertiesDialog dialog;
    (void)dialog.Run(app->window, app->language, type, &file);
    SheetAppInvalidateTable(app, true);
    return kQelOk;
}

void SheetAppGetSaveTypeName(SheetAppState* app, WCHAR* buffer, uint32_t capacity) {
    WCHAR name[64] = {};
    if (LoadStringW(app->language, 484, name, 48) <= 0)
        name[0] = 0;
    Document* document = CommandsHasDocument(app) ? SheetControllerGetDocument(app->controller) : nullptr;
    const WCHAR* tail = document && DocumentAsXls(document) ? u" 97-2004, X, XP" : u" 2007";
    if (WStrLen(name) + WStrLen(tail) + 1 > capacity) {
        buffer[0] = 0;
        return;
    }
    WcsCpy(buffer, name);
    WcsCpy(buffer + WStrLen(buffer), tail);
}

QelError SheetAppSaveBeforeSending(SheetAppState* app, bool* cancelled) {
    *cancelled = false;
    if (!CommandsHasDocument(app))
        return sheetErrNoDocument;
    EditSession* session = SheetControllerGetEditSession(app->controller);
    const bool changed = session && EditSessionCanUndo(session);
    if (!SheetAppIsUntitledWorkbook(app) && !changed)
        return kQelOk;
    int button = 0;
    QelError e = AppShellMessageBox(app->language, app->window, 29, 608, kAppShellQuestionStyle, &button);
    if (e != kQelOk || button != IDOK) {
        *cancelled = true;
        return e;
    }
    return SheetAppSaveCommand(app, cancelled);
}

QelError SheetAppSendByBluetooth(SheetAppState* app) {
    DWORD available = 0;
    const DWORD status = AppShellSendByBluetooth(app->window, app->workbookPath, &available);
    return status ? QelError(status) : kQelOk;
}

QelError SheetAppSendByMail(SheetAppState* app) {
    return AppShellComposeMail(nullptr, app->workbookPath, 1) < 0 ? generalErrUnknownError : kQelOk;
}

QelError SheetAppSendByMms(SheetAppState* app) {
    return AppShellComposeMms(nullptr, app->workbookPath, 1) < 0 ? generalErrUnknownError : kQelOk;
}

QelError SheetAppSendZipped(SheetAppState* app, UINT id) {
    Document* document = SheetControllerGetDocument(app->controller);
    if (!document)
        return sheetErrNoDocument;
    const DWORD attributes = GetFileAttributesW(app->workbookPath);
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    QelError e = kQelOk;
    // The save before packing asks, as Save does, before the looks beyond the grid go; a workbook
    // with values beyond the grid is read-only and its file alone holds them: it is sent as it is.
    if (!DocumentIsWriteProtected(document) && !readOnly &&
        DocumentGetOffGridParts(document, nullptr, nullptr, nullptr) == 0) {
        bool declined = false;
        if ((e = SheetAppConfirmOffGridFormats(app, &declined)) != kQelOk)
            return e;
        if (declined)
            return kQelOk;
        if ((e = SheetAppSaveWorkbook(app, nullptr)) != kQelOk)
            return e;
    }
    WCHAR archive[260] = {};
    if ((e = AppShellZipWithArchiveProgram(app->workbookPath, archive, 260)) != kQelOk)
        return e;
    if (id == kSheetAppCmdSendZipBluetooth) {
        DWORD available = 0;
        const DWORD status = AppShellSendByBluetooth(app->window, archive[0] ? archive : nullptr, &available);
        return status ? QelError(status) : kQelOk;
    }
    if (!archive[0])
        return kQelOk;
    const HRESULT hr = id == kSheetAppCmdSendZipMail ? AppShellComposeMail(nullptr, archive, 1)
                                                     : AppShellComposeMms(nullptr, archive, 1);
    return hr < 0 ? generalErrUnknownError : kQelOk;
}

// ---------------------------------------------------------------------------------------------
// Insert function and the cell contents.

QelError SheetAppRunInsertFunctionDialog(SheetAppState* app) {
    auto* dialog = new (std::nothrow) CWM5InsertFunctionDialog;
    if (!dialog)
        return kQelOk;
    QelError e = dialog->Init(app->window, app->language);
    if (e == kQelOk)
        e = SheetControllerExecuteCommand(app->controller, kSheetCmdInsertFunction, dialog, false);
    // The chosen text waits in the cell input with its first argument selected.
    if (e == kQelOk && dialog->accepted && app->formulaBar && !app->formulaBar->IsInCellEditing()) {
        app->formulaBar->SetInCellEditing(true);
        if (app->formulaBar->formulaEdit)
            SetFocus(app->formulaBar->formulaEdit);
    }
    delete dialog;
    SheetAppUpdateToolbarStates(app);
    SheetAppInvalidateTable(app, true);
    return e;
}



