// The word view: start-up, the operation discipline and its message pump, model notices, groups, split
// views, sub-story panes and the saved view state.
#include "word/layout/windows/DWordView.h"

#include "foundation/messaging/ListenerMap.h"
#include "word/layout/DCanvasManager.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DResourceManager.h"
#include "word/layout/blocks/BlockMessages.h"
#include "word/layout/windows/WindowMessages.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/messages/SelectionMessages.h"
#include "word/model/model/DWordViewState.h"

#include <algorithm>
#include <new>

namespace scribon {

namespace {

// Takes over the caller's reference: the message is released once after delivery, whether or not
// delivery worked. A null message is reported as out of memory, so callers can pass the result of
// a nothrow new straight in.
QelError ViewNotify(ViewEnvironment* environment, uint32_t key, DMessage* message) {
    if (!message) return wordViewErrMemoryError;
    const QelError e = ListenerMapNotify(environment->listenerMap, key, message);
    message->Release();
    return e;
}

// For these stories a pane covers one text box, not the whole story, so callers look the range up
// through GetTextBoxIndex and GetTextBoxRangeAt instead of GetStoryRange.
bool ViewIsTextBoxStory(uint32_t story) { return story == kStoryTextBoxes || story == kStoryHeaderTextBoxes; }

// The largest pane height a saved state may name.
constexpr int32_t kViewStateMaxHeight = 32767;

} // namespace

// A nonzero reserved2 becomes the reset argument of OpenPane. OpenPaneForSelection sets it to 1;
// OpenStoryWindow leaves it as the message was constructed.
bool OpenSubWindowResets(const DOpenSubWindowMessage* message) { return message && message->reserved2 != 0; }

// A listener without a view accepts the notice and does nothing, so the sender sees no error.
QelError DWordViewListener::ReceiveMessage(uint32_t key, IMessage* message) {
    return view ? view->OnModelMessage(key, message) : kQelOk;
}

DWordView::DWordView() {
    selectionState = ViewSelectionState{};
    selectionState.level = kBlockUnknown;
}

// Children are released first, while the environment still points at the render engine and the
// caret. The environment's pointers are cleared only if they still refer to this view's objects,
// so an engine or caret put there by someone else stays in place.
DWordView::~DWordView() {
    ReleaseAllChildren();
    delete queue;
    queue = nullptr;
    if (environment && environment->renderEngine == renderEngine) environment->renderEngine = nullptr;
    delete renderEngine;
    renderEngine = nullptr;
    if (environment && environment->cursor == caret) environment->cursor = nullptr;
    delete caret;
    caret = nullptr;
    delete listener;
    listener = nullptr;
}

// ---- Start-up and life ---------------------------------------------------------------------------------------

QelError DWordView::Initialize(ViewEnvironment* env, IScrollbarManager* bars) {
    // The environment is filled step by step: engine, caret and selection state are in place
    // before DWindowBase::Init receives it. Each object is created only if it is still null, so a
    // call after a failed attempt reuses what that attempt made.
    if (!env) return wordViewErrIndexOutOfRange;
    if (!renderEngine) {
        renderEngine = new (std::nothrow) DRenderEngine();
        if (!renderEngine) return wordViewErrMemoryError;
    }
    env->renderEngine = renderEngine;
    if (QelError e = renderEngine->Init(env->model, env->platform)) return e;
    if (!caret) {
        caret = new (std::nothrow) DCursor();
        if (!caret) return wordViewErrMemoryError;
    }
    env->cursor = caret;
    if (QelError e = caret->Init(env->timerManager, env->canvasManager, env->callbackList)) return e;
    // The environment gets the address of a member of this view, so the pointer is valid only as
    // long as the view lives.
    env->selectionState = &selectionState;
    if (QelError e = DWindowBase::Init(kStoryMain, env, bars, nullptr)) return e;
    if (!queue) {
        queue = new (std::nothrow) DMessageQueue();
        if (!queue) return wordViewErrMemoryError;
    }
    if (!listener) {
        listener = new (std::nothrow) DWordViewListener(this);
        if (!listener) return wordViewErrMemoryError;
    }
    // The queue listens for view requests and the listener for the three model channels.
    // OnModelMessage relies on this split: a notice that arrives during an operation is sent again
    // on kChannelViewRequest and so lands in the queue.
    if (QelError e = ListenerMapAdd(env->listenerMap, kChannelViewRequest, queue)) return e;
    for (uint32_t key : {kChannelSelection, kChannelDataChange, kChannelShowSelection})
        if (QelError e = ListenerMapAdd(env->listenerMap, key, listener)) return e;
    return kQelOk;
}

// Tears down what is on screen and stops the notices, but keeps the queue, engine, caret and
// listener objects for the destructor. The group pointers and activeChild are cleared because the
// windows they named have been released.
QelError DWordView::RemovePanesAndListeners() {
    ReleaseAllChildren();
    activeGroup = previousGroup = nullptr;
    activeChild = nullptr;
    if (environment && environment->canvasManager && rect.width > 0 && rect.height > 0) {
        if (QelError e = environment->canvasManager->EraseRect(kTargetScreen, &rect)) return e;
    }
    // The rectangle was needed for erasing above. Once it is empty, a second call has nothing to
    // erase.
    rect = CanvasRect{};
    if (environment && environment->listenerMap) {
        if (queue) (void)ListenerMapRemove(environment->listenerMap, kChannelViewRequest, queue);
        if (listener)
            for (uint32_t key : {kChannelSelection, kChannelDataChange, kChannelShowSelection})
                (void)ListenerMapRemove(environment->listenerMap, key, listener);
    }
    return kQelOk;
}

// Returns the view to the idle state. FinishOperation leaves busyDepth raised when the work
// failed, and while it is raised OnModelMessage only defers notices; setting it to zero lets them
// be handled directly again.
void DWordView::DiscardPendingMessages() {
    if (queue) queue->ReleaseAll();
    busyDepth = 0;
}

// ---- The discipline and the pump -----------------------------------------------------------------------------

void DWordView::BeginOperation() {
    // Messages left over from an earlier operation are dropped before the depth goes up. Code
    // already running inside an operation must therefore not call this casually: it would throw
    // away requests that still wait in the queue. That is why inner steps call the DWindowList
    // versions or the On... handlers.
    if (queue && !queue->IsEmpty()) queue->ReleaseAll();
    ++busyDepth;
}

// Closes what BeginOperation opened. The queue is pumped while busyDepth is still raised, so a
// model notice caused by a handler joins the same queue and is met by the same loop. If the work
// failed, nothing is pumped and the depth stays as it is. EndUpdate runs in both cases and its
// result is ignored.
QelError DWordView::FinishOperation(QelError work, uint32_t endFlag) {
    QelError result = work;
    if (work == kQelOk) {
        result = ProcessQueuedMessages();
        if (busyDepth > 0) --busyDepth;
    }
    (void)EndUpdate(endFlag);
    return result;
}

// Handles queued messages in order until the queue is empty or a handler fails. Handlers may queue
// more, which the same loop then reaches. Lack of room for a pane does not stop the loop: it is
// remembered and returned at the end, so the messages behind it are still handled. After any other
// error the rest stay queued until the next BeginOperation drops them.
QelError DWordView::ProcessQueuedMessages() {
    if (!queue) return wordViewErrIndexOutOfRange;
    QelError error = kQelOk;
    bool noRoom = false;
    DHyperlinkMessage* kept = nullptr;
    while (error == kQelOk && !queue->IsEmpty()) {
        IMessage* message = nullptr;
        if ((error = queue->PopMessage(nullptr, &message)) != kQelOk) break;
        // Each popped message is released at the bottom of the loop unless keep is set. A new case
        // must not release its message itself.
        bool keep = false;
        switch (message->GetType()) {
        case kMessageOpenSubWindow:
            error = OnOpenSubWindow(static_cast<DOpenSubWindowMessage*>(message), true);
            if (error == wordViewErrNoRoom) {
                noRoom = true;
                error = kQelOk;
            }
            break;
        case kMessageShowSelection:
            error = OnShowSelection(static_cast<DShowSelectionMessage*>(message));
            if (error == wordViewErrNoRoom) {
                noRoom = true;
                error = kQelOk;
            }
            break;
        case kMessageSelectionChange: error = OnSelectionChange(static_cast<DSelectionChangeMessage*>(message)); break;
        case kMessageDragScroll: {
            auto* drag = static_cast<DDragScrollMessage*>(message);
            // Calls the list's Scroll directly. ScrollPane would begin a new operation and so
            // discard the messages still waiting behind this one.
            error = DWindowList::Scroll(drag->edge, drag->amount, kNoScrollbar);
            break;
        }
        case kMessageCursorChange: error = OnCursorChange(static_cast<DCursorChangeMessage*>(message)); break;
        case kMessageTitleBarFocus:
            // Redraws only if the focus moved between groups during this operation. previousGroup
            // still names the group that lost it, so RedrawSelection repaints both.
            if (previousGroup && previousGroup != activeGroup) error = RedrawSelection();
            break;
        case kMessageHyperlink:
            // The first hyperlink message is held back until the queue has been drained, and later
            // ones in the same run are released unused. The main window thus gets at most one per
            // pump, after the view has settled.
            if (!kept) {
                kept = static_cast<DHyperlinkMessage*>(message);
                keep = true;
            }
            break;
        case kMessageWindowClosed: error = OnWindowClosed(); break;
        default: break;
        }
        if (!keep) message->Release();
    }
    // From here on selection redraws reach the active group alone. Clearing this earlier would
    // leave the group that lost the focus with its old caret or selection drawn.
    previousGroup = nullptr;
    if (kept) {
        // A failed run does not follow the link, but the kept message is released either way.
        if (error == kQelOk) error = ListenerMapNotify(environment->listenerMap, kChannelMainWindow, kept);
        kept->Release();
    }
    if (error != kQelOk) return error;
    return noRoom ? wordViewErrNoRoom : kQelOk;
}

// Entry point for model notices. When the view is idle, the notice gets an operation of its own.
// When it is busy, the notice is passed to the view's queue, so the panes are not changed in the
// middle of a running step.
QelError DWordView::OnModelMessage(uint32_t key, IMessage* message) {
    if (!message) return wordViewErrIndexOutOfRange;
    if (busyDepth > 0) {
        ++deferredNotices;
        return ListenerMapNotify(environment->listenerMap, kChannelViewRequest, message);
    }
    BeginOperation();
    QelError e = kQelOk;
    uint32_t endFlag = 1;
    const uint32_t type = message->GetType();
    if (key == kChannelSelection) {
        // Notices on the selection channel finish with end flag 0; those on the other channels
        // keep 1.
        endFlag = 0;
        if (type == kMessageSelectionChange) e = OnSelectionChange(static_cast<DSelectionChangeMessage*>(message));
        else if (type == kMessageCursorChange) e = OnCursorChange(static_cast<DCursorChangeMessage*>(message));
    } else if (key == kChannelDataChange) {
        // Runs for whatever type arrives on the data channel, and before the panes react, so that
        // their layout does not start from the engine's current line.
        if (renderEngine) renderEngine->InvalidateLine();
        if (type == kMessageDataChange) e = OnDataChanged(static_cast<DDataChangeMessage*>(message));
    } else if (key == kChannelShowSelection && type == kMessageShowSelection) {
        e = OnShowSelection(static_cast<DShowSelectionMessage*>(message));
    }
    return FinishOperation(e, endFlag);
}

// ---- Model notices -------------------------------------------------------------------------------------------

QelError DWordView::OnDataChanged(DDataChangeMessage* change) {
    // Text has changed, so remembered positions, the wanted column and the line-end flag no longer
    // hold. They are reset before the early return below, so this happens even for changes that
    // are not passed to the panes.
    if (!change) return wordViewErrIndexOutOfRange;
    selectionState.caretAtLineEnd = 0;
    selectionState.first = selectionState.second = kQelUnknown;
    selectionState.reserved = kQelUnknown;
    selectionState.desiredX = kBlockUnknown;
    selectionState.level = kBlockUnknown;
    // Changes of kind 1 with bit 0x20 set and bit 0x40 clear stop here. With kind 1, flags 0x20
    // return at once, while 0x60 goes on to the panes.
    if ((change->flags & 0x20) && !(change->flags & 0x40) && change->changeKind == 1) return kQelOk;
    return DWindowList::OnDataChanged(change);
}

// Repaints the changed ranges and skips empty ones, which cover no text. The message's
// caretArgument is used as the reason, which decides in InvalidateRange how much of the selection
// memory is forgotten.
QelError DWordView::OnSelectionChange(DSelectionChangeMessage* message) {
    for (uint32_t i = 0; i < message->rangeCount; ++i) {
        const CpRange& r = message->ranges[i];
        if (r.start == r.end) continue;
        if (QelError e = InvalidateRange(message->story, r.start, r.end, message->caretArgument)) return e;
    }
    return kQelOk;
}

// A nonzero phase carries a position, and the caret is placed there. Phase 0 only refreshes the
// caret where it is, and does nothing if there is no caret.
QelError DWordView::OnCursorChange(DCursorChangeMessage* message) {
    if (message->phase != 0) return PlaceCaret(message->story, message->caretPosition, message->caretArgument);
    return caret ? caret->Refresh() : kQelOk;
}

// Turns a reason from 1 to 8 into reveal modes and lets the active group scroll to the selection.
// If no pane there shows the selection's story, one is opened and the reveal is tried once more; a
// second failure is returned. Reasons 1 to 3 also refresh the active pane.
QelError DWordView::OnShowSelection(DShowSelectionMessage* message) {
    static const RevealRequest kModes[9] = {{0, 0, 0}, {2, 0, 1}, {0, 0, 2}, {0, 0, 0}, {0, 0, 2},
                                            {2, 0, 2}, {2, 2, 2}, {2, 1, 2}, {0, 0, 3}};
    const uint32_t reason = message->value;
    if (reason < 1 || reason > 8) return wordViewErrIndexOutOfRange;
    // The reason is the index into the table, so slot 0 is never read. Reason 6 gives {2, 2, 2},
    // and reason 8, posted by GoToBookmark, gives {0, 0, 3}. A copy is taken because startAtLeft
    // is set per call and the table is constant.
    RevealRequest mode = kModes[reason];
    mode.startAtLeft = showingDocument && reason == 3 ? 1 : 0;
    // The flag set by ShowDocument lasts for one valid show request, whatever its reason. Only
    // reason 3 turns it into startAtLeft.
    showingDocument = false;
    QelError e = RevealSelection(&mode);
    if (e == wordViewErrNoSuchPane) {
        if (QelError opened = OpenPaneForSelection()) return opened;
        e = RevealSelection(&mode);
    }
    if (e != kQelOk) return e;
    if (reason <= 3) return RefreshActivePane();
    return kQelOk;
}

// Builds the request that a tap would otherwise have queued and hands it directly to
// OnOpenSubWindow. The caller can then reveal the selection in the new pane at once, without
// waiting for another turn of the pump.
QelError DWordView::OpenPaneForSelection() {
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    auto* message = new (std::nothrow) DOpenSubWindowMessage();
    if (!message) return wordViewErrMemoryError;
    message->story = kStoryNoSelection;
    // The middle of the active group is used as the point, so that in a split view OnOpenSubWindow
    // finds this same group again.
    message->x = group->rect.x + group->rect.width / 2;
    message->y = group->rect.y + group->rect.height / 2;
    message->reserved2 = 1;
    IModel* model = environment->model;
    uint32_t story = kStoryNoSelection;
    QelError e = model->GetSelectionStory(&story);
    if (e == kQelOk) {
        message->story = story;
        if (ViewIsTextBoxStory(story)) {
            uint32_t count = 0;
            const CpRange* ranges = nullptr;
            e = model->GetSelection(story, &count, &ranges);
            if (e == kQelOk && (count == 0 || !ranges)) e = wordViewErrNoSuchPane;
            uint32_t index = 0;
            // The box is looked up by the lower end of the first range, since a selection may run
            // backwards: for a range from 40 to 25 the lookup uses 25.
            if (e == kQelOk) e = model->GetTextBoxIndex(story, std::min(ranges[0].start, ranges[0].end), &index);
            if (e == kQelOk) e = model->GetTextBoxRangeAt(story, index, &message->storyStart, &message->storyEnd);
        } else {
            e = model->GetStoryRange(story, &message->storyStart, &message->storyEnd);
        }
    }
    if (e == kQelOk) {
        message->target = message->storyStart;
        e = OnOpenSubWindow(message, true);
    }
    message->Release();
    return e;
}

// Opens a pane for the story in the group under the message's point, or in the active group if the
// point is in none. With retry set, a lack of room is answered by closing things, in at most two
// rounds: first the target group's sub panes, then, if it has none to close, the second group. If
// neither can be closed, wordViewErrNoRoom is returned.
QelError DWordView::OnOpenSubWindow(DOpenSubWindowMessage* message, bool retry) {
    if (!message) return wordViewErrIndexOutOfRange;
    const CanvasPoint point{message->x, message->y};
    auto findTarget = [&]() -> DWindowList* {
        if (!IsGrouped()) return this;
        for (uint32_t i = 0; i < children.count; ++i)
            if (WindowRectContains(Child(i)->rect, point)) return static_cast<DWindowList*>(Child(i));
        DWindowList* group = nullptr;
        return GetActiveGroup(&group) == kQelOk ? group : nullptr;
    };
    uint32_t title = 0;
    // The title is looked up before anything is opened or closed, so a story without a title
    // leaves the panes as they were.
    if (QelError e = StoryTitleId(message->story, &title)) return e;
    DWindowList* target = findTarget();
    if (!target) return wordViewErrNoSuchPane;
    auto open = [&]() -> QelError {
        uint32_t panes = 0;
        if (QelError e = CountPanes(&panes)) return e;
        // The limit applies to the panes of the whole view, not of the target group. Reaching it
        // gives the same error as missing height, so the loop below makes room in both cases.
        if (int32_t(panes) >= Canvas()->metrics.maxPaneCount) return wordViewErrNoRoom;
        return target->OpenPane(message->story, message->storyStart, message->storyEnd, message->target, title, true,
                                OpenSubWindowResets(message));
    };
    QelError e = open();
    for (uint32_t attempt = 0; retry && e == wordViewErrNoRoom && attempt < 2; ++attempt) {
        QelError closed = target->CloseSubPanes();
        if (closed == wordViewErrNothingToClose) {
            closed = CloseSecondGroup();
            if (closed == wordViewErrNothingToClose) return wordViewErrNoRoom;
            if (closed != kQelOk) return closed;
            // The target may have been the group that was just closed, so the old pointer must not
            // be used again. The open lambda holds target by reference and sees the new value.
            target = findTarget();
            if (!target) return wordViewErrNoSuchPane;
            DWindowBase* shown = nullptr;
            // The remaining group may already show this position. Then the request is met and no
            // second pane is opened.
            const QelError found = FindPane(message->story, message->target, &shown, nullptr);
            if (found == kQelOk && shown) return kQelOk;
            if (found != kQelOk && found != wordViewErrNoSuchPane) return found;
        } else if (closed != kQelOk) {
            return closed;
        }
        e = open();
    }
    return e;
}

// Finds a new place for the focus after a pane has closed. If the active group still has an active
// pane, nothing changes. Otherwise the previously active group takes over if it has one, and
// failing that the first pane of the active group is tapped.
QelError DWordView::OnWindowClosed() {
    DWindowBase* pane = nullptr;
    QelError e = FindActivePane(&pane, nullptr);
    if (e != kQelOk && e != wordViewErrNoSuchPane) return e;
    if (pane) return kQelOk;
    if (previousGroup && previousGroup != activeGroup && !previousGroup->IsPane()) {
        DWindowBase* shown = nullptr;
        e = static_cast<DWindowList*>(previousGroup)->FindActivePane(&shown, nullptr);
        if (e != kQelOk && e != wordViewErrNoSuchPane) return e;
        if (shown) {
            // Set directly, because SetActiveGroup would record the emptied group as previousGroup
            // and start a redraw.
            activeGroup = previousGroup;
            return kQelOk;
        }
    }
    DWindowList* group = nullptr;
    // A view with no group or pane left has nowhere to put the focus; that is not an error.
    if (GetActiveGroup(&group) != kQelOk || !group) return kQelOk;
    CanvasPoint corner{};
    if (group->GetFirstPaneOrigin(&corner) != kQelOk) return kQelOk;
    return TapView(corner);
}

// ---- Active group --------------------------------------------------------------------------------------------

QelError DWordView::GetActiveGroup(DWindowList** groupOut) {
    // An ungrouped view is its own group, and then this returns the view itself. Callers that
    // forward a virtual call to the result must test IsGrouped first, or they would call
    // themselves without end. In a grouped view, a missing active group is replaced by the first
    // child and remembered.
    if (!groupOut) return wordViewErrIndexOutOfRange;
    *groupOut = nullptr;
    if (children.count == 0) return wordViewErrNoSuchPane;
    if (!IsGrouped()) {
        *groupOut = this;
        return kQelOk;
    }
    if (!activeGroup || activeGroup == this) activeGroup = Child(0);
    *groupOut = static_cast<DWindowList*>(activeGroup);
    return kQelOk;
}

// Records which group has the focus. A plain pane stands for the view itself, so tapping from pane
// to pane in an ungrouped view changes nothing here. On a real change, say from group A to B,
// previousGroup keeps A until the pump ends, so the redraw reaches both.
QelError DWordView::SetActiveGroup(DWindowBase* group) {
    if (group && group->IsPane()) group = this;
    previousGroup = activeGroup;
    activeGroup = group;
    if (previousGroup == activeGroup) {
        previousGroup = nullptr;
        return kQelOk;
    }
    return RedrawSelection();
}

// While activeGroup is the view itself, the answer is true for whichever child asks: there are no
// groups to choose between, and the choice of pane is kept in activeChild.
bool DWordView::IsActiveChild(IParentWindow* child, uint32_t) {
    return (child && child == static_cast<IParentWindow*>(activeGroup)) || activeGroup == this;
}

// Draws the selection again where it stands, as a caret if it is a single empty range and as
// ranges otherwise. Reason 3 is used because it leaves the remembered column and positions alone;
// a change of focus does not move the selection.
QelError DWordView::RedrawSelection() {
    IModel* model = environment->model;
    uint32_t story = kStoryNoSelection, count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = model->GetSelectionStory(&story)) return e;
    if (story == kStoryNoSelection) return kQelOk;
    if (QelError e = model->GetSelection(story, &count, &ranges)) return e;
    if (count == 1 && ranges[0].start == ranges[0].end) return PlaceCaret(story, ranges[0].start, 3);
    for (uint32_t i = 0; i < count; ++i) {
        // Ends are put in ascending order first, so a backward selection from 40 to 25 is
        // repainted as 25 to 40.
        const uint32_t lower = std::min(ranges[i].start, ranges[i].end), upper = std::max(ranges[i].start, ranges[i].end);
        if (QelError e = InvalidateRange(story, lower, upper, 3)) return e;
    }
    return kQelOk;
}

// The list first settles activeChild, then the group is filled in if it is missing. SetActiveGroup
// turns a plain pane into the view itself; a view without children is also its own active group.
QelError DWordView::EnsureActivePane() {
    if (QelError e = DWindowList::EnsureActivePane()) return e;
    if (!activeGroup) {
        if (children.count > 0) return SetActiveGroup(Child(0));
        activeGroup = this;
        previousGroup = nullptr;
    }
    return kQelOk;
}

// Forgets the old choice completely. EnsureActivePane picks a group only when activeGroup is null,
// so it must be cleared here for the first child to be chosen again.
QelError DWordView::ResetActivePane() {
    activeGroup = previousGroup = nullptr;
    activeChild = Child(0);
    return EnsureActivePane();
}

// Removes the view's references to a child that is going away, since both group pointers are
// dereferenced later without further checks. Losing the active group clears both; losing the
// previous one clears only that.
void DWordView::ForgetChild(DWindowBase* child) {
    DWindowList::ForgetChild(child);
    if (child == activeGroup) activeGroup = previousGroup = nullptr;
    if (child == previousGroup) previousGroup = nullptr;
}

// In a grouped view the index written is the pane's place inside the active group, not a place
// among the view's own children.
QelError DWordView::FindActivePane(DWindowBase** paneOut, uint32_t* indexOut) {
    if (!IsGrouped()) return DWindowList::FindActivePane(paneOut, indexOut);
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    return group->FindActivePane(paneOut, indexOut);
}

// Searches the active group only. A pane that shows the position in the other group is not
// reported, and the caller sees wordViewErrNoSuchPane.
QelError DWordView::FindPane(uint32_t story, uint32_t position, DWindowBase** paneOut, uint32_t* indexOut) {
    if (!IsGrouped()) return DWindowList::FindPane(story, position, paneOut, indexOut);
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    return group->FindPane(story, position, paneOut, indexOut);
}

QelError DWordView::GetActivePaneOrFirst(DWindowBase** paneOut) {
    if (!IsGrouped()) return DWindowList::GetActivePaneOrFirst(paneOut);
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    return group->GetActivePaneOrFirst(paneOut);
}

QelError DWordView::RefreshActivePane() {
    if (!IsGrouped()) return DWindowList::RefreshActivePane();
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    return group->RefreshActivePane();
}

// Only the active group scrolls. The other half of a split view keeps its place, even if it shows
// the same story.
QelError DWordView::RevealSelection(const RevealRequest* modes) {
    if (!IsGrouped()) return DWindowList::RevealSelection(modes);
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    return group->RevealSelection(modes);
}

// Unlike the lookups above, this goes through all groups, because a story's panes may be open in
// both halves. The first error ends the loop and leaves later groups untouched.
QelError DWordView::ClosePanesOfStory(uint32_t story) {
    if (!IsGrouped()) return DWindowList::ClosePanesOfStory(story);
    for (uint32_t i = 0; i < children.count; ++i)
        if (QelError e = static_cast<DWindowList*>(Child(i))->ClosePanesOfStory(story)) return e;
    return kQelOk;
}

// The list divides the height among its children first. Each group then divides the rectangle it
// was given among its own panes, so the two steps cannot change places.
QelError DWordView::Relayout(const CanvasRect* newRect) {
    if (QelError e = DWindowList::Relayout(newRect)) return e;
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (child->IsPane()) continue;
        if (QelError e = static_cast<DWindowList*>(child)->Relayout(&child->rect)) return e;
    }
    return kQelOk;
}

// Group origins are derived from the view's before each group applies its positions. With originY
// 0, a view at y 20 and a group at y 170, the group's originY is 150. Child rectangles must be
// final by now, so Relayout comes first.
QelError DWordView::ApplySavedPositions() {
    for (uint32_t i = 0; i < children.count; ++i) {
        DWindowBase* child = Child(i);
        if (child->IsPane()) continue;
        auto* group = static_cast<DWindowList*>(child);
        group->originX = originX;
        group->originY = originY + child->rect.y - rect.y;
        if (QelError e = group->ApplySavedPositions()) return e;
    }
    return kQelOk;
}

// The reason decides what is forgotten before the repaint. Reason 1 drops reserved and the wanted
// column, 2 and 3 drop only the hyperlink flag, and other values clear the whole set. The active
// group is then repainted, followed by the group that has just lost the focus, if there is one.
QelError DWordView::InvalidateRange(uint32_t story, uint32_t from, uint32_t to, uint32_t reason) {
    switch (reason) {
    case 1:
        selectionState.reserved = kQelUnknown;
        selectionState.desiredX = kBlockUnknown;
        break;
    case 2:
    case 3: selectionState.penOnHyperlink = 0; break;
    default:
        selectionState.first = selectionState.second = selectionState.reserved = kQelUnknown;
        selectionState.desiredX = selectionState.level = kBlockUnknown;
        selectionState.caretAtLineEnd = selectionState.penOnHyperlink = 0;
        break;
    }
    if (!IsGrouped()) return DWindowList::InvalidateRange(story, from, to, reason);
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    if (QelError e = group->InvalidateRange(story, from, to, reason)) return e;
    if (previousGroup && previousGroup != group) return previousGroup->InvalidateRange(story, from, to, reason);
    return kQelOk;
}

// Resets the selection memory by the same reasons as InvalidateRange; keep the two switches alike.
// The previous group gets the call too, so that it can update a caret it no longer owns.
QelError DWordView::PlaceCaret(uint32_t story, uint32_t position, uint32_t reason) {
    switch (reason) {
    case 1:
        selectionState.reserved = kQelUnknown;
        selectionState.desiredX = kBlockUnknown;
        break;
    case 2:
    case 3: selectionState.penOnHyperlink = 0; break;
    default:
        selectionState.first = selectionState.second = selectionState.reserved = kQelUnknown;
        selectionState.desiredX = selectionState.level = kBlockUnknown;
        selectionState.caretAtLineEnd = selectionState.penOnHyperlink = 0;
        break;
    }
    if (!IsGrouped()) return DWindowList::PlaceCaret(story, position, reason);
    DWindowList* group = nullptr;
    if (QelError e = GetActiveGroup(&group)) return e;
    if (QelError e = group->PlaceCaret(story, position, reason)) return e;
    if (previousGroup && previousGroup != group) return previousGroup->PlaceCaret(story, position, reason);
    return kQelOk;
}

// ---- Layout --------------------------------------------------------------------------------------------------

QelError DWordView::UpdateCanvasSize() {
    // The view metrics are based on the area less one scrollbar width on both axes: 240 by 300
    // with a bar of 12 gives 228 by 288. Without a scrollbar manager the full size counts.
    DCanvasManager* canvas = Canvas();
    if (!canvas) return wordViewErrIndexOutOfRange;
    int32_t w = 0;
    if (scrollbars) {
        if (QelError e = scrollbars->GetScrollbarWidth(&w)) return e;
    }
    return canvas->InitViewMetrics(rect.width - w, rect.height - w);
}

QelError DWordView::Layout(const WindowLayout* layout, const CanvasPoint* origin) {
    BeginOperation();
    return FinishOperation(DWindowList::Layout(layout, origin));
}

// Shows the document from scratch with one pane for the main story. Areas larger than the
// off-screen canvas are refused before anything is released. The work sits in a lambda so that its
// early returns still pass through FinishOperation.
QelError DWordView::ShowDocument(const CanvasRect* area) {
    if (!area || !environment || !environment->IsComplete()) return wordViewErrIndexOutOfRange;
    DCanvasManager* canvas = Canvas();
    if (area->width > canvas->offscreenWidth || area->height > canvas->offscreenHeight) return wordViewErrRectTooLarge;
    BeginOperation();
    auto work = [&]() -> QelError {
        WindowLayout layout;
        layout.rect = *area;
        const CanvasPoint origin{0, 0};
        // A view that shows panes already starts over.
        ReleaseAllChildren();
        activeGroup = previousGroup = nullptr;
        // The list's Layout is called by name, because this class's own Layout would begin a
        // second operation inside this one.
        if (QelError e = DWindowList::Layout(&layout, &origin)) return e;
        if (QelError e = UpdateCanvasSize()) return e;
        storyType = kStoryMain;
        uint32_t from = 0, to = 0;
        if (QelError e = environment->model->GetStoryRange(kStoryMain, &from, &to)) return e;
        // Layout may already have given the view a pane; a second one must not be opened.
        if (children.count == 0) {
            if (QelError e = OpenPane(kStoryMain, from, to, kQelUnknown, kTitleNone, false, true)) return e;
        }
        // The posted request is handled by the pump in FinishOperation below. OnShowSelection then
        // sees this flag together with reason 3 and starts at the left edge.
        showingDocument = true;
        return PostShowSelection(environment, 3);
    };
    QelError e = work();
    // Lack of room is not a failure here. It is cleared before FinishOperation, which would
    // otherwise skip the pump and leave the depth raised, and again afterwards, because the pump
    // can report it too.
    if (e == wordViewErrNoRoom) e = kQelOk;
    e = FinishOperation(e);
    return e == wordViewErrNoRoom ? kQelOk : e;
}

// Returns an initialized, empty group that is not yet among the children. Until it is added, the
// caller owns it and must delete it through DeletingDestructor(1) on failure. The rectangle is set
// directly, so no pane is opened.
QelError DWordView::NewGroup(const CanvasRect& area, DWindowList** groupOut) {
    auto* group = new (std::nothrow) DWindowList();
    if (!group) return wordViewErrMemoryError;
    if (QelError e = group->Init(storyType, environment, scrollbars, this)) {
        group->DeletingDestructor(1);
        return e;
    }
    group->rect = area;
    group->originX = originX;
    // The group's origin is the view's, moved down by the group's distance from the view's top.
    group->originY = originY + area.y - rect.y;
    *groupOut = group;
    return kQelOk;
}

// Rebuilds the groups from a saved state in two passes: the first only reads and checks, the
// second replaces the children. A state that does not pass falls back to ShowDocument, so bad data
// costs the saved layout but not the document.
QelError DWordView::OpenWithViewState(const CanvasRect* area, DWordViewState* state) {
    if (!area || !environment || !environment->IsComplete()) return wordViewErrIndexOutOfRange;
    DCanvasManager* canvas = Canvas();
    if (area->width > canvas->offscreenWidth || area->height > canvas->offscreenHeight) return wordViewErrRectTooLarge;
    if (!state) return ShowDocument(area);
    // A saved state is checked before anything is built from it: heights from 1 to 32,767, ranges inside the
    // story's (or text box's) range and top positions inside their range; otherwise the document is shown
    // afresh. A height of 0 divided the layout by zero.
    uint32_t rows = 0;
    state->GetRowCount(&rows);
    // At most two rows are used, one for each half of a split view. RestorePanes gets the same
    // limited number, so further rows are neither checked nor built.
    rows = std::min<uint32_t>(rows, 2);
    int64_t sum = 0;
    bool sound = rows > 0;
    IModel* model = environment->model;
    for (uint32_t row = 0; row < rows && sound; ++row) {
        uint32_t count = 0, current = 0;
        if (state->GetEntryCount(row, &count) != kQelOk || count == 0 || state->GetCurrentEntry(row, &current) != kQelOk ||
            current >= count) {
            sound = false;
            break;
        }
        for (uint32_t column = 0; column < count && sound; ++column) {
            int32_t w[7] = {};
            if (state->GetEntry(row, column, w) != kQelOk) {
                sound = false;
                break;
            }
            // The casts to unsigned make negative values very large: a saved story of -1 becomes
            // 4294967295 and fails the upper bound below without a test of its own.
            const uint32_t story = uint32_t(w[1]), from = uint32_t(w[2]), to = uint32_t(w[3]), top = uint32_t(w[4]);
            if (w[0] < 1 || w[0] > kViewStateMaxHeight || story > kStoryHeaderTextBoxes || story == kStoryHeaders ||
                from >= to) {
                sound = false;
                break;
            }
            uint32_t s = 0, e = 0;
            if (ViewIsTextBoxStory(story)) {
                uint32_t index = 0;
                // The entry is measured against the one text box that holds its start, so a range
                // reaching into the next box is rejected.
                sound = model->GetTextBoxIndex(story, from, &index) == kQelOk &&
                        model->GetTextBoxRangeAt(story, index, &s, &e) == kQelOk;
            } else {
                sound = model->GetStoryRange(story, &s, &e) == kQelOk;
            }
            // The top must lie within the saved range or be kQelUnknown. For a range from 100 to
            // 200, 100 and 199 pass, while 200 does not.
            sound = sound && from >= s && to <= e && (top == kQelUnknown || (top >= from && top < to)) &&
                    w[5] != kBlockUnknown && std::abs(w[5]) <= kViewStateMaxHeight && w[6] >= 0 &&
                    w[6] <= kViewStateMaxHeight;
            sum += w[0];
        }
    }
    uint32_t activeRow = 0, activeChildIndex = 0;
    state->GetActivePaneRow(&activeRow);
    state->GetOtherPaneRow(&activeChildIndex);
    // Both values are used as child indexes after the restore, so each must name a row that will
    // be built.
    if (activeRow >= rows || activeChildIndex >= rows) sound = false;
    // The limit also holds for the total: two entries of 20000 each pass singly, but their sum of
    // 40000 sends the view to ShowDocument.
    if (!sound || sum <= 0 || sum > kViewStateMaxHeight) return ShowDocument(area);

    BeginOperation();
    auto work = [&]() -> QelError {
        WindowLayout layout;
        layout.rect = *area;
        const CanvasPoint origin{0, 0};
        ReleaseAllChildren();
        activeGroup = previousGroup = nullptr;
        // No pane of its own: the restored groups are the children.
        rect = *area;
        originX = origin.x;
        originY = origin.y;
        if (QelError e = UpdateCanvasSize()) return e;
        (void)layout;
        if (QelError e = RestorePanes(rows, state, false)) return e;
        // The groups were built with their saved heights. This fits them to the area given now,
        // which may differ in size.
        if (QelError e = Relayout(area)) return e;
        DWordViewStateHeader header{};
        state->GetHeader(&header);
        // The words are read in the order in which SaveViewState writes them; change both places
        // together.
        selectionState.first = uint32_t(header.viewWords[0]);
        selectionState.second = uint32_t(header.viewWords[1]);
        selectionState.unit = uint32_t(header.viewWords[2]);
        selectionState.penDownX = header.viewWords[3];
        selectionState.reserved = uint32_t(header.viewWords[4]);
        selectionState.desiredX = header.viewWords[5];
        selectionState.level = header.viewWords[6];
        selectionState.caretAtLineEnd = header.viewFlag & 1;
        selectionState.penOnHyperlink = (header.viewFlag >> 1) & 1;
        // Comes last, because it works out the groups' origins from the rectangles that Relayout
        // has just set.
        return ApplySavedPositions();
    };
    return FinishOperation(work());
}

// The first argument means something else here than in a group: the view takes the number of rows,
// while each group takes the index of its own row. Every row becomes one group, even a single one,
// so a restored view is always grouped. Groups after the first are restored with titled set.
QelError DWordView::RestorePanes(uint32_t rowCount, DWordViewState* state, bool) {
    int32_t top = rect.y;
    for (uint32_t row = 0; row < rowCount; ++row) {
        uint32_t count = 0;
        if (QelError e = state->GetEntryCount(row, &count)) return e;
        int32_t height = 0;
        for (uint32_t column = 0; column < count; ++column) {
            int32_t w[7] = {};
            if (QelError e = state->GetEntry(row, column, w)) return e;
            // A group is as high as its entries together. Rows of 120 and 80 in a view that starts
            // at y 10 give groups at y 10 and y 130.
            height += w[0];
        }
        DWindowList* group = nullptr;
        if (QelError e = NewGroup(CanvasRect{rect.x, top, rect.width, height}, &group)) return e;
        QelError e = group->RestorePanes(row, state, row != 0);
        if (e == kQelOk) e = AddChild(group, nullptr);
        if (e != kQelOk) {
            // Until AddChild succeeds the group belongs to this function. Groups from earlier rows
            // already belong to the view and stay there.
            group->DeletingDestructor(1);
            return e;
        }
        top += height;
    }
    uint32_t activeRow = 0, activeIndex = 0;
    state->GetActivePaneRow(&activeRow);
    state->GetOtherPaneRow(&activeIndex);
    if (activeIndex >= children.count || activeRow >= children.count) return wordViewErrNoSuchPane;
    activeChild = Child(activeIndex);
    activeGroup = Child(activeRow);
    previousGroup = nullptr;
    return kQelOk;
}

// Writes the panes and the selection memory, then closes the view: on success the children are
// gone, the rectangle is empty and the listeners are removed. It is therefore the last step for a
// shown document, not a snapshot to take while editing. An ungrouped view is written as a single
// row with both active indexes 0.
QelError DWordView::SaveViewState(DWordViewState* state) {
    if (!state) return wordViewErrIndexOutOfRange;
    if (children.count > 0) {
        if (IsGrouped()) {
            const uint32_t rows = children.count;
            if (QelError e = state->SetRowCount(rows)) return e;
            uint32_t activeRow = 0, activeIndex = 0;
            for (uint32_t i = 0; i < rows; ++i) {
                // Two indexes are saved because activeGroup and activeChild are separate pointers
                // and may name different groups.
                if (Child(i) == activeGroup) activeRow = i;
                if (Child(i) == activeChild) activeIndex = i;
                if (QelError e = static_cast<DWindowList*>(Child(i))->SaveRow(i, state)) return e;
            }
            if (QelError e = state->SetActivePaneRow(activeRow)) return e;
            if (QelError e = state->SetOtherPaneRow(activeIndex)) return e;
        } else {
            if (QelError e = state->SetRowCount(1)) return e;
            if (QelError e = SaveRow(0, state)) return e;
            if (QelError e = state->SetActivePaneRow(0)) return e;
            if (QelError e = state->SetOtherPaneRow(0)) return e;
        }
    }
    DWordViewStateHeader header{};
    header.viewWords[0] = int32_t(selectionState.first);
    header.viewWords[1] = int32_t(selectionState.second);
    header.viewWords[2] = int32_t(selectionState.unit);
    header.viewWords[3] = selectionState.penDownX;
    header.viewWords[4] = int32_t(selectionState.reserved);
    header.viewWords[5] = selectionState.desiredX;
    header.viewWords[6] = selectionState.level;
    // Bit 0 holds the line-end flag and bit 1 the hyperlink flag, so both together give 3.
    // OpenWithViewState takes them apart again in the same way.
    header.viewFlag = uint8_t((selectionState.caretAtLineEnd ? 1 : 0) | (selectionState.penOnHyperlink ? 2 : 0));
    state->SetHeader(&header);
    return RemovePanesAndListeners();
}

// ---- Splitting -----------------------------------------------------------------------------------------------

QelError DWordView::NotifyGroupsChanged() {
    // Tells listeners that the set of groups has changed. ViewNotify releases the message and
    // reports a failed allocation.
    return ViewNotify(environment, kChannelPlainMessage, new (std::nothrow) DMessage(kMessagePlain));
}

// Turns an ungrouped view into one with a single group that covers the same rectangle, so Split
// can add a second group beside it. Afterwards the group owns the panes and the view owns the
// group.
QelError DWordView::WrapPanesInGroup() {
    DWindowList* group = nullptr;
    if (QelError e = NewGroup(rect, &group)) return e;
    // The panes move into the group in display order; the view keeps only the group.
    while (children.count > 0) {
        auto* pane = reinterpret_cast<DWindowBase*>(children.head->value);
        if (QelError e = children.RemoveAt(0)) return e;
        // The parent must change along with the list, or the pane would go on reporting to the
        // view instead of its group.
        pane->parent = group;
        if (QelError e = group->children.PushBack(reinterpret_cast<uintptr_t>(pane))) return e;
    }
    // These pointers may name panes that now belong to the group, so they are cleared before a new
    // active child is chosen, first for the view and then inside the group.
    activeChild = nullptr;
    activeGroup = previousGroup = nullptr;
    if (QelError e = children.PushBack(reinterpret_cast<uintptr_t>(group))) {
        group->DeletingDestructor(1);
        return e;
    }
    if (QelError e = ResetActivePane()) return e;
    return group->ResetActivePane();
}

// Halves the view: the first group gives up the lower half and a second one opens there on the
// main story. If the half would be lower than the first group's minimum even after its sub panes
// are closed, nothing is split and no error is returned. The panes stay wrapped in their group in
// that case.
QelError DWordView::Split() {
    if (children.count == 0) return kQelOk;
    BeginOperation();
    auto work = [&]() -> QelError {
        if (Child(0)->IsPane()) {
            if (QelError e = WrapPanesInGroup()) return e;
        }
        if (children.count >= 2) return kQelOk;
        auto* first = static_cast<DWindowList*>(Child(0));
        // The division rounds down, so an odd height leaves the extra unit with the first group:
        // of 301, 150 are taken for the second.
        int32_t d = first->rect.height / 2;
        int32_t minimum = 0;
        if (QelError e = first->GetMinimumHeight(&minimum)) return e;
        if (d < minimum) {
            const QelError closed = first->CloseSubPanes();
            if (closed == wordViewErrNothingToClose) return kQelOk;
            if (closed != kQelOk) return closed;
            // Closing the sub panes changes the minimum, so both numbers are worked out again
            // before giving up.
            if (QelError e = first->GetMinimumHeight(&minimum)) return e;
            d = first->rect.height / 2;
            if (d < minimum) return kQelOk;
        }
        uint32_t from = 0, to = 0;
        if (QelError e = first->GetPaneRange(&from, &to)) return e;
        // Must come before the second group is created, whose top is the first group's new bottom
        // edge.
        if (QelError e = first->ShrinkEdge(kEdgeBottom, d)) return e;
        DWindowList* second = nullptr;
        if (QelError e = NewGroup(CanvasRect{rect.x, first->Bottom(), rect.width, d}, &second)) return e;
        second->rect = CanvasRect{};
        WindowLayout layout;
        layout.rect = CanvasRect{rect.x, first->Bottom(), rect.width, d};
        const CanvasPoint origin{originX, originY + layout.rect.y - rect.y};
        // The group is laid out empty: it takes its place without opening a pane of its own.
        second->rect = layout.rect;
        second->originX = origin.x;
        second->originY = origin.y;
        // From here the view owns the new group. A failure before this point has to delete it; a
        // failure after it, as in OpenPane, leaves it to the view.
        if (QelError e = children.PushBack(reinterpret_cast<uintptr_t>(second))) {
            second->DeletingDestructor(1);
            return e;
        }
        if (QelError e = second->OpenPane(kStoryMain, from, to, kQelUnknown, kTitleNone, true, true)) return e;
        CanvasPoint corner{};
        if (QelError e = second->GetFirstPaneOrigin(&corner)) return e;
        // The tap makes the new lower group active by the same path as a real pen tap.
        if (QelError e = TapView(corner)) return e;
        return NotifyGroupsChanged();
    };
    return FinishOperation(work());
}

// Reports wordViewErrNothingToClose if the view is ungrouped or has one group, which
// OnOpenSubWindow and Unsplit treat as an answer and not as a failure. A view without children
// returns success.
QelError DWordView::CloseSecondGroup() {
    if (children.count == 0) return kQelOk;
    if (Child(0)->IsPane() || children.count < 2) return wordViewErrNothingToClose;
    const uint32_t index = 1;
    return ClosePanes(&index, 1);
}

// Having no second group is already the wanted result. The error is cleared before FinishOperation
// so that the queue is still pumped and the depth goes down.
QelError DWordView::Unsplit() {
    BeginOperation();
    QelError e = CloseSecondGroup();
    if (e == wordViewErrNothingToClose) e = kQelOk;
    return FinishOperation(e);
}

// A single group does not count as split, and neither do several plain panes: two children are
// needed and they must be groups.
QelError DWordView::IsSplit(uint8_t* splitOut) {
    if (!splitOut) return wordViewErrIndexOutOfRange;
    *splitOut = (children.count >= 2 && !Child(0)->IsPane()) ? 1 : 0;
    return kQelOk;
}

// Both facts are read before closing, since afterwards the children and activeGroup may have
// changed. If the active group was not the first, the focus may have moved, and the selection is
// drawn again.
QelError DWordView::ClosePanes(const uint32_t* indices, uint32_t count) {
    const bool grouped = IsGrouped();
    const bool firstWasActive = children.count > 0 && Child(0) == activeGroup;
    if (QelError e = DWindowList::ClosePanes(indices, count)) return e;
    if (QelError e = NotifyGroupsChanged()) return e;
    if (grouped && !firstWasActive) return RedrawSelection();
    return kQelOk;
}

// With one group, its sub panes are closed. With several children, all but the first go: the extra
// panes of an ungrouped view, or the second group of a split one, in which case the first group
// keeps its sub panes.
QelError DWordView::CloseAllSubPanes() {
    BeginOperation();
    auto work = [&]() -> QelError {
        if (children.count == 0) return wordViewErrNothingToClose;
        if (children.count == 1) {
            if (Child(0)->IsPane()) return wordViewErrNothingToClose;
            return static_cast<DWindowList*>(Child(0))->CloseSubPanes();
        }
        std::vector<uint32_t> indices;
        for (uint32_t i = 1; i < children.count; ++i) indices.push_back(i);
        return ClosePanes(indices.data(), uint32_t(indices.size()));
    };
    return FinishOperation(work());
}

QelError DWordView::IsStoryPaneOpen(uint32_t story, uint8_t* openOut) {
    if (!openOut) return wordViewErrIndexOutOfRange;
    *openOut = FindPaneForStory(story, kBlockUnknown, kBlockUnknown, nullptr) ? 1 : 0;
    return kQelOk;
}

// Opens the pane for footnotes, comments or endnotes; other stories are refused. If the story is
// empty, the user gets a message instead: 3 for footnotes, 5 for comments, 4 for endnotes. No pane
// opens then, and the result is that of ShowMessage.
QelError DWordView::OpenStoryWindow(uint32_t story) {
    if (story != kStoryFootnotes && story != kStoryComments && story != kStoryEndnotes) return wordViewErrIndexOutOfRange;
    BeginOperation();
    auto work = [&]() -> QelError {
        auto* message = new (std::nothrow) DOpenSubWindowMessage();
        if (!message) return wordViewErrMemoryError;
        message->story = story;
        QelError e = environment->model->GetStoryRange(story, &message->storyStart, &message->storyEnd);
        if (e == kQelOk && message->storyStart >= message->storyEnd) {
            const uint32_t shown = story == kStoryFootnotes ? 3 : story == kStoryComments ? 5 : 4;
            uint32_t answer = 0;
            e = environment->resourceManager->ShowMessage(shown, &answer);
            message->Release();
            return e;
        }
        if (e == kQelOk) {
            message->target = message->storyStart;
            DWindowList* group = nullptr;
            const QelError g = GetActiveGroup(&group);
            // The top left corner of the active group makes OnOpenSubWindow choose that group.
            // Without one, the view's own corner is used.
            const CanvasRect corner = (g == kQelOk && group) ? group->rect : rect;
            message->x = corner.x;
            message->y = corner.y;
            e = OnOpenSubWindow(message, true);
        }
        message->Release();
        return e;
    };
    return FinishOperation(work());
}

// ---- Input ---------------------------------------------------------------------------------------------------

QelError DWordView::TapView(const CanvasPoint& point) {
    // Plays a single pen tap to move the focus. It uses the inner handlers because its callers are
    // already inside an operation; PenDown and PenUp would begin another and drop the queued
    // messages.
    uint8_t handled = 0;
    if (QelError e = OnPenDown(0, 1, kKeyNoObjects, &point, &handled)) return e;
    return OnPenUp(0, 1, kKeyNoObjects, &point, &handled);
}

// Makes the touched group active before the event goes down to the panes, so a pane asking
// IsActiveChild during the event already gets the new answer. While the pen is captured the group
// does not change, so a drag may cross into the other half without moving the focus.
QelError DWordView::OnPenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                              uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    // Kept as the reference point for the hyperlink tolerance in OnPenMove and OnPenUp.
    penDownPoint = *point;
    uint8_t inside = 0;
    if (QelError e = DWindowBase::OnPenDown(captured, taps, keyFlags, point, &inside)) return e;
    if (inside && captured == 0) {
        for (uint32_t i = 0; i < children.count; ++i)
            if (WindowRectContains(Child(i)->rect, *point)) {
                if (QelError e = SetActiveGroup(Child(i))) return e;
            }
    }
    return DWindowList::OnPenDown(captured, taps, keyFlags, point, handledOut);
}

// While the pen rests on a hyperlink, small movements are swallowed so that a shaky tap still
// counts as a tap. After a pen down at (100, 50), (105, 45) is ignored, while (106, 50) is too far
// and becomes an ordinary drag.
QelError DWordView::OnPenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                              uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    if (selectionState.penOnHyperlink) {
        const int32_t dx = std::abs(point->x - penDownPoint.x), dy = std::abs(point->y - penDownPoint.y);
        if (dx <= 5 && dy <= 5) {
            *handledOut = 1;
            return kQelOk;
        }
        const CanvasPoint down = penDownPoint;
        uint8_t handled = 0;
        // The hyperlink press is ended at its starting point and a new press without objects
        // begins there. The move that follows then extends a selection from where the pen first
        // touched.
        if (QelError e = OnPenUp(0, 1, kKeyNoObjects, &down, &handled)) return e;
        if (QelError e = OnPenDown(0, 1, kKeyNoObjects, &down, &handled)) return e;
    }
    return DWindowList::OnPenMove(captured, taps, keyFlags, point, handledOut);
}

// A release within 5 units of the pen down is moved back onto it, so the hyperlink is hit where it
// was pressed. If the hyperlink flag is still set after the panes have handled the release, the
// queue is drained at once and the tap is repeated as a plain one.
QelError DWordView::OnPenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                            uint8_t* handledOut) {
    if (!point || !handledOut) return wordViewErrIndexOutOfRange;
    CanvasPoint at = *point;
    if (selectionState.penOnHyperlink && std::abs(at.x - penDownPoint.x) <= 5 && std::abs(at.y - penDownPoint.y) <= 5)
        at = penDownPoint;
    if (QelError e = DWindowList::OnPenUp(captured, taps, keyFlags, &at, handledOut)) return e;
    if (selectionState.penOnHyperlink && busyDepth > 0) {
        // Drained first, because the BeginOperation below discards whatever is still queued,
        // including a hyperlink message.
        if (QelError e = ProcessQueuedMessages()) return e;
        // Lowered here and raised again by BeginOperation, so the depth is unchanged for the
        // FinishOperation of the caller.
        --busyDepth;
        BeginOperation();
        selectionState.penOnHyperlink = 0;
        const CanvasPoint down = penDownPoint;
        uint8_t handled = 0;
        if (QelError e = OnPenDown(0, 1, kKeyNoObjects, &down, &handled)) return e;
        // Calls the list's version so that the repeated tap cannot enter this branch a second
        // time.
        return DWindowList::OnPenUp(0, 1, kKeyNoObjects, &down, &handled);
    }
    return kQelOk;
}

// Outer entry for pen events: it adds the operation around OnPenDown, and FinishOperation then
// handles what the panes have queued. Code already inside an operation uses OnPenDown itself.
// PenUp and PenMove are built the same way.
QelError DWordView::PenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                            uint8_t* handledOut) {
    BeginOperation();
    return FinishOperation(OnPenDown(captured, taps, keyFlags, point, handledOut));
}

QelError DWordView::PenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                          uint8_t* handledOut) {
    BeginOperation();
    return FinishOperation(OnPenUp(captured, taps, keyFlags, point, handledOut));
}

QelError DWordView::PenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                            uint8_t* handledOut) {
    BeginOperation();
    return FinishOperation(OnPenMove(captured, taps, keyFlags, point, handledOut));
}

QelError DWordView::ScrollPane(uint32_t direction, int32_t amount, uint32_t scrollbar) {
    BeginOperation();
    return FinishOperation(DWindowList::Scroll(direction, amount, scrollbar));
}

// Begins no operation of its own, since ScrollPane does. The step is lineStep sideways and the
// height of an empty line up and down.
QelError DWordView::ScrollLine(uint32_t direction, uint32_t scrollbar) {
    if (!Canvas()) return wordViewErrIndexOutOfRange;
    const ViewMetrics& m = Canvas()->metrics;
    const int32_t step = (direction == kScrollLeft || direction == kScrollRight) ? m.lineStep : m.emptyLineHeight;
    return ScrollPane(direction, step, scrollbar);
}

// Ends a thumb drag: the pane moves to the position and then brings its vertical scrollbar up to
// date. The owner of the scrollbar is the target, or the active child if none is named; a null
// target gives wordViewErrNoSuchPane.
QelError DWordView::ThumbPosition(uint32_t scrollbar, int32_t position) {
    BeginOperation();
    auto work = [&]() -> QelError {
        DWindowBase* target = activeChild;
        if (scrollbar != kNoScrollbar) {
            uint32_t index = kBlockUnknown;
            FindPaneOwningScrollbar(scrollbar, &index);
            target = Child(index);
        }
        if (!target) return wordViewErrNoSuchPane;
        if (QelError e = target->ThumbTrack(scrollbar, position)) return e;
        return target->UpdateVerticalScrollbar();
    };
    return FinishOperation(work());
}

// The base version must be named explicitly, as in the wrappers below; an unqualified call would
// come straight back to this override.
QelError DWordView::PageScroll(uint32_t direction, uint32_t scrollbar) {
    BeginOperation();
    return FinishOperation(DWindowList::PageScroll(direction, scrollbar));
}

QelError DWordView::ThumbTrack(uint32_t scrollbar, int32_t position) {
    BeginOperation();
    return FinishOperation(DWindowList::ThumbTrack(scrollbar, position));
}

QelError DWordView::MoveCaret(uint32_t direction, uint32_t flags) {
    BeginOperation();
    return FinishOperation(DWindowList::MoveCaret(direction, flags));
}

QelError DWordView::ActivateSelection(uint8_t* doneOut) {
    BeginOperation();
    return FinishOperation(DWindowList::ActivateSelection(doneOut));
}

QelError DWordView::SelectAll() {
    BeginOperation();
    return FinishOperation(DWindowList::SelectAll());
}

QelError DWordView::Reformat() {
    DCanvasManager* canvas = Canvas();
    if (!environment || !canvas) return wordViewErrIndexOutOfRange;
    BeginOperation();
    auto work = [&]() -> QelError {
        int32_t w = 0;
        if (scrollbars) {
            if (QelError e = scrollbars->GetScrollbarWidth(&w)) return e;
        }
        // Metrics are renewed before the panes reformat, so their line layout uses the present
        // size, again less one scrollbar width on each axis.
        if (QelError e = canvas->InitViewMetrics(rect.width - w, rect.height - w)) return e;
        return DWindowList::Reformat();
    };
    return FinishOperation(work());
}

// Moves the focus to the next pane in the active group, then to the first pane of the next group,
// and from the last group back to the first. The focus is moved by a tap on the chosen pane's
// origin, so groups and panes are updated as for the pen.
QelError DWordView::FocusNextPane() {
    if (children.count == 0) return kQelOk;
    BeginOperation();
    auto work = [&]() -> QelError {
        CanvasPoint corner{};
        DWindowList* group = this;
        if (IsGrouped()) {
            if (QelError e = GetActiveGroup(&group)) return e;
        }
        QelError e = group->GetNextPaneOrigin(&corner);
        if (e == wordViewErrNoNextPane) {
            if (!IsGrouped() || children.count == 1) {
                e = GetFirstPaneOrigin(&corner);
            } else {
                uint32_t index = 0;
                for (uint32_t i = 0; i < children.count; ++i)
                    if (Child(i) == group) index = i;
                // The remainder wraps around: with two groups and the second active, (1 + 1) % 2
                // gives 0, the first group.
                e = static_cast<DWindowList*>(Child((index + 1) % children.count))->GetFirstPaneOrigin(&corner);
            }
        } else if (e == wordViewErrNoSuchPane) {
            e = GetFirstPaneOrigin(&corner);
        }
        if (e != kQelOk) return e;
        return TapView(corner);
    };
    return FinishOperation(work());
}

// Selects the bookmark's range and asks for it to be shown. The posted request is handled in
// FinishOperation, where OnShowSelection opens a pane if the active group has none for that story.
// Bookmarks in headers or their text boxes are passed over without an error.
QelError DWordView::GoToBookmark(uint32_t index) {
    BeginOperation();
    auto work = [&]() -> QelError {
        uint32_t story = 0, from = 0, to = 0;
        if (QelError e = environment->model->GetBookmarkRange(index, &story, &from, &to)) return e;
        if (story == kStoryHeaders || story == kStoryHeaderTextBoxes) return kQelOk;
        const CpRange range{from, to};
        if (QelError e = environment->selectionChanger->SetSelection(story, 1, &range, 2, kQelUnknown, kQelUnknown))
            return e;
        return PostShowSelection(environment, 8);
    };
    return FinishOperation(work());
}

}  // namespace scribon
