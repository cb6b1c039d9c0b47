// Where a button's pop-ups go: its tool tip and its drop-down list are placed above or below the
// button (or, with style 0x8, beside it), inside the limit rectangle the toolbar gives every button,
// keeping a 2-pixel gap to the button.
#include "appshell/toolbar/DButton.h"

namespace {

// Right and bottom edges are summed in 64 bits, because x + width of two large int32 values could
// overflow. The edge is exclusive: x 10 and width 5 give 15, the first column outside.
int64_t PopupRightOf(const CanvasRect& r) {
    return int64_t(r.x) + r.width;
}
int64_t PopupBottomOf(const CanvasRect& r) {
    return int64_t(r.y) + r.height;
}

} // namespace

// Gives the strip of limit on one side of anchor: 0 above, 1 below, 2 left, 3 right. A side
// without room, or an unknown side, still returns kQelOk with an empty rectangle, so callers learn
// of it through FitInArea. areaOut must not be the same object as anchor or limit, since it is
// zeroed before they are read.
QelError DButton::GetFreeArea(const CanvasRect* anchor, const CanvasRect* limit, CanvasRect* areaOut,
                              uint32_t side) {
    if (!anchor || !limit || !areaOut)
        return toolbarErrInvalidParam;
    const CanvasRect& a = *anchor;
    const CanvasRect& l = *limit;
    CanvasRect& out = *areaOut;
    out = {0, 0, 0, 0};
    switch (side) {
    case 0: // above
        if (l.y < a.y) {
            out.x = l.x;
            out.width = l.width;
            out.y = l.y;
            // When the limit reaches the button, the strip stops 2 pixels short of it: limit y 0
            // and button y 100 give height 98, rows 0 to 97. A distance under 3 would leave
            // nothing after the gap, so the height becomes 0. A limit that ends before the button
            // is used whole.
            if (PopupBottomOf(l) >= a.y)
                out.height = int64_t(a.y) - l.y < 3 ? 0 : int32_t(int64_t(a.y) - l.y - 2);
            else
                out.height = l.height;
        }
        break;
    case 1: // below
        if (PopupBottomOf(a) < PopupBottomOf(l)) {
            out.x = l.x;
            out.width = l.width;
            if (PopupBottomOf(a) < l.y) {
                out.y = l.y;
                out.height = l.height;
            } else {
                // Here the gap comes off the start as well as the size: a button ending at 170 in
                // a limit ending at 320 gives y 172 and height 148, which still ends at 320.
                out.y = int32_t(PopupBottomOf(a) + 2);
                out.height = PopupBottomOf(l) - PopupBottomOf(a) < 3
                                 ? 0
                                 : int32_t(PopupBottomOf(l) - PopupBottomOf(a) - 2);
            }
        }
        break;
    case 2: // left
        if (l.x < a.x) {
            out.y = l.y;
            out.height = l.height;
            out.x = l.x;
            if (PopupRightOf(l) >= a.x)
                out.width = int64_t(a.x) - l.x < 3 ? 0 : int32_t(int64_t(a.x) - l.x - 2);
            else
                out.width = l.width;
        }
        break;
    case 3: // right
        if (PopupRightOf(a) < PopupRightOf(l)) {
            out.y = l.y;
            out.height = l.height;
            if (PopupRightOf(a) < l.x) {
                out.x = l.x;
                out.width = l.width;
            } else {
                out.x = int32_t(PopupRightOf(a) + 2);
                out.width = PopupRightOf(l) - PopupRightOf(a) < 3
                                ? 0
                                : int32_t(PopupRightOf(l) - PopupRightOf(a) - 2);
            }
        }
        break;
    default:
        break;
    }
    return kQelOk;
}

// On entry point holds the wished corner, on success the nearest corner that keeps the pop-up
// inside area. Only width and height of size are read. On failure point keeps its old value, so a
// caller can try another area with the same wish.
QelError DButton::FitInArea(const CanvasRect* size, const CanvasRect* area, CanvasPoint* point) {
    if (!size || !point || !area)
        return toolbarErrInvalidParam;
    const CanvasRect& r = *area;
    // Checking the size first means that pulling the pop-up back from one edge cannot push it over
    // the opposite one.
    if (size->width > r.width || size->height > r.height)
        return toolbarErrItemDoesNotFitOnScreen;
    int64_t left = point->x, top = point->y;
    // Example: area x 0 and width 240, pop-up width 100, wished x 200. The right end would be 300,
    // so x becomes 140.
    if (left + size->width > PopupRightOf(r))
        left = PopupRightOf(r) - size->width;
    else if (left < r.x)
        left = r.x;
    if (top < r.y)
        top = r.y;
    else if (top + size->height > PopupBottomOf(r))
        top = PopupBottomOf(r) - size->height;
    if (left < r.x || top < r.y || left + size->width > PopupRightOf(r) ||
        top + size->height > PopupBottomOf(r))
        return toolbarErrItemDoesNotFitOnScreen;
    *point = {int32_t(left), int32_t(top)};
    return kQelOk;
}

// With style 0x8, side is optional and works both ways: 1 on entry tries the left first, other
// values the right, and on success it tells the side taken, 1 left or 2 right. These numbers
// differ from those of GetFreeArea. Without that style, side must be null.
QelError DButton::PlacePopup(const CanvasRect* size, CanvasPoint* point, uint32_t* side) {
    if (!size || !point)
        return toolbarErrInvalidParam;
    if (style & kButtonStyleSidePopup) {
        uint32_t chosen = side ? *side : 0;
        const QelError e = chosen == 1 ? PlacePopupLeftFirst(size, point, &chosen)
                                       : PlacePopupRightFirst(size, point, &chosen);
        if (side)
            *side = chosen;
        return e;
    }
    if (side)
        return toolbarErrInvalidParam;
    // An empty popupAnchor means that the button's own rectangle is what the pop-up must keep
    // clear of.
    const CanvasRect& anchor = ToolbarRectHasArea(popupAnchor) ? popupAnchor : placedRect;
    CanvasRect above{0, 0, 0, 0}, below{0, 0, 0, 0};
    (void)GetFreeArea(&anchor, &limitRect, &above, 0);
    QelError e = FitInArea(size, &above, point);
    // Success leaves here too, as do real errors; only lack of room goes on to the next side.
    if (e != toolbarErrItemDoesNotFitOnScreen)
        return e;
    (void)GetFreeArea(&anchor, &limitRect, &below, 1);
    e = FitInArea(size, &below, point);
    if (e != toolbarErrItemDoesNotFitOnScreen)
        return e;
    // Neither side has room: over the button, on the side with more room.
    point->y = below.height >= above.height ? int32_t(PopupBottomOf(anchor)) : 0;
    // Clamping to the whole limit may cover the button. With limit rows 0 to 319, a button at y
    // 150 of height 20 and a pop-up 200 high, both sides offer 148, the tie goes below, and y 170
    // is pulled back to 120.
    return FitInArea(size, &limitRect, point);
}

namespace {

// Neither side had room: from the button's right edge when the right is wider, else from 0.
QelError PlacePopupOverButton(DButton* button, const CanvasRect& anchor, const CanvasRect& left,
                              const CanvasRect& right, const CanvasRect* size, CanvasPoint* point,
                              uint32_t* side) {
    // Equal widths go left. The side is set before the fit is tried, so it is changed even when
    // the pop-up is larger than the limit and the call fails.
    if (right.width > left.width) {
        point->x = anchor.width + button->placedRect.x;
        *side = 2;
    } else {
        point->x = 0;
        *side = 1;
    }
    return button->FitInArea(size, &button->limitRect, point);
}

} // namespace

QelError DButton::PlacePopupRightFirst(const CanvasRect* size, CanvasPoint* point, uint32_t* side) {
    if (!size || !point || !side)
        return toolbarErrInvalidParam;
    const CanvasRect& anchor = ToolbarRectHasArea(popupAnchor) ? popupAnchor : placedRect;
    CanvasRect right{0, 0, 0, 0}, left{0, 0, 0, 0};
    (void)GetFreeArea(&anchor, &limitRect, &right, 3);
    QelError e = FitInArea(size, &right, point);
    if (e != toolbarErrItemDoesNotFitOnScreen) {
        if (!e)
            *side = 2;
        return e;
    }
    (void)GetFreeArea(&anchor, &limitRect, &left, 2);
    // The wished x usually lies right of the button, and FitInArea pulls it back: button x 100,
    // limit x 0 and pop-up width 60 turn a wish of 140 into 38, so the pop-up ends at 98, before
    // the gap.
    e = FitInArea(size, &left, point);
    if (e != toolbarErrItemDoesNotFitOnScreen) {
        if (!e)
            *side = 1;
        return e;
    }
    return PlacePopupOverButton(this, anchor, left, right, size, point, side);
}

// Mirror of PlacePopupRightFirst. Both areas start empty and are filled by the time the fallback
// compares their widths.
QelError DButton::PlacePopupLeftFirst(const CanvasRect* size, CanvasPoint* point, uint32_t* side) {
    if (!size || !point || !side)
        return toolbarErrInvalidParam;
    const CanvasRect& anchor = ToolbarRectHasArea(popupAnchor) ? popupAnchor : placedRect;
    CanvasRect right{0, 0, 0, 0}, left{0, 0, 0, 0};
    (void)GetFreeArea(&anchor, &limitRect, &left, 2);
    QelError e = FitInArea(size, &left, point);
    if (e != toolbarErrItemDoesNotFitOnScreen) {
        if (!e)
            *side = 1;
        return e;
    }
    (void)GetFreeArea(&anchor, &limitRect, &right, 3);
    e = FitInArea(size, &right, point);
    if (e != toolbarErrItemDoesNotFitOnScreen) {
        if (!e)
            *side = 2;
        return e;
    }
    return PlacePopupOverButton(this, anchor, left, right, size, point, side);
}
