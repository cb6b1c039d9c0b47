// The pane title bar: height, drawing, the close box's pen tracking and the divider outline.
#include "word/layout/windows/TitleBar.h"

#include "foundation/text/VString.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DResourceManager.h"

#include <algorithm>
#include <cstring>

namespace scribon {

namespace {

// Font scaling off for the lifetime of the guard.
class TitleBarUnscaled {
public:
    // The initialiser list both switches scaling off and keeps the earlier setting returned by
    // SetScaleFonts. The canvas manager must not be null and must outlive the guard.
    explicit TitleBarUnscaled(DCanvasManager* c) : canvas(c), previous(c->SetScaleFonts(false)) {}
    // The saved value goes back rather than a plain true, so guards can nest: an inner one
    // restores false and leaves the outer one in force.
    ~TitleBarUnscaled() { canvas->SetScaleFonts(previous); }
    TitleBarUnscaled(const TitleBarUnscaled&) = delete;
    TitleBarUnscaled& operator=(const TitleBarUnscaled&) = delete;

private:
    DCanvasManager* canvas;
    bool previous;
};

// At least 1 even without a canvas or with a pixelUnit of 0, so the margins and divider lines
// built from it never vanish.
int32_t TitleBarUnit(const TitleBar* bar) { return bar->canvas ? std::max(1, bar->canvas->metrics.pixelUnit) : 1; }

// Selects the title font for both measuring and drawing, so the computed height fits the text
// drawn later. Callers hold a TitleBarUnscaled; without it the font would follow the zoom.
QelError TitleBarSelectFont(TitleBar* bar) {
    DCanvasManager* c = bar->canvas;
    VString face;
    uint32_t encoding = 0;
    if (QelError e = c->GetTextEncoding(&encoding)) return e;
    const char* name = c->metrics.titleFontName;
    // The length is capped at the size of the field, so a name that fills it without a terminating
    // null is not read past its end.
    if (QelError e = face.SetBytes(name, uint32_t(strnlen(name, sizeof c->metrics.titleFontName)), kVStringCp1252))
        return e;
    if (QelError e = face.ConvertTo(encoding)) return e;
    return c->SelectFont(&face, 0, 1, c->metrics.titleFontSize, 1);
}

// Draws at the position held in button, so the bar must have been placed first, and under the
// scaling guard of the caller.
QelError TitleBarDrawButton(TitleBar* bar, bool pressed) {
    const CanvasPoint at{bar->button.x, bar->button.y};
    return bar->canvas->DrawBitmapResource(false, pressed ? kBitmapCloseBoxPressed : kBitmapCloseBox, &at);
}

} // namespace

// Resets every field, including the canvas and resource pointers, which are dropped without being
// released. TitleBarSetCanvas has to follow before the bar can be measured or drawn.
void TitleBarInit(TitleBar* bar) { *bar = TitleBar{}; }

// Must run before the height is computed or the bar is placed, because both use the close box size
// read here from the unpressed bitmap.
QelError TitleBarSetCanvas(TitleBar* bar, DCanvasManager* canvas, DResourceManager* resources) {
    if (!bar || !canvas || !resources) return wordViewErrIndexOutOfRange;
    bar->canvas = canvas;
    bar->resources = resources;
    int32_t w = 0, h = 0;
    if (QelError e = canvas->GetBitmapResourceSize(kBitmapCloseBox, &w, &h)) return e;
    bar->button.width = w;
    bar->button.height = h;
    return kQelOk;
}

// Only the height is brought up to date. The close box is centred on that height, so
// TitleBarSetPlace has to follow a change of title.
QelError TitleBarSetTitle(TitleBar* bar, uint32_t titleId) {
    if (!bar) return wordViewErrIndexOutOfRange;
    bar->titleId = titleId;
    return TitleBarComputeHeight(bar);
}

QelError TitleBarComputeHeight(TitleBar* bar) {
    if (!bar || !bar->canvas) return wordViewErrIndexOutOfRange;
    const int32_t unit = TitleBarUnit(bar);
    // Six units are the whole height of a plain bar and the padding of a titled one. With unit 1,
    // text 12 high and a close box 9 high, the titled bar becomes 6 + 12 = 18.
    int32_t height = 6 * unit;
    if (bar->titleId != 0) {
        TitleBarUnscaled unscaled(bar->canvas);
        if (QelError e = TitleBarSelectFont(bar)) return e;
        int32_t textHeight = 0, descent = 0;
        if (QelError e = bar->canvas->GetFontMetrics(&textHeight, &descent)) return e;
        height += std::max(textHeight, bar->button.height);
    }
    // Stored only after measuring has succeeded, so a font error leaves the previous height in
    // place.
    bar->bar.height = height;
    return kQelOk;
}

void TitleBarSetPlace(TitleBar* bar, const CanvasRect* from, int32_t width) {
    bar->bar.x = from->x;
    bar->bar.y = from->y;
    bar->bar.width = width;
    const int32_t unit = TitleBarUnit(bar);
    // The close box sits two units in from the right end, centred vertically. A bar at x 0, y 160,
    // 240 wide and 18 high with a 9 by 9 box and unit 1 puts it at x 229, y 164.
    bar->button.x = bar->bar.x + bar->bar.width - 2 * unit - bar->button.width;
    bar->button.y = bar->bar.y + (bar->bar.height - bar->button.height) / 2;
}

// Bar and close box move together, so pen hit tests stay right without placing the bar again.
void TitleBarMoveBy(TitleBar* bar, int32_t delta) {
    bar->bar.y += delta;
    bar->button.y += delta;
}

QelError TitleBarDraw(TitleBar* bar) {
    if (!bar || !bar->canvas) return wordViewErrIndexOutOfRange;
    if (bar->bar.width < 1 || bar->bar.height < 1) return wordViewErrIndexOutOfRange;
    DCanvasManager* c = bar->canvas;
    TitleBarUnscaled unscaled(c);
    const int32_t unit = TitleBarUnit(bar);
    // One unit at the top and one at the bottom are erased, which sets the bar off from its
    // neighbours; the coloured part lies between them.
    const CanvasRect topLine{bar->bar.x, bar->bar.y, bar->bar.width, unit};
    const CanvasRect bottomLine{bar->bar.x, bar->bar.y + bar->bar.height - unit, bar->bar.width, unit};
    QelError cleared = c->EraseRect(kTargetScreen, &topLine);
    if (cleared == kQelOk) cleared = c->EraseRect(kTargetScreen, &bottomLine);
    const CanvasRect inner{bar->bar.x, bar->bar.y + unit, bar->bar.width, bar->bar.height - 2 * unit};
    // A bar of two units or less consists of the separating lines alone.
    if (inner.height <= 0) return kQelOk;
    if (cleared != kQelOk || bar->titleId == 0) return c->FillBlackRect(kTargetScreen, &inner);
    if (QelError e = c->SetFillColor(&c->metrics.titleBackColor)) return e;
    if (QelError e = c->FillRect(kTargetScreen, &inner)) return e;
    if (QelError e = c->SetFillColor(&c->metrics.titleFrameColor)) return e;
    if (QelError e = c->OutlineRect(kTargetScreen, &inner)) return e;
    // The fill colour is state of the canvas manager, so the back colour is set again to keep the
    // frame colour from staying current for the text and the close box.
    if (QelError e = c->SetFillColor(&c->metrics.titleBackColor)) return e;

    if (QelError e = TitleBarSelectFont(bar)) return e;
    int32_t textHeight = 0, descent = 0;
    if (QelError e = c->GetFontMetrics(&textHeight, &descent)) return e;
    if (QelError e = c->SetTextColor(&c->metrics.titleTextColor)) return e;
    VString title;
    if (QelError e = bar->resources->GetString(bar->titleId, &title)) return e;
    uint32_t encoding = 0;
    if (QelError e = c->GetTextEncoding(&encoding)) return e;
    if (QelError e = title.ConvertTo(encoding)) return e;
    if (QelError e = c->DrawText(kTargetScreen, &title, 0, title.GetLength(), bar->bar.x + c->metrics.titleTextMargin,
                                 bar->bar.y + (bar->bar.height - textHeight) / 2))
        return e;
    // Worked out again from the current bar, as in TitleBarSetPlace, so the area tested by the pen
    // methods is the one just drawn.
    bar->button.x = bar->bar.x + bar->bar.width - 2 * unit - bar->button.width;
    bar->button.y = bar->bar.y + (bar->bar.height - bar->button.height) / 2;
    return TitleBarDrawButton(bar, bar->buttonPressed != 0);
}

QelError TitleBarDrawClipped(TitleBar* bar, const CanvasRect* clip) {
    if (!bar || !bar->canvas || !clip) return wordViewErrIndexOutOfRange;
    CanvasRect saved{};
    if (QelError e = bar->canvas->GetClipRect(kTargetScreen, &saved)) return e;
    if (QelError e = bar->canvas->SetClipRect(kTargetScreen, clip)) return e;
    // The result is held back so that the saved clip is restored even when drawing fails. A
    // drawing error takes precedence over one from the restore.
    const QelError e = TitleBarDraw(bar);
    const QelError restored = bar->canvas->SetClipRect(kTargetScreen, &saved);
    return e != kQelOk ? e : restored;
}

QelError TitleBarPenDown(TitleBar* bar, uint32_t captured, const CanvasPoint* point, uint8_t* handledOut) {
    if (!bar || !point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0 || !WindowRectContains(bar->bar, *point)) return kQelOk;
    // The starting height from which TitleBarDragOffset measures the drag.
    bar->downY = point->y;
    bar->penOnBar = 1;
    *handledOut = 1;
    // A plain bar draws no close box, so a press anywhere on it starts a divider drag.
    if (bar->titleId != 0 && WindowRectContains(bar->button, *point)) {
        bar->penOnButton = 1;
        bar->buttonPressed = 1;
        TitleBarUnscaled unscaled(bar->canvas);
        return TitleBarDrawButton(bar, true);
    }
    return kQelOk;
}

QelError TitleBarPenMove(TitleBar* bar, uint32_t captured, const CanvasPoint* point, uint8_t* handledOut) {
    if (!bar || !point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0) return kQelOk;
    if (bar->penOnButton) {
        const bool inside = WindowRectContains(bar->button, *point);
        // Redraws only when the pen crosses the edge of the box. penOnButton stays set while the
        // pen is outside, so sliding back presses the box again.
        if (inside != (bar->buttonPressed != 0)) {
            bar->buttonPressed = inside ? 1 : 0;
            TitleBarUnscaled unscaled(bar->canvas);
            if (QelError e = TitleBarDrawButton(bar, inside)) return e;
        }
    }
    *handledOut = bar->penOnBar;
    return kQelOk;
}

QelError TitleBarPenUp(TitleBar* bar, uint32_t captured, const CanvasPoint* point, uint8_t* handledOut) {
    if (!bar || !point || !handledOut) return wordViewErrIndexOutOfRange;
    *handledOut = 0;
    if (captured != 0) return kQelOk;
    QelError result = kQelOk;
    if (bar->buttonPressed) {
        bar->buttonPressed = 0;
        TitleBarUnscaled unscaled(bar->canvas);
        result = TitleBarDrawButton(bar, false);
    }
    // The release point decides, not the last move, and the press must have begun on the box. If
    // the redraw failed, its error is returned in place of the close code.
    if (result == kQelOk && bar->penOnButton && WindowRectContains(bar->button, *point)) result = wordViewErrClosePane;
    bar->penOnButton = 0;
    bar->downY = 0;
    *handledOut = bar->penOnBar;
    // Cleared only after handledOut has taken it, so a release outside the bar still counts as
    // handled when the press began on it.
    bar->penOnBar = 0;
    return result;
}

// Negative when the pen moved up: down at 165 and now at 100 gives -65. A press on the close box
// gives 0. Read it before TitleBarPenUp, which clears the fields used here.
void TitleBarDragOffset(const TitleBar* bar, const CanvasPoint* point, int32_t* offsetOut) {
    *offsetOut = (bar->penOnBar && !bar->penOnButton && point) ? point->y - bar->downY : 0;
}

QelError TitleBarDrawOutline(TitleBar* bar, int32_t offset, int32_t scrollbarWidth, CanvasRect* rectOut) {
    if (!bar || !bar->canvas || !rectOut) return wordViewErrIndexOutOfRange;
    const int32_t unit = TitleBarUnit(bar);
    *rectOut = CanvasRect{bar->bar.x, bar->bar.y + offset + unit, bar->bar.width - scrollbarWidth,
                          bar->bar.height - 2 * unit};
    // rectOut is already filled in here, so the caller gets the empty size although nothing is
    // drawn.
    if (rectOut->width <= 0 || rectOut->height <= 0) return kQelOk;
    static const CanvasColor kOutlineGrey{0, 0x77, 0x77, 0x77};
    if (QelError e = bar->canvas->SetFillColor(&kOutlineGrey)) return e;
    // A titled bar shows as a frame and a plain one as a solid strip.
    return bar->titleId != 0 ? bar->canvas->OutlineRect(kTargetScreen, rectOut)
                             : bar->canvas->FillRect(kTargetScreen, rectOut);
}

}  // namespace scribon
