// The outline view: every slide's title and body text in one pane; the view maps slide positions onto the
// flattened text, picks the caret before a layout and moves slide by slide.
#include "slides/views/DPresOutlineView.h"

#include "appshell/IScrollbarManager.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWindow.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <new>

namespace vistrel {

// The window goes first because LayOut bound it to the outline text, which has to outlive it. The
// context is not released here, as Initialize takes no reference on it.
DPresOutlineView::~DPresOutlineView() {
    delete window;
    if (outline) outline->Release();
    if (model) model->Release();
}

uint32_t DPresOutlineView::AddRef() { return uint32_t(++referenceCount); }

// The last release destroys the object, so that path returns a literal 0 and reads no member
// afterwards.
uint32_t DPresOutlineView::Release() {
    if (--referenceCount <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(referenceCount);
}

// Bit 0 of flags chooses between destroying and freeing the object and running only the
// destructor, which leaves the memory to the caller.
void DPresOutlineView::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DPresOutlineView();
}

// Null until Initialize has supplied a context with a platform extender, so callers must check the
// result.
DCanvasManager* DPresOutlineView::CanvasManager() const {
    if (!context || !context->platformExtender) return nullptr;
    return context->platformExtender->GetCanvasManager();
}

void DPresOutlineView::ResetCaretState() { caretState = CaretState{}; }

// Binds the view but creates no window; that waits for LayOut. The notes text, the cache and the
// slide index are ignored, and a null rectangle keeps the value already stored.
QelError DPresOutlineView::Initialize(IModel* newModel, const QelRect* viewRect, const QelRect* marginRect,
                                      ViewContext* viewContext, DPowerPointFlattener* outlineText,
                                      DPowerPointFlattener*, PresObjectCache*, uint32_t) {
    if (!newModel || !outlineText) return generalErrNULLPointer;
    // The new references are taken before the old ones are dropped. Binding the same model or
    // outline again therefore can't bring its count to zero in between.
    newModel->AddRef();
    outlineText->AddRef();
    if (model) model->Release();
    if (outline) outline->Release();
    model = newModel;
    outline = outlineText;
    context = viewContext;
    if (viewRect) view = *viewRect;
    if (marginRect) margin = *marginRect;
    return kQelOk;
}

// Only stores the rectangle. Paint clips to it from the next call on, but the pane and the width
// given to the root block change only with the next LayOut.
QelError DPresOutlineView::SetMetrics(const QelRect* viewRect) {
    if (!viewRect || viewRect->width <= 0 || viewRect->height <= 0) return ssViewErrInvalidParam;
    view = *viewRect;
    return kQelOk;
}

// Works before a layout too: the margin is kept, and LayOut hands it to the window it creates.
QelError DPresOutlineView::SetViewRect(const QelRect* marginRect) {
    if (!marginRect) return generalErrNULLPointer;
    margin = *marginRect;
    if (window) window->SetViewRect(&margin);
    return kQelOk;
}

QelError DPresOutlineView::GetViewState(ViewState* state) {
    if (!state) return generalErrNULLPointer;
    state->SetViewCode(kViewCode);
    // No slide is recorded; the place in the presentation is carried by the selection and the
    // scroll position instead.
    state->SetSlideIndex(kPresUnknown);
    if (model) {
        PresSelection selection{};
        if (QelError e = model->GetSelection(&selection)) return e;
        state->SetSelection(&selection);
    }
    uint32_t top = 0;
    // A missing window or a failed query is saved as the top of the text, whereas a failure to
    // read the selection above ends the call.
    if (!window || window->GetTopPosition(&top) != kQelOk) top = 0;
    state->SetScrollPosition(top);
    return kQelOk;
}

// An absent or invalid saved selection is skipped without an error. The scroll position is applied
// last and only to an existing window, so it is lost if this runs before LayOut.
QelError DPresOutlineView::SetViewState(const ViewState* state) {
    if (!state) return generalErrNULLPointer;
    const PresSelection* saved = state->GetSelection();
    if (saved && model && PresSelectionIsValid(saved)) {
        if (QelError e = model->SetSelection(saved)) return e;
    }
    if (window) return window->SetTopPosition(state->GetScrollPosition());
    return kQelOk;
}

// The current slide is the one holding the selection's anchor, not the one scrolled to the top.
// The fallback 0 can't be told apart from the first slide.
uint32_t DPresOutlineView::GetCurrentSlideIndex() {
    if (!model) return 0;
    PresSelection selection{};
    if (model->GetSelection(&selection) != kQelOk || !PresSelectionIsValid(&selection)) return 0;
    return selection.anchorSlide;
}

// The caret stays where it is unless it is in the notes or nowhere: then it goes to the start of the
// slide's first text.
QelError DPresOutlineView::ChooseCaret(uint32_t slide) {
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    // Both ends must lie outside the notes for the selection to stay, since this pane doesn't show
    // notes text.
    if (PresSelectionIsValid(&selection) && selection.anchorText != kPresNotesText &&
        selection.activeText != kPresNotesText)
        return kQelOk;
    uint32_t start = 0, end = 0;
    if (QelError e = outline->GetSlideRange(uint16_t(slide), &start, &end)) return e;
    uint16_t itemSlide = 0, textObject = 0;
    // Asking the outline what lies at the slide's first position gives the right text object
    // without assuming that it is the title.
    if (QelError e = outline->GetItemAt(start, &itemSlide, &textObject, nullptr)) return e;
    const PresSelection caret{itemSlide, textObject, 0, itemSlide, textObject, 0};
    return model->SetSelection(&caret);
}

// Builds a fresh window over the whole outline and scrolls it to the slide. Initialize must have
// run with a usable context.
QelError DPresOutlineView::LayOut(uint32_t slide) {
    if (!model || !outline) return generalErrNULLPointer;
    if (!context || !context->platformExtender) return ssViewErrInvalidParam;
    ResetCaretState();
    context->caretState = &caretState;
    // Done before the old window is deleted, so a failure here leaves that window in place. A
    // failure further down leaves the new window partly set up.
    if (QelError e = ChooseCaret(slide)) return e;

    delete window;
    // If memory runs out the pointer becomes null, which the other methods test for, rather than
    // pointing at the deleted window.
    window = new (std::nothrow) DWindow();
    if (!window) return generalErrMemoryError;
    if (QelError e = SizeCanvas()) return e;
    if (QelError e = window->SetContext(context, context->platformExtender->GetScrollbarManager(), outline, 1))
        return e;
    uint32_t total = 0;
    if (QelError e = outline->GetTotalLength(&total)) return e;
    // The block spans all slides, and the slide only sets the top position. With 900 positions in
    // total and the slide at 120 to 180, the block covers 0 to 900 and the pane starts at 120.
    if (QelError e = window->CreateRootBlock(0, total, view.width)) return e;
    uint32_t slideStart = 0, slideEnd = 0;
    if (QelError e = outline->GetSlideRange(uint16_t(slide), &slideStart, &slideEnd)) return e;
    window->SetViewRect(&margin);
    PresArea area;
    area.x = view.x;
    area.y = view.y;
    area.width = view.width;
    area.height = view.height;
    area.topPosition = slideStart;
    const CanvasPoint origin{0, 0};
    return window->SetPaneRect(&area, &origin);
}

// Reuses the window from LayOut and only scrolls it. Unlike ChooseCaret, it moves the caret to the
// start of the slide's first text even when the selection was already valid.
QelError DPresOutlineView::GoToSlide(uint32_t slide) {
    if (!window || !outline || !model) return ssViewErrInvalidParam;
    uint32_t start = 0, end = 0;
    if (QelError e = outline->GetSlideRange(uint16_t(slide), &start, &end)) return e;
    if (QelError e = window->SetTopPosition(start)) return e;
    uint16_t itemSlide = 0, textObject = 0;
    if (QelError e = outline->GetItemAt(start, &itemSlide, &textObject, nullptr)) return e;
    const PresSelection caret{itemSlide, textObject, 0, itemSlide, textObject, 0};
    return model->SetSelection(&caret);
}

// The rectangle passed in is ignored; the whole view area is the clip.
QelError DPresOutlineView::Paint(const QelRect*) {
    if (!window) return kQelOk;
    const CanvasRect clip{view.x, view.y, view.width, view.height};
    return window->Draw(&clip);
}

// The wildcard passes even without a window, while a specific scroll bar must belong to the
// window. That is why callers still test the window after this succeeds.
QelError DPresOutlineView::CheckScrollbar(uint32_t scrollbar) const {
    if (scrollbar == kPaneAnyScrollbar) return kQelOk;
    if (window && window->OwnsScrollbar(scrollbar)) return kQelOk;
    return generalErrInvalidParameter;
}

QelError DPresOutlineView::ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) {
    if (QelError e = CheckScrollbar(scrollbar)) return e;
    // Directions other than 0 and 1 are ignored without an error, but only after the scroll bar
    // has been checked.
    if (direction > 1 || !window) return kQelOk;
    return window->ScrollLines(direction, amount, nullptr);
}

// One line is the canvas metrics' line height; without a canvas manager the amount is 0.
QelError DPresOutlineView::ScrollByLine(uint32_t direction, uint32_t scrollbar) {
    DCanvasManager* canvas = CanvasManager();
    return ScrollBy(direction, canvas ? canvas->metrics.lineHeight : 0, scrollbar);
}

QelError DPresOutlineView::ScrollByPage(uint32_t direction, uint32_t scrollbar) {
    if (QelError e = CheckScrollbar(scrollbar)) return e;
    if (direction > 1 || !window) return kQelOk;
    return window->ScrollPage(direction, nullptr);
}

QelError DPresOutlineView::ScrollToThumb(uint32_t position, uint32_t scrollbar) {
    if (QelError e = CheckScrollbar(scrollbar)) return e;
    if (!window) return kQelOk;
    return window->ScrollToThousandths(position);
}

QelError DPresOutlineView::ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar) {
    if (QelError e = ScrollToThumb(position, scrollbar)) return e;
    // ScrollToThumb also succeeds when there is no window, so the pointer needs its own test here.
    if (!window) return kQelOk;
    return window->RefreshScrollbar();
}

QelError DPresOutlineView::DragScroll(uint32_t direction, int32_t amount) {
    if (!window) return kQelOk;
    return window->ScrollLines(direction, amount, nullptr);
}

QelError DPresOutlineView::OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    // Cleared first so that the early return below still leaves the caller a defined answer.
    if (handledOut) *handledOut = false;
    if (!window || !point) return kQelOk;
    const CanvasPoint p{point->x, point->y};
    return window->OnPenDown(uint32_t(x), uint32_t(y), flags, &p, handledOut);
}

QelError DPresOutlineView::OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    if (handledOut) *handledOut = false;
    if (!window) return kQelOk;
    // A pen-up without a point falls back to the window's last pen position, so the window still
    // hears of it. Pen-down and pen-move without a point are dropped.
    const CanvasPoint p = point ? CanvasPoint{point->x, point->y} : window->lastPen;
    return window->OnPenUp(uint32_t(x), uint32_t(y), flags, &p, handledOut);
}

QelError DPresOutlineView::OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    if (handledOut) *handledOut = false;
    if (!window || !point) return kQelOk;
    const CanvasPoint p{point->x, point->y};
    return window->OnPenMove(uint32_t(x), uint32_t(y), flags, &p, handledOut);
}

QelError DPresOutlineView::HitTestObject(const PresPoint* point) {
    if (!window || !point) return kQelOk;
    const CanvasPoint p{point->x, point->y};
    return window->HitTestObject(&p);
}

QelError DPresOutlineView::PageDown(bool* endReachedOut) {
    if (!window) return kQelOk;
    return window->PageDown(endReachedOut);
}

QelError DPresOutlineView::WalkContent() {
    if (!window) return kQelOk;
    return window->WalkContent();
}

QelError DPresOutlineView::MoveCaret(uint32_t direction, uint32_t keyFlags) {
    if (!window) return ssViewErrInvalidParam;
    // Bit 1 must be set and bit 0 clear: flags 2 and 6 move by slide, while 3 goes to the window
    // as an ordinary caret move.
    if ((keyFlags & 3) == 2) {
        // Slide by slide.
        const uint32_t current = GetCurrentSlideIndex();
        // On slide 0 this goes to slide 0 again, which brings the caret back to the start of its
        // first text.
        if (direction == 0) return GoToSlide(current > 0 ? current - 1 : 0);
        if (direction == 1) {
            uint16_t count = 0;
            if (QelError e = model->GetSlideCount(&count, 0)) return e;
            // With 5 slides, slide 3 moves on to 4, but on 4 the test 5 < 5 fails and the caret
            // stays.
            if (current + 1 < count) return GoToSlide(current + 1);
        }
        return kQelOk;
    }
    return window->MoveCaret(direction, keyFlags, nullptr);
}

QelError DPresOutlineView::ShowSelection(uint32_t firstMode, uint32_t secondMode) {
    if (!window) return ssViewErrInvalidParam;
    return window->ShowSelection(firstMode, secondMode);
}

// Keeps the window and stretches its range over the outline's present length, without choosing a
// new caret or top position as LayOut does.
QelError DPresOutlineView::Reload() {
    if (!window || !outline) return ssViewErrInvalidParam;
    ResetCaretState();
    uint32_t total = 0;
    if (QelError e = outline->GetTotalLength(&total)) return e;
    return window->SetRange(0, total);
}

QelError DPresOutlineView::ApplyTextChange(DPowerPointDataChangeMessage* notice, const uint32_t* ranges) {
    if (!notice || !ranges) return generalErrNULLPointer;
    ResetCaretState();
    // Notes changes are answered with an error here, while the selection and cursor handlers below
    // accept and ignore them.
    if (notice->textObject == kPresNotesText || !window) return ssViewErrInvalidParam;
    const PresTextChange change = PresTextChangeFromRecord(ranges);
    uint32_t start = 0, end = 0;
    window->GetRange(&start, &end);
    // The replaced text must lie wholly inside the window's range. For a range of 0 to 900, a
    // change of 100 to 120 is passed on and one of 890 to 910 is refused.
    if (change.oldStart >= start && end >= change.oldLast) return window->OnTextChanged(&change);
    return ssViewErrInvalidParam;
}

QelError DPresOutlineView::OnSelectionChange(DSelectionChangeMessage* notice, uint32_t) {
    if (!notice) return generalErrNULLPointer;
    if (notice->firstText == kPresNotesText || !window || !outline) return kQelOk;
    uint32_t start = 0, end = 0;
    if (QelError e = outline->GetObjectRange(notice->firstSlide, notice->firstText, &start, &end)) return e;
    // The notice counts from the start of its text object, the window from the start of the
    // outline. For an object at 120, offsets 5 to 9 redraw 125 to 129.
    return window->RedrawRange(start + notice->start, start + notice->end);
}

QelError DPresOutlineView::OnCursorChange(uint32_t positionKey, uint32_t position) {
    if (!window || !outline) return kQelOk;
    // The key packs the slide in the low 16 bits and the text object in the high 16, so 0x00010003
    // means slide 3, text object 1.
    const uint16_t slide = uint16_t(positionKey & 0xffff);
    const uint16_t textObject = uint16_t(positionKey >> 16);
    if (textObject == kPresNotesText) return kQelOk;
    uint32_t start = 0, end = 0;
    // A slide the model has just made reaches the outline with the data notice that follows this one; the
    // caret goes there when that notice lays the outline out again.
    if (outline->GetObjectRange(slide, textObject, &start, &end) != kQelOk) return kQelOk;
    return window->PlaceCaret(start + position);
}

QelError DPresOutlineView::SizeCanvas() {
    if (!context || !context->platformExtender) return ssViewErrInvalidParam;
    DCanvasManager* canvas = CanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    int32_t w = 0;
    if (IScrollbarManager* bars = context->platformExtender->GetScrollbarManager()) {
        if (QelError e = bars->GetScrollbarWidth(&w)) return e;
    }
    // The scroll bar's width is taken off both dimensions: a 300 by 200 view with a bar of 10
    // leaves 290 by 190. Without a scroll bar manager nothing is taken off.
    return canvas->SetTextAreaSize(view.width - w, view.height - w);
}

QelError CreatePresOutlineView(IPresEditView** viewOut) {
    if (!viewOut) return generalErrNULLPointer;
    *viewOut = new (std::nothrow) DPresOutlineView();
    // When memory runs out the caller's pointer has already been set to null.
    return *viewOut ? kQelOk : generalErrMemoryError;
}

}  // namespace vistrel
