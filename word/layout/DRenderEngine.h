// The word view's line engine: lays out and draws one line of a paragraph at a time. A text block asks for
// the line that starts at a story position and is at most so many pixels wide; the engine fetches the
// paragraph's text and properties from the model, measures every character through the canvas manager,
// breaks the line, computes its height, and keeps the result so that drawing, caret placement and hit
// testing of the same line measure nothing again. One engine serves every block of a view.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "word/model/records/PropertyRecords.h"
#include "word/model/interface/IModel.h"

#include <cstdint>

namespace scribon {

class IPlatformExtender;
class DCanvasManager;

// Character kinds of the model's GetCharClass.
enum : uint32_t {
    kCharOrdinary = 1,
    kCharSpace = 2,
    kCharParagraphMark = 3,
    kCharLineBreak = 4,
    kCharCellMark = 5,
    kCharTab = 6,
    kCharPositionalTab = 7,
    kCharPageBreak = 8,
    kCharColumnBreak = 9,
    kCharZeroWidth = 10,
    kCharNonBreakingHyphen = 11,
    kCharEmDash = 12,
    kCharEnDash = 13,
    kCharNonBreakingSpace = 14,
    kCharPicture = 15,
    kCharObject = 16,
    kCharSymbol = 17,
    kCharFootnoteRef = 18,
    kCharEndnoteRef = 19,
    kCharCommentRef = 20,
};

// Character flags.
enum : uint32_t {
    kCharEndsLine = 1,
    kCharBlank = 2,
    kCharBreak = 4,
    // Set by the engine: the character does not stand one whole-pixel advance after the one before it
    // (fractional advances gathered a pixel), so drawing places it on its own.
    kCharOwnPlace = 8,
};

// Run flags: bit 0 selected, bit 1 split for the selection, bits 2-3 tab leader, bits 4-31 format index.
enum : uint32_t {
    kRunSelected = 1,
    kRunSelectionSplit = 2,
    kRunLeaderShift = 2,
    kRunLeaderMask = 0xC,
    kRunFormatShift = 4,
};

// Style flags of a run format.
enum : uint32_t {
    kStyleBold = 1u << 0,
    kStyleItalic = 1u << 1,
    kStyleAllCaps = 1u << 2,
    kStyleSmallCaps = 1u << 3,
    kStyleStrike = 1u << 4,
    kStyleDoubleStrike = 1u << 5,
    kStyleSuperscript = 1u << 6,
    kStyleSubscript = 1u << 7,
    kStyleShadow = 1u << 8,
    kStyleOutline = 1u << 9,
    kStyleEmboss = 1u << 10,
    kStyleEngrave = 1u << 11,
    kStyleUnderlineMask = 0x1F000,
};

// Underline codes (style bits 12-16).
enum : uint32_t {
    kUnderlineSingle = 0x1000,
    kUnderlineWords = 0x2000,
    kUnderlineDouble = 0x3000,
    kUnderlineDotted = 0x4000,
    kUnderlineThick = 0x5000,
    kUnderlineDash = 0x6000,
    kUnderlineDotDash = 0x7000,
    kUnderlineDotDotDash = 0x8000,
    kUnderlineWave = 0x9000,
    kUnderlineDottedHeavy = 0xA000,
    kUnderlineDashHeavy = 0xB000,
    kUnderlineDotDashHeavy = 0xC000,
    kUnderlineDotDotDashHeavy = 0xD000,
    kUnderlineWaveHeavy = 0xE000,
    kUnderlineLongDash = 0xF000,
    kUnderlineDoubleWave = 0x10000,
    kUnderlineLongDashHeavy = 0x11000,
};

// Hit-test object kinds.
enum : uint32_t {
    kObjectNone = 0,
    kObjectUnknown = 1,
    kObjectFootnote = 2,
    kObjectEndnote = 3,
    kObjectComment = 4,
    kObjectTextBox = 5,
    kObjectMissingPicture = 6,
    kObjectTaggedRun = 7,
};

struct RenderChar {
    int32_t x;       // left edge in the line
    uint32_t tag;    // the model's tag of the character's text run
    uint32_t flags;  // kCharEndsLine, kCharBlank, kCharBreak
    uint32_t kind;   // the character kind
    uint32_t marker; // 0, or the bitmap kind drawn in the character's place
};

struct RenderRun {
    uint32_t start; // story positions
    uint32_t end;
    uint32_t runFlags;
};

struct RunFormat {
    int16_t fontIndex; // -1: "Arial"
    uint16_t sizePoints;
    uint32_t styleFlags;
    CanvasColor textColor;
    CanvasColor backColor; // white: none
    int32_t script;
};

struct LineRequest {
    uint32_t story;
    uint32_t start; // the line's first character
    uint32_t limit; // after the paragraph
    int32_t width;
    int32_t leftOffset;
    int32_t rightOffset;
};

struct DrawRequest {
    CanvasRect screenRect; // where the line shows on the screen
    int32_t copyX, copyY;  // the line point shown at the top-left of screenRect
    CanvasRect offscreenRect;
    int32_t originX, originY; // the line point drawn at the top-left of offscreenRect
    bool markSelection;
};

// A picture measured on the line: its character index and the model's record (one stream reference).
struct RenderPicture {
    uint32_t index;
    PictureRecord record;
};

class DRenderEngine {
public:
    DRenderEngine();
    virtual ~DRenderEngine();
    DRenderEngine(const DRenderEngine&) = delete;
    DRenderEngine& operator=(const DRenderEngine&) = delete;

    // Both borrowed; the canvas manager comes from the platform extender.
    [[nodiscard]] QelError Init(IModel* model, IPlatformExtender* platform);
    void InvalidateLine();
    [[nodiscard]] QelError LayoutLine(const LineRequest* request, uint32_t* nextStartOut, int32_t* heightOut,
                                      const DrawRequest* draw);
    // position kQelUnknown: hit-tests x (position and x come back); else x comes back for the position.
    [[nodiscard]] QelError LocateInLine(const LineRequest* request, uint32_t* position, int32_t* x, bool keepAfterEnd,
                                        int32_t* caretHeightOut, int32_t* caretTopOut, uint32_t* objectKindOut,
                                        uint32_t* objectPositionOut);
    [[nodiscard]] QelError GetFirstWordEnd(const LineRequest* request, bool* foundOut, uint32_t* positionOut);

    // Run formats and drawing.
    [[nodiscard]] QelError ConvertRunFormat(const CharacterProperties* chp, RunFormat* formatOut);
    [[nodiscard]] QelError AddRunFormat(uint32_t position, uint32_t* runEndOut, uint32_t kind, int32_t script,
                                        bool* addedOut);
    [[nodiscard]] QelError SelectRunFont(const RunFormat* format);
    [[nodiscard]] QelError GetRunMetrics(uint32_t marker, uint32_t styleFlags, int32_t* ascentOut,
                                         int32_t* descentOut, int32_t* raiseOut, int32_t* dropOut);
    [[nodiscard]] QelError GetNoteMarkText(uint32_t position, uint32_t kind, VString* textOut);
    [[nodiscard]] QelError DrawLine(const DrawRequest* request);

    // What the held line looks like (for the blocks and the tests).
    bool HoldsLine() const { return lineStart != kQelUnknown; }
    uint32_t CharCount() const { return charCount; }
    const RenderChar& Char(uint32_t index) const { return chars[index]; }
    uint32_t RunCount() const { return runCount; }
    const RenderRun& Run(uint32_t index) const { return runs[index]; }
    const RunFormat& Format(uint32_t index) const { return formats[index]; }
    uint32_t LineHeight() const { return uint32_t(spaceAbove + maxAscent + maxDescent + spaceBelow); }
    const WCHAR* Units() const { return units; }
    // The story position of the boundary before character index.
    uint32_t IndexToPosition(uint32_t index) const;

    IModel* model = nullptr;
    IPlatformExtender* platform = nullptr;
    DCanvasManager* canvasManager = nullptr;
    int32_t leftOffset = 0, rightOffset = 0;
    VString lineText;
    uint32_t lineStart = kQelUnknown;
    uint32_t paragraphEnd = kQelUnknown;
    uint32_t nextLineStart = kQelUnknown;
    int32_t spaceAbove = 0, maxAscent = 0, maxDescent = 0, spaceBelow = 0;
    uint8_t aligned = 0;
    uint32_t textEncoding = kVStringUtf16LE;
    uint32_t story = 7;
    ParagraphProperties para{};
    uint8_t atParagraphStart = 0;
    uint8_t lastLine = 0;
    uint8_t firstLine = 0;
    // Calls of LayoutLine, and those of them that drew (for the tests and the benchmarks).
    uint64_t layoutLineCalls = 0;
    uint64_t drawnLineCalls = 0;
    // Test hook: told the story and start of every line asked to be drawn.
    void (*drawnLineHook)(void* context, uint32_t story, uint32_t start) = nullptr;
    void* drawnLineContext = nullptr;
    uint32_t trimmedCount = 0;
    uint32_t droppedCount = 0;
    VString fontFace;
    int16_t fontIndex = 0x7fff;
    int32_t fontFamily = 0;
    VString numberText;
    int32_t numberWidth = 0;
    RunFormat numberFormat{};
    int32_t numberX = 0;
    uint32_t numberAlignment = 0;
    uint32_t numberFollow = 2;
    // At most this many characters make one line: a paragraph of zero-width characters still breaks.
    static constexpr uint32_t kMaxLineChars = 4096;

private:
    struct Measure;
    [[nodiscard]] QelError Layout(const LineRequest* request);
    [[nodiscard]] QelError MeasureCharacters(uint32_t start, int32_t width, bool* overflowedOut);
    [[nodiscard]] QelError FetchText();
    [[nodiscard]] QelError SetupLineStart(uint32_t position, uint32_t flags, int32_t width, int32_t* xOut,
                                          int32_t* effectiveWidthOut);
    bool SameStyleAt(uint32_t position);
    [[nodiscard]] QelError PrepareListNumber(uint32_t position);
    [[nodiscard]] QelError FindTabStop(uint32_t kind, uint32_t position, int32_t x, int32_t width, int32_t* tabOut,
                                       uint32_t* alignmentOut, uint32_t* leaderOut);
    void AlignTabText(uint32_t alignment, uint32_t tab, uint32_t current, int32_t tabPosition, int32_t* x);
    void FindLineBreak(uint32_t* n);
    bool LineIsOneWord(uint32_t count) const;
    [[nodiscard]] QelError RestOfWordWidth(uint32_t index, int32_t* widthOut);
    void GetWordBounds(uint32_t index, uint32_t limit, uint32_t* startOut, uint32_t* endOut, bool* blankOut) const;
    [[nodiscard]] QelError TruncateRuns(uint32_t n);
    [[nodiscard]] QelError ComputeLineHeight();
    [[nodiscard]] QelError SplitRunAtIndex(uint32_t index);
    [[nodiscard]] QelError SplitRun(uint32_t run, uint32_t position, uint32_t firstFlags);
    void DropOverflow(uint32_t n, int32_t width);
    [[nodiscard]] QelError AlignLine(int32_t width);
    [[nodiscard]] QelError JustifyLine(int32_t extra, uint32_t n);
    [[nodiscard]] QelError MarkSelection();
    void ClearSelectionMarks();
    void HitTest(int32_t x, bool keepAfterEnd, uint32_t* positionOut, int32_t* snappedOut, uint32_t* objectKindOut,
                 uint32_t* objectPositionOut) const;
    uint32_t PositionToIndex(uint32_t position) const;
    uint32_t ObjectKindOf(uint32_t index) const;
    [[nodiscard]] QelError GetCaretMetrics(uint32_t position, int32_t* heightOut, int32_t* topOut);
    [[nodiscard]] QelError DrawRuns(const CanvasRect* clip, int32_t originX, int32_t originY);
    [[nodiscard]] QelError DrawDecorations(const RunFormat* format, int32_t x0, int32_t left, int32_t right, int32_t y,
                                           int32_t ascent, bool joined, uint32_t firstIndex, uint32_t count,
                                           bool selected);
    [[nodiscard]] QelError DrawRule(const CanvasRect* clip, int32_t lineY, int32_t originY);
    int32_t RightIndent(int32_t width) const;
    int32_t FirstLineStart(int32_t width) const;
    int32_t LineStart(int32_t width) const;
    int32_t NarrowRule(int32_t start, int32_t width) const;
    int32_t ScriptOf(WCHAR unit) const;
    bool LineStartsWithBreak() const;
    uint32_t RunCharCount() const; // characters covered by the runs
    const PictureRecord* PictureAt(uint32_t index) const;
    [[nodiscard]] QelError GrowChars(uint32_t needed);
    [[nodiscard]] QelError PushRun(uint32_t start, uint32_t flags);
    [[nodiscard]] QelError InsertRun(uint32_t at, const RenderRun& run);
    int32_t Tpp() const;

    RenderChar* chars = nullptr; // charCapacity records
    uint32_t* charPositions = nullptr;
    uint8_t* charScripts = nullptr;
    uint32_t charCapacity = 0;
    uint32_t charCount = 0; // characters of the line (the closing record stands at this index)
    WCHAR* units = nullptr; // the fetched text, one unit per character
    uint32_t unitCount = 0;
    uint32_t fetchPosition = 0;
    RenderRun* runs = nullptr;
    uint32_t runCount = 0, runCapacity = 0;
    RunFormat* formats = nullptr;
    uint32_t formatCount = 0, formatCapacity = 0;
    RenderPicture* pictures = nullptr;
    uint32_t pictureCount = 0, pictureCapacity = 0;
    int32_t lineWidth = 0;
    uint32_t textRunTag = 0;
    bool textExhausted = false;
    bool pageRuleDrawn = false;
};

}  // namespace scribon
