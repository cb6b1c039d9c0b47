// The controller's word view with the main view's handle on it.
#include "word/app/ScribonDocView.h"

#include "word/layout/DCursor.h"
#include "word/layout/windows/DWordView.h"

#include <new>

// Lets the main view move the caret, set thumbs and read the caret rectangle on the controller's
// view, answering docCtrlErrNULLPointer when there is none, while the factory's pointer follows
// the view's life.
ScribonDocView::ScribonDocView(ScribonControllerFactory* owner, IScrollbarManager* bars)
    : DWordViewAdapter(bars), owner(owner) {}

ScribonDocView::~ScribonDocView() {
    // The factory clears its pointer only if it still names this view, so an older view that dies
    // late does not erase a newer one.
    owner->ViewGone(this);
}

QelError ScribonDocView::MoveCaret(uint32_t direction, uint32_t flags) {
    DWordView* view = GetView();
    return view ? view->MoveCaret(direction, flags) : docCtrlErrNULLPointer;
}

QelError ScribonDocView::Thumb(uint32_t bar, int32_t position) {
    DWordView* view = GetView();
    return view ? view->ThumbPosition(bar, position) : docCtrlErrNULLPointer;
}

QelError ScribonDocView::CaretRect(CanvasRect* out) const {
    DWordView* view = GetView();
    DCursor* caret = view ? view->GetCaret() : nullptr;
    if (!caret)
        return docCtrlErrNULLPointer;
    *out = caret->caretRect;
    return kQelOk;
}

IDocControllerView* ScribonControllerFactory::NewView() {
    auto* view = new (std::nothrow) ScribonDocView(this, bars);
    // If the allocation fails, the caller gets null and current keeps its earlier value.
    if (view)
        current = view;
    return view;
}
