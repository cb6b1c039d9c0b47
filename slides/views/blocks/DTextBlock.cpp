// The text block's lines, geometry and scrolling: lazy layout around the positions asked for, height
// walks formed in 64 bits, the areas the containers set and resize, and scrolling in its three modes.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/model/IPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/PresCaret.h"
#include "slides/views/ViewContext.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>
#include <memory>
#include <new>

namespace vistrel {

namespace {

// Heights summed past what a height can hold are unknown, never wrapped.
int32_t Saturate(int64_t sum) {
    // kPresUnknownY doubles as the marker for "unknown", so a sum that lands exactly on it counts
    // as unknown too. The low side stops at the negated value, which keeps the narrowing to 32
    // bits in range.
    if (sum >= int64_t(kPresUnknownY)) return kPresUnknownY;
    if (sum < -int64_t(kPresUnknownY)) return -kPresUnknownY;
    return int32_t(sum);
}

} // namespace

DTextBlock::~DTextBlock() {
    // The caret may hold this block as its owner, as OffsetRect tests, so it must drop the pointer
    // before the block goes away.
    if (context && context->caret) context->caret->ForgetHelper(this);
    delete lines;
}

DRenderEngine* DTextBlock::Engine() const { return context ? context->renderEngine : nullptr; }

// Runs the base set-up first, since the rest reads context, source, width and renderWindow. An
// existing line table is kept when Init is called again.
QelError DTextBlock::Init(uint32_t blockStart, uint32_t blockEnd, int32_t blockWidth, int32_t blockHeight,
                          int32_t blockTextX, ViewContext* viewContext, IMidBlockShifter* blockShifter,
                          DPowerPointFlattener* textSource, IBlockWindow* window) {
    if (QelError e = DViewBlock::Init(blockStart, blockEnd, blockWidth, blockHeight, blockTextX, viewContext,
                                      blockShifter, textSource, window))
        return e;
    if (!lines) {
        lines = new (std::nothrow) DLineManager(kPresLineTableErrors);
        if (!lines) return ssViewErrMemoryError;
        if (lines->Initialize() != kQelOk) {
            // A table that failed to initialize must not stay in lines: the other methods take a
            // non-null pointer as a usable table, and a later Init would skip creating one.
            delete lines;
            lines = nullptr;
            return ssViewErrMemoryError;
        }
    }
    DCanvasManager* canvas = context->platformExtender->GetCanvasManager();
    // FormatLines reuses this one request for its layout calls. The source, width, margins and
    // marker flag are fixed here, while start and limit are filled in anew for each line.
    request = PresLineRequest{};
    request.source = source;
    request.start = 0;
    request.limit = 0;
    request.width = width;
    request.leftMargin = request.rightMargin = canvas ? canvas->metrics.margin : 0;
    request.noteMarkers = renderWindow ? renderWindow->GetDrawingFlag() : 0;
    if (!context->caretState) return ssViewErrInvalidParam;
    caretState = context->caretState;
    return kQelOk;
}

QelError DTextBlock::GetBlockRect(CanvasRect* rect) {
    if (!rect) return ssViewErrInvalidParam;
    *rect = CanvasRect{visible.x, visible.y, visible.width, visible.height};
    return kQelOk;
}

// ---- Lines ----

QelError DTextBlock::FindParagraphStart(uint32_t position, uint32_t* paragraphStart, bool readBack) {
    // Finds where layout may begin so that line breaks come out right at position. The source is
    // asked first; only when it answers that it cannot tell does one of the two fallbacks run.
    if (!source || !paragraphStart) return ssViewErrInvalidParam;
    uint32_t s = 0;
    QelError e = source->GetParagraphStart(position, &s);
    DRenderEngine* engine = Engine();
    if (e == ssViewErrSourceCannotTell && readBack && engine) {
        // Read back to the paragraph end before it: laying out from the object's start instead would lay out
        // every line above the paragraph too, at each step of a walk up a long outline body (a jump
        // measuring back from its target).
        e = engine->FindParagraphStart(source, position, &s);
    } else if (e == ssViewErrSourceCannotTell) {
        // Without read-back, the start of the whole text object serves as the paragraph start. It
        // costs more layout, but is a place where a line is sure to begin.
        uint16_t slide = 0, object = 0;
        uint32_t objectEnd = 0;
        if (QelError error = source->GetItemAt(position, &slide, &object, nullptr)) return error;
        if (QelError error = source->GetObjectRange(slide, object, &s, &objectEnd)) return error;
        e = kQelOk;
    }
    if (e) return e;
    // A start outside [block start, position] would send the layout elsewhere: keep it inside.
    *paragraphStart = std::clamp(s, start, position);
    return kQelOk;
}

// Lays out lines from from until one ends at or past to, so the last line may overshoot: with to
// 121 and lines ending at 115 and 130, both are stored. When appending, lines stored before a
// failure stay in manager; when prepending, they collect in a separate batch, and a layout failure
// leaves manager as it was.
QelError DTextBlock::FormatLines(uint32_t from, uint32_t to, bool append, DLineManager* manager) {
    DRenderEngine* engine = Engine();
    if (!engine || !manager) return ssViewErrInvalidParam;
    std::unique_ptr<DLineManager> batch;
    DLineManager* work = manager;
    if (!append) {
        batch.reset(new (std::nothrow) DLineManager(kPresLineTableErrors));
        if (!batch) return ssViewErrMemoryError;
        if (batch->Initialize()) return ssViewErrMemoryError;
        work = batch.get();
    }
    for (uint32_t position = from; position < to;) {
        request.start = position;
        // The limit is the block's end and not to, so that a line breaks where the full text makes
        // it break, not where the request happens to stop.
        request.limit = end;
        uint32_t lineEnd = 0;
        int32_t lineHeight = 0;
        if (QelError e = engine->LayoutLine(&request, &lineEnd, &lineHeight, nullptr)) return e;
        // A line that does not end after its start (the text source and the model disagree) would be laid
        // out again for ever.
        if (lineEnd <= position || lineEnd > end) return ssViewErrCannotRenderLine;
        const LineInfo line{position, lineEnd, uint32_t(std::max(lineHeight, 0)), 0};
        if (QelError e = work->AppendLine(&line, lineEnd, false)) return e;
        position = lineEnd;
    }
    if (!append) return manager->PrependLines(batch.get());
    return kQelOk;
}

// Returns the line holding position, laying out text only when the table does not cover it yet. A
// position within the held lines goes straight to the look-up at the end; one beyond or before
// them extends the table, uses alternate, or starts the table afresh.
QelError DTextBlock::GetLineAt(uint32_t position, bool atEnd, DLineManager* alternate, LineInfo* line,
                               DLineManager* manager) {
    if (!line) return ssViewErrInvalidParam;
    if (!lines) return ssViewErrInvalidParam;
    DLineManager* m = manager ? manager : lines;
    uint32_t p = position;
    // The end position has no character of its own, so with atEnd it maps to the last one. In an
    // empty block the range check below still fails, even where end - 1 wraps round from 0.
    if (atEnd && p == end) p = end - 1;
    if (p < start || p >= end) return ssViewErrIndexOutOfRange;
    LineInfo first{};
    const bool held = m->Count() > 0 && m->GetLine(0, &first) == kQelOk;
    if (held && p >= first.start) {
        if (p >= m->EndPosition()) {
            uint32_t s = 0;
            if (QelError e = FindParagraphStart(p, &s)) return e;
            // With lines held up to 4000, position 5200 is 1200 characters away and the gap is
            // filled; 6000 is 2000 away and is not. A paragraph that began before the held lines
            // is always continued, because starting afresh would lay out text already held.
            if (p - m->EndPosition() < kTextBlockNearChars || s < first.start) {
                if (QelError e = FormatLines(m->EndPosition(), p + 1, true, m)) return e;
            } else if (alternate) {
                // The far line goes into alternate so that the held lines survive. The recursive
                // call passes no further alternate, so it nests just once.
                return GetLineAt(p, false, nullptr, line, alternate);
            } else {
                m->Reset();
                if (QelError e = FindParagraphStart(p, &s)) return e;
                if (QelError e = FormatLines(s, p + 1, true, m)) return e;
            }
        }
    } else {
        // Here the position lies before the held lines or the table is empty. The block's own
        // start needs no paragraph search, as a line begins there in any case.
        uint32_t s = p;
        if (p != start) {
            if (QelError e = FindParagraphStart(p, &s, true)) return e;
        }
        if (held && first.start - p < kTextBlockNearChars) {
            // Layout runs up to the first held line, not just to p, so that the table stays one
            // gapless run of lines.
            if (QelError e = FormatLines(s, first.start, false, m)) return e;
        } else if (held && alternate) {
            return GetLineAt(p, false, nullptr, line, alternate);
        } else {
            if (held) m->Reset();
            if (QelError e = FormatLines(s, p + 1, true, m)) return e;
        }
    }
    const uint32_t index = m->FindLine(p);
    if (index == kQelUnknown) return ssViewErrIndexOutOfRange;
    return m->GetLine(index, line);
}

// Steps through the table first and lays out more text when it runs out. Index out of range means
// the block's end, which the height walks treat as a normal stop and not as a failure. A copy is
// passed to the table so that the caller's line stays intact if the step fails.
QelError DTextBlock::GetNextLine(LineInfo* line) {
    if (!line || !lines) return ssViewErrInvalidParam;
    LineInfo next = *line;
    if (lines->GetNextLine(&next) == kQelOk) {
        *line = next;
        return kQelOk;
    }
    if (line->end < end) return GetLineAt(line->end, false, nullptr, line);
    return ssViewErrIndexOutOfRange;
}

QelError DTextBlock::GetPreviousLine(LineInfo* line) {
    if (!line || !lines) return ssViewErrInvalidParam;
    LineInfo previous = *line;
    if (lines->GetPreviousLine(&previous) == kQelOk) {
        *line = previous;
        return kQelOk;
    }
    // The last character before this line belongs to the previous one, so asking for it makes
    // GetLineAt lay out the text above and return a line with an up-to-date index.
    if (line->start > start) return GetLineAt(line->start - 1, false, nullptr, line);
    return ssViewErrIndexOutOfRange;
}

// Adds up whole lines, from the one holding from to the one that reaches to. If to is a line's
// start, that line is not counted, so two line starts give the exact distance between them.
QelError DTextBlock::MeasureLinesHeight(uint32_t from, uint32_t to, int32_t limit, int32_t* sum) {
    if (!sum) return ssViewErrInvalidParam;
    *sum = 0;
    LineInfo line{};
    if (QelError e = GetLineAt(from, true, nullptr, &line)) return e;
    int64_t total = 0;
    for (;;) {
        total += line.value;
        // Stopping here spares laying out the rest once the answer is settled. With lines of 20
        // and a limit of 50, the third line makes 60 and the result is unknown; a limit of 60
        // would return 60.
        if ((limit != kPresUnknownY && total > limit) || total >= int64_t(kPresUnknownY)) {
            *sum = kPresUnknownY;
            return kQelOk;
        }
        if (line.end >= to) break;
        const QelError e = GetNextLine(&line);
        if (e == ssViewErrIndexOutOfRange) break;
        if (e) return e;
    }
    *sum = int32_t(total);
    return kQelOk;
}

// Walks down from firstIndex until the lines reach h, with offset being the part of the first line
// already hidden. For heights 20, 30, 25, offset 5 and h 40, the total goes 15, 45, so the second
// line is found, 25 into it. An h equal to a line's bottom gives that line with its full height as
// the offset. An h of 0 returns at once and leaves line untouched.
QelError DTextBlock::FindLineAtHeight(int32_t h, int32_t offset, uint32_t firstIndex, uint32_t stopIndex,
                                      LineInfo* line, int32_t* offsetInLine, int32_t* totalOut) {
    if (offsetInLine) *offsetInLine = 0;
    if (totalOut) *totalOut = 0;
    if (firstIndex == kPresUnknown || h == 0) return kQelOk;
    LineInfo at{};
    if (QelError e = lines->GetLine(firstIndex, &at)) return e;
    int64_t total = int64_t(at.value) - offset;
    while (total < h && at.index != stopIndex) {
        LineInfo next = at;
        const QelError e = GetNextLine(&next);
        if (e == ssViewErrIndexOutOfRange) break;
        if (e) return e;
        at = next;
        total += at.value;
    }
    if (line) *line = at;
    if (totalOut) *totalOut = Saturate(total);
    if (total >= h) {
        if (offsetInLine) *offsetInLine = Saturate(int64_t(at.value) + h - total);
        return kQelOk;
    }
    // Content too short for h is an error only for a caller that wanted an offset. The last line
    // and the total are filled in by then, and SetRects uses both.
    return offsetInLine ? ssViewErrIndexOutOfRange : kQelOk;
}

// Walks up from the line holding position, counting that line whole, until h is covered. For h 50
// and lines of 20, three lines make 60 and the excess is 10; if the block has only two, the
// shortfall is 10.
QelError DTextBlock::FindLineAboveHeight(int32_t h, uint32_t position, uint32_t* startOut, int32_t* excess,
                                         int32_t* shortfall) {
    if (excess) *excess = 0;
    if (shortfall) *shortfall = 0;
    LineInfo line{};
    if (QelError e = GetLineAt(position, true, nullptr, &line)) return e;
    int64_t sum = line.value;
    while (sum < h) {
        LineInfo previous = line;
        const QelError e = GetPreviousLine(&previous);
        if (e == ssViewErrIndexOutOfRange) {
            if (shortfall) *shortfall = Saturate(int64_t(h) - sum);
            break;
        }
        if (e) return e;
        line = previous;
        sum += line.value;
    }
    if (startOut) *startOut = line.start;
    if (excess && sum > h) *excess = Saturate(sum - h);
    return kQelOk;
}

// Works with negative amounts, measured from the visible top. With 5 hidden in the top line, lines
// of 20 above it and amount -50, the sum runs -5, -25, -45, -65; the view then starts 15 into the
// line reached. If the block's start comes first at -45, outAmount is cut to -45 and the offset is
// 0.
QelError DTextBlock::GetScrollUpExtent(int32_t amount, int32_t* outAmount, uint32_t* topPosition, int32_t* topOffset) {
    LineInfo line{};
    if (FirstVisible() != kPresUnknown) {
        if (QelError e = lines->GetLine(FirstVisible(), &line)) return e;
    } else {
        // With no lines shown, the walk starts from the block's last line.
        if (QelError e = GetLineAt(end, true, nullptr, &line)) return e;
    }
    const int32_t above = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    int64_t sum = -int64_t(above);
    while (sum > amount) {
        LineInfo previous = line;
        const QelError e = GetPreviousLine(&previous);
        if (e == ssViewErrIndexOutOfRange) break;
        if (e) return e;
        line = previous;
        sum -= line.value;
    }
    if (sum <= amount) {
        if (outAmount) *outAmount = amount;
        if (topOffset) *topOffset = Saturate(int64_t(amount) - sum);
    } else {
        if (outAmount) *outAmount = Saturate(sum);
        if (topOffset) *topOffset = 0;
    }
    if (topPosition) *topPosition = line.start;
    return kQelOk;
}

// Finds the line under a window y by walking down from the first shown line. A y exactly on the
// border of two lines gives the upper one, and a y below the text gives the last line. While no
// lines are shown, the y is ignored and the line at the stored top position is returned.
QelError DTextBlock::GetLineAtY(int32_t windowY, LineInfo* line) {
    if (!line) return ssViewErrInvalidParam;
    if (FirstVisible() == kPresUnknown) return GetLineAt(visible.topPosition, true, nullptr, line);
    const int64_t relative = int64_t(windowY) - visible.y;
    if (relative < 0 || relative >= visible.height) return ssViewErrIndexOutOfRange;
    LineInfo at{};
    if (QelError e = lines->GetLine(FirstVisible(), &at)) return e;
    int64_t bottom = int64_t(at.value) - visible.topLineOffset;
    while (bottom < relative) {
        LineInfo next = at;
        const QelError e = GetNextLine(&next);
        if (e == ssViewErrIndexOutOfRange) break;
        if (e) return e;
        at = next;
        bottom += at.value;
    }
    *line = at;
    return kQelOk;
}

// Answers just for the lines now shown and does no layout. The first line's top may come out above
// the visible area, since its hidden part is subtracted.
QelError DTextBlock::GetLineTopY(uint32_t position, int32_t* windowY) {
    if (!windowY) return ssViewErrInvalidParam;
    if (FirstVisible() == kPresUnknown || LastVisible() == kPresUnknown) return ssViewErrIndexOutOfRange;
    LineInfo line{};
    if (QelError e = lines->GetLine(FirstVisible(), &line)) return e;
    if (position < line.start) return ssViewErrIndexOutOfRange;
    int64_t sum = -int64_t(visible.topLineOffset);
    for (uint32_t k = FirstVisible(); k <= LastVisible(); ++k) {
        if (QelError e = lines->GetLine(k, &line)) return e;
        // The end of the last shown line belongs to it here, because no later shown line could
        // claim that position.
        if (position < line.end || (k == LastVisible() && position == line.end)) {
            *windowY = Saturate(int64_t(visible.y) + sum);
            return kQelOk;
        }
        sum += line.value;
    }
    return ssViewErrIndexOutOfRange;
}

QelError DTextBlock::GetLineContentY(const LineInfo* line, int32_t* contentY) {
    if (!line || !contentY) return ssViewErrInvalidParam;
    if (visible.contentY == kPresUnknownY || FirstVisible() == kPresUnknown) return ssViewErrIndexOutOfRange;
    LineInfo top{};
    if (QelError e = lines->GetLine(FirstVisible(), &top)) return e;
    // The content y is that of the visible top, so the first shown line begins higher by its
    // hidden part. With content y 300 and offset 10 it starts at 290; a line two rows of 20
    // further down is at 330, and one two rows up at 250.
    const int64_t topY = int64_t(visible.contentY) - visible.topLineOffset;
    int32_t between = 0;
    if (line->start > top.start) {
        if (QelError e = MeasureLinesHeight(top.start, line->start, kPresUnknownY, &between)) return e;
        *contentY = between == kPresUnknownY ? kPresUnknownY : Saturate(topY + between);
    } else if (line->start < top.start) {
        if (QelError e = MeasureLinesHeight(line->start, top.start, kPresUnknownY, &between)) return e;
        *contentY = between == kPresUnknownY ? kPresUnknownY : Saturate(topY - between);
    } else {
        *contentY = Saturate(topY);
    }
    return kQelOk;
}

// Sets the height to the bottom of the last shown line, in content terms: content y 300, five
// lines of 20 and 10 hidden give 390. This is a partial height until the last line reaches the
// block's end, which sets complete.
void DTextBlock::UpdateMeasuredHeight() {
    if (visible.contentY == kPresUnknownY || height == kPresUnknownY) return;
    if (FirstVisible() == kPresUnknown || LastVisible() == kPresUnknown) return;
    int64_t sum = 0;
    LineInfo line{};
    for (uint32_t k = FirstVisible(); k <= LastVisible(); ++k) {
        if (lines->GetLine(k, &line) != kQelOk) return;
        sum += line.value;
    }
    if (visible.topLineOffset != 0 && visible.topLineOffset != kPresUnknownY) sum -= visible.topLineOffset;
    height = Saturate(sum + visible.contentY);
    if (line.end >= end) complete = 1;
}

// ---- Areas ----

QelError DTextBlock::SetRects(const PresArea* visibleArea, const PresArea* drawnArea) {
    if (QelError e = DViewBlock::SetRects(visibleArea, drawnArea)) return e;
    if (visible.topPosition == kPresUnknown) {
        if (visible.contentY == 0) {
            visible.topPosition = drawn.topPosition = start;
            visible.topLineOffset = drawn.topLineOffset = 0;
            // Zero starts a running height that is known but not complete; ContainsY and
            // GetKnownHeight tell the two states apart by complete.
            if (height == kPresUnknownY) height = 0;
        } else if (visible.contentY == kPresUnknownY && visible.topLineOffset == kPresUnknownY) {
            LineInfo last{};
            if (QelError e = GetLineAt(end, true, nullptr, &last)) return e;
            visible.topPosition = drawn.topPosition = last.start;
            // An offset of the full line height hides the last line entirely, so the view starts
            // at the bottom of the text and can be scrolled up from there.
            visible.topLineOffset = drawn.topLineOffset = int32_t(last.value);
        } else {
            LineInfo first{};
            if (QelError e = GetLineAt(start, false, nullptr, &first)) return e;
            LineInfo at{};
            int32_t offset = 0, total = 0;
            const int32_t wanted = visible.contentY == kPresUnknownY ? 0 : visible.contentY;
            const QelError e = FindLineAtHeight(wanted, 0, first.index, kPresUnknown, &at, &offset, &total);
            if (e && e != ssViewErrIndexOutOfRange) return e;
            visible.topPosition = drawn.topPosition = at.start;
            if (e == ssViewErrIndexOutOfRange) {
                // The content is shorter than the content y: the block lies wholly above the top.
                visible.topLineOffset = drawn.topLineOffset = kPresUnknownY;
                if (height == kPresUnknownY) {
                    height = total;
                    complete = 1;
                }
            } else {
                visible.topLineOffset = drawn.topLineOffset = offset;
                if (height == kPresUnknownY) {
                    // The total covers the text down to the line found, so it is the full height
                    // only if that line is the block's last.
                    height = total;
                    if (at.end >= end) complete = 1;
                }
            }
        }
    } else {
        for (PresArea* area : {&visible, &drawn})
            if (area->topLineOffset == kPresUnknownY) area->topLineOffset = 0;
        // The given top position may fall inside a line, so both areas are moved back to its
        // start. An offset larger than the line is cut to leave one unit showing: for a line of
        // 20, 25 becomes 19.
        LineInfo line{};
        if (QelError e = GetLineAt(visible.topPosition, true, nullptr, &line)) return e;
        for (PresArea* area : {&visible, &drawn}) {
            if (area->topLineOffset > int32_t(line.value)) area->topLineOffset = int32_t(line.value) - 1;
            area->topPosition = line.start;
        }
        if (height == kPresUnknownY && line.start == start) height = 0;
    }
    // Nothing is painted or shown for the new areas yet, so the painted strip is empty and the
    // anchor lines, which FirstVisible and LastVisible read, are cleared.
    painted = CanvasRect{drawn.x, drawn.y, visible.width, 0};
    lines->anchorLine = lines->anchorLine2 = kPresUnknown;
    return kQelOk;
}

QelError DTextBlock::OffsetRect(uint32_t which, uint32_t axis, int32_t delta) {
    if (which != 0) {
        if (axis != 0) return ssViewErrInvalidParam;
        painted.y += delta;
    } else if (context && context->caret && context->caret->ownerBlock == static_cast<ICursorHelper*>(this)) {
        if (QelError e = context->caret->OffsetVertically(axis, delta)) return e;
    }
    return DViewBlock::OffsetRect(which, axis, delta);
}

// Once the base has moved the edge, the painted strip is trimmed to what is left of the drawn
// area, so that it does not claim pixels outside it.
QelError DTextBlock::AdjustEdge(uint32_t edge, int32_t delta) {
    if (edge > 1) return ssViewErrInvalidParam;
    if (QelError e = DViewBlock::AdjustEdge(edge, delta)) return e;
    if (drawn.height < 0) return kQelOk;
    if (edge == 1 && delta < 0) {
        const int64_t bottom = int64_t(drawn.y) + drawn.height;
        // With drawn from 100 to 150 and painted from 100 to 170, the painted height drops to 50.
        // A strip wholly below the new bottom ends at 0 instead of going negative.
        if (int64_t(painted.y) + painted.height > bottom) painted.height = int32_t(std::max<int64_t>(0, bottom - painted.y));
    } else if (edge == 0 && delta > 0) {
        if (drawn.height == 0) {
            painted = CanvasRect{drawn.x, drawn.y, visible.width, 0};
        } else if (painted.y < drawn.y) {
            // The strip loses the part above the new top: painted at 80 with height 60 and drawn
            // at 100 leaves 40 at y 100.
            const int32_t cut = drawn.y - painted.y;
            painted.y = drawn.y;
            painted.height = std::max(0, painted.height - cut);
        }
        drawn.topPosition = visible.topPosition;
        drawn.topLineOffset = visible.topLineOffset;
    }
    return kQelOk;
}

QelError DTextBlock::ShiftPositions(int32_t delta) {
    if (QelError e = DViewBlock::ShiftPositions(delta)) return e;
    // The held lines are renumbered instead of laid out again, and they must move together with
    // the block's own range or look-ups would miss them.
    if (lines && lines->Count() > 0) lines->ShiftLinesFrom(0, delta);
    return kQelOk;
}

QelError DTextBlock::ContainsY(int32_t contentY, uint8_t* inside) {
    if (!inside) return ssViewErrInvalidParam;
    // While the height is still partial, a y exactly at it counts as inside, since more text may
    // follow there.
    if (visible.contentY != kPresUnknownY && height != kPresUnknownY) {
        *inside = (contentY < height || (contentY == height && !complete)) ? 1 : 0;
        return kQelOk;
    }
    int32_t measured = 0;
    // The y serves as the limit, so measuring stops at the first line that passes it, and the
    // unknown result then means inside. For 60 of text, y 59 is inside and y 60 is not.
    if (QelError e = MeasureLinesHeight(start, end, contentY, &measured)) return e;
    *inside = measured == kPresUnknownY || measured > contentY ? 1 : 0;
    return kQelOk;
}

QelError DTextBlock::GetHeight(int32_t* heightOut) {
    if (!heightOut) return ssViewErrInvalidParam;
    // The first call may lay out the whole block; the result is then kept, and complete spares
    // later calls the walk.
    if (!complete) {
        int32_t measured = 0;
        if (QelError e = MeasureLinesHeight(start, end, kPresUnknownY, &measured)) return e;
        height = measured;
        complete = 1;
    }
    *heightOut = height;
    return kQelOk;
}

// Does no layout, and reports a partial height as unknown so that a caller does not take it for
// the full one.
int32_t DTextBlock::GetKnownHeight() { return complete ? height : kPresUnknownY; }

// On entry heightInOut is the height wanted above the block's end; on return it is the part the
// block could not fill. A block of 80 asked for 200 returns 120 with its own start, and 0 comes
// back when the text was tall enough.
QelError DTextBlock::MeasureFromEnd(int32_t* heightInOut, uint32_t* startOut, int32_t* excess) {
    if (!heightInOut || !startOut || !excess) return ssViewErrInvalidParam;
    int32_t shortfall = 0;
    if (QelError e = FindLineAboveHeight(*heightInOut, end, startOut, excess, &shortfall)) return e;
    *heightInOut = shortfall;
    return kQelOk;
}

}  // namespace vistrel
