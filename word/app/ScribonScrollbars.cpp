// The main view's scroll-bar service: "SCROLLBAR" controls of the main window made and moved for the
// document panes, and their scroll messages turned back into scrolling.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/toolbar/DToolbar.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"
#include "word/app/controller/DWordDocController.h"

namespace {

HWND BarAt(LinkedList& list, uint32_t number) {
    uintptr_t value = 0;
    if (number == 0 || number > list.count || list.GetAt(number - 1, &value) != kQelOk)
        return nullptr;
    return reinterpret_cast<HWND>(value);
}

uint32_t NumberOf(LinkedList& list, HWND bar) {
    for (uint32_t i = 0; i < list.count; ++i) {
        uintptr_t value = 0;
        if (list.GetAt(i, &value) == kQelOk && value && reinterpret_cast<HWND>(value) == bar)
            return i + 1;
    }
    return 0;
}

} // namespace

QelError DScribonMainView::GetScrollbarWidth(int32_t* widthOut) {
    if (!widthOut)
        return generalErrNULLPointer;
    *widthOut = AppShellIsHighResolution() ? 24 : 12;
    return kQelOk;
}

QelError DScribonMainView::CreateScrollbar(uint32_t type, const CanvasRect* rect, uint32_t* handleOut) {
    if (!rect || !handleOut)
        return generalErrNULLPointer;
    const bool horizontal = type == kScrollbarHorizontal;
    CanvasRect r = *rect;
    if (toolbar) {
        CanvasRect content{};
        if (toolbar->GetContentRect(&content) == kQelOk)
            r = ScribonFitScrollbar(r, horizontal, content);
    }
    HWND bar =
        CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | (horizontal ? SBS_HORZ : SBS_VERT), r.x,
                        r.y, r.width, r.height, mainWindow, nullptr, instance, nullptr);
    if (!bar)
        return generalErrMemoryError;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = 999;
    SendMessageW(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LPARAM>(&info));
    const QelError e = scrollbars.PushBack(reinterpret_cast<uintptr_t>(bar));
    *handleOut = scrollbars.count;
    return e ? generalErrMemoryError : kQelOk;
}

QelError DScribonMainView::DestroyScrollbar(uint32_t number) {
    HWND bar = BarAt(scrollbars, number);
    if (number == 0 || number > scrollbars.count)
        return generalErrIndexOutOfRange;
    if (bar)
        DestroyWindow(bar);
    LinkedListNode* node = nullptr;
    if (scrollbars.GetNodeAt(number - 1, &node) == kQelOk && node)
        node->value = 0;
    return kQelOk;
}

QelError DScribonMainView::GetScrollbarRect(uint32_t number, CanvasRect* rectOut) {
    if (number == 0 || number > scrollbars.count)
        return generalErrIndexOutOfRange;
    if (!rectOut)
        return generalErrNULLPointer;
    HWND bar = BarAt(scrollbars, number);
    RECT r{};
    if (bar)
        GetWindowRect(bar, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(mainWindow, &a);
    ScreenToClient(mainWindow, &b);
    *rectOut = CanvasRect{a.x, a.y, b.x - a.x, b.y - a.y};
    return kQelOk;
}

QelError DScribonMainView::SetScrollbarRect(uint32_t number, const CanvasRect* rect) {
    if (number == 0 || number > scrollbars.count)
        return generalErrIndexOutOfRange;
    if (!rect)
        return generalErrNULLPointer;
    HWND bar = BarAt(scrollbars, number);
    if (!bar)
        return kQelOk;
    const bool horizontal = (GetWindowLongW(bar, GWL_STYLE) & SBS_VERT) == 0;
    CanvasRect r = *rect;
    if (toolbar) {
        CanvasRect content{};
        if (toolbar->GetContentRect(&content) == kQelOk)
            r = ScribonFitScrollbar(r, horizontal, content);
    }
    MoveWindow(bar, r.x, r.y, r.width, r.height, FALSE);
    return kQelOk;
}

QelError DScribonMainView::SetScrollbarPosition(uint32_t number, int32_t position, int32_t page) {
    if (number == 0 || number > scrollbars.count)
        return generalErrIndexOutOfRange;
    pageSize = ScribonScrollPage(page);
    HWND bar = BarAt(scrollbars, number);
    if (!bar)
        return kQelOk;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = 999;
    info.nPage = UINT(pageSize);
    info.nPos = position;
    SendMessageW(bar, SBM_SETSCROLLINFO, 1, reinterpret_cast<LPARAM>(&info));
    return kQelOk;
}

QelError DScribonMainView::RedrawScrollbar(uint32_t number) {
    if (number == 0 || number > scrollbars.count)
        return generalErrIndexOutOfRange;
    HWND bar = BarAt(scrollbars, number);
    if (!bar)
        return kQelOk;
    InvalidateRect(bar, nullptr, FALSE);
    UpdateWindow(bar);
    return kQelOk;
}

QelError DScribonMainView::OnVerticalScroll(uint32_t code, int32_t position, HWND bar) {
    if (!DocumentShown())
        return kQelOk;
    const uint32_t number = NumberOf(scrollbars, bar);
    QelError e = kQelOk;
    switch (code) {
    case SB_LINEUP:
        e = controller->ScrollLine(0, number);
        break;
    case SB_LINEDOWN:
        e = controller->ScrollLine(1, number);
        break;
    case SB_PAGEUP:
        e = controller->ScrollPage(0, number);
        break;
    case SB_PAGEDOWN:
        e = controller->ScrollPage(1, number);
        break;
    case SB_THUMBPOSITION:
        e = controller->ScrollToVerticalPosition(uint32_t(position), number);
        break;
    default:
        return kQelOk;
    }
    Refresh(false);
    return e;
}

QelError DScribonMainView::OnHorizontalScroll(uint32_t code, int32_t position, HWND bar) {
    if (!DocumentShown())
        return kQelOk;
    const uint32_t number = NumberOf(scrollbars, bar);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    if (bar)
        GetScrollInfo(bar, SB_CTL, &info);
    QelError e = kQelOk;
    switch (code) {
    case SB_LINELEFT:
        e = controller->ScrollLine(2, number);
        break;
    case SB_LINERIGHT:
        e = controller->ScrollLine(3, number);
        break;
    case SB_PAGELEFT:
        e = controller->ScrollPage(2, number);
        break;
    case SB_PAGERIGHT:
        e = controller->ScrollPage(3, number);
        break;
    case SB_THUMBPOSITION:
        e = controller->ScrollToHorizontalPosition(number,
                                                   uint32_t(ScribonHorizontalThumb(position, pageSize)));
        if (bar) {
            SCROLLINFO moved{};
            moved.cbSize = sizeof moved;
            moved.fMask = SIF_POS;
            moved.nPos = position;
            SetScrollInfo(bar, SB_CTL, &moved, TRUE);
        }
        break;
    default:
        return kQelOk;
    }
    Refresh(false);
    return e;
}
