// A pane: one story of the document (the main text, notes, comments, a text box or headers) shown through
// its own block tree, with an optional title bar across its top and the scroll bars the main view
// provides. The pane turns pen events into block-tree and title-bar events, scrolls, keeps its bars in step
// with the tree, follows text changes and writes its place into a saved view state.
#pragma once

#include "word/layout/blocks/DViewBlockManager.h"
#include "word/layout/windows/DWindowBase.h"
#include "word/layout/windows/TitleBar.h"

namespace scribon {

class DWordViewState;

// Where a pane's text stood; kept between restoring a saved state and the first layout.
struct PanePosition {
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    int32_t scrollValue = 0;
    uint32_t topPosition = kQelUnknown;
    int32_t topOffset = 0;
};

// Posts a show-selection notice of a reason to the view (key 2000).
[[nodiscard]] QelError PostShowSelection(ViewEnvironment* environment, uint32_t reason);

class DWindow : public DWindowBase {
public:
    DWindow() { kind = kWindowKindPane; }
    ~DWindow() override;

    // Slots of the window base.
    bool IsActiveChild(IParentWindow* child, uint32_t extra) override;
    [[nodiscard]] QelError GetPaneRange(uint32_t* startOut, uint32_t* endOut) override;
    [[nodiscard]] QelError Layout(const WindowLayout* layout, const CanvasPoint* origin) override;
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
    [[nodiscard]] QelError SelectAll() override;
    [[nodiscard]] QelError UpdateVerticalScrollbar() override;

    // A pane's own operations.
    [[nodiscard]] QelError AttachStory(uint32_t from, uint32_t to, int32_t paneWidth);
    [[nodiscard]] QelError CreateTitleBar(uint32_t titleId);
    [[nodiscard]] QelError SaveEntry(uint32_t row, uint32_t column, DWordViewState* state);
    [[nodiscard]] QelError GetTextOrigin(CanvasRect* rectOut);
    [[nodiscard]] QelError KeepPanePosition(const PanePosition* position);
    [[nodiscard]] QelError TakePanePosition(PanePosition* positionOut);
    [[nodiscard]] QelError SetTopPosition(uint32_t position);
    [[nodiscard]] QelError RelayoutBlocks(const WindowLayout* layout, const CanvasPoint* origin);
    [[nodiscard]] QelError UpdateScrollbars(uint32_t which, uint32_t mode);
    [[nodiscard]] QelError PlaceScrollbar(uint32_t type, CanvasRect* rectOut);
    [[nodiscard]] QelError AddScrollbar(uint32_t type, uint32_t* handleOut);
    [[nodiscard]] QelError ScrollBlocks(uint32_t edge, int32_t amount);
    [[nodiscard]] QelError NotifyRedraw(const CanvasRect* area);
    [[nodiscard]] QelError KeepCaretVisible(uint32_t direction, int32_t moved);
    [[nodiscard]] QelError DragByPen(const CanvasPoint* point, const CanvasPoint* last);
    [[nodiscard]] QelError CheckCollapsedSelection();
    [[nodiscard]] QelError RebuildStory(uint32_t changeKind);
    [[nodiscard]] QelError ApplyTextChange(const DDataChangeEntry* record, uint32_t changeKind);
    CanvasRect ContentRect() const;
    int32_t ScrollbarWidth() const;
    int32_t TitleHeight() const { return titleBar ? titleBar->bar.height : 0; }
    // The vertical thumb for the tree's present top (0 to 1000 - page value).
    int32_t VerticalThumb() const;

    DViewBlockManager* blocks = nullptr; // owned
    uint32_t horizontalBar = 0;
    uint32_t verticalBar = 0;
    TitleBar* titleBar = nullptr; // owned
    uint8_t penInBlocks = 0;
    uint8_t barShortened = 0;
    CanvasPoint lastPenPoint{kBlockUnknown, kBlockUnknown};
    uint32_t textBoxIndex = kBlockUnknown;
    int32_t barExtra = 0;
    PanePosition* keptPosition = nullptr; // owned

private:
    [[nodiscard]] QelError TapAt(const CanvasPoint& point);
    [[nodiscard]] QelError BarsAfterScroll(uint32_t direction, int32_t moved);
};

}  // namespace scribon
