// The text block on screen: lines drawn into the offscreen surface strip by strip as they come into view,
// copied back to the window on request, and the visible area grown, shrunk and scrolled.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/ViewContext.h"
#include "slides/views/text/DPowerPointFlattener.h"

#include <algorithm>
#include <cstdlib>

namespace vistrel {

// Maps a window rectangle to its place in the offscreen surface, whose origin and scroll position
// may differ from the window's. An area at x 10 scrolled by 30 and a surface at 0 scrolled by 20
// give a shift of 0. Vertical scroll enters only when both positions are known.
QelError DTextBlock::RedrawArea(const CanvasRect* rect) {
    if (!rect || !context || !context->platformExtender) return ssViewErrInvalidParam;
    DCanvasManager* canvas = context->platformExtender->GetCanvasManager();
    if (!canvas) return ssViewErrInvalidParam;
    const int64_t dx = int64_t(drawn.x) - visible.x - drawn.contentX + visible.contentX;
    int64_t dy = int64_t(drawn.y) - visible.y;
    if (visible.contentY != kPresUnknownY && drawn.contentY != kPresUnknownY)
        dy += int64_t(visible.contentY) - drawn.contentY;
    const CanvasRect from{int32_t(rect->x + dx), int32_t(rect->y + dy), rect->width, rect->height};
    const CanvasPoint to{rect->x, rect->y};
    return canvas->CopyRect(kPresTargetOffscreen, kPresTargetWindow, &from, &to);
}

// Lays out and draws line after line from position until the strip is full or the block ends. Both
// rectangles move down with each line, so on return window->height is what stayed unfilled, which
// GrowVisibleBottom relies on. A position outside the block draws nothing.
QelError DTextBlock::DrawLines(uint32_t position, int32_t skip, int32_t contentY, int32_t visibleContentX,
                               int32_t drawnContentX, CanvasRect* offscreen, CanvasRect* window, uint32_t* lastLineStart) {
    if (!offscreen || !window) return ssViewErrInvalidParam;
    DRenderEngine* engine = Engine();
    if (!engine || !lines) return ssViewErrInvalidParam;
    if (position < start || position >= end) return kQelOk;
    LineInfo line{};
    const uint32_t index = lines->FindLine(position);
    if (index != kQelUnknown) {
        if (QelError e = lines->GetLine(index, &line)) return e;
    } else {
        if (QelError e = GetLineAt(position, false, nullptr, &line)) return e;
    }
    uint32_t lineStart = line.start;
    // Only the first line can be cut at the top, so the skip is used once and reset to 0 after
    // that line.
    int32_t k = skip;
    int64_t c = contentY;
    while (window->height > 0 && lineStart < end) {
        request.start = lineStart;
        request.limit = end;
        PresDrawRequest draw;
        draw.windowRect = *window;
        draw.windowContentX = visibleContentX;
        draw.windowLineOffset = k;
        draw.offscreenRect = *offscreen;
        draw.offscreenContentX = drawnContentX;
        draw.lineYOffset = k;
        draw.markSelection = 1;
        uint32_t lineEnd = 0;
        int32_t h = 0;
        if (QelError e = engine->LayoutLine(&request, &lineEnd, &h, &draw)) return e;
        // A line that does not end after its start would be drawn again for ever.
        if (lineEnd <= lineStart || lineEnd > end) return ssViewErrCannotRenderLine;
        // Lines met for the first time are added to the line list, which lets PlaceCaret find the
        // line further down in the same pass.
        if (lines->FindLine(lineStart) == kQelUnknown) {
            const LineInfo added{lineStart, lineEnd, uint32_t(std::max(h, 0)), 0};
            if (QelError e = lines->AppendLine(&added, lineEnd, false)) return e;
        }
        // A line of height 20 with 8 skipped uses up 12 rows of the strip.
        const int32_t step = std::max(0, h - k);
        window->y += step;
        window->height -= step;
        offscreen->y += step;
        offscreen->height -= step;
        // The block's known height grows only when the line begins exactly where that height ends,
        // so drawing a line again does not count it twice. Sums are held below kPresUnknownY,
        // which would otherwise read as unknown.
        if (c != kPresUnknownY && height != kPresUnknownY && c == height) {
            height = int32_t(std::min<int64_t>(int64_t(height) + h, kPresUnknownY - 1));
            if (lineEnd >= end) complete = 1;
        }
        if (c != kPresUnknownY) c = std::min<int64_t>(c + step, kPresUnknownY - 1);
        if (lastLineStart) *lastLineStart = lineStart;
        // The caret goes on the line that holds a collapsed selection of this pane's kind of text.
        if (context->model) {
            PresSelection selection{};
            if (context->model->GetSelection(&selection) == kQelOk && PresSelectionIsValid(&selection) &&
                PresSelectionIsCollapsed(&selection) && source &&
                ((source->kind == 2) == (selection.activeText == kPresNotesText))) {
                uint32_t objectStart = 0, objectEnd = 0;
                if (source->GetObjectRange(selection.activeSlide, selection.activeText, &objectStart, &objectEnd) ==
                    kQelOk) {
                    const uint64_t t = uint64_t(objectStart) + selection.activePosition;
                    const bool atEnd = caretState && caretState->atLineEnd;
                    // A position on the boundary of two lines belongs to both. For a line from 100
                    // to 120, a caret at 120 is placed here only with atLineEnd set, and otherwise
                    // with the line that starts at 120.
                    if ((t > lineStart || (t == lineStart && !atEnd)) && (t < lineEnd || (t == lineEnd && atEnd))) {
                        if (QelError e = PlaceCaret(uint32_t(t))) return e;
                    }
                }
            }
        }
        lineStart = lineEnd;
        k = 0;
    }
    return kQelOk;
}

// Redraws the visible lines that overlap the range, taken as half-open at both sides. The heights
// of the lines passed over give the strip's top: with a first line of 20 cut by 5, a strip on the
// second line starts 15 down.
QelError DTextBlock::RedrawRange(uint32_t rangeStart, uint32_t rangeEnd) {
    if (FirstVisible() == kPresUnknown || LastVisible() == kPresUnknown) return kQelOk;
    int64_t above = 0;
    LineInfo line{};
    for (uint32_t k = FirstVisible(); k <= LastVisible(); ++k) {
        if (QelError e = lines->GetLine(k, &line)) return e;
        const int64_t shown = int64_t(line.value) - (k == FirstVisible() ? visible.topLineOffset : 0);
        if (line.start < rangeEnd && line.end > rangeStart) {
            // This and every later overlapping visible line are drawn again.
            int64_t stripHeight = 0;
            LineInfo later = line;
            for (uint32_t j = k; j <= LastVisible(); ++j) {
                if (QelError e = lines->GetLine(j, &later)) return e;
                if (!(later.start < rangeEnd && later.end > rangeStart)) break;
                stripHeight += int64_t(later.value) - (j == FirstVisible() ? visible.topLineOffset : 0);
            }
            // The strip must fit both the visible area and the offscreen surface below the lines
            // passed over. Nothing is drawn if no rows remain.
            stripHeight = std::min<int64_t>(stripHeight, std::min<int64_t>(visible.height, drawn.height) - above);
            if (stripHeight <= 0) return kQelOk;
            CanvasRect window{visible.x, int32_t(visible.y + above), visible.width, int32_t(stripHeight)};
            CanvasRect offscreen{drawn.x, int32_t(drawn.y + above), visible.width, int32_t(stripHeight)};
            // The unknown content position keeps DrawLines from adding to the block's height for
            // lines that are only being repeated.
            return DrawLines(line.start, k == FirstVisible() ? visible.topLineOffset : 0, kPresUnknownY,
                             visible.contentX, drawn.contentX, &offscreen, &window, nullptr);
        }
        above += shown;
    }
    return kQelOk;
}

QelError DTextBlock::PaintedEndOffset(int32_t* offset, LineInfo* line) {
    *offset = 0;
    // Finds the line on which the painted area ends and how far into it. When the lines run out
    // first, the offset becomes the line's whole height, which callers read as "go on with the
    // next line".
    int32_t total = 0;
    const QelError e = FindLineAtHeight(painted.height, drawn.topLineOffset == kPresUnknownY ? 0 : drawn.topLineOffset,
                                        FirstVisible(), LastVisible(), line, offset, &total);
    if (e == ssViewErrIndexOutOfRange) {
        *offset = int32_t(line->value);
        return kQelOk;
    }
    return e;
}

// Expects the area to have grown by the amount already, so the new strip is its last rows: a
// height of 100 after growing by 30 gives rows 70 to 100. On return the amount holds what the
// content could fill.
QelError DTextBlock::GrowVisibleBottom(int32_t* amount) {
    const int32_t a = *amount;
    CanvasRect window{visible.x, visible.y + visible.height - a, visible.width, a};
    CanvasRect offscreen{drawn.x - drawn.contentX + visible.contentX, drawn.y + visible.height - a, visible.width, a};
    if (painted.width <= 0 || painted.height <= 0) painted.width = drawn.x + drawn.width - painted.x;
    const int32_t right = painted.x + painted.width;
    // The offscreen strip is stretched to the painted area's left and right edges, so that new
    // rows are as wide as the rows above them.
    offscreen.x = std::min(offscreen.x, painted.x);
    offscreen.width = right - offscreen.x;
    LineInfo line{};
    int32_t skip = 0;
    // Drawing resumes inside the line where painting stopped, or at the next line if that one is
    // done. With no next line, start is set to the line's end, which makes the test before
    // DrawLines fail at the block's end.
    if (LastVisible() != kPresUnknown) {
        int32_t offset = 0;
        if (QelError e = PaintedEndOffset(&offset, &line)) return e;
        skip = offset;
        if (offset >= int32_t(line.value)) {
            LineInfo next = line;
            const QelError e = GetNextLine(&next);
            if (e == ssViewErrIndexOutOfRange) {
                line.start = line.end;
            } else if (e) {
                return e;
            } else {
                line = next;
            }
            skip = 0;
        }
    } else {
        if (QelError e = GetLineAt(visible.topPosition, true, nullptr, &line)) return e;
        skip = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
        if (skip >= int32_t(line.value)) {
            visible.topLineOffset = drawn.topLineOffset = 0;
            LineInfo next = line;
            const QelError e = GetNextLine(&next);
            if (e && e != ssViewErrIndexOutOfRange) return e;
            if (!e) line = next;
            else line.start = line.end;
            skip = 0;
        }
        lines->anchorLine = lines->FindLine(line.start);
    }
    // Must come after PaintedEndOffset, which needs the old painted height to find where drawing
    // resumes.
    painted.height += a;
    const int32_t contentY = visible.contentY == kPresUnknownY ? kPresUnknownY : visible.contentY + visible.height - a;
    uint32_t last = kPresUnknown;
    if (line.start < end) {
        if (QelError e = DrawLines(line.start, skip, contentY, visible.contentX, drawn.contentX, &offscreen, &window,
                                   &last))
            return e;
    }
    if (last != kPresUnknown) lines->anchorLine2 = lines->FindLine(last);
    // Rows left over are given back. If 50 were asked and 30 filled, the painted area and the
    // visible bottom both shrink by 20 and the amount becomes 30.
    if (window.height > 0) {
        // The content ended before the strip was filled.
        painted.height -= window.height;
        AdjustAreaEdge(0, 1, -window.height);
        *amount = a - window.height;
    }
    return kQelOk;
}

QelError DTextBlock::GrowVisibleTop(int32_t* amount) {
    const int32_t asked = *amount;
    int32_t possible = 0, topOffset = 0;
    uint32_t topPosition = kPresUnknown;
    // Amounts are negative on the way up. If -50 was asked and -30 is possible, the edge moved by
    // the caller goes back down by 20 and the band to draw is 30 high.
    if (QelError e = GetScrollUpExtent(asked, &possible, &topPosition, &topOffset)) return e;
    // The new top has to be in place before DrawLines runs, because PlaceCaret measures from the
    // visible top line and its offset.
    visible.topPosition = drawn.topPosition = topPosition;
    visible.topLineOffset = drawn.topLineOffset = topOffset;
    lines->anchorLine = lines->FindLine(topPosition);
    if (possible > asked) AdjustAreaEdge(0, 0, possible - asked);
    const int32_t band = -possible;
    CanvasRect window{visible.x, visible.y, visible.width, band};
    int32_t offscreenY = drawn.y;
    if (visible.contentY != kPresUnknownY && drawn.contentY != kPresUnknownY)
        offscreenY = drawn.y + visible.contentY - drawn.contentY;
    CanvasRect offscreen{drawn.x - drawn.contentX + visible.contentX, offscreenY, visible.width, band};
    if (painted.width <= 0 || painted.height <= 0) painted.width = drawn.x + drawn.width - painted.x;
    const int32_t right = painted.x + painted.width;
    offscreen.x = std::min(offscreen.x, painted.x);
    offscreen.width = right - offscreen.x;
    painted.y -= band;
    painted.height += band;
    uint32_t last = kPresUnknown;
    if (band > 0) {
        if (QelError e = DrawLines(topPosition, topOffset, visible.contentY, visible.contentX, drawn.contentX,
                                   &offscreen, &window, &last))
            return e;
    }
    if (LastVisible() == kPresUnknown && last != kPresUnknown) lines->anchorLine2 = lines->FindLine(last);
    *amount = possible;
    return kQelOk;
}

// Nothing is drawn when the area shrinks; only the record of the first and last lines is brought
// into step with the area already resized by ResizeContent.
QelError DTextBlock::ShrinkVisible(uint32_t edge, int32_t amount) {
    if (edge == 1) {
        if (visible.height > 0 && FirstVisible() != kPresUnknown) {
            LineInfo line{};
            int32_t offset = 0, total = 0;
            const QelError e = FindLineAtHeight(visible.height, visible.topLineOffset, FirstVisible(), kPresUnknown,
                                                &line, &offset, &total);
            if (e && e != ssViewErrIndexOutOfRange) return e;
            lines->anchorLine2 = line.index;
        } else if (visible.height <= 0) {
            lines->anchorLine = lines->anchorLine2 = kPresUnknown;
            if (visible.contentY == kPresUnknownY) visible.contentY = drawn.contentY = 0;
        }
        return kQelOk;
    }
    if (amount <= 0 || FirstVisible() == kPresUnknown) return kQelOk;
    LineInfo line{};
    int32_t offset = 0, total = 0;
    const QelError e =
        FindLineAtHeight(amount, visible.topLineOffset, FirstVisible(), kPresUnknown, &line, &offset, &total);
    if (e && e != ssViewErrIndexOutOfRange) return e;
    // A cut exactly at a line's bottom makes the next line the top one, shown whole. With lines of
    // 20 and 5 already hidden, hiding 15 more does this.
    if (offset >= int32_t(line.value) && line.end < end) {
        LineInfo next = line;
        if (GetNextLine(&next) == kQelOk) {
            line = next;
            offset = 0;
        }
    }
    visible.topPosition = line.start;
    visible.topLineOffset = offset;
    lines->anchorLine = line.index;
    // The last line may not come before the first after a large cut.
    if (lines->anchorLine2 != kPresUnknown && lines->anchorLine2 < line.index) lines->anchorLine2 = line.index;
    return kQelOk;
}

// Edge 0 is the top and 1 the bottom, and a positive amount moves either down. The amount is first
// limited so that the height cannot go negative and the top cannot pass a known content start:
// with a height of 40, moving the bottom by -60 becomes -40.
QelError DTextBlock::ResizeContent(uint32_t edge, int32_t* amount, int32_t) {
    if (edge > 1 || !amount) return ssViewErrInvalidParam;
    int32_t a = *amount;
    if (edge == 1) {
        if (a < 0) a = std::max(a, -std::max(visible.height, 0));
    } else {
        if (a < 0 && visible.contentY != kPresUnknownY) a = std::max(a, -std::max(visible.contentY, 0));
        if (a > 0) a = std::min(a, std::max(visible.height, 0));
    }
    // The edge moves before the helpers run, since they read the new area. The two growing helpers
    // correct it, and the amount, if the content is too short.
    AdjustAreaEdge(0, edge, a);
    if (a != 0) {
        if (edge == 1 && a < 0) {
            if (QelError e = ShrinkVisible(1, a)) return e;
        } else if (edge == 0 && a > 0) {
            if (QelError e = ShrinkVisible(0, a)) return e;
        } else if (edge == 1) {
            if (QelError e = GrowVisibleBottom(&a)) return e;
        } else {
            if (QelError e = GrowVisibleTop(&a)) return e;
        }
    }
    *amount = a;
    return kQelOk;
}

// Only works out how far a scroll may go and leaves the area as it is, apart from lines that get
// laid out on the way. outAmount keeps the sign of the direction, and mode selects how the
// distance is rounded or limited.
QelError DTextBlock::Scroll(uint32_t mode, uint32_t flag, int32_t amount, int32_t* outAmount, uint8_t* done) {
    if (flag) return ssViewErrInvalidParam;
    if (!outAmount || !done) return ssViewErrInvalidParam;
    *outAmount = 0;
    *done = 0;
    if (amount < 0) {
        if (visible.contentY != kPresUnknownY && mode != 1) {
            *outAmount = std::max(amount, -visible.contentY);
            return kQelOk;
        }
        int32_t possible = 0, topOffset = 0;
        uint32_t topPosition = kPresUnknown;
        if (QelError e = GetScrollUpExtent(amount, &possible, &topPosition, &topOffset)) return e;
        // Scrolling up in mode 1 avoids a cut line at the top. With 50 possible, a top line of 20
        // and 12 of it hidden, the 8 that would show are left out and the answer is -42.
        if (mode == 1 && topOffset != 0) {
            LineInfo top{};
            if (QelError e = GetLineAt(topPosition, true, nullptr, &top)) return e;
            const int32_t shown = int32_t(top.value) - topOffset;
            if (topOffset != int32_t(top.value) && shown < -possible) {
                // The cut line stays hidden; the one below shows whole at the top.
                possible += shown;
                topPosition = top.end;
            }
        }
        *outAmount = possible;
        *done = (possible == amount || topPosition != start) ? 1 : 0;
        return kQelOk;
    }
    LineInfo first{};
    if (FirstVisible() != kPresUnknown) {
        if (QelError e = lines->GetLine(FirstVisible(), &first)) return e;
    } else {
        if (QelError e = GetLineAt(visible.topPosition, true, nullptr, &first)) return e;
    }
    const int32_t topOffset = visible.topLineOffset == kPresUnknownY ? 0 : visible.topLineOffset;
    if (mode == 2) {
        LineInfo line{};
        int32_t offset = 0, total = 0;
        int64_t below = 0;
        if (visible.height <= 0) {
            // Nothing shows yet: everything from the top line's visible part down lies below.
            line = first;
            below = int64_t(first.value) - topOffset;
        } else {
            const QelError e =
                FindLineAtHeight(visible.height, topOffset, first.index, LastVisible(), &line, &offset, &total);
            if (e && e != ssViewErrIndexOutOfRange) return e;
            if (e == ssViewErrIndexOutOfRange && line.end >= end) return kQelOk; // the content ends within the area
            below = e ? 0 : int64_t(line.value) - offset;
        }
        // Lines are fetched only until enough content is known. With 10 hidden, 35 asked and
        // further lines of 20, the sum goes 10, 30, 50 and the answer is 35; if the lines stop at
        // 30, it is 30.
        while (below < amount) {
            LineInfo next = line;
            const QelError step = GetNextLine(&next);
            if (step == ssViewErrIndexOutOfRange) break;
            if (step) return step;
            line = next;
            below += line.value;
        }
        *outAmount = int32_t(std::min<int64_t>(below, amount));
        return kQelOk;
    }
    if (mode == 1) {
        LineInfo line{};
        int32_t offset = 0, total = 0;
        const QelError e = FindLineAtHeight(amount, topOffset, first.index, kPresUnknown, &line, &offset, &total);
        if (e && e != ssViewErrIndexOutOfRange) return e;
        const bool last = line.end >= end;
        // The distance ends on a line boundary or past the content. The full amount is kept if
        // more lines follow, but at the block's last line the scroll stops where that line is at
        // the top.
        if (e == ssViewErrIndexOutOfRange || offset >= int32_t(line.value)) {
            if (last) {
                *outAmount = std::max(0, total - int32_t(line.value));
            } else {
                *outAmount = amount;
                *done = 1;
            }
            return kQelOk;
        }
        *outAmount = amount - offset;
        *done = 1;
        // Rounding down to a line start gives, for lines of 20 and an amount of 50, a scroll of
        // 40. Inside one line taller than the amount it would give nothing, so the full amount is
        // used, or on the last line no more than its unpainted rest.
        if (*outAmount <= 0) {
            *done = 0;
            if (last) {
                int32_t paintedEnd = 0;
                LineInfo at{};
                if (QelError error = PaintedEndOffset(&paintedEnd, &at)) return error;
                const int32_t rest = int32_t(line.value) - paintedEnd;
                *outAmount = rest < amount ? rest : amount;
            } else {
                *outAmount = amount;
            }
        }
        return kQelOk;
    }
    // Mode 0.
    *outAmount = amount;
    // Mode 0 is limited only once the block's last line is visible. For a last line of 300 in an
    // area of 100, painted as far as 120, at most 180 remain.
    if (LastVisible() != kPresUnknown) {
        LineInfo last{};
        if (QelError e = lines->GetLine(LastVisible(), &last)) return e;
        if (last.end >= end) {
            int32_t paintedEnd = 0;
            LineInfo at{};
            if (QelError e = PaintedEndOffset(&paintedEnd, &at)) return e;
            const int32_t room = std::max(visible.height, int32_t(last.value)) - paintedEnd;
            *outAmount = std::max(0, std::min(amount, room));
        }
    }
    return kQelOk;
}

}  // namespace vistrel
