// Tallion's main window: the controls made on WM_CREATE, the two subclassed edits through which
// every key reaches the controller, pen and scroll messages for the table, and the paint path that
// copies the sheet canvas to the screen.
#include <algorithm>
#include <new>

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "appshell/toolbar/ToolbarTypes.h"
#include "platformlib/canvas/ICanvas.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/SheetController.h"
#include "workbook/engine/CalcChain.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/Shell.h"
#include "wince/Windows.h"

namespace {

// Gives back the fallback when the key cannot be opened, the value is missing, it is not a
// REG_DWORD, or it is longer than the four bytes offered. The read goes into v first, so a failed
// or wrongly typed read never disturbs the result.
DWORD SheetWindowReadDword(const WCHAR* name, DWORD fallback) {
    HKEY key = nullptr;
    DWORD value = fallback;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, 0, &key) == ERROR_SUCCESS) {
        DWORD v = 0, size = sizeof v, type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            value = v;
        RegCloseKey(key);
    }
    return value;
}

// Runs inside WM_CREATE; false makes the window procedure return -1, which makes the window's
// creation fail. The order matters: the cell edit and its saved procedure come first, because the
// formula bar is attached to that edit and the formula edit's own procedure relies on editProc.
bool SheetWindowCreateControls(SheetAppState* app, HWND window) {
    // Stored at once because the menu bar and page scroll calls at the end get only app, and
    // CreateWindowExW has not yet returned the handle to its caller.
    app->window = window;
    // 1. An open that never completed: forget the files it named.
    DWORD completed = 0;
    if (SheetAppGetOpenFileCompleted(&completed) == 0 && completed == 1) {
        (void)SheetAppSetStringValue(u"FileToOpen", u"");
        (void)SheetAppSetStringValue(u"OpenFilePath", u"");
        (void)SheetAppSetOpenFileCompleted(0);
    }
    // Only client.right matters here: with a client 240 wide the edit starts at x = 241, one pixel
    // past the edge. It stays WS_VISIBLE because a hidden window is no place for the keyboard
    // focus.
    RECT client{};
    GetClientRect(window, &client);
    // 2. The cell-input edit, just outside the visible area.
    app->cellInput = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_WANTRETURN | ES_MULTILINE,
                                     client.right + 1, 0, client.right, 25, window, nullptr, app->instance, nullptr);
    if (!app->cellInput) return false;
    // SetWindowLongPtrW returns the procedure it replaces, and both subclass procedures pass on to
    // it what they do not consume. Until the assignment is done editProc is null, which is why
    // they fall back to DefWindowProcW.
    app->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(app->cellInput, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SheetAppCellInputProc)));
    SendMessageW(app->cellInput, EM_SETINPUTMODE, 0, 1);
    // 3. Layout metrics.
    const bool high = IsHighResolutionScreen();
    app->barThickness = high ? 24 : 12;
    app->bandHeight = high ? 36 : 18;
    // 4. The command strip and the formula bar.
    app->commandStrip = new (std::nothrow) CommandStrip;
    if (!app->commandStrip ||
        app->commandStrip->Create(app->instance, window, 55, 0, app->bandHeight, app->bandHeight) != kQelOk)
        return false;
    app->formulaBar = new (std::nothrow) CWM5FormulaBar;
    if (!app->formulaBar || app->formulaBar->Create(window, app->language, app->bandHeight) != kQelOk) return false;
    // The replaced procedure is not kept. SheetAppFormulaEditProc passes messages on to editProc,
    // taken from the cell edit, so this relies on both edits having had the same procedure.
    SetWindowLongPtrW(app->formulaBar->formulaEdit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SheetAppFormulaEditProc));
    app->formulaBar->AttachCellEdit(app->cellInput);
    app->formulaBar->SetInCellEditing(false);
    // 5. Name box, error and password displays.
    app->nameBox = new (std::nothrow) CWM5NameBox;
    if (!app->nameBox || app->nameBox->Init(window, app->instance, app->bandHeight) != kQelOk) return false;
    app->errorDisplay = new (std::nothrow) CWM5ErrorDisplay;
    if (!app->errorDisplay || !app->language) return false;
    app->errorDisplay->Init(window, app->language);
    app->passwordDisplay = new (std::nothrow) CWM5PasswordDisplay;
    if (!app->passwordDisplay) return false;
    app->passwordDisplay->Init(window, app->language, app->workbookPath);
    // 7. Page scroll and hidden labels.
    app->pageScroll = SheetWindowReadDword(u"PageScroll", 0) != 0;
    app->hideLabels = SheetWindowReadDword(u"HideLabels", 0) != 0;
    // 8. The menu bar of navigation.
    if (SheetAppCreateMenuBar(app, kSheetAppMenuBarNavigate) != kQelOk) return false;
    // Handed over only once a menu bar exists, the same order SheetAppUpdateChartMode keeps when a
    // chart is left.
    SheetAppSetPageScroll(app, app->pageScroll);
    // From here typing lands in the off-screen edit, whose procedure turns it into controller
    // keys.
    SetFocus(app->cellInput);
    return true;
}

// UpdateWindow sends WM_PAINT before it returns, so callers see the new state on screen at once.
// Code that runs during painting should use InvalidateRect alone, as SheetAppUpdateChartMode does,
// or painting would nest.
void SheetWindowInvalidate(SheetAppState* app) {
    InvalidateRect(app->window, nullptr, FALSE);
    UpdateWindow(app->window);
}

// The controller's mode is brought up to date before the formula bar switches, and the toolbar
// follows last so that it reflects both. Without a controller or a formula bar nothing changes.
void SheetWindowEnterInCellEditing(SheetAppState* app) {
    if (!app->controller || !app->formulaBar) return;
    SheetControllerUpdateFormulaMode(app->controller);
    app->formulaBar->SetInCellEditing(true);
    SheetAppUpdateToolbarStates(app);
}

bool SheetWindowIsProtected(SheetAppState* app) {
    return app->controller && SheetControllerIsActiveCellLocked(app->controller);
}

// The key command of an arrow (0 for other keys).
uint32_t SheetWindowArrowCommand(SheetAppState* app, WPARAM key) {
    switch (key) {
    case VK_UP: return app->pageScroll ? kKeyPageUp : kKeyUp;
    case VK_DOWN: return app->pageScroll ? kKeyPageDown : kKeyDown;
    case VK_LEFT: return app->pageScroll ? kKeyPageLeft : kKeyLeft;
    case VK_RIGHT: return app->pageScroll ? kKeyPageRight : kKeyRight;
    default: return 0;
    }
}

// Returns whether the controller used the key. The repaint and the toolbar update happen either
// way; without a controller the key is dropped and the result is false.
bool SheetWindowSendKey(SheetAppState* app, uint32_t kind, WCHAR character) {
    if (!app->controller) return false;
    SheetKeyEvent key{};
    key.character = character;
    key.kind = kind;
    key.page = 0;
    // A held Shift and the sticky one count the same: either makes the key extend the selection.
    key.extend = (app->shift || app->stickyShift) ? 1 : 0;
    const bool used = SheetControllerHandleKey(app->controller, key);
    SheetWindowInvalidate(app);
    SheetAppUpdateToolbarStates(app);
    return used;
}

// Commits the in-cell entry; on success the key goes to the controller and editing ends.
void SheetWindowCommitAndMove(SheetAppState* app, uint32_t kind) {
    const int committed = SheetControllerCommitEdit(app->controller);
    if (committed) {
        (void)SheetWindowSendKey(app, kind, 0);
        app->formulaBar->SetInCellEditing(false);
    } else if (!SheetWindowIsProtected(app)) {
        SheetWindowEnterInCellEditing(app);
    }
    SheetWindowInvalidate(app);
    SheetAppUpdateToolbarStates(app);
}

// Handles the formula edit while a cell is being typed into; the caller has already checked the
// controller and the formula bar. A return keeps the message from the edit, a break lets the edit
// act on it. The mode is read once, before the edit or the controller can change it.
LRESULT SheetWindowInCellEditProc(SheetAppState* app, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const uint32_t mode = SheetControllerGetInputMode(app->controller);
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT) {
            const uint32_t kind = SheetWindowArrowCommand(app, wParam);
            // While a reference is being picked, all four arrows move the pick instead of the
            // caret, and the entry stays open.
            if (mode == kInputModePick) {
                (void)SheetWindowSendKey(app, kind, 0);
                return 0;
            }
            // In a one-line entry the caret has no line to go to, so Up and Down commit and move
            // to another cell. With two or more lines they reach the edit and move the caret, as
            // Left and Right do outside a pick.
            if ((wParam == VK_UP || wParam == VK_DOWN) && app->formulaBar->IsInCellEditing() &&
                app->formulaBar->GetLineCount() == 1) {
                SheetWindowCommitAndMove(app, kind);
                return 0;
            }
        }
        break;
    case WM_CHAR:
        if (wParam == u'=') {
            // The edit takes the character first, so the text already holds the equals sign when
            // the controller works out the formula mode. The other way round it would look at the
            // text without it.
            const LRESULT r = CallWindowProcW(app->editProc, window, message, wParam, lParam);
            SheetControllerUpdateFormulaMode(app->controller);
            return r;
        }
        if (wParam == u'\r') {
            // Enter during a pick commits the pick alone. SheetWindowCommitAndMove is not used
            // here, so no Enter key follows and the formula bar is not told to leave editing.
            if (mode == kInputModePick) {
                (void)SheetControllerCommitEdit(app->controller);
                SheetWindowInvalidate(app);
                return 0;
            }
            if (!app->formulaBar->IsInCellEditing()) return 1;
            SheetWindowCommitAndMove(app, kKeyEnter);
            return 0;
        }
        break;
    default: break;
    }
    return CallWindowProcW(app->editProc, window, message, wParam, lParam);
}

// The action key (Enter): commits a reference pick, finishes a row or column adjustment, commits an
// entry being typed and moves on, and otherwise starts typing into the cell.
void SheetWindowOnActionKey(SheetAppState* app) {
    const uint32_t mode = SheetControllerGetInputMode(app->controller);
    if (mode == kInputModePick) {
        (void)SheetControllerCommitEdit(app->controller);
    } else if (mode == kInputModeRowHeight || mode == kInputModeColumnWidth) {
        (void)SheetControllerExecuteCommand(app->controller, kSheetCmdFinishAdjustment, nullptr, false);
    } else if (app->formulaBar->IsInCellEditing()) {
        SheetWindowCommitAndMove(app, kKeyEnter);
        // SheetWindowCommitAndMove has already repainted and updated the toolbar, so the shared
        // ending is skipped.
        return;
    } else {
        SheetWindowEnterInCellEditing(app);
    }
    SheetWindowInvalidate(app);
    SheetAppUpdateToolbarStates(app);
}

// Back and Enter arrive from the menu bar as hot keys. Back deletes a character while typing,
// cancels an adjustment, and otherwise clears the selected cells.
void SheetWindowOnHotKey(SheetAppState* app, UINT message, WPARAM wParam, LPARAM lParam) {
    if (app->chartMode || !app->controller || !app->formulaBar) return;
    // For WM_HOTKEY the low word of lParam holds the modifier flags and the high word the virtual
    // key. Releases go straight back to the focus window, and the work below is done on the press
    // alone.
    if (LOWORD(lParam) & MOD_KEYUP) {
        SHSendBackToFocusWindow(message, wParam, lParam);
        return;
    }
    if (!SheetControllerGetDocument(app->controller)) return;
    const UINT key = HIWORD(lParam);
    if (key == VK_RETURN) {
        SheetWindowOnActionKey(app);
        return;
    }
    if (key != VK_TBACK) return;
    const uint32_t mode = SheetControllerGetInputMode(app->controller);
    // While text is typed or composed, Back is handed to the window with the focus, which deletes
    // one character. Testing this first keeps it from reaching the branch that clears the cells.
    if (app->formulaBar->IsInCellEditing() || app->imeActive) {
        SHSendBackToFocusWindow(message, wParam, lParam);
    } else if (mode == kInputModeRowHeight || mode == kInputModeColumnWidth) {
        (void)SheetControllerExecuteCommand(app->controller, kSheetCmdCancelAdjustment, nullptr, false);
    } else {
        // Clearing a large selection may take a while; SetCursor returns the cursor it replaces,
        // which is put back afterwards.
        HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        (void)SheetControllerExecuteCommand(app->controller, kSheetCmdClearContents, nullptr, false);
        SetCursor(cursor);
    }
    SheetWindowInvalidate(app);
}

// In chart mode the arrows drag the chart from the middle of the window, as the pen would: the
// step doubles while the key is held (5, 10, 20, 40 pixels at most) and starts again at 5 after a
// release. Left and up bring in what lies left of or above the view.
void SheetWindowChartArrow(SheetAppState* app, WPARAM key) {
    app->chartStep = app->chartStep ? std::min<int32_t>(app->chartStep * 2, 40) : 5;
    const int32_t x = (app->client.left + app->client.right) / 2;
    const int32_t y = (app->client.top + app->client.bottom) / 2;
    // The target moves against the arrow, since dragging the content right uncovers what lies to
    // its left. With a client from 0 to 240, x is 120 and a first Left drags from 120 to 125. Each
    // call sends a whole stroke, pen down, move and pen up, so no drag stays open between key
    // repeats.
    int32_t toX = x, toY = y;
    if (key == VK_LEFT)
        toX += app->chartStep;
    else if (key == VK_UP)
        toY += app->chartStep;
    else if (key == VK_RIGHT)
        toX -= app->chartStep;
    else
        toY -= app->chartStep;
    (void)SheetControllerHandleTap(app->controller, SheetPenEvent{x, y, kPenDown, 0, 0});
    (void)SheetControllerHandleTap(app->controller, SheetPenEvent{toX, toY, kPenDown, 0, 0});
    (void)SheetControllerHandleTap(app->controller, SheetPenEvent{toX, toY, kPenUp, 0, 0});
    InvalidateRect(app->window, nullptr, FALSE);
}

} // namespace

// Turns keys into controller commands for the cell edit, and for the formula edit and main window
// too while no cell is being typed into. A return consumes the message; a break passes it to the
// original edit procedure. Before the controller exists the edit behaves as a plain one.
LRESULT CALLBACK SheetAppCellInputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetAppState* app = SheetApp();
    if (!app || !app->editProc) return DefWindowProcW(window, message, wParam, lParam);
    if (!app->controller) return CallWindowProcW(app->editProc, window, message, wParam, lParam);
    switch (message) {
    case WM_SETFOCUS:
        break;
    case WM_KEYDOWN: {
        // The device's scroll keys change the drawing scale instead of moving the cell cursor.
        if ((wParam == VK_UP || wParam == VK_DOWN) && AppShellIsSystemKey(wParam, lParam)) {
            const int32_t scale = SheetAppStepDrawingScale(app->paint.drawingZoom, wParam == VK_UP);
            // When the step gives back the same scale nothing is redrawn, yet the key is still
            // consumed so that it cannot move the cell cursor.
            if (scale != app->paint.drawingZoom) {
                app->paint.drawingZoom = scale;
                SheetAppInvalidateTable(app, true);
            }
            return 0;
        }
        if (app->chartMode &&
            (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)) {
            SheetWindowChartArrow(app, wParam);
            return 1;
        }
        // The flag stays set until the modifier's key-up below or until WM_ACTIVATE clears it;
        // SheetWindowSendKey and the capital letters in WM_CHAR read it.
        if (AppShellIsModifierKey(UINT(wParam), lParam)) app->shift = true;
        const uint32_t kind = SheetWindowArrowCommand(app, wParam);
        // While a cell is being typed into, arrows fall through to the edit and move its caret,
        // except during a pick, when they move the picked reference.
        if (kind && (!app->formulaBar->IsInCellEditing() ||
                     SheetControllerGetInputMode(app->controller) == kInputModePick)) {
            (void)SheetWindowSendKey(app, kind, 0);
            return 0;
        }
        break;
    }
    case WM_KEYUP:
        // Without its menu bar the soft keys and Back would do nothing: they leave full screen.
        if (app->fullScreen && (wParam == VK_ESCAPE || wParam == VK_F1 || wParam == VK_F2)) {
            SheetAppSetFullScreen(app, false);
            return 0;
        }
        // A release ends the run of repeats, so the next arrow in chart mode starts at 5 pixels
        // again.
        app->chartStep = 0;
        if (AppShellIsModifierKey(UINT(wParam), lParam)) app->shift = false;
        break;
    case WM_CHAR: {
        // A chart has no cell to type into, so characters are swallowed before they can start an
        // entry.
        if (app->chartMode) return 0;
        // Back and Enter while a word is composed are the input method's.
        if (app->imeActive && wParam < 0x20)
            break;
        const uint32_t mode = SheetControllerGetInputMode(app->controller);
        // Enter is settled before the general typing code: it ends an adjustment, commits a pick,
        // or opens the cell for editing. It must come before the tests below, which drop control
        // characters or pass them to the edit.
        if (wParam == u'\r') {
            if (mode == kInputModeRowHeight || mode == kInputModeColumnWidth) {
                (void)SheetWindowSendKey(app, kKeyEnter, 0);
            } else if (mode == kInputModePick) {
                (void)SheetControllerCommitEdit(app->controller);
                SheetWindowInvalidate(app);
            } else {
                SheetWindowEnterInCellEditing(app);
            }
            return 0;
        }
        // The cell edit can receive characters while the entry lives in the formula edit.
        // Printable ones are forwarded there; control characters are dropped.
        if (app->formulaBar->IsInCellEditing()) {
            if (wParam < 0x20) return 0;
            app->formulaBar->SendToFormulaEdit(message, wParam, lParam);
            return 0;
        }
        // Backspace is itself below 0x20, so it has to be caught before the next test sends
        // control characters to the edit.
        if (wParam == 8) {
            (void)SheetWindowSendKey(app, kKeyBackspace, 0);
            return 0;
        }
        if (wParam < 0x20) break;
        WCHAR c = WCHAR(wParam);
        // Only a to z are raised: with Shift down, 'b' (0x62) less 0x61 plus 0x41 gives 'B'
        // (0x42). Digits, signs and accented letters go on as they came.
        if (app->shift && c >= u'a' && c <= u'z') c = WCHAR(c - u'a' + u'A');
        (void)SheetWindowSendKey(app, kKeyCharacter, c);
        return 0;
    }
    // While an input method composes a word, Back belongs to the composition: without the flag it
    // cleared the selected cells.
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
        app->imeActive = true;
        break;
    case WM_IME_ENDCOMPOSITION:
        app->imeActive = false;
        break;
    case WM_IME_COMPOSITION:
        // The Chinese input methods compose in the formula bar's edit.
        if (!app->chartMode && !app->formulaBar->IsInCellEditing() &&
            (AppShellIsSimplifiedChineseIme() || AppShellIsTraditionalChineseIme()))
            SheetWindowEnterInCellEditing(app);
        break;
    default: break;
    }
    return CallWindowProcW(app->editProc, window, message, wParam, lParam);
}

// Chooses by the formula bar's state, not by the window: the typing rules while a cell is edited,
// the cell edit's rules otherwise. The main window also sends its key and composition messages
// here, so they follow the same rules when it holds the focus.
LRESULT CALLBACK SheetAppFormulaEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetAppState* app = SheetApp();
    if (!app || !app->editProc) return DefWindowProcW(window, message, wParam, lParam);
    if (!app->controller) return CallWindowProcW(app->editProc, window, message, wParam, lParam);
    if (app->formulaBar && app->formulaBar->IsInCellEditing())
        return SheetWindowInCellEditProc(app, window, message, wParam, lParam);
    return SheetAppCellInputProc(window, message, wParam, lParam);
}

// Derives the table's rectangle from the client area and chartMode, so it must run again after
// either changes. With a 480 by 640 client, bars of 24, a band of 36 and no toolbar, the view is
// 0, 36, 457, 617; the added 1 makes it reach one pixel into the scroll bars' strips.
void SheetAppPlaceTable(SheetAppState* app) {
    if (!app->table) return;
    const int32_t T = app->barThickness;
    const RECT& c = app->client;
    // A chart takes the whole area above the toolbar: no bars, no name box, no formula bar.
    const RECT r = app->chartMode
                       ? RECT{0, 0, c.right, c.bottom - app->toolbarBand}
                       : RECT{0, app->bandHeight, c.right - T + 1, c.bottom - T - app->toolbarBand + 1};
    app->table->SetViewRect(r.left, r.top, r.right, r.bottom);
    // The application owns this region. SelectClipRgn works with a copy, so the old one can be
    // deleted here whatever was painted with it.
    if (app->clip) DeleteObject(app->clip);
    app->clip = CreateRectRgn(r.left, r.top, r.right, r.bottom);
}

// Returns true only when the mode really changed. SheetAppPaint calls it on each paint with a
// document open, so the early return is what ends the cycle: the repaint asked for below finds the
// mode already set and goes on to draw.
bool SheetAppUpdateChartMode(SheetAppState* app) {
    SheetController* c = app->controller;
    const bool on = c && SheetControllerGetDocument(c) &&
                    (SheetControllerIsChartActive(c) || SheetControllerIsChartSelected(c));
    if (on == app->chartMode)
        return false;
    // Set before the layout work because SheetAppPlaceTable reads it to choose the rectangle.
    app->chartMode = on;
    // The cell edit sits where the formula bar shows; the formula edit only shows while typing in
    // a cell, which a chart ends. Keys reach the window itself meanwhile.
    if (app->formulaBar) {
        if (on)
            app->formulaBar->SetInCellEditing(false);
        if (HWND edit = app->formulaBar->formulaEdit) {
            if (on)
                ShowWindow(edit, SW_HIDE);
            EnableWindow(edit, !on);
        }
    }
    if (app->cellInput) {
        // When a chart is left, the edit is shown before it gets the focus; when one is entered,
        // the focus moves to the main window so that it does not stay with a hidden edit.
        ShowWindow(app->cellInput, on ? SW_HIDE : SW_SHOW);
        SetFocus(on ? app->window : app->cellInput);
    }
    if (app->commandStrip)
        app->commandStrip->Show(!on);
    if (app->nameBox)
        app->nameBox->Show(!on);
    for (CWM5ScrollBar* bar : {app->verticalBar, app->horizontalBar}) {
        if (!bar)
            continue;
        if (on)
            bar->Hide();
        else
            bar->Show();
    }
    // The table gets its new rectangle first, since the layout refresh has to work with the new
    // size.
    SheetAppPlaceTable(app);
    if (app->table)
        (void)app->table->RefreshLayout();
    // Full screen has no menu bar, so none is made there. Otherwise a chart gets its own bar, and
    // leaving one restores the bar of the current input mode, or the navigation bar when that mode
    // has none.
    if (!app->fullScreen) {
        UINT bar = kSheetAppMenuBarChart;
        if (!on) {
            bar = SheetAppMenuBarOfMode(SheetControllerGetInputMode(c));
            if (!bar)
                bar = kSheetAppMenuBarNavigate;
        }
        (void)SheetAppCreateMenuBar(app, bar);
    }
    if (!on)
        SheetAppSetPageScroll(app, app->pageScroll);
    // Called from within WM_PAINT, so it only marks the window; a later WM_PAINT draws it.
    // UpdateWindow here would start a second paint inside the first.
    InvalidateRect(app->window, nullptr, FALSE);
    return true;
}

// With everything false the toolbar band at the bottom is left out: a client bottom of 320 and a
// band of 26 stop the redraw at 294. Both ways paint before returning.
void SheetAppInvalidateTable(SheetAppState* app, bool everything) {
    if (everything) {
        InvalidateRect(app->window, nullptr, FALSE);
    } else {
        RECT r = app->client;
        r.bottom -= app->toolbarBand;
        InvalidateRect(app->window, &r, FALSE);
    }
    UpdateWindow(app->window);
}

// The table draws into the surface in memory, and the finished picture is then copied to the
// screen in one go, so half-drawn cells never show.
void SheetAppPaint(SheetAppState* app, HDC dc) {
    // A chart selected or left by the pen changes the layout first; the change repaints.
    if (app->controller && SheetControllerGetDocument(app->controller) && SheetAppUpdateChartMode(app))
        return;
    if (app->controller && SheetControllerGetDocument(app->controller) && app->table && app->canvas) {
        (void)app->table->Paint(&app->paint);
        // The surface is copied from the window's top left corner, so the clip region keeps it off
        // the formula bar and scroll bars. A chart has none of these and is copied unclipped; the
        // clip is lifted again after the copy.
        if (!app->chartMode && app->clip) SelectClipRgn(dc, app->clip);
        SetDIBitsToDevice(dc, 0, 0, DWORD(app->paint.surface.width), DWORD(app->paint.surface.height), 0, 0, 0,
                          UINT(app->paint.surface.height), app->paint.surface.pixels,
                          reinterpret_cast<const BITMAPINFO*>(&app->canvasInfo), DIB_RGB_COLORS);
        SelectClipRgn(dc, nullptr);
        if (app->nameBox && app->nameBox->window) InvalidateRect(app->nameBox->window, nullptr, FALSE);
    } else {
        // With nothing to copy, the default erase fills the window, work that WM_ERASEBKGND skips
        // while a document is open.
        DefWindowProcW(app->window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    }
    SheetAppPaintToolbar(app);
}

LRESULT CALLBACK SheetAppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetAppState* app = SheetApp();
    if (!app) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        if (!SheetWindowCreateControls(app, window)) return -1;
        return 0;
    case WM_CLOSE:
        // The workbook goes first; a cancelled question keeps the program running.
        if (SheetAppCloseWorkbook(app, false)) DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        SheetAppCloseToolbarLists(app);
        // The handle is cleared after the destroy, because WM_ACTIVATE may still arrive and
        // compares it with the window taking over.
        if (app->menuBar) DestroyWindow(app->menuBar);
        app->menuBar = nullptr;
        ReleaseCapture();
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        SheetAppCloseToolbarLists(app);
        // A modifier held when another window took the keys has its key-up go there.
        app->shift = false;
        if (LOWORD(wParam) != WA_INACTIVE) {
            // Coming back to this window means no dialog is in front any more, so open messages
            // are accepted again. Full screen is asked for anew because leaving for a window that
            // is not a dialog brought the shell's bars back.
            app->dialogActive = false;
            if (app->fullScreen) (void)SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
            if (app->controller) SheetAppApplyLayout(app);
        } else {
            HWND other = reinterpret_cast<HWND>(lParam);
            // The menu bar is owned too, but it is no dialog.
            if (other && other != app->menuBar && GetWindow(other, GW_OWNER) == window)
                app->dialogActive = true;
            else
                (void)SHFullScreen(window, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
            ReleaseCapture();
        }
        // Goes on to DefWindowProcW, which sets the focus to the window being activated.
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // BeginPaint also marks the area as painted; without this pair Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(window, &ps);
        if (dc) SheetAppPaint(app, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // An open drop-down list of the toolbar would be wiped out.
        if (app->toolbarListOpen) return 0;
        // Returning 1 says the background is done: the copy of the canvas covers it, and erasing
        // first would flicker.
        if (app->controller && SheetControllerGetDocument(app->controller)) return 1;
        break;
    case WM_COMMAND:
        // A high word of 0 marks a menu choice; control notifications and accelerators carry
        // another value and go to the default handling.
        if (HIWORD(wParam) == 0) {
            (void)SheetAppOnCommand(app, LOWORD(wParam));
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        SheetAppCloseToolbarLists(app);
        (void)SheetAppInitMenu(app, reinterpret_cast<HMENU>(wParam), LOWORD(lParam));
        return 0;
    case WM_HOTKEY:
        SheetWindowOnHotKey(app, message, wParam, lParam);
        return 0;
    case WM_DRAWITEM:
        if (app->commandStrip) app->commandStrip->DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
        return SheetAppFormulaEditProc(window, message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kSheetAppHoldTimer) {
            if (!app->chartMode && app->table) app->table->OnHoldTimer();
            SheetWindowInvalidate(app);
        } else if (wParam == kSheetAppSettleTimer) {
            // Windows timers repeat until killed, so this one is stopped before its work to run
            // just once. The calculation is settled before the notice is shown.
            KillTimer(window, kSheetAppSettleTimer);
            if (app->controller) {
                if (Document* document = SheetControllerGetDocument(app->controller))
                    (void)CalcChainSettle(document);
                (void)SheetAppShowSharedFormulaNotice(app->controller, app->language, window);
            }
        } else if (wParam == kSheetAppInputPanelTimer) {
            KillTimer(window, kSheetAppInputPanelTimer);
            SheetAppCloseToolbarLists(app);
            SheetAppInputPanelChanged(app);
        } else {
            // Other timers only post the idle message, which the handler below accepts without
            // further work.
            PostMessageW(window, kSheetAppIdleMessage, 0, 0);
        }
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        SheetAppCloseToolbarLists(app);
        if (app->table) app->table->OnScrollMessage(message == WM_HSCROLL, wParam);
        SheetWindowInvalidate(app);
        return 0;
    case WM_LBUTTONDOWN:
        // The toolbar is asked first on each pen message, so a stroke it takes never reaches the
        // table.
        if (SheetAppToolbarPen(app, message, lParam)) return 0;
        if (app->table && app->controller && SheetControllerGetDocument(app->controller)) {
            bool taken = false;
            // An entry still being typed is dealt with before the tap can move the selection. If
            // that used up the tap, the table does not see it.
            if (SheetAppHandlePendingEntry(app, &taken) == kQelOk && taken) return 0;
            app->table->OnPenDown(lParam, wParam, app->fullScreen);
            if (!app->chartMode) SheetWindowInvalidate(app);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (SheetAppToolbarPen(app, message, lParam)) return 0;
        if (app->table && app->controller && SheetControllerGetDocument(app->controller)) {
            app->table->OnPenMove(lParam, wParam, app->fullScreen);
            // A drag sends many of these, so only the part above the toolbar is redrawn.
            SheetAppInvalidateTable(app, false);
        }
        return 0;
    case WM_LBUTTONUP:
        if (SheetAppToolbarPen(app, message, lParam)) return 0;
        if (app->table && app->controller && SheetControllerGetDocument(app->controller)) {
            app->table->OnPenUp(lParam, wParam, app->fullScreen);
            if (!app->chartMode) SheetWindowInvalidate(app);
        }
        // The keys go back to the cell edit unless a cell is being typed into.
        if (app->formulaBar && !app->formulaBar->IsInCellEditing() && app->cellInput) SetFocus(app->cellInput);
        return 0;
    // Setting a timer with the same id restarts it, so several changes within 50 milliseconds lead
    // to one layout update. Changes made while another window is in front are ignored.
    case WM_SETTINGCHANGE:
        // The input panel settles before the layout follows it.
        if (wParam == SPI_SETSIPINFO && GetForegroundWindow() == window)
            SetTimer(window, kSheetAppInputPanelTimer, 50, nullptr);
        return 0;
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVICEREMOVECOMPLETE && app->controller && SheetControllerGetDocument(app->controller))
            (void)SheetAppCheckOpenFile(app);
        return TRUE;
    case kSheetAppOpenMessage: {
        // An open is turned away while a dialog is in front, unless openDialog is set.
        if (app->dialogActive && !app->openDialog) return 0;
        const QelError e = SheetAppOpenPendingFile(app);
        if (e != kQelOk) SheetAppReportOpenFailure(app, e);
        return 0;
    }
    case kSheetAppIdleMessage:
        return 0;
    case kSheetAppToolbarMessage:
        if (lParam == kToolbarMsgButtonClick) {
            (void)SheetAppOnToolbarCommand(app, int32_t(uint32_t(wParam)));
        } else {
            // The control button: a pending entry is settled first, else the view leaves or enters
            // full screen.
            bool taken = false;
            // Full screen toggles only when the entry was handled without error and did not use up
            // the click; otherwise the view stays as it is.
            if (SheetAppHandlePendingEntry(app, &taken) == kQelOk && !taken)
                SheetAppSetFullScreen(app, !app->fullScreen);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
