// A paragraph-level stretch of a story on the screen. Its lines are laid out only where they are asked
// for: the block keeps a window of lines in its line table, grows it at either end for nearby positions
// and restarts it for far ones. It draws into the pane's off-screen buffer and remembers which part of
// the buffer holds its drawing, so that a strip scrolled into view is copied when it can be and drawn
// line by line otherwise. It also places the caret, maps taps to positions, turns pen gestures and keys
// into selections, and recognises the objects under a tap (notes, text boxes, pictures, links).
#pragma once

#include "appshell/caret/DCursor.h"
#include "appshell/caret/DLineManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/blocks/DViewBlock.h"

#include <cstdint>

namespace scribon {

class DFieldValue;
class DHyperlinkMessage;

// Object classes of HitTestObject.
enum : uint32_t { kObjectClassNone = 0, kObjectClassNote = 1, kObjectClassLink = 2, kObjectClassNotice = 3 };

class DTextBlock : public DViewBlock, public ICursorHelper {
public:
    DTextBlock() = default;
    ~DTextBlock() override;

    // DViewBlock
    [[nodiscard]] QelError Init(uint32_t story, uint32_t start, uint32_t end, int32_t level, int32_t width,
                                int32_t height, int32_t xOffset, ViewEnvironment* environment,
                                IMidBlockShifter* shifter, IParentWindow* pane) override;
    [[nodiscard]] QelError SetRects(const BlockPlacement* screen, const BlockPlacement* buffer) override;
    [[nodiscard]] QelError OffsetRect(uint32_t which, uint32_t axis, int32_t delta) override;
    [[nodiscard]] QelError ResizeContent(uint32_t edge, int32_t* delta, int32_t bufferDelta) override;
    [[nodiscard]] QelError AdjustEdge(uint32_t edge, int32_t delta) override;
    [[nodiscard]] QelError Scroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                  uint8_t* flagOut) override;
    [[nodiscard]] QelError GetBufferShift(int32_t delta, int32_t* shiftOut) override;
    [[nodiscard]] QelError ContainsY(int32_t y, uint8_t* flagOut) override;
    [[nodiscard]] QelError GetHeight(int32_t* heightOut) override;
    int32_t GetKnownHeight() override;
    [[nodiscard]] QelError Draw(const CanvasRect* screenRect) override;
    [[nodiscard]] QelError GetSelectionVisibility(uint32_t start, uint32_t end, const RevealRequest* request,
                                                  int32_t availableWidth, int32_t availableHeight,
                                                  uint32_t* resultOut) override;
    [[nodiscard]] QelError GetHorizontalReveal(uint32_t start, uint32_t end, uint32_t whichEnd, uint32_t second,
                                               uint32_t flag, HorizontalReveal* record) override;
    [[nodiscard]] QelError GetVerticalReveal(uint32_t start, uint32_t end, uint32_t whichEnd, uint32_t second,
                                             uint32_t policy, VerticalReveal* record) override;
    [[nodiscard]] QelError MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* overshootOut) override;
    [[nodiscard]] QelError OnPenDown(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenUp(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                   uint8_t* handledOut) override;
    [[nodiscard]] QelError OnPenMove(uint8_t handled, uint32_t taps, uint32_t keys, const CanvasPoint* point,
                                     uint8_t* handledOut) override;
    [[nodiscard]] QelError GetCaretPosition(uint32_t* position, DViewBlock* reference) override;
    [[nodiscard]] QelError HitTestObject(const CanvasPoint* point, uint32_t* resultOut) override;
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut,
                                     int32_t* remainderOut) override;
    [[nodiscard]] QelError ActivateSelection(uint8_t* activatedOut) override;
    [[nodiscard]] QelError InvalidateRange(uint32_t from, uint32_t to) override;
    [[nodiscard]] QelError PlaceCaret(uint32_t position) override;
    [[nodiscard]] QelError OnTextChanged(const DDataChangeEntry* change) override;
    [[nodiscard]] QelError ShiftPositions(int32_t delta) override;

    // ICursorHelper
    [[nodiscard]] QelError RedrawArea(const CanvasRect* rect) override { return Draw(rect); }
    [[nodiscard]] QelError GetBlockRect(CanvasRect* rectOut) override;

    // Lines.
    [[nodiscard]] QelError FindLine(uint32_t position, bool atEnd, DLineManager* spare, LineInfo* line,
                                    DLineManager* table = nullptr);
    [[nodiscard]] QelError LayoutLines(uint32_t from, uint32_t to, uint32_t mode, DLineManager* table);
    [[nodiscard]] QelError NextLine(LineInfo* line, DLineManager* table = nullptr);
    [[nodiscard]] QelError PreviousLine(LineInfo* line, DLineManager* table = nullptr);
    // The end of the last line measured; heightOut kBlockUnknown when the sum passes limit.
    [[nodiscard]] QelError MeasureHeight(uint32_t from, uint32_t to, int32_t limit, int32_t* heightOut,
                                         uint32_t* lastEndOut = nullptr);
    [[nodiscard]] QelError WalkDown(int32_t pixels, int32_t skip, uint32_t firstIndex, uint32_t stopIndex,
                                    LineInfo* lineOut, int32_t* offsetOut, int32_t* sumOut);
    [[nodiscard]] QelError WalkUp(int32_t pixels, uint32_t position, uint32_t* startOut, int32_t* overshootOut,
                                  int32_t* remainingOut);
    uint32_t ParagraphStart(uint32_t position);
    [[nodiscard]] QelError DrawLines(uint32_t from, int32_t skip, int32_t* measureY, int32_t contentX,
                                     int32_t bufferContentX, CanvasRect* bufferRect, CanvasRect* screenRect,
                                     uint32_t* lastOut);

    // Caret, taps and selection.
    [[nodiscard]] QelError PlaceCaretAt(uint32_t position);
    void CaretBox(int32_t x, int32_t* leftOut, int32_t* widthOut) const;
    [[nodiscard]] QelError HitTest(const CanvasPoint* point, uint32_t mode, uint32_t* positionOut,
                                   uint32_t* objectPositionOut, uint32_t* objectKindOut, uint8_t* atLineEndOut);
    [[nodiscard]] QelError FindLineAtY(int32_t y, LineInfo* line);
    [[nodiscard]] QelError ExpandToUnit(uint32_t position, bool atLineEnd, uint32_t* startOut, uint32_t* endOut);
    [[nodiscard]] QelError GetHiddenRun(uint32_t position);
    [[nodiscard]] QelError SnapOutOfHidden(uint32_t* position, bool toStart);
    [[nodiscard]] QelError IsHiddenRange(uint32_t from, uint32_t to, bool* hiddenOut);
    [[nodiscard]] QelError FindShownNeighbours(uint32_t position, uint32_t* beforeOut, uint32_t* afterOut);
    [[nodiscard]] QelError CaretInHiddenLastLine(const CpRange* range, bool* flagOut);
    [[nodiscard]] QelError LineIsHidden(const LineInfo& line, bool* hiddenOut);
    [[nodiscard]] QelError SetDesiredX(uint32_t position);
    int CompareWithLine(uint32_t position, const CpRange* range, const LineInfo* line) const;

    // Objects.
    [[nodiscard]] QelError IdentifyObject(uint32_t from, uint32_t to, uint32_t* kindOut, uint32_t* positionOut);
    [[nodiscard]] QelError ActivateObject(uint32_t kind, uint32_t position);
    [[nodiscard]] QelError GetLinkField(uint32_t position, DFieldValue* value, bool* throughContentsOut);
    [[nodiscard]] QelError FindLinkInParagraph(uint32_t position, DFieldValue* value);
    [[nodiscard]] QelError FillHyperlinkMessage(DHyperlinkMessage* message, const DFieldValue* value,
                                                bool throughContents);

    DLineManager* lines = nullptr; // owned
    CanvasRect valid{};             // buffer coordinates
    uint32_t pressedPosition = kQelUnknown;
    uint32_t hiddenStart = 0, hiddenEnd = 0;
    uint8_t hiddenShown = 0;
    uint8_t laidOut = 0;
    LineRequest context{};

    // How many lines this block asked the engine to break (for the tests and the benchmark).
    uint64_t linesBroken = 0;

    // The window of lines: no position further than this from its ends is reached by growing it.
    static constexpr uint32_t kNearChars = 1500;

private:
    DLineManager* Table(DLineManager* table) const { return table ? table : lines; }
    [[nodiscard]] QelError BreakLine(uint32_t position, uint32_t* nextOut, int32_t* heightOut);
    [[nodiscard]] QelError DrawStrip(const CanvasRect& bufferStrip, const CanvasRect& screenStrip);
    [[nodiscard]] QelError FillBottom(int32_t pixels, int32_t* drawnOut);
    void WidenValidOverScreen();
    [[nodiscard]] QelError LineYOnScreen(const LineInfo* line, int32_t* yOut, int32_t* roomOut);
    [[nodiscard]] QelError ShownLines(uint32_t* firstOut, uint32_t* lastOut);
    [[nodiscard]] QelError FindRelayoutStart(uint32_t changed, LineInfo* lineOut);
    [[nodiscard]] QelError CaretOnSelection(uint32_t lineStart, uint32_t lineEnd, bool isLastLine);
    [[nodiscard]] QelError VerticalVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                              int32_t availableHeight, uint32_t* resultOut);
    [[nodiscard]] QelError HorizontalVisibility(uint32_t from, uint32_t to, const RevealRequest* request,
                                                int32_t availableWidth, uint32_t* resultOut);
    [[nodiscard]] QelError PositionX(uint32_t position, DLineManager* table, LineInfo* lineOut, int32_t* xOut,
                                     int32_t* rightOut);
    [[nodiscard]] QelError SetModelSelection(const CpRange& range, uint32_t cause);
    uint32_t LineLimit() const { return end; }
};

}  // namespace scribon
