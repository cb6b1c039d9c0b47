// The render engine's laid-out line: ascent and descent, the selection marked on the runs, drawing (text,
// selection, the slide icon with its number, bullet, label and note marker), and the mapping between text
// positions and x for the caret and for taps.
#include "slides/views/text/DRenderEngine.h"

#include "slides/model/IModel.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinResourceManager.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>

namespace vistrel {

namespace {

// The first field stays 0 and red, green and blue follow, the same order in which DrawLineContent
// builds a run's colour.
constexpr CanvasColor kEngineBlack{0, 0, 0, 0};

} // namespace

// Prefix items stand only on a paragraph's first line.
#define ENGINE_HAS_BOX (firstLine && paragraph.slideHeader)
// ComputeLineMetrics and DrawLineContent share these tests, so a prefix item that is drawn has
// also been counted in the line's height. A condition changed for one must hold for the other.
#define ENGINE_HAS_BULLET (firstLine && paragraph.bullet)
#define ENGINE_HAS_LABEL (firstLine && paragraph.placeholder != kQelUnknown)

// Measures whatever font the canvas manager has selected at the moment, so SelectRunFont must come
// first. With imageKind 1 the ascent grows until the note marker fits above the font's descent: a
// font 12 high with descent 3 and a marker 16 high give ascent 13 instead of 9.
QelError DRenderEngine::GetRunMetrics(uint32_t imageKind, int32_t* ascent, int32_t* descent) {
    int32_t height = 0, fontDescent = 0;
    if (QelError e = canvasManager->GetFontHeight(&height, &fontDescent)) return e;
    *ascent = height - fontDescent;
    *descent = fontDescent;
    if (imageKind == 1) {
        int32_t markerWidth = 0, markerHeight = 0;
        if (QelError e = NoteMarkerSize(&markerWidth, &markerHeight)) return e;
        *ascent = std::max(*ascent, markerHeight - fontDescent);
        *descent = std::max(*descent, Unit());
    }
    return kQelOk;
}

// Every run and prefix item sits on one baseline, so the largest ascent and the largest descent
// are taken separately: parts of 9 + 3 and 8 + 5 make a line of 9 + 5 = 14, taller than either.
// The members are written only at the end, so a failed measurement leaves the old values in place.
QelError DRenderEngine::ComputeLineMetrics() {
    int32_t ascent = 0, descent = 0;
    // With no runs there is no font to measure, so the ascent starts at one unit; a prefix item
    // can still raise it.
    if (runCount == 0) ascent = Unit();
    for (uint32_t k = 0; k < runCount; ++k) {
        const uint32_t index = runs[k].word >> kPresRunFormatShift;
        // A format index outside the table falls back to plain black text of 10 points. Drawing
        // and the caret use the same fallback, so their metrics agree with the ones taken here.
        const PresRunFormat format = index < formatCount ? formats[index] : PresRunFormat{10, 0, 0};
        if (QelError e = SelectRunFont(format, false)) return e;
        int32_t a = 0, d = 0;
        if (QelError e = GetRunMetrics(0, &a, &d)) return e;
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
    }
    struct Prefix {
        bool present;
        const PresRunFormat* format;
        bool box;
    } prefixes[] = {{ENGINE_HAS_BOX, &slideNumberFormat, true},
                    {ENGINE_HAS_BULLET, &bulletFormat, false},
                    {ENGINE_HAS_LABEL, &labelFormat, false}};
    for (const Prefix& item : prefixes) {
        if (!item.present) continue;
        if (QelError e = SelectRunFont(*item.format, false)) return e;
        int32_t a = 0, d = 0;
        if (QelError e = GetRunMetrics(item.box && paragraph.note ? 1 : 0, &a, &d)) return e;
        if (item.box) {
            // Room for the slide icon's frame above and below the number.
            a += 4 * Unit();
            // DrawSlideIcon puts the bottom edge 3 units below the baseline and makes it 2 units
            // thick, hence 5 units of descent.
            d = std::max(d, 5 * Unit());
        }
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
    }
    lineAscent = ascent;
    lineDescent = descent;
    return kQelOk;
}

// ---- Selection ----

QelError DRenderEngine::MarkSelection() {
    PresSelection selection{};
    if (QelError e = model->GetSelection(&selection)) return e;
    if (!PresSelectionIsValid(&selection) || runCount == 0 || !source) return kQelOk;
    uint32_t start = 0, end = 0;
    const QelError e = source->GetObjectRange(selection.anchorSlide, selection.anchorText, &start, &end);
    // The source answers this when it has no range for the selected object; the line is then drawn
    // unselected instead of failing.
    if (e == ssViewErrInvalidParam) return kQelOk;
    if (e) return e;
    // Anchor and active positions count from the object's start and may come in either order. The
    // sums are made in 64 bits so that a large offset cannot wrap round to a small position.
    const uint64_t low = uint64_t(start) + std::min(selection.anchorPosition, selection.activePosition);
    const uint64_t high = uint64_t(start) + std::max(selection.anchorPosition, selection.activePosition);
    // The selection is half-open, so one that merely touches the line's start or end leaves the
    // runs alone. Passing this test also proves that low fits in 32 bits, which the cast below
    // relies on.
    if (!(low < runs[runCount - 1].end && high > runs[0].start)) return kQelOk;
    const uint32_t h = uint32_t(low);
    const uint32_t g = uint32_t(std::min<uint64_t>(high, 0xFFFFFFFF));
    // Cutting at both ends lets the loop below mark whole runs only. For a run 10 to 20 and a
    // selection 13 to 17 the pieces are 10 to 13, 13 to 17 and 17 to 20, and the middle one is
    // marked. When both ends are equal no non-empty run fits between them, so nothing is marked.
    if (QelError error = SplitRunAt(h, true)) return error;
    if (QelError error = SplitRunAt(g, true)) return error;
    for (uint32_t k = 0; k < runCount; ++k)
        if (runs[k].start >= h && runs[k].end <= g && runs[k].start < runs[k].end) runs[k].word |= kPresRunSelected;
    return kQelOk;
}

// Undoes MarkSelection. The split bit on a run says that it continues in the next one.
void DRenderEngine::ClearSelectionMarks() {
    for (uint32_t k = 0; k < runCount; ++k) runs[k].word &= ~kPresRunSelected;
    // Runs split for a selection are joined again, so a reused line has the runs it was laid out with.
    for (uint32_t k = 0; k + 1 < runCount;) {
        if (!(runs[k].word & kPresRunSplit)) {
            ++k;
            continue;
        }
        // The joined run takes over its neighbour's split bit and k stays where it is, so a run
        // cut twice closes up fully: 10 to 13, 13 to 17, 17 to 20 becomes 10 to 17, 17 to 20 and
        // then 10 to 20. The format index kept is the left piece's, which suits pieces of one run.
        runs[k].end = runs[k + 1].end;
        runs[k].word = (runs[k].word & ~kPresRunSplit) | (runs[k + 1].word & kPresRunSplit);
        std::copy(runs + k + 2, runs + runCount, runs + k + 1);
        --runCount;
    }
    // The last run has no neighbour to join; a bit left on it would swallow a run placed after it
    // later.
    if (runCount > 0) runs[runCount - 1].word &= ~kPresRunSplit;
}

// ---- Drawing ----

QelError DRenderEngine::RenderLine(const PresDrawRequest* draw) {
    const int32_t height = lineAscent + lineDescent;
    CanvasRect r = draw->offscreenRect;
    r.height = std::max(0, std::min(r.height, height - draw->lineYOffset));
    if (QelError e = canvasManager->FillRectWhite(kPresTargetOffscreen, &r)) return e;
    if (QelError e = DrawLineContent(&r, draw->offscreenContentX, draw->lineYOffset)) return e;
    CanvasRect w = draw->windowRect;
    w.height = std::max(0, std::min(w.height, height - draw->windowLineOffset));
    if (w.width <= 0 || w.height <= 0) return kQelOk;
    // Translates the window's part of the line into offscreen coordinates. If the offscreen
    // rectangle starts at content x 100 and the window at 120, copying starts 20 pixels right of
    // r.x; the vertical offsets work the same way. Only the heights are limited here, so the
    // caller must choose rectangles for which this source area has been drawn.
    const CanvasRect from{r.x + draw->windowContentX - draw->offscreenContentX,
                          r.y + draw->windowLineOffset - draw->lineYOffset, w.width, w.height};
    const CanvasPoint to{w.x, w.y};
    return canvasManager->CopyRect(kPresTargetOffscreen, kPresTargetWindow, &from, &to);
}

// contentX is the x on the line that falls on the rectangle's left edge, and lineYOffset the rows
// of the line hidden above its top. Text and prefix items subtract both, so they scroll together.
QelError DRenderEngine::DrawLineContent(const CanvasRect* r, int32_t contentX, int32_t lineYOffset) {
    CanvasRect saved{};
    if (QelError e = canvasManager->GetClipRect(kPresTargetOffscreen, &saved)) return e;
    if (QelError e = canvasManager->SetClipRect(kPresTargetOffscreen, r)) return e;
    const uint32_t length = TextLength();
    for (uint32_t k = 0; k < runCount; ++k) {
        const PresRun& run = runs[k];
        if (run.end <= run.start) continue;
        const uint32_t first = run.start - lineStart, count = run.end - run.start;
        // The cell after a run's last character holds the run's right edge, so that index must
        // exist too. A run that reaches beyond the text or the cells ends the text drawing, but
        // the prefix items still follow.
        if (uint64_t(first) + count > length || first + count >= cellCapacity) break;
        const int32_t spanStart = cells[first].x, spanEnd = cells[first + count].x;
        const uint32_t index = run.word >> kPresRunFormatShift;
        const PresRunFormat format = index < formatCount ? formats[index] : PresRunFormat{10, 0, 0};
        const bool selected = run.word & kPresRunSelected;
        if (QelError e = SelectRunFont(format, selected)) return e;
        int32_t a = 0, d = 0;
        if (QelError e = GetRunMetrics(0, &a, &d)) return e;
        const int32_t x = r->x + spanStart - contentX;
        if (selected) {
            // The fill takes the rectangle's full height, not the run's, so selected runs of
            // different sizes form one even band. It must precede the text, which is drawn over
            // it.
            const CanvasRect fill{x, r->y, spanEnd - spanStart, r->height};
            if (QelError e = canvasManager->FillSelection(kPresTargetOffscreen, &fill)) return e;
        }
        const PresCharCell& lead = cells[first];
        // Tabs and forced breaks show their selection but no glyph. Only the first character is
        // looked at, which relies on such a character starting a run of its own.
        if (lead.charClass == kPresCharTab || (lead.breakFlags & kPresBreakForced)) continue;
        const CanvasColor colour{0, uint8_t(format.colour >> 16), uint8_t(format.colour >> 8), uint8_t(format.colour)};
        if (QelError e = canvasManager->SetTextColor(&colour)) return e;
        // The y given is the top of the text, so a smaller font is moved down to the common
        // baseline: with a line ascent of 14 and a run ascent of 9 it starts 5 pixels lower.
        if (QelError e = canvasManager->DrawText(kPresTargetOffscreen, &text, first, count, x,
                                                 r->y + lineAscent - a - lineYOffset))
            return e;
    }
    if (ENGINE_HAS_BOX) {
        // This font must stay selected through DrawSlideIcon, which draws the number without
        // choosing one.
        if (QelError e = SelectRunFont(slideNumberFormat, false)) return e;
        int32_t a = 0, d = 0;
        if (QelError e = GetRunMetrics(paragraph.note ? 1 : 0, &a, &d)) return e;
        // The same sum as in ComputeLineMetrics; if the two differed, the icon's top could leave
        // the line.
        a += 4 * Unit();
        const int32_t x = r->x + slideNumberX - contentX;
        if (QelError e = DrawSlideIcon(x, r->y + lineAscent - a - lineYOffset, a)) return e;
    }
    struct Item {
        bool present;
        const PresRunFormat* format;
        const VString* label;
        int32_t x;
    } items[] = {{ENGINE_HAS_BULLET, &bulletFormat, &bulletText, bulletX},
                 {ENGINE_HAS_LABEL, &labelFormat, &labelText, labelX}};
    for (const Item& item : items) {
        // An item may be present and still have no text. Byte lengths are halved because the text
        // is UTF-16.
        if (!item.present || item.label->GetByteLength() == 0) continue;
        if (QelError e = SelectRunFont(*item.format, false)) return e;
        int32_t a = 0, d = 0;
        if (QelError e = GetRunMetrics(0, &a, &d)) return e;
        if (QelError e = canvasManager->SetTextColor(&kEngineBlack)) return e;
        if (QelError e = canvasManager->DrawText(kPresTargetOffscreen, item.label, 0, item.label->GetByteLength() / 2,
                                                 r->x + item.x - contentX, r->y + lineAscent - a - lineYOffset))
            return e;
    }
    return canvasManager->SetClipRect(kPresTargetOffscreen, &saved);
}

// x and y are the frame's top left corner, and y + a is the baseline. The corners are cut by 3
// units. Left and top are thin lines, right and bottom bars 2 units thick: with a unit of 1 and a
// width of 30, the top and bottom edges run from x + 3 to x + 24 and the right bar covers x + 27
// to x + 29.
QelError DRenderEngine::DrawSlideIcon(int32_t x, int32_t y, int32_t a) {
    const int32_t u = Unit(), w = slideNumberBoxWidth;
    if (QelError e = canvasManager->SetFillColor(&kEngineBlack)) return e;
    if (QelError e = canvasManager->SetTextColor(&kEngineBlack)) return e;
    const struct {
        CanvasPoint from, to;
    } edges[] = {
        {{x + 3 * u, y}, {x + w - 6 * u, y}},             // top
        {{x + 3 * u, y}, {x, y + 3 * u}},                 // top-left bevel
        {{x, y + 3 * u}, {x, y + a}},                     // left
        {{x + 3 * u, y + a + 3 * u}, {x, y + a}},         // bottom-left bevel
    };
    for (const auto& edge : edges)
        if (QelError e = canvasManager->DrawLine(kPresTargetOffscreen, &edge.from, &edge.to)) return e;
    const CanvasRect bottom{x + 3 * u, y + a + 3 * u, w - 9 * u, 2 * u};
    if (QelError e = canvasManager->FillRect(kPresTargetOffscreen, &bottom)) return e;
    const CanvasPoint bevelFrom{x + w - 6 * u, y + a + 3 * u}, bevelTo{x + w - 3 * u, y + a};
    if (QelError e = canvasManager->DrawLine(kPresTargetOffscreen, &bevelFrom, &bevelTo)) return e;
    const CanvasRect right{x + w - 3 * u, y + 3 * u, 2 * u, a - 3 * u};
    if (QelError e = canvasManager->FillRect(kPresTargetOffscreen, &right)) return e;
    const CanvasPoint topFrom{x + w - 3 * u, y + 3 * u}, topTo{x + w - 6 * u, y};
    if (QelError e = canvasManager->DrawLine(kPresTargetOffscreen, &topFrom, &topTo)) return e;
    // Centres the number over the flat part of the frame, shifted one unit to the right: with a
    // unit of 1, a width of 30 and a number 11 wide it starts at x + (21 - 11) / 2 + 4 = x + 9.
    if (QelError e = canvasManager->DrawText(kPresTargetOffscreen, &slideNumberText, 0,
                                             slideNumberText.GetByteLength() / 2,
                                             x + (w - 9 * u - slideNumberTextWidth) / 2 + 4 * u, y))
        return e;
    if (paragraph.note) {
        // The marker's x is on the line like the box's: both move with the drawing point.
        const CanvasPoint marker{x - slideNumberX + noteMarkerX, y};
        if (QelError e = canvasManager->DrawImage(1, kPresImageNoteMarker, &marker)) return e;
    }
    return kQelOk;
}

// ---- Positions and x ----

uint32_t DRenderEngine::CharIndexToPosition(uint32_t index) const {
    // Counts through the runs' lengths: with runs 10 to 14 and 14 to 20, index 5 passes the first
    // 4 characters and gives 15. An index at or past the end gives the last run's end, the place
    // after the final character.
    uint64_t before = 0;
    for (uint32_t k = 0; k < runCount; ++k) {
        const uint32_t length = runs[k].end - runs[k].start;
        if (index < before + length) return runs[k].start + uint32_t(index - before);
        before += length;
    }
    return runCount > 0 ? runs[runCount - 1].end : lineStart;
}

QelError DRenderEngine::XToPosition(int32_t* x, bool exact, uint32_t* position, uint32_t* linkKind,
                                    uint32_t* linkPosition) {
    if (!x || !position) return ssViewErrInvalidParam;
    // Keeps cells[n], the right edge of the last character, inside the array, since the loop below
    // reads cells[i + 1].
    const uint32_t n = std::min(RunCharacters(), cellCapacity > 0 ? cellCapacity - 1 : 0);
    uint32_t link = kPresLinkNone;
    const int32_t firstX = cellCapacity > 0 ? cells[0].x : 0;
    // The slide number's area stretches from the box to the first character, gap included. It is
    // tested first, so it wins where the note marker would match as well.
    if (ENGINE_HAS_BOX && *x >= slideNumberX && *x < firstX) {
        link = kPresLinkSlideNumber;
    } else if (paragraph.note && *x > noteMarkerX && *x < noteMarkerX + noteMarkerWidth) {
        link = kPresLinkNoteMarker;
    }
    uint32_t index = n;
    for (uint32_t i = 0; i < n; ++i)
        if (cells[i + 1].x > *x) {
            // The nearer edge of the character wins: for one from 10 to 18 the middle is 14, so x
            // 13 lands before it and x 14 after it. An x beyond every cell keeps index n, the
            // line's end.
            const int32_t middle = cells[i].x + (cells[i + 1].x - cells[i].x) / 2;
            index = *x >= middle ? i + 1 : i;
            break;
        }
    // The place after a forced break belongs to the next line, so a tap past the end is put before
    // the break unless the caller asks for the exact place.
    if (!exact && index > 0 && (cells[index - 1].breakFlags & kPresBreakForced)) --index;
    *x = cellCapacity > index ? cells[index].x : 0;
    *position = CharIndexToPosition(index);
    if (linkKind) *linkKind = link;
    if (linkPosition) *linkPosition = lineStart;
    return kQelOk;
}

// At a border between two runs the caret takes the size of the run on its left: with runs 10 to 14
// and 14 to 20, position 14 uses the first and 15 the second. The top is measured from the line's
// top, so that the caret stands on the common baseline.
QelError DRenderEngine::GetCaretMetrics(uint32_t position, int32_t* height, int32_t* top) {
    if (runCount == 0) {
        if (height) *height = lineAscent + lineDescent;
        if (top) *top = 0;
        return kQelOk;
    }
    uint32_t k = 0;
    while (k + 1 < runCount && runs[k + 1].start < position) ++k;
    const uint32_t index = runs[k].word >> kPresRunFormatShift;
    const PresRunFormat format = index < formatCount ? formats[index] : PresRunFormat{10, 0, 0};
    if (QelError e = SelectRunFont(format, false)) return e;
    int32_t a = 0, d = 0;
    if (QelError e = GetRunMetrics(0, &a, &d)) return e;
    if (height) *height = a + d;
    if (top) *top = lineAscent - a;
    return kQelOk;
}

QelError DRenderEngine::MapPosition(const PresLineRequest* request, uint32_t* position, int32_t* x, bool exact,
                                    int32_t* caretHeight, int32_t* caretTop, uint32_t* linkKind,
                                    uint32_t* linkPosition) {
    if (!request || request->start == kQelUnknown || !request->source || !position || !x)
        return ssViewErrInvalidParam;
    if (!canvasManager || !model) return ssViewErrInvalidParam;
    // The cells, runs and ascent read below must be those of the requested line, so this comes
    // before any lookup.
    if (QelError e = EnsureLine(request)) return e;
    if (*position == kQelUnknown) {
        if (QelError e = XToPosition(x, exact, position, linkKind, linkPosition)) return e;
    } else {
        // The reverse of CharIndexToPosition: with runs 10 to 14 and 14 to 20, position 17 gives 4
        // + 3 = 7. A position before the first run gives index 0, and one past the last run gives
        // the line's end.
        uint64_t index = 0;
        for (uint32_t k = 0; k < runCount; ++k) {
            const PresRun& run = runs[k];
            if (*position < run.start) break;
            if (*position <= run.end) {
                index += *position - run.start;
                break;
            }
            index += run.end - run.start;
        }
        index = std::min<uint64_t>(index, RunCharacters());
        *x = index < cellCapacity ? cells[index].x : 0;
        if (linkKind) *linkKind = kPresLinkNone;
        if (linkPosition) *linkPosition = *position;
    }
    // After a hit test *position already holds the place found, so both directions get their caret
    // metrics here.
    if (caretHeight || caretTop) return GetCaretMetrics(*position, caretHeight, caretTop);
    return kQelOk;
}

QelError DRenderEngine::GetLineBreakInfo(const PresLineRequest* request, uint8_t* found, uint32_t* position) {
    if (!request || request->start == kQelUnknown || !request->source) return ssViewErrInvalidParam;
    if (!canvasManager || !model) return ssViewErrInvalidParam;
    if (QelError e = EnsureLine(request)) return e;
    if (found) *found = 0;
    if (position) *position = kQelUnknown;
    const uint64_t n = RunCharacters();
    // Looks past the visible characters at the hanging ones and at the cell closing the line, as
    // far as cells exist.
    const uint64_t reach = std::min<uint64_t>(n + hangingCount + 1, cellCapacity);
    if (reach == 0) return kQelOk;
    // A line whose first character already allows a break has an empty first word, so its end is
    // the line's start.
    const uint32_t ability = cells[0].breakFlags & kPresBreakAfter;
    if (ability) {
        if (found) *found = 1;
        if (position) *position = lineStart;
        return kQelOk;
    }
    // The first character is known to allow no break, so the loop stops at the first one that
    // does. The position reported is that character's own, not the one after it: for a word of 4
    // letters and a space that allows a break, end is 4 and the result lineStart + 4.
    uint64_t end = 1;
    while (end < reach && (cells[end].breakFlags & kPresBreakAfter) == ability) ++end;
    if (end <= n + hangingCount) {
        if (found) *found = 1;
        if (position) *position = uint32_t(lineStart + end);
    }
    return kQelOk;
}

}  // namespace vistrel
