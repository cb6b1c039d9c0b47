// The tap-and-hold menus of Tallion's table: the cell menu, the row and column heading menus and
// the sheet list of the corner, all from menu 1064 of the language file (sub-menus 0 cell, 1
// column heading, 2 row heading, 3 sheet list), and the few menu commands they send.
#include "sheet/app/CWM5Menus.h"

#include "appshell/AppShellDevice.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/SheetController.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Windows.h"

namespace {

// Brings each popup menu up to date just before it opens and leaves the chosen command to the
// window passed to TrackPopupMenuEx, which receives it as WM_COMMAND. One loaded menu resource
// serves all the menus, and its sub-menus are picked by position, so their order in the resource
// matters. Greyed items stay greyed in that resource between openings, which is why each opening
// sets both the enabled and the disabled case. The sheet list is rebuilt from the document at each
// opening.
void MenusEnable(HMENU menu, UINT id, bool enabled) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The point of an event in screen coordinates.
POINT MenusScreenPoint(HWND window, int32_t x, int32_t y) {
    // The event's position counts from the window's outer top-left corner: with the window at (0,
    // 26), an event at (10, 40) gives (10, 66).
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{x + r.left, y + r.top};
}

} // namespace

QelError CWM5CellContextMenu::Init(HMODULE module) {
    menu = LoadMenuW(module, MAKEINTRESOURCEW(kSheetAppMenuId));
    return menu ? kQelOk : generalErrMemoryError;
}

CWM5CellContextMenu::~CWM5CellContextMenu() {
    // Destroying the menu also destroys its sub-menus, so a heading that shares this handle must
    // not open one afterwards.
    if (menu) DestroyMenu(menu);
}

void CWM5CellContextMenu::Show(int32_t x, int32_t y) {
    HMENU cells = menu ? GetSubMenu(menu, 0) : nullptr;
    if (!cells) return;
    MenusEnable(cells, kSheetAppCmdPaste, !AppShellIsClipboardEmpty());
    Sheet* sheet = controller ? SheetControllerActiveSheet(controller) : nullptr;
    // Without a sheet this is false, which leaves freeze enabled and unfreeze greyed.
    const bool frozen = sheet && SheetHasFrozenPanes(sheet);
    MenusEnable(cells, kSheetAppCmdFreeze, !frozen);
    MenusEnable(cells, kSheetAppCmdUnfreeze, frozen);
    InvalidateRect(window, nullptr, FALSE);
    const POINT p = MenusScreenPoint(window, x, y);
    TrackPopupMenuEx(cells, 0, p.x, p.y, window, nullptr);
}

void CWM5Heading::OnPenEvent(uint32_t kind, const SheetPenEvent& event) {
    if (!controller) return;
    // The corner is tested before the kind of pen event, so it never reaches the heading commands
    // below.
    if (kind == 2) {
        const POINT p = MenusScreenPoint(window, event.x, event.y);
        (void)SheetListMenuShow(menu, window, controller, p.x, p.y);
        return;
    }
    if (event.kind == kPenDown) {
        (void)SheetControllerExecuteHeadingCommand(controller, 1, nullptr, false);
        return;
    }
    if (event.kind != kPenHold) return;
    HMENU sub = menu ? GetSubMenu(menu, kind == 0 ? 1 : 2) : nullptr;
    if (!sub) return;
    // Unhide is offered when the column left of (the row above) the tapped one is hidden.
    const uint32_t index = SheetControllerGetHeadingIndex(controller);
    Sheet* sheet = SheetControllerActiveSheet(controller);
    // The index test must come first: at index 0 the unsigned index - 1 would wrap round to
    // 4294967295. For heading 3, column or row 2 is looked up.
    const bool hiddenBefore = sheet && index > 0 &&
                              (kind == 0 ? SheetIsColumnHidden(sheet, index - 1) : SheetIsRowHidden(sheet, index - 1));
    MenusEnable(sub, kind == 0 ? kSheetAppCmdUnhideColumns : kSheetAppCmdUnhideRows, hiddenBefore);
    (void)SheetControllerExecuteHeadingCommand(controller, 1, nullptr, false);
    InvalidateRect(window, nullptr, FALSE);
    const POINT p = MenusScreenPoint(window, event.x, event.y);
    TrackPopupMenuEx(sub, 0, p.x, p.y, window, nullptr);
}

uint32_t SheetListMenuText(const WCHAR* name, WCHAR* out, uint32_t capacity) {
    uint32_t n = 0, taken = 0;
    // The "&" is doubled because a menu takes a single one as the mark of an access key: "R&D"
    // becomes "R&&D" and returns 4. Room for two characters and the terminator is checked on each
    // pass; 32 ampersands need 65 places, which fit the caller's 80.
    for (const WCHAR* p = name; p && *p && taken < 32 && n + 2 < capacity; ++p, ++taken) {
        if (*p == u'&') out[n++] = u'&';
        out[n++] = *p;
    }
    out[n] = 0;
    return n;
}

QelError SheetListMenuFill(HMENU list, SheetController* controller) {
    if (!list) return generalErrMemoryError;
    // Everything above the first separator goes; the sheets take its place.
    while (GetMenuItemCount(list) > 0) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE;
        // A failed query also ends the loop, so an item of unknown type is not deleted.
        if (!GetMenuItemInfoW(list, 0, TRUE, &info) || (info.fType & MFT_SEPARATOR)) break;
        DeleteMenu(list, 0, MF_BYPOSITION);
    }
    Document* document = controller ? SheetControllerGetDocument(controller) : nullptr;
    if (!document) return kQelOk;
    Sheet* active = DocumentGetActiveSheet(document);
    const uint32_t count = DocumentGetSheetCount(document);
    UINT position = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Sheet* sheet = DocumentGetSheet(document, i);
        const uint32_t type = SheetGetType(sheet);
        // Skipped sheets leave no gap in the menu but keep their index in the command: with sheet
        // 1 hidden, sheets 0 and 2 stand at positions 0 and 1 and send 50000 and 50002.
        if (SheetGetVisibility(sheet) != 0 || (type != 0 && type != 2)) continue;
        WCHAR text[80] = {};
        SheetListMenuText(SheetGetName(sheet), text, 80);
        InsertMenuW(list, position++, MF_BYPOSITION | MF_STRING | (sheet == active ? MF_CHECKED : MF_UNCHECKED),
                    kSheetAppCmdFirstSheet + i, text);
    }
    return kQelOk;
}

QelError SheetListMenuShow(HMENU menu, HWND window, SheetController* controller, int32_t x, int32_t y) {
    HMENU list = menu ? GetSubMenu(menu, 3) : nullptr;
    if (!list) return generalErrMemoryError;
    const QelError e = SheetListMenuFill(list, controller);
    if (e != kQelOk) return e;
    TrackPopupMenuEx(list, 0, x, y, window, nullptr);
    return kQelOk;
}
