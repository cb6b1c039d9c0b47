// The text block's re-layout after an edit: only the lines up to the first new break that meets an old
// one are broken again; the blocks below move by the height difference.
#include "word/layout/blocks/DTextBlock.h"

#include "word/model/messages/DDataChangeMessage.h"

#include <algorithm>
#include <vector>

namespace scribon {

namespace {

struct EditOldLine {
    uint32_t start; // in the edited text; kQelUnknown for a line that began in removed text
    uint32_t value;
};

int32_t EditSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -int64_t(kBlockUnknown - 1), int64_t(kBlockUnknown - 1)));
}

} // namespace

QelError DTextBlock::LineYOnScreen(const LineInfo* line, int32_t* yOut, int32_t* roomOut) {
    uint32_t first = 0, last = 0;
    if (QelError e = ShownLines(&first, &last)) return e;
    LineInfo walk{};
    if (QelError e = lines->GetLine(first, &walk)) return e;
    int64_t y = int64_t(screen.top) - (screen.topOffset == kBlockUnknown ? 0 : screen.topOffset);
    if (line->index >= first) {
        while (walk.index < line->index) {
            y += walk.value;
            if (QelError e = lines->GetNextLine(&walk)) return e;
        }
    } else {
        while (walk.index > line->index) {
            if (QelError e = lines->GetPrevLine(&walk)) return e;
            y -= walk.value;
        }
    }
    if (yOut) *yOut = EditSaturate(y);
    if (roomOut) *roomOut = EditSaturate(int64_t(screen.top) + screen.height - y);
    return kQelOk;
}

QelError DTextBlock::FindRelayoutStart(uint32_t changed, LineInfo* lineOut) {
    const uint32_t index = lines->FindLine(changed);
    if (index == kQelUnknown) return wordViewErrNoSuchLine;
    LineInfo line{};
    if (QelError e = lines->GetLine(index, &line)) return e;
    // A line breaks the same way whenever it starts at the same place: going back stops at the first line
    // before the change whose break did not move.
    while (line.index > 0) {
        LineInfo previous = line;
        if (QelError e = lines->GetPrevLine(&previous)) return e;
        uint32_t next = 0;
        int32_t lineHeight = 0;
        if (QelError e = BreakLine(previous.start, &next, &lineHeight)) return e;
        if (next == previous.end && uint32_t(lineHeight) == previous.value) break;
        line = previous;
    }
    *lineOut = line;
    return kQelOk;
}

QelError DTextBlock::OnTextChanged(const DDataChangeEntry* change) {
    if (!change || !lines) return wordViewErrIndexOutOfRange;
    hiddenStart = hiddenEnd = 0;
    // The engine's held line may show the text before the edit.
    environment->renderEngine->InvalidateLine();
    const int32_t delta = change->lengthChange;
    const int64_t newBlockEnd = int64_t(end) + delta;
    if (newBlockEnd <= int64_t(start)) return wordViewErrIndexOutOfRange;
    const uint32_t oldStart = uint32_t(std::max(change->oldStart, 0));
    const uint32_t oldEnd = uint32_t(std::max(change->oldEnd, change->oldStart));
    const uint32_t newEnd = uint32_t(std::max(change->newEnd, change->newStart));
    const uint32_t oldBlockEnd = end;
    end = uint32_t(newBlockEnd);
    const uint32_t changed = std::clamp(uint32_t(std::max(change->newStart, 0)), start, end - 1);
    const auto mapOld = [&](uint32_t position) -> uint32_t {
        if (position == kQelUnknown) return position;
        if (position >= oldEnd) return uint32_t(int64_t(position) + delta);
        if (position > oldStart) return kQelUnknown; // inside removed or replaced text
        return position;
    };
    const bool shown = screen.topPosition != kQelUnknown && screen.height > 0;
    const uint32_t oldTop = screen.topPosition;

    // The old table, its shown lines and the line the re-layout starts from.
    uint32_t firstShown = kQelUnknown;
    if (shown && lines->Count() > 0) {
        firstShown = lines->anchorLine;
        if (firstShown == kQelUnknown) firstShown = lines->FindLine(oldTop);
    }
    LineInfo first{};
    const bool inWindow = lines->Count() > 0 && lines->GetLine(0, &first) == kQelOk && changed >= first.start &&
                          changed < lines->EndPosition();
    if (!inWindow) {
        const bool above = lines->Count() > 0 && oldEnd <= first.start && oldEnd > 0;
        if (above) {
            // Only positions move: the table's lines all lie after the change.
            lines->ShiftLinesFrom(0, delta);
        } else {
            lines->Reset();
        }
        if (screen.topPosition != kQelUnknown) {
            const uint32_t t = mapOld(screen.topPosition);
            screen.topPosition = buffer.topPosition = t == kQelUnknown ? changed : t;
        }
        laidOut = 0;
        height = kBlockUnknown;
        lines->anchorLine = lines->anchorLine2 = kQelUnknown;
        if (!above && shown) {
            LineInfo top{};
            if (QelError e = FindLine(screen.topPosition, true, nullptr, &top)) return e;
            screen.topPosition = buffer.topPosition = top.start;
            const CanvasRect s{screen.left, screen.top, screen.width, screen.height};
            const CanvasRect b{buffer.left, buffer.top, buffer.width, screen.height};
            if (QelError e = DrawStrip(b, s)) return e;
        }
        return kQelOk;
    }

    LineInfo from{};
    if (QelError e = FindRelayoutStart(changed, &from)) return e;
    int32_t y = 0, room = 0;
    bool yKnown = false;
    if (shown && firstShown != kQelUnknown) {
        lines->anchorLine = firstShown;
        lines->anchorLine2 = lines->anchorLine2 == kQelUnknown ? firstShown : lines->anchorLine2;
        yKnown = LineYOnScreen(&from, &y, &room) == kQelOk;
    }
    const bool fromAboveTop = yKnown && from.index < firstShown;
    const bool topLineChanged = yKnown && from.index <= firstShown;

    // The old lines from the re-layout start on, moved into the edited text.
    std::vector<EditOldLine> old;
    old.reserve(lines->Count() - from.index);
    for (uint32_t i = from.index; i < lines->Count(); ++i) {
        LineInfo l{};
        if (QelError e = lines->GetLine(i, &l)) return e;
        old.push_back({i == from.index ? l.start : mapOld(l.start), l.value});
    }
    const uint32_t oldTableEnd = lines->EndPosition() == kQelUnknown ? kQelUnknown : mapOld(lines->EndPosition());
    const bool oldReachedEnd = lines->EndPosition() >= oldBlockEnd;
    lines->RemoveLastLines(lines->Count() - from.index, from.start);

    // Break again until a new break meets a moved old one beyond the change. Lines may go on past the block's
    // visible bottom into the room the pane has below it (a new paragraph pushes what follows down).
    const int32_t screenBottom = screen.top + screen.height;
    int32_t roomBelow = 0;
    if (yKnown && shifter) {
        if (QelError e = shifter->GetShiftOffset(screenBottom, &roomBelow)) return e;
        roomBelow = std::max(roomBelow, 0);
    }
    const int64_t breakBottom = int64_t(screenBottom) + roomBelow;
    // When the re-layout starts above the screen, the old top line stays on its screen row: the new lines'
    // bottom is counted from it once it is broken again.
    const uint32_t keptTop = fromAboveTop && screen.topOffset != kBlockUnknown ? mapOld(oldTop) : kQelUnknown;
    int64_t newAboveTop = -1;
    int64_t newSum = 0, oldSum = 0;
    size_t j = 1;
    bool coincided = false, usedUp = false;
    uint32_t position = from.start;
    int64_t lineY = y;
    while (position < end) {
        uint32_t next = 0;
        int32_t lineHeight = 0;
        if (QelError e = BreakLine(position, &next, &lineHeight)) return e;
        const LineInfo info{position, next, uint32_t(lineHeight), 0};
        if (QelError e = lines->AppendLine(&info, next, true)) return e;
        if (keptTop != kQelUnknown && newAboveTop < 0 && position <= keptTop && keptTop < next) newAboveTop = newSum;
        newSum += lineHeight;
        lineY += lineHeight;
        position = next;
        while (j < old.size() && (old[j].start == kQelUnknown || old[j].start < position)) ++j;
        if (j < old.size() && old[j].start == position && position >= newEnd) {
            coincided = true;
            for (size_t k = 0; k < j; ++k) oldSum += old[k].value;
            for (size_t k = j; k < old.size(); ++k) {
                const uint32_t kEnd = k + 1 < old.size() ? old[k + 1].start : oldTableEnd;
                const LineInfo kept{old[k].start, kEnd, old[k].value, 0};
                if (kept.start == kQelUnknown || kEnd == kQelUnknown) break;
                if (QelError e = lines->AppendLine(&kept, kEnd, true)) return e;
            }
            break;
        }
        const int64_t bottomY =
            newAboveTop >= 0 ? int64_t(screen.top) - screen.topOffset + (newSum - newAboveTop) : lineY;
        if (yKnown && bottomY >= breakBottom && position < end) {
            usedUp = true;
            break;
        }
        if (!yKnown && position > newEnd) {
            usedUp = true;
            break;
        }
    }
    const bool reachedEnd = !coincided && !usedUp;
    if (reachedEnd && oldReachedEnd)
        for (const EditOldLine& o : old) oldSum += o.value;
    const bool exact = coincided || (reachedEnd && oldReachedEnd);
    const int32_t heightDelta = exact ? EditSaturate(newSum - oldSum) : 0;

    // Heights.
    if (exact && height != kBlockUnknown) height = EditSaturate(int64_t(height) + heightDelta);
    if (reachedEnd) {
        if (!oldReachedEnd || height == kBlockUnknown) {
            laidOut = 0;
        }
    }
    if (usedUp) {
        laidOut = 0;
        height = kBlockUnknown;
    }

    // Re-broken lines that take the height they had leave everything else where it was: only their band of
    // the screen is drawn again, and a top line among them is found again at the same screen row.
    const bool bandOnly = yKnown && exact && heightDelta == 0 && screen.topOffset != kBlockUnknown &&
                          screen.topPosition == buffer.topPosition && screen.topOffset == buffer.topOffset;
    const int64_t bandEnd = int64_t(y) + newSum;
    // Where the re-broken lines start on the screen after the edit.
    int64_t yNew = y;
    bool topKnown = false;
    if (bandOnly && topLineChanged && bandEnd > screen.top) {
        LineInfo walk{};
        if (QelError e = lines->GetLine(from.index, &walk)) return e;
        int64_t walkY = y;
        while (walkY + int64_t(walk.value) <= screen.top) {
            walkY += walk.value;
            if (QelError e = lines->GetNextLine(&walk)) return e;
        }
        screen.topPosition = buffer.topPosition = walk.start;
        screen.topOffset = buffer.topOffset = int32_t(screen.top - walkY);
    } else if (screen.topPosition != kQelUnknown) {
        // A re-broken top line keeps its start on its row (an insertion right at it shows at the top), as the
        // blocks below are moved by what changed from that row down.
        uint32_t t = topLineChanged && !fromAboveTop ? from.start : mapOld(oldTop);
        const bool topSurvived = t != kQelUnknown && t < end;
        if (!topSurvived) t = changed;
        LineInfo top{};
        if (QelError e = FindLine(t, true, nullptr, &top)) return e;
        screen.topPosition = buffer.topPosition = top.start;
        const int32_t h = int32_t(top.value);
        if (screen.topOffset != kBlockUnknown && screen.topOffset >= h) screen.topOffset = std::max(h - 1, 0);
        if (buffer.topOffset != kBlockUnknown && buffer.topOffset >= h) buffer.topOffset = std::max(h - 1, 0);
        if (fromAboveTop) {
            // The top line keeps its row; what changed above it moves the block's content, what changed
            // below it moves the blocks that follow.
            yNew = y - int64_t(heightDelta);
            if (topSurvived && screen.topOffset != kBlockUnknown && top.index >= from.index) {
                int64_t above = 0;
                for (uint32_t i = from.index; i < top.index; ++i) {
                    LineInfo l{};
                    if (QelError e = lines->GetLine(i, &l)) return e;
                    above += l.value;
                }
                yNew = int64_t(screen.top) - screen.topOffset - above;
                topKnown = true;
            }
            if (yNew != y && screen.contentY != kBlockUnknown) {
                screen.contentY = EditSaturate(int64_t(screen.contentY) + (y - yNew));
                if (buffer.contentY != kBlockUnknown)
                    buffer.contentY = EditSaturate(int64_t(buffer.contentY) + (y - yNew));
            }
        }
    }
    lines->anchorLine = lines->anchorLine2 = kQelUnknown;

    if (!yKnown) return kQelOk;
    // A block that now ends above the screen: its container places what follows.
    if (reachedEnd && (topKnown ? yNew : y) + newSum <= screen.top) {
        if (exact) laidOut = 1;
        return wordViewErrBlockEndsAbove;
    }
    // The blocks below move by the height difference of the lines on the screen.
    const int32_t shiftDelta = exact ? EditSaturate(yNew + newSum - (int64_t(y) + oldSum)) : 0;
    if (shiftDelta != 0 && y < screenBottom && (!fromAboveTop || topKnown)) {
        const int32_t oldBottom = EditSaturate(int64_t(y) + oldSum);
        int32_t below = 0;
        if (shifter) {
            if (QelError e = shifter->GetShiftOffset(oldBottom, &below)) return e;
        }
        int32_t amount = shiftDelta > 0 ? std::min(shiftDelta, std::max(below, 0)) : shiftDelta;
        amount = std::max(amount, -screen.height);
        if (amount != 0 && shifter) {
            if (QelError e = shifter->ShiftBlocks(oldBottom, below, amount, this)) return e;
        }
        if (shifter) {
            screen.height += amount;
            buffer.height += amount;
            valid.height = std::max(valid.height + amount, 0);
        }
    }
    // Lines broken down to the pane's bottom without meeting the old ones: the block now reaches it.
    if (usedUp && yKnown && (!fromAboveTop || topKnown)) {
        const int64_t grow = std::min<int64_t>(yNew + newSum, breakBottom) - (int64_t(screen.top) + screen.height);
        if (grow > 0) {
            const int32_t edge = screen.top + screen.height;
            int32_t below = 0;
            if (shifter) {
                if (QelError e = shifter->GetShiftOffset(edge, &below)) return e;
                if (QelError e = shifter->ShiftBlocks(edge, below, EditSaturate(grow), this)) return e;
            }
            screen.height = EditSaturate(screen.height + grow);
            buffer.height = EditSaturate(buffer.height + grow);
        }
    }
    // A block whose new end lies above its visible bottom gives the rest of the pane back.
    if (reachedEnd && (!fromAboveTop || topKnown)) {
        const int64_t contentBottom = yNew + newSum;
        const int64_t visibleBottom = int64_t(screen.top) + screen.height;
        if (contentBottom < visibleBottom) {
            const int32_t amount = int32_t(std::max<int64_t>(contentBottom - visibleBottom, -int64_t(screen.height)));
            if (shifter) {
                int32_t below = 0;
                if (QelError e = shifter->GetShiftOffset(int32_t(visibleBottom), &below)) return e;
                if (QelError e = shifter->ShiftBlocks(int32_t(visibleBottom), below, amount, this)) return e;
            }
            screen.height += amount;
            buffer.height += amount;
            valid.height = std::max(std::min(valid.height, screen.height), 0);
        }
    }
    // Redraw what changed: the re-broken lines' band when nothing else moved, else from the first re-broken
    // line (or the whole view when the top line moved) down.
    if (bandOnly) {
        const int64_t bandTop = std::max<int64_t>(y, screen.top);
        const int64_t bandBottom = std::min<int64_t>(bandEnd, int64_t(screen.top) + screen.height);
        if (bandBottom > bandTop) {
            LineInfo walk{};
            if (QelError e = lines->GetLine(from.index, &walk)) return e;
            int64_t walkY = y;
            while (walkY + int64_t(walk.value) <= bandTop) {
                walkY += walk.value;
                if (QelError e = lines->GetNextLine(&walk)) return e;
            }
            const int32_t down = int32_t(bandTop - screen.top);
            const int32_t bandHeight = int32_t(bandBottom - bandTop);
            CanvasRect s{screen.left, int32_t(bandTop), screen.width, bandHeight};
            CanvasRect b{buffer.left, buffer.top + down, buffer.width, bandHeight};
            if (QelError e = DrawLines(walk.start, int32_t(bandTop - walkY), nullptr, screen.contentX, buffer.contentX,
                                       &b, &s, nullptr))
                return e;
        }
        if (screen.height > 0) valid.height = std::max(valid.height, screen.height);
    } else if (screen.height > 0) {
        CanvasRect s{screen.left, screen.top, screen.width, screen.height};
        CanvasRect b{buffer.left, buffer.top, buffer.width, screen.height};
        if (!topLineChanged && y > screen.top) {
            const int32_t down = y - screen.top;
            const int32_t bandHeight = heightDelta == 0 && exact ? int32_t(std::min<int64_t>(newSum, screen.height - down))
                                                                 : screen.height - down;
            s = CanvasRect{screen.left, y, screen.width, bandHeight};
            b = CanvasRect{buffer.left, buffer.top + down, buffer.width, bandHeight};
            if (bandHeight > 0) {
                if (QelError e = DrawLines(from.start, 0, nullptr, screen.contentX, buffer.contentX, &b, &s, nullptr))
                    return e;
            }
        } else if (QelError e = DrawStrip(b, s)) {
            return e;
        }
        valid.height = std::max(valid.height, screen.height);
    }
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 1 && ranges && ranges[0].start == ranges[0].end && ranges[0].start >= start && ranges[0].start < end)
        return PlaceCaretAt(ranges[0].start);
    return kQelOk;
}

}  // namespace scribon
