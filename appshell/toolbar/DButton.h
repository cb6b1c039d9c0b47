// DButton: the toolbar button. It places itself where the toolbar tells it, draws its current image
// into the shared window canvas, follows the pen through a press and posts a click when the pen is
// lifted on it, shows a focus mark for the keypad and a tool tip after the pen has rested on it, and
// places pop-ups (its tool tip, a drop-down list) next to itself inside its limit rectangle.
// DNormalButton is the image button; DTextButton and DListButton live in their own files.
#pragma once

#include "appshell/toolbar/IButton.h"
#include "foundation/containers/PairList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/text/VString.h"

class DToolTip;
struct ToolbarFont;

// The tool-tip delay all buttons of a toolbar share; reference counted, made with a count of 1.
struct ToolTipSettings {
    uint32_t delay = 500; // milliseconds
    int32_t refCount = 1;

    void AddRef() { ++refCount; }
    // Frees the record at the last reference.
    void Release() {
        if (--refCount <= 0)
            delete this;
    }
};

class DButton : public IButton, public ITimerManagerCallback {
public:
    DButton();
    DButton(const DButton&) = delete;
    DButton& operator=(const DButton&) = delete;

    int32_t AddRef() override;
    int32_t Release() override;
    [[nodiscard]] QelError SetLimitRect(const CanvasRect* rect) override;
    [[nodiscard]] QelError SetPopupAnchorRect(const CanvasRect* rect) override;
    [[nodiscard]] QelError GetLabel(VString* labelOut) override;
    [[nodiscard]] QelError SetImages(uint32_t normal, uint32_t selected, uint32_t disabled) override;
    uint32_t GetNormalImage() override { return normalImage; }
    uint32_t GetSelectedImage() override { return selectedImage; }
    uint32_t GetDisabledImage() override { return disabledImage; }
    void SetTransparent(bool value) override { transparent = value ? 1 : 0; }
    bool IsTransparent() override { return transparent != 0; }
    [[nodiscard]] QelError GetToggleState(uint32_t* on, uint32_t* off) override;
    [[nodiscard]] QelError SetState(uint32_t value) override;
    [[nodiscard]] QelError GetState(uint32_t* stateOut) override;
    void SetStyle(uint32_t value) override { style = value; }
    [[nodiscard]] QelError GetStyle(uint32_t* styleOut) override;
    void AddFlags(uint32_t bits) override { style |= bits; }
    void RemoveFlags(uint32_t bits) override { style &= ~bits; }
    int32_t GetId() override { return identifier; }
    uint32_t GetKind() override { return kind; }
    void SetPenRect(const CanvasRect* rect) override;
    void SetNotificationKey(uint32_t key) override { notificationKey = key; }
    [[nodiscard]] QelError GetImageRect(CanvasRect* rectOut) override;
    [[nodiscard]] QelError Place(const CanvasPoint* point, bool eraseFirst, CanvasRect* rectOut) override;
    void SetAnchor(const CanvasPoint* point, ICanvas* canvas) override;
    [[nodiscard]] QelError InvalidateArea(const CanvasRect* rect) override;
    [[nodiscard]] QelError GetPlacement(CanvasRect* rectOut) override;
    bool HasToolTip() override { return toolTip != nullptr; }
    [[nodiscard]] QelError OnKeyEvent(uint32_t key, uint8_t* handled) override;
    [[nodiscard]] QelError SetFocus() override;
    [[nodiscard]] QelError KillFocus() override;
    bool HasFocus() override { return focusMark != 0; }
    [[nodiscard]] QelError DropFocus() override { return KillFocus(); }
    [[nodiscard]] QelError DrawFocusMark() override;
    [[nodiscard]] QelError OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                   uint8_t* handled) override;
    [[nodiscard]] QelError OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError SimulatePenDown(bool inside) override;
    [[nodiscard]] QelError SimulatePenUp(bool inside) override;
    [[nodiscard]] QelError SimulatePenMove(bool inside) override;
    [[nodiscard]] QelError SimulatePenHold(bool inside) override;
    [[nodiscard]] QelError Detach(bool eraseFirst) override;
    bool IsAttached() override { return placed != 0; }
    [[nodiscard]] QelError CancelTimerAndToolTip() override;
    [[nodiscard]] QelError SetSharedResource(ToolTipSettings* settings) override;
    [[nodiscard]] QelError SetImageCacheSize(uint32_t count) override;
    [[nodiscard]] QelError SetLabel(const VString* text) override;
    [[nodiscard]] QelError SetTextStyle(const FontDescription* font) override;
    void SetColor(const CanvasColor* color) override;

protected:
    ~DButton() override;

public:
    [[nodiscard]] QelError Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* canvas,
                                      ITimerManager* timers, const VString* text, const CanvasRect* limit,
                                      uint32_t styleBits) override;
    [[nodiscard]] QelError GetImage(uint32_t bitmapId, ICanvasUtility* utility, ICanvas** canvasOut) override;
    [[nodiscard]] QelError FindCachedImage(uint32_t bitmapId, ICanvas** canvasOut) override;
    [[nodiscard]] QelError AddCachedImage(uint32_t bitmapId, ICanvas* image) override;
    void ClearImageCache() override;
    uint32_t GetCurrentImage() override;
    [[nodiscard]] QelError Redraw() override;
    [[nodiscard]] QelError Erase() override;
    [[nodiscard]] QelError PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height) override;
    [[nodiscard]] QelError PostDrawComplete() override;
    [[nodiscard]] QelError PostClick() override;
    [[nodiscard]] QelError ChangeState(uint32_t value) override;
    [[nodiscard]] QelError CreateToolTip() override;
    [[nodiscard]] QelError PlacePopup(const CanvasRect* size, CanvasPoint* point, uint32_t* side) override;
    [[nodiscard]] QelError PlacePopupRightFirst(const CanvasRect* size, CanvasPoint* point,
                                                uint32_t* side) override;
    [[nodiscard]] QelError PlacePopupLeftFirst(const CanvasRect* size, CanvasPoint* point,
                                               uint32_t* side) override;
    [[nodiscard]] QelError GetFreeArea(const CanvasRect* anchor, const CanvasRect* limit, CanvasRect* areaOut,
                                       uint32_t side) override;
    [[nodiscard]] QelError FitInArea(const CanvasRect* size, const CanvasRect* area,
                                     CanvasPoint* point) override;

    // ITimerManagerCallback: the tool-tip timer.
    void OnTimer(uint32_t timerId, uintptr_t userValue) override;

    // Test hook: buttons alive in this process.
    static int32_t LiveCount();

    // Fields, in the record's order.
    int32_t identifier = kToolbarNoneId;
    uint32_t kind = 0;
    VString label;
    CanvasRect placedRect{0, 0, 0, 0};
    CanvasRect penRect{0, 0, 0, 0};
    uint32_t state = kButtonStateNormal;
    uint32_t style = 0;
    uint8_t tracking = 0;
    uint32_t notificationKey = 0;
    int32_t refCount = 1;
    uint32_t normalImage = kToolbarNone;
    uint32_t selectedImage = kToolbarNone;
    uint32_t disabledImage = kToolbarNone;
    uint32_t imageCacheSize = 2;
    ListenerMap* listenerMap = nullptr;
    ICanvasUtility* canvasUtility = nullptr;
    ICanvas* canvas = nullptr; // the window canvas, borrowed
    CanvasRect imageSize{0, 0, 0, 0};
    uint32_t imageSizeId = kToolbarNone;
    uint8_t placed = 0;
    CanvasRect limitRect{0, 0, 0, 0};
    CanvasRect popupAnchor{0, 0, 0, 0};
    DToolTip* toolTip = nullptr;
    ToolbarFont* toolTipFont = nullptr;
    CanvasColor toolTipColor{0, 240, 235, 140};
    ITimerManager* timerManager = nullptr;
    uint32_t pendingTimer = kToolbarNone;
    ToolTipSettings* toolTipSettings = nullptr;
    uint32_t stateBeforePress = 0;
    uint32_t stateWhilePressed = 0;
    PairList imageCache; // key: bitmap identifier, value: ICanvas* with a reference; oldest first
    CanvasPoint anchorPoint{0, 0};
    ICanvas* anchorCanvas = nullptr; // borrowed
    uint8_t transparent = 0;
    uint8_t focusMark = 0;
    uint8_t toolTipArmed = 1;

protected:
    // "Inside" for the pen: the pen rectangle, or the placed rectangle when it has no area.
    bool PenHits(const CanvasPoint* point) const;
    // True when the pen handlers act at all: placed, not hidden, pen button 1.
    bool TakesPen(uint32_t penButton, const CanvasPoint* point) const;
    [[nodiscard]] QelError Simulate(uint32_t kind, bool inside);
    // Copies the image canvas to the placed corner and to the anchor canvas.
    [[nodiscard]] QelError CopyImage(ICanvas* image);
    // Focus mark and tool tip of a focused button, at the end of a redraw.
    [[nodiscard]] QelError FinishRedraw();
    // Ends the pending tool-tip timer, if any.
    [[nodiscard]] QelError StopPendingTimer();
};

// The image button (kind 1).
class DNormalButton : public DButton {
public:
    DNormalButton();
    [[nodiscard]] QelError Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* canvas,
                                      uint32_t normal, uint32_t selected, uint32_t disabled,
                                      ITimerManager* timers, const VString* text, const CanvasRect* limit,
                                      uint32_t styleBits);
    using DButton::Initialize;
};
