// DButton: life, images, placement, drawing, the pen, focus and tool tips. The pop-up placement is in
// ButtonPopupPlacement.cpp.
#include "appshell/toolbar/DButton.h"

#include "appshell/toolbar/DToolTip.h"
#include "appshell/toolbar/ToolbarFont.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "foundation/messaging/ListenerMap.h"

#include <new>

namespace {
// Raised in the constructor and lowered in the destructor. It is a plain integer without locking,
// so the count holds only if buttons are created and destroyed on one thread.
int32_t gLiveButtons = 0;
} // namespace

int32_t DButton::LiveCount() {
    return gLiveButtons;
}

DButton::DButton() {
    ++gLiveButtons;
}

DButton::~DButton() {
    // A timer left running would call back into freed memory.
    (void)StopPendingTimer();
    // The cache stores canvases as integers, so emptying the list alone would not give back their
    // references.
    ClearImageCache();
    delete toolTip; // without hiding: the window canvas may already be gone
    toolTip = nullptr;
    if (toolTipSettings)
        toolTipSettings->Release();
    delete toolTipFont;
    imageCache.Clear();
    --gLiveButtons;
}

int32_t DButton::AddRef() {
    return ++refCount;
}

int32_t DButton::Release() {
    // The count is copied first, because refCount is gone once the button has deleted itself.
    const int32_t count = --refCount;
    if (count <= 0)
        delete this;
    return count;
}

// ---- simple values ------------------------------------------------------------------------------

QelError DButton::Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* target,
                             ITimerManager* timers, const VString* text, const CanvasRect* limit,
                             uint32_t styleBits) {
    identifier = id;
    if (!map || !utility || !target)
        return toolbarErrInvalidParam;
    listenerMap = map;
    canvasUtility = utility;
    canvas = target;
    timerManager = timers;
    // A null text or limit keeps the present label or limit rectangle instead of clearing it.
    if (text)
        if (QelError e = label.Assign(text))
            return e;
    if (limit)
        limitRect = *limit;
    state = kButtonStateNormal;
    style = styleBits;
    return kQelOk;
}

QelError DButton::SetLimitRect(const CanvasRect* rect) {
    // An empty limit is refused because pop-ups are clamped to this rectangle and CreateToolTip
    // fails when it has no width or height.
    if (!rect || rect->width == 0 || rect->height == 0)
        return toolbarErrInvalidParam;
    limitRect = *rect;
    return kQelOk;
}

QelError DButton::SetPopupAnchorRect(const CanvasRect* rect) {
    if (!rect)
        return toolbarErrInvalidParam;
    // An empty rectangle is accepted here and makes the placement methods use placedRect again.
    popupAnchor = *rect;
    return kQelOk;
}

QelError DButton::GetLabel(VString* labelOut) {
    if (!labelOut)
        return toolbarErrInvalidParam;
    return labelOut->Assign(&label);
}

QelError DButton::SetLabel(const VString* text) {
    // The label is emptied before the copy, so text must not point to this button's own label. A
    // null text leaves it empty, and CreateToolTip then shows nothing.
    label.Clear();
    return text ? label.Assign(text) : kQelOk;
}

QelError DButton::SetImages(uint32_t normal, uint32_t selected, uint32_t disabled) {
    // Only the normal image is required. The other two may be kToolbarNone, and GetCurrentImage
    // then falls back to the normal one.
    if (normal == kToolbarNone)
        return toolbarErrInvalidParam;
    normalImage = normal;
    selectedImage = selected;
    disabledImage = disabled;
    return kQelOk;
}

QelError DButton::GetToggleState(uint32_t* on, uint32_t* off) {
    if (!on || !off)
        return toolbarErrInvalidParam;
    // OnPenDown takes the first value as stateBeforePress and the second as stateWhilePressed. A
    // selected toggle button gives 1 and 0, so a press switches it off. A toggle button in another
    // state than normal or selected leaves both outputs untouched; OnPenDown has turned those away
    // before it asks.
    if (!(style & kButtonStyleToggle)) {
        *on = 0;
        *off = 1;
    } else if (state == kButtonStateSelected) {
        *on = 1;
        *off = 0;
    } else if (state == kButtonStateNormal) {
        *on = 0;
        *off = 1;
    }
    return kQelOk;
}

QelError DButton::SetState(uint32_t value) {
    // This relies on kButtonStateHidden being the highest state. The value is only stored;
    // ChangeState and SetButtonState are the ways to change it and redraw.
    if (value > kButtonStateHidden)
        return toolbarErrInvalidParam;
    state = value;
    return kQelOk;
}

QelError DButton::GetState(uint32_t* stateOut) {
    if (!stateOut)
        return toolbarErrInvalidParam;
    *stateOut = state;
    return kQelOk;
}

QelError DButton::GetStyle(uint32_t* styleOut) {
    if (!styleOut)
        return toolbarErrInvalidParam;
    *styleOut = style;
    return kQelOk;
}

void DButton::SetPenRect(const CanvasRect* rect) {
    penRect = rect ? *rect : CanvasRect{0, 0, 0, 0};
}

QelError DButton::SetTextStyle(const FontDescription* font) {
    if (!font || !font->face)
        return toolbarErrInvalidParam;
    // The font is made at the first call. Until then toolTipFont is null, and DToolTip gets no
    // font description.
    if (!toolTipFont) {
        toolTipFont = new (std::nothrow) ToolbarFont(kScriptLatin, 0, 10);
        if (!toolTipFont)
            return toolbarErrMemoryError;
    }
    return toolTipFont->CopyStyleFrom(font, toolbarErrMemoryError);
}

void DButton::SetColor(const CanvasColor* color) {
    if (color)
        toolTipColor = *color;
}

QelError DButton::SetSharedResource(ToolTipSettings* settings) {
    // The new settings gain their reference before the old ones lose theirs. Setting the same
    // object again would otherwise free it if this button held the last reference.
    if (settings)
        settings->AddRef();
    if (toolTipSettings)
        toolTipSettings->Release();
    toolTipSettings = settings;
    return kQelOk;
}

// ---- images -------------------------------------------------------------------------------------

uint32_t DButton::GetCurrentImage() {
    switch (state) {
    case kButtonStateNormal:
        return normalImage;
    case kButtonStateSelected:
        return selectedImage != kToolbarNone ? selectedImage : normalImage;
    case kButtonStateDisabled:
        return disabledImage != kToolbarNone ? disabledImage : normalImage;
    default:
        // Reached in the hidden state, for which there is no image; GetImage refuses kToolbarNone.
        return kToolbarNone;
    }
}

// On success the caller owns one reference to the canvas and must release it, whether it came from
// the cache or was just made. The cache holds a reference of its own, so a later eviction does not
// take the canvas away from the caller.
QelError DButton::GetImage(uint32_t bitmapId, ICanvasUtility* utility, ICanvas** canvasOut) {
    if (bitmapId == kToolbarNone || !utility || !canvasOut)
        return toolbarErrInvalidParam;
    *canvasOut = nullptr;
    if (QelError e = FindCachedImage(bitmapId, canvasOut))
        return e;
    if (*canvasOut)
        return kQelOk;
    ICanvas* made = nullptr;
    if (QelError e = utility->CreateCanvasFromBitmap(bitmapId, &made)) {
        // The call may leave a canvas behind together with an error; it is released here because
        // the caller gets none.
        if (made)
            made->Release();
        return e;
    }
    if (!made)
        return toolbarErrMemoryError;
    if (QelError e = AddCachedImage(bitmapId, made)) {
        made->Release();
        return e;
    }
    *canvasOut = made;
    return kQelOk;
}

QelError DButton::FindCachedImage(uint32_t bitmapId, ICanvas** canvasOut) {
    if (!canvasOut)
        return toolbarErrInvalidParam;
    for (PairListNode* node = imageCache.head; node; node = node->next)
        if (node->key == bitmapId) {
            *canvasOut = reinterpret_cast<ICanvas*>(node->value);
            (*canvasOut)->AddRef();
            return kQelOk;
        }
    // Not finding the image is no error: *canvasOut is left as it was. GetImage therefore sets it
    // to null beforehand and tests it afterwards.
    return kQelOk;
}

QelError DButton::AddCachedImage(uint32_t bitmapId, ICanvas* image) {
    if (bitmapId == kToolbarNone || !image)
        return toolbarErrInvalidParam;
    // Makes room by dropping the images added first; a hit in FindCachedImage does not move an
    // image back in the line. With size 2 and images 5 and 6 held, adding 7 drops 5. With size 0
    // the loop empties the cache, and the image is then not stored.
    while (imageCache.count > 0 && imageCache.count >= imageCacheSize) {
        reinterpret_cast<ICanvas*>(imageCache.head->value)->Release();
        (void)imageCache.RemoveAt(0);
    }
    if (imageCacheSize == 0)
        return kQelOk;
    if (QelError e = imageCache.Append(bitmapId, reinterpret_cast<uintptr_t>(image)))
        return e;
    // The reference is taken only once the list holds the pointer, so a failed Append leaves
    // nothing to undo.
    image->AddRef();
    return kQelOk;
}

QelError DButton::SetImageCacheSize(uint32_t count) {
    imageCacheSize = count;
    // Shrinking takes effect at once, from the oldest image on; a count of 0 empties the cache.
    while (imageCache.count > imageCacheSize) {
        reinterpret_cast<ICanvas*>(imageCache.head->value)->Release();
        (void)imageCache.RemoveAt(0);
    }
    return kQelOk;
}

void DButton::ClearImageCache() {
    for (PairListNode* node = imageCache.head; node; node = node->next)
        reinterpret_cast<ICanvas*>(node->value)->Release();
    imageCache.Clear();
}

QelError DButton::GetImageRect(CanvasRect* rectOut) {
    if (!rectOut)
        return toolbarErrInvalidParam;
    const uint32_t current = GetCurrentImage();
    // The last size is kept with its image id, so placing the button again with the same image
    // needs no canvas. A state with a different image misses here and is measured anew.
    if (current != kToolbarNone && current == imageSizeId) {
        *rectOut = imageSize;
        return kQelOk;
    }
    ICanvas* image = nullptr;
    if (QelError e = GetImage(current, canvasUtility, &image))
        return e;
    CanvasRect bounds{0, 0, 0, 0};
    const QelError e = image->GetBounds(&bounds);
    // Released before the error is tested, so that both outcomes give the reference back.
    image->Release();
    if (e)
        return e;
    imageSize = bounds;
    imageSizeId = current;
    *rectOut = bounds;
    return kQelOk;
}

// ---- placement and drawing ----------------------------------------------------------------------

QelError DButton::Place(const CanvasPoint* point, bool eraseFirst, CanvasRect* rectOut) {
    if (!point)
        return toolbarErrInvalidParam;
    CanvasRect size{0, 0, 0, 0};
    if (QelError e = GetImageRect(&size))
        return e;
    // Set before any drawing, since Erase and Redraw work on placedRect. With eraseFirst it is
    // therefore the new place that is cleared; to clear the old one, call Detach(true) before
    // placing.
    placedRect = {point->x, point->y, size.width, size.height};
    if (rectOut)
        *rectOut = placedRect;
    if (eraseFirst)
        if (QelError e = Erase())
            return e;
    if (QelError e = Redraw())
        return e;
    // Raised only after a successful draw. Until then a new button ignores the pen, and
    // GetPlacement answers toolbarErrButtonNotPlaced.
    placed = 1;
    return kQelOk;
}

QelError DButton::GetPlacement(CanvasRect* rectOut) {
    if (!rectOut)
        return toolbarErrInvalidParam;
    if (!placed || placedRect.width == 0 || placedRect.height == 0)
        return toolbarErrButtonNotPlaced;
    *rectOut = placedRect;
    return kQelOk;
}

QelError DButton::Detach(bool eraseFirst) {
    // Erasing must come before placedRect is zeroed, because Erase takes its area from there. If
    // it fails, the button stays placed.
    if (placed && eraseFirst)
        if (QelError e = Erase())
            return e;
    placed = 0;
    placedRect = {0, 0, 0, 0};
    // The anchor belongs to the placement: an offscreen copy the toolbar drops at its next layout
    // must never be drawn into again by a button placed elsewhere.
    anchorCanvas = nullptr;
    anchorPoint = {0, 0};
    return kQelOk;
}

void DButton::SetAnchor(const CanvasPoint* point, ICanvas* target) {
    // The anchor is a second target: CopyImage also draws the image there at anchorPoint. A null
    // target turns that off. Detach clears both values, so they must be set again for a new
    // placement.
    anchorPoint = point ? *point : CanvasPoint{0, 0};
    anchorCanvas = target;
}

QelError DButton::InvalidateArea(const CanvasRect* rect) {
    if (!rect || !placed)
        return kQelOk;
    const CanvasRect meet = ToolbarRectIntersect(*rect, placedRect);
    // Touching a part of the button redraws all of it. An area that misses the button, a null area
    // or an unplaced button counts as success without drawing.
    if (meet.width > 0 && meet.height != 0)
        return Redraw();
    return kQelOk;
}

QelError DButton::PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    const CanvasRect rect{left, top, width, height};
    // The flag is true only for a transparent button outside an open list, and only if the area is
    // exactly its placement. Redraw, Erase and DrawFocusMark pass placedRect itself, so for them
    // the first two conditions decide.
    const bool covers = transparent && !(style & kButtonStyleInOpenList) && rect.x == placedRect.x &&
                        rect.y == placedRect.y && rect.width == placedRect.width &&
                        rect.height == placedRect.height;
    return ToolbarPostDraw(listenerMap, kToolbarDrawStart, &rect, covers);
}

QelError DButton::PostDrawComplete() {
    return ToolbarPostDraw(listenerMap, kToolbarDrawComplete, nullptr, false);
}

QelError DButton::CopyImage(ICanvas* image) {
    // The image is read from its own corner 0,0 in the size of the placement, then written at the
    // button's position on the canvas.
    const CanvasRect source{0, 0, placedRect.width, placedRect.height};
    const CanvasPoint corner{placedRect.x, placedRect.y};
    if (QelError e = canvas->CopyFromCanvas(image, &source, &corner))
        return e;
    if (anchorCanvas)
        return anchorCanvas->CopyFromCanvas(image, &source, &anchorPoint);
    return kQelOk;
}

QelError DButton::FinishRedraw() {
    // Runs after the image has been copied, which would otherwise paint over the mark. The tool
    // tip comes up here only while toolTipArmed is set; CancelTimerAndToolTip clears it, so a
    // redraw after a pen press does not bring the tip back. A tip that is already up is left alone
    // by CreateToolTip.
    if (focusMark) {
        if (QelError e = DrawFocusMark())
            return e;
        if (toolTipArmed)
            if (QelError e = CreateToolTip())
                return e;
    }
    return kQelOk;
}

QelError DButton::Redraw() {
    if (!canvas)
        return toolbarErrCanvasNotSet;
    // Listeners hear of the area before the first pixel changes and get the completion after the
    // last. With focus, DrawFocusMark posts its own pair inside this one: start, start, complete,
    // complete.
    if (QelError e = PostDrawRect(placedRect.x, placedRect.y, placedRect.width, placedRect.height))
        return e;
    ICanvas* image = nullptr;
    if (QelError e = GetImage(GetCurrentImage(), canvasUtility, &image))
        return e;
    const QelError e = CopyImage(image);
    image->Release();
    if (e)
        return e;
    if (QelError f = FinishRedraw())
        return f;
    return PostDrawComplete();
}

QelError DButton::Erase() {
    if (!canvas)
        return toolbarErrCanvasNotSet;
    if (!ToolbarRectHasArea(placedRect))
        return kQelOk; // the canvas would still fill one pixel
    if (QelError e = PostDrawRect(placedRect.x, placedRect.y, placedRect.width, placedRect.height))
        return e;
    CanvasColor previous{0, 0, 0, 0};
    if (QelError e = canvas->GetForeColor(&previous))
        return e;
    if (QelError e = canvas->SetForeColor(&kToolbarWhite))
        return e;
    const QelError fill = canvas->FillRect(&placedRect, 0);
    // The colour is put back even if the fill failed, since the canvas is shared with later
    // drawing. The fill error is the one reported first.
    const QelError restore = canvas->SetForeColor(&previous);
    if (fill)
        return fill;
    if (restore)
        return restore;
    return PostDrawComplete();
}

QelError DButton::DrawFocusMark() {
    if (!canvas)
        return toolbarErrCanvasNotSet;
    if (!ToolbarRectHasArea(placedRect))
        return kQelOk;
    if (QelError e = PostDrawRect(placedRect.x, placedRect.y, placedRect.width, placedRect.height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    QelError e = canvas->SetForeColor(&kToolbarBlack);
    if (!e)
        e = canvas->FrameRect(&placedRect, 0);
    // Popped whatever the frame drawing returned, to keep pushes and pops in balance.
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    return PostDrawComplete();
}

QelError DButton::PostClick() {
    // Key 0 means that nobody wants the clicks, which is not an error.
    if (notificationKey == 0)
        return kQelOk;
    if (!listenerMap)
        return toolbarErrInvalidParam;
    auto* click = new (std::nothrow) DToolbarButtonClick();
    if (!click)
        return toolbarErrMemoryError;
    click->type = kToolbarMsgButtonClick;
    click->identifier = identifier;
    // The listener may react at once, before this returns. After this line the method reads no
    // member of the button, only the message and the local result.
    const QelError e = ListenerMapNotify(listenerMap, notificationKey, click);
    click->Release();
    return e;
}

QelError DButton::ChangeState(uint32_t value) {
    // The pen methods ask for the same state again at each move; stopping here saves a redraw
    // every time.
    if (value == state)
        return kQelOk;
    if (QelError e = SetState(value))
        return e;
    return Redraw();
}

// ---- focus and keys -----------------------------------------------------------------------------

QelError DButton::SetFocus() {
    // Both flags are set before the redraw because FinishRedraw reads them there. The tool tip
    // thus opens with the focus at once, without the delay used for the pen.
    focusMark = 1;
    toolTipArmed = 1;
    return Redraw();
}

QelError DButton::KillFocus() {
    if (!focusMark)
        return kQelOk;
    // Cleared before the redraw, which then paints the plain image over the old frame.
    focusMark = 0;
    if (toolTip)
        if (QelError e = CancelTimerAndToolTip())
            return e;
    toolTipArmed = 1;
    return Redraw();
}

QelError DButton::OnKeyEvent(uint32_t key, uint8_t* handled) {
    if (key != kToolbarKeyCodeAction || !focusMark)
        return kQelOk;
    // The key counts as handled even on a disabled button, which takes it without posting a click.
    if (handled)
        *handled = 1;
    if (state == kButtonStateDisabled)
        return kQelOk;
    if (toolTip)
        if (QelError e = CancelTimerAndToolTip())
            return e;
    return PostClick();
}

// ---- pen ----------------------------------------------------------------------------------------

bool DButton::PenHits(const CanvasPoint* point) const {
    // A penRect with an area replaces the placement for hit tests, so the sensitive area can
    // differ from the drawn one.
    const CanvasRect& area = ToolbarRectHasArea(penRect) ? penRect : placedRect;
    return point && ToolbarRectContains(area, *point);
}

bool DButton::TakesPen(uint32_t penButton, const CanvasPoint* point) const {
    // The pen methods call this before they use point, so a null point ends there as an event that
    // is not for the button.
    return placed && state != kButtonStateHidden && penButton == 1 && point;
}

QelError DButton::OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point, uint8_t* handled) {
    if (!TakesPen(penButton, point))
        return kQelOk;
    // Done before the hit test, so a press anywhere takes down this button's tool tip and stops
    // its timer.
    if (QelError e = CancelTimerAndToolTip())
        return e;
    if (!PenHits(point)) {
        tracking = 0;
        return kQelOk;
    }
    // From here the button follows the pen until it is lifted or, with the slide style, until it
    // leaves. A disabled button claims the press too, but keeps its state.
    tracking = 1;
    if (handled)
        *handled = 1;
    if (state == kButtonStateDisabled)
        return kQelOk;
    // Both values are read before the state changes. OnPenMove switches between them as the pen
    // leaves and returns, and OnPenUp goes back to stateBeforePress when the pen is lifted
    // outside.
    if (QelError e = GetToggleState(&stateBeforePress, &stateWhilePressed))
        return e;
    if (QelError e = ChangeState(stateWhilePressed))
        return e;
    if (style & kButtonStyleToolTipFromPress)
        return OnPenHold(penButton, value, point, handled);
    return kQelOk;
}

QelError DButton::OnPenUp(uint32_t penButton, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (!TakesPen(penButton, point))
        return kQelOk;
    if (QelError e = CancelTimerAndToolTip())
        return e;
    const bool inside = PenHits(point);
    if (state == kButtonStateDisabled) {
        if (tracking) {
            if (handled)
                *handled = 1;
            if (!inside)
                tracking = 0;
        }
        return kQelOk;
    }
    if (!tracking)
        return kQelOk;
    tracking = 0;
    if (handled)
        *handled = 1;
    if (inside) {
        // A toggle button keeps the state that the press gave it; the others spring back to
        // normal. The click goes out last, so the listener finds the button in its final state.
        if (!(style & kButtonStyleToggle))
            if (QelError e = ChangeState(kButtonStateNormal))
                return e;
        return PostClick();
    }
    return ChangeState(stateBeforePress);
}

QelError DButton::OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point, uint8_t* handled) {
    if (!TakesPen(penButton, point) || state == kButtonStateDisabled)
        return kQelOk;
    const bool inside = PenHits(point);
    // The pen slid in without having pressed here. With the slide style this counts as a press,
    // otherwise the move is ignored.
    if (inside && !tracking) {
        if (style & kButtonStyleSlidePress)
            return OnPenDown(penButton, value, point, handled);
        return kQelOk;
    }
    if (!tracking)
        return kQelOk;
    if (inside) {
        if (style & kButtonStyleToolTipFromPress)
            if (QelError e = OnPenHold(penButton, value, point, handled))
                return e;
        if (QelError e = ChangeState(stateWhilePressed))
            return e;
        if (handled)
            *handled = 1;
        return kQelOk;
    }
    // The pen is outside, so OnPenHold ends in CancelTimerAndToolTip and takes the tip down.
    if (style & kButtonStyleToolTipFromPress)
        if (QelError e = OnPenHold(penButton, value, point, handled))
            return e;
    if (QelError e = ChangeState(stateBeforePress))
        return e;
    // A slide button lets go when the pen leaves, and coming back is a new press through
    // OnPenDown. Other buttons keep tracking, so the pen can return and still click.
    if (style & kButtonStyleSlidePress)
        tracking = 0;
    return kQelOk;
}

QelError DButton::OnPenHold(uint32_t penButton, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (!TakesPen(penButton, point) || state == kButtonStateDisabled)
        return kQelOk;
    if (!PenHits(point))
        return CancelTimerAndToolTip();
    if (handled)
        *handled = 1;
    // A tip on display or a running timer means that the work is under way. Repeated hold or move
    // events therefore start no second timer and do not prolong the first.
    if (toolTip || pendingTimer != kToolbarNone || (style & kButtonStyleNoToolTip) || !timerManager)
        return kQelOk;
    // Without shared settings the delay is 500. A delay of 0 opens the tip right away and uses no
    // timer.
    const uint32_t delay = toolTipSettings ? toolTipSettings->delay : 500;
    if (delay == 0)
        return CreateToolTip();
    return timerManager->StartTimer(delay, this, 0, &pendingTimer);
}

QelError DButton::Simulate(uint32_t eventKind, bool inside) {
    const CanvasRect& area = ToolbarRectHasArea(penRect) ? penRect : placedRect;
    if (!placed || !ToolbarRectHasArea(placedRect))
        return toolbarErrInvalidParam;
    // For an area at 10,20 of 60 by 30, inside gives 11,21 and outside gives 70,50, just past the
    // far corner. The events go through the same methods as real ones, with pen button 1.
    const CanvasPoint point =
        inside ? CanvasPoint{area.x + 1, area.y + 1} : CanvasPoint{area.x + area.width, area.y + area.height};
    switch (eventKind) {
    case kPenEventDown:
        return OnPenDown(1, 0, &point, nullptr);
    case kPenEventUp:
        return OnPenUp(1, 0, &point, nullptr);
    case kPenEventMove:
        return OnPenMove(1, 0, &point, nullptr);
    default:
        return OnPenHold(1, 0, &point, nullptr);
    }
}

QelError DButton::SimulatePenDown(bool inside) {
    return Simulate(kPenEventDown, inside);
}
QelError DButton::SimulatePenUp(bool inside) {
    return Simulate(kPenEventUp, inside);
}
QelError DButton::SimulatePenMove(bool inside) {
    return Simulate(kPenEventMove, inside);
}
QelError DButton::SimulatePenHold(bool inside) {
    return Simulate(kPenEventHold, inside);
}

// ---- timers and tool tips -----------------------------------------------------------------------

QelError DButton::StopPendingTimer() {
    if (pendingTimer == kToolbarNone)
        return kQelOk;
    QelError e = kQelOk;
    if (timerManager)
        e = timerManager->StopTimer(pendingTimer);
    // The id is forgotten even if stopping failed. A late call from that timer then no longer
    // matches in OnTimer and does nothing.
    pendingTimer = kToolbarNone;
    return e;
}

void DButton::OnTimer(uint32_t timerId, uintptr_t) {
    // Ignores a timer that was cancelled or replaced since it was started.
    if (timerId != pendingTimer || pendingTimer == kToolbarNone)
        return;
    QelError e = kQelOk;
    if (timerManager)
        e = timerManager->StopTimer(timerId);
    // Cleared before the tip is made, so that a later hold can start a new timer. If the timer
    // could not be stopped, no tip is shown.
    pendingTimer = kToolbarNone;
    if (!e)
        (void)CreateToolTip();
}

QelError DButton::CancelTimerAndToolTip() {
    QelError last = StopPendingTimer();
    if (toolTip) {
        // A failure to hide does not keep the tip alive: it is deleted all the same, and the
        // error, which replaces one from the timer, is returned.
        if (QelError e = toolTip->Hide())
            last = e;
        delete toolTip;
        toolTip = nullptr;
    }
    toolTipArmed = 0;
    return last;
}

QelError DButton::CreateToolTip() {
    if (!canvasUtility)
        return toolbarErrInvalidParam;
    if ((style & kButtonStyleNoToolTip) || toolTip || label.GetLength() == 0)
        return kQelOk;
    if (limitRect.width == 0 || limitRect.height == 0)
        return toolbarErrMemoryError;
    DToolTip* tip = new (std::nothrow) DToolTip();
    if (!tip)
        return toolbarErrMemoryError;
    // Set before the notice goes out, so a redraw or timer that gets here again meanwhile finds a
    // tip and returns.
    toolTip = tip;
    // The toolbar learns first that a tool tip is up, so that it can chain the next ones.
    auto* notice = new (std::nothrow) DToolTipMessage();
    QelError e = notice ? kQelOk : toolbarErrMemoryError;
    if (notice) {
        notice->type = kToolbarMsgToolTipShown;
        notice->SetObject(this);
        e = ListenerMapNotify(listenerMap, kToolbarKeyOwn, notice);
        notice->Release();
    }
    if (!e)
        e = tip->Init(canvas, listenerMap, canvasUtility, limitRect.width, &label,
                      toolTipFont ? &toolTipFont->description : nullptr);
    tip->SetColor(&toolTipColor);
    CanvasRect size{0, 0, 0, 0};
    if (!e)
        e = tip->GetSize(&size);
    CanvasPoint point{0, 0};
    if (!e) {
        if (style & kButtonStyleSidePopup) {
            point = {placedRect.x + placedRect.width + 4, placedRect.y};
        } else {
            point.x = placedRect.x;
            // Four pixels are kept, more than the two that GetFreeArea demands. Button y 100 and
            // tip height 20 give y 76, ending at 96. With button y 20 there is no room above, so
            // the wish is below the button. PlacePopup still has the last word.
            point.y = placedRect.y > size.height + 4 ? placedRect.y - size.height - 4
                                                     : placedRect.y + placedRect.height + 4;
        }
        // Null suits both styles: the vertical placement demands it, and the side placement then
        // tries the right first.
        e = PlacePopup(&size, &point, nullptr);
        if (e == toolbarErrItemDoesNotFitOnScreen) {
            // A tool tip with no room anywhere is simply not shown.
            delete tip;
            toolTip = nullptr;
            return kQelOk;
        }
    }
    if (!e)
        e = tip->Show(point.x, point.y);
    if (e && toolTip == tip) {
        (void)tip->Hide();
        delete tip;
        toolTip = nullptr;
    }
    return e;
}

// ---- DNormalButton ------------------------------------------------------------------------------

DNormalButton::DNormalButton() {
    kind = kButtonKindNormal;
}

QelError DNormalButton::Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* target,
                                   uint32_t normal, uint32_t selected, uint32_t disabled,
                                   ITimerManager* timers, const VString* text, const CanvasRect* limit,
                                   uint32_t styleBits) {
    if (QelError e = Initialize(id, map, utility, target, timers, text, limit, styleBits))
        return e;
    // Tested after the shared part, so on this error the map, canvas, label and style have already
    // been set.
    if (normal == kToolbarNone)
        return toolbarErrInvalidParam;
    normalImage = normal;
    selectedImage = selected;
    disabledImage = disabled;
    return kQelOk;
}

// ---- SetButtonState -----------------------------------------------------------------------------

QelError SetButtonState(IButton* button, uint32_t value) {
    if (!button)
        return generalErrInvalidParameter;
    uint32_t current = 0;
    if (QelError e = button->GetState(&current))
        return e;
    // An unchanged state causes no redraw.
    if (current == value)
        return kQelOk;
    if (QelError e = button->SetState(value))
        return e;
    CanvasRect where{0, 0, 0, 0};
    const QelError e = button->GetPlacement(&where);
    // A button that is not on the canvas just keeps the new state; its image is picked when it is
    // next placed, so this is a success.
    if (e == toolbarErrButtonNotPlaced)
        return kQelOk;
    if (e)
        return e;
    // Passing the button's own placement makes the areas meet, which for a DButton leads to a full
    // redraw.
    return button->InvalidateArea(&where);
}
