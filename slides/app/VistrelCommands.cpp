// Commands and menus of the main view.
#include "slides/app/DVistrelMainView.h"

QelError DVistrelMainView::OnCommand(HWND, uint32_t, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}

QelError DVistrelMainView::OnInitMenuPopup(HMENU, LPARAM, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}

QelError DVistrelMainView::GoToSlide(uint32_t) { return kQelOk; }
QelError DVistrelMainView::ShowReplaceCount(uint32_t) { return kQelOk; }
QelError DVistrelMainView::SlideTitleForMenu(uint32_t, VString*) { return kQelOk; }
QelError DVistrelMainView::SendPresentation(uint32_t) { return kQelOk; }
