/*
 * Turns the document controller's view commands into calls on a DWordView that the adapter creates
 * and owns. Initialise builds the view's environment from the start-up record and sets the
 * listening flag, which the layout, scroll, pen and pane commands test before they touch the view.
 * SaveLayout and DetachFromModel clear that flag, after which those commands return
 * docCtrlErrNULLPointer until Initialise runs again. The rectangle for the first layout or a
 * restore is stored here beforehand, and once panes exist SetViewRect resizes them directly.
 */
#include "word/app/controller/DWordViewAdapter.h"

#include "appshell/IScrollbarManager.h"
#include "foundation/messaging/ListenerMap.h"
#include "word/layout/DCanvasManager.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DResourceManager.h"
#include "word/layout/IPlatformExtender.h"
#include "word/layout/windows/DWordView.h"

#include <map>
#include <new>
#include <vector>

namespace scribon {

namespace {

// Scroll bars kept in memory: a program that shows none still gets a view that can scroll.
class MemoryScrollbars : public IScrollbarManager {
public:
    // A width of zero means these bars ask for no room beside the text.
    QelError GetScrollbarWidth(int32_t* widthOut) override {
        if (!widthOut)
            return docCtrlErrNULLPointer;
        *widthOut = 0;
        return kQelOk;
    }
    QelError CreateScrollbar(uint32_t, const CanvasRect* r, uint32_t* handleOut) override {
        if (!r || !handleOut)
            return docCtrlErrNULLPointer;
        bars[next] = *r;
        *handleOut = next++;
        return kQelOk;
    }
    QelError DestroyScrollbar(uint32_t handle) override {
        return bars.erase(handle) ? kQelOk : generalErrInvalidParameter;
    }
    QelError GetScrollbarRect(uint32_t handle, CanvasRect* rectOut) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !rectOut)
            return generalErrInvalidParameter;
        *rectOut = it->second;
        return kQelOk;
    }
    QelError SetScrollbarRect(uint32_t handle, const CanvasRect* r) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !r)
            return generalErrInvalidParameter;
        it->second = *r;
        return kQelOk;
    }
    // The two values are dropped, because only the rectangle is kept; the call merely checks that
    // the handle exists.
    QelError SetScrollbarPosition(uint32_t handle, int32_t, int32_t) override {
        return bars.count(handle) ? kQelOk : generalErrInvalidParameter;
    }
    QelError RedrawScrollbar(uint32_t) override { return kQelOk; }
    int32_t GetMinimumScrollbarHeight() override { return 0; }
    QelError AdjustScrollbarRect(CanvasRect*) override { return kQelOk; }
    int32_t GetScrollPageValue() override { return 11; }

private:
    // An entry here is what makes a handle valid, so DestroyScrollbar on the same handle fails the
    // second time.
    std::map<uint32_t, CanvasRect> bars;
    // Starts at 1 because ScrollToHorizontalPosition reads a horizontalBar of 0 as a pane without
    // a bar.
    uint32_t next = 1;
};

// The last two values are sizes, not right and bottom edges, in both types. GetCaretRect does the
// reverse conversion by hand.
CanvasRect ToCanvas(const ViewRect& r) {
    return CanvasRect{r.left, r.top, r.width, r.height};
}

} // namespace

// A constructor has no error code to return, so a failed allocation leaves a null pointer here and
// Initialise reports it as docCtrlErrMemoryError.
DWordViewAdapter::DWordViewAdapter(IScrollbarManager* bars)
    : view(new (std::nothrow) DWordView()), environment(new (std::nothrow) ViewEnvironment{}),
      scrollbars(bars) {
    if (!scrollbars) {
        // ownBars is set only in this case. With a borrowed manager it stays null, and the
        // destructor's delete then does nothing.
        ownBars = new (std::nothrow) MemoryScrollbars();
        scrollbars = ownBars;
    }
}

DWordViewAdapter::~DWordViewAdapter() {
    // A view released without being detached (a failed reopen, a suspend) still leaves the listener map.
    DetachFromModel();
    // The view goes before the environment and the scroll bars because it holds pointers to both.
    delete view;
    delete environment;
    delete ownBars;
}

QelError DWordViewAdapter::Initialise(ViewStartupRecord* startup) {
    if (!startup)
        return docCtrlErrNULLPointer;
    if (!view || !environment || !scrollbars)
        return docCtrlErrMemoryError;
    // The layout needs the platform's canvas manager and the resource manager's texts and bitmaps, which
    // only the word program's platform object has.
    auto* platform = dynamic_cast<IPlatformExtender*>(startup->platform);
    // Either cast gives null when the object is of another kind. The checks below come before
    // anything is written, so a refused start leaves the record and the environment unchanged.
    auto* resources = dynamic_cast<DResourceManager*>(startup->resourceManager);
    DCanvasManager* canvas = platform ? platform->GetCanvasManager() : nullptr;
    if (!platform || !resources || !canvas || !startup->dispatcher || !startup->model ||
        !startup->selectionChanger || !startup->timerManager || !startup->callbackList)
        return docCtrlErrNULLPointer;
    startup->canvasManager = canvas;
    *environment = ViewEnvironment{startup->dispatcher,
                                   startup->model,
                                   startup->selectionChanger,
                                   nullptr,
                                   canvas,
                                   startup->timerManager,
                                   nullptr,
                                   startup->callbackList,
                                   resources,
                                   platform,
                                   nullptr};
    // Set before the view starts and left set if that fails, so that DetachFromModel, which the
    // destructor calls, still runs RemovePanesAndListeners after a partial start.
    listening = true;
    const QelError e = view->Initialize(environment, scrollbars);
    // Copied back whatever the result was, so the caller has to go by the returned code and not by
    // this pointer.
    startup->renderEngine = view->renderEngine;
    return e;
}

// Uses the rectangle last stored by SetLayoutRect or SetViewRect; if neither was called it is all
// zeros.
QelError DWordViewAdapter::LayOutFirst() {
    if (!listening)
        return docCtrlErrNULLPointer;
    const CanvasRect area = ToCanvas(layoutRect);
    return view->ShowDocument(&area);
}

QelError DWordViewAdapter::RestoreLayout(DWordViewState* state) {
    if (!listening)
        return docCtrlErrNULLPointer;
    const CanvasRect area = ToCanvas(layoutRect);
    return view->OpenWithViewState(&area, state);
}

QelError DWordViewAdapter::SaveLayout(DWordViewState* state) {
    if (!listening)
        return docCtrlErrNULLPointer;
    // Saving the layout also takes the view off the model's dispatcher.
    listening = false;
    return view->SaveViewState(state);
}

void DWordViewAdapter::DetachFromModel() {
    // Makes a second call harmless: after SaveLayout or an earlier detach the flag is already
    // false, and the listeners are not removed twice.
    if (!listening || !view)
        return;
    listening = false;
    (void)view->RemovePanesAndListeners();
}

// Tests only the view and not the flag, so messages can still be dropped after a detach.
void DWordViewAdapter::DiscardPendingMessages() {
    if (view)
        view->DiscardPendingMessages();
}

QelError DWordViewAdapter::Reformat() {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->Reformat();
}

QelError DWordViewAdapter::SetViewRect(const ViewRect& rect, int32_t, int32_t) {
    // With no panes yet there is nothing to resize, so the rectangle waits for LayOutFirst or
    // RestoreLayout.
    if (!listening || view->ChildCount() == 0) {
        layoutRect = rect;
        return kQelOk;
    }
    DCanvasManager* canvas = environment->canvasManager;
    // Checked before layoutRect changes, so a refused size keeps the old rectangle. With an
    // offscreen canvas of 800 by 600, a view of 800 by 600 passes and one 801 wide is refused.
    if (rect.width > canvas->offscreenWidth || rect.height > canvas->offscreenHeight)
        return wordViewErrRectTooLarge;
    layoutRect = rect;
    // The view's own resize: panes keep their tops, shrink or grow at the bottom and are laid out again.
    WindowLayout layout;
    layout.rect = ToCanvas(rect);
    const CanvasPoint origin{0, 0};
    QelError e = view->Layout(&layout, &origin);
    if (e == kQelOk)
        e = view->UpdateCanvasSize();
    return e;
}

QelError DWordViewAdapter::CloseOtherPanes() {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->CloseAllSubPanes();
}

QelError DWordViewAdapter::ScrollLine(uint32_t direction, uint32_t pane) {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->ScrollLine(direction, pane);
}

QelError DWordViewAdapter::ScrollPage(uint32_t direction, uint32_t pane) {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->PageScroll(direction, pane);
}

QelError DWordViewAdapter::ScrollView(int32_t dx, int32_t dy) {
    if (!listening)
        return docCtrlErrNULLPointer;
    QelError e = kQelOk;
    // The sign picks the direction and the size becomes the distance: dx -30 with dy 12 scrolls
    // down by 12, then left by 30. If the vertical step fails, the horizontal one is skipped.
    if (dy != 0)
        e = view->ScrollPane(dy > 0 ? kScrollDown : kScrollUp, dy > 0 ? dy : -dy, kNoScrollbar);
    if (e == kQelOk && dx != 0)
        e = view->ScrollPane(dx > 0 ? kScrollRight : kScrollLeft, dx > 0 ? dx : -dx, kNoScrollbar);
    return e;
}

QelError DWordViewAdapter::OpenStoryWindow(uint32_t story) {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->OpenStoryWindow(story);
}

QelError DWordViewAdapter::GoToBookmark(uint32_t index) {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->GoToBookmark(index);
}

QelError DWordViewAdapter::PenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point, uint8_t) {
    if (!listening)
        return docCtrlErrNULLPointer;
    const CanvasPoint at{point.x, point.y};
    // The view needs somewhere to write this, but it goes no further: the controller gets only the
    // error code.
    uint8_t handled = 0;
    return view->PenDown(a, b, c, &at, &handled);
}

QelError DWordViewAdapter::PenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point, uint8_t) {
    if (!listening)
        return docCtrlErrNULLPointer;
    const CanvasPoint at{point.x, point.y};
    uint8_t handled = 0;
    return view->PenUp(a, b, c, &at, &handled);
}

QelError DWordViewAdapter::PenMove(void* target, uint32_t a, uint32_t b, const PenPoint& point, uint8_t) {
    if (!listening)
        return docCtrlErrNULLPointer;
    const CanvasPoint at{point.x, point.y};
    uint8_t handled = 0;
    // A move that a window captured carries that window; the view only asks whether there is one.
    return view->PenMove(target ? 1 : 0, a, b, &at, &handled);
}

void DWordViewAdapter::ResetRenderState() {
    if (view && view->renderEngine)
        view->renderEngine->InvalidateLine();
}

QelError DWordViewAdapter::Paint(const ViewRect& area) {
    if (!listening)
        return docCtrlErrNULLPointer;
    // An empty or negative area counts as already painted and is not an error.
    if (area.width < 1 || area.height < 1)
        return kQelOk;
    const CanvasRect r = ToCanvas(area);
    return view->Paint(&r);
}

IListener* DWordViewAdapter::GetListener() {
    return view ? view->listener : nullptr;
}

namespace {

// The panes in display order, through the groups of a split view.
void CollectPanes(DWindowList* list, std::vector<DWindow*>* out) {
    for (uint32_t i = 0; i < list->ChildCount(); ++i) {
        DWindowBase* child = list->Child(i);
        // A child that is not a pane is cast to a list without a check, so the tree must hold only
        // these two kinds. Groups holding panes A, B and then C give A, B, C.
        if (child->IsPane())
            out->push_back(static_cast<DWindow*>(child));
        else
            CollectPanes(static_cast<DWindowList*>(child), out);
    }
}

} // namespace

QelError DWordViewAdapter::IsStoryPaneOpen(uint32_t story, uint8_t* out) {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = 0;
    // A view that is not listening answers no with success, where the commands would return an
    // error.
    if (!listening)
        return kQelOk;
    return view->IsStoryPaneOpen(story, out);
}

QelError DWordViewAdapter::IsSubPaneOnTop(uint8_t* out) {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = 0;
    if (!listening)
        return kQelOk;
    std::vector<DWindow*> panes;
    // Panes showing footnotes then main text give 1; main text then footnotes, or footnotes alone,
    // give 0. Testing the size first keeps panes[0] from being read on an empty list.
    CollectPanes(view, &panes);
    *out = panes.size() >= 2 && panes[0]->storyType != kStoryMain ? 1 : 0;
    return kQelOk;
}

QelError DWordViewAdapter::ScrollBy(uint32_t direction, uint32_t pixels, uint32_t pane) {
    if (!listening)
        return docCtrlErrNULLPointer;
    if (direction > kScrollRight)
        return wordViewErrIndexOutOfRange;
    // Clearing the top bit keeps the distance from turning negative in the cast: 0x80000005
    // becomes 5.
    return view->ScrollPane(direction, int32_t(pixels & 0x7fffffff), pane);
}

QelError DWordViewAdapter::ScrollToHorizontalPosition(uint32_t pane, uint32_t position) {
    if (!listening)
        return docCtrlErrNULLPointer;
    // The pane argument is really a scroll bar handle. For kNoScrollbar the bar is looked up from
    // the active pane, or the first one.
    uint32_t bar = pane;
    if (bar == kNoScrollbar) {
        DWindowBase* active = nullptr;
        if (QelError e = view->GetActivePaneOrFirst(&active))
            return e;
        bar = active && active->IsPane() ? static_cast<DWindow*>(active)->horizontalBar : 0;
        // A pane as wide as its text has no horizontal bar and nothing to scroll.
        if (!bar)
            return kQelOk;
    }
    // Limited while still unsigned, so a huge value becomes 999 and not a negative position.
    return view->ThumbPosition(bar, int32_t(position > 999 ? 999 : position));
}

QelError DWordViewAdapter::ScrollToVerticalPosition(uint32_t pane, uint32_t position) {
    if (!listening)
        return docCtrlErrNULLPointer;
    // Unlike the horizontal case, kNoScrollbar is handed to the view as it is, with no lookup
    // here.
    return view->ThumbPosition(pane, int32_t(position > 999 ? 999 : position));
}

QelError DWordViewAdapter::SelectAll() {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->SelectAll();
}

QelError DWordViewAdapter::FocusNextPane() {
    if (!listening)
        return docCtrlErrNULLPointer;
    return view->FocusNextPane();
}

QelError DWordViewAdapter::ToggleSplit() {
    if (!listening)
        return docCtrlErrNULLPointer;
    uint8_t split = 0;
    // The split state is asked of the view each time and not stored here, so it cannot fall out of
    // step with the panes.
    if (QelError e = view->IsSplit(&split))
        return e;
    return split ? view->Unsplit() : view->Split();
}

QelError DWordViewAdapter::CloseSubStoryPanes() {
    if (!listening)
        return docCtrlErrNULLPointer;
    std::vector<DWindow*> panes;
    CollectPanes(view, &panes);
    // The exact opposite of the test in IsSubPaneOnTop, so the two must change together.
    if (panes.size() < 2 || panes[0]->storyType == kStoryMain)
        return wordViewErrNothingToClose;
    return view->CloseAllSubPanes();
}

QelError DWordViewAdapter::GetCaretRect(ViewRect* out) {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = ViewRect{};
    // No caret gives an all-zero rectangle with success, so a caller has to look at the rectangle
    // as well as the code.
    if (!listening || !view->GetCaret())
        return kQelOk;
    const CanvasRect& r = view->GetCaret()->caretRect;
    *out = ViewRect{r.x, r.y, r.width, r.height};
    return kQelOk;
}

QelError DWordViewAdapter::MoveCaret(uint32_t direction, uint32_t flags) {
    if (!listening)
        return docCtrlErrNULLPointer;
    // The limit is kMoveLineEnd, not kScrollRight as in ScrollBy. The flags pass through
    // unchecked.
    if (direction > kMoveLineEnd)
        return wordViewErrIndexOutOfRange;
    return view->MoveCaret(direction, flags);
}

}  // namespace scribon
