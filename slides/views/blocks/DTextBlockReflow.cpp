// The text block's reflow after the model changed the text of its text object: lines are laid out again
// only from the nearest line whose break cannot have moved, forward until the new lines meet the stored
// ones again; visible lines are redrawn offscreen and copied to the window, and a change of height moves
// the blocks below through the container.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/model/IModel.h"
#include "slides/views/ViewContext.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>

namespace vistrel {

namespace {

// The result always lies strictly between -kPresUnknownY and kPresUnknownY, so a computed
// coordinate can't be mistaken for the "unknown" mark. A caller that may hold kPresUnknownY has to
// test for it first, since clamping it would turn it into an ordinary number.
int32_t Clamp32(int64_t v) {
    if (v >= int64_t(kPresUnknownY)) return kPresUnknownY - 1;
    if (v <= -int64_t(kPresUnknownY)) return -kPresUnknownY + 1;
    return int32_t(v);
}

} // namespace

// Gives the caret as a position in the same numbering as start and end, or kPresUnknown when the
// selection is unavailable, invalid, spans text or belongs elsewhere. Callers take kPresUnknown as
// "no caret to place here", not as an error.
uint32_t DTextBlock::CollapsedCaretPosition() {
    if (!context || !context->model || !source) return kPresUnknown;
    PresSelection selection{};
    if (context->model->GetSelection(&selection) != kQelOk || !PresSelectionIsValid(&selection) ||
        !PresSelectionIsCollapsed(&selection))
        return kPresUnknown;
    // The notes text and a block of kind 2 must go together: a caret in the notes is refused by
    // the other kinds, and a caret outside the notes is refused by kind 2.
    if ((source->kind == 2) != (selection.activeText == kPresNotesText)) return kPresUnknown;
    uint32_t objectStart = 0, objectEnd = 0;
    if (source->GetObjectRange(selection.activeSlide, selection.activeText, &objectStart, &objectEnd) != kQelOk)
        return kPresUnknown;
    // The model's position counts from the start of the text object, so the object's start is
    // added. The sum is made in 64 bits so that it can't wrap before the range test, which accepts
    // a caret standing exactly at end.
    const uint64_t t = uint64_t(objectStart) + selection.activePosition;
    if (t < start || t > end) return kPresUnknown;
    return uint32_t(t);
}

// Runs the steps in a fixed order: correct end, find the line to start from, turn it into a window
// Y, lay out and redraw, fill room that is left, place the caret. Each step uses what the one
// before it left in line, contentY and the visible state, and the first error ends the sequence.
QelError DTextBlock::OnTextChanged(const void* changeRecord) {
    const auto* change = static_cast<const PresTextChange*>(changeRecord);
    if (!change || !lines || !Engine()) return ssViewErrInvalidParam;
    const int64_t newEnd = int64_t(end) + change->delta;
    // At least one position must remain after start, because later steps clamp with end - 1. The
    // new end must also stay below kPresUnknown to be told apart from the mark.
    if (newEnd <= int64_t(start) || newEnd >= int64_t(kPresUnknown)) return ssViewErrInvalidParam;
    // Set before any layout, since each line request takes end as its limit. The stored lines
    // still carry the positions from before the change until ReflowLines replaces or shifts them.
    end = uint32_t(newEnd);
    LineInfo line{};
    int32_t contentY = visible.contentY;
    bool fullRedraw = false;
    if (QelError e = FindReflowStart(change, &line, &contentY, &fullRedraw)) return e;
    int32_t windowY = 0, heightLeft = 0;
    if (QelError e = GetChangeTopY(&line, contentY, &windowY, &heightLeft)) return e;
    // The stored lines serve for comparison only if no full redraw was asked for. When the text
    // now ends above the window this returns ssViewErrRedrawEndedAboveWindow, which goes to the
    // caller before filling and caret placement.
    if (QelError e = ReflowLines(change, !fullRedraw, &line, &contentY, &windowY, &heightLeft)) return e;
    if (QelError e = FillAfterReflow()) return e;
    const uint32_t caret = CollapsedCaretPosition();
    if (caret != kPresUnknown) return PlaceCaret(caret);
    return kQelOk;
}

// Picks the line where layout resumes and its content Y. It first walks back through the stored
// lines; if they don't cover the change or run out, it resets them and lays out from a known
// start. On return, contentY may be kPresUnknownY, and fullRedraw tells whether the stored lines
// after the result must be ignored.
QelError DTextBlock::FindReflowStart(const PresTextChange* change, LineInfo* out, int32_t* contentY, bool* fullRedraw) {
    if (!change || !out || !contentY || !fullRedraw) return ssViewErrInvalidParam;
    DRenderEngine* engine = Engine();
    *fullRedraw = false;
    // oldStart refers to the text before the change while end is already the new one, so after a
    // deletion at the tail it can lie past the end and is pulled back to the last position.
    const uint32_t c = std::min(change->oldStart, end - 1);
    // What the first visible line was before the change.
    LineInfo firstBefore{};
    // Both visible border lines are copied now, because a restart resets the stored lines and
    // their old starts are still needed afterwards.
    const bool firstKnown = FirstVisible() != kPresUnknown && lines->GetLine(FirstVisible(), &firstBefore) == kQelOk;
    LineInfo lastBefore{};
    const bool lastKnown = LastVisible() != kPresUnknown && lines->GetLine(LastVisible(), &lastBefore) == kQelOk;
    bool restart = true;
    LineInfo line{};
    LineInfo first{};
    if (lines->Count() > 0 && lines->GetLine(0, &first) == kQelOk && c >= first.start && c < lines->EndPosition()) {
        if (QelError e = lines->GetLine(lines->FindLine(c), &line)) return e;
        if (*contentY != kPresUnknownY) {
            int32_t y = 0;
            *contentY = GetLineContentY(&line, &y) == kQelOk ? y : kPresUnknownY;
        }
        restart = false;
        // A change can pull text back into an earlier line, for instance when a word gets shorter.
        // So each previous line is laid out again with the new text. If the line before the change
        // ran 80 to 100 and still ends at 100 with a break found, the walk stops and the line at
        // 100 is the start; if it now ends at 96, it becomes the candidate and the one before it
        // is tested.
        while (line.start != start) {
            LineInfo previous = line;
            if (lines->GetPreviousLine(&previous) != kQelOk) {
                restart = true;
                break;
            }
            // Moves contentY to the top of the previous line before the outcome is known; if that
            // line turns out to be unaffected, its height is added back below.
            if (*contentY != kPresUnknownY) *contentY = Clamp32(int64_t(*contentY) - previous.value);
            PresLineRequest r = request;
            r.start = previous.start;
            r.limit = end;
            uint32_t newLineEnd = 0;
            int32_t newHeight = 0;
            if (QelError e = engine->LayoutLine(&r, &newLineEnd, &newHeight, nullptr)) return e;
            uint8_t found = 0;
            uint32_t breakAt = 0;
            if (QelError e = engine->GetLineBreakInfo(&r, &found, &breakAt)) return e;
            if (newLineEnd == previous.end && found) {
                if (*contentY != kPresUnknownY) *contentY = Clamp32(int64_t(*contentY) + previous.value);
                break;
            }
            line = previous;
        }
    }
    if (restart) {
        uint32_t from = 0;
        if (*contentY == kPresUnknownY) {
            // With no content Y to keep, a paragraph start near the change is enough, and layout
            // needn't go back to the start of the block.
            if (QelError e = FindParagraphStart(std::min(change->newStart, end - 1), &from)) return e;
        } else if (!lastKnown || change->oldStart < lastBefore.start) {
            from = start;
            *contentY = 0;
        } else {
            // The change begins at or after the last visible line's start, so that position is
            // still valid in the new text. Its content Y must be asked for before the reset below;
            // if it can't be had, layout restarts at the block's start with content Y 0.
            from = lastBefore.start;
            int32_t y = 0;
            if (GetLineContentY(&lastBefore, &y) == kQelOk) *contentY = y;
            else {
                from = start;
                *contentY = 0;
            }
        }
        lines->Reset();
        if (QelError e = GetLineAt(from, false, nullptr, &line)) return e;
        // Goes forward to the line that holds the start of the change, or to the last line of the
        // text. The height is saved before GetNextLine overwrites line: with two lines of 20
        // passed from content Y 0, the result is 40.
        while (line.end <= change->newStart && line.end < end) {
            const int32_t h = int32_t(line.value);
            if (QelError e = GetNextLine(&line)) return e;
            if (*contentY != kPresUnknownY) *contentY = Clamp32(int64_t(*contentY) + h);
        }
    }
    // A start line already among the visible ones needs no change to the top of the view, so the
    // scroll state stays as it is.
    if (!restart && FirstVisible() != kPresUnknown && LastVisible() != kPresUnknown && line.index >= FirstVisible() &&
        line.index <= LastVisible()) {
        *out = line;
        return kQelOk;
    }
    *fullRedraw = restart || *contentY == kPresUnknownY;
    if (*contentY != kPresUnknownY) {
        // The start line lies below the visible top, so it is moved up until a line begins at or
        // above that top; otherwise the lines between would not be drawn. Running out of earlier
        // lines ends the walk without an error.
        while (*contentY > visible.contentY) {
            LineInfo previous = line;
            const QelError e = GetPreviousLine(&previous);
            if (e == ssViewErrIndexOutOfRange) break;
            if (e) return e;
            line = previous;
            *contentY = Clamp32(int64_t(*contentY) - line.value);
        }
    } else if (!firstKnown || change->oldStart < firstBefore.start || line.start < firstBefore.start) {
        // The former top line can't be kept because the change or the start line comes before it,
        // so the start line becomes the top, shown from its first pixel.
        visible.topLineOffset = drawn.topLineOffset = 0;
    } else {
        // The change begins at or after the former top line, so its start still holds and it stays
        // on top. If the hidden part covers its whole stored height, the offset is corrected by
        // the height difference, keeping the distance to the line's bottom: offset 30, stored
        // height 30 and new height 24 give 24.
        LineInfo top{};
        if (QelError e = GetLineAt(firstBefore.start, false, nullptr, &top)) return e;
        const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
        if (offset >= int32_t(top.value)) {
            PresLineRequest r = request;
            r.start = top.start;
            r.limit = end;
            uint32_t newLineEnd = 0;
            int32_t newHeight = 0;
            if (QelError e = engine->LayoutLine(&r, &newLineEnd, &newHeight, nullptr)) return e;
            visible.topLineOffset = drawn.topLineOffset = std::max(0, offset + newHeight - int32_t(top.value));
        }
        line = top;
    }
    if (*contentY == kPresUnknownY || *fullRedraw) {
        lines->anchorLine = line.index;
        visible.topPosition = drawn.topPosition = line.start;
    }
    *out = line;
    return kQelOk;
}

// Converts the start line into a window Y and the visible height below it. It uses the content
// coordinates if both are known, or else adds up the stored heights from the first visible line. A
// result of kPresUnknownY with height 0 means the line lies below the area, and ReflowLines then
// returns without work.
QelError DTextBlock::GetChangeTopY(const LineInfo* line, int32_t contentY, int32_t* windowY, int32_t* heightLeft) {
    if (!line || !windowY || !heightLeft) return ssViewErrInvalidParam;
    int64_t y = visible.y;
    if (contentY != kPresUnknownY && visible.contentY != kPresUnknownY) {
        // With visible.y 100, visible.contentY 200 and contentY 240, the line starts at window Y
        // 140. A line above the visible top gives a Y smaller than visible.y.
        y = int64_t(visible.y) + contentY - visible.contentY;
    } else if (FirstVisible() != kPresUnknown && line->index > FirstVisible()) {
        const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
        int64_t above = 0;
        LineInfo at{};
        for (uint32_t k = FirstVisible(); k < line->index; ++k) {
            if (QelError e = lines->GetLine(k, &at)) return e;
            above += at.value;
        }
        if (above > int64_t(visible.height) + offset) {
            *windowY = kPresUnknownY;
            *heightLeft = 0;
            return kQelOk;
        }
        y = int64_t(visible.y) + above - offset;
    }
    *windowY = Clamp32(y);
    *heightLeft = Clamp32(int64_t(visible.y) + visible.height - y);
    return kQelOk;
}

// Lays out line after line from the start line, comparing each with the stored line it replaces.
// Each line is measured first, then blocks below are moved for the height difference, then the
// visible part is drawn and the line stored. It stops when a new line ends where an unchanged
// stored line begins, when the text ends, or when the visible height is used up. On success line,
// Y and height are written back for the last line laid out.
QelError DTextBlock::ReflowLines(const PresTextChange* change, bool storedLines, LineInfo* line, int32_t* contentYIo,
                                 int32_t* windowYIo, int32_t* heightLeftIo) {
    if (!change || !line || !contentYIo || !windowYIo || !heightLeftIo) return ssViewErrInvalidParam;
    DRenderEngine* engine = Engine();
    if (!engine) return ssViewErrInvalidParam;
    if (*windowYIo == kPresUnknownY) return kQelOk; // the change lies below the visible lines
    bool stored = storedLines;
    if (!stored) {
        // Without stored lines, what follows the reflow start is laid out afresh.
        if (line->index + 1 < lines->Count()) lines->RemoveLastLines(lines->Count() - line->index - 1, line->end);
    }
    const bool contentKnown = *contentYIo != kPresUnknownY;
    int64_t contentY = *contentYIo;
    int64_t windowY = *windowYIo;
    const int64_t visibleTop = visible.y;
    int64_t visibleBottom = int64_t(visible.y) + visible.height;
    // Above the visible top, two positions run side by side: windowY for the new lines and oldY
    // for the stored ones. Comparing them shows whether edits above the window displace what is
    // seen in it.
    bool oldYInUse = contentKnown && windowY < visibleTop;
    int64_t oldY = windowY;
    int64_t drawY = windowY >= visibleTop ? windowY : visibleTop;
    int64_t heightLeft = windowY >= visibleTop ? *heightLeftIo : visible.height;
    // Distance from a window Y to the matching offscreen Y. Besides the two rectangles' origins it
    // covers a difference in scroll position, when both content positions are known.
    int64_t dy = int64_t(drawn.y) - visible.y;
    if (visible.contentY != kPresUnknownY && drawn.contentY != kPresUnknownY)
        dy += int64_t(visible.contentY) - drawn.contentY;
    int64_t offY = drawY + dy;
    int32_t stripX = drawn.x - drawn.contentX + visible.contentX;
    if (painted.width <= 0 || painted.height <= 0) painted.width = drawn.x + drawn.width - painted.x;
    const int32_t right = painted.x + painted.width;
    stripX = std::min(stripX, painted.x);
    const int32_t stripWidth = right - stripX;
    int64_t offHeight = heightLeft;
    int64_t trackedBottom = visibleBottom;
    // Only the first visible line can be partly hidden above the area; skip is the number of its
    // pixels that must be neither drawn nor counted as used height.
    int32_t skip = (FirstVisible() != kPresUnknown && line->index == FirstVisible())
                       ? (visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset)
                       : 0;
    int64_t accumulated = 0;
    // Holds the shifted start of the next stored line when the new line ended elsewhere. A later
    // line that ends exactly there is an extra one.
    uint32_t expected = kPresUnknown;
    bool done = false, shifted = false, endedAbove = false;
    LineInfo current = *line;

    while (!done && heightLeft > 0) {
        PresLineRequest r = request;
        r.start = current.start;
        r.limit = end;
        uint32_t newEnd = 0;
        int32_t newHeight = 0;
        if (QelError e = engine->LayoutLine(&r, &newEnd, &newHeight, nullptr)) return e;
        // A line must take in at least one position and stay within the text; without this the
        // loop could run forever on an empty line.
        if (newEnd <= current.start || newEnd > end) return ssViewErrCannotRenderLine;
        int64_t oldHeight = current.value;
        bool insert = false;
        bool topChanged = false;
        int64_t change64 = 0;
        if (stored) {
            if (oldYInUse) {
                const int64_t newBottom = windowY + newHeight, oldBottom = oldY + oldHeight;
                if (newBottom > visibleTop && newBottom != oldBottom) {
                    // The new line reaches the visible area but its stored counterpart ended
                    // outside it, so the stored lines no longer tell what is on screen. They are
                    // dropped and the rest is laid out afresh.
                    if (oldBottom <= visibleTop || oldBottom >= visibleBottom) {
                        if (current.index + 1 < lines->Count())
                            lines->RemoveLastLines(lines->Count() - current.index - 1, newEnd);
                        stored = false;
                    } else {
                        change64 = newBottom - oldBottom;
                    }
                }
                if (newBottom > visibleTop) oldYInUse = false;
            } else if (newEnd == expected) {
                // The line fills the gap before a stored line, so it is inserted and its whole
                // height counts as growth. Say stored lines run 50 to 80 and 80 to 110 and five
                // characters are added: the first now ends at 75, the next stored start moves to
                // 85, and a new line from 75 to 85 is the insertion.
                insert = true;
                oldHeight = 0;
                change64 = newHeight + (current.index == FirstVisible() ? skip : 0);
            } else {
                change64 = int64_t(newHeight) - oldHeight;
            }
        }
        accumulated += change64;
        if (!contentKnown) {
            int32_t s = skip;
            if (s != 0 && s >= newHeight) {
                // The line has become no taller than its hidden part. The offset is adjusted so
                // that the same number of pixels stays visible: offset 30, old height 40 and new
                // height 24 give 14, and 10 pixels show as before.
                const int64_t grown = int64_t(s) + newHeight - oldHeight;
                const int32_t s2 = int32_t(std::max<int64_t>(0, grown));
                visible.topLineOffset = drawn.topLineOffset = s2;
                change64 = grown < 0 ? grown : 0;
                oldHeight = oldHeight - s - s2;
                s = s2;
                skip = s2;
            }
            // windowY stood at the top of the area; from here on it means the true top of the
            // line, hidden part included, so adding the full height later gives the right bottom.
            windowY -= s;
        } else if (windowY <= visibleTop && visibleTop < windowY + newHeight) {
            const int32_t oldOffset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
            // This line now crosses the visible top and becomes the top line, hidden by as much as
            // it sticks out above. If the old offset wasn't 0, topChanged keeps the loop from
            // stopping after this line.
            skip = int32_t(visibleTop - windowY);
            lines->anchorLine = current.index;
            visible.topPosition = drawn.topPosition = current.start;
            visible.topLineOffset = drawn.topLineOffset = skip;
            topChanged = oldOffset != 0;
        }
        const bool overlaps = windowY + newHeight > visibleTop && windowY < visibleBottom;
        bool drawnLine = false;
        if (overlaps) {
            if (change64 != 0) {
                // Blocks are moved from the line's old bottom. If that lies outside the visible
                // area, the point is brought to its edge and the change corrected: an old bottom
                // 20 below the area with a shrink of 30 leaves a shrink of 10.
                int64_t shiftPoint = std::max(windowY + oldHeight, windowY);
                if (shiftPoint < visibleTop) {
                    change64 -= visibleTop - shiftPoint;
                    shiftPoint = visibleTop;
                }
                if (shiftPoint > visibleBottom) {
                    change64 += shiftPoint - visibleBottom;
                    shiftPoint = visibleBottom;
                }
                int32_t room = 0;
                if (shifter) {
                    if (QelError e = shifter->GetShiftOffset(Clamp32(shiftPoint), &room)) return e;
                }
                // Growth needs room reported by the container and is cut to it, while shrinking is
                // also possible with no room. Without a shifter room stays 0.
                if (room > 0 || (room == 0 && change64 < 0)) {
                    if (change64 > room) change64 = room;
                    if (change64 != 0 && shifter) {
                        if (QelError e = shifter->ShiftBlocks(Clamp32(shiftPoint), room, Clamp32(change64), this))
                            return e;
                        shifted = true;
                    }
                    trackedBottom += change64;
                    if (change64 > 0) {
                        // The area may grow only up to the far edge of the room. With the shift
                        // point at 180, room 50 and the bottom at 200, a change of 40 makes the
                        // area 30 higher; with the bottom at 230 or lower down, it doesn't grow.
                        const int64_t fit = shiftPoint + room - visibleBottom;
                        change64 = visibleBottom >= shiftPoint + room ? 0 : std::min(change64, fit);
                    }
                    visible.height = Clamp32(int64_t(visible.height) + change64);
                    drawn.height = Clamp32(int64_t(drawn.height) + change64);
                    painted.height = Clamp32(int64_t(painted.height) + change64);
                    visibleBottom += change64;
                    heightLeft += change64;
                    offHeight += change64;
                    if (heightLeft <= 0) break;
                }
            }
            PresDrawRequest draw;
            draw.windowRect = CanvasRect{visible.x, Clamp32(drawY), visible.width, Clamp32(heightLeft)};
            draw.windowContentX = visible.contentX;
            draw.windowLineOffset = skip;
            draw.offscreenRect = CanvasRect{stripX, Clamp32(offY), stripWidth, Clamp32(offHeight)};
            draw.offscreenContentX = drawn.contentX;
            draw.lineYOffset = skip;
            draw.markSelection = 1;
            uint32_t drawnEnd = 0;
            int32_t drawnHeight = 0;
            // The same request is laid out a second time, now with a draw target. Measuring came
            // first because the shift above decides how much height there is to draw in.
            if (QelError e = engine->LayoutLine(&r, &drawnEnd, &drawnHeight, &draw)) return e;
            drawnLine = true;
            const int64_t step = std::max<int64_t>(0, int64_t(newHeight) - skip);
            drawY += step;
            offY += step;
            heightLeft -= step;
            offHeight -= step;
        }
        // Storing.
        const LineInfo laid{current.start, newEnd, uint32_t(std::max(newHeight, 0)), current.index};
        if (drawnLine || stored) {
            if (insert && current.index < lines->Count()) {
                if (QelError e = lines->InsertLine(&laid)) return e;
                // The two anchors differ on purpose at equal index: an insertion at anchorLine's
                // index becomes the top line itself, whereas anchorLine2 keeps pointing to the
                // line it had, which has moved one down.
                if (lines->anchorLine != kPresUnknown && lines->anchorLine > current.index) ++lines->anchorLine;
                if (lines->anchorLine2 != kPresUnknown && lines->anchorLine2 >= current.index) ++lines->anchorLine2;
            } else if (current.index < lines->Count()) {
                if (QelError e = lines->ReplaceLine(&laid)) return e;
            } else {
                if (QelError e = lines->AppendLine(&laid, newEnd, false)) return e;
            }
        } else if (current.index >= lines->Count()) {
            if (QelError e = lines->AppendLine(&laid, newEnd, false)) return e;
        } else {
            if (QelError e = lines->ReplaceLine(&laid)) return e;
        }
        if (heightLeft <= 0) lines->anchorLine2 = current.index;
        if (contentKnown) contentY += newHeight;
        windowY += newHeight;
        if (oldYInUse) oldY += oldHeight;
        skip = 0;

        if (newEnd >= end) {
            done = true;
            // The text ends here, so stored lines after this one describe text that no longer
            // exists.
            if (current.index + 1 < lines->Count())
                lines->RemoveLastLines(lines->Count() - current.index - 1, newEnd);
            if (windowY > visibleTop) {
                lines->anchorLine2 = current.index;
                // The text ends before the visible area does. Blocks below move up from the
                // tracked bottom to drawY, and the area loses the unused height.
                if (heightLeft > 0) {
                    int32_t room = 0;
                    if (shifter) {
                        if (QelError e = shifter->GetShiftOffset(Clamp32(trackedBottom), &room)) return e;
                        if (QelError e = shifter->ShiftBlocks(Clamp32(trackedBottom), room,
                                                              Clamp32(drawY - trackedBottom), this))
                            return e;
                        shifted = true;
                    }
                    visible.height = Clamp32(int64_t(visible.height) - heightLeft);
                    drawn.height = Clamp32(int64_t(drawn.height) - heightLeft);
                    painted.height = Clamp32(std::max<int64_t>(0, int64_t(painted.height) - heightLeft));
                    heightLeft = 0;
                }
            } else {
                endedAbove = true;
            }
            current.index += 1;
            current.start = newEnd;
            break;
        }
        LineInfo next{};
        if (stored && current.index + 1 < lines->Count() && lines->GetLine(current.index + 1, &next) == kQelOk) {
            // Stored positions are from before the change, so delta is added before they are
            // compared with the new ones.
            const uint32_t movedStart = uint32_t(int64_t(next.start) + change->delta);
            const uint32_t movedEnd = uint32_t(int64_t(next.end) + change->delta);
            // The stored lines can be reused once a new line ends at a shifted stored start beyond
            // the changed text. With a next start of 120, a delta of 3, newLast at 110 and a new
            // line ending at 123, the layout from there on is the old one and only needs shifting.
            if ((insert || newEnd == movedStart) && movedStart > change->newLast && !topChanged &&
                (accumulated == 0 || !oldYInUse) && newEnd == movedStart) {
                done = true;
                current = LineInfo{movedStart, movedEnd, next.value, next.index};
            } else {
                // No meeting yet: the next stored line becomes the one to be replaced, its old
                // height kept for comparison, and expected remembers where it would have begun.
                current = LineInfo{newEnd, movedEnd, next.value, next.index};
                expected = movedStart;
            }
        } else {
            stored = false;
            current = LineInfo{newEnd, newEnd, 0, current.index + 1};
        }
        if (heightLeft < 0) break;
    }

    if (endedAbove) {
        // Nothing is left at or below the visible top. The loop has reached the end of the text,
        // so contentY is the full height and can be recorded as complete.
        if (visible.contentY != kPresUnknownY && height != kPresUnknownY && contentKnown) {
            height = Clamp32(contentY);
            complete = 1;
        }
        *windowYIo = Clamp32(windowY);
        *heightLeftIo = Clamp32(heightLeft);
        return ssViewErrRedrawEndedAboveWindow;
    }
    if (done) {
        // The lines from here on keep their breaks and heights; only their positions move by
        // delta.
        lines->ShiftLinesFrom(current.index, change->delta);
    } else if (current.index < lines->Count()) {
        // The loop ended before meeting the stored lines, so the remaining ones have outdated
        // positions and are removed.
        lines->RemoveLastLines(lines->Count() - current.index, current.start);
    }
    if (current.index > 0 && lines->GetLine(current.index - 1, line) != kQelOk) *line = current;
    if (contentKnown && accumulated == 0 && windowY >= drawY && FirstVisible() != kPresUnknown) {
        LineInfo top{};
        if (lines->GetLine(FirstVisible(), &top) == kQelOk) visible.topPosition = drawn.topPosition = top.start;
    }
    // After blocks were shifted, or if the last visible index is missing or past the stored lines,
    // the last visible line is found again by walking down the visible height. Content shorter
    // than the area isn't an error here.
    if (FirstVisible() != kPresUnknown && (shifted || LastVisible() == kPresUnknown || LastVisible() >= lines->Count())) {
        LineInfo bottom{};
        int32_t inLine = 0, total = 0;
        const QelError e = FindLineAtHeight(visible.height, visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset,
                                            FirstVisible(), kPresUnknown, &bottom, &inLine, &total);
        if (e && e != ssViewErrIndexOutOfRange) return e;
        lines->anchorLine2 = bottom.index;
    }
    if (contentKnown) UpdateMeasuredHeight();
    *contentYIo = contentKnown ? Clamp32(contentY) : kPresUnknownY;
    *windowYIo = Clamp32(drawY);
    *heightLeftIo = Clamp32(heightLeft);
    return kQelOk;
}

// Enlarges the area when text continues below its bottom and the container has room, for example
// after lines above became shorter. Only the newly gained strip is drawn.
QelError DTextBlock::FillAfterReflow() {
    if (FirstVisible() == kPresUnknown || visible.height <= 0) return kQelOk;
    const int32_t topOffset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    LineInfo at{};
    int32_t offset = 0, total = 0;
    const QelError e = FindLineAtHeight(visible.height, topOffset, FirstVisible(), kPresUnknown, &at, &offset, &total);
    if (e == ssViewErrIndexOutOfRange) return kQelOk; // the content ends within the area
    if (e) return e;
    // The bottom falls exactly on the line's end, so that line is fully shown and the strip begins
    // with the next one. A nonzero offset means the line is cut and the strip continues inside it.
    if (offset == int32_t(at.value)) offset = 0;
    if (at.end >= end && offset == 0) return kQelOk;
    if (!shifter) return kQelOk;
    const int32_t bottom = visible.y + visible.height;
    int32_t room = 0;
    if (QelError error = shifter->GetShiftOffset(bottom, &room)) return error;
    if (room <= 0) return kQelOk;
    if (offset == 0) {
        const QelError error = GetNextLine(&at);
        if (error == ssViewErrIndexOutOfRange) return kQelOk;
        if (error) return error;
    }
    LineInfo last{};
    int32_t inLast = 0, canShow = 0;
    const QelError walk = FindLineAtHeight(room, offset, at.index, kPresUnknown, &last, &inLast, &canShow);
    if (walk && walk != ssViewErrIndexOutOfRange) return walk;
    if (canShow <= 0) return kQelOk;
    // The walk measures how much content is really left: with room 100 but only 35 pixels of text,
    // the area grows by 35 and the blocks below move no further than needed.
    const int32_t amount = std::min(room, canShow);
    if (QelError error = shifter->ShiftBlocks(bottom, room, amount, this)) return error;
    const int32_t oldBottom = bottom;
    visible.height += amount;
    drawn.height += amount;
    painted.height += amount;
    CanvasRect window{visible.x, oldBottom, visible.width, amount};
    int64_t dy = int64_t(drawn.y) - visible.y;
    if (visible.contentY != kPresUnknownY && drawn.contentY != kPresUnknownY)
        dy += int64_t(visible.contentY) - drawn.contentY;
    CanvasRect offscreen{drawn.x - drawn.contentX + visible.contentX, int32_t(oldBottom + dy), visible.width, amount};
    if (painted.width <= 0 || painted.height <= 0) painted.width = drawn.x + drawn.width - painted.x;
    const int32_t right = painted.x + painted.width;
    offscreen.x = std::min(offscreen.x, painted.x);
    offscreen.width = right - offscreen.x;
    const int32_t contentY =
        visible.contentY == kPresUnknownY ? kPresUnknownY : visible.contentY + oldBottom - visible.y;
    uint32_t lastStart = kPresUnknown;
    if (QelError error = DrawLines(at.start, offset, contentY, visible.contentX, drawn.contentX, &offscreen, &window,
                                   &lastStart))
        return error;
    // The last line drawn in the strip becomes the last visible one; if none was reported, the
    // anchor stays.
    if (lastStart != kPresUnknown) lines->anchorLine2 = lines->FindLine(lastStart);
    return kQelOk;
}

}  // namespace vistrel
