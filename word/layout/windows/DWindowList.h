// A window that stacks child windows and divides its height among them: a group of panes inside the word
// view, and the base of the word view itself, whose children are panes or groups. It opens and closes
// panes, lets the user drag the divider between two panes by a title bar, passes pen, scroll and change
// events to the right child, and writes and reads its panes as one row of a saved view state.
#pragma once

#include "foundation/containers/LinkedList.h"
#include "word/layout/windows/DWindow.h"

#include <vector>

namespace scribon {

class DDataChangeMessage;

// One child's old and new rectangle while the height is divided, and its minimum height.
struct PaneLayout {
    CanvasRect oldRect{};
    CanvasRect newRect{};
    int32_t minimum = 0;
};

// Top-to-bottom order of story types, and the title string id of each.
uint32_t StoryOrder(uint32_t story);
[[nodiscard]] QelError StoryTitleId(uint32_t story, uint32_t* titleOut);
// Orders two windows by story order, range start (ascending) and range end (descending); null last.
int ComparePanes(uintptr_t a, uintptr_t b);

class DWindowList : public DWindowBase {
public:
    DWindowList() { kind = kWindowKindList; }
    ~DWindowList() override;

    // Slots of the window base.
    bool IsActiveChild(IParentWindow* child, uint32_t extra) override;
    [[nodiscard]] QelError GetPaneRange(uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError Layout(const WindowLayout* layout, const CanvasPoint* origin) override;
    [[nodiscard]] QelError SetRect(const CanvasRect* newRect, const CanvasPoint* origin = nullptr) override;
    [[nodiscard]] QelError Scroll(uint32_t direction, int32_t amount, uint32_t scrollbar) override;
    [[nodiscard]] QelError PageScroll(uint32_t direction, uint32_t scrollbar) override;
    [[nodiscard]] QelError ThumbTrack(uint32_t scrollbar, int32_t position) override;
    bool OwnsScrollbar(uint32_t handle) override;
    [[nodiscard]] QelError Paint(const CanvasRect* area) override;
    [[nodiscard]] QelError Reformat() override;
    [[nodiscard]] QelError InvalidateRange(uint32_t story, uint32_t from, uint32_t to, uint32_t reason) override;
    [[nodiscard]] QelError PlaceCaret(uint32_t story, uint32_t position, uint32_t reason) override;
    [[nodiscard]] QelError ShrinkEdge(uint32_t edge, int32_t amount) override;
    [[nodiscard]] QelError GrowEdge(uint32_t edge, int32_t amount) override;
    [[nodiscard]] QelError MoveVertically(uint32_t down, int32_t amount) override;
    [[nodiscard]] QelError RemoveHorizontalScrollbar() override;
    [[nodiscard]] QelError OnPenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                   uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError GetTitleDragOffset(const CanvasPoint* point, int32_t* offsetOut) override;
    [[nodiscard]] QelError GetMinimumHeight(int32_t* heightOut) override;
    [[nodiscard]] QelError RedrawTitleStrip() override;
    [[nodiscard]] QelError DrawDragOutline(int32_t offset, CanvasRect* rectOut) override;
    [[nodiscard]] QelError ContainsPoint(const CanvasPoint* point, uint8_t* insideOut) override;
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags) override;
    [[nodiscard]] QelError ActivateSelection(uint8_t* doneOut) override;
    [[nodiscard]] QelError RevealSelection(const RevealRequest* modes) override;
    [[nodiscard]] QelError HasHorizontalScrollbar(uint8_t* hasOut) override;
    [[nodiscard]] QelError EndUpdate(uint32_t) override { return kQelOk; }
    [[nodiscard]] QelError SelectAll() override;
    [[nodiscard]] QelError UpdateVerticalScrollbar() override { return kQelOk; }

    // The list's own slots.
    [[nodiscard]] virtual QelError ClosePanes(const uint32_t* indices, uint32_t count);
    [[nodiscard]] virtual QelError CloseSubPanes();
    [[nodiscard]] virtual QelError ClosePanesOfStory(uint32_t story);
    [[nodiscard]] virtual QelError GetActivePaneOrFirst(DWindowBase** paneOut);
    [[nodiscard]] virtual QelError RefreshActivePane();
    [[nodiscard]] virtual QelError RestorePanes(uint32_t row, DWordViewState* state, bool titled);
    [[nodiscard]] virtual QelError Relayout(const CanvasRect* newRect);
    [[nodiscard]] virtual QelError ApplySavedPositions();
    [[nodiscard]] virtual QelError OnDataChanged(DDataChangeMessage* change);
    [[nodiscard]] virtual QelError FindActivePane(DWindowBase** paneOut, uint32_t* indexOut);
    [[nodiscard]] virtual QelError FindPane(uint32_t story, uint32_t position, DWindowBase** paneOut,
                                            uint32_t* indexOut);
    [[nodiscard]] virtual QelError ResetActivePane();
    virtual void ReservedListSlot() {}
    virtual void ForgetChild(DWindowBase* child);
    [[nodiscard]] virtual QelError EnsureActivePane();
    virtual void ReservedListSlot2() {}

    // Children.
    uint32_t ChildCount() const { return children.count; }
    DWindowBase* Child(uint32_t index);
    [[nodiscard]] QelError GetChild(uint32_t index, DWindowBase** childOut);
    [[nodiscard]] QelError AddChild(DWindowBase* child, uint32_t* indexOut);
    [[nodiscard]] QelError RemoveChildAt(uint32_t index);
    void ReleaseAllChildren();
    [[nodiscard]] QelError CountPanes(uint32_t* countOut);
    bool FindPaneForStory(uint32_t story, uint32_t from, uint32_t to, uint32_t* indexOut);
    void FindPaneOwningScrollbar(uint32_t handle, uint32_t* indexOut);
    [[nodiscard]] QelError OpenPane(uint32_t story, uint32_t from, uint32_t to, uint32_t topPosition, uint32_t titleId,
                                    bool withTitleBar, bool reset);
    [[nodiscard]] QelError SaveRow(uint32_t row, DWordViewState* state);
    [[nodiscard]] QelError GetFirstPaneOrigin(CanvasPoint* pointOut);
    [[nodiscard]] QelError GetNextPaneOrigin(CanvasPoint* pointOut);

    // Dividing the height.
    [[nodiscard]] QelError ComputeLayout(const CanvasRect* newRect, std::vector<PaneLayout>* layouts);
    [[nodiscard]] QelError FitChildren(const CanvasRect* newRect, std::vector<PaneLayout>* layouts);
    uint32_t CountTooSmall(const std::vector<PaneLayout>& layouts) const;
    [[nodiscard]] QelError DropChildInLayout(std::vector<PaneLayout>* layouts, uint32_t index);
    void FillShortfalls(std::vector<PaneLayout>* layouts);
    int32_t TakeHeight(std::vector<PaneLayout>* layouts, uint32_t taker, int32_t shortfall);
    [[nodiscard]] QelError MoveChild(DWindowBase* child, const PaneLayout& layout);
    [[nodiscard]] QelError ResizeShrinking(const CanvasRect* newRect);
    [[nodiscard]] QelError ResizeGrowing(const CanvasRect* newRect);
    [[nodiscard]] QelError ResizeMoving(const CanvasRect* newRect);
    [[nodiscard]] QelError TrackDivider(uint32_t index, const CanvasPoint* point);
    [[nodiscard]] QelError DragDivider(uint32_t index, const CanvasPoint* point);
    [[nodiscard]] QelError EraseDragOutline();
    bool PaneIsEmptied(DWindow* pane, const DDataChangeMessage* change);
    CanvasPoint ChildOrigin(int32_t childTop) const { return CanvasPoint{originX, originY + childTop - rect.y}; }
    [[nodiscard]] QelError TapAt(const CanvasPoint& point);

    DWindowBase* activeChild = nullptr;
    LinkedList children; // DWindowBase*, owned, in display order
    int32_t originX = 0;
    int32_t originY = 0;
    CanvasRect dragOutline{};
    CanvasPoint lastPenPoint{kBlockUnknown, kBlockUnknown};
    // Set while a resize found no room for the main pane of an empty list (its rectangle became zero).
    bool cleared = false;
};

}  // namespace scribon
