// DToolbar: laying out the rows, the collapsed state, and painting the background. The background is
// drawn from a cached tile a tenth of the toolbar wide (a vertical gradient or a solid colour does not
// change along a row), or from the background bitmap; with the mirror enabled the toolbar keeps an
// offscreen copy of itself, so a redraw is one copy.
#include "appshell/toolbar/DToolbar.h"

#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/binding/DWinMobCanvasUtility.h"

#include <algorithm>
#include <initializer_list>
#include <new>

namespace {

// One row while it is being laid out: its buttons (one reference each) and their corners.
struct ToolbarRowDraft {
    LinkedList buttons;   // IButton*, 0 once PlaceRow has taken the reference
    LinkedList positions; // CanvasPoint*, owned
    // Tallest image in the row, possibly raised further for a control button; PlaceRow aligns the
    // shorter buttons against it.
    int32_t height = 0;

    ToolbarRowDraft() = default;
    ToolbarRowDraft(const ToolbarRowDraft&) = delete;
    ToolbarRowDraft& operator=(const ToolbarRowDraft&) = delete;
    ~ToolbarRowDraft() { Reset(); }

    // Runs from the destructor and again when LayoutRows refills the last row, so it must leave
    // the draft empty and reusable. A value of 0 is skipped because that reference has moved to
    // the placed buttons, and releasing it here would drop it twice.
    void Reset() {
        for (LinkedListNode* node = buttons.head; node; node = node->next)
            if (node->value)
                reinterpret_cast<IButton*>(node->value)->Release();
        for (LinkedListNode* node = positions.head; node; node = node->next)
            delete reinterpret_cast<CanvasPoint*>(node->value);
        buttons.Clear();
        positions.Clear();
        height = 0;
    }

    // Takes over the caller's reference on button, also on failure.
    [[nodiscard]] QelError Add(IButton* button, CanvasPoint at) {
        auto* corner = new (std::nothrow) CanvasPoint(at);
        if (!corner) {
            button->Release();
            return toolbarErrMemoryError;
        }
        if (positions.PushBack(reinterpret_cast<uintptr_t>(corner)) != kQelOk) {
            delete corner;
            button->Release();
            return generalErrMemoryError;
        }
        // The corner is already in positions at this point. If this append fails, the spare corner
        // stays there until Reset frees it, so only the button needs releasing.
        if (buttons.PushBack(reinterpret_cast<uintptr_t>(button)) != kQelOk) {
            button->Release();
            return generalErrMemoryError;
        }
        return kQelOk;
    }
};

} // namespace

// Rebuilds the toolbar for its current mode. Expanded paints the background first and then places
// the rows over it; collapsed places just the collapse button. In any other mode the buttons end
// up detached and nothing is placed.
QelError DToolbar::Layout(bool clearFirst) {
    if (!canvas)
        return toolbarErrCanvasNotSet;
    if (clearFirst)
        if (QelError e = ClearArea(paintedArea.x, paintedArea.y, paintedArea.width, paintedArea.height))
            return e;
    // Must come before the mirror is released below, because placed buttons may still be anchored
    // to it. ClearArea detaches too, but it runs only when clearFirst is set.
    DetachPlacedButtons();
    if (mode == kToolbarModeExpanded) {
        // The mirror has the size of the bounds, so each expanded layout drops the old one and
        // creates another instead of reusing it.
        if (mirrorCanvas) {
            mirrorCanvas->Release();
            mirrorCanvas = nullptr;
        }
        if (mirrorWanted && canvasUtility) {
            // Without the copy the toolbar still works; it only redraws more slowly.
            if (canvasUtility->CreateCanvas(bounds.width, bounds.height, &mirrorCanvas) != kQelOk &&
                mirrorCanvas) {
                mirrorCanvas->Release();
                mirrorCanvas = nullptr;
            }
        }
        // Paints the whole bounds on the canvas and the mirror. It has to precede LayoutRows,
        // since the background would otherwise cover the buttons just placed.
        if (QelError e = Paint(nullptr))
            return e;
        if (QelError e = LayoutRows())
            return e;
    } else if (mode == kToolbarModeCollapsed) {
        if (QelError e = LayoutCollapsed())
            return e;
    }
    return ApplyToolTipDelay(toolTipDelay);
}

// Lays out one row per button set, top to bottom. Each row is drafted first and placed once its
// height is known, because vertical alignment depends on the tallest image. An error in a later
// row leaves the earlier rows in placedButtons.
QelError DToolbar::LayoutRows() {
    const int32_t X = bounds.x, Y = bounds.y, W = bounds.width, H = bounds.height;
    const int32_t B = borderWidth, M = rowMargin, S = buttonSpacing;
    ReleasePlacedButtons();
    // The entries are borrowed pointers, so clearing the list releases nothing.
    if (overflowList)
        overflowList->Clear();
    if (!buttonSets)
        return toolbarErrInvalidParam;
    int32_t y = Y + B + M;
    // Height for the rows without borders and outer margins. With H = 60, B = 1 and M = 4 this is
    // 60 - 2 - 8 = 50.
    int64_t heightLeft = int64_t(H) - 2 * B - 2 * M;
    const int32_t x0 = X + B + S, inner = W - 2 * B;
    const bool withOverflow = overflowButton && overflowList;

    // Fills row with the buttons of set that fit in room v; the others go to the overflow list.
    auto fillRow = [&](DButtonListMgr* set, int32_t v, ToolbarRowDraft& row) -> QelError {
        // Left-aligned buttons grow used from the left and right-aligned ones shrink v from the
        // right; a button fits while used + d <= v. With v = 200 and S = 4, a right-aligned button
        // of d = 40 leaves v = 156, a left one of d = 30 makes used = 34, and the next may be at
        // most 122 wide.
        int32_t used = 0;
        bool full = false;
        for (uint32_t i = 0; i < set->GetCount(); ++i) {
            IButton* button = nullptr;
            if (QelError e = set->GetButtonAt(i, &button))
                return e;
            uint32_t state = 0, style = 0;
            if (QelError e = button->GetState(&state)) {
                button->Release();
                return e;
            }
            // Hidden buttons take neither room nor a place in the overflow list.
            if (state == kButtonStateHidden) {
                button->Release();
                continue;
            }
            CanvasRect image{0, 0, 0, 0};
            if (QelError e = button->GetImageRect(&image)) {
                button->Release();
                return e;
            }
            int32_t before = 0, after = 0;
            GetButtonGap(button->GetId(), &before, &after);
            (void)button->GetStyle(&style);
            const int32_t d = before + image.width + after;
            // Once one button fails to fit, full stays set, so later buttons overflow too even if
            // they are narrow enough. That keeps the set's order across the row and the list.
            if (!full && int64_t(v) < int64_t(d) + used)
                full = true;
            if (!full) {
                CanvasPoint at{0, y};
                if (style & kButtonStyleRightAligned) {
                    // The first right-aligned button ends at the right edge of the room and each
                    // further one goes to its left, so on screen they appear in reverse order of
                    // the set.
                    at.x = x0 + v - image.width - after;
                    v = S >= v - d ? 0 : v - (d + S);
                } else {
                    at.x = x0 + used + before;
                    used += d + S;
                }
                row.height = std::max(row.height, image.height);
                // Add consumes the reference from GetButtonAt on success and on failure, so this
                // path must not release the button again.
                if (QelError e = row.Add(button, at))
                    return e;
                continue;
            }
            // No room left in this row.
            if (withOverflow) {
                CanvasRect listImage{0, 0, 0, 0};
                if (overflowButton->GetImageRect(&listImage) == kQelOk) {
                    // Only the part of the overflow button taller than the margin adds to the row,
                    // since the button may extend into the margin.
                    if (listImage.height > M)
                        row.height = std::max(row.height, listImage.height - M);
                    if (overflowList->PushBack(reinterpret_cast<uintptr_t>(button)) != kQelOk) {
                        button->Release();
                        return generalErrMemoryError;
                    }
                }
            }
            button->Release(); // the set still holds it; the overflow list borrows
        }
        return kQelOk;
    };

    const uint32_t setCount = buttonSets->count;
    for (uint32_t s = 0; s < setCount; ++s) {
        const bool last = s + 1 == setCount;
        DButtonListMgr* set = nullptr;
        if (QelError e = GetButtonSet(&set, s))
            return e;
        // Declared inside the loop so that every early return below releases whatever references
        // the row still holds.
        ToolbarRowDraft row;
        // One spacing is kept free at each end. With W = 240, B = 1 and S = 4, inner is 238 and v
        // is 230.
        int32_t v = inner - 2 * S;
        CanvasPoint collapseAt{0, 0};
        if (last && collapseButton) {
            CanvasRect image{0, 0, 0, 0};
            if (QelError e = collapseButton->GetImageRect(&image))
                return e;
            // Bottom right corner inside the border. Taking only the image width off v still
            // leaves a spacing before the button: with X = 0 and the numbers above, a 20 wide
            // image sits at x = 219, v becomes 210, and the row ends at x0 + 210 = 215.
            collapseAt = {X + B + inner - image.width, Y + B + (H - 2 * B) - image.height};
            v -= image.width;
        }
        // A lambda because the last row may be filled twice, and Reset puts the height back to 0
        // in between.
        const auto startHeight = [&]() -> QelError {
            if (last && collapseButton) {
                CanvasRect image{0, 0, 0, 0};
                if (QelError e = collapseButton->GetImageRect(&image))
                    return e;
                if (image.height > M)
                    row.height = image.height - M;
            }
            return kQelOk;
        };
        if (QelError e = startHeight())
            return e;
        // Remembers how many entries came from earlier sets. Refilling the last row removes just
        // the entries above this mark, so the earlier rows' overflow is kept.
        const uint32_t overflowMark = overflowList ? overflowList->count : 0;
        if (QelError e = fillRow(set, v, row))
            return e;

        CanvasRect listImage{0, 0, 0, 0};
        CanvasPoint overflowAt{0, 0};
        bool placeOverflow = false;
        // The list covers all the sets, so the last row gets the overflow button even when only an
        // earlier row ran out of room.
        if (last && withOverflow && overflowList->count > 0 &&
            overflowButton->GetImageRect(&listImage) == kQelOk) {
            placeOverflow = true;
            // Without a collapse button the overflow button takes the collapse button's place.
            overflowAt.x =
                collapseButton ? collapseAt.x - S - listImage.width : X + B + inner - listImage.width;
            overflowAt.y = overflowAtTop ? y : Y + H - listImage.height;
            // The last row's buttons must end a spacing before the overflow button, or both would
            // answer a tap there.
            const int32_t room = overflowAt.x - S - x0;
            if (room < v) {
                row.Reset();
                while (overflowList->count > overflowMark)
                    (void)overflowList->RemoveAt(overflowList->count - 1);
                if (QelError e = startHeight())
                    return e;
                if (QelError e = fillRow(set, std::max(room, 0), row))
                    return e;
            }
            if (listImage.height > M)
                row.height = std::max(row.height, listImage.height - M);
        }

        // Checked before PlaceRow, so a row that is too tall places none of its buttons. With 50
        // left and M = 4, a first row of 24 leaves 22, and a second row of 24 is refused.
        if (heightLeft < row.height)
            return toolbarErrButtonsDoNotFit;
        heightLeft -= row.height;
        if (!last)
            heightLeft = heightLeft < M ? 0 : heightLeft - M;

        if (last && overflowButton) {
            auto* list = dynamic_cast<DListButton*>(overflowButton);
            DButtonListMgr* items = nullptr;
            if (list && list->GetItemManager(&items) == kQelOk) {
                // Cleared even when nothing overflows this time, so the popup list does not keep
                // entries from an earlier layout.
                items->Clear();
                if (placeOverflow) {
                    for (LinkedListNode* node = overflowList->head; node; node = node->next)
                        if (QelError e = items->AddButton(reinterpret_cast<IButton*>(node->value)))
                            return e;
                    const int32_t first = reinterpret_cast<IButton*>(overflowList->head->value)->GetId();
                    if (QelError e = list->SelectItem(first, false))
                        return e;
                    // The toolbar keeps its own reference to the control button, and Add takes one
                    // over, so the row needs an extra one. The same holds for the collapse button
                    // below.
                    overflowButton->AddRef();
                    if (QelError e = row.Add(overflowButton, overflowAt))
                        return e;
                }
            }
        }
        if (last && collapseButton) {
            collapseButton->AddRef();
            if (QelError e = row.Add(collapseButton, collapseAt))
                return e;
        }
        if (QelError e = PlaceRow(row.height, &row.positions, &row.buttons))
            return e;
        // fillRow captures y by reference, so this also moves the corners of the next row.
        if (!last)
            y += row.height + M;
    }
    return kQelOk;
}

// Walks both lists in step, aligns each button within rowHeight and moves its reference from the
// row to placedButtons. On an error the buttons not yet moved keep their nonzero nodes, and the
// caller's draft releases them.
QelError DToolbar::PlaceRow(int32_t rowHeight, LinkedList* positions, LinkedList* buttons) {
    if (!positions || !buttons)
        return toolbarErrInvalidParam;
    LinkedListNode* corner = positions->head;
    for (LinkedListNode* node = buttons->head; node;
         node = node->next, corner = corner ? corner->next : nullptr) {
        auto* button = reinterpret_cast<IButton*>(node->value);
        if (!button || !corner || !corner->value)
            return toolbarErrInvalidParam;
        CanvasPoint at = *reinterpret_cast<CanvasPoint*>(corner->value);
        CanvasRect image{0, 0, 0, 0};
        if (QelError e = button->GetImageRect(&image))
            return e;
        uint32_t style = 0;
        (void)button->GetStyle(&style);
        // The control buttons sit at fixed corners of the bounds; only the overflow button at the top of
        // the last row follows the row's alignment.
        const int32_t id = button->GetId();
        const bool fixed =
            id == kToolbarCollapseButtonId || (id == kToolbarOverflowButtonId && !overflowAtTop);
        // Corners arrive at the top of the row. In a row of 24, an image 16 high moves down 8 when
        // bottom-aligned and 4 when centred, which is the default; top-aligned buttons stay.
        if (!fixed && image.height < rowHeight && !(style & kButtonStyleTopAligned)) {
            if (style & kButtonStyleBottomAligned)
                at.y += rowHeight - image.height;
            else
                at.y += (rowHeight - image.height) / 2;
        }
        // The mirror starts at 0,0, so the corner is made relative to the bounds. The anchor is
        // set before Place so that the button already knows its mirror position when it is placed.
        if (mirrorCanvas) {
            const CanvasPoint inMirror{at.x - bounds.x, at.y - bounds.y};
            button->SetAnchor(&inMirror, mirrorCanvas);
        }
        if (QelError e = button->Place(&at, false, nullptr))
            return e;
        if (QelError e = placedButtons.PushBack(reinterpret_cast<uintptr_t>(button))) {
            // Not in the list, so no later layout would detach it from this layout's mirror.
            (void)button->Detach(false);
            return e;
        }
        node->value = 0; // the reference now belongs to the placed buttons
    }
    return kQelOk;
}

// Height needed at a given width, without placing anything. The sum matches LayoutRows: with B =
// 1, M = 4 and two rows of 24 it gives 4 + 2 + 28 + 28 = 62, and at H = 62 LayoutRows has exactly
// nothing left. Only the sets are measured; the collapse and overflow buttons do not count.
QelError DToolbar::MeasureHeight(int32_t width, int32_t* heightOut) {
    if (!heightOut || !buttonSets)
        return toolbarErrInvalidParam;
    const int32_t B = borderWidth, M = rowMargin, S = buttonSpacing;
    int64_t total = M + 2 * B;
    for (uint32_t s = 0; s < buttonSets->count; ++s) {
        DButtonListMgr* set = nullptr;
        if (QelError e = GetButtonSet(&set, s))
            return e;
        int64_t room = std::max<int64_t>(int64_t(width) - 2 * B - 2 * S, 0);
        int32_t rowHeight = 0;
        for (uint32_t i = 0; i < set->GetCount(); ++i) {
            IButton* button = nullptr;
            if (QelError e = set->GetButtonAt(i, &button))
                return e;
            uint32_t state = 0;
            CanvasRect image{0, 0, 0, 0};
            QelError e = button->GetState(&state);
            if (!e && state != kButtonStateHidden)
                e = button->GetImageRect(&image);
            // The id is read while the reference is still held, because GetButtonGap needs it
            // after the release.
            const int32_t id = button->GetId();
            button->Release();
            if (e)
                return e;
            if (state == kButtonStateHidden)
                continue;
            int32_t before = 0, after = 0;
            GetButtonGap(id, &before, &after);
            const int64_t d = int64_t(before) + image.width + after;
            // Ends this row only, as the first button without room does in LayoutRows. Alignment
            // needs no check here, since a button uses up the same width from either side.
            if (room < d)
                break;
            rowHeight = std::max(rowHeight, image.height);
            room = S >= room - d ? 0 : room - d - S;
        }
        total += M + rowHeight;
    }
    *heightOut = int32_t(total);
    return kQelOk;
}

QelError DToolbar::LayoutCollapsed() {
    ReleasePlacedButtons();
    if (!collapseButton)
        return toolbarErrInvalidParam;
    CanvasRect collapsed{0, 0, 0, 0};
    if (QelError e = GetCollapsedRect(&collapsed))
        return e;
    // Records the smaller area, so a later Layout(true) clears just the collapsed button's
    // rectangle.
    paintedArea = collapsed;
    const CanvasPoint at{collapsed.x, collapsed.y};
    // Drops the mirror anchor an expanded layout may have set, since the collapsed toolbar does
    // not draw from the mirror.
    collapseButton->SetAnchor(nullptr, nullptr);
    if (QelError e = collapseButton->Place(&at, false, nullptr))
        return e;
    if (QelError e = placedButtons.PushBack(reinterpret_cast<uintptr_t>(collapseButton)))
        return e;
    // placedButtons owns one reference per entry. It is taken only after the append succeeded, so
    // a failed append has nothing to undo.
    collapseButton->AddRef();
    return kQelOk;
}

// ---- painting -----------------------------------------------------------------------------------

QelError DToolbar::MakeBackgroundStrip() {
    if (!canvasUtility)
        return toolbarErrInvalidParam;
    ICanvas* strip = nullptr;
    QelError e = kQelOk;
    if (backgroundImage != kToolbarNone) {
        e = canvasUtility->CreateCanvasFromBitmap(backgroundImage, &strip);
    } else {
        // At least one pixel wide, or a toolbar narrower than ten pixels would tile by zero.
        const int32_t stripWidth = std::max(bounds.width / 10, 1);
        e = canvasUtility->CreateCanvas(stripWidth, bounds.height, &strip);
        // Wider than the strip on purpose or not, the width has no effect on a solid fill or a
        // vertical gradient; the height must be the full one so that the colours span the toolbar.
        const CanvasRect whole{0, 0, bounds.width, bounds.height};
        if (!e && strip && ToolbarSameColor(color1, color2)) {
            e = strip->SetForeColor(&color1);
            if (!e)
                e = strip->FillRect(&whole, 0);
        } else if (!e && strip) {
            // Linear, top to bottom, colour 1 at the top.
            GradientFillRequest gradient{44, whole, 0, 1, color1, color2, 0, 0, 50};
            e = strip->FillGradient(&gradient, 0);
        }
    }
    // A call that reports success but yields no canvas counts as a memory error, so
    // backgroundStrip is never set to null with kQelOk returned.
    if (e || !strip) {
        if (strip)
            strip->Release();
        return e ? e : toolbarErrMemoryError;
    }
    // Paint reuses this strip for as long as it is set, so new colours, bounds or bitmap show only
    // after the old strip has been dropped.
    backgroundStrip = strip;
    return kQelOk;
}

// Covers area, given in toolbar coordinates, with copies of the strip. The origin is the point
// that maps to 0,0 on target: 0,0 for the canvas itself and the corner of the bounds for the
// mirror.
QelError DToolbar::TileBackground(ICanvas* target, const CanvasRect& area, int32_t originX, int32_t originY) {
    CanvasRect strip{0, 0, 0, 0};
    if (QelError e = backgroundStrip->GetBounds(&strip))
        return e;
    if (strip.width <= 0 || !ToolbarRectHasArea(area))
        return kQelOk;
    // One extra tile covers the remainder of the division and another is spare; the clip cuts off
    // the excess. An area 100 wide with a strip of 24 gives 4 + 2 = 6 tiles.
    const int64_t tiles = int64_t(area.width) / strip.width + 2;
    // Starts at the strip row that belongs to the area's top, so a partial repaint continues the
    // gradient. With bounds.y = 200 and area.y = 210, copying starts at row 10.
    const CanvasRect source{0, std::max(area.y - bounds.y, 0), strip.width, strip.height};
    if (QelError e = target->PushState())
        return e;
    // The canvas's clip takes one more column and row than it says.
    const CanvasRect clip{area.x - originX, area.y - originY, area.width - 1, area.height - 1};
    QelError e = target->SetClipRect(&clip);
    for (int64_t k = 0; k < tiles && !e; ++k) {
        const CanvasPoint at{int32_t(area.x - originX + k * strip.width), area.y - originY};
        e = target->CopyFromCanvas(backgroundStrip, &source, &at);
    }
    // The state is popped even after a failed copy, or the clip would stay on the target. The
    // first error takes precedence.
    const QelError pop = target->PopState();
    return e ? e : pop;
}

// Repaints the background and outline within rect, or everything when rect is null. It does not
// draw the buttons; RedrawRect asks them to redraw afterwards.
QelError DToolbar::Paint(const CanvasRect* rect) {
    if (!canvas || !listenerMap)
        return generalErrInvalidParameter;
    const CanvasRect area = ToolbarRectIntersect(rect ? *rect : bounds, bounds);
    if (QelError e = PostDrawRect(bounds.x, bounds.y, bounds.width, bounds.height))
        return e;
    QelError e = kQelOk;
    if (!backgroundStrip)
        e = MakeBackgroundStrip();
    if (!e)
        e = TileBackground(canvas, area, 0, 0);
    // The offscreen copy gets the same area at the same place, so it stays a true copy.
    if (!e && mirrorCanvas)
        e = TileBackground(mirrorCanvas, area, bounds.x, bounds.y);
    if (!e && outline) {
        // The same frame, one pixel inside the edge, in canvas and in mirror coordinates.
        const CanvasRect frame{bounds.x + 1, bounds.y + 1, bounds.width - 2, bounds.height - 2};
        const CanvasRect mirrorFrame{1, 1, bounds.width - 2, bounds.height - 2};
        for (ICanvas* target : {canvas, mirrorCanvas}) {
            if (!target || e)
                continue;
            e = target->PushState();
            if (e)
                break;
            e = target->SetForeColor(&kToolbarBlack);
            if (!e)
                e = target->FrameRect(target == canvas ? &frame : &mirrorFrame, 0);
            if (QelError pop = target->PopState(); pop && !e)
                e = pop;
        }
    }
    // The whole bounds even after a partial repaint, because this is what the next Layout(true)
    // has to clear.
    if (!e)
        paintedArea = bounds;
    // Sent even when painting failed, so the draw notice posted at the start still gets its
    // completion.
    if (QelError f = PostDrawComplete(); f && !e)
        e = f;
    return e;
}

QelError DToolbar::ClearArea(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!canvas)
        return toolbarErrCanvasNotSet;
    // Done before the size check, so the buttons are detached even when there is nothing to fill.
    DetachPlacedButtons();
    if (width <= 0 || height <= 0)
        return kQelOk; // the canvas would still fill one pixel
    if (QelError e = PostDrawRect(left, top, width, height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    const CanvasRect area{left, top, width, height};
    QelError e = canvas->SetForeColor(&kToolbarWhite);
    if (!e)
        e = canvas->FillRect(&area, 0);
    if (QelError pop = canvas->PopState(); pop && !e)
        e = pop;
    if (e)
        return e;
    return PostDrawComplete();
}

// Restores part of the expanded toolbar, from the mirror if there is one, otherwise by painting
// the background and then the buttons over it. An area outside the bounds succeeds without
// drawing.
QelError DToolbar::RedrawRect(const CanvasRect* rect) {
    if (!rect)
        return toolbarErrInvalidParam;
    if (!canvas)
        return toolbarErrCanvasNotSet;
    const CanvasRect area = ToolbarRectIntersect(*rect, bounds);
    if (area.width <= 0 || area.height <= 0)
        return kQelOk;
    if (QelError e = PostDrawRect(area.x, area.y, area.width, area.height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    const CanvasRect clip{area.x, area.y, area.width - 1, area.height - 1};
    QelError e = canvas->SetClipRect(&clip);
    if (!e && mirrorCanvas) {
        // The copy names the whole mirror, but the clip set above limits it to the area.
        const CanvasRect whole{0, 0, bounds.width, bounds.height};
        const CanvasPoint at{bounds.x, bounds.y};
        e = canvas->CopyFromCanvas(mirrorCanvas, &whole, &at);
    } else if (!e) {
        // Only the area is repainted: the canvas's clip is replaced, not narrowed, by Paint's own,
        // so a whole repaint would wipe the buttons outside the area.
        e = Paint(&area);
        for (uint32_t i = 0; !e && i < placedButtons.count; ++i)
            if (IButton* button = PlacedAt(i))
                e = button->InvalidateArea(&area);
    }
    if (QelError pop = canvas->PopState(); pop && !e)
        e = pop;
    // Comes after the pop, so the area's clip no longer applies, and after the mirror copy, which
    // would otherwise draw over the focused button.
    if (!e && keyboardMode && focusedButton)
        e = focusedButton->InvalidateArea(rect);
    if (e)
        return e;
    return PostDrawComplete();
}

// Expanded redraws the rows, collapsed passes the request to the collapse button, and any other
// mode succeeds without drawing.
QelError DToolbar::Invalidate(const CanvasRect* rect) {
    if (!canvas)
        return toolbarErrCanvasNotSet;
    if (mode == kToolbarModeExpanded)
        return RedrawRect(rect);
    if (mode == kToolbarModeCollapsed)
        return collapseButton ? collapseButton->InvalidateArea(rect) : toolbarErrInvalidParam;
    return kQelOk;
}

QelError DToolbar::InvalidateAll() {
    CanvasRect content{0, 0, 0, 0};
    if (QelError e = GetContentRect(&content))
        return e;
    return Invalidate(&content);
}
