// The text block's lines, heights, placement, strips, scrolling and drawing.
#include "word/layout/blocks/DTextBlock.h"

#include "word/layout/DCanvasManager.h"

#include <algorithm>
#include <new>

namespace scribon {

namespace {

// Heights are summed in 64 bits; a sum that does not fit stops just below "unknown".
int32_t TextBlockSaturate(int64_t sum) {
    // A sum that reached kBlockUnknown would read as "not measured", so it is held one below that
    // value. Very negative sums are limited in the same way, which keeps the cast to int32_t in
    // range.
    if (sum >= int64_t(kBlockUnknown)) return kBlockUnknown - 1;
    if (sum < -int64_t(kBlockUnknown)) return -(kBlockUnknown - 1);
    return int32_t(sum);
}

// The line table stores heights unsigned. The cap keeps the value positive once it is cast to
// int32_t.
int32_t TextBlockLineHeight(const LineInfo& line) { return int32_t(std::min<uint32_t>(line.value, 0x7fff0000u)); }

} // namespace

// The cursor keeps a pointer to the block that owns it, so it must let go before the block's
// memory is freed. The environment is still null when Init never ran.
DTextBlock::~DTextBlock() {
    if (environment && environment->cursor) environment->cursor->ForgetBlock(this);
    delete lines;
}

QelError DTextBlock::Init(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting, int32_t contentWidth,
                          int32_t contentHeight, int32_t x, ViewEnvironment* env, IMidBlockShifter* parentShifter,
                          IParentWindow* owner) {
    // The base class takes the range, the environment and the parents first; the code below may
    // then rely on them.
    if (QelError e = DViewBlock::Init(storyNumber, first, last, nesting, contentWidth, contentHeight, x, env,
                                      parentShifter, owner))
        return e;
    // A block initialized a second time keeps the line table it has.
    if (!lines) {
        lines = new (std::nothrow) DLineManager(kWordLineTableErrors);
        if (!lines) return wordViewErrMemoryError;
        // A table whose storage could not be allocated is dropped and the pointer cleared. The
        // destructor then has nothing to free, and a later Init tries again.
        if (QelError e = lines->AllocateLines()) {
            delete lines;
            lines = nullptr;
            return e;
        }
    }
    // A block at nesting level 0 gets the margin from the canvas metrics; a nested one gets none.
    const int32_t margin = nesting == 0 ? env->canvasManager->metrics.blockMargin : 0;
    // This request is reused for line after line. BreakLine and DrawLines fill in its start and
    // limit before they call the engine.
    context = LineRequest{storyNumber, 0, 0, contentWidth, margin, margin};
    return kQelOk;
}

// ---- lines ------------------------------------------------------------------------------------------------

QelError DTextBlock::BreakLine(uint32_t position, uint32_t* nextOut, int32_t* heightOut) {
    // Measures one line without drawing it: the engine gets a null draw request here, whereas
    // DrawLines passes a real one. The same request object serves both, so the two lay out a line
    // with the same width and margins.
    context.start = position;
    context.limit = end;
    ++linesBroken;
    if (QelError e = environment->renderEngine->LayoutLine(&context, nextOut, heightOut, nullptr)) return e;
    // A line that does not move on (the rest of its paragraph hidden) ends the paragraph's layout.
    if (*nextOut <= position || *nextOut > end) {
        // The fallback must give an end beyond position, or LayoutLines would loop forever. With
        // position 150 in a paragraph 100 to 180 the line ends at 180. If the paragraph cannot be
        // read, ends at or before position, or runs past the block, the block's end is used
        // instead.
        uint32_t paraStart = 0, paraEnd = 0;
        if (environment->model->GetParagraphBounds(story, position, &paraStart, &paraEnd) != kQelOk ||
            paraEnd <= position || paraEnd > end)
            paraEnd = end;
        *nextOut = paraEnd;
    }
    // Heights are stored unsigned, so a negative one would turn into a huge value.
    if (*heightOut < 0) *heightOut = 0;
    return kQelOk;
}

// Breaks lines from a line start until one ends at or after "to", or the block ends. Mode 0 puts
// them in front of the lines already in the table, another mode appends them. A null table stands
// for the block's own.
QelError DTextBlock::LayoutLines(uint32_t from, uint32_t to, uint32_t mode, DLineManager* table) {
    table = Table(table);
    if (!table) return wordViewErrMemoryError;
    DLineManager* target = table;
    DLineManager* temporary = nullptr;
    // Lines are broken from top to bottom, so lines for the front are first gathered in a
    // temporary table and then moved over together.
    if (mode == 0) {
        if (QelError e = table->MakeRoomInFront(kQelUnknown)) return e;
        temporary = new (std::nothrow) DLineManager(kWordLineTableErrors);
        if (!temporary) return wordViewErrMemoryError;
        target = temporary;
    }
    QelError e = kQelOk;
    uint32_t position = from;
    // When breaking fails in append mode, the lines added before the failure stay in the table;
    // they still join up with the ones before them.
    while (position < end) {
        uint32_t next = 0;
        int32_t lineHeight = 0;
        if ((e = BreakLine(position, &next, &lineHeight)) != kQelOk) break;
        const LineInfo info{position, next, uint32_t(lineHeight), 0};
        if ((e = target->AppendLine(&info, next, false)) != kQelOk) break;
        position = next;
        if (position >= to) break;
    }
    if (temporary) {
        // After an error the gathered lines are discarded rather than prepended, since they would
        // leave a gap before the table's first line.
        if (e == kQelOk) e = table->PrependLines(temporary);
        delete temporary;
    }
    return e;
}

// Gives a place where line breaking can begin without knowing the lines before it. The result
// never lies before the block's start, and that start is also the answer when the model fails, at
// the cost of breaking more lines.
uint32_t DTextBlock::ParagraphStart(uint32_t position) {
    uint32_t paraStart = 0, paraEnd = 0;
    if (environment->model->GetParagraphBounds(story, position, &paraStart, &paraEnd) != kQelOk) return start;
    return std::max(paraStart, start);
}

// Finds the line holding a position and breaks lines as needed. The table holds one unbroken run
// of lines: a position close to the run extends it, and a distant one goes to the spare table or
// makes the run start anew. Either way line indices can change, so callers that go on laying out
// should keep start positions rather than indices.
QelError DTextBlock::FindLine(uint32_t position, bool atEnd, DLineManager* spare, LineInfo* line,
                              DLineManager* table) {
    if (!line) return wordViewErrIndexOutOfRange;
    table = Table(table);
    if (!table) return wordViewErrMemoryError;
    // With atEnd set, the block's end counts as part of its last line; otherwise it is refused
    // like a position outside the block.
    if (atEnd && position == end) position = end - 1;
    if (position < start || position >= end) return wordViewErrNoSuchLine;
    LineInfo first{};
    const bool hasLines = table->Count() > 0 && table->GetLine(0, &first) == kQelOk;
    if (hasLines && position >= first.start) {
        if (position >= table->EndPosition()) {
            const uint32_t tableEnd = table->EndPosition();
            const uint32_t paraStart = ParagraphStart(position);
            // The run is also extended when the paragraph starts before the table's first line.
            // Starting again at that paragraph would break the lines already held a second time.
            if (position - tableEnd < kNearChars || paraStart < first.start) {
                // The limit is position + 1 because layout stops at the first line ending at or
                // after it, which is then the line that contains position.
                if (QelError e = LayoutLines(tableEnd, position + 1, 1, table)) return e;
            } else if (spare) {
                // The spare takes the table's place and no further spare is passed on, so the
                // recursion goes one level deep and the main run stays as it was. The index in the
                // returned line belongs to the spare.
                return FindLine(position, false, nullptr, line, spare);
            } else {
                table->Reset();
                if (QelError e = LayoutLines(paraStart, position + 1, 1, table)) return e;
            }
        }
    } else {
        // The block's start is a valid line start by itself, so the model is not asked for a
        // paragraph.
        const uint32_t from = position == start ? start : ParagraphStart(position);
        if (hasLines) {
            if (first.start - position < kNearChars) {
                // Fills the gap between the paragraph's start and the first known line, so that
                // the run stays unbroken after prepending.
                if (QelError e = LayoutLines(from, first.start, 0, table)) return e;
            } else if (spare) {
                return FindLine(position, false, nullptr, line, spare);
            } else {
                table->Reset();
                if (QelError e = LayoutLines(from, position + 1, 1, table)) return e;
            }
        } else if (QelError e = LayoutLines(from, position + 1, 1, table)) {
            return e;
        }
    }
    // The index is looked up only now, because prepending or resetting has changed which line has
    // which index.
    const uint32_t index = table->FindLine(position);
    if (index == kQelUnknown) return wordViewErrNoSuchLine;
    return table->GetLine(index, line);
}

// Steps forward from the table when the next line is there, and otherwise has FindLine break it.
// At the block's end it answers wordViewErrNoSuchLine, which callers treat as the normal end of a
// walk; WalkDown then goes on using the line it passed in as the last one.
QelError DTextBlock::NextLine(LineInfo* line, DLineManager* table) {
    if (!line) return wordViewErrIndexOutOfRange;
    table = Table(table);
    const QelError e = table->GetNextLine(line);
    if (e != wordViewErrNoSuchLine) return e;
    // A line of no length also ends the walk, since asking for its end would find the same place
    // again.
    if (line->end >= end || line->end <= line->start) return wordViewErrNoSuchLine;
    return FindLine(line->end, false, nullptr, line, table);
}

// The counterpart of NextLine. The character just before the line's start belongs to the line
// above, so FindLine is asked for that one.
QelError DTextBlock::PreviousLine(LineInfo* line, DLineManager* table) {
    if (!line) return wordViewErrIndexOutOfRange;
    table = Table(table);
    const QelError e = table->GetPrevLine(line);
    if (e != wordViewErrNoSuchLine) return e;
    if (line->start <= start) return wordViewErrNoSuchLine;
    return FindLine(line->start - 1, false, nullptr, line, table);
}

// Adds up whole lines from the one holding "from" to the one reaching "to". With a limit, the walk
// stops as soon as the sum exceeds it and answers kBlockUnknown, meaning "more than the limit".
// For lines of 20 and a limit of 50 the sums are 20, 40 and 60, and the third ends the walk.
QelError DTextBlock::MeasureHeight(uint32_t from, uint32_t to, int32_t limit, int32_t* heightOut,
                                   uint32_t* lastEndOut) {
    if (!heightOut) return wordViewErrIndexOutOfRange;
    LineInfo line{};
    if (QelError e = FindLine(from, true, nullptr, &line)) return e;
    int64_t sum = 0;
    for (;;) {
        sum += TextBlockLineHeight(line);
        if (limit != kBlockUnknown && sum > limit) {
            *heightOut = kBlockUnknown;
            if (lastEndOut) *lastEndOut = line.end;
            return kQelOk;
        }
        // Checked after adding, so the line that reaches "to" is counted in full.
        if (line.end >= to || line.end >= end) break;
        const QelError e = NextLine(&line);
        if (e == wordViewErrNoSuchLine) break;
        if (e) return e;
    }
    *heightOut = TextBlockSaturate(sum);
    if (lastEndOut) *lastEndOut = line.end;
    return kQelOk;
}

// Goes down from a line whose first "skip" pixels are hidden and finds the line where the given
// distance ends. The offset is the depth inside that line, and the sum runs to that line's bottom.
// For lines of 20, skip 5 and 30 pixels, the first line gives 15 and the second brings 35. That is
// 5 too many, so the offset is 15 and the sum 35.
QelError DTextBlock::WalkDown(int32_t pixels, int32_t skip, uint32_t firstIndex, uint32_t stopIndex,
                              LineInfo* lineOut, int32_t* offsetOut, int32_t* sumOut) {
    if (!lineOut) return wordViewErrIndexOutOfRange;
    LineInfo line{};
    if (QelError e = lines->GetLine(firstIndex, &line)) return e;
    int64_t sum = 0;
    int64_t shown = int64_t(TextBlockLineHeight(line)) - std::max(skip, 0);
    for (;;) {
        // The comparison includes equality, so a walk ending exactly on a boundary stays in the
        // upper line with an offset equal to its height. Callers that need a top line step to the
        // next one themselves.
        if (sum + shown >= pixels || line.index == stopIndex) {
            const int64_t over = std::max<int64_t>(sum + shown - pixels, 0);
            *lineOut = line;
            if (offsetOut) *offsetOut = TextBlockSaturate(int64_t(TextBlockLineHeight(line)) - over);
            if (sumOut) *sumOut = TextBlockSaturate(sum + shown);
            return kQelOk;
        }
        sum += shown;
        // When the block runs out, the outputs are still filled: the last line, its full height as
        // offset, and the distance covered. Callers rely on them together with
        // wordViewErrNoSuchLine.
        const QelError e = NextLine(&line);
        if (e) {
            *lineOut = line;
            if (offsetOut) *offsetOut = TextBlockLineHeight(line);
            if (sumOut) *sumOut = TextBlockSaturate(sum);
            return e;
        }
        shown = TextBlockLineHeight(line);
    }
}

// Goes up from the bottom of the line holding position, counting that line whole. The overshoot is
// how far the found line's top lies above the distance asked for. For lines of 20 and 50 pixels
// the sums are 20, 40 and 60, so the third line is returned with an overshoot of 10.
QelError DTextBlock::WalkUp(int32_t pixels, uint32_t position, uint32_t* startOut, int32_t* overshootOut,
                            int32_t* remainingOut) {
    LineInfo line{};
    if (QelError e = FindLine(position, true, nullptr, &line)) return e;
    int64_t sum = 0;
    for (;;) {
        sum += TextBlockLineHeight(line);
        if (sum >= pixels) {
            if (startOut) *startOut = line.start;
            if (overshootOut) *overshootOut = TextBlockSaturate(sum - pixels);
            if (remainingOut) *remainingOut = 0;
            return kQelOk;
        }
        const QelError e = PreviousLine(&line);
        // The block's first line was reached too early. The distance still missing is handed back:
        // 50 pixels over two lines of 20 leave 10.
        if (e == wordViewErrNoSuchLine) {
            if (startOut) *startOut = line.start;
            if (overshootOut) *overshootOut = 0;
            if (remainingOut) *remainingOut = TextBlockSaturate(int64_t(pixels) - sum);
            return kQelOk;
        }
        if (e) return e;
    }
}

// ---- heights ----------------------------------------------------------------------------------------------

QelError DTextBlock::GetHeight(int32_t* heightOut) {
    // The first call lays out the whole block, which is costly for a long one. Afterwards laidOut
    // marks the stored height as final.
    if (!laidOut) {
        int32_t measured = 0;
        if (QelError e = MeasureHeight(start, end, kBlockUnknown, &measured)) return e;
        height = measured;
        laidOut = 1;
    }
    if (heightOut) *heightOut = height;
    return kQelOk;
}

// Until laidOut is set, height may cover only the lines summed so far, so it is not given out as
// the block's height.
int32_t DTextBlock::GetKnownHeight() { return laidOut ? height : kBlockUnknown; }

// Answers whether y lies above the block's bottom while measuring as few lines as possible.
QelError DTextBlock::ContainsY(int32_t y, uint8_t* flagOut) {
    if (!flagOut) return wordViewErrIndexOutOfRange;
    *flagOut = 0;
    if (laidOut) {
        *flagOut = y < height ? 1 : 0;
        return kQelOk;
    }
    // The part summed so far already reaches y, so no line has to be measured.
    if (screen.contentY != kBlockUnknown && height != kBlockUnknown && y <= height) {
        *flagOut = 1;
        return kQelOk;
    }
    int32_t measured = 0;
    // y itself is the limit, so measuring stops once the sum exceeds it, and an unknown result
    // means y is inside. With y at 50, three lines of 20 contain it, while a block of two such
    // lines ends at 40 and does not.
    if (QelError e = MeasureHeight(start, end, y, &measured)) return e;
    *flagOut = measured == kBlockUnknown || y < measured ? 1 : 0;
    return kQelOk;
}

// The distance is both input and output: it goes in as the pixels to climb from the block's end
// and comes back as the pixels the block could not supply.
QelError DTextBlock::MeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* overshootOut) {
    if (!pixels || !positionOut || !overshootOut) return wordViewErrIndexOutOfRange;
    int32_t remaining = 0;
    if (QelError e = WalkUp(*pixels, end - 1, positionOut, overshootOut, &remaining)) return e;
    *pixels = remaining;
    return kQelOk;
}

// ---- placement --------------------------------------------------------------------------------------------

QelError DTextBlock::SetRects(const BlockPlacement* s, const BlockPlacement* b) {
    if (QelError e = DViewBlock::SetRects(s, b)) return e;
    // Both surfaces start at the same line and offset after a placement, so the two are set
    // together.
    const auto setTop = [this](uint32_t position, int32_t offset) {
        screen.topPosition = buffer.topPosition = position;
        screen.topOffset = buffer.topOffset = offset;
    };
    QelError e = kQelOk;
    // No top line was given, so it is derived from the content position: the block's start, its
    // end, or a walk down from the first line.
    if (screen.topPosition == kQelUnknown) {
        if (screen.contentY == 0) {
            setTop(start, 0);
            // Zero here means that nothing has been summed yet, not that the block is empty.
            // DrawLines adds to it line by line.
            if (height == kBlockUnknown) height = 0;
        } else if (screen.contentY == kBlockUnknown && screen.topOffset == kBlockUnknown) {
            LineInfo last{};
            // The block is placed from its end. An offset equal to the last line's full height
            // puts the top edge at that line's bottom, and growing the top edge upwards then
            // reveals the line.
            if ((e = FindLine(end - 1, false, nullptr, &last)) == kQelOk) setTop(last.start, TextBlockLineHeight(last));
        } else {
            LineInfo first{}, reached{};
            int32_t offset = 0, sum = 0;
            if ((e = FindLine(start, false, nullptr, &first)) == kQelOk) {
                e = WalkDown(screen.contentY, 0, first.index, kQelUnknown, &reached, &offset, &sum);
                // For lines of 20 and a content position of 40 the walk ends in the second line at
                // offset 20, so the third line becomes the top one with offset 0.
                if (e == kQelOk && offset >= TextBlockLineHeight(reached) && reached.end < end) {
                    // The walk ended exactly at a line's bottom: the next line is the top one.
                    LineInfo next = reached;
                    if ((e = NextLine(&next)) == kQelOk) {
                        reached = next;
                        offset = 0;
                    }
                }
                if (e == kQelOk) {
                    setTop(reached.start, offset);
                    if (height == kBlockUnknown) {
                        // The sum ends at a line's bottom, so later drawing can go on adding whole
                        // lines to it.
                        height = sum;
                        if (reached.end >= end) {
                            // The walk covered the block: its full height is known.
                            int32_t full = 0;
                            if ((e = MeasureHeight(start, end, kBlockUnknown, &full)) == kQelOk) {
                                height = full;
                                laidOut = 1;
                            }
                        }
                    }
                } else if (e == wordViewErrNoSuchLine) {
                    // The content position lies below the block's last line. The top position
                    // stays unknown, which makes the drawing methods do nothing, and the distance
                    // walked gives the block's height.
                    screen.topOffset = buffer.topOffset = kBlockUnknown;
                    if (height == kBlockUnknown || !laidOut) height = sum;
                    laidOut = 1;
                    e = kQelOk;
                }
            }
        }
    } else {
        // A known top position may no longer be a line start, for example after an edit. It is
        // moved back to the start of its line, and the offset is kept inside that line's height.
        if (screen.topOffset == kBlockUnknown) screen.topOffset = 0;
        if (buffer.topOffset == kBlockUnknown) buffer.topOffset = 0;
        LineInfo line{};
        if ((e = FindLine(screen.topPosition, true, nullptr, &line)) == kQelOk) {
            screen.topPosition = buffer.topPosition = line.start;
            const int32_t h = TextBlockLineHeight(line);
            if (screen.topOffset >= h) screen.topOffset = std::max(h - 1, 0);
            if (buffer.topOffset >= h) buffer.topOffset = std::max(h - 1, 0);
            if (line.start == start && height == kBlockUnknown) height = 0;
        }
    }
    // Nothing has been drawn at the new place, so the valid area starts out empty and the cached
    // first and last shown lines are forgotten.
    valid = CanvasRect{buffer.left, buffer.top, screen.width, 0};
    lines->anchorLine = lines->anchorLine2 = kQelUnknown;
    return e;
}

// The valid rectangle is in buffer coordinates and moves with the buffer, whereas the cursor
// stands on the screen and moves with the screen rectangle, provided this block owns it.
QelError DTextBlock::OffsetRect(uint32_t which, uint32_t axis, int32_t delta) {
    if (QelError e = DViewBlock::OffsetRect(which, axis, delta)) return e;
    if (which != 0) {
        if (axis == 0) valid.x += delta;
        else valid.y += delta;
    } else if (environment->cursor && environment->cursor->ownerBlock == this) {
        return environment->cursor->OffsetBy(axis, delta);
    }
    return kQelOk;
}

QelError DTextBlock::AdjustEdge(uint32_t edge, int32_t delta) {
    if (QelError e = DViewBlock::AdjustEdge(edge, delta)) return e;
    // Top and left edges move inwards with a positive delta, bottom and right edges with a
    // negative one.
    const bool inwards = (edge == kEdgeTop || edge == kEdgeLeft) ? delta > 0 : delta < 0;
    // The valid area is cut down to the smaller buffer. An edge moving outwards leaves it alone,
    // because the added pixels have not been drawn.
    if (inwards) {
        const int32_t left = std::max(valid.x, buffer.left);
        const int32_t top = std::max(valid.y, buffer.top);
        const int32_t right = std::min(valid.x + valid.width, buffer.left + buffer.width);
        const int32_t bottom = std::min(valid.y + valid.height, buffer.top + buffer.height);
        valid = CanvasRect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    }
    // Once the buffer loses rows at the top, its content begins where the screen's does.
    if (edge == kEdgeTop && delta > 0) {
        buffer.topPosition = screen.topPosition;
        buffer.topOffset = screen.topOffset;
    }
    // With no buffer rows left, the valid area is reset to the empty state that SetRects sets up.
    if (buffer.height <= 0) valid = CanvasRect{buffer.left, buffer.top, screen.width, 0};
    return kQelOk;
}

// Moves the block along with text inserted or removed before it. The line table holds absolute
// positions, so its lines shift by the same amount and need not be broken again.
QelError DTextBlock::ShiftPositions(int32_t delta) {
    if (QelError e = DViewBlock::ShiftPositions(delta)) return e;
    if (lines) lines->ShiftLinesFrom(0, delta);
    // A pair of zeros means there is no hidden range, and it must stay zero. The unsigned addition
    // wraps, so a negative delta subtracts.
    if (hiddenStart != 0 || hiddenEnd != 0) {
        hiddenStart += uint32_t(delta);
        hiddenEnd += uint32_t(delta);
    }
    return kQelOk;
}

// ---- drawing ----------------------------------------------------------------------------------------------

QelError DTextBlock::DrawLines(uint32_t from, int32_t skip, int32_t* measureY, int32_t contentX,
                               int32_t bufferContentX, CanvasRect* bufferRect, CanvasRect* screenRect,
                               uint32_t* lastOut) {
    // Both rectangles are used up from the top as lines are drawn. What is left of the screen
    // rectangle's height tells the caller how much of the strip found no line.
    if (!bufferRect || !screenRect) return wordViewErrIndexOutOfRange;
    // A start outside the block draws nothing and is not an error.
    if (from < start || from >= end) return kQelOk;
    LineInfo line{};
    if (QelError e = FindLine(from, false, nullptr, &line)) return e;
    DCanvasManager* canvas = environment->canvasManager;
    DRenderEngine* engine = environment->renderEngine;
    while (screenRect->height > 0 && line.start < end) {
        const int32_t lineHeight = TextBlockLineHeight(line);
        // Only the first line can be cut at the top; skip is cleared after it.
        const int32_t shown = std::max(lineHeight - skip, 0);
        // The buffer strip may be shorter than the screen strip. Once it is used up its height is
        // zero or less, and the clearing below is left out.
        const CanvasRect target{bufferRect->x, bufferRect->y, bufferRect->width, std::min(bufferRect->height, shown)};
        if (target.height > 0 && target.width > 0) {
            // The engine draws over what is there: the line's band of the buffer is cleared first.
            if (QelError e = EraseToBackground(kTargetOffscreen, &target)) return e;
        }
        const DrawRequest request{{screenRect->x, screenRect->y, screenRect->width, std::min(screenRect->height, shown)},
                                  contentX, skip, target, bufferContentX, skip, PaneIsActive(line.start)};
        // The line is laid out once more in order to draw it, because the table keeps positions
        // and heights but no drawn content.
        context.start = line.start;
        context.limit = end;
        uint32_t next = 0;
        int32_t drawnHeight = 0;
        if (QelError e = engine->LayoutLine(&context, &next, &drawnHeight, &request)) return e;
        bufferRect->y += shown;
        bufferRect->height -= shown;
        screenRect->y += shown;
        screenRect->height -= shown;
        if (measureY && *measureY != kBlockUnknown) {
            // The block's height grows only when this line continues directly from the part
            // already summed, so drawing a line twice does not count it twice. The line that
            // reaches the block's end makes the height final.
            if (height == *measureY && !laidOut) {
                height = TextBlockSaturate(int64_t(height) + lineHeight);
                if (line.end >= end) laidOut = 1;
            }
            *measureY = TextBlockSaturate(int64_t(*measureY) + lineHeight);
        }
        if (lastOut) *lastOut = line.start;
        if (QelError e = CaretOnSelection(line.start, line.end, line.end >= end)) return e;
        // Lines after the first are shown from their top.
        skip = 0;
        const QelError e = NextLine(&line);
        if (e == wordViewErrNoSuchLine) break;
        if (e) return e;
    }
    return kQelOk;
}

// Repaints part of the screen from the buffer without laying out a line. The horizontal source is
// corrected by the difference in scroll position: with the screen's content at 50 and the buffer's
// at 30, the copy starts 20 columns further right in the buffer.
QelError DTextBlock::Draw(const CanvasRect* rect) {
    if (!rect) return wordViewErrIndexOutOfRange;
    int32_t dy = 0;
    // When either vertical position is unknown, both surfaces are taken to begin at the same
    // content.
    if (screen.contentY != kBlockUnknown && buffer.contentY != kBlockUnknown) dy = screen.contentY - buffer.contentY;
    const CanvasRect source{buffer.left + rect->x - screen.left + screen.contentX - buffer.contentX,
                            buffer.top + rect->y - screen.top + dy, rect->width, rect->height};
    const CanvasPoint to{rect->x, rect->y};
    return environment->canvasManager->CopyArea(kTargetOffscreen, kTargetScreen, &source, &to);
}

// Gives the table indices of the first and last lines on the screen. They are cached in the line
// table's anchors and worked out again when either is unknown.
QelError DTextBlock::ShownLines(uint32_t* firstOut, uint32_t* lastOut) {
    if (lines->anchorLine == kQelUnknown || lines->anchorLine2 == kQelUnknown) {
        if (screen.topPosition == kQelUnknown) return wordViewErrNoSuchLine;
        LineInfo top{};
        if (QelError e = FindLine(screen.topPosition, true, nullptr, &top)) return e;
        lines->anchorLine = top.index;
        // The second anchor is cleared first, so a walk that fails leaves the pair marked as not
        // worked out.
        lines->anchorLine2 = kQelUnknown;
        LineInfo last{};
        const int32_t skip = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
        // A block with no height on the screen is walked by one pixel, which yields its top line.
        // A walk that runs out of lines is fine here too, since it hands back the last line.
        const QelError e = WalkDown(std::max(screen.height, 1), skip, top.index, kQelUnknown, &last, nullptr, nullptr);
        if (e && e != wordViewErrNoSuchLine) return e;
        // The walk may rebuild the table through FindLine, so the first anchor is checked again
        // before the pair is used.
        if (lines->anchorLine == kQelUnknown) return wordViewErrNoSuchLine;
        lines->anchorLine2 = lines->FindLine(last.start);
    }
    if (firstOut) *firstOut = lines->anchorLine;
    if (lastOut) *lastOut = lines->anchorLine2;
    return kQelOk;
}

// Redraws the shown lines that meet the range as a single band, running from the first such line
// to the last.
QelError DTextBlock::InvalidateRange(uint32_t from, uint32_t to) {
    uint32_t first = 0, last = 0;
    // A block without shown lines has nothing to redraw.
    if (QelError e = ShownLines(&first, &last)) return e == wordViewErrNoSuchLine ? kQelOk : e;
    LineInfo line{};
    if (QelError e = lines->GetLine(first, &line)) return e;
    const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    int64_t y = 0, bandTop = -1, bandBottom = 0;
    uint32_t bandStart = kQelUnknown;
    int32_t bandSkip = 0;
    for (;;) {
        // The top line may be partly scrolled off, so it takes up fewer pixels and, if the band
        // begins there, has to be drawn with the same cut. With a top offset of 5 and lines of 20,
        // a change in the second line gives a band from 15 to 35.
        const int32_t skip = line.index == first ? topOffset : 0;
        const int64_t shown = TextBlockLineHeight(line) - skip;
        if (line.start < to && line.end > from) {
            if (bandStart == kQelUnknown) {
                bandStart = line.start;
                bandTop = y;
                bandSkip = skip;
            }
            bandBottom = y + shown;
        }
        y += shown;
        if (line.index >= last || y >= screen.height) break;
        const QelError e = NextLine(&line);
        if (e == wordViewErrNoSuchLine) break;
        if (e) return e;
    }
    if (bandStart == kQelUnknown) return kQelOk;
    // The last line may reach below the screen rectangle, so the band ends at the screen's bottom.
    const int32_t bandHeight = TextBlockSaturate(std::min<int64_t>(bandBottom, screen.height) - bandTop);
    if (bandHeight <= 0) return kQelOk;
    CanvasRect screenRect{screen.left, screen.top + int32_t(bandTop), screen.width, bandHeight};
    CanvasRect bufferRect{buffer.left, buffer.top + int32_t(bandTop), buffer.width,
                          std::min(bandHeight, std::max(buffer.height - int32_t(bandTop), 0))};
    // No height is measured here, since these lines are being redrawn and not met for the first
    // time.
    return DrawLines(bandStart, bandSkip, nullptr, screen.contentX, buffer.contentX, &bufferRect, &screenRect, nullptr);
}

// Draws a strip of the block: bufferStrip and screenStrip are the same content seen on both surfaces.
QelError DTextBlock::DrawStrip(const CanvasRect& bufferStrip, const CanvasRect& screenStrip) {
    if (screen.topPosition == kQelUnknown) return kQelOk;
    CanvasRect b = bufferStrip, s = screenStrip;
    // The content column at the strip's left edge. It is worked out from the screen's present left
    // edge, so the strip must be drawn before that edge is moved.
    const int32_t contentX = screen.contentX + (screenStrip.x - screen.left);
    const int32_t skip = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    // The strip spans the shown lines from the top: skip down to its first line.
    LineInfo line{};
    if (QelError e = FindLine(screen.topPosition, true, nullptr, &line)) return e;
    int32_t offset = 0;
    const int32_t down = screenStrip.y - screen.top;
    if (down > 0) {
        // The offset can equal the line's height when the strip starts on a boundary. DrawLines
        // then shows none of that line and goes on to the next.
        const QelError e = WalkDown(down, skip, line.index, kQelUnknown, &line, &offset, nullptr);
        // The strip begins below the block's last line, so there is nothing to draw.
        if (e == wordViewErrNoSuchLine) return kQelOk;
        if (e) return e;
    } else {
        offset = skip;
    }
    return DrawLines(line.start, offset, nullptr, contentX, contentX, &b, &s, nullptr);
}

// The valid rectangle spans at least the buffer columns of what the screen shows.
void DTextBlock::WidenValidOverScreen() {
    // The buffer column that holds the content shown at the screen's left edge.
    const int32_t shownLeft = buffer.left + screen.contentX - buffer.contentX;
    // An empty valid area has no columns worth keeping, so it takes just the screen's.
    if (valid.height == 0) {
        valid.x = shownLeft;
        valid.width = screen.width;
        return;
    }
    // The valid area is a single rectangle, so rows added to it are drawn across its full width.
    // Widening it first lets the new rows cover both the old columns and the shown ones.
    const int32_t left = std::min(valid.x, shownLeft);
    const int32_t right = std::max(valid.x + valid.width, shownLeft + screen.width);
    valid.x = left;
    valid.width = right - left;
}

// Draws up to the given number of pixels below the shown content and reports how many found a
// line. The screen and valid heights are left for the caller to raise by that amount.
QelError DTextBlock::FillBottom(int32_t pixels, int32_t* drawnOut) {
    *drawnOut = 0;
    if (screen.topPosition == kQelUnknown || pixels <= 0) return kQelOk;
    // The first line not yet drawn, and how much of it is.
    LineInfo line{};
    if (QelError e = FindLine(screen.topPosition, true, nullptr, &line)) return e;
    int32_t skip = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    const int32_t already = screen.height;
    if (already > 0) {
        int32_t offset = 0;
        // Walking the height already shown leads to the line at the screen's bottom edge, and the
        // offset says how much of it is visible.
        const QelError e = WalkDown(already, skip, line.index, kQelUnknown, &line, &offset, nullptr);
        if (e == wordViewErrNoSuchLine) return kQelOk;
        if (e) return e;
        skip = offset;
        // That line is fully shown, so drawing starts at the next one, and at the block's end
        // nothing is drawn.
        if (skip >= TextBlockLineHeight(line)) {
            const QelError n = NextLine(&line);
            if (n == wordViewErrNoSuchLine) return kQelOk;
            if (n) return n;
            skip = 0;
        }
    }
    CanvasRect s{screen.left, screen.top + screen.height, screen.width, pixels};
    WidenValidOverScreen();
    // The new rows go directly below the valid ones, which keeps the valid area in one piece.
    CanvasRect b{valid.x, valid.y + valid.height, valid.width, pixels};
    const int32_t contentX = screen.contentX;
    const int32_t bufferContentX = buffer.contentX + (valid.x - buffer.left);
    // The content position of the first drawn line's top. If 10 pixels of a line from 40 to 60 are
    // shown, this is 50 - 10 = 40. After that line it becomes 60, matches a height of 60, and the
    // following lines are added to the height.
    int32_t measureY = screen.contentY != kBlockUnknown ? screen.contentY + screen.height - skip : kBlockUnknown;
    uint32_t last = kQelUnknown;
    if (QelError e = DrawLines(line.start, skip, &measureY, contentX, bufferContentX, &b, &s, &last)) return e;
    *drawnOut = pixels - std::max(s.height, 0);
    if (last != kQelUnknown) {
        // The anchors are looked up by position, since laying out more lines may have changed the
        // indices.
        lines->anchorLine = lines->FindLine(screen.topPosition);
        lines->anchorLine2 = lines->FindLine(last);
    }
    return kQelOk;
}

// Moves one edge of the shown part and draws what that uncovers. On return the delta holds the
// movement that was possible, which is less than asked when the content ends.
QelError DTextBlock::ResizeContent(uint32_t edge, int32_t* delta, int32_t) {
    if (!delta) return wordViewErrIndexOutOfRange;
    int32_t d = *delta;
    switch (edge) {
    case kEdgeTop:
        // The top edge cannot rise above the content's start when its distance is known, and no
        // edge may shrink the block past zero size.
        if (screen.contentY != kBlockUnknown) d = std::max(d, -screen.contentY);
        d = std::min(d, screen.height);
        break;
    case kEdgeBottom: d = std::max(d, -screen.height); break;
    case kEdgeLeft:
        d = std::max(d, -screen.contentX);
        d = std::min(d, screen.width);
        break;
    case kEdgeRight: d = std::max(d, -screen.width); break;
    default: return wordViewErrIndexOutOfRange;
    }
    QelError e = kQelOk;
    if (edge == kEdgeBottom && d > 0) {
        int32_t drawn = 0;
        e = FillBottom(d, &drawn);
        if (e == kQelOk) {
            // Only pixels that found a line count, so a block that ends early grows by less than
            // asked.
            d = drawn;
            screen.height += d;
            valid.height += d;
        }
    } else if (edge == kEdgeTop && d < 0) {
        const int32_t wanted = -d;
        const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
        uint32_t newTop = screen.topPosition;
        int32_t newOffset = 0, missing = 0;
        if (screen.topPosition == kQelUnknown) {
            missing = wanted;
        } else if (wanted <= topOffset) {
            // The hidden part of the top line is enough: with 12 pixels hidden and 5 wanted, 7
            // stay hidden.
            newOffset = topOffset - wanted;
        } else {
            LineInfo top{};
            e = FindLine(screen.topPosition, true, nullptr, &top);
            if (e == kQelOk && top.start > start) {
                // The hidden part of the top line is used first and the walk covers the rest from
                // the line above. With 5 hidden and 30 wanted it climbs 25; two lines of 20 give
                // 40, so the new top line has 15 pixels hidden.
                e = WalkUp(wanted - topOffset, top.start - 1, &newTop, &newOffset, &missing);
            } else if (e == kQelOk) {
                // The top line is the block's first, so its hidden part is all there is to reveal.
                newTop = top.start;
                newOffset = 0;
                missing = wanted - topOffset;
            }
        }
        if (e == kQelOk) {
            const int32_t applied = wanted - missing;
            d = -applied;
            // The rectangles are moved before drawing, because the strip below is described by the
            // new top edge and is "applied" pixels high.
            screen.top -= applied;
            screen.height += applied;
            if (screen.contentY != kBlockUnknown) screen.contentY -= applied;
            screen.topPosition = buffer.topPosition = newTop;
            screen.topOffset = buffer.topOffset = newOffset;
            valid.y -= applied;
            valid.height += applied;
            if (applied > 0) {
                WidenValidOverScreen();
                CanvasRect s{screen.left, screen.top, screen.width, applied};
                CanvasRect b{valid.x, valid.y, valid.width, applied};
                const int32_t bufferContentX = buffer.contentX + (valid.x - buffer.left);
                e = DrawLines(newTop, newOffset, nullptr, screen.contentX, bufferContentX, &b, &s, nullptr);
            }
            // Lines may have been put in front of the table, so the first anchor is looked up
            // again.
            if (newTop != kQelUnknown) lines->anchorLine = lines->FindLine(newTop);
        }
    } else if ((edge == kEdgeLeft && d < 0) || (edge == kEdgeRight && d > 0)) {
        const int32_t w = edge == kEdgeLeft ? -d : d;
        // With content shown from 40 over a width of 100, growing the right edge by 20 uncovers
        // columns 140 to 160.
        const int32_t stripContentX = edge == kEdgeLeft ? screen.contentX - w : screen.contentX + screen.width;
        const CanvasRect s{edge == kEdgeLeft ? screen.left - w : screen.left + screen.width, screen.top, w,
                           screen.height};
        const CanvasRect b{buffer.left + stripContentX - buffer.contentX, valid.y, w, screen.height};
        // A strip that lies wholly in the drawn part of the buffer can be copied to the screen;
        // otherwise its lines are drawn on both surfaces.
        const bool inside = b.x >= valid.x && b.x + b.width <= valid.x + valid.width && b.height <= valid.height;
        if (inside) {
            const CanvasPoint to{s.x, s.y};
            e = environment->canvasManager->CopyArea(kTargetOffscreen, kTargetScreen, &b, &to);
        } else {
            // The buffer's edge follows the screen's once this call returns: the strip counts as inside it.
            const int32_t left = std::min(valid.x, b.x);
            const int32_t right = std::max(valid.x + valid.width, b.x + b.width);
            valid.x = left;
            valid.width = std::max(right - left, 0);
            e = DrawStrip(b, s);
        }
        // The screen's edge moves last, because the strips and DrawStrip are worked out from the
        // old edges.
        if (e == kQelOk) AdjustPlacementEdge(0, edge, d);
    } else if (edge == kEdgeTop && d > 0) {
        const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
        AdjustPlacementEdge(0, kEdgeTop, d);
        LineInfo top{}, reached{};
        int32_t offset = 0;
        if (screen.topPosition != kQelUnknown && (e = FindLine(screen.topPosition, true, nullptr, &top)) == kQelOk) {
            // Finds the line that lies at the new top edge by walking from the old top line over
            // the pixels cut off.
            e = WalkDown(d, topOffset, top.index, kQelUnknown, &reached, &offset, nullptr);
            if (e == wordViewErrNoSuchLine) e = kQelOk;
            if (e == kQelOk) {
                // A walk ending exactly at a line's bottom makes the next line the top one. When
                // there is none, the last line stays with its whole height hidden.
                if (offset >= TextBlockLineHeight(reached) && reached.end < end) {
                    LineInfo next = reached;
                    if (NextLine(&next) == kQelOk) {
                        reached = next;
                        offset = 0;
                    }
                }
                screen.topPosition = buffer.topPosition = reached.start;
                screen.topOffset = buffer.topOffset = offset;
                lines->anchorLine = reached.index;
            }
        }
    } else if (edge == kEdgeBottom && d < 0) {
        screen.height += d;
        if (screen.height > 0 && screen.topPosition != kQelUnknown) {
            LineInfo top{}, reached{};
            if ((e = FindLine(screen.topPosition, true, nullptr, &top)) == kQelOk) {
                const int32_t skip = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
                // Fewer lines are on the screen now, so the last shown line is looked up again for
                // the cached anchor.
                e = WalkDown(screen.height, skip, top.index, kQelUnknown, &reached, nullptr, nullptr);
                if (e == wordViewErrNoSuchLine) e = kQelOk;
                if (e == kQelOk) lines->anchorLine2 = lines->FindLine(reached.start);
            }
        } else if (screen.height <= 0) {
            // Nothing is shown any more, so there are no first and last lines to cache.
            lines->anchorLine = lines->anchorLine2 = kQelUnknown;
            if (screen.contentY == kBlockUnknown) screen.contentY = buffer.contentY = 0;
        }
    } else {
        // Side edges moving inwards uncover nothing, so adjusting the placement is enough.
        AdjustPlacementEdge(0, edge, d);
    }
    *delta = d;
    return e;
}

// ---- scrolling --------------------------------------------------------------------------------------------

QelError DTextBlock::Scroll(uint32_t mode, uint32_t axis, int32_t delta, int32_t* allowedOut, uint8_t* flagOut) {
    // Works out how far the block may scroll without moving anything itself; the caller applies
    // the result. For the vertical axis, mode 0 scrolls freely until the last line is at the top,
    // mode 1 aligns with line tops, and mode 2 stops when the content's end is at the screen's
    // bottom.
    if (!allowedOut || axis > 1) return wordViewErrIndexOutOfRange;
    *allowedOut = 0;
    uint8_t flag = 0;
    if (axis == 0) {
        int32_t allowed = delta;
        // Sideways scrolling stays within the content. With a width of 300, 100 shown from column
        // 150 and a delta of 80, 50 pixels are allowed.
        if (delta < 0) allowed = std::max(delta, -screen.contentX);
        else allowed = std::min(delta, std::max(width - screen.contentX - screen.width, 0));
        *allowedOut = allowed;
        if (mode == 1 && allowed == delta) flag = 1;
        if (flagOut) *flagOut = flag;
        return kQelOk;
    }
    if (screen.topPosition == kQelUnknown) {
        if (flagOut) *flagOut = 0;
        return kQelOk;
    }
    const int32_t topOffset = screen.topOffset == kBlockUnknown ? 0 : screen.topOffset;
    LineInfo top{};
    if (QelError e = FindLine(screen.topPosition, true, nullptr, &top)) return e;
    if (delta < 0) {
        // INT32_MIN has no positive counterpart in 32 bits, so the largest value stands in for it.
        const int32_t wanted = delta == INT32_MIN ? INT32_MAX : -delta;
        // A known distance to the content's start answers the question without a walk. Mode 1
        // still needs the lines, because it depends on where they begin.
        if (screen.contentY != kBlockUnknown && mode != 1) {
            *allowedOut = std::max(delta, -screen.contentY);
            flag = *allowedOut == delta ? 1 : 0;
        } else {
            uint32_t newTop = top.start;
            int32_t overshoot = 0, missing = 0;
            if (wanted <= topOffset) {
                overshoot = topOffset - wanted;
            } else if (top.start > start) {
                if (QelError e = WalkUp(wanted - topOffset, top.start - 1, &newTop, &overshoot, &missing)) return e;
            } else {
                missing = wanted - topOffset;
            }
            int32_t allowed = wanted - missing;
            if (mode == 1 && overshoot > 0) {
                // A cut top line: start the view at the line after it.
                allowed -= overshoot;
                LineInfo line{};
                if (FindLine(newTop, false, nullptr, &line) == kQelOk && NextLine(&line) == kQelOk) newTop = line.start;
            }
            *allowedOut = -std::max(allowed, 0);
            flag = (missing == 0 || newTop != start) ? 1 : 0;
        }
        if (flagOut) *flagOut = flag;
        return kQelOk;
    }
    // Towards the block's end.
    if (mode == 2) {
        // The content below the screen's bottom.
        LineInfo line{};
        int32_t offset = 0, sum = 0;
        QelError e = WalkDown(std::max(screen.height, 0), topOffset, top.index, kQelUnknown, &line, &offset, &sum);
        int64_t below = 0;
        if (e == kQelOk) {
            // The part of the bottom line that lies below the screen comes first, then the lines
            // after it are added. With 15 of 20 pixels shown that is 5, and the next line makes it
            // 25.
            below = TextBlockLineHeight(line) - offset;
            for (;;) {
                // Adding stops once the delta is covered, so a long block is not laid out to its
                // end for a short scroll.
                if (below >= delta) break;
                const QelError n = NextLine(&line);
                if (n == wordViewErrNoSuchLine) break;
                if (n) return n;
                below += TextBlockLineHeight(line);
            }
        } else if (e != wordViewErrNoSuchLine) {
            return e;
        }
        *allowedOut = int32_t(std::min<int64_t>(delta, below));
        if (flagOut) *flagOut = *allowedOut == delta ? 1 : 0;
        return kQelOk;
    }
    if (mode == 1) {
        LineInfo line{};
        int32_t offset = 0, sum = 0;
        // Finds the line at which the view would begin after scrolling by the full delta; the
        // cases below move that to a line's top.
        QelError e = WalkDown(delta, topOffset, top.index, kQelUnknown, &line, &offset, &sum);
        if (e == wordViewErrNoSuchLine) {
            *allowedOut = std::max(sum - 0, 0);
            // Stop with the last line at the top.
            *allowedOut = std::max(*allowedOut - TextBlockLineHeight(line), 0);
            if (flagOut) *flagOut = 0;
            return kQelOk;
        }
        if (e) return e;
        const int32_t h = TextBlockLineHeight(line);
        // The view would begin exactly on a boundary, so the full delta is allowed if another line
        // follows.
        if (offset >= h) {
            LineInfo next = line;
            if (line.end >= end || NextLine(&next) != kQelOk) {
                *allowedOut = delta - h; // the last line stays at the top
                if (flagOut) *flagOut = 0;
            } else {
                *allowedOut = delta;
                if (flagOut) *flagOut = 1;
            }
        } else {
            *allowedOut = delta - offset;
            if (flagOut) *flagOut = 1;
        }
        *allowedOut = std::max(*allowedOut, 0);
        return kQelOk;
    }
    // Mode 0: free, but the last line stays on the screen once it is shown.
    LineInfo line{};
    int32_t offset = 0, sum = 0;
    // This walk only finds out whether the last line already shows. While it does not, the full
    // delta is allowed and the lines further down stay unmeasured.
    QelError e = WalkDown(std::max(screen.height, 1), topOffset, top.index, kQelUnknown, &line, &offset, &sum);
    if (e && e != wordViewErrNoSuchLine) return e;
    const bool lastShown = e == wordViewErrNoSuchLine || line.end >= end;
    if (!lastShown) {
        *allowedOut = delta;
        flag = 1;
    } else {
        // Pixels from the screen's top to the last line's top.
        int32_t toLastTop = 0;
        LineInfo walk = top;
        // Starts below zero because the hidden part of the top line has already been scrolled
        // past. With 5 hidden and three lines of 20 the last line's top is at -5 + 20 + 20 = 35,
        // so a delta of 50 is cut to 35.
        int64_t acc = -int64_t(topOffset);
        while (walk.end < end) {
            acc += TextBlockLineHeight(walk);
            if (NextLine(&walk) != kQelOk) break;
        }
        toLastTop = int32_t(std::max<int64_t>(acc, 0));
        *allowedOut = std::min(delta, toLastTop);
        flag = *allowedOut == delta ? 1 : 0;
    }
    if (flagOut) *flagOut = flag;
    return kQelOk;
}

// Tells how far the buffer's content must move sideways when scrolling would show columns outside
// it. It answers 0 while the buffer still covers the view.
QelError DTextBlock::GetBufferShift(int32_t delta, int32_t* shiftOut) {
    if (!shiftOut) return wordViewErrIndexOutOfRange;
    *shiftOut = 0;
    if (delta < 0) {
        // Scrolling left past the buffer brings it back to the content's first column. To the
        // right it goes as far as the content's end: 200 columns from 100 in a width of 500 move
        // by 200 and then cover 300 to 500.
        if (screen.contentX + delta < buffer.contentX) *shiftOut = -buffer.contentX;
    } else if (int64_t(screen.contentX) + screen.width + delta > int64_t(buffer.contentX) + buffer.width) {
        *shiftOut = std::max(width - buffer.width - buffer.contentX, 0);
    }
    return kQelOk;
}

QelError DTextBlock::GetBlockRect(CanvasRect* rectOut) {
    if (!rectOut) return wordViewErrIndexOutOfRange;
    *rectOut = CanvasRect{screen.left, screen.top, screen.width, screen.height};
    return kQelOk;
}

}  // namespace scribon
