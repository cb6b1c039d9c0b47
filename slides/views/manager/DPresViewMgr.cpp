/*
 * Keeps one edit view of a presentation on screen and in step with the model, and owns what the
 * views share: caret, render engine, object cache and the flattened outline and notes texts. Setup
 * comes first, then BuildView makes a view. An operation that changes the view empties the queue,
 * raises nesting, does its work and drains the queue; a message that arrives meanwhile is queued
 * by ReceiveMessage and handled in that drain. Text changes update the flattened text before the
 * view hears of them, and a selection the current view does not show makes CheckViewForSelection
 * build another.
 */
#include "slides/views/manager/DPresViewMgr.h"

#include "foundation/messaging/DMessageQueue.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DPresNoteView.h"
#include "slides/views/DPresOutlineView.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/PresCaret.h"
#include "slides/views/ViewContext.h"
#include "slides/views/blocks/DViewBlock.h"
#include "slides/views/manager/DPresFindResult.h"
#include "slides/views/render/DPresSlideView.h"
#include "slides/views/render/PresObjectCache.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "slides/views/text/DRenderEngine.h"

#include <new>

namespace vistrel {

namespace {

// Holds a slide reference for one scope.
struct ManagerSlideRef {
    ISlide* slide = nullptr;
    ~ManagerSlideRef() {
        if (slide) slide->Release();
    }
};

} // namespace

// ---- Views ----

QelError PresMakeView(void*, uint32_t viewCode, IPresEditView** viewOut) {
    if (!viewOut) return generalErrNULLPointer;
    *viewOut = nullptr;
    if (viewCode == kViewCodeOutline) return CreatePresOutlineView(viewOut);
    if (viewCode == kViewCodeNotes) return CreatePresNoteView(viewOut);
    auto* slideView = new (std::nothrow) DPresSlideView();
    if (!slideView) return generalErrMemoryError;
    *viewOut = slideView;
    return kQelOk;
}

// ---- Life ----

DPresViewMgr::DPresViewMgr() = default;

DPresViewMgr::~DPresViewMgr() {
    // The manager and its queue leave the listener map first, so no notice can reach them while
    // they are taken apart.
    if (registered) {
        if (ListenerMap* map = Listeners()) {
            (void)ListenerMapRemove(map, kPresKeySelection, this);
            (void)ListenerMapRemove(map, kPresKeyDataChange, this);
            (void)ListenerMapRemove(map, kPresKeyViewRequest, queue);
        }
        registered = false;
    }
    delete queue;
    queue = nullptr;
    // The view was given the model, the cache, the flatteners and the context in Initialize, so it
    // goes before them.
    if (view) view->Release();
    view = nullptr;
    if (cache) cache->Release();
    cache = nullptr;
    // The controller's context outlives the manager: it must not keep pointers into what goes now.
    if (context) {
        // Each pointer is cleared just if it is still this manager's own; a value set by someone
        // else stays.
        if (context->model == model) context->model = nullptr;
        if (context->renderEngine == renderEngine) context->renderEngine = nullptr;
        if (context->caret == caret) context->caret = nullptr;
    }
    if (model) model->Release();
    model = nullptr;
    if (outlineFlattener) outlineFlattener->Release();
    if (notesFlattener) notesFlattener->Release();
    outlineFlattener = notesFlattener = nullptr;
    delete renderEngine;
    renderEngine = nullptr;
    delete caret;
    caret = nullptr;
    // With findBusy set, ForgetFind would return at once and leave findResult unreleased.
    findBusy = 0;
    ForgetFind();
    findText.Clear();
}

uint32_t DPresViewMgr::AddRef() { return static_cast<uint32_t>(++referenceCount); }

uint32_t DPresViewMgr::Release() {
    if (--referenceCount > 0) return static_cast<uint32_t>(referenceCount);
    delete this;
    return 0;
}

ListenerMap* DPresViewMgr::Listeners() const {
    return context && context->platformExtender ? context->platformExtender->GetListenerMap() : nullptr;
}

QelError DPresViewMgr::Setup(IModel* setupModel, const QelRect* setupViewRect, const QelRect* setupMarginRect,
                             ViewContext* setupContext) {
    if (!setupModel || !setupContext || !setupContext->platformExtender) return generalErrNULLPointer;
    // The model stays set when a later step of Setup fails, so a second call is refused then as
    // well.
    if (model) return generalErrInvalidParameter; // once per document
    model = setupModel->AddRef();
    context = setupContext;
    context->model = model;
    if (setupViewRect) viewRect = *setupViewRect;
    if (setupMarginRect) marginRect = *setupMarginRect;

    if (!cache && !(cache = PresObjectCache::Create())) return generalErrMemoryError;

    IPlatformExtender* extender = context->platformExtender;
    if (!renderEngine && !(renderEngine = new (std::nothrow) DRenderEngine())) return generalErrMemoryError;
    if (QelError e = renderEngine->Initialize(model, extender)) return e;
    context->renderEngine = renderEngine;

    if (!caret) {
        if (!(caret = new (std::nothrow) DCursor(kPresCaretOptions))) return ssViewErrMemoryError;
        if (QelError e = caret->Initialize(extender->GetTimerManager(), extender->GetCanvasManager(),
                                           context->callbackList))
            return e;
    }
    context->caret = caret;

    if (!outlineFlattener && !(outlineFlattener = new (std::nothrow) DOutlineViewFlattener()))
        return generalErrMemoryError;
    if (!notesFlattener && !(notesFlattener = new (std::nothrow) DNotesViewFlattener())) return generalErrMemoryError;
    if (QelError e = outlineFlattener->Attach(model)) return e;
    if (QelError e = notesFlattener->Attach(model)) return e;

    if (!queue && !(queue = new (std::nothrow) DMessageQueue())) return ssViewErrMemoryError;

    ListenerMap* map = Listeners();
    if (!map) return generalErrNULLPointer;
    // The queue itself listens on the view request key: that is how a message sent through the map
    // by Defer ends up in it.
    if (QelError e = ListenerMapAdd(map, kPresKeyViewRequest, queue)) return e;
    // The destructor takes the listeners out only if registered is set. A failure half way
    // therefore has to undo the earlier entries here, or the map would keep entries for a
    // destroyed manager.
    if (QelError e = ListenerMapAdd(map, kPresKeySelection, this)) {
        (void)ListenerMapRemove(map, kPresKeyViewRequest, queue);
        return e;
    }
    if (QelError e = ListenerMapAdd(map, kPresKeyDataChange, this)) {
        (void)ListenerMapRemove(map, kPresKeySelection, this);
        (void)ListenerMapRemove(map, kPresKeyViewRequest, queue);
        return e;
    }
    registered = true;
    return kQelOk;
}

uint32_t DPresViewMgr::GetCurrentViewCode() { return view ? view->GetViewCode() : 0xFFFFFFFF; }

uint32_t DPresViewMgr::GetCurrentSlideIndex() { return view ? view->GetCurrentSlideIndex() : 0xFFFFFFFF; }

// ---- Notices and the queue ----

QelError DPresViewMgr::Notify(uint32_t kind) {
    auto* notice = new (std::nothrow) DMessage(kind);
    if (!notice) return ssViewErrMemoryError;
    QelError e = kQelOk;
    if (ListenerMap* map = Listeners()) e = ListenerMapNotify(map, kPresKeyViewNotice, notice);
    notice->Release();
    return e;
}

// Asks for the selection to be shown when the running operation drains its queue, not right away.
// HandleSelectionNotice turns the value into the two arguments of the view's ShowSelection.
QelError DPresViewMgr::PostShowSelection(uint32_t value) {
    auto* request = new (std::nothrow) DShowSelectionMessage(value);
    if (!request) return ssViewErrMemoryError;
    QelError e = Defer(request);
    request->Release();
    return e;
}

// Goes through the map once Setup has registered the queue, so other listeners of that key hear
// the message too; before that it is put into the queue directly.
QelError DPresViewMgr::Defer(IMessage* message) {
    if (ListenerMap* map = Listeners(); map && registered) return ListenerMapNotify(map, kPresKeyViewRequest, message);
    if (!queue) return generalErrNULLPointer;
    return queue->ReceiveMessage(kPresKeyViewRequest, message);
}

void DPresViewMgr::EmptyQueue() {
    if (queue) queue->ReleaseAll();
}

// Needed after a failed operation: its error return can leave nesting raised, and ReceiveMessage
// would then go on queueing messages instead of handling them.
void DPresViewMgr::DropQueue() {
    EmptyQueue();
    nesting = 0;
}

// Handlers may queue more while this runs, such as the show-selection request after a view switch;
// the loop takes those too. On an error the rest stays queued until the next EmptyQueue.
QelError DPresViewMgr::ProcessQueue() {
    if (!queue) return kQelOk;
    while (!queue->IsEmpty()) {
        uint32_t key = 0;
        IMessage* message = nullptr;
        if (QelError e = queue->PopMessage(&key, &message)) return e;
        QelError e = HandleQueued(message);
        message->Release();
        if (e) return e;
    }
    return kQelOk;
}

QelError DPresViewMgr::HandleQueued(IMessage* message) {
    switch (message->GetType()) {
    case DSwitchViewMessage::kSwitch: {
        auto* request = static_cast<DSwitchViewMessage*>(message);
        // BuildView and not SwitchView, which would empty the queue being drained here.
        return BuildView(request->viewCode, true, request->slideIndex);
    }
    case kPresMessageSelectionChange:
    case DDragScrollMessage::kType:
    case kPresMessageCursorChange:
    case DShowSelectionMessage::kType:
        return HandleSelectionNotice(message);
    // Model notices that came in while an operation ran wait here like the views' requests, and are
    // handled as they would have been at once.
    case kPresMessageDataChange:
    case kPresMessageDataRedraw:
        return HandleDataNotice(message);
    default:
        return kQelOk;
    }
}

QelError DPresViewMgr::HandleSelectionNotice(IMessage* message) {
    switch (message->GetType()) {
    case kPresMessageSelectionChange: {
        auto* change = static_cast<DSelectionChangeMessage*>(message);
        if (change->firstSlide != change->secondSlide || change->firstText != change->secondText ||
            change->end < change->start)
            return ssViewErrInvalidParam;
        // Before the first view (or after the last) the model's notices have nobody to show them to.
        if (!view) return kQelOk;
        if (QelError e = view->OnSelectionChange(change, change->start)) return e;
        // A moved selection ends the remembered find, since going on from the old hit would no
        // longer start at the caret. During Find itself this does nothing.
        ForgetFind();
        return kQelOk;
    }
    case DDragScrollMessage::kType: {
        auto* drag = static_cast<DDragScrollMessage*>(message);
        if (!view) return kQelOk;
        if (QelError e = view->DragScroll(drag->direction, drag->amount)) return e;
        ForgetFind();
        return kQelOk;
    }
    case kPresMessageCursorChange: {
        auto* cursor = static_cast<DCursorChangeMessage*>(message);
        if (cursor->show) {
            if (!view) return kQelOk;
            // Slide in the low 16 bits, text in the high 16: slide 3 and text 2 give 0x00020003.
            const uint32_t key = uint32_t(cursor->slide) | (uint32_t(cursor->text) << 16);
            if (QelError e = view->OnCursorChange(key, cursor->position)) return e;
        } else if (caret) {
            if (QelError e = caret->StopBlinking()) return e;
        }
        ForgetFind();
        return kQelOk;
    }
    case DShowSelectionMessage::kType: {
        if (!view) return kQelOk;
        bool switched = false;
        // The selection may lie in a text the current view does not show, so the view is changed
        // first and view is then the new one. Whether it switched makes no difference: the
        // selection is shown either way.
        if (QelError e = CheckViewForSelection(false, &switched)) return e;
        if (!view) return generalErrNULLPointer;
        uint32_t first = 0, second = 0;
        // Reasons 1 and 3 become (0, 2), 4 and 5 become (2, 2), and the rest, such as the 2 sent
        // for a find hit, (0, 0).
        switch (static_cast<DShowSelectionMessage*>(message)->reason) {
        case 1:
        case 3: second = 2; break;
        case 4:
        case 5: first = second = 2; break;
        default: break;
        }
        return view->ShowSelection(first, second);
    }
    default:
        return kQelOk;
    }
}

QelError DPresViewMgr::HandleDataNotice(IMessage* message) {
    if (renderEngine) renderEngine->Reset();
    if (message->GetType() == kPresMessageDataChange) {
        auto* change = static_cast<DPowerPointDataChangeMessage*>(message);
        // A flagged change keeps the find and moves its positions; any other change ends it,
        // because its offsets can no longer be relied on.
        if (change->flag)
            ShiftFindPositions(change);
        else
            ForgetFind();
        return ApplyTextChange(change);
    }
    if (message->GetType() == kPresMessageDataRedraw) {
        ForgetFind();
        if (outlineFlattener) {
            if (QelError e = outlineFlattener->Attach(model)) return e;
        }
        if (notesFlattener) {
            if (QelError e = notesFlattener->Attach(model)) return e;
        }
        if (!view) return kQelOk;
        bool switched = false;
        if (QelError e = CheckViewForSelection(true, &switched)) return e;
        // A view just built has been laid out from the current model and needs no Reload, just its
        // selection shown.
        if (switched) return PostShowSelection(1);
        if (!view) return generalErrNULLPointer;
        QelError e = view->Reload();
        // The slide view has no text of its own to reload: it is drawn again from the model.
        if (e == generalErrNotImplemented) e = view->LayOut(view->GetCurrentSlideIndex());
        return e;
    }
    return kQelOk;
}

QelError DPresViewMgr::ReceiveMessage(uint32_t key, IMessage* message) {
    if (!message) return generalErrNULLPointer;
    // Comes before the key test: during an operation a message of any key is queued, and
    // HandleQueued later goes by its type alone.
    if (nesting > 0) return Defer(message);
    if (key != kPresKeyDataChange && key != kPresKeySelection) return kQelOk;
    EmptyQueue();
    ++nesting;
    QelError e = kQelOk;
    if (key == kPresKeyDataChange) {
        e = HandleDataNotice(message);
    } else {
        const uint32_t kind = message->GetType();
        if (kind == kPresMessageSelectionChange || kind == kPresMessageCursorChange ||
            kind == DShowSelectionMessage::kType)
            e = HandleSelectionNotice(message);
    }
    // Returning here leaves nesting above zero, so later messages are queued and not handled until
    // DropQueue resets the count.
    if (e) return e;
    if ((e = ProcessQueue())) return e;
    --nesting;
    return kQelOk;
}

// ---- Views ----

QelError DPresViewMgr::BuildView(uint32_t viewCode, bool layOut, uint32_t slideIndex) {
    // The show is no view: refused before anything changes, so the old view stays and can still paint.
    if (viewCode == kViewCodeShow) return generalErrNotImplemented;
    if (viewCode != 0 && !model) return generalErrNULLPointer; // no view before Setup
    auto* about = new (std::nothrow) DSwitchViewMessage(DSwitchViewMessage::kAboutToSwitch, viewCode,
                                                        uint16_t(slideIndex));
    if (!about) return ssViewErrMemoryError;
    QelError e = kQelOk;
    if (ListenerMap* map = Listeners()) e = ListenerMapNotify(map, kPresKeyViewNotice, about);
    about->Release();
    if (e) return e;

    // 0x7FFF7FFF asks for the slide now shown, so it has to be resolved while the old view still
    // exists.
    if (slideIndex == 0x7FFF7FFF) slideIndex = view ? view->GetCurrentSlideIndex() : 0;
    if (view) {
        IPresEditView* old = view;
        // Cleared before the Release, so code reached from the old view's destruction finds no
        // view and not a dying one.
        view = nullptr;
        old->Release();
    }
    if (viewCode != 0) {
        IPresEditView* made = nullptr;
        if ((e = viewFactory(viewFactoryContext, viewCode, &made))) return e;
        if (!made) return generalErrMemoryError;
        view = made;
        if ((e = view->Initialize(model, &viewRect, &marginRect, context, outlineFlattener, notesFlattener, cache,
                                  slideIndex)))
            return e;
        if (layOut && (e = view->LayOut(slideIndex))) return e;
    }
    if ((e = Notify(kViewNoticeSwitched))) return e;
    ForgetFind();
    return kQelOk;
}

QelError DPresViewMgr::SwitchView(uint32_t viewCode, bool layOut, uint32_t slideIndex) {
    // Asking for the view already shown changes nothing, and slideIndex is ignored then; GoToSlide
    // is the way to another slide.
    if (view && view->GetViewCode() == viewCode) return kQelOk;
    EmptyQueue();
    ++nesting;
    if (QelError e = BuildView(viewCode, layOut, slideIndex)) return e;
    return EndFrame(ProcessQueue());
}

QelError DPresViewMgr::RestoreViewState(ViewState* state) {
    EmptyQueue();
    ++nesting;
    if (!state) return generalErrNULLPointer;
    // Checked against the model before BuildView, so a state that does not fit is turned down
    // while the current view still stands.
    if (QelError e = ViewStateValidate(state, model)) return e;
    if (QelError e = BuildView(state->GetViewCode(), true, state->GetSlideIndex())) return e;
    if (!view) return generalErrNULLPointer;
    if (QelError e = view->SetViewState(state)) return e;
    return EndFrame(ProcessQueue());
}

QelError DPresViewMgr::SetViewRect(const QelRect* rect) {
    EmptyQueue();
    ++nesting;
    // An empty rectangle is refused before it is stored, because BuildView hands viewRect to each
    // later view.
    if (!rect || rect->width < 1 || rect->height < 1) return ssViewErrInvalidParam;
    viewRect = *rect;
    if (view) {
        if (QelError e = view->SetMetrics(rect)) return e;
        if (QelError e = view->LayOut(view->GetCurrentSlideIndex())) return e;
    }
    return EndFrame(ProcessQueue());
}

QelError DPresViewMgr::Refresh() {
    if (!view) return generalErrInvalidParameter;
    return Forward([this] { return view->LayOut(view->GetCurrentSlideIndex()); });
}

QelError DPresViewMgr::GoToSlide(uint32_t index) {
    EmptyQueue();
    ++nesting;
    if (!view) return ssViewErrInvalidParam;
    if (QelError e = Notify(kViewNoticeSlideChangeStarts)) return e;
    if (QelError e = view->GoToSlide(index)) return e;
    if (QelError e = Notify(kViewNoticeSlideChangeDone)) return e;
    QelError e = EndFrame(ProcessQueue());
    // Also done when draining the queue failed: the view has moved by then, so the remembered hit
    // is no longer the place to go on from.
    ForgetFind();
    return e;
}

QelError DPresViewMgr::Paint(const QelRect* rect) {
    if (!view) return generalErrNULLPointer;
    return view->Paint(rect);
}

QelError DPresViewMgr::GetViewState(ViewState* state) {
    if (!view || !state) return generalErrNULLPointer;
    return view->GetViewState(state);
}

// The argument is worked out before the body runs, so in EndFrame(ProcessQueue()) nesting is still
// raised while the queue drains, and messages sent meanwhile are queued for the same drain. The
// count drops even if draining failed.
QelError DPresViewMgr::EndFrame(QelError processed) {
    --nesting;
    return processed;
}

// The frame shared by calls that go straight to the view. The operation runs before Forward
// returns, so lambdas may hold the caller's arguments by reference. If it fails, the queue is not
// drained and nesting stays raised.
template <typename Operation> QelError DPresViewMgr::Forward(Operation operation) {
    if (!view) return generalErrNULLPointer;
    EmptyQueue();
    ++nesting;
    if (QelError e = operation()) return e;
    return EndFrame(ProcessQueue());
}

QelError DPresViewMgr::ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) {
    return Forward([&] { return view->ScrollBy(direction, amount, scrollbar); });
}

QelError DPresViewMgr::ScrollByLine(uint32_t direction, uint32_t scrollbar) {
    return Forward([&] { return view->ScrollByLine(direction, scrollbar); });
}

QelError DPresViewMgr::ScrollByPage(uint32_t direction, uint32_t scrollbar) {
    return Forward([&] { return view->ScrollByPage(direction, scrollbar); });
}

QelError DPresViewMgr::ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar) {
    return Forward([&] { return view->ScrollToThumbAndUpdate(position, scrollbar); });
}

QelError DPresViewMgr::OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    return Forward([&] { return view->OnPenDown(x, y, flags, point, handledOut); });
}

QelError DPresViewMgr::OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    // Without a view a lifted pen is no error, unlike the other pen calls, and handledOut is left
    // as it was.
    if (!view) return kQelOk;
    return Forward([&] { return view->OnPenUp(x, y, flags, point, handledOut); });
}

QelError DPresViewMgr::OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) {
    return Forward([&] { return view->OnPenMove(x, y, flags, point, handledOut); });
}

QelError DPresViewMgr::MoveCaret(uint32_t direction, uint32_t keyFlags) {
    return Forward([&] { return view->MoveCaret(direction, keyFlags); });
}

// ---- The view for the selection and text changes ----

QelError DPresViewMgr::CheckViewForSelection(bool fromEdit, bool* switchedOut) {
    *switchedOut = false;
    if (!model) return generalErrNULLPointer;
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection)) return ssViewErrInvalidParam;
    const uint32_t current = view ? view->GetViewCode() : 0xFFFFFFFF;
    // Notes text wants the notes view and body text the outline, even when the slide view is up. A
    // title or a whole slide stays in the current view, except that an edit moves it from the
    // slide view to the outline.
    uint32_t wanted = kViewCodeOutline;
    if (selection.anchorText == kPresNotesText) {
        wanted = kViewCodeNotes;
    } else {
        bool slideLevel = selection.anchorText == kPresWholeSlide;
        if (!slideLevel) {
            uint32_t slideId = 0;
            if (QelError e = model->GetSlideId(selection.anchorSlide, &slideId, 0)) return e;
            ManagerSlideRef ref;
            if (QelError e = model->GetSlide(slideId, &ref.slide)) return e;
            if (!ref.slide) return ssViewErrInvalidParam;
            uint32_t type = 0;
            if (QelError e = ref.slide->GetTextType(selection.anchorText, &type)) return e;
            slideLevel = type == kTextTypeTitle || type == kTextTypeCenterTitle;
        }
        // A title or the slide itself belongs in the slide view too; an edit there moves to the outline.
        if (slideLevel) wanted = (current == kViewCodeSlide && fromEdit) ? kViewCodeOutline : current;
    }
    if (wanted == current) return kQelOk;
    if (QelError e = BuildView(wanted, true, selection.anchorSlide)) return e;
    *switchedOut = true;
    return kQelOk;
}

QelError DPresViewMgr::ApplyTextChange(DPowerPointDataChangeMessage* notice) {
    if (!notice) return ssViewErrInvalidParam;
    DPowerPointFlattener* flattener = notice->textObject == kPresNotesText ? notesFlattener : outlineFlattener;
    if (!flattener) return ssViewErrInvalidParam;
    const auto slide = uint16_t(notice->slideIndex);
    const auto object = uint16_t(notice->textObject);
    uint32_t oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
    int32_t delta = 0;
    // A text the flattened text does not hold (a text box the outline leaves out) changes nothing there.
    if (flattener->GetObjectRange(slide, object, &oldStart, &oldEnd) != kQelOk) return RedrawSlideView();
    // Has to sit between the two range reads: it brings the flattened text up to the model's new
    // length, after which the old range can no longer be asked for.
    if (QelError e = flattener->UpdateItemLength(model, slide, object, &delta)) return e;
    if (QelError e = flattener->GetObjectRange(slide, object, &newStart, &newEnd)) return e;
    // Without a view the flattened text is kept right for the next one; nothing else needs telling.
    if (!view) return kQelOk;

    // By default the whole text counts as changed, with inclusive ends. A text at 100 to 119 that
    // grows by 5 gives {100, 119, 100, 124, 5}.
    uint32_t record[5] = {oldStart, oldEnd - 1, newStart, newEnd - 1, uint32_t(delta)};
    const bool carriesRanges = notice->oldStart != kPresNotFound && notice->oldEnd != kPresNotFound &&
                               notice->newStart != kPresNotFound && notice->newEnd != kPresNotFound &&
                               uint32_t(notice->lengthDifference) != kPresNotFound;
    // The notice's narrower ranges are taken if its length difference agrees with the one just
    // measured; they count from the start of the text, so 4 in a text at 100 becomes 104. If the
    // two disagree, the whole-text record stands.
    if (carriesRanges && notice->lengthDifference == delta) {
        record[0] = oldStart + notice->oldStart;
        record[1] = oldStart + notice->oldEnd;
        record[2] = newStart + notice->newStart;
        record[3] = newStart + notice->newEnd;
        record[4] = uint32_t(notice->lengthDifference);
    }
    if (notice->changeKind == 0) {
        bool switched = false;
        if (QelError e = CheckViewForSelection(true, &switched)) return e;
        // The new view was laid out with the changed text already in the flattener, so it needs no
        // record.
        if (switched) return PostShowSelection(1);
    }
    QelError e = view->ApplyTextChange(notice, record);
    if (e == generalErrNotImplemented) return RedrawSlideView();
    return e;
}

QelError DPresViewMgr::RedrawSlideView() {
    // The slide view keeps no text of its own: a changed text is drawn again with its slide.
    if (view && view->GetViewCode() == kViewCodeSlide) return view->LayOut(view->GetCurrentSlideIndex());
    return kQelOk;
}

}  // namespace vistrel
