// DTextButton: a toolbar button that shows a text instead of an image, cut with "..." when it is
// wider than seven eighths of the window canvas. Selected, it is drawn white on black.
#pragma once

#include "appshell/toolbar/DButton.h"

class DTextButton : public DButton {
public:
    DTextButton();

    [[nodiscard]] QelError SetLimitRect(const CanvasRect* rect) override;
    [[nodiscard]] QelError GetImageRect(CanvasRect* rectOut) override;
    [[nodiscard]] QelError Redraw() override;

    // text is copied; font may be null (a small sans-serif face).
    [[nodiscard]] QelError Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* canvas,
                                      const VString* text, ITimerManager* timers, const FontDescription* font,
                                      const VString* toolTipLabel, const CanvasRect* limit,
                                      uint32_t styleBits);
    using DButton::Initialize;
    [[nodiscard]] virtual QelError LayoutText();

    // Fields added, in the record's order.
    ToolbarFont* textFont = nullptr;
    VString fullText;
    VString shownText;
    CanvasColor selectedFill = kToolbarBlack;
    CanvasColor selectedTextColor = kToolbarWhite;
    CanvasColor textColor = kToolbarBlack;

protected:
    ~DTextButton() override;

private:
    [[nodiscard]] QelError SelectTextFont();
};
