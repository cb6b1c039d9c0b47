// The slideshow's line engine for the outline and notes text: given where a line starts and how wide it may
// be, it reads the text from the model through the view's flattener (at most 100 characters a read), splits
// it into runs of one format, fits the characters, chooses the break, computes ascent and descent, draws the
// line offscreen and copies it to the window, and maps between positions and x for the caret and for taps.
// It keeps the lines it laid out lately (a fixed number, the least used dropped first) and hands one back
// when a request asks for a line with the same start, source, limit, width, margins and note markers, laid
// out since the flatteners last heard of a change: a screen drawn right after it was measured lays nothing out
// again.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vistrel {

class IModel;
class ISlide;
class IPlatformExtender;
class DCanvasManager;
class DPowerPointFlattener;

// What a caller asks a line of.
struct PresLineRequest {
    DPowerPointFlattener* source = nullptr; // the view's text source
    uint32_t start = 0x7fff7fff;
    uint32_t limit = 0x7fff7fff; // no text is read at or beyond it
    int32_t width = 0;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    uint8_t noteMarkers = 0; // header lines show the note marker of slides with notes
};

// Where a laid-out line is to be drawn.
struct PresDrawRequest {
    CanvasRect windowRect{};
    int32_t windowContentX = 0;
    int32_t windowLineOffset = 0; // pixels of the line above windowRect's top
    CanvasRect offscreenRect{};
    int32_t offscreenContentX = 0;
    int32_t lineYOffset = 0; // pixels of the line above offscreenRect's top
    uint8_t markSelection = 0;
};

struct PresRunFormat {
    uint16_t size = 0; // points
    uint32_t flags = 0; // bit 0 bold, bit 1 italic
    int32_t script = 0;
    uint32_t colour = 0; // the text's 0xRRGGBB (0: black)
};

// Bits of a run's word.
enum : uint32_t { kPresRunSelected = 1, kPresRunSplit = 2, kPresRunFormatShift = 2 };

struct PresRun {
    uint32_t start = 0;
    uint32_t end = 0; // exclusive
    uint32_t word = 0;
};

// Bits of a character's break flags.
enum : uint32_t { kPresBreakForced = 1, kPresBreakAfter = 2 };

struct PresCharCell {
    int32_t x = 0; // where the character starts, from the line's left
    uint32_t breakFlags = 0;
    uint32_t charClass = 0;
};

// Character classes.
enum : uint32_t {
    kPresCharOrdinary = 0,
    kPresCharParagraphEnd = 1,
    kPresCharLineBreak = 2,
    kPresCharTab = 3,
    kPresCharSpace = 4,
    kPresCharHyphen30 = 6,
    kPresCharEmDash = 7,
    kPresCharEnDash = 8,
    kPresCharNoBreakSpace = 9,
};

struct PresParagraphInfo {
    uint16_t level = 0;
    uint32_t placeholder = 0x7fff7fff;
    uint8_t bullet = 0;
    uint8_t slideHeader = 0;
    uint8_t note = 0;
};

// Link kinds a hit test reports.
enum : uint32_t { kPresLinkNone = 0, kPresLinkSlideNumber = 1, kPresLinkNoteMarker = 2 };

// Where a text position lies in the model.
struct PresTextLocation {
    uint16_t slideIndex = 0x7fff;
    uint16_t textObject = 0x7fff;
    uint32_t column = 0x7fff7fff;
    uint32_t start = 0; // the text object's range in the text space, its paragraph end included
    uint32_t end = 0;
};

// How much work the engine did, for the tests and the benchmark.
struct PresEngineCounters {
    uint64_t linesComputed = 0;
    uint64_t textReads = 0;     // reads of characters from the model
    uint64_t charsMeasured = 0; // width queries for the line's own characters
    uint64_t charsRead = 0;
    uint64_t linesReused = 0; // lines handed back from the kept ones instead of laid out again
};

// Characters a single read asks of the model.
constexpr uint32_t kPresReadChunk = 100;
// Laid-out lines the engine keeps: a few screens' worth, so a jump's new screen finds the lines it measured.
constexpr uint32_t kPresKeptLines = 96;

class DRenderEngine {
public:
    DRenderEngine();
    virtual ~DRenderEngine();
    DRenderEngine(const DRenderEngine&) = delete;
    DRenderEngine& operator=(const DRenderEngine&) = delete;

    // Both borrowed; ssViewErrInvalidParam without them or without the extender's canvas manager.
    [[nodiscard]] QelError Initialize(IModel* model, IPlatformExtender* extender);
    // Forgets the present line and every kept one.
    void Reset();
    // lineEnd: the next line's start; lineHeight: ascent + descent. With draw, the line is drawn too.
    [[nodiscard]] QelError LayoutLine(const PresLineRequest* request, uint32_t* lineEnd, int32_t* lineHeight,
                                      const PresDrawRequest* draw);
    // position 0x7fff7fff: a hit test at x (x moves to the caret's place); otherwise x := the position's x.
    [[nodiscard]] QelError MapPosition(const PresLineRequest* request, uint32_t* position, int32_t* x, bool exact,
                                       int32_t* caretHeight, int32_t* caretTop, uint32_t* linkKind,
                                       uint32_t* linkPosition);
    // Where the line's first word ends: found := 0 when it runs past what the line holds.
    [[nodiscard]] QelError GetLineBreakInfo(const PresLineRequest* request, uint8_t* found, uint32_t* position);
    // The start of the paragraph holding position in from's text: just after the nearest paragraph end
    // before it in its text object, else the object's start. For sources that cannot tell it themselves.
    [[nodiscard]] QelError FindParagraphStart(DPowerPointFlattener* from, uint32_t position, uint32_t* start);
    [[nodiscard]] QelError GetDefaultFontHeight(int32_t* height);
    [[nodiscard]] QelError GetHeaderLineHeight(int32_t* height);

    // ---- Fields, in order ----
    IModel* model = nullptr;
    IPlatformExtender* platformExtender = nullptr;
    DCanvasManager* canvasManager = nullptr;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    VString text; // the line's text from its start, UTF-16
    uint32_t lineStart = 0x7fff7fff;
    uint32_t limit = 0x7fff7fff;
    uint32_t lineEnd = 0x7fff7fff;
    int32_t lineAscent = 0;
    int32_t lineDescent = 0;
    PresCharCell* cells = nullptr; // owned; cellCapacity entries
    uint32_t cellCapacity = 0;
    PresRun* runs = nullptr; // owned
    uint32_t runCount = 0;
    uint32_t runCapacity = 0;
    uint32_t encoding = 1;
    DPowerPointFlattener* source = nullptr;
    PresParagraphInfo paragraph;
    PresRunFormat* formats = nullptr; // owned
    uint32_t formatCount = 0;
    uint32_t formatCapacity = 0;
    uint8_t firstLine = 0;
    uint32_t visibleCount = 0;
    uint32_t hangingCount = 0;
    VString bulletText;
    int32_t bulletWidth = 0;
    PresRunFormat bulletFormat;
    int32_t bulletX = 0;
    VString slideNumberText;
    int32_t slideNumberBoxWidth = 0;
    int32_t slideNumberTextWidth = 0;
    PresRunFormat slideNumberFormat;
    int32_t slideNumberX = 0;
    VString labelText;
    int32_t labelWidth = 0;
    PresRunFormat labelFormat;
    int32_t labelX = 0;
    int32_t noteMarkerX = 0;
    uint8_t noteMarkers = 0;

    PresEngineCounters counters;
    // Test hook: the n-th array allocation from now on fails (0: none).
    uint32_t failAllocationAt = 0;
    // How many laid-out lines are kept (0: none, only the present one).
    uint32_t keptLineCapacity = kPresKeptLines;

    // ---- Line breaking (exposed for the tests) ----
    [[nodiscard]] QelError ComputeLine(const PresLineRequest* request);
    [[nodiscard]] QelError LocateText(uint32_t position, PresTextLocation* location);
    [[nodiscard]] QelError ReadText(uint32_t position, uint32_t maximum, VString* out);
    [[nodiscard]] QelError LoadText(uint32_t position);
    [[nodiscard]] QelError ClassifyChar(uint32_t position, uint32_t* charClass, uint32_t* breakFlags);
    [[nodiscard]] QelError GetParagraphInfo(uint32_t position, uint32_t* paragraphStart, uint32_t* paragraphEnd,
                                            PresParagraphInfo* info);
    [[nodiscard]] QelError FitLine(uint32_t start, int32_t width, uint32_t* count);
    void ChooseLineBreak(uint32_t* count);
    uint32_t TextLength() const;
    uint32_t RunCharacters() const;
    uint32_t CharIndexToPosition(uint32_t index) const;
    [[nodiscard]] QelError XToPosition(int32_t* x, bool exact, uint32_t* position, uint32_t* linkKind,
                                       uint32_t* linkPosition);
    [[nodiscard]] QelError GetCaretMetrics(uint32_t position, int32_t* height, int32_t* top);
    [[nodiscard]] QelError MarkSelection();
    void ClearSelectionMarks();
    [[nodiscard]] QelError RenderLine(const PresDrawRequest* draw);
    [[nodiscard]] QelError DrawLineContent(const CanvasRect* rect, int32_t contentX, int32_t lineYOffset);
    [[nodiscard]] QelError DrawSlideIcon(int32_t x, int32_t y, int32_t ascent);

private:
    struct KeptLine;
    bool SameLine(const PresLineRequest* request) const;
    // The present line becomes the one the request asks for: kept, or laid out (and kept).
    [[nodiscard]] QelError ObtainLine(const PresLineRequest* request);
    [[nodiscard]] QelError EnsureLine(const PresLineRequest* request);
    void ClearLine();
    bool KeyMatches(const KeptLine& kept, const PresLineRequest* request) const;
    bool TakeKeptLine(const PresLineRequest* request);
    void KeepLine(const PresLineRequest* request);
    [[nodiscard]] QelError GetSlideAt(uint16_t slideIndex, ISlide** slide);
    [[nodiscard]] QelError GetRunFormat(uint32_t position, int32_t script, uint32_t* formatEnd, bool* made);
    // The bold and italic bits (added to *flags) and colour of the character run of the slide's text at the
    // position, and the end of that run (lowering *formatEnd).
    [[nodiscard]] QelError RunStyleAt(ISlide* slide, const PresTextLocation& at, uint32_t position,
                                      uint32_t* formatEnd, uint32_t* flags, uint32_t* colour);
    [[nodiscard]] QelError PrepareLine(uint32_t position, int32_t* width, int32_t* x);
    [[nodiscard]] QelError PrepareSlideNumber(uint32_t position);
    [[nodiscard]] QelError PrepareBullet(uint32_t position);
    [[nodiscard]] QelError PrepareLabel(uint32_t number);
    [[nodiscard]] QelError MeasureText(const VString* s, int32_t* width);
    [[nodiscard]] QelError NoteMarkerSize(int32_t* width, int32_t* height);
    int32_t LeftIndent(int32_t width) const;
    int32_t FirstLineIndent(int32_t width, int32_t markerWidth) const;
    int32_t RightIndent(int32_t width, int32_t markerWidth) const;
    int32_t NextTabStop(int32_t x, int32_t width) const;
    [[nodiscard]] QelError PushRun(uint32_t position, uint32_t formatIndex);
    void TrimRuns(uint32_t count);
    [[nodiscard]] QelError SplitRunAtCount(uint32_t count);
    [[nodiscard]] QelError SplitRunAt(uint32_t position, bool mark);
    [[nodiscard]] QelError InsertRunAfter(uint32_t index, const PresRun& run);
    [[nodiscard]] QelError GrowCells(uint32_t needed);
    void DropHangingCharacters(uint32_t count, int32_t width);
    [[nodiscard]] QelError SelectRunFont(const PresRunFormat& format, bool selected);
    [[nodiscard]] QelError GetRunMetrics(uint32_t imageKind, int32_t* ascent, int32_t* descent);
    [[nodiscard]] QelError ComputeLineMetrics();
    void* Allocate(void* old, size_t bytes);
    int32_t Unit() const;
    int32_t Gap() const;
    int32_t Inch() const;
    int32_t HalfInch() const;

    int32_t requestWidth = 0;
    int32_t noteMarkerWidth = 0;
    uint32_t lineChangeCount = 0; // the flatteners' change stamp the present line was laid out at
    std::vector<std::unique_ptr<KeptLine>> keptLines;
    uint64_t keptClock = 0; // orders the kept lines by last use
};

}  // namespace vistrel
