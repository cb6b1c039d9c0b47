// The render engine's measuring and line breaking: fetching a line's text, measuring it, breaking it at a
// word boundary, the line's height and alignment, and the position <-> x queries.
#include "word/layout/DRenderEngine.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/fonts/IQelFont.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/IPlatformExtender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace scribon {

namespace {

// The characters (by code) a line may not break after (opening marks) and before (closing marks).
bool RenderInSet(uint32_t c, const uint16_t* set, size_t n) { return std::binary_search(set, set + n, uint16_t(c)); }

const uint16_t kChineseNoBreakAfter[] = {0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
                                         0x3014, 0x3016, 0xFF08, 0xFF0E, 0xFF5B};
const uint16_t kChineseNoBreakBefore[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00A8, 0x00B7,
    0x02C7, 0x02C9, 0x2014, 0x2016, 0x2019, 0x201D, 0x2026, 0x2236, 0x3001, 0x3002, 0x3003,
    0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0xFF01, 0xFF02, 0xFF07,
    0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF40, 0xFF5C, 0xFF5D, 0xFF5E};
const uint16_t kJapaneseNoBreakAfter[] = {0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
                                          0x3014, 0xFF04, 0xFF08, 0xFF5B, 0xFF62, 0xFFE1, 0xFFE5};
const uint16_t kJapaneseNoBreakBefore[] = {
    0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003F, 0x005D, 0x007D, 0x00B0, 0x2019, 0x201D, 0x2030,
    0x2032, 0x2033, 0x2103, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015,
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x309B, 0x309C,
    0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE,
    0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A,
    0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF63, 0xFF64, 0xFF65, 0xFF67, 0xFF68, 0xFF69, 0xFF6A,
    0xFF6B, 0xFF6C, 0xFF6D, 0xFF6E, 0xFF6F, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0};

bool RenderNoBreakAfter(uint32_t c, int32_t script) {
    if ((c >= 0x21 && c <= 0x7E) || (c >= 0xFF10 && c <= 0xFF5A)) return true;
    if (script == kScriptJapanese) return RenderInSet(c, kJapaneseNoBreakAfter, std::size(kJapaneseNoBreakAfter));
    return RenderInSet(c, kChineseNoBreakAfter, std::size(kChineseNoBreakAfter));
}

bool RenderNoBreakBefore(uint32_t c, int32_t script) {
    if (script == kScriptJapanese) return RenderInSet(c, kJapaneseNoBreakBefore, std::size(kJapaneseNoBreakBefore));
    return RenderInSet(c, kChineseNoBreakBefore, std::size(kChineseNoBreakBefore));
}

bool RenderIsCjkScript(int32_t script) {
    return script == kScriptSimplifiedChinese || script == kScriptTraditionalChinese || script == kScriptJapanese;
}

bool RenderIsBreakKind(uint32_t kind) { return kind == kCharPageBreak || kind == kCharColumnBreak; }

// Kinds that always get a run of their own.
bool RenderOwnRun(uint32_t kind) {
    return kind == kCharTab || kind == kCharPositionalTab || kind == kCharParagraphMark || kind == kCharLineBreak ||
           kind == kCharCellMark || kind == kCharPicture || kind == kCharObject || kind == kCharZeroWidth ||
           kind == kCharFootnoteRef || kind == kCharEndnoteRef || kind == kCharCommentRef || kind == 0 || kind > 20 ||
           RenderIsBreakKind(kind);
}

template <typename T> QelError RenderGrow(T** array, uint32_t* capacity, uint32_t needed, uint32_t step) {
    if (needed <= *capacity) return kQelOk;
    uint32_t grown = std::max(needed, *capacity + step);
    T* bigger = static_cast<T*>(std::realloc(*array, size_t(grown) * sizeof(T)));
    if (!bigger) return wordViewErrMemoryError;
    std::memset(bigger + *capacity, 0, size_t(grown - *capacity) * sizeof(T));
    *array = bigger;
    *capacity = grown;
    return kQelOk;
}

constexpr int32_t kRenderMaxSpace = 31680; // 22 inches of space before or after
constexpr int32_t kRenderMaxExtent = 0xFFFF; // a line's part in pixels: block sums stay in 32 bits

} // namespace

DRenderEngine::DRenderEngine() {}

DRenderEngine::~DRenderEngine() {
    InvalidateLine();
    std::free(chars);
    std::free(charPositions);
    std::free(charScripts);
    std::free(units);
    std::free(runs);
    std::free(formats);
    std::free(pictures);
}

QelError DRenderEngine::Init(IModel* m, IPlatformExtender* p) {
    if (!m || !p) return wordViewErrIndexOutOfRange;
    model = m;
    platform = p;
    canvasManager = p->GetCanvasManager();
    if (!canvasManager) return wordViewErrIndexOutOfRange;
    if (RenderGrow(&runs, &runCapacity, 5, 5) || RenderGrow(&formats, &formatCapacity, 5, 5))
        return wordViewErrMemoryError;
    return canvasManager->GetTextEncoding(&textEncoding);
}

void DRenderEngine::InvalidateLine() {
    for (uint32_t k = 0; k < pictureCount; ++k)
        if (pictures[k].record.pictureData) pictures[k].record.pictureData->Release();
    pictureCount = 0;
    std::free(chars);
    std::free(charPositions);
    std::free(charScripts);
    chars = nullptr;
    charPositions = nullptr;
    charScripts = nullptr;
    charCapacity = 0;
    charCount = 0;
    unitCount = 0;
    lineText.Clear();
    runCount = 0;
    formatCount = 0;
    lineStart = nextLineStart = paragraphEnd = kQelUnknown;
    aligned = atParagraphStart = lastLine = firstLine = 0;
    trimmedCount = droppedCount = 0;
    para = ParagraphProperties{};
    numberText.Clear();
    numberWidth = numberX = 0;
    numberFormat = RunFormat{};
    numberAlignment = 0;
    numberFollow = 2;
    spaceAbove = maxAscent = maxDescent = spaceBelow = 0;
    textExhausted = false;
}

int32_t DRenderEngine::Tpp() const { return std::max(canvasManager->metrics.indentTwipsPerPixel, 1); }

QelError DRenderEngine::GrowChars(uint32_t needed) {
    if (needed <= charCapacity) return kQelOk;
    const uint32_t grown = std::max(needed, charCapacity * 2);
    auto* c = static_cast<RenderChar*>(std::realloc(chars, size_t(grown) * sizeof(RenderChar)));
    if (!c) return wordViewErrMemoryError;
    chars = c;
    auto* p = static_cast<uint32_t*>(std::realloc(charPositions, size_t(grown) * sizeof(uint32_t)));
    if (!p) return wordViewErrMemoryError;
    charPositions = p;
    auto* s = static_cast<uint8_t*>(std::realloc(charScripts, grown));
    if (!s) return wordViewErrMemoryError;
    charScripts = s;
    auto* u = static_cast<WCHAR*>(std::realloc(units, size_t(grown) * sizeof(WCHAR)));
    if (!u) return wordViewErrMemoryError;
    units = u;
    std::memset(chars + charCapacity, 0, size_t(grown - charCapacity) * sizeof(RenderChar));
    std::memset(charPositions + charCapacity, 0, size_t(grown - charCapacity) * sizeof(uint32_t));
    std::memset(charScripts + charCapacity, 0, grown - charCapacity);
    charCapacity = grown;
    return kQelOk;
}

QelError DRenderEngine::PushRun(uint32_t start, uint32_t flags) {
    if (QelError e = RenderGrow(&runs, &runCapacity, runCount + 1, 5)) return e;
    runs[runCount++] = RenderRun{start, start, flags};
    return kQelOk;
}

QelError DRenderEngine::InsertRun(uint32_t at, const RenderRun& run) {
    if (QelError e = RenderGrow(&runs, &runCapacity, runCount + 1, 5)) return e;
    std::memmove(runs + at + 1, runs + at, size_t(runCount - at) * sizeof(RenderRun));
    runs[at] = run;
    ++runCount;
    return kQelOk;
}

uint32_t DRenderEngine::RunCharCount() const {
    uint32_t n = 0;
    for (uint32_t k = 0; k < runCount; ++k) n += runs[k].end - runs[k].start;
    return n;
}

int32_t DRenderEngine::ScriptOf(WCHAR unit) const {
    IQelFontManager* fonts = canvasManager->fontManager;
    return fonts ? fonts->GetScriptForChar(unit) : kScriptLatin;
}

bool DRenderEngine::LineStartsWithBreak() const { return charCount > 0 && RenderIsBreakKind(chars[0].kind); }

const PictureRecord* DRenderEngine::PictureAt(uint32_t index) const {
    for (uint32_t k = 0; k < pictureCount; ++k)
        if (pictures[k].index == index) return &pictures[k].record;
    return nullptr;
}

// ---- indents ------------------------------------------------------------------------------------------

int32_t DRenderEngine::RightIndent(int32_t width) const {
    const int32_t inch = canvasManager->metrics.pixelsPerInch;
    if (width < inch) return 0;
    return std::min(std::max(para.rightIndent, 0) / Tpp() + rightOffset, (width - inch) / 2);
}

int32_t DRenderEngine::NarrowRule(int32_t s, int32_t width) const {
    const int32_t inch = canvasManager->metrics.pixelsPerInch;
    if (width < inch) return 0;
    const int32_t r = RightIndent(width);
    if (int64_t(s) + r + inch > width) s = width - inch - r;
    return s;
}

int32_t DRenderEngine::FirstLineStart(int32_t width) const {
    const int64_t twips = std::max(int64_t(para.leftIndent) + para.firstLineIndent, int64_t(0));
    int32_t s = int32_t(std::min<int64_t>(twips / Tpp(), INT32_MAX / 2)) + leftOffset;
    if (para.ilfo != 0) {
        if (numberAlignment == 2) s = std::max(s, numberWidth);
        else if (numberAlignment == 1) s = std::max(s, numberWidth / 2);
    }
    return NarrowRule(s, width);
}

int32_t DRenderEngine::LineStart(int32_t width) const {
    int32_t s = std::max(para.leftIndent, 0) / Tpp() + leftOffset;
    if (para.ilfo != 0 && para.firstLineIndent < 0)
        s = std::max(s, numberX + canvasManager->metrics.smallGap + numberWidth);
    return NarrowRule(s, width);
}

// ---- laying a line out ----------------------------------------------------------------------------------

QelError DRenderEngine::LayoutLine(const LineRequest* request, uint32_t* nextStartOut, int32_t* heightOut,
                                   const DrawRequest* draw) {
    ++layoutLineCalls;
    if (draw) ++drawnLineCalls;
    if (!request || request->start == kQelUnknown || !nextStartOut || !heightOut) return wordViewErrIndexOutOfRange;
    if (!model || !canvasManager) return wordViewErrIndexOutOfRange;
    if (draw && drawnLineHook) drawnLineHook(drawnLineContext, request->story, request->start);
    if (HoldsLine() && request->story == story && request->start == lineStart) {
        ClearSelectionMarks();
    } else if (QelError e = Layout(request)) {
        return e;
    }
    if (draw) {
        if (!aligned) {
            if (QelError e = AlignLine(lineWidth)) return e;
        }
        if (draw->markSelection) {
            if (QelError e = MarkSelection()) return e;
        }
        if (QelError e = DrawLine(draw)) return e;
    }
    *nextStartOut = nextLineStart;
    *heightOut = int32_t(LineHeight());
    return kQelOk;
}

QelError DRenderEngine::Layout(const LineRequest* request) {
    InvalidateLine();
    lineStart = nextLineStart = request->start;
    fetchPosition = request->start;
    story = request->story;
    paragraphEnd = request->limit;
    leftOffset = request->leftOffset;
    rightOffset = request->rightOffset;
    lineWidth = std::max(request->width, 1);
    bool overflowed = false;
    QelError e = MeasureCharacters(request->start, lineWidth, &overflowed);
    // A failed line is laid out again on the next call.
    if (e) {
        lineStart = kQelUnknown;
        return e;
    }
    uint32_t n = charCount;
    if (overflowed) FindLineBreak(&n);
    if ((e = TruncateRuns(n)) == kQelOk) {
        trimmedCount = n;
        while (trimmedCount > 0 && (chars[trimmedCount - 1].kind == kCharSpace ||
                                    (chars[trimmedCount - 1].flags & kCharEndsLine)))
            --trimmedCount;
        e = ComputeLineHeight();
    }
    if (e == kQelOk) e = SplitRunAtIndex(trimmedCount);
    if (e) {
        lineStart = kQelUnknown;
        return e;
    }
    DropOverflow(charCount, lineWidth);
    return kQelOk;
}

QelError DRenderEngine::FetchText() {
    while (fetchPosition < paragraphEnd) {
        uint32_t runStart = 0, runEnd = 0, tag = 0;
        uint8_t shown = 0;
        if (QelError e = model->GetTextRun(story, fetchPosition, &runStart, &runEnd, &shown, &tag)) return e;
        // A run that does not end after the position would never move the fetch on: the text ends here.
        if (runEnd <= fetchPosition) {
            textExhausted = true;
            return kQelOk;
        }
        runEnd = std::min(runEnd, paragraphEnd);
        if (!shown) {
            fetchPosition = runEnd;
            continue;
        }
        const uint32_t want = std::min<uint32_t>(100, runEnd - fetchPosition);
        VString text;
        if (QelError e = model->GetText(story, fetchPosition, want, &text)) return e;
        if (text.encoding != kVStringUtf16LE) {
            if (QelError e = text.ConvertTo(kVStringUtf16LE)) return e;
        }
        const uint32_t got = std::min(text.byteLength / 2, want);
        if (got == 0) {
            textExhausted = true;
            return kQelOk;
        }
        if (QelError e = GrowChars(unitCount + got + 1)) return e;
        const WCHAR* fetched = text.GetWideText();
        for (uint32_t k = 0; k < got; ++k) {
            units[unitCount + k] = fetched[k];
            charPositions[unitCount + k] = fetchPosition + k;
            chars[unitCount + k].tag = tag;
        }
        unitCount += got;
        fetchPosition += got;
        return kQelOk;
    }
    textExhausted = true;
    return kQelOk;
}

// Whether the story's paragraph at position has the paragraph style of the one being laid out: between two
// such paragraphs a paragraph with contextual spacing leaves its space before or after out. A position
// outside the story has no paragraph.
bool DRenderEngine::SameStyleAt(uint32_t position) {
    uint32_t first = 0, limit = 0;
    if (model->GetStoryRange(story, &first, &limit) != kQelOk || position < first || position >= limit)
        return false;
    ParagraphProperties other{};
    return model->GetParagraphProperties(story, position, &first, &limit, &other) == kQelOk &&
           other.istd == para.istd;
}

QelError DRenderEngine::SetupLineStart(uint32_t position, uint32_t flags, int32_t width, int32_t* xOut,
                                       int32_t* effectiveOut) {
    uint32_t paraStart = 0, paraEnd = 0;
    if (QelError e = model->GetParagraphProperties(story, position, &paraStart, &paraEnd, &para)) return e;
    // Values from a damaged file are brought into range once, here, for every reader below.
    para.tabCount = int16_t(std::clamp<int32_t>(para.tabCount, 0, kPapMaxTabStops));
    para.spaceBefore = std::clamp(para.spaceBefore, 0, kRenderMaxSpace);
    para.spaceAfter = std::clamp(para.spaceAfter, 0, kRenderMaxSpace);
    if (para.contextualSpacing) {
        if (para.spaceBefore && paraStart > 0 && SameStyleAt(paraStart - 1)) para.spaceBefore = 0;
        if (para.spaceAfter && SameStyleAt(paraEnd)) para.spaceAfter = 0;
    }
    atParagraphStart = paraStart >= lineStart ? 1 : 0;
    firstLine = atParagraphStart && !(flags & kCharBreak) ? 1 : 0;
    if (!firstLine && lineStart == paraStart + 1) {
        uint32_t kind = 0, f = 0;
        if (model->GetCharClass(story, paraStart, &kind, &f) == kQelOk && RenderIsBreakKind(kind)) firstLine = 1;
    }
    if (para.ilfo != 0) {
        if (QelError e = PrepareListNumber(position)) return e;
    }
    int32_t x = FirstLineStart(width);
    if (para.ilfo != 0) {
        if (numberAlignment == 1) numberX = x - numberWidth / 2;
        else if (numberAlignment == 2) numberX = x - numberWidth;
        else numberX = x;
    }
    if (!firstLine) x = LineStart(width);
    *xOut = x;
    *effectiveOut = width - RightIndent(width);
    return kQelOk;
}

QelError DRenderEngine::PrepareListNumber(uint32_t position) {
    uint32_t alignment = 0, follow = 2;
    numberWidth = 0;
    if (QelError e = model->GetListNumberText(story, position, &numberText, &alignment, &follow)) return e;
    numberAlignment = std::min<uint32_t>(alignment, 2);
    numberFollow = std::min<uint32_t>(follow, 2);
    CharacterProperties chp{};
    if (QelError e = model->GetListInfoAt(story, position, uint32_t(para.ilfo), para.ilvl, &chp)) return e;
    if (QelError e = numberText.ConvertTo(kVStringUtf16LE)) return e;
    if (QelError e = ConvertRunFormat(&chp, &numberFormat)) return e;
    const uint32_t length = numberText.byteLength / 2;
    numberFormat.script = ScriptOf(length ? numberText.GetWideText()[0] : WCHAR(' '));
    if (QelError e = SelectRunFont(&numberFormat)) return e;
    bool replaced = false;
    if (QelError e = canvasManager->SubstituteSymbolChar(&numberText, &fontFace, &replaced)) return e;
    if (replaced) {
        numberFormat.fontIndex = -1;
        if (QelError e = SelectRunFont(&numberFormat)) return e;
    }
    if (QelError e = numberText.ConvertTo(textEncoding)) return e;
    const uint32_t count = numberText.GetLength();
    for (uint32_t k = 0; k < count; ++k) {
        int32_t w = 0;
        if (QelError e = canvasManager->GetCharWidth(&numberText, k, &w)) return e;
        numberWidth += w;
    }
    return kQelOk;
}

QelError DRenderEngine::FindTabStop(uint32_t kind, uint32_t position, int32_t x, int32_t width, int32_t* tabOut,
                                    uint32_t* alignmentOut, uint32_t* leaderOut) {
    const int32_t s = LineStart(width);
    const int32_t inch = canvasManager->metrics.pixelsPerInch;
    const int32_t r = width < inch ? 0 : RightIndent(width);
    const int32_t e = width - r;
    *leaderOut = 0;
    *alignmentOut = 0;
    if (kind == kCharPositionalTab) {
        uint32_t alignment = 0, leader = 0;
        if (QelError err = model->GetPositionalTab(story, position, &alignment, &leader)) return err;
        int32_t at = s;
        if (alignment == 1) at = std::min(std::max(width / 2, s), e);
        else if (alignment == 2) at = e;
        if (at < x) at = e + 1; // it overflows and starts the next line
        *tabOut = at;
        *alignmentOut = alignment <= 2 ? alignment : 0;
        *leaderOut = leader == 4 ? 3 : leader == 5 ? 1 : std::min<uint32_t>(leader, 3);
        return kQelOk;
    }
    if (firstLine && x < s) {
        *tabOut = s;
        return kQelOk;
    }
    for (int32_t k = 0; k < para.tabCount; ++k) {
        const uint8_t descriptor = para.tabDescriptors[k];
        const uint32_t alignment = descriptor & 7;
        if (alignment == 4) continue; // bar tabs only draw
        int32_t at = leftOffset + para.tabPositions[k] / Tpp();
        if (alignment == 2 && at > e) at = e;
        if (at <= x) continue;
        const uint32_t leader = (descriptor >> 3) & 7;
        *tabOut = at;
        *alignmentOut = alignment;
        *leaderOut = leader == 4 ? 3 : leader == 5 ? 1 : std::min<uint32_t>(leader, 3);
        return kQelOk;
    }
    const int32_t half = std::max(canvasManager->metrics.pixelsPerHalfInch, 1);
    int32_t from = x - leftOffset;
    int32_t mod = from % half;
    if (mod < 0) mod += half;
    *tabOut = x + half - mod;
    return kQelOk;
}

void DRenderEngine::AlignTabText(uint32_t alignment, uint32_t t, uint32_t i, int32_t tabPosition, int32_t* x) {
    if (alignment == 0 || i <= t) return;
    const int32_t c = chars[t + 1].x;
    const int32_t e = *x;
    int32_t d = 0;
    if (alignment == 1) {
        d = tabPosition - e + (e - c) / 2;
    } else if (alignment == 2) {
        d = tabPosition - e;
    } else if (alignment == 3) {
        d = tabPosition - e;
        for (uint32_t k = t + 1; k <= i; ++k) {
            if (units[k] == u'.') {
                d = tabPosition - chars[k].x;
                break;
            }
        }
    }
    if (c + d < chars[t].x) d = chars[t].x - c;
    if (d == 0) return;
    for (uint32_t k = t + 1; k <= i; ++k) chars[k].x += d;
    *x += d;
}

QelError DRenderEngine::MeasureCharacters(uint32_t start, int32_t width, bool* overflowedOut) {
    DCanvasManager* cm = canvasManager;
    const ViewMetrics& m = cm->metrics;
    int32_t x = 0;
    // The part of the true position past x, in 1/64 pixel (-32 to 31): characters are measured with the
    // fractions of their advances and placed at the nearest pixel, so a line does not gather every
    // character's rounding.
    int32_t fraction = 0;
    int32_t previousX = 0, previousWhole = -1; // the last measured character's place and whole advance
    int32_t effective = width;
    uint32_t i = 0;
    uint32_t p = start;
    uint32_t propertyRunEnd = 0;
    int32_t previousScript = -1;
    bool newRunNext = false;
    uint32_t pendingTab = kQelUnknown, pendingAlignment = 0;
    int32_t pendingTabPosition = 0;
    *overflowedOut = false;
    if (QelError e = GrowChars(1)) return e;
    for (;;) {
        if (i >= kMaxLineChars) {
            *overflowedOut = true; // ends like a full line: broken at a word boundary if there is one
            break;
        }
        if (i >= unitCount) {
            if (QelError e = FetchText()) return e;
            if (i >= unitCount) {
                if (runCount == 0) {
                    if (QelError e = PushRun(p, 0)) return e;
                }
                break;
            }
        }
        p = charPositions[i];
        uint32_t kind = 0, flags = 0;
        if (QelError e = model->GetCharClass(story, p, &kind, &flags)) return e;
        flags &= kCharEndsLine | kCharBlank | kCharBreak;
        if (i == 0) {
            if (QelError e = SetupLineStart(p, flags, width, &x, &effective)) return e;
            if (firstLine && para.ilfo != 0) {
                x = numberX + numberWidth;
                if (numberFollow == 0) {
                    uint32_t alignment = 0, leader = 0;
                    int32_t at = x;
                    if (QelError e = FindTabStop(kCharTab, p, x, width, &at, &alignment, &leader)) return e;
                    x = at;
                } else if (numberFollow == 1) {
                    x += m.smallGap;
                }
            }
        }
        WCHAR unit = units[i];
        int32_t script = ScriptOf(unit);
        // The run format.
        bool added = false;
        if (p >= propertyRunEnd || kind == kCharSymbol || script != previousScript || formatCount == 0) {
            if (QelError e = AddRunFormat(p, &propertyRunEnd, kind, script, &added)) return e;
            if (QelError e = SelectRunFont(&formats[formatCount - 1])) return e;
        }
        previousScript = script;
        const bool own = RenderOwnRun(kind);
        if (runCount == 0 || added || runs[runCount - 1].end != p || newRunNext ||
            (own && runs[runCount - 1].end > runs[runCount - 1].start)) {
            if (QelError e = PushRun(p, (formatCount - 1) << kRunFormatShift)) return e;
        }
        newRunNext = own;
        // The width by kind.
        int32_t w = 0;
        uint32_t marker = 0;
        bool stopAfter = false;
        bool breakBefore = false;
        switch (kind) {
        case kCharParagraphMark:
        case kCharLineBreak:
        case kCharCellMark:
            w = m.smallGap;
            stopAfter = true;
            if (kind != kCharLineBreak) lastLine = 1;
            break;
        case kCharTab:
        case kCharPositionalTab: {
            int32_t at = x;
            uint32_t alignment = 0, leader = 0;
            if (QelError e = FindTabStop(kind, p, x, width, &at, &alignment, &leader)) return e;
            w = std::max(at - x, 0);
            runs[runCount - 1].runFlags = (runs[runCount - 1].runFlags & ~kRunLeaderMask) | (leader << kRunLeaderShift);
            kind = kCharTab;
            pendingTab = i;
            pendingAlignment = alignment;
            pendingTabPosition = at;
            break;
        }
        case kCharPageBreak:
        case kCharColumnBreak:
            if (i > 0) {
                breakBefore = true;
            } else {
                x = 0;
                w = effective;
                stopAfter = true;
            }
            break;
        case kCharZeroWidth:
            w = 0;
            break;
        case kCharNonBreakingHyphen:
            unit = units[i] = u'-';
            break;
        case kCharPicture:
        case kCharObject: {
            uint32_t anchor = kAnchorPicture;
            if (kind == kCharObject) {
                if (QelError e = model->GetAnchorKind(story, p, &anchor)) return e;
            }
            if (anchor == kAnchorGroupWithTextBox || anchor == kAnchorTextBox) {
                marker = kBitmapTextBoxMarker;
            } else if (anchor == kAnchorPicture) {
                PictureRecord record{};
                if (QelError e = model->GetPictureData(story, p, kind == kCharObject ? 1 : 0, &record)) return e;
                kind = kCharPicture;
                if (QelError e = RenderGrow(&pictures, &pictureCapacity, pictureCount + 1, 4)) {
                    if (record.pictureData) record.pictureData->Release();
                    return e;
                }
                pictures[pictureCount++] = RenderPicture{i, record};
                int32_t pw = 0, ph = 0;
                if (QelError e = cm->GetPictureSize(&record, &pw, &ph)) return e;
                w = pw + m.pixelUnit;
            } else {
                marker = kBitmapUnknownObject;
            }
            break;
        }
        case kCharSymbol: {
            VString symbol;
            uint32_t font = 0;
            if (QelError e = model->GetSymbolCharacter(story, p, &symbol, &font)) return e;
            if (QelError e = symbol.ConvertTo(kVStringUtf16LE)) return e;
            if (symbol.byteLength >= 2) unit = units[i] = symbol.GetWideText()[0];
            kind = kCharOrdinary;
            break;
        }
        case kCharFootnoteRef:
        case kCharEndnoteRef:
        case kCharCommentRef: {
            VString mark;
            if (QelError e = GetNoteMarkText(p, kind, &mark)) return e;
            const uint32_t length = mark.GetLength();
            for (uint32_t k = 0; k < length; ++k) {
                int32_t cw = 0;
                if (QelError e = cm->GetCharWidth(&mark, k, &cw)) return e;
                w += cw;
            }
            break;
        }
        default:
            if (kind == 0 || kind > 20) marker = kBitmapUnknownObject;
            break;
        }
        if (marker) {
            int32_t bw = 0, bh = 0;
            if (QelError e = cm->GetBitmapResourceSize(marker, &bw, &bh)) return e;
            w = bw + m.pixelUnit;
        }
        const bool measured = kind == kCharSpace || kind == kCharOrdinary || kind == kCharEmDash ||
                              kind == kCharEnDash || kind == kCharNonBreakingSpace ||
                              kind == kCharNonBreakingHyphen;
        int32_t fine = -1;
        if (measured && !marker && !breakBefore) {
            VString one;
            if (QelError e = one.SetWide(&unit, 1, kVStringUtf16LE)) return e;
            if (QelError e = cm->GetCharWidthFine(&one, 0, &w, &fine)) return e;
        } else {
            fraction = 0;
        }
        if (i > 0 && previousWhole >= 0 && x != previousX + previousWhole) flags |= kCharOwnPlace;
        previousX = x;
        previousWhole = fine >= 0 ? w : -1;
        // The record.
        chars[i].x = x;
        chars[i].flags = flags;
        chars[i].kind = kind;
        chars[i].marker = marker;
        charScripts[i] = uint8_t(script);
        if (breakBefore) {
            if (runs[runCount - 1].end == runs[runCount - 1].start) --runCount;
            charCount = i;
            return kQelOk;
        }
        const bool visible = kind != kCharSpace && kind != kCharParagraphMark && kind != kCharLineBreak &&
                             kind != kCharCellMark && !RenderIsBreakKind(kind);
        int32_t next = x + w;
        int32_t nextFraction = 0;
        int64_t exactEnd = int64_t(next) * 64;
        if (fine >= 0) {
            exactEnd = int64_t(x) * 64 + fraction + fine;
            const int64_t rounded = (exactEnd + 32) >> 6;
            next = int32_t(std::clamp<int64_t>(rounded, INT32_MIN / 2, INT32_MAX / 2));
            nextFraction = int32_t(std::clamp<int64_t>(exactEnd - int64_t(next) * 64, -32, 31));
        }
        if (visible && pendingTab != kQelUnknown && pendingTab < i) {
            const int32_t before = next;
            AlignTabText(pendingAlignment, pendingTab, i, pendingTabPosition, &next);
            exactEnd += int64_t(next - before) * 64;
            previousX += next - before; // the character itself moved with the aligned text
        }
        if (visible && i > 0 && (next > effective || exactEnd > int64_t(effective) * 64)) {
            // A word that a large indent leaves no room for starts further left, down to the pane's edge,
            // rather than being cut where no hyphen is; a word longer than the whole line is cut as ever.
            const int64_t exactOver = (exactEnd - int64_t(effective) * 64 + 63) / 64;
            int64_t over = std::max<int64_t>(next - effective, exactOver);
            if (LineIsOneWord(i + 1)) {
                int32_t rest = 0;
                if (QelError e = RestOfWordWidth(i + 1, &rest)) return e;
                over += rest;
                if (rest >= 0 && over <= chars[0].x) {
                    const int32_t shift = int32_t(over);
                    for (uint32_t k = 0; k <= i; ++k) chars[k].x -= shift;
                    next -= shift;
                    exactEnd -= int64_t(shift) * 64;
                    previousX -= shift;
                }
            }
        }
        if (visible && i > 0 && (next > effective || exactEnd > int64_t(effective) * 64)) {
            // The line is full: this character starts the next one; its record stands after the line.
            if (runs[runCount - 1].end == runs[runCount - 1].start) --runCount;
            charCount = i;
            *overflowedOut = true;
            return kQelOk;
        }
        if (i == 0 && next > effective && !RenderIsBreakKind(kind)) {
            if (chars[0].x >= effective) chars[0].x = effective;
            next = effective;
            nextFraction = 0;
        }
        runs[runCount - 1].end = p + 1;
        x = next;
        fraction = nextFraction;
        ++i;
        if (QelError e = GrowChars(i + 1)) return e;
        if (stopAfter) break;
    }
    charCount = i;
    if (QelError e = GrowChars(i + 1)) return e;
    chars[i] = RenderChar{x, 0, 0, kCharOrdinary, 0};
    charScripts[i] = uint8_t(i > 0 ? charScripts[i - 1] : kScriptLatin);
    return kQelOk;
}

// The width of the word's characters from index on, measured in the font selected now (fetching the text
// as far as the word goes); -1 when the word is longer than a line could hold.
QelError DRenderEngine::RestOfWordWidth(uint32_t index, int32_t* widthOut) {
    *widthOut = 0;
    for (uint32_t k = index;; ++k) {
        if (k >= kMaxLineChars) {
            *widthOut = -1;
            return kQelOk;
        }
        if (k >= unitCount) {
            if (QelError e = FetchText()) return e;
            if (k >= unitCount) return kQelOk; // the paragraph's text ends with the word
        }
        const WCHAR unit = units[k];
        if (unit <= 0x20 || unit == 0x3000 || RenderIsCjkScript(ScriptOf(unit))) return kQelOk;
        VString one;
        int32_t whole = 0, fine = 0;
        if (QelError e = one.SetWide(&unit, 1, kVStringUtf16LE)) return e;
        if (QelError e = canvasManager->GetCharWidthFine(&one, 0, &whole, &fine)) return e;
        *widthOut += whole;
    }
}

// Whether the line's first count characters are one word, with nothing before it (no list number, tab,
// blank, break or picture) and no script that breaks between its characters.
bool DRenderEngine::LineIsOneWord(uint32_t count) const {
    if (firstLine && para.ilfo != 0) return false;
    for (uint32_t k = 0; k < count; ++k) {
        if ((chars[k].flags & (kCharBlank | kCharBreak)) || chars[k].kind != kCharOrdinary || chars[k].marker ||
            RenderIsCjkScript(charScripts[k]))
            return false;
    }
    return true;
}

void DRenderEngine::GetWordBounds(uint32_t index, uint32_t limit, uint32_t* startOut, uint32_t* endOut,
                                  bool* blankOut) const {
    const bool blank = (chars[index].flags & kCharBlank) != 0;
    *blankOut = blank;
    const int32_t script = charScripts[index];
    if (!blank && RenderIsCjkScript(script) && index < unitCount) {
        auto allowed = [&](uint32_t a, uint32_t b) {
            return !RenderNoBreakAfter(units[a], script) && !(b < unitCount && RenderNoBreakBefore(units[b], script));
        };
        uint32_t end = index + 1;
        while (end < limit && end < unitCount && !allowed(end - 1, end)) ++end;
        uint32_t start = index;
        while (start > 0 && !allowed(start - 1, start)) --start;
        *startOut = start;
        *endOut = end;
        return;
    }
    auto alone = [&](uint32_t k) {
        return chars[k].kind == kCharPicture || RenderIsBreakKind(chars[k].kind) || chars[k].marker != 0;
    };
    auto same = [&](uint32_t k) { return ((chars[k].flags & kCharBlank) != 0) == blank && !alone(k); };
    if (alone(index)) {
        *startOut = index;
        *endOut = index + 1;
        return;
    }
    uint32_t start = index;
    while (start > 0 && same(start - 1)) --start;
    uint32_t end = index + 1;
    while (end < limit && same(end)) ++end;
    *startOut = start;
    *endOut = end;
}

void DRenderEngine::FindLineBreak(uint32_t* n) {
    if (*n == 0) return;
    const uint32_t last = *n - 1;
    if (chars[last].flags & (kCharBlank | kCharBreak)) {
        if (*n > 1 && chars[last].kind == kCharTab && !(chars[*n].flags & (kCharBlank | kCharBreak))) *n = last;
        return;
    }
    uint32_t start = 0, end = 0;
    bool blank = false;
    GetWordBounds(*n, *n + 1, &start, &end, &blank);
    if (start == 0) return; // a word longer than the line is broken where it overflowed
    *n = start;
    if (start >= 2 && chars[start - 1].kind == kCharTab) *n = start - 1;
}

QelError DRenderEngine::TruncateRuns(uint32_t n) {
    uint32_t covered = 0;
    uint32_t k = 0;
    for (; k < runCount; ++k) {
        const uint32_t length = runs[k].end - runs[k].start;
        if (covered + length >= n) {
            runs[k].end = runs[k].start + (n - covered);
            ++k;
            break;
        }
        covered += length;
    }
    runCount = k;
    if (runCount > 0) nextLineStart = runs[runCount - 1].end;
    if (runCount > 0 && runs[runCount - 1].end == runs[runCount - 1].start) --runCount;
    // Nothing more could be shown of this paragraph (hidden text, or runs the model reported badly): the
    // line still moves on to the paragraph's end, so that no caller lays the same line out forever.
    if (n == 0 && textExhausted && paragraphEnd != kQelUnknown && nextLineStart < paragraphEnd)
        nextLineStart = paragraphEnd;
    // Pictures past the break belong to the next line.
    uint32_t kept = 0;
    for (uint32_t q = 0; q < pictureCount; ++q) {
        if (pictures[q].index < n) {
            pictures[kept++] = pictures[q];
        } else if (pictures[q].record.pictureData) {
            pictures[q].record.pictureData->Release();
        }
    }
    pictureCount = kept;
    if (n < charCount) {
        lastLine = 0; // the end mark, if any, went to the next line
        for (uint32_t q = 0; q < n; ++q)
            if (chars[q].kind == kCharParagraphMark || chars[q].kind == kCharCellMark) lastLine = 1;
    }
    charCount = n;
    return kQelOk;
}

QelError DRenderEngine::SplitRun(uint32_t r, uint32_t position, uint32_t firstFlags) {
    if (position <= runs[r].start || position >= runs[r].end) return kQelOk;
    RenderRun second = runs[r];
    second.start = position;
    runs[r].end = position;
    runs[r].runFlags = firstFlags;
    return InsertRun(r + 1, second);
}

QelError DRenderEngine::SplitRunAtIndex(uint32_t index) {
    uint32_t covered = 0;
    for (uint32_t r = 0; r < runCount; ++r) {
        const uint32_t length = runs[r].end - runs[r].start;
        if (index > covered && index < covered + length)
            return SplitRun(r, runs[r].start + (index - covered), runs[r].runFlags);
        covered += length;
    }
    return kQelOk;
}

QelError DRenderEngine::ComputeLineHeight() {
    const ViewMetrics& m = canvasManager->metrics;
    const int32_t h = std::max(m.emptyLineHeight, 1);
    maxAscent = maxDescent = 0;
    uint32_t index = 0;
    const bool number = firstLine && para.ilfo != 0;
    for (uint32_t r = 0; r <= runCount; ++r) {
        const bool isNumber = r == runCount;
        if (isNumber && !number) break;
        const RunFormat* format = isNumber ? &numberFormat : &formats[runs[r].runFlags >> kRunFormatShift];
        const uint32_t first = index;
        if (!isNumber) index += runs[r].end - runs[r].start;
        int32_t ascent = 0, descent = 0;
        if (!isNumber && RenderIsBreakKind(chars[first].kind)) {
            ascent = h - h / 2;
            descent = h / 2;
        } else if (!isNumber && chars[first].kind == kCharPicture) {
            const PictureRecord* picture = PictureAt(first);
            int32_t pw = 0, ph = 0;
            if (picture) {
                if (QelError e = canvasManager->GetPictureSize(picture, &pw, &ph)) return e;
            }
            ascent = ph;
        } else {
            if (QelError e = SelectRunFont(format)) return e;
            int32_t raise = 0, drop = 0;
            if (QelError e = GetRunMetrics(isNumber ? 0 : chars[first].marker, format->styleFlags, &ascent, &descent,
                                           &raise, &drop))
                return e;
            ascent += raise;
            descent += drop;
            const uint32_t underline = format->styleFlags & kStyleUnderlineMask;
            if (underline && (isNumber || first < trimmedCount)) {
                int32_t k = 0;
                switch (underline) {
                case kUnderlineSingle:
                case kUnderlineWords:
                case kUnderlineDotted:
                case kUnderlineDash:
                case kUnderlineDotDash:
                case kUnderlineDotDotDash:
                case kUnderlineLongDash: k = 2; break;
                case kUnderlineWave: k = 4; break;
                case kUnderlineWaveHeavy: k = 5; break;
                case kUnderlineDoubleWave: k = 6; break;
                default: k = 3; break;
                }
                const int32_t a = ascent;
                int32_t depth = k * m.pixelUnit;
                if (format->styleFlags & kStyleSubscript) depth += a / 2;
                else if (format->styleFlags & kStyleSuperscript) depth -= a / 2;
                maxDescent = std::max(maxDescent, depth);
            }
        }
        maxAscent = std::max(maxAscent, std::min(ascent, kRenderMaxExtent));
        maxDescent = std::max(maxDescent, std::min(descent, kRenderMaxExtent));
    }
    if (runCount == 0 && !number) maxAscent = m.pixelUnit;
    const int32_t tpp = Tpp();
    const int32_t text = maxAscent + maxDescent;
    spaceAbove = 0;
    if (!para.fMultLinespace) {
        const int32_t unitsPerLine = std::max(240 / h, 1);
        const int32_t extra = (std::abs(int32_t(para.dyaLine)) - text * unitsPerLine) / tpp;
        spaceAbove = std::max(extra, 0);
    }
    if (firstLine) spaceAbove += int32_t(uint32_t(para.spaceBefore) / uint32_t(tpp));
    if (atParagraphStart && para.pageBreakBefore) spaceAbove += h;
    spaceBelow = 0;
    if (para.fMultLinespace && para.dyaLine > 240)
        spaceBelow = ((int32_t(para.dyaLine) - 240) * text / 240) / std::max(m.lineSpacingDivisor, 1);
    if (lastLine) spaceBelow += int32_t(uint32_t(para.spaceAfter) / uint32_t(tpp));
    spaceAbove = std::min(spaceAbove, kRenderMaxExtent);
    spaceBelow = std::min(spaceBelow, kRenderMaxExtent);
    return kQelOk;
}

void DRenderEngine::DropOverflow(uint32_t n, int32_t width) {
    if (LineStartsWithBreak()) return;
    const int32_t right = width - RightIndent(width);
    uint32_t keep = n - std::min(droppedCount, n);
    while (keep > 0 && chars[keep].x > right && (chars[keep - 1].flags & kCharBlank)) {
        --keep;
        // Take the character off the end of the runs.
        while (runCount > 0 && runs[runCount - 1].end == runs[runCount - 1].start) --runCount;
        if (runCount == 0) break;
        --runs[runCount - 1].end;
        if (runs[runCount - 1].end == runs[runCount - 1].start) --runCount;
        ++droppedCount;
    }
}

QelError DRenderEngine::AlignLine(int32_t width) {
    aligned = 1;
    const uint32_t alignment = para.jc;
    if (alignment == 0 || runCount == 0 || charCount == 0 || LineStartsWithBreak()) return kQelOk;
    const int32_t free = width - RightIndent(width) - chars[trimmedCount].x;
    if (alignment == 1 || alignment == 2) {
        const int32_t d = alignment == 1 ? free / 2 : free;
        for (uint32_t k = 0; k <= charCount; ++k) chars[k].x += d;
        numberX += d;
    } else if (alignment == 3 || alignment == 4) {
        if (QelError e = JustifyLine(free, charCount)) return e;
    }
    DropOverflow(charCount, width);
    return kQelOk;
}

QelError DRenderEngine::JustifyLine(int32_t extra, uint32_t n) {
    const bool distribute = para.jc == 4;
    if (extra <= 0 || (!distribute && lastLine)) return kQelOk;
    // Gap positions: where the stretch goes in front of a character.
    uint32_t* gaps = static_cast<uint32_t*>(std::malloc(size_t(n + 1) * sizeof(uint32_t)));
    if (!gaps) return wordViewErrMemoryError;
    uint32_t j = 0;
    bool seenText = false, inBlank = false;
    for (uint32_t k = 0; k < n; ++k) {
        const bool blank = (chars[k].flags & kCharBlank) != 0;
        if (chars[k].kind == kCharTab) {
            j = 0; // only the text after the last tab is stretched
            seenText = inBlank = false;
            continue;
        }
        if (distribute) {
            if (seenText && k < trimmedCount) gaps[j++] = k;
            if (!blank) seenText = true;
        } else {
            if (!blank && seenText && inBlank) gaps[j++] = k;
            if (!blank) seenText = true;
            inBlank = blank && seenText;
        }
    }
    if (j > 0) {
        const int32_t q = extra / int32_t(j);
        int32_t r = extra % int32_t(j);
        const int32_t step = r > 0 ? int32_t(j) / r : 0;
        int32_t shift = 0;
        for (uint32_t g = 0; g < j; ++g) {
            shift += q;
            if (r > 0 && step > 0 && int32_t(g) % step == 0) {
                ++shift;
                --r;
            }
            const uint32_t until = g + 1 < j ? gaps[g + 1] : n + 1;
            for (uint32_t k = gaps[g]; k < until && k <= n; ++k) chars[k].x += shift;
        }
        for (uint32_t g = j; g-- > 0;) {
            if (QelError e = SplitRunAtIndex(gaps[g])) {
                std::free(gaps);
                return e;
            }
        }
    }
    std::free(gaps);
    return kQelOk;
}

// ---- selection ----------------------------------------------------------------------------------------

QelError DRenderEngine::MarkSelection() {
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = model->GetSelection(story, &count, &ranges)) return e;
    for (uint32_t k = 0; k < count && ranges; ++k) {
        const uint32_t lo = std::min(ranges[k].start, ranges[k].end);
        const uint32_t hi = std::max(ranges[k].start, ranges[k].end);
        if (lo == hi || hi <= lineStart || lo >= nextLineStart) continue;
        for (uint32_t r = 0; r < runCount; ++r) {
            if (QelError e = SplitRun(r, lo, runs[r].runFlags | kRunSelectionSplit)) return e;
        }
        for (uint32_t r = 0; r < runCount; ++r) {
            if (QelError e = SplitRun(r, hi, runs[r].runFlags | kRunSelectionSplit)) return e;
        }
        for (uint32_t r = 0; r < runCount; ++r)
            if (runs[r].start >= lo && runs[r].end <= hi && runs[r].end > runs[r].start) runs[r].runFlags |= kRunSelected;
    }
    return kQelOk;
}

void DRenderEngine::ClearSelectionMarks() {
    bool any = false;
    for (uint32_t r = 0; r < runCount; ++r) {
        if (runs[r].runFlags & kRunSelected) any = true;
        runs[r].runFlags &= ~kRunSelected;
    }
    if (!any) return;
    uint32_t out = 0;
    for (uint32_t r = 0; r < runCount; ++r) {
        if (out > 0 && (runs[out - 1].runFlags & kRunSelectionSplit) && runs[out - 1].end == runs[r].start) {
            runs[out - 1].end = runs[r].end;
            runs[out - 1].runFlags = runs[r].runFlags;
        } else {
            runs[out++] = runs[r];
        }
    }
    runCount = out;
}

// ---- positions and taps ----------------------------------------------------------------------------------

uint32_t DRenderEngine::IndexToPosition(uint32_t index) const {
    for (uint32_t r = 0; r < runCount; ++r) {
        const uint32_t length = runs[r].end - runs[r].start;
        if (index < length) return runs[r].start + index;
        index -= length;
    }
    return runCount > 0 ? runs[runCount - 1].end : lineStart;
}

uint32_t DRenderEngine::PositionToIndex(uint32_t position) const {
    uint32_t index = 0;
    for (uint32_t r = 0; r < runCount; ++r) {
        if (position < runs[r].start) return index;
        if (position < runs[r].end) return index + (position - runs[r].start);
        index += runs[r].end - runs[r].start;
    }
    return index;
}

uint32_t DRenderEngine::ObjectKindOf(uint32_t index) const {
    if (index >= charCount) return kObjectNone;
    const RenderChar& c = chars[index];
    if (c.marker == kBitmapUnknownObject) return kObjectUnknown;
    if (c.kind == kCharFootnoteRef) return kObjectFootnote;
    if (c.kind == kCharEndnoteRef) return kObjectEndnote;
    if (c.kind == kCharCommentRef) return kObjectComment;
    if (c.marker == kBitmapTextBoxMarker) return kObjectTextBox;
    if (c.kind == kCharPicture) {
        const PictureRecord* picture = PictureAt(index);
        if (!picture || !picture->pictureData) return kObjectMissingPicture;
    }
    if (c.tag & 2) return kObjectTaggedRun;
    return kObjectNone;
}

void DRenderEngine::HitTest(int32_t x, bool keepAfterEnd, uint32_t* positionOut, int32_t* snappedOut,
                            uint32_t* objectKindOut, uint32_t* objectPositionOut) const {
    const uint32_t count = RunCharCount();
    uint32_t boundary = count;
    uint32_t under = kQelUnknown;
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t left = chars[k].x, right = chars[k + 1].x;
        if (right > x) {
            under = k;
            boundary = x >= left + (right - left) / 2 ? k + 1 : k;
            break;
        }
    }
    // The caret never stands after an end mark or a break unless the caller asks for it.
    if (!keepAfterEnd && boundary > 0) {
        const RenderChar& before = chars[boundary - 1];
        if ((before.flags & kCharEndsLine) || RenderIsBreakKind(before.kind)) --boundary;
    }
    *positionOut = IndexToPosition(boundary);
    *snappedOut = chars[boundary].x;
    *objectKindOut = under != kQelUnknown ? ObjectKindOf(under) : kObjectNone;
    *objectPositionOut = under != kQelUnknown && *objectKindOut != kObjectNone ? IndexToPosition(under) : kQelUnknown;
}

QelError DRenderEngine::GetCaretMetrics(uint32_t position, int32_t* heightOut, int32_t* topOut) {
    if (runCount == 0) {
        if (heightOut) *heightOut = maxAscent + maxDescent;
        if (topOut) *topOut = spaceAbove;
        return kQelOk;
    }
    if (LineStartsWithBreak()) {
        if (heightOut) *heightOut = canvasManager->metrics.emptyLineHeight;
        if (topOut) *topOut = spaceAbove;
        return kQelOk;
    }
    uint32_t r = 0;
    for (; r + 1 < runCount; ++r)
        if (position <= runs[r].end) break;
    const RunFormat* format = &formats[runs[r].runFlags >> kRunFormatShift];
    if (QelError e = SelectRunFont(format)) return e;
    const uint32_t first = PositionToIndex(runs[r].start);
    int32_t a = 0, d = 0, u = 0, v = 0;
    if (chars[first].kind == kCharPicture) {
        const PictureRecord* picture = PictureAt(first);
        int32_t pw = 0;
        if (picture) {
            if (QelError e = canvasManager->GetPictureSize(picture, &pw, &a)) return e;
        }
    } else if (QelError e = GetRunMetrics(chars[first].marker, format->styleFlags, &a, &d, &u, &v)) {
        return e;
    }
    if (heightOut) *heightOut = a + d;
    if (topOut) *topOut = maxAscent + spaceAbove + v - u - a;
    return kQelOk;
}

QelError DRenderEngine::LocateInLine(const LineRequest* request, uint32_t* position, int32_t* x, bool keepAfterEnd,
                                     int32_t* caretHeightOut, int32_t* caretTopOut, uint32_t* objectKindOut,
                                     uint32_t* objectPositionOut) {
    if (!request || request->start == kQelUnknown || !position || !x) return wordViewErrIndexOutOfRange;
    if (!model || !canvasManager) return wordViewErrIndexOutOfRange;
    if (!HoldsLine() || request->story != story || request->start != lineStart) {
        if (QelError e = Layout(request)) return e;
    }
    if (!aligned) {
        if (QelError e = AlignLine(lineWidth)) return e;
    }
    uint32_t kind = kObjectNone, objectPosition = kQelUnknown;
    if (*position == kQelUnknown) {
        HitTest(*x, keepAfterEnd, position, x, &kind, &objectPosition);
    } else {
        const uint32_t index = PositionToIndex(*position);
        *x = chars[std::min(index, charCount)].x;
        kind = ObjectKindOf(index);
        if (kind != kObjectNone) objectPosition = *position;
    }
    if (objectKindOut) *objectKindOut = kind;
    if (objectPositionOut) *objectPositionOut = objectPosition;
    if (caretHeightOut || caretTopOut) return GetCaretMetrics(*position, caretHeightOut, caretTopOut);
    return kQelOk;
}

QelError DRenderEngine::GetFirstWordEnd(const LineRequest* request, bool* foundOut, uint32_t* positionOut) {
    if (!request || request->start == kQelUnknown || !foundOut || !positionOut) return wordViewErrIndexOutOfRange;
    if (!model || !canvasManager) return wordViewErrIndexOutOfRange;
    if (!HoldsLine() || request->story != story || request->start != lineStart) {
        if (QelError e = Layout(request)) return e;
    }
    uint32_t answer = kQelUnknown;
    if (charCount == 0) {
        answer = kQelUnknown;
    } else {
        uint32_t start = 0, end = 0;
        bool blank = false;
        GetWordBounds(0, charCount, &start, &end, &blank);
        if (blank) answer = request->start;
        else if (end < charCount || lastLine) answer = end >= charCount ? nextLineStart : charPositions[end];
    }
    *positionOut = answer;
    *foundOut = answer != kQelUnknown;
    return kQelOk;
}

}  // namespace scribon
