// Whether the selection shows in a text block's visible lines: the containers ask before they scroll.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/views/ViewContext.h"

#include <algorithm>

namespace vistrel {

namespace {

// The top visible line, the line where the visible height ends, and how they are cut.
struct VisibleLines {
    LineInfo top{};
    LineInfo bottom{};
    bool topFull = true;
    bool bottomFull = true;
    int64_t shownHeight = 0; // from the top line's top to the bottom line's bottom, less the top offset
};

} // namespace

// A position before the block becomes start and one past it becomes end. The two positions are
// clamped separately and keep their order, so a reversed pair stays reversed for ResolveActiveEnd.
QelError DTextBlock::ClampRangeToBlock(uint32_t* pair) const {
    if (!pair) return ssViewErrInvalidParam;
    for (int k = 0; k < 2; ++k) {
        if (pair[k] < start) pair[k] = start;
        if (pair[k] >= end) pair[k] = end;
    }
    return kQelOk;
}

int32_t DTextBlock::ComparePositionToLine(uint32_t p, const uint32_t* pair, const LineInfo& line) const {
    if (p < line.start) return -1;
    if (p > line.end) return 1;
    const bool empty = pair[0] == pair[1];
    const bool atLineEnd = caretState && caretState->atLineEnd;
    if (p == line.end) {
        // When neither end lies before the line's end, the range starts here and its first
        // character is on the next line. Otherwise p closes the range and still belongs to this
        // line.
        if (!empty) return (pair[0] >= p && pair[1] >= p) ? 1 : 0;
        return atLineEnd ? 0 : 1;
    }
    if (p == line.start) {
        if (empty && atLineEnd) return -1;
        if (!empty && (pair[0] < p || pair[1] < p)) return -1;
    }
    return 0;
}

namespace {

// Takes the top line from anchorLine and finds the bottom one by measuring the visible height down
// from the top offset. The caller must have checked that lines exists and that both anchor lines
// are known.
QelError FindVisibleLines(DTextBlock& block, VisibleLines* v) {
    DLineManager* lines = block.lines;
    if (QelError e = lines->GetLine(lines->anchorLine, &v->top)) return e;
    const int32_t offset = block.visible.topLineOffset == kPresUnknownY ? 0 : block.visible.topLineOffset;
    v->topFull = offset == 0;
    int32_t inLine = 0, total = 0;
    const QelError e = block.FindLineAtHeight(block.visible.height, offset, lines->anchorLine, lines->anchorLine2,
                                              &v->bottom, &inLine, &total);
    if (e && e != ssViewErrIndexOutOfRange) return e;
    // Running out of lines is no failure here: the text ends before the visible height does, so
    // the last line found counts as shown in full.
    if (e == ssViewErrIndexOutOfRange) inLine = int32_t(v->bottom.value);
    // The height ending exactly at a line's edge, at 0 or at its full value, cuts nothing.
    v->bottomFull = inLine == 0 || inLine == int32_t(v->bottom.value);
    int64_t sum = 0;
    LineInfo line{};
    // The bottom line is added in full even when it is cut. Three lines of 20 with a top offset of
    // 5 give 55, wherever the visible height ends in the third.
    for (uint32_t k = v->top.index; k <= v->bottom.index; ++k) {
        if (QelError error = lines->GetLine(k, &line)) return error;
        sum += line.value;
    }
    v->shownHeight = sum - offset;
    return kQelOk;
}

} // namespace

// Sets 0 when the selection shows in full, 1 when none of it shows and 2 when part of it does. The
// range s must be in ascending order, and m is the window height to judge by. Without known anchor
// lines the answer is 1.
QelError DTextBlock::ClassifySelectionLines(const uint32_t* s, int32_t m, uint32_t* selectionClass) {
    *selectionClass = 1;
    if (!lines || lines->anchorLine == kPresUnknown || lines->anchorLine2 == kPresUnknown) return kQelOk;
    VisibleLines v;
    if (QelError e = FindVisibleLines(*this, &v)) return e;
    uint32_t c = 1;
    const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    if (ComparePositionToLine(s[0], s, v.top) < 0) {
        if (ComparePositionToLine(s[1], s, v.top) < 0) return kQelOk; // wholly above
        c = 2;
    } else if (ComparePositionToLine(s[0], s, v.top) == 0 && offset != 0) {
        const int32_t h = int32_t(v.top.value);
        // A cut top line normally makes the selection partial. The exception is a line taller than
        // the window, scrolled until its end meets the window's: a height of 120 in a window of
        // 100 passes with an offset of 20, but not with 10.
        c = (h > m && h - m == offset) ? 0 : 2;
    }
    if (ComparePositionToLine(s[1], s, v.bottom) > 0) {
        // An end below the bottom line overrides what the top test found: the selection is partial
        // if it begins on or above the bottom line, and out of view if it begins below it.
        c = ComparePositionToLine(s[0], s, v.bottom) <= 0 ? 2 : 1;
    } else if (c != 2) {
        c = (ComparePositionToLine(s[1], s, v.bottom) == 0 && !v.bottomFull) ? 2 : 0;
    }
    *selectionClass = c;
    return kQelOk;
}

// Sets 0 when no scrolling is needed, 1 when the selection shows in part but not as checkKind
// asks, and 2 when it is out of view. ClassifySelectionLines settles the clear cases, and just the
// partial ones go on to the rules per kind. A missing request counts as kind 0.
QelError DTextBlock::CheckActiveEndVisible(const uint32_t* pair, const PresSelectionRequest* request, int32_t m,
                                           uint32_t* state) {
    *state = 2;
    uint32_t s[2] = {};
    if (QelError e = CopyRange(pair, true, s)) return e;
    uint32_t c = 1;
    if (QelError e = ClassifySelectionLines(s, m, &c)) return e;
    if (c == 0) {
        *state = 0;
        return kQelOk;
    }
    if (c == 1) return kQelOk;
    *state = 1;
    VisibleLines v;
    if (QelError e = FindVisibleLines(*this, &v)) return e;
    const uint32_t activeIndex = ResolveActiveEnd(request ? request->activeEndMode : 0, pair) ? 1 : 0;
    const uint32_t a = pair[activeIndex], o = pair[1 - activeIndex];
    const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    const int32_t onTop = ComparePositionToLine(a, s, v.top), onBottom = ComparePositionToLine(a, s, v.bottom);
    const bool sameLine = v.top.index == v.bottom.index;
    const uint32_t kind = request ? request->checkKind : 0;
    // Kind 2 looks at the active end alone: its line must not be cut. If one line is both top and
    // bottom, it also passes when it is taller than m and what remains below the offset is exactly
    // m.
    if (kind == 2) {
        if (onTop < 0 || onBottom > 0) return kQelOk;
        if (onTop > 0 && onBottom < 0) *state = 0;
        else if (onBottom == 0 && onTop != 0 && v.bottomFull) *state = 0;
        else if (onTop == 0 && onBottom != 0 && v.topFull) *state = 0;
        else if (onTop == 0 && onBottom == 0 &&
                 ((int32_t(v.top.value) > m && int32_t(v.top.value) - offset == m) || (v.topFull && v.bottomFull)))
            *state = 0;
        return kQelOk;
    }
    // Kind 0 wants the active end at its own edge of the view: the first end on an uncut top line,
    // the last end or a caret on an uncut bottom line. The other end must then show at the
    // opposite edge, unless the lines already fill m.
    if (kind == 0) {
        if (onTop < 0 || onBottom > 0) return kQelOk;
        if (a == s[0] && a != s[1]) {
            if (onTop == 0 && v.topFull &&
                (v.shownHeight >= m || (ComparePositionToLine(o, s, v.bottom) == 0 && v.bottomFull)))
                *state = 0;
        } else {
            if (onBottom == 0 && v.bottomFull &&
                (v.shownHeight >= m || (ComparePositionToLine(o, s, v.top) == 0 && v.topFull)))
                *state = 0;
        }
        return kQelOk;
    }
    // Kind 1 is content with either end on an uncut line.
    if (kind == 1) {
        if (sameLine) {
            const bool full = v.topFull && v.bottomFull;
            *state = (full || v.shownHeight >= m) ? 0 : 1;
            return kQelOk;
        }
        bool shown = false;
        for (const uint32_t end : {s[0], s[1]}) {
            const int32_t t = ComparePositionToLine(end, s, v.top), b = ComparePositionToLine(end, s, v.bottom);
            if ((t == 0 && v.topFull) || (t > 0 && b < 0) || (b == 0 && v.bottomFull)) shown = true;
        }
        // A selection that reaches from the top line or above to the bottom line or below fills
        // the view, so scrolling would not show more of it.
        if (ComparePositionToLine(s[0], s, v.top) <= 0 && ComparePositionToLine(s[1], s, v.bottom) >= 0) shown = true;
        *state = shown ? 0 : 1;
        return kQelOk;
    }
    return kQelOk;
}

// Clamps a local copy of the range, so positions outside the block are judged as its nearest edge.
QelError DTextBlock::CheckSelectionVisible(uint32_t selectionStart, uint32_t selectionEnd,
                                           const PresSelectionRequest* request, uint32_t, int32_t referenceHeight,
                                           uint32_t* state) {
    if (!state) return ssViewErrInvalidParam;
    uint32_t pair[2] = {selectionStart, selectionEnd};
    if (QelError e = ClampRangeToBlock(pair)) return e;
    return CheckActiveEndVisible(pair, request, referenceHeight, state);
}

namespace {

int64_t Distance(uint32_t a, uint32_t b) { return a > b ? int64_t(a) - b : int64_t(b) - a; }

} // namespace

// Answers in one of two forms. A scroll distance, negative for up, comes with topPosition set to
// kPresUnknown; a jump comes from ComputeJumpTarget with distance set to kPresUnknownY. The code
// walks line by line from the edge of the view towards the active end, and jumps if the walk has
// no starting line or exceeds the limit.
QelError DTextBlock::GetSelectionScrollTarget(uint32_t selectionStart, uint32_t selectionEnd, uint32_t activeEndMode,
                                              uint32_t checkKind, PresScrollTarget* target) {
    if (!target) return ssViewErrInvalidParam;
    if (!lines) return ssViewErrInvalidParam;
    uint32_t pair[2] = {selectionStart, selectionEnd};
    if (QelError e = ClampRangeToBlock(pair)) return e;
    const PresSelectionRequest request{activeEndMode, checkKind};
    const int32_t windowHeight = target->windowHeight;
    uint32_t state = 2;
    if (target->mode == 0) {
        // A failed check does not end the request: the selection is treated as out of view and the
        // target is still computed.
        if (CheckActiveEndVisible(pair, &request, windowHeight, &state) != kQelOk) state = 2;
        if (state == 0) {
            target->remainingHeight = 0;
            target->distance = 0;
            target->topPosition = kPresUnknown;
            target->topLineOffset = kPresUnknownY;
            return kQelOk;
        }
    }
    target->distance = kPresUnknownY;
    uint32_t s[2] = {pair[0], pair[1]};
    if (QelError e = NormalizeRange(s)) return e;
    // The index is applied to the sorted range. In mode 2 the reversed pair {30, 10} resolves to
    // 0, so e is 10 and o is 30.
    const bool activeIsSecond = ResolveActiveEnd(activeEndMode, pair) == 1;
    const uint32_t e = activeIsSecond ? s[1] : s[0];
    const uint32_t o = activeIsSecond ? s[0] : s[1];
    const bool limitApplies = target->limitApplies != 0;
    const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;

    // up is the walk's direction, whole asks it to go on for the other end too, and reached says
    // the active end's line has been met. windowLeft is how much further the view may move before
    // that line starts to leave the window.
    bool up = false, whole = false, reached = false, walk = true;
    int64_t windowLeft = 0;
    int32_t d0 = 0;
    LineInfo line{};
    // The unknown start marks that no starting line has been found; it is tested before the walk.
    line.start = kPresUnknown;
    // Modes 1 and 2 skip the visibility check and walk down or up from the line at the present top
    // position.
    if (target->mode == 1 || target->mode == 2) {
        if (visible.topPosition != kPresUnknown) {
            if (QelError error = GetLineAt(visible.topPosition, true, nullptr, &line)) return error;
        }
        d0 = offset;
        up = target->mode == 2;
    } else if (target->mode == 0 && FirstVisible() != kPresUnknown) {
        LineInfo top{};
        if (QelError error = lines->GetLine(FirstVisible(), &top)) return error;
        if (ComparePositionToLine(e, s, top) < 0) {
            line = top;
            d0 = offset;
            up = true;
        } else {
            LineInfo bottom{};
            int32_t inLine = 0, total = 0;
            const QelError error =
                FindLineAtHeight(visible.height, offset, FirstVisible(), LastVisible(), &bottom, &inLine, &total);
            if (error && error != ssViewErrIndexOutOfRange) return error;
            if (error == ssViewErrIndexOutOfRange) inLine = int32_t(bottom.value);
            // What the view cuts off the bottom line: a line of 20 with the height ending 15 into
            // it hides 5. This becomes the first step of a walk down.
            const int32_t hidden = inLine == 0 ? 0 : int32_t(bottom.value) - inLine;
            if (ComparePositionToLine(e, s, bottom) > 0) {
                line = bottom;
                d0 = hidden;
            } else {
                reached = true;
                const bool onTop = ComparePositionToLine(e, s, top) == 0;
                const bool onBottom = ComparePositionToLine(e, s, bottom) == 0;
                // The active end is on a visible line, so its cut part is uncovered first. whole
                // is set just when the other end lies further in the same direction, as with the
                // last end active while moving up.
                if (onTop && offset != 0 && !(onBottom && hidden > 0)) {
                    line = top;
                    d0 = offset;
                    up = true;
                    whole = e == s[1];
                } else if (onBottom && hidden != 0) {
                    line = bottom;
                    d0 = hidden;
                    whole = e == s[0];
                } else {
                    // The active end needs no uncovering, so the walk is for the other end: up if
                    // that lies above the bottom line, else down.
                    whole = true;
                    if (ComparePositionToLine(o, s, bottom) < 0) {
                        line = top;
                        d0 = offset;
                        up = true;
                    } else {
                        line = bottom;
                        d0 = hidden;
                    }
                }
                int32_t y = 0;
                LineInfo activeLine{};
                if (QelError error = GetLineTopY(e, &y)) return error;
                if (QelError error = GetLineAt(e, true, nullptr, &activeLine)) return error;
                const int64_t bottomY = int64_t(visible.y) + visible.height;
                // Going up, the space below the active line is what may be used: in a window of
                // 100, a line of 20 that starts 30 down leaves 50. Going down it is the space
                // above: a line whose top is 70 from the bottom edge leaves 30.
                windowLeft = up ? int64_t(windowHeight) - (int64_t(y) - visible.y) - activeLine.value
                                : int64_t(windowHeight) - (y > bottomY ? y - bottomY : bottomY - y);
            }
        }
    } else {
        walk = false;
    }
    if (walk && line.start == kPresUnknown) walk = false;

    // A walk down that starts past its limit ends in a jump whatever lines it meets (the far target's own
    // walk): of them only the first one counts, for which end of the selection the jump shows, and that one
    // starts where the present line ends. They are not laid out.
    if (walk && !up && limitApplies && target->limit < 0) {
        // The end nearer to the starting point is met first. If that is the active one, the other
        // lies beyond it and the jump should try to show both. For a caret the distances are
        // equal, so whole is false.
        if (state == 2 && d0 != 0) whole = Distance(e, line.start) < Distance(o, line.start);
        else if (state == 2 && line.end < end) whole = Distance(e, line.end) < Distance(o, line.end);
        return ComputeJumpTarget(up, whole, pair, &request, target);
    }
    bool stopped = false;
    int64_t total = 0;
    if (walk) {
        bool haveLine = true;
        bool first = true;
        int32_t amount = d0;
        // Nothing of the starting line is hidden, so the first step is its neighbour at full
        // height. Without a neighbour the walk stops with a total of 0.
        if (d0 == 0) {
            const QelError error = up ? GetPreviousLine(&line) : GetNextLine(&line);
            if (error == ssViewErrIndexOutOfRange) {
                haveLine = false;
                stopped = true;
            } else if (error) {
                return error;
            }
            amount = int32_t(line.value);
        }
        if (haveLine && state == 2) whole = Distance(e, line.start) < Distance(o, line.start);
        while (haveLine) {
            if (!first && limitApplies && total >= target->limit) break; // no result: jump instead
            total += amount;
            if (!reached && ComparePositionToLine(e, s, line) == 0) {
                reached = true;
                windowLeft = windowHeight;
            }
            bool goOn = true;
            if (reached) {
                windowLeft -= amount;
                goOn = false;
                // The walk goes past the active line just for the sake of the other end, and while
                // the window has room for both.
                if (whole && checkKind != 2 && ComparePositionToLine(o, s, line) != 0) {
                    if (windowLeft > 0) {
                        goOn = true;
                    } else {
                        // windowLeft is zero or negative here, so adding it takes back the
                        // overshoot. With 50 left and steps of 20, the third step leaves -10 and
                        // the total becomes 50 instead of 60.
                        total += windowLeft;
                    }
                }
            }
            // Past the limit the walk ends at the next turn whatever the next line is (a jump instead): it is
            // not laid out only to be dropped. On the reached first line the next one still decides.
            if (goOn && !(first && reached) && limitApplies && total > target->limit) break;
            LineInfo next = line;
            QelError error = kQelOk;
            if (goOn) {
                error = up ? GetPreviousLine(&next) : GetNextLine(&next);
                // At the block's first or last line the walk ends normally, and the total so far
                // is still a valid distance.
                if (error == ssViewErrIndexOutOfRange) goOn = false;
                else if (error) return error;
            }
            // With the active end in view from the start, a neighbouring line outside the
            // selection means there is nothing more to bring in.
            if (goOn && first && reached && (next.start >= s[1] || next.end <= s[0])) goOn = false;
            if (!goOn) {
                // An active line taller than the window shortens the way up by the excess, 20 for
                // a line of 120 in a window of 100, so the view stops inside the line.
                if (up && ComparePositionToLine(e, s, line) == 0 && int64_t(line.value) > windowHeight)
                    total -= int64_t(line.value) - windowHeight;
                stopped = true;
                break;
            }
            line = next;
            amount = int32_t(line.value);
            first = false;
        }
    }
    if (stopped && (!limitApplies || total <= target->limit)) {
        const int64_t signedTotal = up ? -total : total;
        // The clamp keeps a real distance from equalling kPresUnknownY, which marks a jump.
        target->distance = int32_t(std::clamp<int64_t>(signedTotal, -int64_t(kPresUnknownY) + 1,
                                                       int64_t(kPresUnknownY) - 1));
        target->topPosition = kPresUnknown;
        target->topLineOffset = kPresUnknownY;
        return kQelOk;
    }
    return ComputeJumpTarget(up, whole, pair, &request, target);
}

// Chooses the text position and line offset for the top of the window. The active line goes to one
// edge; if whole is set and the selection fits, the selection is placed as a unit.
QelError DTextBlock::ComputeJumpTarget(bool up, bool whole, const uint32_t* pair, const PresSelectionRequest* request,
                                       PresScrollTarget* target) {
    if (!pair || !request || !target) return ssViewErrInvalidParam;
    target->remainingHeight = 0;
    target->distance = kPresUnknownY;
    uint32_t s[2] = {pair[0], pair[1]};
    if (QelError e = NormalizeRange(s)) return e;
    uint32_t f = ResolveActiveEnd(request->activeEndMode, pair) == 1 ? s[1] : s[0];
    if (s[0] != s[1]) {
        // The range's end is exclusive, so the line wanted is that of the last selected character.
        // For {10, 20} with a line starting at 20, position 19 finds the right one.
        if (f == s[1] && f > start) --f;
    } else if (caretState && caretState->atLineEnd && f > start) {
        // A caret held at a line end shares its position with the next line's start; one step back
        // finds the line where it is drawn.
        LineInfo at{};
        if (QelError e = GetLineAt(f, true, nullptr, &at)) return e;
        if (f == at.start) --f;
    }
    const int32_t windowHeight = target->windowHeight;
    const uint32_t kind = request->checkKind;
    LineInfo fLine{};
    if (QelError e = GetLineAt(f, true, nullptr, &fLine)) return e;
    const int64_t over = int64_t(fLine.value) - windowHeight;
    // Places the line of the position at the window's bottom by searching upwards for the line one
    // window height above.
    auto endAtBottom = [&](uint32_t position) -> QelError {
        uint32_t top = 0;
        int32_t excess = 0, shortfall = 0;
        if (QelError e = FindLineAboveHeight(windowHeight, position, &top, &excess, &shortfall)) return e;
        target->topPosition = top;
        target->topLineOffset = excess;
        target->remainingHeight = shortfall;
        return kQelOk;
    };
    auto fits = [&](bool* out) -> QelError {
        int32_t sum = 0;
        if (QelError e = MeasureLinesHeight(s[0], s[1], windowHeight, &sum)) return e;
        *out = sum != kPresUnknownY;
        return kQelOk;
    };
    if (up) {
        target->topPosition = f;
        if (over > 0) {
            // A line taller than the window shows its lower part: 120 in a window of 100 starts 20
            // down. There is no room for the rest of the selection, so whole is dropped.
            target->topLineOffset = int32_t(over);
            whole = false;
        } else {
            target->topLineOffset = 0;
        }
        if (whole && kind <= 1) {
            bool inWindow = false;
            if (QelError e = fits(&inWindow)) return e;
            // If the selection fits, its first line goes on top; if not, the active line moves to
            // the bottom, replacing the top position and offset set above.
            if (inWindow) target->topPosition = s[0];
            else return endAtBottom(f);
        }
        return kQelOk;
    }
    if (!whole || kind == 2) return endAtBottom(f);
    if (kind <= 1) {
        bool inWindow = false;
        if (QelError e = fits(&inWindow)) return e;
        // Going down, a selection that fits ends at the window's bottom. Its end is exclusive,
        // hence the step back to the last character.
        if (inWindow) return endAtBottom(s[1] > start ? s[1] - 1 : s[1]);
        target->topPosition = f;
        if (over > 0) target->topLineOffset = int32_t(over);
    }
    return kQelOk;
}

}  // namespace vistrel
