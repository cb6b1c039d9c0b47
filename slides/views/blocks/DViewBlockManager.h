// The container block of the outline and notes panes: it stacks child blocks down its visible area, creates
// them only where the area meets the text, measures and scrolls them, routes keys, pen and selection to the
// child that holds them, and, as the children's shifter, moves the blocks below a child whose height
// changed. The concrete roots and the slide block only say which child holds a position.
#pragma once

#include "slides/views/blocks/DViewBlock.h"

#include <cstdint>

namespace vistrel {

// A shift a child asked for while its text changed: applied to the children below once the change is done.
struct PresShiftRecord {
    DViewBlock* requester = nullptr;
    int32_t accumulated = 0;
    int32_t remainder = 0;
    int32_t endY = 0;
    int32_t room = 0;
    int32_t overflow = 0;
};

class DViewBlockManager : public DViewBlock, public IMidBlockShifter {
public:
    DViewBlockManager() = default;
    ~DViewBlockManager() override;                                                                         // 0

    QelError Init(uint32_t start, uint32_t end, int32_t width, int32_t height, int32_t textX, ViewContext* context,
                  IMidBlockShifter* shifter, DPowerPointFlattener* source, IBlockWindow* window) override; // 1
    QelError SetRects(const PresArea* visible, const PresArea* drawn) override;                           // 2
    QelError OffsetRect(uint32_t which, uint32_t axis, int32_t delta) override;                           // 3
    QelError ResizeContent(uint32_t edge, int32_t* amount, int32_t frameDelta) override;                  // 5
    // kind 0 line, 1 page, 2 measuring; the axis must be 0. done: what may be scrolled.
    QelError Scroll(uint32_t kind, uint32_t axis, int32_t amount, int32_t* done, uint8_t* endReached) override; // 8
    QelError ContainsY(int32_t offset, uint8_t* found) override;                                          // 9
    QelError GetHeight(int32_t* heightOut) override;                                                      // 10
    QelError RedrawArea(const CanvasRect* clip) override;                                                 // 12
    QelError CheckSelectionVisible(uint32_t selectionStart, uint32_t selectionEnd, const PresSelectionRequest* request,
                                   uint32_t ignored, int32_t referenceHeight, uint32_t* state) override;  // 13
    QelError GetSelectionScrollTarget(uint32_t selectionStart, uint32_t selectionEnd, uint32_t activeEndMode,
                                      uint32_t checkKind, PresScrollTarget* target) override;             // 14
    QelError MeasureFromEnd(int32_t* heightInOut, uint32_t* startOut, int32_t* excess) override;         // 15
    QelError OnPenDown(uint8_t skip, uint32_t taps, uint32_t b, const CanvasPoint* point, uint8_t* handled) override; // 16
    QelError OnPenUp(uint8_t skip, uint32_t a, uint32_t b, const CanvasPoint* point, uint8_t* handled) override;      // 17
    QelError OnPenMove(uint8_t skip, uint32_t a, uint32_t b, const CanvasPoint* point, uint8_t* handled) override;    // 18
    QelError HitTestObject(const CanvasPoint* point) override;                                            // 19
    QelError MoveCaret(uint32_t direction, uint32_t flags, uint8_t* moved) override;                      // 20
    QelError OnTextChanged(const void* change) override;                                                  // 21
    QelError RedrawRange(uint32_t rangeStart, uint32_t rangeEnd) override;                                // 22
    QelError PlaceCaret(uint32_t position) override;                                                      // 23
    QelError ShiftPositions(int32_t delta) override;                                                      // 24
    void AfterResize() override {}                                                                        // 25
    void Reserved26() override {}                                                                         // 26
    virtual QelError FillBelow(int32_t amount);                                                           // 27
    virtual QelError SetTopPosition(uint32_t position, int32_t offset);                                   // 28
    virtual QelError ScrollBy(uint32_t axis, int32_t* amount);                                            // 29
    virtual QelError ScrollPage(uint32_t axis, bool forward, int32_t* amount);                            // 30
    virtual QelError Relayout();                                                                          // 31
    virtual QelError SetRange(uint32_t rangeStart, uint32_t rangeEnd);                                    // 32
    virtual QelError ShowSelection(uint32_t activeEndMode, uint32_t checkKind);                           // 33
    // A new initialised child whose range holds position; not yet placed.
    virtual QelError CreateChild(DViewBlock** child, uint32_t position) = 0;                              // 34
    virtual QelError GrowAtTop(int32_t* amount);                                                          // 35
    virtual QelError ShrinkAtTop(int32_t* amount);                                                        // 36
    virtual QelError GrowAtBottom(int32_t* amount);                                                       // 37
    virtual QelError ShrinkAtBottom(int32_t* amount);                                                     // 38
    virtual QelError GetStartPosition(uint32_t* position, int32_t* contentY, uint32_t* topPosition,
                                      int32_t* topOffset);                                                // 39
    virtual QelError PlaceChild(DViewBlock* child, int32_t y, int32_t contentY, uint32_t topPosition,
                                int32_t topOffset);                                                       // 40
    virtual QelError ChooseScrollEdges(uint32_t* grow, uint32_t* shrink, uint32_t axis, bool forward);    // 41
    // frame 0 the visible area on the window, 1 the drawn area on the offscreen surface.
    virtual QelError CopyScrolledPixels(uint32_t frame, uint32_t edge, int32_t amount);                   // 42
    virtual QelError EraseBelowChildren(const CanvasRect* clip);                                          // 43
    virtual QelError PlacePendingChildren();                                                              // 44
    virtual uint32_t GetChildCapacity() { return 1; }                                                     // 45
    virtual void ClampHorizontal(int32_t x, int32_t* offset);                                             // 46
    virtual void RecordShift(int32_t y, int32_t amount, int32_t shift, int32_t room, int32_t excess,
                             int32_t remainder, DViewBlock* requester);                                   // 47
    virtual QelError ApplyShift();                                                                        // 48
    virtual QelError RestoreBottom();                                                                     // 49
    virtual QelError ScrollTowardsStart(uint32_t kind, int32_t amount, int32_t* done, uint8_t* endReached,
                                        uint32_t limitPosition);                                          // 50
    virtual QelError ScrollTowardsEnd(uint32_t kind, int32_t amount, int32_t* done, uint8_t* endReached,
                                      uint32_t limitPosition);                                            // 51
    virtual QelError ScrollView(uint32_t axis, int32_t amount);                                           // 52
    virtual void UpdateTopPosition();                                                                     // 53
    virtual void ApplyTextShift(int32_t delta, DViewBlock* child, bool beforeChildren);                   // 54
    virtual QelError MoveCaretBackward(uint32_t direction, uint32_t flags, uint8_t* moved);               // 55
    virtual QelError MoveCaretForward(uint32_t direction, uint32_t flags, uint8_t* moved);                // 56
    virtual QelError GetSelectionPositions(const PresSelectionRequest* request, uint32_t* pair, uint8_t* needsScroll); // 57
    virtual uint32_t SelectionEndFor(uint32_t activeEndMode, const uint32_t* pair);                       // 58
    virtual QelError RevealAbove(uint32_t selectionStart, uint32_t selectionEnd, uint32_t activeEndMode,
                                 uint32_t checkKind, PresScrollTarget* target);                           // 59
    virtual QelError RevealBelow(uint32_t selectionStart, uint32_t selectionEnd, uint32_t activeEndMode,
                                 uint32_t checkKind, PresScrollTarget* target);                           // 60
    virtual QelError FindChildAtPoint(const CanvasPoint* point, DViewBlock** child, bool* created);       // 61

    // IMidBlockShifter
    QelError GetShiftOffset(int32_t y, int32_t* room) override;
    QelError ShiftBlocks(int32_t y, int32_t amount, int32_t shift, void* requester) override;

    // The content height, measuring it when unknown: forward from the start for a limit of 0 or more, else
    // backward from the end; children measured while the limit lasts are kept as pending children.
    [[nodiscard]] QelError GetHeightLimited(int32_t* heightOut, int32_t limit);
    void RecomputeKnownHeight();
    // CreateChild, refused unless the child's range holds the position.
    [[nodiscard]] QelError MakeChild(uint32_t position, DViewBlock** child);
    // A reveal below whose target lies at least a window past the visible children: measures back from the
    // target first and, when that fills the window before meeting them, answers the new top directly (*done
    // set); otherwise leaves the target as it was for the ordinary reveal.
    [[nodiscard]] QelError RevealFarBelow(uint32_t selectionStart, uint32_t selectionEnd, uint32_t activeEndMode,
                                          uint32_t checkKind, PresScrollTarget* target, bool* done);

    // ---- Fields after DViewBlock's ----
    BlockStack visibleChildren;
    BlockStack pendingChildren;
    int32_t locatedOffset = kPresUnknownY;
    PresShiftRecord shiftRecord;
    // How many children were ever created (for the tests and the benchmark).
    uint64_t childrenCreated = 0;
    // Children a jump measured back from its target, kept for the screen laid out from the new top within
    // the same ShowSelection; untouched but for their measuring, they serve MakeChild as if made afresh.
    static constexpr uint32_t kSpareCapacity = 8;
    DViewBlock* spareChildren[kSpareCapacity] = {};
    uint32_t spareCount = 0;
    bool keepMeasured = false;
    void DropSpareChildren();
    [[nodiscard]] QelError ShowSelectionOnce(uint32_t activeEndMode, uint32_t checkKind);
};

// The root of an outline pane: one slide block per slide.
class DOutlineBlock final : public DViewBlockManager {
public:
    QelError CreateChild(DViewBlock** child, uint32_t position) override;
};

// The root of a notes pane: one text block over its whole range.
class DNoteBlock final : public DViewBlockManager {
public:
    QelError CreateChild(DViewBlock** child, uint32_t position) override;
};

// One slide of an outline: a text block per text item, the title first.
class DSlideBlock final : public DViewBlockManager {
public:
    QelError CreateChild(DViewBlock** child, uint32_t position) override;
    // Never absorbs a shift itself: the parent moves the pixels, the slide block records the shift.
    QelError ShiftBlocks(int32_t y, int32_t amount, int32_t shift, void* requester) override;
};

}  // namespace vistrel
