// The word view behind the controller's view interface.
#include "word/app/ScribonDocView.h"

#include "word/layout/DCanvasManager.h"
#include "word/layout/DCursor.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/model/controller/DWordDocController.h"

#include <new>

ScribonDocView::ScribonDocView(ScribonControllerFactory* owner) : owner(owner) {}

ScribonDocView::~ScribonDocView() {
    if (initialised)
        (void)view.RemovePanesAndListeners();
    owner->ViewGone(this);
}

QelError ScribonDocView::Initialise(ViewStartupRecord* startup) {
    if (!startup || !startup->model)
        return docCtrlErrNULLPointer;
    DPlatformExtenderWin* platform = owner->platform;
    environment = ViewEnvironment{platform->listenerMap,
                                  startup->model,
                                  startup->selectionChanger,
                                  nullptr,
                                  platform->canvasManager,
                                  platform->timerManager,
                                  nullptr,
                                  platform->callbackList,
                                  platform->resourceManager,
                                  platform,
                                  nullptr};
    const QelError e = view.Initialize(&environment, owner->bars);
    if (e == kQelOk)
        initialised = true;
    return e;
}

CanvasRect ScribonDocView::Area() const {
    ViewRect r{};
    if (owner->controller)
        (void)owner->controller->GetViewRect(&r);
    return CanvasRect{r.left, r.top, r.width, r.height};
}

QelError ScribonDocView::LayOutFirst() {
    const CanvasRect area = Area();
    return view.ShowDocument(&area);
}

QelError ScribonDocView::RestoreLayout(DWordViewState* state) {
    const CanvasRect area = Area();
    return view.OpenWithViewState(&area, state);
}

QelError ScribonDocView::SaveLayout(DWordViewState* state) {
    return view.SaveViewState(state);
}

void ScribonDocView::DetachFromModel() {
    if (initialised)
        (void)view.RemovePanesAndListeners();
    initialised = false;
}

void ScribonDocView::DiscardPendingMessages() {
    view.DiscardPendingMessages();
}

QelError ScribonDocView::Reformat() {
    return view.Reformat();
}

QelError ScribonDocView::SetViewRect(const ViewRect& rect, int32_t, int32_t) {
    const CanvasRect area{rect.left, rect.top, rect.width, rect.height};
    return view.Relayout(&area);
}

QelError ScribonDocView::CloseOtherPanes() {
    return view.CloseAllSubPanes();
}

QelError ScribonDocView::ScrollLine(uint32_t direction, uint32_t pane) {
    return view.ScrollLine(direction, pane);
}

QelError ScribonDocView::ScrollPage(uint32_t direction, uint32_t pane) {
    return view.PageScroll(direction, pane);
}

QelError ScribonDocView::ScrollView(int32_t dx, int32_t dy) {
    if (dy)
        return view.ScrollPane(dy < 0 ? kScrollUp : kScrollDown, dy < 0 ? -dy : dy, kNoScrollbar);
    if (dx)
        return view.ScrollPane(dx < 0 ? kScrollLeft : kScrollRight, dx < 0 ? -dx : dx, kNoScrollbar);
    return kQelOk;
}

QelError ScribonDocView::OpenStoryWindow(uint32_t story) {
    return view.OpenStoryWindow(story);
}

QelError ScribonDocView::GoToBookmark(uint32_t index) {
    return view.GoToBookmark(index);
}

QelError ScribonDocView::PenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point, uint8_t) {
    const CanvasPoint p{point.x, point.y};
    uint8_t handled = 0;
    return view.PenDown(a, b, c, &p, &handled);
}

QelError ScribonDocView::PenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point, uint8_t) {
    const CanvasPoint p{point.x, point.y};
    uint8_t handled = 0;
    return view.PenUp(a, b, c, &p, &handled);
}

QelError ScribonDocView::PenMove(void*, uint32_t a, uint32_t b, const PenPoint& point, uint8_t) {
    const CanvasPoint p{point.x, point.y};
    uint8_t handled = 0;
    return view.PenMove(a, b, 0, &p, &handled);
}

void ScribonDocView::ResetRenderState() {}

QelError ScribonDocView::Paint(const CanvasRect& area) {
    if (!initialised)
        return kQelOk;
    return view.Paint(&area);
}

QelError ScribonDocView::MoveCaret(uint32_t direction, uint32_t flags) {
    return view.MoveCaret(direction, flags);
}

QelError ScribonDocView::Thumb(uint32_t bar, int32_t position) {
    return view.ThumbPosition(bar, position);
}

QelError ScribonDocView::CaretRect(CanvasRect* out) const {
    DCursor* caret = view.GetCaret();
    if (!caret)
        return docCtrlErrNULLPointer;
    *out = caret->caretRect;
    return kQelOk;
}

IDocControllerView* ScribonControllerFactory::NewView() {
    auto* v = new (std::nothrow) ScribonDocView(this);
    if (v)
        current = v;
    return v;
}
