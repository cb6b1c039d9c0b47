// DToolTip: the box a button shows with its label after the pen has rested on it. It is no window:
// it is drawn into the window canvas, with the screen under it kept in an offscreen canvas and copied
// back when it goes away, so nothing below has to be redrawn.
#pragma once

#include "appshell/toolbar/ToolbarTypes.h"

class ICanvas;
class ICanvasUtility;
class VString;
struct ListenerMap;
struct ToolbarFont;

class DToolTip {
public:
    DToolTip();
    // Frees the text and the font and releases both canvases; the screen is not restored.
    ~DToolTip();
    DToolTip(const DToolTip&) = delete;
    DToolTip& operator=(const DToolTip&) = delete;

    // canvas, map and utility are borrowed; the text and the font (may be null) are copied.
    [[nodiscard]] QelError Init(ICanvas* canvas, ListenerMap* map, ICanvasUtility* utility,
                                int32_t widthLimit, const VString* text, const FontDescription* font);
    // Cuts the text to the width limit and computes the box size.
    [[nodiscard]] QelError SetText(int32_t widthLimit, const VString* text);
    void SetColor(const CanvasColor* value) {
        if (value)
            color = *value;
    }
    [[nodiscard]] QelError GetSize(CanvasRect* sizeOut) const;
    [[nodiscard]] QelError Show(int32_t left, int32_t top);
    [[nodiscard]] QelError Hide();
    [[nodiscard]] QelError PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height);
    [[nodiscard]] QelError PostDrawComplete();

    // Fields, in the record's order.
    VString* text = nullptr; // owned; the label cut to the width limit
    CanvasRect shownRect{0, 0, 0, 0};
    CanvasRect size{0, 0, 0, 0};
    uint8_t shown = 0;
    ICanvas* canvas = nullptr;
    ListenerMap* listenerMap = nullptr;
    ICanvasUtility* canvasUtility = nullptr;
    ICanvas* savedBackground = nullptr;
    ICanvas* boxCanvas = nullptr;
    ToolbarFont* font = nullptr;
    CanvasColor color{0, 240, 235, 140};

private:
    // Selects the box font on target (the window canvas while measuring, the box canvas while drawing).
    [[nodiscard]] QelError SelectFont(ICanvas* target);
};
