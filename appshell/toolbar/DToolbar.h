// DToolbar: the toolbar every program shows along an edge of its main window. It owns rows of buttons,
// lays them out inside its rectangle, paints its background (a colour, a vertical gradient or a tiled
// bitmap, with an optional outline), places its own collapse and overflow buttons, and follows the
// pen and the keypad for its buttons and their drop-down lists. It makes no platform call: it draws
// through ICanvas and talks to its program through the listener map (keys 1 to 3, ToolbarTypes.h).
//
// Names the programs use: CloseAllPopLists closes the drop-down lists, SetMirrorEnabled keeps the
// offscreen copy, SetRowMargin sets the margin around rows, SetOverflowAtTop places the overflow button.
#pragma once

#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/containers/LinkedList.h"
#include "foundation/messaging/DMessage.h"

class DButtonListMgr;
class DListButton;
class IButton;
class ICanvas;
class ICanvasUtility;
struct ClickRelay;
struct ListenerMap;
struct ToolTipSettings;

class DToolbar : public IListener {
public:
    DToolbar();
    DToolbar(const DToolbar&) = delete;
    DToolbar& operator=(const DToolbar&) = delete;

    // Keys 1 (own notices), 3 (draw messages under buttons).
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    // Destroys the rows, releases every button, list, canvas and settings record it holds and leaves
    // the listener map.
    ~DToolbar() override;

    // canvas gets a reference; map and utility are borrowed and must outlive the toolbar.
    [[nodiscard]] virtual QelError Initialize(ICanvas* canvas, const CanvasRect* bounds, ListenerMap* map,
                                              ICanvasUtility* utility, uint32_t layoutKind, uint32_t setCount,
                                              uint32_t chainMode);
    virtual void SetBackgroundImage(uint32_t bitmapId) { backgroundImage = bitmapId; }
    virtual void SetMirrorEnabled(bool enabled) { mirrorWanted = enabled ? 1 : 0; }
    virtual void SetButtonSpacing(int32_t pixels) { buttonSpacing = pixels; }
    virtual void SetRowMargin(int32_t pixels) { rowMargin = pixels; }
    [[nodiscard]] virtual QelError SetButtonGap(int32_t identifier, int32_t before, int32_t after);
    [[nodiscard]] virtual QelError AddButtonSet(uint32_t* indexOut);
    [[nodiscard]] virtual QelError RemoveButtonSet(uint32_t index);
    [[nodiscard]] virtual QelError InsertButtonSet(uint32_t index);
    [[nodiscard]] virtual QelError SetBounds(const CanvasRect* rect);
    [[nodiscard]] virtual QelError GetBounds(CanvasRect* rectOut);
    [[nodiscard]] virtual QelError SetInnerRect(const CanvasRect* rect);
    [[nodiscard]] virtual QelError GetInnerRect(CanvasRect* rectOut);
    [[nodiscard]] virtual QelError GetControlButtonImageRect(CanvasRect* rectOut, bool flag);
    [[nodiscard]] virtual QelError SetControlButton(IButton* button);
    // buttonOut receives the button with a new reference.
    [[nodiscard]] virtual QelError GetControlButton(IButton** buttonOut);
    [[nodiscard]] virtual QelError SetControlListButton(IButton* button);
    [[nodiscard]] virtual QelError GetControlListButton(IButton** buttonOut);
    virtual void SetOverflowAtTop(bool atTop) { overflowAtTop = atTop ? 1 : 0; }
    [[nodiscard]] virtual QelError SetButtonLimitRect(const CanvasRect* rect);
    // Null colours keep the stored ones.
    virtual void SetColors(const CanvasColor* color1, const CanvasColor* color2, bool outline);
    [[nodiscard]] virtual QelError SetMode(uint32_t value);
    [[nodiscard]] virtual QelError GetMode(uint32_t* modeOut);
    [[nodiscard]] virtual QelError GetContentRect(CanvasRect* rectOut);
    virtual void SetToolTipDelay(uint32_t milliseconds) { toolTipDelay = milliseconds; }
    [[nodiscard]] virtual QelError Layout(bool clearFirst);
    [[nodiscard]] virtual QelError Invalidate(const CanvasRect* rect);
    [[nodiscard]] virtual QelError InvalidateAll();
    [[nodiscard]] virtual QelError CloseAllPopLists();
    [[nodiscard]] virtual QelError GetPreferredHeight(int32_t width, int32_t* heightOut);
    [[nodiscard]] virtual QelError EnterKeyboardModeAt(int32_t identifier);
    [[nodiscard]] virtual QelError EnterKeyboardMode();
    [[nodiscard]] virtual QelError LeaveKeyboardMode();
    [[nodiscard]] virtual QelError OnKey(uint32_t key, uint8_t* handled);
    [[nodiscard]] virtual QelError FocusButtonById(int32_t identifier);
    [[nodiscard]] virtual QelError OnPopListKey(uint32_t key, uint8_t* handled);
    // The program's pen entry points: pen button, a value passed through, the point in canvas
    // coordinates, and a byte set to 1 when the toolbar took the event (may be null).
    [[nodiscard]] virtual QelError OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                             uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                           uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                             uint8_t* handled);
    [[nodiscard]] virtual QelError OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                             uint8_t* handled);
    // managerOut is borrowed (no reference).
    [[nodiscard]] virtual QelError GetButtonSet(DButtonListMgr** managerOut, uint32_t index);
    [[nodiscard]] virtual QelError GetButtonSetCount(uint32_t* countOut);
    [[nodiscard]] virtual QelError PostLeaveKeyboardRequest();
    [[nodiscard]] virtual QelError Paint(const CanvasRect* rect);
    [[nodiscard]] virtual QelError ClearArea(int32_t left, int32_t top, int32_t width, int32_t height);
    [[nodiscard]] virtual QelError LayoutRows();
    [[nodiscard]] virtual QelError MeasureHeight(int32_t width, int32_t* heightOut);
    // positions and buttons are lists of CanvasPoint* and IButton* (one reference each, which passes
    // to the placed buttons).
    [[nodiscard]] virtual QelError PlaceRow(int32_t rowHeight, LinkedList* positions, LinkedList* buttons);
    [[nodiscard]] virtual QelError LayoutCollapsed();
    [[nodiscard]] virtual QelError GetCollapsedRect(CanvasRect* rectOut);
    virtual void DetachPlacedButtons();
    [[nodiscard]] virtual QelError RedrawRect(const CanvasRect* rect);
    [[nodiscard]] virtual QelError PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height);
    [[nodiscard]] virtual QelError PostDrawComplete();
    [[nodiscard]] virtual QelError FocusNextButton(bool* moved);
    [[nodiscard]] virtual QelError FocusPreviousButton(bool* moved);
    [[nodiscard]] virtual QelError FocusButtonAbove(bool* moved);
    [[nodiscard]] virtual QelError FocusButtonBelow(bool* moved);
    [[nodiscard]] virtual QelError FocusButtonAt(uint32_t index);
    [[nodiscard]] virtual QelError ClearFocus();
    virtual void DestroyButtonSets();
    virtual void ReleasePlacedButtons();
    virtual void ReleaseOpenPopLists();
    virtual void ClearButtonGaps();
    [[nodiscard]] virtual QelError ApplyToolTipDelay(uint32_t milliseconds);
    virtual void GetButtonGap(int32_t identifier, int32_t* before, int32_t* after);
    [[nodiscard]] virtual QelError RoutePenEvent(uint32_t kind, uint32_t penButton, uint32_t value,
                                                 const CanvasPoint* point, uint8_t* handled);
    [[nodiscard]] virtual QelError DispatchPenEvent(IButton* button, uint32_t kind, uint32_t penButton,
                                                    uint32_t value, const CanvasPoint* point,
                                                    uint8_t* handled);

    // Fields, in the record's order.
    CanvasRect bounds{0, 0, 0, 0};
    CanvasRect paintedArea{0, 0, 0, 0};
    CanvasRect innerRect{0, 0, 0, 0};
    uint32_t mode = kToolbarModeExpanded;
    uint32_t layoutKind = 0;
    CanvasColor color1{0, 49, 77, 140};
    CanvasColor color2{0, 156, 190, 231};
    uint8_t outline = 1;
    ICanvas* backgroundStrip = nullptr;
    ICanvasUtility* canvasUtility = nullptr;
    IButton* collapseButton = nullptr;
    IButton* overflowButton = nullptr;
    LinkedList* overflowList = nullptr; // IButton*, no references
    int32_t rowMargin = 2;
    int32_t buttonSpacing = 6;
    uint8_t tracking = 0;
    uint8_t swallow = 0;
    uint8_t closeAtPenUp = 0;
    uint8_t closeAtHold = 0;
    uint8_t noticePosted = 0;
    uint8_t overflowAtTop = 0;
    uint32_t toolTipChainMode = 1;
    uint32_t backgroundImage = kToolbarNone;
    int32_t borderWidth = 1;
    uint8_t mirrorWanted = 0;
    uint32_t toolTipDelay = 500;
    ToolTipSettings* toolTipSettings = nullptr;
    ICanvas* canvas = nullptr;
    ICanvas* mirrorCanvas = nullptr;
    ListenerMap* listenerMap = nullptr;
    LinkedList* buttonSets = nullptr; // DButtonListMgr*, owned
    ClickRelay* clickRelay = nullptr;
    IButton* toolTipButton = nullptr;
    LinkedList placedButtons; // IButton*, one reference each
    LinkedList openLists;     // DListButton*, one reference each, innermost last
    LinkedList gaps;          // ToolbarButtonGap*, owned
    IButton* focusedButton = nullptr;
    uint16_t focusIndex = 0;
    uint8_t keyboardMode = 0;
    uint32_t penPhase = 2;

private:
    [[nodiscard]] QelError HandleCollapseClick();
    [[nodiscard]] QelError HandleListOpened(IMessage* message);
    [[nodiscard]] QelError HandleListClosed(IMessage* message);
    [[nodiscard]] QelError HandleToolTipShown(IMessage* message);
    // Posts the pop-ups-closed notice and ends the pop-up episode.
    [[nodiscard]] QelError PostPopupsClosed();
    IButton* PlacedAt(uint32_t index);
    DListButton* OpenListAt(uint32_t index);
    // Delivers the clicks the relay collected, closing the lists first.
    [[nodiscard]] QelError DeliverClicks();
    void RestoreToolTipDelay();
    // Tiles the background strip over area of target, whose origin is at (originX, originY).
    [[nodiscard]] QelError TileBackground(ICanvas* target, const CanvasRect& area, int32_t originX,
                                          int32_t originY);
    [[nodiscard]] QelError MakeBackgroundStrip();
};
