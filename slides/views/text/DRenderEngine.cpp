// The render engine's line layout: reading the text, formats, paragraph prefixes, indents, tab stops,
// fitting and the choice of the break.
#include "slides/views/text/DRenderEngine.h"

#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/PresTextProperties.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vistrel {

namespace {

// Holds the slide reference that GetSlideAt hands out and releases it on scope exit, so the many
// early error returns in the readers below cannot leak it. Copying is disabled because two holders
// of one reference would release it twice.
class SlideHold {
public:
    SlideHold() = default;
    ~SlideHold() {
        if (slide) slide->Release();
    }
    SlideHold(const SlideHold&) = delete;
    SlideHold& operator=(const SlideHold&) = delete;
    ISlide* slide = nullptr;
};

// A line may break after a tab or one of the two spaces, and must end after 13 or 11. Dashes, the
// no-break space and unit 30 carry no break flag, so "a-b" written with an en dash stays together.
// 150 and 151 are the Windows-1252 codes of the dashes at 0x2013 and 0x2014, so text carrying
// either form is classed alike.
void ClassOf(uint32_t unit, uint32_t* charClass, uint32_t* flags) {
    switch (unit) {
    case 13: *charClass = kPresCharParagraphEnd, *flags = kPresBreakAfter | kPresBreakForced; return;
    case 11: *charClass = kPresCharLineBreak, *flags = kPresBreakAfter | kPresBreakForced; return;
    case 9: *charClass = kPresCharTab, *flags = kPresBreakAfter; return;
    case 32:
    case 0x2005: *charClass = kPresCharSpace, *flags = kPresBreakAfter; return;
    case 30: *charClass = kPresCharHyphen30, *flags = 0; return;
    case 150:
    case 0x2013: *charClass = kPresCharEnDash, *flags = 0; return;
    case 151:
    case 0x2014: *charClass = kPresCharEmDash, *flags = 0; return;
    case 160: *charClass = kPresCharNoBreakSpace, *flags = 0; return;
    default: *charClass = kPresCharOrdinary, *flags = 0; return;
    }
}

bool IsTitle(uint32_t type) { return type == kTextTypeTitle || type == kTextTypeCenterTitle; }

// Stores the bytes without a terminator. Callers convert the string to UTF-16 afterwards, because
// MeasureText takes two bytes as one character.
QelError SetAscii(VString* s, const char* text) { return s->SetBytes(text, uint32_t(std::strlen(text)), kVStringCp1252); }

} // namespace

// A laid-out line as ComputeLine leaves it (no selection marked), with what it was laid out for.
struct DRenderEngine::KeptLine {
    // The fields from here to noteMarkers are the key that KeyMatches compares. The address is
    // compared but not followed, so looking through the kept lines does not touch the flattener
    // they were laid out from; the kind is stored beside it for the same reason.
    const DPowerPointFlattener* source = nullptr;
    uint32_t kind = 0;
    uint32_t changeCount = 0;
    uint32_t start = 0;
    uint32_t limit = 0;
    int32_t width = 0;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    uint8_t noteMarkers = 0;
    // Value of keptClock when the line was last stored or taken; the smallest one marks the slot
    // KeepLine reuses when the store is full.
    uint64_t lastUse = 0;

    VString text;
    uint32_t lineEnd = 0;
    int32_t lineAscent = 0;
    int32_t lineDescent = 0;
    std::vector<PresCharCell> cells; // the engine's whole cell array: its capacity bounds what is read
    std::vector<PresRun> runs;
    std::vector<PresRunFormat> formats;
    PresParagraphInfo paragraph;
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
    int32_t noteMarkerWidth = 0;
};

// Constructor and destructor are defined here, after KeptLine, because destroying the list of
// owned kept lines needs the complete type.
DRenderEngine::DRenderEngine() = default;

DRenderEngine::~DRenderEngine() {
    // These blocks come from realloc in Allocate, so they must go back through free and not
    // delete.
    std::free(cells);
    std::free(runs);
    std::free(formats);
}

// Grows or creates a block. With failAllocationAt at 1 the next call fails, at 3 the third one; it
// then rests at 0 and stops counting. On failure the old block is untouched and still owned by the
// caller, so callers store the result in the member only after checking it.
void* DRenderEngine::Allocate(void* old, size_t bytes) {
    if (failAllocationAt != 0 && --failAllocationAt == 0) return nullptr;
    return std::realloc(old, bytes);
}

// The canvas metrics are clamped so layout works before Initialize and with odd metrics. The lower
// bound of 1 on HalfInch matters most: NextTabStop divides by it.
int32_t DRenderEngine::Unit() const { return std::max(canvasManager ? canvasManager->metrics.metricsSet : 1, 1); }
int32_t DRenderEngine::Gap() const { return std::max(canvasManager ? canvasManager->metrics.smallGap : 0, 0); }
int32_t DRenderEngine::Inch() const { return std::max(canvasManager ? canvasManager->metrics.pixelsPerInch : 1, 1); }
int32_t DRenderEngine::HalfInch() const {
    return std::max(canvasManager ? canvasManager->metrics.pixelsPerHalfInch : 1, 1);
}

// The three pointers are stored without taking a reference here. The run and format arrays are
// created once with room for five entries and survive ClearLine, so a second call, for instance
// after a failed one, allocates just what is still absent.
QelError DRenderEngine::Initialize(IModel* m, IPlatformExtender* extender) {
    if (!m || !extender) return ssViewErrInvalidParam;
    DCanvasManager* canvas = extender->GetCanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    model = m;
    platformExtender = extender;
    canvasManager = canvas;
    if (!runs) {
        runs = static_cast<PresRun*>(Allocate(nullptr, 5 * sizeof(PresRun)));
        if (!runs) return ssViewErrMemoryError;
        runCapacity = 5;
    }
    if (!formats) {
        formats = static_cast<PresRunFormat*>(Allocate(nullptr, 5 * sizeof(PresRunFormat)));
        if (!formats) return ssViewErrMemoryError;
        formatCapacity = 5;
    }
    uint32_t e = 1;
    if (QelError error = canvasManager->GetTextEncoding(&e)) return error;
    encoding = e;
    return kQelOk;
}

// Drops the present line and the kept ones, while the run and format arrays stay allocated for the
// next layout.
void DRenderEngine::Reset() {
    keptLines.clear();
    ClearLine();
}

// Does nothing when lineStart says there is no line. Code that has to clear a half-built line
// therefore sets lineStart to 0 first, or the leftovers would survive. Cells are freed, whereas
// runs and formats just have their counts set to zero.
void DRenderEngine::ClearLine() {
    if (lineStart == kQelUnknown) return;
    leftMargin = rightMargin = 0;
    text.Clear();
    std::free(cells);
    cells = nullptr;
    cellCapacity = 0;
    runCount = 0;
    formatCount = 0;
    source = nullptr;
    firstLine = 0;
    visibleCount = hangingCount = 0;
    lineAscent = lineDescent = 0;
    paragraph = PresParagraphInfo{};
    bulletText.Clear();
    slideNumberText.Clear();
    labelText.Clear();
    bulletWidth = slideNumberBoxWidth = slideNumberTextWidth = labelWidth = 0;
    bulletX = slideNumberX = labelX = noteMarkerX = 0;
    bulletFormat = slideNumberFormat = labelFormat = PresRunFormat{};
    noteMarkers = 0;
    requestWidth = 0;
    noteMarkerWidth = 0;
    lineStart = lineEnd = kQelUnknown;
    limit = kQelUnknown;
}

bool DRenderEngine::SameLine(const PresLineRequest* request) const {
    // Everything the layout depends on: a line of another width, limit or margins, or of text that changed
    // since, breaks elsewhere.
    return lineStart != kQelUnknown && request->start == lineStart && source && request->source == source &&
           request->limit == limit && request->width == requestWidth && request->leftMargin == leftMargin &&
           request->rightMargin == rightMargin && request->noteMarkers == noteMarkers &&
           DPowerPointFlattener::ChangeStamp() == lineChangeCount;
}

// The same conditions as SameLine, tested against a stored line. The change count is compared with
// the current stamp, so an edit anywhere makes every older entry miss.
bool DRenderEngine::KeyMatches(const KeptLine& kept, const PresLineRequest* request) const {
    return kept.start == request->start && kept.source == request->source && kept.kind == request->source->kind &&
           kept.changeCount == DPowerPointFlattener::ChangeStamp() && kept.limit == request->limit &&
           kept.width == request->width && kept.leftMargin == request->leftMargin &&
           kept.rightMargin == request->rightMargin && kept.noteMarkers == request->noteMarkers;
}

// Replaces the present line by a stored copy. Whatever needs Allocate is obtained before the
// present line is cleared; a false return sends ObtainLine on to ComputeLine, so running out of
// memory here costs time, not correctness.
bool DRenderEngine::TakeKeptLine(const PresLineRequest* request) {
    KeptLine* found = nullptr;
    for (const auto& kept : keptLines)
        if (KeyMatches(*kept, request)) {
            found = kept.get();
            break;
        }
    if (!found) return false;
    // The arrays are made exactly as large as they were, so every bound the line's code reads is the same.
    const size_t cellCount = found->cells.size();
    // A fresh block rather than a regrown one, because ClearLine below frees the engine's current
    // cells. An empty cell array is left as null to avoid a request for zero bytes.
    PresCharCell* newCells =
        cellCount ? static_cast<PresCharCell*>(Allocate(nullptr, cellCount * sizeof(PresCharCell))) : nullptr;
    if (cellCount && !newCells) return false;
    // At least one entry is asked for, so an empty line cannot lead to a request for zero bytes.
    const uint32_t runsNeeded = std::max<uint32_t>(uint32_t(found->runs.size()), 1);
    if (runsNeeded > runCapacity) {
        PresRun* grown = static_cast<PresRun*>(Allocate(runs, size_t(runsNeeded) * sizeof(PresRun)));
        if (!grown) {
            std::free(newCells);
            return false;
        }
        runs = grown;
        runCapacity = runsNeeded;
    }
    const uint32_t formatsNeeded = std::max<uint32_t>(uint32_t(found->formats.size()), 1);
    if (formatsNeeded > formatCapacity) {
        PresRunFormat* grown =
            static_cast<PresRunFormat*>(Allocate(formats, size_t(formatsNeeded) * sizeof(PresRunFormat)));
        if (!grown) {
            std::free(newCells);
            return false;
        }
        formats = grown;
        formatCapacity = formatsNeeded;
    }
    lineStart = 0; // lets ClearLine clear whatever line is present
    ClearLine();
    // The strings can still fail after the old line is gone. In that case the partly filled line
    // is cleared again, so that SameLine cannot take it for a finished one.
    if (text.Assign(&found->text) || bulletText.Assign(&found->bulletText) ||
        slideNumberText.Assign(&found->slideNumberText) || labelText.Assign(&found->labelText)) {
        std::free(newCells);
        lineStart = 0;
        ClearLine();
        return false;
    }
    std::copy(found->cells.begin(), found->cells.end(), newCells);
    cells = newCells;
    cellCapacity = uint32_t(cellCount);
    std::copy(found->runs.begin(), found->runs.end(), runs);
    runCount = uint32_t(found->runs.size());
    std::copy(found->formats.begin(), found->formats.end(), formats);
    formatCount = uint32_t(found->formats.size());
    source = request->source;
    // KeyMatches has just found this count equal to the current stamp, so SameLine will accept the
    // line until the next change.
    lineChangeCount = found->changeCount;
    lineStart = found->start;
    limit = found->limit;
    requestWidth = found->width;
    leftMargin = found->leftMargin;
    rightMargin = found->rightMargin;
    noteMarkers = found->noteMarkers;
    lineEnd = found->lineEnd;
    lineAscent = found->lineAscent;
    lineDescent = found->lineDescent;
    paragraph = found->paragraph;
    firstLine = found->firstLine;
    visibleCount = found->visibleCount;
    hangingCount = found->hangingCount;
    bulletWidth = found->bulletWidth;
    bulletFormat = found->bulletFormat;
    bulletX = found->bulletX;
    slideNumberBoxWidth = found->slideNumberBoxWidth;
    slideNumberTextWidth = found->slideNumberTextWidth;
    slideNumberFormat = found->slideNumberFormat;
    slideNumberX = found->slideNumberX;
    labelWidth = found->labelWidth;
    labelFormat = found->labelFormat;
    labelX = found->labelX;
    noteMarkerX = found->noteMarkerX;
    noteMarkerWidth = found->noteMarkerWidth;
    // Marks the entry as the most recently used, which protects it from being the next slot
    // overwritten.
    found->lastUse = ++keptClock;
    ++counters.linesReused;
    return true;
}

// Stores a copy of the line just computed. Being unable to do so is not an error for the caller:
// the layout itself is complete, and the line is merely computed again when it is next wanted.
void DRenderEngine::KeepLine(const PresLineRequest* request) {
    if (keptLineCapacity == 0 || lineStart != request->start || !source) return;
    // Lines laid out before the text last changed are stale: they all go at once.
    const uint32_t stamp = DPowerPointFlattener::ChangeStamp();
    // Looking at the first entry is enough: stale entries are cleared before a new one is added,
    // so all entries present share one change count.
    if (!keptLines.empty() && keptLines.front()->changeCount != stamp) keptLines.clear();
    KeptLine* slot = nullptr;
    try {
        if (keptLines.size() < keptLineCapacity) {
            keptLines.push_back(std::make_unique<KeptLine>());
            slot = keptLines.back().get();
        } else {
            // The store is full, so the entry with the smallest lastUse is overwritten in place.
            // With uses 7, 4 and 9 the second one goes.
            slot = keptLines.front().get();
            for (const auto& kept : keptLines)
                if (kept->lastUse < slot->lastUse) slot = kept.get();
        }
        slot->source = source;
        slot->kind = source->kind;
        slot->changeCount = stamp;
        slot->start = lineStart;
        slot->limit = limit;
        slot->width = requestWidth;
        slot->leftMargin = leftMargin;
        slot->rightMargin = rightMargin;
        slot->noteMarkers = noteMarkers;
        // Set before the array copies that may throw, because the cleanup below recognises the
        // unfinished slot by its lastUse being equal to keptClock.
        slot->lastUse = ++keptClock;
        // Copies the full capacity and not just the line's characters, since bounds checks such as
        // those in ChooseLineBreak and DropHangingCharacters compare against cellCapacity.
        slot->cells.assign(cells, cells + cellCapacity);
        slot->runs.assign(runs, runs + runCount);
        slot->formats.assign(formats, formats + formatCount);
    } catch (const std::bad_alloc&) {
        slot = nullptr;
    }
    if (slot && (slot->text.Assign(&text) || slot->bulletText.Assign(&bulletText) ||
                 slot->slideNumberText.Assign(&slideNumberText) || slot->labelText.Assign(&labelText)))
        slot = nullptr;
    if (!slot) {
        // Nothing half kept: a slot that could not take the whole line is dropped.
        keptLines.erase(std::remove_if(keptLines.begin(), keptLines.end(),
                                       [this](const auto& kept) { return kept->lastUse == keptClock; }),
                        keptLines.end());
        return;
    }
    slot->lineEnd = lineEnd;
    slot->lineAscent = lineAscent;
    slot->lineDescent = lineDescent;
    slot->paragraph = paragraph;
    slot->firstLine = firstLine;
    slot->visibleCount = visibleCount;
    slot->hangingCount = hangingCount;
    slot->bulletWidth = bulletWidth;
    slot->bulletFormat = bulletFormat;
    slot->bulletX = bulletX;
    slot->slideNumberBoxWidth = slideNumberBoxWidth;
    slot->slideNumberTextWidth = slideNumberTextWidth;
    slot->slideNumberFormat = slideNumberFormat;
    slot->slideNumberX = slideNumberX;
    slot->labelWidth = labelWidth;
    slot->labelFormat = labelFormat;
    slot->labelX = labelX;
    slot->noteMarkerX = noteMarkerX;
    slot->noteMarkerWidth = noteMarkerWidth;
}

// Takes the line from the store when it can and computes it otherwise. Either way, success means
// that the engine's members describe exactly this request.
QelError DRenderEngine::ObtainLine(const PresLineRequest* request) {
    if (TakeKeptLine(request)) return kQelOk;
    if (QelError e = ComputeLine(request)) {
        // A line that stopped half way is no line: the next request for it lays it out again.
        lineStart = 0;
        ClearLine();
        return e;
    }
    // Must happen before LayoutLine marks a selection. The stored copy then carries no marks and
    // can serve later requests with another selection or none.
    KeepLine(request);
    return kQelOk;
}

// Makes the requested line present without drawing. Unlike LayoutLine, it leaves selection marks
// in place when the line is already there.
QelError DRenderEngine::EnsureLine(const PresLineRequest* request) {
    if (SameLine(request)) return kQelOk;
    return ObtainLine(request);
}

// Lays the line out, optionally draws it, and reports where the next line starts and how tall this
// one is. The outputs are written last, so on an error they keep the caller's values.
QelError DRenderEngine::LayoutLine(const PresLineRequest* request, uint32_t* end, int32_t* height,
                                   const PresDrawRequest* draw) {
    if (!request || request->start == kQelUnknown || !request->source) return ssViewErrInvalidParam;
    if (!canvasManager || !model) return ssViewErrInvalidParam;
    if (SameLine(request)) {
        // The present line may still carry the marks of an earlier drawing, which may have had
        // another selection.
        ClearSelectionMarks();
    } else {
        if (QelError e = ObtainLine(request)) return e;
    }
    if (draw) {
        if (draw->markSelection) {
            if (QelError e = MarkSelection()) return e;
        }
        if (QelError e = RenderLine(draw)) return e;
    }
    if (end) *end = lineEnd;
    if (height) *height = lineAscent + lineDescent;
    return kQelOk;
}

// Builds the line in a fixed order: FitLine measures characters until one does not fit,
// ChooseLineBreak moves the end back to a word boundary, TrimRuns cuts the runs to that end, and
// the remaining steps separate what is visible from what merely belongs to the line. On an error
// the members are half filled, and ObtainLine clears them.
QelError DRenderEngine::ComputeLine(const PresLineRequest* request) {
    if (!request || request->start == kQelUnknown || !request->source) return ssViewErrInvalidParam;
    ++counters.linesComputed;
    lineStart = 0; // lets ClearLine clear a line that never finished
    ClearLine();
    // FitLine depends on these members: ClassifyChar uses lineStart to index the text buffer,
    // LoadText stops at limit, the readers go through source, and the indents use the margins.
    lineStart = lineEnd = request->start;
    source = request->source;
    lineChangeCount = DPowerPointFlattener::ChangeStamp();
    limit = request->limit;
    leftMargin = request->leftMargin;
    rightMargin = request->rightMargin;
    noteMarkers = request->noteMarkers;
    requestWidth = request->width;
    uint32_t n = 0;
    if (QelError e = FitLine(request->start, request->width, &n)) return e;
    ChooseLineBreak(&n);
    TrimRuns(n);
    if (runCount > 0) {
        // The line's end is taken here, before spaces past the edge are dropped from the runs, so
        // the next line starts after those spaces instead of repeating them.
        lineEnd = runs[runCount - 1].end;
        if (runs[runCount - 1].start == runs[runCount - 1].end) --runCount;
    }
    // Visible: without trailing spaces and without the character that ends the line.
    uint32_t visible = n;
    // For "abc" followed by two spaces and a paragraph end, n is 6 and visible goes down to 3. A
    // line of nothing but spaces ends with 0 visible characters.
    while (visible > 0 && (cells[visible - 1].charClass == kPresCharSpace ||
                           (cells[visible - 1].breakFlags & kPresBreakForced)))
        --visible;
    visibleCount = visible;
    if (QelError e = ComputeLineMetrics()) return e;
    // Trailing spaces get a run of their own: a run of "ab" and two spaces with 2 visible
    // characters becomes one run for "ab" and one for the spaces.
    if (QelError e = SplitRunAtCount(visibleCount)) return e;
    DropHangingCharacters(n, request->width);
    return kQelOk;
}

// ---- Text access ----

QelError DRenderEngine::LocateText(uint32_t position, PresTextLocation* location) {
    // Translates a position in the whole flattened text into slide, text object and column, and
    // adds the start and end of that object's item. The end includes the extra character each item
    // has for its paragraph end.
    if (!source || !location) return ssViewErrInvalidParam;
    *location = PresTextLocation{};
    if (QelError e = source->GetItemAt(position, &location->slideIndex, &location->textObject, &location->column))
        return e;
    return source->GetObjectRange(location->slideIndex, location->textObject, &location->start, &location->end);
}

// On success the caller owns the returned reference, which is why callers pass the pointer inside
// a SlideHold. A model that reports success but gives no slide is turned into an error, so callers
// need no null check.
QelError DRenderEngine::GetSlideAt(uint16_t slideIndex, ISlide** slide) {
    *slide = nullptr;
    uint32_t id = 0;
    if (QelError e = model->GetSlideId(slideIndex, &id, 0)) return e;
    if (QelError e = model->GetSlide(id, slide)) return e;
    return *slide ? kQelOk : ssViewErrInvalidParam;
}

// Reads up to maximum characters, staying inside the text object that holds the position; a caller
// that wants more must ask again from the next object. The model's text has no final paragraph
// end, so one is appended here to fill the item's extra place. For a three-character text the item
// is 4 long and offset 3 reads as 13.
QelError DRenderEngine::ReadText(uint32_t position, uint32_t maximum, VString* out) {
    if (!out || !model) return ssViewErrInvalidParam;
    PresTextLocation at;
    if (QelError e = LocateText(position, &at)) return e;
    ++counters.textReads;
    const uint32_t offset = position - at.start;
    std::vector<uint16_t> units;
    // An item of length 1 has no text of its own, so the slide is not asked and the result is just
    // the paragraph end.
    if (at.end - at.start > 1) {
        SlideHold slide;
        if (QelError e = GetSlideAt(at.slideIndex, &slide.slide)) return e;
        uint32_t length = 0;
        const bool notes = at.textObject == kPresNotesText || (source && source->kind == 2);
        if (notes) {
            bool has = false;
            if (QelError e = slide.slide->HasNotesText(&has)) return e;
            // With no notes the length stays 0, and the text is again the single paragraph end.
            if (has) {
                if (QelError e = slide.slide->GetNotesText(nullptr, &length)) return e;
            }
        } else {
            if (QelError e = slide.slide->GetText(at.textObject, nullptr, &length)) return e;
        }
        // The object's text is no longer than its item says: more would run into the next object.
        length = std::min(length, at.end - at.start - 1);
        units.clear();
        if (length > 0) {
            uint16_t* buffer = nullptr;
            uint32_t got = 0;
            if (notes) {
                if (QelError e = slide.slide->GetNotesText(&buffer, &got)) return e;
            } else {
                if (QelError e = slide.slide->GetText(at.textObject, &buffer, &got)) return e;
            }
            // The slide's block is ours to free; a model that hands back fewer characters than it said
            // gives only those.
            if (buffer) units.assign(buffer, buffer + std::min(got, length));
            std::free(buffer);
        }
    }
    units.push_back(13);
    out->Clear();
    // Possible when the model now gives fewer characters than the item's length promised. The
    // empty string tells the callers' loops to stop.
    if (offset >= units.size()) return out->SetWide(u"", 0, kVStringUtf16LE);
    const uint32_t count = std::min<uint32_t>(maximum, uint32_t(units.size()) - offset);
    counters.charsRead += count;
    return out->SetWide(reinterpret_cast<const WCHAR*>(units.data()) + offset, count, kVStringUtf16LE);
}

// Counts UTF-16 units, which holds because LoadText converts the buffer after every change.
uint32_t DRenderEngine::TextLength() const {
    const WCHAR* w = text.GetWideText();
    return w ? text.GetByteLength() / 2 : 0;
}

// Makes room for at least the needed number of cells. Cells gained are set to defaults, since
// realloc leaves them undefined and later code may look at a cell before FitLine has written it.
// On failure the old array and its capacity still belong together.
QelError DRenderEngine::GrowCells(uint32_t needed) {
    if (needed <= cellCapacity) return kQelOk;
    PresCharCell* grown = static_cast<PresCharCell*>(Allocate(cells, size_t(needed) * sizeof(PresCharCell)));
    if (!grown) return ssViewErrMemoryError;
    for (uint32_t k = cellCapacity; k < needed; ++k) grown[k] = PresCharCell{};
    cells = grown;
    cellCapacity = needed;
    return kQelOk;
}

// Appends one chunk to the line's text. The position must be the one right after the text already
// loaded, as the buffer is indexed by distance from lineStart. At the limit it succeeds without
// adding anything, and FitLine takes the unchanged length as the end of the text.
QelError DRenderEngine::LoadText(uint32_t position) {
    if (position >= limit) return kQelOk;
    PresTextLocation at;
    if (QelError e = LocateText(position, &at)) return e;
    const uint32_t stop = std::min(at.end, limit);
    if (stop <= position) return kQelOk;
    const uint32_t count = std::min(stop - position, kPresReadChunk);
    VString more;
    if (QelError e = ReadText(position, count, &more)) return e;
    const uint32_t had = TextLength();
    if (had == 0) {
        if (QelError e = text.Assign(&more)) return e;
        if (!text.GetWideText() && (more.GetByteLength() > 0)) return ssViewErrMemoryError;
    } else {
        if (QelError e = text.Append(&more)) return e;
    }
    if (QelError e = text.ConvertTo(kVStringUtf16LE)) return e;
    // One cell more than there are characters, because the cell after the last character holds the
    // x where the line ends.
    return GrowCells(TextLength() + 1);
}

QelError DRenderEngine::ClassifyChar(uint32_t position, uint32_t* charClass, uint32_t* flags) {
    *charClass = 0;
    *flags = 0;
    // The buffer holds the line's text from its start: a character there is the model's, read once.
    if (lineStart != kQelUnknown && position >= lineStart && position - lineStart < TextLength()) {
        ClassOf(text.GetWideText()[position - lineStart], charClass, flags);
        return kQelOk;
    }
    // Outside the buffer a single character is read from the model. When nothing comes back, class
    // and flags stay 0 and the call still succeeds.
    VString one;
    if (QelError e = ReadText(position, 1, &one)) return e;
    if (one.GetByteLength() < 2 || !one.GetWideText()) return kQelOk;
    ClassOf(one.GetWideText()[0], charClass, flags);
    return kQelOk;
}

// ---- Formats and paragraphs ----

QelError DRenderEngine::GetRunFormat(uint32_t position, int32_t script, uint32_t* formatEnd, bool* made) {
    *made = false;
    // Finds the format at the position and how far it reaches, and appends it to formats unless it
    // equals the last one there. The made output tells FitLine whether a new run has to start.
    // Notes, empty titles and empty objects keep the plain format up to the object's end.
    PresTextLocation at;
    if (QelError e = LocateText(position, &at)) return e;
    *formatEnd = at.end;
    uint32_t flags = 0, colour = 0;
    if (source && source->kind != 2 && at.textObject != kFlatTextEmptyTitle && at.textObject != kPresNotesText &&
        at.end - at.start > 1) {
        SlideHold slide;
        if (QelError e = GetSlideAt(at.slideIndex, &slide.slide)) return e;
        uint32_t title = kQelUnknown;
        const QelError e = slide.slide->FindTitleText(&title);
        // A slide without a title is ordinary here; other errors end the layout.
        if (e && e != ssdmErrTextBlockNotFound) return e;
        if (!e && title == at.textObject) flags = 1;
        if (QelError style = RunStyleAt(slide.slide, at, position, formatEnd, &flags, &colour)) return style;
    }
    if (formatCount == formatCapacity) {
        PresRunFormat* grown =
            static_cast<PresRunFormat*>(Allocate(formats, size_t(formatCapacity + 5) * sizeof(PresRunFormat)));
        if (!grown) return ssViewErrMemoryError;
        formats = grown;
        formatCapacity += 5;
    }
    const PresRunFormat format{10, flags, script, colour};
    if (formatCount > 0) {
        // Comparing with the last entry alone is enough to join neighbours: two model runs that
        // differ in something not kept here, with the same flags, script and colour, stay one run.
        const PresRunFormat& last = formats[formatCount - 1];
        if (last.size == format.size && last.flags == format.flags && last.script == format.script &&
            last.colour == format.colour)
            return kQelOk;
    }
    formats[formatCount++] = format;
    *made = true;
    return kQelOk;
}

// Walks the model's character runs until one covers the offset. With an object at 100 and runs of
// 5 and 7 characters, position 108 has offset 8: the first run ends at 5 and is skipped, the
// second reaches 12, so the format ends at 112. The sum is made in 64 bits and capped at the
// object's end.
QelError DRenderEngine::RunStyleAt(ISlide* slide, const PresTextLocation& at, uint32_t position,
                                  uint32_t* formatEnd, uint32_t* flags, uint32_t* colour) {
    // The character run that holds the position: its bold, italic and colour are the outline's too, and
    // the format ends where the run does.
    const uint32_t offset = position - at.start;
    uint32_t runStart = 0;
    for (uint32_t run = 0;; ++run) {
        uint32_t length = 0;
        CharacterProperties c{};
        // Text without runs of its own (or past them) keeps the plain format.
        if (slide->GetCharacterProperties(at.textObject, -1, run, &length, &c) != kQelOk || length == 0) return kQelOk;
        if (uint64_t(runStart) + length <= offset) {
            runStart += length;
            continue;
        }
        *formatEnd = uint32_t(std::min<uint64_t>(at.end, uint64_t(at.start) + runStart + length));
        if (c.flags & kCharStyle) *flags |= c.styleBits & (kStyleBold | kStyleItalic);
        uint8_t kind = 0, red = 0, green = 0, blue = 0;
        if ((c.flags & kCharColor) && slide->ResolveColor(c.color, &kind, &red, &green, &blue) == kQelOk) {
            // A colour made for a dark slide would vanish on the outline's white: very light text stays black.
            const uint32_t luma = (77u * red + 151u * green + 28u * blue) >> 8;
            if (luma < 0xD0) *colour = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
        }
        return kQelOk;
    }
}

// Reports the paragraph that holds the position: its level, whether it has a bullet, and what
// stands beside it, such as the note marker or the placeholder number. The start and end outputs
// may be null; the end is searched for just when it is wanted, which saves PrepareLine those
// reads.
QelError DRenderEngine::GetParagraphInfo(uint32_t position, uint32_t* paragraphStart, uint32_t* paragraphEnd,
                                         PresParagraphInfo* info) {
    if (paragraphStart) *paragraphStart = kQelUnknown;
    if (paragraphEnd) *paragraphEnd = kQelUnknown;
    PresParagraphInfo found;
    if (info) *info = found;
    PresTextLocation at;
    if (QelError e = LocateText(position, &at)) return e;
    uint32_t slideStart = 0, slideEnd = 0;
    if (QelError e = source->GetSlideRange(at.slideIndex, &slideStart, &slideEnd)) return e;
    SlideHold slide;
    if (QelError e = GetSlideAt(at.slideIndex, &slide.slide)) return e;
    const bool empty = at.end - at.start <= 1;
    uint32_t type = kQelUnknown;
    // An empty item at the very start of a slide still heads that slide, so a slide without title
    // text gets its header and note marker too.
    if (empty && at.start == slideStart) {
        found.slideHeader = 1;
        if (noteMarkers) {
            bool has = false;
            if (QelError e = slide.slide->HasNotesText(&has)) return e;
            found.note = has ? 1 : 0;
        }
    } else if (at.textObject != kFlatTextEmptyTitle && at.textObject != kPresNotesText) {
        if (QelError e = slide.slide->GetTextType(at.textObject, &type)) return e;
    }
    if (!empty && type != kQelUnknown) {
        // The paragraph that holds the position, by the model's paragraph lengths.
        const uint32_t offset = position - at.start;
        uint32_t walked = 0, paragraphNumber = 0;
        uint16_t level = 0;
        for (uint32_t k = 0;; ++k) {
            uint32_t length = 0;
            uint16_t paragraphLevel = 0;
            const QelError e =
                slide.slide->GetParagraphProperties(at.textObject, int32_t(type), k, &length, &paragraphLevel, nullptr);
            if (e) {
                if (k == 0) return e;
                break; // past the last paragraph: the position belongs to the last one
            }
            level = paragraphLevel;
            paragraphNumber = k;
            // A zero length ends the walk, as the sum would otherwise stop growing. With paragraph
            // lengths 4 and 6, offset 4 is not below 4 and so falls into the second paragraph.
            if (length == 0 || offset < uint64_t(walked) + length) break;
            walked += length;
            if (walked >= at.end - at.start) break;
        }
        // Titles keep the model's level, other text is moved one deeper. Body text at model level
        // 0 thus gets level 1, and FirstLineIndent, which subtracts 1, adds no step for it.
        found.level = uint16_t(IsTitle(type) ? level : level + 1);
        // The number belongs beside the object's first paragraph; the check further down also
        // removes it when the scan finds that the paragraph starts later in the object.
        found.placeholder = paragraphNumber == 0 ? at.column : kQelUnknown;
        found.bullet = (type == kTextTypeBody || type == kTextTypeHalfBody || type == kTextTypeQuarterBody) ? 1 : 0;
        if (IsTitle(type)) {
            found.slideHeader = 1;
            if (noteMarkers) {
                bool has = false;
                if (QelError e = slide.slide->HasNotesText(&has)) return e;
                found.note = has ? 1 : 0;
            }
        }
    }
    // The paragraph starts after the last paragraph end at or before the position (the object's first
    // character is not looked at), read backwards a chunk at a time: these characters lie before the line's
    // own text. A line that starts at an empty paragraph's end therefore does not start its paragraph.
    uint32_t start = at.start;
    uint32_t scan = position + 1; // the characters [at.start + 1, scan) are left to look at
    while (scan > at.start + 1) {
        // Takes the last chunk of what is left. For an object at 50 holding "ab", a paragraph end
        // and "cd", position 54 gives scan 55 and, if the chunk is large enough, from 51. The
        // paragraph end is found at index 1, so the paragraph starts at 51 + 1 + 1 = 53.
        const uint32_t from = scan - std::min(scan - (at.start + 1), kPresReadChunk);
        VString chunk;
        if (QelError e = ReadText(from, scan - from, &chunk)) return e;
        const WCHAR* units = chunk.GetWideText();
        const uint32_t got = units ? std::min(chunk.GetByteLength() / 2, scan - from) : 0;
        bool hit = false;
        for (uint32_t k = got; k-- > 0;)
            if (units[k] == 13) {
                start = from + k + 1;
                hit = true;
                break;
            }
        // An empty read must end the loop as well, otherwise an object shorter than its item says
        // could keep the scan going to no purpose.
        if (hit || got == 0) break;
        scan = from;
    }
    // Header, note marker and placeholder number belong to the object's first paragraph, so they
    // are withdrawn for a later one.
    if (start != at.start) {
        found.slideHeader = 0;
        found.note = 0;
        found.placeholder = kQelUnknown;
    }
    if (paragraphStart) *paragraphStart = start;
    if (paragraphEnd) {
        // The reported end is the position of the paragraph end character itself, not the one
        // after it. If no such character is found, the object's end stands in.
        uint32_t end = at.end;
        for (uint32_t p = position; p < at.end;) {
            VString chunk;
            const uint32_t count = std::min(at.end - p, kPresReadChunk);
            if (QelError e = ReadText(p, count, &chunk)) return e;
            const WCHAR* units = chunk.GetWideText();
            const uint32_t got = units ? chunk.GetByteLength() / 2 : 0;
            uint32_t k = 0;
            while (k < got && units[k] != 13) ++k;
            if (k < got) {
                end = p + k;
                break;
            }
            if (got == 0) break;
            p += got;
        }
        *paragraphEnd = end;
    }
    if (info) *info = found;
    return kQelOk;
}

// Looks strictly before the position, unlike GetParagraphInfo: a position on a paragraph end
// character counts as part of the paragraph it closes. With "ab", a paragraph end and "cd" at 50,
// position 52 gives 50 and position 53 gives 53.
QelError DRenderEngine::FindParagraphStart(DPowerPointFlattener* from, uint32_t position, uint32_t* start) {
    if (!from || !start || !model) return ssViewErrInvalidParam;
    // The reads go through the asked source; the present line keeps its own.
    DPowerPointFlattener* const own = source;
    // LocateText and ReadText work on the member, so it is exchanged for the length of the scan.
    // Errors inside the loop leave by break, not return, so that the line's own source is put back
    // on every path.
    source = from;
    PresTextLocation at;
    QelError e = LocateText(position, &at);
    uint32_t found = at.start;
    for (uint32_t scan = position; !e && scan > at.start;) {
        const uint32_t first = scan - std::min(scan - at.start, kPresReadChunk);
        VString chunk;
        e = ReadText(first, scan - first, &chunk);
        if (e) break;
        const WCHAR* units = chunk.GetWideText();
        const uint32_t got = units ? std::min(chunk.GetByteLength() / 2, scan - first) : 0;
        bool hit = false;
        for (uint32_t k = got; k-- > 0;)
            if (units[k] == 13) {
                found = first + k + 1;
                hit = true;
                break;
            }
        if (hit || got == 0) break;
        scan = first;
    }
    source = own;
    if (e) return e;
    *start = found;
    return kQelOk;
}

// ---- Prefix items and indents ----

QelError DRenderEngine::MeasureText(const VString* s, int32_t* width) {
    *width = 0;
    // Adds up the widths in whatever font the canvas has selected, so the caller must select the
    // right one first. Negative widths count as 0, which keeps the sum from shrinking.
    const WCHAR* units = s->GetWideText();
    const uint32_t n = units ? s->GetByteLength() / 2 : 0;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t w = 0;
        if (QelError e = canvasManager->GetCharWidth(s, k, &w)) return e;
        *width += std::max(w, 0);
    }
    return kQelOk;
}

QelError DRenderEngine::NoteMarkerSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    return canvasManager->GetImageSize(kPresImageNoteMarker, width, height);
}

// Prepares the number drawn beside the line, counting slides from 1. Twelve bytes are ample, as a
// 16-bit index gives at most 65536.
QelError DRenderEngine::PrepareSlideNumber(uint32_t position) {
    PresTextLocation at;
    if (QelError e = LocateText(position, &at)) return e;
    slideNumberX = leftMargin;
    char digits[12];
    std::snprintf(digits, sizeof digits, "%u", unsigned(at.slideIndex) + 1);
    if (QelError e = SetAscii(&slideNumberText, digits)) return e;
    if (QelError e = slideNumberText.ConvertTo(kVStringUtf16LE)) return e;
    slideNumberFormat = PresRunFormat{10, 0, 0};
    if (QelError e = SelectRunFont(slideNumberFormat, false)) return e;
    if (QelError e = MeasureText(&slideNumberText, &slideNumberTextWidth)) return e;
    // Room around the digits, with a lower bound so short numbers get boxes of equal width: with a
    // unit of 1, text 6 wide would need 15 and gets 18, while text 12 wide gets 21.
    slideNumberBoxWidth = std::max(9 * Unit() + slideNumberTextWidth, 18);
    return kQelOk;
}

// Must run before the indents are computed, since FirstLineIndent asks whether there is bullet
// text and LeftIndent adds the bullet's width.
QelError DRenderEngine::PrepareBullet(uint32_t position) {
    PresTextLocation at;
    if (QelError e = LocateText(position, &at)) return e;
    SlideHold slide;
    if (QelError e = GetSlideAt(at.slideIndex, &slide.slide)) return e;
    bool character = false;
    VString bullet;
    if (QelError e = slide.slide->GetBulletText(at.textObject, -1, position - at.start, &bullet, &character)) return e;
    // A bullet given as a character is drawn as the Windows-1252 middle dot whatever the character
    // is; other bullets use the text the slide returned.
    if (character) {
        if (QelError e = bulletText.SetBytes("\xB7", 1, kVStringCp1252)) return e;
        bulletFormat = PresRunFormat{10, 1, 0};
    } else {
        if (QelError e = bulletText.Assign(&bullet)) return e;
        bulletFormat = PresRunFormat{10, 0, 0};
    }
    if (QelError e = bulletText.ConvertTo(kVStringUtf16LE)) return e;
    if (QelError e = SelectRunFont(bulletFormat, false)) return e;
    return MeasureText(&bulletText, &bulletWidth);
}

// Puts the number in brackets in a smaller font. PrepareSlideNumber has to run first, because the
// label is aligned to the right edge of its box: with the box at 0 and 21 wide, a label 9 wide
// starts at 12.
QelError DRenderEngine::PrepareLabel(uint32_t number) {
    char label[16];
    std::snprintf(label, sizeof label, "[%u]", unsigned(number));
    if (QelError e = SetAscii(&labelText, label)) return e;
    if (QelError e = labelText.ConvertTo(kVStringUtf16LE)) return e;
    labelFormat = PresRunFormat{6, 0, 0};
    if (QelError e = SelectRunFont(labelFormat, false)) return e;
    if (QelError e = MeasureText(&labelText, &labelWidth)) return e;
    labelX = slideNumberX + slideNumberBoxWidth - labelWidth;
    return kQelOk;
}

// Where the lines after a paragraph's first one start: past the slide number box, or past the
// bullet if that lies further right. With box 21, margin 4 and gap 3 it is 28; a bullet at 60 that
// is 5 wide moves it to 68. At most half of what exceeds an inch may be used, so a width of 120
// with 96 pixels per inch allows 12.
int32_t DRenderEngine::LeftIndent(int32_t w) const {
    int64_t x = int64_t(slideNumberBoxWidth) + leftMargin + (slideNumberBoxWidth ? Gap() : 0);
    if (paragraph.bullet) x = std::max<int64_t>(x, int64_t(bulletX) + Gap() + bulletWidth);
    if (w < Inch()) return 0;
    return int32_t(std::min<int64_t>(x, (int64_t(w) - Inch()) / 2));
}

// Adds one step per level below the first. With a base of 28, a gap of 3 and a half inch of 48
// pixels, a level 3 bullet paragraph gets 28 + 2 * (3 + 24) = 82. When less than an inch would
// remain beside the note marker, the indent is given up so that the text keeps the width.
int32_t DRenderEngine::FirstLineIndent(int32_t w, int32_t markerWidth) const {
    int64_t x = int64_t(slideNumberBoxWidth) + leftMargin + (slideNumberBoxWidth ? Gap() : 0);
    if (paragraph.bullet && paragraph.level > 0) {
        const int64_t bulletGap = bulletText.GetByteLength() > 0 ? Gap() : 0;
        x += int64_t(paragraph.level - 1) * (bulletGap + HalfInch() / 2);
    }
    if (int64_t(w) - Gap() - markerWidth < Inch()) return 0;
    return int32_t(std::min<int64_t>(x, (int64_t(w) - Inch()) / 2));
}

// Keeps the larger of the right margin and the room for the note marker with its gap, so text
// cannot run under the marker. In a view narrower than an inch the margin is ignored and just the
// marker's room remains.
int32_t DRenderEngine::RightIndent(int32_t w, int32_t markerWidth) const {
    const int64_t r = std::max<int64_t>(rightMargin, int64_t(markerWidth) + Gap());
    if (w < Inch()) return int32_t(std::min<int64_t>(int64_t(markerWidth) + Gap(), 0x3fffffff));
    return int32_t(std::min<int64_t>(r, (int64_t(w) - Inch()) / 2));
}

// On a paragraph's first line a tab before the hanging indent jumps to it, which lines the text up
// with the lines below. Otherwise the next multiple of half an inch strictly after x is taken:
// with 48 pixels, 50 goes to 96 and 96 to 144. The double remainder handles a negative x, so -10
// goes to 0.
int32_t DRenderEngine::NextTabStop(int32_t x, int32_t w) const {
    if (firstLine) {
        const int32_t left = LeftIndent(w);
        if (x < left) return left;
    }
    const int32_t h = HalfInch();
    const int64_t next = int64_t(x) + h - ((int64_t(x) % h + h) % h);
    return int32_t(std::min<int64_t>(next, 0x3fffffff));
}

// Collects all that stands beside the text and turns the full width into the right edge for text.
// The order matters: the paragraph decides whether a bullet and a label are needed, the label
// needs the slide number box, and the indents need the box and the bullet.
QelError DRenderEngine::PrepareLine(uint32_t position, int32_t* width, int32_t* x) {
    int32_t markerWidth = 0, markerHeight = 0;
    if (QelError e = NoteMarkerSize(&markerWidth, &markerHeight)) return e;
    noteMarkerWidth = markerWidth;
    const int32_t w = *width;
    // Notes lines have no bullet, number or label; just the margins and the marker's room shape
    // them.
    if (source->kind == 2) {
        *x = LeftIndent(w);
        *width = w - RightIndent(w, markerWidth);
        return kQelOk;
    }
    uint32_t start = kQelUnknown;
    if (QelError e = GetParagraphInfo(position, &start, nullptr, &paragraph)) return e;
    firstLine = start == position ? 1 : 0;
    if (paragraph.bullet) {
        if (QelError e = PrepareBullet(position)) return e;
    }
    if (QelError e = PrepareSlideNumber(position)) return e;
    if (paragraph.placeholder != kQelUnknown) {
        if (QelError e = PrepareLabel(paragraph.placeholder)) return e;
    }
    *x = FirstLineIndent(w, markerWidth);
    // The bullet takes the first line's indent. It has to be set before LeftIndent is called,
    // which measures the hanging indent from it.
    bulletX = *x;
    if (!firstLine) *x = LeftIndent(w);
    const int32_t right = RightIndent(w, markerWidth);
    *width = w - right;
    // The marker ends at the full width when its room sets the right indent: with width 500, gap 3
    // and a marker 10 wide, right is 13 and the marker stands from 490 to 500.
    if (paragraph.note) noteMarkerX = w + Gap() - right;
    return kQelOk;
}

// ---- Runs ----

QelError DRenderEngine::PushRun(uint32_t position, uint32_t formatIndex) {
    // The unknown value means the format of the run before, or the first format if there is none.
    // The index sits in the upper bits of word; the lower ones are left for marks such as
    // kPresRunSplit.
    if (formatIndex == kQelUnknown) formatIndex = runCount > 0 ? runs[runCount - 1].word >> kPresRunFormatShift : 0;
    // An empty last run is overwritten instead of being followed by another. FitLine can therefore
    // open a run ahead of time, after a tab for example, and replace it when the next character
    // brings a new format.
    if (runCount > 0 && runs[runCount - 1].start == runs[runCount - 1].end) {
        runs[runCount - 1] = PresRun{position, position, formatIndex << kPresRunFormatShift};
        return kQelOk;
    }
    if (runCount == runCapacity) {
        PresRun* grown = static_cast<PresRun*>(Allocate(runs, size_t(runCapacity + 5) * sizeof(PresRun)));
        if (!grown) return ssViewErrMemoryError;
        runs = grown;
        runCapacity += 5;
    }
    runs[runCount++] = PresRun{position, position, formatIndex << kPresRunFormatShift};
    return kQelOk;
}

uint32_t DRenderEngine::RunCharacters() const {
    uint64_t n = 0;
    for (uint32_t k = 0; k < runCount; ++k) n += runs[k].end - runs[k].start;
    return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFF));
}

// Cuts the runs to the first count characters. With runs of 4 and 6, a count of 7 leaves 3 in the
// second. A count of exactly 4 ends in the first run and drops what follows, including an empty
// run FitLine opened in advance. A count beyond the total changes nothing.
void DRenderEngine::TrimRuns(uint32_t count) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < runCount; ++k) {
        const uint32_t length = runs[k].end - runs[k].start;
        if (total + length >= count) {
            runs[k].end = runs[k].start + uint32_t(count - total);
            runCount = k + 1;
            return;
        }
        total += length;
    }
}

// The index must name an existing run. The run is passed by reference and the array may move while
// growing, so callers hand in a local copy and not an element of runs.
QelError DRenderEngine::InsertRunAfter(uint32_t index, const PresRun& run) {
    if (runCount == runCapacity) {
        PresRun* grown = static_cast<PresRun*>(Allocate(runs, size_t(runCapacity + 5) * sizeof(PresRun)));
        if (!grown) return ssViewErrMemoryError;
        runs = grown;
        runCapacity += 5;
    }
    std::memmove(runs + index + 2, runs + index + 1, size_t(runCount - index - 1) * sizeof(PresRun));
    runs[index + 1] = run;
    ++runCount;
    return kQelOk;
}

// Splits by number of characters from the start of the line. With runs of 4 and 6, a count of 7
// splits the second after 3 characters; a count on a boundary, such as 0, 4 or 10, needs no split.
// The second part copies word and so keeps the format.
QelError DRenderEngine::SplitRunAtCount(uint32_t count) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < runCount; ++k) {
        const uint32_t length = runs[k].end - runs[k].start;
        if (count > total && count < total + length) {
            const uint32_t at = runs[k].start + uint32_t(count - total);
            PresRun second = runs[k];
            second.start = at;
            runs[k].end = at;
            return InsertRunAfter(k, second);
        }
        total += length;
    }
    return kQelOk;
}

// Splits by text position. A position on a run's edge changes nothing. The mark goes to the first
// part alone, because the second was copied before it was set.
QelError DRenderEngine::SplitRunAt(uint32_t position, bool mark) {
    for (uint32_t k = 0; k < runCount; ++k)
        if (position > runs[k].start && position < runs[k].end) {
            PresRun second = runs[k];
            second.start = position;
            runs[k].end = position;
            if (mark) runs[k].word |= kPresRunSplit;
            return InsertRunAfter(k, second);
        }
    return kQelOk;
}

// Takes characters that reach past the full width out of the runs and counts them as hanging. The
// cell at b holds the right edge of the characters before it: with width 100 and edges 96, 104 and
// 112 after the third, fourth and fifth character, a count of 5 goes down to 3 and two characters
// hang. The cells stay as they are.
void DRenderEngine::DropHangingCharacters(uint32_t count, int32_t width) {
    uint32_t b = count;
    while (b > 0 && (b >= cellCapacity || cells[b].x > width)) --b;
    if (b < count) {
        TrimRuns(b);
        if (runCount > 0 && runs[runCount - 1].start == runs[runCount - 1].end && b > 0) --runCount;
    }
    hangingCount += count - b;
}

// ---- Fitting and breaking ----

QelError DRenderEngine::FitLine(uint32_t start, int32_t width, uint32_t* count) {
    *count = 0;
    // Measures characters from start until one does not fit, the text runs out, the limit is
    // reached or a character forces the end. It fills cells, runs and formats as it goes and
    // returns how many characters were accepted. The loop keeps p equal to start + i, so i indexes
    // both the text buffer and the cells.
    int32_t x = 0;
    uint32_t i = 0;
    uint32_t p = start;
    runCount = 0;
    bool haveFormat = false;
    uint32_t formatEnd = 0;
    int32_t previousScript = -1;
    bool counted = false;
    int32_t w = width;
    if (QelError e = GrowCells(1)) return e;
    cells[0] = PresCharCell{};
    for (;;) {
        if (i >= TextLength()) {
            if (QelError e = LoadText(p)) return e;
            if (i >= TextLength()) {
                // Even a line without text gets one empty run, which leaves ComputeLine a run to
                // take the line's end from.
                if (runCount == 0) {
                    if (QelError e = PushRun(p, 0)) return e;
                }
                break;
            }
        }
        if (QelError e = GrowCells(TextLength() + 1)) return e;
        uint32_t charClass = 0, flags = 0;
        if (QelError e = ClassifyChar(p, &charClass, &flags)) return e;
        if (i == 0) {
            int32_t prepared = 0;
            // Done at the first character, before a run font is selected: the bullet, number and
            // label are measured in fonts of their own, and the text's font must be the one left
            // selected when its widths are read.
            if (QelError e = PrepareLine(p, &w, &prepared)) return e;
            // A bulleted first line starts its text right after the bullet; other lines start at
            // the x that PrepareLine worked out.
            x = (paragraph.bullet && firstLine && source->kind != 2) ? Gap() + bulletX + bulletWidth : prepared;
        }
        WCHAR* units = text.GetWideText();
        const int32_t script = canvasManager->GetScriptForChar(units[i]);
        bool made = false;
        // The format is looked up again just where it can change, at its end or at a change of
        // script, which avoids a model read for every character.
        if (!haveFormat || p >= formatEnd || script != previousScript) {
            if (QelError e = GetRunFormat(p, script, &formatEnd, &made)) return e;
            if (QelError e = SelectRunFont(formats[formatCount - 1], false)) return e;
            haveFormat = true;
        }
        previousScript = script;
        // The character joins the current run if it follows directly and brought no new format. A
        // new format opens a run, or replaces the empty one opened after a tab.
        if (!(runCount > 0 && runs[runCount - 1].end == p && !made)) {
            if (QelError e = PushRun(p, formatCount - 1)) return e;
        }
        int32_t charX = x;
        bool isolate = false, stopAfter = false;
        if (charClass == kPresCharParagraphEnd || charClass == kPresCharLineBreak || charClass == kPresCharTab) {
            isolate = true;
            // Tabs and line-ending characters stand in runs of their own: one is opened before
            // such a character unless the current run already starts here, and another after it.
            if (runs[runCount - 1].start != p) {
                if (QelError e = PushRun(p, kQelUnknown)) return e;
            }
        }
        if (charClass == kPresCharParagraphEnd || charClass == kPresCharLineBreak) {
            x += Gap();
            stopAfter = true;
        } else if (charClass == kPresCharTab) {
            x = NextTabStop(x, w);
        } else {
            // The buffer's copy becomes a plain hyphen for measuring and for later use of the
            // line's text, while the cell still records the original class.
            if (charClass == kPresCharHyphen30) units[i] = u'-';
            int32_t cw = 0;
            if (QelError e = canvasManager->GetCharWidth(&text, i, &cw)) return e;
            ++counters.charsMeasured;
            x += std::max(cw, 0);
        }
        // Spaces, unit 30, tabs and line ends may go over the edge without ending the fit, so a
        // space after a word that just fits does not push the word down. The first character is
        // accepted however wide it is; otherwise a very narrow view would yield empty lines for
        // ever.
        const bool overflows = (charClass == kPresCharOrdinary || charClass == kPresCharEmDash ||
                                charClass == kPresCharEnDash || charClass == kPresCharNoBreakSpace) &&
                               x > w && i != 0;
        if (i == 0) {
            x = std::min(x, w);
            charX = std::min(charX, w);
        }
        // Written for the character that does not fit as well: ChooseLineBreak reads its flags,
        // and its x is the right edge of the characters accepted before it.
        cells[i] = PresCharCell{charX, flags, charClass};
        if (overflows) {
            counted = false;
            break;
        }
        ++p;
        ++i;
        runs[runCount - 1].end = p;
        counted = true;
        if (isolate) {
            if (QelError e = PushRun(p, kQelUnknown)) return e;
        }
        if (stopAfter) break;
        if (p >= limit) break;
    }
    // When the loop ended without an overflowing character, the cell after the last one is filled
    // here, so the cell at count gives the line's right edge in both cases.
    if (counted) {
        if (QelError e = GrowCells(i + 1)) return e;
        cells[i] = PresCharCell{x, 0, 0};
    }
    *count = i;
    return kQelOk;
}

// Moves the end back to the last place where a break is allowed. For "ab cd" with the d not
// fitting, count is 4; the search stops behind the space at 3, and "cd" starts the next line. If
// there is no such place the count stays, and an overlong word is cut where it stopped fitting.
void DRenderEngine::ChooseLineBreak(uint32_t* count) {
    uint32_t n = *count;
    if (n == 0 || n >= cellCapacity) return;
    // Text that ran out (the caller's limit) leaves nothing to choose: the line ends there.
    const bool stoppedBefore = n < TextLength() && n < cellCapacity;
    if (!stoppedBefore) return;
    if (cells[n - 1].breakFlags & kPresBreakAfter) {
        // A tab directly before a word that did not fit moves to the next line with that word: for
        // "ab", a tab and "cd" with the c not fitting, count goes from 3 to 2. A tab that is alone
        // on the line stays, so the line is not left empty.
        if (cells[n - 1].charClass == kPresCharTab && n > 1 && !(cells[n].breakFlags & kPresBreakAfter)) n = n - 1;
    } else {
        uint32_t s = n - 1;
        while (s > 0 && !(cells[s - 1].breakFlags & kPresBreakAfter)) --s;
        if (s != 0) {
            n = s;
            // The same rule for tabs applies after the search back. A tab at the line's first
            // place is kept, which leaves at least one character on the line.
            if (cells[s - 1].charClass == kPresCharTab && s > 1) n = s - 1;
        }
    }
    *count = n;
}

// Changes the font selected on the shared canvas, and the widths read afterwards depend on it.
// FitLine does not select again while the format stays the same, so nothing called within its loop
// may leave another font selected.
QelError DRenderEngine::SelectRunFont(const PresRunFormat& format, bool selected) {
    return canvasManager->SelectFont(3, format.script, format.size, format.flags & 3, selected ? 1 : 0);
}

// Leaves its font selected on the canvas, so code that measures text afterwards must select its
// own first.
QelError DRenderEngine::GetDefaultFontHeight(int32_t* height) {
    if (!height) return ssViewErrInvalidParam;
    if (!canvasManager) return ssViewErrInvalidParam;
    if (QelError e = canvasManager->SelectFont(3, 1, 10, 1, 0)) return e;
    return canvasManager->GetFontHeight(height, nullptr);
}

QelError DRenderEngine::GetHeaderLineHeight(int32_t* height) {
    if (!height) return ssViewErrInvalidParam;
    if (!canvasManager) return ssViewErrInvalidParam;
    if (QelError e = canvasManager->SelectFont(3, 1, 10, 0, 0)) return e;
    int32_t h = 0, descent = 0;
    if (QelError e = canvasManager->GetFontHeight(&h, &descent)) return e;
    // Adds room above the text and sets a least room below it. With a font height of 16, a descent
    // of 3 and a unit of 1, the ascent is 17, the descent is raised to 5, and the line is 22 high.
    const int32_t ascent = h - descent + 4 * Unit();
    descent = std::max(descent, 5 * Unit());
    *height = ascent + descent;
    return kQelOk;
}

}  // namespace vistrel
