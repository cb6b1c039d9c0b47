// The leaf block of the outline and notes panes: the text of one text object laid out in lines of the
// block's width, only around the positions that are needed, through the render engine, and kept in the
// block's own line table. It draws the lines that come into view into the offscreen surface, copies them to
// the window, and answers the containers' scrolling and sizing.
#pragma once

#include "slides/views/blocks/DViewBlock.h"
#include "slides/views/text/DRenderEngine.h"
#include "appshell/caret/DCursor.h"
#include "appshell/caret/DLineManager.h"

#include <cstdint>

namespace vistrel {

struct CaretState;

// Characters a request may lie beyond the laid-out lines before layout starts afresh at its paragraph.
constexpr uint32_t kTextBlockNearChars = 1500;

// Flags of a caret move: only the active end moves; by word (left, right) or to the block's edge (up, down).
enum : uint32_t { kCaretExtend = 1, kCaretByWord = 2 };

class DTextBlock : public DViewBlock, public ICursorHelper {
public:
    DTextBlock() = default;
    ~DTextBlock() override;

    QelError Init(uint32_t start, uint32_t end, int32_t width, int32_t height, int32_t textX, ViewContext* context,
                  IMidBlockShifter* shifter, DPowerPointFlattener* source, IBlockWindow* window) override;
    QelError SetRects(const PresArea* visible, const PresArea* drawn) override;
    QelError OffsetRect(uint32_t which, uint32_t axis, int32_t delta) override;
    QelError ResizeContent(uint32_t edge, int32_t* amount, int32_t frameDelta) override;
    QelError AdjustEdge(uint32_t edge, int32_t delta) override;
    QelError Scroll(uint32_t mode, uint32_t flag, int32_t amount, int32_t* outAmount, uint8_t* done) override;
    QelError ContainsY(int32_t contentY, uint8_t* inside) override;
    QelError GetHeight(int32_t* heightOut) override;
    int32_t GetKnownHeight() override;
    QelError RedrawArea(const CanvasRect* rect) override;
    QelError CheckSelectionVisible(uint32_t selectionStart, uint32_t selectionEnd, const PresSelectionRequest* request,
                                   uint32_t ignored, int32_t referenceHeight, uint32_t* state) override;
    QelError GetSelectionScrollTarget(uint32_t selectionStart, uint32_t selectionEnd, uint32_t activeEndMode,
                                      uint32_t checkKind, PresScrollTarget* target) override;
    QelError MeasureFromEnd(int32_t* heightInOut, uint32_t* startOut, int32_t* excess) override;
    QelError OnPenDown(uint8_t skip, uint32_t taps, uint32_t, const CanvasPoint* point, uint8_t* handled) override;
    QelError OnPenUp(uint8_t skip, uint32_t, uint32_t, const CanvasPoint* point, uint8_t* handled) override;
    QelError OnPenMove(uint8_t skip, uint32_t, uint32_t, const CanvasPoint* point, uint8_t* handled) override;
    QelError HitTestObject(const CanvasPoint*) override { return kQelOk; }
    // type 0 up, 1 down, 2 left, 3 right, 4 and 5 nothing; flags: kCaretExtend, kCaretByWord.
    QelError MoveCaret(uint32_t type, uint32_t flags, uint8_t* handled) override;
    QelError OnTextChanged(const void* change) override;
    QelError RedrawRange(uint32_t rangeStart, uint32_t rangeEnd) override;
    QelError PlaceCaret(uint32_t position) override;
    QelError ShiftPositions(int32_t delta) override;

    // ICursorHelper
    QelError GetBlockRect(CanvasRect* rect) override;

    // ---- Lines ----
    [[nodiscard]] QelError GetLineAt(uint32_t position, bool atEnd, DLineManager* alternate, LineInfo* line,
                                     DLineManager* manager = nullptr);
    [[nodiscard]] QelError GetNextLine(LineInfo* line);
    [[nodiscard]] QelError GetPreviousLine(LineInfo* line);
    [[nodiscard]] QelError FormatLines(uint32_t from, uint32_t to, bool append, DLineManager* manager);
    // readBack: a source that cannot tell has the paragraph found in the text rather than answering the
    // object's start (for lines laid out before those held, or into an empty table).
    [[nodiscard]] QelError FindParagraphStart(uint32_t position, uint32_t* paragraphStart, bool readBack = false);
    // Sums in 64 bits; a sum over the limit, or past what 32 bits hold, is 0x7fff7fff.
    [[nodiscard]] QelError MeasureLinesHeight(uint32_t from, uint32_t to, int32_t limit, int32_t* sum);
    [[nodiscard]] QelError FindLineAtHeight(int32_t height, int32_t offset, uint32_t firstIndex, uint32_t stopIndex,
                                            LineInfo* line, int32_t* offsetInLine, int32_t* total);
    [[nodiscard]] QelError FindLineAboveHeight(int32_t height, uint32_t position, uint32_t* startOut, int32_t* excess,
                                               int32_t* shortfall);
    [[nodiscard]] QelError GetScrollUpExtent(int32_t amount, int32_t* outAmount, uint32_t* topPosition,
                                             int32_t* topOffset);
    [[nodiscard]] QelError GetLineAtY(int32_t windowY, LineInfo* line);
    [[nodiscard]] QelError GetLineTopY(uint32_t position, int32_t* windowY);
    [[nodiscard]] QelError GetLineContentY(const LineInfo* line, int32_t* contentY);
    void UpdateMeasuredHeight();

    // ---- Drawing ----
    [[nodiscard]] QelError DrawLines(uint32_t position, int32_t skip, int32_t contentY, int32_t visibleContentX,
                                     int32_t drawnContentX, CanvasRect* offscreenStrip, CanvasRect* windowStrip,
                                     uint32_t* lastLineStart);
    [[nodiscard]] QelError GrowVisibleBottom(int32_t* amount);
    [[nodiscard]] QelError GrowVisibleTop(int32_t* amount);
    [[nodiscard]] QelError ShrinkVisible(uint32_t edge, int32_t amount);

    // ---- Selection visibility ----
    [[nodiscard]] QelError ClampRangeToBlock(uint32_t* pair) const;
    // -1 before the line, 0 on it, 1 after it, by the at-line-end rule for a line's ends.
    int32_t ComparePositionToLine(uint32_t position, const uint32_t* pair, const LineInfo& line) const;
    // 0 within shown lines, 1 wholly above or below them (or none known), 2 cut by an edge.
    [[nodiscard]] QelError ClassifySelectionLines(const uint32_t* normalized, int32_t referenceHeight,
                                                  uint32_t* selectionClass);
    [[nodiscard]] QelError CheckActiveEndVisible(const uint32_t* pair, const PresSelectionRequest* request,
                                                 int32_t referenceHeight, uint32_t* state);
    // Fills the target's top values for a view that must be repositioned to show the selection.
    [[nodiscard]] QelError ComputeJumpTarget(bool up, bool wholeSelection, const uint32_t* pair,
                                             const PresSelectionRequest* request, PresScrollTarget* target);

    // ---- Caret, selection and pen ----
    // A pair is (anchor, active end) in the view's text space.
    [[nodiscard]] QelError MoveLeft(uint32_t flags, uint32_t* pair, uint8_t* moved);
    [[nodiscard]] QelError MoveRight(uint32_t flags, uint32_t* pair, uint8_t* moved);
    [[nodiscard]] QelError MoveUp(uint32_t flags, uint32_t* pair, uint8_t* moved);
    [[nodiscard]] QelError MoveDown(uint32_t flags, uint32_t* pair, uint8_t* moved);
    [[nodiscard]] QelError GetWordBounds(uint32_t position, uint32_t* wordStart, uint32_t* wordEnd);
    // line null: no line, half the block width.
    [[nodiscard]] QelError GetXOfPosition(uint32_t position, const LineInfo* line, int32_t* x);
    void GetCaretColumn(int32_t x, int32_t* left, int32_t* columnWidth) const;
    [[nodiscard]] QelError HitTest(const CanvasPoint* point, bool flag, uint32_t* position, uint32_t* objectPosition,
                                   uint32_t* objectKind, uint8_t* atLineEnd);
    [[nodiscard]] QelError GetSelectionUnitRange(uint32_t position, bool atLineEnd, bool backward, uint32_t* rangeStart,
                                                 uint32_t* rangeEnd);
    bool IsPointBeyondContent(const CanvasPoint* point);
    [[nodiscard]] QelError AutoScrollToPoint(const CanvasPoint* point, uint32_t* position);
    [[nodiscard]] QelError PostSwitchView(uint32_t kind, uint32_t position);

    // ---- Reflow after a text change ----
    [[nodiscard]] QelError FindReflowStart(const PresTextChange* change, LineInfo* line, int32_t* contentY,
                                           bool* fullRedraw);
    [[nodiscard]] QelError GetChangeTopY(const LineInfo* line, int32_t contentY, int32_t* windowY, int32_t* heightLeft);
    [[nodiscard]] QelError ReflowLines(const PresTextChange* change, bool storedLines, LineInfo* line,
                                       int32_t* contentY, int32_t* windowY, int32_t* heightLeft);
    [[nodiscard]] QelError FillAfterReflow();
    // The position of a collapsed selection in this pane's kind of text object, else 0x7fff7fff.
    uint32_t CollapsedCaretPosition();

    // ---- Fields after DViewBlock's ----
    DLineManager* lines = nullptr; // owned
    CanvasRect painted{0, 0, 0, 0};
    CanvasPoint penDown{0, 0};
    uint32_t penDownObject = kPresUnknown;
    uint8_t complete = 0;
    PresLineRequest request;
    CaretState* caretState = nullptr; // the view's, borrowed
    uint16_t anchorSlide = 0;
    uint16_t anchorText = 0;
    int32_t anchorOffset = 0;
    uint8_t objectTap = 0;

private:
    DRenderEngine* Engine() const;
    uint32_t FirstVisible() const { return lines ? lines->anchorLine : kPresUnknown; }
    uint32_t LastVisible() const { return lines ? lines->anchorLine2 : kPresUnknown; }
    [[nodiscard]] QelError PaintedEndOffset(int32_t* offset, LineInfo* line);
};

}  // namespace vistrel
