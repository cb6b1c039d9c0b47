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

namespace scribon {

QelError DScribonMainView::GetScrollbarWidth(int32_t* widthOut) {
    if (!widthOut)
        return generalErrNULLPointer;
    *widthOut = AppShellIsHighResolution() ? 24 : 12;
    return kQelOk;
}

QelError DScribonMainView::CreateScrollbar(uint32_t type, const CanvasRect* rect, uint32_t* handleOut) {
    if (!rect || !handleOut)
        return generalErrNULLPointer;
    CanvasRect content{};
    const bool fit = toolbar && toolbar->GetContentRect(&content) == kQelOk;
    return scrollbars.Create(mainWindow, instance, type == kScrollbarHorizontal, *rect, fit ? &content : nullptr, 999,
                             handleOut);
}

QelError DScribonMainView::DestroyScrollbar(uint32_t number) {
    return scrollbars.Destroy(number);
}

QelError DScribonMainView::GetScrollbarRect(uint32_t number, CanvasRect* rectOut) {
    return scrollbars.GetRect(mainWindow, number, rectOut);
}

QelError DScribonMainView::SetScrollbarRect(uint32_t number, const CanvasRect* rect) {
    if (!scrollbars.InRange(number))
        return generalErrIndexOutOfRange;
    if (!rect)
        return generalErrNULLPointer;
    CanvasRect content{};
    const bool fit = toolbar && toolbar->GetContentRect(&content) == kQelOk;
    return scrollbars.SetRect(number, *rect, fit ? &content : nullptr);
}

QelError DScribonMainView::SetScrollbarPosition(uint32_t number, int32_t position, int32_t page) {
    if (!scrollbars.InRange(number))
        return generalErrIndexOutOfRange;
    pageSize = ScribonScrollPage(page);
    HWND bar = scrollbars.At(number);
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
    return scrollbars.Redraw(number);
}

QelError DScribonMainView::OnVerticalScroll(uint32_t code, int32_t position, HWND bar) {
    if (!DocumentShown())
        return kQelOk;
    const uint32_t number = scrollbars.NumberOf(bar);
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
    const uint32_t number = scrollbars.NumberOf(bar);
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

}  // namespace scribon
