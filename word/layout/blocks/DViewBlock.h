// The layout blocks of the word view. A story is shown as one column of blocks: containers stack child
// blocks, a paragraph stretch is a text block, a table a block of rows. Every block knows its story range,
// its content size and two placements, one on the screen and one in the pane's off-screen buffer, and is
// driven through the same virtual operations by its container, its pane and the word view.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/MessageChannels.h"
#include "platformlib/canvas/ICanvas.h"
#include "word/model/interface/IModel.h"
#include "word/model/records/Shading.h"

#include <cstdint>

struct ListenerMap;
struct CallbackList;
class ITimerManager;
class DCursor;

namespace scribon {

class DRenderEngine;
class DCanvasManager;
class DResourceManager;
class IPlatformExtender;
struct DDataChangeEntry;

// A coordinate, height, index or position that is not known.
constexpr int32_t kBlockUnknown = 0x7fff7fff;

// Edges of the placement operations.
enum : uint32_t { kEdgeTop = 0, kEdgeBottom = 1, kEdgeLeft = 2, kEdgeRight = 3 };

// Where a block's visible part lies on a surface (the screen or the off-screen buffer) and which part of
// its content it shows there.
struct BlockPlacement {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t contentX;    // content x shown at left
    int32_t contentY;    // content y shown at top; kBlockUnknown when not known
    uint32_t topPosition; // the first line shown at top; kQelUnknown when none
    int32_t topOffset;   // pixels of that line above top; kBlockUnknown when not known
};

// What the word view keeps about the pen gesture and the caret; the blocks read and write it.
struct ViewSelectionState {
    uint32_t first = kQelUnknown;  // the anchor, or the caret
    uint32_t second = kQelUnknown;
    uint32_t unit = 0;             // 0 character, 1 word, 2 paragraph
    int32_t penDownX = kBlockUnknown; // pane content x; kBlockUnknown when no drag is under way
    uint32_t reserved = kQelUnknown;  // cleared by key moves (a table's column x)
    int32_t desiredX = kBlockUnknown; // pane content x kept by up and down moves
    int32_t level = 0;
    uint8_t caretAtLineEnd = 0; // a position that ends one line and starts the next shows at the earlier
    uint8_t penOnHyperlink = 0;
};

// Made once by the document controller, shared by the word view and every block.
struct ViewEnvironment {
    ListenerMap* listenerMap;
    IModel* model;
    ISelectionChanger* selectionChanger;
    DRenderEngine* renderEngine;
    DCanvasManager* canvasManager;
    ITimerManager* timerManager;
    DCursor* cursor;
    CallbackList* callbackList; // its second word is the program's interaction state
    DResourceManager* resourceManager;
    IPlatformExtender* platform;
    ViewSelectionState* selectionState;

    // Blocks are only ever initialised with all of the first ten.
    bool IsComplete() const {
        return listenerMap && model && selectionChanger && renderEngine && canvasManager && timerManager &&
               cursor && callbackList && resourceManager && platform;
    }
};

// The windows of the word view; a block asks its pane whether the pane is active (child null, extra a
// story position).
class IParentWindow {
public:
    virtual bool IsActiveChild(IParentWindow* child, uint32_t extra) = 0;
    virtual ~IParentWindow() = default;
};

class DViewBlock;

// A container's face to its children: how much of the pane lies below a y, and moving what lies there.
class IMidBlockShifter {
public:
    [[nodiscard]] virtual QelError GetShiftOffset(int32_t y, int32_t* roomOut) = 0;
    [[nodiscard]] virtual QelError ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) = 0;
    virtual ~IMidBlockShifter() = default;
};

// The three words a container passes with every visibility and reveal question.
struct RevealRequest {
    uint32_t whichEnd; // 0 a range's first position, 1 its second, 2 the later of the two
    uint32_t second;
    uint32_t policy;   // 0 first range shown, 1 any range counts, 2 the picked range, 3 always scroll
    // A document just shown: after the reveal the pane goes back to its left edge, so the lines' starts
    // show whatever the caret's place (the first line's text may stand far right in a wide table).
    uint32_t startAtLeft = 0;
};

struct HorizontalReveal {
    uint32_t mode;          // 0 what is needed, 1 force rightwards, 2 force leftwards
    int32_t scroll;         // out: pixels, negative to the left
    int32_t availableWidth;
};

struct VerticalReveal {
    uint32_t mode;       // 0 on screen, 1 placed from its top at topPosition, 2 the same going upwards
    int32_t limit;       // scrolls beyond this become a jump
    int32_t scroll;      // out: kBlockUnknown for a jump
    int32_t windowHeight;
    uint8_t limitApplies;
    uint32_t topPosition; // in for modes 1 and 2; out: the new top of a jump
    int32_t topOffset;
    int32_t missingAbove; // out
};

// Key directions and flags of MoveCaret and GetSelectionRange.
enum : uint32_t {
    kMoveUp = 0,
    kMoveDown = 1,
    kMoveLeft = 2,
    kMoveRight = 3,
    kMoveLineStart = 4,
    kMoveLineEnd = 5,
};
enum : uint32_t { kKeyExtend = 1, kKeyByUnit = 2, kKeyNoObjects = 4 };

class DViewBlock {
public:
    DViewBlock() = default;
    DViewBlock(const DViewBlock&) = delete;
    DViewBlock& operator=(const DViewBlock&) = delete;

    // The first slot: destroying a block frees nothing but what its class owns.
    virtual ~DViewBlock() = default;
    [[nodiscard]] virtual QelError Init(uint32_t story, uint32_t start, uint32_t end, int32_t level, int32_t width,
                                        int32_t height, int32_t xOffset, ViewEnvironment* environment,
                                        IMidBlockShifter* shifter, IParentWindow* pane);
    [[nodiscard]] virtual QelError SetRects(const BlockPlacement* screen, const BlockPlacement* buffer);
    [[nodiscard]] virtual QelError OffsetRect(uint32_t which, uint32_t axis, int32_t delta);
    [[nodiscard]] virtual QelError Resize(uint32_t edge, int32_t* delta, int32_t bufferDelta);
    [[nodiscard]] virtual QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) = 0;
    [[nodiscard]] virtual QelError AdjustEdge(uint32_t edge, int32_t delta);
    [[nodiscard]] virtual QelError GetTopPosition(uint32_t* positionOut, int32_t* offsetOut);
    [[nodiscard]] virtual QelError GetScrollInfo(int32_t* leftOut, int32_t* rightOut, int32_t* widthOut);
    [[nodiscard]] virtual QelError Scroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                          uint8_t* flagOut) = 0;
    [[nodiscard]] virtual QelError GetBufferShift(int32_t delta, int32_t* shiftOut) = 0;
    [[nodiscard]] virtual QelError ContainsY(int32_t y, uint8_t* flagOut) = 0;
    [[nodiscard]] virtual QelError GetHeight(int32_t* heightOut) = 0;
    virtual int32_t GetKnownHeight();
    [[nodiscard]] virtual QelError Draw(const CanvasRect* screenRect) = 0;
    [[nodiscard]] virtual QelError GetSelectionVisibility(uint32_t start, uint32_t end, const RevealRequest* request,
                                                          int32_t availableWidth, int32_t availableHeight,
                                                          uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError GetHorizontalReveal(uint32_t start, uint32_t end, uint32_t whichEnd,
                                                       uint32_t second, uint32_t flag, HorizontalReveal* record) = 0;
    [[nodiscard]] virtual QelError GetVerticalReveal(uint32_t start, uint32_t end, uint32_t whichEnd,
                                                     uint32_t second, uint32_t policy, VerticalReveal* record) = 0;
    [[nodiscard]] virtual QelError MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* overshootOut) = 0;
    [[nodiscard]] virtual QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                             uint8_t* handledOut) = 0;
    [[nodiscard]] virtual QelError OnPenUp(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                           uint8_t* handledOut) = 0;
    [[nodiscard]] virtual QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                             uint8_t* handledOut) = 0;
    [[nodiscard]] virtual QelError GetCaretPosition(uint32_t* position, DViewBlock* reference) = 0;
    [[nodiscard]] virtual QelError HitTestObject(const CanvasPoint* point, uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                             int32_t* remainderOut) = 0;
    [[nodiscard]] virtual QelError ActivateSelection(uint8_t* activatedOut) = 0;
    [[nodiscard]] virtual QelError InvalidateRange(uint32_t from, uint32_t to) = 0;
    [[nodiscard]] virtual QelError PlaceCaret(uint32_t position) = 0;
    [[nodiscard]] virtual QelError OnTextChanged(const DDataChangeEntry* change) = 0;
    [[nodiscard]] virtual QelError ShiftPositions(int32_t delta);
    virtual void OnResized() {}
    virtual void EmptyHook() {}
    [[nodiscard]] virtual QelError GetSelectionRange(uint32_t direction, uint32_t keys, CpRange* rangeOut,
                                                     uint32_t* focusOut);

    // Destroys the block, and frees it when bit 0 is set (blocks are made with new).
    void DeletingDestructor(uint32_t flags);

    // The edge arithmetic of AdjustEdge on the screen (which 0) or the buffer placement.
    void AdjustPlacementEdge(uint32_t which, uint32_t edge, int32_t delta);
    [[nodiscard]] static QelError NormalizeRange(CpRange* range);
    static bool ActiveEndIsSecond(uint32_t mode, const CpRange* range);
    [[nodiscard]] static QelError PickRange(const CpRange* ranges, uint32_t count, uint32_t mode, bool order,
                                            CpRange* out);
    static void GetRangeDirection(const CpRange* ranges, uint32_t count, bool* ascendingOut, bool* forwardOut);
    [[nodiscard]] static QelError ClampPointToBlock(CanvasPoint* point, const DViewBlock* block,
                                                    const DViewBlock* limit);
    bool IsPointOutside(const CanvasPoint* point) const;
    // amounts of kBlockUnknown stand for the default line height.
    [[nodiscard]] QelError PostDragScroll(const CanvasPoint* point, int32_t horizontal, int32_t vertical);

    // The program's interaction state allows drag selection and word and paragraph taps.
    bool SelectionGesturesAllowed() const;
    bool PaneIsActive(uint32_t position) const { return pane && pane->IsActiveChild(nullptr, position); }

    int32_t level = 0;
    uint32_t story = 0;
    BlockPlacement screen{};
    BlockPlacement buffer{};
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xOffset = 0;
    ViewEnvironment* environment = nullptr;
    IMidBlockShifter* shifter = nullptr;
    IParentWindow* pane = nullptr;
    ViewSelectionState* selectionState = nullptr;
    // What the block's empty parts are cleared to: a shaded table cell's colour (0xRRGGBB), passed on to
    // the blocks made inside it; kShadingNoFill for the paper.
    uint32_t background = kShadingNoFill;

protected:
    [[nodiscard]] QelError EraseToBackground(int32_t target, const CanvasRect* rect);
};

// A container's owned children, in order. Slots from count to capacity are always null.
class DViewBlockArray {
public:
    DViewBlockArray() = default;
    ~DViewBlockArray() { Free(); }
    DViewBlockArray(const DViewBlockArray&) = delete;
    DViewBlockArray& operator=(const DViewBlockArray&) = delete;

    void Init();
    [[nodiscard]] QelError Allocate(uint32_t capacity);
    void Free();
    [[nodiscard]] QelError GetAt(uint32_t index, DViewBlock** blockOut) const;
    DViewBlock* First() const { return count ? items[0] : nullptr; }
    DViewBlock* Last() const { return count ? items[count - 1] : nullptr; }
    [[nodiscard]] QelError FindByPosition(uint32_t position, DViewBlock** blockOut, uint32_t* indexOut) const;
    [[nodiscard]] QelError Append(DViewBlock* block);
    [[nodiscard]] QelError Prepend(DViewBlock* block);
    [[nodiscard]] QelError InsertAt(uint32_t index, DViewBlock* block);
    [[nodiscard]] QelError AppendAll(DViewBlockArray* other);
    [[nodiscard]] QelError PrependAll(DViewBlockArray* other);
    [[nodiscard]] QelError DeleteFirst();
    [[nodiscard]] QelError DeleteLast();
    [[nodiscard]] QelError DeleteAt(uint32_t index);
    void DeleteAll();

    DViewBlock** items = nullptr; // local heap
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t initialised = 0;

    // Test hook: the n-th allocation from now on fails (0: none).
    uint32_t failAllocationAt = 0;

private:
    [[nodiscard]] QelError GrowTo(uint32_t needed);
};

// Asks the pane to scroll because the pen was dragged past a side of a block.
class DDragScrollMessage : public DMessage {
public:
    DDragScrollMessage(uint32_t side, int32_t pixels) : DMessage(kMessageDragScroll), edge(side), amount(pixels) {}
    uint32_t edge;  // 0 up, 1 down, 2 left, 3 right
    int32_t amount;
};

}  // namespace scribon
