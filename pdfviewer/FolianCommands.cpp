// The user side of Folian's main view: the toolbar with its buttons and zoom list, the menu bar's
// commands and pop-ups, the arrow keys, the pen, full screen, the open dialog, sending, the
// properties and saving a copy.
#include "pdfviewer/DFolianMainView.h"

#include "pdfviewer/DFolianClassFactory.h"
#include "pdfviewer/DGoToPageDialog.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSend.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DTextButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/Dialog.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/Window.h"

#include "appshell/AppShellSaveAsDialog.h"
#include "appshell/DFilePropertiesDialog.h"
#include "appshell/AboutBox.h"
#include "appshell/AppShellOptionsDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <new>

namespace {

// Turns toolbar clicks, menu commands, arrow keys and pen strokes into page, zoom, scroll and file
// requests. Toolbar buttons are built from the tables below and report an id, which
// OnToolbarButton maps to a zoom entry or to a command, so buttons and menus meet in OnCommand.
// Keys and pen strokes go to actionManager instead, with the toolbar offered the pen first. The
// methods share fullScreen, zoomIndex, pageCount and the kept button references, and the toolbar
// can be created only after the factory, the listener map and screenRect are set up.
constexpr uint32_t kFolianButtonStyle = 36;
constexpr uint32_t kFolianControlListStyle = 548;
constexpr uint32_t kFolianNoImage = kFolianNone;

// One toolbar entry: id is what a click reports, label is a string id in the language file, and
// row is an index into the image tables below.
struct FolianButtonRow {
    int32_t id;
    UINT label;
    uint32_t row;
};
// The toolbar's set 0, in order; the zoom list (id 9) sits between send and go to page.
constexpr FolianButtonRow kFolianButtons[] = {
    {0, 45372, 0}, {1, 45374, 1}, {2, 45375, 2}, {9, 45386, 9}, {3, 45415, 3},
    {4, 45410, 4}, {5, 45411, 5}, {6, 45412, 6}, {7, 45413, 7},
};
// Toolbar button ids 0..8 as commands.
constexpr UINT kFolianButtonCommands[] = {kFolianCmdOpen,      kFolianCmdProperties,   kFolianCmdSendMail,
                                          kFolianCmdGoToPage,  kFolianCmdFirstPage,    kFolianCmdPreviousPage,
                                          kFolianCmdNextPage,  kFolianCmdLastPage,     40053};

struct FolianImageIds {
    uint32_t normal, selected, disabled;
};
constexpr uint32_t kNo = kFolianNoImage;
// Both tables are indexed by the same row, so a new row needs its partner in the other table and a
// new bound in FolianButtonImage. Row 10 serves the collapse control, 11 the overflow list and 12
// the toolbar background. Only rows 4 to 7, the page buttons, have a disabled image.
constexpr FolianImageIds kFolianHighImages[13] = {
    {165, 164, kNo}, {167, 166, kNo}, {190, 189, kNo}, {174, 173, kNo}, {170, 168, 169},
    {188, 186, 187}, {183, 181, 182}, {177, 175, 176}, {192, 191, kNo}, {163, 193, kNo},
    {172, 171, kNo}, {180, 179, kNo}, {178, kNo, kNo},
};
constexpr FolianImageIds kFolianLowImages[13] = {
    {134, 133, kNo}, {136, 135, kNo}, {152, 151, kNo}, {142, 141, kNo}, {138, 137, 159},
    {150, 149, 162}, {146, 145, 161}, {144, 143, 160}, {154, 153, kNo}, {132, 155, kNo},
    {140, 139, kNo}, {157, 156, kNo}, {158, kNo, kNo},
};

// A string of the language file as a VString; empty when it is missing.
QelError FolianLabel(HMODULE module, UINT id, VString* out) {
    WCHAR* text = nullptr;
    // A load error is turned into an empty label, so a missing string does not stop the toolbar
    // from being built; the result is that of SetWideString alone.
    QelError err = AppShellLoadString(module, id, &text);
    if (err || !text) return out->SetWideString(u"", kVStringUtf16LE);
    err = out->SetWideString(text, kVStringUtf16LE);
    free(text);
    return err;
}

// Folds only codes below 0x80, so "A.PDF" equals "a.pdf" while an accented capital differs from
// its small letter. The terminators are compared too, so a path that is merely the start of the
// other does not match. Neither pointer may be null.
bool FolianSamePathIgnoringCase(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = *a, y = *b;
        if (x < 0x80) x = WCHAR(std::towlower(x));
        if (y < 0x80) y = WCHAR(std::towlower(y));
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

uint32_t FolianButtonImage(uint32_t row, uint32_t state, bool highResolution) {
    // Out-of-range values give kFolianNoImage instead of reading past a table. Row 4 with state 2,
    // for example, gives 169 at high resolution and 159 at low.
    if (row > 12 || state > 2) return kFolianNoImage;
    const FolianImageIds& ids = highResolution ? kFolianHighImages[row] : kFolianLowImages[row];
    return state == 0 ? ids.normal : state == 1 ? ids.selected : ids.disabled;
}

bool FolianSamePath(const WCHAR* a, const WCHAR* b) { return FolianSamePathIgnoringCase(a, b); }

uint32_t DFolianMainView::GetButtonImage(uint32_t row, uint32_t state) {
    return FolianButtonImage(row, state, GetSystemMetrics(SM_CXICON) >= 56);
}

// ---------------------------------------------------------------------------
// The toolbar.

QelError DFolianMainView::CreateToolbar() {
    // These two come from BuildViewer, and screenRect from InitCanvas, so this runs after both. A
    // failure part way leaves the finished objects in their members, where DestroyViewerObjects
    // releases them.
    if (!factoryWrapper || !listenerMap) return generalErrNotInitialized;
    if (!toolbarCanvas) {
        const CanvasRect bounds{screenRect.x, screenRect.y, screenRect.width, screenRect.height};
        ICanvas* canvas = nullptr;
        QelError err = factoryWrapper->CreateCanvasWithFonts(&canvas, kQelCanvasWindow, &bounds);
        // The canvas decides, not the error code: a canvas that arrives with an error is used, and
        // no canvas without an error counts as out of memory.
        if (!canvas) return err ? err : generalErrMemoryError;
        toolbarCanvas = canvas;
    }
    canvasUtility = new (std::nothrow) DWinMobCanvasUtility;
    if (!canvasUtility) return generalErrMemoryError;
    canvasUtility->factory = factoryWrapper;
    QelError err = ListenerMapAdd(listenerMap, kFolianToolbarKey, this);
    if (err) return err;
    toolbar = new (std::nothrow) DToolbar;
    if (!toolbar) return generalErrMemoryError;
    const CanvasRect empty{0, 0, 0, 0};
    err = toolbar->Initialize(toolbarCanvas, &empty, listenerMap, canvasUtility, 1, 1, 1);
    if (err) return err;
    toolbar->SetMirrorEnabled(true);
    const CanvasColor grey{0, 185, 185, 185};
    toolbar->SetColors(&grey, &grey, false);
    toolbar->SetBackgroundImage(GetButtonImage(12, 0));
    toolbar->SetRowMargin(0);
    return CreateToolbarButtons();
}

// Rebuilds set 0 from nothing, so it can run again after a size change: the set is cleared and the
// references kept from the last run are released first. Without a document only the open button,
// id 0, is made. The page states are not set here, so UpdateNavigationButtons has to follow.
QelError DFolianMainView::CreateToolbarButtons() {
    if (!toolbar) return kQelOk;
    DButtonListMgr* set = nullptr;
    QelError err = toolbar->GetButtonSet(&set, 0);
    if (err) return err;
    set->Clear();
    ClearToolbarReferences();
    (void)GetClientArea(&clientRect);
    // The buttons are given the client area less fixed margins, with 9 more off the height outside
    // full screen. A client area of 240 by 268 gives 222 by 247 in full screen and 222 by 238
    // otherwise.
    CanvasRect limit{clientRect.x + 4, clientRect.y + 4, clientRect.width - 18, clientRect.height - 21};
    if (!fullScreen) limit.height -= 9;
    bool open = HasDocument();

    if (open) {
        VString label;
        err = FolianLabel(languageModule, 45369, &label);
        auto* control = new (std::nothrow) DNormalButton;
        if (!control) return generalErrMemoryError;
        if (!err)
            err = control->Initialize(kToolbarCollapseButtonId, listenerMap, canvasUtility, toolbarCanvas,
                                      GetButtonImage(10, 0), GetButtonImage(10, 1), GetButtonImage(10, 2),
                                      timerManager, &label, &limit, kFolianButtonStyle);
        if (!err) err = toolbar->SetControlButton(control);
        control->Release();
        if (err) return err;
        err = FolianLabel(languageModule, 45371, &label);
        auto* list = new (std::nothrow) DListButton;
        if (!list) return generalErrMemoryError;
        if (!err)
            err = list->Initialize(kToolbarOverflowButtonId, listenerMap, canvasUtility, toolbarCanvas,
                                   GetButtonImage(11, 0), GetButtonImage(11, 1), GetButtonImage(11, 2), timerManager,
                                   &label, &limit, kFolianControlListStyle);
        if (!err) err = toolbar->SetControlListButton(list);
        list->Release();
        if (err) return err;
        toolbar->SetOverflowAtTop(true);
    }
    for (const FolianButtonRow& row : kFolianButtons) {
        if (row.id != 0 && !open) continue;
        if (row.id == 9) {
            // The zoom list's reference is kept in zoomListButton, so the release at the end of
            // the loop must not run for it.
            err = CreateZoomListButton(kFolianButtonStyle, 0, QelRect{limit.x, limit.y, limit.width, limit.height});
            if (err) return err;
            continue;
        }
        VString label;
        err = FolianLabel(languageModule, row.label, &label);
        if (err) return err;
        auto* button = new (std::nothrow) DNormalButton;
        if (!button) return generalErrMemoryError;
        err = button->Initialize(row.id, listenerMap, canvasUtility, toolbarCanvas, GetButtonImage(row.row, 0),
                                 GetButtonImage(row.row, 1), GetButtonImage(row.row, 2), timerManager, &label,
                                 &limit, kFolianButtonStyle);
        if (!err) err = set->AddButton(button);
        // For ids 4 to 7 the creation reference moves into navigationButtons[0] to [3], and
        // ClearToolbarReferences gives it up later. After an error the button takes the other
        // branch and is released at once.
        if (!err && row.id >= 4 && row.id <= 7) {
            // The page buttons stay reachable for their states.
            navigationButtons[row.id - 4] = button;
        } else {
            button->Release();
        }
        if (err) return err;
    }
    return kQelOk;
}

QelError DFolianMainView::CreateZoomListButton(uint32_t style, uint32_t setIndex, const QelRect& rect) {
    DButtonListMgr* set = nullptr;
    QelError err = toolbar->GetButtonSet(&set, setIndex);
    if (err) return err;
    VString label;
    err = FolianLabel(languageModule, 45386, &label);
    if (err) return err;
    auto* list = new (std::nothrow) DListButton;
    if (!list) return generalErrMemoryError;
    const CanvasRect limit{rect.x, rect.y, rect.width, rect.height};
    err = list->Initialize(9, listenerMap, canvasUtility, toolbarCanvas, GetButtonImage(9, 0), GetButtonImage(9, 1),
                           GetButtonImage(9, 2), timerManager, &label, &limit, style);
    if (!err) err = set->AddButton(list);
    if (err) {
        list->Release();
        return err;
    }
    // From here the creation reference belongs to zoomListButton, which is why a failure of
    // FillZoomListButton releases nothing.
    if (zoomListButton) zoomListButton->Release();
    zoomListButton = list;
    return FillZoomListButton();
}

// Replaces the list's items with one text button per zoom level, then selects the current one.
// Items get the ids 9, 10, 11 and so on, which OnToolbarButton turns back into an index. Without
// zoomLevels the list is left empty.
QelError DFolianMainView::FillZoomListButton() {
    if (!zoomListButton) return kQelOk;
    (void)GetClientArea(&clientRect);
    CanvasRect limit{clientRect.x + 4, clientRect.y + 4, clientRect.width - 18, clientRect.height - 21};
    if (!fullScreen) limit.height -= 9;
    DButtonListMgr* items = nullptr;
    QelError err = zoomListButton->GetItemManager(&items);
    if (err) return err;
    items->Clear();
    for (uint32_t i = 0; zoomLevels && i < zoomCount; ++i) {
        VString label;
        // Levels 0 and 1 take their text from the language file; any other value is printed as a
        // percentage, so 125 gives "125%".
        if (zoomLevels[i] == 0) {
            err = FolianLabel(languageModule, 45288, &label);
        } else if (zoomLevels[i] == 1) {
            err = FolianLabel(languageModule, 45287, &label);
        } else {
            WCHAR text[16];
            char narrow[16];
            int n = std::snprintf(narrow, sizeof narrow, "%u%%", unsigned(zoomLevels[i]));
            // The loop includes k == n so that the terminator is widened too. The longest 32-bit
            // value needs 10 digits, the percent sign and the terminator, 12 of the 16 places.
            for (int k = 0; k <= n; ++k) text[k] = WCHAR(narrow[k]);
            err = label.SetWideString(text, kVStringUtf16LE);
        }
        if (err) return err;
        auto* item = new (std::nothrow) DTextButton;
        if (!item) return generalErrMemoryError;
        err = item->Initialize(int32_t(9 + i), listenerMap, canvasUtility, toolbarCanvas, &label, timerManager,
                               nullptr, &label, &limit, kFolianButtonStyle);
        if (!err) err = items->AddButton(item);
        item->Release();
        if (err) return err;
    }
    return zoomListButton->SelectItem(int32_t(9 + zoomIndex), false);
}

// Derives the states of the four page buttons from the current page and the count, 2 being
// disabled and 0 normal. First and previous share one state, next and last the other. On page 5 of
// 5 the states are 0, 0, 2, 2; with one page or none all four are 2.
QelError DFolianMainView::UpdateNavigationButtons() {
    if (!navigationButtons[0]) return kQelOk;
    uint16_t page = actionManager ? actionManager->GetCurrentPage() : 0;
    uint32_t first = 0, last = 0;
    if (pageCount <= 1) {
        first = last = 2;
    } else if (page <= 1) {
        first = 2;
    } else if (page >= pageCount) {
        last = 2;
    }
    const uint32_t states[4] = {first, first, last, last};
    for (int i = 0; i < 4; ++i) {
        if (!navigationButtons[i]) continue;
        QelError err = SetButtonState(navigationButtons[i], states[i]);
        if (err) return err;
    }
    return kQelOk;
}

QelError DFolianMainView::OnToolbarMessage(IMessage* message) {
    uint32_t kind = message->GetType();
    if (kind == kToolbarMsgButtonClick) return OnToolbarButton(static_cast<DToolbarButtonClick*>(message)->identifier);
    // Collapsing and expanding both run the same command, because that command toggles.
    if (kind == kToolbarMsgCollapsed || kind == kToolbarMsgExpanded) {
        bool handled = false;
        return OnCommand(window, kFolianCmdFullScreen, 0, &handled);
    }
    if (kind == kToolbarMsgLeaveKeyboard && toolbar) return toolbar->LeaveKeyboardMode();
    return kQelOk;
}

// Ids from 9 upward are zoom entries, so id 11 selects zoomLevels[2]; ids 0 to 8 index
// kFolianButtonCommands and run as if chosen from a menu. With zoomCount at 0 no id counts as a
// zoom entry.
QelError DFolianMainView::OnToolbarButton(int32_t id) {
    if (id >= 9 && id < 9 + int32_t(zoomCount)) {
        zoomIndex = uint32_t(id - 9);
        return RequestZoom(zoomLevels[zoomIndex], true, false);
    }
    if (id >= 0 && id <= 8) {
        bool handled = false;
        return OnCommand(window, kFolianButtonCommands[id], 0, &handled);
    }
    return kQelOk;
}

// ---------------------------------------------------------------------------
// Commands and menus.

QelError DFolianMainView::OnCommand(HWND, UINT command, LPARAM, bool* handled) {
    *handled = true;
    // *handled is cleared only for an unknown command, which HandleWindowMessage then passes to
    // DefWindowProcW. A command that needs a document still counts as handled when none is open,
    // and does nothing.
    bool open = HasDocument();
    // The zoom commands are a run of ids as long as the current zoom list, so they are tested as a
    // range ahead of the switch. Choosing the zoom already in use requests nothing.
    if (command >= kFolianCmdZoomFirst && command < kFolianCmdZoomFirst + zoomCount) {
        uint32_t i = command - kFolianCmdZoomFirst;
        zoomIndex = i;
        if (actionManager && zoomLevels[i] != actionManager->GetZoom()) return RequestZoom(zoomLevels[i], true, false);
        return kQelOk;
    }
    uint16_t page = actionManager ? actionManager->GetCurrentPage() : 0;
    switch (command) {
    case kFolianCmdExit:
        (void)CloseDocument();
        // DestroyWindow delivers WM_DESTROY before it returns, so afterwards the viewer objects
        // are gone and window is null; nothing after this call may use them.
        if (window) DestroyWindow(window);
        return kQelOk;
    case kFolianCmdFullScreen: {
        QelError err = open ? ToggleFullScreen() : kQelOk;
        InvalidateRect(window, nullptr, TRUE);
        return err;
    }
    case kFolianCmdOpen:
        return ShowOpenDialog();
    case kFolianCmdFirstPage:
        return open ? RequestPage(1) : kQelOk;
    case kFolianCmdLastPage:
        return open ? RequestPage(pageCount) : kQelOk;
    case kFolianCmdGoToPage:
        return open ? RunGoToPageDialog() : kQelOk;
    case kFolianCmdNextPage:
        return open && page < pageCount ? RequestPage(uint16_t(page + 1)) : kQelOk;
    case kFolianCmdPreviousPage:
        return open && page > 1 ? RequestPage(uint16_t(page - 1)) : kQelOk;
    case kFolianCmdSaveCopy:
        return open ? SaveCopy() : kQelOk;
    case kFolianCmdAbout:
        (void)AppShellShowAboutBox(languageModule, window, u"Folian\u00ae");
        return kQelOk;
    case kFolianCmdOptions:
        (void)AppShellRunOptionsDialog(languageModule, window);
        return kQelOk;
    case kFolianCmdSendBluetooth:
    case kFolianCmdSendMail:
    case kFolianCmdSendMms:
    case kFolianCmdSendZipBluetooth:
    case kFolianCmdSendZipMail:
    case kFolianCmdSendZipMms:
        return open ? SendDocument(command) : kQelOk;
    case kFolianCmdProperties:
        return open ? ShowProperties() : kQelOk;
    default:
        *handled = false;
        return kQelOk;
    }
}

// Brings a pop-up up to date just before it shows. The low word of lParam tells which one it is;
// it is compared with command ids for two of them and with the positions 0 and 3 for the others.
QelError DFolianMainView::OnInitMenuPopup(HMENU menu, LPARAM lParam, bool* handled) {
    *handled = true;
    bool open = HasDocument();
    UINT enable = open ? MF_ENABLED : MF_GRAYED;
    switch (UINT(lParam & 0xFFFF)) {
    case kFolianCmdMenu: {
        // The call that follows passes no window and no attachment; it serves only to fill this
        // value.
        DWORD available = 0;
        (void)AppShellSendByBluetooth(nullptr, nullptr, &available);
        // The items are removed, not greyed, and the menu keeps the change. At later openings
        // DeleteMenu finds no such item and simply fails.
        if (!available) {
            DeleteMenu(menu, kFolianCmdSendBluetooth, MF_BYCOMMAND);
            DeleteMenu(menu, kFolianCmdSendZipBluetooth, MF_BYCOMMAND);
        }
        if (!AppShellIsMmsSendEnabled()) {
            DeleteMenu(menu, kFolianCmdSendZipMms, MF_BYCOMMAND);
            DeleteMenu(menu, kFolianCmdSendMms, MF_BYCOMMAND);
        }
        // These entries are addressed by position, so reordering the menu resource would change
        // which ones are greyed.
        for (UINT position = 2; position <= 4; ++position) EnableMenuItem(menu, position, MF_BYPOSITION | enable);
        return kQelOk;
    }
    case 0:
        EnableMenuItem(menu, kFolianCmdSaveCopy, MF_BYCOMMAND | enable);
        EnableMenuItem(menu, kFolianCmdProperties, MF_BYCOMMAND | enable);
        CheckMenuItem(menu, kFolianCmdSaveCopy, MF_BYCOMMAND | MF_UNCHECKED);
        CheckMenuItem(menu, kFolianCmdProperties, MF_BYCOMMAND | MF_UNCHECKED);
        EnableMenuItem(menu, 3, MF_BYPOSITION | enable);
        EnableMenuItem(menu, 4, MF_BYPOSITION | enable);
        return kQelOk;
    case 3: {
        if (!open) {
            for (UINT id : {kFolianCmdFirstPage, kFolianCmdLastPage, kFolianCmdGoToPage})
                EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
            return kQelOk;
        }
        uint16_t page = actionManager->GetCurrentPage();
        // In a one-page document both flags are true, so all four page moves are greyed while go
        // to page stays enabled.
        bool first = page <= 1, last = page >= pageCount;
        EnableMenuItem(menu, kFolianCmdPreviousPage, MF_BYCOMMAND | (first ? MF_GRAYED : MF_ENABLED));
        EnableMenuItem(menu, kFolianCmdFirstPage, MF_BYCOMMAND | (first ? MF_GRAYED : MF_ENABLED));
        EnableMenuItem(menu, kFolianCmdNextPage, MF_BYCOMMAND | (last ? MF_GRAYED : MF_ENABLED));
        EnableMenuItem(menu, kFolianCmdLastPage, MF_BYCOMMAND | (last ? MF_GRAYED : MF_ENABLED));
        EnableMenuItem(menu, kFolianCmdGoToPage, MF_BYCOMMAND | MF_ENABLED);
        for (UINT id : {kFolianCmdPreviousPage, kFolianCmdFirstPage, kFolianCmdNextPage, kFolianCmdLastPage,
                        kFolianCmdGoToPage})
            CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
        return kQelOk;
    }
    case kFolianCmdZoomMenu: {
        // Without a document the zoom list is read from the settings here, so that the pop-up can
        // still be filled; its entries are then greyed and kFolianNone stands in for the current
        // index.
        if (!open) (void)LoadZoomSettings();
        (void)AppShellFillZoomList(languageModule, menu, zoomLevels, zoomCount, kFolianCmdZoomFirst,
                                   open ? zoomIndex : kFolianNone);
        for (UINT i = 0; i < zoomCount; ++i)
            EnableMenuItem(menu, kFolianCmdZoomFirst + i, MF_BYCOMMAND | enable);
        return kQelOk;
    }
    default:
        *handled = false;
        return kQelOk;
    }
}

// ---------------------------------------------------------------------------
// Keys and the pen.

QelError DFolianMainView::OnKeyDown(WPARAM key, LPARAM lParam, bool* handled) {
    if (!HasDocument()) return kQelOk;
    // Bit 30 of lParam is set when the key was already down, so a fresh press resets the count to
    // 0 and each auto-repeat adds one. ScrollByKey takes its step from this count.
    keyRepeatCount = (lParam & (1 << 30)) ? keyRepeatCount + 1 : 0;
    return HandleArrowKey(key, lParam, handled);
}

// Maps up, down, left and right to directions 0 to 3, a numbering shared with ScrollByKey. It
// needs an open document, since actionManager is used without a null test.
QelError DFolianMainView::HandleArrowKey(WPARAM key, LPARAM lParam, bool* handled) {
    uint32_t direction;
    switch (key) {
    case VK_UP: direction = 0; break;
    case VK_DOWN: direction = 1; break;
    case VK_LEFT: direction = 2; break;
    case VK_RIGHT: direction = 3; break;
    default:
        *handled = false;
        return kQelOk;
    }
    *handled = true;
    uint16_t page = actionManager->GetCurrentPage();
    // A system key turns whole pages instead of scrolling: up goes back and the other directions
    // go on. Beyond the first or last page it does nothing.
    if (AppShellIsSystemKey(key, lParam)) {
        if (direction == 0) return page > 1 ? RequestPage(uint16_t(page - 1)) : kQelOk;
        return page < pageCount ? RequestPage(uint16_t(page + 1)) : kQelOk;
    }
    return ScrollByKey(direction, key, lParam);
}

// A fresh press uses the action manager's own scroll, while a repeat is played as a short pen drag
// whose length grows with the repeat count. At the page's edge the page is turned instead, and a
// key still held sets the timer for the next step.
QelError DFolianMainView::ScrollByKey(uint32_t direction, WPARAM key, LPARAM lParam) {
    QelError err;
    if (keyRepeatCount == 0) {
        (void)actionManager->SetScrollStep(2);
        err = actionManager->OnScroll(direction, 0);
    } else {
        // Repeats 1 and 2 move by 6, 3 and 4 by 12, 5 and 6 by 18, and later ones by 26.
        int32_t step = keyRepeatCount <= 2 ? 6 : keyRepeatCount <= 4 ? 12 : keyRepeatCount <= 6 ? 18 : 26;
        POINT start{viewRect.x, viewRect.y};
        POINT moved = start;
        // The drag runs against the key, the way a sheet is pulled by hand: for up, the pen moves
        // down by step.
        if (direction == 0) moved.y += step;
        else if (direction == 1) moved.y -= step;
        else if (direction == 2) moved.x += step;
        else moved.x -= step;
        uint8_t taken = 0;
        err = actionManager->OnPenDown(0, 0, 0, &start, &taken);
        // Each stage is sent only if the one before succeeded and was taken; taken is reset so
        // that an old answer is not read as a new one.
        if (!err && taken) {
            taken = 0;
            err = actionManager->OnPenMove(0, 0, 0, &moved, &taken);
            if (!err && taken) err = actionManager->OnPenUp(0, 0, 0, &moved, &taken);
        }
    }
    uint16_t page = actionManager->GetCurrentPage();
    if (err == pdfViewErrAtEdge) {
        // At the page's edge a key turns the page: up and left back, down and right on.
        bool back = direction == 0 || direction == 2;
        if (back && page > 1) err = RequestPage(uint16_t(page - 1));
        else if (!back && page < pageCount) err = RequestPage(uint16_t(page + 1));
        else err = kQelOk;
    } else {
        InvalidateView(false);
        if (err) (void)ShowErrorMessage(err);
    }
    // A key still held repeats after 50 ms. A window timer rather than a wait in here: the key's
    // release is taken in between, and the window keeps painting.
    if (!err && (GetAsyncKeyState(int(key)) & 0x8000)) {
        heldKey = key;
        heldKeyParam = lParam;
        SetTimer(window, kFolianKeyRepeatTimer, 50, nullptr);
    }
    return err;
}

// Offers the pen to the toolbar first and passes it to the page only if the toolbar neither took
// it nor failed. A message other than down or move is treated as up, so callers must pass one of
// the three pen messages. An error is shown here, and the window procedure ignores the returned
// one.
QelError DFolianMainView::OnPen(UINT message, int32_t x, int32_t y) {
    uint8_t handled = 0;
    QelError err = kQelOk;
    if (toolbar) {
        const CanvasPoint point{x, y};
        if (message == WM_LBUTTONDOWN) err = toolbar->OnPenDown(1, 0, &point, &handled);
        else if (message == WM_MOUSEMOVE) err = toolbar->OnPenMove(1, 0, &point, &handled);
        else err = toolbar->OnPenUp(1, 0, &point, &handled);
    }
    if (!handled && !err && HasDocument()) {
        const POINT point{x, y};
        if (message == WM_LBUTTONDOWN) err = actionManager->OnPenDown(0, 0, 0, &point, &handled);
        else if (message == WM_MOUSEMOVE) err = actionManager->OnPenMove(0, 0, 0, &point, &handled);
        else err = actionManager->OnPenUp(0, 0, 0, &point, &handled);
        if (!err && handled) InvalidateView(false);
    }
    if (err) (void)ShowErrorMessage(err);
    return err;
}

QelError DFolianMainView::ToggleFullScreen() {
    // The flag flips before anything is measured, because GetClientArea and LayoutToolbar read it,
    // as does the WM_SIZE that MoveWindow can send before it returns. Further down, layout comes
    // before GetViewArea, which subtracts the toolbar height that layout sets.
    fullScreen = !fullScreen;
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (fullScreen) {
        if (menuBar) CommandBar_Show(menuBar, FALSE);
        if (SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON))
            MoveWindow(window, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    } else {
        if (menuBar) CommandBar_Show(menuBar, TRUE);
        if (SHFullScreen(window, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON)) {
            RECT work{};
            // Read after the taskbar is shown again, since the work area is the part of the screen
            // the taskbar leaves free.
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            MoveWindow(window, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
        }
    }
    (void)LayoutToolbar();
    (void)GetViewArea(&viewRect);
    SetCursor(previous);
    InvalidateView(false);
    return kQelOk;
}

// ---------------------------------------------------------------------------
// Dialogs, sending and copies.

QelError DFolianMainView::ShowOpenDialog() {
    // While this flag is set, WM_PAINT validates the window without drawing the page or the
    // toolbar.
    openDialogRunning = true;
    WCHAR path[260] = {};
    // A description and its pattern, each ended by a zero; the literal's own terminator adds the
    // second zero that closes the list.
    static const WCHAR filter[] = u"PDF Files (*.pdf)\0*.pdf\0";
    BOOL chosen = AppShellOpenFileDialog(languageModule, window, kAppShellFolianKey, filter, path, 260);
    openDialogRunning = false;
    // Cancelling keeps the current document, which is closed only once a file has been chosen.
    if (!chosen) return kQelOk;
    (void)CloseDocument();
    InvalidateView(true);
    AppShellSetFileToOpen(kAppShellFolianKey, path);
    // The path is stored and the open is posted, so it runs from the message loop after this
    // command has returned. A path on the command line takes the same route.
    PostMessageW(window, FolianMsgOpenFile(), 0, 0);
    return kQelOk;
}

QelError DFolianMainView::RunGoToPageDialog() {
    // The dialog lives on this stack frame. DialogBoxIndirectParamW does not return until the
    // dialog has closed, so the global set by the constructor stays valid throughout.
    DGoToPageDialog dialog;
    dialog.Init(actionManager->GetCurrentPage(), pageCount, languageModule);
    HRSRC resource = FindResourceW(languageModule, MAKEINTRESOURCEW(kFolianGoToPageDialog), RT_DIALOG);
    HGLOBAL loaded = resource ? LoadResource(languageModule, resource) : nullptr;
    const void* templ = loaded ? LockResource(loaded) : nullptr;
    if (!templ) return generalErrItemNotFound;
    INT_PTR result = DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(templ), window,
                                             GoToPageDialogProc, 0);
    if (result == 1) return RequestPage(dialog.page);
    return kQelOk;
}

// The command id carries two choices that are read separately: whether to pack the file first, and
// how to send it. kFolianCmdSendZipMail, for example, makes the archive the attachment and then
// takes the mail branch.
QelError DFolianMainView::SendDocument(UINT command) {
    WCHAR path[260] = {}, name[260] = {};
    QelError err = documentFile ? documentFile->GetPathAndName(path, name) : generalErrNULLPointer;
    if (err) return err;
    const WCHAR* attachment = path;
    WCHAR archive[260] = {};
    bool zip = command == kFolianCmdSendZipBluetooth || command == kFolianCmdSendZipMail ||
               command == kFolianCmdSendZipMms;
    if (zip) {
        err = AppShellZipWithArchiveProgram(path, archive, 260);
        if (err) return err;
        // No error but an empty archive path means there is nothing to send, so the command ends
        // quietly.
        if (!archive[0]) return kQelOk;
        attachment = archive;
    }
    if (command == kFolianCmdSendBluetooth || command == kFolianCmdSendZipBluetooth) {
        DWORD available = 0;
        DWORD status = AppShellSendByBluetooth(window, attachment, &available);
        return status ? QelError(status) : kQelOk;
    }
    // Whatever is neither Bluetooth nor mail goes out as MMS, so callers must pass one of the six
    // send commands.
    HRESULT hr = (command == kFolianCmdSendMail || command == kFolianCmdSendZipMail)
                     ? AppShellComposeMail(nullptr, attachment, 1)
                     : AppShellComposeMms(nullptr, attachment, 1);
    return hr < 0 ? generalErrUnknownError : kQelOk;
}

QelError DFolianMainView::ShowProperties() {
    WCHAR* title = nullptr;
    QelError err = AppShellLoadString(languageModule, 45397, &title);
    if (err) return err == generalErrItemNotFound ? err : generalErrMemoryError;
    DFilePropertiesDialog dialog;
    (void)dialog.Run(window, languageModule, title, documentFile);
    // Freed only now because Run was given the pointer.
    free(title);
    InvalidateView(false);
    return kQelOk;
}

QelError DFolianMainView::SaveCopy() {
    VFile copy;
    WCHAR current[260] = {}, name[260] = {};
    QelError err = documentFile ? documentFile->GetPathAndName(current, name) : generalErrNULLPointer;
    if (err) return err;
    WCHAR chosen[kAppShellSavePathChars] = {};
    // Suggests the document's own name, cut to kAppShellSavePathChars - 1 characters. The array
    // starts zeroed and the loop does not reach its last place, so the text stays terminated.
    for (size_t i = 0; i + 1 < kAppShellSavePathChars && name[i]; ++i) chosen[i] = name[i];
    static const SaveAsFileType types[] = {{u"PDF", u".pdf", 0}};
    int32_t type = 0;
    bool cancelled = AppShellRunSaveAsDialog(languageModule, window, chosen, &type, types, 1, 0, false);
    // The device's file names ignore letter case: another spelling of the document's own path is the
    // document itself.
    if (cancelled || FolianSamePath(chosen, current)) return kQelOk;
    err = copy.SetPath(chosen);
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // A refused path skips the copy, yet the cursor and the view are still restored.
    if (!err) err = documentFile->CopyTo(&copy);
    SetCursor(previous);
    InvalidateView(false);
    return err;
}
