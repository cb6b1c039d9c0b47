// DListItem: one row of an open drop-down list. It draws its entry button's image (and, in text
// lists, its label) and hands the pen to the entry button as simulated pen events, so that choosing
// an entry makes the entry button post its own click.
#pragma once

#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/text/VString.h"

class ICanvas;
class IButton;
struct ListenerMap;
struct ToolbarFont;

class DListItem {
public:
    DListItem() = default;
    // Puts the owner's style back, clears its pen rectangle and releases it.
    ~DListItem();
    DListItem(const DListItem&) = delete;
    DListItem& operator=(const DListItem&) = delete;

    // Takes a reference on owner; canvas and map are borrowed.
    [[nodiscard]] QelError Initialize(ICanvas* target, ListenerMap* map, IButton* entry, bool showLabel,
                                      int32_t widthLimit, int32_t heightLimit, int32_t imageColumn);
    [[nodiscard]] QelError Measure(int32_t widthLimit, int32_t heightLimit);
    [[nodiscard]] QelError Draw(const CanvasPoint* point, int32_t width, int32_t height, CanvasRect* rectOut);
    [[nodiscard]] QelError OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled);
    [[nodiscard]] QelError OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                   uint8_t* handled);
    [[nodiscard]] QelError OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled);
    [[nodiscard]] QelError OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled);
    [[nodiscard]] QelError SetTextStyle(const FontDescription* fontSpec);
    void SetColors(const CanvasColor* background, const CanvasColor* textColour);
    void SetMargins(int32_t top, int32_t left, int32_t right);
    [[nodiscard]] QelError SetHighlight(uint32_t value);
    uint32_t GetHighlight() const { return highlight; }
    void GetRect(CanvasRect* out) const {
        if (out)
            *out = size;
    }
    IButton* GetOwner() const { return owner; }
    void SetNotificationKey(uint32_t key);
    [[nodiscard]] QelError Redraw();
    [[nodiscard]] QelError PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height);
    [[nodiscard]] QelError PostDrawComplete();

    // Fields, in the record's order.
    ICanvas* canvas = nullptr;
    ListenerMap* listenerMap = nullptr;
    IButton* owner = nullptr; // with a reference
    uint8_t showText = 0;
    int32_t topMargin = 2, leftMargin = 2, rightMargin = 2;
    int32_t textGap = 4;
    int32_t textHeight = 0;
    int32_t imageColumnWidth = 0;
    uint32_t ownerStyle = kToolbarNone;
    uint32_t pressedState = 1, unpressedState = 0;
    uint32_t savedOwnerState = 0;
    uint8_t hover = 0;
    CanvasColor backgroundColor = kToolbarWhite;
    CanvasColor textColor = kToolbarBlack;
    uint32_t highlight = 0;
    CanvasRect size{0, 0, 0, 0};
    CanvasRect placedRect{0, 0, 0, 0};
    VString label;
    ToolbarFont* font = nullptr;
    int32_t widthLimit = 0, heightLimit = 0;

private:
    [[nodiscard]] QelError SelectItemFont();
};
