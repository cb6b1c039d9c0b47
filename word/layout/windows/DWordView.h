// The word view: the top window of a word-processing document and the only part of the layout that the
// document controller talks to. It owns the view's message queue, the render engine and the caret, shows
// the document as one group of panes or two, and turns the model's notices and its own messages into
// redraws, scrolling and pane changes. Notices that arrive while one of its operations runs wait in its
// queue and are handled, in order, when the operation ends.
#pragma once

#include "foundation/messaging/DMessageQueue.h"
#include "word/layout/windows/DWindowList.h"

namespace scribon {

class DWordView;
class DOpenSubWindowMessage;
class DDataChangeMessage;
class DSelectionChangeMessage;
class DCursorChangeMessage;
class DShowSelectionMessage;

class DWordViewListener : public IListener {
public:
    explicit DWordViewListener(DWordView* owner) : view(owner) {}
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    DWordView* view;
};

// What an open-pane request carries on the view's queue: the message a block posts, plus the reset flag
// (kept in its last word).
bool OpenSubWindowResets(const DOpenSubWindowMessage* message);

class DWordView : public DWindowList {
public:
    DWordView();
    ~DWordView() override;

    // Wiring and life.
    [[nodiscard]] QelError Initialize(ViewEnvironment* env, IScrollbarManager* bars);
    DCursor* GetCaret() const { return caret; }
    [[nodiscard]] QelError RemovePanesAndListeners();
    void DiscardPendingMessages();

    // Document layout.
    [[nodiscard]] QelError ShowDocument(const CanvasRect* area);
    [[nodiscard]] QelError OpenWithViewState(const CanvasRect* area, DWordViewState* state);
    [[nodiscard]] QelError SaveViewState(DWordViewState* state);
    [[nodiscard]] QelError Split();
    [[nodiscard]] QelError Unsplit();
    [[nodiscard]] QelError IsSplit(uint8_t* splitOut);
    [[nodiscard]] QelError OpenStoryWindow(uint32_t story);
    [[nodiscard]] QelError CloseAllSubPanes();
    [[nodiscard]] QelError IsFootnotePaneOpen(uint8_t* openOut) { return IsStoryPaneOpen(kStoryFootnotes, openOut); }
    [[nodiscard]] QelError IsEndnotePaneOpen(uint8_t* openOut) { return IsStoryPaneOpen(kStoryEndnotes, openOut); }
    [[nodiscard]] QelError IsCommentPaneOpen(uint8_t* openOut) { return IsStoryPaneOpen(kStoryComments, openOut); }
    [[nodiscard]] QelError IsTextBoxPaneOpen(uint8_t* openOut) { return IsStoryPaneOpen(kStoryTextBoxes, openOut); }
    [[nodiscard]] QelError FocusNextPane();
    [[nodiscard]] QelError GoToBookmark(uint32_t index);

    // Input and scrolling.
    [[nodiscard]] QelError PenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                   uint8_t* handledOut);
    [[nodiscard]] QelError PenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                 uint8_t* handledOut);
    [[nodiscard]] QelError PenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                   uint8_t* handledOut);
    [[nodiscard]] QelError ScrollPane(uint32_t direction, int32_t amount, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollLine(uint32_t direction, uint32_t scrollbar);
    [[nodiscard]] QelError ThumbPosition(uint32_t scrollbar, int32_t position);

    // Slots the view overrides; those the controller calls run inside the view's discipline.
    [[nodiscard]] QelError Layout(const WindowLayout* layout, const CanvasPoint* origin) override;
    [[nodiscard]] QelError PageScroll(uint32_t direction, uint32_t scrollbar) override;
    [[nodiscard]] QelError ThumbTrack(uint32_t scrollbar, int32_t position) override;
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags) override;
    [[nodiscard]] QelError ActivateSelection(uint8_t* doneOut) override;
    [[nodiscard]] QelError SelectAll() override;
    bool IsActiveChild(IParentWindow* child, uint32_t extra) override;
    [[nodiscard]] QelError Reformat() override;
    [[nodiscard]] QelError InvalidateRange(uint32_t story, uint32_t from, uint32_t to, uint32_t reason) override;
    [[nodiscard]] QelError PlaceCaret(uint32_t story, uint32_t position, uint32_t reason) override;
    [[nodiscard]] QelError OnPenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                   uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError RevealSelection(const RevealRequest* modes) override;
    [[nodiscard]] QelError ClosePanes(const uint32_t* indices, uint32_t count) override;
    [[nodiscard]] QelError ClosePanesOfStory(uint32_t story) override;
    [[nodiscard]] QelError GetActivePaneOrFirst(DWindowBase** paneOut) override;
    [[nodiscard]] QelError RefreshActivePane() override;
    [[nodiscard]] QelError RestorePanes(uint32_t row, DWordViewState* state, bool titled) override;
    [[nodiscard]] QelError Relayout(const CanvasRect* newRect) override;
    [[nodiscard]] QelError ApplySavedPositions() override;
    [[nodiscard]] QelError OnDataChanged(DDataChangeMessage* change) override;
    [[nodiscard]] QelError FindActivePane(DWindowBase** paneOut, uint32_t* indexOut) override;
    [[nodiscard]] QelError FindPane(uint32_t story, uint32_t position, DWindowBase** paneOut, uint32_t* indexOut) override;
    [[nodiscard]] QelError ResetActivePane() override;
    void ForgetChild(DWindowBase* child) override;
    [[nodiscard]] QelError EnsureActivePane() override;

    // Model notices and the pump.
    [[nodiscard]] QelError OnModelMessage(uint32_t key, IMessage* message);
    [[nodiscard]] QelError ProcessQueuedMessages();
    [[nodiscard]] QelError OnOpenSubWindow(DOpenSubWindowMessage* message, bool retry);
    [[nodiscard]] QelError OnShowSelection(DShowSelectionMessage* message);
    [[nodiscard]] QelError OnSelectionChange(DSelectionChangeMessage* message);
    [[nodiscard]] QelError OnCursorChange(DCursorChangeMessage* message);
    [[nodiscard]] QelError OnWindowClosed();
    [[nodiscard]] QelError OpenPaneForSelection();

    // Groups.
    bool IsGrouped() const { return children.count > 0 && !const_cast<DWordView*>(this)->Child(0)->IsPane(); }
    [[nodiscard]] QelError GetActiveGroup(DWindowList** groupOut);
    [[nodiscard]] QelError SetActiveGroup(DWindowBase* group);
    [[nodiscard]] QelError RedrawSelection();
    [[nodiscard]] QelError CloseSecondGroup();
    [[nodiscard]] QelError WrapPanesInGroup();
    [[nodiscard]] QelError UpdateCanvasSize();
    [[nodiscard]] QelError IsStoryPaneOpen(uint32_t story, uint8_t* openOut);
    [[nodiscard]] QelError NewGroup(const CanvasRect& area, DWindowList** groupOut);
    [[nodiscard]] QelError TapView(const CanvasPoint& point);
    [[nodiscard]] QelError NotifyGroupsChanged();

    // The operation discipline: Begin before the work, Finish with the work's result after it.
    void BeginOperation();
    [[nodiscard]] QelError FinishOperation(QelError work, uint32_t endFlag = 1);

    DWindowBase* activeGroup = nullptr;
    DWindowBase* previousGroup = nullptr;
    DMessageQueue* queue = nullptr;          // owned
    DRenderEngine* renderEngine = nullptr;   // owned
    DCursor* caret = nullptr;                // owned
    ViewSelectionState selectionState;
    DWordViewListener* listener = nullptr;   // owned
    uint32_t busyDepth = 0;
    // ShowDocument's reveal is still to come: it leaves the pane at its left edge.
    bool showingDocument = false;
    CanvasPoint penDownPoint{kBlockUnknown, kBlockUnknown};
    // Test hook: the number of model notices that were queued because an operation was running.
    uint32_t deferredNotices = 0;
};

}  // namespace scribon
