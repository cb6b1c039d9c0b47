// Scribon's menu states: each time the "Menu" soft key's pop-up opens its items are enabled, checked,
// labelled or removed from the document's state; the context menu of a tap and hold.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonCommandParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSend.h"
#include "foundation/text/VString.h"
#include "wince/Input.h"
#include "wince/Menu.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"
#include "word/app/controller/DImeCompositionHelper.h"
#include "word/app/controller/DWordDocController.h"

namespace scribon {

namespace {

constexpr UINT kGreyed = MF_BYCOMMAND | MF_GRAYED;
constexpr UINT kEnabled = MF_BYCOMMAND | MF_ENABLED;

void EnableItem(HMENU menu, UINT item, bool enabled) {
    EnableMenuItem(menu, item, enabled ? kEnabled : kGreyed);
}

// Sub-menus of the "Menu" pop-up by position.
enum : int { kFileMenu, kEditMenu, kZoomMenu, kViewMenu, kInsertMenu, kFormatMenu, kTableMenu, kGoToMenu };
// The bookmark sub-menu's place in the Go To menu.
constexpr int kBookmarkMenu = 2;

uint8_t Ask(DWordDocController* controller, QelError (DWordDocController::*query)(uint8_t*)) {
    uint8_t out = 0;
    return controller && (controller->*query)(&out) == kQelOk && out ? 1 : 0;
}

} // namespace

QelError DScribonMainView::UpdateMenus(HMENU menu, LPARAM lParam, uint8_t* handled) {
    *handled = 0;
    if (LOWORD(lParam) != kScribonMenuPopup || !menu)
        return kQelOk;
    *handled = 1;
    // A composition in progress ends before the menu takes the keys.
    if (composition) {
        if (deviceKind == 2 || deviceKind == 3)
            noInput = 1;
        if (inputEdit) {
            EnableWindow(inputEdit, FALSE);
            EnableWindow(inputEdit, TRUE);
            SetFocus(inputEdit);
        }
        noInput = 0;
    }
    RemoveMenu(menu, 32780, MF_BYCOMMAND);
    DWORD bluetooth = 0;
    (void)AppShellSendByBluetooth(nullptr, nullptr, &bluetooth);
    if (!bluetooth) {
        RemoveMenu(menu, 45302, MF_BYCOMMAND);
        RemoveMenu(menu, 45305, MF_BYCOMMAND);
    }
    // Multimedia messages are offered only when they are allowed and the device is set up for them.
    if (!AppShellIsMmsSendEnabled() || !AppShellIsMmsConfigured()) {
        RemoveMenu(menu, 45307, MF_BYCOMMAND);
        RemoveMenu(menu, 45304, MF_BYCOMMAND);
    }
    QelError e = UpdateFileMenu(GetSubMenu(menu, kFileMenu));
    const bool doc = DocumentShown();
    for (int position = kEditMenu; position <= kGoToMenu; ++position) {
        EnableMenuItem(menu, UINT(position), MF_BYPOSITION | (doc ? MF_ENABLED : MF_GRAYED));
        if (!doc)
            continue;
        if (e && position != kEditMenu)
            continue;
        HMENU sub = GetSubMenu(menu, position);
        if (!sub)
            continue;
        switch (position) {
        case kEditMenu:
            e = UpdateEditMenu(sub);
            break;
        case kZoomMenu: {
            const DWORD filled =
                AppShellFillZoomList(languageModule, sub, zoomList, zoomCount, kScribonZoomFirst, zoomIndex);
            e = filled ? QelError(filled) : kQelOk;
            break;
        }
        case kViewMenu:
            e = UpdateViewMenu(sub);
            break;
        case kInsertMenu:
            e = UpdateInsertMenu(sub);
            break;
        case kFormatMenu:
            e = UpdateFormatMenu(sub);
            break;
        case kTableMenu:
            e = UpdateTableMenu(sub);
            break;
        default:
            e = UpdateGoToMenu(sub);
            break;
        }
    }
    return e;
}

QelError DScribonMainView::UpdateFileMenu(HMENU menu) {
    if (!menu)
        return kQelOk;
    const bool doc = DocumentShown();
    for (UINT item : {40071u, 32776u, 40073u, 45303u, 45306u, 45302u, 45305u, 45364u})
        EnableItem(menu, item, doc);
    return kQelOk;
}

QelError DScribonMainView::UpdateEditMenu(HMENU menu) {
    EnableItem(menu, 40112, Enabled(0));
    EnableItem(menu, 40113, Enabled(1));
    EnableItem(menu, 40114, Enabled(5));
    EnableItem(menu, 40115, Enabled(6));
    EnableItem(menu, 40116, !AppShellIsClipboardEmpty());
    EnableItem(menu, 40117, true);
    EnableItem(menu, 45215, true);
    EnableItem(menu, 45216, findText.GetLength() != 0);
    return kQelOk;
}

QelError DScribonMainView::UpdateViewMenu(HMENU menu) {
    const uint8_t comments = Ask(controller, &DWordDocController::HasComments);
    const uint8_t footnotes = Ask(controller, &DWordDocController::HasFootnotes);
    const uint8_t endnotes = Ask(controller, &DWordDocController::HasEndnotes);
    const uint8_t commentPane = Ask(controller, &DWordDocController::IsCommentPaneOpen);
    const uint8_t footnotePane = Ask(controller, &DWordDocController::IsFootnotePaneOpen);
    const uint8_t endnotePane = Ask(controller, &DWordDocController::IsEndnotePaneOpen);
    const uint8_t onTop = Ask(controller, &DWordDocController::IsSubPaneOnTop);
    const uint8_t textBox = Ask(controller, &DWordDocController::IsTextBoxPaneOpen);
    EnableItem(menu, 40085, comments && !commentPane);
    EnableItem(menu, 40086, footnotes && !footnotePane);
    EnableItem(menu, 40087, endnotes && !endnotePane);
    EnableItem(menu, 40101, !onTop);
    const uint32_t label = ScribonPaneLabel(commentPane, footnotePane, endnotePane, onTop, textBox);
    SetPaneItemLabel(menu, label);
    EnableItem(menu, 40097, label != 968);
    EnableItem(menu, 40098, label != 968);
    EnableItem(menu, 40045, true);
    return kQelOk;
}

void DScribonMainView::SetPaneItemLabel(HMENU menu, uint32_t stringId) {
    WCHAR text[64] = {};
    const int length = LoadStringW(languageModule, stringId, text, 64);
    if (length <= 0)
        return;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    info.dwTypeData = text;
    info.cch = UINT(length);
    SetMenuItemInfoW(menu, 40097, FALSE, &info);
}

QelError DScribonMainView::UpdateInsertMenu(HMENU menu) {
    EnableItem(menu, 40090, Enabled(4));
    EnableItem(menu, 40092, Enabled(7));
    EnableItem(menu, 40091, true);
    return kQelOk;
}

QelError DScribonMainView::UpdateFormatMenu(HMENU menu) {
    EnableItem(menu, 40092, Enabled(8));
    for (UINT item : {40003u, 40012u, 40094u, 40127u, 40128u})
        EnableItem(menu, item, true);
    uint32_t count = 0;
    if (controller->GetBookmarkCount(&count) != kQelOk)
        count = 0;
    EnableItem(menu, 45228, count != 0);
    return kQelOk;
}

QelError DScribonMainView::UpdateTableMenu(HMENU menu) {
    const bool docx = fileType == 1;
    const bool inTable = Enabled(3);
    EnableItem(menu, 40047, Enabled(2) && !docx);
    EnableItem(menu, 40067, inTable);
    EnableItem(menu, 40068, inTable && !docx);
    EnableItem(menu, 40069, inTable && !docx);
    EnableItem(menu, 40070, inTable);
    CheckMenuItem(menu, 45234, MF_BYCOMMAND | (compressTables ? MF_CHECKED : MF_UNCHECKED));
    return kQelOk;
}

QelError DScribonMainView::UpdateGoToMenu(HMENU menu) {
    EnableItem(menu, 45192, true);
    EnableItem(menu, 45229, true);
    HMENU bookmarks = GetSubMenu(menu, kBookmarkMenu);
    if (!bookmarks)
        return kQelOk;
    for (int n = GetMenuItemCount(bookmarks); n > 0; --n)
        if (!RemoveMenu(bookmarks, 0, MF_BYPOSITION))
            break;
    uint32_t count = 0;
    QelError e = controller->GetBookmarkCount(&count);
    if (e)
        count = 0;
    uint32_t added = 0;
    for (uint32_t index = 0; index < count && index < kScribonBookmarkItemLimit; ++index) {
        VString name;
        uint32_t flags = 0;
        if (controller->GetBookmarkName(index, &name, &flags) != kQelOk ||
            !ScribonBookmarkListed(index, flags))
            continue;
        if (name.ConvertTo(kVStringUtf16LE) != kQelOk)
            continue;
        if (AppendMenuW(bookmarks, MF_STRING, kScribonBookmarkFirst + index, name.GetWideText()))
            ++added;
    }
    if (!added) {
        WCHAR none[64] = {};
        LoadStringW(languageModule, 633, none, 64);
        AppendMenuW(bookmarks, MF_STRING | MF_GRAYED, kScribonBookmarkFirst, none);
    }
    return e;
}

QelError DScribonMainView::ShowContextMenu(int32_t x, int32_t y, uint8_t* shown) {
    *shown = 0;
    if (!contextMenu)
        return kQelOk;
    SHRGINFO gesture{};
    gesture.cbSize = sizeof gesture;
    gesture.hwndClient = mainWindow;
    gesture.ptDown.x = x;
    gesture.ptDown.y = y;
    gesture.dwFlags = SHRG_RETURNCMD | SHRG_LONGDELAY;
    if (SHRecognizeGesture(&gesture) != GN_CONTEXTMENU)
        return kQelOk;
    *shown = 1;
    HMENU menu = GetSubMenu(contextMenu, 0);
    if (!menu)
        return kQelOk;
    EnableItem(menu, 40114, Enabled(5));
    EnableItem(menu, 40115, Enabled(6));
    EnableItem(menu, 40116, !AppShellIsClipboardEmpty());
    EnableItem(menu, 40069, Enabled(3));
    TrackPopupMenuEx(menu, 0, x, y, mainWindow, nullptr);
    return kQelOk;
}

}  // namespace scribon
