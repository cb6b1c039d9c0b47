// DToolTip: see DToolTip.h. The box is drawn into an offscreen canvas of its own and copied to the
// window canvas in one step, so the window canvas is touched only once the box is complete.
#include "appshell/toolbar/DToolTip.h"

#include "appshell/toolbar/ButtonTextWithEllipsis.h"
#include "appshell/toolbar/ToolbarFont.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "foundation/text/VString.h"

#include <new>

// Measures, shows and removes a small framed label box on the window canvas. Init stores the
// borrowed objects and calls SetText, which cuts the label and works out the box size; Show needs
// that size to create its canvases. Show saves the screen under the box before copying the
// finished box over it, and Hide copies the saved pixels back and drops both canvases. Both
// announce the rectangle they are about to change and report completion afterwards.
DToolTip::DToolTip() = default;

DToolTip::~DToolTip() {
    delete text;
    delete font;
    if (savedBackground)
        savedBackground->Release();
    if (boxCanvas)
        boxCanvas->Release();
}

QelError DToolTip::Init(ICanvas* target, ListenerMap* map, ICanvasUtility* utility, int32_t widthLimit,
                        const VString* label, const FontDescription* fontSpec) {
    if (!target || !map || !utility || !label)
        return toolbarErrInvalidParam;
    // These must be stored before SetText runs, since it measures on the canvas member.
    canvas = target;
    listenerMap = map;
    canvasUtility = utility;
    if (fontSpec) {
        if (!font) {
            font = new (std::nothrow) ToolbarFont(kScriptLatin, 0, 10);
            if (!font)
                return toolbarErrMemoryError;
        }
        if (QelError e = font->CopyStyleFrom(fontSpec, toolbarErrMemoryError))
            return e;
    }
    return SetText(widthLimit, label);
}

// The same selection serves measuring on the window canvas and drawing on the box canvas, so the
// text takes the width it was measured at. Without a font of its own, the tooltip falls back to
// the built-in description.
QelError DToolTip::SelectFont(ICanvas* target) {
    static const FontDescription kDefaultFont{nullptr, kScriptLatin, kFontClassSansSerif, 8, 0, 0, 1.0f};
    uint8_t exact = 0;
    if (QelError e = target->SelectFontInPoints(font ? &font->description : &kDefaultFont, &exact))
        return e;
    if (QelError e = target->SetCharacterSpacing(0))
        return e;
    return target->SetWordSpacing(0);
}

QelError DToolTip::SetText(int32_t widthLimit, const VString* label) {
    if (!label || !canvas || widthLimit <= 0)
        return toolbarErrInvalidParam;
    if (!text) {
        text = new (std::nothrow) VString();
        if (!text)
            return toolbarErrMemoryError;
    }
    if (QelError e = text->Assign(label))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    // Ten units are kept back for the margins, five on each side, matching the text position in
    // Show. textWidth goes in as the room available and is read back for the box: a limit of 200
    // offers 190, and a text that comes back as 120 gives a box 130 wide.
    int32_t textWidth = widthLimit - 10;
    int16_t ascent = 0, descent = 0;
    QelError e = SelectFont(canvas);
    if (!e)
        e = ButtonTextWithEllipsis(canvas, text, &textWidth);
    if (!e)
        e = canvas->GetFontInPoints(nullptr, &ascent, &descent, nullptr, nullptr);
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    // A descent below 4 counts as 3, so fonts with short descenders still get a minimum height.
    // Ascent 10 gives 16 with a descent of 2 or 3, and 17 with a descent of 4.
    const int16_t height = descent < 4 ? int16_t(ascent + 6) : int16_t(ascent + descent + 3);
    size = {0, 0, textWidth + 10, height};
    return kQelOk;
}

QelError DToolTip::GetSize(CanvasRect* sizeOut) const {
    if (!sizeOut)
        return toolbarErrInvalidParam;
    *sizeOut = size;
    return kQelOk;
}

QelError DToolTip::Show(int32_t left, int32_t top) {
    // Set before anything can fail, so that a later Hide does not return early and can release
    // canvases left by a Show that stopped halfway.
    shown = 1;
    if (size.width == 0 || size.height == 0 || !text || text->GetLength() == 0 || !canvas || !canvasUtility)
        return toolbarErrInvalidParam;
    shownRect = {left, top, size.width, size.height};
    const CanvasPoint origin{0, 0};
    // The screen is saved only when no copy is held. On a repeated Show the box itself is already
    // on the screen and would otherwise be saved as background.
    if (!savedBackground) {
        if (QelError e = canvasUtility->CreateCanvas(size.width, size.height, &savedBackground))
            return e;
        if (!savedBackground)
            return toolbarErrMemoryError;
        if (QelError e = savedBackground->CopyFromCanvas(canvas, &shownRect, &origin))
            return e;
    }
    // The box canvas is made anew for each Show, because SetText may have changed the size or the
    // text since the last one.
    if (boxCanvas) {
        boxCanvas->Release();
        boxCanvas = nullptr;
    }
    if (QelError e = canvasUtility->CreateCanvas(size.width, size.height, &boxCanvas))
        return e;
    if (!boxCanvas)
        return toolbarErrMemoryError;
    const CanvasRect box{0, 0, size.width, size.height};
    const CanvasPoint textAt{5, 1};
    if (QelError e = boxCanvas->SetForeColor(&color))
        return e;
    // The fill comes before the frame and the text, which it would otherwise cover. Black stays
    // selected after the frame and serves the text too.
    if (QelError e = boxCanvas->FillRect(&box, 0))
        return e;
    if (QelError e = boxCanvas->SetForeColor(&kToolbarBlack))
        return e;
    if (QelError e = boxCanvas->FrameRect(&box, 0))
        return e;
    if (QelError e = SelectFont(boxCanvas))
        return e;
    // The text is placed by its top edge.
    if (QelError e = boxCanvas->SetTextAlign(kCanvasAlignTop))
        return e;
    if (QelError e = boxCanvas->DrawTextRange(text, 0, text->GetLength(), &textAt))
        return e;
    if (QelError e = PostDrawRect(left, top, size.width, size.height))
        return e;
    const CanvasPoint at{left, top};
    if (QelError e = canvas->CopyFromCanvas(boxCanvas, &box, &at))
        return e;
    return PostDrawComplete();
}

// Hiding a box that is not shown succeeds and does nothing. If copying the background back fails,
// both canvases are still released and the flag cleared, and the error is returned at the end.
QelError DToolTip::Hide() {
    if (!shown)
        return kQelOk;
    if (shownRect.width == 0 || shownRect.height == 0)
        return toolbarErrInvalidParam;
    QelError e = kQelOk;
    if (savedBackground) {
        e = PostDrawRect(shownRect.x, shownRect.y, shownRect.width, shownRect.height);
        const CanvasRect source{0, 0, shownRect.width, shownRect.height};
        const CanvasPoint at{shownRect.x, shownRect.y};
        if (!e)
            e = canvas->CopyFromCanvas(savedBackground, &source, &at);
        if (!e)
            e = PostDrawComplete();
    }
    if (savedBackground)
        savedBackground->Release();
    if (boxCanvas)
        boxCanvas->Release();
    savedBackground = boxCanvas = nullptr;
    shown = 0;
    return e;
}

QelError DToolTip::PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    const CanvasRect rect{left, top, width, height};
    return ToolbarPostDraw(listenerMap, kToolbarDrawStart, &rect, false);
}

QelError DToolTip::PostDrawComplete() {
    return ToolbarPostDraw(listenerMap, kToolbarDrawComplete, nullptr, false);
}
