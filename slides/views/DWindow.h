// DWindow: one pane of the outline and notes views. A rectangle of the main window that shows a run of the
// flattened text through its root block (a DNoteBlock over the notes text, a DOutlineBlock otherwise), with
// an optional vertical scroll bar at its right edge that the main view provides. The pane turns the view's
// pen, key and scroll requests into block operations, keeps the bar in step with the top position, and asks
// the view manager (a show-selection request under key 2003) to bring the selection into view.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "foundation/messaging/DMessage.h"
#include "platformlib/canvas/ICanvas.h"
#include "slides/views/blocks/DViewBlock.h"

#include <cstdint>

class IScrollbarManager;

namespace vistrel {

class DViewBlockManager;
class DPowerPointFlattener;
struct ViewContext;

// A pane's request to bring the selection into view (type 19, key 2003): reason 1 the text or the range
// changed, 3 the pen placed the caret, 4 a key moved it. The view manager turns it into a show-selection
// request of the current view.
class DPresShowSelectionMessage : public DMessage {
public:
    explicit DPresShowSelectionMessage(uint32_t showReason) : DMessage(kType), reason(showReason) {}
    static constexpr uint32_t kType = 19;
    static constexpr uint32_t kKey = 2003;
    static constexpr uint32_t kTextChanged = 1;
    static constexpr uint32_t kPenCaret = 3;
    static constexpr uint32_t kKeyCaret = 4;
    uint32_t reason;
};

// The five-value change record the view manager hands the views (old start, old last, new start, new last,
// characters added) as the blocks take it.
inline PresTextChange PresTextChangeFromRecord(const uint32_t* record) {
    return PresTextChange{record[0], record[1], record[2], record[3], int32_t(record[4])};
}

// The scroll bar's kind (vertical) and the scroll-bar number a key or a program passes for "any bar".
constexpr uint32_t kPaneScrollbarKind = 2;
constexpr uint32_t kPaneAnyScrollbar = 0x7fff7fff;

// The pane. Its drawing flag (the block window's first operation) is its pane identifier: 1 in the outline,
// whose header lines carry note markers, 0 in the notes view's panes.
class DWindow final : public IBlockWindow {
public:
    DWindow() = default;
    ~DWindow() override;
    DWindow(const DWindow&) = delete;
    DWindow& operator=(const DWindow&) = delete;

    uint8_t GetDrawingFlag() override { return paneId; }
    uint8_t GetPaneId() const { return paneId; }

    // ssViewErrInvalidParam unless ViewContextIsReady(context); the bar manager may be null (no bar).
    [[nodiscard]] QelError SetContext(ViewContext* context, IScrollbarManager* scrollbars, DPowerPointFlattener* source,
                                      uint8_t paneId);
    // The margin rectangle: the bar ends above it.
    void SetViewRect(const QelRect* margin);
    [[nodiscard]] QelError GetWindowRect(QelRect* rectOut) const;
    // The root's range, or 0x7fff7fff twice without a root.
    void GetRange(uint32_t* startOut, uint32_t* endOut) const;
    [[nodiscard]] QelError GetTopPosition(uint32_t* positionOut) const;
    bool OwnsScrollbar(uint32_t number) const { return scrollbar != 0 && number == scrollbar; }

    // Replaces the root: notes text (source kind 2) gets a DNoteBlock, anything else a DOutlineBlock, laid
    // out for width less the bar's width.
    [[nodiscard]] QelError CreateRootBlock(uint32_t start, uint32_t end, int32_t paneWidth);
    // area: the pane's rectangle (x, y, width, height) and the top position to show (unknown: the root's
    // start); drawnOrigin: where the pane's top left lies on the offscreen surface.
    [[nodiscard]] QelError SetPaneRect(const PresArea* area, const CanvasPoint* drawnOrigin);
    [[nodiscard]] QelError LayoutRoot(const PresArea* area, const CanvasPoint* drawnOrigin);
    [[nodiscard]] QelError ResizeRoot(uint32_t edge, int32_t height);

    [[nodiscard]] QelError Draw(const CanvasRect* clip);
    [[nodiscard]] QelError RedrawRange(uint32_t start, uint32_t end);
    [[nodiscard]] QelError PlaceCaret(uint32_t position);
    [[nodiscard]] QelError SetTopPosition(uint32_t position);
    [[nodiscard]] QelError SetRange(uint32_t start, uint32_t end);
    [[nodiscard]] QelError OnTextChanged(const PresTextChange* change);

    // 0..1000 of the root's range at the top; above 1000 the start.
    [[nodiscard]] QelError ScrollToThousandths(uint32_t value);
    // direction 0 up, 1 down; amount in pixels.
    [[nodiscard]] QelError ScrollLines(uint32_t direction, int32_t amount, bool* movedOut);
    [[nodiscard]] QelError ScrollPage(uint32_t direction, bool* movedOut);
    [[nodiscard]] QelError PageDown(bool* atEndOut);
    // Lays the whole text out once and comes back to the start.
    [[nodiscard]] QelError WalkContent();
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags, bool* movedOut);
    [[nodiscard]] QelError ShowSelection(uint32_t activeEndMode, uint32_t checkKind);

    [[nodiscard]] QelError OnPenDown(uint32_t flag, uint32_t a, uint32_t b, const CanvasPoint* point, bool* handledOut);
    [[nodiscard]] QelError OnPenMove(uint32_t flag, uint32_t a, uint32_t b, const CanvasPoint* point, bool* handledOut);
    [[nodiscard]] QelError OnPenUp(uint32_t flag, uint32_t a, uint32_t b, const CanvasPoint* point, bool* handledOut);
    [[nodiscard]] QelError HitTestObject(const CanvasPoint* point);

    // The canvas manager's line height + 1, at least two units and the bar manager's minimum.
    [[nodiscard]] QelError GetMinimumHeight(int32_t* heightOut) const;
    [[nodiscard]] QelError RefreshScrollbar();
    [[nodiscard]] QelError UpdateScrollbar(uint32_t kind, uint32_t which);
    // which 0: from the top position; 1: pinned at the top (0); other: pinned at the bottom.
    [[nodiscard]] QelError GetScrollPosition(uint32_t which, int32_t* positionOut) const;
    [[nodiscard]] QelError GetScrollbarRect(uint32_t kind, CanvasRect* rectOut) const;
    [[nodiscard]] QelError ExcludeScrollbar(CanvasRect* rect, const CanvasPoint* origin) const;
    [[nodiscard]] QelError CreateScrollbar(uint32_t kind, uint32_t* numberOut);
    [[nodiscard]] QelError HitTestPane(const CanvasPoint* point, bool* insideOut) const;
    [[nodiscard]] QelError PostShowSelection(uint32_t reason);

    // ---- fields ----
    QelRect pane{0, 0, 0, 0};
    ViewContext* context = nullptr;         // borrowed
    IScrollbarManager* scrollbars = nullptr; // borrowed; null: no bar
    DViewBlockManager* root = nullptr;      // owned
    uint32_t scrollbar = 0;                 // 0: none created
    DPowerPointFlattener* source = nullptr; // borrowed
    uint8_t paneId = 0;
    uint8_t penDown = 0;
    uint8_t dragging = 0;
    CanvasPoint lastPen{0, 0};
    QelRect margin{0, 0, 0, 0};

private:
    [[nodiscard]] QelError ShowCaretAfterPenUp();
    int32_t HiddenPart() const;
};

}  // namespace vistrel
