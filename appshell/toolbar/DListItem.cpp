// DListItem: see DListItem.h.
#include "appshell/toolbar/DListItem.h"

#include "appshell/toolbar/ButtonTextWithEllipsis.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarFont.h"
#include "appshell/toolbar/ToolbarMessages.h"

#include <algorithm>
#include <new>

// Measures, paints and routes pen input for one list row that borrows the look and state of an
// entry button. Initialize records the button's style and toggle states, adds the list flags and
// ends in Measure, whose size and text height Draw relies on. Draw stores the placed rectangle,
// which the pen handlers use for hit tests and Redraw uses to paint again in the same spot. Fonts
// and margins feed Measure, so set them before Initialize or measure again afterwards. Destruction
// puts the saved style back before the reference is dropped.
DListItem::~DListItem() {
    if (owner) {
        if (ownerStyle != kToolbarNone)
            owner->SetStyle(ownerStyle);
        owner->SetPenRect(nullptr);
        owner->Release();
    }
    delete font;
}

QelError DListItem::Initialize(ICanvas* target, ListenerMap* map, IButton* entry, bool showLabel,
                               int32_t wLimit, int32_t hLimit, int32_t imageColumn) {
    if (!target || !map || !entry)
        return toolbarErrInvalidParam;
    canvas = target;
    listenerMap = map;
    // The new reference is taken before the old one is dropped, so passing the entry already held
    // cannot destroy it in between.
    entry->AddRef();
    if (owner)
        owner->Release();
    owner = entry;
    showText = showLabel ? 1 : 0;
    // The style must be read before the flags below are added, because the destructor writes this
    // value back to the button.
    if (QelError e = owner->GetStyle(&ownerStyle))
        return e;
    owner->AddFlags(kButtonStyleSidePopup | kButtonStyleSlidePress | (showText ? kButtonStyleNoToolTip : 0));
    if (QelError e = owner->GetToggleState(&unpressedState, &pressedState))
        return e;
    widthLimit = wLimit;
    heightLimit = hLimit;
    imageColumnWidth = imageColumn;
    return Measure(wLimit, hLimit);
}

// Measure and Draw both select the font here, so a label is drawn with the same font and zero
// spacing it was measured with. Without a font of its own the row falls back to Times.
QelError DListItem::SelectItemFont() {
    uint8_t exact = 0;
    QelError e = kQelOk;
    if (font) {
        e = canvas->SelectFontInPoints(&font->description, &exact);
    } else {
        VString face;
        e = face.SetWideString(u"Times", kVStringUtf16LE);
        const FontDescription times{&face, kScriptLatin, kFontClassSansSerif, 6, 0, 0, 1.0f};
        if (!e)
            e = canvas->SelectFontInPoints(&times, &exact);
    }
    if (!e)
        e = canvas->SetCharacterSpacing(0);
    if (!e)
        e = canvas->SetWordSpacing(0);
    return e;
}

QelError DListItem::Measure(int32_t wLimit, int32_t hLimit) {
    if (!owner || !canvas)
        return toolbarErrInvalidParam;
    CanvasRect image{0, 0, 0, 0};
    if (QelError e = owner->GetImageRect(&image))
        return e;
    // The column can only widen here: a 16 wide image in a 24 wide column keeps 24, while a 30
    // wide image raises it to 30.
    imageColumnWidth = std::max(imageColumnWidth, image.width);
    int32_t width = leftMargin + rightMargin + imageColumnWidth;
    int32_t height = image.height + 2 * topMargin;
    if (width > wLimit || height > hLimit)
        return toolbarErrItemDoesNotFitOnScreen;
    if (showText) {
        if (QelError e = owner->GetLabel(&label))
            return e;
        if (QelError e = canvas->PushState())
            return e;
        // What remains for the label: with a limit of 200, margins of 2 and a column of 24, width
        // is 28 and the text gets 200 - 4 - 28 = 168. The call below may change this value, and
        // the result is added to the row width.
        int32_t textWidth = wLimit - textGap - width;
        int16_t ascent = 0, descent = 0;
        QelError e = SelectItemFont();
        if (!e)
            e = ButtonTextWithEllipsis(canvas, &label, &textWidth);
        if (!e)
            e = canvas->GetFontInPoints(nullptr, &ascent, &descent, nullptr, nullptr);
        // The state is popped even when measuring failed, so the canvas stack stays balanced; the
        // earlier error takes precedence over a pop error.
        const QelError pop = canvas->PopState();
        if (e)
            return e;
        if (pop)
            return pop;
        textHeight = ascent;
        // With a top margin of 2 and an ascent of 10, a descent of 1 gives 10 + 6 = 16, and a
        // descent of 3 gives 10 + 4 + 3 + 1 = 18.
        const int32_t line =
            descent < topMargin ? ascent + 3 * topMargin : int16_t(ascent + 2 * topMargin + descent + 1);
        height = std::max(height, line);
        width += textGap + textWidth;
    }
    size = {0, 0, width, height};
    return kQelOk;
}

namespace {
// Flips each colour channel and leaves the reserved byte alone, so white becomes black and a
// second call gives the first colour back.
CanvasColor ListItemInverted(const CanvasColor& c) {
    return {c.reserved, uint8_t(255 - c.red), uint8_t(255 - c.green), uint8_t(255 - c.blue)};
}
} // namespace

// Accepts a cell larger than the measured size and centres the content in it, but rejects a
// smaller one. This lets rows of different sizes share one width and height.
QelError DListItem::Draw(const CanvasPoint* point, int32_t width, int32_t height, CanvasRect* rectOut) {
    if (!canvas || !owner || !point || width < size.width || height < size.height)
        return toolbarErrInvalidParam;
    // Colours are inverted only for rows with text; an image-only row shows its highlight through
    // the button state set below.
    const bool inverted = highlight && showText;
    const CanvasColor background = inverted ? ListItemInverted(backgroundColor) : backgroundColor;
    const CanvasColor foreground = inverted ? ListItemInverted(textColor) : textColor;
    placedRect = {point->x, point->y, width, height};
    owner->SetPenRect(&placedRect);
    if (QelError e = PostDrawRect(placedRect.x, placedRect.y, width, height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    QelError e = canvas->SetForeColor(&background);
    if (!e)
        e = canvas->FillRect(&placedRect, 0);
    uint32_t style = 0, current = 0;
    if (!e)
        e = owner->GetStyle(&style);
    if (!e)
        e = owner->GetState(&current);
    // A disabled entry stays disabled in the list; only the look of a press is taken over.
    if (!e && !(style & kButtonStyleToggle) && current <= kButtonStateSelected)
        e = owner->SetState(highlight ? pressedState : unpressedState);
    CanvasRect image{0, 0, 0, 0};
    if (!e)
        e = owner->GetImageRect(&image);
    if (!e) {
        CanvasPoint origin{placedRect.x + leftMargin, placedRect.y + topMargin};
        // Spare room is split evenly: a 16 wide image in a 24 wide column leaves 8 and moves right
        // by 4. Zero or negative room leaves the origin at the margins.
        const int32_t dx = imageColumnWidth - image.width, dy = height - 2 * topMargin - image.height;
        if (dx > 1)
            origin.x += dx / 2;
        if (dy > 1)
            origin.y += dy / 2;
        e = owner->Place(&origin, false, nullptr);
    }
    if (!e && showText) {
        // The text starts after the whole column, not after the image, so labels line up across
        // rows given the same column width. The offsets match those added up in Measure.
        CanvasPoint at{placedRect.x + imageColumnWidth + textGap + leftMargin, placedRect.y + topMargin};
        const int32_t freeHeight = height - 2 * topMargin - textHeight;
        if (freeHeight > 1)
            at.y += freeHeight / 2;
        e = canvas->SetForeColor(&foreground);
        if (!e)
            e = SelectItemFont();
        if (!e)
            e = canvas->SetTextAlign(kCanvasAlignTop);
        if (!e)
            e = canvas->DrawTextRange(&label, 0, label.GetLength(), &at);
    }
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    if (QelError f = PostDrawComplete())
        return f;
    if (rectOut)
        *rectOut = placedRect;
    return kQelOk;
}

// Needs an earlier Draw, since the rectangle is empty until then and Draw rejects a cell smaller
// than the measured size.
QelError DListItem::Redraw() {
    const CanvasPoint at{placedRect.x, placedRect.y};
    return Draw(&at, placedRect.width, placedRect.height, nullptr);
}

QelError DListItem::OnPenDown(uint32_t penButton, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (penButton != 1)
        return kQelOk;
    if (!owner || !point)
        return toolbarErrInvalidParam;
    const bool inside = ToolbarRectContains(placedRect, *point);
    if (inside) {
        if (handled)
            *handled = 1;
        // The highlight is set and painted before the press is passed on, because Draw may itself
        // change the button's state.
        highlight = 1;
        if (QelError e = Redraw())
            return e;
    }
    return owner->SimulatePenDown(inside);
}

QelError DListItem::OnPenUp(uint32_t penButton, uint32_t, const CanvasPoint* point, uint8_t* handled) {
    if (penButton != 1)
        return kQelOk;
    if (!owner || !point)
        return toolbarErrInvalidParam;
    const bool inside = ToolbarRectContains(placedRect, *point);
    highlight = 0;
    if (inside) {
        if (handled)
            *handled = 1;
        if (QelError e = Redraw())
            return e;
    }
    // The release goes last since it can make the entry post its click; no member of this row is
    // used after it. A release outside is passed on too, marked as such.
    return owner->SimulatePenUp(inside);
}

QelError DListItem::OnPenMove(uint32_t penButton, uint32_t, const CanvasPoint* point, uint8_t*) {
    if (penButton != 1)
        return kQelOk;
    if (!owner || !point)
        return toolbarErrInvalidParam;
    const bool inside = ToolbarRectContains(placedRect, *point);
    // Acts only when the pen crosses the edge, so moves within the row do not repaint it. The
    // state is saved before Redraw because Draw may overwrite it.
    if (inside && !hover) {
        hover = 1;
        if (QelError e = owner->GetState(&savedOwnerState))
            return e;
        if (QelError e = Redraw())
            return e;
    } else if (!inside && hover) {
        hover = 0;
        if (QelError e = owner->SetState(savedOwnerState))
            return e;
        if (QelError e = Redraw())
            return e;
    }
    return owner->SimulatePenMove(inside);
}

QelError DListItem::OnPenHold(uint32_t penButton, uint32_t, const CanvasPoint* point, uint8_t*) {
    if (penButton != 1)
        return kQelOk;
    if (!owner || !point)
        return toolbarErrInvalidParam;
    return owner->SimulatePenHold(ToolbarRectContains(placedRect, *point));
}

// Creates the row's own font on first use and reuses it later. If the allocation fails, the font
// stays null and the fallback face remains in use.
QelError DListItem::SetTextStyle(const FontDescription* fontSpec) {
    if (!fontSpec)
        return toolbarErrInvalidParam;
    if (!font) {
        font = new (std::nothrow) ToolbarFont(kScriptLatin, kFontClassSansSerif, 6);
        if (!font)
            return toolbarErrMemoryError;
    }
    font->description.script = fontSpec->script;
    font->description.widthScale = fontSpec->widthScale;
    return font->CopyStyleFrom(fontSpec, toolbarErrMemoryError);
}

// A null argument keeps the current colour. Nothing is repainted; the next Draw picks the colours
// up and derives the highlighted pair from them.
void DListItem::SetColors(const CanvasColor* background, const CanvasColor* textColour) {
    if (background)
        backgroundColor = *background;
    if (textColour)
        textColor = *textColour;
}

void DListItem::SetMargins(int32_t top, int32_t left, int32_t right) {
    topMargin = top;
    leftMargin = left;
    rightMargin = right;
}

// Accepts 0 or 1 and just stores it, so the caller must call Redraw to make the change visible.
QelError DListItem::SetHighlight(uint32_t value) {
    if (value > 1)
        return toolbarErrInvalidParam;
    highlight = value;
    return kQelOk;
}

void DListItem::SetNotificationKey(uint32_t key) {
    if (owner)
        owner->SetNotificationKey(key);
}

// Announces the area before Draw paints it; PostDrawComplete follows once the canvas state has
// been restored.
QelError DListItem::PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    const CanvasRect rect{left, top, width, height};
    return ToolbarPostDraw(listenerMap, kToolbarDrawStart, &rect, false);
}

QelError DListItem::PostDrawComplete() {
    return ToolbarPostDraw(listenerMap, kToolbarDrawComplete, nullptr, false);
}
