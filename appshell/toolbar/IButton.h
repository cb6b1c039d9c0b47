// IButton: the reference-counted toolbar button as the toolbar, its rows, its drop-down lists and the
// programs see it. The operations keep their slot order; DButton implements them all, DNormalButton,
// DTextButton and DListButton refine some.
#pragma once

#include "appshell/toolbar/ToolbarTypes.h"

#include <cstdint>

class ICanvas;
class ICanvasUtility;
class ITimerManager;
class VString;
struct ListenerMap;
struct ToolTipSettings;

class IButton {
public:
    // The count after the change; Release destroys the button when it reaches 0.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // The area the button's pop-ups must fit in; null or an empty side gives toolbarErrInvalidParam.
    [[nodiscard]] virtual QelError SetLimitRect(const CanvasRect* rect) = 0;
    // The area pop-ups are placed next to (the placed rectangle when it has no area).
    [[nodiscard]] virtual QelError SetPopupAnchorRect(const CanvasRect* rect) = 0;
    // Copies the label into labelOut.
    [[nodiscard]] virtual QelError GetLabel(VString* labelOut) = 0;
    [[nodiscard]] virtual QelError SetImages(uint32_t normal, uint32_t selected, uint32_t disabled) = 0;
    virtual uint32_t GetNormalImage() = 0;
    virtual uint32_t GetSelectedImage() = 0;
    virtual uint32_t GetDisabledImage() = 0;
    virtual void SetTransparent(bool transparent) = 0;
    virtual bool IsTransparent() = 0;
    // The state before a press (on) and while pressed (off); see DButton.
    [[nodiscard]] virtual QelError GetToggleState(uint32_t* on, uint32_t* off) = 0;
    [[nodiscard]] virtual QelError SetState(uint32_t state) = 0;
    [[nodiscard]] virtual QelError GetState(uint32_t* stateOut) = 0;
    virtual void SetStyle(uint32_t style) = 0;
    [[nodiscard]] virtual QelError GetStyle(uint32_t* styleOut) = 0;
    virtual void AddFlags(uint32_t bits) = 0;
    virtual void RemoveFlags(uint32_t bits) = 0;
    virtual int32_t GetId() = 0;
    virtual uint32_t GetKind() = 0;
    // Null empties the pen rectangle (the placed rectangle then answers the pen).
    virtual void SetPenRect(const CanvasRect* rect) = 0;
    // The listener key clicks are posted under; 0 posts nothing.
    virtual void SetNotificationKey(uint32_t key) = 0;
    [[nodiscard]] virtual QelError GetImageRect(CanvasRect* rectOut) = 0;
    [[nodiscard]] virtual QelError Place(const CanvasPoint* point, bool eraseFirst, CanvasRect* rectOut) = 0;
    // A second canvas (borrowed) the image is also copied into, at point; null forgets it.
    virtual void SetAnchor(const CanvasPoint* point, ICanvas* canvas) = 0;
    [[nodiscard]] virtual QelError InvalidateArea(const CanvasRect* rect) = 0;
    // toolbarErrButtonNotPlaced when the button is not placed.
    [[nodiscard]] virtual QelError GetPlacement(CanvasRect* rectOut) = 0;
    virtual bool HasToolTip() = 0;
    [[nodiscard]] virtual QelError OnKeyEvent(uint32_t key, uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError SetFocus() = 0;
    [[nodiscard]] virtual QelError KillFocus() = 0;
    virtual bool HasFocus() = 0;
    [[nodiscard]] virtual QelError DropFocus() = 0;
    [[nodiscard]] virtual QelError DrawFocusMark() = 0;
    // Pen handlers: pen button (only 1 is acted on), a value passed through, the point in canvas
    // coordinates, and a byte set to 1 when the event was taken (may be null).
    [[nodiscard]] virtual QelError OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                             uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                           uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                             uint8_t* handled) = 0;
    [[nodiscard]] virtual QelError OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                             uint8_t* handled) = 0;
    // The same events at a point just inside the pen rectangle, or just outside it.
    [[nodiscard]] virtual QelError SimulatePenDown(bool inside) = 0;
    [[nodiscard]] virtual QelError SimulatePenUp(bool inside) = 0;
    [[nodiscard]] virtual QelError SimulatePenMove(bool inside) = 0;
    [[nodiscard]] virtual QelError SimulatePenHold(bool inside) = 0;
    [[nodiscard]] virtual QelError Detach(bool eraseFirst) = 0;
    virtual bool IsAttached() = 0;
    [[nodiscard]] virtual QelError CancelTimerAndToolTip() = 0;
    // Takes a reference on settings (may be null) and releases the previous ones.
    [[nodiscard]] virtual QelError SetSharedResource(ToolTipSettings* settings) = 0;
    [[nodiscard]] virtual QelError SetImageCacheSize(uint32_t count) = 0;
    [[nodiscard]] virtual QelError SetLabel(const VString* label) = 0;
    [[nodiscard]] virtual QelError SetTextStyle(const FontDescription* font) = 0;
    virtual void SetColor(const CanvasColor* color) = 0;

protected:
    // Runs at the last Release.
    virtual ~IButton() = default;

public:
    [[nodiscard]] virtual QelError Initialize(int32_t identifier, ListenerMap* map, ICanvasUtility* utility,
                                              ICanvas* canvas, ITimerManager* timers, const VString* label,
                                              const CanvasRect* limit, uint32_t style) = 0;
    // canvasOut receives the image canvas of a bitmap with a reference for the caller.
    [[nodiscard]] virtual QelError GetImage(uint32_t bitmapId, ICanvasUtility* utility,
                                            ICanvas** canvasOut) = 0;
    [[nodiscard]] virtual QelError FindCachedImage(uint32_t bitmapId, ICanvas** canvasOut) = 0;
    [[nodiscard]] virtual QelError AddCachedImage(uint32_t bitmapId, ICanvas* canvas) = 0;
    virtual void ClearImageCache() = 0;
    virtual uint32_t GetCurrentImage() = 0;
    [[nodiscard]] virtual QelError Redraw() = 0;
    [[nodiscard]] virtual QelError Erase() = 0;
    [[nodiscard]] virtual QelError PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    [[nodiscard]] virtual QelError PostDrawComplete() = 0;
    [[nodiscard]] virtual QelError PostClick() = 0;
    [[nodiscard]] virtual QelError ChangeState(uint32_t state) = 0;
    [[nodiscard]] virtual QelError CreateToolTip() = 0;
    // Places a pop-up of size next to the button inside the limit rectangle; point is the wished
    // top-left corner in and the chosen one out. side (style 0x8 only) 1 left, 2 right.
    [[nodiscard]] virtual QelError PlacePopup(const CanvasRect* size, CanvasPoint* point, uint32_t* side) = 0;
    [[nodiscard]] virtual QelError PlacePopupRightFirst(const CanvasRect* size, CanvasPoint* point,
                                                        uint32_t* side) = 0;
    [[nodiscard]] virtual QelError PlacePopupLeftFirst(const CanvasRect* size, CanvasPoint* point,
                                                       uint32_t* side) = 0;
    // The free part of limit on one side of anchor (0 above, 1 below, 2 left, 3 right).
    [[nodiscard]] virtual QelError GetFreeArea(const CanvasRect* anchor, const CanvasRect* limit,
                                               CanvasRect* areaOut, uint32_t side) = 0;
    [[nodiscard]] virtual QelError FitInArea(const CanvasRect* size, const CanvasRect* area,
                                             CanvasPoint* point) = 0;
};

// Sets a button's state for a program's command state: generalErrInvalidParameter without a button;
// when the state differs it is set and the button redrawn where it is shown. A button that is not
// placed is only set (its "not placed" answer counts as success).
[[nodiscard]] QelError SetButtonState(IButton* button, uint32_t state);
