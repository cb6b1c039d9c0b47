// The text block's caret, selection and pen input: arrow keys move the model's selection within the block's
// text object (and report when they cannot, so that the container moves on to a neighbour), the caret bar
// is placed on its line, and taps and drags select by character, word or block or follow a link.
#include "slides/views/blocks/DTextBlock.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>
#include <new>

namespace vistrel {

namespace {

// Bounds how many lines MoveUp and MoveDown may try in turn. Only an extending move takes more
// than one pass, because a plain move commits or returns in the first.
constexpr uint32_t kMovePasses = 5;

} // namespace

// ---- Keys ----

QelError DTextBlock::MoveCaret(uint32_t type, uint32_t flags, uint8_t* handled) {
    if (handled) *handled = 0;
    if (!context || !context->model || !source || !caretState) return ssViewErrInvalidParam;
    // Only the error code of these reads is used. A visible line index that cannot be read stops
    // the move before the selection is looked at or changed.
    if (FirstVisible() != kPresUnknown) {
        LineInfo line{};
        if (QelError e = lines->GetLine(FirstVisible(), &line)) return e;
        if (LastVisible() != kPresUnknown) {
            if (QelError e = lines->GetLine(LastVisible(), &line)) return e;
        }
    }
    PresSelection selection{};
    if (QelError e = context->model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection)) return ssViewErrInvalidParam;
    // The model counts positions from the start of a text object, the move methods from the start
    // of the source. With an object that starts at 100, an anchor at 3 and an active end at 7
    // become the pair {103, 107}. The anchor's object start serves both ends.
    uint32_t objectStart = 0, objectEnd = 0;
    if (QelError e = source->GetObjectRange(selection.anchorSlide, selection.anchorText, &objectStart, &objectEnd))
        return e;
    uint32_t pair[2] = {selection.anchorPosition + objectStart, selection.activePosition + objectStart};
    uint8_t moved = 0;
    QelError result = kQelOk;
    // Each move method edits the pair in place and sets moved. Other types leave the pair alone,
    // so nothing is written to the model for them.
    switch (type) {
    case 0: result = MoveUp(flags, pair, &moved); break;
    case 1: result = MoveDown(flags, pair, &moved); break;
    case 2: result = MoveLeft(flags, pair, &moved); break;
    case 3: result = MoveRight(flags, pair, &moved); break;
    default: break;
    }
    if (result) return result;
    if (moved) {
        // Both ends are turned back into object positions, since a move may have changed the
        // object an end falls in. An anchor that cannot be looked up is tolerated, while a failure
        // on the active end returns before SetSelection.
        uint16_t slide = 0, object = 0;
        if (source->GetItemAt(pair[0], &slide, &object, nullptr) == kQelOk) {
            selection.anchorSlide = slide;
            selection.anchorText = object;
            if (source->GetObjectRange(slide, object, &objectStart, &objectEnd) == kQelOk)
                selection.anchorPosition = pair[0] - objectStart;
        }
        if (QelError e = source->GetItemAt(pair[1], &slide, &object, nullptr)) return e;
        selection.activeSlide = slide;
        selection.activeText = object;
        if (QelError e = source->GetObjectRange(slide, object, &objectStart, &objectEnd)) return e;
        selection.activePosition = pair[1] - objectStart;
        if (QelError e = context->model->SetSelection(&selection)) return e;
    }
    // Types 4 and 5 count as handled although they move nothing here. For the four arrow types a 0
    // tells the caller that the block had no place to go to.
    if (handled) *handled = (type == 4 || type == 5) ? 1 : moved;
    return kQelOk;
}

// p[0] is the anchor and p[1] the active end. The target is worked out first in a signed variable
// and then stored only if it is not below the block start, so a refused move leaves the pair,
// atLineEnd and desiredX as they were.
QelError DTextBlock::MoveLeft(uint32_t flags, uint32_t* p, uint8_t* moved) {
    if (!p || !moved || !caretState) return ssViewErrInvalidParam;
    *moved = 0;
    const bool extend = flags & kCaretExtend;
    // Positions are unsigned: a target one below the block start is start - 1 (or wraps at 0, see below).
    int64_t t = 0;
    // An active end at or past the block's end comes back to end - 1, the last position inside the
    // block. At 0 it stays at 0, and the clamp further down lifts it to start if needed.
    if (extend) {
        t = p[1] >= end ? int64_t(end) - 1 : (p[1] == 0 ? 0 : int64_t(p[1]) - 1);
    } else if (p[0] >= end) {
        t = int64_t(end) - 1;
    } else if (p[0] < p[1]) {
        t = p[0]; // a forward selection collapses to its first end
    } else {
        t = int64_t(p[0]) - 1; // one below the block start at its start: not moved
    }
    // The target is already one position to the left, so a caret at the start of a word looks up
    // what lies before it and goes to the start of that. A target below the block start is not
    // looked up, as it is outside the block.
    if ((flags & kCaretByWord) && t >= int64_t(start)) {
        uint32_t wordStart = 0, wordEnd = 0;
        if (QelError e = GetWordBounds(uint32_t(t), &wordStart, &wordEnd)) return e;
        t = wordStart;
    }
    // An extending move stops at the block start instead of leaving, and therefore reports itself
    // as moved even when the active end was there already.
    if (extend && t < int64_t(start)) t = start;
    if (t >= int64_t(start)) {
        if (!extend) {
            p[0] = uint32_t(t);
            caretState->atLineEnd = 0;
        }
        p[1] = uint32_t(t);
        // Forgetting the column makes the next vertical move measure it again from the new place.
        caretState->desiredX = kPresUnknownY;
        *moved = 1;
    }
    return kQelOk;
}

// Computes a target in 64 bits, so that adding one cannot wrap, and then decides whether it lies
// in the block. For a block over 100 to 120, a caret at 118 moves to 119, while one at 119 gets
// the target 120 and is reported as not moved.
QelError DTextBlock::MoveRight(uint32_t flags, uint32_t* p, uint8_t* moved) {
    if (!p || !moved || !caretState) return ssViewErrInvalidParam;
    *moved = 0;
    const bool extend = flags & kCaretExtend;
    uint64_t t = 0;
    // Word moves start from the active end alone. From above the block a plain move lands on
    // start, an extending one takes in the first word, and from end or beyond the target falls
    // outside the block.
    if (flags & kCaretByWord) {
        const uint32_t a = p[1];
        uint32_t wordStart = 0, wordEnd = 0;
        if (a < start) {
            if (extend) {
                if (QelError e = GetWordBounds(start, &wordStart, &wordEnd)) return e;
                t = wordEnd;
            } else {
                t = start;
            }
        } else if (a < end) {
            if (QelError e = GetWordBounds(a, &wordStart, &wordEnd)) return e;
            t = wordEnd;
        } else {
            t = uint64_t(a) + 1;
        }
    } else if (extend) {
        // An active end above the block enters it by covering the first character, hence start + 1
        // and not start.
        t = p[1] < start ? uint64_t(start) + 1 : uint64_t(p[1]) + 1;
    } else {
        t = p[0] < p[1] ? p[1] : uint64_t(p[1]) + 1; // a forward selection collapses to its second end
    }
    // An extended selection stays within the block, and end - 1 is the furthest its active end can
    // go.
    if (extend && t >= end) t = end - 1;
    if (t <= end) {
        if (!extend) {
            p[0] = uint32_t(t);
            caretState->atLineEnd = 0;
        }
        p[1] = uint32_t(t);
        caretState->desiredX = kPresUnknownY;
    }
    if (t < end) *moved = 1;
    else if (t == end) *moved = p[0] != p[1] ? 1 : 0;
    return kQelOk;
}

// w names a position on the line being left, r the place the move must get above, and f the
// position whose column is measured. Each pass takes the line above w, maps the remembered column
// on it and accepts the hit only if it lies before r.
QelError DTextBlock::MoveUp(uint32_t flags, uint32_t* p, uint8_t* moved) {
    if (!p || !moved || !caretState) return ssViewErrInvalidParam;
    *moved = 0;
    const bool extend = flags & kCaretExtend;
    const bool toEdge = flags & kCaretByWord;
    uint32_t w = p[0];
    if (extend) {
        w = p[1];
        // The active end of a forward selection is exclusive. With {100, 120} and a line that ends
        // at 120, stepping back to 119 picks the line holding the last selected character, not the
        // one below it.
        if (p[1] > p[0] && caretState->desiredX == kPresUnknownY) w = std::min(p[1] - 1, end - 1);
    }
    // A caret shown at a line's end has the same position as the start of the next line. One step
    // back finds the line on which it is seen.
    if (p[0] == p[1] && caretState->atLineEnd && w > 0) --w;
    uint32_t r = 0;
    LineInfo target{};
    for (uint32_t pass = 0; pass < kMovePasses; ++pass) {
        const uint32_t f = extend ? std::min(p[1], end) : p[0];
        if (pass == 0) r = f;
        bool commit = false;
        // The by-word flag turns a vertical move into a jump to the block start, which needs no
        // line lookup and drops the remembered column.
        if (toEdge) {
            w = start;
            caretState->desiredX = kPresUnknownY;
            commit = true;
        } else {
            bool top = false;
            bool noCurrent = false;
            LineInfo current{};
            // A position at or past the end comes from below the block, so the line found at end
            // is itself the target. Below start there is no line above to go to. In both cases
            // there is no current line to measure a column on.
            if (w >= end) {
                if (QelError e = GetLineAt(end, true, nullptr, &target)) return e;
                noCurrent = true;
            } else if (w < start) {
                top = true;
                noCurrent = true;
            } else {
                if (QelError e = GetLineAt(w, false, nullptr, &current)) return e;
                target = current;
                const QelError e = GetPreviousLine(&target);
                if (e == ssViewErrIndexOutOfRange) top = true;
                else if (e) return e;
            }
            // The column is measured once and kept over repeated vertical moves, so that passing a
            // short line does not lose it. It is stored with textX added: a place 25 into the line
            // with a textX of 40 is kept as 65, and textX is taken off again before mapping.
            if (caretState->desiredX == kPresUnknownY) {
                int32_t x = 0;
                if (QelError e = GetXOfPosition(f, noCurrent ? nullptr : &current, &x)) return e;
                caretState->desiredX = x;
            }
            // A plain move from the top line ends with moved still 0, though the column just
            // measured stays stored. An extending move takes in the rest of the line up to the
            // block start.
            if (top) {
                if (!extend) return kQelOk;
                w = start;
                commit = true;
            } else {
                int32_t x = caretState->desiredX - textX;
                // An unknown position asks MapPosition for the position at x. GetXOfPosition uses
                // the same call the other way round, with a known position and x as the answer.
                uint32_t hit = kPresUnknown;
                PresLineRequest r2 = request;
                r2.start = target.start;
                r2.limit = end;
                if (QelError e = Engine()->MapPosition(&r2, &hit, &x, false, nullptr, nullptr, nullptr, nullptr))
                    return e;
                w = hit;
                // A hit at target.end is also the start of the following line. For a collapsed or
                // backward selection it is drawn back by one, so that the active end stays on the
                // target line.
                if (extend && p[0] >= p[1] && w == target.end) w = target.end - 1;
                // A hit that is not above the starting place would make the move stand still or go
                // down. An extending move then tries the next line up, and a plain one settles for
                // r - 1.
                if (w < r) {
                    commit = true;
                } else if (extend) {
                    w = target.start; // one more line up
                } else {
                    w = r - 1;
                    commit = true;
                }
            }
        }
        if (commit) {
            if (!extend) {
                p[0] = w;
                // Marks a caret that belongs after the last character of the target line. For a
                // line from 100 to 120 and a hit at 120, PlaceCaret then looks up 119 and stays on
                // this line. The edge jump looks up no target, so its end must not be compared.
                caretState->atLineEnd = (!toEdge && w == target.end) ? 1 : 0;
            }
            p[1] = w;
            *moved = 1;
            return kQelOk;
        }
    }
    *moved = 1; // five lines without a place: the pair stays
    return kQelOk;
}

// Mirrors MoveUp with the next line as target, but starts from the active end whether or not it
// extends, and steps back from the exclusive end of a forward selection even when a column is
// remembered.
QelError DTextBlock::MoveDown(uint32_t flags, uint32_t* p, uint8_t* moved) {
    if (!p || !moved || !caretState) return ssViewErrInvalidParam;
    *moved = 0;
    const bool extend = flags & kCaretExtend;
    const bool toEdge = flags & kCaretByWord;
    const bool collapsed = p[0] == p[1];
    uint32_t w = p[1];
    if (p[1] > p[0]) w = std::min(p[1] - 1, end - 1);
    if (collapsed && caretState->atLineEnd && w > 0) --w;
    uint32_t r = 0;
    LineInfo target{};
    for (uint32_t pass = 0; pass < kMovePasses; ++pass) {
        const uint32_t f = std::min(p[1], end);
        if (pass == 0) r = f;
        bool commit = false;
        if (toEdge) {
            // The last position inside the block is end - 1, because end is already outside it.
            w = end - 1;
            caretState->desiredX = kPresUnknownY;
            commit = true;
        } else {
            bool bottom = false;
            bool noCurrent = false;
            LineInfo current{};
            // A position above the block enters at its first line. One at or past end has no line
            // below it, which a plain move reports as not moved.
            if (w < start) {
                if (QelError e = GetLineAt(start, false, nullptr, &target)) return e;
                noCurrent = true;
            } else if (w < end) {
                if (QelError e = GetLineAt(w, false, nullptr, &current)) return e;
                target = current;
                const QelError e = GetNextLine(&target);
                if (e == ssViewErrIndexOutOfRange) bottom = true;
                else if (e) return e;
            } else {
                bottom = true;
                noCurrent = true;
            }
            if (caretState->desiredX == kPresUnknownY) {
                int32_t x = 0;
                if (QelError e = GetXOfPosition(f, noCurrent ? nullptr : &current, &x)) return e;
                caretState->desiredX = x;
            }
            if (bottom) {
                if (!extend) return kQelOk;
                w = end - 1;
                commit = true;
            } else {
                int32_t x = caretState->desiredX - textX;
                uint32_t hit = kPresUnknown;
                PresLineRequest r2 = request;
                r2.start = target.start;
                r2.limit = end;
                if (QelError e = Engine()->MapPosition(&r2, &hit, &x, false, nullptr, nullptr, nullptr, nullptr))
                    return e;
                w = hit;
                if (extend && p[0] > p[1] && w == target.end) w = target.end - 1;
                if (w > r) {
                    commit = true;
                } else if (!extend) {
                    if (collapsed) w = r + 1;
                    commit = true;
                } else if (target.end < end) {
                    w = target.start; // one more line down
                } else {
                    w = end - 1;
                    commit = true;
                }
            }
        }
        if (commit) {
            // Mapping on the last line can answer end. An extended selection is kept one short of
            // it, inside the block.
            if (extend && w >= end) w = end - 1;
            if (!extend) {
                p[0] = w;
                caretState->atLineEnd = (!toEdge && w == target.end) ? 1 : 0;
            }
            p[1] = w;
            *moved = 1;
            return kQelOk;
        }
    }
    *moved = 1;
    return kQelOk;
}

// Finds the text object at a source position, asks the model for the word there and converts the
// answer back. With an object starting at 100, position 107 is asked as 7, and a word from 5 to 9
// comes back as 105 to 109. The result is cut to the block, since the object may reach beyond it.
QelError DTextBlock::GetWordBounds(uint32_t position, uint32_t* wordStart, uint32_t* wordEnd) {
    if (!wordStart || !wordEnd || !source || !context || !context->model) return ssViewErrInvalidParam;
    uint16_t slide = 0, object = 0;
    if (QelError e = source->GetItemAt(position, &slide, &object, nullptr)) return e;
    uint32_t a = 0, b = 0;
    if (QelError e = source->GetObjectRange(slide, object, &a, &b)) return e;
    // An empty object has no word to ask for, so the answer is an empty range at the position
    // itself.
    if (a == b) {
        *wordStart = *wordEnd = position;
        return kQelOk;
    }
    uint32_t s = 0, e = 0;
    if (QelError error = context->model->GetWordBoundaries(slide, object, position - a, true, &s, &e)) return error;
    *wordStart = std::max(s + a, start);
    *wordEnd = std::min(e + a, end);
    return kQelOk;
}

QelError DTextBlock::GetXOfPosition(uint32_t position, const LineInfo* line, int32_t* x) {
    if (!x) return ssViewErrInvalidParam;
    // Without a current line, or with a position off that line, the middle of the block stands in
    // for the column. A width of 400 and a textX of 20 give 220. The line's end counts as on the
    // line, because a caret can stand there.
    int32_t at = width / 2;
    if (line && position >= line->start && position <= line->end) {
        DRenderEngine* engine = Engine();
        if (!engine) return ssViewErrInvalidParam;
        PresLineRequest r = request;
        r.start = line->start;
        r.limit = end;
        uint32_t p = position;
        if (QelError e = engine->MapPosition(&r, &p, &at, false, nullptr, nullptr, nullptr, nullptr)) return e;
    }
    *x = at + textX;
    return kQelOk;
}

// The caret's column is two units wide and centred on x as far as the edges allow. With a unit of
// 2, x = 10 gives 8 to 12 and x = 1 starts at 0. At x equal to a width of 300 it shifts one unit
// further left and covers 296 to 300.
void DTextBlock::GetCaretColumn(int32_t x, int32_t* left, int32_t* columnWidth) const {
    DCanvasManager* canvas = context && context->platformExtender ? context->platformExtender->GetCanvasManager()
                                                                   : nullptr;
    const int32_t unit = canvas && canvas->metrics.metricsSet > 0 ? canvas->metrics.metricsSet : 1;
    int32_t l = x - std::min(x, unit);
    if (x == width) l -= unit;
    if (left) *left = l;
    if (columnWidth) *columnWidth = 2 * unit;
}

QelError DTextBlock::PlaceCaret(uint32_t p) {
    if (!context || !caretState || !lines) return ssViewErrInvalidParam;
    // q picks the line and p the place on it. They differ for a caret at a line's end, where p
    // already belongs to the following line.
    const uint32_t q = caretState->atLineEnd && p > start ? p - 1 : p;
    if (lines->Count() == 0 || FirstVisible() == kPresUnknown) return kQelOk;
    LineInfo first{};
    if (QelError e = lines->GetLine(0, &first)) return e;
    // Positions outside the lines laid out so far, or outside the visible ones, are not an error:
    // the caret bar is left where it is.
    if (q < first.start || q >= lines->EndPosition()) return kQelOk;
    LineInfo top{};
    if (QelError e = lines->GetLine(FirstVisible(), &top)) return e;
    if (q < top.start) return kQelOk;
    if (LastVisible() != kPresUnknown) {
        LineInfo bottom{};
        if (QelError e = lines->GetLine(LastVisible(), &bottom)) return e;
        if (q >= bottom.end) return kQelOk;
    }
    LineInfo line{};
    if (QelError e = GetLineAt(q, false, nullptr, &line)) return e;
    int32_t y = 0;
    if (line.start > top.start) {
        if (QelError e = MeasureLinesHeight(top.start, line.start, kPresUnknownY, &y)) return e;
        if (y == kPresUnknownY) return kQelOk;
    }
    DRenderEngine* engine = Engine();
    if (!engine) return ssViewErrInvalidParam;
    PresLineRequest r = request;
    r.start = line.start;
    r.limit = end;
    // Maps p and not q, so that a caret at a line's end gets the x after the last character
    // instead of the one before it.
    uint32_t mapped = p;
    int32_t x = 0, caretHeight = 0, caretTop = 0;
    if (QelError e = engine->MapPosition(&r, &mapped, &x, false, &caretHeight, &caretTop, nullptr, nullptr)) return e;
    int32_t left = 0, columnWidth = 0;
    GetCaretColumn(x, &left, &columnWidth);
    // The hidden part of the top line is taken off the height of the lines above. With visible.y
    // at 50, 40 of lines above, 10 hidden and a caretTop of 3, the bar starts at 83.
    const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    const CanvasRect rect{left + visible.x - visible.contentX, visible.y + y - offset + caretTop, columnWidth,
                          caretHeight};
    if (!context->caret) return kQelOk;
    if (QelError e = context->caret->SetPosition(&rect, this)) return e;
    return context->caret->StartBlinking(false);
}

// ---- Pen ----

QelError DTextBlock::HitTest(const CanvasPoint* point, bool flag, uint32_t* position, uint32_t* objectPosition,
                             uint32_t* objectKind, uint8_t* atLineEnd) {
    // Outputs are cleared first, so that a point off the lines returns kQelOk with an unknown
    // position. Callers have to test the position as well as the error.
    if (position) *position = kPresUnknown;
    if (objectPosition) *objectPosition = kPresUnknown;
    if (objectKind) *objectKind = kPresLinkNone;
    if (atLineEnd) *atLineEnd = 0;
    if (!point) return ssViewErrInvalidParam;
    LineInfo line{};
    const QelError e = GetLineAtY(point->y, &line);
    if (e == ssViewErrIndexOutOfRange) return kQelOk;
    if (e) return e;
    DRenderEngine* engine = Engine();
    if (!engine) return ssViewErrInvalidParam;
    PresLineRequest r = request;
    r.start = line.start;
    r.limit = end;
    // Turns a window x into a content x: a point at 130 with the area at 20 and scrolled by 50
    // becomes 160.
    int32_t x = point->x - visible.x + visible.contentX;
    uint32_t hit = kPresUnknown, kind = kPresLinkNone, object = kPresUnknown;
    if (QelError error = engine->MapPosition(&r, &hit, &x, flag, nullptr, nullptr, &kind, &object)) return error;
    if (position) *position = hit;
    if (objectKind) *objectKind = kind;
    if (objectPosition) *objectPosition = kind != kPresLinkNone ? object : kPresUnknown;
    if (atLineEnd && hit == line.end) *atLineEnd = 1;
    return kQelOk;
}

// Widens a position to the current selection unit: nothing for 0, the word for 1, the whole block
// up to end - 1 for 2. When backward is set the two ends are swapped, so that rangeEnd is the end
// a drag away from the anchor needs.
QelError DTextBlock::GetSelectionUnitRange(uint32_t p, bool atLineEnd, bool backward, uint32_t* rangeStart,
                                           uint32_t* rangeEnd) {
    if (!rangeStart || !rangeEnd || !caretState) return ssViewErrInvalidParam;
    uint32_t a = p, b = p;
    QelError result = kQelOk;
    if (caretState->selectionUnit == 1) {
        result = GetWordBounds(p, &a, &b);
        // At a line's end the position equals the start of the next line's first word. The word
        // before it is the one under the pen, so the lookup is repeated one position back.
        if (!result && !backward && atLineEnd && p == a && p > start) result = GetWordBounds(p - 1, &a, &b);
    } else if (caretState->selectionUnit == 2) {
        a = start;
        b = end - 1;
    }
    *rangeStart = backward ? b : a;
    *rangeEnd = backward ? a : b;
    return result;
}

QelError DTextBlock::OnPenDown(uint8_t skip, uint32_t taps, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (handled) *handled = 1;
    if (!point) return ssViewErrInvalidParam;
    // The point is kept even when the event is skipped. OnPenUp maps it again to learn what the
    // pen went down on.
    penDown = *point;
    if (skip) return kQelOk;
    if (!context || !context->model || !source || !caretState) return ssViewErrInvalidParam;
    uint32_t h = kPresUnknown, kind = kPresLinkNone;
    uint8_t atLineEnd = 0;
    const QelError hit = HitTest(point, false, &h, &penDownObject, &kind, &atLineEnd);
    caretState->desiredX = kPresUnknownY;
    caretState->selectionUnit = 0;
    if (hit) return hit;
    if (h == kPresUnknown) return ssViewErrNoPositionAtPoint;
    uint16_t slide = 0, object = 0;
    // A tap on a link starts no text selection. objectTap makes OnPenMove ignore the drag, and the
    // view switch waits until OnPenUp finds the pen on the same object.
    if (penDownObject != kPresUnknown && kind != kPresLinkNone) {
        objectTap = 1;
        caretState->atLineEnd = 0;
        if (QelError e = source->GetItemAt(penDownObject, &slide, &object, nullptr)) return e;
        PresSelection selection{};
        if (QelError e = context->model->GetSelection(&selection)) return e;
        // The selection is moved to the start of the link's text object only if it was in another
        // one. A selection already in that object keeps its positions.
        if (PresSelectionIsValid(&selection) &&
            (selection.anchorSlide != slide || selection.anchorText != object)) {
            anchorSlide = slide;
            anchorText = object;
            anchorOffset = 0;
            const PresSelection moved{slide, object, 0, slide, object, 0};
            return context->model->SetSelection(&moved);
        }
        return kQelOk;
    }
    // One tap selects by character, two by word, and any other count by block. OnPenMove reads the
    // unit again while dragging.
    caretState->selectionUnit = taps == 1 ? 0 : (taps == 2 ? 1 : 2);
    caretState->atLineEnd = atLineEnd;
    // A tap right of the last paragraph end answers the block end, which belongs to the next text object.
    if (h >= end) h = end - 1;
    uint32_t u0 = 0, u1 = 0;
    if (QelError e = GetSelectionUnitRange(h, false, false, &u0, &u1)) return e;
    if (QelError e = source->GetItemAt(u0, &slide, &object, nullptr)) return e;
    if (u1 >= end) u1 = end - 1;
    anchorSlide = slide;
    anchorText = object;
    // The offsets stored here and given to the model are counted from the block start. They match
    // object positions as long as the block begins where its text object does.
    anchorOffset = int32_t(u0 - start);
    const PresSelection selection{slide, object, u0 - start, slide, object, u1 - start};
    return context->model->SetSelection(&selection);
}

QelError DTextBlock::OnPenMove(uint8_t skip, uint32_t, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (skip) {
        if (handled) *handled = 0;
        return kQelOk;
    }
    if (handled) *handled = 1;
    if (objectTap) return kQelOk;
    if (!point) return ssViewErrInvalidParam;
    if (!context || !context->model || !source) return ssViewErrInvalidParam;
    uint32_t h = kPresUnknown;
    uint8_t atLineEnd = 0;
    // A drag past an edge with hidden text behind it scrolls and takes its position from there.
    // Otherwise the point is brought into the area first, so a drag just outside still selects.
    if (IsPointBeyondContent(point)) {
        const QelError e = AutoScrollToPoint(point, &h);
        if (e && e != ssViewErrIndexOutOfRange) return e;
    } else {
        CanvasPoint clamped = *point;
        if (QelError e = ClampPointToArea(&clamped, this, nullptr)) return e;
        if (QelError e = HitTest(&clamped, false, &h, nullptr, nullptr, &atLineEnd)) return e;
    }
    if (h == kPresUnknown) return kQelOk;
    if (h >= end) h = end - 1;
    uint32_t objectStart = 0, objectEnd = 0;
    if (QelError e = source->GetObjectRange(anchorSlide, anchorText, &objectStart, &objectEnd)) return e;
    const uint32_t anchorAt = objectStart + uint32_t(anchorOffset);
    uint32_t u0 = 0, u1 = 0;
    // The side of the anchor decides which end of the unit follows the pen. With the anchor at
    // 105, a drag back into a word from 90 to 95 extends to 90, and a drag on into one from 110 to
    // 116 extends to 116.
    if (QelError e = GetSelectionUnitRange(h, atLineEnd, h < anchorAt, &u0, &u1)) return e;
    uint16_t slide = 0, object = 0;
    if (QelError e = source->GetItemAt(h, &slide, &object, nullptr)) return e;
    if (u1 >= end) u1 = end - 1;
    const PresSelection selection{anchorSlide, anchorText, uint32_t(anchorOffset), slide, object, u1 - start};
    return context->model->SetSelection(&selection);
}

QelError DTextBlock::OnPenUp(uint8_t skip, uint32_t, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (skip) {
        if (handled) *handled = 0;
        return kQelOk;
    }
    // A missing point does not return at once, because the state of the tap must still be reset at
    // the end whatever went wrong.
    QelError result = point ? kQelOk : ssViewErrInvalidParam;
    uint32_t h = kPresUnknown, o = kPresUnknown, kind = kPresLinkNone, kindDown = kPresLinkNone;
    if (!result) result = HitTest(point, false, &h, &o, &kind, nullptr);
    if (!result) result = HitTest(&penDown, false, nullptr, nullptr, &kindDown, nullptr);
    if (!result) {
        // A link is followed only if the pen went down and came up on the same object and both
        // places map to a link. Otherwise a release that leaves a collapsed selection puts the
        // caret bar there.
        if (o != kPresUnknown && o == penDownObject && kindDown != kPresLinkNone && kind != kPresLinkNone) {
            result = PostSwitchView(kind, o);
        } else if (!objectTap && context && context->model) {
            PresSelection selection{};
            result = context->model->GetSelection(&selection);
            if (!result && PresSelectionIsValid(&selection) && PresSelectionIsCollapsed(&selection) &&
                h != kPresUnknown)
                result = PlaceCaret(h);
        }
    }
    objectTap = 0;
    penDownObject = kPresUnknown;
    if (handled) *handled = 1;
    return result;
}

QelError DTextBlock::PostSwitchView(uint32_t kind, uint32_t position) {
    uint32_t code = 0;
    if (kind == kPresLinkSlideNumber) code = DSwitchViewMessage::kSlideView;
    else if (kind == kPresLinkNoteMarker) code = DSwitchViewMessage::kNotesView;
    else return ssViewErrInvalidParam;
    if (!source || !context || !context->platformExtender) return ssViewErrInvalidParam;
    DSwitchViewMessage* message = new (std::nothrow) DSwitchViewMessage(DSwitchViewMessage::kSwitch, code, 0);
    if (!message) return ssViewErrMemoryError;
    uint16_t slide = 0, object = 0;
    // From here on the message has to be released on every way out, after a failed lookup as well
    // as after the notification.
    if (QelError e = source->GetItemAt(position, &slide, &object, nullptr)) {
        message->Release();
        return e;
    }
    message->slideIndex = slide;
    const QelError e = ListenerMapNotify(context->platformExtender->GetListenerMap(), DViewBlock::kSwitchKey, message);
    message->Release();
    return e;
}

// Answers true only if the point is above or below the area and text is hidden on that side, which
// is when OnPenMove should scroll. A point that is merely left or right of the area gives false.
bool DTextBlock::IsPointBeyondContent(const CanvasPoint* point) {
    if (!point || !IsPointOutsideArea(point)) return false;
    if (point->y >= visible.y && int64_t(point->y) < int64_t(visible.y) + std::max(visible.height, 1)) return false;
    if (point->y < visible.y) {
        if (FirstVisible() == kPresUnknown) return false;
        LineInfo top{};
        if (lines->GetLine(FirstVisible(), &top) != kQelOk) return false;
        const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
        return !(top.start == start && offset == 0);
    }
    if (visible.height <= 0 || FirstVisible() == kPresUnknown || LastVisible() == kPresUnknown) return false;
    LineInfo bottom{};
    if (lines->GetLine(LastVisible(), &bottom) != kQelOk) return false;
    if (bottom.end < end) return true;
    const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    LineInfo at{};
    int32_t inLine = 0, total = 0;
    // The block's last line is showing, but may be cut. A line's value is its height, so an area
    // ending 12 into a line of 20 leaves text hidden, while one ending at 20 does not.
    const QelError e = FindLineAtHeight(visible.height, offset, FirstVisible(), LastVisible(), &at, &inLine, &total);
    if (e == ssViewErrIndexOutOfRange) return false; // the content ends above the bottom
    return e == kQelOk && inLine != int32_t(at.value);
}

QelError DTextBlock::AutoScrollToPoint(const CanvasPoint* point, uint32_t* position) {
    if (position) *position = kPresUnknown;
    if (!point || !context || !context->platformExtender) return ssViewErrInvalidParam;
    DCanvasManager* canvas = context->platformExtender->GetCanvasManager();
    const int32_t l = canvas ? canvas->metrics.lineHeight : 0;
    int32_t hitX = 0, horizontal = 0, vertical = 0;
    bool sideways = false;
    if (point->x < visible.x) {
        // Sideways, the position is looked for one line height beyond the visible edge, held
        // within 0 and the block's width, so that the selection runs ahead of the scroll.
        hitX = std::max(0, visible.contentX - l);
        horizontal = l;
        sideways = true;
    } else if (int64_t(point->x) >= int64_t(visible.x) + visible.width) {
        hitX = int32_t(std::min<int64_t>(width, int64_t(visible.contentX) + visible.width + l));
        horizontal = l;
        sideways = true;
    }
    if (FirstVisible() == kPresUnknown) return ssViewErrIndexOutOfRange;
    const int32_t offset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    LineInfo target{};
    if (point->y < visible.y) {
        if (QelError e = lines->GetLine(FirstVisible(), &target)) return e;
        // Upwards, a cut top line is uncovered first by its hidden part. Only when it shows whole
        // does the line before it become the target, with its full height as the distance.
        if (offset != 0) {
            vertical = offset;
        } else {
            LineInfo previous = target;
            const QelError e = GetPreviousLine(&previous);
            if (e == ssViewErrIndexOutOfRange) {
                vertical = l;
            } else if (e) {
                return e;
            } else {
                target = previous;
                vertical = int32_t(previous.value);
            }
        }
        // Without a sideways pull, dragging up maps the left visible edge and dragging down the
        // right one, so the target line is taken in across the visible width.
        if (!sideways) hitX = visible.contentX;
    } else if (int64_t(point->y) >= int64_t(visible.y) + visible.height) {
        int32_t inLine = 0, total = 0;
        const QelError e = FindLineAtHeight(visible.height, offset, FirstVisible(), LastVisible(), &target, &inLine,
                                            &total);
        if (e && e != ssViewErrIndexOutOfRange) return e;
        // The hidden rest of the bottom line is scrolled in first: 12 shown of 20 leave 8. If the
        // area ends on a line boundary, the next line is the target.
        const int32_t hidden = e ? 0 : int32_t(target.value) - inLine;
        if (hidden > 0 && inLine != 0) {
            vertical = hidden;
        } else {
            LineInfo next = target;
            const QelError error = GetNextLine(&next);
            if (error == ssViewErrIndexOutOfRange) {
                vertical = l;
            } else if (error) {
                return error;
            } else {
                target = next;
                vertical = int32_t(next.value);
            }
        }
        if (!sideways) hitX = int32_t(std::min<int64_t>(int64_t(visible.contentX) + visible.width, kPresUnknownY - 1));
    } else {
        if (QelError e = GetLineAtY(point->y, &target)) return e;
    }
    DRenderEngine* engine = Engine();
    if (!engine) return ssViewErrInvalidParam;
    PresLineRequest r = request;
    r.start = target.start;
    r.limit = end;
    uint32_t hit = kPresUnknown;
    if (QelError e = engine->MapPosition(&r, &hit, &hitX, true, nullptr, nullptr, nullptr, nullptr)) return e;
    if (position) *position = hit;
    // Tall lines would make the text jump. With a line height of 18, a distance of 30 stays, while
    // 50 is cut to 18.
    if (vertical > 2 * l) vertical = l;
    return RequestScrollToPoint(point, horizontal, vertical);
}

}  // namespace vistrel
