// The base of every block of the outline and notes panes: a contiguous range of positions of the view's
// flattened text, shown in a visible area of the window and drawn into an area of the offscreen surface.
// Containers keep their children in a BlockStack; text blocks keep laid-out lines. A block that wants the
// view scrolled posts a DDragScrollMessage under key 2003 and leaves the scrolling to the view manager.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DMessage.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

namespace vistrel {

struct ViewContext;
class DPowerPointFlattener;

constexpr uint32_t kPresUnknown = 0x7fff7fff;
constexpr int32_t kPresUnknownY = 0x7fff7fff;

// One area of a block on a surface (the window, or the offscreen surface).
struct PresArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t contentX = 0;                // content x at the left edge
    int32_t contentY = kPresUnknownY;    // content y at the top edge; unknown while the content above is not laid out
    uint32_t topPosition = kPresUnknown; // start of the line at the top edge
    int32_t topLineOffset = 0;           // pixels of that line above the top edge
};

// The window that holds a block tree; its first operation is the drawing flag text blocks pass to the
// render engine (note markers on header lines).
class IBlockWindow {
public:
    virtual uint8_t GetDrawingFlag() = 0;
    virtual ~IBlockWindow() = default;
};

// The face through which a child asks its containers to move the blocks below it; the view block manager
// gives it.
class IMidBlockShifter {
public:
    [[nodiscard]] virtual QelError GetShiftOffset(int32_t y, int32_t* room) = 0;                             // 0
    [[nodiscard]] virtual QelError ShiftBlocks(int32_t y, int32_t amount, int32_t shift, void* requester) = 0; // 1
    virtual ~IMidBlockShifter() = default;
};

// What a container asks about the selection: the active-end mode and the check kind.
struct PresSelectionRequest {
    uint32_t activeEndMode = 0;
    uint32_t checkKind = 0;
};

// A change of the text, as the containers pass it to their blocks: positions of the view's text space.
// Positions before oldStart are the same before and after the change.
struct PresTextChange {
    uint32_t oldStart = 0;
    uint32_t oldLast = 0;
    uint32_t newStart = 0;
    uint32_t newLast = 0;
    int32_t delta = 0; // characters inserted, negative for characters removed
};

// What GetSelectionScrollTarget fills for the containers.
struct PresScrollTarget {
    uint32_t mode = 0; // 0 only when needed, 1 towards the end, 2 towards the start
    int32_t limit = 0;
    int32_t distance = kPresUnknownY; // signed pixels; unknown when the view must be repositioned instead
    int32_t windowHeight = 0;
    uint8_t limitApplies = 0;
    uint32_t topPosition = kPresUnknown;
    int32_t topLineOffset = kPresUnknownY;
    int32_t remainingHeight = 0;
};

// A request of a block to scroll the view: message type 17, direction 0 up, 1 down, 2 left, 3 right.
class DDragScrollMessage : public DMessage {
public:
    DDragScrollMessage(uint32_t scrollDirection, int32_t scrollAmount)
        : DMessage(kType), direction(scrollDirection), amount(scrollAmount) {}
    static constexpr uint32_t kType = 17;
    static constexpr uint32_t kKey = 2003;
    uint32_t direction;
    int32_t amount;
};

// A request to switch views (kind 7, posted by a text block under key 2003 when a link is tapped), or the
// notice that a switch is about to happen (kind 8, key 2004). View codes are four characters.
class DSwitchViewMessage : public DMessage {
public:
    DSwitchViewMessage(uint32_t kind, uint32_t code, uint16_t slide) : DMessage(kind), viewCode(code), slideIndex(slide) {}
    static constexpr uint32_t kSwitch = 7;
    static constexpr uint32_t kAboutToSwitch = 8;
    static constexpr uint32_t kSlideView = 0x736c6964;  // 'slid'
    static constexpr uint32_t kNotesView = 0x6e6f7465;  // 'note'
    uint32_t viewCode;
    uint16_t value = 100;
    uint16_t slideIndex;
};

class DViewBlock {
public:
    // The channel of requests to the view manager: scrolls, view switches, selection reveals.
    static constexpr uint32_t kSwitchKey = 2003;
    DViewBlock() = default;
    DViewBlock(const DViewBlock&) = delete;
    DViewBlock& operator=(const DViewBlock&) = delete;

    virtual ~DViewBlock() = default;                                                                       // 0
    [[nodiscard]] virtual QelError Init(uint32_t start, uint32_t end, int32_t width, int32_t height, int32_t textX,
                                        ViewContext* context, IMidBlockShifter* shifter, DPowerPointFlattener* source,
                                        IBlockWindow* window);                                              // 1
    [[nodiscard]] virtual QelError SetRects(const PresArea* visible, const PresArea* drawn);                // 2
    // which 0: the visible area, any other: the drawn one; only axis 0 (vertical).
    [[nodiscard]] virtual QelError OffsetRect(uint32_t which, uint32_t axis, int32_t delta);                // 3
    [[nodiscard]] virtual QelError Resize(uint32_t edge, int32_t* amount, int32_t frameDelta);              // 4
    [[nodiscard]] virtual QelError ResizeContent(uint32_t edge, int32_t* amount, int32_t frameDelta) = 0;   // 5
    [[nodiscard]] virtual QelError AdjustEdge(uint32_t edge, int32_t delta);                                // 6
    [[nodiscard]] virtual QelError GetTopPosition(uint32_t* position, int32_t* offset);                     // 7
    [[nodiscard]] virtual QelError Scroll(uint32_t mode, uint32_t flag, int32_t amount, int32_t* outAmount,
                                          uint8_t* done) = 0;                                               // 8
    [[nodiscard]] virtual QelError ContainsY(int32_t contentY, uint8_t* inside) = 0;                        // 9
    [[nodiscard]] virtual QelError GetHeight(int32_t* height) = 0;                                          // 10
    virtual int32_t GetKnownHeight();                                                                      // 11
    [[nodiscard]] virtual QelError RedrawArea(const CanvasRect* rect) = 0;                                  // 12
    [[nodiscard]] virtual QelError CheckSelectionVisible(uint32_t start, uint32_t end,
                                                         const PresSelectionRequest* request, uint32_t ignored,
                                                         int32_t referenceHeight, uint32_t* state) = 0;     // 13
    [[nodiscard]] virtual QelError GetSelectionScrollTarget(uint32_t start, uint32_t end, uint32_t activeEndMode,
                                                            uint32_t checkKind, PresScrollTarget* target) = 0; // 14
    [[nodiscard]] virtual QelError MeasureFromEnd(int32_t* height, uint32_t* start, int32_t* excess) = 0;  // 15
    [[nodiscard]] virtual QelError OnPenDown(uint8_t skip, uint32_t taps, uint32_t ignored, const CanvasPoint* point,
                                             uint8_t* handled) = 0;                                         // 16
    [[nodiscard]] virtual QelError OnPenUp(uint8_t skip, uint32_t ignored1, uint32_t ignored2,
                                           const CanvasPoint* point, uint8_t* handled) = 0;                 // 17
    [[nodiscard]] virtual QelError OnPenMove(uint8_t skip, uint32_t ignored1, uint32_t ignored2,
                                             const CanvasPoint* point, uint8_t* handled) = 0;               // 18
    [[nodiscard]] virtual QelError HitTestObject(const CanvasPoint* point) = 0;                             // 19
    [[nodiscard]] virtual QelError MoveCaret(uint32_t type, uint32_t flags, uint8_t* handled) = 0;         // 20
    [[nodiscard]] virtual QelError OnTextChanged(const void* change) = 0;                                   // 21
    [[nodiscard]] virtual QelError RedrawRange(uint32_t start, uint32_t end) = 0;                           // 22
    [[nodiscard]] virtual QelError PlaceCaret(uint32_t position) = 0;                                       // 23
    [[nodiscard]] virtual QelError ShiftPositions(int32_t delta);                                           // 24
    virtual void AfterResize() {}                                                                          // 25
    virtual void Reserved26() {}                                                                           // 26

    // ---- Shared non-virtual operations ----
    // which 0: visible, other: drawn. Edge 0 top (content y follows unless unknown), 1 bottom.
    void AdjustAreaEdge(uint32_t which, uint32_t edge, int32_t delta);
    [[nodiscard]] static QelError NormalizeRange(uint32_t* pair);
    static uint32_t ResolveActiveEnd(uint32_t mode, const uint32_t* pair);
    [[nodiscard]] static QelError CopyRange(const uint32_t* source, bool normalize, uint32_t* out);
    [[nodiscard]] static QelError ClampPointToArea(CanvasPoint* point, const DViewBlock* block,
                                                   const DViewBlock* other);
    uint8_t IsPointOutsideArea(const CanvasPoint* point) const;
    // Amounts of 0x7fff7fff take the canvas manager's line height.
    [[nodiscard]] QelError RequestScrollToPoint(const CanvasPoint* point, int32_t horizontal, int32_t vertical);

    // ---- Fields, in order ----
    PresArea visible;
    PresArea drawn;
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t textX = 0;
    ViewContext* context = nullptr;           // borrowed
    IMidBlockShifter* shifter = nullptr;      // borrowed; null for a top block
    DPowerPointFlattener* source = nullptr;   // borrowed
    IBlockWindow* renderWindow = nullptr;     // borrowed
};

// ---- BlockStack: a growable array of owned blocks ----

struct BlockStack {
    DViewBlock** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint8_t owns = 1;
    // Test hook: the n-th allocation from now on fails (0: none).
    uint32_t failAllocationAt = 0;
};

[[nodiscard]] QelError BlockStackInit(BlockStack* stack, uint32_t capacity);
void BlockStackDestroy(BlockStack* stack);
[[nodiscard]] QelError BlockStackPushBack(BlockStack* stack, DViewBlock* block);
[[nodiscard]] QelError BlockStackPushFront(BlockStack* stack, DViewBlock* block);
[[nodiscard]] QelError BlockStackPopBack(BlockStack* stack);
[[nodiscard]] QelError BlockStackPopFront(BlockStack* stack);
DViewBlock* BlockStackFront(const BlockStack* stack);
DViewBlock* BlockStackBack(const BlockStack* stack);
[[nodiscard]] QelError BlockStackGetAt(const BlockStack* stack, uint32_t index, DViewBlock** block);
[[nodiscard]] QelError BlockStackFindPosition(const BlockStack* stack, uint32_t position, DViewBlock** block,
                                              uint32_t* index);
void BlockStackClear(BlockStack* stack);
// Doubles the capacity; a failed growth keeps the array and its count.
[[nodiscard]] QelError BlockStackGrow(BlockStack* stack);
[[nodiscard]] QelError BlockStackPrependAll(BlockStack* stack, BlockStack* other);
[[nodiscard]] QelError BlockStackAppendAll(BlockStack* stack, BlockStack* other);

}  // namespace vistrel
