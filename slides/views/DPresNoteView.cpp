// The notes view: a title pane and a notes pane for one slide, parted by a black bar, turning to the
// neighbouring slide when keys scroll or move the caret past an end.
#include "slides/views/DPresNoteView.h"

#include "appshell/IScrollbarManager.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWindow.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"

#include <new>

namespace vistrel {

namespace {

// The length of a slide's text object, or of its notes (kPresNotesText), as the model reports it.
QelError NotesViewTextLength(IModel* model, uint32_t slideIndex, uint16_t textObject, uint32_t* length) {
    // The model is asked in two steps, index to id and then id to slide. GetSlide can succeed and
    // still leave the pointer null, so that case gets its own error.
    uint32_t id = 0;
    if (QelError e = model->GetSlideId(slideIndex, &id, 0)) return e;
    ISlide* slide = nullptr;
    if (QelError e = model->GetSlide(id, &slide)) return e;
    if (!slide) return generalErrNULLPointer;
    *length = 0;
    // The null buffer asks for the length alone, and the zero set beforehand stands if the call
    // writes nothing. The result is kept in e so that the slide is released on failure too.
    const QelError e = textObject == kPresNotesText ? slide->GetNotesText(nullptr, length)
                                                    : slide->GetText(textObject, nullptr, length);
    slide->Release();
    return e;
}

// A caret is a selection whose two ends are the same slide, text object and position.
PresSelection NotesViewCaret(uint16_t slide, uint16_t text, uint32_t position) {
    return PresSelection{slide, text, position, slide, text, position};
}

} // namespace

// The panes go first, since they were set up over outline and notes, and only then does the view
// give up its own references to those texts and the model.
DPresNoteView::~DPresNoteView() {
    delete titlePane;
    delete notesPane;
    if (notes) notes->Release();
    if (outline) outline->Release();
    if (model) model->Release();
}

uint32_t DPresNoteView::AddRef() { return uint32_t(++referenceCount); }

// After DeletingDestructor the object is gone, so the zero is returned as a constant and the count
// is not read again.
uint32_t DPresNoteView::Release() {
    if (--referenceCount <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(referenceCount);
}

// Bit 0 set also frees the storage. With it clear only the destructor runs, and the memory stays
// with whoever provided it.
void DPresNoteView::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DPresNoteView();
}

// Gives null until Initialize has stored a context that has a platform extender. A non-null result
// therefore also proves that context and its extender can be used, which SizeCanvas relies on.
DCanvasManager* DPresNoteView::CanvasManager() const {
    if (!context || !context->platformExtender) return nullptr;
    return context->platformExtender->GetCanvasManager();
}

void DPresNoteView::ResetCaretState() { caretState = CaretState{}; }

// Stores what the view works on but builds no panes; LayOut does that. Both rectangles may be
// null, which keeps the ones already held. The context is kept as a plain pointer without a
// reference, so it must outlive its use here.
QelError DPresNoteView::Initialize(IModel* newModel, const QelRect* viewRect, const QelRect* marginRect,
                                   ViewContext* viewContext, DPowerPointFlattener* outlineText,
                                   DPowerPointFlattener* notesText, PresObjectCache*, uint32_t index) {
    if (!newModel || !outlineText || !notesText) return generalErrNULLPointer;
    // The new objects gain their references before the old ones lose theirs. Calling this again
    // with the same model or text would otherwise risk destroying it between the two steps.
    newModel->AddRef();
    outlineText->AddRef();
    notesText->AddRef();
    if (model) model->Release();
    if (outline) outline->Release();
    if (notes) notes->Release();
    model = newModel;
    outline = outlineText;
    notes = notesText;
    context = viewContext;
    if (viewRect) view = *viewRect;
    if (marginRect) margin = *marginRect;
    slideIndex = index;
    return kQelOk;
}

// Takes the rectangle of the whole view and rejects an empty one. Existing panes keep their size,
// because view is turned into pane rectangles only in LayOut.
QelError DPresNoteView::SetMetrics(const QelRect* viewRect) {
    if (!viewRect || viewRect->width <= 0 || viewRect->height <= 0) return ssViewErrInvalidParam;
    view = *viewRect;
    return kQelOk;
}

// Despite the name this sets margin, not view. Only the notes pane uses it: at once if the pane
// exists, and again in LayOut when a new one is made.
QelError DPresNoteView::SetViewRect(const QelRect* marginRect) {
    if (!marginRect) return generalErrNULLPointer;
    margin = *marginRect;
    if (notesPane) notesPane->SetViewRect(&margin);
    return kQelOk;
}

// The state's scroll position holds the top of the notes pane, and its notes scroll position the
// top of the title pane. SetViewState reads them back the same way round, so the two methods must
// change together.
QelError DPresNoteView::GetViewState(ViewState* state) {
    if (!state) return generalErrNULLPointer;
    state->SetViewCode(kViewCode);
    state->SetSlideIndex(slideIndex);
    if (model) {
        PresSelection selection{};
        if (QelError e = model->GetSelection(&selection)) return e;
        state->SetSelection(&selection);
    }
    uint32_t top = 0;
    if (!notesPane || notesPane->GetTopPosition(&top) != kQelOk) top = 0;
    state->SetScrollPosition(top);
    // top still holds the notes pane's value here, so a missing title pane or a failed call has to
    // reset it to zero.
    if (!titlePane || titlePane->GetTopPosition(&top) != kQelOk) top = 0;
    state->SetNotesScrollPosition(top);
    return kQelOk;
}

// Restores the selection first and then the tops of both panes. An invalid or absent selection is
// passed over without error, and a scroll position is dropped if its pane is not built yet. The
// slide index in the state is not applied here.
QelError DPresNoteView::SetViewState(const ViewState* state) {
    if (!state) return generalErrNULLPointer;
    const PresSelection* saved = state->GetSelection();
    if (saved && model && PresSelectionIsValid(saved)) {
        if (QelError e = model->SetSelection(saved)) return e;
    }
    if (notesPane) {
        if (QelError e = notesPane->SetTopPosition(state->GetScrollPosition())) return e;
    }
    if (titlePane) {
        if (QelError e = titlePane->SetTopPosition(state->GetNotesScrollPosition())) return e;
    }
    return kQelOk;
}

// Finds the text by position, not by a fixed object number: the item at the start of the slide's
// outline range names its text object, and that object's whole range is returned. Both ends are
// offsets into the flattened outline, not into the slide's own text.
QelError DPresNoteView::TitleRange(uint32_t slide, uint32_t* start, uint32_t* end) const {
    uint32_t slideStart = 0, slideEnd = 0;
    if (QelError e = outline->GetSlideRange(uint16_t(slide), &slideStart, &slideEnd)) return e;
    uint16_t itemSlide = 0, textObject = 0;
    if (QelError e = outline->GetItemAt(slideStart, &itemSlide, &textObject, nullptr)) return e;
    return outline->GetObjectRange(uint16_t(slide), textObject, start, end);
}

// Builds both panes anew for the given slide, from top to bottom, because the notes pane's place
// depends on the title's height. slideIndex is set last, so after a failure on the way it still
// names the earlier slide.
QelError DPresNoteView::LayOut(uint32_t slide) {
    if (!model || !outline || !notes) return generalErrNULLPointer;
    if (!context || !context->platformExtender || !context->renderEngine) return ssViewErrInvalidParam;
    DCanvasManager* canvas = CanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    ResetCaretState();
    context->caretState = &caretState;

    // With selectNotes set, the caret goes to the start of this slide's notes, unless the
    // selection is already anchored there. MoveCaret clears the flag before it crosses between
    // texts, otherwise a caret sent to a title would be pulled back into the notes here.
    if (selectNotes) {
        PresSelection selection{};
        if (QelError e = model->GetSelection(&selection)) return e;
        if (!(selection.anchorSlide == slide && selection.anchorText == kPresNotesText)) {
            const PresSelection caret = NotesViewCaret(uint16_t(slide), kPresNotesText, 0);
            if (QelError e = model->SetSelection(&caret)) return e;
        }
    }

    // Each pointer is cleared as soon as its pane is deleted, so an early return below leaves
    // nothing for the destructor to delete twice.
    delete titlePane;
    titlePane = nullptr;
    delete notesPane;
    notesPane = nullptr;
    titlePane = new (std::nothrow) DWindow();
    if (!titlePane) return generalErrMemoryError;
    notesPane = new (std::nothrow) DWindow();
    if (!notesPane) return generalErrMemoryError;
    // The canvas gets its size before anything below fills its offscreen target.
    if (QelError e = SizeCanvas()) return e;

    IScrollbarManager* bars = context->platformExtender->GetScrollbarManager();
    if (QelError e = titlePane->SetContext(context, bars, outline, 0)) return e;
    uint32_t start = 0, end = 0;
    if (QelError e = TitleRange(slide, &start, &end)) return e;
    if (QelError e = titlePane->CreateRootBlock(start, end, view.width)) return e;

    // The title pane: two title lines high, or the header line over one, or what the pane needs at least.
    int32_t t = 0, b = 0, m = 0;
    if (QelError e = context->renderEngine->GetDefaultFontHeight(&t)) return e;
    if (QelError e = context->renderEngine->GetHeaderLineHeight(&b)) return e;
    if (QelError e = titlePane->GetMinimumHeight(&m)) return e;
    // With a font height t of 20, a minimum m of 50 gives 50. With m at 30, a header line b of 26
    // gives 20 + 26 = 46, and one of 18 gives 2 * 20 = 40.
    const int32_t titleHeight = m > 2 * t ? m : (b > t ? t + b : 2 * t);
    PresArea titleArea;
    titleArea.x = view.x;
    titleArea.y = view.y;
    titleArea.width = view.width;
    titleArea.height = titleHeight;
    const CanvasPoint titleOrigin{0, 0};
    if (QelError e = titlePane->SetPaneRect(&titleArea, &titleOrigin)) return e;

    // The unit that scales the separator, held to at least 1 so that the band and bar do not
    // vanish when metricsSet is zero or negative.
    const int32_t u = canvas->metrics.metricsSet > 0 ? canvas->metrics.metricsSet : 1;
    const CanvasRect band{view.x, titleHeight, view.width, kSeparatorUnits * u};
    if (QelError e = canvas->FillRectWhite(kPresTargetOffscreen, &band)) return e;
    // Drawn after the white band, which would otherwise wipe it out. With u = 1 the bar starts 1
    // below the title height and is 3 high; with u = 2 it starts 3 below and is 6 high.
    const CanvasRect bar{view.x, titleHeight + 2 * u - 1, view.width, 3 * u};
    if (QelError e = canvas->FillRectBlack(kPresTargetOffscreen, &bar)) return e;

    // The same steps as for the title pane, but over the notes text, and with the margin handed
    // over before the pane gets its rectangle.
    if (QelError e = notesPane->SetContext(context, bars, notes, 0)) return e;
    if (QelError e = notes->GetObjectRange(uint16_t(slide), kPresNotesText, &start, &end)) return e;
    if (QelError e = notesPane->CreateRootBlock(start, end, view.width)) return e;
    notesPane->SetViewRect(&margin);
    PresArea notesArea;
    notesArea.x = view.x;
    notesArea.y = view.y + titleHeight + kSeparatorUnits * u - 1;
    notesArea.width = view.width;
    notesArea.height = view.height - titleHeight - kSeparatorUnits * u;
    // The area places the pane within the view, while the origin places its content on the canvas.
    // There the notes follow the title and the separator, so the two panes do not share canvas
    // rows.
    const CanvasPoint notesOrigin{0, titleHeight + kSeparatorUnits * u};
    if (QelError e = notesPane->SetPaneRect(&notesArea, &notesOrigin)) return e;
    slideIndex = slide;
    return kQelOk;
}

// Before the first LayOut there is nothing to paint, which is not an error. The rectangle passed
// in is ignored, and the whole view is the clip for both panes.
QelError DPresNoteView::Paint(const QelRect*) {
    if (!titlePane || !notesPane) return kQelOk;
    DCanvasManager* canvas = CanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    const int32_t u = canvas->metrics.metricsSet > 0 ? canvas->metrics.metricsSet : 1;
    QelRect title{};
    if (QelError e = titlePane->GetWindowRect(&title)) return e;
    // This bar goes straight to the window, not to the offscreen target as in LayOut, and is
    // placed from the title pane's actual rectangle. The panes are drawn after it, so they win
    // wherever they overlap it.
    const CanvasRect bar{title.x, title.y + title.height + 2 * u - 1, title.width, 5 * u};
    if (QelError e = canvas->FillRectBlack(kPresTargetWindow, &bar)) return e;
    const CanvasRect clip{view.x, view.y, view.width, view.height};
    if (QelError e = titlePane->Draw(&clip)) return e;
    return notesPane->Draw(&clip);
}

// Any text object other than the notes belongs to the title pane. The result is null before
// LayOut, so callers test both panes first.
DWindow* DPresNoteView::PaneForText(uint16_t textObject) const {
    return textObject == kPresNotesText ? notesPane : titlePane;
}

// A null result always comes with an error set. kPaneAnyScrollbar, which key scrolling passes,
// means the notes pane; any other value must belong to one of the two panes.
DWindow* DPresNoteView::PaneForScrollbar(uint32_t scrollbar, QelError* error) const {
    *error = kQelOk;
    if (!titlePane || !notesPane) {
        *error = ssViewErrInvalidParam;
        return nullptr;
    }
    if (scrollbar == kPaneAnyScrollbar) return notesPane;
    if (titlePane->OwnsScrollbar(scrollbar)) return titlePane;
    if (notesPane->OwnsScrollbar(scrollbar)) return notesPane;
    *error = generalErrInvalidParameter;
    return nullptr;
}

// kind 0 by pixels, 1 by a line, 2 by a page.
QelError DPresNoteView::ScrollPane(uint32_t kind, uint32_t direction, int32_t amount, uint32_t scrollbar) {
    QelError error = kQelOk;
    DWindow* pane = PaneForScrollbar(scrollbar, &error);
    if (!pane) return error;
    bool moved = false;
    if (kind == 2) {
        error = pane->ScrollPage(direction, &moved);
    } else {
        if (kind == 1) {
            DCanvasManager* canvas = CanvasManager();
            // The line height replaces the caller's amount, which ScrollByLine passes as 0. Lines
            // and pixels then share ScrollLines below, and without a canvas the distance is zero.
            amount = canvas ? canvas->metrics.lineHeight : 0;
        }
        error = pane->ScrollLines(direction, amount, &moved);
    }
    // moved stays false when the pane is already at its end, and only then may the slide turn.
    if (error || moved || scrollbar != kPaneAnyScrollbar) return error;
    // Keys scroll on into the neighbouring slide; a scroll bar stays on its slide.
    if (direction == 0) {
        // Direction 0 goes back. The first slide has none before it, so the call succeeds without
        // doing anything.
        if (slideIndex > 0) return LayOut(slideIndex - 1);
        return kQelOk;
    }
    uint16_t count = 0;
    if (QelError e = model->GetSlideCount(&count, 0)) return e;
    // With 5 slides, index 3 goes on to 4, while index 4 stays because 4 + 1 is not below 5.
    if (slideIndex + 1 < count) return LayOut(slideIndex + 1);
    return kQelOk;
}

QelError DPresNoteView::ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) {
    return ScrollPane(0, direction, amount, scrollbar);
}

QelError DPresNoteView::ScrollByLine(uint32_t direction, uint32_t scrollbar) {
    return ScrollPane(1, direction, 0, scrollbar);
}

QelError DPresNoteView::ScrollByPage(uint32_t direction, uint32_t scrollbar) {
    return ScrollPane(2, direction, 0, scrollbar);
}

QelError DPresNoteView::ScrollToThumb(uint32_t position, uint32_t scrollbar) {
    QelError error = kQelOk;
    // The pane found is not used; the call checks that both panes exist and that the scroll bar is
    // one of theirs. The position is in thousandths of the scroll range.
    if (!PaneForScrollbar(scrollbar, &error)) return error;
    // Either pane's bar moves the notes: the title pane holds one title only.
    return notesPane->ScrollToThousandths(position);
}

QelError DPresNoteView::ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar) {
    if (QelError e = ScrollToThumb(position, scrollbar)) return e;
    // notesPane needs no test of its own, since ScrollToThumb succeeds only when both panes exist.
    return notesPane->RefreshScrollbar();
}

// The pane is chosen by the selection's anchor, so a drag keeps scrolling the text it began in.
// Whether it moved is not asked for, and reaching an end never turns the slide.
QelError DPresNoteView::DragScroll(uint32_t direction, int32_t amount) {
    if (!model || !titlePane || !notesPane) return kQelOk;
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection)) return kQelOk;
    return PaneForText(selection.anchorText)->ScrollLines(direction, amount, nullptr);
}

namespace {

using PaneCall = QelError (DWindow::*)(uint32_t, uint32_t, uint32_t, const CanvasPoint*, bool*);

// Offers the event to both panes, even when the first has handled it, and reports true if either
// did. An error from one pane ends the loop, leaving handledOut false. Panes not built yet are
// skipped, but a null point is an error.
QelError NotesViewPen(DWindow* first, DWindow* second, PaneCall call, int32_t x, int32_t y, uint32_t flags,
                      const PresPoint* point, bool* handledOut) {
    if (handledOut) *handledOut = false;
    if (!point) return generalErrNULLPointer;
    const CanvasPoint p{point->x, point->y};
    bool handled = false;
    for (DWindow* pane : {first, second}) {
        if (!pane) continue;
        bool one = false;
        if (QelError e = (pane->*call)(uint32_t(x), uint32_t(y), flags, &p, &one)) return e;
        handled = handled || one;
    }
    if (handledOut) *handledOut = handled;
    return kQelOk;
}

} // namespace

QelError DPresNoteView::OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    return NotesViewPen(notesPane, titlePane, &DWindow::OnPenDown, x, y, flags, point, handledOut);
}

QelError DPresNoteView::OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    return NotesViewPen(notesPane, titlePane, &DWindow::OnPenUp, x, y, flags, point, handledOut);
}

QelError DPresNoteView::OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    return NotesViewPen(notesPane, titlePane, &DWindow::OnPenMove, x, y, flags, point, handledOut);
}

// Unlike the pen calls, a null point or a missing pane counts as success here.
QelError DPresNoteView::HitTestObject(const PresPoint* point) {
    if (!point || !notesPane || !titlePane) return kQelOk;
    const CanvasPoint p{point->x, point->y};
    if (QelError e = notesPane->HitTestObject(&p)) return e;
    return titlePane->HitTestObject(&p);
}

// Pages the notes pane only and stays on the slide. Without that pane endReachedOut is left as it
// was, so the caller should set it beforehand.
QelError DPresNoteView::PageDown(bool* endReachedOut) {
    if (!notesPane) return kQelOk;
    return notesPane->PageDown(endReachedOut);
}

QelError DPresNoteView::WalkContent() {
    if (!titlePane || !notesPane) return kQelOk;
    if (QelError e = titlePane->WalkContent()) return e;
    return notesPane->WalkContent();
}

// The caret's path is title, notes, next slide's title, next slide's notes, with direction 1 going
// forward and 0 back. The pane tries the move first; only if it reports no movement is a caret in
// the neighbouring text worked out. That is set in the model alone, and a new slide is not laid
// out here.
QelError DPresNoteView::MoveCaret(uint32_t direction, uint32_t keyFlags) {
    if (!model || !titlePane || !notesPane) return ssViewErrInvalidParam;
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection)) return ssViewErrInvalidParam;
    bool moved = false;
    const QelError error = PaneForText(selection.anchorText)->MoveCaret(direction, keyFlags, &moved);
    if (error || moved) return error;

    // The caret stands at the end of its pane: it crosses to the next text.
    selectNotes = 0;
    const uint16_t slide = selection.anchorSlide;
    const bool inNotes = selection.anchorText == kPresNotesText;
    PresSelection next{};
    if (direction == 0 && inNotes) {
        uint32_t length = 0;
        // Going back enters a text at its end, hence the length. From the notes of slide 2 with a
        // title 12 long, the caret becomes slide 2, text 0, position 12.
        if (QelError e = NotesViewTextLength(model, slide, 0, &length)) return e;
        next = NotesViewCaret(slide, 0, length);
    } else if (direction == 1 && inNotes) {
        uint16_t count = 0;
        if (QelError e = model->GetSlideCount(&count, 0)) return e;
        // The last slide's notes are the end of the path, so the caret stays. The sum is done in
        // 32 bits so that it cannot wrap to 0.
        if (uint32_t(slide) + 1 >= count) return kQelOk;
        next = NotesViewCaret(uint16_t(slide + 1), 0, 0);
    } else if (direction == 1) {
        next = NotesViewCaret(slide, kPresNotesText, 0);
    } else if (direction == 0) {
        if (slide == 0) return kQelOk;
        uint32_t length = 0;
        if (QelError e = NotesViewTextLength(model, slide - 1u, kPresNotesText, &length)) return e;
        // From the title of slide 3 this gives the end of slide 2's notes; slide 0 has returned
        // above, so the subtraction cannot wrap.
        next = NotesViewCaret(uint16_t(slide - 1), kPresNotesText, length);
    } else {
        return kQelOk;
    }
    return model->SetSelection(&next);
}

// Brings the model's selection into sight, first going to its slide if another one is shown or no
// panes exist.
QelError DPresNoteView::ShowSelection(uint32_t firstMode, uint32_t secondMode) {
    if (!model) return ssViewErrInvalidParam;
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection)) return ssViewErrInvalidParam;
    if (selection.anchorSlide != slideIndex || !titlePane || !notesPane) {
        if (QelError e = GoToSlide(selection.anchorSlide)) return e;
        // Turning the slide can change the selection, as LayOut does when selectNotes is set, so
        // the copy read earlier may name the wrong pane.
        if (QelError e = model->GetSelection(&selection)) return e;
        if (!PresSelectionIsValid(&selection)) return ssViewErrInvalidParam;
    }
    return PaneForText(selection.anchorText)->ShowSelection(firstMode, secondMode);
}

// Gives the existing panes fresh ranges after the texts have changed, without building them anew
// as LayOut does.
QelError DPresNoteView::Reload() {
    if (!model || !titlePane || !notesPane) return ssViewErrInvalidParam;
    ResetCaretState();
    uint16_t count = 0;
    if (QelError e = model->GetSlideCount(&count, 0)) return e;
    // If the last slide was removed, the view falls back to the one before: index 4 with 4 slides
    // left becomes 3. Index 0 is not lowered, as it would wrap.
    if (slideIndex >= count && slideIndex > 0) slideIndex -= 1;
    uint32_t start = 0, end = 0;
    if (QelError e = TitleRange(slideIndex, &start, &end)) return e;
    if (QelError e = titlePane->SetRange(start, end)) return e;
    if (QelError e = notes->GetObjectRange(uint16_t(slideIndex), kPresNotesText, &start, &end)) return e;
    return notesPane->SetRange(start, end);
}

// Lets the pane update itself when the change lies within the range it shows; otherwise the view
// follows the selection to its slide. The caret state is reset first in either case, since it may
// describe the text before the change.
QelError DPresNoteView::ApplyTextChange(DPowerPointDataChangeMessage* notice, const uint32_t* ranges) {
    if (!notice || !ranges) return generalErrNULLPointer;
    ResetCaretState();
    if (!titlePane || !notesPane) return ssViewErrInvalidParam;
    const PresTextChange change = PresTextChangeFromRecord(ranges);
    DWindow* pane = PaneForText(uint16_t(notice->textObject));
    uint32_t start = 0, end = 0;
    pane->GetRange(&start, &end);
    // The pane still holds its range from before the change, so the old offsets are compared. For
    // a pane showing 100 to 140, a change of 110 to 120 goes to the pane, but one of 90 to 95 does
    // not.
    if (change.oldStart >= start && change.oldLast <= end) return pane->OnTextChanged(&change);
    // A change on the shown slide that falls outside its pane means that range and text disagree,
    // which is an error. A change on another slide is followed instead.
    if (notice->slideIndex == slideIndex) return ssViewErrInvalidParam;
    return ShowSelection(0, 2);
}

QelError DPresNoteView::OnSelectionChange(DSelectionChangeMessage* notice, uint32_t) {
    if (!notice) return generalErrNULLPointer;
    if (!titlePane || !notesPane || notice->firstSlide != slideIndex) return kQelOk;
    DPowerPointFlattener* text = notice->firstText == kPresNotesText ? notes : outline;
    uint32_t start = 0, end = 0;
    if (QelError e = text->GetObjectRange(notice->firstSlide, notice->firstText, &start, &end)) return e;
    // The notice counts from the start of its text object, while the pane counts in the flattened
    // text. For an object starting at 200, positions 3 to 8 become 203 to 208.
    return PaneForText(notice->firstText)->RedrawRange(start + notice->start, start + notice->end);
}

QelError DPresNoteView::OnCursorChange(uint32_t positionKey, uint32_t position) {
    if (!titlePane || !notesPane) return kQelOk;
    // The key packs the slide in its low 16 bits and the text object in its high 16 bits:
    // 0x00030002 is slide 2, text object 3.
    const uint16_t slide = uint16_t(positionKey & 0xffff);
    const uint16_t textObject = uint16_t(positionKey >> 16);
    if (slide != slideIndex) return kQelOk;
    DPowerPointFlattener* text = textObject == kPresNotesText ? notes : outline;
    uint32_t start = 0, end = 0;
    if (QelError e = text->GetObjectRange(slide, textObject, &start, &end)) return e;
    return PaneForText(textObject)->PlaceCaret(start + position);
}

// Leaves room for a scroll bar on both axes: a view of 240 by 200 with bars 13 wide gives a text
// area of 227 by 187. Without a scroll bar manager the whole view is used.
QelError DPresNoteView::SizeCanvas() {
    DCanvasManager* canvas = CanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    int32_t w = 0;
    if (IScrollbarManager* bars = context->platformExtender->GetScrollbarManager()) {
        if (QelError e = bars->GetScrollbarWidth(&w)) return e;
    }
    return canvas->SetTextAreaSize(view.width - w, view.height - w);
}

// On lack of memory viewOut is set to null as well as the error being returned. The new view still
// needs Initialize, as LayOut refuses to run without a model and both texts.
QelError CreatePresNoteView(IPresEditView** viewOut) {
    if (!viewOut) return generalErrNULLPointer;
    *viewOut = new (std::nothrow) DPresNoteView();
    return *viewOut ? kQelOk : generalErrMemoryError;
}

}  // namespace vistrel
