// A column of child blocks over a story range: the pane's story (level 0) or a table cell's text. Only the
// children that meet the visible band exist; what lies above and below is known by character position and,
// where it was measured, by height. Scrolling, edge moves and edits create children as they come into view
// and delete them as they leave it. A child whose height changes moves the blocks below it through the
// manager's mid-block shifter, which copies their pixels instead of drawing them again.
#pragma once

#include "word/layout/blocks/DViewBlock.h"

#include <cstdint>

namespace scribon {

struct DDataChangeEntry;
class DViewBlockManager;
class DTextBlock;

// Caret placement shared by the containers: the caret (or an extended selection's moving end) put at a
// position, and the position under the desired x in a text block's first or last line.
[[nodiscard]] QelError CaretManagerPlace(DViewBlockManager* manager, uint32_t keys, uint32_t target,
                                         uint8_t* handledOut, int32_t* remainderOut);
// Passing true for lastLine picks the bottom line and false the top one. The position comes back
// in targetOut, so check the returned error before using it.
[[nodiscard]] QelError CaretManagerLineTarget(DTextBlock* text, bool lastLine, uint32_t* targetOut);

// Change kinds that restructure paragraphs or tables.
enum : uint32_t { kChangeKindParagraphs = 3, kChangeKindTables = 4 };
// Nesting levels of a change record that are not known.
constexpr int32_t kChangeLevelUnknown = 0x7ffe7ffe;

// An adapter that lets children reach the manager through IMidBlockShifter without the manager
// inheriting that interface. The manager declares two virtual functions with the same names and
// signatures, so special shifting belongs in a manager subclass; this class is final.
class DViewBlockManagerMidBlockShifter final : public IMidBlockShifter {
public:
    // Stores the pointer without a check and takes no ownership. The dependence is circular by
    // design: the manager owns this object through midShifter, and this object points back at the
    // manager.
    explicit DViewBlockManagerMidBlockShifter(DViewBlockManager* owner) : manager(owner) {}
    [[nodiscard]] QelError GetShiftOffset(int32_t y, int32_t* roomOut) override;
    [[nodiscard]] QelError ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) override;
    // Not owned. It must stay valid for as long as any child can still call the shifter.
    DViewBlockManager* manager;
};

// A pending move of the blocks below an edited child.
struct BlockShiftRecord {
    // Typed as DViewBlock because it may hold either a child or the manager, which derives from
    // that class. It does not own the block, so a block must not be deleted while a pending record
    // still names it.
    DViewBlock* child = nullptr; // the child that started it, or the manager itself
    // Successive moves add up: a growth of 12 followed by a shrink of 4 leaves 8. Screen y grows
    // downward, as Bottom() shows by adding the height to the top.
    int32_t delta = 0;           // accumulated vertical move
    int32_t restore = 0;         // room that was visible below and must be filled again
    // A y coordinate, unlike the neighbouring fields, which are distances.
    int32_t endY = 0;            // where the shift ends
    int32_t roomLeft = 0;        // room left after the shift
    int32_t bottomGrowth = 0;    // accumulated growth of the bottom edge
    // Needed as a separate flag because delta cannot show that nothing is recorded: moves of 12
    // and -12 add up to 0 and still leave a shift to finish.
    bool pending = false;
};

// The reveal record RevealSelection builds and the children fill.
struct ManagerRevealRecord {
    // Lets the reveal code know which way to look when the range has no laid-out child to ask. The
    // numbers do not follow story order: 1 is further down the story and 2 is further up.
    uint32_t hint = 0;        // 0 unknown, 1 the range lies below the laid-out children, 2 above
    int32_t allowance = 0;    // pixels a plain scroll may still go
    // The same type that GetVerticalReveal takes, so a child can fill this part directly without
    // knowing about the two manager-only fields.
    VerticalReveal vertical{};
};

class DViewBlockManager : public DViewBlock {
public:
    // Sets only the member defaults. The story, range, level and width arrive through Init, so the
    // object is not usable as a layout block before that call.
    DViewBlockManager() = default;
    // Written out because midShifter is an owned raw pointer, which an implicit destructor would
    // not release.
    ~DViewBlockManager() override;

    // DViewBlock
    [[nodiscard]] QelError Init(uint32_t story, uint32_t start, uint32_t end, int32_t level, int32_t width,
                                int32_t height, int32_t xOffset, ViewEnvironment* environment,
                                IMidBlockShifter* shifter, IParentWindow* pane) override;
    // The screen and buffer placements are passed together because they are separate coordinate
    // systems. Bottom() works from the screen one.
    [[nodiscard]] QelError SetRects(const BlockPlacement* screen, const BlockPlacement* buffer) override;
    [[nodiscard]] QelError OffsetRect(uint32_t which, uint32_t axis, int32_t delta) override;
    // The delta goes in by pointer, so the amount can be changed by the call. Use the value found
    // there afterwards, not the amount first asked for. bufferDelta is passed by value and cannot
    // report back.
    [[nodiscard]] QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) override;
    [[nodiscard]] QelError GetScrollInfo(int32_t* leftOut, int32_t* rightOut, int32_t* widthOut) override;
    [[nodiscard]] QelError Scroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                  uint8_t* flagOut) override;
    [[nodiscard]] QelError GetBufferShift(int32_t delta, int32_t* shiftOut) override;
    // The answer goes to flagOut and the return value carries only errors, so a failed call must
    // not be read as "not inside".
    [[nodiscard]] QelError ContainsY(int32_t y, uint8_t* flagOut) override;
    [[nodiscard]] QelError GetHeight(int32_t* heightOut) override;
    [[nodiscard]] QelError Draw(const CanvasRect* screenRect) override;
    [[nodiscard]] QelError GetSelectionVisibility(uint32_t start, uint32_t end, const RevealRequest* request,
                                                  int32_t availableWidth, int32_t availableHeight,
                                                  uint32_t* resultOut) override;
    [[nodiscard]] QelError GetHorizontalReveal(uint32_t start, uint32_t end, uint32_t whichEnd, uint32_t second,
                                               uint32_t flag, HorizontalReveal* record) override;
    [[nodiscard]] QelError GetVerticalReveal(uint32_t start, uint32_t end, uint32_t whichEnd, uint32_t second,
                                             uint32_t policy, VerticalReveal* record) override;
    // Works backwards from the end of the range, which lets a caller find a position near the end
    // without laying out everything above it. The pixels argument is a pointer and may be changed
    // by the call.
    [[nodiscard]] QelError MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* overshootOut) override;
    [[nodiscard]] QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenUp(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                   uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError GetCaretPosition(uint32_t* position, DViewBlock* reference) override;
    [[nodiscard]] QelError HitTestObject(const CanvasPoint* point, uint32_t* resultOut) override;
    // MoveCaretBackward and MoveCaretForward take these same four arguments, so a move can be
    // passed on to either unchanged. handledOut and remainderOut let a caller carry on with a move
    // that this column did not complete.
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override;
    [[nodiscard]] QelError ActivateSelection(uint8_t* activatedOut) override;
    [[nodiscard]] QelError InvalidateRange(uint32_t from, uint32_t to) override;
    [[nodiscard]] QelError PlaceCaret(uint32_t position) override;
    // Set changeKind before calling, since the record is interpreted together with it.
    // FindChangedChildren yields the child indexes and flags that ApplyLengthChange and
    // RebuildChangedRange take as input, so it has to come first.
    [[nodiscard]] QelError OnTextChanged(const DDataChangeEntry* change) override;
    // The delta is signed although positions are unsigned, because text before this block can be
    // removed as well as added.
    [[nodiscard]] QelError ShiftPositions(int32_t delta) override;

    // The manager's own operations.
    virtual IMidBlockShifter* GetMidBlockShifter() { return midShifter; }
    [[nodiscard]] virtual QelError ExtendBottom(int32_t pixels);
    // The scroll place is a character position plus an offset, not a pixel distance from the start
    // of the story. Content above the band may never have been measured, so such a distance may
    // not be known.
    [[nodiscard]] virtual QelError SetTopPosition(uint32_t position, int32_t offset);
    [[nodiscard]] virtual QelError ScrollToX(int32_t x);
    // The delta is a pointer so that the distance can be cut down when the content ends first.
    // ScrollView takes it by value and offers no such answer.
    [[nodiscard]] virtual QelError ScrollBy(uint32_t axis, int32_t* delta);
    [[nodiscard]] virtual QelError ScrollPage(uint32_t axis, bool forward, int32_t* amountOut);
    [[nodiscard]] virtual QelError ResetLayout();
    [[nodiscard]] virtual QelError SetRange(uint32_t start, uint32_t end);
    [[nodiscard]] virtual QelError ClampHorizontalScroll();
    // PickRevealRange gives the range to show, and RevealAbove and RevealBelow take that range
    // together with the shared reveal record.
    [[nodiscard]] virtual QelError RevealSelection(const RevealRequest* request);
    // Matches the midShifter function of the same name. Keeping it virtual here lets a subclass
    // change the shift rules although the adapter itself is final.
    [[nodiscard]] virtual QelError GetShiftOffset(int32_t y, int32_t* roomOut);
    [[nodiscard]] virtual QelError ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child);
    // This and the next three functions move one edge each. Growing an edge brings children into
    // view and shrinking it drops those that leave, so a scroll normally pairs growth at one edge
    // with shrinking at the opposite one. Each takes its delta by pointer, so read the amount back
    // after the call.
    [[nodiscard]] virtual QelError GrowAtTop(int32_t* delta);
    [[nodiscard]] virtual QelError ShrinkAtTop(int32_t* delta);
    [[nodiscard]] virtual QelError GrowAtBottom(int32_t* delta);
    [[nodiscard]] virtual QelError ShrinkAtBottom(int32_t* delta);
    [[nodiscard]] virtual QelError ResizeChildren(uint32_t edge, int32_t* delta, int32_t bufferDelta);
    // Returns two pairs: a position with its content offset, and the top position with its offset.
    // PlaceChild takes the top pair as its last two arguments, and CreateChildAt takes a position.
    [[nodiscard]] virtual QelError FindTopPosition(uint32_t* positionOut, int32_t* contentOffsetOut,
                                                   uint32_t* topPositionOut, int32_t* topOffsetOut);
    // Takes a character position but no y, because making a child and placing it are separate
    // steps. PlaceChild supplies the coordinates.
    [[nodiscard]] virtual QelError CreateChildAt(DViewBlock** childOut, uint32_t position);
    [[nodiscard]] virtual QelError PlaceChild(DViewBlock* child, int32_t y, int32_t contentY, uint32_t topPosition,
                                              int32_t topOffset);
    // A const function with no error result: it only works out which edge grows and which shrinks.
    // CopyForScroll needs the growing edge as its second argument.
    virtual void GetScrollEdges(uint32_t axis, int32_t delta, uint32_t* growOut, uint32_t* shrinkOut) const;
    [[nodiscard]] virtual QelError CopyForScroll(uint32_t which, uint32_t growingEdge, int32_t amount);
    [[nodiscard]] virtual QelError DrawEmptyArea(const CanvasRect* rect);
    [[nodiscard]] virtual QelError PlaceChildrenUpward();
    // Answers 4 for the pane's story and 1 for any nested level, where a cell often holds a single
    // block. It depends on level, so it is meaningful only once Init has supplied that.
    virtual uint32_t GetChildCapacity() const { return level == 0 ? 4 : 1; }
    [[nodiscard]] virtual QelError FitBufferHorizontally(int32_t delta, int32_t* bufferDelta);
    // Returns nothing because it only notes the move in the shift record. ApplyShift and
    // FinishShift take no arguments and depend on that record, so this must run before them.
    virtual void RecordShift(int32_t y, int32_t room, int32_t delta, int32_t roomLeft, int32_t missing, int32_t restore,
                     DViewBlock* child);
    [[nodiscard]] virtual QelError ApplyShift();
    [[nodiscard]] virtual QelError FinishShift();
    [[nodiscard]] virtual QelError GrowBottomBy(int32_t pixels);
    // The limit is a character position that the scroll must not pass. ScrollDown takes the same
    // arguments, while ScrollHorizontally has no limit, because a position bounds only vertical
    // movement.
    [[nodiscard]] virtual QelError ScrollUp(uint32_t kind, int32_t delta, int32_t* doneOut, uint8_t* flag,
                                            uint32_t limit);
    [[nodiscard]] virtual QelError ScrollDown(uint32_t kind, int32_t delta, int32_t* doneOut, uint8_t* flag,
                                              uint32_t limit);
    [[nodiscard]] virtual QelError ScrollHorizontally(uint32_t kind, int32_t delta, int32_t* doneOut,
                                                      uint8_t* flag);
    [[nodiscard]] virtual QelError ScrollView(uint32_t axis, int32_t delta);
    [[nodiscard]] virtual QelError UpdateTopPosition();
    // Two results matter here: doneOut tells the caller whether any reveal work is left, so test
    // it before using rangeOut.
    [[nodiscard]] virtual QelError PickRevealRange(const RevealRequest* request, CpRange* rangeOut, bool* doneOut);
    // Reduces a range to the single character position that the reveal aims at, chosen by
    // whichEnd.
    virtual uint32_t GetRangeAnchor(const CpRange& range, uint32_t whichEnd) const;
    [[nodiscard]] virtual QelError RevealAbove(const CpRange& range, uint32_t whichEnd, uint32_t second,
                                               uint32_t policy, ManagerRevealRecord* record);
    [[nodiscard]] virtual QelError RevealBelow(const CpRange& range, uint32_t whichEnd, uint32_t second,
                                               uint32_t policy, ManagerRevealRecord* record);
    [[nodiscard]] virtual QelError ReanchorSelection(DViewBlock* child, uint32_t reason);
    [[nodiscard]] virtual QelError SnapSelectionToRows(DViewBlock* child, uint32_t reason);
    // A point can fall where no lasting child answers for it. temporaryOut then marks the child as
    // made just for this lookup, so the caller must dispose of it and must not keep the pointer.
    [[nodiscard]] virtual QelError FindChildAtPoint(const CanvasPoint* point, DViewBlock** childOut,
                                                    bool* temporaryOut);
    [[nodiscard]] virtual QelError InitCaretFromSelection();
    [[nodiscard]] virtual QelError ComputeCaretLevel();
    [[nodiscard]] virtual QelError MoveCaretBackward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                                     int32_t* remainderOut);
    [[nodiscard]] virtual QelError MoveCaretForward(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                                    int32_t* remainderOut);
    [[nodiscard]] virtual QelError MoveCaretToStart(uint32_t keys, uint8_t* handledOut, int32_t* remainderOut);
    [[nodiscard]] virtual QelError MoveCaretToEnd(uint32_t keys, uint8_t* handledOut, int32_t* remainderOut);
    // The first and last results are indexes into children, so they hold only until that array
    // changes. The flags describe how the edit lies against those children and must be passed on
    // with the indexes.
    [[nodiscard]] virtual QelError FindChangedChildren(const DDataChangeEntry* change, uint32_t* firstOut,
                                                       uint32_t* lastOut, bool* startsBeforeOut, bool* endsBeforeOut,
                                                       bool* singleOut);
    // Blocks hold absolute character positions, so an edit also affects children it did not touch.
    // If 3 characters are inserted above a child covering 20 to 30, that child must cover 23 to 33
    // afterwards.
    [[nodiscard]] virtual QelError ApplyLengthChange(int32_t delta, uint32_t lastTouched, bool endsBefore);
    // Replaces the touched children with newly laid-out ones. The extent has to be read from the
    // old children before RemoveChildrenBetween deletes them, because their indexes and placements
    // are gone after that.
    [[nodiscard]] virtual QelError RebuildChangedRange(const DDataChangeEntry* change, uint32_t first, uint32_t last,
                                                       bool endsBefore, int32_t restore);
    // Its six results are exactly those of GetRebuildStart, GetRebuildContentY and GetRebuildEnd
    // put together. The start comes before the content y, which needs the start position as input.
    [[nodiscard]] virtual QelError GetRebuildExtent(const DDataChangeEntry* change, uint32_t first, uint32_t last,
                                                    bool endsBefore, uint32_t* positionOut, int32_t* offsetOut,
                                                    int32_t* yOut, int32_t* contentYOut, uint32_t* endOut,
                                                    int32_t* bottomOut);
    // indexOut gives the place in children where the gap was left, so that replacements can go in
    // at the same point and the array stays in story order.
    [[nodiscard]] virtual QelError RemoveChildrenBetween(uint32_t first, uint32_t last, uint32_t* indexOut);
    [[nodiscard]] virtual QelError GetRebuildStart(const DDataChangeEntry* change, uint32_t first,
                                                   uint32_t* positionOut, int32_t* offsetOut, int32_t* yOut);
    [[nodiscard]] virtual QelError GetRebuildContentY(uint32_t first, uint32_t position, int32_t* contentYOut);
    [[nodiscard]] virtual QelError GetRebuildEnd(const DDataChangeEntry* change, uint32_t last, bool endsBefore,
                                                 uint32_t* endOut, int32_t* bottomOut);
    // Called by a rebuild that set the height because no new child reached the content y; a non-zero
    // answer ends the rebuild with it.
    [[nodiscard]] virtual QelError OnLayoutCompleted() { return kQelOk; }
    // Does nothing here and exists only to be overridden.
    virtual void EmptyHook2() {}
    virtual int32_t ConstantZero() { return 0; }

    // The placeholder versions a container switches to when it stands for content it does not lay out.
    [[nodiscard]] virtual QelError FillerResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta);
    [[nodiscard]] virtual QelError FillerScroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                                uint8_t* flagOut);
    [[nodiscard]] virtual QelError FillerContainsY(int32_t y, uint8_t* flagOut);
    [[nodiscard]] virtual QelError FillerGetHeight(int32_t* heightOut);
    // The manager does not override GetTopPosition itself, so this version takes effect only where
    // a subclass such as DFillerBlock routes the call here.
    [[nodiscard]] virtual QelError FillerGetTopPosition(uint32_t* positionOut, int32_t* offsetOut);
    [[nodiscard]] virtual QelError FillerDraw(const CanvasRect* rect);
    [[nodiscard]] virtual QelError FillerGetSelectionVisibility(uint32_t start, uint32_t end,
                                                                const RevealRequest* request, int32_t availableWidth,
                                                                int32_t availableHeight, uint32_t* resultOut);
    [[nodiscard]] virtual QelError FillerGetHorizontalReveal(uint32_t start, uint32_t end, uint32_t whichEnd,
                                                             uint32_t second, uint32_t flag, HorizontalReveal* record);
    [[nodiscard]] virtual QelError FillerGetVerticalReveal(uint32_t start, uint32_t end, uint32_t whichEnd,
                                                           uint32_t second, uint32_t policy, VerticalReveal* record);
    [[nodiscard]] virtual QelError FillerMeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* offsetOut);
    [[nodiscard]] virtual QelError FillerOnPenDown(uint8_t handled, uint32_t taps, uint32_t keys,
                                                   const CanvasPoint* point, uint8_t* handledOut);
    [[nodiscard]] virtual QelError FillerOnPenMove(uint8_t handled, uint32_t taps, uint32_t keys,
                                                   const CanvasPoint* point, uint8_t* handledOut);
    [[nodiscard]] virtual QelError FillerOnPenUp(uint8_t handled, uint32_t taps, uint32_t keys,
                                                 const CanvasPoint* point, uint8_t* handledOut);
    [[nodiscard]] virtual QelError FillerActivateSelection(uint8_t* activatedOut);
    [[nodiscard]] virtual QelError FillerMoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                                   int32_t* remainderOut);
    [[nodiscard]] virtual QelError FillerOnTextChanged(const DDataChangeEntry* change);
    // With no lines laid out there is no exact character under a y, so the result is an estimate
    // and should not be used as a measured position.
    [[nodiscard]] virtual QelError EstimatePositionAtY(int32_t y, uint32_t* positionOut, int32_t* offsetOut);
    [[nodiscard]] virtual QelError RedrawFiller();
    [[nodiscard]] virtual QelError DrawFillerArea(const CanvasRect* rect);

    // GetHeight with a limit: 0 reuses laid-out children; otherwise the children that cover the limit
    // (forwards when positive, backwards from the end when negative) stay staged.
    [[nodiscard]] QelError GetHeightLimited(int32_t* heightOut, int32_t limit);
    // Scroll that does not pass a character position (kQelUnknown: none).
    [[nodiscard]] QelError ScrollLimited(uint32_t kind, uint32_t axis, int32_t delta, int32_t* doneOut,
                                         uint8_t* flagOut, uint32_t limit);

    // The change kind of the notice being followed (the pane sets it before OnTextChanged).
    uint32_t changeKind = 0;

    // Index ranges such as those from FindChangedChildren describe runs of this array, so its
    // order must follow the story. Every insertion or removal makes saved indexes stale.
    DViewBlockArray children;
    // Children made while measuring and kept for reuse, so that layout need not build them a
    // second time. They are not part of the visible column until moved into children.
    DViewBlockArray staged;
    // Uses a marker value for "not known" because 0 is a perfectly good offset.
    int32_t stagedOffset = kBlockUnknown;
    BlockShiftRecord shift{};
    // Null until it is created, and GetMidBlockShifter returns it unchecked, so a caller that runs
    // early gets null.
    DViewBlockManagerMidBlockShifter* midShifter = nullptr; // owned

    // Counters for the tests and the benchmark: children made, and children made only to measure or look.
    uint64_t childrenCreated = 0;

protected:
    // Fixes the first argument at 0, so callers choose just the edge and the distance. No child is
    // passed in or adjusted by this line.
    void MoveOwnEdge(uint32_t edge, int32_t delta) { AdjustPlacementEdge(0, edge, delta); }
    // The first y below the block, not its last row: a top of 40 and a height of 100 give 140,
    // while the rows run from 40 to 139.
    int32_t Bottom() const { return screen.top + screen.height; }
    // Can differ from Bottom(), which describes the block's own rectangle and not how far the
    // laid-out children reach.
    int32_t ChildrenBottom() const;
    void ClearStaged();
    void RecomputeKnownHeight();
    // The laid-out child that holds a position, with its index; null when none.
    DViewBlock* ChildAt(uint32_t position, uint32_t* indexOut = nullptr) const;
    // For positions where ChildAt would give null. Unlike that lookup it may have to build a
    // block, so it can fail and is not const. The caller is responsible for the child it receives.
    [[nodiscard]] QelError TemporaryChildAt(uint32_t position, DViewBlock** childOut);
    // Being const, it cannot take the pointer out of children or staged. The caller must remove
    // the entry as well, or the array keeps a pointer to a deleted block.
    void DeleteChild(DViewBlock* child) const;
    [[nodiscard]] QelError SetSingleSelection(const CpRange& range, uint32_t reason);
    int32_t PixelUnit() const;
};

// A stand-in of fixed height for content that is not laid out (a cell too narrow to hold text).
class DFillerBlock : public DViewBlockManager {
public:
    [[nodiscard]] QelError Init(uint32_t story, uint32_t start, uint32_t end, int32_t level, int32_t width,
                                int32_t height, int32_t xOffset, ViewEnvironment* environment,
                                IMidBlockShifter* shifter, IParentWindow* pane) override;
    [[nodiscard]] QelError SetRects(const BlockPlacement* screen, const BlockPlacement* buffer) override;
    // This and the inline overrides below only forward to the Filler versions in the manager.
    // Interface functions not overridden in this class, such as InvalidateRange and
    // ShiftPositions, still run the manager's own code, so that code must cope with a block that
    // has no laid-out children.
    [[nodiscard]] QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) override {
        return FillerResizeContent(edge, delta, bufferDelta);
    }
    [[nodiscard]] QelError GetTopPosition(uint32_t* positionOut, int32_t* offsetOut) override {
        return FillerGetTopPosition(positionOut, offsetOut);
    }
    [[nodiscard]] QelError Scroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                  uint8_t* flagOut) override {
        return FillerScroll(mode, axis, delta, allowedOut, flagOut);
    }
    [[nodiscard]] QelError ContainsY(int32_t y, uint8_t* flagOut) override { return FillerContainsY(y, flagOut); }
    [[nodiscard]] QelError GetHeight(int32_t* heightOut) override { return FillerGetHeight(heightOut); }
    [[nodiscard]] QelError Draw(const CanvasRect* rect) override { return FillerDraw(rect); }
    [[nodiscard]] QelError GetSelectionVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                                  int32_t availableWidth, int32_t availableHeight,
                                                  uint32_t* resultOut) override {
        return FillerGetSelectionVisibility(from, to, request, availableWidth, availableHeight, resultOut);
    }
    [[nodiscard]] QelError GetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                               uint32_t flag, HorizontalReveal* record) override {
        return FillerGetHorizontalReveal(from, to, whichEnd, second, flag, record);
    }
    [[nodiscard]] QelError GetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t second,
                                             uint32_t policy, VerticalReveal* record) override {
        return FillerGetVerticalReveal(from, to, whichEnd, second, policy, record);
    }
    // The last result is called an offset here and an overshoot in the manager's declaration, but
    // it is the same argument slot.
    [[nodiscard]] QelError MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* offsetOut) override {
        return FillerMeasureFromEnd(pixels, positionOut, offsetOut);
    }
    [[nodiscard]] QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override {
        return FillerOnPenDown(handled, taps, keys, point, handledOut);
    }
    [[nodiscard]] QelError OnPenUp(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                   uint8_t* handledOut) override {
        return FillerOnPenUp(handled, taps, keys, point, handledOut);
    }
    [[nodiscard]] QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override {
        return FillerOnPenMove(handled, taps, keys, point, handledOut);
    }
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override {
        return FillerMoveCaret(direction, keys, handledOut, remainderOut);
    }
    [[nodiscard]] QelError ActivateSelection(uint8_t* activatedOut) override {
        return FillerActivateSelection(activatedOut);
    }
    // Sends edits to the filler version, so the manager's search for changed children and its
    // rebuild are not entered from here.
    [[nodiscard]] QelError OnTextChanged(const DDataChangeEntry* change) override { return FillerOnTextChanged(change); }

protected:
    virtual int32_t FixedHeightUnits() const { return 4; }
};

// The stand-in for a table nested too deeply or in a column too narrow: a 16-pixel grid.
class DTableFillerBlock : public DFillerBlock {
public:
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override;
    [[nodiscard]] QelError InvalidateRange(uint32_t from, uint32_t to) override;
    [[nodiscard]] QelError DrawFillerArea(const CanvasRect* rect) override;

protected:
    int32_t FixedHeightUnits() const override { return 16; }
};

}  // namespace scribon
