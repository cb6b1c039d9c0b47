// DTextButton: see DTextButton.h.
#include "appshell/toolbar/DTextButton.h"

#include "appshell/toolbar/ToolbarFont.h"
#include "platformlib/canvas/ICanvas.h"

#include <new>

// Draws a button whose face is a line of text. Initialize stores the full text and the font and
// ends in LayoutText, which derives shownText from fullText; SetLimitRect runs that step again.
// GetImageRect and Redraw work from shownText, so they depend on a layout that has succeeded.
// Measuring and drawing both go through SelectTextFont inside a PushState/PopState pair, which
// keeps the measured width in step with the drawn one and leaves the shared canvas state as it
// was.
DTextButton::DTextButton() {
    kind = kButtonKindText;
}

DTextButton::~DTextButton() {
    delete textFont;
}

// The shorter Initialize inherited from DButton runs first, because LayoutText at the end needs
// the canvas to be set. A null text is refused, while timers, font, toolTipLabel and limit are
// passed on or tested later.
QelError DTextButton::Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* target,
                                 const VString* text, ITimerManager* timers, const FontDescription* font,
                                 const VString* toolTipLabel, const CanvasRect* limit, uint32_t styleBits) {
    if (!map || !utility || !target || !text)
        return generalErrInvalidParameter;
    if (QelError e = Initialize(id, map, utility, target, timers, toolTipLabel, limit, styleBits))
        return e;
    if (QelError e = fullText.Assign(text))
        return e;
    // The font object is made once and reused, so a second call with a null font keeps the
    // description set by an earlier one.
    if (!textFont) {
        textFont = new (std::nothrow) ToolbarFont(kScriptLatin, kFontClassSansSerif, 6);
        if (!textFont)
            return generalErrMemoryError;
    }
    if (font) {
        textFont->description.script = font->script;
        textFont->description.widthScale = font->widthScale;
        if (QelError e = textFont->CopyStyleFrom(font, generalErrMemoryError))
            return e;
    }
    return LayoutText();
}

QelError DTextButton::SelectTextFont() {
    uint8_t exact = 0;
    if (QelError e = canvas->SelectFontInPoints(&textFont->description, &exact))
        return e;
    if (QelError e = canvas->SetCharacterSpacing(0))
        return e;
    return canvas->SetWordSpacing(0);
}

QelError DTextButton::SetLimitRect(const CanvasRect* rect) {
    if (!rect)
        return generalErrInvalidParameter;
    if (QelError e = DButton::SetLimitRect(rect))
        return e;
    return LayoutText();
}

// Works from fullText each time, so a wider canvas can bring back letters that an earlier layout
// cut off.
QelError DTextButton::LayoutText() {
    if (!canvas || !textFont)
        return toolbarErrInvalidParam;
    CanvasRect bounds{0, 0, 0, 0};
    if (QelError e = canvas->GetBounds(&bounds))
        return e;
    // A canvas 240 wide gives a limit of 210; fractions are dropped, so 241 also gives 210.
    const int64_t limit = int64_t(double(bounds.width) * 0.875);
    if (QelError e = fullText.ConvertTo(kVStringUtf16LE))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    uint32_t width = 0;
    QelError e = SelectTextFont();
    if (!e)
        e = canvas->MeasureTextRange(&fullText, 0, fullText.GetLength(), &width);
    // The comparison is strict: with a limit of 210, a text 209 wide is shown whole and one 210
    // wide is cut.
    if (!e && int64_t(width) < limit) {
        e = shownText.Assign(&fullText);
    } else if (!e) {
        VString ellipsis;
        uint32_t ellipsisWidth = 0;
        e = ellipsis.SetBytes("...", 3, kVStringCp1252);
        if (!e)
            e = ellipsis.ConvertTo(kVStringUtf16LE);
        if (!e)
            e = canvas->MeasureTextRange(&ellipsis, 0, ellipsis.GetLength(), &ellipsisWidth);
        uint32_t keep = fullText.GetLength();
        // Drops one unit at a time from the end and measures again until prefix and dots fit
        // together. With a limit of 210 and dots 9 wide, a prefix of 205 fails (214) and one of
        // 200 is taken (209). If no prefix fits, keep reaches 0 and the dots stand alone.
        while (!e && keep > 0) {
            --keep;
            uint32_t prefixWidth = 0;
            e = canvas->MeasureTextRange(&fullText, 0, keep, &prefixWidth);
            if (!e && int64_t(prefixWidth) + ellipsisWidth < limit)
                break;
        }
        if (!e)
            e = shownText.SetSubstring(&fullText, 0, keep);
        if (!e)
            e = shownText.Append(&ellipsis);
    }
    // The state is popped even after a failure, and the earlier error takes precedence over one
    // from the pop.
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    // The size depends on the shown text, not on an image identifier.
    imageSizeId = kToolbarNone;
    return kQelOk;
}

QelError DTextButton::GetImageRect(CanvasRect* rectOut) {
    if (!rectOut)
        return generalErrInvalidParameter;
    if (!canvas || !textFont)
        return toolbarErrInvalidParam;
    if (QelError e = canvas->PushState())
        return e;
    int16_t ascent = 0, descent = 0;
    uint32_t width = 0;
    QelError e = SelectTextFont();
    if (!e)
        e = canvas->GetFontInPoints(nullptr, &ascent, &descent, nullptr, nullptr);
    if (!e)
        e = canvas->MeasureTextRange(&shownText, 0, shownText.GetLength(), &width);
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    *rectOut = {0, 0, int32_t(width), ascent + descent};
    return kQelOk;
}

QelError DTextButton::Redraw() {
    if (!canvas || !textFont)
        return toolbarErrCanvasNotSet;
    if (QelError e = PostDrawRect(placedRect.x, placedRect.y, placedRect.width, placedRect.height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    const bool selected = state == kButtonStateSelected;
    QelError e = kQelOk;
    // An unselected button gets no fill, so its text is drawn over whatever the canvas already
    // holds there.
    if (selected) {
        e = canvas->SetForeColor(&selectedFill);
        if (!e)
            e = canvas->FillRect(&placedRect, 0);
    }
    if (!e)
        e = canvas->SetForeColor(selected ? &selectedTextColor : &textColor);
    if (!e)
        e = SelectTextFont();
    if (!e)
        e = canvas->SetTextAlign(kCanvasAlignTop);
    const CanvasPoint at{placedRect.x, placedRect.y};
    if (!e)
        e = canvas->DrawTextRange(&shownText, 0, shownText.GetLength(), &at);
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    if (QelError f = FinishRedraw())
        return f;
    return PostDrawComplete();
}
