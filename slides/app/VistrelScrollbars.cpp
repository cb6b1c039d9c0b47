// The main view's scroll-bar service over the shared slots, the scroll messages back to the views, and the
// pen: click counting, the drag that keeps scrolling while the pen stays down, and the tap-and-hold menu.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/toolbar/DToolbar.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/model/viewstate/ViewState.h"
#include "wince/Controls.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/Window.h"

namespace vistrel {

namespace {

// The views' scale: 0 to 1000.
constexpr int32_t kVistrelScrollRange = 1000;

// The context menu's commands.
constexpr UINT kMenuCut = 57635;
constexpr UINT kMenuCopy = 57634;
constexpr UINT kMenuPaste = 57637;
constexpr UINT kMenuDemote = 40127;
constexpr UINT kMenuPromote = 40128;
constexpr UINT kMenuNewSlide = 45137;
constexpr UINT kMenuDeleteSlide = 45135;

} // namespace

QelError DVistrelMainView::GetScrollbarWidth(int32_t* widthOut) {
    if (!widthOut)
        return generalErrNULLPointer;
    *widthOut = AppShellIsHighResolution() ? 24 : 12;
    return kQelOk;
}

// Any type other than horizontal makes a vertical bar. With a toolbar its content area is passed
// along for fitting the bar, and here a failure to get it stops the creation, while
// SetScrollbarRect just goes on without it.
QelError DVistrelMainView::CreateScrollbar(uint32_t type, const CanvasRect* rect, uint32_t* numberOut) {
    if (!rect || !numberOut)
        return generalErrNULLPointer;
    CanvasRect content{};
    if (toolbar) {
        QelError e = toolbar->GetContentRect(&content);
        if (e != kQelOk)
            return e;
    }
    return scrollbars.Create(mainWindow, instance, type == kScrollbarHorizontal, *rect, toolbar ? &content : nullptr,
                             kVistrelScrollRange, numberOut);
}

QelError DVistrelMainView::DestroyScrollbar(uint32_t number) {
    return scrollbars.Destroy(number);
}

QelError DVistrelMainView::GetScrollbarRect(uint32_t number, CanvasRect* rectOut) {
    return scrollbars.GetRect(mainWindow, number, rectOut);
}

QelError DVistrelMainView::SetScrollbarRect(uint32_t number, const CanvasRect* rect) {
    if (!rect)
        return generalErrNULLPointer;
    CanvasRect content{};
    // If the toolbar's area cannot be had, the bar takes the rectangle as given.
    const bool fit = toolbar && toolbar->GetContentRect(&content) == kQelOk;
    return scrollbars.SetRect(number, *rect, fit ? &content : nullptr);
}

QelError DVistrelMainView::SetScrollbarPosition(uint32_t number, int32_t position, int32_t hidden) {
    return scrollbars.SetPosition(number, position, hidden, kVistrelScrollRange);
}

QelError DVistrelMainView::RedrawScrollbar(uint32_t number) {
    return scrollbars.Redraw(number);
}

// The bar's window is turned into its slot number, by which the controller knows it. The thumb
// position is on the views' scale of 0 to 1000, so it fits the 16 bits the message has for it.
QelError DVistrelMainView::OnVerticalScroll(uint32_t code, int32_t thumb, HWND bar) {
    if (!controller)
        return kQelOk;
    const uint32_t number = scrollbars.NumberOf(bar);
    QelError e = kQelOk;
    switch (code) {
    case SB_LINEUP: e = controller->ScrollByLine(0, number); break;
    case SB_LINEDOWN: e = controller->ScrollByLine(1, number); break;
    case SB_PAGEUP: e = controller->ScrollByPage(0, number); break;
    case SB_PAGEDOWN: e = controller->ScrollByPage(1, number); break;
    case SB_THUMBPOSITION: e = controller->ScrollToThumb(uint32_t(thumb), number); break;
    // Other codes, thumb tracking among them, do nothing and skip the redraw: the view follows
    // only when the thumb is let go.
    default: return kQelOk;
    }
    Redraw(false);
    return e;
}

// The pen goes first to the toolbar, then to the tap-and-hold menu, and only then to the document.
// Whoever takes it ends the chain.
QelError DVistrelMainView::OnPenDown(int32_t x, int32_t y, uint8_t* consumed) {
    *consumed = 1;
    if (toolbar) {
        uint8_t taken = 0;
        const CanvasPoint point{x, y};
        QelError e = toolbar->OnPenDown(1, 0, &point, &taken);
        if (e != kQelOk || taken)
            return e;
    }
    uint8_t held = 0;
    // Recognising a hold waits until the pen has stayed or left, so this comes before the tap is
    // counted: a press that opened the menu does not become the first half of a double tap.
    QelError e = ShowContextMenu(x, y, &held);
    Redraw(false);
    if (e != kQelOk || held)
        return e;
    const uint32_t clicks = taps.Tap(GetTickCount(), x, y);
    if (!controller)
        return kQelOk;
    const PresPoint point{x, y};
    bool taken = false;
    e = controller->OnPenDown(0, int32_t(clicks), 0, &point, &taken);
    if (e != kQelOk)
        return e;
    if (taken) {
        // The view drags a selection or itself: it keeps moving while the pen stays down.
        SetCapture(mainWindow);
        // The timer repeats the last position, since a pen held still sends no moves. The capture
        // brings moves and the pen-up here even outside the window.
        SetTimer(mainWindow, kVistrelDragTimer, kVistrelDragPeriod, nullptr);
        dragging = 1;
        dragX = x;
        dragY = y;
    }
    Redraw(false);
    return kQelOk;
}

QelError DVistrelMainView::OnPenMove(int32_t x, int32_t y, uint8_t* consumed) {
    *consumed = 1;
    if (toolbar) {
        uint8_t taken = 0;
        const CanvasPoint point{x, y};
        QelError e = toolbar->OnPenMove(1, 0, &point, &taken);
        if (e != kQelOk || taken)
            return e;
    }
    // Remembered for OnDragTimer, which has only this position to go by. Moves the toolbar took do
    // not get this far.
    if (dragging) {
        dragX = x;
        dragY = y;
    }
    if (!controller)
        return kQelOk;
    const PresPoint point{x, y};
    bool taken = false;
    // The click count is that of the last pen-down, so a drag begun with a double tap is still
    // known as one in the moves and in the pen-up.
    QelError e = controller->OnPenMove(0, int32_t(taps.count), 0, &point, &taken);
    Redraw(false);
    return e;
}

QelError DVistrelMainView::OnPenUp(int32_t x, int32_t y, uint8_t* consumed) {
    *consumed = 1;
    if (toolbar) {
        uint8_t taken = 0;
        const CanvasPoint point{x, y};
        QelError e = toolbar->OnPenUp(1, 0, &point, &taken);
        if (e != kQelOk || taken)
            return e;
    }
    // The timer stops before the controller hears of the pen-up, so no repeated move follows the
    // end of the drag.
    if (dragging) {
        ReleaseCapture();
        dragging = 0;
        KillTimer(mainWindow, kVistrelDragTimer);
    }
    if (!controller)
        return kQelOk;
    const PresPoint point{x, y};
    bool taken = false;
    QelError e = controller->OnPenUp(0, int32_t(taps.count), 0, &point, &taken);
    Redraw(false);
    return e;
}

QelError DVistrelMainView::OnDragTimer() {
    if (dragging && LOWORD(GetAsyncKeyState(VK_LBUTTON)) != 0 && controller) {
        // Sent as a move although the pen has not moved: with the pen resting past the edge, each
        // tick lets the view scroll on.
        const PresPoint point{dragX, dragY};
        bool taken = false;
        QelError e = controller->OnPenMove(0, int32_t(taps.count), 0, &point, &taken);
        Redraw(false);
        return e;
    }
    // The pen went up outside the window: the drag stops here; the flag waits for the pen-up.
    ReleaseCapture();
    KillTimer(mainWindow, kVistrelDragTimer);
    return kQelOk;
}

// Waits for the hold and shows the menu. The pen-down counts as consumed once the hold is
// recognised, whether or not an entry is then chosen. Without a document, or in the slide view,
// there is no menu and the pen goes on at once.
QelError DVistrelMainView::ShowContextMenu(int32_t x, int32_t y, uint8_t* consumed) {
    *consumed = 0;
    if (!controller || !contextMenu)
        return kQelOk;
    uint32_t code = 0;
    bool has = false;
    if (controller->HasDocument(&has) != kQelOk || !has || controller->GetCurrentViewCode(&code) != kQelOk ||
        code == kViewCodeSlide)
        return kQelOk;
    SHRGINFO info{};
    info.cbSize = 20;
    info.hwndClient = mainWindow;
    info.ptDown = POINT{x, y};
    // SHRG_RETURNCMD gives the result back from the call itself, so it can be tested here and no
    // notification message has to be handled.
    info.dwFlags = SHRG_RETURNCMD | SHRG_LONGDELAY;
    if (SHRecognizeGesture(&info) != GN_CONTEXTMENU)
        return kQelOk;
    *consumed = 1;
    // The notes view leaves out the slide and outline entries: they go from a fresh copy every time, so the
    // loaded menu stays whole for the other views.
    const bool notes = code == kViewCodeNotes;
    HMENU owned = notes ? LoadMenuW(languageModule, MAKEINTRESOURCEW(kVistrelContextMenu)) : nullptr;
    // The loaded resource is the outer menu; what can pop up is its first submenu.
    HMENU popup = GetSubMenu(notes && owned ? owned : contextMenu, 0);
    if (!popup) {
        if (owned)
            DestroyMenu(owned);
        return kQelOk;
    }
    auto enable = [&](UINT command, bool on) {
        EnableMenuItem(popup, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    // A failed query counts as not allowed, so the entry is greyed.
    auto capable = [&](int32_t capability) {
        bool on = false;
        return controller->IsCommandEnabled(capability, &on) == kQelOk && on;
    };
    enable(kMenuCut, capable(kPresCommandCut));
    enable(kMenuCopy, capable(kPresCommandCopy));
    // Paste depends on the clipboard alone; the controller is not asked.
    enable(kMenuPaste, !AppShellIsClipboardEmpty());
    if (notes) {
        // Positions 5 then 3, so the first removal does not move the second.
        RemoveMenu(popup, 5, MF_BYPOSITION);
        RemoveMenu(popup, 3, MF_BYPOSITION);
        // Removed by command, so the positions already taken out above do not matter.
        for (UINT command : {kMenuDemote, kMenuPromote, kMenuNewSlide, kMenuDeleteSlide})
            RemoveMenu(popup, command, MF_BYCOMMAND);
    } else {
        enable(kMenuDemote, capable(kPresCommandDemote));
        enable(kMenuPromote, capable(kPresCommandPromote));
        enable(kMenuDeleteSlide, capable(kPresCommandDeleteSlide));
        enable(kMenuNewSlide, true);
    }
    // The pen position is relative to the window, while the menu is placed in screen coordinates.
    POINT screen{x, y};
    ClientToScreen(mainWindow, &screen);
    // No return flag is given, so the choice comes to the main window as WM_COMMAND and goes
    // through OnCommand like one from the menu bar.
    TrackPopupMenuEx(popup, 0, screen.x, screen.y, mainWindow, nullptr);
    // Only the fresh copy is destroyed, and its submenu goes with it, so popup must not be used
    // after this. The loaded menu stays for the next time.
    if (owned)
        DestroyMenu(owned);
    return kQelOk;
}

}  // namespace vistrel
