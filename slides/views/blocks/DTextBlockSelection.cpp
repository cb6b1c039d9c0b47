// Whether the selection shows in a text block's visible lines: the containers ask before they scroll.
#include "slides/views/blocks/DTextBlock.h"

#include "slides/views/ViewContext.h"

#include <algorithm>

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

QelError FindVisibleLines(DTextBlock& block, VisibleLines* v) {
    DLineManager* lines = block.lines;
    if (QelError e = lines->GetLine(lines->anchorLine, &v->top)) return e;
    const int32_t offset = block.visible.topLineOffset == kPresUnknownY ? 0 : block.visible.topLineOffset;
    v->topFull = offset == 0;
    int32_t inLine = 0, total = 0;
    const QelError e = block.FindLineAtHeight(block.visible.height, offset, lines->anchorLine, lines->anchorLine2,
                                              &v->bottom, &inLine, &total);
    if (e && e != ssViewErrIndexOutOfRange) return e;
    if (e == ssViewErrIndexOutOfRange) inLine = int32_t(v->bottom.value);
    v->bottomFull = inLine == 0 || inLine == int32_t(v->bottom.value);
    int64_t sum = 0;
    LineInfo line{};
    for (uint32_t k = v->top.index; k <= v->bottom.index; ++k) {
        if (QelError error = lines->GetLine(k, &line)) return error;
        sum += line.value;
    }
    v->shownHeight = sum - offset;
    return kQelOk;
}

} // namespace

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
        c = (h > m && h - m == offset) ? 0 : 2;
    }
    if (ComparePositionToLine(s[1], s, v.bottom) > 0) {
        c = ComparePositionToLine(s[0], s, v.bottom) <= 0 ? 2 : 1;
    } else if (c != 2) {
        c = (ComparePositionToLine(s[1], s, v.bottom) == 0 && !v.bottomFull) ? 2 : 0;
    }
    *selectionClass = c;
    return kQelOk;
}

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
        if (ComparePositionToLine(s[0], s, v.top) <= 0 && ComparePositionToLine(s[1], s, v.bottom) >= 0) shown = true;
        *state = shown ? 0 : 1;
        return kQelOk;
    }
    return kQelOk;
}

QelError DTextBlock::CheckSelectionVisible(uint32_t selectionStart, uint32_t selectionEnd,
                                           const PresSelectionRequest* request, uint32_t, int32_t referenceHeight,
                                           uint32_t* state) {
    if (!state) return ssViewErrInvalidParam;
    uint32_t pair[2] = {selectionStart, selectionEnd};
    if (QelError e = ClampRangeToBlock(pair)) return e;
    return CheckActiveEndVisible(pair, request, referenceHeight, state);
}
