// Stand-ins for content that is not laid out: the manager's placeholder operations, the plain filler and
// the table placeholder with its grid.
#include "word/layout/blocks/DViewBlockManager.h"

#include "foundation/base/CallbackList.h"
#include "word/layout/DCanvasManager.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <algorithm>

namespace scribon {

namespace {

int32_t FillerSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -int64_t(kBlockUnknown - 1), int64_t(kBlockUnknown - 1)));
}

} // namespace

// ---- the placeholder operations -----------------------------------------------------------------------------

QelError DViewBlockManager::FillerResizeContent(uint32_t edge, int32_t* delta, int32_t) {
    if (!delta || edge > kEdgeRight) return wordViewErrIndexOutOfRange;
    int32_t d = *delta;
    const bool grows = (edge == kEdgeTop || edge == kEdgeLeft) ? d < 0 : d > 0;
    if (grows) {
        if (edge != kEdgeRight) {
            int32_t allowed = 0;
            if (QelError e = Scroll(2, edge == kEdgeLeft ? 0 : 1, d, &allowed, nullptr)) return e;
            d = allowed;
        }
    } else {
        const bool vertical = edge == kEdgeTop || edge == kEdgeBottom;
        const int32_t extent = std::max(vertical ? screen.height : screen.width, 0);
        if (edge == kEdgeTop || edge == kEdgeLeft) d = std::min(d, extent);
        else d = std::max(d, -extent);
    }
    if (d != 0) {
        MoveOwnEdge(edge, d);
        if (grows) {
            if (QelError e = RedrawFiller()) return e;
        }
    }
    *delta = d;
    return kQelOk;
}

QelError DViewBlockManager::FillerScroll(uint32_t kind, uint32_t axis, int32_t delta, int32_t* allowedOut,
                                         uint8_t* flagOut) {
    if (!allowedOut || axis > 1) return wordViewErrIndexOutOfRange;
    const int64_t p = axis == 0 ? screen.contentX : (screen.contentY == kBlockUnknown ? height : screen.contentY);
    const int64_t extent = axis == 0 ? width : height;
    const int64_t view = axis == 0 ? screen.width : screen.height;
    int64_t allowed = delta;
    if (delta < 0) allowed = std::max<int64_t>(delta, -p);
    else if (axis == 0 || kind == 2) allowed = std::min<int64_t>(delta, std::max<int64_t>(0, extent - view - p));
    *allowedOut = FillerSaturate(allowed);
    if (flagOut) *flagOut = *allowedOut == delta ? 1 : 0;
    return kQelOk;
}

QelError DViewBlockManager::FillerContainsY(int32_t y, uint8_t* flagOut) {
    if (!flagOut) return wordViewErrIndexOutOfRange;
    *flagOut = y < height ? 1 : 0;
    return kQelOk;
}

QelError DViewBlockManager::FillerGetHeight(int32_t* heightOut) {
    if (!heightOut) return wordViewErrIndexOutOfRange;
    *heightOut = height;
    return kQelOk;
}

QelError DViewBlockManager::FillerGetTopPosition(uint32_t* positionOut, int32_t* offsetOut) {
    return EstimatePositionAtY(screen.contentY, positionOut, offsetOut);
}

QelError DViewBlockManager::EstimatePositionAtY(int32_t y, uint32_t* positionOut, int32_t* offsetOut) {
    if (y == kBlockUnknown || (positionOut && (height == kBlockUnknown || height <= 0)))
        return wordViewErrIndexOutOfRange;
    if (positionOut) {
        if (y < height) {
            const int64_t at = std::max<int64_t>(y, 0);
            *positionOut = uint32_t(int64_t(start) + at * (int64_t(end) - start) / height);
        } else {
            *positionOut = end - 1;
        }
    }
    if (offsetOut) *offsetOut = y;
    return kQelOk;
}

QelError DViewBlockManager::FillerMeasureFromEnd(int32_t* pixels, uint32_t* positionOut, int32_t* offsetOut) {
    if (!pixels || !positionOut || !offsetOut) return wordViewErrIndexOutOfRange;
    if (height < *pixels) {
        *positionOut = start;
        *offsetOut = 0;
        *pixels -= height;
        return kQelOk;
    }
    if (QelError e = EstimatePositionAtY(height - *pixels, positionOut, offsetOut)) return e;
    *pixels = 0;
    return kQelOk;
}

QelError DViewBlockManager::FillerDraw(const CanvasRect*) { return RedrawFiller(); }

QelError DViewBlockManager::RedrawFiller() {
    const int64_t shownWidth = std::max(screen.width, 0);
    const int64_t shownHeight = std::max(screen.height, 0);
    const int64_t contentY = screen.contentY == kBlockUnknown ? height : screen.contentY;
    const int32_t right = int32_t(std::clamp<int64_t>(shownWidth + screen.contentX - width, 0, shownWidth));
    const int32_t bottom = int32_t(std::clamp<int64_t>(shownHeight + contentY - height, 0, shownHeight));
    if (right > 0 && shownHeight > 0) {
        const CanvasRect strip{screen.left + int32_t(shownWidth) - right, screen.top, right, int32_t(shownHeight)};
        if (QelError e = EraseToBackground(kTargetScreen, &strip)) return e;
    }
    if (bottom > 0 && shownWidth > 0) {
        const CanvasRect strip{screen.left, screen.top + int32_t(shownHeight) - bottom, int32_t(shownWidth), bottom};
        if (QelError e = EraseToBackground(kTargetScreen, &strip)) return e;
    }
    const CanvasRect area{screen.left, screen.top, int32_t(shownWidth) - right, int32_t(shownHeight) - bottom};
    if (area.width > 0 && area.height > 0) return DrawFillerArea(&area);
    return kQelOk;
}

QelError DViewBlockManager::DrawFillerArea(const CanvasRect* rect) {
    if (!rect) return wordViewErrIndexOutOfRange;
    return EraseToBackground(kTargetScreen, rect);
}

QelError DViewBlockManager::FillerGetSelectionVisibility(uint32_t, uint32_t, const RevealRequest*,
                                                         int32_t availableWidth, int32_t availableHeight,
                                                         uint32_t* resultOut) {
    if (!resultOut) return wordViewErrIndexOutOfRange;
    const bool narrow = screen.width < width && screen.width < availableWidth;
    const bool low = screen.height < height && screen.height < availableHeight;
    *resultOut = narrow || low ? 1 : 0;
    return kQelOk;
}

QelError DViewBlockManager::FillerGetHorizontalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t,
                                                      uint32_t, HorizontalReveal* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    const CpRange range{from, to};
    const bool showEnd = (whichEnd != 0 && whichEnd != 2) || (whichEnd == 2 && range.end >= range.start);
    const int64_t w = width, shown = screen.width, x = screen.contentX;
    const int64_t fit = std::min<int64_t>(w, record->availableWidth);
    switch (record->mode) {
    case 0:
        if (showEnd) {
            if (x + shown < w) record->scroll = FillerSaturate(w - shown - x);
            else if (x > 0) record->scroll = FillerSaturate(shown - fit);
        } else {
            if (x <= 0 && shown < w) record->scroll = FillerSaturate(fit - shown);
            else if (x > 0) record->scroll = FillerSaturate(-x);
        }
        break;
    case 1: record->scroll = FillerSaturate(showEnd ? w : fit); break;
    case 2: record->scroll = FillerSaturate(-(showEnd ? fit : w)); break;
    default: break;
    }
    return kQelOk;
}

QelError DViewBlockManager::FillerGetVerticalReveal(uint32_t from, uint32_t to, uint32_t whichEnd, uint32_t,
                                                    uint32_t, VerticalReveal* record) {
    if (!record) return wordViewErrIndexOutOfRange;
    const CpRange range{from, to};
    const bool showEnd = (whichEnd != 0 && whichEnd != 2) || (whichEnd == 2 && range.end >= range.start);
    const int64_t h = height, shown = screen.height;
    const int64_t y = screen.contentY == kBlockUnknown ? height : screen.contentY;
    const int64_t fit = std::min<int64_t>(h, record->windowHeight);
    int64_t delta = 0, jump = 0;
    bool hasDelta = false;
    if (showEnd) {
        if (y + shown < h) {
            delta = h - shown - y;
            jump = h - record->windowHeight;
            hasDelta = true;
        } else if (y < 1) {
            jump = 0;
        } else {
            delta = shown - fit;
            jump = delta + y;
            hasDelta = true;
        }
    } else if (y < 1) {
        if (shown < h) {
            delta = fit - shown;
            jump = h < record->windowHeight ? h - record->windowHeight : 0;
            hasDelta = true;
        }
    } else {
        delta = -y;
        jump = 0;
        hasDelta = true;
    }
    if (hasDelta) record->scroll = FillerSaturate(delta);
    const int64_t magnitude = delta < 0 ? -delta : delta;
    if (!hasDelta || magnitude <= record->limit || !record->limitApplies) return kQelOk;
    record->scroll = kBlockUnknown;
    if (jump < 0) {
        record->topPosition = start;
        record->topOffset = 0;
        record->missingAbove = FillerSaturate(-jump);
        return kQelOk;
    }
    return EstimatePositionAtY(FillerSaturate(jump), &record->topPosition, &record->topOffset);
}

QelError DViewBlockManager::FillerOnPenDown(uint8_t handled, uint32_t, uint32_t, const CanvasPoint* point,
                                            uint8_t* handledOut) {
    if (!handledOut || !point) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (handled) return kQelOk;
    const bool inside = screen.height == 0 ? (point->y == screen.top && point->x >= screen.left &&
                                              point->x < screen.left + screen.width)
                                           : !IsPointOutside(point);
    if (!inside) return kQelOk;
    const uint32_t state = environment->callbackList ? environment->callbackList->state : 0;
    const bool caretOnly = state == 0 || state == 4;
    if (selectionState) {
        selectionState->first = start;
        selectionState->second = caretOnly ? start : end;
        selectionState->level = level;
        selectionState->penDownX = FillerSaturate(int64_t(point->x) + xOffset + screen.contentX - screen.left);
    }
    const CpRange range{start, caretOnly ? start : end};
    if (QelError e = SetSingleSelection(range, 1)) return e;
    *handledOut = 1;
    return kQelOk;
}

QelError DViewBlockManager::FillerOnPenMove(uint8_t handled, uint32_t, uint32_t, const CanvasPoint* point,
                                            uint8_t* handledOut) {
    if (!handledOut || !point) return wordViewErrIndexOutOfRange;
    const bool already = handled != 0;
    *handledOut = 1;
    if (already) return kQelOk;
    const uint32_t state = environment->callbackList ? environment->callbackList->state : 0;
    if (state == 0 || state == 4) return kQelOk;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    const uint32_t anchor = count && ranges ? ranges[0].start : start;
    const CpRange range{anchor, start < anchor ? start : end};
    if (QelError e = SetSingleSelection(range, 1)) return e;
    if (IsPointOutside(point)) return PostDragScroll(point, kBlockUnknown, kBlockUnknown);
    return kQelOk;
}

QelError DViewBlockManager::FillerOnPenUp(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t* handledOut) {
    if (!handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 1;
    return kQelOk;
}

QelError DViewBlockManager::FillerActivateSelection(uint8_t* activatedOut) {
    if (!activatedOut) return wordViewErrIndexOutOfRange;
    *activatedOut = 0;
    return kQelOk;
}

QelError DViewBlockManager::FillerMoveCaret(uint32_t direction, uint32_t, uint8_t* handledOut, int32_t* remainderOut) {
    if (!handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    switch (direction) {
    case kMoveLeft:
    case kMoveRight:
        if (selectionState) selectionState->desiredX = kBlockUnknown;
        break;
    case kMoveLineStart:
    case kMoveLineEnd:
        if (selectionState) selectionState->desiredX = kBlockUnknown;
        *handledOut = 1;
        if (remainderOut) *remainderOut = 0;
        break;
    default:
        if (selectionState && selectionState->desiredX == kBlockUnknown)
            selectionState->desiredX = FillerSaturate(int64_t(xOffset) + width / 2);
        break;
    }
    return kQelOk;
}

QelError DViewBlockManager::FillerOnTextChanged(const DDataChangeEntry* change) {
    if (!change) return wordViewErrIndexOutOfRange;
    end = uint32_t(int64_t(end) + change->lengthChange);
    if (screen.topPosition != kQelUnknown && screen.topPosition >= end) {
        screen.topPosition = buffer.topPosition = end > 0 ? end - 1 : 0;
    }
    return kQelOk;
}

// ---- DFillerBlock ---------------------------------------------------------------------------------------------

QelError DFillerBlock::Init(uint32_t storyNumber, uint32_t first, uint32_t last, int32_t nesting, int32_t contentWidth,
                            int32_t contentHeight, int32_t x, ViewEnvironment* env, IMidBlockShifter* parentShifter,
                            IParentWindow* owner) {
    if (QelError e = DViewBlockManager::Init(storyNumber, first, last, nesting, contentWidth, contentHeight, x, env,
                                             parentShifter, owner))
        return e;
    height = FixedHeightUnits() * PixelUnit();
    return kQelOk;
}

QelError DFillerBlock::SetRects(const BlockPlacement* s, const BlockPlacement* b) {
    if (QelError e = DViewBlock::SetRects(s, b)) return e;
    // Placed without a content y, a filler shows from its end.
    if (screen.contentY == kBlockUnknown) {
        if (screen.topPosition != kQelUnknown && screen.topPosition == start && screen.topOffset == 0) {
            screen.contentY = buffer.contentY = 0;
        } else {
            screen.contentY = height;
        }
    }
    return kQelOk;
}

// ---- DTableFillerBlock ---------------------------------------------------------------------------------------

QelError DTableFillerBlock::MoveCaret(uint32_t direction, uint32_t keys, uint8_t* handledOut, int32_t* remainderOut) {
    if (QelError e = FillerMoveCaret(direction, keys, handledOut, remainderOut)) return e;
    if (keys & kKeyExtend) {
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
        if (count > 0 && ranges) {
            CpRange range = ranges[0];
            const bool forward = direction == kMoveDown || direction == kMoveRight;
            const bool backward = direction == kMoveUp || direction == kMoveLeft;
            bool jumped = false;
            if (forward && range.end < end) {
                range.end = end;
                jumped = true;
            } else if (backward && start < range.end) {
                range.end = start;
                jumped = true;
            }
            if (jumped) {
                *handledOut = 1;
                if (QelError e = SetSingleSelection(range, 2)) return e;
            }
        }
    }
    if (*handledOut && remainderOut) *remainderOut = 0;
    return kQelOk;
}

QelError DTableFillerBlock::InvalidateRange(uint32_t, uint32_t) {
    const CanvasRect area{screen.left, screen.top, screen.width, screen.height};
    if (area.width <= 0 || area.height <= 0) return kQelOk;
    return DrawFillerArea(&area);
}

QelError DTableFillerBlock::DrawFillerArea(const CanvasRect* clip) {
    if (!clip) return wordViewErrIndexOutOfRange;
    DCanvasManager* canvas = environment->canvasManager;
    if (QelError e = canvas->EraseRect(kTargetScreen, clip)) return e;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    for (uint32_t i = 0; ranges && i < count; ++i) {
        const uint32_t a = std::min(ranges[i].start, ranges[i].end), b = std::max(ranges[i].start, ranges[i].end);
        if (a < b && a < end && b > start) {
            if (QelError e = canvas->SetFillColor(&canvas->metrics.markColor)) return e;
            if (QelError e = canvas->FillRect(kTargetScreen, clip)) return e;
            break;
        }
    }
    const int32_t u = PixelUnit();
    const int64_t scrollX = screen.contentX;
    const int64_t scrollY = screen.contentY == kBlockUnknown ? 0 : screen.contentY;
    const auto fill = [&](int64_t x, int64_t y, int64_t w, int64_t h) -> QelError {
        const int64_t left = std::max<int64_t>(x, clip->x), top = std::max<int64_t>(y, clip->y);
        const int64_t right = std::min<int64_t>(x + w, int64_t(clip->x) + clip->width);
        const int64_t bottom = std::min<int64_t>(y + h, int64_t(clip->y) + clip->height);
        if (right <= left || bottom <= top) return kQelOk;
        const CanvasRect r{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
        return canvas->FillBlackRect(kTargetScreen, &r);
    };
    // Offsets 0, step, 2 step ...; one that would land past the last line snaps onto the far edge.
    const auto offsets = [u](int64_t extent, int64_t step, auto&& each) -> QelError {
        int64_t offset = 0;
        while (offset <= extent - u) {
            if (QelError e = each(offset)) return e;
            int64_t next = offset + step;
            if (next > extent - u && next < extent + step - u && offset != extent - u) next = extent - u;
            offset = next;
        }
        return kQelOk;
    };
    const int64_t h = height, w = width;
    if (QelError e = offsets(h, 5 * u, [&](int64_t off) {
            return fill(screen.left - scrollX, screen.top + off - scrollY, w, u);
        }))
        return e;
    return offsets(w, 10 * u, [&](int64_t off) { return fill(screen.left + off - scrollX, screen.top - scrollY, u, h); });
}

}  // namespace scribon
