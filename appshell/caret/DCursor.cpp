// The caret's blink cycle: drawn, erased by the block's repaint, and the one-shot timer between.
#include "appshell/caret/DCursor.h"

#include "foundation/base/CallbackList.h"
#include "appshell/caret/ICaretCanvas.h"

#include <algorithm>
#include <new>

// Flips a caret bar between painted and removed. A timer expiry arrives here and enters Blink,
// which calls Erase or Draw and then arms the next timer. One rectangle and block say where the
// bar belongs, a second pair records where it was last painted, so a move can still clean up the
// old place. A paint or repaint that is not permitted still returns kQelOk, so the drawn flag, not
// the return code, tells whether a bar is up.
void DCursorTimerCallback::OnTimer(uint32_t, uintptr_t) {
    if (owner) (void)owner->Blink(); // an expiry has nobody to report to; the flags keep the truth
}

DCursor::DCursor(const CaretOptions& caretOptions) : options(caretOptions) {}

DCursor::~DCursor() {
    if (drawn && drawnBlock && callbackList && CallbackListQueryAll(callbackList)) (void)Erase();
    // StartTimer was handed timerCallback, so the timer stops before that object is deleted; a
    // later expiry would call into freed memory.
    StopTimer();
    delete timerCallback;
}

QelError DCursor::Init(ITimerManager* timers, ICaretCanvas* canvas, CallbackList* callbacks) {
    if (!timers || !canvas || !callbacks) return options.refuseMissingServices ? options.invalidArgument : kQelOk;
    timerManager = timers;
    canvasManager = canvas;
    callbackList = callbacks;
    if (!timerCallback) {
        timerCallback = new (std::nothrow) DCursorTimerCallback(this);
        if (!timerCallback) return generalErrMemoryError;
    }
    return kQelOk;
}

bool DCursor::DrawingPermitted() const {
    if (!callbackList) return false;
    if (callbackList->state != 2 && callbackList->state != 3) return false;
    if (callbackList->enabled == 0) return false;
    return CallbackListQueryAll(callbackList) != 0;
}

bool DCursor::VisiblePart(ICursorHelper* block, const CanvasRect& caret, CanvasRect* part) const {
    if (!block) return false;
    CanvasRect area{};
    if (block->GetBlockRect(&area) != kQelOk) return false;
    // The sums are made in 64 bits because x + width can exceed int32_t. A caret {10, 95, 2, 20}
    // in a block {0, 0, 100, 100} gives {10, 95, 2, 5}; rectangles that merely touch give no part.
    const int64_t left = std::max<int64_t>(caret.x, area.x), top = std::max<int64_t>(caret.y, area.y);
    const int64_t right = std::min<int64_t>(int64_t(caret.x) + caret.width, int64_t(area.x) + area.width);
    const int64_t bottom = std::min<int64_t>(int64_t(caret.y) + caret.height, int64_t(area.y) + area.height);
    if (right <= left || bottom <= top) return false;
    *part = CanvasRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

QelError DCursor::Draw(bool force) {
    if (!ownerBlock || (drawn && !force)) return kQelOk;
    CanvasRect part{};
    if (!VisiblePart(ownerBlock, caretRect, &part) || !DrawingPermitted() || !canvasManager) return kQelOk;
    if (QelError e = canvasManager->FillCaretBar(&part)) return e;
    // The whole rectangle is kept, not the clipped part, so that Erase can clip it anew against
    // the block's rectangle at that time.
    drawnRect = caretRect;
    drawnBlock = ownerBlock;
    drawn = 1;
    return kQelOk;
}

QelError DCursor::Erase() {
    if (!drawnBlock || !drawn) return kQelOk;
    // The bar is erased where it was drawn: after SetPosition caretRect already names the new place.
    CanvasRect part{};
    if (!VisiblePart(drawnBlock, drawnRect, &part)) {
        // With no part left inside the block, or no block rectangle to be had, there is nothing to
        // repaint and the bar counts as gone.
        drawn = 0;
        return kQelOk;
    }
    if (!callbackList || !CallbackListQueryAll(callbackList)) return kQelOk; // stays drawn: tried again
    if (QelError e = drawnBlock->RedrawArea(&part)) return e;
    drawn = 0;
    return kQelOk;
}

void DCursor::StopTimer() {
    if (timerManager && timerId != 0) (void)timerManager->StopTimer(timerId);
    timerId = 0;
}

QelError DCursor::RestartTimer(uint32_t ms) {
    // Stopping first keeps a single timer pending; if StartTimer then fails, timerId stays 0.
    StopTimer();
    if (!timerManager || !timerCallback) return kQelOk;
    uint32_t id = 0;
    if (QelError e = timerManager->StartTimer(ms, timerCallback, 0, &id)) return e;
    timerId = id;
    return kQelOk;
}

QelError DCursor::Blink() {
    if (!enabled) return kQelOk;
    if (drawn) {
        if (QelError e = Erase()) return e;
        // A stopped caret whose bar could not be removed also gets another tick, to retry; once
        // the bar is gone and active is 0, the cycle ends here.
        if (drawn || active) return RestartTimer(kCaretBlinkMs);
        return kQelOk;
    }
    if (active && ownerBlock) {
        if (QelError e = Draw(false)) return e;
        return RestartTimer(kCaretBlinkMs);
    }
    return kQelOk;
}

QelError DCursor::Restart() {
    if (!active) return kQelOk;
    return Start(false);
}

QelError DCursor::Refresh() {
    // Force is needed because Draw otherwise returns at once for a drawn bar. A caret in its dark
    // phase stays dark.
    if (active && drawn) return Draw(true);
    return Erase();
}

void DCursor::GetRect(CanvasRect* rectOut) {
    if (rectOut) *rectOut = caretRect;
}

bool DCursor::IsVisible() {
    if (!active || !ownerBlock || !callbackList) return false;
    if ((callbackList->state != 2 && callbackList->state != 3) || callbackList->enabled == 0) return false;
    CanvasRect part{};
    return VisiblePart(ownerBlock, caretRect, &part);
}

QelError DCursor::SetPosition(const CanvasRect* rect, ICursorHelper* block) {
    if (!block || !rect) return options.invalidArgument;
    if (block == ownerBlock && rect->x == caretRect.x && rect->y == caretRect.y && rect->width == caretRect.width &&
        rect->height == caretRect.height)
        return kQelOk;
    caretRect = *rect;
    ownerBlock = block;
    // With no bar up, the move is merely recorded and the next tick draws at the new place.
    if (drawn) {
        if (QelError e = Erase()) return e;
        if (!drawn && active) return Draw(false);
    }
    return kQelOk;
}

QelError DCursor::Start(bool onlyWhenInactive) {
    if (!ownerBlock || suppressed || (active && onlyWhenInactive)) return kQelOk;
    if (QelError e = Erase()) return e;
    if (!drawn) {
        if (QelError e = Draw(false)) return e;
    }
    if (QelError e = RestartTimer(kCaretBlinkMs)) return e;
    // Set last, so a failed erase, draw or timer start leaves active as it was.
    active = 1;
    return kQelOk;
}

QelError DCursor::Stop() {
    QelError e = kQelOk;
    if (drawn) e = Erase();
    // While the bar is still up the timer goes on, since its next tick is what retries the erase.
    if (!drawn) StopTimer();
    // The slideshow's caret keeps blinking while its bar is still up, so the next tick removes it.
    if (!drawn || !options.stopKeepsBlinkingDrawn) active = 0;
    return e;
}

// Makes no call on the block, not even to repaint, so a bar drawn in it is just struck from the
// record. The timer survives while the other pointer still names a block, whose bar may need
// erasing.
void DCursor::ForgetBlock(ICursorHelper* block) {
    if (!block) return;
    if (block == ownerBlock) {
        active = 0;
        ownerBlock = nullptr;
    }
    if (block == drawnBlock) {
        drawn = 0;
        drawnBlock = nullptr;
    }
    if (!ownerBlock && !drawnBlock) StopTimer();
}

QelError DCursor::OffsetBy(uint32_t axis, int32_t delta) {
    if (options.onlyVerticalAxis) {
        if (axis != 0) return options.invalidArgument;
        // Both rectangles move together, so a bar already up is later erased at the shifted place;
        // nothing is painted here.
        caretRect.y += delta;
        drawnRect.y += delta;
        return kQelOk;
    }
    if (axis == 0) {
        caretRect.x += delta;
        drawnRect.x += delta;
    } else if (axis == 1) {
        caretRect.y += delta;
        drawnRect.y += delta;
    } else {
        return options.invalidArgument;
    }
    return kQelOk;
}
